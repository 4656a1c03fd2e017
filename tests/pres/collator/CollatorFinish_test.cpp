// Finishing loans: every loan back (hasOutstandingLoans false), taken
// samples and emptied entries given back with their last loan, read samples
// whose lifespan ran out removed, infos of another collator left alone.
#include <gtest/gtest.h>

#include "CollatorReadSupport.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"

namespace {

using collatortest::Loan;
using collatortest::ReadFixture;
using collatortest::seconds;
using collatortest::selection;

// Puts samples into a collator, borrows them with read or take, hands them back and checks what
// the finish returned to the pools. The tests compare pool counts, live samples and the loan state
// around each release, since a taken entry leaves its pool only when no loan refers to it any
// more. The fixture holds the shared state: property_ has to be set before createWithWriter, which
// builds the collator in c_ from it, and a Loan carries the data and info arrays from a read to
// its release.
class CollatorFinishTest : public ReadFixture {};

TEST_F(CollatorFinishTest, FinishingATakeReturnsSamplesAndEntriesAReadOnlyInfos)
{
    ASSERT_NE(createWithWriter(), nullptr);
    ASSERT_NE(put(1, 3), nullptr);
    ASSERT_NE(put(2), nullptr);
    // Baselines are taken after the puts, so the checks below hold however many pool elements the
    // four samples need.
    const int32_t entries = inUse(c_->entryPool);
    const int32_t samples = inUse(c_->samplePool);
    const int32_t live = type_.liveSamples;

    Loan r = read();
    ASSERT_EQ(r.infoCount, 4);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 1);
    EXPECT_EQ(inUse(c_->infoPool), 4);
    release(r);
    EXPECT_EQ(inUse(c_->infoPool), 0);
    EXPECT_EQ(inUse(c_->entryPool), entries) << "finishing a read returns only the infos";
    EXPECT_EQ(inUse(c_->samplePool), samples);
    expectNoLoans();

    Loan t = take();
    ASSERT_EQ(t.infoCount, 4);
    // The take empties the list at once, but the pool counts stay at their baselines until the
    // release: leaving the list and going back to the pool are two separate steps.
    EXPECT_EQ(c_->entryListSampleCount, 0);
    EXPECT_EQ(inUse(c_->entryPool), entries) << "taken samples stay on loan";
    EXPECT_EQ(type_.liveSamples, live);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 1);
    release(t);
    EXPECT_EQ(inUse(c_->entryPool), 0);
    EXPECT_EQ(inUse(c_->samplePool), 0);
    EXPECT_EQ(type_.liveSamples, 0);
    EXPECT_EQ(c_->countedSampleCount, 0);
    EXPECT_EQ(c_->heldSampleCount, 0);
    EXPECT_EQ(c_->readConditionStateMask, 0u);
    expectNoLoans();
    expectConsistent();
}

/* A sample read twice and then taken goes back only with its last loan. */
TEST_F(CollatorFinishTest, ATakenSampleGoesBackWithItsLastLoan)
{
    ASSERT_NE(createWithWriter(), nullptr);
    ASSERT_NE(put(1, 2), nullptr);
    Loan r1 = read();
    Loan r2 = read();
    Loan t = take();
    ASSERT_EQ(t.infoCount, 2);
    // Loans are counted per sample handed out, not per distinct sample: two samples in each of
    // three loans make 6. The releases below bring it to 4, 2 and 0.
    EXPECT_EQ(c_->outstandingLoanCount, 6);
    // The take is released first on purpose. Its samples are already out of the list, so only the
    // two earlier reads keep them alive, and both share the single entry checked below.
    release(t);
    EXPECT_EQ(type_.liveSamples, 2) << "still on loan twice";
    EXPECT_EQ(inUse(c_->entryPool), 1);
    release(r1);
    EXPECT_EQ(type_.liveSamples, 2);
    release(r2);
    EXPECT_EQ(type_.liveSamples, 0);
    EXPECT_EQ(inUse(c_->entryPool), 0);
    expectNoLoans();
    expectConsistent();
}

TEST_F(CollatorFinishTest, AReadSampleWhoseLifespanRanOutIsRemovedAtItsFinish)
{
    ASSERT_NE(createWithWriter(), nullptr);
    PRESCstReaderCollatorEntry *old = put(1, 2);
    ASSERT_NE(put(2), nullptr);
    ASSERT_NE(old, nullptr);
    Loan r = read();
    ASSERT_EQ(r.infoCount, 3);
    // Changed only after the read, so the loan already holds all three samples and the finish is
    // what meets the expired entry: 90 is before 100.
    old->expirationTime = seconds(90); /* the clock reads 100 */
    release(r);
    // Both samples of key 1 go with their entry, 3 - 2 = 1, although they were read and not taken.
    // The survivor has key 2, which shows that the unexpired entry was kept.
    EXPECT_EQ(c_->entryListSampleCount, 1);
    EXPECT_EQ(c_->firstEntry->instanceHandle.keyHash[0], 2);
    EXPECT_EQ(type_.liveSamples, 1);
    expectNoLoans();
    expectStateCounts();
    expectConsistent();
}

TEST_F(CollatorFinishTest, EachCollatorFinishesOnlyItsOwnInfos)
{
    ASSERT_NE(createWithWriter(), nullptr);
    ASSERT_NE(put(1, 2), nullptr);
    /* A second collator of the same reader (a topic-query queue). */
    PRESCstReaderCollatorResources res = resources();
    PRESCstReaderCollator *other = PRESCstReaderCollator_new(&property_, &res, worker_);
    ASSERT_NE(other, nullptr);
    PRESCstReaderCollator *mine = c_;
    // The fixture's helpers work on c_ and writer_, so both point at the second collator while its
    // queue is made and filled. c_ is put back before the read, which has to borrow from the first
    // collator.
    c_ = other;
    PRESCstReaderCollatorRemoteWriterQueue *otherWriter = queue(2);
    ASSERT_NE(otherWriter, nullptr);
    writer_ = otherWriter;
    ASSERT_NE(put(5), nullptr);
    c_ = mine;

    Loan l = read();
    ASSERT_EQ(l.infoCount, 2);
    PRESPsReaderQueueReadSelection sel = selection();
    // Passing the arrays and counts of the first read makes this call continue at index 2: slots 0
    // and 1 hold infos of c_, slot 2 the one of other.
    ASSERT_EQ(PRESCstReaderCollator_readOrTake(other, nullptr, nullptr, &l.data, &l.dataCount, &l.infos, &l.infoCount,
                                               &sel, nullptr, nullptr, nullptr, 1, worker_),
              1);
    ASSERT_EQ(l.infoCount, 3) << "the second collator appends to the same arrays";
    void *theirs = l.infos[2];
    // Both finishes get the whole array with its count of 3. Each clears the slots of its own
    // infos, so a null slot marks an info already given back, and the second call has to step over
    // slots 0 and 1.
    PRESCstReaderCollator_finish(c_, l.infos, l.infoCount, nullptr, nullptr, worker_);
    EXPECT_EQ(l.infos[0], nullptr);
    EXPECT_EQ(l.infos[1], nullptr);
    EXPECT_EQ(l.infos[2], theirs);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 0);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(other), 1);
    PRESCstReaderCollator_finish(other, l.infos, l.infoCount, nullptr, nullptr, worker_);
    EXPECT_EQ(l.infos[2], nullptr);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(other), 0);
    // The arrays go back only after both finishes, because the second one still reads slot 2 from
    // them.
    PRESCstReaderCollator_returnSampleArrays(c_, &l.infos, &l.data);
    expectNoLoans();

    // The second collator's queue is returned while that collator still exists, and dropped from
    // the end of queues_ so that the fixture doesn't keep a queue of a deleted collator.
    PRESCstReaderCollator_returnRemoteWriterQueue(other, otherWriter, nullptr, nullptr, &now_, &now_, 0, worker_);
    queues_.pop_back();
    PRESCstReaderCollator_delete(other, worker_);
}

TEST_F(CollatorFinishTest, EmptySlotsAndAnEmptyArrayAreLeftAlone)
{
    ASSERT_NE(createWithWriter(), nullptr);
    ASSERT_NE(put(1), nullptr);
    // Starts with every bit set, so a finish that left the mask unwritten would show up against
    // the collator's own mask, even with no infos to finish.
    uint32_t mask = 0xFFFFFFFFu;
    PRESCstReaderCollator_finish(c_, nullptr, 0, &mask, nullptr, worker_);
    EXPECT_EQ(mask, c_->readConditionStateMask);
    Loan l = read();
    ASSERT_EQ(l.infoCount, 1);
    // The count given to finish is the number of slots, not of loans: here 3 slots hold one info.
    // The local array stands in for l.infos, which still goes back through returnSampleArrays.
    void *slots[3] = {nullptr, l.infos[0], nullptr};
    PRESCstReaderCollator_finish(c_, slots, 3, &mask, nullptr, worker_);
    EXPECT_EQ(slots[1], nullptr);
    PRESCstReaderCollator_returnSampleArrays(c_, &l.infos, &l.data);
    expectNoLoans();
}

/* A reader with coherent access: an entry of a coherent set carries its
 * record on the info, which finish gives back with the info. */
TEST_F(CollatorFinishTest, CoherentSetRecordsTravelWithTheInfoAndGoBackWithIt)
{
    // Set before the collator is created, because the pool of coherent set records checked below
    // comes into being with it.
    property_.childProperty.coherentAccess = 1;
    ASSERT_NE(createWithWriter(), nullptr);
    ASSERT_NE(c_->coherentSetInfoPool, nullptr);
    PRESCstReaderCollatorEntry *inSet = put(1);
    ASSERT_NE(inSet, nullptr);
    // Written on the entry between put and read, since the read fills the info's record from the
    // entry. Only this entry belongs to a set, so two infos use one record.
    inSet->coherentSetSn = collatortest::sn(40);
    inSet->groupCoherentSetSn = collatortest::sn(7);
    inSet->coherentSetState = 1;
    ASSERT_NE(put(2), nullptr); /* no coherent set */
    Loan l = read();
    ASSERT_EQ(l.infoCount, 2);
    ASSERT_NE(l.info(0).coherentSetInfo, nullptr);
    EXPECT_EQ(l.info(0).coherentSetInfo->coherentSetSn.low, 40u);
    EXPECT_EQ(l.info(0).coherentSetInfo->groupCoherentSetSn.low, 7u);
    EXPECT_EQ(l.info(0).coherentSetInfo->coherentSetState, 1);
    EXPECT_EQ(l.info(1).coherentSetInfo, nullptr);
    EXPECT_EQ(inUse(c_->coherentSetInfoPool), 1);
    release(l);
    EXPECT_EQ(inUse(c_->coherentSetInfoPool), 0);
    expectNoLoans();
}

/* Application acknowledgement at finish: with the automatic kind what a
 * finish hands back, read or taken, is acknowledged on its entry's virtual
 * writer (nothing while on loan, nothing never handed out); with the
 * explicit kind the finish leaves acknowledging to the application. */
class CollatorFinishAppAck : public ReadFixture, public ::testing::WithParamInterface<int32_t> {
protected:
    static bool acked(PRESReaderQueueVirtualWriter *vw, uint32_t n)
    {
        // The high part is 0, so n is the whole sequence number. A number counts as acknowledged
        // as soon as it is in either list, whether or not it is still pending.
        const VRAKSequenceNumber sn = {0, n};
        return VRAKSequenceNumberIntervalList_containsSequenceNumber(&vw->appAckState->acknowledgedList, &sn) != 0 ||
               VRAKSequenceNumberIntervalList_containsSequenceNumber(&vw->appAckState->pendingList, &sn) != 0;
    }
};

TEST_P(CollatorFinishAppAck, FinishAcknowledgesWhatItHandsBackOnlyWithTheAutomaticKind)
{
    const bool automatic = GetParam() == PRES_ACK_KIND_APPLICATION_AUTO;
    property_.base.acknowledgmentKind = GetParam();
    ASSERT_NE(createWithWriter(), nullptr);
    PRESCstReaderCollatorEntry *first = put(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(put(2), nullptr);
    ASSERT_NE(put(3), nullptr);
    // Fetched while the entry is certainly alive: the take's release gives the entries back, yet
    // the last check still needs the virtual writer, which all three samples share.
    auto *vw = static_cast<PRESReaderQueueVirtualWriter *>(first->virtualWriter);
    ASSERT_NE(vw, nullptr);
    ASSERT_NE(vw->appAckState, nullptr);

    // The limit of 2 leaves sample 3 unread, so the first release can be checked for not
    // acknowledging beyond what it handed back.
    Loan r = read(selection(2));
    ASSERT_EQ(r.infoCount, 2);
    EXPECT_FALSE(acked(vw, 1)) << "on loan";
    release(r);
    EXPECT_EQ(acked(vw, 1), automatic);
    EXPECT_EQ(acked(vw, 2), automatic);
    EXPECT_FALSE(acked(vw, 3)) << "never handed out";

    // Takes all three, the two already read included; only number 3 is new to acknowledge.
    Loan t = take();
    ASSERT_EQ(t.infoCount, 3);
    release(t);
    EXPECT_EQ(acked(vw, 3), automatic);
    expectNoLoans();
}

// The explicit run is the counterpart: the same loans and releases must leave all three numbers
// unacknowledged.
INSTANTIATE_TEST_SUITE_P(Kinds, CollatorFinishAppAck,
                         ::testing::Values(PRES_ACK_KIND_APPLICATION_AUTO, PRES_ACK_KIND_APPLICATION_EXPLICIT));

} // namespace
