/* Workers, per-worker objects and levelled exclusive areas; workers per
 * thread.
 *
 * A worker (VRAKWorker) is one thread's execution context: its lazily made
 * per-worker objects and the exclusive areas it holds. A worker factory makes
 * workers and registers the kinds of per-worker objects. An exclusive area is
 * a re-entrant, levelled mutex: a worker may enter an area it does not hold
 * only when the area's level is strictly above the highest level it holds,
 * which is the lock order of the whole system.
 *
 * Operation names ending in EA expect the caller to hold the area that
 * guards the object. Every operation returns 1/0 or a pointer (null on
 * failure) unless its comment says otherwise.
 */
#ifndef vrak_worker_Worker_h
#define vrak_worker_Worker_h

#include <stddef.h>
#include <stdint.h>

#include "log/common/Log.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/inlineList/InlineList.h"

#define VRAK_WORKER_FACTORY_BUCKET_COUNT 8
/* Nominal size of bucket 0; bucket i has 1024 * 2^i slots. */
#define VRAK_WORKER_FACTORY_BUCKET_BASE_SIZE 1024
/* The slots the eight buckets can hold at most. */
#define VRAK_WORKER_FACTORY_SLOT_LIMIT 261120

/* Failure reasons of enter and leave. */
#define VRAK_EA_FAIL_REASON_DEADLOCK_RISK 1
#define VRAK_EA_FAIL_REASON_ERROR 2
#define VRAK_EA_FAIL_REASON_TIMEOUT 3

/* The level of areas whose waits and holds are timed, by default. */
#define VRAK_WORKER_EA_TIME_BASED_LOGGING_LEVEL_DEFAULT 10

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct ORXOsapiContext;
struct ORXOsapiThreadTssFactory;
struct VRAKWorker;

/* Makes the object of a kind for a worker (in that worker's thread); null on
 * failure, in which case the next request tries again. */
typedef void *(*VRAKObjectPerWorkerCreateFunction)(void *createParam, struct VRAKWorker *worker);
/* Destroys an object made by the create function; `worker` is the worker
 * that destroys, not necessarily the owner. Runs with the factory's mutex. */
typedef void (*VRAKObjectPerWorkerDestroyFunction)(void *object, void *destroyParam, struct VRAKWorker *worker);
/* The destructor of a worker-per-thread key, given the stored worker. */
typedef void (*VRAKWorkerPerThreadDestructor)(void *worker);

struct VRAKWorkerFactoryProperty {
    int32_t initialObjectCount; /* decides the buckets made at creation */
    int32_t maxObjectCount;     /* most kinds ever registered at once */
};

struct VRAKObjectPerWorker {
    const char *name; /* the caller's text, not copied, may be null */
    int32_t bucket;
    int32_t index; /* within the bucket */
    VRAKObjectPerWorkerCreateFunction createFnc;
    void *createParam;
    VRAKObjectPerWorkerDestroyFunction destroyFnc;
    void *destroyParam;
};

struct VRAKWorkerFactory {
    char *name;                       /* owned copy, or null */
    struct ORXOsapiSemaphore *mutex;  /* guards all below except the logging settings */
    struct VRAKInlineList workerList; /* new workers at the front */
    int32_t capacity;                 /* kind slots of the buckets allocated so far */
    int32_t maxCount;
    int32_t bucketSize[VRAK_WORKER_FACTORY_BUCKET_COUNT];
    struct VRAKObjectPerWorker **bucket[VRAK_WORKER_FACTORY_BUCKET_COUNT]; /* null entry: free */
    struct ORXNtpTime eaTimeBasedLoggingThreshold;                         /* infinite: off */
    int32_t eaTimeBasedLoggingLevel;
};

struct VRAKExclusiveArea;

/* A call a worker makes on its own thread once it holds no exclusive area
 * (VRAKWorker_callWithoutAreas); it may enter and leave areas and ask for
 * further calls. The argument stays the caller's. */
typedef void (*VRAKWorkerCallFnc)(void *argument);
/* Calls one worker keeps waiting at most. */
#define VRAK_WORKER_CALL_CAPACITY 4
struct VRAKWorkerCall {
    VRAKWorkerCallFnc function;
    void *argument;
};

struct VRAKWorker {
    struct VRAKInlineListNode node; /* in the factory's list; first member */
    char *name;                     /* owned copy, or null */
    struct VRAKWorkerFactory *factory;
    void **objects[VRAK_WORKER_FACTORY_BUCKET_COUNT]; /* array i sized as the factory's bucket i */
    struct VRAKInlineList eaList;                     /* held areas, most recently entered first */
    struct VRAKExclusiveArea *highestEa;              /* held area of greatest level, or null */
    struct ORXOsapiContext *activityContext;          /* set by VRAKWorker_associateThread */
    struct ORXOsapiContext *remoteContext;
    /* Calls waiting for the leave of the last held area, oldest first;
     * touched only by the worker's own thread. */
    struct VRAKWorkerCall calls[VRAK_WORKER_CALL_CAPACITY];
    int32_t callCount; /* 0..VRAK_WORKER_CALL_CAPACITY */
};

/* Factories, workers and areas are allocated on a cache line of their own
 * (64-byte aligned, padded to whole lines): the lock word and bookkeeping
 * that enter and leave write share no line with a neighbouring record. */
struct VRAKExclusiveArea {
    struct VRAKInlineListNode node; /* in the owner's list of held areas; first member */
    struct VRAKWorker *owner;       /* null when free; read by other threads only to compare */
    int32_t enteredCount;           /* times the owner entered; changed only by the owner */
    /* The area's mutex, held in the record and locked directly: a lock word
     * (0 free, 1 taken, 2 taken with threads waiting in the kernel; bit 4
     * marks a word kept for a waiter that lost the area after a wake-up), taken
     * on the first entry and given on the last leave. The owner and the entered
     * count make the area re-entrant, so the mutex itself need not be. */
    uint32_t mutex;
    int32_t level;
    int32_t refCount;            /* uses by the database, tables and records; atomic */
    const char *name;            /* the creator's text, not copied */
    struct ORXNtpTime timeTaken; /* when a tracked area was last entered */
};

struct VRAKWorkerPerThread {
    struct VRAKWorkerFactory *factory;
    int32_t ownsFactory;
    int32_t tssKey; /* -1 when none */
    struct ORXOsapiThreadTssFactory *tssFactory;
    int32_t tssFactoryIsDefault;
};

/* ---- Factory, kinds and workers ----------------------------------------- */
ORXDllExport struct VRAKWorkerFactory *
VRAKWorkerFactory_newWithProperty(const char *name, const struct VRAKWorkerFactoryProperty *property) ORX_NOEXCEPT;
ORXDllExport struct VRAKWorkerFactory *VRAKWorkerFactory_new(int32_t maxObjectCount) ORX_NOEXCEPT;
ORXDllExport void VRAKWorkerFactory_delete(struct VRAKWorkerFactory *factory) ORX_NOEXCEPT;
ORXDllExport struct VRAKObjectPerWorker *
VRAKWorkerFactory_createObjectPerWorker(struct VRAKWorkerFactory *factory, const char *name,
                                        VRAKObjectPerWorkerCreateFunction createFnc, void *createParam,
                                        VRAKObjectPerWorkerDestroyFunction destroyFnc, void *destroyParam) ORX_NOEXCEPT;
ORXDllExport void VRAKWorkerFactory_destroyObjectPerWorker(struct VRAKWorkerFactory *factory,
                                                           struct VRAKObjectPerWorker *kind,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct VRAKWorker *VRAKWorkerFactory_createWorker(struct VRAKWorkerFactory *factory,
                                                               const char *name) ORX_NOEXCEPT;
ORXDllExport void VRAKWorkerFactory_destroyWorkerEx(struct VRAKWorkerFactory *factory, struct VRAKWorker *worker,
                                                    struct VRAKWorker *destroyingWorker) ORX_NOEXCEPT;
/* -1 when the mutex fails. */
ORXDllExport int32_t VRAKWorkerFactory_getWorkerCount(struct VRAKWorkerFactory *factory) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKWorkerFactory_getObjectPerWorkerCount(struct VRAKWorkerFactory *factory) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKWorker_getObjectCount(struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The worker's object of the kind, made on first request. Runs in the
 * worker's own thread and takes no lock. */
ORXDllExport void *VRAKWorker_assertObject(struct VRAKWorker *worker,
                                           const struct VRAKObjectPerWorker *kind) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKWorker_setName(struct VRAKWorker *worker, const char *name) ORX_NOEXCEPT;

/* ---- Exclusive areas ------------------------------------------------------ */
ORXDllExport struct VRAKExclusiveArea *VRAKWorkerFactory_createExclusiveAreaEx(struct VRAKWorkerFactory *factory,
                                                                               int32_t level,
                                                                               const char *name) ORX_NOEXCEPT;
ORXDllExport void VRAKWorkerFactory_destroyExclusiveArea(struct VRAKWorkerFactory *factory,
                                                         struct VRAKExclusiveArea *area) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKExclusiveArea_getLevel(const struct VRAKExclusiveArea *area) ORX_NOEXCEPT;
/* timeout null: no bound. */
ORXDllExport int32_t VRAKWorker_enterExclusiveAreaWithTimeout(struct VRAKWorker *worker, int32_t *failReason,
                                                              struct VRAKExclusiveArea *area,
                                                              const struct ORXNtpTime *timeout) ORX_NOEXCEPT;
/* A null worker is refused (failure reason 2) for enter and leave alike. */
ORXDllExport int32_t VRAKWorker_enterExclusiveArea(struct VRAKWorker *worker, int32_t *failReason,
                                                   struct VRAKExclusiveArea *area) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKWorker_leaveExclusiveArea(struct VRAKWorker *worker, int32_t *failReason,
                                                   struct VRAKExclusiveArea *area) ORX_NOEXCEPT;
/* Calls function(argument) on the worker's thread once it holds no area: at
 * once when it holds none, else at the end of the leave that gives its last
 * one (after that leave woke a thread sleeping on the area), calls asked
 * earlier first. For a listener run under an area that wakes a thread which
 * then enters that area: woken after the leave, the thread finds the area
 * free instead of sleeping on it until the leave. 0, with nothing called or
 * kept, for a null worker or function or when VRAK_WORKER_CALL_CAPACITY
 * calls already wait: the caller then does the work itself. */
ORXDllExport int32_t VRAKWorker_callWithoutAreas(struct VRAKWorker *worker, VRAKWorkerCallFnc function,
                                                 void *argument) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKWorker_isInExclusiveArea(const struct VRAKWorker *worker, const char *areaName) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKWorker_isInExclusiveAreaLevelLowerOrEqualThan(const struct VRAKWorker *worker,
                                                                       int32_t level) ORX_NOEXCEPT;
ORXDllExport void VRAKWorker_printExclusiveAreas(const struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void VRAKWorker_setEaTimeBasedLoggingLevelAndThreshold(struct VRAKWorkerFactory *factory, int32_t level,
                                                                    const struct ORXNtpTime *threshold) ORX_NOEXCEPT;

/* ---- The process-wide factory --------------------------------------------- */
ORXDllExport struct VRAKWorkerFactory *VRAKWorkerGlobals_getWorkerFactory(void) ORX_NOEXCEPT;
ORXDllExport void VRAKWorkerGlobals_setWorkerFactory(struct VRAKWorkerFactory *factory) ORX_NOEXCEPT;

/* ---- Workers per thread --------------------------------------------------- */
ORXDllExport int32_t VRAKWorker_isUserThreadWorker(const struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKWorker_associateThread(struct VRAKWorker *worker, int32_t tssKey) ORX_NOEXCEPT;
ORXDllExport struct VRAKWorker *VRAKWorkerFactory_createWorkerPerThread(struct VRAKWorkerFactory *factory,
                                                                        int32_t tssKey, const char *name) ORX_NOEXCEPT;
ORXDllExport struct VRAKWorker *VRAKWorkerFactory_assertWorkerPerThread(struct VRAKWorkerFactory *factory,
                                                                        int32_t tssKey, int32_t userTssKey,
                                                                        int32_t isUserWorker) ORX_NOEXCEPT;
ORXDllExport struct VRAKWorkerPerThread *
VRAKWorkerPerThread_newWithTss(struct VRAKWorkerFactory *factory, struct ORXOsapiThreadTssFactory *tssFactory,
                               VRAKWorkerPerThreadDestructor destructor) ORX_NOEXCEPT;
ORXDllExport struct VRAKWorkerPerThread *VRAKWorkerPerThread_new(struct VRAKWorkerFactory *factory) ORX_NOEXCEPT;
ORXDllExport void VRAKWorkerPerThread_delete(struct VRAKWorkerPerThread *record) ORX_NOEXCEPT;
ORXDllExport struct VRAKWorker *VRAKWorkerPerThread_createWorker(struct VRAKWorkerPerThread *record,
                                                                 const char *name) ORX_NOEXCEPT;
ORXDllExport struct VRAKWorker *VRAKWorkerPerThread_getWorker(struct VRAKWorkerPerThread *record) ORX_NOEXCEPT;
ORXDllExport void VRAKWorkerPerThread_deleteWorker(struct VRAKWorkerPerThread *record) ORX_NOEXCEPT;

/* ---- Templates of the worker submodule ------------------------------------ */
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WORKER_GET_OBJECT_FAILURE[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WORKER_STORE_TSS_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WORKER_ASSOCIATE_THREAD_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WORKER_ASSOCIATE_ACTIVITY_CONTEXT_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WORKER_DEADLOCK_RISK_ssdsd[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WORKER_OUT_OF_EA_SPACE_pd[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WORKER_TIME_BASED_LOGGING_EA_THRESHOLD_EXCEEDED_fsds[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WORKER_TIME_BASED_LOGGING_EA_PROPERTY_OVERWRITTEN_sds[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WORKER_STORAGE_CHANGE_d[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WORKER_MAX_OBJECTS_LIMIT_d[1];

ORX_EXTERN_C_END

#endif /* vrak_worker_Worker_h */
