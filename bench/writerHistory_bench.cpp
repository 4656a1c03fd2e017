/* Samples added to and removed from the in-memory writer history, keyed,
 * against a std::deque of the same samples in the same run.
 *
 * Keep last 1 (BM_MemoryHistoryKeepLast1): each write goes to the next of
 * 64 instances in turn and replaces that instance's previous sample; the
 * session sample's loan is given back at once. The baseline keeps one
 * deque per instance: push the new sample, pop the old one.
 *
 * Keep all (BM_MemoryHistoryKeepAll): each write is acknowledged at once
 * (as a reader's acknowledgement would make it reclaimable) and the return
 * of its loan removes it. The baseline pushes the sample on one deque and
 * pops the oldest.
 *
 * Either way one operation is one sample added and one removed. The
 * history's operation also makes the session sample with a 64-byte
 * serialized-data buffer from the owner's pool, which the deque's sample
 * holds inline. The owner's pool keeps its free list in its free buffers,
 * as the writer-history driver's does.
 *
 * Memory (BM_MemoryHistoryBytesPerSample, BM_MemoryHistoryBytesPerInstance):
 * heap bytes in use (glibc's mallinfo2) taken by 4096 more unacknowledged
 * samples of one instance (keep all), and by 4096 more instances of one
 * sample each (keep last 1). The pools start with 256 buffers and each
 * growth doubles the one before, so they are full at 256 (2^k - 1)
 * buffers: the 4096 writes run from 3840 to 7936, where the one growth of
 * the sample and instance pools made for them is used up whole (a window
 * that does not start and end at full pools would count up to twice the
 * records). Counters: bytes_per_sample (all of it, with the 64-byte
 * payload), beyond_payload (without), and bytes_per_instance (an instance
 * with one sample, less one sample's bytes). */
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <string.h>

#include <deque>
#include <vector>

#include "BenchSupport.h"
#include "writer_history/HistoryTestOwner.h"
#include "writer_history/memory/MemorySamples_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

constexpr int kInstances = 64;
constexpr int kInitialSamples = 256;

struct Sample {
    struct MIGRtpsKeyHash keyHash;
    struct VRAKSequenceNumber sn;
    struct ORXNtpTime time;
    char data[64];
};

struct Writer {
    whtest::Owner owner;
    whtest::PropertyHolder holder;
    struct ZEPH_WriterHistory_Listener listener;
    struct ZEPH_WriterHistory_Plugin *plugin = nullptr;
    struct WriterHistoryMemory *history = nullptr;

    explicit Writer(int32_t historyKind, int32_t initialInstances = kInstances)
    {
        struct ZEPH_WriterHistory_Property &p = holder.property;
        p.historyKind = historyKind;
        p.historyDepth = 1;
        p.initialSamples = kInitialSamples;
        p.maxSamples = -1;
        p.initialInstances = initialInstances;
        p.maxInstances = -1;
        p.maxSamplesPerInstance = -1;
        holder.sampleSizes[0] = {64, 8};
        listener = whtest::makeListener(&owner);
        static const struct MIGRtpsGuid guid = {1, 2, 3, 0x102};
        void *handle = nullptr;
        if (ZEPH_WriterHistory_MemoryPlugin_create(&plugin) != ZEPH_WRITERHISTORY_RETCODE_OK ||
            plugin->createHistory(plugin, &handle, &p, &listener, &guid, &guid, nullptr, nullptr, 0, nullptr,
                                  nullptr) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            return;
        }
        history = (struct WriterHistoryMemory *)handle;
    }
    ~Writer()
    {
        if (history != nullptr) plugin->destroyHistory(plugin, history, nullptr);
        if (plugin != nullptr) plugin->destroy(plugin);
    }
    /* One write; the session sample it loans, or null. */
    struct ZEPH_WriterHistory_Sample *write(const struct MIGRtpsKeyHash *key, const struct ORXNtpTime *now)
    {
        static int userData = 0;
        int32_t count = 0;
        struct ZEPH_WriterHistory_Sample *sample = nullptr;
        int32_t id = 0;
        if (WriterHistoryMemoryPlugin_addSample(plugin, &count, &sample, &id, nullptr, nullptr, history,
                                                WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, key, now, 0, &userData, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, now, 0, 1, 1, nullptr,
                                                nullptr) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            return nullptr;
        }
        memset(WriterHistorySessionSample_serializedData(sample)[0].buffer.pointer, 0x5A, 64);
        return sample;
    }
};

struct MIGRtpsKeyHash keyOf(int i)
{
    struct MIGRtpsKeyHash key;
    memset(&key, 0, sizeof(key));
    key.value[0] = (uint8_t)i;
    key.value[1] = (uint8_t)(i >> 8);
    key.length = 16;
    return key;
}

std::vector<struct MIGRtpsKeyHash> instanceKeys()
{
    std::vector<struct MIGRtpsKeyHash> keys;
    for (int i = 0; i < kInstances; ++i) keys.push_back(keyOf(i));
    return keys;
}

/* Writes to the instances in turn through the history; `settle` does
 * what follows each write (false stops the run). */
template <typename Settle>
void runHistory(benchmark::State &state, int32_t historyKind, Settle settle)
{
    Writer writer(historyKind);
    if (writer.history == nullptr) {
        state.SkipWithError("history not created");
        return;
    }
    const std::vector<struct MIGRtpsKeyHash> keys = instanceKeys();
    struct ORXNtpTime now = {1, 0};
    int i = 0;
    for (auto _ : state) {
        struct ZEPH_WriterHistory_Sample *sample = writer.write(&keys[(size_t)i], &now);
        if (sample == nullptr) {
            state.SkipWithError("write failed");
            break;
        }
        if (!settle(writer, sample, &now)) {
            state.SkipWithError("the written sample did not leave as it should");
            break;
        }
        if (++i == kInstances) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["entries"] = writer.history->entryCount;
}

/* The same samples through deques: `store` keeps one and drops one. */
template <typename Store>
void runDeque(benchmark::State &state, Store store)
{
    const std::vector<struct MIGRtpsKeyHash> keys = instanceKeys();
    struct VRAKSequenceNumber next = {0, 1};
    const struct ORXNtpTime now = {1, 0};
    int i = 0;
    for (auto _ : state) {
        Sample s;
        s.keyHash = keys[(size_t)i];
        s.sn = next;
        s.time = now;
        memset(s.data, 0x5A, sizeof(s.data));
        store(i, s);
        if (++next.low == 0) ++next.high;
        if (++i == kInstances) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MemoryHistoryKeepLast1(benchmark::State &state)
{
    /* The next write to the instance replaces the sample. */
    runHistory(state, ZEPH_WRITER_HISTORY_KEEP_LAST,
               [](Writer &writer, struct ZEPH_WriterHistory_Sample *sample, const struct ORXNtpTime *now) {
                   int32_t freed = 0;
                   return WriterHistoryMemoryPlugin_returnSampleLoan(writer.plugin, &freed, writer.history, sample, now,
                                                                     nullptr) == ZEPH_WRITERHISTORY_RETCODE_OK;
               });
}

void BM_DequeKeepLast1(benchmark::State &state)
{
    std::vector<std::deque<Sample>> instances((size_t)kInstances);
    runDeque(state, [&](int i, const Sample &s) {
        std::deque<Sample> &q = instances[(size_t)i];
        q.push_back(s);
        if (q.size() > 1) q.pop_front();
        benchmark::DoNotOptimize(q.back());
    });
}

void BM_MemoryHistoryKeepAll(benchmark::State &state)
{
    /* Acknowledged by every session, then reclaimed with its loan. */
    runHistory(state, ZEPH_WRITER_HISTORY_KEEP_ALL,
               [](Writer &writer, struct ZEPH_WriterHistory_Sample *sample, const struct ORXNtpTime *now) {
                   auto *entry = (struct WriterHistoryMemoryEntry *)WriterHistorySessionSample_entries(sample)[0];
                   entry->unackedSessionCount = 0;
                   WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(writer.history, entry, -1);
                   int32_t freed = 0;
                   WriterHistoryMemoryPlugin_returnSampleLoan(writer.plugin, &freed, writer.history, sample, now,
                                                              nullptr);
                   return freed != 0;
               });
}

void BM_DequeKeepAll(benchmark::State &state)
{
    std::deque<Sample> q;
    runDeque(state, [&](int, const Sample &s) {
        q.push_back(s);
        benchmark::DoNotOptimize(q.back());
        q.pop_front();
    });
}

constexpr int kMemoryPoolInitial = kInitialSamples;
constexpr int kMemoryFirst = kMemoryPoolInitial * 15; /* pools full: 256 (2^4 - 1) */
constexpr int kMemoryLast = kMemoryPoolInitial * 31;  /* full again: 256 (2^5 - 1) */
constexpr int kPayload = 64;

/* Bytes in use from the heap: small blocks and the blocks glibc maps on
 * their own (large pool storage). */
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/* Heap bytes per write from write kMemoryFirst to kMemoryLast; each write
 * gets the key keyOfWrite(i); -1 when a write fails. */
template <typename KeyOf>
double bytesPerWrite(int32_t historyKind, int32_t instances, KeyOf keyOfWrite)
{
    Writer writer(historyKind, kMemoryPoolInitial);
    if (writer.history == nullptr) return -1;
    const struct ORXNtpTime now = {1, 0};
    size_t before = 0;
    for (int i = 0; i < kMemoryLast; ++i) {
        if (i == kMemoryFirst) before = heapInUse();
        const struct MIGRtpsKeyHash key = keyOfWrite(i);
        struct ZEPH_WriterHistory_Sample *sample = writer.write(&key, &now);
        if (sample == nullptr) return -1;
        int32_t freed = 0;
        if (WriterHistoryMemoryPlugin_returnSampleLoan(writer.plugin, &freed, writer.history, sample, &now, nullptr) !=
                ZEPH_WRITERHISTORY_RETCODE_OK ||
            writer.history->entryCount != (instances > 0 ? (i < instances ? i + 1 : instances) : i + 1)) {
            return -1;
        }
    }
    return (double)(heapInUse() - before) / (kMemoryLast - kMemoryFirst);
}

double bytesPerUnackedSample()
{
    return bytesPerWrite(ZEPH_WRITER_HISTORY_KEEP_ALL, -1, [](int) { return keyOf(0); });
}

void BM_MemoryHistoryBytesPerSample(benchmark::State &state)
{
    double bytes = 0;
    for (auto _ : state) bytes = bytesPerUnackedSample();
    if (bytes < 0) state.SkipWithError("write failed");
    state.counters["bytes_per_sample"] = bytes;
    state.counters["beyond_payload"] = bytes - kPayload;
}

void BM_MemoryHistoryBytesPerInstance(benchmark::State &state)
{
    double bytes = 0, sample = 0;
    for (auto _ : state) {
        sample = bytesPerUnackedSample();
        bytes = bytesPerWrite(ZEPH_WRITER_HISTORY_KEEP_LAST, kMemoryLast, [](int i) { return keyOf(i); });
    }
    if (bytes < 0 || sample < 0) state.SkipWithError("write failed");
    state.counters["bytes_per_instance"] = bytes - sample;
}

} // namespace

BENCHMARK(BM_MemoryHistoryBytesPerSample)->Iterations(1);
BENCHMARK(BM_MemoryHistoryBytesPerInstance)->Iterations(1);
BENCHMARK(BM_MemoryHistoryKeepLast1);
BENCHMARK(BM_DequeKeepLast1);
BENCHMARK(BM_MemoryHistoryKeepAll);
BENCHMARK(BM_DequeKeepAll);
