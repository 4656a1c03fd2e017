/* Every allocation failure while a database is made, given areas, tables
 * and per-worker cursors, emptied, cleaned up and deleted: nothing leaks,
 * and whatever was made can still be taken down. */
#include "vrak/database/Database.h"

#include <gtest/gtest.h>

#include "support/WorkerFixture.h"
#include "support/AllocFailureWalk.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"
#include "vrak/worker/Worker.h"

namespace {

// Hands one whole database lifetime, buildDatabase, to allocwalk::walk, which runs it while
// allocations fail. The database's area and the two data types are made in SetUp, outside that
// callback, so its runs share them. A run creates tables, passes each one made to useTable, then
// takes everything down in order: tables, table area, clean-up, delete. Building steps may fail
// and are passed over, but the take-down steps are expected to succeed.
class DatabaseAllocFailure : public workertest::WorkerFixture {
protected:
    void SetUp() override
    {
        workertest::WorkerFixture::SetUp();
        databaseEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 100, "database");
        ASSERT_NE(databaseEa_, nullptr);
        VRAKOrderedDataType_define(&keyType_, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
        VRAKOrderedDataType_define(&rwType_, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
    }
    void TearDown() override
    {
        VRAKWorkerFactory_destroyExclusiveArea(factory_, databaseEa_);
        workertest::WorkerFixture::TearDown();
    }

    void useTable(VRAKDatabase *database, const VRAKWeakReference *ref)
    {
        VRAKCursorPerWorker *perWorker = VRAKDatabase_createCursorPerWorker(database, ref);
        if (perWorker == nullptr) {
            return;
        }
        // Six keys outnumber the two records the table's pool starts with, so its growth falls
        // within the run too.
        for (uint32_t key = 1; key <= 6; ++key) {
            VRAKCursor *cursor = nullptr;
            int32_t reason = 0;
            // No cursor was started, so there is none to finish; the next key tries again.
            if (VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, &reason, worker_) != 1) {
                continue;
            }
            if (VRAKCursor_lockTable(cursor, nullptr) == 1) {
                uint32_t *rw = static_cast<uint32_t *>(
                    VRAKCursor_assertAndModifyReadWriteArea(cursor, &reason, nullptr, nullptr, &key, nullptr, nullptr));
                if (rw != nullptr) {
                    *rw = key;
                    VRAKCursor_finishReadWriteArea(cursor);
                }
            }
            // Also reached when the lock or the record failed, since the cursor was started either
            // way.
            VRAKCursor_finish(cursor);
        }
        VRAKDatabase_destroyCursorPerWorker(database, perWorker, worker_);
    }

    bool buildDatabase()
    {
        const VRAKDatabaseProperty property = {{1, -1, -1}, 5, 4, 1, -1};
        VRAKDatabase *database = VRAKDatabase_new(factory_, databaseEa_, &property, worker_);
        // The only path that returns false: later failures fall through to the take-down and still
        // give true.
        if (database == nullptr) {
            return false;
        }
        VRAKExclusiveArea *tableEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "t", worker_);
        VRAKWeakReference refs[3] = {};
        bool made[3] = {};
        const char *names[3] = {"alpha", "beta", "gamma"};
        const VRAKFastBufferPoolGrowthProperty growth = {2, -1, -1};
        // Passed for i == 1 alone, so beta is hashed while alpha and gamma are not.
        const VRAKHashedSkiplistProperty hash = {VRAKHash_hashSimpleInt, 3};
        for (int i = 0; i < 3 && tableEa != nullptr; ++i) {
            made[i] = VRAKDatabase_createTable(database, &refs[i], names[i], &keyType_, nullptr, &rwType_,
                                               i == 1 ? &hash : nullptr, tableEa, nullptr, nullptr, nullptr, nullptr,
                                               &growth, nullptr, worker_) == 1;
            if (made[i]) {
                useTable(database, &refs[i]);
            }
        }
        for (int i = 0; i < 3; ++i) {
            if (made[i]) {
                // EXPECT, because ASSERT cannot be used in a function returning bool and would
                // skip the steps below.
                EXPECT_EQ(VRAKDatabase_removeTable(database, &refs[i], worker_), 1);
            }
        }
        // Gives back the creator's use before the clean-up, which would otherwise find the area
        // still used and leave finished at 0.
        if (tableEa != nullptr) {
            VRAKDatabase_destroyExclusiveArea(database, tableEa);
        }
        int32_t finished = 0;
        EXPECT_EQ(VRAKDatabase_cleanup(database, &finished, worker_), 1);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(VRAKDatabase_delete(database, worker_), 1);
        return true;
    }

    VRAKExclusiveArea *databaseEa_ = nullptr;
    VRAKOrderedDataType keyType_, rwType_;
};

TEST_F(DatabaseAllocFailure, EveryFailureUnwinds)
{
    const allocwalk::Result r = allocwalk::walk([this] { return buildDatabase(); });
    EXPECT_TRUE(r.completed);
    // Keeps the test from passing when hardly any allocation was made to fail.
    EXPECT_GT(r.failurePoints, 10);
}

} // namespace
