/* Time values and the OS layer's time utilities.
 *
 * ORXNtpTime is the one time value of the system: timestamps, durations,
 * time-outs and periods. Its value is sec + frac / 2^32 seconds; a negative
 * time has a negative sec and a fraction counting upward from it. Arithmetic
 * saturates: seconds stay within -0xFFFFFFFF .. 0xFFFFFFFF, and any value
 * with sec above 0xFFFFFFFE is infinite (canonical form {0xFFFFFFFF,
 * 0xFFFFFFFF}). The value operations are inline because every timer and
 * timestamp on the hot path uses them.
 *
 * Milliseconds always become fractions at ORX_NTP_TIME_FRAC_PER_MSEC
 * (4294912), slightly below 2^32 / 1000: 1 ms converts back to 1000 us but
 * to 999988 ns, and 999 ms stay below one second.
 */
#ifndef osapi_utility_Time_h
#define osapi_utility_Time_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

struct tm;

#define ORX_NTP_TIME_SEC_MAX INT64_C(0xFFFFFFFF)
#define ORX_NTP_TIME_SEC_MIN (-INT64_C(0xFFFFFFFF))
/* Seconds above this are infinite. */
#define ORX_NTP_TIME_SEC_FINITE_MAX INT64_C(0xFFFFFFFE)
#define ORX_NTP_TIME_FRAC_MAX UINT32_C(0xFFFFFFFF)
/* One millisecond as a fraction (0x418900). */
#define ORX_NTP_TIME_FRAC_PER_MSEC UINT32_C(4294912)
#define ORX_NTP_TIME_MSEC_PER_SEC 1000
#define ORX_NTP_TIME_USEC_PER_SEC 1000000
#define ORX_NTP_TIME_NSEC_PER_SEC 1000000000

#define ORX_NTP_TIME_ZERO_INITIALIZER                                                                                  \
    {                                                                                                                  \
        0, 0                                                                                                           \
    }
#define ORX_NTP_TIME_INFINITE_INITIALIZER                                                                              \
    {                                                                                                                  \
        INT64_C(0xFFFFFFFF), UINT32_C(0xFFFFFFFF)                                                                      \
    }

/* Shortest buffer ORXOsapiUtility_getUtcTime accepts
 * ("YYYY-MM-DD HH:MM:SS.uuuuuu" and room to spare). */
#define ORX_OSAPI_UTILITY_UTC_TIME_BUFFER_MIN 29

ORX_EXTERN_C_BEGIN

struct ORXNtpTime {
    int64_t sec;   /* whole seconds, within -0xFFFFFFFF .. 0xFFFFFFFF */
    uint32_t frac; /* fraction of a second in units of 2^-32 s */
};

/* ---- Value operations ---------------------------------------------------- */

static inline int32_t ORXNtpTime_isInfinite(const struct ORXNtpTime *t) ORX_NOEXCEPT
{
    return t->sec > ORX_NTP_TIME_SEC_FINITE_MAX ? 1 : 0;
}

static inline void ORXNtpTime_setInfinite(struct ORXNtpTime *t) ORX_NOEXCEPT
{
    t->sec = ORX_NTP_TIME_SEC_MAX;
    t->frac = ORX_NTP_TIME_FRAC_MAX;
}

static inline void ORXNtpTime_setZero(struct ORXNtpTime *t) ORX_NOEXCEPT
{
    t->sec = 0;
    t->frac = 0;
}

/* a + b (or a - b) of seconds, clamped to -0xFFFFFFFF .. 0xFFFFFFFF; the
 * 64-bit operation itself cannot overflow into a wrong sign unnoticed. */
static inline int64_t ORXNtpTime_clampSeconds(int64_t a, int64_t b, int32_t subtract) ORX_NOEXCEPT
{
    int64_t r;
    int overflow = subtract ? __builtin_sub_overflow(a, b, &r) : __builtin_add_overflow(a, b, &r);
    if (overflow) {
        /* Beyond the 64-bit range, so far beyond the clamp; either way the
         * overflow goes in the direction of a's sign. */
        return a >= 0 ? ORX_NTP_TIME_SEC_MAX : ORX_NTP_TIME_SEC_MIN;
    }
    if (r > ORX_NTP_TIME_SEC_MAX) {
        return ORX_NTP_TIME_SEC_MAX;
    }
    if (r < ORX_NTP_TIME_SEC_MIN) {
        return ORX_NTP_TIME_SEC_MIN;
    }
    return r;
}

/* answer = a + b; infinite when either operand is. answer may alias a or b. */
static inline void ORXNtpTime_add(struct ORXNtpTime *answer, const struct ORXNtpTime *a,
                                  const struct ORXNtpTime *b) ORX_NOEXCEPT
{
    if (a->sec > ORX_NTP_TIME_SEC_FINITE_MAX || b->sec > ORX_NTP_TIME_SEC_FINITE_MAX) {
        ORXNtpTime_setInfinite(answer);
        return;
    }
    int64_t sec = ORXNtpTime_clampSeconds(a->sec, b->sec, 0);
    uint32_t frac = a->frac + b->frac;
    if (frac < a->frac) { /* the fraction carried */
        if (sec > ORX_NTP_TIME_SEC_FINITE_MAX) {
            frac = ORX_NTP_TIME_FRAC_MAX;
        } else {
            ++sec;
        }
    }
    answer->sec = sec;
    answer->frac = frac;
}

/* answer = half of t; infinite when t is. The one halving of periods (the
 * liveliness checks at half a lease use it): the seconds are shifted right
 * arithmetically and their low bit becomes the fraction's top bit, so a
 * finite value is halved exactly (negative values round toward minus
 * infinity in the last fraction bit). Together with ORXNtpTime_add, the one
 * saturating addition, this is all the period arithmetic the timed events
 * use. answer may alias t. */
static inline void ORXNtpTime_half(struct ORXNtpTime *answer, const struct ORXNtpTime *t) ORX_NOEXCEPT
{
    if (t->sec > ORX_NTP_TIME_SEC_FINITE_MAX) {
        ORXNtpTime_setInfinite(answer);
        return;
    }
    const int64_t sec = t->sec < ORX_NTP_TIME_SEC_MIN ? ORX_NTP_TIME_SEC_MIN : t->sec;
    const uint32_t frac = ((uint32_t)(sec & 1) << 31) | (t->frac >> 1);
    answer->sec = sec >> 1;
    answer->frac = frac;
}

/* answer = a - b, saturating at the lower end with a zero fraction. answer
 * may alias a or b. */
static inline void ORXNtpTime_subtract(struct ORXNtpTime *answer, const struct ORXNtpTime *a,
                                       const struct ORXNtpTime *b) ORX_NOEXCEPT
{
    int64_t sec = ORXNtpTime_clampSeconds(a->sec, b->sec, 1);
    uint32_t frac = a->frac - b->frac;
    if (a->frac < b->frac) { /* borrow */
        if (sec < -ORX_NTP_TIME_SEC_FINITE_MAX) {
            frac = 0;
        } else {
            --sec;
        }
    }
    answer->sec = sec;
    answer->frac = frac;
}

/* -1, 0 or 1 as a is below, equal to or above b. */
static inline int32_t ORXNtpTime_compare(const struct ORXNtpTime *a, const struct ORXNtpTime *b) ORX_NOEXCEPT
{
    if (a->sec != b->sec) {
        return a->sec > b->sec ? 1 : -1;
    }
    if (a->frac != b->frac) {
        return a->frac > b->frac ? 1 : -1;
    }
    return 0;
}

static inline int32_t ORXNtpTime_isGreaterOrEqual(const struct ORXNtpTime *a, const struct ORXNtpTime *b) ORX_NOEXCEPT
{
    return ORXNtpTime_compare(a, b) >= 0 ? 1 : 0;
}

/* 1 positive, 0 zero, -1 negative. */
static inline int32_t ORXNtpTime_sign(const struct ORXNtpTime *t) ORX_NOEXCEPT
{
    if (t->sec > 0 || (t->sec == 0 && t->frac != 0)) {
        return 1;
    }
    return t->sec < 0 ? -1 : 0;
}

/* ---- Conversions ----------------------------------------------------------- */

/* A count of milliseconds: seconds = ms / 1000, fraction = (ms mod 1000) x 4294912. */
static inline void ORXNtpTime_packFromMillisec(struct ORXNtpTime *t, uint64_t milliseconds) ORX_NOEXCEPT
{
    t->sec = (int64_t)(milliseconds / 1000u);
    t->frac = (uint32_t)(milliseconds % 1000u) * ORX_NTP_TIME_FRAC_PER_MSEC;
}

/* Fraction to microseconds: a shift-and-subtract approximation of
 * f * 10^6 / 2^32 in 32-bit arithmetic; fractions close to 2^32 give 1000000. */
static inline uint32_t ORXNtpTime_fracToMicrosec(uint32_t f) ORX_NOEXCEPT
{
    return (f - (f >> 14) - (f >> 13) - (f >> 12) - (f >> 10) - (f >> 9) - (f >> 8) - (f >> 7) - (f >> 5) + 2048u) >>
           12;
}

/* Fraction to nanoseconds: f * 2^29 / 0x89705F41 (0x89705F41 / 2^29 is
 * 2^32 / 10^9 to within rounding), plus one so that the result rounds up
 * except where the division is exact. */
static inline uint32_t ORXNtpTime_fracToNanosec(uint32_t f) ORX_NOEXCEPT
{
    uint64_t ns = ((uint64_t)f << 29) / UINT64_C(0x89705F41);
    if (f != 0 && f != UINT32_C(0x89705F41)) {
        ++ns;
    }
    return (uint32_t)ns;
}

/* Nanoseconds (below 10^9) to a fraction, truncating. */
static inline uint32_t ORXNtpTime_fracFromNanosec(uint32_t nanoseconds) ORX_NOEXCEPT
{
    return (uint32_t)(((uint64_t)nanoseconds << 32) / ORX_NTP_TIME_NSEC_PER_SEC);
}

/* Microseconds (below 10^6) to a fraction, truncating. */
static inline uint32_t ORXNtpTime_fracFromMicrosec(uint32_t microseconds) ORX_NOEXCEPT
{
    return (uint32_t)(((uint64_t)microseconds << 32) / ORX_NTP_TIME_USEC_PER_SEC);
}

static inline double ORXNtpTime_toDouble(const struct ORXNtpTime *t) ORX_NOEXCEPT
{
    return (double)t->sec + (double)t->frac / 4294967296.0;
}

/* sec = integer part, frac = fractional part x 2^32, truncated. A negative
 * input is held as negative times are ({-3, 0x80000000} for -2.5); NaN
 * gives {0, 0}; values beyond the seconds range saturate. */
ORXDllExport void ORXNtpTime_packFromDouble(struct ORXNtpTime *time, double seconds) ORX_NOEXCEPT;

/* ---- OS-layer time utilities ---------------------------------------------- */

/* Wall clock with millisecond resolution: sec since 1970, frac = ms x 4294912.
 * Returns 1 when sec is not negative; else 0, logging when logNegative. */
ORXDllExport int32_t ORXOsapiUtility_getTimeAdv(struct ORXNtpTime *time, int32_t logNegative) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_getTime(struct ORXNtpTime *time) ORX_NOEXCEPT;

/* Monotonic nanoseconds at microsecond granularity; 0 on failure. */
ORXDllExport uint64_t ORXOsapiUtility_gethrtime(void) ORX_NOEXCEPT;

/* Calendar conversions into the caller's record; the record or null. */
ORXDllExport struct tm *ORXOsapiUtility_localtime(int64_t seconds, struct tm *calendar) ORX_NOEXCEPT;
ORXDllExport struct tm *ORXOsapiUtility_gmtime(int64_t seconds, struct tm *calendar) ORX_NOEXCEPT;

/* UTC text of a time ("2024-05-01 13:45:07.123456" with every flag set).
 * size must be at least ORX_OSAPI_UTILITY_UTC_TIME_BUFFER_MIN. 1 or 0. */
ORXDllExport int32_t ORXOsapiUtility_getUtcTime(char *buffer, size_t size, const struct ORXNtpTime *time,
                                                int32_t withDate, int32_t withFraction,
                                                int32_t withSeparators) ORX_NOEXCEPT;
/* All three flags; the buffer is emptied on failure. */
ORXDllExport int32_t ORXOsapiUtility_getUtcTimeForLogging(char *buffer, size_t size,
                                                          const struct ORXNtpTime *time) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct ORXNtpTime) == 16, "ORXNtpTime is 8 + 4 bytes, padded to 16");
static_assert(offsetof(struct ORXNtpTime, sec) == 0, "sec comes first");
static_assert(offsetof(struct ORXNtpTime, frac) == 8, "frac follows sec");
#else
_Static_assert(sizeof(struct ORXNtpTime) == 16, "ORXNtpTime is 8 + 4 bytes, padded to 16");
#endif

#endif /* osapi_utility_Time_h */
