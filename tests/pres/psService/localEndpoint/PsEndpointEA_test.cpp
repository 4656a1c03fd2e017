/* Endpoint exclusive areas and the matched-endpoint iteration over the
 * service's match tables. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/localEndpoint/PsEndpointEA.h"
#include "pres/psService/PsServiceRig.h"
#include "support/Poll.h"

namespace {

class PsEndpointEATest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
    }
    /* The handles the writer's iteration reports, in order. */
    std::vector<PRESInstanceHandle> matchedReaders(int32_t *count = nullptr)
    {
        // Walks one complete iteration: begin, next until it returns 0, then end with the same
        // iterator. The loop must stop at the first 0, because a further call would start over at
        // the first match.
        std::vector<PRESInstanceHandle> handles;
        VRAKCursor *iterator = nullptr;
        EXPECT_EQ(PRESPsWriter_beginGetMatchingPsReaders(&rig_.writer, &iterator, count, rig_.worker), 1);
        PRESInstanceHandle handle{};
        while (PRESPsWriter_getNextMatchingPsReader(&rig_.writer, nullptr, iterator, &handle, rig_.worker)) {
            handles.push_back(handle);
        }
        EXPECT_EQ(PRESPsWriter_endGetMatchingPsReaders(&rig_.writer, iterator, rig_.worker), 1);
        return handles;
    }
    psrig::Rig rig_;
};

TEST_F(PsEndpointEATest, AWriterWithoutMatchesCountsTheWholeTableAndReportsNone)
{
    /* A match of another local writer is counted, never reported. */
    const MIGRtpsGuid other = {4, 4, 4, 0x107};
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(
        VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerMatchingCursor, &cursor, nullptr, rig_.worker));
    const PRESPsServiceMatchingKey key = {other, 0x302};
    PRESPsServiceMatchingRO ro{};
    PRESPsServiceMatchingRW rw{};
    // The match is marked compatible so that its foreign key is the reason it goes unreported, not
    // the compatibility check.
    rw._isCompatible = 1;
    // The table is locked before the record is put in, and finishing the cursor ends this access
    // before matchedReaders starts its own iteration.
    ASSERT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
    ASSERT_TRUE(VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, nullptr, &key, &ro, &rw, nullptr));
    VRAKCursor_finish(cursor);
    // Starting at -1 shows that the call really writes the count, as neither 0 nor 1 could be left
    // over from here.
    int32_t count = -1;
    EXPECT_TRUE(matchedReaders(&count).empty());
    // The count is 1 although no handle was reported. It is an upper bound for sizing, not the
    // number of handles to expect.
    EXPECT_EQ(count, 1);
}

TEST_F(PsEndpointEATest, MatchedReadersAreReportedAsGuidHandlesAndIncompatibleOnesAreSkipped)
{
    // Written with the high byte first, the four words give the bytes 1 to 16: 0x01020304 becomes
    // 1, 2, 3, 4. Byte i of the handle must then be i + 1, so a swapped word or byte shows at
    // once.
    ASSERT_TRUE(rig_.matchReader({0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u}));
    // The trailing 0 makes this match incompatible, so one handle out of two matches is expected.
    ASSERT_TRUE(rig_.matchReader({0x11111111u, 0, 0, 0x107}, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 0));
    const std::vector<PRESInstanceHandle> handles = matchedReaders();
    ASSERT_EQ(handles.size(), 1u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(handles[0].keyHash[i], i + 1);
    EXPECT_EQ(handles[0].length, 16);
    EXPECT_EQ(handles[0].kind, 1);
}

TEST_F(PsEndpointEATest, GetNextAfterTheEndStartsAgainAtTheFirstMatch)
{
    ASSERT_TRUE(rig_.matchReader({1, 1, 1, 0x107}));
    VRAKCursor *iterator = nullptr;
    ASSERT_EQ(PRESPsWriter_beginGetMatchingPsReaders(&rig_.writer, &iterator, nullptr, rig_.worker), 1);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    PRESInstanceHandle handle{};
    EXPECT_EQ(PRESPsWriter_getNextMatchingPsReader(&rig_.writer, &reason, iterator, &handle, rig_.worker), 1);
    // The reason reads PRES_RETURN_ERROR although the call returned 1, so the return value is what
    // tells a found match from the end.
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_EQ(PRESPsWriter_getNextMatchingPsReader(&rig_.writer, &reason, iterator, &handle, rig_.worker), 0);
    EXPECT_EQ(PRESPsWriter_getNextMatchingPsReader(&rig_.writer, &reason, iterator, &handle, rig_.worker), 1);
    EXPECT_EQ(PRESPsWriter_endGetMatchingPsReaders(&rig_.writer, iterator, rig_.worker), 1);
}

TEST_F(PsEndpointEATest, ReaderSideSkipsSessionWritersAndReportsTheLinkedWriterGuid)
{
    // The key and the reported GUID differ on purpose: the handle's fourth byte, the low byte of
    // the first word, is 8 for the reported GUID and would be 7 for the key.
    const MIGRtpsGuid keyGuid = {7, 7, 7, 0x102};
    const MIGRtpsGuid reported = {8, 8, 8, 0x102};
    ASSERT_TRUE(rig_.matchWriter(keyGuid, reported, 0, 1));
    ASSERT_TRUE(rig_.matchWriter({9, 9, 9, 0x102}, {9, 9, 9, 0x102}, 5, 1));       /* a session writer */
    ASSERT_TRUE(rig_.matchWriter({10, 10, 10, 0x102}, {10, 10, 10, 0x102}, 0, 0)); /* not linked */
    VRAKCursor *iterator = nullptr;
    int32_t count = 0;
    ASSERT_EQ(PRESPsReader_beginGetMatchingPsWriters(&rig_.reader, &iterator, &count, rig_.worker), 1);
    // All three matches are counted, including the session writer and the unlinked one that the
    // iteration then skips.
    EXPECT_EQ(count, 3);
    PRESInstanceHandle handle{};
    ASSERT_EQ(PRESPsReader_getNextMatchingPsWriter(&rig_.reader, nullptr, iterator, &handle, rig_.worker), 1);
    EXPECT_EQ(handle.keyHash[3], 8);
    EXPECT_EQ(PRESPsReader_getNextMatchingPsWriter(&rig_.reader, nullptr, iterator, &handle, rig_.worker), 0);
    EXPECT_EQ(PRESPsReader_endGetMatchingPsWriters(&rig_.reader, iterator, rig_.worker), 1);
}

TEST_F(PsEndpointEATest, RelatedWriterCountsOnlyWhenAnnouncedAndLinked)
{
    VRAKWeakReference plain = VRAK_WEAK_REFERENCE_INITIALIZER, related = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Each of the two readers lacks one condition. The first is linked but announces an all-zero
    // related writer; the second announces one but is matched with the link flag false. Neither
    // may count.
    ASSERT_TRUE(rig_.addRemoteReader(&plain, {1, 1, 1, 0x107}, {0, 0, 0, 0}));
    ASSERT_TRUE(rig_.addRemoteReader(&related, {2, 2, 2, 0x107}, {2, 2, 2, 0x102}));
    ASSERT_TRUE(rig_.matchReader({1, 1, 1, 0x107}, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 1, &plain, true));
    ASSERT_TRUE(rig_.matchReader({2, 2, 2, 0x107}, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 1, &related, false));
    EXPECT_EQ(PRESPsWriter_hasMatchedSubscriptionsWithRelatedWriter(&rig_.writer, rig_.worker), 0);
    // Matching the same reader again with the link flag true changes just that condition, and the
    // answer turns from 0 to 1.
    ASSERT_TRUE(rig_.matchReader({2, 2, 2, 0x107}, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 1, &related, true));
    EXPECT_EQ(PRESPsWriter_hasMatchedSubscriptionsWithRelatedWriter(&rig_.writer, rig_.worker), 1);
}

/* The writer's area is held from lock to unlock: another thread's write
 * waits until the unlock. Locks nest on one worker. */
TEST_F(PsEndpointEATest, LockHoldsTheWriterAreaAcrossCallsAndNests)
{
    ASSERT_NE(PRESPsWriter_getEA(&rig_.writer, rig_.worker), nullptr);
    ASSERT_EQ(PRESPsWriter_lock(&rig_.writer, rig_.worker), 1);
    ASSERT_EQ(PRESPsWriter_lock(&rig_.writer, rig_.worker), 1);
    // The second thread needs a worker of its own: locks nest on one worker, so sharing the first
    // would not show any waiting.
    VRAKWorker *other = rig_.newWorker("other writer");
    std::atomic<bool> done{false};
    std::thread writerThread([&] {
        const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr,
                                             other),
                  1);
        // Set after the write has returned, so a false value means the write is still waiting or
        // has not begun.
        done = true;
    });
    // The pause gives the other thread time to reach the area. A slow thread cannot make the check
    // fail, since done then simply stays false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    ASSERT_EQ(PRESPsWriter_unlock(&rig_.writer, rig_.worker), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load()); /* still held once */
    ASSERT_EQ(PRESPsWriter_unlock(&rig_.writer, rig_.worker), 1);
    EXPECT_TRUE(testsupport::pollUntil([&] { return done.load(); }));
    // The thread uses done and other by reference, so it must be joined before this function's
    // locals go away.
    writerThread.join();
}

TEST_F(PsEndpointEATest, ADestroyedEndpointHasNoArea)
{
    // The state is merely set by hand and the writer stays intact. With no area to be had, lock
    // returns 0 and logs the failed take.
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(PRESPsWriter_getEA(&rig_.writer, rig_.worker), nullptr);
    EXPECT_EQ(PRESPsWriter_lock(&rig_.writer, rig_.worker), 0);
    EXPECT_TRUE(logged("!take semaphore"));
    // Put back so that the rig's later cleanup meets the writer in its enabled state.
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

} // namespace
