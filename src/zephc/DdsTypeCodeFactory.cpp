/* The TypeCode factory's process-wide list of program sets and the native
 * encapsulation of a TypeCode (Dds.h).
 *
 * The list is append-only and never shrinks: a set lives for the process;
 * participant attach and detach of the topic type plug-ins only count
 * references to it.
 * Readers walk it without a lock (each node is published with a release
 * store of the head and never changes afterwards); a miss takes the lock,
 * walks again and generates the set there, so that concurrent first
 * requests generate it once. */
#include <string.h>

#include <atomic>
#include <mutex>
#include <new>

#include "osapi/memory/Heap.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "zephc/Dds.h"
#include "zephc/DdsTypeCodeFactory_impl.h"

struct DDS_TypeCodeFactory {
    int32_t unused;
};

namespace {

using zeph::zephc::detail::ProgramsEntry;

struct ProgramsNode {
    const ORXCdrTypeCode *typeCode;
    ORXXCdrInterpreterProgramsGenProperty properties;
    uint32_t kinds;
    ProgramsEntry entry;
    const ProgramsNode *next;
};

std::atomic<const ProgramsNode *> g_programs{nullptr};

std::mutex &programsMutex()
{
    static std::mutex mutex;
    return mutex;
}

/* Every field by name: the interpreter's ordering of the records
 * (ORXXCdrInterpreterProgramsGenProperty_compare) leaves out the unbounded
 * size and the two sentinel settings, which change the programs too. */
bool sameProperties(const ORXXCdrInterpreterProgramsGenProperty &a,
                    const ORXXCdrInterpreterProgramsGenProperty &b) noexcept
{
    return a.wantXcdr1 == b.wantXcdr1 && a.wantXcdr2 == b.wantXcdr2 && a.wantLittleEndian == b.wantLittleEndian &&
           a.wantBigEndian == b.wantBigEndian && a.wantFullSample == b.wantFullSample &&
           a.wantKeyOnly == b.wantKeyOnly && a.resolveAliases == b.resolveAliases &&
           a.enumsAsPrimitives == b.enumsAsPrimitives && a.flattenPlainTypes == b.flattenPlainTypes &&
           a.flattenInSequences == b.flattenInSequences && a.generateFlattenedPrograms == b.generateFlattenedPrograms &&
           a.sentinelOption == b.sentinelOption && a.baseSentinel == b.baseSentinel &&
           a.pointerStride == b.pointerStride && a.memberPointerResolver == b.memberPointerResolver &&
           a.unboundedSize == b.unboundedSize && a.complianceMask == b.complianceMask;
}

const ProgramsEntry *findPrograms(const ORXCdrTypeCode *tc, const ORXXCdrInterpreterProgramsGenProperty *p,
                                  uint32_t kinds) noexcept
{
    for (const ProgramsNode *n = g_programs.load(std::memory_order_acquire); n != nullptr; n = n->next) {
        if (n->typeCode == tc && n->kinds == kinds && sameProperties(n->properties, *p)) {
            return &n->entry;
        }
    }
    return nullptr;
}

/* Under the lock: generates the set and publishes its node. */
const ProgramsEntry *addPrograms(const ORXCdrTypeCode *tc, const ORXXCdrInterpreterProgramsGenProperty *p,
                                 uint32_t kinds) noexcept
{
    void *block = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&block, ProgramsNode)) {
        return nullptr;
    }
    ProgramsNode *node = ::new (block) ProgramsNode{};
    node->entry.programs = ORXXCdrInterpreterPrograms_new(tc, p, kinds);
    if (node->entry.programs == nullptr) {
        ORXOsapiHeap_freeStructure(node);
        return nullptr;
    }
    node->entry.participant.programs = node->entry.programs;
    node->entry.plugin.typeCode = const_cast<ORXCdrTypeCode *>(tc);
    node->typeCode = tc;
    node->properties = *p;
    node->kinds = kinds;
    node->next = g_programs.load(std::memory_order_relaxed);
    g_programs.store(node, std::memory_order_release);
    return &node->entry;
}

} // namespace

const ProgramsEntry *zeph::zephc::detail::assertProgramsEntry(const ORXCdrTypeCode *tc,
                                                              const ORXXCdrInterpreterProgramsGenProperty *properties,
                                                              uint32_t kinds) noexcept
{
    if (tc == nullptr || properties == nullptr) {
        return nullptr;
    }
    const ProgramsEntry *entry = findPrograms(tc, properties, kinds);
    if (entry != nullptr) {
        return entry;
    }
    std::lock_guard<std::mutex> lock(programsMutex());
    entry = findPrograms(tc, properties, kinds);
    return entry != nullptr ? entry : addPrograms(tc, properties, kinds);
}

const ProgramsEntry *zeph::zephc::detail::programsEntryOf(const ORXXCdrInterpreterPrograms *programs) noexcept
{
    for (const ProgramsNode *n = g_programs.load(std::memory_order_acquire); n != nullptr; n = n->next) {
        if (programs != nullptr && n->entry.programs == programs) {
            return &n->entry;
        }
    }
    return nullptr;
}

extern "C" {

DDS_ReturnCode_t DDS_TypeCodeFactory_remove_programs_from_global_list(DDS_TypeCodeFactory *factory,
                                                                      ORXXCdrInterpreterPrograms *programs) noexcept
{
    const ProgramsEntry *entry = factory != nullptr ? zeph::zephc::detail::programsEntryOf(programs) : nullptr;
    if (entry == nullptr) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    int32_t count = entry->attached.load(std::memory_order_relaxed);
    do {
        if (count <= 0) {
            return DDS_RETCODE_PRECONDITION_NOT_MET;
        }
    } while (!entry->attached.compare_exchange_weak(count, count - 1, std::memory_order_relaxed));
    return DDS_RETCODE_OK;
}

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
    if (factory == nullptr) {
        return nullptr;
    }
    const ProgramsEntry *entry = zeph::zephc::detail::assertProgramsEntry(tc, properties, kinds);
    return entry != nullptr ? entry->programs : nullptr;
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
