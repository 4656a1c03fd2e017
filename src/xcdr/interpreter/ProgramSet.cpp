/* Program sets, the XTypes compliance mask and the entry points that write
 * the encapsulation header.
 *
 * A set either owns its programs (owner == the set; it generated them, and
 * finalize deletes them, each top-level program with its dependent list) or
 * borrows them from the set of a larger type that contains this one (owner
 * points there; nothing is freed, and the borrowed programs live only as
 * long as the owner). Slots are filled once and only read afterwards.
 *
 * The compliance mask is a process-wide word set or loaded before programs
 * are generated (ProgramSupport.cpp holds it).
 */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/Stdio.h"
#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/interpreter/FusedProgram_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/SampleProgram.h"
#include "xcdr/interpreter/SampleProgram_impl.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"

using namespace zeph::xcdr::detail;

namespace {

const char *nameOrAnonymous(const ORXCdrTypeCode *tc) noexcept
{
    return tc != nullptr && tc->name != nullptr ? tc->name : "anonymous";
}

void logSetFailure(const ORXCdrTypeCode *tc, int32_t line) noexcept
{
    logError1s(__FILE__, line, "ORXXCdrInterpreterPrograms_initialize", ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_s,
               nameOrAnonymous(tc));
}

bool isCollection(const ORXCdrTypeCode *tc) noexcept
{
    const ORXCdrTCKind k = ORXXCdrTypeCode_kindOf(tc);
    return k == ORX_CDR_TK_SEQUENCE || k == ORX_CDR_TK_ARRAY;
}

const uint32_t SAMPLE_KINDS = ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE | ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE;

/* The full-sample slot of the serialize and deserialize arrays for an
 * encapsulation id: 4 for little endian plus 2 for XCDR2, worked out from
 * the id's bits (no table load on the way of a sample at the top). */
inline uint32_t fullSampleSlotOf(uint16_t encapsulationId) noexcept
{
    return 4u * (ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(encapsulationId) ? 1u : 0u) +
           2u * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(encapsulationId) ? 1u : 0u);
}

/* The program slots of a set, in layout order, with the kind each holds. */
struct SlotRef {
    ORXXCdrProgram **slot;
    ORXXCdrProgramKind kind;
};

uint32_t slotsOf(ORXXCdrInterpreterPrograms *set, SlotRef *out) noexcept
{
    uint32_t n = 0;
    for (int i = 0; i < 8; ++i) out[n++] = {&set->serialize[i], ORX_XCDR_PROGRAM_KIND_SERIALIZE};
    for (int i = 0; i < 8; ++i) out[n++] = {&set->deserialize[i], ORX_XCDR_PROGRAM_KIND_DESERIALIZE};
    for (int i = 0; i < 8; ++i) out[n++] = {&set->skip[i], ORX_XCDR_PROGRAM_KIND_SKIP};
    for (int i = 0; i < 4; ++i) out[n++] = {&set->getSerializedSize[i], ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE};
    for (int i = 0; i < 4; ++i) out[n++] = {&set->getMaxSerializedSize[i], ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE};
    for (int i = 0; i < 4; ++i) out[n++] = {&set->getMinSerializedSize[i], ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE};
    for (int i = 0; i < 4; ++i) out[n++] = {&set->sampleToKey[i], ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY};
    out[n++] = {&set->keyHashSerialize, ORX_XCDR_PROGRAM_KIND_SERIALIZE};
    out[n++] = {&set->keyHashMaxSize, ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE};
    out[n++] = {&set->initializeSample, ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE};
    out[n++] = {&set->allocatedMembersSample, ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE};
    return n;
}

/* The slot of a kind for one byte order, version and key variant. */
ORXXCdrProgram **slotFor(ORXXCdrInterpreterPrograms *set, ORXXCdrProgramKind kind, bool le, bool xcdr2,
                         bool keyOnly) noexcept
{
    const int big = 4 * (le ? 1 : 0) + 2 * (xcdr2 ? 1 : 0) + (keyOnly ? 1 : 0);
    const int small = 2 * (xcdr2 ? 1 : 0) + (keyOnly ? 1 : 0);
    switch (kind) {
    case ORX_XCDR_PROGRAM_KIND_SERIALIZE: return &set->serialize[big];
    case ORX_XCDR_PROGRAM_KIND_DESERIALIZE: return &set->deserialize[big];
    case ORX_XCDR_PROGRAM_KIND_SKIP: return &set->skip[big];
    case ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE: return &set->getSerializedSize[small];
    case ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE: return &set->getMaxSerializedSize[small];
    case ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE: return &set->getMinSerializedSize[small];
    default: return nullptr;
    }
}

/* The program of typeCode and kind in the list of an owner's program. */
ORXXCdrProgram *borrowFrom(const ORXXCdrProgram *ownerProgram, const ORXCdrTypeCode *tc,
                           ORXXCdrProgramKind kind) noexcept
{
    if (ownerProgram == nullptr) return nullptr;
    return ORXXCdrDependentProgramList_findProgram(ownerProgram->dependentPrograms, tc, kind);
}


/* The stream's byte order and swap flag for data of the given
 * encapsulation id. */
inline void setByteOrder(ORXCdrStream *stream, uint16_t encapsulationId) noexcept
{
    stream->endianness =
        ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(encapsulationId) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    stream->needByteSwap = ORXCdrStream_needByteSwapFor(stream->endianness, stream->nativeEndianness);
}

/* XCDR1: whether the member headers whose form follows the type's size
 * take the extended form: exactly when the type's maximum serialized size
 * with its header passes 0xFFFF, the short form's length field. A set without maximum-size programs cannot tell and takes the
 * extended form, which every reader accepts. False when the maximum cannot
 * be computed (a malformed program, logged). */
bool xcdr1ExtendedHeaders(const ORXXCdrInterpreterPrograms *programs, uint16_t encapsulationId,
                          uint8_t *extended) noexcept
{
    *extended = 1;
    if (programs == nullptr || programs->getMaxSerializedSize[0] == nullptr) return true;
    uint32_t max = 0;
    if (!ORXXCdrInterpreter_getSerSampleMaxSizeWithEncapsulation(&max, programs, encapsulationId)) return false;
    *extended = max > 0xffffu ? 1 : 0;
    return true;
}

bool initializeForReading(const ORXXCdrProgram *program, void *sample) noexcept;

/* The read of a sample past its encapsulation header (the stream's fields
 * set from it) when the program is missing or has no top run of its own
 * (its type has a plug-in or it has no fused form). */
[[gnu::noinline]] uint8_t deserializeTopAfterHeader(ORXXCdrProgram *program, void *sample, ORXCdrStream *stream,
                                                    const ORXXCdrDeserializeSettings *settings) noexcept
{
    setByteOrder(stream, stream->encapsulationId);
    if (program == nullptr) {
        logError1s(__FILE__, __LINE__, "ORXXCdrInterpreter_deserializeSampleWithEncapsulation",
                   ORX_XCDR_LOG_MSG_GET_FAILURE_s, "deserialize program");
        return 0;
    }
    const ORXCdrTypeCode *tc = program->typeCode;
    if (tc != nullptr && tc->typePluginInfo != nullptr && !initializeForReading(program, sample)) return 0;
    if (program->fused != nullptr) return zeph::xcdr::detail::fusedReadTop(program, sample, stream, settings);
    return zeph::xcdr::detail::deserializeTopOrdinarily(program, sample, stream, settings);
}

/* Before a sample of a type with a plug-in is read: unless the type is
 * final (and not of binding kind 7 or 8), its members take their defaults
 * first, so that those a shorter sample does not carry keep them. False
 * when the initialization fails. (Out of line: the entry point stays
 * short for the types without.) */
[[gnu::noinline]] bool initializeForReading(const ORXXCdrProgram *program, void *sample) noexcept
{
    const ORXCdrTypeCode *tc = program->typeCode;
    const ORXXCdrTypePluginInfo *info = tc->typePluginInfo;
    if (program->extensibility == ORX_CDR_EXTENSIBILITY_FINAL &&
        (tc->sampleAccessInfo == nullptr ||
         (tc->sampleAccessInfo->bindingKind != 7 && tc->sampleAccessInfo->bindingKind != 8))) {
        return true;
    }
    int32_t ok = 1;
    if (info->initializeEx != nullptr) {
        ok = info->initializeEx(sample, 0, 0);
    } else if (info->initializeHook != nullptr) {
        ok = info->initializeHook(sample, tc, nullptr, nullptr, info->initializeHookData);
    }
    return ok != 0;
}

} // namespace

extern "C" {

int ORXXCdrInterpreterProgramsGenProperty_compare(const struct ORXXCdrInterpreterProgramsGenProperty *left,
                                                  const struct ORXXCdrInterpreterProgramsGenProperty *right) noexcept
{
    const uint8_t a[] = {
        left->wantXcdr1,         left->wantXcdr2,          left->wantLittleEndian,         left->wantBigEndian,
        left->wantFullSample,    left->wantKeyOnly,        left->resolveAliases,           left->enumsAsPrimitives,
        left->flattenPlainTypes, left->flattenInSequences, left->generateFlattenedPrograms};
    const uint8_t b[] = {
        right->wantXcdr1,         right->wantXcdr2,          right->wantLittleEndian,         right->wantBigEndian,
        right->wantFullSample,    right->wantKeyOnly,        right->resolveAliases,           right->enumsAsPrimitives,
        right->flattenPlainTypes, right->flattenInSequences, right->generateFlattenedPrograms};
    for (size_t i = 0; i < sizeof(a); ++i) {
        if (a[i] != b[i]) return (int)a[i] - (int)b[i];
    }
    if (left->pointerStride != right->pointerStride) {
        return (int)left->pointerStride - (int)right->pointerStride;
    }
    const uint64_t ra = (uint64_t)(uintptr_t)left->memberPointerResolver;
    const uint64_t rb = (uint64_t)(uintptr_t)right->memberPointerResolver;
    if (ra != rb) return ra < rb ? -1 : 1;
    /* The difference as the unsigned words give it, then as a sign. */
    const uint32_t d = left->complianceMask - right->complianceMask;
    return (int)(int32_t)d;
}

void ORXXCdrInterpreterPrograms_finalize(struct ORXXCdrInterpreterPrograms *self) noexcept
{
    if (self == nullptr) return;
    if (self->owner != self) {
        return;
    }
    SlotRef slots[44];
    const uint32_t n = slotsOf(self, slots);
    for (uint32_t i = 0; i < n; ++i) {
        ORXXCdrProgram *p = *slots[i].slot;
        if (p == nullptr) continue;
        /* A program may sit in more than one slot (the size kinds): clear
         * every slot that holds it before it goes. */
        for (uint32_t j = i; j < n; ++j) {
            if (*slots[j].slot == p) *slots[j].slot = nullptr;
        }
        ORXXCdrInterpreter_deleteProgram(p);
    }
}

void ORXXCdrInterpreterPrograms_delete(struct ORXXCdrInterpreterPrograms *self) noexcept
{
    if (self == nullptr) return;
    ORXXCdrInterpreterPrograms_finalize(self);
    ORXOsapiHeap_freeStructure(self);
}

uint8_t ORXXCdrInterpreterPrograms_generate(struct ORXXCdrInterpreterPrograms *owner, uint32_t kinds,
                                            const struct ORXCdrTypeCode *typeCode) noexcept
{
    if (ORXCdrTypeCode_isSerializedForm(typeCode)) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s,
                   "typecode is in CDR representation");
        return 0;
    }
    if (isCollection(typeCode) && (kinds & ~SAMPLE_KINDS) != 0) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s,
                   "non-sample programs on collection");
        return 0;
    }
    const ORXXCdrInterpreterProgramsGenProperty *stored = &owner->properties;
    ORXXCdrProgramGenProperty props;
    memset(&props, 0, sizeof(props));
    props.resolveAliases = stored->resolveAliases;
    props.enumsAsPrimitives = stored->enumsAsPrimitives;
    props.flattenPlainTypes = stored->flattenPlainTypes;
    props.flattenInSequences = stored->flattenInSequences;
    props.generateFlattenedPrograms = stored->generateFlattenedPrograms;
    props.sentinelOption = stored->sentinelOption;
    props.baseSentinel = stored->baseSentinel;
    props.pointerStride = stored->pointerStride;
    props.memberPointerResolver = stored->memberPointerResolver;
    props.unboundedSize = stored->unboundedSize;
    props.complianceMask = stored->complianceMask;

    static const ORXXCdrProgramKind ORDER[] = {
        ORX_XCDR_PROGRAM_KIND_SERIALIZE,
        ORX_XCDR_PROGRAM_KIND_DESERIALIZE,
        ORX_XCDR_PROGRAM_KIND_SKIP,
        ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE,
        ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE,
        ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE,
    };
    ORXXCdrProgramKind failedKind = 0;
    for (int order = 0; order < 2 && failedKind == 0; ++order) {
        const bool le = order == 1;
        if (le ? !stored->wantLittleEndian : !stored->wantBigEndian) continue;
        for (int version = 1; version <= 2 && failedKind == 0; ++version) {
            const bool xcdr2 = version == 2;
            if (xcdr2 ? !stored->wantXcdr2 : !stored->wantXcdr1) continue;
            for (int key = 0; key < 2 && failedKind == 0; ++key) {
                if (key == 0 ? !stored->wantFullSample : !stored->wantKeyOnly) continue;
                props.littleEndian = le ? 1 : 0;
                props.xcdr2 = xcdr2 ? 1 : 0;
                props.keyOnly = (uint8_t)key;
                for (ORXXCdrProgramKind kind : ORDER) {
                    if ((kinds & kind) == 0) continue;
                    ORXXCdrProgram **slot = slotFor(owner, kind, le, xcdr2, key != 0);
                    if (*slot != nullptr) continue;
                    *slot = ORXXCdrInterpreter_generateTypePluginProgram(typeCode, nullptr, kind, &props);
                    if (*slot == nullptr) {
                        failedKind = kind;
                        break;
                    }
                }
            }
            if (failedKind == 0 && stored->wantFullSample && (kinds & ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY) != 0) {
                props.keyOnly = 0;
                ORXXCdrProgram **slot = &owner->sampleToKey[2 * (le ? 1 : 0) + (xcdr2 ? 1 : 0)];
                if (*slot == nullptr) {
                    *slot = ORXXCdrInterpreter_generateTypePluginProgram(
                        typeCode, nullptr, ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY, &props);
                    if (*slot == nullptr) failedKind = ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY;
                }
            }
        }
    }
    if (failedKind == 0 && (kinds & (ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE)) != 0 &&
        stored->wantKeyOnly && stored->wantXcdr2) {
        ORXXCdrProgramGenProperty keyHash = props;
        keyHash.littleEndian = 0;
        keyHash.xcdr2 = 1;
        keyHash.keyOnly = 1;
        keyHash.keyHashOrder = 1;
        keyHash.resolveAliases = 1;
        keyHash.enumsAsPrimitives = 1;
        keyHash.flattenPlainTypes = 1;
        if ((kinds & ORX_XCDR_PROGRAM_KIND_SERIALIZE) != 0 && owner->keyHashSerialize == nullptr) {
            owner->keyHashSerialize = ORXXCdrInterpreter_generateTypePluginProgram(
                typeCode, nullptr, ORX_XCDR_PROGRAM_KIND_SERIALIZE, &keyHash);
            if (owner->keyHashSerialize == nullptr) failedKind = ORX_XCDR_PROGRAM_KIND_SERIALIZE;
        }
        if (failedKind == 0 && (kinds & ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE) != 0 &&
            owner->keyHashMaxSize == nullptr) {
            owner->keyHashMaxSize = ORXXCdrInterpreter_generateTypePluginProgram(
                typeCode, nullptr, ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE, &keyHash);
            if (owner->keyHashMaxSize == nullptr) failedKind = ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE;
        }
    }
    /* The sample programs (initialize, allocated members), each into its
     * empty slot, with the properties as the steps above left them. */
    if (failedKind == 0 && (kinds & ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE) != 0 &&
        owner->initializeSample == nullptr) {
        owner->initializeSample = ORXXCdrInterpreter_generateSampleProgram(
            typeCode, nullptr, ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE, &props);
        if (owner->initializeSample == nullptr) failedKind = ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE;
    }
    if (failedKind == 0 && (kinds & ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE) != 0 &&
        owner->allocatedMembersSample == nullptr) {
        owner->allocatedMembersSample = ORXXCdrInterpreter_generateSampleProgram(
            typeCode, nullptr, ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE, &props);
        if (owner->allocatedMembersSample == nullptr) failedKind = ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE;
    }
    if (failedKind != 0) {
        ORXXCdrLogParam p[2] = {};
        p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_STRING;
        p[0].stringValue = ORXXCdrProgramKind_toString(failedKind);
        p[1].stringValue = nameOrAnonymous(typeCode);
        ORXXCdrLog_logWithParams(__FILE__, __func__, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                 ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, 2, p);
        ORXXCdrInterpreterPrograms_finalize(owner);
        return 0;
    }
    owner->kindsGenerated |= kinds;
    return 1;
}

uint8_t ORXXCdrInterpreterPrograms_generateTopLevelPrograms(struct ORXXCdrInterpreterPrograms *owner, uint32_t kinds,
                                                            const struct ORXCdrTypeCode *typeCode) noexcept
{
    uint32_t remaining = kinds;
    if (isCollection(typeCode)) {
        const uint32_t elementKinds = kinds & ~SAMPLE_KINDS;
        remaining = kinds & SAMPLE_KINDS;
        /* The innermost element through sequences, arrays and aliases. */
        const ORXCdrTypeCode *e = typeCode;
        uint32_t guard = 0;
        while (e != nullptr && ++guard < 1024) {
            const ORXCdrTCKind k = ORXXCdrTypeCode_kindOf(e);
            if (k != ORX_CDR_TK_SEQUENCE && k != ORX_CDR_TK_ARRAY && k != ORX_CDR_TK_ALIAS) break;
            e = e->contentType;
        }
        const ORXCdrTCKind ek = e != nullptr ? ORXXCdrTypeCode_kindOf(e) : 0;
        if (elementKinds != 0 && (ek == ORX_CDR_TK_STRUCT || ek == ORX_CDR_TK_UNION || ek == ORX_CDR_TK_VALUE)) {
            if (!ORXXCdrInterpreterPrograms_generate(owner, elementKinds, e)) {
                logSetFailure(e, __LINE__);
                return 0;
            }
        }
        /* Kinds of other elements are dropped without error. */
        owner->kindsGenerated |= elementKinds;
    }
    if (remaining != 0 && !ORXXCdrInterpreterPrograms_generate(owner, remaining, typeCode)) {
        logSetFailure(typeCode, __LINE__);
        return 0;
    }
    return 1;
}

uint8_t ORXXCdrInterpreterPrograms_generateFromTopLevelPrograms(struct ORXXCdrInterpreterPrograms *self,
                                                                uint32_t kinds) noexcept
{
    ORXXCdrInterpreterPrograms *owner = self->owner;
    const uint32_t missing = kinds & ~owner->kindsGenerated;
    if (missing != 0 && !ORXXCdrInterpreterPrograms_generateTopLevelPrograms(owner, missing, owner->typeCode)) {
        logSetFailure(owner->typeCode, __LINE__);
        return 0;
    }
    const ORXCdrTypeCode *tc = self->typeCode;
    if ((kinds & ORX_XCDR_PROGRAM_KIND_SERIALIZE) != 0) {
        for (int i = 0; i < 8; ++i)
            self->serialize[i] = borrowFrom(owner->serialize[i], tc, ORX_XCDR_PROGRAM_KIND_SERIALIZE);
        self->keyHashSerialize = borrowFrom(owner->keyHashSerialize, tc, ORX_XCDR_PROGRAM_KIND_SERIALIZE);
    }
    if ((kinds & ORX_XCDR_PROGRAM_KIND_DESERIALIZE) != 0) {
        for (int i = 0; i < 8; ++i)
            self->deserialize[i] = borrowFrom(owner->deserialize[i], tc, ORX_XCDR_PROGRAM_KIND_DESERIALIZE);
    }
    if ((kinds & ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE) != 0) {
        for (int i = 0; i < 4; ++i)
            self->getSerializedSize[i] =
                borrowFrom(owner->getSerializedSize[i], tc, ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE);
    }
    if ((kinds & ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE) != 0) {
        for (int i = 0; i < 4; ++i)
            self->getMaxSerializedSize[i] =
                borrowFrom(owner->getMaxSerializedSize[i], tc, ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE);
        self->keyHashMaxSize = borrowFrom(owner->keyHashMaxSize, tc, ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE);
    }
    /* Sample programs. */
    if ((kinds & ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE) != 0) {
        self->initializeSample = borrowFrom(owner->initializeSample, tc, ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE);
    }
    if ((kinds & ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE) != 0) {
        self->allocatedMembersSample =
            borrowFrom(owner->allocatedMembersSample, tc, ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE);
    }
    self->kindsGenerated |= kinds;
    return 1;
}

uint8_t ORXXCdrInterpreterPrograms_initializeWithParams(struct ORXXCdrInterpreterPrograms *self,
                                                        const struct ORXCdrTypeCode *typeCode,
                                                        struct ORXXCdrInterpreterPrograms *owner,
                                                        const struct ORXCdrTypeCode *ownerTypeCode,
                                                        const struct ORXXCdrInterpreterProgramsGenProperty *properties,
                                                        uint32_t kinds) noexcept
{
    /* Flat-data samples are created with a program set: from the first
     * one on, they reach the interpreter. */
    zeph::xcdr::detail::installFlatDataOperations();
    memset(self, 0, sizeof(*self));
    self->ownerTypeCode = ownerTypeCode;
    self->typeCode = typeCode;
    self->properties = *properties;
    self->owner = owner;
    self->complianceMask = properties->complianceMask != 0 ? properties->complianceMask
                                                           : ORXXCdrInterpreter_getGlobalXtypeComplianceMask();
    const uint8_t ok = owner == self ? ORXXCdrInterpreterPrograms_generateTopLevelPrograms(self, kinds, typeCode)
                                     : ORXXCdrInterpreterPrograms_generateFromTopLevelPrograms(self, kinds);
    if (!ok) {
        logSetFailure(typeCode, __LINE__);
    }
    return ok;
}

uint8_t ORXXCdrInterpreterPrograms_initialize(struct ORXXCdrInterpreterPrograms *self,
                                              const struct ORXCdrTypeCode *typeCode,
                                              const struct ORXXCdrInterpreterProgramsGenProperty *properties,
                                              uint32_t kinds) noexcept
{
    if (self == nullptr || typeCode == nullptr || properties == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s,
                   self == nullptr       ? "self"
                   : typeCode == nullptr ? "typeCode"
                                         : "properties");
        return 0;
    }
    if (ORXCdrTypeCode_isSerializedForm(typeCode)) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s,
                   "typecode is in CDR representation");
        return 0;
    }
    return ORXXCdrInterpreterPrograms_initializeWithParams(self, typeCode, self, typeCode, properties, kinds);
}

uint8_t ORXXCdrInterpreterPrograms_initializeFromPrograms(struct ORXXCdrInterpreterPrograms *self,
                                                          const struct ORXCdrTypeCode *typeCode,
                                                          struct ORXXCdrInterpreterPrograms *other,
                                                          uint32_t kinds) noexcept
{
    if (self == nullptr || typeCode == nullptr || other == nullptr || other->owner == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s, "programs");
        return 0;
    }
    ORXXCdrInterpreterPrograms *owner = other->owner;
    return ORXXCdrInterpreterPrograms_initializeWithParams(self, typeCode, owner, owner->typeCode, &owner->properties,
                                                           kinds);
}

struct ORXXCdrInterpreterPrograms *
ORXXCdrInterpreterPrograms_new(const struct ORXCdrTypeCode *typeCode,
                               const struct ORXXCdrInterpreterProgramsGenProperty *properties, uint32_t kinds) noexcept
{
    ORXXCdrInterpreterPrograms *set = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&set, struct ORXXCdrInterpreterPrograms)) {
        logError1d(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_STRUCT_d,
                   (int32_t)sizeof(struct ORXXCdrInterpreterPrograms));
        return nullptr;
    }
    memset(set, 0, sizeof(*set));
    if (!ORXXCdrInterpreterPrograms_initialize(set, typeCode, properties, kinds)) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "programs");
        ORXXCdrInterpreterPrograms_delete(set);
        return nullptr;
    }
    set->kindsGenerated = kinds;
    return set;
}

uint8_t ORXXCdrInterpreterPrograms_assertPrograms(struct ORXXCdrInterpreterPrograms *self, uint32_t kinds) noexcept
{
    if (self == nullptr || self->owner == nullptr) return 0;
    const uint32_t missing = kinds & ~self->kindsGenerated;
    if (missing == 0) return 1;
    const uint8_t ok = self->owner == self
                           ? ORXXCdrInterpreterPrograms_generateTopLevelPrograms(self, missing, self->typeCode)
                           : ORXXCdrInterpreterPrograms_generateFromTopLevelPrograms(self, missing);
    if (!ok) {
        logSetFailure(self->typeCode, __LINE__);
    }
    return ok;
}

struct ORXXCdrProgram *ORXXCdrInterpreterPrograms_getSerializeProgram(const struct ORXXCdrInterpreterPrograms *self,
                                                                      uint16_t encapsulationId) noexcept
{
    if (self == nullptr) return nullptr;
    return self->serialize[fullSampleSlotOf(encapsulationId)];
}

struct ORXXCdrProgram *ORXXCdrInterpreterPrograms_getDeserializeProgram(const struct ORXXCdrInterpreterPrograms *self,
                                                                        uint16_t encapsulationId) noexcept
{
    if (self == nullptr) return nullptr;
    return self->deserialize[fullSampleSlotOf(encapsulationId)];
}

uint8_t ORXXCdrInterpreter_loadGlobalXTypeComplianceMask(void) noexcept
{
    char buffer[ORX_OSAPI_ENV_VAR_OR_FILE_BUFFER_MAX];
    if (ORXOsapi_envVarOrFileGet(buffer, sizeof(buffer), ORX_XCDR_COMPLIANCE_MASK_ENV, nullptr, ' ', '#') == nullptr) {
        return 1;
    }
    uint32_t value = 0;
    const char *end = nullptr;
    if (!ORXOsapiUtility_strtoulWithBase(buffer, &end, &value, 0) || end == nullptr || *end != '\0') {
        /* Trailing text makes the whole value wrong, not a shorter number. */
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s, ORX_XCDR_COMPLIANCE_MASK_ENV);
        return 0;
    }
    ORXXCdrInterpreter_setGlobalXtypeComplianceMask(value);
    return 1;
}

uint8_t ORXXCdrXTypesComplianceMask_verifyGeneratedXTypesMask(uint32_t mask) noexcept
{
    const uint32_t bit = ORX_XCDR_COMPLIANCE_DEFAULT_DISCRIMINATOR_ANNOTATION;
    if ((mask & bit) != (ORXXCdrInterpreter_getGlobalXtypeComplianceMask() & bit)) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s,
                   "Inconsistent XTypes Compliance options for this type.");
        return 0;
    }
    return 1;
}

/* ---- Entry points ---------------------------------------------------------------- */

} // extern "C"

namespace {

/* The entry point's run once the program is chosen: the header and the
 * sample, by the program's top run (its fused form's, which hands
 * whatever it does not take to the ordinary executors, with context, or
 * the entry points' own when null; else the ordinary run itself). Both set the stream's
 * byte order, swap flag and encapsulation id first. */
[[gnu::always_inline]] inline uint8_t serializeTop(ORXXCdrProgram *program, const void *sample, ORXCdrStream *stream,
                                                   uint16_t encapsulationId, ORXXCdrProgramContext *context,
                                                   uint8_t *roomFailureOnlyOut) noexcept
{
    return program->topWrite(program, sample, stream, encapsulationId, context, roomFailureOnlyOut);
}

/* The context the entry points run the ordinary executors with at the top
 * of a sample, writing or reading. Field by field: a memset of the record
 * costs more than the whole serialization of a small sample (it becomes a
 * string instruction). */
void topContext(ORXXCdrProgramContext *ctx, ORXXCdrProgram *program, uint16_t encapsulationId,
                uint8_t extendedParameterHeaders) noexcept
{
    ctx->userContext = nullptr;
    ctx->endpointData = nullptr;
    ctx->endpointPluginQos = nullptr;
    ctx->logFailures = 1;
    ctx->roomFailureOnly = 1;
    ctx->program = program;
    ctx->typeCode = program->typeCode;
    ctx->encapsulationId = encapsulationId;
    ctx->keyMode = 0;
    ctx->sizeOverflow = 0;
    ctx->sizeStream = nullptr;
    ctx->inlineBase = 0;
    ctx->extendedParameterHeaders = extendedParameterHeaders;
    ctx->annotations = nullptr;
    ctx->minSizeVisited = nullptr;
    ctx->injectedMemberIndex = nullptr;
    ctx->depth = 0;
}

/* The entry point's run for an XCDR1 id, whose member headers take the
 * form the type's maximum size asks for, or a missing program (out of
 * line: the XCDR2 entry stays short). */
[[gnu::noinline]] uint8_t serializeOtherwise(const ORXXCdrInterpreterPrograms *programs, const void *sample,
                                             ORXCdrStream *stream, uint16_t encapsulationId,
                                             uint8_t *roomFailureOnlyOut) noexcept
{
    ORXXCdrProgram *program = ORXXCdrInterpreterPrograms_getSerializeProgram(programs, encapsulationId);
    if (program == nullptr) {
        logError1s(__FILE__, __LINE__, "ORXXCdrInterpreter_serializeSampleWithEncapsulationEx",
                   ORX_XCDR_LOG_MSG_GET_FAILURE_s, "serialization program");
        return 0;
    }
    uint8_t extendedParameterHeaders = 0;
    if (!ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(encapsulationId) &&
        !xcdr1ExtendedHeaders(programs, encapsulationId, &extendedParameterHeaders)) {
        return 0;
    }
    ORXXCdrProgramContext ctx;
    topContext(&ctx, program, encapsulationId, extendedParameterHeaders);
    return serializeTop(program, sample, stream, encapsulationId, &ctx, roomFailureOnlyOut);
}

} // namespace

namespace zeph::xcdr::detail {

uint8_t serializeTopOrdinarily(ORXXCdrProgram *program, const void *sample, ORXCdrStream *stream,
                               uint16_t encapsulationId, ORXXCdrProgramContext *context,
                               uint8_t *roomFailureOnlyOut) noexcept
{
    setByteOrder(stream, encapsulationId);
    stream->encapsulationId = program->encapsulationId;
    if (!ORXCdrStream_xcdrFits(stream, ORX_CDR_ENCAPSULATION_HEADER_SIZE)) {
        if (roomFailureOnlyOut != nullptr) *roomFailureOnlyOut = 1;
        return 0;
    }
    /* Through a local: a store through the stream's char pointer could be
     * its own cursor as far as the compiler knows. */
    char *const header = stream->cursor;
    header[0] = (char)(program->encapsulationId >> 8);
    header[1] = (char)(program->encapsulationId & 0xff);
    header[2] = 0;
    header[3] = 0;
    stream->cursor = header + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
    ORXXCdrProgramContext own;
    ORXXCdrProgramContext *ctx = context;
    if (ctx == nullptr) {
        topContext(&own, program, encapsulationId, 0);
        ctx = &own;
    }
    const uint8_t ok = program->fastPathOk && !stream->needByteSwap
                           ? ORXXCdrInterpreter_fastSerializeSample(stream, sample, program->typeCode, program, ctx)
                           : ORXXCdrInterpreter_fullSerializeSample(stream, sample, program->typeCode, program, ctx);
    if (!ok && roomFailureOnlyOut != nullptr) {
        *roomFailureOnlyOut = ctx->roomFailureOnly;
    }
    return ok;
}

} // namespace zeph::xcdr::detail

extern "C" {

uint8_t ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(const struct ORXXCdrInterpreterPrograms *programs,
                                                              const void *sample, struct ORXCdrStream *stream,
                                                              uint16_t encapsulationId,
                                                              uint8_t *roomFailureOnlyOut) noexcept
{
    if (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(encapsulationId)) [[likely]] {
        ORXXCdrProgram *program = ORXXCdrInterpreterPrograms_getSerializeProgram(programs, encapsulationId);
        if (program != nullptr) [[likely]] {
            return serializeTop(program, sample, stream, encapsulationId, nullptr, roomFailureOnlyOut);
        }
    }
    return serializeOtherwise(programs, sample, stream, encapsulationId, roomFailureOnlyOut);
}

uint8_t ORXXCdrInterpreter_serializeSampleWithEncapsulation(const struct ORXXCdrInterpreterPrograms *programs,
                                                            const void *sample, struct ORXCdrStream *stream,
                                                            uint16_t encapsulationId) noexcept
{
    return ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(programs, sample, stream, encapsulationId, nullptr);
}

uint8_t ORXXCdrInterpreter_serializeProgramWithEncapsulation(struct ORXXCdrProgram *program, const void *sample,
                                                             struct ORXCdrStream *stream, uint16_t encapsulationId,
                                                             struct ORXXCdrProgramContext *context) noexcept
{
    return serializeTop(program, sample, stream, encapsulationId, context, nullptr);
}

uint8_t ORXXCdrInterpreter_serializeSampleToCdrBuffer(char *buffer, uint32_t *length,
                                                      const struct ORXXCdrInterpreterPrograms *programs,
                                                      const void *sample, uint16_t encapsulationId) noexcept
{
    if (length == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s, "length");
        return 0;
    }
    if (buffer == nullptr) {
        return ORXXCdrInterpreter_getSerSampleSizeWithEncapsulation(length, sample, programs, encapsulationId);
    }
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, *length);
    stream.nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
    stream.zeroOnAlign = 0;
    /* Alignment inside the sample counts from the first byte after the
     * header, as every CDR reader counts it: counted from the header, 8-byte
     * values of XCDR1 would land 4 bytes off. */
    stream.alignmentOrigin = buffer + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
    return ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(programs, sample, &stream, encapsulationId, nullptr);
}

uint8_t ORXXCdrInterpreter_getSerSampleSizeWithEncapsulation(uint32_t *size, const void *sample,
                                                             const struct ORXXCdrInterpreterPrograms *programs,
                                                             uint16_t encapsulationId) noexcept
{
    if (size == nullptr) return 0;
    *size = 0;
    const int xcdr2 = ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(encapsulationId) ? 1 : 0;
    ORXXCdrProgram *program = programs != nullptr ? programs->getSerializedSize[2 * xcdr2] : nullptr;
    if (program == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "serialize size program");
        return 0;
    }
    ORXXCdrProgramContext ctx;
    memset(&ctx, 0, sizeof(ctx));
    ctx.logFailures = 1;
    ctx.roomFailureOnly = 1;
    ctx.program = program;
    ctx.typeCode = program->typeCode;
    ctx.encapsulationId = encapsulationId;
    /* The header form the serializer will choose. */
    if (!xcdr2 && !xcdr1ExtendedHeaders(programs, encapsulationId, &ctx.extendedParameterHeaders)) return 0;
    uint32_t n = 0;
    if (!ORXXCdrInterpreter_getSerSampleSize(&n, sample, program->typeCode, program, &ctx)) return 0;
    *size = ctx.sizeOverflow || n > ORX_XCDR_MAX_SERIALIZED_SIZE - ORX_CDR_ENCAPSULATION_HEADER_SIZE
                ? ORX_XCDR_MAX_SERIALIZED_SIZE
                : n + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
    return 1;
}

uint8_t ORXXCdrInterpreter_getSerSampleMaxSizeWithEncapsulation(uint32_t *size,
                                                                const struct ORXXCdrInterpreterPrograms *programs,
                                                                uint16_t encapsulationId) noexcept
{
    if (size == nullptr) return 0;
    *size = 0;
    const int xcdr2 = ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(encapsulationId) ? 1 : 0;
    ORXXCdrProgram *program = programs != nullptr ? programs->getMaxSerializedSize[2 * xcdr2] : nullptr;
    if (program == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "max serialized size program");
        return 0;
    }
    ORXXCdrProgramContext ctx;
    memset(&ctx, 0, sizeof(ctx));
    ctx.logFailures = 1;
    ctx.roomFailureOnly = 1;
    ctx.program = program;
    ctx.typeCode = program->typeCode;
    ctx.encapsulationId = encapsulationId;
    uint32_t n = 0;
    if (!ORXXCdrInterpreter_getSerSampleMaxSize(&n, program->typeCode, program, &ctx)) return 0;
    /* Unbounded stays the saturated size, without the header added. */
    *size = ctx.sizeOverflow || n > ORX_XCDR_MAX_SERIALIZED_SIZE - ORX_CDR_ENCAPSULATION_HEADER_SIZE
                ? ORX_XCDR_MAX_SERIALIZED_SIZE
                : n + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
    return 1;
}

uint8_t
ORXXCdrInterpreter_deserializeSampleWithEncapsulation(const struct ORXXCdrInterpreterPrograms *programs, void *sample,
                                                      struct ORXCdrStream *stream,
                                                      const struct ORXXCdrDeserializeSettings *settings) noexcept
{
    if (!ORXCdrStream_xcdrFits(stream, ORX_CDR_ENCAPSULATION_HEADER_SIZE)) return 0;
    const unsigned char *h = (const unsigned char *)stream->cursor;
    char *const body = stream->cursor + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
    stream->encapsulationId = (uint16_t)((h[0] << 8) | h[1]);
    stream->encapsulationOptions = (uint16_t)((h[2] << 8) | h[3]);
    stream->cursor = body;
    /* The stream's byte order and swap flag are set by the top runs (the
     * fused ones from their program's order). */
    ORXXCdrProgram *program = ORXXCdrInterpreterPrograms_getDeserializeProgram(programs, stream->encapsulationId);
    /* A program with a top run of its own (a plain struct of a type
     * without a plug-in: its fused form, which hands whatever it does not
     * take to the ordinary executors) goes straight to it; every other
     * case out of line, so that this path needs no frame. */
    if (program != nullptr && program->topRead != nullptr)
        return program->topRead(program, sample, stream, settings, body);
    return deserializeTopAfterHeader(program, sample, stream, settings);
}

} // extern "C"

namespace zeph::xcdr::detail {

uint8_t deserializeTopOrdinarily(ORXXCdrProgram *program, void *sample, ORXCdrStream *stream,
                                 const ORXXCdrDeserializeSettings *settings) noexcept
{
    const ORXCdrTypeCode *tc = program->typeCode;
    setByteOrder(stream, stream->encapsulationId);
    ORXXCdrProgramContext ctx;
    topContext(&ctx, program, stream->encapsulationId, 0);
    return program->fastPathOk && !stream->needByteSwap
               ? ORXXCdrInterpreter_fastDeserializeSample(sample, stream, tc, program, settings, &ctx)
               : ORXXCdrInterpreter_fullDeserializeSample(sample, stream, tc, program, settings, &ctx);
}

} // namespace zeph::xcdr::detail

extern "C" {

uint8_t ORXXCdrInterpreter_deserializeFromCdrBuffer(const struct ORXXCdrInterpreterPrograms *programs, void *sample,
                                                    const char *buffer, uint32_t length) noexcept
{
    if (buffer == nullptr) return 0;
    const uint32_t mask = ORXXCdrInterpreter_getGlobalXtypeComplianceMask();
    ORXXCdrDeserializeSettings settings;
    settings.replaceUnknownEnumerators = (mask & ORX_XCDR_COMPLIANCE_REPLACE_UNKNOWN_ENUMERATORS) != 0 ? 1 : 0;
    settings.unknownDiscriminatorAction =
        (mask & ORX_XCDR_COMPLIANCE_UNKNOWN_DISCRIMINATOR_ACTION) == 0
            ? ORX_XCDR_UNKNOWN_DISC_FAIL
            : ((mask & ORX_XCDR_COMPLIANCE_UNKNOWN_DISCRIMINATOR_USE_DEFAULT) != 0 ? ORX_XCDR_UNKNOWN_DISC_USE_DEFAULT
                                                                                   : ORX_XCDR_UNKNOWN_DISC_KEEP);
    ORXCdrStream stream;
    /* Read only: the stream record's buffer is not const. */
    ORXXCdrStream_initWithBuffer(&stream, (char *)buffer, length);
    stream.nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
    stream.zeroOnAlign = 0;
    if (length >= ORX_CDR_ENCAPSULATION_HEADER_SIZE) {
        stream.alignmentOrigin = (char *)buffer + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
    }
    return ORXXCdrInterpreter_deserializeSampleWithEncapsulation(programs, sample, &stream, &settings);
}

} // extern "C"
