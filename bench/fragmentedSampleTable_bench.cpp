/* Reassembly of one fragmented sample through the fragmented sample table
 * (per DATA_FRAG: checkSizes, assertSample, addFragments, getData; then
 * removeSample) vs the plain alternative: a copy of each fragment into a
 * preallocated buffer with a received-bit per fragment and a count, the
 * least any reassembly does. One fragment of 1 KiB per submessage, from
 * 64 KiB to 16 MiB samples, and 64 MiB for the memory's own rate, in order
 * and in a random order (one fixed shuffle per size).
 *
 * Fragments come out of a ring of 64 datagram buffers of 1 KiB, the i-th
 * fragment to arrive from buffer i mod 64, for the table and the plain loop
 * alike. A reader copies each fragment out of the datagram the receive
 * thread has just read into its receive buffer, so the source of a copy is
 * hot in the cache; reading it from a source as large and as cold as the
 * sample would charge every fragment a second miss that no reader pays.
 *
 * Both copy the same way: a sample at least as large as the OS layer's
 * streaming threshold (ORXOsapiCache_getStreamingCopyThreshold) into a
 * buffer on large pages (ORXOsapiCache_adviseLargePages) with
 * ORXOsapiCache_copyStreaming and one store fence once it is complete, as
 * the table does, a smaller one with a call
 * of the C library's memcpy, as the table's is (baselineCopy: with the
 * constant fragment size GCC would expand it inline into vector moves). So
 * the plain loop stays the best plain copy at every size, and the ratio of
 * the two shows only what the table adds.
 *
 * The counter time_per_fragment (seconds, with an SI prefix) is the cost
 * of one fragment; the table's reassembly should cost the same per fragment
 * at every size, and its ratio to the plain loop of the same size and order
 * shows what the table adds. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "osapi/memory/Cache.h"
#include "vrak/buffer/Buffer.h"

namespace {

constexpr uint32_t kFragmentSize = 1024;
constexpr uint32_t kDatagramsInRing = 64;

/* The receive thread's datagram buffers, reused in turn. */
struct DatagramRing {
    std::vector<char> bytes = std::vector<char>((size_t)kDatagramsInRing * kFragmentSize, 'x');
    /* The buffer the arrival-th fragment (0-based) is read into. */
    char *datagram(uint32_t arrival) { return bytes.data() + (size_t)(arrival % kDatagramsInRing) * kFragmentSize; }
};

/* The order fragments arrive in: 0 in order, 1 shuffled. */
std::vector<uint32_t> fragmentOrder(uint32_t fragments, int64_t shuffled)
{
    std::vector<uint32_t> order(fragments);
    std::iota(order.begin(), order.end(), 0u);
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(fragments));
    return order;
}

void reportPerFragment(benchmark::State &state, uint32_t sampleSize, uint32_t fragments)
{
    state.SetBytesProcessed((int64_t)state.iterations() * sampleSize);
    state.counters["time_per_fragment"] = benchmark::Counter((double)state.iterations() * fragments,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FragmentedSampleTable(benchmark::State &state)
{
    const uint32_t sampleSize = (uint32_t)state.range(0);
    const uint32_t fragments = sampleSize / kFragmentSize;
    const std::vector<uint32_t> order = fragmentOrder(fragments, state.range(1));
    COMMENDFragmentedSampleTableResourcePoolProperty property{};
    property.initialCount = 2;
    property.maxCount = 4;
    property.maxFragmentedSamplesPerTable = 2;
    property.maxFragmentsPerSample = (int32_t)fragments;
    property.sampleDataSize = sampleSize;
    property.sampleParamsSize = 64;
    property.name = "bench";
    COMMENDFragmentedSampleTableResourcePool *pool = COMMENDFragmentedSampleTableResourcePool_new(&property, nullptr);
    COMMENDFragmentedSampleTable *table = COMMENDFragmentedSampleTable_new(pool);
    DatagramRing ring;
    uint32_t number = 1;
    /* One sample, fragment by fragment; the error, or null. */
    auto reassemble = [&]() -> const char * {
        const VRAKSequenceNumber sn{0, number++};
        int32_t complete = 0;
        uint32_t arrival = 0;
        for (const uint32_t f : order) {
            VRAKBuffer body{(int32_t)kFragmentSize, ring.datagram(arrival++)};
            int32_t reason = 0;
            if (!COMMENDFragmentedSampleTable_checkSizes(table, sampleSize, sampleSize, kFragmentSize, 1, f + 1) ||
                !COMMENDFragmentedSampleTable_assertSample(table, &sn, sampleSize, kFragmentSize, nullptr, &reason) ||
                !COMMENDFragmentedSampleTable_addFragments(table, &sn, f + 1, 1, &body, nullptr)) {
                return "refused";
            }
            VRAKBuffer data{}, params{};
            int32_t hasParams = 0, hasInfo = 0;
            complete = COMMENDFragmentedSampleTable_getData(table, &sn, &data, &hasParams, &params, &hasInfo, nullptr);
            benchmark::DoNotOptimize(data.pointer);
        }
        COMMENDFragmentedSampleTable_removeSample(table, &sn, 1);
        return complete ? nullptr : "incomplete";
    };
    /* The pool's sample buffers are made untouched: fill each once, as a
     * running reader has, so no page is first touched while timed (the
     * plain loop's target is written when made). */
    const char *error = reassemble();
    if (error == nullptr) error = reassemble();
    for (auto _ : state) {
        if (error == nullptr) error = reassemble();
        if (error != nullptr) {
            state.SkipWithError(error);
            break;
        }
    }
    reportPerFragment(state, sampleSize, fragments);
    COMMENDFragmentedSampleTable_delete(table);
    COMMENDFragmentedSampleTableResourcePool_delete(pool);
}

void BM_PlainReassembly(benchmark::State &state)
{
    const uint32_t sampleSize = (uint32_t)state.range(0);
    const uint32_t fragments = sampleSize / kFragmentSize;
    const std::vector<uint32_t> order = fragmentOrder(fragments, state.range(1));
    const bool stream = sampleSize >= ORXOsapiCache_getStreamingCopyThreshold();
    DatagramRing ring;
    /* On a cache line, as the table's sample buffers are, and on large pages
     * where the table asks for them: the advice comes before the first
     * touch, which fills the buffer once. */
    std::unique_ptr<char[]> storage(new char[sampleSize + 64]);
    char *const target = storage.get() + (-(uintptr_t)storage.get() & 63);
    if (stream) ORXOsapiCache_adviseLargePages(target, sampleSize);
    memset(target, 0, sampleSize);
    std::vector<uint64_t> received((fragments + 63) / 64);
    for (auto _ : state) {
        std::fill(received.begin(), received.end(), 0);
        uint32_t count = 0;
        uint32_t arrival = 0;
        for (const uint32_t f : order) {
            const uint64_t bit = UINT64_C(1) << (f % 64);
            const char *datagram = ring.datagram(arrival++);
            if ((received[f / 64] & bit) == 0) {
                received[f / 64] |= bit;
                ++count;
                char *to = target + (size_t)f * kFragmentSize;
                if (stream) {
                    ORXOsapiCache_copyStreaming(to, datagram, kFragmentSize);
                } else {
                    zeph::bench::baselineCopy(to, datagram, kFragmentSize);
                }
            }
            benchmark::DoNotOptimize(count == fragments);
        }
        if (stream) ORXOsapiCache_fenceStreamingStores();
        benchmark::ClobberMemory();
    }
    reportPerFragment(state, sampleSize, fragments);
}

/* Sizes 64 KiB, 1 MiB, 16 MiB; order 0 (in order) and 1 (random). On a
 * loaded machine run with --benchmark_repetitions and
 * --benchmark_enable_random_interleaving so the rows are measured side by
 * side. */
void sizesAndOrders(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"size", "random"});
    for (const int64_t order : {0, 1}) {
        for (const int64_t size : {64 * 1024, 1024 * 1024, 16 * 1024 * 1024}) b->Args({size, order});
    }
}

/* 64 MiB, twice the third-level cache of common servers: every store goes
 * to memory, so these rows give the rate at which the memory takes the
 * fragments, the floor of any reassembly at that size on the machine. */
void beyondTheCache(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"size", "random"});
    for (const int64_t order : {0, 1}) b->Args({64 * 1024 * 1024, order});
}

BENCHMARK(BM_FragmentedSampleTable)->Apply(sizesAndOrders)->Apply(beyondTheCache);
BENCHMARK(BM_PlainReassembly)->Apply(sizesAndOrders)->Apply(beyondTheCache);

} // namespace
