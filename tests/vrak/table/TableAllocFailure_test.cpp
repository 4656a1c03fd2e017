/* Every allocation failure while a weak-reference manager and a table (plain
 * and hashed) are made, filled through a cursor, removed, cleaned up and
 * deleted: nothing leaks and a refused insert leaves the table usable. */
#include "vrak/table/Table.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/WorkerFixture.h"
#include "support/AllocFailureWalk.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/WeakReference.h"
#include "vrak/worker/Worker.h"

namespace {

// The read-write part of a record: insert() stores {key, 2 * key}, so key 5 gives {5, 10}. rwType_
// is defined with this struct's size.
struct ReadWrite {
    int32_t a;
    int32_t b;
};

class TableAllocFailure : public workertest::WorkerFixture {
protected:
    void SetUp() override
    {
        workertest::WorkerFixture::SetUp();
        tableEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 10, "table");
        recordEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 15, "record");
        cursorEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 20, "cursor");
        ASSERT_NE(cursorEa_, nullptr);
        // Both types are 4 bytes because insert() passes the addresses of uint32_t values for the
        // key and the read-only area.
        VRAKOrderedDataType_define(&keyType_, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
        VRAKOrderedDataType_define(&roType_, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
        VRAKOrderedDataType_define(&rwType_, sizeof(ReadWrite), 4, VRAKOrderedDataType_compareDoubleUInt, nullptr);
    }
    void TearDown() override
    {
        // The areas came from factory_, so they go back to it before the base fixture is torn
        // down.
        for (VRAKExclusiveArea *a : {tableEa_, recordEa_, cursorEa_}) {
            VRAKWorkerFactory_destroyExclusiveArea(factory_, a);
        }
        workertest::WorkerFixture::TearDown();
    }

    /* Whether the record is in the table afterwards. */
    bool insert(VRAKCursor *cursor, uint32_t key)
    {
        // A cursor that did not start is not finished; after a successful start every path runs
        // through the finish below.
        if (VRAKCursor_startFnc(cursor, nullptr) != 1) {
            return false;
        }
        bool inserted = false;
        if (VRAKCursor_lockTable(cursor, nullptr) == 1) {
            int32_t reason = 0;
            int32_t exists = -1;
            const uint32_t ro = key * 3;
            // Odd keys pass recordEa_ and even keys pass no record area, so one table holds both
            // kinds: key 7 has the area, key 8 has none. A refused insert shows as a null result,
            // and reason and exists are not looked at.
            ReadWrite *rw = static_cast<ReadWrite *>(VRAKCursor_assertAndModifyReadWriteArea(
                cursor, &reason, &exists, nullptr, &key, &ro, key % 2 ? recordEa_ : nullptr));
            if (rw != nullptr) {
                rw->a = (int32_t)key;
                rw->b = 2 * (int32_t)key;
                // The area is written first and then finished, and only when one was handed out.
                VRAKCursor_finishReadWriteArea(cursor);
                inserted = true;
            }
        }
        // Also reached when the lock or the insert was refused. The table lock has no release of
        // its own here; it ends with the cursor's use.
        VRAKCursor_finish(cursor);
        return inserted;
    }

    /* Every key that went in is found again, failed allocations or not. */
    void expectFound(VRAKCursor *cursor, const std::vector<uint32_t> &keys)
    {
        // A cursor that does not start skips the check instead of failing the test.
        if (VRAKCursor_startFnc(cursor, nullptr) != 1) {
            return;
        }
        for (uint32_t key : keys) {
            EXPECT_EQ(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key), 1) << key;
        }
        VRAKCursor_finish(cursor);
    }

    /* Builds a table of `count` keys (in a scattered order; `modulus` a
     * prime above count), looks them up, and removes it. */
    bool buildTable(const VRAKHashedSkiplistProperty *hash, uint32_t count = 12, uint32_t modulus = 13)
    {
        VRAKSkiplistDescription nodeAllocator;
        // Each early exit gives back just what was made before it, newest first, and returns
        // false.
        if (!VRAKSkiplist_newDefaultAllocatorSafe(&nodeAllocator, 7, 16)) {
            return false;
        }
        VRAKWeakReferenceManager *manager = VRAKWeakReferenceManager_new(1, 64, cursorEa_);
        if (manager == nullptr) {
            VRAKSkiplist_deleteDefaultAllocatorSafe(&nodeAllocator);
            return false;
        }
        const VRAKFastBufferPoolGrowthProperty growth = {2, -1, -1};
        VRAKTable *table = VRAKTable_new("walk", &keyType_, &roType_, &rwType_, hash, &nodeAllocator, &growth, manager,
                                         tableEa_, cursorEa_, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (table == nullptr) {
            VRAKWeakReferenceManager_delete(manager);
            VRAKSkiplist_deleteDefaultAllocatorSafe(&nodeAllocator);
            return false;
        }
        VRAKCursor cursor = {};
        // A refused bind skips only the filling and the lookups; the table exists by now, so the
        // removal and clean-up below still have to run.
        if (VRAKTable_bindCursor(table, &cursor, worker_) == 1) {
            std::vector<uint32_t> inserted;
            for (uint32_t key = 1; key <= count; ++key) {
                // The modulus is a prime other than 7 and above count, so the keys are distinct
                // and never 0: with 13, keys 1, 2, 3 become 7, 1, 8 and 12 becomes 6.
                if (insert(&cursor, key * 7 % modulus)) {
                    inserted.push_back(key * 7 % modulus);
                }
            }
            // Only keys whose insert succeeded are looked up, so a refused insert is tolerated but
            // a lost record is not.
            expectFound(&cursor, inserted);
            VRAKCursor_unbind(&cursor, worker_);
        }
        // The removal runs inside the table's own area, entered and left by hand because no cursor
        // is used for it.
        EXPECT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, tableEa_), 1);
        EXPECT_EQ(VRAKTable_removeTableTableEA(table, worker_), 1);
        EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, tableEa_), 1);
        int32_t finished = 0;
        // One clean-up call must finish the removed table; finished starts at 0, so the 1 has to
        // come from that call.
        EXPECT_EQ(VRAKTable_cleanup(table, &finished, worker_), 1);
        EXPECT_EQ(finished, 1);
        // The table goes before the manager and node allocator it was built with.
        VRAKTable_delete(table);
        VRAKWeakReferenceManager_delete(manager);
        VRAKSkiplist_deleteDefaultAllocatorSafe(&nodeAllocator);
        // True means the table was made and taken down again, even if some inserts were refused on
        // the way.
        return true;
    }

    // Made once in SetUp, before the walk starts, and shared by every table a test builds.
    VRAKExclusiveArea *tableEa_ = nullptr;
    VRAKExclusiveArea *recordEa_ = nullptr;
    VRAKExclusiveArea *cursorEa_ = nullptr;
    VRAKOrderedDataType keyType_, roType_, rwType_;
};

TEST_F(TableAllocFailure, PlainTable)
{
    const allocwalk::Result r = allocwalk::walk([this] { return buildTable(nullptr); });
    EXPECT_TRUE(r.completed);
    // Guards against a walk that passes because it met hardly any allocations.
    EXPECT_GT(r.failurePoints, 5);
}

TEST_F(TableAllocFailure, HashedTable)
{
    // The lambda holds this by reference, so it has to live until the walk returns.
    const VRAKHashedSkiplistProperty hash = {VRAKHash_hashSimpleInt, 4};
    const allocwalk::Result r = allocwalk::walk([this, &hash] { return buildTable(&hash); });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 5);
}

/* Large enough for a key directory and one growth of it: a directory that
 * cannot be made or grown only leaves lookups to the index. */
TEST_F(TableAllocFailure, TableWithAKeyDirectory)
{
    // 307 is a prime above 300, so all 300 keys are again distinct.
    const allocwalk::Result r = allocwalk::walk([this] { return buildTable(nullptr, 300, 307); });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 5);
}

} // namespace
