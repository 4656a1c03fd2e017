/* Security token messages of remote participants. See
 * RemoteParticipantTokens.h.
 *
 * The four handlers share one start (tkOpen: the message checked, the
 * sender's security record found and its read-write area opened) and one
 * end (tkClose); what differs is the handle given to the plug-ins and what
 * follows a taken token. The read-only area is read only by the key
 * revision handler (the sender's vendor).
 */
#include "disc/remoteParticipant/RemoteParticipantTokens.h"
#include "disc/remoteParticipant/RemoteParticipant_impl.h"

#include <string.h>

#include "disc/remoteParticipant/RemoteParticipantHandshake.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantCredential.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/RemoteParticipantAuthorization.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/SecurityPluginOperations.h"
#include "pres/securityChannel/SecurityChannel.h"
#include "vrak/table/Cursor.h"

namespace {

using zeph::disc::detail::SECURITY_TABLE;

// Moves security tokens between remote participants and the security plug-ins. For a received
// token, a TkCall carries the state from tkFind through tkOpen to the step that hands the sample
// to a plug-in, and tkClose then releases whatever was acquired. Credential tokens also post an
// event once the plug-in has accepted them. The sending direction uses no TkCall: it copies the
// remote participant's record, looks at the put-off flag and posts a local credential event.
#define TK_GUID "(GUID: 0x%08X,0x%08X,0x%08X)"
// The argument is expanded three times, so pass a plain object without side effects. The three
// words fill the three conversions of TK_GUID in order.
#define TK_GUID_ARGS(p) (p).hostId, (p).appId, (p).instanceId
// The ## before __VA_ARGS__ drops the preceding comma when a format has no arguments.
#define TkLog(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                                \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PARTICIPANT, (WORKER), (METHOD), (TMPL), (FORMAT),             \
                           ##__VA_ARGS__)

/* One handled message. */
struct TkCall {
    PRESParticipant *participant;
    const PRESParticipantReceivedSecurityMessage *message;
    // Name of the public function being served, so that lines logged by the shared helpers name
    // the entry point and not the helper.
    const char *method;
    // Sender's prefix; all zero until tkFind has accepted the message.
    MIGRtpsGuidPrefix prefix;
    // Null until tkFind starts it and again after tkClose; tkClose relies on this to know whether
    // there is a cursor to finish.
    VRAKCursor *cursor;
    // Obtained from the cursor on the found record, so use it only before tkClose. It may be null
    // even after tkFind succeeded.
    const PRESRemoteParticipantSecurityRO *readOnly;
    PRESRemoteParticipantSecurityRW *rw; /* open area, or null */
    VRAKWorker *worker;
};

// The result may be null, and so may single entries of the table, so callers test both before
// calling through it.
const PRESSecurityPluginOperations *tkOperations(const TkCall &c) noexcept
{
    return PRESParticipant_getSecurityPluginOperations(c.participant);
}

/* Positions the cursor on the sender's record; false (logged at level)
 * when the message is refused or the record is missing. */
bool tkFind(TkCall &c, int32_t notFoundLevel) noexcept
{
    // This check comes first: the prefix used for the lookup below is taken from the message's own
    // header, so a refused message must not get as far as choosing a record.
    if (!PRESParticipant_checkReceivedSecurityMessage(c.participant, c.message, c.method, c.worker)) return false;
    const MIGRtpsGuid &source = c.message->header->sourceGuid;
    c.prefix = {source.hostId, source.appId, source.instanceId};
    c.cursor = zeph::disc::detail::startCursor(c.participant->remoteParticipantSecurityCursor, SECURITY_TABLE, false,
                                               c.method, c.worker);
    if (c.cursor == nullptr) return false;
    // The last argument 0 also accepts a record pending removal when there is no MAIN one; the
    // sending function below passes 1 to insist on MAIN.
    if (!PRESParticipant_gotoRemoteParticipant(c.cursor, &c.prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 0)) {
        TkLog(notFoundLevel, c.worker, c.method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
              "Remote %s " TK_GUID " key in \"%s\" table.", "DP", TK_GUID_ARGS(c.prefix), SECURITY_TABLE);
        // The cursor stays started on this path. Callers therefore run tkClose whether or not
        // tkFind succeeded.
        return false;
    }
    // A null area is not a failure here, because only the key revision handler needs it and tests
    // it itself.
    c.readOnly = static_cast<const PRESRemoteParticipantSecurityRO *>(VRAKCursor_getReadOnlyAreaFnc(c.cursor));
    return true;
}

/* Opens the record's read-write area; false logged with tmpl. */
bool tkOpen(TkCall &c, const ORXLogMessage *tmpl) noexcept
{
    // From here until tkClose the area is held open, including during the plug-in calls. The
    // record must already have been found, since the cursor's position decides which area opens.
    c.rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(c.cursor, nullptr));
    if (c.rw != nullptr) return true;
    TkLog(ORX_LOG_BIT_ERROR, c.worker, c.method, tmpl, "Remote %s " TK_GUID " record in \"%s\" table.", "DP",
          TK_GUID_ARGS(c.prefix), SECURITY_TABLE);
    return false;
}

// Ends a call from any stage: with a refused message both pointers are null and nothing happens,
// with a missing record only the cursor is finished. The area is finished before the cursor it
// belongs to, and clearing both pointers makes a second call harmless.
void tkClose(TkCall &c) noexcept
{
    if (c.rw != nullptr) VRAKCursor_finishReadWriteArea(c.cursor);
    if (c.cursor != nullptr) VRAKCursor_finish(c.cursor);
    c.rw = nullptr;
    c.cursor = nullptr;
}

TkCall tkCall(PRESParticipant *participant, const PRESParticipantReceivedSecurityMessage *message, const char *method,
              VRAKWorker *worker) noexcept
{
    TkCall c;
    // Zeroing is required, not cosmetic: tkClose would otherwise act on indeterminate cursor and
    // area pointers when tkFind returns early.
    memset(&c, 0, sizeof(c));
    c.participant = participant;
    c.message = message;
    c.method = method;
    c.worker = worker;
    return c;
}

// Expects the read-write area to be open, as it reads the handle from there without a test.
void tkCryptoTokens(TkCall &c) noexcept
{
    // Without a crypto handle there is nothing to attach the tokens to; they are dropped and not
    // stored for later.
    if (c.rw->cryptoHandle == nullptr) {
        TkLog(ORX_LOG_BIT_ERROR, c.worker, c.method, ORX_LOG_FAILURE_TEMPLATE,
              "Received crypto tokens from unregistered %s  " TK_GUID ".", "DP", TK_GUID_ARGS(c.prefix));
        return;
    }
    const PRESSecurityPluginOperations *operations = tkOperations(c);
    // A missing table, a missing entry and a refusal by the plug-in all end in the same log line.
    // The evaluation order keeps the call from being reached through a null pointer.
    if (operations == nullptr || operations->setRemoteParticipantCryptoTokens == nullptr ||
        !operations->setRemoteParticipantCryptoTokens(c.participant, c.rw->cryptoHandle,
                                                      c.participant->security.localCryptoHandle, c.message->sample,
                                                      c.worker)) {
        TkLog(ORX_LOG_BIT_ERROR, c.worker, c.method, ORX_LOG_FAILED_TO_SET_TEMPLATE,
              "Remote %s " TK_GUID " crypto tokens.", "DP", TK_GUID_ARGS(c.prefix));
    }
}

// Unlike the other token steps, this one opens the read-write area itself, after the vendor test,
// so a message from another vendor never opens it.
void tkKeyRevisionTokens(TkCall &c) noexcept
{
    if (c.readOnly == nullptr) {
        TkLog(ORX_LOG_BIT_ERROR, c.worker, c.method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Read-only area in %s",
              SECURITY_TABLE);
        return;
    }
    // The vendor comes from the stored record, not from the message being handled.
    if (c.readOnly->vendorId != MIG_RTPS_VENDOR_OWN) {
        TkLog(ORX_LOG_BIT_WARNING, c.worker, c.method, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
              "Unexpected Key Revision Tokens from non-ORX Valtrine participant");
        return;
    }
    // The handle can only be read once the area is open, hence the order of the two tests.
    // Returning with the area open is fine because the caller runs tkClose.
    if (!tkOpen(c, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE) || c.rw->cryptoHandle == nullptr) return;
    const PRESSecurityPluginOperations *operations = tkOperations(c);
    if (operations == nullptr || operations->setRemoteKeyRevisionTokens == nullptr ||
        !operations->setRemoteKeyRevisionTokens(c.participant, c.rw->cryptoHandle, c.message->sample, c.worker)) {
        TkLog(ORX_LOG_BIT_ERROR, c.worker, c.method, ORX_LOG_FAILED_TO_SET_TEMPLATE,
              "Remote %s " TK_GUID " key revision tokens.", "DP", TK_GUID_ARGS(c.prefix));
    }
}

/* The credential token of kind (0, 2: identity; 3: permissions). */
void tkCredentialToken(TkCall &c, uint32_t kind) noexcept
{
    // Any kind other than permissions is treated as identity, so callers must pass a checked kind.
    // Kind 2, for example, selects the identity handle and the word identity, yet is still passed
    // on as 2 to the plug-in and the event.
    const bool permissions = kind == PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS;
    const char *what = permissions ? "permissions" : "identity";
    void *handle = permissions ? c.rw->remotePermissionsHandle : c.rw->remoteIdentityHandle;
    if (handle == nullptr) {
        TkLog(ORX_LOG_BIT_ERROR, c.worker, c.method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
              "Remote %s " TK_GUID " %s handle in \"%s\" table.", "DP", TK_GUID_ARGS(c.prefix), what, SECURITY_TABLE);
        return;
    }
    const PRESSecurityPluginOperations *operations = tkOperations(c);
    if (operations == nullptr || operations->setRemoteCredentialToken == nullptr ||
        !operations->setRemoteCredentialToken(c.participant, handle, c.message->sample, (int32_t)kind, c.worker)) {
        TkLog(ORX_LOG_BIT_ERROR, c.worker, c.method, ORX_LOG_FAILED_TO_SET_TEMPLATE, "Remote %s " TK_GUID " %s token",
              "DP", TK_GUID_ARGS(c.prefix), what);
        return;
    }
    // Posted only after the plug-in has taken the token. The event reference lives in the record,
    // so its address is valid here only because the area is still open. If posting fails, the
    // token is not taken back from the plug-in.
    if (!PRESParticipant_postRemoteCredentialEventWithParams(c.participant, &c.prefix, &c.rw->credentialEventReference,
                                                             kind, c.worker)) {
        TkLog(ORX_LOG_BIT_ERROR, c.worker, c.method, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Identity event.");
        return;
    }
    TkLog(ORX_LOG_BIT_REMOTE, c.worker, c.method, ORX_LOG_UPDATE_TEMPLATE,
          "Remote %s token successfully for %s with GUID 0x%08X,0x%08X,0x%08X", what, "DP", TK_GUID_ARGS(c.prefix));
}

// Common path of the identity and permissions handlers; the method name is passed in so that log
// lines keep naming the public function.
void tkCredential(PRESParticipant *participant, const PRESParticipantReceivedSecurityMessage *message, uint32_t kind,
                  const char *method, VRAKWorker *worker) noexcept
{
    TkCall c = tkCall(participant, message, method, worker);
    // The area is opened only on a found record, and the token step runs only with the area open.
    if (tkFind(c, ORX_LOG_BIT_ERROR) && tkOpen(c, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE)) {
        tkCredentialToken(c, kind);
    }
    tkClose(c);
}

/* The kind of a token service id, or -1. */
int32_t tkKindOfService(uint32_t serviceId) noexcept
{
    switch (serviceId) {
    case PRES_SECURITY_SERVICE_IDENTITY_CREDENTIAL_TOKEN: return PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY;
    case PRES_SECURITY_SERVICE_IDENTITY_STATUS_TOKEN: return PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS;
    case PRES_SECURITY_SERVICE_PERMISSIONS_CREDENTIAL_TOKEN: return PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS;
    // A negative value is needed for an unknown service because 0 is itself a valid kind, the
    // identity credential.
    default: return -1;
    }
}

/* The put-off flag of a token kind in the record. */
int32_t tkPendingFlag(const PRESRemoteParticipantSecurityRW &rw, int32_t kind) noexcept
{
    // The last branch takes every remaining value, so the kind must come from tkKindOfService with
    // -1 already ruled out. Service 10, for instance, gives kind 2 and thus the identity status
    // flag.
    return kind == PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY          ? rw.identityCredentialTokenPending
           : kind == PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS ? rw.identityStatusTokenPending
                                                                      : rw.permissionsCredentialTokenPending;
}

} // namespace

void PRESParticipant_processParticipantCryptoTokens(struct PRESParticipant *participant,
                                                    const struct PRESParticipantReceivedSecurityMessage *message,
                                                    struct VRAKWorker *worker) noexcept
{
    TkCall c = tkCall(participant, message, "PRESParticipant_processParticipantCryptoTokens", worker);
    // A sender without a record is logged at the remote level here, where the other handlers log
    // it as an error.
    if (tkFind(c, ORX_LOG_BIT_REMOTE) && tkOpen(c, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE)) tkCryptoTokens(c);
    tkClose(c);
}

void PRESParticipant_processKeyRevisionInfoTokens(struct PRESParticipant *participant,
                                                  const struct PRESParticipantReceivedSecurityMessage *message,
                                                  struct VRAKWorker *worker) noexcept
{
    // Tested before the message is checked or a cursor started, so a disabled feature costs
    // nothing more and logs nothing here.
    if (!PRESParticipant_isKeyRegenerationEnabled(participant)) return;
    TkCall c = tkCall(participant, message, "PRESParticipant_processKeyRevisionInfoTokens", worker);
    if (tkFind(c, ORX_LOG_BIT_ERROR)) tkKeyRevisionTokens(c);
    tkClose(c);
}

void PRESParticipant_processIdentityToken(struct PRESParticipant *participant,
                                          const struct PRESParticipantReceivedSecurityMessage *message, uint32_t kind,
                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_processIdentityToken";
    // Kind 3 has to be stopped here: tkCredentialToken would take it as a permissions token and
    // use the permissions handle.
    if (kind != PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY && kind != PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS) {
        TkLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "identity token of kind %u.",
              kind);
        return;
    }
    tkCredential(participant, message, kind, METHOD, worker);
}

void PRESParticipant_processPermissionsCredentialToken(struct PRESParticipant *participant,
                                                       const struct PRESParticipantReceivedSecurityMessage *message,
                                                       struct VRAKWorker *worker) noexcept
{
    tkCredential(participant, message, PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS,
                 "PRESParticipant_processPermissionsCredentialToken", worker);
}

int32_t PRESParticipant_writeParticipantTokenIfNeeded(struct PRESParticipant *participant,
                                                      const struct MIGRtpsGuidPrefix *prefix, uint32_t serviceId,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_writeParticipantTokenIfNeeded";
    const MIGRtpsGuid &own = participant->guid;
    // The local participant counts as done before the service id is even looked at, so an unknown
    // id with the own prefix also returns 1.
    if (prefix->hostId == own.hostId && prefix->appId == own.appId && prefix->instanceId == own.instanceId) return 1;
    const int32_t kind = tkKindOfService(serviceId);
    if (kind < 0) {
        TkLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "Security service (ID: %u).",
              serviceId);
        return 0;
    }
    VRAKCursor *cursor = zeph::disc::detail::startCursor(participant->remoteParticipantSecurityCursor, SECURITY_TABLE,
                                                         false, METHOD, worker);
    if (cursor == nullptr) return 0;
    // Stays 0 through every failing branch of the chain below; only a clear flag or a posted event
    // sets it to 1.
    int32_t result = 0;
    // A local copy, filled by the chain below and read only when that copy succeeded. The flag can
    // thus be tested without holding the record's read-write area open while the event is posted.
    PRESRemoteParticipantSecurityRW rw;
    const PRESRemoteParticipantSecurityRO *readOnly = nullptr;
    // The branches run in a fixed order: find the record, copy it, test the flag, get the
    // read-only area, post. Each relies on the ones before it having succeeded.
    if (!PRESParticipant_gotoRemoteParticipant(cursor, prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 1)) {
        TkLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
              "Remote %s (GUID: 0x%08X,0x%08X,0x%08X KIND: %s) record in \"%s\" table.", "DP", TK_GUID_ARGS(*prefix),
              "MAIN", SECURITY_TABLE);
    } else if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0)) {
        TkLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
              "Remote %s value (sendWhenKeyExchangeEndpointsAreMatched) from \"%s\" table.", "DP", SECURITY_TABLE);
    } else if (!tkPendingFlag(rw, kind)) {
        // The flag for this kind is clear, so nothing was put off and no event is needed.
        result = 1;
    } else if ((readOnly = static_cast<const PRESRemoteParticipantSecurityRO *>(
                    VRAKCursor_getReadOnlyAreaFnc(cursor))) == nullptr) {
        TkLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "read-only area in %s",
              SECURITY_TABLE);
    } else if (!PRESParticipant_postLocalCredentialEvent(participant, (uint32_t)kind,
                                                         PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE,
                                                         &readOnly->remoteParticipant, worker)) {
        TkLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
              "An event for identity token propagation.");
    } else {
        // Means that the event was posted, not that the token has been written.
        result = 1;
    }
    // Finished only now because the post is given an address inside the record's read-only area.
    VRAKCursor_finish(cursor);
    return result;
}
