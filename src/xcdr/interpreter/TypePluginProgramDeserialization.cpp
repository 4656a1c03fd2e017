/* Deserialization by interpretation and skipping: the full and the fast
 * deserialize executor, the string reader, the skip operations of strings
 * and collections, the union operations and the skip executor.
 *
 * Every count, length and offset comes from the data: each is checked
 * against the bytes that are really left in the current window before it is
 * used, and the bytes a count announces are computed in 64 bits and checked
 * before anything is allocated for them. A failure caused only by the end of
 * the data leaves context->roomFailureOnly at 1; at the end of an
 * appendable or mutable sample that is the normal end of shorter data and
 * the read succeeds. Every other failure clears it and is logged where it
 * arises and once more by every enclosing executor.
 *
 * Windows: a member, parameter or delimited object is read inside a window
 * narrowed to it; after it the cursor moves to the window's end (members
 * not known here are skipped that way) and the outer bufferStart and length
 * are put back. The alignment origin is left where the member's start put
 * it, exactly as the serializer leaves it, so both count alignment alike.
 */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/interpreter/FusedProgram_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/MemberHeader.h"
#include "xcdr/stream/Stream.h"

using namespace zeph::xcdr::detail;

namespace {

// Method names that go into the failure reports. The three skip operations for strings and
// sequences report under their own names, so one failure can appear once under the operation's
// name and again under the executor that called it.
const char *const FULL_METHOD = "ORXXCdrInterpreter_fullDeserializeSample";
const char *const FAST_METHOD = "ORXXCdrInterpreter_fastDeserializeSample";
const char *const STRING_METHOD = "ORXXCdrInterpreter_deserializeString";
const char *const SKIP_METHOD = "ORXXCdrInterpreter_skipSample";
const char *const SKIP_STRING_METHOD = "ORXXCdrInterpreter_skipString";
const char *const SKIP_SEQ_METHOD = "ORXXCdrInterpreter_skipPrimitiveSeq";
const char *const SKIP_COMPLEX_SEQ_METHOD = "ORXXCdrInterpreter_skipComplexSeq";

/* ---- Stream reads ------------------------------------------------------------ */

/* Aligns for reading (no fill) and checks that n more bytes fit; on
 * failure nothing moved. */
inline bool alignFit(ORXCdrStream *s, uint32_t alignment, uint64_t n) noexcept
{
    // Worked example: with the cursor 5 bytes after alignmentOrigin and an alignment of 4, padding
    // is (0 - 5) & 3 = 3, which moves the cursor to offset 8. The mask gives the right answer for
    // powers of two. Alignments 0 and 1 mean no padding.
    uint32_t padding = 0;
    if (alignment > 1) {
        const uint32_t from = (uint32_t)(uintptr_t)(s->cursor - s->alignmentOrigin);
        padding = (0u - from) & (alignment - 1u);
    }
    // Padding and value are tested together, and in 64 bits. If the padding were taken first, a
    // value that does not fit would leave the cursor moved, and an n near the 32-bit limit could
    // wrap.
    if (!fits(s, (uint64_t)padding + n)) return false;
    s->cursor += padding;
    return true;
}

// Makes no room check of its own: the caller must have made sure of the four bytes, as alignFit(s,
// 4, 4) does. The memcpy lets the cursor stand at an address the host would not accept for a
// direct 32-bit load.
inline uint32_t get32(ORXCdrStream *s) noexcept
{
    uint32_t v;
    memcpy(&v, s->cursor, 4);
    s->cursor += 4;
    return s->needByteSwap ? __builtin_bswap32(v) : v;
}

inline uint32_t bytesLeft(const ORXCdrStream *s) noexcept
{
    // A cursor beyond the window's end gives 0 instead of the huge number an unsigned subtraction
    // would produce. The count and length checks further down compare against this result, so a
    // wrapped value would let them pass.
    const uint32_t used = offsetOf(s);
    return used <= s->length ? s->length - used : 0u;
}

/* One element of size bytes into dst, from the stream's byte order. */
inline void getElement(ORXCdrStream *s, char *dst, uint32_t size) noexcept
{
    // Single bytes have no order and take the plain copy. Otherwise the bytes are reversed while
    // copying: 01 02 03 04 on the wire arrive as 04 03 02 01, and a 16-byte element is reversed as
    // one whole. Room must have been checked by the caller.
    if (!s->needByteSwap || size == 1) {
        memcpy(dst, s->cursor, size);
    } else {
        for (uint32_t i = 0; i < size; ++i) dst[i] = s->cursor[size - 1u - i];
    }
    s->cursor += size;
}

/* Leaves the window narrowed by a header with the cursor at its end and
 * the outer bufferStart and length put back. */
inline void leaveWindow(ORXCdrStream *s, const ORXCdrStreamWindow &w, char *end) noexcept
{
    // The end comes in as an argument because it is computed from the narrowed bufferStart, which
    // is overwritten here. Whoever opens a window therefore works out its end right after the
    // header is read and keeps it until this call.
    s->cursor = end;
    s->bufferStart = w.bufferStart;
    s->length = w.length;
}

/* ---- Failure reports ------------------------------------------------------- */

void report(const ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc, const ORXXCdrInstruction *in,
            uint32_t messageId, const uint32_t *numbers, const char *method, int32_t line) noexcept
{
    // While roomFailureOnly is set, nothing is logged: the data may just be a shorter sample that
    // an enclosing executor still accepts. Code that wants its failure logged has to clear the
    // flag before it calls this.
    if (!ctx->logFailures || ctx->roomFailureOnly) return;
    if (messageId == ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss ||
        messageId == ORX_XCDR_LOG_MSG_SKIP_OUT_OF_BOUNDS_STRING_FAILURE_ssuu ||
        messageId == ORX_XCDR_LOG_MSG_SKIP_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu) {
        // Skip messages take their own route because that function reduces ids it does not know to
        // the general skip failure, while the other one falls back to the general deserialize
        // failure.
        ORXXCdrInterpreter_reportSkipFailure(tc, in, messageId, numbers, method, line);
    } else {
        ORXXCdrInterpreter_reportDeserializeFailure(tc, in, messageId, numbers, method, line);
    }
}

/* A failure of the data itself (never the mere end of it). */
bool dataFailure(ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc, const ORXXCdrInstruction *in, uint32_t messageId,
                 const uint32_t *numbers, const char *method, int32_t line) noexcept
{
    // The flag must go down before the report, which stays silent while it is set. The constant
    // false lets callers fail in one statement; in functions that return uint8_t it becomes 0.
    ctx->roomFailureOnly = 0;
    report(ctx, tc, in, messageId, numbers, method, line);
    return false;
}

inline bool isSkipOpcode(uint8_t opcode) noexcept
{
    return (opcode & ORX_XCDR_OP_ACTION_MASK) == ORX_XCDR_OP_ACTION_SKIP;
}

/* ---- Sample storage ------------------------------------------------------------ */

/* A zeroed block for an optional or external member, initialised through
 * the type's plug-in info when it has one; null on failure. */
char *newMemberBlock(const ORXCdrTypeCode *type, uint32_t size, int32_t allocatePointers,
                     ORXXCdrProgramContext *ctx) noexcept
{
    // A size of 0 gives null, which callers treat like a failed allocation, so a member whose type
    // has no known size is refused instead of being given an empty block.
    if (size == 0) return nullptr;
    char *block = (char *)ORXXCdrHeap_allocateWithAllocKind(size, ORX_OSAPI_ALLOC_KIND_STRUCTURE);
    if (block == nullptr) return nullptr;
    // For a type without an initialize function, the zeros are the whole initial state. They also
    // make pointers inside the block start as null, which the code that fills slots later takes as
    // "no storage yet".
    memset(block, 0, size);
    const ORXXCdrTypePluginInfo *info = type != nullptr ? type->typePluginInfo : nullptr;
    int32_t ok = 1;
    // initializeEx is preferred, and initializeHook is called just when there is no initializeEx.
    // The hook's third argument is null here, while deserializePrimitive passes a pair of
    // discriminator values in that place, so a hook has to cope with both.
    if (info != nullptr && info->initializeEx != nullptr) {
        ok = info->initializeEx(block, allocatePointers, 1);
    } else if (info != nullptr && info->initializeHook != nullptr) {
        ok = info->initializeHook(block, type, nullptr, ctx->userContext, info->initializeHookData);
    }
    if (!ok) {
        // A block whose initialisation failed is given back with the allocation kind it was taken
        // with, and the caller sees null. It has not been stored in the sample at this point, so
        // no slot is left pointing to it.
        ORXOsapiHeap_freeMemoryInternal(block, ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXXCdrHeap_free",
                                        ORX_OSAPI_ALLOC_KIND_STRUCTURE, 0);
        return nullptr;
    }
    return block;
}

/* Address of a member held in place, or behind its optional pointer (the
 * block allocated when the pointer is null). */
char *memberForWrite(const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *sample, uint32_t size,
                     ORXXCdrProgramContext *ctx) noexcept
{
    // A member that is not optional lives at its offset, and size is not used for it. For an
    // optional one the offset holds a pointer: an existing block is reused, so its old contents
    // are still there when the new values are written over them.
    char *at = sample + memberOffset(p, in, sample);
    if (in->accessKind != ORX_XCDR_ACCESS_KIND_OPTIONAL) return at;
    char *ptr;
    memcpy(&ptr, at, sizeof(ptr));
    if (ptr == nullptr) {
        ptr = newMemberBlock(in->memberType, size, 1, ctx);
        // The new block is stored in the sample at once, before its values are read. If the read
        // fails later, the sample already holds the block, so it is not lost.
        if (ptr != nullptr) memcpy(at, &ptr, sizeof(ptr));
    }
    return ptr;
}

/* ---- Primitives -------------------------------------------------------------------- */

/* The default an unknown enumerator is replaced by. */
int32_t enumDefault(const ORXXCdrInstruction *in, const ORXXCdrProgramContext *ctx) noexcept
{
    // The places are asked from the outermost inwards: the annotations an enclosing member put
    // into the context, then the member's own, then those of the enum type, then the ordinal of
    // its first enumerator. An enum without members gives 0. The enum type must not be null, which
    // the caller has tested.
    if (ctx->annotations != nullptr && ctx->annotations->defaultValue.kind != 0) {
        return ctx->annotations->defaultValue.value.longValue;
    }
    if (in->member != nullptr && in->member->annotations.defaultValue.kind != 0) {
        return in->member->annotations.defaultValue.value.longValue;
    }
    const ORXCdrTypeCode *e = in->u.primitive.enumType;
    if (e->annotations.defaultValue.kind != 0) return e->annotations.defaultValue.value.longValue;
    return e->memberCount != 0 && e->members != nullptr ? e->members[0].ordinal : 0;
}

/* Reads count elements by the element rule into dst (stepping by the size
 * in memory); room has been checked. */
bool readElements(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *dst, uint32_t count,
                  const ORXXCdrDeserializeSettings *settings, ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc,
                  bool checkEnum, const char *method) noexcept
{
    // The meaning of count depends on this size: with size 1 it is a number of bytes, otherwise a
    // number of elements. Callers convert beforehand, so a run of twelve merged bytes comes in as
    // count 12 and three 4-byte values as count 3.
    const uint32_t size = in->u.primitive.primitiveSize;
    // In this encoding a wide character takes four bytes in the stream and two in memory, so
    // cursor and destination advance at different speeds: three characters use 12 bytes of the
    // stream and fill 6 bytes of dst.
    if (in->u.primitive.primitiveKind == ORX_CDR_TK_WCHAR && !p->xcdr2) {
        /* 32 bits on the wire, the low 16 kept. */
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t w = (uint16_t)get32(s);
            memcpy(dst + 2u * i, &w, 2);
        }
        return true;
    }
    // A run of bytes is copied as one block with no byte swapping and no enumerator check.
    if (size == 1) {
        memcpy(dst, s->cursor, count);
        s->cursor += count;
        return true;
    }
    // Other sizes are refused before the loop, so getElement is not asked to copy a width that a
    // corrupt or unexpected instruction names.
    if (size != 2 && size != 4 && size != 8 && size != 16) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
    }
    // Callers turn the check off for a union's discriminator. An unknown value there is not an
    // ordinary bad enumerator: it is dealt with after the read by processUnknownDisc and
    // validateUnionEnumDisc, which follow a different setting.
    const ORXCdrTypeCode *enumType = checkEnum ? in->u.primitive.enumType : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        char *e = dst + (size_t)i * size;
        getElement(s, e, size);
        if (enumType != nullptr && size == 4) {
            int32_t v;
            memcpy(&v, e, 4);
            if (!enumeratorIsValid(enumType, v)) {
                // Without settings an unknown enumerator fails the read. The value travels as
                // unsigned but is printed as signed, because the message table lists this id as
                // taking one signed number.
                if (settings == nullptr || !settings->replaceUnknownEnumerators) {
                    const uint32_t n[1] = {(uint32_t)v};
                    return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_INVALID_ENUMERATOR_ssd, n, method,
                                       __LINE__);
                }
                // The unknown value has already been written to its place, and the replacement
                // overwrites it there. The loop then goes on, so one unknown enumerator in an
                // array does not disturb its neighbours.
                v = enumDefault(in, ctx);
                memcpy(e, &v, 4);
            }
        }
    }
    return true;
}

/* One value of an element-access layout: read by the element rule into a
 * value record, range-checked, and handed to valueType's
 * setSequenceElement for base + offset and the element index. Room has
 * been checked. */
bool readElementValue(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in,
                      const ORXCdrTypeCode *valueType, const ORXCdrTypeCodeMember *member, char *base, uint32_t offset,
                      uint32_t index, const ORXXCdrDeserializeSettings *settings, ORXXCdrProgramContext *ctx,
                      const ORXCdrTypeCode *tc, bool checkEnum, const char *method) noexcept
{
    // The value is built in a zeroed record on the stack and not in the sample, because with this
    // layout the sample's memory belongs to the binding and is reached through its callback.
    ORXXCdrSequenceElementValue value;
    memset(&value, 0, sizeof(value));
    const uint32_t orig = in->u.primitive.origPrimitiveSize;
    // An instruction may describe its values as single bytes although each value is wider. Then
    // the value's full width in bytes is asked for, for example 4 with an original size of 4;
    // otherwise it is one element of primitiveSize bytes.
    const uint32_t n = in->u.primitive.primitiveSize == 1 ? orig : 1u;
    if (!readElements(s, p, in, (char *)value.value.bytes, n, settings, ctx, tc, checkEnum, method)) return false;
    // The range is checked on the record, before the callback runs, so a value out of range is not
    // handed to the binding. The external and in-place paths of readPrimitiveValues differ: they
    // check after the values are stored.
    if (in->u.primitive.rangeCheck &&
        !ORXXCdrInterpreter_checkPrimitiveRange(value.value.bytes, in->u.primitive.primitiveKind, p, in->member,
                                                ctx->annotations, 0, 0)) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
    }
    // The size given to the callback is the size in memory. A wide character is two bytes there
    // even when the stream spends four on it.
    const uint32_t size = in->u.primitive.primitiveKind == ORX_CDR_TK_WCHAR ? 2u : orig;
    if (!valueType->sampleAccessInfo->setSequenceElement(base, offset, index, &value, valueType, member, size,
                                                         ctx->userContext)) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
    }
    return true;
}

/* Element-access layout of a primitive member: each value through the
 * member type's setSequenceElement; an external member's callback is
 * called on each resolved element. */
bool readElementValues(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *sample,
                       const ORXXCdrDeserializeSettings *settings, ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc,
                       bool checkEnum, const char *method) noexcept
{
    // Room for the whole run is checked once, before the first callback, so a run that is cut
    // short changes none of its elements.
    if (!fits(s, in->u.primitive.byteCount)) return false;
    const bool external = in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL;
    const uint32_t offset = memberOffset(p, in, sample);
    // A pointerStride of 0 means the program gives none, and slots are then taken to lie 8 bytes
    // apart, the size of a pointer. The same fallback is used wherever external slots are walked.
    const uint32_t stride = p->pointerStride != 0 ? p->pointerStride : 8u;
    const uint32_t count = primitiveValueCount(in);
    for (uint32_t k = 0; k < count; ++k) {
        // For an external member, slot k resolves to a record of its own, which is addressed with
        // offset 0 and index 0. Otherwise the sample stays the base, and the member's offset
        // together with index k names the element.
        char *base = sample;
        if (external) {
            // A slot that resolves to null fails the read here. Storage is not created in this
            // layout, unlike the plain external path of readPrimitiveValues.
            base = (char *)resolveSlot(p, sample + offset + (size_t)k * stride, in);
            if (base == nullptr) {
                return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr, method, __LINE__);
            }
        }
        if (!readElementValue(s, p, in, in->memberType, in->member, base, external ? 0u : offset, external ? 0u : k,
                              settings, ctx, tc, checkEnum, method)) {
            return false;
        }
    }
    return true;
}

/* The values of a primitive run, aligned already. */
bool readPrimitiveValues(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *sample,
                         const ORXXCdrDeserializeSettings *settings, ORXXCdrProgramContext *ctx,
                         const ORXCdrTypeCode *tc, bool isDiscriminator, const char *method) noexcept
{
    // An unknown discriminator value must get through this read, so that the union code can decide
    // later whether to keep, replace or refuse it.
    const bool checkEnum = !isDiscriminator;
    if (usesElementAccess(in)) return readElementValues(s, p, in, sample, settings, ctx, tc, checkEnum, method);
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
        const uint32_t stride = p->pointerStride != 0 ? p->pointerStride : 8u;
        // Step is what one slot takes from the run's byte count. With byteCount 12 and a 4-byte
        // original size there are 3 slots, each read with its own readElements call, because the
        // values are scattered behind pointers and cannot be copied as one block.
        const uint32_t step = in->u.primitive.primitiveSize == 1 ? 1u : in->u.primitive.origPrimitiveSize;
        const uint32_t count = step != 0 ? in->u.primitive.byteCount / step : 0u;
        const char *slots = sample + memberOffset(p, in, sample);
        if (!fits(s, in->u.primitive.byteCount)) return false;
        // The block behind a slot is sized for memory and not for the stream, so a wide character
        // gets two bytes.
        const uint32_t elementSize = in->u.primitive.primitiveKind == ORX_CDR_TK_WCHAR ? 2u : step;
        for (uint32_t i = 0; i < count; ++i) {
            char *slot = (char *)slots + (size_t)i * stride;
            char *e = (char *)resolveSlot(p, slot, in);
            if (e == nullptr && p->memberPointerResolver == nullptr) {
                /* A sample that holds no storage for it yet gets it, as
                 * complex external members do. */
                e = newMemberBlock(nullptr, elementSize, 0, ctx);
                if (e != nullptr) memcpy(slot, &e, sizeof(e));
            }
            if (e == nullptr) {
                return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr, method, __LINE__);
            }
            if (!readElements(s, p, in, e, 1, settings, ctx, tc, checkEnum, method)) return false;
        }
        // Here the check is given the slots and the flag 1, while the in-place path passes the
        // values themselves and 0. The two have to be changed together, or pointers would be
        // compared as if they were values.
        if (in->u.primitive.rangeCheck &&
            !ORXXCdrInterpreter_checkPrimitiveRange(slots, in->u.primitive.primitiveKind, p, in->member,
                                                    ctx->annotations, 1, 0)) {
            return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
        }
        return true;
    }
    // The room check comes before memberForWrite, so no block is allocated for an optional member
    // whose data is not there.
    if (!fits(s, in->u.primitive.byteCount)) return false;
    // An optional member's block holds the whole array, in memory sizes: three wide characters
    // need 6 bytes, three 8-byte values need 24. For a run of bytes the byte count is already the
    // size in memory.
    const uint32_t memorySize =
        in->u.primitive.primitiveSize == 1
            ? in->u.primitive.byteCount
            : in->elementCount *
                  (in->u.primitive.primitiveKind == ORX_CDR_TK_WCHAR ? 2u : in->u.primitive.primitiveSize);
    char *addr = memberForWrite(p, in, sample, memorySize, ctx);
    if (addr == nullptr) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
    }
    // Follows the rule of readElements: bytes for a byte run, elements for everything else.
    const uint32_t count = in->u.primitive.primitiveSize == 1 ? in->u.primitive.byteCount : in->elementCount;
    if (!readElements(s, p, in, addr, count, settings, ctx, tc, checkEnum, method)) return false;
    if (in->u.primitive.rangeCheck && !ORXXCdrInterpreter_checkPrimitiveRange(addr, in->u.primitive.primitiveKind, p,
                                                                              in->member, ctx->annotations, 0, 0)) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
    }
    return true;
}

// Aligns, reads the values, and tells the type about a changed discriminator. The sequence around
// the read matters: the old discriminator is fetched first, because the read overwrites it, and
// the hook runs last, because it is given the sample with the new value in place.
bool deserializePrimitive(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *sample,
                          const ORXXCdrDeserializeSettings *settings, ORXXCdrProgramContext *ctx,
                          const ORXCdrTypeCode *tc, bool isDiscriminator, const char *method) noexcept
{
    const uint32_t alignment = in->u.primitive.mustAlign ? in->u.primitive.primitiveAlignment : 1u;
    // Asks for the padding alone, with n = 0. The room for the values is checked in
    // readPrimitiveValues, where each layout does it before it touches the sample.
    if (!alignFit(s, alignment, 0)) return false;
    /* A union's discriminator: the type's initializeHook learns of the
     * change from the value the sample held to the one received. */
    const ORXXCdrTypePluginInfo *info = isDiscriminator && tc != nullptr ? tc->typePluginInfo : nullptr;
    // The hook is looked up on the type being read and not on the discriminator's own type. For
    // any member other than the discriminator there is none, and the pair stays unused.
    const bool hook = info != nullptr && info->initializeHook != nullptr;
    ORXXCdrDiscriminatorPair pair = {0, 0};
    if (hook && !sampleDiscriminator(p, in, sample, ctx->userContext, &pair.previousValue)) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
    }
    if (!readPrimitiveValues(s, p, in, sample, settings, ctx, tc, isDiscriminator, method)) return false;
    // The new value is read back from the sample instead of from the stream, so the hook learns
    // what was really stored. In an in-order union this happens before the selected branch is
    // read, so the hook can prepare the sample for that branch.
    if (hook) {
        if (!sampleDiscriminator(p, in, sample, ctx->userContext, &pair.newValue) ||
            !info->initializeHook(sample, tc, &pair, ctx->userContext, info->initializeHookData)) {
            return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
        }
    }
    return true;
}

/* ---- Sequences --------------------------------------------------------------------- */

/* Bytes a received count announces for a collection instruction, in 64
 * bits (a count times an element size cannot wrap). */
uint64_t announcedBytes(const ORXXCdrInstruction *in, uint32_t count) noexcept
{
    // The result is a lower limit, not the exact size: padding, string contents and nested members
    // are not counted. It is enough to refuse a huge count before the buffer for it is requested.
    switch (in->opcode & ORX_XCDR_OP_KIND_MASK) {
    case ORX_XCDR_OP_KIND_PRIMITIVE_SEQ: {
        // An element may itself be made of several primitives. With an original size of 4 and a
        // byteCount of 12 each element takes 3 * 4 = 12 bytes, so a count of 5 announces 60. An
        // original size of 0 is taken as 1, which keeps the division valid.
        const uint32_t orig = in->u.primitive.origPrimitiveSize != 0 ? in->u.primitive.origPrimitiveSize : 1u;
        const uint64_t perElement = in->u.primitive.byteCount != orig && in->u.primitive.byteCount > orig
                                        ? (uint64_t)(in->u.primitive.byteCount / orig) * orig
                                        : orig;
        return (uint64_t)count * perElement;
    }
    case ORX_XCDR_OP_KIND_WSTRING_SEQ:
        /* At least a length word per string. */
        return (uint64_t)count * 4u;
    case ORX_XCDR_OP_KIND_STRING_SEQ: return (uint64_t)count * 4u;
    // For the remaining kinds, such as sequences of nested types, one byte per element is assumed.
    default: return count;
    }
}

/* The storage of an external member's element at slot: resolved, or, for a
 * sample that holds none yet (a null pointer and no resolver), a new zeroed
 * block of size bytes stored in the slot. Null when there is none. */
char *externalForWrite(const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *slot, uint32_t size,
                       ORXXCdrProgramContext *ctx) noexcept
{
    // With a resolver installed, a null result stays null and the caller fails: storage is then
    // the resolver's business. Without one, the new block is written into the slot, so the next
    // read into the same sample finds it and reuses it.
    char *e = (char *)resolveSlot(p, slot, in);
    if (e == nullptr && p->memberPointerResolver == nullptr) {
        e = newMemberBlock(in->memberType, size, 0, ctx);
        if (e != nullptr) memcpy(slot, &e, sizeof(e));
    }
    return e;
}

/* The sequence slot of element k of a sequence instruction: the sample (or
 * the resolved external record, allocated when the sample holds none) and
 * the member offset the sequence callbacks take. */
bool sequenceSlot(const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *sample, uint32_t k,
                  ORXXCdrProgramContext *ctx, char **base, uint32_t *offset) noexcept
{
    // An instruction can describe an array of sequences, and k picks one. In place they lie one
    // type size apart: with a member offset of 16 and a type size of 24, sequence 2 is at 16 + 48
    // = 64. External ones lie one pointer stride apart, each in a record of its own.
    const uint32_t memberOff = memberOffset(p, in, sample);
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
        const uint32_t stride = p->pointerStride != 0 ? p->pointerStride : 8u;
        *base = externalForWrite(p, in, sample + memberOff + (size_t)k * stride, typeSizeOf(in->memberType), ctx);
        *offset = 0;
        return *base != nullptr;
    }
    *base = sample;
    *offset = memberOff + k * typeSizeOf(in->memberType);
    return true;
}

/* Opens sequence k: collection DHEADER (window), length word, bound and the
 * announced bytes checked, then the buffer sized through the sequence
 * type's setSequenceLength. */
struct SeqRead {
    // Tells closeSeq whether there is a window to leave. It is set once a collection DHEADER has
    // been read; the two window fields below have no meaning while it is false.
    bool windowOpen;
    ORXCdrStreamWindow window;
    char *windowEnd;
    // Number of elements as received, not of bytes.
    uint32_t length;
    // May be null for an empty sequence, and also when the elements go through setSequenceElement.
    char *buffer;
    // When set, the buffer holds 8-byte pointers to the elements and not the elements themselves.
    bool pointers;
    /* Where the callbacks find the sequence, and whether its elements are
     * stored one at a time through setSequenceElement (no buffer then). */
    char *base;
    uint32_t offset;
    // Null for an external sequence, whose record stands on its own and is not addressed as a
    // member of the sample.
    const ORXCdrTypeCodeMember *member;
    bool elementAccess;
};

// Jumping to the window's end also passes over bytes in the collection that no element used.
// Without a collection header the cursor simply stays behind the last element. Called after a
// sequence has been read in full.
bool closeSeq(ORXCdrStream *s, SeqRead *r) noexcept
{
    if (r->windowOpen) {
        leaveWindow(s, r->window, r->windowEnd);
        r->windowOpen = false;
    }
    return true;
}

bool openSeq(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *sample, uint32_t k,
             bool initialize, ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc, const char *method,
             SeqRead *r) noexcept
{
    // Cleared before anything can fail, so the record says correctly that no window is open if the
    // storage cannot be found.
    r->windowOpen = false;
    char *base;
    uint32_t offset;
    if (!sequenceSlot(p, in, sample, k, ctx, &base, &offset)) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr, method, __LINE__);
    }
    if (in->collectionHeader) {
        uint8_t invalid = 0;
        uint32_t length = 0;
        // There are two ways to fail here. An invalid header is malformed data and is logged; a
        // header that is merely cut off returns false with roomFailureOnly still set, so that the
        // executor can treat it as the end of a shorter sample.
        if (!ORXXCdrStream_deserializeDHeader(s, &invalid, &length, nullptr, &r->window)) {
            if (invalid) ctx->roomFailureOnly = 0;
            return invalid
                       ? dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, method, __LINE__)
                       : false;
        }
        r->windowOpen = true;
        // Taken while bufferStart still belongs to the collection's window. From here on bytesLeft
        // counts to the end of the collection, so a count cannot reach into the members that
        // follow it.
        r->windowEnd = s->bufferStart + length;
    }
    if (!alignFit(s, 4, 4)) return false;
    const uint32_t length = get32(s);
    const uint32_t alignment = in->u.primitive.primitiveAlignment;
    const bool primitiveSeq = (in->opcode & ORX_XCDR_OP_KIND_MASK) == ORX_XCDR_OP_KIND_PRIMITIVE_SEQ;
    // Elements aligned to more than 4 need padding after the length word: a length word at offset
    // 0 ends at 4, and 8-byte elements start at 8. An empty sequence has no such padding, and
    // aligning anyway would misread the next member. Strings and nested types align themselves.
    if (primitiveSeq && length != 0 && alignment > 4 && !alignFit(s, alignment, 0)) return false;
    // The bound is tested before the bytes, so a count that breaks both rules is reported as out
    // of bounds. The two numbers are the received count and the bound.
    if (length > in->memberType->length) {
        const uint32_t n[2] = {length, in->memberType->length};
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu, n, method,
                           __LINE__);
    }
    // This must precede setSequenceLength: a count of 1000000 four-byte elements with 10 bytes
    // left is refused before any buffer is requested. It counts as malformed data and not as the
    // end of the sample, because the length word itself was there.
    if (announcedBytes(in, length) > bytesLeft(s)) {
        const uint32_t n[2] = {length, bytesLeft(s)};
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_STREAM_FAILURE_ssuu, n,
                           method, __LINE__);
    }
    const ORXXCdrSampleAccessInfo *sai = in->memberType->sampleAccessInfo;
    if (sai == nullptr || sai->setSequenceLength == nullptr) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
    }
    // An optional sequence may have no storage yet, and the callback is asked to create it,
    // provided the type has a known size.
    const bool allocateIfNull = in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL && typeSizeOf(in->memberType) != 0;
    // An exact length is asked for when the sequence is optional or when its bound reaches the
    // program's unboundedSize. For a bounded one the callback is told that exactness is not
    // needed.
    const bool exact = allocateIfNull || p->unboundedSize <= in->memberType->length;
    ORXXCdrSequenceBufferResult result;
    memset(&result, 0, sizeof(result));
    uint8_t failed = 0;
    // Storage for the elements exists from here on. The initialize flag comes from the caller:
    // primitive sequences pass false, since each element is overwritten, while sequences of
    // strings and nested types pass true, since their reads look at pointers already in the
    // elements.
    sai->setSequenceLength(&result, &failed, base, length, offset, in->memberType,
                           in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL ? nullptr : in->member,
                           allocateIfNull ? 1 : 0, exact ? 1 : 0, initialize ? 1 : 0, ctx->userContext);
    r->elementAccess = hasElementAccess(in->memberType);
    // A null buffer is an error unless the sequence is empty or its elements go through
    // setSequenceElement. The string reader is stricter and tests the buffer once more, because it
    // needs slots to write to.
    if (failed || (length != 0 && result.data.buffer == nullptr && !r->elementAccess)) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, method, __LINE__);
    }
    r->base = base;
    r->offset = offset;
    r->member = in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL ? nullptr : in->member;
    r->length = length;
    r->buffer = (char *)result.data.buffer;
    r->pointers = result.elementsArePointers != 0;
    return true;
}

// Reads elementCount sequences one after the other. openSeq has checked the count and provided the
// storage; what is left is choosing how the elements reach it: through the callback, through
// pointers, or into one buffer.
bool deserializePrimitiveSeq(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *sample,
                             const ORXXCdrDeserializeSettings *settings, ORXXCdrProgramContext *ctx,
                             const ORXCdrTypeCode *tc, const char *method) noexcept
{
    const uint32_t orig = in->u.primitive.origPrimitiveSize;
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        SeqRead r;
        if (!openSeq(s, p, in, sample, k, false, ctx, tc, method, &r)) return false;
        if (r.length != 0) {
            uint64_t count = r.length;
            // Turns the number of sequence elements into the number of primitives: 5 elements with
            // a byteCount of 12 and an original size of 4 become 15 values. The 64-bit count keeps
            // this product and the byte total below from wrapping.
            if (in->u.primitive.byteCount != orig && orig != 0) count *= in->u.primitive.byteCount / orig;
            if (!fits(s, count * orig)) return false;
            if (r.elementAccess) {
                // The loop runs over the sequence's elements and not over count, because the
                // callback is addressed by element index.
                for (uint32_t i = 0; i < r.length; ++i) {
                    if (!readElementValue(s, p, in, in->memberType, r.member, r.base, r.offset, i, settings, ctx, tc,
                                          true, method)) {
                        return false;
                    }
                }
            } else if (r.pointers) {
                for (uint32_t i = 0; i < count; ++i) {
                    char *e;
                    // The buffer holds addresses here. A null entry is refused: openSeq is
                    // expected to have provided the elements, and none are allocated at this
                    // place.
                    memcpy(&e, r.buffer + 8u * i, sizeof(e));
                    if (e == nullptr) {
                        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, method,
                                           __LINE__);
                    }
                    if (!readElements(s, p, in, e, 1, settings, ctx, tc, true, method)) return false;
                }
            } else {
                // Again the rule of readElements: total bytes when values are described as single
                // bytes, number of values otherwise. Fifteen 4-byte values are passed as 60 in the
                // first case and as 15 in the second.
                const uint32_t n = in->u.primitive.primitiveSize == 1 ? (uint32_t)(count * orig) : (uint32_t)count;
                if (!readElements(s, p, in, r.buffer, n, settings, ctx, tc, true, method)) return false;
            }
        }
        closeSeq(s, &r);
    }
    return true;
}

/* ---- Strings ------------------------------------------------------------------------ */

/* Stores unit index of a string: in its buffer, or through the string
 * type's setSequenceElement. */
bool storeUnit(const StringTarget &t, uint32_t index, uint16_t unit, uint32_t unitSize,
               ORXXCdrProgramContext *ctx) noexcept
{
    // Index counts characters and not bytes, so the place in a wide buffer is twice the index. The
    // caller makes sure that the index lies below the n that stringStorage was asked for.
    if (!t.elementAccess) {
        if (unitSize == 1) {
            t.buffer[index] = (char)unit;
        } else {
            memcpy(t.buffer + 2u * (size_t)index, &unit, 2);
        }
        return true;
    }
    ORXXCdrSequenceElementValue value;
    memset(&value, 0, sizeof(value));
    if (unitSize == 1) {
        value.value.bytes[0] = (uint8_t)unit;
    } else {
        memcpy(value.value.bytes, &unit, 2);
    }
    // The string is addressed by its slot with offset 0, just as stringStorage passes it to
    // setSequenceLength, so both callbacks see the same string.
    return t.type->sampleAccessInfo->setSequenceElement(t.slot, 0, index, &value, t.type, t.member, unitSize,
                                                        ctx->userContext) != 0;
}

/* Reads one string into its slot; member is the record the binding's
 * callbacks get (null for the strings of a sequence). */
bool readOneString(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *slot,
                   const ORXCdrTypeCodeMember *member, ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc) noexcept
{
    // The length word means different things per encoding. From here on n is the number of
    // characters with terminator and bytes is what follows in the stream. For "abc", narrow: word
    // 4, n 4, 4 bytes. Wide with alignment 4: word 4, n 4, 16 bytes. Wide with alignment 2: word
    // 6, n 4, 6 bytes.
    if (!alignFit(s, 4, 4)) return false;
    const uint32_t word = get32(s);
    const uint32_t charAlignment = in->u.string.charAlignment;
    uint64_t n;
    uint64_t bytes;
    if (charAlignment == 2) {
        if ((word & 1u) != 0) {
            /* Half a character: not a wide string. */
            return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, STRING_METHOD, __LINE__);
        }
        // The word counts bytes and there is no terminator in the stream; the 1 added here makes
        // room for the one written at the end.
        n = (uint64_t)word / 2u + 1u;
        bytes = word;
    } else {
        n = word;
        bytes = charAlignment == 4 ? 4u * (uint64_t)word : word;
    }
    // charMaxCount includes the terminator, so both reported numbers are lowered by one to show
    // characters. The subtraction on n cannot wrap, because n is at least 1 whenever this test is
    // true.
    if (n > in->u.string.charMaxCount) {
        const uint32_t numbers[2] = {(uint32_t)(n - 1u), in->u.string.charMaxCount - 1u};
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu, numbers,
                           STRING_METHOD, __LINE__);
    }
    /* Everything the length announces must be there before anything is
     * allocated for it. */
    if (word != 0 && bytes > bytesLeft(s)) {
        const uint32_t numbers[2] = {(uint32_t)(n - 1u), bytesLeft(s)};
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_STRING_STREAM_FAILURE_ssuu, numbers,
                           STRING_METHOD, __LINE__);
    }
    // From here on a word of 0 and a lone terminator are the same string of one unit. The word
    // itself is kept, since it still tells whether there is a terminator in the stream to consume.
    if (n == 0) n = 1; /* a word of 0: an empty string, nothing more on the wire */
    StringTarget t;
    /* Through setSequenceElement only the characters of a narrow string
     * longer than its terminator need the buffer. */
    const bool copiesBytes = charAlignment == 1 && n > 1;
    // stringStorage can return true with a null buffer, either because its allocation failed or
    // because the binding hands out none. That is acceptable just when single units go through the
    // callback and no block copy is needed.
    if (!stringStorage(p, in, slot, (uint32_t)n, member, ctx, &t) ||
        (t.buffer == nullptr && (!t.elementAccess || copiesBytes))) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, STRING_METHOD, __LINE__);
    }
    // Size of a character in memory. It is 2 for both wide encodings, although one of them spends
    // four bytes per character in the stream.
    const uint32_t unitSize = charAlignment == 1 ? 1u : 2u;
    if (n == 1) {
        // A wide string with alignment 2 has no terminator to consume. For the others it has to be
        // read and must be zero, or the cursor would be left in front of it and the next member
        // misread.
        if (word != 0 && charAlignment != 2) {
            /* The terminator on the wire (its room was checked with the
             * length word). */
            const uint32_t terminator = charAlignment == 4 ? get32(s) : (uint8_t)*s->cursor++;
            if (terminator != 0) {
                return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_CDR_DESERIALIZE_NOT_NULL_TERMINATED_STRING_FAILURE_ss,
                                   nullptr, STRING_METHOD, __LINE__);
            }
        }
        // Even an empty string is written, so that text the slot held from an earlier sample does
        // not remain.
        if (!storeUnit(t, 0, 0, unitSize, ctx)) {
            return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, STRING_METHOD, __LINE__);
        }
        return true;
    }
    if (charAlignment == 1) {
        // The terminator is tested in the stream before the copy, so a string without one does not
        // overwrite the text in the buffer. Just the last byte is looked at; a zero earlier in the
        // string is copied like any other byte.
        if (s->cursor[n - 1u] != 0) {
            return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_CDR_DESERIALIZE_NOT_NULL_TERMINATED_STRING_FAILURE_ss,
                               nullptr, STRING_METHOD, __LINE__);
        }
        memcpy(t.buffer, s->cursor, n);
        s->cursor += n;
        return true;
    }
    if (charAlignment == 4) {
        /* n 32-bit words, the last one the terminator. */
        uint32_t last = 0;
        // The terminator is stored along with the characters as the last unit, so no separate one
        // is written. Each 32-bit word is cut to its low 16 bits for storage, but the terminator
        // test after the loop looks at all 32.
        for (uint64_t i = 0; i < n; ++i) {
            last = get32(s);
            if (!storeUnit(t, (uint32_t)i, (uint16_t)last, 2, ctx)) {
                return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, STRING_METHOD,
                                   __LINE__);
            }
        }
        if (last != 0) {
            return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_CDR_DESERIALIZE_NOT_NULL_TERMINATED_STRING_FAILURE_ss,
                               nullptr, STRING_METHOD, __LINE__);
        }
        return true;
    }
    /* XCDR2: n - 1 units without terminator; the terminator is ours. */
    if (!alignFit(s, 2, bytes)) return false;
    // The block copy needs the stream to be in the host's byte order and a buffer to write to. In
    // the other cases the units are handled one by one.
    if (!s->needByteSwap && !t.elementAccess) {
        memcpy(t.buffer, s->cursor, bytes);
        s->cursor += bytes;
    } else {
        // Runs over n - 1 units: with a word of 6, n is 4, units 0 to 2 come from the stream, and
        // index 3 is left for the terminator below.
        for (uint64_t i = 0; i + 1 < n; ++i) {
            uint16_t v;
            memcpy(&v, s->cursor, 2);
            if (s->needByteSwap) v = __builtin_bswap16(v);
            s->cursor += 2;
            if (!storeUnit(t, (uint32_t)i, v, 2, ctx)) {
                return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, STRING_METHOD,
                                   __LINE__);
            }
        }
    }
    if (!storeUnit(t, (uint32_t)(n - 1u), 0, 2, ctx)) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, STRING_METHOD, __LINE__);
    }
    return true;
}

/* ---- Skipping -------------------------------------------------------------------------- */

bool skipOneString(ORXCdrStream *s, const ORXXCdrInstruction *in, ORXXCdrProgramContext *ctx,
                   const ORXCdrTypeCode *tc) noexcept
{
    // Works out the length just as readOneString does, but needs no storage and does not look at
    // the characters or the terminator.
    if (!alignFit(s, 4, 4)) return false;
    const uint32_t word = get32(s);
    const uint32_t charAlignment = in->u.string.charAlignment;
    uint64_t n;
    uint64_t bytes;
    if (charAlignment == 2) {
        n = (uint64_t)word / 2u + 1u;
        bytes = word;
    } else {
        n = word;
        bytes = charAlignment == 4 ? 4u * (uint64_t)word : word;
    }
    // A word of 0 has nothing behind it in any of the encodings. Returning here also avoids the
    // alignment step below.
    if (word == 0) return true;
    if (n > in->u.string.charMaxCount) {
        const uint32_t numbers[2] = {(uint32_t)(n - 1u), in->u.string.charMaxCount - 1u};
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SKIP_OUT_OF_BOUNDS_STRING_FAILURE_ssuu, numbers,
                           SKIP_STRING_METHOD, __LINE__);
    }
    // Too few bytes count as the end of the data here, with roomFailureOnly left set, so a skip
    // can accept a string that is cut off. readOneString reports the same condition as malformed
    // data.
    if (!alignFit(s, charAlignment == 2 ? 2u : 1u, bytes)) return false;
    s->cursor += bytes;
    return true;
}

/* Moves past a collection with its DHEADER; a length beyond the stream is
 * malformed data. */
bool skipDelimited(ORXCdrStream *s, ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc, const ORXXCdrInstruction *in,
                   const char *method) noexcept
{
    uint8_t invalid = 0;
    // The header gives the size of the whole collection, so one step passes it and neither count
    // nor elements are looked at. A header that is cut off returns false without a log entry,
    // because it may be the end of a shorter sample.
    if (ORXXCdrStream_skipDHeader(s, &invalid)) return true;
    if (invalid) return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss, nullptr, method, __LINE__);
    return false;
}

/* Length word of a sequence being skipped, checked against the bound and,
 * at minBytes per element (in 64 bits), against the bytes left: elements
 * that are not there are never walked one by one. */
bool skipSeqLength(ORXCdrStream *s, const ORXXCdrInstruction *in, ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *tc,
                   const char *method, uint32_t minBytes, uint32_t *length) noexcept
{
    // On success the cursor stands right behind the length word, and padding in front of the
    // elements is still to come. The callers pass 4 bytes per string, 1 per nested element, and 0
    // for primitives, which switches off the test here because skipPrimitiveSeq measures the exact
    // size itself.
    if (!alignFit(s, 4, 4)) return false;
    *length = get32(s);
    if (*length != 0 && *length > in->memberType->length) {
        const uint32_t n[2] = {*length, in->memberType->length};
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SKIP_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu, n, method, __LINE__);
    }
    // Protects the loops of the callers: with a count of 4000000000 strings and 100 bytes left,
    // the loop would start on elements that cannot exist.
    if ((uint64_t)*length * minBytes > bytesLeft(s)) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss, nullptr, method, __LINE__);
    }
    return true;
}

bool runNestedSkip(ORXCdrStream *s, const ORXXCdrInstruction *in, ORXXCdrProgramContext *ctx) noexcept
{
    // The plug-in's skip function has no parameters for program, type or base flag, so they are
    // passed through the context. They are not put back here: callers save and restore inlineBase
    // around their loops.
    const ORXXCdrTypePluginInfo *info = in->u.complex.typePluginInfo;
    ctx->program = in->u.complex.program;
    ctx->typeCode = in->memberType;
    ctx->inlineBase = in->u.complex.baseMember;
    // The type's own skip function goes first, and the interpreter is used when there is none.
    // With neither, the skip fails.
    if (info != nullptr && info->skip != nullptr) {
        return info->skip(ctx->endpointData, s, 0, 1, ctx->endpointPluginQos) != 0;
    }
    if (in->u.complex.program == nullptr) return false;
    return ORXXCdrInterpreter_skipSample(s, in->u.complex.program->typeCode, in->u.complex.program, ctx) != 0;
}

/* ---- Complex members ------------------------------------------------------------------ */

const ORXXCdrTypeCodeAnnotations *annotationsOf(const ORXXCdrInstruction *in, const ORXCdrTypeCode *tc) noexcept
{
    // Annotations of the member go before those of the type. Null is returned when neither a
    // default nor a maximum is set, so that the context field stays empty and a more deeply nested
    // member can still supply its own.
    const ORXXCdrTypeCodeAnnotations *a = in->member != nullptr ? &in->member->annotations : &tc->annotations;
    return (a->defaultValue.kind != 0 || a->maxValue.kind != 0) ? a : nullptr;
}

bool runNestedDeserialize(ORXCdrStream *s, const ORXXCdrInstruction *in, const ORXCdrTypeCode *elementType,
                          char *element, const ORXXCdrDeserializeSettings *settings,
                          ORXXCdrProgramContext *ctx) noexcept
{
    const ORXXCdrTypePluginInfo *info = in->u.complex.typePluginInfo;
    ORXXCdrProgram *nested = in->u.complex.program;
    // As with skipping, the context carries the program, type and base flag to the plug-in
    // function, which takes none of them as a parameter. These fields describe the nested type
    // after the return; the callers restore the base flag.
    ctx->program = nested;
    ctx->typeCode = elementType;
    ctx->inlineBase = in->u.complex.baseMember;
    if (info != nullptr) {
        // In key mode the key function of the type is chosen. If the chosen function is null, the
        // nested program is interpreted instead.
        ORXXCdrTypePluginInfo_DeserializeFunc f = ctx->keyMode ? info->deserializeKey : info->deserialize;
        if (f != nullptr) return f(ctx->endpointData, element, s, 0, 1, ctx->endpointPluginQos) != 0;
    }
    if (nested == nullptr) return false;
    // The fast executor is used for programs marked for it and for data in the host's byte order.
    // Any byte swapping sends the nested sample to the full executor.
    if (nested->fastPathOk && !s->needByteSwap) {
        return ORXXCdrInterpreter_fastDeserializeSample(element, s, nested->typeCode, nested, settings, ctx) != 0;
    }
    return ORXXCdrInterpreter_fullDeserializeSample(element, s, nested->typeCode, nested, settings, ctx) != 0;
}

bool deserializeComplex(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *sample,
                        const ORXXCdrDeserializeSettings *settings, ORXXCdrProgramContext *ctx,
                        const ORXCdrTypeCode *tc, ORXXCdrInstructionIndex *indexInUse, bool *nestedFailure) noexcept
{
    const uint32_t typeSize = typeSizeOf(in->memberType);
    char *addr;
    const bool external = in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL;
    // A member held by the binding gets its address from getSequenceBuffer, which allocates when
    // the member is optional. For external members the address is that of the first pointer slot,
    // and the elements are found one by one in the loop.
    if (in->viaSequenceCallbacks && !external) {
        const ORXXCdrSampleAccessInfo *sai = in->memberType->sampleAccessInfo;
        ORXXCdrSequenceBufferResult r;
        memset(&r, 0, sizeof(r));
        uint32_t length = 0;
        sai->getSequenceBuffer(&r, sample, &length, memberOffset(p, in, sample), 0, in->memberType, in->member,
                               in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL ? 1 : 0, ctx->userContext);
        addr = r.isNull ? nullptr : (char *)r.data.buffer;
    } else if (external) {
        addr = sample + memberOffset(p, in, sample);
    } else {
        /* An optional array holds all its elements in the one block. */
        const uint64_t bytes = (uint64_t)typeSize * in->elementCount;
        // The 64-bit product matters: 65536 elements of 65536 bytes would come out as 0 in 32
        // bits. Sizes above 0x7fffffff are refused by using a null address, which fails just
        // below.
        addr = bytes > 0x7fffffffu ? nullptr : memberForWrite(p, in, sample, (uint32_t)bytes, ctx);
    }
    if (addr == nullptr) {
        return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, FULL_METHOD, __LINE__);
    }
    const uint8_t savedBase = ctx->inlineBase;
    const ORXXCdrTypeCodeAnnotations *savedAnnotations = ctx->annotations;
    // Annotations already in the context come from a member further out and win over this one's.
    // When there are none, this member's are put in for the nested read, and the old value comes
    // back after the loop.
    if (ctx->annotations == nullptr) ctx->annotations = annotationsOf(in, tc);
    const uint32_t stride = p->pointerStride != 0 ? p->pointerStride : 8u;
    for (uint32_t i = 0; i < in->elementCount; ++i) {
        char *element = addr + (size_t)i * typeSize;
        if (external) {
            char *slot = addr + (size_t)i * stride;
            element = (char *)resolveSlot(p, slot, in);
            // Same rule as externalForWrite: missing storage is created when there is no resolver,
            // and a null slot is otherwise a failure.
            if (element == nullptr && p->memberPointerResolver == nullptr) {
                element = newMemberBlock(in->memberType, typeSize, 0, ctx);
                if (element != nullptr) memcpy(slot, &element, sizeof(element));
            }
            if (element == nullptr) {
                return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr, FULL_METHOD,
                                   __LINE__);
            }
        }
        // A base part reads the parameter list of the whole object, so it meets ids that belong to
        // the derived type. With the derived program's index it recognises them as known and
        // passes over them; with its own index it would reject those marked as must-understand.
        if (in->u.complex.baseMember) ctx->injectedMemberIndex = indexInUse;
        if (!runNestedDeserialize(s, in, in->memberType, element, settings, ctx)) {
            // Taken back in case the nested read did not go through execute, which clears it
            // itself. Left in place, it would be picked up by an unrelated nested type.
            ctx->injectedMemberIndex = nullptr;
            *nestedFailure = true;
            return false;
        }
    }
    ctx->injectedMemberIndex = nullptr;
    ctx->inlineBase = savedBase;
    ctx->annotations = savedAnnotations;
    return true;
}

bool deserializeComplexSeq(ORXCdrStream *s, const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *sample,
                           const ORXXCdrDeserializeSettings *settings, ORXXCdrProgramContext *ctx,
                           const ORXCdrTypeCode *tc, bool *nestedFailure) noexcept
{
    // Elements without a known size are taken to be 8 bytes apart, the size of a pointer.
    const uint32_t elementSize = typeSizeOf(in->elementType) != 0 ? typeSizeOf(in->elementType) : 8u;
    const uint8_t savedBase = ctx->inlineBase;
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        SeqRead r;
        // Elements are initialised on opening, because the nested read may find optional or
        // external members in them and decides by their pointers whether to allocate.
        if (!openSeq(s, p, in, sample, k, true, ctx, tc, FULL_METHOD, &r)) return false;
        for (uint32_t i = 0; i < r.length; ++i) {
            char *element;
            if (r.pointers) {
                memcpy(&element, r.buffer + 8u * i, sizeof(element));
                if (element == nullptr) {
                    return dataFailure(ctx, tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, FULL_METHOD,
                                       __LINE__);
                }
            } else {
                element = r.buffer + (size_t)i * elementSize;
            }
            if (!runNestedDeserialize(s, in, in->elementType, element, settings, ctx)) {
                *nestedFailure = true;
                return false;
            }
        }
        closeSeq(s, &r);
    }
    // runNestedDeserialize set the flag for the elements. The members that follow belong to the
    // outer type, so the outer value has to return.
    ctx->inlineBase = savedBase;
    return true;
}

/* ---- Unions ------------------------------------------------------------------------------ */

/* The discriminator value as the label index compares it. In skip mode it
 * is read back from the bytes just passed over. */
bool discriminatorValue(const ORXXCdrProgram *p, const ORXXCdrInstruction *in, const char *sample,
                        const ORXCdrStream *s, void *userContext, int32_t *value) noexcept
{
    const uint32_t kind = p->discriminatorKind;
    // When a sample is there, its own value is used, in host byte order, so a replaced or
    // converted value counts.
    if (sample != nullptr) return sampleDiscriminator(p, in, sample, userContext, value);
    // In skip mode the cursor stands just behind the discriminator, so its bytes are the last ones
    // passed: for a 4-byte kind, from cursor - 4. The size comes from the table for the encoding.
    // A kind outside the table uses entry 0, and a size of 0 or less fails, as does a window that
    // does not hold that many bytes before the cursor.
    const int32_t size = ORXXCdr_TCKind_g_primitiveCdrSizes[p->xcdr2 ? 1 : 0][kind < ORX_CDR_TK_COUNT ? kind : 0];
    if (size <= 0 || s->cursor - s->bufferStart < size) return false;
    return ORXXCdrInterpreter_readDiscriminatorValue(kind, s->cursor - size, s->needByteSwap ? 1 : 0, value) != 0;
}

/* ---- The full executor's instruction ------------------------------------------------------ */

struct Run {
    // State of one execution over one sample. The executors fill it and pass it by reference, so a
    // collection window opened by one instruction is still known when the next one ends.
    ORXCdrStream *s;
    ORXXCdrProgram *p;
    char *sample; /* null: skip mode */
    const ORXXCdrDeserializeSettings *settings;
    ORXXCdrProgramContext *ctx;
    const ORXCdrTypeCode *tc;
    // The index that parameter ids are looked up in. It is filled by execute and may belong to a
    // derived type's program rather than to this one.
    ORXXCdrInstructionIndex *index;
    const char *method;
    // True between a collection DHEADER and the end of the member it belongs to. The two fields
    // below are valid during that time.
    bool collectionOpen;
    ORXCdrStreamWindow collectionWindow;
    char *collectionEnd;
};

/* One member instruction; header instructions are the callers'. */
bool runMember(Run &r, const ORXXCdrInstruction *in, bool isDiscriminator) noexcept
{
    ORXCdrStream *s = r.s;
    ORXXCdrProgramContext *ctx = r.ctx;
    // Separates two sorts of failure. When nested is set, the reason was found in a called
    // operation or a nested sample, and the enclosing report at the end of this function is added.
    // When it is not set, the reason has been reported right where it arose.
    bool nested = false;
    bool ok = true;
    if (r.collectionOpen && isSkipOpcode(in->opcode)) {
        /* Inside its collection window: the window's end is the skip. */
        return true;
    }
    switch (in->opcode) {
    case ORX_XCDR_OP_DESER_PRIMITIVE:
        ok = deserializePrimitive(s, r.p, in, r.sample, r.settings, ctx, r.tc, isDiscriminator, r.method);
        break;
    case ORX_XCDR_OP_SKIP_PRIMITIVE: {
        // Size of an element in the stream: 4 for a wide character in the older encoding, so three
        // of them are 12 bytes although they fill 6 in memory.
        const uint32_t wire =
            in->u.primitive.primitiveKind == ORX_CDR_TK_WCHAR && !r.p->xcdr2 ? 4u : in->u.primitive.primitiveSize;
        const uint64_t bytes =
            in->u.primitive.primitiveSize == 1 ? in->u.primitive.byteCount : (uint64_t)in->elementCount * wire;
        // A discriminator is aligned even if its instruction does not ask for it. Since padding
        // and bytes are checked together, a failed skip leaves the cursor where it was.
        ok = alignFit(s, in->u.primitive.mustAlign || isDiscriminator ? in->u.primitive.primitiveAlignment : 1u, bytes);
        if (ok) s->cursor += bytes;
        break;
    }
    case ORX_XCDR_OP_DESER_PRIMITIVE_SEQ:
        ok = deserializePrimitiveSeq(s, r.p, in, r.sample, r.settings, ctx, r.tc, r.method);
        break;
    case ORX_XCDR_OP_SKIP_PRIMITIVE_SEQ:
        ok = ORXXCdrInterpreter_skipPrimitiveSeq(r.tc, s, in, ctx) != 0;
        nested = !ok;
        break;
    case ORX_XCDR_OP_DESER_STRING:
    case ORX_XCDR_OP_DESER_WSTRING:
    case ORX_XCDR_OP_DESER_STRING_SEQ:
    case ORX_XCDR_OP_DESER_WSTRING_SEQ:
        ok = ORXXCdrInterpreter_deserializeString(r.sample, s, r.p, r.tc, in, ctx) != 0;
        nested = !ok;
        break;
    case ORX_XCDR_OP_SKIP_STRING:
    case ORX_XCDR_OP_SKIP_WSTRING:
    case ORX_XCDR_OP_SKIP_STRING_SEQ:
    case ORX_XCDR_OP_SKIP_WSTRING_SEQ:
        ok = ORXXCdrInterpreter_skipString(r.tc, s, in, ctx) != 0;
        nested = !ok;
        break;
    case ORX_XCDR_OP_DESER_COMPLEX:
        ok = deserializeComplex(s, r.p, in, r.sample, r.settings, ctx, r.tc, r.index, &nested);
        break;
    case ORX_XCDR_OP_SKIP_COMPLEX: {
        // The base members of a mutable program are parameters in the same list as the derived
        // ones, so there is nothing separate to skip for them.
        if (in->u.complex.baseMember && r.p->memberIdIndex != nullptr) break;
        const uint8_t savedBase = ctx->inlineBase;
        for (uint32_t i = 0; ok && i < in->elementCount; ++i) ok = runNestedSkip(s, in, ctx);
        nested = !ok;
        // After a failure the flag is left as it is; the executor is giving up on the sample at
        // that point.
        if (ok) ctx->inlineBase = savedBase;
        break;
    }
    case ORX_XCDR_OP_DESER_COMPLEX_SEQ:
        ok = deserializeComplexSeq(s, r.p, in, r.sample, r.settings, ctx, r.tc, &nested);
        break;
    case ORX_XCDR_OP_SKIP_COMPLEX_SEQ:
        ok = ORXXCdrInterpreter_skipComplexSeq(r.tc, s, in, ctx) != 0;
        nested = !ok;
        break;
    // An opcode without a case here fails the run. Header opcodes also end up here if a caller
    // does not handle them itself, which is why both executors take them out first.
    default:
        ctx->roomFailureOnly = 0;
        report(ctx, r.tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, r.method, __LINE__);
        return false;
    }
    // report stays silent if the failure was just the end of the data, so a shorter sample that is
    // accepted later leaves no trace in the log.
    if (!ok && nested) {
        report(ctx, r.tc, in,
               isSkipOpcode(in->opcode) ? ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss : ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss,
               nullptr, r.method, __LINE__);
    }
    return ok;
}

/* A collection window opened by the previous instruction is left at its
 * end, passing over what was not read. */
inline void closeCollection(Run &r) noexcept
{
    // Safe to call after any member: it does nothing when no window is open. Clearing the flag
    // matters, because runMember ignores skip instructions while it is set.
    if (r.collectionOpen) {
        leaveWindow(r.s, r.collectionWindow, r.collectionEnd);
        r.collectionOpen = false;
    }
}

bool openCollection(Run &r, const ORXXCdrInstruction *in) noexcept
{
    uint8_t invalid = 0;
    uint32_t length = 0;
    // The outer window is saved in the run when the header is read. A header that is cut off
    // returns false without a report and may still turn out to be the normal end of the sample.
    if (!ORXXCdrStream_deserializeDHeader(r.s, &invalid, &length, nullptr, &r.collectionWindow)) {
        if (invalid) {
            return dataFailure(r.ctx, r.tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, r.method, __LINE__);
        }
        return false;
    }
    r.collectionOpen = true;
    // Must be computed now, while bufferStart is that of the collection's window.
    r.collectionEnd = r.s->bufferStart + length;
    return true;
}

/* Runs instructions [first, last] of a member (an optional collection
 * DHEADER, then the member). */
bool runMemberWithCollection(Run &r, uint32_t first, uint32_t last, bool isDiscriminator) noexcept
{
    // For a member without a collection header, first equals last and the loop runs once. With
    // one, the header instruction opens the window, the next instruction reads inside it, and the
    // window is closed behind that member.
    for (uint32_t i = first; i <= last; ++i) {
        const ORXXCdrInstruction *in = &r.p->instructions[i];
        if (in->opcode == ORX_XCDR_OP_DESER_COLLECTION_DHEADER) {
            if (!openCollection(r, in)) return false;
            continue;
        }
        if (!runMember(r, in, isDiscriminator)) return false;
        closeCollection(r);
    }
    return true;
}

/* Whether a failure caused only by the end of the data is the normal end
 * of a shorter sample: a read accepts it when nothing but padding is left;
 * a skip accepts it in any appendable or mutable type, stray bytes left
 * over included, since it only has to move past what is there. */
bool shorterDataAccepted(const Run &r) noexcept
{
    // The null sample is the mark of skip mode. Skipping looks at the extensibility alone, while
    // reading goes on to look at how many bytes remain.
    if (r.sample == nullptr) {
        return r.p->extensibility == ORX_CDR_EXTENSIBILITY_APPENDABLE ||
               r.p->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE;
    }
    return !ORXXCdrInterpreter_hasUnreadData(r.p, r.s);
}

/* The message a failure of the whole sample is reported with. */
inline uint32_t sampleFailureMessage(const Run &r) noexcept
{
    return r.sample != nullptr ? ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss : ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss;
}

/* After a failure: the end of the data of an appendable or mutable sample
 * is success. */
bool endOfData(Run &r) noexcept
{
    // On success the flag remains set. On refusal it is cleared, so that the reports of the
    // enclosing executors, which are silent while it is set, are written.
    if (r.ctx->roomFailureOnly && shorterDataAccepted(r)) return true;
    r.ctx->roomFailureOnly = 0;
    return false;
}

/* Mutable programs: each member found by its id. */
bool runMutable(Run &r) noexcept
{
    // The order in the stream decides the order of reading, and instructions are found by id. A
    // union needs no label lookup here: the branch that was sent is the one whose parameter is
    // found.
    ORXCdrStream *s = r.s;
    ORXXCdrProgram *p = r.p;
    ORXXCdrProgramContext *ctx = r.ctx;
    // The DHEADER instruction was carried out by execute, which opened its window, so the member
    // instructions begin behind it.
    uint32_t first = p->instructionCount != 0 && p->instructions[0].opcode == ORX_XCDR_OP_DESER_DHEADER ? 1u : 0u;
    if (p->hasBaseType && first < p->instructionCount) {
        /* The base part reads the whole member list on its own. */
        char *remembered = s->cursor;
        ORXCdrStreamWindow saved = {s->bufferStart, s->alignmentOrigin, s->length};
        // Without a sentinel of its own the base shares the parameter list. It gets a window that
        // starts at the cursor and covers the rest, with the alignment counted from there. The
        // number of bytes left has to be taken before bufferStart is changed.
        if (!p->baseSentinel) {
            const uint32_t left = bytesLeft(s);
            s->bufferStart = s->cursor;
            s->alignmentOrigin = s->cursor;
            s->length = left;
        }
        if (!runMember(r, &p->instructions[first], false)) return false;
        if (!p->baseSentinel) {
            s->bufferStart = saved.bufferStart;
            s->alignmentOrigin = saved.alignmentOrigin;
            s->length = saved.length;
            // The list is walked twice: once by the base, and again from the start for this type's
            // own members. With baseSentinel set this does not happen, and reading goes on where
            // the base stopped, behind its own list.
            s->cursor = remembered;
        }
        ++first;
    }
    for (;;) {
        ORXCdrStreamWindow w;
        uint32_t id = 0, length = 0;
        uint8_t mu = 0, extended = 0;
        const bool got = p->xcdr2
                             ? ORXXCdrStream_deserializeV2ParameterHeader(s, &w, &id, &length, &mu) != 0
                             : ORXXCdrStream_deserializeV1ParameterHeader(s, &w, &id, &length, &extended, &mu) != 0;
        // When no further header can be read, the list may simply be over: a list in the newer
        // encoding has no end mark and stops with its window. endOfData tells this apart from a
        // broken header by the flag.
        if (!got) return endOfData(r);
        char *end = s->bufferStart + length;
        // The end mark exists in the older encoding. Its window is left like that of any
        // parameter, so the cursor stands behind it for whatever follows the sample.
        if (!p->xcdr2 && id == ORX_XCDR1_PID_LIST_END) {
            leaveWindow(s, w, end);
            return true;
        }
        const ORXXCdrInstructionIndexEntry *entry = nullptr;
        const uint32_t k = instructionIndexFindMemberId(r.index, id, &entry);
        // Three cases follow from the lookup. An id declared by this type is read. An id found in
        // the index but declared by another type, such as a base or derived one, is passed over.
        // An id not found at all is passed over too, unless its header marks it as
        // must-understand.
        if (entry != nullptr && entry->declaringType == p->typeCode && k != ORX_XCDR_INSTRUCTION_INDEX_NONE &&
            k < p->instructionCount) {
            // The index names the instruction of the member's value. If a collection DHEADER
            // stands right before it, the run has to begin one instruction earlier, or the length
            // word would be read from the header.
            const uint32_t from =
                k > 0 && p->instructions[k - 1].opcode == ORX_XCDR_OP_DESER_COLLECTION_DHEADER ? k - 1 : k;
            const bool isDisc = p->discriminatorKind != 0 && k == p->discriminatorIndex;
            if (!runMemberWithCollection(r, from, k, isDisc)) {
                /* The member's own data ended early: that is a malformed
                 * member, not the end of the sample. */
                if (!endOfData(r)) return false;
            }
            // An enumerated discriminator is checked as soon as its parameter has been read. In
            // skip mode the sample is null and the check passes without looking.
            if (isDisc && p->instructions[k].u.primitive.enumType != nullptr &&
                !ORXXCdrInterpreter_validateUnionEnumDisc(nullptr, r.sample, p, &p->instructions[k], r.settings,
                                                          nullptr, ctx)) {
                return false;
            }
        } else if (entry == nullptr && mu) {
            ORXXCdrLogParam lp[2] = {};
            lp[0].kind = ORX_XCDR_LOG_PARAM_STRING;
            lp[0].stringValue = p->typeCode != nullptr && p->typeCode->name != nullptr ? p->typeCode->name : "";
            lp[1].kind = ORX_XCDR_LOG_PARAM_UINT32;
            lp[1].uint32Value = id;
            // Cleared first, so that the enclosing executors report this failure too. The message
            // is logged directly because there is no instruction to describe: it carries the type
            // name and the unknown id.
            ctx->roomFailureOnly = 0;
            if (ctx->logFailures) {
                ORXXCdrLog_logWithParams(__FILE__, r.method, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                         ORX_XCDR_LOG_MSG_DESERIALIZE_UNKNOWN_PARAMETER_ID_su, 2, lp);
            }
            return false;
        }
        // Reached for parameters that were read and for those passed over alike. Setting the
        // cursor to the end takes care of longer data from a newer version of a member.
        leaveWindow(s, w, end);
    }
}

/* Final and appendable programs, and skip programs. */
bool runInOrder(Run &r) noexcept
{
    ORXCdrStream *s = r.s;
    ORXXCdrProgram *p = r.p;
    ORXXCdrProgramContext *ctx = r.ctx;
    const ORXXCdrInstruction *ins = p->instructions;
    // Lowered once a union's discriminator is known, so that the loop stops behind the selected
    // branch instead of running into the next one.
    uint32_t end = p->instructionCount;
    bool discriminatorPending = p->discriminatorKind != 0;
    // State of an optional member's parameter header in the older encoding. It stays open from the
    // header instruction to the value instruction, which need not be the next one, since a
    // collection DHEADER may come between.
    bool headerOpen = false;
    uint32_t headerValue = 0;
    ORXCdrStreamWindow headerWindow;
    char *headerEnd = nullptr;
    for (uint32_t i = 0; i < end; ++i) {
        const ORXXCdrInstruction *in = &ins[i];
        switch (in->opcode) {
        case ORX_XCDR_OP_DESER_DHEADER:
        case ORX_XCDR_OP_SKIP_DHEADER:
            /* Opened by the executor's entry. */
            continue;
        case ORX_XCDR_OP_DESER_COLLECTION_DHEADER:
            if (!openCollection(r, in)) return false;
            continue;
        case ORX_XCDR_OP_DESER_MEMBER_HEADER:
        case ORX_XCDR_OP_SKIP_MEMBER_HEADER: {
            // Index of the instruction that carries the value this header announces. It is needed
            // in order to jump over an absent member, and a header without a value is refused.
            const uint32_t v = memberValueIndex(p, i);
            if (v == ORX_XCDR_INSTRUCTION_INDEX_NONE) {
                return dataFailure(ctx, r.tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, r.method, __LINE__);
            }
            bool present;
            if (p->xcdr2) {
                // In the newer encoding presence is one byte: zero means absent, anything else
                // present.
                if (!alignFit(s, 1, 1)) return false;
                present = *s->cursor++ != 0;
            } else if (in->opcode == ORX_XCDR_OP_SKIP_MEMBER_HEADER && !in->u.memberHeader.memberMayGrow) {
                if (!ORXXCdrStream_skipV1ParameterHeader(s, nullptr)) return false;
                present = false;
            } else {
                uint32_t id = 0, length = 0;
                uint8_t extended = 0, mu = 0;
                if (!ORXXCdrStream_deserializeV1ParameterHeader(s, &headerWindow, &id, &length, &extended, &mu)) {
                    return false;
                }
                headerEnd = s->bufferStart + length;
                // In the older encoding an absent member has a header with length 0. Its window is
                // closed at once, because no value instruction will come to close it.
                present = length != 0;
                if (!present) {
                    leaveWindow(s, headerWindow, headerEnd);
                } else {
                    headerOpen = true;
                    headerValue = v;
                }
            }
            // The loop's own increment then moves on to the instruction behind the value, which
            // also jumps over a collection DHEADER in between.
            if (!present) i = v;
            continue;
        }
        default: break;
        }
        const bool isDisc = discriminatorPending && i == p->discriminatorIndex;
        if (!runMember(r, in, isDisc)) return false;
        closeCollection(r);
        // Closed after the value instruction, which moves the cursor to the end announced by the
        // header even if the member read less.
        if (headerOpen && i == headerValue) {
            leaveWindow(s, headerWindow, headerEnd);
            headerOpen = false;
        }
        // From here on the loop is steered by the discriminator. It has to have been read, or
        // passed over in skip mode, immediately before, because discriminatorValue looks at the
        // bytes just behind the cursor when there is no sample.
        if (isDisc) {
            discriminatorPending = false;
            int32_t disc = 0;
            if (!discriminatorValue(p, in, r.sample, s, ctx->userContext, &disc)) {
                return dataFailure(ctx, r.tc, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, r.method, __LINE__);
            }
            const uint32_t selected = instructionIndexFindLabel(p->labelIndex, disc);
            // No label matches, so no branch is read, and the loop ends with this instruction. For
            // an appendable union in the newer encoding with bytes still left, the settings decide
            // first whether the value is kept, replaced or refused.
            if (selected == ORX_XCDR_INSTRUCTION_INDEX_NONE) {
                if (r.sample != nullptr && p->xcdr2 && p->extensibility == ORX_CDR_EXTENSIBILITY_APPENDABLE &&
                    bytesLeft(s) > 0 &&
                    !ORXXCdrInterpreter_processUnknownDisc(nullptr, r.sample, p, in, nullptr, r.settings, ctx)) {
                    return false;
                }
                end = i + 1;
            } else {
                // One less than the branch start, because the loop adds one. If the branch starts
                // at instruction 3 and its value is instruction 4, i becomes 2, the loop runs 3
                // and 4, and end is 5.
                i = unionBranchStart(p, selected) - 1;
                end = selected + 1;
            }
            // Comes after the branch has been chosen, so a replaced discriminator does not change
            // which branch is read.
            if (r.sample != nullptr && in->u.primitive.enumType != nullptr &&
                p->extensibility == ORX_CDR_EXTENSIBILITY_APPENDABLE &&
                !ORXXCdrInterpreter_validateUnionEnumDisc(nullptr, r.sample, p, in, r.settings, nullptr, ctx)) {
                return false;
            }
        }
    }
    return true;
}

/* Entry shared by the full executor and the skip executor. */
bool execute(Run &r) noexcept
{
    ORXXCdrProgramContext *ctx = r.ctx;
    ORXCdrStream *s = r.s;
    ORXXCdrProgram *p = r.p;
    // Failures start out as "end of the data" and are made worse by whoever finds something else.
    // A check that merely runs out of bytes therefore has nothing to set.
    ctx->roomFailureOnly = 1;
    if (ctx->depth >= ORX_XCDR_MAX_DATA_DEPTH) {
        /* Nesting driven by the data (recursive types): refused before the
         * stack is. */
        ctx->roomFailureOnly = 0;
        report(ctx, r.tc, nullptr, sampleFailureMessage(r), nullptr, r.method, __LINE__);
        return false;
    }
    // An index handed over by a derived type takes the place of the program's own, so that ids of
    // the derived type are known while the base part is read.
    r.index = ctx->injectedMemberIndex != nullptr ? ctx->injectedMemberIndex : p->memberIdIndex;
    // Handing over an index makes sense just for a program that finds members by id. For a program
    // without an index of its own this is an error of the caller, not of the data.
    if (ctx->injectedMemberIndex != nullptr && p->memberIdIndex == nullptr) {
        ctx->injectedMemberIndex = nullptr;
        ctx->roomFailureOnly = 0;
        logError1s(__FILE__, __LINE__, r.method, ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s,
                   "unexpected instruction index injected into non-mutable program");
        return false;
    }
    // Used up here, so that samples nested inside this one work with their own index.
    ctx->injectedMemberIndex = nullptr;
    /* An XCDR1 mutable struct or union with no member to read is still a
     * parameter list that ends in its sentinel: it is read to that end (its
     * parameters passed over) so that what follows it is not misread. */
    const bool empty = p->instructions == nullptr || p->instructionCount == 0;
    // A program without a type code gets the null kind, which is neither struct nor union, and so
    // is not taken for an empty parameter list.
    const ORXCdrTCKind kind = p->typeCode != nullptr ? ORXXCdrTypeCode_kindOf(p->typeCode) : ORX_CDR_TK_NULL;
    const bool emptyParameterList = empty && !p->xcdr2 && !ctx->inlineBase &&
                                    p->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE &&
                                    (kind == ORX_CDR_TK_STRUCT || kind == ORX_CDR_TK_UNION);
    // Other programs without instructions succeed without moving the cursor or counting a nesting
    // level.
    if (empty && !emptyParameterList) return true;
    ++ctx->depth;
    // An empty parameter list has no index, so it has to be sent to the id-driven loop explicitly;
    // that loop consumes the list up to its sentinel.
    const bool mutableProgram = p->memberIdIndex != nullptr || emptyParameterList;
    bool delimited = false;
    ORXCdrStreamWindow dw;
    char *dEnd = nullptr;
    bool ok;
    const uint8_t op0 = empty ? 0 : p->instructions[0].opcode;
    // A base part that is read inline lies within the window of the derived sample and has no
    // DHEADER of its own, although its program starts with one. Reading a header here would take
    // the first member for a length.
    if (!ctx->inlineBase && (op0 == ORX_XCDR_OP_DESER_DHEADER || op0 == ORX_XCDR_OP_SKIP_DHEADER)) {
        uint8_t invalid = 0;
        uint32_t length = 0;
        // If the header is missing altogether because the data ended, the sample counts as shorter
        // data and may be accepted. The nesting level is given back first, since this path does
        // not reach the end of the function.
        if (!ORXXCdrStream_deserializeDHeader(s, &invalid, &length, nullptr, &dw)) {
            --ctx->depth;
            if (invalid) {
                ctx->roomFailureOnly = 0;
                report(ctx, r.tc, nullptr, sampleFailureMessage(r), nullptr, r.method, __LINE__);
                return false;
            }
            // Accepting leaves the sample as it was before the call: no member has been read into
            // it yet.
            if (shorterDataAccepted(r)) return true;
            ctx->roomFailureOnly = 0;
            report(ctx, r.tc, nullptr, sampleFailureMessage(r), nullptr, r.method, __LINE__);
            return false;
        }
        delimited = true;
        dEnd = s->bufferStart + length;
    }
    // The length in the header is enough to pass the whole sample, so no instruction is run.
    // Leaving the window below does the actual move.
    if (r.sample == nullptr && delimited) {
        ok = true; /* a skip of a delimited sample is its DHEADER */
    } else if (mutableProgram) {
        ok = runMutable(r);
    } else {
        ok = runInOrder(r);
    }
    // The last chance for a sample cut short. If it is not accepted, the flag is cleared before
    // the report, which would otherwise stay silent.
    if (!ok && ctx->roomFailureOnly) {
        /* The end of the data: normal for appendable and mutable samples. */
        if (shorterDataAccepted(r)) {
            ok = true;
        } else {
            ctx->roomFailureOnly = 0;
            report(ctx, r.tc, nullptr, sampleFailureMessage(r), nullptr, r.method, __LINE__);
        }
    }
    // Done after failures as well, so the caller gets its own bufferStart and length back in
    // either case.
    if (delimited) leaveWindow(s, dw, dEnd);
    --ctx->depth;
    return ok;
}

/* The program's default discriminator in place of one not known here. */
uint8_t useDefaultDiscriminator(void *sample, const ORXXCdrProgram *program, const ORXXCdrInstruction *instruction,
                                ORXXCdrProgramContext *ctx, const char *method) noexcept
{
    // setDefaultDiscriminator logs nothing itself, so its failure is reported here, under the name
    // of the method that asked for the default.
    if (!ORXXCdrInterpreter_setDefaultDiscriminator(nullptr, sample, program, instruction, nullptr, ctx)) {
        return dataFailure(ctx, program->typeCode, instruction, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr,
                           method, __LINE__);
    }
    return 1;
}

} // namespace

namespace zeph::xcdr::detail {

/* The storage of one received string of n characters (terminator
 * included) in its slot.
 *
 * A string type whose sample access info has setSequenceLength holds its
 * strings through the binding: the callback gets the slot (offset 0), n,
 * the string type, the member record (null for the strings of a
 * sequence), allocate-if-null, exact length for unbounded or optional
 * strings, no element initialisation and the user context; its failure
 * flag fails the read.
 *
 * Otherwise unbounded strings get a block of the received size (the old
 * one freed); bounded strings keep the block in the slot, which holds
 * their bound, and a null slot gets a block of the bound, so that no
 * later, longer string within the bound can outgrow it. */
bool stringStorage(const ORXXCdrProgram *p, const ORXXCdrInstruction *in, char *slot, uint32_t n,
                   const ORXCdrTypeCodeMember *member, ORXXCdrProgramContext *ctx, StringTarget *t) noexcept
{
    // For a sequence of strings the string type is the element type; for a single string or an
    // array it is the member type. The bound and the callbacks below are taken from that type.
    const bool wide = in->u.string.charSize != 1;
    const ORXCdrTypeCode *stringType =
        in->elementType != nullptr && (in->opcode & ORX_XCDR_OP_KIND_SEQ) ? in->elementType : in->memberType;
    const uint32_t bound = stringType != nullptr ? stringType->length : 0u;
    // Either sign is enough: a bound that reaches the program's unboundedSize, or a character
    // limit of 0x7fffffff in the instruction. The answer decides whether the existing block can be
    // kept.
    const bool unbounded = p->unboundedSize <= bound || in->u.string.charMaxCount == 0x7fffffffu;
    const ORXXCdrSampleAccessInfo *sai = stringType != nullptr ? stringType->sampleAccessInfo : nullptr;
    t->slot = slot;
    t->type = stringType;
    t->member = member;
    // Both callbacks are looked at separately. A binding may offer setSequenceLength alone, and
    // then the characters are written into the buffer it returns.
    t->elementAccess = sai != nullptr && sai->setSequenceElement != nullptr;
    t->buffer = nullptr;
    if (sai != nullptr && sai->setSequenceLength != nullptr) {
        ORXXCdrSequenceBufferResult result;
        memset(&result, 0, sizeof(result));
        uint8_t failed = 0;
        const bool exact = unbounded || in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL;
        sai->setSequenceLength(&result, &failed, slot, n, 0, stringType, member, 1, exact ? 1 : 0, 0, ctx->userContext);
        if (failed) return false;
        t->buffer = (char *)result.data.buffer;
        // True is returned even when the buffer is null, because a binding that takes characters
        // one at a time need not hand one out. The caller has to test the buffer.
        return true;
    }
    void *current;
    memcpy(&current, slot, sizeof(current));
    // A bounded string reuses its block whatever the new length is; the caller has already checked
    // n against the bound.
    if (current != nullptr && !unbounded) {
        t->buffer = (char *)current;
        return true;
    }
    const int32_t kind = wide ? ORX_OSAPI_ALLOC_KIND_ARRAY : ORX_OSAPI_ALLOC_KIND_STRING;
    if (current != nullptr) {
        ORXOsapiHeap_freeMemoryInternal(current, ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXXCdrHeap_free", kind, 0);
        // The slot is cleared between freeing and allocating. If the allocation fails, the sample
        // then holds null and not the address of a freed block.
        memset(slot, 0, sizeof(void *));
    }
    // For a bounded string with room for 10 characters, charMaxCount is 11 with the terminator:
    // the block takes 11 bytes, or 22 when wide. An unbounded one gets n units, just enough for
    // this string.
    const uint32_t units = unbounded ? n : in->u.string.charMaxCount;
    const uint64_t bytes = (uint64_t)units * (wide ? 2u : 1u);
    if (bytes > 0x7fffffffu) return false;
    void *block = ORXXCdrHeap_allocateWithAllocKind((uint32_t)bytes, kind);
    if (block != nullptr) memcpy(slot, &block, sizeof(block));
    // A failed allocation is passed on as a null buffer with the result true; readOneString turns
    // it into a failure.
    t->buffer = (char *)block;
    return true;
}

bool sampleDiscriminator(const ORXXCdrProgram *p, const ORXXCdrInstruction *in, const void *sample, void *userContext,
                         int32_t *value) noexcept
{
    // Gets the value from the sample in either layout: through the binding's callback, or from
    // memory. Both ways end in readDiscriminatorValue without swapping, since values in a sample
    // are in the host's byte order.
    const uint32_t kind = p->discriminatorKind;
    if (usesElementAccess(in)) {
        // Through the binding, three kinds are supported; for the others the call fails, and the
        // caller reports it.
        if (kind != ORX_CDR_TK_LONG && kind != ORX_CDR_TK_BOOLEAN && kind != ORX_CDR_TK_WCHAR) return false;
        ORXXCdrSequenceBufferResult r;
        if (!elementValueOf(in->memberType, in->member, sample, memberOffset(p, in, sample), 0, userContext, &r)) {
            return false;
        }
        return ORXXCdrInterpreter_readDiscriminatorValue(kind, r.data.value, 0, value) != 0;
    }
    const char *slot = (const char *)sample + memberOffset(p, in, sample);
    const char *at = slot;
    // For an optional discriminator the slot holds a pointer. A null pointer means there is no
    // value, which is a failure and not a discriminator of 0.
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) memcpy(&at, slot, sizeof(const char *));
    if (at == nullptr) return false;
    return ORXXCdrInterpreter_readDiscriminatorValue(kind, at, 0, value) != 0;
}

} // namespace zeph::xcdr::detail

extern "C" {

void ORXXCdrInterpreter_reportDeserializeFailure(const struct ORXCdrTypeCode *typeCode,
                                                 const struct ORXXCdrInstruction *instruction, uint32_t messageId,
                                                 const uint32_t *numbers, const char *method, int32_t line) noexcept
{
    // Ties each message id to the numbers it prints, which decides how the numbers array is read.
    // A new message that carries numbers needs an entry here, since an id not in the table is
    // reported as the plain deserialize failure.
    static const FailureMessage KNOWN[] = {
        {ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu, FailureNumbers::twoUnsigned},
        {ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu, FailureNumbers::twoUnsigned},
        {ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_STRING_STREAM_FAILURE_ssuu, FailureNumbers::twoUnsigned},
        {ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_STREAM_FAILURE_ssuu, FailureNumbers::twoUnsigned},
        {ORX_XCDR_LOG_MSG_SKIP_OUT_OF_BOUNDS_STRING_FAILURE_ssuu, FailureNumbers::twoUnsigned},
        {ORX_XCDR_LOG_MSG_SKIP_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu, FailureNumbers::twoUnsigned},
        {ORX_XCDR_LOG_MSG_DESERIALIZE_INVALID_ENUMERATOR_ssd, FailureNumbers::oneSigned},
        {ORX_XCDR_LOG_MSG_DESERIALIZE_INVALID_UNION_DISC_ssd, FailureNumbers::oneSigned},
        {ORX_XCDR_LOG_MSG_CDR_DESERIALIZE_NOT_NULL_TERMINATED_STRING_FAILURE_ss, FailureNumbers::none},
        {ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, FailureNumbers::none},
        {ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss, FailureNumbers::none},
    };
    const FailureMessages messages = {KNOWN, sizeof(KNOWN) / sizeof(KNOWN[0]), ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss};
    reportMemberFailure(typeCode, instruction, messageId, messages, numbers, FailureSite{__FILE__, method, line});
}

void ORXXCdrInterpreter_reportSkipFailure(const struct ORXCdrTypeCode *typeCode,
                                          const struct ORXXCdrInstruction *instruction, uint32_t messageId,
                                          const uint32_t *numbers, const char *method, int32_t line) noexcept
{
    // Lets through the ids that make sense for a skip and turns the rest into the general skip
    // failure. Without this, an id not listed in the shared table would be logged as a failed
    // deserialization.
    if (messageId != ORX_XCDR_LOG_MSG_SKIP_OUT_OF_BOUNDS_STRING_FAILURE_ssuu &&
        messageId != ORX_XCDR_LOG_MSG_SKIP_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu &&
        messageId != ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss) {
        messageId = ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss;
    }
    ORXXCdrInterpreter_reportDeserializeFailure(typeCode, instruction, messageId, numbers, method, line);
}

// Converts a discriminator to the signed 32-bit form in which labels are compared. The caller must
// make sure that the kind's bytes are there. Returns 0 for a kind that cannot be a discriminator
// here and leaves value untouched.
uint8_t ORXXCdrInterpreter_readDiscriminatorValue(uint32_t kind, const void *at, uint8_t swap, int32_t *value) noexcept
{
    const unsigned char *b = (const unsigned char *)at;
    switch (kind) {
    case ORX_CDR_TK_SHORT:
    case ORX_CDR_TK_USHORT:
    case ORX_CDR_TK_WCHAR: {
        // The bytes FF FF give -1 for a signed short but 65535 for the unsigned and the wide
        // character kinds. The labels must be widened by the same rule, or they would not match.
        uint16_t v;
        memcpy(&v, b, 2);
        if (swap) v = __builtin_bswap16(v);
        *value = kind == ORX_CDR_TK_SHORT ? (int32_t)(int16_t)v : (int32_t)v;
        return 1;
    }
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_ULONG:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_LONGLONG:
    case ORX_CDR_TK_ULONGLONG: {
        uint32_t v;
        memcpy(&v, b, 4);
        if (swap) v = __builtin_bswap32(v);
        *value = (int32_t)v;
        return 1;
    }
    case ORX_CDR_TK_BOOLEAN:
    case ORX_CDR_TK_OCTET:
    // Zero-extended: the byte FF gives 255.
    case ORX_CDR_TK_UINT8: *value = b[0]; return 1;
    case ORX_CDR_TK_CHAR:
    // Sign-extended, so the byte FF gives -1 here.
    case ORX_CDR_TK_INT8: *value = (int8_t)b[0]; return 1;
    default: return 0;
    }
}

uint8_t ORXXCdrInterpreter_hasUnreadData(const struct ORXXCdrProgram *program,
                                         const struct ORXCdrStream *stream) noexcept
{
    // Types of other extensibility must be complete, so the answer is "unread data" whatever the
    // cursor says. That keeps a cut-off sample of such a type from being accepted as a shorter
    // one.
    if (program->extensibility != ORX_CDR_EXTENSIBILITY_APPENDABLE &&
        program->extensibility != ORX_CDR_EXTENSIBILITY_MUTABLE) {
        return 1;
    }
    const uint32_t used = offsetOf(stream);
    if (used > stream->length) return 0;
    const uint32_t left = stream->length - used;
    // Up to three bytes that fill the window to a multiple of 4 do not count as data. At offset 5
    // of 8, 3 bytes are left and 3 are padding, so the answer is 0. At offset 5 of 9, 4 are left,
    // more than the padding, so it is 1.
    const uint32_t padding = (0u - used) & 3u;
    return left > padding ? 1 : 0;
}

uint8_t ORXXCdrInterpreter_setDefaultDiscriminator(void * /*valueRecord*/, void *sampleIn,
                                                   const struct ORXXCdrProgram *program,
                                                   const struct ORXXCdrInstruction *instruction,
                                                   void * /*sampleAccessInfo*/,
                                                   struct ORXXCdrProgramContext *ctx) noexcept
{
    /* The value in the discriminator's width, in a value record. */
    ORXXCdrSequenceElementValue record;
    memset(&record, 0, sizeof(record));
    // The default is kept as a 32-bit value. It is brought to the width of the discriminator's
    // kind first, because copying four bytes into a one-byte or two-byte discriminator would
    // overwrite the fields beside it.
    const int32_t d = program->defaultDiscriminator;
    uint32_t width;
    switch (program->discriminatorKind) {
    case ORX_CDR_TK_SHORT:
    case ORX_CDR_TK_USHORT:
    case ORX_CDR_TK_WCHAR: {
        const uint16_t v = (uint16_t)d;
        memcpy(record.value.bytes, &v, 2);
        width = 2;
        break;
    }
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_ULONG:
    case ORX_CDR_TK_ENUM:
        memcpy(record.value.bytes, &d, 4);
        width = 4;
        break;
    case ORX_CDR_TK_BOOLEAN:
    case ORX_CDR_TK_CHAR:
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_INT8:
    case ORX_CDR_TK_UINT8:
        record.value.bytes[0] = (uint8_t)d;
        width = 1;
        break;
    case ORX_CDR_TK_LONGLONG:
    case ORX_CDR_TK_ULONGLONG: {
        // Widened with its sign, so a default of -1 stays -1 in 64 bits.
        const int64_t v = d;
        memcpy(record.value.bytes, &v, 8);
        width = 8;
        break;
    }
    // Fails without a log entry; useDefaultDiscriminator reports it.
    default: return 0;
    }
    const uint32_t offset = memberOffset(program, instruction, sampleIn);
    if (usesElementAccess(instruction)) {
        /* The binding holds the discriminator: it is stored through its
         * callback, never written into the sample's memory. */
        const ORXCdrTypeCode *t = instruction->memberType;
        // The context may be null in this function, in which case the binding gets a null user
        // context.
        return t->sampleAccessInfo->setSequenceElement(sampleIn, offset, 0, &record, t, instruction->member,
                                                       instruction->u.primitive.origPrimitiveSize,
                                                       ctx != nullptr ? ctx->userContext : nullptr) != 0
                   ? 1
                   : 0;
    }
    // Written straight to the member's offset, in host byte order and with exactly the width
    // chosen above.
    memcpy((char *)sampleIn + offset, record.value.bytes, width);
    return 1;
}

uint8_t ORXXCdrInterpreter_processUnknownDisc(void * /*valueRecord*/, void *sample,
                                              const struct ORXXCdrProgram *program,
                                              const struct ORXXCdrInstruction *instruction, void * /*sampleAccessInfo*/,
                                              const struct ORXXCdrDeserializeSettings *settings,
                                              struct ORXXCdrProgramContext *ctx) noexcept
{
    // Called for a union whose discriminator matches no label. KEEP leaves the received value in
    // the sample, FAIL refuses the sample, and any other action stores the program's default
    // discriminator. Missing settings count as action 0.
    const uint8_t action = settings != nullptr ? settings->unknownDiscriminatorAction : 0;
    if (action == ORX_XCDR_UNKNOWN_DISC_KEEP) return 1;
    if (action == ORX_XCDR_UNKNOWN_DISC_FAIL) {
        int32_t v = 0;
        // Cleared before either report, which would otherwise be suppressed, and so that the
        // failure is not later taken for the end of the data.
        ctx->roomFailureOnly = 0;
        if (!discriminatorValue(program, instruction, (const char *)sample, nullptr, ctx->userContext, &v)) {
            report(ctx, program->typeCode, instruction, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, __func__,
                   __LINE__);
            return 0;
        }
        const uint32_t n[1] = {(uint32_t)v};
        report(ctx, program->typeCode, instruction, ORX_XCDR_LOG_MSG_DESERIALIZE_INVALID_UNION_DISC_ssd, n, __func__,
               __LINE__);
        return 0;
    }
    return useDefaultDiscriminator(sample, program, instruction, ctx, __func__);
}

uint8_t ORXXCdrInterpreter_validateUnionEnumDisc(void * /*valueRecord*/, void *sample,
                                                 const struct ORXXCdrProgram *program,
                                                 const struct ORXXCdrInstruction *instruction,
                                                 const struct ORXXCdrDeserializeSettings *settings,
                                                 void * /*sampleAccessInfo*/,
                                                 struct ORXXCdrProgramContext *ctx) noexcept
{
    int32_t v = 0;
    // Nothing to check in skip mode, where there is no sample, or for a discriminator that is not
    // an enum.
    if (sample == nullptr || instruction->u.primitive.enumType == nullptr) return 1;
    if (!sampleDiscriminator(program, instruction, sample, ctx->userContext, &v)) {
        return dataFailure(ctx, program->typeCode, instruction, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr,
                           __func__, __LINE__);
    }
    if (enumeratorIsValid(instruction->u.primitive.enumType, v)) return 1;
    // A value that is no enumerator is refused without settings or with FAIL. Any other action,
    // KEEP included, replaces it with the default. The number is passed as unsigned and printed as
    // signed.
    if (settings == nullptr || settings->unknownDiscriminatorAction == ORX_XCDR_UNKNOWN_DISC_FAIL) {
        const uint32_t n[1] = {(uint32_t)v};
        return dataFailure(ctx, program->typeCode, instruction, ORX_XCDR_LOG_MSG_DESERIALIZE_INVALID_ENUMERATOR_ssd, n,
                           __func__, __LINE__);
    }
    return useDefaultDiscriminator(sample, program, instruction, ctx, __func__);
}

uint8_t ORXXCdrInterpreter_deserializeString(void *sampleIn, struct ORXCdrStream *stream,
                                             struct ORXXCdrProgram *program, const struct ORXCdrTypeCode *typeCode,
                                             const struct ORXXCdrInstruction *in,
                                             struct ORXXCdrProgramContext *ctx) noexcept
{
    const ORXXCdrProgram *p = program;
    char *sample = (char *)sampleIn;
    // One function serves two shapes: strings held directly in a member, possibly an array of
    // them, and sequences whose elements are strings. The first finds its slots from the member's
    // offset, the second from the buffer that openSeq provides.
    const bool isSeq = (in->opcode & ORX_XCDR_OP_KIND_SEQ) != 0;
    const bool external = in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL;
    if (!isSeq) {
        // Distance between the slots of an array: the pointer stride for external members,
        // otherwise the size of the string type, with 8 when that is unknown.
        const uint32_t stride = external ? (p->pointerStride ? p->pointerStride : 8u)
                                         : (typeSizeOf(in->memberType) ? typeSizeOf(in->memberType) : 8u);
        /* An optional single string of a type that holds it as its own
         * pointer (see the serializer). */
        const ORXXCdrSampleAccessInfo *sai = p->typeCode != nullptr ? p->typeCode->sampleAccessInfo : nullptr;
        const bool inPlace = in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL && in->elementCount == 1 &&
                             sai != nullptr && sai->optionalStringsInPlace;
        // When the type keeps its optional strings in place, the string's own pointer doubles as
        // the presence mark, and no extra block is put between. In the other optional case a block
        // of 8 bytes per string is created to hold the pointers.
        char *base =
            inPlace ? sample + memberOffset(p, in, sample) : memberForWrite(p, in, sample, 8u * in->elementCount, ctx);
        if (base == nullptr) {
            return dataFailure(ctx, typeCode, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr, STRING_METHOD,
                               __LINE__);
        }
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            char *slot = base + (size_t)k * stride;
            if (external) {
                // An external string has two levels: the slot points to a block that holds the
                // string's pointer. That block is created here, and the text itself in
                // readOneString.
                slot = externalForWrite(p, in, slot, (uint32_t)sizeof(char *), ctx);
                if (slot == nullptr) {
                    return dataFailure(ctx, typeCode, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr,
                                       STRING_METHOD, __LINE__);
                }
            }
            if (!readOneString(stream, p, in, slot, in->member, ctx, typeCode)) return 0;
        }
        return 1;
    }
    const uint32_t elementSize = typeSizeOf(in->elementType) ? typeSizeOf(in->elementType) : 8u;
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        SeqRead r;
        // The elements are initialised on opening, because stringStorage looks at the pointer in
        // each slot and frees or reuses what it finds there. Leftover bytes would be taken for an
        // address.
        if (!openSeq(stream, p, in, sample, k, true, ctx, typeCode, STRING_METHOD, &r)) return 0;
        if (r.length != 0 && r.buffer == nullptr) {
            /* The strings of a sequence live in its element buffer: a
             * binding that hands out none cannot hold them. */
            return dataFailure(ctx, typeCode, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, STRING_METHOD,
                               __LINE__);
        }
        for (uint32_t i = 0; i < r.length; ++i) {
            char *slot;
            if (r.pointers) {
                memcpy(&slot, r.buffer + 8u * i, sizeof(slot));
                if (slot == nullptr) {
                    return dataFailure(ctx, typeCode, in, ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss, nullptr,
                                       STRING_METHOD, __LINE__);
                }
            } else {
                slot = r.buffer + (size_t)i * elementSize;
            }
            // The member record is null for strings in a sequence: they are elements and not
            // members, and the binding's callbacks tell the two apart by it.
            if (!readOneString(stream, p, in, slot, nullptr, ctx, typeCode)) return 0;
        }
        closeSeq(stream, &r);
    }
    return 1;
}

uint8_t ORXXCdrInterpreter_skipString(const struct ORXCdrTypeCode *typeCode, struct ORXCdrStream *stream,
                                      const struct ORXXCdrInstruction *in, struct ORXXCdrProgramContext *ctx) noexcept
{
    // Set again on entry, as in the other skip operations, so that running out of bytes from here
    // on counts as the end of the data until something else is found.
    ctx->roomFailureOnly = 1;
    const bool isSeq = (in->opcode & ORX_XCDR_OP_KIND_SEQ) != 0;
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        if (!isSeq) {
            if (!skipOneString(stream, in, ctx, typeCode)) return 0;
            continue;
        }
        // With a collection header the strings are not visited at all. Without one each length
        // word has to be read, because that is the one way to find the next string.
        if (in->collectionHeader) {
            if (!skipDelimited(stream, ctx, typeCode, in, SKIP_STRING_METHOD)) return 0;
            continue;
        }
        uint32_t length = 0;
        // Each string takes at least its 4-byte length word: a count of 1000 with 100 bytes left
        // needs 4000 and is refused before the loop.
        if (!skipSeqLength(stream, in, ctx, typeCode, SKIP_STRING_METHOD, 4, &length)) return 0;
        for (uint32_t i = 0; i < length; ++i) {
            if (!skipOneString(stream, in, ctx, typeCode)) return 0;
        }
    }
    return 1;
}

uint8_t ORXXCdrInterpreter_skipPrimitiveSeq(const struct ORXCdrTypeCode *typeCode, struct ORXCdrStream *stream,
                                            const struct ORXXCdrInstruction *in,
                                            struct ORXXCdrProgramContext *ctx) noexcept
{
    ctx->roomFailureOnly = 1;
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        if (in->collectionHeader) {
            if (!skipDelimited(stream, ctx, typeCode, in, SKIP_SEQ_METHOD)) return 0;
            continue;
        }
        uint32_t length = 0;
        // A minimum of 0 leaves the size test to alignFit below, which knows the exact number of
        // bytes and includes the padding in front of the elements.
        if (!skipSeqLength(stream, in, ctx, typeCode, SKIP_SEQ_METHOD, 0, &length)) return 0;
        // An empty sequence has no padding behind its length word, so the alignment step must not
        // run for it.
        if (length == 0) continue;
        const uint64_t bytes = announcedBytes(in, length);
        // Elements have a fixed size, so one move passes them all. Missing bytes return 0 with
        // roomFailureOnly still set, and the executor decides whether that is a shorter sample.
        if (!alignFit(stream, in->u.primitive.primitiveAlignment, bytes)) return 0;
        stream->cursor += bytes;
    }
    return 1;
}

uint8_t ORXXCdrInterpreter_skipComplexSeq(const struct ORXCdrTypeCode *typeCode, struct ORXCdrStream *stream,
                                          const struct ORXXCdrInstruction *in,
                                          struct ORXXCdrProgramContext *ctx) noexcept
{
    ctx->roomFailureOnly = 1;
    // Saved because runNestedSkip sets the flag for the element type. It comes back after the last
    // sequence, before further members of the outer type are skipped.
    const uint8_t savedBase = ctx->inlineBase;
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        if (in->collectionHeader) {
            if (!skipDelimited(stream, ctx, typeCode, in, SKIP_COMPLEX_SEQ_METHOD)) return 0;
            continue;
        }
        uint32_t length = 0;
        // One byte per element is the assumed minimum, since the size of a nested sample is not
        // known in advance. It limits the loop to the number of bytes left.
        if (!skipSeqLength(stream, in, ctx, typeCode, SKIP_COMPLEX_SEQ_METHOD, 1, &length)) return 0;
        for (uint32_t i = 0; i < length; ++i) {
            if (!runNestedSkip(stream, in, ctx)) return 0;
        }
    }
    ctx->inlineBase = savedBase;
    return 1;
}

uint8_t ORXXCdrInterpreter_fullDeserializeSample(void *sample, struct ORXCdrStream *stream,
                                                 const struct ORXCdrTypeCode *typeCode, struct ORXXCdrProgram *program,
                                                 const struct ORXXCdrDeserializeSettings *settings,
                                                 struct ORXXCdrProgramContext *ctx) noexcept
{
    // If the fused path reports success, the sample is finished and no instruction is interpreted.
    // Otherwise execute does the work, including the choice between reading by id and reading in
    // order.
    if (fusedDeserialize(stream, sample, program, ctx)) return 1;
    Run r = {stream, program, (char *)sample, settings, ctx, typeCode, nullptr, FULL_METHOD, false, {}, nullptr};
    return execute(r) ? 1 : 0;
}

uint8_t ORXXCdrInterpreter_fastDeserializeSample(void *sample, struct ORXCdrStream *stream,
                                                 const struct ORXCdrTypeCode *typeCode, struct ORXXCdrProgram *program,
                                                 const struct ORXXCdrDeserializeSettings *settings,
                                                 struct ORXXCdrProgramContext *ctx) noexcept
{
    const ORXXCdrProgram *p = program;
    // Tested before the fused path, which the full executor tries itself. A base part read inline
    // keeps to the fast path, because its header was already dealt with by the derived sample.
    if (!ctx->inlineBase && p->instructionCount != 0 && p->instructions[0].opcode == ORX_XCDR_OP_DESER_DHEADER) {
        /* The delimited window is the full executor's. */
        return ORXXCdrInterpreter_fullDeserializeSample(sample, stream, typeCode, program, settings, ctx);
    }
    if (fusedDeserialize(stream, sample, program, ctx)) return 1;
    // Set here because this executor does not go through execute. It does not count nesting depth
    // either: it runs primitives and sequences of primitives and no nested types.
    ctx->roomFailureOnly = 1;
    char *out = (char *)sample;
    Run r = {stream, program, out, settings, ctx, typeCode, nullptr, FAST_METHOD, false, {}, nullptr};
    bool ok = true;
    // Stops at the first failure with ok false; the flag then tells whether the data was just
    // over. Strings, nested types and member headers are not handled in this loop and end in the
    // default case.
    for (uint32_t i = 0; ok && i < p->instructionCount; ++i) {
        const ORXXCdrInstruction *in = &p->instructions[i];
        switch (in->opcode) {
        case ORX_XCDR_OP_DESER_PRIMITIVE:
            // Values that need a range check take the general path, because they have to be
            // examined after the copy.
            if (in->u.primitive.primitiveSize == 1 && !in->u.primitive.rangeCheck) {
                /* The common case: a run copied as one block, in line. */
                const uint32_t bytes = in->u.primitive.byteCount;
                ok = alignFit(stream, in->u.primitive.mustAlign ? in->u.primitive.primitiveAlignment : 1u, bytes);
                if (ok) {
                    memcpy(out + in->memberOffsets[0], stream->cursor, bytes);
                    stream->cursor += bytes;
                }
                break;
            }
            [[fallthrough]];
        case ORX_XCDR_OP_SKIP_PRIMITIVE:
        case ORX_XCDR_OP_DESER_PRIMITIVE_SEQ:
        case ORX_XCDR_OP_SKIP_PRIMITIVE_SEQ:
            ok = runMember(r, in, false);
            // A collection window opened by the instruction before is closed behind its member, as
            // in the other executors. After a failure it stays open, and the test for unread data
            // below counts within it.
            if (ok) closeCollection(r);
            break;
        case ORX_XCDR_OP_DESER_DHEADER: break; /* under inlineBase */
        case ORX_XCDR_OP_DESER_COLLECTION_DHEADER: ok = openCollection(r, in); break;
        default:
            ctx->roomFailureOnly = 0;
            report(ctx, typeCode, in, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, FAST_METHOD, __LINE__);
            return 0;
        }
    }
    // The same rule as for the full executor: a sample that is merely cut short is accepted when
    // nothing but padding is left. Otherwise the flag is cleared first, so that the failure is
    // logged.
    if (!ok && ctx->roomFailureOnly) {
        if (!ORXXCdrInterpreter_hasUnreadData(p, stream)) return 1;
        ctx->roomFailureOnly = 0;
        report(ctx, typeCode, nullptr, ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss, nullptr, FAST_METHOD, __LINE__);
    }
    return ok ? 1 : 0;
}

uint8_t ORXXCdrInterpreter_skipSample(struct ORXCdrStream *stream, const struct ORXCdrTypeCode *typeCode,
                                      struct ORXXCdrProgram *program, struct ORXXCdrProgramContext *ctx) noexcept
{
    Run r = {stream, program, nullptr, nullptr, ctx, typeCode, nullptr, SKIP_METHOD, false, {}, nullptr};
    // Such a list has no overall length in front, so it is passed one parameter after the other.
    // Ids are not looked up, which makes an unknown must-understand parameter no obstacle to a
    // skip.
    if (program->memberIdIndex != nullptr && !program->xcdr2) {
        /* Mutable XCDR1: parameter by parameter up to the sentinel. */
        ctx->roomFailureOnly = 1;
        for (;;) {
            uint8_t sentinel = 0;
            // A list that ends without its sentinel is accepted if the data was simply over, since
            // the type is mutable; a malformed header is a failure.
            if (!ORXXCdrStream_skipV1ParameterHeader(stream, &sentinel)) return endOfData(r) ? 1 : 0;
            if (sentinel) return 1;
        }
    }
    // Everything else goes through execute with a null sample: delimited samples are passed by
    // their DHEADER, the rest instruction by instruction.
    return execute(r) ? 1 : 0;
}

} // extern "C"
