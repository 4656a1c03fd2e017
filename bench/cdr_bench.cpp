/* CDR and XCDR stream operations against hand-written code on the same data:
 *
 *   - arrays of 1e3 and 1e5 longs, host order (baseline: memcpy) and swapped
 *     order (baseline: a __builtin_bswap32 loop), through both the CDR
 *     (ORXCdrStream_*PrimitiveArray) and the XCDR (ORXXCdrStream_*) forms;
 *   - a sequence of 1000 short strings (baseline: a length-prefix loop over
 *     std::string), read into caller buffers and with reallocation;
 *   - an XCDR1 parameter list of 20 long parameters, written, then searched
 *     for the last id (baseline: a hand-written header loop);
 *   - an XCDR2 mutable object of 20 long members with EMHEADERs, written, then
 *     searched for the last member (baseline: a hand-written EMHEADER loop).
 *
 * Every benchmark reports bytes/s over the serialized bytes, so a row and its
 * baseline compare directly. The stream is reset, never re-created, between
 * iterations: what is timed is the operation, not the set-up.
 */
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "cdr/stream/CdrArray.h"
#include "cdr/stream/Stream.h"
#include "xcdr/stream/Bulk.h"
#include "xcdr/stream/MemberHeader.h"
#include "xcdr/stream/Stream.h"

namespace {

constexpr uint32_t STRING_COUNT = 1000;
constexpr uint32_t STRING_BOUND = 64;
constexpr uint32_t PARAMETER_COUNT = 20;

void resetStream(ORXCdrStream *s, char *buffer, uint32_t size, bool swap)
{
    memset(s, 0, sizeof *s);
    ORXXCdrStream_initWithBuffer(s, buffer, size);
    s->endianness = swap ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    s->needByteSwap = swap ? 1 : 0;
    s->encapsulationId = swap ? ORX_CDR_ENCAPSULATION_ID_CDR_BE : ORX_CDR_ENCAPSULATION_ID_CDR_LE;
}

/* Puts the cursor back at the start without touching the rest. */
void rewindStream(ORXCdrStream *s, char *buffer)
{
    s->bufferStart = buffer;
    s->alignmentOrigin = buffer;
    s->cursor = buffer;
}

std::vector<int32_t> makeLongs(uint32_t count)
{
    std::vector<int32_t> values(count);
    for (uint32_t i = 0; i < count; ++i) {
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
    std::vector<char> buffer(count * 4u);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), swap);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        if (!ORXCdrStream_serializePrimitiveArray(&s, values.data(), count, ORX_CDR_PRIMITIVE_TYPE_LONG)) {
            state.SkipWithError("serialize failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * count * 4);
}

void BM_CdrDeserializeLongArray(benchmark::State &state)
{
    const uint32_t count = (uint32_t)state.range(0);
    const bool swap = state.range(1) != 0;
    std::vector<int32_t> values = makeLongs(count);
    std::vector<char> buffer(count * 4u);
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
BENCHMARK(BM_BaselineMemcpyLongArray)->Arg(1000)->Arg(100000)->ArgName("n");
BENCHMARK(BM_BaselineByteSwapLongArray)->Arg(1000)->Arg(100000)->ArgName("n");

/* ---- (b) a sequence of short strings --------------------------------------------- */

struct StringData {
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
        for (const std::string &t : text) {
            pointers.push_back(t.c_str());
        }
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
        if (!ORXCdrStream_serializeStringSequence(&s, d.pointers.data(), STRING_COUNT, STRING_COUNT,
                                                  STRING_BOUND, ORX_CDR_STRING_KIND_NARROW)) {
            state.SkipWithError("serialize failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * d.serializedSize);
}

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
    ORXCdrType_finalizeStringArray(strings.data(), STRING_COUNT, ORX_CDR_STRING_KIND_NARROW);
}

void BM_BaselineSerializeStrings(benchmark::State &state)
{
    const StringData &d = stringData();
    std::vector<char> buffer(d.serializedSize);
    for (auto _ : state) {
        char *const base = buffer.data();
        size_t at = 0;
        const uint32_t count = (uint32_t)d.text.size();
        memcpy(base, &count, 4);
        at = 4;
        for (const std::string &t : d.text) {
            at = (at + 3u) & ~(size_t)3u;
            const uint32_t n = (uint32_t)t.size() + 1;
            memcpy(base + at, &n, 4);
            memcpy(base + at + 4, t.c_str(), n);
            at += 4 + n;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * d.serializedSize);
}

/* Into reused std::strings (short enough for their inline storage). */
void BM_BaselineDeserializeStrings(benchmark::State &state)
{
    const StringData &d = stringData();
    const std::vector<char> buffer = serializedStrings();
    std::vector<std::string> out(STRING_COUNT);
    for (auto _ : state) {
        const char *const base = buffer.data();
        uint32_t count;
        memcpy(&count, base, 4);
        size_t at = 4;
        for (uint32_t i = 0; i < count; ++i) {
            at = (at + 3u) & ~(size_t)3u;
            uint32_t n;
            memcpy(&n, base + at, 4);
            out[i].assign(base + at + 4, n - 1);
            at += 4 + n;
        }
        benchmark::DoNotOptimize(out.data());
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

uint32_t parameterId(uint32_t i)
{
    return 0x10u + i;
}

bool writeParameterList(ORXCdrStream *s)
{
    for (uint32_t i = 0; i < PARAMETER_COUNT; ++i) {
        ORXCdrStreamWindow w;
        char *lengthPosition = ORXXCdrStream_serializeV1ParameterHeader(s, &w, 0, parameterId(i), 0);
        const int32_t value = (int32_t)(i * 7919u);
        if (lengthPosition == NULL || !ORXXCdrStream_serializePrimitiveArray(s, &value, 1, 4, 4, 1) ||
            !ORXXCdrStream_serializeV1ParameterLength(s, &w, 0, 1, lengthPosition)) {
            return false;
        }
    }
    ORXCdrStreamWindow w;
    char *lengthPosition = ORXXCdrStream_serializeV1ParameterHeader(s, &w, 0, ORX_XCDR1_PID_LIST_END, 0);
    return lengthPosition != NULL && ORXXCdrStream_serializeV1ParameterLength(s, &w, 0, 0, lengthPosition);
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
        s.length = (uint32_t)buffer.size();
        int32_t value = 0;
        bool found = false;
        for (;;) {
            ORXCdrStreamWindow w;
            uint32_t id = 0, length = 0;
            uint8_t extended = 0, mustUnderstand = 0;
            if (!ORXXCdrStream_deserializeV1ParameterHeader(&s, &w, &id, &length, &extended, &mustUnderstand) ||
                id == ORX_XCDR1_PID_LIST_END) {
                break;
            }
            if (id == wanted) {
                found = ORXXCdrStream_deserializePrimitiveArray(&s, &value, 1, 4, 4, 1) != 0;
                break;
            }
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
    state.SetBytesProcessed((int64_t)state.iterations() * PARAMETER_LIST_SIZE);
}

/* The same search through the CDR pid walk. */
void BM_CdrGoToPid(benchmark::State &state)
{
    std::vector<char> buffer = serializedParameterList();
    const uint16_t wanted = (uint16_t)parameterId(PARAMETER_COUNT - 1);
    ORXCdrStream s;
    resetStream(&s, buffer.data(), (uint32_t)buffer.size(), false);
    for (auto _ : state) {
        rewindStream(&s, buffer.data());
        int32_t value = 0;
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
        char *p = buffer.data();
        for (uint32_t i = 0; i < PARAMETER_COUNT; ++i) {
            const uint16_t header[2] = {(uint16_t)parameterId(i), 4};
            const int32_t value = (int32_t)(i * 7919u);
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
            if ((header[0] & ORX_XCDR1_PID_MASK) == ORX_XCDR1_PID_LIST_END || header[1] > size - at) {
                break;
            }
            if ((header[0] & ORX_XCDR1_PID_MASK) == wanted && header[1] >= 4) {
                memcpy(&value, base + at, 4);
                found = true;
                break;
            }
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

bool writeMutableObject(ORXCdrStream *s)
{
    char *dheader = ORXXCdrStream_serializeDHeader(s);
    if (dheader == NULL) {
        return false;
    }
    for (uint32_t i = 0; i < PARAMETER_COUNT; ++i) {
        uint8_t failed = 1;
        ORXXCdrStream_serializeV2ParameterHeader(s, &failed, parameterId(i), 0, ORX_XCDR_LC_4_BYTES);
        const int32_t value = (int32_t)(i * 7919u);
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
        char *p = base + 4;
        for (uint32_t i = 0; i < PARAMETER_COUNT; ++i) {
            const uint32_t header = parameterId(i) | (ORX_XCDR_LC_4_BYTES << ORX_XCDR_EMHEADER_LC_SHIFT);
            const int32_t value = (int32_t)(i * 7919u);
            memcpy(p, &header, 4);
            memcpy(p + 4, &value, 4);
            p += 8;
        }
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
    static const uint32_t FIXED_LENGTH[4] = {1, 2, 4, 8};
    for (auto _ : state) {
        const char *const base = buffer.data();
        uint32_t objectLength;
        memcpy(&objectLength, base, 4);
        const size_t end = 4 + (size_t)objectLength;
        size_t at = 4;
        int32_t value = 0;
        bool found = false;
        while (end <= buffer.size() && end - at >= 4) {
            uint32_t header;
            memcpy(&header, base + at, 4);
            at += 4;
            const uint32_t lc = (header >> ORX_XCDR_EMHEADER_LC_SHIFT) & ORX_XCDR_EMHEADER_LC_MASK;
            if (lc > ORX_XCDR_LC_8_BYTES || FIXED_LENGTH[lc] > end - at) {
                break;
            }
            if ((header & ORX_XCDR_EMHEADER_MEMBER_ID_MASK) == wanted) {
                memcpy(&value, base + at, 4);
                found = true;
                break;
            }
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

} // namespace
