/* The smart timer: a binary semaphore that the sleeping thread takes with a
 * time-out and that any thread gives to wake it. The semaphore is the only
 * state shared between the sleeper and its wakers. */
#include "event/timer/Timer.h"

#include "event/EventLog.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"

#include <string.h>

namespace {

// Puts a thread to sleep on a semaphore for a limited time and lets other threads cut that sleep
// short. Creation fills the parent's three function pointers and makes the semaphore; sleep then
// takes it and wakeup gives it. Deletion releases both, so it must come after the last sleep and
// the last wakeup.
constexpr uint32_t kSmartTimerSubmodule = ORX_EVENT_SUBMODULE_MASK_SMART_TIMER;

// Nothing is left to prepare here, as the semaphore already exists once creation has succeeded.
int32_t smartTimerStart(struct ORXEventTimer *timer) noexcept
{
    (void)timer;
    return 1;
}

} // namespace

extern "C" {

int32_t ORXEventSmartTimer_sleep(struct ORXEventTimer *timer, const struct ORXNtpTime *duration) noexcept
{
    struct ORXEventSmartTimer *self = (struct ORXEventSmartTimer *)timer;
    const int32_t status = ORXOsapiSemaphore_takeWithLogging(self->semaphore, duration, 1);
    // Only an error counts as failure. A time-out and a wake-up both return 1, so the caller
    // cannot tell them apart and has to look at its own state after each sleep.
    if (status == ORX_OSAPI_SEMAPHORE_STATUS_ERROR) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSmartTimerSubmodule, nullptr, __func__, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    return 1;
}

int32_t ORXEventSmartTimer_wakeup(struct ORXEventTimer *timer) noexcept
{
    struct ORXEventSmartTimer *self = (struct ORXEventSmartTimer *)timer;
    // Stricter than the check in sleep: a status other than OK is a failure, since giving has no
    // time-out to allow for.
    if (ORXOsapiSemaphore_giveWithLogging(self->semaphore, 1) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSmartTimerSubmodule, nullptr, __func__, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return 0;
    }
    return 1;
}

struct ORXEventSmartTimer *ORXEventSmartTimer_new(void) noexcept
{
    struct ORXEventSmartTimer *timer = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&timer, struct ORXEventSmartTimer)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSmartTimerSubmodule, nullptr, __func__,
                        ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(struct ORXEventSmartTimer));
        return nullptr;
    }
    timer->parent.start = smartTimerStart;
    timer->parent.sleep = ORXEventSmartTimer_sleep;
    timer->parent.wakeup = ORXEventSmartTimer_wakeup;
    timer->semaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    if (timer->semaphore == nullptr) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSmartTimerSubmodule, nullptr, __func__, ORX_LOG_CREATION_FAILURE_s,
                        "semaphore");
        // Frees the record directly, as there is no semaphore to delete at this point.
        memset(timer, 0, sizeof(*timer));
        ORXOsapiHeap_freeStructure(timer);
        return nullptr;
    }
    return timer;
}

void ORXEventSmartTimer_delete(struct ORXEventSmartTimer *timer) noexcept
{
    if (timer == nullptr) {
        return;
    }
    // Must precede the memset, which wipes the only pointer to the semaphore kept in the record.
    ORXOsapiSemaphore_delete(timer->semaphore);
    memset(timer, 0, sizeof(*timer));
    ORXOsapiHeap_freeStructure(timer);
}

} // extern "C"
