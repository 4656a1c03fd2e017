/* The admission of an authorized remote participant and the security
 * channel writes of its held messages. See RemoteParticipantHandshake.h.
 *
 * Admission holds the remote record (and, for a pending record, the
 * pending-authentication table) only while it changes the record, then
 * calls the service, the builtin endpoints, the credential event and
 * discovery with no cursor open.
 *
 * Discovery's tables lie below the participant exclusive area, so
 * admission runs with no area held. The handshake and the authentication
 * request complete on a receive thread inside the participant's area; they
 * post the admission (AdmissionCookie: the participant, the remote prefix
 * and the flags, all copied) to the participant's event thread. The event
 * reads the remote participant's data afresh from its record there: the
 * received sample and the record's buffers are only borrowed by the
 * listener and are gone or changed by then.
 */
#include <string.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/remoteParticipant/RemoteBuiltinEndpoints.h"
#include "disc/remoteParticipant/RemoteParticipantAssertSupport.h"
#include "disc/remoteParticipant/RemoteParticipantHandshake.h"
#include "disc/remoteParticipant/RemoteParticipant_impl.h"
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityEvents.h"
#include "pres/participant/RemoteParticipantSecurityFinalize.h"
#include "pres/participant/RemoteParticipantSecuritySwap.h"
#include "pres/securityChannel/SecurityChannel.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const AUTHORIZED_METHOD = "PRESParticipant_onAfterExistingRemoteParticipantAuthorized";
const char *const WRITE_METHOD = "PRESParticipant_writeToSecurityChannel";
const char *const ADMISSION_METHOD = "PRESParticipant_onRemoteParticipantAdmissionEvent";

#define ADM_GUID "(GUID: 0x%08X,0x%08X,0x%08X)"
#define ADM_GUID_ARGS(p) (p)->hostId, (p)->appId, (p)->instanceId

#define AdmLog(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                               \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PARTICIPANT, (WORKER), (METHOD), (TMPL), (FORMAT),             \
                           ##__VA_ARGS__)

/* A record of a remote table open on a started cursor. */
struct OpenRecord {
    VRAKCursor *cursor;
    PRESRemoteParticipantRW *rw;
};

void closeRecord(OpenRecord &r) noexcept
{
    if (r.rw != nullptr) VRAKCursor_finishReadWriteArea(r.cursor);
    if (r.cursor != nullptr) VRAKCursor_finish(r.cursor);
    r.rw = nullptr;
    r.cursor = nullptr;
}

/* The prefix's record of the table of perWorker, open (lockTable: the table
 * locked for the cursor's life); false when there is none. */
bool openByPrefix(OpenRecord &r, VRAKCursorPerWorker *perWorker, const char *table, const MIGRtpsGuidPrefix *prefix,
                  int32_t lockTable, VRAKWorker *worker) noexcept
{
    r.cursor = nullptr;
    r.rw = nullptr;
    if (perWorker == nullptr) return false;
    r.cursor = zeph::disc::detail::startCursor(perWorker, table, AUTHORIZED_METHOD, worker);
    if (r.cursor == nullptr) return false;
    if (lockTable && !VRAKCursor_lockTable(r.cursor, nullptr)) {
        closeRecord(r);
        return false;
    }
    if (VRAKCursor_gotoKeyEqual(r.cursor, nullptr, prefix)) {
        r.rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(r.cursor, nullptr));
        if (r.rw != nullptr) return true;
        AdmLog(ORX_LOG_BIT_ERROR, worker, AUTHORIZED_METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
               "Record associated with remote %s " ADM_GUID " in \"%s\" table.", "DP", ADM_GUID_ARGS(prefix), table);
    }
    closeRecord(r);
    return false;
}

/* What admission keeps of the record once it is released. */
struct Admission {
    PRESParticipant *participant;
    const MIGRtpsGuidPrefix *prefix;
    VRAKWorker *worker;
    VRAKWeakReference securityRecord;
    VRAKWeakReference remoteRecord;
    int32_t configReceived;
    bool fromPending;
};

/* The record steps: carry a pending record over, exchange the security
 * states of a re-authentication, restart the lease. PRES_RETURN_OK, or
 * the reason to fail. */
PRESReturnCode_t admitRecord(Admission &a, int32_t authenticated, int32_t reauthentication) noexcept
{
    OpenRecord pending = {nullptr, nullptr};
    a.fromPending = openByPrefix(pending, a.participant->remoteParticipantPendingAuthenticationCursor,
                                 zeph::disc::detail::PENDING_TABLE, a.prefix, 1, a.worker);
    OpenRecord regular = {nullptr, nullptr};
    if (!openByPrefix(regular, a.participant->remoteParticipantSecondCursor, zeph::disc::detail::REMOTE_TABLE, a.prefix,
                      0, a.worker)) {
        closeRecord(pending);
        if (a.fromPending) {
            (void)PRESParticipant_removePendingAuthenticationRemoteParticipant(a.participant, a.prefix, a.worker);
        }
        AdmLog(ORX_LOG_BIT_REMOTE, a.worker, AUTHORIZED_METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
               "Remote %s " ADM_GUID " no longer exists in \"%s\" table.", "DP", ADM_GUID_ARGS(a.prefix),
               zeph::disc::detail::REMOTE_TABLE);
        return PRES_RETURN_NOT_FOUND;
    }
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (a.fromPending && authenticated) {
        if (!PRESParticipant_moveRemoteParticipantFromPendingAuthenticationToRegularTableWithCursors(
                a.participant, regular.rw, pending.rw, pending.cursor, regular.cursor, a.worker)) {
            AdmLog(ORX_LOG_BIT_ERROR, a.worker, AUTHORIZED_METHOD, ORX_LOG_FAILURE_TEMPLATE,
                   "Move remote %s " ADM_GUID
                   " from remote participant pending authentication table to remote participant table.",
                   "DP", ADM_GUID_ARGS(a.prefix));
            reason = PRES_RETURN_ERROR;
        }
        pending.rw = nullptr; /* the move removed it */
    } else if (!a.fromPending && reauthentication &&
               zeph::disc::detail::validReference(regular.rw->reauthenticationSecurity)) {
        if (!PRESParticipant_swapSecurityStates(a.participant, &regular.rw->mainSecurity,
                                                &regular.rw->reauthenticationSecurity, a.worker)) {
            AdmLog(ORX_LOG_BIT_ERROR, a.worker, AUTHORIZED_METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                   "swap main security state and secondary security state");
            reason = PRES_RETURN_ERROR;
        } else if (!PRESParticipant_postRemoveRemoteParticipantSecurityEvent(
                       a.participant, &regular.rw->reauthenticationSecurity, a.worker)) {
            AdmLog(ORX_LOG_BIT_REMOTE, a.worker, AUTHORIZED_METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                   "Remote secondary %s record from table \"%s\" after reauthentication.", "DP",
                   zeph::disc::detail::SECURITY_TABLE);
        }
    }
    if (reason == PRES_RETURN_OK) {
        PRESParticipant_setRemoteParticipantLivelinessTs(a.participant, regular.rw, 0, 0);
        PRESParticipant_setRemoteParticipantLivelinessTs(a.participant, regular.rw, 0, 1);
        a.securityRecord = regular.rw->mainSecurity;
        a.configReceived = regular.rw->config.configReceived;
        (void)VRAKCursor_getWeakReference(regular.cursor, nullptr, &a.remoteRecord);
    }
    closeRecord(regular);
    closeRecord(pending);
    if (a.fromPending && !authenticated) {
        (void)PRESParticipant_removePendingAuthenticationRemoteParticipant(a.participant, a.prefix, a.worker);
        return PRES_RETURN_ERROR;
    }
    return reason;
}

bool removeOldEndpoints(Admission &a) noexcept
{
    const MIGRtpsGuid all = {a.prefix->hostId, a.prefix->appId, a.prefix->instanceId, 0};
    if (PRESParticipant_removeRemoteEndpointsFromService(a.participant, &all, 0, 0, a.worker)) return true;
    AdmLog(ORX_LOG_BIT_ERROR, a.worker, AUTHORIZED_METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
           "All endpoints associated with remote %s " ADM_GUID ".", "DP", ADM_GUID_ARGS(a.prefix));
    return false;
}

/* Discovery's answer; without its operation the participant is taken. */
bool discoveryAccepts(Admission &a, const PRESParticipantParameter *data) noexcept
{
    const PRESLocalParticipantConfigListener *listener = a.participant->localParticipantConfigListener;
    if (listener == nullptr || listener->onAfterRemoteParticipantAuthenticated == nullptr) return true;
    const MIGRtpsGuid guid = {a.prefix->hostId, a.prefix->appId, a.prefix->instanceId, 0x000001C1u};
    return listener->onAfterRemoteParticipantAuthenticated(listener, &guid, data, a.worker) != 0;
}

/* The steps after the record is released. */
PRESReturnCode_t admitToServices(Admission &a, const PRESParticipantParameter *data, int32_t authenticated,
                                 int32_t reauthentication) noexcept
{
    if ((reauthentication || a.fromPending) && !removeOldEndpoints(a)) return PRES_RETURN_ERROR;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_assertRemoteParticipantEndpoints(a.participant, &reason, a.prefix, data, nullptr, 0,
                                                          a.configReceived == 0 ? 1 : 0, a.worker)) {
        AdmLog(ORX_LOG_BIT_ERROR, a.worker, AUTHORIZED_METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
               "Remote %s " ADM_GUID " associations with builtin channels.", "DP", ADM_GUID_ARGS(a.prefix));
        return PRES_RETURN_ERROR;
    }
    if (authenticated &&
        !PRESParticipant_scheduleSecurityChannelWrite(a.participant, PRES_SECURITY_SERVICE_PARTICIPANT_CRYPTO_TOKENS,
                                                      &a.remoteRecord, 0, 0, a.worker)) {
        AdmLog(ORX_LOG_BIT_ERROR, a.worker, AUTHORIZED_METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "Crypto tokens.");
        return PRES_RETURN_ERROR;
    }
    if (zeph::disc::detail::validReference(a.securityRecord) &&
        !PRESParticipant_updateRemoteCredentialEvent(a.participant, a.prefix, &a.securityRecord, a.worker)) {
        AdmLog(ORX_LOG_BIT_ERROR, a.worker, AUTHORIZED_METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
               "Identity event");
        return PRES_RETURN_ERROR;
    }
    return discoveryAccepts(a, data) ? PRES_RETURN_OK : PRES_RETURN_NOT_FOUND;
}

/* ---- Security channel writes ---- */

/* When a written message gets its identity stamped: once (a resend keeps
 * it), for each write (the crypto tokens, written to one participant after
 * another), or never (the credential tokens, which the plug-ins fill
 * whole). */
enum class Stamp { ONCE, EACH_WRITE, NEVER };

struct HeldMessage {
    void *sample;
    bool resend;
    Stamp stamp;
    /* The put-off flag of a credential token, cleared once it is written;
     * null for the other messages. */
    int32_t *putOff;
};

/* The message of serviceId written for the security record: the one the
 * record holds, or the participant's own credential token (identity
 * credential, identity status, permissions credential); and whether it is
 * re-sent while it lasts. */
HeldMessage heldMessageOf(const PRESParticipant &participant, PRESRemoteParticipantSecurityRW &security,
                          uint32_t serviceId) noexcept
{
    const bool inProgress = security.state == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS;
    const PRESParticipantSecurity &own = participant.security;
    const HeldMessage none = {nullptr, false, Stamp::NEVER, nullptr};
    switch (serviceId) {
    case PRES_SECURITY_SERVICE_AUTH:
        return security.handshakeResendEnabled
                   ? HeldMessage{security.handshakeMessage, inProgress, Stamp::ONCE, nullptr}
                   : none;
    case PRES_SECURITY_SERVICE_AUTH_REQUEST_VENDOR:
    case PRES_SECURITY_SERVICE_AUTH_REQUEST:
        return inProgress ? HeldMessage{security.authenticationRequestMessage, true, Stamp::ONCE, nullptr} : none;
    case PRES_SECURITY_SERVICE_PARTICIPANT_CRYPTO_TOKENS:
        return HeldMessage{security.participantCryptoTokensMessage, false, Stamp::EACH_WRITE, nullptr};
    case PRES_SECURITY_SERVICE_IDENTITY_CREDENTIAL_TOKEN:
        return HeldMessage{own.identityCredentialTokenMessage, false, Stamp::NEVER,
                           &security.identityCredentialTokenPending};
    case PRES_SECURITY_SERVICE_IDENTITY_STATUS_TOKEN:
        return HeldMessage{own.identityStatusTokenMessage, false, Stamp::NEVER, &security.identityStatusTokenPending};
    case PRES_SECURITY_SERVICE_PERMISSIONS_CREDENTIAL_TOKEN:
        return HeldMessage{own.permissionsCredentialTokenMessage, false, Stamp::NEVER,
                           &security.permissionsCredentialTokenPending};
    default: return none;
    }
}

/* Writes the message of serviceId for the security record rw of prefix
 * through channel; 1 when it is to be re-sent later. */
int32_t writeHeldMessage(PRESParticipant *participant, PRESSecurityChannel *channel,
                         PRESRemoteParticipantSecurityRW *rw, const MIGRtpsGuidPrefix &prefix, uint32_t serviceId,
                         VRAKWorker *worker) noexcept
{
    const HeldMessage held = heldMessageOf(*participant, *rw, serviceId);
    if (held.sample == nullptr) return 0;
    const uint32_t bit = 1u << serviceId;
    bool stamped = held.stamp == Stamp::NEVER || (held.stamp == Stamp::ONCE && (rw->stampedMessages & bit) != 0);
    if (!stamped &&
        PRESSecurityChannel_generateSampleMetaData(channel, serviceId, held.sample, nullptr, &prefix, worker)) {
        if (held.stamp == Stamp::ONCE) rw->stampedMessages |= bit;
        stamped = true;
    }
    if (!stamped || !PRESSecurityChannel_write(channel, nullptr, serviceId, &prefix, nullptr, held.sample, worker)) {
        AdmLog(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
               "%s message to remote %s " ADM_GUID ".", PRESParticipant_getSecurityServiceName(serviceId), "DP",
               ADM_GUID_ARGS(&prefix));
    } else if (held.putOff != nullptr) {
        *held.putOff = 0;
    }
    return held.resend ? 1 : 0;
}

/* ---- Admission posted to the event thread ---- */

/* What an admission event carries, copied at the post. */
struct AdmissionCookie {
    PRESParticipant *participant;
    MIGRtpsGuidPrefix prefix;
    int32_t reauthentication;
    int32_t origin; /* PRES_ADMISSION_AFTER_* */
};
static_assert(sizeof(AdmissionCookie) <= ORX_EVENT_COOKIE_SIZE, "the admission fits an event cookie");

/* A participant shutting down admits no one: the event is dropped. The
 * state is written under the participant's area. */
bool participantAdmits(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        AdmLog(ORX_LOG_BIT_ERROR, worker, ADMISSION_METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Taking semaphore.");
        return false;
    }
    const bool admits = participant->state < PRES_PARTICIPANT_STATE_WOKEN_FOR_SHUTDOWN;
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        AdmLog(ORX_LOG_BIT_ERROR, worker, ADMISSION_METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
               "Release semaphore.");
    }
    return admits;
}

/* The remote participant's data from its record (the pending one first, as
 * admission takes it), copied whole into data; false when the prefix has
 * no record any more. */
bool copyAdmittedData(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix, PRESParticipantParameter *data,
                      VRAKWorker *worker) noexcept
{
    OpenRecord r = {nullptr, nullptr};
    if (!openByPrefix(r, participant->remoteParticipantPendingAuthenticationCursor, zeph::disc::detail::PENDING_TABLE,
                      prefix, 0, worker) &&
        !openByPrefix(r, participant->remoteParticipantSecondCursor, zeph::disc::detail::REMOTE_TABLE, prefix, 0,
                      worker)) {
        return false;
    }
    const bool copied = PRESParticipant_copyRemoteParticipantPropertyFromRw(participant, data, r.rw, 1, 1, worker) != 0;
    closeRecord(r);
    if (!copied) {
        AdmLog(ORX_LOG_BIT_ERROR, worker, ADMISSION_METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
               "participant record to remote participant property.");
    }
    return copied;
}

/* The outcome lines of the operation that completed the authorization. */
void logAdmission(const AdmissionCookie &a, int32_t admitted, PRESReturnCode_t reason, VRAKWorker *worker) noexcept
{
    const bool request = a.origin == PRES_ADMISSION_AFTER_AUTH_REQUEST;
    const char *method = request ? "PRESParticipant_processAuthRequest" : "PRESParticipant_processHandshake";
    const MIGRtpsGuidPrefix &p = a.prefix;
    const uint32_t oid = zeph::disc::detail::PARTICIPANT_OBJECT_ID;
    if (admitted) {
        AdmLog(ORX_LOG_BIT_REMOTE, worker, method, ORX_LOG_AUTHENTICATION_TEMPLATE,
               "Authentication and authorization completed for remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).%s", "DP",
               p.hostId, p.appId, p.instanceId, oid, request ? " No handshake necessary." : "");
    } else if (reason == PRES_RETURN_NOT_FOUND) {
        AdmLog(ORX_LOG_BIT_REMOTE, worker, method, ORX_LOG_FAILED_TO_AUTHENTICATE_TEMPLATE,
               "Authentication and authorization completed for remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X), but it "
               "no longer exists.",
               "DP", p.hostId, p.appId, p.instanceId, oid);
    } else if (request) {
        AdmLog(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_AUTHENTICATE_TEMPLATE,
               "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) completed, but authorization failed to complete.", "DP",
               p.hostId, p.appId, p.instanceId, oid);
    } else {
        AdmLog(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_AUTHENTICATE_TEMPLATE,
               zeph::disc::detail::HANDSHAKE_ADMISSION_FAILED, "DP", p.hostId, p.appId, p.instanceId, oid);
    }
}

/* On the participant's event thread, with no area held. Never re-arms. */
int32_t onAdmissionEvent(const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *, const ORXNtpTime *,
                         const ORXNtpTime *, const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    AdmissionCookie a;
    memcpy(&a, cookie->u.bytes, sizeof(a));
    if (!participantAdmits(a.participant, worker)) return 0;
    PRESParticipantParameter data;
    memset(&data, 0, sizeof(data));
    char partition[256];
    PRESParticipantParameter_setPartitionBuffer(&data, partition);
    PRESReturnCode_t reason = PRES_RETURN_NOT_FOUND;
    int32_t admitted = 0;
    if (copyAdmittedData(a.participant, &a.prefix, &data, worker)) {
        reason = PRES_RETURN_ERROR;
        admitted = PRESParticipant_onAfterExistingRemoteParticipantAuthorized(a.participant, &reason, &a.prefix, &data,
                                                                              1, a.reauthentication, worker);
    }
    logAdmission(a, admitted, reason, worker);
    return 0;
}

ORXEventListener ADMISSION_LISTENER = {onAdmissionEvent};

} // namespace

int32_t PRESParticipant_postRemoteParticipantAdmission(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix,
                                                       int32_t reauthentication, int32_t origin,
                                                       VRAKWorker *worker) noexcept
{
    AdmissionCookie a;
    memset(&a, 0, sizeof(a));
    a.participant = participant;
    a.prefix = *prefix;
    a.reauthentication = reauthentication ? 1 : 0;
    a.origin = origin;
    /* Every post is an event of its own: no admission replaces another. */
    if (zeph::disc::detail::postEventNow(participant, &ADMISSION_LISTENER, &a, sizeof(a), 0,
                                         "ADMIT REMOTE PARTICIPANT")) {
        return 1;
    }
    AdmLog(ORX_LOG_BIT_ERROR, worker, ADMISSION_METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE,
           "Admission of remote %s " ADM_GUID ".", "DP", ADM_GUID_ARGS(prefix));
    return 0;
}

int32_t PRESParticipant_onAfterExistingRemoteParticipantAuthorized(
    PRESParticipant *participant, PRESReturnCode_t *failReason, const MIGRtpsGuidPrefix *prefix,
    const PRESParticipantParameter *data, int32_t authenticated, int32_t reauthentication, VRAKWorker *worker) noexcept
{
    Admission a;
    memset(&a, 0, sizeof(a));
    a.participant = participant;
    a.prefix = prefix;
    a.worker = worker;
    if (reauthentication) {
        AdmLog(ORX_LOG_BIT_REMOTE, worker, AUTHORIZED_METHOD, ORX_LOG_DELETE_TEMPLATE,
               "Remote %s " ADM_GUID " endpoints.", "DP", ADM_GUID_ARGS(prefix));
    }
    /* The security records have no area of their own: a re-authentication
     * exchanges their states under the participant's area, where the
     * credential checks read them. */
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        reason = admitRecord(a, authenticated, reauthentication);
        if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
            AdmLog(ORX_LOG_BIT_ERROR, worker, AUTHORIZED_METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                   "Release semaphore.");
            reason = PRES_RETURN_ERROR;
        }
    } else {
        AdmLog(ORX_LOG_BIT_ERROR, worker, AUTHORIZED_METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
               "Taking semaphore.");
    }
    if (reason == PRES_RETURN_OK) reason = admitToServices(a, data, authenticated, reauthentication);
    if (failReason != nullptr) *failReason = reason;
    if (reason == PRES_RETURN_OK) {
        AdmLog(ORX_LOG_BIT_REMOTE, worker, AUTHORIZED_METHOD, ORX_LOG_SUCCESS_TEMPLATE,
               "Remote %s " ADM_GUID " successfully authorized.", "DP", ADM_GUID_ARGS(prefix));
        return 1;
    }
    AdmLog(ORX_LOG_BIT_ERROR, worker, AUTHORIZED_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
           "Failed to authorize remote %s " ADM_GUID ".", "DP", ADM_GUID_ARGS(prefix));
    if (reason == PRES_RETURN_NOT_FOUND && zeph::disc::detail::validReference(a.securityRecord) &&
        !PRESParticipant_removeRemoteParticipant(participant, nullptr, prefix, worker)) {
        AdmLog(ORX_LOG_BIT_ERROR, worker, AUTHORIZED_METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
               "Remote %s " ADM_GUID " and its endpoints.", "DP", ADM_GUID_ARGS(prefix));
    }
    return 0;
}

int32_t PRESParticipant_writeToSecurityChannel(PRESParticipant *participant, const VRAKWeakReference *remoteParticipant,
                                               uint32_t securitySlot, uint32_t serviceId, VRAKWorker *worker) noexcept
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        AdmLog(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Taking semaphore.");
        return 0;
    }
    /* Read under the area, where the channel is attached and detached. */
    auto *channel = static_cast<PRESSecurityChannel *>(participant->securityChannel);
    if (channel == nullptr) {
        (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea);
        return 0;
    }
    int32_t resend = 0;
    OpenRecord remote = {nullptr, nullptr};
    VRAKCursorPerWorker *const tables[2] = {participant->remoteParticipantPendingAuthenticationCursor,
                                            participant->remoteParticipantCursor};
    const char *const names[2] = {zeph::disc::detail::PENDING_TABLE, zeph::disc::detail::REMOTE_TABLE};
    for (int i = 0; i < 2 && remote.rw == nullptr; ++i) {
        if (tables[i] == nullptr) continue;
        remote.cursor = zeph::disc::detail::startCursor(tables[i], names[i], WRITE_METHOD, worker);
        if (remote.cursor == nullptr) continue;
        if (VRAKCursor_gotoWeakReference(remote.cursor, nullptr, remoteParticipant)) {
            remote.rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(remote.cursor, nullptr));
        }
        if (remote.rw == nullptr) closeRecord(remote);
    }
    const void *key = remote.rw != nullptr ? VRAKCursor_getKeyFnc(remote.cursor) : nullptr;
    const VRAKWeakReference security = remote.rw == nullptr ? VRAKWeakReference{}
                                       : securitySlot == PRES_PARTICIPANT_SECURITY_SLOT_REAUTHENTICATION
                                           ? remote.rw->reauthenticationSecurity
                                           : remote.rw->mainSecurity;
    VRAKCursor *securityCursor = nullptr;
    if (key != nullptr && zeph::disc::detail::validReference(security)) {
        MIGRtpsGuidPrefix prefix;
        memcpy(&prefix, key, sizeof(prefix));
        securityCursor = zeph::disc::detail::startCursor(participant->remoteParticipantSecurityCursor,
                                                         zeph::disc::detail::SECURITY_TABLE, WRITE_METHOD, worker);
        auto *rw = securityCursor != nullptr && VRAKCursor_gotoWeakReference(securityCursor, nullptr, &security)
                       ? static_cast<PRESRemoteParticipantSecurityRW *>(
                             VRAKCursor_modifyReadWriteArea(securityCursor, nullptr))
                       : nullptr;
        if (rw != nullptr) resend = writeHeldMessage(participant, channel, rw, prefix, serviceId, worker);
        if (rw != nullptr) VRAKCursor_finishReadWriteArea(securityCursor);
    }
    if (securityCursor != nullptr) VRAKCursor_finish(securityCursor);
    closeRecord(remote);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        AdmLog(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", "Release semaphore.");
    }
    return resend;
}
