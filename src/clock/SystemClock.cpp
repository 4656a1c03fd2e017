/* The system clock: wall time with millisecond resolution.
 *
 * The record holds only constants filled at creation; reads go straight to
 * ORXOsapiUtility_getTimeAdv, so any number of threads may read at once.
 */
#include "clock/Clock.h"

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"

namespace {

int32_t systemClockGetTime(struct ORXClock *, struct ORXNtpTime *time) noexcept
{
    /* A wall clock set before 1970 is reported (and the read fails). */
    return ORXOsapiUtility_getTimeAdv(time, 1);
}

int32_t systemClockGetResolution(struct ORXClock *, struct ORXNtpTime *) noexcept { return 0; }

int32_t systemClockReset(struct ORXClock *) noexcept { return 1; }

} // namespace

extern "C" {

struct ORXClock *ORXSystemClock_new(void) noexcept
{
    struct ORXSystemClock *clock = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&clock, struct ORXSystemClock)) {
        ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_SYSTEM, nullptr,
                   __func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                   static_cast<int>(sizeof(struct ORXSystemClock)));
        return nullptr;
    }
    clock->parent.getTime = systemClockGetTime;
    clock->parent.getResolution = systemClockGetResolution;
    clock->parent.reset = systemClockReset;
    ORXNtpTime_setInfinite(&clock->epochRange);
    clock->resolution.sec = 0;
    clock->resolution.frac = ORX_NTP_TIME_FRAC_PER_MSEC;
    clock->frequency = 1000;
    ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_LOCAL, ORX_CLOCK_SUBMODULE_MASK_SYSTEM, nullptr, __func__,
               CLOCK_LOG_INIT_xXd, static_cast<unsigned>(clock->epochRange.sec), clock->epochRange.frac,
               static_cast<int>(clock->frequency));
    return &clock->parent;
}

void ORXSystemClock_delete(struct ORXClock *clock) noexcept
{
    if (clock == nullptr) {
        return;
    }
    struct ORXSystemClock *system = reinterpret_cast<struct ORXSystemClock *>(clock);
    *system = ORXSystemClock{};
    ORXOsapiHeap_freeStructure(system);
}

} /* extern "C" */
