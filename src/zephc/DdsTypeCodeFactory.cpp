/* The TypeCode factory's process-wide list of program sets and the native
 * encapsulation of a TypeCode (Dds.h).
 *
 * The list is append-only and never shrinks: a set lives for the process.
 * Readers walk it without a lock (each node is published with a release
 * store of the head and never changes afterwards); a miss takes the lock,
 * walks again and generates the set there, so that concurrent first
 * requests generate it once. */
#include <atomic>
#include <mutex>

#include "osapi/memory/Heap.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "zephc/Dds.h"

struct DDS_TypeCodeFactory {
    int32_t unused;
};

namespace {

struct ProgramsNode {
    const ORXCdrTypeCode *typeCode;
    ORXXCdrInterpreterProgramsGenProperty properties;
    uint32_t kinds;
    ORXXCdrInterpreterPrograms *programs;
    const ProgramsNode *next;
};

std::atomic<const ProgramsNode *> g_programs{nullptr};

std::mutex &programsMutex()
{
    static std::mutex mutex;
    return mutex;
}

ORXXCdrInterpreterPrograms *findPrograms(const ORXCdrTypeCode *tc, const ORXXCdrInterpreterProgramsGenProperty *p,
                                         uint32_t kinds) noexcept
{
    for (const ProgramsNode *n = g_programs.load(std::memory_order_acquire); n != nullptr; n = n->next) {
        if (n->typeCode == tc && n->kinds == kinds &&
            ORXXCdrInterpreterProgramsGenProperty_compare(&n->properties, p) == 0) {
            return n->programs;
        }
    }
    return nullptr;
}

/* Under the lock: generates the set and publishes its node. */
ORXXCdrInterpreterPrograms *addPrograms(const ORXCdrTypeCode *tc, const ORXXCdrInterpreterProgramsGenProperty *p,
                                        uint32_t kinds) noexcept
{
    ProgramsNode *node = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&node, ProgramsNode)) {
        return nullptr;
    }
    node->programs = ORXXCdrInterpreterPrograms_new(tc, p, kinds);
    if (node->programs == nullptr) {
        ORXOsapiHeap_freeStructure(node);
        return nullptr;
    }
    node->typeCode = tc;
    node->properties = *p;
    node->kinds = kinds;
    node->next = g_programs.load(std::memory_order_relaxed);
    g_programs.store(node, std::memory_order_release);
    return node->programs;
}

} // namespace

extern "C" {

DDS_TypeCodeFactory *DDS_TypeCodeFactory_get_instance(void) noexcept
{
    static DDS_TypeCodeFactory factory = {0};
    return &factory;
}

ORXXCdrInterpreterPrograms *
DDS_TypeCodeFactory_assert_programs_in_global_list(DDS_TypeCodeFactory *factory, const ORXCdrTypeCode *tc,
                                                   const ORXXCdrInterpreterProgramsGenProperty *properties,
                                                   uint32_t kinds) noexcept
{
    if (factory == nullptr || tc == nullptr || properties == nullptr) {
        return nullptr;
    }
    ORXXCdrInterpreterPrograms *programs = findPrograms(tc, properties, kinds);
    if (programs != nullptr) {
        return programs;
    }
    std::lock_guard<std::mutex> lock(programsMutex());
    programs = findPrograms(tc, properties, kinds);
    return programs != nullptr ? programs : addPrograms(tc, properties, kinds);
}

uint16_t DDS_TypeCode_get_native_encapsulation(const ORXCdrTypeCode *tc,
                                               DDS_DataRepresentationId_t representation) noexcept
{
    static constexpr uint16_t INVALID = 0xFFFF;
    if (tc == nullptr) {
        return INVALID;
    }
    const uint32_t allowed = tc->annotations.allowedRepresentationMask;
    if (representation == DDS_AUTO_DATA_REPRESENTATION) {
        representation = (allowed & 1u) != 0 ? DDS_XCDR_DATA_REPRESENTATION : DDS_XCDR2_DATA_REPRESENTATION;
    }
    const ORXCdrExtensibilityKind extensibility = ORXXCdrTypeCode_getExtensibilityKind(tc);
    if (representation == DDS_XCDR_DATA_REPRESENTATION && (allowed & 1u) != 0) {
        return extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE ? ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE
                                                              : ORX_CDR_ENCAPSULATION_ID_CDR_LE;
    }
    if (representation == DDS_XCDR2_DATA_REPRESENTATION && (allowed & 4u) != 0) {
        switch (extensibility) {
        case ORX_CDR_EXTENSIBILITY_FINAL: return ORX_CDR_ENCAPSULATION_ID_CDR2_LE;
        case ORX_CDR_EXTENSIBILITY_MUTABLE: return ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE;
        default: return ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE;
        }
    }
    return INVALID;
}

const DDS_DynamicDataProperty_t DDS_DYNAMIC_DATA_PROPERTY_DEFAULT = {-1};
}
