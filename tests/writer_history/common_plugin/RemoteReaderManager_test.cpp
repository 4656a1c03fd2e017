/*
 * Checks how the acknowledgements of several remote readers are combined for each virtual writer,
 * and how the first SN a reader has not acknowledged is found. An AppAck is first recorded for its
 * reader, which marks the virtual writer and the first changed reader. A recomputation then
 * intersects the intervals of the readers into the virtual writer's own list and notes what was
 * gained. Refreshing a reader uses that reader's intervals to find the next SN due. The manager
 * works on a virtual writer list, so the list is created before it and deleted after it. One
 * fixture keeps samples in memory, the other in an SQLite table.
 */
#include "writer_history/common_plugin/RemoteReaderManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/AllocFailureWalk.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "PluginTestSupport.h"

namespace remote_reader_manager_test {

namespace {

using plugintest::AppAck;
using plugintest::bits;
using plugintest::guid;
using plugintest::intervals;
using plugintest::Ranges;
using plugintest::sn;

const MIGRtpsGuid kWriter = guid(0x102);
// Equal to kWriter, so an AppAck for kOwn concerns the writer's own samples, while kVirtual stands
// for a different virtual writer.
const MIGRtpsGuid kOwn = guid(0x102);
const MIGRtpsGuid kVirtual = guid(0x202, 0x0E0E0E0Eu);
// The three readers differ only in the host word, which rises from A to C. Tests of the first
// changed reader depend on this GUID order.
const MIGRtpsGuid kReaderA = guid(0x7, 0x01000000u);
const MIGRtpsGuid kReaderB = guid(0x7, 0x02000000u);
const MIGRtpsGuid kReaderC = guid(0x7, 0x03000000u);

// Runs the manager over an in-memory list. A test calls make() itself, so it can choose the
// resource limits.
class ManagerTest : public plugintest::PluginLogFixture {
protected:
    void TearDown() override
    {
        // The manager was created on the list, so it goes first.
        WriterHistoryRemoteReaderManager_delete(manager_);
        WriterHistoryVirtualWriterList_delete(list_);
        PluginLogFixture::TearDown();
    }
    // Returns void because the ASSERT macros leave with a plain return. A failure ends only this
    // function, not the test that called it.
    void make(WriterHistoryRemoteReaderManagerProperty property = {2, 4, 4, 4, 64})
    {
        // The leading 1 and the null suffix, driver and connection give the list without a
        // database; the database fixture passes 0 and real ones.
        list_ = WriterHistoryVirtualWriterList_new(1, 0, &kWriter, &kOwn, nullptr, 64, 4, 2, 8, nullptr, nullptr, 1, 0,
                                                   nullptr);
        ASSERT_NE(list_, nullptr);
        manager_ = WriterHistoryRemoteReaderManager_new(&property, list_, nullptr, &kOwn, nullptr, nullptr, &nextSn_);
        ASSERT_NE(manager_, nullptr);
    }
    // By default the reader acknowledges at application level and has no name. Each successful
    // call for the same GUID adds a reference to the one reader object.
    WriterHistoryRemoteReader *assertReader(const MIGRtpsGuid &g, int32_t appAck = 1, const char *name = nullptr,
                                            int32_t *failReason = nullptr, int32_t *existed = nullptr)
    {
        return WriterHistoryRemoteReaderManager_assertRemoteReader(manager_, failReason, existed, &g, name, appAck);
    }
    /* An AppAck as the history handles it; the new intervals are returned. */
    Ranges appAck(WriterHistoryRemoteReader *reader, const MIGRtpsGuid &vg, const Ranges &ranges, bool recompute = true)
    {
        // The message lives only for this call, so nothing a test checks later may depend on its
        // memory.
        AppAck message(vg, ranges);
        VRAKSequenceNumberIntervalList *added = nullptr;
        EXPECT_EQ(WriterHistoryRemoteReaderManager_updateRemoteReaderAppAckState(manager_, &added, reader,
                                                                                 message.get(), nullptr),
                  1);
        EXPECT_NE(added, nullptr);
        Ranges result = added == nullptr ? Ranges() : intervals(added);
        // With recompute off, the marks left by the update stay visible to the test. With nothing
        // new there is nothing to intersect again, so the step is skipped as well.
        if (recompute && !result.empty()) {
            EXPECT_EQ(WriterHistoryRemoteReaderManager_updateAppAckState(manager_, &vg, nullptr), 1);
        }
        return result;
    }
    WriterHistoryVirtualWriter *virtualWriter(const MIGRtpsGuid &g)
    {
        return WriterHistoryVirtualWriterList_findVirtualWriter(list_, &g);
    }
    // Lies above every SN the tests add as a sample, so a result of 100 shows that no
    // unacknowledged sample was found.
    VRAKSequenceNumber nextSn_ = {0, 100};
    WriterHistoryVirtualWriterList *list_ = nullptr;
    WriterHistoryRemoteReaderManager *manager_ = nullptr;
};

// Two assertions of reader A need two removals: the first leaves one reference and the reader in
// place, the second takes it out.
TEST_F(ManagerTest, ReferenceCountsAndForcedRemoval)
{
    make();
    // Starts at -1, a value the call does not report, so an output left unwritten would fail the
    // check for 0.
    int32_t existed = -1;
    WriterHistoryRemoteReader *r = assertReader(kReaderA, 0, nullptr, nullptr, &existed);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(assertReader(kReaderA, 0, nullptr, nullptr, &existed), r);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(r->referenceCount, 2);
    WriterHistoryRemoteReaderManager_removeRemoteReader(manager_, &kReaderA, nullptr, 0);
    EXPECT_EQ(WriterHistoryRemoteReaderManager_findRemoteReader(manager_, &kReaderA, 0), r);
    WriterHistoryRemoteReaderManager_removeRemoteReader(manager_, &kReaderA, nullptr, 0);
    EXPECT_EQ(WriterHistoryRemoteReaderManager_findRemoteReader(manager_, &kReaderA, 0), nullptr);

    r = assertReader(kReaderB);
    ASSERT_NE(assertReader(kReaderB), nullptr);
    ASSERT_NE(assertReader(kReaderB), nullptr);
    // The final 1 forces removal: the reader goes at once although three references are held. This
    // call also names the reader by pointer instead of GUID.
    WriterHistoryRemoteReaderManager_removeRemoteReader(manager_, nullptr, r, 1);
    EXPECT_EQ(WriterHistoryRemoteReaderManager_findRemoteReader(manager_, &kReaderB, 0), nullptr);
    EXPECT_EQ(WriterHistoryRemoteReaderManager_findRemoteReader(manager_, &kReaderB, 1), nullptr);
    /* Removing an unknown reader does nothing. */
    WriterHistoryRemoteReaderManager_removeRemoteReader(manager_, &kReaderC, nullptr, 0);
}

// With room for two readers the third GUID is refused with a reason and a log line. Asserting A
// again still succeeds at the limit, because a known reader takes only a reference and no new pool
// element.
TEST_F(ManagerTest, ReaderPoolAtItsMaximum)
{
    make({1, 2, 2, 4, 64});
    ASSERT_NE(assertReader(kReaderA), nullptr);
    ASSERT_NE(assertReader(kReaderB), nullptr);
    int32_t failReason = -1;
    EXPECT_EQ(assertReader(kReaderC, 1, nullptr, &failReason), nullptr);
    EXPECT_EQ(failReason, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES);
    EXPECT_TRUE(logged("exceeded max remote readers"));
    EXPECT_NE(assertReader(kReaderA, 1, nullptr, &failReason), nullptr);
}

// A name of 256 characters is the longest accepted. The count covers only readers with a name that
// do not acknowledge at application level: A raises it to 1, B leaves it there, and removing A
// brings it back to 0.
TEST_F(ManagerTest, DurableSubscriptionNamesAndTheirCount)
{
    make();
    const std::string at256(256, 'n');
    WriterHistoryRemoteReader *r = assertReader(kReaderA, 0, at256.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hasDurSubName, 1);
    EXPECT_EQ(std::string(r->durSubName), at256);
    EXPECT_EQ(manager_->durSubRemoteReaderCount, 1);
    /* An application-acknowledging reader with a name is not counted. */
    ASSERT_NE(assertReader(kReaderB, 1, "sub"), nullptr);
    EXPECT_EQ(manager_->durSubRemoteReaderCount, 1);
    const std::string over(257, 'n');
    EXPECT_EQ(assertReader(kReaderC, 0, over.c_str()), nullptr);
    EXPECT_TRUE(logged("can not copy durable subscription name: " + over));
    // The refused name leaves no half-made reader behind, and the final count of 0 shows that the
    // attempt was not counted either.
    EXPECT_EQ(WriterHistoryRemoteReaderManager_findRemoteReader(manager_, &kReaderC, 0), nullptr);
    WriterHistoryRemoteReaderManager_removeRemoteReader(manager_, &kReaderA, nullptr, 0);
    EXPECT_EQ(manager_->durSubRemoteReaderCount, 0);
}

TEST_F(ManagerTest, IntersectionOfTwoReadersAndTheDifferentialOfAnUpdate)
{
    make();
    WriterHistoryRemoteReader *a = assertReader(kReaderA);
    WriterHistoryRemoteReader *b = assertReader(kReaderB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Recorded without recomputing, so that the first recomputation, started by B's AppAck,
    // already sees both readers: 1 to 10 and 1 to 5 share 1 to 5.
    EXPECT_EQ(appAck(a, kVirtual, {{1, 10}}, false), Ranges({{1, 10}}));
    EXPECT_EQ(appAck(b, kVirtual, {{1, 5}}), Ranges({{1, 5}}));
    WriterHistoryVirtualWriter *vw = virtualWriter(kVirtual);
    ASSERT_NE(vw, nullptr);
    EXPECT_EQ(intervals(&vw->appAckIntervals), Ranges({{1, 5}}));
    // Null means that no reader's change is waiting for a recomputation.
    EXPECT_EQ(manager_->firstChangedRemoteReader, nullptr);
    /* B acknowledges 6 to 8: the walk starts at A, seeded from A's cache. */
    EXPECT_EQ(appAck(b, kVirtual, {{6, 8}}, false), Ranges({{6, 8}}));
    EXPECT_EQ(manager_->firstChangedRemoteReader, b);
    ASSERT_EQ(WriterHistoryRemoteReaderManager_updateAppAckState(manager_, &kVirtual, nullptr), 1);
    // B's 1 to 5 and 6 to 8 have joined to 1 to 8, which lies inside A's 1 to 10. The differential
    // is the new intersection less the old one: 1 to 8 without 1 to 5 leaves 6 to 8.
    EXPECT_EQ(intervals(&vw->appAckIntervals), Ranges({{1, 8}}));
    EXPECT_EQ(intervals(&vw->appAckDifferentialIntervals), Ranges({{6, 8}}));
    EXPECT_TRUE(vw->appAckChanged); /* with a GUID it stays marked */
    /* The prefix caches hold the running intersections. */
    WriterHistoryRemoteReaderVirtualWriter *ea =
        WriterHistoryRemoteReaderManager_findRemoteReaderVirtualWriter(a, &kVirtual);
    WriterHistoryRemoteReaderVirtualWriter *eb =
        WriterHistoryRemoteReaderManager_findRemoteReaderVirtualWriter(b, &kVirtual);
    // A is first in GUID order, so its prefix is its own list. B's prefix is that list intersected
    // with B's, and as B is last it equals the virtual writer's result.
    EXPECT_EQ(intervals(&ea->prefixAckIntervals), Ranges({{1, 10}}));
    EXPECT_EQ(intervals(&eb->prefixAckIntervals), Ranges({{1, 8}}));
}

// Separates two kinds of mark: the reader's entry changes only when an interval is added, but the
// virtual writer is queued again by an AppAck that adds nothing.
TEST_F(ManagerTest, AnAppAckWithNothingNewChangesOnlyTheMark)
{
    make();
    WriterHistoryRemoteReader *a = assertReader(kReaderA);
    ASSERT_EQ(appAck(a, kVirtual, {{1, 4}}), Ranges({{1, 4}}));
    WriterHistoryVirtualWriter *vw = virtualWriter(kVirtual);
    WriterHistoryRemoteReaderVirtualWriter *entry =
        WriterHistoryRemoteReaderManager_findRemoteReaderVirtualWriter(a, &kVirtual);
    // The marks of the first AppAck are cleared by hand, so those seen below can only come from
    // the second. The node leaves the list along with the flag, keeping the two in agreement.
    VRAKInlineList_removeNodeEA(&list_->appAckChangedList, &vw->appAckChangedNode.node);
    vw->appAckChanged = 0;
    entry->changed = 0;
    // 2 to 3 lies inside the recorded 1 to 4, so no interval is returned and the recorded list
    // keeps its single interval.
    EXPECT_EQ(appAck(a, kVirtual, {{2, 3}}, false), Ranges());
    EXPECT_EQ(intervals(&entry->ackedIntervals), Ranges({{1, 4}}));
    EXPECT_EQ(entry->changed, 0);
    EXPECT_EQ(manager_->firstChangedRemoteReader, nullptr);
    EXPECT_EQ(vw->appAckChanged, 1);
    EXPECT_EQ(vw->appAckChangedNode.node.inlineList, &list_->appAckChangedList);
    /* An interval that ends before it starts names no SN. */
    EXPECT_EQ(appAck(a, kVirtual, {{9, 7}, {5, 5}}, false), Ranges({{5, 5}}));
    // Only the reversed pair is skipped. The valid 5 to 5 in the same message was still recorded
    // and returned above.
    EXPECT_TRUE(logged("AppAck interval ends before it starts"));
}

// The mark names the lowest reader in GUID order from which the running intersections must be
// built again; readers before it keep their caches.
TEST_F(ManagerTest, FirstChangedReaderFollowsCreationAndRemoval)
{
    make();
    // With no readers at all, a recomputation still succeeds.
    EXPECT_EQ(WriterHistoryRemoteReaderManager_updateAppAckState(manager_, nullptr, nullptr), 1);
    WriterHistoryRemoteReader *b = assertReader(kReaderB);
    // Creation alone marks a reader: one that has acknowledged nothing yet already changes the
    // intersection.
    EXPECT_EQ(manager_->firstChangedRemoteReader, b);
    WriterHistoryRemoteReader *a = assertReader(kReaderA);
    EXPECT_EQ(manager_->firstChangedRemoteReader, a); /* lower GUID */
    WriterHistoryRemoteReader *c = assertReader(kReaderC);
    // C sorts after A, so a walk from A passes it anyway and the mark stays.
    EXPECT_EQ(manager_->firstChangedRemoteReader, a);
    /* Removing the first changed reader moves it on to its successor. */
    WriterHistoryRemoteReaderManager_removeRemoteReader(manager_, nullptr, a, 0);
    EXPECT_EQ(manager_->firstChangedRemoteReader, b);
    ASSERT_EQ(WriterHistoryRemoteReaderManager_updateAppAckState(manager_, nullptr, nullptr), 1);
    // A clean state is needed here, so that the mark on C below comes from C's AppAck alone.
    EXPECT_EQ(manager_->firstChangedRemoteReader, nullptr);
    /* The last one in GUID order: its predecessor is recomputed instead. */
    ASSERT_EQ(appAck(c, kVirtual, {{1, 1}}, false), Ranges({{1, 1}}));
    EXPECT_EQ(manager_->firstChangedRemoteReader, c);
    WriterHistoryRemoteReaderManager_removeRemoteReader(manager_, nullptr, c, 0);
    // C has no successor to take the mark. Were it simply cleared, the result would keep the
    // intersection that included C.
    EXPECT_EQ(manager_->firstChangedRemoteReader, b);
    /* The only reader: nothing is left to recompute. */
    ASSERT_EQ(WriterHistoryRemoteReaderManager_updateAppAckState(manager_, nullptr, nullptr), 1);
    WriterHistoryRemoteReaderManager_removeRemoteReader(manager_, nullptr, b, 0);
    EXPECT_EQ(manager_->firstChangedRemoteReader, nullptr);
    EXPECT_EQ(WriterHistoryRemoteReaderManager_updateAppAckState(manager_, nullptr, nullptr), 1);
}

// A reader that leaves can only widen the intersection. With B it is 1 to 3; without B it is A's 1
// to 10, and the differential is 4 to 10.
TEST_F(ManagerTest, RemovingAReaderRecomputesWithoutIt)
{
    make();
    WriterHistoryRemoteReader *a = assertReader(kReaderA);
    WriterHistoryRemoteReader *b = assertReader(kReaderB);
    appAck(a, kVirtual, {{1, 10}}, false);
    appAck(b, kVirtual, {{1, 3}});
    WriterHistoryVirtualWriter *vw = virtualWriter(kVirtual);
    ASSERT_EQ(intervals(&vw->appAckIntervals), Ranges({{1, 3}}));
    WriterHistoryRemoteReaderManager_removeRemoteReader(manager_, nullptr, b, 0);
    ASSERT_EQ(WriterHistoryRemoteReaderManager_updateAppAckState(manager_, nullptr, nullptr), 1);
    EXPECT_EQ(intervals(&vw->appAckIntervals), Ranges({{1, 10}}));
    EXPECT_EQ(intervals(&vw->appAckDifferentialIntervals), Ranges({{4, 10}}));
    // A recomputation with a null GUID clears the mark, unlike one for a named virtual writer.
    EXPECT_EQ(vw->appAckChanged, 0);
}

// With a null GUID one call handles both marked virtual writers, although each has heard from a
// different set of readers.
TEST_F(ManagerTest, RecomputingEveryChangedWriterCreatesMissingEntries)
{
    make();
    const MIGRtpsGuid second = guid(0x302, 0x0F0F0F0Fu);
    WriterHistoryRemoteReader *a = assertReader(kReaderA);
    WriterHistoryRemoteReader *b = assertReader(kReaderB);
    appAck(a, kVirtual, {{1, 5}}, false);
    appAck(b, second, {{1, 3}}, false);
    appAck(a, second, {{2, 6}}, false);
    ASSERT_EQ(WriterHistoryRemoteReaderManager_updateAppAckState(manager_, nullptr, nullptr), 1);
    /* B never acknowledged kVirtual: an empty entry was made for it. */
    ASSERT_NE(WriterHistoryRemoteReaderManager_findRemoteReaderVirtualWriter(b, &kVirtual), nullptr);
    // A reader without an entry counts as having acknowledged nothing, so A's 1 to 5 has no effect
    // until B answers too.
    EXPECT_TRUE(intervals(&virtualWriter(kVirtual)->appAckIntervals).empty());
    // B's 1 to 3 and A's 2 to 6 share 2 to 3. The previous result was empty, so the differential
    // is the same.
    EXPECT_EQ(intervals(&virtualWriter(second)->appAckIntervals), Ranges({{2, 3}}));
    EXPECT_EQ(intervals(&virtualWriter(second)->appAckDifferentialIntervals), Ranges({{2, 3}}));
    EXPECT_EQ(virtualWriter(kVirtual)->appAckChanged, 0);
    EXPECT_EQ(virtualWriter(second)->appAckChanged, 0);
    EXPECT_EQ(VRAKInlineList_getSize(&list_->appAckChangedList), 2); /* the history empties it */
    EXPECT_EQ(manager_->firstChangedRemoteReader, nullptr);
}

TEST_F(ManagerTest, FirstNonAcknowledgedSnOfTheOwnWriterCarries)
{
    make();
    // For the own writer a sample's SN and its virtual SN are the same number.
    const VRAKSequenceNumber s = sn(1);
    ASSERT_EQ(WriterHistoryVirtualWriterList_addVirtualSample(list_, nullptr, &s, &s, &kOwn, 0, 0, nullptr, nullptr),
              1);
    WriterHistoryRemoteReader *a = assertReader(kReaderA);
    /* While the history has no own sample the own writer does not count:
     * nothing announced counts, so the next SN is taken. */
    WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager_, a);
    EXPECT_EQ(bits(a->firstNonAppAckSn), 100u);
    // Set directly to make the own writer count from here on, without writing a sample through a
    // history.
    manager_->noOwnSample = 0;
    /* No entry for an announced writer: the value stays. */
    a->firstNonAppAckSn = sn(55);
    WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager_, a);
    EXPECT_EQ(bits(a->firstNonAppAckSn), 55u);
    appAck(a, kOwn, {{1, 7}});
    WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager_, a);
    // The value is the end of the acknowledged prefix plus one, 7 + 1 = 8. It is not looked up:
    // the only sample added is SN 1.
    EXPECT_EQ(bits(a->firstNonAppAckSn), 8u);
    // Joins with 1 to 7 into one prefix that ends at the largest 32-bit value. Adding one must
    // carry into the high word of the SN, giving 0x100000000.
    appAck(a, kOwn, {{8, 0xFFFFFFFFull}});
    WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager_, a);
    EXPECT_EQ(bits(a->firstNonAppAckSn), 0x100000000ull);
}

TEST_F(ManagerTest, FirstNonAcknowledgedSnOfAnotherWriterInMemory)
{
    make();
    manager_->noOwnSample = 0;
    // Each row is an SN and its virtual SN. The two differ, and virtual SN 4 is absent, so the
    // result must come from the samples and not from adding one.
    const uint64_t rows[][2] = {{11, 1}, {12, 2}, {13, 3}, {14, 5}};
    for (const auto &row : rows) {
        const VRAKSequenceNumber s = sn(row[0]), v = sn(row[1]);
        ASSERT_EQ(
            WriterHistoryVirtualWriterList_addVirtualSample(list_, nullptr, &s, &v, &kVirtual, 0, 0, nullptr, nullptr),
            1);
    }
    WriterHistoryRemoteReader *a = assertReader(kReaderA);
    /* First interval starting above 1: the cached zero stays, and a zero
     * minimum leaves the reader's value. */
    appAck(a, kVirtual, {{2, 3}});
    // The refresh is expected to keep this marker, since virtual SN 1 is still open and there is
    // no acknowledged prefix.
    a->firstNonAppAckSn = sn(42);
    WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager_, a);
    EXPECT_EQ(bits(a->firstNonAppAckSn), 42u);
    /* Virtual SNs 1 to 3 acknowledged: the first sample above is virtual 5, SN 14. */
    appAck(a, kVirtual, {{1, 1}});
    WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager_, a);
    EXPECT_EQ(bits(a->firstNonAppAckSn), 14u);
    WriterHistoryRemoteReaderVirtualWriter *entry =
        WriterHistoryRemoteReaderManager_findRemoteReaderVirtualWriter(a, &kVirtual);
    // A successful refresh clears the mark, so the entry's cached value can serve until the next
    // new interval.
    EXPECT_EQ(entry->changed, 0);
    /* Everything acknowledged: the history's next SN. */
    appAck(a, kVirtual, {{4, 9}});
    WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager_, a);
    EXPECT_EQ(bits(a->firstNonAppAckSn), 100u);
}

// Remote peers decide how many entries and intervals are needed, so both pools are bounded by the
// property. The limits are first checked as numbers and then reached.
TEST_F(ManagerTest, PeerFedPoolsHaveAMaximum)
{
    WriterHistoryRemoteReaderManagerProperty property = {1, 4, 2, 3, 10};
    EXPECT_EQ(WriterHistoryRemoteReaderManager_getEntryMaximum(&property), 6);
    // That is 308 intervals for the 6 entries above.
    EXPECT_EQ(WriterHistoryRemoteReaderManager_getIntervalMaximum(&property), 22 * 14);
    // A maximum of -1 means no limit and must come through as -1, not as a product of negative
    // numbers.
    WriterHistoryRemoteReaderManagerProperty unlimited = {1, -1, -1, 3, 10};
    EXPECT_EQ(WriterHistoryRemoteReaderManager_getEntryMaximum(&unlimited), -1);
    // The product of these factors does not fit in 32 bits. It must stop at INT32_MAX, since a
    // wrapped result would be a small or negative limit.
    WriterHistoryRemoteReaderManagerProperty huge = {1, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    EXPECT_EQ(WriterHistoryRemoteReaderManager_getEntryMaximum(&huge), INT32_MAX);
    EXPECT_EQ(WriterHistoryRemoteReaderManager_getIntervalMaximum(&huge), INT32_MAX);

    /* One reader, one virtual writer, 1 sample: 4 intervals per list, 16 in all. */
    make({1, 1, 1, 1, 1});
    WriterHistoryRemoteReader *a = assertReader(kReaderA);
    ASSERT_NE(a, nullptr);
    Ranges scattered;
    // Gives the odd SNs 1 to 199 as 100 separate intervals. No two are adjacent, so none can merge
    // and the pool of 16 runs out.
    for (uint64_t i = 1; i < 200; i += 2) {
        scattered.emplace_back(i, i);
    }
    AppAck message(kVirtual, scattered);
    VRAKSequenceNumberIntervalList *added = nullptr;
    EXPECT_EQ(
        WriterHistoryRemoteReaderManager_updateRemoteReaderAppAckState(manager_, &added, a, message.get(), nullptr), 0);
    EXPECT_TRUE(logged("sequence number interval"));
    /* A second virtual writer for the reader is out of resources: logged, 1. */
    AppAck second(kOwn, {{1, 1}});
    EXPECT_EQ(
        WriterHistoryRemoteReaderManager_updateRemoteReaderAppAckState(manager_, &added, a, second.get(), nullptr), 1);
    // The two shortages differ for the caller: running out of intervals returns 0, while a missing
    // entry is logged, returns 1 and leaves the reader without an entry for that writer.
    EXPECT_EQ(WriterHistoryRemoteReaderManager_findRemoteReaderVirtualWriter(a, &kOwn), nullptr);
}

// The lambda returns false when a creation fails and true when it reaches the end. On each path it
// deletes what it made, so a leak can only come from the calls under test.
TEST(RemoteReaderManagerCreation, FailurePathsLeakNothing)
{
    const MIGRtpsGuid own = kOwn;
    VRAKSequenceNumber next = {0, 1};
    const allocwalk::Result r = allocwalk::walk([&] {
        WriterHistoryVirtualWriterList *list = WriterHistoryVirtualWriterList_new(
            1, 0, &kWriter, &own, nullptr, 16, 2, 2, 4, nullptr, nullptr, 1, 0, nullptr);
        if (list == nullptr) {
            return false;
        }
        const WriterHistoryRemoteReaderManagerProperty property = {2, 4, 4, 4, 16};
        WriterHistoryRemoteReaderManager *m =
            WriterHistoryRemoteReaderManager_new(&property, list, nullptr, &own, nullptr, nullptr, &next);
        if (m == nullptr) {
            WriterHistoryVirtualWriterList_delete(list);
            return false;
        }
        (void)WriterHistoryRemoteReaderManager_assertRemoteReader(m, nullptr, nullptr, &kReaderA, "s", 1);
        // The result of the assertion above is ignored because it may fail too; deleting the
        // manager must work with or without the reader.
        WriterHistoryRemoteReaderManager_delete(m);
        WriterHistoryVirtualWriterList_delete(list);
        return true;
    });
    EXPECT_TRUE(r.completed);
}

/* ---- The database history: the first SN above an acknowledged prefix ----------------- */

class DatabaseManagerTest : public plugintest::PluginLogFixture {
protected:
    // The table comes first, since the list and the manager are both created on its connection and
    // suffix.
    void SetUp() override
    {
        PluginLogFixture::SetUp();
        ASSERT_TRUE(table_.open(kWriter));
        list_ = WriterHistoryVirtualWriterList_new(0, 0, &kWriter, &kOwn, table_.suffix.c_str(), 64, 4, 2, 8,
                                                   &table_.odbc, table_.connection, 1, 0, nullptr);
        ASSERT_NE(list_, nullptr);
        const WriterHistoryRemoteReaderManagerProperty property = {2, 4, 4, 4, 64};
        manager_ = WriterHistoryRemoteReaderManager_new(&property, list_, table_.suffix.c_str(), &kOwn, &table_.odbc,
                                                        table_.connection, &nextSn_);
        ASSERT_NE(manager_, nullptr);
        // Lets the own writer count from the start, as in the in-memory tests of other writers.
        manager_->noOwnSample = 0;
    }
    void TearDown() override
    {
        // The manager and the list use the table's driver and connection, so both must be gone
        // before close() disconnects and unloads it.
        WriterHistoryRemoteReaderManager_delete(manager_);
        WriterHistoryVirtualWriterList_delete(list_);
        table_.close();
        PluginLogFixture::TearDown();
    }
    // A sample needs both halves: the row is what a select can find, and the list entry is what
    // makes the virtual writer known.
    void write(uint64_t writerSn, uint64_t virtualSn)
    {
        ASSERT_TRUE(table_.insert(writerSn, kVirtual, virtualSn));
        const VRAKSequenceNumber s = sn(writerSn), v = sn(virtualSn);
        ASSERT_EQ(
            WriterHistoryVirtualWriterList_addVirtualSample(list_, nullptr, &s, &v, &kVirtual, 0, 0, nullptr, nullptr),
            1);
    }
    // No list of added intervals is asked for and nothing is recomputed: refreshing a reader needs
    // only that reader's own intervals.
    void acknowledge(WriterHistoryRemoteReader *reader, const Ranges &ranges)
    {
        AppAck message(kVirtual, ranges);
        ASSERT_EQ(WriterHistoryRemoteReaderManager_updateRemoteReaderAppAckState(manager_, nullptr, reader,
                                                                                 message.get(), nullptr),
                  1);
    }
    VRAKSequenceNumber nextSn_ = {0, 100};
    plugintest::SqliteTable table_;
    WriterHistoryVirtualWriterList *list_ = nullptr;
    WriterHistoryRemoteReaderManager *manager_ = nullptr;
};

// After 1 to 2 the next virtual SN present is 4, so the row with SN 23 is chosen and the gap at 3
// is passed over. Once 3 to 4 joins the prefix no row lies above it, and the next SN, 100, is
// taken.
TEST_F(DatabaseManagerTest, SelectsTheFirstSampleAboveTheAcknowledgedPrefix)
{
    write(21, 1);
    write(22, 2);
    write(23, 4);
    WriterHistoryRemoteReader *a =
        WriterHistoryRemoteReaderManager_assertRemoteReader(manager_, nullptr, nullptr, &kReaderA, nullptr, 1);
    ASSERT_NE(a, nullptr);
    acknowledge(a, {{1, 2}});
    WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager_, a);
    EXPECT_EQ(bits(a->firstNonAppAckSn), 23u);
    acknowledge(a, {{3, 4}});
    WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager_, a);
    EXPECT_EQ(bits(a->firstNonAppAckSn), 100u);
}

TEST_F(DatabaseManagerTest, ATamperedSnIsRefusedAndTheCachedValueKept)
{
    write(21, 1);
    // Goes past write(), whose unsigned SN cannot be -9. Virtual SN 2 makes this the first row
    // above the prefix 1 to 1, so the select is sure to meet it.
    ASSERT_TRUE(table_.insertRaw("-9, " + plugintest::SqliteTable::blob(kVirtual) + ", 2"));
    WriterHistoryRemoteReader *a =
        WriterHistoryRemoteReaderManager_assertRemoteReader(manager_, nullptr, nullptr, &kReaderA, nullptr, 1);
    acknowledge(a, {{1, 1}});
    // A marker that must survive: the refused row may not replace the last value known.
    a->firstNonAppAckSn = sn(7);
    WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager_, a);
    EXPECT_EQ(bits(a->firstNonAppAckSn), 7u);
    EXPECT_TRUE(logged("first non appack sequence number"));
    WriterHistoryRemoteReaderVirtualWriter *entry =
        WriterHistoryRemoteReaderManager_findRemoteReaderVirtualWriter(a, &kVirtual);
    EXPECT_EQ(entry->changed, 1); /* tried again next time */
}

} // namespace

} // namespace remote_reader_manager_test
