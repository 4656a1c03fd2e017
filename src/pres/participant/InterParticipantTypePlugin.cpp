/* The type plug-in record of the liveliness message and its per-endpoint
 * data; see InterParticipantData.h. */
#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "pres/PresLog.h"
#include "pres/participant/InterParticipantData.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/WriterBufferPool.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// Builds the record of callbacks through which the liveliness message is attached, copied,
// serialized, keyed and pooled. PRESInterParticipantDataTypePlugin_new clears the record and
// iptFill sets its members. Attaching an endpoint builds its data step by step, and
// iptOnEndpointDetached takes down both a complete and a half-built one, because members not yet
// created are null. Later callbacks receive that endpoint data as an untyped pointer and pass the
// work to its default endpoint data, its octet pool or the PRESInterParticipantData functions.
const char *const IPT_ATTACH_METHOD = "PRESInterParticipantDataTypePlugin_onEndpointAttached";

using IptEndpointData = PRESInterParticipantDataTypePluginEndpointData;

IptEndpointData *iptEndpoint(void *endpointData) noexcept { return static_cast<IptEndpointData *>(endpointData); }

// Logs under the endpoint-attach name whatever the caller, so it fits only failures on that path.
void iptLogCreate(const char *what) noexcept
{
    PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, IPT_ATTACH_METHOD, ORX_LOG_CREATION_FAILURE_s, what);
}

// Given to PRESTypePluginDefaultEndpointData_new for making samples. The zero fill gives a new
// sample no data octets; those come from the separate octet pool. The matching release is
// ORXOsapiHeap_freeStructureFunc, which frees one block.
void *iptNewSample() noexcept
{
    PRESInterParticipantData *sample = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&sample, struct PRESInterParticipantData)) return nullptr;
    memset(sample, 0, sizeof(*sample));
    return sample;
}

void *iptNewKey() noexcept
{
    PRESInterParticipantKey *key = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&key, struct PRESInterParticipantKey)) return nullptr;
    memset(key, 0, sizeof(*key));
    return key;
}

// Uses the participant info alone, so this type keeps nothing of its own per participant. The
// result is released by iptOnParticipantDetached.
void *iptOnParticipantAttached(void *, void *participantInfo, int32_t, void *, ORXCdrTypeCode *) noexcept
{
    return PRESTypePluginDefaultParticipantData_new(
        static_cast<const PRESTypePluginParticipantInfo *>(participantInfo));
}

void iptOnParticipantDetached(void *participantData) noexcept
{
    PRESTypePluginDefaultParticipantData_delete(static_cast<PRESTypePluginDefaultParticipantData *>(participantData));
}

/* dataMaxLength from the endpoint property (0 when absent); false (logged)
 * for a value that is not one whole number. */
bool iptReadDataMaxLength(int32_t *dataMaxLength, const PRESTypePluginEndpointInfo *info) noexcept
{
    *dataMaxLength = 0;
    // An empty property list leaves the length at 0 and counts as success, as does a list without
    // this property.
    if (PRESTypePluginAttributeListHelper_getLength(&info->properties) == 0) return true;
    const char *value = PRESTypePluginAttributeListHelper_getPropertyValue(
        &info->properties, PRES_INTER_PARTICIPANT_DATA_MAX_LENGTH_PROPERTY);
    if (value == nullptr) return true;
    const char *end = nullptr;
    int32_t parsed = 0;
    // The number has to use up the whole string: for 64 the end pointer stops on the terminator
    // and 64 is taken, for 64k it stops on the k and the value is refused. The empty string is
    // tested separately because it too would end on the terminator. On refusal the output keeps
    // the 0 set at the top.
    if (*value == '\0' || !ORXOsapiUtility_strtolWithBase(value, &end, &parsed, 0, 0) || end == nullptr ||
        *end != '\0') {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, IPT_ATTACH_METHOD,
                    ORX_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_ss, "interParticipantDataMaximumLength", value);
        return false;
    }
    *dataMaxLength = parsed;
    return true;
}

bool iptCreateOctetPool(PRESInterParticipantDataPool *pool, const PRESTypePluginEndpointInfo *info) noexcept
{
    // A length of 0 needs no buffers, so octetPool stays null and the call still succeeds.
    if (pool->dataMaxLength <= 0) return true;
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = info->initialSamples;
    property.growth.maximal = info->maxSamples;
    // Each buffer holds dataMaxLength octets, and the number of buffers follows the endpoint's
    // sample limits: initialSamples 4 and maxSamples 32 set the growth to start at 4 and end at
    // 32.
    pool->octetPool = VRAKFastBufferPool_newWithParams(pool->dataMaxLength, 1, nullptr, nullptr, nullptr, nullptr,
                                                       &property, "ORX_CDR_OCTET_ALIGN", 1);
    if (pool->octetPool != nullptr) return true;
    iptLogCreate("inter participant data pool");
    return false;
}

// Serves both as the plug-in's size callback and as the size function of the writer pool. Missing
// endpoint data or a missing pool counts as a data length of 0, so the result then leaves no room
// for data octets.
uint32_t iptSampleMaxSize(void *endpointData, int32_t includeEncapsulation, uint16_t, uint32_t alignment) noexcept
{
    const IptEndpointData *data = iptEndpoint(endpointData);
    const int32_t dataMaxLength = data != nullptr && data->pool != nullptr ? data->pool->dataMaxLength : 0;
    return PRESInterParticipantData_getSerializedSampleMaxSize(dataMaxLength, includeEncapsulation, alignment);
}

// Also the clean-up of a failed attach, so it can meet endpoint data whose later members are still
// null. The octet pool goes before the structure that holds its pointer, and the endpoint data
// goes last because the other pointers are read from it.
void iptOnEndpointDetached(void *endpointData) noexcept
{
    IptEndpointData *data = iptEndpoint(endpointData);
    if (data == nullptr) return;
    if (data->pool != nullptr) {
        if (data->pool->octetPool != nullptr) VRAKFastBufferPool_delete(data->pool->octetPool);
        ORXOsapiHeap_freeStructure(data->pool);
    }
    PRESTypePluginDefaultEndpointData_delete(data->defaultData);
    ORXOsapiHeap_freeStructure(data);
}

/* Each step logs its own failure; the caller releases what exists. */
bool iptAttachSteps(IptEndpointData *data, void *participantData, const PRESTypePluginEndpointInfo *info) noexcept
{
    // Comes first because the later steps need it: the MD5 stream and the writer pool are created
    // on it, and the pool's head points to it.
    data->defaultData = PRESTypePluginDefaultEndpointData_new(
        static_cast<PRESTypePluginDefaultParticipantData *>(participantData), info, iptNewSample,
        ORXOsapiHeap_freeStructureFunc, iptNewKey, ORXOsapiHeap_freeStructureFunc);
    if (data->defaultData == nullptr) {
        iptLogCreate("default endpoint data");
        return false;
    }
    if (!PRESTypePluginDefaultEndpointData_createMD5StreamWithInfo(data->defaultData, info,
                                                                   PRES_INTER_PARTICIPANT_KEY_SIZE, 0)) {
        iptLogCreate("MD5 stream");
        return false;
    }
    if (!ORXOsapiHeap_allocateStructure(&data->pool, struct PRESInterParticipantDataPool)) {
        iptLogCreate("pool");
        return false;
    }
    // Cleared before the next step can fail, so that iptOnEndpointDetached finds a null octetPool
    // if the length cannot be read.
    memset(data->pool, 0, sizeof(*data->pool));
    // A borrowed pointer: the default endpoint data is released through data->defaultData, not
    // through the pool.
    data->pool->head = data->defaultData;
    // The length is read first because it sizes the octet pool. Both calls log their own failure,
    // so nothing is logged here.
    if (!iptReadDataMaxLength(&data->pool->dataMaxLength, info) || !iptCreateOctetPool(data->pool, info)) return false;
    // Created last because iptSampleMaxSize, which gets data as its argument, reads
    // data->pool->dataMaxLength. Before the pool exists it would count a length of 0, and the size
    // would leave out the data octets. Endpoints of another kind skip this step.
    if (info->endpointKind == PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER &&
        !PRESTypePluginDefaultEndpointData_createWriterPool(data->defaultData, info, iptSampleMaxSize, data, nullptr,
                                                            nullptr)) {
        iptLogCreate("default endpoint data");
        return false;
    }
    return true;
}

void *iptOnEndpointAttached(void *participantData, void *endpointInfo, int32_t, void *) noexcept
{
    IptEndpointData *data = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&data, struct PRESInterParticipantDataTypePluginEndpointData)) {
        iptLogCreate("endpoint data");
        return nullptr;
    }
    // Has to come before iptAttachSteps: the clean-up tells what was created by which pointers are
    // not null.
    memset(data, 0, sizeof(*data));
    // The caller gets either complete endpoint data or null, never a partly built structure.
    if (!iptAttachSteps(data, participantData, static_cast<const PRESTypePluginEndpointInfo *>(endpointInfo))) {
        iptOnEndpointDetached(data);
        return nullptr;
    }
    return data;
}

int32_t iptCopySample(void *, void *destination, const void *source) noexcept
{
    return PRESInterParticipantData_copy(static_cast<PRESInterParticipantData *>(destination),
                                         static_cast<const PRESInterParticipantData *>(source));
}

void *iptCreateSample(void *endpointData) noexcept
{
    return PRESTypePluginDefaultEndpointData_createSample(iptEndpoint(endpointData)->defaultData);
}

void iptDeleteSample(void *endpointData, void *sample) noexcept
{
    PRESTypePluginDefaultEndpointData_deleteSample(iptEndpoint(endpointData)->defaultData, sample);
}

// Hashes the key with the same function as iptSerializedSampleToKeyHash, so a sample and its
// serialized form give the same hash.
int32_t iptInstanceToKeyHash(void *, MIGRtpsKeyHash *keyHash, const void *sample, uint16_t) noexcept
{
    PRESInterParticipantData_keyToKeyHash(keyHash, &static_cast<const PRESInterParticipantData *>(sample)->key);
    return 1;
}

int32_t iptSerializedSampleToKeyHash(void *endpointData, ORXCdrStream *stream, MIGRtpsKeyHash *keyHash,
                                     int32_t deserializeEncapsulation, void *) noexcept
{
    IptEndpointData *data = iptEndpoint(endpointData);
    // The scratch sample belongs to the endpoint and is overwritten by each call, so two calls on
    // one endpoint must not overlap.
    auto *scratch = static_cast<PRESInterParticipantData *>(data->defaultData->keyHashSample);
    if (scratch == nullptr) return 0;
    /* Only the key is needed: the data octets are not read into the scratch
     * sample, which has no buffer for them. */
    if (!PRESInterParticipantData_deserializeKey(scratch, stream, deserializeEncapsulation, 1)) return 0;
    PRESInterParticipantData_keyToKeyHash(keyHash, &scratch->key);
    return 1;
}

int32_t iptSerialize(void *, const void *sample, ORXCdrStream *stream, int32_t serializeEncapsulation,
                     uint16_t encapsulationId, int32_t serializeSample, void *) noexcept
{
    return PRESInterParticipantData_serialize(static_cast<const PRESInterParticipantData *>(sample), stream,
                                              serializeEncapsulation, encapsulationId, serializeSample);
}

int32_t iptDeserialize(void *endpointData, void **sample, int32_t *, ORXCdrStream *stream,
                       int32_t deserializeEncapsulation, int32_t deserializeSample, void *) noexcept
{
    IptEndpointData *data = iptEndpoint(endpointData);
    return PRESInterParticipantData_deserialize(static_cast<PRESInterParticipantData *>(*sample),
                                                data != nullptr ? data->pool : nullptr, stream,
                                                deserializeEncapsulation, deserializeSample);
}

void *iptGetSample(void *endpointData, void **handle) noexcept
{
    return PRESTypePluginDefaultEndpointData_getSample(iptEndpoint(endpointData)->defaultData, handle);
}

void iptReturnSample(void *endpointData, void *sample, void *handle) noexcept
{
    IptEndpointData *data = iptEndpoint(endpointData);
    // The octets go back first. Once the default endpoint data has the sample again it may hand it
    // to another user, and the buffer would then be taken from a sample in use.
    PRESInterParticipantData_returnOctets(static_cast<PRESInterParticipantData *>(sample), data->pool);
    PRESTypePluginDefaultEndpointData_returnSample(data->defaultData, sample, handle);
}

int32_t iptKeyKind(void) noexcept { return PRES_TYPEPLUGIN_USER_KEY; }

void *iptGetKey(void *endpointData, void **handle) noexcept
{
    return PRESTypePluginDefaultEndpointData_getKey(iptEndpoint(endpointData)->defaultData, handle);
}

void iptReturnKey(void *endpointData, void *key, void *handle) noexcept
{
    PRESTypePluginDefaultEndpointData_returnKey(iptEndpoint(endpointData)->defaultData, key, handle);
}

uint32_t iptKeyMaxSize(void *, int32_t includeEncapsulation, uint16_t, uint32_t alignment) noexcept
{
    return PRESInterParticipantData_getSerializedKeyMaxSize(includeEncapsulation, alignment);
}

// One function for both directions, sample to key and key to sample. It copies just the size of
// the key from the start of either structure, which works as long as key is the first member of
// PRESInterParticipantData.
int32_t iptCopyKey(void *, void *destination, const void *source) noexcept
{
    memcpy(destination, source, sizeof(PRESInterParticipantKey));
    return 1;
}

int32_t iptSerializeKey(void *, const void *sample, ORXCdrStream *stream, int32_t serializeEncapsulation,
                        uint16_t encapsulationId, int32_t serializeKey, void *) noexcept
{
    return PRESInterParticipantData_serializeKey(static_cast<const PRESInterParticipantData *>(sample), stream,
                                                 serializeEncapsulation, encapsulationId, serializeKey);
}

int32_t iptDeserializeKey(void *, void **sample, int32_t *, ORXCdrStream *stream, int32_t deserializeEncapsulation,
                          int32_t deserializeKey, void *) noexcept
{
    return PRESInterParticipantData_deserializeKey(static_cast<PRESInterParticipantData *>(*sample), stream,
                                                   deserializeEncapsulation, deserializeKey);
}

int32_t iptGetBuffer(void *endpointData, void *buffer, uint16_t encapsulationId, const void *sample) noexcept
{
    return PRESTypePluginDefaultEndpointData_getBuffer(iptEndpoint(endpointData)->defaultData, buffer, encapsulationId,
                                                       sample);
}

void iptReturnBuffer(void *endpointData, void *buffer) noexcept
{
    PRESTypePluginDefaultEndpointData_returnBuffer(iptEndpoint(endpointData)->defaultData, buffer);
}

// Members not set here, typeCode among them, stay null from the zero fill in
// PRESInterParticipantDataTypePlugin_new, so the record must be cleared before this runs.
void iptFill(PRESTypePlugin *plugin) noexcept
{
    plugin->onParticipantAttached = iptOnParticipantAttached;
    plugin->onParticipantDetached = iptOnParticipantDetached;
    plugin->onEndpointAttached = iptOnEndpointAttached;
    plugin->onEndpointDetached = iptOnEndpointDetached;
    plugin->copySample = iptCopySample;
    plugin->createSample = iptCreateSample;
    plugin->deleteSample = iptDeleteSample;
    plugin->instanceToKeyHash = iptInstanceToKeyHash;
    plugin->serializedSampleToKeyHash = iptSerializedSampleToKeyHash;
    plugin->serialize = iptSerialize;
    plugin->deserialize = iptDeserialize;
    plugin->getSample = iptGetSample;
    plugin->returnSample = iptReturnSample;
    plugin->getSerializedSampleMaxSize = iptSampleMaxSize;
    plugin->getKeyKind = iptKeyKind;
    plugin->getKey = iptGetKey;
    plugin->returnKey = iptReturnKey;
    plugin->getSerializedKeyMaxSize = iptKeyMaxSize;
    plugin->instanceToKey = iptCopyKey;
    plugin->keyToInstance = iptCopyKey;
    plugin->serializeKey = iptSerializeKey;
    plugin->deserializeKey = iptDeserializeKey;
    plugin->typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    plugin->typePluginVersion = PRES_TYPEPLUGIN_VERSION;
    plugin->getBuffer = iptGetBuffer;
    plugin->returnBuffer = iptReturnBuffer;
    plugin->endpointTypeName = PRES_INTER_PARTICIPANT_PLUGIN_NAME;
}

} // namespace

struct PRESTypePlugin *PRESInterParticipantDataTypePlugin_new(void) noexcept
{
    PRESTypePlugin *plugin = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&plugin, struct PRESTypePlugin)) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, "PRESInterParticipantDataTypePlugin_new",
                    ORX_LOG_CREATION_FAILURE_s, "plugin");
        return nullptr;
    }
    memset(plugin, 0, sizeof(*plugin));
    iptFill(plugin);
    return plugin;
}

// Frees the record alone; its members are function addresses and constants that it does not own.
// Null is accepted.
void PRESInterParticipantDataTypePlugin_delete(struct PRESTypePlugin *plugin) noexcept
{
    if (plugin != nullptr) ORXOsapiHeap_freeStructure(plugin);
}
