/* Finding, iterating and loaning: the SN queries, sample iteration in a
 * session (and what a removal during it does), instance iteration, the
 * loan returns, findSample with a reader's application acknowledgements,
 * and the autopurge of unregistered instances. */
#include <gtest/gtest.h>

#include <string.h>

#include <set>

#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/memory/MemoryAddFixture.h"

namespace {

using namespace memtest;

// Here write() and add() return a code, and their samples stay on loan until returnLoans().
// loaned_ is kept in step by hand: a test that takes a loan through findSample adds the sample,
// and one that returns a loan directly takes it out, so that no loan is returned twice.
class MemoryFindTest : public MemoryAddTest {
protected:
    int32_t unregister(uint8_t k, int64_t time)
    {
        AddArgs a;
        a.key = k;
        a.kind = WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER;
        // AddArgs takes pointers to the time, so this local has to live until add() is done. The
        // same time serves as the current time and the source time.
        const struct ORXNtpTime t = at(time);
        a.now = &t;
        a.sourceTime = &t;
        return add(a);
    }
    bool present(uint8_t k)
    {
        const struct MIGRtpsKeyHash hash = key(k);
        struct WriterHistoryMemoryKeyedEntry *found = nullptr;
        return WriterHistoryMemoryPlugin_findInstanceEntry(&found, history_, &hash) == ZEPH_WRITERHISTORY_RETCODE_OK;
    }
};

TEST_F(MemoryFindTest, SnQueriesOfAnEmptyAndAFilledHistory)
{
    create();
    ASSERT_NE(history_, nullptr);
    // Two queries in one call: index 0 of each result array is for the whole history, index 1 for
    // session 0.
    const int32_t ids[2] = {ZEPH_WRITER_HISTORY_ALL_SESSIONS, 0};
    struct VRAKSequenceNumber sns[2], writers[2];
    ASSERT_EQ(WriterHistoryMemoryPlugin_getFirstAvailableSn(plugin_, sns, writers, history_, 2, ids),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(sns[0].low, 1u) << "an empty history gives its next SN";
    EXPECT_EQ(sns[1].low, 1u);
    EXPECT_EQ(writers[1].low, 1u);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(write((uint8_t)(i + 1)), ZEPH_WRITERHISTORY_RETCODE_OK);
    WriterHistoryMemoryPlugin_getFirstAvailableSn(plugin_, sns, writers, history_, 2, ids);
    EXPECT_EQ(sns[0].low, 1u);
    EXPECT_EQ(sns[1].low, 1u);
    // The last SN is the next one less 1: after three writes the next is 4, so the last is 3.
    WriterHistoryMemoryPlugin_getLastAvailableSn(plugin_, sns, history_, 2, ids);
    EXPECT_EQ(sns[0].low, 3u);
    EXPECT_EQ(sns[1].low, 3u);
    WriterHistoryMemoryPlugin_getNextSn(plugin_, sns, history_, 2, ids);
    EXPECT_EQ(VRAKSequenceNumber_compareValues(&sns[0], &sns[1]), 0)
        << "one session without batching: the session's next SN is the history's";

    /* The last SN borrows across the halves. */
    history_->nextSn.high = 1;
    // The next SN is now {1, 0}. One less is {0, 0xFFFFFFFF}: the low half wraps and the high half
    // gives up its 1. Subtracting from the low half alone would leave the high half at 1.
    history_->nextSn.low = 0;
    // Just the history-wide query is made, since the session's own numbers were left alone.
    WriterHistoryMemoryPlugin_getLastAvailableSn(plugin_, sns, history_, 1, ids);
    EXPECT_EQ(sns[0].high, 0);
    EXPECT_EQ(sns[0].low, 0xFFFFFFFFu);
    // Back to 4, the true next SN after three writes, before the history is torn down.
    history_->nextSn.high = 0;
    history_->nextSn.low = 4;
}

TEST_F(MemoryFindTest, SampleIterationLoansEachSampleAndCountsEveryBegin)
{
    create();
    ASSERT_NE(history_, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(write((uint8_t)(i + 1)), ZEPH_WRITERHISTORY_RETCODE_OK);
    // The loans of the writes must be gone first, or the loan counts checked in the walk would not
    // come from the iteration alone.
    returnLoans();

    // The history ends at SN 3, so there is nothing at or after 9.
    const struct VRAKSequenceNumber beyond = sn(9);
    EXPECT_EQ(WriterHistoryMemoryPlugin_beginSampleIteration(plugin_, history_, 0, &beyond, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND);
    EXPECT_EQ(history_->sampleIterationCount, 1) << "a begin that finds nothing still counts";
    struct ZEPH_WriterHistory_Sample *s = nullptr;
    // The end of a walk is told by a null sample and not by the return code, which is still OK.
    // Loops over samples have to test both.
    EXPECT_EQ(WriterHistoryMemoryPlugin_nextSample(plugin_, &s, history_, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(s, nullptr);
    // A begin that failed still needs its end. Without it the count would stay at 1, and the
    // history would go on acting as if a walk were in progress, holding back acknowledgements and
    // autopurge.
    EXPECT_EQ(WriterHistoryMemoryPlugin_endSampleIteration(plugin_, history_, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->sampleIterationCount, 0);

    // Starting at 2 of the three samples must give 2 and then 3, with the start included.
    const struct VRAKSequenceNumber two = sn(2);
    ASSERT_EQ(WriterHistoryMemoryPlugin_beginSampleIteration(plugin_, history_, 0, &two, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    std::vector<uint32_t> seen;
    struct ZEPH_WriterHistory_Sample *previous = nullptr;
    while (WriterHistoryMemoryPlugin_nextSample(plugin_, &s, history_, 0) == ZEPH_WRITERHISTORY_RETCODE_OK &&
           s != nullptr) {
        seen.push_back(s->sn.low);
        EXPECT_EQ(s->loanCount, 1) << "the current sample is loaned";
        // Each step loans the new sample and gives back the one before, so at most one sample is
        // held at a time. Reading the earlier one here is valid because it is unacknowledged and
        // so still in the history.
        if (previous != nullptr) {
            EXPECT_EQ(previous->loanCount, 0) << "the one before is given back";
        }
        previous = s;
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(previous->loanCount, 0) << "the end of the walk gives the last loan back";
    EXPECT_EQ(WriterHistoryMemoryPlugin_endSampleIteration(plugin_, history_, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
}

TEST_F(MemoryFindTest, ASampleRemovedUnderTheIterationStaysValidAndTheWalkGoesOn)
{
    // With a depth of 1, a second write to an instance pushes out its first sample, which is how
    // the test removes a sample in the middle of a walk.
    holder_.property.historyDepth = 1;
    create();
    ASSERT_NE(history_, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(write((uint8_t)(i + 1)), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    // Three samples are out now. The later write adds SN 4 and drops SN 1, so the number must be
    // three again once the iteration lets go of SN 1.
    const int32_t samplesBefore = inUse(history_->sessionManager->samplePool);
    // A null SN starts the walk at the first sample.
    ASSERT_EQ(WriterHistoryMemoryPlugin_beginSampleIteration(plugin_, history_, 0, nullptr, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    struct ZEPH_WriterHistory_Sample *s = nullptr;
    ASSERT_EQ(WriterHistoryMemoryPlugin_nextSample(plugin_, &s, history_, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sn.low, 1u);
    /* Keep last 1: the write replaces the sample the iteration stands on;
     * the same for the pending start of the next step. */
    ASSERT_EQ(write(1, 20), ZEPH_WRITERHISTORY_RETCODE_OK);
    // Gives back the loan on the new sample, so the iteration's loan is the one that remains.
    returnLoans();
    // The sample has lost its entry but not its memory: the loan keeps it out of the pool, so the
    // iteration can still read its SN and find the next one.
    EXPECT_EQ(WriterHistorySessionSample_attachedEntryCount(s), 0);
    EXPECT_EQ(s->loanCount, 1) << "still held by the iteration";
    // This step returns the loan on SN 1, which was the last thing that kept that sample.
    ASSERT_EQ(WriterHistoryMemoryPlugin_nextSample(plugin_, &s, history_, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sn.low, 2u) << "the walk goes on after the removed sample's SN";
    EXPECT_EQ(WriterHistoryMemoryPlugin_endSampleIteration(plugin_, history_, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(inUse(history_->sessionManager->samplePool), samplesBefore)
        << "the removed sample went back with its last loan (three samples held, as before)";
}

TEST_F(MemoryFindTest, ReturningTheLoanOfAnAcknowledgedSampleRemovesItsEntry)
{
    create();
    ASSERT_NE(history_, nullptr);
    Out out;
    ASSERT_EQ(write(1, 10, &out), ZEPH_WRITERHISTORY_RETCODE_OK);
    // The sample is acknowledged but still on loan, so its entry has to stay. The return of the
    // loan below is what completes the removal.
    ackAll();
    int32_t freed = 0;
    ASSERT_EQ(WriterHistoryMemoryPlugin_returnSampleLoan(plugin_, &freed, history_, out.samples[0], nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // The loan was returned directly, so it must not be returned again through loaned_.
    loaned_.clear();
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(history_->entryCount, 0);
    EXPECT_EQ(inUse(history_->sessionManager->samplePool), 0) << "the sample went back with its entry";
}

TEST_F(MemoryFindTest, WithAcknowledgementOnLoanReturnTheReturnReleasesTheSample)
{
    // There is no ackAll() in this test; with this property the returned loan itself counts as the
    // acknowledgement.
    holder_.property.ackOnLoanReturn = 1;
    create();
    ASSERT_NE(history_, nullptr);
    Out out;
    ASSERT_EQ(write(1, 10, &out), ZEPH_WRITERHISTORY_RETCODE_OK);
    // This second sample stays on loan and so unacknowledged, which shows that the return affects
    // just the sample it was made for.
    ASSERT_EQ(write(2, 10), ZEPH_WRITERHISTORY_RETCODE_OK);
    int32_t freed = 0;
    ASSERT_EQ(WriterHistoryMemoryPlugin_returnSampleLoan(plugin_, &freed, history_, out.samples[0], nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // The first element is the sample of the first write, whose loan has just been returned.
    loaned_.erase(loaned_.begin());
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(history_->entryCount, 1) << "the returned sample was acknowledged and reclaimed";
    // Both the history's and the session's count must drop from 2 to 1.
    EXPECT_EQ(history_->nonReclaimableCount, 1);
    EXPECT_EQ(session(0)->nonReclaimableCount, 1);
}

TEST_F(MemoryFindTest, AnAcknowledgementDuringASampleIterationIsAppliedWhenItEnds)
{
    create();
    ASSERT_NE(history_, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(write((uint8_t)(i + 1)), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    ASSERT_EQ(WriterHistoryMemoryPlugin_beginSampleIteration(plugin_, history_, 0, nullptr, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    struct ZEPH_WriterHistory_Sample *s = nullptr;
    ASSERT_EQ(WriterHistoryMemoryPlugin_nextSample(plugin_, &s, history_, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    int32_t freed = 0;
    struct VRAKSequenceNumber next = {0, 0};
    // This is the first SN that stays non-reclaimable, so 3 releases samples 1 and 2 and keeps 3.
    // That is why one entry is left at the end and not none.
    const struct VRAKSequenceNumber upTo = sn(3);
    const struct ORXNtpTime now = at(20);
    // The call succeeds although it changes nothing yet: the new SN is remembered until the walk
    // is over. Removing entries now could pull samples from under the iteration.
    ASSERT_EQ(WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn(plugin_, &freed, &next, history_, 0, nullptr, 0,
                                                                    &upTo, &now, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 3) << "nothing changes while samples are walked";
    // The end gives back the loan on SN 1 as well as applying the acknowledgement; entry 1 could
    // not go while that loan was held.
    ASSERT_EQ(WriterHistoryMemoryPlugin_endSampleIteration(plugin_, history_, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 1) << "applied once the walk ended";
}

TEST_F(MemoryFindTest, FindSampleLoansTheSampleAndSkipsWhatAReaderApplicationAcknowledged)
{
    holder_.property.appAckEnabled = 1;
    create();
    ASSERT_NE(history_, nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(write((uint8_t)(i + 1)), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    struct ZEPH_WriterHistory_Sample *s = nullptr;
    struct VRAKSequenceNumber first, firstWriter, last, sendFrom = sn(1);
    const struct VRAKSequenceNumber two = sn(2);
    // No reader is named, so acknowledgements play no part. The call also reports the range of
    // samples held, 1 to 4.
    ASSERT_EQ(WriterHistoryMemoryPlugin_findSample(plugin_, &s, &first, &firstWriter, &last, &sendFrom, nullptr,
                                                   history_, 0, &two, nullptr, nullptr, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sn.low, 2u);
    EXPECT_EQ(s->loanCount, 1);
    EXPECT_EQ(first.low, 1u);
    EXPECT_EQ(last.low, 4u);
    // findSample took a loan, so the sample is recorded for return at the end.
    loaned_.push_back(s);

    // Beyond the last SN. The output pointer must be cleared, since s still holds the sample found
    // before.
    const struct VRAKSequenceNumber nine = sn(9);
    EXPECT_EQ(WriterHistoryMemoryPlugin_findSample(plugin_, &s, &first, &firstWriter, &last, &sendFrom, nullptr,
                                                   history_, 0, &nine, nullptr, nullptr, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND);
    EXPECT_EQ(s, nullptr);

    int32_t reason = 0;
    int32_t existed = 0;
    struct WriterHistoryRemoteReader *reader = WriterHistoryRemoteReaderManager_assertRemoteReader(
        history_->remoteReaderManager, &reason, &existed, &kOtherGuid, nullptr, 1);
    ASSERT_NE(reader, nullptr);
    // This is the first SN not yet acknowledged, so 4 means that 1 to 3 are.
    reader->firstNonAppAckSn = sn(4);
    // Set again because earlier calls were given the same variable. Starting from 2, the result of
    // 4 can come only from the call below.
    sendFrom = sn(2);
    // Guards against a skipped sample being loaned or copied and then forgotten: the number in use
    // must be the same after the call.
    const int32_t samplesOut = inUse(history_->sessionManager->samplePool);
    // Sample 2 is still in the history but of no use to this reader. The code is the same as for a
    // missing sample, and sendFrom tells where to go on.
    EXPECT_EQ(WriterHistoryMemoryPlugin_findSample(plugin_, &s, &first, &firstWriter, &last, &sendFrom, nullptr,
                                                   history_, 0, &two, nullptr, &kOtherGuid, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND)
        << "the reader acknowledged up to 3 by application";
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(sendFrom.low, 4u);
    EXPECT_EQ(inUse(history_->sessionManager->samplePool), samplesOut);
    // The first SN the reader has not acknowledged, so it must be found.
    const struct VRAKSequenceNumber four = sn(4);
    EXPECT_EQ(WriterHistoryMemoryPlugin_findSample(plugin_, &s, &first, &firstWriter, &last, &sendFrom, nullptr,
                                                   history_, 0, &four, nullptr, &kOtherGuid, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(s, nullptr);
    loaned_.push_back(s);
}

TEST_F(MemoryFindTest, FindSampleSendsADurableReaderOnlyWhatItsSubscriptionHasNotAcknowledged)
{
    holder_.property.durableSubscriptionsEnabled = 1;
    create();
    ASSERT_NE(history_, nullptr);
    ASSERT_NE(history_->durableSubscriptionManager, nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(write((uint8_t)(i + 1)), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    struct WriterHistoryDurableSubscription *subscription =
        WriterHistoryDurableSubscriptionManager_assertDurSub(history_->durableSubscriptionManager, "audit", 1, nullptr);
    ASSERT_NE(subscription, nullptr);
    // Unlike the reader's firstNonAppAckSn, this is the last SN acknowledged. A value of 2
    // therefore means sending starts at 3.
    subscription->ackSn = sn(2);
    int32_t reason = 0;
    int32_t existed = 0;
    // The reader is tied to the subscription by the same name, "audit". It has acknowledged
    // nothing itself, so what is skipped below comes from the subscription.
    ASSERT_NE(WriterHistoryRemoteReaderManager_assertRemoteReader(history_->remoteReaderManager, &reason, &existed,
                                                                  &kOtherGuid, "audit", 0),
              nullptr);
    struct ZEPH_WriterHistory_Sample *s = nullptr;
    struct VRAKSequenceNumber first, firstWriter, last, sendFrom = sn(1);
    const struct VRAKSequenceNumber two = sn(2), three = sn(3);
    EXPECT_EQ(WriterHistoryMemoryPlugin_findSample(plugin_, &s, &first, &firstWriter, &last, &sendFrom, nullptr,
                                                   history_, 0, &two, nullptr, &kOtherGuid, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND)
        << "the subscription acknowledged up to 2";
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(sendFrom.low, 3u);
    // The first SN after the acknowledged ones is sent, which checks the boundary from the other
    // side.
    ASSERT_EQ(WriterHistoryMemoryPlugin_findSample(plugin_, &s, &first, &firstWriter, &last, &sendFrom, nullptr,
                                                   history_, 0, &three, nullptr, &kOtherGuid, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(s, nullptr);
    loaned_.push_back(s);
    EXPECT_EQ(s->sn.low, 3u);
}

TEST_F(MemoryFindTest, InstanceIterationVisitsEveryInstanceOnceAndSurvivesARemoval)
{
    create();
    ASSERT_NE(history_, nullptr);
    for (uint8_t k = 1; k <= 6; ++k) ASSERT_EQ(write(k), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    ackAll();

    const struct MIGRtpsKeyHash missing = key(42);
    // An unknown start key is an error and not an empty walk. No end follows here, unlike a sample
    // iteration whose begin found nothing.
    EXPECT_EQ(WriterHistoryMemoryPlugin_beginInstanceIteration(plugin_, history_, &missing),
              ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND);

    ASSERT_EQ(WriterHistoryMemoryPlugin_beginInstanceIteration(plugin_, history_, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // A set, because the order of the walk is not part of the check; insert() reports a second
    // visit to the same key.
    std::set<uint8_t> seen;
    struct WriterHistoryMemoryKeyedEntry *inst = nullptr;
    bool purged = false;
    while (WriterHistoryMemoryPlugin_nextInstance(plugin_, &inst, history_) == ZEPH_WRITERHISTORY_RETCODE_OK &&
           inst != nullptr) {
        EXPECT_TRUE(seen.insert(inst->keyHash.value[0]).second) << "visited once";
        // At least 1, for the loan that the iteration holds on the current instance.
        EXPECT_GE(inst->loanCount, 1);
        if (!purged) {
            /* The instance the iteration stands on leaves the history. */
            const struct MIGRtpsKeyHash current = inst->keyHash;
            // The iteration's loan stops the purge from freeing the instance. It is marked as
            // removed instead and freed when the loan is given back, so inst may still be read on
            // the next line.
            EXPECT_EQ(WriterHistoryMemoryPlugin_purgeInstance(plugin_, history_, &current, nullptr),
                      WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN);
            EXPECT_TRUE(inst->isRemoved);
            purged = true;
        }
    }
    // All six are seen, the removed one included, since it was visited before its purge. The walk
    // was able to step on from it.
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(WriterHistoryMemoryPlugin_endInstanceIteration(plugin_, history_), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->instanceCount, 5) << "the removed instance went with its last loan";
    // A removed instance waits on this list while it is loaned; an empty list shows that it was
    // really freed.
    EXPECT_EQ(listCount(&history_->loanedRemovedInstances), 0);

    /* From a key on: that instance first. */
    const struct MIGRtpsKeyHash start = key(4);
    ASSERT_EQ(WriterHistoryMemoryPlugin_beginInstanceIteration(plugin_, history_, &start),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(WriterHistoryMemoryPlugin_nextInstance(plugin_, &inst, history_), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->keyHash.value[0], 4);
    // The walk stops after one step, so the end has to return the loan on instance 4 itself.
    EXPECT_EQ(WriterHistoryMemoryPlugin_endInstanceIteration(plugin_, history_), ZEPH_WRITERHISTORY_RETCODE_OK);
    for (uint8_t k = 1; k <= 6; ++k) {
        const struct MIGRtpsKeyHash hash = key(k);
        struct WriterHistoryMemoryKeyedEntry *found = nullptr;
        // The purged instance is no longer found and is passed over. Which key that was depends on
        // the order of the walk.
        if (WriterHistoryMemoryPlugin_findInstanceEntry(&found, history_, &hash) == ZEPH_WRITERHISTORY_RETCODE_OK) {
            EXPECT_EQ(found->loanCount, 0) << "every loan given back";
        }
    }
}

TEST_F(MemoryFindTest, TheLastLoanOfAnAcknowledgedUnregisteredInstanceFreesIt)
{
    create();
    ASSERT_NE(history_, nullptr);
    ASSERT_EQ(write(1), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(write(2), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(unregister(1, 11), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    // Both instances now have no unacknowledged samples, so the registration is what sets them
    // apart below.
    ackAll();
    struct WriterHistoryMemoryKeyedEntry *one = nullptr;
    struct WriterHistoryMemoryKeyedEntry *two = nullptr;
    const struct MIGRtpsKeyHash k1 = key(1), k2 = key(2);
    // findInstance takes a loan on the instance, which returnInstanceLoanSlot gives back.
    ASSERT_EQ(WriterHistoryMemoryPlugin_findInstance(plugin_, &one, history_, &k1, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(WriterHistoryMemoryPlugin_findInstance(plugin_, &two, history_, &k2, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    // Neither 0 nor 1, so the check shows that the call wrote a result.
    int32_t freed = -1;
    EXPECT_EQ(WriterHistoryMemoryPlugin_returnInstanceLoanSlot(plugin_, &freed, history_, two, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 0) << "a registered instance stays";
    EXPECT_TRUE(present(2));
    EXPECT_EQ(WriterHistoryMemoryPlugin_returnInstanceLoanSlot(plugin_, &freed, history_, one, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(present(1));
}

TEST_F(MemoryFindTest, AutopurgeWaitsForItsDelayAndAZeroDelayOnlyForForcedRuns)
{
    // The instance is unregistered at 10, so a delay of 5 runs out at 15: 14 is too early and 16
    // is late enough. The force flag does not shorten a delay that is not zero, and a delay of
    // zero has no effect in an unforced run, however much time has passed.
    struct Case {
        const char *name;
        int64_t delay;
        int64_t now;
        int32_t force;
        bool purged;
    } cases[] = {
        {"ZeroDelayUnforced", 0, 50, 0, false},
        {"ZeroDelayForced", 0, 50, 1, true},
        {"BeforeTheDelay", 5, 14, 1, false},
        {"AfterTheDelay", 5, 16, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own history, so the properties are reset before the delay is set and
        // create() is called.
        freshProperty();
        holder_.property.autopurgeUnregisteredInstancesDelay = at(c.delay);
        create();
        ASSERT_NE(history_, nullptr);
        ASSERT_EQ(write(1), ZEPH_WRITERHISTORY_RETCODE_OK);
        ASSERT_EQ(unregister(1, 10), ZEPH_WRITERHISTORY_RETCODE_OK);
        returnLoans();
        ackAll();
        /* Nothing goes while a sample iteration is in progress. */
        ++history_->sampleIterationCount;
        int32_t dropped = -1;
        const struct ORXNtpTime now = at(c.now);
        // Forced on purpose, whatever the case says, to show that a walk in progress holds back
        // even a forced run.
        WriterHistoryMemoryPlugin_applyFiniteAutopurgeDelay(plugin_, &dropped, history_, &now, 1, nullptr);
        EXPECT_EQ(dropped, 0);
        EXPECT_TRUE(present(1));
        // The count was raised by hand to stand for a walk; it must go back down or the real run
        // below would purge nothing.
        --history_->sampleIterationCount;
        EXPECT_EQ(
            WriterHistoryMemoryPlugin_applyFiniteAutopurgeDelay(plugin_, &dropped, history_, &now, c.force, nullptr),
            ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(dropped, c.purged ? 1 : 0);
        EXPECT_EQ(present(1), !c.purged);
        // Done inside the loop so that the next create() starts without a history.
        destroyHistory();
    }
}

} // namespace

namespace {

using namespace memtest;

TEST_F(MemoryFindTest, TheTimeOrderedListsFollowDisposalsAndUnregistrations)
{
    holder_.property.instanceStateDataEnabled = 1;
    holder_.property.instanceStateResponseByDisposal = 1;
    create();
    ASSERT_NE(history_, nullptr);
    for (uint8_t k = 1; k <= 3; ++k) ASSERT_EQ(write(k), ZEPH_WRITERHISTORY_RETCODE_OK);
    AddArgs a;
    a.kind = WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE;
    // This order differs from both the key order and the order in which the instances were
    // written, so a list sorted by either would fail.
    for (uint8_t k : {2, 1, 3}) {
        a.key = k;
        ASSERT_EQ(add(a), ZEPH_WRITERHISTORY_RETCODE_OK);
    }
    EXPECT_EQ(listOrder(&history_->disposedInstancesBySn), (std::vector<uint8_t>{2, 1, 3}))
        << "in the order of disposal";
    // A new write brings instance 1 back to life and the unregistration moves instance 3 to the
    // other list, which leaves 2 alone among the disposed.
    ASSERT_EQ(write(1, 11), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(unregister(3, 12), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(listOrder(&history_->disposedInstancesBySn), (std::vector<uint8_t>{2})) << "alive again, unregistered";
    EXPECT_EQ(listOrder(&history_->unregisteredInstancesBySn), (std::vector<uint8_t>{3}));
    returnLoans();
    const struct MIGRtpsKeyHash two = key(2);
    // With no loan on the instance the purge finishes at once and returns OK. ackAll() was not
    // called, so unacknowledged samples do not hold it back.
    ASSERT_EQ(WriterHistoryMemoryPlugin_purgeInstance(plugin_, history_, &two, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_TRUE(listOrder(&history_->disposedInstancesBySn).empty()) << "a removed instance leaves it";
}

} // namespace
