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

const uint32_t MAX_COUNT = 0x7fffffffu;

ORXCdrTCKind kindOf(const ORXCdrTypeCode *tc) noexcept
{
    return tc != NULL ? ORXXCdrTypeCode_kindOf(tc) : ORX_CDR_TK_NULL;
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

bool isOptional(const ORXCdrTypeCodeMember *m) noexcept
{
    return m != NULL && (m->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) == 0 &&
           m->labelCount == 0;
}

bool isKey(const ORXCdrTypeCodeMember *m) noexcept { return m != NULL && (m->flags & ORX_CDR_MEMBER_FLAG_KEY) != 0; }

const ORXCdrTypeCode *resolved(const ORXCdrTypeCode *tc) noexcept
{
    const ORXCdrTypeCode *r = ORXXCdrTypeCode_resolveAlias(tc);
    return r != NULL ? r : tc;
}

/* The type's sample access info has getSequenceBuffer and it applies to a
 * member of this access kind. */
bool viaCallbacks(const ORXCdrTypeCode *tc, uint8_t accessKind) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = tc != NULL ? tc->sampleAccessInfo : NULL;
    return sai != NULL && sai->getSequenceBuffer != NULL &&
           (!sai->callbacksForPointersOnly || accessKind != ORX_XCDR_ACCESS_KIND_INLINE);
}

bool hasSetSequenceElement(const ORXCdrTypeCode *tc) noexcept
{
    return tc != NULL && tc->sampleAccessInfo != NULL && tc->sampleAccessInfo->setSequenceElement != NULL;
}

/* Element count of one array level, in 64 bits (0 for a malformed one). */
uint64_t arrayLevelCount(const ORXCdrTypeCode *tc) noexcept
{
    if (tc->dimensionCount <= 1) {
        return tc->dimensionCount == 1 ? tc->length : 1u;
    }
    if (tc->dimensions == NULL) {
        return 0;
    }
    uint64_t n = 1;
    for (uint32_t i = 0; i < tc->dimensionCount && n <= MAX_COUNT; ++i) {
        n *= tc->dimensions[i];
    }
    return n;
}

uint8_t opcodeAction(uint8_t opcode) noexcept { return (uint8_t)(opcode & ORX_XCDR_OP_ACTION_MASK); }

/* ---- Failure reports ----------------------------------------------------- */

const char *typeName(const ORXCdrTypeCode *tc) noexcept { return tc != NULL && tc->name != NULL ? tc->name : "NULL"; }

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
    uint32_t byteCount;
    uint32_t charMaxCount;
    uint32_t primitiveAlignment; /* 0: none */
    uint8_t primitiveSize;
    bool enumCheck;
    bool afterCollectionHeader;
    bool optional;
    uint32_t offset;
    bool valid;
};

/* One slot: the discriminator, the base, a member or the wrapped member. */
struct Slot {
    const ORXCdrTypeCodeMember *member; /* null: disc, base or wrapped */
    const ORXCdrTypeCode *type;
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
    ORXCdrTCKind tKind;       /* kind of T (the wrapped struct for others) */
    bool wrapped;             /* T is a wrapped one-member struct */
    ORXXCdrProgramKind kind;
    const ORXXCdrProgramGenProperty *props;
    bool needsSwap;
    bool collectionHeaders;
    bool enumArrays;
    bool memberHeaders;
    bool keyed;
    uint32_t capacity;
    RunSummary summary;
};

/* ---- Entry-point helpers ---------------------------------------------------- */

/* Deletes a program that failed: a top-level one with its whole list. */
void discard(ORXXCdrProgram *program) noexcept
{
    if (program != NULL && program->ownsDependentPrograms) {
        ORXXCdrInterpreter_deleteProgram(program);
    }
    /* A nested program stays in the top-level list and goes with it. */
}

ORXXCdrInstruction *appendInstruction(Generation &g) noexcept
{
    ORXXCdrProgram *p = g.program;
    if (p->instructionCount >= g.capacity) {
        return NULL;
    }
    ORXXCdrInstruction *in = &p->instructions[p->instructionCount++];
    memset(in, 0, sizeof(*in));
    return in;
}

bool isPrimitiveSlotType(const Generation &g, const Slot &s, const ORXCdrTypeCode *t) noexcept
{
    const bool enumPrim = g.tKind == ORX_CDR_TK_ENUM || g.props->enumsAsPrimitives || s.isDisc;
    return isPrimitiveLike(t, enumPrim);
}

/* Member header instruction; the run summary restarts after it. */
bool emitMemberHeader(Generation &g, const ORXCdrTypeCodeMember *member, const ORXCdrTypeCode *memberType) noexcept
{
    ORXXCdrInstruction *in = appendInstruction(g);
    if (in == NULL || !ORXXCdrInterpreter_generateMemberHeaderInstruction(g.program, in, member, memberType)) {
        return false;
    }
    in->member = member;
    memset(&g.summary, 0, sizeof(g.summary));
    g.summary.opcode = in->opcode;
    return true;
}

/* The generation failure report for a failing step, then false. */
bool fail(Generation &g, const ORXXCdrInstruction *in, uint32_t messageId, int32_t line) noexcept
{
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
        const ORXCdrTypeCode *found = NULL;
        uint32_t guard = 0;
        while (b != NULL && kindOf(b) == ORX_CDR_TK_VALUE && ++guard < 1024) {
            if (b->memberCount > 0) found = b;
            b = b->contentType;
        }
        if (found != NULL && found->sampleAccessInfo != NULL && found->sampleAccessInfo->memberAccessInfos != NULL) {
            memcpy(in->memberOffsets, found->sampleAccessInfo->memberAccessInfos[0].offsets, sizeof(in->memberOffsets));
        }
        return;
    }
    if (sai == NULL || sai->memberAccessInfos == NULL) {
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
        bool key;
        if (s.isBase) {
            key = ORXXCdrTypeCode_isKeyed(g.tc->contentType) != 0;
        } else {
            key = s.member == NULL || isKey(s.member);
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
    const RunSummary &r = g.summary;
    const uint32_t opKind = in->opcode & ORX_XCDR_OP_KIND_MASK;
    const bool primitive = opKind == ORX_XCDR_OP_KIND_PRIMITIVE;
    const bool string = opKind == ORX_XCDR_OP_KIND_STRING || opKind == ORX_XCDR_OP_KIND_WSTRING;
    if (!(primitive || string || (opKind & ORX_XCDR_OP_KIND_SEQ) != 0)) return false;
    if (afterCollectionHeader || r.afterCollectionHeader || !r.valid || g.program->keyOnly) return false;
    if (g.tKind == ORX_CDR_TK_UNION || s.memberIndex == 0 || s.isBase || s.isDisc) return false;
    if (in->opcode != r.opcode) return false;
    if (g.program->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE) return false;
    if (g.program->extensibility == ORX_CDR_EXTENSIBILITY_APPENDABLE &&
        (g.kind == ORX_XCDR_PROGRAM_KIND_DESERIALIZE || g.kind == ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY))
        return false;
    if (in->accessKind != ORX_XCDR_ACCESS_KIND_INLINE || r.accessKind != ORX_XCDR_ACCESS_KIND_INLINE) return false;
    if (callbacks || r.callbacks) return false;
    if (primitive) {
        if (g.tc->sampleAccessInfo == NULL) return false;
        if (!g.program->xcdr2 && in->u.primitive.primitiveKind == ORX_CDR_TK_WCHAR) return false;
        if ((uint64_t)offset != (uint64_t)r.offset + r.byteCount) return false;
        if (g.needsSwap || in->u.primitive.enumType != NULL || r.enumCheck || in->u.primitive.rangeCheck ||
            in->u.primitive.mustAlign || in->u.primitive.primitiveSize != r.primitiveSize)
            return false;
    } else if (string) {
        if (in->u.string.charMaxCount != r.charMaxCount) return false;
        /* Strings are not contiguous in the wire image: merging only counts
         * consecutive pointer slots. */
        if ((uint64_t)offset != (uint64_t)r.offset + 8u * r.byteCount) return false;
    } else {
        /* Sequences are never merged: each has a length of its own. */
        return false;
    }
    ORXXCdrInstruction *prev = &g.program->instructions[g.program->instructionCount - 2];
    const uint64_t count = (uint64_t)prev->elementCount + in->elementCount;
    if (count > MAX_COUNT) {
        return false;
    }
    prev->elementCount = (uint32_t)count;
    if (primitive && prev->u.primitive.primitiveSize == 1) {
        prev->u.primitive.byteCount = (uint32_t)count;
    }
    if (primitive) {
        g.summary.byteCount = prev->u.primitive.primitiveSize == 1
                                  ? (uint32_t)count
                                  : (uint32_t)(count * prev->u.primitive.primitiveSize);
    } else {
        g.summary.byteCount = (uint32_t)count;
    }
    g.program->instructionCount--;
    return true;
}

/* Nested program of a complex member. */
bool generateNested(Generation &g, const Slot &s, ORXXCdrInstruction *in, const ORXCdrTypeCode *nestedType) noexcept
{
    ORXXCdrProgramGenProperty copy = *g.props;
    if (!g.program->xcdr2 && g.program->keyOnly && isAggregate(g.tKind) && !ORXXCdrTypeCode_isKeyed(nestedType)) {
        copy.keyOnly = 0;
    }
    (void)s;
    ORXXCdrProgramKind nestedKind = g.kind;
    if ((g.kind == ORX_XCDR_PROGRAM_KIND_DESERIALIZE || g.kind == ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY) &&
        opcodeAction(in->opcode) == ORX_XCDR_OP_ACTION_SKIP) {
        nestedKind = ORX_XCDR_PROGRAM_KIND_SKIP;
    }
    ORXXCdrProgram *nested =
        ORXXCdrInterpreter_generateTypePluginProgram(nestedType, g.program->dependentPrograms, nestedKind, &copy);
    if (nested == NULL) {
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

/* One slot: zero or more header instructions and at most one member
 * instruction (or none when it merged into the previous one). */
bool generateSlot(Generation &g, const Slot &s) noexcept
{
    ORXXCdrProgram *program = g.program;
    const ORXCdrTypeCodeMember *m = s.member;
    const uint8_t row = program->xcdr2 ? ORX_XCDR_ENCODING_ROW_XCDR2 : ORX_XCDR_ENCODING_ROW_XCDR1;

    if (m != NULL && m->annotations.memberSetting == 0) {
        g.summary.valid = false;
        g.summary.opcode = 0;
        return true;
    }
    if (program->keyOnly) {
        if (s.isBase) {
            if (g.keyed && !ORXXCdrTypeCode_isKeyed(g.tc->contentType)) return true;
        } else if (g.keyed && m != NULL && !isKey(m) && g.tKind != ORX_CDR_TK_UNION) {
            g.summary.valid = false;
            return true;
        }
    }
    const bool optional = isStructLike(g.tKind) && isOptional(m);
    const bool external = m != NULL && m->isPointer;
    const uint8_t accessKind = external   ? ORX_XCDR_ACCESS_KIND_EXTERNAL
                               : optional ? ORX_XCDR_ACCESS_KIND_OPTIONAL
                                          : ORX_XCDR_ACCESS_KIND_INLINE;

    /* Member type, through aliases when asked (an alias of an array held
     * through a pointer or delimited is kept). */
    const ORXCdrTypeCode *mt = s.type;
    if (g.props->resolveAliases || s.isDisc) {
        const ORXCdrTypeCode *r = resolved(mt);
        if (!(kindOf(mt) == ORX_CDR_TK_ALIAS && kindOf(r) == ORX_CDR_TK_ARRAY &&
              (optional || external || g.collectionHeaders))) {
            mt = r;
        }
    }
    if (mt == NULL) {
        return fail(g, NULL, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
    }

    if (!s.isBase && !s.isDisc && optional && program->extensibility != ORX_CDR_EXTENSIBILITY_MUTABLE &&
        !g.memberHeaders) {
        if (!emitMemberHeader(g, m, mt)) return fail(g, NULL, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
    }
    if (g.memberHeaders && !s.isBase) {
        if (!emitMemberHeader(g, m, mt)) return fail(g, NULL, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
    }

    /* Collection DHEADER before arrays and sequences of non-primitive
     * elements. */
    const ORXCdrTCKind mk = kindOf(mt);
    bool collectionHeader = false;
    if (g.collectionHeaders) {
        const ORXCdrTypeCode *element = NULL;
        if (g.wrapped && kindOf(g.tc) == ORX_CDR_TK_ARRAY) {
            element = mt;
        } else if (g.wrapped && kindOf(g.tc) == ORX_CDR_TK_SEQUENCE) {
            element = mt->contentType;
        } else if ((mk == ORX_CDR_TK_ARRAY && !viaCallbacks(mt, accessKind)) || mk == ORX_CDR_TK_SEQUENCE) {
            element = mt->contentType;
        }
        if (element != NULL && !isPrimitiveLike(resolved(element), g.enumArrays)) {
            ORXXCdrInstruction *h = appendInstruction(g);
            if (h == NULL || !ORXXCdrInterpreter_generateDHeaderInstruction(h, g.kind, 1)) {
                return fail(g, NULL, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
            }
            collectionHeader = true;
        }
    }

    ORXXCdrInstruction *in = appendInstruction(g);
    if (in == NULL) return fail(g, NULL, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
    in->accessKind = accessKind;
    setOffsets(g, s, in);
    in->member = m;

    /* Array folding: the instruction's memberType is the innermost element
     * and elementCount the product of the folded dimensions. */
    uint64_t count = s.wrapped && kindOf(g.tc) == ORX_CDR_TK_ARRAY ? s.wrappedCount : 1u;
    if (count == 0 || count > MAX_COUNT) {
        return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_FAILURE_ss, __LINE__);
    }
    const bool arrayMember = mk == ORX_CDR_TK_ARRAY && !viaCallbacks(mt, accessKind);
    if (arrayMember) {
        uint32_t guard = 0;
        do {
            count *= arrayLevelCount(mt);
            if (count == 0 || count > MAX_COUNT) {
                return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_FAILURE_ss, __LINE__);
            }
            mt = mt->contentType;
            if (g.props->resolveAliases) mt = resolved(mt);
            if (mt == NULL) return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
        } while (!g.collectionHeaders && kindOf(mt) == ORX_CDR_TK_ARRAY && ++guard < 1024);
    }
    in->elementCount = (uint32_t)count;
    in->memberType = mt;
    const bool callbacks = viaCallbacks(mt, accessKind);
    in->viaSequenceCallbacks = callbacks ? 1 : 0;

    const ORXCdrTCKind k = kindOf(mt);
    const bool isSeq = k == ORX_CDR_TK_SEQUENCE;
    const ORXCdrTypeCode *valueType = mt; /* what the opcode classifies */
    if (isSeq) {
        const ORXCdrTypeCode *e = mt->contentType;
        if (g.props->resolveAliases || hasSetSequenceElement(mt)) {
            const ORXCdrTypeCode *r = resolved(e);
            if (!(kindOf(e) == ORX_CDR_TK_ALIAS && kindOf(r) == ORX_CDR_TK_ARRAY)) e = r;
        }
        if (e == NULL) return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
        in->elementType = e;
        valueType = e;
    }
    if (m != NULL &&
        (g.kind == ORX_XCDR_PROGRAM_KIND_SERIALIZE || g.kind == ORX_XCDR_PROGRAM_KIND_DESERIALIZE ||
         g.kind == ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY) &&
        isPrimitiveLike(resolved(mt), true)) {
        in->u.primitive.rangeCheck =
            ORXXCdrTypeCodeAnnotations_hasNonDefaultRangeEx(&m->annotations, NULL, NULL) ? 1 : 0;
    }
    const uint8_t rangeCheck = in->u.primitive.rangeCheck;
    in->u.primitive.rangeCheck = 0;

    uint8_t action = 0;
    if (!memberAction(g, s, in, &action)) {
        report2s(ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "stream program", "",
                 "ORXXCdrInterpreter_generateInstructionOpcode", __LINE__);
        return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
    }
    const bool swap = g.needsSwap && action != ORX_XCDR_OP_ACTION_SKIP;

    /* Flattening: a nested plain-layout value taken as a byte run. */
    bool flattened = false;
    uint64_t flatSize = 0;
    int32_t flatAlignment = 0;
    if ((g.props->flattenInSequences || (!isSeq && kindOf(g.tc) != ORX_CDR_TK_SEQUENCE)) &&
        g.props->flattenPlainTypes && !program->keyOnly && !swap && !s.isBase &&
        (program->extensibility == ORX_CDR_EXTENSIBILITY_FINAL ||
         (g.kind != ORX_XCDR_PROGRAM_KIND_DESERIALIZE && g.kind != ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY)) &&
        accessKind == ORX_XCDR_ACCESS_KIND_INLINE && !ORXXCdrTypeCode_hasRangeAnnotation(g.tc, NULL) &&
        isStructLike(kindOf(resolved(valueType)))) {
        uint64_t size = 0;
        int32_t alignment = 0;
        if (ORXXCdrTypeCode_hasCFriendlyCdrLayout(valueType, &size, &alignment, isSeq ? 1 : (int32_t)in->elementCount,
                                                  program->xcdr2, g.collectionHeaders ? 1 : 0, g.enumArrays ? 1 : 0) &&
            size > 0 && alignment > 0 && (!isSeq || (size % (uint32_t)alignment == 0 && !hasSetSequenceElement(mt)))) {
            if (size > MAX_COUNT) {
                return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
            }
            flattened = true;
            flatSize = size;
            flatAlignment = alignment;
            if (g.props->generateFlattenedPrograms & 1u) {
                ORXXCdrInstruction scratch;
                memset(&scratch, 0, sizeof(scratch));
                scratch.opcode = (uint8_t)(ORX_XCDR_OP_KIND_COMPLEX | action);
                if (!generateNested(g, s, &scratch, valueType)) return false;
            }
        }
    }

    uint32_t opKind;
    ORXCdrTCKind primitiveKind = ORX_CDR_TK_NULL;
    if (flattened) {
        opKind = ORX_XCDR_OP_KIND_PRIMITIVE;
        primitiveKind = flattenedKind(flatAlignment);
    } else if (isPrimitiveSlotType(g, s, valueType)) {
        opKind = ORX_XCDR_OP_KIND_PRIMITIVE;
        primitiveKind = kindOf(valueType);
    } else if (kindOf(valueType) == ORX_CDR_TK_STRING) {
        opKind = ORX_XCDR_OP_KIND_STRING;
    } else if (kindOf(valueType) == ORX_CDR_TK_WSTRING) {
        opKind = ORX_XCDR_OP_KIND_WSTRING;
    } else {
        opKind = ORX_XCDR_OP_KIND_COMPLEX;
    }
    if (isSeq) opKind |= ORX_XCDR_OP_KIND_SEQ;
    in->opcode = (uint8_t)(opKind | action);
    if (isSeq && g.collectionHeaders &&
        (kindOf(s.type) == ORX_CDR_TK_ARRAY || kindOf(resolved(s.type)) == ORX_CDR_TK_ARRAY ||
         (g.wrapped && kindOf(g.tc) == ORX_CDR_TK_ARRAY))) {
        /* A sequence element of a delimited array of sequences. */
        if (!isPrimitiveLike(resolved(in->elementType), g.enumArrays)) in->collectionHeader = 1;
    }

    const uint32_t base = opKind & ~ORX_XCDR_OP_KIND_SEQ;
    if (base == ORX_XCDR_OP_KIND_STRING || base == ORX_XCDR_OP_KIND_WSTRING) {
        const bool wide = base == ORX_XCDR_OP_KIND_WSTRING;
        const uint32_t charSize = wide ? (program->xcdr2 ? 2u : 4u) : 1u;
        const uint32_t bound = valueType->length;
        in->u.string.charSize = (uint8_t)charSize;
        in->u.string.charAlignment = charSize;
        if (bound < program->unboundedSize) {
            if (bound >= 0x7ffffffbu || ((uint64_t)bound + 1) * charSize > 0x7ffffffbu) {
                in->u.string.charMaxCount = bound + 1;
                return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_STRING_FAILURE_ssus, __LINE__);
            }
            in->u.string.charMaxCount = bound + 1;
        } else {
            in->u.string.charMaxCount = MAX_COUNT;
        }
    } else if (base == ORX_XCDR_OP_KIND_COMPLEX) {
        in->u.complex.baseMember = s.isBase ? 1 : 0;
        const ORXCdrTypeCode *nestedType = isSeq ? in->elementType : mt;
        const bool plainOnly = g.props->flattenPlainTypes &&
                               (isAggregate(kindOf(nestedType)) || g.kind == ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE ||
                                g.kind == ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE);
        in->u.complex.typePluginInfo = plainOnly ? NULL : nestedType->typePluginInfo;
        if (!generateNested(g, s, in, nestedType)) return false;
    } else {
        /* Primitives. */
        in->u.primitive.mustAlign = 1;
        in->u.primitive.primitiveKind = primitiveKind;
        const uint32_t pk = primitiveKind < ORX_CDR_TK_COUNT ? primitiveKind : 0;
        in->u.primitive.primitiveAlignment = (uint32_t)ORXXCdr_TCKind_g_primitiveCdrAlignments[row][pk];
        uint32_t primitiveSize = (uint32_t)ORXXCdr_TCKind_g_primitiveCdrSizes[row][pk];
        in->u.primitive.primitiveSize = (uint8_t)primitiveSize;
        in->u.primitive.origPrimitiveSize = (uint8_t)primitiveSize;
        in->u.primitive.rangeCheck = rangeCheck;
        if (kindOf(valueType) == ORX_CDR_TK_ENUM && !flattened) {
            if (action == ORX_XCDR_OP_ACTION_SER ||
                (action == ORX_XCDR_OP_ACTION_DESER && program->extensibility != ORX_CDR_EXTENSIBILITY_FINAL)) {
                in->u.primitive.enumType = valueType;
            }
        }
        const bool inBytes = flattened && !isSeq;
        if (isSeq) {
            in->u.primitive.byteCount = flattened ? (uint32_t)flatSize : primitiveSize;
            const uint32_t bound = mt->length;
            if (bound < program->unboundedSize && (uint64_t)primitiveSize * bound > MAX_COUNT) {
                return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_PRIMITIVE_FAILURE_ss, __LINE__);
            }
            if (!swap &&
                !(pk == ORX_CDR_TK_WCHAR && !program->xcdr2 &&
                  (in->opcode == ORX_XCDR_OP_SER_PRIMITIVE_SEQ || in->opcode == ORX_XCDR_OP_DESER_PRIMITIVE_SEQ))) {
                in->u.primitive.primitiveSize = 1;
            }
        } else {
            if (inBytes) in->elementCount = (uint32_t)flatSize;
            const uint64_t bytes = inBytes ? in->elementCount : (uint64_t)in->elementCount * primitiveSize;
            if (bytes > MAX_COUNT) {
                return fail(g, in, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_PRIMITIVE_FAILURE_ss, __LINE__);
            }
            in->u.primitive.byteCount = (uint32_t)bytes;
            /* Byte run: copied as one block when nothing element-wise is
             * needed. */
            const bool isSerDeser = action != ORX_XCDR_OP_ACTION_SKIP;
            if (!swap &&
                (!isSerDeser || (accessKind != ORX_XCDR_ACCESS_KIND_EXTERNAL && in->u.primitive.enumType == NULL &&
                                 !rangeCheck && !(pk == ORX_CDR_TK_WCHAR && !program->xcdr2)))) {
                in->elementCount = (uint32_t)bytes;
                in->u.primitive.primitiveSize = 1;
            }
            /* Alignment is needed unless the previous run leaves the cursor
             * aligned for this one. */
            const RunSummary &r = g.summary;
            uint8_t mustAlign = 1;
            if (g.tKind != ORX_CDR_TK_UNION && r.valid && r.primitiveAlignment != 0 &&
                r.primitiveAlignment >= in->u.primitive.primitiveAlignment && r.byteCount % r.primitiveAlignment == 0 &&
                !r.optional && !r.afterCollectionHeader && !collectionHeader) {
                mustAlign = 0;
            }
            in->u.primitive.mustAlign = mustAlign;
        }
    }

    const uint32_t offset = in->memberOffsets[0];
    const bool merged = !collectionHeader && tryMerge(g, s, in, collectionHeader, callbacks, offset);
    if (!merged) {
        RunSummary &r = g.summary;
        memset(&r, 0, sizeof(r));
        r.valid = true;
        r.opcode = in->opcode;
        r.accessKind = in->accessKind;
        r.callbacks = callbacks;
        r.afterCollectionHeader = collectionHeader;
        r.optional = accessKind != ORX_XCDR_ACCESS_KIND_INLINE;
        r.offset = offset;
        const uint32_t kindBits = in->opcode & ORX_XCDR_OP_KIND_MASK;
        if (kindBits == ORX_XCDR_OP_KIND_PRIMITIVE) {
            r.byteCount = in->u.primitive.byteCount;
            r.primitiveAlignment = in->u.primitive.primitiveAlignment;
            r.primitiveSize = in->u.primitive.primitiveSize;
            r.enumCheck = in->u.primitive.enumType != NULL;
        } else if (kindBits == ORX_XCDR_OP_KIND_STRING || kindBits == ORX_XCDR_OP_KIND_WSTRING) {
            r.byteCount = in->elementCount;
            r.charMaxCount = in->u.string.charMaxCount;
        }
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
    if (mutableAggregate &&
        (g.kind == ORX_XCDR_PROGRAM_KIND_DESERIALIZE || g.kind == ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY ||
         (g.kind == ORX_XCDR_PROGRAM_KIND_SKIP && !p->xcdr2))) {
        p->memberIdIndex = ORXXCdrInstructionIndex_new(p, 0);
        if (p->memberIdIndex == NULL) {
            report2s(ORX_XCDR_LOG_MSG_CREATE_FAILURE_ss, "program member ID index", typeName(g.tc), __func__, __LINE__);
            return false;
        }
        if (p->hasBaseType && g.kind != ORX_XCDR_PROGRAM_KIND_SKIP &&
            !ORXXCdrInterpreter_mergeBaseProgramMemberIdIndex(p)) {
            report2s(ORX_XCDR_LOG_MSG_CREATE_FAILURE_ss, "program base member ID index entries", typeName(g.tc),
                     __func__, __LINE__);
            return false;
        }
    }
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
            if (p->labelIndex == NULL) {
                report2s(ORX_XCDR_LOG_MSG_CREATE_FAILURE_ss, "program label index", typeName(g.tc), __func__, __LINE__);
                return false;
            }
        }
    }
    return true;
}

void decideFastPath(ORXXCdrProgram *p) noexcept
{
    /* An XCDR1 mutable type is a parameter list even without members (its
     * sentinel is read by the full executor). */
    if (p->alignmentSensitive || p->discriminatorKind != 0 || p->memberIdIndex != NULL ||
        (!p->xcdr2 && p->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE)) {
        p->fastPathOk = 0;
        return;
    }
    for (uint32_t i = 0; i < p->instructionCount; ++i) {
        const ORXXCdrInstruction *in = &p->instructions[i];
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
        const ORXCdrTypeCode *types[2] = {in->memberType, in->elementType};
        for (const ORXCdrTypeCode *t : types) {
            const ORXXCdrSampleAccessInfo *sai = t != NULL ? t->sampleAccessInfo : NULL;
            if (sai == NULL) continue;
            /* A sequence's own callbacks are how the fast path reaches it. */
            const bool isSequence = kindOf(t) == ORX_CDR_TK_SEQUENCE;
            if (sai->setSequenceElement != NULL ||
                (!isSequence && sai->getSequenceBuffer != NULL && !sai->callbacksForPointersOnly)) {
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
    if (list == NULL) return true;
    if (list->inlineList != NULL) {
        for (ORXXCdrProgram *p = list->inlineList->first; p != NULL; p = p->next) {
            if (!f(p)) return false;
        }
    }
    if (list->skipList != NULL && list->skipList->skiplist != NULL) {
        for (VRAKSkiplistNode *n = list->skipList->skiplist->head->forward[0]; n != NULL; n = n->forward[0]) {
            if (n->userData != NULL && !f((ORXXCdrProgram *)n->userData)) return false;
        }
    }
    return true;
}

/* Whether the maximum or minimum sizes of a top-level program are computed
 * once here: its programs then keep only their cachedSize. */
bool sizesPrecomputed(const ORXXCdrProgram *p, ORXXCdrProgramKind kind, const ORXXCdrProgramGenProperty *props) noexcept
{
    return p->ownsDependentPrograms && props->enumsAsPrimitives && props->resolveAliases && props->flattenPlainTypes &&
           (kind == ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE ||
            (kind == ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE && props->xcdr2));
}

/* Every program of the top-level program's list gets its maximum (or
 * minimum) size in cachedSize, measured while all of them still have their
 * instructions (key mode for key programs); then all release them. */
bool precomputeSizes(ORXXCdrProgram *top, ORXXCdrProgramKind kind, const ORXXCdrProgramGenProperty *props) noexcept
{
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
        p->cachedSize = ctx.sizeOverflow ? ORX_XCDR_MAX_SERIALIZED_SIZE : size;
        return ok != 0;
    });
    if (!measured) return false;
    forEachListedProgram(top->dependentPrograms, [](ORXXCdrProgram *p) {
        ORXXCdrProgram_releaseInstructions(p);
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

} // namespace

extern "C" {

uint8_t ORXXCdrInterpreter_generateDHeaderInstruction(struct ORXXCdrInstruction *instruction, ORXXCdrProgramKind kind,
                                                      uint8_t collection) noexcept
{
    uint8_t action;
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
        if (member == NULL) {
            instruction->u.memberHeader.v1HeaderForm = ORX_XCDR_V1_HEADER_FORM_SHORT;
            return 1;
        }
        if (member->id >= ORX_XCDR1_PID_EXTENDED) {
            instruction->u.memberHeader.v1HeaderForm = ORX_XCDR_V1_HEADER_FORM_EXTENDED;
        } else if (isPrimitiveLike(t, true)) {
            instruction->u.memberHeader.v1HeaderForm = ORX_XCDR_V1_HEADER_FORM_SHORT;
        } else {
            instruction->u.memberHeader.v1HeaderForm = ORX_XCDR_V1_HEADER_FORM_BY_SIZE;
        }
        instruction->u.memberHeader.memberMayGrow = ORXXCdrTypeCode_hasOptionalMember(t, 1, NULL) ? 1 : 0;
        return 1;
    }
    const uint32_t mask = program->complianceMask;
    const bool collectionRule = (mask & ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER) != 0;
    const bool enumArrays = (mask & ORX_XCDR_COMPLIANCE_ENUM_AS_PRIMITIVE_ELEMENT) != 0;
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
        lc = ORX_XCDR_LC_NEXTINT_BYTES;
    } else if (isAggregate(k)) {
        lc = ORXXCdrTypeCode_getExtensibilityKind(t) == ORX_CDR_EXTENSIBILITY_FINAL ? ORX_XCDR_LC_NEXTINT
                                                                                    : ORX_XCDR_LC_NEXTINT_BYTES;
    } else if (k == ORX_CDR_TK_ARRAY) {
        lc = (collectionRule && !isPrimitiveLike(resolved(t->contentType), enumArrays)) ? ORX_XCDR_LC_NEXTINT_BYTES
                                                                                        : ORX_XCDR_LC_NEXTINT;
    } else if (k == ORX_CDR_TK_SEQUENCE) {
        const ORXCdrTypeCode *e = resolved(t->contentType);
        if (isPrimitiveLike(e, !collectionRule || enumArrays)) {
            switch (ORXXCdr_TCKind_g_primitiveCdrSizes[ORX_XCDR_ENCODING_ROW_XCDR2][kindOf(e)]) {
            case 1: lc = ORX_XCDR_LC_NEXTINT_BYTES; break;
            case 4: lc = ORX_XCDR_LC_NEXTINT_4_BYTE_ELEMENTS; break;
            case 8: lc = ORX_XCDR_LC_NEXTINT_8_BYTE_ELEMENTS; break;
            default: lc = ORX_XCDR_LC_NEXTINT; break;
            }
        } else {
            lc = collectionRule ? ORX_XCDR_LC_NEXTINT_BYTES : ORX_XCDR_LC_NEXTINT;
        }
    }
    instruction->u.memberHeader.lengthCode = lc;
    return 1;
}

uint8_t ORXXCdrInterpreter_mergeBaseProgramMemberIdIndex(struct ORXXCdrProgram *program) noexcept
{
    if (program == NULL || program->memberIdIndex == NULL || program->instructions == NULL) {
        return 0;
    }
    uint32_t first = 0;
    while (first < program->instructionCount && isHeaderOpcode(program->instructions[first].opcode)) {
        ++first;
    }
    if (first >= program->instructionCount || program->instructions[first].opcode != ORX_XCDR_OP_DESER_COMPLEX) {
        return 0;
    }
    const ORXXCdrProgram *base = program->instructions[first].u.complex.program;
    if (base == NULL || base->memberIdIndex == NULL || base->memberIdIndex->count == 0) {
        return 0;
    }
    ORXXCdrInstructionIndex *index = program->memberIdIndex;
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
    if (messageId == ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_STRING_FAILURE_ssus) {
        p[2].kind = ORX_XCDR_LOG_PARAM_UINT32;
        p[2].uint32Value = instruction != NULL ? instruction->u.string.charMaxCount - 1 : 0;
        p[3].kind = ORX_XCDR_LOG_PARAM_STRING;
        const ORXCdrTCKind k = typeCode != NULL ? ORXXCdrTypeCode_kindOf(typeCode) : 0;
        p[3].stringValue = instruction != NULL && instruction->member != NULL && instruction->member->name != NULL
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
    static const char *const METHOD = "ORXXCdrInterpreter_generateTypePluginProgram";
    if (typeCode == NULL || properties == NULL) {
        logError1s(__FILE__, __LINE__, METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s,
                   typeCode == NULL ? "typeCode" : "properties");
        return NULL;
    }
    if (ORXCdrTypeCode_isSerializedForm(typeCode)) {
        logError1s(__FILE__, __LINE__, METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s,
                   "typecode is in CDR representation");
        return NULL;
    }
    if (properties->keyHashOrder &&
        (properties->littleEndian || !properties->xcdr2 || !properties->keyOnly ||
         (kind != ORX_XCDR_PROGRAM_KIND_SERIALIZE && kind != ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE))) {
        ORXXCdrInterpreter_reportGenerationFailure(typeCode, NULL, kind, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss,
                                                   METHOD, __LINE__);
        return NULL;
    }
    ORXXCdrProgram *found = findProgramInList(list, typeCode, kind, properties->keyOnly ? 1 : 0);
    if (found != NULL) {
        return found;
    }

    Generation g;
    memset(&g, 0, sizeof(g));
    g.tc = typeCode;
    g.kind = kind;
    g.props = properties;
    g.needsSwap = kind != ORX_XCDR_PROGRAM_KIND_SKIP && kind != ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE &&
                  kind != ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE && kind != ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE &&
                  !properties->littleEndian;

    ORXXCdrDependentProgramList *l = list;
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(typeCode, &l, kind, properties);
    if (program == NULL) {
        report2s(ORX_XCDR_LOG_MSG_CREATE_FAILURE_ss, "program", typeName(typeCode), METHOD, __LINE__);
        return NULL;
    }
    g.program = program;
    const ORXXCdrSampleAccessInfo *sai = typeCode->sampleAccessInfo;
    if (kind == ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE && program->unbounded &&
        (sai == NULL || sai->bindingKind != ORX_XCDR_BINDING_KIND_KEEP_MAX_SIZE_PROGRAM)) {
        return program;
    }
    g.collectionHeaders = program->xcdr2 && (program->complianceMask & ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER) != 0;
    g.enumArrays = (program->complianceMask & ORX_XCDR_COMPLIANCE_ENUM_AS_PRIMITIVE_ELEMENT) != 0;

    const ORXCdrTCKind tcKind = ORXXCdrTypeCode_kindOf(typeCode);
    switch (tcKind) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
    case ORX_CDR_TK_ALIAS:
    case ORX_CDR_TK_VALUE: break;
    default:
        fail(g, NULL, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
        discard(program);
        return NULL;
    }
    if ((tcKind == ORX_CDR_TK_STRUCT || tcKind == ORX_CDR_TK_UNION) && kind != ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE &&
        kind != ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE && sai == NULL) {
        report2s(ORX_XCDR_LOG_MSG_GET_FAILURE_ss, "sample access info", typeName(typeCode), METHOD, __LINE__);
        discard(program);
        return NULL;
    }
    if (sai != NULL && sai->typeSizes[0] >= MAX_COUNT) {
        report2s(ORX_XCDR_LOG_MSG_GET_FAILURE_ss, "type size is too big", typeName(typeCode), METHOD, __LINE__);
        discard(program);
        return NULL;
    }

    g.wrapped = !isAggregate(tcKind);
    g.tKind = g.wrapped ? ORX_CDR_TK_STRUCT : tcKind;
    if (tcKind == ORX_CDR_TK_ENUM) g.tKind = ORX_CDR_TK_ENUM;
    g.keyed = ORXXCdrTypeCode_isKeyed(typeCode) != 0;
    const bool dheader = program->xcdr2 && !g.wrapped && program->extensibility != ORX_CDR_EXTENSIBILITY_FINAL &&
                         !properties->keyHashOrder;
    if (isStructLike(tcKind)) {
        int32_t alignment = -1;
        ORXXCdrTypeCode_getAlignment(
            typeCode, &alignment, program->xcdr2 ? ORX_XCDR_ENCODING_ROW_XCDR2 : ORX_XCDR_ENCODING_ROW_XCDR1, 0, NULL);
        program->firstAlignment = alignment > 0 ? (uint32_t)alignment : 8u;
    }
    g.memberHeaders =
        !g.wrapped && program->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE &&
        (kind == ORX_XCDR_PROGRAM_KIND_SERIALIZE || kind == ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE ||
         kind == ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE || kind == ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE) &&
        !properties->keyHashOrder;

    /* Slots: base or discriminator first, then the members. */
    const uint32_t memberCount = g.wrapped ? 1u : (typeCode->members != NULL ? typeCode->memberCount : 0u);
    const bool hasBase = program->hasBaseType || (tcKind == ORX_CDR_TK_VALUE && typeCode->contentType != NULL &&
                                                  kindOf(typeCode->contentType) != ORX_CDR_TK_NULL);
    const uint32_t leading = (tcKind == ORX_CDR_TK_UNION || hasBase) ? 1u : 0u;
    if (tcKind == ORX_CDR_TK_UNION) {
        program->discriminatorKind = kindOf(resolved(typeCode->contentType));
        int32_t def = 0;
        if (!ORXXCdrTypeCode_selectDefaultDiscriminator(typeCode, &def,
                                                        (ORXXCdrInterpreter_getGlobalXtypeComplianceMask() &
                                                         ORX_XCDR_COMPLIANCE_DEFAULT_DISCRIMINATOR_ANNOTATION) != 0)) {
            fail(g, NULL, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
            discard(program);
            return NULL;
        }
        program->defaultDiscriminator = def;
        program->discriminatorIndex = (dheader ? 1u : 0u) + (g.memberHeaders ? 1u : 0u);
    }

    /* Each slot yields at most a member header, a collection DHEADER and
     * its own instruction; then a DHEADER and a sentinel. */
    const uint64_t capacity = 3ull * (memberCount + leading) + 2u;
    if (capacity * sizeof(ORXXCdrInstruction) >= 0x80000000ull ||
        !ORXOsapiHeap_allocateArray(&program->instructions, capacity, ORXXCdrInstruction)) {
        ORXXCdrLogParam p[2] = {};
        p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_INT32;
        p[0].int32Value = (int32_t)(capacity > 0x7fffffff ? 0x7fffffff : capacity);
        p[1].int32Value = (int32_t)sizeof(ORXXCdrInstruction);
        ORXXCdrLog_logWithParams(__FILE__, METHOD, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                 ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, 2, p);
        program->instructions = NULL;
        discard(program);
        return NULL;
    }
    g.capacity = (uint32_t)capacity;
    memset(program->instructions, 0, (size_t)capacity * sizeof(ORXXCdrInstruction));
    if (dheader) {
        ORXXCdrInstruction *h = appendInstruction(g);
        ORXXCdrInterpreter_generateDHeaderInstruction(h, kind, 0);
    }

    /* Member order: declaration order, or member-id order for key hashes. */
    uint32_t *order = NULL;
    if (!g.wrapped && memberCount > 0) {
        if (!ORXOsapiHeap_allocateArray(&order, memberCount, uint32_t)) {
            ORXXCdrLogParam p[2] = {};
            p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_INT32;
            p[0].int32Value = (int32_t)memberCount;
            p[1].int32Value = 8;
            ORXXCdrLog_logWithParams(__FILE__, "ORXXCdrInterpreter_createMemberIndexArray", __LINE__,
                                     ORX_XCDR_LOG_LEVEL_ERROR, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, 2, p);
            fail(g, NULL, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
            discard(program);
            return NULL;
        }
        for (uint32_t i = 0; i < memberCount; ++i) order[i] = i;
        if (properties->keyHashOrder && isStructLike(tcKind)) {
            /* Insertion sort by member id: stable, and member counts are
             * small. */
            for (uint32_t i = 1; i < memberCount; ++i) {
                const uint32_t v = order[i];
                uint32_t j = i;
                while (j > 0 && typeCode->members[order[j - 1]].id > typeCode->members[v].id) {
                    order[j] = order[j - 1];
                    --j;
                }
                order[j] = v;
            }
        }
    }

    bool ok = true;
    if (leading) {
        Slot s;
        memset(&s, 0, sizeof(s));
        s.type = typeCode->contentType;
        s.isDisc = tcKind == ORX_CDR_TK_UNION;
        s.isBase = !s.isDisc;
        s.infoIndex = 0;
        if (s.isDisc || s.type != NULL) {
            ok = generateSlot(g, s);
        }
    }
    for (uint32_t i = 0; ok && i < memberCount; ++i) {
        Slot s;
        memset(&s, 0, sizeof(s));
        if (g.wrapped) {
            s.wrapped = true;
            s.memberIndex = 0;
            if (tcKind == ORX_CDR_TK_SEQUENCE || typeCode->contentType == NULL) {
                s.type = typeCode;
            } else {
                s.type = typeCode->contentType;
            }
            if (tcKind == ORX_CDR_TK_ARRAY) s.wrappedCount = arrayLevelCount(typeCode);
        } else {
            const uint32_t mi = order[i];
            s.member = &typeCode->members[mi];
            s.type = s.member->type;
            s.memberIndex = mi;
            s.infoIndex = tcKind == ORX_CDR_TK_UNION ? mi + 1 : mi;
        }
        if (s.type == NULL) {
            ok = fail(g, NULL, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
            break;
        }
        ok = generateSlot(g, s);
    }
    if (order != NULL) {
        ORXOsapiHeap_freeArray(order);
    }
    if (ok && !program->xcdr2 && g.memberHeaders) {
        ORXXCdrInstruction *in = appendInstruction(g);
        in->opcode = kind == ORX_XCDR_PROGRAM_KIND_SERIALIZE ? ORX_XCDR_OP_SER_SENTINEL_HEADER
                                                             : ORX_XCDR_OP_SKIP_SENTINEL_HEADER;
    }
    if (ok) ok = buildIndexes(g);
    if (!ok) {
        discard(program);
        return NULL;
    }
    if (program->instructionCount == 0) {
        ORXOsapiHeap_freeArray(program->instructions);
        program->instructions = NULL;
    }
    decideFastPath(program);
    fusedProgramBuild(program);
    if (sizesPrecomputed(program, kind, properties) && !precomputeSizes(program, kind, properties)) {
        fail(g, NULL, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, __LINE__);
        discard(program);
        return NULL;
    }
    return program;
}

} // extern "C"
