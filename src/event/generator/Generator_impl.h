/* What the active and passive generators share: event matching and timing,
 * the firing of a gathered list with its activity entries and time-based
 * logging, and the generator GUID resource. Everything here is called with
 * the lock noted on each function. */
#ifndef event_generator_Generator_impl_h
#define event_generator_Generator_impl_h

#include <stdint.h>

#include "event/EventLog.h"
#include "event/generator/Generator.h"

struct ORXClock;

namespace zeph::event::detail {

constexpr uint32_t kGeneratorSubmodule = ORX_EVENT_SUBMODULE_MASK_GENERATOR;

/* The generator's own activity entry: kind 3, "%g", one parameter (the GUID). */
struct GeneratorIdentity {
    uint32_t *guid; /* four words; the fourth is set per fired event */
    struct ORXOsapiActivityContextResource *resource;
    const void **parameters; /* one slot */
};

/* Stores a prefix that is given and not all zero; otherwise the resource's
 * format stays null and it is never pushed. */
void initializeIdentity(const GeneratorIdentity &identity, const uint32_t *guidPrefix) noexcept;

/* time, snooze and the saturated deadline. Under the generator's mutex (or
 * on an event no other thread sees). */
void setEventTimes(struct ORXEvent *event, const struct ORXNtpTime *time,
                   const struct ORXNtpTime *snooze) noexcept;

/* Copies the poster's activity, re-pointing a kind-5 resource's parameters
 * at the event's own storage; zero when information is null. */
void copyActivityInfo(struct ORXEvent *event, const struct ORXEventActivityInfo *information) noexcept;

/* The first event of list with the same listener, cookie length and leading
 * cookie bytes; null when none. Under the generator's mutex. */
struct ORXEvent *findMatchingEvent(const struct VRAKInlineList *list,
                                   const struct ORXEventListener *listener,
                                   const struct ORXEventCookie *cookie, int32_t cookieLength) noexcept;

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

/* Fires every event of the firing list from the front, without the mutex:
 * pushes the activity entries, calls the listener, re-arms or deactivates
 * the event. When next is given it is lowered to every re-armed deadline. */
void fireEvents(struct VRAKInlineList *firing, const FiringSettings &settings,
                const struct ORXNtpTime *now, struct VRAKWorker *worker,
                struct ORXNtpTime *next) noexcept;

/* Moves the firing list back: active events to the front of pending, the
 * others to the pool. Under the generator's mutex. */
void rescheduleEvents(struct VRAKInlineList *firing, struct VRAKInlineList *pending,
                      struct VRAKFastBufferPool *pool) noexcept;

/* Returns every event of list to the pool (delete). */
void returnAllEvents(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool) noexcept;

/* "{%08llx,%08X}" of a time into a 32-byte buffer. */
const char *formatTime(char (&buffer)[32], const struct ORXNtpTime *time) noexcept;

} // namespace zeph::event::detail

#endif /* event_generator_Generator_impl_h */
