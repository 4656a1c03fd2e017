/* Reassembly of one fragmented sample through the fragmented sample table
 * (per DATA_FRAG: checkSizes, assertSample, addFragments, getData; then
 * removeSample) vs the plain alternative: memcpy of each fragment into a
 * preallocated buffer with a received-bit per fragment and a count, the
 * least any reassembly does. The plain loop's copy is a call of the C
 * library's memcpy, as the table's is (baselineCopy): with the constant
 * fragment size GCC would expand it inline into vector moves, which stream
 * a sample larger than the caches at twice the rate of the library's. One fragment of 1 KiB per submessage, from
 * 64 KiB to 16 MiB samples, in order and in a random order (one fixed
 * shuffle per size).
 *
 * The counter time_per_fragment (seconds, with an SI prefix) is the cost
 * of one fragment; the table's
 * reassembly should cost the same per fragment at every size, and its ratio
 * to the plain loop of the same size and order shows what the table adds. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "vrak/buffer/Buffer.h"

namespace {

constexpr uint32_t kFragmentSize = 1024;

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
    std::vector<char> source(sampleSize, 'x');
    uint32_t number = 1;
    /* One sample, fragment by fragment; the error, or null. */
    auto reassemble = [&]() -> const char * {
        const VRAKSequenceNumber sn{0, number++};
        int32_t complete = 0;
        for (const uint32_t f : order) {
            VRAKBuffer body{(int32_t)kFragmentSize, source.data() + (size_t)f * kFragmentSize};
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
    std::vector<char> source(sampleSize, 'x'), target(sampleSize);
    std::vector<uint64_t> received((fragments + 63) / 64);
    for (auto _ : state) {
        std::fill(received.begin(), received.end(), 0);
        uint32_t count = 0;
        for (const uint32_t f : order) {
            const uint64_t bit = UINT64_C(1) << (f % 64);
            if ((received[f / 64] & bit) == 0) {
                received[f / 64] |= bit;
                ++count;
                zeph::bench::baselineCopy(target.data() + (size_t)f * kFragmentSize,
                                          source.data() + (size_t)f * kFragmentSize, kFragmentSize);
            }
            benchmark::DoNotOptimize(count == fragments);
        }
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

BENCHMARK(BM_FragmentedSampleTable)->Apply(sizesAndOrders);
BENCHMARK(BM_PlainReassembly)->Apply(sizesAndOrders);

} // namespace
