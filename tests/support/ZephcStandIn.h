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
#include <string.h>

#include <initializer_list>

#include "osapi/threadFactory/ThreadFactory.h"
#include "pres/participant/ParticipantProperty.h"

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

/* What the public API library hands a new participant: the property
 * record (the participant's defaults, then the caller's changes) and the
 * 160-byte security block, both of the one definition the core uses. The
 * property helper needs the program to link the participant module. */
inline PRESParticipantProperty participantProperty()
{
    PRESParticipantProperty property;
    PRESParticipantProperty_initializeDefault(&property);
    return property;
}

inline PRESParticipantSecurity securityBlock(int32_t allowUnauthenticatedParticipants, uint32_t attributes)
{
    PRESParticipantSecurity security;
    memset(&security, 0, sizeof(security));
    security.allowUnauthenticatedParticipants = allowUnauthenticatedParticipants;
    security.attributes = attributes;
    return security;
}

/* The three thread factories the API library hands a new participant
 * (receive, event, job dispatcher): the platform's default factory each,
 * deleted with the record. */
struct ThreadFactories {
    ORXOsapiThreadFactory *receive = ORXOsapiThreadFactory_newDefault();
    ORXOsapiThreadFactory *event = ORXOsapiThreadFactory_newDefault();
    ORXOsapiThreadFactory *jobDispatcher = ORXOsapiThreadFactory_newDefault();

    ThreadFactories() = default;
    ThreadFactories(const ThreadFactories &) = delete;
    ThreadFactories &operator=(const ThreadFactories &) = delete;
    ~ThreadFactories()
    {
        for (ORXOsapiThreadFactory *f : {receive, event, jobDispatcher}) {
            if (f != nullptr) ORXOsapiThreadFactory_delete(f);
        }
    }
    bool ok() const { return receive != nullptr && event != nullptr && jobDispatcher != nullptr; }
};

} // namespace zephc_standin

#endif
