/* Virtual-writer mode 2 of the unkeyed reader queue: entries wait in virtual
 * samples of their virtual writer and are committed in virtual order, one
 * virtual sample presented once however many writers delivered it; a full
 * virtual-sample pool loses the entry; a writer that goes takes its waiting
 * entries with it. */
#include "pres/readerQueue/UnkeyedReaderQueueVirtualSample.h"

#include "UnkeyedQueueReadFixture.h"
#include "pres/readerQueue/VirtualWriterList.h"

namespace {

using namespace urqtest;

class UnkeyedQueueVirtualSamples : public UnkeyedQueueRead {
protected:
    void SetUp() override
    {
        UnkeyedQueueRead::SetUp();
        recreate(makeProperty());
    }

    void recreate(PRESPsReaderQueueProperty p)
    {
        p.base.virtualWriterMode = 2;
        p.childProperty.historyKind = 1;
        create(p);
        second = addWriter(0x202);
        ASSERT_NE(q->virtualWriterList, nullptr);
    }

    /* Writer w's sample, a copy of the virtual writer's virtualSn. */
    PRESPsReaderQueueIntakeResult forward(PRESPsReaderQueueRemoteWriterQueue *w, uint32_t sn, uint32_t virtualSn,
                                          uint32_t value)
    {
        return offerVirtual(w, sn, kVirtual, virtualSn, value);
    }

    PRESReaderQueueVirtualWriter *virtualWriter()
    {
        return PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &kVirtual);
    }

    int32_t waiting(PRESReaderQueueVirtualWriter *vw)
    {
        int32_t n = 0;
        for (PRESReaderQueueVirtualSample *vs = PRESReaderQueueVirtualWriter_getFirstVirtualSample(vw); vs != nullptr;
             vs = PRESReaderQueueVirtualWriter_getNextVirtualSample(vw)) {
            n += vs->physicalSampleCount;
        }
        return n;
    }

    /* rwq delivers virtual sample 1; second, a physical writer of the same
     * virtual writer, has received 1 and announced 3: 2 may still come from
     * it, so what follows 2 waits. */
    PRESReaderQueueVirtualWriter *holdGap()
    {
        forward(rwq, 1, 1, 11);
        PRESReaderQueueVirtualWriter *vw = virtualWriter();
        if (vw == nullptr) return nullptr;
        PRESReaderQueueVirtualSampleParams params;
        memset(&params, 0, sizeof(params));
        params.physicalGuid = second->writerGuid;
        params.remoteWriterQueue = second;
        params.remoteReliabilityKind = 1;
        params.firstRelevantSn = &second->firstUncommittedSn;
        int32_t reason = 0, existed = 0;
        PRESReaderQueuePhysicalWriter *pw =
            PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, &reason, &existed, &params);
        if (pw == nullptr) return nullptr;
        pw->receivedVirtualSn = {0, 1};
        pw->announcedVirtualSn = {0, 3};
        return vw;
    }

    const MIGRtpsGuid kVirtual = writerGuid(0x3C2);
    PRESPsReaderQueueRemoteWriterQueue *second = nullptr;
};

TEST_F(UnkeyedQueueVirtualSamples, ownSamplesAreCommittedInOrder)
{
    offerFrom(rwq, 1, 11);
    offerFrom(rwq, 2, 12);
    EXPECT_EQ(rwq->virtualQueueCount, 0);
    EXPECT_EQ(rwq->virtualWriter->lastCommittedVirtualSn.low, 2u);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(q->reservedSampleCount, 0);
}

TEST_F(UnkeyedQueueVirtualSamples, twoWritersOfOneVirtualSampleArePresentedOnce)
{
    forward(rwq, 1, 1, 11);
    forward(second, 1, 1, 91); /* the same virtual sample, after it was committed */
    PRESReaderQueueVirtualWriter *vw = virtualWriter();
    ASSERT_NE(vw, nullptr);
    EXPECT_EQ(vw->lastCommittedVirtualSn.low, 1u);
    EXPECT_EQ(q->counters.duplicateCount, 1);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11}));
    EXPECT_EQ(q->reservedSampleCount, 0);
    EXPECT_EQ(rwq->virtualQueueCount + second->virtualQueueCount, 0);
}

TEST_F(UnkeyedQueueVirtualSamples, laterVirtualSampleWaitsWhileAWriterMayStillDeliverTheGap)
{
    PRESReaderQueueVirtualWriter *vw = holdGap();
    ASSERT_NE(vw, nullptr);
    forward(rwq, 3, 3, 13);
    EXPECT_EQ(waiting(vw), 1);
    EXPECT_EQ(rwq->virtualQueueCount, 1);
    EXPECT_EQ(q->reservedSampleCount - q->polledSampleCount, 1);
    /* The other writer's copy of 3 joins the same virtual sample and shows
     * that 2 will not come: 3 is committed from the later arrival, once. */
    const PRESPsReaderQueueIntakeResult r = forward(second, 3, 3, 93);
    EXPECT_EQ(r.newData, 1);
    EXPECT_EQ(waiting(vw), 0);
    EXPECT_EQ(vw->lastCommittedVirtualSn.low, 3u);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 93}));
    EXPECT_EQ(q->counters.duplicateCount, 1);
    EXPECT_EQ(q->reservedSampleCount, 0);
    EXPECT_EQ(rwq->virtualQueueCount + second->virtualQueueCount, 0);
}

TEST_F(UnkeyedQueueVirtualSamples, fullVirtualSamplePoolLosesTheEntry)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.virtualWriterListProperty.virtualSampleGrowth = {1, 1, 1};
    recreate(p);
    PRESReaderQueueVirtualWriter *vw = holdGap();
    ASSERT_NE(vw, nullptr);
    forward(rwq, 3, 3, 13);
    ASSERT_EQ(waiting(vw), 1);
    const PRESPsReaderQueueIntakeResult r = forward(rwq, 4, 4, 14);
    EXPECT_EQ(r.lostCount, 1);
    EXPECT_EQ(r.lostReason, PRES_PS_READER_QUEUE_LOST_VIRTUAL_SAMPLE_LIMIT);
    EXPECT_TRUE(logtest::logged("virtual sample"));
    EXPECT_EQ(q->reservedSampleCount - q->polledSampleCount, 1);
    EXPECT_EQ(rwq->virtualQueueCount, 1);
}

TEST_F(UnkeyedQueueVirtualSamples, writerThatGoesTakesItsWaitingEntries)
{
    PRESReaderQueueVirtualWriter *vw = holdGap();
    ASSERT_NE(vw, nullptr);
    forward(rwq, 3, 3, 13);
    ASSERT_EQ(waiting(vw), 1);
    uint32_t mask = 0;
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    const ORXNtpTime now = clock.now;
    PRESPsReaderQueue_returnRemoteWriterQueue(q, rwq, &mask, states, &now, nullptr);
    rwq = addWriter(0x302);
    EXPECT_EQ(waiting(vw), 0);
    EXPECT_EQ(q->reservedSampleCount - q->polledSampleCount, 0);
    forward(second, 2, 2, 92);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 92}));
}

/* Group access scope: one commit of a virtual writer shared by two readers
 * of a subscriber changes both; each changed queue's notice joins the
 * committing queue's changed-queue list once, for the service. */
TEST_F(UnkeyedQueueVirtualSamples, groupCommitCollectsTheNoticeOfEveryChangedQueueOnce)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.childProperty.accessScope = 2;
    recreate(p);
    PRESPsReaderQueue *a = q;
    PRESPsReaderQueueResources resources = makeResources();
    resources.clock = &clock.parent;
    resources.groupVirtualWriterList = a->virtualWriterList;
    p.base.virtualWriterMode = 2;
    p.childProperty.historyKind = 1;
    PRESPsReaderQueue *b = PRESPsReaderQueue_new(&p, &resources, nullptr);
    ASSERT_NE(b, nullptr);
    PRESPsReaderQueue_enable(b, &clock.now);
    q = b;
    PRESPsReaderQueueRemoteWriterQueue *writerOfB = addWriter(0x302);
    q = a;
    forward(rwq, 1, 1, 11);
    ASSERT_EQ(VRAKInlineList_getSize(&a->changedQueueList), 1);
    /* A writer that received 1 and announced 3 may still send 2: B's copy
     * of 3 waits. */
    PRESReaderQueueVirtualWriter *vw = virtualWriter();
    ASSERT_NE(vw, nullptr);
    PRESReaderQueueVirtualSampleParams params;
    memset(&params, 0, sizeof(params));
    params.physicalGuid = writerGuid(0x902);
    params.remoteReliabilityKind = 1;
    params.firstRelevantSn = &second->firstUncommittedSn;
    int32_t reason = 0, existed = 0;
    PRESReaderQueuePhysicalWriter *pw =
        PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, &reason, &existed, &params);
    ASSERT_NE(pw, nullptr);
    pw->receivedVirtualSn = {0, 1};
    pw->announcedVirtualSn = {0, 3};
    q = b;
    forward(writerOfB, 1, 3, 33);
    EXPECT_EQ(waiting(vw), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&b->changedQueueList), 0);
    EXPECT_EQ(VRAKInlineListNode_getList(&b->changeNotice.node), nullptr);
    /* A's 2 lets B's 3 go in the same commit. */
    q = a;
    const PRESPsReaderQueueIntakeResult r = forward(rwq, 2, 2, 12);
    EXPECT_EQ(r.newData, 1);
    EXPECT_EQ(waiting(vw), 0);
    ASSERT_EQ(VRAKInlineList_getSize(&a->changedQueueList), 2);
    EXPECT_EQ(VRAKInlineListNode_getList(&a->changeNotice.node), &a->changedQueueList);
    EXPECT_EQ(VRAKInlineListNode_getList(&b->changeNotice.node), &a->changedQueueList);
    EXPECT_EQ(b->changeNotice.newData, 1);
    EXPECT_EQ(b->changeNotice.keyHashLength, 16);
    EXPECT_EQ(b->changeNotice.stateMask, PRESPsReaderQueue_computeReadConditionState(b));
    EXPECT_EQ(a->changeNotice.newData, 1);
    q = b;
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{33}));
    PRESPsReaderQueue_delete(b, nullptr);
    q = a;
    /* The deleted queue's notice left the list with it. */
    EXPECT_EQ(VRAKInlineList_getSize(&a->changedQueueList), 1);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12}));
}

/* Without group access scope no notice is collected. */
TEST_F(UnkeyedQueueVirtualSamples, topicScopeCommitCollectsNoNotice)
{
    offerFrom(rwq, 1, 11);
    EXPECT_EQ(VRAKInlineList_getSize(&q->changedQueueList), 0);
    EXPECT_EQ(VRAKInlineListNode_getList(&q->changeNotice.node), nullptr);
}

} // namespace
