/* Foundation containers against the standard library:
 *  - fast buffer pool get/return against malloc/free,
 *  - skiplist insert/find/remove against std::map,
 *  - the skiplist as an ordered queue (append last, remove first) against
 *    std::map used the same way (hinted insert at the end, erase of begin),
 * each at 1e3, 1e5 and 1e6 entries. One iteration handles every entry once
 * per operation; items/s is the figure to compare. */
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/skiplist/Skiplist.h"

namespace {

constexpr int kRecordSize = 48;

void BM_FastPoolGetReturn(benchmark::State &state)
{
    const int64_t n = state.range(0);
    VRAKFastBufferPoolProperty p = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    p.growth.initial = (int32_t)n;
    VRAKFastBufferPool *pool =
        VRAKFastBufferPool_newWithParams(kRecordSize, 8, nullptr, nullptr, nullptr, nullptr, &p, nullptr, 0);
    std::vector<void *> held((size_t)n);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            held[(size_t)i] = VRAKFastBufferPool_getBuffer(pool);
        }
        benchmark::DoNotOptimize(held.data());
        for (int64_t i = 0; i < n; ++i) {
            VRAKFastBufferPool_returnBuffer(pool, held[(size_t)i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    VRAKFastBufferPool_delete(pool);
}

void BM_MallocFree(benchmark::State &state)
{
    const int64_t n = state.range(0);
    std::vector<void *> held((size_t)n);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            held[(size_t)i] = malloc(kRecordSize);
        }
        benchmark::DoNotOptimize(held.data());
        for (int64_t i = 0; i < n; ++i) {
            free(held[(size_t)i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

std::vector<uint32_t> shuffledKeys(int64_t n)
{
    std::vector<uint32_t> keys((size_t)n);
    std::iota(keys.begin(), keys.end(), 1u);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    return keys;
}

void BM_SkiplistInsertFindRemove(benchmark::State &state)
{
    const int64_t n = state.range(0);
    std::vector<uint32_t> keys = shuffledKeys(n);
    VRAKSkiplistDescription d;
    VRAKSkiplist_newDefaultAllocator(&d, VRAKSkiplist_getOptimumMaximumLevel((int32_t)n), (uint32_t)n);
    VRAKSkiplist list;
    VRAKSkiplist_init(&list, &d, VRAKOrderedDataType_compareUInt, nullptr, 0, 0);
    for (auto _ : state) {
        for (uint32_t &k : keys) {
            VRAKSkiplist_assertNodeEA(&list, nullptr, &k, 0, 0);
        }
        for (const uint32_t &k : keys) {
            benchmark::DoNotOptimize(VRAKSkiplist_findNodeEA(&list, &k));
        }
        for (const uint32_t &k : keys) {
            VRAKSkiplist_deleteNode(&list, VRAKSkiplist_removeNodeEA(&list, &k));
        }
    }
    state.SetItemsProcessed(state.iterations() * n * 3);
    VRAKSkiplist_finalize(&list);
    VRAKSkiplist_deleteDefaultAllocator(&d);
}

void BM_StdMapInsertFindRemove(benchmark::State &state)
{
    const int64_t n = state.range(0);
    std::vector<uint32_t> keys = shuffledKeys(n);
    std::map<uint32_t, const uint32_t *> map;
    for (auto _ : state) {
        for (const uint32_t &k : keys) {
            map.emplace(k, &k);
        }
        for (const uint32_t &k : keys) {
            benchmark::DoNotOptimize(map.find(k));
        }
        for (const uint32_t &k : keys) {
            map.erase(k);
        }
    }
    state.SetItemsProcessed(state.iterations() * n * 3);
}

/* A queue kept in key order, as the job dispatcher and the sequence-number
 * lists keep theirs: a window of n entries; each step appends a key that
 * sorts after every other and removes the first entry (by its own record). */
void BM_SkiplistQueue(benchmark::State &state)
{
    const int64_t n = state.range(0);
    /* Records in a ring twice the window: the slot an append fills left the
     * list n steps earlier. Keys only grow. */
    std::vector<uint32_t> records((size_t)(2 * n));
    uint32_t key = 1;
    size_t slot = 0;
    VRAKSkiplistDescription d;
    VRAKSkiplist_newDefaultAllocator(&d, VRAKSkiplist_getOptimumMaximumLevel((int32_t)n), (uint32_t)n);
    VRAKSkiplist list;
    VRAKSkiplist_init(&list, &d, VRAKOrderedDataType_compareUInt, nullptr, 0, 0);
    auto append = [&]() {
        records[slot] = key++;
        VRAKSkiplist_assertNodeEA(&list, nullptr, &records[slot], 0, 0);
        slot = slot + 1 == records.size() ? 0 : slot + 1;
    };
    for (int64_t i = 0; i < n; ++i) {
        append();
    }
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            void *first = VRAKSkiplistNode_getUserData(VRAKSkiplist_getFirstNode(&list));
            VRAKSkiplist_deleteNode(&list, VRAKSkiplist_removeNodeEA(&list, first));
            append();
        }
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
    VRAKSkiplist_finalize(&list);
    VRAKSkiplist_deleteDefaultAllocator(&d);
}

void BM_StdMapQueue(benchmark::State &state)
{
    const int64_t n = state.range(0);
    std::map<uint64_t, uint64_t> map;
    uint64_t next = 1;
    for (int64_t i = 0; i < n; ++i, ++next) {
        map.emplace_hint(map.end(), next, next);
    }
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i, ++next) {
            map.erase(map.begin());
            map.emplace_hint(map.end(), next, next);
        }
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
}

} // namespace

BENCHMARK(BM_FastPoolGetReturn)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MallocFree)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_SkiplistInsertFindRemove)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapInsertFindRemove)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkiplistQueue)->Arg(256)->Arg(100000);
BENCHMARK(BM_StdMapQueue)->Arg(256)->Arg(100000);
