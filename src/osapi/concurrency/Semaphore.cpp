/* Semaphores, global locks, the reentrant mutex and compare-exchange.
 *
 * Records:
 * - ORXOsapiSemaphore: created by its owner, shared by any number of threads
 *   between _new and _delete (which must not race with its use).
 *   Binary and counting kinds keep their count in an ORXOsapiSemaphoreHandle
 *   (Semaphore_impl.h): one atomic word with the count and the number of
 *   waiting takers. Take is one compare-exchange while the count is above 0;
 *   otherwise the taker sleeps on the count with futex, against an absolute
 *   CLOCK_MONOTONIC deadline, so time-outs are immune to changes of the wall
 *   clock. Give is one compare-exchange, plus one futex wake-up only when a
 *   taker waits. The mutex kind is a recursive pthread mutex: no kernel call
 *   while uncontended, which is why short critical regions use it.
 * - ORXOsapiGlobalLock: static zero-filled storage; the first locker builds
 *   the pthread mutex in place, the others wait until it is built.
 * - ORXOsapiReentrantMutex: a binary semaphore plus owner and count; count
 *   is touched only by the holder, owner is written by the holder and read
 *   by everyone (atomically, see lock).
 */
#include "osapi/concurrency/Semaphore.h"

#include <atomic>
#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore_impl.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/Time.h"

static_assert(sizeof(pthread_mutex_t) <= sizeof(((struct ORXOsapiGlobalLock *)0)->criticalSection),
              "the global lock's storage holds a pthread mutex");
static_assert(alignof(pthread_mutex_t) <= alignof(struct ORXOsapiGlobalLock),
              "the global lock's storage is aligned for a pthread mutex");

namespace zeph::osapi::detail {

uint32_t timeoutToMillisec(const struct ORXNtpTime *timeout) noexcept
{
    if (timeout == nullptr || timeout->sec >= INT64_C(0xFFFFFFFF)) {
        return kMillisecInfinite;
    }
    int64_t sec = timeout->sec;
    uint32_t ms = fracToMillisecRounded(timeout->frac);
    if (ms >= 1000u) {
        ms -= 1000u;
        sec += 1;
    }
    int64_t total = sec * 1000 + (int64_t)ms; /* |sec| < 2^32: no overflow */
    if (total >= (int64_t)kMillisecInfinite) {
        return kMillisecInfinite;
    }
    return total < 1 ? 1u : (uint32_t)total;
}

struct timespec monotonicDeadline(uint32_t milliseconds) noexcept
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    now.tv_sec += (time_t)(milliseconds / 1000u);
    now.tv_nsec += (long)(milliseconds % 1000u) * 1000000L;
    if (now.tv_nsec >= 1000000000L) {
        now.tv_nsec -= 1000000000L;
        now.tv_sec += 1;
    }
    return now;
}

uint32_t currentThreadId() noexcept
{
    /* The kernel id never changes for a thread; one system call per thread. */
    static thread_local uint32_t tid = 0;
    if (tid == 0) {
        tid = (uint32_t)syscall(SYS_gettid);
    }
    return tid;
}

const char *osErrorText(int code, char *buffer, size_t size) noexcept
{
    return ORXOsapiUtility_getErrorString(buffer, size, (int32_t)code);
}

} // namespace zeph::osapi::detail

using namespace zeph::osapi::detail;

namespace {

constexpr uint32_t kSubmodule = ORX_OSAPI_SUBMODULE_MASK_SEMAPHORE;

[[gnu::cold, gnu::noinline]] void logOsFailure(const char *method, const char *call, int code) noexcept
{
    char text[128];
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, method,
               ORX_LOG_OS_FAILURE_sXs, call, (unsigned)code, osErrorText(code, text, sizeof(text)));
}

int initRecursiveMutex(pthread_mutex_t *mutex) noexcept
{
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0) {
        return rc;
    }
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) {
        rc = pthread_mutex_init(mutex, &attr);
    }
    pthread_mutexattr_destroy(&attr);
    return rc;
}

std::atomic_ref<uint64_t> semaphoreWord(struct ORXOsapiSemaphoreHandle *handle) noexcept
{
    return std::atomic_ref<uint64_t>(handle->word);
}

constexpr uint32_t countOf(uint64_t word) noexcept { return (uint32_t)word; }

/* Builds the word of a binary or counting semaphore. */
struct ORXOsapiSemaphoreHandle *newHandle(int32_t initialCount, int32_t maxCount) noexcept
{
    struct ORXOsapiSemaphoreHandle *handle = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&handle, struct ORXOsapiSemaphoreHandle)) {
        return nullptr;
    }
    handle->word = (uint64_t)(initialCount < 0 ? 0 : (initialCount > maxCount ? maxCount : initialCount));
    handle->maxCount = (uint32_t)maxCount;
    return handle;
}

/* Sleeps while the count is 0: until a give wakes it, the absolute
 * monotonic deadline passes (null: no deadline), or the kernel returns early.
 * 0 or the errno value. */
int futexWaitForCount(struct ORXOsapiSemaphoreHandle *handle, const struct timespec *deadline) noexcept
{
    /* The bitset form takes an absolute time-out on CLOCK_MONOTONIC. */
    if (syscall(SYS_futex, semaphoreFutexWord(handle), FUTEX_WAIT_BITSET_PRIVATE, 0u, deadline, nullptr,
                FUTEX_BITSET_MATCH_ANY) == 0) {
        return 0;
    }
    return errno;
}

/* Takes one count if there is one: 1 when taken. `unregister` also takes
 * the caller off the waiters in the same step. */
inline bool takeOneCount(std::atomic_ref<uint64_t> word, uint64_t &seen, uint64_t unregister) noexcept
{
    while (countOf(seen) > 0) {
        if (word.compare_exchange_weak(seen, seen - 1 - unregister, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

[[gnu::noinline]] int32_t takeCountWaiting(struct ORXOsapiSemaphoreHandle *handle, const struct ORXNtpTime *timeout,
                                           int32_t logFlag) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiSemaphore_take";
    const uint32_t ms = timeoutToMillisec(timeout);
    struct timespec deadline = {0, 0};
    if (ms != kMillisecInfinite) {
        /* The deadline is fixed before the first wait: spurious wake-ups and
         * lost races for the count go back to waiting for the remainder. */
        deadline = monotonicDeadline(ms);
    }
    std::atomic_ref<uint64_t> word = semaphoreWord(handle);
    /* Counted among the waiters before the count is looked at again: a give
     * that comes later sees the waiter and wakes it, and one that came
     * earlier left a count that is taken here, or that makes the kernel
     * refuse to sleep (the futex word is no longer 0). */
    uint64_t seen = word.fetch_add(kSemaphoreWaiterOne, std::memory_order_relaxed) + kSemaphoreWaiterOne;
    for (;;) {
        if (takeOneCount(word, seen, kSemaphoreWaiterOne)) {
            return ORX_OSAPI_SEMAPHORE_STATUS_OK;
        }
        const int rc = futexWaitForCount(handle, ms == kMillisecInfinite ? nullptr : &deadline);
        seen = word.load(std::memory_order_relaxed);
        if (rc == 0 || rc == EAGAIN || rc == EINTR) {
            continue;
        }
        /* A count given as the time ran out is still taken. */
        if (rc == ETIMEDOUT && takeOneCount(word, seen, kSemaphoreWaiterOne)) {
            return ORX_OSAPI_SEMAPHORE_STATUS_OK;
        }
        word.fetch_sub(kSemaphoreWaiterOne, std::memory_order_relaxed);
        if (rc == ETIMEDOUT) {
            return ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT;
        }
        if (logFlag) {
            logOsFailure(METHOD_NAME, "futex", rc);
        }
        return ORX_OSAPI_SEMAPHORE_STATUS_ERROR;
    }
}

inline int32_t takeCount(struct ORXOsapiSemaphoreHandle *handle, const struct ORXNtpTime *timeout,
                         int32_t logFlag) noexcept
{
    uint64_t seen = semaphoreWord(handle).load(std::memory_order_relaxed);
    if (takeOneCount(semaphoreWord(handle), seen, 0)) [[likely]] {
        return ORX_OSAPI_SEMAPHORE_STATUS_OK;
    }
    return takeCountWaiting(handle, timeout, logFlag);
}

[[gnu::cold, gnu::noinline]] int32_t wakeFailure(int code, int32_t logFlag) noexcept
{
    if (logFlag) {
        logOsFailure("ORXOsapiSemaphore_give", "futex", code);
    }
    return ORX_OSAPI_SEMAPHORE_STATUS_ERROR;
}

inline int32_t giveCount(struct ORXOsapiSemaphoreHandle *handle, int32_t logFlag) noexcept
{
    /* Everything the give needs of the record is read before the count is
     * raised: from then on a taker may return and delete the semaphore, so
     * only the futex word's address is used (the kernel keys a private
     * futex by address and never reads freed memory for a wake-up). */
    std::atomic_ref<uint64_t> word = semaphoreWord(handle);
    const uint32_t maxCount = handle->maxCount;
    uint32_t *futexWord = semaphoreFutexWord(handle);
    uint64_t seen = word.load(std::memory_order_relaxed);
    uint64_t next;
    do {
        /* A give at the maximum (a binary semaphore already available)
         * changes nothing, but it still writes the word back with release
         * order: a taker that takes the pending count afterwards must see
         * what the giver wrote before this give (a plain load here would let
         * the giver's earlier stores reach memory after that taker looked,
         * and the taker would sleep with work pending and no give to come). */
        next = countOf(seen) >= maxCount ? seen : seen + 1;
    } while (!word.compare_exchange_weak(seen, next, std::memory_order_release, std::memory_order_relaxed));
    if (next == seen || (seen >> 32) == 0) [[likely]] {
        return ORX_OSAPI_SEMAPHORE_STATUS_OK;
    }
    /* One taker per count: each give wakes one. */
    if (syscall(SYS_futex, futexWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0) < 0) [[unlikely]] {
        return wakeFailure(errno, logFlag);
    }
    return ORX_OSAPI_SEMAPHORE_STATUS_OK;
}

} // namespace

extern "C" {

struct ORXOsapiSemaphore *ORXOsapiSemaphore_new(int32_t kind, const struct ORXOsapiSemaphoreProperty *property) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiSemaphore_new";
    const int32_t initialCount = property != nullptr ? property->initialCount : 0;
    struct ORXOsapiSemaphore *semaphore = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&semaphore, struct ORXOsapiSemaphore)) {
        return nullptr;
    }
    semaphore->kind = kind;
    switch (kind) {
    case ORX_OSAPI_SEMAPHORE_KIND_BINARY:
        semaphore->handle = newHandle(initialCount != 0 ? 1 : 0, 1);
        if (semaphore->handle == nullptr) {
            goto failed;
        }
        break;
    case ORX_OSAPI_SEMAPHORE_KIND_COUNTING:
        semaphore->handle = newHandle(initialCount, ORX_OSAPI_SEMAPHORE_COUNT_MAX);
        if (semaphore->handle == nullptr) {
            goto failed;
        }
        break;
    case ORX_OSAPI_SEMAPHORE_KIND_MUTEX: {
        pthread_mutex_t *mutex = nullptr;
        if (!ORXOsapiHeap_allocateStructure(&mutex, pthread_mutex_t)) {
            goto failed;
        }
        int rc = initRecursiveMutex(mutex);
        if (rc != 0) {
            logOsFailure(METHOD_NAME, "pthread_mutex_init", rc);
            ORXOsapiHeap_freeStructure(mutex);
            goto failed;
        }
        semaphore->criticalSection = mutex;
        break;
    }
    default:
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_FATAL, kSubmodule, nullptr, METHOD_NAME,
                   ORX_LOG_PRECONDITION_FAILURE);
        goto failed;
    }
    return semaphore;

failed:
    ORXOsapiHeap_freeStructure(semaphore);
    return nullptr;
}

void ORXOsapiSemaphore_delete(struct ORXOsapiSemaphore *semaphore) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiSemaphore_delete";
    if (semaphore == nullptr) {
        return;
    }
    if (semaphore->kind == ORX_OSAPI_SEMAPHORE_KIND_MUTEX) {
        if (semaphore->criticalSection != nullptr) {
            pthread_mutex_destroy((pthread_mutex_t *)semaphore->criticalSection);
            ORXOsapiHeap_freeStructure(semaphore->criticalSection);
        }
    } else if (semaphore->handle != nullptr) {
        /* A taker still waiting means the semaphore is in use: keep the
         * record (EBUSY) rather than free it under the waiter. */
        const uint64_t word = semaphoreWord(semaphore->handle).load(std::memory_order_acquire);
        if ((word >> 32) != 0) {
            logOsFailure(METHOD_NAME, METHOD_NAME, EBUSY);
            return;
        }
        ORXOsapiHeap_freeStructure(semaphore->handle);
    }
    ORXOsapiHeap_freeStructure(semaphore);
}

namespace {

/* The mutex kind's take and give: the lock call and a test, with the
 * failure report out of line (and cold), so the common path is a leaf
 * around the pthread call. */
[[gnu::cold, gnu::noinline]] int32_t mutexFailure(const char *method, const char *call, int rc,
                                                  int32_t logFlag) noexcept
{
    if (logFlag) {
        logOsFailure(method, call, rc);
    }
    return ORX_OSAPI_SEMAPHORE_STATUS_ERROR;
}

inline int32_t takeMutexKind(struct ORXOsapiSemaphore *semaphore, int32_t logFlag) noexcept
{
    /* The mutex kind ignores time-outs: it always waits. */
    const int rc = pthread_mutex_lock((pthread_mutex_t *)semaphore->criticalSection);
    if (rc == 0) [[likely]] {
        return ORX_OSAPI_SEMAPHORE_STATUS_OK;
    }
    return mutexFailure("ORXOsapiSemaphore_take", "pthread_mutex_lock", rc, logFlag);
}

inline int32_t giveMutexKind(struct ORXOsapiSemaphore *semaphore, int32_t logFlag) noexcept
{
    /* Unlocking a mutex the caller does not hold fails (EPERM) instead of
     * releasing another thread's lock. */
    const int rc = pthread_mutex_unlock((pthread_mutex_t *)semaphore->criticalSection);
    if (rc == 0) [[likely]] {
        return ORX_OSAPI_SEMAPHORE_STATUS_OK;
    }
    return mutexFailure("ORXOsapiSemaphore_give", "pthread_mutex_unlock", rc, logFlag);
}

} // namespace

int32_t ORXOsapiSemaphore_takeWithLogging(struct ORXOsapiSemaphore *semaphore, const struct ORXNtpTime *timeout,
                                          int32_t logFlag) noexcept
{
    if (semaphore == nullptr) {
        return ORX_OSAPI_SEMAPHORE_STATUS_ERROR;
    }
    if (semaphore->kind == ORX_OSAPI_SEMAPHORE_KIND_MUTEX) {
        return takeMutexKind(semaphore, logFlag);
    }
    if (semaphore->handle == nullptr) {
        return ORX_OSAPI_SEMAPHORE_STATUS_ERROR;
    }
    return takeCount(semaphore->handle, timeout, logFlag);
}

int32_t ORXOsapiSemaphore_giveWithLogging(struct ORXOsapiSemaphore *semaphore, int32_t logFlag) noexcept
{
    if (semaphore == nullptr || semaphore->kind < ORX_OSAPI_SEMAPHORE_KIND_BINARY ||
        semaphore->kind > ORX_OSAPI_SEMAPHORE_KIND_MUTEX) {
        return ORX_OSAPI_SEMAPHORE_STATUS_ERROR;
    }
    if (semaphore->kind == ORX_OSAPI_SEMAPHORE_KIND_MUTEX) {
        return giveMutexKind(semaphore, logFlag);
    }
    if (semaphore->handle == nullptr) {
        return ORX_OSAPI_SEMAPHORE_STATUS_ERROR;
    }
    return giveCount(semaphore->handle, logFlag);
}

void ORXOsapiSemaphore_logGiveFailure(const char *method) noexcept
{
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, method,
               ORX_LOG_MUTEX_GIVE_FAILURE);
}

int32_t ORXOsapiSemaphore_take(struct ORXOsapiSemaphore *semaphore, const struct ORXNtpTime *timeout) noexcept
{
    if (semaphore != nullptr && semaphore->kind == ORX_OSAPI_SEMAPHORE_KIND_MUTEX) [[likely]] {
        return takeMutexKind(semaphore, 1);
    }
    return ORXOsapiSemaphore_takeWithLogging(semaphore, timeout, 1);
}

int32_t ORXOsapiSemaphore_tryTake(struct ORXOsapiSemaphore *semaphore) noexcept
{
    if (semaphore != nullptr && semaphore->kind == ORX_OSAPI_SEMAPHORE_KIND_MUTEX) [[likely]] {
        const int rc = pthread_mutex_trylock((pthread_mutex_t *)semaphore->criticalSection);
        if (rc == 0) [[likely]] {
            return ORX_OSAPI_SEMAPHORE_STATUS_OK;
        }
        if (rc == EBUSY) {
            return ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT;
        }
        return mutexFailure("ORXOsapiSemaphore_tryTake", "pthread_mutex_trylock", rc, 1);
    }
    if (semaphore == nullptr || semaphore->handle == nullptr ||
        (semaphore->kind != ORX_OSAPI_SEMAPHORE_KIND_BINARY && semaphore->kind != ORX_OSAPI_SEMAPHORE_KIND_COUNTING)) {
        return ORX_OSAPI_SEMAPHORE_STATUS_ERROR;
    }
    uint64_t seen = semaphoreWord(semaphore->handle).load(std::memory_order_relaxed);
    return takeOneCount(semaphoreWord(semaphore->handle), seen, 0) ? ORX_OSAPI_SEMAPHORE_STATUS_OK
                                                                   : ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT;
}

int32_t ORXOsapiSemaphore_give(struct ORXOsapiSemaphore *semaphore) noexcept
{
    if (semaphore != nullptr && semaphore->kind == ORX_OSAPI_SEMAPHORE_KIND_MUTEX) [[likely]] {
        return giveMutexKind(semaphore, 1);
    }
    return ORXOsapiSemaphore_giveWithLogging(semaphore, 1);
}

/* ---- Global locks --------------------------------------------------------
 * initStarted elects the one thread that builds the mutex (the thread whose
 * fetch_add saw 0); initDone publishes it. The release increment of
 * initDone pairs with the acquire loads below, so a thread that sees it
 * non-zero also sees the initialised mutex. */

int32_t ORXOsapi_globalLock(struct ORXOsapiGlobalLock *lock) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapi_global_lock";
    std::atomic_ref<int32_t> initDone(lock->initDone);
    pthread_mutex_t *mutex = (pthread_mutex_t *)(void *)lock->criticalSection.bytes;
    if (initDone.load(std::memory_order_acquire) == 0) {
        std::atomic_ref<int32_t> initStarted(lock->initStarted);
        if (initStarted.fetch_add(1, std::memory_order_acq_rel) == 0) {
            int rc = initRecursiveMutex(mutex);
            if (rc != 0) {
                logOsFailure(METHOD_NAME, "pthread_mutex_init", rc);
            }
            if (initDone.fetch_add(1, std::memory_order_release) != 0) {
                ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, METHOD_NAME,
                           ORX_LOG_OS_FAILURE_sXs, "ORXOsapi_global_lock", 1u, "");
            }
        } else {
            while (initDone.load(std::memory_order_acquire) == 0) {
                struct timespec oneMs = {0, 1000000L};
                nanosleep(&oneMs, nullptr);
            }
        }
    }
    pthread_mutex_lock(mutex);
    return 0;
}

int32_t ORXOsapi_globalUnlock(struct ORXOsapiGlobalLock *lock) noexcept
{
    pthread_mutex_unlock((pthread_mutex_t *)(void *)lock->criticalSection.bytes);
    return 0;
}

static struct ORXOsapiGlobalLock g_processGlobalLock = ORX_OSAPI_GLOBAL_LOCK_INITIALIZER;

int32_t ORXOsapi_global_lock(void) noexcept { return ORXOsapi_globalLock(&g_processGlobalLock); }

int32_t ORXOsapi_global_unlock(void) noexcept { return ORXOsapi_globalUnlock(&g_processGlobalLock); }

/* ---- Reentrant mutex -----------------------------------------------------
 * owner is read by every locker but written only by the holder. A thread
 * compares it with its own id: it can only see its own id there if it stored
 * it itself (and its own stores are visible to it), so relaxed accesses
 * suffice; the semaphore orders everything else (count included). */

struct ORXOsapiReentrantMutex *ORXOsapiReentrantMutex_new(void) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiReentrantMutex_new";
    struct ORXOsapiReentrantMutex *mutex = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&mutex, struct ORXOsapiReentrantMutex)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Reentrant mutex");
        return nullptr;
    }
    struct ORXOsapiSemaphoreProperty property = {0, 1};
    mutex->semaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, &property);
    if (mutex->semaphore == nullptr) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr,
                        "ORXOsapiReentrantMutex_initialize", ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Internal mutex");
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Reentrant mutex");
        ORXOsapiHeap_freeStructure(mutex);
        return nullptr;
    }
    mutex->count = 0;
    mutex->owner = 0;
    return mutex;
}

void ORXOsapiReentrantMutex_delete(struct ORXOsapiReentrantMutex *mutex) noexcept
{
    if (mutex == nullptr) {
        return;
    }
    ORXOsapiSemaphore_delete(mutex->semaphore);
    mutex->semaphore = nullptr;
    mutex->count = 0;
    mutex->owner = 0;
    ORXOsapiHeap_freeStructure(mutex);
}

int32_t ORXOsapiReentrantMutex_lock(struct ORXOsapiReentrantMutex *mutex, const struct ORXNtpTime *timeout) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiReentrantMutex_lock";
    const uint64_t self = currentThreadId();
    std::atomic_ref<uint64_t> owner(mutex->owner);
    if (owner.load(std::memory_order_relaxed) == self) {
        mutex->count += 1;
        return ORX_OSAPI_SEMAPHORE_STATUS_OK;
    }
    int32_t status = ORXOsapiSemaphore_take(mutex->semaphore, timeout);
    if (status != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        if (status != ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, METHOD_NAME,
                            ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Reentrant mutex");
        }
        return status;
    }
    owner.store(self, std::memory_order_relaxed);
    mutex->count = 1;
    return ORX_OSAPI_SEMAPHORE_STATUS_OK;
}

int32_t ORXOsapiReentrantMutex_unlock(struct ORXOsapiReentrantMutex *mutex) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiReentrantMutex_unlock";
    std::atomic_ref<uint64_t> owner(mutex->owner);
    if (owner.load(std::memory_order_relaxed) != currentThreadId()) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_FATAL, kSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Reentrant mutex by a different thread");
        return ORX_OSAPI_SEMAPHORE_STATUS_ERROR;
    }
    mutex->count -= 1;
    if (mutex->count > 0) {
        return ORX_OSAPI_SEMAPHORE_STATUS_OK;
    }
    owner.store(0, std::memory_order_relaxed);
    if (ORXOsapiSemaphore_give(mutex->semaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Reentrant mutex");
        return ORX_OSAPI_SEMAPHORE_STATUS_ERROR;
    }
    return ORX_OSAPI_SEMAPHORE_STATUS_OK;
}

/* ---- Compare-exchange ----------------------------------------------------
 * Sequentially consistent both on success and on failure, as callers build
 * their own protocols on these without further fences. */

int32_t ORXOsapiAtomic_compareExchange8Internal(volatile int8_t *target, int8_t *expected, int8_t desired) noexcept
{
    return __atomic_compare_exchange_n(target, expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST) ? 1 : 0;
}

int32_t ORXOsapiAtomic_compareExchange16Internal(volatile int16_t *target, int16_t *expected, int16_t desired) noexcept
{
    return __atomic_compare_exchange_n(target, expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST) ? 1 : 0;
}

int32_t ORXOsapiAtomic_compareExchange32Internal(volatile int32_t *target, int32_t *expected, int32_t desired) noexcept
{
    return __atomic_compare_exchange_n(target, expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST) ? 1 : 0;
}

int32_t ORXOsapiAtomic_compareExchange64Internal(volatile int64_t *target, int64_t *expected, int64_t desired) noexcept
{
    return __atomic_compare_exchange_n(target, expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST) ? 1 : 0;
}

int32_t ORXOsapiAtomic_compareExchangePointerInternal(void *volatile *target, void **expected, void *desired) noexcept
{
    return __atomic_compare_exchange_n(target, expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST) ? 1 : 0;
}

} // extern "C"
