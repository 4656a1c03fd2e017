/* The stateful reliable reader service (COMMENDSrReaderService): the
 * protocol side of every reliable data reader of one participant.
 *
 * The presentation layer creates one service per participant with
 * COMMENDSrReaderService_new and drives it only through the
 * COMMENDReaderService slots at its head. The service keeps two tables in the
 * participant's database:
 *   - "srr reader": one record per local reliable reader, keyed by the
 *     reader's object id (read-only COMMENDSrReaderServiceReaderRO, read-write
 *     COMMENDSrReaderServiceReaderRW);
 *   - "srr remoteWriter": one record per (local reader, remote writer) pair,
 *     keyed by {reader id, writer GUID} so that the writers of one reader are
 *     adjacent (COMMENDSrReaderServiceRemoteWriterRO / RW).
 * A reader record and all its remote-writer records share the exclusive
 * area given to createReader; the receive path and the timed events of a
 * reader serialise on it.
 *
 * Calling order: new, then any number of createReader / assertRemoteWriter /
 * removeRemoteWriter / setReaderProperty / setReaderLastReceivedSn /
 * destroyReader, then shutdown, then delete.
 *
 * Differences from the plain reading of the protocol, on purpose:
 *   - setReaderLastReceivedSn empties the receive bitmap with at most as
 *     many bits as its words hold (the smaller of bitmapLimit and the
 *     receive window), never more.
 *   - A remote writer enters batch mode (ACK_BATCH acknowledgements) only
 *     when it sends its first batch; a reader that makes its batch resources
 *     at creation still does so, but its writers start as plain writers.
 *   - Events and listener registrations that fail after a remote writer was
 *     inserted leave the record in place (it stays consistent and is removed
 *     by removeRemoteWriter or destroyReader).
 *   - Only a submessage that passed every check changes a remote writer's
 *     state; a dropped one costs a rate-limited WARNING. DATA and DATA_FRAG
 *     do not raise lastAnnouncedSn: only a HEARTBEAT announces numbers, so
 *     acknowledgements request nothing a writer has not announced (a forged
 *     far sequence number in a DATA used to make every later ACKNACK ask
 *     for numbers that were never written). A DATA beyond the receive
 *     window is dropped with that warning.
 *   - The first, preemptive ACKNACK to a writer that has announced nothing
 *     carries an empty set with bitmapBase 1: a base of 0 is no valid
 *     sequence-number set, and strict foreign writers (Cyclone DDS) drop
 *     the whole message as malformed.
 *   - A HEARTBEAT kind that is not a liveliness one is dropped (with a
 *     warning, uncounted beyond its arrival) when its first sequence number
 *     is below 1 or its last below first - 1; a GAP when its gapStart is
 *     below 1 or its list's base below gapStart. The best-effort reader
 *     applies the same rules (COMMENDReaderReceive_isValidHeartbeatRange,
 *     COMMENDReaderReceive_isValidGap).
 *
 * Results: 1 on success, 0 on failure unless a comment says otherwise; the
 * cause is logged once where it happened (COMMEND module, submodule 0x80).
 */
#ifndef commend_srr_SrReaderService_h
#define commend_srr_SrReaderService_h

#include <stdint.h>

#include "commend/facade/ProtocolService.h"
#include "commend/facade/ReaderStatistics.h"
#include "commend/facade/ReceiveBitmap.h"
#include "event/generator/Generator.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Rtps.h"
#include "netio/common/Locator.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/WeakReference.h"

/* Table names. */
#define COMMEND_SRR_READER_TABLE_NAME "srr reader"
#define COMMEND_SRR_REMOTE_WRITER_TABLE_NAME "srr remoteWriter"

/* Reference blocks the presentation layer gives and gets back whole. */
#define COMMEND_SRR_REFERENCE_SIZE 32
/* Locators, destinations and session entry ports of one remote writer. */
#define COMMEND_SRR_LOCATOR_MAX 16
/* Most bits of a receive bitmap a remote writer's limits allow. */
#define COMMEND_SRR_BITMAP_LIMIT_MAX 256

/* ackFlags of a remote writer. */
#define COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED 0x01u
#define COMMEND_SRR_ACK_FLAG_WRITER_ACTIVE 0x02u
#define COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED 0x04u
/* With ACK_ONCE_SCHEDULED: the event stays posted after its answer for one
 * more response delay, and no HEARTBEAT has asked for an answer since. */
#define COMMEND_SRR_ACK_FLAG_ACK_ONCE_LINGERING 0x08u

/* Kinds of acknowledgement a remote writer is sent. */
#define COMMEND_SRR_ACK_KIND_ACKNACK 1
#define COMMEND_SRR_ACK_KIND_ACK_BATCH 2
#define COMMEND_SRR_ACK_KIND_ACK_SESSION 3

/* setReaderLastReceivedSn result codes. */
#define COMMEND_SRR_LAST_SN_RESULT_OK 0
#define COMMEND_SRR_LAST_SN_RESULT_FAILED 1
#define COMMEND_SRR_LAST_SN_RESULT_REFUSED 3

/* Cookie lengths of the reader's events: the reader record's weak
 * reference, and for the periodic ACK event its epoch after it. */
#define COMMEND_SRR_EVENT_COOKIE_LENGTH ((int32_t)sizeof(struct VRAKWeakReference))
#define COMMEND_SRR_PERIODIC_EVENT_COOKIE_LENGTH ((int32_t)(sizeof(struct VRAKWeakReference) + sizeof(int32_t)))

ORX_EXTERN_C_BEGIN

struct COMMENDFragmentedSampleTable;
struct COMMENDSrReaderService;
struct VRAKWorker;

/* ---- Properties ---------------------------------------------------------------- */

/* Filled by the presentation layer for createReader and setReaderProperty. */
struct COMMENDSrReaderServiceReaderProperty {
    struct COMMENDLocalReaderProperty parent; /* read by the local-reader areas */
    uint32_t messageClass;
    struct ORXNetioAliasList transportAliases; /* comma-separated; empty: every transport */
    uint8_t transportAliasFlag;
    struct MIGGeneratorSecurityProperty securityInfo; /* protectSubmessages != 0: secure reader */
    struct ORXNtpTime nackPeriod; /* zero: no periodic preemptive ACKNACK; else their first spacing */
    /* A HEARTBEAT whose base was answered less than this ago is not
     * answered. An answer that held missing samples back for want of room
     * asks again this long after (never when zero). */
    struct ORXNtpTime ackSuppressionDuration;
    uint32_t startOffset;
    uint32_t heartbeatsAreFinal;
    uint32_t disablePreemptiveNack;
    int32_t receiveWindowSize;       /* bits of each receive bitmap, at least 1 */
    struct ORXNtpTime roundTripTime; /* nonzero: outstanding nack lists */
    /* Nonzero: a fragment asked for by NACK_FRAG is not asked for again
     * within it (its repair is on its way). */
    struct ORXNtpTime fragmentRoundTripTime;
    struct VRAKFastBufferPoolGrowthProperty remoteWriterAllocation; /* maximal -1: unlimited */
    int32_t appAckSamplesThreshold;
    struct ORXNtpTime appAckPeriod;
    uint32_t initialAckEpoch;
    int32_t endianness; /* -1: the platform's own */
    int32_t perWriterBatchResources;
};

/* Filled by the presentation layer for assertRemoteWriter. */
struct COMMENDSrReaderServiceRemoteWriterProperty {
    int32_t firstLimit;  /* bitmapLimit, taken unsigned and capped at 256 */
    int32_t secondLimit; /* ackBitmapLimit */
    struct ORXNetioLocator locators[COMMEND_SRR_LOCATOR_MAX];
    int32_t locatorCount;
    struct ORXNetioLocator sessionLocators[COMMEND_SRR_LOCATOR_MAX];
    int32_t sessionLocatorCount;
    struct VRAKSequenceNumber lastAnnouncedSn; /* {-1, 0xFFFFFFFF}: unknown */
    struct VRAKSequenceNumber lastReservedSn;  /* {-1, 0xFFFFFFFF}: unknown */
    int32_t allowStartOffset;
    int32_t heartbeatsAreFinal;
    int32_t zeroBasedFragmentNumbers;
    int32_t ignoreSharedMemory;
    struct MIGGeneratorSecurityRemoteEndpoint destinationInfo; /* the writer's security state */
    int32_t forcePreemptiveAck;
    int32_t pureNackEnabled;
};

/* ---- Records --------------------------------------------------------------------- */

struct COMMENDSrReaderServiceReaderRO {
    struct COMMENDLocalReaderRO parent; /* holds the sample listener and the reader reference */
    const struct COMMENDReaderActivityListener *activityListener;
    struct ORXNtpTime ackSuppressionDuration;
    uint32_t messageClass;
    struct ORXNetioAliasList transportAliases;
    uint8_t transportAliasFlag;
    uint32_t startOffset;
    uint32_t heartbeatsAreFinal;
    uint32_t disablePreemptiveNack;
    int32_t appAckSamplesThreshold;
    struct ORXNtpTime appAckPeriod;
    /* Set only when batch resources are made per remote writer; owned. */
    struct VRAKFastBufferPoolGrowthProperty *batchInfoGrowth;
    int32_t endianness;
};

struct COMMENDSrReaderServiceReaderRW {
    struct COMMENDLocalReaderStatistics *statisticsRef; /* -> statistics below */
    struct COMMENDLocalReaderRW parent;
    struct ORXNtpTime nackPeriod;
    int32_t ackPeriodicEventEpoch; /* raised when the reader is destroyed */
    int32_t ackCount;
    int32_t nackFragCount; /* the count of every NACK_FRAG the reader sends */
    int32_t receiveWindowSize;
    int32_t receiveWindowWords; /* ceiling of receiveWindowSize / 32 */
    int32_t ackPeriodicEventPosted;
    struct ORXNtpTime roundTripTime;
    struct ORXNtpTime fragmentRoundTripTime;
    struct VRAKSkiplistDescription nackListDescription; /* allocator made only with a round-trip time */
    struct VRAKFastBufferPool *batchInfoPool;
    struct VRAKSkiplistDescription *batchInfoListDescription; /* heap */
    struct VRAKFastBufferPool *bitmapWordPool;
    int32_t appAckFlushEventPosted;
    struct MIGGeneratorSecurityProperty sendSecurityInfo;
    struct COMMENDLocalReaderStatistics statistics;
};

struct COMMENDSrReaderServiceRemoteWriterKey {
    uint32_t readerId;
    struct MIGRtpsGuid writerGuid;
};

struct COMMENDSrReaderServiceRemoteWriterRO {
    uint8_t sampleReference[COMMEND_SRR_REFERENCE_SIZE]; /* first: sample callbacks get this area */
    struct COMMENDFragmentedSampleTable *fragmentedSampleTable;
    uint8_t activityReference[COMMEND_SRR_REFERENCE_SIZE];
    uint32_t messageClass;
    int32_t heartbeatsAreFinal;
    int32_t zeroBasedFragmentNumbers;
    int32_t pureNackEnabled;
    /* The local reader's record, whose area this record lives under: the
     * events that start from this record reopen it there without a
     * cursor. Empty when it could not be had at the assert. */
    struct VRAKWeakReference readerWR;
};

/* The widest spacing of the periodic preemptive ACKNACKs to a writer that
 * has not sent a HEARTBEAT yet: a dead writer, or one forged to name a
 * third party's address, then costs an ACKNACK every few seconds rather
 * than one every nackPeriod. */
#define COMMEND_SRR_PREEMPTIVE_ACK_SPACING_MAX_SEC 4

struct COMMENDSrReaderServiceRemoteWriterRW {
    struct COMMENDMatchedPublicationStatistics *statisticsRef; /* -> statistics below */
    const struct COMMENDReaderSampleListener *sampleListener;  /* null once being removed */
    struct ORXNtpTime firstDataTime;
    const struct COMMENDReaderActivityListener *activityListener;
    int32_t bitmapLimit;
    int32_t ackBitmapLimit;
    struct COMMENDBitmap receivedBitmap;
    struct VRAKSequenceNumber lastVirtualSn;
    struct VRAKSequenceNumber lastReservedSn;
    struct VRAKSequenceNumber lastAnnouncedSn;
    int32_t batchMode;
    struct VRAKSkiplist *batchInfoList; /* of COMMENDSrReaderServiceBatchInfo, by batchSn */
    int32_t startKind;
    struct VRAKSequenceNumber startSn;
    uint32_t lastHeartbeatCount;
    int32_t firstHeartbeatPending;
    /* The address the writer's first accepted HEARTBEAT came from: only it
     * may move the count far ahead (zero: none accepted yet). */
    struct MIGInterpreterCountSource heartbeatSource;
    uint32_t lastVirtualHeartbeatEpoch;
    int32_t firstVirtualHeartbeatPending;
    struct ORXNtpTime lastAckTime;
    struct VRAKSequenceNumber lastAckLead;
    struct ORXNtpTime ackOnceTime; /* the ACK-once event answers no earlier than this */
    uint8_t ackFlags;
    int32_t heartbeatReceived;
    int32_t batchBitmapReady;
    struct VRAKWeakReference sessionEntryPorts[COMMEND_SRR_LOCATOR_MAX];
    int32_t sessionEntryPortCount;
    struct VRAKSequenceNumber preemptiveAckSn;
    int32_t preemptiveAckPending;
    /* The periodic preemptive ACKNACKs to a writer that stays silent: the
     * first one nackPeriod after the phase began, each next one after
     * twice the spacing before it (preemptiveAckSpacing, zero until the
     * first), at most COMMEND_SRR_PREEMPTIVE_ACK_SPACING_MAX_SEC apart.
     * lastPreemptiveAckTime: when the last one went (zero: none yet). */
    struct ORXNtpTime preemptiveAckSpacing;
    struct ORXNtpTime lastPreemptiveAckTime;
    struct VRAKSkiplist outstandingNackList;    /* initialised only with a round-trip time */
    struct VRAKInlineList outstandingNackOrder; /* the same nodes, oldest first */
    struct VRAKFastBufferPool *nackInfoPool;
    /* The fragments last asked for by NACK_FRAG: those of sample nackFragSn
     * up to fragment nackFragHighest (numbered from 0, as the reassembly
     * table counts), first asked at nackFragTime. Within the reader's
     * fragmentRoundTripTime of that they are not asked for again (their repair is
     * on its way). nackFragAsked 0: none asked yet. */
    struct VRAKSequenceNumber nackFragSn;
    struct ORXNtpTime nackFragTime;
    uint32_t nackFragHighest;
    int32_t nackFragAsked;
    int32_t destinationCount;
    struct VRAKWeakReference destinations[COMMEND_SRR_LOCATOR_MAX];
    struct MIGGeneratorSecurityRemoteEndpoint destinationInfo; /* handed to the generator */
    struct COMMENDMatchedPublicationStatistics statistics;
};

/* One DATA_BATCH received from a remote writer. */
struct COMMENDSrReaderServiceBatchInfo {
    struct VRAKSequenceNumber batchSn;
    struct VRAKSequenceNumber firstVirtualSn;
    int32_t lastSampleOffset; /* samples in the batch minus one */
    int32_t virtualCount;
};

/* An event listener of the service: the generator hands the listener back,
 * the service finds itself through `service`. */
struct COMMENDSrReaderServiceEventListener {
    struct ORXEventListener parent;
    struct COMMENDSrReaderService *service;
};

struct COMMENDSrReaderServiceSubmessageListener {
    struct MIGInterpreterListener parent;
    struct COMMENDSrReaderService *service;
};

struct COMMENDSrReaderService {
    struct COMMENDReaderService parent; /* slots, database, facade, the four cursors */
    struct COMMENDSrReaderServiceEventListener ackOnceEventListener;
    struct COMMENDSrReaderServiceEventListener ackPeriodicEventListener;
    struct COMMENDSrReaderServiceSubmessageListener submessageListener;
    struct COMMENDSrReaderServiceEventListener appAckFlushEventListener;
    struct VRAKWeakReference readerTable;
    struct VRAKWeakReference remoteWriterTable;
    /* The reader table itself, found once at creation: the receive path
     * reopens a reader's record in it under the reader's area
     * (VRAKTable_reopenRecordRecordEA). Null: every reopen is refused. */
    struct VRAKTable *readerTableObject;
    /* The remote writer table itself, found once at creation: the receive
     * path reopens a remote writer's record in it under the area its
     * interpreter row keeps. Null: every reopen is refused. */
    struct VRAKTable *remoteWriterTableObject;
    /* HEARTBEATs dropped because their count jumped far ahead of the
     * writer's last one from an address other than the writer's own
     * (MIGInterpreter_admitCount); stepped atomically by receive threads,
     * read with COMMENDSrReaderService_getForeignCountDropCount. */
    uint64_t foreignCountDropCount;
};

/* Growth of one table: {initial records, maximum, increment} and buckets. */
struct COMMENDSrReaderServiceTableProperty {
    struct VRAKFastBufferPoolGrowthProperty growth;
    int32_t hashBucketCount;
};

/* ---- The service ---------------------------------------------------------------- */

/* tableProperties: null, or two entries ("srr reader", "srr remoteWriter");
 * null gives each {16, -1, -1} with one bucket. */
ORXDllExport struct COMMENDSrReaderService *
COMMENDSrReaderService_new(struct VRAKDatabase *database, struct COMMENDFacade *facade,
                           const struct COMMENDSrReaderServiceTableProperty *tableProperties,
                           struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes both tables. Remote writers still matched first give back what
 * they hold (destinations, session entry ports, interpreter registrations,
 * the words and infos borrowed from their reader), so nothing outlives the
 * pools it came from; a second call finds the tables gone and logs it. */
ORXDllExport void COMMENDSrReaderService_shutdown(struct COMMENDReaderService *service,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Accepts null. */
ORXDllExport void COMMENDSrReaderService_delete(struct COMMENDReaderService *service,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* readerProperty is a COMMENDSrReaderServiceReaderProperty; readerReference
 * (32 bytes) may be null. A failure leaves no reader record behind. */
ORXDllExport int32_t COMMENDSrReaderService_createReader(
    struct COMMENDReaderService *service, struct VRAKWeakReference *readerWROut, uint32_t readerId,
    struct VRAKFastBufferPool *reassemblyDataPool, const struct COMMENDReaderSampleListener *sampleListener,
    const struct COMMENDReaderActivityListener *activityListener, const void *readerReference,
    const void *readerProperty, struct VRAKExclusiveArea *readerEA, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes every remote writer of the reader, then the reader. */
ORXDllExport int32_t COMMENDSrReaderService_destroyReader(struct COMMENDReaderService *service, uint32_t readerId,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Applies the NACK period, the test-drop settings and the entry ports; the
 * other settings keep their creation values. */
ORXDllExport int32_t COMMENDSrReaderService_setReaderProperty(struct COMMENDReaderService *service, uint32_t readerId,
                                                              const void *readerProperty,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Remote writers ------------------------------------------------------------- */

/* sampleReference and activityReference (32 bytes each) are needed for a new
 * writer and ignored for an existing one (null allowed then). */
ORXDllExport int32_t COMMENDSrReaderService_assertRemoteWriter(
    struct COMMENDSrReaderService *service, uint32_t readerId, const struct MIGRtpsGuid *writerGuid,
    const void *sampleReference, const void *activityReference,
    const struct COMMENDSrReaderServiceRemoteWriterProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrReaderService_removeRemoteWriter(struct COMMENDReaderService *service, uint32_t readerId,
                                                               const struct MIGRtpsGuid *writerGuid,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* *resultOut: 0 on success, 3 when refused (negative SN, unknown writer, a
 * writer that already has a reserved SN), 1 for other failures. A start kind
 * of 0 with a positive SN empties the receive bitmap at SN + 1 with
 * min(bitmapLimit, its capacity) bits. */
ORXDllExport int32_t COMMENDSrReaderService_setReaderLastReceivedSnWithKind(
    struct COMMENDSrReaderService *service, int32_t *resultOut, uint32_t readerId, const struct MIGRtpsGuid *writerGuid,
    int32_t startKind, const struct VRAKSequenceNumber *sn, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The common removal step; the caller holds the remote-writer table, the
 * reader's RW area and a cursor on the writer's record. */
ORXDllExport int32_t COMMENDSrReaderService_removeRemoteWriterWithCursor(
    struct COMMENDSrReaderService *service, struct COMMENDSrReaderServiceReaderRW *readerRW,
    struct VRAKCursor *remoteWriterCursor, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The locators of the property through which the writer is reached (at most
 * 16, in order); always 1. */
ORXDllExport int32_t COMMENDSrReaderService_getCandidateLocators(
    struct COMMENDSrReaderService *service, int32_t *countOut, struct ORXNetioLocator *locatorsOut,
    const struct COMMENDSrReaderServiceReaderRO *readerRO,
    const struct COMMENDSrReaderServiceRemoteWriterProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Application acknowledgements and statistics ---------------------------------- */

/* Slot sendAppAck: sends the AppAck (a MIGRtpsAppAck *, further2) of the
 * reader to its matched writer of GUID further1 (a const MIGRtpsGuid *) in
 * one message. *failureOut: 0 once an APP_ACK was sent or the AppAck lists
 * no virtual writer (nothing sent), else 1 (an unknown writer, a stale
 * reader reference, a failed send). The result is 1 on success, and also
 * when the reader or writer was removed while the call waited for it. */
ORXDllExport int32_t COMMENDSrReaderService_sendAppAck(struct COMMENDReaderService *service, int32_t *failureOut,
                                                       const struct VRAKWeakReference *readerWR, void *writerGuid,
                                                       void *appAck, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Copies the reader's statistics; clear nonzero sets the fifteen changes to
 * 0 afterwards (totals stay). A stale reference fails (logged). */
ORXDllExport int32_t COMMENDSrReaderService_getLocalReaderStatistics(struct COMMENDReaderService *service,
                                                                     struct COMMENDLocalReaderStatistics *statisticsOut,
                                                                     const struct VRAKWeakReference *readerWR,
                                                                     int32_t clear,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Overwrites the reader's statistics whole. */
ORXDllExport int32_t COMMENDSrReaderService_setLocalReaderStatistics(
    struct COMMENDReaderService *service, const struct COMMENDLocalReaderStatistics *statistics,
    const struct VRAKWeakReference *readerWR, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Copies the statistics of the reader's writer of that GUID (clear: its
 * thirteen changes set to 0). A writer that is not matched is success with
 * *statisticsOut untouched; a stale reader reference fails. */
ORXDllExport int32_t COMMENDSrReaderService_getMatchedPublicationStatistics(
    struct COMMENDReaderService *service, struct COMMENDMatchedPublicationStatistics *statisticsOut,
    const struct MIGRtpsGuid *writerGuid, const struct VRAKWeakReference *readerWR, int32_t clear,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Overwrites that writer's statistics whole; an unmatched writer: success,
 * nothing changed. */
ORXDllExport int32_t COMMENDSrReaderService_setMatchedPublicationStatistics(
    struct COMMENDReaderService *service, const struct COMMENDMatchedPublicationStatistics *statistics,
    const struct MIGRtpsGuid *writerGuid, const struct VRAKWeakReference *readerWR,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Batch infos ------------------------------------------------------------------ */

/* Creates the reader's batch-info pool and list allocator when missing; on
 * failure both are released. */
ORXDllExport int32_t COMMENDSrReaderServiceReaderRW_assertBatchInfoResources(
    struct COMMENDSrReaderServiceReaderRW *readerRW, const struct VRAKFastBufferPoolGrowthProperty *growth,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Called by the receive path on the first batch of a writer: makes the
 * batch resources (growth null only when the reader already holds them),
 * sets batchMode and creates the writer's batch list. */
ORXDllExport int32_t COMMENDSrReaderServiceRemoteWriterRW_assertBatchInfoResources(
    struct COMMENDSrReaderServiceRemoteWriterRW *writerRW, struct COMMENDSrReaderServiceReaderRW *readerRW,
    const struct VRAKFastBufferPoolGrowthProperty *growth, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Records a batch; a batch already listed is kept and the call succeeds. */
ORXDllExport int32_t COMMENDSrReaderServiceReaderRW_assertBatchInfo(
    struct COMMENDSrReaderServiceReaderRW *readerRW, struct COMMENDSrReaderServiceRemoteWriterRW *writerRW,
    const struct VRAKSequenceNumber *batchSn, const struct VRAKSequenceNumber *firstVirtualSn,
    int32_t lastSampleOffset) ORX_NOEXCEPT;
/* Drops the batches whose batchSn is not above sn; *nextVirtualSnOut gets
 * the virtual SN after the last one dropped (unchanged when none). */
ORXDllExport void COMMENDSrReaderServiceRemoteWriterRW_removeBatchInfosBefore(
    struct COMMENDSrReaderServiceReaderRW *readerRW, struct COMMENDSrReaderServiceRemoteWriterRW *writerRW,
    struct VRAKSequenceNumber *nextVirtualSnOut, const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
/* Virtual SNs accounted for up to sn (see the source); 0 on overflow or
 * inconsistent batches (logged). Never negative: a count the formula would
 * make negative (virtual SNs that do not rise with the batch SNs, or sn
 * above the listed batches) is 0, so it cannot pose as a reservation or as
 * the -1 of "no reservation change". */
ORXDllExport int32_t COMMENDSrReaderService_getVirtualReservedCount(
    const struct COMMENDSrReaderServiceRemoteWriterRW *writerRW, const struct VRAKSequenceNumber *sn,
    const struct COMMENDSrReaderServiceBatchInfo *batch) ORX_NOEXCEPT;

/* ---- Helpers shared with the event handlers ---------------------------------------- */

/* a + b: infinite when either seconds value is 0xFFFFFFFF or more;
 * otherwise seconds added and clamped to +-0xFFFFFFFF, fractions added with
 * carry (the fraction saturates at 0xFFFFFFFF when the seconds already do). */
ORXDllExport void COMMENDSrReaderService_addTime(struct ORXNtpTime *result, const struct ORXNtpTime *a,
                                                 const struct ORXNtpTime *b) ORX_NOEXCEPT;

/* Handlers of the reader's events and of its submessages, registered by the
 * service on the facade's generator and interpreter. The periodic ACK event
 * repeats the preemptive ACKNACK while a writer of the reader is in its
 * preemptive phase, the first nackPeriod after the phase began and each
 * next one after twice the spacing before it, at most
 * COMMEND_SRR_PREEMPTIVE_ACK_SPACING_MAX_SEC apart (it runs every
 * nackPeriod and skips a writer not yet due); it is not re-armed once the reader was
 * destroyed. The ACK-once event re-arms itself (returns 1, *newTime the end
 * of the suppression) when its answer would repeat the lead answered less
 * than the reader's ackSuppressionDuration ago, so that the answer is given
 * then rather than at the writer's next HEARTBEAT; after an answer, at a
 * response delay the reader's onStateRequest draws, to answer the
 * HEARTBEATs that come meanwhile without a posting of theirs (it ends at
 * that firing when none came, and answers none before the time drawn for
 * the HEARTBEAT that asked); it sends nothing when it ends. The submessage
 * handler takes its time from receptionTime (the datagram's arrival, read once by
 * the receiver; see COMMENDReaderTables_receptionTime): the sample
 * listeners, the suppression and the ACK-once event's fire time see the
 * arrival, not the moment each submessage was parsed. */
ORXDllExport int32_t COMMENDSrReaderService_onAckPeriodicEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrReaderService_onAckOnceEvent(const struct ORXEventListener *listener,
                                                           struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                           const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                           const struct ORXNtpTime *snooze,
                                                           const struct ORXEventCookie *cookie,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrReaderService_onAppAckFlushPeriodicEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The HEARTBEATs dropped so far because their count jumped far ahead from
 * an address other than their writer's own (0 for a null service). Any
 * thread. */
ORXDllExport uint64_t COMMENDSrReaderService_getForeignCountDropCount(const struct COMMENDSrReaderService *service)
    ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrReaderService_onSubmessage(struct MIGInterpreterListener *listener,
                                                         struct MIGInterpreterContext *context,
                                                         const struct ORXNtpTime *receptionTime,
                                                         const struct MIGInterpreterListenerStorage *storage,
                                                         int32_t submessageSize,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_srr_SrReaderService_h */
