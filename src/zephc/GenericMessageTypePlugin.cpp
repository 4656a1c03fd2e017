/* The type plug-in record of the participant generic message; see
 * GenericMessage.h. The type is keyless: key slots write and read the
 * encapsulation header only, and every sample hashes to zero. The endpoint
 * data is the default endpoint data with pools of GenericMessage samples;
 * a writer's serialization buffers (the writer-history driver's own pool)
 * hold the largest message it sends. */
#include <string.h>

#include <new>

#include "osapi/memory/Heap.h"
#include "pres/participant/InterParticipantData.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "zephc/GenericMessage.h"

namespace zephc {
namespace {

/* The largest message a writer sends (GENERIC_MESSAGE_MAX_SERIALIZED_SIZE):
 * the writer's buffers are of this size. */
constexpr uint32_t MAX_SIZE = GENERIC_MESSAGE_MAX_SERIALIZED_SIZE;

PRESTypePluginDefaultEndpointData *gmData(void *endpointData) noexcept
{
    return static_cast<PRESTypePluginDefaultEndpointData *>(endpointData);
}

GenericMessage *gmMessage(void *sample) noexcept { return static_cast<GenericMessage *>(sample); }

const GenericMessage *gmMessage(const void *sample) noexcept { return static_cast<const GenericMessage *>(sample); }

void *gmNewMessage() noexcept { return new (std::nothrow) GenericMessage(); }

void gmDeleteMessage(void *sample) noexcept { delete static_cast<GenericMessage *>(sample); }

void *gmOnParticipantAttached(void *, void *participantInfo, int32_t, void *, ORXCdrTypeCode *) noexcept
{
    return PRESTypePluginDefaultParticipantData_new(
        static_cast<const PRESTypePluginParticipantInfo *>(participantInfo));
}

void gmOnParticipantDetached(void *participantData) noexcept
{
    PRESTypePluginDefaultParticipantData_delete(static_cast<PRESTypePluginDefaultParticipantData *>(participantData));
}

uint32_t gmSampleMaxSize(void *, int32_t, uint16_t, uint32_t) noexcept { return MAX_SIZE; }

uint32_t gmSampleMinSize(void *, int32_t includeEncapsulation, uint16_t, uint32_t alignment) noexcept
{
    return genericMessageSerializedSize(GenericMessage(), includeEncapsulation, alignment);
}

uint32_t gmSampleSize(void *, int32_t includeEncapsulation, uint16_t, uint32_t alignment, const void *sample) noexcept
{
    return sample == nullptr ? 0 : genericMessageSerializedSize(*gmMessage(sample), includeEncapsulation, alignment);
}

void gmOnEndpointDetached(void *endpointData) noexcept
{
    PRESTypePluginDefaultEndpointData_delete(gmData(endpointData));
}

void *gmOnEndpointAttached(void *participantData, void *endpointInfo, int32_t, void *) noexcept
{
    const auto *info = static_cast<const PRESTypePluginEndpointInfo *>(endpointInfo);
    PRESTypePluginDefaultEndpointData *data =
        PRESTypePluginDefaultEndpointData_new(static_cast<PRESTypePluginDefaultParticipantData *>(participantData),
                                              info, gmNewMessage, gmDeleteMessage, gmNewMessage, gmDeleteMessage);
    if (data == nullptr) return nullptr;
    if (info->endpointKind == PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER)
        data->interpreter.serializedSampleMaxSize = MAX_SIZE;
    if (!PRESTypePluginDefaultEndpointData_createMD5StreamWithInfo(data, info, 0, 0)) {
        PRESTypePluginDefaultEndpointData_delete(data);
        return nullptr;
    }
    return data;
}

int32_t gmCopySample(void *, void *destination, const void *source) noexcept
{
    try {
        *gmMessage(destination) = *gmMessage(source);
    } catch (...) {
        return 0;
    }
    return 1;
}

void *gmCreateSample(void *endpointData) noexcept
{
    return PRESTypePluginDefaultEndpointData_createSample(gmData(endpointData));
}

void gmDeleteSample(void *endpointData, void *sample) noexcept
{
    PRESTypePluginDefaultEndpointData_deleteSample(gmData(endpointData), sample);
}

/* Keyless: every sample is the one instance, whose hash is zero. */
void gmZeroKeyHash(MIGRtpsKeyHash *keyHash) noexcept
{
    memset(keyHash, 0, sizeof(*keyHash));
    keyHash->length = 16;
}

int32_t gmInstanceToKeyHash(void *, MIGRtpsKeyHash *keyHash, const void *, uint16_t) noexcept
{
    gmZeroKeyHash(keyHash);
    return 1;
}

int32_t gmSerializedSampleToKeyHash(void *, ORXCdrStream *, MIGRtpsKeyHash *keyHash, int32_t, void *) noexcept
{
    gmZeroKeyHash(keyHash);
    return 1;
}

int32_t gmSerialize(void *, const void *sample, ORXCdrStream *stream, int32_t serializeEncapsulation,
                    uint16_t encapsulationId, int32_t serializeSample, void *) noexcept
{
    return serializeGenericMessage(*gmMessage(sample), stream, serializeEncapsulation, encapsulationId,
                                   serializeSample);
}

int32_t gmDeserialize(void *, void **sample, int32_t *, ORXCdrStream *stream, int32_t deserializeEncapsulation,
                      int32_t deserializeSample, void *) noexcept
{
    return deserializeGenericMessage(gmMessage(*sample), stream, deserializeEncapsulation, deserializeSample);
}

int32_t gmKeyKind(void) noexcept { return PRES_TYPEPLUGIN_NO_KEY; }

uint32_t gmKeyMaxSize(void *, int32_t includeEncapsulation, uint16_t, uint32_t alignment) noexcept
{
    return includeEncapsulation ? PRESBuiltinChannelEncapsulation_getHeaderSize(alignment) : 0;
}

int32_t gmCopyKey(void *, void *, const void *) noexcept { return 1; }

int32_t gmSerializeKey(void *, const void *sample, ORXCdrStream *stream, int32_t serializeEncapsulation,
                       uint16_t encapsulationId, int32_t, void *) noexcept
{
    return serializeGenericMessage(*gmMessage(sample), stream, serializeEncapsulation, encapsulationId, 0);
}

int32_t gmDeserializeKey(void *, void **sample, int32_t *, ORXCdrStream *stream, int32_t deserializeEncapsulation,
                         int32_t, void *) noexcept
{
    return deserializeGenericMessage(gmMessage(*sample), stream, deserializeEncapsulation, 0);
}

void gmFill(PRESTypePlugin *plugin) noexcept
{
    plugin->onParticipantAttached = gmOnParticipantAttached;
    plugin->onParticipantDetached = gmOnParticipantDetached;
    plugin->onEndpointAttached = gmOnEndpointAttached;
    plugin->onEndpointDetached = gmOnEndpointDetached;
    plugin->copySample = gmCopySample;
    plugin->createSample = gmCreateSample;
    plugin->deleteSample = gmDeleteSample;
    plugin->instanceToKeyHash = gmInstanceToKeyHash;
    plugin->serializedSampleToKeyHash = gmSerializedSampleToKeyHash;
    plugin->serialize = gmSerialize;
    plugin->deserialize = gmDeserialize;
    plugin->getSample = PRESTypePluginDefaultEndpointData_getSample;
    plugin->returnSample = PRESTypePluginDefaultEndpointData_returnSample;
    plugin->getSerializedSampleMaxSize = gmSampleMaxSize;
    plugin->getSerializedSampleMinSize = gmSampleMinSize;
    plugin->getSerializedSampleSize = gmSampleSize;
    plugin->getKeyKind = gmKeyKind;
    plugin->getKey = PRESTypePluginDefaultEndpointData_getKey;
    plugin->returnKey = PRESTypePluginDefaultEndpointData_returnKey;
    plugin->getSerializedKeyMaxSize = gmKeyMaxSize;
    plugin->instanceToKey = gmCopyKey;
    plugin->keyToInstance = gmCopyKey;
    plugin->serializeKey = gmSerializeKey;
    plugin->deserializeKey = gmDeserializeKey;
    plugin->typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    plugin->typePluginVersion = PRES_TYPEPLUGIN_VERSION;
    /* No buffer slots: the writer-history driver keeps a pool of buffers
     * of the largest size. */
    plugin->endpointTypeName = GENERIC_MESSAGE_TYPE_NAME;
}

} // namespace

PRESTypePlugin *newGenericMessageTypePlugin() noexcept
{
    PRESTypePlugin *plugin = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&plugin, struct PRESTypePlugin)) return nullptr;
    memset(plugin, 0, sizeof(*plugin));
    gmFill(plugin);
    return plugin;
}

void deleteGenericMessageTypePlugin(PRESTypePlugin *plugin) noexcept
{
    if (plugin != nullptr) ORXOsapiHeap_freeStructure(plugin);
}

} // namespace zephc
