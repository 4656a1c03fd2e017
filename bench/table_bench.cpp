/* Keyed lookup through a table cursor against std::unordered_map under a
 * std::mutex, and exclusive-area enter/leave against std::mutex, each with
 * one thread and with four threads sharing the table (or the lock). */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <stdint.h>

#include <mutex>
#include <unordered_map>

#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"
#include "vrak/worker/Worker.h"

namespace {

constexpr uint32_t KEY_COUNT = 1024;

struct Value {
    uint32_t a;
    uint32_t b;
    uint32_t c;
    uint32_t d;
};

struct TableSetup {
    VRAKWorkerFactory *factory = nullptr;
    VRAKExclusiveArea *databaseEa = nullptr;
    VRAKDatabase *database = nullptr;
    VRAKCursorPerWorker *perWorker = nullptr;
    VRAKExclusiveArea *area = nullptr;
    std::mutex mapMutex;
    std::unordered_map<uint32_t, Value> map;
    /* On a cache line of its own, as the library puts each area: the two
     * locks are compared without a neighbour sharing either line. */
    alignas(64) std::mutex plainMutex;

    TableSetup()
    {
        factory = VRAKWorkerFactory_new(64);
        VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory, "setup");
        databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
        database = VRAKDatabase_new(factory, databaseEa, NULL, worker);
        VRAKExclusiveArea *tableEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "table", worker);
        area = VRAKDatabase_createExclusiveAreaEx(database, 20, "bench", worker);
        VRAKOrderedDataType key, rw;
        VRAKOrderedDataType_define(&key, 4, 4, VRAKOrderedDataType_compareUInt, NULL);
        VRAKOrderedDataType_define(&rw, sizeof(Value), 4, VRAKOrderedDataType_compareQuadUInt, NULL);
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        struct VRAKFastBufferPoolGrowthProperty growth = {(int32_t)KEY_COUNT, -1, -1};
        struct VRAKHashedSkiplistProperty hash = {VRAKHash_hashSimpleInt, 64};
        VRAKDatabase_createTable(database, &ref, "bench", &key, NULL, &rw, &hash, tableEa, NULL, NULL, NULL,
                                 NULL, &growth, NULL, worker);
        perWorker = VRAKDatabase_createCursorPerWorker(database, &ref);
        VRAKCursor *cursor = NULL;
        VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, NULL, worker);
        VRAKCursor_lockTable(cursor, NULL);
        for (uint32_t k = 0; k < KEY_COUNT; ++k) {
            const Value v = {k, k + 1, k + 2, k + 3};
            VRAKCursor_assertAndReplaceRecord(cursor, NULL, NULL, NULL, &k, NULL, &v, NULL);
            map.emplace(k, v);
        }
        VRAKCursor_finish(cursor);
        /* The setup worker stays: the process ends with the benchmark. */
    }
};

TableSetup &setup()
{
    static TableSetup instance;
    return instance;
}

void BM_CursorLookup(benchmark::State &state)
{
    TableSetup &s = setup();
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(s.factory, "bench");
    uint32_t key = (uint32_t)state.thread_index() * 97u;
    uint64_t sum = 0;
    for (auto _ : state) {
        VRAKCursor *cursor = NULL;
        VRAKCursorPerWorker_assertAndStartCursorFnc(s.perWorker, &cursor, NULL, worker);
        key = (key + 7919u) % KEY_COUNT;
        Value v;
        if (VRAKCursor_gotoKeyEqual(cursor, NULL, &key)) {
            VRAKCursor_copyReadWriteArea(cursor, NULL, &v, sizeof(v), 0, 0);
            sum += v.b;
        }
        VRAKCursor_finish(cursor);
    }
    benchmark::DoNotOptimize(sum);
    VRAKWorkerFactory_destroyWorkerEx(s.factory, worker, worker);
}

void BM_UnorderedMapUnderMutex(benchmark::State &state)
{
    TableSetup &s = setup();
    uint32_t key = (uint32_t)state.thread_index() * 97u;
    uint64_t sum = 0;
    for (auto _ : state) {
        key = (key + 7919u) % KEY_COUNT;
        std::lock_guard<std::mutex> guard(s.mapMutex);
        auto it = s.map.find(key);
        if (it != s.map.end()) {
            Value v = it->second;
            sum += v.b;
        }
    }
    benchmark::DoNotOptimize(sum);
}

void BM_ExclusiveAreaEnterLeave(benchmark::State &state)
{
    TableSetup &s = setup();
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(s.factory, "bench");
    for (auto _ : state) {
        VRAKWorker_enterExclusiveArea(worker, NULL, s.area);
        VRAKWorker_leaveExclusiveArea(worker, NULL, s.area);
    }
    VRAKWorkerFactory_destroyWorkerEx(s.factory, worker, worker);
}

void BM_StdMutexLockUnlock(benchmark::State &state)
{
    TableSetup &s = setup();
    for (auto _ : state) {
        s.plainMutex.lock();
        s.plainMutex.unlock();
    }
}

BENCHMARK(BM_CursorLookup)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_UnorderedMapUnderMutex)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ExclusiveAreaEnterLeave)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_StdMutexLockUnlock)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
