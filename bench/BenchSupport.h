/* What every benchmark executable shares.
 *
 * glibc leaves out the locked instructions of its mutexes and atomics while
 * a process has never started a thread; no middleware process is in that
 * state, so a lock timed there looks cheaper than it is. Including this
 * header starts (and joins) one thread before main, so every lock in the
 * benchmark, ours and the baselines alike, is timed as in a threaded
 * process. */
#ifndef bench_BenchSupport_h
#define bench_BenchSupport_h

#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace zeph::bench {

inline bool startOneThread()
{
    std::thread([] {}).join();
    return true;
}

inline const bool processIsThreaded = startOneThread();

/* The copy of a hand-written baseline: an ordinary call of the C library's
 * memcpy for every size the optimiser cannot see as a small constant.
 * Knowing only a bound on the size (a sequence's maximum, a sample's size),
 * GCC expands memcpy inline as `rep movsq`, which costs several times the
 * library's copy of a few hundred bytes; generated code copies through the
 * library too, so the baselines must not get that expansion either. Copies
 * of at most 16 bytes stay inline, as in any encoder. */
inline void baselineCopy(void *to, const void *from, size_t n)
{
    if (__builtin_constant_p(n) && n <= 16) {
        __builtin_memcpy(to, from, n);
        return;
    }
    __asm__("" : "+r"(n));
    memcpy(to, from, n);
}

/* The middle value of v (the mean of the two middle ones for an even
 * count); 0 for none. */
inline double medianOf(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* The CPUs the process may use, in order. */
inline std::vector<int> allowedCpus()
{
    cpu_set_t set;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
        }
    }
    return cpus;
}

/* Round trips between processes on one core: while it lives, the calling
 * thread runs on the first of the process's CPUs only, and the threads and
 * processes it starts inherit that (ROUND_TRIP_CORES=apart in the
 * environment leaves the CPUs as they are). Where the two sides of a round
 * trip float over two cores, each hop that lands on the other core wakes
 * it from idle, which on a virtual machine costs more than the hop's own
 * work and varies with the host's load (a quiet machine gave twice the
 * round trip of a loaded one); on one core every hop is a plain switch. */
class RoundTripCore {
public:
    RoundTripCore()
    {
        const char *where = getenv("ROUND_TRIP_CORES");
        if (where != nullptr && strcmp(where, "apart") == 0) return;
        if (pthread_getaffinity_np(pthread_self(), sizeof before_, &before_) != 0) return;
        const std::vector<int> cpus = allowedCpus();
        if (cpus.empty()) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpus.front(), &one);
        pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
    }
    ~RoundTripCore()
    {
        if (pinned_) (void)pthread_setaffinity_np(pthread_self(), sizeof before_, &before_);
    }
    RoundTripCore(const RoundTripCore &) = delete;
    RoundTripCore &operator=(const RoundTripCore &) = delete;

private:
    cpu_set_t before_{};
    bool pinned_ = false;
};

} // namespace zeph::bench

#endif
