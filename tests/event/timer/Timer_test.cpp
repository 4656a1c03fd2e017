/*
 * Times sleeps of two timer kinds with the steady clock, both driven through the ORXEventTimer
 * each one embeds as its parent. The smart timer must return early after a wake-up and otherwise
 * run to its time-out; the polled timer sleeps its own period and ignores both the requested
 * duration and wake-ups. Upper limits are very loose and lower limits sit a little under the
 * nominal time, so load or clock granularity should not fail a test.
 */
#include "event/timer/Timer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double elapsedSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/* Long enough that a sleep which ran to it instead of ending early fails the
 * half-way check below, whatever the machine's load. */
const struct ORXNtpTime kMinute = {60, 0};
const double kHalfMinute = 30.0;
const struct ORXNtpTime kFiftyMs = {0, 50u * ORX_NTP_TIME_FRAC_PER_MSEC};

class SmartTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        smart_ = ORXEventSmartTimer_new();
        ASSERT_NE(smart_, nullptr);
        timer_ = &smart_->parent;
    }
    // Runs even when the assertion in SetUp fails; smart_ is null then, which the delete function
    // accepts.
    void TearDown() override { ORXEventSmartTimer_delete(smart_); }
    struct ORXEventSmartTimer *smart_ = nullptr;
    struct ORXEventTimer *timer_ = nullptr;
};

TEST_F(SmartTimerTest, WakeupBeforeSleepEndsThatSleepOnlyAndDoesNotAddUp)
{
    EXPECT_EQ(ORXEventTimer_start(timer_), 1);
    // No sleep is in progress yet, so the wake-up has to be remembered until the next sleep
    // begins.
    EXPECT_EQ(ORXEventTimer_wakeup(timer_), 1);
    EXPECT_EQ(ORXEventTimer_wakeup(timer_), 1);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(ORXEventTimer_sleep(timer_, &kMinute), 1);
    EXPECT_LT(elapsedSince(start), kHalfMinute);
    /* The second wake-up was not counted: this sleep runs to its time-out. */
    start = Clock::now();
    EXPECT_EQ(ORXEventTimer_sleep(timer_, &kFiftyMs), 1);
    EXPECT_GE(elapsedSince(start), 0.040);
}

TEST_F(SmartTimerTest, ZeroDurationTimesOutAtOnce)
{
    const struct ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(ORXEventTimer_sleep(timer_, &zero), 1);
    EXPECT_LT(elapsedSince(start), kHalfMinute); /* zero is not read as "for ever" */
}

TEST(PolledTimerTest, SleepsItsPeriodWhateverIsAskedAndCannotBeWoken)
{
    const struct ORXNtpTime period = {0, 30u * ORX_NTP_TIME_FRAC_PER_MSEC};
    struct ORXEventPolledTimer *polled = ORXEventPolledTimer_new(&period);
    ASSERT_NE(polled, nullptr);
    struct ORXEventTimer *timer = &polled->parent;
    EXPECT_EQ(ORXEventTimer_start(timer), 1);
    EXPECT_EQ(ORXEventTimer_wakeup(timer), 1);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(ORXEventTimer_sleep(timer, &kMinute), 1); /* not a minute */
    const double elapsed = elapsedSince(start);
    EXPECT_GE(elapsed, 0.025); /* the wake-up did not shorten it */
    EXPECT_LT(elapsed, kHalfMinute);
    ORXEventPolledTimer_delete(polled);
}

TEST(PolledTimerTest, NullPeriodMeansHalfASecond)
{
    struct ORXEventPolledTimer *polled = ORXEventPolledTimer_new(nullptr);
    ASSERT_NE(polled, nullptr);
    EXPECT_EQ(polled->period.sec, 0);
    // The fraction counts in units of 1/2^32 second: 0x80000000 / 2^32 = 0.5.
    EXPECT_EQ(polled->period.frac, 0x80000000u);
    ORXEventPolledTimer_delete(polled);
    ORXEventPolledTimer_delete(nullptr);
    ORXEventSmartTimer_delete(nullptr);
}

} // namespace
