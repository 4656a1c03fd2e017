/* The reliable reader's receive path: submessage scripts go as RTPS
 * messages through the real interpreter into the service; the recording
 * listener shows what the presentation layer was told (committed SNs,
 * reserved and lost counts), the records show the receive bitmap and the
 * statistics, and the harness's send port shows the answers. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "commend/facade/FacadeOperations.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "commend/srr/SrReaderReceiveTestSupport.h"
#include "commend/srr/SrReaderService.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/utility/RateLimiter.h"
#include "support/LogCapture.h"
#include "support/ParamName.h"

namespace {

using namespace srrtest;

/* A sequence number far beyond any receive window. */
constexpr uint64_t FAR_SN = 1ull << 40;

/* ---- DATA and GAP scripts ---------------------------------------------------------------- */

struct Counts {
    int64_t received, duplicate, outOfRange, rejected, gaps;
};

struct DataScript {
    const char *name;
    std::vector<std::vector<std::string>> messages;
    std::set<uint32_t> rejected; /* SNs the presentation layer refuses */
    std::vector<std::string> calls;
    uint32_t base;
    Counts counts;
};

class SrReaderDataScriptTest : public SrReaderReceiveTest, public ::testing::WithParamInterface<DataScript> {};

/* Each script ends with the listener calls, window and counters the
 * presentation layer and the statistics readers rely on; the reader's and
 * the writer's statistics move together. */
TEST_P(SrReaderDataScriptTest, ListenerCallsWindowAndStatistics)
{
    const DataScript &c = GetParam();
    start();
    recorder_.accept = [&c](const VRAKSequenceNumber &sn) { return c.rejected.count(sn.low) == 0; };
    for (const auto &m : c.messages) deliver(m);
    EXPECT_EQ(recorder_.calls, c.calls);
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.receivedBitmap.base.low, c.base);
    EXPECT_EQ(w.statistics.last_committed_sample_sequence_number.low, c.base - 1);
    const COMMENDLocalReaderStatistics rs = reader().statistics;
    const COMMENDMatchedPublicationStatistics &ws = w.statistics;
    EXPECT_EQ(ws.received_sample_count.total, c.counts.received);
    EXPECT_EQ(ws.duplicate_sample_count.total, c.counts.duplicate);
    EXPECT_EQ(ws.out_of_range_rejected_sample_count, c.counts.outOfRange);
    EXPECT_EQ(ws.rejected_sample_count.total, c.counts.rejected);
    EXPECT_EQ(ws.received_gap_count.total, c.counts.gaps);
    EXPECT_EQ(rs.received_sample_count.total, c.counts.received);
    EXPECT_EQ(rs.duplicate_sample_count.total, c.counts.duplicate);
    EXPECT_EQ(rs.duplicate_sample_count.change, c.counts.duplicate);
    EXPECT_EQ(rs.out_of_range_rejected_sample_count, c.counts.outOfRange);
    EXPECT_EQ(rs.rejected_sample_count.total, c.counts.rejected);
    EXPECT_EQ(rs.received_gap_count.total, c.counts.gaps);
    if (c.counts.duplicate > 0) {
        const int64_t size = (int64_t)data(1).size();
        EXPECT_EQ(ws.duplicate_sample_bytes.total, c.counts.duplicate * size) << "each duplicate's size, once";
        EXPECT_EQ(rs.duplicate_sample_bytes.change, c.counts.duplicate * size);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SrReaderDataScriptTest,
    ::testing::Values(
        DataScript{"in order",
                   {{data(1)}, {data(2)}},
                   {},
                   {"new 1 reserved 1 commit 2", "new 2 reserved 1 commit 3"},
                   3,
                   {2, 0, 0, 0, 0}},
        DataScript{"out of order",
                   {{data(3)}, {data(1)}, {data(2)}},
                   {},
                   {"new 3 reserved 3 commit 1", "new 1 reserved -1 commit 2", "new 2 reserved -1 commit 4"},
                   4,
                   {3, 0, 0, 0, 0}},
        DataScript{"duplicates below and inside the window",
                   {{data(1)}, {data(1)}, {data(3)}, {data(3)}},
                   {},
                   {"new 1 reserved 1 commit 2", "new 3 reserved 2 commit 2"},
                   2,
                   {2, 2, 0, 0, 0}},
        DataScript{
            "beyond the window", {{data(257)}, {data(256)}}, {}, {"new 256 reserved 256 commit 1"}, 1, {1, 0, 1, 0, 0}},
        DataScript{"rejected sample stays missing",
                   {{data(1)}, {data(2)}, {data(3)}},
                   {2},
                   {"new 1 reserved 1 commit 2", "new 2 reserved 1 commit 3 rejected", "new 3 reserved 2 commit 2"},
                   2,
                   {3, 0, 0, 1, 0}},
        DataScript{"full window commits zero and passes the whole window",
                   {{gap(2, 257)}, {data(1)}},
                   {},
                   {"new 1 reserved 1 commit 0"},
                   257,
                   {1, 0, 0, 0, 1}},
        DataScript{"gap at the base moves to the list base",
                   {{gap(1, 4)}},
                   {},
                   {"commit base 4 reserved 0"},
                   4,
                   {0, 0, 0, 0, 1}},
        DataScript{"gap above the base marks its range only",
                   {{gap(3, 5)}, {data(1)}, {data(2)}},
                   {},
                   {"new 1 reserved 1 commit 2", "new 2 reserved 1 commit 5"},
                   5,
                   {2, 0, 0, 0, 1}},
        DataScript{"gap list bits",
                   {{gap(2, 2, 3, {0xA0000000u})}, {data(1)}},
                   {},
                   {"new 1 reserved 1 commit 3"},
                   3,
                   {1, 0, 0, 0, 1}},
        DataScript{"gap after reserved data commits with the missing count",
                   {{data(4)}, {gap(1, 3)}},
                   {},
                   {"new 4 reserved 4 commit 1", "commit base 3 reserved 1"},
                   3,
                   {1, 0, 0, 0, 1}}),
    [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* ---- Heartbeats --------------------------------------------------------------------------- */

/* The first heartbeat places the window without reporting a loss, however
 * far its first SN lies; later ones report the distance from the old base. */
TEST_F(SrReaderReceiveTest, FirstHeartbeatCommitsLaterOnesReportLoss)
{
    start();
    deliver({heartbeat(5, 10, 1, FINAL)});
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"commit base 5 reserved -1", "first 10"}));
    deliver({heartbeat(8, 12, 2, FINAL)});
    EXPECT_EQ(recorder_.calls.back(), "lost 3 base 8 reserved 0");
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.receivedBitmap.base.low, 8u);
    EXPECT_EQ(w.lastAnnouncedSn.low, 12u);
    EXPECT_EQ(w.statistics.first_available_sample_sequence_number.low, 8u);
    EXPECT_EQ(w.statistics.last_available_sample_sequence_number.low, 12u);
    EXPECT_EQ(w.statistics.received_heartbeat_count.total, 2);
    EXPECT_EQ(w.statistics.received_heartbeat_bytes.total, 2 * (int64_t)heartbeat(1, 1, 1).size());
    EXPECT_EQ(reader().statistics.received_heartbeat_count.change, 2);
}

/* A loss too large for the listener's signed count is reported as the
 * largest positive count, never as a negative one. */
TEST_F(SrReaderReceiveTest, HugeLossIsTheLargestPositiveCount)
{
    start();
    deliver({heartbeat(1, 1, 1, FINAL)});
    deliver({heartbeat(0x200000000ull, 0x200000000ull, 2, FINAL)});
    EXPECT_EQ(recorder_.calls.back(), "lost 2147483647 base 2:0 reserved 0") << recorder_.calls.back();
}

struct CountCase {
    const char *name;
    std::vector<std::pair<uint32_t, uint64_t>> heartbeats; /* {count, last SN} */
    uint64_t lastAnnounced;
};

class SrReaderHeartbeatCountTest : public SrReaderReceiveTest, public ::testing::WithParamInterface<CountCase> {};

/* Counts are compared in 32-bit serial order; a heartbeat that is not newer
 * changes nothing but the received-heartbeat statistics. */
TEST_P(SrReaderHeartbeatCountTest, OnlyNewerCountsMoveTheWindow)
{
    const CountCase &c = GetParam();
    start();
    for (const auto &hb : c.heartbeats) deliver({heartbeat(1, hb.second, hb.first, FINAL)});
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.lastAnnouncedSn.low, c.lastAnnounced);
    EXPECT_EQ(w.statistics.received_heartbeat_count.total, (int64_t)c.heartbeats.size());
}

INSTANTIATE_TEST_SUITE_P(
    Counts, SrReaderHeartbeatCountTest,
    ::testing::Values(CountCase{"repeated count", {{5, 3}, {5, 9}}, 3}, CountCase{"older count", {{5, 3}, {4, 9}}, 3},
                      CountCase{"newer count", {{5, 3}, {6, 9}}, 9},
                      CountCase{"wrapping count is newer", {{0xFFFFFFFFu, 3}, {0, 9}}, 9},
                      CountCase{"just under half the range back is old", {{0x80000000u, 3}, {1, 9}}, 3},
                      CountCase{"last SN zero takes any count, and so does the next", {{7, 0}, {3, 0}, {2, 4}}, 4}),
    [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* A count far ahead of the writer's last one is taken only from the
 * address its first count came from: a forged one from elsewhere would make
 * every real HEARTBEAT after it look old, and the reader would stop asking
 * for what it misses. */
struct ForeignHeartbeatCase {
    const char *name;
    uint8_t lastOctet; /* of 127.0.0.x, the forged HEARTBEAT's source */
    uint32_t ahead;    /* its count beyond the last one taken */
    bool taken;
};

class SrReaderForeignHeartbeatTest : public SrReaderReceiveTest,
                                     public ::testing::WithParamInterface<ForeignHeartbeatCase> {};

TEST_P(SrReaderForeignHeartbeatTest, IsTakenOnlyFromTheWritersAddress)
{
    const ForeignHeartbeatCase &c = GetParam();
    start();
    receiveFrom(message({heartbeat(1, 3, 5, FINAL)}), 127, 0, 0, 1);
    ASSERT_EQ(5u, writer().lastHeartbeatCount);

    receiveFrom(message({heartbeat(1, 9, 5u + c.ahead, FINAL)}), 127, 0, 0, c.lastOctet);
    EXPECT_EQ(c.taken ? 9u : 3u, writer().lastAnnouncedSn.low);
    EXPECT_EQ(c.taken ? 0u : 1u, COMMENDSrReaderService_getForeignCountDropCount(service_));

    /* The writer's own next HEARTBEAT: still taken after a dropped forgery. */
    receiveFrom(message({heartbeat(1, 6, 6, FINAL)}), 127, 0, 0, 1);
    EXPECT_EQ(c.taken ? 9u : 6u, writer().lastAnnouncedSn.low);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SrReaderForeignHeartbeatTest,
    ::testing::Values(ForeignHeartbeatCase{"far ahead from another address", 2, 0x00100000u, false},
                      ForeignHeartbeatCase{"just beyond the jump from another address", 2,
                                           MIG_INTERPRETER_COUNT_JUMP_MAX + 1u, false},
                      ForeignHeartbeatCase{"at the jump from another address", 2, MIG_INTERPRETER_COUNT_JUMP_MAX, true},
                      ForeignHeartbeatCase{"far ahead from the writer's address", 1, 0x00100000u, true}),
    [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* What a heartbeat gets back at once, by its final flag and what is missing. */
TEST_F(SrReaderReceiveTest, ImmediateAnswers)
{
    start();
    deliver({data(1)});
    deliver({heartbeat(1, 1, 1, FINAL)});
    EXPECT_TRUE(sentOf(ACKNACK_ID).empty()) << "final, nothing missing: no answer";

    deliver({heartbeat(1, 1, 2)});
    std::vector<SentSet> acks = sentOf(ACKNACK_ID);
    ASSERT_EQ(acks.size(), 1u) << "not final, nothing missing: a final ACKNACK without bits";
    EXPECT_EQ(acks[0].flags & FINAL, FINAL);
    EXPECT_EQ(acks[0].base, 2u);
    EXPECT_EQ(acks[0].bits, 0u);
    EXPECT_EQ(writer().statistics.sent_ack_count.total, 1);

    deliver({heartbeat(1, 6, 3, FINAL)});
    acks = sentOf(ACKNACK_ID);
    ASSERT_EQ(acks.size(), 2u) << "final but samples missing: a NACK";
    EXPECT_EQ(acks[1].flags & FINAL, 0);
    EXPECT_EQ(acks[1].base, 2u);
    EXPECT_EQ(acks[1].bits, 5u);
    EXPECT_EQ(acks[1].firstWord, 0xF8000000u) << "2 to 6 missing";
    EXPECT_EQ((writer().ackFlags & COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED), 0);
}

/* The receive thread keeps the records its last submessage reopened: a
 * writer removed and asserted again between two messages is a new record,
 * reached afresh (its window starts again at 1), never the removed one. */
TEST_F(SrReaderReceiveTest, WriterAssertedAgainBetweenMessagesIsReachedAfresh)
{
    start();
    deliver({data(1), data(2), heartbeat(1, 2, 1, FINAL)});
    ASSERT_EQ(recorder_.delivered.size(), 2u);
    ASSERT_EQ(base(), 3u);
    const MIGRtpsGuid guid = writerGuid(1);
    ASSERT_EQ(service_->parent.removeRemoteWriter(&service_->parent, READER_ID, &guid, worker_), 1);
    for (int i = 0; i < 4; ++i) cleanup();
    deliver({data(3)});
    EXPECT_EQ(recorder_.delivered.size(), 2u) << "no writer: nothing delivered";
    ASSERT_EQ(assertWriter(1, writerProperty()), 1);
    deliver({data(1)});
    ASSERT_EQ(recorder_.delivered.size(), 3u);
    EXPECT_EQ(recorder_.delivered.back().sn.low, 1u);
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.receivedBitmap.base.low, 2u);
    EXPECT_EQ(w.statistics.received_sample_count.total, 1);
}

/* A heartbeat with the liveliness flag only says the writer is alive. */
TEST_F(SrReaderReceiveTest, LivelinessHeartbeatOnlyNotifies)
{
    start();
    deliver({heartbeat(5, 10, 1, LIVELINESS)});
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"active"}));
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.receivedBitmap.base.low, 1u);
    EXPECT_EQ(w.statistics.received_heartbeat_count.total, 0);
    EXPECT_TRUE(sent().empty());
}

/* With a free count of 0 and nothing missing up to the highest reserved SN
 * the answer is final and asks for nothing. */
TEST_F(SrReaderReceiveTest, NoRoomGivesAFinalAnswer)
{
    start();
    deliver({data(1)});
    recorder_.freeCount = 0;
    deliver({heartbeat(1, 9, 1)});
    const std::vector<SentSet> acks = sentOf(ACKNACK_ID);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].flags & FINAL, FINAL);
    EXPECT_EQ(acks[0].bits, 0u);
}

/* A HEARTBEAT announcing nothing above what was received is answered at
 * once with a plain ACKNACK: the base, no bits, and the Final flag (no
 * answer needed); one announcing missing samples asks for them without it. */
TEST_F(SrReaderReceiveTest, NothingMissingGivesAFinalEmptyAnswer)
{
    start();
    deliver({data(1), data(2)});
    deliver({heartbeat(1, 2, 1)});
    std::vector<SentSet> acks = sentOf(ACKNACK_ID);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].flags & FINAL, FINAL);
    EXPECT_EQ(acks[0].base, 3u);
    EXPECT_EQ(acks[0].bits, 0u);
    deliver({heartbeat(1, 4, 2)});
    acks = sentOf(ACKNACK_ID);
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[1].flags & FINAL, 0);
    EXPECT_EQ(acks[1].base, 3u);
    EXPECT_EQ(acks[1].bits, 2u);
}

/* Context support on for one test, with an activity context for the
 * calling thread; off again on every path. */
struct ThreadActivityContext {
    bool on = false;
    ThreadActivityContext()
    {
        ORXOsapiContextTss *tss = nullptr;
        on = ORXOsapiContextSupport_enable(nullptr) == 1 &&
             ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                     ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1) == 1;
    }
    ~ThreadActivityContext()
    {
        ORXOsapiContextSupport_finalizeContextTss();
        ORXOsapiContextSupport_disable();
    }
    static const ORXOsapiContext *get() { return ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY); }
};

/* A submessage is handled under an activity entry naming the local reader,
 * its kind and the remote writer when the thread has an activity context,
 * and the entry is gone once it is done; without one nothing is pushed. */
TEST_F(SrReaderReceiveTest, SubmessagesRunUnderTheirActivityEntry)
{
    start();
    std::string seen;
    bool hadContext = false;
    recorder_.accept = [&](const VRAKSequenceNumber &) {
        hadContext = ThreadActivityContext::get() != nullptr;
        char text[512] = {0};
        ORXOsapiActivityContext_getString(text, sizeof(text));
        seen = text;
        return true;
    };
    deliver({data(1)});
    EXPECT_FALSE(hadContext);
    EXPECT_EQ(seen, "") << "no activity without a thread context";
    {
        const ThreadActivityContext activity;
        ASSERT_TRUE(activity.on);
        deliver({data(2)});
        ASSERT_TRUE(hadContext);
        EXPECT_NE(seen.find("MessageKind=DATA}|RECEIVE FROM"), std::string::npos) << seen;
        EXPECT_EQ(ThreadActivityContext::get()->depth, 0u) << "every entry pushed is popped";
    }
    EXPECT_EQ(recorder_.delivered.size(), 2u);
}

/* The presentation layer's delay posts one ACK-once event; further
 * heartbeats meanwhile change the window but post nothing. */
TEST_F(SrReaderReceiveTest, DelayedAnswerPostsOneEvent)
{
    start();
    recorder_.delayAnswers = true;
    const size_t before = posted().size();
    deliver({heartbeat(1, 4, 1)});
    deliver({heartbeat(1, 6, 2)});
    ASSERT_EQ(posted().size(), before + 1);
    const reliabilitytest::PostedEvent &e = posted().back();
    EXPECT_EQ(e.listener, &service_->ackOnceEventListener.parent);
    EXPECT_EQ(e.cookie.size(), sizeof(VRAKWeakReference));
    EXPECT_EQ(e.activity.entityWord, READER_ID);
    EXPECT_TRUE(sentOf(ACKNACK_ID).empty());
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.ackFlags & COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED, COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED);
    EXPECT_EQ(w.lastAnnouncedSn.low, 6u);

    advance(ORXNtpTime{1, 0});
    fireDue();
    const std::vector<SentSet> acks = sentOf(ACKNACK_ID);
    ASSERT_EQ(acks.size(), 1u) << "the event answers for both heartbeats";
    EXPECT_EQ(acks[0].base, 1u);
    EXPECT_EQ(acks[0].bits, 6u);
    const uint8_t lingering = COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED | COMMEND_SRR_ACK_FLAG_ACK_ONCE_LINGERING;
    EXPECT_EQ(writer().ackFlags & lingering, lingering) << "the event stays for one more response delay";

    advance(ORXNtpTime{1, 0});
    fireDue();
    EXPECT_EQ(sentOf(ACKNACK_ID).size(), 1u) << "no heartbeat asked meanwhile";
    EXPECT_EQ(writer().ackFlags & lingering, 0);
}

/* A repair lost on its way is asked for again at the next piggybacked
 * HEARTBEAT (through the ACK-once event lingering after the first NACK),
 * not only at the writer's periodic one; once it came, the answer
 * acknowledges everything without bits. */
TEST_F(SrReaderReceiveTest, LostRepairIsAskedForAgainAtTheNextHeartbeat)
{
    start();
    recorder_.delayAnswers = true;
    deliver({data(1), data(3), heartbeat(1, 3, 1)});
    EXPECT_TRUE(sentOf(ACKNACK_ID).empty()) << "the answer waits for the delay";
    advance(ORXNtpTime{1, 0});
    fireDue();
    std::vector<SentSet> acks = sentOf(ACKNACK_ID);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].base, 2u);
    EXPECT_EQ(acks[0].firstWord & 0x80000000u, 0x80000000u) << "2 asked for";

    const size_t before = posted().size();
    advance(ORXNtpTime{0, 0x04000000u}); /* 1/64 s; the repair of 2 is lost */
    deliver({data(4), heartbeat(1, 4, 2)});
    advance(ORXNtpTime{1, 0});
    fireDue();
    acks = sentOf(ACKNACK_ID);
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[1].base, 2u);
    EXPECT_EQ(acks[1].firstWord & 0x80000000u, 0x80000000u) << "2 asked for again";
    EXPECT_EQ(posted().size(), before) << "by the lingering event";

    deliver({data(2)});
    deliver({data(5), heartbeat(1, 5, 3)});
    advance(ORXNtpTime{1, 0});
    fireDue();
    advance(ORXNtpTime{1, 0});
    fireDue();
    acks = sentOf(ACKNACK_ID);
    ASSERT_EQ(acks.size(), 3u);
    EXPECT_EQ(acks[2].flags & FINAL, FINAL);
    EXPECT_EQ(acks[2].base, 6u);
    EXPECT_EQ(acks[2].bits, 0u);
}

/* The ACK-once event lingering after its answer (its firing 0.25 s later)
 * takes over the answer of the next HEARTBEAT: nothing is posted (no
 * thread woken); the answer comes at the delay drawn for that HEARTBEAT
 * when the lingering firing comes first (it comes back then), else at the
 * lingering firing, which is within the largest delay of the HEARTBEAT
 * too. A HEARTBEAT the presentation layer wants answered at once is
 * answered at once, and the lingering firing then ends the event. Times
 * are after the first answer, in 1/64 s. */
struct LingerCase {
    const char *name;
    uint32_t heartbeatAt; /* the second HEARTBEAT */
    uint32_t delay;       /* drawn for it; 0: answer at once */
    uint32_t answerAt;    /* the second answer */
};

class SrReaderLingerTest : public SrReaderReceiveTest, public ::testing::WithParamInterface<LingerCase> {};

TEST_P(SrReaderLingerTest, NextHeartbeatIsAnsweredByTheLingeringEvent)
{
    const LingerCase &c = GetParam();
    constexpr uint32_t STEP = 0x04000000u; /* 1/64 s */
    start();
    recorder_.delayAnswers = true;
    recorder_.answerDelay = ORXNtpTime{0, 16 * STEP};
    deliver({heartbeat(1, 4, 1)});
    advance(ORXNtpTime{1, 0});
    fireDue();
    ASSERT_EQ(sentOf(ACKNACK_ID).size(), 1u);
    const size_t before = posted().size();

    uint32_t at = c.heartbeatAt;
    advance(ORXNtpTime{0, at * STEP});
    recorder_.delayAnswers = c.delay != 0;
    recorder_.answerDelay = ORXNtpTime{0, c.delay * STEP};
    deliver({heartbeat(1, 8, 2)});
    EXPECT_EQ(posted().size(), before) << "the lingering event answers";
    while (sentOf(ACKNACK_ID).size() < 2 && at < 64) {
        advance(ORXNtpTime{0, STEP});
        ++at;
        fireDue();
    }
    ASSERT_EQ(sentOf(ACKNACK_ID).size(), 2u);
    EXPECT_EQ(at, c.answerAt);
    EXPECT_EQ(sentOf(ACKNACK_ID)[1].bits, 8u);
    EXPECT_EQ(posted().size(), before);

    advance(ORXNtpTime{1, 0});
    fireDue();
    EXPECT_EQ(sentOf(ACKNACK_ID).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SrReaderLingerTest,
    ::testing::Values(LingerCase{"DrawnAfterTheLingeringFiring", 2, 16, 18}, LingerCase{"LateInTheLinger", 12, 16, 28},
                      LingerCase{"DrawnBeforeTheLingeringFiring", 2, 4, 16}, LingerCase{"AtOnce", 2, 0, 2}),
    [](const ::testing::TestParamInfo<LingerCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* The answer's delay counts from the datagram's arrival, which the
 * receiver read once, not from the clock when the submessage is parsed:
 * a HEARTBEAT that waited a second in the socket is answered a second
 * earlier than the clock would say. */
TEST_F(SrReaderReceiveTest, DelayedAnswerIsTimedFromTheArrival)
{
    start();
    recorder_.delayAnswers = true;
    advance(ORXNtpTime{5, 0});
    const ORXNtpTime arrival = {now().sec - 1, now().frac};
    const size_t before = posted().size();
    deliverAt({heartbeat(1, 4, 1)}, arrival);
    ASSERT_EQ(posted().size(), before + 1);
    ORXNtpTime due;
    ORXNtpTime_add(&due, &arrival, &recorder_.answerDelay);
    EXPECT_EQ(ORXNtpTime_compare(&posted().back().time, &due), 0);
}

/* A failed posting leaves the pending flag clear, so the next heartbeat
 * tries again. */
TEST_F(SrReaderReceiveTest, FailedPostingIsRetriedByTheNextHeartbeat)
{
    start();
    recorder_.delayAnswers = true;
    events().failPosts(true);
    deliver({heartbeat(1, 4, 1)});
    EXPECT_EQ(writer().ackFlags & COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED, 0);
    events().failPosts(false);
    const size_t before = posted().size();
    deliver({heartbeat(1, 4, 2)});
    EXPECT_EQ(posted().size(), before + 1);
}

/* The same base answered within the suppression duration is not answered
 * again at once: the ACK-once event answers when the duration ends (a
 * repair lost on its way is asked for again then, not at the writer's
 * next periodic HEARTBEAT); one event for all the heartbeats meanwhile. */
TEST_F(SrReaderReceiveTest, RepeatedHeartbeatIsAnsweredOnceTheSuppressionEnds)
{
    COMMENDSrReaderServiceReaderProperty p = receiveProperty();
    p.ackSuppressionDuration = {1, 0};
    start(p);
    const ORXNtpTime t0 = now();
    deliver({heartbeat(1, 3, 1)});
    const size_t before = posted().size();
    deliver({heartbeat(1, 3, 2)});
    deliver({heartbeat(1, 3, 3)});
    EXPECT_EQ(sentOf(ACKNACK_ID).size(), 1u);
    ASSERT_EQ(posted().size(), before + 1);
    const reliabilitytest::PostedEvent &e = posted().back();
    EXPECT_EQ(e.listener, &service_->ackOnceEventListener.parent);
    ORXNtpTime due;
    const ORXNtpTime second = {1, 0};
    ORXNtpTime_add(&due, &t0, &second);
    EXPECT_EQ(ORXNtpTime_compare(&e.time, &due), 0);
    advance(second);
    fireDue();
    EXPECT_EQ(sentOf(ACKNACK_ID).size(), 2u);
    EXPECT_EQ(writer().ackFlags & COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED, 0);
}

/* Missing samples the reader had no room for are asked for a suppression
 * duration later, when the application may have taken samples: the queue
 * does not tell the reader when it does. Once per heartbeat, and never
 * with no duration. */
class SrReaderHeldBackTest : public SrReaderReceiveTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SrReaderHeldBackTest, samplesHeldBackForRoomAreAskedForOnceTheDurationPassed)
{
    const bool withDuration = GetParam();
    COMMENDSrReaderServiceReaderProperty p = receiveProperty();
    p.ackSuppressionDuration = withDuration ? ORXNtpTime{1, 0} : ORXNtpTime{0, 0};
    start(p);
    recorder_.freeCount = 1;
    const size_t before = posted().size();
    deliver({heartbeat(1, 3, 1)});
    std::vector<SentSet> acks = sentOf(ACKNACK_ID);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].bits, 1u) << "room for one";
    EXPECT_EQ(posted().size(), before + (withDuration ? 1 : 0));

    recorder_.freeCount = 10; /* the application took samples */
    advance(ORXNtpTime{1, 0});
    fireDue();
    acks = sentOf(ACKNACK_ID);
    ASSERT_EQ(acks.size(), withDuration ? 2u : 1u);
    if (withDuration) {
        EXPECT_EQ(acks[1].base, 1u);
        EXPECT_EQ(acks[1].bits, 3u);
        EXPECT_EQ(acks[1].firstWord, 0xE0000000u) << "1 to 3 asked for";
    }
    advance(ORXNtpTime{5, 0});
    fireDue();
    EXPECT_EQ(sentOf(ACKNACK_ID).size(), acks.size()) << "no further answer without a heartbeat";
}

INSTANTIATE_TEST_SUITE_P(SuppressionDuration, SrReaderHeldBackTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "oneSecond" : "zero");
                         });

/* A writer asserted with a start position: data before its first heartbeat
 * is counted, not delivered; the heartbeat places the window startOffset
 * samples before its last SN. */
TEST_F(SrReaderReceiveTest, StartPositionWaitsForTheFirstHeartbeat)
{
    COMMENDSrReaderServiceReaderProperty p = receiveProperty();
    p.startOffset = 2;
    COMMENDSrReaderServiceRemoteWriterProperty wp = writerProperty();
    wp.allowStartOffset = 1;
    start(p, wp);
    deliver({data(5)});
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_EQ(writer().statistics.received_sample_count.total, 1);
    deliver({heartbeat(1, 10, 1, FINAL)});
    deliver({data(9)});
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"first 10", "new 9 reserved 1 commit 10"}));
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.startKind, 0);
    EXPECT_EQ(w.lastReservedSn.low, 9u) << "8 from the start position, then the sample";
    EXPECT_EQ(w.receivedBitmap.base.low, 10u);
}

/* HEARTBEAT_VIRTUAL epochs move forward only. */
TEST_F(SrReaderReceiveTest, VirtualHeartbeatEpochs)
{
    start();
    for (uint32_t epoch : {5u, 5u, 6u, 3u, 7u}) deliver({heartbeatVirtual(epoch)});
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"hbvirtual", "hbvirtual", "hbvirtual"}));
    EXPECT_EQ(writer().lastVirtualHeartbeatEpoch, 7u);
}

/* Batches: the window counts batch SNs, reservations count the virtual SNs
 * of their samples, and a heartbeat's loss is the distance in virtual SNs;
 * the writer is acknowledged with ACK_BATCH. */
TEST_F(SrReaderReceiveTest, BatchesReserveVirtualSamples)
{
    start();
    deliver({dataBatch(1, 1, 2, 3)}); /* virtual 1 to 3 */
    deliver({dataBatch(3, 6, 1, 2)}); /* virtual 6 and 7; batch 2 (4 and 5) missing */
    deliver({gap(2, 3)});
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"new 1 reserved 3 commit 2", "new 3 reserved 4 commit 2",
                                                         "commit base 4 reserved 0"}));
    COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.batchMode, 1);
    EXPECT_EQ(w.lastVirtualSn.low, 8u) << "after the last batch the base passed";

    recorder_.calls.clear();
    deliver({heartbeatBatch(6, 7, 12, 14, 1, FINAL)});
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"commit base 6 reserved -1", "first 7"}));
    EXPECT_EQ(sentOf(0x17).size(), 1u) << "an ACK_BATCH for the missing batches";
    deliver({heartbeatBatch(8, 9, 20, 22, 2, FINAL)});
    EXPECT_EQ(recorder_.calls.back(), "lost 8 base 8 reserved 0") << "virtual SNs 12 to 19";

    recorder_.calls.clear();
    deliver({heartbeatBatch(10, 11, 5, 22, 3, FINAL)}); /* first virtual SN goes backwards */
    EXPECT_TRUE(recorder_.calls.empty());
    w = writer();
    EXPECT_EQ(w.receivedBitmap.base.low, 8u);
    EXPECT_EQ(w.lastVirtualSn.low, 20u);
}

struct RejectedBatchCase {
    const char *name;
    std::vector<std::string> before; /* what the writer had sent */
    std::string batch;               /* a DATA_BATCH that fails a check */
};

class SrReaderRejectedBatchTest : public SrReaderReceiveTest,
                                  public ::testing::WithParamInterface<RejectedBatchCase> {};

/* A batch that fails a check of its numbers leaves the writer's window,
 * batch mode, virtual and reserved SNs as they were, and calls no listener. */
TEST_P(SrReaderRejectedBatchTest, LeavesTheWriterAsItWas)
{
    const RejectedBatchCase &c = GetParam();
    start();
    deliver(c.before);
    const COMMENDSrReaderServiceRemoteWriterRW before = writer();
    recorder_.calls.clear();
    deliver({c.batch});
    EXPECT_TRUE(recorder_.calls.empty()) << recorder_.calls.front();
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.receivedBitmap.base.low, before.receivedBitmap.base.low);
    EXPECT_EQ(w.receivedBitmap.bitCount, before.receivedBitmap.bitCount);
    EXPECT_EQ(w.receivedBitmap.setCount, before.receivedBitmap.setCount);
    EXPECT_EQ(w.lastVirtualSn.low, before.lastVirtualSn.low);
    EXPECT_EQ(w.lastReservedSn.low, before.lastReservedSn.low);
    EXPECT_EQ(w.batchMode, before.batchMode);
    EXPECT_EQ(w.batchBitmapReady, before.batchBitmapReady);
    EXPECT_EQ(w.statistics.received_sample_count.total, before.statistics.received_sample_count.total);
}

INSTANTIATE_TEST_SUITE_P(
    Input, SrReaderRejectedBatchTest,
    ::testing::Values(
        /* Batch 1 took virtual 1 to 3; batch 3 may not start back at 2. */
        RejectedBatchCase{"first sample going backwards", {dataBatch(1, 1, 2, 3)}, dataBatch(3, 2, 0, 1)},
        /* A writer's first batch beyond the window it would start neither
         * resets the window nor enters batch mode. */
        RejectedBatchCase{"first batch beyond its window", {data(1), data(2)}, dataBatch(FAR_SN, 1, 0, 1)}),
    [](const ::testing::TestParamInfo<RejectedBatchCase> &caseInfo) {
        return testsupport::paramName(caseInfo.param.name);
    });

struct RejectedHeartbeatCase {
    const char *name;
    std::vector<std::string> before; /* what the writer had sent */
    std::string heartbeat;           /* a HEARTBEAT_BATCH that is dropped */
};

class SrReaderRejectedHeartbeatTest : public SrReaderReceiveTest,
                                      public ::testing::WithParamInterface<RejectedHeartbeatCase> {};

/* A HEARTBEAT_BATCH that is dropped (malformed, or old) leaves the
 * writer's window, batch mode, counts and virtual SNs as they were, and
 * calls no listener. */
TEST_P(SrReaderRejectedHeartbeatTest, LeavesTheWriterAsItWas)
{
    const RejectedHeartbeatCase &c = GetParam();
    start();
    deliver(c.before);
    const COMMENDSrReaderServiceRemoteWriterRW before = writer();
    recorder_.calls.clear();
    deliver({c.heartbeat});
    EXPECT_TRUE(recorder_.calls.empty()) << recorder_.calls.front();
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.receivedBitmap.base.low, before.receivedBitmap.base.low);
    EXPECT_EQ(w.receivedBitmap.bitCount, before.receivedBitmap.bitCount);
    EXPECT_EQ(w.receivedBitmap.setCount, before.receivedBitmap.setCount);
    EXPECT_EQ(w.lastVirtualSn.low, before.lastVirtualSn.low);
    EXPECT_EQ(w.lastReservedSn.low, before.lastReservedSn.low);
    EXPECT_EQ(w.batchMode, before.batchMode);
    EXPECT_EQ(w.batchBitmapReady, before.batchBitmapReady);
    EXPECT_EQ(w.lastHeartbeatCount, before.lastHeartbeatCount);
    EXPECT_EQ(w.firstHeartbeatPending, before.firstHeartbeatPending);
    EXPECT_EQ(w.lastAnnouncedSn.low, before.lastAnnouncedSn.low);
    EXPECT_EQ(w.statistics.last_available_sample_sequence_number.low,
              before.statistics.last_available_sample_sequence_number.low);
}

INSTANTIATE_TEST_SUITE_P(Input, SrReaderRejectedHeartbeatTest,
                         ::testing::Values(
                             /* Batch 1 took virtual 1 to 3: a heartbeat whose first SN passes the
         * base may not start the virtual SNs back at 2. */
                             RejectedHeartbeatCase{"first virtual going backwards",
                                                   {dataBatch(1, 1, 2, 3)},
                                                   heartbeatBatch(5, 6, 2, 10, 1, FINAL)},
                             /* The writer's first HEARTBEAT_BATCH repeats the count of its last
         * HEARTBEAT: it neither resets the window nor enters batch mode. */
                             RejectedHeartbeatCase{"first batch heartbeat with an old count",
                                                   {data(1), data(2), heartbeat(1, 2, 7, FINAL)},
                                                   heartbeatBatch(1, 2, 1, 2, 7, FINAL)}),
                         [](const ::testing::TestParamInfo<RejectedHeartbeatCase> &caseInfo) {
                             return testsupport::paramName(caseInfo.param.name);
                         });

/* DATA_SESSION carries the session's virtual SN; APP_ACK_CONF goes to the
 * presentation layer; a secure reader takes only protected submessages. */
TEST_F(SrReaderReceiveTest, SessionDataAndApplicationAcknowledgementConfirmations)
{
    start();
    deliver(
        {submessage(0x14, 0x04, std::string(2, '\0') + le16(24) + ids() + snOctets(1) + snOctets(10) + payload(8))});
    ASSERT_EQ(recorder_.delivered.size(), 1u);
    EXPECT_EQ(recorder_.delivered[0].sn.low, 1u);
    EXPECT_EQ(recorder_.delivered[0].secondSn.low, 10u);
    deliver({submessage(0x1D, 0, ids() + le32({0}))});
    EXPECT_EQ(recorder_.calls.back(), "appackconf");
}

TEST_F(SrReaderReceiveTest, SecureReaderDropsUnprotectedSubmessages)
{
    COMMENDSrReaderServiceReaderProperty p = receiveProperty();
    p.securityInfo.protectSubmessages = 1;
    start(p);
    deliver({data(1), heartbeat(1, 5, 1)});
    EXPECT_TRUE(recorder_.calls.empty());
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.statistics.received_sample_count.total, 0);
    EXPECT_EQ(w.statistics.received_heartbeat_count.total, 0);
    EXPECT_TRUE(sent().empty());
}

/* ---- Fragments ---------------------------------------------------------------------------- */

/* A sample in three fragments over three messages, out of order: delivered
 * once, whole, when the last missing one comes; every earlier piece tells
 * the presentation layer the writer is active. */
TEST_F(SrReaderReceiveTest, FragmentsOverSeveralMessagesAreDeliveredOnce)
{
    start();
    const std::string sample = payload(250);
    deliver({dataFrag(1, 1, 1, 100, 250, sample.substr(0, 100))});
    deliver({dataFrag(1, 3, 1, 100, 250, sample.substr(200))}); /* the short last fragment */
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"active", "active"}));
    deliver({dataFrag(1, 2, 1, 100, 250, sample.substr(100, 100))});
    EXPECT_EQ(recorder_.calls.back(), "new 1 reserved 1 commit 1");
    ASSERT_EQ(recorder_.delivered.size(), 1u);
    EXPECT_EQ(std::string(recorder_.delivered[0].data.begin(), recorder_.delivered[0].data.end()), sample);
    EXPECT_EQ(recorder_.delivered[0].reassembled, 1);
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.receivedBitmap.base.low, 2u);
    EXPECT_EQ(w.statistics.received_fragment_count, 3);
    EXPECT_EQ(w.statistics.reassembled_sample_count, 1);
    EXPECT_EQ(w.statistics.received_sample_count.total, 1);
    deliver({dataFrag(1, 1, 1, 100, 250, sample.substr(0, 100))});
    EXPECT_EQ(writer().statistics.dropped_fragment_count, 1) << "a fragment of a received sample";
}

/* A reader that does not reassemble marks the SN received, so no
 * acknowledgement ever asks for it. */
TEST_F(SrReaderReceiveTest, FragmentWithoutReassemblyCountsAsReceived)
{
    start(receiveProperty(false));
    deliver({dataFrag(1, 1, 1, 100, 250, payload(100))});
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"commit base 2 reserved 0"}));
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.receivedBitmap.base.low, 2u);
    EXPECT_EQ(w.statistics.dropped_fragment_count, 1);
}

/* A fragmented sample no reassembly table can ever hold (its inline QoS
 * exceeds a params buffer of 64 octets) is given up, as by a reader
 * without reassembly, instead of being asked for again and again. */
TEST_F(SrReaderReceiveTest, FragmentThatCanNeverBeHeldIsGivenUp)
{
    start();
    std::string qos = le16(0x70) + le16(0x60) + std::string(0x60, 'q') + le16(1) + le16(0);
    deliver({submessage(0x16, 0x02,
                        std::string(2, '\0') + le16(28) + ids() + snOctets(1) + le32({1}) + le16(1) + le16(100) +
                            le32({250}) + qos + payload(100))});
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"commit base 2 reserved 0"}));
    EXPECT_EQ(writer().receivedBitmap.base.low, 2u);
}

/* Without reassembly a HEARTBEAT_FRAG gives its sample up as a DATA_FRAG
 * would, and only for a number a DATA_FRAG could take: before the writer's
 * start position is placed by its first HEARTBEAT, or for number 0, it
 * marks nothing received. */
TEST_F(SrReaderReceiveTest, HeartbeatFragWithoutReassemblyGivesUpOnlyAnOpenNumber)
{
    COMMENDSrReaderServiceReaderProperty p = receiveProperty(false);
    p.startOffset = 2;
    COMMENDSrReaderServiceRemoteWriterProperty wp = writerProperty();
    wp.allowStartOffset = 1;
    start(p, wp);
    deliver({heartbeatFrag(1, 3, 1)});
    deliver({heartbeatFrag(0, 3, 2)});
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_EQ(writer().receivedBitmap.base.low, 1u);
    EXPECT_NE(writer().startKind, 0) << "the start position still waits for the first HEARTBEAT";
    deliver({heartbeat(1, 10, 1, FINAL)});
    deliver({heartbeatFrag(9, 3, 3)});
    EXPECT_EQ(writer().receivedBitmap.base.low, 10u) << "8 from the start position, 9 given up";
}

/* HEARTBEAT_FRAG asks for the fragments still missing up to its last
 * fragment number; a sample that lacks none gets nothing. */
TEST_F(SrReaderReceiveTest, HeartbeatFragGivesNackFrag)
{
    start();
    deliver({dataFrag(1, 1, 1, 100, 400, payload(100))});
    deliver({heartbeatFrag(1, 3, 1)});
    std::vector<SentSet> nacks = sentOf(NACK_FRAG_ID);
    ASSERT_EQ(nacks.size(), 1u);
    EXPECT_EQ(nacks[0].sn, 1u);
    EXPECT_EQ(nacks[0].base, 2u) << "fragment numbers on the wire start at 1";
    EXPECT_EQ(nacks[0].bits, 2u) << "fragments 2 and 3, not 4";
    EXPECT_EQ(nacks[0].firstWord, 0xC0000000u);
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.statistics.sent_nack_fragment_count, 1);
    EXPECT_GT(w.statistics.sent_nack_fragment_bytes, 0);
    EXPECT_EQ(reader().nackFragCount, 1);

    deliver({heartbeatFrag(1, 1, 2)});
    EXPECT_EQ(sentOf(NACK_FRAG_ID).size(), 1u) << "fragment 1 is there";
    deliver({heartbeatFrag(7, 3, 3)});
    EXPECT_EQ(sentOf(NACK_FRAG_ID).size(), 1u) << "a sample the table does not hold";
}

/* With a fragment round trip, a HEARTBEAT_FRAG that finds only fragments
 * asked for a moment ago gets nothing; one that finds more asks only for
 * those; once the round trip has passed, everything still missing is asked
 * for again. A HEARTBEAT's answer counts as asking too. */
TEST_F(SrReaderReceiveTest, HeartbeatFragAsksForEachFragmentOncePerRoundTrip)
{
    COMMENDSrReaderServiceReaderProperty p = receiveProperty();
    p.fragmentRoundTripTime = ORXNtpTime{0, ORXNtpTime_fracFromMicrosec(1000)};
    start(p);
    /* After `submessage`: `count` NACK_FRAGs in all, the last asking for
     * `bits` fragments from wire number `base`. */
    const auto expectNacks = [&](const std::string &submessage, size_t count, uint32_t base, uint32_t bits,
                                 const char *why) {
        deliver({submessage});
        const std::vector<SentSet> nacks = sentOf(NACK_FRAG_ID);
        ASSERT_EQ(nacks.size(), count) << why;
        EXPECT_EQ(nacks.back().base, base) << why;
        EXPECT_EQ(nacks.back().bits, bits) << why;
    };
    deliver({dataFrag(1, 1, 1, 100, 800, payload(100))});
    expectNacks(heartbeatFrag(1, 3, 1), 1, 2, 2, "fragments 2 and 3");
    expectNacks(heartbeatFrag(1, 3, 2), 1, 2, 2, "fragments 2 and 3 are on their way");
    expectNacks(heartbeatFrag(1, 2, 3), 1, 2, 2, "fragment 2 is on its way");
    expectNacks(heartbeatFrag(1, 6, 4), 2, 4, 3, "only the fragments not asked for yet");
    EXPECT_EQ(sentOf(NACK_FRAG_ID).back().firstWord, 0xE0000000u);
    expectNacks(heartbeat(1, 1, 1), 3, 7, 2, "a HEARTBEAT's answer asks only for the last two");
    expectNacks(heartbeatFrag(1, 8, 5), 3, 7, 2, "all of them are on their way");

    advance(ORXNtpTime{0, ORXNtpTime_fracFromMicrosec(2000)});
    expectNacks(heartbeatFrag(1, 8, 6), 4, 2, 7, "all of them once the round trip has passed");
    expectNacks(heartbeatFrag(1, 8, 7), 4, 2, 7, "and then not again");
    EXPECT_EQ(writer().statistics.sent_nack_fragment_count, 4);
    EXPECT_EQ(reader().nackFragCount, 4);
}

/* When the oldest incomplete sample is the heartbeat's first SN, only
 * NACK_FRAGs go out. */
TEST_F(SrReaderReceiveTest, IncompleteFirstSampleGetsOnlyNackFrags)
{
    start();
    deliver({dataFrag(1, 1, 1, 100, 300, payload(100))});
    deliver({heartbeat(1, 1, 1)});
    EXPECT_TRUE(sentOf(ACKNACK_ID).empty());
    const std::vector<SentSet> nacks = sentOf(NACK_FRAG_ID);
    ASSERT_EQ(nacks.size(), 1u);
    EXPECT_EQ(nacks[0].sn, 1u);
}

/* Answers to a writer with nothing, and NACK_FRAGs for a sample whose first
 * fragment is missing, start their sets at 1: no sequence number or
 * fragment number 0 exists, and strict writers drop a set based at 0. */
struct LowBaseCase {
    const char *name;
    std::vector<std::string> submessages;
    bool delayed; /* answered by the ACK-once event */
    uint8_t id;   /* the submessage that must go out */
    uint32_t bits;
    uint32_t firstWord;
};

class SrReaderLowBaseTest : public SrReaderReceiveTest, public ::testing::WithParamInterface<LowBaseCase> {};

TEST_P(SrReaderLowBaseTest, SetsStartAtOne)
{
    const LowBaseCase &c = GetParam();
    start();
    recorder_.delayAnswers = c.delayed;
    deliver(c.submessages);
    if (c.delayed) {
        advance(ORXNtpTime{1, 0});
        fireDue();
    }
    const std::vector<SentSet> wanted = sentOf(c.id);
    ASSERT_EQ(wanted.size(), 1u);
    EXPECT_EQ(wanted[0].base, 1u);
    EXPECT_EQ(wanted[0].bits, c.bits);
    EXPECT_EQ(wanted[0].firstWord, c.firstWord);
    for (uint8_t id : {ACKNACK_ID, NACK_FRAG_ID}) {
        for (const SentSet &s : sentOf(id)) EXPECT_GE(s.base, 1u) << "submessage 0x" << std::hex << (int)id;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SrReaderLowBaseTest,
    ::testing::Values(LowBaseCase{"HeartbeatOfAWriterWithNothing", {heartbeat(1, 0, 1)}, false, ACKNACK_ID, 0, 0},
                      LowBaseCase{"DelayedAnswerToAWriterWithNothing", {heartbeat(1, 0, 1)}, true, ACKNACK_ID, 0, 0},
                      LowBaseCase{"HeartbeatFragWithFragmentOneMissing",
                                  {dataFrag(1, 2, 1, 100, 400, payload(100)), heartbeatFrag(1, 4, 1)},
                                  false,
                                  NACK_FRAG_ID,
                                  4,
                                  0xB0000000u},
                      LowBaseCase{"HeartbeatWithFragmentOneMissing",
                                  {dataFrag(1, 2, 1, 100, 400, payload(100)), heartbeat(1, 1, 1)},
                                  false,
                                  NACK_FRAG_ID,
                                  4,
                                  0xB0000000u}),
    [](const ::testing::TestParamInfo<LowBaseCase> &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* ---- Hostile input ----------------------------------------------------------------------- */

struct HostileCase {
    const char *name;
    std::vector<std::string> submessages;
    int64_t droppedFragments;
};

class SrReaderHostileTest : public SrReaderReceiveTest, public ::testing::WithParamInterface<HostileCase> {};

/* Broken or forged fragments, heartbeats and gaps change nothing that
 * matters: no listener call, the window where it was, nothing sent, and a
 * good sample afterwards arrives whole. */
TEST_P(SrReaderHostileTest, DroppedWithoutHarm)
{
    const HostileCase &c = GetParam();
    start();
    deliver(c.submessages);
    EXPECT_TRUE(recorder_.calls.empty() || recorder_.calls == std::vector<std::string>{"active"})
        << recorder_.calls.front();
    COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.receivedBitmap.base.low, 1u);
    EXPECT_EQ(w.lastAnnouncedSn.high, 0);
    EXPECT_LE(w.lastAnnouncedSn.low, 2u);
    EXPECT_EQ(w.heartbeatReceived, 0);
    EXPECT_EQ(w.statistics.dropped_fragment_count, c.droppedFragments);
    EXPECT_TRUE(sent().empty());

    recorder_.calls.clear();
    const std::string sample = payload(250, 9);
    deliver({dataFrag(1, 1, 2, 100, 250, sample.substr(0, 200)), dataFrag(1, 3, 1, 100, 250, sample.substr(200))});
    ASSERT_EQ(recorder_.delivered.size(), 1u);
    EXPECT_EQ(std::string(recorder_.delivered[0].data.begin(), recorder_.delivered[0].data.end()), sample);
    EXPECT_EQ(writer().receivedBitmap.base.low, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Input, SrReaderHostileTest,
    ::testing::Values(
        /* Fragments. */
        HostileCase{"fragment size 0", {dataFrag(1, 1, 1, 0, 250, payload(100))}, 1},
        HostileCase{"starting number 0", {dataFrag(1, 0, 1, 100, 250, payload(100))}, 1},
        HostileCase{"range past the last fragment", {dataFrag(1, 3, 2, 100, 250, payload(200))}, 1},
        HostileCase{"sample size 0", {dataFrag(1, 1, 1, 100, 0, payload(100))}, 1},
        HostileCase{"sample above the largest", {dataFrag(1, 1, 1, 100, 0x80000000u, payload(100))}, 1},
        HostileCase{"65535 fragments announced", {dataFrag(1, 1, 65535, 100, 250, payload(250))}, 1},
        /* Fragments 1 and 2 need 200 octets; 150 used to pass as "the room a
         * short last fragment leaves" and fragment 2 was marked with 50
         * octets never written. */
        HostileCase{"two fragments with 150 octets", {dataFrag(1, 1, 2, 100, 250, payload(150))}, 1},
        HostileCase{"last fragment shorter than its tail", {dataFrag(1, 3, 1, 100, 250, payload(49))}, 1},
        HostileCase{"body shorter than the fragment header",
                    {submessage(0x16, 0, std::string(2, '\0') + le16(28) + ids() + snOctets(1) + le32({1}))},
                    0},
        /* Heartbeats: first >= 1 and last >= first - 1. */
        HostileCase{"heartbeat first 0", {heartbeat(0, 5, 1)}, 0},
        HostileCase{"heartbeat last below first - 1", {heartbeat(1000, 998, 1)}, 0},
        HostileCase{"heartbeat first negative", {heartbeat(0xFFFFFFFF00000005ull, 10, 1)}, 0},
        HostileCase{"heartbeat last negative", {heartbeat(1, 0x8000000000000000ull, 1)}, 0},
        HostileCase{"heartbeat body cut short", {submessage(0x07, 0, ids() + snOctets(1) + snOctets(5))}, 0},
        HostileCase{"heartbeat frag last fragment 0", {heartbeatFrag(1, 0, 1)}, 0},
        /* GAPs: start >= 1 and list base >= start. */
        HostileCase{"gap start 0", {gap(0, 100)}, 0}, HostileCase{"gap list base below start", {gap(100, 50)}, 0},
        HostileCase{"gap start negative", {gap(0xFFFFFFFF00000000ull, 0x7000000000000000ull)}, 0},
        HostileCase{"gap list of 300 bits", {gap(1, 1, 300, {0xFFFFFFFFu})}, 0},
        HostileCase{"gap list words missing", {gap(1, 1, 64, {0xFFFFFFFFu})}, 0},
        /* DATA. */
        HostileCase{"data with a key flag and 2 octets",
                    {submessage(0x15, 0x08, std::string(2, '\0') + le16(16) + ids() + snOctets(1) + "ab")},
                    0},
        HostileCase{"virtual heartbeat epoch misaligned", {submessage(0x1E, 0x08, ids() + "abcdef")}, 0},
        /* DATA_BATCH numbers: the first sample at least 1, counts not
         * negative, the last sample still a sequence number. */
        HostileCase{"batch first sample 0", {dataBatch(1, 0, 2, 3)}, 0},
        HostileCase{"batch first sample negative", {dataBatch(1, 0xFFFFFFFF00000005ull, 2, 3)}, 0},
        HostileCase{"batch offset negative", {dataBatch(1, 1, 0xFFFFFFFFu, 3)}, 0},
        HostileCase{"batch count negative", {dataBatch(1, 1, 2, 0x80000000u)}, 0},
        HostileCase{"batch last past the largest number", {dataBatch(1, 0x7FFFFFFFFFFFFFFFull, 1, 2)}, 0}),
    [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* ---- Far and malformed sequence numbers ---------------------------------------------------- */


/* A DATA whose inline QoS is a parameter list without its sentinel. */
std::string dataWithUnendedQos(uint64_t sn)
{
    return submessage(0x15, 0x02,
                      std::string(2, '\0') + le16(16) + ids() + snOctets(sn) + le16(0x0070) + le16(4) + le32({0}));
}

struct FarCase {
    const char *name;
    std::string submessage;
    int64_t droppedFragments;
};

class SrReaderFarNumberTest : public SrReaderReceiveTest, public ::testing::WithParamInterface<FarCase> {
protected:
    void TearDown() override
    {
        COMMENDLog_g_instrumentationMask = savedMask_;
        COMMENDLog_g_submoduleMask = savedSubmodules_;
        SrReaderReceiveTest::TearDown();
    }
    /* WARNING lines of the commend module on, the shared limiter fresh. */
    void warnings()
    {
        savedMask_ = COMMENDLog_g_instrumentationMask;
        savedSubmodules_ = COMMENDLog_g_submoduleMask;
        COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
        COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
        ORXOsapiRateLimiter_g_malformedInput.state = 0;
        ORXOsapiRateLimiter_g_malformedInput.refused = 0;
    }
    uint32_t savedMask_ = COMMENDLog_g_instrumentationMask;
    uint32_t savedSubmodules_ = COMMENDLog_g_submoduleMask;
};

/* Into a running pair (sample 1 delivered and announced): one submessage
 * with a far or forged number changes nothing of the writer's state, logs a
 * WARNING, and the next HEARTBEAT's answer asks only for what it announced,
 * never for the far numbers. */
TEST_P(SrReaderFarNumberTest, ChangesNothingAndAnswersStayWithinTheAnnounced)
{
    const FarCase &c = GetParam();
    start();
    deliver({data(1), heartbeat(1, 1, 1, FINAL)});
    ASSERT_EQ(recorder_.delivered.size(), 1u);
    const COMMENDSrReaderServiceRemoteWriterRW before = writer();
    warnings();
    {
        logtest::ScopedCapture log;
        deliver({c.submessage});
        const std::vector<uint32_t> levels = logtest::loggedLevels();
        EXPECT_NE(std::find(levels.begin(), levels.end(), (uint32_t)ORX_LOG_INDEX_WARNING), levels.end())
            << logtest::allLogged();
    }
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.lastAnnouncedSn.high, 0);
    EXPECT_EQ(w.lastAnnouncedSn.low, 1u);
    EXPECT_EQ(w.receivedBitmap.base.low, 2u);
    EXPECT_EQ(w.lastReservedSn.low, before.lastReservedSn.low);
    EXPECT_EQ(w.preemptiveAckPending, before.preemptiveAckPending);
    EXPECT_EQ(w.statistics.last_available_sample_sequence_number.low, 1u);
    EXPECT_EQ(w.statistics.received_sample_count.total, 1);
    EXPECT_EQ(w.statistics.dropped_fragment_count, c.droppedFragments);
    EXPECT_EQ(recorder_.delivered.size(), 1u);
    EXPECT_TRUE(sent().empty());

    deliver({heartbeat(1, 3, 2)});
    const std::vector<SentSet> acks = sentOf(ACKNACK_ID);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].base, 2u);
    EXPECT_EQ(acks[0].bits, 2u) << "SNs 2 and 3, the announced ones";
}

INSTANTIATE_TEST_SUITE_P(
    Input, SrReaderFarNumberTest,
    ::testing::Values(FarCase{"data at 2 to the 40", data(FAR_SN), 0},
                      FarCase{"fragment size above sample size", dataFrag(FAR_SN, 1, 1, 200, 100, payload(200)), 1},
                      FarCase{"sample size 4 GiB", dataFrag(FAR_SN, 1, 1, 100, 0xFFFFFFFFu, payload(100)), 1},
                      FarCase{"inline QoS without sentinel", dataWithUnendedQos(FAR_SN), 0},
                      FarCase{"inline QoS without sentinel next in line", dataWithUnendedQos(2), 0},
                      FarCase{"data sequence number 0", data(0), 0},
                      FarCase{"fragment sequence number negative",
                              dataFrag(0xFFFFFFFF00000002ull, 1, 1, 100, 100, payload(100)), 1}),
    [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* ---- Test drops ---------------------------------------------------------------------------- */

struct DropCase {
    const char *name;
    uint32_t percentage;
    int32_t mode;
};

class SrReaderTestDropTest : public SrReaderReceiveTest, public ::testing::WithParamInterface<DropCase> {};

/* A test-drop percentage above 100 counts as 100: every sample in range is
 * dropped (it used to divide by zero), nothing else changes. */
TEST_P(SrReaderTestDropTest, PercentageAboveHundredDropsEverySample)
{
    const DropCase &c = GetParam();
    COMMENDSrReaderServiceReaderProperty p = receiveProperty();
    /* percentage, no time limit, no fragment bounds, no SN bounds */
    p.parent.lossSettings = (uint64_t)c.percentage | (0xFFull << 8) | (0xFFull << 16) | (0xFFull << 24) |
                            (0xFFFFull << 32) | (0xFFFFull << 48);
    p.parent.lossKind = c.mode;
    start(p);
    if (c.mode == COMMEND_TEST_DROP_MODE_LENGTH_MULTIPLE) {
        deliver({dataFrag(1, 1, 1, 100, 100, payload(100))});
        EXPECT_EQ(writer().statistics.dropped_fragment_count, 1);
    } else {
        deliver({data(1)});
        deliver({data(2)});
        EXPECT_EQ(writer().statistics.received_sample_count.total, 0);
    }
    EXPECT_TRUE(recorder_.delivered.empty());
    EXPECT_EQ(base(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Settings, SrReaderTestDropTest,
                         ::testing::Values(DropCase{"every nth SN at 200", 200, COMMEND_TEST_DROP_MODE_EVERY_NTH_SN},
                                           DropCase{"every nth SN at 101", 101, COMMEND_TEST_DROP_MODE_EVERY_NTH_SN},
                                           DropCase{"random at 255", 255, COMMEND_TEST_DROP_MODE_RANDOM},
                                           DropCase{"fragment multiple at 150", 150,
                                                    COMMEND_TEST_DROP_MODE_LENGTH_MULTIPLE}),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

} // namespace
