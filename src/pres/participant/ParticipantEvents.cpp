/* The participant's security-channel write event. See ParticipantEvents.h. */
#include "pres/participant/ParticipantEvents.h"

#include <stddef.h>
#include <string.h>

#include "pres/participant/Participant_impl.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const SECURITY_CHANNEL_WRITE = "PRESParticipant_onSecurityChannelWriteEvent";

static_assert(offsetof(PRESParticipantSecurityChannelWriteCookie, remoteParticipant) == 8, "cookie layout");
static_assert(offsetof(PRESParticipantSecurityChannelWriteCookie, securitySlot) == 24, "cookie layout");
static_assert(offsetof(PRESParticipantSecurityChannelWriteCookie, resendPeriodSec) == 28, "cookie layout");
static_assert(offsetof(PRESParticipantSecurityChannelWriteCookie, cancelled) == 32, "cookie layout");
static_assert(sizeof(PRESParticipantSecurityChannelWriteCookie) <= sizeof(ORXEventCookie), "cookie size");

/* clang-format off */
const char *const SECURITY_SERVICE_NAMES[] = {
    nullptr,
    "dds.sec.auth",
    "com.orx.sec.auth.request",
    "dds.sec.participant_crypto_tokens",
    "dds.sec.datawriter_crypto_tokens",
    "dds.sec.datareader_crypto_tokens",
    "dds.sec.auth_request",
    "dds.sec.key_revision_tokens",
    nullptr,
    "dds.sec.identity_credential_token",
    "dds.sec.identity_status_token",
    "dds.sec.permissions_credential_token",
};
/* clang-format on */

PRESParticipant *participantOfListener(const ORXEventListener *listener) noexcept
{
    return static_cast<PRESParticipant *>(reinterpret_cast<const PRESParticipantEventListener *>(listener)->parameter);
}

/* The remote operations, or null when the remote-participant component
 * has not installed them (logged). */
const PRESParticipantRemoteOperations *remoteOperationsOf(const PRESParticipant *participant,
                                                          const char *method) noexcept
{
    if (participant->remoteOperations == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                                    "remote participant operations\n");
    }
    return participant->remoteOperations;
}

} // namespace

const char *PRESParticipant_getSecurityServiceName(uint32_t serviceId) noexcept
{
    const size_t count = sizeof(SECURITY_SERVICE_NAMES) / sizeof(SECURITY_SERVICE_NAMES[0]);
    if (serviceId >= count || SECURITY_SERVICE_NAMES[serviceId] == nullptr) {
        return "UNKNOWN";
    }
    return SECURITY_SERVICE_NAMES[serviceId];
}

int32_t PRESParticipant_computeSecurityChannelResendTime(ORXNtpTime *next, const ORXNtpTime *now,
                                                         int32_t periodSec) noexcept
{
    if (periodSec <= 0) {
        return 0;
    }
    const ORXNtpTime period = {periodSec, 0};
    ORXNtpTime_add(next, now, &period);
    return 1;
}

int32_t PRESParticipant_onSecurityChannelWriteEvent(const ORXEventListener *listener, ORXNtpTime *newTime,
                                                    ORXNtpTime *newSnooze, const ORXNtpTime *now, const ORXNtpTime *,
                                                    const ORXNtpTime *, const ORXEventCookie *cookie,
                                                    VRAKWorker *worker) noexcept
{
    PRESParticipantSecurityChannelWriteCookie write;
    memcpy(&write, cookie->u.bytes, sizeof(write));
    if (write.cancelled != 0) {
        return 0;
    }
    PRESParticipant *participant = participantOfListener(listener);
    const PRESParticipantRemoteOperations *operations = remoteOperationsOf(participant, SECURITY_CHANNEL_WRITE);
    if (operations == nullptr || operations->writeToSecurityChannel == nullptr) {
        return 0;
    }
    if (!operations->writeToSecurityChannel(participant, &write.remoteParticipant, write.securitySlot, write.serviceId,
                                            worker)) {
        return 0;
    }
    if (!PRESParticipant_computeSecurityChannelResendTime(newTime, now, write.resendPeriodSec)) {
        return 0;
    }
    ORXNtpTime_setZero(newSnooze);
    return 1;
}

namespace {

const char *const REMOVE_REMOTE = "PRESParticipant_onRemoveRemoteParticipantListenerEvent";
const char *const REMOVE_REMOTE_SECURITY = "PRESParticipant_onRemoveRemoteParticipantSecurityListenerEvent";

static_assert(offsetof(PRESParticipantRemoveRemoteCookie, remote) == 8, "cookie layout");
static_assert(sizeof(PRESParticipantRemoveRemoteCookie) <= sizeof(ORXEventCookie), "cookie size");

/* The GUID prefix (the key) of the remote participant record reference
 * names; false when the record is gone or has no key (logged). */
bool remotePrefixOf(PRESParticipant *participant, const VRAKWeakReference *reference, MIGRtpsGuidPrefix *prefix,
                    VRAKWorker *worker) noexcept
{
    const char *table = PRES_PARTICIPANT_TABLE_NAMES[PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT];
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, table, 0, REMOVE_REMOTE, worker);
    if (cursor == nullptr) {
        return false;
    }
    bool found = false;
    int32_t failReason = 0;
    if (!VRAKCursor_gotoWeakReference(cursor, &failReason, reference)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, REMOVE_REMOTE, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                    "Remote %s no longer exists in \"%s\" table.", "DP", table);
    } else {
        const void *key = VRAKCursor_getKeyFnc(cursor);
        if (key == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REMOVE_REMOTE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        "Remote %s key from table \"%s\".\n", "DP", table);
        } else {
            memcpy(prefix, key, sizeof(*prefix));
            found = true;
        }
    }
    VRAKCursor_finish(cursor);
    return found;
}

} // namespace

int32_t PRESParticipant_onRemoveRemoteParticipantListenerEvent(const ORXEventListener *listener, ORXNtpTime *,
                                                               ORXNtpTime *, const ORXNtpTime *, const ORXNtpTime *,
                                                               const ORXNtpTime *, const ORXEventCookie *cookie,
                                                               VRAKWorker *worker) noexcept
{
    PRESParticipantRemoveRemoteCookie remove;
    memcpy(&remove, cookie->u.bytes, sizeof(remove));
    PRESParticipant *participant = participantOfListener(listener);
    const PRESParticipantRemoteOperations *operations = remoteOperationsOf(participant, REMOVE_REMOTE);
    if (operations == nullptr || operations->removeRemoteParticipant == nullptr) {
        return 0;
    }
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REMOVE_REMOTE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Taking table EA.\n");
        return 0;
    }
    MIGRtpsGuidPrefix prefix;
    bool found = true;
    if (remove.byGuidPrefix == 1) {
        prefix = remove.remote.guidPrefix;
    } else {
        found = remotePrefixOf(participant, &remove.remote.remoteParticipant, &prefix, worker);
    }
    if (found) {
        const int32_t code = operations->removeRemoteParticipant(participant, &prefix, worker);
        if (code != (int32_t)PRES_RETURN_OK && code != (int32_t)PRES_RETURN_NOT_FOUND) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REMOVE_REMOTE, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                        "Remote %s (GUID: 0x%08X,0x%08X,0x%08X).", "DP", prefix.hostId, prefix.appId,
                                        prefix.instanceId);
        }
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REMOVE_REMOTE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Leave table EA.\n");
    }
    return 0;
}

int32_t PRESParticipant_onRemoveRemoteParticipantSecurityListenerEvent(const ORXEventListener *listener, ORXNtpTime *,
                                                                       ORXNtpTime *, const ORXNtpTime *,
                                                                       const ORXNtpTime *, const ORXNtpTime *,
                                                                       const ORXEventCookie *cookie,
                                                                       VRAKWorker *worker) noexcept
{
    PRESParticipantRemoveRemoteSecurityCookie remove;
    memcpy(&remove, cookie->u.bytes, sizeof(remove));
    PRESParticipant *participant = participantOfListener(listener);
    const PRESParticipantRemoteOperations *operations = remoteOperationsOf(participant, REMOVE_REMOTE_SECURITY);
    if (operations == nullptr || operations->removeRemoteParticipantSecurityRecord == nullptr) {
        return 0;
    }
    if (!operations->removeRemoteParticipantSecurityRecord(participant, &remove.securityRecord, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, REMOVE_REMOTE_SECURITY, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                    "Remote %s security record from table \"%s\".", "DP",
                                    PRES_PARTICIPANT_TABLE_NAMES[PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY]);
    }
    return 0;
}

int32_t PRESParticipant_onSecurityChannelBroadcastEvent(const ORXEventListener *listener, ORXNtpTime *newTime,
                                                        ORXNtpTime *newSnooze, const ORXNtpTime *now,
                                                        const ORXNtpTime *, const ORXNtpTime *,
                                                        const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_onSecurityChannelBroadcastEvent";
    PRESParticipantSecurityChannelBroadcastCookie broadcast;
    memcpy(&broadcast, cookie->u.bytes, sizeof(broadcast));
    PRESParticipant *participant = participantOfListener(listener);
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Taking participant table EA.\n");
        return 0;
    }
    const bool ready = participant->state == PRES_PARTICIPANT_STATE_ENABLED && participant->securityChannel != nullptr;
    const bool previousActive = participant->latestCreatedKeyRevision == participant->latestActivatedKeyRevision;
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Leaving participant table EA.\n");
    }
    if (!ready) {
        return 0;
    }
    if (broadcast.serviceId != PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_FATAL, METHOD, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "Service ID %d (%s)\n",
                                    (int)broadcast.serviceId,
                                    PRESParticipant_getSecurityServiceName(broadcast.serviceId));
        return 0;
    }
    if (!previousActive) {
        const ORXNtpTime second = {1, 0};
        ORXNtpTime_add(newTime, now, &second);
        ORXNtpTime_setZero(newSnooze);
        return 1;
    }
    const PRESParticipantRemoteOperations *operations = remoteOperationsOf(participant, METHOD);
    if (operations == nullptr || operations->createAndSendKeyRevision == nullptr) {
        return 0;
    }
    if (!operations->createAndSendKeyRevision(participant, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                    "create and send key revision\n");
    }
    return 0;
}
