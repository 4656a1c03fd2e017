/* The job dispatcher over real event generators: a token bucket's refill
 * event lives in the generator, with pointers to the bucket and to the
 * dispatcher, so shutdown and delete must leave nothing freed under it. Run
 * under ASan: a refill firing into freed memory is reported there. */
#include "event/jobDispatcher/JobDispatcher.h"

#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <thread>

#include "clock/Clock.h"
#include "event/activeGenerator/ActiveGenerator.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "event/timer/Timer.h"
#include "osapi/concurrency/Semaphore.h"
#include "vrak/worker/Worker.h"
#include "support/EventTestSupport.h"
#include "support/Poll.h"

namespace {

using namespace std::chrono_literals;

ORXEventJobDispatcherTokenBucketProperty activeBucket(int64_t periodSec)
{
    ORXEventJobDispatcherTokenBucketProperty p{};
    p.isPassive = 0;
    p.unitsPerToken = 1;
    p.maxTokens = 10;
    p.tokensAddedPerPeriod = 4;
    p.tokensLeakedPerPeriod = -1;
    p.period.sec = periodSec;
    return p;
}

int32_t idleAgent(void *, void *, void *, int32_t granted, VRAKSkiplist *, VRAKWorker *) { return granted; }

ORXEventJobDispatcherProperty dispatcherProperty()
{
    ORXEventJobDispatcherProperty p{};
    const ORXEventJobDispatcherPoolGrowth g = {4, -1, 4};
    p.definedJobPool = g;
    p.definedJobPool.maximal = -1;
    p.scheduledJobPool = g;
    p.agentPool = g;
    p.groupPool = g;
    p.threadPool = g;
    p.tokenBucketPool = g;
    strcpy(p.threadNameIdentifier, "ab123");
    p.threadDestructionTimeout = 1;
    return p;
}

int32_t bucketCount(ORXEventJobDispatcher *d)
{
    EXPECT_EQ(ORXOsapiSemaphore_take(d->mutex, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    const int32_t n = VRAKInlineList_getSize(&d->tokenBucketList);
    ORXOsapiSemaphore_give(d->mutex);
    return n;
}

using testsupport::pollUntil;

/* ---- active generator on a mock clock -------------------------------------- */

class DispatcherOnActiveGenerator : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ORXMockClockProperty clockProperty = {1, ORX_MOCK_CLOCK_KIND_MONOTONIC};
        clock_ = ORXMockClock_new(&clockProperty);
        ASSERT_NE(clock_, nullptr);
        timer_ = ORXEventSmartTimer_new();
        ASSERT_NE(timer_, nullptr);
        workerFactory_ = VRAKWorkerFactory_new(16);
        ASSERT_NE(workerFactory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(workerFactory_, "test");
        generator_ = ORXEventActiveGenerator_new(nullptr, workerFactory_, clock_, &timer_->parent, &generatorListener_,
                                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(generator_, nullptr);
        const ORXEventJobDispatcherProperty p = dispatcherProperty();
        d_ = ORXEventJobDispatcher_new(clock_, &generator_->parent, workerFactory_, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, &p);
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override
    {
        if (generator_ != nullptr) {
            stopGenerator();
        }
        VRAKWorkerFactory_destroyWorkerEx(workerFactory_, worker_, nullptr);
        VRAKWorkerFactory_delete(workerFactory_);
        ORXEventSmartTimer_delete(timer_);
        ORXMockClock_delete(clock_);
    }
    void stopGenerator()
    {
        ASSERT_TRUE(ORXEventActiveGenerator_shutdown(generator_, nullptr));
        ASSERT_TRUE(pollUntil([&] {
            return __atomic_load_n(&generator_->state, __ATOMIC_ACQUIRE) == ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED;
        }));
        ORXEventActiveGenerator_delete(generator_);
        generator_ = nullptr;
    }
    int32_t pendingEvents()
    {
        EXPECT_EQ(ORXOsapiSemaphore_take(generator_->mutex, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        const int32_t n =
            VRAKInlineList_getSize(&generator_->pendingList) + VRAKInlineList_getSize(&generator_->firingList);
        ORXOsapiSemaphore_give(generator_->mutex);
        return n;
    }
    /* Pending events re-armed by a first refill (time at least 100 s). */
    int32_t rearmedEvents()
    {
        EXPECT_EQ(ORXOsapiSemaphore_take(generator_->mutex, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        int32_t n = 0;
        for (VRAKInlineListNode *e = VRAKInlineList_getFirst(&generator_->pendingList); e != nullptr;
             e = VRAKInlineListNode_getNext(e)) {
            n += ((ORXEvent *)e)->time.sec >= 100 ? 1 : 0;
        }
        ORXOsapiSemaphore_give(generator_->mutex);
        return n;
    }
    /* Moves the mock clock and lets the generator thread look at it. */
    void advance(int64_t sec)
    {
        ORXMockClock_advanceSeconds(clock_, sec);
        ORXEventTimer_wakeup(&timer_->parent);
    }

    eventtest::LogCapture log_;
    ORXClock *clock_ = nullptr;
    ORXEventSmartTimer *timer_ = nullptr;
    VRAKWorkerFactory *workerFactory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
    ORXEventActiveGeneratorThreadListener generatorListener_{};
    ORXEventActiveGenerator *generator_ = nullptr;
    ORXEventJobDispatcher *d_ = nullptr;
};

/* Buckets whose refill events sleep far in the future (100 s of mock time):
 * shutdown makes the events due at once, the generator drops them and frees
 * the buckets, and only then may delete free the dispatcher. Later cycles of
 * the generator find nothing of the dispatcher. */
TEST_F(DispatcherOnActiveGenerator, ShutdownLetsPendingRefillEventsDropBeforeDelete)
{
    const ORXEventJobDispatcherTokenBucketProperty bp = activeBucket(100);
    ORXEventJobDispatcherTokenBucket *b1 =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ORXEventJobDispatcherTokenBucket *b2 =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b2, nullptr);
    /* An agent left behind by its owner: shutdown takes it with its bucket. */
    ORXEventJobDispatcherThreadProperty tp{};
    tp.noOsThread = 1;
    ORXEventJobDispatcherThread *t = ORXEventJobDispatcher_assertThread(d_, nullptr, nullptr, &tp);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(ORXEventJobDispatcher_assertAgent(d_, b1, t, idleAgent, nullptr, nullptr), nullptr);

    /* The first refills are due at once and re-arm 100 s later. */
    ASSERT_TRUE(pollUntil([&] { return rearmedEvents() == 2; }));

    ASSERT_TRUE(ORXEventJobDispatcher_preShutdownWakeup(d_));
    ASSERT_TRUE(ORXEventJobDispatcher_shutdown(d_, worker_));
    /* No mock time passes: only the shutdown's re-timing can fire them. */
    EXPECT_TRUE(ORXEventJobDispatcher_delete(d_));
    d_ = nullptr;
    EXPECT_EQ(pendingEvents(), 0);
    advance(250); /* a refill left behind would fire here, into freed memory */
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pendingEvents(), 0);
}

/* A generator that no longer fires keeps the refill event, and with it
 * pointers into the dispatcher: delete then refuses and frees nothing. */
TEST_F(DispatcherOnActiveGenerator, DeleteRefusesWhileTheGeneratorStillHoldsARefillEvent)
{
    const ORXEventJobDispatcherTokenBucketProperty bp = activeBucket(100);
    ASSERT_NE(ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp), nullptr);
    ASSERT_TRUE(pollUntil([&] { return pendingEvents() == 1; }));
    /* Stop the thread but keep the generator (and its events) alive. */
    ASSERT_TRUE(ORXEventActiveGenerator_shutdown(generator_, nullptr));
    ASSERT_TRUE(pollUntil([&] {
        return __atomic_load_n(&generator_->state, __ATOMIC_ACQUIRE) == ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED;
    }));
    ASSERT_TRUE(ORXEventJobDispatcher_preShutdownWakeup(d_));
    ASSERT_TRUE(ORXEventJobDispatcher_shutdown(d_, worker_));
    EXPECT_FALSE(ORXEventJobDispatcher_delete(d_));
    EXPECT_TRUE(log_.contains("token bucket refill event still pending"));
    EXPECT_EQ(bucketCount(d_), 1);
    EXPECT_EQ(pendingEvents(), 1);
    /* Once the generator is gone its events are too; the bucket still waits
     * for its event, so the dispatcher is leaked rather than freed under
     * a generator. Here the test fires the event by hand to clean up. */
    ORXEventListener *listener = &d_->tokenListener;
    ORXEvent *e = (ORXEvent *)VRAKInlineList_getFirst(&generator_->pendingList);
    ASSERT_NE(e, nullptr);
    ORXEventCookie cookie = e->cookie;
    ORXNtpTime now = {0, 0}, newTime = {0, 0}, newSnooze = e->snooze, snooze = e->snooze;
    EXPECT_FALSE(listener->onEvent(listener, &newTime, &newSnooze, &now, &now, &snooze, &cookie, worker_));
    EXPECT_EQ(bucketCount(d_), 0);
    EXPECT_TRUE(ORXEventJobDispatcher_delete(d_));
    d_ = nullptr;
    ORXEventActiveGenerator_delete(generator_);
    generator_ = nullptr;
}

/* An owner whose generator thread has ended may have the shut-down
 * dispatcher free the buckets that only wait for a refill event: a removed
 * bucket and one its owner still held at shutdown both go, and delete then
 * succeeds. Outside the shut-down state the release is refused. */
TEST_F(DispatcherOnActiveGenerator, BucketsOfAStoppedGeneratorAreReleasedForDelete)
{
    const ORXEventJobDispatcherTokenBucketProperty bp = activeBucket(100);
    ORXEventJobDispatcherTokenBucket *removed =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ASSERT_NE(removed, nullptr);
    ASSERT_NE(ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp), nullptr);
    ASSERT_TRUE(pollUntil([&] { return rearmedEvents() == 2; }));
    int32_t kept = -1;
    EXPECT_FALSE(ORXEventJobDispatcher_releaseBucketsOfStoppedGenerator(d_, &kept)) << "still running";
    EXPECT_EQ(bucketCount(d_), 2);
    ASSERT_TRUE(ORXEventJobDispatcher_removeTokenBucket(d_, removed));
    EXPECT_EQ(bucketCount(d_), 2) << "the removed bucket waits for its refill event";

    ASSERT_TRUE(ORXEventActiveGenerator_shutdown(generator_, nullptr));
    ASSERT_TRUE(pollUntil([&] {
        return __atomic_load_n(&generator_->state, __ATOMIC_ACQUIRE) == ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED;
    }));
    ASSERT_TRUE(ORXEventJobDispatcher_preShutdownWakeup(d_));
    EXPECT_FALSE(ORXEventJobDispatcher_releaseBucketsOfStoppedGenerator(d_, &kept)) << "not shut down yet";
    ASSERT_TRUE(ORXEventJobDispatcher_shutdown(d_, worker_));
    EXPECT_EQ(bucketCount(d_), 2);
    ASSERT_TRUE(ORXEventJobDispatcher_releaseBucketsOfStoppedGenerator(d_, &kept));
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(bucketCount(d_), 0);
    EXPECT_FALSE(log_.contains("token bucket refill event still pending"));
    EXPECT_TRUE(ORXEventJobDispatcher_delete(d_));
    d_ = nullptr;
    /* The generator, never run again, only returns the events to its pool. */
    EXPECT_EQ(pendingEvents(), 2);
    ORXEventActiveGenerator_delete(generator_);
    generator_ = nullptr;
}

/* ---- passive generator: shutdown while the refill is being fired ----------- */

struct ShutdownTrigger {
    ORXEventListener parent;
    ORXEventJobDispatcher *d;
    VRAKWorker *worker;
    int32_t shutdownResult = -1;
};

int32_t shutdownFromListener(const ORXEventListener *listener, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *,
                             const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *)
{
    ShutdownTrigger *self = (ShutdownTrigger *)listener;
    if (ORXEventJobDispatcher_preShutdownWakeup(self->d)) {
        self->shutdownResult = ORXEventJobDispatcher_shutdown(self->d, self->worker);
    }
    return 0;
}

/* The refill event is gathered in the same cycle as an event whose listener
 * shuts the dispatcher down: the re-timing posting then makes a second refill
 * event, and the gathered copy must leave the bucket alone; the second one
 * frees it on the next cycle. Freeing twice would be caught by ASan. */
TEST(DispatcherOnPassiveGenerator, RefillReplacedWhileGatheredLeavesTheBucketToItsSuccessor)
{
    eventtest::LogCapture log;
    const ORXMockClockProperty clockProperty = {1, ORX_MOCK_CLOCK_KIND_MONOTONIC};
    ORXClock *clock = ORXMockClock_new(&clockProperty);
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(16);
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory, "test");
    ORXEventPassiveGenerator *generator = ORXEventPassiveGenerator_new(clock, nullptr, nullptr);
    ASSERT_NE(generator, nullptr);
    const ORXEventJobDispatcherProperty p = dispatcherProperty();
    ORXEventJobDispatcher *d =
        ORXEventJobDispatcher_new(clock, &generator->parent, factory, nullptr, nullptr, nullptr, nullptr, nullptr, &p);
    ASSERT_NE(d, nullptr);

    /* Posted before the bucket, so it fires first in the cycle. */
    ShutdownTrigger trigger{{shutdownFromListener}, d, worker};
    const ORXNtpTime zero = {0, 0};
    ORXEventCookie cookie{};
    ASSERT_TRUE(ORXEventGenerator_postEvent(&generator->parent, &zero, &zero, &trigger.parent, &cookie, 0, nullptr));
    const ORXEventJobDispatcherTokenBucketProperty bp = activeBucket(100);
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ASSERT_NE(b, nullptr);

    ASSERT_TRUE(ORXEventPassiveGenerator_fireWithParams(generator, -1, worker, nullptr));
    EXPECT_EQ(trigger.shutdownResult, 1);
    EXPECT_EQ(bucketCount(d), 1) << "the gathered copy must not free the bucket";
    EXPECT_EQ(VRAKInlineList_getSize(&generator->pendingList), 1);
    EXPECT_FALSE(ORXEventJobDispatcher_delete(d)) << "its successor is still pending";

    ASSERT_TRUE(ORXEventPassiveGenerator_fireWithParams(generator, -1, worker, nullptr));
    EXPECT_EQ(VRAKInlineList_getSize(&generator->pendingList), 0);
    EXPECT_EQ(bucketCount(d), 0);
    EXPECT_TRUE(ORXEventJobDispatcher_delete(d));

    ORXEventPassiveGenerator_delete(generator);
    VRAKWorkerFactory_destroyWorkerEx(factory, worker, nullptr);
    VRAKWorkerFactory_delete(factory);
    ORXMockClock_delete(clock);
}

} // namespace
