/* Serialization by interpretation against hand-written serialization of the
 * same C struct into the same buffer:
 *
 *     struct Sample { int32_t a, b, c, d; double x; char *name;   // 32 characters
 *                     SampleSequence values; };                   // 100 floats
 *
 * declared final and declared mutable, written as XCDR2 little endian with
 * the encapsulation header (the interpreter through
 * ORXXCdrInterpreter_serializeSampleWithEncapsulation, the hand-written code
 * as generated type support would write it, with the same room checks). The
 * two outputs are compared once before timing. Each benchmark reports the
 * time per sample; the ratio is hand-written time / interpreter time.
 */
#include <benchmark/benchmark.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"

namespace {

/* The generic typed sequence's layout, as generated code holds a sequence. */
struct SampleSequence {
    void *contiguous_buffer;
    void **discontiguous_buffer;
    void *read_token1;
    void *read_token2;
    uint32_t maximum;
    uint32_t length;
    int32_t init_magic;
    uint8_t owned;
    uint8_t params[16];
};

struct Sample {
    int32_t a, b, c, d;
    double x;
    char *name;
    SampleSequence values;
};

constexpr uint32_t FLOAT_COUNT = 100;
constexpr uint32_t NAME_BOUND = 32;

void getSequenceBuffer(void *resultOut, void *sample, uint32_t *length, uint32_t offset, uint32_t,
                       const ORXCdrTypeCode *, const ORXCdrTypeCodeMember *, uint8_t, void *)
{
    ORXXCdrSequenceBufferResult *result = (ORXXCdrSequenceBufferResult *)resultOut;
    const SampleSequence *seq = (const SampleSequence *)((char *)sample + offset);
    result->isNull = 0;
    result->elementsArePointers = 0;
    result->data.buffer = seq->contiguous_buffer;
    if (length != nullptr) *length = seq->length;
}

/* The TypeCodes and access infos as generated code would define them. */
struct SampleType {
    ORXCdrTypeCode name{};
    ORXCdrTypeCode values{};
    ORXCdrTypeCode type{};
    ORXCdrTypeCodeMember members[7]{};
    ORXXCdrMemberAccessInfo access[7]{};
    ORXXCdrSampleAccessInfo sai{};
    ORXXCdrSampleAccessInfo seqSai{};
    ORXXCdrInterpreterPrograms *programs = nullptr;

    explicit SampleType(uint32_t extensibilityFlag)
    {
        name.kind = ORX_CDR_TK_STRING;
        name.length = NAME_BOUND;
        name.defaultIndex = -1;
        ORXXCdrTypeCodeAnnotations_initialize(&name.annotations);
        values.kind = ORX_CDR_TK_SEQUENCE;
        values.length = FLOAT_COUNT;
        values.defaultIndex = -1;
        values.contentType = const_cast<ORXCdrTypeCode *>(&ORXCdr_g_tc_float);
        ORXXCdrTypeCodeAnnotations_initialize(&values.annotations);
        seqSai.bindingKind = ORX_XCDR_BINDING_KIND_GENERATED;
        seqSai.typeSizes[0] = sizeof(SampleSequence);
        seqSai.getSequenceBuffer = getSequenceBuffer;
        values.sampleAccessInfo = &seqSai;

        const struct {
            const char *n;
            const ORXCdrTypeCode *t;
            uint32_t offset;
        } spec[7] = {
            {"a", &ORXCdr_g_tc_long, offsetof(Sample, a)},
            {"b", &ORXCdr_g_tc_long, offsetof(Sample, b)},
            {"c", &ORXCdr_g_tc_long, offsetof(Sample, c)},
            {"d", &ORXCdr_g_tc_long, offsetof(Sample, d)},
            {"x", &ORXCdr_g_tc_double, offsetof(Sample, x)},
            {"name", &name, offsetof(Sample, name)},
            {"values", &values, offsetof(Sample, values)},
        };
        for (uint32_t i = 0; i < 7; ++i) {
            members[i].name = const_cast<char *>(spec[i].n);
            members[i].id = i;
            members[i].bits = -1;
            members[i].flags = ORX_CDR_MEMBER_FLAG_REQUIRED;
            members[i].type = const_cast<ORXCdrTypeCode *>(spec[i].t);
            ORXXCdrTypeCodeAnnotations_initialize(&members[i].annotations);
            access[i].offsets[0] = spec[i].offset;
        }
        sai.bindingKind = ORX_XCDR_BINDING_KIND_GENERATED;
        sai.typeSizes[0] = sizeof(Sample);
        sai.memberAccessInfos = access;
        type.kind = ORX_CDR_TK_STRUCT | extensibilityFlag;
        type.name = const_cast<char *>("Sample");
        type.defaultIndex = -1;
        type.memberCount = 7;
        type.members = members;
        type.sampleAccessInfo = &sai;
        ORXXCdrTypeCodeAnnotations_initialize(&type.annotations);

        ORXXCdrInterpreterProgramsGenProperty props{};
        props.wantXcdr2 = 1;
        props.wantLittleEndian = 1;
        props.wantFullSample = 1;
        props.resolveAliases = 1;
        props.enumsAsPrimitives = 1;
        props.flattenPlainTypes = 1;
        props.flattenInSequences = 1;
        props.pointerStride = 8;
        props.unboundedSize = ORX_XCDR_UNBOUNDED_SIZE_DEFAULT;
        programs = ORXXCdrInterpreterPrograms_new(&type, &props, ORX_XCDR_PROGRAM_KIND_SERIALIZE);
    }
    ~SampleType() { ORXXCdrInterpreterPrograms_delete(programs); }
};

struct Data {
    float floats[FLOAT_COUNT];
    char text[NAME_BOUND + 1];
    Sample sample{};

    Data()
    {
        for (uint32_t i = 0; i < FLOAT_COUNT; ++i) floats[i] = (float)i * 0.5f;
        memset(text, 'n', NAME_BOUND);
        text[NAME_BOUND] = 0;
        sample.a = 1;
        sample.b = 2;
        sample.c = 3;
        sample.d = 4;
        sample.x = 2.5;
        sample.name = text;
        sample.values.contiguous_buffer = floats;
        sample.values.length = FLOAT_COUNT;
        sample.values.maximum = FLOAT_COUNT;
    }
};

/* ---- Hand-written serialization, as generated code writes it ------------ */

struct Writer {
    char *start;
    char *origin;
    char *cursor;
    uint32_t length;

    bool fits(uint32_t n) const { return (uint32_t)(cursor - start) + (uint64_t)n <= length; }
    bool align(uint32_t a)
    {
        const uint32_t pad = (0u - (uint32_t)(cursor - origin)) & (a - 1u);
        if (!fits(pad)) return false;
        cursor += pad;
        return true;
    }
    bool put(const void *p, uint32_t n)
    {
        if (!fits(n)) return false;
        memcpy(cursor, p, n);
        cursor += n;
        return true;
    }
    bool put32(uint32_t v) { return align(4) && put(&v, 4); }
};

bool handWrittenFinal(const Sample &s, char *buffer, uint32_t length, uint32_t *written)
{
    Writer w{buffer, buffer + 4, buffer, length};
    static const char header[4] = {0, 7, 0, 0};
    if (!w.put(header, 4) || !w.put(&s.a, 16) || !w.align(4) || !w.put(&s.x, 8)) return false;
    const uint32_t n = (uint32_t)strnlen(s.name, NAME_BOUND + 1) + 1u;
    if (n > NAME_BOUND + 1 || !w.put32(n) || !w.put(s.name, n)) return false;
    if (s.values.length > FLOAT_COUNT || !w.put32(s.values.length) ||
        !w.put(s.values.contiguous_buffer, s.values.length * 4u)) {
        return false;
    }
    *written = (uint32_t)(w.cursor - buffer);
    return true;
}

bool handWrittenMutable(const Sample &s, char *buffer, uint32_t length, uint32_t *written)
{
    Writer w{buffer, buffer + 4, buffer, length};
    static const char header[4] = {0, 11, 0, 0};
    if (!w.put(header, 4) || !w.put32(0)) return false;
    char *dheader = w.cursor - 4;
    const int32_t *longs = &s.a;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!w.put32(0x20000000u | i) || !w.put(&longs[i], 4)) return false;
    }
    if (!w.put32(0x30000004u) || !w.put(&s.x, 8)) return false;
    const uint32_t n = (uint32_t)strnlen(s.name, NAME_BOUND + 1) + 1u;
    /* LC 5 and 6: the NEXTINT is the member's own length word. */
    if (n > NAME_BOUND + 1 || !w.put32(0x50000005u) || !w.put32(n) || !w.put(s.name, n)) return false;
    if (s.values.length > FLOAT_COUNT || !w.put32(0x60000006u) || !w.put32(s.values.length) ||
        !w.put(s.values.contiguous_buffer, s.values.length * 4u)) {
        return false;
    }
    const uint32_t total = (uint32_t)(w.cursor - dheader) - 4u;
    memcpy(dheader, &total, 4);
    *written = (uint32_t)(w.cursor - buffer);
    return true;
}

/* The stream is set up once by its owner and rewound per sample, as a
 * writer reuses its stream. */
bool interpreted(const ORXXCdrInterpreterPrograms *programs, const Sample &s, ORXCdrStream *stream,
                 char *buffer, uint32_t *written)
{
    stream->cursor = buffer;
    if (!ORXXCdrInterpreter_serializeSampleWithEncapsulation(programs, &s, stream, 7)) return false;
    *written = (uint32_t)(stream->cursor - buffer);
    return true;
}

void setUpStream(ORXCdrStream *stream, char *buffer, uint32_t length)
{
    ORXXCdrStream_initWithBuffer(stream, buffer, length);
    stream->alignmentOrigin = buffer + 4;
}

/* Both ways must give the same bytes before anything is timed. */
bool sameBytes(bool mutableType, const ORXXCdrInterpreterPrograms *programs, const Sample &s)
{
    char a[1024], b[1024];
    memset(a, 0, sizeof(a));
    memset(b, 0, sizeof(b));
    uint32_t na = 0, nb = 0;
    const bool okA = mutableType ? handWrittenMutable(s, a, sizeof(a), &na) : handWrittenFinal(s, a, sizeof(a), &na);
    ORXCdrStream stream;
    setUpStream(&stream, b, sizeof(b));
    const bool okB = interpreted(programs, s, &stream, b, &nb);
    return okA && okB && na == nb && memcmp(a, b, na) == 0;
}

void run(benchmark::State &state, bool mutableType, bool useInterpreter)
{
    SampleType type(mutableType ? ORX_CDR_TYPE_FLAG_MUTABLE : ORX_CDR_TYPE_FLAG_FINAL);
    Data data;
    if (type.programs == nullptr || !sameBytes(mutableType, type.programs, data.sample)) {
        state.SkipWithError("the interpreter and the hand-written code disagree");
        return;
    }
    alignas(8) char buffer[1024];
    uint32_t written = 0;
    ORXCdrStream stream;
    setUpStream(&stream, buffer, sizeof(buffer));
    for (auto _ : state) {
        bool ok;
        if (useInterpreter) {
            ok = interpreted(type.programs, data.sample, &stream, buffer, &written);
        } else if (mutableType) {
            ok = handWrittenMutable(data.sample, buffer, sizeof(buffer), &written);
        } else {
            ok = handWrittenFinal(data.sample, buffer, sizeof(buffer), &written);
        }
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * written);
}

void BM_FinalHandWritten(benchmark::State &state) { run(state, false, false); }
void BM_FinalInterpreter(benchmark::State &state) { run(state, false, true); }
void BM_MutableHandWritten(benchmark::State &state) { run(state, true, false); }
void BM_MutableInterpreter(benchmark::State &state) { run(state, true, true); }

BENCHMARK(BM_FinalHandWritten);
BENCHMARK(BM_FinalInterpreter);
BENCHMARK(BM_MutableHandWritten);
BENCHMARK(BM_MutableInterpreter);

}  // namespace
