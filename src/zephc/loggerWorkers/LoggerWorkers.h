/* The advanced logger's worker steps, as zephc takes them (private to
 * zephc; the tests' stand-in takes the same ones): a worker factory, a
 * per-thread storage key for the calling thread's worker and the worker
 * provider over both, then the logger's preinit and init. The creator
 * installs and uninstalls the router itself.
 *
 *     LoggerWorkers_start(&workers, "name", clock);   factory, key, preinit, init
 *     ADVLOGLogger_install(); ... ADVLOGLogger_uninstall();
 *     LoggerWorkers_stop(&workers, keepLiveWorkers);  finalize, key, factory
 *
 * Context support (activity contexts) is the caller's: zephc leaves it as
 * the program set it, since switching it off again must not race with
 * threads that start or end, which a participant's threads do.
 *
 * A library of its own within zephc, so that programs of the lower modules
 * (their tests) link it without the rest of zephc. */
#ifndef zephc_loggerWorkers_LoggerWorkers_h
#define zephc_loggerWorkers_LoggerWorkers_h

#ifndef __cplusplus
#error "zephc/loggerWorkers/LoggerWorkers.h is C++ only"
#endif

#include <stdint.h>

#include <atomic>

struct ORXClock;
struct VRAKWorkerFactory;

namespace zeph::zephc::detail {

/* The worker provider's state: the factory, the storage key (-1 when none)
 * and how many workers the provider made and destroyed. */
struct LoggerWorkers {
    struct VRAKWorkerFactory *factory;
    int32_t key;
    std::atomic<int32_t> created;
    std::atomic<int32_t> destroyed;
};

/* The factory and key (kept ones reused), preinit and init with a provider over workers. true on success; on failure what was
 * made is left for LoggerWorkers_stop. The counts start at zero. */
bool LoggerWorkers_start(LoggerWorkers *workers, const char *factoryName, struct ORXClock *timestampClock) noexcept;
/* Finalize, then the key and factory (kept instead when keepLiveWorkers and
 * a worker made by the provider is still alive). Call after the router is uninstalled. */
void LoggerWorkers_stop(LoggerWorkers *workers, bool keepLiveWorkers) noexcept;

} // namespace zeph::zephc::detail

#endif /* zephc_loggerWorkers_LoggerWorkers_h */
