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

#include <thread>

namespace zeph::bench {

inline bool startOneThread()
{
    std::thread([] {}).join();
    return true;
}

inline const bool processIsThreaded = startOneThread();

} // namespace zeph::bench

#endif
