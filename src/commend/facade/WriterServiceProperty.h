/* The writer records the presentation layer fills for the writer services:
 *
 * - COMMENDSrWriterServiceWriterProperty: the property of the reliable
 *   writer, which the best-effort writer is given as well. It starts with
 *   what the local-writer read-only area takes at creation; of the rest the
 *   best-effort writer reads only writerDuration (as its liveliness
 *   period), transportPriority, outstandingAsynchronousSampleAllocation,
 *   batchMode, sessionMode, publicationPriority and securityInfo;
 * - COMMENDBeWriterServiceRemoteReaderProperty: what the best-effort writer
 *   is given for a matched remote reader.
 *
 * Plain records: their owner fills them, the services copy what they keep.
 * Durations are ORXNtpTime; seconds of 0xFFFFFFFF (or above) are infinite.
 */
#ifndef commend_facade_WriterServiceProperty_h
#define commend_facade_WriterServiceProperty_h

#include <stdint.h>
#include <string.h>

#include "mig/generator/Generator.h"
#include "netio/common/AliasList.h"
#include "netio/common/Locator.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/inlineList/InlineList.h"

/* Most entry-port locators a writer property names. */
#define COMMEND_WRITER_PROPERTY_ENTRY_PORT_LOCATOR_COUNT_MAX 16
/* entryPortLocatorCount of a setWriterProperty call that leaves the entry
 * ports alone. */
#define COMMEND_WRITER_PROPERTY_ENTRY_PORTS_UNCHANGED (-1)
/* suppressAppAck: leave the writer's setting as it is. */
#define COMMEND_WRITER_PROPERTY_SUPPRESS_APP_ACK_UNCHANGED 2
/* filterIndex of a remote reader property that keeps the reader's current one. */
#define COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_KEEP 0x7FFFFFFE
/* A remote reader with no filter index. */
#define COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE 0x7FFFFFFF

ORX_EXTERN_C_BEGIN

struct ORXEventJobDispatcherThread;
struct ORXEventJobDispatcherTokenBucket;
struct ORXEncapsulationInfo;
struct COMMENDTransportEncapsulationInfo;

/* The reliable writer's property, also given to the best-effort writer.
 * Defaults (no property at createWriter) are given per member. */
struct COMMENDSrWriterServiceWriterProperty {
    /* ---- What the local-writer read-only area takes at creation (the
     * writer services fill the facade's local-writer property from these). */
    /* Non-zero when the writer's type has a key. The reliable writer also
     * reads it as its filter restriction: per-reader writer-side filtering
     * then needs the sample's filter-evaluated flag. */
    int32_t filterRestriction;
    /* Transports the writer may use; handed with each of its entry ports. */
    struct ORXNetioAliasList aliasList;
    int32_t gapEnabled;           /* 0: the writer sends no GAP */
    int32_t fragmentationEnabled; /* 0: the writer never fragments */
    /* Any of these caps the fragmentation threshold at 65536 when the
     * smallest transport maximum is larger. */
    int32_t fragmentBelowTransportMtu; /* default 1 */
    int32_t useLargeDataFormat;
    int32_t multiChannelOrTopicQuery;
    /* Asynchronous publication: a set token bucket makes the writer publish
     * through the job dispatcher instead of sending within write. */
    struct ORXEventJobDispatcherTokenBucket *tokenBucket;
    struct ORXEventJobDispatcherThread *publicationThread; /* goes with the bucket */
    int32_t asyncSizeLimit;                                /* bytes; can lower the threshold */
    int32_t asyncPublishMode;
    int32_t limitFragmentToSizeLimit; /* the size limit applies only when set */
    /* Encapsulations the writer serializes in; the array stays the
     * caller's (the read-only area keeps a copy). */
    int32_t encapsulationInfoCount;
    const struct ORXEncapsulationInfo *encapsulationInfos;
    /* Per installed transport the encapsulations it carries (copied). */
    int32_t transportEncapsulationCount;
    const struct COMMENDTransportEncapsulationInfo *transportEncapsulations;
    int32_t fixedProtocolOverhead; /* per sample; 0: estimated */
    /* Non-zero: a remote reader reachable through shared memory is not also
     * sent to over its UDPv4 (UDPv6) locators of this host. */
    int32_t udpv4ShmemPreference;
    int32_t udpv6ShmemPreference;
    int32_t furtherValue;
    int32_t endianness; /* 1 little, 0 big, -1 the platform's (default) */

    /* ---- The writer's own settings. */
    /* Liveliness lease of the writer; the best-effort writer's period of
     * liveliness (infinite: none). Default infinite. */
    struct ORXNtpTime writerDuration;
    int32_t transportPriority; /* handed to every message begin; default 0 */
    /* The writer's own entry ports (reliable writers receive ACKNACKs). */
    struct ORXNetioLocator entryPortLocators[COMMEND_WRITER_PROPERTY_ENTRY_PORT_LOCATOR_COUNT_MAX];
    /* 0..16; COMMEND_WRITER_PROPERTY_ENTRY_PORTS_UNCHANGED for setWriterProperty. */
    int32_t entryPortLocatorCount;
    int32_t forceFilteredLiveliness;
    /* Jobs an asynchronous writer may have outstanding (its job group's
     * maximum job count). */
    int32_t outstandingAsynchronousSampleAllocation;
    int32_t batchMode;           /* samples go out as DATA_BATCH */
    int32_t writerIndex;         /* not read by the writer services */
    int32_t sessionMode;         /* DATA_SESSION and the long DATA_FRAG (batchMode clear) */
    int32_t publicationPriority; /* priority of the writer's asynchronous jobs */
    /* Protection switches and handles; copied into the writer's area, which
     * then lists its remote readers' handles in it. Its endpoint lists must
     * be empty here: a copy of a non-empty inline list would point back into
     * this record. */
    struct MIGGeneratorSecurityProperty securityInfo;
    int32_t pushOnWrite;                   /* default 1 */
    struct ORXNtpTime heartbeatPeriod;     /* default 30 s */
    struct ORXNtpTime fastHeartbeatPeriod; /* default 30 s */
    /* Default 30 s; never above the heartbeat period in force, and zero
     * (or below) means that period: a late joiner is never sent HEARTBEATs
     * back to back. */
    struct ORXNtpTime lateJoinerHeartbeatPeriod;
    struct ORXNtpTime virtualHeartbeatPeriod; /* default infinite */
    int32_t samplesPerVirtualHeartbeat;       /* default -1 */
    int32_t useFastHeartbeat;
    int32_t maxHeartbeatRetries; /* default 10 */
    /* The heartbeat events send a reader that leaves their HEARTBEATs
     * unanswered each next one after twice the spacing of the last (from
     * the period in force), never wider than this; an ACKNACK or NACK_FRAG
     * of the reader brings it back to the period. A reader that is dead,
     * or a forged one naming another host's address, then draws a
     * HEARTBEAT every few seconds instead of one every period. Zero: no
     * back-off. Default 4 s. */
    struct ORXNtpTime maxHeartbeatBackoff;
    int32_t maxBytesPerNackResponse;      /* default 5000 */
    int32_t samplesPerPiggybackHeartbeat; /* default 1 */
    struct ORXNtpTime nackSuppressionDuration;
    int32_t disablePositiveAcks;
    struct ORXNtpTime minSampleKeepDuration;    /* default 1 ms (fraction 0x418937) */
    struct ORXNtpTime maxSampleKeepDuration;    /* default 1 s */
    struct ORXNtpTime sampleSeparationDuration; /* default 100 us; not read by the services */
    int32_t adaptiveSampleKeepDuration;         /* default 1 */
    int32_t keepDurationDecreaseFactor;         /* percent, default 95 */
    int32_t keepDurationIncreaseFactor;         /* percent, default 150 */
    struct ORXNtpTime writerDuration2;          /* default 1 s */
    int32_t initialSamples;                     /* default 2 */
    int32_t maxSamples;                         /* default -1 (unlimited) */
    int32_t inactivateNonprogressingReaders;
    int32_t disableRepairPiggybackHeartbeat;
    int32_t disablePreemptiveHeartbeat;
    int32_t minSendWindowSize;                /* default 256; also the initial window */
    int32_t maxSendWindowSize;                /* default 256 */
    struct ORXNtpTime sendWindowUpdatePeriod; /* default 30 s */
    int32_t sendWindowIncreaseFactor;         /* percent, default 105 */
    int32_t sendWindowDecreaseFactor;         /* percent, default 50 */
    int32_t sendMulticastPeriodicHeartbeats;
    int32_t multicastRepairThreshold;        /* default 2 */
    int32_t dynamicSendWindowRatioThreshold; /* default 2 */
    int32_t maxInflightSampleCount;          /* default 8; not read by the services */
    int32_t reservedSetting;                 /* not read by the services */
    int32_t pushPullResizeRule;              /* 1 by NACKs, 0 by the push/pull ratio */
    int32_t suppressAppAck;                  /* 0, 1, or 2 (unchanged); default 2 */
    int32_t initialHeartbeatEpoch;
    int32_t groupResetEnabled;
    int32_t skipGapSearchAfterRepair;
    int32_t disableRepairOptimizationWithWriterDepth;
};

/* A matched remote reader as the best-effort writer is told of it. The
 * locator lists hold ORXNetioLocatorInlineNode (their size is the count). */
struct COMMENDBeWriterServiceRemoteReaderProperty {
    struct VRAKInlineList unicastLocators;
    struct VRAKInlineList multicastLocators;
    struct VRAKInlineList preferredLocators; /* when not empty, chosen before the others */
    /* Index in the filter status of written samples;
     * COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_KEEP keeps the current one,
     * COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE means none. */
    int32_t filterIndex;
    uint32_t filterSignature[4]; /* as it goes on the wire */
    int32_t shmemPreferenceDisabled;
    struct MIGGeneratorSecurityRemoteEndpoint remoteSecurity;
    struct ORXNtpTime minimumSeparation; /* time-based filter; zero: none */
};

/* The defaults a createWriter without a property uses: the values noted at
 * each member, every other member zero, entry-port locators invalid. */
static inline void
COMMENDSrWriterServiceWriterProperty_setDefault(struct COMMENDSrWriterServiceWriterProperty *p) ORX_NOEXCEPT
{
    memset(p, 0, sizeof(*p));
    p->fragmentBelowTransportMtu = 1;
    p->endianness = -1;
    ORXNtpTime_setInfinite(&p->writerDuration);
    for (int32_t i = 0; i < COMMEND_WRITER_PROPERTY_ENTRY_PORT_LOCATOR_COUNT_MAX; ++i) {
        p->entryPortLocators[i].kind = ORX_NETIO_LOCATOR_KIND_INVALID;
    }
    MIGGeneratorSecurityProperty_initialize(&p->securityInfo);
    p->pushOnWrite = 1;
    p->heartbeatPeriod.sec = 30;
    p->fastHeartbeatPeriod.sec = 30;
    p->lateJoinerHeartbeatPeriod.sec = 30;
    ORXNtpTime_setInfinite(&p->virtualHeartbeatPeriod);
    p->samplesPerVirtualHeartbeat = -1;
    p->maxHeartbeatRetries = 10;
    p->maxHeartbeatBackoff.sec = 4;
    p->maxBytesPerNackResponse = 5000;
    p->samplesPerPiggybackHeartbeat = 1;
    p->minSampleKeepDuration.frac = UINT32_C(0x418937);
    p->maxSampleKeepDuration.sec = 1;
    p->sampleSeparationDuration.frac = UINT32_C(0x68DB9); /* 100 us */
    p->adaptiveSampleKeepDuration = 1;
    p->keepDurationDecreaseFactor = 95;
    p->keepDurationIncreaseFactor = 150;
    p->writerDuration2.sec = 1;
    p->initialSamples = 2;
    p->maxSamples = -1;
    p->minSendWindowSize = 256;
    p->maxSendWindowSize = 256;
    p->sendWindowUpdatePeriod.sec = 30;
    p->sendWindowIncreaseFactor = 105;
    p->sendWindowDecreaseFactor = 50;
    p->multicastRepairThreshold = 2;
    p->dynamicSendWindowRatioThreshold = 2;
    p->maxInflightSampleCount = 8;
    p->suppressAppAck = COMMEND_WRITER_PROPERTY_SUPPRESS_APP_ACK_UNCHANGED;
}

ORX_EXTERN_C_END

#endif /* commend_facade_WriterServiceProperty_h */
