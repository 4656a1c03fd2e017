/* The auto throttle of a writer (PsWriterThrottle.h). */
#include "pres/psService/records/PsWriterThrottle.h"

#include <stdint.h>
#include <stdlib.h>

#include "pres/common/PropertyList.h"
#include "pres/psService/records/PsWriter_impl.h"

ORX_EXTERN_C_BEGIN
const struct ORXLogMessage PRES_LOG_PS_SERVICE_READER_WRITER_SPIN_INCREASED_d[1] = {
    {0x20D1390u, "writer spin increased to %d us\n"}};
const struct ORXLogMessage PRES_LOG_PS_SERVICE_READER_WRITER_SPIN_DECREASED_d[1] = {
    {0x20D1391u, "writer spin decreased to %d us\n"}};
ORX_EXTERN_C_END

namespace zeph::pres::detail {
namespace {

const char *const kSpin = "PRESPsWriter_spin";

/* A 64-bit property (automatic base); absent or not a number: fallback. */
int64_t int64Property(const PRESSequenceProperty *properties, const char *name, int64_t fallback) noexcept
{
    const char *text = properties != nullptr ? PRESSequenceProperty_getValue(properties, name) : nullptr;
    if (text == nullptr || *text == '\0') return fallback;
    char *end = nullptr;
    const long long value = strtoll(text, &end, 0);
    return end == text ? fallback : (int64_t)value;
}

int32_t int32Property(const PRESSequenceProperty *properties, const char *name, int32_t fallback) noexcept
{
    int32_t value = fallback;
    if (properties != nullptr && !PRESSequenceProperty_getInt(properties, &value, name, fallback)) value = fallback;
    return value;
}

int32_t booleanProperty(const PRESSequenceProperty *properties, const char *name, int32_t fallback) noexcept
{
    int32_t value = fallback;
    if (properties != nullptr && !PRESSequenceProperty_getBoolean(properties, &value, nullptr, name, fallback)) {
        value = fallback;
    }
    return value;
}

/* now - since in µs: 1 when negative, the largest value when either time
 * is infinite. */
int64_t intervalMicros(const ORXNtpTime *now, const ORXNtpTime *since) noexcept
{
    if (ORXNtpTime_isInfinite(now) || ORXNtpTime_isInfinite(since)) return INT64_MAX;
    ORXNtpTime diff;
    ORXNtpTime_subtract(&diff, now, since);
    if (ORXNtpTime_sign(&diff) < 0) return 1;
    return diff.sec * 1000000 + (int64_t)ORXNtpTime_fracToMicrosec(diff.frac);
}

int64_t saturatingSum(int64_t a, int64_t b) noexcept
{
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

int64_t loadSpin(const PRESPsServiceWriterRW *rw) noexcept { return __atomic_load_n(&rw->spinTime, __ATOMIC_RELAXED); }

void storeSpin(PRESPsServiceWriterRW *rw, int64_t value) noexcept
{
    __atomic_store_n(&rw->spinTime, value, __ATOMIC_RELAXED);
}

int32_t logValue(int64_t spin) noexcept { return spin > INT32_MAX ? INT32_MAX : (int32_t)spin; }

/* Moves spinTime against the send window; true when it grew. */
bool adjustSpin(PRESPsServiceWriterRW *rw, int32_t unackedCount) noexcept
{
    const int64_t window = rw->sendWindowSize;
    if (window <= 0) return false;
    const int64_t spin = loadSpin(rw);
    if (unackedCount > window * rw->spinHighThreshold / 100) {
        int64_t grown = saturatingSum(spin, rw->spinIncrement);
        if (grown > rw->maxSpinTime) grown = rw->maxSpinTime;
        storeSpin(rw, grown);
        PSW_LOG(ORX_LOG_BIT_LOCAL, nullptr, kSpin, PRES_LOG_PS_SERVICE_READER_WRITER_SPIN_INCREASED_d, logValue(grown));
        return true;
    }
    if (unackedCount < window * rw->spinLowThreshold / 100) {
        int64_t shrunk;
        if (rw->spinFactorDecrement >= 100) {
            shrunk = spin - rw->spinDecrement;
            if (shrunk < 0) shrunk = 0;
        } else {
            /* Both factors are bounded (spin by maxSpinTime, the factor by
             * 100): divide first when the product would not fit. */
            shrunk =
                spin > INT64_MAX / 100 ? spin / 100 * rw->spinFactorDecrement : rw->spinFactorDecrement * spin / 100;
        }
        storeSpin(rw, shrunk);
        PSW_LOG(ORX_LOG_BIT_LOCAL, nullptr, kSpin, PRES_LOG_PS_SERVICE_READER_WRITER_SPIN_DECREASED_d,
                logValue(shrunk));
    }
    return false;
}

/* Counts up to spinRate * spinTime, re-reading spinTime on every
 * iteration; each iteration divides values kept in memory. */
void busyLoop(const PRESPsServiceWriterRW *rw, int32_t spinRate) noexcept
{
    volatile uint64_t dividend = 0x9E3779B97F4A7C15ull;
    volatile uint64_t divisor = 7;
    volatile uint64_t sink = 0;
    for (int64_t i = 0;; ++i) {
        int64_t limit;
        if (__builtin_mul_overflow((int64_t)spinRate, loadSpin(rw), &limit)) limit = INT64_MAX;
        if (i >= limit) break;
        sink = dividend / divisor + sink;
    }
    (void)sink;
}

} // namespace

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsWriter_loadThrottleSettings(struct PRESPsServiceWriterRW *rw) noexcept
{
    const PRESSequenceProperty *p = rw->properties;
    rw->autoThrottleEnabled = booleanProperty(p, PRES_PS_WRITER_AUTO_THROTTLE_ENABLE_PROPERTY, 0);
    rw->spinUpdateSampleCount = int32Property(p, PRES_PS_WRITER_SPIN_UPDATE_SAMPLE_COUNT_PROPERTY, 1);
    if (rw->spinUpdateSampleCount < 1) rw->spinUpdateSampleCount = 1;
    rw->spinLowThreshold = int32Property(p, PRES_PS_WRITER_SPIN_LOW_THRESHOLD_PROPERTY, 20);
    if (rw->spinLowThreshold < 0 || rw->spinLowThreshold > 100) rw->spinLowThreshold = 20;
    rw->spinHighThreshold = int32Property(p, PRES_PS_WRITER_SPIN_HIGH_THRESHOLD_PROPERTY, 40);
    if (rw->spinHighThreshold < 0 || rw->spinHighThreshold > 100 || rw->spinHighThreshold < rw->spinLowThreshold) {
        rw->spinHighThreshold = 40;
    }
    rw->spinIncrement = int64Property(p, PRES_PS_WRITER_SPIN_INCREMENT_PROPERTY, 5);
    if (rw->spinIncrement <= 0) rw->spinIncrement = 5;
    rw->spinDecrement = int64Property(p, PRES_PS_WRITER_SPIN_DECREMENT_PROPERTY, 1);
    if (rw->spinDecrement < 0) rw->spinDecrement = 1;
    rw->slowThroughputDetection = booleanProperty(p, PRES_PS_WRITER_SLOW_THROUGHPUT_DETECTION_PROPERTY, 1);
    rw->slowThroughputDelta = int64Property(p, PRES_PS_WRITER_SLOW_THROUGHPUT_DELTA_PROPERTY, 0);
    if (rw->slowThroughputDelta < 0) rw->slowThroughputDelta = 0;
    rw->maxSpinTime = int64Property(p, PRES_PS_WRITER_MAX_SPIN_TIME_PROPERTY, 1000);
    if (rw->maxSpinTime < 1) rw->maxSpinTime = 1000;
    rw->spinFactorDecrement = int64Property(p, PRES_PS_WRITER_SPIN_FACTOR_DECREMENT_PROPERTY, 70);
    if (rw->spinFactorDecrement < 0 || rw->spinFactorDecrement > 100) rw->spinFactorDecrement = 70;
    storeSpin(rw, 0);
    rw->lastSpinInterval = 0;
    ORXNtpTime_setZero(&rw->lastSpinCheckTime);
    rw->throttleCheckCount = 0;
    return 1;
}

void PRESPsWriter_spin(struct PRESPsServiceWriterRW *rw, int32_t unackedCount, int32_t spinRate,
                       const struct ORXNtpTime *now) noexcept
{
    if (rw == nullptr || now == nullptr) return;
    const uint32_t check = rw->throttleCheckCount++;
    int64_t interval = 0;
    bool limited = true;
    if (rw->slowThroughputDetection) {
        interval = intervalMicros(now, &rw->lastSpinCheckTime);
        rw->lastSpinCheckTime = *now;
        const int64_t budget =
            saturatingSum(saturatingSum(rw->slowThroughputDelta, rw->lastSpinInterval), loadSpin(rw));
        limited = budget >= interval;
    }
    const uint32_t every = rw->spinUpdateSampleCount < 1 ? 1u : (uint32_t)rw->spinUpdateSampleCount;
    const bool increased = check % every == 0 && adjustSpin(rw, unackedCount);
    if (!increased && !limited) return;
    rw->lastSpinInterval = interval;
    if (spinRate <= 0) return;
    busyLoop(rw, spinRate);
}
