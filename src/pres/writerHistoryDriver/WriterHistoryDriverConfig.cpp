/* The writer-history driver's configuration: the property copy, its
 * conversion into the writer-history property, and the attribute list. */
#include "pres/writerHistoryDriver/WriterHistoryDriverConfig.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"

#include <stdio.h>

#include <initializer_list>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/common/PropertyList.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "writer_history/common/Attribute.h"
#include "writer_history/common/WriterHistoryTypes.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"

namespace zeph::pres::detail {
namespace {

// Gives a driver its own copy of the configuration and translates it for the writer history. Plain
// values are copied first and adjusted for unkeyed types; then buffer sizes are worked out per
// encapsulation, and batch limits are derived from those sizes. The conversion also fills the
// driver's key and sample buffer properties, which the resulting property points to instead of
// copying. Persistent storage settings take a separate path, as text attributes added to a list.
// The conversion and attribute functions return 0 at the first failure and leave what was already
// written in place.
const char *const kUnknown = "unknown";

/* A heap copy of text, or of "unknown" when text is null and useDefault. */
bool duplicate(char **out, const char *text, bool useDefault)
{
    *out = nullptr;
    // A missing optional text counts as success and stays null, so the caller can still tell it
    // was not given.
    if (text == nullptr && !useDefault) {
        return true;
    }
    const char *source = text != nullptr ? text : kUnknown;
    const size_t length = strlen(source);
    // The length passed excludes the terminator, while the copy below moves length + 1 bytes: 8
    // for "unknown". The code relies on the allocation leaving room for that last byte.
    if (!ORXOsapiHeap_allocateString(out, length)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, "PRESWriterHistoryDriverProperty_copy",
                ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)(length + 1));
        return false;
    }
    memcpy(*out, source, length + 1);
    return true;
}

// Rounds up to a multiple of 4: 13 gives 16 and 16 stays 16. The sum is done in 64 bits so adding
// 3 cannot overflow, but the result is narrowed, so callers apply their cap first.
int32_t roundUp4(int64_t value) { return (int32_t)((value + 3) & ~(int64_t)3); }

/* The size reserved for a buffer of the protected payload; unchanged when
 * the payload is not protected, batching is on or the size is zero. */
int32_t secureSize(const PRESWriterHistoryDriver *driver, const PRESWriterHistoryDriverProperty *property,
                   uint32_t size)
{
    const PRESWriterHistoryDriverSecurity &security = driver->security;
    if (security.writerHandle == nullptr || security.interceptor == nullptr ||
        security.interceptor->getEncodedSize == nullptr || property->batchEnabled || size == 0) {
        // The comparison is made unsigned, before narrowing, so a size above the largest int32
        // becomes the cap and not a negative number.
        return size > (uint32_t)PRES_WRITER_HISTORY_DRIVER_SECURE_SIZE_CAP ? PRES_WRITER_HISTORY_DRIVER_SECURE_SIZE_CAP
                                                                           : (int32_t)size;
    }
    // The cap is not applied on this path; the callers compare the result with the rounded cap
    // before they round it.
    return (int32_t)PRESSecurityInterceptor_encodedBufferSize(security.interceptor, security.participant, size,
                                                              nullptr);
}

/* Encapsulation sizes; 0 on a precondition failure. minSampleSize receives
 * the smallest serialized size rounded to 4 (0 without the operation) and
 * maxSampleSize the largest sample size. */
struct SizeResult {
    // Zero means no usable minimum. computeBatch then refuses to derive a sample count from a byte
    // limit, as it would divide by this value.
    int32_t minSampleSize;
    // Used by computeBatch to size the batch data when only a sample count is configured.
    int32_t maxSampleSize;
};

// Returns true on both paths; the result only lets it join the chain of size steps in the
// conversion.
bool computeMinSizes(PRESWriterHistoryDriver *driver, ZEPH_WriterHistory_Property *w, SizeResult *sizes)
{
    const PRESTypePlugin *tp = driver->typePlugin;
    sizes->minSampleSize = 0;
    if (tp->getSerializedSampleMinSize == nullptr) {
        return true;
    }
    // Minus one marks that no encapsulation has been looked at yet, which keeps a real size of 0
    // distinct. If there are no encapsulations the minimum ends as 0.
    int64_t smallest = -1;
    for (uint32_t i = 0; i < driver->encapsulationCount; ++i) {
        const uint32_t size = tp->getSerializedSampleMinSize(driver->typePluginEndpointData, 0,
                                                             driver->encapsulations[i].encapsulationId, 0);
        // The default encapsulation also records its size plus 4, without rounding: a size of 21
        // is stored here as 25, while it enters the minimum below as 24.
        if ((int32_t)i == driver->defaultEncapsulationIndex) {
            w->driverScratch32 = (int32_t)((size + 4u) > (uint32_t)kInt32Max ? kInt32Max : size + 4u);
        }
        const int64_t rounded = ((int64_t)size + 3) & ~(int64_t)3;
        if (smallest < 0 || rounded < smallest) {
            smallest = rounded;
        }
    }
    // The minimum was kept in 64 bits because rounding can lift it past the int32 range; it is
    // clamped here before being narrowed.
    sizes->minSampleSize = smallest > kInt32Max ? (int32_t)kInt32Max : (int32_t)(smallest < 0 ? 0 : smallest);
    return true;
}

// Key kind 2 always needs key buffers. Key kind 1 needs them only while keys are serialized in
// disposes, and other kinds keep a size of 0.
bool computeKeySizes(PRESWriterHistoryDriver *driver, const PRESWriterHistoryDriverProperty *p, int32_t keyKind,
                     const char *method)
{
    const PRESTypePlugin *tp = driver->typePlugin;
    const bool sized = keyKind == 2 || (keyKind == 1 && p->disableSerializeKeyInDispose == 0);
    // Done before any return, so the entries the writer history will point to hold defined values
    // even when no key is sized or the operation is missing.
    for (uint32_t i = 0; i < driver->encapsulationCount; ++i) {
        driver->keyBufferProperty[i].size = 0;
        driver->keyBufferProperty[i].alignment = 4;
    }
    if (!sized) {
        return true;
    }
    // Checked only once a size is needed, so a type without serialized keys may leave this
    // operation out.
    if (tp->getSerializedKeyMaxSize == nullptr) {
        WHD_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_PRECONDITION_FAILURE);
        return false;
    }
    for (uint32_t i = 0; i < driver->encapsulationCount; ++i) {
        const uint32_t size = tp->getSerializedKeyMaxSize(driver->typePluginEndpointData, 1,
                                                          driver->encapsulations[i].encapsulationId, 0);
        // The size is expanded for protection first and rounded second, because the expanded size
        // need not be a multiple of 4. A result of 45 is stored as 48; anything over the cap is
        // stored as the cap.
        const int32_t expanded = secureSize(driver, p, size);
        driver->keyBufferProperty[i].size = expanded > PRES_WRITER_HISTORY_DRIVER_SECURE_SIZE_ROUNDED_CAP
                                                ? PRES_WRITER_HISTORY_DRIVER_SECURE_SIZE_ROUNDED_CAP
                                                : roundUp4(expanded);
    }
    return true;
}

// Fills the driver's sample buffer properties and reports the largest size, which the batch limits
// are derived from.
bool computeSampleSizes(PRESWriterHistoryDriver *driver, const PRESWriterHistoryDriverProperty *p, SizeResult *sizes,
                        const char *method)
{
    const PRESTypePlugin *tp = driver->typePlugin;
    for (uint32_t i = 0; i < driver->encapsulationCount; ++i) {
        driver->sampleBufferProperty[i].size = 0;
        driver->sampleBufferProperty[i].alignment = 4;
    }
    // A configured maximum replaces the type's own figures. It is used as given, neither expanded
    // nor rounded, and goes into entry 0 only, while the other entries keep size 0.
    if (p->maxSerializedSampleSize != -1) {
        driver->sampleBufferProperty[0].size = p->maxSerializedSampleSize;
        sizes->maxSampleSize = p->maxSerializedSampleSize;
        return true;
    }
    // Needed only when no maximum is configured, so a type lacking the operation still works with
    // an explicit size.
    if (tp->getSerializedSampleMaxSize == nullptr) {
        WHD_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_PRECONDITION_FAILURE);
        return false;
    }
    sizes->maxSampleSize = 0;
    for (uint32_t i = 0; i < driver->encapsulationCount; ++i) {
        const uint32_t size = tp->getSerializedSampleMaxSize(driver->typePluginEndpointData, 1,
                                                             driver->encapsulations[i].encapsulationId, 0);
        const int32_t expanded = secureSize(driver, p, size);
        const int32_t rounded = expanded > PRES_WRITER_HISTORY_DRIVER_SECURE_SIZE_ROUNDED_CAP
                                    ? PRES_WRITER_HISTORY_DRIVER_SECURE_SIZE_ROUNDED_CAP
                                    : roundUp4(expanded);
        driver->sampleBufferProperty[i].size = rounded;
        // The largest over the encapsulations is kept, so a batch sized by sample count has room
        // whichever encapsulation is the biggest.
        if (rounded > sizes->maxSampleSize) {
            sizes->maxSampleSize = rounded;
        }
    }
    return true;
}

/* Batch limits, computed in 64 bits; a result above the largest int32 is
 * refused instead of wrapping. */
bool computeBatch(ZEPH_WriterHistory_Property *w, const PRESWriterHistoryDriverProperty *p, const SizeResult &sizes,
                  const PRESTypePlugin *tp, int32_t batchSampleInfoSize, const char *method)
{
    // With batching off only the flag is written; the other batch members of the property are left
    // as they were.
    if (!p->batchEnabled) {
        w->batchingEnabled = 0;
        return true;
    }
    // Each limit can be derived from the other, so at least one has to be given. This also ensures
    // that the data size below is never computed from a derived sample count.
    if (p->batchMaxSamples == -1 && p->batchMaxDataBytes == -1) {
        WHD_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_PRECONDITION_FAILURE);
        return false;
    }
    w->batchingEnabled = 1;
    w->batchDataAlignment = 4;
    w->sessionSampleMetaDataAlignment = 4;
    int64_t samples = p->batchMaxSamples;
    if (p->batchMaxSamples == -1) {
        if (tp->getSerializedSampleMinSize == nullptr || sizes.minSampleSize == 0) {
            WHD_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_PRECONDITION_FAILURE);
            return false;
        }
        // Rounds up, counting how many of the smallest samples can start within the byte limit:
        // 1000 bytes and a minimum of 24 give 1023 / 24, which is 42.
        samples = ((int64_t)p->batchMaxDataBytes + sizes.minSampleSize - 1) / sizes.minSampleSize;
    }
    // Four bytes are counted once per batch and not per sample. A limit of 1000 bytes gives 1004;
    // with no byte limit, 10 samples of at most 104 bytes give 100 * 10 + 4, also 1004.
    const int64_t dataBytes =
        (p->batchMaxDataBytes != -1 ? (int64_t)p->batchMaxDataBytes : ((int64_t)sizes.maxSampleSize - 4) * samples) + 4;
    int64_t metaBytes;
    if (p->batchMaxMetaDataBytes != -1) {
        metaBytes = p->batchMaxMetaDataBytes;
        // A configured limit is raised if it could not hold even one sample info: with infos of 40
        // bytes, 20 becomes 44. Without a limit, 10 samples get 404.
        if (metaBytes < (int64_t)batchSampleInfoSize + 4) {
            metaBytes = (int64_t)batchSampleInfoSize + 4;
        }
    } else {
        metaBytes = samples * batchSampleInfoSize + 4;
    }
    // Has to come before the casts below. The products of two int32 values fit in 64 bits, so the
    // sums are still exact here. Negative sample counts and data sizes are refused too.
    if (samples > kInt32Max || dataBytes > kInt32Max || metaBytes > kInt32Max || samples < 0 || dataBytes < 0) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE,
                 "batch sizes (%lld samples, %lld data bytes, %lld sample-information bytes) exceed %d\n",
                 (long long)samples, (long long)dataBytes, (long long)metaBytes, (int)kInt32Max);
        return false;
    }
    w->maxSamplesPerBatch = (int32_t)samples;
    w->maxBatchDataSize = (int32_t)dataBytes;
    w->sessionSampleMetaDataSize = (int32_t)metaBytes;
    w->batchSampleAlignment = 4;
    return true;
}

// Copies what needs neither the type nor the driver. The caller runs it first and then overwrites
// the instance limits and the keyless flag for unkeyed types, so that order must stay.
void copyPlainMembers(ZEPH_WriterHistory_Property *w, const PRESWriterHistoryDriverProperty *p)
{
    w->keyless = 0;
    w->initialSamples = p->initialSamples;
    w->maxSamples = p->maxSamples;
    w->samplesIncrement = p->samplesIncrement;
    w->initialInstances = p->initialInstances;
    w->maxInstances = p->maxInstances;
    w->instancesIncrement = p->instancesIncrement;
    w->maxSamplesPerInstance = p->maxSamplesPerInstance;
    w->instanceHashBuckets = p->instanceHashBuckets;
    w->historyKind = p->historyKind;
    w->historyDepth = p->historyDepth;
    /* A durable writer (any kind but volatile, after the writer lowered it
     * locally) keeps acknowledged samples for late joiners; they stay until
     * they fall outside the durability writer depth or room is needed. */
    w->keepAcknowledgedSamples = p->durabilityKind != 0 ? 1 : 0;
    /* Fully acknowledged samples are always the first to go when the
     * history needs room; unacknowledged ones are only replaced by keep
     * last. */
    w->dropReclaimableSamples = 1;
    w->durabilityWriterDepth = p->durabilityWriterDepth;
    w->lifespan = p->lifespan;
    // Any selector other than 0 means the source timestamp is used.
    w->useSourceTimestamp = p->timestampClockSelector != 0;
    w->keepDurationMin = p->keepDurationMin;
    w->keepDurationMax = p->keepDurationMax;
    w->keepDurationPeriod = p->keepDurationPeriod;
    w->remoteReaderListProperty.initial = p->remoteReaderPoolProperty.initial;
    w->remoteReaderListProperty.maximal = p->remoteReaderPoolProperty.maximal;
    w->remoteReaderListProperty.increment = p->remoteReaderPoolProperty.increment;
    w->sessionCount = p->sessionCountForHistory;
    /* The last session answers topic queries; it is never the only one. */
    w->historicalSessionEnabled = p->snapshotTopicQueriesEnabled != 0 && p->sessionCountForHistory >= 2;
    w->destinationOrderKind = p->destinationOrderKind == 1;
    w->destinationOrderScopeWriter = p->destinationOrderScope == 1;
    w->sourceTimestampTolerance = p->sourceTimestampTolerance;
    // The list kind follows the access scope, with one exception: scope 2 counts as scope 1 when
    // the service kind is 1. So scope 2 gives 1 with service kind 1, and 2 with any other.
    if (p->accessScope == 0) {
        w->virtualWriterListKind = 0;
    } else if (p->accessScope == 1 || (p->accessScope == 2 && p->serviceKind == 1)) {
        w->virtualWriterListKind = 1;
    } else {
        w->virtualWriterListKind = 2;
    }
    w->appAckEnabled = p->acknowledgmentKind != 0;
    w->virtualWriterInfoListEnabled = p->virtualWriterInfoTracking;
    w->virtualWriterListProperty.initial = p->virtualWriterPoolInitial;
    w->virtualWriterListProperty.maximal = p->virtualWriterPoolMax;
    w->virtualWriterListProperty.increment = -1;
    w->autopurgeUnregisteredInstancesDelay = p->autopurgeUnregisteredInstancesDelay;
    w->autopurgeDisposedInstancesDelay = p->autopurgeDisposedInstancesDelay;
    w->instanceStateDataEnabled = p->instanceStateDataEnabled != 0 ? 1 : 0;
    /* Start values the conversion owns: numbering starts at 1. */
    w->firstSn.high = -1;
    w->firstSn.low = 0xFFFFFFFFu;
    // Copies the list property filled in above, so it must stay after those three assignments.
    w->remoteReaderManagerProperty = w->remoteReaderListProperty;
    w->inlineQosSize = p->computeSampleSignature ? PRES_WRITER_HISTORY_DRIVER_INLINE_QOS_SIZE_WITH_SIGNATURE
                                                 : PRES_WRITER_HISTORY_DRIVER_INLINE_QOS_SIZE;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Overwrites the destination without freeing anything, so it must not own strings beforehand. Only
// the three texts are duplicated; other pointers, such as the writer-side filter list, still refer
// to what the source refers to.
int32_t PRESWriterHistoryDriverProperty_copy(PRESWriterHistoryDriverProperty *destination,
                                             const PRESWriterHistoryDriverProperty *source) ORX_NOEXCEPT
{
    *destination = *source;
    // The assignment above left the source's own pointers here. They are cleared before any
    // allocation, or the cleanup after a failure would wipe and free strings that belong to the
    // source.
    destination->topicName = nullptr;
    destination->typeName = nullptr;
    destination->keyMaterialKey = nullptr;
    // Stops at the first failure. Texts not reached yet are still null, so finalize frees only the
    // copies already made.
    if (!duplicate(&destination->topicName, source->topicName, true) ||
        !duplicate(&destination->typeName, source->typeName, true) ||
        !duplicate(&destination->keyMaterialKey, source->keyMaterialKey, false)) {
        PRESWriterHistoryDriverProperty_finalize(destination);
        return 0;
    }
    return 1;
}

// Releases the three texts and not the property itself. They are null afterwards, so a second call
// frees nothing.
void PRESWriterHistoryDriverProperty_finalize(PRESWriterHistoryDriverProperty *property) ORX_NOEXCEPT
{
    if (property == nullptr) {
        return;
    }
    /* The key material protects durable tokens: it does not outlive its use. */
    PRESWriterHistoryDriver_zeroKeyMaterial(property->keyMaterialKey);
    // Comes after the key material is cleared, since the buffer is gone once this loop has freed
    // it.
    for (char **text : {&property->topicName, &property->typeName, &property->keyMaterialKey}) {
        if (*text != nullptr) {
            ORXOsapiHeap_freeString(*text);
            *text = nullptr;
        }
    }
}

// Expects the driver's type plugin, encapsulations, session count and filter-status setting to be
// in place already. The caller supplies nonCacheableSessions with room for one entry per session,
// and must keep it as long as the property is used, because only its address is stored. After a
// return of 0 the property is partly filled.
int32_t PRESWriterHistoryDriver_propertyToWriterHistoryProperty(PRESWriterHistoryDriver *driver,
                                                                ZEPH_WriterHistory_Property *w,
                                                                const PRESWriterHistoryDriverProperty *p,
                                                                int32_t batchSampleInfoSize,
                                                                int32_t *nonCacheableSessions) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "PRESWriterHistoryDriver_propertyToWriterHistoryProperty";
    const PRESTypePlugin *tp = driver->typePlugin;
    // A type plugin without this operation is treated as unkeyed.
    const int32_t keyKind = tp->getKeyKind != nullptr ? tp->getKeyKind() : 0;
    copyPlainMembers(w, p);
    /* The session samples keep a filter status (32 indices, zero-filled)
     * only for the driver's filter-status cache. */
    w->filterIndexCount = driver->filterStatusCacheEnabled ? 0 : -1;
    // An unkeyed writer has exactly one instance, whatever limits were configured. Its
    // per-instance limit is set to the overall one, so that it cannot stop the writer before
    // maxSamples does.
    if (keyKind == 0) {
        w->initialInstances = 1;
        w->maxInstances = 1;
        w->instancesIncrement = 1;
        w->maxSamplesPerInstance = w->maxSamples;
        w->keyless = 1;
    }
    if (p->computeSampleSignature) {
        driver->signatureKeyId = p->signatureKeyId;
    }
    w->nonCacheableSessionCount = 0;
    w->nonCacheableSessionIds = nonCacheableSessions;
    const PRESWriterHistoryDriverSessionFilterList *filters = p->writerSideFilterList;
    if (filters != nullptr && filters->entries != nullptr) {
        // The position of a filter in the list is its session id: entries with cacheable 1, 0, 0
        // give ids 1 and 2 and a count of 2. The count is checked as well, so a list longer than
        // the session count cannot write past the array.
        for (int32_t i = 0; i < filters->count && w->nonCacheableSessionCount < driver->sessionCount; ++i) {
            if (filters->entries[i].cacheable == 0) {
                nonCacheableSessions[w->nonCacheableSessionCount++] = i;
            }
        }
    }
    // The property borrows the driver's arrays, so the driver must outlive its use. The sizes they
    // point to are filled in by the steps below.
    w->encapsulationCount = (int32_t)driver->encapsulationCount;
    w->encapsulations = driver->encapsulations;
    w->maxSerializedSampleSizes = driver->sampleBufferProperty;
    w->maxSerializedKeySizes = driver->keyBufferProperty;
    SizeResult sizes{0, 0};
    // computeBatch must be last, as it reads the minimum and maximum sample sizes the earlier
    // steps leave in sizes. The first step to fail ends the chain.
    if (!computeMinSizes(driver, w, &sizes) || !computeKeySizes(driver, p, keyKind, METHOD_NAME) ||
        !computeSampleSizes(driver, p, &sizes, METHOD_NAME) ||
        !computeBatch(w, p, sizes, tp, batchSampleInfoSize, METHOD_NAME)) {
        return 0;
    }
    return 1;
}

// A value the user already set under this name only causes a warning; the attribute is asserted
// all the same.
int32_t PRESWriterHistoryDriver_assertIntToWriterHistoryAttributesSeq(ZEPH_WriterHistory_AttributeSeq *attributes,
                                                                      const char *name, int32_t value,
                                                                      VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "PRESWriterHistoryDriver_assertIntToWriterHistoryAttributesSeq";
    if (ZEPH_WriterHistory_AttributeSeq_get_attribute(attributes, name) != nullptr) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_IGNORE_TEMPLATE,
                 "%s property will be ignored because storage_settings.enable is TRUE.", name);
    }
    // Room enough for any int32: the longest, -2147483648, takes 11 characters and a terminator.
    char text[22];
    if (snprintf(text, sizeof(text), "%d", (int)value) <= 0) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                 "%d value cannot be converted to string.", (int)value);
        return 0;
    }
    // The text is a local buffer, so this relies on the list not keeping the pointer after the
    // call.
    if (!ZEPH_WriterHistory_AttributeSeq_assert_attribute(attributes, 1, name, text)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s attribute\n.", name);
        return 0;
    }
    return 1;
}

namespace zeph::pres::detail {
namespace {

// The text counterpart of the integer function above. With warn false, an attribute already in the
// list is not reported.
bool assertText(ZEPH_WriterHistory_AttributeSeq *attributes, const char *name, const char *value, bool warn,
                VRAKWorker *worker, const char *method)
{
    if (warn && ZEPH_WriterHistory_AttributeSeq_get_attribute(attributes, name) != nullptr) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_IGNORE_TEMPLATE,
                 "%s property will be ignored because storage_settings.enable is TRUE.", name);
    }
    if (!ZEPH_WriterHistory_AttributeSeq_assert_attribute(attributes, 1, name, value)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s attribute.", name);
        return false;
    }
    return true;
}

} // namespace
} // namespace zeph::pres::detail

// Describes the storage to the writer history as name and value pairs. If an attribute fails,
// those asserted before it stay in the list, so the caller must not use the list after a return of
// 0.
int32_t
PRESWriterHistoryDriver_persistentStorageToWriterHistoryAttributesSeq(ZEPH_WriterHistory_AttributeSeq *attributes,
                                                                      const PRESWriterHistoryDriverProperty *p,
                                                                      VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "PRESWriterHistoryDriver_persistentStorageToWriterHistoryAttributesSeq";
    // The string is built on the heap and owned here. If it cannot be built, the list has not been
    // touched yet.
    char *dsn = PRESPersistentStorageSettings_toDSN(&p->storageSettings);
    if (dsn == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s attribute value.",
                 "dsn");
        return 0;
    }
    // Evaluated left to right and stopped at the first failure. Only the dsn is asserted without a
    // warning; the names after it are reported when the user had set them.
    const bool ok =
        assertText(attributes, "dsn", dsn, false, worker, METHOD_NAME) &&
        assertText(attributes, "driver", "orxsqlite", true, worker, METHOD_NAME) &&
        assertText(attributes, "in_memory_state", p->storageInMemoryState ? "1" : "0", true, worker, METHOD_NAME) &&
        assertText(attributes, "restore", p->storageRestore ? "1" : "0", true, worker, METHOD_NAME) &&
        PRESWriterHistoryDriver_assertIntToWriterHistoryAttributesSeq(attributes, "instance_cache_init_size",
                                                                      p->storageInstanceCacheInitial, worker) &&
        PRESWriterHistoryDriver_assertIntToWriterHistoryAttributesSeq(attributes, "instance_cache_max_size",
                                                                      p->storageInstanceCacheMax, worker) &&
        PRESWriterHistoryDriver_assertIntToWriterHistoryAttributesSeq(attributes, "sample_cache_init_size",
                                                                      p->storageSampleCacheInitial, worker) &&
        PRESWriterHistoryDriver_assertIntToWriterHistoryAttributesSeq(attributes, "sample_cache_max_size",
                                                                      p->storageSampleCacheMax, worker);
    // Reached on success and failure alike, which is why the result is held in ok and not returned
    // directly from the chain.
    ORXOsapiHeap_freeString(dsn);
    return ok ? 1 : 0;
}
