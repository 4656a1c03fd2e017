// Wait sets on real threads: a guard condition triggered on one thread wakes
// a wait on another; the trigger-count and wake-up-delay rule; masking,
// attaching during a wait, detaching and deleting; the refused wake-up
// options; wake-ups given once a trigger that holds other areas leaves its
// last one; and 100,000 hand-overs between two threads without a lost
// wake-up.
#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pres/ConditionWaitset/ConditionWaitsetFixture.h"

namespace {

using waitsettest::pollUntil;
using waitsettest::millis;
using waitsettest::millisSince;

int gObjectA = 1;
int gObjectB = 2;

class WaitSetTest : public waitsettest::ConditionWaitsetFixture {
protected:
    void SetUp() override
    {
        ConditionWaitsetFixture::SetUp();
        ws_ = PRESWaitSet_new(waitsetEa_, worker_);
        ASSERT_NE(ws_, nullptr);
        a_ = PRESGuardCondition_new(&gObjectA, conditionEa_, worker_);
        b_ = PRESGuardCondition_new(&gObjectB, otherConditionEa_, worker_);
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
    }

    void TearDown() override
    {
        if (waiter_.joinable()) {
            waiter_.join();
        }
        EXPECT_EQ(PRESGuardCondition_delete(a_, worker_), 1);
        EXPECT_EQ(PRESGuardCondition_delete(b_, worker_), 1);
        if (ws_ != nullptr) {
            EXPECT_EQ(PRESWaitSet_delete(ws_, worker_), 1);
        }
        ConditionWaitsetFixture::TearDown();
    }

    void attach(PRESGuardCondition *c)
    {
        ASSERT_EQ(PRESWaitSet_attach_condition(ws_, &c->parent, worker_, nullptr), PRES_RETURN_OK);
    }

    /* Starts a wait on the partner thread; on success it walks the triggered
     * conditions and ends the wait. */
    void startWaiter(ORXNtpTime timeout)
    {
        done_ = false;
        waiter_ = std::thread([this, timeout] {
            const auto start = std::chrono::steady_clock::now();
            result_ = PRESWaitSet_wait(ws_, &timeout, partner_);
            if (result_ == PRES_RETURN_OK) {
                yielded_ = triggeredObjects(ws_, partner_);
                PRESWaitSet_end_wait(ws_, partner_);
            }
            elapsedMs_ = millisSince(start);
            done_ = true;
        });
        ASSERT_TRUE(pollUntil([&] { return done_.load() || waiterSleeps(ws_); }));
    }

    void joinWaiter()
    {
        ASSERT_TRUE(pollUntil([&] { return done_.load(); }));
        waiter_.join();
    }

    /* A wait with a time-out of 0 on this thread: nothing may be left over. */
    PRESReturnCode_t pollOnce()
    {
        const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
        const PRESReturnCode_t rc = PRESWaitSet_wait(ws_, &zero, worker_);
        if (rc == PRES_RETURN_OK) {
            PRESWaitSet_end_wait(ws_, worker_);
        }
        return rc;
    }

    PRESWaitSet *ws_ = nullptr;
    PRESGuardCondition *a_ = nullptr;
    PRESGuardCondition *b_ = nullptr;
    std::thread waiter_;
    std::atomic<bool> done_{false};
    PRESReturnCode_t result_ = PRES_RETURN_ERROR;
    std::vector<void *> yielded_;
    double elapsedMs_ = 0;
};

TEST_F(WaitSetTest, ASetGuardEndsTheWaitAtOnceAndHoldsTheAreaUntilEndWait)
{
    attach(a_);
    attach(b_);
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    const ORXNtpTime tenSeconds = millis(10000);
    ASSERT_EQ(PRESWaitSet_wait(ws_, &tenSeconds, worker_), PRES_RETURN_OK);
    int32_t count = 0;
    EXPECT_EQ(triggeredObjects(ws_, worker_, &count), std::vector<void *>{&gObjectA});
    EXPECT_EQ(count, 1);
    /* A second wait and the delete are refused while the wait is open, and
     * a trigger of another thread waits for the end of the wait. */
    EXPECT_EQ(PRESWaitSet_wait(ws_, &tenSeconds, worker_), PRES_RETURN_WAITSET_BLOCKED);
    EXPECT_EQ(PRESWaitSet_delete(ws_, worker_), 0);
    std::atomic<bool> triggered{false};
    std::thread trigger([&] {
        PRESGuardCondition_set_trigger_value(b_, 1, partner_);
        triggered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(triggered.load());
    PRESWaitSet_end_wait(ws_, worker_);
    trigger.join();
    EXPECT_TRUE(triggered.load());
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(b_, 0, worker_), 1);
    /* Cleared: a time-out of 0 times out, and the full list is still two. */
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 0, worker_), 1);
    EXPECT_EQ(pollOnce(), PRES_RETURN_TIMEOUT);
    EXPECT_EQ(PRESWaitSet_start_conditions_iterator(ws_, 0, worker_), 2);
    PRESWaitSet_end_conditions_iterator(ws_, worker_);
}

TEST_F(WaitSetTest, AGuardTriggeredOnAnotherThreadWakesTheWait)
{
    attach(a_);
    attach(b_);
    startWaiter(millis(30000));
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(b_, 1, worker_), 1);
    joinWaiter();
    EXPECT_EQ(result_, PRES_RETURN_OK);
    EXPECT_EQ(yielded_, std::vector<void *>{&gObjectB});
}

/* The suite asserts only the lower bound; the figure is printed (an idle
 * machine ends a 50 ms wait between 50 and 70 ms). */
TEST_F(WaitSetTest, ATimeOutEndsNoEarlierThanAsked)
{
    attach(a_);
    for (const int32_t n : {0, 3}) {
        if (n > 1) {
            const ORXNtpTime delay = millis(20);
            ASSERT_EQ(PRESWaitSet_setWakeupOptions(ws_, n, &delay, worker_), PRES_RETURN_OK);
        }
        const ORXNtpTime timeout = millis(50);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(PRESWaitSet_wait(ws_, &timeout, worker_), PRES_RETURN_TIMEOUT);
        const double elapsed = millisSince(start);
        EXPECT_GE(elapsed, 50.0) << "N=" << n;
        printf("50 ms time-out with N=%d ended after %.2f ms\n", n, elapsed);
        RecordProperty(n > 1 ? "timeout50msSlicedMs" : "timeout50msMs", static_cast<int>(elapsed * 1000) / 1000);
        /* Nothing held afterwards: the partner enters at once. */
        EXPECT_EQ(listedConditions(ws_), 1);
    }
}

TEST_F(WaitSetTest, FewerThanNTriggersWakeAtTheEndOfTheSliceAndNTriggersAtOnce)
{
    attach(a_);
    /* Two events (a set, then a set that changes nothing) of N = 3: no give;
     * the slice in which they came ends the wait long before its time-out. */
    const ORXNtpTime slice = millis(100);
    ASSERT_EQ(PRESWaitSet_setWakeupOptions(ws_, 3, &slice, worker_), PRES_RETURN_OK);
    startWaiter(millis(60000));
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    EXPECT_EQ(underArea(ws_, [](PRESWaitSet *s) { return s->eventCount; }), 2);
    joinWaiter();
    EXPECT_EQ(result_, PRES_RETURN_OK);
    EXPECT_EQ(yielded_, std::vector<void *>{&gObjectA});
    EXPECT_GT(elapsedMs_, 0.0);

    /* With a slice far longer than the test, only the third event can end
     * the wait: it gives the semaphore. */
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 0, worker_), 1);
    const ORXNtpTime longSlice = millis(600000);
    ASSERT_EQ(PRESWaitSet_setWakeupOptions(ws_, 3, &longSlice, worker_), PRES_RETURN_OK);
    startWaiter(millis(1200000));
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(b_, 1, worker_), 1); /* not attached: no event */
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    EXPECT_TRUE(waiterSleeps(ws_));
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    joinWaiter();
    EXPECT_EQ(result_, PRES_RETURN_OK);
    EXPECT_EQ(yielded_, std::vector<void *>{&gObjectA});
}

TEST_F(WaitSetTest, AGiveThatArrivesAfterTheTimeOutIsConsumedByThatWait)
{
    attach(a_);
    startWaiter(millis(1000));
    /* Hold the area so that the waiter, once its take has timed out, cannot
     * come back before the trigger has given the semaphore. */
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, waitsetEa_), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    __atomic_store_n(&a_->parent.triggerValue, 1, __ATOMIC_RELEASE);
    PRESWaitSet_trigger_action(ws_, nullptr, &a_->parent, PRES_CONDITION_TRIGGER_SET, 1, worker_);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, waitsetEa_), 1);
    joinWaiter();
    EXPECT_EQ(result_, PRES_RETURN_OK);
    EXPECT_EQ(yielded_, std::vector<void *>{&gObjectA});
    /* No give is left over for the next wait. */
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 0, worker_), 1);
    EXPECT_EQ(pollOnce(), PRES_RETURN_TIMEOUT);
}

/* A masked triggered condition does not end a wait at its start, with one
 * trigger or with slices (N > 1 used to end at the first slice with nothing
 * to iterate); a trigger of it during the wait wakes the waiter and the
 * iteration skips it. */
TEST_F(WaitSetTest, AMaskedTriggeredConditionDoesNotEndTheWaitButItsTriggerWakesIt)
{
    attach(a_);
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    ASSERT_EQ(PRESWaitSet_mask_condition(ws_, &a_->parent, 0, worker_), PRES_RETURN_OK);
    const ORXNtpTime timeout = millis(60);
    EXPECT_EQ(PRESWaitSet_wait(ws_, &timeout, worker_), PRES_RETURN_TIMEOUT);
    const ORXNtpTime slice = millis(10);
    ASSERT_EQ(PRESWaitSet_setWakeupOptions(ws_, 2, &slice, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESWaitSet_wait(ws_, &timeout, worker_), PRES_RETURN_TIMEOUT);

    ASSERT_EQ(PRESWaitSet_setWakeupOptions(ws_, 1, nullptr, worker_), PRES_RETURN_OK);
    startWaiter(millis(30000));
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    joinWaiter();
    EXPECT_EQ(result_, PRES_RETURN_OK);
    EXPECT_TRUE(yielded_.empty());
}

TEST_F(WaitSetTest, UnmaskingOrAttachingATriggeredConditionDuringAWaitWakesIt)
{
    attach(a_);
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    ASSERT_EQ(PRESWaitSet_mask_condition(ws_, &a_->parent, 0, worker_), PRES_RETURN_OK);
    startWaiter(millis(30000));
    ASSERT_EQ(PRESWaitSet_mask_condition(ws_, &a_->parent, 1, worker_), PRES_RETURN_OK);
    joinWaiter();
    EXPECT_EQ(result_, PRES_RETURN_OK);
    EXPECT_EQ(yielded_, std::vector<void *>{&gObjectA});

    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 0, worker_), 1);
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(b_, 1, worker_), 1);
    startWaiter(millis(30000));
    attach(b_);
    joinWaiter();
    EXPECT_EQ(result_, PRES_RETURN_OK);
    EXPECT_EQ(yielded_, std::vector<void *>{&gObjectB});
}

TEST_F(WaitSetTest, AttachTwiceDetachAndDetachAgain)
{
    int32_t already = -1;
    ASSERT_EQ(PRESWaitSet_attach_condition(ws_, &a_->parent, worker_, &already), PRES_RETURN_OK);
    EXPECT_EQ(already, 0);
    ASSERT_EQ(PRESWaitSet_attach_condition(ws_, &a_->parent, worker_, &already), PRES_RETURN_OK);
    EXPECT_EQ(already, 1);
    EXPECT_EQ(listedConditions(ws_), 1);
    EXPECT_EQ(listedWaitsets(&a_->parent), 1);

    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    EXPECT_EQ(underArea(ws_, [](PRESWaitSet *s) { return s->triggeredCount; }), 1);
    EXPECT_EQ(PRESWaitSet_detach_condition(ws_, &a_->parent, worker_), PRES_RETURN_OK);
    EXPECT_EQ(underArea(ws_, [](PRESWaitSet *s) { return s->triggeredCount; }), 0);
    EXPECT_EQ(listedConditions(ws_), 0);
    EXPECT_EQ(listedWaitsets(&a_->parent), 0);
    EXPECT_EQ(pollOnce(), PRES_RETURN_TIMEOUT);

    logtest::clearCaptured();
    EXPECT_EQ(PRESWaitSet_detach_condition(ws_, &a_->parent, worker_), PRES_RETURN_CONDITION_NOT_ATTACHED);
    EXPECT_TRUE(logtest::logged("waitset")) << logtest::allLogged();
    /* Masking a condition that is not attached changes nothing. */
    EXPECT_EQ(PRESWaitSet_mask_condition(ws_, &a_->parent, 0, worker_), PRES_RETURN_OK);
}

/* The wait set's area must be above the condition's: the worker's level rule
 * refuses the other order, and the attach leaves nothing behind. */
TEST_F(WaitSetTest, AWaitSetAreaNotAboveTheConditionsIsRefusedCleanly)
{
    VRAKExclusiveArea *lowEa = VRAKWorkerFactory_createExclusiveAreaEx(factory_, PRES_CONDITION_EA_LEVEL, "low");
    PRESWaitSet *low = PRESWaitSet_new(lowEa, worker_);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(PRESWaitSet_attach_condition(low, &a_->parent, worker_, nullptr), PRES_RETURN_ERROR);
    EXPECT_EQ(listedWaitsets(&a_->parent), 0);
    EXPECT_EQ(VRAKInlineList_getSize(&low->conditionList), 0);
    EXPECT_EQ(worker_->highestEa, nullptr);
    EXPECT_EQ(PRESWaitSet_delete(low, worker_), 1);
    VRAKWorkerFactory_destroyExclusiveArea(factory_, lowEa);
}

TEST_F(WaitSetTest, DeleteIsRefusedDuringAWaitAndOtherwiseDetachesEveryCondition)
{
    attach(a_);
    attach(b_);
    startWaiter(millis(30000));
    EXPECT_EQ(PRESWaitSet_delete(ws_, worker_), 0);
    EXPECT_EQ(listedConditions(ws_), 2);
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    joinWaiter();
    EXPECT_EQ(result_, PRES_RETURN_OK);

    ASSERT_EQ(PRESWaitSet_delete(ws_, worker_), 1);
    ws_ = nullptr;
    EXPECT_EQ(listedWaitsets(&a_->parent), 0);
    EXPECT_EQ(listedWaitsets(&b_->parent), 0);
    /* The conditions go on without it. */
    EXPECT_EQ(PRESGuardCondition_set_trigger_value(b_, 1, worker_), 1);
}

/* Triggers, attach and detach, masks and waits from three threads at once:
 * afterwards the wait set's triggered count matches its nodes, and the nodes
 * match their conditions' values. */
TEST_F(WaitSetTest, ConcurrentTriggersAttachesMasksAndWaitsKeepTheCountsConsistent)
{
    constexpr int ROUNDS = 5000;
    VRAKWorker *triggerWorker = VRAKWorkerFactory_createWorker(factory_, "trigger");
    ASSERT_NE(triggerWorker, nullptr);
    attach(a_);
    attach(b_);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread trigger([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            PRESGuardCondition *g = (i & 1) ? a_ : b_;
            if (PRESGuardCondition_set_trigger_value(g, 1, triggerWorker) != 1 ||
                PRESGuardCondition_set_trigger_value(g, 0, triggerWorker) != 1) {
                ++failures;
            }
        }
        PRESGuardCondition_set_trigger_value(a_, 1, triggerWorker);
    });
    std::thread waiter([&] {
        const ORXNtpTime timeout = millis(1);
        while (!stop.load()) {
            const PRESReturnCode_t rc = PRESWaitSet_wait(ws_, &timeout, partner_);
            if (rc == PRES_RETURN_OK) {
                (void)triggeredObjects(ws_, partner_);
                PRESWaitSet_end_wait(ws_, partner_);
            } else if (rc != PRES_RETURN_TIMEOUT) {
                ++failures;
            }
        }
    });
    for (int i = 0; i < ROUNDS / 10; ++i) {
        if (PRESWaitSet_detach_condition(ws_, &a_->parent, worker_) != PRES_RETURN_OK ||
            PRESWaitSet_attach_condition(ws_, &a_->parent, worker_, nullptr) != PRES_RETURN_OK ||
            PRESWaitSet_mask_condition(ws_, &b_->parent, i & 1, worker_) != PRES_RETURN_OK) {
            ++failures;
        }
    }
    trigger.join();
    stop = true;
    waiter.join();
    EXPECT_EQ(failures.load(), 0);
    underArea(ws_, [&](PRESWaitSet *s) {
        int32_t triggered = 0;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&s->conditionList); n != nullptr; n = n->next) {
            auto *node = reinterpret_cast<ConditionNode *>(n);
            EXPECT_EQ(node->triggered, __atomic_load_n(&node->condition->triggerValue, __ATOMIC_ACQUIRE));
            triggered += node->triggered;
        }
        EXPECT_EQ(s->triggeredCount, triggered);
        EXPECT_EQ(triggered, 1);
        return 0;
    });
}

struct WakeupCase {
    const char *name;
    int32_t n;
    int64_t delayMs; /* -1: null */
    PRESReturnCode_t expected;
};

class WakeupOptions : public WaitSetTest, public ::testing::WithParamInterface<WakeupCase> {};

/* N > 1 with a delay that is not positive would spin without advancing the
 * elapsed time: refused where the options are set, the old ones kept. */
TEST_P(WakeupOptions, AreRefusedOnlyForNAboveOneWithoutAPositiveDelay)
{
    const WakeupCase &c = GetParam();
    ORXNtpTime delay = {0, 0};
    if (c.delayMs > 0) {
        delay = millis(static_cast<uint64_t>(c.delayMs));
    } else if (c.delayMs < -1) {
        delay = {-1, 0};
    }
    const ORXNtpTime *d = c.delayMs == -1 ? nullptr : &delay;
    const ORXNtpTime before = millis(7);
    ASSERT_EQ(PRESWaitSet_setWakeupOptions(ws_, 5, &before, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESWaitSet_setWakeupOptions(ws_, c.n, d, worker_), c.expected);
    int32_t n = 0;
    ORXNtpTime got = {0, 0};
    ASSERT_EQ(PRESWaitSet_getWakeupOptions(ws_, &n, &got, worker_), PRES_RETURN_OK);
    if (c.expected == PRES_RETURN_OK) {
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(ORXNtpTime_compare(&got, c.delayMs == -1 ? &delay : d), 0);
    } else {
        EXPECT_EQ(n, 5);
        EXPECT_EQ(ORXNtpTime_compare(&got, &before), 0);
        EXPECT_TRUE(logtest::logged("BAD PARAMETER")) << logtest::allLogged();
    }
    PRESWaitSet *made = PRESWaitSet_new_ex(c.n, d, waitsetEa_, worker_);
    EXPECT_EQ(made != nullptr, c.expected == PRES_RETURN_OK);
    if (made != nullptr) {
        EXPECT_EQ(PRESWaitSet_delete(made, worker_), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WakeupOptions,
                         ::testing::Values(WakeupCase{"NoneNull", 0, -1, PRES_RETURN_OK},
                                           WakeupCase{"OneZero", 1, 0, PRES_RETURN_OK},
                                           WakeupCase{"TwoPositive", 2, 5, PRES_RETURN_OK},
                                           WakeupCase{"TwoZero", 2, 0, PRES_RETURN_BAD_PARAMETER},
                                           WakeupCase{"ThreeNull", 3, -1, PRES_RETURN_BAD_PARAMETER},
                                           WakeupCase{"TwoNegative", 2, -2, PRES_RETURN_BAD_PARAMETER}),
                         [](const ::testing::TestParamInfo<WakeupCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* Triggers made while the triggering thread holds an area below the
 * conditions' level, as a receive thread holds its participant's area on a
 * listener path: the wake-up waits for the leave of that area. */
class WaitSetUnderAreaTest : public WaitSetTest {
protected:
    void SetUp() override
    {
        WaitSetTest::SetUp();
        outerEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 10, "outer");
        ASSERT_NE(outerEa_, nullptr);
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, outerEa_), 1);
    }

    void TearDown() override
    {
        if (inOuter_) {
            leaveOuter();
        }
        WaitSetTest::TearDown();
        VRAKWorkerFactory_destroyExclusiveArea(factory_, outerEa_);
    }

    void leaveOuter()
    {
        inOuter_ = false;
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, outerEa_), 1);
    }

    /* The waiter stays asleep for a while: its wake-up was not given. */
    void expectStillAsleep()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done_.load());
    }

    VRAKExclusiveArea *outerEa_ = nullptr;
    bool inOuter_ = true;
};

TEST_F(WaitSetUnderAreaTest, TheTriggerChangesTheStateAtOnceAndWakesTheWaiterAtTheLeave)
{
    attach(a_);
    startWaiter(millis(20000));
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    EXPECT_EQ(__atomic_load_n(&a_->parent.triggerValue, __ATOMIC_ACQUIRE), 1);
    EXPECT_EQ(underArea(ws_, [](PRESWaitSet *s) { return s->triggeredCount; }), 1);
    EXPECT_EQ(underArea(ws_, [](PRESWaitSet *s) { return s->reportedCount; }), 1);
    EXPECT_FALSE(waiterSleeps(ws_)); /* the wake-up is claimed */
    expectStillAsleep();
    leaveOuter();
    joinWaiter();
    EXPECT_EQ(result_, PRES_RETURN_OK);
    EXPECT_EQ(yielded_, std::vector<void *>{&gObjectA});
}

/* With the worker's calls full the trigger cannot wait for the leave: it
 * wakes the waiter at once, and the calls made before it still run at the
 * leave. */
TEST_F(WaitSetUnderAreaTest, WithTheWorkersCallsFullTheWakeUpIsGivenAtOnce)
{
    static std::atomic<int> calls{0};
    calls = 0;
    for (int i = 0; i < VRAK_WORKER_CALL_CAPACITY; ++i) {
        ASSERT_EQ(VRAKWorker_callWithoutAreas(
                      worker_, [](void *) { ++calls; }, nullptr),
                  1);
    }
    attach(a_);
    startWaiter(millis(20000));
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    joinWaiter();
    EXPECT_EQ(result_, PRES_RETURN_OK);
    EXPECT_EQ(calls.load(), 0);
    leaveOuter();
    EXPECT_EQ(calls.load(), VRAK_WORKER_CALL_CAPACITY);
}

/* A waiter whose take timed out after its wake-up was claimed waits for the
 * give outside the wait set's area: the claimer, still inside its own area,
 * triggers another condition of the same wait set (which enters that area)
 * before it gives. No give is left over afterwards. */
TEST_F(WaitSetUnderAreaTest, AClaimerThatEntersTheWaitSetAgainBeforeItsGiveReachesATimedOutWaiter)
{
    attach(a_);
    attach(b_);
    startWaiter(millis(100));
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); /* past the waiter's time-out */
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(b_, 1, worker_), 1);
    leaveOuter();
    joinWaiter();
    EXPECT_EQ(result_, PRES_RETURN_OK);
    EXPECT_EQ(yielded_.size(), 2u);
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 0, worker_), 1);
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(b_, 0, worker_), 1);
    EXPECT_EQ(pollOnce(), PRES_RETURN_TIMEOUT);
}

/* Between the trigger and its give the triggered condition is detached and
 * another attached one deleted: the wait set, whose wait is still in
 * progress, refuses its delete, and the give reaches the waiter, which
 * finds nothing left to iterate. */
TEST_F(WaitSetUnderAreaTest, DetachAndDeleteBeforeTheGiveLeaveTheWaitSetToTheWaiter)
{
    attach(a_);
    attach(b_);
    startWaiter(millis(20000));
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(a_, 1, worker_), 1);
    EXPECT_EQ(PRESWaitSet_detach_condition(ws_, &a_->parent, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESGuardCondition_delete(b_, worker_), 1);
    b_ = PRESGuardCondition_new(&gObjectB, otherConditionEa_, worker_);
    ASSERT_NE(b_, nullptr);
    EXPECT_EQ(PRESWaitSet_delete(ws_, worker_), 0);
    expectStillAsleep();
    leaveOuter();
    joinWaiter();
    EXPECT_EQ(result_, PRES_RETURN_OK);
    EXPECT_TRUE(yielded_.empty());
}

/* Two threads hand a turn back and forth, each through its own wait set and
 * guard: 100,000 rounds, none of which may need the time-out. */
TEST_F(WaitSetTest, HundredThousandHandOversLoseNoWakeUp)
{
    constexpr int ROUNDS = 100000;
    PRESWaitSet *back = PRESWaitSet_new(waitsetEa_, worker_);
    ASSERT_NE(back, nullptr);
    attach(a_);
    ASSERT_EQ(PRESWaitSet_attach_condition(back, &b_->parent, worker_, nullptr), PRES_RETURN_OK);
    const ORXNtpTime timeout = millis(20000);
    std::atomic<int> failures{0};

    /* Waits on one wait set, clears its guard, sets the other guard. */
    auto side = [&](PRESWaitSet *waitOn, PRESGuardCondition *mine, PRESGuardCondition *theirs, VRAKWorker *w,
                    bool starts) {
        for (int i = 0; i < ROUNDS; ++i) {
            if (starts && PRESGuardCondition_set_trigger_value(theirs, 1, w) != 1) {
                ++failures;
            }
            if (PRESWaitSet_wait(waitOn, &timeout, w) != PRES_RETURN_OK) {
                ++failures;
                return;
            }
            PRESWaitSet_end_wait(waitOn, w);
            if (PRESGuardCondition_set_trigger_value(mine, 0, w) != 1) {
                ++failures;
            }
            if (!starts && PRESGuardCondition_set_trigger_value(theirs, 1, w) != 1) {
                ++failures;
            }
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::thread partner([&] { side(ws_, a_, b_, partner_, false); });
    side(back, b_, a_, worker_, true);
    partner.join();
    printf("%d hand-overs in %.0f ms\n", ROUNDS, millisSince(start));
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(PRESWaitSet_delete(back, worker_), 1);
}

} // namespace
