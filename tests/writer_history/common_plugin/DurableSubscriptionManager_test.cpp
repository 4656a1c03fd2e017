/*
 * Tests how durable subscriptions turn reader acknowledgements into the durably acknowledged state
 * of a virtual writer, here without a database. An acknowledgement climbs the quorum levels of a
 * subscription's entry for one virtual writer; what reaches the top becomes the entry's
 * ackIntervals and marks subscription and virtual writer as changed. updateDurAckState then
 * intersects the subscriptions in name order, starting at firstChangedDurSub, and publishes the
 * result in the virtual writer list. The fixture owns that list and the manager built on it.
 * Further tests cover removal and the limits on quorum, intervals and virtual writers.
 */
#include "writer_history/common_plugin/DurableSubscriptionManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writer_history/common_plugin/VirtualWriterList.h"
#include "DurableSubscriptionTestSupport.h"
#include "PluginTestSupport.h"

namespace durable_subscription_manager_test {

namespace {

using plugintest::bits;
using plugintest::guid;
using plugintest::intervals;
using plugintest::Ranges;
using plugintest::sn;
using dstest::entry;

// The writer and the own virtual GUID have the same value, so protocol acknowledgements, which
// default to kOwn, concern the writer's own virtual writer. kVirtual and kOther differ from it and
// from each other, which lets a test acknowledge for several virtual writers.
const MIGRtpsGuid kWriter = guid(0x102);
const MIGRtpsGuid kOwn = guid(0x102);
const MIGRtpsGuid kVirtual = guid(0x202, 0x0E0E0E0Eu);
const MIGRtpsGuid kOther = guid(0x303, 0x0F0F0F0Fu);

class DurableSubscriptionTest : public plugintest::PluginLogFixture {
protected:
    void TearDown() override
    {
        drop();
        PluginLogFixture::TearDown();
    }
    // Builds the list and then a manager on top of it. The pointers are overwritten, so a second
    // call needs a drop() in between.
    void make(int32_t maxVirtualWriters = 8, int32_t maxRemoteReaders = 16, int32_t maxSamples = 64)
    {
        list_ = WriterHistoryVirtualWriterList_new(1, 0, &kWriter, &kOwn, nullptr, 64, 4, 2, maxVirtualWriters, nullptr,
                                                   nullptr, 0, 1, nullptr);
        ASSERT_NE(list_, nullptr);
        // The fourth value, zero stored intervals, together with the null suffix and database
        // arguments below keeps this manager in memory only.
        const WriterHistoryDurableSubscriptionManagerProperty property = {maxVirtualWriters, maxSamples,
                                                                          maxRemoteReaders, 0, kOwn};
        manager_ = WriterHistoryDurableSubscriptionManager_new(&property, list_, nullptr, nullptr, nullptr);
        ASSERT_NE(manager_, nullptr);
    }
    /* Deletes the manager and its list, for a table case to make its own. */
    void drop()
    {
        // The manager was given list_ at creation, so it goes before the list. The pointers are
        // reset because TearDown() calls drop() again after a test that has already dropped its
        // last case.
        WriterHistoryDurableSubscriptionManager_delete(manager_);
        WriterHistoryVirtualWriterList_delete(list_);
        manager_ = nullptr;
        list_ = nullptr;
    }
    // Creates the subscription, or returns the existing one of that name with its quorum changed.
    // The result is null when the name or the quorum is refused.
    WriterHistoryDurableSubscription *sub(const char *name, int32_t quorum = 1)
    {
        return WriterHistoryDurableSubscriptionManager_assertDurSub(manager_, name, quorum, nullptr);
    }
    int32_t appAck(const dstest::Reader &reader, const MIGRtpsGuid &vg, const Ranges &ranges)
    {
        return dstest::appAck(manager_, reader, vg, ranges);
    }
    // Acknowledges the SNs first to last at protocol level. This moves lastProtoAckSn, while
    // appAck() changes the entry's ackIntervals.
    int32_t protoAck(const dstest::Reader &reader, uint64_t first, uint64_t last, const MIGRtpsGuid &vg = kOwn)
    {
        return dstest::protoAck(manager_, reader, first, last, vg);
    }
    WriterHistoryVirtualWriter *vw(const MIGRtpsGuid &vg)
    {
        return WriterHistoryVirtualWriterList_findVirtualWriter(list_, &vg);
    }
    // Recomputes and returns the published intervals. A null vg recomputes every changed virtual
    // writer and then reports kVirtual, so kVirtual must exist in the list by then.
    Ranges recompute(const MIGRtpsGuid *vg = &kVirtual)
    {
        EXPECT_EQ(WriterHistoryDurableSubscriptionManager_updateDurAckState(manager_, vg, nullptr), 1);
        return intervals(&vw(vg == nullptr ? kVirtual : *vg)->durAckIntervals);
    }
    // What the last recomputation added to the published intervals: going from 5 to 10 to 1 to 10
    // leaves 1 to 4 here.
    Ranges differential(const MIGRtpsGuid &vg = kVirtual) { return intervals(&vw(vg)->durAckDifferentialIntervals); }

    WriterHistoryVirtualWriterList *list_ = nullptr;
    WriterHistoryDurableSubscriptionManager *manager_ = nullptr;
};

/* ---- Quorum ------------------------------------------------------------------------------ */

TEST_F(DurableSubscriptionTest, QuorumOfTwoAcknowledgesWhatTwoReadersAcknowledged)
{
    make();
    WriterHistoryDurableSubscription *s = sub("audit", 2);
    ASSERT_NE(s, nullptr);
    const dstest::Reader a("audit"), b("audit");

    // With a quorum of two, the first reader only fills level 1. The entry exists from now on, but
    // nothing has reached the top, so neither the virtual writer's changed flag nor the update
    // counter moves.
    ASSERT_EQ(appAck(a, kVirtual, {{1, 10}}), 1);
    WriterHistoryDurableSubscriptionVirtualWriter *e = entry(s, kVirtual);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(intervals(&e->ackIntervals).empty());
    EXPECT_EQ(vw(kVirtual)->durAckChanged, 0);
    EXPECT_EQ(s->ackUpdateCount, 0u);

    // SNs 5 to 10 are now acknowledged by both readers and rise to level 2, while level 1 keeps
    // the union of 1 to 10 and 5 to 15.
    ASSERT_EQ(appAck(b, kVirtual, {{5, 15}}), 1);
    EXPECT_EQ(intervals(&e->ackIntervals), (Ranges{{5, 10}}));
    EXPECT_EQ(vw(kVirtual)->durAckChanged, 1);
    EXPECT_EQ(s->ackUpdateCount, 1u);
    /* Level 1 holds what one reader acknowledged. */
    auto *level1 = (WriterHistoryDurableSubscriptionQuorum *)VRAKInlineList_getFirst(&e->quorumList);
    EXPECT_EQ(intervals(&level1->appAckLevelIntervals), (Ranges{{1, 15}}));

    EXPECT_EQ(recompute(), (Ranges{{5, 10}}));
    EXPECT_EQ(differential(), (Ranges{{5, 10}}));
}

TEST_F(DurableSubscriptionTest, ProtocolAcknowledgementMovesLastSnAndOwnAckSn)
{
    make();
    WriterHistoryDurableSubscription *s = sub("audit", 1);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->ownEntry, nullptr);
    const dstest::Reader a("audit");

    // The quorum is one, so a single reader moves both SNs. The second range, 21 to 30, adjoins
    // the first and carries ackSn on to 30.
    ASSERT_EQ(protoAck(a, 1, 20), 1);
    EXPECT_EQ(bits(s->ownEntry->lastProtoAckSn), 20u);
    EXPECT_EQ(bits(s->ackSn), 20u);
    ASSERT_EQ(protoAck(a, 21, 30), 1);
    EXPECT_EQ(bits(s->ackSn), 30u);
    /* An interval ending before it starts names no SN. */
    ASSERT_EQ(protoAck(a, 40, 35), 1);
    EXPECT_EQ(bits(s->ackSn), 30u);
    EXPECT_EQ(s->ackUpdateCount, 2u);

    // ackSn belongs to the subscription; durAckSn of the virtual writer follows only when it is
    // recomputed.
    EXPECT_EQ(WriterHistoryDurableSubscriptionManager_updateDurAckState(manager_, &kOwn, nullptr), 1);
    EXPECT_EQ(bits(vw(kOwn)->durAckSn), 30u);
}

TEST_F(DurableSubscriptionTest, QuorumZeroNeverAcknowledges)
{
    make();
    WriterHistoryDurableSubscription *s = sub("none", 0);
    ASSERT_NE(s, nullptr);
    const dstest::Reader a("none");
    // The calls report success and the entry is created, yet a quorum of zero has no levels in
    // which an acknowledgement could be recorded, so nothing can reach the top.
    EXPECT_EQ(appAck(a, kVirtual, {{1, 10}}), 1);
    EXPECT_EQ(protoAck(a, 1, 10), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&entry(s, kVirtual)->quorumList), 0);
    EXPECT_TRUE(intervals(&entry(s, kVirtual)->ackIntervals).empty());
    EXPECT_EQ(bits(s->ackSn), 0u);
    EXPECT_EQ(s->ackUpdateCount, 0u);
}

TEST_F(DurableSubscriptionTest, ReassertingChangesQuorumButNotExistingLevels)
{
    make();
    WriterHistoryDurableSubscription *s = sub("audit", 2);
    ASSERT_NE(s, nullptr);
    // The same object comes back with the new quorum. Its own entry was built while the quorum was
    // 2 and keeps two levels; the entry for kVirtual is first created by the acknowledgement below
    // and so gets three.
    EXPECT_EQ(sub("audit", 3), s);
    EXPECT_EQ(s->quorum, 3);
    EXPECT_EQ(VRAKInlineList_getSize(&s->ownEntry->quorumList), 2);
    const dstest::Reader a("audit");
    ASSERT_EQ(appAck(a, kVirtual, {{1, 1}}), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&entry(s, kVirtual)->quorumList), 3);
}

TEST_F(DurableSubscriptionTest, UnknownSubscriptionOrReaderWithoutOneChangesNothing)
{
    make();
    ASSERT_NE(sub("audit"), nullptr);
    const dstest::Reader stranger("other"), plain(nullptr);
    EXPECT_EQ(appAck(stranger, kVirtual, {{1, 5}}), 1);
    EXPECT_EQ(appAck(plain, kVirtual, {{1, 5}}), 1);
    // The mark is still at "audit" from its creation, and the ignored acknowledgements have not
    // even created a virtual writer.
    EXPECT_EQ(manager_->firstChangedDurSub, WriterHistoryDurableSubscriptionManager_findDurSub(manager_, "audit"));
    EXPECT_EQ(vw(kVirtual), nullptr);
}

/* A subscription's state handed in without reader reaches every level. */
TEST_F(DurableSubscriptionTest, StateWithoutReaderFillsEveryLevel)
{
    make();
    WriterHistoryDurableSubscription *s = sub("audit", 3);
    ASSERT_NE(s, nullptr);
    dstest::IntervalList list(manager_, {{3, 7}});
    // The null reader is what selects this path. Through readers, a quorum of three would need
    // three separate acknowledgements before 3 to 7 reached ackIntervals; here one call does it.
    ASSERT_EQ(WriterHistoryDurableSubscriptionManager_updateDurSubAckState(manager_, s, nullptr, &kVirtual, nullptr,
                                                                           list.get(), nullptr),
              1);
    EXPECT_EQ(intervals(&entry(s, kVirtual)->ackIntervals), (Ranges{{3, 7}}));
}

/* ---- Names ------------------------------------------------------------------------------- */

TEST_F(DurableSubscriptionTest, NamesUpTo256CharactersAreTaken)
{
    make();
    const std::string longest(256, 'n');
    EXPECT_NE(sub(longest.c_str()), nullptr);
    const std::string tooLong(257, 'm');
    EXPECT_EQ(sub(tooLong.c_str()), nullptr);
    EXPECT_TRUE(logged("can not copy durable subscription name: " + tooLong));
    EXPECT_EQ(WriterHistoryDurableSubscriptionManager_findDurSub(manager_, tooLong.c_str()), nullptr);
    EXPECT_EQ(sub(nullptr), nullptr);
}

/* ---- Intersection over subscriptions ---------------------------------------------------- */

TEST_F(DurableSubscriptionTest, DurableAcknowledgementIsTheIntersectionOverSubscriptions)
{
    make();
    ASSERT_NE(sub("A"), nullptr);
    ASSERT_NE(sub("B"), nullptr);
    const dstest::Reader a("A"), b("B");

    // B has acknowledged nothing yet, and an empty set in the intersection leaves the result
    // empty.
    ASSERT_EQ(appAck(a, kVirtual, {{1, 10}}), 1);
    EXPECT_EQ(recompute(), Ranges{});
    ASSERT_EQ(appAck(b, kVirtual, {{5, 20}}), 1);
    EXPECT_EQ(recompute(), (Ranges{{5, 10}}));
    EXPECT_EQ(differential(), (Ranges{{5, 10}}));

    /* Only B changes: the walk starts from A's cached prefix. */
    ASSERT_EQ(appAck(b, kVirtual, {{1, 4}}), 1);
    // The mark names the lowest changed subscription in name order. B now holds 1 to 20, and A's 1
    // to 10 limits the result; 5 to 10 was published already, so only 1 to 4 is new.
    EXPECT_STREQ(manager_->firstChangedDurSub->name, "B");
    EXPECT_EQ(recompute(), (Ranges{{1, 10}}));
    EXPECT_EQ(differential(), (Ranges{{1, 4}}));
    EXPECT_EQ(manager_->firstChangedDurSub, nullptr);

    /* A changes: the walk starts at A itself. */
    ASSERT_EQ(appAck(a, kVirtual, {{11, 30}}), 1);
    // A's change makes the cached results from A onwards stale. A holds 1 to 30 and B 1 to 20,
    // which gives 1 to 20, of which 11 to 20 is new.
    EXPECT_STREQ(manager_->firstChangedDurSub->name, "A");
    EXPECT_EQ(recompute(), (Ranges{{1, 20}}));
    EXPECT_EQ(differential(), (Ranges{{11, 20}}));

    /* durAckSn: the smaller lastProtoAckSn. */
    ASSERT_EQ(protoAck(a, 1, 30), 1);
    ASSERT_EQ(protoAck(b, 1, 12), 1);
    ASSERT_EQ(WriterHistoryDurableSubscriptionManager_updateDurAckState(manager_, &kOwn, nullptr), 1);
    // min(30, 12) is 12. previousDurAckSn keeps the value from before this recomputation, which
    // was 0.
    EXPECT_EQ(bits(vw(kOwn)->durAckSn), 12u);
    EXPECT_EQ(bits(vw(kOwn)->previousDurAckSn), 0u);
}

TEST_F(DurableSubscriptionTest, RecomputingEveryChangedVirtualWriterClearsTheMarks)
{
    make();
    ASSERT_NE(sub("A"), nullptr);
    ASSERT_NE(sub("B"), nullptr);
    const dstest::Reader a("A"), b("B");
    ASSERT_EQ(appAck(a, kVirtual, {{1, 10}}), 1);
    ASSERT_EQ(appAck(b, kVirtual, {{3, 10}}), 1);
    ASSERT_EQ(appAck(a, kOther, {{1, 2}}), 1);
    ASSERT_EQ(appAck(b, kOther, {{2, 2}}), 1);
    // The null GUID selects the virtual writers marked as changed. For kVirtual, 1 to 10 and 3 to
    // 10 give 3 to 10; for kOther, 1 to 2 and 2 to 2 give 2 to 2.
    ASSERT_EQ(WriterHistoryDurableSubscriptionManager_updateDurAckState(manager_, nullptr, nullptr), 1);
    EXPECT_EQ(intervals(&vw(kVirtual)->durAckIntervals), (Ranges{{3, 10}}));
    EXPECT_EQ(intervals(&vw(kOther)->durAckIntervals), (Ranges{{2, 2}}));
    EXPECT_EQ(vw(kVirtual)->durAckChanged, 0);
    EXPECT_EQ(vw(kOther)->durAckChanged, 0);
}

/* ---- Removal ----------------------------------------------------------------------------- */

/* Where the recomputation restarts after a removal: at the successor when
 * the mark was unset or at or above the removed subscription, below it
 * the mark stays; the last subscription hands it to its predecessor. */
struct RemovalCase {
    const char *label;
    const char *markedBefore; /* null: unset */
    const char *removed;
    const char *markedAfter; /* null: unset */
};

class RemovalTest : public DurableSubscriptionTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalTest, MovesTheFirstChangedSubscription)
{
    const RemovalCase &c = GetParam();
    make();
    for (const char *name : {"A", "B", "C"}) {
        ASSERT_NE(sub(name), nullptr);
    }
    // Asserting the subscriptions moves the mark as a side effect, so each case sets it by hand,
    // including back to null.
    manager_->firstChangedDurSub = c.markedBefore == nullptr
                                       ? nullptr
                                       : WriterHistoryDurableSubscriptionManager_findDurSub(manager_, c.markedBefore);
    WriterHistoryDurableSubscriptionManager_removeDurSub(manager_, c.removed, nullptr);
    EXPECT_EQ(WriterHistoryDurableSubscriptionManager_findDurSub(manager_, c.removed), nullptr);
    if (c.markedAfter == nullptr) {
        EXPECT_EQ(manager_->firstChangedDurSub, nullptr);
    } else {
        ASSERT_NE(manager_->firstChangedDurSub, nullptr);
        EXPECT_STREQ(manager_->firstChangedDurSub->name, c.markedAfter);
    }
}

// A cached result depends on the subscriptions before it. In MarkAboveFirst the mark is at C and A
// goes away: B's cached result included A too, so the mark moves down to B. In UnsetLast, C has no
// successor, and B takes the mark. In MarkBelowStays the walk already starts at A, ahead of the
// gap.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemovalTest,
    ::testing::Values(RemovalCase{"UnsetMiddle", nullptr, "B", "C"}, RemovalCase{"UnsetLast", nullptr, "C", "B"},
                      RemovalCase{"UnsetFirst", nullptr, "A", "B"}, RemovalCase{"MarkBelowStays", "A", "C", "A"},
                      RemovalCase{"MarkBelowStaysMiddle", "A", "B", "A"}, RemovalCase{"MarkAtRemoved", "B", "B", "C"},
                      RemovalCase{"MarkAbove", "C", "B", "C"}, RemovalCase{"MarkAboveFirst", "C", "A", "B"}),
    [](const ::testing::TestParamInfo<RemovalCase> &caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(DurableSubscriptionTest, RemovingTheLastSubscriptionLeavesNoMark)
{
    make();
    ASSERT_NE(sub("A"), nullptr);
    WriterHistoryDurableSubscriptionManager_removeDurSub(manager_, "A", nullptr);
    EXPECT_EQ(manager_->firstChangedDurSub, nullptr);
    EXPECT_EQ(VRAKSkiplist_getNodeCount(&manager_->subscriptions), 0);
    WriterHistoryDurableSubscriptionManager_removeDurSub(manager_, "A", nullptr); /* absent: no-op */
}

TEST_F(DurableSubscriptionTest, RemovalWidensTheIntersection)
{
    make();
    for (const char *name : {"A", "B", "C"}) {
        ASSERT_NE(sub(name), nullptr);
    }
    const dstest::Reader a("A"), b("B"), c("C");
    ASSERT_EQ(appAck(a, kVirtual, {{1, 10}}), 1);
    ASSERT_EQ(appAck(b, kVirtual, {{1, 5}}), 1);
    ASSERT_EQ(appAck(c, kVirtual, {{1, 8}}), 1);
    // 1 to 10, 1 to 5 and 1 to 8 intersect to 1 to 5. The null argument is used because a removal
    // marks the virtual writers itself, and this call picks up the marked ones.
    EXPECT_EQ(recompute(nullptr), (Ranges{{1, 5}}));

    WriterHistoryDurableSubscriptionManager_removeDurSub(manager_, "B", nullptr);
    // Without B the limit is C's 1 to 8, so 6 to 8 becomes durably acknowledged by the removal
    // alone, without a new acknowledgement.
    EXPECT_EQ(recompute(nullptr), (Ranges{{1, 8}}));
    EXPECT_EQ(differential(), (Ranges{{6, 8}}));

    /* The last one in name order limited the rest. */
    WriterHistoryDurableSubscriptionManager_removeDurSub(manager_, "C", nullptr);
    EXPECT_EQ(recompute(nullptr), (Ranges{{1, 10}}));
    EXPECT_EQ(differential(), (Ranges{{9, 10}}));
}

/* A change pending at a lower subscription survives the removal of a
 * higher one and reaches the next recomputation. */
TEST_F(DurableSubscriptionTest, RemovalKeepsAPendingChangeBelow)
{
    make();
    for (const char *name : {"A", "B", "C"}) {
        ASSERT_NE(sub(name), nullptr);
    }
    const dstest::Reader a("A"), b("B"), c("C");
    ASSERT_EQ(appAck(a, kVirtual, {{1, 5}}), 1);
    ASSERT_EQ(appAck(b, kVirtual, {{1, 20}}), 1);
    ASSERT_EQ(appAck(c, kVirtual, {{1, 3}}), 1);
    EXPECT_EQ(recompute(nullptr), (Ranges{{1, 3}}));

    ASSERT_EQ(appAck(a, kVirtual, {{6, 20}}), 1);
    EXPECT_STREQ(manager_->firstChangedDurSub->name, "A");
    WriterHistoryDurableSubscriptionManager_removeDurSub(manager_, "C", nullptr);
    // If the removal moved the mark to B, C's predecessor, the walk would start from A's old
    // cached 1 to 5 and publish just that. Starting at A gives 1 to 20.
    EXPECT_STREQ(manager_->firstChangedDurSub->name, "A");
    EXPECT_EQ(recompute(nullptr), (Ranges{{1, 20}}));
}

TEST_F(DurableSubscriptionTest, RemovalMarksEveryVirtualWriterWithSamples)
{
    make();
    ASSERT_NE(sub("A"), nullptr);
    ASSERT_NE(sub("B"), nullptr);
    const VRAKSequenceNumber one = sn(1);
    ASSERT_EQ(
        WriterHistoryVirtualWriterList_addVirtualSample(list_, nullptr, &one, &one, &kOther, 0, 0, nullptr, nullptr),
        1);
    // Clears the marks left by the setup, so that the flag seen below can come only from the
    // removal.
    ASSERT_EQ(WriterHistoryDurableSubscriptionManager_updateDurAckState(manager_, nullptr, nullptr), 1);
    ASSERT_EQ(vw(kOther)->durAckChanged, 0);
    WriterHistoryDurableSubscriptionManager_removeDurSub(manager_, "B", nullptr);
    EXPECT_EQ(vw(kOther)->durAckChanged, 1);
    // The flag has to come with membership in the list's durAckChangedList; the node's back
    // pointer shows that it is linked there.
    EXPECT_EQ(vw(kOther)->durAckChangedNode.node.inlineList, &list_->durAckChangedList);
}

/* ---- Resource limits -------------------------------------------------------------------- */

TEST_F(DurableSubscriptionTest, QuorumAboveTheReaderLimitIsRefused)
{
    struct Case {
        int32_t maxRemoteReaders;
        int32_t highestQuorum;
    };
    // A limit of 16 readers allows a quorum of 16 and refuses 17. With -1 there is no reader limit
    // to compare with, and the fixed maximum takes its place.
    for (const Case c : {Case{16, 16}, Case{-1, WRITER_HISTORY_DURABLE_SUBSCRIPTION_QUORUM_MAX}}) {
        SCOPED_TRACE(c.maxRemoteReaders);
        make(8, c.maxRemoteReaders);
        WriterHistoryDurableSubscription *s = sub("audit", 2);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(sub("huge", c.highestQuorum + 1), nullptr);
        EXPECT_TRUE(logged("durable subscription quorum above the maximum remote readers: huge"));
        EXPECT_EQ(WriterHistoryDurableSubscriptionManager_findDurSub(manager_, "huge"), nullptr);
        /* Refused on an existing subscription too, which keeps its quorum. */
        EXPECT_EQ(sub("audit", INT32_MAX), nullptr);
        EXPECT_EQ(s->quorum, 2);
        WriterHistoryDurableSubscription *top = sub("top", c.highestQuorum);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(VRAKInlineList_getSize(&top->ownEntry->quorumList), c.highestQuorum);
        drop();
    }
}

/* Peers can send any number of disjoint application acknowledgements: the
 * interval pool stops them at its maximum, and the refused one leaves every
 * level as it was. */
TEST_F(DurableSubscriptionTest, AcknowledgementFloodStopsAtTheIntervalMaximum)
{
    struct Case {
        int32_t quorum;
        bool withReader; /* without: the state reaches every level */
    };
    for (const Case c : {Case{1, true}, Case{2, true}, Case{2, false}}) {
        SCOPED_TRACE(testing::Message() << "quorum " << c.quorum << (c.withReader ? " reader" : ""));
        // Tiny limits keep the interval maximum low, so that the loop below reaches it before SN
        // 1000.
        make(1, 2, 2);
        WriterHistoryRemoteReaderManagerProperty limits = {0, 2, 0, 1, 2};
        ASSERT_EQ(manager_->intervalMaximum, WriterHistoryRemoteReaderManager_getIntervalMaximum(&limits));
        ASSERT_GT(manager_->intervalMaximum, 0);
        WriterHistoryDurableSubscription *s = sub("audit", c.quorum);
        ASSERT_NE(s, nullptr);
        const dstest::Reader a("audit");
        const auto ack = [&](uint64_t sn) {
            if (c.withReader) {
                return appAck(a, kOwn, {{sn, sn}});
            }
            dstest::IntervalList list(manager_, {{sn, sn}});
            return WriterHistoryDurableSubscriptionManager_updateDurSubAckState(manager_, s, nullptr, &kOwn, nullptr,
                                                                                list.get(), nullptr);
        };
        int32_t accepted = 0;
        int32_t result = 1;
        // Only odd SNs are used: 1, 3 and 5 do not touch, so no two intervals merge and each call
        // needs new records. The bound of 1000 ends the loop should the maximum not be reached,
        // and the assertion on result then fails.
        for (uint64_t sn = 1; result == 1 && sn < 1000; sn += 2) {
            result = ack(sn);
            accepted += result == 1;
        }
        ASSERT_EQ(result, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES);
        EXPECT_TRUE(logged("Reached max sequence number intervals"));
        /* Each acknowledgement takes a record at every level it reaches;
         * one record holds the refused acknowledgement itself. */
        const int32_t perAck = c.withReader ? 1 : c.quorum;
        // With a maximum of 10, for example, and two records per acknowledgement, one record is
        // held by the refused list and four acknowledgements take eight. That leaves 1, too few
        // for a fifth. The rest must therefore be at least 0 and smaller than perAck.
        const int32_t left = manager_->intervalMaximum - 1 - accepted * perAck;
        EXPECT_GE(left, 0);
        EXPECT_LT(left, perAck);

        WriterHistoryDurableSubscriptionVirtualWriter *e = s->ownEntry;
        ASSERT_NE(e, nullptr);
        const auto levels = [&] {
            std::vector<Ranges> all{intervals(&e->ackIntervals)};
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->quorumList); n != nullptr;
                 n = VRAKInlineListNode_getNext(n)) {
                // The cast relies on the list node being the first member of the quorum record.
                all.push_back(intervals(&((WriterHistoryDurableSubscriptionQuorum *)n)->appAckLevelIntervals));
            }
            return all;
        };
        const std::vector<Ranges> before = levels();
        const uint64_t countBefore = s->ackUpdateCount;
        // 1000 does not touch any accepted SN, so it would need records of its own. A refusal that
        // had already changed a lower level would show up as a difference here.
        EXPECT_EQ(ack(1000), ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES);
        EXPECT_EQ(levels(), before);
        EXPECT_EQ(s->ackUpdateCount, countBefore);
        drop();
    }
}

TEST_F(DurableSubscriptionTest, RecomputationAtTheIntervalMaximumKeepsThePublishedState)
{
    make(1, 2, 2);
    WriterHistoryDurableSubscription *s = sub("audit", 1);
    ASSERT_NE(s, nullptr);
    const dstest::Reader a("audit");
    ASSERT_EQ(protoAck(a, 1, 3), 1);
    ASSERT_EQ(WriterHistoryDurableSubscriptionManager_updateDurAckState(manager_, &kOwn, nullptr), 1);
    const Ranges publishedBefore = intervals(&vw(kOwn)->durAckIntervals);
    const uint64_t snBefore = bits(vw(kOwn)->durAckSn);

    /* Disjoint acknowledgements until the pool is at its maximum, then a
     * recomputation that needs records for its copies. */
    int32_t result = 1;
    // Starts at 11 to leave 4 to 10 free: the later protocol acknowledgement of 4 to 9 adjoins 1
    // to 3 and can extend it instead of needing a further lasting interval.
    for (uint64_t n = 11; result == 1 && n < 1000; n += 2) {
        result = appAck(a, kOwn, {{n, n}});
    }
    ASSERT_EQ(result, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES);
    ASSERT_EQ(protoAck(a, 4, 9), 1);
    ASSERT_NE(manager_->firstChangedDurSub, nullptr);
    EXPECT_EQ(WriterHistoryDurableSubscriptionManager_updateDurAckState(manager_, &kOwn, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES);
    EXPECT_EQ(intervals(&vw(kOwn)->durAckIntervals), publishedBefore);
    EXPECT_EQ(bits(vw(kOwn)->durAckSn), snBefore);
    // The mark has to survive the failure; otherwise the pending change would be taken as done and
    // a later recomputation would skip it.
    EXPECT_NE(manager_->firstChangedDurSub, nullptr);
}

/* ---- The virtual writer limit ----------------------------------------------------------- */

TEST_F(DurableSubscriptionTest, VirtualWriterLimit)
{
    make(1);
    const VRAKSequenceNumber zero = sn(0);
    // kOther takes the only place before the subscription can claim it for its own GUID.
    ASSERT_NE(WriterHistoryVirtualWriterList_assertVirtualWriter(list_, nullptr, nullptr, &kOther, 0, &zero, &zero,
                                                                 &zero, &zero, nullptr),
              nullptr);
    /* The subscription is made although its own entry cannot be. */
    WriterHistoryDurableSubscription *s = sub("A");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ownEntry, nullptr);
    EXPECT_TRUE(logged("durable subscription virtual writer"));
    /* An acknowledgement that needs a new virtual writer fails. */
    const dstest::Reader a("A");
    EXPECT_EQ(appAck(a, kVirtual, {{1, 5}}), 0);
    EXPECT_EQ(entry(s, kVirtual), nullptr);
    // kOther is in the list already, so this acknowledgement needs no new virtual writer and goes
    // through with the quorum of one.
    EXPECT_EQ(appAck(a, kOther, {{1, 5}}), 1);
    EXPECT_EQ(intervals(&entry(s, kOther)->ackIntervals), (Ranges{{1, 5}}));
    /* The recomputation for a virtual writer beyond the limit gives up quietly. */
    EXPECT_EQ(WriterHistoryDurableSubscriptionManager_updateDurAckState(manager_, &kVirtual, nullptr), 1);
}

} // namespace

} // namespace durable_subscription_manager_test
