/* Every allocation failure while a job dispatcher is made and given
 * execution threads (with and without an OS thread), a token bucket, an
 * agent, a group and jobs, then shut down and deleted: nothing leaks and the
 * dispatcher can always be taken down. */
#include "event/jobDispatcher/JobDispatcher.h"

#include <gtest/gtest.h>

#include <string.h>

#include "clock/Clock.h"
#include "support/AllocFailureWalk.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/worker/Worker.h"

namespace {

// Accepts each posting and keeps nothing, so no listener is ever called back and no pending event
// can hold up the dispatcher's delete.
int32_t fakePost(ORXEventGenerator *, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *,
                 const ORXEventCookie *, int32_t, const ORXEventActivityInfo *)
{
    return 1;
}

int32_t consumeAll(void *, void *, void *, int32_t, VRAKSkiplist *, VRAKWorker *) { return 0; }

// Tells only equal (0) from different (1) and gives no ordering. Both sides must have at least 8
// readable bytes.
int32_t matchFirstWord(const void *stored, const void *key) { return memcmp(stored, key, 8) == 0 ? 0 : 1; }

void ignoreGroupEvent(ORXEventJobDispatcherGroup *, void *, void *, int32_t, VRAKWorker *) {}

// The factory, worker and clock are made in SetUp, before the walk begins, so the failures it
// meets come from build() and not from the fixture. They are shared by all rounds of the walk and
// must outlive each dispatcher.
class JobDispatcherAllocFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        workerFactory_ = VRAKWorkerFactory_new(64);
        ASSERT_NE(workerFactory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(workerFactory_, "test");
        clock_ = ORXMonotonicClock_new();
        ASSERT_TRUE(worker_ != nullptr && clock_ != nullptr);
        generator_.postEvent = fakePost;
    }
    void TearDown() override
    {
        ORXMonotonicClock_delete(clock_);
        VRAKWorkerFactory_destroyWorkerEx(workerFactory_, worker_, nullptr);
        VRAKWorkerFactory_delete(workerFactory_);
    }

    // Fills the dispatcher as far as allocations allow. A null result is an expected outcome here,
    // not a test failure: what depends on it is skipped, and build() still takes down whatever was
    // made.
    void populate(ORXEventJobDispatcher *d)
    {
        ORXEventJobDispatcherThreadProperty manual{};
        manual.noOsThread = 1;
        ORXEventJobDispatcherThread *manualThread = ORXEventJobDispatcher_assertThread(d, nullptr, nullptr, &manual);
        ORXEventJobDispatcherThreadProperty os{};
        // The result is ignored because nothing below uses this thread; it is there so that
        // shutdown also has a real OS thread to end.
        ORXEventJobDispatcher_assertThread(d, nullptr, nullptr, &os);

        ORXEventJobDispatcherTokenBucketProperty bp{};
        bp.isPassive = 1;
        bp.unitsPerToken = 1;
        bp.maxTokens = 10;
        bp.tokensAddedPerPeriod = 5;
        bp.tokensLeakedPerPeriod = 0;
        bp.period.sec = 1;
        ORXEventJobDispatcherTokenBucket *bucket =
            ORXEventJobDispatcher_assertTokenBucket(d, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
        ORXEventJobDispatcherAgent *agent = nullptr;
        if (bucket != nullptr && manualThread != nullptr) {
            ORXEventJobDispatcherParameters params{};
            agent = ORXEventJobDispatcher_assertAgent(d, bucket, manualThread, consumeAll, &params, nullptr);
        }
        ORXEventJobDispatcherGroupProperty gp = {4, 0, 0xF};
        ORXEventJobDispatcherParameters groupData{};
        groupData.u.words[0] = 1;
        ORXEventJobDispatcherGroup *group =
            ORXEventJobDispatcher_assertGroup(d, matchFirstWord, ignoreGroupEvent, &groupData, &gp);
        // A non-null agent implies that manualThread is non-null as well, so the call at the end
        // needs no check of its own.
        if (group == nullptr || agent == nullptr) {
            return;
        }
        for (uint64_t key = 1; key <= 3; ++key) {
            ORXEventJobDispatcherParameters data{};
            data.u.words[0] = key;
            int32_t result = -1;
            ORXEventJobDispatcherDefinedJob *job =
                ORXEventJobDispatcher_defineJob(d, &result, group, 2, nullptr, &data, worker_);
            // A job that could not be defined is left out and the loop goes on, so later keys are
            // still tried after a failure.
            if (job != nullptr) {
                ORXEventJobDispatcher_scheduleJob(d, &result, agent, job, nullptr, 0, nullptr, nullptr);
            }
        }
        // The manual thread has no OS thread behind it, so its agents run here, on the caller's
        // thread.
        ORXEventJobDispatcher_executeThreadAgentsTestOnly(d, manualThread, worker_);
    }

    // Returns false only when the dispatcher itself could not be made. Failures inside populate()
    // still give true, since a partly filled dispatcher must pass the same three shutdown steps as
    // a full one.
    bool build()
    {
        ORXEventJobDispatcherProperty p{};
        // Starting at one record and growing by one makes the second thread and the later jobs
        // force their pools to grow, which puts those allocations in the walk too.
        const ORXEventJobDispatcherPoolGrowth g = {1, -1, 1};
        p.definedJobPool = g;
        p.scheduledJobPool = g;
        p.agentPool = g;
        p.groupPool = g;
        p.threadPool = g;
        p.tokenBucketPool = g;
        strcpy(p.threadNameIdentifier, "walk");
        p.threadDestructionTimeout = 1;
        ORXEventJobDispatcher *d = ORXEventJobDispatcher_new(clock_, &generator_, workerFactory_, nullptr, nullptr,
                                                             nullptr, nullptr, &listener_, &p);
        if (d == nullptr) {
            return false;
        }
        populate(d);
        // The order matters: wake up, shut down, then delete. EXPECT lets the later steps run even
        // if an earlier one fails, and a fatal assertion could not return from a bool function.
        EXPECT_TRUE(ORXEventJobDispatcher_preShutdownWakeup(d));
        EXPECT_TRUE(ORXEventJobDispatcher_shutdown(d, worker_));
        EXPECT_TRUE(ORXEventJobDispatcher_delete(d));
        return true;
    }

    VRAKWorkerFactory *workerFactory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
    ORXClock *clock_ = nullptr;
    ORXEventGenerator generator_{};
    ORXEventJobDispatcherThreadListener listener_{};
};

TEST_F(JobDispatcherAllocFailure, EveryFailureUnwinds)
{
    /* A dispatcher thread may free its last blocks after shutdown returned:
     * the walk waits for the count to settle. */
    allocwalk::Options options;
    options.waitForThreads = true;
    const allocwalk::Result r = allocwalk::walk([this] { return build(); }, options);
    EXPECT_TRUE(r.completed);
    // Guards against a walk that passes because it hardly met any allocation.
    EXPECT_GT(r.failurePoints, 10);
}

} // namespace
