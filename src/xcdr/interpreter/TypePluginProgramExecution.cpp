/* Serialization by interpretation: the full and the fast executor, the
 * string writer, the range check and the failure report.
 *
 * An executor walks a serialize program instruction by instruction against
 * one sample in memory and writes at the stream's cursor; the encapsulation
 * header is the caller's. Nothing is allocated and nothing is kept between
 * calls: the state of one execution (pending DHEADER, open member header,
 * union branch) lives on the executor's stack, and the caller's context
 * carries only what nested executions share (inlineBase and annotations are
 * saved and put back around each nested call).
 *
 * Every write checks room first. A failure caused only by lack of room
 * leaves context->roomFailureOnly at 1 and logs nothing, so that a writer
 * can retry with a larger buffer; a failure caused by the sample's content
 * clears it and is logged where it arises and once more, generically, by
 * every enclosing executor.
 *
 * The serialized size of a sample (ORXXCdrInterpreter_getSerSampleSize) is
 * the same walk over a size program: the steps that frame members (member
 * headers, union branches, sequence frames, strings, complex members) are
 * written once, the size walk instantiating them to count on a counting
 * stream what the serializer writes (Counting, CountedHeaders). Its
 * failures go through the skip report.
 *
 * Element-access layouts (a member type with setSequenceElement) give each
 * value through getSequenceBuffer instead of an address in the sample.
 */
#include <math.h>
#include <string.h>

#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/interpreter/FusedProgram_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/MemberHeader.h"
#include "xcdr/stream/Stream.h"

using namespace zeph::xcdr::detail;

namespace {

const char *const SER_FULL_METHOD = "ORXXCdrInterpreter_fullSerializeSample";
const char *const SER_FAST_METHOD = "ORXXCdrInterpreter_fastSerializeSample";
const char *const SER_STRING_METHOD = "ORXXCdrInterpreter_serializeString";

/* ---- Stream writes (the caller has checked room unless noted) ---------- */

/* A run of bytes: the small sizes members have are copied with fixed-size
 * moves instead of a call into the C library. */
inline void copyBytes(char *to, const char *from, uint32_t n) noexcept
{
    switch (n) {
    case 1: *to = *from; return;
    case 2: memcpy(to, from, 2); return;
    case 4: memcpy(to, from, 4); return;
    case 8: memcpy(to, from, 8); return;
    case 16: memcpy(to, from, 16); return;
    default: memcpy(to, from, n); return;
    }
}

inline void put32(ORXCdrStream *s, uint32_t v) noexcept
{
    if (s->needByteSwap) v = __builtin_bswap32(v);
    memcpy(s->cursor, &v, 4);
    s->cursor += 4;
}

/* One element of size bytes from src, in the stream's byte order. */
inline void putElement(ORXCdrStream *s, const char *src, uint32_t size) noexcept
{
    if (!s->needByteSwap || size == 1) {
        memcpy(s->cursor, src, size);
    } else {
        switch (size) {
        case 2: {
            uint16_t v;
            memcpy(&v, src, 2);
            v = __builtin_bswap16(v);
            memcpy(s->cursor, &v, 2);
            break;
        }
        case 4: {
            uint32_t v;
            memcpy(&v, src, 4);
            v = __builtin_bswap32(v);
            memcpy(s->cursor, &v, 4);
            break;
        }
        case 8: {
            uint64_t v;
            memcpy(&v, src, 8);
            v = __builtin_bswap64(v);
            memcpy(s->cursor, &v, 8);
            break;
        }
        default: /* 16: reversed as a whole */
            for (uint32_t i = 0; i < 16; ++i) s->cursor[i] = src[15 - i];
            break;
        }
    }
    s->cursor += size;
}

/* ---- Failure reports ------------------------------------------------------ */

/* The size walk shares the serializer's code; its failures are reported
 * as skip failures under this method's name. */
const char *const SIZE_METHOD = "ORXXCdrInterpreter_getSerSampleSize";

/* The skip-report message of a serializer message, for the size walk. */
uint32_t sizeWalkMessage(uint32_t messageId) noexcept
{
    switch (messageId) {
    case ORX_XCDR_LOG_MSG_SERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu:
        return ORX_XCDR_LOG_MSG_SKIP_OUT_OF_BOUNDS_STRING_FAILURE_ssuu;
    case ORX_XCDR_LOG_MSG_SERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu:
        return ORX_XCDR_LOG_MSG_SKIP_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu;
    case ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss: return messageId;
    default: return ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss;
    }
}

/* Logs when the context asks for it and the failure is not a lack of room. */
void reportIf(const ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc, const ORXXCdrInstruction *in,
              uint32_t messageId, const uint32_t *numbers, const char *method, int32_t line) noexcept
{
    if (ctx->logFailures && !ctx->roomFailureOnly) {
        if (method == SIZE_METHOD) {
            ORXXCdrInterpreter_reportSkipFailure(tc, in, sizeWalkMessage(messageId), numbers, method, line);
        } else {
            ORXXCdrInterpreter_reportSerializeFailure(tc, in, messageId, numbers, method, line);
        }
    }
}

/* A failure of the sample's content, reported with its own message. */
bool contentFailure(ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc, const ORXXCdrInstruction *in,
                    uint32_t messageId, const uint32_t *numbers, const char *method, int32_t line) noexcept
{
    ctx->roomFailureOnly = 0;
    reportIf(ctx, tc, in, messageId, numbers, method, line);
    return false;
}

/* ---- Sample addressing ------------------------------------------------------ */

/* The sequence at (base, offset) through its type's getSequenceBuffer. */
inline bool sequenceOf(const ORXCdrTypeCode *seqType, const ORXCdrTypeCodeMember *member, const void *base,
                       uint32_t offset, ORXXCdrProgramContext *ctx, ORXXCdrSequenceBufferResult *result,
                       uint32_t *length) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = seqType->sampleAccessInfo;
    if (sai == nullptr || sai->getSequenceBuffer == nullptr) return false;
    memset(result, 0, sizeof(*result));
    *length = 0;
    sai->getSequenceBuffer(result, (void *)base, length, offset, 0, seqType, member, 0, ctx->userContext);
    return true;
}

/* An optional single string of a type whose records hold it as its own
 * pointer (null when absent; the member header carries its presence): the
 * slot is the member itself, not a block behind it. */
inline bool optionalStringInPlace(const ORXXCdrProgram *p, const ORXXCdrInstruction *in) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = p->typeCode != nullptr ? p->typeCode->sampleAccessInfo : nullptr;
    return in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL && in->elementCount == 1 && sai != nullptr &&
           sai->optionalStringsInPlace;
}

/* Address of a member held in place or through an optional pointer; for
 * external members the slot itself. */
inline const char *memberAddress(const ORXXCdrProgram *p, const ORXXCdrInstruction *in, const char *sample) noexcept
{
    const char *at = sample + memberOffset(p, in, sample);
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) {
        const char *ptr;
        memcpy(&ptr, at, sizeof(ptr));
        return ptr;
    }
    return at;
}

/* ---- Primitives ------------------------------------------------------------------ */

/* Writes count elements by the element rule; src steps by the in-memory
 * size. Room has been checked. */
bool writeElements(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, const char *src,
                   uint32_t count, ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc) noexcept
{
    const uint32_t size = in->u.primitive.primitiveSize;
    if (in->u.primitive.primitiveKind == ORX_CDR_TK_WCHAR && !p->xcdr2) {
        /* 16 bits in memory, 32 on the wire. */
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t w;
            memcpy(&w, src + 2u * i, 2);
            put32(s, w);
        }
        return true;
    }
    if (size == 1) {
        memcpy(s->cursor, src, count);
        s->cursor += count;
        return true;
    }
    if (size != 2 && size != 4 && size != 8 && size != 16) {
        return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, SER_FULL_METHOD, __LINE__);
    }
    const ORXCdrTypeCode *enumType = in->u.primitive.enumType;
    for (uint32_t i = 0; i < count; ++i) {
        const char *e = src + (size_t)i * size;
        putElement(s, e, size);
        if (enumType != nullptr && size == 4) {
            int32_t v;
            memcpy(&v, e, 4);
            if (!enumeratorIsValid(enumType, v)) {
                const uint32_t n[1] = {(uint32_t)v};
                return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SERIALIZE_INVALID_ENUMERATOR_ssd, n,
                                      SER_FULL_METHOD, __LINE__);
            }
        }
    }
    return true;
}

/* A plain run of bytes held in place: copied with one memcpy. */
inline bool hotByteRun(const ORXXCdrProgram *p, const ORXXCdrInstruction *in) noexcept
{
    return in->u.primitive.primitiveSize == 1 && in->accessKind == ORX_XCDR_ACCESS_KIND_INLINE &&
           !in->u.primitive.rangeCheck && !in->viaSequenceCallbacks && !p->alignmentSensitive;
}

/* One value of an element-access layout (valueType's getSequenceBuffer
 * at base + offset, element index), range-checked and written by the
 * element rule. Room has been checked. */
bool writeElementValue(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in,
                       const ORXCdrTypeCode *valueType, const ORXCdrTypeCodeMember *member, const char *base,
                       uint32_t offset, uint32_t index, ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc,
                       const char *method, bool *rangeFailure) noexcept
{
    ORXXCdrSequenceBufferResult r;
    if (!elementValueOf(valueType, member, base, offset, index, ctx->userContext, &r)) {
        return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
    }
    const char *value = (const char *)r.data.value;
    if (in->u.primitive.rangeCheck && !ORXXCdrInterpreter_checkPrimitiveRange(value, in->u.primitive.primitiveKind, p,
                                                                              in->member, ctx->annotations, 0, 1)) {
        ctx->roomFailureOnly = 0;
        *rangeFailure = true;
        return false;
    }
    const uint32_t n = in->u.primitive.primitiveSize == 1 ? in->u.primitive.origPrimitiveSize : 1u;
    return writeElements(s, p, in, value, n, ctx, tc);
}

bool serializePrimitive(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, const char *sample,
                        ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc, bool *rangeFailure) noexcept
{
    const uint32_t alignment = in->u.primitive.mustAlign ? in->u.primitive.primitiveAlignment : 1u;
    if (usesElementAccess(in)) {
        /* Each value through the member type's callbacks; an external
         * member's callbacks are called on each resolved element. */
        if (!alignReserve(s, alignment, in->u.primitive.byteCount)) return false;
        const bool external = in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL;
        const uint32_t offset = memberOffset(p, in, sample);
        const uint32_t stride = p->pointerStride != 0 ? p->pointerStride : 8u;
        const uint32_t count = primitiveValueCount(in);
        for (uint32_t k = 0; k < count; ++k) {
            const char *base = sample;
            if (external) {
                base = resolveSlot(p, sample + offset + (size_t)k * stride, in);
                if (base == nullptr) {
                    return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr,
                                          SER_FULL_METHOD, __LINE__);
                }
            }
            if (!writeElementValue(s, p, in, in->memberType, in->member, base, external ? 0u : offset,
                                   external ? 0u : k, ctx, tc, SER_FULL_METHOD, rangeFailure)) {
                return false;
            }
        }
        return true;
    }
    const char *addr = memberAddress(p, in, sample);
    if (addr == nullptr) {
        return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, SER_FULL_METHOD, __LINE__);
    }
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
        const uint32_t stride = p->pointerStride != 0 ? p->pointerStride : 8u;
        const uint32_t step = in->u.primitive.primitiveSize == 1 ? 1u : in->u.primitive.origPrimitiveSize;
        const uint32_t count = step != 0 ? in->u.primitive.byteCount / step : 0u;
        const char *first = resolveSlot(p, addr, in);
        if (first == nullptr) {
            return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr, SER_FULL_METHOD,
                                  __LINE__);
        }
        if (in->u.primitive.rangeCheck &&
            !ORXXCdrInterpreter_checkPrimitiveRange(addr, in->u.primitive.primitiveKind, p, in->member,
                                                    ctx->annotations, 1, 1)) {
            ctx->roomFailureOnly = 0;
            *rangeFailure = true;
            return false;
        }
        if (!alignReserve(s, alignment, in->u.primitive.byteCount)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const char *e = i == 0 ? first : resolveSlot(p, addr + (size_t)i * stride, in);
            if (e == nullptr) {
                return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr, SER_FULL_METHOD,
                                      __LINE__);
            }
            if (!writeElements(s, p, in, e, 1, ctx, tc)) return false;
        }
        return true;
    }
    if (in->u.primitive.rangeCheck && !ORXXCdrInterpreter_checkPrimitiveRange(addr, in->u.primitive.primitiveKind, p,
                                                                              in->member, ctx->annotations, 0, 1)) {
        ctx->roomFailureOnly = 0;
        *rangeFailure = true;
        return false;
    }
    if (!alignReserve(s, alignment, in->u.primitive.byteCount)) return false;
    const uint32_t count = in->u.primitive.primitiveSize == 1 ? in->u.primitive.byteCount : in->elementCount;
    return writeElements(s, p, in, addr, count, ctx, tc);
}

/* Sequence k of a sequence instruction, checked and framed: its buffer
 * and length from the sequence type's getSequenceBuffer, the bound
 * checked, then the frame: a collection DHEADER when the instruction asks
 * for one, and the length word. The serializer writes the frame (the
 * DHEADER as a placeholder patched by closeSequence); the size walk counts
 * the same bytes on its counting stream. False on failure (content
 * failures reported here with the method given). */
struct SequenceView {
    const char *buffer;
    uint32_t length;
    bool pointers;
    char *dheader;
    /* Where the callbacks find the sequence: the sample (or the resolved
     * external record), the member offset and the member record. */
    const char *base;
    uint32_t offset;
    const ORXCdrTypeCodeMember *member;
    /* Element-access layout: no buffer, each element through the
     * callbacks. */
    bool elementAccess;
};

template <bool Counting>
bool openSequence(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, const char *sample,
                  uint32_t k, ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc, const char *method,
                  SequenceView *view) noexcept
{
    const ORXCdrTypeCode *seqType = in->memberType;
    const uint32_t offset = memberOffset(p, in, sample);
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
        const uint32_t stride = p->pointerStride != 0 ? p->pointerStride : 8u;
        view->base = resolveSlot(p, sample + offset + (size_t)k * stride, in);
        if (view->base == nullptr) {
            return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr, method, __LINE__);
        }
        view->offset = 0;
        view->member = nullptr;
    } else {
        view->base = sample;
        view->offset = offset + k * typeSizeOf(seqType);
        view->member = in->member;
    }
    view->elementAccess = hasElementAccess(seqType);
    ORXXCdrSequenceBufferResult r;
    uint32_t length = 0;
    const bool got = sequenceOf(seqType, view->member, view->base, view->offset, ctx, &r, &length);
    if (!got || r.isNull || (length != 0 && r.data.buffer == nullptr && !view->elementAccess)) {
        return contentFailure(
            ctx, tc, in, Counting ? ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss : ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss,
            nullptr, method, __LINE__);
    }
    if (length > seqType->length) {
        const uint32_t n[2] = {length, seqType->length};
        return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu, n, method,
                              __LINE__);
    }
    view->dheader = nullptr;
    if (Counting) {
        if (in->collectionHeader && !countBytes(s, 4, 4)) return false;
        if (!countBytes(s, 4, 4)) return false;
    } else {
        if (in->collectionHeader) {
            view->dheader = ORXXCdrStream_serializeDHeader(s);
            if (view->dheader == nullptr) return false;
        }
        if (!alignReserve(s, 4, 4)) return false;
        put32(s, length);
    }
    view->buffer = (const char *)r.data.buffer;
    view->length = length;
    view->pointers = r.elementsArePointers != 0;
    return true;
}

/* Patches the collection DHEADER of a written sequence. */
inline bool closeSequence(ORXCdrStream *s, const SequenceView &view) noexcept
{
    return view.dheader == nullptr || ORXXCdrStream_serializeDHeaderLength(s, view.dheader) != 0;
}

/* Values of a primitive sequence that is not empty: how many, and the
 * bytes they take on the wire (each element a run of byteCount /
 * origPrimitiveSize values when they were flattened). */
inline uint64_t sequenceValueCount(const ORXXCdrInstruction *in, uint32_t length) noexcept
{
    const uint32_t orig = in->u.primitive.origPrimitiveSize;
    uint64_t count = length;
    if (in->u.primitive.byteCount != orig && orig != 0) count *= in->u.primitive.byteCount / orig;
    return count;
}

/* Sequences of primitives: length word then the elements. */
bool serializePrimitiveSeq(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, const char *sample,
                           ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc, const char *method) noexcept
{
    const uint32_t orig = in->u.primitive.origPrimitiveSize;
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        SequenceView seq;
        if (!openSequence<false>(s, p, in, sample, k, ctx, tc, method, &seq)) return false;
        if (seq.length != 0) {
            const uint64_t count = sequenceValueCount(in, seq.length);
            const uint32_t alignment = in->u.primitive.primitiveAlignment > 4 ? in->u.primitive.primitiveAlignment : 1u;
            if (!alignReserve(s, alignment, count * orig)) return false;
            if (seq.elementAccess) {
                bool rangeFailure = false;
                for (uint32_t i = 0; i < seq.length; ++i) {
                    if (!writeElementValue(s, p, in, in->memberType, seq.member, seq.base, seq.offset, i, ctx, tc,
                                           method, &rangeFailure)) {
                        return false;
                    }
                }
            } else if (seq.pointers) {
                for (uint32_t i = 0; i < count; ++i) {
                    const char *e;
                    memcpy(&e, seq.buffer + 8u * i, sizeof(e));
                    if (e == nullptr) {
                        return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, method,
                                              __LINE__);
                    }
                    if (!writeElements(s, p, in, e, 1, ctx, tc)) return false;
                }
            } else {
                const uint32_t n = in->u.primitive.primitiveSize == 1 ? (uint32_t)(count * orig) : (uint32_t)count;
                if (!writeElements(s, p, in, seq.buffer, n, ctx, tc)) return false;
            }
        }
        if (!closeSequence(s, seq)) return false;
    }
    return true;
}

/* ---- Strings ------------------------------------------------------------------------ */

/* Characters including the terminator, counted up to the bound. */
uint32_t charCount(const ORXXCdrInstruction *in, const void *str) noexcept
{
    if (str == nullptr) return 0;
    const uint32_t max = in->u.string.charMaxCount;
    if (in->u.string.charSize == 1) {
        const size_t length = strnlen((const char *)str, max);
        return length < max ? (uint32_t)length + 1u : max + 1u;
    }
    const ORXXCdrWchar *w = (const ORXXCdrWchar *)str;
    uint32_t n = 0;
    while (n < max && w[n] != 0) ++n;
    return n < max ? n + 1u : max + 1u;
}

/* One string of the sample as the writer sees it. Without callbacks its
 * characters are the text the slot points at; when the string type's sample
 * access info has getSequenceBuffer, the binding gives the count (with the
 * terminator) and the buffer, or, in element-access layouts (with
 * setSequenceElement), each unit on its own. */
struct StringSource {
    const char *chars;                  /* null for a null string and in element access */
    uint32_t n;                         /* characters with the terminator; 0: a null string */
    const char *slot;                   /* handed to getSequenceBuffer */
    const ORXCdrTypeCode *type;         /* the string type */
    const ORXCdrTypeCodeMember *member; /* null for the strings of a sequence */
    bool elementAccess;
};

/* Unit i of a string (a byte for 1-byte strings, else a 16-bit unit). */
uint16_t unitAt(const StringSource &src, uint32_t i, uint32_t unitSize, ORXXCdrProgramContext *ctx) noexcept
{
    if (!src.elementAccess) {
        if (unitSize == 1) return (uint8_t)src.chars[i];
        uint16_t u;
        memcpy(&u, src.chars + 2u * (size_t)i, 2);
        return u;
    }
    ORXXCdrSequenceBufferResult r;
    memset(&r, 0, sizeof(r));
    src.type->sampleAccessInfo->getSequenceBuffer(&r, (void *)src.slot, nullptr, 0, i, src.type, src.member, 0,
                                                  ctx->userContext);
    if (unitSize == 1) return r.data.value[0];
    uint16_t u;
    memcpy(&u, r.data.value, 2);
    return u;
}

/* The string in the slot and its character count, checked against the
 * bound (a longer string is a content failure reported here): at most
 * charMaxCount characters, the last of them the terminator. */
bool stringSource(const ORXXCdrInstruction *in, const char *slot, const ORXCdrTypeCodeMember *member,
                  ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc, const char *method, StringSource *src) noexcept
{
    const bool isSeq = (in->opcode & ORX_XCDR_OP_KIND_SEQ) != 0;
    src->type = isSeq && in->elementType != nullptr ? in->elementType : in->memberType;
    src->slot = slot;
    src->member = member;
    src->elementAccess = false;
    src->chars = nullptr;
    const ORXXCdrSampleAccessInfo *sai = src->type != nullptr ? src->type->sampleAccessInfo : nullptr;
    const uint32_t max = in->u.string.charMaxCount;
    if (sai == nullptr || sai->getSequenceBuffer == nullptr) {
        memcpy(&src->chars, slot, sizeof(src->chars));
        src->n = charCount(in, src->chars);
    } else {
        ORXXCdrSequenceBufferResult r;
        memset(&r, 0, sizeof(r));
        uint32_t length = 0;
        sai->getSequenceBuffer(&r, (void *)slot, &length, 0, 0, src->type, member, 0, ctx->userContext);
        src->elementAccess = sai->setSequenceElement != nullptr;
        src->n = r.isNull ? 0u : length;
        if (src->n != 0 && !src->elementAccess) {
            src->chars = (const char *)r.data.buffer;
            if (src->chars == nullptr) {
                return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
            }
        }
        /* Exactly at the bound, the last character must be the terminator. */
        if (src->n == max && unitAt(*src, max - 1u, in->u.string.charSize == 1 ? 1u : 2u, ctx) != 0) {
            src->n = max + 1u;
        }
    }
    if (src->n > max) {
        const uint32_t numbers[2] = {src->n - 1u, max - 1u};
        return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu, numbers,
                              method, __LINE__);
    }
    return true;
}

bool writeOneString(ORXCdrStream *s, const ORXXCdrInstruction *in, const StringSource &src,
                    ORXXCdrProgramContext *ctx) noexcept
{
    const uint32_t n = src.n;
    const uint32_t charAlignment = in->u.string.charAlignment;
    uint32_t word = n;
    if (charAlignment == 2) word = n == 0 ? 0u : 2u * n - 2u;
    if (charAlignment == 1) {
        /* One test for the length word, its padding and the characters. */
        if (!alignReserve(s, 4, 4ull + n)) return false;
        put32(s, word);
        if (n != 0) {
            /* The characters, then the terminator written by us: a
             * binding's count that ends before its text's end still goes
             * out terminated. */
            if (!src.elementAccess) {
                memcpy(s->cursor, src.chars, n - 1u);
                s->cursor += n - 1u;
            } else {
                for (uint32_t i = 0; i + 1 < n; ++i) *s->cursor++ = (char)unitAt(src, i, 1, ctx);
            }
            *s->cursor++ = 0;
        }
        return true;
    }
    if (!alignReserve(s, 4, 4)) return false;
    put32(s, word);
    if (n == 0) return true;
    if (charAlignment == 4) {
        if (!fits(s, 4ull * n)) return false;
        for (uint32_t i = 0; i + 1 < n; ++i) put32(s, unitAt(src, i, 2, ctx));
        put32(s, 0);
        return true;
    }
    /* XCDR2 wide: n - 1 units, no terminator. */
    if (!alignReserve(s, 2, 2ull * (n - 1u))) return false;
    if (!s->needByteSwap && !src.elementAccess) {
        memcpy(s->cursor, src.chars, 2u * (n - 1u));
        s->cursor += 2u * (n - 1u);
    } else {
        for (uint32_t i = 0; i + 1 < n; ++i) {
            uint16_t v = unitAt(src, i, 2, ctx);
            if (s->needByteSwap) v = __builtin_bswap16(v);
            memcpy(s->cursor, &v, 2);
            s->cursor += 2;
        }
    }
    return true;
}

/* What one string takes on the wire: the length word, then n characters
 * (XCDR1 wide: n 32-bit words; XCDR2 wide: n - 1 units, no terminator). */
bool countOneString(ORXCdrStream *s, const ORXXCdrInstruction *in, const StringSource &src) noexcept
{
    const uint32_t n = src.n;
    uint64_t bytes = n;
    if (in->u.string.charAlignment == 4) bytes = 4ull * n;
    if (in->u.string.charAlignment == 2) bytes = n == 0 ? 0u : 2ull * (n - 1u);
    return countBytes(s, 4, 4ull + bytes);
}

/* One string in its slot, written by the serializer or, Counting,
 * measured by the size walk. */
template <bool Counting>
bool oneString(ORXCdrStream *s, const ORXXCdrInstruction *in, const char *slot, const ORXCdrTypeCodeMember *member,
               ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc) noexcept
{
    StringSource src;
    if (!stringSource(in, slot, member, ctx, tc, Counting ? SIZE_METHOD : SER_STRING_METHOD, &src)) return false;
    return Counting ? countOneString(s, in, src) : writeOneString(s, in, src, ctx);
}

/* The strings of a string instruction (arrays of strings, sequences of
 * strings), written by the serializer or, Counting, measured by the size
 * walk. Slots lie the string type's size apart (8 when unknown), or
 * pointerStride apart for external members. */
template <bool Counting>
bool forEachString(ORXCdrStream *stream, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, const char *sample,
                   ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *typeCode) noexcept
{
    const char *method = Counting ? SIZE_METHOD : SER_STRING_METHOD;
    const bool isSeq = (in->opcode & ORX_XCDR_OP_KIND_SEQ) != 0;
    const bool external = in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL;
    if (!isSeq) {
        const uint32_t stride = external ? (p->pointerStride ? p->pointerStride : 8u)
                                         : (typeSizeOf(in->memberType) ? typeSizeOf(in->memberType) : 8u);
        const char *base = in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL && !optionalStringInPlace(p, in)
                               ? memberAddress(p, in, sample)
                               : sample + memberOffset(p, in, sample);
        if (base == nullptr) {
            return contentFailure(ctx, typeCode, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr, method,
                                  __LINE__);
        }
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            const char *slot = base + (size_t)k * stride;
            if (external) {
                slot = resolveSlot(p, slot, in);
                if (slot == nullptr) {
                    return contentFailure(ctx, typeCode, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr, method,
                                          __LINE__);
                }
            }
            if (!oneString<Counting>(stream, in, slot, in->member, ctx, typeCode)) return false;
        }
        return true;
    }
    const uint32_t elementSize = typeSizeOf(in->elementType) ? typeSizeOf(in->elementType) : 8u;
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        SequenceView seq;
        if (!openSequence<Counting>(stream, p, in, sample, k, ctx, typeCode, method, &seq)) return false;
        for (uint32_t i = 0; i < seq.length; ++i) {
            const char *slot;
            if (seq.pointers) {
                memcpy(&slot, seq.buffer + 8u * i, sizeof(slot));
                if (slot == nullptr) {
                    return contentFailure(ctx, typeCode, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr, method,
                                          __LINE__);
                }
            } else {
                slot = seq.buffer + (size_t)i * elementSize;
            }
            if (!oneString<Counting>(stream, in, slot, nullptr, ctx, typeCode)) return false;
        }
        if (!closeSequence(stream, seq)) {
            return contentFailure(ctx, typeCode, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
        }
    }
    return true;
}

/* ---- Complex members ---------------------------------------------------------------- */

/* Serializes one complex element (or, Counting, measures it on the
 * counting stream) with the type plug-in's function or the nested
 * program. */
template <bool Counting>
bool runNested(ORXCdrStream *s, const ORXXCdrInstruction *in, const ORXCdrTypeCode *elementType, const char *element,
               ORXXCdrProgramContext *ctx) noexcept
{
    const ORXXCdrTypePluginInfo *info = in->u.complex.typePluginInfo;
    ORXXCdrProgram *nested = in->u.complex.program;
    ctx->program = nested;
    ctx->typeCode = elementType;
    ctx->inlineBase = in->u.complex.baseMember;
    if (Counting) {
        if (info != nullptr && info->getSerializedSampleSize != nullptr) {
            const uint32_t at = (uint32_t)(uintptr_t)(s->cursor - s->alignmentOrigin);
            const uint32_t n = info->getSerializedSampleSize(ctx->endpointData, 0, ctx->encapsulationId, at, element);
            return countBytes(s, 1, n);
        }
        if (nested == nullptr) return false;
        return ORXXCdrInterpreter_getSerSampleSize(nullptr, element, elementType, nested, ctx) != 0;
    }
    if (info != nullptr) {
        ORXXCdrTypePluginInfo_SerializeFunc f = ctx->keyMode ? info->serializeKey : info->serialize;
        if (f != nullptr) {
            return f(ctx->endpointData, element, s, 0, s->encapsulationId, 1, ctx->endpointPluginQos) != 0;
        }
    }
    if (nested == nullptr) return false;
    if (nested->fastPathOk && !s->needByteSwap) {
        return ORXXCdrInterpreter_fastSerializeSample(s, element, nested->typeCode, nested, ctx) != 0;
    }
    return ORXXCdrInterpreter_fullSerializeSample(s, element, nested->typeCode, nested, ctx) != 0;
}

const ORXXCdrTypeCodeAnnotations *annotationsFor(const ORXXCdrInstruction *in, const ORXCdrTypeCode *tc) noexcept
{
    const ORXXCdrTypeCodeAnnotations *a = in->member != nullptr ? &in->member->annotations : &tc->annotations;
    return (a->defaultValue.kind != 0 || a->maxValue.kind != 0) ? a : nullptr;
}

/* A complex member of elementCount elements (arrays held in place, or
 * external slots), serialized or, Counting, measured. */
template <bool Counting>
bool complexMember(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, const char *sample,
                   ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc, bool *nestedFailure) noexcept
{
    const char *method = Counting ? SIZE_METHOD : SER_FULL_METHOD;
    const char *addr;
    if (in->viaSequenceCallbacks) {
        ORXXCdrSequenceBufferResult r;
        uint32_t length = 0;
        if (!sequenceOf(in->memberType, in->member, sample, memberOffset(p, in, sample), ctx, &r, &length) ||
            r.isNull) {
            return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
        }
        addr = (const char *)r.data.buffer;
    } else {
        addr = memberAddress(p, in, sample);
    }
    if (addr == nullptr) {
        return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
    }
    const uint8_t savedBase = ctx->inlineBase;
    const ORXXCdrTypeCodeAnnotations *savedAnnotations = ctx->annotations;
    if (ctx->annotations == nullptr) ctx->annotations = annotationsFor(in, tc);
    const bool external = in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL;
    const uint32_t stride = p->pointerStride != 0 ? p->pointerStride : 8u;
    const ORXXCdrProgram *nested = in->u.complex.program;
    const char *element = addr;
    for (uint32_t i = 0; i < in->elementCount; ++i) {
        if (external) {
            element = resolveSlot(p, addr + (size_t)i * stride, in);
            if (element == nullptr) {
                return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr, method, __LINE__);
            }
        } else if (i > 0) {
            const ORXXCdrSampleAccessInfo *sai = in->memberType->sampleAccessInfo;
            if (p->alignmentSensitive && sai != nullptr) {
                uint64_t next = (uint64_t)(uintptr_t)element + sai->typeSizes[(uintptr_t)element & 3u];
                const uint32_t a = nested != nullptr && nested->firstAlignment != 0 ? nested->firstAlignment : 1u;
                next = (next + a - 1u) / a * a;
                element = (const char *)(uintptr_t)next;
            } else {
                element += typeSizeOf(in->memberType);
            }
        }
        if (!runNested<Counting>(s, in, in->memberType, element, ctx)) {
            *nestedFailure = true;
            return false;
        }
    }
    ctx->inlineBase = savedBase;
    ctx->annotations = savedAnnotations;
    return true;
}

/* Sequences of complex elements, serialized or, Counting, measured. */
template <bool Counting>
bool complexSequences(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, const char *sample,
                      ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc, bool *nestedFailure) noexcept
{
    const char *method = Counting ? SIZE_METHOD : SER_FULL_METHOD;
    const uint32_t elementSize = typeSizeOf(in->elementType);
    const uint8_t savedBase = ctx->inlineBase;
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        SequenceView seq;
        if (!openSequence<Counting>(s, p, in, sample, k, ctx, tc, method, &seq)) return false;
        for (uint32_t i = 0; i < seq.length; ++i) {
            const char *element;
            if (seq.pointers) {
                memcpy(&element, seq.buffer + 8u * i, sizeof(element));
                if (element == nullptr) {
                    return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, method,
                                          __LINE__);
                }
            } else {
                element = seq.buffer + (size_t)i * elementSize;
            }
            if (!runNested<Counting>(s, in, in->elementType, element, ctx)) {
                *nestedFailure = true;
                return false;
            }
        }
        if (!closeSequence(s, seq)) return false;
    }
    ctx->inlineBase = savedBase;
    return true;
}

/* ---- Member headers and unions: the steps the serialize and size walks share ---------- */

struct OpenHeader {
    bool open;
    uint32_t valueIndex;
    uint8_t extended;
    char *lengthPosition; /* XCDR1; null in the size walk */
    char *nextInt;        /* XCDR2 mutable; null in the size walk */
    ORXCdrStreamWindow window;
};

bool memberPresent(const ORXXCdrInstruction *value, const char *sample, ORXXCdrProgramContext *ctx) noexcept
{
    if (value->accessKind != ORX_XCDR_ACCESS_KIND_OPTIONAL) return true;
    const ORXXCdrSampleAccessInfo *sai = value->memberType != nullptr ? value->memberType->sampleAccessInfo : nullptr;
    if (sai != nullptr && sai->getSequenceBuffer != nullptr) {
        ORXXCdrSequenceBufferResult r;
        uint32_t length = 0;
        sequenceOf(value->memberType, value->member, sample, value->memberOffsets[0], ctx, &r, &length);
        return !r.isNull;
    }
    const char *ptr;
    memcpy(&ptr, sample + value->memberOffsets[0], sizeof(ptr));
    return ptr != nullptr;
}

bool closeHeader(ORXCdrStream *s, const ORXXCdrProgram *p, OpenHeader *h) noexcept
{
    h->open = false;
    if (!p->xcdr2) {
        return ORXXCdrStream_serializeV1ParameterLength(
                   s, &h->window, h->extended,
                   (p->complianceMask & ORX_XCDR_COMPLIANCE_V1_PARAMETER_PADDING) != 0 ? 1 : 0, h->lengthPosition) != 0;
    }
    if (h->nextInt != nullptr) {
        const uint64_t length = (uint64_t)(s->cursor - h->nextInt) - 4u;
        if (length > 0xffffffffu) return false;
        uint32_t v = (uint32_t)length;
        if (s->needByteSwap) v = __builtin_bswap32(v);
        memcpy(h->nextInt, &v, 4);
    }
    return true;
}

/* Member headers as the serializer writes them. */
struct WrittenHeaders {
    static bool v1(ORXCdrStream *s, OpenHeader *h, uint32_t id, bool mu) noexcept
    {
        h->lengthPosition = ORXXCdrStream_serializeV1ParameterHeader(s, &h->window, h->extended, id, mu ? 1 : 0);
        return h->lengthPosition != nullptr;
    }
    /* The EMHEADER written in line (the word and, for LC 4, a NEXTINT
     * placeholder): a call per member costs more than the member. */
    static bool v2(ORXCdrStream *s, OpenHeader *h, uint32_t lc, uint32_t id, bool mu) noexcept
    {
        const bool withNextInt = lc == ORX_XCDR_LC_NEXTINT;
        if (!alignReserve(s, 4, withNextInt ? 8u : 4u)) return false;
        put32(s, id | (lc << ORX_XCDR_EMHEADER_LC_SHIFT) | (mu ? ORX_XCDR_EMHEADER_MUST_UNDERSTAND : 0u));
        h->nextInt = nullptr;
        if (withNextInt) {
            h->nextInt = s->cursor;
            put32(s, 0);
        }
        return true;
    }
    static bool presence(ORXCdrStream *s, OpenHeader *h, bool present) noexcept
    {
        h->nextInt = nullptr;
        if (!alignReserve(s, 1, 1)) return false;
        *s->cursor++ = present ? 1 : 0;
        return true;
    }
};

/* Member headers as the size walk counts them: the same bytes, nothing
 * written and nothing to patch. */
struct CountedHeaders {
    static bool v1(ORXCdrStream *s, OpenHeader *h, uint32_t, bool) noexcept
    {
        h->lengthPosition = nullptr;
        return ORXXCdrStream_incrementV1ParameterHeaderSize(s, &h->window, h->extended) != 0;
    }
    static bool v2(ORXCdrStream *s, OpenHeader *h, uint32_t lc, uint32_t, bool) noexcept
    {
        h->nextInt = nullptr;
        return ORXXCdrStream_incrementV2ParameterHeaderSize(s, lc) != 0;
    }
    static bool presence(ORXCdrStream *s, OpenHeader *h, bool) noexcept
    {
        h->nextInt = nullptr;
        return countBytes(s, 1, 1);
    }
};

enum class HeaderStep { Failed, Passed, Open };

/* The member-header instruction at *i: the member's presence, then its
 * header (XCDR1 parameter header, XCDR2 EMHEADER, or the presence byte of
 * an optional member of a final or appendable type). An absent member of a
 * mutable type has none; an absent member of another type is an empty
 * XCDR1 parameter or a presence byte 0. Passed: the member's instructions
 * are passed over (*i is its value instruction). Open: the header is
 * closed after the value instruction by finishStep. */
template <class Headers>
HeaderStep memberHeaderStep(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, uint32_t *i,
                            const char *sample, ORXXCdrProgramContext *ctx, OpenHeader *h) noexcept
{
    const uint32_t v = memberValueIndex(p, *i);
    if (v == ORX_XCDR_INSTRUCTION_INDEX_NONE) return HeaderStep::Failed;
    const ORXXCdrInstruction *value = &p->instructions[v];
    const ORXCdrTypeCodeMember *m = value->member;
    const bool present = memberPresent(value, sample, ctx);
    const bool isMutable = p->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE;
    if (isMutable && !present) {
        *i = v;
        return HeaderStep::Passed;
    }
    const uint32_t id = m != nullptr ? m->id : 0u;
    bool ok;
    if (!p->xcdr2) {
        const bool mu = m != nullptr && (m->flags & ORX_CDR_MEMBER_FLAG_KEY) == 0 && m->annotations.mustUnderstand != 0;
        const uint8_t form = in->u.memberHeader.v1HeaderForm;
        h->extended = form == ORX_XCDR_V1_HEADER_FORM_BY_SIZE ? ctx->extendedParameterHeaders
                                                              : (form == ORX_XCDR_V1_HEADER_FORM_EXTENDED ? 1 : 0);
        ok = Headers::v1(s, h, id, mu);
    } else if (isMutable) {
        const bool mu = (m != nullptr && m->annotations.mustUnderstand != 0) ||
                        ((p->complianceMask & ORX_XCDR_COMPLIANCE_KEY_MUST_UNDERSTAND) != 0 &&
                         (m == nullptr || (m->flags & ORX_CDR_MEMBER_FLAG_KEY) != 0));
        ok = Headers::v2(s, h, in->u.memberHeader.lengthCode, id, mu);
    } else {
        ok = Headers::presence(s, h, present);
    }
    if (!ok) return HeaderStep::Failed;
    if (!present) {
        *i = v;
        if (!p->xcdr2 && !closeHeader(s, p, h)) return HeaderStep::Failed;
        return HeaderStep::Passed;
    }
    h->open = true;
    h->valueIndex = v;
    return HeaderStep::Open;
}

/* Where a walk stands: the instruction just run is i, the walk ends at
 * end. */
struct WalkPosition {
    uint32_t i;
    uint32_t end;
    bool discriminatorDone;
};

/* The end of every step of the serialize and size walks: the member header
 * whose member ends here is closed (a member of a mutable XCDR1 union then
 * goes on with the sentinel), and after a union's discriminator the walk
 * continues with the branch its value selects: no
 * branch ends the walk, except that a mutable XCDR1 union with compliance
 * bit 0x80 still ends with its sentinel. */
inline bool finishStep(ORXCdrStream *s, const ORXXCdrProgram *p, const char *sample, ORXXCdrProgramContext *ctx,
                       const ORXCdrTypeCode *tc, OpenHeader *h, WalkPosition *w, const char *method) noexcept
{
    const uint32_t i = w->i;
    if (h->open && i == h->valueIndex) {
        if (!closeHeader(s, p, h)) return false;
        if (isV1MutableUnion(p) && i != p->discriminatorIndex) {
            w->i = p->instructionCount - 2u;
            w->end = p->instructionCount;
            return true;
        }
    }
    if (w->discriminatorDone || i != p->discriminatorIndex) return true;
    w->discriminatorDone = true;
    const ORXXCdrInstruction *in = &p->instructions[i];
    int32_t disc = 0;
    if (!sampleDiscriminator(p, in, sample, ctx->userContext, &disc)) {
        return contentFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
    }
    const uint32_t selected = instructionIndexFindLabel(p->labelIndex, disc);
    if (selected == ORX_XCDR_INSTRUCTION_INDEX_NONE) {
        if (isV1MutableUnion(p) && (p->complianceMask & ORX_XCDR_COMPLIANCE_V1_UNION_SENTINEL) != 0) {
            w->i = p->instructionCount - 2u;
            w->end = p->instructionCount;
        } else {
            w->end = i + 1;
        }
        return true;
    }
    w->i = unionBranchStart(p, selected) - 1;
    w->end = isV1MutableUnion(p) ? p->instructionCount : selected + 1;
    return true;
}

/* ---- Serialized size ------------------------------------------------------------------ */

/* The serialize walk over a size program: every member measured on the
 * counting stream as the serializer would write it. */
bool sizeWalk(ORXCdrStream *s, const char *sample, const ORXCdrTypeCode *typeCode, ORXXCdrProgram *program,
              ORXXCdrProgramContext *ctx) noexcept
{
    const ORXXCdrProgram *p = program;
    OpenHeader header;
    header.open = false;
    WalkPosition w = {0, p->instructionCount, p->discriminatorKind == 0};
    for (; w.i < w.end; ++w.i) {
        const ORXXCdrInstruction *in = &p->instructions[w.i];
        bool ok = true;
        bool nested = false;
        switch (in->opcode) {
        case ORX_XCDR_OP_SKIP_PRIMITIVE:
            ok = countBytes(s, in->u.primitive.mustAlign ? in->u.primitive.primitiveAlignment : 1u,
                            primitiveRunBytes(in));
            break;
        case ORX_XCDR_OP_SKIP_PRIMITIVE_SEQ:
            for (uint32_t k = 0; ok && k < in->elementCount; ++k) {
                SequenceView seq;
                ok = openSequence<true>(s, p, in, sample, k, ctx, typeCode, SIZE_METHOD, &seq);
                if (ok && seq.length != 0) {
                    ok = countBytes(s, in->u.primitive.primitiveAlignment,
                                    sequenceValueCount(in, seq.length) * in->u.primitive.origPrimitiveSize);
                }
            }
            break;
        case ORX_XCDR_OP_SKIP_STRING:
        case ORX_XCDR_OP_SKIP_WSTRING:
        case ORX_XCDR_OP_SKIP_STRING_SEQ:
        case ORX_XCDR_OP_SKIP_WSTRING_SEQ: ok = forEachString<true>(s, p, in, sample, ctx, typeCode); break;
        case ORX_XCDR_OP_SKIP_COMPLEX: ok = complexMember<true>(s, p, in, sample, ctx, typeCode, &nested); break;
        case ORX_XCDR_OP_SKIP_COMPLEX_SEQ: ok = complexSequences<true>(s, p, in, sample, ctx, typeCode, &nested); break;
        case ORX_XCDR_OP_SKIP_DHEADER:
            if (!ctx->inlineBase) ok = countBytes(s, 4, 4);
            break;
        case ORX_XCDR_OP_SKIP_COLLECTION_DHEADER: ok = countBytes(s, 4, 4); break;
        case ORX_XCDR_OP_SKIP_SENTINEL_HEADER:
            if (!ctx->inlineBase || p->baseSentinel)
                ok = ORXXCdrStream_incrementV1ParameterHeaderSize(s, nullptr, 0) != 0;
            break;
        case ORX_XCDR_OP_SKIP_MEMBER_HEADER:
            switch (memberHeaderStep<CountedHeaders>(s, p, in, &w.i, sample, ctx, &header)) {
            case HeaderStep::Failed: return false;
            case HeaderStep::Passed: continue;
            case HeaderStep::Open: break;
            }
            break;
        default:
            reportIf(ctx, typeCode, in, ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss, nullptr, SIZE_METHOD, __LINE__);
            return false;
        }
        if (!ok) {
            if (nested) reportIf(ctx, typeCode, in, ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss, nullptr, SIZE_METHOD, __LINE__);
            return false;
        }
        if (!finishStep(s, p, sample, ctx, typeCode, &header, &w, SIZE_METHOD)) return false;
    }
    return true;
}

} // namespace

extern "C" {

void ORXXCdrInterpreter_reportSerializeFailure(const struct ORXCdrTypeCode *typeCode,
                                               const struct ORXXCdrInstruction *instruction, uint32_t messageId,
                                               const uint32_t *numbers, const char *method, int32_t line) noexcept
{
    static const FailureMessage KNOWN[] = {
        {ORX_XCDR_LOG_MSG_SERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu, FailureNumbers::twoUnsigned},
        {ORX_XCDR_LOG_MSG_SERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu, FailureNumbers::twoUnsigned},
        {ORX_XCDR_LOG_MSG_SERIALIZE_INVALID_ENUMERATOR_ssd, FailureNumbers::oneSigned},
        {ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, FailureNumbers::none},
    };
    const FailureMessages messages = {KNOWN, sizeof(KNOWN) / sizeof(KNOWN[0]), ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss};
    reportMemberFailure(typeCode, instruction, messageId, messages, numbers, FailureSite{__FILE__, method, line});
}

uint8_t ORXXCdrInterpreter_checkPrimitiveRange(const void *valueAddress, uint32_t primitiveKind,
                                               const struct ORXXCdrProgram *program,
                                               const struct ORXCdrTypeCodeMember *member,
                                               const struct ORXXCdrTypeCodeAnnotations *annotations, uint8_t indirect,
                                               uint8_t forSerialization) noexcept
{
    const char *typeName = program != nullptr && program->typeCode != nullptr && program->typeCode->name != nullptr
                               ? program->typeCode->name
                               : "";
    const char *memberName = member != nullptr && member->name != nullptr ? member->name : "";
    const char *at = (const char *)valueAddress;
    if (indirect) {
        at = at != nullptr ? (program != nullptr && program->memberPointerResolver != nullptr
                                  ? (const char *)program->memberPointerResolver((void *)at, nullptr, member)
                                  : *(const char *const *)at)
                           : nullptr;
        if (at == nullptr) {
            ORXXCdrLogParam p[2] = {};
            p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_STRING;
            p[0].stringValue = typeName;
            p[1].stringValue = memberName;
            ORXXCdrLog_logWithParams(__FILE__, __func__, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                     ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, 2, p);
            return 0;
        }
    }
    if (at == nullptr) return 0;
    const ORXXCdrTypeCodeAnnotations *a = annotations;
    if (a == nullptr || a->maxValue.kind == 0) {
        a = member != nullptr
                ? &member->annotations
                : (program != nullptr && program->typeCode != nullptr ? &program->typeCode->annotations : nullptr);
    }
    if (a == nullptr) return 1;
    const ORXXCdrAnnotationParameterValue &lo = a->minValue;
    const ORXXCdrAnnotationParameterValue &hi = a->maxValue;
    /* Only the fields each kind names are read: no zeroing on this path,
     * which every range-checked value takes. */
    ORXXCdrLogParam p[5];
    p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_STRING;
    p[0].stringValue = typeName;
    p[1].stringValue = memberName;
    uint32_t messageId;
    switch (primitiveKind) {
    case ORX_CDR_TK_SHORT:
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_LONGLONG:
    case ORX_CDR_TK_INT8: {
        int64_t v, l, h;
        switch (primitiveKind) {
        case ORX_CDR_TK_SHORT: {
            int16_t x;
            memcpy(&x, at, 2);
            v = x;
            l = lo.value.shortValue;
            h = hi.value.shortValue;
            break;
        }
        case ORX_CDR_TK_LONG: {
            int32_t x;
            memcpy(&x, at, 4);
            v = x;
            l = lo.value.longValue;
            h = hi.value.longValue;
            break;
        }
        case ORX_CDR_TK_INT8: {
            v = (int8_t)*at;
            l = lo.value.int8Value;
            h = hi.value.int8Value;
            break;
        }
        default: {
            memcpy(&v, at, 8);
            l = lo.value.longlongValue;
            h = hi.value.longlongValue;
            break;
        }
        }
        if (v >= l && v <= h) return 1;
        messageId = forSerialization ? ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssddd
                                     : ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssddd;
        p[2].kind = p[3].kind = p[4].kind = ORX_XCDR_LOG_PARAM_INT64;
        p[2].int64Value = v;
        p[3].int64Value = l;
        p[4].int64Value = h;
        break;
    }
    case ORX_CDR_TK_USHORT:
    case ORX_CDR_TK_ULONG:
    case ORX_CDR_TK_ULONGLONG:
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_UINT8: {
        uint64_t v, l, h;
        switch (primitiveKind) {
        case ORX_CDR_TK_USHORT: {
            uint16_t x;
            memcpy(&x, at, 2);
            v = x;
            l = lo.value.ushortValue;
            h = hi.value.ushortValue;
            break;
        }
        case ORX_CDR_TK_ULONG: {
            uint32_t x;
            memcpy(&x, at, 4);
            v = x;
            l = lo.value.ulongValue;
            h = hi.value.ulongValue;
            break;
        }
        case ORX_CDR_TK_OCTET:
        case ORX_CDR_TK_UINT8: {
            v = (uint8_t)*at;
            l = lo.value.octetValue;
            h = hi.value.octetValue;
            break;
        }
        default: {
            memcpy(&v, at, 8);
            l = lo.value.ulonglongValue;
            h = hi.value.ulonglongValue;
            break;
        }
        }
        if (v >= l && v <= h) return 1;
        messageId = forSerialization ? ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssuuu
                                     : ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssuuu;
        p[2].kind = p[3].kind = p[4].kind = ORX_XCDR_LOG_PARAM_UINT64;
        p[2].uint64Value = v;
        p[3].uint64Value = l;
        p[4].uint64Value = h;
        break;
    }
    case ORX_CDR_TK_FLOAT:
    case ORX_CDR_TK_DOUBLE: {
        double v, l, h;
        if (primitiveKind == ORX_CDR_TK_FLOAT) {
            float x;
            memcpy(&x, at, 4);
            v = x;
            l = lo.value.floatValue;
            h = hi.value.floatValue;
        } else {
            memcpy(&v, at, 8);
            l = lo.value.doubleValue;
            h = hi.value.doubleValue;
        }
        if (!isnan(v) && !isinf(v) && v >= l && v <= h) return 1;
        messageId = forSerialization ? ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssfff
                                     : ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssfff;
        p[2].kind = p[3].kind = p[4].kind = ORX_XCDR_LOG_PARAM_DOUBLE;
        p[2].doubleValue = v;
        p[3].doubleValue = l;
        p[4].doubleValue = h;
        break;
    }
    default: return 0;
    }
    ORXXCdrLog_logWithParams(__FILE__, __func__, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR, messageId, 5, p);
    return 0;
}

uint8_t ORXXCdrInterpreter_serializeString(struct ORXXCdrProgram *program, struct ORXCdrStream *stream,
                                           const struct ORXXCdrInstruction *in, const void *sampleIn,
                                           const struct ORXCdrTypeCode *typeCode,
                                           struct ORXXCdrProgramContext *ctx) noexcept
{
    return forEachString<false>(stream, program, in, (const char *)sampleIn, ctx, typeCode) ? 1 : 0;
}

static uint8_t fullSerialize(struct ORXCdrStream *stream, const void *sampleIn, const struct ORXCdrTypeCode *typeCode,
                             struct ORXXCdrProgram *program, struct ORXXCdrProgramContext *ctx) noexcept
{
    ctx->roomFailureOnly = 1;
    if (program->instructions == nullptr || program->instructionCount == 0) {
        return 1;
    }
    const ORXXCdrProgram *p = program;
    const char *sample = (const char *)sampleIn;
    const ORXXCdrInstruction *instructions = p->instructions;
    char *dheader = nullptr;
    char *collectionDheader = nullptr;
    OpenHeader header;
    header.open = false;
    WalkPosition w = {0, p->instructionCount, p->discriminatorKind == 0};
    for (; w.i < w.end; ++w.i) {
        const ORXXCdrInstruction *in = &instructions[w.i];
        bool ok = true;
        bool nestedFailure = false;
        switch (in->opcode) {
        case ORX_XCDR_OP_SER_PRIMITIVE:
            if (hotByteRun(p, in)) {
                /* The common case, a run copied as one block, in line. */
                const uint32_t bytes = in->u.primitive.byteCount;
                if (!alignReserve(stream, in->u.primitive.mustAlign ? in->u.primitive.primitiveAlignment : 1u, bytes)) {
                    return 0;
                }
                copyBytes(stream->cursor, sample + in->memberOffsets[0], bytes);
                stream->cursor += bytes;
                break;
            }
            ok = serializePrimitive(stream, p, in, sample, ctx, typeCode, &nestedFailure);
            break;
        case ORX_XCDR_OP_SER_PRIMITIVE_SEQ:
            ok = serializePrimitiveSeq(stream, p, in, sample, ctx, typeCode, SER_FULL_METHOD);
            break;
        case ORX_XCDR_OP_SER_STRING:
            if (in->elementCount == 1 && in->accessKind == ORX_XCDR_ACCESS_KIND_INLINE && !p->alignmentSensitive) {
                ok = oneString<false>(stream, in, sample + in->memberOffsets[0], in->member, ctx, typeCode);
                nestedFailure = !ok;
                break;
            }
            [[fallthrough]];
        case ORX_XCDR_OP_SER_WSTRING:
        case ORX_XCDR_OP_SER_STRING_SEQ:
        case ORX_XCDR_OP_SER_WSTRING_SEQ:
            ok = forEachString<false>(stream, p, in, sample, ctx, typeCode);
            nestedFailure = !ok;
            break;
        case ORX_XCDR_OP_SER_COMPLEX:
            ok = complexMember<false>(stream, p, in, sample, ctx, typeCode, &nestedFailure);
            break;
        case ORX_XCDR_OP_SER_COMPLEX_SEQ:
            ok = complexSequences<false>(stream, p, in, sample, ctx, typeCode, &nestedFailure);
            break;
        case ORX_XCDR_OP_SER_DHEADER:
            if (!ctx->inlineBase) {
                dheader = ORXXCdrStream_serializeDHeader(stream);
                ok = dheader != nullptr;
            }
            break;
        case ORX_XCDR_OP_SER_COLLECTION_DHEADER:
            collectionDheader = ORXXCdrStream_serializeDHeader(stream);
            ok = collectionDheader != nullptr;
            break;
        case ORX_XCDR_OP_SER_SENTINEL_HEADER:
            if (!ctx->inlineBase || p->baseSentinel) {
                ok = ORXXCdrStream_serializeV1ParameterHeader(stream, nullptr, 0, ORX_XCDR1_PID_LIST_END,
                                                              p->sentinelOption == 0 ? 1 : 0) != nullptr;
            }
            break;
        case ORX_XCDR_OP_SER_MEMBER_HEADER:
            switch (memberHeaderStep<WrittenHeaders>(stream, p, in, &w.i, sample, ctx, &header)) {
            case HeaderStep::Failed: return 0;
            case HeaderStep::Passed: continue;
            case HeaderStep::Open: break;
            }
            break;
        default:
            reportIf(ctx, typeCode, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, SER_FULL_METHOD, __LINE__);
            return 0;
        }
        if (!ok) {
            if (nestedFailure) {
                reportIf(ctx, typeCode, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, SER_FULL_METHOD, __LINE__);
            }
            return 0;
        }
        /* After the instruction: pending collection DHEADER, member header,
         * union discriminator. */
        if (collectionDheader != nullptr && in->opcode != ORX_XCDR_OP_SER_COLLECTION_DHEADER) {
            if (!ORXXCdrStream_serializeDHeaderLength(stream, collectionDheader)) return 0;
            collectionDheader = nullptr;
        }
        if (!finishStep(stream, p, sample, ctx, typeCode, &header, &w, SER_FULL_METHOD)) return 0;
    }
    if (dheader != nullptr && !ORXXCdrStream_serializeDHeaderLength(stream, dheader)) {
        return 0;
    }
    return 1;
}

static uint8_t fastSerialize(struct ORXCdrStream *stream, const void *sampleIn, const struct ORXCdrTypeCode *typeCode,
                             struct ORXXCdrProgram *program, struct ORXXCdrProgramContext *ctx) noexcept
{
    ctx->roomFailureOnly = 1;
    const ORXXCdrProgram *p = program;
    const char *sample = (const char *)sampleIn;
    char *dheader = nullptr;
    char *collectionDheader = nullptr;
    const uint32_t count = p->instructionCount;
    for (uint32_t i = 0; i < count; ++i) {
        const ORXXCdrInstruction *in = &p->instructions[i];
        switch (in->opcode) {
        case ORX_XCDR_OP_SER_PRIMITIVE: {
            const char *addr = sample + in->memberOffsets[0];
            if (in->u.primitive.rangeCheck &&
                !ORXXCdrInterpreter_checkPrimitiveRange(addr, in->u.primitive.primitiveKind, p, in->member,
                                                        ctx->annotations, 0, 1)) {
                ctx->roomFailureOnly = 0;
                reportIf(ctx, typeCode, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, SER_FAST_METHOD, __LINE__);
                return 0;
            }
            const uint32_t bytes = in->u.primitive.byteCount;
            if (!alignReserve(stream, in->u.primitive.mustAlign ? in->u.primitive.primitiveAlignment : 1u, bytes)) {
                return 0;
            }
            if (in->u.primitive.primitiveSize == 1) {
                copyBytes(stream->cursor, addr, bytes);
                stream->cursor += bytes;
            } else if (!writeElements(stream, p, in, addr, in->elementCount, ctx, typeCode)) {
                return 0;
            }
            break;
        }
        case ORX_XCDR_OP_SER_PRIMITIVE_SEQ:
            if (!serializePrimitiveSeq(stream, p, in, sample, ctx, typeCode, SER_FAST_METHOD)) return 0;
            break;
        case ORX_XCDR_OP_SER_DHEADER:
            if (!ctx->inlineBase) {
                dheader = ORXXCdrStream_serializeDHeader(stream);
                if (dheader == nullptr) return 0;
            }
            break;
        case ORX_XCDR_OP_SER_COLLECTION_DHEADER:
            collectionDheader = ORXXCdrStream_serializeDHeader(stream);
            if (collectionDheader == nullptr) return 0;
            continue;
        default:
            reportIf(ctx, typeCode, in, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, nullptr, SER_FAST_METHOD, __LINE__);
            return 0;
        }
        if (collectionDheader != nullptr) {
            if (!ORXXCdrStream_serializeDHeaderLength(stream, collectionDheader)) return 0;
            collectionDheader = nullptr;
        }
    }
    if (dheader != nullptr && !ORXXCdrStream_serializeDHeaderLength(stream, dheader)) {
        return 0;
    }
    return 1;
}

uint8_t ORXXCdrInterpreter_getSerSampleSize(uint32_t *size, const void *sample, const struct ORXCdrTypeCode *typeCode,
                                            struct ORXXCdrProgram *program, struct ORXXCdrProgramContext *ctx) noexcept
{
    ctx->roomFailureOnly = 1;
    if (program->instructions == nullptr || program->instructionCount == 0) return 1;
    ORXCdrStream counting;
    const bool outermost = ctx->sizeStream == nullptr;
    if (outermost) {
        initCountingStream(&counting, ctx->encapsulationId);
        ctx->sizeStream = &counting;
    }
    ORXCdrStream *s = ctx->sizeStream;
    char *const start = s->cursor;
    const bool ok = sizeWalk(s, (const char *)sample, typeCode, program, ctx);
    const uint64_t used = (uint64_t)(s->cursor - start);
    if (outermost) ctx->sizeStream = nullptr;
    if (!ok) {
        if (ctx->roomFailureOnly) {
            /* The counting stream ran out: too large. */
            ctx->sizeOverflow = 1;
            if (size != nullptr) *size = ORX_XCDR_MAX_SERIALIZED_SIZE;
            return 1;
        }
        return 0;
    }
    if (size != nullptr) {
        const uint64_t total = (uint64_t)*size + used;
        if (total > ORX_XCDR_MAX_SERIALIZED_SIZE) {
            *size = ORX_XCDR_MAX_SERIALIZED_SIZE;
            ctx->sizeOverflow = 1;
        } else {
            *size = (uint32_t)total;
        }
    }
    return 1;
}


/* Padding is written as zeros whatever the stream was set to: buffers come
 * from pools, and the bytes of an earlier sample must not go out on the
 * wire. The stream's zeroOnAlign is put back on return. */
uint8_t ORXXCdrInterpreter_fullSerializeSample(struct ORXCdrStream *stream, const void *sampleIn,
                                               const struct ORXCdrTypeCode *typeCode, struct ORXXCdrProgram *program,
                                               struct ORXXCdrProgramContext *ctx) noexcept
{
    /* The fused form writes its padding itself and leaves the stream's
     * settings alone. */
    if (fusedSerialize(stream, sampleIn, program, ctx)) return 1;
    const int32_t zeroOnAlign = stream->zeroOnAlign;
    stream->zeroOnAlign = 1;
    const uint8_t ok = fullSerialize(stream, sampleIn, typeCode, program, ctx) ? 1 : 0;
    stream->zeroOnAlign = zeroOnAlign;
    return ok;
}

uint8_t ORXXCdrInterpreter_fastSerializeSample(struct ORXCdrStream *stream, const void *sampleIn,
                                               const struct ORXCdrTypeCode *typeCode, struct ORXXCdrProgram *program,
                                               struct ORXXCdrProgramContext *ctx) noexcept
{
    /* The fused form writes its padding itself and leaves the stream's
     * settings alone. */
    if (fusedSerialize(stream, sampleIn, program, ctx)) return 1;
    const int32_t zeroOnAlign = stream->zeroOnAlign;
    stream->zeroOnAlign = 1;
    const uint8_t ok = fastSerialize(stream, sampleIn, typeCode, program, ctx) ? 1 : 0;
    stream->zeroOnAlign = zeroOnAlign;
    return ok;
}

uint8_t ORXXCdrInterpreter_skipStringFromSample(struct ORXCdrStream *stream, const struct ORXXCdrProgram *program,
                                                const struct ORXXCdrInstruction *instruction, const void *sample,
                                                const struct ORXCdrTypeCode *typeCode, void *userContext) noexcept
{
    ORXXCdrProgramContext ctx;
    memset(&ctx, 0, sizeof(ctx));
    ctx.logFailures = 1;
    ctx.roomFailureOnly = 1;
    ctx.userContext = userContext;
    return forEachString<true>(stream, program, instruction, (const char *)sample, &ctx, typeCode) ? 1 : 0;
}

} // extern "C"
