/* The record pools of a durable history and the allocation and release of
 * its instance and sample records. The history owns the pools (created at
 * its creation, deleted at its teardown); records live from allocate to
 * free, under the writer's exclusive area.
 */
#include "writer_history/odbc/OdbcRecordPools.h"

#include <string.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

// Any negative maximum becomes -1, so -5 and -1 both mean no limit, while 0 and above pass through
// unchanged. A null result is what makes WriterHistoryOdbcRecordPools_initialize roll back.
struct VRAKFastBufferPool *newPool(int32_t size, int32_t initial, int32_t maximal, const char *typeName) noexcept
{
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = initial;
    property.growth.maximal = maximal < 0 ? -1 : maximal;
    property.zeroBufferContent = 1;
    return VRAKFastBufferPool_newWithParams(size, 8, nullptr, nullptr, nullptr, nullptr, &property, typeName, 0);
}

// Skipping null lets a half-built set be deleted, and clearing the caller's pointer makes a second
// deletion harmless.
void deletePool(struct VRAKFastBufferPool **pool) noexcept
{
    if (*pool != nullptr) VRAKFastBufferPool_delete(*pool);
    *pool = nullptr;
}

/* The payload length a new sample of this kind needs in encapsulation i. */
int32_t wantedLength(const struct WriterHistoryOdbcSettings *s, int32_t kind, int32_t i) noexcept
{
    // Both dispose kinds carry the key alone. With a key size of 16 and a sample size of 256 in
    // encapsulation i, a dispose needs 16 bytes, a write 256 and the remaining kinds 0.
    if (kind == WRITER_HISTORY_ODBC_KIND_DISPOSE || kind == WRITER_HISTORY_ODBC_KIND_DISPOSE_UNREGISTER) {
        return s->keyDataSize[i];
    }
    return kind == WRITER_HISTORY_ODBC_KIND_WRITE ? s->sampleDataSize[i] : 0;
}

// Stops at the first failure and gives nothing back itself: buffers already obtained for earlier
// encapsulations stay in the record, and allocateSample releases them through freeSample. Failures
// are logged here, so the caller must not log them again.
bool takePayloads(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample, void *userData, int32_t kind,
                  const char *method) noexcept
{
    const struct WriterHistoryOdbcSettings *s = &h->settings;
    for (int32_t i = 0; i < s->encapsulationCount; ++i) {
        struct ZEPH_WriterHistory_SerializedData *data = &sample->serializedData[i];
        data->encapsulationId = s->encapsulationIds[i];
        data->buffer.length = wantedLength(s, kind, i);
        // Without user data an empty payload needs no buffer and its pointer stays null. With user
        // data the owner is asked even for length 0, so the request still reaches getBuffer for
        // kinds that carry no payload.
        if (data->buffer.length == 0 && userData == nullptr) continue;
        if (h->listener.getBuffer == nullptr ||
            !h->listener.getBuffer(h->serializationAllocator, &data->buffer, data->encapsulationId)) {
            // freeSample hands non-null payload pointers back to the owner, so a refused request
            // must not leave a pointer in the record.
            data->buffer = {0, nullptr};
            WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                          "Buffer to create sample. Encapsulation %d\n", (int)data->encapsulationId);
            return false;
        }
        // An owner that reports success but supplies no memory is treated as a failure too. The
        // null pointer also tells freeSample that there is nothing to return for this
        // encapsulation.
        if (data->buffer.pointer == nullptr) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, method, "get sample serializedData serializedData buffer");
            return false;
        }
    }
    return true;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

// Builds the pools as a chain that stops at the first failure. Pointers after that point keep the
// values they had on entry, and the rollback deletes whatever is not null, so the pool pointers,
// h->keyDataPools included, must be null before the call.
int32_t WriterHistoryOdbcRecordPools_initialize(struct WriterHistoryOdbc *h,
                                                const struct WriterHistoryOdbcPoolSizes *sizes) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcRecordPools_initialize";
    const struct WriterHistoryOdbcSettings *s = &h->settings;
    struct WriterHistoryOdbcRecordPools *p = &h->pools;
    const int32_t count = s->encapsulationCount;
    // One sample can hold two buffers of this pool, its current parameters and the stored copy, so
    // a limit of 100 samples gives 200 buffers. No limit stays no limit.
    const int32_t protocolMaximal = sizes->sampleMaximal < 0 ? -1 : 2 * sizes->sampleMaximal;
    bool ok = (p->instancePool = newPool(sizeof(struct WriterHistoryOdbcInstance), sizes->instanceInitial,
                                         sizes->instanceMaximal, "struct WriterHistoryOdbcInstance")) != nullptr;
    for (int32_t i = 0; ok && i < count; ++i) {
        // An encapsulation without a key leaves its slot null, and allocateInstance reads that
        // null as a sign that no key buffer is needed.
        if (s->keyDataSize[i] == 0) continue;
        ok = (h->keyDataPools[i] =
                  newPool(s->keyDataSize[i], sizes->instanceInitial, sizes->instanceMaximal, "key data")) != nullptr;
    }
    // With a single encapsulation the instance uses the VRAKBuffer embedded in its own record, so
    // no array pool is created.
    ok = ok && (count <= 1 ||
                (p->keyDataArrayPool = newPool((int32_t)sizeof(struct VRAKBuffer) * count, sizes->instanceInitial,
                                               sizes->instanceMaximal, "key data array")) != nullptr);
    ok = ok && (p->samplePool = newPool(sizeof(struct WriterHistoryOdbcSample), sizes->sampleInitial,
                                        sizes->sampleMaximal, "struct WriterHistoryOdbcSample")) != nullptr;
    ok = ok &&
         (p->serializedDataPool = newPool((int32_t)sizeof(struct ZEPH_WriterHistory_SerializedData) * count,
                                          sizes->sampleInitial, sizes->sampleMaximal, "serialized data")) != nullptr;
    // Without inline QoS this pool stays null. allocateSample tests for that and then takes
    // neither of the two parameter buffers.
    ok = ok && (s->inlineQosSize <= 0 ||
                (p->protocolParametersPool = newPool(s->inlineQosSize, sizes->sampleInitial, protocolMaximal,
                                                     "protocol parameters")) != nullptr);
    if (!ok) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "allocate buffer pool");
        WriterHistoryOdbcRecordPools_finalize(h);
        return 0;
    }
    return 1;
}

// Instances and samples must be freed before this runs, because both free functions give their
// buffers back through these pools.
void WriterHistoryOdbcRecordPools_finalize(struct WriterHistoryOdbc *h) noexcept
{
    struct WriterHistoryOdbcRecordPools *p = &h->pools;
    deletePool(&p->protocolParametersPool);
    deletePool(&p->serializedDataPool);
    deletePool(&p->samplePool);
    deletePool(&p->keyDataArrayPool);
    // Runs over the full array rather than the configured count, so it does not depend on the
    // settings. Slots that were not filled are null and are skipped.
    for (int32_t i = 0; i < WRITER_HISTORY_ODBC_ENCAPSULATION_MAX; ++i) deletePool(&h->keyDataPools[i]);
    deletePool(&p->instancePool);
}

// Takes the record first, then the key-data array, then one key buffer per encapsulation that has
// a pool. The caller's pointer is set at the very end, so it stays null on each failure path.
int32_t WriterHistoryOdbcPlugin_allocateInstance(struct WriterHistoryOdbcInstance **out,
                                                 struct WriterHistoryOdbc *h) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_allocateInstance";
    *out = nullptr;
    struct WriterHistoryOdbcInstance *instance =
        (struct WriterHistoryOdbcInstance *)VRAKFastBufferPool_getBufferWithSize(h->pools.instancePool, -1);
    if (instance == nullptr) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "get buffer for instance");
        return 0;
    }
    memset(instance, 0, sizeof(*instance));
    // The zeroed hash still needs its length set, because the checks on reading a row back accept
    // a key hash of exactly this length.
    instance->keyHash.length = MIG_RTPS_KEY_HASH_MAX_LENGTH;
    const int32_t count = h->settings.encapsulationCount;
    // For one encapsulation keyData points into the record itself, so the record must not be moved
    // or copied bytewise while in use. freeInstance compares against this address to decide
    // whether the array came from a pool.
    instance->keyData = count > 1
                            ? (struct VRAKBuffer *)VRAKFastBufferPool_getBufferWithSize(h->pools.keyDataArrayPool, -1)
                            : &instance->inlineKeyData;
    bool ok = instance->keyData != nullptr;
    for (int32_t i = 0; ok && i < count; ++i) {
        instance->keyData[i] = {0, nullptr};
        if (h->keyDataPools[i] == nullptr) continue;
        instance->keyData[i].pointer = (char *)VRAKFastBufferPool_getBufferWithSize(h->keyDataPools[i], -1);
        // The length starts as the buffer's full size. Reading a row back later replaces it with
        // the length of the key actually stored.
        instance->keyData[i].length = h->settings.keyDataSize[i];
        ok = instance->keyData[i].pointer != nullptr;
    }
    if (!ok) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "get buffer for key data");
        (void)WriterHistoryOdbcPlugin_freeInstance(h, instance);
        return 0;
    }
    *out = instance;
    return 1;
}

// Accepts null as already freed. It also serves as the cleanup of a failed allocateInstance, so
// keyData itself may still be null here.
int32_t WriterHistoryOdbcPlugin_freeInstance(struct WriterHistoryOdbc *h,
                                             struct WriterHistoryOdbcInstance *instance) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_freeInstance";
    if (instance == nullptr) return 1;
    // The owner's finalizer runs before anything is given back, while the instance and its key
    // data are still intact. A failure is logged but does not stop the release, as the buffers
    // would otherwise be lost to the pools.
    if (h->listener.finalizeInstance != nullptr && h->listener.finalizeInstance(&h->listener, instance, nullptr) != 0) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                                      "instance");
    }
    if (instance->keyData != nullptr) {
        for (int32_t i = 0; i < h->settings.encapsulationCount; ++i) {
            if (instance->keyData[i].pointer != nullptr && h->keyDataPools[i] != nullptr) {
                VRAKFastBufferPool_returnBuffer(h->keyDataPools[i], instance->keyData[i].pointer);
            }
        }
        // The embedded array is part of the instance record and goes back with it. Handing its
        // address to the array pool would put memory there that the pool did not give out.
        if (instance->keyData != &instance->inlineKeyData) {
            VRAKFastBufferPool_returnBuffer(h->pools.keyDataArrayPool, instance->keyData);
        }
    }
    // The record goes back last, since the steps above still read keyData from it.
    VRAKFastBufferPool_returnBuffer(h->pools.instancePool, instance);
    return 1;
}

// Collects the record's buffers step by step and notes the first failure as text in one variable.
// Later steps are skipped once it is set, and a single cleanup at the end frees whatever was
// obtained.
int32_t WriterHistoryOdbcPlugin_allocateSample(struct WriterHistoryOdbcSample **out, struct WriterHistoryOdbc *h,
                                               int32_t withPayload, void *userData, int32_t kind,
                                               int32_t withProtocolParameters, struct VRAKWorker *) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_allocateSample";
    struct WriterHistoryOdbcRecordPools *p = &h->pools;
    *out = nullptr;
    struct WriterHistoryOdbcSample *sample =
        (struct WriterHistoryOdbcSample *)VRAKFastBufferPool_getBufferWithSize(p->samplePool, -1);
    if (sample == nullptr) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "get sample buffer");
        return 0;
    }
    // Zeroing is what makes the cleanup work: freeSample decides what to return by testing
    // pointers for null.
    memset(sample, 0, sizeof(*sample));
    sample->keyHash.length = MIG_RTPS_KEY_HASH_MAX_LENGTH;
    sample->protocolParametersPool = p->protocolParametersPool;
    sample->serializedData =
        (struct ZEPH_WriterHistory_SerializedData *)VRAKFastBufferPool_getBufferWithSize(p->serializedDataPool, -1);
    const char *failure = sample->serializedData == nullptr ? "get sample serializedData buffer" : nullptr;
    if (failure == nullptr) {
        // The array comes from the pool with unspecified content, so it is cleared before any
        // payload is requested. Otherwise freeSample could offer the owner a leftover pointer.
        memset(sample->serializedData, 0, sizeof(*sample->serializedData) * (size_t)h->settings.encapsulationCount);
        for (int32_t i = 0; i < h->settings.encapsulationCount; ++i) {
            sample->serializedData[i].encapsulationId = h->settings.encapsulationIds[i];
        }
        // The empty text means failed but already logged, since takePayloads reports its own
        // errors.
        if (withPayload && !takePayloads(h, sample, userData, kind, METHOD_NAME)) failure = "";
    }
    if (failure == nullptr && withProtocolParameters && p->protocolParametersPool != nullptr) {
        sample->protocolParameters = (char *)VRAKFastBufferPool_getBufferWithSize(p->protocolParametersPool, -1);
        sample->protocolParametersLength = h->settings.inlineQosSize;
        if (sample->protocolParameters == nullptr) failure = "get sample protocolParameters buffer";
    }
    // The stored copy's buffer is taken whenever the pool exists, even without
    // withProtocolParameters, because storeChangeableSampleFields needs somewhere to keep the last
    // parameters.
    if (failure == nullptr && p->protocolParametersPool != nullptr) {
        sample->storedProtocolParameters = (char *)VRAKFastBufferPool_getBufferWithSize(p->protocolParametersPool, -1);
        if (sample->storedProtocolParameters == nullptr) failure = "get sample oldProtocolParameters buffer";
    }
    if (failure != nullptr) {
        if (failure[0] != '\0') logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, failure);
        (void)WriterHistoryOdbcPlugin_freeSample(h, sample);
        return 0;
    }
    *out = sample;
    return 1;
}

// Also used on half-built records from allocateSample, so each buffer is tested for null before it
// is returned.
int32_t WriterHistoryOdbcPlugin_freeSample(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample) noexcept
{
    if (sample == nullptr) return 1;
    struct WriterHistoryOdbcRecordPools *p = &h->pools;
    if (sample->serializedData != nullptr) {
        for (int32_t i = 0; i < h->settings.encapsulationCount; ++i) {
            struct ZEPH_WriterHistory_SerializedData *data = &sample->serializedData[i];
            // Payload memory belongs to the owner and must go back through its callback with the
            // matching encapsulation id, not into one of these pools.
            if (data->buffer.pointer != nullptr && h->listener.returnBuffer != nullptr) {
                h->listener.returnBuffer(h->serializationAllocator, &data->buffer, data->encapsulationId);
            }
            data->buffer = {0, nullptr};
        }
        VRAKFastBufferPool_returnBuffer(p->serializedDataPool, sample->serializedData);
    }
    // This may be a buffer that the driver took and WriterHistoryOdbcSample_takeInlineQos adopted.
    // It comes from the same pool, so it is returned the same way.
    if (sample->protocolParameters != nullptr)
        VRAKFastBufferPool_returnBuffer(p->protocolParametersPool, sample->protocolParameters);
    if (sample->storedProtocolParameters != nullptr) {
        VRAKFastBufferPool_returnBuffer(p->protocolParametersPool, sample->storedProtocolParameters);
    }
    VRAKFastBufferPool_returnBuffer(p->samplePool, sample);
    return 1;
}
