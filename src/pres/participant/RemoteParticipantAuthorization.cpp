/* Authorization of remote participants. See RemoteParticipantAuthorization.h. */
#include "pres/participant/RemoteParticipantAuthorization.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "clock/Clock.h"
#include "osapi/utility/Stdio.h"
#include "osapi/utility/Time.h"
#include "pres/PresLog.h"
#include "pres/eventThread/EventThread.h"
#include "pres/participant/ParticipantCredential.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/SecurityPluginOperations_impl.h"

using zeph::pres::detail::securityCall;

namespace {

/* The subject name of identityHandle into a buffer of its length plus the
 * terminator: the local one when it fits, else one from the heap (*owned,
 * for the caller to free). Null when the plug-ins give none, the length is
 * out of bounds, or the name has no terminator within the buffer. */
const char *rpazSubjectName(struct PRESParticipant *participant, void *identityHandle, char *local, size_t localSize,
                            char **owned, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_isRemoteSubjectNameWhitelisted";
    uint32_t length = 0;
    const PRESReturnCode_t sized = securityCall(participant, &PRESSecurityPluginOperations::getRemoteSubjectName,
                                                PRES_RETURN_ERROR, (char *)nullptr, &length, identityHandle, worker);
    if (sized != PRES_RETURN_OK || length > PRES_REMOTE_PARTICIPANT_SUBJECT_NAME_MAX) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Subject name size.");
        return nullptr;
    }
    /* The length may or may not count the terminator: room for both. */
    const size_t size = (size_t)length + 1;
    char *buffer = local;
    if (size > localSize) {
        if (!ORXOsapiHeap_allocateString(owned, length) || *owned == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE, "%s",
                                        "Subject name.");
            return nullptr;
        }
        buffer = *owned;
    }
    uint32_t capacity = (uint32_t)size;
    if (securityCall(participant, &PRESSecurityPluginOperations::getRemoteSubjectName, PRES_RETURN_ERROR, buffer,
                     &capacity, identityHandle, worker) != PRES_RETURN_OK ||
        memchr(buffer, '\0', size) == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Subject name.");
        return nullptr;
    }
    return buffer;
}

} // namespace

int32_t PRESParticipant_isAuthenticationTimed(const struct PRESParticipant *participant) noexcept
{
    const bool warning = (PRESLog_g_instrumentationMask & ORX_LOG_BIT_WARNING) != 0 &&
                         (PRESLog_g_submoduleMask & PRES_SUBMODULE_MASK_PARTICIPANT) != 0;
    return warning && participant->clock != nullptr &&
                   participant->authenticationLoggingThreshold.sec < INT64_C(0xFFFFFFFF)
               ? 1
               : 0;
}

void PRESRemoteParticipant_checkAuthenticationTimeBasedLogging(struct PRESParticipant *participant,
                                                               const struct ORXNtpTime *startTime,
                                                               const struct MIGRtpsGuidPrefix *prefix,
                                                               struct VRAKWorker *) noexcept
{
    static const char *const METHOD = "PRESRemoteParticipant_checkAuthenticationTimeBasedLogging";
    if (!PRESParticipant_isAuthenticationTimed(participant) || (startTime->sec == 0 && startTime->frac == 0)) return;
    ORXNtpTime now = ORX_NTP_TIME_ZERO_INITIALIZER;
    if (!ORXClock_getTime(participant->clock, &now)) return;
    ORXNtpTime elapsed = ORX_NTP_TIME_ZERO_INITIALIZER;
    ORXNtpTime_subtract(&elapsed, &now, startTime);
    const ORXNtpTime &threshold = participant->authenticationLoggingThreshold;
    if (ORXNtpTime_compare(&elapsed, &threshold) <= 0) return;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_WARNING, METHOD, ORX_LOG_FAILED_TO_AUTHENTICATE_TEMPLATE,
                                "It took '%lf' seconds to authenticate remote %s (GUID: 0x%08X,0x%08X,0x%08X) , which "
                                "exceeds the threshold configured in '%s' (%lf s.).",
                                ORXNtpTime_toDouble(&elapsed), "DP", prefix->hostId, prefix->appId, prefix->instanceId,
                                "dds.participant.logging.time_based_logging.authentication.timeout",
                                ORXNtpTime_toDouble(&threshold));
}

int32_t PRESParticipant_isRemoteSubjectNameWhitelisted(struct PRESParticipant *participant, void *identityHandle,
                                                       struct VRAKWorker *worker) noexcept
{
    if (participant->subjectNameWhitelistSkiplist == nullptr) return 1;
    char local[257];
    char *owned = nullptr;
    const char *name = rpazSubjectName(participant, identityHandle, local, sizeof(local), &owned, worker);
    const int32_t allowed = name != nullptr && PRESParticipant_isSubjectNameWhitelisted(participant, name) ? 1 : 0;
    if (owned != nullptr) ORXOsapiHeap_freeString(owned);
    return allowed;
}

void PRESParticipant_logRemoteSecurityEvent(struct PRESParticipant *participant, int32_t level, const char *function,
                                            const char *format, const struct MIGRtpsGuidPrefix *prefix,
                                            struct VRAKWorker *worker) noexcept
{
    const MIGRtpsGuid &local = participant->guid;
    char text[256];
    (void)ORXOsapiUtility_snprintf(text, sizeof(text), format, prefix->hostId, prefix->appId, prefix->instanceId,
                                   local.hostId, local.appId, local.instanceId);
    zeph::pres::detail::securityLog(participant, level, "ORX:Auth", function, text, worker);
}

int32_t PRESParticipant_postRemoteCredentialEventWithParams(struct PRESParticipant *participant,
                                                            const struct MIGRtpsGuidPrefix *prefix,
                                                            const struct VRAKWeakReference *securityRecord,
                                                            uint32_t kind, struct VRAKWorker *) noexcept
{
    static const char *const METHOD = "PRESParticipant_postRemoteCredentialEventWithParams";
    if (participant->remoteCredentialThread == nullptr) return 1;
    PRESParticipantRemoteCredentialCookie c;
    memset(&c, 0, sizeof(c));
    if (securityRecord != nullptr) c.securityRecord = *securityRecord;
    c.kind = kind;
    c.prefix = *prefix;
    c.participant = participant;
    if (PRESParticipant_postCredentialEvent(participant->remoteCredentialThread, &c, sizeof(c),
                                            "AUTHORIZE REMOTE PARTICIPANT") != 1) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                    "security event generator.");
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_authorizeRemoteParticipant(struct PRESParticipant *participant,
                                                   struct PRESRemoteParticipantSecurityRW *security,
                                                   const void *participantData, const void *discoverySampleInfo,
                                                   const struct MIGRtpsGuidPrefix *prefix,
                                                   struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_authorizeRemoteParticipant";
    const int32_t error = PRES_SECURITY_LOG_LEVEL_ERROR;
    security->state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_FAILED;
    if (!PRESParticipant_isRemoteSubjectNameWhitelisted(participant, security->remoteIdentityHandle, worker)) {
        PRESParticipant_logRemoteSecurityEvent(
            participant, error, METHOD,
            "unauthorized remote participant %x.%x.%x denied by subject name whitelist for local participant %x.%x.%x",
            prefix, worker);
        security->state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED_SUBJECT_NAME_WHITELIST;
        return 1;
    }
    if (!participant->disableSignatureValidation &&
        !securityCall(participant, &PRESSecurityPluginOperations::validateTrustedState, 0,
                      security->remoteIdentityHandle, security->handshakeHandle, discoverySampleInfo, worker)) {
        PRESParticipant_logRemoteSecurityEvent(participant, error, METHOD,
                                               "authenticated trusted state remote participant %x.%x.%x does not "
                                               "match the one received through discovery by local participant "
                                               "%x.%x.%x, removing participant...",
                                               prefix, worker);
        return 1;
    }
    PRESSecurityRemotePermissionsRequest request;
    memset(&request, 0, sizeof(request));
    request.permissionsHandleOut = &security->remotePermissionsHandle;
    request.sharedSecretHandleOut = &security->sharedSecretHandle;
    request.securityRecord = security;
    request.participantCryptoTokensMessageSample = &security->participantCryptoTokensMessage;
    request.handshakeHandle = security->handshakeHandle;
    request.identityHandle = security->remoteIdentityHandle;
    request.localHandles[0] = participant->security.localCryptoHandle;
    request.localHandles[1] = participant->security.localIdentityHandle;
    request.localHandles[2] = participant->security.localPermissionsHandle;
    request.participantData = participantData;
    request.localSecurityAttributes = &participant->security.allowUnauthenticatedParticipants;
    request.prefix = prefix;
    if (!securityCall(participant, &PRESSecurityPluginOperations::validateRemotePermissions, 0,
                      (const PRESSecurityRemotePermissionsRequest *)&request, worker)) {
        PRESParticipant_logRemoteSecurityEvent(participant, error, METHOD,
                                               "unauthorized remote participant %x.%x.%x denied by local participant "
                                               "%x.%x.%x",
                                               prefix, worker);
        security->state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED;
        return 1;
    }
    security->state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
    if (!PRESParticipant_postRemoteCredentialEventWithParams(participant, prefix, &security->credentialEventReference,
                                                             PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "An event for permissions validation.");
        security->state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED;
    }
    return 1;
}

int32_t PRESParticipant_checkUpdatedRemoteParticipantAccess(struct PRESParticipant *participant,
                                                            struct PRESRemoteParticipantSecurityRW *security,
                                                            const void *participantData,
                                                            const struct MIGRtpsGuidPrefix *prefix,
                                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_checkUpdatedRemoteParticipantAccess";
    if (!securityCall(participant, &PRESSecurityPluginOperations::checkRemoteParticipant, 0,
                      security->remotePermissionsHandle, prefix,
                      (const void *)&participant->security.allowUnauthenticatedParticipants, participantData, worker)) {
        PRESParticipant_logRemoteSecurityEvent(participant, PRES_SECURITY_LOG_LEVEL_ERROR, METHOD,
                                               "unauthorized remote participant %x.%x.%x denied by local participant "
                                               "%x.%x.%x",
                                               prefix, worker);
        security->state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED;
    }
    return 1;
}
