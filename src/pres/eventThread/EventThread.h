/* Event threads: an active event generator with a semaphore-based timer on
 * a thread of its own, for a presentation-layer object that needs timed
 * events apart from the facade's protocol timers.
 *
 *     PRESEventThread *et;   // the owner's heap structure, zero-filled
 *     PRESEventThread_initializeWithFacade(et, "qSe#####RCr", workerFactory, facade, clock,
 *                                          NULL, NULL, onEvent, guidPrefix, 24, worker);
 *     ORXEventGenerator_postEvent(&et->generator->parent, &t, &snooze, &et->listener,
 *                                 &cookie, et->cookieLength, NULL);
 *     PRESEventThread_shutdown(et, worker);          // asks the thread to stop
 *     ... wait: the facade's active objects, or PRESEventThread_waitForShutdown ...
 *     PRESEventThread_finalize(et);                  // the owner then frees et
 *
 * With an active facade, the thread counts as one of the facade's active
 * objects from initialization until it has stopped, so that the facade's
 * shutdown waits for it; without one, the thread gives the record's stop
 * semaphore when it ends.
 *
 * The reference count is plain: its users change it under the owner's
 * exclusive area. Functions return 1 on success and 0 on failure.
 */
#ifndef pres_eventThread_EventThread_h
#define pres_eventThread_EventThread_h

#include <stdint.h>

#include "event/activeGenerator/ActiveGenerator.h"
#include "event/generator/Generator.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct COMMENDActiveFacade;
struct ORXClock;
struct ORXEventSmartTimer;
struct ORXOsapiSemaphore;
struct ORXOsapiThreadFactory;
struct VRAKWorker;
struct VRAKWorkerFactory;

/* Allocated by its owner ("struct PRESEventThread"), zero-filled. */
struct PRESEventThread {
    int32_t refCount;                                            /* users; 1 after initialization */
    struct ORXEventSmartTimer *timer;                            /* the generator's: sleep takes, wake-up gives */
    struct ORXEventActiveGeneratorThreadListener threadListener; /* called on the generator's thread */
    struct ORXEventListener listener;          /* the owner's event function; post every event with it */
    struct ORXEventActiveGenerator *generator; /* null until initialized, and after finalization */
    struct ORXOsapiSemaphore *stopSemaphore;   /* binary, initially 0; only without a facade */
    int32_t cookieLength;                      /* bytes of the cookie the owner posts with each event */
};

/* facade may be null; threadFactory and property may be null (the
 * generator's defaults); guidPrefix is handed to the generator (the
 * participant's GUID prefix, or null). On failure everything made so far is
 * deleted. An owner that finds the generator set does not initialize again. */
ORXDllExport int32_t PRESEventThread_initializeWithFacade(
    struct PRESEventThread *eventThread, const char *threadName, struct VRAKWorkerFactory *workerFactory,
    struct COMMENDActiveFacade *facade, struct ORXClock *clock, struct ORXOsapiThreadFactory *threadFactory,
    const struct ORXEventActiveGeneratorProperty *property, ORXEventListenerOnEventFunction onEvent,
    const uint32_t *guidPrefix, int32_t cookieLength, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESEventThread_incrementRefCount(struct PRESEventThread *eventThread) ORX_NOEXCEPT;
/* The thread-stopped function used without a facade (param: the event
 * thread): gives the stop semaphore. */
ORXDllExport void PRESEventThread_onStoppedEvent(struct ORXEventActiveGenerator *generator, void *param,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Asks the thread to stop and returns at once; 1 also without a generator. */
ORXDllExport int32_t PRESEventThread_shutdown(struct PRESEventThread *eventThread,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* With a generator, a stop semaphore and a time-out: waits at most the
 * time-out for the thread's end (0 on a time-out or failure, logged);
 * otherwise 1 at once. */
ORXDllExport int32_t PRESEventThread_waitForShutdown(struct PRESEventThread *eventThread,
                                                     const struct ORXNtpTime *timeout) ORX_NOEXCEPT;
/* Deletes the generator, the timer and the stop semaphore and sets them to
 * null; 1. Refused (0, logged, nothing deleted) while the generator's thread
 * still runs or is stopping: its timer and listener must outlive it. */
ORXDllExport int32_t PRESEventThread_finalize(struct PRESEventThread *eventThread) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_eventThread_EventThread_h */
