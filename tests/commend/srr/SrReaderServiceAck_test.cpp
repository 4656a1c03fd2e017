/* The reliable reader's acknowledgements: the answer of the ACK-once event
 * byte for byte (ACKNACK windows, trimming, the upper SN), the outstanding
 * nacks of a round-trip time, suppression, NACK_FRAGs with the pure NACK,
 * and what a failed answer leaves behind. The writer's receive state is set
 * through its RW area, as the receive path leaves it. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "commend/facade/SendPort.h"
#include "commend/srr/SrReaderService_impl.h"
#include "support/AllocFailureWalk.h"
#include "support/LogCapture.h"
#include "support/ParamName.h"
#include "support/PcapTestSupport.h"

#include "SrReaderServiceTestSupport.h"

namespace {

using namespace srrtest;
using reliabilitytest::be32;
using reliabilitytest::hex;
using reliabilitytest::le32;

constexpr uint8_t NACK_FRAG_ID = 0x12;

// The tests stay below 2^32, so the high word is 0 throughout.
VRAKSequenceNumber sn(uint32_t low) { return VRAKSequenceNumber{0, low}; }

// The fraction counts units of 2^-32 s: 0x80000000 is half a second and 0x40000000 a quarter.
ORXNtpTime later(const ORXNtpTime &t, int64_t sec, uint32_t frac = 0)
{
    ORXNtpTime by = {sec, frac}, out;
    COMMENDSrReaderService_addTime(&out, &t, &by);
    return out;
}

/* The receive state of a writer as the receive path leaves it. */
struct ReceiveState {
    // First SN of the bitmap. When receivedTo is below it, as in {11, 256, 10}, no bit gets set
    // and the window holds nothing.
    uint32_t base;
    int32_t bitCount;
    uint32_t receivedTo;           /* SNs from base to here are received ... */
    std::vector<uint32_t> missing; /* ... except these */
    // Announced and reserved bound what an answer may ask for. In the cases below the upper SN is
    // the lower of announced and reserved + freeCount.
    uint32_t announced;
    uint32_t reserved;
    bool answerRequested;
};

class SrReaderAckTest : public SrReaderServiceTest {
protected:
    /* A reader (property adjusted by the caller) with writer 1, matched
     * without an announced SN; what the assertion sent is forgotten. */
    void matchWriter(COMMENDSrReaderServiceReaderProperty reader = readerProperty(),
                     COMMENDSrReaderServiceRemoteWriterProperty writer = {})
    {
        ASSERT_EQ(createReader(reader), 1);
        // The default argument is an empty property with no locators, which stands for "use
        // writerProperty()". A property passed on purpose therefore needs at least one locator, or
        // it is replaced here.
        if (writer.locatorCount == 0) writer = writerProperty();
        ASSERT_EQ(assertWriter(1, writer), 1);
        sent().clear();
    }

    // Replaces the bitmap and the SNs but leaves lastAckLead, lastAckTime and the outstanding
    // nacks alone. A second call in the same test thus sets up a new window on top of the history
    // of the first answer, which the round-trip and suppression tests depend on.
    void setReceiveState(const ReceiveState &s)
    {
        ASSERT_TRUE(
            editWriter(1, [&](const COMMENDSrReaderServiceRemoteWriterRO &, COMMENDSrReaderServiceRemoteWriterRW &rw) {
                const VRAKSequenceNumber base = sn(s.base);
                COMMENDBitmap_reset(&rw.receivedBitmap, &base, s.bitCount);
                for (uint32_t n = s.base; n <= s.receivedTo; ++n) {
                    bool gap = false;
                    for (uint32_t m : s.missing) gap = gap || m == n;
                    const VRAKSequenceNumber at = sn(n);
                    if (!gap) COMMENDBitmap_setBit(&rw.receivedBitmap, &at, 1);
                }
                rw.lastAnnouncedSn = sn(s.announced);
                rw.lastReservedSn = sn(s.reserved);
                // Changes the one request bit and keeps the other flags, so a request left over
                // from an earlier step does not leak into a state that has none.
                rw.ackFlags = (uint8_t)(s.answerRequested ? rw.ackFlags | COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED
                                                          : rw.ackFlags & ~COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED);
                // The tests run the event by hand, without a heartbeat that would have posted it.
                // Marking it as scheduled gives the state a real event would find, and lets a test
                // see from the cleared bit that the event ran.
                rw.ackFlags |= COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED;
            }));
    }

    // The count belongs to the reader's record, and the ACKNACK sent when a writer is matched may
    // already have used it. Tests therefore read it just before firing the event and expect that
    // value plus one.
    int32_t ackCount()
    {
        COMMENDSrReaderServiceReaderRW rw;
        EXPECT_TRUE(readerArea(&rw));
        return rw.ackCount;
    }

    int32_t nackFragCount()
    {
        COMMENDSrReaderServiceReaderRW rw;
        EXPECT_TRUE(readerArea(&rw));
        return rw.nackFragCount;
    }

    /* A reader that reassembles fragmented samples. */
    static COMMENDSrReaderServiceReaderProperty reassemblingReader()
    {
        COMMENDSrReaderServiceReaderProperty reader = readerProperty();
        reader.parent.reassembly = 1;
        reader.parent.fragmentPool = {4, -1, 4, 0, 1000, -1, 0, "srr test", 0};
        return reader;
    }

    /* Writer 1's sample `low`, 1000 bytes in fragments of 100, holds
     * fragments 1 to 5. */
    void holdFirstHalfOf(uint32_t low)
    {
        // Fills the fragment table but not the received bitmap, so a sample inside the window must
        // also be listed as missing in the ReceiveState. It needs a writer matched to a
        // reassembling reader, otherwise there is no table to fill.
        ASSERT_TRUE(editWriter(
            1, [low](const COMMENDSrReaderServiceRemoteWriterRO &ro, COMMENDSrReaderServiceRemoteWriterRW &) {
                ASSERT_NE(ro.fragmentedSampleTable, nullptr);
                const VRAKSequenceNumber sample = sn(low);
                int32_t reason = 0;
                // 1000 octets in fragments of 100 make 10 fragments. The 500 octets added below
                // start at fragment 1 and fill 5 of them, which leaves 6 to 10 missing.
                ASSERT_EQ(COMMENDFragmentedSampleTable_assertSample(ro.fragmentedSampleTable, &sample, 1000, 100,
                                                                    nullptr, &reason),
                          1);
                std::string data(500, 'x');
                const VRAKBuffer buffer = {(int32_t)data.size(), data.data()};
                ASSERT_EQ(COMMENDFragmentedSampleTable_addFragments(ro.fragmentedSampleTable, &sample, 1, 5, &buffer,
                                                                    nullptr),
                          1);
            }));
    }

    COMMENDSrReaderServiceRemoteWriterRW writer()
    {
        COMMENDSrReaderServiceRemoteWriterRW rw;
        EXPECT_TRUE(writerArea(1, &rw));
        return rw;
    }

    /* The submessages of the one message sent, without the INFO ones. */
    std::vector<reliabilitytest::Submessage> answer()
    {
        std::vector<reliabilitytest::Submessage> out;
        // Counts the messages since the last sent().clear(), so a test that fires the event twice
        // clears in between. EXPECT is used because ASSERT cannot leave a function that returns a
        // value.
        EXPECT_EQ(sent().size(), 1u) << "one message per answer";
        if (sent().empty()) return out;
        for (const auto &s : reliabilitytest::submessagesOf(sent().back().bytes)) {
            if (s.id == MIG_RTPS_ACK || s.id == MIG_RTPS_ACK_BATCH || s.id == MIG_RTPS_ACK_SESSION ||
                s.id == NACK_FRAG_ID) {
                out.push_back(s);
            }
        }
        return out;
    }

    // Builds the expected octets by hand rather than with the message generator, so an error in
    // the generator cannot hide in both sides of the comparison. With one bitmap word the body is
    // 8 octets of ids, 8 of SN, 4 of base, 4 of bit count, 4 of bitmap and 4 of count: 32, written
    // as 20 00.
    static std::string nackFrag(uint32_t writerOid, VRAKSequenceNumber sample, uint32_t base, uint32_t bits,
                                std::vector<uint32_t> words, int32_t count)
    {
        std::string body = be32(READER_ID) + be32(writerOid) + le32({(uint32_t)sample.high, sample.low, base, bits});
        for (uint32_t w : words) body += le32({w});
        body += le32({(uint32_t)count});
        std::string s;
        s.push_back((char)NACK_FRAG_ID);
        s.push_back((char)0x01);
        s += le32({(uint32_t)body.size()}).substr(0, 2);
        return s + body;
    }
};

/* ---- One answer ---------------------------------------------------------------------- */

struct AnswerCase {
    const char *name;
    ReceiveState state;
    // What the listener reports as free room in the queue; added to the reserved SN it can lower
    // the upper end of the answer.
    int32_t freeCount;
    // When false, the fields after it are not looked at.
    bool sends;
    uint8_t flags;
    // First SN of the set, which is also the RTPS statement that the samples before it are
    // received.
    uint32_t lead;
    uint32_t bits;
    std::vector<uint32_t> words;
};

// GoogleTest finds this through the argument's namespace and prints the name of a failing case
// instead of a dump of the struct's bytes.
void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }

class SrReaderAnswerTest : public SrReaderAckTest, public ::testing::WithParamInterface<AnswerCase> {};

/* The ACKNACK the ACK-once event sends for a receive state, on the wire. */
TEST_P(SrReaderAnswerTest, AckOnceEventSendsTheAcknack)
{
    const AnswerCase &c = GetParam();
    matchWriter();
    setReceiveState(c.state);
    listener_.freeCount = c.freeCount;
    // Taken after matchWriter(), because the ACKNACK sent at the match has already moved the count
    // and the statistics. The checks below compare differences for the same reason.
    const int32_t countBefore = ackCount();
    const COMMENDMatchedPublicationStatistics before = writer().statistics; /* the preemptive ACKNACK's */
    fireAckOnce(1, now());

    const COMMENDSrReaderServiceRemoteWriterRW rw = writer();
    // setReceiveState() set this bit, so finding it clear proves that the event handler ran even
    // in the cases that send nothing.
    EXPECT_EQ(rw.ackFlags & COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED, 0) << "the event ran";
    if (!c.sends) {
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(ackCount(), countBefore);
        return;
    }
    const auto subs = answer();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(hex(subs[0].bytes),
              hex(acknack(c.flags, writerGuid(1).objectId, sn(c.lead), c.bits, c.words, countBefore + 1)));
    EXPECT_EQ(rw.ackFlags & COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED, 0) << "answered";
    // Flag 0x02 is the final flag of an ACKNACK that asks for nothing. Such an answer is counted
    // as an ack, and one with missing samples as a nack.
    const bool positive = c.flags == 0x02;
    const COMMENDMatchedPublicationStatistics &after = rw.statistics;
    EXPECT_EQ(after.sent_ack_count.total - before.sent_ack_count.total, positive ? 1 : 0);
    EXPECT_EQ(after.sent_nack_count.total - before.sent_nack_count.total, positive ? 0 : 1);
    // Adds the ack and nack octets together, so the size check holds for both kinds of answer
    // without a branch.
    EXPECT_EQ(after.sent_ack_bytes.total + after.sent_nack_bytes.total - before.sent_ack_bytes.total -
                  before.sent_nack_bytes.total,
              (int64_t)subs[0].bytes.size());
    COMMENDSrReaderServiceReaderRW readerRW;
    ASSERT_TRUE(readerArea(&readerRW));
    // The reader has this single writer, so its totals must equal the writer's. With a second
    // writer they would be sums.
    EXPECT_EQ(readerRW.statistics.sent_ack_count.total, rw.statistics.sent_ack_count.total);
    EXPECT_EQ(readerRW.statistics.sent_nack_count.total, rw.statistics.sent_nack_count.total);
    if (c.bits != 0) {
        EXPECT_EQ(rw.lastAckLead.low, c.lead) << "a response that asks for samples is remembered";
    }
}

// The first SN of a set is the highest bit of its first word. In TwoGaps the offsets of 3 and 7
// from lead 3 are 0 and 4, giving 0x80000000 + 0x08000000. In FreeCountLimitsTheUpperSn, reserved
// 2 plus room for 1 ends the set at SN 3, so one bit is left. A missing 5 from lead 1 has offset 4
// and needs one octet, while a missing 30 has offset 29 and keeps the whole first word.
const AnswerCase ANSWER_CASES[] = {
    {"EverythingAnnouncedIsReceived", {11, 256, 10, {}, 10, 10, true}, 100, true, 0x02, 11, 0, {}},
    {"NothingToSayWhenNotAsked", {11, 256, 10, {}, 10, 10, false}, 100, false, 0, 0, 0, {}},
    /* SNs 3 to 10 announced, 3 and 7 missing: the partly used last word is
     * not all received, so it is not trimmed. */
    {"TwoGaps", {3, 256, 10, {3, 7}, 10, 0, true}, 100, true, 0, 3, 8, {0x88000000u}},
    {"FreeCountLimitsTheUpperSn", {3, 256, 10, {3, 7}, 10, 2, true}, 1, true, 0, 3, 1, {0x80000000u}},
    /* Received tails are trimmed by whole words, then by octets. */
    {"TrailingReceivedOctetsTrimmed", {1, 256, 64, {5}, 64, 0, true}, 100, true, 0, 1, 8, {0x08000000u}},
    {"TrailingReceivedWordTrimmed", {1, 256, 64, {30}, 64, 0, true}, 100, true, 0, 1, 32, {0x00000004u}},
    /* A queue without room and nothing missing up to the reserved SN: a
     * final ACKNACK that asks for nothing. */
    {"NoRoomAndNothingMissing", {3, 256, 2, {}, 10, 2, true}, 0, true, 0x02, 3, 0, {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, SrReaderAnswerTest, ::testing::ValuesIn(ANSWER_CASES),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* The remote writer's record keeps the reference of its reader's record,
 * by which the ACK-once event reopens the reader; without it the event
 * finds the reader by key and gives the same answer, counted on both. */
TEST_F(SrReaderAckTest, AckOnceAnswersTheSameWithoutTheReaderReference)
{
    // Picked by position, so a case inserted ahead of TwoGaps in ANSWER_CASES changes what this
    // test runs.
    const AnswerCase &c = ANSWER_CASES[2]; /* TwoGaps */
    matchWriter();
    ASSERT_TRUE(
        editWriter(1, [&](const COMMENDSrReaderServiceRemoteWriterRO &ro, COMMENDSrReaderServiceRemoteWriterRW &) {
            EXPECT_TRUE(VRAKWeakReference_isSameInline(&ro.readerWR, &readerWR_)) << "kept at the assert";
            const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
            // The read-only area is not meant to change after the record is made. The cast clears
            // the reference in place, so the event has to take the lookup by key.
            const_cast<COMMENDSrReaderServiceRemoteWriterRO &>(ro).readerWR = none;
        }));
    setReceiveState(c.state);
    listener_.freeCount = c.freeCount;
    const int32_t countBefore = ackCount();
    fireAckOnce(1, now());
    const auto subs = answer();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(hex(subs[0].bytes),
              hex(acknack(c.flags, writerGuid(1).objectId, sn(c.lead), c.bits, c.words, countBefore + 1)));
    COMMENDSrReaderServiceReaderRW readerRW;
    ASSERT_TRUE(readerArea(&readerRW));
    // Equal totals show that the reader found by key is the same record that was counted on at the
    // match, when the reference was still there.
    EXPECT_EQ(readerRW.statistics.sent_nack_count.total, writer().statistics.sent_nack_count.total);
    EXPECT_EQ(writer().ackFlags & COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED, 0) << "answered";
}

/* The submessage kind follows the writer: ACK_BATCH in batch mode, else
 * ACK_SESSION with session entry ports, else ACKNACK. */
TEST_F(SrReaderAckTest, AnswerKindFollowsTheWriter)
{
    struct Case {
        int32_t batchMode;
        int32_t sessionPorts;
        uint8_t id;
    };
    // The second case sets both modes and expects the batch kind, which pins down that batch mode
    // wins over session ports.
    const Case cases[] = {{0, 0, MIG_RTPS_ACK}, {1, 1, MIG_RTPS_ACK_BATCH}, {0, 1, MIG_RTPS_ACK_SESSION}};
    matchWriter();
    for (const Case &c : cases) {
        // The answer of the previous round cleared the request flag, so the state is set anew for
        // each kind. The gaps are the same, which keeps the submessage id as the one thing under
        // test.
        setReceiveState({3, 256, 10, {3, 7}, 10, 0, true});
        ASSERT_TRUE(
            editWriter(1, [&](const COMMENDSrReaderServiceRemoteWriterRO &, COMMENDSrReaderServiceRemoteWriterRW &rw) {
                rw.batchMode = c.batchMode;
                rw.sessionEntryPortCount = c.sessionPorts;
            }));
        sent().clear();
        fireAckOnce(1, now());
        const auto subs = answer();
        ASSERT_EQ(subs.size(), 1u);
        EXPECT_EQ(subs[0].id, c.id) << "batch " << c.batchMode << ", session ports " << c.sessionPorts;
    }
    // Both fields were changed directly in the record, without a real batch or session writer
    // behind them. They go back to 0 before the fixture tears the writer down.
    ASSERT_TRUE(
        editWriter(1, [](const COMMENDSrReaderServiceRemoteWriterRO &, COMMENDSrReaderServiceRemoteWriterRW &rw) {
            rw.batchMode = 0;
            rw.sessionEntryPortCount = 0;
        }));
}

/* ---- Long receive windows ------------------------------------------------------------ */

struct WindowCase {
    const char *name;
    std::vector<uint32_t> missing;
    std::vector<std::string> expected; /* flags, lead, bits, words as acknack() builds them */
};

void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

class SrReaderWindowTest : public SrReaderAckTest, public ::testing::WithParamInterface<WindowCase> {};

/* A 600-bit window goes out in 256-bit ACKNACKs in one message; a later
 * window that misses nothing is not sent. */
TEST_P(SrReaderWindowTest, LongWindowIsSplit)
{
    const WindowCase &c = GetParam();
    COMMENDSrReaderServiceReaderProperty reader = readerProperty();
    // Must match the 600 bits of the state below. An RTPS set holds at most 256 SNs, so the window
    // splits into 1 to 256, 257 to 512 and 513 to 600.
    reader.receiveWindowSize = 600;
    matchWriter(reader);
    setReceiveState({1, 600, 600, c.missing, 600, 0, true});
    const int32_t countBefore = ackCount();

    logtest::ScopedCapture log;
    // The two masks are global to the process. They are opened just around the event, so that the
    // debug line about a skipped window reaches the capture, and are put back before any check can
    // leave the test.
    const uint32_t savedMask = COMMENDLog_g_instrumentationMask, savedSub = COMMENDLog_g_submoduleMask;
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_DEBUG;
    COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
    fireAckOnce(1, now());
    COMMENDLog_g_instrumentationMask = savedMask;
    COMMENDLog_g_submoduleMask = savedSub;

    const auto subs = answer();
    ASSERT_EQ(subs.size(), c.expected.size());
    for (size_t i = 0; i < subs.size(); ++i) {
        const std::string expected = c.expected[i];
        // The expected octets were built with count 0, since the real count is not known when the
        // table is initialized. The last four octets are swapped for it here. A skipped window
        // uses up no count: with the middle one left out, the ACKNACK for 513 carries countBefore
        // + 2.
        std::string withCount = expected.substr(0, expected.size() - 4) + le32({(uint32_t)(countBefore + 1 + (int)i)});
        EXPECT_EQ(hex(subs[i].bytes), hex(withCount)) << "ACKNACK " << i;
    }
    // The window makes three pieces, so fewer than three expected ACKNACKs means that one was
    // skipped, and the log line must appear in exactly that case.
    EXPECT_EQ(logtest::logged("*DID NOT* send"), c.expected.size() < 3);
}

// The final 0 is the count, which the test overwrites.
std::string window(uint8_t flags, uint32_t lead, uint32_t bits, std::vector<uint32_t> words)
{
    return acknack(flags, writerGuid(1).objectId, sn(lead), bits, words, 0);
}

// SN 300 has offset 43 from lead 257: bit 11 of the second word, 0x00100000, and the set is
// trimmed to 48 bits, the octet that holds it. SN 550 has offset 37 from 513, so the second word
// is 0x04000000 and 40 bits remain. The ACKNACKs after the first carry flag 0x04.
const WindowCase WINDOW_CASES[] = {
    {"GapsInEveryWindow",
     {5, 300, 550},
     {window(0, 1, 8, {0x08000000u}), window(0x04, 257, 48, {0, 0x00100000u}),
      window(0x04, 513, 40, {0, 0x04000000u})}},
    {"MiddleWindowComplete", {5, 550}, {window(0, 1, 8, {0x08000000u}), window(0x04, 513, 40, {0, 0x04000000u})}},
};
INSTANTIATE_TEST_SUITE_P(Cases, SrReaderWindowTest, ::testing::ValuesIn(WINDOW_CASES),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* ---- Outstanding nacks ------------------------------------------------------------------ */

struct RoundTripCase {
    const char *name;
    // Seconds and fraction are the distance of the second answer from the first, not a time of
    // day.
    int64_t sec;
    uint32_t frac;
    bool nackedAgain;
};

void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.name; }

class SrReaderRoundTripTest : public SrReaderAckTest, public ::testing::WithParamInterface<RoundTripCase> {};

/* With a round-trip time of 1 s, a gap NACKed is sent as received until
 * nackTime + 1 s is no longer after now. */
TEST_P(SrReaderRoundTripTest, GapIsNotNackedTwiceWithinOneRoundTrip)
{
    const RoundTripCase &c = GetParam();
    COMMENDSrReaderServiceReaderProperty reader = readerProperty();
    reader.roundTripTime = {1, 0};
    matchWriter(reader);
    const ReceiveState state = {3, 256, 10, {3, 7}, 10, 0, true};
    setReceiveState(state);
    // Taken once and reused, so the second event is an exact distance from the first. Two calls of
    // now() would blur the cases that sit right at the limit.
    const ORXNtpTime t0 = now();
    fireAckOnce(1, t0);
    ASSERT_EQ(answer().size(), 1u);
    // Offset 12 skips the 4-octet submessage header and the 8 octets of ids. The 16 octets from
    // there are the high and low word of the lead, the bit count and one bitmap word; the count
    // behind them is left out because it differs between the answers.
    EXPECT_EQ(hex(answer()[0].bytes.substr(12, 16)), hex(le32({0, 3, 8, 0x88000000u})));
    // Outstanding nacks are kept as ranges of SNs. 3 and 7 do not touch, so they take two entries.
    EXPECT_EQ(writer().outstandingNackOrder.size, 2) << "[3,3] and [7,7]";

    sent().clear();
    // The samples are still missing and a new heartbeat has asked: the same gaps as before, with
    // the request flag set again. The outstanding nacks of the first answer stay in the record.
    setReceiveState(state);
    fireAckOnce(1, later(t0, c.sec, c.frac));
    ASSERT_EQ(answer().size(), 1u);
    const auto second = answer()[0];
    if (c.nackedAgain) {
        EXPECT_EQ(second.flags & 0x02, 0);
        EXPECT_EQ(hex(second.bytes.substr(12, 16)), hex(le32({0, 3, 8, 0x88000000u})));
    } else {
        EXPECT_EQ(second.flags & 0x02, 0x02) << "every gap was NACKed a moment ago: nothing missing is sent";
        // An empty set has no bitmap word, so 12 octets are compared here instead of 16.
        EXPECT_EQ(hex(second.bytes.substr(12, 12)), hex(le32({0, 3, 0})));
    }
}

// 0xFFFFFFFF is 2^-32 s short of a second and still holds the gap back, while exactly one second
// lets it through. The pair fixes on which side of the comparison equality falls.
const RoundTripCase ROUND_TRIP_CASES[] = {
    {"Immediately", 0, 0, false},
    {"HalfARoundTrip", 0, 0x80000000u, false},
    {"JustBeforeOneRoundTrip", 0, 0xFFFFFFFFu, false},
    {"ExactlyOneRoundTrip", 1, 0, true},
    {"TwoRoundTrips", 2, 0, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, SrReaderRoundTripTest, ::testing::ValuesIn(ROUND_TRIP_CASES),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* A new gap next to one NACKed a moment ago is NACKed alone. */
TEST_F(SrReaderAckTest, OnlyTheNewGapIsNackedWithinOneRoundTrip)
{
    COMMENDSrReaderServiceReaderProperty reader = readerProperty();
    reader.roundTripTime = {1, 0};
    matchWriter(reader);
    setReceiveState({3, 256, 10, {3}, 10, 0, true});
    const ORXNtpTime t0 = now();
    fireAckOnce(1, t0);
    sent().clear();
    // SN 3 is still missing and 11 and 12 are new. From lead 3 the new ones have offsets 8 and 9,
    // which gives 0x00800000 + 0x00400000. The lead stays 3 although 3 itself is sent as received
    // for now.
    setReceiveState({3, 256, 12, {3, 11, 12}, 12, 0, true});
    fireAckOnce(1, later(t0, 0, 0x40000000u));
    ASSERT_EQ(answer().size(), 1u);
    /* SNs 3..12, 3 sent as received: 0b0011111111 inverted. */
    EXPECT_EQ(hex(answer()[0].bytes.substr(12, 16)), hex(le32({0, 3, 10, 0x00C00000u})));
    // 11 and 12 are adjacent and share one range, and the range of 3 from the first answer has not
    // expired after a quarter of a second.
    EXPECT_EQ(writer().outstandingNackOrder.size, 2) << "[3,3] and [11,12]";
}

/* ---- Suppression ------------------------------------------------------------------------- */

TEST_F(SrReaderAckTest, SecondAnswerWithinTheSuppressionDurationIsSuppressed)
{
    COMMENDSrReaderServiceReaderProperty reader = readerProperty();
    reader.ackSuppressionDuration = {1, 0};
    matchWriter(reader);
    const ReceiveState state = {3, 256, 10, {3, 7}, 10, 0, true};
    setReceiveState(state);
    const ORXNtpTime t0 = now();
    fireAckOnce(1, t0);
    ASSERT_EQ(sent().size(), 1u);

    // Repeats the same window, because the lead matters here: the second answer would start at SN
    // 3 like the first.
    setReceiveState(state);
    ORXNtpTime rearmedAt = {0, 0};
    fireAckOnce(1, later(t0, 0, 0x80000000u), READER_ID, &rearmedAt);
    // sent() was not cleared, so a size of 1 means that the second event added nothing.
    EXPECT_EQ(sent().size(), 1u) << "same lead, half the suppression duration later";
    EXPECT_NE(writer().ackFlags & COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED, 0) << "the request stays";
    // Counted from the first answer and not from the suppressed attempt. If each attempt moved the
    // end of the suppression, frequent heartbeats could hold an answer back for good.
    const ORXNtpTime due = later(t0, 1, 0);
    EXPECT_EQ(ORXNtpTime_compare(&rearmedAt, &due), 0) << "the event comes back when the suppression ends";
    EXPECT_NE(writer().ackFlags & COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED, 0);

    // No new receive state is set. The suppressed event left the request and the scheduled bit in
    // place, and the answer must come from those alone. Firing exactly at the due time also shows
    // that the end of the duration no longer suppresses.
    fireAckOnce(1, due);
    EXPECT_EQ(sent().size(), 2u) << "once the duration has passed";
}

/* ---- Failures ----------------------------------------------------------------------------- */

TEST_F(SrReaderAckTest, FailedSendKeepsTheRequest)
{
    matchWriter();
    setReceiveState({3, 256, 10, {3, 7}, 10, 0, true});
    const COMMENDSrReaderServiceRemoteWriterRW before = writer();
    sendPort().failSends(true);
    {
        logtest::ScopedSilence quiet;
        // One second after now(), so that a time stored by mistake for the lost answer would
        // differ from the earlier lastAckTime.
        fireAckOnce(1, later(now(), 1));
    }
    // Sending works again before the checks, so that a failed one does not leave the port broken
    // for the teardown.
    sendPort().failSends(false);
    const COMMENDSrReaderServiceRemoteWriterRW after = writer();
    // The request survives because the remote writer has not been told anything. Clearing it would
    // leave the gaps unreported until something else asked.
    EXPECT_NE(after.ackFlags & COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED, 0) << "the next heartbeat asks again";
    EXPECT_EQ(after.lastAckTime.sec, before.lastAckTime.sec);
    EXPECT_EQ(after.lastAckLead.low, before.lastAckLead.low);
}

/* An answer whose send fails after a first one went out: the request
 * stays, the lead and time of the answer that went out are kept, and the
 * event ends without lingering, so that the next heartbeat posts a new
 * one. */
TEST_F(SrReaderAckTest, FailedSendAfterAnAnswerKeepsThatAnswersLead)
{
    matchWriter();
    setReceiveState({3, 256, 10, {3, 7}, 10, 0, true});
    const ORXNtpTime t0 = now();
    fireAckOnce(1, t0);
    ASSERT_EQ(sent().size(), 1u);
    const COMMENDSrReaderServiceRemoteWriterRW before = writer();
    ASSERT_EQ(before.lastAckLead.low, 3u);
    const int32_t countBefore = ackCount();

    // The new window starts at 5, so the lost answer would have lead 5. The lead of 3 checked
    // below can then come just from the answer that went out.
    setReceiveState({5, 256, 12, {5, 9}, 12, 0, true});
    sendPort().failSends(true);
    {
        logtest::ScopedSilence quiet;
        fireAckOnce(1, later(t0, 1));
    }
    sendPort().failSends(false);
    const COMMENDSrReaderServiceRemoteWriterRW after = writer();
    EXPECT_NE(after.ackFlags & COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED, 0);
    // A bit left set here would say that an event is still pending when none is, and the next
    // heartbeat would then not post one.
    EXPECT_EQ(after.ackFlags & (COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED | COMMEND_SRR_ACK_FLAG_ACK_ONCE_LINGERING), 0)
        << "the event ended: a new heartbeat posts it again";
    EXPECT_EQ(after.lastAckLead.low, 3u);
    EXPECT_EQ(ORXNtpTime_compare(&after.lastAckTime, &before.lastAckTime), 0);
    EXPECT_EQ(ackCount(), countBefore + 1) << "the count of the lost answer is used up, as after any failed send";
}

/* A writer removed before its event runs: the event finds nothing. */
TEST_F(SrReaderAckTest, EventOfARemovedWriterDoesNothing)
{
    matchWriter();
    // Taken while the writer still exists, as the cookie of an event posted earlier would hold it.
    // After the removal it refers to a record that is gone.
    VRAKWeakReference wr;
    ASSERT_TRUE(writerReference(1, &wr));
    const MIGRtpsGuid guid = writerGuid(1);
    ASSERT_EQ(COMMENDSrReaderService_removeRemoteWriter(&service_->parent, READER_ID, &guid, worker_), 1);
    sent().clear();
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    // The cookie is plain octets, so the reference is copied in as raw memory and the rest stays
    // zero.
    memcpy(cookie.u.bytes, &wr, sizeof(wr));
    ORXNtpTime t = now(), unused = {0, 0};
    // Calls the handler directly with the stale reference. It must notice from the reference that
    // the record is gone, return 0 and send nothing.
    EXPECT_EQ(COMMENDSrReaderService_onAckOnceEvent(&service_->ackOnceEventListener.parent, &unused, &unused, &t, &t,
                                                    &unused, &cookie, worker_),
              0);
    EXPECT_TRUE(sent().empty());
}

/* Failed allocations inside an answer that records many outstanding nacks
 * (more than the writer's pool starts with) leak nothing and leave a
 * writer that is removed cleanly. */
TEST_F(SrReaderAckTest, FailedAllocationsDuringAnAnswerLeaveNothingBehind)
{
    COMMENDSrReaderServiceReaderProperty reader = readerProperty();
    reader.roundTripTime = {1, 0};
    std::vector<uint32_t> gaps;
    // Gives 3, 6, 9 and so on up to 57: 19 gaps with received samples between them. None can merge
    // with a neighbour, so the answer has to record 19 separate ranges.
    for (uint32_t n = 3; n < 60; n += 3) gaps.push_back(n);
    // The walk repeats this body while allocations fail at different points, so the body must be
    // able to start over: whatever a round created is destroyed again before it returns. The
    // result says whether the round got through its setup and teardown.
    const allocwalk::Result r = allocwalk::walk([&] {
        const bool created = createReader(reader) == 1;
        // Skipped when the reader was not created, as there is then nothing to match a writer to.
        const bool asserted = created && assertWriter(1, writerProperty()) == 1;
        if (asserted) {
            setReceiveState({3, 256, 60, gaps, 60, 0, true});
            fireAckOnce(1, now());
        }
        // Runs whether or not the earlier steps worked, so a round that failed halfway does not
        // leave its reader for the next one.
        const bool destroyed = service_->parent.destroyReader(&service_->parent, READER_ID, worker_) == 1;
        for (int i = 0; i < 3; ++i) cleanup();
        return created && asserted && destroyed;
    });
    EXPECT_TRUE(r.completed);
    // With no reader record left, even the rounds with a failed allocation have given everything
    // back to the table.
    EXPECT_EQ(recordCount(service_->parent.readerCursor), 0);
}

/* ---- Fragments ------------------------------------------------------------------------------ */

struct FragmentCase {
    const char *name;
    int32_t pureNackEnabled;
    int32_t zeroBased;
};

void PrintTo(const FragmentCase &c, std::ostream *os) { *os << c.name; }

class SrReaderNackFragTest : public SrReaderAckTest, public ::testing::WithParamInterface<FragmentCase> {};

/* SN 3 missing, 4 received, 5 has fragments 1 to 5 of 10, 6 and 7 missing,
 * 8 received: an ACKNACK that ends before 5, a NACK_FRAG for fragments 6
 * to 10, and with pure NACKs an ACKNACK (flags 0x04) for 6 and 7. */
TEST_P(SrReaderNackFragTest, IncompleteSampleIsNackedByFragments)
{
    const FragmentCase &c = GetParam();
    COMMENDSrReaderServiceRemoteWriterProperty writerP = writerProperty();
    writerP.pureNackEnabled = c.pureNackEnabled;
    writerP.zeroBasedFragmentNumbers = c.zeroBased;
    matchWriter(reassemblingReader(), writerP);
    // Sample 5 is listed as missing because its bit in the window stays clear until it is
    // complete. The fragments it already holds are known just to the table filled on the next
    // line.
    setReceiveState({3, 256, 8, {3, 5, 6, 7}, 8, 0, true});
    holdFirstHalfOf(5);
    const int32_t countBefore = ackCount();
    const int32_t nackFragCountBefore = nackFragCount();
    // Read after the match, whose own ACKNACK may already be counted as a nack.
    const int64_t nacksBefore = writer().statistics.sent_nack_count.total;
    fireAckOnce(1, now());

    const auto subs = answer();
    const uint32_t oid = writerGuid(1).objectId;
    ASSERT_EQ(subs.size(), c.pureNackEnabled ? 3u : 2u);
    // The set covers SNs 3 and 4, with 3 missing and 4 received: two bits, 0x80000000. Reaching on
    // to 5 would ask for the whole sample although half of it is here.
    EXPECT_EQ(hex(subs[0].bytes), hex(acknack(0, oid, sn(3), 2, {0x80000000u}, countBefore + 1)));
    /* The NACK_FRAG counts with nackFragCount, as on the receive path: the
     * writer drops one whose count is not above the last it saw. */
    EXPECT_EQ(hex(subs[1].bytes),
              hex(nackFrag(oid, sn(5), c.zeroBased ? 5 : 6, 5, {0xF8000000u}, nackFragCountBefore + 1)));
    // Sample 5 lacks fragments 6 to 10, five set bits or 0xF8000000 from base 6. With zero-based
    // numbers the same fragments go out as 5 to 9, so the base is 5 and the bits stay the same.
    EXPECT_EQ(nackFragCount(), nackFragCountBefore + 1);
    if (c.pureNackEnabled) {
        // 6 and 7 are the two set bits. The count is countBefore + 2 and not + 3, because the
        // NACK_FRAG in between draws on a counter of its own.
        EXPECT_EQ(hex(subs[2].bytes), hex(acknack(0x04, oid, sn(6), 2, {0xC0000000u}, countBefore + 2)));
    }
    const COMMENDSrReaderServiceRemoteWriterRW rw = writer();
    EXPECT_EQ(rw.statistics.sent_nack_fragment_count, 1);
    EXPECT_EQ(rw.statistics.sent_nack_fragment_bytes, (int64_t)subs[1].bytes.size());
    // The pure NACK is counted as a nack next to the first ACKNACK, while the NACK_FRAG has its
    // own statistics.
    EXPECT_EQ(rw.statistics.sent_nack_count.total - nacksBefore, c.pureNackEnabled ? 2 : 1);
    // The lead of the first ACKNACK is remembered, not the 6 of the pure NACK that went out last.
    EXPECT_EQ(rw.lastAckLead.low, 3u);
}

/* Everything announced (to 8) is received; sample 10, newer than the last
 * HEARTBEAT, has fragments 1 to 5 of 10. The answer is the final ACK alone:
 * a sample outside the acknowledged range is not NACKed by fragments. */
TEST_F(SrReaderAckTest, FinalAckLeavesAFragmentedSampleBeyondItAlone)
{
    matchWriter(reassemblingReader());
    // The window starts at 9 with nothing received in it and everything up to 8 behind it, so the
    // answer has no SN to ask for. Sample 10 lies inside the window but above the announced 8.
    setReceiveState({9, 256, 8, {}, 8, 0, true});
    holdFirstHalfOf(10);
    const int32_t countBefore = ackCount();
    const int32_t nackFragCountBefore = nackFragCount();
    const VRAKSequenceNumber leadBefore = writer().lastAckLead;
    fireAckOnce(1, now());

    const auto subs = answer();
    ASSERT_EQ(subs.size(), 1u);
    // Lead 9 with an empty set and the final flag: all samples before 9 are acknowledged and
    // nothing is requested.
    EXPECT_EQ(hex(subs[0].bytes), hex(acknack(0x02, writerGuid(1).objectId, sn(9), 0, {}, countBefore + 1)));
    EXPECT_EQ(nackFragCount(), nackFragCountBefore);
    const COMMENDSrReaderServiceRemoteWriterRW rw = writer();
    EXPECT_EQ(rw.statistics.sent_nack_fragment_count, 0);
    EXPECT_EQ(rw.ackFlags & COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED, 0) << "answered";
    EXPECT_EQ(rw.lastAckLead.high, leadBefore.high) << "an ACK that asks for nothing is not remembered";
    EXPECT_EQ(rw.lastAckLead.low, leadBefore.low);
}

const FragmentCase FRAGMENT_CASES[] = {
    {"WithPureNack", 1, 0},
    {"WithoutPureNack", 0, 0},
    {"ZeroBasedFragmentNumbers", 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, SrReaderNackFragTest, ::testing::ValuesIn(FRAGMENT_CASES),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* Answering a HEARTBEAT_FRAG: the NACK_FRAGs take the count the caller
 * gives (nackFragCount), one per incomplete sample in SN order, and the
 * pure NACK after them takes the reader's ackCount and leaves both
 * fragmented samples out. */
TEST_F(SrReaderAckTest, NackFragsOfEveryIncompleteSampleThenOnePureNack)
{
    COMMENDSrReaderServiceReaderProperty reader = readerProperty();
    reader.parent.reassembly = 1;
    reader.parent.fragmentPool = {4, -1, 4, 0, 1000, -1, 0, "srr test", 0};
    COMMENDSrReaderServiceRemoteWriterProperty writerP = writerProperty();
    writerP.pureNackEnabled = 1;
    matchWriter(reader, writerP);

    // The function under test gets pointers into the reader's and the writer's records, so the
    // reader's area is held open here by hand around the edit of the writer. The cursor must be on
    // the reader's key before its area can be modified.
    VRAKCursor *readers = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(service_->parent.readerCursor, &readers, nullptr, worker_));
    const uint32_t id = READER_ID;
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(readers, nullptr, &id));
    auto *readerRW = static_cast<COMMENDSrReaderServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(readers, nullptr));
    ASSERT_NE(readerRW, nullptr);
    // The two counters start far apart, so a NACK_FRAG that took the wrong one would be seen at
    // once in the expected octets.
    readerRW->ackCount = 40;
    readerRW->nackFragCount = 7;
    int32_t result = 0;
    ASSERT_TRUE(editWriter(1, [&](const COMMENDSrReaderServiceRemoteWriterRO &ro,
                                  COMMENDSrReaderServiceRemoteWriterRW &rw) {
        std::string data(500, 'x');
        const VRAKBuffer buffer = {(int32_t)data.size(), data.data()};
        for (uint32_t sample : {4u, 6u}) {
            const VRAKSequenceNumber at = sn(sample);
            int32_t reason = 0;
            ASSERT_EQ(
                COMMENDFragmentedSampleTable_assertSample(ro.fragmentedSampleTable, &at, 1000, 100, nullptr, &reason),
                1);
            ASSERT_EQ(COMMENDFragmentedSampleTable_addFragments(ro.fragmentedSampleTable, &at, 1, 5, &buffer, nullptr),
                      1);
        }
        COMMENDFragmentedSampleInfoIterator iterator;
        int32_t found = 0;
        // The function continues from an iterator that already stands on the first incomplete
        // sample, so the caller has to check found before handing it over.
        ASSERT_EQ(COMMENDFragmentedSampleTable_getFirstMissingFragments(ro.fragmentedSampleTable, &iterator, &found),
                  1);
        ASSERT_EQ(found, 1);
        MIGRtpsBitmap pure;
        memset(&pure, 0, sizeof(pure));
        pure.base = sn(3);
        pure.bitCount = 6;
        // Six bits from SN 3, the fragmented samples 4 and 6 included. Taking those two out is the
        // job of the function under test.
        pure.bits[0] = 0xFC000000u; /* SNs 3 to 8 missing */
        const COMMENDSrReaderServiceRemoteWriterKey key = {READER_ID, writerGuid(1)};
        const VRAKSequenceNumber lastAvailable = sn(10);
        const ORXNtpTime t = now();
        // The function just adds submessages, so the message is opened before it and finished
        // after it. That way both NACK_FRAGs and the pure NACK land in one message, as answer()
        // expects.
        ASSERT_EQ(MIGGenerator_beginMessage(generator(), -1, nullptr, rw.destinations, rw.destinationCount, 0,
                                            &readerRW->sendSecurityInfo, worker_),
                  1);
        result = COMMENDSrReaderService_sendNackFragsAndPureNacks(&iterator, &pure, &readerRW->nackFragCount,
                                                                  &lastAvailable, COMMEND_SRR_ACK_KIND_ACKNACK,
                                                                  COMMENDSrReaderServiceAnswer_in({.service = service_,
                                                                                                   .readerRW = readerRW,
                                                                                                   .writerRW = &rw,
                                                                                                   .writerRO = &ro,
                                                                                                   .writerKey = &key,
                                                                                                   .now = &t,
                                                                                                   .worker = worker_}));
        EXPECT_EQ(MIGGenerator_finishMessage(generator(), worker_), 1);
    }));
    // Two NACK_FRAGs took 8 and 9, and the single pure NACK took 41. The values are read before
    // the area is finished, while the pointer is still valid.
    EXPECT_EQ(readerRW->nackFragCount, 9);
    EXPECT_EQ(readerRW->ackCount, 41);
    VRAKCursor_finishReadWriteArea(readers);
    VRAKCursor_finish(readers);
    // Checked after the cursor is finished, so that a failure here does not leave the reader's
    // record open for the teardown.
    ASSERT_EQ(result, 1);

    const auto subs = answer();
    const uint32_t oid = writerGuid(1).objectId;
    ASSERT_EQ(subs.size(), 3u);
    // Both samples hold fragments 1 to 5 of 10, so the two NACK_FRAGs ask for the same fragments
    // and differ in SN and count.
    EXPECT_EQ(hex(subs[0].bytes), hex(nackFrag(oid, sn(4), 6, 5, {0xF8000000u}, 8)));
    EXPECT_EQ(hex(subs[1].bytes), hex(nackFrag(oid, sn(6), 6, 5, {0xF8000000u}, 9)));
    /* SNs 3, 5, 7 and 8 */
    EXPECT_EQ(hex(subs[2].bytes), hex(acknack(0x04, oid, sn(3), 6, {0xACu << 24}, 41)));
}

/* ---- On the wire -------------------------------------------------------------------------- */

/* The answers go out through the real UDPv4 transport to a socket on
 * loopback, and tshark's RTPS dissector reads them back. */
class SrReaderWireTest : public SrReaderAckTest {
protected:
    // The transport is installed before the routes, and the socket is opened before a test asks
    // for its port. The facade's generator is exchanged last, when the new one is known to exist,
    // and the recording one is kept so that TearDown() can put it back.
    void SetUp() override
    {
        SrReaderAckTest::SetUp();
        ASSERT_NE(installUdpv4(), nullptr);
        /* The harness routed its fake transport; route this one too. */
        ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
        ASSERT_NO_FATAL_FAILURE(sink_.open());
        COMMENDFacadeSendPort_init(&udpPort_, sender_);
        const MIGRtpsGuidPrefix prefix = localPrefix();
        udpGenerator_ = MIGGenerator_new(&prefix, &udpPort_.port, nullptr, facade()->timestampClock, nullptr, factory_);
        ASSERT_NE(udpGenerator_, nullptr);
        recordingGenerator_ = facade()->generator;
        facade()->generator = udpGenerator_;
    }
    // GoogleTest calls this even when SetUp() stopped early, so the null check tells whether the
    // generators were exchanged at all. The recording generator goes back first, so the facade
    // does not point to a deleted one while the base fixture shuts down.
    void TearDown() override
    {
        if (udpGenerator_ != nullptr) {
            facade()->generator = recordingGenerator_;
            MIGGenerator_delete(udpGenerator_, worker_);
        }
        SrReaderAckTest::TearDown();
    }

    // Aims the writer's first locator at the test's socket, so the reader's answers go there. The
    // port is known once SetUp() has opened the sink.
    COMMENDSrReaderServiceRemoteWriterProperty socketWriter()
    {
        COMMENDSrReaderServiceRemoteWriterProperty p = writerProperty();
        p.locators[0] = netiotest::loopbackLocatorInfo(sink_.port()).locator;
        return p;
    }

    /* tshark's full dissection of the last message the socket got. */
    std::string dissectLast()
    {
        // Takes the last of what arrived, so a test must first drain earlier messages, or a
        // missing answer would let an old one be dissected in its place.
        const std::vector<std::string> received = sink_.receiveAll(500);
        EXPECT_FALSE(received.empty());
        if (received.empty()) return std::string();
        const std::string verbose = pcaptest::dissectRtps({received.back()}, (uint16_t)sink_.port());
        // The first check shows that tshark took the datagram for RTPS at all; without it, the
        // search for "Malformed" could pass on output that holds no RTPS.
        EXPECT_NE(verbose.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << verbose;
        EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
        return verbose;
    }

    pcaptest::LoopbackSink sink_;
    COMMENDFacadeSendPort udpPort_;
    MIGGenerator *udpGenerator_ = nullptr;
    MIGGenerator *recordingGenerator_ = nullptr;
};

TEST_F(SrReaderWireTest, LongWindowAcknacksDissectWithTheirBitmaps)
{
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    COMMENDSrReaderServiceReaderProperty reader = readerProperty();
    reader.receiveWindowSize = 600;
    ASSERT_NO_FATAL_FAILURE(matchWriter(reader, socketWriter()));
    // Reads the ACKNACK sent at the match off the socket. The clear in matchWriter() empties the
    // harness's record but not this socket.
    ASSERT_EQ(sink_.receiveAll(200).size(), 1u) << "the preemptive ACKNACK";
    // The window of the GapsInEveryWindow case above, here read back by an independent decoder.
    setReceiveState({1, 600, 600, {5, 300, 550}, 600, 0, true});
    fireAckOnce(1, now());
    const std::string verbose = dissectLast();
    EXPECT_EQ(pcaptest::countOf(verbose, "submessageId: ACKNACK"), 3u) << verbose;
    // The line break after each number is part of the search, so that base 1 does not match a
    // longer number such as 10.
    EXPECT_NE(verbose.find("bitmapBase: 1\n            numBits: 8\n"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("Lost samples 5 in range [1,8]"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("bitmapBase: 257\n            numBits: 48\n"), std::string::npos) << verbose;
    // The range is base to base + bits - 1: 257 + 48 - 1 = 304. The next one ends at 513 + 40 - 1
    // = 552.
    EXPECT_NE(verbose.find("Lost samples 300 in range [257,304]"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("bitmapBase: 513\n            numBits: 40\n"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("Lost samples 550 in range [513,552]"), std::string::npos) << verbose;
    // All three ACKNACKs ask for samples, so none may carry the final flag.
    EXPECT_EQ(pcaptest::countOf(verbose, "Final flag: Set"), 0u) << verbose;
}

TEST_F(SrReaderWireTest, NackFragDissectsWithItsFragmentBitmap)
{
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    COMMENDSrReaderServiceReaderProperty reader = readerProperty();
    reader.parent.reassembly = 1;
    reader.parent.fragmentPool = {4, -1, 4, 0, 1000, -1, 0, "srr test", 0};
    COMMENDSrReaderServiceRemoteWriterProperty writerP = socketWriter();
    writerP.pureNackEnabled = 1;
    ASSERT_NO_FATAL_FAILURE(matchWriter(reader, writerP));
    // Drains the ACKNACK of the match, so that dissectLast() gets the answer.
    sink_.receiveAll(200);
    setReceiveState({3, 256, 8, {3, 5, 6, 7}, 8, 0, true});
    ASSERT_TRUE(editWriter(1, [](const COMMENDSrReaderServiceRemoteWriterRO &ro,
                                 COMMENDSrReaderServiceRemoteWriterRW &) {
        const VRAKSequenceNumber sample = sn(5);
        int32_t reason = 0;
        ASSERT_EQ(
            COMMENDFragmentedSampleTable_assertSample(ro.fragmentedSampleTable, &sample, 1000, 100, nullptr, &reason),
            1);
        std::string data(500, 'x');
        const VRAKBuffer buffer = {(int32_t)data.size(), data.data()};
        ASSERT_EQ(COMMENDFragmentedSampleTable_addFragments(ro.fragmentedSampleTable, &sample, 1, 5, &buffer, nullptr),
                  1);
    }));
    fireAckOnce(1, now());
    const std::string verbose = dissectLast();
    // Two bits from base 3 end the range at 4, which leaves sample 5 to the NACK_FRAG.
    EXPECT_NE(verbose.find("Lost samples 3 in range [3,4]"), std::string::npos)
        << "the ACKNACK ends before SN 5" << verbose;
    const size_t frag = verbose.find("submessageId: NACK_FRAG");
    ASSERT_NE(frag, std::string::npos) << verbose;
    // Cuts the dissection down to the NACK_FRAG, from its id to its count. The ACKNACKs in the
    // same message have bitmap lines too, and a search over the whole text could match theirs.
    const std::string nackFrag = verbose.substr(frag, verbose.find("Count:", frag) - frag);
    EXPECT_NE(nackFrag.find("writerSN: 5\n"), std::string::npos) << nackFrag;
    EXPECT_NE(nackFrag.find("bitmapBase: 6\n            numBits: 5\n"), std::string::npos) << nackFrag;
    const size_t bits = nackFrag.find("bitmap: ");
    ASSERT_NE(bits, std::string::npos) << nackFrag;
    // The 8 is the length of the label "bitmap: ", so what remains is the row of digits up to the
    // end of the line.
    const std::string bitmap = nackFrag.substr(bits + 8, nackFrag.find('\n', bits) - bits - 8);
    EXPECT_GE(bitmap.size(), 4u) << nackFrag;
    // A 0 among the digits would mean a fragment that is not asked for. The size check before it
    // keeps an empty string from passing.
    EXPECT_EQ(bitmap.find('0'), std::string::npos) << "fragments 6 to 10 all missing: " << nackFrag;
    EXPECT_NE(verbose.find("Lost samples 6, 7 in range [6,7]"), std::string::npos) << "the pure NACK" << verbose;
}

} // namespace
