/* What the interpreter's own files share: instruction classification and
 * the lookups in an instruction index. */
#ifndef xcdr_interpreter_Interpreter_impl_h
#define xcdr_interpreter_Interpreter_impl_h

#include <string.h>

#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeCode/SampleAccessInfo.h"

namespace orx_xcdr_detail {

/* Header instructions (DHEADER, member header, sentinel, collection
 * DHEADER) carry no member. */
inline bool isHeaderOpcode(uint8_t opcode) noexcept
{
    const uint32_t kind = opcode & ORX_XCDR_OP_KIND_MASK;
    return kind == ORX_XCDR_OP_KIND_DHEADER || kind == ORX_XCDR_OP_KIND_MEMBER_HEADER ||
           kind == ORX_XCDR_OP_KIND_SENTINEL || kind == ORX_XCDR_OP_KIND_COLLECTION_DHEADER;
}

/* Instruction of a member id, or ORX_XCDR_INSTRUCTION_INDEX_NONE. Among
 * equal ids the entry of the earliest instruction answers. entry (when
 * given) receives the entry found, or null. */
uint32_t instructionIndexFindMemberId(const ORXXCdrInstructionIndex *index, uint32_t memberId,
                                      const ORXXCdrInstructionIndexEntry **entry) noexcept;

/* Instruction of a union label; a label that is not found selects the
 * index's defaultIndex (ORX_XCDR_INSTRUCTION_INDEX_NONE when the union has
 * no default member). */
uint32_t instructionIndexFindLabel(const ORXXCdrInstructionIndex *index, int32_t label) noexcept;

/* The first program of a list (from the first added) with that TypeCode
 * and kind, and keyOnly when it is 0 or 1 (-1: either; a skip list then
 * answers with the full-sample program when there is one). */
ORXXCdrProgram *findProgramInList(ORXXCdrDependentProgramList *list, const ORXCdrTypeCode *typeCode,
                                  ORXXCdrProgramKind kind, int keyOnly) noexcept;

/* ---- Stream and sample helpers shared by the executors ------------------ */

/* Bytes of the window before the cursor. */
inline uint32_t offsetOf(const ORXCdrStream *s) noexcept
{
    return (uint32_t)(uintptr_t)(s->cursor - s->bufferStart);
}

inline bool fits(const ORXCdrStream *s, uint64_t n) noexcept
{
    return n <= s->length && offsetOf(s) <= s->length - (uint32_t)n;
}

/* Aligns (from the alignment origin) and checks that n more bytes fit, as
 * one test: on failure nothing moved. */
inline bool alignReserve(ORXCdrStream *s, uint32_t alignment, uint64_t n) noexcept
{
    uint32_t padding = 0;
    if (alignment > 1) {
        const uint32_t from = (uint32_t)(uintptr_t)(s->cursor - s->alignmentOrigin);
        padding = (0u - from) & (alignment - 1u);
    }
    if (!fits(s, (uint64_t)padding + n)) return false;
    if (padding != 0) {
        if (s->zeroOnAlign) memset(s->cursor, 0, padding);
        s->cursor += padding;
    }
    return true;
}

inline const char *memberNameOf(const ORXCdrTypeCode *tc, const ORXXCdrInstruction *in) noexcept
{
    if (in != NULL && in->member != NULL && in->member->name != NULL) return in->member->name;
    const ORXCdrTCKind k = tc != NULL ? ORXXCdrTypeCode_kindOf(tc) : 0;
    if (k == ORX_CDR_TK_ALIAS) return "alias";
    if (k == ORX_CDR_TK_UNION) return "disc";
    return "unknown";
}

inline uint32_t memberOffset(const ORXXCdrProgram *p, const ORXXCdrInstruction *in,
                             const void *sample) noexcept
{
    return p->alignmentSensitive ? in->memberOffsets[(uintptr_t)sample & 3u] : in->memberOffsets[0];
}

/* An external slot through the program's resolver (or read as a pointer). */
inline const char *resolveSlot(const ORXXCdrProgram *p, const char *slot,
                               const ORXXCdrInstruction *in) noexcept
{
    if (p->memberPointerResolver != NULL) {
        return (const char *)p->memberPointerResolver((void *)slot, in->memberType, in->member);
    }
    const char *ptr;
    memcpy(&ptr, slot, sizeof(ptr));
    return ptr;
}

inline bool enumeratorIsValid(const ORXCdrTypeCode *enumType, int32_t value) noexcept
{
    for (uint32_t i = 0; i < enumType->memberCount && enumType->members != NULL; ++i) {
        if (enumType->members[i].ordinal == value) return true;
    }
    return false;
}

/* Size of one element of a complex type in memory. */
inline uint32_t typeSizeOf(const ORXCdrTypeCode *t) noexcept
{
    return t != NULL && t->sampleAccessInfo != NULL ? t->sampleAccessInfo->typeSizes[0] : 0u;
}

}  // namespace orx_xcdr_detail

#endif /* xcdr_interpreter_Interpreter_impl_h */
