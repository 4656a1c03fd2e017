/* Event generators: timed callbacks.
 *
 * A user posts an event (listener, cookie, time, snooze); the generator calls
 * the listener once the event is due, and the listener's result re-arms the
 * event at a new time or drops it. Two generators share the head
 * ORXEventGenerator, whose first word is postEvent:
 *   - the active generator (activeGenerator/ActiveGenerator.h) fires on its
 *     own thread, sleeping on a timer until the earliest deadline;
 *   - the passive generator (passiveGenerator/PassiveGenerator.h) fires on
 *     the thread that calls ORXEventPassiveGenerator_fireWithParams.
 *
 *     ORXEventGenerator_postEvent(gen, &time, &snooze, &owner->listener, &cookie, 8, NULL);
 *
 * A posting whose listener, cookie length and leading cookie bytes match a
 * pending event re-times that event instead of adding one; a cookie length
 * of 0 always adds a new event.
 */
#ifndef event_generator_Generator_h
#define event_generator_Generator_h

#include <stddef.h>
#include <stdint.h>

#include "log/common/Log.h"
#include "log/Export.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/utility/Time.h"
#include "vrak/inlineList/InlineList.h"

#define ORX_EVENT_COOKIE_SIZE 64
/* Slots of an event's own parameter storage. */
#define ORX_EVENT_ACTIVITY_PARAMETER_COUNT 5

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;
struct VRAKWorker;
struct ORXEventListener;
struct ORXEventGenerator;

/* The poster's identification of an event, given back to its listener. */
struct ORXEventCookie {
    union {
        unsigned char bytes[ORX_EVENT_COOKIE_SIZE];
        void *pointers[ORX_EVENT_COOKIE_SIZE / sizeof(void *)];
        uint64_t words[ORX_EVENT_COOKIE_SIZE / 8];
    } u;
};

/* An activity resource with room for its parameters: a resource of kind 5
 * copied into an event points its params at the event's own storage. */
struct ORXEventActivityResource {
    struct ORXOsapiActivityContextResource resource;
    uint64_t parameterStorage[ORX_EVENT_ACTIVITY_PARAMETER_COUNT];
};

/* Optional activity of an event, pushed on the firing thread's activity
 * context while its listener runs. A null format: no activity. */
struct ORXEventActivityInfo {
    uint32_t entityWord; /* written into the generator's GUID as its fourth word */
    struct ORXEventActivityResource activityResource;
};

/* Called on the firing thread when the event is due. newTime arrives as
 * {0, 0} and newSnooze as the event's snooze. Returns 1 to re-arm the event
 * at newTime/newSnooze, 0 to drop it. The listener may post on the
 * generator (no generator lock is held). */
typedef int32_t (*ORXEventListenerOnEventFunction)(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                                   struct ORXNtpTime *newSnooze, const struct ORXNtpTime *now,
                                                   const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
                                                   const struct ORXEventCookie *cookie, struct VRAKWorker *worker);

/* Embedded first in its owner's record; the rest belongs to the owner. */
struct ORXEventListener {
    ORXEventListenerOnEventFunction onEvent;
};

/* 1 on success. cookie is read whole; cookieLength leading bytes identify
 * the event (0: none). information may be null. */
typedef int32_t (*ORXEventGeneratorPostEventFunction)(struct ORXEventGenerator *generator,
                                                      const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
                                                      struct ORXEventListener *listener,
                                                      const struct ORXEventCookie *cookie, int32_t cookieLength,
                                                      const struct ORXEventActivityInfo *information);

struct ORXEventGenerator {
    ORXEventGeneratorPostEventFunction postEvent;
};

/* One event: a buffer of the generator's event pool. Its fields belong to
 * the generator's mutex while pending, to the firing thread while firing
 * (except `active`, which a replacing posting clears under the mutex). */
struct ORXEvent {
    struct VRAKInlineListNode node; /* in the pending or the firing list */
    struct ORXNtpTime deadline;     /* time + snooze, saturating */
    struct ORXNtpTime time;         /* due at or after this time */
    struct ORXNtpTime snooze;       /* how much later it may still fire */
    struct ORXEventListener *listener;
    struct ORXEventCookie cookie;
    int32_t active;       /* 0: do not re-arm */
    int32_t cookieLength; /* identifying leading bytes of cookie */
    struct ORXEventActivityInfo activityInfo;
    struct ORXEvent *indexNext; /* in its pending index bucket (pending, cookieLength > 0) */
};

/* The pending events that carry a cookie, hashed by listener and
 * identifying bytes, so that a posting finds the event it updates without
 * a walk of the pending list. Under the generator's mutex with its list;
 * all zero at creation. The buckets come with the first such event and
 * double with the count; when they cannot be had at first, off is set and
 * postings walk the list. */
struct ORXEventPendingIndex {
    struct ORXEvent **buckets;
    uint32_t bucketCount; /* a power of two, or 0 */
    uint32_t count;
    int32_t off;
};

ORXDllExport struct ORXEvent *
ORXEventGenerator_createEvent(struct VRAKFastBufferPool *pool, const struct ORXNtpTime *time,
                              const struct ORXNtpTime *snooze, struct ORXEventListener *listener,
                              const struct ORXEventCookie *cookie, int32_t cookieLength,
                              const struct ORXEventActivityInfo *information) ORX_NOEXCEPT;

/* Module templates. */
extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_THREAD_SLEEP_ss[1];
extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_THREAD_SHUTDOWN_s[1];
extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_ACTIVE_GENERATOR_THREAD_START_sdd[1];
extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_ACTIVE_GENERATOR_GATHER_EVENTS_s[1];
extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_ACTIVE_GENERATOR_FIRE_EVENTS_s[1];
extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_ACTIVE_GENERATOR_RESCHEDULE_EVENTS_s[1];
extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_ACTIVE_GENERATOR_TIME_BASED_LOGGING_EVENT_fss[1];

ORX_EXTERN_C_END

/* Posting through the head, whichever generator it is. */
static inline int32_t ORXEventGenerator_postEvent(struct ORXEventGenerator *generator, const struct ORXNtpTime *time,
                                                  const struct ORXNtpTime *snooze, struct ORXEventListener *listener,
                                                  const struct ORXEventCookie *cookie, int32_t cookieLength,
                                                  const struct ORXEventActivityInfo *information) ORX_NOEXCEPT
{
    return generator->postEvent(generator, time, snooze, listener, cookie, cookieLength, information);
}

#ifdef __cplusplus
static_assert(offsetof(struct ORXEvent, node) == 0, "the list node leads the event");
static_assert(sizeof(struct ORXEventCookie) == ORX_EVENT_COOKIE_SIZE, "64-byte cookie");
#endif

#endif /* event_generator_Generator_h */
