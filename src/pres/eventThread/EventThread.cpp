/* Event threads.
 *
 * Records: PRESEventThread owns its smart timer, its active generator and,
 * without a facade, its stop semaphore; the record itself, the facade, the
 * clock and the factories stay the owner's.
 *
 * Threads: the generator's thread runs the owner's events and the thread
 * listener; the owner's threads post events, shut the thread down and
 * finalize. The facade's active-object count changes atomically (the facade
 * does it); the reference count is the owner's, under its area.
 *
 * Lifecycle: initializeWithFacade -> post events ... -> shutdown -> (the
 * facade's active objects reach 0, or waitForShutdown) -> finalize.
 */
#include "pres/eventThread/EventThread.h"

#include "commend/activeFacade/ActiveFacade.h"
#include "event/timer/Timer.h"
#include "log/common/LogTemplates.h"
#include "osapi/concurrency/Semaphore.h"
#include "pres/PresLog.h"

// Runs timed events on a generator thread and ties the end of that thread to whoever must wait for
// it. Initialization makes the timer first, because the generator is built on it, then picks the
// stop signal: the facade's listeners and active-object count, or a semaphore of the record's own.
// Shutdown only requests the stop, and the wait has effect in the semaphore case alone.
// Finalization deletes nothing while the generator reports a live thread, and it accepts a partly
// built record, so failed initialization uses it too.
#define PRES_EVENT_THREAD_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                        \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_EVENT_THREAD, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)

namespace {

/* Undoes a failed initialization; the facade's count taken for the thread
 * is given back when there is one. */
int32_t unwindInitialization(PRESEventThread *eventThread, COMMENDActiveFacade *countedFacade,
                             VRAKWorker *worker) noexcept
{
    // No generator came of the failed start, so no thread will lower the count. Left raised, it
    // would keep the facade's shutdown waiting.
    if (countedFacade != nullptr) {
        COMMENDActiveFacade_decrementActiveObjectCount(countedFacade);
    }
    // Finalize skips null members, so it deletes just what was made: the timer alone after a
    // semaphore failure, the timer and any semaphore after a generator failure.
    if (!PRESEventThread_finalize(eventThread)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_EVENT_THREAD, worker,
                               "PRESEventThread_initializeWithFacade", ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                               "Event thread");
    }
    return 0;
}

int32_t generatorThreadIsActive(const ORXEventActiveGenerator *generator) noexcept
{
    // Another thread changes the state, hence the atomic load. Acquire order keeps the deletions
    // that follow in finalize from moving ahead of this read.
    const int32_t state = __atomic_load_n(&generator->state, __ATOMIC_ACQUIRE);
    // A requested stop still counts as active, since the thread may go on using the timer and the
    // listener until it has ended.
    return state == ORX_EVENT_ACTIVE_GENERATOR_STATE_RUNNING ||
           state == ORX_EVENT_ACTIVE_GENERATOR_STATE_STOP_REQUESTED;
}

} // namespace

/* The facade's count is raised before the generator's thread starts, not
 * after: a thread that stopped at once would otherwise lower it first. */
int32_t PRESEventThread_initializeWithFacade(struct PRESEventThread *eventThread, const char *threadName,
                                             struct VRAKWorkerFactory *workerFactory,
                                             struct COMMENDActiveFacade *facade, struct ORXClock *clock,
                                             struct ORXOsapiThreadFactory *threadFactory,
                                             const struct ORXEventActiveGeneratorProperty *property,
                                             ORXEventListenerOnEventFunction onEvent, const uint32_t *guidPrefix,
                                             int32_t cookieLength, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESEventThread_initializeWithFacade";
    // The record must arrive zero-filled: unwinding tests the generator and the semaphore for
    // null, and a stale pointer there would be deleted.
    eventThread->timer = ORXEventSmartTimer_new();
    if (eventThread->timer == nullptr) {
        PRES_EVENT_THREAD_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "timer");
        return 0;
    }
    if (facade != nullptr) {
        // The listener is set up in either branch before the generator is created, because its
        // address is handed over there and the new thread may use it at once.
        COMMENDActiveFacade_setListeners(facade, &eventThread->threadListener);
        COMMENDActiveFacade_incrementActiveObjectCount(facade);
    } else {
        eventThread->stopSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
        if (eventThread->stopSemaphore == nullptr) {
            PRES_EVENT_THREAD_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s,
                                  "binary semaphore");
            return unwindInitialization(eventThread, nullptr, worker);
        }
        eventThread->threadListener.onThreadStopped = PRESEventThread_onStoppedEvent;
        // The record itself is the parameter, which is how the stop function finds the semaphore
        // to give.
        eventThread->threadListener.onThreadStoppedParam = eventThread;
        eventThread->threadListener.onThreadStarted = nullptr;
        eventThread->threadListener.onThreadStartedParam = nullptr;
    }
    eventThread->listener.onEvent = onEvent;
    // The generator receives addresses inside the record, so the record must neither move nor be
    // freed before finalize succeeds.
    eventThread->generator =
        ORXEventActiveGenerator_new(threadName, workerFactory, clock, &eventThread->timer->parent,
                                    &eventThread->threadListener, property, threadFactory, guidPrefix, worker);
    if (eventThread->generator == nullptr) {
        PRES_EVENT_THREAD_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "event generator");
        return unwindInitialization(eventThread, facade, worker);
    }
    eventThread->cookieLength = cookieLength;
    eventThread->refCount = 1;
    return 1;
}

// Two unguarded callers could both read 1 and both store 2, losing a user; hence the need for the
// owner's area.
void PRESEventThread_incrementRefCount(struct PRESEventThread *eventThread) noexcept { ++eventThread->refCount; }

void PRESEventThread_onStoppedEvent(struct ORXEventActiveGenerator *, void *param, struct VRAKWorker *worker) noexcept
{
    auto *eventThread = static_cast<PRESEventThread *>(param);
    if (ORXOsapiSemaphore_giveWithLogging(eventThread->stopSemaphore, 1) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRES_EVENT_THREAD_LOG(ORX_LOG_BIT_ERROR, worker, "PRESEventThread_onStoppedEvent",
                              ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
}

int32_t PRESEventThread_shutdown(struct PRESEventThread *eventThread, struct VRAKWorker *worker) noexcept
{
    // A record never initialized, or already finalized, has nothing to stop, so this counts as
    // success.
    if (eventThread->generator == nullptr) {
        return 1;
    }
    if (!ORXEventActiveGenerator_shutdown(eventThread->generator, worker)) {
        PRES_EVENT_THREAD_LOG(ORX_LOG_BIT_ERROR, worker, "PRESEventThread_shutdown", ORX_LOG_DESTRUCTION_FAILURE_s,
                              "event generator");
        return 0;
    }
    return 1;
}

int32_t PRESEventThread_waitForShutdown(struct PRESEventThread *eventThread, const struct ORXNtpTime *timeout) noexcept
{
    static const char *const METHOD_NAME = "PRESEventThread_waitForShutdown";
    // With a facade there is no semaphore, so the 1 returned here does not mean that the thread
    // has ended; the facade's count tells that.
    if (eventThread->generator == nullptr || eventThread->stopSemaphore == nullptr || timeout == nullptr) {
        return 1;
    }
    // A successful take uses up the thread's single give, so a second wait would run into its
    // time-out. A thread that ended before the call has already given, and the take returns at
    // once.
    const int32_t status = ORXOsapiSemaphore_takeWithLogging(eventThread->stopSemaphore, timeout, 0);
    if (status == ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        return 1;
    }
    if (status == ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
        PRES_EVENT_THREAD_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                              "wait for shutdown timed out");
    } else {
        PRES_EVENT_THREAD_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
    }
    return 0;
}

int32_t PRESEventThread_finalize(struct PRESEventThread *eventThread) noexcept
{
    if (eventThread->generator != nullptr) {
        // Checked before the first deletion, so a refusal leaves the record whole and the call can
        // be repeated once the thread has ended.
        if (generatorThreadIsActive(eventThread->generator)) {
            PRES_EVENT_THREAD_LOG(ORX_LOG_BIT_ERROR, nullptr, "PRESEventThread_finalize", ORX_LOG_DESTRUCTION_FAILURE_s,
                                  "event generator (its thread still runs)");
            return 0;
        }
        // The generator goes first because it refers to the timer and its stop function uses the
        // semaphore. Setting each pointer to null lets a repeated call pass over it.
        ORXEventActiveGenerator_delete(eventThread->generator);
        eventThread->generator = nullptr;
    }
    if (eventThread->timer != nullptr) {
        ORXEventSmartTimer_delete(eventThread->timer);
        eventThread->timer = nullptr;
    }
    if (eventThread->stopSemaphore != nullptr) {
        ORXOsapiSemaphore_delete(eventThread->stopSemaphore);
        eventThread->stopSemaphore = nullptr;
    }
    return 1;
}
