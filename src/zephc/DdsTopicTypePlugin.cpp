/* The bodies of the top-level type plug-ins and type supports of
 * zephc/DdsTopicTypePlugin.h. */
#include "zephc/DdsTopicTypePlugin.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/InterpretedSlots.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/typePlugin/WriterBufferPool.h"
#include "xcdr/interpreter/Interpreter.h"
#include "zephc/DdsTypeCodeFactory_impl.h"
#include "zephc/Zephc.h"

namespace zeph::zephc::detail {

namespace {

/* The property that marks the monitoring library's own participant. */
constexpr const char *MONITORING_PARTICIPANT_PROPERTY = "orx.monitoring2.participant";

/* Serialize, deserialize, skip, the three sizes and serialized sample to
 * key. */
constexpr uint32_t TOPIC_PROGRAM_KINDS = 0x7Fu;

/* The family's generation properties (Plugin_get_programs) with key-only
 * programs; the monitoring participant's without XCDR2 and big-endian. */
ORXXCdrInterpreterProgramsGenProperty topicProperties(bool monitoringParticipant) noexcept
{
    ORXXCdrInterpreterProgramsGenProperty p;
    // Zeroing first gives any field that is not assigned below a defined value.
    memset(&p, 0, sizeof(p));
    p.wantXcdr1 = 1;
    // This flag and wantBigEndian multiply the programs asked for. An ordinary participant gets
    // XCDR1 and XCDR2 in both byte orders, four combinations, while the monitoring one gets XCDR1
    // little-endian alone.
    p.wantXcdr2 = monitoringParticipant ? 0 : 1;
    p.wantLittleEndian = 1;
    p.wantBigEndian = monitoringParticipant ? 0 : 1;
    p.wantFullSample = 1;
    p.wantKeyOnly = 1;
    p.resolveAliases = 1;
    p.enumsAsPrimitives = 1;
    p.flattenPlainTypes = 1;
    p.flattenInSequences = 1;
    p.generateFlattenedPrograms = 0;
    p.pointerStride = 8;
    p.memberPointerResolver = nullptr;
    p.unboundedSize = 0x7FFFFFFFu;
    p.complianceMask = 0;
    return p;
}

/* True only when the property is there and reads as a true word. */
bool isMonitoringParticipant(const PRESTypePluginParticipantInfo *info) noexcept
{
    // The helper reports success as 0, so the comparison below checks that the property was read,
    // and value then carries its meaning. A failed read therefore selects the ordinary, larger
    // program set.
    int32_t value = 0;
    return PRESTypePluginAttributeListHelper_getPropertyValueAsBool(&value, &info->properties,
                                                                    MONITORING_PARTICIPANT_PROPERTY) == 0 &&
           value != 0;
}

uint32_t writerMaxSize(PRESTypePluginDefaultEndpointData *data) noexcept
{
    int32_t overflow = 0;
    // The 1 counts the encapsulation header in the size. The overflow flag decides the result, not
    // the number: a size of 260 without overflow is returned as 260, but with overflow the number
    // is dropped for the unbounded constant.
    const uint32_t size =
        PRESTypePlugin_interpretedGetSerializedSampleMaxSize(data, &overflow, 1, ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    return overflow != 0 ? PRES_TYPEPLUGIN_UNBOUNDED_SERIALIZED_SIZE : size;
}

/* A maximum size, or the unbounded size when the interpreter reports an
 * overflow. */
uint32_t boundedOrUnbounded(uint32_t size, int32_t overflow) noexcept
{
    return overflow != 0 ? PRES_TYPEPLUGIN_UNBOUNDED_SERIALIZED_SIZE : size;
}

/* The key's sizes (serialized without a header, and for the key hash in
 * big-endian XCDR2) and the key-hash stream made with them. */
bool createKeyHashStream(PRESTypePluginDefaultEndpointData *data, const PRESTypePluginEndpointInfo *info) noexcept
{
    int32_t overflow = 0;
    const uint32_t keySize = boundedOrUnbounded(
        PRESTypePlugin_interpretedGetSerializedKeyMaxSize(data, &overflow, 0, ORX_CDR_ENCAPSULATION_ID_CDR_BE),
        overflow);
    overflow = 0;
    const uint32_t hashSize = boundedOrUnbounded(
        PRESTypePlugin_interpretedGetSerializedKeyMaxSizeForKeyhash(data, &overflow, ORX_CDR_ENCAPSULATION_ID_CDR2_BE),
        overflow);
    // A false result makes attachTopicEndpoint give up the whole endpoint, so a keyed endpoint
    // never exists without its key-hash stream.
    return PRESTypePluginDefaultEndpointData_createMD5StreamWithInfo(data, info, keySize, hashSize) != 0;
}

/* The key members of a serialized sample read into the endpoint's
 * key-hash sample, then hashed in the stream's representation. */
int32_t keyedSerializedSampleToKeyHash(void *endpointData, ORXCdrStream *stream, MIGRtpsKeyHash *keyHash,
                                       int32_t deserializeEncapsulation, void *endpointPluginQos) noexcept
{
    auto *data = static_cast<PRESTypePluginDefaultEndpointData *>(endpointData);
    // The key-hash sample serves as scratch space here, and without one there is nowhere to read
    // the key into, so the hash is refused.
    if (data == nullptr || stream == nullptr || data->keyHashSample == nullptr) return 0;
    // There is one scratch sample per endpoint and each call overwrites it, so two calls on the
    // same endpoint data must not overlap. A failed read returns before hashing, since the sample
    // may then hold a mix of this key and the previous one.
    if (!PRESTypePlugin_interpretedSerializedSampleToKey(data, data->keyHashSample, stream, deserializeEncapsulation, 1,
                                                         endpointPluginQos)) {
        return 0;
    }
    return PRESTypePlugin_interpretedInstanceToKeyHash(data, keyHash, data->keyHashSample, stream->encapsulationId);
}

/* The deserialize-key slot: into the sample the pointer holds (none when
 * it is null). */
int32_t keyedDeserializeKey(void *endpointData, void **sample, int32_t *, ORXCdrStream *stream,
                            int32_t deserializeEncapsulation, int32_t deserializeKey, void *endpointPluginQos) noexcept
{
    return PRESTypePlugin_interpretedDeserializeKey(endpointData, sample != nullptr ? *sample : nullptr, stream,
                                                    deserializeEncapsulation, deserializeKey, endpointPluginQos);
}

uint32_t keyedSerializedKeyMaxSize(void *endpointData, int32_t includeEncapsulation, uint16_t encapsulationId,
                                   uint32_t) noexcept
{
    int32_t overflow = 0;
    // The size is stored in a statement of its own, so overflow is read only after the call has
    // had its chance to set it.
    const uint32_t size = PRESTypePlugin_interpretedGetSerializedKeyMaxSize(endpointData, &overflow,
                                                                            includeEncapsulation, encapsulationId);
    return boundedOrUnbounded(size, overflow);
}

/* The pool's creators in the slot forms. */
void *createPooledSample(void *endpointData) noexcept
{
    return PRESTypePluginDefaultEndpointData_createSample(
        static_cast<PRESTypePluginDefaultEndpointData *>(endpointData));
}

void deletePooledSample(void *endpointData, void *sample) noexcept
{
    PRESTypePluginDefaultEndpointData_deleteSample(static_cast<PRESTypePluginDefaultEndpointData *>(endpointData),
                                                   sample);
}

} // namespace

// Builds the record from three sources: the type's own wrappers in callbacks, the interpreted
// functions, and the default endpoint data's pool functions. The caller owns the block and gives
// it to registerTopicType or deleteTopicPlugin. The TypeCode and the name are stored as pointers,
// so both must outlive the record.
PRESTypePlugin *newTopicPlugin(const TopicType &type, const PRESTypePlugin &callbacks) noexcept
{
    PRESTypePlugin *plugin = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&plugin, struct PRESTypePlugin)) return nullptr;
    // Slots not assigned below stay null. For a keyless type that includes every key slot, as
    // fillTopicKeySlots is then not called, and callbacks.instanceToKey and keyToInstance are left
    // out on purpose of this function.
    memset(plugin, 0, sizeof(*plugin));
    plugin->onParticipantAttached = callbacks.onParticipantAttached;
    plugin->onParticipantDetached = callbacks.onParticipantDetached;
    plugin->onEndpointAttached = callbacks.onEndpointAttached;
    plugin->onEndpointDetached = callbacks.onEndpointDetached;
    plugin->copySample = callbacks.copySample;
    plugin->createSample = createPooledSample;
    plugin->deleteSample = deletePooledSample;
    plugin->finalizeOptionalMembers = callbacks.finalizeOptionalMembers;
    plugin->serialize = PRESTypePlugin_interpretedSerialize;
    // Deserialization goes through the type's wrapper rather than straight to the interpreter,
    // because deserializeTopicSample needs the type's description to reset a refused sample.
    plugin->deserialize = callbacks.deserialize;
    plugin->getSample = PRESTypePluginDefaultEndpointData_getSample;
    plugin->returnSample = callbacks.returnSample;
    plugin->getSerializedSampleMaxSize = callbacks.getSerializedSampleMaxSize;
    /* From the TypeCode's size programs: what an all-default sample takes
     * (empty strings and sequences, optional members absent); a batching
     * writer whose batches are bounded by bytes alone divides them by it. */
    plugin->getSerializedSampleMinSize = PRESTypePlugin_interpretedGetSerializedSampleMinSize;
    plugin->getSerializedSampleSize = PRESTypePlugin_interpretedGetSerializedSampleSize;
    plugin->getKeyKind = callbacks.getKeyKind;
    plugin->typeCode = type.typeCode();
    plugin->typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    plugin->typePluginVersion = PRES_TYPEPLUGIN_VERSION;
    plugin->getBuffer = PRESTypePluginDefaultEndpointData_getBuffer;
    plugin->returnBuffer = PRESTypePluginDefaultEndpointData_returnBuffer;
    plugin->endpointTypeName = type.name;
    return plugin;
}

// Completes a record made by newTopicPlugin and must run before registration, since the
// participant copies the record. The plugin must not be null; the generated T##Plugin_new checks
// that before calling.
void fillTopicKeySlots(PRESTypePlugin *plugin, const PRESTypePlugin &callbacks) noexcept
{
    plugin->instanceToKeyHash = PRESTypePlugin_interpretedInstanceToKeyHash;
    plugin->serializedSampleToKeyHash = keyedSerializedSampleToKeyHash;
    plugin->getKey = PRESTypePluginDefaultEndpointData_getKey;
    plugin->returnKey = PRESTypePluginDefaultEndpointData_returnKey;
    plugin->getSerializedKeyMaxSize = keyedSerializedKeyMaxSize;
    plugin->instanceToKey = callbacks.instanceToKey;
    plugin->keyToInstance = callbacks.keyToInstance;
    plugin->serializeKey = PRESTypePlugin_interpretedSerializeKey;
    plugin->deserializeKey = keyedDeserializeKey;
    plugin->serializedSampleToKey = PRESTypePlugin_interpretedSerializedSampleToKey;
}

// Serves both directions: the generated callbacks swap dst and src for instance to key and key to
// instance. Members that are not keys keep their value in dst. A type without key members copies
// nothing and still returns 1.
int32_t copyTopicKey(const TypeInfo &type, void *dst, const void *src) noexcept
{
    if (dst == nullptr || src == nullptr) return 0;
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        const zeph::xcdr::detail::MemberInfo &m = type.members[i];
        if ((m.flags & zeph::xcdr::detail::MEMBER_KEY) == 0) continue;
        // Both sides have the same layout, so one offset serves both. A plain key member with
        // offset 8 and size 4 has bytes 8 to 11 of src written over bytes 8 to 11 of dst.
        void *to = static_cast<uint8_t *>(dst) + m.offset;
        const void *from = static_cast<const uint8_t *>(src) + m.offset;
        if (m.kind == zeph::xcdr::detail::MemberKind::Inline) {
            // Nested records go through the typed copy because they may own memory, which a memcpy
            // would leave shared between two samples. A failure stops the loop, and the key
            // members already copied stay in dst.
            if (!zeph::xcdr::detail::copy(m.nested(), to, from)) return 0;
        } else if (m.kind == zeph::xcdr::detail::MemberKind::Plain || m.kind == zeph::xcdr::detail::MemberKind::Enum) {
            memcpy(to, from, m.size);
        } else {
            /* A key of another kind is not one these types have. */
            return 0;
        }
    }
    return 1;
}

void deleteTopicPlugin(PRESTypePlugin *plugin) noexcept
{
    if (plugin != nullptr) ORXOsapiHeap_freeStructure(plugin);
}

// Makes the participant's data and ties it to the type's program set. The participant info must
// not be null, because its properties are read to choose which programs to ask for.
void *attachTopicParticipant(void *participantInfo, ORXCdrTypeCode *typeCode) noexcept
{
    const auto *info = static_cast<const PRESTypePluginParticipantInfo *>(participantInfo);
    PRESTypePluginDefaultParticipantData *data = PRESTypePluginDefaultParticipantData_new(info);
    if (data == nullptr) return nullptr;
    const ORXXCdrInterpreterProgramsGenProperty properties = topicProperties(isMonitoringParticipant(info));
    const ProgramsEntry *entry = assertProgramsEntry(typeCode, &properties, TOPIC_PROGRAM_KINDS);
    if (entry == nullptr) {
        // Nothing has been counted on a program set yet, so deleting the data undoes the whole
        // attach.
        PRESTypePluginDefaultParticipantData_delete(data);
        return nullptr;
    }
    // The reference is counted only once nothing more can fail, so it pairs with exactly one
    // detach. Relaxed order is enough for a bare count, which publishes no other data.
    entry->attached.fetch_add(1, std::memory_order_relaxed);
    data->programs = entry->programs;
    return data;
}

void detachTopicParticipant(void *participantData) noexcept
{
    auto *data = static_cast<PRESTypePluginDefaultParticipantData *>(participantData);
    if (data == nullptr) return;
    // Gives back the reference that attachTopicParticipant counted. Data without a program set has
    // none to give back, and clearing the pointer keeps the data from naming a set it no longer
    // holds.
    if (data->programs != nullptr) {
        DDS_TypeCodeFactory_remove_programs_from_global_list(DDS_TypeCodeFactory_get_instance(), data->programs);
        data->programs = nullptr;
    }
    PRESTypePluginDefaultParticipantData_delete(data);
}

// Both kinds of endpoint get the sample pool, keyed types also get the key-hash stream, and only
// writers go on to a maximum size and a buffer pool. Each failure after the data exists deletes it
// and returns null. The endpoint info must not be null.
void *attachTopicEndpoint(const TopicType &type, void *participantData, void *endpointInfo) noexcept
{
    if (participantData == nullptr) return nullptr;
    const auto *info = static_cast<const PRESTypePluginEndpointInfo *>(endpointInfo);
    PRESTypePluginDefaultEndpointData *data = PRESTypePluginDefaultEndpointData_new(
        static_cast<PRESTypePluginDefaultParticipantData *>(participantData), info, type.createSample,
        type.destroySample, type.createKey, type.destroyKey);
    if (data == nullptr) return nullptr;
    // The presence of createKey is what marks a type as keyed here; the keyless macro leaves it
    // null.
    if (type.createKey != nullptr && !createKeyHashStream(data, info)) {
        PRESTypePluginDefaultEndpointData_delete(data);
        return nullptr;
    }
    // A reader is complete at this point, so its serializedSampleMaxSize is not set here and it
    // gets no writer pool.
    if (info->endpointKind != PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER) return data;
    data->interpreter.serializedSampleMaxSize = writerMaxSize(data);
    // The endpoint data is passed twice more as the context of the two size functions, so the pool
    // depends on it and must not be used after the data is deleted.
    if (!PRESTypePluginDefaultEndpointData_createWriterPool(data, info, getSerializedSampleMaxSize, data,
                                                            PRESTypePlugin_interpretedGetSerializedSampleSize, data)) {
        PRESTypePluginDefaultEndpointData_delete(data);
        return nullptr;
    }
    return data;
}

void detachTopicEndpoint(void *endpointData) noexcept
{
    PRESTypePluginDefaultEndpointData_delete(static_cast<PRESTypePluginDefaultEndpointData *>(endpointData));
}

int32_t deserializeTopicSample(const TopicType &type, void *endpointData, void **sample, int32_t *dropSample,
                               ORXCdrStream *stream, int32_t withHeader, int32_t withSample,
                               void *endpointPluginQos) noexcept
{
    if (PRESTypePlugin_interpretedDeserializeWithAlloc(endpointData, sample, dropSample, stream, withHeader, withSample,
                                                       endpointPluginQos)) {
        return 1;
    }
    // A refused input may have filled some members before it failed. There is nothing to reset
    // when the caller passed no sample or the pointer holds none.
    if (sample != nullptr && *sample != nullptr) {
        static const TypeDeallocationParams releaseAll = {1, 1};
        TypeAllocationParams fresh = DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;
        fresh.allocate_pointers = 1;
        fresh.allocate_memory = 1;
        // Finalize must come before initialize: the first releases what the failed read allocated,
        // while the second sets the members afresh and would lose those pointers. The sample
        // itself is not freed and stays with its owner, and the call still reports failure.
        zeph::xcdr::detail::finalize(type.info(), *sample, &releaseAll);
        zeph::xcdr::detail::initialize(type.info(), *sample, &fresh);
    }
    return 0;
}

void returnTopicSample(const TopicType &type, void *endpointData, void *sample, void *handle) noexcept
{
    if (sample == nullptr) return;
    // The optional members must go before the sample does, because once it is returned the pool
    // may hand it to another user. The 1 asks for their memory to be released as well.
    zeph::xcdr::detail::finalizeOptionalMembers(type.info(), sample, 1);
    PRESTypePluginDefaultEndpointData_returnSample(endpointData, sample, handle);
}

// Takes over the plugin and frees it whether or not registration succeeds, so the caller must not
// touch it afterwards. The participant must not be null; the generated register_type checks it
// before building the plugin.
DDS_ReturnCode_t registerTopicType(PRESTypePlugin *plugin, DDS_DomainParticipant *participant,
                                   const char *typeName) noexcept
{
    if (plugin == nullptr) return DDS_RETCODE_ERROR;
    bool registered = false;
    try {
        // A null name skips the participant altogether and ends as ERROR, after the plugin has
        // still been freed. The catch is needed because an exception leaving this noexcept
        // function would end the process.
        registered =
            typeName != nullptr && DDS_DomainParticipant_participant(participant)->registerType(typeName, *plugin);
    } catch (...) {
        registered = false;
    }
    /* The participant keeps its own copy of the record. */
    deleteTopicPlugin(plugin);
    return registered ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;
}

DDS_ReturnCode_t unregisterTopicType(DDS_DomainParticipant *participant, const char *typeName) noexcept
{
    // The participant is checked first, so a call with both arguments null gives ERROR and not
    // BAD_PARAMETER.
    if (participant == nullptr) return DDS_RETCODE_ERROR;
    if (typeName == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    try {
        return DDS_DomainParticipant_participant(participant)->unregisterType(typeName) ? DDS_RETCODE_OK
                                                                                        : DDS_RETCODE_ERROR;
    } catch (...) {
        return DDS_RETCODE_ERROR;
    }
}

DDS_ReturnCode_t initializeTopicSample(const TypeInfo &type, void *sample, const TypeAllocationParams *params) noexcept
{
    if (sample == nullptr || params == nullptr) return DDS_RETCODE_ERROR;
    return zeph::xcdr::detail::initialize(type, sample, params) ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;
}

DDS_ReturnCode_t finalizeTopicSample(const TypeInfo &type, void *sample, const TypeDeallocationParams *params) noexcept
{
    // Null arguments are skipped and still give OK, unlike in initializeTopicSample, where they
    // are an error.
    if (sample != nullptr && params != nullptr) zeph::xcdr::detail::finalize(type, sample, params);
    return DDS_RETCODE_OK;
}

} // namespace zeph::zephc::detail
