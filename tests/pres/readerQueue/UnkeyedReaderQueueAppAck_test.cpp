/* Application acknowledgement in the unkeyed reader queue: the count of a
 * range, the per-writer count that makes an APP_ACK due, the explicit
 * acknowledgement operations, the writer's state for the message, the gaps a
 * committed entry skips, and finding a polled sample by virtual identity. */
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"

#include "UnkeyedQueueReadFixture.h"
#include "support/WriterInfos.h"
#include "mig/rtps/WriterInfoList.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"

#include <memory>
#include <vector>

namespace {

using namespace urqtest;

// One range with both ends included and the count expected for it.
struct RangeCase {
    VRAKSequenceNumber first;
    VRAKSequenceNumber last;
    uint32_t count;
};

// The count is the high difference times 0xFFFFFFFF plus the low difference plus one, held to 32
// bits. For 1 to 10 that is 10 - 1 + 1 = 10; for 9 to 8, an empty range, it is 0 and does not
// wrap. Two high steps already exceed 32 bits and give the cap.
TEST(UnkeyedQueueAppAckCount, rangeCountUsesTheWordMultiplierAndIsCapped)
{
    // clang-format off
    const RangeCase cases[] = {
        {{0, 7}, {0, 7}, 1u},
        {{0, 1}, {0, 10}, 10u},
        {{0, 5}, {1, 4}, 0xFFFFFFFFu},          /* one high step: 0xFFFFFFFF x 1 + 0 */
        {{0, 0xFFFFFFFFu}, {1, 0}, 0xFFFFFFFFu}, /* 0xFFFFFFFF + 2, capped */
        {{0, 9}, {0, 8}, 0u},
        {{3, 1}, {5, 1}, 0xFFFFFFFFu},
    };
    // clang-format on
    for (const RangeCase &c : cases) {
        EXPECT_EQ(PRESPsReaderQueue_countAcknowledgedRange(&c.first, &c.last), c.count)
            << c.first.high << ":" << c.first.low << " .. " << c.last.high << ":" << c.last.low;
    }
}

// The listener callback is a plain function, so its count and its answer are globals; they outlive
// a test, which is why SetUp resets them.
int gSendCalls = 0;
// What the next callbacks return; 0 plays a send that failed.
int32_t gSendAnswer = 1;

// Stands in for sending the APP_ACK: it sends nothing and only counts how often the queue asked.
int32_t countSend(const PRESReaderQueueListener *, void *, PRESReaderQueueVirtualWriter *)
{
    ++gSendCalls;
    return gSendAnswer;
}

// Puts the read fixture on a reliable queue with virtual writers and application acknowledgement.
// Tests acknowledge through ackOne or the queue's own operations, then look at three traces: the
// writer's pending count, its place in the queue's pending list and the number of send callbacks.
class UnkeyedQueueAppAck : public UnkeyedQueueRead {
protected:
    void SetUp() override
    {
        UnkeyedQueueRead::SetUp();
        gSendCalls = 0;
        gSendAnswer = 1;
        // Filled in before recreate(), because create() hands the listener to the queue it makes;
        // the queue made by the base SetUp had none.
        sendListener.onSendAppAck = countSend;
        listener = &sendListener;
        recreate(3);
    }

    // Makes queue and writer anew, so pointers from state(), rwq or a virtual writer have to be
    // fetched again. It does not touch gSendCalls; a test that recreates after a send resets the
    // count itself.
    void recreate(int32_t samplesPerAppAck, int32_t ackResponse = 0, int32_t kind = PRES_ACK_KIND_APPLICATION_EXPLICIT)
    {
        PRESPsReaderQueueProperty p = makeProperty();
        p.base.reliabilityKind = 2;
        p.base.virtualWriterMode = 1;
        p.base.acknowledgmentKind = kind;
        p.childProperty.samplesPerAppAck = samplesPerAppAck;
        p.childProperty.ackResponseDataEnabled = ackResponse;
        // With the clock at 100 s, a response kept for 10 s expires at 110 s.
        p.childProperty.ackResponseKeepDuration = {10, 0};
        // Room for the 4 octets of response data that a test attaches.
        p.virtualWriterListProperty.responseDataSize = 16;
        p.childProperty.historyKind = 1;
        create(p);
        // The helpers below dereference both pointers without a check, so a writer made without
        // them ends here.
        ASSERT_NE(rwq->appAckState, nullptr);
        ASSERT_NE(rwq->virtualWriter, nullptr);
    }

    // Reads through rwq on each call, so it follows a recreate(); a pointer saved from it does
    // not.
    PRESReaderRemoteWriterQueueAppAckState *state()
    {
        return static_cast<PRESReaderRemoteWriterQueueAppAckState *>(rwq->appAckState);
    }

    // The return value says whether the call succeeded, and `acknowledged` whether the number was
    // new: repeating a number returns 1 but sets it to 0.
    int32_t ackOne(uint32_t sn, int32_t *acknowledged = nullptr)
    {
        const VRAKSequenceNumber s = {0, sn};
        return PRESPsReaderQueue_acknowledgeVirtualSample(q, acknowledged, nullptr, &rwq->writerVirtualGuid, &s,
                                                          nullptr, 0, nullptr);
    }

    /* Acknowledged, or acknowledged while the confirmation of the message
     * that became due is awaited. */
    bool acknowledged(PRESReaderQueueVirtualWriter *vw, uint32_t sn)
    {
        const VRAKSequenceNumber s = {0, sn};
        return VRAKSequenceNumberIntervalList_containsSequenceNumber(&vw->appAckState->acknowledgedList, &s) != 0 ||
               VRAKSequenceNumberIntervalList_containsSequenceNumber(&vw->appAckState->pendingList, &s) != 0;
    }

    // The writer is due when its node is linked in this queue's pending list; membership is the
    // only mark looked at, so it also holds after a failed send.
    bool pending() { return VRAKInlineListNode_getList(&rwq->appAckPendingNode) == &q->appAckPendingList; }

    // A member, so that it outlives the queue that holds its address; callbacks other than
    // onSendAppAck stay null.
    PRESReaderQueueListener sendListener = {};
};

// With a threshold of 3 the count goes 1, 2, stays 2 on the repeated number, and on the third new
// number the writer is queued, the listener called once and the count set back to 0.
TEST_F(UnkeyedQueueAppAck, thirdAcknowledgedSampleMakesTheMessageDueOnce)
{
    int32_t fresh = 0;
    ASSERT_EQ(ackOne(1, &fresh), 1);
    EXPECT_EQ(fresh, 1);
    ASSERT_EQ(ackOne(2), 1);
    EXPECT_EQ(state()->pendingAckCount, 2);
    EXPECT_FALSE(pending());
    EXPECT_EQ(gSendCalls, 0);
    ASSERT_EQ(ackOne(1, &fresh), 1); /* already acknowledged: not counted */
    EXPECT_EQ(fresh, 0);
    EXPECT_EQ(state()->pendingAckCount, 2);
    ASSERT_EQ(ackOne(3), 1);
    EXPECT_TRUE(pending());
    EXPECT_EQ(gSendCalls, 1);
    EXPECT_EQ(state()->pendingAckCount, 0);
    EXPECT_EQ(VRAKInlineList_getSize(&q->appAckPendingList), 1);
    // The number may have moved to the list awaiting confirmation by now, which acknowledged()
    // accepts as well.
    EXPECT_TRUE(acknowledged(rwq->virtualWriter, 3));
}

// The range 1 to 3 counts exactly 3 and so reaches the threshold. The refused send does not fail
// the acknowledgement, which still returns 1, and the writer keeps its place in the list.
TEST_F(UnkeyedQueueAppAck, failedSendIsLoggedAndTheWriterStaysPending)
{
    gSendAnswer = 0;
    const VRAKSequenceNumber first = {0, 1}, last = {0, 3};
    // Passes the virtual writer directly; the other range tests pass null and leave the queue to
    // find it by GUID.
    ASSERT_EQ(PRESPsReaderQueue_acknowledgeVirtualSamples(q, rwq->virtualWriter, &rwq->writerVirtualGuid, &first, &last,
                                                          nullptr),
              1);
    EXPECT_TRUE(logtest::logged("sent AppAck message"));
    EXPECT_TRUE(pending());
}

// A range is counted as a whole: 10 against a threshold of 3 gives one message, not three, and no
// remainder is carried over in the count.
TEST_F(UnkeyedQueueAppAck, rangeAboveTheThresholdIsDueAtOnce)
{
    const VRAKSequenceNumber first = {0, 1}, last = {0, 10};
    ASSERT_EQ(PRESPsReaderQueue_acknowledgeVirtualSamples(q, nullptr, &rwq->writerVirtualGuid, &first, &last, nullptr),
              1);
    EXPECT_TRUE(pending());
    EXPECT_EQ(gSendCalls, 1);
    EXPECT_EQ(state()->pendingAckCount, 0);
    /* The same range again acknowledges nothing new. */
    ASSERT_EQ(PRESPsReaderQueue_acknowledgeVirtualSamples(q, nullptr, &rwq->writerVirtualGuid, &first, &last, nullptr),
              1);
    // Still the one call from the first range.
    EXPECT_EQ(gSendCalls, 1);
}

// A samplesPerAppAck of -1 turns the counting off, while the acknowledgements themselves are still
// recorded.
TEST_F(UnkeyedQueueAppAck, noCountingWithMinusOne)
{
    recreate(-1);
    for (uint32_t sn = 1; sn <= 5; ++sn) ASSERT_EQ(ackOne(sn), 1);
    // Spans two high steps, so its count is capped at 0xFFFFFFFF, the very value that forces a
    // message in the next test; an application's range that large must still not make one due.
    const VRAKSequenceNumber first = {0, 6}, last = {2, 0};
    ASSERT_EQ(PRESPsReaderQueue_acknowledgeVirtualSamples(q, nullptr, &rwq->writerVirtualGuid, &first, &last, nullptr),
              1);
    EXPECT_EQ(gSendCalls, 0);
    EXPECT_FALSE(pending());
    EXPECT_EQ(state()->pendingAckCount, 0);
    EXPECT_TRUE(acknowledged(rwq->virtualWriter, 5));
}

// The count 0xFFFFFFFF makes the message due even where counting is off, so a newly found physical
// writer does not depend on the threshold.
TEST_F(UnkeyedQueueAppAck, newPhysicalWriterCountForcesTheMessage)
{
    recreate(-1);
    PRESPsReaderQueue_assertAckedRemoteWritersFromVirtualWriter(q, rwq->virtualWriter, 0xFFFFFFFFu);
    EXPECT_TRUE(pending());
    EXPECT_EQ(gSendCalls, 1);
}

TEST_F(UnkeyedQueueAppAck, unknownVirtualWriterAcknowledgesNothing)
{
    const MIGRtpsGuid unknown = writerGuid(0x7777);
    const VRAKSequenceNumber s = {0, 1};
    // Starts at a value the call can't produce by leaving it alone, so the 0 checked below must
    // have been written.
    int32_t fresh = 5;
    EXPECT_EQ(PRESPsReaderQueue_acknowledgeVirtualSample(q, &fresh, nullptr, &unknown, &s, nullptr, 0, nullptr), 0);
    EXPECT_EQ(fresh, 0);
    EXPECT_TRUE(logtest::logged("virtual writer for guid"));
    // Without this the message logged by the first call would satisfy the check after the second.
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsReaderQueue_acknowledgeVirtualSamples(q, nullptr, &unknown, &s, &s, nullptr), 0);
    EXPECT_TRUE(logtest::logged("virtual writer for guid"));
    EXPECT_EQ(gSendCalls, 0);
    EXPECT_EQ(state()->pendingAckCount, 0);
}

/* Service writers (kind 1) are owed acknowledgements with appAckWriterMode
 * 1 only when they force them; best-effort writers never. */
TEST_F(UnkeyedQueueAppAck, stateIsOwedByWriterKindAndMode)
{
    // The fields are changed step by step on one writer, so each check builds on the state the
    // former ones left.
    EXPECT_EQ(PRESPsReaderQueue_getRemoteWriterAppAckState(q, rwq), state());
    rwq->kind = 1;
    EXPECT_EQ(PRESPsReaderQueue_getRemoteWriterAppAckState(q, rwq), state());
    // The mode matters only together with kind 1, which alone changed nothing in the check before.
    q->childProperty.appAckWriterMode = 1;
    EXPECT_EQ(PRESPsReaderQueue_getRemoteWriterAppAckState(q, rwq), nullptr);
    // Forcing overrides the mode, but not best effort: the next step still yields null with the
    // flag set.
    state()->forceAppAck = 1;
    EXPECT_EQ(PRESPsReaderQueue_getRemoteWriterAppAckState(q, rwq), state());
    rwq->bestEffort = 1;
    EXPECT_EQ(PRESPsReaderQueue_getRemoteWriterAppAckState(q, rwq), nullptr);
    // Puts the writer back as it was made before TearDown deletes the queue.
    rwq->bestEffort = 0;
    rwq->kind = 0;
}

// Marks the numbers read in the virtual writer list directly, with no sample offered.
// Acknowledging all of them covers 1 to 4, and 4 is past the threshold of 3, so exactly one
// message becomes due.
TEST_F(UnkeyedQueueAppAck, allReadSamplesAreAcknowledgedAndCounted)
{
    for (uint32_t sn = 1; sn <= 4; ++sn) {
        const VRAKSequenceNumber s = {0, sn};
        ASSERT_EQ(
            PRESReaderQueueVirtualWriterList_assertReadSequenceNumber(q->virtualWriterList, rwq->virtualWriter, &s), 1);
    }
    ASSERT_EQ(PRESPsReaderQueue_acknowledgeAllReadSamples(q, nullptr), 1);
    EXPECT_TRUE(acknowledged(rwq->virtualWriter, 4));
    EXPECT_TRUE(pending());
    EXPECT_EQ(gSendCalls, 1);
}

// One acknowledgement stays below the threshold, so the count of 1 is still there to be copied.
TEST_F(UnkeyedQueueAppAck, acknowledgementStateForTheMessageIsCopied)
{
    ASSERT_EQ(ackOne(1), 1);
    PRESReaderRemoteWriterQueueAppAckState copy;
    // A pattern other than zero shows up any checked field that the call fails to write.
    memset(&copy, 0xAB, sizeof(copy));
    ASSERT_EQ(PRESPsReaderQueueRemoteWriterQueue_getAcknowledgementState(rwq, &copy), 1);
    EXPECT_EQ(copy.pendingAckCount, 1);
    EXPECT_EQ(VRAKInlineList_getSize(&copy.message.records), 1);
    // Fetching the state is more than a read: it leaves the virtual writer waiting for the
    // confirmation of the message built from it.
    EXPECT_EQ(rwq->virtualWriter->appAckState->waitingForConfirmation, 1);
}

// The same 4 octets are passed to both queues. With responses disabled the number is acknowledged
// but its interval carries no data; enabled, it keeps all 4 and gets an expiration time.
TEST_F(UnkeyedQueueAppAck, responseDataIsKeptOnlyWhenEnabled)
{
    char bytes[4] = {1, 2, 3, 4};
    VRAKBuffer data = {4, bytes};
    const VRAKSequenceNumber s = {0, 1};
    ASSERT_EQ(
        PRESPsReaderQueue_acknowledgeVirtualSample(q, nullptr, nullptr, &rwq->writerVirtualGuid, &s, &data, 0, nullptr),
        1);
    const VRAKSequenceNumberInterval *kept =
        VRAKSequenceNumberIntervalList_getFirstInterval(&rwq->virtualWriter->appAckState->acknowledgedList);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->userData.length, 0);
    recreate(3, 1);
    ASSERT_EQ(
        PRESPsReaderQueue_acknowledgeVirtualSample(q, nullptr, nullptr, &rwq->writerVirtualGuid, &s, &data, 0, nullptr),
        1);
    // Looked up again, since the earlier interval belonged to the queue that recreate() deleted.
    kept = VRAKSequenceNumberIntervalList_getFirstInterval(&rwq->virtualWriter->appAckState->acknowledgedList);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->userData.length, 4);
    // 100 s on the test clock plus the keep duration of 10 s.
    EXPECT_EQ(kept->expirationTime.sec, 110);
}

/* A writer forwards samples of another virtual writer with virtual numbers
 * 1, 3 and 6: 2, 4 and 5 were never presented and are acknowledged at once,
 * and so are the writer's own numbers 1 to 3. */
TEST_F(UnkeyedQueueAppAck, gapsOfACommittedEntryAreAcknowledged)
{
    recreate(3, 0, PRES_ACK_KIND_APPLICATION_AUTO);
    const MIGRtpsGuid original = writerGuid(0x3C2);
    const uint32_t virtualSns[] = {1, 3, 6};
    // Writer numbers 1, 2 and 3 carry virtual numbers 1, 3 and 6 with the values 10, 11 and 12.
    for (uint32_t i = 0; i < 3; ++i) {
        Bytes identity = guidBytes(original);
        const Bytes sn = snBytes(0, virtualSns[i], true);
        identity.insert(identity.end(), sn.begin(), sn.end());
        Bytes qos;
        putParameter(qos, 0x0061, identity, true);
        putSentinel(qos, true);
        Message m;
        makeData(m, true, i + 1, 10 + i, rwq->writerGuid, qos);
        PRESPsReaderQueueNewDataParams np;
        memset(&np, 0, sizeof(np));
        np.remoteWriterQueue = rwq;
        np.receivedSample = m.record();
        // Each message commits itself, and the gaps are acknowledged on commit; offerVirtual
        // leaves this number zero, so the parameters are filled in here.
        np.commitSn = {0, i + 1};
        np.relevanceSn = {0, i + 2};
        np.reservedCount = -1;
        np.arrivalTime = clock.now;
        PRESPsReaderQueueIntakeResult result = {};
        ASSERT_EQ(PRESPsReaderQueue_newData(q, &result, &np, nullptr), 1);
    }
    PRESReaderQueueVirtualWriter *vw =
        PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &original);
    ASSERT_NE(vw, nullptr);
    EXPECT_EQ(vw->lastCommittedVirtualSn.low, 6u);
    for (uint32_t sn : {2u, 4u, 5u}) EXPECT_TRUE(acknowledged(vw, sn)) << sn;
    // The presented numbers wait until their samples have been handed back; only the gaps are
    // settled by the commit.
    for (uint32_t sn : {1u, 3u, 6u}) EXPECT_FALSE(acknowledged(vw, sn)) << sn;
    for (uint32_t sn : {1u, 2u, 3u}) EXPECT_TRUE(acknowledged(rwq->virtualWriter, sn)) << sn;

    const VRAKSequenceNumber three = {0, 3}, four = {0, 4};
    PRESPsReaderQueueSample *found = PRESPsReaderQueue_findSampleByVirtualIdentity(q, &original, &three);
    ASSERT_NE(found, nullptr);
    // Virtual number 3 came as the writer's second sample, hence 10 + 1.
    EXPECT_EQ(static_cast<ToySample *>(found->userSample)->value, 11u);
    EXPECT_EQ(PRESPsReaderQueue_findSampleByVirtualIdentity(q, &original, &four), nullptr);
    // The writer did send a number 3 of its own, but that sample's identity is the original
    // writer's number 6, so this lookup finds nothing.
    EXPECT_EQ(PRESPsReaderQueue_findSampleByVirtualIdentity(q, &rwq->writerGuid, &three), nullptr);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{10, 11, 12}));
}

/* With automatic acknowledgement a finish acknowledges what it hands back,
 * read or taken, on the samples' virtual writer, and the third such sample
 * makes the writer's APP_ACK due; nothing is acknowledged while the samples
 * are on loan. An explicit reader's finish leaves that to the
 * application. */
TEST_F(UnkeyedQueueAppAck, finishAcknowledgesWhatItHandsBackOnlyWithTheAutomaticKind)
{
    // One sequence for both kinds; recreate() gives each a fresh queue and writer, but the send
    // count has to be cleared by hand.
    for (int32_t kind : {PRES_ACK_KIND_APPLICATION_AUTO, PRES_ACK_KIND_APPLICATION_EXPLICIT}) {
        SCOPED_TRACE(kind);
        const bool automatic = kind == PRES_ACK_KIND_APPLICATION_AUTO;
        recreate(3, 0, kind);
        gSendCalls = 0;
        for (uint32_t sn = 1; sn <= 3; ++sn) offerFrom(rwq, sn, 10 + sn, 0, -1, sn);
        Loan loan;
        // Limited to two of the three samples, so the third shows that a finish leaves alone what
        // was not lent.
        ASSERT_EQ(readOrTake(false, loan, selection(2)), 1);
        ASSERT_EQ(loan.infoCount, 2);
        EXPECT_FALSE(acknowledged(rwq->virtualWriter, 1)) << "on loan";
        release(loan);
        EXPECT_EQ(acknowledged(rwq->virtualWriter, 1), automatic);
        EXPECT_EQ(acknowledged(rwq->virtualWriter, 2), automatic);
        EXPECT_FALSE(acknowledged(rwq->virtualWriter, 3)) << "never handed out";
        // Two acknowledged samples are still one short of the threshold, so no send is expected
        // yet.
        EXPECT_EQ(state()->pendingAckCount, automatic ? 2 : 0);
        EXPECT_EQ(gSendCalls, 0);

        // The read left all three in the queue, so the take returns them all. Numbers 1 and 2 are
        // acknowledged already and only 3 counts as new, which brings the count from 2 to 3.
        EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12, 13}));
        EXPECT_EQ(acknowledged(rwq->virtualWriter, 3), automatic);
        EXPECT_EQ(pending(), automatic) << "the third acknowledged sample makes the message due";
        EXPECT_EQ(gSendCalls, automatic ? 1 : 0);
    }
}

using writerinfotest::WriterInfos;

// Counting is off here, so the message can only be due because of the new physical writer.
TEST_F(UnkeyedQueueAppAck, firstWriterInfoMakesAPhysicalWriterAndForcesTheMessage)
{
    recreate(-1);
    const MIGRtpsGuid relayed = writerGuid(0x5C2);
    WriterInfos infos;
    infos.add(rwq->writerGuid, {relayed, rwq->writerVirtualGuid}, 3);
    PRESPsReaderQueueIntakeResult result = {};
    int32_t fresh = 0;
    PRESPsReaderQueue_newWriterInfo(q, &result, &fresh, rwq, infos.list(), nullptr);
    EXPECT_EQ(fresh, 1);
    EXPECT_TRUE(pending());
    EXPECT_EQ(gSendCalls, 1);
    PRESReaderQueueVirtualWriter *vw =
        PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &relayed);
    ASSERT_NE(vw, nullptr);
    PRESReaderQueuePhysicalWriter *pw = PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &rwq->writerGuid);
    ASSERT_NE(pw, nullptr);
    // The number given with the writer information becomes what this physical writer has available
    // of the relayed virtual writer.
    EXPECT_EQ(pw->availableVirtualSn.low, 3u);
    /* The same information again: nothing new. */
    WriterInfos again;
    // A higher number for a known pair only raises the available number, from 3 to 4; it reports
    // nothing new and asks for no second message.
    again.add(rwq->writerGuid, {relayed}, 4);
    PRESPsReaderQueue_newWriterInfo(q, &result, &fresh, rwq, again.list(), nullptr);
    EXPECT_EQ(fresh, 0);
    EXPECT_EQ(gSendCalls, 1);
    EXPECT_EQ(pw->availableVirtualSn.low, 4u);
}

// The list describes only another writer than the one it is offered for, so the call returns 0,
// clears `fresh` and leaves the relayed virtual writer uncreated.
TEST_F(UnkeyedQueueAppAck, writerInfoWithoutTheWritersOwnChangesNothing)
{
    const MIGRtpsGuid relayed = writerGuid(0x5C2);
    WriterInfos infos;
    infos.add(writerGuid(0x902), {relayed}, 3);
    PRESPsReaderQueueIntakeResult result = {};
    int32_t fresh = 5;
    EXPECT_EQ(PRESPsReaderQueue_newWriterInfo(q, &result, &fresh, rwq, infos.list(), nullptr), 0);
    EXPECT_EQ(fresh, 0);
    EXPECT_TRUE(logtest::logged("writer info"));
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &relayed), nullptr);
}

TEST_F(UnkeyedQueueAppAck, fullVirtualWriterListSkipsOnlyTheRefusedWriter)
{
    // Built here and not through recreate(), which offers no way to bound the virtual writers.
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.reliabilityKind = 2;
    p.base.virtualWriterMode = 1;
    p.base.acknowledgmentKind = PRES_ACK_KIND_APPLICATION_AUTO;
    p.childProperty.samplesPerAppAck = 3;
    // At most two virtual writers: rwq's own takes one place at creation and `first` the other, so
    // none is left for `refused`.
    p.virtualWriterListProperty.virtualWriterGrowth = {2, 2, 1};
    create(p);
    const MIGRtpsGuid first = writerGuid(0x5C2), refused = writerGuid(0x6C2);
    WriterInfos infos;
    // The order matters: the refused writer stands before rwq's own, so the last check proves that
    // processing went on after the refusal.
    infos.add(rwq->writerGuid, {first, refused, rwq->writerVirtualGuid}, 3);
    PRESPsReaderQueueIntakeResult result = {};
    int32_t fresh = 0;
    PRESPsReaderQueue_newWriterInfo(q, &result, &fresh, rwq, infos.list(), nullptr);
    EXPECT_TRUE(logtest::logged("exceeded max remote virtual writers"));
    EXPECT_NE(PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &first), nullptr);
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &refused), nullptr);
    PRESReaderQueuePhysicalWriter *own =
        PRESReaderQueueVirtualWriter_findPhysicalWriter(rwq->virtualWriter, &rwq->writerGuid);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->availableVirtualSn.low, 3u); /* processed after the refused one */
}

} // namespace
