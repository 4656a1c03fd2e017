/* The participant state type plug-in: one process-wide record over the
 * default endpoint data, and the sample's fixed wire form. */
#include <stdlib.h>
#include <string.h>

#include "disc/DiscLog.h"
#include "disc/simple_discovery_plugin/ParticipantStatePlugin.h"
#include "log/common/LogTemplates.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/WriterBufferPool.h"
#include "cdr/stream/Stream.h"
#include "xcdr/stream/Stream.h"

namespace {

struct PRESTypePlugin *g_participantStatePlugin = nullptr;

const uint32_t kGuidSize = 16u;
/* The endpoint kind of a writer in the type plug-in layer. */
const int32_t kWriterEndpointKind = 2;
/* Keyed. */
const int32_t kKeyKind = 2;

PRESTypePluginParticipantData onParticipantAttached(void *, void *participantInfo, int32_t, void *,
                                                    struct ORXCdrTypeCode *)
{
    return PRESTypePluginDefaultParticipantData_new(
        static_cast<const PRESTypePluginParticipantInfo *>(participantInfo));
}

void onParticipantDetached(PRESTypePluginParticipantData data)
{
    PRESTypePluginDefaultParticipantData_delete(static_cast<PRESTypePluginDefaultParticipantData *>(data));
}

void onEndpointDetached(PRESTypePluginEndpointData data)
{
    PRESTypePluginDefaultEndpointData_delete(static_cast<PRESTypePluginDefaultEndpointData *>(data));
}

void deleteHeapRecord(void *record) { free(record); }

void *createSample(PRESTypePluginEndpointData data)
{
    return PRESTypePluginDefaultEndpointData_createSample(static_cast<PRESTypePluginDefaultEndpointData *>(data));
}

void deleteSample(PRESTypePluginEndpointData data, void *sample)
{
    PRESTypePluginDefaultEndpointData_deleteSample(static_cast<PRESTypePluginDefaultEndpointData *>(data), sample);
}

int32_t getKeyKind(void) { return kKeyKind; }

/* ---- Wire form ---- */

/* Ids 0, 2, 6, 8, 10 big-endian; 1, 3, 7, 9, 11 little-endian; others refused. */
bool encapsulationAccepted(uint16_t id) { return id <= 11u && id != 4u && id != 5u; }

bool putU32(ORXCdrStream *stream, uint32_t value, bool bigEndian)
{
    if (!ORXCdrStream_xcdrFits(stream, 4)) return false;
    auto *p = reinterpret_cast<uint8_t *>(stream->cursor);
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(value >> (bigEndian ? 24 - 8 * i : 8 * i));
    stream->cursor += 4;
    return true;
}

bool getU32(ORXCdrStream *stream, uint32_t *value, bool bigEndian)
{
    if (!ORXCdrStream_xcdrFits(stream, 4)) return false;
    const auto *p = reinterpret_cast<const uint8_t *>(stream->cursor);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= (uint32_t)p[i] << (bigEndian ? 24 - 8 * i : 8 * i);
    *value = v;
    stream->cursor += 4;
    return true;
}

/* A GUID as four words, each most significant byte first. */
bool putGuid(ORXCdrStream *stream, const MIGRtpsGuid &guid)
{
    if (!ORXCdrStream_xcdrFits(stream, kGuidSize)) return false;
    const uint32_t words[4] = {guid.hostId, guid.appId, guid.instanceId, guid.objectId};
    for (uint32_t w : words) (void)putU32(stream, w, true);
    return true;
}

bool getGuid(ORXCdrStream *stream, MIGRtpsGuid *guid)
{
    if (!ORXCdrStream_xcdrFits(stream, kGuidSize)) return false;
    uint32_t words[4];
    for (uint32_t &w : words) (void)getU32(stream, &w, true);
    *guid = MIGRtpsGuid{words[0], words[1], words[2], words[3]};
    return true;
}

void keyHashOf(const MIGRtpsGuid &guid, MIGRtpsKeyHash *keyHash)
{
    const uint32_t words[4] = {guid.hostId, guid.appId, guid.instanceId, guid.objectId};
    memset(keyHash, 0, sizeof(*keyHash));
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) keyHash->value[4 * i + b] = (uint8_t)(words[i] >> (24 - 8 * b));
    }
    keyHash->length = kGuidSize;
}

/* Writes the header when asked, then aligns the body to 4. */
bool beginSerialize(ORXCdrStream *stream, int32_t withEncapsulation, uint16_t id)
{
    if (withEncapsulation) {
        if (!encapsulationAccepted(id)) return false;
        if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(
                stream, id, ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(id))) {
            return false;
        }
    }
    return ORXXCdrStream_align(stream, 4) != 0;
}

/* Reads the header when asked (refusing an unknown id), then aligns. */
bool beginDeserialize(ORXCdrStream *stream, int32_t withEncapsulation)
{
    if (withEncapsulation) {
        uint16_t id = 0;
        if (!ORXCdrStream_peekEncapsulationId(stream, &id) || !encapsulationAccepted(id)) return false;
        if (!ORXXCdrStream_deserializeAndSetCdrEncapsulation(stream)) return false;
    }
    return ORXXCdrStream_align(stream, 4) != 0;
}

bool bigEndianOf(const ORXCdrStream *stream) { return stream->endianness == ORX_CDR_BIG_ENDIAN; }

/* Reads a whole sample into *out; nothing is stored on failure. */
bool readSample(ORXCdrStream *stream, int32_t withEncapsulation, DISCParticipantState *out)
{
    if (!beginDeserialize(stream, withEncapsulation)) return false;
    uint32_t state = 0;
    DISCParticipantState read;
    if (!getU32(stream, &state, bigEndianOf(stream)) || !getGuid(stream, &read.localParticipantGuid) ||
        !getGuid(stream, &read.remoteParticipantGuid)) {
        return false;
    }
    read.state = (int32_t)state;
    *out = read;
    return true;
}

uint32_t maxSize(int32_t includeEncapsulation, uint32_t currentAlignment, uint32_t body)
{
    uint32_t size = 0;
    uint32_t at = currentAlignment;
    if (includeEncapsulation) {
        size += (2u - at % 2u) % 2u + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
        at = 0; /* the body aligns from the header's end */
    }
    return size + (4u - at % 4u) % 4u + body;
}

struct PRESTypePlugin *newPlugin()
{
    struct PRESTypePlugin *p = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&p, struct PRESTypePlugin)) return nullptr;
    memset(p, 0, sizeof(*p));
    p->onParticipantAttached = onParticipantAttached;
    p->onParticipantDetached = onParticipantDetached;
    p->onEndpointAttached = DISCParticipantStateTypePlugin_onEndpointAttached;
    p->onEndpointDetached = onEndpointDetached;
    p->copySample = DISCParticipantStateTypePlugin_copySample;
    p->createSample = createSample;
    p->deleteSample = deleteSample;
    p->instanceToKeyHash = DISCParticipantStateTypePlugin_instanceToKeyHash;
    p->serializedSampleToKeyHash = DISCParticipantStateTypePlugin_serializedSampleToKeyHash;
    p->serialize = DISCParticipantStateTypePlugin_serialize;
    p->deserialize = DISCParticipantStateTypePlugin_deserialize;
    p->getSample = PRESTypePluginDefaultEndpointData_getSample;
    p->returnSample = PRESTypePluginDefaultEndpointData_returnSample;
    p->getSerializedSampleMaxSize = DISCParticipantStateTypePlugin_getSerializedSampleMaxSize;
    p->getKeyKind = getKeyKind;
    p->getKey = PRESTypePluginDefaultEndpointData_getKey;
    p->returnKey = PRESTypePluginDefaultEndpointData_returnKey;
    p->getSerializedKeyMaxSize = DISCParticipantStateTypePlugin_getSerializedKeyMaxSize;
    p->instanceToKey = DISCParticipantStateTypePlugin_instanceToKey;
    p->keyToInstance = DISCParticipantStateTypePlugin_keyToInstance;
    p->serializeKey = DISCParticipantStateTypePlugin_serializeKey;
    p->deserializeKey = DISCParticipantStateTypePlugin_deserializeKey;
    p->getBuffer = PRESTypePluginDefaultEndpointData_getBuffer;
    p->returnBuffer = PRESTypePluginDefaultEndpointData_returnBuffer;
    p->typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    p->typePluginVersion = 2;
    return p;
}

} // namespace

struct PRESTypePlugin **DISCParticipantStateTypePlugin_assert(int32_t create) noexcept
{
    if (!create) return &g_participantStatePlugin;
    if (ORXOsapi_global_lock() != 0) { /* 0: taken */
        DISCLog_msg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_SDP, "DISCParticipantStateTypePlugin_assert",
                    ORX_LOG_MUTEX_TAKE_FAILURE);
        return nullptr;
    }
    struct PRESTypePlugin **result = &g_participantStatePlugin;
    if (g_participantStatePlugin == nullptr) {
        g_participantStatePlugin = newPlugin();
        if (g_participantStatePlugin == nullptr) {
            DISCLog_paramMsg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_SDP, "DISCParticipantStateTypePlugin_assert",
                             ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "ParticipantStatePlugin.");
            result = nullptr;
        }
    }
    (void)ORXOsapi_global_unlock();
    return result;
}

PRESTypePluginEndpointData
DISCParticipantStateTypePlugin_onEndpointAttached(PRESTypePluginParticipantData participantData, void *endpointInfo,
                                                  int32_t, void *) noexcept
{
    const auto *info = static_cast<const PRESTypePluginEndpointInfo *>(endpointInfo);
    PRESTypePluginDefaultEndpointData *data =
        PRESTypePluginDefaultEndpointData_new(static_cast<PRESTypePluginDefaultParticipantData *>(participantData),
                                              info, DISCParticipantStateTypePlugin_createSample, deleteHeapRecord,
                                              DISCParticipantStateTypePlugin_createKey, deleteHeapRecord);
    if (data == nullptr) return nullptr;
    if (info != nullptr && info->endpointKind == kWriterEndpointKind &&
        !PRESTypePluginDefaultEndpointData_createWriterPool(
            data, info, DISCParticipantStateTypePlugin_getSerializedSampleMaxSize, data, nullptr, nullptr)) {
        PRESTypePluginDefaultEndpointData_delete(data);
        return nullptr;
    }
    return data;
}

void *DISCParticipantStateTypePlugin_createSample(void) noexcept { return calloc(1, sizeof(DISCParticipantState)); }

void *DISCParticipantStateTypePlugin_createKey(void) noexcept { return calloc(1, sizeof(MIGRtpsGuid)); }

int32_t DISCParticipantStateTypePlugin_copySample(PRESTypePluginEndpointData, void *destination,
                                                  const void *source) noexcept
{
    *static_cast<DISCParticipantState *>(destination) = *static_cast<const DISCParticipantState *>(source);
    return 1;
}

int32_t DISCParticipantStateTypePlugin_instanceToKeyHash(PRESTypePluginEndpointData, struct MIGRtpsKeyHash *keyHash,
                                                         const void *sample, uint16_t) noexcept
{
    keyHashOf(static_cast<const DISCParticipantState *>(sample)->remoteParticipantGuid, keyHash);
    return 1;
}

int32_t DISCParticipantStateTypePlugin_serializedSampleToKeyHash(PRESTypePluginEndpointData,
                                                                 struct ORXCdrStream *stream,
                                                                 struct MIGRtpsKeyHash *keyHash,
                                                                 int32_t deserializeEncapsulation, void *) noexcept
{
    /* Read into a sample of this call's own (no state shared between
     * threads). */
    DISCParticipantState sample;
    if (!readSample(stream, deserializeEncapsulation, &sample)) return 0;
    keyHashOf(sample.remoteParticipantGuid, keyHash);
    return 1;
}

int32_t DISCParticipantStateTypePlugin_serialize(PRESTypePluginEndpointData, const void *sample,
                                                 struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                 uint16_t encapsulationId, int32_t serializeSample, void *) noexcept
{
    if (!beginSerialize(stream, serializeEncapsulation, encapsulationId)) return 0;
    if (!serializeSample) return 1;
    const auto *s = static_cast<const DISCParticipantState *>(sample);
    return putU32(stream, (uint32_t)s->state, bigEndianOf(stream)) && putGuid(stream, s->localParticipantGuid) &&
           putGuid(stream, s->remoteParticipantGuid);
}

int32_t DISCParticipantStateTypePlugin_deserialize(PRESTypePluginEndpointData, void **sample, int32_t *,
                                                   struct ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                                   int32_t deserializeSample, void *) noexcept
{
    if (!deserializeSample) return beginDeserialize(stream, deserializeEncapsulation) ? 1 : 0;
    if (sample == nullptr || *sample == nullptr) return 0;
    return readSample(stream, deserializeEncapsulation, static_cast<DISCParticipantState *>(*sample)) ? 1 : 0;
}

uint32_t DISCParticipantStateTypePlugin_getSerializedSampleMaxSize(PRESTypePluginEndpointData,
                                                                   int32_t includeEncapsulation, uint16_t,
                                                                   uint32_t currentAlignment) noexcept
{
    return maxSize(includeEncapsulation, currentAlignment, DISC_PARTICIPANT_STATE_SERIALIZED_SIZE);
}

uint32_t DISCParticipantStateTypePlugin_getSerializedKeyMaxSize(PRESTypePluginEndpointData,
                                                                int32_t includeEncapsulation, uint16_t,
                                                                uint32_t currentAlignment) noexcept
{
    return maxSize(includeEncapsulation, currentAlignment, DISC_PARTICIPANT_STATE_KEY_SERIALIZED_SIZE);
}

int32_t DISCParticipantStateTypePlugin_instanceToKey(PRESTypePluginEndpointData, void *key, const void *sample) noexcept
{
    *static_cast<MIGRtpsGuid *>(key) = static_cast<const DISCParticipantState *>(sample)->remoteParticipantGuid;
    return 1;
}

int32_t DISCParticipantStateTypePlugin_keyToInstance(PRESTypePluginEndpointData, void *sample, const void *key) noexcept
{
    auto *s = static_cast<DISCParticipantState *>(sample);
    s->state = DISC_PARTICIPANT_STATE_FROM_KEY;
    memset(&s->localParticipantGuid, 0, sizeof(s->localParticipantGuid));
    s->remoteParticipantGuid = *static_cast<const MIGRtpsGuid *>(key);
    return 1;
}

int32_t DISCParticipantStateTypePlugin_serializeKey(PRESTypePluginEndpointData, const void *sample,
                                                    struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                    uint16_t encapsulationId, int32_t serializeKey, void *) noexcept
{
    if (!beginSerialize(stream, serializeEncapsulation, encapsulationId)) return 0;
    if (!serializeKey) return 1;
    return putGuid(stream, static_cast<const DISCParticipantState *>(sample)->remoteParticipantGuid) ? 1 : 0;
}

int32_t DISCParticipantStateTypePlugin_deserializeKey(PRESTypePluginEndpointData, void **sample, int32_t *,
                                                      struct ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                                      int32_t deserializeKey, void *) noexcept
{
    if (!beginDeserialize(stream, deserializeEncapsulation)) return 0;
    if (!deserializeKey) return 1;
    if (sample == nullptr || *sample == nullptr) return 0;
    MIGRtpsGuid key;
    if (!getGuid(stream, &key)) return 0;
    return DISCParticipantStateTypePlugin_keyToInstance(nullptr, *sample, &key);
}
