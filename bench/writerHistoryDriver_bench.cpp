/* Samples written through the writer-history driver's addWrite into the
 * in-memory history, against the in-memory history's add alone with a
 * pre-serialized sample, in the same run.
 *
 * Both write 1 KiB samples of a keyed type, keep last 1, to 64 instances in
 * turn, so that each write replaces the instance's previous sample, and
 * give the session sample's loan back at once.
 *
 * BM_DriverAddWrite: PRESWriterHistoryDriver_addWrite with the application
 * sample: the driver computes the key hash, the history adds the sample and
 * calls back the driver, which serializes the sample (encapsulation header
 * and the 1 KiB payload, padded) and writes its inline-QoS list (the key
 * hash and the sentinel).
 *
 * BM_HistoryAddPreSerialized (the baseline): the history's addSample with
 * the key hash known, an owner whose callbacks do nothing, and the
 * pre-serialized bytes copied into the sample's buffer. */
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "BenchSupport.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "writer_history/HistoryTestOwner.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/memory/MemoryPlugin.h"
#include "writer_history/session/SessionManager.h"
#include "xcdr/stream/Stream.h"

namespace {

// Compares two routes into the in-memory history that share payload size, key bytes and instance
// order, so the gap between the two results is the cost of the driver's own work. Each benchmark
// creates its plug-in and history, builds its input, then enters the timed loop; only the loop is
// measured. An iteration adds one sample for the current instance, returns the loan and moves to
// the next instance. Teardown runs from the inside out: the driver or history goes first, and then
// the plug-in whose functions it was built on.
constexpr int kInstances = 64;
// Payload bytes alone. The 4-byte encapsulation header comes on top, so size limits and serialized
// buffers use kPayload + 4 = 1028.
constexpr uint32_t kPayload = 1024;

/* A 1 KiB sample whose first byte is its key. */
struct Sample {
    unsigned char bytes[kPayload];
};

// Installed as the type plug-in's serialize function. The header is written on each call, whatever
// the unnamed argument after the stream says. Returns 0 when the header or the payload does not
// fit, 1 otherwise.
int32_t serializeSample(void *, const void *sample, ORXCdrStream *stream, int32_t, uint16_t id, int32_t, void *)
{
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, id, 1)) return 0;
    // The cursor is already past the header here, so the header counts towards the space used:
    // with 4 bytes written, a stream of 1028 bytes passes and one of 1027 fails.
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + kPayload) return 0;
    memcpy(stream->cursor, sample, kPayload);
    stream->cursor += kPayload;
    return 1;
}

// The limit must cover the header as well as the payload, because serializeSample refuses a
// shorter stream. The arguments do not change the answer.
uint32_t maxSize(void *, int32_t, uint16_t, uint32_t) { return kPayload + 4; }
uint32_t keyMaxSize(void *, int32_t, uint16_t, uint32_t) { return 8; }

using AddSample = int32_t (*)(ZEPH_WriterHistory_Plugin *, int32_t *, ZEPH_WriterHistory_Sample **, int32_t *,
                              VRAKSequenceNumber *, VRAKSequenceNumber *, void *, uint32_t, const MIGRtpsKeyHash *,
                              const ORXNtpTime *, int32_t, void *, const VRAKBuffer *, void *, const MIGRtpsGuid *,
                              const void *, const void *, const ORXNtpTime *, int32_t, int32_t, int32_t, const void *,
                              VRAKWorker *);
using ReturnLoan = int32_t (*)(ZEPH_WriterHistory_Plugin *, int32_t *, void *, ZEPH_WriterHistory_Sample *,
                               const ORXNtpTime *, VRAKWorker *);

// Turns a plug-in slot back into a callable function with its full parameter list. The compiler
// cannot check the match: Function must have exactly the signature of the function stored in the
// slot, or the call is undefined behaviour. AddSample and ReturnLoan must therefore change
// together with the plug-in's functions.
template <typename Function>
Function slotOf(ZEPH_WriterHistory_PluginOperation operation)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(operation));
}

std::vector<Sample> makeSamples()
{
    std::vector<Sample> samples((size_t)kInstances);
    for (int i = 0; i < kInstances; ++i) {
        memset(samples[(size_t)i].bytes, 0x5A, kPayload);
        // The first byte is what keyHashOfFirstByte uses, so the indexes 0 to 63 give 64 distinct
        // keys. One byte can hold at most 256 of them, which bounds kInstances.
        samples[(size_t)i].bytes[0] = (unsigned char)i;
    }
    return samples;
}

void BM_DriverAddWrite(benchmark::State &state)
{
    ZEPH_WriterHistory_Plugin *plugin = nullptr;
    if (ZEPH_WriterHistory_MemoryPlugin_create(&plugin) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        state.SkipWithError("no plug-in");
        return;
    }
    whdtest::TypeSizes sizes{2, 12, kPayload + 4, 8};
    // Starts from the shared test type plug-in and replaces the functions that depend on the
    // sample's layout. The serializer and the size functions must agree on the 1028 bytes.
    PRESTypePlugin typePlugin = whdtest::makeTypePlugin(&sizes);
    typePlugin.serialize = serializeSample;
    typePlugin.instanceToKeyHash = whdtest::keyHashOfFirstByte;
    typePlugin.getSerializedSampleMaxSize = maxSize;
    typePlugin.getSerializedKeyMaxSize = keyMaxSize;
    PRESWriterHistoryDriverProperty property = whdtest::makeProperty();
    property.historyKind = 0;
    property.historyDepth = 1;
    // 128 samples to start with, two per instance, although keep last 1 retains only one for each.
    property.initialSamples = 2 * kInstances;
    property.initialInstances = kInstances;
    ORXEncapsulationInfo encapsulation{};
    encapsulation.encapsulationId = 1;
    const MIGRtpsGuid guid = {1, 2, 3, 0x102};
    // One element is enough because the driver is created with one session.
    VRAKSequenceNumber firstAvailable{}, lastAvailable{}, firstNonReclaimable[1]{};
    int32_t sessionArray[1] = {0};
    PRESWriterHistoryDriver *d = PRESWriterHistoryDriver_new(
        &firstAvailable, &lastAvailable, firstNonReclaimable, &property, &guid, &guid, nullptr, nullptr, nullptr,
        nullptr, &typePlugin, &sizes, nullptr, plugin, 1, sessionArray, nullptr, nullptr, 1, &encapsulation, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr);
    if (d == nullptr) {
        plugin->destroy(plugin);
        state.SkipWithError("driver not created");
        return;
    }
    const std::vector<Sample> samples = makeSamples();
    const auto returnLoan = slotOf<ReturnLoan>(plugin->returnSampleLoan);
    const ORXNtpTime now = {1, 0};
    int i = 0;
    for (auto _ : state) {
        ZEPH_WriterHistory_Sample *made[1] = {};
        int32_t sessions[1] = {};
        VRAKSequenceNumber firstSns[1] = {}, writerSns[1] = {};
        int32_t count = 0;
        uint32_t reason = 0;
        // With one session a successful write yields exactly one session sample. Checking count
        // before going on guarantees that made[0] was filled in when its loan is returned.
        if (!PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, made, &count, sessions, nullptr,
                                              nullptr, nullptr, (void *)samples[(size_t)i].bytes, nullptr, &now, &now,
                                              nullptr, nullptr, 1, 0, 1, nullptr, nullptr) ||
            count != 1) {
            state.SkipWithError("write failed");
            break;
        }
        int32_t freed = 0;
        (void)returnLoan(plugin, &freed, d->_whHnd, made[0], &now, nullptr);
        // After index 63 comes 0 again, so from the 65th write of a run onwards each write finds
        // an earlier sample of its instance to replace.
        if (++i == kInstances) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    PRESWriterHistoryDriver_delete(d, nullptr);
    plugin->destroy(plugin);
}

void BM_HistoryAddPreSerialized(benchmark::State &state)
{
    // The listener is built on the address of owner, so owner has to outlive the history; as a
    // local it lasts until after destroyHistory.
    whtest::Owner owner;
    whtest::PropertyHolder holder;
    ZEPH_WriterHistory_Property &p = holder.property;
    p.historyKind = 0;
    p.historyDepth = 1;
    p.initialSamples = 2 * kInstances;
    p.maxSamples = -1;
    p.initialInstances = kInstances;
    p.maxInstances = -1;
    p.maxSamplesPerInstance = -1;
    // The largest serialized sample, header included. It has to cover the kPayload + 4 bytes that
    // the loop copies into the sample's buffer.
    holder.sampleSizes[0] = {(int32_t)kPayload + 4, 4};
    holder.keySizes[0] = {8, 4};
    ZEPH_WriterHistory_Listener listener = whtest::makeListener(&owner);
    ZEPH_WriterHistory_Plugin *plugin = nullptr;
    void *history = nullptr;
    const MIGRtpsGuid guid = {1, 2, 3, 0x102};
    if (ZEPH_WriterHistory_MemoryPlugin_create(&plugin) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        state.SkipWithError("no plug-in");
        return;
    }
    if (plugin->createHistory(plugin, &history, &p, &listener, &guid, &guid, nullptr, nullptr, nullptr, nullptr,
                              nullptr) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        plugin->destroy(plugin);
        state.SkipWithError("history not created");
        return;
    }
    /* The serialized form of every sample and its key hash, made before. */
    const std::vector<Sample> samples = makeSamples();
    std::vector<std::vector<char>> serialized;
    std::vector<MIGRtpsKeyHash> keys((size_t)kInstances);
    for (int i = 0; i < kInstances; ++i) {
        std::vector<char> bytes(kPayload + 4, 0);
        // With the other header bytes zero this gives 0, 1, 0, 0: encapsulation id 1 with its high
        // byte first, the same id the driver benchmark uses.
        bytes[1] = 1;
        memcpy(bytes.data() + 4, samples[(size_t)i].bytes, kPayload);
        serialized.push_back(bytes);
        // The same hash function that the driver benchmark installs, run here ahead of the loop so
        // that its cost stays out of the baseline.
        whdtest::keyHashOfFirstByte(nullptr, &keys[(size_t)i], samples[(size_t)i].bytes, 1);
    }
    const auto addSample = slotOf<AddSample>(plugin->addSample);
    const auto returnLoan = slotOf<ReturnLoan>(plugin->returnSampleLoan);
    const ORXNtpTime now = {1, 0};
    static int userData = 0;
    int i = 0;
    for (auto _ : state) {
        ZEPH_WriterHistory_Sample *made = nullptr;
        int32_t count = 0;
        int32_t session = 0;
        if (addSample(plugin, &count, &made, &session, nullptr, nullptr, history, ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE,
                      &keys[(size_t)i], &now, 0, &userData, nullptr, nullptr, nullptr, nullptr, nullptr, &now, 0, 1, 1,
                      nullptr, nullptr) != ZEPH_WRITERHISTORY_RETCODE_OK ||
            made == nullptr) {
            state.SkipWithError("add failed");
            break;
        }
        // Taken by reference so that the length set below lands in the sample itself, not in a
        // copy. The buffer is filled while the loan is still held; after the loan is returned the
        // history may reuse the sample.
        VRAKBuffer &buffer = WriterHistorySessionSample_serializedData(made)[0].buffer;
        memcpy(buffer.pointer, serialized[(size_t)i].data(), kPayload + 4);
        buffer.length = (int32_t)kPayload + 4;
        int32_t freed = 0;
        (void)returnLoan(plugin, &freed, history, made, &now, nullptr);
        if (++i == kInstances) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    // The history is destroyed through a plug-in slot, so the plug-in must still exist at this
    // point.
    plugin->destroyHistory(plugin, history, nullptr);
    plugin->destroy(plugin);
}

} // namespace

// Neither registration sets an iteration count, so the library chooses one for each benchmark, and
// the figures to compare are the per-item rates.
BENCHMARK(BM_DriverAddWrite);
BENCHMARK(BM_HistoryAddPreSerialized);
