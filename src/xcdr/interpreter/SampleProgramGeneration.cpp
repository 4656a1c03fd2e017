/* Sample program generation: a TypeCode and its sample access info -> the
 * initialize-sample or allocated-members program.
 *
 * A struct or value type gets one instruction per member (the members of
 * its base types first), a union its discriminator, the member that the
 * default discriminator selects, then its other members; a sequence, array
 * or alias one instruction for its element. Instructions of members with
 * nothing to do are not kept: under a fixed-layout binding (zero-filled
 * samples) an initialize program keeps only members with a non-zero
 * default and those that need storage, and an allocated-members program
 * keeps only members that hold storage.
 *
 * Nested types get their own program, generated into the dependent-program
 * list of the top-level program; a program is registered there before its
 * instructions exist, so a type that reaches itself finds its own program
 * and generation ends.
 */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "xcdr/interpreter/SampleProgram.h"
#include "xcdr/interpreter/SampleProgram_impl.h"
#include "xcdr/interpreter/TypePluginProgram.h"

namespace zeph::xcdr::detail {

namespace {

// Failures of whole-program steps are logged under GEN_METHOD and failures while filling one
// instruction under POPULATE_METHOD, so a log record tells which half of the recursion gave up.
const char *const GEN_METHOD = "ORXXCdrInterpreter_generateSampleProgramI";
const char *const POPULATE_METHOD = "ORXXCdrSampleInterpreter_populateInstruction";
/* Value types chain their bases; a longer chain is taken as a cycle. */
const uint32_t MAX_BASE_CHAIN = 1024;

// One record is passed by reference through the whole recursion. The kind and the binding are
// fixed by the top-level type, so a nested type is generated under the top-level binding even when
// its own access info names another supported one. The list may start null; program creation
// receives its address, and nested programs then register in the same list.
struct GenContext {
    uint8_t bindingKind;
    ORXXCdrDependentProgramList *list;
    ORXXCdrProgramKind kind;
};

// A false result is read as "allocated members" throughout, which holds because the entry point
// refuses any third program kind before a context exists.
bool isInitKind(const GenContext &ctx) noexcept { return ctx.kind == ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE; }

bool isPlain(const GenContext &ctx) noexcept { return ctx.bindingKind == ORX_XCDR_BINDING_KIND_GENERATED; }

// Gives log parameters a printable string even when the TypeCode is null or unnamed.
const char *genTypeName(const ORXCdrTypeCode *tc) noexcept
{
    return tc != nullptr && tc->name != nullptr ? tc->name : "NULL";
}

void genFailure(const ORXCdrTypeCode *tc, const ORXXCdrInstruction *in, const GenContext &ctx, uint32_t messageId,
                const char *method, int32_t line) noexcept
{
    ORXXCdrInterpreter_reportGenerationFailure(tc, in, ctx.kind, messageId, method, line);
}

/* Deletes a program whose generation failed: a top-level one with its whole
 * list; a nested one stays registered and goes with the list. */
void discardProgram(ORXXCdrProgram *program) noexcept
{
    if (program != nullptr && program->ownsDependentPrograms) {
        ORXXCdrInterpreter_deleteProgram(program);
    }
}

/* The default value an instruction initialises to: the member's, or the
 * member type's own (for enumerations without a member default too). */
const ORXXCdrAnnotationParameterValue *defaultOf(const ORXCdrTypeCodeMember *member,
                                                 const ORXCdrTypeCode *memberType) noexcept
{
    // A kind of 0 marks a default that was not set, so the lookup falls through to the member
    // type.
    if (member != nullptr && member->annotations.defaultValue.kind != 0) {
        return &member->annotations.defaultValue;
    }
    // Discriminators and the elements of arrays and aliases have no member record, so their type's
    // own default applies whatever its kind. A real member reaches its type's default only for an
    // enumeration, whose default need not be zero.
    if (memberType != nullptr && (member == nullptr || kindOf(memberType) == ORX_CDR_TK_ENUM)) {
        return &memberType->annotations.defaultValue;
    }
    // Null means that no default is known; the caller then treats the member as defaulting to
    // zero.
    return nullptr;
}

// These kinds are the ones whose instruction refers to a nested program. An alias can show up here
// because a member held through a pointer keeps its alias unresolved.
bool isComplexKind(ORXCdrTCKind k) noexcept
{
    return k == ORX_CDR_TK_STRUCT || k == ORX_CDR_TK_UNION || k == ORX_CDR_TK_SEQUENCE || k == ORX_CDR_TK_ARRAY ||
           k == ORX_CDR_TK_ALIAS || k == ORX_CDR_TK_VALUE;
}

// Enumerations are handled as primitives: they get a kind, size and alignment in the instruction
// and no nested program.
bool isPrimitiveMemberKind(ORXCdrTCKind k) noexcept { return ORXXCdrTCKind_isPrimitive(k) || k == ORX_CDR_TK_ENUM; }

/* Bytes an optional array member takes: its element count times the size
 * of one element (a pointer for strings and for external elements). */
uint32_t optionalArraySizeOf(const ORXCdrTypeCode *arrayType, bool elementsArePointers,
                             bool alignmentSensitive) noexcept
{
    // The count is widened to 64 bits so that the product with the element size cannot wrap before
    // it is checked.
    const uint64_t count = ORXXCdrTypeCode_getArrayElementCount(arrayType);
    const ORXCdrTypeCode *element = ORXXCdrTypeCode_resolveAlias(arrayType->contentType);
    uint64_t size = 0;
    if (elementsArePointers) {
        // External elements take one 8-byte pointer slot each, whatever they point to: an array of
        // 10 gives 80 bytes.
        size = 8;
    } else if (element != nullptr) {
        const ORXCdrTCKind ek = kindOf(element);
        if (ek == ORX_CDR_TK_STRING || ek == ORX_CDR_TK_WSTRING) {
            size = zeph::xcdr::detail::typeSizeOf(element) != 0 ? zeph::xcdr::detail::typeSizeOf(element) : 8u;
        } else {
            // The element size comes from the same helper that fills real array instructions, so
            // the two cannot disagree. A scratch instruction receives the result and is then
            // dropped.
            ORXXCdrInstruction probe;
            memset(&probe, 0, sizeof(probe));
            ORXXCdrInterpreter_setArrayElementSizes(&probe, arrayType, element, alignmentSensitive ? 1 : 0, 8);
            size = probe.u.sample.elementSizes[0];
        }
    }
    const uint64_t total = count * size;
    // Zero covers two cases: an element type that does not resolve, where the size stayed 0, and a
    // total above 0x7fffffff, which is not cut down to its low 32 bits.
    return total > 0x7fffffffu ? 0u : (uint32_t)total;
}

// Declared ahead because the two functions call each other: a program fills its instructions, and
// an instruction of a complex type asks for a program.
ORXXCdrProgram *generateSampleProgramI(const ORXCdrTypeCode *typeCode, bool isPointer,
                                       const ORXXCdrProgramGenProperty *properties, GenContext &ctx) noexcept;

/* Fills one instruction; *kept says whether the program keeps it. False
 * after a logged failure. */
bool populateInstruction(ORXXCdrProgram *program, ORXXCdrInstruction *in, bool *kept, const ORXCdrTypeCode *owner,
                         bool ownerIsPointer, const ORXCdrTypeCode *memberTypeIn, uint32_t memberIndex,
                         const ORXXCdrProgramGenProperty *properties, GenContext &ctx) noexcept
{
    // The slot may still hold a member that was populated earlier and not kept, since callers
    // reuse it for the next one. Without the clearing, old offsets or flags would leak into the
    // new instruction.
    memset(in, 0, sizeof(*in));
    *kept = false;
    const ORXCdrTCKind ownerKind = kindOf(owner);
    const bool init = isInitKind(ctx);

    /* An array of zero-initialisable elements held in place under the plain
     * binding: one zero fill of the whole array, or nothing to release. */
    if (ownerKind == ORX_CDR_TK_ARRAY && isPlain(ctx) && !ownerIsPointer &&
        ORXXCdrTypeCode_isZeroInitializable(owner, init ? 1 : 0, nullptr)) {
        // Such an array holds no storage of its own, so the allocated-members program of the array
        // ends up with no instruction.
        if (!init) return true;
        const ORXCdrTypeCode *element = ORXXCdrTypeCode_resolveAlias(memberTypeIn);
        ORXXCdrInterpreter_setArrayElementSizes(in, owner, element != nullptr ? element : memberTypeIn,
                                                program->alignmentSensitive, 8);
        // The byte count is read out before the record is cleared: the element sizes were needed
        // for this product alone, and the record is then refilled as a run of octets. With 1000
        // elements of 8 bytes the instruction becomes 8000 octets of size 1.
        const uint64_t bytes = (uint64_t)ORXXCdrTypeCode_getArrayElementCount(owner) * in->u.sample.elementSizes[0];
        memset(in, 0, sizeof(*in));
        // The count has to fit the 32-bit elementCount, so an array of 4 GiB or more fails
        // generation instead of being filled in part.
        if (bytes >= 0x100000000ull) {
            genFailure(owner, in, ctx, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_PRIMITIVE_FAILURE_ss,
                       POPULATE_METHOD, __LINE__);
            return false;
        }
        in->memberType = &ORXXCdr_g_tc_octet;
        in->elementCount = (uint32_t)bytes;
        in->u.primitive.primitiveKind = ORX_CDR_TK_OCTET;
        in->u.primitive.primitiveAlignment = 1;
        in->u.primitive.primitiveSize = 1;
        in->opcode = ORXXCdrSampleInterpreter_generateInstructionOpcode(ctx.kind, ORX_XCDR_OP_KIND_PRIMITIVE);
        *kept = in->opcode != 0;
        // Opcode 0 has already been logged by the opcode function, so the failure is passed on
        // without another record from here.
        return in->opcode != 0;
    }

    /* The member record and the pointer flag; array, sequence and alias
     * owners act as a struct of one member with the owner's flag. */
    const bool structOwner = ownerKind == ORX_CDR_TK_STRUCT || ownerKind == ORX_CDR_TK_VALUE;
    const bool unionOwner = ownerKind == ORX_CDR_TK_UNION;
    // In a union, index 0 stands for the discriminator and index i + 1 for member i. Access info
    // slots use the same numbering, while the member array needs the index less one: memberIndex 3
    // reads members[2].
    const bool isDisc = unionOwner && memberIndex == 0;
    const ORXCdrTypeCodeMember *member = nullptr;
    if (structOwner && owner->members != nullptr && memberIndex < owner->memberCount) {
        member = &owner->members[memberIndex];
    } else if (unionOwner && !isDisc && owner->members != nullptr && memberIndex - 1 < owner->memberCount) {
        member = &owner->members[memberIndex - 1];
    }
    // The source of the flag depends on the owner: arrays and aliases get it from the caller, a
    // sequence from its own TypeCode, a struct or union member from its member record. A
    // discriminator is held in place.
    bool pointerFlag;
    if (ownerKind == ORX_CDR_TK_ARRAY || ownerKind == ORX_CDR_TK_ALIAS) {
        pointerFlag = ownerIsPointer;
    } else if (ownerKind == ORX_CDR_TK_SEQUENCE) {
        pointerFlag = owner->isPointer != 0;
    } else if (isDisc) {
        pointerFlag = false;
    } else {
        pointerFlag = member != nullptr && member->isPointer != 0;
    }
    // Behind a pointer the alias is kept, matching generateSampleProgramI, which does not resolve
    // it either when told isPointer. A pointer to an alias of a long therefore becomes a complex
    // instruction with a program for the alias, whereas the same member held in place resolves to
    // a plain primitive instruction.
    const ORXCdrTypeCode *mt = pointerFlag ? memberTypeIn : ORXXCdrTypeCode_resolveAlias(memberTypeIn);
    if (mt == nullptr) {
        genFailure(owner, in, ctx, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, POPULATE_METHOD, __LINE__);
        return false;
    }
    in->elementCount = 1;
    in->memberType = mt;

    /* Offsets from the owner's member access info (the discriminator's
     * slot is 0, the members follow it in a union). */
    const ORXXCdrSampleAccessInfo *ownerSai = saiOf(owner);
    // For an inherited member the owner is the base type that declares it, so the offsets come
    // from that base's access info, indexed from its own first member. Arrays, sequences and
    // aliases have no slots and keep offsets of zero.
    const bool hasSlots = (structOwner || unionOwner) && ownerSai != nullptr && ownerSai->memberAccessInfos != nullptr;
    if (hasSlots) {
        const ORXXCdrMemberAccessInfo *info = &ownerSai->memberAccessInfos[memberIndex];
        memcpy(in->memberOffsets, info->offsets, sizeof(in->memberOffsets));
        // The discriminator is exempt from skipping, because selection of a union member depends
        // on it.
        in->skipOnDeserialize = isDisc ? 0u : info->skipOnDeserialize;
    }
    // Returning here is a success with *kept false and opcode still 0, so the caller reuses the
    // slot for the next member.
    if (ctx.bindingKind == ORX_XCDR_BINDING_KIND_SKIP_MARKED && in->skipOnDeserialize != 0) {
        return true;
    }

    bool optional = false;
    bool sequenceOwner = false;
    switch (ownerKind) {
    case ORX_CDR_TK_ARRAY: {
        // The array's own count goes into the instruction, so one instruction serves all of its
        // elements; the element sizes give the stride.
        in->elementCount = ORXXCdrTypeCode_getArrayElementCount(owner);
        ORXXCdrInterpreter_setArrayElementSizes(in, owner, mt, program->alignmentSensitive, 8);
        break;
    }
    case ORX_CDR_TK_SEQUENCE:
        sequenceOwner = true;
        // For a sequence, memberType names the sequence itself and elementType what it contains.
        // The callback lookup further down reads the access info of memberType and so finds the
        // sequence's callbacks, not the element's.
        in->memberType = owner;
        in->elementType = mt;
        break;
    default:
        in->member = member;
        // Optionality is taken from members of structs and value types; for other owners it stays
        // false.
        optional = structOwner && isOptionalMember(member);
        break;
    }

    const ORXCdrTCKind mk = kindOf(mt);
    // For an array whose elements are not arrays, the pointer flag describes the elements, not the
    // array. The array then stays in place and the flag travels into its nested program, where
    // each element becomes external. For an array of arrays the pointer leads to the whole block,
    // so the array itself is external.
    const bool arrayOfNonArrays =
        mk == ORX_CDR_TK_ARRAY && kindOf(ORXXCdrTypeCode_resolveAlias(mt->contentType)) != ORX_CDR_TK_ARRAY;
    // External wins over optional when both apply. An optional array of external elements still
    // comes out as optional, since its pointer flag belongs to the elements.
    in->accessKind = pointerFlag && !arrayOfNonArrays ? ORX_XCDR_ACCESS_KIND_EXTERNAL
                     : optional                       ? ORX_XCDR_ACCESS_KIND_OPTIONAL
                                                      : ORX_XCDR_ACCESS_KIND_INLINE;
    /* Members held through a pointer own their block: the allocated-members
     * program keeps them (external ones too, unless a resolver reaches
     * storage the binding keeps). */
    if (!init && (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL ||
                  (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL && program->memberPointerResolver == nullptr))) {
        *kept = true;
    }
    // The plain binding does not promise a zero-filled sample, so even a member that defaults to
    // zero needs its write and stays in the program.
    if (init && isPlain(ctx)) *kept = true;
    // A sequence program exists for its one element instruction, so that instruction stays even
    // when the elements are primitives without defaults.
    if (sequenceOwner) *kept = true;

    const ORXXCdrSampleAccessInfo *memberSai = saiOf(in->memberType);
    // Needs accessKind to be settled first: a type that sets callbacksForPointersOnly is reached
    // through callbacks when it is optional or external, and directly when it is held in place.
    in->viaSequenceCallbacks = memberSai != nullptr && memberSai->getSequenceBuffer != nullptr &&
                               (!memberSai->callbacksForPointersOnly || in->accessKind != ORX_XCDR_ACCESS_KIND_INLINE);

    uint8_t instructionKind;
    if (isPrimitiveMemberKind(mk)) {
        instructionKind = sequenceOwner ? ORX_XCDR_OP_KIND_PRIMITIVE_SEQ : ORX_XCDR_OP_KIND_PRIMITIVE;
        in->u.primitive.primitiveKind = mk;
        in->u.primitive.primitiveAlignment =
            (uint32_t)ORXXCdr_TCKind_g_primitiveCdrAlignments[ORX_XCDR_ENCODING_ROW_XCDR2][mk];
        in->u.primitive.primitiveSize = (uint8_t)ORXXCdr_TCKind_g_primitiveCdrSizes[ORX_XCDR_ENCODING_ROW_XCDR2][mk];
        // Under a fixed-layout binding the zero fill already produced a default of 0, so a long
        // defaulting to 5 is kept and one defaulting to 0 is dropped. The discriminator is kept
        // regardless of its value.
        if (init && !sequenceOwner) {
            const ORXXCdrAnnotationParameterValue *d = defaultOf(member, mt);
            if (d != nullptr && ORXXCdrAnnotationParameterValue_isNonZero(d)) *kept = true;
            if (isDisc) *kept = true;
        }
    } else if (mk == ORX_CDR_TK_STRING || mk == ORX_CDR_TK_WSTRING) {
        // Narrow and wide strings share one opcode kind inside a sequence; charSize, 1 or 2, is
        // what tells them apart there.
        instructionKind = sequenceOwner             ? ORX_XCDR_OP_KIND_STRING_SEQ
                          : mk == ORX_CDR_TK_STRING ? ORX_XCDR_OP_KIND_STRING
                                                    : ORX_XCDR_OP_KIND_WSTRING;
        // The extra character is the terminator: a bound of 10 gives 11.
        in->u.string.charMaxCount = mt->length + 1u;
        in->u.string.charAlignment = mk == ORX_CDR_TK_STRING ? 1u : 2u;
        in->u.string.charSize = mk == ORX_CDR_TK_STRING ? 1u : 2u;
        // A length equal to unboundedSize passes, as that is how an unbounded string looks; a
        // greater one fails the whole program.
        if (program->unboundedSize < mt->length) {
            genFailure(owner, in, ctx, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_STRING_FAILURE_ssus,
                       POPULATE_METHOD, __LINE__);
            return false;
        }
        *kept = true;
    } else if (isComplexKind(mk)) {
        instructionKind = sequenceOwner               ? ORX_XCDR_OP_KIND_COMPLEX_SEQ
                          : mk == ORX_CDR_TK_ARRAY    ? ORX_XCDR_OP_KIND_ARRAY
                          : mk == ORX_CDR_TK_SEQUENCE ? ORX_XCDR_OP_KIND_SEQ
                                                      : ORX_XCDR_OP_KIND_COMPLEX;
        // The result may be a program still under construction when a type reaches itself. Storing
        // its address is enough, because that address does not change while its instructions are
        // being filled; nothing here may read its instructions yet.
        ORXXCdrProgram *nested = generateSampleProgramI(mt, pointerFlag, properties, ctx);
        if (nested == nullptr) {
            // Each level adds its own record, so a failure deep in a type leaves a trail from the
            // inner member out to the top-level type.
            genFailure(owner, in, ctx, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, POPULATE_METHOD, __LINE__);
            return false;
        }
        in->u.sample.sampleProgram = nested;
        if (mk == ORX_CDR_TK_ARRAY && !sequenceOwner) {
            // Filled in for every array member, optional or not. The elements count as pointers
            // under the same condition that handed the pointer flag down to them.
            in->u.sample.optionalArraySize =
                optionalArraySizeOf(mt, pointerFlag && arrayOfNonArrays, program->alignmentSensitive != 0);
        }
        *kept = true;
    } else {
        // A member of any other kind fails generation rather than being left out, since a sample
        // with an unhandled member could not be initialised or released properly.
        genFailure(owner, in, ctx, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, POPULATE_METHOD, __LINE__);
        return false;
    }
    in->opcode = ORXXCdrSampleInterpreter_generateInstructionOpcode(ctx.kind, instructionKind);
    if (in->opcode == 0) return false;
    return true;
}

/* The instruction array of a program: exactly count entries, zeroed. */
bool allocateInstructions(ORXXCdrProgram *program, uint64_t count) noexcept
{
    // A type without members keeps a null array, which settleInstructions accepts.
    if (count == 0) return true;
    // The byte size is checked in 64 bits before the allocator is asked, which limits the array to
    // less than 2 GiB.
    if (count * sizeof(ORXXCdrInstruction) >= 0x80000000ull ||
        !ORXOsapiHeap_allocateArray(&program->instructions, count, ORXXCdrInstruction)) {
        ORXXCdrLogParam p[2] = {};
        p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_INT32;
        // The log parameter is a signed 32-bit value, so a larger count is shown as 0x7fffffff.
        p[0].int32Value = (int32_t)(count > 0x7fffffffu ? 0x7fffffffu : count);
        p[1].int32Value = (int32_t)sizeof(ORXXCdrInstruction);
        ORXXCdrLog_logWithParams(__FILE__, GEN_METHOD, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                 ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, 2, p);
        // Deleting the failed program must not find a stale array pointer.
        program->instructions = nullptr;
        return false;
    }
    memset(program->instructions, 0, (size_t)count * sizeof(ORXXCdrInstruction));
    return true;
}

/* Keeps kept instructions of capacity: frees the array when none, shrinks
 * it when fewer (a failed shrink keeps the longer array). */
void settleInstructions(ORXXCdrProgram *program, uint32_t kept, uint64_t capacity) noexcept
{
    // Set after the last instruction is filled, so the count must not be relied on while the type
    // is still being generated.
    program->instructionCount = kept;
    if (program->instructions == nullptr) return;
    // An empty program has a null array as well as a count of 0, so readers have to check the
    // count before they touch the first instruction.
    if (kept == 0) {
        ORXOsapiHeap_freeArray(program->instructions);
        program->instructions = nullptr;
        return;
    }
    if (kept == capacity) return;
    ORXXCdrInstruction *exact = nullptr;
    if (!ORXOsapiHeap_allocateArray(&exact, kept, ORXXCdrInstruction)) {
        ORXXCdrLogParam p[2] = {};
        p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_INT32;
        p[0].int32Value = (int32_t)kept;
        p[1].int32Value = (int32_t)sizeof(ORXXCdrInstruction);
        ORXXCdrLog_logWithParams(__FILE__, GEN_METHOD, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                 ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, 2, p);
        // Logged but not treated as a failure: the longer array is still valid, and
        // instructionCount keeps readers away from the surplus entries.
        return;
    }
    // A byte copy is enough because instructions refer to programs, not to one another, and a
    // union's special instructions are recorded as indices. With 10 members and 3 kept, entries 0
    // to 2 move to an array of exactly 3.
    memcpy(exact, program->instructions, (size_t)kept * sizeof(ORXXCdrInstruction));
    ORXOsapiHeap_freeArray(program->instructions);
    program->instructions = exact;
}

bool generateStruct(ORXXCdrProgram *program, const ORXCdrTypeCode *tc, const ORXXCdrProgramGenProperty *properties,
                    GenContext &ctx, uint32_t *kept, uint64_t *capacity) noexcept
{
    /* A plain struct with nothing but zeroes to write: one zero fill. */
    if (isPlain(ctx) && ORXXCdrTypeCode_isZeroInitializable(tc, isInitKind(ctx) ? 1 : 0, nullptr)) {
        // Nothing to release: success with a kept count of 0, which leaves the program empty.
        if (!isInitKind(ctx)) return true;
        const ORXXCdrSampleAccessInfo *sai = saiOf(tc);
        // The zero fill replaces the member offsets by one size for the whole struct, and that
        // size is known from the access info alone.
        if (sai == nullptr) {
            genFailure(tc, nullptr, ctx, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, GEN_METHOD, __LINE__);
            return false;
        }
        *capacity = 1;
        if (!allocateInstructions(program, 1)) return false;
        ORXXCdrInstruction *in = &program->instructions[0];
        in->opcode = ORXXCdrSampleInterpreter_generateInstructionOpcode(ctx.kind, ORX_XCDR_OP_KIND_PRIMITIVE);
        in->memberType = &ORXXCdr_g_tc_octet;
        // A struct of 24 bytes becomes one instruction of 24 octets, starting at offset 0.
        in->elementCount = sai->typeSizes[0];
        in->u.primitive.primitiveKind = ORX_CDR_TK_OCTET;
        in->u.primitive.primitiveAlignment = 1;
        in->u.primitive.primitiveSize = 1;
        *kept = 1;
        return true;
    }
    /* The chain of declaring types, the most basic first. */
    const ORXCdrTypeCode *chain[64];
    uint32_t depth = 0;
    uint64_t total = 0;
    for (const ORXCdrTypeCode *t = tc; t != nullptr;) {
        if (depth == sizeof(chain) / sizeof(chain[0])) {
            genFailure(tc, nullptr, ctx, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, GEN_METHOD, __LINE__);
            return false;
        }
        chain[depth++] = t;
        // A null member array counts as no members, as in the filling loop below, so the capacity
        // covers every slot that loop can use.
        total += t->members != nullptr ? t->memberCount : 0u;
        // Inheritance is followed for value types, whose contentType names the base; a struct ends
        // the chain with itself.
        if (kindOf(t) != ORX_CDR_TK_VALUE) break;
        const ORXCdrTypeCode *base = ORXXCdrTypeCode_resolveAlias(t->contentType);
        if (base == nullptr || kindOf(base) != ORX_CDR_TK_VALUE || depth > MAX_BASE_CHAIN) break;
        t = base;
    }
    *capacity = total;
    if (!allocateInstructions(program, total)) return false;
    uint32_t n = 0;
    // Walks the chain backwards with an unsigned counter. If C derives from B and B from A, the
    // chain holds C, B, A and levels 2, 1, 0 emit the members of A first.
    for (uint32_t level = depth; level-- > 0;) {
        const ORXCdrTypeCode *declaring = chain[level];
        // With bit 2 set, each base also gets a program of its own in the list. The result is
        // tested and not linked from here, because the base's members are written into this
        // program as well.
        if (declaring != tc && (properties->generateFlattenedPrograms & 2u) != 0 &&
            generateSampleProgramI(declaring, false, properties, ctx) == nullptr) {
            ORXXCdrLogParam p[2] = {};
            p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_STRING;
            p[0].stringValue = ORXXCdrProgramKind_toString(ctx.kind);
            p[1].stringValue = genTypeName(declaring);
            ORXXCdrLog_logWithParams(__FILE__, GEN_METHOD, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                     ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, 2, p);
            return false;
        }
        for (uint32_t i = 0; declaring->members != nullptr && i < declaring->memberCount; ++i) {
            bool keep = false;
            // A member that is not kept leaves n unchanged, so the next one overwrites its slot
            // and the kept instructions stay dense and in declaration order.
            if (!populateInstruction(program, &program->instructions[n], &keep, declaring, false,
                                     declaring->members[i].type, i, properties, ctx)) {
                return false;
            }
            if (keep) ++n;
        }
    }
    *kept = n;
    return true;
}

bool generateUnion(ORXXCdrProgram *program, const ORXCdrTypeCode *tc, const ORXXCdrProgramGenProperty *properties,
                   GenContext &ctx, uint32_t *kept, uint64_t *capacity) noexcept
{
    // One slot more than there are members, for the discriminator, computed in 64 bits so that the
    // largest member count cannot wrap to 0.
    const uint32_t memberCount = tc->members != nullptr ? tc->memberCount : 0u;
    *capacity = (uint64_t)memberCount + 1u;
    if (!allocateInstructions(program, *capacity)) return false;
    bool keep = false;
    const ORXCdrTypeCode *disc = ORXXCdrTypeCode_resolveAlias(tc->contentType);
    if (disc == nullptr ||
        !populateInstruction(program, &program->instructions[0], &keep, tc, false, disc, 0, properties, ctx)) {
        // The other way into this branch, a failed populateInstruction, has logged already.
        if (disc == nullptr) {
            genFailure(tc, nullptr, ctx, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, GEN_METHOD, __LINE__);
        }
        return false;
    }
    // Slot 0 belongs to the discriminator even if keep came back false, as it does in an
    // allocated-members program. Members therefore start at index 1, and a union program has at
    // least one instruction.
    uint32_t n = 1;
    // The process-wide setting is read during generation and its effect is stored in the program;
    // changing it later does not alter programs that already exist.
    const bool annotationDefault =
        (ORXXCdrInterpreter_getGlobalXtypeComplianceMask() & ORX_XCDR_COMPLIANCE_DEFAULT_DISCRIMINATOR_ANNOTATION) != 0;
    int32_t v = 0;
    if (!ORXXCdrTypeCode_selectDefaultDiscriminator(tc, &v, annotationDefault ? 1 : 0)) {
        genFailure(tc, nullptr, ctx, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, GEN_METHOD, __LINE__);
        return false;
    }
    program->defaultDiscriminator = v;
    program->discriminatorKind = kindOf(disc);
    // A negative or out-of-range index is treated as a union without a default member.
    const int32_t defaultIndex =
        tc->defaultIndex >= 0 && (uint32_t)tc->defaultIndex < memberCount ? tc->defaultIndex : -1;
    int32_t selected = -1;
    // The default member is passed over so that an explicit label wins, and it is taken only if no
    // label matches. With members labelled 1 and 2 and a default member at index 2, v = 1 selects
    // index 0 and v = 7 selects index 2. Without a default member an unmatched value leaves -1.
    for (uint32_t i = 0; i < memberCount; ++i) {
        if ((int32_t)i != defaultIndex && ORXXCdrTypeCodeMember_hasLabel(&tc->members[i], v, 0)) {
            selected = (int32_t)i;
            break;
        }
    }
    if (selected < 0) selected = defaultIndex;
    // Holds a discriminator value that selects the default member, or NONE if there is no such
    // member. That need not be defaultDiscriminator, hence the second computation below.
    program->defaultMemberDiscriminator = defaultIndex < 0 ? NONE : (uint32_t)v;
    // Needed when the annotation steers the default discriminator to another member: v then
    // selects that member, so a value is chosen again with the annotation ignored. Without the
    // annotation setting, v came from that same call.
    if (defaultIndex >= 0 && annotationDefault && selected != defaultIndex) {
        int32_t w = 0;
        if (!ORXXCdrTypeCode_selectDefaultDiscriminator(tc, &w, 0)) {
            genFailure(tc, nullptr, ctx, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, GEN_METHOD, __LINE__);
            return false;
        }
        program->defaultMemberDiscriminator = (uint32_t)w;
    }
    program->defaultMemberInstruction = NONE;
    program->discriminatorIndex = NONE;
    if (selected >= 0) {
        // The selected member goes straight after the discriminator, so a default initialisation
        // can run the first two instructions and leave the other members alone.
        if (!populateInstruction(program, &program->instructions[1], &keep, tc, false, tc->members[selected].type,
                                 (uint32_t)selected + 1u, properties, ctx)) {
            return false;
        }
        // An initialize program keeps the selected member even if the zero fill already covers it,
        // so that slot 1 is not taken by a member the default discriminator does not select. If it
        // is dropped, n stays 1 and discriminatorIndex stays NONE to say so.
        if (keep || (isInitKind(ctx) && ctx.bindingKind != ORX_XCDR_BINDING_KIND_SKIP_MARKED &&
                     program->instructions[1].opcode != 0)) {
            n = 2;
            program->discriminatorIndex = 1;
            if (selected == defaultIndex) program->defaultMemberInstruction = 1;
        }
    }
    // The remaining members follow in declaration order. Dropped ones free their slot for the
    // next, so an instruction's index does not in general tell the member's index.
    for (uint32_t i = 0; i < memberCount; ++i) {
        if ((int32_t)i == selected) continue;
        if (!populateInstruction(program, &program->instructions[n], &keep, tc, false, tc->members[i].type, i + 1u,
                                 properties, ctx)) {
            return false;
        }
        if (keep) {
            // Recorded before n moves on. If the default member is not kept, the field stays NONE.
            if ((int32_t)i == defaultIndex) program->defaultMemberInstruction = n;
            ++n;
        }
    }
    *kept = n;
    return true;
}

ORXXCdrProgram *generateSampleProgramI(const ORXCdrTypeCode *typeCode, bool isPointer,
                                       const ORXXCdrProgramGenProperty *properties, GenContext &ctx) noexcept
{
    // A type held through a pointer keeps its alias and gets an alias program; otherwise the
    // program belongs to the resolved type, and several aliases of one type share it.
    const ORXCdrTypeCode *tc = isPointer ? typeCode : ORXXCdrTypeCode_resolveAlias(typeCode);
    if (tc == nullptr) {
        ORXXCdrInterpreter_reportGenerationFailure(typeCode, nullptr, ctx.kind,
                                                   ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, GEN_METHOD, __LINE__);
        return nullptr;
    }
    const ORXXCdrSampleAccessInfo *sai = saiOf(tc);
    // Missing access info is accepted at this level, because nested types may come without it; the
    // entry point demands it for the top-level type. Info that is present must name a supported
    // binding.
    if (sai != nullptr && !isSupportedBinding(sai->bindingKind)) {
        zeph::xcdr::detail::logError1s(__FILE__, __LINE__, GEN_METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s,
                                       "the sample programs are only supported for C, flat data, dynamic "
                                       "data, and sql filter language bindings");
        return nullptr;
    }
    // The search has to come before creation: it lets a type used by many members be generated
    // once, and it ends the recursion for a type that contains itself.
    ORXXCdrProgram *found = zeph::xcdr::detail::findProgramInList(ctx.list, tc, ctx.kind, 0);
    if (found != nullptr) return found;

    // The caller's properties stay untouched. The copy with both key settings cleared is also what
    // nested programs are generated with.
    ORXXCdrProgramGenProperty props = *properties;
    props.keyOnly = 0;
    props.keyHashOrder = 0;
    // From here on the program can be reached through the list, so a later failure has to go
    // through discardProgram, which knows whether this program may be deleted on its own.
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(tc, &ctx.list, ctx.kind, &props);
    if (program == nullptr) {
        ORXXCdrLogParam p[2] = {};
        p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_STRING;
        p[0].stringValue = "program";
        p[1].stringValue = genTypeName(tc);
        ORXXCdrLog_logWithParams(__FILE__, GEN_METHOD, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                 ORX_XCDR_LOG_MSG_CREATE_FAILURE_ss, 2, p);
        return nullptr;
    }
    // NONE marks "no such instruction or value". Programs of types other than unions keep all
    // three marks.
    program->discriminatorIndex = NONE;
    program->defaultMemberInstruction = NONE;
    program->defaultMemberDiscriminator = NONE;
    int32_t alignment = -1;
    ORXXCdrTypeCode_getAlignment(tc, &alignment, ORX_XCDR_ENCODING_ROW_XCDR2, 0, nullptr);
    // An alignment that could not be worked out leaves -1 and becomes 8.
    program->firstAlignment = alignment > 0 ? (uint32_t)alignment : 8u;

    uint32_t kept = 0;
    uint64_t capacity = 0;
    bool ok;
    const ORXCdrTCKind k = kindOf(tc);
    switch (k) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_VALUE: ok = generateStruct(program, tc, &props, ctx, &kept, &capacity); break;
    case ORX_CDR_TK_UNION: ok = generateUnion(program, tc, &props, ctx, &kept, &capacity); break;
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
    case ORX_CDR_TK_ALIAS: {
        capacity = 1;
        ok = allocateInstructions(program, 1);
        if (!ok) break;
        const ORXCdrTypeCode *element = ORXXCdrTypeCode_resolveAlias(tc->contentType);
        bool ownerIsPointer = false;
        if (k == ORX_CDR_TK_ARRAY) {
            // The flag stops at an array of arrays, since there the pointer has already been
            // applied to the whole block by the instruction that holds it. For other elements it
            // makes each element a pointer.
            ownerIsPointer = isPointer && kindOf(element) != ORX_CDR_TK_ARRAY;
        } else if (k == ORX_CDR_TK_ALIAS) {
            // An alias goes by its own flag. The isPointer argument describes how the holder
            // reaches the alias, and the holder's instruction already accounts for that.
            ownerIsPointer = tc->isPointer != 0;
        }
        bool keep = false;
        if (element == nullptr) {
            genFailure(tc, nullptr, ctx, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss, GEN_METHOD, __LINE__);
            ok = false;
            break;
        }
        // An alias passes its content type unresolved, because populateInstruction must be able to
        // keep a further alias behind a pointer. Arrays and sequences pass the resolved element.
        ok = populateInstruction(program, &program->instructions[0], &keep, tc, ownerIsPointer,
                                 k == ORX_CDR_TK_ALIAS ? tc->contentType : element, 0, &props, ctx);
        kept = ok && keep ? 1u : 0u;
        break;
    }
    // Primitives, strings and enumerations have no sample program of their own; as members they
    // are handled inside an instruction and do not get here.
    default: ok = false; break;
    }
    // A nested failure returns null to the instruction that asked, so each enclosing program fails
    // in turn until the one owning the list deletes everything.
    if (!ok) {
        ORXXCdrInterpreter_reportGenerationFailure(tc, nullptr, ctx.kind, ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss,
                                                   GEN_METHOD, __LINE__);
        discardProgram(program);
        return nullptr;
    }
    settleInstructions(program, kept, capacity);
    return program;
}

} // namespace


/* The bodies of the exported operations. */
namespace {

// The opcode is the instruction kind with the action bits of the program kind or-ed in. Callers
// take 0 as failure.
uint8_t generateInstructionOpcodeImpl(ORXXCdrProgramKind programKind, uint8_t instructionKind) noexcept
{
    switch (programKind) {
    case ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE: return (uint8_t)(instructionKind | ORX_XCDR_OP_ACTION_INITIALIZE);
    case ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE:
        return (uint8_t)(instructionKind | ORX_XCDR_OP_ACTION_ALLOCATED);
    default:
        zeph::xcdr::detail::logError1s(__FILE__, __LINE__, "ORXXCdrSampleInterpreter_generateInstructionOpcode",
                                       ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "sample program");
        zeph::xcdr::detail::logError1s(__FILE__, __LINE__, "ORXXCdrSampleInterpreter_generateInstructionOpcode",
                                       ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "stream program");
        return 0;
    }
}

struct ORXXCdrProgram *generateSampleProgramImpl(const struct ORXCdrTypeCode *typeCode,
                                                 struct ORXXCdrDependentProgramList *list, ORXXCdrProgramKind kind,
                                                 const struct ORXXCdrProgramGenProperty *properties) noexcept
{
    static const char *const METHOD = "ORXXCdrInterpreter_generateSampleProgram";
    if (typeCode == nullptr || properties == nullptr) {
        zeph::xcdr::detail::logError1s(__FILE__, __LINE__, METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s,
                                       typeCode == nullptr ? "typeCode" : "properties");
        return nullptr;
    }
    // Refused before the members are looked at, since the generator walks TypeCode records in
    // memory, not their serialized form.
    if (ORXCdrTypeCode_isSerializedForm(typeCode)) {
        zeph::xcdr::detail::logError1s(__FILE__, __LINE__, METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s,
                                       "typecode is in CDR representation");
        return nullptr;
    }
    // The opcode function is called for its log records alone; its result for such a kind is 0.
    if (kind != ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE && kind != ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE) {
        (void)ORXXCdrSampleInterpreter_generateInstructionOpcode(kind, 0);
        return nullptr;
    }
    // Follows the same alias rule as generateSampleProgramI, so the access info checked here
    // belongs to the very type the program is generated for.
    const ORXCdrTypeCode *top = typeCode->isPointer ? typeCode : ORXXCdrTypeCode_resolveAlias(typeCode);
    const ORXXCdrSampleAccessInfo *sai = top != nullptr ? saiOf(top) : nullptr;
    if (sai == nullptr) {
        ORXXCdrLogParam p[2] = {};
        p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_STRING;
        p[0].stringValue = "sample access info";
        p[1].stringValue = genTypeName(typeCode);
        ORXXCdrLog_logWithParams(__FILE__, METHOD, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR, ORX_XCDR_LOG_MSG_GET_FAILURE_ss,
                                 2, p);
        return nullptr;
    }
    GenContext ctx;
    // Not validated at this point: generateSampleProgramI checks the same access info before it
    // creates anything.
    ctx.bindingKind = sai->bindingKind;
    // A null list is replaced in this local context. The caller is not handed the new list; it is
    // reached through the returned program, which owns it.
    ctx.list = list;
    ctx.kind = kind;
    return generateSampleProgramI(typeCode, typeCode->isPointer != 0, properties, ctx);
}

} // namespace

} // namespace zeph::xcdr::detail

extern "C" {

uint8_t ORXXCdrSampleInterpreter_generateInstructionOpcode(ORXXCdrProgramKind programKind,
                                                           uint8_t instructionKind) noexcept
{
    return zeph::xcdr::detail::generateInstructionOpcodeImpl(programKind, instructionKind);
}

struct ORXXCdrProgram *
ORXXCdrInterpreter_generateSampleProgram(const struct ORXCdrTypeCode *typeCode,
                                         struct ORXXCdrDependentProgramList *list, ORXXCdrProgramKind kind,
                                         const struct ORXXCdrProgramGenProperty *properties) noexcept
{
    return zeph::xcdr::detail::generateSampleProgramImpl(typeCode, list, kind, properties);
}

} // extern "C"
