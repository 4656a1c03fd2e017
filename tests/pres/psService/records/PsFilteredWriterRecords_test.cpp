/* The records of a writer's filtered remote readers over the service's
 * own table: look-up by remote reader among one writer's records, the
 * destination update of unoptimized filters, and the filter status. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/psService/records/PsFilteredWriterRecords.h"

namespace {

// Fills the filtered-writer table of a running service with hand-made records and checks the
// functions that search and change them. The fixture opens one cursor on the table and locks it,
// and both the helpers and the functions under test work through that cursor. add inserts a record
// linking a writer to a remote reader, and rowOf reads back its writable part. A search starts
// from a writer and compares reader references, since the record's key does not contain the
// reader.
constexpr int32_t TABLE = PRES_PS_SERVICE_TABLE_FILTERED_WRITER_REMOTE_READER;

// Builds a reference that serves only for comparison: the manager is a made-up address, so it must
// never be resolved. Clearing the whole struct first also makes the padding equal, so a bytewise
// comparison works too.
VRAKWeakReference reference(uint32_t slot)
{
    VRAKWeakReference r;
    memset(&r, 0, sizeof(r));
    r.manager = reinterpret_cast<VRAKWeakReferenceManager *>(0x1000);
    r.slot = slot;
    r.generation = 3;
    return r;
}

class FilteredWriterRecordsTest : public RemoteEndpointTest {
protected:
    void SetUp() override
    {
        RemoteEndpointTest::SetUp();
        ASSERT_TRUE(start()) << logtest::allLogged();
        ASSERT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[TABLE][0], &cursor_, nullptr, worker_));
        // The table stays locked for the whole test, so the functions called with this cursor find
        // it already locked.
        ASSERT_TRUE(VRAKCursor_lockTable(cursor_, nullptr));
    }
    void TearDown() override
    {
        // SetUp may stop before the cursor exists, hence the check. The cursor must be finished
        // before the base class takes the service down.
        if (cursor_ != nullptr) VRAKCursor_finish(cursor_);
        RemoteEndpointTest::TearDown();
    }
    // Both flags are part of the key, so a writer and an index alone do not identify a record. The
    // reader is kept in the read-only area instead.
    void add(PRESPsServiceWriterKey writer, int32_t index, int32_t notOptimized, int32_t notKeyOnly,
             const VRAKWeakReference &reader)
    {
        const PRESPsServiceFilteredWriterRemoteReaderKey key = {writer, index, notOptimized, notKeyOnly};
        const PRESPsServiceFilteredWriterRemoteReaderRO ro = {reader, {}};
        VRAKWeakReference ref;
        ASSERT_EQ(1, VRAKCursor_assertRecord(cursor_, nullptr, nullptr, &ref, &key, &ro));
    }
    PRESPsServiceFilteredWriterRemoteReaderRW rowOf(const PRESPsServiceFilteredWriterRemoteReaderKey &key)
    {
        PRESPsServiceFilteredWriterRemoteReaderRW out;
        // A filler that is neither zero nor a test handle, so a missing record cannot be mistaken
        // for one with the expected destination.
        memset(&out, 0xEE, sizeof(out));
        if (VRAKCursor_gotoKeyEqual(cursor_, nullptr, &key)) {
            auto *rw = static_cast<PRESPsServiceFilteredWriterRemoteReaderRW *>(
                VRAKCursor_modifyReadWriteArea(cursor_, nullptr));
            if (rw != nullptr) {
                // Copied out before the area is finished, because the pointer is for use only
                // between those two calls.
                out = *rw;
                VRAKCursor_finishReadWriteArea(cursor_);
            }
        }
        return out;
    }
    VRAKCursor *cursor_ = nullptr;
};

TEST_F(FilteredWriterRecordsTest, aReaderIsFoundAmongItsWritersRecordsOnly)
{
    // The writers differ only in objectId, so a search that compared just the first field would
    // mix up their records.
    const PRESPsServiceWriterKey w1 = {0x108, 0x202}, w2 = {0x108, 0x302};
    const VRAKWeakReference a = reference(1), b = reference(2);
    add(w1, 0, 1, 1, a);
    add(w1, 1, 0, 0, b);
    add(w2, 0, 1, 0, b);

    PRESPsServiceFilteredWriterRemoteReaderKey key;
    // The key found comes back through the first argument: b is w1's second record, with index 1
    // and notKeyOnly 0.
    ASSERT_EQ(1, PRESPsService_lookupFilteredWrrRecord(&key, cursor_, &w1, &b, worker_));
    EXPECT_EQ(1, key.filterIndex);
    EXPECT_EQ(0, key.notKeyOnly);
    ASSERT_EQ(1, PRESPsService_lookupFilteredWrrRecord(&key, cursor_, &w2, &b, worker_));
    EXPECT_EQ(0x302u, key.writer.objectId);
    EXPECT_EQ(0, PRESPsService_lookupFilteredWrrRecord(&key, cursor_, &w2, &a, worker_)) << "a is w1's only";
    VRAKWeakReference stale = a;
    // Same slot, other generation: the slot has since been given to another reader, so the old
    // record must not match.
    stale.generation = 4;
    EXPECT_EQ(0, PRESPsService_lookupFilteredWrrRecord(&key, cursor_, &w1, &stale, worker_)) << "another epoch";
    const PRESPsServiceWriterKey none = {0x108, 0x402};
    EXPECT_EQ(0, PRESPsService_lookupFilteredWrrRecord(&key, cursor_, &none, &a, worker_));
}

TEST_F(FilteredWriterRecordsTest, onlyUnoptimizedFiltersKeepTheDestination)
{
    const PRESPsServiceWriterKey w = {0x108, 0x202};
    const VRAKWeakReference a = reference(1), b = reference(2), c = reference(3);
    add(w, 0, 1, 1, a);
    // notOptimized is 0 here, which makes b the optimized case.
    add(w, 1, 0, 1, b);
    const uint8_t handle[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Lowest index and both flags zero: no record has this exact key, so the search must start
    // from the nearest one and move on, not look for an equal key.
    const PRESPsServiceFilteredWriterRemoteReaderKey start = {w, 0, 0, 0};

    EXPECT_EQ(1, PRESPsService_updateFilteredWrrRecord(cursor_, &a, handle, &start, worker_));
    EXPECT_EQ(0, memcmp(handle, rowOf({w, 0, 1, 1}).destinationHandle, 16));
    // Returns 1 because the record was found, even though its destination is left alone; 0 is kept
    // for a reader without a record.
    EXPECT_EQ(1, PRESPsService_updateFilteredWrrRecord(cursor_, &b, handle, &start, worker_));
    EXPECT_NE(0, memcmp(handle, rowOf({w, 1, 0, 1}).destinationHandle, 16)) << "optimized: unchanged";
    EXPECT_EQ(0, PRESPsService_updateFilteredWrrRecord(cursor_, &c, handle, &start, worker_));
}

TEST_F(FilteredWriterRecordsTest, filterStatusTellsKeyOnlyFiltersAndNeverFails)
{
    const PRESPsServiceWriterKey w = {0x108, 0x202};
    const VRAKWeakReference a = reference(1), b = reference(2), c = reference(3);
    add(w, 0, 1, 1, a);
    add(w, 1, 1, 0, b);
    PRESPsServiceWriterRW writerRW;
    memset(&writerRW, 0, sizeof(writerRW)); /* no history: nothing to invalidate */
    // The function writes 0 or 1, so -1 reveals whether it wrote at all.
    int32_t keyOnly = -1;
    // The output is the inverse of the key's flag: notKeyOnly 1 gives 0 for a, and notKeyOnly 0
    // gives 1 for b.
    EXPECT_EQ(1, PRESPsService_updateFilterStatus(&keyOnly, cursor_, &writerRW, &a, &w, worker_));
    EXPECT_EQ(0, keyOnly);
    EXPECT_EQ(1, PRESPsService_updateFilterStatus(&keyOnly, cursor_, &writerRW, &b, &w, worker_));
    EXPECT_EQ(1, keyOnly);
    keyOnly = -1;
    // Unlike the destination update, a reader without a record still counts as success.
    EXPECT_EQ(1, PRESPsService_updateFilterStatus(&keyOnly, cursor_, &writerRW, &c, &w, worker_));
    EXPECT_EQ(-1, keyOnly) << "no record: nothing changes";
    // The output is optional; a null pointer is accepted.
    EXPECT_EQ(1, PRESPsService_updateFilterStatus(nullptr, cursor_, &writerRW, &a, &w, worker_));
}

} // namespace
