/* Turbo mode: the batch size follows the write rate, reevaluated every
 * samplesPerReevaluation samples between a single sample (at or below
 * frequencyMin samples a second) and maxDataBytes (at or above
 * frequencyMax), linear in between. The state lives in the driver and is
 * touched only with the writer's exclusive area held. */
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"

#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"

using namespace zeph::pres::detail;

void PRESWriterHistoryDriver_initializeTurboMode(PRESWriterHistoryDriver *d,
                                                 const PRESWriterHistoryDriverTurboModeProperty *p) noexcept
{
    d->turboModeEnabled = p->enabled;
    d->turboModeFrequencyMin = p->frequencyMin > 0 ? p->frequencyMin : 10;
    d->turboModeFrequencyMax = p->frequencyMax > 0 ? p->frequencyMax : 10000;
    d->turboModeMaxDataBytes = p->maxDataBytes;
    d->turboModeSamplesPerReevaluation = p->samplesPerReevaluation > 0 ? p->samplesPerReevaluation : 100;
    d->currentBatchMaxDataBytes = p->enabled ? 1 : d->property.batchMaxDataBytes;
    d->turboModeSampleCount = d->turboModeSamplesPerReevaluation;
    d->turboModeSlope = 1;
    if (d->turboModeFrequencyMin < d->turboModeFrequencyMax) {
        const int32_t slope = d->turboModeMaxDataBytes / (d->turboModeFrequencyMax - d->turboModeFrequencyMin);
        if (slope > 0) d->turboModeSlope = slope;
    }
    ORXNtpTime_setZero(&d->turboModeLastReevaluationTime);
    ORXNtpTime_setZero(&d->turboModeExcludedTime);
}

void PRESWriterHistoryDriver_reevaluateTurboMode(PRESWriterHistoryDriver *d, const ORXNtpTime *now) noexcept
{
    ORXNtpTime elapsed;
    ORXNtpTime_subtract(&elapsed, now, &d->turboModeLastReevaluationTime);
    ORXNtpTime_subtract(&elapsed, &elapsed, &d->turboModeExcludedTime);
    int64_t seconds = elapsed.sec;
    uint32_t usec = ORXNtpTime_fracToMicrosec(elapsed.frac);
    if (usec >= 1000000u) {
        ++seconds;
        usec -= 1000000u;
    }
    int64_t rate;
    if (seconds >= 1) {
        rate = 1;
    } else if (usec == 0) {
        rate = d->turboModeFrequencyMax;
    } else {
        rate = (int64_t)d->turboModeSamplesPerReevaluation * 1000000 / usec;
    }
    if (rate <= d->turboModeFrequencyMin) {
        d->currentBatchMaxDataBytes = 1;
    } else if (rate >= d->turboModeFrequencyMax) {
        d->currentBatchMaxDataBytes = d->turboModeMaxDataBytes;
    } else {
        const int64_t bytes = (rate - d->turboModeFrequencyMin) * d->turboModeSlope;
        d->currentBatchMaxDataBytes = bytes < 1 ? 1 : (bytes > kInt32Max ? (int32_t)kInt32Max : (int32_t)bytes);
    }
    d->turboModeSampleCount = 0;
    ORXNtpTime_setZero(&d->turboModeExcludedTime);
    d->turboModeLastReevaluationTime = *now;
}
