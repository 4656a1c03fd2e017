/* Default participant and endpoint data of type plug-ins.
 *
 * Records: the participant data (one per participant and type) and the
 * endpoint data (one per reader or writer and type), which owns one
 * PRESTypePluginPool with the sample pool, the key pool, the writer's
 * allocators (WriterBufferPool.cpp) and the writer-loaned samples.
 *
 * Lifecycle: ParticipantData_new -> EndpointData_new[WithNotification] ->
 * createMD5Stream -> (createWriterPool for a writer) -> getSample/getKey/
 * getBuffer/loans ... -> EndpointData_delete -> ParticipantData_delete.
 *
 * Writer-loaned samples: one heap block per sample, a header then the
 * sample; the loan pool's 8-byte buffers each hold the sample's address,
 * and the header holds the buffer back (its handle). The mutex guards both
 * loan lists and every state word; everything else is used by the owning
 * endpoint under its exclusive area.
 */
#include "pres/typePlugin/DefaultEndpointData.h"

#include <stdio.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "pres/PresLog.h"
#include "pres/typePlugin/TypePluginLogTemplates.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"

#define TP_ERROR(METHOD, TMPL, ...)                                                                                    \
    PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, (METHOD), (TMPL), ##__VA_ARGS__)
#define TP_PARAM_ERROR(METHOD, TMPL, FORMAT, ...)                                                                      \
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace zeph::pres::detail {
namespace {

const char *const kPointerAlignmentText = "ORXOsapiAlignment_getAlignmentOf(void *)";

/* ---- Pools of samples and keys ----------------------------------------- */

/* The parameter of a pool of samples or keys: which creator pair it uses. */
struct CreatorPair {
    PRESTypePluginDefaultCreateFunction create;
    PRESTypePluginDefaultDeleteFunction destroy;
    PRESTypePluginDefaultCreateWithParamsFunction createWithParams;
    void *createParam;
    PRESTypePluginDefaultDeleteWithParamsFunction deleteWithParams;
    void *deleteParam;
};

int32_t initializePlainBuffer(void *param, void *buffer)
{
    void *object = ((CreatorPair *)param)->create();
    *(void **)buffer = object;
    return object != nullptr ? 1 : 0;
}

void finalizePlainBuffer(void *param, void *buffer)
{
    void *object = *(void **)buffer;
    if (object != nullptr) {
        ((CreatorPair *)param)->destroy(object);
    }
}

int32_t initializeParamBuffer(void *param, void *buffer)
{
    const CreatorPair *pair = (const CreatorPair *)param;
    *(void **)buffer = nullptr;
    return pair->createWithParams((void **)buffer, pair->createParam);
}

void finalizeParamBuffer(void *param, void *buffer)
{
    const CreatorPair *pair = (const CreatorPair *)param;
    pair->deleteWithParams((void **)buffer, pair->deleteParam);
}

/* A pool of 8-byte buffers holding one object pointer each, or null when
 * no creator pair is complete (*complete tells which). The CreatorPair must
 * live as long as the pool: it is stored beside the pool record. */
VRAKFastBufferPool *newObjectPool(CreatorPair *pair, int32_t initial, int32_t maximal, bool *complete)
{
    VRAKFastBufferPoolBufferInitializeFunction init = nullptr;
    VRAKFastBufferPoolBufferFinalizeFunction fini = nullptr;
    if (pair->create != nullptr && pair->destroy != nullptr) {
        init = initializePlainBuffer;
        fini = finalizePlainBuffer;
    } else if (pair->createWithParams != nullptr && pair->deleteWithParams != nullptr) {
        init = initializeParamBuffer;
        fini = finalizeParamBuffer;
    } else {
        *complete = false;
        return nullptr;
    }
    *complete = true;
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = initial;
    property.growth.maximal = maximal;
    return VRAKFastBufferPool_newWithParams((int32_t)sizeof(void *), (int32_t)alignof(void *), init, pair, fini, pair,
                                            &property, kPointerAlignmentText, 0);
}

/* The endpoint data with the creator pairs of its two pools beside it. */
struct EndpointBlock {
    PRESTypePluginDefaultEndpointData data;
    PRESTypePluginPool pool;
    CreatorPair samplePair;
    CreatorPair keyPair;
};

EndpointBlock *blockOf(PRESTypePluginDefaultEndpointData *data) { return (EndpointBlock *)(void *)data; }

/* ---- Creation ---------------------------------------------------------- */

struct EndpointCreators {
    CreatorPair sample;
    CreatorPair key;
};

int32_t makeSamplePool(EndpointBlock *block, const PRESTypePluginEndpointInfo *info)
{
    if (info->endpointKind != PRES_TYPEPLUGIN_ENDPOINT_KIND_READER || info->maxSamples == 0) {
        return 1;
    }
    bool complete = false;
    block->pool.samplePool = newObjectPool(&block->samplePair, info->initialSamples,
                                           PRESTypePluginEndpointInfo_getMaxSamples(info), &complete);
    if (complete && block->pool.samplePool == nullptr) {
        TP_ERROR("PRESTypePluginDefaultEndpointData_new", ORX_LOG_CREATION_FAILURE_s, "sample pool");
        return 0;
    }
    return 1;
}

PRESTypePluginDefaultEndpointData *newEndpointData(PRESTypePluginDefaultParticipantData *participantData,
                                                   const PRESTypePluginEndpointInfo *info,
                                                   const EndpointCreators *creators)
{
    static const char *const METHOD_NAME = "PRESTypePluginDefaultEndpointData_new";
    EndpointBlock *block = nullptr;
    /* One zero-filled block: the endpoint data, its pool and the creator
     * pairs the pools call back with. */
    if (!ORXOsapiHeap_reallocateMemoryInternal((void **)&block, sizeof(EndpointBlock), ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT,
                                               0, ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_allocateStructure",
                                               ORX_OSAPI_ALLOC_KIND_STRUCTURE,
                                               "struct PRESTypePluginDefaultEndpointData")) {
        TP_ERROR(METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(EndpointBlock));
        return nullptr;
    }
    memset(block, 0, sizeof(*block));
    PRESTypePluginDefaultEndpointData *data = &block->data;
    data->pool = &block->pool;
    PRESTypePluginInterpreterEndpoint *interp = &data->interpreter;
    interp->keyHashStream.endianness = ORX_CDR_BIG_ENDIAN;
    interp->keyHashStream.nativeEndianness = ORX_CDR_LITTLE_ENDIAN;
    interp->keyHashStream.needByteSwap = 1;
    interp->keyHashStream.encapsulationId = ORX_CDR_ENCAPSULATION_ID_CDR_BE;
    interp->programContext.endpointData = data;
    interp->programContext.userContext = info->programContextUserData;
    data->typePlugin = info->typePlugin;
    block->samplePair = creators->sample;
    block->keyPair = creators->key;
    block->pool.createSampleFnc = creators->sample.create;
    block->pool.deleteSampleFnc = creators->sample.destroy;
    block->pool.createSampleWithParamsFnc = creators->sample.createWithParams;
    block->pool.createSampleParam = creators->sample.createParam;
    block->pool.deleteSampleWithParamsFnc = creators->sample.deleteWithParams;
    block->pool.deleteSampleParam = creators->sample.deleteParam;
    block->pool.createKeyFnc = creators->key.create;
    block->pool.deleteKeyFnc = creators->key.destroy;
    block->pool.createKeyWithParamsFnc = creators->key.createWithParams;
    block->pool.createKeyParam = creators->key.createParam;
    block->pool.deleteKeyWithParamsFnc = creators->key.deleteWithParams;
    block->pool.deleteKeyParam = creators->key.deleteParam;
    if (!makeSamplePool(block, info)) {
        goto fail;
    }
    /* The loan mutex is made with a writer's data, not with its first loan,
     * so that two application threads loaning at once cannot both make the
     * loan pool: the pool is made under the mutex. */
    if (info->endpointKind == PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER) {
        block->pool.writerLoanedSampleMutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
        if (block->pool.writerLoanedSampleMutex == nullptr) {
            TP_ERROR(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "mutex");
            goto fail;
        }
    }
    block->pool.endpointInfo = *info;
    data->participantData = participantData;
    if (!PRESTypePluginSampleAssignabilityProperty_initialize(
            &interp->sampleAssignability, &info->properties,
            participantData != nullptr ? &participantData->sampleAssignability : nullptr)) {
        TP_ERROR(METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "sample assignability property");
        goto fail;
    }
    interp->forceMd5KeyHash = info->forceMd5KeyHash;
    data->compressionEnabled = info->compressionPlugin != nullptr ? 1 : 0;
    if (participantData != nullptr) {
        interp->programs = participantData->programs;
    }
    return data;
fail:
    PRESTypePluginDefaultEndpointData_delete(data);
    return nullptr;
}

/* ---- Writer-loaned samples --------------------------------------------- */

PRESTypePluginWriterLoanedSampleHeader *headerOf(void *sample)
{
    return (PRESTypePluginWriterLoanedSampleHeader *)((char *)sample - sizeof(PRESTypePluginWriterLoanedSampleHeader));
}

int32_t initializeLoanBuffer(void *param, void *buffer)
{
    const PRESTypePluginPool *pool = (const PRESTypePluginPool *)param;
    const size_t size = sizeof(PRESTypePluginWriterLoanedSampleHeader) + (size_t)pool->writerLoanedSampleSize;
    char *block = nullptr;
    if (!ORXOsapiHeap_allocateBufferAligned(&block, size, 8)) {
        return 0;
    }
    memset(block, 0, sizeof(PRESTypePluginWriterLoanedSampleHeader));
    *(void **)buffer = block + sizeof(PRESTypePluginWriterLoanedSampleHeader);
    return 1;
}

void finalizeLoanBuffer(void *, void *buffer)
{
    char *sample = (char *)*(void **)buffer;
    if (sample != nullptr) {
        ORXOsapiHeap_freeBufferAligned(sample - sizeof(PRESTypePluginWriterLoanedSampleHeader));
    }
}

/* Gives every loaned sample's buffer back to the loan pool, so that the
 * pool's deletion frees every block. */
void releaseLoanList(PRESTypePluginPool *pool, VRAKInlineList *list)
{
    if (list == nullptr) {
        return;
    }
    VRAKInlineListNode *node = VRAKInlineList_getFirst(list);
    while (node != nullptr) {
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
        VRAKInlineList_removeNodeEA(list, node);
        VRAKFastBufferPool_returnBuffer(pool->writerLoanedSamplePool,
                                        ((PRESTypePluginWriterLoanedSampleHeader *)node)->handle);
        node = next;
    }
    VRAKInlineList_delete(list);
}

void deleteLoanPool(PRESTypePluginPool *pool)
{
    releaseLoanList(pool, pool->inUseWriterLoanedSamples);
    releaseLoanList(pool, pool->freeWriterLoanedSamples);
    pool->inUseWriterLoanedSamples = nullptr;
    pool->freeWriterLoanedSamples = nullptr;
    VRAKFastBufferPool_delete(pool->writerLoanedSamplePool);
    pool->writerLoanedSamplePool = nullptr;
}

/* Makes the loan pool and its lists, with the loan mutex held; on failure
 * nothing is left. */
int32_t createLoanPool(PRESTypePluginDefaultEndpointData *data, const PRESTypePluginAllocationSettings *settings,
                       const void *argument1, const void *argument2)
{
    static const char *const METHOD_NAME = "PRESTypePluginDefaultEndpointData_getWriterLoanedSample";
    PRESTypePluginPool *pool = data->pool;
    const PRESTypePlugin *plugin = data->typePlugin;
    pool->writerLoanedSampleSize = plugin != nullptr && plugin->getWriterLoanedSampleSize != nullptr
                                       ? plugin->getWriterLoanedSampleSize(data, settings, argument1, argument2)
                                       : 0;
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    if (settings != nullptr) {
        property.growth.initial = settings->initialCount;
        property.growth.maximal = settings->maxCount;
        property.growth.increment = settings->incrementalCount;
    }
    const char *what = "writerLoanedSamplePool";
    pool->writerLoanedSamplePool =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(void *), 8, initializeLoanBuffer, pool, finalizeLoanBuffer,
                                         pool, &property, "unsigned char", 0);
    if (pool->writerLoanedSamplePool == nullptr) {
        goto fail;
    }
    what = "inUseWriterLoanedSamples";
    pool->inUseWriterLoanedSamples = VRAKInlineList_new();
    if (pool->inUseWriterLoanedSamples == nullptr) {
        goto fail;
    }
    what = "freeWriterLoanedSamples";
    pool->freeWriterLoanedSamples = VRAKInlineList_new();
    if (pool->freeWriterLoanedSamples == nullptr) {
        goto fail;
    }
    return 1;
fail:
    TP_ERROR(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, what);
    deleteLoanPool(pool);
    return 0;
}

/* False without a log line for an endpoint that has no loans (a reader). */
bool takeLoanMutex(PRESTypePluginPool *pool, const char *method)
{
    if (pool->writerLoanedSampleMutex == nullptr) {
        return false;
    }
    if (ORXOsapiSemaphore_take(pool->writerLoanedSampleMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TP_ERROR(method, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return false;
    }
    return true;
}

void giveLoanMutex(PRESTypePluginPool *pool, const char *method)
{
    if (ORXOsapiSemaphore_give(pool->writerLoanedSampleMutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TP_ERROR(method, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
}

/* ---- Builtin types ----------------------------------------------------- */

struct BuiltinTypeRow {
    const char *maxSizeProperty;
    const char *allocSizeProperty;
    const char *maxKeySizeProperty;
    const char *allocKeySizeProperty;
    int32_t defaultMaxSize;
    int32_t defaultMaxKeySize;
    bool keyed;
};

const BuiltinTypeRow kBuiltinTypes[PRES_TYPEPLUGIN_BUILTIN_TYPE_COUNT] = {
    {"dds.builtin_type.string.max_size", "dds.builtin_type.string.alloc_size", "dds.builtin_type.string.max_key_size",
     "dds.builtin_type.string.alloc_key_size", 1024, 1024, false},
    {"dds.builtin_type.octets.max_size", "dds.builtin_type.octets.alloc_size", "dds.builtin_type.octets.max_key_size",
     "dds.builtin_type.octets.alloc_key_size", 2048, 1024, false},
    {"dds.builtin_type.keyed_string.max_size", "dds.builtin_type.keyed_string.alloc_size",
     "dds.builtin_type.keyed_string.max_key_size", "dds.builtin_type.keyed_string.alloc_key_size", 1024, 1024, true},
    {"dds.builtin_type.keyed_octets.max_size", "dds.builtin_type.keyed_octets.alloc_size",
     "dds.builtin_type.keyed_octets.max_key_size", "dds.builtin_type.keyed_octets.alloc_key_size", 2048, 1024, true},
};

/* A decimal property value (text that is no number counts as 0), or
 * fallback when the property is absent. */
int32_t decimalProperty(const PRESTypePluginAttributeList *list, const char *name, int32_t fallback)
{
    const char *value = PRESTypePluginAttributeListHelper_getPropertyValue(list, name);
    if (value == nullptr) {
        return fallback;
    }
    const char *end = nullptr;
    int32_t number = 0;
    if (!ORXOsapiUtility_strtolWithBase(value, &end, &number, 10, 0)) {
        return 0;
    }
    return number;
}

/* Reads one size pair (maximum, alloc) of the participant table. */
int32_t readParticipantPair(const PRESTypePluginAttributeList *list, const char *maxName, const char *allocName,
                            int32_t defaultMax, int32_t *maxOut, int32_t *allocOut)
{
    static const char *const METHOD_NAME = "PRESTypePluginDefaultParticipantBuiltinTypeConfigData_initialize";
    const int32_t maxSize = decimalProperty(list, maxName, defaultMax);
    const int32_t allocSize = decimalProperty(list, allocName, maxSize);
    if (maxSize <= 0) {
        TP_ERROR(METHOD_NAME, PRES_LOG_INCONSISTENT_VALUE_s, maxName);
        return 0;
    }
    if (allocSize <= 0) {
        TP_ERROR(METHOD_NAME, PRES_LOG_INCONSISTENT_VALUE_s, allocName);
        return 0;
    }
    if (allocSize > maxSize) {
        TP_ERROR(METHOD_NAME, PRES_LOG_INCONSISTENT_VALUE_ss, allocName, maxName);
        return 0;
    }
    *maxOut = maxSize;
    *allocOut = allocSize;
    return 1;
}

/* Reads one alloc size of an endpoint against the participant's maximum. */
int32_t readEndpointAlloc(const PRESTypePluginAttributeList *list, const char *maxName, const char *allocName,
                          int32_t participantMax, int32_t participantAlloc, int32_t *allocOut)
{
    static const char *const METHOD_NAME = "PRESTypePluginDefaultEndpointBuiltinTypeConfigData_initialize";
    if (PRESTypePluginAttributeListHelper_getPropertyValue(list, maxName) != nullptr) {
        TP_ERROR(METHOD_NAME, PRES_LOG_INVALID_PROPERTY_s, maxName);
        return 0;
    }
    const int32_t allocSize = decimalProperty(list, allocName, participantAlloc);
    if (allocSize <= 0) {
        TP_ERROR(METHOD_NAME, PRES_LOG_INCONSISTENT_VALUE_s, allocName);
        return 0;
    }
    if (allocSize > participantMax) {
        TP_ERROR(METHOD_NAME, PRES_LOG_INCONSISTENT_VALUE_ss, allocName, maxName);
        return 0;
    }
    *allocOut = allocSize;
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

/* ---- Endpoint info ----------------------------------------------------- */

int32_t PRESTypePluginEndpointInfo_getMaxSamples(const struct PRESTypePluginEndpointInfo *info) noexcept
{
    return info->maxSamples == -1 ? -1 : info->maxSamples + 1;
}

int32_t PRESTypePluginEndpointInfo_getInitialSamples(const struct PRESTypePluginEndpointInfo *info) noexcept
{
    return info->initialSamples != info->maxSamples ? info->initialSamples
                                                    : PRESTypePluginEndpointInfo_getMaxSamples(info);
}

/* ---- Participant data -------------------------------------------------- */

struct PRESTypePluginDefaultParticipantData *
PRESTypePluginDefaultParticipantData_new(const struct PRESTypePluginParticipantInfo *participantInfo) noexcept
{
    static const char *const METHOD_NAME = "PRESTypePluginDefaultParticipantData_new";
    PRESTypePluginDefaultParticipantData *data = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&data, struct PRESTypePluginDefaultParticipantData)) {
        TP_ERROR(METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                 (int)sizeof(PRESTypePluginDefaultParticipantData));
        return nullptr;
    }
    memset(data, 0, sizeof(*data));
    data->reserved1 = -2;
    data->reserved3 = -2;
    const PRESTypePluginAttributeList *list = participantInfo != nullptr ? &participantInfo->properties : nullptr;
    const char *historyName =
        PRESTypePluginAttributeListHelper_getPropertyValue(list, PRES_TYPEPLUGIN_PROPERTY_HISTORY_PLUGIN_NAME);
    data->odbcHistory =
        historyName != nullptr && strcmp(historyName, PRES_TYPEPLUGIN_ODBC_HISTORY_PLUGIN_NAME) == 0 ? 1 : 0;
    data->odbcSampleCacheInitSize = PRES_TYPEPLUGIN_ODBC_SAMPLE_CACHE_INIT_SIZE_DEFAULT;
    const char *cacheSize =
        PRESTypePluginAttributeListHelper_getPropertyValue(list, PRES_TYPEPLUGIN_PROPERTY_ODBC_SAMPLE_CACHE_INIT_SIZE);
    if (cacheSize != nullptr && cacheSize[0] != '\0') {
        const char *end = nullptr;
        int32_t number = 0;
        if (!ORXOsapiUtility_strtolWithBase(cacheSize, &end, &number, 0, 0) || end == nullptr || *end != '\0') {
            TP_ERROR(METHOD_NAME, ORX_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_ss, "ODBC cache size", cacheSize);
            PRESTypePluginDefaultParticipantData_delete(data);
            return nullptr;
        }
        data->odbcSampleCacheInitSize = number < 0 ? 0 : number;
    }
    if (!PRESTypePluginSampleAssignabilityProperty_initialize(&data->sampleAssignability, list, nullptr)) {
        TP_ERROR(METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "sample assignability property");
        PRESTypePluginDefaultParticipantData_delete(data);
        return nullptr;
    }
    return data;
}

void PRESTypePluginDefaultParticipantData_delete(struct PRESTypePluginDefaultParticipantData *data) noexcept
{
    if (data == nullptr) {
        return;
    }
    if (data->pool != nullptr) {
        VRAKFastBufferPool_delete(data->pool);
    }
    ORXOsapiHeap_freeStructure(data);
}

/* ---- Endpoint data ----------------------------------------------------- */

struct PRESTypePluginDefaultEndpointData *PRESTypePluginDefaultEndpointData_new(
    struct PRESTypePluginDefaultParticipantData *participantData, const struct PRESTypePluginEndpointInfo *endpointInfo,
    PRESTypePluginDefaultCreateFunction createSample, PRESTypePluginDefaultDeleteFunction deleteSample,
    PRESTypePluginDefaultCreateFunction createKey, PRESTypePluginDefaultDeleteFunction deleteKey) noexcept
{
    EndpointCreators creators = {};
    creators.sample.create = createSample;
    creators.sample.destroy = deleteSample;
    creators.key.create = createKey;
    creators.key.destroy = deleteKey;
    return newEndpointData(participantData, endpointInfo, &creators);
}

struct PRESTypePluginDefaultEndpointData *PRESTypePluginDefaultEndpointData_newWithNotification(
    struct PRESTypePluginDefaultParticipantData *participantData, const struct PRESTypePluginEndpointInfo *endpointInfo,
    PRESTypePluginDefaultCreateWithParamsFunction createSample, void *createSampleParam,
    PRESTypePluginDefaultDeleteWithParamsFunction deleteSample, void *deleteSampleParam,
    PRESTypePluginDefaultCreateWithParamsFunction createKey, void *createKeyParam,
    PRESTypePluginDefaultDeleteWithParamsFunction deleteKey, void *deleteKeyParam) noexcept
{
    EndpointCreators creators = {};
    creators.sample.createWithParams = createSample;
    creators.sample.createParam = createSampleParam;
    creators.sample.deleteWithParams = deleteSample;
    creators.sample.deleteParam = deleteSampleParam;
    creators.key.createWithParams = createKey;
    creators.key.createParam = createKeyParam;
    creators.key.deleteWithParams = deleteKey;
    creators.key.deleteParam = deleteKeyParam;
    return newEndpointData(participantData, endpointInfo, &creators);
}

void PRESTypePluginDefaultEndpointData_delete(struct PRESTypePluginDefaultEndpointData *data) noexcept
{
    if (data == nullptr) {
        return;
    }
    PRESTypePluginInterpreterEndpoint *interp = &data->interpreter;
    if (interp->keyHashStream.bufferStart != nullptr) {
        ORXOsapiHeap_freeBufferAligned(interp->keyHashStream.bufferStart);
    }
    memset(&interp->keyHashStream, 0, sizeof(interp->keyHashStream));
    if (data->keyHashSample != nullptr) {
        PRESTypePluginDefaultEndpointData_deleteSample(data, data->keyHashSample);
        data->keyHashSample = nullptr;
    }
    PRESTypePluginPool *pool = data->pool;
    if (pool != nullptr) {
        VRAKFastBufferPool_delete(pool->samplePool);
        VRAKFastBufferPool_delete(pool->keyPool);
        if (pool->allocators != nullptr) {
            for (int32_t i = 0; i < pool->encapsulationCount; ++i) {
                VRAKPluggableMemoryAllocator_delete(pool->allocators[i]);
            }
            ORXOsapiHeap_freeArray(pool->allocators);
        }
        if (pool->encapsulationIds != nullptr) {
            ORXOsapiHeap_freeArray(pool->encapsulationIds);
        }
        if (pool->batchBufferSizes != nullptr) {
            ORXOsapiHeap_freeArray(pool->batchBufferSizes);
        }
        deleteLoanPool(pool);
        if (pool->writerLoanedSampleMutex != nullptr) {
            ORXOsapiSemaphore_delete(pool->writerLoanedSampleMutex);
        }
    }
    ORXOsapiHeap_freeStructure(blockOf(data));
}

void *PRESTypePluginDefaultEndpointData_createSample(struct PRESTypePluginDefaultEndpointData *data) noexcept
{
    const PRESTypePluginPool *pool = data->pool;
    if (pool->createSampleFnc != nullptr) {
        return pool->createSampleFnc();
    }
    void *sample = nullptr;
    if (pool->createSampleWithParamsFnc != nullptr &&
        pool->createSampleWithParamsFnc(&sample, pool->createSampleParam)) {
        return sample;
    }
    return nullptr;
}

void PRESTypePluginDefaultEndpointData_deleteSample(struct PRESTypePluginDefaultEndpointData *data,
                                                    void *sample) noexcept
{
    const PRESTypePluginPool *pool = data->pool;
    if (pool->deleteSampleFnc != nullptr) {
        pool->deleteSampleFnc(sample);
    } else if (pool->deleteSampleWithParamsFnc != nullptr) {
        pool->deleteSampleWithParamsFnc(&sample, pool->deleteSampleParam);
    }
}

void *PRESTypePluginDefaultEndpointData_createKey(struct PRESTypePluginDefaultEndpointData *data) noexcept
{
    return data->pool->createKeyFnc != nullptr ? data->pool->createKeyFnc() : nullptr;
}

void PRESTypePluginDefaultEndpointData_deleteKey(struct PRESTypePluginDefaultEndpointData *data, void *key) noexcept
{
    if (data->pool->deleteKeyFnc != nullptr) {
        data->pool->deleteKeyFnc(key);
    }
}

void *PRESTypePluginDefaultEndpointData_getSample(PRESTypePluginEndpointData ed, void **handle) noexcept
{
    PRESTypePluginDefaultEndpointData *data = (PRESTypePluginDefaultEndpointData *)ed;
    if (data->pool->samplePool == nullptr) {
        return nullptr;
    }
    void **buffer = (void **)VRAKFastBufferPool_getBuffer(data->pool->samplePool);
    if (buffer == nullptr) {
        return nullptr;
    }
    *handle = buffer;
    return *buffer;
}

void PRESTypePluginDefaultEndpointData_returnSample(PRESTypePluginEndpointData ed, void *, void *handle) noexcept
{
    PRESTypePluginDefaultEndpointData *data = (PRESTypePluginDefaultEndpointData *)ed;
    VRAKFastBufferPool_returnBufferInline(data->pool->samplePool, handle);
}

void PRESTypePluginDefaultEndpointData_trimSamples(PRESTypePluginEndpointData ed) noexcept
{
    PRESTypePluginDefaultEndpointData *data = (PRESTypePluginDefaultEndpointData *)ed;
    VRAKFastBufferPool *pool = data != nullptr ? data->pool->samplePool : nullptr;
    if (pool == nullptr) {
        return;
    }
    VRAKFastBufferPoolInfo info;
    VRAKFastBufferPool_getInfo(pool, &info);
    const int32_t initial = VRAKFastBufferPool_getProperty(pool)->growth.initial;
    const int32_t half = info.buffersInUse / 2;
    ORXOsapiHeap_noteReleasedBytes(VRAKFastBufferPool_trimExcess(pool, half > initial ? half : initial));
}

void *PRESTypePluginDefaultEndpointData_getKey(PRESTypePluginEndpointData ed, void **handle) noexcept
{
    PRESTypePluginDefaultEndpointData *data = (PRESTypePluginDefaultEndpointData *)ed;
    EndpointBlock *block = blockOf(data);
    PRESTypePluginPool *pool = data->pool;
    const PRESTypePluginEndpointInfo *info = &pool->endpointInfo;
    if (pool->keyPool == nullptr) {
        if (info->endpointKind != PRES_TYPEPLUGIN_ENDPOINT_KIND_READER || !info->keyPoolEnabled || info->maxKeys == 0) {
            return nullptr;
        }
        bool complete = false;
        pool->keyPool = newObjectPool(&block->keyPair, info->initialKeys, info->maxKeys, &complete);
        if (!complete) {
            return nullptr;
        }
        if (pool->keyPool == nullptr) {
            TP_ERROR(__func__, ORX_LOG_CREATION_FAILURE_s, "key pool");
            return nullptr;
        }
    }
    void **buffer = (void **)VRAKFastBufferPool_getBuffer(pool->keyPool);
    if (buffer == nullptr) {
        return nullptr;
    }
    *handle = buffer;
    return *buffer;
}

void PRESTypePluginDefaultEndpointData_returnKey(PRESTypePluginEndpointData ed, void *, void *handle) noexcept
{
    PRESTypePluginDefaultEndpointData *data = (PRESTypePluginDefaultEndpointData *)ed;
    VRAKFastBufferPool_returnBufferInline(data->pool->keyPool, handle);
}

/* ---- Key-hash stream ---------------------------------------------------- */

int32_t PRESTypePluginDefaultEndpointData_createMD5Stream(struct PRESTypePluginDefaultEndpointData *data,
                                                          uint32_t serializedKeyMaxSizeV1,
                                                          uint32_t serializedKeyMaxSizeV2) noexcept
{
    return PRESTypePluginDefaultEndpointData_createMD5StreamWithInfo(data, nullptr, serializedKeyMaxSizeV1,
                                                                     serializedKeyMaxSizeV2);
}

int32_t PRESTypePluginDefaultEndpointData_createMD5StreamWithInfo(struct PRESTypePluginDefaultEndpointData *data,
                                                                  const struct PRESTypePluginEndpointInfo *endpointInfo,
                                                                  uint32_t serializedKeyMaxSizeV1,
                                                                  uint32_t serializedKeyMaxSizeV2) noexcept
{
    static const char *const METHOD_NAME = "PRESTypePluginDefaultEndpointData_createMD5StreamWithInfo";
    const uint32_t sizes[2] = {serializedKeyMaxSizeV1, serializedKeyMaxSizeV2};
    const char *const names[2] = {"serializedKeyMaxSizeV1", "serializedKeyMaxSizeV2"};
    for (int i = 0; i < 2; ++i) {
        if (sizes[i] > 0x7FFFFFFFu) {
            TP_PARAM_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                           "%s value (%u) exceeds max. representable %s.\n", names[i], sizes[i], "INT32");
            return 0;
        }
    }
    PRESTypePluginInterpreterEndpoint *interp = &data->interpreter;
    interp->serializedKeyMaxSizeV1 = serializedKeyMaxSizeV1;
    interp->serializedKeyMaxSizeV2 = serializedKeyMaxSizeV2;
    if (serializedKeyMaxSizeV1 == 0 && serializedKeyMaxSizeV2 == 0) {
        return 1;
    }
    /* Sizing from the type's largest key (capped) rather than a fixed 8
     * bytes: an 8-byte stream sent every key longer than 8 bytes through
     * the per-call heap buffer of the key-hash computation. */
    uint32_t size = serializedKeyMaxSizeV1 > serializedKeyMaxSizeV2 ? serializedKeyMaxSizeV1 : serializedKeyMaxSizeV2;
    const PRESTypePlugin *plugin = endpointInfo != nullptr ? endpointInfo->typePlugin : data->typePlugin;
    if ((plugin == nullptr || plugin->typePluginKind != PRES_TYPEPLUGIN_KIND_FLAT_DATA) &&
        size > PRES_TYPEPLUGIN_KEY_HASH_STREAM_MAX_SIZE) {
        size = PRES_TYPEPLUGIN_KEY_HASH_STREAM_MAX_SIZE;
    }
    char *buffer = nullptr;
    if (!ORXOsapiHeap_allocateBufferAligned(&buffer, size, 8)) {
        TP_PARAM_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "md5Stream buffer with size %zu bytes.\n",
                       (size_t)size);
        return 0;
    }
    if (interp->keyHashStream.bufferStart != nullptr) {
        ORXOsapiHeap_freeBufferAligned(interp->keyHashStream.bufferStart);
    }
    ORXCdrStream *stream = &interp->keyHashStream;
    stream->bufferStart = buffer;
    stream->alignmentOrigin = buffer;
    stream->savedOrigin = nullptr;
    stream->cursor = buffer;
    stream->length = size;
    stream->encapsulationOptions = 0;
    stream->zeroOnAlign = 0;
    if (data->keyHashSample == nullptr) {
        data->keyHashSample = PRESTypePluginDefaultEndpointData_createSample(data);
        if (data->keyHashSample == nullptr) {
            TP_ERROR(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "sample");
            return 0;
        }
    }
    return 1;
}

/* ---- Writer-loaned samples ---------------------------------------------- */

const char *PRESTypePluginDefaultEndpointData_getLoanedSampleStateName(int32_t state) noexcept
{
    switch (state) {
    case PRES_TYPEPLUGIN_LOANED_SAMPLE_FREE: return "FREE";
    case PRES_TYPEPLUGIN_LOANED_SAMPLE_ALLOCATED: return "ALLOCATED";
    case PRES_TYPEPLUGIN_LOANED_SAMPLE_REMOVED: return "REMOVED";
    case PRES_TYPEPLUGIN_LOANED_SAMPLE_SERIALIZED: return "SERIALIZED";
    default: return "UNKNOWN";
    }
}

void *PRESTypePluginDefaultEndpointData_getWriterLoanedSample(struct PRESTypePluginDefaultEndpointData *data,
                                                              const struct PRESTypePluginAllocationSettings *settings,
                                                              const void *argument1, const void *argument2) noexcept
{
    static const char *const METHOD_NAME = "PRESTypePluginDefaultEndpointData_getWriterLoanedSample";
    PRESTypePluginPool *pool = data->pool;
    if (!takeLoanMutex(pool, METHOD_NAME)) {
        return nullptr;
    }
    if (pool->writerLoanedSamplePool == nullptr && !createLoanPool(data, settings, argument1, argument2)) {
        giveLoanMutex(pool, METHOD_NAME);
        TP_ERROR(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "writerLoanedSamplePool");
        return nullptr;
    }
    void *sample = nullptr;
    PRESTypePluginWriterLoanedSampleHeader *header = nullptr;
    VRAKInlineListNode *node = VRAKInlineList_getFirst(pool->freeWriterLoanedSamples);
    if (node != nullptr) {
        VRAKInlineList_removeNodeEA(pool->freeWriterLoanedSamples, node);
        header = (PRESTypePluginWriterLoanedSampleHeader *)node;
        sample = (char *)header + sizeof(*header);
    } else {
        void **buffer = (void **)VRAKFastBufferPool_getBuffer(pool->writerLoanedSamplePool);
        if (buffer != nullptr) {
            sample = *buffer;
            header = headerOf(sample);
            header->handle = buffer;
        }
    }
    if (header != nullptr) {
        header->state = PRES_TYPEPLUGIN_LOANED_SAMPLE_ALLOCATED;
        VRAKInlineList_addNodeToBackEA(pool->inUseWriterLoanedSamples, &header->node);
    }
    giveLoanMutex(pool, METHOD_NAME);
    return sample;
}

int32_t PRESTypePluginDefaultEndpointData_returnWriterLoanedSample(struct PRESTypePluginDefaultEndpointData *data,
                                                                   void *sample) noexcept
{
    static const char *const METHOD_NAME = "PRESTypePluginDefaultEndpointData_returnWriterLoanedSample";
    PRESTypePluginPool *pool = data->pool;
    if (sample == nullptr || !takeLoanMutex(pool, METHOD_NAME)) {
        return 0;
    }
    if (pool->writerLoanedSamplePool == nullptr) {
        giveLoanMutex(pool, METHOD_NAME);
        return 0;
    }
    PRESTypePluginWriterLoanedSampleHeader *header = headerOf(sample);
    int32_t ok = 0;
    if (header->node.inlineList == pool->inUseWriterLoanedSamples &&
        (header->state == PRES_TYPEPLUGIN_LOANED_SAMPLE_ALLOCATED ||
         header->state == PRES_TYPEPLUGIN_LOANED_SAMPLE_SERIALIZED)) {
        VRAKInlineList_removeNodeEA(pool->inUseWriterLoanedSamples, &header->node);
        header->state = PRES_TYPEPLUGIN_LOANED_SAMPLE_REMOVED;
        VRAKInlineList_addNodeToBackEA(pool->freeWriterLoanedSamples, &header->node);
        ok = 1;
    } else {
        TP_ERROR(METHOD_NAME, ORX_LOG_ANY_ss, "invalid sample state. Current state: ",
                 PRESTypePluginDefaultEndpointData_getLoanedSampleStateName(header->state));
    }
    giveLoanMutex(pool, METHOD_NAME);
    return ok;
}

void PRESTypePluginDefaultEndpointData_returnWriterLoanedSampleFromCookie(
    struct PRESTypePluginDefaultEndpointData *data, const void *cookie) noexcept
{
    if (cookie == nullptr) {
        return;
    }
    void *const *const *words = (void *const *const *)cookie;
    if (words[1] == nullptr) {
        return;
    }
    PRESTypePluginDefaultEndpointData_returnWriterLoanedSample(data, *words[1]);
}

void PRESTypePluginDefaultEndpointData_setWriterLoanedSampleSerializedState(
    struct PRESTypePluginDefaultEndpointData *data, void *sample) noexcept
{
    static const char *const METHOD_NAME = "PRESTypePluginDefaultEndpointData_setWriterLoanedSampleSerializedState";
    PRESTypePluginPool *pool = data->pool;
    if (sample == nullptr || !takeLoanMutex(pool, METHOD_NAME)) {
        return;
    }
    if (pool->writerLoanedSamplePool == nullptr) {
        giveLoanMutex(pool, METHOD_NAME);
        return;
    }
    PRESTypePluginWriterLoanedSampleHeader *header = headerOf(sample);
    if (header->state == PRES_TYPEPLUGIN_LOANED_SAMPLE_REMOVED &&
        header->node.inlineList == pool->freeWriterLoanedSamples) {
        VRAKInlineList_removeNodeEA(pool->freeWriterLoanedSamples, &header->node);
        VRAKInlineList_addNodeToBackEA(pool->inUseWriterLoanedSamples, &header->node);
    }
    header->state = PRES_TYPEPLUGIN_LOANED_SAMPLE_SERIALIZED;
    giveLoanMutex(pool, METHOD_NAME);
}

int32_t PRESTypePluginDefaultEndpointData_validateWriterLoanedSample(struct PRESTypePluginDefaultEndpointData *data,
                                                                     void *sample, int32_t mustBeAllocated) noexcept
{
    static const char *const METHOD_NAME = "PRESTypePluginDefaultEndpointData_validateWriterLoanedSample";
    PRESTypePluginPool *pool = data->pool;
    if (sample == nullptr || !takeLoanMutex(pool, METHOD_NAME)) {
        return 0;
    }
    if (pool->writerLoanedSamplePool == nullptr) {
        giveLoanMutex(pool, METHOD_NAME);
        return 0;
    }
    const int32_t state = headerOf(sample)->state;
    const int32_t valid = state == PRES_TYPEPLUGIN_LOANED_SAMPLE_ALLOCATED ||
                          (!mustBeAllocated && state == PRES_TYPEPLUGIN_LOANED_SAMPLE_REMOVED);
    giveLoanMutex(pool, METHOD_NAME);
    if (!valid) {
        TP_ERROR(METHOD_NAME, ORX_LOG_ANY_ss, "invalid sample state. Current state: ",
                 PRESTypePluginDefaultEndpointData_getLoanedSampleStateName(state));
    }
    return valid;
}

/* ---- Builtin types ----------------------------------------------------- */

int32_t PRESTypePluginDefaultParticipantBuiltinTypeConfigData_initialize(
    struct PRESTypePluginDefaultParticipantBuiltinTypeConfigData *config,
    const struct PRESTypePluginAttributeList *properties, int32_t row) noexcept
{
    if (row < 0 || row >= PRES_TYPEPLUGIN_BUILTIN_TYPE_COUNT) {
        return 0;
    }
    config->typeCode = nullptr;
    const BuiltinTypeRow &entry = kBuiltinTypes[row];
    if (!readParticipantPair(properties, entry.maxSizeProperty, entry.allocSizeProperty, entry.defaultMaxSize,
                             &config->maxSizes[row], &config->allocSizes[row])) {
        return 0;
    }
    if (!entry.keyed) {
        config->maxKeySizes[row] = -1;
        config->allocKeySizes[row] = -1;
        return 1;
    }
    return readParticipantPair(properties, entry.maxKeySizeProperty, entry.allocKeySizeProperty,
                               entry.defaultMaxKeySize, &config->maxKeySizes[row], &config->allocKeySizes[row]);
}

int32_t PRESTypePluginDefaultEndpointBuiltinTypeConfigData_initialize(
    struct PRESTypePluginDefaultEndpointBuiltinTypeConfigData *config,
    const struct PRESTypePluginDefaultParticipantBuiltinTypeConfigData *participantConfig,
    const struct PRESTypePluginEndpointInfo *endpointInfo, int32_t row) noexcept
{
    if (row < 0 || row >= PRES_TYPEPLUGIN_BUILTIN_TYPE_COUNT) {
        return 0;
    }
    const BuiltinTypeRow &entry = kBuiltinTypes[row];
    const PRESTypePluginAttributeList *list = &endpointInfo->properties;
    int32_t allocSize = 0;
    int32_t allocKeySize = -1;
    if (!readEndpointAlloc(list, entry.maxSizeProperty, entry.allocSizeProperty, participantConfig->maxSizes[row],
                           participantConfig->allocSizes[row], &allocSize)) {
        return 0;
    }
    if (entry.keyed &&
        !readEndpointAlloc(list, entry.maxKeySizeProperty, entry.allocKeySizeProperty,
                           participantConfig->maxKeySizes[row], participantConfig->allocKeySizes[row], &allocKeySize)) {
        return 0;
    }
    config->allocSize = allocSize;
    config->allocKeySize = allocKeySize;
    config->maxSize = participantConfig->maxSizes[row];
    config->maxKeySize = participantConfig->maxKeySizes[row];
    return 1;
}
