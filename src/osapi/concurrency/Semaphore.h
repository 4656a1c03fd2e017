/* Semaphores, the mutex kind, the process-wide global locks, the reentrant
 * mutex and compare-exchange.
 *
 * A semaphore is one of three kinds: binary (holds at most one count),
 * counting (up to 0x7FFFFFFF counts) and mutex (recursive for the thread that
 * holds it; take ignores its time-out and always waits). Take and give return
 * the status codes below, which every caller compares by value.
 *
 *     struct ORXOsapiSemaphore *m = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, NULL);
 *     if (ORXOsapiSemaphore_take(m, NULL) != ORX_OSAPI_SEMAPHORE_STATUS_OK) { ... }
 *     ...
 *     ORXOsapiSemaphore_give(m);
 *     ORXOsapiSemaphore_delete(m);
 *
 * Time-outs are ORXNtpTime durations (a null time-out waits for ever); they
 * are turned into whole milliseconds, at least 1, and measured against the
 * monotonic clock.
 */
#ifndef osapi_concurrency_Semaphore_h
#define osapi_concurrency_Semaphore_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/OsapiLog.h"

/* Semaphore kinds. */
#define ORX_OSAPI_SEMAPHORE_KIND_BINARY 0x02020008
#define ORX_OSAPI_SEMAPHORE_KIND_COUNTING 0x02020009
#define ORX_OSAPI_SEMAPHORE_KIND_MUTEX 0x0202000A

/* Status codes of take and give (and of the reentrant mutex). */
#define ORX_OSAPI_SEMAPHORE_STATUS_OK 0x020200F8
#define ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT 0x020200F9
#define ORX_OSAPI_SEMAPHORE_STATUS_ERROR 0x020200FF

/* The largest count a counting semaphore holds. */
#define ORX_OSAPI_SEMAPHORE_COUNT_MAX 0x7FFFFFFF

ORX_EXTERN_C_BEGIN

struct ORXNtpTime;

/* Creation attributes; all zero when none are given. */
struct ORXOsapiSemaphoreProperty {
    int32_t options;      /* not read; callers pass 0 */
    int32_t initialCount; /* binary: non-zero means created available */
};

/* The OS objects behind a semaphore live in the module (see Semaphore.cpp). */
struct ORXOsapiSemaphoreHandle;

struct ORXOsapiSemaphore {
    int32_t kind;
    /* binary and counting kinds: the count and its waiters; else null */
    struct ORXOsapiSemaphoreHandle *handle;
    /* mutex kind: a recursive pthread_mutex_t from the heap; else null */
    void *criticalSection;
};

/* A lock that needs no creation: zero-initialised static storage. The
 * pthread mutex lives in `criticalSection`, sized and aligned for it. */
struct ORXOsapiGlobalLock {
    int32_t initStarted;
    int32_t initDone;
    union {
        unsigned char bytes[64];
        long double alignment_;
        void *pointer_;
    } criticalSection;
};
#define ORX_OSAPI_GLOBAL_LOCK_INITIALIZER                                                                              \
    {                                                                                                                  \
        0, 0,                                                                                                          \
        {                                                                                                              \
            {                                                                                                          \
                0                                                                                                      \
            }                                                                                                          \
        }                                                                                                              \
    }

struct ORXOsapiReentrantMutex {
    struct ORXOsapiSemaphore *semaphore;
    int32_t count;  /* times the owner holds it; touched only by the owner */
    uint64_t owner; /* OS thread id of the holder, 0 when free */
};

ORXDllExport struct ORXOsapiSemaphore *
ORXOsapiSemaphore_new(int32_t kind, const struct ORXOsapiSemaphoreProperty *property) ORX_NOEXCEPT;
/* A binary or counting semaphore that a taker still waits on is not freed:
 * the failure is logged (EBUSY) and the record kept. A taker that a give
 * has just woken may delete the semaphore at once: the give no longer
 * touches it. */
ORXDllExport void ORXOsapiSemaphore_delete(struct ORXOsapiSemaphore *semaphore) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSemaphore_take(struct ORXOsapiSemaphore *semaphore,
                                            const struct ORXNtpTime *timeout) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSemaphore_give(struct ORXOsapiSemaphore *semaphore) ORX_NOEXCEPT;
/* Takes without waiting: OK when taken (a mutex: locked, or locked once more
 * by its owner; a binary or counting semaphore: one count taken), TIMEOUT
 * when it is held or has no count, ERROR for a null or broken semaphore
 * (as take, only a failing mutex call is logged). Lets a caller spin a
 * little before it sleeps in take. */
ORXDllExport int32_t ORXOsapiSemaphore_tryTake(struct ORXOsapiSemaphore *semaphore) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSemaphore_takeWithLogging(struct ORXOsapiSemaphore *semaphore,
                                                       const struct ORXNtpTime *timeout, int32_t logFlag) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSemaphore_giveWithLogging(struct ORXOsapiSemaphore *semaphore,
                                                       int32_t logFlag) ORX_NOEXCEPT;
/* The logging half of ORXOsapiSemaphore_giveHeld (below), out of line. */
ORXDllExport void ORXOsapiSemaphore_logGiveFailure(const char *method) ORX_NOEXCEPT;

ORXDllExport int32_t ORXOsapi_global_lock(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_global_unlock(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_globalLock(struct ORXOsapiGlobalLock *lock) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_globalUnlock(struct ORXOsapiGlobalLock *lock) ORX_NOEXCEPT;

ORXDllExport struct ORXOsapiReentrantMutex *ORXOsapiReentrantMutex_new(void) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiReentrantMutex_delete(struct ORXOsapiReentrantMutex *mutex) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiReentrantMutex_lock(struct ORXOsapiReentrantMutex *mutex,
                                                 const struct ORXNtpTime *timeout) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiReentrantMutex_unlock(struct ORXOsapiReentrantMutex *mutex) ORX_NOEXCEPT;

/* Compare-exchange, sequentially consistent: 1 when *target held *expected
 * and now holds desired; else 0 with *expected refreshed from *target. */
ORXDllExport int32_t ORXOsapiAtomic_compareExchange8Internal(volatile int8_t *target, int8_t *expected,
                                                             int8_t desired) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiAtomic_compareExchange16Internal(volatile int16_t *target, int16_t *expected,
                                                              int16_t desired) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiAtomic_compareExchange32Internal(volatile int32_t *target, int32_t *expected,
                                                              int32_t desired) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiAtomic_compareExchange64Internal(volatile int64_t *target, int64_t *expected,
                                                              int64_t desired) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiAtomic_compareExchangePointerInternal(void *volatile *target, void **expected,
                                                                   void *desired) ORX_NOEXCEPT;

ORX_EXTERN_C_END

/* Gives back a mutex the caller holds, with the one policy every layer
 * follows for a give that fails (the caller does not hold the mutex, or
 * the mutex is broken): the failure is logged ("!give mutex", with the
 * caller's method) and the caller goes on as after a give; the process is
 * not stopped for it. 1 when given, 0 after the failure was logged. Inline:
 * lock paths give several mutexes per call. */
static inline int32_t ORXOsapiSemaphore_giveHeld(struct ORXOsapiSemaphore *mutex, const char *method) ORX_NOEXCEPT
{
    if (__builtin_expect(ORXOsapiSemaphore_give(mutex) == ORX_OSAPI_SEMAPHORE_STATUS_OK, 1)) {
        return 1;
    }
    ORXOsapiSemaphore_logGiveFailure(method);
    return 0;
}

#endif /* osapi_concurrency_Semaphore_h */
