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

// Holds posted events in a pending list until a caller asks for a cycle, which then runs the due
// ones on that caller's own thread. A cycle has three steps: due events move from the pending list
// to the firing list under the mutex, they are fired with the mutex released, and the mutex is
// taken again to reschedule them. Postings enter through the function pointer in the parent record
// and take the same mutex, so they can be made while events are firing.
constexpr uint32_t kSubmodule = kGeneratorSubmodule;

// Used whole when the creator passes no property; a given property replaces it entirely, with no
// merging field by field.
const struct ORXEventPassiveGeneratorProperty kDefaultProperty = ORX_EVENT_PASSIVE_GENERATOR_PROPERTY_DEFAULT;

} // namespace

extern "C" {

int32_t ORXEventPassiveGenerator_postEvent(struct ORXEventGenerator *head, const struct ORXNtpTime *time,
                                           const struct ORXNtpTime *snooze, struct ORXEventListener *listener,
                                           const struct ORXEventCookie *cookie, int32_t cookieLength,
                                           const struct ORXEventActivityInfo *information) noexcept
{
    // The cast works because parent sits at offset 0 of the generator. The generator's own fields
    // are read only after checkPosting has accepted the arguments.
    struct ORXEventPassiveGenerator *generator = (struct ORXEventPassiveGenerator *)head;
    if (!checkPosting(head, time, snooze, listener, cookie, cookieLength, __func__)) {
        return 0;
    }
    if (!takeMutex(generator->mutex, __func__, nullptr)) {
        return 0;
    }
    const struct ORXEvent *event =
        placePosting(pendingOf(generator), &generator->firingList, generator->eventPool, time, snooze, listener, cookie,
                     cookieLength, information, false, __func__);
    // The event pointer is reduced to 1 or 0 while the mutex is still held. Once it is released, a
    // fire cycle on another thread may take the event, so the pointer must not be used after that.
    const int32_t result = event != nullptr ? 1 : 0;
    if (!giveMutex(generator->mutex, __func__, nullptr)) {
        return 0;
    }
    return result;
}

int32_t ORXEventPassiveGenerator_fireWithParams(struct ORXEventPassiveGenerator *generator, int32_t maximum,
                                                struct VRAKWorker *worker, void *reserved) noexcept
{
    (void)reserved;
    if (generator == nullptr) {
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kSubmodule, worker, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    /* A failing clock leaves now at zero: only events due at or before time
     * zero fire, and the cycle still completes. */
    struct ORXNtpTime now = ORX_NTP_TIME_ZERO_INITIALIZER;
    if (!ORXClock_getTime(generator->clock, &now)) {
        ORXEventLog_msg(ORX_LOG_BIT_WARNING, kSubmodule, worker, __func__, ORX_CLOCK_LOG_GET_TIME_FAILURE);
        // Both fields are cleared again because the failed call may already have written part of
        // the time.
        now.sec = 0;
        now.frac = 0;
    }
    if (!takeMutex(generator->mutex, __func__, worker)) {
        return 0;
    }
    int32_t skip = 0;
    if (maximum > 0) {
        skip = VRAKInlineList_getSize(&generator->pendingList) - maximum;
    }
    struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&generator->pendingList);
    while (node != nullptr) {
        // The successor is read first, because moving the node to the firing list relinks it and
        // its next pointer would then lead into the wrong list.
        struct VRAKInlineListNode *following = VRAKInlineListNode_getNext(node);
        struct ORXEvent *event = (struct ORXEvent *)node;
        // An event whose time equals now counts as due. Later ones stay in the pending list for
        // another cycle.
        if (ORXNtpTime_compare(&event->time, &now) <= 0) {
            if (skip > 0) {
                --skip;
            } else {
                // The event must leave the pending list before it is linked into the firing list,
                // since both use the same embedded node.
                takePending(pendingOf(generator), event);
                // Adding at the front reverses the order of the walk: due events met as A, B, C
                // stand in the firing list as C, B, A.
                VRAKInlineList_addNodeToFrontEA(&generator->firingList, node);
            }
        }
        node = following;
    }
    if (!giveMutex(generator->mutex, __func__, worker)) {
        return 0;
    }

    // Runs without the mutex, so a slow listener does not hold up posting threads. All events of
    // the cycle are given the same now, read before the lists were touched.
    fireEvents(&generator->firingList, firingSettingsOf(generator, __func__), &now, worker, nullptr);

    if (!takeMutex(generator->mutex, __func__, worker)) {
        return 0;
    }
    // Needs the mutex again because it works on the pending list, which other threads may have
    // changed while the events were firing.
    rescheduleEvents(&generator->firingList, pendingOf(generator), generator->eventPool);
    if (!giveMutex(generator->mutex, __func__, worker)) {
        return 0;
    }
    // Reports that the cycle ran to its end, not that something fired; a cycle with no due events
    // also gives 1.
    return 1;
}

struct ORXEventPassiveGenerator *ORXEventPassiveGenerator_new(struct ORXClock *clock,
                                                              const struct ORXEventPassiveGeneratorProperty *property,
                                                              const uint32_t *guidPrefix) noexcept
{
    if (clock == nullptr) {
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kSubmodule, nullptr, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    struct ORXEventPassiveGenerator *generator = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&generator, struct ORXEventPassiveGenerator)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, nullptr, __func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                        (int)sizeof(struct ORXEventPassiveGenerator));
        return nullptr;
    }
    // Zeroing leaves eventPool and mutex null until each is created, so the failure path below can
    // pass a half-built generator to the delete function.
    memset(generator, 0, sizeof(*generator));
    initializeIdentity(identityOf(generator), guidPrefix);
    // Only the pointer is kept, so the clock must outlive the generator. The property is copied
    // and may go away after this call.
    generator->clock = clock;
    generator->property = property != nullptr ? *property : kDefaultProperty;
    // Both lists are set up before the first step that can fail, because deletion hands them to
    // deleteEventPool even when creation stops early.
    VRAKInlineList_init(&generator->pendingList);
    VRAKInlineList_init(&generator->firingList);
    const char *failure = nullptr;
    generator->eventPool =
        newEventPool(generator->property.eventPoolInitialCount, generator->property.eventPoolMaximalCount,
                     generator->property.eventPoolIncrement);
    if (generator->eventPool == nullptr) {
        failure = "fastBufferPool";
    } else {
        generator->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
        if (generator->mutex == nullptr) {
            failure = "mutex";
        }
    }
    // Both failures leave through this one exit. If the pool fails, the mutex is never attempted
    // and is still null here.
    if (failure != nullptr) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, nullptr, __func__, ORX_LOG_CREATION_FAILURE_s, failure);
        ORXEventPassiveGenerator_delete(generator);
        return nullptr;
    }
    generator->parent.postEvent = ORXEventPassiveGenerator_postEvent;
    return generator;
}

void ORXEventPassiveGenerator_delete(struct ORXEventPassiveGenerator *generator) noexcept
{
    if (generator == nullptr) {
        return;
    }
    // The mutex is not taken here, so no other thread may be posting or firing by now. Events
    // still in either list are handed over together with the pool they came from.
    deleteEventPool(pendingOf(generator), &generator->firingList, generator->eventPool);
    ORXOsapiSemaphore_delete(generator->mutex);
    memset(generator, 0, sizeof(*generator));
    ORXOsapiHeap_freeStructure(generator);
}

} // extern "C"
