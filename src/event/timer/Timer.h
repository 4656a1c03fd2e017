/* Timers: what an active event generator or the active database thread
 * sleeps on between cycles.
 *
 * Both kinds begin with the three operations of ORXEventTimer, so the
 * sleeping thread never knows which kind it holds:
 *   - the smart timer sleeps on a binary semaphore with a time-out; wakeup
 *     gives it, so a posting thread can end the sleep early (a wake-up given
 *     while nobody sleeps ends the next sleep at once; wake-ups do not add up);
 *   - the polled timer always sleeps its fixed period and cannot be woken.
 *
 *     struct ORXEventTimer *t = (struct ORXEventTimer *)ORXEventSmartTimer_new();
 *     ... ORXEventActiveGenerator_new(..., t, ...) ... delete the generator ...
 *     ORXEventSmartTimer_delete((struct ORXEventSmartTimer *)t);
 *
 * The owner creates the timer before, and deletes it after, whatever sleeps
 * on it.
 */
#ifndef event_timer_Timer_h
#define event_timer_Timer_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct ORXEventTimer;
struct ORXOsapiSemaphore;

/* Called once by the sleeping thread before its first cycle; 1 on success. */
typedef int32_t (*ORXEventTimerStartFunction)(struct ORXEventTimer *timer);
/* Blocks for at most duration; 1 when the sleep ended normally (time-out or
 * wake-up), 0 on failure. Called only by the sleeping thread. */
typedef int32_t (*ORXEventTimerSleepFunction)(struct ORXEventTimer *timer, const struct ORXNtpTime *duration);
/* Ends a current or the next sleep early; any thread; 1 on success. */
typedef int32_t (*ORXEventTimerWakeupFunction)(struct ORXEventTimer *timer);

struct ORXEventTimer {
    ORXEventTimerStartFunction start;
    ORXEventTimerSleepFunction sleep;
    ORXEventTimerWakeupFunction wakeup;
};

struct ORXEventSmartTimer {
    struct ORXEventTimer parent;
    struct ORXOsapiSemaphore *semaphore; /* binary; given by wakeup, taken by sleep */
};

struct ORXEventPolledTimer {
    struct ORXEventTimer parent;
    struct ORXNtpTime period; /* what every sleep lasts */
};

ORXDllExport struct ORXEventSmartTimer *ORXEventSmartTimer_new(void) ORX_NOEXCEPT;
ORXDllExport void ORXEventSmartTimer_delete(struct ORXEventSmartTimer *timer) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventSmartTimer_sleep(struct ORXEventTimer *timer,
                                              const struct ORXNtpTime *duration) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventSmartTimer_wakeup(struct ORXEventTimer *timer) ORX_NOEXCEPT;

/* period null: 0.5 s. */
ORXDllExport struct ORXEventPolledTimer *ORXEventPolledTimer_new(const struct ORXNtpTime *period) ORX_NOEXCEPT;
ORXDllExport void ORXEventPolledTimer_delete(struct ORXEventPolledTimer *timer) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventPolledTimer_sleep(struct ORXEventTimer *timer,
                                               const struct ORXNtpTime *duration) ORX_NOEXCEPT;

ORX_EXTERN_C_END

/* The three operations, as the sleeping thread and its wakers call them. */
static inline int32_t ORXEventTimer_start(struct ORXEventTimer *timer) ORX_NOEXCEPT
{
    return timer->start != NULL ? timer->start(timer) : 1;
}

static inline int32_t ORXEventTimer_sleep(struct ORXEventTimer *timer, const struct ORXNtpTime *duration) ORX_NOEXCEPT
{
    return timer->sleep(timer, duration);
}

static inline int32_t ORXEventTimer_wakeup(struct ORXEventTimer *timer) ORX_NOEXCEPT
{
    return timer->wakeup != NULL ? timer->wakeup(timer) : 1;
}

#ifdef __cplusplus
static_assert(offsetof(struct ORXEventSmartTimer, parent) == 0, "a smart timer is a timer");
static_assert(offsetof(struct ORXEventPolledTimer, parent) == 0, "a polled timer is a timer");
#endif

#endif /* event_timer_Timer_h */
