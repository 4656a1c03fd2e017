/* Workers, per-worker objects and exclusive areas. */
#include "support/ParamName.h"
#include "vrak/worker/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/WorkerFixture.h"
#include "osapi/context/Context.h"
#include "vrak/VrakLog.h"
#include "vrak/worker/Worker_impl.h"

namespace {

using logtest::countLogged;

// Shared fixture for the area tests. Areas made through area() are remembered in areas_ and
// destroyed in TearDown, so a test can stop at a failed ASSERT without cleaning up itself. Areas
// created directly through the factory are not in this list.
class ExclusiveAreaTest : public workertest::WorkerFixture {
protected:
    // Returns the new area and records it for TearDown. The check is an EXPECT because gtest's
    // ASSERT macros expand to a plain return, which does not compile in a function that returns a
    // value.
    VRAKExclusiveArea *area(int32_t level, const char *name)
    {
        VRAKExclusiveArea *a = VRAKWorkerFactory_createExclusiveAreaEx(factory_, level, name);
        EXPECT_NE(a, nullptr);
        areas_.push_back(a);
        return a;
    }
    void TearDown() override
    {
        for (VRAKExclusiveArea *a : areas_) {
            VRAKWorkerFactory_destroyExclusiveArea(factory_, a);
        }
        // The base TearDown comes last because the loop above still passes factory_ to each
        // destroy call.
        workertest::WorkerFixture::TearDown();
    }
    std::vector<VRAKExclusiveArea *> areas_;
};

// Holds level 10 and tries 10, 9 and 11 in turn. The new level must be strictly above the highest
// one held: 10 and 9 are refused, 11 is let in.
TEST_F(ExclusiveAreaTest, LevelRuleRefusesEqualOrLowerLevelWithDeadlockRisk)
{
    VRAKExclusiveArea *a10 = area(10, "a10");
    VRAKExclusiveArea *b10 = area(10, "b10");
    VRAKExclusiveArea *c9 = area(9, "c9");
    VRAKExclusiveArea *d11 = area(11, "d11");
    int32_t reason = 0;
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, &reason, a10), 1);
    EXPECT_EQ(reason, 0) << "success leaves the reason untouched";

    for (VRAKExclusiveArea *refused : {b10, c9}) {
        // Cleared on each pass, so the code written for b10 cannot satisfy the check for c9.
        reason = 0;
        EXPECT_EQ(VRAKWorker_enterExclusiveArea(worker_, &reason, refused), 0);
        EXPECT_EQ(reason, VRAK_EA_FAIL_REASON_DEADLOCK_RISK);
        // The refusal comes before ownership is taken: the area has no owner, and the worker's
        // list still holds one entry, a10.
        EXPECT_EQ(refused->owner, nullptr);
        EXPECT_EQ(worker_->highestEa, a10) << "a refused enter leaves the held list alone";
        EXPECT_EQ(VRAKInlineList_getSize(&worker_->eaList), 1);
    }
    // The message names both areas and both levels, so each refusal can be counted apart from the
    // other one.
    EXPECT_EQ(countLogged("worker main deadlock risk: cannot enter 'b10' of level 10 from 'a10' of level 10."), 1);
    EXPECT_EQ(countLogged("cannot enter 'c9' of level 9"), 1);

    // Level 11 is above 10, so the two refusals before it have not blocked the worker. The highest
    // area moves to d11, and leaving both areas brings it back to null.
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, &reason, d11), 1);
    EXPECT_EQ(worker_->highestEa, d11);
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, d11), 1);
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, a10), 1);
    EXPECT_EQ(worker_->highestEa, nullptr);
    /* With nothing held every level is allowed again. */
    EXPECT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, c9), 1);
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, c9), 1);
}

/* A free area's owner is null: without a check, a null worker would pass for
 * its holder and "re-enter" it without taking the lock. */
TEST_F(ExclusiveAreaTest, NullWorkerIsRefusedWithoutTouchingTheArea)
{
    VRAKExclusiveArea *a = area(10, "a");
    int32_t reason = 0;
    EXPECT_EQ(VRAKWorker_enterExclusiveArea(nullptr, &reason, a), 0);
    // A null worker gives the general error code, not the deadlock code: the call fails before
    // levels are compared.
    EXPECT_EQ(reason, VRAK_EA_FAIL_REASON_ERROR);
    EXPECT_EQ(a->enteredCount, 0);
    EXPECT_EQ(a->owner, nullptr);
    reason = 0;
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(nullptr, &reason, a), 0);
    EXPECT_EQ(reason, VRAK_EA_FAIL_REASON_ERROR);
    EXPECT_EQ(a->enteredCount, 0);
    // One message comes from the enter and one from the leave.
    EXPECT_EQ(countLogged("worker is NULL"), 2);
    /* The area is still free for a real worker. */
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, a), 1);
    // A count of 1 rather than 2 shows that the null worker's enter added nothing to the area.
    EXPECT_EQ(a->enteredCount, 1);
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, a), 1);
}

// Enters a5, a20 and a5 again. The third enter goes down from level 20 to level 5 and still
// succeeds, because the worker already owns a5: it raises enteredCount to 2 instead of applying
// the level rule.
TEST_F(ExclusiveAreaTest, ReEntryByHolderIgnoresLevelAndNeedsMatchingLeaves)
{
    VRAKExclusiveArea *a5 = area(5, "a5");
    VRAKExclusiveArea *a20 = area(20, "a20");
    VRAKExclusiveArea *a7 = area(7, "a7");
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, a5), 1);
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, a20), 1);
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, a5), 1);
    EXPECT_EQ(a5->enteredCount, 2);
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, a5), 1);
    EXPECT_EQ(a5->owner, worker_) << "one leave of two keeps the area held";
    EXPECT_EQ(a5->enteredCount, 1);

    // With a20 gone, the highest area falls back to a5, which is still held once from its first
    // enter.
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, a20), 1);
    EXPECT_EQ(worker_->highestEa, a5);
    // The held level is 5, so the question "5 or lower" is answered yes and "4 or lower" no: the
    // bound itself is included.
    EXPECT_EQ(VRAKWorker_isInExclusiveAreaLevelLowerOrEqualThan(worker_, 5), 1);
    EXPECT_EQ(VRAKWorker_isInExclusiveAreaLevelLowerOrEqualThan(worker_, 4), 0);
    // Level 7 passes because the highest level held is now 5. While a20 was held, the same enter
    // would have broken the level rule.
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, a7), 1);
    EXPECT_EQ(worker_->highestEa, a7);
    // Areas are looked up by name among those held at this moment; a20 was left earlier and is no
    // longer found.
    EXPECT_EQ(VRAKWorker_isInExclusiveArea(worker_, "a7"), 1);
    EXPECT_EQ(VRAKWorker_isInExclusiveArea(worker_, "a20"), 0);
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, a7), 1);
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, a5), 1);
    EXPECT_EQ(a5->owner, nullptr);
    EXPECT_EQ(a5->enteredCount, 0);
    EXPECT_EQ(worker_->highestEa, nullptr);
}

// The highest area cannot simply step back to the one entered before it. With a1, a2 and a3
// entered and a2 left first, leaving a3 must give a1, not a2.
TEST_F(ExclusiveAreaTest, HighestIsRecomputedFromTheRemainingHeldAreas)
{
    VRAKExclusiveArea *a1 = area(1, "a1");
    VRAKExclusiveArea *a2 = area(2, "a2");
    VRAKExclusiveArea *a3 = area(3, "a3");
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, a1), 1);
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, a2), 1);
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, a3), 1);
    /* Leaving out of order: the highest stays a3 until a3 goes. */
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, a2), 1);
    EXPECT_EQ(worker_->highestEa, a3);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, a3), 1);
    EXPECT_EQ(worker_->highestEa, a1);
    int32_t reason = 0;
    // This second enter raises the count of a1 to 2, which is why a1 is left twice at the end of
    // the test.
    EXPECT_EQ(VRAKWorker_enterExclusiveArea(worker_, &reason, a1), 1) << "re-entry";
    EXPECT_EQ(VRAKWorker_enterExclusiveArea(worker_, &reason, a2), 1) << "level 2 is above level 1";
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, a2), 1);
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, a1), 1);
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, a1), 1);
}

// One worker holds the area while a second thread enters with a 10 ms time-out. The enter must not
// give up: it returns 1 after the holder leaves, about 100 ms later.
TEST_F(ExclusiveAreaTest, MutexKindWaitsWithoutBoundWhateverTheTimeout)
{
    VRAKExclusiveArea *shared = area(3, "shared");
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, shared), 1);
    VRAKWorker *other = VRAKWorkerFactory_createWorker(factory_, "other");
    ASSERT_NE(other, nullptr);
    // Starts at -1, a value different from both results of enter (0 refused, 1 entered), so the
    // main thread can tell "not returned yet" from either outcome.
    std::atomic<int> result{-1};
    int32_t reason = 0;
    const auto begin = std::chrono::steady_clock::now();
    std::thread t([&] {
        struct ORXNtpTime timeout = {0, ORX_NTP_TIME_FRAC_PER_MSEC * 10}; /* 10 ms */
        result = VRAKWorker_enterExclusiveAreaWithTimeout(other, &reason, shared, &timeout);
        if (result == 1) {
            // Leave must be made by the worker that entered, so the thread gives the area back
            // itself, on behalf of other.
            VRAKWorker_leaveExclusiveArea(other, nullptr, shared);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result.load(), -1) << "still waiting after ten times its time-out";
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, shared), 1);
    // The join comes before reason is read: reason is a plain variable whose address the thread
    // handed to enter, and the join orders any write to it before the read.
    t.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(reason, 0);
    // The clock was started before the thread and the holder slept at least 100 ms, so 90 ms is a
    // lower bound with some slack.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(90));
}

/* A waiter that finds the area taken marks the word and sleeps in the
 * kernel at once; the holder's leave wakes it and lets it in, and the area
 * ends free with no waiter marked. Twice, so a second wait on a word already
 * marked by an earlier one works too. */
TEST_F(ExclusiveAreaTest, WaiterSleepsAndIsLetInByTheLeave)
{
    VRAKExclusiveArea *shared = area(3, "shared");
    VRAKWorker *other = VRAKWorkerFactory_createWorker(factory_, "other");
    ASSERT_NE(other, nullptr);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, shared), 1);
        std::atomic<int> result{-1};
        std::thread t([&] {
            result = VRAKWorker_enterExclusiveArea(other, nullptr, shared);
            if (result == 1) {
                VRAKWorker_leaveExclusiveArea(other, nullptr, shared);
            }
        });
        // The polling is bounded at 20 seconds, so a waiter that never marks the word ends in a
        // failed check instead of an endless loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits until the word reads 2, which means taken with a waiter to wake. The field is a
        // plain integer that the other thread changes meanwhile, so it is read through atomic_ref.
        while (std::atomic_ref<uint32_t>(shared->mutex).load() != 2u && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(std::atomic_ref<uint32_t>(shared->mutex).load(), 2u) << "a waiter to wake; round " << round;
        // The waiter has marked the word but must not have returned from its enter while the area
        // is still held.
        EXPECT_EQ(result.load(), -1) << round;
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, shared), 1);
        t.join();
        EXPECT_EQ(result.load(), 1) << round;
        // Plain reads are enough here, because the thread that used the area has been joined.
        EXPECT_EQ(shared->mutex, 0u) << round;
        EXPECT_EQ(shared->owner, nullptr) << round;
    }
}

/* A holder that leaves and enters again at once (a writing thread) takes the
 * area back before the waiter it woke has run. That waiter, finding the area
 * taken again, marks the word queued (6: queued, taken, sleepers) and sleeps;
 * from then on the holder's next enter waits until the waiter had its turn,
 * instead of waking it once more for nothing. A round whose waiter got in
 * before the holder's take is repeated. */
TEST_F(ExclusiveAreaTest, WaiterThatLostTheAreaAfterItsWakeUpGoesBeforeTheHoldersNextTake)
{
    VRAKExclusiveArea *shared = area(3, "shared");
    VRAKWorker *other = VRAKWorkerFactory_createWorker(factory_, "other");
    ASSERT_NE(other, nullptr);
    const auto word = [shared] { return std::atomic_ref<uint32_t>(shared->mutex).load(); };
    // Repeats a condition for up to 20 seconds. The condition is evaluated once more on return, so
    // the result is its state at the end even when the deadline has passed.
    const auto pollUntil = [](const auto &done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    };
    bool queued = false;
    // Who gets the area after a leave depends on scheduling, so a round may miss the wanted case.
    // Up to 50 rounds are tried, and the loop stops after the first that shows it.
    for (int round = 0; round < 50 && !queued; ++round) {
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, shared), 1);
        // Set by the waiter while it owns the area, before its leave. When the main thread's next
        // enter succeeds after the waiter's turn, the flag is therefore already true.
        std::atomic<bool> waiterIn{false};
        std::thread t([&] {
            if (VRAKWorker_enterExclusiveArea(other, nullptr, shared) == 1) {
                waiterIn = true;
                VRAKWorker_leaveExclusiveArea(other, nullptr, shared);
            }
        });
        // The leave below needs a waiter that is already asleep, otherwise there would be nobody
        // to wake and the race under test would not occur.
        ASSERT_TRUE(pollUntil([&] { return word() == 2u; })) << "a sleeping waiter; round " << round;
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, shared), 1);
        // Competes with the woken waiter for the area. If waiterIn is still false afterwards, the
        // main thread won and the waiter has to queue.
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, shared), 1);
        if (!waiterIn.load()) {
            EXPECT_TRUE(pollUntil([&] { return word() == 6u; })) << "the woken waiter queues; round " << round;
            // With the word at 6, the same leave and enter pair gives a different result: the
            // enter returns only after the waiter has had its turn, so waiterIn must be true.
            ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, shared), 1);
            ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, shared), 1);
            EXPECT_TRUE(waiterIn.load()) << "the queued waiter went first; round " << round;
            queued = true;
        }
        // Both outcomes reach this point with the area held by worker_ exactly once, so one leave
        // frees it. The waiter may still need that leave before the join can return.
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, shared), 1);
        t.join();
    }
    EXPECT_TRUE(queued) << "no round had its waiter lose the area after its wake-up";
    EXPECT_EQ(word(), 0u) << "free, with no waiter left";
    EXPECT_EQ(shared->owner, nullptr);
}

/* Contended areas: the lock word's waiters sleep in the kernel and are woken
 * by the give. Each thread's worker enters (and re-enters) one shared area and
 * changes a plain counter under it; mutual exclusion keeps every increment. */
TEST_F(ExclusiveAreaTest, ContendedAreaExcludesEveryOtherHolder)
{
    VRAKExclusiveArea *shared = area(3, "shared");
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    int64_t counter = 0;
    std::atomic<int> failures{0};
    // Each thread gets its own worker. Ownership is recorded per worker, so threads sharing one
    // would pass as the same holder and re-enter instead of waiting.
    std::vector<VRAKWorker *> workers;
    for (int i = 0; i < kThreads; ++i) {
        workers.push_back(VRAKWorkerFactory_createWorker(factory_, "contender"));
        ASSERT_NE(workers.back(), nullptr);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The worker pointer is copied into the lambda, because i keeps changing in the starting
        // thread while the new thread runs. The counter and the area are shared by reference.
        threads.emplace_back([&, w = workers[i]] {
            for (int k = 0; k < kRounds; ++k) {
                // Enters twice, so the second call takes the re-entry path while other threads are
                // competing for the area.
                if (VRAKWorker_enterExclusiveArea(w, nullptr, shared) != 1 ||
                    VRAKWorker_enterExclusiveArea(w, nullptr, shared) != 1) {
                    ++failures;
                    return;
                }
                // The increment is split into a read and a write with an occasional yield between
                // them, at k = 0, 64, 128 and so on. If two workers were inside together, one
                // would overwrite the other's increment and the final sum would be too small.
                const int64_t seen = counter;
                if ((k & 63) == 0) {
                    std::this_thread::yield(); /* let the others queue up */
                }
                counter = seen + 1;
                // Between the two enters and the two leaves, the area must show this worker as
                // owner with a count of 2. Any other value means another thread got in or a count
                // was lost.
                if (shared->owner != w || shared->enteredCount != 2) {
                    ++failures;
                }
                // One leave for each enter; the area is released for the others at the second.
                VRAKWorker_leaveExclusiveArea(w, nullptr, shared);
                VRAKWorker_leaveExclusiveArea(w, nullptr, shared);
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // Four threads with 20000 rounds each must give 80000. The cast makes the multiplication
    // 64-bit.
    EXPECT_EQ(counter, (int64_t)kThreads * kRounds);
    EXPECT_EQ(shared->owner, nullptr);
    EXPECT_EQ(shared->enteredCount, 0);
    EXPECT_EQ(shared->mutex, 0u) << "free, with no waiter left";
    for (VRAKWorker *w : workers) {
        EXPECT_EQ(w->highestEa, nullptr);
        VRAKWorkerFactory_destroyWorkerEx(factory_, w, w);
    }
}

/* Tight loopers (a writing thread taking the area again right after each
 * give) against holders that keep the area across a yield or a short sleep,
 * more threads than this machine gives a test: every interleaving of wake-ups,
 * lost takes and queued newcomers must end with each round counted once and
 * the word free with no waiter left (a word kept for a sleeper that no longer
 * exists would leave the next newcomer asleep for good). */
struct LoopersAndHolders {
    const char *name;
    int loopers;
    int holders;
    int holdEvery; /* a holder keeps the area across a pause every this many rounds */
    bool sleepInHold;
};

// Adds the parameter interface to the existing fixture. WithParamInterface is used instead of
// TestWithParam because the latter would bring in a second gtest Test base class.
class ContendedMixTest : public ExclusiveAreaTest, public ::testing::WithParamInterface<LoopersAndHolders> {};

TEST_P(ContendedMixTest, EveryRoundIsCountedOnceAndTheWordEndsFree)
{
    const LoopersAndHolders mix = GetParam();
    VRAKExclusiveArea *shared = area(3, "shared");
    constexpr int kRounds = 5000;
    const int threadCount = mix.loopers + mix.holders;
    int64_t counter = 0;
    std::atomic<int> failures{0};
    std::vector<VRAKWorker *> workers;
    for (int i = 0; i < threadCount; ++i) {
        workers.push_back(VRAKWorkerFactory_createWorker(factory_, "contender"));
        ASSERT_NE(workers.back(), nullptr);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        // The first indices are loopers and the rest are holders: with 1 looper and 7 holders,
        // index 0 loops and 1 to 7 hold.
        const bool holder = i >= mix.loopers;
        threads.emplace_back([&, holder, w = workers[i]] {
            for (int k = 0; k < kRounds; ++k) {
                if (VRAKWorker_enterExclusiveArea(w, nullptr, shared) != 1) {
                    ++failures;
                    return;
                }
                const int64_t seen = counter;
                // With holdEvery 8 a holder pauses in rounds 0, 8, 16 and so on, which is 625 of
                // its 5000 rounds. The pause falls between reading and writing the counter, so a
                // second thread inside would show up as a lost increment.
                if (holder && k % mix.holdEvery == 0) {
                    if (mix.sleepInHold) {
                        std::this_thread::sleep_for(std::chrono::microseconds(20));
                    } else {
                        std::this_thread::yield();
                    }
                }
                counter = seen + 1;
                VRAKWorker_leaveExclusiveArea(w, nullptr, shared);
                // One round after each long hold, the holder yields without owning the area, so
                // that it does not always compete for it again straight away.
                if (holder && k % mix.holdEvery == 1) std::this_thread::yield();
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // Each of the three mixes has 8 threads, so the expected total is 8 times 5000, or 40000.
    EXPECT_EQ(counter, (int64_t)threadCount * kRounds);
    EXPECT_EQ(shared->mutex, 0u) << "free, with no waiter left";
    for (VRAKWorker *w : workers) {
        VRAKWorkerFactory_destroyWorkerEx(factory_, w, w);
    }
}

// The generator returns the mix's own name. gtest accepts only letters, digits and underscores
// there and requires the names to be unique, so new entries must keep to that.
INSTANTIATE_TEST_SUITE_P(Mixes, ContendedMixTest,
                         ::testing::Values(LoopersAndHolders{"oneLooperManyYieldingHolders", 1, 7, 8, false},
                                           LoopersAndHolders{"manyLoopersOneSleepingHolder", 7, 1, 16, true},
                                           LoopersAndHolders{"halfAndHalfSleeping", 4, 4, 64, true}),
                         [](const ::testing::TestParamInfo<LoopersAndHolders> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST_F(ExclusiveAreaTest, TimeBasedLoggingTimesOnlyTheTrackedLevel)
{
    // Adds warnings to the mask and leaves the bits that are already set as they are.
    VRAKLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    VRAKExclusiveArea *tracked = area(10, "tracked");
    VRAKExclusiveArea *other = area(11, "other");
    /* Default: infinite threshold, nothing is timed. */
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, tracked), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, tracked), 1);
    EXPECT_EQ(countLogged("seconds owning"), 0);

    // A hold is reported when it exceeds the threshold, not when it equals it. With a threshold of
    // zero, the 5 ms sleep inside the area gives a hold that is clearly longer.
    struct ORXNtpTime zero = {0, 0};
    VRAKWorker_setEaTimeBasedLoggingLevelAndThreshold(factory_, 10, &zero);
    EXPECT_EQ(countLogged("dds.participant.logging.time_based_logging.ea.timeout property set to "
                          "non-default value."),
              1);
    // Setting level 10 produces no message about the tracked level; the changed time-out is the
    // one announced.
    EXPECT_EQ(countLogged("ea.tracked_level property"), 0);
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, other), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, other), 1);
    EXPECT_EQ(countLogged("seconds owning"), 0) << "level 11 is not the tracked level";

    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, tracked), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, tracked), 1);
    EXPECT_EQ(countLogged("seconds owning the EA with level '10', which exceeds the threshold "
                          "configured in 'dds.participant.logging.time_based_logging.ea.timeout'"),
              1);

    /* Another factory keeps its own (infinite) threshold, and a threshold set
     * back to infinite stops the timing: each factory's settings decide,
     * whatever was ever set elsewhere in the process. */
    VRAKWorkerFactory *quiet = VRAKWorkerFactory_new(16);
    ASSERT_NE(quiet, nullptr);
    VRAKWorker *quietWorker = VRAKWorkerFactory_createWorker(quiet, "quiet");
    ASSERT_NE(quietWorker, nullptr);
    // The same area, of the tracked level, is entered by a worker of another factory. The settings
    // are taken from the worker's factory, not from the area's.
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(quietWorker, nullptr, tracked), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(quietWorker, nullptr, tracked), 1);
    // The captured messages are not cleared in between, so the count of 1 is the earlier report
    // and this hold added none.
    EXPECT_EQ(countLogged("seconds owning"), 1) << "the other factory's worker is not timed";
    VRAKWorkerFactory_delete(quiet);

    struct ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    // The level stays at 10 and just the threshold changes, so the missing message in the next
    // hold is due to the infinite threshold alone.
    VRAKWorker_setEaTimeBasedLoggingLevelAndThreshold(factory_, 10, &infinite);
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, tracked), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, tracked), 1);
    EXPECT_EQ(countLogged("seconds owning"), 1) << "timing is off again";
}

/* Leave pairs with the caller's own enter; a second leave of an area already
 * left must still not unlink anything from the held list it was in. */
TEST_F(ExclusiveAreaTest, SecondLeaveOfALeftAreaKeepsTheHeldList)
{
    VRAKExclusiveArea *low = area(1, "low");
    VRAKExclusiveArea *high = area(2, "high");
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, low), 1);
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, high), 1);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, high), 1);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, high), 1);
    EXPECT_EQ(worker_->highestEa, low);
    EXPECT_EQ(VRAKInlineList_getSize(&worker_->eaList), 1);
    // First and last both point at low, so the list is still a proper one-element list with both
    // ends intact, which the size alone would not show.
    EXPECT_EQ(VRAKInlineList_getFirst(&worker_->eaList), &low->node);
    EXPECT_EQ(VRAKInlineList_getLast(&worker_->eaList), &low->node);
    EXPECT_EQ(high->owner, nullptr);
    EXPECT_EQ(high->enteredCount, 0);
    EXPECT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, low), 1);
    EXPECT_EQ(VRAKInlineList_getFirst(&worker_->eaList), nullptr);
    EXPECT_EQ(worker_->highestEa, nullptr);
}

/* Calls asked for while areas are held wait for the leave of the last one,
 * whichever leave path gives it (the tracked one times the hold), and run
 * once each in the order asked; re-entrant and out-of-order inner leaves
 * make none of them. */
TEST_F(ExclusiveAreaTest, WaitingCallsRunAtTheLeaveOfTheLastHeldArea)
{
    struct Log {
        std::vector<int> order;
    } log;
    struct Call {
        Log *log;
        int id;
        // Calls are passed as a function and a void pointer, so each Call object carries its own
        // id and the log to write to. The objects must stay alive until the call has run.
        static void run(void *argument)
        {
            auto *c = static_cast<Call *>(argument);
            c->log->order.push_back(c->id);
        }
    };
    Call first{&log, 1}, second{&log, 2}, third{&log, 3};
    VRAKExclusiveArea *low = area(10, "low");
    VRAKExclusiveArea *high = area(11, "high");
    // An hour is finite, so the hold is timed, yet far longer than the test's holds, so no hold
    // gets near the threshold.
    struct ORXNtpTime hour = {3600, 0};
    // The second pass repeats the whole sequence with level 10, the level of low, being tracked.
    // The order log is cleared so the expected lists are the same in both passes.
    for (bool tracked : {false, true}) {
        SCOPED_TRACE(tracked ? "tracked" : "untracked");
        if (tracked) VRAKWorker_setEaTimeBasedLoggingLevelAndThreshold(factory_, 10, &hour);
        log.order.clear();
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, low), 1);
        ASSERT_EQ(VRAKWorker_callWithoutAreas(worker_, Call::run, &first), 1);
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, high), 1);
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, high), 1);
        ASSERT_EQ(VRAKWorker_callWithoutAreas(worker_, Call::run, &second), 1);
        // This leave undoes the re-entry: the count of high goes from 2 to 1, the area stays held
        // and no call is made.
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, high), 1);
        ASSERT_EQ(VRAKWorker_callWithoutAreas(worker_, Call::run, &third), 1);
        /* The lower area first, out of order: the higher one is still held. */
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, low), 1);
        EXPECT_TRUE(log.order.empty());
        // The second leave of high releases the last area held, so the three calls run inside it,
        // before it returns.
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, high), 1);
        EXPECT_EQ(log.order, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(worker_->callCount, 0);
        // A further enter and leave with nothing waiting shows that calls already made were
        // removed: the log stays at three entries.
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, low), 1);
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, low), 1);
        EXPECT_EQ(log.order.size(), 3u) << "each call is made once";
    }
}

/* With no area held a call is made at once; a null worker or function and
 * a call beyond the capacity are refused without keeping anything, so the
 * caller does the work itself. */
TEST_F(ExclusiveAreaTest, CallWithoutAreasIsMadeAtOnceOrRefusedWhenItCannotWait)
{
    int made = 0;
    // Captures nothing, so it converts to the plain function pointer the call takes; the counter
    // is reached through the argument.
    auto count = [](void *argument) { ++*static_cast<int *>(argument); };
    ASSERT_EQ(VRAKWorker_callWithoutAreas(worker_, count, &made), 1);
    EXPECT_EQ(made, 1);
    // Both refusals return 0 without running the function: made stays at 1, as the check further
    // down confirms.
    EXPECT_EQ(VRAKWorker_callWithoutAreas(nullptr, count, &made), 0);
    EXPECT_EQ(VRAKWorker_callWithoutAreas(worker_, nullptr, &made), 0);

    VRAKExclusiveArea *a = area(10, "a");
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, a), 1);
    // Fills every waiting place while the area is held, so the next request is the first that
    // finds no room.
    for (int i = 0; i < VRAK_WORKER_CALL_CAPACITY; ++i) {
        ASSERT_EQ(VRAKWorker_callWithoutAreas(worker_, count, &made), 1);
    }
    EXPECT_EQ(VRAKWorker_callWithoutAreas(worker_, count, &made), 0);
    EXPECT_EQ(made, 1) << "nothing is made while the area is held";
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, a), 1);
    // One call was made at once at the start, and the rest are the waiting calls that were
    // accepted.
    EXPECT_EQ(made, 1 + VRAK_WORKER_CALL_CAPACITY) << "the refused call was not kept";
}

/* A waiting call may enter and leave areas and ask for further calls: the
 * calls asked for before it still run before those it asks for, and a call
 * that returns holding an area holds back the rest until that leave. */
TEST_F(ExclusiveAreaTest, WaitingCallThatUsesAreasKeepsTheOrder)
{
    // The callbacks capture nothing, so the worker, the area they use and the order log are handed
    // to them in this struct.
    struct State {
        VRAKWorker *worker;
        VRAKExclusiveArea *area;
        std::vector<int> order;
    };
    VRAKExclusiveArea *outer = area(10, "outer");
    VRAKExclusiveArea *inner = area(12, "inner");
    State state{worker_, inner, {}};
    auto second = [](void *argument) { static_cast<State *>(argument)->order.push_back(2); };
    // Runs at the leave of outer. Its own leave of inner is again a leave of the last held area,
    // while second is still waiting, so call 3 must not overtake call 2.
    auto first = [](void *argument) {
        auto *s = static_cast<State *>(argument);
        s->order.push_back(1);
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(s->worker, nullptr, s->area), 1);
        auto later = [](void *a) { static_cast<State *>(a)->order.push_back(3); };
        ASSERT_EQ(VRAKWorker_callWithoutAreas(s->worker, later, s), 1);
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(s->worker, nullptr, s->area), 1);
    };
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, outer), 1);
    ASSERT_EQ(VRAKWorker_callWithoutAreas(worker_, first, &state), 1);
    ASSERT_EQ(VRAKWorker_callWithoutAreas(worker_, second, &state), 1);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, outer), 1);
    EXPECT_EQ(state.order, (std::vector<int>{1, 2, 3}));

    /* A call that keeps an area: the next one waits for its leave. */
    state.order.clear();
    // Returns with inner still held. The worker is then no longer free of areas, so second has to
    // wait although outer has been left.
    auto keep = [](void *argument) {
        auto *s = static_cast<State *>(argument);
        s->order.push_back(1);
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(s->worker, nullptr, s->area), 1);
    };
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, outer), 1);
    ASSERT_EQ(VRAKWorker_callWithoutAreas(worker_, keep, &state), 1);
    ASSERT_EQ(VRAKWorker_callWithoutAreas(worker_, second, &state), 1);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, outer), 1);
    EXPECT_EQ(state.order, (std::vector<int>{1}));
    // Leaving inner releases the last area, and the call that was held back runs here, giving 1
    // then 2.
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, inner), 1);
    EXPECT_EQ(state.order, (std::vector<int>{1, 2}));
}

/* Enter and leave write an area's line and the worker's from every thread:
 * each record starts a cache line, so no neighbour shares one with it. */
TEST_F(ExclusiveAreaTest, RecordsStartACacheLineOfTheirOwn)
{
    VRAKWorker *other = VRAKWorkerFactory_createWorker(factory_, "other");
    ASSERT_NE(other, nullptr);
    // Covers two areas, two workers and the factory, since each kind of record is allocated
    // separately.
    const void *records[] = {area(1, "a"), area(2, "b"), worker_, other, factory_};
    for (const void *record : records) {
        // An address that is a multiple of 64 starts a cache line on processors with 64-byte
        // lines.
        EXPECT_EQ((uintptr_t)record % 64, 0u) << record;
    }
    VRAKWorkerFactory_destroyWorkerEx(factory_, other, worker_);
}

struct SubtractCase {
    ORXNtpTime later, earlier, expected;
};

class NtpSubtractTest : public ::testing::TestWithParam<SubtractCase> {};

TEST_P(NtpSubtractTest, DifferenceClampsAndBorrows)
{
    // Each case gives the two operands and the exact expected seconds and fraction, so a missed
    // borrow or clamp shows in one of the two fields.
    const SubtractCase &c = GetParam();
    ORXNtpTime result;
    vrakWorkerNtpTimeSubtract(&result, &c.later, &c.earlier);
    EXPECT_EQ(result.sec, c.expected.sec);
    EXPECT_EQ(result.frac, c.expected.frac);
}

// The second case borrows: fraction 1 minus 2 wraps to 0xFFFFFFFF, and the seconds become 5 - 3 -
// 1 = 1. The third and fourth leave the range and clamp to plus or minus 0xFFFFFFFF with fraction
// 0. In the fifth, the borrow alone takes the seconds one below the lower limit, so it clamps too.
INSTANTIATE_TEST_SUITE_P(
    Cases, NtpSubtractTest,
    ::testing::Values(SubtractCase{{5, 10}, {3, 4}, {2, 6}}, SubtractCase{{5, 1}, {3, 2}, {1, 0xFFFFFFFFu}},
                      SubtractCase{{INT64_C(0xFFFFFFFF), 0}, {-INT64_C(0xFFFFFFFF), 0}, {INT64_C(0xFFFFFFFF), 0}},
                      SubtractCase{{-INT64_C(0xFFFFFFFF), 0}, {INT64_C(0xFFFFFFFF), 5}, {-INT64_C(0xFFFFFFFF), 0}},
                      SubtractCase{{0, 0}, {INT64_C(0xFFFFFFFF), 5}, {-INT64_C(0xFFFFFFFF), 0}}),
    [](const auto &caseInfo) {
        // Seconds and fraction both go into the name, so cases that differ only in the fraction
        // still get different names.
        auto text = [](const ORXNtpTime &time) {
            return std::to_string((long long)time.sec) + " " + std::to_string((unsigned long long)time.frac);
        };
        return testsupport::paramName(text(caseInfo.param.later) + " minus " + text(caseInfo.param.earlier));
    });

// The comparison is strict and looks at the seconds first: equal times do not exceed each other,
// and {2, 0} exceeds {1, 5} despite its smaller fraction.
TEST(NtpDurationTest, ExceedsAndPrints)
{
    ORXNtpTime a = {1, 5}, b = {1, 4}, c = {2, 0};
    EXPECT_EQ(vrakWorkerNtpTimeExceeds(&a, &b), 1);
    EXPECT_EQ(vrakWorkerNtpTimeExceeds(&b, &a), 0);
    EXPECT_EQ(vrakWorkerNtpTimeExceeds(&a, &a), 0);
    EXPECT_EQ(vrakWorkerNtpTimeExceeds(&c, &a), 1);
    // The fraction counts units of 1/2^32 second, so 0x80000000 is one half and the result is 2.5.
    ORXNtpTime half = {2, 0x80000000u};
    EXPECT_DOUBLE_EQ(vrakWorkerNtpTimeToDouble(&half), 2.5);
    // Seconds at the maximum are treated specially: the result uses the fraction 0xFFFFFFFE
    // although the field holds 0, which puts it just below 4294967296.
    ORXNtpTime saturated = {INT64_C(0xFFFFFFFF), 0};
    EXPECT_DOUBLE_EQ(vrakWorkerNtpTimeToDouble(&saturated), 4294967295.0 + 0xFFFFFFFEu / 4294967296.0);
}

/* ---- Per-worker objects --------------------------------------------------- */

struct KindCounters {
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
};

// Returns its parameter as the object, so a test can compare the stored pointer with the counters'
// address. Every worker therefore gets the same pointer, and the counts tell separate creations
// apart.
void *createCounted(void *param, VRAKWorker *)
{
    KindCounters *c = static_cast<KindCounters *>(param);
    ++c->created;
    return c;
}

// Counts through the parameter and ignores the object, which is the counters themselves and must
// not be freed.
void destroyCounted(void *, void *param, VRAKWorker *) { ++static_cast<KindCounters *>(param)->destroyed; }

// For kinds that just take up a slot and whose objects are not requested by the tests.
void *createNothing(void *, VRAKWorker *) { return nullptr; }

class ObjectPerWorkerTest : public logtest::LogFixture {};

TEST_F(ObjectPerWorkerTest, DefaultFactoryAcceptsItsMaximumAndNoMore)
{
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(1024);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->capacity, 1024);
    std::vector<VRAKObjectPerWorker *> kinds;
    for (int i = 0; i < 1024; ++i) {
        VRAKObjectPerWorker *k =
            VRAKWorkerFactory_createObjectPerWorker(factory, nullptr, createNothing, nullptr, nullptr, nullptr);
        ASSERT_NE(k, nullptr) << i;
        kinds.push_back(k);
    }
    // The 1025th kind is refused with null and one message, and the count stays at 1024.
    EXPECT_EQ(VRAKWorkerFactory_createObjectPerWorker(factory, nullptr, createNothing, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(countLogged("max. storage count [1024] reached"), 1);
    EXPECT_EQ(VRAKWorkerFactory_getObjectPerWorkerCount(factory), 1024);
    /* A freed slot is the first found again. */
    VRAKObjectPerWorker *freed = kinds[17];
    // The position is copied before the destroy call, because the record must not be read
    // afterwards.
    const int32_t bucket = freed->bucket, index = freed->index;
    VRAKWorkerFactory_destroyObjectPerWorker(factory, freed, nullptr);
    VRAKObjectPerWorker *again =
        VRAKWorkerFactory_createObjectPerWorker(factory, nullptr, createNothing, nullptr, nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->bucket, bucket);
    EXPECT_EQ(again->index, index);
    // Puts the new kind in place of the destroyed one, so the clean-up loop destroys each live
    // kind once.
    kinds[17] = again;
    for (VRAKObjectPerWorker *k : kinds) {
        VRAKWorkerFactory_destroyObjectPerWorker(factory, k, nullptr);
    }
    EXPECT_EQ(VRAKWorkerFactory_getObjectPerWorkerCount(factory), 0);
    VRAKWorkerFactory_delete(factory);
}

TEST_F(ObjectPerWorkerTest, GrowingAddsABucketToEveryWorker)
{
    VRAKLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    // Starts with room for 1024 kinds and may grow to 3000. The second bucket gets the difference,
    // 3000 - 1024 = 1976, and the other buckets stay at 0.
    struct VRAKWorkerFactoryProperty property = {1024, 3000};
    VRAKWorkerFactory *factory = VRAKWorkerFactory_newWithProperty("grow", &property);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->bucketSize[0], 1024);
    EXPECT_EQ(factory->bucketSize[1], 1976);
    for (int i = 2; i < VRAK_WORKER_FACTORY_BUCKET_COUNT; ++i) {
        EXPECT_EQ(factory->bucketSize[i], 0);
    }
    VRAKWorker *w1 = VRAKWorkerFactory_createWorker(factory, "w1");
    VRAKWorker *w2 = VRAKWorkerFactory_createWorker(factory, nullptr);
    ASSERT_NE(w1, nullptr);
    ASSERT_NE(w2, nullptr);
    // Before any growth, a worker has no array for the second bucket.
    EXPECT_EQ(w1->objects[1], nullptr);
    std::vector<VRAKObjectPerWorker *> kinds;
    // Fills the first bucket completely, so that the next kind has to go into the second.
    for (int i = 0; i < 1024; ++i) {
        kinds.push_back(
            VRAKWorkerFactory_createObjectPerWorker(factory, nullptr, createNothing, nullptr, nullptr, nullptr));
        ASSERT_NE(kinds.back(), nullptr);
    }
    // Drops what the set-up logged, so the growth message counted below comes from the next
    // creation.
    logtest::clearCaptured();
    KindCounters counters;
    VRAKObjectPerWorker *k =
        VRAKWorkerFactory_createObjectPerWorker(factory, "late", createCounted, &counters, destroyCounted, &counters);
    ASSERT_NE(k, nullptr);
    // The first kind after the growth takes slot 0 of bucket 1, and workers that already existed
    // receive their second array during that call.
    EXPECT_EQ(k->bucket, 1);
    EXPECT_EQ(k->index, 0);
    EXPECT_EQ(countLogged("Allowed number of thread specific objects is now 3000"), 1);
    EXPECT_NE(w1->objects[1], nullptr);
    EXPECT_NE(w2->objects[1], nullptr);
    /* A worker made after the growth gets both arrays too. */
    VRAKWorker *w3 = VRAKWorkerFactory_createWorker(factory, "w3");
    ASSERT_NE(w3, nullptr);
    EXPECT_NE(w3->objects[1], nullptr);

    // Creating a kind makes no object: w1 has none until it asks for one.
    EXPECT_EQ(VRAKWorker_getObjectCount(w1), 0);
    EXPECT_EQ(VRAKWorker_assertObject(w1, k), &counters);
    EXPECT_EQ(VRAKWorker_assertObject(w1, k), &counters);
    EXPECT_EQ(counters.created.load(), 1) << "made once, on the first request";
    EXPECT_EQ(VRAKWorker_getObjectCount(w1), 1);
    // w3 makes its own object, although the pointer is the same because the callback returns its
    // parameter.
    EXPECT_EQ(VRAKWorker_assertObject(w3, k), &counters);
    EXPECT_EQ(VRAKWorkerFactory_getWorkerCount(factory), 3);

    VRAKWorkerFactory_destroyWorkerEx(factory, w3, w1);
    EXPECT_EQ(counters.destroyed.load(), 1) << "destroying a worker destroys its objects";
    // Destroying the kind destroys the object w1 still has, which brings the count to 2. w2 never
    // asked for one, so it adds nothing.
    VRAKWorkerFactory_destroyObjectPerWorker(factory, k, w1);
    EXPECT_EQ(counters.destroyed.load(), 2);
    EXPECT_EQ(VRAKWorker_getObjectCount(w1), 0);
    for (VRAKObjectPerWorker *kind : kinds) {
        VRAKWorkerFactory_destroyObjectPerWorker(factory, kind, nullptr);
    }
    VRAKWorkerFactory_delete(factory);
}

// A null from the create function is not stored, so two requests run it twice and the worker's
// object count stays 0.
TEST_F(ObjectPerWorkerTest, NullObjectIsRetriedOnTheNextRequest)
{
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(8);
    ASSERT_NE(factory, nullptr);
    VRAKWorker *w = VRAKWorkerFactory_createWorker(factory, "w");
    std::atomic<int> calls{0};
    VRAKObjectPerWorker *k = VRAKWorkerFactory_createObjectPerWorker(
        factory, nullptr,
        [](void *param, VRAKWorker *) -> void * {
            // The parameter is the call counter itself, so each run of the create function is
            // recorded even though it yields no object.
            ++*static_cast<std::atomic<int> *>(param);
            return nullptr;
        },
        &calls, nullptr, nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(VRAKWorker_assertObject(w, k), nullptr);
    EXPECT_EQ(VRAKWorker_assertObject(w, k), nullptr);
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(VRAKWorker_getObjectCount(w), 0);
    VRAKWorkerFactory_destroyObjectPerWorker(factory, k, w);
    VRAKWorkerFactory_delete(factory);
}

TEST_F(ObjectPerWorkerTest, PrintingAndNamingAWorker)
{
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(8);
    VRAKWorker *w = VRAKWorkerFactory_createWorker(factory, nullptr);
    ASSERT_NE(w, nullptr);
    // The worker starts without a name, gets one and then a longer one, so setting must cope with
    // no earlier name and with one that is too short to overwrite in place.
    EXPECT_EQ(VRAKWorker_setName(w, "first"), 1);
    EXPECT_STREQ(w->name, "first");
    EXPECT_EQ(VRAKWorker_setName(w, "second-longer"), 1);
    EXPECT_STREQ(w->name, "second-longer");
    VRAKWorker_printExclusiveAreas(w);
    EXPECT_EQ(countLogged("worker is not in any exclusive areas"), 1);
    // This test does not use the area fixture, so it leaves and destroys the area itself before it
    // deletes the factory.
    VRAKExclusiveArea *a = VRAKWorkerFactory_createExclusiveAreaEx(factory, 4, "printed");
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(w, nullptr, a), 1);
    VRAKWorker_printExclusiveAreas(w);
    EXPECT_EQ(countLogged("name: printed, level: 4, refcount: 0, enteredCount: 1"), 1);
    VRAKWorker_leaveExclusiveArea(w, nullptr, a);
    // A null worker is answered with "not in the area" and a logged message.
    EXPECT_EQ(VRAKWorker_isInExclusiveArea(nullptr, "x"), 0);
    EXPECT_EQ(countLogged("worker is NULL"), 1);
    VRAKWorkerFactory_destroyExclusiveArea(factory, a);
    VRAKWorkerFactory_delete(factory);
}

TEST_F(ObjectPerWorkerTest, GlobalsAndCategoryHook)
{
    EXPECT_EQ(VRAKWorkerGlobals_getWorkerFactory(), nullptr);
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(8);
    VRAKWorkerGlobals_setWorkerFactory(factory);
    EXPECT_EQ(VRAKWorkerGlobals_getWorkerFactory(), factory);
    // The global goes back to null, the state this test expects at its start. The factory itself
    // stays in use below.
    VRAKWorkerGlobals_setWorkerFactory(nullptr);

    /* The log gate asks the worker layer for the activity categories. */
    EXPECT_EQ(ORXLog_g_workerCategoriesMethod, &vrakWorkerGetCategories);
    VRAKWorker *w = VRAKWorkerFactory_createWorker(factory, "cat");
    // A worker without an activity context has no categories.
    EXPECT_EQ(vrakWorkerGetCategories(w), 0u);
    // The context is a local variable that the worker points to, so it has to stay alive until the
    // pointer is cleared near the end.
    struct ORXOsapiContext context = {};
    context.categoryFlags = ORX_LOG_CATEGORY_SECURITY;
    w->activityContext = &context;
    EXPECT_EQ(vrakWorkerGetCategories(w), ORX_LOG_CATEGORY_SECURITY);
    /* With the module masks off, the worker's category opens the gate. */
    VRAKLog_g_instrumentationMask = 0;
    // The category mask is a global, so its old value is kept and put back after the checks.
    const uint32_t saved = ORXLog_g_categoryMask[ORX_LOG_BIT_ERROR];
    ORXLog_g_categoryMask[ORX_LOG_BIT_ERROR] = ORX_LOG_CATEGORY_SECURITY;
    VRAKExclusiveArea *a = VRAKWorkerFactory_createExclusiveAreaEx(factory, 2, "high");
    VRAKExclusiveArea *b = VRAKWorkerFactory_createExclusiveAreaEx(factory, 1, "low");
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(w, nullptr, a), 1);
    // Entering level 1 while holding level 2 is refused, which is a simple way to provoke an error
    // message.
    EXPECT_EQ(VRAKWorker_enterExclusiveArea(w, nullptr, b), 0);
    EXPECT_EQ(countLogged("worker cat deadlock risk"), 1);
    context.categoryFlags = ORX_LOG_CATEGORY_USER;
    // The enter is refused just as before. Only the logging differs, since the worker's category
    // no longer matches the mask.
    EXPECT_EQ(VRAKWorker_enterExclusiveArea(w, nullptr, b), 0);
    EXPECT_EQ(countLogged("worker cat deadlock risk"), 1) << "a category outside the mask stays quiet";
    ORXLog_g_categoryMask[ORX_LOG_BIT_ERROR] = saved;
    VRAKWorker_leaveExclusiveArea(w, nullptr, a);
    // Detaches the local context before the worker's factory is deleted and the context goes out
    // of scope.
    w->activityContext = nullptr;
    VRAKWorkerFactory_destroyExclusiveArea(factory, a);
    VRAKWorkerFactory_destroyExclusiveArea(factory, b);
    VRAKWorkerFactory_delete(factory);
}

} // namespace
