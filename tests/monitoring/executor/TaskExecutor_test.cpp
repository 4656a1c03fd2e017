/* The task executor: order and wake-up of single-queue tasks, the one run and
 * the one release of all-queues tasks, dropped tasks, finalization with
 * tasks queued and with the worker waiting for a queue mutex, the refused
 * properties, the worker's thread name, and posting threads over all
 * queues. */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "monitoring/executor/TaskExecutor.h"
#include "osapi/concurrency/Semaphore.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

/* ThreadSanitizer's lock-order graph has no notion of a gate lock: an
 * all-queues post takes the other queues' mutexes while it holds its home
 * mutex, so two posts with different homes form a cycle in that graph,
 * although the executor's all-queues post lock, held around both, keeps
 * them from ever running at once. That one report is suppressed; every
 * other lock order, and every data race, is still checked. */
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions();
extern "C" const char *__tsan_default_suppressions()
{
    return "deadlock:ORX_MonitoringTaskExecutor_postTaskAllQueues\n";
}
#endif

namespace {

using testsupport::pollUntil;

/* What a test posts: counts of its runs and releases. */
struct Payload {
    std::atomic<int> runs{0};
    std::atomic<int> releases{0};
    int sequence = 0;
    bool fail = false;
};

class Rig {
public:
    struct Settings {
        uint32_t queueCount = 1;
        int32_t waitSec = 0;
        uint32_t waitNsec = 0;
        uint32_t cleanupThreshold = 1;
    };

    explicit Rig(const Settings &settings) : settings_(settings)
    {
        for (uint32_t i = 0; i < settings.queueCount; ++i) {
            mutexes_.push_back(ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr));
        }
        DDS_Monitoring_ThreadSettings_t_initialize(&property_.threadSettings);
        property_.threadSettings.stack_size = -1;
        property_.queueCount = settings.queueCount;
        property_.queueMutexes = mutexes_.data();
        property_.taskMemorySize = 256;
        property_.waitPeriod.sec = settings.waitSec;
        property_.waitPeriod.nanosec = settings.waitNsec;
        property_.cleanupThreshold = settings.cleanupThreshold;
        listener_.listenerData = this;
        listener_.onTask = onTask;
        listener_.onBatchEnd = onBatchEnd;
    }

    ~Rig()
    {
        if (executor != nullptr) {
            EXPECT_EQ(1, ORX_MonitoringTaskExecutor_delete(executor));
        }
        DDS_Monitoring_ThreadSettings_t_finalize(&property_.threadSettings);
        for (ORXOsapiSemaphore *m : mutexes_) {
            ORXOsapiSemaphore_delete(m);
        }
    }

    bool start(const char *name = "qMo#######Event")
    {
        executor = ORX_MonitoringTaskExecutor_new(&property_, &listener_, name);
        return executor != nullptr;
    }

    /* Takes and gives a queue mutex, as the executor's owners do. */
    void lock(uint32_t i) { ASSERT_EQ(ORX_OSAPI_SEMAPHORE_STATUS_OK, ORXOsapiSemaphore_take(mutexes_[i], nullptr)); }
    void unlock(uint32_t i) { ASSERT_EQ(ORX_OSAPI_SEMAPHORE_STATUS_OK, ORXOsapiSemaphore_give(mutexes_[i])); }

    int32_t post(uint32_t index, Payload *payload)
    {
        lock(index);
        const int32_t ok = ORX_MonitoringTaskExecutor_postTask(executor, nullptr, index, payload, release);
        unlock(index);
        return ok;
    }

    int32_t postAll(uint32_t home, Payload *payload)
    {
        int32_t posted = 0;
        EXPECT_EQ(1, ORX_MonitoringTaskExecutor_lockAllQueuesPosts(executor));
        lock(home);
        const int32_t ok = ORX_MonitoringTaskExecutor_postTaskAllQueues(executor, &posted, home, payload, release);
        unlock(home);
        EXPECT_EQ(1, ORX_MonitoringTaskExecutor_unlockAllQueuesPosts(executor));
        EXPECT_EQ(ok, posted);
        return ok;
    }

    /* Sequences of the tasks run, in run order (written by the worker only). */
    std::vector<int> runOrder;
    std::atomic<int> batches{0};
    ORX_MonitoringTaskExecutorProperty &property() { return property_; }
    ORX_MonitoringTaskExecutorListener &listener() { return listener_; }
    struct ORX_MonitoringTaskExecutor *executor = nullptr;

private:
    static int32_t onTask(void *data, ORX_MonitoringTaskExecutorTask *task) noexcept
    {
        Rig *rig = static_cast<Rig *>(data);
        Payload *payload = static_cast<Payload *>(task->payload);
        rig->runOrder.push_back(payload->sequence);
        payload->runs.fetch_add(1);
        return payload->fail ? 0 : 1;
    }

    static void onBatchEnd(void *data) noexcept { static_cast<Rig *>(data)->batches.fetch_add(1); }

    static int32_t release(void *p) noexcept
    {
        Payload *payload = static_cast<Payload *>(p);
        payload->releases.fetch_add(1);
        return 1;
    }

public:
    /* Counts the links to payload on queues other than `except`. Only on the
     * worker thread, which alone unlinks (posters append after the tail
     * loaded here, and the links are read atomically). */
    int linkedElsewhere(const void *payload, uint32_t except) const
    {
        int n = 0;
        for (uint32_t i = 0; i < executor->queueCount; ++i) {
            if (i == except) {
                continue;
            }
            ORX_MonitoringTaskExecutorTask *t = __atomic_load_n(&executor->queues[i].head, __ATOMIC_ACQUIRE);
            while (t != nullptr) {
                n += t->payload == payload ? 1 : 0;
                t = __atomic_load_n(&t->next, __ATOMIC_ACQUIRE);
            }
        }
        return n;
    }

private:
    Settings settings_;
    std::vector<ORXOsapiSemaphore *> mutexes_;
    ORX_MonitoringTaskExecutorProperty property_{};
    ORX_MonitoringTaskExecutorListener listener_{};
};

class TaskExecutorTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ORX_MonitoringLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        ORX_MonitoringLog_g_submoduleMask = 0xFFFFFFFFu;
    }
};

Rig::Settings zeroWait(uint32_t queues, uint32_t threshold = 1)
{
    Rig::Settings s;
    s.queueCount = queues;
    s.cleanupThreshold = threshold;
    return s;
}

TEST_F(TaskExecutorTest, ZeroPeriodRunsEveryTaskOnceInPostOrderAndReleasesIt)
{
    Rig rig(zeroWait(1, 1));
    ASSERT_TRUE(rig.start());
    std::vector<Payload> payloads(40);
    for (size_t i = 0; i < payloads.size(); ++i) {
        payloads[i].sequence = (int)i;
        ASSERT_EQ(1, rig.post(0, &payloads[i]));
    }
    ASSERT_TRUE(pollUntil([&] { return payloads.back().releases.load() == 1; }));
    ASSERT_EQ(1, ORX_MonitoringTaskExecutor_delete(rig.executor));
    rig.executor = nullptr;
    for (size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(1, payloads[i].runs.load()) << i;
        EXPECT_EQ(1, payloads[i].releases.load()) << i;
        EXPECT_EQ((int)i, rig.runOrder[i]);
    }
    EXPECT_GE(rig.batches.load(), 1);
}

/* Visited tasks are released once the queue has been visited as many
 * times as the threshold, not before: with a zero period the worker only
 * wakes for posts, so the count decides alone. */
TEST_F(TaskExecutorTest, CleanupWaitsForTheThresholdOfVisits)
{
    Rig rig(zeroWait(1, 3));
    ASSERT_TRUE(rig.start());
    Payload p[3];
    ASSERT_EQ(1, rig.post(0, &p[0]));
    ASSERT_EQ(1, rig.post(0, &p[1]));
    ASSERT_TRUE(pollUntil([&] { return p[1].runs.load() == 1; }));
    EXPECT_EQ(0, p[0].releases.load());
    EXPECT_EQ(0, p[1].releases.load());
    ASSERT_EQ(1, rig.post(0, &p[2]));
    ASSERT_TRUE(pollUntil([&] { return p[2].releases.load() == 1; }));
    EXPECT_EQ(1, p[0].releases.load());
    EXPECT_EQ(1, p[1].releases.load());
}

TEST_F(TaskExecutorTest, NonZeroPeriodPostsDoNotWakeTheWorkerAndFinalizationDoes)
{
    Rig::Settings s = zeroWait(2);
    s.waitSec = 60;
    Rig rig(s);
    ASSERT_TRUE(rig.start());
    std::vector<Payload> payloads(16);
    for (size_t i = 0; i < payloads.size(); ++i) {
        ASSERT_EQ(1, rig.post((uint32_t)(i % 2), &payloads[i]));
    }
    Payload all;
    ASSERT_EQ(1, rig.postAll(1, &all));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0, payloads[0].runs.load());
    /* Finalization wakes the sleeping worker; queued tasks are neither run
     * nor released (their nodes go with the queue memories). */
    ASSERT_EQ(1, ORX_MonitoringTaskExecutor_delete(rig.executor));
    rig.executor = nullptr;
    for (const Payload &p : payloads) {
        EXPECT_EQ(0, p.runs.load());
        EXPECT_EQ(0, p.releases.load());
    }
    EXPECT_EQ(0, all.releases.load());
}

TEST_F(TaskExecutorTest, ShortPeriodRunsTasksAtTheNextWakeUp)
{
    Rig::Settings s = zeroWait(3);
    s.waitNsec = 5000000; /* 5 ms */
    Rig rig(s);
    ASSERT_TRUE(rig.start());
    Payload a, b;
    ASSERT_EQ(1, rig.post(2, &a));
    ASSERT_EQ(1, rig.postAll(0, &b));
    ASSERT_TRUE(pollUntil([&] { return a.releases.load() == 1 && b.releases.load() == 1; }));
    EXPECT_EQ(1, a.runs.load());
    EXPECT_EQ(1, b.runs.load());
}

/* An all-queues task over 1, 2, 3 and 4 queues and every home. */
class AllQueuesTest : public TaskExecutorTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(AllQueuesTest, RunsOnceAndIsReleasedOnceAfterEveryCopyIsUnlinked)
{
    const uint32_t queues = GetParam();
    Rig::Settings s = zeroWait(queues);
    s.waitNsec = 2000000; /* cleanups proceed without further posts */
    Rig rig(s);
    ASSERT_TRUE(rig.start());
    std::vector<Payload> all(queues * 3);
    std::vector<Payload> single(queues * 3);
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(1, rig.post((uint32_t)(i % queues), &single[i]));
        ASSERT_EQ(1, rig.postAll((uint32_t)(i % queues), &all[i]));
    }
    ASSERT_TRUE(pollUntil([&] {
        for (const Payload &p : all) {
            if (p.releases.load() == 0) {
                return false;
            }
        }
        return true;
    }));
    ASSERT_EQ(1, ORX_MonitoringTaskExecutor_delete(rig.executor));
    rig.executor = nullptr;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(1, all[i].runs.load()) << i;
        EXPECT_EQ(1, all[i].releases.load()) << i;
        EXPECT_EQ(1, single[i].runs.load()) << i;
    }
}

/* With a worker that sleeps, an all-queues post leaves exactly one copy on
 * every queue (only the home copy with one queue), all sharing one state. */
TEST_P(AllQueuesTest, PostLinksOneCopyPerQueueWithOneSharedState)
{
    const uint32_t queues = GetParam();
    Rig::Settings s = zeroWait(queues);
    s.waitSec = 60;
    Rig rig(s);
    ASSERT_TRUE(rig.start());
    Payload p;
    const uint32_t home = queues - 1;
    ASSERT_EQ(1, rig.postAll(home, &p));
    int32_t *state = nullptr;
    for (uint32_t i = 0; i < queues; ++i) {
        rig.lock(i);
        ORX_MonitoringTaskExecutorTaskQueue *q = &rig.executor->queues[i];
        EXPECT_EQ(1u, q->count) << i;
        ASSERT_NE(nullptr, q->head);
        EXPECT_EQ(home, q->head->homeIndex);
        EXPECT_EQ(&p, q->head->payload);
        if (state == nullptr) {
            state = q->head->state;
        }
        EXPECT_EQ(state, q->head->state) << i;
        rig.unlock(i);
    }
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(ORX_MONITORING_TASK_EXECUTOR_TASK_STATE_NOT_RUN, *state);
}

INSTANTIATE_TEST_SUITE_P(QueueCounts, AllQueuesTest, ::testing::Values(1u, 2u, 3u, 4u));

/* The release of an all-queues task finds no copy linked on another queue:
 * checked from the release callback itself, on the worker thread. */
struct CheckingPayload {
    Payload payload;
    Rig *rig = nullptr;
    uint32_t home = 0;
    std::atomic<int> copiesAtRelease{-1};
};

int32_t checkingRelease(void *p) noexcept
{
    CheckingPayload *c = static_cast<CheckingPayload *>(p);
    c->copiesAtRelease.store(c->rig->linkedElsewhere(p, c->home));
    c->payload.releases.fetch_add(1);
    return 1;
}

int32_t countingTask(void *, ORX_MonitoringTaskExecutorTask *task) noexcept
{
    /* payload is the first member of CheckingPayload */
    static_cast<Payload *>(task->payload)->runs.fetch_add(1);
    return 1;
}

TEST_F(TaskExecutorTest, AllQueuesPayloadIsReleasedOnlyAfterTheOtherCopiesAreUnlinked)
{
    Rig::Settings s = zeroWait(4, 2);
    s.waitNsec = 1000000;
    Rig rig(s);
    rig.listener().onTask = countingTask;
    ASSERT_TRUE(rig.start());
    std::vector<CheckingPayload> payloads(12);
    for (size_t i = 0; i < payloads.size(); ++i) {
        CheckingPayload &c = payloads[i];
        c.rig = &rig;
        c.home = (uint32_t)(i % 4);
        int32_t posted = 0;
        ASSERT_EQ(1, ORX_MonitoringTaskExecutor_lockAllQueuesPosts(rig.executor));
        rig.lock(c.home);
        ASSERT_EQ(1, ORX_MonitoringTaskExecutor_postTaskAllQueues(rig.executor, &posted, c.home, &c, checkingRelease));
        rig.unlock(c.home);
        ASSERT_EQ(1, ORX_MonitoringTaskExecutor_unlockAllQueuesPosts(rig.executor));
    }
    ASSERT_TRUE(pollUntil([&] {
        for (const CheckingPayload &c : payloads) {
            if (c.payload.releases.load() == 0) {
                return false;
            }
        }
        return true;
    }));
    for (const CheckingPayload &c : payloads) {
        EXPECT_EQ(1, c.payload.runs.load());
        EXPECT_EQ(1, c.payload.releases.load());
        EXPECT_EQ(0, c.copiesAtRelease.load());
    }
}

TEST_F(TaskExecutorTest, FailedTaskIsDroppedWithAWarningAndStillReleased)
{
    Rig rig(zeroWait(2));
    ASSERT_TRUE(rig.start());
    Payload failing, next;
    failing.fail = true;
    ASSERT_EQ(1, rig.post(1, &failing));
    ASSERT_EQ(1, rig.post(1, &next));
    ASSERT_TRUE(pollUntil([&] { return next.releases.load() == 1 && failing.releases.load() == 1; }));
    EXPECT_EQ(1, failing.runs.load());
    EXPECT_EQ(1, next.runs.load());
    EXPECT_EQ(1,
              logtest::countLogged("A task of the concurrencyIndex 1 could not be processed and it will be dropped"));
}

TEST_F(TaskExecutorTest, FinalizationStopsAWorkerWaitingForAQueueMutex)
{
    Rig rig(zeroWait(1));
    ASSERT_TRUE(rig.start());
    Payload p;
    /* The worker runs the task and then waits for the held mutex to clean up. */
    rig.lock(0);
    ASSERT_EQ(1, ORX_MonitoringTaskExecutor_postTask(rig.executor, nullptr, 0, &p, nullptr));
    ASSERT_TRUE(pollUntil([&] { return p.runs.load() == 1; }));
    EXPECT_EQ(1, ORX_MonitoringTaskExecutor_delete(rig.executor));
    rig.executor = nullptr;
    rig.unlock(0);
    EXPECT_EQ(0, p.releases.load());
}

TEST_F(TaskExecutorTest, WorkerCarriesTheGivenThreadName)
{
    Rig rig(zeroWait(1));
    ASSERT_TRUE(rig.start("qMo#####Logging"));
    uint32_t tid = 0;
    ASSERT_TRUE(pollUntil([&] { return (tid = __atomic_load_n(&rig.executor->threadId, __ATOMIC_ACQUIRE)) != 0; }));
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ("qMo#####Logging", name);
}

/* Properties that initialization refuses: nothing is left behind (the
 * sanitizer builds see leaks) and the result is null. */
struct Refused {
    const char *name;
    void (*edit)(ORX_MonitoringTaskExecutorProperty &);
};

class RefusedPropertyTest : public TaskExecutorTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedPropertyTest, NewGivesNull)
{
    Rig rig(zeroWait(2));
    GetParam().edit(rig.property());
    EXPECT_FALSE(rig.start());
    EXPECT_TRUE(logtest::logged("Monitoring executor"));
}

INSTANTIATE_TEST_SUITE_P(
    Properties, RefusedPropertyTest,
    ::testing::Values(Refused{"NoQueue", [](ORX_MonitoringTaskExecutorProperty &p) { p.queueCount = 0; }},
                      Refused{"NoMutexes", [](ORX_MonitoringTaskExecutorProperty &p) { p.queueMutexes = nullptr; }},
                      Refused{"NegativeCpu",
                              [](ORX_MonitoringTaskExecutorProperty &p) {
                                  DDS_LongSeq_set_length(&p.threadSettings.cpu_list, 1);
                                  *DDS_LongSeq_get_reference(&p.threadSettings.cpu_list, 0) = -1;
                              }},
                      Refused{"CpuBeyondBitmap",
                              [](ORX_MonitoringTaskExecutorProperty &p) {
                                  DDS_LongSeq_set_length(&p.threadSettings.cpu_list, 1);
                                  *DDS_LongSeq_get_reference(&p.threadSettings.cpu_list, 0) = 1024;
                              }},
                      Refused{"NanosecondsOfAWholeSecond",
                              [](ORX_MonitoringTaskExecutorProperty &p) { p.waitPeriod.nanosec = 1000000000u; }},
                      Refused{"NegativePeriod", [](ORX_MonitoringTaskExecutorProperty &p) { p.waitPeriod.sec = -1; }}),
    [](const ::testing::TestParamInfo<Refused> &param) { return std::string(param.param.name); });

/* Every allocation of the executor's construction failing in turn: each
 * failure gives null and leaves no block behind. */
TEST_F(TaskExecutorTest, EveryFailedAllocationOfNewLeavesNothing)
{
    Rig rig(zeroWait(3));
    allocwalk::Options options;
    options.callingThreadOnly = true;
    options.waitForThreads = true;
    const allocwalk::Result r = allocwalk::walk(
        [&] {
            ORX_MonitoringTaskExecutor *x =
                ORX_MonitoringTaskExecutor_new(&rig.property(), &rig.listener(), "qMo#######Event");
            if (x == nullptr) {
                return false;
            }
            Payload p;
            rig.lock(0);
            const int32_t posted = ORX_MonitoringTaskExecutor_postTask(x, nullptr, 0, &p, nullptr);
            rig.unlock(0);
            EXPECT_EQ(1, ORX_MonitoringTaskExecutor_delete(x));
            return posted == 1;
        },
        options);
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 2);
}

TEST_F(TaskExecutorTest, PostsOutsideTheQueuesAreRefused)
{
    Rig rig(zeroWait(2));
    ASSERT_TRUE(rig.start());
    Payload p;
    int32_t posted = 7;
    EXPECT_EQ(0, ORX_MonitoringTaskExecutor_postTask(rig.executor, &posted, 2, &p, nullptr));
    EXPECT_EQ(7, posted);
    EXPECT_EQ(0, ORX_MonitoringTaskExecutor_postTaskAllQueues(rig.executor, &posted, 5, &p, nullptr));
    EXPECT_EQ(0, posted);
    EXPECT_EQ(nullptr, ORX_MonitoringTaskExecutor_getTaskMemory(rig.executor, 2));
    EXPECT_NE(nullptr, ORX_MonitoringTaskExecutor_getTaskMemory(rig.executor, 1));
}

/* Eight posting threads over four queues, each posting single tasks on its
 * queue and all-queues tasks homed there; every task runs once and every
 * payload is released once. */
TEST_F(TaskExecutorTest, EightPostingThreadsOverFourQueues)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 300;
    Rig::Settings s = zeroWait(4, 8);
    s.waitNsec = 1000000;
    Rig rig(s);
    rig.listener().onBatchEnd = nullptr;
    rig.listener().onTask = countingTask;
    ASSERT_TRUE(rig.start());
    std::vector<std::vector<Payload>> single(kThreads);
    std::vector<std::vector<Payload>> all(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        single[t] = std::vector<Payload>(kPerThread);
        all[t] = std::vector<Payload>(kPerThread / 10);
    }
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            const uint32_t queue = (uint32_t)(t % 4);
            for (int i = 0; i < kPerThread; ++i) {
                EXPECT_EQ(1, rig.post(queue, &single[t][i]));
                if (i % 10 == 0) {
                    EXPECT_EQ(1, rig.postAll((uint32_t)((t + i / 10) % 4), &all[t][i / 10]));
                }
            }
        });
    }
    for (std::thread &p : posters) {
        p.join();
    }
    auto allReleased = [&] {
        for (int t = 0; t < kThreads; ++t) {
            for (const Payload &p : all[t]) {
                if (p.releases.load() != 1) {
                    return false;
                }
            }
        }
        return true;
    };
    ASSERT_TRUE(pollUntil(allReleased));
    ASSERT_TRUE(pollUntil([&] {
        for (int t = 0; t < kThreads; ++t) {
            for (const Payload &p : single[t]) {
                if (p.runs.load() != 1) {
                    return false;
                }
            }
        }
        return true;
    }));
    ASSERT_EQ(1, ORX_MonitoringTaskExecutor_delete(rig.executor));
    rig.executor = nullptr;
    for (int t = 0; t < kThreads; ++t) {
        for (const Payload &p : single[t]) {
            EXPECT_EQ(1, p.runs.load());
            EXPECT_LE(p.releases.load(), 1);
        }
        for (const Payload &p : all[t]) {
            EXPECT_EQ(1, p.runs.load());
            EXPECT_EQ(1, p.releases.load());
        }
    }
}

} // namespace
