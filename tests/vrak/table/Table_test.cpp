/* Tables, cursors, epochs and weak references. */
#include "vrak/table/Table.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "support/WorkerFixture.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table_impl.h"
#include "vrak/table/WeakReference.h"
#include "vrak/worker/Worker.h"

namespace {

using logtest::countLogged;

// The helper insert fills b with twice a, so a copied pair shows whether both words come from the
// same change: insert(1, 10, 100) stores {100, 200}, and a reader must get back exactly that pair.
struct ReadWrite {
    int32_t a;
    int32_t b;
};

// One object receives both kinds of finalize callback, since SetUp passes its address as the
// parameter of each. Tests read the counters to learn when a clean-up really freed something,
// which the result of the clean-up call alone does not tell. The keys are kept in the order in
// which their records were finalized.
struct Finalized {
    std::atomic<int> records{0};
    std::atomic<int> tables{0};
    std::vector<uint32_t> keys;
};

// Runs when a clean-up frees a record, not when the record is removed. The key is copied by value
// because the record's memory may be handed to a new record afterwards.
void onRecordFinalize(void *param, const void *key, const void *, void *, VRAKWorker *)
{
    Finalized *f = static_cast<Finalized *>(param);
    ++f->records;
    uint32_t k;
    // Four bytes are read whatever the table's key size, so the callback belongs to tables with
    // uint32 keys. The extra tables built in the tests below, some with keys of up to 32 bytes,
    // are given null callbacks instead.
    memcpy(&k, key, sizeof(k));
    f->keys.push_back(k);
}

void onTableFinalize(void *param, void *, void *, VRAKWorker *) { ++static_cast<Finalized *>(param)->tables; }

/* A table keyed by uint32 with a uint32 read-only area and a two-word
 * read-write area; areas at levels table 10 < record 15 < cursor 20. */
class TableTest : public workertest::WorkerFixture {
protected:
    // Builds from the bottom up: the factory of the base fixture first, then the areas, the node
    // allocator and the reference manager, then the table that uses them all, and last a cursor on
    // that table. Each test therefore begins with an empty table and a cursor that is bound but
    // not started.
    void SetUp() override
    {
        workertest::WorkerFixture::SetUp();
        tableEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 10, "table");
        recordEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 15, "record");
        // Shares level 15 with recordEa_, which serves two purposes: a record asserted under one
        // area conflicts with a request naming the other, and a worker inside one of them is
        // refused the other.
        otherRecordEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 15, "otherRecord");
        cursorEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 20, "cursor");
        ASSERT_TRUE(VRAKSkiplist_newDefaultAllocatorSafe(&nodeAllocator_, 7, 16));
        // The second argument limits how many references can be in use at once. With 64 the
        // manager ends up with rows of 1, 2, 4, 8, 16 and 32, that is 63 referents, a total the
        // row release test relies on.
        manager_ = VRAKWeakReferenceManager_new(1, 64, cursorEa_);
        ASSERT_NE(manager_, nullptr);
        VRAKOrderedDataType_define(&keyType_, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
        VRAKOrderedDataType_define(&roType_, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
        VRAKOrderedDataType_define(&rwType_, sizeof(ReadWrite), 4, VRAKOrderedDataType_compareDoubleUInt, nullptr);
        // The first number is the initial count that LayoutFollowsTheAlignments reads back through
        // the table's growth property.
        struct VRAKFastBufferPoolGrowthProperty growth = {4, -1, -1};
        table_ =
            VRAKTable_new("numbers", &keyType_, &roType_, &rwType_, nullptr, &nodeAllocator_, &growth, manager_,
                          tableEa_, cursorEa_, onTableFinalize, &finalized_, onRecordFinalize, &finalized_, &userData_);
        ASSERT_NE(table_, nullptr);
        // Binding needs no area held and leaves the cursor word unstarted, so this cursor does not
        // hold back any clean-up until a test starts it.
        ASSERT_EQ(VRAKTable_bindCursor(table_, &cursor_, worker_), 1);
    }
    void TearDown() override
    {
        // A test that deletes the table itself sets table_ to null, and this block is then
        // skipped. Otherwise the cursor is unbound first, the table is removed and finalized, and
        // only then deleted.
        if (table_ != nullptr) {
            VRAKCursor_unbind(&cursor_, worker_);
            removeAndFinish();
            VRAKTable_delete(table_);
        }
        // The manager and the allocator outlive the table, because the removal gives reference
        // slots back to the one and the table's nodes come from the other. The areas go last, as
        // table and manager were both created with them.
        VRAKWeakReferenceManager_delete(manager_);
        VRAKSkiplist_deleteDefaultAllocatorSafe(&nodeAllocator_);
        for (VRAKExclusiveArea *a : {tableEa_, recordEa_, otherRecordEa_, cursorEa_}) {
            VRAKWorkerFactory_destroyExclusiveArea(factory_, a);
        }
        workertest::WorkerFixture::TearDown();
    }

    // Brings a table to the point where it may be deleted: removal under the table area, then a
    // single clean-up that must report the table finished. That holds only if no started cursor
    // and no refused record area keeps anything back, so callers finish their cursors and leave
    // record areas first. Without an argument it works on the fixture's table.
    void removeAndFinish(VRAKTable *table = nullptr)
    {
        if (table == nullptr) table = table_;
        // Some tests have already removed the table when TearDown arrives here. The epoch tells,
        // and the call then goes straight to the clean-up, which may be repeated on a finalized
        // table and reports finished again.
        if (table->epoch != VRAK_TABLE_EPOCH_REMOVED) {
            ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, tableEa_), 1);
            ASSERT_EQ(VRAKTable_removeTableTableEA(table, worker_), 1);
            ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, tableEa_), 1);
        }
        int32_t finished = 0;
        ASSERT_EQ(VRAKTable_cleanup(table, &finished, worker_), 1);
        ASSERT_EQ(finished, 1);
    }

    /* Inserts key with read-only value ro and read-write {a, 2a}. */
    VRAKSkiplistNode *insert(uint32_t key, uint32_t ro, int32_t a, VRAKExclusiveArea *recordEa = nullptr)
    {
        // The cursor must not be started on entry, since the helper starts it, locks the table and
        // finishes it again. After the call the table area is free and the cursor no longer holds
        // back a clean-up.
        EXPECT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
        EXPECT_EQ(VRAKCursor_lockTable(&cursor_, nullptr), 1);
        int32_t reason = 0, exists = -1;
        // Finds or creates the record and opens its read-write area in one call. Inserting a key
        // again with the same read-only value and record area thus changes the existing record:
        // insert(1, 10, 100) followed by insert(1, 10, 101) leaves one record with a = 101.
        ReadWrite *rw = static_cast<ReadWrite *>(VRAKCursor_assertAndModifyReadWriteArea(
            &cursor_, &reason, &exists, nullptr, &key, &ro, recordEa != nullptr ? recordEa : recordEa_));
        EXPECT_NE(rw, nullptr) << std::hex << reason;
        VRAKSkiplistNode *node = cursor_.currentNode;
        if (rw != nullptr) {
            rw->a = a;
            rw->b = 2 * a;
            // Closing the area publishes the change. A new record has modification epoch 0 and
            // gets 1 here, and from then on its area can be copied without entering the record
            // area.
            VRAKCursor_finishReadWriteArea(&cursor_);
        }
        VRAKCursor_finish(&cursor_);
        return rw != nullptr ? node : nullptr;
    }

    // Gives 1 when the record was found and removed, 0 when the key is absent or the removal is
    // refused. The && keeps the removal from running on a cursor that the lookup left
    // unpositioned. The cursor is finished either way. The record's memory stays until a later
    // clean-up.
    int32_t removeKey(VRAKCursor *cursor, uint32_t key)
    {
        EXPECT_EQ(VRAKCursor_startFnc(cursor, nullptr), 1);
        EXPECT_EQ(VRAKCursor_lockTable(cursor, nullptr), 1);
        int32_t ok =
            VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) && VRAKCursor_removeRecord(cursor, nullptr, nullptr);
        VRAKCursor_finish(cursor);
        return ok;
    }

    // Runs one clean-up and returns its finished flag: 0 while the table lives or something still
    // holds it back, 1 once a removed table is finalized. Starting from -1 makes an output that
    // was not written differ from both. Whether records were freed has to be read from finalized_.
    int32_t cleanup()
    {
        int32_t finished = -1;
        EXPECT_EQ(VRAKTable_cleanup(table_, &finished, worker_), 1);
        return finished;
    }

    VRAKExclusiveArea *tableEa_ = nullptr, *recordEa_ = nullptr, *otherRecordEa_ = nullptr, *cursorEa_ = nullptr;
    // Shared by the fixture's table and the additional tables of single tests, so those tests
    // delete their own table before TearDown releases the allocator.
    VRAKSkiplistDescription nodeAllocator_ = {};
    VRAKWeakReferenceManager *manager_ = nullptr;
    VRAKOrderedDataType keyType_, roType_, rwType_;
    VRAKTable *table_ = nullptr;
    VRAKCursor cursor_ = {};
    Finalized finalized_;
    // Only its address matters: it is handed to the table as user data and compared when it is
    // read back through the cursor.
    int userData_ = 0;
};

/* The state each goto by key leaves: success positions the cursor on the
 * found record; failure leaves it, not positioned, on the node where the
 * search ended, so that stepping on continues from there. */
TEST_F(TableTest, GotosByKeyLeaveTheCursorWhereTheSearchEnded)
{
    // The gaps between the keys let the cases search below the first key, between two keys and
    // beyond the last one.
    for (uint32_t key : {10u, 20u, 30u}) {
        ASSERT_NE(insert(key, key, 1), nullptr);
    }
    // The wider signed type leaves room for -1 as the sign for no node, which cannot clash with a
    // uint32 key.
    auto currentKey = [&]() -> int64_t {
        if (cursor_.currentNode == nullptr) {
            return -1;
        }
        return *static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&cursor_));
    };
    auto positioned = [&]() { return (cursor_.state & VRAK_CURSOR_STATE_POSITIONED) != 0; };
    enum Kind { KEY, KEY_EQUAL, KEY_LARGER_OR_EQUAL };
    struct Case {
        Kind kind;
        uint32_t key;
        int32_t result;
        int32_t exact;    /* gotoKey only */
        int64_t standsOn; /* -1: no node */
        int64_t next;     /* key after gotoNextFnc, -1: the end */
    };
    const Case cases[] = {
        {KEY_EQUAL, 20, 1, 0, 20, 30},
        {KEY_EQUAL, 15, 0, 0, 20, 30},
        {KEY_EQUAL, 5, 0, 0, 10, 20},
        {KEY_EQUAL, 40, 0, 0, -1, -1},
        {KEY, 20, 1, 1, 20, 30},
        {KEY, 15, 1, 0, 20, 30},
        {KEY, 40, 0, 0, -1, -1},
        {KEY_LARGER_OR_EQUAL, 25, 1, 0, 30, -1},
        {KEY_LARGER_OR_EQUAL, 40, 0, 0, -1, -1},
    };
    // Traced for key 15: gotoKeyEqual fails with KEY_NOT_FOUND and leaves the cursor unpositioned
    // on 20, yet gotoNext moves on to 30. gotoKey with the same key succeeds, is positioned on 20
    // and reports exact = 0. For key 40 the search runs off the end, so no node is left to stand
    // on.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " key " << c.key);
        ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
        int32_t reason = 0, exact = -1;
        int32_t result = 0;
        switch (c.kind) {
        case KEY: result = VRAKCursor_gotoKey(&cursor_, &exact, &reason, &c.key); break;
        case KEY_EQUAL: result = VRAKCursor_gotoKeyEqual(&cursor_, &reason, &c.key); break;
        case KEY_LARGER_OR_EQUAL: result = VRAKCursor_gotoKeyLargerOrEqual(&cursor_, &reason, &c.key); break;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reason, c.result ? 0 : VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND);
        // Only gotoKey reports whether the match was exact. In the rows of the other kinds the
        // exact column is a filler and must not be compared.
        if (c.kind == KEY) {
            EXPECT_EQ(exact, c.exact);
        }
        EXPECT_EQ(positioned(), c.result == 1);
        EXPECT_EQ(currentKey(), c.standsOn);
        // With no current node there is nothing to step on from, so the step is tried just where
        // the search ended on a record.
        if (c.standsOn != -1) {
            EXPECT_EQ(VRAKCursor_gotoNextFnc(&cursor_), c.next != -1 ? 1 : 0);
            EXPECT_EQ(currentKey(), c.next);
        }
        VRAKCursor_finish(&cursor_);
    }
}

// A record is laid out as key, admin area, read-only area and read-write area. The key takes bytes
// 0 to 3, and the admin area begins at the next offset its alignment allows: an alignment of 8
// would put it at 8, with 4 bytes of padding. The two data areas follow directly.
TEST_F(TableTest, LayoutFollowsTheAlignments)
{
    EXPECT_EQ(table_->keyOffset, 0);
    EXPECT_EQ(table_->adminAreaOffset % (int32_t)alignof(VRAKRecordAdminArea), 0);
    EXPECT_GE(table_->adminAreaOffset, 4);
    EXPECT_EQ(table_->readOnlyAreaOffset, table_->adminAreaOffset + (int32_t)sizeof(VRAKRecordAdminArea));
    EXPECT_EQ(table_->readWriteAreaOffset, table_->readOnlyAreaOffset + 4);
    EXPECT_EQ(VRAKTable_getReadWriteAreaSize(table_), (int32_t)sizeof(ReadWrite));
    EXPECT_EQ(VRAKTable_getGrowthProperty(table_)->initial, 4);
    EXPECT_EQ(table_->epoch, VRAK_TABLE_EPOCH_INITIAL);
    // The table itself counts as one user of its table area and one of its cursor area. Records
    // are counted separately, on the area they are asserted under.
    EXPECT_EQ(tableEa_->refCount, 1);
    EXPECT_EQ(cursorEa_->refCount, 1);
    EXPECT_EQ(cursor_.state, VRAK_CURSOR_STATE_BOUND);
}

// Calls the table functions directly instead of through a cursor, so the worker enters the table
// area itself and keeps it for the whole test.
TEST_F(TableTest, AssertFindsTheSameRecordOrReportsAConflict)
{
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, tableEa_), 1);
    const uint32_t key = 7, ro = 70, otherRo = 71;
    int32_t reason = 0, exists = -1;
    VRAKSkiplistNode *first = VRAKTable_assertRecordTableEA(table_, &reason, &exists, &key, &ro, recordEa_);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(recordEa_->refCount, 1);
    VRAKSkiplistNode *second = VRAKTable_assertRecordTableEA(table_, &reason, &exists, &key, &ro, recordEa_);
    EXPECT_EQ(second, first);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(recordEa_->refCount, 1) << "an existing record counts no new use";

    // Each row differs from the stored record in one respect: another area of the same level, no
    // area at all, or the read-only value 71 where 70 is stored. An existing record is not adapted
    // to the request, it is reported as a conflict.
    struct {
        VRAKExclusiveArea *ea;
        const uint32_t *ro;
    } conflicts[] = {{otherRecordEa_, &ro}, {nullptr, &ro}, {recordEa_, &otherRo}};
    for (const auto &c : conflicts) {
        reason = 0;
        EXPECT_EQ(VRAKTable_assertRecordTableEA(table_, &reason, &exists, &key, c.ro, c.ea), nullptr);
        EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_RECORD_CONFLICT);
    }
    /* No read-only area given: only the record area must match. */
    EXPECT_EQ(VRAKTable_assertRecordTableEA(table_, &reason, &exists, &key, nullptr, recordEa_), first);

    // At this level a missing key is a plain error. KEY_NOT_FOUND is the answer of the cursor
    // lookups.
    const uint32_t absent = 8;
    reason = 0;
    EXPECT_EQ(VRAKTable_removeRecordTableEA(table_, &reason, &absent, worker_), 0);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_ERROR);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, tableEa_), 1);
}

// A reader on a second worker stands on record 1 while the fixture's cursor removes it. The record
// leaves the index at once, but its memory and finalization wait until the reader, which started
// before the removal, has finished.
TEST_F(TableTest, RemovedRecordStaysReadableUntilEarlierCursorsFinish)
{
    ASSERT_NE(insert(1, 10, 100), nullptr);
    ASSERT_NE(insert(2, 20, 200), nullptr);

    VRAKWorker *reader = VRAKWorkerFactory_createWorker(factory_, "reader");
    VRAKCursor readerCursor = {};
    ASSERT_EQ(VRAKTable_bindCursor(table_, &readerCursor, reader), 1);
    ASSERT_EQ(VRAKCursor_startFnc(&readerCursor, nullptr), 1);
    const uint32_t key = 1;
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(&readerCursor, nullptr, &key), 1);

    ASSERT_EQ(removeKey(&cursor_, 1), 1);
    // The 0 says merely that the table is not finished, which is true of any live table. The
    // record counter is what shows that nothing was freed.
    EXPECT_EQ(cleanup(), 0);
    EXPECT_EQ(finalized_.records.load(), 0) << "the started reader holds the record back";
    EXPECT_EQ(*static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&readerCursor)), 1u);
    EXPECT_EQ(*static_cast<const uint32_t *>(VRAKCursor_getReadOnlyAreaFnc(&readerCursor)), 10u);
    ReadWrite copy = {};
    // The last argument asks for a copy without waiting for an area. It works on the removed
    // record because that record was published by insert and nobody is writing to it.
    EXPECT_EQ(VRAKCursor_copyReadWriteArea(&readerCursor, nullptr, &copy, sizeof(copy), 0, 1), 1);
    EXPECT_EQ(copy.a, 100);
    EXPECT_EQ(copy.b, 200);
    /* A lookup by a cursor started after the removal no longer finds it. */
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    int32_t reason = 0;
    EXPECT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, &reason, &key), 0);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND);
    // Two cursors are started now. The one started after the removal carries the newer epoch and
    // would not hold the record, so what still keeps it is the reader alone.
    EXPECT_EQ(cleanup(), 0);
    EXPECT_EQ(finalized_.records.load(), 0) << "a cursor started after the removal does not hold it";
    VRAKCursor_finish(&cursor_);

    VRAKCursor_finish(&readerCursor);
    // With the reader finished, the same clean-up call that freed nothing before now finalizes
    // record 1. The use it had of the record area is given back as well, which takes the count
    // from 2 to 1.
    EXPECT_EQ(cleanup(), 0);
    EXPECT_EQ(finalized_.records.load(), 1);
    EXPECT_EQ(finalized_.keys.back(), 1u);
    EXPECT_EQ(recordEa_->refCount, 1) << "one record (key 2) still uses the record area";
    // The cursor is unbound before its worker is destroyed, and unbinding also clears its table
    // pointer.
    VRAKCursor_unbind(&readerCursor, reader);
    EXPECT_EQ(readerCursor.table, nullptr);
    VRAKWorkerFactory_destroyWorkerEx(factory_, reader, worker_);
}

/* A reader may keep a record it found while the table's epoch stays: adds,
 * changes and failed removals leave the epoch, every removal steps it. */
TEST_F(TableTest, TheTableEpochStepsOnlyWhenARecordLeaves)
{
    ASSERT_NE(insert(1, 10, 100), nullptr);
    // The epoch can be read through a cursor that is bound but not started, as insert has already
    // finished it here.
    const uint32_t first = VRAKCursor_getTableEpoch(&cursor_);
    ASSERT_NE(insert(2, 20, 200), nullptr);
    ASSERT_NE(insert(1, 10, 101), nullptr) << "an existing key changed";
    EXPECT_EQ(removeKey(&cursor_, 3), 0);
    EXPECT_EQ(VRAKCursor_getTableEpoch(&cursor_), first);
    // One successful removal must move the epoch, in contrast to the failed removal of key 3 just
    // before, which left it alone.
    ASSERT_EQ(removeKey(&cursor_, 2), 1);
    const uint32_t second = VRAKCursor_getTableEpoch(&cursor_);
    EXPECT_NE(second, first);
    EXPECT_EQ(cleanup(), 0);
    EXPECT_EQ(VRAKCursor_getTableEpoch(&cursor_), second) << "the clean-up frees, it removes nothing";
    ASSERT_EQ(removeKey(&cursor_, 1), 1);
    EXPECT_NE(VRAKCursor_getTableEpoch(&cursor_), second);
}

// Follows a table from its removal to its deletion with two cursors bound. The first cursor
// removes the table, the second stays started and so delays the finalization. Afterwards the
// second one is used on the deleted table to show that its own word is enough to refuse a start.
TEST_F(TableTest, RemovedTableRefusesAssertsAndCursorsAndFinalizesOnce)
{
    ASSERT_NE(insert(1, 10, 1), nullptr);
    VRAKCursor second = {};
    ASSERT_EQ(VRAKTable_bindCursor(table_, &second, worker_), 1);
    ASSERT_EQ(VRAKCursor_startFnc(&second, nullptr), 1);

    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    ASSERT_EQ(VRAKCursor_lockTable(&cursor_, nullptr), 1);
    int32_t alreadyRemoved = -1;
    ASSERT_EQ(VRAKCursor_removeTable(&cursor_, nullptr, &alreadyRemoved), 1);
    EXPECT_EQ(alreadyRemoved, 0);
    // Removing a removed table succeeds again and changes nothing. The flag is how a caller learns
    // that it was not the one who ended the table.
    ASSERT_EQ(VRAKCursor_removeTable(&cursor_, nullptr, &alreadyRemoved), 1);
    EXPECT_EQ(alreadyRemoved, 1);
    const uint32_t key = 3;
    int32_t reason = 0;
    // The cursor still has the table locked here, so the table area is held as this function needs
    // it, and the refusal comes from the table's state.
    EXPECT_EQ(VRAKTable_assertRecordTableEA(table_, &reason, nullptr, &key, nullptr, nullptr), nullptr);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_TABLE_REMOVED);
    VRAKCursor_finish(&cursor_);

    // Once a table is removed no further cursor can be bound to it, so the set of cursors that the
    // finalization must wait for can only shrink.
    VRAKCursor late = {};
    EXPECT_EQ(VRAKTable_bindCursor(table_, &late, worker_), 0);
    reason = 0;
    // A refused start must take the low part of the cursor word back to 0, the value of a cursor
    // that is not started. Otherwise the cursor would hold back the clean-up although it was never
    // started. The flag beside it records the reason for later starts.
    EXPECT_EQ(VRAKTableEpoch_startCursor(&cursor_, &reason), 0);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_TABLE_REMOVED);
    EXPECT_EQ(cursor_.epoch & VRAK_CURSOR_EPOCH_LOW_MASK, 0u);
    EXPECT_NE(cursor_.epoch & VRAK_CURSOR_EPOCH_TABLE_REMOVED, 0u);

    EXPECT_EQ(cleanup(), 0) << "the second cursor is still started";
    EXPECT_EQ(finalized_.tables.load(), 0);
    VRAKCursor_finish(&second);
    // Finishing the second cursor lets a single clean-up do all the rest: it finalizes record 1,
    // gives back the record area and finalizes the table.
    EXPECT_EQ(cleanup(), 1);
    EXPECT_EQ(finalized_.tables.load(), 1);
    EXPECT_EQ(finalized_.records.load(), 1);
    EXPECT_EQ(recordEa_->refCount, 0);
    /* A finalized table still holds its two areas: a clean-up that reached
     * it before its owner let go (another thread's, as here a second one)
     * enters the table area. They are given back when it is deleted. */
    EXPECT_EQ(tableEa_->refCount, 1);
    EXPECT_EQ(cursorEa_->refCount, 1);
    EXPECT_EQ(cleanup(), 1);
    EXPECT_EQ(finalized_.tables.load(), 1) << "finalized exactly once";
    /* A cursor still bound to a deleted table fails to start from its own
     * word, without reading the freed table; unbinding after finalization
     * leaves the emptied list alone. */
    EXPECT_NE(second.epoch & VRAK_CURSOR_EPOCH_TABLE_FINALIZED, 0u);
    // TearDown must not touch the table after this, which is why table_ is cleared together with
    // the deletion. The two cursors are still bound and are unbound by hand below.
    VRAKTable_delete(table_);
    table_ = nullptr;
    reason = 0;
    EXPECT_EQ(VRAKCursor_startFnc(&second, &reason), 0);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_TABLE_REMOVED);
    VRAKCursor_unbind(&second, worker_);
    EXPECT_EQ(second.state, 0u);
    VRAKCursor_unbind(&cursor_, worker_);
    EXPECT_EQ(tableEa_->refCount, 0);
    EXPECT_EQ(cursorEa_->refCount, 0);
}

// The hold-back rule reads 0 as a cursor that is not started and 1 as one that is starting, so a
// table epoch must not take those values: -1 is followed by 3. A modification epoch has just 0
// reserved, for a record never changed or being changed, so there -1 is followed by 1. Both go on
// from INT32_MAX to INT32_MIN.
TEST(TableEpochTest, EpochSequenceSkipsZeroOneAndTwo)
{
    EXPECT_EQ(vrakTableNextEpoch(3), 4);
    EXPECT_EQ(vrakTableNextEpoch(4), 5);
    EXPECT_EQ(vrakTableNextEpoch(INT32_MAX), INT32_MIN);
    EXPECT_EQ(vrakTableNextEpoch(-2), -1);
    EXPECT_EQ(vrakTableNextEpoch(-1), 3);
    EXPECT_EQ(vrakTableNextModificationEpoch(0), 1);
    EXPECT_EQ(vrakTableNextModificationEpoch(1), 2);
    EXPECT_EQ(vrakTableNextModificationEpoch(INT32_MAX), INT32_MIN);
    EXPECT_EQ(vrakTableNextModificationEpoch(-1), 1);
}

// A cursor holds a removed record back when it started before the removal. With removal epoch 5, a
// cursor started at 4 may have found the record, while one started at 5 came after it. A cursor
// still in the middle of starting counts as holding, because its epoch is not known yet.
TEST(TableEpochTest, HoldBackRuleAcrossTheWrap)
{
    /* not started, starting, started before / at / after the removal */
    EXPECT_FALSE(vrakTableCursorHoldsBack(0, 5));
    EXPECT_TRUE(vrakTableCursorHoldsBack(1, 5));
    EXPECT_TRUE(vrakTableCursorHoldsBack(4, 5));
    EXPECT_FALSE(vrakTableCursorHoldsBack(5, 5));
    EXPECT_FALSE(vrakTableCursorHoldsBack(6, 5));
    /* Across the wrap: started at INT32_MAX, record removed at INT32_MIN. */
    EXPECT_TRUE(vrakTableCursorHoldsBack((uint32_t)INT32_MAX, INT32_MIN));
    // The reverse order of the wrap: the cursor started one epoch after the removal. A plain
    // signed comparison would see INT32_MIN as the smaller value and keep the record needlessly,
    // and in the case above it would free a record that is still being read.
    EXPECT_FALSE(vrakTableCursorHoldsBack((uint32_t)INT32_MIN, INT32_MAX));
}

// Puts the table epoch just before its two special steps and lets a real removal take each. The
// epoch is written directly, since reaching these values by removals would take billions of them,
// and no cursor is started at that moment whose epoch could be out of step.
TEST_F(TableTest, RemovalEpochsAdvanceAcrossTheWrap)
{
    ASSERT_NE(insert(1, 0, 1), nullptr);
    ASSERT_NE(insert(2, 0, 2), nullptr);
    ASSERT_NE(insert(3, 0, 3), nullptr);
    table_->epoch = INT32_MAX;
    ASSERT_EQ(removeKey(&cursor_, 1), 1);
    EXPECT_EQ(table_->epoch, INT32_MIN);
    table_->epoch = -1;
    ASSERT_EQ(removeKey(&cursor_, 2), 1);
    EXPECT_EQ(table_->epoch, 3);
    ASSERT_EQ(removeKey(&cursor_, 3), 1);
    EXPECT_EQ(table_->epoch, 4);
    // The three records carry removal epochs from both ends of the range, yet one clean-up frees
    // them all, as no started cursor is left to hold any of them.
    EXPECT_EQ(cleanup(), 0);
    EXPECT_EQ(finalized_.records.load(), 3);
}

// A lock-free copy is allowed only while the record's modification epoch is not 0. The test takes
// one record through its life: new and never written, being written, published, and finally across
// the wrap of the epoch.
TEST_F(TableTest, ModificationEpochGuardsLockFreeCopies)
{
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    ASSERT_EQ(VRAKCursor_lockTable(&cursor_, nullptr), 1);
    const uint32_t key = 5;
    // This assert names no record area and writes no data, so the record keeps epoch 0 and cannot
    // be copied without waiting.
    ASSERT_EQ(VRAKCursor_assertRecord(&cursor_, nullptr, nullptr, nullptr, &key, nullptr), 1);
    // The pointer is used across several starts of the cursor. That works because the record is
    // not removed during the test and so stays where it is.
    VRAKRecordAdminArea *admin = vrakTableAdminOf(table_, cursor_.currentNode);
    EXPECT_EQ(admin->modificationEpoch, 0);
    ReadWrite copy;
    EXPECT_EQ(VRAKCursor_copyReadWriteArea(&cursor_, nullptr, &copy, sizeof(copy), 0, 1), 0)
        << "a never-changed record is not copied without its area";
    EXPECT_EQ(VRAKCursor_copyReadWriteArea(&cursor_, nullptr, &copy, sizeof(copy), 0, 0), 1)
        << "without no-wait the copy takes the table area (the record has none)";
    VRAKCursor_finish(&cursor_);

    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &key), 1);
    ReadWrite *rw = static_cast<ReadWrite *>(VRAKCursor_modifyReadWriteArea(&cursor_, nullptr));
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(admin->modificationEpoch, 0) << "0 while the change lasts";
    rw->a = 9;
    rw->b = 18;
    VRAKCursor_finishReadWriteArea(&cursor_);
    EXPECT_EQ(admin->modificationEpoch, 1);
    EXPECT_EQ(VRAKCursor_copyReadWriteArea(&cursor_, nullptr, &copy, sizeof(copy), 0, 1), 1);
    EXPECT_EQ(copy.a, 9);
    int32_t part = 0;
    // Size 4 at offset 4 selects the second word, b = 18. In the call after the next check, 4
    // bytes from offset 6 would end at 10, beyond the 8 bytes of the area, and the copy is
    // refused.
    EXPECT_EQ(VRAKCursor_copyReadWriteArea(&cursor_, nullptr, &part, 4, 4, 1), 1);
    EXPECT_EQ(part, 18);
    EXPECT_EQ(VRAKCursor_copyReadWriteArea(&cursor_, nullptr, &part, 4, 6, 1), 0) << "past the area's end";

    // Set by hand so that the next publication has to step over 0. An epoch of 0 after the change
    // would make the finished record look as if it were still being written.
    admin->modificationEpoch = -1;
    ASSERT_NE(VRAKCursor_modifyReadWriteArea(&cursor_, nullptr), nullptr);
    VRAKCursor_finish(&cursor_); /* finish publishes too */
    EXPECT_EQ(admin->modificationEpoch, 1) << "after -1 comes 1, never 0";
}

// A second worker stands on a record that the fixture's cursor then removes. The checked way of
// opening the area must notice the removal, and must have let go of the record area by the time it
// returns: the area has no owner and the worker is in no area.
TEST_F(TableTest, ModifySafeRefusesARemovedRecordAndHoldsNothing)
{
    ASSERT_NE(insert(4, 0, 4), nullptr);
    VRAKWorker *other = VRAKWorkerFactory_createWorker(factory_, "other");
    VRAKCursor otherCursor = {};
    ASSERT_EQ(VRAKTable_bindCursor(table_, &otherCursor, other), 1);
    ASSERT_EQ(VRAKCursor_startFnc(&otherCursor, nullptr), 1);
    const uint32_t key = 4;
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(&otherCursor, nullptr, &key), 1);
    ASSERT_EQ(removeKey(&cursor_, 4), 1);
    int32_t reason = 0;
    EXPECT_EQ(VRAKCursor_modifyReadWriteAreaSafe(&otherCursor, &reason), nullptr);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED);
    EXPECT_EQ(recordEa_->owner, nullptr);
    EXPECT_EQ(other->highestEa, nullptr);
    /* Removing it again through the cursor reports it already removed. */
    ASSERT_EQ(VRAKCursor_lockTable(&otherCursor, nullptr), 1);
    int32_t alreadyRemoved = -1;
    // Repeating a removal succeeds and sets the flag. A caller that needs to know whether it
    // removed the record itself must look at the flag, not at the result.
    EXPECT_EQ(VRAKCursor_removeRecord(&otherCursor, &reason, &alreadyRemoved), 1);
    EXPECT_EQ(alreadyRemoved, 1);
    VRAKCursor_finish(&otherCursor);
    VRAKCursor_unbind(&otherCursor, other);
    VRAKWorkerFactory_destroyWorkerEx(factory_, other, worker_);
}

// Two workers stand on the same record, one printing while the other has the area open.
// Half-written data is not printed; the printer gives nothing instead of waiting for the writer.
TEST_F(TableTest, PrintReadWriteAreaPrintsNothingWhileItIsOpen)
{
    ASSERT_NE(insert(6, 0, 6), nullptr);
    VRAKWorker *other = VRAKWorkerFactory_createWorker(factory_, "other");
    VRAKCursor otherCursor = {};
    ASSERT_EQ(VRAKTable_bindCursor(table_, &otherCursor, other), 1);
    ASSERT_EQ(VRAKCursor_startFnc(&otherCursor, nullptr), 1);
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    const uint32_t key = 6;
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(&otherCursor, nullptr, &key), 1);
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &key), 1);
    logtest::clearCaptured();
    // Printing once before the area is opened proves that the log capture works. Without it the
    // empty log further down could have other causes.
    VRAKCursor_printReadWriteArea(&cursor_, "rw", 0);
    EXPECT_EQ(countLogged("rw: "), 1);
    ASSERT_NE(VRAKCursor_modifyReadWriteArea(&otherCursor, nullptr), nullptr);
    logtest::clearCaptured();
    VRAKCursor_printReadWriteArea(&cursor_, "rw", 0);
    EXPECT_EQ(logtest::allLogged(), "");
    // The admin area is printed even while the record is open. Its modification epoch went from 1,
    // published by insert, to 0 when the other cursor opened the area, and the table epoch 0
    // belongs to a record that has not been removed.
    VRAKCursor_printAdminArea(&cursor_, "admin", 0);
    EXPECT_EQ(countLogged("tableEpoch = 0 modificationEpoch = 0"), 1);
    VRAKCursor_finish(&otherCursor);
    VRAKCursor_finish(&cursor_);
    VRAKCursor_unbind(&otherCursor, other);
    VRAKWorkerFactory_destroyWorkerEx(factory_, other, worker_);
}

/* Key lookups decide most steps on the key prefixes kept in the index
 * nodes; for every recognised comparison, with many keys sharing a prefix
 * (few distinct word values), each lookup lands where the comparison itself
 * orders the key: on the key when present, else on the next larger one. One
 * bucket, so the order is the table's whole order. */
TEST_F(TableTest, KeyLookupsFollowTheComparisonOfEveryRecognisedKeyKind)
{
    struct Kind {
        VRAKOrderedDataTypeCompareFunction compare;
        int32_t keySize;
    };
    // Each row pairs a comparison with the key size it reads. Signed, unsigned, pointer and
    // multi-word keys are all here, since the order of the stored prefixes has to agree with each
    // of these comparisons.
    const Kind kinds[] = {
        {VRAKOrderedDataType_compareUInt, 4},        {VRAKOrderedDataType_compareDoubleUInt, 8},
        {VRAKOrderedDataType_compareTripleUInt, 12}, {VRAKOrderedDataType_compareQuadUInt, 16},
        {VRAKOrderedDataType_compareFiveUInt, 20},   {VRAKOrderedDataType_compareSixUInt, 24},
        {VRAKOrderedDataType_comparePointer, 8},     {VRAKOrderedDataType_compareQuadPointer, 32},
        {VRAKOrderedDataType_compareInt, 4},
    };
    typedef std::array<uint64_t, 4> Key; /* pointer-aligned, room for the largest key */
    // The ends of the signed and unsigned ranges. 0x7FFFFFFF and 0x80000000 are neighbours for an
    // unsigned comparison but the largest and smallest value for a signed one, so a prefix
    // compared with the wrong sign would misplace keys.
    const uint32_t words[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    // A fixed seed makes the standard generator give the same keys in each run, so a failure can
    // be repeated.
    std::mt19937 rng(7);
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(testing::Message() << "key size " << kind.keySize << " kind "
                                        << VRAKOrderedDataType_getKnownCompareKind(kind.compare));
        auto randomKey = [&]() {
            uint32_t w[8] = {0};
            for (int i = 0; i < kind.keySize / 4; ++i) {
                // Two words in three are 0 outright and the rest are drawn from the five values,
                // so a word is 0 in 11 of 15 cases. Long keys therefore often agree in their
                // leading words, and four-byte keys repeat constantly, as they have just five
                // values.
                w[i] = words[rng() % 3 == 0 ? rng() % 5 : 0];
            }
            Key k;
            // Copies all 32 bytes. The words beyond the key size are 0, so two keys with the same
            // leading words are also the same arrays.
            memcpy(k.data(), w, sizeof w);
            return k;
        };
        auto less = [&](const Key &a, const Key &b) { return kind.compare(a.data(), b.data()) < 0; };
        VRAKOrderedDataType keyType;
        VRAKOrderedDataType_define(&keyType, kind.keySize, 8, kind.compare, nullptr);
        struct VRAKFastBufferPoolGrowthProperty growth = {4, -1, -1};
        // Shares the fixture's allocator, manager and areas but passes no finalize callbacks,
        // since onRecordFinalize counts for the fixture's table and reads a uint32 key.
        VRAKTable *table = VRAKTable_new("kinds", &keyType, &roType_, &rwType_, nullptr, &nodeAllocator_, &growth,
                                         manager_, tableEa_, cursorEa_, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(table, nullptr);
        VRAKCursor cursor;
        ASSERT_EQ(VRAKTable_bindCursor(table, &cursor, worker_), 1);
        std::vector<Key> held;
        ASSERT_EQ(VRAKCursor_startFnc(&cursor, nullptr), 1);
        ASSERT_EQ(VRAKCursor_lockTable(&cursor, nullptr), 1);
        for (int n = 0; n < 150; ++n) {
            const Key k = randomKey();
            const uint32_t ro = 1;
            const ReadWrite rw = {1, 2};
            // Random keys repeat, and the call must succeed for a repeated key too. The read-only
            // value and the record area are therefore the same for all inserts: a different one
            // would be reported as a conflict.
            ASSERT_EQ(
                VRAKCursor_assertAndReplaceRecord(&cursor, nullptr, nullptr, nullptr, k.data(), &ro, &rw, recordEa_),
                1);
            // Two keys count as equal when neither is less than the other, the same notion the
            // table uses. The model thus holds one entry for each record in the table.
            if (std::none_of(held.begin(), held.end(), [&](const Key &h) { return !less(h, k) && !less(k, h); })) {
                held.push_back(k);
            }
        }
        VRAKCursor_finish(&cursor);
        std::sort(held.begin(), held.end(), less);
        for (int n = 0; n < 300; ++n) {
            // The first probes are the keys known to be present. At most 150 can be held, so at
            // least half of the 300 probes are random ones, which may or may not be in the table.
            const Key probe = n < (int)held.size() ? held[(size_t)n] : randomKey();
            // lower_bound over the sorted model gives the first held key that is not less than the
            // probe, which is where a lookup has to end. The probe is present exactly when it is
            // not less than that key either.
            const auto expected = std::lower_bound(held.begin(), held.end(), probe, less);
            const bool present = expected != held.end() && !less(probe, *expected);
            ASSERT_EQ(VRAKCursor_startFnc(&cursor, nullptr), 1);
            EXPECT_EQ(VRAKCursor_gotoKeyEqual(&cursor, nullptr, probe.data()), present ? 1 : 0);
            // Runs on the same started cursor directly after the equality lookup, whether that one
            // succeeded or failed. A failed lookup must not disturb the next one.
            EXPECT_EQ(VRAKCursor_gotoKeyLargerOrEqual(&cursor, nullptr, probe.data()), expected != held.end() ? 1 : 0);
            if (expected != held.end()) {
                EXPECT_EQ(kind.compare(VRAKCursor_getKeyFnc(&cursor), expected->data()), 0);
            }
            VRAKCursor_finish(&cursor);
        }
        // The table uses the key type defined in this pass of the loop, so it is taken down
        // completely before the pass ends.
        VRAKCursor_unbind(&cursor, worker_);
        removeAndFinish(table);
        VRAKTable_delete(table);
    }
}

// The keys go in unsorted and must come out of the walk in ascending order. After that the lookups
// by key are called in a row on one started cursor.
TEST_F(TableTest, IterationAndKeyLookups)
{
    for (uint32_t k : {30u, 10u, 50u, 20u, 40u}) {
        ASSERT_NE(insert(k, k, (int32_t)k), nullptr);
    }
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    EXPECT_EQ(VRAKCursor_getTableRecordCountFnc(&cursor_), 5);
    EXPECT_EQ(VRAKCursor_getTableUserDataFnc(&cursor_), &userData_);
    EXPECT_EQ(VRAKCursor_getTableEAFnc(&cursor_), tableEa_);
    std::vector<uint32_t> seen;
    // The top is a place before the first record: the cursor is not positioned there, and the
    // first step leads to key 10. Reading a key straight after gotoTop would be one step too
    // early.
    VRAKCursor_gotoTopFnc(&cursor_);
    EXPECT_EQ(cursor_.state & VRAK_CURSOR_STATE_POSITIONED, 0u);
    while (VRAKCursor_gotoNextFnc(&cursor_)) {
        seen.push_back(*static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&cursor_)));
        EXPECT_EQ(VRAKCursor_getRecordEAFnc(&cursor_), recordEa_);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{10, 20, 30, 40, 50}));

    int32_t exact = -1, reason = 0;
    const uint32_t k25 = 25, k30 = 30, k60 = 60;
    EXPECT_EQ(VRAKCursor_gotoKey(&cursor_, &exact, &reason, &k25), 1);
    EXPECT_EQ(exact, 0);
    EXPECT_EQ(*static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&cursor_)), 30u);
    EXPECT_EQ(VRAKCursor_gotoKey(&cursor_, &exact, &reason, &k30), 1);
    EXPECT_EQ(exact, 1);
    EXPECT_EQ(VRAKCursor_gotoKeyLargerOrEqual(&cursor_, &reason, &k25), 1);
    // The cursor was positioned on 30 by the lookup before. A failed lookup has to clear that
    // state, or the cursor would still pass for being on a record that was asked for.
    EXPECT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, &reason, &k25), 0);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND);
    EXPECT_EQ(cursor_.state & VRAK_CURSOR_STATE_POSITIONED, 0u);
    reason = 0;
    EXPECT_EQ(VRAKCursor_gotoKey(&cursor_, &exact, &reason, &k60), 0);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND);
    VRAKCursor_finish(&cursor_);
    // Finishing takes back everything except the binding, so the same cursor can be started again
    // without binding it anew.
    EXPECT_EQ(cursor_.state, VRAK_CURSOR_STATE_BOUND);
    EXPECT_EQ(cursor_.epoch & VRAK_CURSOR_EPOCH_LOW_MASK, 0u);
}

/* A large table finds its keys through a key directory that grows with it
 * while earlier cursors stay started: the cursors keep their records and
 * their walk, every key is found with its own record (and no removed one),
 * a failed lookup still stands where the index search ended, and a retired
 * directory is freed only once the cursors started before its retirement
 * have finished. */
TEST_F(TableTest, KeyLookupsStayRightWhileTheTableGrowsUnderStartedCursors)
{
    constexpr uint32_t COUNT = 6000; /* several growths of the directory */
    // Key 0 is the smallest, so the cursor placed on it before the growth has all later keys still
    // ahead of it.
    ASSERT_NE(insert(0, 0, 0), nullptr);
    VRAKWorker *reader = VRAKWorkerFactory_createWorker(factory_, "reader");
    VRAKCursor early = {};
    ASSERT_EQ(VRAKTable_bindCursor(table_, &early, reader), 1);
    ASSERT_EQ(VRAKCursor_startFnc(&early, nullptr), 1);
    const uint32_t zero = 0;
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(&early, nullptr, &zero), 1);

    auto lookup = [this](uint32_t key)
        -> int64_t { /* the read-only value, or -1 */
                     EXPECT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
                     int64_t value = -1;
                     if (VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &key)) {
                         EXPECT_EQ(*static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&cursor_)), key);
                         value = *static_cast<const uint32_t *>(VRAKCursor_getReadOnlyAreaFnc(&cursor_));
                     }
                     VRAKCursor_finish(&cursor_);
                     return value;
    };
    for (uint32_t k = 1; k < COUNT; ++k) {
        ASSERT_NE(insert(k, k + 7, (int32_t)k), nullptr);
        // A number has a single bit set when k & (k - 1) is 0, here 1, 2, 4 and so on up to 4096.
        // Looking up all keys at those 13 points takes about 8200 lookups; doing it after each
        // insert would take about 18 million.
        if ((k & (k - 1)) == 0) { /* at every power of two, all keys so far */
            for (uint32_t j = 0; j <= k; ++j) {
                // The read-only value is the key plus 7, except for key 0, which was inserted with
                // 0. Since it differs from the key, it shows that the lookup reached the record's
                // own data.
                ASSERT_EQ(lookup(j), j == 0 ? 0 : (int64_t)j + 7) << j << " of " << k;
            }
            ASSERT_EQ(lookup(k + 1), -1);
        }
    }
    ASSERT_NE(table_->keyDirectory, nullptr) << "a large table has a key directory";
    // Takes out 3, 6 and so on up to 5997, which makes 1999 records. They stay in memory for now,
    // because the early cursor was started before any of them was removed.
    for (uint32_t k = 3; k < COUNT; k += 3) {
        ASSERT_EQ(removeKey(&cursor_, k), 1);
    }
    for (uint32_t k = 1; k < COUNT; ++k) {
        ASSERT_EQ(lookup(k), k % 3 == 0 ? -1 : (int64_t)k + 7) << k;
    }
    /* A removed key inserted again is found with its new record. */
    ASSERT_NE(insert(300, 1, 1), nullptr);
    // The old record of key 300 held 307 and has not been freed yet, as the early cursor holds it.
    // Getting 1 shows that the lookup prefers the new record to the removed one.
    EXPECT_EQ(lookup(300), 1);
    /* A failed lookup stands on the next larger key (one bucket: key order). */
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    const uint32_t removed = 303;
    EXPECT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &removed), 0);
    ASSERT_NE(cursor_.currentNode, nullptr);
    EXPECT_EQ(*static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&cursor_)), 304u);
    VRAKCursor_finish(&cursor_);

    /* The early cursor still stands on its record and walks the whole
     * table in key order from it. */
    EXPECT_EQ(*static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&early)), 0u);
    // Starting from 0 makes the first comparison demand a key above the one the cursor stands on.
    // Each further key must be larger than the last, so neither a repeated nor a misplaced record
    // goes unnoticed.
    uint32_t walked = 0, previous = 0;
    while (VRAKCursor_gotoNextFnc(&early)) {
        const uint32_t k = *static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&early));
        EXPECT_GT(k, previous);
        EXPECT_NE(k % 3 == 0 && k != 300, true) << k;
        previous = k;
        ++walked;
    }
    // Of the 5999 keys above 0, 1999 were removed and one, key 300, came back: 5999 - 1999 + 1 =
    // 4001. The walk by a cursor started long before the removals sees the current state of the
    // index.
    EXPECT_EQ(walked, COUNT - 1 - (COUNT - 1) / 3 + 1);
    ASSERT_NE(table_->retiredKeyDirectories, nullptr) << "the directory grew";
    EXPECT_EQ(cleanup(), 0);
    EXPECT_NE(table_->retiredKeyDirectories, nullptr) << "the early cursor may still read them";
    EXPECT_EQ(finalized_.records.load(), 0);
    VRAKCursor_finish(&early);
    EXPECT_EQ(cleanup(), 0);
    EXPECT_EQ(table_->retiredKeyDirectories, nullptr);
    // All 1999 removed records are finalized at once now that the early cursor is finished. The
    // second record of key 300 is alive and not among them.
    EXPECT_EQ(finalized_.records.load(), (int)((COUNT - 1) / 3));
    VRAKCursor_unbind(&early, reader);
    VRAKWorkerFactory_destroyWorkerEx(factory_, reader, worker_);
}

/* A table that shrinks from thousands of records to a few moves to a
 * smaller key directory (the large one is retired and freed by the
 * clean-up), and every key left is still found, no removed one. */
TEST_F(TableTest, KeyDirectoryShrinksWithTheTable)
{
    constexpr uint32_t COUNT = 6000;
    for (uint32_t k = 0; k < COUNT; ++k) ASSERT_NE(insert(k, k + 7, (int32_t)k), nullptr);
    ASSERT_NE(table_->keyDirectory, nullptr);
    // Frees the directories retired while the table grew. A retired directory seen after the
    // removals can then have come only from shrinking.
    EXPECT_EQ(cleanup(), 0);
    ASSERT_EQ(table_->retiredKeyDirectories, nullptr) << "those of the growth are freed";
    for (uint32_t k = 0; k < COUNT; ++k) {
        // Keeps the multiples of 500, which are 0 to 5500 and so 12 records, and removes the other
        // 5988.
        if (k % 500 != 0) {
            ASSERT_EQ(removeKey(&cursor_, k), 1) << k;
        }
    }
    EXPECT_NE(table_->retiredKeyDirectories, nullptr) << "removals alone moved the directory to a smaller one";
    EXPECT_EQ(table_->keyDirectoryPrevious, nullptr) << "at once";
    EXPECT_EQ(cleanup(), 0);
    EXPECT_EQ(table_->retiredKeyDirectories, nullptr);
    // Steps of 250 hit kept and removed keys in turn: 0 must be found, 250 must not, 500 must be
    // found again.
    for (uint32_t k = 0; k < COUNT; k += 250) {
        ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
        EXPECT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &k), k % 500 == 0 ? 1 : 0) << k;
        if (k % 500 == 0) {
            EXPECT_EQ(*static_cast<const uint32_t *>(VRAKCursor_getReadOnlyAreaFnc(&cursor_)), k + 7);
        }
        VRAKCursor_finish(&cursor_);
    }
}

// Uses an area of level 1, below the table area's level 10, as a probe. Areas are entered in
// rising level, so being refused it shows that the worker is inside a higher one, and being let in
// after finish shows that the cursor left both the table and the record area.
TEST_F(TableTest, FinishLeavesTableAndRecordAreas)
{
    ASSERT_NE(insert(1, 0, 1), nullptr);
    VRAKExclusiveArea *low = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 1, "low");
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    ASSERT_EQ(VRAKCursor_lockTable(&cursor_, nullptr), 1);
    const uint32_t key = 1;
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &key), 1);
    ASSERT_NE(VRAKCursor_modifyReadWriteArea(&cursor_, nullptr), nullptr);
    EXPECT_EQ(cursor_.state, 31u);
    EXPECT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, low), 0);
    VRAKCursor_finish(&cursor_);
    EXPECT_EQ(worker_->highestEa, nullptr);
    EXPECT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, low), 1);
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, low), 1);
    VRAKWorkerFactory_destroyExclusiveArea(factory_, low);
}

// Creates a record, fills its whole read-write area and hands out a weak reference in a single
// call. The copy without waiting that follows succeeds, so the call has also published the change.
TEST_F(TableTest, AssertAndReplaceWritesTheWholeArea)
{
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    ASSERT_EQ(VRAKCursor_lockTable(&cursor_, nullptr), 1);
    const uint32_t key = 11, ro = 1;
    const ReadWrite source = {3, 6};
    int32_t reason = 0, exists = -1;
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(VRAKCursor_assertAndReplaceRecord(&cursor_, &reason, &exists, &ref, &key, &ro, &source, recordEa_), 1);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(ref.manager, manager_);
    EXPECT_EQ(recordEa_->owner, nullptr) << "the record area is left by the operation itself";
    ReadWrite copy = {};
    EXPECT_EQ(VRAKCursor_copyReadWriteArea(&cursor_, nullptr, &copy, sizeof(copy), 0, 1), 1);
    EXPECT_EQ(copy.b, 6);
    VRAKCursor_finish(&cursor_);
}

/* ---- Weak references ------------------------------------------------------ */

TEST_F(TableTest, WeakReferenceResolvesThenReportsTheRecordRemoved)
{
    ASSERT_NE(insert(1, 0, 1), nullptr);
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    const uint32_t key = 1;
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &key), 1);
    VRAKWeakReference looked = {};
    // Looking up a reference only reports one that exists already and does not hand out a slot.
    // Before the first VRAKCursor_getWeakReference it fails and leaves the output with the empty
    // slot.
    EXPECT_EQ(VRAKCursor_lookupWeakReference(&cursor_, nullptr, &looked), 0) << "no slot yet";
    EXPECT_EQ(looked.slot, VRAK_WEAK_REFERENCE_SLOT_NONE);
    ASSERT_EQ(VRAKCursor_lockTable(&cursor_, nullptr), 1);
    VRAKWeakReference ref = {};
    ASSERT_EQ(VRAKCursor_getWeakReference(&cursor_, nullptr, &ref), 1);
    EXPECT_EQ(ref.manager, manager_);
    VRAKWeakReference again = {};
    ASSERT_EQ(VRAKCursor_getWeakReference(&cursor_, nullptr, &again), 1);
    EXPECT_EQ(VRAKWeakReference_compare(&ref, &again), 0);
    ASSERT_EQ(VRAKCursor_lookupWeakReference(&cursor_, nullptr, &looked), 1);
    EXPECT_EQ(VRAKWeakReference_compare(&ref, &looked), 0);
    VRAKCursor_finish(&cursor_);
    // The record was asked for its reference twice and looked up as well, but it occupies one
    // slot.
    EXPECT_EQ(manager_->inUse, 1u);

    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    ASSERT_EQ(VRAKCursor_gotoWeakReference(&cursor_, nullptr, &ref), 1);
    EXPECT_EQ(*static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&cursor_)), 1u);
    VRAKCursor_finish(&cursor_);

    // The removal takes the slot back itself, without waiting for the clean-up that will free the
    // record. From here on the old reference is stale, even for a cursor that could still read the
    // record.
    ASSERT_EQ(removeKey(&cursor_, 1), 1);
    EXPECT_EQ(manager_->inUse, 0u);
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    int32_t reason = 0;
    EXPECT_EQ(VRAKCursor_gotoWeakReference(&cursor_, &reason, &ref), 0);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE);
    VRAKCursor_finish(&cursor_);

    /* Slots are reused; the old reference stays stale and compares unequal. */
    std::vector<VRAKWeakReference> fresh;
    // Four new records ask for references, enough for one of them to be given the slot that record
    // 1 left behind.
    for (uint32_t k = 2; k < 6; ++k) {
        ASSERT_NE(insert(k, 0, 0), nullptr);
        ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
        ASSERT_EQ(VRAKCursor_lockTable(&cursor_, nullptr), 1);
        ASSERT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &k), 1);
        VRAKWeakReference r = {};
        ASSERT_EQ(VRAKCursor_getWeakReference(&cursor_, nullptr, &r), 1);
        fresh.push_back(r);
        VRAKCursor_finish(&cursor_);
    }
    bool reused = false;
    for (const VRAKWeakReference &r : fresh) {
        EXPECT_NE(VRAKWeakReference_compare(&r, &ref), 0);
        if (r.slot == ref.slot) {
            reused = true;
            // Taking a slot back raises its generation by one and giving it out raises it again.
            // If the old reference has generation g, the new one in the same slot has g + 2, and
            // so the two cannot be mistaken for each other.
            EXPECT_EQ(r.generation, ref.generation + 2) << "taken back and given again";
        }
    }
    EXPECT_TRUE(reused);
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    // The slot may belong to a live record again, but the generation no longer fits, so the old
    // reference must not lead to that new record.
    EXPECT_EQ(VRAKCursor_gotoWeakReference(&cursor_, &reason, &ref), 0);
    VRAKCursor_finish(&cursor_);
}

/* Asserting and modifying on a cursor that has not locked the table takes
 * the table area itself and finish leaves it, on success and on failure;
 * a caller's own hold on the area (entered directly, not through the
 * cursor) is kept: finish never leaves an area the cursor did not enter. */
TEST_F(TableTest, AssertAndModifyWithoutTheTableLockedHoldsTheTableAreaUntilFinish)
{
    const uint32_t key = 7, ro = 7;
    // Both passes use the same key. The second finds the record left by the first, which succeeds
    // because the read-only value and the record area are unchanged.
    for (const bool callerHolds : {false, true}) {
        SCOPED_TRACE(callerHolds ? "caller holds the table area" : "caller holds nothing");
        if (callerHolds) {
            ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, tableEa_), 1);
        }
        ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
        int32_t reason = 0;
        void *rw = VRAKCursor_assertAndModifyReadWriteArea(&cursor_, &reason, nullptr, nullptr, &key, &ro, recordEa_);
        ASSERT_NE(rw, nullptr) << std::hex << reason;
        EXPECT_EQ(VRAKWorker_isInExclusiveArea(worker_, "table"), 1) << "the table changes under its area";
        VRAKCursor_finishReadWriteArea(&cursor_);
        VRAKCursor_finish(&cursor_);
        // Finishing undoes only the entry made by the cursor. If it left the area once too often,
        // the caller in the second pass would lose its hold; if it did not leave at all, the first
        // pass would end inside the area.
        EXPECT_EQ(VRAKWorker_isInExclusiveArea(worker_, "table"), callerHolds ? 1 : 0);

        /* a refused assert (the record exists under another area) */
        ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
        EXPECT_EQ(
            VRAKCursor_assertAndModifyReadWriteArea(&cursor_, &reason, nullptr, nullptr, &key, &ro, otherRecordEa_),
            nullptr);
        EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_RECORD_CONFLICT);
        EXPECT_EQ(VRAKWorker_isInExclusiveArea(worker_, "record"), 0);
        VRAKCursor_finish(&cursor_);
        // A refused assert has entered the table area too by the time it finds the conflict, so
        // the same rule must hold after a failure.
        EXPECT_EQ(VRAKWorker_isInExclusiveArea(worker_, "table"), callerHolds ? 1 : 0);
        if (callerHolds) {
            ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, tableEa_), 1);
            EXPECT_EQ(VRAKWorker_isInExclusiveArea(worker_, "table"), 0) << "entered once, left once";
        }
    }
}

/* The fault hook as a probe: it is asked about each change of the table
 * at the moment the change begins and records whether the changing worker
 * then holds the table area (it fails nothing). */
VRAKWorker *probedWorker = nullptr;
std::vector<std::string> changesOutsideTheArea;
int32_t recordChangesOutsideTheArea(const char *operation)
{
    const bool change = strcmp(operation, "assertRecord") == 0 || strcmp(operation, "removeRecord") == 0;
    // Runs while the change is beginning, the one moment at which the area can be seen from inside
    // an operation that enters and leaves it by itself. Other operations may pass without the area
    // and are not recorded.
    if (change && VRAKWorker_isInExclusiveArea(probedWorker, "table") != 1) changesOutsideTheArea.push_back(operation);
    return 0;
}

/* Asserting or removing a record on a started cursor that has not locked
 * the table changes the index, the record pool and the deferred list: the
 * clean-up frees records into that pool under the table area, so the
 * change must hold it too, and it leaves the area afterwards (a caller's
 * own hold is kept). A caller inside a higher-level area cannot enter it:
 * the change is refused and the table left as it was. */
TEST_F(TableTest, ChangesThroughACursorThatHasNotLockedTheTableHoldTheTableArea)
{
    // Cleans up in a destructor because a failed ASSERT returns from the test at once. The hook is
    // global, so without this it would stay installed for the tests that run later.
    struct ClearHook {
        ~ClearHook()
        {
            VRAKTable_setFaultHookTestOnly(nullptr);
            changesOutsideTheArea.clear();
        }
    } clearHook;
    probedWorker = worker_;
    VRAKTable_setFaultHookTestOnly(recordChangesOutsideTheArea);
    enum Change { ASSERT, ASSERT_AND_REPLACE, REMOVE };
    enum Caller { HOLDS_NOTHING, HOLDS_THE_TABLE_AREA, INSIDE_A_RECORD_AREA };
    struct Case {
        Change change;
        Caller caller;
    };
    // Crosses the three changes with the three positions of the caller. Inside a record area the
    // worker is at level 15 and may not go down to the table area at level 10, so those three rows
    // expect a refusal.
    const Case cases[] = {
        {ASSERT, HOLDS_NOTHING},
        {ASSERT, HOLDS_THE_TABLE_AREA},
        {ASSERT, INSIDE_A_RECORD_AREA},
        {ASSERT_AND_REPLACE, HOLDS_NOTHING},
        {ASSERT_AND_REPLACE, HOLDS_THE_TABLE_AREA},
        {ASSERT_AND_REPLACE, INSIDE_A_RECORD_AREA},
        {REMOVE, HOLDS_NOTHING},
        {REMOVE, HOLDS_THE_TABLE_AREA},
        {REMOVE, INSIDE_A_RECORD_AREA},
    };
    const uint32_t key = 5, ro = 5;
    const ReadWrite source = {1, 2};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "change " << c.change << " caller " << c.caller);
        // A removal needs a record to remove. The other two changes begin with an empty table.
        if (c.change == REMOVE) {
            ASSERT_NE(insert(key, ro, 1), nullptr);
        }
        ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
        if (c.change == REMOVE) {
            ASSERT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &key), 1);
        }
        if (c.caller == HOLDS_THE_TABLE_AREA) {
            ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, tableEa_), 1);
        } else if (c.caller == INSIDE_A_RECORD_AREA) {
            ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, otherRecordEa_), 1);
        }
        int32_t reason = 0;
        int32_t done = 0;
        switch (c.change) {
        case ASSERT: done = VRAKCursor_assertRecord(&cursor_, &reason, nullptr, nullptr, &key, &ro); break;
        case ASSERT_AND_REPLACE:
            done = VRAKCursor_assertAndReplaceRecord(&cursor_, &reason, nullptr, nullptr, &key, &ro, &source, nullptr);
            break;
        case REMOVE: done = VRAKCursor_removeRecord(&cursor_, &reason, nullptr); break;
        }
        const bool refused = c.caller == INSIDE_A_RECORD_AREA;
        EXPECT_EQ(done, refused ? 0 : 1);
        if (refused) {
            EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_ERROR);
            // The record count differs by case: a refused removal leaves the one record that was
            // inserted for it, a refused assert leaves the table empty.
            EXPECT_EQ(VRAKCursor_getTableRecordCountFnc(&cursor_), c.change == REMOVE ? 1 : 0)
                << "the refused change left the table as it was";
        }
        EXPECT_TRUE(changesOutsideTheArea.empty()) << testing::PrintToString(changesOutsideTheArea);
        changesOutsideTheArea.clear();
        EXPECT_EQ(VRAKWorker_isInExclusiveArea(worker_, "table"), c.caller == HOLDS_THE_TABLE_AREA ? 1 : 0);
        if (c.caller == HOLDS_THE_TABLE_AREA) {
            ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, tableEa_), 1);
        } else if (c.caller == INSIDE_A_RECORD_AREA) {
            ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, otherRecordEa_), 1);
        }
        // The cursor is still started at this point. The operation itself has therefore left the
        // table area, unlike an assert that opens the read-write area, which keeps it until the
        // cursor is finished.
        EXPECT_EQ(worker_->highestEa, nullptr) << "every area entered for the change was left";
        VRAKCursor_finish(&cursor_);
        /* Back to an empty table for the next case. */
        if (VRAKCursor_startFnc(&cursor_, nullptr) && VRAKCursor_getTableRecordCountFnc(&cursor_) != 0) {
            // Counting needs a started cursor, but removeKey starts the cursor itself, so it has
            // to be finished in between.
            VRAKCursor_finish(&cursor_);
            ASSERT_EQ(removeKey(&cursor_, key), 1);
        } else {
            VRAKCursor_finish(&cursor_);
        }
    }

    /* The table's removal removes its records the same way, last as it
     * ends the table. */
    ASSERT_NE(insert(key, ro, 1), nullptr);
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, otherRecordEa_), 1);
    // From inside a record area the table area cannot be entered, so the removal of the whole
    // table is refused as well. Once that area is left, the same call on the same cursor succeeds.
    EXPECT_EQ(VRAKCursor_removeTable(&cursor_, nullptr, nullptr), 0);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, otherRecordEa_), 1);
    EXPECT_EQ(VRAKCursor_getTableRecordCountFnc(&cursor_), 1) << "the refused removal left the table as it was";
    int32_t alreadyRemoved = -1;
    EXPECT_EQ(VRAKCursor_removeTable(&cursor_, nullptr, &alreadyRemoved), 1);
    EXPECT_EQ(alreadyRemoved, 0);
    EXPECT_TRUE(changesOutsideTheArea.empty()) << testing::PrintToString(changesOutsideTheArea);
    EXPECT_EQ(worker_->highestEa, nullptr);
    VRAKCursor_finish(&cursor_);
}

/* The test-only fault hook: each operation it is asked about fails as it
 * fails on its own, changing nothing, and works again once the hook is
 * cleared. */
const char *hookFails = "";
// A result of 1 makes the operation fail and 0 lets it go on. The name must match in full, so just
// the one operation chosen through hookFails is affected.
int32_t failNamedOperation(const char *operation) { return strcmp(operation, hookFails) == 0 ? 1 : 0; }

TEST_F(TableTest, TheFaultHookFailsTheNamedOperationAndChangesNothing)
{
    struct ClearHook {
        ~ClearHook() { VRAKTable_setFaultHookTestOnly(nullptr); }
    } clearHook;
    // The record and its reference are made before the hook is installed, since the failing steps
    // below need both to exist.
    ASSERT_NE(insert(1, 0, 1), nullptr);
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    ASSERT_EQ(VRAKCursor_lockTable(&cursor_, nullptr), 1);
    const uint32_t one = 1;
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &one), 1);
    VRAKWeakReference ref = {};
    ASSERT_EQ(VRAKCursor_getWeakReference(&cursor_, nullptr, &ref), 1);
    VRAKCursor_finish(&cursor_);
    VRAKTable_setFaultHookTestOnly(failNamedOperation);

    hookFails = "assertRecord";
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    ASSERT_EQ(VRAKCursor_lockTable(&cursor_, nullptr), 1);
    int32_t reason = 0;
    const uint32_t two = 2;
    // The name given to the hook is assertRecord although the call made is the combined one,
    // because asserting the record is a step inside it. The failure must come before anything is
    // added, so the count stays at 1.
    EXPECT_EQ(VRAKCursor_assertAndModifyReadWriteArea(&cursor_, &reason, nullptr, nullptr, &two, &two, recordEa_),
              nullptr);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_ERROR);
    EXPECT_EQ(VRAKCursor_getTableRecordCountFnc(&cursor_), 1);
    VRAKCursor_finish(&cursor_);

    hookFails = "startCursor";
    reason = 0;
    // The cursor is not finished after this, as a start that failed leaves nothing to finish. The
    // next block starts the same cursor again.
    EXPECT_EQ(VRAKCursor_startFnc(&cursor_, &reason), 0);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_ERROR);

    hookFails = "gotoWeakReference";
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    EXPECT_EQ(VRAKCursor_gotoWeakReference(&cursor_, nullptr, &ref), 0);
    // The failing operation is switched while the cursor stays started: the lookup by reference
    // that was just refused works now, and opening the record's area is refused instead.
    hookFails = "modifyReadWriteArea";
    ASSERT_EQ(VRAKCursor_gotoWeakReference(&cursor_, nullptr, &ref), 1);
    EXPECT_EQ(VRAKCursor_modifyReadWriteArea(&cursor_, nullptr), nullptr);
    VRAKCursor_finish(&cursor_);

    hookFails = "removeRecord";
    EXPECT_EQ(removeKey(&cursor_, 1), 0);
    VRAKTable_setFaultHookTestOnly(nullptr);
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    EXPECT_EQ(VRAKCursor_getTableRecordCountFnc(&cursor_), 1) << "the refused removal left the record";
    VRAKCursor_finish(&cursor_);
    // The same removal succeeds once the hook is cleared, and so does an insert afterwards, so the
    // injected failures left no lasting state in the table.
    EXPECT_EQ(removeKey(&cursor_, 1), 1);
    ASSERT_NE(insert(2, 2, 2), nullptr);
}

/* The weak reference of key (the cursor positioned and the table locked
 * to give the record its slot). */
VRAKWeakReference referenceOf(VRAKCursor *cursor, uint32_t key)
{
    // The table is locked before the lookup, as the record may have to be given its slot. The
    // caller therefore must not be inside a record area, from which the table area cannot be
    // entered.
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    EXPECT_EQ(VRAKCursor_startFnc(cursor, nullptr), 1);
    EXPECT_EQ(VRAKCursor_lockTable(cursor, nullptr), 1);
    EXPECT_EQ(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key), 1);
    EXPECT_EQ(VRAKCursor_getWeakReference(cursor, nullptr, &ref), 1);
    VRAKCursor_finish(cursor);
    return ref;
}

/* Reopening under the record's area, with no cursor started: the record's
 * areas are those a cursor finds, its read-write area counts as being
 * written until the close (a lock-free copy is refused meanwhile and sees
 * the change after it), and the close publishes a new modification epoch. */
TEST_F(TableTest, ReopenUnderTheRecordAreaOpensTheRecordACursorFinds)
{
    ASSERT_NE(insert(1, 10, 100), nullptr);
    const VRAKWeakReference ref = referenceOf(&cursor_, 1);
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    const uint32_t key = 1;
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &key), 1);
    VRAKCursor_finish(&cursor_);
    // Read through the node of a finished cursor. This works here because no removal or clean-up
    // runs between the finish and this line.
    const int32_t epochBefore = vrakTableAdminOf(table_, cursor_.currentNode)->modificationEpoch;

    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, recordEa_), 1);
    VRAKTableOpenRecord open;
    int32_t reason = 0;
    ASSERT_EQ(VRAKTable_reopenRecordRecordEA(table_, &reason, &open, &ref, recordEa_), 1);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_EQ(*static_cast<const uint32_t *>(open.key), 1u);
    EXPECT_EQ(*static_cast<const uint32_t *>(open.readOnlyArea), 10u);
    ReadWrite *rw = static_cast<ReadWrite *>(open.readWriteArea);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->a, 100);
    rw->a = 7;
    rw->b = 14;
    // The cursor belongs to the same worker that holds the record area, and still the copy without
    // waiting is refused. What decides is the record's mark of being written, not who holds the
    // area.
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    ASSERT_EQ(VRAKCursor_gotoWeakReference(&cursor_, nullptr, &ref), 1);
    ReadWrite copy = {};
    EXPECT_EQ(VRAKCursor_copyReadWriteArea(&cursor_, nullptr, &copy, sizeof(copy), 0, 1), 0) << "being written";
    VRAKTable_closeRecordRecordEA(&open);
    EXPECT_EQ(open.admin, nullptr);
    // The first close clears the admin pointer, and an open record without one has nothing left to
    // close. The epoch check below would notice a second publication.
    VRAKTable_closeRecordRecordEA(&open); /* a second close changes nothing */
    EXPECT_EQ(VRAKCursor_copyReadWriteArea(&cursor_, nullptr, &copy, sizeof(copy), 0, 1), 1);
    EXPECT_EQ(copy.a, 7);
    EXPECT_EQ(copy.b, 14);
    // In numbers: the new record has epoch 0, insert publishes 1, and the close after the reopen
    // publishes 2.
    EXPECT_EQ(vrakTableAdminOf(table_, cursor_.currentNode)->modificationEpoch,
              vrakTableNextModificationEpoch(epochBefore));
    VRAKCursor_finish(&cursor_);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, recordEa_), 1);
}

/* Every reason a reopen is refused, each leaving the record unopened (its
 * modification epoch not "being written") for the cursor to decide; the
 * reopen that keeps what it found refuses alike when it had kept the record
 * before the change, and keeps nothing after. */
TEST_F(TableTest, ReopenRefusesWhatTheCallerMayNotUseWithoutACursor)
{
    struct ClearHook {
        ~ClearHook() { VRAKTable_setFaultHookTestOnly(nullptr); }
    } clearHook;
    enum class Case { REMOVED, MARKED_REMOVED, OTHER_AREA, NO_AREA, OTHER_TABLE, TABLE_REMOVED, FAULT };
    struct Row {
        Case what;
        int32_t reason;
        const char *name;
    };
    const Row rows[] = {
        {Case::REMOVED, VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE, "removed, not yet freed"},
        {Case::MARKED_REMOVED, VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED, "being removed, reference still resolves"},
        {Case::OTHER_AREA, VRAK_CURSOR_FAIL_REASON_ERROR, "the caller names another area"},
        {Case::NO_AREA, VRAK_CURSOR_FAIL_REASON_ERROR, "no area"},
        {Case::OTHER_TABLE, VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE, "a reference of another table"},
        {Case::TABLE_REMOVED, VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE, "the table was removed"},
        {Case::FAULT, VRAK_CURSOR_FAIL_REASON_ERROR, "the fault hook"},
    };
    uint32_t key = 1;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each round works on a key of its own, so a record removed or marked in an earlier round
        // does not get in the way.
        ++key;
        ASSERT_NE(insert(key, key, (int32_t)key), nullptr);
        const VRAKWeakReference ref = referenceOf(&cursor_, key);
        VRAKTableKeptRecord kept = {};
        {
            ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, recordEa_), 1);
            VRAKTableOpenRecord open;
            // A first reopen that succeeds fills the kept record, so that the refusals further
            // down start from something already found and have to notice that it is no longer
            // valid.
            ASSERT_EQ(VRAKTable_reopenKeptRecordRecordEA(table_, nullptr, &open, &ref, recordEa_, &kept), 1);
            VRAKTable_closeRecordRecordEA(&open);
            ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, recordEa_), 1);
            ASSERT_EQ(kept.table, table_);
        }
        // The normal arguments, of which each case changes one, or else changes the record or
        // table behind them. A refusal can then be traced to that single difference.
        VRAKTable *table = table_;
        VRAKExclusiveArea *area = recordEa_;
        VRAKTable *other = nullptr;
        VRAKSkiplistNode *marked = nullptr;
        switch (row.what) {
        case Case::REMOVED: ASSERT_EQ(removeKey(&cursor_, key), 1); break;
        case Case::MARKED_REMOVED:
            ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
            ASSERT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &key), 1);
            // Marks the record as removed but leaves its reference slot in place. The reference
            // still leads to the record, so the refusal has to come from the record's own mark and
            // has its own reason.
            ASSERT_EQ(VRAKCursor_markRecordAsRemovedTestOnly(&cursor_), 1);
            marked = cursor_.currentNode;
            VRAKCursor_finish(&cursor_);
            break;
        case Case::OTHER_AREA: area = otherRecordEa_; break;
        case Case::NO_AREA: area = nullptr; break;
        case Case::OTHER_TABLE: {
            struct VRAKFastBufferPoolGrowthProperty growth = {4, -1, -1};
            // Uses the same manager as the fixture's table, so the reference is a valid one of
            // that manager and is wrong merely for this table.
            other = VRAKTable_new("other", &keyType_, &roType_, &rwType_, nullptr, &nodeAllocator_, &growth, manager_,
                                  tableEa_, cursorEa_, nullptr, nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(other, nullptr);
            table = other;
            break;
        }
        case Case::TABLE_REMOVED:
            ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, tableEa_), 1);
            ASSERT_EQ(VRAKTable_removeTableTableEA(table_, worker_), 1);
            ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, tableEa_), 1);
            break;
        case Case::FAULT:
            hookFails = "reopenRecord";
            VRAKTable_setFaultHookTestOnly(failNamedOperation);
            break;
        }
        // For the case without an area the worker still enters the record's real area. The refusal
        // then results from the missing argument and not from an area that is not held.
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, area != nullptr ? area : recordEa_), 1);
        VRAKTableOpenRecord open;
        int32_t reason = 0;
        EXPECT_EQ(VRAKTable_reopenRecordRecordEA(table, &reason, &open, &ref, area), 0);
        EXPECT_EQ(reason, row.reason) << std::hex << reason;
        EXPECT_EQ(open.admin, nullptr);
        // After a refusal the admin pointer is null, so closing does nothing. Callers may close
        // without looking at the result of the reopen first.
        VRAKTable_closeRecordRecordEA(&open);
        reason = 0;
        EXPECT_EQ(VRAKTable_reopenKeptRecordRecordEA(table, &reason, &open, &ref, area, &kept), 0);
        EXPECT_EQ(reason, row.reason) << std::hex << reason;
        EXPECT_EQ(open.admin, nullptr);
        // A refusal also empties the kept record, so the next call cannot go on using a node that
        // has just been found unfit.
        EXPECT_EQ(kept.table, nullptr);
        VRAKTable_closeRecordRecordEA(&open);
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area != nullptr ? area : recordEa_), 1);
        VRAKTable_setFaultHookTestOnly(nullptr);
        if (marked != nullptr) {
            /* Live again, so that the table's removal can take it. */
            vrakAdminRemovalEpochOf(vrakTableAdminOf(table_, marked)).store(0, std::memory_order_release);
        }
        if (other != nullptr) {
            removeAndFinish(other);
            VRAKTable_delete(other);
        }
        if (row.what == Case::TABLE_REMOVED) {
            break; /* the last row: the table takes nothing more */
        }
    }
}

/* The reopen that keeps what it found opens the record each reference
 * names, found again or kept: a reopen of another record, or of another
 * table's record of the same number, resolves anew; a record removed,
 * freed and replaced by another in the same memory is refused by its old
 * reference although the node kept for it holds a live record again. */
TEST_F(TableTest, AKeptReopenOpensOnlyTheRecordTheReferenceStillNames)
{
    // Deletes the table when the test body ends, which is before TearDown takes down the manager
    // and the allocator the table uses. The table has to be removed and finalized by then.
    struct FreshTable {
        VRAKTable *table;
        ~FreshTable() { VRAKTable_delete(table); }
    };
    ASSERT_NE(insert(1, 10, 100), nullptr);
    ASSERT_NE(insert(2, 20, 200), nullptr);
    const VRAKWeakReference one = referenceOf(&cursor_, 1);
    const VRAKWeakReference two = referenceOf(&cursor_, 2);
    VRAKTableKeptRecord kept = {};
    /* The read-only value the kept reopen opens for ref, or 0 when refused
     * (its reason in *reason). */
    auto reopen = [&](VRAKTable *table, const VRAKWeakReference &ref, int32_t *reason) -> uint32_t {
        EXPECT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, recordEa_), 1);
        VRAKTableOpenRecord open;
        // No record here has the read-only value 0, they have 10, 20 and 30, so 0 can stand for a
        // refusal.
        uint32_t value = 0;
        if (VRAKTable_reopenKeptRecordRecordEA(table, reason, &open, &ref, recordEa_, &kept)) {
            value = *static_cast<const uint32_t *>(open.readOnlyArea);
            VRAKTable_closeRecordRecordEA(&open);
        }
        EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, recordEa_), 1);
        return value;
    };
    int32_t reason = 0;
    EXPECT_EQ(reopen(table_, one, &reason), 10u);
    EXPECT_EQ(kept.table, table_);
    EXPECT_EQ(reopen(table_, one, &reason), 10u) << "found again";
    // A single kept record serves both references in turn, so what was kept for one must not be
    // opened for the other. Going back to the first afterwards checks the change in the other
    // direction.
    EXPECT_EQ(reopen(table_, two, &reason), 20u) << "another reference";
    EXPECT_EQ(reopen(table_, one, &reason), 10u);

    /* Another table whose epoch equals this one's: a reference of this
     * table's record does not lead into it, kept or not. */
    struct VRAKFastBufferPoolGrowthProperty growth = {4, -1, -1};
    FreshTable other = {VRAKTable_new("other", &keyType_, &roType_, &rwType_, nullptr, &nodeAllocator_, &growth,
                                      manager_, tableEa_, cursorEa_, nullptr, nullptr, nullptr, nullptr, nullptr)};
    ASSERT_NE(other.table, nullptr);
    // Neither table has removed a record yet, so both have the same epoch. A kept record checked
    // by epoch alone would therefore be accepted for the other table as well.
    ASSERT_EQ(other.table->epoch, table_->epoch);
    EXPECT_EQ(reopen(other.table, one, &reason), 0u);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE);
    removeAndFinish(other.table);

    /* Record 1 removed and freed; its memory takes record 3. */
    EXPECT_EQ(reopen(table_, one, &reason), 10u);
    // Remembered so that the test can prove that record 3 gets exactly this memory. Without that
    // match the case of a reused node would not be exercised at all.
    VRAKRecordAdminArea *keptAdmin = kept.admin;
    ASSERT_EQ(removeKey(&cursor_, 1), 1);
    // The removal alone does not free the memory. Only this clean-up makes it available to the
    // next insert.
    EXPECT_EQ(cleanup(), 0);
    VRAKSkiplistNode *three = insert(3, 30, 300);
    ASSERT_NE(three, nullptr);
    ASSERT_EQ(vrakTableAdminOf(table_, three), keptAdmin) << "the freed record is used again";
    EXPECT_EQ(reopen(table_, one, &reason), 0u);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE);
    EXPECT_EQ(kept.table, nullptr);
    // The reference is obtained while the arguments are evaluated, before the lambda enters the
    // record area. The other order would fail, since the table area cannot be entered from inside
    // a record area.
    EXPECT_EQ(reopen(table_, referenceOf(&cursor_, 3), &reason), 30u);
}

/* A removed record with an area is freed only by a clean-up that could
 * pass through the area: one whose worker may not enter it (it holds an
 * area of the same level) keeps the record, on a live table and on a
 * removed one, and a later clean-up frees it. */
TEST_F(TableTest, ACleanUpThatMayNotEnterARecordAreaKeepsTheRecordForTheNextOne)
{
    for (const bool tableRemoved : {false, true}) {
        SCOPED_TRACE(tableRemoved ? "removed table" : "live table");
        // The counter runs on through both passes: two records after the first, four after the
        // second. Each pass compares with its own starting value.
        const int before = finalized_.records.load();
        ASSERT_NE(insert(1, 1, 1), nullptr);
        // The two records are under different areas of the same level. The clean-up below is run
        // from inside the second one, so it can pass through the area of record 2 but not that of
        // record 1.
        ASSERT_NE(insert(2, 2, 2, otherRecordEa_), nullptr);
        ASSERT_EQ(removeKey(&cursor_, 1), 1);
        ASSERT_EQ(removeKey(&cursor_, 2), 1);
        if (tableRemoved) {
            ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, tableEa_), 1);
            ASSERT_EQ(VRAKTable_removeTableTableEA(table_, worker_), 1);
            ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, tableEa_), 1);
        }
        /* The table area first, as the lock order wants; then an area at
         * the record areas' level, which refuses entering recordEa_. */
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, tableEa_), 1);
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, otherRecordEa_), 1);
        int32_t finished = -1;
        // The call itself succeeds although it could not do everything. Finished stays 0, on the
        // live table because it is not removed and on the removed one because record 1 is still
        // waiting.
        EXPECT_EQ(VRAKTable_cleanup(table_, &finished, worker_), 1);
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(recordEa_->refCount, 1) << "the record under the refused area is kept";
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, otherRecordEa_), 1);
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, tableEa_), 1);
        EXPECT_EQ(otherRecordEa_->refCount, 0) << "the one under the area held (re-entered) is freed";
        // Now that the worker holds no area, the next clean-up reaches record 1. On the removed
        // table this was the last thing missing, so the table is finalized in the same call.
        EXPECT_EQ(cleanup(), tableRemoved ? 1 : 0);
        EXPECT_EQ(recordEa_->refCount, 0);
        EXPECT_EQ(finalized_.records.load(), before + 2);
        EXPECT_EQ(finalized_.tables.load(), tableRemoved ? 1 : 0);
    }
}

// Tests the reference manager by itself, so it takes the worker fixture and does without the
// table, cursor and areas of TableTest.
class WeakReferenceManagerTest : public workertest::WorkerFixture {};

TEST_F(WeakReferenceManagerTest, CountsAreAdjustedAtCreation)
{
    // With -1 as the maximum the manager falls back to its largest count, and the initial count of
    // 1 is raised to 2049, which becomes the size of the first and only row. With the small
    // maximum of 64 in TableTest the first row keeps the requested size of 1.
    VRAKWeakReferenceManager *m = VRAKWeakReferenceManager_new(1, -1, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(VRAKWeakReferenceManager_getWeakRefCountMax(m), 0x0FFFFFFFu);
    EXPECT_EQ(VRAKWeakReferenceManager_getWeakRefCountInit(m), 2049u);
    EXPECT_EQ(m->rowSize[0], 2049u);
    EXPECT_EQ(m->capacity, 2049u);
    EXPECT_EQ(m->rowCount, 1);
    VRAKWeakReferenceManager_delete(m);
}

TEST_F(WeakReferenceManagerTest, CompareOrdersBySlotThenGenerationThenManager)
{
    // These are plain address values with no manager behind them. Comparing and printing a
    // reference uses the address itself.
    VRAKWeakReferenceManager *m1 = reinterpret_cast<VRAKWeakReferenceManager *>(0x1000);
    VRAKWeakReferenceManager *m2 = reinterpret_cast<VRAKWeakReferenceManager *>(0x2000);
    const VRAKWeakReference empty = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Slot comes first: a is less than b because 5 is less than 6, although its generation is
    // higher. With equal slots the generation decides, so c is above a. With both equal the
    // manager's address does, so a is below d. An empty reference sorts before a.
    const VRAKWeakReference a = {m1, 5, 1}, b = {m1, 6, 0}, c = {m1, 5, 2}, d = {m2, 5, 1};
    EXPECT_EQ(VRAKWeakReference_compare(&empty, &a), -1);
    EXPECT_EQ(VRAKWeakReference_compare(&a, &empty), 1);
    EXPECT_EQ(VRAKWeakReference_compare(&a, &b), -1);
    EXPECT_EQ(VRAKWeakReference_compare(&c, &a), 1);
    EXPECT_EQ(VRAKWeakReference_compare(&a, &d), -1);
    EXPECT_EQ(VRAKWeakReference_compare(&a, &a), 0);
    logtest::clearCaptured();
    VRAKWeakReference_print(&a, "ref", 0);
    EXPECT_EQ(countLogged("ref: "), 1);
    EXPECT_EQ(countLogged("(0x1000,5,1)\n"), 1);
    logtest::clearCaptured();
    // Without a name the prefix is dropped and the reference is printed alone, which lets it be
    // put into a line of the caller's.
    VRAKWeakReference_print(&a, nullptr, 0);
    EXPECT_EQ(logtest::allLogged(), "(0x1000,5,1)\n");
}

class SmallManagerTableTest : public TableTest {};

TEST_F(SmallManagerTableTest, OnlyTheMaximumOfReferencesIsInUseAtOnce)
{
    // Switches warnings on so that the message about running out of references reaches the
    // captured log, where it is counted below.
    VRAKLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    VRAKWeakReferenceManager *small = VRAKWeakReferenceManager_new(1, 3, cursorEa_);
    ASSERT_NE(small, nullptr);
    // The manager is exchanged while the table is still empty, so no record holds a slot of the
    // old one. The fixture still deletes manager_, and the test has to delete the small one
    // itself.
    table_->weakReferenceManager = small;
    std::vector<VRAKWeakReference> refs;
    for (uint32_t k = 1; k <= 4; ++k) {
        ASSERT_NE(insert(k, 0, 0), nullptr);
        ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
        ASSERT_EQ(VRAKCursor_lockTable(&cursor_, nullptr), 1);
        ASSERT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &k), 1);
        VRAKWeakReference r = {};
        const int32_t ok = VRAKCursor_getWeakReference(&cursor_, nullptr, &r);
        // With a maximum of 3 the first three records get a reference and the fourth is refused,
        // although the record itself is inserted normally. The refused call leaves an empty
        // reference.
        EXPECT_EQ(ok, k <= 3 ? 1 : 0) << k;
        refs.push_back(r);
        VRAKCursor_finish(&cursor_);
    }
    EXPECT_EQ(refs[3].manager, nullptr);
    EXPECT_EQ(refs[3].slot, VRAK_WEAK_REFERENCE_SLOT_NONE);
    EXPECT_EQ(countLogged("out of references"), 1);
    /* Free one and the fourth record gets a slot. */
    ASSERT_EQ(removeKey(&cursor_, 1), 1);
    // Removing record 1 gave its slot back at once, without a clean-up, so record 4 can be served
    // now.
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    ASSERT_EQ(VRAKCursor_lockTable(&cursor_, nullptr), 1);
    const uint32_t k4 = 4;
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(&cursor_, nullptr, &k4), 1);
    VRAKWeakReference r4 = {};
    EXPECT_EQ(VRAKCursor_getWeakReference(&cursor_, nullptr, &r4), 1);
    VRAKCursor_finish(&cursor_);
    // The table is ended here and not in TearDown, because its removal gives the remaining slots
    // back to the small manager, which must still exist then. Clearing table_ makes TearDown skip
    // the table.
    removeAndFinish();
    VRAKCursor_unbind(&cursor_, worker_);
    VRAKTable_delete(table_);
    table_ = nullptr;
    VRAKWeakReferenceManager_delete(small);
}

/* The fixture's manager has rows of 1, 2, 4, 8, 16 and 32 referents. Once
 * only three records keep references, the rows of 8, 16 and 32 are released
 * (the row of 4 stays: the rows below it hold fewer than twice the three
 * referents in use); new references build them again, lowest first, with
 * generations beyond every old reference's, so an old reference to a slot
 * of a rebuilt row stays stale. */
TEST_F(TableTest, EmptiedRowsAreReleasedAndBuiltAgainWithoutRevivingOldReferences)
{
    auto assertWithReference = [&](uint32_t key) {
        EXPECT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
        EXPECT_EQ(VRAKCursor_lockTable(&cursor_, nullptr), 1);
        int32_t reason = 0, exists = -1;
        VRAKWeakReference ref = {};
        EXPECT_EQ(VRAKCursor_assertRecord(&cursor_, &reason, &exists, &ref, &key, &key), 1) << key;
        VRAKCursor_finish(&cursor_);
        return ref;
    };
    std::vector<VRAKWeakReference> old;
    // 63 is exactly 1 + 2 + 4 + 8 + 16 + 32, so the last of these references fills the sixth row
    // and no slot is left free.
    for (uint32_t k = 1; k <= 63; ++k) old.push_back(assertWithReference(k));
    ASSERT_EQ(manager_->rowCount, 6);
    ASSERT_EQ(manager_->capacity, 63u);
    for (uint32_t k = 4; k <= 63; ++k) ASSERT_EQ(removeKey(&cursor_, k), 1) << k;
    EXPECT_EQ(manager_->inUse, 3u);
    EXPECT_EQ(manager_->releaseCount, 3u);
    // With 3 referents in use the limit is 2 * 3 = 6. The rows below the row of 8 hold 1 + 2 + 4 =
    // 7, enough to let it go, while those below the row of 4 hold 1 + 2 = 3, so that row stays.
    EXPECT_EQ(manager_->capacity, 7u) << "rows of 1, 2 and 4 left";
    EXPECT_EQ(manager_->rowReleased[2], 0);
    for (int32_t row = 3; row < 6; ++row) EXPECT_EQ(manager_->rowReleased[row], 1) << row;

    std::vector<VRAKWeakReference> fresh;
    // The 3 references still in use and these 60 make 63, so the released rows have to be rebuilt
    // in full and are filled to the last slot.
    for (uint32_t k = 100; k < 160; ++k) fresh.push_back(assertWithReference(k));
    EXPECT_EQ(manager_->rowCount, 6) << "released rows are built again before a row is added";
    EXPECT_EQ(manager_->capacity, 63u);
    for (const VRAKWeakReference &f : fresh) {
        // Begins at index 3 because old[0] to old[2] belong to keys 1 to 3, which were not removed
        // and whose references are still good.
        for (size_t i = 3; i < old.size(); ++i) {
            if (old[i].slot == f.slot) {
                EXPECT_GT(f.generation, old[i].generation) << std::hex << f.slot;
            }
        }
    }
    int32_t reason = 0;
    for (size_t i = 3; i < old.size(); ++i) {
        ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
        // Some of these slots are in use by new records again. The higher generation given to a
        // rebuilt row keeps the old references from leading to them.
        EXPECT_EQ(VRAKCursor_gotoWeakReference(&cursor_, &reason, &old[i]), 0) << i + 1;
        EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE);
        VRAKCursor_finish(&cursor_);
    }
    for (size_t i = 0; i < fresh.size(); ++i) {
        ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
        ASSERT_EQ(VRAKCursor_gotoWeakReference(&cursor_, nullptr, &fresh[i]), 1) << i;
        // The reference at index i was made for key 100 + i, so each new reference must lead to
        // its own record and not just to some live one.
        EXPECT_EQ(*static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&cursor_)), 100u + i);
        VRAKCursor_finish(&cursor_);
    }
}

} // namespace

namespace {

/* One manager serves every table of a database: a reference names a record
 * of one table and must not resolve through another table's cursor, where
 * the node would be read with the wrong layout. */
TEST_F(TableTest, WeakReferenceOfAnotherTableDoesNotResolve)
{
    struct VRAKFastBufferPoolGrowthProperty growth = {4, -1, -1};
    // This table has neither a read-only nor a read-write area, so its records are laid out
    // differently from those of the fixture's table although the key type is the same.
    VRAKTable *other = VRAKTable_new("others", &keyType_, nullptr, nullptr, nullptr, &nodeAllocator_, &growth, manager_,
                                     tableEa_, cursorEa_, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    VRAKCursor otherCursor = {};
    ASSERT_EQ(VRAKTable_bindCursor(other, &otherCursor, worker_), 1);

    const uint32_t key = 7;
    ASSERT_EQ(VRAKCursor_startFnc(&otherCursor, nullptr), 1);
    ASSERT_EQ(VRAKCursor_lockTable(&otherCursor, nullptr), 1);
    int32_t reason = 0, exists = -1;
    VRAKWeakReference ref = {};
    ASSERT_EQ(VRAKCursor_assertRecord(&otherCursor, &reason, &exists, &ref, &key, nullptr), 1);
    VRAKCursor_finish(&otherCursor);
    ASSERT_EQ(ref.manager, manager_);

    /* The same key in this table: the reference still names the other one. */
    ASSERT_NE(insert(key, 0, 1), nullptr);
    ASSERT_EQ(VRAKCursor_startFnc(&cursor_, nullptr), 1);
    reason = 0;
    EXPECT_EQ(VRAKCursor_gotoWeakReference(&cursor_, &reason, &ref), 0);
    EXPECT_EQ(reason, VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE);
    // The refused lookup must leave the cursor without a position, so that nothing can be read
    // through it from a record of the other table.
    EXPECT_EQ(cursor_.state & VRAK_CURSOR_STATE_POSITIONED, 0u);
    VRAKCursor_finish(&cursor_);

    ASSERT_EQ(VRAKCursor_startFnc(&otherCursor, nullptr), 1);
    // The refusal before concerned the wrong table alone and did no harm to the reference: through
    // a cursor of its own table it still finds the record.
    EXPECT_EQ(VRAKCursor_gotoWeakReference(&otherCursor, nullptr, &ref), 1);
    EXPECT_EQ(*static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(&otherCursor)), key);
    VRAKCursor_finish(&otherCursor);

    VRAKCursor_unbind(&otherCursor, worker_);
    removeAndFinish(other);
    VRAKTable_delete(other);
    // The record with key 7 in the fixture's table was never asked for a reference, so the other
    // table's slot was the only one in use.
    EXPECT_EQ(manager_->inUse, 0u) << "removing the other table took its slot back";
}

} // namespace
