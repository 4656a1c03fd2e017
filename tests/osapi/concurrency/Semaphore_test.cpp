/* Semaphores, global locks, the reentrant mutex and compare-exchange. Waits
 * are measured against the monotonic clock (std::chrono::steady_clock). */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ConcurrencyTestSupport.h"
#include "support/OsapiLogFixture.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/concurrency/Semaphore_impl.h"
#include "osapi/utility/Time.h"
#include "support/Poll.h"

namespace {

using Clock = std::chrono::steady_clock;
using osapitest::LogCaptureTest;

// One millisecond in units of the time's fraction field; the table below multiplies it to write
// whole milliseconds.
constexpr uint32_t kFrac1ms = ORX_NTP_TIME_FRAC_PER_MSEC;

// Rounds down to whole milliseconds, so 1.9 ms reads as 1. That is enough for the wide upper
// bounds; the checks of short minimum waits compare the unrounded durations instead.
int64_t elapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

using concurrencytest::millis;

/* ---- Time-out conversion --------------------------------------------- */

struct TimeoutCase {
    // Shown when a case fails. It holds spaces, so it cannot serve as the test's name.
    const char *label;
    // When set, a null pointer is passed and sec and frac are ignored.
    bool isNull;
    int64_t sec;
    // A binary fraction of a second in units of 1/2^32, so 0x80000000 is half a second.
    uint32_t frac;
    // 0xFFFFFFFF means an endless wait, which leaves 0xFFFFFFFE as the longest finite one.
    uint32_t expectedMs;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TimeoutCase; without it a failure would print the bytes of the struct.
void PrintTo(const TimeoutCase &c, std::ostream *os) { *os << c.label; }

class TimeoutConversion : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(TimeoutConversion, ToMilliseconds)
{
    const TimeoutCase &c = GetParam();
    ORXNtpTime t{c.sec, c.frac};
    EXPECT_EQ(zeph::osapi::detail::timeoutToMillisec(c.isNull ? nullptr : &t), c.expectedMs) << c.label;
}

// The last two cases sit on either side of the limit: 4294967 s are 4294967000 ms, and 294 more
// give 4294967294, still finite; with 295 the sum is 4294967295, which is 0xFFFFFFFF and so
// already means for ever. Names are built from the index because GoogleTest accepts only letters,
// digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(
    Semaphore, TimeoutConversion,
    ::testing::Values(TimeoutCase{"null waits for ever", true, 0, 0, 0xFFFFFFFFu},
                      TimeoutCase{"zero still waits 1 ms", false, 0, 0, 1},
                      TimeoutCase{"negative still waits 1 ms", false, -5, 0, 1},
                      TimeoutCase{"one fraction unit short of a second", false, 0, 0xFFFFFFFFu, 1000},
                      TimeoutCase{"1 ms", false, 0, kFrac1ms, 1}, TimeoutCase{"999 ms", false, 0, 999u * kFrac1ms, 999},
                      TimeoutCase{"2.5 s", false, 2, 0x80000000u, 2500},
                      TimeoutCase{"seconds 0xFFFFFFFF are infinite", false, INT64_C(0xFFFFFFFF), 0, 0xFFFFFFFFu},
                      TimeoutCase{"largest finite", false, 4294967, 294u * kFrac1ms, 4294967294u},
                      TimeoutCase{"total reaching 0xFFFFFFFF is infinite", false, 4294967, 295u * kFrac1ms,
                                  0xFFFFFFFFu}),
    [](const ::testing::TestParamInfo<TimeoutCase> &caseInfo) { return "case" + std::to_string(caseInfo.index); });

/* ---- Binary and counting kinds ---------------------------------------- */

class SemaphoreTest : public LogCaptureTest {};

TEST_F(SemaphoreTest, BinaryCreatedAvailableTakesOnceThenTimesOutAfterAtLeastOneMs)
{
    // The second value is the initial count, so this semaphore starts with one count to take.
    ORXOsapiSemaphoreProperty p{0, 1};
    ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, &p);
    ASSERT_NE(s, nullptr);
    /* An available count is taken without waiting: given a minute, the take
     * returns long before it (a take that slept its time-out would not). */
    ORXNtpTime minute = millis(60000);
    auto start = Clock::now();
    EXPECT_EQ(ORXOsapiSemaphore_take(s, &minute), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_LT(elapsedMs(start), 30000);

    // A zero time-out is turned into 1 ms, as the conversion table shows, so even this take has to
    // wait that long before it gives up.
    ORXNtpTime zero{0, 0};
    auto startNs = Clock::now();
    EXPECT_EQ(ORXOsapiSemaphore_take(s, &zero), ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
    EXPECT_GE(Clock::now() - startNs, std::chrono::milliseconds(1));
    /* A time-out is not a failure: nothing is logged. */
    EXPECT_TRUE(lines().empty());
    ORXOsapiSemaphore_delete(s);
}

TEST_F(SemaphoreTest, BinaryInitialCountIsZeroOrOne)
{
    // Any value other than zero means one count, negative ones included: with 7 the first take
    // succeeds, the second times out and taken ends at 1.
    for (int32_t initial : {0, 1, 7, -3}) {
        ORXOsapiSemaphoreProperty p{0, initial};
        ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, &p);
        ASSERT_NE(s, nullptr);
        ORXNtpTime zero{0, 0};
        int taken = 0;
        // The first time-out ends the loop, so taken is the number of counts the semaphore really
        // held; one that had stored 7 would be found out here.
        while (ORXOsapiSemaphore_take(s, &zero) == ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            ++taken;
        }
        EXPECT_EQ(taken, initial != 0 ? 1 : 0) << "initial count " << initial;
        ORXOsapiSemaphore_delete(s);
    }
    /* Without attributes a binary semaphore is created taken. */
    ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    ORXNtpTime zero{0, 0};
    EXPECT_EQ(ORXOsapiSemaphore_take(s, &zero), ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
    ORXOsapiSemaphore_delete(s);
}

TEST_F(SemaphoreTest, BinaryGiveWhileAvailableKeepsOneCount)
{
    // Created taken, so the one successful take below can only come from the gives. Three gives in
    // a row must collapse into one count, and the second take has to time out.
    ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    ORXNtpTime zero{0, 0};
    EXPECT_EQ(ORXOsapiSemaphore_take(s, &zero), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_EQ(ORXOsapiSemaphore_take(s, &zero), ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
    EXPECT_TRUE(lines().empty());
    ORXOsapiSemaphore_delete(s);
}

TEST_F(SemaphoreTest, CountingHoldsItsInitialCountAndCountsGives)
{
    ORXOsapiSemaphoreProperty p{0, 3};
    ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_COUNTING, &p);
    ASSERT_NE(s, nullptr);
    ORXNtpTime zero{0, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ORXOsapiSemaphore_take(s, &zero), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    }
    EXPECT_EQ(ORXOsapiSemaphore_take(s, &zero), ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
    // Five gives go beyond the initial count of 3, which shows that the initial count is a
    // starting value and not a ceiling. The semaphore is empty at this point, so exactly five
    // takes must succeed.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ORXOsapiSemaphore_take(s, &zero), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    }
    EXPECT_EQ(ORXOsapiSemaphore_take(s, &zero), ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
    ORXOsapiSemaphore_delete(s);
}

/* A waiter never returns before its time-out has passed on the monotonic
 * clock, and returns once it has: within 20 s of it, a margin no scheduling
 * delay reaches while a waiter that missed its time-out (waits for ever)
 * still fails. */
TEST_F(SemaphoreTest, TimeOutsLastAtLeastTheirDuration)
{
    // Starts taken and is never given, so each take below can end only by its time-out.
    ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    ASSERT_NE(s, nullptr);
    for (uint32_t ms : {20u, 120u}) {
        ORXNtpTime t = millis(ms);
        auto start = Clock::now();
        EXPECT_EQ(ORXOsapiSemaphore_take(s, &t), ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
        auto waited = Clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(ms)) << ms << " ms";
        EXPECT_LT(waited, std::chrono::milliseconds(ms + 20000)) << ms << " ms";
    }
    ORXOsapiSemaphore_delete(s);
}

TEST_F(SemaphoreTest, GiveFromAnotherThreadWakesATimedWaiter)
{
    ORXOsapiSemaphoreProperty p{0, 0};
    ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_COUNTING, &p);
    ASSERT_NE(s, nullptr);
    // The delay lets the take normally begin its wait first. If the give comes earlier, its count
    // is kept and the take still succeeds, so the test does not depend on the timing.
    std::thread giver([s] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ORXOsapiSemaphore_give(s);
    });
    /* The give ends the wait: the take returns OK well before its minute. */
    ORXNtpTime t = millis(60000);
    auto start = Clock::now();
    EXPECT_EQ(ORXOsapiSemaphore_take(s, &t), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_LT(elapsedMs(start), 30000);
    // The giver is joined before the delete, so no thread is still inside a give when the record
    // goes away.
    giver.join();
    ORXOsapiSemaphore_delete(s);
}

TEST_F(SemaphoreTest, CountingHandsEveryCountToExactlyOneTaker)
{
    ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_COUNTING, nullptr);
    ASSERT_NE(s, nullptr);
    // Four takers with 500 takes each need 2000 counts, and the loop below gives exactly 2000. The
    // takes have no time-out, so a lost count would show as a join that never returns, not as a
    // failed comparison.
    constexpr int kTakers = 4, kPerTaker = 500;
    std::atomic<int> taken{0};
    std::vector<std::thread> takers;
    for (int i = 0; i < kTakers; ++i) {
        takers.emplace_back([&] {
            for (int k = 0; k < kPerTaker; ++k) {
                if (ORXOsapiSemaphore_take(s, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK) {
                    // Relaxed order is enough, because the total is read only after the joins.
                    taken.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
    for (int i = 0; i < kTakers * kPerTaker; ++i) {
        ORXOsapiSemaphore_give(s);
    }
    for (auto &t : takers) {
        t.join();
    }
    EXPECT_EQ(taken.load(), kTakers * kPerTaker);
    // The other half of the check: after 2000 takes no surplus count may be left, as there would
    // be if a give had been counted twice.
    ORXNtpTime zero{0, 0};
    EXPECT_EQ(ORXOsapiSemaphore_take(s, &zero), ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
    ORXOsapiSemaphore_delete(s);
}

/* ---- The count word: waiters, wake-ups and deletion ------------------- */

uint64_t wordOf(ORXOsapiSemaphore *s) { return std::atomic_ref<uint64_t>(s->handle->word).load(); }

// The low half of the word is the number of available counts; the cast cuts off the waiters above
// it.
uint32_t countOf(ORXOsapiSemaphore *s) { return (uint32_t)wordOf(s); }

// The high half is the number of takers waiting. With two waiters and no count the word is
// 0x200000000, so this gives 2 and countOf gives 0. Like wordOf it needs a kind that has a handle,
// which the mutex kind does not.
uint32_t waitersOf(ORXOsapiSemaphore *s) { return (uint32_t)(wordOf(s) >> 32); }

using testsupport::pollUntil;

/* A wake-up with no count behind it (as the kernel may give) sends the
 * taker back to sleep until the deadline fixed before its first wait: it
 * neither returns early nor starts its time-out again. */
TEST_F(SemaphoreTest, EarlyWakeUpWaitsOnlyForTheRemainder)
{
    ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    ASSERT_NE(s, nullptr);
    // The wake-up falls in the middle of the wait, so that right and wrong behaviour end far
    // apart: a kept deadline ends at about 800 ms, a restarted time-out not before 1200 ms.
    constexpr int64_t kTimeoutMs = 800, kWakeAfterMs = 400;
    // Holds -1 until the take has returned, which the poll below uses to notice that the taker is
    // gone.
    std::atomic<int32_t> status{-1};
    const auto start = Clock::now();
    std::thread taker([&] {
        ORXNtpTime t = millis((uint32_t)kTimeoutMs);
        status = ORXOsapiSemaphore_take(s, &t);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(kWakeAfterMs));
    /* Repeated until the kernel reports the sleeping taker woken. */
    long woken = 0;
    ASSERT_TRUE(pollUntil([&] {
        // FUTEX_WAKE returns how many threads it woke. Zero means the taker was not yet asleep on
        // this word, so the poll tries again. The count is left alone, which makes this a wake-up
        // with nothing to take. The private form reaches only waiters that also wait with the
        // private flag.
        woken = syscall(SYS_futex, zeph::osapi::detail::semaphoreFutexWord(s->handle), FUTEX_WAKE_PRIVATE, 1, nullptr,
                        nullptr, 0);
        // The second condition stops the polling once the take has returned; woken is then still 0
        // and the check below reports it.
        return woken == 1 || status.load() != -1;
    }));
    const int64_t wokenAtMs = elapsedMs(start);
    taker.join();
    const int64_t waitedMs = elapsedMs(start);
    EXPECT_EQ(woken, 1) << "the taker slept in the kernel";
    EXPECT_EQ(status.load(), ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
    EXPECT_GE(waitedMs, kTimeoutMs) << "not before its time-out";
    // On a very slow machine the wake-up may come after the deadline, and then it says nothing
    // about a restart, so the upper bound is skipped. Normally it comes at about 400 ms and the
    // limit is 1200 ms.
    if (wokenAtMs < kTimeoutMs) {
        EXPECT_LT(waitedMs, wokenAtMs + kTimeoutMs) << "a restarted time-out would end here at the earliest";
    }
    // A taker that times out has to remove itself from the waiters, or the delete that follows
    // would be refused.
    EXPECT_EQ(waitersOf(s), 0u);
    ORXOsapiSemaphore_delete(s);
}

/* A give at the maximum succeeds and changes nothing; for the counting kind
 * the maximum is 0x7FFFFFFF. */
TEST_F(SemaphoreTest, GiveAtTheMaximumSucceedsAndChangesNothing)
{
    struct Case {
        int32_t kind;
        int32_t initial;
        uint32_t maximum;
    };
    // Each kind starts at its own maximum, so the very first give already meets the limit.
    for (const Case &c : {Case{ORX_OSAPI_SEMAPHORE_KIND_BINARY, 1, 1u},
                          Case{ORX_OSAPI_SEMAPHORE_KIND_COUNTING, ORX_OSAPI_SEMAPHORE_COUNT_MAX,
                               (uint32_t)ORX_OSAPI_SEMAPHORE_COUNT_MAX}}) {
        ORXOsapiSemaphoreProperty p{0, c.initial};
        ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(c.kind, &p);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(countOf(s), c.maximum);
        EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK) << c.kind;
        // Compares the whole word: a count that overflowed or a stray waiter in the high half
        // would both show.
        EXPECT_EQ(wordOf(s), (uint64_t)c.maximum) << "no count and no waiter added; kind " << c.kind;
        // One step down and up again shows that only the limit stops a give from counting: the
        // counting kind goes from 0x7FFFFFFF to 0x7FFFFFFE and back.
        ORXNtpTime zero{0, 0};
        EXPECT_EQ(ORXOsapiSemaphore_take(s, &zero), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        EXPECT_EQ(countOf(s), c.maximum - 1);
        EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        EXPECT_EQ(countOf(s), c.maximum) << "a give below the maximum counts";
        ORXOsapiSemaphore_delete(s);
    }
    EXPECT_TRUE(lines().empty());
}

/* Several takers asleep on a counting semaphore: each give lets exactly one
 * of them in, and none is left asleep once there are as many gives. */
TEST_F(SemaphoreTest, CountingWakesOneSleepingTakerPerGive)
{
    ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_COUNTING, nullptr);
    ASSERT_NE(s, nullptr);
    constexpr int kTakers = 4;
    std::atomic<int> returned{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> takers;
    for (int i = 0; i < kTakers; ++i) {
        takers.emplace_back([&] {
            if (ORXOsapiSemaphore_take(s, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
                ++failed;
            }
            ++returned;
        });
    }
    // Waits until all four are counted as waiters, so that the gives meet takers that are already
    // waiting and not ones still starting up.
    ASSERT_TRUE(pollUntil([&] { return waitersOf(s) == (uint32_t)kTakers; }));
    EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_TRUE(pollUntil([&] { return returned.load() == 2; }));
    // A pause in which a third taker, let in by mistake, would have time to show up in returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(returned.load(), 2) << "two gives, two takers in";
    // The cast comes before the shift because shifting an int by 32 is undefined. Two waiters and
    // no count make 0x200000000.
    EXPECT_EQ(wordOf(s), (uint64_t)(kTakers - 2) << 32) << "no count left, two still waiting";
    EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    for (auto &t : takers) {
        t.join();
    }
    EXPECT_EQ(failed.load(), 0);
    // Both halves must be zero: a waiter not taken off again would block the delete, and a count
    // left over would let a later take through.
    EXPECT_EQ(wordOf(s), 0u);
    ORXNtpTime zero{0, 0};
    EXPECT_EQ(ORXOsapiSemaphore_take(s, &zero), ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
    ORXOsapiSemaphore_delete(s);
}

/* The taker deletes the semaphore as soon as its take returns, whether the
 * give found it asleep (and woke it) or not: the give may not touch the
 * record after raising the count, nor leave anything behind that the
 * delete would refuse (a waiter still counted) or leak. */
TEST_F(SemaphoreTest, TakerMayDeleteTheSemaphoreRightAfterTheGive)
{
    for (int round = 0; round < 200; ++round) {
        ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
        ASSERT_NE(s, nullptr);
        std::atomic<int32_t> status{-1};
        // The pointer is copied into the thread, which owns the semaphore from here on and deletes
        // it; status is shared by reference and outlives the thread because of the join.
        std::thread taker([s, &status] {
            status = ORXOsapiSemaphore_take(s, nullptr);
            ORXOsapiSemaphore_delete(s);
        });
        // Even rounds give only once the taker is counted as waiting; odd rounds give at once, so
        // the give may come before the take. Reading the word here is fine because the taker
        // cannot return, and so cannot delete, before the give below.
        if ((round & 1) == 0) {
            ASSERT_TRUE(pollUntil([&] { return waitersOf(s) == 1u; }));
        }
        EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        // From the give onwards this thread must not use s again, since the taker may already have
        // deleted it. What is left to check is the status and the log.
        taker.join();
        ASSERT_EQ(status.load(), ORX_OSAPI_SEMAPHORE_STATUS_OK) << round;
    }
    EXPECT_TRUE(lines().empty());
}

/* Deleting a semaphore a taker still waits on frees nothing: it logs EBUSY
 * and the record stays usable until the waiter is gone. */
TEST_F(SemaphoreTest, DeleteWithAWaitingTakerKeepsTheRecord)
{
    ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    ASSERT_NE(s, nullptr);
    std::atomic<int32_t> status{-1};
    std::thread taker([&] { status = ORXOsapiSemaphore_take(s, nullptr); });
    // Without this wait the delete could run before the taker is counted, find no waiter and free
    // the record under it.
    ASSERT_TRUE(pollUntil([&] { return waitersOf(s) == 1u; }));
    ORXOsapiSemaphore_delete(s);
    // 0X10 is 16, the value of EBUSY on Linux.
    EXPECT_EQ(countLines(0x300002Au, "ORXOsapiSemaphore_delete() failure, error 0X10"), 1u);
    EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    taker.join();
    EXPECT_EQ(status.load(), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    // Drops the expected EBUSY line, so the last check sees only what the second delete logs,
    // which must be nothing.
    clearLines();
    ORXOsapiSemaphore_delete(s);
    EXPECT_TRUE(lines().empty());
}

/* ---- Mutex kind --------------------------------------------------------- */

TEST_F(SemaphoreTest, MutexIsRecursiveForItsOwner)
{
    ORXOsapiSemaphore *m = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    ASSERT_NE(m, nullptr);
    // The mutex kind is built on criticalSection and has no count word, so wordOf and the helpers
    // based on it must not be used on it.
    EXPECT_EQ(m->handle, nullptr);
    EXPECT_NE(m->criticalSection, nullptr);
    EXPECT_EQ(ORXOsapiSemaphore_take(m, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_EQ(ORXOsapiSemaphore_take(m, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_EQ(ORXOsapiSemaphore_give(m), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    /* Still held once: another thread cannot have it yet. */
    std::atomic<bool> got{false};
    std::thread other([&] {
        ORXOsapiSemaphore_take(m, nullptr);
        got = true;
        ORXOsapiSemaphore_give(m);
    });
    // Long enough for the other thread to get in if the first give had already freed the mutex.
    // Only the second give, which balances the second take, lets it through.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(got.load());
    EXPECT_EQ(ORXOsapiSemaphore_give(m), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    other.join();
    EXPECT_TRUE(got.load());
    ORXOsapiSemaphore_delete(m);
}

TEST_F(SemaphoreTest, MutexIgnoresTimeOutAndWaitsUntilFree)
{
    ORXOsapiSemaphore *m = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(ORXOsapiSemaphore_take(m, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    std::atomic<int32_t> status{0};
    std::atomic<bool> started{false};
    std::atomic<bool> given{false};
    std::atomic<bool> returnedBeforeGive{false};
    std::thread other([&] {
        ORXNtpTime tenMs = millis(10);
        started = true;
        status = ORXOsapiSemaphore_take(m, &tenMs);
        // Read right after the take returns. A take that gave up after its 10 ms would find given
        // still false and be caught here.
        returnedBeforeGive = !given.load();
        ORXOsapiSemaphore_give(m);
    });
    // Makes sure the other thread has reached its take before the pause below begins, so that the
    // pause covers the 10 ms.
    while (!started.load()) {
        std::this_thread::yield();
    }
    /* Well past the 10 ms time-out; the take returns only after the give,
     * however late the machine schedules either thread. */
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // The flag has to be set before the give. The other way round, the other thread could get the
    // mutex and read the flag while it is still false.
    given = true;
    ORXOsapiSemaphore_give(m);
    other.join();
    EXPECT_EQ(status.load(), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_FALSE(returnedBeforeGive.load());
    ORXOsapiSemaphore_delete(m);
}

TEST_F(SemaphoreTest, MutexGiveByANonOwnerFails)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer reports the (refused) unlock by a non-owner itself";
#endif
    ORXOsapiSemaphore *m = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(ORXOsapiSemaphore_take(m, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    int32_t status = 0;
    // The second argument switches logging off, so the refusal shows in the status alone.
    std::thread([&] { status = ORXOsapiSemaphore_giveWithLogging(m, 0); }).join();
    EXPECT_EQ(status, ORX_OSAPI_SEMAPHORE_STATUS_ERROR);
    EXPECT_TRUE(lines().empty()); /* the flag was clear */
    // The owner's give still succeeds, so the refused one neither released the mutex nor changed
    // who holds it.
    EXPECT_EQ(ORXOsapiSemaphore_give(m), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    ORXOsapiSemaphore_delete(m);
}

/* tryTake takes what take would take at once and otherwise refuses
 * (TIMEOUT) without waiting and without changing anything: a mutex another
 * thread holds stays that thread's, a semaphore without a count keeps none. */
TEST_F(SemaphoreTest, TryTakeTakesOnlyWhatIsFreeAndNeverWaits)
{
    ORXOsapiSemaphore *m = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(ORXOsapiSemaphore_tryTake(m), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_EQ(ORXOsapiSemaphore_tryTake(m), ORX_OSAPI_SEMAPHORE_STATUS_OK); /* recursive */
    int32_t other = 0;
    // It has to run on another thread, because the owner itself would simply take the mutex once
    // more.
    std::thread([&] { other = ORXOsapiSemaphore_tryTake(m); }).join();
    EXPECT_EQ(other, ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
    EXPECT_EQ(ORXOsapiSemaphore_give(m), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    std::thread([&] { other = ORXOsapiSemaphore_tryTake(m); }).join();
    EXPECT_EQ(other, ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT); /* still held once */
    EXPECT_EQ(ORXOsapiSemaphore_give(m), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    std::thread([&] {
        other = ORXOsapiSemaphore_tryTake(m);
        // A mutex must be given back by the thread that took it, so this happens before the thread
        // ends; otherwise the mutex would still be held at the delete.
        if (other == ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            ORXOsapiSemaphore_give(m);
        }
    }).join();
    EXPECT_EQ(other, ORX_OSAPI_SEMAPHORE_STATUS_OK);
    ORXOsapiSemaphore_delete(m);

    const ORXOsapiSemaphoreProperty two = {0, 2};
    for (int32_t kind : {ORX_OSAPI_SEMAPHORE_KIND_BINARY, ORX_OSAPI_SEMAPHORE_KIND_COUNTING}) {
        SCOPED_TRACE(kind);
        ORXOsapiSemaphore *s = ORXOsapiSemaphore_new(kind, &two);
        ASSERT_NE(s, nullptr);
        // The property asks for two counts: the binary kind cuts them to one, the counting kind
        // keeps both.
        const int32_t counts = kind == ORX_OSAPI_SEMAPHORE_KIND_BINARY ? 1 : 2;
        for (int32_t i = 0; i < counts; ++i) {
            EXPECT_EQ(ORXOsapiSemaphore_tryTake(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        }
        EXPECT_EQ(ORXOsapiSemaphore_tryTake(s), ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
        EXPECT_EQ(s->handle->word, 0u); /* no waiter left registered */
        // After the refusal the semaphore must work as before: one give makes one tryTake succeed.
        EXPECT_EQ(ORXOsapiSemaphore_give(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        EXPECT_EQ(ORXOsapiSemaphore_tryTake(s), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        ORXOsapiSemaphore_delete(s);
    }

    EXPECT_EQ(ORXOsapiSemaphore_tryTake(nullptr), ORX_OSAPI_SEMAPHORE_STATUS_ERROR);
    // Both pointers are null, so the call has to refuse the record by its kind, before it follows
    // either of them.
    ORXOsapiSemaphore bogus{0x0202000C, nullptr, nullptr};
    EXPECT_EQ(ORXOsapiSemaphore_tryTake(&bogus), ORX_OSAPI_SEMAPHORE_STATUS_ERROR);
}

TEST_F(SemaphoreTest, UnknownKindFailsWithThePreconditionMessage)
{
    EXPECT_EQ(ORXOsapiSemaphore_new(0x0202000B, nullptr), nullptr);
    EXPECT_EQ(ORXOsapiSemaphore_new(0x02020007, nullptr), nullptr);
    auto all = lines();
    // An assertion that ends the test, because the lines below index into the list. Each of the
    // two failed creations must have logged exactly one line.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].messageId, 0x3000034u);
    EXPECT_EQ(all[0].levelIndex, (uint32_t)ORX_LOG_INDEX_FATAL);
}

TEST_F(SemaphoreTest, NullSemaphoreAndBadKindAreErrors)
{
    EXPECT_EQ(ORXOsapiSemaphore_take(nullptr, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_ERROR);
    EXPECT_EQ(ORXOsapiSemaphore_give(nullptr), ORX_OSAPI_SEMAPHORE_STATUS_ERROR);
    ORXOsapiSemaphore bogus{0x0202000C, nullptr, nullptr};
    EXPECT_EQ(ORXOsapiSemaphore_give(&bogus), ORX_OSAPI_SEMAPHORE_STATUS_ERROR);
    // There is no result to compare; the test only needs this call to return.
    ORXOsapiSemaphore_delete(nullptr);
}

/* ---- Global locks ------------------------------------------------------- */

TEST(GlobalLock, ConcurrentFirstLockersShareOneMutex)
{
    // Set up by the initializer alone, without a create call, so the first threads to lock it also
    // have to bring the mutex into being. That race is what the test is about.
    static ORXOsapiGlobalLock lock = ORX_OSAPI_GLOBAL_LOCK_INITIALIZER;
    constexpr int kThreads = 8, kRounds = 2000;
    long counter = 0; /* plain: only the lock protects it */
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            // All threads spin here until go is set, so that their first lock calls come as close
            // together as possible.
            while (!go.load()) {}
            for (int k = 0; k < kRounds; ++k) {
                EXPECT_EQ(ORXOsapi_globalLock(&lock), 0);
                ++counter;
                EXPECT_EQ(ORXOsapi_globalUnlock(&lock), 0);
            }
        });
    }
    go = true;
    for (auto &t : threads) {
        t.join();
    }
    // 8 threads with 2000 rounds make 16000. If two threads had ended up with different mutexes,
    // increments could overlap and get lost.
    EXPECT_EQ(counter, (long)kThreads * kRounds);
    // Several threads may have begun the initialisation, so any number from 1 up is accepted,
    // while initDone has to be exactly 1.
    EXPECT_EQ(lock.initStarted >= 1, true);
    EXPECT_EQ(lock.initDone, 1);
}

TEST(GlobalLock, ProcessLockIsRecursive)
{
    // A lock that was not recursive would block or fail on the second call. The unlocks must match
    // the locks one for one, since the lock is shared by the whole process and would otherwise
    // stay held after this test.
    EXPECT_EQ(ORXOsapi_global_lock(), 0);
    EXPECT_EQ(ORXOsapi_global_lock(), 0);
    EXPECT_EQ(ORXOsapi_global_unlock(), 0);
    EXPECT_EQ(ORXOsapi_global_unlock(), 0);
}

/* ---- Reentrant mutex ---------------------------------------------------- */

TEST_F(SemaphoreTest, ReentrantMutexCountsItsOwnersLocks)
{
    ORXOsapiReentrantMutex *m = ORXOsapiReentrantMutex_new();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ORXOsapiReentrantMutex_lock(m, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_EQ(ORXOsapiReentrantMutex_lock(m, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    // Two locks by the same thread count as 2; the unlock below brings this to 1, so the mutex is
    // still held when the other thread tries it.
    EXPECT_EQ(m->count, 2);
    EXPECT_EQ(ORXOsapiReentrantMutex_unlock(m), ORX_OSAPI_SEMAPHORE_STATUS_OK);

    /* Another thread can neither unlock nor take it while it is held. */
    int32_t unlockStatus = 0, lockStatus = 0;
    std::thread([&] {
        unlockStatus = ORXOsapiReentrantMutex_unlock(m);
        // A finite time-out is needed: this thread joins the other one while still holding the
        // mutex, so an endless wait would never end.
        ORXNtpTime t = millis(20);
        lockStatus = ORXOsapiReentrantMutex_lock(m, &t);
    }).join();
    EXPECT_EQ(unlockStatus, ORX_OSAPI_SEMAPHORE_STATUS_ERROR);
    EXPECT_EQ(lockStatus, ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
    EXPECT_EQ(countLines(0x200005Du, "Reentrant mutex by a different thread"), 1u);
    // Neither the refused unlock nor the timed-out lock may change the count of the owner.
    EXPECT_EQ(m->count, 1);

    EXPECT_EQ(ORXOsapiReentrantMutex_unlock(m), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    // The last unlock clears the owner, and so the next thread can lock the mutex and become its
    // owner.
    EXPECT_EQ(m->owner, 0u);
    std::thread([&] {
        lockStatus = ORXOsapiReentrantMutex_lock(m, nullptr);
        ORXOsapiReentrantMutex_unlock(m);
    }).join();
    EXPECT_EQ(lockStatus, ORX_OSAPI_SEMAPHORE_STATUS_OK);
    ORXOsapiReentrantMutex_delete(m);
}

/* ---- Compare-exchange --------------------------------------------------- */

template <typename T, typename F>
void checkCompareExchange(F cas, T initial, T desired)
{
    volatile T target = initial;
    // One more than the stored value, so the first exchange is certain to fail. The largest 8-bit
    // case is 0x7E, and 0x7F still fits.
    T stale = (T)(initial + 1);
    EXPECT_EQ(cas(&target, &stale, desired), 0);
    EXPECT_EQ(stale, initial) << "the expected value is refreshed";
    EXPECT_EQ(target, initial);
    // Succeeds only because the failed call wrote the current value into stale; nothing else has
    // changed it in between.
    EXPECT_EQ(cas(&target, &stale, desired), 1);
    EXPECT_EQ(target, desired);
}

TEST(Atomic, CompareExchangeRefreshesStaleExpectedValues)
{
    // The type is named explicitly because the literals are ints, and the width under test has to
    // match the function passed.
    checkCompareExchange<int8_t>(ORXOsapiAtomic_compareExchange8Internal, 0x7E, -3);
    checkCompareExchange<int16_t>(ORXOsapiAtomic_compareExchange16Internal, 0x1234, -2);
    checkCompareExchange<int32_t>(ORXOsapiAtomic_compareExchange32Internal, 0x12345678, -1);
    // This value needs more than 32 bits, so an exchange that handled only the low half would not
    // pass.
    checkCompareExchange<int64_t>(ORXOsapiAtomic_compareExchange64Internal, INT64_C(0x123456789A), INT64_MIN);

    int a = 0, b = 0;
    // The pointer itself is volatile, not what it points to. The first exchange expects &b, finds
    // &a, stores nothing and refreshes expected; the second then swaps in &b.
    void *volatile target = &a;
    void *expected = &b;
    EXPECT_EQ(ORXOsapiAtomic_compareExchangePointerInternal(&target, &expected, nullptr), 0);
    EXPECT_EQ(expected, (void *)&a);
    EXPECT_EQ(ORXOsapiAtomic_compareExchangePointerInternal(&target, &expected, &b), 1);
    EXPECT_EQ(target, (void *)&b);
}

TEST(Atomic, CompareExchangeCountsWithoutLosingIncrements)
{
    volatile int32_t counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 5000; ++k) {
                // Only a first guess, so a relaxed load is enough: if it is out of date, the
                // exchange fails and supplies the current value.
                int32_t seen = __atomic_load_n(&counter, __ATOMIC_RELAXED);
                // Each try computes seen + 1 anew. If two threads both see 7, one stores 8; the
                // other fails, gets 8 in seen and stores 9, so no increment is lost.
                while (!ORXOsapiAtomic_compareExchange32Internal(&counter, &seen, seen + 1)) {}
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    // Four threads with 5000 increments each.
    EXPECT_EQ(counter, 20000);
}

} // namespace
