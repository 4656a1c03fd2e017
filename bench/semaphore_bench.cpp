/* An uncontended mutex-kind semaphore take/give against std::mutex and
 * std::recursive_mutex lock/unlock, in one run. The mutex kind is recursive,
 * so std::recursive_mutex is its like-for-like baseline; std::mutex is the
 * cheapest lock at hand. Timed in a threaded process (BenchSupport.h). */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <mutex>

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
