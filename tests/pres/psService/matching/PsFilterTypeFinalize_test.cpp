/* Unregistering a content-filter class: the service's hooks in the
 * participant, the filtered type-writer rows of the class's name, and the
 * walk over the filtered writer records. */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/psService/PsServiceTables.h"
#include "pres/psService/matching/PsFilterTypeFinalize.h"
#include "pres/psService/records/PsFilteredWriterRecords.h"

namespace {

// References made here share manager and generation and differ by slot alone, so the same slot
// gives an equal reference and another slot a different one. The manager is a made-up address that
// must not be followed.
VRAKWeakReference ftfReference(uint32_t slot)
{
    VRAKWeakReference r;
    memset(&r, 0, sizeof(r));
    r.manager = reinterpret_cast<VRAKWeakReferenceManager *>(0x2000);
    r.slot = slot;
    r.generation = 5;
    return r;
}

struct FinalizerCall {
    void *first;
    void *second;
    uint32_t nameSlot;
};
// Global because the finalizer is a plain function with nowhere else to report; SetUp empties it
// for each test.
std::vector<FinalizerCall> g_ftfCalls;

void recordFinalize(void *first, void *second, const PRESPsServiceFilteredTypeWriterKey *row)
{
    // The slot is copied out instead of keeping the row pointer, because the row is removed once
    // it has been finalized.
    g_ftfCalls.push_back({first, second, row->filterNameRef.slot});
}

class FilterTypeFinalizeTest : public RemoteEndpointTest {
protected:
    void SetUp() override
    {
        RemoteEndpointTest::SetUp();
        ASSERT_TRUE(start()) << logtest::allLogged();
        g_ftfCalls.clear();
    }
    int32_t rowCount(int32_t table) { return pstables::rowCount(service_, table, worker_); }
    // Adds one row keyed by owner and name together. Rows of one name can therefore exist side by
    // side as long as their owner slots differ.
    void addTypeWriter(uint32_t ownerSlot, uint32_t nameSlot, const PRESPsServiceFilteredTypeWriterFinalizer *f)
    {
        VRAKCursor *c = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(
            service_->core.cursors[PRES_PS_SERVICE_TABLE_FILTERED_TYPE_WRITER][0], &c, nullptr, worker_));
        const PRESPsServiceFilteredTypeWriterKey key = {ftfReference(ownerSlot), ftfReference(nameSlot)};
        // The row's data is the pointer f, not the structure it points to, hence the address of
        // the parameter. The finalizer has to live for as long as the row may still be finalized.
        EXPECT_EQ(VRAKCursor_assertRecord(c, nullptr, nullptr, nullptr, &key, &f), 1);
        VRAKCursor_finish(c);
    }
};

TEST_F(FilterTypeFinalizeTest, theServiceIsTheParticipantsFilterServiceWhileItExists)
{
    const PRESParticipantFilterServiceHooks &hooks = participant_->filterServiceHooks;
    EXPECT_EQ(hooks.service, service_);
    EXPECT_EQ(hooks.finalizeFilteredRemoteReader, &PRESPsService_finalizeFilteredRemoteReader);
    EXPECT_EQ(hooks.finalizeFilteredTypeWriter, &PRESPsService_finalizeFilteredTypeWriter);
    // The function table has to name the same functions as the participant's hooks, so both ways
    // in lead to one implementation.
    EXPECT_EQ(PRES_PS_SERVICE_FUNCTION_TABLE.finalizeFilteredRemoteReader, &PRESPsService_finalizeFilteredRemoteReader);
    EXPECT_EQ(PRES_PS_SERVICE_FUNCTION_TABLE.finalizeFilteredTypeWriter, &PRESPsService_finalizeFilteredTypeWriter);
}

/* Only the rows of the given name are finalized (with their own
 * arguments) and removed. */
TEST_F(FilterTypeFinalizeTest, typeWriterRowsOfTheNameGoOthersStay)
{
    int32_t a = 0, b = 0, c = 0;
    const PRESPsServiceFilteredTypeWriterFinalizer first = {recordFinalize, &a, &b};
    const PRESPsServiceFilteredTypeWriterFinalizer other = {recordFinalize, &c, nullptr};
    // Two owners under name 10 and one under name 11. Finalizing name 10 should make two calls
    // with &a and &b and leave one row, whose finalizer would have reported &c.
    ASSERT_NO_FATAL_FAILURE(addTypeWriter(1, 10, &first));
    ASSERT_NO_FATAL_FAILURE(addTypeWriter(2, 10, &first));
    ASSERT_NO_FATAL_FAILURE(addTypeWriter(3, 11, &other));
    const int32_t table = PRES_PS_SERVICE_TABLE_FILTERED_TYPE_WRITER;
    ASSERT_EQ(rowCount(table), 3);
    const VRAKWeakReference name = ftfReference(10);
    EXPECT_EQ(PRESPsService_finalizeFilteredTypeWriter(service_, &name, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(g_ftfCalls.size(), 2u);
    for (const FinalizerCall &call : g_ftfCalls) {
        EXPECT_EQ(call.first, &a);
        EXPECT_EQ(call.second, &b);
        EXPECT_EQ(call.nameSlot, 10u);
    }
    EXPECT_EQ(rowCount(table), 1);
    const VRAKWeakReference unknown = ftfReference(12);
    // Nothing to finalize is a success, not a failure.
    EXPECT_EQ(PRESPsService_finalizeFilteredTypeWriter(service_, &unknown, worker_), 1);
    EXPECT_EQ(rowCount(table), 1) << "a name without rows changes nothing";
}

/* A class no match was compiled from changes nothing; a record whose
 * match cannot be found is logged and left, and the walk goes on. */
TEST_F(FilterTypeFinalizeTest, theFilteredRecordWalkLeavesWhatTheClassDidNotBuild)
{
    const VRAKWeakReference filterType = ftfReference(20);
    // First with no filtered records at all, where the walk has nothing to visit and still
    // succeeds.
    EXPECT_EQ(PRESPsService_finalizeFilteredRemoteReader(service_, &filterType, worker_), 1);
    const int32_t table = PRES_PS_SERVICE_TABLE_FILTERED_WRITER_REMOTE_READER;
    VRAKCursor *c = PRESPsService_startFilteredWrrCursor(service_, 1, "test", worker_);
    ASSERT_NE(c, nullptr);
    for (int32_t i = 0; i < 2; ++i) {
        // The keys differ only in i, which is enough to make two records.
        const PRESPsServiceFilteredWriterRemoteReaderKey key = {{0x108, 0x102}, i, 1, 1};
        /* References that lead nowhere: no manager. */
        PRESPsServiceFilteredWriterRemoteReaderRO ro;
        memset(&ro, 0, sizeof(ro));
        ASSERT_EQ(VRAKCursor_assertRecord(c, nullptr, nullptr, nullptr, &key, &ro), 1);
    }
    // The cursor is finished before the walk opens the same table.
    VRAKCursor_finish(c);
    // Drops earlier messages, so the count below belongs to this walk alone.
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_finalizeFilteredRemoteReader(service_, &filterType, worker_), 1);
    EXPECT_EQ(rowCount(table), 2);
    // One message for each of the two records. A walk that gave up at the first missing match
    // would have logged just one.
    EXPECT_EQ(logtest::countLogged("pres writer matching remote reader"), 2) << logtest::allLogged();
}

} // namespace
