/* Sample initialisation: running an initialize-sample program over a
 * sample in memory.
 *
 * Each instruction writes its member's default value or creates what the
 * member needs (strings, empty sequences, optional members in single-member
 * mode), and complex members run their nested program over each element.
 * Storage is found by the member-storage rules (SampleProgram_impl.h):
 * in place, behind an optional pointer, behind external pointers, or
 * through the member type's sequence callbacks. Nothing done before a
 * failure is undone; every block is stored in the sample as soon as it
 * exists, so that finalising the sample releases it.
 */
#include <string.h>

#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "xcdr/interpreter/SampleProgram.h"
#include "xcdr/interpreter/SampleProgram_impl.h"

namespace zeph::xcdr::detail {

namespace {

// Brings samples in memory to their default state by running a program's instructions over them. A
// run goes through initializeSampleWInstructionImpl, which picks the range, to runInstruction and
// a handler by opcode; the handler finds or creates the storage, then writes a value or re-enters
// the exported function for a nested type. Unions are set up by selecting a member, initialising
// it alone and writing the discriminator last. Two further operations prepare new sequence
// elements and change a sequence's length. All levels share one state, whose binding and sequence
// access kinds are restored after nested runs, while its allocation failure flag stays set.
const char *const INIT_METHOD = "ORXXCdrSampleInterpreter_initializeSampleWInstruction";
const char *const INIT_UNION_METHOD = "ORXXCdrSampleInterpreter_initializeUnion";
const char *const INIT_SEQ_METHOD = "ORXXCdrSampleInterpreter_initializeSequenceMembers";
const char *const RESIZE_METHOD = "ORXXCdrSampleInterpreter_resizeSequenceMember";

/* One run of a program over one sample. */
struct InitRun {
    char *sample;
    const ORXCdrTypeCode *tc;
    const ORXXCdrProgram *p;
    const ORXXCdrSampleInitializeParams *params;
    // Shared with nested runs and modified by them, although the run itself is passed by const
    // reference.
    ORXXCdrSampleInterpreterState *state;
    // True when the caller named exactly one instruction. Only then is an absent optional member
    // created; a run over a whole sample leaves it absent.
    bool single;
};

/* Message 42 unless only an allocation failed and those are not reported;
 * then false. */
bool initFailure(const InitRun &r, const ORXXCdrInstruction *in, int32_t line) noexcept
{
    // The flag in the state is not cleared on the way out, so after a failed allocation in a
    // nested program the enclosing levels stay silent too. The caller can still read the flag.
    if (r.params->reportAllocationFailures || !r.state->allocationFailed) {
        reportMember(ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_ss, r.tc, in, INIT_METHOD, line);
    }
    return false;
}

bool allocationFailure(const InitRun &r, const ORXXCdrInstruction *in, int32_t line) noexcept
{
    // Must be set before initFailure is called, since that function reads it to decide whether to
    // log.
    r.state->allocationFailed = 1;
    return initFailure(r, in, line);
}

/* ---- Default values ------------------------------------------------------ */

/* An annotation value read as a signed, unsigned and floating number. */
struct Number {
    int64_t s;
    uint64_t u;
    long double f;
};

// Reads the one field that the kind selects, then derives the other two forms from it, so that a
// default can be written to a member of a different kind. An unknown kind gives zero in all three.
Number numberOf(const ORXXCdrAnnotationParameterValue *v) noexcept
{
    Number n = {0, 0, 0.0L};
    switch (v->kind) {
    case ORX_CDR_TK_SHORT: n.s = v->value.shortValue; break;
    case ORX_CDR_TK_LONG: n.s = v->value.longValue; break;
    case ORX_CDR_TK_ENUM: n.s = v->value.enumValue; break;
    case ORX_CDR_TK_LONGLONG: n.s = v->value.longlongValue; break;
    case ORX_CDR_TK_INT8: n.s = v->value.int8Value; break;
    // The cast fixes the sign whatever the platform's char is: the byte 0xFF becomes -1.
    case ORX_CDR_TK_CHAR: n.s = (int8_t)v->value.charValue; break;
    case ORX_CDR_TK_USHORT: n.u = v->value.ushortValue; break;
    case ORX_CDR_TK_WCHAR: n.u = v->value.wcharValue; break;
    case ORX_CDR_TK_ULONG: n.u = v->value.ulongValue; break;
    case ORX_CDR_TK_ULONGLONG: n.u = v->value.ulonglongValue; break;
    case ORX_CDR_TK_BOOLEAN: n.u = v->value.booleanValue != 0 ? 1u : 0u; break;
    case ORX_CDR_TK_OCTET: n.u = v->value.octetValue; break;
    case ORX_CDR_TK_UINT8: n.u = v->value.uint8Value; break;
    case ORX_CDR_TK_FLOAT: n.f = v->value.floatValue; break;
    case ORX_CDR_TK_DOUBLE:
    case ORX_CDR_TK_LONGDOUBLE: n.f = v->value.doubleValue; break;
    default: return n;
    }
    if (v->kind == ORX_CDR_TK_FLOAT || v->kind == ORX_CDR_TK_DOUBLE || v->kind == ORX_CDR_TK_LONGDOUBLE) {
        // Converting a floating value that does not fit into int64_t is undefined in C++, so
        // values out of range become 0. So does NaN, for which both comparisons are false. 2.75
        // becomes 2.
        n.s = (n.f >= -9.2e18L && n.f <= 9.2e18L) ? (int64_t)n.f : 0;
        n.u = (uint64_t)n.s;
    } else if (n.u != 0) {
        // Only the unsigned kinds have set n.u at this point, so a non-zero value identifies them.
        // An unsigned zero takes the branch below with the same result.
        n.s = (int64_t)n.u;
        n.f = (long double)n.u;
    } else {
        // A negative value wraps: -1 gives an n.u with all bits set, and its low bytes are -1
        // again at any smaller width.
        n.u = (uint64_t)n.s;
        n.f = (long double)n.s;
    }
    return n;
}

/* The bytes of one element of kind primitiveKind (size bytes) holding the
 * value; false for a kind that is no primitive. */
bool primitiveBytes(const ORXXCdrAnnotationParameterValue *v, uint32_t primitiveKind, uint8_t size,
                    unsigned char out[16]) noexcept
{
    // Clearing the whole array gives bytes not written below a defined value, for instance where
    // long double is shorter than 16 bytes.
    memset(out, 0, 16);
    const Number n = numberOf(v);
    switch (primitiveKind) {
    // The floating kinds are told apart by kind and not by size, as a float and a 32-bit integer
    // are both 4 bytes long but need different bit patterns.
    case ORX_CDR_TK_FLOAT: {
        const float f = (float)n.f;
        memcpy(out, &f, sizeof(f));
        break;
    }
    case ORX_CDR_TK_DOUBLE: {
        const double d = (double)n.f;
        memcpy(out, &d, sizeof(d));
        break;
    }
    case ORX_CDR_TK_LONGDOUBLE: {
        const long double d = n.f;
        memcpy(out, &d, sizeof(d) < 16 ? sizeof(d) : 16);
        break;
    }
    default:
        // Enums are admitted by name beside the primitive kinds; they are written as integers of
        // the given size.
        if (!ORXXCdrTCKind_isPrimitive(primitiveKind) && primitiveKind != ORX_CDR_TK_ENUM) return false;
        // The width alone decides here, because the low bytes are the same for signed and unsigned
        // numbers. A default of -2 written with size 2 gives 0xFFFE, which reads back as -2 in a
        // short.
        switch (size) {
        case 1: {
            const uint8_t x = (uint8_t)n.u;
            memcpy(out, &x, 1);
            break;
        }
        case 2: {
            const uint16_t x = (uint16_t)n.u;
            memcpy(out, &x, 2);
            break;
        }
        case 4: {
            const uint32_t x = (uint32_t)n.u;
            memcpy(out, &x, 4);
            break;
        }
        case 8: {
            const uint64_t x = n.u;
            memcpy(out, &x, 8);
            break;
        }
        default: return false;
        }
    }
    // Callers copy size bytes out of the 16-byte array, so a larger size has to be refused even
    // for the floating kinds.
    return size <= 16;
}

/* The value an instruction without special rule initialises to. */
const ORXXCdrAnnotationParameterValue *defaultValueOf(const ORXXCdrInstruction *in) noexcept
{
    const ORXCdrTypeCodeMember *m = in->member;
    // An annotation on the member takes precedence over one on its type. Kind 0 marks an
    // annotation that was not set.
    if (m != nullptr && m->annotations.defaultValue.kind != 0) return &m->annotations.defaultValue;
    const ORXCdrTypeCode *t = in->memberType;
    // The type's own default is used when there is no member, or when the type is an enum, whose
    // default may not be zero. The shared octet type is excluded.
    if (t != nullptr && (m == nullptr || kindOf(t) == ORX_CDR_TK_ENUM) && t != &ORXXCdr_g_tc_octet) {
        return &t->annotations.defaultValue;
    }
    return m != nullptr ? &m->annotations.defaultValue : nullptr;
}

/* Writes a discriminator value with the width of its kind. */
bool writeDiscriminator(char *at, uint32_t kind, int32_t value) noexcept
{
    // Values are copied with memcpy, so the address needs no particular alignment. False means
    // that the kind cannot be a discriminator.
    switch (kind) {
    case ORX_CDR_TK_SHORT:
    case ORX_CDR_TK_USHORT:
    case ORX_CDR_TK_WCHAR: {
        const uint16_t v = (uint16_t)value;
        memcpy(at, &v, 2);
        return true;
    }
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_ULONG:
    case ORX_CDR_TK_ENUM: memcpy(at, &value, 4); return true;
    case ORX_CDR_TK_BOOLEAN:
    case ORX_CDR_TK_CHAR:
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_INT8:
    case ORX_CDR_TK_UINT8: {
        const uint8_t v = (uint8_t)value;
        memcpy(at, &v, 1);
        return true;
    }
    case ORX_CDR_TK_LONGLONG:
    case ORX_CDR_TK_ULONGLONG: {
        // Widening through a signed type extends the sign: -1 fills all eight bytes with 0xFF.
        const int64_t v = value;
        memcpy(at, &v, 8);
        return true;
    }
    default: return false;
    }
}

/* ---- Storage ----------------------------------------------------------------- */

/* The block behind an optional member's pointer; in single-member mode an
 * absent member gets a block of size bytes prepared for type. *absent is
 * set when the member is absent and stays so. */
bool optionalStorage(const InitRun &r, const ORXXCdrInstruction *in, uint64_t size, const ORXCdrTypeCode *type,
                     char **storage, bool *absent) noexcept
{
    char *slot = placeOf(in, r.sample, r.state);
    *storage = loadPointer(slot);
    *absent = false;
    // A block that is already there is reused as it is, neither resized nor cleared.
    if (*storage != nullptr) return true;
    if (!r.single) {
        *absent = true;
        return true;
    }
    char *block = newBlock(size);
    if (block == nullptr) return allocationFailure(r, in, __LINE__);
    // The pointer is stored only once the block is prepared. Until then the sample does not know
    // the block, so a failure must free it here; finalisation could not find it.
    if (!prepareBlock(block, type, r.state)) {
        freeBlock(block, ORX_OSAPI_ALLOC_KIND_STRUCTURE);
        return initFailure(r, in, __LINE__);
    }
    storePointer(slot, block);
    *storage = block;
    return true;
}

/* External element k; one held directly whose pointer is null gets a block
 * of size bytes prepared for type (as the deserializer gives it). */
bool externalStorage(const InitRun &r, const ORXXCdrInstruction *in, uint32_t k, uint64_t size,
                     const ORXCdrTypeCode *type, char **storage) noexcept
{
    char *place = placeOf(in, r.sample, r.state);
    *storage = externalElement(r.p, in, place, k);
    if (*storage != nullptr) return true;
    // With a resolver there is no pointer slot in which a new block could be stored, so a missing
    // element is an error.
    if (r.p->memberPointerResolver != nullptr) return initFailure(r, in, __LINE__);
    char *block = newBlock(size);
    if (block == nullptr) return allocationFailure(r, in, __LINE__);
    // As for optional members, a block that could not be prepared is freed before the sample ever
    // refers to it.
    if (!prepareBlock(block, type, r.state)) {
        freeBlock(block, ORX_OSAPI_ALLOC_KIND_STRUCTURE);
        return initFailure(r, in, __LINE__);
    }
    // Slots lie strideOf bytes apart, counted from the member's place: with a stride of 8, element
    // 2 has its pointer at offset 16.
    storePointer(place + (size_t)k * strideOf(r.p), block);
    *storage = block;
    return true;
}

bool runNested(const InitRun &r, const ORXXCdrInstruction *in, char *element) noexcept
{
    const ORXXCdrProgram *nested = in->u.sample.sampleProgram;
    if (nested == nullptr) return initFailure(r, in, __LINE__);
    // The nested call sets the binding kind for its own type, and the outer program needs the old
    // one for its remaining members.
    const uint8_t savedBinding = r.state->bindingKind;
    // The two -1 arguments ask for all instructions, which also turns single-member mode off.
    // Creating an optional member therefore leaves the optional members inside it absent.
    const uint8_t ok = ORXXCdrSampleInterpreter_initializeSampleWInstruction(element, nested->typeCode, nested,
                                                                             r.params, -1, -1, r.state);
    r.state->bindingKind = savedBinding;
    return ok != 0 || initFailure(r, in, __LINE__);
}

/* ---- Instructions -------------------------------------------------------------- */

bool initComplex(const InitRun &r, const ORXXCdrInstruction *in) noexcept
{
    const bool array = in->opcode == ORX_XCDR_OP_INITIALIZE_ARRAY;
    // For an array the program supplies the size of the whole array; otherwise the size is that of
    // one value of the member's type under the current binding.
    const uint64_t size = array ? in->u.sample.optionalArraySize : typeSizeAt(in->memberType, nullptr, r.state);
    const ORXCdrTypeCode *blockType = array ? nullptr : in->memberType;
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            char *element;
            // External elements are not optional, so a missing block is created in whole-sample
            // runs as well.
            if (!externalStorage(r, in, k, size, blockType, &element)) return false;
            if (!runNested(r, in, element)) return false;
        }
        return true;
    }
    char *storage;
    if (in->viaSequenceCallbacks) {
        const ORXXCdrSampleAccessInfo *sai = saiOf(in->memberType);
        ORXXCdrSequenceBufferResult result;
        memset(&result, 0, sizeof(result));
        uint32_t length = 0;
        ORXCdrTypeCodeMember substitute;
        const uint32_t offset = (uint32_t)(placeOf(in, r.sample, r.state) - r.sample);
        // The flag computed here is 1 only for an optional member in single-member mode, the same
        // case in which optionalStorage creates a block.
        sai->getSequenceBuffer(&result, r.sample, &length, offset, 0, in->memberType,
                               callbackMember(in, r.state, &substitute),
                               in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL && r.single ? 1 : 0, r.state->userData);
        storage = result.isNull ? nullptr : (char *)result.data.buffer;
        // Outside single-member mode a null buffer just means that the optional member is absent.
        // In the remaining cases it reaches the failure below.
        if (storage == nullptr && in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL && !r.single) return true;
    } else if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) {
        bool absent;
        if (!optionalStorage(r, in, size, blockType, &storage, &absent)) return false;
        if (absent) return true;
    } else {
        storage = placeOf(in, r.sample, r.state);
    }
    if (storage == nullptr) return initFailure(r, in, __LINE__);
    char *element = storage;
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        // Moves on before each element but the first, so the pointer does not leave the storage
        // after the last one.
        if (k > 0) {
            element = array ? nextArrayElement(element, in, r.state)
                            : nextElement(element, in->memberType, in->u.sample.sampleProgram, r.state);
        }
        if (!runNested(r, in, element)) return false;
    }
    return true;
}

/* Length in characters (terminator excluded) of a default text. */
uint32_t defaultLength(const void *text, uint8_t charSize) noexcept
{
    // A missing default counts as length 0, which makes the member an empty string and not a null
    // one.
    if (text == nullptr) return 0;
    if (charSize == 1) return (uint32_t)strlen((const char *)text);
    // Wide text is counted in ORXXCdrWchar units up to a zero unit; the byte count is worked out
    // by the caller.
    const ORXXCdrWchar *w = (const ORXXCdrWchar *)text;
    uint32_t n = 0;
    while (w[n] != 0) ++n;
    return n;
}

/* Creates (or keeps) the string in one slot and writes the default text. */
bool initOneString(const InitRun &r, const ORXXCdrInstruction *in, char *slot, const void *text,
                   uint32_t textLength) noexcept
{
    const ORXCdrTypeCode *st = stringTypeOf(in);
    const uint8_t charSize = in->u.string.charSize;
    const bool bounded = isBoundedString(r.p, st);
    // One unit is added for the terminator, in 64 bits so that the sum and the later product
    // cannot wrap.
    uint64_t units = (uint64_t)textLength + 1u;
    // A bounded string can be given its full capacity at once. With a bound of 255 and a default
    // of 3 characters, units grows from 4 to 256. A default longer than the bound keeps its own
    // size.
    if (r.params->allocateToBound && bounded && (uint64_t)st->length + 1u > units) {
        units = (uint64_t)st->length + 1u;
    }
    // Blocks above 2147483647 bytes are refused and treated like a failed allocation, so they may
    // go unreported.
    if (units * charSize > 0x7fffffffu) return allocationFailure(r, in, __LINE__);
    const ORXXCdrSampleAccessInfo *sai = saiOf(st);
    char *buffer;
    if (sai != nullptr && sai->setSequenceLength != nullptr) {
        ORXXCdrSequenceBufferResult result;
        memset(&result, 0, sizeof(result));
        uint8_t failed = 0;
        ORXCdrTypeCodeMember substitute;
        // The length passed counts the terminator. The slot serves as base with offset 0, because
        // it may be an array element or lie in a separate block.
        sai->setSequenceLength(&result, &failed, slot, (uint32_t)units, 0, st, callbackMember(in, r.state, &substitute),
                               1, in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL ? 1 : 0, 0, r.state->userData);
        buffer = (char *)result.data.buffer;
        if (failed || buffer == nullptr) return allocationFailure(r, in, __LINE__);
    } else {
        buffer = loadPointer(slot);
        /* A block already there is kept only when nothing but a terminator
         * goes into it: its size is not known. */
        if (buffer != nullptr && (textLength != 0 || (r.params->allocateToBound && bounded))) {
            releaseStringSlot(slot, charSize);
            // Sends the code into the allocation below, as the old block may be too small for the
            // text or for the bound.
            buffer = nullptr;
        }
        if (buffer == nullptr) {
            buffer = (char *)ORXXCdrHeap_allocateWithAllocKind((uint32_t)(units * charSize), stringAllocKind(charSize));
            if (buffer == nullptr) return allocationFailure(r, in, __LINE__);
            // Stored before the text is written, so that the sample owns the block from here on.
            storePointer(slot, buffer);
        }
    }
    if (textLength != 0) memcpy(buffer, text, (size_t)textLength * charSize);
    // The terminator is as wide as a character: three 2-byte characters fill bytes 0 to 5 and the
    // zero goes into 6 and 7. When an old block was kept, this write alone empties the string.
    memset(buffer + (size_t)textLength * charSize, 0, charSize);
    return true;
}

// The default text and its length are worked out once and then used for every element, whichever
// of the three kinds of storage holds the slots.
bool initString(const InitRun &r, const ORXXCdrInstruction *in) noexcept
{
    const void *text = nullptr;
    if (in->member != nullptr) {
        const ORXXCdrAnnotationParameterValue *d = &in->member->annotations.defaultValue;
        // The default is used only when its kind matches the character width. Any other kind
        // leaves text null and the string empty.
        if (in->u.string.charSize == 1 && d->kind == ORX_CDR_TK_STRING) text = d->value.stringValue;
        if (in->u.string.charSize == 2 && d->kind == ORX_CDR_TK_WSTRING) text = d->value.wstringValue;
    }
    const uint32_t textLength = defaultLength(text, in->u.string.charSize);
    char *place = placeOf(in, r.sample, r.state);
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            char *slot;
            // An external string needs two blocks: an 8-byte holder for the pointer, created here,
            // and the text, created by initOneString. finString frees both.
            if (!externalStorage(r, in, k, 8, nullptr, &slot)) return false;
            if (!initOneString(r, in, slot, text, textLength)) return false;
        }
        return true;
    }
    char *base = place;
    uint32_t stride = stringStride(in);
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) {
        bool absent;
        // All pointers of an optional string member share one block: three strings need 24 bytes.
        // The block has to be cleared by its preparation or allocation before the slots are read
        // as pointers.
        if (!optionalStorage(r, in, 8ull * in->elementCount, nullptr, &base, &absent)) return false;
        if (absent) return true;
        // Inside that block the pointers are packed, whatever distance the slots have when they
        // lie in the sample.
        stride = 8;
    }
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        if (!initOneString(r, in, base + (size_t)k * stride, text, textLength)) return false;
    }
    return true;
}

bool initPrimitive(const InitRun &r, const ORXXCdrInstruction *in, bool isDisc) noexcept
{
    const uint8_t size = in->u.primitive.primitiveSize;
    unsigned char value[16];
    // While this is true the value array has not been filled and must not be read; the paths below
    // clear the storage instead.
    bool zero = true;
    if (!isDisc) {
        const ORXXCdrAnnotationParameterValue *d = defaultValueOf(in);
        // A default of zero needs no conversion, so clearing the bytes covers it together with the
        // case of no default.
        if (d != nullptr && ORXXCdrAnnotationParameterValue_isNonZero(d)) {
            if (!primitiveBytes(d, in->u.primitive.primitiveKind, size, value)) return initFailure(r, in, __LINE__);
            zero = false;
        }
    }
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            char *element;
            if (!externalStorage(r, in, k, size, nullptr, &element)) return false;
            if (zero) {
                memset(element, 0, size);
            } else {
                memcpy(element, value, size);
            }
        }
        return true;
    }
    char *storage;
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) {
        bool absent;
        // One block takes the whole array: four 8-byte elements need 32 bytes.
        if (!optionalStorage(r, in, (uint64_t)size * in->elementCount, in->memberType, &storage, &absent)) {
            return false;
        }
        if (absent) return true;
    } else {
        storage = placeOf(in, r.sample, r.state);
    }
    if (isDisc) {
        // A union's discriminator takes the default chosen by the program and not an annotation,
        // written with the width of the program's discriminator kind.
        if (!writeDiscriminator(storage, r.p->discriminatorKind, r.p->defaultDiscriminator)) {
            return initFailure(r, in, __LINE__);
        }
        return true;
    }
    if (zero) {
        memset(storage, 0, (size_t)in->elementCount * size);
        return true;
    }
    // A non-zero default has to be repeated for each element, while zero could be written over the
    // whole array at once.
    for (uint32_t k = 0; k < in->elementCount; ++k) memcpy(storage + (size_t)k * size, value, size);
    return true;
}

// The counterpart of finSequenceMember: each record is a complete sequence, initialised by the
// nested program.
bool initSequenceMember(const InitRun &r, const ORXXCdrInstruction *in) noexcept
{
    const uint8_t saved = r.state->sequenceAccessKind;
    // initSequenceForm runs inside the nested program and learns only from this field whether the
    // sequence is an optional member.
    r.state->sequenceAccessKind = in->accessKind;
    char *place = placeOf(in, r.sample, r.state);
    const uint32_t recordSize = typeSizeAt(in->memberType, nullptr, r.state);
    bool ok = true;
    for (uint32_t k = 0; ok && k < in->elementCount; ++k) {
        char *record;
        if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
            ok = externalStorage(r, in, k, recordSize, nullptr, &record);
            // Leaves the loop without returning, so that the saved access kind is restored below.
            if (!ok) break;
        } else {
            record = place + (size_t)k * recordSize;
        }
        ok = runNested(r, in, record);
    }
    r.state->sequenceAccessKind = saved;
    return ok;
}

/* An empty sequence through the sequence type's setSequenceLength. */
bool initSequenceForm(const InitRun &r, const ORXXCdrInstruction *in) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = saiOf(in->memberType);
    // Without this callback a sequence cannot be put into a valid empty state, so this is an
    // error, whereas finalisation accepts a type that lacks it.
    if (sai == nullptr || sai->setSequenceLength == nullptr) return initFailure(r, in, __LINE__);
    const bool o = r.state->sequenceAccessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL && sai->typeSizes[0] != 0;
    ORXXCdrSequenceBufferResult result;
    memset(&result, 0, sizeof(result));
    uint8_t failed = 0;
    ORXCdrTypeCodeMember substitute;
    const uint32_t offset = (uint32_t)(placeOf(in, r.sample, r.state) - r.sample);
    sai->setSequenceLength(&result, &failed, r.sample, 0, offset, in->memberType,
                           callbackMember(in, r.state, &substitute), o ? 1 : 0, o ? 1 : 0, 1, r.state->userData);
    // The callback gives no reason, so each of its failures is recorded as an allocation failure
    // and follows the reporting rule for those.
    if (failed) return allocationFailure(r, in, __LINE__);
    return true;
}

bool runInstruction(const InitRun &r, uint32_t index) noexcept
{
    const ORXXCdrInstruction *in = &r.p->instructions[index];
    // In a whole-sample run the pointer of an optional member is not touched. It is null only if
    // the sample was cleared or set before.
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL && !r.single) return true;
    switch (in->opcode) {
    case ORX_XCDR_OP_INITIALIZE_COMPLEX:
    case ORX_XCDR_OP_INITIALIZE_ARRAY: return initComplex(r, in);
    case ORX_XCDR_OP_INITIALIZE_STRING:
    case ORX_XCDR_OP_INITIALIZE_WSTRING: return initString(r, in);
    case ORX_XCDR_OP_INITIALIZE_PRIMITIVE:
        // Instruction 0 of a union describes its discriminator, which takes its value from the
        // program.
        return initPrimitive(r, in, index == 0 && kindOf(r.p->typeCode) == ORX_CDR_TK_UNION);
    case ORX_XCDR_OP_INITIALIZE_SEQ: return initSequenceMember(r, in);
    case ORX_XCDR_OP_INITIALIZE_COMPLEX_SEQ:
    case ORX_XCDR_OP_INITIALIZE_WSTRING_SEQ:
    case ORX_XCDR_OP_INITIALIZE_STRING_SEQ:
    case ORX_XCDR_OP_INITIALIZE_PRIMITIVE_SEQ: return initSequenceForm(r, in);
    default: return initFailure(r, in, __LINE__);
    }
}

/* ---- Unions ------------------------------------------------------------------- */

/* The discriminator's storage (instruction 0), or null. */
char *discriminatorStorage(const ORXXCdrProgram *program, const void *sample,
                           ORXXCdrSampleInterpreterState *state) noexcept
{
    // The result is also null for an absent optional or callback-held discriminator, so callers
    // must test it before reading or writing.
    if (program->instructions == nullptr || program->instructionCount == 0) return nullptr;
    const ORXXCdrInstruction *in = &program->instructions[0];
    char *place = placeOf(in, sample, state);
    if (in->viaSequenceCallbacks) {
        const ORXXCdrSampleAccessInfo *sai = saiOf(in->memberType);
        ORXXCdrSequenceBufferResult result;
        memset(&result, 0, sizeof(result));
        uint32_t length = 0;
        ORXCdrTypeCodeMember substitute;
        // The flag after the substitute member is 0, so looking up the discriminator does not ask
        // for storage to be created.
        sai->getSequenceBuffer(&result, (void *)sample, &length, (uint32_t)(place - (const char *)sample), 0,
                               in->memberType, callbackMember(in, state, &substitute), 0, state->userData);
        return result.isNull ? nullptr : (char *)result.data.buffer;
    }
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) return loadPointer(place);
    return place;
}

// Widens the stored value to 32 bits according to its kind. The two bytes 0xFFFF read as -1 for a
// short but as 65535 for an unsigned short, and union labels are compared with that result.
bool readDiscriminator(const char *at, uint32_t kind, int32_t *value) noexcept
{
    switch (kind) {
    case ORX_CDR_TK_SHORT: {
        int16_t v;
        memcpy(&v, at, 2);
        *value = v;
        return true;
    }
    case ORX_CDR_TK_USHORT:
    case ORX_CDR_TK_WCHAR: {
        uint16_t v;
        memcpy(&v, at, 2);
        *value = v;
        return true;
    }
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_ULONG:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_LONGLONG:
    case ORX_CDR_TK_ULONGLONG: memcpy(value, at, 4); return true;
    case ORX_CDR_TK_BOOLEAN:
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_UINT8: {
        uint8_t v;
        memcpy(&v, at, 1);
        *value = v;
        return true;
    }
    case ORX_CDR_TK_CHAR:
    case ORX_CDR_TK_INT8: {
        // Characters are read as signed here, as in numberOf, so the byte 0xFF selects the label
        // -1.
        int8_t v;
        memcpy(&v, at, 1);
        *value = v;
        return true;
    }
    default: return false;
    }
}

} // namespace


/* The bodies of the exported operations. */
namespace {

// Returns 0 only for missing arguments or an unreadable discriminator. A value that selects no
// member is a success with the index set to instructionCount, so callers must compare the index
// before using it.
uint8_t selectUnionMemberImpl(uint32_t *instructionIndex, const struct ORXXCdrProgram *program, const void *sample,
                              const int32_t *discriminatorValue, struct ORXXCdrSampleInterpreterState *state) noexcept
{
    if (instructionIndex == nullptr || program == nullptr || state == nullptr) return 0;
    int32_t value;
    // A given value takes precedence over the stored one. initializeUnionImpl depends on this,
    // since it selects the member before the discriminator has been written.
    if (discriminatorValue != nullptr) {
        value = *discriminatorValue;
    } else {
        const char *at = discriminatorStorage(program, sample, state);
        if (at == nullptr || program->instructions == nullptr ||
            !readDiscriminator(at, program->instructions[0].u.primitive.primitiveKind, &value)) {
            return 0;
        }
    }
    // Starts at 1 because instruction 0 is the discriminator and has no label.
    for (uint32_t i = 1; i < program->instructionCount; ++i) {
        if (ORXXCdrTypeCodeMember_hasLabel(program->instructions[i].member, value, 0)) {
            *instructionIndex = i;
            return 1;
        }
    }
    *instructionIndex = program->instructionCount;
    const ORXCdrTypeCode *tc = program->typeCode;
    // A type without a default member leaves the index at instructionCount, meaning that nothing
    // is selected.
    if (tc == nullptr || tc->defaultIndex < 0 || tc->members == nullptr) return 1;
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        // The type may have members for which the program has no instruction. If such a member
        // owns the value, the default must not be taken. With labels 1 and 2 in the type but an
        // instruction for 1 only, 2 selects nothing while 7 falls to the default member.
        if ((int32_t)i != tc->defaultIndex && ORXXCdrTypeCodeMember_hasLabel(&tc->members[i], value, 0)) return 1;
    }
    if (program->defaultMemberInstruction != NONE) *instructionIndex = program->defaultMemberInstruction;
    return 1;
}

uint8_t initializeSampleWInstructionImpl(void *sample, const struct ORXCdrTypeCode *typeCode,
                                         const struct ORXXCdrProgram *program,
                                         const struct ORXXCdrSampleInitializeParams *params, int32_t firstInstruction,
                                         int32_t instructionCount, struct ORXXCdrSampleInterpreterState *state) noexcept
{
    if (sample == nullptr || program == nullptr || params == nullptr || state == nullptr) {
        zeph::xcdr::detail::logError1s(__FILE__, __LINE__, INIT_METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s,
                                       sample == nullptr    ? "sample"
                                       : program == nullptr ? "program"
                                                            : "params or state");
        return 0;
    }
    const ORXCdrTypeCode *tc = typeCode != nullptr ? typeCode : program->typeCode;
    // Comes first because both the size used for clearing and the range of a union depend on the
    // binding kind.
    takeBinding(tc, state);
    // The clearing is done once for each sample: the flag is reset before any instruction runs, so
    // nested runs sharing this state do not clear again. The caller has to set it anew for the
    // next sample. Old pointers are overwritten without being released, so the sample must not own
    // anything yet.
    if (params->zeroFill && state->wholeSamplePending) {
        memset(sample, 0, typeSizeAt(tc, sample, state));
        state->wholeSamplePending = 0;
    }
    InitRun r;
    r.sample = (char *)sample;
    r.tc = tc;
    r.p = program;
    r.params = params;
    r.state = state;
    r.single = false;
    const uint32_t count = program->instructions != nullptr ? program->instructionCount : 0u;
    const uint32_t first = firstInstruction < 0 ? 0u : (uint32_t)firstInstruction;
    uint32_t end;
    if (instructionCount < 0) {
        end = count;
        // Under a fixed-layout binding only the start of a union is initialised in a full run: the
        // discriminator and, if the program has a discriminator index, the instruction after it.
        // Under the plain binding all members are initialised.
        if (kindOf(program->typeCode) == ORX_CDR_TK_UNION && count > 1 && isFixedLayout(state->bindingKind)) {
            end = program->discriminatorIndex != NONE ? 2u : 1u;
        }
    } else {
        // Arguments 4 and 1 run instruction 4 alone in single-member mode. A negative first index
        // with a count of 1 runs instruction 0 without that mode.
        r.single = instructionCount == 1 && firstInstruction >= 0;
        end = first + (uint32_t)instructionCount;
    }
    // Limits the range to the program. A first index equal to the instruction count gives an empty
    // run that succeeds, which initializeUnionImpl uses when no member is selected.
    if (end > count) end = count;
    for (uint32_t i = first; i < end; ++i) {
        // Stops at the first failure. Members already initialised keep their storage, and the
        // caller is expected to finalise the sample.
        if (!runInstruction(r, i)) return 0;
    }
    return 1;
}

// Prepares a union for a given discriminator value in a fixed order: select the member, initialise
// it, write the discriminator.
uint8_t initializeUnionImpl(void *sample, const struct ORXCdrTypeCode *typeCode, const struct ORXXCdrProgram *program,
                            const struct ORXXCdrSampleInitializeParams *params, int32_t discriminatorValue,
                            struct ORXXCdrSampleInterpreterState *state) noexcept
{
    if (sample == nullptr || program == nullptr || params == nullptr || state == nullptr ||
        program->instructions == nullptr || program->instructionCount == 0) {
        zeph::xcdr::detail::logError1s(__FILE__, __LINE__, INIT_UNION_METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s,
                                       "program");
        return 0;
    }
    const ORXCdrTypeCode *tc = typeCode != nullptr ? typeCode : program->typeCode;
    const ORXXCdrInstruction *disc = &program->instructions[0];
    takeBinding(tc, state);
    uint32_t selected = 0;
    if (!ORXXCdrSampleInterpreter_selectUnionMember(&selected, program, sample, &discriminatorValue, state)) {
        reportMember(ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_ss, tc, disc, INIT_UNION_METHOD, __LINE__);
        return 0;
    }
    // With no selected member the count is 0, so the call below runs no instruction, but the
    // discriminator is still written afterwards.
    const int32_t count = selected < program->instructionCount ? 1 : 0;
    // A count of 1 with a real index switches single-member mode on, so a selected member that is
    // optional gets its storage here.
    if (!ORXXCdrSampleInterpreter_initializeSampleWInstruction(sample, tc, program, params, (int32_t)selected, count,
                                                               state)) {
        reportMember(ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_ss, tc, disc, INIT_UNION_METHOD, __LINE__);
        return 0;
    }
    // Written after the member, because the call above may clear the whole sample and would wipe
    // an earlier value. A failed member thus also leaves the discriminator unwritten.
    char *at = discriminatorStorage(program, sample, state);
    if (at == nullptr || !writeDiscriminator(at, program->discriminatorKind, discriminatorValue)) {
        reportMember(ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_ss, tc, disc, INIT_UNION_METHOD, __LINE__);
        return 0;
    }
    return 1;
}

// Prepares the elements firstElement to lastElement, both included, in a buffer that already
// exists. Old contents are overwritten and not released, so the range must hold no live elements.
uint8_t initializeSequenceMembersImpl(void *elementBuffer, const struct ORXCdrTypeCode *typeCode,
                                      const struct ORXXCdrProgram *program, uint32_t firstElement, uint32_t lastElement,
                                      struct ORXXCdrSampleInterpreterState *state) noexcept
{
    const ORXCdrTypeCode *tc = typeCode != nullptr ? typeCode : (program != nullptr ? program->typeCode : nullptr);
    if (elementBuffer == nullptr || program == nullptr || state == nullptr || program->instructions == nullptr ||
        program->instructionCount == 0 || lastElement < firstElement) {
        reportMember(ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_ss, tc, nullptr, INIT_SEQ_METHOD, __LINE__);
        return 0;
    }
    const ORXXCdrInstruction *in = &program->instructions[0];
    const ORXCdrTypeCode *elementType = in->elementType;
    // The element size comes from the primitive, or else from the element type. A string type
    // without a size is held as an 8-byte pointer. A complex type without a size stays at 0 and is
    // rejected below, as the elements could not be located.
    const uint64_t size = in->opcode == ORX_XCDR_OP_INITIALIZE_PRIMITIVE_SEQ ? in->u.primitive.primitiveSize
                          : zeph::xcdr::detail::typeSizeOf(elementType) != 0
                              ? zeph::xcdr::detail::typeSizeOf(elementType)
                              : (in->opcode == ORX_XCDR_OP_INITIALIZE_COMPLEX_SEQ ? 0u : 8u);
    if (size == 0) {
        reportMember(ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_ss, tc, in, INIT_SEQ_METHOD, __LINE__);
        return 0;
    }
    // Both ends count, so elements 2 to 4 make 3. The sum is done in 64 bits, where the full
    // 32-bit range cannot wrap.
    const uint64_t n = (uint64_t)lastElement - firstElement + 1u;
    // Each sequence element consists of elementCount consecutive values. With size 8 and
    // elementCount 2, element 3 starts at byte 48.
    char *start = (char *)elementBuffer + (size_t)(firstElement * size * in->elementCount);
    // Enums are skipped because each of them is written with its default below. For other
    // primitives this clearing is the whole initialisation.
    if (kindOf(elementType) != ORX_CDR_TK_ENUM) memset(start, 0, (size_t)(n * size * in->elementCount));
    const ORXXCdrSampleInitializeParams params = {0, 0, 1};
    ORXCdrTypeCodeMember substitute;
    for (uint64_t i = 0; i < n * in->elementCount; ++i) {
        char *element = start + (size_t)(i * size);
        bool ok = true;
        switch (in->opcode) {
        case ORX_XCDR_OP_INITIALIZE_COMPLEX_SEQ: {
            const ORXXCdrProgram *nested = in->u.sample.sampleProgram;
            // Restored after each element, so that every one of them starts with the binding the
            // caller had set.
            const uint8_t savedBinding = state->bindingKind;
            ok = nested != nullptr && ORXXCdrSampleInterpreter_initializeSampleWInstruction(
                                          element, nested->typeCode, nested, &params, -1, -1, state) != 0;
            state->bindingKind = savedBinding;
            break;
        }
        case ORX_XCDR_OP_INITIALIZE_WSTRING_SEQ:
        case ORX_XCDR_OP_INITIALIZE_STRING_SEQ: {
            const ORXXCdrSampleAccessInfo *sai = saiOf(elementType);
            if (sai == nullptr || sai->setSequenceLength == nullptr) {
                /* A heap string: an empty one. */
                const uint8_t charSize = in->u.string.charSize;
                // Room for the terminator alone, so the element is a valid empty string and not a
                // null pointer.
                char *buffer = (char *)ORXXCdrHeap_allocateWithAllocKind(charSize, stringAllocKind(charSize));
                if (buffer == nullptr) {
                    state->allocationFailed = 1;
                    ok = false;
                    // Leaves the switch only; the failure is then reported by the common check
                    // after it.
                    break;
                }
                memset(buffer, 0, charSize);
                storePointer(element, buffer);
                break;
            }
            ORXXCdrSequenceBufferResult result;
            memset(&result, 0, sizeof(result));
            uint8_t failed = 0;
            // The length 1 is the terminator, in keeping with initOneString, which passes the text
            // length plus one.
            sai->setSequenceLength(&result, &failed, element, 1, 0, elementType, callbackMember(in, state, &substitute),
                                   1, 0, 1, state->userData);
            if (failed) {
                state->allocationFailed = 1;
                ok = false;
            }
            break;
        }
        case ORX_XCDR_OP_INITIALIZE_PRIMITIVE_SEQ:
            if (kindOf(elementType) == ORX_CDR_TK_ENUM) {
                unsigned char value[16];
                // An enum's default may differ from zero, so it is taken from the element type's
                // annotation.
                if (!primitiveBytes(&elementType->annotations.defaultValue, ORX_CDR_TK_ENUM,
                                    in->u.primitive.primitiveSize, value)) {
                    ok = false;
                    break;
                }
                memcpy(element, value, in->u.primitive.primitiveSize);
            }
            break;
        default: ok = false; break;
        }
        if (!ok) {
            // Elements before the failing one stay initialised and are left to the caller to
            // release.
            reportMember(ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_ss, tc, in, INIT_SEQ_METHOD, __LINE__);
            return 0;
        }
    }
    return 1;
}

uint8_t resizeSequenceMemberImpl(void *sample, const struct ORXXCdrProgram *program, uint32_t instructionIndex,
                                 uint32_t newLength, struct ORXXCdrSampleInterpreterState *state) noexcept
{
    if (sample == nullptr || program == nullptr || state == nullptr || program->instructions == nullptr ||
        instructionIndex >= program->instructionCount) {
        zeph::xcdr::detail::logError1s(__FILE__, __LINE__, RESIZE_METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s,
                                       "instruction");
        return 0;
    }
    const ORXXCdrInstruction *in = &program->instructions[instructionIndex];
    const ORXCdrTypeCode *seqType = in->memberType;
    const uint32_t bound = seqType != nullptr ? seqType->length : 0u;
    // The bound itself is allowed: with a bound of 10, a length of 10 passes and 11 is logged and
    // refused before the sequence is touched.
    if (bound != ORXXCdrInterpreter_getUnboundedSize() && newLength > bound) {
        ORXXCdrLogParam p[2] = {};
        p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_INT32;
        p[0].int32Value = (int32_t)newLength;
        p[1].int32Value = (int32_t)bound;
        ORXXCdrLog_logWithParams(__FILE__, RESIZE_METHOD, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                 ORX_XCDR_LOG_MSG_EXCEED_SEQ_MAX_LENGTH_dd, 2, p);
        reportMember(ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_ss, program->typeCode, in, RESIZE_METHOD, __LINE__);
        return 0;
    }
    const ORXXCdrSampleAccessInfo *sai = saiOf(seqType);
    if (sai == nullptr || sai->setSequenceLength == nullptr) {
        reportMember(ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_ss, program->typeCode, in, RESIZE_METHOD, __LINE__);
        return 0;
    }
    ORXXCdrSequenceBufferResult result;
    memset(&result, 0, sizeof(result));
    uint8_t failed = 0;
    ORXCdrTypeCodeMember substitute;
    sai->setSequenceLength(&result, &failed, sample, newLength, in->memberOffsets[0], seqType,
                           callbackMember(in, state, &substitute), 0, 1, 1, state->userData);
    // A null buffer is acceptable for length 0 only; with a longer length the caller would have no
    // elements to write to.
    if (failed || (newLength != 0 && result.data.buffer == nullptr)) {
        reportMember(ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_ss, program->typeCode, in, RESIZE_METHOD, __LINE__);
        return 0;
    }
    return 1;
}

} // namespace

} // namespace zeph::xcdr::detail

extern "C" {

uint8_t ORXXCdrSampleInterpreter_selectUnionMember(uint32_t *instructionIndex, const struct ORXXCdrProgram *program,
                                                   const void *sample, const int32_t *discriminatorValue,
                                                   struct ORXXCdrSampleInterpreterState *state) noexcept
{
    return zeph::xcdr::detail::selectUnionMemberImpl(instructionIndex, program, sample, discriminatorValue, state);
}

// Nested types and unions come back through this function, so its argument checks and its choice
// of binding apply at every level.
uint8_t ORXXCdrSampleInterpreter_initializeSampleWInstruction(void *sample, const struct ORXCdrTypeCode *typeCode,
                                                              const struct ORXXCdrProgram *program,
                                                              const struct ORXXCdrSampleInitializeParams *params,
                                                              int32_t firstInstruction, int32_t instructionCount,
                                                              struct ORXXCdrSampleInterpreterState *state) noexcept
{
    return zeph::xcdr::detail::initializeSampleWInstructionImpl(sample, typeCode, program, params, firstInstruction,
                                                                instructionCount, state);
}

uint8_t ORXXCdrSampleInterpreter_initializeUnion(void *sample, const struct ORXCdrTypeCode *typeCode,
                                                 const struct ORXXCdrProgram *program,
                                                 const struct ORXXCdrSampleInitializeParams *params,
                                                 int32_t discriminatorValue,
                                                 struct ORXXCdrSampleInterpreterState *state) noexcept
{
    return zeph::xcdr::detail::initializeUnionImpl(sample, typeCode, program, params, discriminatorValue, state);
}

uint8_t ORXXCdrSampleInterpreter_initializeSequenceMembers(void *elementBuffer, const struct ORXCdrTypeCode *typeCode,
                                                           const struct ORXXCdrProgram *program, uint32_t firstElement,
                                                           uint32_t lastElement,
                                                           struct ORXXCdrSampleInterpreterState *state) noexcept
{
    return zeph::xcdr::detail::initializeSequenceMembersImpl(elementBuffer, typeCode, program, firstElement,
                                                             lastElement, state);
}

uint8_t ORXXCdrSampleInterpreter_resizeSequenceMember(void *sample, const struct ORXXCdrProgram *program,
                                                      uint32_t instructionIndex, uint32_t newLength,
                                                      struct ORXXCdrSampleInterpreterState *state) noexcept
{
    return zeph::xcdr::detail::resizeSequenceMemberImpl(sample, program, instructionIndex, newLength, state);
}

} // extern "C"
