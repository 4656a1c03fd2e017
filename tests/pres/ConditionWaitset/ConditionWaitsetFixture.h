/* The runtime of the condition and wait-set tests: the worker fixture's
 * factory and test worker, a second worker for the partner thread, two
 * condition areas and a wait-set area at the levels the header fixes, the
 * presentation log's errors and warnings on, and small helpers that read a
 * wait set's state under its area. */
#ifndef tests_pres_ConditionWaitset_ConditionWaitsetFixture_h
#define tests_pres_ConditionWaitset_ConditionWaitsetFixture_h

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pres/ConditionWaitset/Condition.h"
#include "pres/ConditionWaitset/WaitSet.h"
#include "support/Poll.h"
#include "support/WorkerFixture.h"

namespace waitsettest {

using testsupport::pollUntil;

inline ORXNtpTime millis(uint64_t ms)
{
    ORXNtpTime t;
    ORXNtpTime_packFromMillisec(&t, ms);
    return t;
}

inline double millisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class ConditionWaitsetFixture : public workertest::WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        partner_ = VRAKWorkerFactory_createWorker(factory_, "partner");
        ASSERT_NE(partner_, nullptr);
        conditionEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, PRES_CONDITION_EA_LEVEL, "condition");
        otherConditionEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, PRES_CONDITION_EA_LEVEL, "condition2");
        waitsetEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, PRES_WAITSET_EA_LEVEL, "waitset");
        ASSERT_NE(conditionEa_, nullptr);
        ASSERT_NE(otherConditionEa_, nullptr);
        ASSERT_NE(waitsetEa_, nullptr);
    }

    void TearDown() override
    {
        VRAKWorkerFactory_destroyExclusiveArea(factory_, waitsetEa_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, otherConditionEa_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, conditionEa_);
        WorkerFixture::TearDown();
    }

    /* A member of the wait set read under its area by the test's worker
     * (the partner's belongs to the partner thread). */
    template <typename Read>
    auto underArea(PRESWaitSet *ws, Read read)
    {
        VRAKWorker *w = worker_;
        EXPECT_EQ(VRAKWorker_enterExclusiveArea(w, nullptr, ws->ea), 1);
        auto value = read(ws);
        EXPECT_EQ(VRAKWorker_leaveExclusiveArea(w, nullptr, ws->ea), 1);
        return value;
    }

    /* The waiter has left the area and blocks (or is about to) on the
     * semaphore. */
    bool waiterSleeps(PRESWaitSet *ws)
    {
        return underArea(ws, [](PRESWaitSet *s) { return s->sleeping != 0; });
    }

    int32_t listedWaitsets(PRESCondition *c) { return VRAKInlineList_getSize(&c->waitsetList); }
    int32_t listedConditions(PRESWaitSet *ws)
    {
        return underArea(ws, [](PRESWaitSet *s) { return VRAKInlineList_getSize(&s->conditionList); });
    }

    /* The user objects the iteration of triggered conditions yields, inside
     * a successful wait (the caller's worker holds the area). */
    std::vector<void *> triggeredObjects(PRESWaitSet *ws, VRAKWorker *worker, int32_t *countOut = nullptr)
    {
        std::vector<void *> objects;
        const int32_t count = PRESWaitSet_start_conditions_iterator(ws, 1, worker);
        if (countOut != nullptr) {
            *countOut = count;
        }
        void *o;
        while ((o = PRESWaitSet_get_next_condition(ws, 1)) != nullptr) {
            objects.push_back(o);
        }
        PRESWaitSet_end_conditions_iterator(ws, worker);
        return objects;
    }

    VRAKWorker *partner_ = nullptr;
    VRAKExclusiveArea *conditionEa_ = nullptr;
    VRAKExclusiveArea *otherConditionEa_ = nullptr;
    VRAKExclusiveArea *waitsetEa_ = nullptr;
};

} // namespace waitsettest

#endif /* tests_pres_ConditionWaitset_ConditionWaitsetFixture_h */
