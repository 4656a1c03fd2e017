/* Orders and printers of the writer-service tables and flow-controller
 * jobs, including the orders that are unusual on purpose. */
#include <gtest/gtest.h>

#include <string>

#include "commend/facade/WriterServiceTables.h"
#include "support/LogFixture.h"

namespace {

// Checks comparison, key-building and printing functions by feeding them hand-built records and
// pinning the exact result. The order tests change one or two fields at a time, so the sign that
// comes back shows which field decides and whether it is read as signed. The printer tests run on
// a fixture that captures log output and search the joined text. References are forged from a
// plain integer as the manager address, so they serve only as values to compare or print.
VRAKWeakReference ref(uintptr_t manager, uint32_t slot, uint32_t generation)
{
    return VRAKWeakReference{reinterpret_cast<VRAKWeakReferenceManager *>(manager), slot, generation};
}

TEST(CommendWriterServiceOrders, GroupKeys)
{
    const COMMENDWriterServiceGroupKey unicastLarge = {7, 9000, ref(0x1000, 1, 1), 0};
    const COMMENDWriterServiceGroupKey multicastSmall = {7, 100, ref(0x1000, 1, 1), 1};
    EXPECT_EQ(COMMENDWriterServiceGroupKey_compare(&unicastLarge, &multicastSmall), -1)
        << "multicast decides before the size";
    EXPECT_EQ(COMMENDWriterServiceGroupKey_compare(&multicastSmall, &unicastLarge), 1);
    // Read as signed, 0xFFFFFFFF would be -1 and sort below 7, turning the result into 1.
    const COMMENDWriterServiceGroupKey otherWriter = {0xFFFFFFFFu, 0, ref(0, 0, 0), 0};
    EXPECT_EQ(COMMENDWriterServiceGroupKey_compare(&unicastLarge, &otherWriter), -1) << "object ids unsigned";
    // Read as unsigned, -5 would become 4294967291 and sort above 9000.
    const COMMENDWriterServiceGroupKey negativeSize = {7, -5, ref(0x1000, 1, 1), 0};
    EXPECT_EQ(COMMENDWriterServiceGroupKey_compare(&negativeSize, &unicastLarge), -1) << "sizes signed";
    const COMMENDWriterServiceGroupKey a = {7, 100, ref(0x1000, 1, 1), 0};
    const COMMENDWriterServiceGroupKey b = {7, 100, ref(0x1000, 2, 1), 0};
    // The two keys differ only in the reference's slot, so the key order must pass on the
    // reference order's own result. The check for non-zero that follows keeps two zeros from
    // satisfying this.
    const VRAKWeakReference ra = a.destination, rb = b.destination;
    EXPECT_EQ(COMMENDWriterServiceGroupKey_compare(&a, &b), VRAKWeakReference_compare(&ra, &rb));
    EXPECT_NE(COMMENDWriterServiceGroupKey_compare(&a, &b), 0);
    EXPECT_EQ(COMMENDWriterServiceGroupKey_compare(&a, &a), 0);
}

TEST(CommendWriterServiceOrders, LocatorKeysAndAreas)
{
    const COMMENDWriterServiceLocatorKey a = {1, ref(0x10, 1, 1), 0};
    const COMMENDWriterServiceLocatorKey b = {1, ref(0x10, 0, 0), 1};
    EXPECT_EQ(COMMENDWriterServiceLocatorKey_compare(&a, &b), -1) << "isMulticast before the reference";
    EXPECT_EQ(COMMENDWriterServiceLocatorKey_compare(&b, &a), 1);
    COMMENDWriterServiceLocatorRW x, y;
    // Zeroing the whole record makes all fields equal, so the later difference comes from refcount
    // alone.
    std::memset(&x, 0, sizeof x);
    std::memset(&y, 0, sizeof y);
    EXPECT_EQ(COMMENDWriterServiceLocatorRW_compare(&x, &y), 0);
    y.refcount = 1;
    EXPECT_EQ(COMMENDWriterServiceLocatorRW_compare(&x, &y), -1);
    EXPECT_EQ(COMMENDWriterServiceLocatorRW_compare(&y, &x), 1);
}

static COMMENDSrReaderNackInfo nackInfo(VRAKSequenceNumber first, VRAKSequenceNumber second)
{
    COMMENDSrReaderNackInfo info;
    std::memset(&info, 0, sizeof info);
    info.first = first;
    info.second = second;
    return info;
}

/* Kept as the outstanding-NACK list expects: not antisymmetric. */
TEST(CommendWriterServiceOrders, NackInfoOrder)
{
    const COMMENDSrReaderNackInfo high = nackInfo({0, 10}, {0, 1});
    const COMMENDSrReaderNackInfo low = nackInfo({0, 5}, {0, 100});
    EXPECT_EQ(COMMENDSrReaderNackInfo_compare(&high, &low), -1) << "first above: -1 whatever the second";
    // Swapping the arguments of the previous call gives 0, not 1. A 0 therefore does not mean that
    // two entries are equal, and the reverse order cannot be derived by negating a result.
    EXPECT_EQ(COMMENDSrReaderNackInfo_compare(&low, &high), 0) << "second not below: 0";
    const COMMENDSrReaderNackInfo lowSecond = nackInfo({0, 5}, {0, 50});
    EXPECT_EQ(COMMENDSrReaderNackInfo_compare(&lowSecond, &low), 1);
    EXPECT_EQ(COMMENDSrReaderNackInfo_compare(&low, &low), 0);
    // The first number of low is {0, 5}, which is above {-1, 0xFFFFFFFF} only while the high half
    // is signed. Unsigned, -1 would be the largest high half, and the call would fall through to
    // the second numbers.
    const COMMENDSrReaderNackInfo signedHigh = nackInfo({-1, 0xFFFFFFFFu}, {0, 0});
    EXPECT_EQ(COMMENDSrReaderNackInfo_compare(&low, &signedHigh), -1) << "high halves compare signed";
}

TEST(CommendFlowController, TimeKeys)
{
    struct Case {
        ORXNtpTime time;
        uint32_t seconds, fraction;
    };
    // Seconds narrow from 64 to 32 bits. Values from 4294967295 up saturate to the pair
    // 0xFFFFFFFF, 0xFFFFFFFE; plain truncation would turn 4294967296 into 0, the earliest time.
    // Seconds of -1 become 0xFFFFFFFF with the fraction kept, except that fraction 0 becomes
    // 0xFFFFFFFF. 4294967294 is the last value to pass unchanged.
    const Case cases[] = {
        {{INT64_C(4294967295), 5}, 0xFFFFFFFFu, 0xFFFFFFFEu},
        {{INT64_C(4294967296), 5}, 0xFFFFFFFFu, 0xFFFFFFFEu},
        {{-1, 0}, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {{-1, 0xFFFFFFFFu}, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {{-1, 17}, 0xFFFFFFFFu, 17},
        {{INT64_C(4294967294), 9}, 0xFFFFFFFEu, 9},
    };
    for (const Case &c : cases) {
        COMMENDFlowControllerJob job = {c.time, 3};
        // No expected value is zero, so a field left unwritten fails the checks.
        COMMENDJobTimeKey key{};
        EXPECT_EQ(COMMENDFlowControllerJob_getTimeKey(&key, &job), &key);
        EXPECT_EQ(key.seconds, c.seconds);
        EXPECT_EQ(key.fraction, c.fraction);
    }
    COMMENDFlowControllerJob job = {{1, 2}, 8};
    // The priority is an input as well as an output, so it must be set before the call: 5 is kept
    // although the job holds 8, while -1 further down is replaced by the job's 8. The time is
    // filled in from the job.
    COMMENDJobPriorityKey fixed = {5, {0, 0}};
    COMMENDFlowControllerJob_getPriorityTimeKey(&fixed, &job);
    EXPECT_EQ(fixed.priority, 5);
    EXPECT_EQ(fixed.time.seconds, 1u);
    COMMENDJobPriorityKey open = {-1, {0, 0}};
    COMMENDFlowControllerJob_getPriorityTimeKey(&open, &job);
    EXPECT_EQ(open.priority, 8);
}

TEST(CommendFlowController, JobOrders)
{
    const COMMENDJobTimeKey early = {10, 5}, late = {10, 6};
    EXPECT_EQ(COMMENDFlowControllerJob_compareTimeKey(&late, &early), -1) << "the later time first";
    EXPECT_EQ(COMMENDFlowControllerJob_compareTimeKey(&early, &late), 1);
    EXPECT_EQ(COMMENDFlowControllerJob_compareTimeKey(&early, &early), 0);
    // Priority sorts upward but time sorts downward: p2 is above p1, while p1s, one second later
    // than p1, is below it. The greatest key is thus the highest priority with the earliest
    // second, and keys within one second tie.
    const COMMENDJobPriorityKey p1 = {1, {10, 5}}, p1f = {1, {10, 6}}, p2 = {2, {0, 0}}, p1s = {1, {11, 0}};
    EXPECT_EQ(COMMENDFlowControllerJob_comparePriorityTimeKey(&p1, &p1f), 0) << "fractions take no part";
    EXPECT_EQ(COMMENDFlowControllerJob_comparePriorityTimeKey(&p2, &p1), 1);
    EXPECT_EQ(COMMENDFlowControllerJob_comparePriorityTimeKey(&p1s, &p1), -1);
    EXPECT_EQ(COMMENDFlowControllerJob_comparePriority(&p1s, &p1), 0);
    EXPECT_EQ(COMMENDFlowControllerJob_comparePriority(&p1, &p2), -1);
    /* Absent arguments order by address. */
    EXPECT_EQ(COMMENDFlowControllerJob_compareTimeKey(nullptr, &early), -1);
    // Null sorts below a present key, so its side decides the sign, and two nulls tie.
    EXPECT_EQ(COMMENDFlowControllerJob_comparePriority(&p1, nullptr), 1);
    EXPECT_EQ(COMMENDFlowControllerJob_comparePriorityTimeKey(nullptr, nullptr), 0);
}

// Lines are joined without a separator, so each newline in the expected text comes from the
// printer. Captured lines accumulate, which is why a test that prints several records clears them
// in between.
class CommendPrinters : public logtest::LogFixture {
protected:
    static std::string all()
    {
        std::string out;
        for (const auto &c : logtest::captured()) out += c.line;
        return out;
    }
};

TEST_F(CommendPrinters, LocatorRecords)
{
    COMMENDWriterServiceLocatorRW rw;
    std::memset(&rw, 0, sizeof rw);
    rw.refcount = 2;
    rw.usagecount = 3;
    rw.destinationMessageSizeMax = 65507;
    rw.designatedEncapsulation = 1;
    rw.designatedEncapsulationIndex = -1;
    rw.remoteReaderCount = 3;
    // Four entries are filled although the count is 3, so reading one too many would show.
    // Generations print in hexadecimal: 10 appears as A and the surplus 13 as D.
    for (uint32_t i = 0; i < 4; ++i) rw.remoteReaderWR[i] = ref(0, i, 10 + i);
    COMMENDWriterServiceLocatorRW_print(&rw, "ignored", 0);
    const std::string text = all();
    EXPECT_NE(text.find("- refcount : 2\n- usagecount : 3\n- destinationMessageSizeMax : 65507\n"
                        "- designatedEncapsulation : 1\n- designatedEncapsulationIndex : -1\n- remoteReaderWR :\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("- remoteReaderWR :\n   -: ((nil),0,A)\n"), std::string::npos) << text;
    EXPECT_NE(text.find(",2,C)\n"), std::string::npos);
    EXPECT_EQ(text.find(",3,D)\n"), std::string::npos) << "only remoteReaderCount readers";
    EXPECT_EQ(text.find("ignored"), std::string::npos);

    logtest::captured().clear();
    // With the count far too large, the fourth entry, hidden before, must now appear.
    rw.remoteReaderCount = 900; /* never more than the area holds */
    COMMENDWriterServiceLocatorRW_print(&rw, nullptr, 0);
    EXPECT_NE(all().find(",3,D)\n"), std::string::npos);

    logtest::captured().clear();
    // The object id prints in decimal: 0x1C1 is 256 + 192 + 1 = 449.
    const COMMENDWriterServiceLocatorKey key = {0x1C1, ref(0, 5, 6), 1};
    COMMENDWriterServiceLocatorKey_print(&key, "key", 0);
    EXPECT_NE(all().find("key: - writerOid : 449\n- locatorWR :\n"), std::string::npos) << all();
    EXPECT_NE(all().find("- isMulticast : 1\n"), std::string::npos);
}

TEST_F(CommendPrinters, MatchedDestinationStatistics)
{
    COMMENDWriterServiceMatchedDestinationStatistics s;
    std::memset(&s, 0, sizeof s);
    s.samplesPushedCount = 1;
    s.gapsSentBytesChange = -20;
    // A marker for a field the printer leaves out: 99 must not appear anywhere in the text.
    s.fragmentsPushedCount = 99;
    COMMENDWriterServiceMatchedDestinationStatistics_print(&s, "stats", 0);
    const std::string text = all();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(text.rfind("stats: - samplesPushedCount : 1\n", 0), 0u) << text;
    EXPECT_NE(text.find("- heartbeatsSentBytesChange : 0\n- samplesPulledCount : 0\n"), std::string::npos);
    const std::string end = "- gapsSentBytesChange : -20\n";
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << "nothing printed after it";
    EXPECT_EQ(text.find("99"), std::string::npos);
}

} // namespace
