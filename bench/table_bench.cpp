/* Keyed lookup through a table cursor against std::unordered_map under a
 * std::mutex, and exclusive-area enter/leave against std::mutex, each with
 * one thread and with four threads sharing the table (or the lock).
 * BM_CursorStartFinish starts and finishes a bound cursor without reading,
 * what keeps a lock-free reader's records from being freed, against the
 * plain way of doing that, holding a mutex (BM_StdMutexLockUnlock).
 * BM_ReopenUnderRecordArea reaches one of 64 records by its weak reference
 * with the record's area held and changes a word of it, without a cursor
 * (VRAKTable_reopenRecordRecordEA), against the same through a started
 * per-worker cursor (BM_CursorWeakReferenceUnderRecordArea: start, go to the
 * reference, open and finish the read-write area, finish); both enter and
 * leave the area in each round.
 *
 * Growth: BM_CursorLookupGrowth/records:N/spread:S/level:L looks keys up in
 * tables of 10^2 to 10^6 records (64 buckets, as above) of a database whose
 * skiplists have maximum level L (20, the default, or 7, the former one),
 * against std::map of the same keys (BM_StdMapLookupGrowth). Spread 0 cycles through 64 keys spread
 * over the whole table, the few records a data path asks for again and
 * again among many; spread 1 walks every key in a scattered order, where
 * cache misses grow with the table for any container. A lookup should cost
 * within twice its cost at 100 records at every size (spread 0). */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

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
    /* Records under a record area, reached by weak reference. */
    static constexpr uint32_t AREA_RECORD_COUNT = 64;
    VRAKExclusiveArea *recordArea = nullptr;
    VRAKTable *table = nullptr;
    VRAKWeakReference areaRecords[AREA_RECORD_COUNT] = {};

    TableSetup()
    {
        factory = VRAKWorkerFactory_new(64);
        VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory, "setup");
        databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
        database = VRAKDatabase_new(factory, databaseEa, nullptr, worker);
        VRAKExclusiveArea *tableEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "table", worker);
        area = VRAKDatabase_createExclusiveAreaEx(database, 20, "bench", worker);
        VRAKOrderedDataType key, rw;
        VRAKOrderedDataType_define(&key, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
        VRAKOrderedDataType_define(&rw, sizeof(Value), 4, VRAKOrderedDataType_compareQuadUInt, nullptr);
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        struct VRAKFastBufferPoolGrowthProperty growth = {(int32_t)KEY_COUNT, -1, -1};
        struct VRAKHashedSkiplistProperty hash = {VRAKHash_hashSimpleInt, 64};
        VRAKDatabase_createTable(database, &ref, "bench", &key, nullptr, &rw, &hash, tableEa, nullptr, nullptr, nullptr,
                                 nullptr, &growth, nullptr, worker);
        perWorker = VRAKDatabase_createCursorPerWorker(database, &ref);
        VRAKCursor *cursor = nullptr;
        VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker);
        VRAKCursor_lockTable(cursor, nullptr);
        for (uint32_t k = 0; k < KEY_COUNT; ++k) {
            const Value v = {k, k + 1, k + 2, k + 3};
            VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, nullptr, &k, nullptr, &v, nullptr);
            map.emplace(k, v);
        }
        recordArea = VRAKDatabase_createExclusiveAreaEx(database, 30, "record", worker);
        for (uint32_t i = 0; i < AREA_RECORD_COUNT; ++i) {
            const uint32_t k = KEY_COUNT + i;
            const Value v = {k, k + 1, k + 2, k + 3};
            VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, &areaRecords[i], &k, nullptr, &v, recordArea);
        }
        table = cursor->table;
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
        VRAKCursor *cursor = nullptr;
        VRAKCursorPerWorker_assertAndStartCursorFnc(s.perWorker, &cursor, nullptr, worker);
        key = (key + 7919u) % KEY_COUNT;
        Value v;
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
            VRAKCursor_copyReadWriteArea(cursor, nullptr, &v, sizeof(v), 0, 0);
            sum += v.b;
        }
        VRAKCursor_finish(cursor);
    }
    benchmark::DoNotOptimize(sum);
    VRAKWorkerFactory_destroyWorkerEx(s.factory, worker, worker);
}

void BM_CursorStartFinish(benchmark::State &state)
{
    TableSetup &s = setup();
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(s.factory, "bench");
    VRAKCursor *cursor = nullptr;
    VRAKCursorPerWorker_assertAndStartCursorFnc(s.perWorker, &cursor, nullptr, worker);
    VRAKCursor_finish(cursor);
    for (auto _ : state) {
        benchmark::DoNotOptimize(VRAKCursor_startFnc(cursor, nullptr));
        VRAKCursor_finish(cursor);
    }
    VRAKWorkerFactory_destroyWorkerEx(s.factory, worker, worker);
}

/* One round per iteration: the area entered, one of the records under it
 * changed by `change`, the area left. */
template <typename Change>
void changeUnderRecordArea(benchmark::State &state, Change change)
{
    TableSetup &s = setup();
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(s.factory, "bench");
    uint32_t i = 0;
    for (auto _ : state) {
        i = (i + 17u) % TableSetup::AREA_RECORD_COUNT;
        VRAKWorker_enterExclusiveArea(worker, nullptr, s.recordArea);
        change(s, worker, s.areaRecords[i]);
        VRAKWorker_leaveExclusiveArea(worker, nullptr, s.recordArea);
    }
    VRAKWorkerFactory_destroyWorkerEx(s.factory, worker, worker);
}

void BM_ReopenUnderRecordArea(benchmark::State &state)
{
    changeUnderRecordArea(state, [](TableSetup &s, VRAKWorker *, const VRAKWeakReference &ref) {
        VRAKTableOpenRecord open;
        if (VRAKTable_reopenRecordRecordEA(s.table, nullptr, &open, &ref, s.recordArea)) {
            ++static_cast<Value *>(open.readWriteArea)->d;
            VRAKTable_closeRecordRecordEA(&open);
        }
    });
}

void BM_CursorWeakReferenceUnderRecordArea(benchmark::State &state)
{
    changeUnderRecordArea(state, [](TableSetup &s, VRAKWorker *worker, const VRAKWeakReference &ref) {
        VRAKCursor *cursor = nullptr;
        VRAKCursorPerWorker_assertAndStartCursorFnc(s.perWorker, &cursor, nullptr, worker);
        if (VRAKCursor_gotoWeakReference(cursor, nullptr, &ref)) {
            Value *v = static_cast<Value *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, nullptr));
            if (v != nullptr) {
                ++v->d;
                VRAKCursor_finishReadWriteArea(cursor);
            }
        }
        VRAKCursor_finish(cursor);
    });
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
        VRAKWorker_enterExclusiveArea(worker, nullptr, s.area);
        VRAKWorker_leaveExclusiveArea(worker, nullptr, s.area);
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

/* One table of `count` records, keys 0 .. count - 1, and the same keys in
 * a std::map; made on first use and kept until the process ends. */
struct GrowthSetup {
    VRAKCursorPerWorker *perWorker = nullptr;
    std::map<uint32_t, Value> map;
};

/* A database whose skiplists have the given maximum level (the default
 * one, or the former default of 7 for comparison). */
VRAKDatabase *databaseWithLevel(uint8_t level, VRAKWorker *worker)
{
    static std::map<uint8_t, VRAKDatabase *> databases;
    VRAKDatabase *&database = databases[level];
    if (database != nullptr) return database;
    TableSetup &s = setup();
    VRAKDatabaseProperty property = VRAK_DATABASE_PROPERTY_DEFAULT;
    property.maxSkiplistLevel = level;
    VRAKExclusiveArea *ea = VRAKWorkerFactory_createExclusiveAreaEx(s.factory, 100, "growthDatabase");
    database = VRAKDatabase_new(s.factory, ea, &property, worker);
    return database;
}

GrowthSetup &growthSetup(uint32_t count, uint8_t level)
{
    static std::map<std::pair<uint32_t, uint8_t>, std::unique_ptr<GrowthSetup>> setups;
    std::unique_ptr<GrowthSetup> &slot = setups[{count, level}];
    if (slot) return *slot;
    slot = std::make_unique<GrowthSetup>();
    TableSetup &s = setup();
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(s.factory, "growthSetup");
    VRAKDatabase *database = databaseWithLevel(level, worker);
    VRAKExclusiveArea *tableEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "growthTable", worker);
    VRAKOrderedDataType key, rw;
    VRAKOrderedDataType_define(&key, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
    VRAKOrderedDataType_define(&rw, sizeof(Value), 4, VRAKOrderedDataType_compareQuadUInt, nullptr);
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    struct VRAKFastBufferPoolGrowthProperty growth = {(int32_t)count, -1, -1};
    struct VRAKHashedSkiplistProperty hash = {VRAKHash_hashSimpleInt, 64};
    const std::string name = "growth" + std::to_string(count);
    VRAKDatabase_createTable(database, &ref, name.c_str(), &key, nullptr, &rw, &hash, tableEa, nullptr, nullptr,
                             nullptr, nullptr, &growth, nullptr, worker);
    slot->perWorker = VRAKDatabase_createCursorPerWorker(database, &ref);
    VRAKCursor *cursor = nullptr;
    VRAKCursorPerWorker_assertAndStartCursorFnc(slot->perWorker, &cursor, nullptr, worker);
    VRAKCursor_lockTable(cursor, nullptr);
    for (uint32_t k = 0; k < count; ++k) {
        const Value v = {k, k + 1, k + 2, k + 3};
        VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, nullptr, &k, nullptr, &v, nullptr);
        slot->map.emplace(k, v);
    }
    VRAKCursor_finish(cursor);
    return *slot;
}

/* The next key: spread 0 cycles through 64 keys spread over the table,
 * spread 1 steps through every key by a stride prime to the count. */
inline uint32_t nextGrowthKey(uint32_t step, uint32_t count, int64_t spread)
{
    if (spread == 0) return (uint32_t)(((uint64_t)(step % 64) * count) / 64);
    return (uint32_t)(((uint64_t)step * 2654435761u) % count);
}

void BM_CursorLookupGrowth(benchmark::State &state)
{
    const uint32_t count = (uint32_t)state.range(0);
    GrowthSetup &g = growthSetup(count, (uint8_t)state.range(2));
    TableSetup &s = setup();
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(s.factory, "bench");
    uint32_t step = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        VRAKCursor *cursor = nullptr;
        VRAKCursorPerWorker_assertAndStartCursorFnc(g.perWorker, &cursor, nullptr, worker);
        const uint32_t key = nextGrowthKey(step++, count, state.range(1));
        Value v;
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
            VRAKCursor_copyReadWriteArea(cursor, nullptr, &v, sizeof(v), 0, 0);
            sum += v.b;
        }
        VRAKCursor_finish(cursor);
    }
    if (sum == 0) state.SkipWithError("no record found");
    benchmark::DoNotOptimize(sum);
    VRAKWorkerFactory_destroyWorkerEx(s.factory, worker, worker);
}

void BM_StdMapLookupGrowth(benchmark::State &state)
{
    const uint32_t count = (uint32_t)state.range(0);
    GrowthSetup &g = growthSetup(count, (uint8_t)state.range(2));
    uint32_t step = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        const uint32_t key = nextGrowthKey(step++, count, state.range(1));
        auto it = g.map.find(key);
        if (it != g.map.end()) sum += it->second.b;
    }
    benchmark::DoNotOptimize(sum);
}

/* Level: the database's maximum skiplist level, the default (20) or the
 * former default of 7 (the table's rows only). */
void growthSizes(benchmark::internal::Benchmark *b, bool withFormerLevel)
{
    b->ArgNames({"records", "spread", "level"});
    for (const int64_t spread : {0, 1}) {
        for (const int64_t count : {100, 1000, 10000, 100000, 1000000}) {
            b->Args({count, spread, 20});
            if (withFormerLevel) b->Args({count, spread, 7});
        }
    }
}

BENCHMARK(BM_CursorLookup)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_CursorStartFinish)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ReopenUnderRecordArea)->UseRealTime();
BENCHMARK(BM_CursorWeakReferenceUnderRecordArea)->UseRealTime();
BENCHMARK(BM_CursorLookupGrowth)->Apply([](benchmark::internal::Benchmark *b) { growthSizes(b, true); });
BENCHMARK(BM_StdMapLookupGrowth)->Apply([](benchmark::internal::Benchmark *b) { growthSizes(b, false); });
BENCHMARK(BM_UnorderedMapUnderMutex)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ExclusiveAreaEnterLeave)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_StdMutexLockUnlock)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
