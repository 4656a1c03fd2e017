/* The reliable writer service: the protocol engine behind every local writer
 * whose reliability is reliable. One per participant.
 *
 *     s = COMMENDSrWriterService_new(database, facade, &property, ea, worker);
 *     s->base.createWriter(&s->base, &writerWR, oid, ..., writerEa, worker);
 *     s->base.assertLiveliness(&s->base, &writerWR, worker);
 *     s->base.destroyWriter(&s->base, oid, worker);
 *     s->base.shutdown(&s->base, worker);
 *     s->base.deleteService(&s->base, worker);
 *
 * The presentation layer reaches it only through the COMMENDWriterService
 * slots at its head. All state is in five tables of the given database,
 * reached through per-worker cursors. Tables are locked in one order, the
 * order of COMMENDSrWriterServiceTable below; a writer's records are changed
 * inside the writer's exclusive area (given at createWriter), which must be
 * of a higher level than the service's area. The service has no thread:
 * operations run on the caller's thread, timed events on the facade's event
 * generator.
 *
 * What callers see differently from a plain reading of the record fields:
 *   - the keep duration a writer starts with is formed without overflow for
 *     any finite bounds; an infinite maximum starts it at the minimum (see
 *     COMMENDSrWriterService_initialKeepDuration);
 *   - the sample separation divides the whole 32.32 value, so keep durations
 *     of 18 hours and more or with fine fractions are divided exactly.
 */
#ifndef commend_srw_SrWriterService_h
#define commend_srw_SrWriterService_h

#include <stdint.h>

#include "commend/facade/ProtocolService.h"
#include "commend/facade/WriterSampleSend.h"
#include "commend/facade/WriterServiceProperty.h"
#include "commend/srw/SrWriterServiceRecords.h"
#include "event/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "log/Export.h"
#include "vrak/fastBuffer/FastBufferPool.h"

ORX_EXTERN_C_BEGIN

struct VRAKCursor;
struct VRAKCursorPerWorker;
struct VRAKObjectPerWorker;
struct VRAKSkiplist;
struct VRAKTable;
struct COMMENDSrWriterService;

/* The five tables, in the one order in which an operation may lock them. */
enum COMMENDSrWriterServiceTable {
    COMMEND_SRW_TABLE_WRITER = 0,
    COMMEND_SRW_TABLE_GROUP,
    COMMEND_SRW_TABLE_REMOTE_READER,
    COMMEND_SRW_TABLE_LOCATOR,
    COMMEND_SRW_TABLE_STATS_LOCATOR,
    COMMEND_SRW_TABLE_COUNT
};

/* Creation property. */
struct COMMENDSrWriterServiceProperty {
    int32_t writerCountHint; /* initial records of "srw writer" */
    struct VRAKFastBufferPoolGrowthProperty remoteReaderGrowth;
    struct VRAKFastBufferPoolGrowthProperty groupGrowth;
    /* Initial nodes of the weak-reference pool and of the fragments-to-send
     * pool (which grows by as many); at least 1. */
    int32_t nodeCount;
    uint32_t destinationArrayLength; /* at least 1 */
    /* Most NACK_FRAG entries waiting for the resend event over all readers
     * (the fragments-to-send pool's maximum; below nodeCount counts as
     * nodeCount). Peers fill that pool, so it is bounded: a request that
     * finds it exhausted is merged or dropped, and the reader asks again. */
    int32_t fragmentsToSendNodeMax;
};
#define COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT                                                                     \
    {                                                                                                                  \
        4, {16, -1, -1}, {4, -1, -1}, 16, 64, 1024                                                                     \
    }

/* Read-only area of "srw writer". */
struct COMMENDSrWriterServiceWriterRO {
    struct COMMENDLocalWriterRO localWriter; /* its writerCookie is the writer's identity */
    int32_t pushOnWrite;
    int32_t disablePositiveAcks;
    int32_t inactivateNonprogressingReaders;
    int32_t disablePreemptiveHeartbeat;
    struct VRAKExclusiveArea *writerExclusiveArea;
    int32_t reservedSetting; /* copied, not read */
    /* Arrays of multicastRepairThreshold - 1 weak references; null below 3. */
    struct VRAKFastBufferPool *requestReadersPool;
    struct VRAKFastBufferPool *nackBitmapPool;
    int32_t pushPullResizeRule;
    int32_t groupResetEnabled;
    int32_t skipGapSearchAfterRepair;
    int32_t disableRepairOptimizationWithWriterDepth;
};

/* A timed-event registration: the generator's listener and the service. */
struct COMMENDSrWriterServiceEventListener {
    struct ORXEventListener listener; /* first member */
    struct COMMENDSrWriterService *service;
};
struct COMMENDSrWriterServiceSubmessageListener {
    struct MIGInterpreterListener listener; /* first member */
    struct COMMENDSrWriterService *service;
};

/* Cookie of the periodic and late-joiner heartbeat events (the others carry
 * the writer's weak reference alone). */
struct COMMENDSrWriterServiceHeartbeatCookie {
    struct VRAKWeakReference writerWR;
    int32_t heartbeatEventEpoch;
};
#define COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH 20

struct COMMENDSrWriterService {
    struct COMMENDWriterService base; /* first: slots, transport-plugin pool, database, facade */
    struct VRAKCursorPerWorker *writerCursor[3];
    struct VRAKCursorPerWorker *groupCursor;
    struct VRAKCursorPerWorker *remoteReaderCursor[4];
    struct VRAKCursorPerWorker *locatorCursor[3];
    struct VRAKCursorPerWorker *statsLocatorCursor[3];
    struct VRAKObjectPerWorker *workerObjectsKind; /* COMMENDSrWriterServiceWorkerObjects */
    struct COMMENDSrWriterServiceSubmessageListener submessageListener;
    struct COMMENDSrWriterServiceEventListener sendHeartbeatListener;
    struct COMMENDSrWriterServiceEventListener sendLateJoinerHeartbeatListener;
    struct COMMENDSrWriterServiceEventListener sendHeartbeatVirtualListener;
    struct COMMENDSrWriterServiceEventListener resendDataListener;
    struct COMMENDSrWriterServiceEventListener ackDelayUpdateListener;
    struct COMMENDSrWriterServiceEventListener sendWindowListener;
    uint32_t destinationArrayLength;
    uint32_t destinationArrayLengthTimesFour;
    struct VRAKFastBufferPool *weakReferencePool;       /* VRAKInlineListWRNode */
    struct VRAKFastBufferPool *fragmentsToSendNodePool; /* nodes of a reader's nackFragList */
    struct VRAKWeakReference table[COMMEND_SRW_TABLE_COUNT];
    int32_t tableCount; /* tables created */
    struct VRAKExclusiveArea *exclusiveArea;
    /* The writer table itself, found once at creation: a write reopens its
     * writer's record in it under the area its caller holds
     * (VRAKTable_reopenRecordRecordEA). Null: every reopen is refused. */
    struct VRAKTable *writerTableObject;
    /* The writer-locator and remote-reader tables, found the same way: a
     * write reopens the records of its gathered message in them. */
    struct VRAKTable *locatorTableObject;
    struct VRAKTable *remoteReaderTableObject;
    /* ACKNACKs dropped because their count jumped far ahead of the
     * reader's last one from an address other than the reader's own
     * (MIGInterpreter_admitCount); stepped atomically by receive threads,
     * read with COMMENDSrWriterService_getForeignCountDropCount. */
    uint64_t foreignCountDropCount;
};

/* What a caller hands a write besides the sample (its further argument).
 * now: the time of the write, or null for the facade clock's now.
 * heldArea: null, or the exclusive area the writer was created with when
 * the caller holds it; the writer's record is then reopened under it
 * without a cursor (a cursor still opens it when that is refused).
 * keptWriter: null, or what the caller keeps of the writer's record from
 * one write to the next, read and written only with heldArea held (zero at
 * first): the reopen under heldArea goes through it
 * (VRAKTable_reopenKeptRecordRecordEA), so that the writer's reference is
 * not resolved again while the writer table had no removal. */
struct COMMENDSrWriterServiceWriteFurther {
    const struct ORXNtpTime *now;
    struct VRAKExclusiveArea *heldArea;
    struct VRAKTableKeptRecord *keptWriter;
};

/* A per-worker destination array: length weak references, each empty at
 * first. */
struct COMMENDSrWriterServiceDestinationArray {
    uint32_t length;
    struct VRAKWeakReference destinations[1]; /* length of them */
};

/* What a worker's writes, repairs and heartbeats use, made at the worker's
 * first use and asked for once per operation: the three destination arrays
 * (the first and third of destinationArrayLength references, the second
 * four times as many), the growable inline-QoS buffer of filtered
 * messages, and the records the worker's last received reader submessage
 * reopened (ackRecords[0] the remote reader's, [1] the writer's; zero:
 * none), kept for its next one (VRAKTable_reopenKeptRecordRecordEA checks
 * them before use). */
struct COMMENDSrWriterServiceWorkerObjects {
    struct COMMENDSrWriterServiceDestinationArray *arrays[3];
    struct COMMENDInlineQosScratch inlineQos;
    struct VRAKTableKeptRecord ackRecords[2];
};

/* Null on failure (logged). Any null argument is refused. */
ORXDllExport struct COMMENDSrWriterService *
COMMENDSrWriterService_new(struct VRAKDatabase *database, struct COMMENDFacade *facade,
                           const struct COMMENDSrWriterServiceProperty *property,
                           struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* writerProperty: a COMMENDSrWriterServiceWriterProperty or null (defaults;
 * such a writer names no transports and keeps empty encapsulation lists).
 * The sequence-number pointers may be null (first numbers 1, last 0);
 * further is the first unacknowledged sequence number or null (1). Leaves
 * nothing behind on failure. Refused: an object id in use, more than 16
 * entry-port locators, a zero heartbeat period, a zero finite virtual
 * heartbeat period, and (logged "!precondition") a null sample or activity
 * listener: null listeners mark a writer being destroyed, which every later
 * call then refuses without a log line. */
ORXDllExport int32_t COMMENDSrWriterService_createWriter(
    struct COMMENDWriterService *service, struct VRAKWeakReference *writerWROut, uint32_t writerObjectId,
    const struct COMMENDWriterSampleListener *sampleListener,
    const struct COMMENDWriterActivityListener *activityListener,
    const struct COMMENDWriterStatusListener *statusListener, const void *writerCookie, const void *writerProperty,
    const struct VRAKSequenceNumber *firstSn, const struct VRAKSequenceNumber *lastSn,
    const struct VRAKSequenceNumber *secondFirstSn, const struct VRAKSequenceNumber *secondLastSn, void *further,
    struct VRAKExclusiveArea *writerEA, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* May fail after the heartbeat period changed and before the entry ports
 * are rebuilt. */
ORXDllExport int32_t COMMENDSrWriterService_setWriterProperty(struct COMMENDWriterService *service,
                                                              const struct VRAKWeakReference *writerWR,
                                                              const void *writerProperty,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrWriterService_destroyWriter(struct COMMENDWriterService *service, uint32_t writerObjectId,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Creates the record of a matched remote reader, or refreshes the
 * destinations of a known one (existed 1). virtualGuid: a MIGRtpsGuid or
 * null; virtualGuidKind: an int32_t or null (0); presentationInfo: 48
 * bytes or null; property: a COMMENDSrWriterServiceRemoteReaderProperty.
 * Differs from the bare record rules in what callers see:
 *   - a creation that fails part-way leaves nothing behind: no record, no
 *     sender destination, stats-locator or writer-locator reference, no
 *     change of the writer's reader counts or lists (a late-joiner event
 *     already posted stays and finds the reader gone);
 *   - more than 16 unicast locators keep the first 16 (a WARNING names the
 *     reader);
 *   - a re-assertion with other locators also replaces the maximum message
 *     sizes the old ones implied;
 *   - a reader with no reachable unicast destination gets no preemptive
 *     HEARTBEAT (there is nobody to send it to).
 * A writer being destroyed (its listeners cleared) fails it without a log
 * line; createWriter refuses a writer without listeners, so that is the
 * only writer with them null. */
ORXDllExport int32_t COMMENDSrWriterService_assertRemoteReader(
    struct COMMENDWriterService *service, struct VRAKWeakReference *recordWROut, int32_t *existedOut,
    const struct VRAKWeakReference *writerWR, void *ignored, const struct MIGRtpsGuid *remoteReaderGuid,
    void *virtualGuid, void *virtualGuidKind, void *presentationInfo, const void *property,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 once the writer and the reader were found; the removal steps log their
 * own failures and each releases what it can. */
ORXDllExport int32_t COMMENDSrWriterService_removeRemoteReader(struct COMMENDWriterService *service,
                                                               uint32_t writerObjectId,
                                                               const struct MIGRtpsGuid *remoteReaderGuid,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 without sending when the writer has no remote reader; 0 without a log
 * line when it is being destroyed. */
ORXDllExport int32_t COMMENDSrWriterService_assertLiveliness(struct COMMENDWriterService *service,
                                                             const struct VRAKWeakReference *writerWR,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* locatorsOut, when given, is room for every destination of the writer;
 * each element used is initialised and filled (the caller finalises it). */
ORXDllExport int32_t COMMENDSrWriterService_getMatchedDestinations(struct COMMENDWriterService *service,
                                                                   int32_t *countOut,
                                                                   struct ORXNetioLocator *locatorsOut,
                                                                   const struct VRAKWeakReference *writerWR,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void COMMENDSrWriterService_shutdown(struct COMMENDWriterService *service,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void COMMENDSrWriterService_delete(struct COMMENDWriterService *service,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Statistics. The facade's statistics records have the layout of the
 * service's blocks (the reliable writer's counters in their middle words),
 * so they are copied whole. A reader the writer does not match leaves the
 * output untouched and answers 1. */
ORXDllExport int32_t COMMENDSrWriterService_getLocalWriterStatistics(
    struct COMMENDWriterService *service, struct COMMENDWriterServiceLocalWriterStatistics *statisticsOut,
    const struct VRAKWeakReference *writerWR, int32_t clear, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrWriterService_setLocalWriterStatistics(
    struct COMMENDWriterService *service, const struct COMMENDWriterServiceLocalWriterStatistics *statistics,
    const struct VRAKWeakReference *writerWR, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrWriterService_getMatchedSubscriptionStatistics(
    struct COMMENDWriterService *service, struct COMMENDWriterServiceMatchedSubscriptionStatistics *statisticsOut,
    const struct MIGRtpsGuid *remoteReaderGuid, const struct VRAKWeakReference *writerWR, int32_t clear,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrWriterService_setMatchedSubscriptionStatistics(
    struct COMMENDWriterService *service, const struct COMMENDWriterServiceMatchedSubscriptionStatistics *statistics,
    const struct MIGRtpsGuid *remoteReaderGuid, const struct VRAKWeakReference *writerWR,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Adds the destination statistics of every destination of the writer
 * equivalent to the locator into the caller's record (zeroed by the
 * caller), as a destination-statistics block at the record's start. */
ORXDllExport int32_t COMMENDSrWriterService_getMatchedSubscriptionStatisticsByLocator(
    struct COMMENDWriterService *service, struct COMMENDWriterServiceMatchedSubscriptionStatistics *statisticsInOut,
    const struct ORXNetioLocator *locator, const struct VRAKWeakReference *writerWR, int32_t clear,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrWriterService_setMatchedSubscriptionStatisticsByLocator(
    struct COMMENDWriterService *service, const struct COMMENDWriterServiceMatchedSubscriptionStatistics *statistics,
    const struct ORXNetioLocator *locator, const struct VRAKWeakReference *writerWR,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Counting into the destination statistics of a reader's destinations
 * (multicast: its multicast stats-locator record, when it has one;
 * otherwise each unicast one). */
ORXDllExport int32_t COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(
    struct COMMENDSrWriterService *service, const struct COMMENDSrWriterServiceRemoteReaderRW *remoteReaderRW,
    uint32_t kinds, int64_t bytes, int64_t fragments, int32_t multicast, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Forgets the content-filter index of one remote reader of the writer: the
 * reader leaves the filter slots of each of its unicast locator records,
 * then has none. */
ORXDllExport int32_t COMMENDSrWriterService_invalidateRemoteReaderFilter(struct COMMENDWriterService *service,
                                                                         uint32_t writerObjectId,
                                                                         const struct MIGRtpsGuid *remoteReaderGuid,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the reader of remoteReaderCursor from the filter slots of the
 * locator record of locatorKey (packing the slots); a reader not there
 * changes nothing. 0 when the record cannot be had. */
ORXDllExport int32_t COMMENDSrWriterService_freeFilterIndex(
    const struct COMMENDWriterServiceLocatorKey *locatorKey,
    const struct COMMENDSrWriterServiceRemoteReaderRW *remoteReaderRW, struct VRAKCursor *remoteReaderCursor,
    struct VRAKCursor *locatorCursor) ORX_NOEXCEPT;

/* Releases what a writer's read-only area owns (pools, private transport
 * pool, encapsulation arrays); run when the database frees the record, so
 * the database must be cleaned up before the service is deleted. */
ORXDllExport void COMMENDSrWriterService_finalizeWriterRO(struct COMMENDSrWriterService *service,
                                                          struct COMMENDSrWriterServiceWriterRO *ro) ORX_NOEXCEPT;

/* Counting into matched-subscription statistics: of the reader of
 * remoteReaderWR when it is valid, else of every reader in the locator
 * record's slots. The caller holds the remote-reader cursor. */
ORXDllExport int32_t COMMENDSrWriterServiceMatchedStats_updateRemoteReader(
    const struct COMMENDWriterServiceLocatorRW *locatorRW, const struct VRAKWeakReference *remoteReaderWR,
    uint32_t kinds, int64_t bytes, int64_t fragments, struct VRAKCursor *remoteReaderCursor) ORX_NOEXCEPT;
/* Sets the time of the last virtual heartbeat of every reader in the
 * locator record's slots to the facade clock's now. */
ORXDllExport int32_t COMMENDSrWriterServiceMatchedStats_updateRemoteReaderTimeOfLastVirtualHbFromLocator(
    struct COMMENDSrWriterService *service, const struct COMMENDWriterServiceLocatorRW *locatorRW,
    struct VRAKCursor *remoteReaderCursor) ORX_NOEXCEPT;

/* Moves the writer's announced range (first, last and the virtual pair)
 * and copies it into the writer's statistics. 0 without a log line when
 * the writer is being destroyed. */
ORXDllExport int32_t COMMENDSrWriterService_stateChanged(struct COMMENDWriterService *service,
                                                         const struct VRAKWeakReference *writerWR,
                                                         const struct VRAKSequenceNumber *firstSn,
                                                         const struct VRAKSequenceNumber *lastSn,
                                                         const struct VRAKSequenceNumber *firstVirtualSn,
                                                         const struct VRAKSequenceNumber *lastVirtualSn,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The resend event: repairs what one reader asked for (its NACK set, then
 * its waiting NACK_FRAGs). Never re-posted; gives the cookie's NACK-set
 * buffer back in every case. */
ORXDllExport int32_t COMMENDSrWriterService_onResendDataEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The job-dispatcher agent of a writer-locator record: sends what the
 * granted tokens (bytes) pay for, in queue order; returns the tokens it did
 * not use. agentParameters: a COMMENDSrWriterServiceAgentParameters. */
ORXDllExport int32_t COMMENDSrWriterService_agentFunction(void *bucketParameters, void *threadParameters,
                                                          void *agentParameters, int32_t grantedTokens,
                                                          struct VRAKSkiplist *scheduledJobs,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Job orders of the writer's groups (0: equal). Sample jobs: the sequence
 * numbers' octets. Fragment jobs: by sequence number, then 0 when the two
 * fragment ranges overlap, else 1. */
ORXDllExport int32_t COMMENDSrWriterService_compareSampleJobKey(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrWriterService_compareFragmentJobKey(const void *left, const void *right) ORX_NOEXCEPT;

ORXDllExport void *COMMENDSrWriterService_createDestinationArray(void *length, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Sends a sample the writer history holds to the writer's destinations
 * (the write slot). further: a COMMENDSrWriterServiceWriteFurther (the
 * time of the write and the area the caller holds), or null for the facade
 * clock's now and the writer cursor. firstUnackedSnOut receives the writer's new
 * firstUnackedSn when the write moved it. What callers see differently from
 * the plain reading of the steps:
 *   - a gathered message never mixes destinations that need DATA_FRAG with
 *     ones that take the whole DATA (a new message is begun instead);
 *   - the content-filter parameter is written into a per-worker copy of the
 *     sample's inline QoS, so the writer history's buffer is never touched;
 *   - the piggy-backed HEARTBEAT's time is stored in every destination of
 *     the message that carried it;
 *   - while a positively acknowledging reader has not been heard from
 *     since its assertion (no ACKNACK taken) and the writer has not given
 *     up on it as inactive, every sample carries a
 *     piggy-backed HEARTBEAT whatever the cadence (none when the cadence
 *     is 0): a reader that places its window at the first HEARTBEAT it
 *     receives is placed at the first sample it receives, not past
 *     samples it lost;
 *   - an asynchronous writer's job tells the agent to fragment a sample
 *     that the destination cannot take whole (next fragment 1, the
 *     sample's fragment size), instead of queuing it to go whole;
 *   - readers whose filters dropped the sample are counted as filtered in
 *     the writer's block too (it was never counted there), and also when
 *     every reader of an asynchronous writer's destination dropped it. */
ORXDllExport int32_t
COMMENDSrWriterService_write(struct COMMENDWriterService *service, struct VRAKSequenceNumber *firstUnackedSnOut,
                             const struct VRAKWeakReference *writerWR, const struct VRAKSequenceNumber *firstSn,
                             const struct VRAKSequenceNumber *firstVirtualSn, struct MIGGeneratorSample *sample,
                             void *further, const struct ORXNtpTime *maxBlockingTime,
                             const struct COMMENDFilterStatus *filterStatus, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* What one sent message counts for: its octets and DATA_FRAG submessages,
 * the locator and reader records it went to (by weak reference), and the
 * times of the HEARTBEAT it carried (null: none) and of its virtual
 * heartbeat (null: none). The caller's, read only for the call. */
struct COMMENDSrWriterServiceSentMessage {
    int64_t bytes;
    int64_t fragments;
    int32_t locatorCount;
    const struct VRAKWeakReference *locatorWRs;
    int32_t readerCount;
    const struct VRAKWeakReference *readerWRs;
    const struct ORXNtpTime *heartbeatTime;
    const struct ORXNtpTime *virtualHeartbeatTime;
};
/* Books one sent message: pushed sample (+ fragments, + heartbeat) in the
 * writer's block, each listed locator record's destination block and each
 * listed reader's block; the writer's first unacknowledged subscription
 * handle takes the first reader's GUID when it has none. A non-null
 * heartbeatTime means the message carries a HEARTBEAT: it is counted and
 * becomes each listed locator record's last heartbeat time; a non-null
 * virtualHeartbeatTime becomes their last virtual heartbeat time.
 * Unreachable records are skipped with a warning. writerEA, the writer's
 * exclusive area that the caller holds, lets the records asserted under it
 * be reopened without the cursors; null: the cursors only. */
ORXDllExport void COMMENDSrWriterService_updateWriteStatistics(struct COMMENDSrWriterServiceWriterRW *writerRW,
                                                               struct VRAKCursor *locatorCursor,
                                                               struct VRAKCursor *remoteReaderCursor,
                                                               const struct COMMENDSrWriterServiceSentMessage *sent,
                                                               struct VRAKExclusiveArea *writerEA) ORX_NOEXCEPT;

/* Timed events of a writer. Each has the event-listener form; 1 re-arms at
 * *newTime with a zero snooze, 0 stops. The heartbeat events' cookie is a
 * COMMENDSrWriterServiceHeartbeatCookie, the others' the writer's weak
 * reference. */
ORXDllExport int32_t COMMENDSrWriterService_onSendHeartbeatEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrWriterService_onSendLateJoinerHeartbeatEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrWriterService_onSendHeartbeatVirtualEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The send-window event. */
ORXDllExport int32_t COMMENDSrWriterService_onSendWindowEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The acknowledgement-state event. The keep duration shrinks by exactly the
 * decrease factor (no 655/65536 approximation). When nothing is due it
 * re-arms a minimum keep duration after the later of its armed time and
 * now, so a stale armed time cannot make it fire without pause. */
ORXDllExport int32_t COMMENDSrWriterService_onAckDelayUpdateEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The two send-window rules; 1 when the window changed. Neither grows the
 * window past what the largest sample written since the last update allows
 * (COMMENDSrWriterService_sendWindowLimit), and both bring a larger window
 * down to that first. */
ORXDllExport int32_t COMMENDSrWriterService_resizeWindowBasedOnNacks(struct COMMENDSrWriterServiceWriterRW *rw)
    ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrWriterService_resizeWindowBasedOnPushPullRatio(struct COMMENDSrWriterServiceWriterRW *rw,
                                                                             const struct ORXNtpTime *now) ORX_NOEXCEPT;
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_PUBLISHER_SEND_WINDOW_SIZE_INCREASED_d[1];
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_PUBLISHER_SEND_WINDOW_SIZE_DECREASED_d[1];
/* The priority an asynchronous write queues a sample's job with (level bit
 * COMMEND_SRW_LOG_BIT_SAMPLE_PRIORITY). */
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_PUBLISHER_SAMPLE_PRIORITY_d[1];
#define COMMEND_SRW_LOG_BIT_SAMPLE_PRIORITY 0x80u

/* The ACKNACKs dropped so far because their count jumped far ahead from an
 * address other than their reader's own (0 for a null service). Any
 * thread. */
ORXDllExport uint64_t COMMENDSrWriterService_getForeignCountDropCount(const struct COMMENDSrWriterService *service)
    ORX_NOEXCEPT;
/* The writer's submessage listener: the interpreter calls it on the receive
 * thread with the remote reader record's weak reference as its storage, for
 * every submessage that reader sends the writer. Handles ACKNACK (and
 * ACK_BATCH / ACK_SESSION for a writer in that mode), NACK_FRAG and APP_ACK;
 * drops everything else, and whatever is malformed, without changing state.
 * What differs from a plain reading of the acknowledgement rules:
 *   - a sequence-number set with a negative base, or whose bits reach past
 *     the greatest sequence number, is malformed (dropped with a warning);
 *   - the keep duration grows by exactly the increase factor (no 655/65536
 *     approximation), without wrapping for long durations;
 *   - a failure after a message was begun still finishes it, so the
 *     worker's generator context is never left holding a begun message;
 *   - a resend event that cannot be posted gives its NACK-set buffer back;
 *   - a recomputed first unacknowledged number goes to the statistics'
 *     first unacknowledged field only (not to the first available one);
 *   - the bits of an ACKNACK above the last written number are ignored as
 *     it arrives: a request for only such numbers counts as an
 *     acknowledgement and is neither repaired nor answered with a
 *     HEARTBEAT (a reader asks only for announced numbers). */
ORXDllExport int32_t COMMENDSrWriterService_onSubmessage(struct MIGInterpreterListener *listener,
                                                         struct MIGInterpreterContext *context,
                                                         const struct ORXNtpTime *receptionTime,
                                                         const struct MIGInterpreterListenerStorage *storage,
                                                         int32_t submessageSize,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_srw_SrWriterService_h */
