/* Clocks: small records of operations that yield the current time as an
 * ORXNtpTime.
 *
 * Four kinds exist:
 *   - system: wall time, millisecond resolution;
 *   - high resolution: the monotonic nanosecond counter;
 *   - monotonic: a 32-bit millisecond tick count, extended past its wrap;
 *   - mock: wraps one of the others and can be stopped, set and advanced
 *     (tests and simulations).
 * Components receive a clock from their creator and only ever call its
 * get-time slot, through ORXClock_getTime:
 *
 *     struct ORXClock *clock = ORXMonotonicClock_new();
 *     struct ORXNtpTime now;
 *     if (!ORXClock_getTime(clock, &now)) { ...ORX_CLOCK_LOG_GET_TIME_FAILURE... }
 *     ...
 *     ORXMonotonicClock_delete(clock);
 *
 * Every record is handed out as its leading struct ORXClock; the kind's
 * delete function must be used to free it. A clock may be read from any
 * number of threads at once.
 */
#ifndef clock_Clock_h
#define clock_Clock_h

#include <stdint.h>

#include "clock/ClockLog.h"
#include "log/common/Log.h" /* struct ORXLogMessage of the templates below */
#include "log/Export.h"
#include "osapi/utility/Time.h"

/* Inner kinds of a mock clock. */
#define ORX_MOCK_CLOCK_KIND_SYSTEM 0
#define ORX_MOCK_CLOCK_KIND_MONOTONIC 1
#define ORX_MOCK_CLOCK_KIND_HIGH_RESOLUTION 2

/* The span after which the monotonic clock's tick count wraps: 2^32 ms as
 * {4294967, 0x4BC66800}. */
#define ORX_MONOTONIC_CLOCK_EPOCH_RANGE_SEC INT64_C(4294967)
#define ORX_MONOTONIC_CLOCK_EPOCH_RANGE_FRAC UINT32_C(0x4BC66800)

ORX_EXTERN_C_BEGIN

struct ORXClock;
struct ORXOsapiSemaphore;

/* Writes the current time; 1 on success, else 0. Any thread. */
typedef int32_t (*ORXClockGetTimeFunction)(struct ORXClock *clock, struct ORXNtpTime *time) ORX_NOEXCEPT;
/* Writes the clock's resolution; 1 when the clock offers one, else 0 and
 * nothing written. */
typedef int32_t (*ORXClockGetResolutionFunction)(struct ORXClock *clock, struct ORXNtpTime *resolution) ORX_NOEXCEPT;
/* Returns the clock to its initial state; 1. */
typedef int32_t (*ORXClockResetFunction)(struct ORXClock *clock) ORX_NOEXCEPT;

/* The three slots every kind begins with; an empty slot is null. */
struct ORXClock {
    ORXClockGetTimeFunction getTime;
    ORXClockGetResolutionFunction getResolution;
    ORXClockResetFunction reset;
};

struct ORXSystemClock {
    struct ORXClock parent;
    struct ORXNtpTime epochRange; /* span after which the source wraps; infinite */
    struct ORXNtpTime resolution; /* 1 ms */
    uint32_t frequency;           /* ticks per second of the source: 1000 */
};

struct ORXHighResolutionClock {
    struct ORXClock parent;
    struct ORXNtpTime epochRange; /* infinite: the counter does not wrap */
    struct ORXNtpTime resolution; /* 1 / frequency */
    uint32_t frequency;           /* counter ticks per second */
    int32_t precisionShift;       /* 31 - significant bits of frequency */
};

/* Where the monotonic clock reads its 32-bit millisecond tick count. */
typedef uint32_t (*ORXMonotonicClockTickFunction)(void *param) ORX_NOEXCEPT;

struct ORXMonotonicClock {
    struct ORXClock parent;
    struct ORXNtpTime epochRange;    /* 2^32 ms: the wrap of the tick count */
    struct ORXNtpTime resolution;    /* 1 ms */
    uint32_t frequency;              /* 1000 */
    struct ORXOsapiSemaphore *mutex; /* "Clock mutex": taken only to apply a wrap */
    /* The three fields below are read without the mutex; they are accessed
     * only atomically (see MonotonicClock.cpp). */
    struct ORXNtpTime rolloverOffset; /* the wraps seen so far, as time */
    int64_t lastSeconds;              /* seconds of the last time returned */
    int32_t rolloverGeneration;       /* -1 while a wrap is being applied */
    /* The tick source: the system's by default, replaced in tests. */
    ORXMonotonicClockTickFunction tickFunction;
    void *tickParam;
};

struct ORXMockClock {
    struct ORXClock parent;
    struct ORXNtpTime frozenTime; /* what a stopped clock reads */
    struct ORXClock *innerClock;
    int32_t stopped;          /* changed only by atomic exchange */
    struct ORXNtpTime offset; /* added to the inner clock's time */
    int32_t innerKind;        /* ORX_MOCK_CLOCK_KIND_* */
    /* Even while frozenTime and offset are stable, odd while the controlling
     * thread changes them: readers retry around a change. */
    uint32_t sequence;
};

/* Creation property of a mock clock. */
struct ORXMockClockProperty {
    int32_t stopped; /* non-zero: created stopped */
    int32_t kind;    /* ORX_MOCK_CLOCK_KIND_* of the inner clock */
};

/* ---- Use ---------------------------------------------------------------- */

/* The clock's get-time slot. */
static inline int32_t ORXClock_getTime(struct ORXClock *clock, struct ORXNtpTime *time) ORX_NOEXCEPT
{
    return clock->getTime(clock, time);
}

/* The resolution slot; 0 when the slot is empty. */
static inline int32_t ORXClock_getResolution(struct ORXClock *clock, struct ORXNtpTime *resolution) ORX_NOEXCEPT
{
    return clock->getResolution != 0 ? clock->getResolution(clock, resolution) : 0;
}

/* The reset slot; 0 when the slot is empty. */
static inline int32_t ORXClock_reset(struct ORXClock *clock) ORX_NOEXCEPT
{
    return clock->reset != 0 ? clock->reset(clock) : 0;
}

/* ---- Kinds -------------------------------------------------------------- */

ORXDllExport struct ORXClock *ORXSystemClock_new(void) ORX_NOEXCEPT;
ORXDllExport void ORXSystemClock_delete(struct ORXClock *clock) ORX_NOEXCEPT;

ORXDllExport struct ORXClock *ORXHighResolutionClock_new(void) ORX_NOEXCEPT;
ORXDllExport void ORXHighResolutionClock_delete(struct ORXClock *clock) ORX_NOEXCEPT;
ORXDllExport int32_t ORXHighResolutionClock_getTime(struct ORXClock *clock, struct ORXNtpTime *time) ORX_NOEXCEPT;

ORXDllExport struct ORXClock *ORXMonotonicClock_new(void) ORX_NOEXCEPT;
ORXDllExport void ORXMonotonicClock_delete(struct ORXClock *clock) ORX_NOEXCEPT;
ORXDllExport int32_t ORXMonotonicClock_getTime(struct ORXClock *clock, struct ORXNtpTime *time) ORX_NOEXCEPT;
/* 1: the monotonic clock is available on this platform. */
ORXDllExport int32_t ORXMonotonicClockUtility_isSupported(void) ORX_NOEXCEPT;

/* A mock clock and its inner clock; the inner clock is read once into the
 * frozen time. A null property creates a running mock of the system clock. */
ORXDllExport struct ORXClock *ORXMockClock_new(const struct ORXMockClockProperty *property) ORX_NOEXCEPT;
ORXDllExport void ORXMockClock_delete(struct ORXClock *clock) ORX_NOEXCEPT;
/* 1 when the clock was stopped, else 0. */
ORXDllExport int32_t ORXMockClock_start(struct ORXClock *clock) ORX_NOEXCEPT;
/* Freezes the clock at its current time; returns the previous stopped flag. */
ORXDllExport int32_t ORXMockClock_stop(struct ORXClock *clock) ORX_NOEXCEPT;
/* Moves the clock forward by delta; 1. */
ORXDllExport int32_t ORXMockClock_advance(struct ORXClock *clock, const struct ORXNtpTime *delta) ORX_NOEXCEPT;
ORXDllExport int32_t ORXMockClock_advanceSeconds(struct ORXClock *clock, int64_t seconds) ORX_NOEXCEPT;
/* Only while stopped (else 0): moves the clock to time. */
ORXDllExport int32_t ORXMockClock_setTime(struct ORXClock *clock, const struct ORXNtpTime *time) ORX_NOEXCEPT;

/* ---- Measures ------------------------------------------------------------ */

/* The average cost of one get-time call of clock. */
ORXDllExport int32_t ORXClock_getTimeOverhead(struct ORXClock *clock, struct ORXNtpTime *overhead) ORX_NOEXCEPT;
/* Busy-loop iterations per microsecond, measured against clock. */
ORXDllExport int32_t ORXClock_getSpinPerMicrosecond(struct ORXClock *clock, uint64_t *count) ORX_NOEXCEPT;

/* ---- Log templates ------------------------------------------------------- */

extern ORXDllVariable const struct ORXLogMessage ORX_CLOCK_LOG_GET_TIME_FAILURE[1];      /* 0x2030000 */
extern ORXDllVariable const struct ORXLogMessage CLOCK_LOG_INIT_xXd[1];                  /* 0x2030001 */
extern ORXDllVariable const struct ORXLogMessage CLOCK_LOG_ROLLOVER_xXxX[1];             /* 0x2030002 */
extern ORXDllVariable const struct ORXLogMessage CLOCK_LOG_NEGATIVE_NOW_xX[1];           /* 0x2030003 */
extern ORXDllVariable const struct ORXLogMessage CLOCK_LOG_HIGH_RESOLUTION_INIT_Xd[1];   /* 0x2032000 */
extern ORXDllVariable const struct ORXLogMessage CLOCK_LOG_HIGH_RESOLUTION_VX_INIT_d[1]; /* 0x2032001 */
extern ORXDllVariable const struct ORXLogMessage
    CLOCK_LOG_HIGH_RESOLUTION_VX_ROLLOVER_DETECTION_FAILURE_s[1];                                   /* 0x2032002 */
extern ORXDllVariable const struct ORXLogMessage ORX_CLOCK_LOG_GET_TIME_OVERHEAD_FAILURE[1];        /* 0x2034000 */
extern ORXDllVariable const struct ORXLogMessage ORX_CLOCK_LOG_GET_SPIN_PER_MICROSECOND_FAILURE[1]; /* 0x2034001 */

ORX_EXTERN_C_END

#endif /* clock_Clock_h */
