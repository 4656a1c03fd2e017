/* An uncontended mutex-kind semaphore take/give against std::mutex
 * lock/unlock, in one run. */
#include <benchmark/benchmark.h>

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
    }
    ORXOsapiSemaphore_delete(m);
}
BENCHMARK(BM_SemaphoreMutexTakeGive);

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
