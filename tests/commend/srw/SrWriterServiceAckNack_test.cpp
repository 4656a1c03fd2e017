/* The reliable writer's handling of ACKNACKs, as a peer sends them through
 * the real interpreter: the writer's and the readers' acknowledgement
 * state, low acknowledgements, suppression, group merging, and ACKNACKs
 * that must change nothing. */
#include <gtest/gtest.h>

#include "SrWriterServiceAckTestSupport.h"
#include <map>
#include <set>

#include "support/ParamName.h"

namespace {

using namespace srwacktest;

// The flag constants go into AckNack.flags; bytes() then adds the little-endian bit 0x01, so a
// message built with FINAL carries 0x03 on the wire.
constexpr uint8_t FINAL = 0x02;
constexpr uint8_t PURE_NACK = 0x04;

// Both halves of the number are compared, and a failure prints both. The arguments are evaluated
// again when the failure text is built, so a call such as reader(r) in an argument reopens the
// record then; pass nothing that changes state.
#define EXPECT_SN(expected, actual)                                                                                    \
    EXPECT_TRUE(sameSn((expected), (actual))) << "expected (" << (expected).high << "," << (expected).low << ") got (" \
                                              << (actual).high << "," << (actual).low << ")"

// Adds a writer with a common starting state and two builders for the commonest messages to the
// fixture. In each test the writer has to exist before a reader or a group is added, because those
// helpers read or change the writer's record.
class AckNackTest : public SrWriterAckFixture {
protected:
    // The writer announces 1 to last and still waits for firstUnacked. With the defaults that is 1
    // to 10 written, 1 to 4 acknowledged, and a reader placed at 5 sits exactly at the writer's
    // mark.
    void writerWith(int32_t threshold = 2, uint32_t last = 10, uint32_t firstUnacked = 5)
    {
        COMMENDSrWriterServiceWriterProperty p = defaults();
        p.multicastRepairThreshold = threshold;
        // Two seconds against a mock clock that stands still: a test stays inside the suppression
        // duration until it calls advance() itself.
        p.nackSuppressionDuration = {2, 0};
        createWriter(p, 1, last, firstUnacked);
    }
    /* A final acknowledgement of everything below base. */
    AckNack ackOf(uint32_t readerN, uint32_t base, int32_t count)
    {
        // The bit count stays 0, so nothing is requested. The base is the first number not
        // acknowledged: ackOf(1, 8, 1) acknowledges 1 to 7 for reader 1. The count has to rise
        // from one message of a reader to the next, or the message is dropped as a repeat.
        AckNack a;
        a.readerN = readerN;
        a.flags = FINAL;
        a.base = sn(base);
        a.count = count;
        return a;
    }
    /* A request of one number. */
    AckNack nackOf(uint32_t readerN, uint32_t requested, int32_t count, uint8_t flags = 0)
    {
        // Bit 0 of an RTPS set is the top bit of its first word and stands for the base itself, so
        // 0x80000000 with one bit requests exactly the base. nackOf(1, 6, 1) requests 6. Without
        // FINAL in flags the message is not final.
        AckNack a;
        a.readerN = readerN;
        a.flags = flags;
        a.base = sn(requested);
        a.bitCount = 1;
        a.words = {0x80000000u};
        a.count = count;
        return a;
    }
};

// The writer's mark is the lowest position of its readers, and a counter of the readers still at
// the mark tells when it may move. Here the positions go from (5, 5) to (8, 5), (8, 7) and at last
// (11, 11), while the mark goes from 5 to 7 and ends at 11.
TEST_F(AckNackTest, FirstUnackedSnMovesOnlyWhenNoReaderIsLeftAtIt)
{
    writerWith();
    ReaderSpec a, b;
    a.n = 1;
    b.n = 2;
    a.lowestUnackedSn = b.lowestUnackedSn = sn(5);
    a.highestSnSent = b.highestSnSent = 10;
    const VRAKWeakReference ra = addReader(a), rb = addReader(b);
    // addReader counts a reader here when its position equals the writer's mark; both start at 5.
    // The steps below rely on this starting count of 2.
    ASSERT_EQ(2, writer().remoteReadersAtFirstUnackedSn);

    receiveAck(ackOf(1, 8, 1));
    EXPECT_SN(sn(8), reader(ra).lowestUnackedSn);
    EXPECT_SN(sn(5), writer().firstUnackedSn) << "the second reader is still at 5";
    EXPECT_EQ(1, writer().remoteReadersAtFirstUnackedSn);
    EXPECT_EQ(0, listener_.count("onFirstUnackedSnChange"));

    // This takes the last reader away from 5. The new mark is the lower of 8 and 7, and just one
    // reader stands at 7, so the counter is set anew to 1 and does not drop to 0.
    receiveAck(ackOf(2, 7, 1));
    EXPECT_SN(sn(7), writer().firstUnackedSn) << "the lowest reader position";
    EXPECT_EQ(1, writer().remoteReadersAtFirstUnackedSn);
    EXPECT_EQ(0, writer().remoteReadersBelowFirstUnackedSn);
    ASSERT_EQ(1, listener_.count("onFirstUnackedSnChange"));
    EXPECT_SN(sn(7), listener_.firstUnackedSns.back());
    EXPECT_SN(sn(7), writer().writerStatistics.first_unacknowledged_sample_sequence_number);
    // The writer's statistics add up both readers' acknowledgements, while the matched statistics
    // below belong to one reader, hence 2 here and 1 there.
    EXPECT_EQ(2, writer().writerStatistics.received_ack_count);
    EXPECT_EQ(1, reader(rb).matchedStatistics.received_ack_count);
    EXPECT_TRUE(sent().empty()) << "a final acknowledgement requesting nothing is not answered";

    // Reader 2 goes first, which leaves reader 1 at 8 as the lowest position. The mark can reach
    // 11 only with the second message.
    receiveAck(ackOf(2, 11, 2));
    receiveAck(ackOf(1, 11, 2));
    EXPECT_SN(sn(11), writer().firstUnackedSn) << "everything acknowledged: last + 1";
    // The list node sits inside the reader's record, and its list pointer is null once the node is
    // unlinked. addReader had put the reader on the pending list.
    EXPECT_EQ(nullptr, reader(ra).writerListNode.inlineList) << "owes nothing: off the pending list";
}

/* A reader is heard from at its first ACKNACK taken: a malformed one does
 * not count; once heard, a second ACKNACK leaves the writer's count alone. */
TEST_F(AckNackTest, TheFirstAckNackTakenEndsTheWaitForTheReader)
{
    writerWith();
    ReaderSpec spec;
    spec.lowestUnackedSn = sn(5);
    spec.highestSnSent = 10;
    // Makes addReader set awaitingFirstAck in the reader and raise readersAwaitingFirstAck in the
    // writer. The two have to fall together, and once only.
    spec.heardFrom = false;
    const VRAKWeakReference r = addReader(spec);
    ASSERT_EQ(1, writer().readersAwaitingFirstAck);

    // The body ends after the bit count, at 8 bytes of entity ids plus 12 of the set, 20 in all.
    // The 64 announced bits would need two more words, and the count is absent as well.
    AckNack truncated = ackOf(1, 6, 1);
    truncated.bitCount = 64; /* two bitmap words announced, none given */
    truncated.words.clear();
    truncated.withCount = false;
    receiveAck(truncated);
    EXPECT_EQ(1, reader(r).awaitingFirstAck) << "a malformed ACKNACK is not an answer";
    EXPECT_EQ(1, writer().readersAwaitingFirstAck);

    // Count 1 can be used here since the malformed message put no count on the wire.
    receiveAck(ackOf(1, 6, 1));
    EXPECT_EQ(0, reader(r).awaitingFirstAck);
    EXPECT_EQ(0, writer().readersAwaitingFirstAck);
    receiveAck(ackOf(1, 7, 2));
    EXPECT_EQ(0, writer().readersAwaitingFirstAck);
}

// An inactive reader is counted in inactiveRemoteReaderCount and not among the readers at the
// writer's mark. Its acknowledgement has to swap the two activity counters, report the change once
// and still move the mark from 5 to 6.
TEST_F(AckNackTest, AnInactiveReaderShowingProgressBecomesActive)
{
    writerWith();
    ReaderSpec spec;
    spec.lowestUnackedSn = sn(5);
    spec.highestSnSent = 10;
    spec.active = false;
    const VRAKWeakReference r = addReader(spec);
    // A nonzero start makes the reset to 0 visible; addReader leaves the field at 0.
    modifyReader(r, [](COMMENDSrWriterServiceRemoteReaderRW *rw, VRAKCursor *) { rw->heartbeatsWithoutProgress = 7; });

    receiveAck(ackOf(1, 6, 1));
    EXPECT_TRUE(reader(r).readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE);
    EXPECT_EQ(0, reader(r).heartbeatsWithoutProgress);
    EXPECT_EQ(1, writer().activeRemoteReaderCount);
    EXPECT_EQ(0, writer().inactiveRemoteReaderCount);
    EXPECT_EQ(1, listener_.count("onRemoteReaderActive"));
    EXPECT_SN(sn(6), writer().firstUnackedSn);
}

// With inactivateNonprogressingReaders set, hearing from a reader is not enough to make it active:
// its base has to pass its position. Base 5 at position 5 leaves it inactive with its heartbeat
// tally of 7 untouched, and base 6 wakes it.
TEST_F(AckNackTest, RepeatingThePositionIsNoProgressWhenNonprogressingReadersAreInactivated)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.inactivateNonprogressingReaders = 1;
    createWriter(p, 1, 10, 5);
    ReaderSpec spec;
    spec.lowestUnackedSn = sn(5);
    spec.highestSnSent = 10;
    spec.active = false;
    const VRAKWeakReference r = addReader(spec);
    modifyReader(r, [](COMMENDSrWriterServiceRemoteReaderRW *rw, VRAKCursor *) { rw->heartbeatsWithoutProgress = 7; });

    receiveAck(ackOf(1, 5, 1));
    EXPECT_FALSE(reader(r).readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE);
    EXPECT_EQ(7, reader(r).heartbeatsWithoutProgress);
    EXPECT_EQ(0, listener_.count("onRemoteReaderActive"));

    receiveAck(ackOf(1, 6, 2));
    EXPECT_TRUE(reader(r).readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE) << "a new position is progress";
    EXPECT_EQ(1, listener_.count("onRemoteReaderActive"));
}

// ReaderSpec's default durabilityKind of 2 makes this the volatile case; the late joiner in the
// next test has kind 1. A volatile reader gets no old samples, so the GAP tells it to skip what
// lies below its position, and the HEARTBEAT tells it the range the writer holds.
TEST_F(AckNackTest, AVolatileReaderAcknowledgingBelowItsPositionGetsAGapAndAFinalHeartbeat)
{
    writerWith(2, 12, 10);
    const VRAKWeakReference r = addReader(readerAt(1, 10, 12));
    // Taken before the acknowledgement, so the expected count on the wire, this one plus 1, does
    // not depend on heartbeats counted during the set-up.
    const int32_t countBefore = writer().heartbeatCount;

    receiveAck(ackOf(1, 0, 1));

    ASSERT_EQ(1u, sent().size());
    const auto subs = reliabilitytest::submessagesOf(sent()[0].bytes);
    const MIGRtpsGuid g = readerGuid(1);
    std::string gap, heartbeat;
    // The GAP and the HEARTBEAT travel in one message, and their order in it is left open. A
    // submessage that is not found leaves its string empty, and the comparison below then fails.
    for (const auto &s : subs) {
        if (s.id == 0x08) gap = s.bytes;
        if (s.id == 0x07) heartbeat = s.bytes;
    }
    /* GAP from 1 (a base of 0 starts at 1) up to the reader's position 10. */
    const std::string gapBody = be32(g.objectId) + be32(WRITER_OID) + le32({0, 1}) + le32({0, 10, 0});
    // The expected header is the id, the flags with only the little-endian bit, and a two-byte
    // length. The body has 8 bytes of ids, 8 of start number and 12 of an empty list based at 10,
    // 28 in all, so the high length byte is 0. An empty list based at 10 makes the GAP cover 1 to
    // 9.
    EXPECT_EQ(reliabilitytest::hex(std::string("\x08\x01", 2) + (char)gapBody.size() + '\0' + gapBody),
              reliabilitytest::hex(gap));
    const std::string hbBody =
        be32(g.objectId) + be32(WRITER_OID) + le32({0, 1}) + le32({0, 12}) + le32({(uint32_t)(countBefore + 1)});
    // Flags 0x03 are little-endian plus final, so the reader need not answer. The body is again 28
    // bytes: ids, first number 1, last number 12 and the count. The explicit length 2 of the
    // string literal fixes how many header bytes are taken.
    EXPECT_EQ(reliabilitytest::hex(std::string("\x07\x03", 2) + (char)hbBody.size() + '\0' + hbBody),
              reliabilitytest::hex(heartbeat))
        << "final, from the first available number to the highest announced";
    EXPECT_EQ(countBefore + 1, writer().heartbeatCount);
    EXPECT_EQ(1, reader(r).lowAckPending);
    EXPECT_EQ(1, writer().writerStatistics.sent_gap_count);
    EXPECT_EQ(1, writer().writerStatistics.sent_heartbeat_count);
    EXPECT_EQ(1, reader(r).matchedStatistics.sent_heartbeat_count);
}

// Such a reader wants the samples written before it was matched. A base below its position
// therefore marks it as not caught up and posts one late-joiner heartbeat event, where the
// volatile reader of the test above is answered on the spot.
TEST_F(AckNackTest, ALateJoinerAcknowledgingBelowItsPositionGetsOneLateJoinerEvent)
{
    writerWith(2, 12, 10);
    ReaderSpec spec;
    spec.lowestUnackedSn = sn(10);
    spec.highestSnSent = 12;
    spec.durabilityKind = 1;
    const VRAKWeakReference r = addReader(spec);
    /* Matched while the writer had written up to 12. */
    modifyReader(r, [](COMMENDSrWriterServiceRemoteReaderRW *rw, VRAKCursor *) { rw->lateJoinerTargetSn = sn(12); });

    // Base 3 lies below position 10. addReader had set lateJoinerCaughtUp to 1, so the 0 expected
    // next is a change made by this message.
    receiveAck(ackOf(1, 3, 1));
    EXPECT_EQ(0, reader(r).lateJoinerCaughtUp) << "acknowledges positively: not caught up";
    EXPECT_EQ(1, reader(r).lateJoinerHeartbeatNeeded);
    EXPECT_EQ(1, writer().lateJoinerHeartbeatPending);
    ASSERT_EQ(1u, postsTo(service_->sendLateJoinerHeartbeatListener).size());
    EXPECT_TRUE(sent().empty()) << "no preemptive GAP for a reader that wants the history";

    // The base is lower still and the count is new, so the message is taken. The only thing that
    // holds back a second post is the event already pending.
    receiveAck(ackOf(1, 2, 2));
    EXPECT_EQ(1u, postsTo(service_->sendLateJoinerHeartbeatListener).size()) << "one pending at a time";
}

// Suppression looks at two things: the time since the last repair and whether the requested number
// is above the last one served. The requests run 3, 3, 4, 3, and just the second is held back.
TEST_F(AckNackTest, RepeatedRequestsWithinTheSuppressionDurationAreNotServed)
{
    writerWith();
    const VRAKWeakReference r = addReader(readerAt(1, 3, 10));
    // The suppression duration runs from lastRepairTime. Writing the present time of the stopped
    // clock puts the next request at an elapsed time of zero, without relying on a repair having
    // really gone out.
    auto repairedJustNow = [&] {
        const ORXNtpTime t = now();
        modifyReader(r, [t](COMMENDSrWriterServiceRemoteReaderRW *rw, VRAKCursor *) { rw->lastRepairTime = t; });
    };

    receiveAck(nackOf(1, 3, 1));
    EXPECT_SN(sn(3), reader(r).lastServedNackSn);
    repairedJustNow();

    receiveAck(nackOf(1, 3, 2));
    EXPECT_EQ(2, writer().writerStatistics.received_nack_count) << "a suppressed NACK is still counted";
    EXPECT_FALSE(reader(r).readerStateFlags & COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED) << "nothing recorded";

    // Still zero seconds after the last repair, but 4 is above the last served number 3, so the
    // reader is asking for something new.
    receiveAck(nackOf(1, 4, 3));
    EXPECT_SN(sn(4), reader(r).lastServedNackSn) << "a higher number is served";
    repairedJustNow();

    // The clock moves by exactly the suppression duration, so an elapsed time equal to it is
    // already enough to be served, even for 3, which lies below the last served 4.
    advance({2, 0});
    receiveAck(nackOf(1, 3, 4));
    EXPECT_SN(sn(3), reader(r).lastServedNackSn) << "served again once the duration passed";
}

/* Group merging: which request makes the group repair by multicast. A
 * response delay keeps the merged requests in the group until the resend
 * event, so the flags can be read after each NACK. */
struct GroupCase {
    const char *name;
    // Becomes the writer's multicastRepairThreshold, which counts distinct readers and not
    // requests.
    int32_t threshold;
    std::vector<uint32_t> readers; /* in the order their NACKs arrive */
    // Has one entry for each entry of readers, as the loop reads both with the same index.
    std::vector<bool> repairAfter; /* bit 0 of the group's flags after each */
};

class GroupThreshold : public AckNackTest, public ::testing::WithParamInterface<GroupCase> {};

// Three readers share one group, whatever the case. Each NACK asks for 6, and after each the
// group's flags and merged bitmap are read. With threshold 2 and NACKs from readers 1, 1, 2, the
// repeat by reader 1 adds nothing and the flag comes on at the third.
TEST_P(GroupThreshold, MulticastRepairIsWantedAtTheThreshold)
{
    const GroupCase &c = GetParam();
    writerWith(c.threshold);
    // Returning 1 with a fire time one second ahead delays the response. The clock does not move
    // in this test, so the resend event does not come due and the merged state stays in the group.
    listener_.onStateRequest = [this](ORXNtpTime *fire, ORXNtpTime *snooze, const ORXNtpTime *, const void *,
                                      VRAKWorker *) {
        *fire = {now().sec + 1, 0};
        *snooze = {0, 0};
        return 1;
    };
    // The group has to be created after the writer, whose pool gives it its buffer of requesting
    // readers, and before the readers, whose records refer to it.
    const VRAKWeakReference g = addGroup(7);
    for (uint32_t n = 1; n <= 3; ++n) {
        ReaderSpec spec;
        spec.n = n;
        spec.lowestUnackedSn = sn(5);
        spec.highestSnSent = 10;
        spec.group = g;
        addReader(spec);
    }
    // One count per reader, starting at 0 and raised before use: NACKs from 1, 1, 2 carry the
    // counts 1, 2, 1. With a fixed count the second NACK of reader 1 would be dropped as a repeat
    // and the case would prove nothing about merging.
    std::map<uint32_t, int32_t> counts;
    for (size_t i = 0; i < c.readers.size(); ++i) {
        receiveAck(nackOf(c.readers[i], 6, ++counts[c.readers[i]], PURE_NACK));
        const COMMENDSrWriterServiceGroupRW group = this->group(g);
        EXPECT_EQ(c.repairAfter[i], (group.groupFlags & 0x1u) != 0) << "after NACK " << i;
        EXPECT_TRUE(group.groupFlags & 0x2u) << "a NACK was merged";
        int32_t requested = 0;
        const VRAKSequenceNumber six = sn(6);
        MIGRtpsBitmap_getBit(&group.groupNackBitmap, &requested, &six);
        EXPECT_EQ(1, requested);
    }
    // Each NACK posts its own resend event, the repeat from the same reader included.
    EXPECT_EQ(c.readers.size(), postsTo(service_->resendDataListener).size());
}

// In each row the flag turns on at the NACK that brings the number of different readers up to the
// threshold, and a repeat before that point leaves it off.
const GroupCase kGroupCases[] = {
    {"Threshold1FirstNack", 1, {1}, {true}},
    {"Threshold2NeedsASecondReader", 2, {1, 1, 2}, {false, false, true}},
    {"Threshold3ThirdDistinctReader", 3, {1, 2, 2, 3}, {false, false, false, true}},
};
INSTANTIATE_TEST_SUITE_P(Thresholds, GroupThreshold, ::testing::ValuesIn(kGroupCases),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

// The first NACK switches the writer to the fast period and posts a periodic heartbeat for the
// present time; the second finds the period already in force and posts nothing more.
TEST_F(AckNackTest, ANackAnsweredAdoptsTheFastHeartbeatPeriodOnce)
{
    writerWith();
    addReader(readerAt(1, 5, 10));
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) {
        w->useFastHeartbeat = 1;
        w->fastHeartbeatPeriod = {1, 0};
    });
    // Taken after the set-up, so that posts made while the writer and the reader were created are
    // left out of the comparison.
    const size_t before = postsTo(service_->sendHeartbeatListener).size();

    receiveAck(nackOf(1, 6, 1));
    ASSERT_EQ(before + 1, postsTo(service_->sendHeartbeatListener).size());
    EXPECT_EQ(now().sec, postsTo(service_->sendHeartbeatListener).back().time.sec) << "a periodic heartbeat at once";
    EXPECT_EQ(1, writer().currentHeartbeatPeriod.sec);
    EXPECT_EQ(1, writer().lateJoinerHeartbeatPeriod.sec) << "never longer than the period in force";

    // 7 is above the last served 6, so this request is not suppressed; the missing post is due to
    // the period being adopted already.
    receiveAck(nackOf(1, 7, 2));
    EXPECT_EQ(before + 1, postsTo(service_->sendHeartbeatListener).size()) << "the period is adopted already";
}

// A count is newer when its difference to the last one, taken modulo 2^32, is positive as a signed
// value. 0x80000000 follows 0x7FFFFFFF by 1, although as signed integers it is the least value
// after the greatest.
TEST_F(AckNackTest, CountsAreComparedInSerialNumberOrder)
{
    writerWith();
    const VRAKWeakReference r = addReader(readerAt(1, 5, 10));

    receiveAck(ackOf(1, 6, 0x7FFFFFFF));
    EXPECT_SN(sn(6), reader(r).lowestUnackedSn) << "the first count is taken whatever it is";
    receiveAck(ackOf(1, 7, (int32_t)0x80000000));
    EXPECT_SN(sn(7), reader(r).lowestUnackedSn) << "the count wraps as a serial number";
    // The base of 8 would move the reader if the message were taken, so a position still at 7
    // shows the drop.
    receiveAck(ackOf(1, 8, (int32_t)0x80000000));
    EXPECT_SN(sn(7), reader(r).lowestUnackedSn) << "the same count again is dropped";

    // Count 5 is old by the serial rule: 5 minus 0x80000000 is 0x80000005, which is negative. The
    // message still takes effect, because base 0 with no bits announces that the peer starts over.
    AckNack reset = ackOf(1, 0, 5);
    reset.base = sn(0);
    receiveAck(reset);
    EXPECT_EQ(1, reader(r).acceptNextAckNackCount) << "base 0 with no bits: the next count is taken as it comes";
    // Count 3 is lower than the 5 just sent and is accepted through the flag set by the reset.
    // From here on 3 is the count to compare with.
    receiveAck(ackOf(1, 9, 3));
    EXPECT_SN(sn(9), reader(r).lowestUnackedSn);
    EXPECT_EQ(3, reader(r).lastAckNackCount);
}

TEST_F(AckNackTest, APeerWithoutCountsIsAcceptedWithoutOne)
{
    writerWith();
    const VRAKWeakReference r = addReader(readerAt(1, 5, 10));
    /* The interpreter takes only protocol 2.x messages: the listener is
     * handed a protocol 1.0 submessage directly, a set without a count. */
    MIGInterpreterContext context;
    memset(&context, 0, sizeof context);
    context.sourceVersion = 0x0100;
    context.submessageId = 0x06;
    context.submessageFlags = 0x03;
    // The body starts at the set: high half 0, low half 8, no bits. Neither entity ids nor a count
    // are in it, and it has to stay alive through the call because the context keeps a pointer to
    // its bytes.
    std::string body = le32({0, 8, 0});
    context.submessageBody = body.data();
    context.submessageLength = (int32_t)body.size();
    MIGInterpreterListenerStorage storage;
    // Zeroes followed by the bare reference give the same layout as a row registered without the
    // writer's area, so the listener takes the way through the reader cursor.
    memset(&storage, 0, sizeof storage);
    memcpy(storage.octets, &r, sizeof r);
    const ORXNtpTime t = now();
    COMMENDSrWriterService_onSubmessage(&service_->submessageListener.listener, &context, &t, &storage, 24, worker_);
    EXPECT_SN(sn(8), reader(r).lowestUnackedSn);
}

/* The listener reopens the reader's record under the writer's area that
 * its interpreter row keeps; a row with the reference only is served
 * through the reader cursor. Two alike readers, one registered each way,
 * take the same ACKNACKs in turn (a positive acknowledgement, a request, a
 * volatile reader's low acknowledgement, a pure NACK) and must end alike,
 * having sent alike. */
TEST_F(AckNackTest, TheReaderIsServedAlikeWhetherItsRowKeepsTheWritersAreaOrNot)
{
    writerWith(2, 12, 10);
    const VRAKWeakReference reopened = addReader(readerAt(1, 10, 12));
    // addReader reads this switch when it registers the row, so it has to change between the two
    // calls; the first reader keeps its area.
    rowKeepsArea_ = false;
    const VRAKWeakReference byCursor = addReader(readerAt(2, 10, 12));
    // Each step builds on the one before. The position goes from 10 to 11, then 11 is requested,
    // base 0 falls below the position, and 12 is above the last served 11 and so is not suppressed
    // though the clock stands still. The reader number 0 is a blank filled in by the loop.
    const AckNack steps[] = {ackOf(0, 11, 1), nackOf(0, 11, 2), ackOf(0, 0, 3), nackOf(0, 12, 4, PURE_NACK)};
    for (const AckNack &step : steps) {
        // Numbers of messages are compared, not their bytes: the two readers have different ids,
        // and heartbeats carry a count that rises for the whole writer.
        size_t sentBy[2] = {0, 0};
        for (uint32_t n = 1; n <= 2; ++n) {
            AckNack a = step;
            a.readerN = n;
            const size_t before = sent().size();
            receiveAck(a);
            sentBy[n - 1] = sent().size() - before;
        }
        const COMMENDSrWriterServiceRemoteReaderRW x = reader(reopened), y = reader(byCursor);
        SCOPED_TRACE("ACKNACK count " + std::to_string(step.count));
        EXPECT_EQ(sentBy[0], sentBy[1]);
        EXPECT_SN(y.lowestUnackedSn, x.lowestUnackedSn);
        EXPECT_SN(y.lastAckBase, x.lastAckBase);
        EXPECT_EQ(y.lastAckNackCount, x.lastAckNackCount);
        EXPECT_EQ(y.acceptNextAckNackCount, x.acceptNextAckNackCount);
        EXPECT_EQ(y.lowAckPending, x.lowAckPending);
        EXPECT_EQ(y.readerStateFlags, x.readerStateFlags);
        EXPECT_SN(y.lastServedNackSn, x.lastServedNackSn);
        EXPECT_EQ(y.matchedStatistics.received_ack_count, x.matchedStatistics.received_ack_count);
        EXPECT_EQ(y.matchedStatistics.received_nack_count, x.matchedStatistics.received_nack_count);
        EXPECT_EQ(y.matchedStatistics.sent_heartbeat_count, x.matchedStatistics.sent_heartbeat_count);
    }
    // The comparisons above would also hold if neither reader had been served at all. These two
    // checks on absolute values rule that out.
    EXPECT_SN(sn(12), reader(reopened).lastServedNackSn) << "the last request, the pure NACK, was served";
    EXPECT_EQ(1, reader(reopened).lowAckPending) << "the low acknowledgement was answered";
}

/* ACKNACKs a hostile or broken peer sends: none may change the writer's or
 * the reader's state, send anything or post an event. */
struct HostileCase {
    const char *name;
    AckNack ack;
};

// The words go out exactly as given, even when they do not fit bitCount. The reader number stays
// at AckNack's default of 1, the reader the test adds, so a message is not ignored merely for
// being from a stranger.
AckNack hostile(VRAKSequenceNumber base, uint32_t bitCount, std::vector<uint32_t> words, int32_t count,
                bool withCount = true, uint8_t id = 0x06)
{
    AckNack a;
    a.base = base;
    a.bitCount = bitCount;
    a.words = std::move(words);
    a.count = count;
    a.withCount = withCount;
    a.id = id;
    return a;
}

// The accepted count before each case is 3, so a count of 9 passes and only the named defect can
// stop the message; 2 and 3 are the two count cases. 257 bits come with all nine words they need,
// so the limit alone refuses them. Of 32 bits based at low half 0xFFFFFFF0, 16 fit below the end
// of the greatest high half and 16 reach past it.
const HostileCase kHostileCases[] = {
    {"BitsLongerThanTheBody", hostile({0, 6}, 256, {0xFFFFFFFFu, 0xFFFFFFFFu}, 9)},
    {"BitCountAbove256", hostile({0, 6}, 257, std::vector<uint32_t>(9, 0xFFFFFFFFu), 9)},
    {"NegativeBase", hostile({-5, 0}, 1, {0x80000000u}, 9)},
    {"UnknownBase", hostile({-1, 0xFFFFFFFFu}, 0, {}, 9)},
    {"BitsPastTheGreatestNumber", hostile({0x7FFFFFFF, 0xFFFFFFF0u}, 32, {0xFFFFFFFFu}, 9)},
    {"CountMissing", hostile({0, 6}, 0, {}, 0, false)},
    {"CountGoingBackwards", hostile({0, 9}, 0, {}, 2)},
    {"CountRepeated", hostile({0, 9}, 0, {}, 3)},
    {"AckBatchToAPlainWriter", hostile({0, 9}, 0, {}, 9, true, 0x17)},
    {"AckSessionToAPlainWriter", hostile({0, 9}, 0, {}, 9, true, 0x1A)},
    {"NotAnAcknowledgement", hostile({0, 9}, 0, {}, 9, true, 0x15)},
};

class HostileAckNack : public AckNackTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileAckNack, ChangesNothing)
{
    writerWith();
    const VRAKWeakReference r = addReader(readerAt(1, 5, 10));
    // The base equals the reader's position, so nothing moves except the count and the statistics.
    // The records are copied after it, so these changes are part of the state to be kept.
    receiveAck(ackOf(1, 5, 3)); /* an accepted count of 3 */
    const COMMENDSrWriterServiceRemoteReaderRW readerBefore = reader(r);
    const COMMENDSrWriterServiceWriterRW writerBefore = writer();
    const size_t postsBefore = posted().size();

    receiveAck(GetParam().ack);

    const COMMENDSrWriterServiceRemoteReaderRW readerAfter = reader(r);
    const COMMENDSrWriterServiceWriterRW writerAfter = writer();
    // Comparing the whole record byte by byte covers fields no expectation names, such as
    // statistics and list links. A change to any of them by a refused message fails the test.
    EXPECT_EQ(0, memcmp(&readerBefore, &readerAfter, sizeof readerBefore)) << "reader record changed";
    EXPECT_EQ(0, memcmp(&writerBefore, &writerAfter, sizeof writerBefore)) << "writer record changed";
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(postsBefore, posted().size());
}

INSTANTIATE_TEST_SUITE_P(Peers, HostileAckNack, ::testing::ValuesIn(kHostileCases),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* A count far ahead of the reader's last one is taken only from the
 * address its first count came from: a forged one from elsewhere would make
 * every real ACKNACK after it look old and silence its acknowledgements. */
struct ForeignCountCase {
    const char *name;
    uint8_t lastOctet; /* of 127.0.0.x, the forged ACKNACK's source */
    uint32_t ahead;    /* its count beyond the last one taken */
    bool taken;
};

// The middle rows mark the limit from both sides: a lead of exactly MIG_INTERPRETER_COUNT_JUMP_MAX
// is taken from another address, one more is not. The last row shows that the lead does not matter
// when the address is the reader's own.
const ForeignCountCase kForeignCountCases[] = {
    {"FarAheadFromAnotherAddress", 2, 0x00100000u, false},
    {"JustBeyondTheJumpFromAnotherAddress", 2, MIG_INTERPRETER_COUNT_JUMP_MAX + 1u, false},
    {"AtTheJumpFromAnotherAddress", 2, MIG_INTERPRETER_COUNT_JUMP_MAX, true},
    {"FarAheadFromTheReadersAddress", 1, 0x00100000u, true},
};

class ForeignCount : public AckNackTest, public ::testing::WithParamInterface<ForeignCountCase> {};

TEST_P(ForeignCount, IsTakenOnlyFromTheReadersAddress)
{
    const ForeignCountCase &c = GetParam();
    writerWith(2, 20, 5);
    const VRAKWeakReference r = addReader(readerAt(1, 5, 20));
    receiveFrom(ackOf(1, 6, 3).bytes(), 127, 0, 0, 1);
    ASSERT_EQ(3, reader(r).lastAckNackCount);

    // The sum is formed unsigned, as counts wrap: a lead of 0x00100000 gives 0x00100003. The base
    // of 8 shows by the reader's position whether the message was taken.
    receiveFrom(ackOf(1, 8, (int32_t)(3u + c.ahead)).bytes(), 127, 0, 0, c.lastOctet);
    EXPECT_EQ(c.taken ? 8u : 6u, reader(r).lowestUnackedSn.low);
    EXPECT_EQ(c.taken ? 0u : 1u, COMMENDSrWriterService_getForeignCountDropCount(service_));

    /* The reader's own next ACKNACK: still taken after a dropped forgery. */
    receiveFrom(ackOf(1, 9, 4).bytes(), 127, 0, 0, 1);
    // After a drop the last count is still 3, so 4 is newer and the position reaches 9. After a
    // message that was taken, 4 is older than the last count, and the position stays at 8.
    EXPECT_EQ(c.taken ? 8u : 9u, reader(r).lowestUnackedSn.low);
}

INSTANTIATE_TEST_SUITE_P(Sources, ForeignCount, ::testing::ValuesIn(kForeignCountCases),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* Without a source address (a transport that does not report one) and
 * before any count was taken, counts are taken as they always were. */
TEST_F(AckNackTest, ACountWithoutAKnownSourceIsTakenAsBefore)
{
    writerWith(2, 20, 5);
    const VRAKWeakReference r = addReader(readerAt(1, 5, 20));
    receiveFrom(ackOf(1, 6, 0x00200000).bytes(), 127, 0, 0, 2);
    EXPECT_EQ(0x00200000, reader(r).lastAckNackCount) << "the first count is taken whatever its source";
    // The count is 0x00200000 beyond the last one, more than the lead refused from another address
    // in the cases above. receiveAck hands over no source address, so the message is taken all the
    // same.
    receiveAck(ackOf(1, 7, 0x00400000));
    EXPECT_EQ(7u, reader(r).lowestUnackedSn.low) << "no source: no comparison";
    EXPECT_EQ(0u, COMMENDSrWriterService_getForeignCountDropCount(service_));
}

/* Numbers above the last one written were never announced: a request for
 * only those is an acknowledgement (no repair, no HEARTBEAT, nothing
 * recorded); one that also asks for written numbers is served up to the
 * last one written. */
TEST_F(AckNackTest, RequestsAboveTheLastWrittenNumberAreIgnored)
{
    writerWith();
    // Position 11 with 10 written means that this reader has acknowledged everything.
    const VRAKWeakReference r = addReader(readerAt(1, 11, 10));
    AckNack unwritten = nackOf(1, 11, 1);
    // All 256 bits are set in eight words, so the request covers 11 to 266, none of them written.
    unwritten.bitCount = 256;
    unwritten.words = std::vector<uint32_t>(8, 0xFFFFFFFFu);
    receiveAck(unwritten);
    EXPECT_TRUE(sent().empty()) << "no repair and no heartbeat";
    EXPECT_EQ(0, writer().writerStatistics.received_nack_count);
    EXPECT_EQ(1, writer().writerStatistics.received_ack_count);
    EXPECT_FALSE(reader(r).readerStateFlags & COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED);
    EXPECT_SN(sn(11), reader(r).lowestUnackedSn);

    unwritten.flags = 0x04; /* the same as a pure NACK */
    // The count has to rise, or the message would be dropped as a repeat and the checks would pass
    // without the pure NACK being looked at.
    unwritten.count = 2;
    receiveAck(unwritten);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(0, writer().writerStatistics.received_nack_count);
}

TEST_F(AckNackTest, ARequestReachingPastTheLastWrittenNumberIsServedUpToIt)
{
    writerWith();
    const VRAKWeakReference r = addReader(readerAt(1, 9, 10));
    AckNack a = nackOf(1, 9, 1);
    // The request covers 9 to 72, of which only 9 and 10 exist.
    a.bitCount = 64;
    a.words = {0xFFFFFFFFu, 0xFFFFFFFFu};
    receiveAck(a);
    EXPECT_EQ(1, writer().writerStatistics.received_nack_count);
    EXPECT_SN(sn(9), reader(r).lastServedNackSn);
    size_t data = 0;
    for (const auto &m : sent()) {
        for (const auto &sub : reliabilitytest::submessagesOf(m.bytes)) {
            // Counts DATA, DATA_FRAG and GAP submessages, not the numbers they cover. One GAP may
            // cover both numbers, so the expectation below is an upper bound and not an exact
            // value.
            if (sub.id == 0x15 || sub.id == 0x16 || sub.id == 0x08) ++data;
        }
    }
    EXPECT_LE(data, 2u) << "SNs 9 and 10 at most, nothing above the last written";
}

TEST_F(AckNackTest, ABaseFarAheadAcknowledgesNoMoreThanWasWritten)
{
    writerWith();
    const VRAKWeakReference r = addReader(readerAt(1, 5, 10));
    AckNack a = ackOf(1, 0, 1);
    // The high half alone puts the base far past 10. If it were taken as it stands, the reader
    // would count as having acknowledged samples that are yet to be written.
    a.base = {0x7FFFFF00, 0};
    receiveAck(a);
    EXPECT_SN(sn(11), reader(r).lowestUnackedSn) << "last + 1, not the peer's number";
    EXPECT_SN(sn(11), writer().firstUnackedSn);
}

// Such readers do not acknowledge, so a NACK is the sign that samples are dropped too early. Each
// step multiplies the keep duration by 150 % up to the maximum: 0.5 s becomes 0.75 s, and 0.75 s
// would become 1.125 s and is held at 1 s.
TEST_F(AckNackTest, ReadersWithoutPositiveAcknowledgementsKeepSamplesLongerWhenTheyNack)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.minSampleKeepDuration = {0, 0x10000000u}; /* 1/16 s */
    p.maxSampleKeepDuration = {1, 0};
    p.keepDurationIncreaseFactor = 150;
    createWriter(p, 1, 10, 5);
    listener_.onStateRequest = [](ORXNtpTime *fire, ORXNtpTime *, const ORXNtpTime *n, const void *, VRAKWorker *) {
        *fire = *n;
        return 1; /* answered by the resend event: no repair here */
    };
    ReaderSpec spec;
    spec.lowestUnackedSn = sn(5);
    spec.highestSnSent = 10;
    spec.noPositiveAcks = 1;
    addReader(spec);
    // Starts at half a second, as 0x80000000 is half of the 2^32 fraction range. The value is
    // written into the record so that the first product is known exactly.
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->sampleKeepDuration = {0, 0x80000000u}; });

    receiveAck(nackOf(1, 6, 1));
    EXPECT_EQ(0, writer().sampleKeepDuration.sec);
    EXPECT_EQ(0xC0000000u, writer().sampleKeepDuration.frac) << "half a second times 150 %";
    EXPECT_EQ(1, listener_.count("onKeepDurationChange"));

    receiveAck(nackOf(1, 6, 2));
    EXPECT_EQ(1, listener_.count("onKeepDurationChange")) << "at most once per update interval";

    // Moves the clock by 1/256 s, since 0x01000000 is that part of 2^32. It is enough to let the
    // duration grow again.
    advance({0, 0x01000000u});
    receiveAck(nackOf(1, 6, 3));
    EXPECT_EQ(1, writer().sampleKeepDuration.sec);
    EXPECT_EQ(0u, writer().sampleKeepDuration.frac) << "capped at the maximum";
    EXPECT_EQ(2, listener_.count("onKeepDurationChange"));
}


/* Sequence numbers start at 1: a peer's set based at 0 is served as the set
 * based at 1 with the same bits from 1 on. Its bit for 0 means nothing, its
 * requests are served at once, and the reader's position stays at 1. Each
 * case sends the base-0 set from one reader and the base-1 set it stands
 * for from another reader at the same position; both get the same repair. */
struct BaseZeroCase {
    const char *name;
    uint32_t bitCount;    /* of the base-0 set */
    uint32_t word;        /* its first word */
    uint32_t oneBitCount; /* of the base-1 set it stands for */
    uint32_t oneWord;
    // Numbers that have to be among those served, in rising order; the first is also where the
    // repair has to start. The list need not name every requested number, as the row with 32 of
    // them shows.
    std::set<uint32_t> requested;
};
// GoogleTest finds this overload by argument type and prints the case's name with it instead of
// the raw bytes of the struct.
void PrintTo(const BaseZeroCase &c, std::ostream *os) { *os << c.name; }

// Moving the base from 0 to 1 drops the top bit and shifts the rest left by one. 0x50000000 has
// bits 1 and 3 set, the numbers 1 and 3 from base 0; from base 1 they are bits 0 and 2, 0xA0000000
// with one bit less. A request for 0 alone becomes an empty set.
const BaseZeroCase kBaseZeroCases[] = {
    {"AskingForOne", 2, 0x40000000u, 1, 0x80000000u, {1}},
    {"AskingForZeroAndOne", 2, 0xC0000000u, 1, 0x80000000u, {1}},
    {"AskingForOneAndThree", 4, 0x50000000u, 3, 0xA0000000u, {1, 3}},
    {"AskingForOneToThirtyTwo", 33, 0x7FFFFFFFu, 32, 0xFFFFFFFFu, {1, 2, 3, 10}},
    {"AskingOnlyForZero", 1, 0x80000000u, 0, 0u, {}},
    {"Empty", 0, 0u, 0, 0u, {}},
};

/* The numbers that the DATA and GAP submessages of the messages name (a
 * GAP: from its start to its list's base, and the list's set bits). */
std::set<uint32_t> servedIn(const std::vector<reliabilitytest::SentMessage> &messages, size_t from)
{
    // Puts a little-endian word together from its highest byte down. The cast to uint8_t keeps a
    // byte of 0x80 or more from being sign-extended.
    auto le = [](const std::string &b, size_t at) {
        uint32_t w = 0;
        for (int i = 3; i >= 0; --i) w = (w << 8) | (uint8_t)b[at + (size_t)i];
        return w;
    };
    std::set<uint32_t> out;
    for (size_t m = from; m < messages.size(); ++m) {
        for (const auto &s : reliabilitytest::submessagesOf(messages[m].bytes)) {
            // Offsets count from the 4-byte submessage header. In DATA, 4 bytes of flags and
            // offset and 8 of entity ids follow it, so the number's high half is at 16 and its low
            // half at 20. The high half is ignored, as the numbers here stay within 40.
            if (s.id == 0x15) out.insert(le(s.bytes, 20));
            if (s.id != 0x08) continue;
            // In a GAP the ids follow the header directly: the start is at 12 and 16, the list
            // base at 20 and 24, the bit count at 28 and the bitmap from 32 on. Start 4 with base
            // 7 and no bits yields 4, 5 and 6.
            const uint32_t start = le(s.bytes, 16), listBase = le(s.bytes, 24), bits = le(s.bytes, 28);
            for (uint32_t n = start; n < listBase; ++n) out.insert(n);
            for (uint32_t i = 0; i < bits; ++i) {
                if (le(s.bytes, 32 + 4 * (i / 32)) & (0x80000000u >> (i % 32))) out.insert(listBase + i);
            }
        }
    }
    return out;
}

class BaseZero : public AckNackTest, public ::testing::WithParamInterface<BaseZeroCase> {};

TEST_P(BaseZero, IsServedAsTheSetBasedAtOne)
{
    const BaseZeroCase &c = GetParam();
    writerWith(2, 40, 1);
    const VRAKWeakReference zero = addReader(readerAt(1, 1, 40));
    const VRAKWeakReference one = addReader(readerAt(2, 1, 40));
    AckNack a;
    a.readerN = 1;
    a.base = sn(0);
    a.bitCount = c.bitCount;
    // The second word matters for the row with 33 bits, where its top bit is bit 32 and requests
    // the number 32.
    a.words = {c.word, c.bitCount > 32 ? 0x80000000u : 0u};
    AckNack b = a;
    b.readerN = 2;
    b.base = sn(1);
    b.bitCount = c.oneBitCount;
    b.words = {c.oneWord};

    receiveAck(a);
    // Marks where the answer to the base-1 set begins in the growing list of sent messages, so
    // that each reader's repairs are read apart.
    const size_t afterZero = sent().size();
    const std::set<uint32_t> servedForZero = servedIn(sent(), 0);
    receiveAck(b);
    const std::set<uint32_t> servedForOne = servedIn(sent(), afterZero);

    EXPECT_SN(sn(1), reader(zero).lowestUnackedSn) << "no position below the first number";
    EXPECT_SN(sn(1), reader(zero).lastAckBase);
    EXPECT_EQ(0, reader(zero).lowAckPending) << "not an acknowledgement below the reader's position";
    EXPECT_SN(sn(1), writer().firstUnackedSn);
    EXPECT_EQ(servedForOne, servedForZero);
    for (uint32_t n : c.requested) EXPECT_EQ(1u, servedForZero.count(n)) << n << " asked for, not served";
    // When something is requested, the lowest number served has to be the lowest one asked for, so
    // a repair that starts at 0 fails here even if both readers were to get it.
    if (!c.requested.empty()) {
        EXPECT_EQ(*c.requested.begin(), *servedForZero.begin()) << "served from the first number asked for";
        EXPECT_SN(sn(*c.requested.begin()), reader(zero).lastServedNackSn);
    }
    // Comparing with the other reader settles how the set is classed: a base-0 set that asks for 0
    // alone has to be counted just as the empty set at base 1 is.
    EXPECT_EQ(reader(one).matchedStatistics.received_nack_count, reader(zero).matchedStatistics.received_nack_count);
    EXPECT_EQ(reader(one).matchedStatistics.received_ack_count, reader(zero).matchedStatistics.received_ack_count);
}

INSTANTIATE_TEST_SUITE_P(Peers, BaseZero, ::testing::ValuesIn(kBaseZeroCases),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

} // namespace
