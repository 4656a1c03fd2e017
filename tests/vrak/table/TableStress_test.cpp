/* Several threads asserting, modifying, copying, walking and removing
 * records of one table while another thread cleans it up. Every copy must be consistent:
 * the read-write area is {key, n, 2n} and a copy never sees a half-written
 * area or the bytes of another record. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "support/WorkerFixture.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"
#include "vrak/table/WeakReference.h"
#include "vrak/worker/Worker.h"

namespace {

struct Area {
    uint32_t key;
    uint32_t n;
    uint32_t twice;
    uint32_t pad;
};

constexpr uint32_t KEY_COUNT = 48;
constexpr int RECORD_AREAS = 4;

struct Shared {
    VRAKWorkerFactory *factory = nullptr;
    VRAKTable *table = nullptr;
    VRAKExclusiveArea *recordEa[RECORD_AREAS] = {};
    std::atomic<bool> stop{false};
    std::atomic<long> inconsistent{0};
    std::atomic<long> copies{0};
    std::atomic<long> asserts{0};
    std::atomic<long> removes{0};
    std::atomic<long> modifies{0};
    std::atomic<long> weakHits{0};
    std::atomic<long> walks{0};
    std::atomic<long> badWalks{0};
    std::atomic<int> finalizedRecords{0};
    /* Last weak reference made per key; readers follow it. Written and read
     * whole under a tiny spin so the reference itself is never torn. */
    std::atomic<uint64_t> refWord[KEY_COUNT] = {};
    VRAKWeakReferenceManager *manager = nullptr;
};

void onRecordFinalize(void *param, const void *, const void *, void *, VRAKWorker *)
{
    ++static_cast<Shared *>(param)->finalizedRecords;
}

uint64_t packRef(const VRAKWeakReference &r) { return ((uint64_t)r.slot << 32) | r.generation; }

void checkCopy(Shared &s, VRAKCursor *cursor, uint32_t key)
{
    Area copy = {};
    if (VRAKCursor_copyReadWriteArea(cursor, NULL, &copy, sizeof(copy), 0, 0)) {
        ++s.copies;
        if (copy.key != key || copy.twice != 2 * copy.n) {
            ++s.inconsistent;
        }
    }
}

void runWorker(Shared &s, int seed)
{
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(s.factory, "stress");
    ASSERT_NE(worker, nullptr);
    VRAKCursor cursor = {};
    ASSERT_EQ(VRAKTable_bindCursor(s.table, &cursor, worker), 1);
    std::mt19937 random(seed);
    while (!s.stop.load(std::memory_order_relaxed)) {
        const uint32_t key = random() % KEY_COUNT;
        const int op = random() % 10;
        if (!VRAKCursor_startFnc(&cursor, NULL)) {
            ADD_FAILURE() << "start";
            break;
        }
        if (op < 2) { /* assert (and publish a weak reference) */
            VRAKExclusiveArea *ea = s.recordEa[key % RECORD_AREAS];
            if (VRAKCursor_lockTable(&cursor, NULL)) {
                int32_t reason = 0, exists = 0;
                VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
                Area *area = static_cast<Area *>(
                    VRAKCursor_assertAndModifyReadWriteArea(&cursor, &reason, &exists, &ref, &key, NULL, ea));
                if (area != nullptr) {
                    if (!exists) {
                        area->key = key;
                    }
                    area->n += 1;
                    area->twice = 2 * area->n;
                    VRAKCursor_finishReadWriteArea(&cursor);
                    s.refWord[key].store(packRef(ref), std::memory_order_relaxed);
                    ++s.asserts;
                }
            }
        } else if (op < 4) { /* modify in place, racing with removals */
            if (VRAKCursor_gotoKeyEqual(&cursor, NULL, &key)) {
                int32_t reason = 0;
                Area *area = static_cast<Area *>(VRAKCursor_modifyReadWriteAreaSafe(&cursor, &reason));
                if (area != nullptr) {
                    area->n += 3;
                    area->twice = 2 * area->n;
                    VRAKCursor_finishReadWriteArea(&cursor);
                    ++s.modifies;
                } else if (reason != VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED) {
                    ADD_FAILURE() << std::hex << reason;
                }
            }
        } else if (op < 8) { /* copy by key or through the weak reference */
            if (op < 6) {
                if (VRAKCursor_gotoKeyEqual(&cursor, NULL, &key)) {
                    checkCopy(s, &cursor, key);
                }
            } else if (op == 6 && (key & 1) == 0) { /* walk the whole table without a lock */
                VRAKCursor_gotoTopFnc(&cursor);
                int32_t bucket = -1;
                uint32_t previous = 0;
                while (VRAKCursor_gotoNextFnc(&cursor)) {
                    const uint32_t k = *static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&cursor));
                    const int32_t b = cursor.currentNode->bucketIndex;
                    if (k >= KEY_COUNT || b < bucket || (b == bucket && k <= previous)) {
                        ++s.badWalks;
                        break;
                    }
                    bucket = b;
                    previous = k;
                    checkCopy(s, &cursor, k);
                }
                ++s.walks;
            } else {
                const uint64_t word = s.refWord[key].load(std::memory_order_relaxed);
                VRAKWeakReference ref = {s.manager, (uint32_t)(word >> 32), (uint32_t)word};
                if (word != 0 && VRAKCursor_gotoWeakReference(&cursor, NULL, &ref)) {
                    ++s.weakHits;
                    checkCopy(s, &cursor, key);
                }
            }
        } else { /* remove */
            if (VRAKCursor_lockTable(&cursor, NULL) && VRAKCursor_gotoKeyEqual(&cursor, NULL, &key)) {
                int32_t removed = 0;
                if (VRAKCursor_removeRecord(&cursor, NULL, &removed) && !removed) {
                    ++s.removes;
                }
            }
        }
        VRAKCursor_finish(&cursor);
    }
    VRAKCursor_unbind(&cursor, worker);
    VRAKWorkerFactory_destroyWorkerEx(s.factory, worker, worker);
}

class TableStressTest : public logtest::LogFixture {};

TEST_F(TableStressTest, ConcurrentAssertModifyCopyRemoveAndCleanup)
{
    Shared s;
    s.factory = VRAKWorkerFactory_new(64);
    ASSERT_NE(s.factory, nullptr);
    VRAKExclusiveArea *tableEa = VRAKWorkerFactory_createExclusiveAreaEx(s.factory, 10, "table");
    VRAKExclusiveArea *cursorEa = VRAKWorkerFactory_createExclusiveAreaEx(s.factory, 20, "cursor");
    for (VRAKExclusiveArea *&ea : s.recordEa) {
        ea = VRAKWorkerFactory_createExclusiveAreaEx(s.factory, 15, "record");
    }
    VRAKSkiplistDescription nodeAllocator = {};
    ASSERT_TRUE(VRAKSkiplist_newDefaultAllocatorSafe(&nodeAllocator, 7, 64));
    s.manager = VRAKWeakReferenceManager_new(1, -1, cursorEa);
    ASSERT_NE(s.manager, nullptr);
    VRAKOrderedDataType keyType, rwType;
    VRAKOrderedDataType_define(&keyType, 4, 4, VRAKOrderedDataType_compareUInt, NULL);
    VRAKOrderedDataType_define(&rwType, sizeof(Area), 8, VRAKOrderedDataType_compareQuadUInt, NULL);
    struct VRAKFastBufferPoolGrowthProperty growth = {8, -1, -1};
    struct VRAKHashedSkiplistProperty hash = {VRAKHash_hashSimpleInt, 5};
    s.table = VRAKTable_new("stress", &keyType, NULL, &rwType, &hash, &nodeAllocator, &growth, s.manager, tableEa,
                            cursorEa, NULL, NULL, onRecordFinalize, &s, NULL);
    ASSERT_NE(s.table, nullptr);

    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(runWorker, std::ref(s), 1234 + i);
    }
    std::thread cleaner([&] {
        VRAKWorker *worker = VRAKWorkerFactory_createWorker(s.factory, "cleaner");
        while (!s.stop.load(std::memory_order_relaxed)) {
            int32_t finished = 0;
            EXPECT_EQ(VRAKTable_cleanup(s.table, &finished, worker), 1);
            EXPECT_EQ(finished, 0);
            std::this_thread::yield();
        }
        VRAKWorkerFactory_destroyWorkerEx(s.factory, worker, worker);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    s.stop = true;
    for (std::thread &t : threads) {
        t.join();
    }
    cleaner.join();

    EXPECT_EQ(s.inconsistent.load(), 0);
    EXPECT_EQ(s.badWalks.load(), 0) << "a lock-free walk left key order";
    EXPECT_GT(s.walks.load(), 0);
    EXPECT_GT(s.copies.load(), 0);
    EXPECT_GT(s.asserts.load(), 0);
    EXPECT_GT(s.removes.load(), 0);
    EXPECT_GT(s.modifies.load(), 0);

    /* Every removed record is reclaimed once no cursor is started. */
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(s.factory, "final");
    int32_t finished = 0;
    ASSERT_EQ(VRAKTable_cleanup(s.table, &finished, worker), 1);
    EXPECT_EQ(s.table->deferredList, nullptr);
    EXPECT_EQ(s.finalizedRecords.load(), s.removes.load());
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker, NULL, tableEa), 1);
    ASSERT_EQ(VRAKTable_removeTableTableEA(s.table, worker), 1);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker, NULL, tableEa), 1);
    ASSERT_EQ(VRAKTable_cleanup(s.table, &finished, worker), 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(s.manager->inUse, 0u);
    for (VRAKExclusiveArea *ea : s.recordEa) {
        EXPECT_EQ(ea->refCount, 0);
    }
    VRAKTable_delete(s.table);
    VRAKWeakReferenceManager_delete(s.manager);
    VRAKSkiplist_deleteDefaultAllocatorSafe(&nodeAllocator);
    for (VRAKExclusiveArea *ea : {tableEa, cursorEa, s.recordEa[0], s.recordEa[1], s.recordEa[2], s.recordEa[3]}) {
        VRAKWorkerFactory_destroyExclusiveArea(s.factory, ea);
    }
    VRAKWorkerFactory_delete(s.factory);
}

} // namespace
