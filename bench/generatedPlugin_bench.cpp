/* The generated types' plug-in functions (zephc/DdsTypePlugin.h) against
 * the interpreted slots of the type plug-in layer called directly, on the
 * fixture type of every member kind (tests/support/GeneratedFixtureType.h)
 * filled to a 1 KiB sample: 200 longs, a 150-character text and one of
 * each other member, written as XCDR2 (D_CDR2_LE, appendable).
 *
 * Both sides run the same program set (the type's, from the TypeCode
 * factory's list). The direct side calls PRESTypePlugin_interpretedSerialize
 * and _interpretedDeserialize on an endpoint data made once with that set;
 * the plug-in side builds its scratch endpoint data on the stack, looks the
 * set up, takes the encapsulation id and the maximum size at every call and
 * (deserializing) releases the sample's optional members first. The ratio
 * shows what the plug-in's per-call work costs; the two sides run in
 * alternated batches of one benchmark, so the machine's load moves both
 * alike. Both outputs and both samples read are compared once before
 * timing. */
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/InterpretedSlots.h"
#include "AlternatedBatches.h"
#include "support/GeneratedFixtureType.h"
#include "xcdr/stream/Stream.h"

namespace {

constexpr int32_t LONG_COUNT = 200;
constexpr uint32_t BUFFER_SIZE = 4096;

ZephTest_Fixture *newKibSample()
{
    ZephTest_Fixture *x = ZephTest_FixturePluginSupport_create_data();
    if (x == nullptr) {
        return nullptr;
    }
    x->id = 42;
    x->color = ZephTest_GREEN;
    strcpy(x->name, "bench");
    DDS_String_replace(&x->text, std::string(150, 't').c_str());
    DDS_String_replace(&x->inner.label, "inner");
    DDS_LongSeq_set_length(&x->longs, LONG_COUNT);
    for (int32_t i = 0; i < LONG_COUNT; ++i) {
        x->longs.contiguous_buffer[i] = i * 7;
    }
    DDS_StringSeq_set_length(&x->words, 2);
    DDS_String_replace(&x->words.contiguous_buffer[0], "alpha");
    DDS_String_replace(&x->words.contiguous_buffer[1], "beta");
    x->choice._d = 1;
    x->choice._u.number = 5;
    return x;
}

/* The direct side: an endpoint data over the type's program set, as a
 * participant's plug-in holds one. */
struct Endpoint {
    PRESTypePluginDefaultParticipantData *participant = nullptr;
    PRESTypePluginDefaultEndpointData *data = nullptr;
    uint16_t id = 0;

    Endpoint()
    {
        participant = PRESTypePluginDefaultParticipantData_new(nullptr);
        if (participant == nullptr) {
            return;
        }
        participant->programs = ZephTest_FixturePlugin_get_programs();
        PRESTypePluginEndpointInfo info = {};
        info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER;
        data = PRESTypePluginDefaultEndpointData_new(participant, &info, nullptr, nullptr, nullptr, nullptr);
        id = DDS_TypeCode_get_native_encapsulation(ZephTest_Fixture_get_typecode(), DDS_XCDR2_DATA_REPRESENTATION);
        if (data != nullptr) {
            data->interpreter.serializedSampleMaxSize =
                ZephTest_FixturePlugin_get_serialized_sample_max_size(data, 1, id, 0);
        }
    }
    ~Endpoint()
    {
        PRESTypePluginDefaultEndpointData_delete(data);
        if (participant != nullptr) {
            participant->programs = nullptr;
        }
        PRESTypePluginDefaultParticipantData_delete(participant);
    }
};

bool serializeThroughPlugin(const ZephTest_Fixture *x, char *buffer, uint32_t *length)
{
    *length = BUFFER_SIZE;
    return ZephTest_FixturePlugin_serialize_to_cdr_buffer_ex(buffer, length, x, DDS_XCDR2_DATA_REPRESENTATION) != 0;
}

bool serializeDirectly(Endpoint &e, const ZephTest_Fixture *x, char *buffer, uint32_t *length)
{
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, BUFFER_SIZE);
    const bool ok = PRESTypePlugin_interpretedSerialize(e.data, x, &stream, 1, e.id, 1, nullptr) != 0;
    *length = (uint32_t)(stream.cursor - buffer);
    return ok;
}

bool deserializeThroughPlugin(ZephTest_Fixture *x, const char *buffer, uint32_t length)
{
    return ZephTest_FixturePlugin_deserialize_from_cdr_buffer(x, buffer, length) != 0;
}

bool deserializeDirectly(Endpoint &e, ZephTest_Fixture *x, char *buffer, uint32_t length)
{
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, length);
    return PRESTypePlugin_interpretedDeserialize(e.data, x, &stream, 1, 1, nullptr) != 0;
}

std::vector<char> plainBytes(const ZephTest_Fixture *x)
{
    std::vector<char> bytes(BUFFER_SIZE);
    uint32_t n = 0;
    if (!serializeThroughPlugin(x, bytes.data(), &n)) {
        return {};
    }
    bytes.resize(n);
    return bytes;
}

/* Both ways write the same bytes and read samples that write them again. */
bool agree(Endpoint &e, const ZephTest_Fixture *x)
{
    std::vector<char> a = plainBytes(x);
    std::vector<char> b(BUFFER_SIZE);
    uint32_t nb = 0;
    if (a.size() < 1000 || !serializeDirectly(e, x, b.data(), &nb) || nb != a.size() ||
        memcmp(a.data(), b.data(), nb)) {
        return false;
    }
    ZephTest_Fixture *viaPlugin = ZephTest_FixturePluginSupport_create_data();
    ZephTest_Fixture *direct = ZephTest_FixturePluginSupport_create_data();
    const bool ok = deserializeThroughPlugin(viaPlugin, a.data(), nb) && deserializeDirectly(e, direct, b.data(), nb) &&
                    plainBytes(viaPlugin) == a && plainBytes(direct) == a;
    ZephTest_FixturePluginSupport_destroy_data(viaPlugin);
    ZephTest_FixturePluginSupport_destroy_data(direct);
    return ok;
}

/* The two sides in alternated batches (AlternatedBatches.h): counters
 * plugin_ns, slots_ns and ratio (plug-in over slots, per round). */
void BM_SerializePluginOverSlots(benchmark::State &state)
{
    Endpoint e;
    ZephTest_Fixture *x = newKibSample();
    if (e.data == nullptr || x == nullptr || !agree(e, x)) {
        state.SkipWithError("the plug-in and the interpreted slots disagree");
        ZephTest_FixturePluginSupport_destroy_data(x);
        return;
    }
    alignas(8) char buffer[BUFFER_SIZE];
    uint32_t written = 0;
    zeph::bench::runAlternated(
        state,
        [&] {
            benchmark::DoNotOptimize(serializeThroughPlugin(x, buffer, &written));
            benchmark::ClobberMemory();
        },
        [&] {
            benchmark::DoNotOptimize(serializeDirectly(e, x, buffer, &written));
            benchmark::ClobberMemory();
        },
        "plugin_ns", "slots_ns");
    state.SetBytesProcessed((int64_t)state.iterations() * written);
    ZephTest_FixturePluginSupport_destroy_data(x);
}

void BM_DeserializePluginOverSlots(benchmark::State &state)
{
    Endpoint e;
    ZephTest_Fixture *x = newKibSample();
    ZephTest_Fixture *out = ZephTest_FixturePluginSupport_create_data();
    std::vector<char> bytes = x != nullptr ? plainBytes(x) : std::vector<char>();
    if (e.data == nullptr || x == nullptr || out == nullptr || !agree(e, x)) {
        state.SkipWithError("the plug-in and the interpreted slots disagree");
    } else {
        /* Read once first, so that neither side grows the sample's
         * buffers while timed. */
        deserializeDirectly(e, out, bytes.data(), (uint32_t)bytes.size());
        const uint32_t n = (uint32_t)bytes.size();
        zeph::bench::runAlternated(
            state,
            [&] {
                benchmark::DoNotOptimize(deserializeThroughPlugin(out, bytes.data(), n));
                benchmark::ClobberMemory();
            },
            [&] {
                benchmark::DoNotOptimize(deserializeDirectly(e, out, bytes.data(), n));
                benchmark::ClobberMemory();
            },
            "plugin_ns", "slots_ns");
        state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
    }
    ZephTest_FixturePluginSupport_destroy_data(out);
    ZephTest_FixturePluginSupport_destroy_data(x);
}

BENCHMARK(BM_SerializePluginOverSlots)->UseManualTime();
BENCHMARK(BM_DeserializePluginOverSlots)->UseManualTime();

} // namespace
