/* Jobs per second through one job dispatcher (1 and 4 execution threads)
 * against plain std::thread + condition-variable queues doing the same
 * work: each job is one unit that bumps a counter. A batch of jobs is queued
 * per worker and timed until every job has run.
 *
 *  - BM_Dispatcher: each job defined, scheduled and finalized; the passive
 *    bucket releases the whole batch with one refill (all tokens leak after
 *    it, so scheduling alone wakes nobody).
 *  - BM_DispatcherStreaming: the same with tokens that never run out, so
 *    every scheduled job is handed to its thread at once.
 *  - BM_DispatcherInline: the batch of BM_Dispatcher run on the producing
 *    thread (no hand-over): the dispatcher's own cost per job.
 *  - BM_LockPerJobQueue: the fair baseline for that: one lock pair to queue
 *    each job and one to take it, the batch released by one notify.
 *  - BM_StreamingQueue: each job queued under its own lock and announced at
 *    once; the worker takes jobs while the producer is still queueing.
 *  - BM_BatchQueue: the whole batch queued and drained under one lock each
 *    (the floor: no per-job locking at all).
 *
 * Placement: the producing thread runs on the first CPU the process may use
 * and every worker (execution thread or queue thread) on the others in
 * turn, so that each run hands its jobs over between two cores, as a writer
 * and its dispatcher threads do. Left to the scheduler, a worker would now
 * and then share the producer's core, where nothing crosses a core and a
 * run comes out several times faster. */
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include "BenchSupport.h"
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "event/jobDispatcher/JobDispatcher.h"
#include "vrak/worker/Worker.h"

namespace {

using zeph::bench::allowedCpus;

constexpr int kBatch = 256;

std::atomic<int64_t> g_done{0};

/* Pins the calling thread: slot 0 is the producer's CPU, slots 1, 2, ...
 * the workers', over the CPUs after it in turn (all on the one CPU when
 * there is only one). */
void pinToSlot(int slot)
{
    static const std::vector<int> cpus = allowedCpus();
    if (cpus.empty()) {
        return;
    }
    int index = 0;
    if (slot > 0 && cpus.size() > 1) {
        index = 1 + (slot - 1) % (int)(cpus.size() - 1);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpus[index], &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

/* The process's whole CPU set again for the calling thread. */
void unpin()
{
    static const std::vector<int> cpus = allowedCpus();
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) {
        CPU_SET(c, &set);
    }
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

std::atomic<int> g_nextWorkerSlot{1};

/* Thread listener of the dispatcher: pins each execution thread as it
 * starts. */
void pinExecutionThread(ORXEventJobDispatcher *, void *, VRAKWorker *) { pinToSlot(g_nextWorkerSlot.fetch_add(1)); }

int32_t runJobs(void *, void *, void *, int32_t granted, VRAKSkiplist *jobs, VRAKWorker *)
{
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(jobs); n != nullptr && granted > 0;
         n = VRAKSkiplistNode_getNext(n)) {
        ORXEventJobDispatcherScheduledJob *s = (ORXEventJobDispatcherScheduledJob *)n->userData;
        if (s->remainingUnits > 0) {
            s->remainingUnits = 0;
            --granted;
            g_done.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return granted;
}

enum class Mode { Batch, Streaming, Inline };

void runDispatcher(benchmark::State &state, Mode mode)
{
    const bool streaming = mode == Mode::Streaming;
    const bool inlineRun = mode == Mode::Inline;
    const int threads = inlineRun ? 1 : (int)state.range(0);
    pinToSlot(0);
    g_nextWorkerSlot = 1;
    ORXEventJobDispatcherThreadListener listener = {pinExecutionThread, nullptr, nullptr, nullptr};
    VRAKWorkerFactory *wf = VRAKWorkerFactory_new(64);
    ORXEventJobDispatcherProperty p{};
    const ORXEventJobDispatcherPoolGrowth growth = {kBatch * 4, -1, kBatch};
    p.definedJobPool = growth;
    p.scheduledJobPool = growth;
    p.agentPool = {8, -1, 8};
    p.groupPool = {2, -1, 2};
    p.threadPool = {8, -1, 8};
    p.tokenBucketPool = {2, -1, 2};
    strcpy(p.threadNameIdentifier, "bench");
    p.threadDestructionTimeout = 5;
    ORXEventJobDispatcher *d =
        ORXEventJobDispatcher_new(nullptr, nullptr, wf, nullptr, nullptr, nullptr, nullptr, &listener, &p);
    ORXEventJobDispatcherTokenBucketProperty bp{};
    bp.isPassive = 1;
    bp.unitsPerToken = -1;
    bp.maxTokens = -1;
    bp.tokensAddedPerPeriod = -1;
    bp.tokensLeakedPerPeriod = streaming ? 0 : -1;
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    std::vector<ORXEventJobDispatcherThread *> ts;
    std::vector<ORXEventJobDispatcherAgent *> agents;
    for (int i = 0; i < threads; ++i) {
        ORXEventJobDispatcherThreadProperty tp{};
        tp.noOsThread = inlineRun ? 1 : 0;
        ts.push_back(ORXEventJobDispatcher_assertThread(d, nullptr, nullptr, &tp));
        agents.push_back(ORXEventJobDispatcher_assertAgent(d, b, ts.back(), runJobs, nullptr, nullptr));
    }
    ORXEventJobDispatcherGroupProperty gp = {-1, 1, 0};
    ORXEventJobDispatcherGroup *g = ORXEventJobDispatcher_assertGroup(d, nullptr, nullptr, nullptr, &gp);
    for (auto _ : state) {
        const int64_t target = g_done.load() + (int64_t)kBatch * threads;
        for (int i = 0; i < threads; ++i) {
            for (int k = 0; k < kBatch; ++k) {
                int32_t result;
                ORXEventJobDispatcherDefinedJob *j =
                    ORXEventJobDispatcher_defineJob(d, &result, g, 1, nullptr, nullptr, nullptr);
                ORXEventJobDispatcher_scheduleJob(d, &result, agents[i], j, nullptr, 1, nullptr, nullptr);
                ORXEventJobDispatcher_finalizeJob(d, j, nullptr);
            }
        }
        ORXEventJobDispatcher_addTokens(d, b);
        if (inlineRun) {
            ORXEventJobDispatcher_executeThreadAgentsTestOnly(d, ts[0], nullptr);
        }
        while (g_done.load() < target) {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch * threads);
    ORXEventJobDispatcher_preShutdownWakeup(d);
    ORXEventJobDispatcher_shutdown(d, nullptr);
    ORXEventJobDispatcher_delete(d);
    VRAKWorkerFactory_delete(wf);
    unpin();
}

void BM_Dispatcher(benchmark::State &state) { runDispatcher(state, Mode::Batch); }

void BM_DispatcherStreaming(benchmark::State &state) { runDispatcher(state, Mode::Streaming); }

/* The batch of BM_Dispatcher run by the producing thread itself (a thread
 * record without an OS thread): the CPU cost of the dispatcher's own work
 * per job, without the hand-over between cores and the wake-up. */
void BM_DispatcherInline(benchmark::State &state) { runDispatcher(state, Mode::Inline); }

/* A worker with a std::deque queue; takeOnePerLock picks the per-job or the
 * batch discipline on the consumer side. */
struct Queue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<int> jobs;
    bool stop = false;
    bool waiting = false;
};

void runQueue(Queue &q, bool takeOnePerLock, int slot)
{
    pinToSlot(slot);
    std::unique_lock<std::mutex> lock(q.m);
    for (;;) {
        q.waiting = true;
        q.cv.wait(lock, [&q] { return q.stop || !q.jobs.empty(); });
        q.waiting = false;
        if (q.stop) {
            return;
        }
        if (!takeOnePerLock) {
            while (!q.jobs.empty()) {
                q.jobs.pop_front();
                g_done.fetch_add(1, std::memory_order_relaxed);
            }
            continue;
        }
        q.jobs.pop_front();
        lock.unlock();
        g_done.fetch_add(1, std::memory_order_relaxed);
        lock.lock();
    }
}

enum class Discipline { LockPerJob, Streaming, Batch };

void queueBenchmark(benchmark::State &state, Discipline discipline)
{
    const int threads = (int)state.range(0);
    std::vector<Queue> queues(threads);
    std::vector<std::thread> workers;
    pinToSlot(0);
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back(runQueue, std::ref(queues[i]), discipline != Discipline::Batch, i + 1);
    }
    for (auto _ : state) {
        const int64_t target = g_done.load() + (int64_t)kBatch * threads;
        for (int i = 0; i < threads; ++i) {
            Queue &q = queues[i];
            if (discipline == Discipline::Batch) {
                std::lock_guard<std::mutex> lock(q.m);
                for (int k = 0; k < kBatch; ++k) {
                    q.jobs.push_back(k);
                }
                continue;
            }
            for (int k = 0; k < kBatch; ++k) {
                bool wake;
                {
                    std::lock_guard<std::mutex> lock(q.m);
                    q.jobs.push_back(k);
                    wake = discipline == Discipline::Streaming && q.waiting;
                }
                if (wake) {
                    q.cv.notify_one();
                }
            }
        }
        if (discipline != Discipline::Streaming) {
            for (Queue &q : queues) {
                q.cv.notify_one();
            }
        }
        while (g_done.load() < target) {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch * threads);
    for (Queue &q : queues) {
        std::lock_guard<std::mutex> lock(q.m);
        q.stop = true;
        q.cv.notify_one();
    }
    for (std::thread &w : workers) {
        w.join();
    }
    unpin();
}

void BM_LockPerJobQueue(benchmark::State &state) { queueBenchmark(state, Discipline::LockPerJob); }

void BM_StreamingQueue(benchmark::State &state) { queueBenchmark(state, Discipline::Streaming); }

void BM_BatchQueue(benchmark::State &state) { queueBenchmark(state, Discipline::Batch); }

} // namespace

BENCHMARK(BM_Dispatcher)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_DispatcherStreaming)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_DispatcherInline)->UseRealTime();
BENCHMARK(BM_LockPerJobQueue)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_StreamingQueue)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_BatchQueue)->Arg(1)->Arg(4)->UseRealTime();
