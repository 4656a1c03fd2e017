/* The records that the writer-history driver and every writer-history
 * plug-in share: the history property, the owner's callbacks (listener) and
 * the statistics; the encapsulation descriptor (ORXEncapsulationInfo) comes
 * from commend/common, below the protocol services that send in it.
 *
 * The driver builds the property and the listener inside its own record and
 * hands them to createHistory; a history copies both whole, so the driver's
 * records need not outlive the call. Arrays the property points at
 * (encapsulations, sizes, non-cacheable session ids) are read during
 * createHistory only and copied where the history keeps them.
 */
#ifndef writer_history_common_WriterHistoryTypes_h
#define writer_history_common_WriterHistoryTypes_h

#include <stdint.h>

#include "commend/common/EncapsulationInfo.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

/* historyKind */
#define ZEPH_WRITER_HISTORY_KEEP_LAST 0
#define ZEPH_WRITER_HISTORY_KEEP_ALL 1

ORX_EXTERN_C_BEGIN

struct MIGRtpsGuid;
struct VRAKWorker;
struct MIGRtpsKeyHash;
struct ZEPH_WriterHistory_Listener;
struct ZEPH_WriterHistory_Sample;

/* A maximum serialized size with the alignment its buffers need. */
struct ZEPH_WriterHistory_SizeAlignment {
    int32_t size;
    int32_t alignment;
};

/* Growth of a pool of records: initial count, maximum (-1 unlimited) and
 * increment (-1 the pool's default). */
struct ZEPH_WriterHistory_ResourceGrowth {
    int32_t initial;
    int32_t maximal;
    int32_t increment;
};

/* The history's settings, built by the driver from the writer's QoS and
 * properties; fields are 32-bit signed unless said otherwise, durations are
 * ORXNtpTime (seconds of 0xFFFFFFFF or more: infinite). */
struct ZEPH_WriterHistory_Property {
    int32_t keyless; /* 1: one instance, lists kept history-wide */
    int32_t initialSamples;
    int32_t maxSamples;       /* -1 unlimited */
    int32_t samplesIncrement; /* -1 default */
    int32_t initialInstances;
    int32_t maxInstances; /* -1 unlimited */
    int32_t instancesIncrement;
    int32_t maxSamplesPerInstance;
    /* Buckets of a keyed history's instance table (one ordered list of
     * instances each); 3 or less: one. */
    int32_t instanceHashBuckets;
    int32_t ackOnLoanReturn;
    int32_t historyKind; /* ZEPH_WRITER_HISTORY_KEEP_LAST or _KEEP_ALL */
    int32_t historyDepth;
    int32_t keepAcknowledgedSamples;
    int32_t durabilityWriterDepth; /* 0 none */
    struct ORXNtpTime lifespan;
    int32_t useSourceTimestamp;
    int32_t sessionSampleMetaDataSize;
    int32_t sessionSampleMetaDataAlignment;
    struct ORXNtpTime keepDurationMin;
    struct ORXNtpTime keepDurationMax;
    struct ORXNtpTime keepDurationPeriod;
    struct ZEPH_WriterHistory_ResourceGrowth remoteReaderListProperty;
    int32_t sessionCount; /* at least 1 */
    int32_t nonCacheableSessionCount;
    const int32_t *nonCacheableSessionIds; /* nonCacheableSessionCount ids */
    int32_t historicalSessionEnabled;      /* the last session serves historical data */
    int32_t batchingEnabled;
    int32_t maxBatchDataSize;
    int32_t maxSamplesPerBatch; /* 0 or -1: no limit */
    int32_t batchDataAlignment;
    int32_t batchSampleAlignment;
    int32_t destinationOrderKind;        /* 1: by source timestamp */
    int32_t destinationOrderScopeWriter; /* 1: one last timestamp for the writer */
    struct ORXNtpTime sourceTimestampTolerance;
    int32_t virtualWriterListKind; /* 0, 1 or 2 (2 read as 1 when batching) */
    int32_t encapsulationCount;
    const struct ORXEncapsulationInfo *encapsulations;
    const struct ZEPH_WriterHistory_SizeAlignment *maxSerializedSampleSizes; /* per encapsulation */
    const struct ZEPH_WriterHistory_SizeAlignment *maxSerializedKeySizes;    /* per encapsulation */
    int32_t cookieSize;                                                      /* 0: no cookie */
    int32_t instanceReplacementLists;
    int32_t appAckEnabled;
    int32_t durableSubscriptionsEnabled;
    int32_t virtualWriterInfoListEnabled;
    struct VRAKSequenceNumber firstSn; /* (-1, 0xFFFFFFFF): start at 1 */
    struct ZEPH_WriterHistory_ResourceGrowth remoteReaderManagerProperty;
    struct ZEPH_WriterHistory_ResourceGrowth virtualWriterListProperty;
    struct ORXNtpTime autopurgeUnregisteredInstancesDelay;
    struct ORXNtpTime autopurgeDisposedInstancesDelay;
    int32_t instanceStateResponseByDisposal;
    int32_t keyedListBySnEnabled;
    /* The driver's own scratch values; a history clears them in its copy. */
    int32_t driverScratch32;
    int64_t driverScratch64;
    int32_t instanceStateDataEnabled;
    int32_t virtualWriterListEnabled;
    /* Session-manager settings the driver fills. */
    int32_t inlineQosSize;                /* bytes of a session sample's inline-QoS buffer; 0 none */
    int32_t filterIndexCount;             /* per-reader filter indices a session sample keeps; -1 none */
    int32_t keepDurationCheckDivisor;     /* keep-duration check period divisor; <= 0 unused */
    int32_t keepDurationCheckSampleCount; /* samples per check (see the session manager) */
    int32_t instanceReplacementKind;      /* what may be replaced at maxInstances (0: only unregistered) */
    /* Making room: fully acknowledged samples may be dropped; samples not
     * yet reclaimable are never dropped; keep last may drop unacknowledged
     * samples when the sample limit is not the binding one. */
    int32_t dropReclaimableSamples;
    int32_t keepUnacknowledgedSamples;
    int32_t dropUnacknowledgedSamples;
    /* The writer's serialized crypto tokens, for a history that stores them
     * (protected payload kept durably): valid during createHistory only;
     * length 0 or -1 and a null pointer when the writer has none. */
    struct VRAKBuffer cryptoTokens;
};

/* Buffer hooks of the owner. `allocator` is what createBufferPool returned. */
typedef void *(*ZEPH_WriterHistory_CreateBufferPoolFunction)(struct ZEPH_WriterHistory_Listener *listener,
                                                             int32_t bufferSize, int32_t alignment,
                                                             int32_t initialCount);
typedef void (*ZEPH_WriterHistory_DeleteBufferPoolFunction)(void *allocator);
/* Non-zero on success; a buffer left null means the allocator is exhausted. */
typedef int32_t (*ZEPH_WriterHistory_GetBufferFunction)(void *allocator, struct VRAKBuffer *buffer,
                                                        uint16_t encapsulationId);
typedef int32_t (*ZEPH_WriterHistory_GetBufferWithParamsFunction)(void *allocator, struct VRAKBuffer *buffer,
                                                                  int32_t size, int32_t allocationValue);
typedef void (*ZEPH_WriterHistory_ReturnBufferFunction)(void *allocator, struct VRAKBuffer *buffer,
                                                        uint16_t encapsulationId);
typedef void (*ZEPH_WriterHistory_ReturnBufferWithParamsFunction)(void *allocator, struct VRAKBuffer *buffer,
                                                                  int32_t length, int32_t ownership);
/* Owner operations whose argument lists the operations that call them fix
 * (adding, acknowledging and removing samples and instances). */
typedef int32_t (*ZEPH_WriterHistory_ListenerOperation)(void);
/* Non-zero on failure: the last use of a session sample is over. */
typedef int32_t (*ZEPH_WriterHistory_FinalizeSampleFunction)(struct ZEPH_WriterHistory_Listener *listener,
                                                             struct ZEPH_WriterHistory_Sample *sample, void *worker);
/* Non-zero on failure: count samples from offset on leave a batch session
 * sample; the pair is the batch place the history was given for them. */
typedef int32_t (*ZEPH_WriterHistory_FinalizeSampleInBatchFunction)(struct ZEPH_WriterHistory_Listener *listener,
                                                                    struct ZEPH_WriterHistory_Sample *batchSample,
                                                                    uint32_t batchSampleInfoValue,
                                                                    void *batchSampleInfo, int32_t count,
                                                                    int32_t offset);
/* Non-zero on failure: a data entry leaves the history; the buffer is the
 * serialized data of its first session sample. */
typedef int32_t (*ZEPH_WriterHistory_OnRemoveSampleFunction)(struct ZEPH_WriterHistory_Listener *listener,
                                                             const struct VRAKBuffer *serializedData, void *worker);
/* Non-zero on failure: a new session sample is set up by the owner; `one`
 * is always 1, the pointers are what the add operation was given. */
typedef int32_t (*ZEPH_WriterHistory_InitializeSampleFunction)(
    struct ZEPH_WriterHistory_Listener *listener, struct ZEPH_WriterHistory_Sample *sample, void *instance, int32_t one,
    void *userData, const void *originalWriterInfo, const void *relatedWriterInfo, void *extra, void *worker);
/* Non-zero on failure (the code is reported): the owner fills a new
 * instance's key data from the written sample; `one` is always 1. */
typedef int32_t (*ZEPH_WriterHistory_InitializeInstanceFunction)(struct ZEPH_WriterHistory_Listener *listener,
                                                                 void *instance, int32_t one, const void *sample,
                                                                 void *worker);
/* Non-zero on failure: the instance of this key hash is about to be
 * dropped to make room for another. */
typedef int32_t (*ZEPH_WriterHistory_OnReplaceInstanceFunction)(struct ZEPH_WriterHistory_Listener *listener,
                                                                const struct MIGRtpsKeyHash *keyHash, void *worker);
/* Non-zero on failure. */
typedef int32_t (*ZEPH_WriterHistory_FinalizeInstanceFunction)(struct ZEPH_WriterHistory_Listener *listener,
                                                               void *instance, void *worker);

/* The owner's callbacks: 21 pointer-sized members. A history keeps a copy
 * and calls every callback with a pointer to that copy; the owner is read
 * from the copy's first member. Null members are not called. */
struct ZEPH_WriterHistory_Listener {
    void *owner;
    ZEPH_WriterHistory_CreateBufferPoolFunction createBufferPool;
    ZEPH_WriterHistory_DeleteBufferPoolFunction deleteBufferPool;
    ZEPH_WriterHistory_GetBufferFunction getBuffer;
    ZEPH_WriterHistory_GetBufferWithParamsFunction getBufferWithParams; /* when getBuffer is null */
    ZEPH_WriterHistory_ReturnBufferFunction returnBuffer;
    ZEPH_WriterHistory_ReturnBufferWithParamsFunction returnBufferWithParams; /* when returnBuffer is null */
    ZEPH_WriterHistory_InitializeSampleFunction initializeSample;             /* may be null */
    ZEPH_WriterHistory_FinalizeSampleFunction finalizeSample;                 /* may be null */
    ZEPH_WriterHistory_InitializeInstanceFunction initializeInstance;         /* may be null */
    ZEPH_WriterHistory_FinalizeInstanceFunction finalizeInstance;
    ZEPH_WriterHistory_ListenerOperation closeBatch;
    ZEPH_WriterHistory_FinalizeSampleInBatchFunction finalizeSampleInBatch;
    ZEPH_WriterHistory_ListenerOperation evaluateSample;
    ZEPH_WriterHistory_OnRemoveSampleFunction onRemoveSample;       /* may be null */
    ZEPH_WriterHistory_OnReplaceInstanceFunction onReplaceInstance; /* may be null */
    ZEPH_WriterHistory_ListenerOperation onApplicationAcknowledgement;
    ZEPH_WriterHistory_ListenerOperation getMaxSerializedSampleSize;
    ZEPH_WriterHistory_ListenerOperation retransformSerializedData;
    ZEPH_WriterHistory_ListenerOperation retransformSerializedDataWithParams;
    ZEPH_WriterHistory_ListenerOperation onVirtualWriterEmpty; /* kept, not called by the in-memory history */
};

/* The forms of the listener's generic members onApplicationAcknowledgement
 * and retransformSerializedData, as the histories call them. */
typedef int32_t (*ZEPH_WriterHistory_OnApplicationAcknowledgementFunction)(
    struct ZEPH_WriterHistory_Listener *listener, const struct MIGRtpsGuid *virtualGuid,
    const struct VRAKSequenceNumber *virtualSn, const struct VRAKBuffer *cookie, const struct VRAKBuffer *responseData,
    const struct MIGRtpsGuid *readerGuid, struct ZEPH_WriterHistory_Sample *sample, void *responseBuffer);
typedef int32_t (*ZEPH_WriterHistory_RetransformSerializedDataFunction)(struct ZEPH_WriterHistory_Listener *listener,
                                                                        struct VRAKBuffer *buffer,
                                                                        uint16_t encapsulationId, void *worker);
/* retransformSerializedDataWithParams: a durable history's stored data,
 * with the restored key-revision tokens' record and flag the driver gave. */
typedef int32_t (*ZEPH_WriterHistory_RetransformDurableSerializedDataFunction)(
    struct ZEPH_WriterHistory_Listener *listener, struct VRAKBuffer *buffer, uint64_t restoredTokens, int32_t restored,
    struct VRAKWorker *worker);

/* One requested durable subscription of setDurableSubscriptions. */
struct ZEPH_WriterHistory_DurableSubscriptionRequest {
    const char *name;
    int32_t quorum;
};

/* Counters a history keeps; getStatistics and setStatistics copy it whole. */
struct ZEPH_WriterHistory_Statistics {
    int32_t sampleCount;                 /* entries held now */
    int32_t sampleCountPeak;             /* most entries held at once */
    uint64_t replacedUnackedSampleCount; /* unacknowledged samples dropped by keep-last */
    /* Instances in each state now, and the most at once. */
    int32_t aliveInstanceCount;
    int32_t aliveInstanceCountPeak;
    int32_t disposedInstanceCount;
    int32_t disposedInstanceCountPeak;
    int32_t unregisteredInstanceCount;
    int32_t unregisteredInstanceCountPeak;
};

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct ZEPH_WriterHistory_Listener) == 21 * sizeof(void *),
              "the listener record is 21 pointer-sized members");
#endif

#endif /* writer_history_common_WriterHistoryTypes_h */
