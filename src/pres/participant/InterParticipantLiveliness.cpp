/* Received liveliness samples, the assertion period and the schedule of
 * automatic liveliness messages; see InterParticipantLiveliness.h. */
#include "pres/participant/InterParticipantLiveliness.h"

#include "log/common/LogTemplates.h"
#include "osapi/utility/RateLimiter.h"
#include "pres/PresLog.h"
#include "pres/participant/InterParticipantData.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "transport/common/VendorId.h"

namespace {

const char *const IPL_LISTENER_METHOD = "PRESInterParticipantReaderListener_onDataAvailable";

const int32_t IPL_INSTANCE_ALIVE = 1;
const int32_t IPL_INSTANCE_DISPOSED = 2;
const int32_t IPL_INSTANCE_NO_WRITERS = 4;

uint32_t iplLoadBigEndian(const uint8_t *bytes) noexcept
{
    return ((uint32_t)bytes[0] << 24) | ((uint32_t)bytes[1] << 16) | ((uint32_t)bytes[2] << 8) | bytes[3];
}

/* The key names the participant whose writer sent the sample. */
bool iplSentByKeyOwner(const PRESInterParticipantKey &key, const PRESSampleInfo &info) noexcept
{
    if (!info.publicationHandle.valid) return false;
    const uint8_t *writer = info.publicationHandle.keyHash;
    return iplLoadBigEndian(writer) == key.hostId && iplLoadBigEndian(writer + 4) == key.appId &&
           iplLoadBigEndian(writer + 8) == key.instanceId;
}

void iplLogForeignKey(const PRESInterParticipantKey &key, VRAKWorker *worker) noexcept
{
    ORXLog_malformedInputParamMsg(PRESLog, ORX_LOG_MODULE_PRES, ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_LIVELINESS,
                                  worker, IPL_LISTENER_METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                  "liveliness message for remote %s (GUID: 0x%08X,0x%08X,0x%08X) written by another "
                                  "participant: dropped.\n",
                                  "DP", key.hostId, key.appId, key.instanceId);
}

bool iplValidVariant(uint32_t variant) noexcept { return variant < PRES_INTER_PARTICIPANT_VARIANT_COUNT; }

} // namespace

int32_t PRESInterParticipantReader_processSample(struct PRESParticipant *participant,
                                                 const struct PRESInterParticipantData *sample,
                                                 const struct PRESSampleInfo *info, int32_t secure,
                                                 struct VRAKWorker *worker) noexcept
{
    if (info->instanceState != IPL_INSTANCE_ALIVE) {
        if (info->instanceState != 0 && info->instanceState != IPL_INSTANCE_DISPOSED &&
            info->instanceState != IPL_INSTANCE_NO_WRITERS) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, IPL_LISTENER_METHOD,
                                   ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "instance state. Unexpected value: %d",
                                   (int)info->instanceState);
            return PRES_INTER_PARTICIPANT_SAMPLE_FAILED;
        }
        return PRES_INTER_PARTICIPANT_SAMPLE_SKIPPED;
    }
    if (sample == nullptr) return PRES_INTER_PARTICIPANT_SAMPLE_SKIPPED;
    const PRESInterParticipantKey &key = sample->key;
    uint32_t manual = 0;
    if (key.kind == PRES_INTER_PARTICIPANT_KIND_MANUAL) {
        manual = 1;
    } else if (key.kind != PRES_INTER_PARTICIPANT_KIND_AUTOMATIC) {
        return PRES_INTER_PARTICIPANT_SAMPLE_SKIPPED;
    }
    if (!iplSentByKeyOwner(key, *info)) {
        iplLogForeignKey(key, worker);
        return PRES_INTER_PARTICIPANT_SAMPLE_SKIPPED;
    }
    const MIGRtpsGuidPrefix prefix = {key.hostId, key.appId, key.instanceId};
    if (!PRESParticipant_updateRemoteParticipantLiveliness(participant, nullptr, &prefix, manual, secure, worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, IPL_LISTENER_METHOD,
                               ORX_LOG_FAILURE_TEMPLATE, "%s", "Updating liveliness failed\n");
        return PRES_INTER_PARTICIPANT_SAMPLE_FAILED;
    }
    return PRES_INTER_PARTICIPANT_SAMPLE_REFRESHED;
}

void PRESInterParticipantReader_processSamples(struct PRESParticipant *participant, void **samples, void **infos,
                                               int32_t count, int32_t secure, struct VRAKWorker *worker) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        if (infos[i] == nullptr) continue;
        (void)PRESInterParticipantReader_processSample(participant,
                                                       static_cast<const PRESInterParticipantData *>(samples[i]),
                                                       static_cast<const PRESSampleInfo *>(infos[i]), secure, worker);
    }
}

void PRESInterParticipant_getAssertionPeriod(struct ORXNtpTime *period, const struct ORXNtpTime *lease,
                                             int32_t assertionCount) noexcept
{
    if (ORXNtpTime_isInfinite(lease)) {
        ORXNtpTime_setInfinite(period);
        return;
    }
    const uint64_t count = assertionCount > 0 ? (uint64_t)assertionCount : 1u;
    const uint64_t fixed = ((uint64_t)(uint32_t)lease->sec << 16) | (uint64_t)(lease->frac >> 16);
    const uint64_t quotient = fixed / count;
    period->sec = (int64_t)(quotient >> 16);
    period->frac = (uint32_t)(quotient << 16);
}

void PRESInterParticipantSchedule_init(struct PRESInterParticipantSchedule *schedule,
                                       int32_t skipAutomaticAfterManual) noexcept
{
    for (uint32_t v = 0; v < PRES_INTER_PARTICIPANT_VARIANT_COUNT; ++v) {
        ORXNtpTime_setInfinite(&schedule->automaticPeriod[v]);
        schedule->epoch[v] = 0;
    }
    ORXNtpTime_setZero(&schedule->lastManualAssertTime);
    schedule->skipAutomaticAfterManual = skipAutomaticAfterManual ? 1 : 0;
}

int32_t PRESInterParticipantSchedule_changeRate(struct PRESInterParticipantSchedule *schedule,
                                                struct PRESInterParticipantEventCookie *cookie, struct ORXNtpTime *time,
                                                const struct ORXNtpTime *period, uint32_t variant,
                                                const struct ORXNtpTime *now) noexcept
{
    if (!iplValidVariant(variant)) return 0;
    schedule->automaticPeriod[variant] = *period;
    ++schedule->epoch[variant];
    if (ORXNtpTime_isInfinite(period)) return 0;
    cookie->epoch = schedule->epoch[variant];
    cookie->variant = variant;
    ORXNtpTime_add(time, now, period);
    return 1;
}

void PRESInterParticipantSchedule_retire(struct PRESInterParticipantSchedule *schedule, uint32_t variant) noexcept
{
    for (uint32_t v = 0; v < PRES_INTER_PARTICIPANT_VARIANT_COUNT; ++v) {
        if (variant == v || variant == PRES_INTER_PARTICIPANT_VARIANT_COUNT) ++schedule->epoch[v];
    }
}

void PRESInterParticipantSchedule_manualAsserted(struct PRESInterParticipantSchedule *schedule,
                                                 const struct ORXNtpTime *now) noexcept
{
    schedule->lastManualAssertTime = *now;
}

void PRESInterParticipantSchedule_remoteVendorSeen(struct PRESInterParticipantSchedule *schedule,
                                                   uint16_t vendorId) noexcept
{
    if (vendorId != MIG_RTPS_VENDOR_OWN && vendorId != MIG_RTPS_VENDOR_TAMRI) schedule->skipAutomaticAfterManual = 0;
}

int32_t PRESInterParticipantSchedule_onEvent(struct PRESInterParticipantSchedule *schedule, int32_t *write,
                                             struct ORXNtpTime *newTime,
                                             const struct PRESInterParticipantEventCookie *cookie,
                                             const struct ORXNtpTime *now) noexcept
{
    *write = 0;
    if (!iplValidVariant(cookie->variant)) return 0;
    if ((int32_t)(cookie->epoch - schedule->epoch[cookie->variant]) < 0) return 0;
    const ORXNtpTime &period = schedule->automaticPeriod[cookie->variant];
    if (schedule->skipAutomaticAfterManual) {
        ORXNtpTime age;
        ORXNtpTime_subtract(&age, now, &schedule->lastManualAssertTime);
        if (ORXNtpTime_compare(&age, &period) <= 0) {
            ORXNtpTime_add(newTime, &schedule->lastManualAssertTime, &period);
            if (ORXNtpTime_compare(newTime, now) <= 0) {
                const ORXNtpTime tick = {0, 1};
                ORXNtpTime_add(newTime, now, &tick);
            }
            return 1;
        }
    }
    *write = 1;
    ORXNtpTime_add(newTime, now, &period);
    return 1;
}
