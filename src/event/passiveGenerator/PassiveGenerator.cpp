/* The passive event generator.
 *
 * The mutex guards the pending list and every pending event; the firing
 * list belongs to the caller of fireWithParams between gathering and
 * rescheduling, which is why fire cycles must not overlap. Postings during a
 * cycle may clear a firing event's active word (under the mutex).
 */
#include "event/passiveGenerator/PassiveGenerator.h"

#include "clock/Clock.h"
#include "event/EventLog.h"
#include "event/generator/Generator_impl.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"

#include <string.h>

using namespace zeph::event::detail;

namespace {

constexpr uint32_t kSubmodule = kGeneratorSubmodule;

const struct ORXEventPassiveGeneratorProperty kDefaultProperty =
    ORX_EVENT_PASSIVE_GENERATOR_PROPERTY_DEFAULT;

bool takeMutex(struct ORXEventPassiveGenerator *generator, const char *method,
               struct VRAKWorker *worker) noexcept
{
    if (ORXOsapiSemaphore_take(generator->mutex, NULL) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, method, ORX_LOG_MUTEX_TAKE_FAILURE);
        return false;
    }
    return true;
}

bool giveMutex(struct ORXEventPassiveGenerator *generator, const char *method,
               struct VRAKWorker *worker) noexcept
{
    if (ORXOsapiSemaphore_give(generator->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, method, ORX_LOG_MUTEX_GIVE_FAILURE);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

int32_t ORXEventPassiveGenerator_postEvent(struct ORXEventGenerator *head,
                                           const struct ORXNtpTime *time,
                                           const struct ORXNtpTime *snooze,
                                           struct ORXEventListener *listener,
                                           const struct ORXEventCookie *cookie,
                                           int32_t cookieLength,
                                           const struct ORXEventActivityInfo *information) noexcept
{
    struct ORXEventPassiveGenerator *generator = (struct ORXEventPassiveGenerator *)head;
    if (generator == NULL || time == NULL || snooze == NULL || listener == NULL ||
        cookie == NULL || cookieLength < 0 || cookieLength > ORX_EVENT_COOKIE_SIZE) {
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kSubmodule, NULL, __func__,
                        ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (!takeMutex(generator, __func__, NULL)) {
        return 0;
    }
    struct ORXEvent *event = NULL;
    struct ORXEvent *replaced = NULL;
    if (cookieLength > 0) {
        event = findMatchingEvent(&generator->pendingList, listener, cookie, cookieLength);
        if (event != NULL) {
            setEventTimes(event, time, snooze);
            event->cookie = *cookie;
            if (information != NULL) {
                copyActivityInfo(event, information);
            }
        } else {
            replaced = findMatchingEvent(&generator->firingList, listener, cookie, cookieLength);
        }
    }
    int32_t result = 1;
    if (event == NULL) {
        event = ORXEventGenerator_createEvent(generator->eventPool, time, snooze, listener, cookie,
                                              cookieLength, information);
        if (event == NULL) {
            /* Reported, not swallowed: the poster must know nothing is scheduled. */
            ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, NULL, __func__,
                            ORX_LOG_CREATION_FAILURE_s, "event");
            result = 0;
        } else {
            if (replaced != NULL) {
                storeActive(replaced, 0);
            }
            VRAKInlineList_addNodeToFrontEA(&generator->pendingList, &event->node);
        }
    }
    if (!giveMutex(generator, __func__, NULL)) {
        return 0;
    }
    return result;
}

int32_t ORXEventPassiveGenerator_fireWithParams(struct ORXEventPassiveGenerator *generator,
                                                int32_t maximum, struct VRAKWorker *worker,
                                                void *reserved) noexcept
{
    (void)reserved;
    if (generator == NULL) {
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kSubmodule, worker, __func__,
                        ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    /* A failing clock leaves now at zero: only events due at or before time
     * zero fire, and the cycle still completes. */
    struct ORXNtpTime now = ORX_NTP_TIME_ZERO_INITIALIZER;
    if (!ORXClock_getTime(generator->clock, &now)) {
        ORXEventLog_msg(ORX_LOG_BIT_WARNING, kSubmodule, worker, __func__,
                        ORX_CLOCK_LOG_GET_TIME_FAILURE);
        now.sec = 0;
        now.frac = 0;
    }
    if (!takeMutex(generator, __func__, worker)) {
        return 0;
    }
    int32_t skip = 0;
    if (maximum > 0) {
        skip = VRAKInlineList_getSize(&generator->pendingList) - maximum;
    }
    struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&generator->pendingList);
    while (node != NULL) {
        struct VRAKInlineListNode *following = VRAKInlineListNode_getNext(node);
        struct ORXEvent *event = (struct ORXEvent *)node;
        if (ORXNtpTime_compare(&event->time, &now) <= 0) {
            if (skip > 0) {
                --skip;
            } else {
                VRAKInlineList_removeNodeEA(&generator->pendingList, node);
                VRAKInlineList_addNodeToFrontEA(&generator->firingList, node);
            }
        }
        node = following;
    }
    if (!giveMutex(generator, __func__, worker)) {
        return 0;
    }

    FiringSettings settings;
    settings.clock = generator->clock;
    settings.identity.guid = generator->guid;
    settings.identity.resource = &generator->activityResource;
    settings.identity.parameters = generator->activityParameters;
    settings.timeBasedLogging = isTimeBasedLoggingOn(&generator->property.eventTimeoutThreshold);
    settings.threshold = generator->property.eventTimeoutThreshold;
    settings.method = __func__;
    fireEvents(&generator->firingList, settings, &now, worker, NULL);

    if (!takeMutex(generator, __func__, worker)) {
        return 0;
    }
    rescheduleEvents(&generator->firingList, &generator->pendingList, generator->eventPool);
    if (!giveMutex(generator, __func__, worker)) {
        return 0;
    }
    return 1;
}

struct ORXEventPassiveGenerator *ORXEventPassiveGenerator_new(
    struct ORXClock *clock, const struct ORXEventPassiveGeneratorProperty *property,
    const uint32_t *guidPrefix) noexcept
{
    if (clock == NULL) {
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kSubmodule, NULL, __func__,
                        ORX_LOG_PRECONDITION_FAILURE);
        return NULL;
    }
    struct ORXEventPassiveGenerator *generator = NULL;
    if (!ORXOsapiHeap_allocateStructure(&generator, struct ORXEventPassiveGenerator)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, NULL, __func__,
                        ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                        (int)sizeof(struct ORXEventPassiveGenerator));
        return NULL;
    }
    memset(generator, 0, sizeof(*generator));
    initializeIdentity(GeneratorIdentity{generator->guid, &generator->activityResource,
                                         generator->activityParameters},
                       guidPrefix);
    generator->clock = clock;
    generator->property = property != NULL ? *property : kDefaultProperty;
    struct VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    poolProperty.growth.initial = generator->property.eventPoolInitialCount;
    poolProperty.growth.maximal = generator->property.eventPoolMaximalCount;
    poolProperty.growth.increment = generator->property.eventPoolIncrement;
    VRAKInlineList_init(&generator->pendingList);
    VRAKInlineList_init(&generator->firingList);
    const char *failure = NULL;
    generator->eventPool = VRAKFastBufferPool_newWithParams(
        (int32_t)sizeof(struct ORXEvent), (int32_t)alignof(struct ORXEvent), NULL, NULL, NULL, NULL,
        &poolProperty, "struct ORXEvent", 0);
    if (generator->eventPool == NULL) {
        failure = "fastBufferPool";
    } else {
        generator->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, NULL);
        if (generator->mutex == NULL) {
            failure = "mutex";
        }
    }
    if (failure != NULL) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, NULL, __func__, ORX_LOG_CREATION_FAILURE_s,
                        failure);
        ORXEventPassiveGenerator_delete(generator);
        return NULL;
    }
    generator->parent.postEvent = ORXEventPassiveGenerator_postEvent;
    return generator;
}

void ORXEventPassiveGenerator_delete(struct ORXEventPassiveGenerator *generator) noexcept
{
    if (generator == NULL) {
        return;
    }
    if (generator->eventPool != NULL) {
        returnAllEvents(&generator->pendingList, generator->eventPool);
        returnAllEvents(&generator->firingList, generator->eventPool);
        VRAKFastBufferPool_delete(generator->eventPool);
    }
    ORXOsapiSemaphore_delete(generator->mutex);
    memset(generator, 0, sizeof(*generator));
    ORXOsapiHeap_freeStructure(generator);
}

} // extern "C"
