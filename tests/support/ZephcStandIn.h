/* A small stand-in for what the public API library does with the advanced
 * logger: it makes the worker factory and the per-thread worker storage,
 * supplies the worker provider, and pre-initialises, initialises and installs
 * the logger. Tests start it once per test and stop it at the end.
 *
 * Workers are attached explicitly (attachThread) so each test decides which
 * threads have a worker and what it is called; a thread without one logs
 * through the global device set.
 */
#ifndef tests_support_ZephcStandIn_h
#define tests_support_ZephcStandIn_h

#include <stdint.h>

struct ORXClock;
struct VRAKWorker;
struct VRAKWorkerFactory;

namespace zephc_standin {

/* Context support on, factory, storage key, then preinit, init, install.
 * true on success. */
bool start(struct ORXClock *timestampClock = nullptr);
/* Uninstall, finalize, then free what start made. Workers still attached to
 * the calling thread are destroyed first. */
void stop();

/* Creates a worker named `name` through the logger's thread hooks and
 * associates it with the calling thread. */
struct VRAKWorker *attachThread(const char *name);
/* Destroys the calling thread's worker, if any. */
void detachThread();

struct VRAKWorkerFactory *factory();
/* How often the provider's functions were called (for the forwarders). */
int32_t createCount();
int32_t destroyCount();

} // namespace zephc_standin

#endif
