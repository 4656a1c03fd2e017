/* The active event generator: a generator with its own thread, which sleeps
 * on a timer until the earliest deadline of its pending events and fires the
 * due ones.
 *
 *     gen = ORXEventActiveGenerator_new(NULL, workerFactory, clock, timer, &threadListener,
 *                                       NULL, NULL, guidPrefix, worker);
 *     ORXEventGenerator_postEvent(&gen->parent, &time, &snooze, &listener, &cookie, 8, NULL);
 *     ORXEventActiveGenerator_shutdown(gen, worker);   // asks the thread to stop
 *     ORXEventActiveGenerator_delete(gen);             // waits for the thread's exit
 *
 * State word: 0 created, 1 running, 4 stop requested, 8 stopped. Delete is
 * refused in states 1 and 4. Delete must not be called on the generator's
 * own thread (for instance from its thread-stopped function).
 */
#ifndef event_activeGenerator_ActiveGenerator_h
#define event_activeGenerator_ActiveGenerator_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Time.h"
#include "vrak/inlineList/InlineList.h"

#define ORX_EVENT_ACTIVE_GENERATOR_STATE_CREATED 0
#define ORX_EVENT_ACTIVE_GENERATOR_STATE_RUNNING 1
#define ORX_EVENT_ACTIVE_GENERATOR_STATE_STOP_REQUESTED 4
#define ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED 8

/* Longest thread name, terminator excluded. */
#define ORX_EVENT_ACTIVE_GENERATOR_THREAD_NAME_MAX 16

ORX_EXTERN_C_BEGIN

struct ORXClock;
struct ORXEventTimer;
struct ORXOsapiSemaphore;
struct ORXOsapiThreadFactory;
struct VRAKFastBufferPool;
struct VRAKWorker;
struct VRAKWorkerFactory;
struct ORXEventActiveGenerator;

/* Called on the generator thread as (generator, parameter, worker). */
typedef void (*ORXEventActiveGeneratorThreadListenerFunction)(struct ORXEventActiveGenerator *generator, void *param,
                                                              struct VRAKWorker *worker);

/* Owned by the user; must outlive the generator. Each function optional. */
struct ORXEventActiveGeneratorThreadListener {
    ORXEventActiveGeneratorThreadListenerFunction onThreadStopped;
    void *onThreadStoppedParam;
    ORXEventActiveGeneratorThreadListenerFunction onThreadStarted;
    void *onThreadStartedParam;
};

struct ORXEventActiveGeneratorProperty {
    int32_t eventPoolInitialCount;            /* 100 */
    int32_t eventPoolMaximalCount;            /* -1: unlimited */
    int32_t eventPoolIncrement;               /* -1 */
    struct ORXNtpTime eventTimeoutThreshold;  /* {0xFFFFFFFF, 0}: off */
    int32_t threadPriority;                   /* 0 */
    int32_t threadStackSize;                  /* -1 */
    int32_t threadOptions;                    /* 0x12 */
    struct ORXOsapiCpuBitmap threadCpuBitmap; /* all zero */
    int32_t threadSpare;                      /* not read */
    char threadNameIdentifier[8];             /* "#####" */
    int32_t retimePolicy;                     /* 1: only earlier re-times */
    struct ORXNtpTime maximumSleep;           /* infinite */
};

#define ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT                                                                    \
    {                                                                                                                  \
        100, -1, -1, {INT64_C(0xFFFFFFFF), 0}, 0, -1, 0x12, {{0}, 0, 0}, 0, "#####", 0,                                \
            ORX_NTP_TIME_INFINITE_INITIALIZER                                                                          \
    }

/* The thread's parameter. */
struct ORXEventActiveGeneratorThread {
    struct ORXEventActiveGenerator *generator;
    struct VRAKWorker *worker;
    void *thread; /* from the thread factory */
    /* Given by the thread after its last use of the generator, its worker
     * and this record; delete waits for it before releasing them. */
    struct ORXOsapiSemaphore *stoppedSemaphore;
};

struct ORXEventActiveGenerator {
    struct ORXEventGenerator parent; /* postEvent; set once creation has succeeded */
    struct VRAKFastBufferPool *eventPool;
    /* When the thread last gave the pool's wholly free blocks back to the
     * heap (the thread's own; zero at creation). */
    struct ORXNtpTime lastTrimTime;
    struct VRAKInlineList pendingList;        /* under mutex */
    struct ORXEventPendingIndex pendingIndex; /* under mutex, of pendingList */
    struct VRAKInlineList firingList;         /* the thread's during a cycle */
    struct ORXNtpTime nextWakeTime;           /* under mutex */
    struct ORXOsapiSemaphore *mutex;
    struct ORXClock *clock;
    int32_t firing; /* under mutex: 1 from gathering to rescheduling */
    struct ORXEventTimer *timer;
    int32_t state; /* written by the thread and shutdown; read by anyone; atomic access */
    struct ORXOsapiThreadFactory *threadFactory;
    int32_t ownsThreadFactory;
    struct ORXEventActiveGeneratorThread *threadRecord;
    struct VRAKWorkerFactory *workerFactory;
    struct ORXEventActiveGeneratorThreadListener *threadListener;
    struct ORXEventActiveGeneratorProperty property;
    struct ORXOsapiSemaphore *startSemaphore; /* binary: given when the thread runs */
    uint32_t guid[4];                         /* prefix, then the entity word of the firing event */
    struct ORXOsapiActivityContextResource activityResource;
    const void *activityParameters[1];
};

/* Starts the generator's thread and waits for it to report in. Null (logged)
 * on any failure, also when the new thread could not be set up (memory ran
 * out as it started): that thread reports so and is waited for, nothing is
 * left behind. */
ORXDllExport struct ORXEventActiveGenerator *
ORXEventActiveGenerator_new(const char *threadName, struct VRAKWorkerFactory *workerFactory, struct ORXClock *clock,
                            struct ORXEventTimer *timer, struct ORXEventActiveGeneratorThreadListener *threadListener,
                            const struct ORXEventActiveGeneratorProperty *property,
                            struct ORXOsapiThreadFactory *threadFactory, const uint32_t *guidPrefix,
                            struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventActiveGenerator_shutdown(struct ORXEventActiveGenerator *generator,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void ORXEventActiveGenerator_delete(struct ORXEventActiveGenerator *generator) ORX_NOEXCEPT;
/* Posts an event (1/0). Returns 0, and posts nothing, when the event
 * record cannot be created (its pool is exhausted or memory runs out). */
ORXDllExport int32_t ORXEventActiveGenerator_postEvent(struct ORXEventGenerator *generator,
                                                       const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
                                                       struct ORXEventListener *listener,
                                                       const struct ORXEventCookie *cookie, int32_t cookieLength,
                                                       const struct ORXEventActivityInfo *information) ORX_NOEXCEPT;
/* The thread function (parameter: the thread record). */
ORXDllExport void *ORXEventActiveGeneratorThread_loop(void *threadRecord) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(offsetof(struct ORXEventActiveGenerator, parent) == 0, "postEvent is the first word");
#endif

#endif /* event_activeGenerator_ActiveGenerator_h */
