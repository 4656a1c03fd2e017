/* What the active and passive generators share: event matching and timing,
 * posting under the mutex, the firing of a gathered list with its activity
 * entries and time-based logging, the event pool and the generator GUID
 * resource; and, with the active database too, the thread's state word.
 * Everything here is called with the lock noted on each function. */
#ifndef event_generator_Generator_impl_h
#define event_generator_Generator_impl_h

#include <stdint.h>
#include <string.h>

#include "event/EventLog.h"
#include "event/generator/Generator.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/threadFactory/ThreadFactory.h"
#include "vrak/worker/Worker.h"

struct ORXClock;
struct ORXOsapiSemaphore;

namespace zeph::event::detail {

constexpr uint32_t kGeneratorSubmodule = ORX_EVENT_SUBMODULE_MASK_GENERATOR;

/* The generator's own activity entry: kind 3, "%g", one parameter (the GUID). */
struct GeneratorIdentity {
    uint32_t *guid; /* four words; the fourth is set per fired event */
    struct ORXOsapiActivityContextResource *resource;
    const void **parameters; /* one slot */
};

/* The state word of a record with its own thread (active generator, active
 * database): written by the thread and by shutdown or delete and read
 * without a lock, so every access is atomic. */
template <class Owner>
int32_t loadState(const Owner *owner) noexcept
{
    return __atomic_load_n(&owner->state, __ATOMIC_ACQUIRE);
}

template <class Owner>
void storeState(Owner *owner, int32_t state) noexcept
{
    __atomic_store_n(&owner->state, state, __ATOMIC_RELEASE);
}

template <class Owner>
bool exchangeState(Owner *owner, int32_t expected, int32_t desired) noexcept
{
    return __atomic_compare_exchange_n(&owner->state, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

/* Uses the given thread factory or makes a default one the owner deletes;
 * false when that fails. */
template <class Owner>
bool useThreadFactory(Owner *owner, struct ORXOsapiThreadFactory *given) noexcept
{
    if (given != NULL) {
        owner->threadFactory = given;
        return true;
    }
    owner->threadFactory = ORXOsapiThreadFactory_newDefault();
    if (owner->threadFactory == NULL) {
        return false;
    }
    owner->ownsThreadFactory = 1;
    return true;
}

/* Makes the owner's thread record: zeroed, in owner->threadRecord, pointing
 * back at the owner through backPointer, with its stopped semaphore.
 * typeName labels the block for heap monitoring. On failure the result is
 * false: an allocation failure is logged here (under method), a missing
 * semaphore is named in *failure for the caller's creation-failure line;
 * what was made stays for releaseThreadRecord. */
template <class Owner, class Record>
bool createThreadRecord(Owner *owner, Owner *Record::*backPointer, const char *typeName, uint32_t submodule,
                        struct VRAKWorker *worker, const char *method, const char **failure) noexcept
{
    Record *record = NULL;
    if (!ORXOsapiHeap_reallocateMemoryInternal((void **)&record, sizeof(Record), ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,
                                               ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_allocateStructure",
                                               ORX_OSAPI_ALLOC_KIND_STRUCTURE, typeName)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, submodule, worker, method, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                        (int)sizeof(Record));
        return false;
    }
    memset(record, 0, sizeof(*record));
    owner->threadRecord = record;
    record->*backPointer = owner;
    record->stoppedSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, NULL);
    if (record->stoppedSemaphore == NULL) {
        *failure = "stopped semaphore";
        return false;
    }
    return true;
}

/* Frees the owner's thread record with its worker, thread and stopped
 * semaphore; the thread, if it ran, has given that semaphore. The worker's
 * per-worker objects leave their areas with destroyingWorker, or with the
 * thread's own worker when none is given. */
template <class Owner>
void releaseThreadRecord(Owner *owner, struct VRAKWorker *destroyingWorker) noexcept
{
    auto *record = owner->threadRecord;
    if (record == NULL) {
        return;
    }
    if (record->worker != NULL) {
        VRAKWorkerFactory_destroyWorkerEx(owner->workerFactory, record->worker,
                                          destroyingWorker != NULL ? destroyingWorker : record->worker);
    }
    if (record->thread != NULL) {
        ORXOsapiThreadFactory_destroyThread(owner->threadFactory, record->thread);
    }
    ORXOsapiSemaphore_delete(record->stoppedSemaphore);
    memset(record, 0, sizeof(*record));
    ORXOsapiHeap_freeStructure(record);
    owner->threadRecord = NULL;
}

/* The worker's name for log lines; empty when there is none. */
const char *workerName(const struct VRAKWorker *worker) noexcept;

/* Take or give a generator's mutex; a failure is logged under method. */
bool takeMutex(struct ORXOsapiSemaphore *mutex, const char *method, struct VRAKWorker *worker) noexcept;
bool giveMutex(struct ORXOsapiSemaphore *mutex, const char *method, struct VRAKWorker *worker) noexcept;

template <class Generator>
GeneratorIdentity identityOf(Generator *generator) noexcept
{
    return GeneratorIdentity{generator->guid, &generator->activityResource, generator->activityParameters};
}

/* Stores a prefix that is given and not all zero; otherwise the resource's
 * format stays null and it is never pushed. */
void initializeIdentity(const GeneratorIdentity &identity, const uint32_t *guidPrefix) noexcept;

/* time, snooze and the saturated deadline. Under the generator's mutex (or
 * on an event no other thread sees). */
void setEventTimes(struct ORXEvent *event, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze) noexcept;

/* Copies the poster's activity, re-pointing a kind-5 resource's parameters
 * at the event's own storage; zero when information is null. */
void copyActivityInfo(struct ORXEvent *event, const struct ORXEventActivityInfo *information) noexcept;

/* The first event of list with the same listener, cookie length and leading
 * cookie bytes; null when none. Under the generator's mutex. */
struct ORXEvent *findMatchingEvent(const struct VRAKInlineList *list, const struct ORXEventListener *listener,
                                   const struct ORXEventCookie *cookie, int32_t cookieLength) noexcept;

/* A generator's pending events: the list and its index of the events with
 * a cookie (struct ORXEventPendingIndex). Every change of the pending list
 * goes through addPending and takePending, which keep the two together. */
struct PendingEvents {
    struct VRAKInlineList *list;
    struct ORXEventPendingIndex *index;
};

template <class Generator>
PendingEvents pendingOf(Generator *generator) noexcept
{
    return PendingEvents{&generator->pendingList, &generator->pendingIndex};
}

/* Puts event at the front of the pending list, and in the index when it
 * has a cookie. Under the generator's mutex. */
void addPending(const PendingEvents &pending, struct ORXEvent *event) noexcept;

/* Takes event out of the pending list and the index. Under the mutex. */
void takePending(const PendingEvents &pending, struct ORXEvent *event) noexcept;

/* The pending event that a posting of listener and the first cookieLength
 * bytes of cookie (above 0) updates, as findMatchingEvent on the list
 * would find it; null when none. Under the generator's mutex. */
struct ORXEvent *findPending(const PendingEvents &pending, const struct ORXEventListener *listener,
                             const struct ORXEventCookie *cookie, int32_t cookieLength) noexcept;

/* Whether a posting's arguments are usable; a refusal is logged under
 * method. In line in both generators' posts. */
inline bool checkPosting(const struct ORXEventGenerator *generator, const struct ORXNtpTime *time,
                         const struct ORXNtpTime *snooze, const struct ORXEventListener *listener,
                         const struct ORXEventCookie *cookie, int32_t cookieLength, const char *method) noexcept
{
    if (generator == NULL || time == NULL || snooze == NULL || listener == NULL || cookie == NULL || cookieLength < 0 ||
        cookieLength > ORX_EVENT_COOKIE_SIZE) {
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kGeneratorSubmodule, NULL, method, ORX_LOG_PRECONDITION_FAILURE);
        return false;
    }
    return true;
}

/* Files a posting into pending, under the generator's mutex. A pending
 * event of the same listener and cookie takes the cookie, the activity (when
 * given) and the times (with retimeOnlyEarlier only when time is earlier
 * than its own). Otherwise a new event is created, and a matching event being
 * fired is deactivated so it does not re-arm beside it. Returns the pending
 * event; null, logged under method, when no event could be had. */
struct ORXEvent *placePosting(const PendingEvents &pending, const struct VRAKInlineList *firing,
                              struct VRAKFastBufferPool *pool, const struct ORXNtpTime *time,
                              const struct ORXNtpTime *snooze, struct ORXEventListener *listener,
                              const struct ORXEventCookie *cookie, int32_t cookieLength,
                              const struct ORXEventActivityInfo *information, bool retimeOnlyEarlier,
                              const char *method) noexcept;

/* The active word is the one field another thread writes while an event is
 * being fired; it is accessed atomically. */
inline int32_t loadActive(const struct ORXEvent *event) noexcept
{
    return __atomic_load_n(&event->active, __ATOMIC_ACQUIRE);
}

inline void storeActive(struct ORXEvent *event, int32_t value) noexcept
{
    __atomic_store_n(&event->active, value, __ATOMIC_RELEASE);
}

/* Whether time-based logging applies: the module's warning bit and the
 * generator submodule bit are on and the threshold is finite. */
bool isTimeBasedLoggingOn(const struct ORXNtpTime *threshold) noexcept;

/* What firing needs to know of its generator. */
struct FiringSettings {
    struct ORXClock *clock;
    GeneratorIdentity identity;
    bool timeBasedLogging;
    struct ORXNtpTime threshold;
    const char *method; /* the caller's name, for log lines */
};

template <class Generator>
FiringSettings firingSettingsOf(Generator *generator, const char *method) noexcept
{
    FiringSettings settings;
    settings.clock = generator->clock;
    settings.identity = identityOf(generator);
    settings.timeBasedLogging = isTimeBasedLoggingOn(&generator->property.eventTimeoutThreshold);
    settings.threshold = generator->property.eventTimeoutThreshold;
    settings.method = method;
    return settings;
}

/* Fires every event of the firing list from the front, without the mutex:
 * pushes the activity entries, calls the listener, re-arms or deactivates
 * the event. When next is given it is lowered to every re-armed deadline. */
void fireEvents(struct VRAKInlineList *firing, const FiringSettings &settings, const struct ORXNtpTime *now,
                struct VRAKWorker *worker, struct ORXNtpTime *next) noexcept;

/* Moves the firing list back: active events to the front of pending, the
 * others to the pool. Under the generator's mutex. */
void rescheduleEvents(struct VRAKInlineList *firing, const PendingEvents &pending,
                      struct VRAKFastBufferPool *pool) noexcept;

/* The pool of a generator's events, grown as its property says; null on
 * failure (the caller logs it). */
struct VRAKFastBufferPool *newEventPool(int32_t initialCount, int32_t maximalCount, int32_t increment) noexcept;

/* The pool left by a burst of events: mostly free, yet a few live events
 * spread over its big blocks keep them from a trim. The pending events
 * move, copied and relinked in place, to a new pool of initialCount
 * buffers grown as the pool's growth says (blocks of a bounded size, which
 * a later trim gives back once their events went) and the old pool goes
 * whole. Returns the new pool; the old one, unchanged, when the new one or
 * its buffers cannot be had. Under the generator's mutex, with no event
 * firing. */
struct VRAKFastBufferPool *moveEventsToNewPool(const PendingEvents &pending, struct VRAKFastBufferPool *pool,
                                               int32_t initialCount, int32_t maximalCount, int32_t increment) noexcept;

/* Returns every event of both lists to the pool and deletes it, and frees
 * the pending index; a null pool (half-built generator) is left alone. */
void deleteEventPool(const PendingEvents &pending, struct VRAKInlineList *firing,
                     struct VRAKFastBufferPool *pool) noexcept;

/* "{%08llx,%08X}" of a time into a 32-byte buffer; returns the buffer. Pass
 * it as an argument of a log call, which evaluates it only when the line
 * prints. */
const char *formatTime(char (&buffer)[32], const struct ORXNtpTime *time) noexcept;

} // namespace zeph::event::detail

#endif /* event_generator_Generator_impl_h */
