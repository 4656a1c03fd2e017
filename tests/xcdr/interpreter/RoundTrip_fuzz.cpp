/* Fuzz target: properties of serialization by interpretation on random
 * valid types and samples. The input drives the choices: a type (structs
 * final, appendable or mutable, nested; unions with and without a default
 * member; enumerations, primitives of every kind, bounded and unbounded
 * strings and wide strings, sequences and arrays of any of these, optional,
 * external and key members), then a sample of it. In XCDR1 and XCDR2, both
 * byte orders:
 *   - the serialized size computed for the sample is the bytes written;
 *   - the type's minimum size is at most, its maximum at least those bytes;
 *   - skipping the bytes consumes exactly them;
 *   - deserializing them gives a sample equal to the one written.
 * Any difference aborts. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "log/common/Log.h"
#include "support/Fuzz.h"
#include "support/RandomType.h"
#include "support/SampleTypeBuilder.h"
#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/infrastructure/Log.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"

namespace {

using randomtype::Choices;
using randomtype::TypeMaker;

/* The type, on standard error (with ZEPH_XCDR_FUZZ_LOG). */
void printType(const ORXCdrTypeCode *t, int indent)
{
    const ORXCdrTCKind k = ORXXCdrTypeCode_kindOf(t);
    fprintf(stderr, "kind %d length %u%s size %u\n", (int)k, t->length, t->name != nullptr ? t->name : "",
            sampletype::memorySizeOf(t));
    if (k == ORX_CDR_TK_SEQUENCE || k == ORX_CDR_TK_ARRAY) {
        // A type's own line carries no indentation: the caller writes it first. A width of indent
        // + 2 with an empty string prints that many spaces, so an element type at the top level is
        // set in by two.
        fprintf(stderr, "%*s", indent + 2, "");
        printType(t->contentType, indent + 2);
    }
    if (k != ORX_CDR_TK_STRUCT && k != ORX_CDR_TK_UNION) return;
    for (uint32_t i = 0; i < t->memberCount; ++i) {
        const ORXCdrTypeCodeMember *m = &t->members[i];
        fprintf(stderr, "%*s%s flags %u external %u labels %u: ", indent + 2, "", m->name, m->flags, m->isPointer,
                m->labelCount);
        printType(m->type, indent + 2);
    }
}

/* ---- Samples ---------------------------------------------------------------- */

void *allocate(uint32_t size, int32_t kind)
{
    // Size 0 becomes 1 here and in the memset, so both work on the same byte count. The zero fill
    // matters: a member left absent is never written, and its null pointer comes from this.
    void *p = ORXXCdrHeap_allocateWithAllocKind(size == 0 ? 1 : size, kind);
    if (p == nullptr) abort();
    memset(p, 0, size == 0 ? 1 : size);
    return p;
}

// A union member carries labels, so it never counts as optional, whatever its flags. An external
// member that is not optional returns false here and is recognised by isPointer instead.
bool isOptional(const ORXCdrTypeCodeMember *m)
{
    return (m->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) == 0 && m->labelCount == 0;
}

// A single label is stored in the member itself and several in an array. With one label j is
// ignored; otherwise it must be below labelCount.
int32_t memberLabel(const ORXCdrTypeCodeMember *m, uint32_t j) { return m->labelCount == 1 ? m->label : m->labels[j]; }

/* The discriminator value that selects member index (or none: -1). */
int32_t discriminatorFor(const ORXCdrTypeCode *u, int32_t index)
{
    if (index >= 0) {
        const ORXCdrTypeCodeMember *m = &u->members[index];
        for (uint32_t j = 0; j < m->labelCount; ++j) {
            // The default label is no value to write. A member with only that label falls through
            // to the search below, and the value found there then selects it as the default.
            if (memberLabel(m, j) != ORX_CDR_UNION_DEFAULT_LABEL) return memberLabel(m, j);
        }
    }
    /* A value no member names. */
    for (int32_t v = 100;; ++v) {
        // The labels are finite in number, so the search ends: with 100 and 101 taken it returns
        // 102.
        bool used = false;
        for (uint32_t i = 0; i < u->memberCount; ++i) {
            for (uint32_t j = 0; j < u->members[i].labelCount; ++j) used = used || memberLabel(&u->members[i], j) == v;
        }
        if (!used) return v;
    }
}

// Gives the index of the member that names disc, or else defaultIndex, whose negative value the
// callers read as no member. The default label is left out of the match, so a discriminator that
// happens to equal that constant still goes through defaultIndex.
int32_t selectedMember(const ORXCdrTypeCode *u, int32_t disc)
{
    for (uint32_t i = 0; i < u->memberCount; ++i) {
        for (uint32_t j = 0; j < u->members[i].labelCount; ++j) {
            const int32_t l = memberLabel(&u->members[i], j);
            if (l == disc && l != ORX_CDR_UNION_DEFAULT_LABEL) return (int32_t)i;
        }
    }
    return u->defaultIndex;
}

// The width comes from the discriminator's type. One byte is read as unsigned and two as signed:
// 0xff gives 255, while 0xffff gives -1. Every other size is read as four bytes.
int32_t readDiscriminator(const ORXCdrTypeCode *u, const char *at)
{
    const uint32_t size = sampletype::memorySizeOf(u->contentType);
    if (size == 1) return (int32_t)(uint8_t)*at;
    if (size == 2) {
        int16_t v;
        memcpy(&v, at, 2);
        return v;
    }
    int32_t v;
    memcpy(&v, at, 4);
    return v;
}

// For a struct, slot i is member i. For a union, slot 0 is the discriminator and member i sits in
// slot i + 1, which is why the union code adds one.
uint32_t slotOffset(const ORXCdrTypeCode *t, uint32_t slot)
{
    return t->sampleAccessInfo->memberAccessInfos[slot].offsets[0];
}

// Declared early because fillMember and fill call each other, once per level of nesting.
void fill(Choices &c, const ORXCdrTypeCode *type, char *at);

// Here at is the member's slot inside its parent. An external or optional member gets a zeroed
// block of its own, whose address goes into the slot; from then on the sample owns the block, and
// releasing the sample must free it.
void fillMember(Choices &c, const ORXCdrTypeCodeMember *m, char *at, bool mayBeAbsent)
{
    if (m->isPointer || isOptional(m)) {
        // Returning without a write leaves the slot null, which is right only because the parent's
        // memory was zeroed. An external member that is not optional never takes this path.
        if (mayBeAbsent && isOptional(m) && c.flag(3)) return;
        char *block = (char *)allocate(sampletype::memorySizeOf(m->type), ORX_OSAPI_ALLOC_KIND_STRUCTURE);
        memcpy(at, &block, sizeof(block));
        fill(c, m->type, block);
        return;
    }
    fill(c, m->type, at);
}

// Needs at to point to zeroed memory of the type's size. Aliases are resolved first, so the switch
// sees the kind that decides the layout.
void fill(Choices &c, const ORXCdrTypeCode *type, char *at)
{
    const ORXCdrTypeCode *t = ORXXCdrTypeCode_resolveAlias(type);
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(t);
    switch (kind) {
    case ORX_CDR_TK_BOOLEAN: *at = (char)c.next(2); return;
    case ORX_CDR_TK_ENUM: {
        // Picks among the declared ordinals, so the value is one the enumeration knows.
        const int32_t v = t->members[c.next(t->memberCount)].ordinal;
        memcpy(at, &v, 4);
        return;
    }
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: {
        const bool wide = kind == ORX_CDR_TK_WSTRING;
        // The extra one lets the length reach the bound itself: a bound of 3 gives lengths 0 to 3,
        // and a bound of 100 gives 0 to 8.
        const uint32_t n = c.next((t->length < 8 ? t->length : 8) + 1);
        char *s = (char *)allocate((n + 1) * (wide ? 2u : 1u),
                                   wide ? ORX_OSAPI_ALLOC_KIND_ARRAY : ORX_OSAPI_ALLOC_KIND_STRING);
        for (uint32_t i = 0; i < n; ++i) {
            if (wide) {
                // Adding one keeps zero out, since a zero character would end the string before
                // its n characters. The terminator needs no write because the block came zeroed.
                const uint16_t u = (uint16_t)(1 + c.next(0xfffe));
                memcpy(s + 2 * i, &u, 2);
            } else {
                s[i] = (char)(1 + c.next(255));
            }
        }
        memcpy(at, &s, sizeof(s));
        return;
    }
    case ORX_CDR_TK_SEQUENCE: {
        SampleSequence *seq = (SampleSequence *)at;
        // Zero to four elements, or fewer for a smaller bound. An empty sequence keeps a null
        // buffer but still gets its owned flag and magic number.
        const uint32_t n = c.next((t->length < 4 ? t->length : 4) + 1);
        const uint32_t size = sampletype::memorySizeOf(t->contentType);
        seq->contiguous_buffer = n == 0 ? nullptr : (uint8_t *)allocate(n * size, ORX_OSAPI_ALLOC_KIND_ARRAY);
        seq->length = n;
        seq->maximum = n;
        seq->owned = 1;
        seq->init_magic = ORX_XCDR_SEQUENCE_MAGIC_NUMBER;
        for (uint32_t i = 0; i < n; ++i) fill(c, t->contentType, (char *)seq->contiguous_buffer + (size_t)i * size);
        return;
    }
    case ORX_CDR_TK_ARRAY: {
        const uint32_t size = sampletype::memorySizeOf(t->contentType);
        // The element count is derived from the sizes: 24 bytes of 4-byte elements give 6. An
        // element of size 0 gives no elements instead of a division by zero.
        const uint32_t n = size != 0 ? sampletype::memorySizeOf(t) / size : 0u;
        for (uint32_t i = 0; i < n; ++i) fill(c, t->contentType, at + (size_t)i * size);
        return;
    }
    case ORX_CDR_TK_STRUCT:
        for (uint32_t i = 0; i < t->memberCount; ++i) fillMember(c, &t->members[i], at + slotOffset(t, i), true);
        return;
    case ORX_CDR_TK_UNION: {
        // With two members the draw is 0, 1 or 2, which becomes -1, 0 or 1. Minus one asks for a
        // discriminator that no label names.
        const int32_t chosen = (int32_t)c.next(t->memberCount + 1) - 1;
        const int32_t disc = discriminatorFor(t, chosen);
        const uint32_t discSize = sampletype::memorySizeOf(t->contentType);
        if (discSize == 1) {
            *(at + slotOffset(t, 0)) = (char)disc;
        } else if (discSize == 2) {
            const int16_t v = (int16_t)disc;
            memcpy(at + slotOffset(t, 0), &v, 2);
        } else {
            memcpy(at + slotOffset(t, 0), &disc, 4);
        }
        // The discriminator is read back as stored, because writing it into one or two bytes can
        // change it: 300 in one byte becomes 44. The member to fill is the one the stored value
        // selects, and that may be the default member even when chosen was -1.
        const int32_t selected = selectedMember(t, readDiscriminator(t, at + slotOffset(t, 0)));
        if (selected >= 0) fillMember(c, &t->members[selected], at + slotOffset(t, (uint32_t)selected + 1), false);
        return;
    }
    default: {
        // Any bit pattern may come out, a floating-point NaN included. This works because equal
        // compares these kinds by their bytes and not by value.
        const uint32_t size = sampletype::memorySizeOf(t);
        for (uint32_t i = 0; i < size; ++i) at[i] = (char)c.next(256);
        if (kind == ORX_CDR_TK_LONGDOUBLE) memset(at + 10, 0, 6); /* padding of the 80-bit value */
        return;
    }
    }
}

bool equal(const ORXCdrTypeCode *type, const char *a, const char *b);

bool equalMember(const ORXCdrTypeCodeMember *m, const char *a, const char *b)
{
    if (m->isPointer || isOptional(m)) {
        const char *pa;
        const char *pb;
        memcpy(&pa, a, sizeof(pa));
        memcpy(&pb, b, sizeof(pb));
        // Two absent members are equal, while one present and one absent are not.
        if (pa == nullptr || pb == nullptr) return pa == pb;
        return equal(m->type, pa, pb);
    }
    return equal(m->type, a, b);
}

// Compares by content and follows pointers, since the two samples hold separate storage. It must
// walk the same slots as fill, or a member would go unchecked.
bool equal(const ORXCdrTypeCode *type, const char *a, const char *b)
{
    const ORXCdrTypeCode *t = ORXXCdrTypeCode_resolveAlias(type);
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(t);
    switch (kind) {
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: {
        const char *sa;
        const char *sb;
        memcpy(&sa, a, sizeof(sa));
        memcpy(&sb, b, sizeof(sb));
        if (sa == nullptr || sb == nullptr) return sa == sb;
        if (kind == ORX_CDR_TK_STRING) return strcmp(sa, sb) == 0;
        // Walks two bytes at a time and ends when both bytes of a character are zero. A character
        // such as 0x0100 has one zero byte and does not end the string. Looking at sa alone is
        // enough, as the two characters have just compared equal.
        for (size_t i = 0;; i += 2) {
            if (memcmp(sa + i, sb + i, 2) != 0) return false;
            if (sa[i] == 0 && sa[i + 1] == 0) return true;
        }
    }
    case ORX_CDR_TK_SEQUENCE: {
        const SampleSequence *qa = (const SampleSequence *)a;
        const SampleSequence *qb = (const SampleSequence *)b;
        // Only the length and the elements count; maximum and ownership may differ between the
        // sample written and the one read.
        if (qa->length != qb->length) return false;
        const uint32_t size = sampletype::memorySizeOf(t->contentType);
        for (uint32_t i = 0; i < qa->length; ++i) {
            if (!equal(t->contentType, (const char *)qa->contiguous_buffer + (size_t)i * size,
                       (const char *)qb->contiguous_buffer + (size_t)i * size)) {
                return false;
            }
        }
        return true;
    }
    case ORX_CDR_TK_ARRAY: {
        const uint32_t size = sampletype::memorySizeOf(t->contentType);
        const uint32_t n = size != 0 ? sampletype::memorySizeOf(t) / size : 0u;
        for (uint32_t i = 0; i < n; ++i) {
            if (!equal(t->contentType, a + (size_t)i * size, b + (size_t)i * size)) return false;
        }
        return true;
    }
    case ORX_CDR_TK_STRUCT:
        for (uint32_t i = 0; i < t->memberCount; ++i) {
            if (!equalMember(&t->members[i], a + slotOffset(t, i), b + slotOffset(t, i))) return false;
        }
        return true;
    case ORX_CDR_TK_UNION: {
        const int32_t da = readDiscriminator(t, a + slotOffset(t, 0));
        if (da != readDiscriminator(t, b + slotOffset(t, 0))) return false;
        // The discriminators are equal here, so one lookup serves both samples. Members that are
        // not selected are not compared.
        const int32_t selected = selectedMember(t, da);
        if (selected < 0) return true;
        const uint32_t off = slotOffset(t, (uint32_t)selected + 1);
        return equalMember(&t->members[selected], a + off, b + off);
    }
    default: {
        // Compares the 10 value bytes of a long double and leaves out its 6 bytes of padding.
        const uint32_t size = kind == ORX_CDR_TK_LONGDOUBLE ? 10u : sampletype::memorySizeOf(t);
        return memcmp(a, b, size) == 0;
    }
    }
}

/* ---- The properties ------------------------------------------------------------- */

[[noreturn]] void fault(const char *what, uint16_t id)
{
    fprintf(stderr, "property broken: %s (encapsulation %u)\n", what, id);
    abort();
}

// Runs the properties in an order where each step uses the one before: the computed size sizes the
// buffer, and the bytes written feed the limits, the skip and the read. The low bit of id means
// little endian.
void check(const ORXXCdrInterpreterPrograms *set, const ORXCdrTypeCode *tc, const void *sample, uint16_t id)
{
    uint32_t size = 0;
    if (!ORXXCdrInterpreter_getSerSampleSizeWithEncapsulation(&size, sample, set, id)) fault("no size", id);
    // Checked before the buffer is made, so a wildly wrong size is reported as such and does not
    // turn into a huge allocation.
    if (size > (1u << 20)) fault("size out of range", id);
    std::vector<char> out(size);
    ORXCdrStream s;
    ORXXCdrStream_initWithBuffer(&s, out.data(), size);
    // Alignment counts from behind the 4-byte encapsulation header, not from the start of the
    // buffer.
    s.alignmentOrigin = out.data() + 4;
    if (!ORXXCdrInterpreter_serializeSampleWithEncapsulation(set, sample, &s, id)) fault("not written", id);
    const uint32_t written = (uint32_t)(s.cursor - out.data());
    // The buffer has exactly the computed size, so a size too small shows as a failed write above
    // and a size too large shows here.
    if (written != size) fault("size computed is not the bytes written", id);

    uint32_t max = 0;
    if (!ORXXCdrInterpreter_getSerSampleMaxSizeWithEncapsulation(&max, set, id) || written > max) {
        fault("above the maximum", id);
    }
    ORXXCdrProgram *minimum = set->getMinSerializedSize[ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 2 : 0];
    ORXXCdrProgramContext ctx;
    memset(&ctx, 0, sizeof(ctx));
    ctx.encapsulationId = id;
    uint32_t min = 0;
    if (!ORXXCdrInterpreter_getSerSampleMinSize(&min, minimum->typeCode, minimum, &ctx)) fault("no minimum", id);
    // The minimum leaves out the 4-byte header, hence the addition. If the computation overflowed,
    // min is no usable limit and the check is passed over.
    if (!ctx.sizeOverflow && written < min + 4) fault("below the minimum", id);

    // The low bit of id adds 4 and XCDR2 adds 2, so ids 0, 1, 6 and 7 use slots 0, 4, 2 and 6.
    const int slot = 4 * (id & 1) + 2 * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 1 : 0);
    ORXXCdrProgram *skip = set->skip[slot];
    ORXCdrStream k;
    ORXXCdrStream_initWithBuffer(&k, out.data(), written);
    // Skipping starts behind the header, which this stream never parses, so the byte order, swap
    // flag and encapsulation id are set by hand below.
    k.alignmentOrigin = k.cursor = out.data() + 4;
    k.endianness = (id & 1) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    k.needByteSwap = (id & 1) ? 0 : 1;
    k.encapsulationId = id;
    memset(&ctx, 0, sizeof(ctx));
    if (!ORXXCdrInterpreter_skipSample(&k, skip->typeCode, skip, &ctx)) fault("not skipped", id);
    if (k.cursor != out.data() + written) fault("skip does not consume the bytes written", id);

    // 64-bit words give the sample memory aligned to 8 bytes and filled with zeros. Dividing by 8
    // rounds down and the two extra words make up for it: 20 bytes get 4 words, or 32 bytes.
    std::vector<uint64_t> read(sampletype::memorySizeOf(tc) / 8 + 2, 0);
    if (!ORXXCdrInterpreter_deserializeFromCdrBuffer(set, read.data(), out.data(), written)) fault("not read", id);
    // The comparison must come before the release, which frees the storage that equal follows.
    const bool same = equal(tc, (const char *)sample, (const char *)read.data());
    sampletype::releaseSample(tc, read.data());
    if (!same) fault("read back different", id);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/)
{
    /* ZEPH_XCDR_FUZZ_LOG set: the interpreter's failures are logged (to
     * find out why a property broke). */
    const bool log = getenv("ZEPH_XCDR_FUZZ_LOG") != nullptr;
    ORXXCdrLog_g_instrumentationMask = log ? 0xffffffffu : 0u;
    ORXXCdrLog_g_submoduleMask = log ? 0xffffffffu : 0u;
    if (log) ORXLog_setPrintMask(0xffffffffu);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Choices c{data, size};
    TypeMaker maker(c);
    ORXCdrTypeCode *tc = maker.structure(0, true);
    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    // The order of the draws is part of what an input means: first the type, then this flag, then
    // the sample. Moving one changes what every stored input stands for.
    props.enumsAsPrimitives = c.next(2);
    ORXXCdrInterpreterPrograms *set = ORXXCdrInterpreterPrograms_new(
        tc, &props,
        ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE | ORX_XCDR_PROGRAM_KIND_SKIP |
            ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE | ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE |
            ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE);
    if (getenv("ZEPH_XCDR_FUZZ_LOG") != nullptr) printType(tc, 0);
    if (set == nullptr) abort(); /* every type made here is valid */
    std::vector<uint64_t> sample(sampletype::memorySizeOf(tc) / 8 + 2, 0);
    fill(c, tc, (char *)sample.data());
    // Plain CDR and XCDR2, each in big and little endian. All four runs share one sample, which
    // check only reads.
    for (uint16_t id : {0, 1, 6, 7}) check(set, tc, sample.data(), id);
    sampletype::releaseSample(tc, sample.data());
    ORXXCdrInterpreterPrograms_delete(set);
    return 0;
}
