/*
 * Exercises the system, high-resolution, monotonic and mock clocks through the shared ORXClock
 * calls, together with the two measures built on repeated reads: time overhead and spin rate. Real
 * clocks are compared with the operating system's own time, within tolerances. Exact checks
 * replace time itself: either g_ticks drives a monotonic clock, which may sit inside a mock, or a
 * ScriptedClock produces a computed sequence. g_ticks is one global counter, so a test installs it
 * with useTestTicks and gives it a start value before relying on a reading. Refusals are checked
 * by return value and often also by the captured log.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <thread>
#include <vector>

#include "clock/Clock.h"
#include "clock/Clock_impl.h"
#include "support/LogFixture.h"

/* Found by argument-dependent lookup, so beside ORXNtpTime at global scope. */
static bool operator==(const ORXNtpTime &a, const ORXNtpTime &b) { return a.sec == b.sec && a.frac == b.frac; }

// googletest finds this when an EXPECT on two times fails, and prints seconds and fraction instead
// of raw bytes.
static void PrintTo(const ORXNtpTime &t, std::ostream *os) { *os << "{" << t.sec << ", " << t.frac << "}"; }

namespace {

using logtest::captured;

// The time one full turn of the 32-bit millisecond tick count represents: 2^32 ms, or 4294967 s
// and 296 ms. A wrap must move the clock's offset by exactly this much.
constexpr struct ORXNtpTime kEpochRange = {ORX_MONOTONIC_CLOCK_EPOCH_RANGE_SEC, ORX_MONOTONIC_CLOCK_EPOCH_RANGE_FRAC};

ORXNtpTime ntp(int64_t sec, uint32_t frac) { return ORXNtpTime{sec, frac}; }

// Returns a - b; the order matters, so callers pass the later time first to get a positive
// interval.
ORXNtpTime minus(const ORXNtpTime &a, const ORXNtpTime &b)
{
    ORXNtpTime d;
    ORXNtpTime_subtract(&d, &a, &b);
    return d;
}

ORXNtpTime plus(const ORXNtpTime &a, const ORXNtpTime &b)
{
    ORXNtpTime d;
    ORXNtpTime_add(&d, &a, &b);
    return d;
}

// Used for comparisons with a tolerance; the exact checks compare the two integer fields instead.
double seconds(const ORXNtpTime &t) { return ORXNtpTime_toDouble(&t); }

ORXNtpTime read(ORXClock *clock)
{
    // Starts from a negative time, so that a value left unwritten stands out. A failed read is
    // recorded without ending the test, and the caller still gets whatever t holds.
    ORXNtpTime t = {-1, 0};
    EXPECT_EQ(1, ORXClock_getTime(clock, &t));
    return t;
}

// Searches everything captured so far, so a test that checks the same id in several phases must
// clear the capture between them, or an earlier message would satisfy the later check.
bool loggedId(uint32_t id)
{
    for (const auto &c : captured()) {
        if (c.messageId == id) {
            return true;
        }
    }
    return false;
}

// An independent reading of the system's monotonic time, against which the high-resolution clock
// is compared.
double monotonicNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

/* A tick source the test moves by hand. */
std::atomic<uint32_t> g_ticks{0};
// Has the signature of a clock's tick function and ignores its parameter. The load is atomic
// because some tests change the count while reader threads are calling this.
uint32_t testTicks(void *) noexcept { return g_ticks.load(); }

// The cast demands that clock really is a monotonic clock. This replaces the tick source but
// leaves the clock's wrap bookkeeping alone, so if the clock has already read higher real ticks, a
// lower start would be taken for a wrap unless the clock is reset.
void useTestTicks(ORXClock *clock, uint32_t start)
{
    g_ticks = start;
    auto *mc = reinterpret_cast<ORXMonotonicClock *>(clock);
    mc->tickFunction = testTicks;
    mc->tickParam = nullptr;
}

// Converts with the library's own millisecond packing, so expected times carry the same rounding
// as the clock's and can be compared exactly. For example, 296 ms gives {0, 296 * 4294912},
// slightly below the exact binary fraction.
ORXNtpTime fromTicks(uint32_t ms)
{
    ORXNtpTime t;
    ORXNtpTime_packFromMillisec(&t, ms);
    return t;
}

/* Test doubles: clocks as bare slot tables over a scripted sequence. */
struct ScriptedClock {
    // Must stay the first member: tests hand out &parent as an ORXClock, and scriptedGetTime casts
    // that pointer back to the whole struct.
    ORXClock parent;
    ORXNtpTime next;
    ORXNtpTime step;        /* added after every read */
    int32_t backwardsAfter; /* reads after which the clock jumps back 1 s; -1 never */
    int32_t failAfter;      /* reads after which get time fails; -1 never */
    int32_t reads;
};

// Returns the time prepared by the previous call, then prepares the next one. With a start of
// {100, 0} and a step of 2 s, the reads give 100, 102, 104.
int32_t scriptedGetTime(ORXClock *clock, ORXNtpTime *time) noexcept
{
    auto *s = reinterpret_cast<ScriptedClock *>(clock);
    // Tested before anything changes, so a failing read leaves *time and the count as they were
    // and later reads fail too. A failAfter of 0 fails the very first read; 30 lets thirty reads
    // succeed.
    if (s->failAfter >= 0 && s->reads >= s->failAfter) {
        return 0;
    }
    // The count passes this value once, so the jump happens a single time: with 50, the first
    // fifty reads rise, the next one drops by a second, and the steps then go on from there.
    if (s->backwardsAfter >= 0 && s->reads == s->backwardsAfter) {
        s->next.sec -= 1;
    }
    ++s->reads;
    *time = s->next;
    ORXNtpTime_add(&s->next, &s->next, &s->step);
    return 1;
}

// Fills just the get-time slot and leaves the other two null, so the result suits code that does
// nothing but read the clock. Starting at 100 s keeps times positive after the one-second jump
// back.
ScriptedClock scripted(ORXNtpTime step, int32_t backwardsAfter = -1, int32_t failAfter = -1)
{
    return ScriptedClock{{scriptedGetTime, nullptr, nullptr}, {100, 0}, step, backwardsAfter, failAfter, 0};
}

class ClockTest : public logtest::LogFixture {};

/* ---- Fixed-point helpers of the high-resolution clock --------------------- */

TEST(ClockFraction, RestoringDivisionAndPrecisionShift)
{
    using zeph::clock::detail::precisionShift;
    using zeph::clock::detail::restoringFraction;
    // The four results equal the number of leading zero bits less one, which is the largest shift
    // that keeps a nonzero value below 2^31: 10^7 << 7 is 1.28 * 10^9, while one more shift would
    // pass 2^31.
    EXPECT_EQ(7, precisionShift(10000000u));
    EXPECT_EQ(1, precisionShift(1000000000u));
    EXPECT_EQ(31, precisionShift(0u));
    EXPECT_EQ(30, precisionShift(1u));
    /* The halved divisor gives 436 for 1/10^7, not the exact 429. */
    EXPECT_EQ(436u, restoringFraction(1u, 10000000u, 7));
    // One half is exactly 2^31 fraction units, and a zero numerator must give zero whatever the
    // divisor.
    EXPECT_EQ(0x80000000u, restoringFraction(5000000u, 10000000u, 7));
    EXPECT_EQ(0u, restoringFraction(0u, 1000000000u, 1));
    /* Close to the exact quotient over the nanosecond range. */
    for (uint32_t ns : {1u, 999u, 123456789u, 500000000u, 999999999u}) {
        const double exact = double(ns) * 4294967296.0 / 1e9;
        // The tolerance of 32 units is about 7.5 ns, since one nanosecond is roughly 4.29 units.
        EXPECT_NEAR(exact, double(restoringFraction(ns, 1000000000u, 1)), 32.0) << ns;
    }
}

/* ---- The three system clocks ----------------------------------------------- */

TEST_F(ClockTest, SystemClockFollowsWallTimeInMilliseconds)
{
    ORXClock *clock = ORXSystemClock_new();
    ASSERT_NE(nullptr, clock);
    const ORXNtpTime t = read(clock);
    // time() drops the part of the second already elapsed, so even agreeing clocks can differ by
    // almost one second here; 2.0 leaves room for that and for the delay between the two calls.
    EXPECT_NEAR(double(time(nullptr)), seconds(t), 2.0);
    EXPECT_EQ(0u, t.frac % ORX_NTP_TIME_FRAC_PER_MSEC);
    // Filled with a recognisable value, so that the check after the refused call can tell whether
    // the output was touched.
    ORXNtpTime res = {7, 7};
    EXPECT_EQ(0, ORXClock_getResolution(clock, &res));
    EXPECT_EQ(ntp(7, 7), res) << "nothing written";
    EXPECT_EQ(1, ORXClock_reset(clock));
    const auto *sys = reinterpret_cast<const ORXSystemClock *>(clock);
    EXPECT_EQ(ntp(0xFFFFFFFF, 0xFFFFFFFF), sys->epochRange);
    // 4294912 is the fraction used for one millisecond, matching the frequency of 1000 below.
    EXPECT_EQ(ntp(0, 4294912), sys->resolution);
    EXPECT_EQ(1000u, sys->frequency);
    ORXSystemClock_delete(clock);
    ORXSystemClock_delete(nullptr);
}

TEST_F(ClockTest, HighResolutionClockIsMonotonicAndFine)
{
    ORXClock *clock = ORXHighResolutionClock_new();
    ASSERT_NE(nullptr, clock);
    ORXNtpTime res = {};
    ASSERT_EQ(1, ORXClock_getResolution(clock, &res));
    // One nanosecond is about 4.29 fraction units, of which the whole 4 remain.
    EXPECT_EQ(ntp(0, 4), res) << "1 ns by the restoring division";
    const auto *hr = reinterpret_cast<const ORXHighResolutionClock *>(clock);
    EXPECT_EQ(1000000000u, hr->frequency);
    // The same shift that precisionShift gives for a frequency of 10^9.
    EXPECT_EQ(1, hr->precisionShift);
    /* The exported get-time operation is the clock's slot. */
    EXPECT_EQ(&ORXHighResolutionClock_getTime, clock->getTime);

    /* Agrees with CLOCK_MONOTONIC and never goes back. */
    EXPECT_NEAR(monotonicNow(), seconds(read(clock)), 0.05);
    ORXNtpTime prev = read(clock);
    bool moved = false;
    for (int i = 0; i < 20000; ++i) {
        const ORXNtpTime t = read(clock);
        // Equal neighbours are allowed, because two reads can fall within the clock's resolution;
        // moved then rules out a clock that merely stands still.
        ASSERT_GE(ORXNtpTime_compare(&t, &prev), 0) << i;
        moved = moved || ORXNtpTime_compare(&t, &prev) > 0;
        prev = t;
    }
    EXPECT_TRUE(moved);
    ORXHighResolutionClock_delete(clock);
    ORXHighResolutionClock_delete(nullptr);
}

TEST_F(ClockTest, ClocksMeasureASleep)
{
    ORXClock *clocks[] = {ORXSystemClock_new(), ORXHighResolutionClock_new(), ORXMonotonicClock_new()};
    ORXNtpTime before[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(nullptr, clocks[i]);
    }
    /* Each clock's interval lies within the steady clock's interval around
     * all the reads (plus 1 ms resolution and rounding), so a clock that ran
     * fast or slow fails whatever the machine's load stretched the sleep to. */
    const auto outerStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        // Read inside the steady clock's interval and in the same order as the second round, so
        // each clock's own interval is at least as long as the sleep.
        before[i] = read(clocks[i]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ORXNtpTime after[3];
    for (int i = 0; i < 3; ++i) {
        after[i] = read(clocks[i]);
    }
    const double outer = std::chrono::duration<double>(std::chrono::steady_clock::now() - outerStart).count();
    for (int i = 0; i < 3; ++i) {
        // The lower bound comes from the requested 60 ms less 2 ms for resolution and rounding.
        // The upper bound uses the measured outer interval, not 60 ms, because a sleep may last
        // much longer than asked.
        const double elapsed = seconds(minus(after[i], before[i]));
        EXPECT_GE(elapsed, 0.058) << i; /* 1 ms resolution and a little rounding */
        EXPECT_LT(elapsed, outer + 0.002) << i;
    }
    ORXSystemClock_delete(clocks[0]);
    ORXHighResolutionClock_delete(clocks[1]);
    ORXMonotonicClock_delete(clocks[2]);
}

/* ---- Monotonic clock and the tick wrap ------------------------------------- */

TEST_F(ClockTest, MonotonicClockRecordAndSlots)
{
    EXPECT_EQ(1, ORXMonotonicClockUtility_isSupported());
    ORXClock *clock = ORXMonotonicClock_new();
    ASSERT_NE(nullptr, clock);
    const auto *mc = reinterpret_cast<const ORXMonotonicClock *>(clock);
    EXPECT_EQ(kEpochRange, mc->epochRange);
    /* 2^32 ms exactly, in the millisecond fraction of the system. */
    EXPECT_EQ(fromTicks(296), ntp(0, mc->epochRange.frac));
    EXPECT_EQ(ntp(0, 4294912), mc->resolution);
    EXPECT_EQ(&ORXMonotonicClock_getTime, clock->getTime);
    ORXNtpTime res = {7, 7};
    EXPECT_EQ(0, ORXClock_getResolution(clock, &res));
    EXPECT_EQ(ntp(7, 7), res);

    /* The real tick source: never backwards. */
    ORXNtpTime prev = read(clock);
    for (int i = 0; i < 2000; ++i) {
        const ORXNtpTime t = read(clock);
        ASSERT_GE(ORXNtpTime_compare(&t, &prev), 0);
        prev = t;
    }
    ORXMonotonicClock_delete(clock);
    ORXMonotonicClock_delete(nullptr);
}

TEST_F(ClockTest, TickWrapAddsTheEpochRangeOnce)
{
    ORXClock *clock = ORXMonotonicClock_new();
    ASSERT_NE(nullptr, clock);
    useTestTicks(clock, 0xFFFFFF00u);
    const ORXNtpTime beforeWrap = read(clock);
    // 0xFFFFFF00 is 256 ticks short of the wrap. No range may be added yet, although the count is
    // close to its end.
    EXPECT_EQ(fromTicks(0xFFFFFF00u), beforeWrap);

    g_ticks = 0x100u;
    const ORXNtpTime afterWrap = read(clock);
    // The tick count has fallen, which the clock must take as one wrap. In numbers, 4294967 s 40
    // ms before becomes 256 ms plus 4294967 s 296 ms, that is 4294967 s 552 ms after: 512 ms
    // later.
    EXPECT_EQ(plus(fromTicks(0x100u), kEpochRange), afterWrap);
    /* 256 ms to the wrap and 256 ms after it. */
    EXPECT_EQ(fromTicks(512), minus(afterWrap, beforeWrap));

    /* Later reads keep the offset without adding it again. */
    g_ticks = 0x5000u;
    // Read twice with the same count: neither a rise in ticks nor an unchanged value may count as
    // a wrap.
    EXPECT_EQ(plus(fromTicks(0x5000u), kEpochRange), read(clock));
    EXPECT_EQ(plus(fromTicks(0x5000u), kEpochRange), read(clock));

    /* A second wrap adds a second range. */
    g_ticks = 0xFFFFFFF0u;
    // This read takes the clock near the end of its range again. Without it the count would go
    // from 0x5000 to 5, and the step would not resemble a full second turn.
    EXPECT_EQ(plus(fromTicks(0xFFFFFFF0u), kEpochRange), read(clock));
    g_ticks = 5u;
    EXPECT_EQ(plus(plus(fromTicks(5u), kEpochRange), kEpochRange), read(clock));

    /* Reset forgets the wraps. */
    EXPECT_EQ(1, ORXClock_reset(clock));
    // Reset must also drop the remembered tick position, so that the unchanged count of 5 gives
    // plain tick time with no offset.
    EXPECT_EQ(fromTicks(5u), read(clock));
    ORXMonotonicClock_delete(clock);
}

TEST_F(ClockTest, TickWrapSeenByManyThreadsIsAppliedOnce)
{
    ORXClock *clock = ORXMonotonicClock_new();
    ASSERT_NE(nullptr, clock);
    useTestTicks(clock, 0xFFFFF000u);
    // Lets the clock see a count before the wrap; the counter is then moved past zero before the
    // threads start, so they compete to handle the same wrap.
    read(clock);
    g_ticks = 0x10u;

    constexpr int kThreads = 8;
    const ORXNtpTime expected = plus(fromTicks(0x10u), kEpochRange);
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ++ready;
            // Spins until all eight threads have arrived, so that their first reads, where the
            // wrap is detected, overlap as much as possible.
            while (ready.load() < kThreads) {}
            for (int k = 0; k < 200; ++k) {
                ORXNtpTime t;
                // The count stays at 0x10, so there is a single right answer. A time one range too
                // low means a thread missed the offset; one range too high means it was added
                // twice.
                if (!ORXClock_getTime(clock, &t) || !(t == expected)) {
                    ++wrong;
                }
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(0, wrong.load());
    const auto *mc = reinterpret_cast<const ORXMonotonicClock *>(clock);
    EXPECT_EQ(kEpochRange, mc->rolloverOffset);
    // One wrap, one generation, however many threads noticed it.
    EXPECT_EQ(1, mc->rolloverGeneration);
    ORXMonotonicClock_delete(clock);
}

TEST_F(ClockTest, TickWrapWhileThreadsReadAdvancingTicks)
{
    /* Readers race a writer that walks the tick count across the wrap:
     * every reader's times must rise, and exactly one range be added. */
    ORXClock *clock = ORXMonotonicClock_new();
    ASSERT_NE(nullptr, clock);
    useTestTicks(clock, 0xFFFFFC00u);
    // Gives the clock a reading from before the wrap, ahead of the readers and of the moving
    // counter.
    read(clock);
    std::atomic<bool> done{false};
    std::atomic<int> backwards{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            // Each reader keeps its own previous time, so the check is about the order within one
            // thread and not between threads.
            ORXNtpTime prev = {0, 0};
            while (!done.load()) {
                ORXNtpTime t;
                if (ORXClock_getTime(clock, &t)) {
                    if (ORXNtpTime_compare(&t, &prev) < 0) {
                        ++backwards;
                    }
                    prev = t;
                }
            }
        });
    }
    for (uint32_t k = 0; k < 2048; ++k) {
        g_ticks = 0xFFFFFC00u + k; /* crosses 0 at k = 1024 */
        if ((k & 63) == 0) {
            // Gives the readers a chance to run in the middle of the walk, every 64 ticks, so that
            // reads are spread across the wrap even on few processors.
            std::this_thread::yield();
        }
    }
    done = true;
    for (auto &t : readers) {
        t.join();
    }
    EXPECT_EQ(0, backwards.load());
    // The last step is k = 2047, and 0xFFFFFC00 + 2047 wraps to 1023.
    EXPECT_EQ(plus(fromTicks(1023u), kEpochRange), read(clock));
    const auto *mc = reinterpret_cast<const ORXMonotonicClock *>(clock);
    EXPECT_EQ(kEpochRange, mc->rolloverOffset);
    ORXMonotonicClock_delete(clock);
}

/* ---- Mock clock ------------------------------------------------------------ */

ORXClock *newMockOverTicks(int32_t stopped, uint32_t ticks)
{
    // Builds a mock whose inner monotonic clock runs on g_ticks. The order matters: the tick
    // source is replaced, the inner clock's old reading is forgotten, and then the mock is frozen
    // at the scripted time, with a restart if a running mock was asked for.
    const ORXMockClockProperty property = {stopped, ORX_MOCK_CLOCK_KIND_MONOTONIC};
    ORXClock *clock = ORXMockClock_new(&property);
    if (clock != nullptr) {
        auto *mock = reinterpret_cast<ORXMockClock *>(clock);
        useTestTicks(mock->innerClock, ticks);
        /* The inner clock was read from the real tick source at creation:
         * forget that reading, or the scripted ticks would look like a wrap. */
        ORXClock_reset(mock->innerClock);
        ORXMockClock_stop(clock);
        // A stopped mock reads back this field, which still holds a time taken from the real tick
        // source, so it is set to the scripted start by hand.
        mock->frozenTime = fromTicks(ticks);
        if (!stopped) {
            ORXMockClock_start(clock);
        }
    }
    return clock;
}

TEST_F(ClockTest, StoppedMockClockMovesOnlyWhenAdvanced)
{
    ORXClock *clock = newMockOverTicks(1, 5000);
    ASSERT_NE(nullptr, clock);
    const ORXNtpTime t0 = read(clock);
    EXPECT_EQ(fromTicks(5000), t0);
    g_ticks = 9000; /* the inner clock moves, the stopped mock does not */
    EXPECT_EQ(t0, read(clock));

    EXPECT_EQ(1, ORXMockClock_advanceSeconds(clock, 5));
    EXPECT_EQ(plus(t0, ntp(5, 0)), read(clock));
    // Advancing by a range with a nonzero fraction checks that seconds and fraction are both
    // added.
    EXPECT_EQ(1, ORXMockClock_advance(clock, &kEpochRange));
    EXPECT_EQ(plus(plus(t0, ntp(5, 0)), kEpochRange), read(clock));

    const ORXNtpTime target = {1234, 0x80000000u};
    EXPECT_EQ(1, ORXMockClock_setTime(clock, &target));
    EXPECT_EQ(target, read(clock));
    const ORXNtpTime earlier = {10, 1};
    EXPECT_EQ(1, ORXMockClock_setTime(clock, &earlier));
    // Setting the time replaces the earlier advances, even when the new time lies before them.
    EXPECT_EQ(earlier, read(clock)) << "a stopped mock may be set back";

    /* No resolution, no reset. */
    ORXNtpTime res = {7, 7};
    EXPECT_EQ(0, ORXClock_getResolution(clock, &res));
    EXPECT_EQ(0, ORXClock_reset(clock));
    ORXMockClock_delete(clock);
    ORXMockClock_delete(nullptr);
}

TEST_F(ClockTest, RunningMockClockFollowsItsInnerClockPlusOffset)
{
    ORXClock *clock = newMockOverTicks(0, 1000);
    ASSERT_NE(nullptr, clock);
    EXPECT_EQ(fromTicks(1000), read(clock));
    g_ticks = 1500;
    EXPECT_EQ(fromTicks(1500), read(clock));

    const ORXNtpTime two = {2, 0};
    EXPECT_EQ(1, ORXMockClock_advance(clock, &two));
    // The advance is kept as an offset to the inner clock: 1.5 s reads as 3.5 s, and at tick 4000
    // the same offset gives 6 s.
    EXPECT_EQ(plus(fromTicks(1500), two), read(clock));
    g_ticks = 4000;
    EXPECT_EQ(plus(fromTicks(4000), two), read(clock)) << "stays two seconds ahead";

    /* setTime only while stopped. */
    const ORXNtpTime target = {99, 0};
    // The refusal must also leave the offset as it was, so the following read still gives 6 s.
    EXPECT_EQ(0, ORXMockClock_setTime(clock, &target));
    EXPECT_EQ(plus(fromTicks(4000), two), read(clock));
    ORXMockClock_delete(clock);
}

TEST_F(ClockTest, MockClockStartAndStopReportThePreviousState)
{
    ORXClock *clock = newMockOverTicks(0, 2000);
    ASSERT_NE(nullptr, clock);
    // The results of start and stop tell whether the clock was stopped before the call, so 0 here
    // is the answer for a running clock and not a failure.
    EXPECT_EQ(0, ORXMockClock_start(clock)) << "start of a running clock";
    EXPECT_EQ(0, ORXMockClock_stop(clock)) << "stop of a running clock";
    g_ticks = 2500;
    EXPECT_EQ(fromTicks(2000), read(clock)) << "frozen where it stopped";
    EXPECT_EQ(1, ORXMockClock_stop(clock)) << "stop of a stopped clock";
    EXPECT_EQ(fromTicks(2000), read(clock));
    EXPECT_EQ(1, ORXMockClock_start(clock)) << "start of a stopped clock";
    // Starting again returns to the inner clock's present time: the 500 ticks that passed during
    // the stop show up at once instead of being left out.
    EXPECT_EQ(fromTicks(2500), read(clock));
    ORXMockClock_delete(clock);
}

TEST_F(ClockTest, MockClockOverEachInnerKind)
{
    for (int32_t kind :
         {ORX_MOCK_CLOCK_KIND_SYSTEM, ORX_MOCK_CLOCK_KIND_MONOTONIC, ORX_MOCK_CLOCK_KIND_HIGH_RESOLUTION}) {
        const ORXMockClockProperty property = {1, kind};
        ORXClock *clock = ORXMockClock_new(&property);
        ASSERT_NE(nullptr, clock) << kind;
        const auto *mock = reinterpret_cast<const ORXMockClock *>(clock);
        EXPECT_EQ(kind, mock->innerKind);
        EXPECT_EQ(ORXNtpTime_sign(&mock->frozenTime), 1) << "read once at creation";
        // The mock is created stopped, so its reading is the frozen time itself, whichever clock
        // lies inside.
        EXPECT_EQ(mock->frozenTime, read(clock));
        ORXMockClock_delete(clock);
    }
    // With no property the mock runs and follows wall time, as the comparison with time() shows.
    ORXClock *running = ORXMockClock_new(nullptr);
    ASSERT_NE(nullptr, running);
    EXPECT_NEAR(double(time(nullptr)), seconds(read(running)), 2.0);
    ORXMockClock_delete(running);
}

TEST_F(ClockTest, MockClockOfUnknownKindIsRefused)
{
    // Kind 3 is none of the three kinds accepted in the previous test; creation must return null
    // and log the reason.
    const ORXMockClockProperty property = {0, 3};
    EXPECT_EQ(nullptr, ORXMockClock_new(&property));
    bool mentioned = false;
    for (const auto &c : captured()) {
        mentioned = mentioned || c.line.find("mock clock's internal clock") != std::string::npos;
    }
    EXPECT_TRUE(mentioned);
}

TEST_F(ClockTest, RunningMockClockFailsWhenItsInnerClockFails)
{
    ORXClock *clock = newMockOverTicks(0, 1000);
    ASSERT_NE(nullptr, clock);
    auto *mock = reinterpret_cast<ORXMockClock *>(clock);
    ScriptedClock failing = scripted(ntp(0, 0), -1, 0);
    ORXClock *inner = mock->innerClock;
    mock->innerClock = &failing.parent;
    ORXNtpTime t = {77, 77};
    EXPECT_EQ(0, ORXClock_getTime(clock, &t));
    mock->innerClock = inner;
    ORXMockClock_delete(clock);
}

TEST_F(ClockTest, ReadersOfAMockClockNeverSeeHalfAnAdvance)
{
    /* The controlling thread advances a stopped clock by 1.5 s at a time;
     * readers must only ever see whole steps from the start. */
    ORXClock *clock = newMockOverTicks(1, 0);
    ASSERT_NE(nullptr, clock);
    const ORXNtpTime step = {1, 0x80000000u};
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            ORXNtpTime prev = {0, 0};
            while (!done.load()) {
                ORXNtpTime t;
                ORXClock_getTime(clock, &t);
                /* k steps of 1.5 s: k * 3 / 2 seconds, half a second when k is odd. */
                const bool whole = (t.frac == 0 || t.frac == 0x80000000u);
                // Between 1.5 s and 3 s a torn read would be {1, 0} or {3, one half}. Both
                // fractions look valid, so the comparison with the previous time is what can
                // expose the mixture.
                if (!whole || ORXNtpTime_compare(&t, &prev) < 0) {
                    ++bad;
                }
                prev = t;
            }
        });
    }
    for (int k = 0; k < 20000; ++k) {
        ORXMockClock_advance(clock, &step);
    }
    done = true;
    for (auto &t : readers) {
        t.join();
    }
    EXPECT_EQ(0, bad.load());
    // 20000 steps of 1.5 s make 30000 s, so no advance was lost while the readers were active.
    EXPECT_EQ(ntp(30000, 0), read(clock));
    ORXMockClock_delete(clock);
}

/* ---- Measures --------------------------------------------------------------- */

TEST_F(ClockTest, TimeOverheadOfAStoppedMockClockIsZero)
{
    ORXClock *clock = newMockOverTicks(1, 100);
    ASSERT_NE(nullptr, clock);
    // Starts nonzero, so the zero checked below must have been written by the call.
    ORXNtpTime overhead = {5, 5};
    EXPECT_EQ(1, ORXClock_getTimeOverhead(clock, &overhead));
    EXPECT_EQ(ntp(0, 0), overhead);
    ORXMockClock_delete(clock);
}

TEST_F(ClockTest, TimeOverheadIsTheAverageStep)
{
    /* 100 reads after the first, each 2^-16 s apart: the average is one step. */
    ScriptedClock s = scripted(ntp(0, 0x10000u));
    ORXNtpTime overhead = {};
    EXPECT_EQ(1, ORXClock_getTimeOverhead(&s.parent, &overhead));
    EXPECT_EQ(ntp(0, 0x10000u), overhead);
    // One first read plus the hundred that are averaged.
    EXPECT_EQ(101, s.reads);

    /* Steps of 1.5 s: whole seconds and fraction both carried through. */
    ScriptedClock big = scripted(ntp(1, 0x80000000u));
    EXPECT_EQ(1, ORXClock_getTimeOverhead(&big.parent, &overhead));
    // A hundred steps add up to 150 s, and dividing by a hundred must carry the remaining 50 s
    // into the fraction to give 1.5 s.
    EXPECT_EQ(ntp(1, 0x80000000u), overhead);

    ORXClock *hr = ORXHighResolutionClock_new();
    ASSERT_NE(nullptr, hr);
    EXPECT_EQ(1, ORXClock_getTimeOverhead(hr, &overhead));
    EXPECT_EQ(0, overhead.sec);
    ORXHighResolutionClock_delete(hr);
}

TEST_F(ClockTest, TimeOverheadRefusesABackwardsClockAndFailedReads)
{
    // A hundred steps of 1000 units come to about 23 microseconds, far less than the one-second
    // jump, so the last read lies before the first.
    ScriptedClock back = scripted(ntp(0, 1000), 50);
    ORXNtpTime overhead = {5, 5};
    EXPECT_EQ(0, ORXClock_getTimeOverhead(&back.parent, &overhead));
    EXPECT_EQ(ntp(0, 0), overhead);
    EXPECT_TRUE(loggedId(0x2034000u));

    // 0 makes the first read fail, 30 a read within the measuring loop; both must be reported as a
    // failed get-time.
    for (int32_t failAfter : {0, 30}) {
        captured().clear();
        ScriptedClock failing = scripted(ntp(0, 1000), -1, failAfter);
        EXPECT_EQ(0, ORXClock_getTimeOverhead(&failing.parent, &overhead)) << failAfter;
        EXPECT_TRUE(loggedId(0x2030000u)) << failAfter;
    }
}

TEST_F(ClockTest, SpinPerMicrosecondOnARealClock)
{
    ORXClock *hr = ORXHighResolutionClock_new();
    ASSERT_NE(nullptr, hr);
    uint64_t count = 0;
    ASSERT_EQ(1, ORXClock_getSpinPerMicrosecond(hr, &count));
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 1000000u); /* no machine spins a million loops per us */
    ORXHighResolutionClock_delete(hr);
}

TEST_F(ClockTest, SpinPerMicrosecondRefusesElapsedTimesItCannotUse)
{
    uint64_t count = 12345;
    /* A stopped clock: nothing elapses. */
    ORXClock *mock = newMockOverTicks(1, 100);
    ASSERT_NE(nullptr, mock);
    EXPECT_EQ(0, ORXClock_getSpinPerMicrosecond(mock, &count));
    EXPECT_TRUE(loggedId(0x2034001u));
    ORXMockClock_delete(mock);

    /* One fraction unit per read: 99 units (~23 ns) elapse, overhead 0 after
     * truncation, so the time is positive but below 100 ns: the rate would be
     * a division by zero. */
    captured().clear();
    ScriptedClock tiny = scripted(ntp(0, 1));
    EXPECT_EQ(0, ORXClock_getSpinPerMicrosecond(&tiny.parent, &count));
    EXPECT_TRUE(loggedId(0x2034001u));

    /* Just enough: 2 us per read gives ~200 us elapsed. */
    ScriptedClock enough = scripted(ntp(0, 8590u));
    // The count itself depends on the machine, so it is checked merely for being positive.
    EXPECT_EQ(1, ORXClock_getSpinPerMicrosecond(&enough.parent, &count));
    EXPECT_GT(count, 0u);

    /* A clock that fails partway. */
    captured().clear();
    // Forty reads succeed and the next one fails, so the measurement has begun and must give up,
    // reporting a failed get-time instead of an unusable elapsed time.
    ScriptedClock failing = scripted(ntp(0, 8590u), -1, 40);
    EXPECT_EQ(0, ORXClock_getSpinPerMicrosecond(&failing.parent, &count));
    EXPECT_TRUE(loggedId(0x2030000u));
}

TEST(ClockTemplates, IdsAndTexts)
{
    // Other tests here look for several of these ids as plain numbers in the captured log, so a
    // changed id has to be changed there too.
    EXPECT_EQ(0x2030000u, ORX_CLOCK_LOG_GET_TIME_FAILURE->id);
    EXPECT_STREQ("!getTime\n", ORX_CLOCK_LOG_GET_TIME_FAILURE->text);
    EXPECT_EQ(0x2030001u, CLOCK_LOG_INIT_xXd->id);
    EXPECT_EQ(0x2030002u, CLOCK_LOG_ROLLOVER_xXxX->id);
    EXPECT_EQ(0x2030003u, CLOCK_LOG_NEGATIVE_NOW_xX->id);
    EXPECT_EQ(0x2032000u, CLOCK_LOG_HIGH_RESOLUTION_INIT_Xd->id);
    EXPECT_EQ(0x2032001u, CLOCK_LOG_HIGH_RESOLUTION_VX_INIT_d->id);
    EXPECT_EQ(0x2032002u, CLOCK_LOG_HIGH_RESOLUTION_VX_ROLLOVER_DETECTION_FAILURE_s->id);
    EXPECT_EQ(0x2034000u, ORX_CLOCK_LOG_GET_TIME_OVERHEAD_FAILURE->id);
    EXPECT_EQ(0x2034001u, ORX_CLOCK_LOG_GET_SPIN_PER_MICROSECOND_FAILURE->id);
}

TEST_F(ClockTest, CreationIsLoggedAtLocalLevel)
{
    // Raised before the clock is made, because the message looked for is logged during creation.
    ORXClockLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    ORXClock *clock = ORXMonotonicClock_new();
    ASSERT_NE(nullptr, clock);
    bool found = false;
    for (const auto &c : captured()) {
        if (c.messageId == 0x2030001u) {
            found = true;
            // The text shows the range in hexadecimal: 0x00418937 is 4294967 seconds, and
            // 0x4BC66800 is 296 times the millisecond fraction 4294912.
            EXPECT_NE(std::string::npos, c.line.find("epoch range {00418937,4BC66800}, frequency 1000 Hz")) << c.line;
        }
    }
    EXPECT_TRUE(found);
    ORXMonotonicClock_delete(clock);
}

} // namespace
