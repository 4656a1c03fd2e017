/* The bodies of the type plug-in functions of zephc/DdsTypePlugin.h. */
#include "zephc/DdsTypePlugin.h"

#include "zephc/DdsTypeCodeFactory_impl.h"

#include <string.h>

#include "cdr/CdrLog.h"
#include "cdr/typeObject/TypeObjectAssignability.h"
#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/InterpretedSlots.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"

namespace zeph::zephc::detail {

namespace {

/* The generation properties every plug-in function passes, by field: both
 * XCDR versions and byte orders, full samples and no key-only programs,
 * aliases resolved, enumerations as primitives, plain types flattened (also
 * in sequences), no flattened programs; pointers 8 bytes apart, no member
 * pointer resolver, unbounded members sized up to 0x7FFFFFFF, the global
 * compliance mask. */
ORXXCdrInterpreterProgramsGenProperty makeFamilyProperties() noexcept
{
    ORXXCdrInterpreterProgramsGenProperty p;
    memset(&p, 0, sizeof(p));
    p.wantXcdr1 = 1;
    p.wantXcdr2 = 1;
    p.wantLittleEndian = 1;
    p.wantBigEndian = 1;
    p.wantFullSample = 1;
    p.wantKeyOnly = 0;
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

const ORXXCdrInterpreterProgramsGenProperty &familyProperties() noexcept
{
    static const ORXXCdrInterpreterProgramsGenProperty properties = makeFamilyProperties();
    return properties;
}

constexpr uint32_t FAMILY_PROGRAM_KINDS = ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE |
                                          ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE | ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE;

/* The endpoint data of one call, on the caller's stack: the interpreter's
 * part holds the programs and refers back to the endpoint data; its
 * participant data (holding the programs) and its plug-in record (holding
 * the TypeCode) are those kept with the program set. */
const ProgramsEntry *prepareScratch(PRESTypePluginDefaultEndpointData &e, const ORXCdrTypeCode *tc) noexcept
{
    const ProgramsEntry *entry = assertProgramsEntry(tc, &familyProperties(), FAMILY_PROGRAM_KINDS);
    if (entry == nullptr) {
        return nullptr;
    }
    memset(&e, 0, sizeof(e));
    e.participantData = const_cast<PRESTypePluginDefaultParticipantData *>(&entry->participant);
    e.typePlugin = const_cast<PRESTypePlugin *>(&entry->plugin);
    e.interpreter.programs = entry->programs;
    e.interpreter.programContext.endpointData = &e;
    return entry;
}

uint32_t cappedMaxSize(void *endpointData, int32_t includeEncapsulation, uint16_t encapsulationId) noexcept
{
    int32_t overflow = 0;
    const uint32_t size = PRESTypePlugin_interpretedGetSerializedSampleMaxSize(endpointData, &overflow,
                                                                               includeEncapsulation, encapsulationId);
    return overflow != 0 ? ORX_XCDR_MAX_SERIALIZED_SIZE : size;
}

/* The maximum with the header for the scratch endpoint data e of entry's
 * set: the interpreter's answer, asked once per encapsulation id. */
uint32_t rememberedMaxSize(const ProgramsEntry &entry, PRESTypePluginDefaultEndpointData &e, uint16_t id) noexcept
{
    if (id >= sizeof(entry.maxSizes) / sizeof(entry.maxSizes[0])) {
        return cappedMaxSize(&e, 1, id);
    }
    uint32_t size = entry.maxSizes[id].load(std::memory_order_relaxed);
    if (size == 0) {
        size = cappedMaxSize(&e, 1, id);
        entry.maxSizes[id].store(size, std::memory_order_relaxed);
    }
    return size;
}

/* The assignability settings of a deserialization, from the global
 * compliance mask. */
PRESTypePluginSampleAssignabilityProperty assignabilityFromMask(uint32_t mask) noexcept
{
    PRESTypePluginSampleAssignabilityProperty a = {0, 0};
    a.acceptUnknownEnumValue = (mask & ORX_XCDR_COMPLIANCE_REPLACE_UNKNOWN_ENUMERATORS) != 0 ? 1 : 0;
    if ((mask & ORX_XCDR_COMPLIANCE_UNKNOWN_DISCRIMINATOR_ACTION) != 0) {
        a.acceptUnknownUnionDiscriminator = (mask & ORX_XCDR_COMPLIANCE_UNKNOWN_DISCRIMINATOR_USE_DEFAULT) != 0 ? 1 : 2;
    }
    return a;
}

void freeBlock(void *sample) noexcept
{
    if (sample != nullptr) {
        ORXOsapiHeap_freeStructure(sample);
    }
}

void *newBlock(const TypeInfo &type) noexcept
{
    void *block = nullptr;
    if (!ORXOsapiHeap_reallocateMemoryInternal(&block, type.size, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,
                                               ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_allocateStructure",
                                               ORX_OSAPI_ALLOC_KIND_STRUCTURE, type.cName)) {
        return nullptr;
    }
    memset(block, 0, type.size);
    return block;
}

/* Initialises a new block with p; a failure is finalised with release and
 * freed. */
void *newSample(const TypeInfo &type, const TypeAllocationParams &p, const TypeDeallocationParams &release) noexcept
{
    void *sample = newBlock(type);
    if (sample == nullptr) {
        return nullptr;
    }
    if (!zeph::xcdr::detail::initialize(type, sample, &p)) {
        zeph::xcdr::detail::finalize(type, sample, &release);
        freeBlock(sample);
        return nullptr;
    }
    return sample;
}

} // namespace

void *createData(const TypeInfo &type, const TypeAllocationParams &defaults, const TypeDeallocationParams &release,
                 int32_t allocatePointers) noexcept
{
    TypeAllocationParams p = defaults;
    p.allocate_pointers = (uint8_t)(allocatePointers != 0);
    p.allocate_memory = 1;
    TypeDeallocationParams r = release;
    r.delete_pointers = 1;
    return newSample(type, p, r);
}

void *createDataWithParams(const TypeInfo &type, const TypeAllocationParams *params, const char *method) noexcept
{
    if (params == nullptr) {
        return nullptr;
    }
    if (params->allocate_memory == 0) {
        ORXLog_msg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_ERROR, ORX_CDR_SUBMODULE_MASK_STREAM, nullptr, method,
                   ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_ss, "alloc_params->allocate_memory", "false");
        return nullptr;
    }
    const TypeDeallocationParams release = {params->allocate_pointers, params->allocate_optional_members};
    return newSample(type, *params, release);
}

void destroyData(const TypeInfo &type, void *sample, const TypeDeallocationParams &params) noexcept
{
    if (sample != nullptr) {
        zeph::xcdr::detail::finalize(type, sample, &params);
    }
    freeBlock(sample);
}

void destroyDataWithParams(const TypeInfo &type, void *sample, const TypeDeallocationParams *params) noexcept
{
    if (sample != nullptr && params != nullptr) {
        zeph::xcdr::detail::finalize(type, sample, params);
    }
    freeBlock(sample);
}

int32_t copyData(const TypeInfo &type, void *dst, const void *src) noexcept
{
    if (dst == nullptr || src == nullptr) {
        return 0;
    }
    return zeph::xcdr::detail::copy(type, dst, src) ? 1 : 0;
}

uint32_t getSerializedSampleMaxSize(void *endpointData, int32_t includeEncapsulation, uint16_t encapsulationId,
                                    uint32_t) noexcept
{
    return cappedMaxSize(endpointData, includeEncapsulation, encapsulationId);
}

ORXXCdrInterpreterPrograms *getPrograms(const ORXCdrTypeCode *tc) noexcept
{
    return DDS_TypeCodeFactory_assert_programs_in_global_list(DDS_TypeCodeFactory_get_instance(), tc,
                                                              &familyProperties(), FAMILY_PROGRAM_KINDS);
}

int32_t serialize(const ORXCdrTypeCode *tc, char *buffer, uint32_t *length, const void *sample,
                  DDS_DataRepresentationId_t representation) noexcept
{
    PRESTypePluginDefaultEndpointData s;
    const ProgramsEntry *entry = length != nullptr ? prepareScratch(s, tc) : nullptr;
    if (entry == nullptr) {
        return 0;
    }
    const uint16_t id = DDS_TypeCode_get_native_encapsulation(tc, representation);
    if (id == 0xFFFF) {
        return 0;
    }
    s.interpreter.serializedSampleMaxSize = rememberedMaxSize(*entry, s, id);
    if (buffer == nullptr) {
        *length = PRESTypePlugin_interpretedGetSerializedSampleSize(&s, 1, id, 0, sample);
        return *length != 0 ? 1 : 0;
    }
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, *length);
    const int32_t ok = PRESTypePlugin_interpretedSerialize(&s, sample, &stream, 1, id, 1, nullptr);
    *length = (uint32_t)(stream.cursor - buffer);
    return ok;
}

int32_t deserializeSample(const ORXCdrTypeCode *tc, void *sample, const char *buffer, uint32_t length) noexcept
{
    PRESTypePluginDefaultEndpointData s;
    if (buffer == nullptr || prepareScratch(s, tc) == nullptr) {
        return 0;
    }
    s.interpreter.sampleAssignability = assignabilityFromMask(ORXXCdrInterpreter_getGlobalXtypeComplianceMask());
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, const_cast<char *>(buffer), length);
    return PRESTypePlugin_interpretedDeserialize(&s, sample, &stream, 1, 1, nullptr);
}

int32_t deserialize(const TypeInfo &type, const ORXCdrTypeCode *tc, void *sample, const char *buffer,
                    uint32_t length) noexcept
{
    if (sample != nullptr) {
        zeph::xcdr::detail::finalizeOptionalMembers(type, sample, true);
    }
    return deserializeSample(tc, sample, buffer, length);
}

DDS_ReturnCode_t dataToString(const ORXCdrTypeCode *tc, const void *sample, char *str, uint32_t *size,
                              const DDS_PrintFormatProperty *property) noexcept
{
    if (sample == nullptr || size == nullptr || property == nullptr) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    uint32_t length = 0;
    if (!serialize(tc, nullptr, &length, sample, DDS_AUTO_DATA_REPRESENTATION)) {
        return DDS_RETCODE_ERROR;
    }
    char *buffer = nullptr;
    if (!ORXOsapiHeap_allocateBufferAligned(&buffer, length, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT)) {
        return DDS_RETCODE_ERROR;
    }
    if (!serialize(tc, buffer, &length, sample, DDS_AUTO_DATA_REPRESENTATION)) {
        ORXOsapiHeap_freeBufferAligned(buffer);
        return DDS_RETCODE_ERROR;
    }
    DDS_DynamicData *data = DDS_DynamicData_new(tc, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    if (data == nullptr) {
        ORXOsapiHeap_freeBufferAligned(buffer);
        return DDS_RETCODE_ERROR;
    }
    DDS_PrintFormat format;
    DDS_ReturnCode_t code = DDS_DynamicData_from_cdr_buffer(data, buffer, length);
    if (code == DDS_RETCODE_OK) {
        code = DDS_PrintFormatProperty_to_print_format(property, &format);
    }
    if (code == DDS_RETCODE_OK) {
        code = DDS_DynamicDataFormatter_to_string_w_format(data, str, size, &format);
    }
    ORXOsapiHeap_freeBufferAligned(buffer);
    DDS_DynamicData_delete(data);
    return code;
}

} // namespace zeph::zephc::detail
