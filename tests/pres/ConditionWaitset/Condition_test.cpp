// Conditions: what a guard condition's trigger leaves in every attached wait
// set, the status condition's enabled statuses and its trigger with and
// without a listener, and the detach of a guard condition on deletion.
#include <gtest/gtest.h>

#include <thread>

#include "pres/ConditionWaitset/ConditionWaitsetFixture.h"
#include "support/AllocFailureWalk.h"

namespace {

using waitsettest::pollUntil;
using waitsettest::millis;

constexpr uint32_t BIT_ENABLED = 1u << 0;
constexpr uint32_t BIT_ENABLED_2 = 1u << 1;
constexpr uint32_t BIT_DISABLED_BY_DEFAULT = 1u << 12;

int gUser = 7;

class ConditionTest : public waitsettest::ConditionWaitsetFixture {
protected:
    void SetUp() override
    {
        ConditionWaitsetFixture::SetUp();
        first_ = PRESWaitSet_new(waitsetEa_, worker_);
        second_ = PRESWaitSet_new(waitsetEa_, worker_);
        ASSERT_NE(first_, nullptr);
        ASSERT_NE(second_, nullptr);
        status_ = {};
        ASSERT_EQ(PRESStatusCondition_initialize(&status_, conditionEa_, worker_), PRES_RETURN_OK);
        PRESStatusCondition_setUserObject(&status_, &gUser);
    }

    void TearDown() override
    {
        EXPECT_EQ(PRESStatusCondition_finalize(&status_, worker_), 1);
        EXPECT_EQ(PRESWaitSet_delete(first_, worker_), 1);
        EXPECT_EQ(PRESWaitSet_delete(second_, worker_), 1);
        ConditionWaitsetFixture::TearDown();
    }

    ConditionNode nodeOf(PRESWaitSet *ws, PRESCondition *c)
    {
        return underArea(ws, [c](PRESWaitSet *s) {
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&s->conditionList); n != nullptr; n = n->next) {
                auto *node = reinterpret_cast<ConditionNode *>(n);
                if (node->condition == c) {
                    return *node;
                }
            }
            return ConditionNode{};
        });
    }

    /* A waiter of ws, asleep, is woken by a status given to a listener and
     * finds the status condition triggered. */
    void expectListenerDeliveryWakes(PRESWaitSet *ws)
    {
        std::atomic<bool> done{false};
        PRESReturnCode_t result = PRES_RETURN_ERROR;
        std::vector<void *> yielded;
        std::thread waiter([&] {
            const ORXNtpTime timeout = millis(30000);
            result = PRESWaitSet_wait(ws, &timeout, partner_);
            if (result == PRES_RETURN_OK) {
                yielded = triggeredObjects(ws, partner_);
                PRESWaitSet_end_wait(ws, partner_);
            }
            done = true;
        });
        EXPECT_TRUE(pollUntil([&] { return waiterSleeps(ws); }));
        PRESStatusCondition_trigger(&status_, BIT_ENABLED, 1, worker_);
        EXPECT_TRUE(pollUntil([&] { return done.load(); }));
        waiter.join();
        EXPECT_EQ(result, PRES_RETURN_OK);
        EXPECT_EQ(yielded, std::vector<void *>{&gUser});
    }

    int32_t value(PRESCondition *c) { return __atomic_load_n(&c->triggerValue, __ATOMIC_ACQUIRE); }
    PRESCondition *status() { return &status_.parent; }

    PRESWaitSet *first_ = nullptr;
    PRESWaitSet *second_ = nullptr;
    PRESStatusCondition status_;
};

TEST_F(ConditionTest, SettingAGuardTwiceMarksItOnceAndCountsTwoEventsInEveryWaitSet)
{
    PRESGuardCondition *g = PRESGuardCondition_new(&gUser, conditionEa_, worker_);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(PRESWaitSet_attach_condition(first_, &g->parent, worker_, nullptr), PRES_RETURN_OK);
    ASSERT_EQ(PRESWaitSet_attach_condition(second_, &g->parent, worker_, nullptr), PRES_RETURN_OK);
    int32_t enabled = -1;
    ASSERT_EQ(PRESCondition_set_trigger_value(&g->parent, &enabled, PRES_CONDITION_TRIGGER_SET, worker_), 1);
    EXPECT_EQ(enabled, 1);
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(g, 5, worker_), 1);
    for (PRESWaitSet *ws : {first_, second_}) {
        EXPECT_EQ(nodeOf(ws, &g->parent).triggered, 1);
        EXPECT_EQ(underArea(ws, [](PRESWaitSet *s) { return s->triggeredCount; }), 1);
        EXPECT_EQ(underArea(ws, [](PRESWaitSet *s) { return s->eventCount; }), 2);
    }
    /* Masked in both: the trigger still reaches them, enabled-out says 0. */
    ASSERT_EQ(PRESWaitSet_mask_condition(first_, &g->parent, 0, worker_), PRES_RETURN_OK);
    ASSERT_EQ(PRESWaitSet_mask_condition(second_, &g->parent, 0, worker_), PRES_RETURN_OK);
    ASSERT_EQ(PRESCondition_set_trigger_value(&g->parent, &enabled, PRES_CONDITION_TRIGGER_CLEAR, worker_), 1);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(value(&g->parent), 0);
    EXPECT_EQ(nodeOf(first_, &g->parent).triggered, 0);
    /* A value outside 0..2 is reported by the wait sets and changes nothing. */
    logtest::clearCaptured();
    ASSERT_EQ(PRESCondition_set_trigger_value(&g->parent, nullptr, 3, worker_), 1);
    EXPECT_EQ(logtest::countLogged("Unexpected trigger value"), 2) << logtest::allLogged();
    /* The text is the message's only parameter: no parameter part follows. */
    EXPECT_EQ(logtest::countLogged(" | "), 0) << logtest::allLogged();
    EXPECT_EQ(value(&g->parent), 0);
    /* Deleting detaches it from both. */
    ASSERT_EQ(PRESGuardCondition_delete(g, worker_), 1);
    EXPECT_EQ(listedConditions(first_), 0);
    EXPECT_EQ(listedConditions(second_), 0);
}

/* One trigger wakes the waiters of both wait sets the guard is attached to. */
TEST_F(ConditionTest, OneTriggerWakesAWaiterInEachAttachedWaitSet)
{
    PRESGuardCondition *g = PRESGuardCondition_new(&gUser, conditionEa_, worker_);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(PRESWaitSet_attach_condition(first_, &g->parent, worker_, nullptr), PRES_RETURN_OK);
    ASSERT_EQ(PRESWaitSet_attach_condition(second_, &g->parent, worker_, nullptr), PRES_RETURN_OK);
    VRAKWorker *third = VRAKWorkerFactory_createWorker(factory_, "third");
    ASSERT_NE(third, nullptr);
    std::atomic<int> woken{0};
    auto waitOn = [&](PRESWaitSet *ws, VRAKWorker *w) {
        const ORXNtpTime timeout = millis(30000);
        if (PRESWaitSet_wait(ws, &timeout, w) == PRES_RETURN_OK) {
            if (triggeredObjects(ws, w) == std::vector<void *>{&gUser}) {
                ++woken;
            }
            PRESWaitSet_end_wait(ws, w);
        }
    };
    std::thread one([&] { waitOn(first_, partner_); });
    std::thread two([&] { waitOn(second_, third); });
    ASSERT_TRUE(pollUntil([&] { return waiterSleeps(first_) && waiterSleeps(second_); }));
    ASSERT_EQ(PRESGuardCondition_set_trigger_value(g, 1, worker_), 1);
    one.join();
    two.join();
    EXPECT_EQ(woken.load(), 2);
    ASSERT_EQ(PRESGuardCondition_delete(g, worker_), 1);
}

TEST_F(ConditionTest, RemovingAWaitSetThatIsNotListedIsAWarning)
{
    ASSERT_EQ(PRESCondition_enterEa(status(), worker_), PRES_RETURN_OK);
    logtest::clearCaptured();
    EXPECT_EQ(PRESCondition_removeWaitset(status(), first_, worker_), PRES_RETURN_CONDITION_NOT_ATTACHED);
    ASSERT_EQ(PRESCondition_leaveEa(status(), worker_), PRES_RETURN_OK);
    EXPECT_EQ(logtest::loggedLevels(), std::vector<uint32_t>{2u}) << logtest::allLogged();
}

TEST_F(ConditionTest, AStatusTriggersOnlyForEnabledBits)
{
    EXPECT_EQ(status_.enabledStatuses, PRES_STATUS_CONDITION_ENABLED_STATUSES_DEFAULT);
    PRESStatusCondition_trigger(&status_, BIT_DISABLED_BY_DEFAULT, 0, worker_);
    EXPECT_EQ(value(status()), 0);
    EXPECT_EQ(status_.activeStatuses, 0u);
    PRESStatusCondition_trigger(&status_, BIT_ENABLED | BIT_DISABLED_BY_DEFAULT, 0, worker_);
    EXPECT_EQ(value(status()), 1);
    EXPECT_EQ(status_.activeStatuses, BIT_ENABLED | BIT_DISABLED_BY_DEFAULT);
}

TEST_F(ConditionTest, DisablingTheOnlyActiveStatusClearsAndEnablingAChangedOneTriggers)
{
    ASSERT_EQ(PRESWaitSet_attach_condition(first_, status(), worker_, nullptr), PRES_RETURN_OK);
    PRESStatusCondition_trigger(&status_, BIT_ENABLED, 0, worker_);
    ASSERT_EQ(value(status()), 1);
    ASSERT_EQ(nodeOf(first_, status()).triggered, 1);

    const uint32_t withoutBit = PRES_STATUS_CONDITION_ENABLED_STATUSES_DEFAULT & ~BIT_ENABLED;
    ASSERT_EQ(PRESStatusCondition_set_enabled_statuses(&status_, withoutBit, BIT_ENABLED, worker_), PRES_RETURN_OK);
    EXPECT_EQ(status_.activeStatuses, 0u);
    EXPECT_EQ(value(status()), 0);
    EXPECT_EQ(nodeOf(first_, status()).triggered, 0);

    /* Disabling an active status not named as changed also drops the value
     * (it stays active for a later widening). */
    PRESStatusCondition_trigger(&status_, BIT_ENABLED_2, 0, worker_);
    ASSERT_EQ(PRESStatusCondition_set_enabled_statuses(&status_, withoutBit & ~BIT_ENABLED_2, 0, worker_),
              PRES_RETURN_OK);
    EXPECT_EQ(value(status()), 0);
    EXPECT_EQ(status_.activeStatuses, BIT_ENABLED_2);
    __atomic_store_n(&status_.activeStatuses, 0u, __ATOMIC_SEQ_CST);

    ASSERT_EQ(
        PRESStatusCondition_set_enabled_statuses(&status_, BIT_DISABLED_BY_DEFAULT, BIT_DISABLED_BY_DEFAULT, worker_),
        PRES_RETURN_OK);
    EXPECT_EQ(value(status()), 1);
    EXPECT_EQ(status_.activeStatuses & BIT_DISABLED_BY_DEFAULT, BIT_DISABLED_BY_DEFAULT);
    EXPECT_EQ(nodeOf(first_, status()).triggered, 1);
}

/* The trigger is the AND of the active and the enabled statuses, whatever
 * the caller names as changed right now: narrowing away the only active
 * status drops it, widening back to it raises it, another active status
 * that stays enabled keeps it, and reading the status (its bits cleared)
 * leaves nothing to raise. */
TEST_F(ConditionTest, NarrowingAndWideningFollowTheActiveStatusesThatAreEnabled)
{
    ASSERT_EQ(PRESWaitSet_attach_condition(first_, status(), worker_, nullptr), PRES_RETURN_OK);
    const uint32_t all = PRES_STATUS_CONDITION_ENABLED_STATUSES_DEFAULT;
    struct Step {
        const char *name;
        uint32_t active; /* triggered before the step (0: none) */
        uint32_t mask;
        uint32_t current;
        int32_t value;
    };
    const Step steps[] = {
        {"narrow to exclude the active status", BIT_ENABLED, all & ~BIT_ENABLED, 0, 0},
        {"widen to include it again", 0, all, 0, 1},
        {"narrow, naming it as changed", 0, all & ~BIT_ENABLED, BIT_ENABLED, 0},
        {"widen, naming it as changed", 0, all, BIT_ENABLED, 1},
        {"narrow while another active status stays enabled", BIT_ENABLED_2, all & ~BIT_ENABLED, 0, 1},
        {"narrow to none of them", 0, all & ~(BIT_ENABLED | BIT_ENABLED_2), 0, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.active != 0) PRESStatusCondition_trigger(&status_, step.active, 0, worker_);
        ASSERT_EQ(PRESStatusCondition_set_enabled_statuses(&status_, step.mask, step.current, worker_), PRES_RETURN_OK);
        EXPECT_EQ(value(status()), step.value);
        EXPECT_EQ(nodeOf(first_, status()).triggered, step.value);
    }
    /* Both statuses read while disabled: enabling them raises nothing. */
    PRESStatusCondition_clearStatuses(&status_, BIT_ENABLED | BIT_ENABLED_2, worker_);
    ASSERT_EQ(PRESStatusCondition_set_enabled_statuses(&status_, all, 0, worker_), PRES_RETURN_OK);
    EXPECT_EQ(value(status()), 0);
    EXPECT_EQ(status_.activeStatuses, 0u);
}

/* Reading a status clears its bit; the value drops only when no enabled
 * active status is left. */
TEST_F(ConditionTest, ClearingStatusesKeepsTheValueWhileAnEnabledActiveStatusIsLeft)
{
    PRESStatusCondition_trigger(&status_, BIT_ENABLED | BIT_ENABLED_2, 0, worker_);
    PRESStatusCondition_clearStatuses(&status_, BIT_ENABLED, worker_);
    EXPECT_EQ(value(status()), 1);
    /* The other one disabled but still active: nothing enabled is left. */
    ASSERT_EQ(PRESStatusCondition_set_enabled_statuses(
                  &status_, PRES_STATUS_CONDITION_ENABLED_STATUSES_DEFAULT & ~BIT_ENABLED_2, 0, worker_),
              PRES_RETURN_OK);
    ASSERT_EQ(PRESCondition_set_trigger_value(status(), nullptr, PRES_CONDITION_TRIGGER_SET, worker_), 1);
    PRESStatusCondition_clearStatuses(&status_, BIT_ENABLED, worker_);
    EXPECT_EQ(value(status()), 0);
    EXPECT_EQ(status_.activeStatuses, BIT_ENABLED_2);
}

/* A status delivered to a listener: no wait set has the condition enabled
 * (none attached, or masked where attached), so its value is 0 afterwards. */
TEST_F(ConditionTest, AStatusGivenToAListenerLeavesTheValueZeroWithoutAnEnabledWaitSet)
{
    PRESStatusCondition_trigger(&status_, BIT_ENABLED, 0, worker_);
    ASSERT_EQ(value(status()), 1);
    PRESStatusCondition_trigger(&status_, BIT_ENABLED, 1, worker_);
    EXPECT_EQ(value(status()), 0);
    EXPECT_EQ(status_.activeStatuses, BIT_ENABLED); /* untouched */

    ASSERT_EQ(PRESWaitSet_attach_condition(first_, status(), worker_, nullptr), PRES_RETURN_OK);
    ASSERT_EQ(PRESWaitSet_mask_condition(first_, status(), 0, worker_), PRES_RETURN_OK);
    PRESStatusCondition_trigger(&status_, BIT_ENABLED, 0, worker_);
    ASSERT_EQ(value(status()), 1);
    PRESStatusCondition_trigger(&status_, BIT_ENABLED, 1, worker_);
    EXPECT_EQ(value(status()), 0);
    EXPECT_EQ(nodeOf(first_, status()).triggered, 0);
}

/* With an enabled wait set the listener's delivery wakes the waiter and the
 * value is kept. */
TEST_F(ConditionTest, AStatusGivenToAListenerWakesAWaiterOfAnEnabledWaitSet)
{
    ASSERT_EQ(PRESWaitSet_attach_condition(first_, status(), worker_, nullptr), PRES_RETURN_OK);
    expectListenerDeliveryWakes(first_);
    EXPECT_EQ(value(status()), 0);
    EXPECT_EQ(status_.activeStatuses, 0u);
}

/* A listener's delivery to a clear condition skips the condition's area
 * only while no wait set is attached: attaching twice, and attaching and
 * detaching another wait set, leave the one still attached counted. */
TEST_F(ConditionTest, AListenersDeliveryStillReachesTheWaitSetLeftAttached)
{
    ASSERT_EQ(PRESWaitSet_attach_condition(first_, status(), worker_, nullptr), PRES_RETURN_OK);
    ASSERT_EQ(PRESWaitSet_attach_condition(first_, status(), worker_, nullptr), PRES_RETURN_OK);
    ASSERT_EQ(PRESWaitSet_attach_condition(second_, status(), worker_, nullptr), PRES_RETURN_OK);
    ASSERT_EQ(PRESWaitSet_detach_condition(second_, status(), worker_), PRES_RETURN_OK);
    EXPECT_EQ(status()->waitsetCount, 1);
    expectListenerDeliveryWakes(first_);
    ASSERT_EQ(PRESWaitSet_detach_condition(first_, status(), worker_), PRES_RETURN_OK);
    EXPECT_EQ(status()->waitsetCount, 0);
    PRESStatusCondition_trigger(&status_, BIT_ENABLED, 1, worker_);
    EXPECT_EQ(value(status()), 0);
}

/* Every allocation of a guard condition, a wait set and an attach fails in
 * turn; nothing leaks and nothing stays attached. */
TEST_F(ConditionTest, AllocationFailuresLeaveNothingBehind)
{
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESWaitSet *ws = PRESWaitSet_new(waitsetEa_, worker_);
        if (ws == nullptr) {
            return false;
        }
        PRESGuardCondition *g = PRESGuardCondition_new(&gUser, conditionEa_, worker_);
        bool ok = g != nullptr;
        if (ok) {
            const PRESReturnCode_t rc = PRESWaitSet_attach_condition(ws, &g->parent, worker_, nullptr);
            ok = rc == PRES_RETURN_OK;
            EXPECT_TRUE(ok || rc == PRES_RETURN_OUT_OF_RESOURCES);
            EXPECT_EQ(listedWaitsets(&g->parent), ok ? 1 : 0);
            EXPECT_EQ(VRAKInlineList_getSize(&ws->conditionList), ok ? 1 : 0);
            EXPECT_EQ(PRESGuardCondition_delete(g, worker_), 1);
        }
        EXPECT_EQ(PRESWaitSet_delete(ws, worker_), 1);
        return ok;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GE(r.failurePoints, 4);
}

} // namespace
