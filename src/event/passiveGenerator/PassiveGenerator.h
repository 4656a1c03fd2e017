/* The passive event generator: no thread of its own; the user fires its due
 * events on the user's thread.
 *
 *     gen = ORXEventPassiveGenerator_new(clock, NULL, NULL);
 *     ORXEventGenerator_postEvent(&gen->parent, &time, &snooze, &listener, &cookie, 8, NULL);
 *     ORXEventPassiveGenerator_fireWithParams(gen, -1, worker, NULL);  // on any one thread
 *     ORXEventPassiveGenerator_delete(gen);
 *
 * Posting may come from any thread; fire cycles of one generator must not
 * overlap.
 */
#ifndef event_passiveGenerator_PassiveGenerator_h
#define event_passiveGenerator_PassiveGenerator_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/utility/Time.h"
#include "vrak/inlineList/InlineList.h"

ORX_EXTERN_C_BEGIN

struct ORXClock;
struct ORXOsapiSemaphore;
struct VRAKFastBufferPool;
struct VRAKWorker;

struct ORXEventPassiveGeneratorProperty {
    int32_t eventPoolInitialCount;           /* 100 */
    int32_t eventPoolMaximalCount;           /* -1: unlimited */
    int32_t eventPoolIncrement;              /* -1 */
    struct ORXNtpTime eventTimeoutThreshold; /* {0xFFFFFFFF, 0}: off */
};

#define ORX_EVENT_PASSIVE_GENERATOR_PROPERTY_DEFAULT                                                                   \
    {                                                                                                                  \
        100, -1, -1, { INT64_C(0xFFFFFFFF), 0 }                                                                        \
    }

struct ORXEventPassiveGenerator {
    struct ORXEventGenerator parent;
    struct VRAKFastBufferPool *eventPool;
    struct VRAKInlineList pendingList;        /* under mutex */
    struct ORXEventPendingIndex pendingIndex; /* under mutex, of pendingList */
    struct VRAKInlineList firingList;         /* the firing caller's during a cycle */
    struct ORXOsapiSemaphore *mutex;
    struct ORXClock *clock;
    struct ORXEventPassiveGeneratorProperty property;
    uint32_t guid[4];
    struct ORXOsapiActivityContextResource activityResource;
    const void *activityParameters[1];
};

ORXDllExport struct ORXEventPassiveGenerator *
ORXEventPassiveGenerator_new(struct ORXClock *clock, const struct ORXEventPassiveGeneratorProperty *property,
                             const uint32_t *guidPrefix) ORX_NOEXCEPT;
ORXDllExport void ORXEventPassiveGenerator_delete(struct ORXEventPassiveGenerator *generator) ORX_NOEXCEPT;
/* Posts an event (1/0). Returns 0, and posts nothing, when the event
 * record cannot be created (its pool is exhausted or memory runs out). */
ORXDllExport int32_t ORXEventPassiveGenerator_postEvent(struct ORXEventGenerator *generator,
                                                        const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
                                                        struct ORXEventListener *listener,
                                                        const struct ORXEventCookie *cookie, int32_t cookieLength,
                                                        const struct ORXEventActivityInfo *information) ORX_NOEXCEPT;
/* Fires the due events once; maximum <= 0: no limit. reserved is not read. */
ORXDllExport int32_t ORXEventPassiveGenerator_fireWithParams(struct ORXEventPassiveGenerator *generator,
                                                             int32_t maximum, struct VRAKWorker *worker,
                                                             void *reserved) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(offsetof(struct ORXEventPassiveGenerator, parent) == 0, "postEvent is the first word");
#endif

#endif /* event_passiveGenerator_PassiveGenerator_h */
