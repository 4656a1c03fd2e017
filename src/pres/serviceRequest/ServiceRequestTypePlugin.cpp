/* The type plug-in record of the service request sample; see
 * ServiceRequestSample.h. The endpoint data is the default endpoint data
 * itself, so the pool slots point at its operations directly. */
#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/participant/InterParticipantData.h"
#include "pres/serviceRequest/ServiceRequestSample.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/typePlugin/WriterBufferPool.h"

namespace {

// Connects the service request codec to the generic type plug-in interface, which passes samples
// and endpoint data as untyped pointers. Creating the plug-in zeroes a record and fills its slots;
// the slots then cast their arguments and call the codec or the default endpoint data. Attaching a
// participant yields the data that attaching an endpoint needs, and each detach slot deletes what
// its attach slot returned. Key holders are full samples of which only the GUID matters, so
// samples and keys share one creator and one copy of the cast helpers.
const char *const SRT_ATTACH_METHOD = "PRESServiceRequestSampleTypePlugin_onEndpointAttached";

// The cast holds because srtOnEndpointAttached returns the default endpoint data itself, without a
// wrapper around it.
PRESTypePluginDefaultEndpointData *srtData(void *endpointData) noexcept
{
    return static_cast<PRESTypePluginDefaultEndpointData *>(endpointData);
}

PRESServiceRequestSample *srtSample(void *sample) noexcept { return static_cast<PRESServiceRequestSample *>(sample); }

// The const overload lets the slots that only read a sample keep it const; overload resolution
// picks it from the argument's type.
const PRESServiceRequestSample *srtSample(const void *sample) noexcept
{
    return static_cast<const PRESServiceRequestSample *>(sample);
}

/* The 16 GUID bytes as on the wire (the liveliness key has the same four
 * words and hash). */
void srtGuidToKeyHash(MIGRtpsKeyHash *keyHash, const MIGRtpsGuid *guid) noexcept
{
    // The words are given in GUID order. Both key hash slots end here, so a sample and its
    // serialized form get the same hash for the same GUID.
    const PRESInterParticipantKey words = {guid->hostId, guid->appId, guid->instanceId, guid->objectId};
    PRESInterParticipantData_keyToKeyHash(keyHash, &words);
}

/* Samples and key holders have the same form and initial value. */
void *srtNewSample() noexcept
{
    PRESServiceRequestSample *sample = nullptr;
    // A failed allocation gives null and is not logged here. The memory comes from the structure
    // heap, so it has to go back through the matching structure free function, which is registered
    // beside this creator.
    if (!ORXOsapiHeap_allocateStructure(&sample, struct PRESServiceRequestSample)) return nullptr;
    PRESServiceRequestSample_initialize(sample);
    return sample;
}

// Only the participant info is used. The result belongs to the attachment: it comes back as
// participantData when endpoints attach and is released by srtOnParticipantDetached.
void *srtOnParticipantAttached(void *, void *participantInfo, int32_t, void *, ORXCdrTypeCode *) noexcept
{
    return PRESTypePluginDefaultParticipantData_new(
        static_cast<const PRESTypePluginParticipantInfo *>(participantInfo));
}

void srtOnParticipantDetached(void *participantData) noexcept
{
    PRESTypePluginDefaultParticipantData_delete(static_cast<PRESTypePluginDefaultParticipantData *>(participantData));
}

// The first argument is ignored: the size depends only on the header choice, the encapsulation id
// and the alignment.
uint32_t srtSampleMaxSize(void *, int32_t includeEncapsulation, uint16_t id, uint32_t alignment) noexcept
{
    return PRESServiceRequestSample_getSerializedSampleMaxSize(includeEncapsulation, id, alignment);
}

uint32_t srtSampleSize(void *, int32_t includeEncapsulation, uint16_t id, uint32_t alignment,
                       const void *sample) noexcept
{
    if (sample == nullptr) return 0;
    // Gives the upper bound for any sample without looking at its body length: from alignment 0
    // without the header, a sample with a 4-byte body still reports 1048, not 28. Callers may size
    // a buffer by it but must not take it as the exact number of bytes written.
    return PRESServiceRequestSample_getSerializedSampleMaxSize(includeEncapsulation, id, alignment);
}

void srtOnEndpointDetached(void *endpointData) noexcept
{
    PRESTypePluginDefaultEndpointData_delete(srtData(endpointData));
}

// Builds the endpoint data in steps: the data with its sample and key holder functions, then the
// MD5 stream, then for a writer the buffer pool. A failure at any step is logged and returns null
// with nothing left for the caller to release.
void *srtOnEndpointAttached(void *participantData, void *endpointInfo, int32_t, void *) noexcept
{
    const auto *info = static_cast<const PRESTypePluginEndpointInfo *>(endpointInfo);
    // The creator and free function are passed twice, once for samples and once for key holders,
    // since both are the same structure.
    PRESTypePluginDefaultEndpointData *data = PRESTypePluginDefaultEndpointData_new(
        static_cast<PRESTypePluginDefaultParticipantData *>(participantData), info, srtNewSample,
        ORXOsapiHeap_freeStructureFunc, srtNewSample, ORXOsapiHeap_freeStructureFunc);
    if (data == nullptr) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, SRT_ATTACH_METHOD, ORX_LOG_CREATION_FAILURE_s,
                    "default endpoint data");
        return nullptr;
    }
    // The stream is sized by the serialized key, which is the 16 GUID bytes.
    bool ok = PRESTypePluginDefaultEndpointData_createMD5StreamWithInfo(data, info, PRES_SERVICE_REQUEST_KEY_SIZE, 0);
    // Only a writer serializes samples into pooled buffers, so other endpoint kinds skip this step
    // and keep the result of the previous one.
    if (ok && info->endpointKind == PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER) {
        // The largest sample without its encapsulation header: 24 fixed bytes plus 1024 body
        // bytes, 1048 in all.
        data->interpreter.serializedSampleMaxSize = PRES_SERVICE_REQUEST_FIXED_SIZE + PRES_SERVICE_REQUEST_BODY_MAX;
        ok = PRESTypePluginDefaultEndpointData_createWriterPool(data, info, srtSampleMaxSize, nullptr, srtSampleSize,
                                                                nullptr) != 0;
    }
    // Shared failure path for the MD5 stream and the writer pool. The endpoint data already exists
    // by now and would leak if it were not deleted before returning.
    if (!ok) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, SRT_ATTACH_METHOD, ORX_LOG_CREATION_FAILURE_s,
                    "endpoint pools");
        PRESTypePluginDefaultEndpointData_delete(data);
        return nullptr;
    }
    return data;
}

// Plain assignment is a full copy because the body is an array inside the structure. It copies all
// 1024 body bytes whatever the body length, and the two samples share no memory afterwards.
int32_t srtCopySample(void *, void *destination, const void *source) noexcept
{
    *srtSample(destination) = *srtSample(source);
    return 1;
}

void *srtCreateSample(void *endpointData) noexcept
{
    return PRESTypePluginDefaultEndpointData_createSample(srtData(endpointData));
}

void srtDeleteSample(void *endpointData, void *sample) noexcept
{
    PRESTypePluginDefaultEndpointData_deleteSample(srtData(endpointData), sample);
}

// The encapsulation id is ignored: the hash is built from the GUID's words, so it does not vary
// with the encapsulation.
int32_t srtInstanceToKeyHash(void *, MIGRtpsKeyHash *keyHash, const void *sample, uint16_t) noexcept
{
    srtGuidToKeyHash(keyHash, &srtSample(sample)->instanceId);
    return 1;
}

int32_t srtSerializedSampleToKeyHash(void *endpointData, ORXCdrStream *stream, MIGRtpsKeyHash *keyHash,
                                     int32_t deserializeEncapsulation, void *) noexcept
{
    // With no stream the call succeeds and leaves keyHash unwritten, so a result of 1 alone does
    // not mean a hash was produced.
    if (stream == nullptr) return 1;
    // The holder is scratch space belonging to the endpoint data and is overwritten by each call,
    // so calls on the same endpoint must not overlap.
    void *holder = srtData(endpointData)->keyHashSample;
    if (holder == nullptr) return 0;
    // Reading just the key is enough because a serialized sample begins with its GUID; service id
    // and body are not parsed. On failure keyHash is left as it was.
    if (!PRESServiceRequestSample_deserializeKey(srtSample(holder), stream, deserializeEncapsulation, 1)) return 0;
    srtGuidToKeyHash(keyHash, &srtSample(holder)->instanceId);
    return 1;
}

int32_t srtSerialize(void *, const void *sample, ORXCdrStream *stream, int32_t serializeEncapsulation,
                     uint16_t encapsulationId, int32_t serializeSample, void *) noexcept
{
    return PRESServiceRequestSample_serialize(srtSample(sample), stream, serializeEncapsulation, encapsulationId,
                                              serializeSample);
}

int32_t srtDeserialize(void *, void **sample, int32_t *, ORXCdrStream *stream, int32_t deserializeEncapsulation,
                       int32_t deserializeSample, void *) noexcept
{
    // The sample must already exist: the pointer is followed, not replaced, and no memory is
    // allocated here. The unnamed int32_t pointer is not written either.
    return PRESServiceRequestSample_deserialize(srtSample(*sample), stream, deserializeEncapsulation,
                                                deserializeSample);
}

// Declares the type as keyed, which goes with the key slots below; the key is the instance GUID.
int32_t srtKeyKind(void) noexcept { return PRES_TYPEPLUGIN_USER_KEY; }

uint32_t srtKeyMaxSize(void *, int32_t includeEncapsulation, uint16_t id, uint32_t alignment) noexcept
{
    return PRESServiceRequestSample_getSerializedKeyMaxSize(includeEncapsulation, id, alignment);
}

// Serves both directions, instance to key and key to instance, because both sides are the same
// structure. Only the GUID is copied; the destination's service id and body stay unchanged.
int32_t srtCopyKey(void *, void *destination, const void *source) noexcept
{
    srtSample(destination)->instanceId = srtSample(source)->instanceId;
    return 1;
}

int32_t srtSerializeKey(void *, const void *sample, ORXCdrStream *stream, int32_t serializeEncapsulation,
                        uint16_t encapsulationId, int32_t serializeKey, void *) noexcept
{
    return PRESServiceRequestSample_serializeKey(srtSample(sample), stream, serializeEncapsulation, encapsulationId,
                                                 serializeKey);
}

int32_t srtDeserializeKey(void *, void **sample, int32_t *, ORXCdrStream *stream, int32_t deserializeEncapsulation,
                          int32_t deserializeKey, void *) noexcept
{
    // As with whole samples, the key holder must already exist; just its GUID is replaced.
    return PRESServiceRequestSample_deserializeKey(srtSample(*sample), stream, deserializeEncapsulation,
                                                   deserializeKey);
}

// Sets only the slots this type supports. The others keep the value the record had before, so it
// has to be zeroed first.
void srtFill(PRESTypePlugin *plugin) noexcept
{
    plugin->onParticipantAttached = srtOnParticipantAttached;
    plugin->onParticipantDetached = srtOnParticipantDetached;
    plugin->onEndpointAttached = srtOnEndpointAttached;
    plugin->onEndpointDetached = srtOnEndpointDetached;
    plugin->copySample = srtCopySample;
    plugin->createSample = srtCreateSample;
    plugin->deleteSample = srtDeleteSample;
    plugin->instanceToKeyHash = srtInstanceToKeyHash;
    plugin->serializedSampleToKeyHash = srtSerializedSampleToKeyHash;
    plugin->serialize = srtSerialize;
    plugin->deserialize = srtDeserialize;
    // The pool operations need no wrapper here, because the endpoint data passed to them is
    // already the type they expect.
    plugin->getSample = PRESTypePluginDefaultEndpointData_getSample;
    plugin->returnSample = PRESTypePluginDefaultEndpointData_returnSample;
    plugin->getSerializedSampleMaxSize = srtSampleMaxSize;
    plugin->getSerializedSampleMinSize = srtSampleMaxSize;
    plugin->getSerializedSampleSize = srtSampleSize;
    plugin->getKeyKind = srtKeyKind;
    plugin->getKey = PRESTypePluginDefaultEndpointData_getKey;
    plugin->returnKey = PRESTypePluginDefaultEndpointData_returnKey;
    plugin->getSerializedKeyMaxSize = srtKeyMaxSize;
    plugin->instanceToKey = srtCopyKey;
    plugin->keyToInstance = srtCopyKey;
    plugin->serializeKey = srtSerializeKey;
    plugin->deserializeKey = srtDeserializeKey;
    plugin->typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    plugin->typePluginVersion = PRES_TYPEPLUGIN_VERSION;
    plugin->getBuffer = PRESTypePluginDefaultEndpointData_getBuffer;
    plugin->returnBuffer = PRESTypePluginDefaultEndpointData_returnBuffer;
    // Points at a string literal, so the record does not own the name and deleting the record must
    // not free it.
    plugin->endpointTypeName = PRES_SERVICE_REQUEST_TYPE_NAME;
}

} // namespace

struct PRESTypePlugin *PRESServiceRequestSampleTypePlugin_new(void) noexcept
{
    PRESTypePlugin *plugin = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&plugin, struct PRESTypePlugin)) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, "PRESServiceRequestSampleTypePlugin_new",
                    ORX_LOG_CREATION_FAILURE_s, "Service request type plugin");
        return nullptr;
    }
    // Must come before srtFill: it makes the slots that are not assigned there null instead of
    // leftover heap contents.
    memset(plugin, 0, sizeof(*plugin));
    srtFill(plugin);
    return plugin;
}

void PRESServiceRequestSampleTypePlugin_delete(struct PRESTypePlugin *plugin) noexcept
{
    // Null is accepted and ignored. Only the record itself is freed; participant and endpoint data
    // are released through their detach slots, which must be called while the record still exists.
    if (plugin != nullptr) ORXOsapiHeap_freeStructure(plugin);
}
