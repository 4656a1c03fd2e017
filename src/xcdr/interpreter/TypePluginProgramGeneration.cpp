/* Program generation: one TypeCode, one program kind, one set of generation
 * properties -> one ORXXCdrProgram.
 *
 * A program lists in wire order the header instructions (DHEADER, member
 * headers, collection DHEADERs, the XCDR1 sentinel) and one instruction per
 * member, with runs of primitive members merged into one instruction where
 * the memory and wire layouts agree. A type that is not a struct, union or
 * value type is generated as a struct of one member (the "wrapped" member).
 *
 * Nested complex members get the program of their own type, generated into
 * the same dependent-program list. A program is registered in the list
 * before its instructions exist, so a recursive type finds its own program
 * there and generation ends.
 *
 * Every count that the generator multiplies (array dimensions, byte counts
 * of runs) is computed in 64 bits and refused when it passes 0x7fffffff.
 */
#include <stdlib.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/infrastructure/SkipList.h"
#include "xcdr/interpreter/FusedProgram_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/MemberHeader.h"

using namespace zeph::xcdr::detail;

namespace {

// Largest count or byte size that a program may hold, 2147483647, which still fits a signed 32-bit
// integer. It also stands in for the maximum character count of an unbounded string.
const uint32_t MAX_COUNT = 0x7fffffffu;

// A null type has kind NULL here, so callers can test the kind of a content type or a member type
// without a null check first.
ORXCdrTCKind kindOf(const ORXCdrTypeCode *tc) noexcept
{
    return tc != nullptr ? ORXXCdrTypeCode_kindOf(tc) : ORX_CDR_TK_NULL;
}

bool isStructLike(ORXCdrTCKind k) noexcept { return k == ORX_CDR_TK_STRUCT || k == ORX_CDR_TK_VALUE; }

bool isAggregate(ORXCdrTCKind k) noexcept
{
    return k == ORX_CDR_TK_STRUCT || k == ORX_CDR_TK_VALUE || k == ORX_CDR_TK_UNION;
}

bool isStringTypeKind(ORXCdrTCKind k) noexcept { return k == ORX_CDR_TK_STRING || k == ORX_CDR_TK_WSTRING; }

/* Primitive kinds that a program handles as primitive values; enumerations
 * count when asked. */
bool isPrimitiveLike(const ORXCdrTypeCode *tc, bool enumAsPrimitive) noexcept
{
    const ORXCdrTCKind k = kindOf(tc);
    return ORXXCdrTCKind_isPrimitive(k) || (enumAsPrimitive && k == ORX_CDR_TK_ENUM);
}

// Optional is the absence of both the key and the required flag, not a flag of its own. Members
// with labels are excluded, and a null member (discriminator, base or wrapped slot) is not
// optional. resolveSlotType also asks for a struct or value type before it uses the answer.
bool isOptional(const ORXCdrTypeCodeMember *m) noexcept
{
    return m != nullptr && (m->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) == 0 &&
           m->labelCount == 0;
}

bool isKey(const ORXCdrTypeCodeMember *m) noexcept { return m != nullptr && (m->flags & ORX_CDR_MEMBER_FLAG_KEY) != 0; }

// Falls back to the type itself when the resolver returns null, so a non-null argument gives a
// non-null result. A null argument can still give null, and callers that go on to use the result
// test for that.
const ORXCdrTypeCode *resolved(const ORXCdrTypeCode *tc) noexcept
{
    const ORXCdrTypeCode *r = ORXXCdrTypeCode_resolveAlias(tc);
    return r != nullptr ? r : tc;
}

/* The type's sample access info has getSequenceBuffer and it applies to a
 * member of this access kind. */
bool viaCallbacks(const ORXCdrTypeCode *tc, uint8_t accessKind) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = tc != nullptr ? tc->sampleAccessInfo : nullptr;
    // An array type for which this holds is not folded into its elements by appendSlotInstruction
    // and gets no collection DHEADER from emitSlotHeaders. A change here therefore alters the
    // shape of the program, not just how the member is reached.
    return sai != nullptr && sai->getSequenceBuffer != nullptr &&
           (!sai->callbacksForPointersOnly || accessKind != ORX_XCDR_ACCESS_KIND_INLINE);
}

bool hasSetSequenceElement(const ORXCdrTypeCode *tc) noexcept
{
    return tc != nullptr && tc->sampleAccessInfo != nullptr && tc->sampleAccessInfo->setSequenceElement != nullptr;
}

/* Element count of one array level, in 64 bits (0 for a malformed one). */
uint64_t arrayLevelCount(const ORXCdrTypeCode *tc) noexcept
{
    // With one dimension the count is in length and the dimensions array is not read. A level with
    // dimensionCount 0 counts as a single element.
    if (tc->dimensionCount <= 1) {
        return tc->dimensionCount == 1 ? tc->length : 1u;
    }
    if (tc->dimensions == nullptr) {
        return 0;
    }
    uint64_t n = 1;
    // The loop stops once the product passes the limit, and the oversized value is returned for
    // the caller to refuse. Dimensions 3 and 4 give 12; 65536 and 65536 give 4294967296, which is
    // refused. A zero dimension gives 0, which is refused as well.
    for (uint32_t i = 0; i < tc->dimensionCount && n <= MAX_COUNT; ++i) {
        n *= tc->dimensions[i];
    }
    return n;
}

// An opcode is a kind and an action joined with a bitwise or; this takes the action back out.
uint8_t opcodeAction(uint8_t opcode) noexcept { return (uint8_t)(opcode & ORX_XCDR_OP_ACTION_MASK); }

/* ---- Failure reports ----------------------------------------------------- */

const char *typeName(const ORXCdrTypeCode *tc) noexcept
{
    return tc != nullptr && tc->name != nullptr ? tc->name : "NULL";
}

void report2s(uint32_t messageId, const char *a, const char *b, const char *method, int32_t line) noexcept
{
    ORXXCdrLogParam p[2] = {};
    p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_STRING;
    p[0].stringValue = a;
    p[1].stringValue = b;
    ORXXCdrLog_logWithParams(__FILE__, method, line, ORX_XCDR_LOG_LEVEL_ERROR, messageId, 2, p);
}

/* ---- The generation under way ------------------------------------------------ */

/* What the last member instruction looked like, to merge the next into it. */
struct RunSummary {
    uint8_t opcode;
    uint8_t accessKind;
    bool callbacks;
    // Bytes of the whole run for primitives, but the number of pointer slots for strings. tryMerge
    // multiplies the string count by 8 to get the expected offset of the next slot.
    uint32_t byteCount;
    uint32_t charMaxCount;
    uint32_t primitiveAlignment; /* 0: none */
    uint8_t primitiveSize;
    bool enumCheck;
    bool afterCollectionHeader;
    // Set for every access kind other than inline, so a member held through a pointer counts here
    // too.
    bool optional;
    // Memory offset where the run starts. It stays put while members are merged in; byteCount is
    // what grows.
    uint32_t offset;
    // False after a member header or a left-out member. While it is true, the instruction before
    // the newest one is the run described here, which tryMerge relies on when it picks the
    // instruction to extend.
    bool valid;
};

/* One slot: the discriminator, the base, a member or the wrapped member. */
struct Slot {
    const ORXCdrTypeCodeMember *member; /* null: disc, base or wrapped */
    const ORXCdrTypeCode *type;
    // For a union this is the declaration index plus one, because entry 0 belongs to the
    // discriminator. The wrapped member uses entry 0.
    uint32_t infoIndex;   /* index into the member access infos */
    uint32_t memberIndex; /* declaration index (members only) */
    bool isDisc;
    bool isBase;
    bool wrapped;
    uint64_t wrappedCount; /* element count of a wrapped array */
};

struct Generation {
    ORXXCdrProgram *program;
    const ORXCdrTypeCode *tc; /* the type itself */
    // An enumeration is the exception among wrapped types: it keeps its own kind here. That makes
    // isPrimitiveSlotType treat its one member as a primitive, where it would otherwise be a
    // complex member that asks for a program of the same enumeration again.
    ORXCdrTCKind tKind;       /* kind of T (the wrapped struct for others) */
    bool wrapped;             /* T is a wrapped one-member struct */
    ORXXCdrProgramKind kind;
    const ORXXCdrProgramGenProperty *props;
    bool needsSwap;
    bool collectionHeaders;
    bool enumArrays;
    bool memberHeaders;
    bool keyed;
    // Number of instructions allocated. The array is sized once and does not grow during
    // generation, so pointers to earlier instructions stay usable while later ones are appended.
    uint32_t capacity;
    RunSummary summary;
};

/* ---- Entry-point helpers ---------------------------------------------------- */

/* Deletes a program that failed: a top-level one with its whole list. */
void discard(ORXXCdrProgram *program) noexcept
{
    if (program != nullptr && program->ownsDependentPrograms) {
        ORXXCdrInterpreter_deleteProgram(program);
    }
    /* A nested program stays in the top-level list and goes with it. */
}

ORXXCdrInstruction *appendInstruction(Generation &g) noexcept
{
    ORXXCdrProgram *p = g.program;
    if (p->instructionCount >= g.capacity) {
        return nullptr;
    }
    ORXXCdrInstruction *in = &p->instructions[p->instructionCount++];
    // The slot can still hold an instruction that tryMerge dropped by lowering the count, so it is
    // cleared here on each use and not just at allocation. Code that fills an instruction counts
    // on unset fields being zero.
    memset(in, 0, sizeof(*in));
    return in;
}

bool isPrimitiveSlotType(const Generation &g, const Slot &s, const ORXCdrTypeCode *t) noexcept
{
    // With enumsAsPrimitives off, an enumeration member is complex and gets a nested program, and
    // inside that program the enumeration is the primitive. A discriminator is taken as a
    // primitive whatever the property says.
    const bool enumPrim = g.tKind == ORX_CDR_TK_ENUM || g.props->enumsAsPrimitives || s.isDisc;
    return isPrimitiveLike(t, enumPrim);
}

/* Member header instruction; the run summary restarts after it. */
bool emitMemberHeader(Generation &g, const ORXCdrTypeCodeMember *member, const ORXCdrTypeCode *memberType) noexcept
{
    ORXXCdrInstruction *in = appendInstruction(g);
    if (in == nullptr || !ORXXCdrInterpreter_generateMemberHeaderInstruction(g.program, in, member, memberType)) {
        return false;
    }
    in->member = member;
    // The header's bytes sit between the previous member and the next one. With valid now false,
    // the next member cannot merge backwards and has to align for itself.
    memset(&g.summary, 0, sizeof(g.summary));
    g.summary.opcode = in->opcode;
    return true;
}

/* The generation failure report for a failing step, then false. */
bool fail(Generation &g, const ORXXCdrInstruction *in, uint32_t messageId, int32_t line) noexcept
{
    // The report names the outer type and the program kind, whichever step failed. A failure in a
    // nested program is reported once for the nested type and again by each program that contains
    // it.
    ORXXCdrInterpreter_reportGenerationFailure(g.tc, in, g.kind, messageId,
                                               "ORXXCdrInterpreter_generateTypePluginProgram", line);
    return false;
}

/* Offsets and skipOnDeserialize of a slot from T's member access info. */
void setOffsets(const Generation &g, const Slot &s, ORXXCdrInstruction *in) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = g.tc->sampleAccessInfo;
    if (s.isBase) {
        if (!g.program->alignmentSensitive) {
            return;
        }
        /* The deepest base that has members. */
        const ORXCdrTypeCode *b = g.tc->contentType;
        const ORXCdrTypeCode *found = nullptr;
        uint32_t guard = 0;
        // Walks from the direct base towards the root and keeps the last base that declares
        // members. If C derives from B, B from A, and both A and B have members, A is found and
        // the offsets of its first member are used. The guard ends the walk after 1023 steps if
        // the chain loops.
        while (b != nullptr && kindOf(b) == ORX_CDR_TK_VALUE && ++guard < 1024) {
            if (b->memberCount > 0) found = b;
            b = b->contentType;
        }
        if (found != nullptr && found->sampleAccessInfo != nullptr &&
            found->sampleAccessInfo->memberAccessInfos != nullptr) {
            memcpy(in->memberOffsets, found->sampleAccessInfo->memberAccessInfos[0].offsets, sizeof(in->memberOffsets));
        }
        return;
    }
    if (sai == nullptr || sai->memberAccessInfos == nullptr) {
        return;
    }
    const ORXXCdrMemberAccessInfo *info = &sai->memberAccessInfos[s.infoIndex];
    memcpy(in->memberOffsets, info->offsets, sizeof(in->memberOffsets));
    in->skipOnDeserialize = info->skipOnDeserialize;
}

/* SER/DESER/SKIP action for a member instruction; false for a kind with no
 * stream action. */
bool memberAction(const Generation &g, const Slot &s, const ORXXCdrInstruction *in, uint8_t *action) noexcept
{
    switch (g.kind) {
    case ORX_XCDR_PROGRAM_KIND_SERIALIZE: *action = ORX_XCDR_OP_ACTION_SER; return true;
    case ORX_XCDR_PROGRAM_KIND_DESERIALIZE:
        *action = in->skipOnDeserialize ? ORX_XCDR_OP_ACTION_SKIP : ORX_XCDR_OP_ACTION_DESER;
        return true;
    case ORX_XCDR_PROGRAM_KIND_SKIP:
    case ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE:
    case ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE:
    case ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE: *action = ORX_XCDR_OP_ACTION_SKIP; return true;
    case ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY: {
        // A key member is read and the others are skipped, as long as the type has keys. In a type
        // without keys every member is read, since the whole sample then makes up the key. A
        // discriminator or wrapped member has no member description and counts as key.
        bool key;
        if (s.isBase) {
            key = ORXXCdrTypeCode_isKeyed(g.tc->contentType) != 0;
        } else {
            key = s.member == nullptr || isKey(s.member);
        }
        *action = (g.keyed && !key) ? ORX_XCDR_OP_ACTION_SKIP : ORX_XCDR_OP_ACTION_DESER;
        return true;
    }
    default: return false;
    }
}

/* Merges the instruction just built into the previous one when the run
 * summary allows; true when merged (the new instruction is then dropped). */
bool tryMerge(Generation &g, const Slot &s, ORXXCdrInstruction *in, bool afterCollectionHeader, bool callbacks,
              uint32_t offset) noexcept
{
    // A merge has to leave both the memory image and the wire image unchanged, and each test below
    // rules out a case where one of them would change. The order of the tests does not affect the
    // result, as none of them has a side effect.
    const RunSummary &r = g.summary;
    const uint32_t opKind = in->opcode & ORX_XCDR_OP_KIND_MASK;
    const bool primitive = opKind == ORX_XCDR_OP_KIND_PRIMITIVE;
    const bool string = opKind == ORX_XCDR_OP_KIND_STRING || opKind == ORX_XCDR_OP_KIND_WSTRING;
    if (!(primitive || string || (opKind & ORX_XCDR_OP_KIND_SEQ) != 0)) return false;
    // A collection DHEADER between two members breaks the run, whichever of the two it belongs to.
    // A key-only program leaves members out, so it does not merge at all.
    if (afterCollectionHeader || r.afterCollectionHeader || !r.valid || g.program->keyOnly) return false;
    // At most one branch of a union is present in a sample, so neighbouring branches are not
    // neighbours on the wire. The member at index 0 has no earlier member of the same type to
    // join.
    if (g.tKind == ORX_CDR_TK_UNION || s.memberIndex == 0 || s.isBase || s.isDisc) return false;
    // Equal opcodes mean the same kind and the same action, so a member that is skipped does not
    // join one that is read.
    if (in->opcode != r.opcode) return false;
    // Each member of a mutable type has a header of its own, so two members are not adjacent on
    // the wire.
    if (g.program->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE) return false;
    // Data of an appendable type can end after any member when the writer knew an older or shorter
    // form of it. The reading kinds therefore keep one instruction per member, so that they can
    // stop in between.
    if (g.program->extensibility == ORX_CDR_EXTENSIBILITY_APPENDABLE &&
        (g.kind == ORX_XCDR_PROGRAM_KIND_DESERIALIZE || g.kind == ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY))
        return false;
    if (in->accessKind != ORX_XCDR_ACCESS_KIND_INLINE || r.accessKind != ORX_XCDR_ACCESS_KIND_INLINE) return false;
    if (callbacks || r.callbacks) return false;
    if (primitive) {
        // Without access info setOffsets has filled in nothing, and the offsets say nothing about
        // the memory layout.
        if (g.tc->sampleAccessInfo == nullptr) return false;
        if (!g.program->xcdr2 && in->u.primitive.primitiveKind == ORX_CDR_TK_WCHAR) return false;
        // The member must start at the byte where the run ends. Two 4-byte integers at offsets 0
        // and 4 join into a run of 8 bytes, and an octet at offset 8 can follow them. A 4-byte
        // integer at offset 12 then cannot join, because the run ends at 9.
        if ((uint64_t)offset != (uint64_t)r.offset + r.byteCount) return false;
        // Swapping, enumeration checks and range checks work value by value, so such members are
        // kept apart. A member that must align could need padding before it on the wire, which a
        // single block copy would not produce.
        if (g.needsSwap || in->u.primitive.enumType != nullptr || r.enumCheck || in->u.primitive.rangeCheck ||
            in->u.primitive.mustAlign || in->u.primitive.primitiveSize != r.primitiveSize)
            return false;
    } else if (string) {
        // One instruction has one maximum length, so strings with different bounds stay apart. Two
        // strings of equal bound at offsets 16 and 24 merge: the run starts at 16 and has one
        // slot, which gives 16 + 8 = 24.
        if (in->u.string.charMaxCount != r.charMaxCount) return false;
        /* Strings are not contiguous in the wire image: merging only counts
         * consecutive pointer slots. */
        if ((uint64_t)offset != (uint64_t)r.offset + 8u * r.byteCount) return false;
    } else {
        /* Sequences are never merged: each has a length of its own. */
        return false;
    }
    // The new instruction is already the last one in the program, so the run to extend is the one
    // before it.
    ORXXCdrInstruction *prev = &g.program->instructions[g.program->instructionCount - 2];
    const uint64_t count = (uint64_t)prev->elementCount + in->elementCount;
    if (count > MAX_COUNT) {
        return false;
    }
    prev->elementCount = (uint32_t)count;
    // With a primitive size of 1 the element count is itself a number of bytes, so the two fields
    // have to stay equal.
    if (primitive && prev->u.primitive.primitiveSize == 1) {
        prev->u.primitive.byteCount = (uint32_t)count;
    }
    // The summary takes the new length so that the offset test and the alignment test for the next
    // member see the whole run. Its start offset and alignment remain those of the first member.
    if (primitive) {
        g.summary.byteCount = prev->u.primitive.primitiveSize == 1
                                  ? (uint32_t)count
                                  : (uint32_t)(count * prev->u.primitive.primitiveSize);
    } else {
        g.summary.byteCount = (uint32_t)count;
    }
    // Takes back the instruction that was just built. The caller's pointer to it refers to a free
    // slot from here on, so nothing may be written through it after a merge.
    g.program->instructionCount--;
    return true;
}

/* Nested program of a complex member. */
bool generateNested(Generation &g, const Slot &s, ORXXCdrInstruction *in, const ORXCdrTypeCode *nestedType) noexcept
{
    ORXXCdrProgramGenProperty copy = *g.props;
    // Under XCDR1, a nested type without keys that is itself part of the key contributes all its
    // members. Key-only is dropped for it here, in a copy, so that the caller's properties stay as
    // they are for the members that follow.
    if (!g.program->xcdr2 && g.program->keyOnly && isAggregate(g.tKind) && !ORXXCdrTypeCode_isKeyed(nestedType)) {
        copy.keyOnly = 0;
    }
    (void)s;
    ORXXCdrProgramKind nestedKind = g.kind;
    // When the member itself is being skipped, its nested program needs just to move the cursor
    // past it. The opcode must therefore be set in the instruction before this function is called.
    if ((g.kind == ORX_XCDR_PROGRAM_KIND_DESERIALIZE || g.kind == ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY) &&
        opcodeAction(in->opcode) == ORX_XCDR_OP_ACTION_SKIP) {
        nestedKind = ORX_XCDR_PROGRAM_KIND_SKIP;
    }
    // For a recursive type the result can be a program that is still being generated and has no
    // complete instructions yet. Store its address and leave its contents alone here.
    ORXXCdrProgram *nested =
        ORXXCdrInterpreter_generateTypePluginProgram(nestedType, g.program->dependentPrograms, nestedKind, &copy);
    if (nested == nullptr) {
        report2s(ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, ORXXCdrProgramKind_toString(g.kind), typeName(g.tc),
                 "ORXXCdrInterpreter_generateTypePluginProgram", __LINE__);
        return false;
    }
    in->u.complex.program = nested;
    return true;
}

/* Kind and sizes of a flattened member (a plain-layout struct taken as
 * bytes). */
ORXCdrTCKind flattenedKind(int32_t alignment) noexcept
{
    switch (alignment) {
    case 1: return ORX_CDR_TK_OCTET;
    case 2: return ORX_CDR_TK_SHORT;
    case 4: return ORX_CDR_TK_LONG;
    case 8: return ORX_CDR_TK_LONGLONG;
    default: return ORX_CDR_TK_LONGDOUBLE;
    }
}

/* What the steps of one slot's generation share. */
struct SlotState {
    const ORXCdrTypeCodeMember *m;
    uint8_t accessKind;
    bool optional;
    // Changes as the steps go on: resolveSlotType sets it, and appendSlotInstruction moves it down
    // to the array element. A step that needs the type as declared must read the slot's type
    // instead.
    const ORXCdrTypeCode *mt; /* the member type, then its innermost element */
    ORXCdrTCKind mk;          /* kind of the member type before array folding */
    bool collectionHeader;
    ORXXCdrInstruction *in;
    bool callbacks;
    bool isSeq;
    // For a sequence this is the element type, otherwise it is the same as the member type after
    // array folding.
    const ORXCdrTypeCode *valueType; /* what the opcode classifies */
    // Held here until fillPrimitiveSlot, because the instruction's kind is not known when the
    // check is decided, and strings and complex members must not carry it.
    uint8_t rangeCheck;
    uint8_t action;
    bool swap;
    bool flattened;
    // Bytes of the whole array for a member that is not a sequence, but of one element for a
    // sequence.
    uint64_t flatSize;
    int32_t flatAlignment;
    uint32_t opKind;
    ORXCdrTCKind primitiveKind;
};

/* Whether the slot generates nothing: a member left out by its setting, or
 * a non-key member (or unkeyed base) of a key-only program. */
bool slotIsLeftOut(Generation &g, const Slot &s) noexcept
{
    const ORXCdrTypeCodeMember *m = s.member;
    if (m != nullptr && m->annotations.memberSetting == 0) {
        // The left-out member breaks the run, so the next one starts a run of its own and aligns
        // for itself.
        g.summary.valid = false;
        g.summary.opcode = 0;
        return true;
    }
    // In a keyed type the key members and a keyed base are kept. If the type has no keys nothing
    // is left out, because every member then belongs to the key. Union members also stay, as the
    // discriminator decides which of them is present.
    if (g.program->keyOnly) {
        if (s.isBase) {
            if (g.keyed && !ORXXCdrTypeCode_isKeyed(g.tc->contentType)) return true;
        } else if (g.keyed && m != nullptr && !isKey(m) && g.tKind != ORX_CDR_TK_UNION) {
            g.summary.valid = false;
            return true;
        }
    }
    return false;
}

/* Access kind and member type, through aliases when asked (an alias of an
 * array held through a pointer or delimited is kept). */
bool resolveSlotType(Generation &g, const Slot &s, SlotState &st) noexcept
{
    st.optional = isStructLike(g.tKind) && isOptional(st.m);
    /* Held through a pointer: a member so flagged, or the aliased record of
     * a pointer alias (a sequence of such aliases holds pointers). */
    const bool external =
        (st.m != nullptr && st.m->isPointer) || (s.wrapped && kindOf(g.tc) == ORX_CDR_TK_ALIAS && g.tc->isPointer != 0);
    // The pointer wins over optional: a member that is both is marked external, while st.optional
    // still makes emitSlotHeaders give it a member header.
    st.accessKind = external      ? ORX_XCDR_ACCESS_KIND_EXTERNAL
                    : st.optional ? ORX_XCDR_ACCESS_KIND_OPTIONAL
                                  : ORX_XCDR_ACCESS_KIND_INLINE;
    st.mt = s.type;
    if (g.props->resolveAliases || s.isDisc) {
        const ORXCdrTypeCode *r = resolved(st.mt);
        // The alias that is kept here is later classed as complex and gets a nested program. That
        // program sees the array as its wrapped member and emits the collection DHEADER itself, so
        // none is emitted for the alias in this program.
        if (!(kindOf(st.mt) == ORX_CDR_TK_ALIAS && kindOf(r) == ORX_CDR_TK_ARRAY &&
              (st.optional || external || g.collectionHeaders))) {
            st.mt = r;
        }
    }
    if (st.mt == nullptr) {
        return fail(g, nullptr, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
    }
    return true;
}

/* The member header (EMHEADER or parameter header) and the collection
 * DHEADER before arrays and sequences of non-primitive elements. */
bool emitSlotHeaders(Generation &g, const Slot &s, SlotState &st) noexcept
{
    ORXXCdrProgram *program = g.program;
    // In a final or appendable type an optional member needs a header to show whether it is there.
    // Mutable types are handled by the next test, so a member does not get two headers.
    if (!s.isBase && !s.isDisc && st.optional && program->extensibility != ORX_CDR_EXTENSIBILITY_MUTABLE &&
        !g.memberHeaders) {
        if (!emitMemberHeader(g, st.m, st.mt)) {
            return fail(g, nullptr, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
        }
    }
    // The base slot gets no header: its members carry their own, emitted by the nested program of
    // the base type. The discriminator does get one, with a null member.
    if (g.memberHeaders && !s.isBase) {
        if (!emitMemberHeader(g, st.m, st.mt)) {
            return fail(g, nullptr, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
        }
    }
    // Taken before folding, as st.mt will point to the element type afterwards.
    st.mk = kindOf(st.mt);
    if (!g.collectionHeaders) {
        return true;
    }
    const ORXCdrTypeCode *element = nullptr;
    // For a wrapped array the slot type is already the content type, so the member type is the
    // element. For a wrapped sequence the slot type is the sequence itself, and the element lies
    // one level below.
    if (g.wrapped && kindOf(g.tc) == ORX_CDR_TK_ARRAY) {
        element = st.mt;
    } else if (g.wrapped && kindOf(g.tc) == ORX_CDR_TK_SEQUENCE) {
        element = st.mt->contentType;
    } else if ((st.mk == ORX_CDR_TK_ARRAY && !viaCallbacks(st.mt, st.accessKind)) || st.mk == ORX_CDR_TK_SEQUENCE) {
        element = st.mt->contentType;
    }
    // A sequence of strings or an array of structs gets the DHEADER; a sequence of 4-byte integers
    // does not. Whether an enumeration element counts as primitive depends on the compliance mask,
    // through enumArrays.
    if (element != nullptr && !isPrimitiveLike(resolved(element), g.enumArrays)) {
        ORXXCdrInstruction *h = appendInstruction(g);
        if (h == nullptr || !ORXXCdrInterpreter_generateDHeaderInstruction(h, g.kind, 1)) {
            return fail(g, nullptr, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
        }
        st.collectionHeader = true;
    }
    return true;
}

/* The member instruction with its offsets; arrays folded so that its
 * memberType is the innermost element and elementCount the product of the
 * folded dimensions; the element type of a sequence and the range check. */
bool appendSlotInstruction(Generation &g, const Slot &s, SlotState &st) noexcept
{
    ORXXCdrInstruction *in = appendInstruction(g);
    if (in == nullptr) return fail(g, nullptr, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
    st.in = in;
    in->accessKind = st.accessKind;
    setOffsets(g, s, in);
    in->member = st.m;

    // A wrapped array has lost its own level, since its slot type is the element type, so its
    // count is brought in here. For other slots the product starts at 1. A count of 0 marks a
    // malformed array and is refused.
    uint64_t count = s.wrapped && kindOf(g.tc) == ORX_CDR_TK_ARRAY ? s.wrappedCount : 1u;
    if (count == 0 || count > MAX_COUNT) {
        return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_FAILURE_ss, __LINE__);
    }
    if (st.mk == ORX_CDR_TK_ARRAY && !viaCallbacks(st.mt, st.accessKind)) {
        uint32_t guard = 0;
        // A member that is an array of 3 arrays of 4 integers folds to an elementCount of 12 with
        // the integer as memberType. With collection headers just one level is folded per pass
        // through here: an inner array can need a DHEADER of its own, which its nested program
        // provides.
        do {
            count *= arrayLevelCount(st.mt);
            if (count == 0 || count > MAX_COUNT) {
                return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_FAILURE_ss, __LINE__);
            }
            st.mt = st.mt->contentType;
            if (g.props->resolveAliases) st.mt = resolved(st.mt);
            if (st.mt == nullptr) return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
        } while (!g.collectionHeaders && kindOf(st.mt) == ORX_CDR_TK_ARRAY && ++guard < 1024);
    }
    in->elementCount = (uint32_t)count;
    in->memberType = st.mt;
    st.callbacks = viaCallbacks(st.mt, st.accessKind);
    // Tested again on the element type, because folding can have moved st.mt to a type with access
    // info different from the array's.
    in->viaSequenceCallbacks = st.callbacks ? 1 : 0;

    st.isSeq = kindOf(st.mt) == ORX_CDR_TK_SEQUENCE;
    st.valueType = st.mt;
    if (st.isSeq) {
        const ORXCdrTypeCode *e = st.mt->contentType;
        if (g.props->resolveAliases || hasSetSequenceElement(st.mt)) {
            const ORXCdrTypeCode *r = resolved(e);
            // An element that is an alias of an array stays an alias, so it becomes a complex
            // element with a nested program. Other aliases are replaced by what they name, so that
            // a primitive or string behind them is recognized.
            if (!(kindOf(e) == ORX_CDR_TK_ALIAS && kindOf(r) == ORX_CDR_TK_ARRAY)) e = r;
        }
        if (e == nullptr) return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
        in->elementType = e;
        st.valueType = e;
    }
    // Kept to the kinds that handle values, and to members that are a primitive or enumeration
    // after folding. For a sequence member the type tested is the sequence, so its elements get no
    // range check here.
    if (st.m != nullptr &&
        (g.kind == ORX_XCDR_PROGRAM_KIND_SERIALIZE || g.kind == ORX_XCDR_PROGRAM_KIND_DESERIALIZE ||
         g.kind == ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY) &&
        isPrimitiveLike(resolved(st.mt), true)) {
        in->u.primitive.rangeCheck =
            ORXXCdrTypeCodeAnnotations_hasNonDefaultRangeEx(&st.m->annotations, nullptr, nullptr) ? 1 : 0;
    }
    st.rangeCheck = in->u.primitive.rangeCheck;
    in->u.primitive.rangeCheck = 0;

    if (!memberAction(g, s, in, &st.action)) {
        report2s(ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "stream program", "",
                 "ORXXCdrInterpreter_generateInstructionOpcode", __LINE__);
        return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
    }
    // Skipped values are not looked at, so their byte order does not matter and they can be passed
    // over as bytes.
    st.swap = g.needsSwap && st.action != ORX_XCDR_OP_ACTION_SKIP;
    return true;
}

/* Flattening: a nested plain-layout value taken as a byte run. */
bool flattenSlot(Generation &g, const Slot &s, SlotState &st) noexcept
{
    ORXXCdrProgram *program = g.program;
    // Flattening replaces a walk over the nested members by one copy, so whatever works on single
    // values rules it out: swapping, range annotations, key selection and access through a
    // pointer. When reading, the type must also be final, because a nested value in extensible
    // data can stop early. Returning true without setting st.flattened is the normal result for a
    // slot that does not qualify, not an error.
    if (!((g.props->flattenInSequences || (!st.isSeq && kindOf(g.tc) != ORX_CDR_TK_SEQUENCE)) &&
          g.props->flattenPlainTypes && !program->keyOnly && !st.swap && !s.isBase &&
          (program->extensibility == ORX_CDR_EXTENSIBILITY_FINAL ||
           (g.kind != ORX_XCDR_PROGRAM_KIND_DESERIALIZE && g.kind != ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY)) &&
          st.accessKind == ORX_XCDR_ACCESS_KIND_INLINE && !ORXXCdrTypeCode_hasRangeAnnotation(g.tc, nullptr) &&
          isStructLike(kindOf(resolved(st.valueType))))) {
        return true;
    }
    uint64_t size = 0;
    int32_t alignment = 0;
    // An array is measured as a whole, with all its elements, while a sequence is measured by one
    // element. That element's size must be a multiple of its alignment: with size 5 and alignment
    // 4, the next element would start at byte 8 and not at 5, so the elements would not form one
    // unbroken run.
    if (!(ORXXCdrTypeCode_hasCFriendlyCdrLayout(st.valueType, &size, &alignment,
                                                st.isSeq ? 1 : (int32_t)st.in->elementCount, program->xcdr2,
                                                g.collectionHeaders ? 1 : 0, g.enumArrays ? 1 : 0) &&
          size > 0 && alignment > 0 &&
          (!st.isSeq || (size % (uint32_t)alignment == 0 && !hasSetSequenceElement(st.mt))))) {
        return true;
    }
    if (size > MAX_COUNT) {
        return fail(g, st.in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
    }
    st.flattened = true;
    st.flatSize = size;
    st.flatAlignment = alignment;
    // The nested program is made to get it registered in the dependent-program list. The member
    // does not use it, so the scratch instruction that receives its address is thrown away. The
    // opcode is set first because generateNested reads the action from it.
    if (g.props->generateFlattenedPrograms & 1u) {
        ORXXCdrInstruction scratch;
        memset(&scratch, 0, sizeof(scratch));
        scratch.opcode = (uint8_t)(ORX_XCDR_OP_KIND_COMPLEX | st.action);
        if (!generateNested(g, s, &scratch, st.valueType)) return false;
    }
    return true;
}

/* The opcode: kind (primitive, string, wide string or complex, as a
 * sequence or not) and action. */
void chooseSlotOpcode(Generation &g, const Slot &s, SlotState &st) noexcept
{
    // Tested first because the value type of a flattened slot is still the struct, which would be
    // classed as complex below.
    if (st.flattened) {
        st.opKind = ORX_XCDR_OP_KIND_PRIMITIVE;
        st.primitiveKind = flattenedKind(st.flatAlignment);
    } else if (isPrimitiveSlotType(g, s, st.valueType)) {
        st.opKind = ORX_XCDR_OP_KIND_PRIMITIVE;
        st.primitiveKind = kindOf(st.valueType);
    } else if (kindOf(st.valueType) == ORX_CDR_TK_STRING) {
        st.opKind = ORX_XCDR_OP_KIND_STRING;
    } else if (kindOf(st.valueType) == ORX_CDR_TK_WSTRING) {
        st.opKind = ORX_XCDR_OP_KIND_WSTRING;
    } else {
        st.opKind = ORX_XCDR_OP_KIND_COMPLEX;
    }
    if (st.isSeq) st.opKind |= ORX_XCDR_OP_KIND_SEQ;
    ORXXCdrInstruction *in = st.in;
    in->opcode = (uint8_t)(st.opKind | st.action);
    // The header instruction placed before the member covers the array as a whole. The sequences
    // inside it come from one instruction that repeats, so their own DHEADER is a flag on that
    // instruction. In an array of 3 sequences of strings the flag is set; with sequences of
    // integers it is not.
    if (st.isSeq && g.collectionHeaders &&
        (kindOf(s.type) == ORX_CDR_TK_ARRAY || kindOf(resolved(s.type)) == ORX_CDR_TK_ARRAY ||
         (g.wrapped && kindOf(g.tc) == ORX_CDR_TK_ARRAY))) {
        /* A sequence element of a delimited array of sequences. */
        if (!isPrimitiveLike(resolved(in->elementType), g.enumArrays)) in->collectionHeader = 1;
    }
}

/* Character size and maximum count of a string or wide string. */
bool fillStringSlot(Generation &g, SlotState &st, bool wide) noexcept
{
    ORXXCdrInstruction *in = st.in;
    const uint32_t charSize = wide ? (g.program->xcdr2 ? 2u : 4u) : 1u;
    const uint32_t bound = st.valueType->length;
    in->u.string.charSize = (uint8_t)charSize;
    in->u.string.charAlignment = charSize;
    // The count includes the terminator: a bound of 10 gives 11 characters. That is 11 bytes for a
    // string, and for a wide string 22 bytes under XCDR2 and 44 under XCDR1. A bound at or above
    // unboundedSize means there is no limit.
    if (bound < g.program->unboundedSize) {
        if (bound >= 0x7ffffffbu || ((uint64_t)bound + 1) * charSize > 0x7ffffffbu) {
            // Filled in even though generation is failing, because the failure report works out
            // the bound it prints as charMaxCount minus 1.
            in->u.string.charMaxCount = bound + 1;
            return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_STRING_FAILURE_ssus, __LINE__);
        }
        in->u.string.charMaxCount = bound + 1;
    } else {
        in->u.string.charMaxCount = MAX_COUNT;
    }
    return true;
}

/* The nested program of a complex member or element. */
bool fillComplexSlot(Generation &g, const Slot &s, SlotState &st) noexcept
{
    ORXXCdrInstruction *in = st.in;
    in->u.complex.baseMember = s.isBase ? 1 : 0;
    const ORXCdrTypeCode *nestedType = st.isSeq ? in->elementType : st.mt;
    const bool plainOnly = g.props->flattenPlainTypes &&
                           (isAggregate(kindOf(nestedType)) || g.kind == ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE ||
                            g.kind == ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE);
    // Read from the type before the step through a pointer alias below, so it is the alias's own
    // plugin info when one is kept.
    in->u.complex.typePluginInfo = plainOnly ? nullptr : nestedType->typePluginInfo;
    /* A member held through a pointer is reached through it here: its
     * program is the pointed record's, not its pointer alias's again. */
    if (!st.isSeq && st.accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL && kindOf(nestedType) == ORX_CDR_TK_ALIAS &&
        nestedType->isPointer != 0 && nestedType->contentType != nullptr) {
        nestedType = nestedType->contentType;
    }
    return generateNested(g, s, in, nestedType);
}

/* Sizes of a primitive run that is not a sequence: one block copy when
 * nothing element-wise is needed, and alignment only when the previous run
 * does not leave the cursor aligned for this one. */
bool fillPrimitiveRun(Generation &g, SlotState &st, uint32_t pk, uint32_t primitiveSize) noexcept
{
    ORXXCdrInstruction *in = st.in;
    const bool inBytes = st.flattened;
    // From here on the elements of a flattened slot are bytes, so the count already is the byte
    // count and is not multiplied again. The size was checked against the limit in flattenSlot.
    if (inBytes) in->elementCount = (uint32_t)st.flatSize;
    const uint64_t bytes = inBytes ? in->elementCount : (uint64_t)in->elementCount * primitiveSize;
    // For example, 0x20000000 elements of 4 bytes make 0x80000000 bytes, one past the limit, and
    // are refused.
    if (bytes > MAX_COUNT) {
        return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_PRIMITIVE_FAILURE_ss, __LINE__);
    }
    in->u.primitive.byteCount = (uint32_t)bytes;
    const bool isSerDeser = st.action != ORX_XCDR_OP_ACTION_SKIP;
    // An array of 3 integers of 4 bytes becomes 12 elements of size 1, which is one copy of 12
    // bytes; its alignment stays 4. If it must be swapped it stays at 3 elements of size 4. The
    // enumType and rangeCheck decisions have to be made before this point.
    if (!st.swap &&
        (!isSerDeser || (st.accessKind != ORX_XCDR_ACCESS_KIND_EXTERNAL && in->u.primitive.enumType == nullptr &&
                         !st.rangeCheck && !(pk == ORX_CDR_TK_WCHAR && !g.program->xcdr2)))) {
        in->elementCount = (uint32_t)bytes;
        in->u.primitive.primitiveSize = 1;
    }
    const RunSummary &r = g.summary;
    uint8_t mustAlign = 1;
    // The cursor is known to be aligned when the previous run began at an equal or stricter
    // alignment and its length is a multiple of that alignment. After a 4-byte integer, a 2-byte
    // one needs no alignment, but an 8-byte one does. After a 9-byte run of alignment 4 the
    // remainder is 1, so the next member aligns. In a union the previous instruction is not what
    // ran before this one, and a member that is not inline may be absent.
    if (g.tKind != ORX_CDR_TK_UNION && r.valid && r.primitiveAlignment != 0 &&
        r.primitiveAlignment >= in->u.primitive.primitiveAlignment && r.byteCount % r.primitiveAlignment == 0 &&
        !r.optional && !r.afterCollectionHeader && !st.collectionHeader) {
        mustAlign = 0;
    }
    in->u.primitive.mustAlign = mustAlign;
    return true;
}

/* Kind, alignment, size, enumeration check and byte counts of a primitive
 * member, element or flattened run. */
bool fillPrimitiveSlot(Generation &g, SlotState &st) noexcept
{
    ORXXCdrProgram *program = g.program;
    ORXXCdrInstruction *in = st.in;
    const uint8_t row = program->xcdr2 ? ORX_XCDR_ENCODING_ROW_XCDR2 : ORX_XCDR_ENCODING_ROW_XCDR1;
    // Stays at 1 for a sequence; fillPrimitiveRun decides it again for the other slots.
    in->u.primitive.mustAlign = 1;
    in->u.primitive.primitiveKind = st.primitiveKind;
    // Keeps the index inside the tables when the kind is out of their range.
    const uint32_t pk = st.primitiveKind < ORX_CDR_TK_COUNT ? st.primitiveKind : 0;
    in->u.primitive.primitiveAlignment = (uint32_t)ORXXCdr_TCKind_g_primitiveCdrAlignments[row][pk];
    uint32_t primitiveSize = (uint32_t)ORXXCdr_TCKind_g_primitiveCdrSizes[row][pk];
    in->u.primitive.primitiveSize = (uint8_t)primitiveSize;
    // Keeps the encoded size of one value, since primitiveSize can be set to 1 further on to ask
    // for a block copy.
    in->u.primitive.origPrimitiveSize = (uint8_t)primitiveSize;
    in->u.primitive.rangeCheck = st.rangeCheck;
    // Written enumeration values are checked in every case, read ones only in types that are not
    // final. A set enumType also stops fillPrimitiveRun from turning the values into a block copy,
    // which would bypass the check.
    if (kindOf(st.valueType) == ORX_CDR_TK_ENUM && !st.flattened) {
        if (st.action == ORX_XCDR_OP_ACTION_SER ||
            (st.action == ORX_XCDR_OP_ACTION_DESER && program->extensibility != ORX_CDR_EXTENSIBILITY_FINAL)) {
            in->u.primitive.enumType = st.valueType;
        }
    }
    if (!st.isSeq) {
        return fillPrimitiveRun(g, st, pk, primitiveSize);
    }
    // For a sequence this is the size of one element, as the number of elements is known only from
    // the sample.
    in->u.primitive.byteCount = st.flattened ? (uint32_t)st.flatSize : primitiveSize;
    const uint32_t bound = st.mt->length;
    // A bounded sequence is refused here if its largest content would pass the limit. An unbounded
    // one has nothing to check at this point.
    if (bound < program->unboundedSize && (uint64_t)primitiveSize * bound > MAX_COUNT) {
        return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_PRIMITIVE_FAILURE_ss, __LINE__);
    }
    // XCDR1 wide characters are kept at their own size when written or read; other contents that
    // need no swap are handled as bytes.
    if (!st.swap && !(pk == ORX_CDR_TK_WCHAR && !program->xcdr2 &&
                      (in->opcode == ORX_XCDR_OP_SER_PRIMITIVE_SEQ || in->opcode == ORX_XCDR_OP_DESER_PRIMITIVE_SEQ))) {
        in->u.primitive.primitiveSize = 1;
    }
    return true;
}

/* A new run starts with an instruction that did not merge into the
 * previous one. */
void startRunSummary(Generation &g, const SlotState &st, uint32_t offset) noexcept
{
    const ORXXCdrInstruction *in = st.in;
    RunSummary &r = g.summary;
    memset(&r, 0, sizeof(r));
    r.valid = true;
    r.opcode = in->opcode;
    r.accessKind = in->accessKind;
    r.callbacks = st.callbacks;
    r.afterCollectionHeader = st.collectionHeader;
    r.optional = st.accessKind != ORX_XCDR_ACCESS_KIND_INLINE;
    r.offset = offset;
    // The mask keeps the sequence bit, so a primitive sequence matches neither branch. Its
    // primitiveAlignment stays 0, which forces the next member to align, as the length of a
    // sequence is not known in advance.
    const uint32_t kindBits = in->opcode & ORX_XCDR_OP_KIND_MASK;
    if (kindBits == ORX_XCDR_OP_KIND_PRIMITIVE) {
        r.byteCount = in->u.primitive.byteCount;
        r.primitiveAlignment = in->u.primitive.primitiveAlignment;
        r.primitiveSize = in->u.primitive.primitiveSize;
        r.enumCheck = in->u.primitive.enumType != nullptr;
    } else if (kindBits == ORX_XCDR_OP_KIND_STRING || kindBits == ORX_XCDR_OP_KIND_WSTRING) {
        // Slots, not bytes, as the characters are not stored in the struct.
        r.byteCount = in->elementCount;
        r.charMaxCount = in->u.string.charMaxCount;
    }
}

/* One slot: zero or more header instructions and at most one member
 * instruction (or none when it merged into the previous one). */
bool generateSlot(Generation &g, const Slot &s) noexcept
{
    if (slotIsLeftOut(g, s)) {
        return true;
    }
    SlotState st;
    memset(&st, 0, sizeof(st));
    st.m = s.member;
    // The steps depend on each other in this order: the headers need the resolved type, the
    // instruction must follow its headers, and flattening needs the action and the element count.
    // A failure leaves the instructions as they are, because the whole program is given up.
    if (!resolveSlotType(g, s, st) || !emitSlotHeaders(g, s, st) || !appendSlotInstruction(g, s, st) ||
        !flattenSlot(g, s, st)) {
        return false;
    }
    // Has to come before the fill step, which reads the opcode to find the nested program kind and
    // to recognize wide-character sequences.
    chooseSlotOpcode(g, s, st);
    // The sequence bit is taken off so that a string and a sequence of strings are filled by the
    // same function. That function tells them apart through st.isSeq where it matters.
    const uint32_t base = st.opKind & ~ORX_XCDR_OP_KIND_SEQ;
    bool filled;
    if (base == ORX_XCDR_OP_KIND_STRING || base == ORX_XCDR_OP_KIND_WSTRING) {
        filled = fillStringSlot(g, st, base == ORX_XCDR_OP_KIND_WSTRING);
    } else if (base == ORX_XCDR_OP_KIND_COMPLEX) {
        filled = fillComplexSlot(g, s, st);
    } else {
        filled = fillPrimitiveSlot(g, st);
    }
    if (!filled) {
        return false;
    }
    const uint32_t offset = st.in->memberOffsets[0];
    const bool merged = !st.collectionHeader && tryMerge(g, s, st.in, st.collectionHeader, st.callbacks, offset);
    if (!merged) {
        startRunSummary(g, st, offset);
    }
    return true;
}

/* Member-id and label indexes. */
bool buildIndexes(Generation &g) noexcept
{
    ORXXCdrProgram *p = g.program;
    if (p->instructionCount == 0) {
        return true;
    }
    const bool mutableAggregate =
        isAggregate(g.tKind) && !g.wrapped && p->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE;
    // Readers of a mutable type meet members in any order and find the instruction by member id.
    // An XCDR2 skip needs no such index, because the DHEADER already tells where the value ends,
    // while an XCDR1 parameter list has to be walked.
    if (mutableAggregate &&
        (g.kind == ORX_XCDR_PROGRAM_KIND_DESERIALIZE || g.kind == ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY ||
         (g.kind == ORX_XCDR_PROGRAM_KIND_SKIP && !p->xcdr2))) {
        p->memberIdIndex = ORXXCdrInstructionIndex_new(p, 0);
        if (p->memberIdIndex == nullptr) {
            report2s(ORX_XCDR_LOG_MSG_CREATE_FAILURE_ss, "program member ID index", typeName(g.tc), __func__, __LINE__);
            return false;
        }
        // Inherited members appear among the derived type's own on the wire, so the base's ids
        // must be found through this one index as well.
        if (p->hasBaseType && g.kind != ORX_XCDR_PROGRAM_KIND_SKIP &&
            !ORXXCdrInterpreter_mergeBaseProgramMemberIdIndex(p)) {
            report2s(ORX_XCDR_LOG_MSG_CREATE_FAILURE_ss, "program base member ID index entries", typeName(g.tc),
                     __func__, __LINE__);
            return false;
        }
    }
    // The label index finds a branch from the discriminator value. Writing and measuring a sample
    // need it in every case. Reading a mutable union does not, since the branch is then found by
    // its member id. The minimum and maximum size programs get no label index.
    if (g.tKind == ORX_CDR_TK_UNION) {
        const bool isMutable = p->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE;
        bool want = false;
        switch (g.kind) {
        case ORX_XCDR_PROGRAM_KIND_SERIALIZE:
        case ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE: want = true; break;
        case ORX_XCDR_PROGRAM_KIND_DESERIALIZE:
        case ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY: want = !isMutable; break;
        case ORX_XCDR_PROGRAM_KIND_SKIP:
            want = (!p->xcdr2 || p->extensibility == ORX_CDR_EXTENSIBILITY_FINAL) && !isMutable;
            break;
        default: break;
        }
        if (want) {
            p->labelIndex = ORXXCdrInstructionIndex_new(p, 1);
            if (p->labelIndex == nullptr) {
                report2s(ORX_XCDR_LOG_MSG_CREATE_FAILURE_ss, "program label index", typeName(g.tc), __func__, __LINE__);
                return false;
            }
        }
    }
    return true;
}

// Must run after buildIndexes, because a member-id index is one of the things that rule the fast
// path out.
void decideFastPath(ORXXCdrProgram *p) noexcept
{
    /* An XCDR1 mutable type is a parameter list even without members (its
     * sentinel is read by the full executor). */
    if (p->alignmentSensitive || p->discriminatorKind != 0 || p->memberIdIndex != nullptr ||
        (!p->xcdr2 && p->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE)) {
        p->fastPathOk = 0;
        return;
    }
    for (uint32_t i = 0; i < p->instructionCount; ++i) {
        const ORXXCdrInstruction *in = &p->instructions[i];
        // Strings, complex members, member headers and the skip actions all end up in the default
        // case. A program with any of them therefore goes to the full executor, and one with no
        // instructions at all keeps the fast path.
        switch (in->opcode) {
        case ORX_XCDR_OP_SER_DHEADER:
        case ORX_XCDR_OP_DESER_DHEADER: continue;
        case ORX_XCDR_OP_SER_PRIMITIVE:
        case ORX_XCDR_OP_DESER_PRIMITIVE:
        case ORX_XCDR_OP_SER_PRIMITIVE_SEQ:
        case ORX_XCDR_OP_DESER_PRIMITIVE_SEQ: break;
        default: p->fastPathOk = 0; return;
        }
        if (in->collectionHeader || in->accessKind != ORX_XCDR_ACCESS_KIND_INLINE) {
            p->fastPathOk = 0;
            return;
        }
        // elementType is null unless the member is a sequence, and a null type is passed over
        // below.
        const ORXCdrTypeCode *types[2] = {in->memberType, in->elementType};
        for (const ORXCdrTypeCode *t : types) {
            const ORXXCdrSampleAccessInfo *sai = t != nullptr ? t->sampleAccessInfo : nullptr;
            if (sai == nullptr) continue;
            /* A sequence's own callbacks are how the fast path reaches it. */
            const bool isSequence = kindOf(t) == ORX_CDR_TK_SEQUENCE;
            if (sai->setSequenceElement != nullptr ||
                (!isSequence && sai->getSequenceBuffer != nullptr && !sai->callbacksForPointersOnly)) {
                p->fastPathOk = 0;
                return;
            }
        }
        if ((in->opcode & ORX_XCDR_OP_KIND_SEQ) == 0 && in->viaSequenceCallbacks) {
            p->fastPathOk = 0;
            return;
        }
    }
    p->fastPathOk = 1;
}

/* ---- Size precomputation ------------------------------------------------------ */

/* Calls f on every program of a dependent-program list (an inline list from
 * the first added) until it returns false. */
template <class F>
bool forEachListedProgram(ORXXCdrDependentProgramList *list, F f) noexcept
{
    if (list == nullptr) return true;
    if (list->inlineList != nullptr) {
        for (ORXXCdrProgram *p = list->inlineList->first; p != nullptr; p = p->next) {
            if (!f(p)) return false;
        }
    }
    if (list->skipList != nullptr && list->skipList->skiplist != nullptr) {
        // Level 0 links every node of a skip list, so following forward[0] visits each program
        // once.
        for (VRAKSkiplistNode *n = list->skipList->skiplist->head->forward[0]; n != nullptr; n = n->forward[0]) {
            if (n->userData != nullptr && !f((ORXXCdrProgram *)n->userData)) return false;
        }
    }
    return true;
}

/* Whether the maximum or minimum sizes of a top-level program are computed
 * once here: its programs then keep only their cachedSize. */
bool sizesPrecomputed(const ORXXCdrProgram *p, ORXXCdrProgramKind kind, const ORXXCdrProgramGenProperty *props) noexcept
{
    // Nested programs do not own the list and are left out. They are measured with the rest when
    // the top-level program is complete; releasing them earlier would take away instructions that
    // an enclosing program still needs.
    return p->ownsDependentPrograms && props->enumsAsPrimitives && props->resolveAliases && props->flattenPlainTypes &&
           (kind == ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE ||
            (kind == ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE && props->xcdr2));
}

/* Every program of the top-level program's list gets its maximum (or
 * minimum) size in cachedSize, measured while all of them still have their
 * instructions (key mode for key programs); then all release them. */
bool precomputeSizes(ORXXCdrProgram *top, ORXXCdrProgramKind kind, const ORXXCdrProgramGenProperty *props) noexcept
{
    // One program's size can depend on nested programs, so no instructions are released until this
    // pass has measured all of them. If a measurement fails the second pass is not run, and the
    // caller discards the programs.
    const bool measured = forEachListedProgram(top->dependentPrograms, [&](ORXXCdrProgram *p) {
        ORXXCdrProgramContext ctx;
        memset(&ctx, 0, sizeof(ctx));
        ctx.logFailures = 1;
        ctx.roomFailureOnly = 1;
        ctx.program = p;
        ctx.typeCode = p->typeCode;
        ctx.encapsulationId = p->encapsulationId;
        ctx.keyMode = p->keyOnly || props->keyHashOrder ? 1 : 0;
        uint32_t size = 0;
        const uint8_t ok = kind == ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE
                               ? ORXXCdrInterpreter_getSerSampleMaxSize(&size, p->typeCode, p, &ctx)
                               : ORXXCdrInterpreter_getSerSampleMinSize(&size, p->typeCode, p, &ctx);
        // A size that overflowed is stored as the largest serialized size, not as the value that
        // wrapped.
        p->cachedSize = ctx.sizeOverflow ? ORX_XCDR_MAX_SERIALIZED_SIZE : size;
        return ok != 0;
    });
    if (!measured) return false;
    forEachListedProgram(top->dependentPrograms, [](ORXXCdrProgram *p) {
        ORXXCdrProgram_releaseInstructions(p);
        // Set to zero along with the release, so that a later loop over the instructions finds
        // none.
        p->instructionCount = 0;
        return true;
    });
    return true;
}

/* Action of a header instruction for a program kind: serialize writes,
 * the reading kinds read, the size kinds skip. The skip program reads a
 * DHEADER (it tells how far to go: skipReads) but skips member headers. */
bool headerAction(ORXXCdrProgramKind kind, bool skipReads, uint8_t *action) noexcept
{
    switch (kind) {
    case ORX_XCDR_PROGRAM_KIND_SERIALIZE: *action = ORX_XCDR_OP_ACTION_SER; return true;
    case ORX_XCDR_PROGRAM_KIND_DESERIALIZE:
    case ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY: *action = ORX_XCDR_OP_ACTION_DESER; return true;
    case ORX_XCDR_PROGRAM_KIND_SKIP:
        *action = skipReads ? ORX_XCDR_OP_ACTION_DESER : ORX_XCDR_OP_ACTION_SKIP;
        return true;
    case ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE:
    case ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE:
    case ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE: *action = ORX_XCDR_OP_ACTION_SKIP; return true;
    default:
        logError1s(__FILE__, __LINE__, "ORXXCdrInterpreter_generateInstructionOpcode",
                   ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "stream program");
        return false;
    }
}

const char *const GENERATE_METHOD = "ORXXCdrInterpreter_generateTypePluginProgram";

/* Whether the arguments ask for a program that can be generated. */
bool generationRequestIsValid(const ORXCdrTypeCode *typeCode, ORXXCdrProgramKind kind,
                              const ORXXCdrProgramGenProperty *properties) noexcept
{
    if (typeCode == nullptr || properties == nullptr) {
        logError1s(__FILE__, __LINE__, GENERATE_METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s,
                   typeCode == nullptr ? "typeCode" : "properties");
        return false;
    }
    if (ORXCdrTypeCode_isSerializedForm(typeCode)) {
        logError1s(__FILE__, __LINE__, GENERATE_METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s,
                   "typecode is in CDR representation");
        return false;
    }
    // Key hash order is accepted for one combination: big-endian XCDR2, key members only, and
    // either writing or the maximum size. Later steps count on this; tryMerge, for example, need
    // not consider reordered members because key-only programs do not merge.
    if (properties->keyHashOrder &&
        (properties->littleEndian || !properties->xcdr2 || !properties->keyOnly ||
         (kind != ORX_XCDR_PROGRAM_KIND_SERIALIZE && kind != ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE))) {
        ORXXCdrInterpreter_reportGenerationFailure(
            typeCode, nullptr, kind, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, GENERATE_METHOD, __LINE__);
        return false;
    }
    return true;
}

/* Whether the type is of a kind that has a program, with the sample access
 * info that its kind of program needs and a size within the limit. */
bool typeHasProgram(Generation &g, ORXCdrTCKind tcKind, const ORXXCdrSampleAccessInfo *sai) noexcept
{
    // A primitive or string type has no program of its own. It becomes an instruction in the
    // program of the type that contains it, so asking for one directly is an error.
    switch (tcKind) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
    case ORX_CDR_TK_ALIAS:
    case ORX_CDR_TK_VALUE: break;
    default: return fail(g, nullptr, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
    }
    // The two size kinds that remain work from the type alone and touch no sample, so they can do
    // without the access info.
    if ((tcKind == ORX_CDR_TK_STRUCT || tcKind == ORX_CDR_TK_UNION) &&
        g.kind != ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE && g.kind != ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE &&
        sai == nullptr) {
        report2s(ORX_XCDR_LOG_MSG_GET_FAILURE_ss, "sample access info", typeName(g.tc), GENERATE_METHOD, __LINE__);
        return false;
    }
    if (sai != nullptr && sai->typeSizes[0] >= MAX_COUNT) {
        report2s(ORX_XCDR_LOG_MSG_GET_FAILURE_ss, "type size is too big", typeName(g.tc), GENERATE_METHOD, __LINE__);
        return false;
    }
    return true;
}

/* The shape of the program: wrapped or not, keyed, first alignment, member
 * headers. */
void setUpGeneration(Generation &g, ORXCdrTCKind tcKind) noexcept
{
    ORXXCdrProgram *program = g.program;
    g.wrapped = !isAggregate(tcKind);
    g.tKind = g.wrapped ? ORX_CDR_TK_STRUCT : tcKind;
    // Must follow the assignment above, which would otherwise leave the enumeration as a struct.
    if (tcKind == ORX_CDR_TK_ENUM) g.tKind = ORX_CDR_TK_ENUM;
    g.keyed = ORXXCdrTypeCode_isKeyed(g.tc) != 0;
    if (isStructLike(tcKind)) {
        int32_t alignment = -1;
        ORXXCdrTypeCode_getAlignment(
            g.tc, &alignment, program->xcdr2 ? ORX_XCDR_ENCODING_ROW_XCDR2 : ORX_XCDR_ENCODING_ROW_XCDR1, 0, nullptr);
        // Falls back to 8 when no positive alignment was obtained.
        program->firstAlignment = alignment > 0 ? (uint32_t)alignment : 8u;
    }
    const ORXXCdrProgramKind kind = g.kind;
    // Header instructions for all members are made for the kinds that write or measure. The
    // reading kinds have none: they take the header from the data and look up its member id. Key
    // hash order leaves the headers out.
    g.memberHeaders =
        !g.wrapped && program->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE &&
        (kind == ORX_XCDR_PROGRAM_KIND_SERIALIZE || kind == ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE ||
         kind == ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE || kind == ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE) &&
        !g.props->keyHashOrder;
}

/* A union's discriminator kind, default discriminator and the index of its
 * discriminator instruction. */
bool setUpDiscriminator(Generation &g, bool dheader) noexcept
{
    ORXXCdrProgram *program = g.program;
    program->discriminatorKind = kindOf(resolved(g.tc->contentType));
    int32_t def = 0;
    if (!ORXXCdrTypeCode_selectDefaultDiscriminator(g.tc, &def,
                                                    (ORXXCdrInterpreter_getGlobalXtypeComplianceMask() &
                                                     ORX_XCDR_COMPLIANCE_DEFAULT_DISCRIMINATOR_ANNOTATION) != 0)) {
        return fail(g, nullptr, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
    }
    program->defaultDiscriminator = def;
    // Counts the instructions that come before the discriminator, so it must match the order in
    // which generateInstructions emits them. When a mutable union is written in XCDR2, the DHEADER
    // is 0, the member header 1 and the discriminator 2. For a final union the index is 0.
    program->discriminatorIndex = (dheader ? 1u : 0u) + (g.memberHeaders ? 1u : 0u);
    return true;
}

/* The instruction array: each slot yields at most a member header, a
 * collection DHEADER and its own instruction; then a DHEADER and a
 * sentinel. */
bool allocateInstructions(Generation &g, uint32_t slotCount) noexcept
{
    ORXXCdrProgram *program = g.program;
    // Four members and a base make 5 slots, and so 17 instructions. If a slot can ever yield one
    // more instruction, this factor has to grow with it, or appendInstruction will return null.
    const uint64_t capacity = 3ull * slotCount + 2u;
    if (capacity * sizeof(ORXXCdrInstruction) >= 0x80000000ull ||
        !ORXOsapiHeap_allocateArray(&program->instructions, capacity, ORXXCdrInstruction)) {
        ORXXCdrLogParam p[2] = {};
        p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_INT32;
        p[0].int32Value = (int32_t)(capacity > 0x7fffffff ? 0x7fffffff : capacity);
        p[1].int32Value = (int32_t)sizeof(ORXXCdrInstruction);
        ORXXCdrLog_logWithParams(__FILE__, GENERATE_METHOD, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                 ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, 2, p);
        // Left null so that deleting the failed program does not meet a pointer that was never
        // allocated.
        program->instructions = nullptr;
        return false;
    }
    g.capacity = (uint32_t)capacity;
    memset(program->instructions, 0, (size_t)capacity * sizeof(ORXXCdrInstruction));
    return true;
}

/* Member order: declaration order, or member-id order for key hashes. */
bool memberOrder(Generation &g, ORXCdrTCKind tcKind, uint32_t memberCount, uint32_t **order) noexcept
{
    if (!ORXOsapiHeap_allocateArray(order, memberCount, uint32_t)) {
        ORXXCdrLogParam p[2] = {};
        p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_INT32;
        p[0].int32Value = (int32_t)memberCount;
        p[1].int32Value = 8;
        ORXXCdrLog_logWithParams(__FILE__, "ORXXCdrInterpreter_createMemberIndexArray", __LINE__,
                                 ORX_XCDR_LOG_LEVEL_ERROR, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, 2, p);
        return fail(g, nullptr, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
    }
    uint32_t *o = *order;
    for (uint32_t i = 0; i < memberCount; ++i) o[i] = i;
    if (g.props->keyHashOrder && isStructLike(tcKind)) {
        /* Insertion sort by member id: stable, and member counts are
         * small. */
        const ORXCdrTypeCodeMember *members = g.tc->members;
        for (uint32_t i = 1; i < memberCount; ++i) {
            const uint32_t v = o[i];
            uint32_t j = i;
            // The strict comparison leaves members with equal ids in declaration order. Ids 5, 2
            // and 9 give the order 1, 0, 2.
            while (j > 0 && members[o[j - 1]].id > members[v].id) {
                o[j] = o[j - 1];
                --j;
            }
            o[j] = v;
        }
    }
    return true;
}

/* The slots in program order: base or discriminator first, then the
 * members (or the one wrapped member). */
bool generateSlots(Generation &g, ORXCdrTCKind tcKind, bool leading, const uint32_t *order,
                   uint32_t memberCount) noexcept
{
    const ORXCdrTypeCode *typeCode = g.tc;
    if (leading) {
        Slot s;
        memset(&s, 0, sizeof(s));
        s.type = typeCode->contentType;
        s.isDisc = tcKind == ORX_CDR_TK_UNION;
        s.isBase = !s.isDisc;
        s.infoIndex = 0;
        // A base without a type is passed over, but a discriminator without one goes on to
        // generateSlot, which reports the failure.
        if ((s.isDisc || s.type != nullptr) && !generateSlot(g, s)) {
            return false;
        }
    }
    for (uint32_t i = 0; i < memberCount; ++i) {
        Slot s;
        memset(&s, 0, sizeof(s));
        if (g.wrapped) {
            s.wrapped = true;
            s.memberIndex = 0;
            // A sequence is the member itself, as is an enumeration, which has no content type. An
            // alias or an array is represented by its content type, and the array's own count goes
            // into wrappedCount.
            if (tcKind == ORX_CDR_TK_SEQUENCE || typeCode->contentType == nullptr) {
                s.type = typeCode;
            } else {
                s.type = typeCode->contentType;
            }
            if (tcKind == ORX_CDR_TK_ARRAY) s.wrappedCount = arrayLevelCount(typeCode);
        } else {
            const uint32_t mi = order[i];
            s.member = &typeCode->members[mi];
            s.type = s.member->type;
            // This is the declaration index and not the position in the program, so that the
            // access info still matches the member after sorting by id.
            s.memberIndex = mi;
            s.infoIndex = tcKind == ORX_CDR_TK_UNION ? mi + 1 : mi;
        }
        if (s.type == nullptr) {
            return fail(g, nullptr, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
        }
        if (!generateSlot(g, s)) {
            return false;
        }
    }
    return true;
}

/* The instructions of every slot, between the opening DHEADER and the
 * closing sentinel, and the indexes over them. */
bool generateInstructions(Generation &g, ORXCdrTCKind tcKind) noexcept
{
    ORXXCdrProgram *program = g.program;
    const ORXCdrTypeCode *typeCode = g.tc;
    // A DHEADER opens each XCDR2 type that is not final. Wrapped types have no extensibility frame
    // of their own; their elements or nested programs bring the headers they need.
    const bool dheader =
        program->xcdr2 && !g.wrapped && program->extensibility != ORX_CDR_EXTENSIBILITY_FINAL && !g.props->keyHashOrder;
    const uint32_t memberCount = g.wrapped ? 1u : (typeCode->members != nullptr ? typeCode->memberCount : 0u);
    const bool hasBase = program->hasBaseType || (tcKind == ORX_CDR_TK_VALUE && typeCode->contentType != nullptr &&
                                                  kindOf(typeCode->contentType) != ORX_CDR_TK_NULL);
    const bool leading = tcKind == ORX_CDR_TK_UNION || hasBase;
    if (tcKind == ORX_CDR_TK_UNION && !setUpDiscriminator(g, dheader)) {
        return false;
    }
    if (!allocateInstructions(g, memberCount + (leading ? 1u : 0u))) {
        return false;
    }
    if (dheader) {
        // Cannot return null: the capacity includes two places beyond those of the slots, this one
        // and the one for the sentinel.
        ORXXCdrInstruction *h = appendInstruction(g);
        ORXXCdrInterpreter_generateDHeaderInstruction(h, g.kind, 0);
    }
    uint32_t *order = nullptr;
    if (!g.wrapped && memberCount > 0 && !memberOrder(g, tcKind, memberCount, &order)) {
        return false;
    }
    const bool ok = generateSlots(g, tcKind, leading, order, memberCount);
    if (order != nullptr) {
        // Freed before the result is looked at, so the array does not leak when a slot fails.
        ORXOsapiHeap_freeArray(order);
    }
    if (!ok) {
        return false;
    }
    // An XCDR1 parameter list has no total length in front, so its end is marked by a sentinel.
    // Programs that read have no instruction for it, since they have no header instructions
    // either.
    if (!program->xcdr2 && g.memberHeaders) {
        ORXXCdrInstruction *in = appendInstruction(g);
        in->opcode = g.kind == ORX_XCDR_PROGRAM_KIND_SERIALIZE ? ORX_XCDR_OP_SER_SENTINEL_HEADER
                                                               : ORX_XCDR_OP_SKIP_SENTINEL_HEADER;
    }
    return buildIndexes(g);
}

} // namespace

extern "C" {

uint8_t ORXXCdrInterpreter_generateDHeaderInstruction(struct ORXXCdrInstruction *instruction, ORXXCdrProgramKind kind,
                                                      uint8_t collection) noexcept
{
    uint8_t action;
    // The skip program reads this header to learn the length, so true is passed here; for member
    // headers false is passed and they are skipped.
    if (!headerAction(kind, true, &action)) return 0;
    instruction->opcode =
        (uint8_t)((collection ? ORX_XCDR_OP_KIND_COLLECTION_DHEADER : ORX_XCDR_OP_KIND_DHEADER) | action);
    return 1;
}

uint8_t ORXXCdrInterpreter_generateMemberHeaderInstruction(struct ORXXCdrProgram *program,
                                                           struct ORXXCdrInstruction *instruction,
                                                           const struct ORXCdrTypeCodeMember *member,
                                                           const struct ORXCdrTypeCode *memberType) noexcept
{
    uint8_t action;
    if (!headerAction(program->kind, false, &action)) return 0;
    instruction->opcode = (uint8_t)(ORX_XCDR_OP_KIND_MEMBER_HEADER | action);
    instruction->u.memberHeader.memberMayGrow = 0;
    const ORXCdrTypeCode *t = resolved(memberType);
    const ORXCdrTCKind k = kindOf(t);
    if (!program->xcdr2) {
        if (member == nullptr) {
            instruction->u.memberHeader.v1HeaderForm = ORX_XCDR_V1_HEADER_FORM_SHORT;
            return 1;
        }
        // An id too large for the short header needs the extended form whatever the member's size.
        // A primitive is known to fit the short form. For anything else the choice is left until
        // the size of the content is known.
        if (member->id >= ORX_XCDR1_PID_EXTENDED) {
            instruction->u.memberHeader.v1HeaderForm = ORX_XCDR_V1_HEADER_FORM_EXTENDED;
        } else if (isPrimitiveLike(t, true)) {
            instruction->u.memberHeader.v1HeaderForm = ORX_XCDR_V1_HEADER_FORM_SHORT;
        } else {
            instruction->u.memberHeader.v1HeaderForm = ORX_XCDR_V1_HEADER_FORM_BY_SIZE;
        }
        instruction->u.memberHeader.memberMayGrow = ORXXCdrTypeCode_hasOptionalMember(t, 1, nullptr) ? 1 : 0;
        return 1;
    }
    const uint32_t mask = program->complianceMask;
    const bool collectionRule = (mask & ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER) != 0;
    const bool enumArrays = (mask & ORX_XCDR_COMPLIANCE_ENUM_AS_PRIMITIVE_ELEMENT) != 0;
    // NEXTINT, a separate length in front of the content, works for any member and is the default.
    // The codes chosen below save those 4 bytes, either because the size is fixed or because the
    // content already starts with a usable length.
    uint8_t lc = ORX_XCDR_LC_NEXTINT;
    if (isPrimitiveLike(t, true)) {
        switch (ORXXCdr_TCKind_g_primitiveCdrSizes[ORX_XCDR_ENCODING_ROW_XCDR2][k]) {
        case 1: lc = ORX_XCDR_LC_1_BYTE; break;
        case 2: lc = ORX_XCDR_LC_2_BYTES; break;
        case 4: lc = ORX_XCDR_LC_4_BYTES; break;
        case 8: lc = ORX_XCDR_LC_8_BYTES; break;
        default: lc = ORX_XCDR_LC_NEXTINT; break;
        }
    } else if (isStringTypeKind(k)) {
        // A string starts with its own length in bytes, so that number also serves as the member
        // length.
        lc = ORX_XCDR_LC_NEXTINT_BYTES;
    } else if (isAggregate(k)) {
        // A non-final struct, value or union starts with a DHEADER, which can double as the member
        // length. A final one has nothing like it and needs the separate integer.
        lc = ORXXCdrTypeCode_getExtensibilityKind(t) == ORX_CDR_EXTENSIBILITY_FINAL ? ORX_XCDR_LC_NEXTINT
                                                                                    : ORX_XCDR_LC_NEXTINT_BYTES;
    } else if (k == ORX_CDR_TK_ARRAY) {
        lc = (collectionRule && !isPrimitiveLike(resolved(t->contentType), enumArrays)) ? ORX_XCDR_LC_NEXTINT_BYTES
                                                                                        : ORX_XCDR_LC_NEXTINT;
    } else if (k == ORX_CDR_TK_SEQUENCE) {
        const ORXCdrTypeCode *e = resolved(t->contentType);
        // The content starts with the number of elements, which the header can reuse if it also
        // tells the element size. There are codes for 1, 4 and 8 bytes: 3 elements of 4 bytes are
        // read as 12 bytes. For 2-byte elements there is no such code, so they take NEXTINT.
        if (isPrimitiveLike(e, !collectionRule || enumArrays)) {
            switch (ORXXCdr_TCKind_g_primitiveCdrSizes[ORX_XCDR_ENCODING_ROW_XCDR2][kindOf(e)]) {
            case 1: lc = ORX_XCDR_LC_NEXTINT_BYTES; break;
            case 4: lc = ORX_XCDR_LC_NEXTINT_4_BYTE_ELEMENTS; break;
            case 8: lc = ORX_XCDR_LC_NEXTINT_8_BYTE_ELEMENTS; break;
            default: lc = ORX_XCDR_LC_NEXTINT; break;
            }
        } else {
            // With the collection rule the sequence starts with a DHEADER that gives its length in
            // bytes. Without the rule it starts with an element count, from which the byte length
            // does not follow.
            lc = collectionRule ? ORX_XCDR_LC_NEXTINT_BYTES : ORX_XCDR_LC_NEXTINT;
        }
    }
    instruction->u.memberHeader.lengthCode = lc;
    return 1;
}

uint8_t ORXXCdrInterpreter_mergeBaseProgramMemberIdIndex(struct ORXXCdrProgram *program) noexcept
{
    if (program == nullptr || program->memberIdIndex == nullptr || program->instructions == nullptr) {
        return 0;
    }
    uint32_t first = 0;
    // The base slot is generated before the members, so the first instruction that is not a header
    // is the one holding the base's program. Any other opcode there makes the function return 0,
    // and buildIndexes then fails the generation.
    while (first < program->instructionCount && isHeaderOpcode(program->instructions[first].opcode)) {
        ++first;
    }
    if (first >= program->instructionCount || program->instructions[first].opcode != ORX_XCDR_OP_DESER_COMPLEX) {
        return 0;
    }
    const ORXXCdrProgram *base = program->instructions[first].u.complex.program;
    if (base == nullptr || base->memberIdIndex == nullptr || base->memberIdIndex->count == 0) {
        return 0;
    }
    ORXXCdrInstructionIndex *index = program->memberIdIndex;
    // Saved before the resize, because it is both the number of existing entries and the place
    // where the base's entries are copied to.
    const uint32_t own = index->count;
    const uint64_t total = (uint64_t)own + base->memberIdIndex->count;
    if (total * sizeof(ORXXCdrInstructionIndexEntry) > 0xffffffffu ||
        !ORXXCdrInstructionIndex_resize(index, (uint32_t)total)) {
        ORXXCdrLogParam p[2] = {};
        p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_INT32;
        p[0].int32Value = (int32_t)(total > 0x7fffffff ? 0x7fffffff : total);
        p[1].int32Value = (int32_t)sizeof(ORXXCdrInstructionIndexEntry);
        ORXXCdrLog_logWithParams(__FILE__, "ORXXCdrInstructionIndex_addBaseTypeEntries", __LINE__,
                                 ORX_XCDR_LOG_LEVEL_ERROR, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, 2, p);
        return 0;
    }
    memcpy(index->entries + own, base->memberIdIndex->entries,
           base->memberIdIndex->count * sizeof(ORXXCdrInstructionIndexEntry));
    // The two sorted parts are brought back into one order by member id. The comparison avoids
    // subtracting the ids, as the difference of two large unsigned values need not fit an int.
    qsort(index->entries, index->count, sizeof(*index->entries), [](const void *a, const void *b) -> int {
        const ORXXCdrInstructionIndexEntry *x = (const ORXXCdrInstructionIndexEntry *)a;
        const ORXXCdrInstructionIndexEntry *y = (const ORXXCdrInstructionIndexEntry *)b;
        if (x->key.memberId != y->key.memberId) return x->key.memberId < y->key.memberId ? -1 : 1;
        return 0;
    });
    return 1;
}

void ORXXCdrInterpreter_reportGenerationFailure(const struct ORXCdrTypeCode *typeCode,
                                                const struct ORXXCdrInstruction *instruction, ORXXCdrProgramKind kind,
                                                uint32_t messageId, const char *method, int32_t line) noexcept
{
    ORXXCdrLogParam p[4] = {};
    p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_STRING;
    p[0].stringValue = ORXXCdrProgramKind_toString(kind);
    p[1].stringValue = typeName(typeCode);
    uint32_t count = 2;
    // Just this message takes four parameters; the others get the program kind and the type name.
    if (messageId == ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_STRING_FAILURE_ssus) {
        p[2].kind = ORX_XCDR_LOG_PARAM_UINT32;
        // Undoes the addition made for the terminator in fillStringSlot, so the report shows the
        // bound as declared.
        p[2].uint32Value = instruction != nullptr ? instruction->u.string.charMaxCount - 1 : 0;
        p[3].kind = ORX_XCDR_LOG_PARAM_STRING;
        const ORXCdrTCKind k = typeCode != nullptr ? ORXXCdrTypeCode_kindOf(typeCode) : 0;
        p[3].stringValue =
            instruction != nullptr && instruction->member != nullptr && instruction->member->name != nullptr
                ? instruction->member->name
            : k == ORX_CDR_TK_ALIAS ? "alias"
            : k == ORX_CDR_TK_UNION ? "disc"
                                    : "unknown";
        count = 4;
    }
    ORXXCdrLog_logWithParams(__FILE__, method, line, ORX_XCDR_LOG_LEVEL_ERROR, messageId, count, p);
}

struct ORXXCdrProgram *
ORXXCdrInterpreter_generateTypePluginProgram(const struct ORXCdrTypeCode *typeCode,
                                             struct ORXXCdrDependentProgramList *list, ORXXCdrProgramKind kind,
                                             const struct ORXXCdrProgramGenProperty *properties) noexcept
{
    if (!generationRequestIsValid(typeCode, kind, properties)) {
        return nullptr;
    }
    // Type, kind and key-only decide whether an existing program is reused. Programs of one list
    // must therefore agree in their other properties, as nested generation ensures by passing on a
    // copy of its own.
    ORXXCdrProgram *found = findProgramInList(list, typeCode, kind, properties->keyOnly ? 1 : 0);
    if (found != nullptr) {
        return found;
    }

    Generation g;
    memset(&g, 0, sizeof(g));
    g.tc = typeCode;
    g.kind = kind;
    g.props = properties;
    // Values are swapped when the data is big-endian, which takes the machine as little-endian.
    // The skip and size kinds do not touch values, so they need no swap.
    g.needsSwap = kind != ORX_XCDR_PROGRAM_KIND_SKIP && kind != ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE &&
                  kind != ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE && kind != ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE &&
                  !properties->littleEndian;

    // A local copy, so that newProgram can be given the address of a list pointer. Nested programs
    // later use the list stored in the program and not this variable.
    ORXXCdrDependentProgramList *l = list;
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(typeCode, &l, kind, properties);
    if (program == nullptr) {
        report2s(ORX_XCDR_LOG_MSG_CREATE_FAILURE_ss, "program", typeName(typeCode), GENERATE_METHOD, __LINE__);
        return nullptr;
    }
    g.program = program;
    const ORXXCdrSampleAccessInfo *sai = typeCode->sampleAccessInfo;
    // An unbounded type has no largest size to measure, so its program is returned without
    // instructions unless the binding keeps such programs. This comes before the check of the
    // type's kind, and it also applies to nested types.
    if (kind == ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE && program->unbounded &&
        (sai == nullptr || sai->bindingKind != ORX_XCDR_BINDING_KIND_KEEP_MAX_SIZE_PROGRAM)) {
        return program;
    }
    g.collectionHeaders = program->xcdr2 && (program->complianceMask & ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER) != 0;
    g.enumArrays = (program->complianceMask & ORX_XCDR_COMPLIANCE_ENUM_AS_PRIMITIVE_ELEMENT) != 0;

    const ORXCdrTCKind tcKind = ORXXCdrTypeCode_kindOf(typeCode);
    if (!typeHasProgram(g, tcKind, sai)) {
        discard(program);
        return nullptr;
    }
    setUpGeneration(g, tcKind);
    if (!generateInstructions(g, tcKind)) {
        discard(program);
        return nullptr;
    }
    // A type can yield no instruction, for example when all its members are left out. The array is
    // freed then, so code that uses the program has to go by the count before it reads the array.
    if (program->instructionCount == 0) {
        ORXOsapiHeap_freeArray(program->instructions);
        program->instructions = nullptr;
    }
    decideFastPath(program);
    fusedProgramBuild(program);
    // Comes last because a successful precomputation releases the instructions, and decideFastPath
    // must have seen them by then.
    if (sizesPrecomputed(program, kind, properties) && !precomputeSizes(program, kind, properties)) {
        fail(g, nullptr, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
        discard(program);
        return nullptr;
    }
    return program;
}

} // extern "C"
