/* The plain baseline of a hand-over between two threads: a flag per
 * direction under one std::mutex with a std::condition_variable each. Used
 * by the benchmarks that time a wake-up on another thread. */
#ifndef bench_HandOverBaseline_h
#define bench_HandOverBaseline_h

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace benchsupport {

struct ConditionPair {
    std::mutex mutex;
    std::condition_variable pingChanged;
    std::condition_variable pongChanged;
    bool ping = false;
    bool pong = false;

    static void give(std::mutex &m, bool &flag, std::condition_variable &changed)
    {
        {
            std::lock_guard<std::mutex> lock(m);
            flag = true;
        }
        changed.notify_one();
    }

    static void take(std::mutex &m, bool &flag, std::condition_variable &changed)
    {
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return flag; });
        flag = false;
    }
};

/* Each iteration: ping the partner thread and wait for its pong (two
 * hand-overs). */
inline void conditionVariableHandOver(benchmark::State &state)
{
    ConditionPair pair;
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            ConditionPair::take(pair.mutex, pair.ping, pair.pingChanged);
            if (stop.load(std::memory_order_relaxed)) {
                return;
            }
            ConditionPair::give(pair.mutex, pair.pong, pair.pongChanged);
        }
    });
    for (auto _ : state) {
        ConditionPair::give(pair.mutex, pair.ping, pair.pingChanged);
        ConditionPair::take(pair.mutex, pair.pong, pair.pongChanged);
    }
    stop = true;
    ConditionPair::give(pair.mutex, pair.ping, pair.pingChanged);
    partner.join();
}

} // namespace benchsupport

#endif /* bench_HandOverBaseline_h */
