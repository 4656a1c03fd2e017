/* Watermark and samples-per-heartbeat scaling to a reliable writer's send
 * window, and the watermark crossing a change causes. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "pres/psService/localEndpoint/PsSendWindowScaling.h"
#include "pres/psService/records/PsServiceRecords.h"

namespace {

// One row of the scaling table: the input settings and the three limits expected from them. The
// input lists low before high while the expected values list high before low, so take care with
// the order when adding a row.
struct ScalingCase {
    const char *name;
    PRESPsSendWindowScaling in; /* low, high, heartbeats, max window, queue max, window */
    int32_t high, low, samplesPerHeartbeat;
};

class SendWindowScalingTest : public ::testing::TestWithParam<ScalingCase> {};

TEST_P(SendWindowScalingTest, givesTheScaledLimits)
{
    const ScalingCase &c = GetParam();
    // No row expects -7, so an out value that is never written fails the comparison.
    int32_t high = -7;
    int32_t low = -7;
    int32_t perHeartbeat = -7;
    PRESPsService_scaleToSendWindow(&c.in, &high, &low, &perHeartbeat);
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(perHeartbeat, c.samplesPerHeartbeat);
}

// Watermarks scale as value * window / base with the fraction dropped, where the base is the queue
// size or a smaller maximum window: 10 * 40 / 100 = 4, but 10 * 40 / 50 = 8. If scaling makes both
// equal, high becomes low + 1, as when 1 and 2 both scale to 0. The heartbeat share is 100 / 10 =
// 10 samples, then 10 * 40 / 100 = 4.
const ScalingCase SCALING_CASES[] = {
    /* Watermarks 1 and 10, queue 100, window 40: 4 and 0; 10 heartbeats: 4 per heartbeat. */
    {"windowOfFortyOfAHundred", {1, 10, 10, -1, 100, 40}, 4, 0, 4},
    {"maxSendWindowBelowTheQueueIsTheQueueSize", {1, 10, 10, 50, 100, 40}, 8, 0, 4},
    {"noWindowKeepsTheWatermarks", {1, 10, 10, -1, 100, -1}, 10, 1, 10},
    {"noWindowWithEqualWatermarksPutsHighAboveLow", {5, 5, 10, -1, 100, -1}, 6, 5, 10},
    {"windowEqualToTheQueueKeepsEvenEqualWatermarks", {5, 5, 10, -1, 100, 100}, 5, 5, 10},
    {"scaledEqualWatermarksPutHighAboveLow", {1, 2, 10, -1, 100, 10}, 1, 0, 1},
    {"noHeartbeatsPerQueue", {1, 10, 0, -1, 100, 40}, 4, 0, 0},
    {"aScaledHeartbeatShareNeverTruncatesToZero", {1, 10, 100, -1, 100, 40}, 4, 0, 1},
    /* More heartbeats than the queue holds samples: one with every sample. */
    {"moreHeartbeatsThanQueuedSamplesInAWindow", {1, 10, 200, -1, 100, 40}, 4, 0, 1},
    {"moreHeartbeatsThanQueuedSamplesWithoutWindow", {1, 10, 200, -1, 100, -1}, 10, 1, 1},
    /* Unlimited queue and window: 100000000; a window of 64 scales a
     * watermark of 50000000 without overflow. */
    {"unlimitedQueue", {1000, 50000000, 4, -1, -1, 64}, 32, 0, 16},
    {"unlimitedQueueWithoutWindow", {1, 100, 4, -1, -1, -1}, 100, 1, 25000000},
    /* A large window over an unlimited queue: the products pass 2^31. */
    {"largeWindowOverAnUnlimitedQueue", {10000000, 90000000, 1, -1, -1, 50000000}, 45000000, 5000000, 50000000},
    {"zeroWindowIsNoWindow", {1, 10, 10, -1, 100, 0}, 10, 1, 10},
};

// The row names become part of the test names, so each must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SendWindowScalingTest, ::testing::ValuesIn(SCALING_CASES),
                         [](const ::testing::TestParamInfo<ScalingCase> &i) { return std::string(i.param.name); });

TEST(SendWindowScaling, outValuesAreOptionalAndTheRowFormReadsTheWritersSettings)
{
    PRESPsServiceWriterRW rw;
    memset(&rw, 0, sizeof(rw));
    rw.settings.reliableProtocol.lowWatermark = 1;
    rw.settings.reliableProtocol.highWatermark = 10;
    rw.settings.reliableProtocol.heartbeatsPerMaxSamples = 10;
    rw.settings.reliableProtocol.maxSendWindowSize = -1;
    rw.settings.sendQueueSize = 100;
    // The settings match the first table row, so the same limits of 4, 0 and 4 are expected.
    rw.sendWindowSize = 40;
    int32_t high = -7;
    int32_t low = -7;
    int32_t perHeartbeat = -7;
    // Without a place for low, high is left alone too, but the heartbeat value is still written.
    PRESPsServiceWriterRW_computeSendWindowScaledLimits(&rw, &high, nullptr, &perHeartbeat);
    EXPECT_EQ(high, -7) << "high and low are written together or not at all";
    EXPECT_EQ(perHeartbeat, 4);
    PRESPsServiceWriterRW_computeSendWindowScaledLimits(&rw, &high, &low, nullptr);
    EXPECT_EQ(high, 4);
    EXPECT_EQ(low, 0);
}

// crossing is 0 for none, 2 for the low watermark and 3 for the high one. A watermark of -1 is
// unset.
struct CrossingCase {
    const char *name;
    int32_t count, oldHigh, oldLow, newHigh, newLow, crossing;
};

class WatermarkCrossingTest : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(WatermarkCrossingTest, reportsAtMostOneCrossing)
{
    const CrossingCase &c = GetParam();
    EXPECT_EQ(PRESPsService_watermarkCrossing(c.count, c.oldHigh, c.oldLow, c.newHigh, c.newLow), c.crossing);
}

// High is crossed when the count was below the old mark, or that mark was unset, and reaches the
// new one: 8 against 10 lowered to 5, or exactly 8. Low is crossed when the count was above the
// old mark and no longer is: 8 against 2 raised to 9. If both happen, only high is reported.
const CrossingCase CROSSING_CASES[] = {
    {"highLoweredBelowTheCount", 8, 10, 1, 5, 1, 3}, {"highFromUnset", 8, -1, 1, 8, 1, 3},
    {"highAlreadyCrossedBefore", 8, 6, 1, 5, 1, 0},  {"lowRaisedAboveTheCount", 8, 20, 2, 30, 9, 2},
    {"highWinsOverLow", 8, 20, 2, 8, 9, 3},          {"newHighUnset", 8, 20, 9, -1, 9, 0},
    {"nothingCrossed", 8, 20, 2, 30, 4, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, WatermarkCrossingTest, ::testing::ValuesIn(CROSSING_CASES),
                         [](const ::testing::TestParamInfo<CrossingCase> &i) { return std::string(i.param.name); });

} // namespace
