/* Counting into the writer's statistics blocks: which fields each kind
 * touches, the 32-byte heartbeat, saturation, clearing and summing. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "commend/srw/SrWriterServiceStatistics.h"

namespace {

using Dest = COMMENDWriterServiceMatchedDestinationStatistics;
using Reader = COMMENDSrWriterServiceMatchedSubscriptionStatistics;

// One expectation row: the kinds to count and the full contents both blocks must have afterwards.
// Rows give whole blocks, not just the touched fields, so a counter that moves without being
// listed fails the comparison too.
struct KindCase {
    const char *name;
    uint32_t kinds;
    Dest dest;     /* expected after counting 100 bytes and 3 fragments into zero */
    Reader reader; /* likewise */
};

// Zeroes by memset rather than by member, so the whole block, any padding included, starts from
// known bytes for the memcmp in the kinds test.
Dest dest()
{
    Dest d;
    memset(&d, 0, sizeof d);
    return d;
}
Reader reader()
{
    Reader r;
    memset(&r, 0, sizeof r);
    return r;
}

// Builds the table for the kinds test. The sizes 100 and 3 are fixed there, so a 100 in a row
// comes from the byte argument, a 3 from the fragment argument, and a 1 is one counted event.
std::vector<KindCase> kindCases()
{
    std::vector<KindCase> cases;
    // Both expected blocks start at zero and the two callbacks set only what should move. An empty
    // callback therefore means that the kind must leave that block untouched.
    auto add = [&](const char *name, uint32_t kinds, auto fillDest, auto fillReader) {
        KindCase c{name, kinds, dest(), reader()};
        fillDest(c.dest);
        fillReader(c.reader);
        cases.push_back(c);
    };
    add(
        "gap", COMMEND_SRW_STATS_GAP_SENT,
        [](Dest &d) {
            d.gapsSentCount = d.gapsSentCountChange = 1;
            d.gapsSentBytes = d.gapsSentBytesChange = 100;
        },
        [](Reader &r) {
            r.sent_gap_count = r.sent_gap_count_change = 1;
            r.sent_gap_bytes = r.sent_gap_bytes_change = 100;
        });
    add(
        "pushed", COMMEND_SRW_STATS_SAMPLE_PUSHED,
        [](Dest &d) {
            d.samplesPushedCount = d.samplesPushedCountChange = 1;
            d.samplesPushedBytes = d.samplesPushedBytesChange = 100;
        },
        [](Reader &r) {
            r.pushed_sample_count = r.pushed_sample_count_change = 1;
            r.pushed_sample_bytes = r.pushed_sample_bytes_change = 100;
        });
    add(
        "filtered", COMMEND_SRW_STATS_SAMPLE_FILTERED,
        [](Dest &d) {
            d.samplesFilteredCount = d.samplesFilteredCountChange = 1;
            d.samplesFilteredBytes = d.samplesFilteredBytesChange = 100;
        },
        [](Reader &r) {
            r.filtered_sample_count = r.filtered_sample_count_change = 1;
            r.filtered_sample_bytes = r.filtered_sample_bytes_change = 100;
        });
    // The reader block stays at zero here: its pulled bytes and pulled count move through the
    // separate bytes-only and count-only kinds below.
    add(
        "pulled", COMMEND_SRW_STATS_SAMPLE_PULLED,
        [](Dest &d) {
            d.samplesPulledCount = d.samplesPulledCountChange = 1;
            d.samplesPulledBytes = d.samplesPulledBytesChange = 100;
        },
        [](Reader &) {});
    // The 100 bytes passed in are ignored for this kind: both blocks gain 32 bytes for the one
    // heartbeat.
    add(
        "heartbeat_counts_32_bytes", COMMEND_SRW_STATS_HEARTBEAT_SENT,
        [](Dest &d) {
            d.heartbeatsSentCount = d.heartbeatsSentCountChange = 1;
            d.heartbeatsSentBytes = d.heartbeatsSentBytesChange = 32;
        },
        [](Reader &r) {
            r.sent_heartbeat_count = r.sent_heartbeat_count_change = 1;
            r.sent_heartbeat_bytes = r.sent_heartbeat_bytes_change = 32;
        });
    add(
        "pushed_bytes_only", COMMEND_SRW_STATS_PUSHED_BYTES, [](Dest &) {},
        [](Reader &r) { r.pushed_sample_bytes = r.pushed_sample_bytes_change = 100; });
    // Unlike the pushed bytes-only kind, this one also moves the destination block, but without
    // raising its sample count.
    add(
        "pulled_bytes_only", COMMEND_SRW_STATS_PULLED_BYTES,
        [](Dest &d) { d.samplesPulledBytes = d.samplesPulledBytesChange = 100; },
        [](Reader &r) { r.pulled_sample_bytes = r.pulled_sample_bytes_change = 100; });
    add(
        "pushed_count_only", COMMEND_SRW_STATS_PUSHED_COUNT, [](Dest &) {},
        [](Reader &r) { r.pushed_sample_count = r.pushed_sample_count_change = 1; });
    add(
        "pulled_count_only", COMMEND_SRW_STATS_PULLED_COUNT, [](Dest &) {},
        [](Reader &r) { r.pulled_sample_count = r.pulled_sample_count_change = 1; });
    // One received message counts as 1, even though 3 fragments are passed in, and no change
    // counter is expected to move.
    add(
        "nack_frag", COMMEND_SRW_STATS_NACK_FRAG_RECEIVED,
        [](Dest &d) {
            d.nackFragmentsReceivedCount = 1;
            d.nackFragmentsReceivedBytes = 100;
        },
        [](Reader &) {});
    // The count grows by the fragment argument, 3, not by 1 per call, while the bytes grow by 100
    // once and not per fragment.
    add(
        "fragments_pushed", COMMEND_SRW_STATS_FRAGMENTS_PUSHED, [](Dest &) {},
        [](Reader &r) {
            r.pushed_fragment_count = 3;
            r.pushed_fragment_bytes = 100;
        });
    add(
        "fragments_pulled", COMMEND_SRW_STATS_FRAGMENTS_PULLED,
        [](Dest &d) {
            d.fragmentsPulledCount = 3;
            d.fragmentsPulledBytes = 100;
        },
        [](Reader &r) {
            r.pulled_fragment_count = 3;
            r.pulled_fragment_bytes = 100;
        });
    // Kinds are bits that can be combined in one call. The sample takes the 100 bytes and the
    // heartbeat its own 32, so neither size leaks into the other's counters.
    add(
        "pushed_with_heartbeat", COMMEND_SRW_STATS_SAMPLE_PUSHED | COMMEND_SRW_STATS_HEARTBEAT_SENT,
        [](Dest &d) {
            d.samplesPushedCount = d.samplesPushedCountChange = 1;
            d.samplesPushedBytes = d.samplesPushedBytesChange = 100;
            d.heartbeatsSentCount = d.heartbeatsSentCountChange = 1;
            d.heartbeatsSentBytes = d.heartbeatsSentBytesChange = 32;
        },
        [](Reader &r) {
            r.pushed_sample_count = r.pushed_sample_count_change = 1;
            r.pushed_sample_bytes = r.pushed_sample_bytes_change = 100;
            r.sent_heartbeat_count = r.sent_heartbeat_count_change = 1;
            r.sent_heartbeat_bytes = r.sent_heartbeat_bytes_change = 32;
        });
    return cases;
}

class StatisticsKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(StatisticsKinds, TouchTheirFieldsOnly)
{
    const KindCase &c = GetParam();
    Dest d = dest();
    Reader r = reader();
    COMMENDSrWriterServiceStatistics_countDestination(&d, c.kinds, 100, 3);
    COMMENDSrWriterServiceStatistics_countReader(&r, c.kinds, 100, 3);
    // Comparing the raw block catches a stray write to any field, which checks on the expected
    // fields alone would miss.
    EXPECT_EQ(0, memcmp(&c.dest, &d, sizeof d)) << c.name << ": destination block";
    EXPECT_EQ(0, memcmp(&c.reader, &r, sizeof r)) << c.name << ": reader block";
}

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, StatisticsKinds, ::testing::ValuesIn(kindCases()),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST(SrWriterServiceStatistics, AdditionsSaturateInsteadOfWrapping)
{
    Dest d = dest();
    // Only 10 below the limit, so adding 1000 must stop at INT64_MAX. The matching change counter
    // starts at 0 and still takes the full 1000: total and change saturate independently.
    d.samplesPulledBytes = INT64_MAX - 10;
    d.fragmentsPulledBytes = INT64_MAX;
    COMMENDSrWriterServiceStatistics_countDestination(
        &d, COMMEND_SRW_STATS_PULLED_BYTES | COMMEND_SRW_STATS_FRAGMENTS_PULLED, 1000, 1);
    EXPECT_EQ(INT64_MAX, d.samplesPulledBytes);
    EXPECT_EQ(1000, d.samplesPulledBytesChange);
    EXPECT_EQ(INT64_MAX, d.fragmentsPulledBytes);
    Reader r = reader();
    r.pushed_fragment_bytes = INT64_MAX - 1;
    r.pushed_sample_count = INT64_MAX;
    // The byte argument is itself INT64_MAX, so even a total of INT64_MAX - 1 has to clamp. The
    // sample count is already full and stays put while its change still goes from 0 to 1.
    COMMENDSrWriterServiceStatistics_countReader(
        &r, COMMEND_SRW_STATS_FRAGMENTS_PUSHED | COMMEND_SRW_STATS_PUSHED_COUNT, INT64_MAX, 2);
    EXPECT_EQ(INT64_MAX, r.pushed_fragment_bytes);
    EXPECT_EQ(INT64_MAX, r.pushed_sample_count);
    EXPECT_EQ(1, r.pushed_sample_count_change);
    // The lower end clamps as well: the exact sum would lie 4 below INT64_MIN.
    EXPECT_EQ(INT64_MIN, COMMENDSrWriterServiceStatistics_addSaturated(INT64_MIN + 1, -5));
}

TEST(SrWriterServiceStatistics, ClearingTakesChangesAndLeavesTotals)
{
    COMMENDSrWriterServiceWriterStatistics w;
    // A repeated non-zero byte gives every field a known value, so a cleared field reads 0 and an
    // untouched 64-bit one reads 0x11 in all eight bytes.
    memset(&w, 0x11, sizeof w);
    COMMENDSrWriterServiceStatistics_clearWriterChanges(&w);
// Expanded once for each name in the counter pair list, checking that the change went to 0 and its
// total kept the pattern.
#define SRW_TEST_CHECK(NAME)                                                                                           \
    EXPECT_EQ(0, w.NAME##_change) << #NAME;                                                                            \
    EXPECT_EQ(INT64_C(0x1111111111111111), w.NAME) << #NAME;
    COMMEND_SRW_STATS_COUNTER_PAIRS(SRW_TEST_CHECK)
#undef SRW_TEST_CHECK
    EXPECT_EQ(INT64_C(0x1111111111111111), w.received_nack_fragment_bytes) << "plain totals stay";
    EXPECT_EQ(0x11111111, w.send_window_size);

    Reader r;
    memset(&r, 0x22, sizeof r);
    COMMENDSrWriterServiceStatistics_clearReaderChanges(&r);
    EXPECT_EQ(0, r.rejected_sample_count_change);
    EXPECT_EQ(0, r.pushed_sample_count_change);
    EXPECT_EQ(INT64_C(0x2222222222222222), r.rejected_sample_count);

    Dest d;
    memset(&d, 0x33, sizeof d);
    COMMENDSrWriterServiceStatistics_clearDestinationChanges(&d);
    EXPECT_EQ(0, d.samplesPushedCountChange);
    EXPECT_EQ(0, d.gapsSentBytesChange);
    EXPECT_EQ(INT64_C(0x3333333333333333), d.gapsSentBytes);
    EXPECT_EQ(INT64_C(0x3333333333333333), d.nackFragmentsReceivedBytes);
}

TEST(SrWriterServiceStatistics, SumAddsEveryCounterOnce)
{
    /* Each of the 26 counters gets a distinct value so a skipped or doubled
     * field shows. */
    Dest a, b, sum = dest();
    // Walking the block as an array works only while it consists purely of 64-bit counters. A
    // field of another size would break the indexing here and below.
    int64_t *pa = reinterpret_cast<int64_t *>(&a);
    int64_t *pb = reinterpret_cast<int64_t *>(&b);
    const size_t n = sizeof(Dest) / sizeof(int64_t);
    for (size_t i = 0; i < n; ++i) {
        pa[i] = int64_t(i + 1);
        pb[i] = int64_t(1000 * (i + 1));
    }
    COMMENDSrWriterServiceStatistics_addDestination(&sum, &a);
    COMMENDSrWriterServiceStatistics_addDestination(&sum, &b);
    const int64_t *ps = reinterpret_cast<const int64_t *>(&sum);
    // Counter 2, for example, must be 3 + 3000 = 3003. Skipping the first block would give 3000,
    // adding it twice 3006.
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(int64_t(1001 * (i + 1)), ps[i]) << "counter " << i;
    // The first counter of the sum already holds 1001, so adding INT64_MAX would overflow and must
    // clamp. The check by name below relies on samplesPushedCount being the first field of the
    // block.
    pa[0] = INT64_MAX;
    COMMENDSrWriterServiceStatistics_addDestination(&sum, &a);
    EXPECT_EQ(INT64_MAX, sum.samplesPushedCount);
}

} // namespace
