/* The polled timer: every sleep lasts the timer's period, whatever the
 * sleeper asks, and nothing can end it early. A generator on it looks at its
 * events once per period. The record is read-only after creation. */
#include "event/timer/Timer.h"

#include "event/EventLog.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr uint32_t kPolledTimerSubmodule = ORX_EVENT_SUBMODULE_MASK_POLLED_TIMER;

int32_t polledTimerStart(struct ORXEventTimer *timer) noexcept
{
    (void)timer;
    return 1;
}

int32_t polledTimerWakeup(struct ORXEventTimer *timer) noexcept
{
    (void)timer;
    return 1;
}

} // namespace

extern "C" {

int32_t ORXEventPolledTimer_sleep(struct ORXEventTimer *timer, const struct ORXNtpTime *duration) noexcept
{
    (void)duration;
    struct ORXEventPolledTimer *self = (struct ORXEventPolledTimer *)timer;
    if (!ORXOsapiThread_sleep(&self->period)) {
        char text[32];
        snprintf(text, sizeof(text), "{%08llx,%08X}", (unsigned long long)self->period.sec, self->period.frac);
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kPolledTimerSubmodule, nullptr, __func__, ORX_LOG_SLEEP_FAILURE_s, text);
        return 0;
    }
    return 1;
}

struct ORXEventPolledTimer *ORXEventPolledTimer_new(const struct ORXNtpTime *period) noexcept
{
    struct ORXEventPolledTimer *timer = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&timer, struct ORXEventPolledTimer)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kPolledTimerSubmodule, nullptr, __func__,
                        ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(struct ORXEventPolledTimer));
        return nullptr;
    }
    timer->parent.start = polledTimerStart;
    timer->parent.sleep = ORXEventPolledTimer_sleep;
    timer->parent.wakeup = polledTimerWakeup;
    if (period != nullptr) {
        timer->period = *period;
    } else {
        timer->period.sec = 0;
        timer->period.frac = 0x80000000u; /* 0.5 s */
    }
    return timer;
}

void ORXEventPolledTimer_delete(struct ORXEventPolledTimer *timer) noexcept
{
    if (timer == nullptr) {
        return;
    }
    memset(timer, 0, sizeof(*timer));
    ORXOsapiHeap_freeStructure(timer);
}

} // extern "C"
