/* An uncontended mutex-kind semaphore take/give against std::mutex and
 * std::recursive_mutex lock/unlock, in one run. The mutex kind is recursive,
 * so std::recursive_mutex is its like-for-like baseline; std::mutex is the
 * cheapest lock at hand. Then a binary semaphore hand-over between two
 * threads against a condition-variable hand-over. Timed in a threaded
 * process (BenchSupport.h). */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "HandOverBaseline.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "osapi/concurrency/Semaphore.h"

static void BM_SemaphoreMutexTakeGive(benchmark::State &state)
{
    ORXOsapiSemaphore *m = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (m == nullptr) {
        state.SkipWithError("ORXOsapiSemaphore_new failed");
        return;
    }
    for (auto _ : state) {
        ORXOsapiSemaphore_take(m, nullptr);
        ORXOsapiSemaphore_give(m);
        benchmark::ClobberMemory();
    }
    ORXOsapiSemaphore_delete(m);
}
BENCHMARK(BM_SemaphoreMutexTakeGive);

static void BM_StdRecursiveMutexLockUnlock(benchmark::State &state)
{
    std::recursive_mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdRecursiveMutexLockUnlock);

static void BM_StdMutexLockUnlock(benchmark::State &state)
{
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdMutexLockUnlock);

/* A hand-over between two threads: this thread gives one binary semaphore
 * and takes the other, which a partner thread takes and gives back, so each
 * iteration is two hand-overs and usually two sleeps and two wake-ups. The
 * baseline does the same with the plain alternative: a flag per direction
 * under one std::mutex, with a std::condition_variable each, notified after
 * the unlock. */
namespace {

struct SemaphorePair {
    ORXOsapiSemaphore *ping = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    ORXOsapiSemaphore *pong = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    ~SemaphorePair()
    {
        ORXOsapiSemaphore_delete(ping);
        ORXOsapiSemaphore_delete(pong);
    }
};

} // namespace

static void BM_SemaphoreHandOver(benchmark::State &state)
{
    SemaphorePair pair;
    if (pair.ping == nullptr || pair.pong == nullptr) {
        state.SkipWithError("ORXOsapiSemaphore_new failed");
        return;
    }
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            ORXOsapiSemaphore_take(pair.ping, nullptr);
            if (stop.load(std::memory_order_relaxed)) {
                return;
            }
            ORXOsapiSemaphore_give(pair.pong);
        }
    });
    for (auto _ : state) {
        ORXOsapiSemaphore_give(pair.ping);
        ORXOsapiSemaphore_take(pair.pong, nullptr);
    }
    stop = true;
    ORXOsapiSemaphore_give(pair.ping);
    partner.join();
}
BENCHMARK(BM_SemaphoreHandOver)->UseRealTime();

static void BM_ConditionVariableHandOver(benchmark::State &state) { benchsupport::conditionVariableHandOver(state); }
BENCHMARK(BM_ConditionVariableHandOver)->UseRealTime();

/* The same give and take with no waiter (one thread gives, then takes):
 * the semaphore's own cost without a wake-up, against the flag under a
 * std::mutex that the condition-variable hand-over uses. */
static void BM_SemaphoreGiveTakeNoWaiter(benchmark::State &state)
{
    SemaphorePair pair;
    if (pair.ping == nullptr) {
        state.SkipWithError("ORXOsapiSemaphore_new failed");
        return;
    }
    for (auto _ : state) {
        ORXOsapiSemaphore_give(pair.ping);
        ORXOsapiSemaphore_take(pair.ping, nullptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SemaphoreGiveTakeNoWaiter);

static void BM_ConditionVariableGiveTakeNoWaiter(benchmark::State &state)
{
    benchsupport::ConditionPair pair;
    for (auto _ : state) {
        benchsupport::ConditionPair::give(pair.mutex, pair.ping, pair.pingChanged);
        benchsupport::ConditionPair::take(pair.mutex, pair.ping, pair.pingChanged);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConditionVariableGiveTakeNoWaiter);
