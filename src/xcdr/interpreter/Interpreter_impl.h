/* What the interpreter's own files share: instruction classification and
 * the lookups in an instruction index. */
#ifndef xcdr_interpreter_Interpreter_impl_h
#define xcdr_interpreter_Interpreter_impl_h

#include "xcdr/interpreter/Interpreter.h"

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

}  // namespace orx_xcdr_detail

#endif /* xcdr_interpreter_Interpreter_impl_h */
