/* Default images, compares and time helpers of the endpoint property
 * parts (PsEndpointProperty.h). Pure functions on caller records. */
#include "pres/psService/PsEndpointProperty.h"

#include <string.h>

#include "pres/psService/PsServiceRecords.h"
#include "vrak/inlineList/InlineList.h"

namespace zeph::pres::detail {
namespace {

constexpr ORXNtpTime seconds(int64_t sec, uint32_t frac = 0) noexcept { return ORXNtpTime{sec, frac}; }
constexpr ORXNtpTime kInfinite = {PRES_PS_TIME_INFINITE_SEC, PRES_PS_TIME_INFINITE_FRAC};
constexpr ORXNtpTime kZero = {0, 0};

/* 1 ms and 100 us in units of 2^-32 s. */
constexpr uint32_t kOneMillisecondFrac = 4294967u;
constexpr uint32_t kHundredMicrosecondsFrac = 429496u;
/* 62.5 ms less one unit. */
constexpr uint32_t kHeartbeatSuppressionFrac = 0x0FFFFFFFu;

template <typename T> int32_t sign(T left, T right) noexcept { return left > right ? 1 : (left < right ? -1 : 0); }

int32_t compareTime(const ORXNtpTime &left, const ORXNtpTime &right) noexcept
{
    int32_t result = sign(left.sec, right.sec);
    return result != 0 ? result : sign(left.frac, right.frac);
}

int32_t compareValues(const int32_t *left, const int32_t *right, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t result = sign(left[i], right[i]);
        if (result != 0) return result;
    }
    return 0;
}

void fillWriterSettingsW1ToW18(PRESPsWriterProtocolSettings *s) noexcept
{
    s->lowWatermark = 0;
    s->highWatermark = 1;
    s->heartbeatPeriod = seconds(1);
    s->heartbeatPeriodOverride = seconds(PRES_PS_TIME_UNSET_SEC, PRES_PS_TIME_INFINITE_FRAC);
    s->fastHeartbeatPeriod = seconds(1);
    s->virtualHeartbeatPeriod = kInfinite;
    s->samplesPerVirtualHeartbeat = -1;
    s->maxHeartbeatRetries = 10;
    s->minNackResponseDelay = kZero;
    s->maxNackResponseDelay = kZero;
    s->nackSuppressionDuration = kZero;
    s->heartbeatsPerMaxSamples = 1;
    s->maxBytesPerNackResponse = 9216;
    s->samplesPerPiggybackHeartbeat = 1;
    s->inactivateNonprogressingReaders = 0;
    s->lateJoinerHeartbeatPeriod = kZero;
    s->repairDelay = kZero;
    s->pushOnWrite = 1;
}

void fillWriterSettingsW19ToW35(PRESPsWriterProtocolSettings *s) noexcept
{
    s->minSampleKeepDuration = seconds(0, kOneMillisecondFrac);
    s->maxSampleKeepDuration = seconds(1);
    s->sampleSeparationDuration = seconds(0, kHundredMicrosecondsFrac);
    s->adaptiveSampleKeepDuration = 1;
    s->disableRepairPiggybackHeartbeat = 0;
    s->keepDurationIncreaseFactor = 150;
    s->keepDurationDecreaseFactor = 95;
    s->inactiveReaderTimeout = seconds(3);
    s->minSendWindowSize = -1;
    s->maxSendWindowSize = -1;
    s->sendWindowUpdatePeriod = seconds(1);
    s->sendWindowIncreaseFactor = 105;
    s->sendWindowDecreaseFactor = 50;
    s->multicastRepairThreshold = 2;
    s->disablePreemptiveHeartbeat = 0;
    s->sendMulticastPeriodicHeartbeats = 1;
    s->disableInlineKeyHash = 0;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsTime_classify(const ORXNtpTime *time) noexcept
{
    if (time->sec == PRES_PS_TIME_INFINITE_SEC && time->frac == PRES_PS_TIME_INFINITE_FRAC) {
        return PRES_PS_TIME_INFINITE;
    }
    return time->sec == PRES_PS_TIME_UNSET_SEC ? PRES_PS_TIME_UNSET : PRES_PS_TIME_FINITE;
}

void PRESPsTime_setInfinite(ORXNtpTime *time) noexcept { *time = kInfinite; }

void PRESPsService_computeLivelinessAssertPeriod(ORXNtpTime *period, const ORXNtpTime *leaseDuration,
                                                 int32_t assertionsPerLeaseDuration) noexcept
{
    if (leaseDuration->sec >= PRES_PS_TIME_INFINITE_SEC) {
        *period = kInfinite;
        return;
    }
    /* 64-bit, so leases of 65536 s and more keep their upper bits. */
    const uint64_t sec = leaseDuration->sec > 0 ? (uint64_t)leaseDuration->sec : 0u;
    const uint64_t divisor = assertionsPerLeaseDuration > 0 ? (uint64_t)assertionsPerLeaseDuration : 1u;
    const uint64_t value = ((sec << 16) | (leaseDuration->frac >> 16)) / divisor;
    period->sec = (int64_t)(value >> 16);
    period->frac = (uint32_t)(value & 0xFFFFu) << 16;
}

void PRESPsWriterProtocolSettings_initialize(PRESPsWriterProtocolSettings *settings) noexcept
{
    memset(settings, 0, sizeof(*settings));
    fillWriterSettingsW1ToW18(settings);
    fillWriterSettingsW19ToW35(settings);
}

void PRESPsReaderProtocolSettings_initialize(PRESPsReaderProtocolSettings *settings) noexcept
{
    memset(settings, 0, sizeof(*settings));
    settings->remoteWriterLeaseDuration = kInfinite;
    settings->receiveWindowSize = 256;
    settings->remoteWriterInactivityPeriod = seconds(5);
    settings->samplesPerAppAck = 1;
    settings->heartbeatSuppressionDuration = seconds(0, kHeartbeatSuppressionFrac);
    settings->maxBytesPerNack = 256;
    settings->appAckPeriod = seconds(5);
    settings->roundTripTimeSamples = 1;
    settings->anonymousSetting = 0;
}

void PRESPsWriterResourceLimits_initialize(PRESPsWriterResourceLimits *limits) noexcept
{
    static const int32_t kDefaults[23] = {1, 4, -1, 128, -1, 8, -1, -1, 0, 0, 0, 1,
                                          -1, 2, -1, -1, 1, -1, -1, -2, -2, -2, 0};
    static_assert(sizeof(kDefaults) == sizeof(PRESPsWriterResourceLimits), "one value per member");
    memcpy(limits, kDefaults, sizeof(*limits));
}

void PRESPsReaderResourceLimits_initialize(PRESPsReaderResourceLimits *limits) noexcept
{
    static const int32_t kLeading[PRES_PS_READER_RESOURCE_LIMITS_LEADING_COUNT] = {-1, 1, -1, -1, 32, -1, -1,
                                                                                   1,  -1, -1, 1, -1, -1, 1024};
    static const PRESPsReaderFragmentationResourceLimits kFragmentation = {1, 4, 1024, -1, 256, 512, 0};
    static const int32_t kFurther[PRES_PS_READER_RESOURCE_LIMITS_FURTHER_COUNT] = {
        0, 1, -1, -1, 1, -1, -1, 4, 3, 256, 1, 1, 1, 1, -1, -1, -2, -2, -2, 0, 1, 1};
    memset(limits, 0, sizeof(*limits));
    memcpy(limits->leading, kLeading, sizeof(kLeading));
    limits->fragmentation = kFragmentation;
    memcpy(limits->further, kFurther, sizeof(kFurther));
    limits->firstTime = seconds(PRES_PS_TIME_UNSET_SEC, 0);
    limits->secondTime = kInfinite;
}

int32_t PRESPsReaderFragmentationResourceLimits_compare(const PRESPsReaderFragmentationResourceLimits *left,
                                                        const PRESPsReaderFragmentationResourceLimits *right) noexcept
{
    const int32_t l[] = {left->initialFragmentedSamples,       left->maxFragmentedSamples,
                         left->maxFragmentedSamplesPerRemoteWriter, left->maxFragmentsPerSample,
                         left->initialFragmentedSampleBuffers, left->maxFragmentedSampleBuffers,
                         left->dynamicallyAllocateFragmentedSamples};
    const int32_t r[] = {right->initialFragmentedSamples,       right->maxFragmentedSamples,
                         right->maxFragmentedSamplesPerRemoteWriter, right->maxFragmentsPerSample,
                         right->initialFragmentedSampleBuffers, right->maxFragmentedSampleBuffers,
                         right->dynamicallyAllocateFragmentedSamples};
    return compareValues(l, r, 7);
}

int32_t PRESPsReaderResourceLimits_compare(const PRESPsReaderResourceLimits *left,
                                           const PRESPsReaderResourceLimits *right) noexcept
{
    int32_t result = compareValues(left->leading, right->leading, PRES_PS_READER_RESOURCE_LIMITS_LEADING_COUNT);
    if (result == 0) result = PRESPsReaderFragmentationResourceLimits_compare(&left->fragmentation, &right->fragmentation);
    if (result == 0) result = compareValues(left->further, right->further, PRES_PS_READER_RESOURCE_LIMITS_FURTHER_COUNT);
    if (result == 0) result = compareTime(left->firstTime, right->firstTime);
    if (result == 0) result = compareTime(left->secondTime, right->secondTime);
    return result;
}

uint32_t PRESPsService_combineSessionIndex(uint32_t value, uint32_t sessionIndex) noexcept
{
    return value + sessionIndex * 256u;
}

int32_t PRESPsService_getResendEventLocatorListCount(const PRESPsService *service, int32_t selector) noexcept
{
    const int32_t list = selector != 0 ? 0 : 1;
    return VRAKInlineList_getSize(&service->core.resendLocatorLists[list]);
}
