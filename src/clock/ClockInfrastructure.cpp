/* What every clock kind shares: the module's log templates, the fixed-point
 * helpers of the high-resolution clock, and the two measuring operations
 * (cost of one clock read, busy-loop calibration).
 *
 * No state: the measuring operations work on the caller's clock and stack.
 */
#include "clock/Clock.h"

#include <bit>

#include "clock/Clock_impl.h"
#include "log/common/Log.h"

#define ORX_CLOCK_LOG_DEFINE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};

ORX_EXTERN_C_BEGIN

ORX_CLOCK_LOG_DEFINE(ORX_CLOCK_LOG_GET_TIME_FAILURE, 0x2030000u, "!getTime\n")
ORX_CLOCK_LOG_DEFINE(CLOCK_LOG_INIT_xXd, 0x2030001u, "epoch range {%08x,%08X}, frequency %d Hz\n")
ORX_CLOCK_LOG_DEFINE(CLOCK_LOG_ROLLOVER_xXxX, 0x2030002u, "rollover {%08x,%08X} + {%08x,%08X}\n")
ORX_CLOCK_LOG_DEFINE(CLOCK_LOG_NEGATIVE_NOW_xX, 0x2030003u, "now {%08x,%08X} < 0\n")
ORX_CLOCK_LOG_DEFINE(CLOCK_LOG_HIGH_RESOLUTION_INIT_Xd, 0x2032000u, "count period %#X, precision bit %d\n")
ORX_CLOCK_LOG_DEFINE(CLOCK_LOG_HIGH_RESOLUTION_VX_INIT_d, 0x2032001u, "use tick %d\n")
ORX_CLOCK_LOG_DEFINE(CLOCK_LOG_HIGH_RESOLUTION_VX_ROLLOVER_DETECTION_FAILURE_s, 0x2032002u,
                     "must be called at least every %s\n")
ORX_CLOCK_LOG_DEFINE(ORX_CLOCK_LOG_GET_TIME_OVERHEAD_FAILURE, 0x2034000u, "error calculating clock overhead\n")
ORX_CLOCK_LOG_DEFINE(ORX_CLOCK_LOG_GET_SPIN_PER_MICROSECOND_FAILURE, 0x2034001u,
                     "error calculating spin per microsecond\n")

ORX_EXTERN_C_END

namespace zeph::clock::detail {

int32_t precisionShift(uint32_t frequency) noexcept
{
    if (frequency == 0) {
        return 31;
    }
    return 31 - static_cast<int32_t>(std::bit_width(frequency));
}

uint32_t restoringFraction(uint32_t remainder, uint32_t frequency, int32_t shift) noexcept
{
    /* Both operands are scaled by 2^shift so that the divisor's top bit sits
     * at bit 31 (or 30); the remainder, being below the divisor, fits too. A
     * negative shift (frequencies of 2^31 Hz and more) scales nothing. */
    const uint32_t s = shift > 0 ? static_cast<uint32_t>(shift) : 0u;
    uint32_t r = remainder << s;
    uint32_t d = (frequency << s) >> 1;
    uint32_t bit = 0x80000000u;
    uint32_t frac = 0;
    if (d == 0) {
        return 0;
    }
    for (;;) {
        if (r >= d) {
            r -= d;
            frac += bit;
        }
        bit >>= 1;
        if (d < 2) {
            break;
        }
        d >>= 1;
    }
    return frac;
}

} // namespace zeph::clock::detail

namespace {

constexpr int kOverheadReads = 100;
constexpr int kSpinPasses = 100;
constexpr int kSpinIterations = 20000;

void spin(int iterations) noexcept
{
    /* Volatile stores the compiler must keep: the loop's body is the work
     * being calibrated. On the stack, so that threads calibrating at once do
     * not share (and fight over) one cache line. */
    [[maybe_unused]] volatile uint64_t sink[3];
    for (int i = 0; i < iterations; ++i) {
        sink[0] = static_cast<uint64_t>(i);
        sink[1] = static_cast<uint64_t>(i) + 1u;
        sink[2] = static_cast<uint64_t>(i) + 2u;
    }
}

/* Reads the clock, logging a failure under the calibrating function's name. */
bool readTime(struct ORXClock *clock, struct ORXNtpTime *time, const char *method) noexcept
{
    if (ORXClock_getTime(clock, time)) {
        return true;
    }
    ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_INFRASTRUCTURE, nullptr,
               method, ORX_CLOCK_LOG_GET_TIME_FAILURE);
    return false;
}

} // namespace

extern "C" {

int32_t ORXClock_getTimeOverhead(struct ORXClock *clock, struct ORXNtpTime *overhead) noexcept
{
    struct ORXNtpTime t0 = ORX_NTP_TIME_ZERO_INITIALIZER;
    struct ORXNtpTime t1 = ORX_NTP_TIME_ZERO_INITIALIZER;
    if (clock == nullptr || overhead == nullptr) {
        ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_INFRASTRUCTURE,
                   nullptr, __func__, ORX_LOG_BAD_PARAMETER_s, clock == nullptr ? "clock" : "overhead");
        return 0;
    }
    if (!readTime(clock, &t0, __func__)) {
        return 0;
    }
    for (int i = 0; i < kOverheadReads; ++i) {
        if (!readTime(clock, &t1, __func__)) {
            return 0;
        }
    }
    if (ORXNtpTime_compare(&t1, &t0) < 0) {
        ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_INFRASTRUCTURE,
                   nullptr, __func__, ORX_CLOCK_LOG_GET_TIME_OVERHEAD_FAILURE);
        ORXNtpTime_setZero(overhead);
        return 0;
    }
    struct ORXNtpTime d;
    ORXNtpTime_subtract(&d, &t1, &t0);
    /* d as 32.16 fixed point (48 bits): the low 16 bits of the fraction are
     * below any clock's resolution, and 32 bits of seconds are more than d
     * can hold. Dividing by 100 x 2^16 gives whole seconds; v / 100 shifted
     * back up by 16 gives the top 16 bits of the fraction. */
    const uint64_t v = ((static_cast<uint64_t>(d.sec) << 16) & UINT64_C(0xFFFFFFFFFFFF)) | (d.frac >> 16);
    overhead->sec = static_cast<int64_t>(v / (static_cast<uint64_t>(kOverheadReads) * 65536u));
    overhead->frac = static_cast<uint32_t>((v / kOverheadReads) << 16);
    return 1;
}

int32_t ORXClock_getSpinPerMicrosecond(struct ORXClock *clock, uint64_t *count) noexcept
{
    struct ORXNtpTime t0 = ORX_NTP_TIME_ZERO_INITIALIZER;
    struct ORXNtpTime t1 = ORX_NTP_TIME_ZERO_INITIALIZER;
    struct ORXNtpTime overhead = ORX_NTP_TIME_ZERO_INITIALIZER;
    if (clock == nullptr || count == nullptr) {
        ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_INFRASTRUCTURE,
                   nullptr, __func__, ORX_LOG_BAD_PARAMETER_s, clock == nullptr ? "clock" : "count");
        return 0;
    }
    if (!readTime(clock, &t0, __func__)) {
        return 0;
    }
    for (int pass = 0; pass < kSpinPasses; ++pass) {
        if (!readTime(clock, &t1, __func__)) {
            return 0;
        }
        spin(kSpinIterations);
    }
    struct ORXNtpTime elapsed;
    ORXNtpTime_subtract(&elapsed, &t1, &t0);
    if (ORXNtpTime_sign(&elapsed) <= 0) {
        ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_INFRASTRUCTURE,
                   nullptr, __func__, ORX_CLOCK_LOG_GET_SPIN_PER_MICROSECOND_FAILURE);
        return 0;
    }
    if (!ORXClock_getTimeOverhead(clock, &overhead)) {
        ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_INFRASTRUCTURE,
                   nullptr, __func__, ORX_CLOCK_LOG_GET_TIME_OVERHEAD_FAILURE);
        return 0;
    }
    ORXNtpTime_subtract(&elapsed, &elapsed, &overhead);
    if (ORXNtpTime_sign(&elapsed) <= 0) {
        ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_INFRASTRUCTURE,
                   nullptr, __func__, ORX_CLOCK_LOG_GET_SPIN_PER_MICROSECOND_FAILURE);
        return 0;
    }
    /* elapsed is positive and below 2^32 s, so the product cannot overflow. */
    const uint64_t ns =
        static_cast<uint64_t>(elapsed.sec) * UINT64_C(1000000000) + ORXNtpTime_fracToNanosec(elapsed.frac);
    const uint64_t perPass = ns / kSpinPasses;
    if (perPass == 0) {
        /* Below 100 ns for the whole run: a clock too coarse (or a mock clock
         * nudged by a few units) gives no usable rate, and the division
         * below would be by zero. */
        ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_INFRASTRUCTURE,
                   nullptr, __func__, ORX_CLOCK_LOG_GET_SPIN_PER_MICROSECOND_FAILURE);
        return 0;
    }
    /* Iterations per pass x 1000 ns per us / ns per pass. */
    *count = static_cast<uint64_t>(kSpinIterations) * 1000u / perPass;
    return 1;
}

} /* extern "C" */
