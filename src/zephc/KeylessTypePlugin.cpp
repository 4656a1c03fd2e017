/* The shared slots of the library's keyless type plug-ins; see
 * KeylessTypePlugin.h. */
#include "zephc/KeylessTypePlugin.h"

#include <string.h>

#include "mig/rtps/Rtps.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/InterParticipantData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "zephc/CdrBody.h"

namespace zephc {
namespace {

PRESTypePluginDefaultEndpointData *klData(void *endpointData) noexcept
{
    return static_cast<PRESTypePluginDefaultEndpointData *>(endpointData);
}

void *klOnParticipantAttached(void *, void *participantInfo, int32_t, void *, ORXCdrTypeCode *) noexcept
{
    return PRESTypePluginDefaultParticipantData_new(
        static_cast<const PRESTypePluginParticipantInfo *>(participantInfo));
}

void klOnParticipantDetached(void *participantData) noexcept
{
    PRESTypePluginDefaultParticipantData_delete(static_cast<PRESTypePluginDefaultParticipantData *>(participantData));
}

void klOnEndpointDetached(void *endpointData) noexcept
{
    PRESTypePluginDefaultEndpointData_delete(klData(endpointData));
}

void *klCreateSample(void *endpointData) noexcept
{
    return PRESTypePluginDefaultEndpointData_createSample(klData(endpointData));
}

void klDeleteSample(void *endpointData, void *sample) noexcept
{
    PRESTypePluginDefaultEndpointData_deleteSample(klData(endpointData), sample);
}

/* Keyless: every sample is the one instance, whose hash is zero. */
void klZeroKeyHash(MIGRtpsKeyHash *keyHash) noexcept
{
    memset(keyHash, 0, sizeof(*keyHash));
    keyHash->length = 16;
}

int32_t klInstanceToKeyHash(void *, MIGRtpsKeyHash *keyHash, const void *, uint16_t) noexcept
{
    klZeroKeyHash(keyHash);
    return 1;
}

int32_t klSerializedSampleToKeyHash(void *, ORXCdrStream *, MIGRtpsKeyHash *keyHash, int32_t, void *) noexcept
{
    klZeroKeyHash(keyHash);
    return 1;
}

int32_t klKeyKind(void) noexcept { return PRES_TYPEPLUGIN_NO_KEY; }

uint32_t klKeyMaxSize(void *, int32_t includeEncapsulation, uint16_t, uint32_t alignment) noexcept
{
    return includeEncapsulation ? PRESBuiltinChannelEncapsulation_getHeaderSize(alignment) : 0;
}

int32_t klCopyKey(void *, void *, const void *) noexcept { return 1; }

int32_t klSerializeKey(void *, const void *, ORXCdrStream *stream, int32_t serializeEncapsulation,
                       uint16_t encapsulationId, int32_t, void *) noexcept
{
    return writeBodyEncapsulation(stream, serializeEncapsulation, encapsulationId);
}

int32_t klDeserializeKey(void *, void **, int32_t *, ORXCdrStream *stream, int32_t deserializeEncapsulation, int32_t,
                         void *) noexcept
{
    return readBodyEncapsulation(stream, deserializeEncapsulation);
}

} // namespace

PRESTypePlugin *newKeylessTypePlugin(const char *typeName) noexcept
{
    PRESTypePlugin *plugin = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&plugin, struct PRESTypePlugin)) return nullptr;
    memset(plugin, 0, sizeof(*plugin));
    plugin->onParticipantAttached = klOnParticipantAttached;
    plugin->onParticipantDetached = klOnParticipantDetached;
    plugin->onEndpointDetached = klOnEndpointDetached;
    plugin->createSample = klCreateSample;
    plugin->deleteSample = klDeleteSample;
    plugin->instanceToKeyHash = klInstanceToKeyHash;
    plugin->serializedSampleToKeyHash = klSerializedSampleToKeyHash;
    plugin->getSample = PRESTypePluginDefaultEndpointData_getSample;
    plugin->returnSample = PRESTypePluginDefaultEndpointData_returnSample;
    plugin->getKeyKind = klKeyKind;
    plugin->getKey = PRESTypePluginDefaultEndpointData_getKey;
    plugin->returnKey = PRESTypePluginDefaultEndpointData_returnKey;
    plugin->getSerializedKeyMaxSize = klKeyMaxSize;
    plugin->instanceToKey = klCopyKey;
    plugin->keyToInstance = klCopyKey;
    plugin->serializeKey = klSerializeKey;
    plugin->deserializeKey = klDeserializeKey;
    plugin->typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    plugin->typePluginVersion = PRES_TYPEPLUGIN_VERSION;
    /* No buffer slots: the writer-history driver keeps a pool of buffers
     * of the largest size. */
    plugin->endpointTypeName = typeName;
    return plugin;
}

void deleteKeylessTypePlugin(PRESTypePlugin *plugin) noexcept
{
    if (plugin != nullptr) ORXOsapiHeap_freeStructure(plugin);
}

void *attachKeylessEndpoint(void *participantData, void *endpointInfo, PRESTypePluginDefaultCreateFunction newSample,
                            PRESTypePluginDefaultDeleteFunction deleteSample, uint32_t writerMaxSize) noexcept
{
    const auto *info = static_cast<const PRESTypePluginEndpointInfo *>(endpointInfo);
    PRESTypePluginDefaultEndpointData *data =
        PRESTypePluginDefaultEndpointData_new(static_cast<PRESTypePluginDefaultParticipantData *>(participantData),
                                              info, newSample, deleteSample, newSample, deleteSample);
    if (data == nullptr) return nullptr;
    if (info->endpointKind == PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER)
        data->interpreter.serializedSampleMaxSize = writerMaxSize;
    if (!PRESTypePluginDefaultEndpointData_createMD5StreamWithInfo(data, info, 0, 0)) {
        PRESTypePluginDefaultEndpointData_delete(data);
        return nullptr;
    }
    return data;
}

} // namespace zephc
