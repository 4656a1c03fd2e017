/* The type plug-in record of the locator ping message; see
 * LocatorPingMessage.h. The endpoint data is the default endpoint data
 * itself, so the pool slots point at its operations directly. */
#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/locatorPing/LocatorPingMessage.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/typePlugin/WriterBufferPool.h"

namespace {

const char *const LPT_ATTACH_METHOD = "PRESLocatorPingMessageTypePlugin_onEndpointAttached";

PRESTypePluginDefaultEndpointData *lptData(void *endpointData) noexcept
{
    return static_cast<PRESTypePluginDefaultEndpointData *>(endpointData);
}

PRESLocatorPingMessage *lptMessage(void *sample) noexcept { return static_cast<PRESLocatorPingMessage *>(sample); }

const PRESLocatorPingMessage *lptMessage(const void *sample) noexcept
{
    return static_cast<const PRESLocatorPingMessage *>(sample);
}

/* Samples and key holders have the same form and initial value. */
void *lptNewMessage() noexcept
{
    PRESLocatorPingMessage *message = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&message, struct PRESLocatorPingMessage)) return nullptr;
    PRESLocatorPingMessage_initialize(message);
    return message;
}

void *lptOnParticipantAttached(void *, void *participantInfo, int32_t, void *, ORXCdrTypeCode *) noexcept
{
    return PRESTypePluginDefaultParticipantData_new(
        static_cast<const PRESTypePluginParticipantInfo *>(participantInfo));
}

void lptOnParticipantDetached(void *participantData) noexcept
{
    PRESTypePluginDefaultParticipantData_delete(static_cast<PRESTypePluginDefaultParticipantData *>(participantData));
}

uint32_t lptSampleMaxSize(void *, int32_t includeEncapsulation, uint16_t id, uint32_t alignment) noexcept
{
    return PRESLocatorPingMessage_getSerializedSampleMaxSize(includeEncapsulation, id, alignment);
}

uint32_t lptSampleSize(void *, int32_t includeEncapsulation, uint16_t id, uint32_t alignment,
                       const void *sample) noexcept
{
    if (sample == nullptr) return 0;
    return PRESLocatorPingMessage_getSerializedSampleMaxSize(includeEncapsulation, id, alignment);
}

void lptOnEndpointDetached(void *endpointData) noexcept
{
    PRESTypePluginDefaultEndpointData_delete(lptData(endpointData));
}

void *lptOnEndpointAttached(void *participantData, void *endpointInfo, int32_t, void *) noexcept
{
    const auto *info = static_cast<const PRESTypePluginEndpointInfo *>(endpointInfo);
    PRESTypePluginDefaultEndpointData *data = PRESTypePluginDefaultEndpointData_new(
        static_cast<PRESTypePluginDefaultParticipantData *>(participantData), info, lptNewMessage,
        ORXOsapiHeap_freeStructureFunc, lptNewMessage, ORXOsapiHeap_freeStructureFunc);
    if (data == nullptr) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, LPT_ATTACH_METHOD, ORX_LOG_CREATION_FAILURE_s,
                    "default endpoint data");
        return nullptr;
    }
    bool ok = PRESTypePluginDefaultEndpointData_createMD5StreamWithInfo(data, info, PRES_LOCATOR_PING_KEY_SIZE, 0);
    if (ok && info->endpointKind == PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER) {
        data->interpreter.serializedSampleMaxSize = PRES_LOCATOR_PING_MESSAGE_SIZE;
        ok = PRESTypePluginDefaultEndpointData_createWriterPool(data, info, lptSampleMaxSize, nullptr, lptSampleSize,
                                                                nullptr) != 0;
    }
    if (!ok) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, LPT_ATTACH_METHOD, ORX_LOG_CREATION_FAILURE_s,
                    "endpoint pools");
        PRESTypePluginDefaultEndpointData_delete(data);
        return nullptr;
    }
    return data;
}

int32_t lptCopySample(void *, void *destination, const void *source) noexcept
{
    /* A message never owns a host name, so the copy shares none. */
    *lptMessage(destination) = *lptMessage(source);
    lptMessage(destination)->locator.hostname = nullptr;
    return 1;
}

void *lptCreateSample(void *endpointData) noexcept
{
    return PRESTypePluginDefaultEndpointData_createSample(lptData(endpointData));
}

void lptDeleteSample(void *endpointData, void *sample) noexcept
{
    PRESTypePluginDefaultEndpointData_deleteSample(lptData(endpointData), sample);
}

int32_t lptInstanceToKeyHash(void *, MIGRtpsKeyHash *keyHash, const void *sample, uint16_t) noexcept
{
    PRESLocatorPingMessage_guidToKeyHash(keyHash, &lptMessage(sample)->guid);
    return 1;
}

int32_t lptSerializedSampleToKeyHash(void *endpointData, ORXCdrStream *stream, MIGRtpsKeyHash *keyHash,
                                     int32_t deserializeEncapsulation, void *) noexcept
{
    if (stream == nullptr) return 1;
    void *holder = lptData(endpointData)->keyHashSample;
    if (holder == nullptr) return 0;
    if (!PRESLocatorPingMessage_deserializeKey(lptMessage(holder), stream, deserializeEncapsulation, 1)) return 0;
    PRESLocatorPingMessage_guidToKeyHash(keyHash, &lptMessage(holder)->guid);
    return 1;
}

int32_t lptSerialize(void *, const void *sample, ORXCdrStream *stream, int32_t serializeEncapsulation,
                     uint16_t encapsulationId, int32_t serializeSample, void *) noexcept
{
    return PRESLocatorPingMessage_serialize(lptMessage(sample), stream, serializeEncapsulation, encapsulationId,
                                            serializeSample);
}

int32_t lptDeserialize(void *, void **sample, int32_t *, ORXCdrStream *stream, int32_t deserializeEncapsulation,
                       int32_t deserializeSample, void *) noexcept
{
    return PRESLocatorPingMessage_deserialize(lptMessage(*sample), stream, deserializeEncapsulation, deserializeSample);
}

int32_t lptKeyKind(void) noexcept { return PRES_TYPEPLUGIN_USER_KEY; }

uint32_t lptKeyMaxSize(void *, int32_t includeEncapsulation, uint16_t id, uint32_t alignment) noexcept
{
    return PRESLocatorPingMessage_getSerializedKeyMaxSize(includeEncapsulation, id, alignment);
}

int32_t lptCopyKey(void *, void *destination, const void *source) noexcept
{
    lptMessage(destination)->guid = lptMessage(source)->guid;
    return 1;
}

int32_t lptSerializeKey(void *, const void *sample, ORXCdrStream *stream, int32_t serializeEncapsulation,
                        uint16_t encapsulationId, int32_t serializeKey, void *) noexcept
{
    return PRESLocatorPingMessage_serializeKey(lptMessage(sample), stream, serializeEncapsulation, encapsulationId,
                                               serializeKey);
}

int32_t lptDeserializeKey(void *, void **sample, int32_t *, ORXCdrStream *stream, int32_t deserializeEncapsulation,
                          int32_t deserializeKey, void *) noexcept
{
    return PRESLocatorPingMessage_deserializeKey(lptMessage(*sample), stream, deserializeEncapsulation, deserializeKey);
}

void lptFill(PRESTypePlugin *plugin) noexcept
{
    plugin->onParticipantAttached = lptOnParticipantAttached;
    plugin->onParticipantDetached = lptOnParticipantDetached;
    plugin->onEndpointAttached = lptOnEndpointAttached;
    plugin->onEndpointDetached = lptOnEndpointDetached;
    plugin->copySample = lptCopySample;
    plugin->createSample = lptCreateSample;
    plugin->deleteSample = lptDeleteSample;
    plugin->instanceToKeyHash = lptInstanceToKeyHash;
    plugin->serializedSampleToKeyHash = lptSerializedSampleToKeyHash;
    plugin->serialize = lptSerialize;
    plugin->deserialize = lptDeserialize;
    plugin->getSample = PRESTypePluginDefaultEndpointData_getSample;
    plugin->returnSample = PRESTypePluginDefaultEndpointData_returnSample;
    plugin->getSerializedSampleMaxSize = lptSampleMaxSize;
    plugin->getSerializedSampleMinSize = lptSampleMaxSize;
    plugin->getSerializedSampleSize = lptSampleSize;
    plugin->getKeyKind = lptKeyKind;
    plugin->getKey = PRESTypePluginDefaultEndpointData_getKey;
    plugin->returnKey = PRESTypePluginDefaultEndpointData_returnKey;
    plugin->getSerializedKeyMaxSize = lptKeyMaxSize;
    plugin->instanceToKey = lptCopyKey;
    plugin->keyToInstance = lptCopyKey;
    plugin->serializeKey = lptSerializeKey;
    plugin->deserializeKey = lptDeserializeKey;
    plugin->typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    plugin->typePluginVersion = PRES_TYPEPLUGIN_VERSION;
    plugin->getBuffer = PRESTypePluginDefaultEndpointData_getBuffer;
    plugin->returnBuffer = PRESTypePluginDefaultEndpointData_returnBuffer;
    plugin->endpointTypeName = PRES_LOCATOR_PING_TYPE_NAME;
}

} // namespace

struct PRESTypePlugin *PRESLocatorPingMessageTypePlugin_new(void) noexcept
{
    PRESTypePlugin *plugin = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&plugin, struct PRESTypePlugin)) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, "PRESLocatorPingMessageTypePlugin_new",
                    ORX_LOG_CREATION_FAILURE_s, "Locator ping type plugin");
        return nullptr;
    }
    memset(plugin, 0, sizeof(*plugin));
    lptFill(plugin);
    return plugin;
}

void PRESLocatorPingMessageTypePlugin_delete(struct PRESTypePlugin *plugin) noexcept
{
    if (plugin != nullptr) ORXOsapiHeap_freeStructure(plugin);
}
