// Ordered committal of remote-writer queues: commit, lost data and retry in
// sequence-number order with gaps, the retry list, coherent sets (complete,
// incomplete held or dropped, too large), samples of one virtual writer
// through two physical writers, and the free count.
#include <gtest/gtest.h>

#include <vector>

#include "support/LogCapture.h"
#include "CollatorCommitSupport.h"

namespace {

using collatortest::CommitFixture;
using collatortest::EntrySpec;
using collatortest::sn;
using collatortest::unknownSn;

// The tests drive the collator through commitData, lostData and retry, which share the outcome in
// o_, and then check the writer queues, the polled entries and the counters. A usual test adjusts
// property_, calls create(), fills queues with put or putVirtual and only then commits.
class CollatorRemoteWriterQueueTest : public CommitFixture {
protected:
    // Sets the limits the tests start from. A test changes single values afterwards and has to do
    // so before create(), because the collator is built from property_ there. A test that needs
    // another value later writes it into c_ directly.
    void SetUp() override
    {
        // Runs first so that nothing the base fixture puts into property_ can overwrite the values
        // below.
        CommitFixture::SetUp();
        property_.childProperty.historyDepth = 100;
        property_.childProperty.maxSamplesPerInstance = -1;
        property_.childProperty.maxSamplesPerRemoteWriter = 20;
        property_.childProperty.sampleCount = {4, 40, 1};
        property_.childProperty.instanceCount = {2, -1, 1};
        property_.childProperty.totalInstanceCount = {2, -1, 1};
        property_.childProperty.remoteWritersPerInstanceCount = {2, -1, 1};
    }

    // ASSERT_NE leaves only this helper, not the calling test. After a failed allocation the test
    // is marked as failed but runs on with the entry missing from the queue.
    void put(PRESCstReaderCollatorRemoteWriterQueue *q, const EntrySpec &s)
    {
        PRESCstReaderCollatorEntry *e = entry(s);
        ASSERT_NE(e, nullptr);
        enqueue(q, e);
    }

    // The result tells whether anything was committed, not how much: a call that commits four
    // entries also returns 1. The same heldCount goes to the fixture first and then to the
    // collator, so both work from one figure.
    int32_t commitData(PRESCstReaderCollatorRemoteWriterQueue *q, VRAKSequenceNumber s, int32_t heldCount = -1)
    {
        const PRESCstReaderCollatorCommitTimes t = times();
        noteProtocolHeld(q, heldCount);
        return PRESCstReaderCollator_commitData(c_, &o_, q, &s, heldCount, &t, nullptr, worker_);
    }
    // The number passed is the first one that is not lost. With 3, everything below 3 is given up,
    // and entries from 3 on can follow in the same call.
    int32_t lostData(PRESCstReaderCollatorRemoteWriterQueue *q, VRAKSequenceNumber s, int32_t heldCount = -1)
    {
        const PRESCstReaderCollatorCommitTimes t = times();
        noteProtocolHeld(q, heldCount);
        return PRESCstReaderCollator_lostData(c_, &o_, q, &s, heldCount, &t, nullptr, worker_);
    }

    /* The virtual writer {9,0,0,0x102} and writer b's announcement of its
     * virtual samples up to `announced`. */
    PRESReaderQueueVirtualWriter *announceVirtual(PRESCstReaderCollatorRemoteWriterQueue *b, uint32_t announced)
    {
        // Has to equal the guid that putVirtual writes into its entries; otherwise the
        // announcement would concern a different virtual writer and hold nothing back.
        const MIGRtpsGuid virtualGuid{9, 0, 0, 0x102};
        int32_t cause = 0;
        int32_t existed = 0;
        PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
            c_->virtualWriterList, c_->virtualReader, &cause, &virtualGuid, 0);
        if (vw == nullptr) return nullptr;
        PRESReaderQueueVirtualSampleParams params{};
        params.physicalGuid = b->writerGuid;
        params.remoteWriterQueue = b;
        params.firstRelevantSn = &b->firstRelevantSn;
        params.keyed = 1;
        PRESReaderQueuePhysicalWriter *pw =
            PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, &cause, &existed, &params);
        if (pw == nullptr) return nullptr;
        // This is what makes later virtual samples wait. With 1 announced by b but not delivered,
        // virtual sample 2 arriving through another writer cannot be committed yet.
        pw->announcedVirtualSn = sn(announced);
        return vw;
    }
    // Like put, but ties the entry to the virtual writer of announceVirtual. The guid and its
    // valid flag are set before enqueue, so the queue receives a finished entry.
    void putVirtual(PRESCstReaderCollatorRemoteWriterQueue *q, const EntrySpec &s)
    {
        PRESCstReaderCollatorEntry *e = entry(s);
        ASSERT_NE(e, nullptr);
        e->orderingVirtualGuid = MIGRtpsGuid{9, 0, 0, 0x102};
        e->orderingVirtualGuidValid = 1;
        enqueue(q, e);
    }
    // Takes no writer and no sequence number: the collator works through the queues on its own
    // retry list.
    int32_t retry()
    {
        const PRESCstReaderCollatorCommitTimes t = times();
        return PRESCstReaderCollator_retryCommittal(c_, &o_, &t, nullptr, worker_);
    }

    /* Physical sequence numbers of the committed entries of a writer, in commit order. */
    std::vector<uint32_t> committedOf(const PRESCstReaderCollatorRemoteWriterQueue *q) const
    {
        std::vector<uint32_t> v;
        for (PRESCstReaderCollatorEntry *e : polled()) {
            // A batch shows up once, under its first number: batches covering 1 to 3 and 4 to 5
            // give {1, 4}. Only the low half is compared, which is enough for the small numbers
            // used here.
            if (e->remoteWriterQueue == q) v.push_back(e->sn.low);
        }
        return v;
    }
    // Covers the writer's own queue only. An entry that has moved on to a virtual-writer queue is
    // missing here although it is not committed yet; virtualQueuedEntryCount counts those.
    std::vector<uint32_t> queuedSns(PRESCstReaderCollatorRemoteWriterQueue *q) const
    {
        std::vector<uint32_t> v;
        for (PRESCstReaderCollatorEntry *e : queued(q)) v.push_back(e->sn.low);
        return v;
    }
    // Keeps the order of the links, so a test can check a queue's place in the list as well as its
    // presence.
    std::vector<PRESCstReaderCollatorRemoteWriterQueue *> retryList() const
    {
        std::vector<PRESCstReaderCollatorRemoteWriterQueue *> v;
        for (PRESCstReaderCollatorRemoteWriterQueue *q = c_->firstRetryQueue; q != nullptr; q = q->retryNext) {
            v.push_back(q);
        }
        return v;
    }

    // Describes the latest call and is not a running total: in the retry test rejectedCount is
    // still 1 after three calls that each met a refused sample.
    PRESCstReaderCollatorCommittalOutcome o_{};
};

using Sns = std::vector<uint32_t>;

// Writer a lacks 2 and writer b lacks 1, so each gap has to be resolved on its own, and a gap of
// one writer must not hold up the other.
TEST_F(CollatorRemoteWriterQueueTest, TwoWritersWithGapsCommitInSequenceOrder)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1);
    PRESCstReaderCollatorRemoteWriterQueue *b = queue(2);
    for (uint32_t s : {1u, 3u, 4u}) put(a, EntrySpec{.key = 1, .firstSn = s});
    for (uint32_t s : {2u, 3u}) put(b, EntrySpec{.key = 2, .firstSn = s});

    EXPECT_EQ(commitData(a, sn(1)), 1);
    EXPECT_EQ(committedOf(a), (Sns{1}));
    // The frontier is the next number expected. After 1 it stands at 2, the gap, and therefore 3
    // and 4 stay queued.
    EXPECT_EQ(a->commitFrontierSn.low, 2u);
    EXPECT_EQ(queuedSns(a), (Sns{3, 4}));
    EXPECT_EQ(o_.pending, 0);
    expectConsistent();

    /* Writer b is missing 1: nothing of it may go yet. */
    EXPECT_EQ(commitData(b, sn(1)), 0);
    EXPECT_TRUE(committedOf(b).empty());
    EXPECT_EQ(b->commitFrontierSn.low, 1u);

    /* 2 of writer a is lost: 3 and 4 follow at once. */
    EXPECT_EQ(lostData(a, sn(3)), 1);
    // The call returns after closing the whole run: 2 is given up, 3 and 4 are contiguous, and the
    // frontier ends at 5.
    EXPECT_EQ(committedOf(a), (Sns{1, 3, 4}));
    EXPECT_EQ(a->commitFrontierSn.low, 5u);
    EXPECT_EQ(o_.lostCount, 0);
    EXPECT_TRUE(queued(a).empty());

    /* The unknown number commits up to the frontier and nothing further. */
    EXPECT_EQ(commitData(b, unknownSn()), 0);
    EXPECT_TRUE(committedOf(b).empty());
    EXPECT_EQ(lostData(b, sn(2)), 1);
    EXPECT_EQ(committedOf(b), (Sns{2, 3}));
    // With 2 and 3 committed, nothing of b is left waiting, so the first relevant number is the
    // one after 3.
    EXPECT_EQ(b->firstRelevantSn.low, 4u);
    expectConsistent();
    // Five is the sum of 1, 3, 4 from a and 2, 3 from b. Committed samples still count as held by
    // the collator but are no longer charged to their writers.
    EXPECT_EQ(c_->heldSampleCount, 5);
    EXPECT_EQ(a->chargedSampleCount + b->chargedSampleCount, 0);
}

TEST_F(CollatorRemoteWriterQueueTest, LostDataDropsQueuedEntriesBelowItUncounted)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    for (uint32_t s : {3u, 4u, 7u}) put(q, EntrySpec{.firstSn = s});
    // Entries 3 and 4 lie below 5 and are dropped. 7 stays queued because 5 and 6 may still
    // arrive, and since nothing is committed the result is 0.
    EXPECT_EQ(lostData(q, sn(5)), 0);
    EXPECT_EQ(o_.lostCount, 0) << "the reader service counts the lost range itself";
    EXPECT_EQ(queuedSns(q), (Sns{7}));
    EXPECT_EQ(q->commitFrontierSn.low, 5u);
    EXPECT_EQ(q->queuedSampleCount, 1);
    EXPECT_EQ(c_->countedSampleCount, 1) << "the dropped entries were given back";
    expectConsistent();
}

TEST_F(CollatorRemoteWriterQueueTest, LostSamplesOfAPassAreReported)
{
    property_.childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
    property_.childProperty.maxSamplesPerInstance = 1;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    // This line and the next set the case apart from the retry test below, which has the same
    // limit of one sample per instance but keeps the refused sample queued instead of losing it.
    q->appAckDisabled = 0;
    c_->base.property.reliabilityKind = 1; /* best effort: a full instance loses the sample */
    put(q, EntrySpec{.firstSn = 1});
    put(q, EntrySpec{.samples = 2, .firstSn = 2});
    // The 1 comes from entry 1, which fills the instance. The batch behind it is lost in the same
    // pass and does not change the result.
    EXPECT_EQ(commitData(q, sn(1)), 1);
    // Samples are counted, not entries: the one batch holds numbers 2 and 3. The frontier checked
    // below is accordingly 2 + 2 = 4.
    EXPECT_EQ(o_.lostCount, 2);
    EXPECT_EQ(o_.lostReason, PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_PER_INSTANCE_LIMIT);
    EXPECT_TRUE(queued(q).empty());
    EXPECT_EQ(q->commitFrontierSn.low, 4u) << "a batch advances the frontier past its last sample";
    expectConsistent();
}

// Each instance takes one sample. Writer a gets stuck on its second sample of instance 1, writer b
// on its second of instance 3, and room is then made for one of them at a time.
TEST_F(CollatorRemoteWriterQueueTest, RejectedSampleHoldsTheQueueOnTheRetryListUntilItFits)
{
    property_.childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
    property_.childProperty.maxSamplesPerInstance = 1;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1);
    PRESCstReaderCollatorRemoteWriterQueue *b = queue(2);
    put(a, EntrySpec{.key = 1, .firstSn = 1});
    put(a, EntrySpec{.key = 1, .firstSn = 2});
    put(a, EntrySpec{.key = 2, .firstSn = 3});
    put(b, EntrySpec{.key = 3, .firstSn = 1});
    put(b, EntrySpec{.key = 3, .firstSn = 2});
    logtest::ScopedCapture capture;
    // 1 fills instance 1 and 2 is refused. 3 would fit into the empty instance 2, but committing
    // it would break the writer's order.
    EXPECT_EQ(commitData(a, sn(1)), 1);
    EXPECT_EQ(o_.pending, 1);
    EXPECT_EQ(o_.rejectedCount, 1);
    EXPECT_EQ(o_.rejectedReason, PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_PER_INSTANCE_LIMIT);
    EXPECT_EQ(o_.rejectedInstance.keyHash[0], 1);
    EXPECT_EQ(committedOf(a), (Sns{1})) << "3 waits behind the held-back 2";
    // The two numbers part here. The first relevant number stays at the refused 2, while the
    // frontier runs on to 4 because 2 and 3 have both been received.
    EXPECT_EQ(a->firstRelevantSn.low, 2u);
    EXPECT_EQ(a->commitFrontierSn.low, 4u);
    EXPECT_TRUE(logtest::logged("!add to polled"));
    EXPECT_EQ(commitData(b, sn(1)), 1);
    // Queues are listed in the order in which they got stuck, a before b.
    EXPECT_EQ(retryList(), (std::vector<PRESCstReaderCollatorRemoteWriterQueue *>{a, b}));
    expectConsistent();

    /* Room in instance 3 only: b completes and leaves, a stays in place. */
    PRESCstReaderCollatorEntry *committedB = polled().back();
    // The last polled entry is b's sample 1, since b committed after a. Removing it makes room in
    // instance 3 and leaves instance 1 full.
    PRESCstReaderCollator_removeCollatorEntry(c_, nullptr, nullptr, committedB, nullptr, 0, worker_);
    EXPECT_EQ(retry(), 1);
    EXPECT_EQ(committedOf(b), (Sns{2}));
    EXPECT_EQ(retryList(), (std::vector<PRESCstReaderCollatorRemoteWriterQueue *>{a}));
    /* Both passes of the retry meet a's refused sample: reported once. */
    EXPECT_EQ(o_.rejectedCount, 1);
    EXPECT_EQ(o_.pending, 1);

    // The first entry is now a's sample 1. Once it is gone, 2 fits into instance 1 and 3 into
    // instance 2, so one retry empties the queue.
    PRESCstReaderCollator_removeCollatorEntry(c_, nullptr, nullptr, c_->firstEntry, nullptr, 0, worker_);
    EXPECT_EQ(retry(), 1);
    EXPECT_EQ(committedOf(a), (Sns{2, 3}));
    EXPECT_TRUE(retryList().empty());
    EXPECT_EQ(a->inRetryQueue, 0);
    EXPECT_EQ(a->firstRelevantSn.low, 4u);
    expectConsistent();
}

// All three writers send to instance 1, which takes one sample. The first one fills it and the
// other two land on the retry list.
TEST_F(CollatorRemoteWriterQueueTest, DeletedWriterLeavesTheRetryList)
{
    property_.childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
    property_.childProperty.maxSamplesPerInstance = 1;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1);
    PRESCstReaderCollatorRemoteWriterQueue *b = queue(2);
    PRESCstReaderCollatorRemoteWriterQueue *d = queue(3);
    logtest::ScopedCapture capture;
    for (PRESCstReaderCollatorRemoteWriterQueue *q : {a, b, d}) {
        put(q, EntrySpec{.key = 1, .firstSn = 1});
        commitData(q, sn(1));
    }
    ASSERT_EQ(retryList(), (std::vector<PRESCstReaderCollatorRemoteWriterQueue *>{b, d}));
    // b is the head of the retry list at this moment, so both the head and the links have to be
    // right afterwards. A leftover pointer to b would be followed by the next retry.
    PRESCstReaderCollator_returnRemoteWriterQueue(c_, b, nullptr, nullptr, &now_, &now_, 0, worker_);
    // The fixture's own list still holds the returned queue, so it is taken out before the
    // consistency check below. b was created second, hence the offset of 1.
    queues_.erase(queues_.begin() + 1);
    EXPECT_EQ(retryList(), (std::vector<PRESCstReaderCollatorRemoteWriterQueue *>{d}));
    // The sample of writer a still fills the instance, so d stays refused and remains both first
    // and last on the list.
    EXPECT_EQ(retry(), 0);
    EXPECT_EQ(c_->lastRetryQueue, d);
    expectConsistent();
}

TEST_F(CollatorRemoteWriterQueueTest, CompleteCoherentSetCommitsAtOnce)
{
    property_.childProperty.coherentAccess = 1;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    // The keys run from 1 to 3, one instance per sample, so only the coherent set ties the three
    // together. Numbers 1 to 9 were never queued, and the commit with 10 does not wait for them.
    for (uint32_t s : {10u, 11u, 12u}) put(q, EntrySpec{.key = (uint8_t)(s - 9), .firstSn = s, .coherentSet = 10});
    EXPECT_EQ(commitData(q, sn(10)), 0) << "the set is not known to be closed";
    EXPECT_EQ(o_.pending, 1);
    EXPECT_EQ(q->firstRelevantSn.low, 10u);
    // An entry outside the set that directly follows 12 proves that the set ended there, so the
    // next commit can take the set and 13 together.
    put(q, EntrySpec{.firstSn = 13});
    EXPECT_EQ(commitData(q, unknownSn()), 1);
    EXPECT_EQ(committedOf(q), (Sns{10, 11, 12, 13}));
    EXPECT_EQ(o_.pending, 0);
    EXPECT_TRUE(retryList().empty());
    expectConsistent();
}

// Runs the same sequence with both settings. The set 10 to 12 is followed by 15, which leaves open
// whether 13 and 14 belong to it until they are reported lost.
TEST_F(CollatorRemoteWriterQueueTest, IncompleteCoherentSetIsDroppedOrCommittedAsConfigured)
{
    for (int32_t drop = 0; drop < 2; ++drop) {
        SCOPED_TRACE(drop);
        property_.childProperty.coherentAccess = 1;
        property_.childProperty.dropIncompleteCoherentSet = drop;
        ASSERT_NE(create(), nullptr);
        PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
        for (uint32_t s : {10u, 11u, 12u}) put(q, EntrySpec{.firstSn = s, .coherentSet = 10});
        put(q, EntrySpec{.firstSn = 15});
        EXPECT_EQ(commitData(q, sn(10)), 0);
        EXPECT_EQ(o_.pending, 1) << "held while 13 and 14 may still come";
        /* 13 and 14 are lost: the set can no longer complete. */
        EXPECT_EQ(lostData(q, sn(15)), 1);
        // Without dropping, nothing is lost and the three samples are committed ahead of 15. With
        // dropping, the three count as lost and 15 is committed alone.
        EXPECT_EQ(o_.lostCount, drop ? 3 : 0);
        EXPECT_EQ(o_.lostReason, drop ? PRES_CST_READER_COLLATOR_LOST_BY_INCOMPLETE_COHERENT_SET : 0);
        EXPECT_EQ(committedOf(q), drop ? (Sns{15}) : (Sns{10, 11, 12, 15}));
        expectConsistent();
        // Each round needs a new collator, because the drop setting is taken from property_ by
        // create(). The queue goes back first, then the fixture forgets it, and only then is the
        // collator destroyed.
        PRESCstReaderCollator_returnRemoteWriterQueue(c_, q, nullptr, nullptr, &now_, &now_, 0, worker_);
        queues_.clear();
        destroy();
    }
}

TEST_F(CollatorRemoteWriterQueueTest, SetStateFollowsItsSamplesAndWhatComesAfter)
{
    property_.childProperty.coherentAccess = 1;
    ASSERT_NE(create(), nullptr);
    struct Case {
        const char *name;
        std::vector<EntrySpec> entries;
        // 2 stands for a complete set, 1 for an incomplete one and 0 for not decided. One missing
        // number before the next set is accepted: 10 followed by 12 gives 2. Two missing numbers,
        // 11 followed by 14, give 1.
        int32_t state;
    } cases[] = {
        {"followed by the next number",
         {{.firstSn = 10, .coherentSet = 10}, {.firstSn = 11, .coherentSet = 10}, {.firstSn = 12}},
         2},
        {"followed after a gap of two",
         {{.firstSn = 10, .coherentSet = 10}, {.firstSn = 11, .coherentSet = 10}, {.firstSn = 14}},
         1},
        {"followed by the next set", {{.firstSn = 10, .coherentSet = 10}, {.firstSn = 12, .coherentSet = 12}}, 2},
        {"first sample off the set's number", {{.firstSn = 11, .coherentSet = 10}, {.firstSn = 12}}, 1},
        {"a hole inside the set",
         {{.firstSn = 10, .coherentSet = 10}, {.firstSn = 12, .coherentSet = 10}, {.firstSn = 13}},
         1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Every case gets a queue of its own in the same collator, so entries of one case cannot
        // serve as the follower that closes the set of another.
        PRESCstReaderCollatorRemoteWriterQueue *q = queue(static_cast<uint32_t>(queues_.size() + 1));
        for (const EntrySpec &s : k.entries) put(q, s);
        // Marks set 10 as closed by hand, since no commit runs here. Without that the state would
        // stay 0, as in the last check of this test.
        q->lastClosedCoherentSetSn = sn(10);
        q->coherentSetLowerBound = sn(1);
        VRAKSkiplistNode *first = VRAKSkiplist_getFirstNode(&q->entries);
        PRESCstReaderCollator_updateCoherentSetState(q, first);
        // The verdict is stored in the first entry of the set, which is why the update is handed
        // the first node of the queue.
        EXPECT_EQ(static_cast<PRESCstReaderCollatorEntry *>(VRAKSkiplistNode_getUserData(first))->coherentSetState,
                  k.state);
    }
    /* Not closed yet: nothing decided. */
    PRESCstReaderCollatorRemoteWriterQueue *open = queue(9);
    // Set 20 lies above the last closed set, 10, so more samples of it may still follow.
    put(open, EntrySpec{.firstSn = 20, .coherentSet = 20});
    open->lastClosedCoherentSetSn = sn(10);
    open->coherentSetLowerBound = sn(1);
    PRESCstReaderCollator_updateCoherentSetState(open, VRAKSkiplist_getFirstNode(&open->entries));
    EXPECT_EQ(queued(open).front()->coherentSetState, 0);
}

// Three samples use up the writer's allowance of 3, so there is no room for the sample that would
// close the set. Waiting for it would block the writer for good.
TEST_F(CollatorRemoteWriterQueueTest, SetFillingTheWritersAllowanceCountsAsIncomplete)
{
    property_.childProperty.coherentAccess = 1;
    property_.childProperty.dropIncompleteCoherentSet = 1;
    property_.childProperty.maxSamplesPerRemoteWriter = 3;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    for (uint32_t s : {10u, 11u, 12u}) put(q, EntrySpec{.firstSn = s, .coherentSet = 10});
    EXPECT_EQ(PRESCstReaderCollator_getFreeCount(c_, q), 0);
    EXPECT_EQ(commitData(q, sn(10)), 0);
    // The bound moves just past the number of the dropped set, from 10 to 11.
    EXPECT_EQ(q->coherentSetLowerBound.low, 11u);
    EXPECT_EQ(o_.lostCount, 3);
    EXPECT_EQ(o_.lostReason, PRES_CST_READER_COLLATOR_LOST_BY_INCOMPLETE_COHERENT_SET);
    EXPECT_TRUE(queued(q).empty());
    EXPECT_EQ(PRESCstReaderCollator_getFreeCount(c_, q), 3) << "the writer may send again";
    expectConsistent();
}

// Under keep-all no sample may replace another, so six samples of one instance can never fit
// within its limit of 5. Retrying would not help, and the whole set is dropped.
TEST_F(CollatorRemoteWriterQueueTest, KeepAllSetLargerThanAnInstanceIsDroppedAsLarge)
{
    property_.childProperty.coherentAccess = 1;
    property_.childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
    property_.childProperty.maxSamplesPerInstance = 5;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    for (uint32_t s = 10; s < 16; ++s) put(q, EntrySpec{.firstSn = s, .coherentSet = 10});
    // Serves two ends: it closes the set, and it shows that the samples after a dropped set are
    // still committed in the same pass.
    put(q, EntrySpec{.key = 2, .firstSn = 16});
    EXPECT_EQ(commitData(q, sn(10)), 1);
    EXPECT_EQ(o_.lostCount, 6);
    EXPECT_EQ(o_.lostReason, PRES_CST_READER_COLLATOR_LOST_BY_LARGE_COHERENT_SET);
    EXPECT_EQ(committedOf(q), (Sns{16}));
    EXPECT_EQ(find(1), nullptr) << "the instance asserted for the check is removed again";
    expectConsistent();
}

TEST_F(CollatorRemoteWriterQueueTest, OneVirtualWriterThroughTwoWritersCommitsEachSampleOnce)
{
    property_.base.virtualWriterMode = 1;
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(c_->virtualWriterList, nullptr);
    // Both queues are created with the same second argument, so virtual samples 1 and 2 arriving
    // through b are the ones already committed through a.
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1, 9);
    PRESCstReaderCollatorRemoteWriterQueue *b = queue(2, 9);
    put(a, EntrySpec{.firstSn = 1, .virtualSn = 1});
    put(a, EntrySpec{.firstSn = 2, .virtualSn = 2});
    put(b, EntrySpec{.firstSn = 1, .virtualSn = 1});
    put(b, EntrySpec{.firstSn = 2, .virtualSn = 2});
    put(b, EntrySpec{.firstSn = 3, .virtualSn = 3});
    EXPECT_EQ(commitData(a, sn(1)), 1);
    EXPECT_EQ(commitData(b, sn(1)), 1);
    EXPECT_EQ(committedOf(a), (Sns{1, 2}));
    // Of b's three samples, two are dropped as duplicates and counted, and only virtual sample 3
    // is new.
    EXPECT_EQ(committedOf(b), (Sns{3}));
    EXPECT_EQ(c_->statistics.virtual_duplicate_dropped_sample_count, 2);
    std::vector<uint32_t> virtualOrder;
    for (PRESCstReaderCollatorEntry *e : polled()) {
        // The cast treats the list node as the sample itself, which holds only while the node is
        // the first member of the sample.
        virtualOrder.push_back(
            reinterpret_cast<PRESCstReaderCollatorSample *>(VRAKInlineList_getFirst(&e->samples))->virtualSn.low);
    }
    EXPECT_EQ(virtualOrder, (Sns{1, 2, 3}));
    expectConsistent();
}

TEST_F(CollatorRemoteWriterQueueTest, VirtualWriterQueueCommitsInVirtualOrderOnce)
{
    property_.base.virtualWriterMode = 2;
    /* The instance keeps a record of the relayed writer and of each relay. */
    property_.childProperty.remoteVirtualWritersPerInstanceCount = {1, 3, 1};
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1);
    PRESCstReaderCollatorRemoteWriterQueue *b = queue(2);
    // Hides the fixture's putVirtual inside this test and takes the physical and the virtual
    // number as plain arguments.
    auto putVirtual = [&](PRESCstReaderCollatorRemoteWriterQueue *q, uint32_t physical, uint32_t virtualSn) {
        PRESCstReaderCollatorEntry *e = entry(EntrySpec{.firstSn = physical, .virtualSn = virtualSn});
        ASSERT_NE(e, nullptr);
        e->orderingVirtualGuid = MIGRtpsGuid{9, 0, 0, 0x102};
        e->orderingVirtualGuidValid = 1;
        enqueue(q, e);
    };
    /* Writer b has announced virtual samples up to 2 and delivered none yet. */
    const MIGRtpsGuid virtualGuid{9, 0, 0, 0x102};
    int32_t cause = 0;
    int32_t existed = 0;
    PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
        c_->virtualWriterList, c_->virtualReader, &cause, &virtualGuid, 0);
    ASSERT_NE(vw, nullptr);
    PRESReaderQueueVirtualSampleParams params{};
    params.physicalGuid = b->writerGuid;
    params.remoteWriterQueue = b;
    params.firstRelevantSn = &b->firstRelevantSn;
    params.keyed = 1;
    PRESReaderQueuePhysicalWriter *pw =
        PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, &cause, &existed, &params);
    ASSERT_NE(pw, nullptr);
    pw->announcedVirtualSn = sn(2);

    // Physical number 1 of writer a carries virtual sample 2, so it is next in a's own order but
    // not in the virtual one.
    putVirtual(a, 1, 2);
    EXPECT_EQ(commitData(a, sn(1)), 0) << "virtual sample 1 has not come yet";
    // The entry has left a's queue without being committed: it now waits in the queue of the
    // virtual writer, where both writers' entries are ordered together.
    EXPECT_TRUE(queued(a).empty());
    EXPECT_EQ(a->virtualQueuedEntryCount, 1);
    EXPECT_TRUE(polled().empty());

    putVirtual(b, 1, 1);
    putVirtual(b, 2, 2);
    // The call for b also commits a's waiting entry, because b's virtual sample 1 was the one it
    // lacked. b's own copy of virtual sample 2 is then a duplicate.
    EXPECT_EQ(commitData(b, sn(1)), 1);
    std::vector<uint32_t> virtualOrder;
    for (PRESCstReaderCollatorEntry *e : polled()) {
        virtualOrder.push_back(
            reinterpret_cast<PRESCstReaderCollatorSample *>(VRAKInlineList_getFirst(&e->samples))->virtualSn.low);
    }
    EXPECT_EQ(virtualOrder, (Sns{1, 2}));
    EXPECT_EQ(committedOf(a), (Sns{1}));
    EXPECT_EQ(committedOf(b), (Sns{1}));
    EXPECT_EQ(c_->statistics.virtual_duplicate_dropped_sample_count, 1);
    EXPECT_EQ(a->virtualQueuedEntryCount + b->virtualQueuedEntryCount, 0);
    EXPECT_EQ(retry(), 0);
    expectConsistent();
}

TEST_F(CollatorRemoteWriterQueueTest, DeletedWriterTakesItsEntriesOutOfVirtualWriterQueues)
{
    property_.base.virtualWriterMode = 2;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1);
    PRESCstReaderCollatorRemoteWriterQueue *b = queue(2);
    const MIGRtpsGuid virtualGuid{9, 0, 0, 0x102};
    int32_t cause = 0;
    int32_t existed = 0;
    PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
        c_->virtualWriterList, c_->virtualReader, &cause, &virtualGuid, 0);
    ASSERT_NE(vw, nullptr);
    PRESReaderQueueVirtualSampleParams params{};
    params.physicalGuid = b->writerGuid;
    params.remoteWriterQueue = b;
    params.firstRelevantSn = &b->firstRelevantSn;
    params.keyed = 1;
    PRESReaderQueuePhysicalWriter *pw =
        PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, &cause, &existed, &params);
    ASSERT_NE(pw, nullptr);
    pw->announcedVirtualSn = sn(3);
    for (uint32_t v : {2u, 3u}) {
        // Physical numbers 1 and 2 carry virtual samples 2 and 3. Virtual sample 1 is announced by
        // b but missing, so both entries wait.
        PRESCstReaderCollatorEntry *e = entry(EntrySpec{.firstSn = v - 1, .virtualSn = v});
        ASSERT_NE(e, nullptr);
        e->orderingVirtualGuid = virtualGuid;
        e->orderingVirtualGuidValid = 1;
        enqueue(a, e);
    }
    EXPECT_EQ(commitData(a, sn(1)), 0);
    EXPECT_EQ(a->virtualQueuedEntryCount, 2);
    // Taken before the writer goes, so the check below compares against the state with both
    // entries still counted.
    const int32_t counted = c_->countedSampleCount;
    PRESCstReaderCollator_returnRemoteWriterQueue(c_, a, nullptr, nullptr, &now_, &now_, 0, worker_);
    queues_.erase(queues_.begin());
    EXPECT_EQ(c_->countedSampleCount, counted - 2) << "the waiting entries were given back";
    EXPECT_EQ(PRESReaderQueueVirtualWriter_getFirstVirtualSample(vw), nullptr);
    EXPECT_EQ(c_->heldSampleCount, 0);
    expectConsistent();
}

/* A batch entry waiting in a virtual-writer queue stays charged with all its
 * samples: through a recharge by the service's held count, the commit that
 * finally takes it, and the removal of its writer. */
TEST_F(CollatorRemoteWriterQueueTest, BatchWaitingInVirtualWriterQueueKeepsItsWholeCharge)
{
    property_.base.virtualWriterMode = 2;
    /* The instance keeps a record of the relayed writer and of each relay. */
    property_.childProperty.remoteVirtualWritersPerInstanceCount = {1, 3, 1};
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1);
    PRESCstReaderCollatorRemoteWriterQueue *b = queue(2);
    ASSERT_NE(announceVirtual(b, 1), nullptr);

    // The batch covers physical 1 to 3 and the next one 4 and 5, with virtual numbers starting at
    // 2 and 5. Together they make the five samples checked below.
    putVirtual(a, EntrySpec{.samples = 3, .firstSn = 1, .virtualSn = 2});
    putVirtual(a, EntrySpec{.samples = 2, .firstSn = 4, .virtualSn = 5});
    EXPECT_EQ(commitData(a, sn(1)), 0) << "virtual sample 1 has not come yet";
    EXPECT_EQ(a->virtualQueuedEntryCount, 2);
    EXPECT_EQ(a->virtualQueuedSampleCount, 5);
    EXPECT_EQ(a->chargedSampleCount, 5);
    expectConsistent();

    EXPECT_EQ(commitData(a, sn(1), 2), 0);
    EXPECT_EQ(a->chargedSampleCount, 2 + 5) << "two held by the service, five waiting";
    EXPECT_EQ(PRESCstReaderCollator_getFreeCount(c_, a), 20 - 7);
    expectConsistent();
    // A new held count replaces the former one: with 0 held, the charge falls from 7 to the 5 that
    // still wait.
    EXPECT_EQ(lostData(a, sn(1), 0), 0);
    EXPECT_EQ(a->chargedSampleCount, 5);
    expectConsistent();

    putVirtual(b, EntrySpec{.firstSn = 1, .virtualSn = 1});
    // Virtual sample 1 clears the way for both batches of a, although the call is made for b.
    EXPECT_EQ(commitData(b, sn(1), 0), 1);
    EXPECT_EQ(committedOf(a), (Sns{1, 4}));
    EXPECT_EQ(a->virtualQueuedSampleCount, 0);
    EXPECT_EQ(a->chargedSampleCount, 0);
    // With nothing waiting any more, the held count consists of the committed samples alone.
    EXPECT_EQ(c_->heldSampleCount, c_->entryListSampleCount);
    expectConsistent();
}

/* The commit of a waiting batch drops its outdated samples and then finds
 * the instance full: the entry stays waiting, and the dropped samples leave
 * the charge at once. */
TEST_F(CollatorRemoteWriterQueueTest, SamplesDroppedFromARefusedWaitingBatchLeaveTheCharge)
{
    property_.base.virtualWriterMode = 2;
    property_.childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
    property_.childProperty.maxSamplesPerInstance = 1;
    property_.childProperty.discardOlderThanLastUpdate = 1;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1);
    put(a, EntrySpec{.firstSn = 1, .sourceTime = 50});
    EXPECT_EQ(commitData(a, sn(1)), 1);
    ASSERT_EQ(committedOf(a), (Sns{1}));
    // No ordering guid is set here, yet in this mode the entry still passes through a
    // virtual-writer queue. Of its three samples two are dropped, and the third is refused because
    // sample 1 fills the instance.
    put(a, EntrySpec{.samples = 3, .firstSn = 2, .sourceTime = 49});
    EXPECT_EQ(commitData(a, sn(2)), 0);
    EXPECT_EQ(o_.rejectedCount, 1) << "the sample left after the two outdated ones";
    EXPECT_EQ(a->virtualQueuedEntryCount, 1);
    EXPECT_EQ(a->virtualQueuedSampleCount, 1);
    EXPECT_EQ(a->chargedSampleCount, 1);
    expectConsistent();
}

TEST_F(CollatorRemoteWriterQueueTest, RemovedWriterGivesBackTheChargeOfItsWaitingBatches)
{
    property_.base.virtualWriterMode = 2;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1);
    PRESCstReaderCollatorRemoteWriterQueue *b = queue(2);
    PRESReaderQueueVirtualWriter *vw = announceVirtual(b, 1);
    ASSERT_NE(vw, nullptr);
    putVirtual(a, EntrySpec{.samples = 4, .firstSn = 1, .virtualSn = 2});
    // Three samples are held by the service and four wait. Returning the writer has to release
    // both parts, or the held count would not come back to 0.
    EXPECT_EQ(commitData(a, sn(1), 3), 0);
    EXPECT_EQ(a->chargedSampleCount, 3 + 4);
    expectConsistent();
    PRESCstReaderCollator_returnRemoteWriterQueue(c_, a, nullptr, nullptr, &now_, &now_, 0, worker_);
    queues_.erase(queues_.begin());
    EXPECT_EQ(PRESReaderQueueVirtualWriter_getFirstVirtualSample(vw), nullptr);
    EXPECT_EQ(c_->heldSampleCount, 0);
    EXPECT_EQ(c_->countedSampleCount, 0);
    expectConsistent();
}

TEST_F(CollatorRemoteWriterQueueTest, FreeCountFollowsBothAllowances)
{
    property_.childProperty.maxSamplesPerRemoteWriter = 100;
    property_.childProperty.sampleCount = {4, 1000, 1};
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    // 100 allowed less 40 charged leaves 60 samples. At 8 samples per unit that is 7.5, rounded
    // down to 7.
    q->chargedSampleCount = 40;
    q->samplesPerFreeCountUnit = 8;
    EXPECT_EQ(PRESCstReaderCollator_getFreeCount(c_, q), 7);

    // -1 means no limit. Both allowances have to be lifted, since the free count follows the
    // tighter one.
    c_->childProperty.maxSamplesPerRemoteWriter = -1;
    const int32_t maxSamples = c_->maxSamples;
    c_->maxSamples = -1;
    EXPECT_EQ(PRESCstReaderCollator_getFreeCount(c_, q), INT32_MAX / 8);
    // A unit of 0 must not be divided by; the result is then given in single samples, and this
    // also applies to the checks that follow.
    q->samplesPerFreeCountUnit = 0;
    EXPECT_EQ(PRESCstReaderCollator_getFreeCount(c_, q), INT32_MAX);
    c_->maxSamples = maxSamples;

    /* Keep last at maxSamples: the committed samples can be replaced. */
    c_->heldSampleCount = c_->maxSamples;
    c_->entryListSampleCount = 12;
    EXPECT_EQ(PRESCstReaderCollator_getFreeCount(c_, q), 12);
    c_->entryListSampleCount = 0;

    /* A charge above the writer's allowance leaves no room, never a negative one. */
    c_->heldSampleCount = 0;
    // 10 allowed less 40 charged would be -30, so the result is cut off at 0.
    c_->childProperty.maxSamplesPerRemoteWriter = 10;
    EXPECT_EQ(PRESCstReaderCollator_getFreeCount(c_, q), 0);
    // The charge was written by hand with no samples behind it, so it is cleared before the
    // fixture takes the collator down.
    q->chargedSampleCount = 0;
}

TEST_F(CollatorRemoteWriterQueueTest, HeldCountFromTheServiceRechargesTheWriter)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    // 5 stays queued through both commits because 1 to 4 are missing, which keeps its share of the
    // charge at 1.
    put(q, EntrySpec{.firstSn = 5});
    const PRESCstReaderCollatorCommitTimes t = times();
    const VRAKSequenceNumber s = sn(1);
    // Calls the collator directly instead of through the helper, so the fixture's own record of
    // the held count is not updated.
    PRESCstReaderCollator_commitData(c_, &o_, q, &s, 3, &t, nullptr, worker_);
    EXPECT_EQ(q->chargedSampleCount, 4) << "three held by the service and one queued";
    EXPECT_EQ(c_->heldSampleCount, 4);
    // The held part goes from 3 to 0 and the charge from 4 to 1: the count is set anew each time,
    // not added up.
    PRESCstReaderCollator_commitData(c_, &o_, q, &s, 0, &t, nullptr, worker_);
    EXPECT_EQ(q->chargedSampleCount, 1);
    EXPECT_EQ(c_->heldSampleCount, 1);
}

} // namespace
