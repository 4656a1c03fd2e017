/* The type plug-in records of the publication and subscription data and
 * the slots that only adapt the default endpoint data to them. */
#include "disc/builtin/EndpointTypePlugin.h"

#include <string.h>

#include "disc/builtin/EndpointDataPlugin.h"
#include "disc/builtin/EndpointParameterList.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "disc/builtin/ParticipantBuiltinData.h"
#include "log/common/LogTemplates.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/typePlugin/WriterBufferPool.h"

namespace {

struct PRESTypePlugin *g_publicationTypePlugin = nullptr;
struct PRESTypePlugin *g_subscriptionTypePlugin = nullptr;

/* Both endpoint plug-in data records start with the default endpoint
 * data. */
struct PRESTypePluginDefaultEndpointData *defaultOfEndpoint(void *endpointData)
{
    return ((struct DISCBuiltinTopicPublicationDataPluginEndpointData *)endpointData)->defaultEndpointData;
}

void *attachEndpointParticipant(void *, void *participantInfo, int32_t, void *, struct ORXCdrTypeCode *)
{
    return PRESTypePluginDefaultParticipantData_new((const struct PRESTypePluginParticipantInfo *)participantInfo);
}

void detachEndpointParticipant(void *participantData)
{
    PRESTypePluginDefaultParticipantData_delete((struct PRESTypePluginDefaultParticipantData *)participantData);
}

void *createEndpointSample(void *endpointData)
{
    return PRESTypePluginDefaultEndpointData_createSample(defaultOfEndpoint(endpointData));
}

void deleteEndpointSample(void *endpointData, void *sample)
{
    PRESTypePluginDefaultEndpointData_deleteSample(defaultOfEndpoint(endpointData), sample);
}

int32_t getEndpointBuffer(void *endpointData, void *buffer, uint16_t encapsulationId, const void *sample)
{
    return PRESTypePluginDefaultEndpointData_getBuffer(defaultOfEndpoint(endpointData), buffer, encapsulationId,
                                                       sample);
}

void returnEndpointWriterBuffer(void *endpointData, void *buffer)
{
    PRESTypePluginDefaultEndpointData_returnBuffer(defaultOfEndpoint(endpointData), buffer);
}

int32_t endpointKeyKind(void) { return PRES_TYPEPLUGIN_GUID_KEY; }

/* The slots of one kind that differ from the other's. */
struct EndpointPluginSlots {
    PRESTypePluginOnEndpointAttachedFunction onEndpointAttached;
    PRESTypePluginOnEndpointDetachedFunction onEndpointDetached;
    PRESTypePluginCopySampleFunction copySample;
    PRESTypePluginGetSampleFunction getSample;
    PRESTypePluginReturnSampleFunction returnSample;
    PRESTypePluginGetSerializedSampleMaxSizeFunction getSerializedSampleMaxSize;
    const char *typeName;
    PRESTypePluginSerializeFunction serialize;
    PRESTypePluginDeserializeFunction deserialize;
    PRESTypePluginDeserializeFunction deserializeKey;
    PRESTypePluginSerializedSampleToKeyHashFunction serializedSampleToKeyHash;
};

// clang-format off
const EndpointPluginSlots kPublicationSlots = {
    .onEndpointAttached = DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached,
    .onEndpointDetached = DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached,
    .copySample = DISCBuiltinTopicPublicationDataPlugin_copy,
    .getSample = DISCBuiltinTopicPublicationDataPlugin_getSample,
    .returnSample = DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers,
    .getSerializedSampleMaxSize = DISCBuiltinTopicPublicationDataPlugin_getSerializedSampleMaxSize,
    .typeName = DISC_BUILTIN_PUBLICATION_TYPE_NAME,
    .serialize = DISCBuiltinTopicPublicationDataPlugin_serialize,
    .deserialize = DISCBuiltinTopicPublicationDataPlugin_deserialize,
    .deserializeKey = DISCBuiltinTopicPublicationDataPlugin_deserializeKey,
    .serializedSampleToKeyHash = DISCBuiltinTopicPublicationDataPlugin_serializedSampleToKeyHash,
};

const EndpointPluginSlots kSubscriptionSlots = {
    .onEndpointAttached = DISCBuiltinTopicSubscriptionDataPlugin_onEndpointAttached,
    .onEndpointDetached = DISCBuiltinTopicSubscriptionDataPlugin_onEndpointDetached,
    .copySample = DISCBuiltinTopicSubscriptionDataPlugin_copy,
    .getSample = DISCBuiltinTopicSubscriptionDataPlugin_getSample,
    .returnSample = DISCBuiltinTopicSubscriptionDataPlugin_returnSampleWithBuffers,
    .getSerializedSampleMaxSize = DISCBuiltinTopicSubscriptionDataPlugin_getSerializedSampleMaxSize,
    .typeName = DISC_BUILTIN_SUBSCRIPTION_TYPE_NAME,
    .serialize = DISCBuiltinTopicSubscriptionDataPlugin_serialize,
    .deserialize = DISCBuiltinTopicSubscriptionDataPlugin_deserialize,
    .deserializeKey = DISCBuiltinTopicSubscriptionDataPlugin_deserializeKey,
    .serializedSampleToKeyHash = DISCBuiltinTopicSubscriptionDataPlugin_serializedSampleToKeyHash,
};
// clang-format on

void fillEndpointPlugin(struct PRESTypePlugin *plugin, const EndpointPluginSlots *slots)
{
    plugin->onParticipantAttached = attachEndpointParticipant;
    plugin->onParticipantDetached = detachEndpointParticipant;
    plugin->onEndpointAttached = slots->onEndpointAttached;
    plugin->onEndpointDetached = slots->onEndpointDetached;
    plugin->copySample = slots->copySample;
    plugin->createSample = createEndpointSample;
    plugin->deleteSample = deleteEndpointSample;
    plugin->instanceToKeyHash = DISCBuiltinTopicPublicationDataPlugin_instanceToKeyHash;
    plugin->serializedSampleToKeyHash = slots->serializedSampleToKeyHash;
    plugin->serialize = slots->serialize;
    plugin->deserialize = slots->deserialize;
    plugin->getSample = slots->getSample;
    plugin->returnSample = slots->returnSample;
    plugin->getSerializedSampleMaxSize = slots->getSerializedSampleMaxSize;
    plugin->getSerializedSampleMinSize = DISCBuiltinTopicEndpointDataPlugin_getSerializedSampleMinSize;
    plugin->getKeyKind = endpointKeyKind;
    plugin->getSerializedKeyMaxSize = DISCBuiltinTopicParticipantCommonDataPlugin_getSerializedKeyMaxSize;
    plugin->serializeKey = DISCBuiltinTopicPublicationDataPlugin_serializeKey;
    plugin->deserializeKey = slots->deserializeKey;
    plugin->typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    plugin->typePluginVersion = PRES_TYPEPLUGIN_VERSION;
    plugin->getBuffer = getEndpointBuffer;
    plugin->returnBuffer = returnEndpointWriterBuffer;
    plugin->endpointTypeName = slots->typeName;
}

struct PRESTypePlugin **assertEndpointPlugin(struct PRESTypePlugin **location, const EndpointPluginSlots *slots,
                                             int32_t lock, const char *method)
{
    if (lock && ORXOsapi_global_lock() != 0) {
        DISCBuiltin_logError(method, ORX_LOG_MUTEX_TAKE_FAILURE);
        return nullptr;
    }
    struct PRESTypePlugin **result = location;
    if (*location == nullptr) {
        struct PRESTypePlugin *plugin = nullptr;
        if (ORXOsapiHeap_allocateStructure(&plugin, struct PRESTypePlugin)) {
            memset(plugin, 0, sizeof(*plugin));
            fillEndpointPlugin(plugin, slots);
            *location = plugin;
        } else {
            result = nullptr;
        }
    }
    if (lock) {
        (void)ORXOsapi_global_unlock();
    }
    return result;
}

} // namespace

struct PRESTypePlugin **DISCBuiltinTopicPublicationDataPlugin_assert(int32_t lock) ORX_NOEXCEPT
{
    return assertEndpointPlugin(&g_publicationTypePlugin, &kPublicationSlots, lock, __func__);
}

struct PRESTypePlugin **DISCBuiltinTopicSubscriptionDataPlugin_assert(int32_t lock) ORX_NOEXCEPT
{
    return assertEndpointPlugin(&g_subscriptionTypePlugin, &kSubscriptionSlots, lock, __func__);
}

int32_t DISCBuiltinTopicPublicationDataPlugin_copy(void *, void *, const void *) ORX_NOEXCEPT { return 0; }

int32_t DISCBuiltinTopicSubscriptionDataPlugin_copy(void *, void *, const void *) ORX_NOEXCEPT
{
    DISCLog_paramMsg(ORX_LOG_BIT_FATAL, DISC_SUBMODULE_MASK_BUILTIN, __func__, ORX_LOG_PRECONDITION_TEMPLATE, "%s",
                     "This function is not implemented and should not have been called!");
    return 0;
}
