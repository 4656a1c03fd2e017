// Virtual readers and application acknowledgement: a table of reads,
// acknowledgements, sent messages and confirmations whose read-back state
// must equal the state written down by hand; the refusals and warnings of
// confirmations; virtual readers' lifecycle.
#include <gtest/gtest.h>

#include <string>

#include "VirtualWriterTestSupport.h"

namespace {

using namespace vwltest;

class VirtualReaderTest : public VirtualWriterFixture {
protected:
    void SetUp() override
    {
        VirtualWriterFixture::SetUp();
        PRESReaderQueueVirtualWriterListProperty p = property();
        p.acknowledgmentKind = PRES_ACK_KIND_APPLICATION_AUTO;
        p.responseDataSize = 4;
        ASSERT_NE(make(p), nullptr);
        vw_ = writer(7);
        ASSERT_NE(vw_, nullptr);
        VRAKInlineList_init(&message_.records);
        VRAKInlineList_init(&changed_);
        /* Two reliable writers of the stream, both in the acknowledgement
         * message; a third that is in none. */
        for (uint32_t id : {1u, 2u, 3u}) {
            SampleArgs args(id, 1);
            args.params.appAckMessage = id == 3 ? nullptr : &message_;
            int32_t reason = 0;
            ASSERT_NE(PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw_, &reason, nullptr, &args.params), nullptr);
        }
    }

    /* The acknowledgement part of the snapshot. */
    std::string ackState()
    {
        const std::string all = snapshot(list_);
        return all.substr(all.find("ack{"));
    }

    int32_t confirm(uint32_t physical, uint32_t virtualId, int32_t epoch)
    {
        const MIGRtpsGuid pw = guid(physical, 0x0101u);
        const PRESReaderQueueAppAckConfirmation c = {guid(virtualId), epoch};
        const PRESReaderQueueAppAckConfirmationSeq seq = {1, &c};
        const ORXNtpTime expiry = {0, 0};
        return PRESReaderQueueVirtualWriterList_confirmAcknowledgement(list_, &changed_, nullptr, &pw, &seq, &expiry);
    }

    PRESReaderQueueVirtualWriter *vw_ = nullptr;
    PRESReaderQueueAppAckMessage message_;
    VRAKInlineList changed_;
};

TEST_F(VirtualReaderTest, AcknowledgementListsFollowReadsEpochsAndConfirmations)
{
    struct Step {
        const char *op;
        int64_t a, b;
        int32_t result;
        int32_t changed; /* the changed flag, or the size of the changed-state list */
        const char *state;
    } const steps[] = {
        {"read", 1, 0, 1, 0, "ack{} pend{} read{1} epoch 0 await 0 wait 0"},
        {"read", 2, 0, 1, 0, "ack{} pend{} read{1-2} epoch 0 await 0 wait 0"},
        {"read", 4, 0, 1, 0, "ack{} pend{} read{1-2,4} epoch 0 await 0 wait 0"},
        {"unread", 4, 0, 1, 0, "ack{} pend{} read{1-2} epoch 0 await 0 wait 0"},
        {"read", 3, 0, 1, 0, "ack{} pend{} read{1-3} epoch 0 await 0 wait 0"},
        /* The acknowledged list changes: a new epoch, both message writers awaited. */
        {"ackAll", 0, 0, 1, 1, "ack{1-3} pend{} read{} epoch 1 await 2 wait 0"},
        {"ackAll", 0, 0, 1, 0, "ack{1-3} pend{} read{} epoch 1 await 2 wait 0"},
        {"ack", 2, 0, 1, 0, "ack{1-3} pend{} read{} epoch 1 await 2 wait 0"},
        {"ack", 5, 0, 1, 1, "ack{1-3,5} pend{} read{} epoch 2 await 2 wait 0"},
        {"sent", 0, 0, 1, 0, "ack{1-3,5} pend{} read{} epoch 2 await 2 wait 1"},
        /* While a confirmation is awaited only the pending list changes. */
        {"ack", 6, 0, 1, 0, "ack{1-3,5} pend{6} read{} epoch 2 await 2 wait 1"},
        {"ackRange", 8, 9, 1, 0, "ack{1-3,5} pend{6,8-9} read{} epoch 2 await 2 wait 1"},
        {"read", 10, 0, 1, 0, "ack{1-3,5} pend{6,8-9} read{10} epoch 2 await 2 wait 1"},
        {"ackAll", 0, 0, 1, 0, "ack{1-3,5} pend{6,8-10} read{} epoch 2 await 2 wait 1"},
        /* An older epoch is ignored; a newer one is refused with a warning. */
        {"confirm1", 1, 0, 1, 0, "ack{1-3,5} pend{6,8-10} read{} epoch 2 await 2 wait 1"},
        {"confirm1", 3, 0, 1, 0, "ack{1-3,5} pend{6,8-10} read{} epoch 2 await 2 wait 1"},
        {"confirm1", 2, 0, 1, 0, "ack{1-3,5} pend{6,8-10} read{} epoch 2 await 1 wait 1"},
        {"confirm1", 2, 0, 1, 0, "ack{1-3,5} pend{6,8-10} read{} epoch 2 await 1 wait 1"},
        /* The last awaited writer confirms: pending joins, a new epoch. */
        {"confirm2", 2, 0, 1, 1, "ack{1-3,5-6,8-10} pend{} read{} epoch 3 await 2 wait 0"},
        /* 7 carries response data as 5 and 6 do: it joins them, not 8-10. */
        {"ack", 7, 0, 1, 1, "ack{1-3,5-7,8-10} pend{} read{} epoch 4 await 2 wait 0"},
        {"ack", -1, 0, 1, 0, "ack{1-3,5-7,8-10} pend{} read{} epoch 4 await 2 wait 0"},
        {"ackRange", 12, 11, 0, 0, "ack{1-3,5-7,8-10} pend{} read{} epoch 4 await 2 wait 0"},
        {"ackRange", 20, 22, 1, 1, "ack{1-3,5-7,8-10,20-22} pend{} read{} epoch 5 await 2 wait 0"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.op) + " " + std::to_string(s.a) + " " + std::to_string(s.b));
        const std::string op = s.op;
        const VRAKSequenceNumber a = s.a < 0 ? kUnknownSn : sn(s.a);
        const VRAKSequenceNumber b = sn(s.b);
        int32_t result = -1;
        int32_t changed = 0;
        if (op == "read") {
            result = PRESReaderQueueVirtualWriterList_assertReadSequenceNumber(list_, vw_, &a);
        } else if (op == "unread") {
            result = PRESReaderQueueVirtualWriterList_deleteReadSequenceNumber(vw_, &a, nullptr);
        } else if (op == "ackAll") {
            result =
                PRESReaderQueueVirtualWriterList_acknowledgeAllReadSamples(list_, &changed_, nullptr, nullptr, nullptr);
            changed = changed_.size;
        } else if (op == "ack") {
            const char data[4] = {'r', 'e', 's', 'p'};
            const VRAKBuffer response = {4, const_cast<char *>(data)};
            result = PRESReaderQueueVirtualWriter_acknowledgeVirtualSample(vw_, nullptr, &changed, &a, &response,
                                                                           nullptr, 0);
        } else if (op == "ackRange") {
            result = PRESReaderQueueVirtualWriter_acknowledgeVirtualSamples(vw_, &changed, nullptr, &a, &b, nullptr,
                                                                            nullptr);
        } else if (op == "sent") {
            PRESReaderQueueVirtualWriterList_setWaitingForAppAckConf(list_, &message_);
            result = 1;
        } else {
            result = confirm(op == "confirm1" ? 1u : 2u, 7, (int32_t)s.a);
            changed = changed_.size;
        }
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(changed, s.changed);
        EXPECT_EQ(ackState(), s.state);
    }
    EXPECT_EQ(vw_->acknowledgedSampleCount, 4) << "the pending numbers that joined: 6, 8, 9, 10";
}

/* A confirmation naming an unknown writer fails; one from a writer that is in
 * no message, or with an epoch from the future, is answered with a warning
 * and ignored; a reader without acknowledgement refuses it. */
TEST_F(VirtualReaderTest, ConfirmationsThatCannotApply)
{
    const VRAKSequenceNumber one = sn(1);
    int32_t changed = 0;
    ASSERT_EQ(PRESReaderQueueVirtualWriter_acknowledgeVirtualSample(vw_, nullptr, &changed, &one, nullptr, nullptr, 0),
              1);
    PRESReaderQueueVirtualWriterList_setWaitingForAppAckConf(list_, &message_);
    const std::string before = ackState();
    struct Case {
        uint32_t physical, virtualId;
        int32_t epoch;
        int32_t result;
        const char *logged;
    } const cases[] = {
        {1, 99, 1, 0, "!get unknown virtual writer"},
        {42, 7, 1, 0, "!get unknown physical remote writer"},
        {3, 7, 1, 1, "!unexpected acknowledgment from non reliable writer"},
        {1, 7, 5, 1, "!incorrect epoch received"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        logtest::clearCaptured();
        EXPECT_EQ(confirm(c.physical, c.virtualId, c.epoch), c.result);
        EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        EXPECT_EQ(ackState(), before);
    }
    logtest::clearCaptured();
    const MIGRtpsGuid pw = guid(1, 0x0101u);
    const PRESReaderQueueAppAckConfirmationSeq none = {0, nullptr};
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_confirmAcknowledgement(nullptr, &changed_, nullptr, &pw, &none, nullptr),
              0);
    EXPECT_TRUE(logtest::logged("does not support app ack")) << logtest::allLogged();
}

/* A sent message that also names a writer the list does not know: the
 * known one still waits for confirmation. */
TEST_F(VirtualReaderTest, UnknownWriterInASentMessageLeavesTheOthersWaiting)
{
    const VRAKSequenceNumber one = sn(1);
    ASSERT_EQ(PRESReaderQueueVirtualWriter_acknowledgeVirtualSample(vw_, nullptr, nullptr, &one, nullptr, nullptr, 0),
              1);
    PRESReaderQueueAppAckRecord stranger = {};
    stranger.virtualGuid = guid(99);
    VRAKInlineList_addNodeToFrontEA(&message_.records, &stranger.node);
    logtest::clearCaptured();
    PRESReaderQueueVirtualWriterList_setWaitingForAppAckConf(list_, &message_);
    EXPECT_TRUE(logtest::logged("unknown virtual writer")) << logtest::allLogged();
    EXPECT_EQ(vw_->appAckState->waitingForConfirmation, 1);
    VRAKInlineList_removeNodeEA(&message_.records, &stranger.node);
}

/* Removing a physical writer takes it out of the awaited writers and the
 * message; the remaining one's confirmation completes the epoch. */
TEST_F(VirtualReaderTest, RemovedWriterIsNoLongerAwaited)
{
    const VRAKSequenceNumber one = sn(1);
    const VRAKSequenceNumber two = sn(2);
    ASSERT_EQ(PRESReaderQueueVirtualWriter_acknowledgeVirtualSample(vw_, nullptr, nullptr, &one, nullptr, nullptr, 0),
              1);
    PRESReaderQueueVirtualWriterList_setWaitingForAppAckConf(list_, &message_);
    ASSERT_EQ(PRESReaderQueueVirtualWriter_acknowledgeVirtualSample(vw_, nullptr, nullptr, &two, nullptr, nullptr, 0),
              1);
    EXPECT_EQ(message_.records.size, 2);
    const MIGRtpsGuid first = guid(1, 0x0101u);
    ASSERT_EQ(PRESReaderQueueVirtualWriter_removePhysicalWriter(vw_, &first), 1);
    EXPECT_EQ(message_.records.size, 1);
    EXPECT_EQ(ackState(), "ack{1} pend{2} read{} epoch 1 await 1 wait 1");
    EXPECT_EQ(confirm(2, 7, 1), 1);
    EXPECT_EQ(ackState(), "ack{1-2} pend{} read{} epoch 2 await 1 wait 0");
}

/* Virtual readers: made without a database, refused with one, all deleted
 * with the list. An acknowledgment kind the list does not know makes no
 * virtual writer. */
TEST_F(VirtualReaderTest, VirtualReadersAndAnUnknownAcknowledgmentKind)
{
    const MIGRtpsGuid readerGuid = guid(0x100);
    PRESReaderQueueVirtualReader *vr =
        PRESReaderQueueVirtualWriterList_newVirtualReader(list_, &readerGuid, nullptr, nullptr);
    ASSERT_NE(vr, nullptr);
    EXPECT_EQ(vr->odbcState, nullptr);
    EXPECT_EQ(list_->virtualReaders.size, 1);
    ASSERT_NE(PRESReaderQueueVirtualWriterList_newVirtualReader(list_, &readerGuid, nullptr, nullptr), nullptr);
    PRESReaderQueueVirtualWriterList_deleteVirtualReader(list_, vr);
    EXPECT_EQ(list_->virtualReaders.size, 1); /* the other goes with the list */

    PRESReaderQueueVirtualWriterListProperty p = property();
    p.acknowledgmentKind = 7;
    ASSERT_NE(make(p), nullptr);
    logtest::clearCaptured();
    int32_t reason = 0;
    const MIGRtpsGuid g = guid(1);
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_assertVirtualWriter(list_, nullptr, &reason, &g, 0), nullptr);
    EXPECT_EQ(reason, PRES_READER_QUEUE_FAIL_REASON_ERROR);
    EXPECT_TRUE(logtest::logged("Incorrect acknowledgment kind")) << logtest::allLogged();
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_getVirtualWriterCount(list_), 0);
}

} // namespace
