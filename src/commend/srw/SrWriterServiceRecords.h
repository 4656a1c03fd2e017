/* Records of the reliable writer service's tables other than the writer's
 * read-only area: the writer's read-write area, the remote-reader record,
 * the group record and the stats-locator record, with their orders and
 * printers.
 *
 * Every key except the writer's begins with the writer's object id and
 * sorts by it first, so one writer's records are adjacent: a walk starts at
 * the first key not below (object id, zeros) and goes on while the object id
 * matches.
 *
 * A record's read-write area is changed only inside the exclusive area it
 * was inserted under (the writer's). The statistics block is the last field
 * of each area that has one, and the area comparisons stop before it.
 */
#ifndef commend_srw_SrWriterServiceRecords_h
#define commend_srw_SrWriterServiceRecords_h

#include <stdint.h>

#include "commend/facade/WriterServiceTables.h"
#include "commend/srw/SrWriterServiceStatistics.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Bitmap.h"
#include "mig/rtps/Rtps.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/table/WeakReference.h"

/* Table names. */
#define COMMEND_SR_WRITER_SERVICE_TABLE_NAME_WRITER "srw writer"
#define COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER "srw remote reader"
#define COMMEND_SR_WRITER_SERVICE_TABLE_NAME_GROUP "srw group"
#define COMMEND_SR_WRITER_SERVICE_TABLE_NAME_LOCATOR "srw writer locator table"
#define COMMEND_SR_WRITER_SERVICE_TABLE_NAME_STATS_LOCATOR "srw writer stats locator table"

/* Most entry ports a writer holds, most unicast destinations of a reader. */
#define COMMEND_SR_WRITER_SERVICE_ENTRY_PORT_MAX 16
#define COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX 16
/* The presentation layer's identity of a writer or a remote reader: a weak
 * reference to its own record, an index, and room for the rest. */
#define COMMEND_SR_WRITER_SERVICE_PRESENTATION_INFO_SIZE 48
/* Most NACK sets of one writer waiting for the resend event. */
#define COMMEND_SR_WRITER_SERVICE_NACK_BITMAP_MAX 1024
/* A reader's filterIndex when it has no content filter. */
#define COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE 0x7FFFFFFF

/* Bits of a remote reader's readerStateFlags. */
#define COMMEND_SRW_READER_STATE_ASSERTED 0x1u
#define COMMEND_SRW_READER_STATE_ACTIVE 0x2u
#define COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED 0x4u
#define COMMEND_SRW_READER_STATE_LATE_JOINER 0x8u

#define COMMEND_SRW_WEAK_REFERENCE_EMPTY                                                                               \
    {                                                                                                                  \
        NULL, VRAK_WEAK_REFERENCE_SLOT_NONE, 0                                                                         \
    }

ORX_EXTERN_C_BEGIN

struct COMMENDWriterSampleListener;
struct COMMENDWriterActivityListener;
struct COMMENDWriterStatusListener;
struct ORXNetioSenderDestinationGroup;
struct ORXEventJobDispatcherGroup;
struct ORXEventJobDispatcherAgent;

/* ---- "srw writer" read-write area --------------------------------------- */

struct COMMENDSrWriterServiceWriterRW {
    struct COMMENDSrWriterServiceWriterStatistics *statistics; /* &writerStatistics */
    int32_t transportPriority;
    int32_t writerEpoch; /* 0 at creation, +1 when destroyed */
    struct ORXNtpTime writerDuration;
    struct VRAKSequenceNumber firstSn;
    struct VRAKSequenceNumber lastSn;
    struct VRAKSequenceNumber firstVirtualSn;
    struct VRAKSequenceNumber lastVirtualSn;
    struct ORXNtpTime heartbeatPeriod;
    int32_t maxBytesPerNackResponse;
    struct COMMENDWriterSampleListener *sampleListener; /* null once being destroyed */
    struct COMMENDWriterStatusListener *statusListener;
    int32_t batchMode;   /* heartbeats are HEARTBEAT_BATCH */
    int32_t sessionMode; /* without batchMode: heartbeats are HEARTBEAT_SESSION */
    int32_t publicationPriority;
    struct MIGGeneratorSecurityProperty securityInfo; /* its endpoint lists start empty */
    int64_t writeCount;
    struct ORXNetioSenderDestinationGroup *destinationGroup;
    struct ORXNtpTime fastHeartbeatPeriod;
    int32_t useFastHeartbeat;
    int32_t disableRepairPiggybackHeartbeat;
    struct ORXNtpTime currentHeartbeatPeriod;    /* fast or regular, as useFastHeartbeat says */
    struct ORXNtpTime lateJoinerHeartbeatPeriod; /* never above currentHeartbeatPeriod */
    struct ORXNtpTime virtualHeartbeatPeriod;
    int32_t samplesPerVirtualHeartbeat; /* -1: none */
    struct ORXNtpTime nackSuppressionDuration;
    struct ORXNtpTime writerDuration2;
    struct ORXNtpTime sampleKeepDuration;
    struct ORXNtpTime nextAckStateUpdateTime;
    struct ORXNtpTime minSampleKeepDuration;
    struct ORXNtpTime maxSampleKeepDuration;
    struct ORXNtpTime keepDurationUpdateInterval; /* 750 microseconds */
    struct ORXNtpTime nextKeepDurationUpdateTime;
    struct ORXNtpTime keepDurationCheckTime;
    int32_t adaptiveSampleKeepDuration;
    int32_t keepDurationDecreaseFactor; /* percent */
    int32_t keepDurationIncreaseFactor; /* percent */
    int32_t lateJoinerHeartbeatPending;
    struct VRAKSequenceNumber lateJoinerVirtualSn;
    int32_t ackStateUpdateEventPosted;
    int32_t heartbeatEventEpoch; /* 1 at creation, +1 when destroyed; in heartbeat cookies */
    /* 1 while the periodic heartbeat found nothing to announce and lapsed
     * (no timer runs for it); the next write posts it again at
     * currentHeartbeatPeriod from then. */
    int32_t heartbeatIdle;
    int32_t maxHeartbeatRetries; /* negative: never give up on a reader */
    /* The widest spacing of the heartbeat events' HEARTBEATs to a reader
     * that leaves them unanswered (remote reader's heartbeatBackoff); zero:
     * every such reader is sent one each period. */
    struct ORXNtpTime maxHeartbeatBackoff;
    int32_t samplesPerPiggybackHeartbeat;
    struct COMMENDWriterActivityListener *activityListener; /* null once being destroyed */
    struct VRAKSequenceNumber firstUnackedSn;
    struct VRAKSequenceNumber firstUnackedVirtualSn;
    struct VRAKSequenceNumber firstNonElapsedSn;
    struct ORXNtpTime nextSampleElapseTime;
    int32_t readerCountsStale;
    struct VRAKSequenceNumber lastSnAtCreation;
    int32_t activeRemoteReaderCount;
    int32_t inactiveRemoteReaderCount;
    int32_t remoteReadersAtFirstUnackedSn;
    int32_t remoteReadersBelowFirstUnackedSn;
    int32_t noPositiveAckReaderCount;
    /* Positively acknowledging readers not heard from since their
     * assertion (no ACKNACK taken yet) and not given up on as inactive:
     * while any is, every DATA carries a HEARTBEAT. A reader that places its receive window at the first
     * HEARTBEAT it gets, and lost the one sent at its assertion (which may
     * reach it before it knows the writer), is placed by the datagram of
     * the first sample it receives, not by a later HEARTBEAT past samples
     * it lost. */
    int32_t readersAwaitingFirstAck;
    int32_t samplesSincePiggybackHeartbeat;
    int32_t samplesSinceVirtualHeartbeat;
    struct VRAKWeakReference writerWR; /* the record's own; cookie of its events */
    int32_t heartbeatCount;            /* count of the next HEARTBEAT */
    int32_t virtualHeartbeatEpoch;
    int32_t maxSamples; /* -1: unlimited */
    struct ORXNtpTime sampleMinSeparation;
    int32_t sendWindowSize;
    int32_t reportedSendWindowSize;
    int32_t minSendWindowSize;
    int32_t maxSendWindowSize;
    int32_t sendWindowDecreaseFactor; /* percent */
    int32_t sendWindowIncreaseFactor; /* percent */
    int64_t sendWindowStatisticsMark;
    int32_t sendWindowIsDynamic;
    struct ORXNtpTime sendWindowUpdatePeriod;
    int32_t sendWindowEventPosted;
    struct ORXNtpTime nextSendWindowChangeTime;
    int32_t sendMulticastPeriodicHeartbeats;
    int32_t multicastRepairThreshold;
    struct ORXEventJobDispatcherGroup *jobGroup;
    struct ORXEventJobDispatcherGroup *repairSampleJobGroup;
    struct ORXEventJobDispatcherGroup *repairFragmentJobGroup;
    int32_t pulledSampleCount;
    int32_t pushedSampleSendCount;
    int32_t largestSampleBytes; /* of the samples written since the last send-window update */
    int32_t dynamicSendWindowRatioThreshold;
    int32_t lowRatioUpdateCount;
    struct VRAKInlineList unicastPendingAckList; /* of remote-reader writerListNode */
    struct VRAKInlineList multicastReaderList;   /* of remote-reader writerListNode */
    struct VRAKInlineList readerRecordList;      /* of every remote-reader record's readerRecordNode */
    struct VRAKInlineList locatorRecordList;     /* of every writer-locator record's writerListNode, in key order */
    int32_t multicastLocatorCount;
    int32_t unicastOnlyLocatorCount;
    int32_t suppressAppAck;
    int32_t entryPortCount; /* at most COMMEND_SR_WRITER_SERVICE_ENTRY_PORT_MAX */
    struct VRAKWeakReference entryPorts[COMMEND_SR_WRITER_SERVICE_ENTRY_PORT_MAX]; /* the facade's handles */
    struct COMMENDSrWriterServiceWriterStatistics writerStatistics;                /* last */
};

/* ---- "srw remote reader" ------------------------------------------------- */

struct COMMENDSrWriterServiceRemoteReaderKey {
    uint32_t writerOid;
    struct MIGRtpsGuid readerGuid;
};

struct COMMENDSrWriterServiceRemoteReaderRO {
    unsigned char presentationInfo[COMMEND_SR_WRITER_SERVICE_PRESENTATION_INFO_SIZE];
    struct VRAKWeakReference writerWR;
    int32_t noPositiveAcks;
    int32_t legacyPeer;
    struct MIGRtpsGuid virtualGuid;
    int32_t virtualGuidKind;
    int32_t readerSetting;
    int32_t serviceKind;
};

struct COMMENDSrWriterServiceRemoteReaderRW {
    struct COMMENDSrWriterServiceMatchedSubscriptionStatistics *statistics; /* &matchedStatistics */
    struct MIGRtpsBitmap nackBitmap;
    struct VRAKInlineList nackFragList;
    struct VRAKSequenceNumber lowestUnackedSn;
    struct VRAKSequenceNumber lastAckBase;
    int32_t heartbeatsWithoutProgress;
    int32_t expectsVirtualHeartbeat;
    uint32_t readerStateFlags; /* COMMEND_SRW_READER_STATE_* */
    int32_t lastAckNackCount;
    int32_t acceptNextAckNackCount;
    /* The address the reader's first accepted ACKNACK came from: only it
     * may move the count far ahead (zero: none accepted yet). */
    struct MIGInterpreterCountSource ackNackSource;
    int32_t lastNackFragCount;
    int32_t acceptNextNackFragCount;
    unsigned char versionInfo[16];
    int32_t durabilityKind; /* 1 late joiner, 2 volatile */
    struct ORXNtpTime lastRepairHeartbeatTime;
    /* The heartbeat events' spacing of HEARTBEATs to this reader while it
     * leaves them unanswered: zero while it answers (the writer's period),
     * else doubled with each one it leaves unanswered, up to the writer's
     * maxHeartbeatBackoff. heartbeatAnswered: an ACKNACK or NACK_FRAG came
     * since the last of them (set at assertion). */
    struct ORXNtpTime heartbeatBackoff;
    int32_t heartbeatAnswered;
    struct ORXNtpTime timeOfLastVirtualHeartbeat;
    struct ORXNtpTime lastRepairTime;
    struct ORXNtpTime lastFragmentRepairTime;
    struct VRAKSequenceNumber lastServedNackSn;
    int32_t lateJoinerHeartbeatNeeded;
    int32_t lateJoinerCaughtUp;
    struct VRAKSequenceNumber lateJoinerTargetSn;
    struct VRAKSequenceNumber lateJoinerLastSecondarySn;
    struct VRAKSequenceNumber lastNackFragSn;
    uint64_t lastNackFragBase;
    struct ORXNtpTime lateJoinerDeadline;
    int32_t filterIndex; /* COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE: none */
    int32_t lowAckPending;
    int32_t awaitingFirstAck; /* counted in the writer's readersAwaitingFirstAck */
    uint32_t unicastEncapsulationIndex[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    int16_t unicastEncapsulation[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    uint32_t multicastEncapsulationIndex;
    int16_t multicastEncapsulation;
    struct VRAKInlineListNode writerListNode;   /* in at most one of the writer's two lists */
    struct VRAKInlineListNode readerRecordNode; /* in the writer's readerRecordList while the record is in the table */
    struct VRAKWeakReference recordWR;          /* the record's own, set before it joins readerRecordList */
    const struct COMMENDSrWriterServiceRemoteReaderKey *recordKey;
    const struct COMMENDSrWriterServiceRemoteReaderRO *recordRO;
    struct COMMENDSrWriterServiceRemoteReaderRW *recordRW;
    int32_t writerListFlag;
    struct VRAKSequenceNumber heartbeatPendingSn;
    int32_t heartbeatPending;
    int32_t virtualHeartbeatPending;
    struct VRAKWeakReference unicastLocatorWR[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    uint32_t unicastLocatorCount;
    uint32_t unicastMessageSizeMax;
    struct VRAKWeakReference unicastStatsLocatorWR[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    struct VRAKWeakReference unicastDestinationWR[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    struct VRAKWeakReference multicastLocatorWR;
    struct VRAKWeakReference multicastStatsLocatorWR;
    struct VRAKWeakReference multicastDestinationWR;
    uint32_t multicastMessageSizeMax;
    struct VRAKWeakReference groupWR;
    struct MIGGeneratorSecurityRemoteEndpoint securityHandles;
    int32_t groupRepairCount;
    struct COMMENDSrWriterServiceMatchedSubscriptionStatistics matchedStatistics; /* last */
};

/* What the presentation layer gives with each assertion of a remote reader
 * (read only during it). The locator lists hold ORXNetioLocatorInlineNode;
 * the multicast and channel lists may be null. */
struct COMMENDSrWriterServiceRemoteReaderProperty {
    const struct VRAKInlineList *unicastLocators;
    void *reserved1;                                /* not read */
    const struct VRAKInlineList *multicastLocators; /* more than one is refused */
    /* The locators of the writer channel serving the reader; chosen before
     * the reader's own. */
    const struct VRAKInlineList *channelLocators;
    int32_t filterIndex; /* COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE: no filter */
    unsigned char versionInfo[16];
    int32_t skipSameHostPruning;
    struct MIGGeneratorSecurityRemoteEndpoint securityHandles; /* copied into the record */
    int32_t serviceKind;
    int32_t reserved2;      /* not read */
    int32_t durabilityKind; /* 1 late joiner, 2 volatile */
    int32_t noPositiveAcks;
    int32_t legacyPeer;
    int32_t readerSetting;
    int32_t expectsVirtualHeartbeat;
};

/* ---- "srw group" (key: COMMENDWriterServiceGroupKey and its order) ------- */

struct COMMENDSrWriterServiceGroupRW {
    struct MIGRtpsBitmap groupNackBitmap;
    struct VRAKWeakReference firstRequestingReader;
    struct VRAKWeakReference *requestingReaders; /* from the writer's requestReadersPool, or null */
    int32_t requestingReaderCount;
    uint32_t groupFlags;
    struct ORXNtpTime lastGroupRepairTime;
    int32_t groupRepairSerial;
};

/* ---- "srw writer stats locator table" ------------------------------------ */

struct COMMENDSrWriterServiceStatsLocatorKey {
    uint32_t writerOid;
    struct VRAKWeakReference destinationWR;
};

struct COMMENDSrWriterServiceStatsLocatorRW {
    struct COMMENDWriterServiceMatchedDestinationStatistics statistics;
    int64_t refCount; /* reader destinations sharing the record */
};

/* ---- Repairs --------------------------------------------------------------- */

/* One waiting NACK_FRAG of a remote reader: the fragments asked for of one
 * sample (numbers counting from 0), a node of the reader's nackFragList
 * taken from the service's fragmentsToSendNodePool. */
struct COMMENDSrWriterServiceFragmentsToSendNode {
    struct VRAKInlineListNode node; /* first member */
    struct MIGRtpsBitmap fragments;
    struct VRAKSequenceNumber sn;
};

/* The cookie of a posted resend event. nackBitmap, when not null, is a
 * buffer of the writer's nackBitmapPool that the event gives back. */
struct COMMENDSrWriterServiceResendEventStorage {
    uint32_t writerOid;
    struct VRAKWeakReference remoteReaderWR;
    struct MIGRtpsBitmap *nackBitmap;
};

/* ---- Asynchronous publication ---------------------------------------------- */

/* The data of each of a writer's three job groups: its kind (0 new
 * samples, 1 repaired samples, 2 repaired fragments) and the writer. */
struct COMMENDSrWriterServiceJobGroupKey {
    int32_t kind;
    struct VRAKWeakReference writerWR;
};

/* A defined job's parameters: the sample, then for kind 0 whether a
 * piggyback HEARTBEAT and a HEARTBEAT_VIRTUAL follow it, for kind 2 the
 * first and last fragment to repair (numbers from 0). */
struct COMMENDSrWriterServiceJobParameters {
    struct VRAKSequenceNumber sn;
    int32_t first;
    int32_t second;
};

/* What one scheduled instance of a job keeps across agent runs. */
struct COMMENDSrWriterServiceJobInfo {
    struct VRAKWeakReference remoteReaderWR; /* empty: a new sample for the record's readers */
    uint32_t nextFragment;                   /* from 1; 0: the sample goes whole */
    uint32_t accumulatedTokens;              /* towards the next fragments */
    uint32_t fragmentSize;
};

/* The parameters a writer-locator record's agent is asserted with. */
struct COMMENDSrWriterServiceAgentParameters {
    struct COMMENDSrWriterService *service;
    struct VRAKWeakReference locatorWR;
};

/* ---- Orders and printers ------------------------------------------------- */

/* A weak reference is valid when it has a manager and a slot. */
static inline int32_t
COMMENDSrWriterService_isValidWeakReference(const struct VRAKWeakReference *reference) ORX_NOEXCEPT
{
    return reference->manager != NULL && reference->slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}
ORXDllExport void COMMENDSrWriterService_clearWeakReference(struct VRAKWeakReference *reference) ORX_NOEXCEPT;

/* Writer object id, then the reference (empty slot first, generation,
 * manager). */
ORXDllExport int32_t COMMENDSrWriterServiceStatsLocatorKey_compare(const void *left, const void *right) ORX_NOEXCEPT;
/* refCount first, then the statistics octet by octet. */
ORXDllExport int32_t COMMENDSrWriterServiceStatsLocatorRW_compare(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport void COMMENDSrWriterServiceStatsLocatorKey_print(const void *key, const char *name,
                                                              int32_t indent) ORX_NOEXCEPT;
ORXDllExport void COMMENDSrWriterServiceStatsLocatorRW_print(const void *area, const char *name,
                                                             int32_t indent) ORX_NOEXCEPT;
/* Five unsigned words in order. */
ORXDllExport int32_t COMMENDSrWriterServiceRemoteReaderKey_compare(const void *left, const void *right) ORX_NOEXCEPT;
/* The read-only areas octet by octet; the read-write areas up to their
 * statistics block. */
ORXDllExport int32_t COMMENDSrWriterServiceRemoteReaderRO_compare(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrWriterServiceRemoteReaderRW_compare(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport void COMMENDSrWriterServiceRemoteReaderRW_print(const void *area, const char *name,
                                                             int32_t indent) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrWriterServiceGroupRW_compare(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDSrWriterServiceWriterRW_compare(const void *left, const void *right) ORX_NOEXCEPT;

/* ---- The writer's two remote-reader lists -------------------------------- */

/* Unlinks the reader from whichever of the writer's lists holds it. */
ORXDllExport void
COMMENDSrWriterService_removeRemoteReaderFromWriterLists(struct COMMENDSrWriterServiceRemoteReaderRW *reader,
                                                         struct COMMENDSrWriterServiceWriterRW *writer) ORX_NOEXCEPT;

/* Unlinks the reader, then appends it to multicastReaderList when it has a
 * multicast writer-locator record, else to unicastPendingAckList unless its
 * lowestUnackedSn is above referenceSn while a is 0 and b is not 0 (then it
 * stays out of both). */
ORXDllExport void COMMENDSrWriterService_placeRemoteReaderInWriterLists(
    struct COMMENDSrWriterServiceRemoteReaderRW *reader, struct COMMENDSrWriterServiceWriterRW *writer,
    const struct VRAKSequenceNumber *referenceSn, int32_t a, int32_t b) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_srw_SrWriterServiceRecords_h */
