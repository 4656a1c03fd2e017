/* A read/write lock with reader preference, from two binary semaphores.
 *
 * readers is guarded by the reader mutex. The writer mutex is held either by
 * the one writer or, on behalf of all of them, by the readers: the first
 * reader in takes it and the last reader out gives it, which may be another
 * thread (a binary semaphore, unlike a pthread mutex, allows that).
 * writerHeld is changed only by the thread holding the writer mutex.
 */
#include "osapi/concurrency/RwLock.h"

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"

namespace {

constexpr uint32_t kRwLockSubmodule = ORX_OSAPI_SUBMODULE_MASK_RWLOCK;

// Only the semaphore's OK and time-out statuses keep their meaning; any other status becomes
// ORX_OSAPI_RWLOCK_ERROR, including the error a null semaphore gives.
int32_t resultOf(int32_t semaphoreStatus) noexcept
{
    if (semaphoreStatus == ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        return ORX_OSAPI_RWLOCK_OK;
    }
    return semaphoreStatus == ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT ? ORX_OSAPI_RWLOCK_TIMEOUT : ORX_OSAPI_RWLOCK_ERROR;
}

/* The text of a result, in the place of an OS error text: the results are
 * this lock's own codes, not errno values. */
const char *resultText(int32_t result) noexcept
{
    switch (result) {
    case ORX_OSAPI_RWLOCK_OK: return "success";
    case ORX_OSAPI_RWLOCK_TIMEOUT: return "time-out";
    default: return "failure";
    }
}

// For a reader mutex whose take timed out, the text reads "Reader mutex with error 0X1
// (time-out)".
void logLock(const char *method, const char *which, int32_t result) noexcept
{
    ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kRwLockSubmodule, nullptr, method,
                    ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s mutex with error %#X (%s)", which, (unsigned)result,
                    resultText(result));
}

void logUnlock(const char *method, const char *which, int32_t result) noexcept
{
    ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kRwLockSubmodule, nullptr, method,
                    ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s mutex with error %#X (%s)", which, (unsigned)result,
                    resultText(result));
}

} // namespace

extern "C" {

// readers and writerHeld are not assigned here, nor is writerMutex when the reader mutex fails, so
// all three count on the allocation being zero-filled.
struct ORXOsapiRWLock *ORXOsapiRWLock_new(void) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiRWLock_new";
    struct ORXOsapiRWLock *lock = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&lock, struct ORXOsapiRWLock)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kRwLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "no space on heap for structure of size %lu bytes.",
                        (unsigned long)sizeof(struct ORXOsapiRWLock));
        return nullptr;
    }
    // Both semaphores start available, so the first take of each succeeds without waiting.
    struct ORXOsapiSemaphoreProperty available = {0, 1};
    lock->readerMutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, &available);
    if (lock->readerMutex == nullptr) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kRwLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "rwlock reader mutex");
    } else {
        lock->writerMutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, &available);
        if (lock->writerMutex == nullptr) {
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kRwLockSubmodule, nullptr,
                            METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "rwlock writer mutex");
        }
    }
    // One clean-up serves both failures: deleting a null semaphore does nothing, so it doesn't
    // matter which of the two is missing.
    if (lock->readerMutex == nullptr || lock->writerMutex == nullptr) {
        ORXOsapiSemaphore_delete(lock->writerMutex);
        ORXOsapiSemaphore_delete(lock->readerMutex);
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kRwLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "read/write lock with error %#X (%s)",
                        (unsigned)ORX_OSAPI_RWLOCK_ERROR, resultText(ORX_OSAPI_RWLOCK_ERROR));
        ORXOsapiHeap_freeStructure(lock);
        return nullptr;
    }
    return lock;
}

// The caller must make sure that no thread holds or waits for the lock: neither readers nor
// writerHeld is looked at before the structure is freed.
void ORXOsapiRWLock_delete(struct ORXOsapiRWLock *lock) noexcept
{
    if (lock == nullptr) {
        return;
    }
    ORXOsapiSemaphore_delete(lock->writerMutex);
    ORXOsapiSemaphore_delete(lock->readerMutex);
    ORXOsapiHeap_freeStructure(lock);
}

// A null timeout waits without limit. Otherwise the timeout applies to each take separately: with
// 100 ms, a first reader may wait 90 ms for the reader mutex and then up to another 100 ms for the
// writer mutex.
int32_t ORXOsapiRWLock_lockReadLock(struct ORXOsapiRWLock *lock, const struct ORXNtpTime *timeout) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiRWLock_lockReadLock";
    int32_t result = resultOf(ORXOsapiSemaphore_take(lock->readerMutex, timeout));
    if (result != ORX_OSAPI_RWLOCK_OK) {
        logLock(METHOD_NAME, "Reader", result);
        return result;
    }
    if (lock->readers == 0) {
        /* The first reader holds the writer mutex for all readers; while it
         * waits for a writer, later readers queue on the reader mutex. */
        result = resultOf(ORXOsapiSemaphore_take(lock->writerMutex, timeout));
        if (result != ORX_OSAPI_RWLOCK_OK) {
            logLock(METHOD_NAME, "Writer", result);
        }
    }
    // The count rises only once the writer mutex is held. After a failed take it stays 0, so the
    // next reader tries for the writer mutex again.
    if (result == ORX_OSAPI_RWLOCK_OK) {
        lock->readers += 1;
    }
    // The reader mutex is given back on failure too; otherwise every later reader would be shut
    // out.
    int32_t giveResult = resultOf(ORXOsapiSemaphore_give(lock->readerMutex));
    if (giveResult != ORX_OSAPI_RWLOCK_OK) {
        logUnlock(METHOD_NAME, "Reader", giveResult);
        return giveResult;
    }
    return result;
}

int32_t ORXOsapiRWLock_unlockReadLock(struct ORXOsapiRWLock *lock) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiRWLock_unlockReadLock";
    // Waiting without limit keeps a time-out from leaving the reader counted. The wait is short
    // for a thread that does hold a read lock: a first reader keeps the reader mutex for long only
    // while readers is 0.
    int32_t result = resultOf(ORXOsapiSemaphore_take(lock->readerMutex, nullptr));
    if (result != ORX_OSAPI_RWLOCK_OK) {
        logLock(METHOD_NAME, "Reader", result);
        return result;
    }
    // Without this check the count would drop to -1, and the next reader, seeing a non-zero count,
    // would enter without taking the writer mutex.
    if (lock->readers == 0) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kRwLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_PRECONDITION_TEMPLATE, "no readers are holding the lock");
        result = ORX_OSAPI_RWLOCK_ERROR;
    } else {
        lock->readers -= 1;
        // With two readers, the first to leave brings 2 down to 1 and keeps the writer mutex; the
        // second brings 1 down to 0 and gives it, which lets a waiting writer in.
        if (lock->readers == 0) {
            result = resultOf(ORXOsapiSemaphore_give(lock->writerMutex));
            if (result != ORX_OSAPI_RWLOCK_OK) {
                logUnlock(METHOD_NAME, "Writer", result);
            }
        }
    }
    int32_t giveResult = resultOf(ORXOsapiSemaphore_give(lock->readerMutex));
    if (giveResult != ORX_OSAPI_RWLOCK_OK) {
        logUnlock(METHOD_NAME, "Reader", giveResult);
        return giveResult;
    }
    return result;
}

// The lock is not recursive and a read lock can't be upgraded: a thread that already holds it
// either way would wait here for itself, until the timeout or, with a null one, for ever.
int32_t ORXOsapiRWLock_lockWriteLock(struct ORXOsapiRWLock *lock, const struct ORXNtpTime *timeout) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiRWLock_lockWriteLock";
    int32_t result = resultOf(ORXOsapiSemaphore_take(lock->writerMutex, timeout));
    if (result != ORX_OSAPI_RWLOCK_OK) {
        logLock(METHOD_NAME, "Writer", result);
        return result;
    }
    lock->writerHeld = 1;
    return ORX_OSAPI_RWLOCK_OK;
}

int32_t ORXOsapiRWLock_unlockWriteLock(struct ORXOsapiRWLock *lock) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiRWLock_unlockWriteLock";
    // The writer mutex may be held for readers at this point, and giving it then would admit a
    // writer among them. The flag shows that a writer holds the lock, not that the caller is that
    // writer.
    if (lock->writerHeld == 0) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kRwLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_PRECONDITION_TEMPLATE, "no writer is holding the lock");
        return ORX_OSAPI_RWLOCK_ERROR;
    }
    // The flag is cleared before the give because the next writer may set it as soon as the mutex
    // is free. Clearing it afterwards could wipe out that writer's 1, and its own unlock would
    // then be refused.
    lock->writerHeld = 0;
    int32_t result = resultOf(ORXOsapiSemaphore_give(lock->writerMutex));
    if (result != ORX_OSAPI_RWLOCK_OK) {
        logUnlock(METHOD_NAME, "Writer", result);
    }
    return result;
}

} // extern "C"
