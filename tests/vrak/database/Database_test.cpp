/* The table database: tables in the table of tables, the create / remove /
 * two-step clean-up / delete lifecycle, listed areas and per-worker cursors. */
#include "vrak/database/Database.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/WorkerFixture.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"
#include "vrak/worker/Worker.h"

namespace {

using logtest::countLogged;

struct Counters {
    std::atomic<int> tableFinalized{0};
};

void onTableFinalize(void *param, void *, void *, VRAKWorker *) { ++static_cast<Counters *>(param)->tableFinalized; }

class DatabaseTest : public workertest::WorkerFixture {
protected:
    void SetUp() override
    {
        workertest::WorkerFixture::SetUp();
        databaseEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 100, "database");
        database_ = VRAKDatabase_new(factory_, databaseEa_, nullptr, worker_);
        ASSERT_NE(database_, nullptr);
        tableEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 10, "tableEa", worker_);
        ASSERT_NE(tableEa_, nullptr);
        VRAKOrderedDataType_define(&keyType_, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
        VRAKOrderedDataType_define(&rwType_, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
    }
    void TearDown() override
    {
        if (database_ != nullptr) {
            EXPECT_EQ(VRAKDatabase_delete(database_, worker_), 1) << "tests leave the database deletable";
        }
        VRAKWorkerFactory_destroyExclusiveArea(factory_, databaseEa_);
        workertest::WorkerFixture::TearDown();
    }

    int32_t createTable(const char *name, VRAKWeakReference *ref)
    {
        struct VRAKFastBufferPoolGrowthProperty growth = {2, -1, -1};
        return VRAKDatabase_createTable(database_, ref, name, &keyType_, nullptr, &rwType_, nullptr, tableEa_,
                                        onTableFinalize, &counters_, nullptr, nullptr, &growth, nullptr, worker_);
    }

    int32_t cleanup()
    {
        int32_t finished = -1;
        EXPECT_EQ(VRAKDatabase_cleanup(database_, &finished, worker_), 1);
        return finished;
    }

    int32_t tableOfTablesCount() const { return database_->tableOfTables->index->nodeCount; }

    VRAKExclusiveArea *databaseEa_ = nullptr;
    VRAKExclusiveArea *tableEa_ = nullptr;
    VRAKDatabase *database_ = nullptr;
    VRAKOrderedDataType keyType_, rwType_;
    Counters counters_;
};

TEST_F(DatabaseTest, PropertyDefaults)
{
    VRAKDatabaseProperty property = {};
    VRAKDatabase_getProperty(database_, &property);
    EXPECT_EQ(property.tableOfTablesGrowth.initial, 2);
    EXPECT_EQ(property.tableOfTablesGrowth.maximal, -1);
    EXPECT_EQ(property.tableOfTablesGrowth.increment, -1);
    EXPECT_EQ(property.maxSkiplistLevel, 20);
    EXPECT_EQ(property.initialNodeCount, 128);
    EXPECT_EQ(property.weakRefCountMax, 0x0FFFFFFF);
    EXPECT_EQ(property.weakRefCountInit, 2049);
    EXPECT_EQ(VRAKDatabase_getWorkerFactory(database_), factory_);
    EXPECT_STREQ(database_->tableOfTables->name, "tableOfTables");
    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    EXPECT_EQ(cleanup(), 1);
}

/* An added use keeps the area allocated past its creator's use and its
 * table's, through the clean-ups that free the table, until it is given
 * back; the call takes no area, so it works while another is held. */
TEST_F(DatabaseTest, AddedUseKeepsAreaUntilGivenBack)
{
    VRAKWeakReference ref = {};
    ASSERT_EQ(createTable("alpha", &ref), 1);
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, databaseEa_), 1);
    VRAKDatabase_useExclusiveArea(database_, tableEa_);
    VRAKDatabase_useExclusiveArea(database_, nullptr);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, databaseEa_), 1);
    EXPECT_EQ(tableEa_->refCount, 3) << "the creator's, the table's and the added use";

    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    ASSERT_EQ(VRAKDatabase_removeTable(database_, &ref, worker_), 1);
    EXPECT_EQ(cleanup(), 0) << "a used area is left, so the clean-up is not finished";
    EXPECT_EQ(counters_.tableFinalized.load(), 1);
    EXPECT_EQ(VRAKInlineList_getSize(database_->eaList), 1) << "the added use still holds the area";
    EXPECT_EQ(tableEa_->refCount, 1);
    EXPECT_EQ(cleanup(), 0);
    EXPECT_EQ(VRAKInlineList_getSize(database_->eaList), 1) << "a further clean-up leaves a used area";

    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    EXPECT_EQ(cleanup(), 1);
    EXPECT_EQ(VRAKInlineList_getSize(database_->eaList), 0) << "the area went with its last use";
}

TEST_F(DatabaseTest, CreateFindRemoveAndTwoStepCleanup)
{
    VRAKWeakReference ref = {};
    ASSERT_EQ(createTable("alpha", &ref), 1);
    EXPECT_EQ(ref.manager, database_->weakReferenceManager);
    EXPECT_EQ(tableEa_->refCount, 2) << "the database's use and the table's";

    VRAKWeakReference found = {};
    EXPECT_EQ(VRAKDatabase_findTable(database_, &found, "alpha", worker_), 1);
    EXPECT_EQ(VRAKWeakReference_compare(&found, &ref), 0);
    EXPECT_EQ(VRAKDatabase_findTable(database_, nullptr, "beta", worker_), 0);
    EXPECT_EQ(worker_->highestEa, nullptr) << "no area left held";

    /* A per-worker cursor on the table, used as other layers do. */
    VRAKCursorPerWorker *perWorker = VRAKDatabase_createCursorPerWorker(database_, &ref);
    ASSERT_NE(perWorker, nullptr);
    VRAKCursor *cursor = nullptr;
    int32_t reason = 0;
    ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, &reason, worker_), 1);
    ASSERT_EQ(VRAKCursor_lockTable(cursor, nullptr), 1);
    const uint32_t key = 42;
    uint32_t *rw = static_cast<uint32_t *>(
        VRAKCursor_assertAndModifyReadWriteArea(cursor, &reason, nullptr, nullptr, &key, nullptr, nullptr));
    ASSERT_NE(rw, nullptr);
    *rw = 4242;
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
    VRAKCursor *again = nullptr;
    ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &again, &reason, worker_), 1);
    EXPECT_EQ(again, cursor) << "one cursor per worker, made once";
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key), 1);
    VRAKCursor_finish(cursor);

    /* A database with a table cannot be deleted. */
    EXPECT_EQ(VRAKDatabase_delete(database_, worker_), 0);
    EXPECT_EQ(tableOfTablesCount(), 1);

    ASSERT_EQ(VRAKDatabase_removeTable(database_, &ref, worker_), 1);
    EXPECT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &again, &reason, worker_), 0);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_TABLE_REMOVED);

    /* Until a clean-up, the record is still in the table of tables, but the
     * removed table refuses cursors. */
    VRAKCursor mine = {};
    EXPECT_EQ(VRAKDatabase_bindCursor(database_, &mine, &ref, worker_), 0);
    logtest::clearCaptured();
    EXPECT_EQ(VRAKDatabase_removeTable(database_, &ref, worker_), 0);
    EXPECT_EQ(countLogged("binding database cursor"), 1);

    VRAKDatabase_destroyCursorPerWorker(database_, perWorker, worker_);
    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    EXPECT_EQ(tableEa_->refCount, 1) << "the table still counts its use";
    /* One pass: the table is finished, its record leaves the table of
     * tables, and with no other cursor started it is freed at once. */
    EXPECT_EQ(cleanup(), 1);
    EXPECT_EQ(counters_.tableFinalized.load(), 1);
    EXPECT_EQ(tableOfTablesCount(), 0);
    EXPECT_EQ(VRAKInlineList_getSize(database_->eaList), 0) << "the area went with its last use";

    VRAKLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    logtest::clearCaptured();
    EXPECT_EQ(VRAKDatabase_bindCursor(database_, &mine, &ref, worker_), 0);
    EXPECT_EQ(countLogged("!goto WR table"), 1);
}

/* Two threads clean up at once (a participant's own and its active
 * database's): the table another clean-up stands on keeps its area, which
 * that clean-up enters next, even after its owner destroyed the area. */
TEST_F(DatabaseTest, AnotherWorkersStartedCursorDelaysTheDeleteOfTheTableAndItsArea)
{
    VRAKWeakReference ref = {};
    ASSERT_EQ(createTable("gamma", &ref), 1);
    VRAKWorker *other = VRAKWorkerFactory_createWorker(factory_, "other");
    /* The other worker walks the table of tables and stays started. */
    VRAKCursor *walker =
        static_cast<VRAKCursor *>(VRAKWorker_assertObject(other, database_->tableOfTablesCursorPerWorker));
    ASSERT_NE(walker, nullptr);
    ASSERT_EQ(VRAKCursor_startFnc(walker, nullptr), 1);
    VRAKCursor_gotoTopFnc(walker);
    ASSERT_EQ(VRAKCursor_gotoNextFnc(walker), 1);

    ASSERT_EQ(VRAKDatabase_removeTable(database_, &ref, worker_), 1);
    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    EXPECT_EQ(cleanup(), 0);
    EXPECT_EQ(counters_.tableFinalized.load(), 1) << "the table itself is finished";
    EXPECT_EQ(tableOfTablesCount(), 0) << "its record left the table of tables";
    VRAKTable *table = static_cast<VRAKTable *const *>(VRAKCursor_getKeyFnc(walker))[0];
    EXPECT_STREQ(table->name, "gamma") << "but the table is not deleted while the walker may still be on it";
    EXPECT_EQ(VRAKInlineList_getSize(database_->eaList), 1) << "nor its area freed";
    /* What the walker's clean-up does next with the table it reached. */
    int32_t finished = 0;
    EXPECT_EQ(VRAKTable_cleanup(table, &finished, other), 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(VRAKDatabase_delete(database_, worker_), 0);

    VRAKCursor_finish(walker);
    EXPECT_EQ(cleanup(), 1);
    EXPECT_EQ(VRAKInlineList_getSize(database_->eaList), 0);
    VRAKWorkerFactory_destroyWorkerEx(factory_, other, worker_);
}

TEST_F(DatabaseTest, AreaOfATableSurvivesItsDestroyUntilTheTableIsGone)
{
    VRAKWeakReference ref = {};
    ASSERT_EQ(createTable("delta", &ref), 1);
    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    EXPECT_EQ(cleanup(), 0);
    EXPECT_EQ(VRAKInlineList_getSize(database_->eaList), 1);
    ASSERT_EQ(VRAKDatabase_removeTable(database_, &ref, worker_), 1);
    EXPECT_EQ(cleanup(), 1);
    EXPECT_EQ(VRAKInlineList_getSize(database_->eaList), 0);
}

TEST_F(DatabaseTest, ListingTablesAndRecords)
{
    VRAKWeakReference ref = {};
    ASSERT_EQ(createTable("listed", &ref), 1);
    VRAKCursor cursor = {};
    ASSERT_EQ(VRAKDatabase_bindCursor(database_, &cursor, &ref, worker_), 1);
    ASSERT_EQ(VRAKCursor_startFnc(&cursor, nullptr), 1);
    ASSERT_EQ(VRAKCursor_lockTable(&cursor, nullptr), 1);
    for (uint32_t k = 1; k <= 3; ++k) {
        const uint32_t value = 100 + k;
        ASSERT_EQ(VRAKCursor_assertAndReplaceRecord(&cursor, nullptr, nullptr, nullptr, &k, nullptr, &value, nullptr),
                  1);
    }
    VRAKCursor_finish(&cursor);
    VRAKCursor_unbind(&cursor, worker_);

    logtest::clearCaptured();
    EXPECT_EQ(VRAKDatabase_listTables(database_, worker_), 1);
    EXPECT_EQ(countLogged("List of Tables in Database"), 1);
    EXPECT_EQ(countLogged("1: listed\n"), 1);

    logtest::clearCaptured();
    EXPECT_EQ(VRAKDatabase_listRecords(database_, nullptr, "listed", 1, 0, worker_), 1);
    const std::string text = logtest::allLogged();
    EXPECT_NE(text.find("|| 1 || "), std::string::npos) << text;
    EXPECT_NE(text.find("|| 3 || "), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "one line per record";
    EXPECT_EQ(countLogged("n/a"), 3) << "no read-only area";
    EXPECT_EQ(countLogged(" ||\n"), 3);
    EXPECT_EQ(countLogged("List of Records"), 0);

    logtest::clearCaptured();
    EXPECT_EQ(VRAKDatabase_listRecords(database_, &ref, nullptr, 0, 1, worker_), 1);
    EXPECT_EQ(countLogged("List of Records in Table \"listed\""), 1);
    EXPECT_EQ(countLogged("record 3:"), 1);
    EXPECT_EQ(countLogged("adminArea:"), 3);
    EXPECT_EQ(VRAKDatabase_listRecords(database_, nullptr, "missing", 0, 0, worker_), 0);
    EXPECT_EQ(VRAKDatabase_listRecords(database_, nullptr, nullptr, 0, 0, worker_), 0);

    ASSERT_EQ(VRAKDatabase_removeTable(database_, &ref, worker_), 1);
    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    EXPECT_EQ(cleanup(), 1);
}

TEST_F(DatabaseTest, TablesOfSeveralThreadsShareTheDatabase)
{
    constexpr int THREADS = 4;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            VRAKWorker *w = VRAKWorkerFactory_createWorker(factory_, "t");
            const std::string name = "table" + std::to_string(i);
            for (int round = 0; round < 20; ++round) {
                VRAKWeakReference ref = {};
                struct VRAKFastBufferPoolGrowthProperty growth = {2, -1, -1};
                if (!VRAKDatabase_createTable(database_, &ref, name.c_str(), &keyType_, nullptr, &rwType_, nullptr,
                                              tableEa_, nullptr, nullptr, nullptr, nullptr, &growth, nullptr, w) ||
                    !VRAKDatabase_findTable(database_, nullptr, name.c_str(), w) ||
                    !VRAKDatabase_removeTable(database_, &ref, w)) {
                    ++failures;
                }
                int32_t finished = 0;
                if (!VRAKDatabase_cleanup(database_, &finished, w)) {
                    ++failures;
                }
            }
            VRAKWorkerFactory_destroyWorkerEx(factory_, w, w);
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    EXPECT_EQ(cleanup(), 1);
}

/* What a table finalizer does with the database from inside the clean-up:
 * binds a cursor to, and finds, another table ("keeper"), as layers above do
 * when a finished table's records give back what they hold elsewhere. */
struct NestedUse {
    VRAKDatabase *database = nullptr;
    VRAKWeakReference keeper = VRAK_WEAK_REFERENCE_INITIALIZER;
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};
};

void nestedUseFinalize(void *param, void *, void *, VRAKWorker *worker)
{
    NestedUse *use = static_cast<NestedUse *>(param);
    ++use->calls;
    VRAKCursor cursor;
    memset(&cursor, 0, sizeof(cursor));
    if (!VRAKDatabase_bindCursor(use->database, &cursor, &use->keeper, worker)) {
        ++use->failures;
        return;
    }
    VRAKCursor_unbind(&cursor, worker);
    VRAKWeakReference found = {};
    if (!VRAKDatabase_findTable(use->database, &found, "keeper", worker) ||
        VRAKWeakReference_compare(&found, &use->keeper) != 0) {
        ++use->failures;
    }
}

class DatabaseNestedUseTest : public DatabaseTest {
protected:
    int32_t createNestedTable(const char *name, VRAKWeakReference *ref, VRAKWorker *worker)
    {
        struct VRAKFastBufferPoolGrowthProperty growth = {2, -1, -1};
        return VRAKDatabase_createTable(database_, ref, name, &keyType_, nullptr, &rwType_, nullptr, tableEa_,
                                        nestedUseFinalize, &nested_, nullptr, nullptr, &growth, nullptr, worker);
    }

    bool keeperBindable(VRAKWorker *worker)
    {
        VRAKCursor cursor;
        memset(&cursor, 0, sizeof(cursor));
        if (!VRAKDatabase_bindCursor(database_, &cursor, &nested_.keeper, worker)) {
            return false;
        }
        VRAKCursor_unbind(&cursor, worker);
        return true;
    }

    /* Removes the keeper and cleans up until the database is empty. */
    void removeKeeperAndCleanUp()
    {
        EXPECT_EQ(VRAKDatabase_removeTable(database_, &nested_.keeper, worker_), 1);
        VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
        int32_t finished = 0;
        for (int i = 0; i < 4 && !finished; ++i) {
            finished = cleanup();
        }
        EXPECT_EQ(finished, 1);
    }

    NestedUse nested_;
};

/* A finalizer run by the clean-up uses the table of tables on the clean-up's
 * own worker: the clean-up still removes the finished table's record, not the
 * record the nested use went to, and the other table stays whole. */
TEST_F(DatabaseNestedUseTest, FinalizerUsingTheDatabaseLeavesOtherTablesInPlace)
{
    nested_.database = database_;
    ASSERT_EQ(createTable("keeper", &nested_.keeper), 1);
    VRAKWeakReference finishedRef = {};
    ASSERT_EQ(createNestedTable("finished", &finishedRef, worker_), 1);
    ASSERT_EQ(VRAKDatabase_removeTable(database_, &finishedRef, worker_), 1);

    int32_t finished = cleanup();
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(nested_.calls.load(), 1);
    EXPECT_EQ(nested_.failures.load(), 0);
    EXPECT_EQ(tableOfTablesCount(), 1) << "only the keeper's record is left";
    EXPECT_TRUE(keeperBindable(worker_)) << "the keeper's record was removed in place of the finished table's";
    EXPECT_EQ(VRAKDatabase_findTable(database_, nullptr, "finished", worker_), 0);
    EXPECT_EQ(worker_->highestEa, nullptr) << "no area left held";

    /* The nested use's own cursor is gone: another table can be created,
     * found and removed, and the outer cursor works again as before. */
    VRAKWeakReference again = {};
    ASSERT_EQ(createTable("again", &again), 1);
    EXPECT_EQ(VRAKDatabase_findTable(database_, nullptr, "again", worker_), 1);
    EXPECT_EQ(VRAKDatabase_removeTable(database_, &again, worker_), 1);
    removeKeeperAndCleanUp();
}

/* Two threads create and remove tables whose finalizers use the database
 * while a clean-up thread runs: no table is lost, removed twice or left. */
TEST_F(DatabaseNestedUseTest, CreateAndRemoveFromTwoThreadsWithTheCleanUpRunning)
{
    nested_.database = database_;
    ASSERT_EQ(createTable("keeper", &nested_.keeper), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread cleaner([&] {
        VRAKWorker *w = VRAKWorkerFactory_createWorker(factory_, "cleaner");
        while (!stop.load()) {
            int32_t finished = 0;
            if (!VRAKDatabase_cleanup(database_, &finished, w)) {
                ++failures;
            }
        }
        VRAKWorkerFactory_destroyWorkerEx(factory_, w, w);
    });
    std::vector<std::thread> makers;
    for (int i = 0; i < 2; ++i) {
        makers.emplace_back([&, i] {
            VRAKWorker *w = VRAKWorkerFactory_createWorker(factory_, "maker");
            for (int round = 0; round < 200; ++round) {
                const std::string name = "t" + std::to_string(i) + "." + std::to_string(round % 3);
                VRAKWeakReference ref = {};
                if (!createNestedTable(name.c_str(), &ref, w) || !keeperBindable(w)) {
                    ++failures;
                    continue;
                }
                VRAKCursor cursor;
                memset(&cursor, 0, sizeof(cursor));
                if (VRAKDatabase_bindCursor(database_, &cursor, &ref, w)) {
                    VRAKCursor_unbind(&cursor, w);
                } else {
                    ++failures;
                }
                if (!VRAKDatabase_removeTable(database_, &ref, w)) {
                    ++failures;
                }
            }
            VRAKWorkerFactory_destroyWorkerEx(factory_, w, w);
        });
    }
    for (std::thread &t : makers) {
        t.join();
    }
    stop.store(true);
    cleaner.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(nested_.failures.load(), 0);
    EXPECT_TRUE(keeperBindable(worker_));
    int32_t finished = 0;
    for (int i = 0; i < 4 && !finished; ++i) {
        finished = cleanup();
        EXPECT_EQ(finished, 0) << "the keeper is still there";
        if (tableOfTablesCount() == 1 && database_->tableOfTables->deferredList == nullptr) {
            break;
        }
    }
    EXPECT_EQ(tableOfTablesCount(), 1);
    EXPECT_EQ(nested_.calls.load(), 400) << "every removed table was finalized once";
    removeKeeperAndCleanUp();
}

} // namespace

namespace {

/* Destroying a worker or a cursor kind without a calling worker: the cursors'
 * destroy functions unbind with the worker that owns them, so the tables'
 * cursor lists are left clean and the database can still be deleted. */
TEST_F(DatabaseTest, DestroyingWithoutACallingWorkerUnbindsTheWorkersCursors)
{
    VRAKWeakReference ref = {};
    ASSERT_EQ(createTable("delta", &ref), 1);
    VRAKCursorPerWorker *perWorker = VRAKDatabase_createCursorPerWorker(database_, &ref);
    ASSERT_NE(perWorker, nullptr);

    VRAKWorker *first = VRAKWorkerFactory_createWorker(factory_, "first");
    VRAKWorker *second = VRAKWorkerFactory_createWorker(factory_, "second");
    VRAKTable *table = nullptr;
    for (VRAKWorker *w : {first, second}) {
        VRAKCursor *cursor = nullptr;
        ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, w), 1);
        table = cursor->table;
        VRAKCursor_finish(cursor);
        /* and a cursor on the table of tables */
        ASSERT_EQ(VRAKDatabase_findTable(database_, nullptr, "delta", w), 1);
    }
    ASSERT_EQ(VRAKInlineList_getSize(&table->cursorList), 2);

    VRAKWorkerFactory_destroyWorkerEx(factory_, first, nullptr);
    EXPECT_EQ(VRAKInlineList_getSize(&table->cursorList), 1);
    VRAKDatabase_destroyCursorPerWorker(database_, perWorker, nullptr);
    EXPECT_EQ(VRAKInlineList_getSize(&table->cursorList), 0);
    VRAKWorkerFactory_destroyWorkerEx(factory_, second, nullptr);
    EXPECT_EQ(VRAKInlineList_getSize(&database_->tableOfTables->cursorList), 1) << "only the fixture's worker";

    ASSERT_EQ(VRAKDatabase_removeTable(database_, &ref, worker_), 1);
    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    EXPECT_EQ(cleanup(), 1);
}

/* A weak reference to a record of an ordinary table is not a table's
 * reference: binding or removing through it must fail (it would otherwise
 * take the record's key for the address of a table). */
TEST_F(DatabaseTest, RecordReferenceOfAnOrdinaryTableIsNotATable)
{
    VRAKWeakReference tableRef = {};
    ASSERT_EQ(createTable("epsilon", &tableRef), 1);
    VRAKCursor cursor = {};
    ASSERT_EQ(VRAKDatabase_bindCursor(database_, &cursor, &tableRef, worker_), 1);
    ASSERT_EQ(VRAKCursor_startFnc(&cursor, nullptr), 1);
    ASSERT_EQ(VRAKCursor_lockTable(&cursor, nullptr), 1);
    const uint32_t key = 5;
    int32_t reason = 0, exists = -1;
    VRAKWeakReference recordRef = {};
    ASSERT_EQ(VRAKCursor_assertRecord(&cursor, &reason, &exists, &recordRef, &key, nullptr), 1);
    VRAKCursor_finish(&cursor);
    ASSERT_EQ(recordRef.manager, tableRef.manager) << "one manager for every table";

    VRAKCursor other = {};
    EXPECT_EQ(VRAKDatabase_bindCursor(database_, &other, &recordRef, worker_), 0);
    EXPECT_EQ(VRAKDatabase_removeTable(database_, &recordRef, worker_), 0);

    VRAKCursor_unbind(&cursor, worker_);
    ASSERT_EQ(VRAKDatabase_removeTable(database_, &tableRef, worker_), 1);
    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    EXPECT_EQ(cleanup(), 1);
}

/* A use of a worker's cursor nested in another use of it (a listener
 * called inside an access) gets a cursor of its own: the outer use keeps
 * its position, the areas it entered (it leaves them all when it ends) and
 * its hold on the records it reached (a removal inside the nested use does
 * not free the record under it). */
TEST_F(DatabaseTest, ANestedUseOfAWorkersCursorLeavesTheOuterUseIntact)
{
    VRAKWeakReference ref = {};
    ASSERT_EQ(createTable("zeta", &ref), 1);
    VRAKCursorPerWorker *perWorker = VRAKDatabase_createCursorPerWorker(database_, &ref);
    ASSERT_NE(perWorker, nullptr);
    VRAKExclusiveArea *firstEa = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 20, "first record");
    VRAKExclusiveArea *secondEa = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 21, "second record");
    const uint32_t first = 1, second = 2;
    VRAKCursor *outer = nullptr;
    ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &outer, nullptr, worker_), 1);
    ASSERT_EQ(VRAKCursor_lockTable(outer, nullptr), 1);
    ASSERT_NE(VRAKCursor_assertAndModifyReadWriteArea(outer, nullptr, nullptr, nullptr, &second, nullptr, secondEa),
              nullptr);
    VRAKCursor_finishReadWriteArea(outer);
    ASSERT_NE(VRAKCursor_assertAndModifyReadWriteArea(outer, nullptr, nullptr, nullptr, &first, nullptr, firstEa),
              nullptr);
    VRAKTable *table = outer->table;

    {
        SCOPED_TRACE("the nested use, inside the outer's table and record areas");
        VRAKCursor *nested = nullptr;
        ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &nested, nullptr, worker_), 1);
        EXPECT_NE(nested, outer);
        ASSERT_EQ(VRAKCursor_lockTable(nested, nullptr), 1);
        ASSERT_EQ(VRAKCursor_gotoKeyEqual(nested, nullptr, &second), 1);
        ASSERT_NE(VRAKCursor_modifyReadWriteArea(nested, nullptr), nullptr);
        VRAKCursor_finishReadWriteArea(nested);
        ASSERT_EQ(VRAKCursor_gotoKeyEqual(nested, nullptr, &first), 1);
        ASSERT_EQ(VRAKCursor_removeRecord(nested, nullptr, nullptr), 1);
        VRAKCursor_finish(nested);
    }
    EXPECT_EQ(*static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(outer)), first) << "the outer use's position";
    EXPECT_EQ(firstEa->owner, worker_) << "and its record area";
    VRAKCursor_finishReadWriteArea(outer);
    VRAKCursor_unlockTable(outer);
    int32_t finished = -1;
    ASSERT_EQ(VRAKTable_cleanup(table, &finished, worker_), 1);
    EXPECT_NE(table->deferredList, nullptr) << "the removed record is held back for the started outer use";
    VRAKCursor_finish(outer);
    EXPECT_EQ(worker_->highestEa, nullptr) << "every area entered was left";
    EXPECT_EQ(firstEa->owner, nullptr);
    EXPECT_EQ(secondEa->owner, nullptr);
    ASSERT_EQ(VRAKTable_cleanup(table, &finished, worker_), 1);
    EXPECT_EQ(table->deferredList, nullptr) << "freed once the outer use ended";

    /* The next use, not nested, gets the worker's first cursor again. */
    VRAKCursor *again = nullptr;
    ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &again, nullptr, worker_), 1);
    EXPECT_EQ(again, outer);
    VRAKCursor_finish(again);

    VRAKDatabase_destroyCursorPerWorker(database_, perWorker, worker_);
    ASSERT_EQ(VRAKDatabase_removeTable(database_, &ref, worker_), 1);
    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    EXPECT_EQ(cleanup(), 1);
    VRAKWorkerFactory_destroyExclusiveArea(factory_, firstEa);
    VRAKWorkerFactory_destroyExclusiveArea(factory_, secondEa);
}

/* A lock-free reader on a record that the table's holder removes gets no
 * weak reference to it: a referent given then would outlive the record and
 * resolve to its node once another table reuses it. */
TEST_F(DatabaseTest, ARemovedRecordGetsNoWeakReference)
{
    VRAKWeakReference ref = {};
    ASSERT_EQ(createTable("eta", &ref), 1);
    VRAKCursorPerWorker *perWorker = VRAKDatabase_createCursorPerWorker(database_, &ref);
    ASSERT_NE(perWorker, nullptr);
    const uint32_t key = 7;
    VRAKCursor *reader = nullptr;
    ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &reader, nullptr, worker_), 1);
    ASSERT_EQ(VRAKCursor_lockTable(reader, nullptr), 1);
    ASSERT_EQ(VRAKCursor_assertRecord(reader, nullptr, nullptr, nullptr, &key, nullptr), 1);
    VRAKCursor_unlockTable(reader);
    const uint32_t inUse = database_->weakReferenceManager->inUse;

    VRAKCursor *remover = nullptr;
    ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &remover, nullptr, worker_), 1);
    ASSERT_EQ(VRAKCursor_lockTable(remover, nullptr), 1);
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(remover, nullptr, &key), 1);
    ASSERT_EQ(VRAKCursor_removeRecord(remover, nullptr, nullptr), 1);
    VRAKCursor_finish(remover);

    VRAKWeakReference wr = {};
    EXPECT_EQ(VRAKCursor_getWeakReference(reader, nullptr, &wr), 0);
    EXPECT_EQ(wr.manager, nullptr);
    EXPECT_EQ(VRAKCursor_lookupWeakReference(reader, nullptr, &wr), 0);
    EXPECT_EQ(database_->weakReferenceManager->inUse, inUse) << "no referent given";
    VRAKCursor_finish(reader);

    /* A record of the same key asserted afterwards takes references. */
    ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &reader, nullptr, worker_), 1);
    ASSERT_EQ(VRAKCursor_lockTable(reader, nullptr), 1);
    ASSERT_EQ(VRAKCursor_assertRecord(reader, nullptr, nullptr, &wr, &key, nullptr), 1);
    VRAKWeakReference again = {};
    ASSERT_EQ(VRAKCursor_getWeakReference(reader, nullptr, &again), 1);
    EXPECT_EQ(VRAKWeakReference_compare(&wr, &again), 0) << "one referent per record";
    VRAKCursor_finish(reader);

    VRAKDatabase_destroyCursorPerWorker(database_, perWorker, worker_);
    ASSERT_EQ(VRAKDatabase_removeTable(database_, &ref, worker_), 1);
    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    EXPECT_EQ(cleanup(), 1);
    EXPECT_EQ(database_->weakReferenceManager->inUse, inUse - 1) << "the table's own reference went with it";
}

} // namespace

namespace {

/* A table that held many records and lost them: the clean-up that frees
 * them gives its record pool's wholly free blocks back to the heap, keeping
 * a reserve, and the table grows again as before. */
TEST_F(DatabaseTest, CleanupGivesTheRecordsOfAShrunkTableBackToTheHeap)
{
    VRAKWeakReference ref = {};
    ASSERT_EQ(createTable("burst", &ref), 1);
    VRAKCursorPerWorker *perWorker = VRAKDatabase_createCursorPerWorker(database_, &ref);
    ASSERT_NE(perWorker, nullptr);
    VRAKCursor *cursor = nullptr;
    int32_t reason = 0;
    const uint32_t records = 2000;
    const auto fill = [&](uint32_t count) {
        ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, &reason, worker_), 1);
        ASSERT_EQ(VRAKCursor_lockTable(cursor, nullptr), 1);
        for (uint32_t key = 0; key < count; ++key) {
            ASSERT_NE(
                VRAKCursor_assertAndModifyReadWriteArea(cursor, &reason, nullptr, nullptr, &key, nullptr, nullptr),
                nullptr);
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
    };
    fill(records);
    VRAKTable *table = nullptr;
    {
        VRAKCursor *tables =
            static_cast<VRAKCursor *>(VRAKWorker_assertObject(worker_, database_->tableOfTablesCursorPerWorker));
        ASSERT_EQ(VRAKCursor_startFnc(tables, nullptr), 1);
        VRAKCursor_gotoTopFnc(tables);
        ASSERT_EQ(VRAKCursor_gotoNextFnc(tables), 1);
        table = static_cast<VRAKTable *const *>(VRAKCursor_getKeyFnc(tables))[0];
        VRAKCursor_finish(tables);
    }
    ASSERT_STREQ(table->name, "burst");
    const int32_t grown = VRAKFastBufferPool_getBufferCount(table->recordPool);
    EXPECT_GE(grown, (int32_t)records);

    ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, &reason, worker_), 1);
    ASSERT_EQ(VRAKCursor_lockTable(cursor, nullptr), 1);
    for (uint32_t key = 3; key < records; ++key) { /* the first three stay, in the first blocks */
        ASSERT_EQ(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key), 1);
        ASSERT_EQ(VRAKCursor_removeRecord(cursor, nullptr, nullptr), 1);
    }
    VRAKCursor_finish(cursor);
    EXPECT_EQ(VRAKFastBufferPool_getBufferCount(table->recordPool), grown) << "nothing goes before the clean-up";
    cleanup();
    const int32_t kept = VRAKFastBufferPool_getBufferCount(table->recordPool);
    EXPECT_LT(kept, grown / 4) << "the blocks freed whole went back to the heap";
    VRAKFastBufferPoolInfo info;
    VRAKFastBufferPool_getInfo(table->recordPool, &info);
    EXPECT_EQ(info.buffersInUse, 3);
    EXPECT_GE(kept - info.buffersInUse, 16) << "a reserve of free records stays";

    fill(records); /* the three still there are found again, the rest made anew */
    EXPECT_GE(VRAKFastBufferPool_getBufferCount(table->recordPool), (int32_t)records);

    VRAKDatabase_destroyCursorPerWorker(database_, perWorker, worker_);
    ASSERT_EQ(VRAKDatabase_removeTable(database_, &ref, worker_), 1);
    VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
    EXPECT_EQ(cleanup(), 1);
}

} // namespace
