/* AppAck records: in memory and over received APP_ACK / APP_ACK_CONF
 * bodies, including entries whose lengths and counts lie. */
#include <gtest/gtest.h>

#include <string>

#include "mig/MigLog.h"
#include "mig/rtps/AppAck.h"
#include "mig/rtps/RtpsTestSupport.h"
#include "support/LogFixture.h"

using rtpstest::Bytes;

namespace {

// Builds APP_ACK and APP_ACK_CONF bodies octet by octet, hands them to the MIGRtpsAppAck reader
// and walks the writers and intervals that come back. A body passes through appendEntry, then the
// fixture's lay, then the getFirst/getNext calls, which share the position kept in appAck and in
// the current writer record. Corrupt entries get through lay and surface during the walk, as a
// null record and a logged warning. The last test skips the wire form and iterates records linked
// in memory.
struct Interval {
    uint32_t first, last;
    bool noResponse;
    Bytes response;
    // Independent of response.size(), so an interval can declare 8 octets and send none, or
    // declare 200 and send 4.
    uint16_t declaredLength; /* the length field as sent */
};

/* One APP_ACK entry; toNext overrides octetsToNextVirtualWriter when set. */
void appendEntry(Bytes &b, bool little, uint32_t guidWord, const std::vector<Interval> &intervals, uint32_t value,
                 int toNext = -1, int intervalCount = -1)
{
    // Takes no byte order: the GUID's octets are the same in little-endian and big-endian bodies.
    rtpstest::appendGuid(b, 1, 2, 3, guidWord);
    Bytes body;
    for (const Interval &i : intervals) {
        rtpstest::appendSn(body, 0, i.first, little);
        rtpstest::appendSn(body, 0, i.last, little);
        // The flag is written big-endian whatever the body's order, unlike the length that follows
        // it.
        rtpstest::append16(body, i.noResponse ? 1 : 0, false);
        rtpstest::append16(body, i.declaredLength, little);
        body.insert(body.end(), i.response.begin(), i.response.end());
        while (body.size() % 4) body.push_back(0);
    }
    // A negative override means the true count, which leaves 0 usable as a deliberate value.
    rtpstest::append16(b, static_cast<uint16_t>(intervalCount < 0 ? intervals.size() : intervalCount), little);
    // The distance runs from just after this field to the next entry, so it covers the intervals
    // plus the 4 octets of the trailing value. A 5-octet response takes 20 + 8 octets once padded,
    // giving 28 + 4 = 32 for an entry with that interval alone.
    rtpstest::append16(b, static_cast<uint16_t>(toNext < 0 ? body.size() + 4 : toNext), little);
    b.insert(b.end(), body.begin(), body.end());
    rtpstest::append32(b, value, little);
}

class RtpsAppAck : public logtest::LogFixture {
protected:
    // The warning bit is set after the base setup so that nothing done there to the mask can undo
    // it; invalidLogged depends on warnings being emitted.
    void SetUp() override
    {
        LogFixture::SetUp();
        MIGLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    }
    MIGRtpsAppAck appAck{};
    char *cursor = nullptr;

    // Returns the reader's result: the octets after the 4-octet entry count, so 0 is a success
    // with nothing behind the count and -1 a failure. The entries are decoded later, during
    // iteration, so body must stay alive and must not be resized until the walk is over.
    int32_t lay(Bytes &body, bool little, bool conf = false)
    {
        cursor = reinterpret_cast<char *>(body.data());
        return conf ? MIGRtpsAppAck_setConfFromBuffer(&appAck, &cursor, static_cast<uint32_t>(body.size()),
                                                      little ? 1 : 0)
                    : MIGRtpsAppAck_setFromBuffer(&appAck, &cursor, static_cast<uint32_t>(body.size()), little ? 1 : 0);
    }
    // Searches what has been captured so far, so a test that wants to pin the warning on the
    // iteration clears the capture after lay.
    static bool invalidLogged()
    {
        for (const auto &c : logtest::captured()) {
            if (c.line.find("!invalid APP_ACK message") != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(RtpsAppAck, ReadsEntriesAndIntervalsInEitherOrder)
{
    for (bool little : {true, false}) {
        Bytes body;
        rtpstest::append32(body, 2, little);
        appendEntry(body, little, 0x1C1, {{1, 5, true, {}, 0}, {7, 9, false, {'a', 'b', 'c', 'd', 'e'}, 5}}, 42);
        appendEntry(body, little, 0x2C2, {{10, 10, false, {}, 0}}, 43);
        // Both entries are counted but not the leading count: (20 + 20 + 28 + 4) + (20 + 20 + 4) =
        // 116 of 120 octets.
        ASSERT_EQ(lay(body, little), static_cast<int32_t>(body.size() - 4));
        EXPECT_EQ(cursor, reinterpret_cast<char *>(body.data()) + body.size());
        EXPECT_EQ(MIGRtpsAppAck_getVirtualWriterCount(&appAck), 2u);

        MIGRtpsAppAckPerVirtualWriter *w = MIGRtpsAppAck_getFirstVirtualWriter(&appAck);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->virtualGuid.objectId, 0x1C1u) << "GUIDs are big-endian in either order";
        EXPECT_EQ(w->virtualWriterValue, 42u);
        EXPECT_EQ(w->intervalCount, 2);
        MIGRtpsAppAckInterval *i = MIGRtpsAppAckPerVirtualWriter_getFirstInterval(w, nullptr);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->interval.firstSn.low, 1u);
        EXPECT_EQ(i->interval.lastSn.low, 5u);
        EXPECT_EQ(i->hasResponseData, 0);
        i = MIGRtpsAppAckPerVirtualWriter_getNextInterval(w, nullptr);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->hasResponseData, 1);
        ASSERT_EQ(i->interval.userData.length, 5);
        EXPECT_EQ(std::string(i->interval.userData.pointer, 5), "abcde");
        EXPECT_EQ(MIGRtpsAppAckPerVirtualWriter_getNextInterval(w, nullptr), nullptr);

        w = MIGRtpsAppAck_getNextVirtualWriter(&appAck);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->virtualWriterValue, 43u);
        i = MIGRtpsAppAckPerVirtualWriter_getFirstInterval(w, nullptr);
        ASSERT_NE(i, nullptr);
        // A clear flag with length 0 still counts as a response, an empty one; the flag decides,
        // not the length.
        EXPECT_EQ(i->hasResponseData, 1);
        EXPECT_EQ(i->interval.userData.length, 0);
        EXPECT_EQ(MIGRtpsAppAck_getNextVirtualWriter(&appAck), nullptr);
        /* 16 + 24 x 2 + (20 + 0) + (20 + 8) + (20 + 0) */
        EXPECT_EQ(MIGRtpsAppAck_getSerializedSize(&appAck), 132u);
        EXPECT_EQ(body.size() + 12, 132u) << "the body plus the submessage header and the two entity ids";
    }
}

TEST_F(RtpsAppAck, OneIntervalWithoutResponseIsTwentyFourOctets)
{
    Bytes body;
    rtpstest::append32(body, 1, true);
    appendEntry(body, true, 1, {{3, 4, true, {}, 0}}, 5);
    // Offset 22 is the 4-octet count, the 16-octet GUID and the 2-octet interval count. The value
    // is one 20-octet interval plus the 4-octet writer value, and being little-endian it shows in
    // the first octet.
    ASSERT_EQ(body[4 + 18], 24) << "octetsToNextVirtualWriter";
    ASSERT_GT(lay(body, true), 0);
    MIGRtpsAppAckPerVirtualWriter *w = MIGRtpsAppAck_getFirstVirtualWriter(&appAck);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->virtualWriterValue, 5u);
    ASSERT_NE(MIGRtpsAppAckPerVirtualWriter_getFirstInterval(w, nullptr), nullptr);
    EXPECT_EQ(MIGRtpsAppAckPerVirtualWriter_getNextInterval(w, nullptr), nullptr);
}

TEST_F(RtpsAppAck, NoResponseFlagDoesNotSkipTheDeclaredLength)
{
    Bytes body;
    rtpstest::append32(body, 1, true);
    // The first interval declares 8 octets but sends none. Skipping them would leave 16 octets of
    // the entry, too few for the second interval's 20, so finding that interval shows the length
    // was ignored.
    appendEntry(body, true, 1, {{1, 1, true, {}, 8}, {2, 2, true, {}, 0}}, 7);
    ASSERT_GT(lay(body, true), 0);
    MIGRtpsAppAckPerVirtualWriter *w = MIGRtpsAppAck_getFirstVirtualWriter(&appAck);
    ASSERT_NE(w, nullptr);
    MIGRtpsAppAckInterval *i = MIGRtpsAppAckPerVirtualWriter_getFirstInterval(w, nullptr);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->hasResponseData, 0);
    i = MIGRtpsAppAckPerVirtualWriter_getNextInterval(w, nullptr);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->interval.firstSn.low, 2u);
    EXPECT_EQ(w->virtualWriterValue, 7u);
}

// One way for an entry to lie. In toNext and intervalCount, -1 keeps the truthful value.
struct BadEntry {
    const char *name;
    int toNext;
    int intervalCount;
    uint16_t declaredLength;
};

// TEST_P needs a fixture that also carries the parameter interface; deriving from RtpsAppAck keeps
// lay and invalidLogged available.
class RtpsAppAckBadEntry : public RtpsAppAck, public ::testing::WithParamInterface<BadEntry> {};

/* Lengths and counts from the peer never move a read past the body. */
TEST_P(RtpsAppAckBadEntry, EndsTheIterationWithAWarning)
{
    const BadEntry &c = GetParam();
    Bytes body;
    rtpstest::append32(body, 3, true); /* more entries than follow */
    appendEntry(body, true, 1, {{1, 2, false, {1, 2, 3, 4}, c.declaredLength}}, 9, c.toNext, c.intervalCount);
    // The set call succeeds even on these entries, since it does not reject bad inner lengths.
    ASSERT_GT(lay(body, true), 0);
    logtest::captured().clear();
    int entries = 0;
    for (MIGRtpsAppAckPerVirtualWriter *w = MIGRtpsAppAck_getFirstVirtualWriter(&appAck); w != nullptr;
         w = MIGRtpsAppAck_getNextVirtualWriter(&appAck)) {
        ++entries;
        for (MIGRtpsAppAckInterval *i = MIGRtpsAppAckPerVirtualWriter_getFirstInterval(w, nullptr); i != nullptr;
             i = MIGRtpsAppAckPerVirtualWriter_getNextInterval(w, nullptr)) {
            // Just 4 response octets were sent, so a longer length would reach beyond them.
            ASSERT_LE(i->interval.userData.length, 4);
        }
    }
    EXPECT_LE(entries, 1);
    EXPECT_TRUE(invalidLogged());
}

// The truthful entry has one interval, 20 + 4 octets, and a distance of 28. A distance of 4 has
// room for the writer value alone while the count still says 1.
INSTANTIATE_TEST_SUITE_P(Rtps, RtpsAppAckBadEntry,
                         ::testing::Values(BadEntry{"OctetsToNextFour", 4, -1, 4},
                                           BadEntry{"OctetsToNextBelowSixteen", 15, -1, 4},
                                           BadEntry{"OctetsToNextPastTheBody", 0xFFFF, -1, 4},
                                           BadEntry{"ResponseLongerThanTheEntry", -1, -1, 200},
                                           BadEntry{"MoreIntervalsThanFit", -1, 0xFFFF, 4}),
                         [](const ::testing::TestParamInfo<BadEntry> &caseInfo) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters and digits.
                             return std::string(caseInfo.param.name);
                         });

TEST_F(RtpsAppAck, ShortBodiesAndConfirmations)
{
    Bytes tiny = {1, 0};
    char *start = reinterpret_cast<char *>(tiny.data());
    cursor = start;
    // Two octets cannot hold the 4-octet count; the failure must leave the cursor where it was.
    EXPECT_EQ(MIGRtpsAppAck_setFromBuffer(&appAck, &cursor, 2, 1), -1);
    EXPECT_EQ(cursor, start);

    Bytes conf;
    rtpstest::append32(conf, 2, false);
    rtpstest::appendGuid(conf, 9, 9, 9, 0x11);
    rtpstest::append32(conf, 77, false);
    rtpstest::appendGuid(conf, 9, 9, 9, 0x22);
    rtpstest::append32(conf, 78, false);
    // A confirmation entry is a GUID and a value with no intervals, 16 + 4 octets, so two make 40.
    ASSERT_EQ(lay(conf, false, true), 40);
    EXPECT_EQ(appAck.isAppAck, 0);
    MIGRtpsAppAckPerVirtualWriter *w = MIGRtpsAppAck_getFirstVirtualWriter(&appAck);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->virtualWriterValue, 77u);
    EXPECT_EQ(MIGRtpsAppAckPerVirtualWriter_getFirstInterval(w, nullptr), nullptr);
    w = MIGRtpsAppAck_getNextVirtualWriter(&appAck);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->virtualGuid.objectId, 0x22u);
    EXPECT_EQ(MIGRtpsAppAck_getNextVirtualWriter(&appAck), nullptr);

    /* A count of a million over an empty body: one warning, no reads. */
    Bytes liar;
    rtpstest::append32(liar, 1000000, true);
    // The inflated count is accepted here, with 0 octets behind it; the first lookup is what
    // fails.
    ASSERT_EQ(lay(liar, true), 0);
    logtest::captured().clear();
    EXPECT_EQ(MIGRtpsAppAck_getFirstVirtualWriter(&appAck), nullptr);
    EXPECT_TRUE(invalidLogged());
}

TEST_F(RtpsAppAck, InMemoryListsIterateTheirRecords)
{
    VRAKInlineList list;
    VRAKInlineList_init(&list);
    MIGRtpsAppAck_setFromList(&appAck, &list);
    VRAKInlineList intervals;
    VRAKInlineList_init(&intervals);
    // The lists link nodes embedded in these records, so the records must outlive the iteration.
    MIGRtpsAppAckInterval i1{}, i2{}, single{};
    i1.interval.firstSn = {0, 1};
    i1.interval.lastSn = {0, 3};
    i2.interval.firstSn = {0, 5};
    i2.hasResponseData = 1;
    char response[6] = "hello";
    i2.interval.userData = {5, response};
    VRAKInlineList_addNodeToBackEA(&intervals, &i1.interval.node);
    VRAKInlineList_addNodeToBackEA(&intervals, &i2.interval.node);
    const MIGRtpsGuid g1 = {1, 1, 1, 1}, g2 = {2, 2, 2, 2};
    MIGRtpsAppAckPerVirtualWriter w1, w2;
    // A writer takes its intervals either from a list, as w1 does, or as one record passed
    // directly, as w2 does.
    MIGRtpsAppAckPerVirtualWriter_initialize(&w1, &g1, &intervals, nullptr, 10);
    MIGRtpsAppAckPerVirtualWriter_initialize(&w2, &g2, nullptr, &single, 20);
    ASSERT_EQ(MIGRtpsAppAck_assertVirtualWriter(&appAck, &w1), 1);
    ASSERT_EQ(MIGRtpsAppAck_assertVirtualWriter(&appAck, &w2), 1);
    ASSERT_EQ(MIGRtpsAppAck_assertVirtualWriter(&appAck, &w2), 1);
    EXPECT_EQ(MIGRtpsAppAck_getVirtualWriterCount(&appAck), 2u) << "asserting twice adds once";

    // Pointers are compared because the walk hands back the caller's own records, not copies.
    EXPECT_EQ(MIGRtpsAppAck_getFirstVirtualWriter(&appAck), &w1);
    EXPECT_EQ(MIGRtpsAppAckPerVirtualWriter_getFirstInterval(&w1, nullptr), &i1);
    EXPECT_EQ(MIGRtpsAppAckPerVirtualWriter_getNextInterval(&w1, nullptr), &i2);
    EXPECT_EQ(MIGRtpsAppAckPerVirtualWriter_getNextInterval(&w1, nullptr), nullptr);
    // Walking w1's intervals in between has not moved the writer position.
    EXPECT_EQ(MIGRtpsAppAck_getNextVirtualWriter(&appAck), &w2);
    EXPECT_EQ(MIGRtpsAppAckPerVirtualWriter_getFirstInterval(&w2, nullptr), &single);
    EXPECT_EQ(MIGRtpsAppAckPerVirtualWriter_getNextInterval(&w2, nullptr), nullptr) << "a single interval once";
    EXPECT_EQ(MIGRtpsAppAck_getNextVirtualWriter(&appAck), nullptr);
    /* 16 + 24 x 2 + 20 + (20 + 8) + 20 */
    EXPECT_EQ(MIGRtpsAppAck_getSerializedSize(&appAck), 132u);

    MIGRtpsAppAckPerVirtualWriter_removeFromParent(&w1);
    EXPECT_EQ(MIGRtpsAppAck_getVirtualWriterCount(&appAck), 1u);
    // The removed record still knows its parent, as no ack is passed. It rejoins at the back,
    // which is why w2 now comes first.
    MIGRtpsAppAckPerVirtualWriter_assertToParent(&w1);
    EXPECT_EQ(MIGRtpsAppAck_getVirtualWriterCount(&appAck), 2u);
    EXPECT_EQ(MIGRtpsAppAck_getFirstVirtualWriter(&appAck), &w2);
}

} // namespace
