/* The active event generator.
 *
 * Records: the generator (owned by its creator), its thread record and the
 * thread's worker (owned by the generator, released by delete), the event
 * pool and both event lists. The mutex guards the pending list, the next
 * wake time, the firing flag and every pending event. The firing list is
 * the thread's between gathering and rescheduling. The state word is
 * written by the thread (1, 8) and by shutdown (4, only from 1) and read
 * without the mutex, so it is accessed atomically.
 *
 * Lifecycle:
 *   new -> thread sets state 1, gives the start semaphore -> new returns
 *   postEvent (any thread) ... shutdown (state 4, wakes the timer)
 *   -> thread leaves its loop, state 8, calls onThreadStopped, gives the
 *      stopped semaphore as its very last touch of the generator
 *   -> delete waits for that semaphore, then frees worker, thread and
 *      generator; so an owner that polls for state 8 and deletes at once
 *      never frees what the thread is still using.
 */
#include "event/activeGenerator/ActiveGenerator.h"

#include "clock/Clock.h"
#include "event/EventLog.h"
#include "event/generator/Generator_impl.h"
#include "event/timer/Timer.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/threadFactory/ThreadFactory.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"

#include <string.h>

using namespace zeph::event::detail;

namespace {

constexpr uint32_t kSubmodule = kGeneratorSubmodule;

const struct ORXEventActiveGeneratorProperty kDefaultProperty = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;

/* On a clock without a resolution (a millisecond clock: within each second
 * it reads whole ticks of ORX_NTP_TIME_FRAC_PER_MSEC), an event is due at
 * the first reading at or past its time, the tick at or after it. A wake-up
 * planned for a time between two ticks woke to a clock just short of the
 * event, ran a cycle that fired nothing and slept again: an event re-armed
 * every exact 2 ms ends 110 fractions past two ticks, one every third of a
 * second (a participant's announcement at a lease of 10 s) a third of a
 * millisecond past a tick, and the sleep, rounded to whole milliseconds,
 * ended short of it. The wake-up goes to that tick instead, less than a
 * millisecond later: the first reading that finds the event due. */
void wakeAtClockTick(struct ORXClock *clock, struct ORXNtpTime *wake) noexcept
{
    constexpr uint64_t kTick = ORX_NTP_TIME_FRAC_PER_MSEC;
    constexpr uint64_t kTicksPerSecond = 1000u;
    struct ORXNtpTime resolution;
    if (ORXNtpTime_isInfinite(wake) || ORXClock_getResolution(clock, &resolution)) {
        return;
    }
    const uint64_t ticks = ((uint64_t)wake->frac + kTick - 1u) / kTick;
    if (ticks < kTicksPerSecond) {
        wake->frac = (uint32_t)(ticks * kTick);
        return;
    }
    const struct ORXNtpTime whole = {wake->sec, 0};
    const struct ORXNtpTime second = {1, 0};
    ORXNtpTime_add(wake, &whole, &second);
}

/* A pool larger than this many events, and COMPACT_RATIO times those in
 * use, is compacted (trimEventPoolEA). */
constexpr int32_t COMPACT_FLOOR = 4096;
constexpr int32_t COMPACT_RATIO = 8;

/* At most once a second, after a cycle's rescheduling (mutex held): the
 * event pool gives its wholly free blocks back to the heap, keeping at least
 * its initial events and half of those pending free. The events of timers
 * that went with their endpoints (peers that left) so do not stay with the
 * generator for good; the pool's walk stays off the posting path. */
void trimEventPoolEA(struct ORXEventActiveGenerator *generator, const struct ORXNtpTime *now) noexcept
{
    if (now->sec - generator->lastTrimTime.sec < 1) {
        return;
    }
    generator->lastTrimTime = *now;
    VRAKFastBufferPoolInfo info;
    VRAKFastBufferPool_getInfo(generator->eventPool, &info);
    int32_t reserve = info.buffersInUse / 2;
    if (reserve < generator->property.eventPoolInitialCount) reserve = generator->property.eventPoolInitialCount;
    ORXOsapiHeap_noteReleasedBytes(VRAKFastBufferPool_trim(generator->eventPool, reserve));
    /* What the trim could not give back because a few live events pin
     * blocks grown in a burst: the pending events move to a pool of their
     * own size once the pool holds more than COMPACT_RATIO times them. */
    VRAKFastBufferPool_getInfo(generator->eventPool, &info);
    const int32_t floor = generator->property.eventPoolInitialCount > COMPACT_FLOOR
                              ? generator->property.eventPoolInitialCount
                              : COMPACT_FLOOR;
    /* Every live event must be a pending one: the old pool goes whole. */
    if (info.bufferCount > floor && info.bufferCount > COMPACT_RATIO * info.buffersInUse &&
        VRAKInlineList_getSize(&generator->firingList) == 0 &&
        VRAKInlineList_getSize(&generator->pendingList) == info.buffersInUse) {
        generator->eventPool =
            moveEventsToNewPool(pendingOf(generator), generator->eventPool, generator->property.eventPoolInitialCount,
                                generator->property.eventPoolMaximalCount, generator->property.eventPoolIncrement);
    }
}

/* One firing cycle; false when the thread must stop. */
bool runCycle(struct ORXEventActiveGenerator *generator, const FiringSettings &settings, struct VRAKWorker *worker,
              const char *method) noexcept
{
    struct ORXNtpTime now;
    if (!ORXClock_getTime(generator->clock, &now)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, method, ORX_CLOCK_LOG_GET_TIME_FAILURE);
        return false;
    }
    ORXEventLog_msg(ORX_LOG_BIT_DEBUG, kSubmodule, worker, method, ORXEVENT_LOG_ACTIVE_GENERATOR_GATHER_EVENTS_s,
                    workerName(worker));

    /* Gather the due events; plan the wake-up for the others. */
    struct ORXNtpTime next = ORX_NTP_TIME_INFINITE_INITIALIZER;
    if (!takeMutex(generator->mutex, method, worker)) {
        return false;
    }
    struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&generator->pendingList);
    while (node != nullptr) {
        struct VRAKInlineListNode *following = VRAKInlineListNode_getNext(node);
        struct ORXEvent *event = (struct ORXEvent *)node;
        if (ORXNtpTime_compare(&event->time, &now) <= 0) {
            takePending(pendingOf(generator), event);
            VRAKInlineList_addNodeToFrontEA(&generator->firingList, node);
        } else if (ORXNtpTime_compare(&event->deadline, &next) < 0) {
            next = event->deadline;
        }
        node = following;
    }
    generator->nextWakeTime = next;
    generator->firing = 1;
    if (!giveMutex(generator->mutex, method, worker)) {
        return false;
    }

    ORXEventLog_msg(ORX_LOG_BIT_DEBUG, kSubmodule, worker, method, ORXEVENT_LOG_ACTIVE_GENERATOR_FIRE_EVENTS_s,
                    workerName(worker));
    fireEvents(&generator->firingList, settings, &now, worker, &next);

    ORXEventLog_msg(ORX_LOG_BIT_DEBUG, kSubmodule, worker, method, ORXEVENT_LOG_ACTIVE_GENERATOR_RESCHEDULE_EVENTS_s,
                    workerName(worker));
    if (!takeMutex(generator->mutex, method, worker)) {
        return false;
    }
    rescheduleEvents(&generator->firingList, pendingOf(generator), generator->eventPool);
    trimEventPoolEA(generator, &now);
    if (ORXNtpTime_compare(&next, &generator->nextWakeTime) < 0) {
        generator->nextWakeTime = next;
    } else {
        /* Postings during the cycle may have lowered it without waking us. */
        next = generator->nextWakeTime;
        if (ORXNtpTime_compare(&next, &now) < 0) {
            next = now;
            generator->nextWakeTime = now;
        }
    }
    generator->firing = 0;
    if (!giveMutex(generator->mutex, method, worker)) {
        return false;
    }

    wakeAtClockTick(generator->clock, &next);
    struct ORXNtpTime sleep;
    ORXNtpTime_subtract(&sleep, &next, &now);
    if (ORXNtpTime_compare(&sleep, &generator->property.maximumSleep) > 0) {
        sleep = generator->property.maximumSleep;
    }
    if (ORXNtpTime_sign(&sleep) <= 0) {
        return true;
    }
    /* The log gate evaluates its arguments only when the line prints, so
     * the length is formatted only then. */
    char text[32];
    ORXEventLog_msg(ORX_LOG_BIT_DEBUG, kSubmodule, worker, method, ORXEVENT_LOG_THREAD_SLEEP_ss, workerName(worker),
                    formatTime(text, &sleep));
    if (!ORXEventTimer_sleep(generator->timer, &sleep)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, method, ORX_LOG_SLEEP_FAILURE_s,
                        formatTime(text, &sleep));
        return false;
    }
    return true;
}

/* Frees a generator whose thread, if any, has given its stopped semaphore. */
void destroy(struct ORXEventActiveGenerator *generator) noexcept
{
    /* The thread has finished with its worker, which destroys its own
     * per-worker objects (they may need a worker to leave their areas). */
    releaseThreadRecord(generator, nullptr);
    if (generator->ownsThreadFactory) {
        ORXOsapiThreadFactory_delete(generator->threadFactory);
    }
    deleteEventPool(pendingOf(generator), &generator->firingList, generator->eventPool);
    ORXOsapiSemaphore_delete(generator->mutex);
    ORXOsapiSemaphore_delete(generator->startSemaphore);
    memset(generator, 0, sizeof(*generator));
    ORXOsapiHeap_freeStructure(generator);
}

/* Runs on the new thread in place of its loop when the thread could not be
 * set up: tells the waiting creator (state stopped, start semaphore) and
 * then gives the stopped semaphore as the last touch, as the loop does. */
void activeGeneratorThreadStartFailed(void *param) noexcept
{
    struct ORXEventActiveGeneratorThread *record = (struct ORXEventActiveGeneratorThread *)param;
    struct ORXEventActiveGenerator *generator = record->generator;
    if (exchangeState(generator, ORX_EVENT_ACTIVE_GENERATOR_STATE_CREATED, ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED)) {
        ORXOsapiSemaphore_give(generator->startSemaphore);
    }
    ORXOsapiSemaphore_give(record->stoppedSemaphore);
}

} // namespace

extern "C" {

int32_t ORXEventActiveGenerator_postEvent(struct ORXEventGenerator *head, const struct ORXNtpTime *time,
                                          const struct ORXNtpTime *snooze, struct ORXEventListener *listener,
                                          const struct ORXEventCookie *cookie, int32_t cookieLength,
                                          const struct ORXEventActivityInfo *information) noexcept
{
    struct ORXEventActiveGenerator *generator = (struct ORXEventActiveGenerator *)head;
    if (!checkPosting(head, time, snooze, listener, cookie, cookieLength, __func__)) {
        return 0;
    }
    if (!takeMutex(generator->mutex, __func__, nullptr)) {
        return 0;
    }
    struct ORXEvent *event =
        placePosting(pendingOf(generator), &generator->firingList, generator->eventPool, time, snooze, listener, cookie,
                     cookieLength, information, generator->property.retimePolicy == 1, __func__);
    if (event == nullptr) {
        giveMutex(generator->mutex, __func__, nullptr);
        return 0;
    }
    bool wakeup = false;
    if (ORXNtpTime_compare(&event->deadline, &generator->nextWakeTime) < 0) {
        generator->nextWakeTime = event->deadline;
        wakeup = generator->firing == 0;
    }
    if (!giveMutex(generator->mutex, __func__, nullptr)) {
        return 0;
    }
    if (wakeup && !ORXEventTimer_wakeup(generator->timer)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, nullptr, __func__, ORX_LOG_ANY_FAILURE_s, "wakeup");
        return 0;
    }
    return 1;
}

void *ORXEventActiveGeneratorThread_loop(void *param) noexcept
{
    struct ORXEventActiveGeneratorThread *record = (struct ORXEventActiveGeneratorThread *)param;
    struct ORXEventActiveGenerator *generator = record->generator;
    struct VRAKWorker *worker = record->worker;
    struct ORXEventActiveGeneratorThreadListener *listener = generator->threadListener;

    /* new may have given up on us already (state 8); then we only leave. */
    const bool started =
        exchangeState(generator, ORX_EVENT_ACTIVE_GENERATOR_STATE_CREATED, ORX_EVENT_ACTIVE_GENERATOR_STATE_RUNNING);
    bool running = started;
    if (started && ORXOsapiSemaphore_give(generator->startSemaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        running = false;
    }
    if (running) {
        if (ORXOsapiThread_associateWorker != nullptr) {
            ORXOsapiThread_associateWorker(worker);
        }
        ORXEventLog_msg(ORX_LOG_BIT_LOCAL, kSubmodule, worker, __func__, ORX_LOG_CREATE_s, workerName(worker));
        if (listener->onThreadStarted != nullptr) {
            listener->onThreadStarted(generator, listener->onThreadStartedParam, worker);
        }
        if (!ORXEventTimer_start(generator->timer)) {
            ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_ANY_FAILURE_s, "start timer");
            running = false;
        }
    }
    if (running) {
        const FiringSettings settings = firingSettingsOf(generator, __func__);
        while ((loadState(generator) & ORX_EVENT_ACTIVE_GENERATOR_STATE_RUNNING) != 0) {
            if (!runCycle(generator, settings, worker, __func__)) {
                break;
            }
        }
    }
    storeState(generator, ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED);
    if (started) {
        ORXEventLog_msg(ORX_LOG_BIT_LOCAL, kSubmodule, worker, __func__, ORX_LOG_STOP_s, workerName(worker));
        if (listener->onThreadStopped != nullptr) {
            listener->onThreadStopped(generator, listener->onThreadStoppedParam, worker);
        }
    }
    /* The last touch of the generator: after this give, delete may free the
     * generator, this record and the worker. */
    ORXOsapiSemaphore_give(record->stoppedSemaphore);
    return param;
}

struct ORXEventActiveGenerator *
ORXEventActiveGenerator_new(const char *threadName, struct VRAKWorkerFactory *workerFactory, struct ORXClock *clock,
                            struct ORXEventTimer *timer, struct ORXEventActiveGeneratorThreadListener *threadListener,
                            const struct ORXEventActiveGeneratorProperty *property,
                            struct ORXOsapiThreadFactory *threadFactory, const uint32_t *guidPrefix,
                            struct VRAKWorker *worker) noexcept
{
    if (clock == nullptr || timer == nullptr || workerFactory == nullptr || threadListener == nullptr) {
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kSubmodule, worker, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    struct ORXEventActiveGenerator *generator = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&generator, struct ORXEventActiveGenerator)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                        (int)sizeof(struct ORXEventActiveGenerator));
        return nullptr;
    }
    memset(generator, 0, sizeof(*generator));
    generator->state = ORX_EVENT_ACTIVE_GENERATOR_STATE_CREATED;
    generator->threadListener = threadListener;
    generator->workerFactory = workerFactory;
    initializeIdentity(identityOf(generator), guidPrefix);
    VRAKInlineList_init(&generator->pendingList);
    VRAKInlineList_init(&generator->firingList);

    const char *failure = nullptr;
    char name[ORX_EVENT_ACTIVE_GENERATOR_THREAD_NAME_MAX + 1] = {0};
    struct ORXEventActiveGeneratorThread *record = nullptr;
    do {
        if (!useThreadFactory(generator, threadFactory)) {
            failure = "thread factory";
            break;
        }
        generator->property = property != nullptr ? *property : kDefaultProperty;
        generator->eventPool =
            newEventPool(generator->property.eventPoolInitialCount, generator->property.eventPoolMaximalCount,
                         generator->property.eventPoolIncrement);
        if (generator->eventPool == nullptr) {
            failure = "fast buffer pool";
            break;
        }
        generator->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
        if (generator->mutex == nullptr) {
            failure = "mutex";
            break;
        }
        generator->clock = clock;
        generator->timer = timer;
        generator->startSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
        if (generator->startSemaphore == nullptr) {
            failure = "synchronization semaphore";
            break;
        }
        if (!createThreadRecord(generator, &ORXEventActiveGeneratorThread::generator,
                                "struct ORXEventActiveGeneratorThread", kSubmodule, worker, __func__, &failure)) {
            break;
        }
        record = generator->threadRecord;
        if (threadName != nullptr) {
            if (strlen(threadName) > ORX_EVENT_ACTIVE_GENERATOR_THREAD_NAME_MAX) {
                ORXEventLog_paramMsg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                     "thread name");
                break;
            }
            strcpy(name, threadName);
        } else if (!ORXOsapiThread_createParticipantThreadName(name, "qCo", generator->property.threadNameIdentifier,
                                                               -1, "Evt")) {
            failure = "thread name";
            break;
        }
        record->worker = VRAKWorkerFactory_createWorker(workerFactory, name);
        if (record->worker == nullptr) {
            failure = name;
            break;
        }
        ORXEventLog_msg(ORX_LOG_BIT_LOCAL, kSubmodule, worker, __func__, ORXEVENT_LOG_ACTIVE_GENERATOR_THREAD_START_sdd,
                        name, generator->property.threadPriority, generator->property.threadStackSize);
        record->thread = ORXOsapiThreadFactory_createThreadWithStartFailure(
            generator->threadFactory, name, generator->property.threadPriority, generator->property.threadOptions,
            generator->property.threadStackSize, &generator->property.threadCpuBitmap,
            ORXEventActiveGeneratorThread_loop, activeGeneratorThreadStartFailed, record);
        if (record->thread == nullptr) {
            failure = name;
            break;
        }
        if (ORXOsapiSemaphore_take(generator->startSemaphore, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
            /* The thread is running and uses the generator: it is not freed.
             * If the thread has not started yet it will find state 8 and
             * leave at once. */
            storeState(generator, ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED);
            return nullptr;
        }
        if (loadState(generator) == ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED) {
            /* The thread could not be set up and never ran the loop; it gives
             * the stopped semaphore, which delete waits for. */
            ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_CREATION_FAILURE_s, name);
            ORXEventActiveGenerator_delete(generator);
            return nullptr;
        }
        generator->parent.postEvent = ORXEventActiveGenerator_postEvent;
        return generator;
    } while (false);

    if (failure != nullptr) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_CREATION_FAILURE_s, failure);
    }
    storeState(generator, ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED);
    destroy(generator);
    return nullptr;
}

int32_t ORXEventActiveGenerator_shutdown(struct ORXEventActiveGenerator *generator, struct VRAKWorker *worker) noexcept
{
    if (generator == nullptr) {
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kSubmodule, worker, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    int32_t state = loadState(generator);
    if (state == ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED) {
        return 1;
    }
    if (state != ORX_EVENT_ACTIVE_GENERATOR_STATE_RUNNING ||
        !exchangeState(generator, ORX_EVENT_ACTIVE_GENERATOR_STATE_RUNNING,
                       ORX_EVENT_ACTIVE_GENERATOR_STATE_STOP_REQUESTED)) {
        /* The thread may have stopped by itself meanwhile. */
        if (loadState(generator) == ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED) {
            return 1;
        }
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kSubmodule, worker, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (worker != nullptr) {
        ORXEventLog_msg(ORX_LOG_BIT_LOCAL, kSubmodule, worker, __func__, ORXEVENT_LOG_THREAD_SHUTDOWN_s,
                        workerName(worker));
    }
    if (!ORXEventTimer_wakeup(generator->timer)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_ANY_FAILURE_s, "wakeup");
        return 0;
    }
    return 1;
}

void ORXEventActiveGenerator_delete(struct ORXEventActiveGenerator *generator) noexcept
{
    if (generator == nullptr) {
        return;
    }
    const int32_t state = loadState(generator);
    if (state == ORX_EVENT_ACTIVE_GENERATOR_STATE_RUNNING || state == ORX_EVENT_ACTIVE_GENERATOR_STATE_STOP_REQUESTED) {
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kSubmodule, nullptr, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return;
    }
    struct ORXEventActiveGeneratorThread *record = generator->threadRecord;
    if (record != nullptr && record->thread != nullptr &&
        ORXOsapiSemaphore_take(record->stoppedSemaphore, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        /* Without the thread's stopped notice nothing it uses may be freed. */
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, nullptr, __func__, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return;
    }
    destroy(generator);
}

} // extern "C"
