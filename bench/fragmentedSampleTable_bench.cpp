/* Reassembly of one fragmented sample through the fragmented sample table
 * (per DATA_FRAG: checkSizes, assertSample, addFragments, getData; then
 * removeSample) vs the plain alternative: memcpy of each fragment into a
 * preallocated buffer with a received-bit per fragment and a count, the
 * least any reassembly does. Fragments arrive in order, one per submessage. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "vrak/buffer/Buffer.h"

namespace {

constexpr uint32_t kFragmentSize = 1024;

void BM_FragmentedSampleTable(benchmark::State &state)
{
    const uint32_t sampleSize = (uint32_t)state.range(0);
    const uint32_t fragments = sampleSize / kFragmentSize;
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
    for (auto _ : state) {
        const VRAKSequenceNumber sn{0, number++};
        int32_t complete = 0;
        for (uint32_t f = 0; f < fragments; ++f) {
            VRAKBuffer body{(int32_t)kFragmentSize, source.data() + (size_t)f * kFragmentSize};
            int32_t reason = 0;
            if (!COMMENDFragmentedSampleTable_checkSizes(table, sampleSize, sampleSize, kFragmentSize, 1, f + 1) ||
                !COMMENDFragmentedSampleTable_assertSample(table, &sn, sampleSize, kFragmentSize, nullptr, &reason) ||
                !COMMENDFragmentedSampleTable_addFragments(table, &sn, f + 1, 1, &body, nullptr)) {
                state.SkipWithError("refused");
                break;
            }
            VRAKBuffer data{}, params{};
            int32_t hasParams = 0, hasInfo = 0;
            complete = COMMENDFragmentedSampleTable_getData(table, &sn, &data, &hasParams, &params, &hasInfo, nullptr);
            benchmark::DoNotOptimize(data.pointer);
        }
        if (!complete) state.SkipWithError("incomplete");
        COMMENDFragmentedSampleTable_removeSample(table, &sn, 1);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * sampleSize);
    COMMENDFragmentedSampleTable_delete(table);
    COMMENDFragmentedSampleTableResourcePool_delete(pool);
}

void BM_PlainReassembly(benchmark::State &state)
{
    const uint32_t sampleSize = (uint32_t)state.range(0);
    const uint32_t fragments = sampleSize / kFragmentSize;
    std::vector<char> source(sampleSize, 'x'), target(sampleSize);
    std::vector<uint64_t> received((fragments + 63) / 64);
    for (auto _ : state) {
        std::fill(received.begin(), received.end(), 0);
        uint32_t count = 0;
        for (uint32_t f = 0; f < fragments; ++f) {
            const uint64_t bit = UINT64_C(1) << (f % 64);
            if ((received[f / 64] & bit) == 0) {
                received[f / 64] |= bit;
                ++count;
                memcpy(target.data() + (size_t)f * kFragmentSize, source.data() + (size_t)f * kFragmentSize,
                       kFragmentSize);
            }
            benchmark::DoNotOptimize(count == fragments);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * sampleSize);
}

BENCHMARK(BM_FragmentedSampleTable)->Arg(64 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_PlainReassembly)->Arg(64 * 1024)->Arg(1024 * 1024);

} // namespace
