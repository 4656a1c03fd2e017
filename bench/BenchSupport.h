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

} // namespace zeph::bench

#endif
