/* CDR and XCDR stream operations against hand-written code on the same data:
 *
 *   - arrays of 1e3 and 1e5 longs, host order (baseline: memcpy) and swapped
 *     order (baseline: a __builtin_bswap32 loop), through both the CDR
 *     (ORXCdrStream_*PrimitiveArray) and the XCDR (ORXXCdrStream_*) forms;
 *   - a sequence of 1000 short strings (baseline: a length-prefix loop with
 *     strlen and the bound check writing, and bound, room and terminator
 *     checks reading into the same caller buffers), also read with
 *     reallocation;
 *   - an XCDR1 parameter list of 20 long parameters, written, then searched
 *     for the last id (baseline: a hand-written header loop);
 *   - an XCDR2 mutable object of 20 long members with EMHEADERs, written, then
 *     searched for the last member (baseline: a hand-written EMHEADER loop);
 *     ids and values are made at run time for both sides;
 *   - a realistic 468-byte sample (CdrSample.h) with the header-inline paths
 *     and through the exported functions, against a hand-written encoder and
 *     decoder and against memcpy.
 *
 * Every benchmark reports bytes/s over the serialized bytes, so a row and its
 * baseline compare directly. The stream is reset, never re-created, between
 * iterations: what is timed is the operation, not the set-up.
 */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cdr/stream/CdrArray.h"
#include "cdr/stream/Stream.h"
#include "xcdr/stream/Bulk.h"
#include "xcdr/stream/MemberHeader.h"
#include "xcdr/stream/Stream.h"

#include "CdrSample.h"

using namespace zeph::bench;

namespace {

// STRING_COUNT is both the number of strings written and the limit the readers accept.
// STRING_BOUND counts the terminator, since the baselines compare strlen + 1 with it, and it is
// also the size of one string's slot in the readers' storage. The longest generated string,
// "Topic_999_state", needs 16 bytes.
constexpr uint32_t STRING_COUNT = 1000;
constexpr uint32_t STRING_BOUND = 64;
// Shared by the XCDR1 list and the XCDR2 object, which spend 8 bytes on each entry. The searches
// look for the last entry, so a higher count lengthens both the data and the walk.
constexpr uint32_t PARAMETER_COUNT = 20;

// Readies a stream over a caller-owned buffer, which must outlive it. The host is taken to be
// little-endian: without swap the data is labelled little-endian and copied as it stands, with
// swap it is labelled big-endian and every long has to be reversed.
void resetStream(ORXCdrStream *s, char *buffer, uint32_t size, bool swap)
{
    memset(s, 0, sizeof *s);
    ORXXCdrStream_initWithBuffer(s, buffer, size);
    // These three fields are set after the init call so that they replace whatever it chose. They
    // have to agree with each other: byte order, swap flag and encapsulation id describe the same
    // choice.
    s->endianness = swap ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    s->needByteSwap = swap ? 1 : 0;
    s->encapsulationId = swap ? ORX_CDR_ENCAPSULATION_ID_CDR_BE : ORX_CDR_ENCAPSULATION_ID_CDR_LE;
}

/* Puts the cursor back at the start without touching the rest. */
void rewindStream(ORXCdrStream *s, char *buffer)
{
    // All three pointers go back together, because alignment is measured from alignmentOrigin and
    // a parameter window can move bufferStart. The length is left alone, so a loop that narrows it
    // has to restore it itself, as BM_Xcdr1FindParameter does.
    s->bufferStart = buffer;
    s->alignmentOrigin = buffer;
    s->cursor = buffer;
}

std::vector<int32_t> makeLongs(uint32_t count)
{
    std::vector<int32_t> values(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The unsigned product wraps modulo 2^32, which spreads the values over all four bytes: i
        // = 1 gives -1640531535 and i = 2 gives 1013904226. Doing the multiplication in signed
        // arithmetic would overflow.
        values[i] = (int32_t)(i * 2654435761u);
    }
    return values;
}

/* ---- (a) arrays of longs ------------------------------------------------------ */

/* Arguments: element count, swap (0/1). */
void BM_CdrSerializeLongArray(benchmark::State &state)
{
    const uint32_t count = (uint32_t)state.range(0);
    const bool swap = state.range(1) != 0;
    const std::vector<int32_t> values = makeLongs(count);
    // Exactly the payload with no slack and no header: 1000 longs take 4000 bytes, starting at an
    // aligned offset 0.
    std::vector<char> buffer(count * 4u);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), swap);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        if (!ORXCdrStream_serializePrimitiveArray(&s, values.data(), count, ORX_CDR_PRIMITIVE_TYPE_LONG)) {
            // SkipWithError marks the run as failed but does not leave a range-for loop by itself,
            // so the break has to follow it.
            state.SkipWithError("serialize failed");
            break;
        }
        // Letting the pointer escape and then clobbering memory makes the compiler treat the
        // written bytes as observed. Without the pair it could drop stores that nothing in the
        // loop reads.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    // The product is built from left to right starting with a 64-bit value. With 100000 longs a
    // pass counts 400000 bytes, which would pass 32 bits after about 10738 iterations.
    state.SetBytesProcessed((int64_t)state.iterations() * count * 4);
}

void BM_CdrDeserializeLongArray(benchmark::State &state)
{
    const uint32_t count = (uint32_t)state.range(0);
    const bool swap = state.range(1) != 0;
    std::vector<int32_t> values = makeLongs(count);
    std::vector<char> buffer(count * 4u);
    // The buffer gets the longs in host order even when swap is set. The swapped run then decodes
    // reversed values, which does not matter here because no result is compared and the work per
    // element is the same. The copy must precede the loop, since values is also the destination
    // and is overwritten from the first pass on.
    memcpy(buffer.data(), values.data(), buffer.size());
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), swap);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        if (!ORXCdrStream_deserializePrimitiveArray(&s, values.data(), count, ORX_CDR_PRIMITIVE_TYPE_LONG)) {
            state.SkipWithError("deserialize failed");
            break;
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * count * 4);
}

void BM_XcdrSerializeLongArray(benchmark::State &state)
{
    const uint32_t count = (uint32_t)state.range(0);
    const bool swap = state.range(1) != 0;
    const std::vector<int32_t> values = makeLongs(count);
    std::vector<char> buffer(count * 4u);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), swap);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        // The element count comes last in the XCDR form, after three numbers that are the same for
        // every long in this program; a single long is written with the same call and a count of
        // 1. The CDR form takes the count right after the data and a type constant instead.
        if (!ORXXCdrStream_serializePrimitiveArray(&s, values.data(), 1, 4, 4, count)) {
            state.SkipWithError("serialize failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * count * 4);
}

void BM_XcdrDeserializeLongArray(benchmark::State &state)
{
    const uint32_t count = (uint32_t)state.range(0);
    const bool swap = state.range(1) != 0;
    std::vector<int32_t> values = makeLongs(count);
    std::vector<char> buffer(count * 4u);
    // As in the CDR reader, the buffer is filled once and then just read, so every iteration
    // decodes the same bytes although values is replaced.
    memcpy(buffer.data(), values.data(), buffer.size());
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), swap);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        if (!ORXXCdrStream_deserializePrimitiveArray(&s, values.data(), 1, 4, 4, count)) {
            state.SkipWithError("deserialize failed");
            break;
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * count * 4);
}

/* Baseline for both directions in host order: one memcpy. */
void BM_BaselineMemcpyLongArray(benchmark::State &state)
{
    const uint32_t count = (uint32_t)state.range(0);
    const std::vector<int32_t> values = makeLongs(count);
    std::vector<char> buffer(count * 4u);
    for (auto _ : state) {
        memcpy(buffer.data(), values.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * count * 4);
}

/* Baseline for both directions in swapped order: reversing is its own inverse. */
void BM_BaselineByteSwapLongArray(benchmark::State &state)
{
    const uint32_t count = (uint32_t)state.range(0);
    const std::vector<int32_t> values = makeLongs(count);
    std::vector<uint32_t> out(count);
    for (auto _ : state) {
        // Reading int32_t objects through a uint32_t pointer is allowed by the aliasing rules, as
        // the types differ in signedness alone. The swap turns 0x01020304 into 0x04030201.
        const uint32_t *src = (const uint32_t *)values.data();
        uint32_t *dst = out.data();
        for (uint32_t i = 0; i < count; ++i) {
            dst[i] = __builtin_bswap32(src[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * count * 4);
}

// Registers the cross product of sizes and byte orders, four rows for each benchmark it is applied
// to. The order inside Args must match the readers: state.range(0) is the count and state.range(1)
// the swap flag. The names make rows readable as n:1000/swap:1.
void longArrayArgs(benchmark::internal::Benchmark *b)
{
    for (int64_t count : {1000, 100000}) {
        for (int64_t swap : {0, 1}) {
            b->Args({count, swap});
        }
    }
    b->ArgNames({"n", "swap"});
}

BENCHMARK(BM_CdrSerializeLongArray)->Apply(longArrayArgs);
BENCHMARK(BM_CdrDeserializeLongArray)->Apply(longArrayArgs);
BENCHMARK(BM_XcdrSerializeLongArray)->Apply(longArrayArgs);
BENCHMARK(BM_XcdrDeserializeLongArray)->Apply(longArrayArgs);
// The baselines take no swap argument. Rows with swap:0 compare with the memcpy baseline and rows
// with swap:1 with the byte-swap baseline, at the same n.
BENCHMARK(BM_BaselineMemcpyLongArray)->Arg(1000)->Arg(100000)->ArgName("n");
BENCHMARK(BM_BaselineByteSwapLongArray)->Arg(1000)->Arg(100000)->ArgName("n");

/* ---- (b) a sequence of short strings --------------------------------------------- */

struct StringData {
    // Owns the strings and keeps a parallel array of C pointers into them, in the form the stream
    // functions take. The pointers stay valid as long as text is neither changed nor moved, so the
    // object is handed out by const reference and not copied.
    std::vector<std::string> text;
    std::vector<const char *> pointers;
    uint32_t serializedSize = 0;

    StringData()
    {
        char scratch[32];
        for (uint32_t i = 0; i < STRING_COUNT; ++i) {
            snprintf(scratch, sizeof scratch, "Topic_%u_%s", i, (i % 3 == 0) ? "state" : "cmd");
            text.emplace_back(scratch);
        }
        // The pointers are collected in a second pass, once text has stopped growing. A
        // reallocation of the vector moves the std::string objects, and short strings usually keep
        // their characters inside the object, so pointers taken during the first loop could
        // dangle.
        for (const std::string &t : text) {
            pointers.push_back(t.c_str());
        }
        // Replays the wire layout to find its size: 4 bytes of count, then for each string padding
        // to 4, a 4-byte length, the characters and the terminator. "Topic_0_state" takes the
        // offset from 4 to 22; the next string starts at 24, and "Topic_1_cmd" ends at 40. No
        // padding follows the last string.
        uint32_t size = 4;
        for (const std::string &t : text) {
            size = (size + 3u) & ~3u;
            size += 4 + (uint32_t)t.size() + 1;
        }
        serializedSize = size;
    }
};

const StringData &stringData()
{
    // Built on the first call and then shared. Each benchmark fetches the reference before its
    // timed loop, so building the strings is not measured.
    static const StringData data;
    return data;
}

void BM_CdrSerializeStringSequence(benchmark::State &state)
{
    const StringData &d = stringData();
    std::vector<char> buffer(d.serializedSize);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        if (!ORXCdrStream_serializeStringSequence(&s, d.pointers.data(), STRING_COUNT, STRING_COUNT, STRING_BOUND,
                                                  ORX_CDR_STRING_KIND_NARROW)) {
            state.SkipWithError("serialize failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * d.serializedSize);
}

// Produces the input of the string readers with the library's own writer, so that the library and
// the hand-written reader parse identical bytes. The stream is dropped on return and the caller
// owns the buffer.
std::vector<char> serializedStrings()
{
    const StringData &d = stringData();
    std::vector<char> buffer(d.serializedSize);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    ORXCdrStream_serializeStringSequence(&s, d.pointers.data(), STRING_COUNT, STRING_COUNT, STRING_BOUND,
                                         ORX_CDR_STRING_KIND_NARROW);
    return buffer;
}

/* Into caller-owned buffers of the bound (the generated-type case). */
void BM_CdrDeserializeStringSequence(benchmark::State &state)
{
    const StringData &d = stringData();
    std::vector<char> buffer = serializedStrings();
    // One block of 64000 bytes cut into slots of STRING_BOUND: string 2 starts at offset 128. The
    // pointers in strings refer into it, so it must not be resized while they are in use.
    std::vector<char> storage((size_t)STRING_COUNT * STRING_BOUND);
    std::vector<char *> strings(STRING_COUNT);
    for (uint32_t i = 0; i < STRING_COUNT; ++i) {
        strings[i] = storage.data() + (size_t)i * STRING_BOUND;
    }
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        uint32_t length = 0;
        if (!ORXCdrStream_deserializeStringSequence(&s, strings.data(), &length, STRING_COUNT, STRING_BOUND,
                                                    ORX_CDR_STRING_KIND_NARROW)) {
            state.SkipWithError("deserialize failed");
            break;
        }
        benchmark::DoNotOptimize(storage.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * d.serializedSize);
}

/* With reallocation: every string is freed and taken again from the heap. */
void BM_CdrDeserializeStringSequenceRealloc(benchmark::State &state)
{
    const StringData &d = stringData();
    std::vector<char> buffer = serializedStrings();
    // The pointers start as null, so the first pass has nothing to replace; from the second pass
    // on, each entry still holds the string that the previous pass left there.
    std::vector<char *> strings(STRING_COUNT, nullptr);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        uint32_t length = 0;
        if (!ORXCdrStream_deserializeStringSequenceEx(&s, strings.data(), &length, STRING_COUNT, STRING_BOUND,
                                                      ORX_CDR_STRING_KIND_NARROW, 1)) {
            state.SkipWithError("deserialize failed");
            break;
        }
        benchmark::DoNotOptimize(strings.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * d.serializedSize);
    // The vector owns just the array of pointers, not the strings on the heap, so they have to be
    // released here. This also runs after a failed pass, because the break leaves nothing but the
    // loop.
    ORXCdrType_finalizeStringArray(strings.data(), STRING_COUNT, ORX_CDR_STRING_KIND_NARROW);
}

/* The same wire form by hand, with what the library must do too: strlen of
 * each C string and the bound check. */
void BM_BaselineSerializeStrings(benchmark::State &state)
{
    const StringData &d = stringData();
    std::vector<char> buffer(d.serializedSize);
    for (auto _ : state) {
        char *const base = buffer.data();
        const size_t size = buffer.size();
        const uint32_t count = (uint32_t)d.pointers.size();
        memcpy(base, &count, 4);
        size_t at = 4;
        // The break inside the string loop leaves that loop alone. The flag carries the failure
        // out to where the benchmark loop can be ended.
        bool ok = true;
        for (const char *t : d.pointers) {
            // Offsets are rounded up from the start of the buffer, as in the size calculation of
            // StringData: 22 becomes 24, and 24 stays. The skipped padding bytes are not written
            // and keep their zeros from the vector.
            at = (at + 3u) & ~(size_t)3u;
            // The length on the wire counts the terminator, so "Topic_1_cmd" is written with a
            // length of 12, and the same n copies the terminator along with the text.
            const size_t n = strlen(t) + 1;
            if (n > STRING_BOUND || size - at < 4 + n) {
                ok = false;
                break;
            }
            const uint32_t n32 = (uint32_t)n;
            memcpy(base + at, &n32, 4);
            memcpy(base + at + 4, t, n);
            at += 4 + n;
        }
        if (!ok) {
            state.SkipWithError("serialize failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * d.serializedSize);
}

/* Into the same caller buffers, with the checks a reader of network data
 * needs: the count and each length against the bound and the bytes left,
 * and the terminator. */
void BM_BaselineDeserializeStrings(benchmark::State &state)
{
    const StringData &d = stringData();
    const std::vector<char> buffer = serializedStrings();
    std::vector<char> storage((size_t)STRING_COUNT * STRING_BOUND);
    for (auto _ : state) {
        const char *const base = buffer.data();
        const size_t size = buffer.size();
        uint32_t count;
        memcpy(&count, base, 4);
        size_t at = 4;
        // The storage has STRING_COUNT slots, so a larger count is refused before any string is
        // copied: the loop condition tests ok first and the body is then not entered.
        bool ok = count <= STRING_COUNT;
        for (uint32_t i = 0; ok && i < count; ++i) {
            at = (at + 3u) & ~(size_t)3u;
            uint32_t n;
            if (size - at < 4) {
                ok = false;
                break;
            }
            memcpy(&n, base + at, 4);
            at += 4;
            // The order of these tests matters. A zero length would make at + n - 1 point at the
            // byte before the string, and the terminator may be read once the length is known to
            // fit in the remaining bytes. The bound keeps the copy below inside its slot.
            if (n == 0 || n > STRING_BOUND || size - at < n || base[at + n - 1] != '\0') {
                ok = false;
                break;
            }
            memcpy(storage.data() + (size_t)i * STRING_BOUND, base + at, n);
            at += n;
        }
        if (!ok) {
            state.SkipWithError("deserialize failed");
            break;
        }
        benchmark::DoNotOptimize(storage.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * d.serializedSize);
}

BENCHMARK(BM_CdrSerializeStringSequence);
BENCHMARK(BM_CdrDeserializeStringSequence);
BENCHMARK(BM_CdrDeserializeStringSequenceRealloc);
BENCHMARK(BM_BaselineSerializeStrings);
BENCHMARK(BM_BaselineDeserializeStrings);

/* ---- (c) XCDR1 parameter list --------------------------------------------------- */

/* 20 short-form parameters of one long each, then the list end. */
constexpr uint32_t PARAMETER_LIST_SIZE = PARAMETER_COUNT * 8 + 4;

/* Ids and values made at run time, so that no hand-written baseline writes
 * constants the compiler folded in. */
struct ParameterData {
    // One set of ids and values feeds the XCDR1 and the XCDR2 benchmarks and their baselines. The
    // ids run from 16 to 35, so they survive the casts to 16 bits that the parameter list needs,
    // and the values from 0 to 150461.
    uint32_t ids[PARAMETER_COUNT];
    int32_t values[PARAMETER_COUNT];

    ParameterData()
    {
        // Each read of a volatile object is a real load whose result the compiler may not assume.
        // The ids and values are therefore unknown to it, although the initial numbers stand right
        // here.
        volatile uint32_t base = 0x10u;
        volatile uint32_t step = 7919u;
        for (uint32_t i = 0; i < PARAMETER_COUNT; ++i) {
            ids[i] = base + i;
            values[i] = (int32_t)(i * step);
        }
    }
};

const ParameterData &parameters()
{
    static const ParameterData data;
    return data;
}

uint32_t parameterId(uint32_t i) { return parameters().ids[i]; }

// Writes each parameter in three steps: a header whose length is still open, the value, and then
// the length, filled in at the position the header call returned. The window w links the two
// header calls of one parameter and is new for each. After a false return the stream stands inside
// an unfinished list, so it must be rewound before reuse.
bool writeParameterList(ORXCdrStream *s)
{
    for (uint32_t i = 0; i < PARAMETER_COUNT; ++i) {
        ORXCdrStreamWindow w;
        char *lengthPosition = ORXXCdrStream_serializeV1ParameterHeader(s, &w, 0, parameterId(i), 0);
        const int32_t value = parameters().values[i];
        // The null test comes first, so that after a failed header neither the value nor the
        // length is written.
        if (lengthPosition == nullptr || !ORXXCdrStream_serializePrimitiveArray(s, &value, 1, 4, 4, 1) ||
            !ORXXCdrStream_serializeV1ParameterLength(s, &w, 0, 1, lengthPosition)) {
            return false;
        }
    }
    // The list end goes through the same pair of calls with nothing written between them, which
    // gives a header with no value. In the baseline this is a length of 0, at offset 160 of the
    // 164 bytes.
    ORXCdrStreamWindow w;
    char *lengthPosition = ORXXCdrStream_serializeV1ParameterHeader(s, &w, 0, ORX_XCDR1_PID_LIST_END, 0);
    return lengthPosition != nullptr && ORXXCdrStream_serializeV1ParameterLength(s, &w, 0, 0, lengthPosition);
}

void BM_Xcdr1WriteParameterList(benchmark::State &state)
{
    std::vector<char> buffer(PARAMETER_LIST_SIZE);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        if (!writeParameterList(&s)) {
            state.SkipWithError("write failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * PARAMETER_LIST_SIZE);
}

// Input for the three parameter searches, so they all walk the same 164 bytes.
std::vector<char> serializedParameterList()
{
    std::vector<char> buffer(PARAMETER_LIST_SIZE);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    writeParameterList(&s);
    return buffer;
}

/* Header by header with the XCDR1 reader, to the last parameter's value. */
void BM_Xcdr1FindParameter(benchmark::State &state)
{
    std::vector<char> buffer = serializedParameterList();
    const uint32_t wanted = parameterId(PARAMETER_COUNT - 1);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        // Reading a header narrows the stream to that parameter's value, and the search stops on a
        // match without widening it again. rewindStream does not touch the length, so without this
        // line the next pass would start with the window of the last parameter.
        s.length = (uint32_t)buffer.size();
        int32_t value = 0;
        bool found = false;
        for (;;) {
            ORXCdrStreamWindow w;
            uint32_t id = 0, length = 0;
            uint8_t extended = 0, mustUnderstand = 0;
            // A failed read and the list end both stop the walk with found still false, which is
            // reported as an error below. The id is looked at after a successful read.
            if (!ORXXCdrStream_deserializeV1ParameterHeader(&s, &w, &id, &length, &extended, &mustUnderstand) ||
                id == ORX_XCDR1_PID_LIST_END) {
                break;
            }
            if (id == wanted) {
                found = ORXXCdrStream_deserializePrimitiveArray(&s, &value, 1, 4, 4, 1) != 0;
                break;
            }
            // Skips to the end of this parameter and then restores the enclosing window. The
            // cursor has to be computed first, because bufferStart still marks the start of the
            // value here. For the first parameter the value starts at offset 4 and has length 4,
            // so the next header is read at offset 8.
            s.cursor = s.bufferStart + length;
            s.bufferStart = w.bufferStart;
            s.length = w.length;
        }
        if (!found) {
            state.SkipWithError("parameter not found");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    // Counts the whole list, although the search ends at the last parameter's value and does not
    // go on to the list end.
    state.SetBytesProcessed((int64_t)state.iterations() * PARAMETER_LIST_SIZE);
}

/* The same search through the CDR pid walk. */
void BM_CdrGoToPid(benchmark::State &state)
{
    std::vector<char> buffer = serializedParameterList();
    // The CDR call takes a 16-bit id. The last id is 35, so the cast loses nothing.
    const uint16_t wanted = (uint16_t)parameterId(PARAMETER_COUNT - 1);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        int32_t value = 0;
        // The walk has to leave the cursor on the parameter's value, since the long is read
        // straight afterwards. If the id is not found, the read is not attempted.
        if (!ORXCdrStream_goToPid(&s, wanted, ORX_CDR_PID_SENTINEL, 1) ||
            !ORXCdrStream_deserializePrimitiveArray(&s, &value, 1, ORX_CDR_PRIMITIVE_TYPE_LONG)) {
            state.SkipWithError("parameter not found");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * PARAMETER_LIST_SIZE);
}

void BM_BaselineWriteParameterList(benchmark::State &state)
{
    std::vector<char> buffer(PARAMETER_LIST_SIZE);
    for (auto _ : state) {
        const ParameterData &pd = parameters();
        char *p = buffer.data();
        for (uint32_t i = 0; i < PARAMETER_COUNT; ++i) {
            // A short header is two 16-bit halves, id and length, in host order. For i = 1 the
            // entry is id 17, length 4 and value 7919. No room check is needed in the loop,
            // because 20 entries of 8 bytes and the 4-byte end fill the buffer exactly.
            const uint16_t header[2] = {(uint16_t)pd.ids[i], 4};
            const int32_t value = parameters().values[i];
            memcpy(p, header, 4);
            memcpy(p + 4, &value, 4);
            p += 8;
        }
        const uint16_t end[2] = {(uint16_t)ORX_XCDR1_PID_LIST_END, 0};
        memcpy(p, end, 4);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * PARAMETER_LIST_SIZE);
}

/* A bounds-checked header walk, as a careful hand-written reader does it. */
void BM_BaselineFindParameter(benchmark::State &state)
{
    const std::vector<char> buffer = serializedParameterList();
    const uint16_t wanted = (uint16_t)parameterId(PARAMETER_COUNT - 1);
    for (auto _ : state) {
        const char *const base = buffer.data();
        const size_t size = buffer.size();
        size_t at = 0;
        int32_t value = 0;
        bool found = false;
        while (size - at >= 4) {
            uint16_t header[2];
            memcpy(header, base + at, 4);
            at += 4;
            // The mask strips the flag bits that share the 16-bit field with the id. The walk also
            // stops when a value claims more bytes than are left, so the copy below stays within
            // the buffer.
            if ((header[0] & ORX_XCDR1_PID_MASK) == ORX_XCDR1_PID_LIST_END || header[1] > size - at) {
                break;
            }
            // Four bytes are copied, so a matching id with a shorter value does not count as found
            // and the walk moves on.
            if ((header[0] & ORX_XCDR1_PID_MASK) == wanted && header[1] >= 4) {
                memcpy(&value, base + at, 4);
                found = true;
                break;
            }
            // Values are padded to 4 bytes: a length of 4 advances by 4, and a length of 5 would
            // advance by 8. The u suffix makes the sum 32 bits wide, so a large 16-bit length does
            // not wrap.
            at += (header[1] + 3u) & ~3u;
        }
        if (!found) {
            state.SkipWithError("parameter not found");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * PARAMETER_LIST_SIZE);
}

BENCHMARK(BM_Xcdr1WriteParameterList);
BENCHMARK(BM_Xcdr1FindParameter);
BENCHMARK(BM_CdrGoToPid);
BENCHMARK(BM_BaselineWriteParameterList);
BENCHMARK(BM_BaselineFindParameter);

/* ---- (d) XCDR2 mutable object ----------------------------------------------------- */

/* DHEADER, then 20 members of an EMHEADER (LC 2) and one long each. */
constexpr uint32_t MUTABLE_OBJECT_SIZE = 4 + PARAMETER_COUNT * 8;

// Reserves the DHEADER, writes the members and then fills in the object length, which is known
// just at the end. The member headers need no such second step, because the length code already
// says that four bytes follow. Both callers set the PL_CDR2 encapsulation id on the stream
// beforehand.
bool writeMutableObject(ORXCdrStream *s)
{
    char *dheader = ORXXCdrStream_serializeDHeader(s);
    if (dheader == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < PARAMETER_COUNT; ++i) {
        // The header call reports through this flag instead of a return value. Starting at 1 means
        // that a call which does not clear it counts as a failure.
        uint8_t failed = 1;
        ORXXCdrStream_serializeV2ParameterHeader(s, &failed, parameterId(i), 0, ORX_XCDR_LC_4_BYTES);
        const int32_t value = parameters().values[i];
        if (failed || !ORXXCdrStream_serializePrimitiveArray(s, &value, 1, 4, 4, 1)) {
            return false;
        }
    }
    return ORXXCdrStream_serializeDHeaderLength(s, dheader) != 0;
}

void BM_Xcdr2WriteMutable(benchmark::State &state)
{
    std::vector<char> buffer(MUTABLE_OBJECT_SIZE);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    // Has to come after resetStream, which sets a plain CDR id. Once is enough, since rewindStream
    // leaves the id alone.
    s.encapsulationId = ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE;
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        if (!writeMutableObject(&s)) {
            state.SkipWithError("write failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * MUTABLE_OBJECT_SIZE);
}

std::vector<char> serializedMutableObject()
{
    std::vector<char> buffer(MUTABLE_OBJECT_SIZE);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    s.encapsulationId = ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE;
    writeMutableObject(&s);
    return buffer;
}

void BM_Xcdr2FindMutableMember(benchmark::State &state)
{
    std::vector<char> buffer = serializedMutableObject();
    const uint32_t wanted = parameterId(PARAMETER_COUNT - 1);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    s.encapsulationId = ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE;
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        uint32_t length = 0;
        int32_t value = 0;
        // The wanted member is the last of 20, so the search has to pass the 19 before it. It must
        // leave the cursor on the value, which is read next; the reported length is not used, as
        // every member here is one long.
        if (!ORXXCdrStream_findV2MutableSampleMember(&s, wanted, &length) ||
            !ORXXCdrStream_deserializePrimitiveArray(&s, &value, 1, 4, 4, 1)) {
            state.SkipWithError("member not found");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * MUTABLE_OBJECT_SIZE);
}

void BM_BaselineWriteMutable(benchmark::State &state)
{
    std::vector<char> buffer(MUTABLE_OBJECT_SIZE);
    for (auto _ : state) {
        char *const base = buffer.data();
        const ParameterData &pd = parameters();
        char *p = base + 4;
        for (uint32_t i = 0; i < PARAMETER_COUNT; ++i) {
            // The id occupies the low bits and the length code sits above it, so a single 32-bit
            // word describes the whole member and no separate length is written.
            const uint32_t header = pd.ids[i] | (ORX_XCDR_LC_4_BYTES << ORX_XCDR_EMHEADER_LC_SHIFT);
            const int32_t value = parameters().values[i];
            memcpy(p, &header, 4);
            memcpy(p + 4, &value, 4);
            p += 8;
        }
        // Filled in last, as in the library version. The object length leaves out its own 4 bytes:
        // p ends at offset 164, which gives 160.
        const uint32_t length = (uint32_t)(p - base - 4);
        memcpy(base, &length, 4);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * MUTABLE_OBJECT_SIZE);
}

/* A bounds-checked EMHEADER walk (fixed length codes only, which is all the
 * data holds). */
void BM_BaselineFindMutableMember(benchmark::State &state)
{
    const std::vector<char> buffer = serializedMutableObject();
    const uint32_t wanted = parameterId(PARAMETER_COUNT - 1);
    // Indexed by the length code: codes 0 to 3 stand for 1, 2, 4 and 8 bytes.
    static const uint32_t FIXED_LENGTH[4] = {1, 2, 4, 8};
    for (auto _ : state) {
        const char *const base = buffer.data();
        uint32_t objectLength;
        memcpy(&objectLength, base, 4);
        // Widened before the addition, so that a large length does not wrap in 32 bits. With 160
        // the end is 164. The loop condition compares it with the buffer size, so a length that
        // runs past the buffer leads to no pass at all and a "member not found" error.
        const size_t end = 4 + (size_t)objectLength;
        size_t at = 4;
        int32_t value = 0;
        bool found = false;
        while (end <= buffer.size() && end - at >= 4) {
            uint32_t header;
            memcpy(&header, base + at, 4);
            at += 4;
            const uint32_t lc = (header >> ORX_XCDR_EMHEADER_LC_SHIFT) & ORX_XCDR_EMHEADER_LC_MASK;
            // The code is checked before it is used as an index, because the table has entries for
            // the fixed lengths alone. The second test stops the walk when the member would run
            // past the end of the object.
            if (lc > ORX_XCDR_LC_8_BYTES || FIXED_LENGTH[lc] > end - at) {
                break;
            }
            if ((header & ORX_XCDR_EMHEADER_MEMBER_ID_MASK) == wanted) {
                memcpy(&value, base + at, 4);
                found = true;
                break;
            }
            // Goes past the value and up to the next multiple of 4, where the next EMHEADER
            // starts. From offset 8 a long leads to 12; a single byte would lead to 9 and be
            // rounded to 12 as well.
            at = (at + FIXED_LENGTH[lc] + 3u) & ~(size_t)3u;
        }
        if (!found) {
            state.SkipWithError("member not found");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * MUTABLE_OBJECT_SIZE);
}

BENCHMARK(BM_Xcdr2WriteMutable);
BENCHMARK(BM_Xcdr2FindMutableMember);
BENCHMARK(BM_BaselineWriteMutable);
BENCHMARK(BM_BaselineFindMutableMember);

/* ---- (e) a realistic sample ---------------------------------------------------------
 * Four longs, a double, a string of 32 characters (bound 33 with the
 * terminator) and a sequence of 100 floats: 468 bytes of CDR. Written and read
 * field by field through the CDR stream functions, as generated type support
 * does, against a hand-written encoder and decoder of the same bytes with the
 * same alignment, bounds, strlen, bound and terminator checks, and against
 * one memcpy of the serialized size.
 *
 * Every baseline copy whose size is not a small constant is a call of the
 * C library's memcpy (baselineCopy in BenchSupport.h). */

/* Offset 0, unknown to the optimiser. Generated code reads and writes a
 * sample wherever the stream stands (after an encapsulation header, inside
 * a received message), so the baselines must not have their alignment
 * steps folded away from a start the compiler can see. */
inline size_t opaqueStart()
{
    size_t at = 0;
    // The empty template emits no instruction, but "+r" declares that the register is read and
    // changed, so the compiler can no longer assume that at is 0.
    __asm__("" : "+r"(at));
    return at;
}

/* The hand-written encoder: a cursor, an end, alignment by mask. */
struct Writer {
    // Holds a borrowed buffer, the current offset and the total size. Alignment is relative to
    // base, not to the memory address. As long as at starts no higher than size it stays so,
    // because put moves it after checking the room.
    char *base;
    size_t at;
    size_t size;

    bool put(const void *p, size_t n, size_t align)
    {
        // The distance to the next multiple of align, which must be a power of two. Unsigned
        // wrap-around makes the negation work: at = 61 with align 4 gives 3, at = 28 gives 0, and
        // align 1 gives 0 everywhere.
        const size_t pad = (0 - at) & (align - 1);
        // Padding and data are checked together before anything moves, so a refused put changes
        // neither the offset nor the buffer.
        if (size - at < pad + n) {
            return false;
        }
        at += pad;
        // The padding is skipped, not cleared, so those bytes keep what the buffer held before.
        baselineCopy(base + at, p, n);
        at += n;
        return true;
    }
};

// The mirror image of Writer. Fields must be read with the same sizes and alignments, in the same
// order, as they were written; otherwise the computed padding differs and later fields come from
// wrong offsets. A refused get leaves both the destination and the offset unchanged.
struct Reader {
    const char *base;
    size_t at;
    size_t size;

    bool get(void *p, size_t n, size_t align)
    {
        const size_t pad = (0 - at) & (align - 1);
        if (size - at < pad + n) {
            return false;
        }
        at += pad;
        baselineCopy(p, base + at, n);
        at += n;
        return true;
    }
};

// Checks both bounds before the first put, so an oversized sample writes nothing. A put that fails
// later leaves the earlier fields in the buffer.
bool encodeSample(Writer &w, const Sample &v)
{
    const size_t n = strlen(v.name) + 1;
    if (n > SAMPLE_NAME_BOUND || v.floatCount > SAMPLE_FLOAT_COUNT) {
        return false;
    }
    const uint32_t n32 = (uint32_t)n;
    // The chain of && fixes the wire order and stops at the first failure. The longs fill 0 to 16,
    // the double 16 to 24, the length 24 to 28 and the 33 bytes of name 28 to 61; after 3 bytes of
    // padding the count is at 64 and the 100 floats run from 68 to 468.
    return w.put(&v.a, 4, 4) && w.put(&v.b, 4, 4) && w.put(&v.c, 4, 4) && w.put(&v.d, 4, 4) && w.put(&v.e, 8, 8) &&
           w.put(&n32, 4, 4) && w.put(v.name, n, 1) && w.put(&v.floatCount, 4, 4) &&
           w.put(v.floats, (size_t)v.floatCount * 4, 4);
}

// Reads the fields in the order encodeSample writes them. On failure the fields read so far have
// already been overwritten in v, so the sample must not be used after a false return.
bool decodeSample(Reader &r, Sample &v)
{
    uint32_t n;
    if (!(r.get(&v.a, 4, 4) && r.get(&v.b, 4, 4) && r.get(&v.c, 4, 4) && r.get(&v.d, 4, 4) && r.get(&v.e, 8, 8) &&
          r.get(&n, 4, 4))) {
        return false;
    }
    // The name does not go through get, because its length and terminator are checked before
    // anything is copied. Zero is refused first, since the terminator test would otherwise look at
    // the byte before the name; the room test comes before that read too. With n = 33 the
    // terminator is at offset 60.
    if (n == 0 || n > SAMPLE_NAME_BOUND || r.size - r.at < n || r.base[r.at + n - 1] != '\0') {
        return false;
    }
    baselineCopy(v.name, r.base + r.at, n);
    r.at += n;
    uint32_t count;
    // The count is checked against its bound before it sizes the copy, so at most 400 bytes of
    // floats are read. v.floatCount is set below, once the floats have arrived.
    if (!r.get(&count, 4, 4) || count > SAMPLE_FLOAT_COUNT || !r.get(v.floats, (size_t)count * 4, 4)) {
        return false;
    }
    v.floatCount = count;
    return true;
}

using SerializeSampleFunction = bool (*)(ORXCdrStream *, const Sample &);
using DeserializeSampleFunction = bool (*)(ORXCdrStream *, Sample &);

// The loop shared by the header-inline and the exported-call versions, so their rows differ in the
// function passed in and not in the surrounding work.
void runSerializeSample(benchmark::State &state, SerializeSampleFunction serialize)
{
    const Sample v = makeSample();
    std::vector<char> buffer(SAMPLE_SIZE);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        // Exposes the sample's address, so that together with the memory clobber at the end of
        // each pass the compiler must assume its contents may have changed. It then cannot compute
        // the string length or load the fields once for all iterations.
        benchmark::DoNotOptimize(&v);
        if (!serialize(&s, v)) {
            state.SkipWithError("serialize failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SAMPLE_SIZE);
}

// Provides the reference bytes for the readers, the encoder comparison and the memcpy baseline.
std::vector<char> serializedSample()
{
    const Sample v = makeSample();
    std::vector<char> buffer(SAMPLE_SIZE);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    // The return value alone would not reveal a sample that came out shorter than SAMPLE_SIZE, so
    // the cursor is compared too. The byte rates and buffer sizes all rest on that constant, and
    // with no benchmark state here to report to, a mismatch ends the program.
    if (!serializeSample(&s, v) || s.cursor != buffer.data() + SAMPLE_SIZE) {
        fprintf(stderr, "sample: unexpected serialized size\n");
        abort();
    }
    return buffer;
}

void runDeserializeSample(benchmark::State &state, DeserializeSampleFunction deserialize)
{
    std::vector<char> buffer = serializedSample();
    Sample v;
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        // Makes the input count as possibly changed on each pass, so that the decoding cannot be
        // moved out of the loop.
        benchmark::DoNotOptimize(buffer.data());
        if (!deserialize(&s, v)) {
            state.SkipWithError("deserialize failed");
            break;
        }
        benchmark::DoNotOptimize(&v);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SAMPLE_SIZE);
}

void BM_CdrSerializeSample(benchmark::State &state) { runSerializeSample(state, serializeSample); }

void BM_CdrDeserializeSample(benchmark::State &state) { runDeserializeSample(state, deserializeSample); }

/* The same with the exported functions called (no header-inline paths). */
void BM_CdrSerializeSampleThroughCalls(benchmark::State &state)
{
    runSerializeSample(state, serializeSampleThroughCalls);
}

void BM_CdrDeserializeSampleThroughCalls(benchmark::State &state)
{
    runDeserializeSample(state, deserializeSampleThroughCalls);
}

void BM_BaselineEncodeSample(benchmark::State &state)
{
    const Sample v = makeSample();
    std::vector<char> buffer(SAMPLE_SIZE);
    {
        /* checked once: the same bytes as the stream functions */
        Writer w = {buffer.data(), 0, buffer.size()};
        // The comparison covers the padding at offsets 61 to 63 as well. Writer skips those bytes,
        // so on this side they are the zeros the vector was created with. This check runs before
        // the timed loop and is not measured.
        if (!encodeSample(w, v) || buffer != serializedSample()) {
            state.SkipWithError("hand-written encoder differs");
            return;
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(&v);
        // A new Writer on each pass takes the place of rewindStream. The first check above can
        // start at a plain 0, but the timed one needs the opaque start to keep its alignment
        // steps.
        Writer w = {buffer.data(), opaqueStart(), buffer.size()};
        if (!encodeSample(w, v)) {
            state.SkipWithError("encode failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SAMPLE_SIZE);
}

void BM_BaselineDecodeSample(benchmark::State &state)
{
    const std::vector<char> buffer = serializedSample();
    Sample v;
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer.data());
        // Rewinds by starting a new Reader, again from an offset the compiler cannot see.
        Reader r = {buffer.data(), opaqueStart(), buffer.size()};
        if (!decodeSample(r, v)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(&v);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SAMPLE_SIZE);
}

void BM_BaselineMemcpySample(benchmark::State &state)
{
    const std::vector<char> source = serializedSample();
    std::vector<char> buffer(SAMPLE_SIZE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.data());
        // Copies all 468 bytes in one call with no per-field work, which shows how much of the
        // time of the other rows goes beyond moving the bytes.
        baselineCopy(buffer.data(), source.data(), SAMPLE_SIZE);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SAMPLE_SIZE);
}

BENCHMARK(BM_CdrSerializeSample);
BENCHMARK(BM_CdrDeserializeSample);
BENCHMARK(BM_CdrSerializeSampleThroughCalls);
BENCHMARK(BM_CdrDeserializeSampleThroughCalls);
BENCHMARK(BM_BaselineEncodeSample);
BENCHMARK(BM_BaselineDecodeSample);
BENCHMARK(BM_BaselineMemcpySample);

} // namespace
