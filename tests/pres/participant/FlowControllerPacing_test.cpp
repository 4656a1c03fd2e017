/* A flow controller on the job dispatcher of a real participant's facade
 * paces the asynchronous publication agent bound to its bucket: the units
 * granted over two seconds follow the configured tokens per period. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "ParticipantLifecycleFixture.h"
#include "commend/facade/ProtocolService.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "osapi/concurrency/Semaphore.h"
#include "pres/participant/FlowController.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> g_units{0};

/* Each grant the agent used: when, and how many units. */
struct Grant {
    Clock::time_point at;
    int32_t units;
};
std::mutex g_grantsMutex;
std::vector<Grant> g_grants;

/* The publication agent: sends whatever it is granted from its jobs. */
int32_t publish(void *, void *, void *, int32_t granted, VRAKSkiplist *jobs, VRAKWorker *)
{
    int32_t left = granted;
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(jobs); n != nullptr && left > 0;
         n = VRAKSkiplistNode_getNext(n)) {
        auto *job = static_cast<ORXEventJobDispatcherScheduledJob *>(n->userData);
        const int32_t use = job->remainingUnits < left ? job->remainingUnits : left;
        job->remainingUnits -= use;
        left -= use;
    }
    g_units += granted - left;
    if (granted > left) {
        std::lock_guard<std::mutex> lock(g_grantsMutex);
        g_grants.push_back({Clock::now(), granted - left});
    }
    return left;
}

int32_t matchAll(const void *, const void *) { return 0; }

/* Buckets the dispatcher still keeps: a removed bucket is freed by its next
 * refill event. */
int32_t bucketsKept(ORXEventJobDispatcher *dispatcher)
{
    if (!ORXOsapiSemaphore_take(dispatcher->mutex, nullptr)) return -1;
    const int32_t n = VRAKInlineList_getSize(&dispatcher->tokenBucketList);
    ORXOsapiSemaphore_give(dispatcher->mutex);
    return n;
}

class FlowControllerPacing : public ParticipantLifecycleTest {};

TEST_F(FlowControllerPacing, TheRateOverTwoSecondsFollowsTheTokensPerPeriod)
{
    ASSERT_NE(create(&participantProperty_), nullptr) << logtest::allLogged();
    ORXEventJobDispatcher *dispatcher = participant_->facade->jobDispatcher;
    ASSERT_NE(dispatcher, nullptr);
    PRESFlowControllerProperty property{};
    property.scheduling_policy = 0;
    property.token_bucket.isPassive = 0;
    property.token_bucket.unitsPerToken = 1;
    property.token_bucket.maxTokens = 200;
    property.token_bucket.tokensAddedPerPeriod = 200;
    property.token_bucket.tokensLeakedPerPeriod = -1;
    property.token_bucket.period = {0, 0x33333333u}; /* 200 ms: 1000 units a second */
    PRESReturnCode_t reason = 0;
    PRESFlowController *fc =
        PRESParticipant_createFlowController(participant_, &reason, "paced", 0, &property, worker_);
    ASSERT_NE(fc, nullptr) << logtest::allLogged();
    ORXEventJobDispatcherThreadProperty tp{};
    ORXEventJobDispatcherThread *thread = ORXEventJobDispatcher_assertThread(dispatcher, nullptr, nullptr, &tp);
    ASSERT_NE(thread, nullptr);
    ORXEventJobDispatcherAgent *agent = ORXEventJobDispatcher_assertAgent(
        dispatcher, PRESFlowController_getTokenBucket(fc), thread, publish, nullptr, nullptr);
    ASSERT_NE(agent, nullptr);
    ASSERT_EQ(PRESFlowController_changeLocalWriterCount(fc, 1, worker_), 1);
    const ORXEventJobDispatcherGroupProperty gp = {-1, 0, 0};
    ORXEventJobDispatcherParameters data{};
    ORXEventJobDispatcherGroup *group = ORXEventJobDispatcher_assertGroup(dispatcher, matchAll, nullptr, &data, &gp);
    ASSERT_NE(group, nullptr);
    int32_t result = -1;
    ORXEventJobDispatcherDefinedJob *job =
        ORXEventJobDispatcher_defineJob(dispatcher, &result, group, 1 << 30, nullptr, &data, worker_);
    ASSERT_NE(job, nullptr);
    g_units = 0;
    const ORXEventJobDispatcherPriority priority{};
    ORXEventJobDispatcher_scheduleJob(dispatcher, &result, agent, job, &priority, 0, nullptr, nullptr);
    ASSERT_EQ(result, 0);

    EXPECT_TRUE(pollUntil([] { return g_units.load() > 0; }, std::chrono::seconds(5)));
    {
        std::lock_guard<std::mutex> lock(g_grantsMutex);
        g_grants.clear();
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<Grant> grants;
    {
        std::lock_guard<std::mutex> lock(g_grantsMutex);
        grants = g_grants;
    }
    /* The rate between the first and the last refill seen: the units of
     * every refill after the first over the time they took. */
    ASSERT_GE(grants.size(), 5u);
    int64_t units = 0;
    for (size_t i = 1; i < grants.size(); ++i) units += grants[i].units;
    const double seconds = std::chrono::duration<double>(grants.back().at - grants.front().at).count();
    const double rate = (double)units / seconds;
    EXPECT_NEAR(rate, 1000.0, 100.0) << units << " units in " << seconds << " s, " << grants.size() << " grants";

    PRESReturnCode_t destroyReason = 0;
    EXPECT_EQ(PRESParticipant_destroyFlowController(participant_, &destroyReason, fc, worker_), 0);
    EXPECT_EQ(destroyReason, PRES_RETURN_ENTITY_NOT_EMPTY);
    EXPECT_EQ(ORXEventJobDispatcher_finalizeJob(dispatcher, job, worker_), 1);
    EXPECT_EQ(ORXEventJobDispatcher_removeAgent(dispatcher, agent, worker_), 1);
    EXPECT_EQ(ORXEventJobDispatcher_removeThread(dispatcher, thread), 1);
    EXPECT_EQ(ORXEventJobDispatcher_removeGroup(dispatcher, group, worker_), 1);
    ASSERT_EQ(PRESFlowController_changeLocalWriterCount(fc, -1, worker_), 1);
    EXPECT_EQ(PRESParticipant_destroyFlowController(participant_, &destroyReason, fc, worker_), 1)
        << logtest::allLogged();
    /* While the participant runs, the removed bucket's next refill event
     * frees it. */
    EXPECT_TRUE(pollUntil([dispatcher] { return bucketsKept(dispatcher) == 0; }, std::chrono::seconds(5)));
}

/* A destroyed controller's bucket waits for its next refill event, here
 * 100 s away; the participant is taken down at once, so the facade's
 * generator stops with that event still pending. The facade's delete then
 * frees the bucket itself instead of waiting for the event in vain and
 * leaking its dispatcher (ASan reports such a leak). */
TEST_F(FlowControllerPacing, TakingDownRightAfterRemovingAnActiveBucketDeletesTheDispatcher)
{
    ASSERT_NE(create(&participantProperty_), nullptr) << logtest::allLogged();
    ORXEventJobDispatcher *dispatcher = participant_->facade->jobDispatcher;
    PRESFlowControllerProperty property{};
    property.token_bucket.isPassive = 0;
    property.token_bucket.unitsPerToken = 1;
    property.token_bucket.maxTokens = 10;
    property.token_bucket.tokensAddedPerPeriod = 10;
    property.token_bucket.tokensLeakedPerPeriod = 0; /* the first refill shows in the tokens */
    property.token_bucket.period = {100, 0};
    PRESReturnCode_t reason = 0;
    PRESFlowController *fc = PRESParticipant_createFlowController(participant_, &reason, "slow", 0, &property, worker_);
    ASSERT_NE(fc, nullptr) << logtest::allLogged();
    /* A new bucket's first refill fires at once; once it has, the next is
     * 100 s away (a removal before it would free the bucket at once). */
    ORXEventJobDispatcherTokenBucket *bucket = PRESFlowController_getTokenBucket(fc);
    ASSERT_NE(bucket, nullptr);
    ASSERT_TRUE(pollUntil([bucket] { return __atomic_load_n(&bucket->tokens, __ATOMIC_RELAXED) > 0; },
                          std::chrono::seconds(10)))
        << "the first refill";
    const int32_t before = bucketsKept(dispatcher);
    ASSERT_GE(before, 1);
    ASSERT_EQ(PRESParticipant_destroyFlowController(participant_, &reason, fc, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(bucketsKept(dispatcher), before) << "the bucket waits for its refill event";
    takeDown();
    EXPECT_FALSE(logtest::logged("refill event still pending")) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("job dispatcher")) << logtest::allLogged();
}

} // namespace
