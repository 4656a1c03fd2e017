/* The configuration of the writer-history driver: the property record its
 * owner (the publication/subscription service) fills from the writer's QoS
 * and property lists, its copy and release, and its conversion into the two
 * things a writer-history plug-in is created with: the writer-history
 * property (ZEPH_WriterHistory_Property) and an attribute list.
 *
 * Members marked "carried" are only moved into the writer-history property;
 * their meaning belongs to the owner and to the plug-in.
 */
#ifndef pres_writerHistoryDriver_WriterHistoryDriverConfig_h
#define pres_writerHistoryDriver_WriterHistoryDriverConfig_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "pres/common/PersistentStorage.h"

/* Sizes of a sample's inline-QoS buffer with and without sample signatures. */
#define PRES_WRITER_HISTORY_DRIVER_INLINE_QOS_SIZE 284
#define PRES_WRITER_HISTORY_DRIVER_INLINE_QOS_SIZE_WITH_SIGNATURE 1336

/* Per-sample batch information bytes: base, with an inline key hash, and
 * the extra bytes of a finite source-timestamp resolution. */
#define PRES_WRITER_HISTORY_DRIVER_BATCH_SAMPLE_INFO_SIZE 152
#define PRES_WRITER_HISTORY_DRIVER_BATCH_SAMPLE_INFO_SIZE_KEYED 172
#define PRES_WRITER_HISTORY_DRIVER_BATCH_SAMPLE_INFO_TIMESTAMP_SIZE 8

/* Largest sizes after the security expansion of a buffer. */
#define PRES_WRITER_HISTORY_DRIVER_SECURE_SIZE_CAP 2147482623
#define PRES_WRITER_HISTORY_DRIVER_SECURE_SIZE_ROUNDED_CAP 2147482620

ORX_EXTERN_C_BEGIN

struct ORXOsapiCompressionPlugin;
struct PRESSequenceProperty;
struct PRESWriterHistoryDriver;
struct VRAKWorker;
struct ZEPH_WriterHistory_AttributeSeq;
struct ZEPH_WriterHistory_Property;

struct ORXCdrStream;
struct PRESFilterSampleInfo;

/* One entry of the writer's session (channel) filter list, indexed by
 * session id: filter is the entry's compiled filter data. */
struct PRESWriterHistoryDriverSessionFilter {
    void *filter;
    int32_t reserved;
    int32_t cacheable; /* 0: samples of this session are not cached */
    void *filterData;
    int32_t passAlways; /* every sample passes, no filter is called */
    int32_t infoOnly;   /* can be evaluated from the filter sample info alone */
};

/* The session filters: the entries and the filter class they share (its
 * identifier, evaluation operations on the application sample and on the
 * serialized stream, and user data). The operations take (identifier,
 * user data, compiled filter, the sample or the stream, the filter sample
 * info) and return non-zero when the sample passes. */
struct PRESWriterHistoryDriverSessionFilterList {
    int32_t count;
    struct PRESWriterHistoryDriverSessionFilter *entries;
    int32_t id;
    int32_t (*evaluate)(int32_t id, void *userData, void *compiledData, const void *sample,
                        const struct PRESFilterSampleInfo *info);
    int32_t (*evaluateSerialized)(int32_t id, void *userData, void *compiledData, struct ORXCdrStream *stream,
                                  const struct PRESFilterSampleInfo *info);
    int32_t serializedSupported;
    void *userData;
};

/* Growth of a pool: initial count, maximum (-1 unlimited), increment. */
struct PRESWriterHistoryDriverPoolProperty {
    int32_t initial;
    int32_t maximal;
    int32_t increment;
};

struct PRESWriterHistoryDriverProperty {
    /* history and resource limits (-1 unlimited) */
    int32_t initialSamples;
    int32_t maxSamples;
    int32_t samplesIncrement;
    int32_t maxSamplesPerInstance;
    int32_t instanceHashBuckets; /* of the history's instance table */
    int32_t initialInstances;
    int32_t maxInstances;
    int32_t instancesIncrement;
    int32_t historyKind;  /* carried */
    int32_t historyDepth; /* carried */
    struct PRESWriterHistoryDriverPoolProperty unblockRequestPoolProperty;
    int32_t disposeValue; /* read by the dispose path */
    int32_t asynchronousPublication;
    int32_t reliabilityKind; /* 2 reliable, 1 best effort */
    struct ORXNtpTime maxBlockingTime;
    int32_t acknowledgmentKind; /* non-zero: application-level acknowledgement */
    int32_t highestCompletedSnIgnored;
    struct ORXNtpTime deadlinePeriod;
    struct PRESPersistentStorageSettings storageSettings;
    /* storage attributes handed to the plug-in with storageSettings */
    int32_t storageRestore;
    int32_t storageInMemoryState;
    int32_t storageInstanceCacheInitial;
    int32_t storageInstanceCacheMax;
    int32_t storageSampleCacheInitial;
    int32_t storageSampleCacheMax;
    int32_t durabilityWriterDepth; /* carried */
    int32_t serviceKind;
    int32_t destinationOrderKind;  /* 1: by source time stamp */
    int32_t destinationOrderScope; /* 1: writer-wide */
    struct ORXNtpTime sourceTimestampTolerance;
    int32_t isolationValue;
    struct ORXNtpTime lifespan;
    int32_t timestampClockSelector; /* carried: source time stamps on the alternate clock */
    void *endpointPluginQos;
    int32_t leavePaddingUnset;
    const struct PRESWriterHistoryDriverSessionFilterList *writerSideFilterList;
    int32_t maxSerializedSampleSize; /* -1: from the type plug-in */
    int32_t disableInlineKeyHash;
    int32_t disableInlineKeyHashInDispose;
    int32_t disableSerializeKeyInDispose;
    int32_t registerUnknownInstanceOnWrite;
    int32_t sessionCountForHistory;
    /* Creates the snapshot topic-query list and reserves the history's last
     * session for historical data (topic-query answers). */
    int32_t snapshotTopicQueriesEnabled;
    int32_t snapshotTopicQueryInfoInitialCount;
    int32_t snapshotTopicQueryInfoMaxCount;
    int32_t batchEnabled;
    int32_t batchMaxDataBytes;     /* -1 unlimited */
    int32_t batchMaxMetaDataBytes; /* -1 unlimited */
    int32_t batchMaxSamples;       /* -1 unlimited */
    struct ORXNtpTime batchSourceTimestampResolution;
    struct ORXNtpTime keepDurationMin;    /* carried */
    struct ORXNtpTime keepDurationMax;    /* carried */
    struct ORXNtpTime keepDurationPeriod; /* carried */
    int32_t sendWindowSize;
    struct PRESWriterHistoryDriverPoolProperty remoteReaderPoolProperty; /* carried */
    int32_t virtualWriterPoolInitial;
    int32_t virtualWriterPoolMax;
    int32_t accessScope;
    int32_t allowOutOfOrderWrite;
    struct ORXNtpTime autopurgeUnregisteredInstancesDelay; /* carried */
    struct ORXNtpTime autopurgeDisposedInstancesDelay;     /* carried */
    int32_t sourceTimestampAutopurgeDelay;
    int32_t filterStatusCacheLimit;
    int32_t filterStatusCacheFlag;
    int32_t keyOnlyFilteredReaders;
    struct PRESWriterHistoryDriverPoolProperty keyOnlyFilteredReadersPoolProperty;
    int32_t messageCountLimit; /* positive: bounds the messages of a secure batch */
    int32_t keepReaderAppAckState;
    int32_t notifyAllApplicationAcknowledgements;
    int32_t applicationAcknowledgmentEnabled;
    int32_t turboModeEnabled;
    char *keyMaterialKey;
    int32_t forceMd5KeyHash;
    int32_t addSampleValue;
    int32_t computeSampleSignature;
    int32_t signatureValue;
    int32_t signatureKeyId;
    int32_t filterOnSerializedDataDefault;
    int32_t compressionLevel;
    int32_t compressionThreshold;
    const struct ORXOsapiCompressionPlugin *compressionPlugin; /* null: no compression */
    int32_t compressionForced;
    char *topicName;
    char *typeName;
    int32_t maxMessageSize;
    uint32_t xtypesComplianceMask; /* bit 3: padding bits in encapsulation options */
    uint32_t rpcComplianceMask;
    int32_t virtualWriterInfoTracking;
    /* The writer's durability kind in force (0 volatile, 1 transient local,
     * 2 transient, 3 persistent), after the writer lowered it locally. */
    int32_t durabilityKind; /* carried */
    int32_t endianness;     /* carried: -1 the platform's, 0 big, 1 little */
    /* 1: the writer's protocol sends virtual heartbeats (a reliable writer
     * with a virtual-heartbeat sample count or period, or the automatic
     * period under group access scope); its filter optimizations are then
     * off. Carried. */
    int32_t virtualHeartbeats;
    /* 1: the writer recovers instance states for readers (its reliability's
     * instance-state consistency kind): the history keeps the instances'
     * update data and answers instance-state requests. */
    int32_t instanceStateDataEnabled;
};

/* Copies source into destination and duplicates the topic name, the type
 * name (each "unknown" when absent) and the key material key (stays absent).
 * 1, or 0 after freeing what it duplicated: destination then holds no
 * strings. */
ORXDllExport int32_t PRESWriterHistoryDriverProperty_copy(struct PRESWriterHistoryDriverProperty *destination,
                                                          const struct PRESWriterHistoryDriverProperty *source)
    ORX_NOEXCEPT;
/* Frees the three strings of a copy and clears them; accepts null. */
ORXDllExport void
PRESWriterHistoryDriverProperty_finalize(struct PRESWriterHistoryDriverProperty *property) ORX_NOEXCEPT;

/* Fills whProperty from property for driver (its type plug-in, endpoint
 * data, encapsulations, buffer-size arrays and security block must be set):
 * batchSampleInfoSize is the per-sample batch information size,
 * nonCacheableSessions a per-session array the property lends the
 * non-cacheable session indices from. 1, or 0 on a precondition failure.
 * Batch sizes are computed in 64 bits: a configuration whose batch data or
 * batch information size would exceed 0x7FFFFFFF is refused (0) rather than
 * wrapped. With snapshotTopicQueriesEnabled the history's last session is
 * its historical-data session; a history of a single session keeps it for
 * live samples and has none (topic-query answers are then refused by the
 * history) rather than losing its only live session. A durable writer
 * (durabilityKind not volatile) gets a history that keeps acknowledged
 * samples; every history may drop fully acknowledged samples to make room.
 * Its session samples keep a filter status only when the driver's
 * filter-status cache is enabled (driver->filterStatusCacheEnabled). */
ORXDllExport int32_t PRESWriterHistoryDriver_propertyToWriterHistoryProperty(
    struct PRESWriterHistoryDriver *driver, struct ZEPH_WriterHistory_Property *whProperty,
    const struct PRESWriterHistoryDriverProperty *property, int32_t batchSampleInfoSize,
    int32_t *nonCacheableSessions) ORX_NOEXCEPT;

/* Adds the persistent-storage attributes ("dsn", "driver", "in_memory_state",
 * "restore" and the cache sizes), replacing earlier values with a warning.
 * 1 or 0. */
ORXDllExport int32_t PRESWriterHistoryDriver_persistentStorageToWriterHistoryAttributesSeq(
    struct ZEPH_WriterHistory_AttributeSeq *attributes, const struct PRESWriterHistoryDriverProperty *property,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Sets name to value in decimal, warning when name already exists. 1 or 0. */
ORXDllExport int32_t PRESWriterHistoryDriver_assertIntToWriterHistoryAttributesSeq(
    struct ZEPH_WriterHistory_AttributeSeq *attributes, const char *name, int32_t value,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_writerHistoryDriver_WriterHistoryDriverConfig_h */
