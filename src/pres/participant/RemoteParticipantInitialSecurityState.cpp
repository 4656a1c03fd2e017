/* The first security state of a remote participant. See
 * RemoteParticipantInitialSecurityState.h. */
#include "pres/participant/RemoteParticipantInitialSecurityState.h"

#include <stdlib.h>
#include <string.h>

#include "clock/Clock.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantAuthorization.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityEvents.h"
#include "pres/participant/RemoteParticipantSecurityInfo.h"
#include "pres/participant/RemoteParticipantSecurityMatching.h"
#include "pres/participant/SecurityPluginOperations_impl.h"
#include "vrak/table/Cursor.h"

using zeph::pres::detail::securityCall;

namespace {

const char *const RPIS_METHOD = "PRESParticipant_getRemoteParticipantInitialSecurityState";
const char *const RPIS_TABLE = "remoteParticipantSecurity";

/* One run: the request, the open record and what was decided so far. */
struct RpisRun {
    struct PRESParticipant *participant;
    const PRESRemoteParticipantSecurityStateRequest *request;
    PRESRemoteParticipantSecurityRW *rw;
    VRAKWeakReference reference;
    int32_t unauthenticatedAllowed;
    struct VRAKWorker *worker;
};

const char *rpisKindName(const RpisRun &run) noexcept
{
    return run.request->reauthentication || run.request->pendingMode ? "REAUTHENTICATION" : "MAIN";
}

/* Reads a decimal number of at most 0xFFFF at text; false when none. */
bool rpisReadNumber(const char *text, uint8_t *byte) noexcept
{
    if (*text < '0' || *text > '9') return false;
    char *end = nullptr;
    const unsigned long value = strtoul(text, &end, 10);
    if (end == text || value > 0xFFFFul) return false;
    *byte = (uint8_t)value;
    return true;
}

bool rpisIsTrue(const char *value) noexcept
{
    return value != nullptr && (strcmp(value, "1") == 0 || strcmp(value, "true") == 0 || strcmp(value, "yes") == 0);
}

/* The participant is neither admitted unauthenticated nor refused at once:
 * its time-out is posted so that it goes when authentication does not
 * complete; when the post fails, it goes now. */
bool rpisPostTimeout(RpisRun &run) noexcept
{
    const PRESRemoteParticipantSecurityStateRequest &r = *run.request;
    const VRAKWeakReference &remote = r.remoteParticipant;
    if (PRESParticipant_postCheckAuthenticationTimeoutEvent(run.participant, &remote, run.unauthenticatedAllowed,
                                                            r.reauthentication || r.pendingMode, run.worker)) {
        return true;
    }
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPIS_METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                                "Authentication timeout event for %s (GUID: 0x%08X,0x%08X,0x%08X).", "DP",
                                r.prefix->hostId, r.prefix->appId, r.prefix->instanceId);
    if (!r.reauthentication && !r.pendingMode) {
        (void)PRESParticipant_postRemoveRemoteParticipantByPrefixEvent(run.participant, r.prefix, run.worker);
    }
    return false;
}

/* The steps before identity validation: a participant without token or
 * with mismatching security info. false: the run ends here. */
bool rpisAdmissionChecks(RpisRun &run) noexcept
{
    const PRESRemoteParticipantSecurityStateRequest &r = *run.request;
    static const char *const NO_TOKEN = "unauthenticated remote participant %x.%x.%x denied";
    static const char *const MISMATCH = "security info for authenticated remote participant %x.%x.%x  does not match "
                                        "the one for local participant %x.%x.%x. Dropping participant announcement...";
    const bool hasToken = r.identityToken != nullptr;
    PRESRemoteParticipantSecurityView none;
    memset(&none, 0, sizeof(none));
    const bool matching =
        hasToken && PRESParticipant_checkSecurityInfoMatchingOfView(
                        run.participant, r.securityView != nullptr ? r.securityView : &none, r.prefix, run.worker);
    if (hasToken && matching) return rpisPostTimeout(run);
    if (run.unauthenticatedAllowed) {
        (void)PRESParticipant_allowUnauthenticatedRemoteParticipant(run.participant, &run.rw->state, r.prefix,
                                                                    run.worker);
        return false;
    }
    (void)rpisPostTimeout(run);
    PRESParticipant_logRemoteSecurityEvent(run.participant,
                                           hasToken ? PRES_SECURITY_LOG_LEVEL_ERROR : PRES_SECURITY_LOG_LEVEL_WARNING,
                                           RPIS_METHOD, hasToken ? MISMATCH : NO_TOKEN, r.prefix, run.worker);
    return false;
}

/* A blank handshake sample of the security channel in the record. */
bool rpisTakeHandshakeSample(RpisRun &run) noexcept
{
    const PRESParticipantRemoteOperations *ops = run.participant->remoteOperations;
    if (run.participant->securityChannel == nullptr || ops == nullptr || ops->getSecurityChannelSample == nullptr) {
        return true;
    }
    if (run.rw->handshakeMessage != nullptr && ops->returnSecurityChannelSample != nullptr) {
        ops->returnSecurityChannelSample(run.participant, run.rw->handshakeMessage, PRES_SECURITY_SERVICE_AUTH,
                                         run.worker);
    }
    run.rw->handshakeMessage = ops->getSecurityChannelSample(run.participant, PRES_SECURITY_SERVICE_AUTH, run.worker);
    run.rw->stampedMessages &= ~(1u << PRES_SECURITY_SERVICE_AUTH);
    if (run.rw->handshakeMessage == nullptr) {
        const MIGRtpsGuidPrefix &p = *run.request->prefix;
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPIS_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Handshake message sample from remote %s (GUID: 0x%08X,0x%08X,0x%08X).", "DP",
                                    p.hostId, p.appId, p.instanceId);
        return false;
    }
    return true;
}

/* Handshake results 4 and 5: the messages scheduled for resending. false
 * when a schedule failed (logged). */
bool rpisScheduleHandshake(RpisRun &run, int32_t result) noexcept
{
    const PRESRemoteParticipantSecurityStateRequest &r = *run.request;
    const MIGRtpsGuidPrefix &p = *r.prefix;
    const int32_t reauthentication = r.reauthentication || r.pendingMode;
    if (run.rw->handshakeHandle != nullptr) {
        run.rw->handshakeResendEnabled = 1;
        run.rw->handshakeMessagePending = 1;
        const bool toMain = r.pendingMode && result == PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE;
        if (!PRESParticipant_scheduleSecurityChannelWrite(run.participant, PRES_SECURITY_SERVICE_AUTH,
                                                          toMain ? &r.mainRecord : &r.remoteParticipant,
                                                          reauthentication, 0, run.worker)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPIS_METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                        "AUTH REQUEST message to %s (GUID: 0x%08X,0x%08X,0x%08X / Kind: %s).", "DP",
                                        p.hostId, p.appId, p.instanceId, rpisKindName(run));
            return false;
        }
    }
    if (result == PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE) {
        run.rw->state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED;
        return true;
    }
    run.rw->state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS;
    if (!reauthentication && run.rw->authenticationRequestMessage != nullptr &&
        !PRESParticipant_scheduleSecurityChannelWrite(run.participant, PRES_SECURITY_SERVICE_AUTH_REQUEST,
                                                      &r.remoteParticipant, 0, 0, run.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPIS_METHOD, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                    "AUTH REQUEST for remote %s (GUID: 0x%08X,0x%08X,0x%08X / Kind: %s).", "DP",
                                    p.hostId, p.appId, p.instanceId, rpisKindName(run));
        return false;
    }
    return true;
}

/* Identity validation and what its result leads to. */
void rpisValidateIdentity(RpisRun &run) noexcept
{
    const PRESRemoteParticipantSecurityStateRequest &r = *run.request;
    const MIGRtpsGuidPrefix &p = *r.prefix;
    PRESRemoteParticipantProductInfo product = r.productInfo;
    PRESParticipant_applyRemoteCompatibilityVersion(run.participant, product.productVersion, r.properties, r.prefix);
    PRESSecurityRemoteIdentityRequest identity;
    memset(&identity, 0, sizeof(identity));
    identity.identityHandleOut = &run.rw->remoteIdentityHandle;
    identity.handshakeHandleOut = &run.rw->handshakeHandle;
    identity.authRequestMessageSample = &run.rw->authenticationRequestMessage;
    identity.handshakeSample = run.rw->handshakeMessage;
    identity.authRequestToken = r.authRequestToken;
    identity.localIdentityHandle = run.participant->security.localIdentityHandle;
    identity.identityToken = r.identityToken;
    identity.prefix = r.prefix;
    identity.localParticipantData = &run.participant->serializedBigEndian;
    identity.productInfo = &product;
    const int32_t result = securityCall(run.participant, &PRESSecurityPluginOperations::validateRemoteIdentity,
                                        (int32_t)PRES_SECURITY_VALIDATION_FAILED,
                                        (const PRESSecurityRemoteIdentityRequest *)&identity, run.worker);
    run.rw->lastHandshakeResult = (uint32_t)result;
    switch (result) {
    case PRES_SECURITY_VALIDATION_OK: run.rw->state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED; return;
    case PRES_SECURITY_VALIDATION_FAILED:
        PRESParticipantLog_paramMsg(
            run.unauthenticatedAllowed ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, RPIS_METHOD,
            ORX_LOG_FAILED_TO_GET_TEMPLATE,
            "Pre-authenticated remote %s (GUID: 0x%08X,0x%08X,0x%08X/ Kind: %s) security state.", "DP", p.hostId,
            p.appId, p.instanceId, rpisKindName(run));
        if (run.unauthenticatedAllowed) {
            (void)PRESParticipant_allowUnauthenticatedRemoteParticipant(run.participant, &run.rw->state, r.prefix,
                                                                        run.worker);
        }
        return;
    case PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE:
    case PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE: (void)rpisScheduleHandshake(run, result); return;
    default:
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPIS_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                    "Unexpected validation result for remote %s (GUID: 0x%08X,0x%08X,0x%08X): %d.",
                                    "DP", p.hostId, p.appId, p.instanceId, result);
        return;
    }
}

/* Authorization of a completed authentication; a refused new participant
 * is removed, a refused re-authentication loses its security record. */
void rpisAuthorize(RpisRun &run) noexcept
{
    const PRESRemoteParticipantSecurityStateRequest &r = *run.request;
    const MIGRtpsGuidPrefix &p = *r.prefix;
    PRESRemoteParticipant_checkAuthenticationTimeBasedLogging(run.participant, &run.rw->authenticationStartTime,
                                                              r.prefix, run.worker);
    (void)PRESParticipant_authorizeRemoteParticipant(run.participant, run.rw, r.participantData, r.discoverySampleInfo,
                                                     r.prefix, run.worker);
    if (run.rw->state == PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED) return;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPIS_METHOD, ORX_LOG_FAILURE_TEMPLATE,
                                "Authorize remote %s (GUID: 0x%08X,0x%08X,0x%08X / Kind: %s).", "DP", p.hostId, p.appId,
                                p.instanceId, rpisKindName(run));
    if (r.reauthentication || r.pendingMode) {
        VRAKWeakReference record = run.reference;
        (void)PRESParticipant_postRemoveRemoteParticipantSecurityEvent(run.participant, &record, run.worker);
    } else {
        (void)PRESParticipant_postRemoveRemoteParticipantByPrefixEvent(run.participant, r.prefix, run.worker);
    }
}

/* Steps on the new record's area. */
void rpisDecide(RpisRun &run) noexcept
{
    memset(run.rw, 0, sizeof(*run.rw));
    run.rw->state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED;
    run.rw->lastHandshakeResult = 1;
    run.rw->credentialEventReference = run.reference;
    if (!rpisAdmissionChecks(run) || !rpisTakeHandshakeSample(run)) return;
    if (PRESParticipant_isAuthenticationTimed(run.participant))
        (void)ORXClock_getTime(run.participant->clock, &run.rw->authenticationStartTime);
    rpisValidateIdentity(run);
    if (run.rw->state == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED) rpisAuthorize(run);
}

} // namespace

void PRESParticipant_applyRemoteCompatibilityVersion(const struct PRESParticipant *participant,
                                                     uint8_t productVersion[4],
                                                     const struct PRESSequenceProperty *properties,
                                                     const struct MIGRtpsGuidPrefix *prefix) noexcept
{
    if (properties == nullptr ||
        !rpisIsTrue(PRESSequenceProperty_getValue(&participant->property.propertyList,
                                                  PRES_PARTICIPANT_ACCEPT_REMOTE_COMPATIBILITY_VERSION_PROPERTY))) {
        return;
    }
    const char *version =
        PRESSequenceProperty_getValue(properties, PRES_PARTICIPANT_REMOTE_COMPATIBILITY_VERSION_PROPERTY);
    if (version == nullptr || strnlen(version, 5) <= 4) return;
    const MIGRtpsGuidPrefix &p = *prefix;
    if (version[1] != '.' || version[3] != '.') {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPIS_METHOD, ORX_LOG_FAILURE_TEMPLATE,
                                    "Unexpected format for Trust Plugins compatibility_mode version while "
                                    "authenticating remote %s (GUID: 0x%08X,0x%08X,0x%08X).",
                                    "DP", p.hostId, p.appId, p.instanceId);
    }
    static const char *const WHAT[3] = {"Major revision", "Minor revision", "Release version"};
    for (int i = 0; i < 3; ++i) {
        if (!rpisReadNumber(version + 2 * i, &productVersion[i])) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPIS_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        "%s while authenticating remote %s (GUID: 0x%08X,0x%08X,0x%08X).", WHAT[i],
                                        "DP", p.hostId, p.appId, p.instanceId);
        }
    }
}

int32_t PRESParticipant_getRemoteParticipantInitialSecurityState(
    struct PRESParticipant *participant, struct VRAKWeakReference *securityRecord, int32_t *alreadyExisted,
    const struct PRESRemoteParticipantSecurityStateRequest *request, struct VRAKWorker *worker) noexcept
{
    *alreadyExisted = 0;
    memset(securityRecord, 0, sizeof(*securityRecord));
    if (PRESParticipant_getSecurityPluginOperations(participant) == nullptr) {
        return PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED;
    }
    const bool reauthentication = request->reauthentication || request->pendingMode;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(reauthentication ? participant->remoteParticipantSecuritySecondCursor
                                                     : participant->remoteParticipantSecurityCursor,
                                    RPIS_TABLE, 1, RPIS_METHOD, worker);
    if (cursor == nullptr) return -1;
    const PRESRemoteParticipantSecurityKey key = {
        *request->prefix, reauthentication ? PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION
                                           : PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN};
    PRESRemoteParticipantSecurityRO readOnly;
    memset(&readOnly, 0, sizeof(readOnly));
    readOnly.remoteParticipant = request->remoteParticipant;
    readOnly.productVersion = (uint32_t)request->productInfo.productVersion[0] << 24 |
                              (uint32_t)request->productInfo.productVersion[1] << 16 |
                              (uint32_t)request->productInfo.productVersion[2] << 8 |
                              (uint32_t)request->productInfo.productVersion[3];
    readOnly.vendorId = request->productInfo.vendorId;
    RpisRun run = {participant, request, nullptr, {}, 0, worker};
    run.rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        cursor, nullptr, alreadyExisted, &run.reference, &key, &readOnly, nullptr));
    int32_t state = -1;
    if (run.rw == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPIS_METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                    "\"%s\" table.", RPIS_TABLE);
    } else if (*alreadyExisted) {
        state = run.rw->state;
        VRAKCursor_finishReadWriteArea(cursor);
    } else {
        run.unauthenticatedAllowed = participant->security.allowUnauthenticatedParticipants && !reauthentication;
        rpisDecide(run);
        state = run.rw->state;
        *securityRecord = run.reference;
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_unlockTable(cursor);
    VRAKCursor_finish(cursor);
    return state;
}
