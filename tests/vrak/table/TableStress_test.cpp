/* Several threads asserting, modifying, copying, walking and removing
 * records of one table while another thread cleans it up. Every copy must be consistent:
 * the read-write area is {key, n, 2n} and a copy never sees a half-written
 * area or the bytes of another record. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "support/WorkerFixture.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"
#include "vrak/table/WeakReference.h"
#include "vrak/worker/Worker.h"

namespace table_stress_test {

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
    if (VRAKCursor_copyReadWriteArea(cursor, nullptr, &copy, sizeof(copy), 0, 0)) {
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
        if (!VRAKCursor_startFnc(&cursor, nullptr)) {
            ADD_FAILURE() << "start";
            break;
        }
        if (op < 2) { /* assert (and publish a weak reference) */
            VRAKExclusiveArea *ea = s.recordEa[key % RECORD_AREAS];
            if (VRAKCursor_lockTable(&cursor, nullptr)) {
                int32_t reason = 0, exists = 0;
                VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
                Area *area = static_cast<Area *>(
                    VRAKCursor_assertAndModifyReadWriteArea(&cursor, &reason, &exists, &ref, &key, nullptr, ea));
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
            if (VRAKCursor_gotoKeyEqual(&cursor, nullptr, &key)) {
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
                if (VRAKCursor_gotoKeyEqual(&cursor, nullptr, &key)) {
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
                if (word != 0 && VRAKCursor_gotoWeakReference(&cursor, nullptr, &ref)) {
                    ++s.weakHits;
                    checkCopy(s, &cursor, key);
                }
            }
        } else { /* remove */
            if (VRAKCursor_lockTable(&cursor, nullptr) && VRAKCursor_gotoKeyEqual(&cursor, nullptr, &key)) {
                int32_t removed = 0;
                if (VRAKCursor_removeRecord(&cursor, nullptr, &removed) && !removed) {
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
    VRAKOrderedDataType_define(&keyType, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
    VRAKOrderedDataType_define(&rwType, sizeof(Area), 8, VRAKOrderedDataType_compareQuadUInt, nullptr);
    struct VRAKFastBufferPoolGrowthProperty growth = {8, -1, -1};
    struct VRAKHashedSkiplistProperty hash = {VRAKHash_hashSimpleInt, 5};
    s.table = VRAKTable_new("stress", &keyType, nullptr, &rwType, &hash, &nodeAllocator, &growth, s.manager, tableEa,
                            cursorEa, nullptr, nullptr, onRecordFinalize, &s, nullptr);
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
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker, nullptr, tableEa), 1);
    ASSERT_EQ(VRAKTable_removeTableTableEA(s.table, worker), 1);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker, nullptr, tableEa), 1);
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

/* Records asserted and removed, over and over, through cursors that never
 * lock the table (as the remote-participant helpers of participant
 * discovery's tests do) while another thread cleans the table up: the
 * clean-up returns freed records to the table's record pool and unlinks
 * them from the deferred list under the table area, so the changes must
 * take it too. Otherwise the pool handed one record out twice, the record
 * went into the deferred list twice, and the clean-up went round that
 * list forever holding the table area. Every removed record is finalized
 * exactly once and nothing is left over. */
TEST_F(TableStressTest, ChangesThroughCursorsThatNeverLockTheTableRaceTheCleanUp)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr uint32_t ROUNDS = 4000;
#else
    constexpr uint32_t ROUNDS = 40000;
#endif
    constexpr uint32_t KEYS = 8;
    Shared s;
    s.factory = VRAKWorkerFactory_new(64);
    ASSERT_NE(s.factory, nullptr);
    VRAKExclusiveArea *tableEa = VRAKWorkerFactory_createExclusiveAreaEx(s.factory, 10, "table");
    VRAKExclusiveArea *cursorEa = VRAKWorkerFactory_createExclusiveAreaEx(s.factory, 20, "cursor");
    VRAKSkiplistDescription nodeAllocator = {};
    ASSERT_TRUE(VRAKSkiplist_newDefaultAllocatorSafe(&nodeAllocator, 7, 64));
    VRAKOrderedDataType keyType;
    VRAKOrderedDataType_define(&keyType, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
    struct VRAKFastBufferPoolGrowthProperty growth = {2, -1, 2};
    s.table = VRAKTable_new("unlocked", &keyType, nullptr, nullptr, nullptr, &nodeAllocator, &growth, nullptr, tableEa,
                            cursorEa, nullptr, nullptr, onRecordFinalize, &s, nullptr);
    ASSERT_NE(s.table, nullptr);

    VRAKWorker *worker = VRAKWorkerFactory_createWorker(s.factory, "changer");
    VRAKCursor cursor = {};
    ASSERT_EQ(VRAKTable_bindCursor(s.table, &cursor, worker), 1);
    std::thread cleaner([&] {
        VRAKWorker *cleaning = VRAKWorkerFactory_createWorker(s.factory, "cleaner");
        while (!s.stop.load(std::memory_order_relaxed)) {
            int32_t finished = 0;
            EXPECT_EQ(VRAKTable_cleanup(s.table, &finished, cleaning), 1);
        }
        VRAKWorkerFactory_destroyWorkerEx(s.factory, cleaning, cleaning);
    });
    for (uint32_t round = 0; round < ROUNDS; ++round) {
        const uint32_t key = round % KEYS;
        if (!VRAKCursor_startFnc(&cursor, nullptr)) {
            ADD_FAILURE() << "start " << round;
            break;
        }
        int32_t exists = -1;
        EXPECT_EQ(VRAKCursor_assertRecord(&cursor, nullptr, &exists, nullptr, &key, nullptr), 1) << round;
        EXPECT_EQ(exists, 0) << round;
        int32_t removed = -1;
        EXPECT_EQ(VRAKCursor_removeRecord(&cursor, nullptr, &removed), 1) << round;
        EXPECT_EQ(removed, 0) << round;
        VRAKCursor_finish(&cursor);
        if (HasFailure()) break;
    }
    s.stop = true;
    cleaner.join();

    int32_t finished = 0;
    ASSERT_EQ(VRAKTable_cleanup(s.table, &finished, worker), 1);
    EXPECT_EQ(s.table->deferredList, nullptr);
    EXPECT_EQ(s.table->index->nodeCount, 0);
    EXPECT_EQ(s.finalizedRecords.load(), (int)ROUNDS);
    VRAKCursor_unbind(&cursor, worker);
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker, nullptr, tableEa), 1);
    ASSERT_EQ(VRAKTable_removeTableTableEA(s.table, worker), 1);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker, nullptr, tableEa), 1);
    ASSERT_EQ(VRAKTable_cleanup(s.table, &finished, worker), 1);
    EXPECT_EQ(finished, 1);
    VRAKTable_delete(s.table);
    VRAKSkiplist_deleteDefaultAllocatorSafe(&nodeAllocator);
    VRAKWorkerFactory_destroyWorkerEx(s.factory, worker, worker);
    VRAKWorkerFactory_destroyExclusiveArea(s.factory, tableEa);
    VRAKWorkerFactory_destroyExclusiveArea(s.factory, cursorEa);
    VRAKWorkerFactory_delete(s.factory);
}

/* Lock-free lookups of keys that stay in the table while another thread
 * grows it through several key directories, empties it again (which moves
 * the directory on to a clean one) and cleans it up, freeing the retired
 * directories: every lookup of a staying key finds its own record, and a
 * lookup of a coming and going key finds that key or nothing. */
TEST_F(TableStressTest, LookupsFindStayingKeysWhileTheKeyDirectoryGrowsAndIsRetired)
{
    constexpr uint32_t STAYING = 2000, CHURN = 6000, ROUNDS = 3, CHURN_BASE = 100000;
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(64);
    ASSERT_NE(factory, nullptr);
    VRAKExclusiveArea *tableEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 10, "table");
    VRAKExclusiveArea *cursorEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 20, "cursor");
    VRAKSkiplistDescription nodeAllocator = {};
    ASSERT_TRUE(VRAKSkiplist_newDefaultAllocatorSafe(&nodeAllocator, 12, 64));
    VRAKOrderedDataType keyType, rwType;
    VRAKOrderedDataType_define(&keyType, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
    VRAKOrderedDataType_define(&rwType, sizeof(Area), 8, VRAKOrderedDataType_compareQuadUInt, nullptr);
    struct VRAKFastBufferPoolGrowthProperty growth = {64, -1, -1};
    struct VRAKHashedSkiplistProperty hash = {VRAKHash_hashSimpleInt, 4};
    VRAKTable *table = VRAKTable_new("growing", &keyType, nullptr, &rwType, &hash, &nodeAllocator, &growth, nullptr,
                                     tableEa, cursorEa, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(table, nullptr);
    VRAKWorker *writer = VRAKWorkerFactory_createWorker(factory, "writer");
    VRAKCursor writerCursor = {};
    ASSERT_EQ(VRAKTable_bindCursor(table, &writerCursor, writer), 1);
    auto change = [&](uint32_t key, bool insert) {
        ASSERT_EQ(VRAKCursor_startFnc(&writerCursor, nullptr), 1);
        ASSERT_EQ(VRAKCursor_lockTable(&writerCursor, nullptr), 1);
        if (insert) {
            const Area area = {key, key, 2 * key, 0};
            EXPECT_EQ(VRAKCursor_assertAndReplaceRecord(&writerCursor, nullptr, nullptr, nullptr, &key, nullptr, &area,
                                                        nullptr),
                      1);
        } else {
            EXPECT_EQ(VRAKCursor_gotoKeyEqual(&writerCursor, nullptr, &key), 1) << key;
            EXPECT_EQ(VRAKCursor_removeRecord(&writerCursor, nullptr, nullptr), 1);
        }
        VRAKCursor_finish(&writerCursor);
    };
    for (uint32_t k = 0; k < STAYING; ++k) {
        change(k, true);
    }

    std::atomic<bool> stop{false};
    std::atomic<long> lookups{0}, missing{0}, wrong{0};
    auto read = [&](int seed) {
        VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory, "reader");
        VRAKCursor cursor = {};
        ASSERT_EQ(VRAKTable_bindCursor(table, &cursor, worker), 1);
        std::mt19937 random(seed);
        while (!stop.load(std::memory_order_relaxed)) {
            const bool staying = (random() & 3) != 0;
            const uint32_t key = staying ? random() % STAYING : CHURN_BASE + random() % CHURN;
            ASSERT_EQ(VRAKCursor_startFnc(&cursor, nullptr), 1);
            if (VRAKCursor_gotoKeyEqual(&cursor, nullptr, &key)) {
                Area copy = {};
                if (*static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&cursor)) != key ||
                    (VRAKCursor_copyReadWriteArea(&cursor, nullptr, &copy, sizeof(copy), 0, 0) &&
                     (copy.key != key || copy.twice != 2 * key))) {
                    ++wrong;
                }
            } else if (staying) {
                ++missing;
            }
            VRAKCursor_finish(&cursor);
            ++lookups;
        }
        VRAKCursor_unbind(&cursor, worker);
        VRAKWorkerFactory_destroyWorkerEx(factory, worker, worker);
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back(read, 99 + i);
    }
    int retiredSeen = 0;
    for (uint32_t round = 0; round < ROUNDS; ++round) {
        for (int insert = 1; insert >= 0; --insert) {
            for (uint32_t k = 0; k < CHURN; ++k) {
                change(CHURN_BASE + k, insert != 0);
                if (k % 256 == 0) {
                    retiredSeen += table->retiredKeyDirectories != nullptr;
                    int32_t finished = -1;
                    EXPECT_EQ(VRAKTable_cleanup(table, &finished, writer), 1);
                }
            }
        }
    }
    stop = true;
    for (std::thread &t : readers) {
        t.join();
    }
    EXPECT_EQ(missing.load(), 0) << "a staying key was not found";
    EXPECT_EQ(wrong.load(), 0) << "a lookup found another key's record";
    EXPECT_GT(lookups.load(), 0);
    EXPECT_GT(retiredSeen, 0) << "the directory grew and was retired";
    int32_t finished = -1;
    ASSERT_EQ(VRAKTable_cleanup(table, &finished, writer), 1);
    EXPECT_EQ(table->retiredKeyDirectories, nullptr);
    EXPECT_EQ(table->deferredList, nullptr);
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(writer, nullptr, tableEa), 1);
    ASSERT_EQ(VRAKTable_removeTableTableEA(table, writer), 1);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(writer, nullptr, tableEa), 1);
    VRAKCursor_unbind(&writerCursor, writer);
    ASSERT_EQ(VRAKTable_cleanup(table, &finished, writer), 1);
    EXPECT_EQ(finished, 1);
    VRAKTable_delete(table);
    VRAKSkiplist_deleteDefaultAllocatorSafe(&nodeAllocator);
    VRAKWorkerFactory_destroyWorkerEx(factory, writer, writer);
    VRAKWorkerFactory_destroyExclusiveArea(factory, tableEa);
    VRAKWorkerFactory_destroyExclusiveArea(factory, cursorEa);
    VRAKWorkerFactory_delete(factory);
}

/* Readers start cursors, find records without a lock and read their
 * read-only areas with plain loads before they finish, over and over, while
 * one thread asserts and removes records and cleans the table up, and at the
 * end of each round removes the table and cleans it up until it is
 * finalized, the readers still starting. The record finalizer clears the
 * area's live mark with a plain store: a record freed while a started cursor
 * can still reach it shows as a cleared mark or another key's area, and to
 * the thread sanitizer as that store racing the reader's load. Half of the
 * readers' reads are reopens by weak reference under the record's area with
 * no cursor started, which the same mark checks. Once the table is removed
 * every start fails, so the clean-up finishes it. */
struct Mark {
    uint32_t key;
    uint32_t live;
};

constexpr uint32_t ROUND_KEYS = 16;
constexpr int ROUND_RECORD_AREAS = 2;

struct Rounds {
    VRAKWorkerFactory *factory = nullptr;
    VRAKWeakReferenceManager *manager = nullptr;
    VRAKExclusiveArea *recordEa[ROUND_RECORD_AREAS] = {};
    std::atomic<VRAKTable *> table{nullptr};
    std::atomic<int> round{0};
    std::atomic<int> readersDone{0};
    /* Set once the round's changes are made; then counts the readers that
     * have read the changed table once (see readRound). */
    std::atomic<bool> changed{false};
    std::atomic<int> readersAfterChanges{0};
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> stale{0};
    std::atomic<long> finalized{0};
    std::atomic<long> reopens{0};
    std::atomic<long> refusedReopens{0};
    std::atomic<long> wrongReasons{0};
    /* The last reference given per key in this round: slot and generation
     * (0: none yet); the manager is the one above. */
    std::atomic<uint64_t> refWord[ROUND_KEYS] = {};
};

VRAKExclusiveArea *roundRecordEa(Rounds &r, uint32_t key) { return r.recordEa[key % ROUND_RECORD_AREAS]; }

/* Reads a found record's mark with plain loads, sometimes giving the
 * clean-up a chance in the middle, and counts a mark that is not key's live
 * one. */
void checkMark(Rounds &r, const Mark *mark, uint32_t key, std::mt19937 &random)
{
    if ((random() & 7) == 0) {
        std::this_thread::yield();
    }
    if (mark->live != 1 || mark->key != key) {
        ++r.stale;
    }
}

/* A reopen of key's record under its area, without a cursor, while the
 * changer removes it, the clean-up frees it and the table goes: a record
 * that reopens is never one the clean-up freed (its mark cleared, or
 * another key's), and a refusal names a record or table that is gone. */
void reopenOnce(Rounds &r, VRAKTable *table, uint32_t key, VRAKWorker *worker, std::mt19937 &random)
{
    const uint64_t word = r.refWord[key].load(std::memory_order_relaxed);
    if (word == 0) {
        return;
    }
    const VRAKWeakReference ref = {r.manager, (uint32_t)(word >> 32), (uint32_t)word};
    VRAKExclusiveArea *area = roundRecordEa(r, key);
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker, nullptr, area), 1);
    VRAKTableOpenRecord open;
    int32_t reason = 0;
    if (VRAKTable_reopenRecordRecordEA(table, &reason, &open, &ref, area)) {
        checkMark(r, static_cast<const Mark *>(open.readOnlyArea), key, random);
        ++r.reopens;
        VRAKTable_closeRecordRecordEA(&open);
    } else if (reason == VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE ||
               reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED) {
        ++r.refusedReopens;
    } else {
        ++r.wrongReasons;
    }
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker, nullptr, area), 1);
}

void clearMark(void *param, const void *, const void *readOnly, void *, VRAKWorker *)
{
    static_cast<Mark *>(const_cast<void *>(readOnly))->live = 0;
    ++static_cast<Rounds *>(param)->finalized;
}

/* Reads the current round's table until its cursor no longer starts. */
void readRound(Rounds &r, VRAKTable *table, VRAKWorker *worker, std::mt19937 &random)
{
    VRAKCursor cursor = {};
    if (!VRAKTable_bindCursor(table, &cursor, worker)) {
        return; /* removed before this reader came */
    }
    bool readAfterChanges = false;
    while (VRAKCursor_startFnc(&cursor, nullptr)) {
        /* Started after the changes: this pass reads the changed table, and
         * the changer removes it only once every reader has made one. */
        const bool afterChanges = !readAfterChanges && r.changed.load(std::memory_order_acquire);
        const uint32_t key = random() % ROUND_KEYS;
        if ((random() & 1) != 0) {
            /* The started cursor told that the table is not removed yet, so
             * the changer cannot delete it before this reader reports the
             * round done; the reopen itself runs with no cursor started. */
            VRAKCursor_finish(&cursor);
            reopenOnce(r, table, key, worker, random);
        } else {
            if (VRAKCursor_gotoKeyEqual(&cursor, nullptr, &key)) {
                checkMark(r, static_cast<const Mark *>(VRAKCursor_getReadOnlyAreaFnc(&cursor)), key, random);
                ++r.reads;
            }
            VRAKCursor_finish(&cursor);
        }
        if (afterChanges) {
            readAfterChanges = true;
            r.readersAfterChanges.fetch_add(1, std::memory_order_release);
        }
    }
    VRAKCursor_unbind(&cursor, worker);
}

void readRounds(Rounds &r, int seed)
{
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(r.factory, "reader");
    ASSERT_NE(worker, nullptr);
    std::mt19937 random(seed);
    int seen = 0;
    for (;;) {
        int round;
        while ((round = r.round.load(std::memory_order_acquire)) == seen && !r.stop.load(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
        if (round == seen) {
            break;
        }
        seen = round;
        readRound(r, r.table.load(std::memory_order_acquire), worker, random);
        r.readersDone.fetch_add(1, std::memory_order_release);
    }
    VRAKWorkerFactory_destroyWorkerEx(r.factory, worker, worker);
}

/* One change of the table through `cursor`: the key's record removed when
 * there is one, else asserted under its key's record area and its weak
 * reference published for the reopens. Returns 1 for an assert. */
int changeOnce(Rounds &r, VRAKCursor *cursor, uint32_t key)
{
    EXPECT_EQ(VRAKCursor_startFnc(cursor, nullptr), 1);
    EXPECT_EQ(VRAKCursor_lockTable(cursor, nullptr), 1);
    int asserted = 0;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        int32_t removed = -1;
        EXPECT_EQ(VRAKCursor_removeRecord(cursor, nullptr, &removed), 1);
    } else {
        const Mark mark = {key, 1};
        int32_t exists = -1;
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        EXPECT_EQ(VRAKCursor_assertAndReplaceRecord(cursor, nullptr, &exists, &ref, &key, &mark, nullptr,
                                                    roundRecordEa(r, key)),
                  1);
        r.refWord[key].store(((uint64_t)ref.slot << 32) | ref.generation, std::memory_order_relaxed);
        asserted = 1;
    }
    VRAKCursor_finish(cursor);
    return asserted;
}

template <typename Done>
bool pollUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST_F(TableStressTest, StartedCursorsNeverReadRecordsTheCleanUpFreedNorStartOnAFinalizedTable)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr int ROUNDS = 12;
#else
    constexpr int ROUNDS = 120;
#endif
    constexpr int CHANGES = 300;
    constexpr int READERS = 4;
    Rounds r;
    r.factory = VRAKWorkerFactory_new(64);
    ASSERT_NE(r.factory, nullptr);
    VRAKExclusiveArea *tableEa = VRAKWorkerFactory_createExclusiveAreaEx(r.factory, 10, "table");
    VRAKExclusiveArea *cursorEa = VRAKWorkerFactory_createExclusiveAreaEx(r.factory, 20, "cursor");
    for (VRAKExclusiveArea *&area : r.recordEa) {
        area = VRAKWorkerFactory_createExclusiveAreaEx(r.factory, 15, "record");
    }
    r.manager = VRAKWeakReferenceManager_new(16, 1024, cursorEa);
    ASSERT_NE(r.manager, nullptr);
    VRAKSkiplistDescription nodeAllocator = {};
    ASSERT_TRUE(VRAKSkiplist_newDefaultAllocatorSafe(&nodeAllocator, 7, 64));
    VRAKOrderedDataType keyType, markType;
    VRAKOrderedDataType_define(&keyType, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
    VRAKOrderedDataType_define(&markType, sizeof(Mark), 4, VRAKOrderedDataType_compareUInt, nullptr);
    struct VRAKFastBufferPoolGrowthProperty growth = {4, -1, 4};
    struct VRAKHashedSkiplistProperty hash = {VRAKHash_hashSimpleInt, 3};
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(r.factory, "changer");
    std::vector<std::thread> readers;
    for (int i = 0; i < READERS; ++i) {
        readers.emplace_back(readRounds, std::ref(r), 77 + i);
    }
    std::mt19937 random(5);
    long asserted = 0;
    for (int round = 1; round <= ROUNDS && !HasFailure(); ++round) {
        VRAKTable *table = VRAKTable_new("rounds", &keyType, &markType, nullptr, &hash, &nodeAllocator, &growth,
                                         r.manager, tableEa, cursorEa, nullptr, nullptr, clearMark, &r, nullptr);
        ASSERT_NE(table, nullptr);
        VRAKCursor cursor = {};
        ASSERT_EQ(VRAKTable_bindCursor(table, &cursor, worker), 1);
        r.readersDone.store(0, std::memory_order_relaxed);
        r.changed.store(false, std::memory_order_relaxed);
        r.readersAfterChanges.store(0, std::memory_order_relaxed);
        for (std::atomic<uint64_t> &word : r.refWord) {
            word.store(0, std::memory_order_relaxed);
        }
        r.table.store(table, std::memory_order_relaxed);
        r.round.store(round, std::memory_order_release);
        for (int i = 0; i < CHANGES; ++i) {
            asserted += changeOnce(r, &cursor, random() % ROUND_KEYS);
            int32_t finished = -1;
            EXPECT_EQ(VRAKTable_cleanup(table, &finished, worker), 1);
            EXPECT_EQ(finished, 0);
        }
        /* However the threads are scheduled, every reader reads the changed
         * table before it goes: a loaded machine can otherwise run a whole
         * round before any reader starts, and the counts below stay 0. */
        r.changed.store(true, std::memory_order_release);
        EXPECT_TRUE(pollUntil([&] { return r.readersAfterChanges.load(std::memory_order_acquire) == READERS; }))
            << "round " << round << ": a reader never read the changed table";
        ASSERT_EQ(VRAKCursor_startFnc(&cursor, nullptr), 1);
        int32_t alreadyRemoved = -1;
        EXPECT_EQ(VRAKCursor_removeTable(&cursor, nullptr, &alreadyRemoved), 1);
        VRAKCursor_finish(&cursor);
        EXPECT_EQ(VRAKCursor_startFnc(&cursor, nullptr), 0) << "a removed table starts no cursor";
        VRAKCursor_unbind(&cursor, worker);
        const bool cleanedUp = pollUntil([&] {
            int32_t finished = 0;
            EXPECT_EQ(VRAKTable_cleanup(table, &finished, worker), 1);
            return finished == 1 || HasFailure();
        });
        EXPECT_TRUE(cleanedUp) << "round " << round << ": the clean-up never finished the removed table";
        EXPECT_TRUE(pollUntil([&] { return r.readersDone.load(std::memory_order_acquire) == READERS; }))
            << "round " << round << ": a reader still starts on the finalized table";
        EXPECT_EQ(r.finalized.load(), asserted) << "round " << round;
        VRAKTable_delete(table);
    }
    r.stop.store(true, std::memory_order_release);
    for (std::thread &t : readers) {
        t.join();
    }
    EXPECT_EQ(r.stale.load(), 0) << "a started cursor or a reopen read a record the clean-up had freed";
    EXPECT_GT(r.reads.load(), 0);
    EXPECT_GT(r.reopens.load(), 0);
    EXPECT_GT(r.refusedReopens.load(), 0) << "no reopen met a removed record";
    EXPECT_EQ(r.wrongReasons.load(), 0);
    VRAKSkiplist_deleteDefaultAllocatorSafe(&nodeAllocator);
    VRAKWeakReferenceManager_delete(r.manager);
    for (VRAKExclusiveArea *area : r.recordEa) {
        VRAKWorkerFactory_destroyExclusiveArea(r.factory, area);
    }
    VRAKWorkerFactory_destroyWorkerEx(r.factory, worker, worker);
    VRAKWorkerFactory_destroyExclusiveArea(r.factory, tableEa);
    VRAKWorkerFactory_destroyExclusiveArea(r.factory, cursorEa);
    VRAKWorkerFactory_delete(r.factory);
}

/* ---- Rows released and built again under readers ------------------------ */

constexpr uint32_t ROW_KEYS = 2000; /* fills the rows of 2, 4, ... 1024 referents */
constexpr uint32_t ROW_KEPT = 3;

/* The last reference given per index and the key of its record, published
 * together under a mutex so that a reader never pairs one with the other's
 * successor. */
struct RowReleases {
    VRAKWorkerFactory *factory = nullptr;
    VRAKWeakReferenceManager *manager = nullptr;
    VRAKTable *table = nullptr;
    std::mutex published;
    VRAKWeakReference refs[ROW_KEYS] = {};
    uint32_t keys[ROW_KEYS] = {};
    std::atomic<bool> stop{false};
    std::atomic<long> hits{0};
    std::atomic<long> wrongRecords{0};
};

void followOldReferences(RowReleases &r, int seed)
{
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(r.factory, "follower");
    ASSERT_NE(worker, nullptr);
    VRAKCursor cursor = {};
    ASSERT_EQ(VRAKTable_bindCursor(r.table, &cursor, worker), 1);
    std::mt19937 random(seed);
    while (!r.stop.load(std::memory_order_relaxed)) {
        const uint32_t i = random() % ROW_KEYS;
        VRAKWeakReference ref;
        uint32_t key;
        {
            std::lock_guard<std::mutex> hold(r.published);
            ref = r.refs[i];
            key = r.keys[i];
        }
        if (ref.manager == nullptr || !VRAKCursor_startFnc(&cursor, nullptr)) {
            continue;
        }
        if (VRAKCursor_gotoWeakReference(&cursor, nullptr, &ref)) {
            Area copy = {};
            if (VRAKCursor_copyReadWriteArea(&cursor, nullptr, &copy, sizeof(copy), 0, 0)) {
                ++r.hits;
                if (copy.key != key) {
                    ++r.wrongRecords;
                }
            }
        }
        VRAKCursor_finish(&cursor);
    }
    VRAKCursor_unbind(&cursor, worker);
    VRAKWorkerFactory_destroyWorkerEx(r.factory, worker, worker);
}

/* Each round asserts ROW_KEYS records with references, then removes all
 * but a few, so the manager's higher rows are released and built again
 * every round, while readers follow references of this and earlier rounds
 * without a lock: a reference resolves only to the record it was given for. */
TEST_F(TableStressTest, OldReferencesNeverResolveToAnotherRecordWhileRowsAreReleasedAndBuiltAgain)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr uint32_t ROUNDS = 8;
#else
    constexpr uint32_t ROUNDS = 40;
#endif
    RowReleases r;
    r.factory = VRAKWorkerFactory_new(64);
    ASSERT_NE(r.factory, nullptr);
    VRAKExclusiveArea *tableEa = VRAKWorkerFactory_createExclusiveAreaEx(r.factory, 10, "table");
    VRAKExclusiveArea *recordEa = VRAKWorkerFactory_createExclusiveAreaEx(r.factory, 15, "record");
    VRAKExclusiveArea *cursorEa = VRAKWorkerFactory_createExclusiveAreaEx(r.factory, 20, "cursor");
    r.manager = VRAKWeakReferenceManager_new(2, 8192, cursorEa);
    ASSERT_NE(r.manager, nullptr);
    VRAKSkiplistDescription nodeAllocator = {};
    ASSERT_TRUE(VRAKSkiplist_newDefaultAllocatorSafe(&nodeAllocator, 7, 64));
    VRAKOrderedDataType keyType, rwType;
    VRAKOrderedDataType_define(&keyType, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
    VRAKOrderedDataType_define(&rwType, sizeof(Area), 8, VRAKOrderedDataType_compareQuadUInt, nullptr);
    struct VRAKFastBufferPoolGrowthProperty growth = {64, -1, -1};
    struct VRAKHashedSkiplistProperty hash = {VRAKHash_hashSimpleInt, 7};
    r.table = VRAKTable_new("rows", &keyType, nullptr, &rwType, &hash, &nodeAllocator, &growth, r.manager, tableEa,
                            cursorEa, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r.table, nullptr);
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(r.factory, "changer");
    VRAKCursor cursor = {};
    ASSERT_EQ(VRAKTable_bindCursor(r.table, &cursor, worker), 1);
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back(followOldReferences, std::ref(r), 31 + i);
    }
    auto removeKey = [&](uint32_t key) {
        ASSERT_EQ(VRAKCursor_startFnc(&cursor, nullptr), 1);
        ASSERT_EQ(VRAKCursor_lockTable(&cursor, nullptr), 1);
        ASSERT_EQ(VRAKCursor_gotoKeyEqual(&cursor, nullptr, &key), 1) << key;
        ASSERT_EQ(VRAKCursor_removeRecord(&cursor, nullptr, nullptr), 1);
        VRAKCursor_finish(&cursor);
    };
    for (uint32_t round = 0; round < ROUNDS && !HasFailure(); ++round) {
        for (uint32_t i = 0; i < ROW_KEYS; ++i) {
            const uint32_t key = round * ROW_KEYS + i;
            ASSERT_EQ(VRAKCursor_startFnc(&cursor, nullptr), 1);
            ASSERT_EQ(VRAKCursor_lockTable(&cursor, nullptr), 1);
            int32_t reason = 0, exists = -1;
            VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
            Area *area = static_cast<Area *>(
                VRAKCursor_assertAndModifyReadWriteArea(&cursor, &reason, &exists, &ref, &key, nullptr, recordEa));
            ASSERT_NE(area, nullptr) << std::hex << reason;
            area->key = key;
            VRAKCursor_finishReadWriteArea(&cursor);
            VRAKCursor_finish(&cursor);
            std::lock_guard<std::mutex> hold(r.published);
            r.refs[i] = ref;
            r.keys[i] = key;
        }
        if (round > 0) {
            for (uint32_t i = 0; i < ROW_KEPT; ++i) removeKey((round - 1) * ROW_KEYS + i);
        }
        for (uint32_t i = ROW_KEPT; i < ROW_KEYS; ++i) removeKey(round * ROW_KEYS + i);
        int32_t finished = 0;
        ASSERT_EQ(VRAKTable_cleanup(r.table, &finished, worker), 1);
    }
    r.stop = true;
    for (std::thread &t : readers) {
        t.join();
    }
    EXPECT_EQ(r.wrongRecords.load(), 0) << "of " << r.hits.load() << " resolved references";
    EXPECT_GT(r.hits.load(), 0);
    EXPECT_GE(r.manager->releaseCount, ROUNDS) << "rows released every round";

    VRAKCursor_unbind(&cursor, worker);
    int32_t finished = 0;
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker, nullptr, tableEa), 1);
    ASSERT_EQ(VRAKTable_removeTableTableEA(r.table, worker), 1);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker, nullptr, tableEa), 1);
    ASSERT_EQ(VRAKTable_cleanup(r.table, &finished, worker), 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(r.manager->inUse, 0u);
    VRAKWorkerFactory_destroyWorkerEx(r.factory, worker, worker);
    VRAKTable_delete(r.table);
    VRAKWeakReferenceManager_delete(r.manager);
    VRAKSkiplist_deleteDefaultAllocatorSafe(&nodeAllocator);
    for (VRAKExclusiveArea *ea : {tableEa, recordEa, cursorEa}) {
        VRAKWorkerFactory_destroyExclusiveArea(r.factory, ea);
    }
    VRAKWorkerFactory_delete(r.factory);
}

} // namespace

} // namespace table_stress_test
