/* Application acknowledgement in the keyed reader collator: the count per
 * remote writer that makes an APP_ACK due, service writers, the interval and
 * unknown-writer cases, the state for the protocol, and finding a committed
 * sample by its virtual identity. */
#include "pres/collator/CollatorAppAck.h"

#include "CollatorTestSupport.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"

namespace {

using namespace collatortest;

int gSends = 0;

int32_t countSend(const PRESReaderQueueListener *, void *, PRESReaderQueueVirtualWriter *)
{
    ++gSends;
    return 1;
}

class CollatorAppAck : public CollatorFixture {
protected:
    void SetUp() override
    {
        CollatorFixture::SetUp();
        gSends = 0;
        listener_.onSendAppAck = countSend;
        property_.base.acknowledgmentKind = PRES_ACK_KIND_APPLICATION_AUTO;
        property_.childProperty.samplesPerAppAck = 3;
        build();
    }

    void build()
    {
        destroy();
        PRESCstReaderCollatorResources r = resources();
        r.readerQueueListener = &listener_;
        c_ = PRESCstReaderCollator_new(&property_, &r, worker_);
        ASSERT_NE(c_, nullptr);
        ASSERT_NE(c_->virtualWriterList, nullptr);
        memset(&queue_, 0, sizeof(queue_));
        queue_.collator = c_;
        queue_.writerGuid = {1, 2, 3, 0x102};
        int32_t reason = 0, existed = 0;
        vw_ = PRESReaderQueueVirtualWriterList_assertVirtualWriter(c_->virtualWriterList, c_->virtualReader, &reason,
                                                                   &kVirtual, 0);
        ASSERT_NE(vw_, nullptr);
        PRESReaderQueueVirtualSampleParams params;
        memset(&params, 0, sizeof(params));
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

    bool pending() { return VRAKInlineListNode_getList(&queue_.appAckPendingNode) == &c_->appAckPendingList; }

    const MIGRtpsGuid kVirtual = {1, 2, 3, 0x3C2};
    PRESReaderQueueListener listener_ = {};
    PRESCstReaderCollatorRemoteWriterQueue queue_;
    PRESReaderQueueVirtualWriter *vw_ = nullptr;
};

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
    EXPECT_EQ(VRAKInlineList_getSize(&copy.message.records), 1);
    EXPECT_EQ(vw_->appAckState->waitingForConfirmation, 1);
}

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
    c_->childProperty.brennicServiceAppAckMode = 1;
    const VRAKSequenceNumber first = {0, 1}, last = {0, 10};
    ASSERT_EQ(PRESCstReaderCollator_acknowledgeVirtualSamples(c_, nullptr, &kVirtual, &first, &last, nullptr), 1);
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
    build();
    for (uint32_t sn = 1; sn <= 4; ++sn) ASSERT_EQ(ack(sn), 1);
    EXPECT_FALSE(pending());
    EXPECT_EQ(gSends, 0);
    PRESCstReaderCollator_assertAckedRemoteWritersFromVirtualWriter(c_, vw_, 0xFFFFFFFFu);
    EXPECT_TRUE(pending());
    EXPECT_EQ(gSends, 1);
}

TEST_F(CollatorAppAck, unknownVirtualWriterFails)
{
    const MIGRtpsGuid unknown = {9, 9, 9, 9};
    const VRAKSequenceNumber s = {0, 1};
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
    e->virtualWriterGuid = kVirtual;
    e->firstSample.virtualSn = {0, 5};
    const VRAKSequenceNumber five = {0, 5}, six = {0, 6};
    EXPECT_EQ(PRESCstReaderCollator_findSampleByVirtualSn(c_, &kVirtual, &five), &e->firstSample);
    EXPECT_EQ(PRESCstReaderCollator_findSampleByVirtualSn(c_, &kVirtual, &six), nullptr);
    EXPECT_EQ(PRESCstReaderCollator_findSampleByVirtualSn(c_, &queue_.writerGuid, &five), nullptr);
}

} // namespace
