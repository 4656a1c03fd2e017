/* A read/write lock: many readers or one writer. Readers have preference:
 * while any reader holds the lock further readers enter at once, and a
 * waiting writer waits until the last reader leaves.
 */
#ifndef osapi_concurrency_RwLock_h
#define osapi_concurrency_RwLock_h

#include <stdint.h>

#include "log/Export.h"

/* Results. */
#define ORX_OSAPI_RWLOCK_OK 0
#define ORX_OSAPI_RWLOCK_TIMEOUT 1
#define ORX_OSAPI_RWLOCK_ERROR 9

ORX_EXTERN_C_BEGIN

struct ORXNtpTime;
struct ORXOsapiSemaphore;

struct ORXOsapiRWLock {
    int32_t readers;                       /* guarded by readerMutex */
    int32_t writerHeld;                    /* changed only by the writer */
    struct ORXOsapiSemaphore *readerMutex; /* binary */
    struct ORXOsapiSemaphore *writerMutex; /* binary; held by the writer or for all readers */
};

ORXDllExport struct ORXOsapiRWLock *ORXOsapiRWLock_new(void) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiRWLock_delete(struct ORXOsapiRWLock *lock) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiRWLock_lockReadLock(struct ORXOsapiRWLock *lock,
                                                 const struct ORXNtpTime *timeout) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiRWLock_unlockReadLock(struct ORXOsapiRWLock *lock) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiRWLock_lockWriteLock(struct ORXOsapiRWLock *lock,
                                                  const struct ORXNtpTime *timeout) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiRWLock_unlockWriteLock(struct ORXOsapiRWLock *lock) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_concurrency_RwLock_h */
