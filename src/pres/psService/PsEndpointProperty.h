/* The parts of a local writer's and reader's endpoint property that the
 * service owns beside the discovery parameter: the protocol settings of the
 * writer and reader (handed to the protocol writer and reader at enabling),
 * the writer and reader resource limits, with their default images and the
 * compares the property-change path uses; the time sentinels every
 * property time may hold; the liveliness assert period; and two small
 * service operations (the session identifier of a protocol writer and the
 * resend locator list count).
 *
 * Times. A property time is an ORXNtpTime. Two sentinels exist beside
 * finite values: infinite (seconds and fraction all ones in their 32 bits,
 * PRES_PS_TIME_INFINITE_SEC / _FRAC) and unset or automatic (seconds -1,
 * PRES_PS_TIME_UNSET_SEC, whatever the fraction). PRESPsTime_classify is
 * the one place that tells them apart.
 *
 * Records are plain values: the initializers overwrite the whole record
 * (padding included, so byte-wise compares of two defaults hold), never
 * allocate and cannot fail. Any thread; callers hold the record's area.
 */
#ifndef pres_psService_PsEndpointProperty_h
#define pres_psService_PsEndpointProperty_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

#define PRES_PS_TIME_INFINITE_SEC INT64_C(0xFFFFFFFF)
#define PRES_PS_TIME_INFINITE_FRAC UINT32_C(0xFFFFFFFF)
#define PRES_PS_TIME_UNSET_SEC INT64_C(-1)

/* PRESPsTime_classify results. */
#define PRES_PS_TIME_FINITE 0
#define PRES_PS_TIME_INFINITE 1
#define PRES_PS_TIME_UNSET 2

/* The object id of the builtin stateless reader whose simulated loss the
 * participant's property sets; also the "no remote reader" value of an
 * anonymous writer's remote reader object id. */
#define PRES_PS_STATELESS_READER_OBJECT_ID 0x000201C4u

ORX_EXTERN_C_BEGIN

struct PRESPsService;

/* The protocol settings of a writer (w1 to w35 in the order the property
 * holds them). A reliable stateful writer hands them to its protocol
 * writer; an anonymous writer reads w1 as the object id of the one remote
 * reader it asserts (PRES_PS_STATELESS_READER_OBJECT_ID: none), w3, w4 and
 * w11 as its periods and hands w6 to w10 to the anonymous writer service
 * as they stand. */
struct PRESPsWriterProtocolSettings {
    int32_t lowWatermark;                       /* w1; anonymous: remote reader object id */
    int32_t highWatermark;                      /* w2 */
    struct ORXNtpTime heartbeatPeriod;          /* w3 */
    struct ORXNtpTime heartbeatPeriodOverride;  /* w4; unset: w3 is used */
    struct ORXNtpTime fastHeartbeatPeriod;      /* w5 */
    struct ORXNtpTime virtualHeartbeatPeriod;   /* w6 */
    int32_t samplesPerVirtualHeartbeat;         /* w7; -1: automatic */
    int32_t maxHeartbeatRetries;                /* w8 */
    struct ORXNtpTime minNackResponseDelay;     /* w9 */
    struct ORXNtpTime maxNackResponseDelay;     /* w10 */
    struct ORXNtpTime nackSuppressionDuration;  /* w11 */
    int32_t heartbeatsPerMaxSamples;            /* w12 */
    int32_t maxBytesPerNackResponse;            /* w13 */
    int32_t samplesPerPiggybackHeartbeat;       /* w14 */
    int32_t inactivateNonprogressingReaders;    /* w15 */
    struct ORXNtpTime lateJoinerHeartbeatPeriod; /* w16 */
    struct ORXNtpTime repairDelay;              /* w17 */
    int32_t pushOnWrite;                        /* w18 */
    struct ORXNtpTime minSampleKeepDuration;    /* w19 */
    struct ORXNtpTime maxSampleKeepDuration;    /* w20 */
    struct ORXNtpTime sampleSeparationDuration; /* w21 */
    int32_t adaptiveSampleKeepDuration;         /* w22 */
    int32_t disableRepairPiggybackHeartbeat;    /* w23 */
    int32_t keepDurationIncreaseFactor;         /* w24, percent */
    int32_t keepDurationDecreaseFactor;         /* w25, percent */
    struct ORXNtpTime inactiveReaderTimeout;    /* w26 */
    int32_t minSendWindowSize;                  /* w27; -1: automatic */
    int32_t maxSendWindowSize;                  /* w28; -1: no maximum */
    struct ORXNtpTime sendWindowUpdatePeriod;   /* w29 */
    int32_t sendWindowIncreaseFactor;           /* w30, percent */
    int32_t sendWindowDecreaseFactor;           /* w31, percent */
    int32_t multicastRepairThreshold;           /* w32 */
    int32_t disablePreemptiveHeartbeat;         /* w33 */
    int32_t sendMulticastPeriodicHeartbeats;    /* w34; fixed once a reliable writer is enabled */
    int32_t disableInlineKeyHash;               /* w35 */
};

/* The protocol settings of a reader (r1 to r8, r10 to r13; no r9), then
 * r14, the setting of an anonymous reader. r1 is carried in the property
 * only: the record copies never take it. */
struct PRESPsReaderProtocolSettings {
    struct ORXNtpTime remoteWriterLeaseDuration;    /* r1 */
    struct ORXNtpTime minHeartbeatResponseDelay;    /* r2 */
    struct ORXNtpTime maxHeartbeatResponseDelay;    /* r3 */
    int32_t receiveWindowSize;                      /* r4 */
    struct ORXNtpTime remoteWriterInactivityPeriod; /* r5 */
    int32_t samplesPerAppAck;                       /* r6 */
    struct ORXNtpTime heartbeatSuppressionDuration; /* r7 */
    int32_t maxBytesPerNack;                        /* r8 */
    struct ORXNtpTime nackPeriod;                   /* r10 */
    struct ORXNtpTime appAckPeriod;                 /* r11 */
    struct ORXNtpTime minAppAckResponseKeepDuration; /* r12 */
    int32_t roundTripTimeSamples;                   /* r13 */
    int32_t anonymousSetting;                       /* r14; anonymous readers */
};

/* The 23 resource limits of a writer (92 bytes), in property order. */
struct PRESPsWriterResourceLimits {
    int32_t initialConcurrentBlockingThreads;
    int32_t maxConcurrentBlockingThreads;
    int32_t maxRemoteReaderFilters; /* -1: unlimited */
    int32_t initialBatches;
    int32_t maxBatches; /* the send queue size of a batching writer; -1: unlimited */
    int32_t cookieMaxLength;
    int32_t instanceReplacement;
    int32_t replaceEmptyInstances;
    int32_t autopurgeUnregisteredInstances;
    int32_t autopurgeDisposedInstances;
    int32_t autopurgeUnregisteredInstancesDelay;
    int32_t initialActiveTopicQueries;
    int32_t maxActiveTopicQueries;
    int32_t activeTopicQueryIncrement;
    int32_t initialVirtualWriters;
    int32_t maxVirtualWriters;
    int32_t initialRemoteVirtualWriters;
    int32_t maxRemoteVirtualWriters;
    int32_t maxRemoteVirtualWritersPerInstance;
    int32_t writerLoanedSampleAllocationInitial; /* -2: automatic */
    int32_t writerLoanedSampleAllocationMax;     /* -2: automatic */
    int32_t writerLoanedSampleAllocationIncrement; /* -2: automatic */
    int32_t initializeWriterLoanedSample;
};

struct PRESPsReaderFragmentationResourceLimits {
    int32_t initialFragmentedSamples;
    int32_t maxFragmentedSamples;
    int32_t maxFragmentedSamplesPerRemoteWriter;
    int32_t maxFragmentsPerSample; /* -1: unlimited */
    int32_t initialFragmentedSampleBuffers;
    int32_t maxFragmentedSampleBuffers;
    int32_t dynamicallyAllocateFragmentedSamples;
};

#define PRES_PS_READER_RESOURCE_LIMITS_LEADING_COUNT 14
#define PRES_PS_READER_RESOURCE_LIMITS_FURTHER_COUNT 22

/* The reader resource limits (208 bytes): 14 leading values, the
 * fragmentation limits, 22 further values and two times. The values are
 * ordered and compared as arrays: only their positions carry meaning to
 * the service, the reader queue and collator give them their roles. */
struct PRESPsReaderResourceLimits {
    int32_t leading[PRES_PS_READER_RESOURCE_LIMITS_LEADING_COUNT];
    struct PRESPsReaderFragmentationResourceLimits fragmentation;
    int32_t further[PRES_PS_READER_RESOURCE_LIMITS_FURTHER_COUNT];
    struct ORXNtpTime firstTime;  /* default unset: seconds -1, fraction 0 */
    struct ORXNtpTime secondTime; /* default infinite */
};

/* PRES_PS_TIME_INFINITE when seconds and fraction are the infinite
 * sentinel, PRES_PS_TIME_UNSET when seconds are -1, else
 * PRES_PS_TIME_FINITE. */
ORXDllExport int32_t PRESPsTime_classify(const struct ORXNtpTime *time) ORX_NOEXCEPT;
ORXDllExport void PRESPsTime_setInfinite(struct ORXNtpTime *time) ORX_NOEXCEPT;

/* The period at which a writer asserts its liveliness: lease duration
 * divided by assertionsPerLeaseDuration at a resolution of 2^-16 s (the
 * fraction keeps its upper 16 bits). A lease of infinite seconds gives the
 * infinite period. An assertion count below 1 is taken as 1 rather than
 * dividing by zero. */
ORXDllExport void PRESPsService_computeLivelinessAssertPeriod(struct ORXNtpTime *period,
                                                              const struct ORXNtpTime *leaseDuration,
                                                              int32_t assertionsPerLeaseDuration) ORX_NOEXCEPT;

ORXDllExport void PRESPsWriterProtocolSettings_initialize(struct PRESPsWriterProtocolSettings *settings) ORX_NOEXCEPT;
/* Every member its default; r14 0. */
ORXDllExport void PRESPsReaderProtocolSettings_initialize(struct PRESPsReaderProtocolSettings *settings) ORX_NOEXCEPT;
ORXDllExport void PRESPsWriterResourceLimits_initialize(struct PRESPsWriterResourceLimits *limits) ORX_NOEXCEPT;
ORXDllExport void PRESPsReaderResourceLimits_initialize(struct PRESPsReaderResourceLimits *limits) ORX_NOEXCEPT;

/* Member by member in layout order, signed; the first difference decides:
 * 1 when left is greater, -1 when smaller, 0 when equal. Times compare
 * their signed seconds, then their unsigned fraction. */
ORXDllExport int32_t PRESPsReaderFragmentationResourceLimits_compare(
    const struct PRESPsReaderFragmentationResourceLimits *left,
    const struct PRESPsReaderFragmentationResourceLimits *right) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderResourceLimits_compare(const struct PRESPsReaderResourceLimits *left,
                                                       const struct PRESPsReaderResourceLimits *right) ORX_NOEXCEPT;

/* The identifier of session sessionIndex's protocol writer: value + 256 x
 * sessionIndex, in unsigned 32-bit arithmetic (wraps, never overflows). */
ORXDllExport uint32_t PRESPsService_combineSessionIndex(uint32_t value, uint32_t sessionIndex) ORX_NOEXCEPT;

/* The number of locators in the service's multicast resend list when
 * selector is non-zero, in its unicast resend list when it is 0. */
ORXDllExport int32_t PRESPsService_getResendEventLocatorListCount(const struct PRESPsService *service,
                                                                  int32_t selector) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct PRESPsWriterResourceLimits) == 92, "92 bytes");
static_assert(sizeof(struct PRESPsReaderResourceLimits) == 208, "208 bytes");
#endif

#endif /* pres_psService_PsEndpointProperty_h */
