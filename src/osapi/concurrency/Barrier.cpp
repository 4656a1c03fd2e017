/* A reusable barrier built from semaphores.
 *
 * `size` threads meet. Arrivals count up under the mutex; the last arrival
 * opens the first turnstile (the way in) after closing the second (the way
 * out). Every thread passes the first turnstile, then departures count down
 * and the last departure closes the first turnstile again and opens the
 * second. With both turnstiles, a fast thread that leaves and waits again at
 * once cannot overtake the others of the previous round.
 */
#include "osapi/concurrency/Barrier.h"

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"

namespace {

constexpr uint32_t kBarrierSubmodule = ORX_OSAPI_SUBMODULE_MASK_SEMAPHORE;

void deleteSemaphores(struct ORXOsapiBarrier *barrier) noexcept
{
    ORXOsapiSemaphore_delete(barrier->secondTurnstile);
    ORXOsapiSemaphore_delete(barrier->firstTurnstile);
    ORXOsapiSemaphore_delete(barrier->mutex);
    barrier->secondTurnstile = nullptr;
    barrier->firstTurnstile = nullptr;
    barrier->mutex = nullptr;
}

int32_t initialize(struct ORXOsapiBarrier *barrier, uint32_t size) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiBarrier_initialize";
    if (size < 2 || size > (uint32_t)INT32_MAX) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kBarrierSubmodule, nullptr, METHOD_NAME,
                   ORX_LOG_INVALID_s, "barrier size. It must be a number >= 2");
        return 0;
    }
    barrier->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (barrier->mutex == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kBarrierSubmodule, nullptr, METHOD_NAME,
                   ORX_LOG_CREATION_FAILURE_s, "mutex");
        return 0;
    }
    struct ORXOsapiSemaphoreProperty closed = {0, 0};
    barrier->firstTurnstile = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, &closed);
    if (barrier->firstTurnstile == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kBarrierSubmodule, nullptr, METHOD_NAME,
                   ORX_LOG_CREATION_FAILURE_s, "first ORXOsapiSemaphore");
        deleteSemaphores(barrier);
        return 0;
    }
    struct ORXOsapiSemaphoreProperty open = {0, 1};
    barrier->secondTurnstile = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, &open);
    if (barrier->secondTurnstile == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kBarrierSubmodule, nullptr, METHOD_NAME,
                   ORX_LOG_CREATION_FAILURE_s, "second ORXOsapiSemaphore");
        deleteSemaphores(barrier);
        return 0;
    }
    barrier->size = (int32_t)size;
    barrier->count = 0;
    return 1;
}

int32_t take(struct ORXOsapiSemaphore *semaphore) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiBarrier_wait";
    int32_t status = ORXOsapiSemaphore_take(semaphore, nullptr);
    if (status != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kBarrierSubmodule, nullptr, METHOD_NAME,
                   ORX_LOG_SEMAPHORE_TAKE_FAILURE);
    }
    return status;
}

int32_t give(struct ORXOsapiSemaphore *semaphore) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiBarrier_wait";
    int32_t status = ORXOsapiSemaphore_give(semaphore);
    if (status != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kBarrierSubmodule, nullptr, METHOD_NAME,
                   ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    return status;
}

/* A failure after this thread closed the way out would leave every later
 * round stuck: open it again before reporting. */
int32_t failReopening(struct ORXOsapiBarrier *barrier, bool closedSecond, int32_t status) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiBarrier_wait";
    if (closedSecond) {
        int32_t giveStatus = ORXOsapiSemaphore_give(barrier->secondTurnstile);
        if (giveStatus != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kBarrierSubmodule, nullptr,
                            METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Second barrier control semaphore.");
            return giveStatus;
        }
    }
    return status;
}

} // namespace

extern "C" {

struct ORXOsapiBarrier *ORXOsapiBarrier_new(uint32_t size) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiBarrier_new";
    struct ORXOsapiBarrier *barrier = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&barrier, struct ORXOsapiBarrier)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kBarrierSubmodule, nullptr, METHOD_NAME,
                   ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(struct ORXOsapiBarrier));
        return nullptr;
    }
    if (!initialize(barrier, size)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kBarrierSubmodule, nullptr, METHOD_NAME,
                   ORX_LOG_INIT_FAILURE_s, "ORXOsapiBarrier");
        ORXOsapiHeap_freeStructure(barrier);
        return nullptr;
    }
    return barrier;
}

void ORXOsapiBarrier_delete(struct ORXOsapiBarrier *barrier) noexcept
{
    if (barrier == nullptr) {
        return;
    }
    deleteSemaphores(barrier);
    ORXOsapiHeap_freeStructure(barrier);
}

int32_t ORXOsapiBarrier_wait(struct ORXOsapiBarrier *barrier) noexcept
{
    bool closedSecond = false;
    int32_t status;

    /* 1. Arrive. count is only touched with the mutex held. */
    if ((status = take(barrier->mutex)) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        return status;
    }
    barrier->count += 1;
    if (barrier->count == barrier->size) {
        if ((status = take(barrier->secondTurnstile)) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            give(barrier->mutex);
            return status;
        }
        closedSecond = true;
        if ((status = give(barrier->firstTurnstile)) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            give(barrier->mutex);
            return failReopening(barrier, closedSecond, status);
        }
    }
    if (give(barrier->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        return failReopening(barrier, closedSecond, ORX_OSAPI_SEMAPHORE_STATUS_ERROR);
    }

    /* 2. Pass the way in, and hold it open for the next thread. */
    if ((status = take(barrier->firstTurnstile)) != ORX_OSAPI_SEMAPHORE_STATUS_OK ||
        (status = give(barrier->firstTurnstile)) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        return failReopening(barrier, closedSecond, status);
    }

    /* 3. Depart; the last one closes the way in and opens the way out. */
    if ((status = take(barrier->mutex)) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        return failReopening(barrier, closedSecond, status);
    }
    barrier->count -= 1;
    if (barrier->count == 0) {
        if ((status = take(barrier->firstTurnstile)) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            give(barrier->mutex);
            return failReopening(barrier, closedSecond, status);
        }
        if ((status = give(barrier->secondTurnstile)) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            give(barrier->mutex);
            return failReopening(barrier, closedSecond, status);
        }
        closedSecond = false;
    }
    if ((status = give(barrier->mutex)) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        return failReopening(barrier, closedSecond, status);
    }

    /* 4. Pass the way out. */
    if ((status = take(barrier->secondTurnstile)) != ORX_OSAPI_SEMAPHORE_STATUS_OK ||
        (status = give(barrier->secondTurnstile)) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        return status;
    }
    return ORX_OSAPI_SEMAPHORE_STATUS_OK;
}

} // extern "C"
