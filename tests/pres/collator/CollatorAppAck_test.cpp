/* Application acknowledgement in the keyed reader collator: the count per
 * remote writer that makes an APP_ACK due, service writers, the interval and
 * unknown-writer cases, the state for the protocol, and finding a committed
 * sample by its virtual identity. */
#include "pres/collator/CollatorAppAck.h"

#include "CollatorTestSupport.h"
#include "support/LogCapture.h"
#include "support/WriterInfos.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorRemoteWriterQueue.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"

namespace {

using namespace collatortest;

// The listener callback is a free function without access to the fixture, so the count is global.
// SetUp sets it back to 0 because tests can share one process.
int gSends = 0;

int32_t countSend(const PRESReaderQueueListener *, void *, PRESReaderQueueVirtualWriter *)
{
    ++gSends;
    return 1;
}

// Sets up a collator with a threshold of three samples and one hand-made remote writer queue. The
// queue is registered as the physical writer of the virtual writer kVirtual, so acknowledging
// samples of kVirtual is counted in queue_.
class CollatorAppAck : public CollatorFixture {
protected:
    void SetUp() override
    {
        CollatorFixture::SetUp();
        gSends = 0;
        // The listener and the properties must be filled in before build(), which hands them to
        // the new collator.
        listener_.onSendAppAck = countSend;
        property_.base.acknowledgmentKind = PRES_ACK_KIND_APPLICATION_AUTO;
        property_.childProperty.samplesPerAppAck = 3;
        build();
    }

    // Can be called again after a change to property_, which has no effect on a collator that
    // already exists. It replaces c_ and vw_, so pointers taken from the old collator must not be
    // used afterwards. gSends is not reset here.
    void build()
    {
        // The old collator goes first, because its physical writer was given pointers into queue_,
        // which is cleared below.
        destroy();
        PRESCstReaderCollatorResources r = resources();
        r.readerQueueListener = &listener_;
        c_ = PRESCstReaderCollator_new(&property_, &r, worker_);
        ASSERT_NE(c_, nullptr);
        ASSERT_NE(c_->virtualWriterList, nullptr);
        // Zero leaves the queue outside the pending list, with no samples counted and no service
        // kind set.
        memset(&queue_, 0, sizeof(queue_));
        queue_.collator = c_;
        queue_.writerGuid = {1, 2, 3, 0x102};
        int32_t reason = 0, existed = 0;
        vw_ = PRESReaderQueueVirtualWriterList_assertVirtualWriter(c_->virtualWriterList, c_->virtualReader, &reason,
                                                                   &kVirtual, 0);
        ASSERT_NE(vw_, nullptr);
        PRESReaderQueueVirtualSampleParams params;
        memset(&params, 0, sizeof(params));
        // The parameters point into queue_ itself, so it has to stay at the same address for as
        // long as this collator lives. That holds because it is a member of the fixture.
        params.appAckMessage = &queue_.appAckState.message;
        params.physicalGuid = queue_.writerGuid;
        params.remoteWriterQueue = &queue_;
        params.remoteReliabilityKind = 2;
        params.firstRelevantSn = &queue_.firstRelevantSn;
        params.keyed = 1;
        ASSERT_NE(PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw_, &reason, &existed, &params), nullptr);
    }

    int32_t ack(uint32_t sn)
    {
        const VRAKSequenceNumber s = {0, sn};
        return PRESCstReaderCollator_acknowledgeVirtualSample(c_, nullptr, nullptr, &kVirtual, &s, nullptr, 0, worker_);
    }

    // Asks the list node which list it is in, so a queue that is not linked gives false without a
    // walk through the list.
    bool pending() { return VRAKInlineListNode_getList(&queue_.appAckPendingNode) == &c_->appAckPendingList; }

    const MIGRtpsGuid kVirtual = {1, 2, 3, 0x3C2};
    PRESReaderQueueListener listener_ = {};
    PRESCstReaderCollatorRemoteWriterQueue queue_;
    PRESReaderQueueVirtualWriter *vw_ = nullptr;
};

// The first two samples only raise the count to 2. The third reaches the threshold of 3, which
// links the queue into the pending list, calls the listener once and sets the count back to 0.
TEST_F(CollatorAppAck, thirdSampleMakesTheMessageDueOnce)
{
    ASSERT_EQ(ack(1), 1);
    ASSERT_EQ(ack(2), 1);
    EXPECT_FALSE(pending());
    EXPECT_EQ(queue_.appAckState.pendingAckCount, 2);
    ASSERT_EQ(ack(3), 1);
    EXPECT_TRUE(pending());
    EXPECT_EQ(gSends, 1);
    EXPECT_EQ(queue_.appAckState.pendingAckCount, 0);
    PRESReaderRemoteWriterQueueAppAckState copy;
    ASSERT_EQ(PRESCstReaderCollatorRemoteWriterQueue_getAcknowledgementState(&queue_, &copy), 1);
    // Three acknowledged samples of one virtual writer make one record in the message, not three.
    EXPECT_EQ(VRAKInlineList_getSize(&copy.message.records), 1);
    EXPECT_EQ(vw_->appAckState->waitingForConfirmation, 1);
}

// Ten samples arrive in one call against a threshold of 3. That makes one message due, not three,
// and the count goes back to 0 with no remainder kept.
TEST_F(CollatorAppAck, intervalAboveTheThresholdIsDueAtOnce)
{
    const VRAKSequenceNumber first = {0, 1}, last = {0, 10};
    ASSERT_EQ(PRESCstReaderCollator_acknowledgeVirtualSamples(c_, nullptr, &kVirtual, &first, &last, nullptr), 1);
    EXPECT_TRUE(pending());
    EXPECT_EQ(gSends, 1);
    EXPECT_EQ(queue_.appAckState.pendingAckCount, 0);
}

TEST_F(CollatorAppAck, serviceWriterIsCountedOnlyWhenItForcesOrTheModeAllows)
{
    queue_.serviceKind = 1;
    // The mode is set in the collator itself, since it has already been built and property_ would
    // no longer reach it.
    c_->childProperty.brennicServiceAppAckMode = 1;
    const VRAKSequenceNumber first = {0, 1}, last = {0, 10};
    ASSERT_EQ(PRESCstReaderCollator_acknowledgeVirtualSamples(c_, nullptr, &kVirtual, &first, &last, nullptr), 1);
    // Ten samples would be well over the threshold, so an idle listener shows that they were not
    // counted for this writer.
    EXPECT_FALSE(pending());
    EXPECT_EQ(gSends, 0);
    queue_.appAckState.forceAppAck = 1;
    PRESCstReaderCollator_assertAckedRemoteWritersFromVirtualWriter(c_, vw_, 0xFFFFFFFFu);
    EXPECT_TRUE(pending());
    EXPECT_EQ(gSends, 1);
}

TEST_F(CollatorAppAck, minusOneNeverCountsButANewWriterStillForcesTheMessage)
{
    property_.childProperty.samplesPerAppAck = -1;
    // The threshold is taken over when the collator is made, so the change needs a rebuild. Four
    // samples would then have passed the fixture's usual threshold of 3.
    build();
    for (uint32_t sn = 1; sn <= 4; ++sn) ASSERT_EQ(ack(sn), 1);
    EXPECT_FALSE(pending());
    EXPECT_EQ(gSends, 0);
    // With the highest count as its argument, this call makes the message due even though the
    // threshold is -1.
    PRESCstReaderCollator_assertAckedRemoteWritersFromVirtualWriter(c_, vw_, 0xFFFFFFFFu);
    EXPECT_TRUE(pending());
    EXPECT_EQ(gSends, 1);
}

TEST_F(CollatorAppAck, unknownVirtualWriterFails)
{
    const MIGRtpsGuid unknown = {9, 9, 9, 9};
    const VRAKSequenceNumber s = {0, 1};
    // Starts at 7 so that the 0 expected below proves the call writes the output even when it
    // fails.
    int32_t fresh = 7;
    EXPECT_EQ(PRESCstReaderCollator_acknowledgeVirtualSample(c_, &fresh, nullptr, &unknown, &s, nullptr, 0, worker_),
              0);
    EXPECT_EQ(fresh, 0);
    EXPECT_EQ(PRESCstReaderCollator_acknowledgeVirtualSamples(c_, nullptr, &unknown, &s, &s, nullptr), 0);
    EXPECT_EQ(gSends, 0);
    EXPECT_EQ(PRESCstReaderCollator_getVirtualWriterList(c_), c_->virtualWriterList);
}

TEST_F(CollatorAppAck, committedSampleIsFoundByVirtualIdentity)
{
    PRESCstReaderCollatorEntry *e = commit(1);
    ASSERT_NE(e, nullptr);
    // The virtual identity is written by hand after the commit: the writer GUID is kept in the
    // entry and the sequence number in the sample. The lookup must match both.
    e->virtualWriterGuid = kVirtual;
    e->firstSample.virtualSn = {0, 5};
    const VRAKSequenceNumber five = {0, 5}, six = {0, 6};
    EXPECT_EQ(PRESCstReaderCollator_findSampleByVirtualSn(c_, &kVirtual, &five), &e->firstSample);
    EXPECT_EQ(PRESCstReaderCollator_findSampleByVirtualSn(c_, &kVirtual, &six), nullptr);
    // The number is right but the GUID is that of the physical writer, which must not stand in for
    // the virtual one.
    EXPECT_EQ(PRESCstReaderCollator_findSampleByVirtualSn(c_, &queue_.writerGuid, &five), nullptr);
}

/* An instance keeps one record per virtual writer, up to the per-instance
 * limit; asserting again finds the record, and the writer's instance
 * context follows the instance asserted last. */
TEST_F(CollatorAppAck, instanceKeepsOneRecordPerVirtualWriterUpToTheLimit)
{
    property_.childProperty.remoteVirtualWritersPerInstanceCount.maximal = 1;
    build();
    PRESCstReaderCollatorEntry *e = commit(1);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->instance, nullptr);
    PRESCstReaderCollatorKeyedEntry *k = e->instance->keyedEntry;
    int32_t reason = -1;
    PRESCstReaderCollatorInstanceVirtualWriterEntry *a =
        PRESCstReaderCollator_assertInstanceVirtualWriterEntry(c_, &reason, k, vw_, worker_);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(a->virtualWriter, vw_);
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&a->virtualGuid, &kVirtual), 0);
    EXPECT_EQ(a->lastCommittedVirtualSn.low, 0u);
    // Asserting the record also copies the key hash of the instance into the virtual writer.
    EXPECT_EQ(vw_->keyHashLength, k->keyHashLength);
    EXPECT_EQ(memcmp(vw_->keyHash, k->keyHash, sizeof(vw_->keyHash)), 0);
    // The 4 is a marker. If the second assert set up the record again at the same address, the
    // pointer would still match but the marker would be gone.
    a->lastCommittedVirtualSn = {0, 4};
    EXPECT_EQ(PRESCstReaderCollator_assertInstanceVirtualWriterEntry(c_, &reason, k, vw_, worker_), a);
    EXPECT_EQ(a->lastCommittedVirtualSn.low, 4u) << "found, not made again";

    // The list accepts a second virtual writer. What refuses it below is the limit of one record
    // per instance, reported as null with reason 3 and a log message that names the limit.
    const MIGRtpsGuid other = {7, 7, 7, 0x3C2};
    int32_t made = 0;
    PRESReaderQueueVirtualWriter *second = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
        c_->virtualWriterList, c_->virtualReader, &made, &other, 0);
    ASSERT_NE(second, nullptr);
    // Clearing the captured log first makes sure that the message found below comes from the
    // refused call.
    logtest::clearCaptured();
    EXPECT_EQ(PRESCstReaderCollator_assertInstanceVirtualWriterEntry(c_, &reason, k, second, worker_), nullptr);
    EXPECT_EQ(reason, 3);
    EXPECT_TRUE(logtest::logged("max_remote_virtual_writers_per_instance"));
}

/* Remote writers matched through the collator: their registration as
 * physical writers and the writer information of virtual heartbeats. */
class CollatorWriterInfo : public CollatorAppAck {
protected:
    // Lets the collator make the queue itself, unlike queue_ of the base fixture, so registration
    // as a physical writer is part of what is tested.
    PRESCstReaderCollatorRemoteWriterQueue *match(const MIGRtpsGuid &writer, int32_t serviceKind = 0)
    {
        PRESCstReaderCollatorRemoteWriterProperty wp{};
        wp.writerGuid = writer;
        wp.lifespan = {0xFFFFFFFFu, 0xFFFFFFFFu};
        wp.serviceKind = serviceKind;
        int32_t reason = 0;
        return PRESCstReaderCollator_getRemoteWriterQueue(c_, &reason, nullptr, &wp, worker_);
    }
    // Looks up the virtual writer and then the physical writer under it, and makes neither. Null
    // therefore means that one of the two does not exist.
    PRESReaderQueuePhysicalWriter *physical(const MIGRtpsGuid &virtualGuid, const MIGRtpsGuid &writer)
    {
        PRESReaderQueueVirtualWriter *vw =
            PRESReaderQueueVirtualWriterList_findVirtualWriter(c_->virtualWriterList, &virtualGuid);
        return vw != nullptr ? PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &writer) : nullptr;
    }
    // Passes zero commit times and drops the outcome, so the tests see the effect through the
    // return value, `fresh`, the mask and the collator's lists.
    int32_t info(PRESCstReaderCollatorRemoteWriterQueue *q, writerinfotest::WriterInfos &infos, int32_t *fresh,
                 uint32_t *mask = nullptr)
    {
        PRESCstReaderCollatorCommittalOutcome outcome;
        const PRESCstReaderCollatorCommitTimes times = {};
        return PRESCstReaderCollator_newWriterInfo(c_, &outcome, &times, fresh, q, mask, nullptr, infos.list(),
                                                   worker_);
    }
    bool pendingOf(PRESCstReaderCollatorRemoteWriterQueue *q)
    {
        return VRAKInlineListNode_getList(&q->appAckPendingNode) == &c_->appAckPendingList;
    }
    const MIGRtpsGuid kWriter = {7, 7, 7, 0x102};
    const MIGRtpsGuid kRelayed = {5, 5, 5, 0x5C2};
};

TEST_F(CollatorWriterInfo, matchedWriterIsAKeyedPhysicalWriterOfItsVirtualWriterUntilItGoes)
{
    PRESCstReaderCollatorRemoteWriterQueue *q = match(kWriter);
    ASSERT_NE(q, nullptr);
    // A matched writer is registered under its own GUID in both roles, as virtual writer and as
    // the physical writer below it.
    PRESReaderQueuePhysicalWriter *pw = physical(kWriter, kWriter);
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(q->virtualWriter, pw->virtualWriter);
    EXPECT_EQ(pw->keyed, 1);
    EXPECT_EQ(pw->remoteWriterQueue, q);
    EXPECT_EQ(pw->inAppAckMessage, 1);
    /* Acknowledged samples of the writer count for its queue. */
    const VRAKSequenceNumber first = {0, 1}, last = {0, 3};
    // Samples 1 to 3 are exactly the threshold of 3, so reaching it is enough and it need not be
    // passed.
    ASSERT_EQ(PRESCstReaderCollator_acknowledgeVirtualSamples(c_, nullptr, &kWriter, &first, &last, nullptr), 1);
    EXPECT_TRUE(pendingOf(q));
    EXPECT_EQ(gSends, 1);
    const ORXNtpTime now = {1, 0};
    // Returning the queue must also remove its physical writer and take it off the pending list,
    // since both refer to it. q must not be used after this call.
    PRESCstReaderCollator_returnRemoteWriterQueue(c_, q, nullptr, nullptr, &now, &now, 0, worker_);
    EXPECT_EQ(physical(kWriter, kWriter), nullptr);
    EXPECT_EQ(VRAKInlineList_getSize(&c_->appAckPendingList), 0);
    /* No record of the gone queue is counted any more. */
    ASSERT_EQ(PRESCstReaderCollator_acknowledgeVirtualSamples(c_, nullptr, &kWriter, &first, &last, nullptr), 1);
    EXPECT_EQ(gSends, 1);
}

TEST_F(CollatorWriterInfo, serviceWriterTakesPartOnlyWhenItForcesAcknowledgement)
{
    // The mode has to be set before the match, because the physical writer is given its part in
    // the message when it is registered.
    c_->childProperty.brennicServiceAppAckMode = 1;
    PRESCstReaderCollatorRemoteWriterQueue *q = match(kWriter, PRES_CST_READER_COLLATOR_SERVICE_WRITER);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->appAckState.forceAppAck, 0); /* no properties: not read */
    PRESReaderQueuePhysicalWriter *pw = physical(kWriter, kWriter);
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(pw->inAppAckMessage, 0);
    // Null tells the caller that this writer takes no part in acknowledgement. Once the force flag
    // is set, the same call gives the address of the state inside the queue.
    EXPECT_EQ(PRESCstReaderCollator_getRemoteWriterAppAckState(c_, q), nullptr);
    q->appAckState.forceAppAck = 1;
    EXPECT_EQ(PRESCstReaderCollator_getRemoteWriterAppAckState(c_, q), &q->appAckState);
}

TEST_F(CollatorWriterInfo, firstInformationOfARelayedWriterForcesTheMessageWhateverTheCount)
{
    // With -1 no count can make the message due, so the one send below must come from the new
    // physical writer.
    property_.childProperty.samplesPerAppAck = -1;
    build();
    PRESCstReaderCollatorRemoteWriterQueue *q = match(kWriter);
    ASSERT_NE(q, nullptr);
    writerinfotest::WriterInfos infos;
    // The entry of the matched writer names two virtual writers with last number 3: the relayed
    // one, which is new, and its own, which the match already registered.
    infos.add(kWriter, {kRelayed, kWriter}, 3);
    int32_t fresh = 0;
    // The odd start value shows whether the mask was written. Here it must be replaced by the
    // collator's read condition mask.
    uint32_t mask = 0xDEADu;
    EXPECT_EQ(info(q, infos, &fresh, &mask), 0);
    EXPECT_EQ(mask, c_->readConditionStateMask);
    EXPECT_EQ(fresh, 1);
    EXPECT_TRUE(pendingOf(q));
    EXPECT_EQ(gSends, 1);
    PRESReaderQueuePhysicalWriter *relayed = physical(kRelayed, kWriter);
    ASSERT_NE(relayed, nullptr);
    EXPECT_EQ(relayed->keyed, 1);
    EXPECT_EQ(relayed->availableVirtualSn.low, 3u);
    EXPECT_EQ(physical(kWriter, kWriter)->availableVirtualSn.low, 3u);
    /* Known already: updated, nothing forced. */
    writerinfotest::WriterInfos again;
    again.add(kWriter, {kRelayed}, 5);
    EXPECT_EQ(info(q, again, &fresh), 0);
    // `fresh` still held 1 from the first call, so the 0 shows that each call sets it anew.
    EXPECT_EQ(fresh, 0);
    EXPECT_EQ(gSends, 1);
    EXPECT_EQ(relayed->availableVirtualSn.low, 5u);
    /* The writer's own virtual writer, not named, learns its last available
     * number from the list (unknown here). */
    EXPECT_EQ(physical(kWriter, kWriter)->availableVirtualSn.low, 3u);
}

TEST_F(CollatorWriterInfo, otherWritersOfTheListMakeTheWriterTheirPhysicalWriterOnce)
{
    PRESCstReaderCollatorRemoteWriterQueue *q = match(kWriter);
    ASSERT_NE(q, nullptr);
    // This writer is never matched. Its entry comes in a list sent by kWriter, so kWriter becomes
    // the physical writer of the relayed virtual writer, with number 4.
    const MIGRtpsGuid other = {8, 8, 8, 0x102};
    writerinfotest::WriterInfos infos;
    infos.add(kWriter, {kWriter}, 2);
    infos.add(other, {kRelayed}, 4);
    int32_t fresh = 0;
    info(q, infos, &fresh);
    EXPECT_EQ(fresh, 1);
    PRESReaderQueuePhysicalWriter *pw = physical(kRelayed, kWriter);
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(pw->availableVirtualSn.low, 4u);
    EXPECT_EQ(gSends, 1); /* the new physical writer forced the message */
    writerinfotest::WriterInfos later;
    later.add(kWriter, {kWriter}, 2);
    later.add(other, {kRelayed}, 9);
    info(q, later, &fresh);
    // The second list finds the physical writer already there, so its number moves from 4 to 9 and
    // no further message is forced.
    EXPECT_EQ(pw->availableVirtualSn.low, 9u); /* as one of the writer's own records */
    EXPECT_EQ(gSends, 1);
}

TEST_F(CollatorWriterInfo, informationWithoutTheWritersOwnChangesNothing)
{
    PRESCstReaderCollatorRemoteWriterQueue *q = match(kWriter);
    ASSERT_NE(q, nullptr);
    writerinfotest::WriterInfos infos;
    // The only entry belongs to a writer other than the one the queue stands for, so the relayed
    // writer it names must not be created.
    infos.add(MIGRtpsGuid{9, 9, 9, 0x102}, {kRelayed}, 3);
    int32_t fresh = 5;
    uint32_t mask = 0xDEADu;
    logtest::ScopedCapture capture;
    EXPECT_EQ(info(q, infos, &fresh, &mask), 0);
    EXPECT_EQ(fresh, 0);
    // The mask keeps its start value, while `fresh` is still set to 0. Callers can rely on `fresh`
    // after this early end, but not on the mask.
    EXPECT_EQ(mask, 0xDEADu);
    EXPECT_TRUE(logtest::logged("writer info"));
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_findVirtualWriter(c_->virtualWriterList, &kRelayed), nullptr);
    EXPECT_EQ(gSends, 0);
}

TEST_F(CollatorWriterInfo, protocolAcknowledgementWithoutVirtualQueuesIgnoresTheInformation)
{
    property_.base.acknowledgmentKind = 0;
    property_.base.virtualWriterMode = 1;
    // Both settings take effect through the rebuild. The virtual writer list still exists, as
    // build() checks, and kVirtual is in it because the fixture adds it directly.
    build();
    PRESCstReaderCollatorRemoteWriterQueue *q = match(kWriter);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(physical(kWriter, kWriter), nullptr); /* no registration either */
    writerinfotest::WriterInfos infos;
    infos.add(kWriter, {kRelayed}, 3);
    int32_t fresh = 5;
    EXPECT_EQ(info(q, infos, &fresh), 0);
    EXPECT_EQ(fresh, 0);
    // The lookup does not create anything, so null shows that the information left no trace in the
    // list.
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_findVirtualWriter(c_->virtualWriterList, &kRelayed), nullptr);
}

} // namespace
