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
#include "pres/common/EndpointParameter.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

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

/* Entries of the protocol header block. */
#define PRES_PS_PROTOCOL_HEADER_ENTRY_COUNT 8
/* Words of the writer property's block that the record copies do not
 * take, and the one of them that defaults to 1. */
#define PRES_PS_WRITER_UNCOPIED_WORDS 16
#define PRES_PS_WRITER_UNCOPIED_WORD_ONE 12
/* Encapsulation ids one transport-encapsulation entry lists. */
#define PRES_PS_TRANSPORT_ENCAPSULATION_ID_MAX 20
/* Kind-mask bits of an endpoint. */
#define PRES_PS_ENDPOINT_KIND_STATEFUL 0x1u
#define PRES_PS_ENDPOINT_KIND_ANONYMOUS 0x2u
/* cdrPaddingKind of the default type support. */
#define PRES_PS_CDR_PADDING_AUTO 2

ORX_EXTERN_C_BEGIN

struct PRESFlowController;
struct PRESPsService;
struct VRAKWorker;

/* Handed unchanged to the protocol writer's or reader's property at
 * enabling: a value, eight 16-byte entries and one flag byte (133 bytes of
 * content; compared as the whole zero-filled record). */
struct PRESPsProtocolHeaderBlock {
    int32_t value;
    uint8_t entries[PRES_PS_PROTOCOL_HEADER_ENTRY_COUNT][16];
    uint8_t flag;
};

/* The endpoint's security attributes as the API library gives them (40
 * bytes): two masks whose top bit marks them valid, counters, and the
 * plug-in's handle. All zero: none set. */
struct PRESPsEndpointSecurityAttributes {
    uint32_t endpointMask;
    uint32_t pluginEndpointMask;
    int32_t counters[6];
    void *pluginHandle;
};

/* Sample and instance counts of a local endpoint's queue, in property
 * order. */
struct PRESPsResourceLimits {
    int32_t initialSamples;
    int32_t maxSamples; /* the receive queue size of a reader, the send queue size of a writer */
    int32_t sampleIncrement;
    int32_t initialInstances;
    int32_t maxInstances;
    int32_t instanceIncrement;
    int32_t maxSamplesPerInstance;
    int32_t instanceHashBuckets;
};

struct PRESPsWriterDataLifecycle {
    int32_t autodisposeUnregisteredInstances;
    struct ORXNtpTime autopurgeUnregisteredInstancesDelay;
    struct ORXNtpTime autopurgeDisposedInstancesDelay;
};

/* The encapsulations a writer uses over one transport class. */
struct PRESTransportEncapsulationProperty {
    int32_t transportClassId;
    int32_t encapsulationCount;
    uint16_t encapsulations[PRES_PS_TRANSPORT_ENCAPSULATION_ID_MAX];
};

/* maximum: elements the array holds; length: elements in use. In a
 * property the array is the caller's; in a writer record it is a heap
 * array the record owns (PRESPsTransportEncapsulationSequence_copy). */
struct PRESPsTransportEncapsulationSequence {
    int32_t maximum;
    int32_t length;
    struct PRESTransportEncapsulationProperty *elements;
};

/* The protocol settings of a writer (w1 to w35 in the order the property
 * holds them). A reliable stateful writer hands them to its protocol
 * writer; an anonymous writer reads w1 as the object id of the one remote
 * reader it asserts (PRES_PS_STATELESS_READER_OBJECT_ID: none), w3, w4 and
 * w11 as its periods and hands w6 to w10 to the anonymous writer service
 * as they stand. */
struct PRESPsWriterProtocolSettings {
    int32_t lowWatermark;                        /* w1; anonymous: remote reader object id */
    int32_t highWatermark;                       /* w2 */
    struct ORXNtpTime heartbeatPeriod;           /* w3 */
    struct ORXNtpTime heartbeatPeriodOverride;   /* w4; unset: w3 is used */
    struct ORXNtpTime fastHeartbeatPeriod;       /* w5 */
    struct ORXNtpTime virtualHeartbeatPeriod;    /* w6 */
    int32_t samplesPerVirtualHeartbeat;          /* w7; -1: automatic */
    int32_t maxHeartbeatRetries;                 /* w8 */
    struct ORXNtpTime minNackResponseDelay;      /* w9 */
    struct ORXNtpTime maxNackResponseDelay;      /* w10 */
    struct ORXNtpTime nackSuppressionDuration;   /* w11 */
    int32_t heartbeatsPerMaxSamples;             /* w12 */
    int32_t maxBytesPerNackResponse;             /* w13 */
    int32_t samplesPerPiggybackHeartbeat;        /* w14 */
    int32_t inactivateNonprogressingReaders;     /* w15 */
    struct ORXNtpTime lateJoinerHeartbeatPeriod; /* w16 */
    struct ORXNtpTime repairDelay;               /* w17 */
    int32_t pushOnWrite;                         /* w18 */
    struct ORXNtpTime minSampleKeepDuration;     /* w19 */
    struct ORXNtpTime maxSampleKeepDuration;     /* w20 */
    struct ORXNtpTime sampleSeparationDuration;  /* w21 */
    int32_t adaptiveSampleKeepDuration;          /* w22 */
    int32_t disableRepairPiggybackHeartbeat;     /* w23 */
    int32_t keepDurationIncreaseFactor;          /* w24, percent */
    int32_t keepDurationDecreaseFactor;          /* w25, percent */
    struct ORXNtpTime inactiveReaderTimeout;     /* w26 */
    int32_t minSendWindowSize;                   /* w27; -1: automatic */
    int32_t maxSendWindowSize;                   /* w28; -1: no maximum */
    struct ORXNtpTime sendWindowUpdatePeriod;    /* w29 */
    int32_t sendWindowIncreaseFactor;            /* w30, percent */
    int32_t sendWindowDecreaseFactor;            /* w31, percent */
    int32_t multicastRepairThreshold;            /* w32 */
    int32_t disablePreemptiveHeartbeat;          /* w33 */
    int32_t sendMulticastPeriodicHeartbeats;     /* w34; fixed once a reliable writer is enabled */
    int32_t disableInlineKeyHash;                /* w35 */
};

/* The protocol settings of a reader (r1 to r8, r10 to r13; no r9), then
 * r14, the setting of an anonymous reader. r1 is carried in the property
 * only: the record copies never take it. */
struct PRESPsReaderProtocolSettings {
    struct ORXNtpTime remoteWriterLeaseDuration;     /* r1 */
    struct ORXNtpTime minHeartbeatResponseDelay;     /* r2 */
    struct ORXNtpTime maxHeartbeatResponseDelay;     /* r3 */
    int32_t receiveWindowSize;                       /* r4 */
    struct ORXNtpTime remoteWriterInactivityPeriod;  /* r5 */
    int32_t samplesPerAppAck;                        /* r6 */
    struct ORXNtpTime heartbeatSuppressionDuration;  /* r7 */
    int32_t maxBytesPerNack;                         /* r8 */
    struct ORXNtpTime nackPeriod;                    /* r10 */
    struct ORXNtpTime appAckPeriod;                  /* r11 */
    struct ORXNtpTime minAppAckResponseKeepDuration; /* r12 */
    int32_t roundTripTimeSamples;                    /* r13 */
    int32_t anonymousSetting;                        /* r14; anonymous readers */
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
    int32_t writerLoanedSampleAllocationInitial;   /* -2: automatic */
    int32_t writerLoanedSampleAllocationMax;       /* -2: automatic */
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
/* Positions in the leading values that the API library sets: the remote
 * writers a reader's queue starts with room for, the loaned sample infos it
 * starts with, the outstanding reads (loans) it starts with room for, the
 * remote virtual writers it starts with room for, and the most samples one
 * read or take hands out. The initial counts are where the pools start;
 * each grows on demand up to its maximum. */
#define PRES_PS_READER_RESOURCE_LIMITS_INITIAL_REMOTE_WRITERS 1
#define PRES_PS_READER_RESOURCE_LIMITS_INITIAL_INFOS 4
#define PRES_PS_READER_RESOURCE_LIMITS_INITIAL_OUTSTANDING_READS 7
#define PRES_PS_READER_RESOURCE_LIMITS_INITIAL_REMOTE_VIRTUAL_WRITERS 10
#define PRES_PS_READER_RESOURCE_LIMITS_MAX_SAMPLES_PER_READ 13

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

/* A local writer as the API library describes it to the service. */
struct PRESPsWriterProperty {
    struct PRESPsProtocolHeaderBlock protocolHeaderBlock;
    struct PRESPsEndpointSecurityAttributes endpointSecurityAttributes;
    int32_t useAliasAsPrimaryName;
    struct PRESPsPublicationParameter parameter;
    uint16_t endpointKindMask; /* PRES_PS_ENDPOINT_KIND_* */
    struct PRESHistoryQosPolicy historyQosPolicy;
    struct PRESPsResourceLimits resourceLimitsQosPolicy;
    struct PRESPsWriterResourceLimits writerResourceLimits;
    struct PRESPsWriterDataLifecycle writerDataLifecycle;
    /* Carried between the property, the record and the protocol writer. */
    int32_t writerSettingA;
    int32_t writerSettingB;
    int32_t writerSettingC; /* kept in the record; -1 by default */
    struct PRESTypeSupportQosPolicy typeSupportQosPolicy;
    struct PRESFlowController *flowController; /* null: synchronous publication */
    struct PRESBatchQosPolicy batchQosPolicy;
    int32_t uncopiedSettings[PRES_PS_WRITER_UNCOPIED_WORDS];
    int32_t writerFlags[4]; /* the third forces sample signatures */
    struct PRESPsTransportEncapsulationSequence transportEncapsulation;
    struct PRESAvailabilityQosPolicy availabilityQosPolicy;
    int64_t writerSettingE;
    /* The per-channel value a protocol writer takes when a multi-channel
     * entry gives none. */
    int32_t writerSettingD;
    struct PRESTopicQueryDispatchQosPolicy topicQueryDispatchQosPolicy;
    struct PRESPsWriterProtocolSettings writerProtocol;
    /* ---- Self-assertion (PsLocalSelfAssertion.h) ---- */
    /* Non-zero: enabling also asserts the writer as a remote writer of its
     * own service, so the readers of its own participant match it through
     * the remote path. Kept by the record; fixed once created. */
    int32_t assertAsRemoteEndpoint;
    /* ---- end ---- */
};

/* A local reader as the API library describes it to the service. */
struct PRESPsReaderProperty {
    struct PRESPsProtocolHeaderBlock protocolHeaderBlock;
    struct PRESPsEndpointSecurityAttributes endpointSecurityAttributes;
    int32_t useAliasAsPrimaryName;
    struct PRESPsSubscriptionParameter parameter;
    uint16_t endpointKindMask;
    struct PRESHistoryQosPolicy historyQosPolicy;
    struct PRESPsResourceLimits resourceLimitsQosPolicy;
    struct PRESPsReaderResourceLimits readerResourceLimits;
    /* Changeable after enabling: the queue or collator takes them. */
    struct PRESPsReaderQueueReaderDataLifecycle readerDataLifecycle;
    /* Non-zero: the reader's data-on-readers notifications go to neither
     * its group's nor the service's listener. */
    int32_t readerSettingA;
    int32_t readerSettingB;
    struct PRESTypeSupportQosPolicy typeSupportQosPolicy;
    int32_t readerSettingC;
    int32_t readerSettingD;
    int32_t readerSettingE;
    int32_t lifespanUseSourceTimestamp;
    struct PRESAvailabilityQosPolicy availabilityQosPolicy;
    struct PRESPsReaderProtocolSettings readerProtocol;
    /* Non-zero: received samples keep their sample signature (and their
     * hash is computed) whatever the reader properties say; zero: the
     * properties "dds.data_reader.deserialize_sample_signature" and
     * "dds.data_reader.compute_sample_hash" decide. Fixed once created. */
    int32_t deserializeSampleSignature;
    /* What a keyed reader does with an instance already in the other
     * not-alive state; both 0 by default, fixed once created.
     * propagateDisposeOfUnregisteredInstances: a dispose of an instance
     * without writers (or a recovered disposed state) makes it disposed;
     * zero: the instance stays without writers.
     * propagateUnregisterOfDisposedInstances: a disposed instance whose last
     * writer goes away reads as without writers; zero: it stays disposed.
     * An unkeyed reader has no instances and ignores both. */
    int32_t propagateDisposeOfUnregisteredInstances;
    int32_t propagateUnregisterOfDisposedInstances;
    /* Non-zero: a keyed reader purges an instance that is disposed or has
     * no writers once the last of its samples was taken and given back,
     * as readerDataLifecycle's instance delays allow (zero delay); zero,
     * the default: such an instance stays, so that its state still holds
     * for the samples that come later. Fixed once created. */
    int32_t purgeTakenInstances;
    /* ---- Self-assertion (PsLocalSelfAssertion.h) ---- */
    int32_t assertAsRemoteEndpoint; /* as the writer's */
    /* ---- end ---- */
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
/* The reliable protocol's production timing (commend/facade/ReliabilityDefaults.h)
 * in place of the settings' own zeros: heartbeat periods, piggyback
 * heartbeats, NACK response delays and suppression, and the heartbeats
 * without progress before a reader is made inactive (writer); HEARTBEAT
 * response delays, suppression and the NACK period (reader). The other
 * members are left as they are. */
ORXDllExport void
PRESPsWriterProtocolSettings_useReliabilityDefaults(struct PRESPsWriterProtocolSettings *settings) ORX_NOEXCEPT;
ORXDllExport void
PRESPsReaderProtocolSettings_useReliabilityDefaults(struct PRESPsReaderProtocolSettings *settings) ORX_NOEXCEPT;
ORXDllExport void PRESPsReaderResourceLimits_initialize(struct PRESPsReaderResourceLimits *limits) ORX_NOEXCEPT;

/* Overwrite the whole property (padding included) with its default image;
 * no allocation, no failure. Members the defaults do not name are zero or
 * null. Returns the property. */
ORXDllExport struct PRESPsWriterProperty *
PRESPsSrWriterProperty_initialize(struct PRESPsWriterProperty *property) ORX_NOEXCEPT;
ORXDllExport struct PRESPsReaderProperty *
PRESPsSrReaderProperty_initialize(struct PRESPsReaderProperty *property) ORX_NOEXCEPT;

/* Copies src's elements into dst, a record's sequence whose array dst
 * owns (heap, "struct PRESTransportEncapsulationProperty"). When src holds
 * more elements than dst's array, the array is replaced by one of src's
 * length; dst.maximum then records the elements actually allocated (not
 * src's maximum, which may be larger than the array). A negative or
 * inconsistent src length (above src's maximum, or elements missing) and
 * an allocation failure give 0 (logged) with dst unchanged. */
ORXDllExport int32_t PRESPsTransportEncapsulationSequence_copy(struct PRESPsTransportEncapsulationSequence *dst,
                                                               const struct PRESPsTransportEncapsulationSequence *src)
    ORX_NOEXCEPT;
/* 0 when both hold the same elements; lengths first, then the bytes. */
ORXDllExport int32_t
PRESPsTransportEncapsulationSequence_compare(const struct PRESPsTransportEncapsulationSequence *left,
                                             const struct PRESPsTransportEncapsulationSequence *right) ORX_NOEXCEPT;
/* Frees a record's array; the sequence becomes empty. */
ORXDllExport void
PRESPsTransportEncapsulationSequence_finalize(struct PRESPsTransportEncapsulationSequence *sequence) ORX_NOEXCEPT;

/* The virtual GUID of a new local endpoint. With persistent storage
 * enabled and its file present, the GUID stored there (read through the
 * ODBC library libraryName, null: the SQLite driver; storageKind
 * PRES_PERSISTENT_STORAGE_KIND_*); a failure to read it gives 0 (logged)
 * with *out unchanged. Otherwise propertyGuid when any of its words is not
 * zero, else ownGuid. */
ORXDllExport int32_t PRESPsService_getEndpointVirtualGuid(struct MIGRtpsGuid *out,
                                                          const struct PRESDurabilityQosPolicy *durability,
                                                          const struct MIGRtpsGuid *propertyGuid,
                                                          const struct MIGRtpsGuid *ownGuid, int32_t storageKind,
                                                          const char *libraryName,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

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
static_assert(sizeof(struct PRESPsEndpointSecurityAttributes) == 40, "40 bytes");
static_assert(sizeof(struct PRESPsWriterDataLifecycle) == 40, "40 bytes");
static_assert(sizeof(struct PRESTransportEncapsulationProperty) == 48, "48 bytes");
static_assert(sizeof(struct PRESPsResourceLimits) == 32, "32 bytes");
static_assert(sizeof(struct PRESBatchQosPolicy) == 56, "56 bytes");
static_assert(sizeof(struct PRESTopicQueryDispatchQosPolicy) == 32, "32 bytes");
static_assert(sizeof(struct PRESPsReaderQueueReaderDataLifecycle) == 64, "four times");
static_assert(sizeof(struct PRESPsReaderResourceLimits) == 208, "208 bytes");
#endif

#endif /* pres_psService_PsEndpointProperty_h */
