/* Tasks posted per second from four threads: the monitoring task executor
 * (each thread posts on its own concurrency index under that index's
 * mutex-kind semaphore; one worker runs and releases the tasks) against the
 * plain alternative in the same run, the same four threads pushing into one
 * std::deque under one std::mutex that one thread drains. Both consumers
 * wake every millisecond and take whatever was posted meanwhile (the
 * executor's non-zero wait period: posts make no wake-up call), and both run
 * the same trivial task. The rate counted is of posts; each benchmark waits
 * for its consumer to catch up after the timed loop. Timed in a threaded
 * process (BenchSupport.h). */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "monitoring/executor/TaskExecutor.h"
#include "osapi/concurrency/Semaphore.h"

namespace {

constexpr uint32_t kQueues = 4;
constexpr uint32_t kCleanupThreshold = 64;
constexpr uint32_t kPeriodNsec = 1000000; /* 1 ms */

/* The task both consumers run: count it. Each shared record of the run sits
 * on cache lines of its own, so that the consumer's counting does not
 * invalidate the lines the posters read. */
alignas(64) std::atomic<uint64_t> g_ran{0};

int32_t runTask(void *, ORX_MonitoringTaskExecutorTask *) noexcept
{
    g_ran.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

int32_t releaseTask(void *) noexcept { return 1; }

void waitForConsumer(uint64_t posted)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_ran.load(std::memory_order_relaxed) < posted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct alignas(64) ExecutorRig {
    ORXOsapiSemaphore *mutexes[kQueues] = {};
    ORX_MonitoringTaskExecutor *executor = nullptr;

    bool start()
    {
        ORX_MonitoringTaskExecutorProperty property{};
        for (uint32_t i = 0; i < kQueues; ++i) {
            mutexes[i] = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
        }
        DDS_Monitoring_ThreadSettings_t_initialize(&property.threadSettings);
        property.threadSettings.stack_size = -1;
        property.queueCount = kQueues;
        property.queueMutexes = mutexes;
        property.taskMemorySize = 1 << 20;
        property.waitPeriod.nanosec = kPeriodNsec;
        property.cleanupThreshold = kCleanupThreshold;
        ORX_MonitoringTaskExecutorListener listener{nullptr, runTask, nullptr};
        executor = ORX_MonitoringTaskExecutor_new(&property, &listener, "qMo#######Event");
        DDS_Monitoring_ThreadSettings_t_finalize(&property.threadSettings);
        return executor != nullptr;
    }

    void stop()
    {
        ORX_MonitoringTaskExecutor_delete(executor);
        for (ORXOsapiSemaphore *m : mutexes) {
            ORXOsapiSemaphore_delete(m);
        }
    }
};

ExecutorRig g_executor;

void BM_TaskExecutorPost(benchmark::State &state)
{
    if (state.thread_index() == 0) {
        g_ran = 0;
        if (!g_executor.start()) {
            state.SkipWithError("ORX_MonitoringTaskExecutor_new failed");
        }
    }
    const uint32_t index = (uint32_t)state.thread_index() % kQueues;
    uint64_t posted = 0;
    for (auto _ : state) {
        ORXOsapiSemaphore *m = g_executor.mutexes[index];
        ORXOsapiSemaphore_take(m, nullptr);
        posted +=
            (uint64_t)ORX_MonitoringTaskExecutor_postTask(g_executor.executor, nullptr, index, &posted, releaseTask);
        ORXOsapiSemaphore_give(m);
    }
    benchmark::DoNotOptimize(posted);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        /* every thread runs the same number of iterations */
        waitForConsumer(state.iterations() * (uint64_t)state.threads());
        g_executor.stop();
    }
}
BENCHMARK(BM_TaskExecutorPost)->Threads(4)->UseRealTime();

/* The baseline: one deque under one mutex, drained every millisecond. */
struct PlainTask {
    void *payload;
    int32_t (*release)(void *);
};

struct alignas(64) DequeRig {
    std::mutex mutex;
    std::deque<PlainTask> tasks;
    std::atomic<bool> stopping{false};
    std::thread drain;

    void start()
    {
        stopping = false;
        drain = std::thread([this] {
            std::deque<PlainTask> batch;
            while (!stopping.load(std::memory_order_relaxed)) {
                std::this_thread::sleep_for(std::chrono::nanoseconds(kPeriodNsec));
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    batch.swap(tasks);
                }
                for (const PlainTask &t : batch) {
                    runTask(t.payload, nullptr);
                    t.release(t.payload);
                }
                batch.clear();
            }
        });
    }

    void stop()
    {
        stopping = true;
        drain.join();
        tasks.clear();
    }
};

DequeRig g_deque;

void BM_MutexDequePost(benchmark::State &state)
{
    if (state.thread_index() == 0) {
        g_ran = 0;
        g_deque.start();
    }
    uint64_t posted = 0;
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(g_deque.mutex);
        g_deque.tasks.push_back(PlainTask{&posted, releaseTask});
        ++posted;
    }
    benchmark::DoNotOptimize(posted);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        waitForConsumer(state.iterations() * (uint64_t)state.threads());
        g_deque.stop();
    }
}
BENCHMARK(BM_MutexDequePost)->Threads(4)->UseRealTime();

} // namespace
