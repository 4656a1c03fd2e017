/* Every allocation failure while passive and active event generators are
 * made, given events, fired and deleted (the active one with its thread):
 * nothing leaks, nothing is used after it is freed, and a refused post
 * leaves the generator usable. */
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <thread>

#include "clock/Clock.h"
#include "event/activeGenerator/ActiveGenerator.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "event/timer/Timer.h"
#include "osapi/memory/Heap.h"
#include "osapi/threadFactory/ThreadFactory.h"
#include "EventGeneratorTestSupport.h"
#include "support/AllocFailureWalk.h"
#include "vrak/worker/Worker.h"
#include "support/EventTestSupport.h"

namespace {

using eventtest::plus;
using eventtest::seconds;

struct Counter {
    struct ORXEventListener parent;
    std::atomic<int> fired{0};
};

int32_t countEvent(const struct ORXEventListener *listener, struct ORXNtpTime *, struct ORXNtpTime *,
                   const struct ORXNtpTime *, const struct ORXNtpTime *, const struct ORXNtpTime *,
                   const struct ORXEventCookie *, struct VRAKWorker *)
{
    ((Counter *)listener)->fired.fetch_add(1);
    return 0;
}

class GeneratorAllocFailure : public generatortest::MockClockFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MockClockFixture::SetUp());
        counter_.parent.onEvent = countEvent;
    }

    /* Posts events due 1..count seconds from now; refusals are allowed. */
    void post(struct ORXEventGenerator *generator, int count)
    {
        struct ORXNtpTime now = {0, 0};
        ASSERT_EQ(ORXClock_getTime(clock_, &now), 1);
        for (int i = 1; i <= count; ++i) {
            const struct ORXNtpTime time = plus(now, seconds(i));
            const struct ORXNtpTime snooze = {0, 0};
            struct ORXEventCookie cookie;
            memset(&cookie, 0, sizeof(cookie));
            cookie.u.bytes[0] = (unsigned char)i;
            ORXEventGenerator_postEvent(generator, &time, &snooze, &counter_.parent, &cookie, i % 3 == 0 ? 16 : 1,
                                        nullptr);
        }
    }

    /* Shuts the generator down and deletes it once its thread has stopped.
     * A deadline, not a count of short sleeps: on a loaded machine the
     * thread may take long to stop, and a delete before that would keep the
     * generator's blocks past a walk step's count. */
    static void shutDownAndDelete(struct ORXEventActiveGenerator *generator)
    {
        ORXEventActiveGenerator_shutdown(generator, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (__atomic_load_n(&generator->state, __ATOMIC_ACQUIRE) != ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ORXEventActiveGenerator_delete(generator);
    }

    /* Walks the allocations of an active generator's creation, posts, shut
     * down and deletion, its thread's (and, with includeHeaderless, that
     * thread's context records) included. The generator's thread frees its
     * last blocks as it exits, after the state says stopped: counts are
     * compared once they settle. */
    allocwalk::Result walkActiveGenerator(bool includeHeaderless)
    {
        struct ORXEventSmartTimer *timer = ORXEventSmartTimer_new();
        VRAKWorkerFactory *factory = VRAKWorkerFactory_new(16);
        EXPECT_TRUE(timer != nullptr && factory != nullptr);
        struct ORXEventActiveGeneratorThreadListener threadListener = {};
        allocwalk::Options threadWalk;
        threadWalk.waitForThreads = true;
        threadWalk.includeHeaderless = includeHeaderless;
        const allocwalk::Result r = allocwalk::walk(
            [&] {
                struct ORXEventActiveGenerator *generator = ORXEventActiveGenerator_new(
                    "walk", factory, clock_, &timer->parent, &threadListener, nullptr, nullptr, nullptr, nullptr);
                if (generator == nullptr) {
                    return false;
                }
                post(&generator->parent, 4);
                shutDownAndDelete(generator);
                return true;
            },
            threadWalk);
        VRAKWorkerFactory_delete(factory);
        ORXEventSmartTimer_delete(timer);
        return r;
    }

    Counter counter_;
};

TEST_F(GeneratorAllocFailure, PassiveGenerator)
{
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(16);
    ASSERT_NE(factory, nullptr);
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory, "passive");
    ASSERT_NE(worker, nullptr);
    const allocwalk::Result r = allocwalk::walk([&] {
        struct ORXEventPassiveGenerator *generator = ORXEventPassiveGenerator_new(clock_, nullptr, nullptr);
        if (generator == nullptr) {
            return false;
        }
        post(&generator->parent, 6);
        ORXMockClock_advanceSeconds(clock_, 3);
        ORXEventPassiveGenerator_fireWithParams(generator, -1, worker, nullptr);
        ORXEventPassiveGenerator_delete(generator);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 3);
    VRAKWorkerFactory_delete(factory);
}

TEST_F(GeneratorAllocFailure, ActiveGeneratorAndItsThread)
{
    const allocwalk::Result r = walkActiveGenerator(false);
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 3);
}

/* Thread factory whose threads all fail to be set up: each reports the
 * failure as the real start-up does when memory runs out. */
void *startFailingCreate(struct ORXOsapiThreadFactory *, const char *, int32_t, int32_t, int32_t,
                         const struct ORXOsapiCpuBitmap *, ORXOsapiThreadOnSpawnedMethod, void *param)
{
    auto *start = (struct ORXOsapiThreadFactory_onSpawnedWithParam *)param;
    auto *thread = new std::thread([start] {
        if (start->onStartFailed != nullptr) {
            start->onStartFailed(start->threadParam);
        }
        ORXOsapiHeap_freeStructure(start);
    });
    return thread;
}

void startFailingDestroy(struct ORXOsapiThreadFactory *, void *thread)
{
    auto *t = (std::thread *)thread;
    t->join();
    delete t;
}

TEST_F(GeneratorAllocFailure, ThreadThatCannotBeSetUpFailsCreationInsteadOfHanging)
{
    struct ORXEventSmartTimer *timer = ORXEventSmartTimer_new();
    ASSERT_NE(timer, nullptr);
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(16);
    ASSERT_NE(factory, nullptr);
    struct ORXOsapiThreadFactory *threads = ORXOsapiThreadFactory_new(startFailingCreate, startFailingDestroy, nullptr);
    ASSERT_NE(threads, nullptr);
    struct ORXEventActiveGeneratorThreadListener threadListener = {};
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(ORXEventActiveGenerator_new("nostart", factory, clock_, &timer->parent, &threadListener, nullptr,
                                              threads, nullptr, nullptr),
                  nullptr);
    }
    ORXOsapiThreadFactory_delete(threads);
    VRAKWorkerFactory_delete(factory);
    ORXEventSmartTimer_delete(timer);
}

/* The same with real threads: every allocation, the new thread's own context
 * records included, fails once; creation reports it and nothing leaks. */
TEST_F(GeneratorAllocFailure, ActiveGeneratorWhoseThreadContextsFail)
{
    EXPECT_TRUE(walkActiveGenerator(true).completed);
}

} // namespace
