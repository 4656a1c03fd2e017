/* Liveliness, participant queries and built-in channel hooks; see
 * ParticipantLiveliness.h. */
#include "pres/participant/ParticipantLiveliness.h"

#include <stddef.h>
#include <string.h>

#include "clock/Clock.h"
#include "osapi/concurrency/Semaphore.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "transport/common/VendorId.h"
#include "vrak/VrakLog.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const UPDATE_LIVELINESS = "PRESParticipant_updateLiveliness";
const char *const LAST_UPDATE = "PRESParticipant_getLastLivelinessUpdate";
const char *const ASSERTED = "PRESParticipant_isLivelinessAsserted";
const char *const REFRESH = "PRESParticipant_refreshInternal";
const char *const SET_RATE = "PRESParticipant_setLivelinessUpdateRate";
const char *const LIVELINESS_TS = "PRESParticipant_getLocalOrRemoteParticipantLivelinessTs";
const char *const COMPATIBILITY = "PRESParticipant_getLocalOrRemoteParticipantCompatibilityInfo";
const char *const SERVICE_KIND = "PRESParticipant_getLocalOrRemoteParticipantServiceQosPolicyKind";
const char *const EXISTS = "PRESParticipant_remoteParticipantExists";
const char *const DELAY = "PRESParticipant_shouldDelayBuiltinDiscSample";
const char *const DISPATCH = "PRESParticipant_dispatchBuiltinChannelSample";
const char *const FORWARDER = "PRESParticipant_setParticipantBuiltinChannelDiscoveryForwarder";
const char *const FILTERING = "PRESParticipant_getFilteringSettings";
const char *const REMOTE_TABLE = "remoteParticipant";

const int LIVELINESS_TIMESTAMP = 0;
const int LAST_LIVELINESS_UPDATE = 2;

const char *workerName(const VRAKWorker *worker) noexcept
{
    return worker != nullptr && worker->name != nullptr ? worker->name : "";
}

bool enterParticipant(PRESParticipant *participant, const char *method, VRAKWorker *worker) noexcept
{
    if (VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) return true;
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName(worker));
    return false;
}

bool leaveParticipant(PRESParticipant *participant, const char *method, VRAKWorker *worker) noexcept
{
    if (VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) return true;
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName(worker));
    return false;
}

bool isLocal(const PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix) noexcept
{
    return prefix->hostId == participant->guid.hostId && prefix->appId == participant->guid.appId &&
           prefix->instanceId == participant->guid.instanceId;
}

bool takeSemaphore(PRESParticipant *participant, const char *method) noexcept
{
    if (ORXOsapiSemaphore_take(participant->semaphore, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK) return true;
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
    return false;
}

bool giveSemaphore(PRESParticipant *participant, const char *method) noexcept
{
    if (ORXOsapiSemaphore_give(participant->semaphore) == ORX_OSAPI_SEMAPHORE_STATUS_OK) return true;
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    return false;
}

/* A cursor of the remote participant table on the record of prefix; null
 * (logged) when it cannot start or the record is not there. The caller
 * finishes the cursor. */
VRAKCursor *gotoRemote(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix, const char *method,
                       VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, REMOTE_TABLE, 0, method, worker);
    if (cursor == nullptr) return nullptr;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, prefix)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, REMOTE_TABLE);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

bool copyRemoteMember(VRAKCursor *cursor, void *out, size_t size, size_t offset, const char *method) noexcept
{
    if (VRAKCursor_copyReadWriteArea(cursor, nullptr, out, (int32_t)size, (int32_t)offset, 0)) return true;
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_COPY_FAILURE_s, REMOTE_TABLE);
    return false;
}

/* The vendor built-in endpoint bit of an object id; 0 for other ids. */
uint32_t vendorBitOf(uint32_t objectId) noexcept
{
    static const struct {
        uint32_t objectId;
        uint32_t bit;
    } TABLE[] = {
        {0x00000183u, 0x800u},  {0x00000184u, 0x1000u},  {0x00000283u, 0x2000u},  {0x00000284u, 0x4000u},
        {0x00000383u, 0x8000u}, {0x00000384u, 0x10000u}, {0x00010082u, 0x20000u}, {0x00010087u, 0x40000u},
        {0x00010182u, 0x80u},   {0x00010187u, 0x100u},   {0xFF010182u, 0x200u},   {0xFF010187u, 0x400u},
    };
    if ((objectId & 0x80u) == 0) return 0;
    for (const auto &entry : TABLE) {
        if (entry.objectId == objectId) return entry.bit;
    }
    return 0;
}

} // namespace

/* The asserted flag is set by the update, under the semaphore: writers
 * assert from application threads while the liveliness event reads and
 * clears the flag on the event thread. */
int32_t PRESParticipant_assertLiveliness(struct PRESParticipant *participant, void *, struct VRAKWorker *) noexcept
{
    ORXNtpTime now = {0, 0};
    (void)ORXClock_getTime(participant->clock, &now);
    (void)PRESParticipant_updateLiveliness(participant, &now);
    return 1;
}

int32_t PRESParticipant_updateLiveliness(struct PRESParticipant *participant, const struct ORXNtpTime *time) noexcept
{
    if (!takeSemaphore(participant, UPDATE_LIVELINESS)) return 0;
    participant->livelinessCounters[0] = 1;
    participant->livelinessTimes[LAST_LIVELINESS_UPDATE] = *time;
    return giveSemaphore(participant, UPDATE_LIVELINESS) ? 1 : 0;
}

int32_t PRESParticipant_getLastLivelinessUpdate(struct PRESParticipant *participant, struct ORXNtpTime *time) noexcept
{
    if (!takeSemaphore(participant, LAST_UPDATE)) return 0;
    *time = participant->livelinessTimes[LAST_LIVELINESS_UPDATE];
    return giveSemaphore(participant, LAST_UPDATE) ? 1 : 0;
}

int32_t PRESParticipant_isLivelinessAsserted(struct PRESParticipant *participant) noexcept
{
    if (!takeSemaphore(participant, ASSERTED)) return 0;
    const int32_t asserted = participant->livelinessCounters[0];
    return giveSemaphore(participant, ASSERTED) ? asserted : 0;
}

int32_t PRESParticipant_setLivelinessUpdateRate(struct PRESParticipant *participant, const struct ORXNtpTime *period,
                                                int32_t protectedWriters, struct VRAKWorker *worker) noexcept
{
    const int i = protectedWriters != 0 ? 1 : 0;
    const bool finite =
        period->sec < (int64_t)0xFFFFFFFF || (period->sec == (int64_t)0xFFFFFFFF && period->frac != 0xFFFFFFFFu);
    ORXNtpTime rate = ORX_NTP_TIME_INFINITE_INITIALIZER;
    if (finite) rate = *period;
    if (!enterParticipant(participant, SET_RATE, worker)) return 1;
    participant->requestedAutomaticLivelinessPeriod[i] = *period;
    if (ORXNtpTime_compare(&rate, &participant->automaticLivelinessRate[i]) != 0) {
        participant->automaticLivelinessRate[i] = rate;
        void *channel = participant->participantChannels[0];
        const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
        if (channel != nullptr && hooks != nullptr && hooks->changeAutomaticLivelinessRate != nullptr) {
            (void)hooks->changeAutomaticLivelinessRate(channel, &rate, i, worker);
        }
    }
    (void)leaveParticipant(participant, SET_RATE, worker);
    return 1;
}

void PRESParticipant_getAutomaticLivelinessRate(struct PRESParticipant *participant, struct ORXNtpTime *rate,
                                                int32_t protectedWriters, struct VRAKWorker *worker) noexcept
{
    const int i = protectedWriters != 0 ? 1 : 0;
    const bool entered = enterParticipant(participant, SET_RATE, worker);
    *rate = participant->automaticLivelinessRate[i];
    if (entered) (void)leaveParticipant(participant, SET_RATE, worker);
}

int32_t PRESParticipant_refreshInternal(struct PRESParticipant *participant, struct ORXNtpTime *time,
                                        struct VRAKWorker *worker) noexcept
{
    /* The flag and the timestamp change together under the semaphore, so
     * that an assertion racing with this refresh is either covered by it
     * or leaves the flag set for the next one. */
    ORXNtpTime stamp = {0, 0};
    (void)ORXClock_getTime(participant->clock, &stamp);
    if (!takeSemaphore(participant, REFRESH)) return 0;
    participant->livelinessCounters[0] = 0;
    participant->livelinessTimes[LIVELINESS_TIMESTAMP] = stamp;
    if (!giveSemaphore(participant, REFRESH)) return 0;
    if (time != nullptr) *time = stamp;
    if (!enterParticipant(participant, REFRESH, worker)) return 0;
    void *channel = participant->participantChannels[0];
    const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
    if (channel != nullptr && hooks != nullptr && hooks->writeLiveliness != nullptr) {
        ORXNtpTime now = stamp;
        (void)ORXClock_getTime(participant->clock, &now);
        if (!hooks->writeLiveliness(channel, &now, 1, 1, PRES_PARTICIPANT_LIVELINESS_KIND_MANUAL, worker)) {
            PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS,
                        "PRESInterParticipant_changeManualLivelinessAsserted", PRES_LOG_LIVELINESS_WRITE_ERROR);
        }
    }
    (void)leaveParticipant(participant, REFRESH, worker);
    return 1;
}

int32_t PRESParticipant_refresh(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    return PRESParticipant_refreshInternal(participant, nullptr, worker);
}

int32_t PRESParticipant_getLocalOrRemoteParticipantLivelinessTs(struct PRESParticipant *participant,
                                                                struct ORXNtpTime *manual, struct ORXNtpTime *automatic,
                                                                const struct MIGRtpsGuidPrefix *prefix, int32_t secure,
                                                                struct VRAKWorker *worker) noexcept
{
    if (isLocal(participant, prefix)) {
        if (!takeSemaphore(participant, LIVELINESS_TS)) return 0;
        *manual = participant->livelinessTimes[LIVELINESS_TIMESTAMP];
        if (!giveSemaphore(participant, LIVELINESS_TS)) return 0;
        (void)ORXClock_getTime(participant->clock, automatic);
        return 1;
    }
    VRAKCursor *cursor = gotoRemote(participant, prefix, LIVELINESS_TS, worker);
    if (cursor == nullptr) return 0;
    const size_t manualOffset = secure ? offsetof(PRESRemoteParticipantRW, secureManualLivelinessTs)
                                       : offsetof(PRESRemoteParticipantRW, manualLivelinessTs);
    const size_t autoOffset = secure ? offsetof(PRESRemoteParticipantRW, secureAutoLivelinessTs)
                                     : offsetof(PRESRemoteParticipantRW, autoLivelinessTs);
    const bool ok = copyRemoteMember(cursor, manual, sizeof(*manual), manualOffset, LIVELINESS_TS) &&
                    copyRemoteMember(cursor, automatic, sizeof(*automatic), autoOffset, LIVELINESS_TS);
    VRAKCursor_finish(cursor);
    return ok ? 1 : 0;
}

int32_t PRESParticipant_getLocalOrRemoteParticipantCompatibilityInfo(struct PRESParticipant *participant,
                                                                     struct PRESParticipantCompatibilityInfo *info,
                                                                     const struct MIGRtpsGuidPrefix *prefix,
                                                                     const uint16_t *endpointVendorId,
                                                                     struct VRAKWorker *worker) noexcept
{
    if (isLocal(participant, prefix)) {
        info->firstWord = 0;
        info->compatibilityWord = participant->compatibilityWord;
        return 1;
    }
    VRAKCursor *cursor = gotoRemote(participant, prefix, COMPATIBILITY, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    const auto *rw = static_cast<const PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, COMPATIBILITY, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, REMOTE_TABLE);
    } else {
        const bool endpointOwn = endpointVendorId != nullptr && *endpointVendorId == MIG_RTPS_VENDOR_OWN;
        const bool remoteOwn = rw->vendorId == MIG_RTPS_VENDOR_OWN;
        const bool remoteKnown = rw->vendorId != 0;
        if (endpointVendorId != nullptr && remoteKnown && endpointOwn != remoteOwn) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, COMPATIBILITY, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                                        "endpoint vendor ID (0x%04x) inconsistent with remote participant vendor ID "
                                        "(0x%04x).",
                                        (unsigned)*endpointVendorId, (unsigned)rw->vendorId);
        } else {
            *info = {rw->finalWord, rw->compatibilityWord, rw->productVersion};
            ok = 1;
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t PRESParticipant_getLocalOrRemoteParticipantServiceQosPolicyKind(struct PRESParticipant *participant,
                                                                        int32_t *kind,
                                                                        const struct MIGRtpsGuidPrefix *prefix,
                                                                        struct VRAKWorker *worker) noexcept
{
    if (isLocal(participant, prefix)) {
        *kind = participant->property.serviceKind;
        return 1;
    }
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, REMOTE_TABLE, 0, SERVICE_KIND, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, prefix)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SERVICE_KIND, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                    "remote participant in table \"%s\"", REMOTE_TABLE);
    } else if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, kind, (int32_t)sizeof(*kind),
                                             (int32_t)offsetof(PRESRemoteParticipantRW, serviceKind), 0)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SERVICE_KIND, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                    "remote participant immutable part in table \"%s\"", REMOTE_TABLE);
    } else {
        ok = 1;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t PRESParticipant_remoteParticipantExists(struct PRESParticipant *participant, int32_t *exists,
                                                const struct MIGRtpsGuidPrefix *prefix,
                                                struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, REMOTE_TABLE, 0, EXISTS, worker);
    if (cursor == nullptr) return 0;
    *exists = VRAKCursor_gotoKeyEqual(cursor, nullptr, prefix) ? 1 : 0;
    VRAKCursor_finish(cursor);
    return 1;
}

int32_t PRESParticipant_holdsBackBuiltinDiscSamples(struct PRESParticipant *participant) noexcept
{
    if (participant->typeObjectV2State == nullptr || participant->discoveryHooks == nullptr) return 0;
    int32_t delaySetting = 0;
    if (!PRESSequenceProperty_getBoolean(&participant->property.propertyList, &delaySetting, nullptr,
                                         PRES_PARTICIPANT_DELAY_BUILTIN_SAMPLE_PROPERTY, 0)) {
        return 0;
    }
    return delaySetting ? 1 : 0;
}

int32_t PRESParticipant_shouldDelayBuiltinDiscSample(struct PRESParticipant *participant, int32_t *delay,
                                                     const void *endpointParameter, struct VRAKWorker *worker) noexcept
{
    *delay = 0;
    if (!PRESParticipant_holdsBackBuiltinDiscSamples(participant)) return 1;
    const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
    if (hooks->endpointParameterHasTypeInformation == nullptr ||
        !hooks->endpointParameterHasTypeInformation(endpointParameter)) {
        return 1;
    }
    if (hooks->endpointParameterHasTypeObjectV1 != nullptr &&
        hooks->endpointParameterHasTypeObjectV1(endpointParameter))
        return 1;
    int32_t resolved = 0;
    if (hooks->endpointParameterContainsResolvedType == nullptr ||
        !hooks->endpointParameterContainsResolvedType(participant, &resolved, endpointParameter, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DELAY, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Type Information resolution status");
        return 0;
    }
    *delay = resolved ? 0 : 1;
    return 1;
}

int32_t PRESParticipant_dispatchBuiltinChannelSample(struct PRESParticipant *participant, void *a1, void *a2, void *a3,
                                                     void *a4, void *a5, void *a6, struct VRAKWorker *worker) noexcept
{
    if (!enterParticipant(participant, DISPATCH, worker)) return 0;
    const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
    int32_t ok = 1;
    if (hooks == nullptr || hooks->dispatchBuiltinChannelSample == nullptr ||
        !hooks->dispatchBuiltinChannelSample(participant, a1, a2, a3, a4, a5, a6, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, DISPATCH, ORX_LOG_ANY_FAILURE_s, "dispatch");
        ok = 0;
    }
    if (!leaveParticipant(participant, DISPATCH, worker)) ok = 0;
    return ok;
}

int32_t PRESParticipant_setLocatorPingChannel(struct PRESParticipant *participant,
                                              const struct PRESPsLocatorPingChannel *channel,
                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_setLocatorPingChannel";
    if (!enterParticipant(participant, METHOD, worker)) return 0;
    participant->locatorPingChannel = channel;
    (void)leaveParticipant(participant, METHOD, worker);
    return 1;
}

int32_t PRESParticipant_setParticipantBuiltinChannelDiscoveryForwarder(struct PRESParticipant *participant,
                                                                       void *forwarder,
                                                                       struct VRAKWorker *worker) noexcept
{
    if (!enterParticipant(participant, FORWARDER, worker)) return 0;
    participant->builtinTopicDataSerializer = forwarder;
    (void)leaveParticipant(participant, FORWARDER, worker);
    return 1;
}

void PRESParticipant_setBitInVendorBuiltinEndpointMaskFromObjectId(struct PRESParticipant *participant, int32_t *wasSet,
                                                                   uint32_t objectId, int32_t set) noexcept
{
    const uint32_t bit = vendorBitOf(objectId);
    if (bit == 0) return;
    uint32_t &mask = participant->property.vendorBuiltinEndpointMask;
    if ((mask & bit) != 0 && wasSet != nullptr) *wasSet = 1;
    mask = set ? (mask | bit) : (mask & ~bit);
}

VRAKUnicodeNormalizationKind
PRESParticipant_getUnicodeNormalizationKind(const struct PRESParticipant *participant) noexcept
{
    const char *value = PRESSequenceProperty_getValue(&participant->property.propertyList,
                                                      PRES_PARTICIPANT_UNICODE_NORMALIZATION_PROPERTY);
    if (value == nullptr) return VRAK_UNICODE_NORMALIZATION_NFC;
    const VRAKUnicodeNormalizationKind kind = VRAKUnicodeNormalizationKind_fromString(value);
    if (kind == VRAK_UNICODE_NORMALIZATION_UNKNOWN) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, FILTERING, ORX_LOG_PARSER_FAILURE_s,
                               "unicode normalization value. Using NFC");
        return VRAK_UNICODE_NORMALIZATION_NFC;
    }
    return kind;
}

VRAKCharacterEncodingKind PRESParticipant_getCharacterEncodingKind(const struct PRESParticipant *participant) noexcept
{
    const char *value = PRESSequenceProperty_getValue(&participant->property.propertyList,
                                                      PRES_PARTICIPANT_CHARACTER_ENCODING_PROPERTY);
    if (value == nullptr) return VRAK_CHARACTER_ENCODING_UTF8;
    const VRAKCharacterEncodingKind kind = VRAKCharacterEncodingKind_fromString(value);
    if (kind == VRAK_CHARACTER_ENCODING_UNKNOWN) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, FILTERING, ORX_LOG_PARSER_FAILURE_s,
                               "character encoding value. Using UTF-8");
        return VRAK_CHARACTER_ENCODING_UTF8;
    }
    return kind;
}

int32_t PRESParticipant_sqlFilterSupportsEscapedCharacters(const struct PRESParticipant *participant,
                                                           struct VRAKWorker *) noexcept
{
    int32_t value = 1;
    if (!PRESSequenceProperty_getBoolean(&participant->property.propertyList, &value, nullptr,
                                         PRES_PARTICIPANT_ESCAPED_CHARACTERS_PROPERTY, 1)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, FILTERING, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Property '%s' does not have a boolean value\n",
                                    PRES_PARTICIPANT_ESCAPED_CHARACTERS_PROPERTY);
        return 1;
    }
    return value;
}
