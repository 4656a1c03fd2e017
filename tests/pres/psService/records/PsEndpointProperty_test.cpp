/* The endpoint property parts: default images member by member, the reader
 * resource-limit compares, the time sentinels, the liveliness assert
 * period and the session identifier. */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>

#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/inlineList/InlineList.h"

namespace {

// One time value and the class expected for it. Seconds are signed 64-bit, so -1 and 0xFFFFFFFF
// (4294967295) are different values here and the two sentinels do not collide.
struct TimeCase {
    const char *name;
    int64_t sec;
    uint32_t frac;
    int32_t kind;
};

// Infinite needs both halves: seconds 0xFFFFFFFF with fraction 0xFFFFFFFF. The same seconds with
// fraction 0 count as finite. Unset is decided by seconds of -1 with either fraction, while -2 is
// an ordinary negative time.
const TimeCase TIMES[] = {
    {"zero", 0, 0, PRES_PS_TIME_FINITE},
    {"one second", 1, 0, PRES_PS_TIME_FINITE},
    {"infinite", 0xFFFFFFFF, 0xFFFFFFFFu, PRES_PS_TIME_INFINITE},
    {"infinite seconds only", 0xFFFFFFFF, 0, PRES_PS_TIME_FINITE},
    {"unset", -1, 0xFFFFFFFFu, PRES_PS_TIME_UNSET},
    {"unset with fraction 0", -1, 0, PRES_PS_TIME_UNSET},
    {"negative", -2, 0, PRES_PS_TIME_FINITE},
};

TEST(PsEndpointPropertyTime, classifiesBothSentinels)
{
    for (const TimeCase &c : TIMES) {
        SCOPED_TRACE(c.name);
        const ORXNtpTime t = {c.sec, c.frac};
        EXPECT_EQ(PRESPsTime_classify(&t), c.kind);
    }
}

struct AssertCase {
    int64_t leaseSec;
    uint32_t leaseFrac;
    int32_t assertions;
    int64_t sec;
    uint32_t frac;
};

// The lease is divided as a number with 16 fraction bits, so the low half of the fraction is lost.
// 10 s over 3: 0xA0000 / 3 = 0x35555, which is 3 s and 0x5555 shifted up to 0x55550000. 1.5 s over
// 3: 0x18000 / 3 = 0x8000, half a second. Seconds of 0xFFFFFFFF give an infinite period even with
// fraction 0, a lease that PRESPsTime_classify calls finite.
const AssertCase ASSERT_PERIODS[] = {
    {10, 0, 3, 3, 0x55550000u},
    {1, 0x80000000u, 3, 0, 0x80000000u},
    {0xFFFFFFFF, 0xFFFFFFFFu, 3, 0xFFFFFFFF, 0xFFFFFFFFu},
    {0xFFFFFFFF, 0, 5, 0xFFFFFFFF, 0xFFFFFFFFu},
    /* Above 16 bits of seconds the upper bits are kept. */
    {0x30000, 0, 3, 0x10000, 0},
    /* A count below 1 is taken as 1 instead of dividing by zero. */
    {7, 0, 0, 7, 0},
    {0, 0x12345678u, 1, 0, 0x12340000u},
};

TEST(PsEndpointPropertyTime, livelinessAssertPeriodDividesTheLease)
{
    for (const AssertCase &c : ASSERT_PERIODS) {
        SCOPED_TRACE(c.leaseSec);
        const ORXNtpTime lease = {c.leaseSec, c.leaseFrac};
        // The output starts with values that no row expects, so a call that leaves one half
        // unwritten fails.
        ORXNtpTime period = {123, 456};
        PRESPsService_computeLivelinessAssertPeriod(&period, &lease, c.assertions);
        EXPECT_EQ(period.sec, c.sec);
        EXPECT_EQ(period.frac, c.frac);
    }
}

TEST(PsEndpointPropertyDefaults, writerProtocolSettingsTable)
{
    PRESPsWriterProtocolSettings s;
    // The fill makes a member that initialize misses show up as 0xA5 bytes instead of passing as a
    // zero default.
    memset(&s, 0xA5, sizeof(s));
    PRESPsWriterProtocolSettings_initialize(&s);
    // This table and the time table below together cover w1 to w35 once each. The values are
    // copied when the array is built, so it has to come after the initialize call.
    struct Int {
        const char *name;
        int32_t value;
        int32_t expected;
    } ints[] = {{"w1", s.lowWatermark, 0},
                {"w2", s.highWatermark, 1},
                {"w7", s.samplesPerVirtualHeartbeat, -1},
                {"w8", s.maxHeartbeatRetries, 10},
                {"w12", s.heartbeatsPerMaxSamples, 1},
                {"w13", s.maxBytesPerNackResponse, 9216},
                {"w14", s.samplesPerPiggybackHeartbeat, 1},
                {"w15", s.inactivateNonprogressingReaders, 0},
                {"w18", s.pushOnWrite, 1},
                {"w22", s.adaptiveSampleKeepDuration, 1},
                {"w23", s.disableRepairPiggybackHeartbeat, 0},
                {"w24", s.keepDurationIncreaseFactor, 150},
                {"w25", s.keepDurationDecreaseFactor, 95},
                {"w27", s.minSendWindowSize, -1},
                {"w28", s.maxSendWindowSize, -1},
                {"w30", s.sendWindowIncreaseFactor, 105},
                {"w31", s.sendWindowDecreaseFactor, 50},
                {"w32", s.multicastRepairThreshold, 2},
                {"w33", s.disablePreemptiveHeartbeat, 0},
                {"w34", s.sendMulticastPeriodicHeartbeats, 1},
                {"w35", s.disableInlineKeyHash, 0}};
    for (const Int &i : ints) EXPECT_EQ(i.value, i.expected) << i.name;
    // Fractions count units of 2^-32 s, rounded down: 4294967 is 1 ms (2^32 / 1000 = 4294967.296)
    // and 429496 is 0.1 ms. The halves are checked apart so that a failure tells which one is off.
    struct Time {
        const char *name;
        ORXNtpTime value;
        int64_t sec;
        uint32_t frac;
    } times[] = {{"w3", s.heartbeatPeriod, 1, 0},
                 {"w4", s.heartbeatPeriodOverride, -1, 0xFFFFFFFFu},
                 {"w5", s.fastHeartbeatPeriod, 1, 0},
                 {"w6", s.virtualHeartbeatPeriod, 0xFFFFFFFF, 0xFFFFFFFFu},
                 {"w9", s.minNackResponseDelay, 0, 0},
                 {"w10", s.maxNackResponseDelay, 0, 0},
                 {"w11", s.nackSuppressionDuration, 0, 0},
                 {"w16", s.lateJoinerHeartbeatPeriod, 0, 0},
                 {"w17", s.repairDelay, 0, 0},
                 {"w19", s.minSampleKeepDuration, 0, 4294967u},
                 {"w20", s.maxSampleKeepDuration, 1, 0},
                 {"w21", s.sampleSeparationDuration, 0, 429496u},
                 {"w26", s.inactiveReaderTimeout, 3, 0},
                 {"w29", s.sendWindowUpdatePeriod, 1, 0}};
    for (const Time &t : times) {
        EXPECT_EQ(t.value.sec, t.sec) << t.name;
        EXPECT_EQ(t.value.frac, t.frac) << t.name;
    }
    EXPECT_EQ(PRESPsTime_classify(&s.heartbeatPeriodOverride), PRES_PS_TIME_UNSET);
    /* Padding is zeroed too: two defaults compare equal byte-wise. */
    PRESPsWriterProtocolSettings other;
    // 0x5A is the bitwise complement of 0xA5, so a byte that initialize leaves alone differs
    // between the two images and the memcmp fails.
    memset(&other, 0x5A, sizeof(other));
    PRESPsWriterProtocolSettings_initialize(&other);
    EXPECT_EQ(memcmp(&s, &other, sizeof(s)), 0);
}

TEST(PsEndpointPropertyDefaults, readerProtocolSettingsTable)
{
    PRESPsReaderProtocolSettings s;
    memset(&s, 0xA5, sizeof(s));
    PRESPsReaderProtocolSettings_initialize(&s);
    EXPECT_EQ(PRESPsTime_classify(&s.remoteWriterLeaseDuration), PRES_PS_TIME_INFINITE);
    EXPECT_EQ(s.minHeartbeatResponseDelay.sec, 0);
    EXPECT_EQ(s.maxHeartbeatResponseDelay.sec, 0);
    EXPECT_EQ(s.receiveWindowSize, 256);
    EXPECT_EQ(s.remoteWriterInactivityPeriod.sec, 5);
    EXPECT_EQ(s.samplesPerAppAck, 1);
    EXPECT_EQ(s.heartbeatSuppressionDuration.sec, 0);
    // Just under 1/16 s: 0x10000000 out of 2^32 would be exactly 62.5 ms.
    EXPECT_EQ(s.heartbeatSuppressionDuration.frac, 0x0FFFFFFFu);
    EXPECT_EQ(s.maxBytesPerNack, 256);
    EXPECT_EQ(s.nackPeriod.sec, 0);
    EXPECT_EQ(s.nackPeriod.frac, 0u);
    EXPECT_EQ(s.appAckPeriod.sec, 5);
    EXPECT_EQ(s.minAppAckResponseKeepDuration.sec, 0);
    EXPECT_EQ(s.roundTripTimeSamples, 1);
    EXPECT_EQ(s.anonymousSetting, 0) << "r14 has a defined default";
}

TEST(PsEndpointPropertyDefaults, resourceLimitImages)
{
    PRESPsWriterResourceLimits w;
    memset(&w, 0xA5, sizeof(w));
    PRESPsWriterResourceLimits_initialize(&w);
    // The writer limits are compared as 23 raw ints, so the order of the members is pinned as well
    // as their values, and moving or adding one among the first 92 bytes means changing this
    // table. The image does not tell which member holds a value; the two checks by name do that
    // for theirs.
    const int32_t writer[23] = {1, 4, -1, 128, -1, 8, -1, -1, 0, 0, 0, 1, -1, 2, -1, -1, 1, -1, -1, -2, -2, -2, 0};
    EXPECT_EQ(memcmp(&w, writer, sizeof(writer)), 0);
    EXPECT_EQ(w.maxRemoteReaderFilters, -1);
    EXPECT_EQ(w.initialActiveTopicQueries, 1);

    PRESPsReaderResourceLimits r;
    memset(&r, 0xA5, sizeof(r));
    PRESPsReaderResourceLimits_initialize(&r);
    // The memcmp calls take their length from these expected arrays: 14, 7 and 22 ints. The two
    // times are not in the three blocks and are checked by member.
    const int32_t leading[14] = {-1, 1, -1, -1, 32, -1, -1, 1, -1, -1, 1, -1, -1, 1024};
    const int32_t fragmentation[7] = {1, 4, 1024, -1, 256, 512, 0};
    const int32_t further[22] = {0, 1, -1, -1, 1, -1, -1, 4, 3, 256, 1, 1, 1, 1, -1, -1, -2, -2, -2, 0, 1, 1};
    EXPECT_EQ(memcmp(r.leading, leading, sizeof(leading)), 0);
    EXPECT_EQ(memcmp(&r.fragmentation, fragmentation, sizeof(fragmentation)), 0);
    EXPECT_EQ(memcmp(r.further, further, sizeof(further)), 0);
    EXPECT_EQ(r.firstTime.sec, -1);
    EXPECT_EQ(r.firstTime.frac, 0u);
    EXPECT_EQ(PRESPsTime_classify(&r.secondTime), PRES_PS_TIME_INFINITE);
}

// Both sides start from the same defaults, and changes pile up until the next initialize, so the
// order of the steps matters.
TEST(PsEndpointPropertyCompare, readerResourceLimitsFirstDifferenceDecides)
{
    PRESPsReaderResourceLimits left;
    PRESPsReaderResourceLimits right;
    PRESPsReaderResourceLimits_initialize(&left);
    PRESPsReaderResourceLimits_initialize(&right);
    EXPECT_EQ(PRESPsReaderResourceLimits_compare(&left, &right), 0);
    EXPECT_EQ(PRESPsReaderFragmentationResourceLimits_compare(&left.fragmentation, &right.fragmentation), 0);

    left.secondTime = {5, 2};
    right.secondTime = {5, 1};
    EXPECT_EQ(PRESPsReaderResourceLimits_compare(&left, &right), 1);
    EXPECT_EQ(PRESPsReaderResourceLimits_compare(&right, &left), -1);
    /* An unsigned fraction: 0x80000000 is above 1. */
    left.secondTime = {5, 0x80000000u};
    EXPECT_EQ(PRESPsReaderResourceLimits_compare(&left, &right), 1);
    /* Signed values: -1 is below 0, and an earlier member wins over a later. */
    left.leading[13] = -1;
    // leading[13] falls from 1024 to -1 while secondTime still favours left, so a result of -1
    // shows that leading is compared before that time.
    EXPECT_EQ(PRESPsReaderResourceLimits_compare(&left, &right), -1);
    PRESPsReaderResourceLimits_initialize(&left);
    PRESPsReaderResourceLimits_initialize(&right);
    // Two differences that pull apart: fragmentation makes left greater, further[21] (1 against 7)
    // makes it smaller. A result of 1 shows that fragmentation comes first.
    left.fragmentation.dynamicallyAllocateFragmentedSamples = 1;
    right.further[21] = 7;
    EXPECT_EQ(PRESPsReaderResourceLimits_compare(&left, &right), 1);
    EXPECT_EQ(PRESPsReaderFragmentationResourceLimits_compare(&left.fragmentation, &right.fragmentation), 1);
    PRESPsReaderResourceLimits_initialize(&left);
    left.firstTime.sec = -2;
    EXPECT_EQ(PRESPsReaderResourceLimits_compare(&left, &right), -1);
}

TEST(PsEndpointPropertyService, sessionIndexCombination)
{
    // The second argument is added in steps of 256: 7 + 2 * 256 = 519. It is a sum and not a bit
    // merge, since 0xFFFFFF02 + 0x100 carries past 32 bits and leaves 2.
    EXPECT_EQ(PRESPsService_combineSessionIndex(7, 2), 519u);
    EXPECT_EQ(PRESPsService_combineSessionIndex(0x80000002u, 0), 0x80000002u);
    EXPECT_EQ(PRESPsService_combineSessionIndex(0xFFFFFF02u, 1), 0x02u) << "wraps";
}

// A non-zero selector reads list 0 and zero reads list 1. The lists hold 2 and 1 nodes, so a
// swapped choice cannot pass.
TEST(PsEndpointPropertyService, resendLocatorListCountBySelector)
{
    auto service = std::make_unique<PRESPsService>();
    memset(service.get(), 0, sizeof(PRESPsService));
    VRAKInlineList_init(&service->core.resendLocatorLists[0]);
    VRAKInlineList_init(&service->core.resendLocatorLists[1]);
    VRAKInlineListNode nodes[3] = {};
    VRAKInlineList_addNodeToBackEA(&service->core.resendLocatorLists[0], &nodes[0]);
    VRAKInlineList_addNodeToBackEA(&service->core.resendLocatorLists[0], &nodes[1]);
    VRAKInlineList_addNodeToBackEA(&service->core.resendLocatorLists[1], &nodes[2]);
    EXPECT_EQ(PRESPsService_getResendEventLocatorListCount(service.get(), 1), 2);
    EXPECT_EQ(PRESPsService_getResendEventLocatorListCount(service.get(), -7), 2);
    EXPECT_EQ(PRESPsService_getResendEventLocatorListCount(service.get(), 0), 1);
}

} // namespace
