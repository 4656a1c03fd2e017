/* Duration and send-window arithmetic of the reliable writer. No state.
 *
 * A finite duration is handled as one unsigned 32.32 fixed-point number
 * (seconds in the high word, fraction in the low word). Products with a
 * percentage need up to 95 bits, so they are formed in 128 bits; quotients
 * of the 32.32 value by a count fit in 64 bits. Results past the largest
 * finite duration become the infinite duration. */
#include "commend/srw/SrWriterServiceTiming.h"

namespace {

__extension__ typedef unsigned __int128 SrwWide;

/* The largest finite duration as a 32.32 value. */
constexpr uint64_t kSrwFiniteMax = (uint64_t(ORX_NTP_TIME_SEC_FINITE_MAX) << 32) | 0xFFFFFFFFu;

/* 0 for a negative duration; callers handle infinite ones first. */
uint64_t srwToFixed(const ORXNtpTime *t)
{
    if (t->sec < 0) return 0;
    return (uint64_t(t->sec) << 32) | t->frac;
}

void srwFromFixed(ORXNtpTime *t, uint64_t value)
{
    t->sec = int64_t(value >> 32);
    t->frac = uint32_t(value);
}

void srwFromWide(ORXNtpTime *t, SrwWide value)
{
    if (value > kSrwFiniteMax) {
        ORXNtpTime_setInfinite(t);
    } else {
        srwFromFixed(t, uint64_t(value));
    }
}

int32_t srwClampToInt32(int64_t value)
{
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

} // namespace

void COMMENDSrWriterService_scaleDuration(ORXNtpTime *answer, const ORXNtpTime *duration, int32_t percent) ORX_NOEXCEPT
{
    if (ORXNtpTime_isInfinite(duration)) {
        ORXNtpTime_setInfinite(answer);
        return;
    }
    if (percent <= 0) {
        ORXNtpTime_setZero(answer);
        return;
    }
    srwFromWide(answer, SrwWide(srwToFixed(duration)) * uint32_t(percent) / 100u);
}

void COMMENDSrWriterService_initialKeepDuration(ORXNtpTime *answer, const ORXNtpTime *minimum,
                                                const ORXNtpTime *maximum, int32_t adaptive) ORX_NOEXCEPT
{
    if (ORXNtpTime_isInfinite(minimum)) {
        ORXNtpTime_setInfinite(answer);
        return;
    }
    const ORXNtpTime low = *minimum;
    if (!adaptive || ORXNtpTime_isInfinite(maximum) || ORXNtpTime_compare(maximum, &low) <= 0) {
        *answer = low;
        return;
    }
    ORXNtpTime range;
    ORXNtpTime_subtract(&range, maximum, &low);
    COMMENDSrWriterService_scaleDuration(&range, &range, 50);
    ORXNtpTime_add(answer, &low, &range);
}

void COMMENDSrWriterService_sampleMinSeparation(ORXNtpTime *answer, const ORXNtpTime *minKeepDuration,
                                                int32_t maxSamples) ORX_NOEXCEPT
{
    const ORXNtpTime floor = {0, COMMEND_SR_WRITER_SERVICE_SAMPLE_MIN_SEPARATION_FRACTION};
    if (maxSamples < 1) {
        *answer = floor;
        return;
    }
    if (ORXNtpTime_isInfinite(minKeepDuration)) {
        ORXNtpTime_setInfinite(answer);
        return;
    }
    ORXNtpTime quotient;
    srwFromFixed(&quotient, srwToFixed(minKeepDuration) / uint32_t(maxSamples));
    *answer = ORXNtpTime_compare(&quotient, &floor) < 0 ? floor : quotient;
}

int32_t COMMENDSrWriterService_scaleSendWindow(int32_t size, int32_t percent) ORX_NOEXCEPT
{
    return srwClampToInt32(int64_t(size) * percent / 100);
}

int32_t COMMENDSrWriterService_increaseSendWindow(int32_t size, int32_t increaseFactor, int32_t maximum) ORX_NOEXCEPT
{
    int32_t next = COMMENDSrWriterService_scaleSendWindow(size, increaseFactor);
    if (next <= size) next = size == INT32_MAX ? INT32_MAX : size + 1;
    return next > maximum ? maximum : next;
}

int32_t COMMENDSrWriterService_sendWindowLimit(int32_t minimum, int32_t maximum,
                                               int32_t largestSampleBytes) ORX_NOEXCEPT
{
    if (largestSampleBytes <= 0) return maximum;
    const int32_t fitting = COMMEND_SRW_SEND_WINDOW_BYTES / largestSampleBytes;
    if (fitting > maximum) return maximum;
    return fitting < minimum ? minimum : fitting;
}

int32_t COMMENDSrWriterService_decreaseSendWindow(int32_t size, int32_t decreaseFactor, int32_t minimum) ORX_NOEXCEPT
{
    const int32_t next = COMMENDSrWriterService_scaleSendWindow(size, decreaseFactor);
    return next < minimum ? minimum : next;
}

int32_t COMMENDSrWriterService_addUnsignedChecked(uint32_t *sum, uint32_t a, uint32_t b) ORX_NOEXCEPT
{
    uint32_t result;
    if (__builtin_add_overflow(a, b, &result)) return 0;
    *sum = result;
    return 1;
}
