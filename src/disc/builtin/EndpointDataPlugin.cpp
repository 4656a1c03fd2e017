/* The per-endpoint side of the publication and subscription data type
 * plug-ins: attach and detach, samples lent from the endpoint's pools, and
 * the maximum serialized size from the endpoint's limits. The two kinds
 * share one template; a kind record gives their differences. */
#include "disc/builtin/EndpointDataPlugin.h"

#include <string.h>

#include "disc/builtin/BuiltinProperties.h"
#include "disc/builtin/EndpointBuiltinData_impl.h"
#include "disc/builtin/EndpointParameterList.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "pres/participant/ParticipantAccessors.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/typePlugin/WriterBufferPool.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/stream/Stream.h"

using namespace zeph::disc::detail;

namespace {

/* A limit of the kind's own: absent 0, else a whole number. */
bool readOwnEndpointLimit(const struct PRESTypePluginAttributeList *attributes, const char *property, const char *field,
                          int32_t *value, const char *method)
{
    *value = 0;
    const char *text = PRESTypePluginAttributeListHelper_getPropertyValue(attributes, property);
    if (text == nullptr) {
        return true;
    }
    const char *end = nullptr;
    if (!ORXOsapiUtility_strtolWithBase(text, &end, value, 0, 0) || end == nullptr || *end != '\0') {
        DISCBuiltin_logError(method, ORX_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_ss, field, text);
        return false;
    }
    return true;
}

bool makeOwnFilterPool(struct VRAKFastBufferPool **pool, int32_t size, int32_t alignment,
                       const struct VRAKFastBufferPoolGrowthProperty *growth, const char *typeName, const char *what,
                       const char *method)
{
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth = *growth;
    *pool = size > 0 ? VRAKFastBufferPool_newWithParams(size, alignment, nullptr, nullptr, nullptr, nullptr, &property,
                                                        typeName, VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME)
                     : nullptr;
    if (*pool == nullptr) {
        DISCBuiltin_logError(method, ORX_LOG_CREATION_FAILURE_s, what);
        return false;
    }
    return true;
}

void deleteOwnFilterPool(struct VRAKFastBufferPool **pool)
{
    if (*pool != nullptr) {
        VRAKFastBufferPool_delete(*pool);
        *pool = nullptr;
    }
}

void fillSharedSizeLimits(const struct DISCBuiltinTopicEndpointDataPool *pool,
                          struct DISCBuiltinEndpointSizeLimits *limits)
{
    const struct DISCBuiltinEndpointDataLimits *l = &pool->limits;
    memset(limits, 0, sizeof(*limits));
    limits->userDataMaximumLength = l->userDataMaximumLength;
    limits->groupDataMaximumLength = l->groupDataMaximumLength;
    limits->topicDataMaximumLength = l->topicDataMaximumLength;
    limits->partitionMaximumLength = l->partitionMaximumLength;
    limits->maximumPartitions = l->maximumPartitions;
    limits->typeCodeMaximumLength = l->typeCodeMaximumLength;
    limits->typeObjectMaximumSerializedLength = l->typeObjectMaximumSerializedLength;
    limits->typeInformationEnabled = pool->typeInformationEnabled;
    limits->propertyListMaximumLength = l->propertyListMaximumLength;
    limits->propertyStringMaximumLength = l->propertyStringMaximumLength;
    limits->dataTagListMaximumLength = l->dataTagListMaximumLength;
    limits->dataTagStringMaximumLength = l->dataTagStringMaximumLength;
    limits->topicAliasMaximumCount = l->topicAliasMaximumCount;
    limits->typeAliasMaximumCount = l->typeAliasMaximumCount;
}

struct PublicationKind {
    using Sample = DISCBuiltinTopicPublicationData;
    using Parameter = PRESPsPublicationParameter;
    using Pools = DISCBuiltinTopicPublicationDataPool;
    using EndpointData = DISCBuiltinTopicPublicationDataPluginEndpointData;
    static constexpr int32_t kIsPublication = 1;
    static constexpr const char *kAttached = "DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached";
    static constexpr const char *kGetSample = "DISCBuiltinTopicPublicationDataPlugin_getSample";
    static constexpr const char *kWithBuffers = "DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers";
    static constexpr const char *kSampleText = "DISCBuiltinTopicPublicationDataPlugin sample";
    static constexpr auto serialize = DISCBuiltinTopicPublicationDataPlugin_serialize;

    static bool readOwnLimits(Pools *pools, const struct PRESTypePluginAttributeList *attributes)
    {
        return readOwnEndpointLimit(attributes, "DiscBuiltinLocatorFilterSeqMaxLength", "locatorFilterSeqMaximumLength",
                                    &pools->locatorFilterSeqMaximumLength, kAttached) &&
               readOwnEndpointLimit(attributes, "DiscBuiltinLocatorFilterExpMaxLength", "locatorFilterExpMaximumLength",
                                    &pools->locatorFilterExpMaximumLength, kAttached);
    }
    static bool makeOwnPool(Pools *pools, const struct VRAKFastBufferPoolGrowthProperty *growth)
    {
        if (pools->locatorFilterSeqMaximumLength < 1) {
            return true;
        }
        const uint32_t size = DISCBuiltin_getLocatorFilterBufferSize(pools->locatorFilterSeqMaximumLength,
                                                                     pools->locatorFilterExpMaximumLength);
        return makeOwnFilterPool(&pools->locatorFilterPool, size > INT32_MAX ? 0 : (int32_t)size, 8, growth,
                                 "ORXOsapiAlignment_getAlignmentOf( struct PRESLocatorFilterProperty)",
                                 "locatorFilter pool", kAttached);
    }
    static void deleteOwnPool(Pools *pools) { deleteOwnFilterPool(&pools->locatorFilterPool); }
    static void returnOwnBuffer(Pools *pools, Parameter *p)
    {
        struct PRESSequenceLocatorFilterProperty *f = &p->locatorFilterQosProperty;
        if (f->buffer != nullptr && pools->locatorFilterPool != nullptr) {
            VRAKFastBufferPool_returnBuffer(pools->locatorFilterPool, f->buffer);
        }
        memset(f, 0, sizeof(*f));
    }
    static void initializePool(Sample *sample, Parameter *parameter) { initializePoolPublication(sample, parameter); }
    static void getSizeLimits(const Pools *pools, struct DISCBuiltinEndpointSizeLimits *limits)
    {
        fillSharedSizeLimits(&pools->endpointDataPool, limits);
        limits->locatorFilterSeqMaximumLength = pools->locatorFilterSeqMaximumLength;
        limits->locatorFilterExpMaximumLength = pools->locatorFilterExpMaximumLength;
    }
    static uint32_t maxSize(const struct DISCBuiltinEndpointSizeLimits *limits, int32_t encapsulation,
                            uint32_t alignment)
    {
        return DISCBuiltinTopicPublicationData_getMaxSerializedSize(limits, encapsulation, alignment);
    }
};

struct SubscriptionKind {
    using Sample = DISCBuiltinTopicSubscriptionData;
    using Parameter = PRESPsSubscriptionParameter;
    using Pools = DISCBuiltinTopicSubscriptionDataPool;
    using EndpointData = DISCBuiltinTopicSubscriptionDataPluginEndpointData;
    static constexpr int32_t kIsPublication = 0;
    static constexpr const char *kAttached = "DISCBuiltinTopicSubscriptionDataPlugin_onEndpointAttached";
    static constexpr const char *kGetSample = "DISCBuiltinTopicSubscriptionDataPlugin_getSample";
    static constexpr const char *kWithBuffers = "DISCBuiltinTopicSubscriptionDataPlugin_getSampleWithBuffers";
    static constexpr const char *kSampleText = "DISCBuiltinTopicSubscriptionDataPlugin sample";
    static constexpr auto serialize = DISCBuiltinTopicSubscriptionDataPlugin_serialize;

    static bool readOwnLimits(Pools *pools, const struct PRESTypePluginAttributeList *attributes)
    {
        return readOwnEndpointLimit(attributes, "DiscBuiltinCFTPropertyMaxLength",
                                    "contentFilterPropertyMaxSerializedLength",
                                    &pools->contentFilterPropertyMaxSerializedLength, kAttached);
    }
    static bool makeOwnPool(Pools *pools, const struct VRAKFastBufferPoolGrowthProperty *growth)
    {
        return pools->contentFilterPropertyMaxSerializedLength < 1 ||
               makeOwnFilterPool(&pools->contentFilterPool, pools->contentFilterPropertyMaxSerializedLength, 1, growth,
                                 "ORX_CDR_CHAR_ALIGN", "content filter property pool", kAttached);
    }
    static void deleteOwnPool(Pools *pools) { deleteOwnFilterPool(&pools->contentFilterPool); }
    static void returnOwnBuffer(Pools *pools, Parameter *p)
    {
        struct PRESContentFilterProperty *f = &p->contentFilterProperty;
        if (f->buffer != nullptr && pools->contentFilterPool != nullptr) {
            VRAKFastBufferPool_returnBuffer(pools->contentFilterPool, f->buffer);
        }
        memset(f, 0, sizeof(*f));
    }
    static void initializePool(Sample *sample, Parameter *parameter) { initializePoolSubscription(sample, parameter); }
    static void getSizeLimits(const Pools *pools, struct DISCBuiltinEndpointSizeLimits *limits)
    {
        fillSharedSizeLimits(&pools->endpointDataPool, limits);
        limits->contentFilterPropertyMaxSerializedLength = pools->contentFilterPropertyMaxSerializedLength;
    }
    static uint32_t maxSize(const struct DISCBuiltinEndpointSizeLimits *limits, int32_t encapsulation,
                            uint32_t alignment)
    {
        return DISCBuiltinTopicSubscriptionData_getMaxSerializedSize(limits, encapsulation, alignment);
    }
};

template <typename Kind>
struct EndpointPluginOps {
    using Sample = typename Kind::Sample;
    using Parameter = typename Kind::Parameter;
    using Pools = typename Kind::Pools;
    using EndpointData = typename Kind::EndpointData;

    static void *createSample(void)
    {
        Sample *sample = nullptr;
        if (!ORXOsapiHeap_allocateStructure(&sample, Sample)) {
            return nullptr;
        }
        memset(sample, 0, sizeof(*sample));
        return sample;
    }
    static void deleteSample(void *sample) { ORXOsapiHeap_freeStructure((Sample *)sample); }

    static void detach(EndpointData *data)
    {
        if (data == nullptr) {
            return;
        }
        if (data->pools != nullptr) {
            Kind::deleteOwnPool(data->pools);
            DISCBuiltinTopicEndpointDataPool_deletePools(&data->pools->endpointDataPool);
            ORXOsapiHeap_freeStructure(data->pools);
        }
        PRESTypePluginDefaultEndpointData_delete(data->defaultEndpointData);
        if (data->sizingBuffer != nullptr) {
            ORXOsapiHeap_freeBufferNotAligned(data->sizingBuffer);
        }
        if (data->rtpsContext != nullptr) {
            DISCBuiltin_deleteRtpsContext(data->rtpsContext);
        }
        ORXOsapiHeap_freeStructure(data);
    }

    /* The data pool record, configured; its pools when M is not 0. */
    static bool makePools(EndpointData *data, struct PRESTypePluginDefaultParticipantData *participantData,
                          const struct PRESTypePluginEndpointInfo *info)
    {
        if (!ORXOsapiHeap_allocateStructure(&data->pools, Pools)) {
            return false;
        }
        Pools *pools = data->pools;
        memset(pools, 0, sizeof(*pools));
        pools->endpointDataPool.limits.lbSerializationClassId = -1;
        if (!DISCBuiltinTopicEndpointDataPool_configureWithProperty(&pools->endpointDataPool, &info->properties)) {
            DISCBuiltin_paramError(Kind::kAttached, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "endpoint properties");
            return false;
        }
        if (!Kind::readOwnLimits(pools, &info->properties)) {
            return false;
        }
        if (info->maxSamples != 0) {
            if (!DISCBuiltinTopicEndpointDataPool_createPools(&pools->endpointDataPool, info, participantData,
                                                              Kind::kIsPublication)) {
                DISCBuiltin_paramError(Kind::kAttached, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                       "endpoint parameter pools");
                return false;
            }
            struct VRAKFastBufferPoolGrowthProperty growth;
            struct VRAKFastBufferPoolGrowthProperty names;
            DISCBuiltinTopicEndpointDataPool_getGrowth(info, &growth, &names);
            if (!Kind::makeOwnPool(pools, &growth)) {
                return false;
            }
        }
        pools->typePluginPool = data->defaultEndpointData->pool;
        return true;
    }

    static bool makeContext(EndpointData *data, const struct PRESTypePluginDefaultParticipantData *participantData,
                            const struct PRESTypePluginEndpointInfo *info)
    {
        struct MIGRtpsGuid guid = {0, 0, 0, 0};
        if (participantData != nullptr && participantData->participant != nullptr) {
            PRESParticipant_getGuid((const struct PRESParticipant *)participantData->participant, &guid);
        }
        data->rtpsContext = DISCBuiltin_createRtpsContext(&guid, &info->properties);
        if (data->rtpsContext == nullptr) {
            DISCBuiltin_logError(Kind::kAttached, ORX_LOG_CREATION_FAILURE_s, "struct PRESRtpsContext");
            return false;
        }
        return true;
    }

    static void *attach(void *participantData, void *endpointInfo,
                        uint32_t (*maxSizeFnc)(void *, int32_t, uint16_t, uint32_t))
    {
        auto *pd = (struct PRESTypePluginDefaultParticipantData *)participantData;
        const auto *info = (const struct PRESTypePluginEndpointInfo *)endpointInfo;
        EndpointData *data = nullptr;
        if (!ORXOsapiHeap_allocateStructure(&data, EndpointData)) {
            return nullptr;
        }
        memset(data, 0, sizeof(*data));
        data->defaultEndpointData =
            PRESTypePluginDefaultEndpointData_new(pd, info, createSample, deleteSample, nullptr, nullptr);
        bool ok = data->defaultEndpointData != nullptr && makePools(data, pd, info);
        if (ok && info->endpointKind == PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER) {
            ok = PRESTypePluginDefaultEndpointData_createWriterPool(data->defaultEndpointData, info, maxSizeFnc, data,
                                                                    sampleSize, data) != 0;
        }
        ok = ok && makeContext(data, pd, info);
        if (!ok) {
            detach(data);
            return nullptr;
        }
        return data;
    }

    static void returnSample(EndpointData *data, Sample *sample, void *handle)
    {
        Pools *pools = data->pools;
        Parameter *p = sample->parameter;
        if (p != nullptr) {
            DISCBuiltinTopicEndpointDataPool_returnBuffers(&pools->endpointDataPool, &p->common);
            Kind::returnOwnBuffer(pools, p);
            VRAKFastBufferPool_returnBuffer(pools->endpointDataPool.parameterPool, p);
            sample->parameter = nullptr;
        }
        PRESTypePluginDefaultEndpointData_returnSample(data->defaultEndpointData, sample, handle);
        PRESTypePluginDefaultEndpointData_trimSamples(data->defaultEndpointData);
    }

    /* A parameter at its starting values with empty name buffers. */
    static const char *takeParameter(Pools *pools, Sample *sample)
    {
        struct DISCBuiltinTopicEndpointDataPool *e = &pools->endpointDataPool;
        void *buffer = e->parameterPool != nullptr ? VRAKFastBufferPool_getBuffer(e->parameterPool) : nullptr;
        if (buffer == nullptr) {
            return "parameter";
        }
        Kind::initializePool(sample, (Parameter *)buffer);
        struct DISCBuiltinEndpointParameter *common = &sample->parameter->common;
        common->topic = e->topicNamePool != nullptr ? (char *)VRAKFastBufferPool_getBuffer(e->topicNamePool) : nullptr;
        if (common->topic == nullptr) {
            return "topic name";
        }
        common->topic[0] = '\0';
        common->typeName = e->typeNamePool != nullptr ? (char *)VRAKFastBufferPool_getBuffer(e->typeNamePool) : nullptr;
        if (common->typeName == nullptr) {
            return "type name";
        }
        common->typeName[0] = '\0';
        return nullptr;
    }

    static void *getSample(EndpointData *data, void **handle)
    {
        void *holder = nullptr;
        Sample *sample = (Sample *)PRESTypePluginDefaultEndpointData_getSample(data->defaultEndpointData, &holder);
        if (sample == nullptr) {
            if (holder != nullptr) { /* a holder without its sample */
                PRESTypePluginDefaultEndpointData_returnSample(data->defaultEndpointData, nullptr, holder);
            }
            DISCBuiltin_logWarning(Kind::kGetSample, ORX_LOG_CREATION_FAILURE_s, "sample");
            return nullptr;
        }
        *handle = holder;
        sample->parameter = nullptr;
        const char *missing = takeParameter(data->pools, sample);
        if (missing != nullptr) {
            DISCBuiltin_logError(Kind::kGetSample, ORX_LOG_CREATION_FAILURE_s, missing);
            returnSample(data, sample, holder);
            *handle = nullptr;
            return nullptr;
        }
        return sample;
    }

    static Sample *getSampleWithBuffers(EndpointData *data, void **handle, struct VRAKWorker *worker)
    {
        Sample *sample = (Sample *)getSample(data, handle);
        if (sample == nullptr) {
            DISCBuiltin_workerParamError(worker, Kind::kWithBuffers, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         Kind::kSampleText);
            return nullptr;
        }
        if (!DISCBuiltinTopicEndpointDataPool_getBuffers(&data->pools->endpointDataPool, &sample->parameter->common,
                                                         worker)) {
            DISCBuiltin_workerParamError(worker, Kind::kWithBuffers, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "DISCBuiltinTopicEndpointDataPool buffers");
            returnSample(data, sample, *handle);
            *handle = nullptr;
            return nullptr;
        }
        return sample;
    }

    static uint32_t maxSize(EndpointData *data, int32_t includeEncapsulation, uint32_t currentAlignment)
    {
        struct DISCBuiltinEndpointSizeLimits limits;
        Kind::getSizeLimits(data->pools, &limits);
        return Kind::maxSize(&limits, includeEncapsulation, currentAlignment);
    }

    static bool makeSizingBuffer(EndpointData *data)
    {
        const uint32_t size = maxSize(data, 1, 0);
        if (size == 0 || size > INT32_MAX || !ORXOsapiHeap_allocateBufferNotAligned(&data->sizingBuffer, size)) {
            data->sizingBuffer = nullptr;
            DISCBuiltin_logError(Kind::kAttached, ORX_LOG_CREATION_FAILURE_s, "announcement sizing buffer");
            return false;
        }
        data->sizingBufferSize = size;
        return true;
    }

    /* The serialized size of one announcement, rounded up to 4: the sample
     * written once into the sizing room as the writer's history writes it
     * (encapsulation included, in the byte order its id names). A sample
     * that cannot be written so (a dispose's key holder) gets the kind's
     * maximum. The writer's buffer calls, and so this one, run under the
     * writer's exclusive area. */
    static uint32_t sampleSize(void *endpointData, int32_t, uint16_t encapsulationId, uint32_t, const void *sample)
    {
        auto *data = (EndpointData *)endpointData;
        if (data->sizingBuffer == nullptr && !makeSizingBuffer(data)) {
            return 0;
        }
        if (sample == nullptr || ((const typename Kind::Sample *)sample)->parameter == nullptr) {
            return data->sizingBufferSize;
        }
        struct ORXCdrStream stream;
        memset(&stream, 0, sizeof(stream));
        ORXXCdrStream_initWithBuffer(&stream, data->sizingBuffer, data->sizingBufferSize);
        stream.endianness =
            ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(encapsulationId) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
        stream.encapsulationId = encapsulationId;
        stream.zeroOnAlign = 1;
        if (!Kind::serialize(data, sample, &stream, 1, encapsulationId, 1, nullptr)) {
            return data->sizingBufferSize;
        }
        const uint64_t used = (uint64_t)(stream.cursor - stream.bufferStart);
        return (uint32_t)((used + 3u) & ~(uint64_t)3u);
    }
};

using PublicationPluginOps = EndpointPluginOps<PublicationKind>;
using SubscriptionPluginOps = EndpointPluginOps<SubscriptionKind>;

} // namespace

void *DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(void *participantData, void *endpointInfo, int32_t,
                                                               void *) ORX_NOEXCEPT
{
    return PublicationPluginOps::attach(participantData, endpointInfo,
                                        DISCBuiltinTopicPublicationDataPlugin_getSerializedSampleMaxSize);
}

void *DISCBuiltinTopicSubscriptionDataPlugin_onEndpointAttached(void *participantData, void *endpointInfo, int32_t,
                                                                void *) ORX_NOEXCEPT
{
    return SubscriptionPluginOps::attach(participantData, endpointInfo,
                                         DISCBuiltinTopicSubscriptionDataPlugin_getSerializedSampleMaxSize);
}

void DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(void *endpointData) ORX_NOEXCEPT
{
    PublicationPluginOps::detach((struct DISCBuiltinTopicPublicationDataPluginEndpointData *)endpointData);
}

void DISCBuiltinTopicSubscriptionDataPlugin_onEndpointDetached(void *endpointData) ORX_NOEXCEPT
{
    SubscriptionPluginOps::detach((struct DISCBuiltinTopicSubscriptionDataPluginEndpointData *)endpointData);
}

void *DISCBuiltinTopicPublicationDataPlugin_getSample(void *endpointData, void **handle) ORX_NOEXCEPT
{
    return PublicationPluginOps::getSample((struct DISCBuiltinTopicPublicationDataPluginEndpointData *)endpointData,
                                           handle);
}

void *DISCBuiltinTopicSubscriptionDataPlugin_getSample(void *endpointData, void **handle) ORX_NOEXCEPT
{
    return SubscriptionPluginOps::getSample((struct DISCBuiltinTopicSubscriptionDataPluginEndpointData *)endpointData,
                                            handle);
}

void DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers(void *endpointData, void *sample,
                                                                   void *handle) ORX_NOEXCEPT
{
    PublicationPluginOps::returnSample((struct DISCBuiltinTopicPublicationDataPluginEndpointData *)endpointData,
                                       (struct DISCBuiltinTopicPublicationData *)sample, handle);
}

void DISCBuiltinTopicSubscriptionDataPlugin_returnSampleWithBuffers(void *endpointData, void *sample,
                                                                    void *handle) ORX_NOEXCEPT
{
    SubscriptionPluginOps::returnSample((struct DISCBuiltinTopicSubscriptionDataPluginEndpointData *)endpointData,
                                        (struct DISCBuiltinTopicSubscriptionData *)sample, handle);
}

struct DISCBuiltinTopicPublicationData *
DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(void *endpointData, void **handle,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return PublicationPluginOps::getSampleWithBuffers(
        (struct DISCBuiltinTopicPublicationDataPluginEndpointData *)endpointData, handle, worker);
}

struct DISCBuiltinTopicSubscriptionData *
DISCBuiltinTopicSubscriptionDataPlugin_getSampleWithBuffers(void *endpointData, void **handle,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return SubscriptionPluginOps::getSampleWithBuffers(
        (struct DISCBuiltinTopicSubscriptionDataPluginEndpointData *)endpointData, handle, worker);
}

uint32_t DISCBuiltinTopicPublicationDataPlugin_getSerializedSampleMaxSize(void *endpointData,
                                                                          int32_t includeEncapsulation, uint16_t,
                                                                          uint32_t currentAlignment) ORX_NOEXCEPT
{
    return PublicationPluginOps::maxSize((struct DISCBuiltinTopicPublicationDataPluginEndpointData *)endpointData,
                                         includeEncapsulation, currentAlignment);
}

uint32_t DISCBuiltinTopicSubscriptionDataPlugin_getSerializedSampleMaxSize(void *endpointData,
                                                                           int32_t includeEncapsulation, uint16_t,
                                                                           uint32_t currentAlignment) ORX_NOEXCEPT
{
    return SubscriptionPluginOps::maxSize((struct DISCBuiltinTopicSubscriptionDataPluginEndpointData *)endpointData,
                                          includeEncapsulation, currentAlignment);
}

uint32_t DISCBuiltinTopicEndpointDataPlugin_getSerializedSampleMinSize(void *, int32_t includeEncapsulation, uint16_t,
                                                                       uint32_t) ORX_NOEXCEPT
{
    return (includeEncapsulation ? 4u : 0u) + 4u;
}

void DISCBuiltinTopicPublicationDataPool_getSizeLimits(const struct DISCBuiltinTopicPublicationDataPool *pools,
                                                       struct DISCBuiltinEndpointSizeLimits *limits) ORX_NOEXCEPT
{
    PublicationKind::getSizeLimits(pools, limits);
}

void DISCBuiltinTopicSubscriptionDataPool_getSizeLimits(const struct DISCBuiltinTopicSubscriptionDataPool *pools,
                                                        struct DISCBuiltinEndpointSizeLimits *limits) ORX_NOEXCEPT
{
    SubscriptionKind::getSizeLimits(pools, limits);
}
