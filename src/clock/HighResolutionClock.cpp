/* The high-resolution clock: the system's monotonic nanosecond counter
 * (CLOCK_MONOTONIC), as seconds and a 2^-32 fraction.
 *
 * The counter is read as whole seconds and nanoseconds, which is the
 * counter value divided by its frequency of 10^9 Hz and the remainder; the
 * remainder becomes a fraction by the restoring division of Clock_impl.h.
 * The record holds only constants filled at creation, so reads need no lock.
 */
#include "clock/Clock.h"

#include <errno.h>
#include <time.h>

#include "clock/Clock_impl.h"
#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Environment.h"

namespace {

/* The counter's frequency: it counts nanoseconds. */
constexpr uint32_t kCounterFrequency = 1000000000u;
constexpr clockid_t kCounterClock = CLOCK_MONOTONIC;

void logOsFailure(const char *method, const char *call, int err) noexcept
{
    char text[128];
    ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_HIGH_RESOLUTION, nullptr,
               method, ORX_LOG_OS_FAILURE_sXs, call, static_cast<unsigned>(err),
               ORXOsapiUtility_getErrorString(text, sizeof text, err));
}

int32_t highResolutionGetResolution(struct ORXClock *clock, struct ORXNtpTime *resolution) noexcept
{
    *resolution = reinterpret_cast<struct ORXHighResolutionClock *>(clock)->resolution;
    return 1;
}

int32_t highResolutionReset(struct ORXClock *) noexcept { return 1; }

} // namespace

extern "C" {

struct ORXClock *ORXHighResolutionClock_new(void) noexcept
{
    struct ORXHighResolutionClock *clock = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&clock, struct ORXHighResolutionClock)) {
        ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_HIGH_RESOLUTION,
                   nullptr, __func__, ORX_LOG_MALLOC_FAILURE_d,
                   static_cast<unsigned>(sizeof(struct ORXHighResolutionClock)));
        return nullptr;
    }
    /* The counter must be readable at all before the clock is handed out. */
    struct timespec probe;
    if (clock_getres(kCounterClock, &probe) != 0) {
        logOsFailure(__func__, "clock_getres", errno);
        ORXOsapiHeap_freeStructure(clock);
        return nullptr;
    }
    clock->parent.getTime = ORXHighResolutionClock_getTime;
    clock->parent.getResolution = highResolutionGetResolution;
    clock->parent.reset = highResolutionReset;
    clock->frequency = kCounterFrequency;
    clock->precisionShift = zeph::clock::detail::precisionShift(clock->frequency);
    clock->resolution.sec = clock->frequency > 1 ? 0 : 1;
    clock->resolution.frac =
        zeph::clock::detail::restoringFraction(clock->frequency > 1 ? 1u : 0u, clock->frequency, clock->precisionShift);
    ORXNtpTime_setInfinite(&clock->epochRange);
    ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_LOCAL, ORX_CLOCK_SUBMODULE_MASK_HIGH_RESOLUTION, nullptr,
               __func__, CLOCK_LOG_HIGH_RESOLUTION_INIT_Xd, 0xFFFFFFFFu, static_cast<int>(clock->precisionShift));
    ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_LOCAL, ORX_CLOCK_SUBMODULE_MASK_HIGH_RESOLUTION, nullptr,
               __func__, CLOCK_LOG_INIT_xXd, static_cast<unsigned>(clock->epochRange.sec), clock->epochRange.frac,
               static_cast<int>(clock->frequency));
    return &clock->parent;
}

void ORXHighResolutionClock_delete(struct ORXClock *clock) noexcept
{
    if (clock == nullptr) {
        return;
    }
    struct ORXHighResolutionClock *hr = reinterpret_cast<struct ORXHighResolutionClock *>(clock);
    *hr = ORXHighResolutionClock{};
    ORXOsapiHeap_freeStructure(hr);
}

int32_t ORXHighResolutionClock_getTime(struct ORXClock *clock, struct ORXNtpTime *time) noexcept
{
    const struct ORXHighResolutionClock *hr = reinterpret_cast<const struct ORXHighResolutionClock *>(clock);
    struct timespec now;
    if (clock_gettime(kCounterClock, &now) != 0) {
        logOsFailure(__func__, "clock_gettime", errno);
        return 0;
    }
    /* tv_sec and tv_nsec are counter / frequency and counter mod frequency. */
    const int64_t sec = static_cast<int64_t>(now.tv_sec);
    const uint32_t frac =
        zeph::clock::detail::restoringFraction(static_cast<uint32_t>(now.tv_nsec), hr->frequency, hr->precisionShift);
    if (sec < 0) {
        ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_HIGH_RESOLUTION,
                   nullptr, __func__, CLOCK_LOG_NEGATIVE_NOW_xX, static_cast<unsigned>(sec), frac);
        return 0;
    }
    time->sec = sec;
    time->frac = frac;
    return 1;
}

} /* extern "C" */
