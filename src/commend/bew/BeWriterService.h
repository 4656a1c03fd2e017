/* The best-effort writer service: the protocol writer of local writers
 * whose reliability is best effort. Each written sample goes out once per
 * destination group, nothing is repaired and no acknowledgement is kept.
 *
 * A remote reader is reached through one multicast sender destination or
 * up to 16 unicast ones; the service keeps one group record per (writer,
 * destination) listing the readers reached through it, so a sample goes
 * once per destination, and groups that need nothing reader-specific are
 * batched so that one message reaches up to destinationsPerMessage
 * destinations.
 *
 * Tables (under the exclusive area given to COMMENDBeWriterService_new):
 *   "bew writer"        key writer object id; RO COMMENDLocalWriterRO; RW
 *                       COMMENDBeWriterServiceWriterRW
 *   "bew remote reader" key COMMENDBeWriterServiceRemoteReaderKey; RW
 *                       COMMENDBeWriterServiceRemoteReaderRW
 *   "bew group"         key COMMENDWriterServiceGroupKey; RW
 *                       COMMENDBeWriterServiceGroupRW; one head group per
 *                       writer (size -1, null destination) before the others
 * Area levels: the slots that change records (createWriter, destroyWriter,
 * assertRemoteReader, removeRemoteReader, invalidateRemoteReaderFilter,
 * shutdown) lock the tables' area and then open records under the writer's
 * area, and they call the sender with both held; so the tables' area must
 * rank below the writers' areas, and those below the network I/O areas.
 * write, assertLiveliness and the statistics open the writer's area only.
 *
 * Changes a caller sees, against the plain description of this service:
 * - a remote reader announcing more than 16 unicast candidate locators gets
 *   the first 16; the rest are dropped with a WARNING naming the reader;
 * - getMatchedDestinations takes the capacity of its locator output and
 *   fails (count set to the groups found) when the writer has more groups;
 * - destroyWriter gives every group's reader-list nodes back to the pool;
 * - a write whose job no group scheduled reports its completion (the
 *   larger of its sequence number and pendingSn, event-thread flag 0) from
 *   write itself once the job dispatcher has let go of its lock, never
 *   from inside the dispatcher;
 * - the completion of a job that ran reaches the presentation layer only on
 *   the event thread; completions that meet before the event keep the
 *   larger sequence number, whichever order the jobs ended in;
 * - a full job group gives up its oldest job that has not started (the
 *   dispatcher's pruning policy 0): that sample is never sent, and a GAP
 *   tells the readers so.
 *
 * Asynchronous publication (a token bucket in the writer's property): write
 * defines one job per sample in the writer's job group and schedules it on
 * the job agent of every group that should get it; the agents run on the
 * job dispatcher's thread named by the writer's property with the tokens
 * the bucket grants. That thread must be asserted with the writers'
 * exclusive area as the area it enters before its agent functions: write
 * holds that area while it schedules, and the agents open the writer's
 * records under it, so both take the area before the dispatcher's locks.
 */
#ifndef commend_bew_BeWriterService_h
#define commend_bew_BeWriterService_h

#include <stdint.h>

#include "commend/facade/ProtocolService.h"
#include "commend/facade/SendPort.h"
#include "commend/facade/WriterServiceStatistics.h"
#include "commend/facade/WriterSampleSend.h"
#include "commend/facade/WriterServiceTables.h"
#include "event/generator/Generator.h"
#include "mig/generator/Generator.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/table/WeakReference.h"

#define COMMEND_BE_WRITER_SERVICE_UNICAST_DESTINATIONS_MAX 16
#define COMMEND_BE_WRITER_SERVICE_LISTED_READERS_MAX 4
/* The most groups a writer's kept group list holds; a writer with more
 * walks its groups through the group table on every write. */
#define COMMEND_BE_WRITER_SERVICE_KEPT_GROUPS_MAX 16

ORX_EXTERN_C_BEGIN

struct COMMENDBeWriterService;
struct COMMENDFacade;
struct COMMENDFilterStatus;
struct ORXEventJobDispatcherAgent;
struct ORXEventJobDispatcherGroup;
struct VRAKCursor;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKFastBufferPool;
struct VRAKObjectPerWorker;
struct VRAKSkiplist;
struct VRAKTable;
struct VRAKWorker;

/* The constructor's property: per table initial, maximal (-1 unlimited)
 * and increment (-1) record counts and the hash bucket count; then the most
 * destinations one batched message goes to. */
struct COMMENDBeWriterServiceTableProperty {
    int32_t initialCount;
    int32_t maximalCount;
    int32_t increment;
    int32_t bucketCount;
};

struct COMMENDBeWriterServiceProperty {
    struct COMMENDBeWriterServiceTableProperty writerTable;       /* "bew writer" */
    struct COMMENDBeWriterServiceTableProperty remoteReaderTable; /* "bew remote reader" */
    struct COMMENDBeWriterServiceTableProperty groupTable;        /* "bew group" */
    int32_t destinationsPerMessage;
    int32_t reserved; /* not read */
};

#define COMMEND_BE_WRITER_SERVICE_PROPERTY_DEFAULT                                                                     \
    {                                                                                                                  \
        {16, -1, -1, 1}, {16, -1, -1, 1}, {16, -1, -1, 1}, 16, 16                                                      \
    }

struct COMMENDBeWriterServiceRemoteReaderKey {
    uint32_t writerOid;
    struct MIGRtpsGuid readerGuid;
};

/* Read-write area of a "bew writer" record. Records compare over the
 * members before statisticsRecord. */
struct COMMENDBeWriterServiceWriterRW {
    struct COMMENDWriterServiceLocalWriterStatistics *statistics; /* &statisticsRecord */
    int32_t transportPriority;
    uint32_t livelinessGeneration;      /* raised by destroyWriter: ends its events */
    struct ORXNtpTime livelinessPeriod; /* infinite: none (and filters apply) */
    struct VRAKSequenceNumber lastSn;
    struct VRAKSequenceNumber secondLastSn;
    const struct COMMENDWriterSampleListener *sampleListener; /* null once destroyed */
    const struct COMMENDWriterStatusListener *statusListener; /* may be null */
    /* batching, sessions and the security words the sample checks read. */
    struct COMMENDLocalWriterState state;
    int32_t samplePriority;
    struct MIGGeneratorSecurityProperty securityProperty;
    int64_t writeCount;
    struct VRAKWeakReference headGroup;
    /* The writer's group records besides its head group: a write of a
     * writer with none (a reliable writer without best-effort readers)
     * starts no group cursor. */
    int32_t groupCount;
    /* Moves on whenever one of the writer's groups is made or removed: a
     * kept group list of an older generation is stale. */
    uint32_t groupGeneration;
    uint32_t heartbeatCount;
    struct ORXEventJobDispatcherGroup *jobGroup; /* asynchronous writers */
    struct VRAKSequenceNumber pendingSn;
    struct VRAKSequenceNumber completedSn;
    struct COMMENDWriterServiceLocalWriterStatistics statisticsRecord;
    /* The writer's groups in the table's order (the order a write serves
     * them in), kept by the write that last walked all of them through the
     * group table: while groupGeneration is the one kept, a write to every
     * group reopens them from here under the writer's area, each record's
     * weak reference (its epoch) still checked, and a refused reopen sends
     * the write back to the table walk. keptGroupCount -1: none kept. Read
     * and written under the writer's area only. keptGroups holds
     * COMMEND_BE_WRITER_SERVICE_KEPT_GROUPS_MAX entries from the service's
     * keptGroupPool, taken by the first walk that keeps a list (a writer
     * without best-effort readers never takes one) and given back with the
     * writer; null: none taken (nothing is kept then). */
    uint32_t keptGroupGeneration;
    int32_t keptGroupCount;
    struct VRAKTableKeptRecord *keptGroups;
};

/* Read-write area of a "bew remote reader" record. A reader with a
 * multicast destination is a member of that group only; otherwise of the
 * group of each unicast destination. */
struct COMMENDBeWriterServiceRemoteReaderRW {
    struct COMMENDWriterServiceMatchedSubscriptionStatistics *statistics; /* &statisticsRecord */
    struct ORXNtpTime minimumSeparation;                                  /* zero: no time-based filter */
    uint32_t filterSignature[4];
    int32_t filterIndex;              /* COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE: none */
    uint32_t unicastDestinationCount; /* <= 16 */
    struct VRAKWeakReference unicastGroups[COMMEND_BE_WRITER_SERVICE_UNICAST_DESTINATIONS_MAX];
    struct VRAKWeakReference unicastDestinations[COMMEND_BE_WRITER_SERVICE_UNICAST_DESTINATIONS_MAX];
    struct VRAKWeakReference multicastDestination; /* null reference: none */
    struct MIGGeneratorSecurityRemoteEndpoint remoteSecurity;
    struct COMMENDWriterServiceMatchedSubscriptionStatistics statisticsRecord;
};

/* Read-write area of a "bew group" record. refcount counts member readers,
 * +1 each for a unicast destination and -1 each for a multicast one, so a
 * negative refcount marks a multicast group (which lists no reader). */
struct COMMENDBeWriterServiceGroupRW {
    struct COMMENDWriterServiceMatchedDestinationStatistics *statistics; /* &statisticsRecord */
    struct ORXNtpTime lastSourceTimestamp;
    struct ORXNtpTime minimumSeparation; /* smallest of its readers' */
    struct VRAKWeakReference listedReaders[COMMEND_BE_WRITER_SERVICE_LISTED_READERS_MAX];
    int32_t refcount;
    uint32_t listedReaderCount;   /* <= 4 */
    uint32_t filteredReaderCount; /* listed readers with a filter index */
    int32_t timeFilterMark;
    struct ORXEventJobDispatcherAgent *jobAgent; /* asynchronous writers */
    int16_t designatedEncapsulationId;           /* -1: none */
    int32_t designatedEncapsulationIndex;
    struct VRAKSequenceNumber lastSn; /* last sequence number sent to the group */
    struct VRAKInlineList readers;    /* VRAKInlineListWRNode, one per unicast member */
    int64_t lastWriteCount;
    struct COMMENDWriterServiceMatchedDestinationStatistics statisticsRecord;
    /* What the group's destination accepts: a write uses it while the
     * sender's destination epoch is unchanged and asks again otherwise. */
    struct COMMENDKeptCapability capability;
    /* The group's own record, kept when a reader joins it: a write names
     * the group in its batch without looking the reference up. */
    struct VRAKWeakReference self;
    /* The reader records a write of the writer's sole group counted its
     * message on, entry i for the batch's reader i
     * (VRAKTable_reopenKeptRecordRecordEA, which resolves an entry again
     * whenever the reference it is asked for is not the one it kept).
     * Read and written under the writer's area; zero in a new group. */
    struct VRAKTableKeptRecord listedReaderRows[COMMEND_BE_WRITER_SERVICE_LISTED_READERS_MAX];
};

/* An event listener of the service: the listener, then the service. */
struct COMMENDBeWriterServiceEventListener {
    struct ORXEventListener listener; /* first member */
    struct COMMENDBeWriterService *service;
};

/* What a worker's writes and liveliness messages use, made at the worker's
 * first use: the batch arrays of null weak references (destinations and
 * groups destinationsPerMessage each, readers readerArrayCapacity), held in
 * one array the record owns, and the growable inline QoS buffer of filtered
 * messages. */
struct COMMENDBeWriterServiceWorkerObjects {
    struct VRAKWeakReference *destinations;
    struct VRAKWeakReference *groups;
    struct VRAKWeakReference *readers;
    struct COMMENDInlineQosScratch inlineQos;
};

struct COMMENDBeWriterService {
    struct COMMENDWriterService parent; /* slots, plug-in pool, database, facade */
    struct COMMENDBeWriterServiceEventListener keepLivelinessListener;
    struct COMMENDBeWriterServiceEventListener asynchPubCompleteListener;
    struct VRAKCursorPerWorker *writerCursor[3];
    struct VRAKCursorPerWorker *groupCursor[3];
    struct VRAKCursorPerWorker *remoteReaderCursor[3];
    struct VRAKObjectPerWorker *workerObjectsKind; /* COMMENDBeWriterServiceWorkerObjects */
    int32_t destinationsPerMessage;
    int32_t readerArrayCapacity;
    struct VRAKFastBufferPool *wrNodePool; /* VRAKInlineListWRNode */
    /* The writers' kept group lists (COMMEND_BE_WRITER_SERVICE_KEPT_GROUPS_MAX
     * VRAKTableKeptRecord each); locked, as each writer keeps its list
     * under its own area. */
    struct VRAKFastBufferPool *keptGroupPool;
    struct VRAKWeakReference writerTable;
    struct VRAKWeakReference remoteReaderTable;
    struct VRAKWeakReference groupTable;
    int32_t tablesCreated;
    /* The writer and remote reader tables themselves, found once at
     * creation: a write reopens its writer's and readers' records in them
     * under the writer's area (VRAKTable_reopenRecordRecordEA). Null: every
     * reopen in that table is refused. */
    struct VRAKTable *writerTableObject;
    struct VRAKTable *remoteReaderTableObject;
    /* The group table likewise: a write reopens the groups its writer kept. */
    struct VRAKTable *groupTableObject;
};

/* Null property: COMMEND_BE_WRITER_SERVICE_PROPERTY_DEFAULT. Null on
 * failure (the partly built service is deleted). */
ORXDllExport struct COMMENDBeWriterService *
COMMENDBeWriterService_new(struct VRAKDatabase *database, struct COMMENDFacade *facade,
                           const struct COMMENDBeWriterServiceProperty *property,
                           struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The per-worker array constructor: *capacity null weak references. */
ORXDllExport void *COMMENDBeWriterService_createDestinationArray(void *capacity,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Slots (reached through parent; exported for the presentation layer's
 * direct users and the tests). writerProperty is a
 * COMMENDSrWriterServiceWriterProperty, remoteReaderProperty a
 * COMMENDBeWriterServiceRemoteReaderProperty. */
/* Refused before anything is made (logged "!precondition"): an object id in
 * use, and a null service, sample listener, writer exclusive area or
 * worker. A null sample listener marks a writer being destroyed,
 * whose asynchronous jobs are then dropped without a log line, so a writer
 * cannot be made without one. The activity listener may be null (unused). */
ORXDllExport int32_t COMMENDBeWriterService_createWriter(
    struct COMMENDWriterService *service, struct VRAKWeakReference *writerWROut, uint32_t writerObjectId,
    const struct COMMENDWriterSampleListener *sampleListener,
    const struct COMMENDWriterActivityListener *activityListener,
    const struct COMMENDWriterStatusListener *statusListener, const void *writerCookie, const void *writerProperty,
    const struct VRAKSequenceNumber *firstSn, const struct VRAKSequenceNumber *lastSn,
    const struct VRAKSequenceNumber *secondFirstSn, const struct VRAKSequenceNumber *secondLastSn, void *further,
    struct VRAKExclusiveArea *writerEA, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBeWriterService_setWriterProperty(struct COMMENDWriterService *service,
                                                              const struct VRAKWeakReference *writerWR,
                                                              const void *writerProperty,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the writer, its remote readers (releasing each of their
 * destinations once) and its groups (giving their reader-list nodes back). */
ORXDllExport int32_t COMMENDBeWriterService_destroyWriter(struct COMMENDWriterService *service, uint32_t writerObjectId,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Candidate unicast locators beyond 16 are dropped (WARNING). */
ORXDllExport int32_t COMMENDBeWriterService_assertRemoteReader(
    struct COMMENDWriterService *service, struct VRAKWeakReference *remoteReaderWROut, int32_t *existedOut,
    const struct VRAKWeakReference *writerWR, void *further1, const struct MIGRtpsGuid *remoteReaderGuid,
    void *further2, void *further3, void *further4, const void *remoteReaderProperty,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBeWriterService_removeRemoteReader(struct COMMENDWriterService *service,
                                                               uint32_t writerObjectId,
                                                               const struct MIGRtpsGuid *remoteReaderGuid,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBeWriterService_invalidateRemoteReaderFilter(struct COMMENDWriterService *service,
                                                                         uint32_t writerObjectId,
                                                                         const struct MIGRtpsGuid *remoteReaderGuid,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* What a caller that holds the writer's area passes write as further.
 * heldArea: the exclusive area the writer was created with (writerEA),
 * held by the caller; the writer's record is then reopened under it
 * without a cursor (a cursor still opens it when that is refused).
 * keptWriter: null, or what the caller keeps of the writer's record from
 * one write to the next, read and written only with heldArea held (zero at
 * first): the reopen goes through it (VRAKTable_reopenKeptRecordRecordEA),
 * so that the writer's reference is not resolved again while the writer
 * table had no removal. */
struct COMMENDBeWriterServiceWriteFurther {
    struct VRAKExclusiveArea *heldArea;
    struct VRAKTableKeptRecord *keptWriter;
};
/* further: null (the writer's record is opened through the writer cursor),
 * or a const COMMENDBeWriterServiceWriteFurther. */
ORXDllExport int32_t
COMMENDBeWriterService_write(struct COMMENDWriterService *service, struct VRAKSequenceNumber *noReaderSnOut,
                             const struct VRAKWeakReference *writerWR, const struct VRAKSequenceNumber *firstSn,
                             const struct VRAKSequenceNumber *secondFirstSn, struct MIGGeneratorSample *sample,
                             void *further, const struct ORXNtpTime *jobTime,
                             const struct COMMENDFilterStatus *filterStatus, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBeWriterService_assertLiveliness(struct COMMENDWriterService *service,
                                                             const struct VRAKWeakReference *writerWR,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void COMMENDBeWriterService_shutdown(struct COMMENDWriterService *service,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void COMMENDBeWriterService_delete(struct COMMENDWriterService *service,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Mend: the locator output has room for *countInOut entries (ignored when
 * locatorsOut is null); on return *countInOut is the writer's group count,
 * and the result is 0 when that count exceeds the room (the entries that
 * fit are filled). */
ORXDllExport int32_t COMMENDBeWriterService_getMatchedDestinations(struct COMMENDWriterService *service,
                                                                   int32_t *countInOut,
                                                                   struct ORXNetioLocator *locatorsOut,
                                                                   const struct VRAKWeakReference *writerWR,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBeWriterService_getLocalWriterStatistics(
    struct COMMENDWriterService *service, struct COMMENDWriterServiceLocalWriterStatistics *statisticsOut,
    const struct VRAKWeakReference *writerWR, int32_t clear, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBeWriterService_setLocalWriterStatistics(
    struct COMMENDWriterService *service, const struct COMMENDWriterServiceLocalWriterStatistics *statistics,
    const struct VRAKWeakReference *writerWR, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBeWriterService_getMatchedSubscriptionStatistics(
    struct COMMENDWriterService *service, struct COMMENDWriterServiceMatchedSubscriptionStatistics *statisticsOut,
    const struct MIGRtpsGuid *remoteReaderGuid, const struct VRAKWeakReference *writerWR, int32_t clear,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBeWriterService_setMatchedSubscriptionStatistics(
    struct COMMENDWriterService *service, const struct COMMENDWriterServiceMatchedSubscriptionStatistics *statistics,
    const struct MIGRtpsGuid *remoteReaderGuid, const struct VRAKWeakReference *writerWR,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBeWriterService_getMatchedSubscriptionStatisticsByLocator(
    struct COMMENDWriterService *service, struct COMMENDWriterServiceMatchedSubscriptionStatistics *statisticsInOut,
    const struct ORXNetioLocator *locator, const struct VRAKWeakReference *writerWR, int32_t clear,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBeWriterService_setMatchedSubscriptionStatisticsByLocator(
    struct COMMENDWriterService *service, const struct COMMENDWriterServiceMatchedSubscriptionStatistics *statistics,
    const struct ORXNetioLocator *locator, const struct VRAKWeakReference *writerWR,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The keep-liveliness event: the cookie is the writer's weak reference
 * followed by the liveliness generation it was posted with. Sends a
 * liveliness HEARTBEAT to every group marked by the time-based filter
 * (clearing the mark); re-armed one liveliness period later while the
 * generation is the writer's. */
ORXDllExport int32_t COMMENDBeWriterService_onKeepLivelinessEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Asynchronous publication. */

/* What a scheduled job carries (the agent updates it in place): whether the
 * sample goes out as DATA_FRAGs, a carry added to the tokens when
 * fragments are counted (0), the fragment size and the next fragment. */
struct COMMENDBeWriterServiceScheduledJobInfo {
    int32_t fragmented;
    int32_t carry;
    uint32_t fragmentSize;
    int32_t nextFragment; /* from 1 */
};

/* The agent parameters of a group's job agent. */
struct COMMENDBeWriterServiceAgentParameters {
    struct COMMENDBeWriterService *service;
    struct VRAKWeakReference group;
};

/* A group's job agent: sends the scheduled samples with the granted tokens
 * (fragment by fragment when they are short) and returns the tokens left. */
ORXDllExport int32_t COMMENDBeWriterService_agentFunction(void *bucketParameters, void *threadParameters,
                                                          void *agentParameters, int32_t tokens,
                                                          struct VRAKSkiplist *scheduledJobs,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The job group's callback (group data: the writer's weak reference; job
 * data: the sequence number). Inside write it only hands the sequence
 * number to write; elsewhere it merges pendingSn, stores completedSn and
 * posts the completion event. */
ORXDllExport void COMMENDBeWriterService_asynchPubComplete(struct ORXEventJobDispatcherGroup *group, void *groupData,
                                                           void *jobData, int32_t reason,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* "COMPLETE ASYNCH PUB": reports completedSn (flag 1) and clears it.
 * Always 0 (not re-armed). */
ORXDllExport int32_t COMMENDBeWriterService_onAsynchPubCompleteEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Octet by octet over the whole "bew writer" read-only area. */
ORXDllExport int32_t COMMENDBeWriterServiceWriterRO_compare(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport void COMMENDBeWriterServiceRemoteReaderRW_print(const void *area, const char *name,
                                                             int32_t indent) ORX_NOEXCEPT;
ORXDllExport void COMMENDBeWriterServiceGroupRW_print(const void *area, const char *name, int32_t indent) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_bew_BeWriterService_h */
