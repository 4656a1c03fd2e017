/* What the sample-program files share: bindings, member storage, heap
 * blocks, the substitute member record and the failure reports.
 *
 * Everything here lives in zeph::xcdr::detail under names the interpreter
 * uses nowhere else, so that the unity build, which compiles the
 * interpreter's files as one unit, meets no name twice. */
#ifndef xcdr_interpreter_SampleProgram_impl_h
#define xcdr_interpreter_SampleProgram_impl_h

#include <string.h>

#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/infrastructure/Log.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "xcdr/interpreter/SampleProgram.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"

namespace zeph::xcdr::detail {

const uint32_t NONE = ORX_XCDR_INSTRUCTION_INDEX_NONE;

inline ORXCdrTCKind kindOf(const ORXCdrTypeCode *tc) noexcept
{
    return tc != NULL ? ORXXCdrTypeCode_kindOf(tc) : ORX_CDR_TK_NULL;
}

inline bool isSupportedBinding(uint8_t bindingKind) noexcept
{
    return bindingKind == ORX_XCDR_BINDING_KIND_GENERATED || bindingKind == ORX_XCDR_BINDING_KIND_FLAT_DATA ||
           bindingKind == ORX_XCDR_BINDING_KIND_SKIP_MARKED ||
           (bindingKind & ORX_XCDR_BINDING_KIND_ALIGNMENT_SENSITIVE) != 0;
}

/* 7, 8 or bit 4: the sample is one zero-filled block. */
inline bool isFixedLayout(uint8_t bindingKind) noexcept
{
    return bindingKind == ORX_XCDR_BINDING_KIND_FLAT_DATA || bindingKind == ORX_XCDR_BINDING_KIND_SKIP_MARKED ||
           (bindingKind & ORX_XCDR_BINDING_KIND_ALIGNMENT_SENSITIVE) != 0;
}

inline bool isOptionalMember(const ORXCdrTypeCodeMember *m) noexcept
{
    return m != NULL && (m->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) == 0 &&
           m->labelCount == 0;
}

inline const ORXXCdrSampleAccessInfo *saiOf(const ORXCdrTypeCode *tc) noexcept
{
    return tc != NULL ? tc->sampleAccessInfo : NULL;
}

/* The state's bindingKind, replaced by the TypeCode's own when it has one. */
inline void takeBinding(const ORXCdrTypeCode *tc, ORXXCdrSampleInterpreterState *state) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = saiOf(tc);
    if (sai != NULL) state->bindingKind = sai->bindingKind;
}

inline bool sensitive(const ORXXCdrSampleInterpreterState *state) noexcept
{
    return (state->bindingKind & ORX_XCDR_BINDING_KIND_ALIGNMENT_SENSITIVE) != 0;
}

/* The member's place: the sample plus its offset for the sample's address. */
inline char *placeOf(const ORXXCdrInstruction *in, const void *sample,
                     const ORXXCdrSampleInterpreterState *state) noexcept
{
    const uint32_t i = sensitive(state) ? (uint32_t)((uintptr_t)sample & 3u) : 0u;
    return (char *)sample + in->memberOffsets[i];
}

/* Size of one value of a type in memory at an address. */
inline uint32_t typeSizeAt(const ORXCdrTypeCode *tc, const void *at,
                           const ORXXCdrSampleInterpreterState *state) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = saiOf(tc);
    if (sai == NULL) return 0;
    return sai->typeSizes[sensitive(state) ? (uintptr_t)at & 3u : 0u];
}

inline char *loadPointer(const void *slot) noexcept
{
    char *p;
    memcpy(&p, slot, sizeof(p));
    return p;
}

inline void storePointer(void *slot, const void *p) noexcept { memcpy(slot, &p, sizeof(p)); }

/* Distance between the pointers of an external array. */
inline uint32_t strideOf(const ORXXCdrProgram *p) noexcept { return p->pointerStride != 0 ? p->pointerStride : 8u; }

/* The storage of external element k: through the program's resolver, or
 * the pointer in the slot. */
inline char *externalElement(const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *place, uint32_t k) noexcept
{
    return (char *)zeph::xcdr::detail::resolveSlot(p, place + (size_t)k * strideOf(p), in);
}

/* The next in-place element after one at element: the element type's size
 * for that address, and under an alignment-sensitive binding the start
 * aligned to the nested program's first alignment. */
inline char *nextElement(char *element, const ORXCdrTypeCode *elementType, const ORXXCdrProgram *nested,
                         const ORXXCdrSampleInterpreterState *state) noexcept
{
    uint64_t next = (uint64_t)(uintptr_t)element + typeSizeAt(elementType, element, state);
    if (sensitive(state)) {
        const uint32_t a = nested != NULL && nested->firstAlignment != 0 ? nested->firstAlignment : 1u;
        next = (next + a - 1u) / a * a;
    }
    return (char *)(uintptr_t)next;
}

/* The next element of an array instruction (91, 92): by its element sizes. */
inline char *nextArrayElement(char *element, const ORXXCdrInstruction *in,
                              const ORXXCdrSampleInterpreterState *state) noexcept
{
    return element + in->u.sample.elementSizes[sensitive(state) ? (uintptr_t)element & 3u : 0u];
}

/* Bytes between the strings of an in-place string instruction. */
inline uint32_t stringStride(const ORXXCdrInstruction *in) noexcept
{
    const ORXCdrTypeCode *st = (in->opcode & ORX_XCDR_OP_KIND_SEQ) != 0 ? in->elementType : in->memberType;
    const uint32_t size = zeph::xcdr::detail::typeSizeOf(st);
    return size != 0 ? size : 8u;
}

/* The string type of a string instruction (the element type for the
 * sequence forms). */
inline const ORXCdrTypeCode *stringTypeOf(const ORXXCdrInstruction *in) noexcept
{
    return (in->opcode & ORX_XCDR_OP_KIND_SEQ) != 0 ? in->elementType : in->memberType;
}

inline bool isBoundedString(const ORXXCdrProgram *p, const ORXCdrTypeCode *stringType) noexcept
{
    return stringType != NULL && stringType->length < p->unboundedSize;
}

/* A heap block of the structure kind; null when out of heap (or too big). */
inline char *newBlock(uint64_t size) noexcept
{
    if (size == 0 || size > 0x7fffffffu) return NULL;
    char *b = (char *)ORXXCdrHeap_allocateWithAllocKind((uint32_t)size, ORX_OSAPI_ALLOC_KIND_STRUCTURE);
    if (b != NULL) memset(b, 0, (size_t)size);
    return b;
}

inline void freeBlock(void *block, int32_t allocKind) noexcept
{
    if (block != NULL) {
        ORXOsapiHeap_freeMemoryInternal(block, ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXXCdrHeap_free", allocKind, 0);
    }
}

/* Allocation kind of a string of charSize-byte characters. */
inline int32_t stringAllocKind(uint8_t charSize) noexcept
{
    return charSize == 1 ? ORX_OSAPI_ALLOC_KIND_STRING : ORX_OSAPI_ALLOC_KIND_ARRAY;
}

/* Frees the string in a slot (the heap block of its kind) and nulls it. */
inline void releaseStringSlot(char *slot, uint8_t charSize) noexcept
{
    freeBlock(loadPointer(slot), stringAllocKind(charSize));
    storePointer(slot, NULL);
}

/* Prepares a new optional or external block with the type's plug-in
 * functions (initializeEx preferred); false when they refuse. */
inline bool prepareBlock(char *block, const ORXCdrTypeCode *type, const ORXXCdrSampleInterpreterState *state) noexcept
{
    const ORXXCdrTypePluginInfo *info = type != NULL ? type->typePluginInfo : NULL;
    if (info == NULL) return true;
    if (info->initializeEx != NULL) return info->initializeEx(block, 1, 1) != 0;
    if (info->initializeHook != NULL) {
        return info->initializeHook(block, type, NULL, state->userData, info->initializeHookData) != 0;
    }
    return true;
}

/* The member record handed to callbacks: the instruction's, or a
 * substitute whose flags say required, or optional when the enclosing
 * sequence is (its type is the instruction's member type, so that a
 * binding can reach its element type). */
inline const ORXCdrTypeCodeMember *callbackMember(const ORXXCdrInstruction *in,
                                                  const ORXXCdrSampleInterpreterState *state,
                                                  ORXCdrTypeCodeMember *substitute) noexcept
{
    if (in->member != NULL) return in->member;
    memset(substitute, 0, sizeof(*substitute));
    substitute->bits = -1;
    substitute->flags = state->sequenceAccessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL ? 0 : ORX_CDR_MEMBER_FLAG_REQUIRED;
    substitute->type = const_cast<ORXCdrTypeCode *>(in->memberType);
    return substitute;
}

/* "%s:%s <verb> error" with the TypeCode's and the member's names. */
inline void reportMember(uint32_t messageId, const ORXCdrTypeCode *tc, const ORXXCdrInstruction *in, const char *method,
                         int32_t line) noexcept
{
    ORXXCdrLogParam p[2] = {};
    p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_STRING;
    p[0].stringValue = tc != NULL && tc->name != NULL ? tc->name : "NULL";
    p[1].stringValue = zeph::xcdr::detail::memberNameOf(tc, in);
    ORXXCdrLog_logWithParams(__FILE__, method, line, ORX_XCDR_LOG_LEVEL_ERROR, messageId, 2, p);
}

/* The instructions [*first, *end) of a program that run over a sample: a
 * union's selected member (by *discriminatorValue, or the sample's
 * discriminator when null), or under the plain binding every member when
 * allMembersOfPlainUnion is set. False when the discriminator cannot be
 * read. */
bool sampleInstructionRange(const ORXXCdrProgram *program, const void *sample, const int32_t *discriminatorValue,
                            bool allMembersOfPlainUnion, ORXXCdrSampleInterpreterState *state, uint32_t *first,
                            uint32_t *end) noexcept;

/* Finalisation of one sample or element (shared by finalize and copy). */
bool finalizeElement(char *sample, const ORXCdrTypeCode *tc, const ORXXCdrProgram *program,
                     const int32_t *discriminatorValue, bool optionalMembersOnly,
                     ORXXCdrSampleInterpreterState *state) noexcept;

/* Installs the interpreter's operations for flat-data samples (creation of
 * final samples through the initialize-sample program, of mutable ones
 * through the maximum size), unless a table is installed already. */
void installFlatDataOperations() noexcept;

} // namespace zeph::xcdr::detail

#endif /* xcdr_interpreter_SampleProgram_impl_h */
