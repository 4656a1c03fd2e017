/* A protocol writer calling the service back while the service holds the
 * writer row on the same thread: linking a transient-local reader asserts
 * it in the reliable writer, which asks the history for its first sequence
 * numbers with the link's writer row still open. The call-back must take
 * the worker's second writer cursor; restarting the first would drop the
 * link's hold on the row's area without leaving it, and every other thread
 * (acknowledgements, status getters, clean-up) would wait on it for good. */
#include <gtest/gtest.h>

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

namespace detail = zeph::pres::detail;

class PsWriterCursorNestingTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        psrig::WriterSettings settings;
        settings.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
        ASSERT_TRUE(rig_.start(settings));
        memset(&listener_, 0, sizeof(listener_));
        listener_.userData = &rig_.service;
        detail::fillWriterCookie(cookie_, rig_.writer.writerRef, 0, nullptr);
    }
    void TearDown() override
    {
        rig_.finish();
        PresLogTest::TearDown();
    }
    /* Areas this worker holds: none once every operation has returned. */
    int32_t heldAreas() const { return rig_.worker->eaList.size; }

    psrig::Rig rig_;
    COMMENDWriterSampleListener listener_;
    uint8_t cookie_[COMMEND_WRITER_COOKIE_SIZE] = {};
};

TEST_F(PsWriterCursorNestingTest, AQueueUpdateInsideAnOperationHoldingTheWriterRowLeavesNoAreaEntered)
{
    const unsigned char sample[6] = {'n', 'e', 's', 't', 'e', 'd'};
    ASSERT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, nullptr, nullptr, nullptr, (void *)sample, nullptr,
                                         rig_.worker),
              1);
    ASSERT_EQ(heldAreas(), 0);
    {
        detail::WriterAccess outer;
        ASSERT_TRUE(outer.openRow(rig_.service.writerCursor, &rig_.writer, true, "test", rig_.worker));
        VRAKSequenceNumber first = {0, 0}, firstVirtual = {0, 0};
        EXPECT_EQ(detail::writerSampleListenerOnQueueUpdate(&listener_, &first, &firstVirtual, cookie_, rig_.worker), 1)
            << logtest::allLogged();
        EXPECT_EQ(first.high, 0);
        EXPECT_EQ(first.low, 1u) << "the history's first sample";
        EXPECT_TRUE(VRAKCursor_isStarted(outer.cursor)) << "the holder's cursor is still its own";
        EXPECT_NE(outer.rw, nullptr);
    }
    EXPECT_EQ(heldAreas(), 0) << "the writer row's area is left once the holder ends";
}

TEST_F(PsWriterCursorNestingTest, StartingACursorTheWorkerAlreadyHoldsIsRefused)
{
    detail::WriterAccess outer;
    ASSERT_TRUE(outer.openRow(rig_.service.writerCursor, &rig_.writer, true, "test", rig_.worker));
    EXPECT_TRUE(detail::isCursorOpenOnWorker(rig_.service.writerCursor, rig_.worker));
    EXPECT_FALSE(detail::isCursorOpenOnWorker(rig_.service.writerSecondCursor, rig_.worker));
    EXPECT_EQ(detail::idleWriterCursor(&rig_.service, rig_.worker), rig_.service.writerSecondCursor);
    detail::WriterAccess nested;
    EXPECT_FALSE(nested.openRow(rig_.service.writerCursor, &rig_.writer, true, "nested", rig_.worker));
    EXPECT_TRUE(logged("writer table cursor already open"));
    EXPECT_TRUE(VRAKCursor_isStarted(outer.cursor));
    outer.release();
    EXPECT_EQ(heldAreas(), 0);
    EXPECT_EQ(detail::idleWriterCursor(&rig_.service, rig_.worker), rig_.service.writerCursor);
}

} // namespace
