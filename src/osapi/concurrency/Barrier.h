/* A reusable barrier for a fixed number of threads: ORXOsapiBarrier_wait
 * returns in each of `size` threads once all of them have arrived, and the
 * same threads may wait on it again at once.
 */
#ifndef osapi_concurrency_Barrier_h
#define osapi_concurrency_Barrier_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;

struct ORXOsapiBarrier {
    struct ORXOsapiSemaphore *mutex;           /* mutex kind; guards count */
    struct ORXOsapiSemaphore *firstTurnstile;  /* binary, created taken: the way in */
    struct ORXOsapiSemaphore *secondTurnstile; /* binary, created available: the way out */
    int32_t size;                              /* threads that meet, 2 or more */
    int32_t count;                             /* threads between arrival and departure */
};

ORXDllExport struct ORXOsapiBarrier *ORXOsapiBarrier_new(uint32_t size) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiBarrier_delete(struct ORXOsapiBarrier *barrier) ORX_NOEXCEPT;
/* A semaphore status code (ORX_OSAPI_SEMAPHORE_STATUS_*). */
ORXDllExport int32_t ORXOsapiBarrier_wait(struct ORXOsapiBarrier *barrier) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_concurrency_Barrier_h */
