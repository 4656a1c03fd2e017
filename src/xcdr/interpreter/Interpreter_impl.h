/* What the interpreter's own files share: instruction classification and
 * the lookups in an instruction index. */
#ifndef xcdr_interpreter_Interpreter_impl_h
#define xcdr_interpreter_Interpreter_impl_h

#include <string.h>

#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeCode/SampleAccessInfo.h"

namespace zeph::xcdr::detail {

/* The size that stands for an unbounded string or sequence
 * (ORXXCdrInterpreter_getUnboundedSize, which reads it through
 * unboundedSize). */
extern uint32_t g_unboundedSize;

inline uint32_t unboundedSize() noexcept { return __atomic_load_n(&g_unboundedSize, __ATOMIC_RELAXED); }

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
inline uint32_t offsetOf(const ORXCdrStream *s) noexcept { return (uint32_t)(uintptr_t)(s->cursor - s->bufferStart); }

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

/* The numbers a member failure message adds after the type's and the
 * member's names: none, two unsigned (a bound and a length) or one signed
 * (a value). */
enum class FailureNumbers : uint8_t { none, twoUnsigned, oneSigned };

/* A message a direction's reporter knows, with the numbers it adds. */
struct FailureMessage {
    uint32_t id;
    FailureNumbers numbers;
};

/* The messages a direction's reporter knows (count of them), and the one
 * it logs for any other. */
struct FailureMessages {
    const FailureMessage *known;
    uint32_t count;
    uint32_t fallbackId;
};

/* Where a failure is reported from: the logged file, method and line. */
struct FailureSite {
    const char *file;
    const char *method;
    int32_t line;
};

/* Logs a member failure of either direction with the type's and the
 * member's names and the numbers its message adds; a message the direction
 * does not know is logged as its fallback with the two names. */
void reportMemberFailure(const ORXCdrTypeCode *typeCode, const ORXXCdrInstruction *instruction, uint32_t messageId,
                         const FailureMessages &messages, const uint32_t *numbers, const FailureSite &site) noexcept;

inline uint32_t memberOffset(const ORXXCdrProgram *p, const ORXXCdrInstruction *in, const void *sample) noexcept
{
    return p->alignmentSensitive ? in->memberOffsets[(uintptr_t)sample & 3u] : in->memberOffsets[0];
}

/* An external slot through the program's resolver (or read as a pointer). */
inline const char *resolveSlot(const ORXXCdrProgram *p, const char *slot, const ORXXCdrInstruction *in) noexcept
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

/* Size in memory of a type that has no sample access info of its own: what
 * its layout gives (enumerations and primitives by their size, arrays by
 * their elements, strings and types held through a pointer as a pointer);
 * 0 when the layout tells nothing. */
uint32_t layoutSizeOf(const ORXCdrTypeCode *t) noexcept;

/* Size of one element of a type in memory: its sample access info's size,
 * else the size its layout gives (an enumeration or an array element of a
 * sequence has no sample access info of its own). */
inline uint32_t typeSizeOf(const ORXCdrTypeCode *t) noexcept
{
    if (t == NULL) return 0u;
    return t->sampleAccessInfo != NULL ? t->sampleAccessInfo->typeSizes[0] : layoutSizeOf(t);
}

/* ---- Program walks: what the serialize, size and deserialize executors
 * share about headers, unions, element access and counting streams ------ */

/* The value instruction of the member whose header instruction is at i:
 * the next one, or under XCDR2 the one after a header in between (the
 * collection DHEADER of a delimited collection). ORX_XCDR_INSTRUCTION_INDEX_NONE
 * past the program's end. */
inline uint32_t memberValueIndex(const ORXXCdrProgram *p, uint32_t i) noexcept
{
    uint32_t v = i + 1;
    if (p->xcdr2 && v < p->instructionCount && isHeaderOpcode(p->instructions[v].opcode)) ++v;
    return v < p->instructionCount ? v : ORX_XCDR_INSTRUCTION_INDEX_NONE;
}

/* First instruction of the union branch whose member instruction is
 * selected: the one or two header instructions just before it, never
 * reaching back to the discriminator at discriminatorIndex. */
inline uint32_t unionBranchStart(const ORXXCdrProgram *p, uint32_t selected) noexcept
{
    uint32_t start = selected;
    while (start > p->discriminatorIndex + 1 && isHeaderOpcode(p->instructions[start - 1].opcode) &&
           selected - start < 2) {
        --start;
    }
    return start;
}

/* A member of a mutable XCDR1 union is followed by the program's sentinel
 * (its last instruction), whichever branch it is. */
inline bool isV1MutableUnion(const ORXXCdrProgram *p) noexcept
{
    return !p->xcdr2 && p->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE && p->discriminatorKind != 0;
}

/* Bytes a primitive run instruction takes on the wire. */
inline uint64_t primitiveRunBytes(const ORXXCdrInstruction *in) noexcept
{
    return in->u.primitive.primitiveSize == 1 ? in->u.primitive.byteCount
                                              : (uint64_t)in->elementCount * in->u.primitive.primitiveSize;
}

/* Values of a primitive instruction: elementCount, or for a byte run its
 * bytes over the size of one value. */
inline uint32_t primitiveValueCount(const ORXXCdrInstruction *in) noexcept
{
    const uint32_t orig = in->u.primitive.origPrimitiveSize;
    return in->u.primitive.primitiveSize != orig && orig != 0 ? in->u.primitive.byteCount / orig : in->elementCount;
}

/* Element-access layout: the type's values are reached one at a time
 * through getSequenceBuffer (its result holding the value) and stored
 * through setSequenceElement. */
inline bool hasElementAccess(const ORXCdrTypeCode *t) noexcept
{
    return t != NULL && t->sampleAccessInfo != NULL && t->sampleAccessInfo->setSequenceElement != NULL &&
           t->sampleAccessInfo->getSequenceBuffer != NULL;
}

/* A primitive member of an element-access layout. */
inline bool usesElementAccess(const ORXXCdrInstruction *in) noexcept
{
    return in->viaSequenceCallbacks && hasElementAccess(in->memberType);
}

/* Element index of an element-access layout, read through its type's
 * getSequenceBuffer into result (false when the callback reports none). */
inline bool elementValueOf(const ORXCdrTypeCode *t, const ORXCdrTypeCodeMember *member, const void *base,
                           uint32_t offset, uint32_t index, void *userContext,
                           ORXXCdrSequenceBufferResult *result) noexcept
{
    memset(result, 0, sizeof(*result));
    t->sampleAccessInfo->getSequenceBuffer(result, (void *)base, NULL, offset, index, t, member, 0, userContext);
    return !result->isNull;
}

/* The discriminator of a union sample as the label index compares it: read
 * from the sample by the program's discriminatorKind, or, in element-access
 * layouts, from the value getSequenceBuffer gives (kinds long, boolean and
 * wide char only). False for a kind that cannot be read. Defined with the
 * deserializer. */
bool sampleDiscriminator(const ORXXCdrProgram *p, const ORXXCdrInstruction *in, const void *sample, void *userContext,
                         int32_t *value) noexcept;

/* Where the characters of one received string go: a buffer, and (for a
 * string type with setSequenceElement) the binding's element callback,
 * through which the wide units and every terminator are stored. */
struct StringTarget {
    char *buffer;
    char *slot;
    const ORXCdrTypeCode *type;
    const ORXCdrTypeCodeMember *member;
    bool elementAccess;
};

/* The storage of one received string of n characters (terminator
 * included) in its slot, from the binding or the heap; false when the
 * binding refuses. Defined with the deserializer. */
bool stringStorage(const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *slot, uint32_t n,
                   const ORXCdrTypeCodeMember *member, ORXXCdrProgramContext *ctx, StringTarget *t) noexcept;

/* Moves a counting stream as writing would: aligned from its origin, then
 * n bytes. A counting stream has no memory; nothing is read or written. */
inline bool countBytes(ORXCdrStream *s, uint32_t alignment, uint64_t n) noexcept
{
    uint32_t padding = 0;
    if (alignment > 1) {
        const uint32_t from = (uint32_t)(uintptr_t)(s->cursor - s->alignmentOrigin);
        padding = (0u - from) & (alignment - 1u);
    }
    if (!fits(s, (uint64_t)padding + n)) return false;
    s->cursor += padding + n;
    return true;
}

/* A counting stream: no memory behind it, window start, origin and cursor
 * at address 8, length 0xffffffff, little endian and native order. The
 * encapsulation id tells the fast-forward its alignment period. */
inline void initCountingStream(ORXCdrStream *s, uint16_t encapsulationId) noexcept
{
    memset(s, 0, sizeof(*s));
    s->bufferStart = s->alignmentOrigin = s->cursor = (char *)(uintptr_t)8u;
    s->length = 0xffffffffu;
    s->endianness = ORX_CDR_LITTLE_ENDIAN;
    s->nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
    s->encapsulationId = encapsulationId;
}

} // namespace zeph::xcdr::detail

#endif /* xcdr_interpreter_Interpreter_impl_h */
