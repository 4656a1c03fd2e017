/* The auto throttle of a writer: its settings from the writer's
 * properties, the spin's adjustments against the send window, the
 * throughput test, the busy loop (measured, and ended early when the spin
 * is lowered from another thread), and its place in the write path. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/records/PsWriterThrottle.h"
#include "pres/psService/RecordingWriterService.h"
#include "support/Poll.h"

namespace {

class PsWriterThrottleTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        memset(&rw_, 0, sizeof(rw_));
        ASSERT_EQ(PRESPsWriter_loadThrottleSettings(&rw_), 1);
        rw_.autoThrottleEnabled = 1;
        rw_.slowThroughputDetection = 0; /* always throughput-limited */
        rw_.sendWindowSize = 100;
    }
    /* One check at a fixed time without a busy loop (rate 0). */
    void check(int32_t unacked, ORXNtpTime now = {100, 0}) { PRESPsWriter_spin(&rw_, unacked, 0, &now); }
    int64_t spin() const { return __atomic_load_n(&rw_.spinTime, __ATOMIC_RELAXED); }

    PRESPsServiceWriterRW rw_;
};

TEST_F(PsWriterThrottleTest, SettingsComeFromThePropertiesWithTheirDefaultsAndBounds)
{
    PRESPsServiceWriterRW rw;
    memset(&rw, 0, sizeof(rw));
    rw.spinTime = 77;
    rw.throttleCheckCount = 9;
    ASSERT_EQ(PRESPsWriter_loadThrottleSettings(&rw), 1);
    EXPECT_EQ(rw.autoThrottleEnabled, 0);
    EXPECT_EQ(rw.spinUpdateSampleCount, 1);
    EXPECT_EQ(rw.spinLowThreshold, 20);
    EXPECT_EQ(rw.spinHighThreshold, 40);
    EXPECT_EQ(rw.spinIncrement, 5);
    EXPECT_EQ(rw.spinDecrement, 1);
    EXPECT_EQ(rw.slowThroughputDetection, 1);
    EXPECT_EQ(rw.slowThroughputDelta, 0);
    EXPECT_EQ(rw.maxSpinTime, 1000);
    EXPECT_EQ(rw.spinFactorDecrement, 70);
    EXPECT_EQ(rw.spinTime, 0) << "the spin state starts over";
    EXPECT_EQ(rw.throttleCheckCount, 0u);

    const struct {
        const char *name;
        const char *value;
        int64_t PRESPsServiceWriterRW::*wide;
        int32_t PRESPsServiceWriterRW::*narrow;
        int64_t expected;
    } cases[] = {
        {PRES_PS_WRITER_SPIN_UPDATE_SAMPLE_COUNT_PROPERTY, "0", nullptr, &PRESPsServiceWriterRW::spinUpdateSampleCount,
         1},
        {PRES_PS_WRITER_SPIN_UPDATE_SAMPLE_COUNT_PROPERTY, "4", nullptr, &PRESPsServiceWriterRW::spinUpdateSampleCount,
         4},
        {PRES_PS_WRITER_SPIN_LOW_THRESHOLD_PROPERTY, "101", nullptr, &PRESPsServiceWriterRW::spinLowThreshold, 20},
        {PRES_PS_WRITER_SPIN_LOW_THRESHOLD_PROPERTY, "10", nullptr, &PRESPsServiceWriterRW::spinLowThreshold, 10},
        {PRES_PS_WRITER_SPIN_HIGH_THRESHOLD_PROPERTY, "-1", nullptr, &PRESPsServiceWriterRW::spinHighThreshold, 40},
        {PRES_PS_WRITER_SPIN_HIGH_THRESHOLD_PROPERTY, "90", nullptr, &PRESPsServiceWriterRW::spinHighThreshold, 90},
        {PRES_PS_WRITER_SPIN_HIGH_THRESHOLD_PROPERTY, "10", nullptr, &PRESPsServiceWriterRW::spinHighThreshold, 40},
        {PRES_PS_WRITER_SPIN_INCREMENT_PROPERTY, "0", &PRESPsServiceWriterRW::spinIncrement, nullptr, 5},
        {PRES_PS_WRITER_SPIN_INCREMENT_PROPERTY, "5000000000", &PRESPsServiceWriterRW::spinIncrement, nullptr,
         5000000000ll},
        {PRES_PS_WRITER_SPIN_DECREMENT_PROPERTY, "-3", &PRESPsServiceWriterRW::spinDecrement, nullptr, 1},
        {PRES_PS_WRITER_SPIN_DECREMENT_PROPERTY, "0", &PRESPsServiceWriterRW::spinDecrement, nullptr, 0},
        {PRES_PS_WRITER_SLOW_THROUGHPUT_DELTA_PROPERTY, "-1", &PRESPsServiceWriterRW::slowThroughputDelta, nullptr, 0},
        {PRES_PS_WRITER_MAX_SPIN_TIME_PROPERTY, "0", &PRESPsServiceWriterRW::maxSpinTime, nullptr, 1000},
        {PRES_PS_WRITER_MAX_SPIN_TIME_PROPERTY, "abc", &PRESPsServiceWriterRW::maxSpinTime, nullptr, 1000},
        {PRES_PS_WRITER_SPIN_FACTOR_DECREMENT_PROPERTY, "101", &PRESPsServiceWriterRW::spinFactorDecrement, nullptr,
         70},
        {PRES_PS_WRITER_SPIN_FACTOR_DECREMENT_PROPERTY, "100", &PRESPsServiceWriterRW::spinFactorDecrement, nullptr,
         100},
        {PRES_PS_WRITER_AUTO_THROTTLE_ENABLE_PROPERTY, "true", nullptr, &PRESPsServiceWriterRW::autoThrottleEnabled, 1},
        {PRES_PS_WRITER_SLOW_THROUGHPUT_DETECTION_PROPERTY, "false", nullptr,
         &PRESPsServiceWriterRW::slowThroughputDetection, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.name << "=" << k.value);
        prestest::OwnedList list(4, 256, {{k.name, k.value}});
        memset(&rw, 0, sizeof(rw));
        rw.properties = list.list();
        ASSERT_EQ(PRESPsWriter_loadThrottleSettings(&rw), 1);
        EXPECT_EQ(k.wide != nullptr ? rw.*k.wide : (int64_t)(rw.*k.narrow), k.expected);
    }
    prestest::OwnedList both(
        4, 256,
        {{PRES_PS_WRITER_SPIN_LOW_THRESHOLD_PROPERTY, "50"}, {PRES_PS_WRITER_SPIN_HIGH_THRESHOLD_PROPERTY, "45"}});
    memset(&rw, 0, sizeof(rw));
    rw.properties = both.list();
    ASSERT_EQ(PRESPsWriter_loadThrottleSettings(&rw), 1);
    EXPECT_EQ(rw.spinLowThreshold, 50);
    EXPECT_EQ(rw.spinHighThreshold, 40) << "a high threshold below the low one falls back to its default";
}

/* With the default thresholds (20 and 40 percent) and a send window of
 * 100: more than 40 unacknowledged samples grow the spin by the increment
 * up to the maximum, fewer than 20 shrink it by the factor (or by the
 * decrement with a factor of 100); in between it stays. */
TEST_F(PsWriterThrottleTest, TheSpinFollowsTheReliableQueueAgainstTheSendWindow)
{
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    check(41);
    EXPECT_EQ(spin(), 5);
    EXPECT_TRUE(logged("writer spin increased to 5 us")) << "at LOCAL level";
    check(40);
    check(20);
    EXPECT_EQ(spin(), 5) << "between the thresholds the spin stays";
    rw_.spinTime = 100;
    check(19);
    EXPECT_EQ(spin(), 70) << "70 percent of 100 us";
    EXPECT_TRUE(logged("writer spin decreased to 70 us"));
    rw_.spinFactorDecrement = 100;
    rw_.spinDecrement = 30;
    check(0);
    EXPECT_EQ(spin(), 40);
    check(0);
    check(0);
    EXPECT_EQ(spin(), 0) << "never below 0";

    rw_.spinTime = 998;
    check(90);
    EXPECT_EQ(spin(), 1000) << "capped at maxSpinTime";
    check(90);
    EXPECT_EQ(spin(), 1000);

    rw_.sendWindowSize = 0;
    check(1000);
    check(0);
    EXPECT_EQ(spin(), 1000) << "without a send window nothing is adjusted";
    EXPECT_EQ(rw_.throttleCheckCount, 11u) << "every call is one check";
}

TEST_F(PsWriterThrottleTest, OnlyEveryNthCheckAdjustsTheSpin)
{
    rw_.spinUpdateSampleCount = 3;
    for (int i = 0; i < 7; ++i) check(90);
    EXPECT_EQ(spin(), 15) << "checks 0, 3 and 6 adjust";
}

/* With slow-throughput detection a writer whose interval since the last
 * check exceeds delta + last interval + spin is not throughput-limited and
 * does not spin (its last interval stays), unless the spin just grew; a
 * clock that went back counts as an interval of 1 µs. */
TEST_F(PsWriterThrottleTest, AWriterThatIsNotThroughputLimitedDoesNotSpin)
{
    rw_.slowThroughputDetection = 1;
    rw_.lastSpinInterval = 0;
    rw_.lastSpinCheckTime = {100, 0};
    rw_.spinTime = 10;
    const ORXNtpTime later = {101, 0}; /* 1 000 000 µs later */
    PRESPsWriter_spin(&rw_, 30, 0, &later);
    EXPECT_EQ(rw_.lastSpinInterval, 0) << "not limited: nothing stored";
    EXPECT_EQ(ORXNtpTime_compare(&rw_.lastSpinCheckTime, &later), 0);

    const ORXNtpTime halfLater = {101, 0x80000000u}; /* 500 000 µs */
    PRESPsWriter_spin(&rw_, 90, 0, &halfLater);
    EXPECT_EQ(spin(), 15);
    EXPECT_EQ(rw_.lastSpinInterval, 500000) << "a grown spin spins whatever the throughput test said";

    rw_.slowThroughputDelta = 600000;
    const ORXNtpTime next = {102, 0}; /* 500 000 µs again */
    PRESPsWriter_spin(&rw_, 30, 0, &next);
    EXPECT_EQ(rw_.lastSpinInterval, 500000) << "within delta + last interval + spin: limited";

    const ORXNtpTime earlier = {50, 0};
    rw_.slowThroughputDelta = 0;
    rw_.lastSpinInterval = 0;
    rw_.spinTime = 0;
    PRESPsWriter_spin(&rw_, 30, 0, &earlier);
    EXPECT_EQ(rw_.lastSpinInterval, 0) << "an interval of 1 µs is above a budget of 0";
    rw_.spinTime = 1;
    const ORXNtpTime stillEarlier = {40, 0};
    PRESPsWriter_spin(&rw_, 30, 0, &stillEarlier);
    EXPECT_EQ(rw_.lastSpinInterval, 1);
}

/* The busy loop runs rate x spin iterations: a longer spin takes longer
 * (timed, not asserted to the microsecond), a spin of 0 returns at once,
 * and lowering the spin from another thread ends a running loop. */
TEST_F(PsWriterThrottleTest, TheBusyLoopLastsWithTheSpinAndEndsWhenTheSpinIsLowered)
{
    const ORXNtpTime now = {100, 0};
    auto timed = [&](int64_t spinUs) {
        rw_.spinTime = spinUs;
        rw_.sendWindowSize = 0;
        const auto start = std::chrono::steady_clock::now();
        PRESPsWriter_spin(&rw_, 0, 50, &now);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    };
    const auto none = timed(0);
    const auto some = timed(20000);
    RecordProperty("spin_0_us", (int)none);
    RecordProperty("spin_1000000_iterations_us", (int)some);
    EXPECT_GT(some, 0);

    rw_.spinTime = INT64_MAX / 4; /* far more iterations than the test could wait for */
    std::atomic<bool> done{false};
    std::thread spinner([&] {
        PRESPsWriter_spin(&rw_, 0, 1000, &now);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    __atomic_store_n(&rw_.spinTime, 0, __ATOMIC_RELAXED);
    EXPECT_TRUE(testsupport::pollUntil([&] { return done.load(); }, std::chrono::seconds(10)));
    spinner.join();
}

/* In the write path the throttle runs once per write (not once per
 * blocking retry), only with the throttle on and a busy-loop rate. */
TEST_F(PsWriterThrottleTest, AWriteRunsOneThrottleCheckWhenTheThrottleIsOnAndTheServiceCanSpin)
{
    psrig::Rig rig;
    ASSERT_TRUE(rig.start(psrig::WriterSettings{}));
    psrig::RecordingService recorder;
    memset(&recorder.parent, 0, sizeof(recorder.parent));
    recorder.parent.write = psrig::recordWrite;
    rig.service.bestEffortWriterService = &recorder.parent;
    ASSERT_TRUE(rig.withWriterRW([](PRESPsServiceWriterRW *rw) {
        PRESPsWriter_loadThrottleSettings(rw);
        rw->autoThrottleEnabled = 1;
    }));
    const struct {
        int32_t enabled;
        int32_t rate;
        uint32_t checks;
    } cases[] = {{1, 0, 0}, {0, 5, 0}, {1, 5, 1}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.enabled << " " << k.rate);
        rig.service.spinRate = k.rate;
        ASSERT_TRUE(rig.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->autoThrottleEnabled = k.enabled;
            rw->throttleCheckCount = 0;
        }));
        const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        ASSERT_EQ(PRESPsWriter_writeInternal(&rig.writer, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr,
                                             rig.worker),
                  1);
        uint32_t checks = 99;
        ASSERT_TRUE(rig.withWriterRW([&](PRESPsServiceWriterRW *rw) { checks = rw->throttleCheckCount; }));
        EXPECT_EQ(checks, k.checks);
    }
}

} // namespace
