/* The interpreted type plug-in's serialize and deserialize operations
 * against the interpreter's entry points called directly, on the same
 * program set, sample and buffer:
 *
 *     struct Sample { int32_t id;              // key
 *                     char *label;             // string<64>, 60 characters
 *                     SampleSequence values; } // sequence<float, 240>, full
 *
 * declared final, written as XCDR2 little endian with the encapsulation
 * header: 1,036 bytes. The plug-in adds the choice of program by
 * encapsulation id, the header it writes itself and the restoring of the
 * stream on failure; the ratio shows what that costs per sample.
 *
 * The reader's sample holds buffers of the bounds (as a reader's samples
 * do), so neither side allocates while timed; both outputs and both samples
 * read are compared once before timing. */
#include <benchmark/benchmark.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "pres/typePlugin/InterpretedTypePlugin.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"

namespace {

constexpr uint32_t LABEL_BOUND = 64;
constexpr uint32_t LABEL_LENGTH = 60;
constexpr uint32_t FLOAT_COUNT = 240;
constexpr uint16_t CDR2_LE = 7;
constexpr uint32_t BUFFER_SIZE = 2048;

struct Sample {
    int32_t id;
    char *label;
    SampleSequence values;
};

/* The type, its programs and an endpoint over them. */
struct Fixture {
    sampletype::Builder builder;
    ORXXCdrInterpreterPrograms *programs = nullptr;
    PRESTypePluginInterpreterEndpoint endpoint{};

    Fixture()
    {
        ORXCdrTypeCode *type = builder.structType(
            "Sample", sizeof(Sample), ORX_CDR_EXTENSIBILITY_FINAL,
            {builder.member("id", sampletype::Builder::prim(ORX_CDR_TK_LONG), offsetof(Sample, id)).key(),
             builder.member("label", builder.string(LABEL_BOUND), offsetof(Sample, label)),
             builder.member("values", builder.sequence(sampletype::Builder::prim(ORX_CDR_TK_FLOAT), FLOAT_COUNT),
                            offsetof(Sample, values))});
        const ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        programs = ORXXCdrInterpreterPrograms_new(type, &props,
                                                  ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE);
        endpoint.programs = programs;
        endpoint.serializedSampleMaxSize = BUFFER_SIZE;
    }
    ~Fixture() { ORXXCdrInterpreterPrograms_delete(programs); }
};

/* A sample with buffers of the type's bounds (not owned by the sample). */
struct Buffers {
    float floats[FLOAT_COUNT];
    char label[LABEL_BOUND + 1];
    Sample sample{};

    explicit Buffers(bool filled)
    {
        memset(label, 0, sizeof(label));
        memset(floats, 0, sizeof(floats));
        if (filled) {
            memset(label, 'l', LABEL_LENGTH);
            for (uint32_t i = 0; i < FLOAT_COUNT; ++i) floats[i] = (float)i * 0.25f;
            sample.id = 42;
        }
        sample.label = label;
        sampletype::setSequence(sample.values, floats, filled ? FLOAT_COUNT : 0);
        sample.values.maximum = FLOAT_COUNT;
    }
    bool sameAs(const Buffers &other) const
    {
        return sample.id == other.sample.id && sample.label == label && strcmp(label, other.label) == 0 &&
               sample.values.contiguous_buffer == (uint8_t *)floats &&
               sample.values.length == other.sample.values.length && memcmp(floats, other.floats, sizeof(floats)) == 0;
    }
};

bool serializeThroughPlugin(Fixture &f, const Sample &s, ORXCdrStream *stream, char *buffer, uint32_t *written)
{
    stream->cursor = buffer;
    if (!PRESTypePluginInterpreterEndpoint_serialize(&f.endpoint, &s, stream, 1, CDR2_LE, 1, 0)) return false;
    *written = (uint32_t)(stream->cursor - buffer);
    return true;
}

/* The caller's part of a direct call: the alignment origin after the
 * header, as the plug-in sets it. */
bool serializeDirectly(Fixture &f, const Sample &s, ORXCdrStream *stream, char *buffer, uint32_t *written)
{
    stream->cursor = buffer;
    stream->alignmentOrigin = buffer + 4;
    if (!ORXXCdrInterpreter_serializeSampleWithEncapsulation(f.programs, &s, stream, CDR2_LE)) return false;
    *written = (uint32_t)(stream->cursor - buffer);
    return true;
}

bool deserializeThroughPlugin(Fixture &f, Sample *s, ORXCdrStream *stream, char *buffer)
{
    stream->cursor = buffer;
    return PRESTypePluginInterpreterEndpoint_deserialize(&f.endpoint, s, stream, 1, 1, 0) != 0;
}

bool deserializeDirectly(Fixture &f, Sample *s, ORXCdrStream *stream, char *buffer)
{
    stream->cursor = buffer;
    stream->alignmentOrigin = buffer + 4;
    const ORXXCdrDeserializeSettings settings = {f.endpoint.sampleAssignability.acceptUnknownEnumValue,
                                                 f.endpoint.sampleAssignability.acceptUnknownUnionDiscriminator};
    return ORXXCdrInterpreter_deserializeSampleWithEncapsulation(f.programs, s, stream, &settings) != 0;
}

/* Both ways write the same bytes and read the same sample. */
bool agree(Fixture &f, const Sample &s)
{
    alignas(8) char a[BUFFER_SIZE];
    alignas(8) char b[BUFFER_SIZE];
    memset(a, 0, sizeof(a));
    memset(b, 0, sizeof(b));
    ORXCdrStream sa, sb;
    ORXXCdrStream_initWithBuffer(&sa, a, sizeof(a));
    ORXXCdrStream_initWithBuffer(&sb, b, sizeof(b));
    sa.zeroOnAlign = sb.zeroOnAlign = 1;
    uint32_t na = 0, nb = 0;
    if (!serializeThroughPlugin(f, s, &sa, a, &na) || !serializeDirectly(f, s, &sb, b, &nb) || na != nb ||
        memcmp(a, b, na) != 0) {
        return false;
    }
    Buffers viaPlugin(false), direct(false), expected(true);
    ORXXCdrStream_initWithBuffer(&sa, a, na);
    ORXXCdrStream_initWithBuffer(&sb, b, nb);
    return deserializeThroughPlugin(f, &viaPlugin.sample, &sa, a) && deserializeDirectly(f, &direct.sample, &sb, b) &&
           viaPlugin.sameAs(expected) && direct.sameAs(expected);
}

void runSerialize(benchmark::State &state, bool throughPlugin)
{
    Fixture f;
    Buffers data(true);
    if (f.programs == nullptr || !agree(f, data.sample)) {
        state.SkipWithError("the plug-in and the interpreter disagree");
        return;
    }
    alignas(8) char buffer[BUFFER_SIZE];
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    uint32_t written = 0;
    for (auto _ : state) {
        const bool ok = throughPlugin ? serializeThroughPlugin(f, data.sample, &stream, buffer, &written)
                                      : serializeDirectly(f, data.sample, &stream, buffer, &written);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * written);
}

void runDeserialize(benchmark::State &state, bool throughPlugin)
{
    Fixture f;
    Buffers data(true);
    alignas(8) char buffer[BUFFER_SIZE];
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    uint32_t written = 0;
    if (f.programs == nullptr || !agree(f, data.sample) ||
        !serializeDirectly(f, data.sample, &stream, buffer, &written)) {
        state.SkipWithError("the plug-in and the interpreter disagree");
        return;
    }
    Buffers out(false);
    ORXXCdrStream_initWithBuffer(&stream, buffer, written);
    for (auto _ : state) {
        const bool ok = throughPlugin ? deserializeThroughPlugin(f, &out.sample, &stream, buffer)
                                      : deserializeDirectly(f, &out.sample, &stream, buffer);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * written);
}

void BM_PluginSerialize(benchmark::State &state) { runSerialize(state, true); }
void BM_InterpreterSerialize(benchmark::State &state) { runSerialize(state, false); }
void BM_PluginDeserialize(benchmark::State &state) { runDeserialize(state, true); }
void BM_InterpreterDeserialize(benchmark::State &state) { runDeserialize(state, false); }

BENCHMARK(BM_PluginSerialize);
BENCHMARK(BM_InterpreterSerialize);
BENCHMARK(BM_PluginDeserialize);
BENCHMARK(BM_InterpreterDeserialize);

} // namespace
