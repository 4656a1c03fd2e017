/* Writer serialization buffers of the default endpoint data.
 *
 * createWriterPool fills the pool's encapsulation ids, default id,
 * allocators and (with batching) batch buffer sizes; the endpoint data owns
 * them and its deletion frees them. Every buffer handed out carries its
 * allocator in the word in front of it, so returnBuffer needs no lookup.
 * No lock: callers hold the writer's exclusive area.
 */
#include "pres/typePlugin/WriterBufferPool.h"

#include <stdio.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "pres/PresLog.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/bufferPool/BufferPool.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "vrak/string/String.h"

#define WB_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                 \
    PRESLog_paramMsg((LEVEL), PRES_SUBMODULE_MASK_TYPE_PLUGIN, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace zeph::pres::detail {
namespace {

const uint32_t kSizeCap = PRES_TYPEPLUGIN_UNBOUNDED_SERIALIZED_SIZE; /* 0x7FFFFBFF */

uint32_t roundUp4(uint32_t size)
{
    if (size >= kSizeCap) {
        return PRES_TYPEPLUGIN_MAX_WRITER_BUFFER_SIZE;
    }
    const uint32_t rounded = (size + 3u) & ~3u;
    return rounded > PRES_TYPEPLUGIN_MAX_WRITER_BUFFER_SIZE ? PRES_TYPEPLUGIN_MAX_WRITER_BUFFER_SIZE : rounded;
}

uint32_t transformedSize(const PRESTypePluginDefaultParticipantData *participantData, uint32_t size)
{
    if (participantData == nullptr || participantData->transformationSizeFnc == nullptr) {
        return size;
    }
    return roundUp4(participantData->transformationSizeFnc(participantData->participant, size));
}

/* The pool set's property: growth 1, unlimited, proportional; buckets up
 * to maxBucket, aligned to 4. */
VRAKFastBufferPoolSetProperty poolSetProperty(int32_t maxBucket)
{
    VRAKFastBufferPoolSetProperty property = {};
    property.poolProperty.growth.initial = 1;
    property.poolProperty.growth.maximal = -1;
    property.poolProperty.growth.increment = VRAK_FAST_BUFFER_POOL_GROWTH_PROPORTIONAL;
    property.maxBucket = maxBucket;
    property.bufferAlignment = 4;
    return property;
}

int32_t positionOf(const PRESTypePluginPool *pool, uint16_t encapsulationId)
{
    const uint16_t id = encapsulationId == 0xFFFFu ? pool->defaultEncapsulationId : encapsulationId;
    for (int32_t i = 0; i < pool->encapsulationCount; ++i) {
        if (pool->encapsulationIds[i] == id) {
            return i;
        }
    }
    return -1;
}

/* What createWriterPool works with, step after step. */
struct WriterPoolContext {
    PRESTypePluginDefaultEndpointData *data;
    const PRESTypePluginEndpointInfo *info;
    PRESTypePluginGetSerializedSampleMaxSizeFunction maxSizeFnc;
    void *maxSizeParam;
    bool odbc;
    int32_t initial;
    int32_t maximal;
    uint32_t *maxSizes;       /* rounded, per encapsulation */
    uint32_t *unroundedSizes; /* per encapsulation */
};

const char *const kCreateWriterPool = "PRESTypePluginDefaultEndpointData_createWriterPool";

int32_t allocateArrays(WriterPoolContext *ctx)
{
    PRESTypePluginPool *pool = ctx->data->pool;
    const PRESTypePluginEndpointInfo *info = ctx->info;
    const int32_t count = info->encapsulationCount > 0 ? info->encapsulationCount : 1;
    if (!ORXOsapiHeap_allocateArrayFunc((void **)&pool->encapsulationIds, (size_t)count, sizeof(uint16_t),
                                        "ORXEncapsulationId")) {
        WB_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateWriterPool, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                     "Encapsulations array");
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        pool->encapsulationIds[i] = info->encapsulationCount > 0 && info->encapsulations != nullptr
                                        ? info->encapsulations[i].encapsulationId
                                        : (uint16_t)PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE;
    }
    if (!ORXOsapiHeap_allocateArray(&pool->allocators, count, struct VRAKPluggableMemoryAllocator *)) {
        WB_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateWriterPool, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                     "Array of VRAKPluggableMemoryAllocator");
        return 0;
    }
    memset(pool->allocators, 0, sizeof(*pool->allocators) * (size_t)count);
    /* The count is set only once the allocator array exists, so a deletion
     * after a failure walks only what is there. */
    pool->encapsulationCount = count;
    if (info->batchingEnabled && !ORXOsapiHeap_allocateArray(&pool->batchBufferSizes, count, int32_t)) {
        WB_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateWriterPool, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                     "Array of batchBufferSize");
        return 0;
    }
    return 1;
}

bool isOdbcHistory(const PRESTypePluginEndpointInfo *info, const PRESTypePluginDefaultParticipantData *pd)
{
    const char *name = PRESTypePluginAttributeListHelper_getPropertyValue(&info->properties,
                                                                          PRES_TYPEPLUGIN_PROPERTY_HISTORY_PLUGIN_NAME);
    if (name != nullptr) {
        return strcmp(name, PRES_TYPEPLUGIN_ODBC_HISTORY_PLUGIN_NAME) == 0;
    }
    return pd != nullptr && pd->odbcHistory;
}

int32_t decideStaticCounts(WriterPoolContext *ctx)
{
    const PRESTypePluginEndpointInfo *info = ctx->info;
    const PRESTypePluginDefaultParticipantData *pd = ctx->data->participantData;
    if (ctx->odbc) {
        int32_t initial =
            pd != nullptr ? pd->odbcSampleCacheInitSize : PRES_TYPEPLUGIN_ODBC_SAMPLE_CACHE_INIT_SIZE_DEFAULT;
        const char *value = PRESTypePluginAttributeListHelper_getPropertyValue(
            &info->properties, PRES_TYPEPLUGIN_PROPERTY_ODBC_SAMPLE_CACHE_INIT_SIZE);
        if (value != nullptr) {
            const char *end = nullptr;
            if (value[0] == '\0' || !ORXOsapiUtility_strtolWithBase(value, &end, &initial, 0, 0) || end == nullptr ||
                *end != '\0') {
                WB_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateWriterPool, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                             "error parsing property '%s'\n", PRES_TYPEPLUGIN_PROPERTY_ODBC_SAMPLE_CACHE_INIT_SIZE);
                return 0;
            }
        }
        ctx->initial = initial < 0 ? 1 : (initial == INT32_MAX ? INT32_MAX : initial + 1);
        ctx->maximal = -1;
        return 1;
    }
    const int32_t initial = info->batchingEnabled ? info->initialBatchBuffers : info->initialSamples;
    int32_t maximal = info->batchingEnabled ? info->maxBatchBuffers : info->maxSamples;
    if (maximal == 0) {
        maximal = -1;
    }
    if (maximal < -1) {
        WB_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateWriterPool, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                     "writerBufferStaticMaxSize (%d) cannot be less than %s\n", (int)maximal, "-1");
        return 0;
    }
    if (maximal != -1 && maximal < initial) {
        WB_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateWriterPool, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                     "writerBufferStaticInitialSize (%d) cannot be larger than writerBufferStaticMaxSize (%d)\n",
                     (int)initial, (int)maximal);
        return 0;
    }
    ctx->initial = initial;
    ctx->maximal = maximal;
    return 1;
}

uint32_t unroundedMaxSize(const WriterPoolContext *ctx, uint16_t id)
{
    if (ctx->maxSizeFnc == nullptr) {
        return 0;
    }
    const uint32_t size = ctx->maxSizeFnc(ctx->maxSizeParam, 1, id, 0);
    return size > kSizeCap ? kSizeCap : size;
}

int32_t computeSizes(WriterPoolContext *ctx)
{
    PRESTypePluginPool *pool = ctx->data->pool;
    const int32_t count = pool->encapsulationCount;
    if (!ORXOsapiHeap_allocateArray(&ctx->maxSizes, (size_t)count * 2, uint32_t)) {
        WB_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateWriterPool, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                     "Array of maxSerializedSizes");
        return 0;
    }
    ctx->unroundedSizes = ctx->maxSizes + count;
    int32_t largest = 0;
    for (int32_t i = 0; i < count; ++i) {
        ctx->unroundedSizes[i] = unroundedMaxSize(ctx, pool->encapsulationIds[i]);
        uint32_t size = roundUp4(ctx->unroundedSizes[i]);
        if (ctx->info->transformationEnabled) {
            size = transformedSize(ctx->data->participantData, size);
        }
        ctx->maxSizes[i] = size;
        if (size > ctx->maxSizes[largest]) {
            largest = i;
        }
    }
    pool->defaultEncapsulationId = pool->encapsulationIds[largest];
    return 1;
}

int32_t batchBufferSizeOf(const WriterPoolContext *ctx, uint32_t unroundedMax)
{
    const PRESTypePluginDefaultParticipantData *pd = ctx->data->participantData;
    if (pd != nullptr && pd->batchBufferSizeFnc != nullptr) {
        return pd->batchBufferSizeFnc(pd->participant, ctx->info, unroundedMax);
    }
    const int32_t maxSize = (int32_t)roundUp4(unroundedMax);
    return ctx->info->batchMaxDataBytes > maxSize ? ctx->info->batchMaxDataBytes : maxSize;
}

VRAKPluggableMemoryAllocator *newSinglePool(const WriterPoolContext *ctx, int32_t position, int32_t bufferSize)
{
    const PRESTypePluginPool *pool = ctx->data->pool;
    const PRESTypePluginEndpointInfo *info = ctx->info;
    int32_t size = bufferSize;
    if (info->batchingEnabled && pool->batchBufferSizes[position] > size) {
        size = pool->batchBufferSizes[position];
    }
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = ctx->initial;
    property.growth.maximal = ctx->maximal;
    property.growth.increment = -1;
    if (ctx->maximal != -1) {
        /* Spares: a transformation and a compression each hold one more
         * buffer while a sample is being written. */
        const int32_t spare = (info->transformationEnabled ? 1 : 0) + (info->compressionPlugin != nullptr ? 1 : 0);
        property.growth.maximal += spare;
        if (info->batchingEnabled && spare > 0 && pool->encapsulationIds[position] == pool->defaultEncapsulationId) {
            property.growth.maximal += 1;
        }
    }
    return VRAKFastBufferPool_newPluggableMemoryAllocator(size, 4, &property);
}

int32_t createAllocator(WriterPoolContext *ctx, int32_t position)
{
    PRESTypePluginPool *pool = ctx->data->pool;
    const int32_t bufferSize = (int32_t)ctx->maxSizes[position];
    if (ctx->info->batchingEnabled) {
        pool->batchBufferSizes[position] = batchBufferSizeOf(ctx, ctx->unroundedSizes[position]);
    }
    int32_t kind = PRESTypePlugin_getPluggableAllocatorKind(ctx->info, ctx->data, position, bufferSize,
                                                            ctx->data->participantData);
    if (kind == PRES_TYPEPLUGIN_ALLOCATOR_KIND_INVALID) {
        WB_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateWriterPool, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "allocatorKind");
        return 0;
    }
    if (kind == PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET && pool->getSerializedSampleSizeFnc == nullptr) {
        if (ctx->unroundedSizes[position] >= PRES_TYPEPLUGIN_MAX_WRITER_BUFFER_SIZE) {
            WB_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateWriterPool, ORX_LOG_CONFIG_FAILURE_TEMPLATE, "%s",
                         "Cannot use a VRAKFastBufferPoolSet to provide serialization buffers for an unbounded "
                         "type without an implementation for getSerializedSampleSize.");
            return 0;
        }
        WB_PARAM_LOG(ORX_LOG_BIT_WARNING, kCreateWriterPool, ORX_LOG_CONFIG_FAILURE_TEMPLATE, "%s",
                     "Cannot use a VRAKFastBufferPoolSet to provide serialization buffers without an "
                     "implementation for getSerializedSampleSize. Instead, using a VRAKFastBufferPool.");
        kind = PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL;
    }
    if (kind == PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET) {
        const VRAKFastBufferPoolSetProperty property = poolSetProperty(bufferSize);
        pool->allocators[position] = VRAKFastBufferPoolSet_newPluggableMemoryAllocator(0, nullptr, &property);
    } else {
        pool->allocators[position] = newSinglePool(ctx, position, bufferSize);
    }
    if (pool->allocators[position] == nullptr) {
        WB_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateWriterPool, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                     "VRAKPluggableMemoryAllocator for encapsulation %d", (int)position);
        return 0;
    }
    return 1;
}

/* The reason of a choice made without the property. */
void formatChoice(char *pool, char *reason, size_t size, int32_t kind, int32_t minSize, int32_t bucket, int32_t maxSize,
                  int32_t batch, int32_t batching)
{
    if (kind == PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL) {
        snprintf(pool, size, "single buffer pool with %d byte buffers", (int)(batching ? batch : maxSize));
        if (batching) {
            snprintf(reason, size, "batching is enabled");
        } else if (minSize < 0) {
            snprintf(reason, size, "the type plugin does not provide a way to calculate the minimum serialized size");
        } else if (minSize == maxSize) {
            snprintf(reason, size, "this is a fixed size (%d bytes) type", (int)maxSize);
        } else {
            snprintf(reason, size, "the minimum (%d) and maximum (%d) sample serialized sizes fall in the same bucket",
                     (int)minSize, (int)maxSize);
        }
        return;
    }
    if (batching || minSize < 0) {
        snprintf(pool, size, "set of buffer pools with buffers up to %d bytes", (int)maxSize);
        if (batching) {
            snprintf(reason, size,
                     "batching is enabled and the maximum (%d) sample serialized size is greater than the batch "
                     "buffer size (%d)",
                     (int)maxSize, (int)batch);
        } else {
            snprintf(reason, size, "the type plugin does not provide a way to calculate the minimum serialized size");
        }
        return;
    }
    snprintf(pool, size, "set of buffer pools with buffers ranging in size from %d to %d bytes", (int)bucket,
             (int)maxSize);
    if ((uint32_t)maxSize == PRES_TYPEPLUGIN_MAX_WRITER_BUFFER_SIZE) {
        snprintf(reason, size, "the type is unbounded");
    } else {
        snprintf(reason, size,
                 "the minimum (%d) and maximum (%d) sample serialized sizes do not fall in the same buckets "
                 "(min=%d and max=%d)",
                 (int)minSize, (int)maxSize, (int)bucket, (int)maxSize);
    }
}

/* 1 pool set, 0 single pool, -1 an invalid value, -2 no property. */
int32_t kindFromProperty(const PRESTypePluginEndpointInfo *info)
{
    const char *value = PRESTypePluginAttributeListHelper_getPropertyValue(
        &info->properties, PRES_TYPEPLUGIN_PROPERTY_UNDERLYING_ALLOCATOR);
    if (value == nullptr) {
        return -2;
    }
    if (VRAKString_iCompare(value, "fast_buffer_pool") == 0) {
        return PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL;
    }
    if (VRAKString_iCompare(value, "fast_buffer_pool_set") == 0) {
        return PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET;
    }
    WB_PARAM_LOG(ORX_LOG_BIT_ERROR, "PRESTypePlugin_getPluggableAllocatorKind", ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                 "property '%s' (value '%s', expect one of \"fast_buffer_pool\" and \"fast_buffer_pool_set\")",
                 PRES_TYPEPLUGIN_PROPERTY_UNDERLYING_ALLOCATOR, value);
    return -1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

uint32_t PRESTypePluginDefaultEndpointData_getWriterBufferSize(
    const struct PRESTypePluginEndpointInfo *endpointInfo, PRESTypePluginGetSerializedSampleMaxSizeFunction maxSizeFnc,
    PRESTypePluginGetSerializedSampleMaxSizeFunction minSizeFnc, void *param, uint16_t encapsulationId,
    const struct PRESTypePluginDefaultParticipantData *participantData) noexcept
{
    const PRESTypePluginGetSerializedSampleMaxSizeFunction fnc = maxSizeFnc != nullptr ? maxSizeFnc : minSizeFnc;
    if (fnc == nullptr) {
        return 0;
    }
    uint32_t size = fnc(param, 1, encapsulationId, 0);
    size = roundUp4(size > kSizeCap ? kSizeCap : size);
    if (endpointInfo != nullptr && endpointInfo->transformationEnabled) {
        size = transformedSize(participantData, size);
    }
    return size;
}

void PRESTypePlugin_logPluggableAllocatorKind(int32_t kind, int32_t minSize, int32_t bucketSize, int32_t bufferSize,
                                              int32_t batchBufferSize, int32_t batching, int32_t propertySet,
                                              const char *typeName) noexcept
{
    char pool[128];
    char reason[128];
    formatChoice(pool, reason, sizeof(pool), kind, minSize, bucketSize, bufferSize, batchBufferSize, batching);
    if (propertySet) {
        snprintf(reason, sizeof(reason), "the %s property was set", PRES_TYPEPLUGIN_PROPERTY_UNDERLYING_ALLOCATOR);
    }
    WB_PARAM_LOG(ORX_LOG_BIT_LOCAL, "PRESTypePlugin_getPluggableAllocatorKind", ORX_LOG_INITIALIZE_TEMPLATE,
                 "the writer serialized sample pool will use a %s for type '%s' because %s.", pool,
                 typeName != nullptr ? typeName : "", reason);
}

int32_t PRESTypePlugin_getPluggableAllocatorKind(
    const struct PRESTypePluginEndpointInfo *endpointInfo, struct PRESTypePluginDefaultEndpointData *data,
    int32_t position, int32_t bufferSize, const struct PRESTypePluginDefaultParticipantData *participantData) noexcept
{
    const PRESTypePluginPool *pool = data->pool;
    const PRESTypePlugin *plugin = endpointInfo->typePlugin;
    const char *typeName = plugin != nullptr ? plugin->endpointTypeName : nullptr;
    const int32_t batching = endpointInfo->batchingEnabled ? 1 : 0;
    const int32_t batch = batching && pool->batchBufferSizes != nullptr ? pool->batchBufferSizes[position] : 0;
    int32_t minSize = -1;
    int32_t bucket = bufferSize;
    int32_t kind = kindFromProperty(endpointInfo);
    const bool propertySet = kind >= 0;
    if (kind == -1) {
        return PRES_TYPEPLUGIN_ALLOCATOR_KIND_INVALID;
    }
    if (plugin != nullptr && plugin->getSerializedSampleMinSize != nullptr && !batching) {
        minSize = (int32_t)PRESTypePluginDefaultEndpointData_getWriterBufferSize(
            endpointInfo, nullptr, plugin->getSerializedSampleMinSize, pool->getSerializedSampleSizeParam,
            pool->encapsulationIds[position], participantData);
        const VRAKFastBufferPoolSetProperty property = poolSetProperty(bufferSize);
        bucket = VRAKFastBufferPoolSet_getBufferSizeBucket(&property, minSize);
    }
    if (!propertySet) {
        if (batching) {
            kind = bufferSize > batch ? PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET
                                      : PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL;
        } else if (minSize >= 0) {
            kind = bucket != bufferSize ? PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET
                                        : PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL;
        } else {
            kind = (uint32_t)bufferSize > 0x7FFFFBFBu ? PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET
                                                      : PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL;
        }
    }
    PRESTypePlugin_logPluggableAllocatorKind(kind, minSize, bucket, bufferSize, batch, batching, propertySet ? 1 : 0,
                                             typeName);
    return kind;
}

int32_t PRESTypePluginDefaultEndpointData_createWriterPool(struct PRESTypePluginDefaultEndpointData *data,
                                                           const struct PRESTypePluginEndpointInfo *endpointInfo,
                                                           PRESTypePluginGetSerializedSampleMaxSizeFunction maxSizeFnc,
                                                           void *maxSizeParam,
                                                           PRESTypePluginGetSerializedSampleSizeFunction sizeFnc,
                                                           void *sizeParam) noexcept
{
    WriterPoolContext ctx = {};
    ctx.data = data;
    ctx.info = endpointInfo;
    ctx.maxSizeFnc = maxSizeFnc;
    ctx.maxSizeParam = maxSizeParam;
    int32_t ok = 0;
    PRESTypePluginPool *pool = data->pool;
    if (pool->allocators != nullptr || pool->encapsulationIds != nullptr) {
        /* A second call would lose the allocators made by the first. */
        WB_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateWriterPool, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                     "writer pool: already created");
        return 0;
    }
    if (!allocateArrays(&ctx)) {
        goto done;
    }
    ctx.odbc = isOdbcHistory(endpointInfo, data->participantData);
    pool->getSerializedSampleSizeFnc = sizeFnc;
    pool->getSerializedSampleSizeParam = sizeFnc != nullptr && sizeParam == nullptr ? data : sizeParam;
    if (!decideStaticCounts(&ctx) || !computeSizes(&ctx)) {
        goto done;
    }
    for (int32_t i = 0; i < pool->encapsulationCount; ++i) {
        if (!createAllocator(&ctx, i)) {
            goto done;
        }
    }
    ok = 1;
done:
    if (ctx.maxSizes != nullptr) {
        ORXOsapiHeap_freeArray(ctx.maxSizes);
    }
    return ok;
}

int32_t PRESTypePluginDefaultEndpointData_getBuffer(PRESTypePluginEndpointData ed, void *bufferOut,
                                                    uint16_t encapsulationId, const void *sample) noexcept
{
    PRESTypePluginDefaultEndpointData *data = (PRESTypePluginDefaultEndpointData *)ed;
    VRAKBuffer *buffer = (VRAKBuffer *)bufferOut;
    static const char *const METHOD_NAME = "PRESTypePluginDefaultEndpointData_getBuffer";
    const PRESTypePluginPool *pool = data->pool;
    const int32_t position = positionOf(pool, encapsulationId);
    if (position < 0) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, METHOD_NAME, ORX_LOG_GET_FAILURE_s,
                    "buffer for serialized sample; unexpected encapsulationId");
        return 0;
    }
    VRAKPluggableMemoryAllocator *allocator = pool->allocators[position];
    uint32_t size;
    if (VRAKPluggableMemoryAllocator_isFixedSize(allocator)) {
        size = (uint32_t)VRAKPluggableMemoryAllocator_getMaxBufferSize(allocator);
    } else if (sample != nullptr && pool->getSerializedSampleSizeFnc != nullptr) {
        const int32_t computed = (int32_t)pool->getSerializedSampleSizeFnc(pool->getSerializedSampleSizeParam, 1,
                                                                           pool->encapsulationIds[position], 0, sample);
        if (computed <= 0) {
            WB_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                         "serialized size of sample");
            return 0;
        }
        size = pool->endpointInfo.transformationEnabled ? transformedSize(data->participantData, (uint32_t)computed)
                                                        : roundUp4((uint32_t)computed);
    } else {
        size = buffer->length < 0 ? 0 : (uint32_t)buffer->length;
    }
    if (pool->endpointInfo.batchingEnabled && pool->batchBufferSizes != nullptr &&
        (int64_t)size < (int64_t)pool->batchBufferSizes[position]) {
        size = (uint32_t)pool->batchBufferSizes[position];
    }
    if (size > kSizeCap) {
        size = kSizeCap;
    }
    buffer->pointer = (char *)VRAKPluggableMemoryAllocator_getBuffer(allocator, (int32_t)size);
    buffer->length = buffer->pointer != nullptr ? (int32_t)size : 0;
    return 1;
}

void PRESTypePluginDefaultEndpointData_returnBuffer(PRESTypePluginEndpointData, void *bufferIn) noexcept
{
    VRAKBuffer *buffer = (VRAKBuffer *)bufferIn;
    if (buffer->pointer != nullptr) {
        VRAKPluggableMemoryAllocator_returnBuffer(buffer->pointer);
    }
    buffer->length = 0;
    buffer->pointer = nullptr;
}

int32_t PRESTypePluginDefaultEndpointData_getSerializationBufferSize(struct PRESTypePluginDefaultEndpointData *data,
                                                                     uint16_t encapsulationId) noexcept
{
    const int32_t position = positionOf(data->pool, encapsulationId);
    if (position < 0 || data->pool->allocators[position] == nullptr) {
        return 0;
    }
    return VRAKPluggableMemoryAllocator_getMaxBufferSize(data->pool->allocators[position]);
}
