/* Time values and the OS layer's time utilities.
 *
 * No state except the calibration of ORXOsapiUtility_gethrtime, a
 * process-wide value computed on first use without a lock: racing first
 * calls compute and store the same value, so a relaxed atomic suffices.
 *
 * The wall clock is CLOCK_REALTIME cut to milliseconds; the high-resolution
 * counter is CLOCK_MONOTONIC read as a nanosecond counter (frequency 10^9),
 * so the calibrated ticks per microsecond are 1000.
 */
#include "osapi/utility/Time.h"

#include <errno.h>
#include <math.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "log/common/Log.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/Stdio.h"
#include "osapi/utility/Utility_impl.h"

namespace {

/* Counter ticks per microsecond; 0 until calibrated. */
std::atomic<uint64_t> g_ticksPerMicrosecond{0};

constexpr uint64_t kCounterFrequency = 1000000000u; /* CLOCK_MONOTONIC counts ns */

} // namespace

extern "C" {

void ORXNtpTime_packFromDouble(struct ORXNtpTime *time, double seconds) noexcept
{
    if (time == nullptr) {
        return;
    }
    if (isnan(seconds)) {
        ORXNtpTime_setZero(time);
        return;
    }
    if (seconds >= (double)ORX_NTP_TIME_SEC_MAX + 1.0) {
        ORXNtpTime_setInfinite(time);
        return;
    }
    if (seconds < (double)ORX_NTP_TIME_SEC_MIN) {
        time->sec = ORX_NTP_TIME_SEC_MIN;
        time->frac = 0;
        return;
    }
    /* floor() rather than truncation: for non-negative input the two agree,
     * and a negative input then gets the fraction counting upward from its
     * seconds, as negative time values are held. */
    double whole = floor(seconds);
    double fraction = (seconds - whole) * 4294967296.0;
    time->sec = (int64_t)whole;
    /* seconds - whole can round up to exactly 1 for tiny negative inputs. */
    time->frac = fraction >= 4294967295.0 ? ORX_NTP_TIME_FRAC_MAX : (uint32_t)fraction;
}

int32_t ORXOsapiUtility_getTimeAdv(struct ORXNtpTime *time, int32_t logNegative) noexcept
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        /* Cannot happen with a valid clock id; report it as a time of 0. */
        now.tv_sec = 0;
        now.tv_nsec = 0;
    }
    time->sec = (int64_t)now.tv_sec;
    time->frac = (uint32_t)(now.tv_nsec / 1000000) * ORX_NTP_TIME_FRAC_PER_MSEC;
    if (time->sec >= 0) {
        return 1;
    }
    if (logNegative) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                   __func__, ORX_OSAPI_UTILITY_LOG_NEGATIVE_NOW_xX, (unsigned int)time->sec, (unsigned int)time->frac);
    }
    return 0;
}

int32_t ORXOsapiUtility_getTime(struct ORXNtpTime *time) noexcept { return ORXOsapiUtility_getTimeAdv(time, 1); }

uint64_t ORXOsapiUtility_gethrtime(void) noexcept
{
    uint64_t ticksPerMicrosecond = g_ticksPerMicrosecond.load(std::memory_order_relaxed);
    if (ticksPerMicrosecond == 0) {
        struct timespec resolution;
        if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                       __func__, ORX_OSAPI_UTILITY_LOG_FAILURE_CLOCK_CALIBRATION);
            return 0;
        }
        ticksPerMicrosecond = kCounterFrequency / 1000000u;
        g_ticksPerMicrosecond.store(ticksPerMicrosecond, std::memory_order_relaxed);
    }
    struct timespec counter;
    if (clock_gettime(CLOCK_MONOTONIC, &counter) != 0) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                   __func__, ORX_LOG_ANY_FAILURE_s, "clock_gettime(CLOCK_MONOTONIC)");
        return 0;
    }
    uint64_t ticks = (uint64_t)counter.tv_sec * kCounterFrequency + (uint64_t)counter.tv_nsec;
    return ticks / ticksPerMicrosecond * 1000u;
}

struct tm *ORXOsapiUtility_localtime(int64_t seconds, struct tm *calendar) noexcept
{
    if (calendar == nullptr) {
        return nullptr;
    }
    time_t t = (time_t)seconds;
    return localtime_r(&t, calendar);
}

struct tm *ORXOsapiUtility_gmtime(int64_t seconds, struct tm *calendar) noexcept
{
    if (calendar == nullptr) {
        return nullptr;
    }
    time_t t = (time_t)seconds;
    return gmtime_r(&t, calendar);
}

int32_t ORXOsapiUtility_getUtcTime(char *buffer, size_t size, const struct ORXNtpTime *time, int32_t withDate,
                                   int32_t withFraction, int32_t withSeparators) noexcept
{
    if (buffer == nullptr || time == nullptr || size < ORX_OSAPI_UTILITY_UTC_TIME_BUFFER_MIN) {
        return 0;
    }
    uint32_t microseconds = ORXNtpTime_fracToMicrosec(time->frac);
    int64_t seconds = time->sec;
    /* The conversion can reach 1000000 for fractions close to one second. */
    if (microseconds >= 1000000u && seconds < ORX_NTP_TIME_SEC_MAX) {
        microseconds -= 1000000u;
        ++seconds;
    }
    if (!withFraction && microseconds >= 500000u && seconds < INT64_C(0x7FFFFFFF)) {
        ++seconds; /* nearest whole second */
    }

    struct tm calendar;
    if (ORXOsapiUtility_gmtime(seconds, &calendar) == nullptr) {
        int error = errno;
        char errorText[ORX_OSAPI_UTILITY_ERROR_STRING_SIZE];
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                        __func__, ORX_LOG_OS_FAILURE_TEMPLATE, "gmtime failed with error %#X (%s)", (unsigned int)error,
                        ORXOsapiUtility_getErrorString(errorText, sizeof(errorText), error));
        return 0;
    }

    const char *format;
    if (withDate) {
        format = withSeparators ? "%Y-%m-%d %H:%M:%S" : "%Y%m%d%H%M%S";
    } else {
        format = withSeparators ? "%H:%M:%S" : "%H%M%S";
    }
    size_t length = strftime(buffer, size, format, &calendar);
    if (length == 0) {
        return 0;
    }
    if (!withFraction) {
        return 1;
    }
    if (length + 1 < size) {
        char scratch[8];
        if (ORXOsapiUtility_snprintf(scratch, sizeof(scratch), ".%06u", microseconds) < 1) {
            return 0;
        }
        size_t room = size - length - 1;
        size_t add = strlen(scratch);
        if (add > room) {
            add = room;
        }
        memcpy(buffer + length, scratch, add);
        buffer[length + add] = '\0';
    }
    return 1;
}

int32_t ORXOsapiUtility_getUtcTimeForLogging(char *buffer, size_t size, const struct ORXNtpTime *time) noexcept
{
    int32_t ok = ORXOsapiUtility_getUtcTime(buffer, size, time, 1, 1, 1);
    if (!ok && buffer != nullptr && size > 0) {
        buffer[0] = '\0';
    }
    return ok;
}

} // extern "C"
