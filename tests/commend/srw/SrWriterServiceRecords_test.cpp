/* The writer's remote-reader lists, the stats-locator order and the
 * record printers. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "commend/srw/SrWriterServiceRecords.h"
#include "support/LogFixture.h"

namespace {

// Runs the record helpers directly on records in local memory, with no service, table, cursor or
// worker behind them. The list tests zero one writer and three readers, place and remove the
// readers, then look at list sizes, list ends and the list pointer kept in each node. The order
// tests change a field or two at a time and check the comparison's result. The printer tests join
// the captured log lines into one string and search it. References come from a helper whose
// manager address is a bare number, so they can be compared and printed but not followed.
VRAKWeakReference ref(uintptr_t manager, uint32_t slot, uint32_t generation)
{
    return VRAKWeakReference{reinterpret_cast<VRAKWeakReferenceManager *>(manager), slot, generation};
}

class WriterLists : public ::testing::Test {
protected:
    // Also called by hand inside a test to start again from empty lists. The zero fill leaves each
    // node's inlineList null, which is how an unlisted reader looks, and it must come before the
    // list initialisation because it covers the lists too.
    void SetUp() override
    {
        memset(&writer, 0, sizeof writer);
        VRAKInlineList_init(&writer.unicastPendingAckList);
        VRAKInlineList_init(&writer.multicastReaderList);
        for (auto &r : readers) {
            memset(&r, 0, sizeof r);
            // Done explicitly rather than left to the zero fill, since slot 0 serves as a real
            // slot in the key order test. While this reference is empty the reader counts as
            // unicast.
            COMMENDSrWriterService_clearWeakReference(&r.multicastLocatorWR);
            // One above ref4, so whether a unicast reader is listed depends on the two flags alone
            // until a test changes this value.
            r.lowestUnackedSn = VRAKSequenceNumber{0, 5};
        }
    }
    COMMENDSrWriterServiceWriterRW writer;
    COMMENDSrWriterServiceRemoteReaderRW readers[3];
    // High word 0, low word 4: the reference that a reader's lowestUnackedSn is compared with when
    // it is placed.
    const VRAKSequenceNumber ref4 = {0, 4};
};

TEST_F(WriterLists, ReadersGoToTheListTheirLocatorsSay)
{
    // Only the middle reader has a multicast locator, so the unicast list should hold readers 0
    // and 2, in that order, and the multicast list reader 1.
    readers[1].multicastLocatorWR = ref(0x10, 3, 1);
    for (auto &r : readers) COMMENDSrWriterService_placeRemoteReaderInWriterLists(&r, &writer, &ref4, 1, 1);
    EXPECT_EQ(2, writer.unicastPendingAckList.size);
    EXPECT_EQ(1, writer.multicastReaderList.size);
    EXPECT_EQ(&readers[0].writerListNode, VRAKInlineList_getFirst(&writer.unicastPendingAckList));
    EXPECT_EQ(&readers[2].writerListNode, VRAKInlineList_getLast(&writer.unicastPendingAckList)) << "appended";
    // The node itself names the list that holds it, so membership can be checked without walking
    // either list.
    EXPECT_EQ(&writer.multicastReaderList, readers[1].writerListNode.inlineList);

    /* Placing again moves, never duplicates: the reader gains a multicast
     * locator and leaves the unicast list. */
    readers[0].multicastLocatorWR = ref(0x10, 4, 1);
    COMMENDSrWriterService_placeRemoteReaderInWriterLists(&readers[0], &writer, &ref4, 1, 1);
    EXPECT_EQ(1, writer.unicastPendingAckList.size);
    EXPECT_EQ(2, writer.multicastReaderList.size);
    EXPECT_EQ(&readers[2].writerListNode, VRAKInlineList_getFirst(&writer.unicastPendingAckList));
    EXPECT_EQ(&readers[2].writerListNode, VRAKInlineList_getLast(&writer.unicastPendingAckList)) << "tail fixed";

    // Reader 2 is the only unicast entry left, so its removal has to clear the list's tail and the
    // node's list pointer as well as the size. The null pointer then marks the reader as unlisted
    // for the second removal.
    COMMENDSrWriterService_removeRemoteReaderFromWriterLists(&readers[2], &writer);
    EXPECT_EQ(0, writer.unicastPendingAckList.size);
    EXPECT_EQ(nullptr, VRAKInlineList_getLast(&writer.unicastPendingAckList));
    EXPECT_EQ(nullptr, readers[2].writerListNode.inlineList);
    COMMENDSrWriterService_removeRemoteReaderFromWriterLists(&readers[2], &writer);
    EXPECT_EQ(0, writer.unicastPendingAckList.size) << "removing an unlisted reader changes nothing";
}

TEST_F(WriterLists, AUnicastReaderAheadOfTheReferenceMayStayOut)
{
    // a and b are the last two arguments of the placing call. A unicast reader stays out only when
    // a is 0, b is not 0 and its lowest unacknowledged number is above the reference. With
    // reference {0, 4}, {0, 5} is above and {0, 4} is not; {1, 0} is above because its high word
    // is larger, although its low word is smaller.
    struct Case {
        int32_t a, b;
        VRAKSequenceNumber lowest;
        // Expected size of the unicast list after the one placement: 0 for out, 1 for listed.
        int32_t listed;
    } cases[] = {
        {0, 1, {0, 5}, 0}, /* above the reference, a 0 and b not 0: out */
        {0, 1, {0, 4}, 1}, /* at the reference */
        {1, 1, {0, 5}, 1}, /* a set */
        {0, 0, {0, 5}, 1}, /* b 0 */
        {0, 1, {1, 0}, 0}, /* high word decides */
    };
    for (const Case &c : cases) {
        SetUp();
        readers[0].lowestUnackedSn = c.lowest;
        COMMENDSrWriterService_placeRemoteReaderInWriterLists(&readers[0], &writer, &ref4, c.a, c.b);
        // The message shows only the low word, so a failure of the last row reads "0,1,0".
        EXPECT_EQ(c.listed, writer.unicastPendingAckList.size) << c.a << "," << c.b << "," << c.lowest.low;
        EXPECT_EQ(0, writer.multicastReaderList.size);
    }
    /* A listed reader that then qualifies to stay out leaves its list. */
    SetUp();
    // With b 0 the reader is listed although {0, 5} is above the reference; the next call swaps
    // the flags, which makes the same reader qualify to stay out.
    COMMENDSrWriterService_placeRemoteReaderInWriterLists(&readers[0], &writer, &ref4, 1, 0);
    COMMENDSrWriterService_placeRemoteReaderInWriterLists(&readers[0], &writer, &ref4, 0, 1);
    EXPECT_EQ(0, writer.unicastPendingAckList.size);
    EXPECT_EQ(nullptr, readers[0].writerListNode.inlineList);
}

TEST(SrWriterServiceOrders, StatsLocatorKeysAndAreas)
{
    using Key = COMMENDSrWriterServiceStatsLocatorKey;
    const Key empty = {7, ref(0, VRAK_WEAK_REFERENCE_SLOT_NONE, 0)};
    const Key slot0 = {7, ref(0x10, 0, 1)};
    const Key slot1 = {7, ref(0x10, 1, 1)};
    // Higher slot and generation than slot0 but a lower object id, so it sorts first only if the
    // writer is compared before the reference.
    const Key otherWriter = {6, ref(0x10, 9, 9)};
    EXPECT_EQ(-1, COMMENDSrWriterServiceStatsLocatorKey_compare(&empty, &slot0)) << "the empty reference first";
    EXPECT_EQ(-1, COMMENDSrWriterServiceStatsLocatorKey_compare(&slot0, &slot1));
    EXPECT_EQ(1, COMMENDSrWriterServiceStatsLocatorKey_compare(&slot0, &otherWriter)) << "writer first";
    EXPECT_EQ(0, COMMENDSrWriterServiceStatsLocatorKey_compare(&slot1, &slot1));
    // As a signed 32-bit number this id would be negative and sort below 7.
    const Key bigOid = {0x80000000u, ref(0x10, 0, 1)};
    EXPECT_EQ(1, COMMENDSrWriterServiceStatsLocatorKey_compare(&bigOid, &slot0)) << "object ids unsigned";

    COMMENDSrWriterServiceStatsLocatorRW a, b;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    a.refCount = 1;
    b.refCount = 2;
    // The statistics favour a while refCount favours b, so the first result shows which is
    // compared first. Once both counts are 1, 100 pushed samples against 0 decide and the sign
    // turns.
    a.statistics.samplesPushedCount = 100;
    EXPECT_EQ(-1, COMMENDSrWriterServiceStatsLocatorRW_compare(&a, &b)) << "refCount decides first";
    b.refCount = 1;
    EXPECT_EQ(1, COMMENDSrWriterServiceStatsLocatorRW_compare(&a, &b));
}

TEST(SrWriterServiceOrders, ReadOnlyAndReadWriteComparisonsStopBeforeStatistics)
{
    COMMENDSrWriterServiceRemoteReaderRW a, b;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    // A difference in statistics alone must leave the records equal; groupRepairCount, changed
    // next, must not.
    b.matchedStatistics.pushed_sample_count = 9;
    EXPECT_EQ(0, COMMENDSrWriterServiceRemoteReaderRW_compare(&a, &b));
    b.groupRepairCount = 1;
    EXPECT_EQ(-1, COMMENDSrWriterServiceRemoteReaderRW_compare(&a, &b));

    COMMENDSrWriterServiceWriterRW w1, w2;
    memset(&w1, 0, sizeof w1);
    memset(&w2, 0, sizeof w2);
    w2.writerStatistics.sent_gap_count = 3;
    EXPECT_EQ(0, COMMENDSrWriterServiceWriterRW_compare(&w1, &w2));
    w2.entryPortCount = 1;
    // Only inequality is required here; the sign is left open.
    EXPECT_NE(0, COMMENDSrWriterServiceWriterRW_compare(&w1, &w2));

    using Key = COMMENDSrWriterServiceRemoteReaderKey;
    // The largest first GUID word under writer 1 still sorts before an all-zero GUID under writer
    // 2. k3 differs from k1 in the last word alone.
    const Key k1 = {1, {0xFFFFFFFFu, 0, 0, 0}};
    const Key k2 = {2, {0, 0, 0, 0}};
    const Key k3 = {1, {0xFFFFFFFFu, 0, 0, 1}};
    EXPECT_EQ(-1, COMMENDSrWriterServiceRemoteReaderKey_compare(&k1, &k2));
    EXPECT_EQ(-1, COMMENDSrWriterServiceRemoteReaderKey_compare(&k1, &k3)) << "entity id last";
    EXPECT_EQ(1, COMMENDSrWriterServiceRemoteReaderKey_compare(&k3, &k1));
}

class SrWriterServicePrinters : public logtest::LogFixture {
protected:
    // Joins the lines in the order captured, so a search can match text that spans several log
    // calls.
    static std::string all()
    {
        std::string out;
        for (const auto &c : logtest::captured()) out += c.line;
        return out;
    }
};

TEST_F(SrWriterServicePrinters, RemoteReaderListsValidReferencesUnderHeadings)
{
    COMMENDSrWriterServiceRemoteReaderRW rw;
    memset(&rw, 0, sizeof rw);
    COMMENDSrWriterService_clearWeakReference(&rw.multicastLocatorWR);
    COMMENDSrWriterService_clearWeakReference(&rw.multicastStatsLocatorWR);
    // Generations are expected in upper-case hexadecimal: 0xB appears as "B" after slot 7.
    rw.multicastDestinationWR = ref(0x10, 7, 0xB);
    rw.unicastLocatorCount = 2;
    rw.unicastLocatorWR[0] = ref(0x10, 1, 0xC);
    COMMENDSrWriterService_clearWeakReference(&rw.unicastLocatorWR[1]);
    rw.unicastDestinationWR[0] = ref(0x10, 2, 0xD);
    rw.unicastDestinationWR[1] = ref(0x10, 3, 0xE);
    rw.unicastDestinationWR[2] = ref(0x10, 4, 0xF); /* beyond the count */
    COMMENDSrWriterServiceRemoteReaderRW_print(&rw, nullptr, 0);
    const std::string text = all();
    const char *headings[] = {"Multicast Locators:\n",           "Multicast Destinations:\n",
                              "Multicast Stats Locators WRs:\n", "Unicast Locators:\n",
                              "Unicast Stats Locators WRs:\n",   "Unicast Destinations:\n"};
    size_t at = 0;
    for (const char *h : headings) {
        // Each search starts where the previous heading was found, so a heading printed out of
        // order is not found.
        const size_t found = text.find(h, at);
        ASSERT_NE(std::string::npos, found) << h << " in order in\n" << text;
        at = found;
    }
    // Text from the first heading up to the second. The loop above has already shown that the
    // headings exist in order, so b - a cannot wrap.
    const auto between = [&](const char *from, const char *to) {
        const size_t a = text.find(from), b = text.find(to);
        return a == std::string::npos || b == std::string::npos ? std::string() : text.substr(a, b - a);
    };
    EXPECT_NE(std::string::npos, between("Multicast Destinations:", "Multicast Stats").find(",7,B)\n")) << text;
    EXPECT_EQ(std::string::npos, between("Multicast Locators:", "Multicast Destinations:").find("-:"))
        << "empty references are skipped\n"
        << text;
    const std::string unicast = between("Unicast Locators:", "Unicast Stats");
    EXPECT_NE(std::string::npos, unicast.find(",1,C)\n")) << text;
    // The first and last "-:" being the same means that exactly one entry was printed, given that
    // the check before found one.
    EXPECT_EQ(unicast.find("-:"), unicast.rfind("-:")) << "the empty second locator is skipped\n" << text;
    EXPECT_NE(std::string::npos, text.find(",3,E)\n"));
    EXPECT_EQ(std::string::npos, text.find(",4,F)\n")) << "only unicastLocatorCount entries";

    // Without this the first print's lines would still be searched.
    logtest::captured().clear();
    // The third destination, hidden while the count was 2, must now appear, which shows that the
    // limit comes from the arrays and not from the count.
    rw.unicastLocatorCount = 5000; /* never past the arrays */
    COMMENDSrWriterServiceRemoteReaderRW_print(&rw, nullptr, 0);
    EXPECT_NE(std::string::npos, all().find(",4,F)\n"));
}

TEST_F(SrWriterServicePrinters, StatsLocatorRecords)
{
    // 0x1C1 is 449 in decimal, the form expected for the object id. The null manager is expected
    // as "(nil)", the way glibc prints a null pointer.
    const COMMENDSrWriterServiceStatsLocatorKey key = {0x1C1, ref(0, 5, 6)};
    COMMENDSrWriterServiceStatsLocatorKey_print(&key, nullptr, 0);
    EXPECT_NE(std::string::npos, all().find("- writerOid : 449\n- destinationWR :\n   -: ((nil),5,6)\n")) << all();
    logtest::captured().clear();
    COMMENDSrWriterServiceStatsLocatorRW rw;
    memset(&rw, 0, sizeof rw);
    // Above the 32-bit range: cut to 32 bits it would print as 705032704.
    rw.refCount = INT64_C(5000000000);
    rw.statistics.gapsSentCount = 4;
    COMMENDSrWriterServiceStatsLocatorRW_print(&rw, nullptr, 0);
    // Position 0 requires refCount to be the very first text printed.
    EXPECT_EQ(0u, all().find("- refCount : 5000000000\n")) << all();
}

} // namespace
