/* The authentication handshake and the admission of authorized remote
 * participants. See RemoteParticipantHandshake.h.
 *
 * One handshake call (HsCall) holds, in this order, the participant
 * exclusive area, the remote participant record (pending-authentication
 * table first, else the remote participant table) open on the worker's
 * cursor, and the security record the message belongs to open on the
 * worker's first security cursor. The sample-hash list of the remote
 * record remembers the last ten handshake messages and whether each was
 * answered with a final message. The reply sample and the previous
 * handshake message belong to the security channel's forwarder; the call
 * hands back whichever it does not keep. A completed authorization is
 * admitted on the participant's event thread (posted once the records are
 * closed): admission enters discovery's tables, below the area held here.
 */
#include "disc/remoteParticipant/RemoteParticipantHandshake.h"
#include "disc/remoteParticipant/RemoteParticipant_impl.h"

#include <string.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/remoteParticipant/IgnoredRemoteParticipants.h"
#include "disc/remoteParticipant/RemoteBuiltinEndpoints.h"
#include "disc/remoteParticipant/RemoteParticipantAssertSupport.h"
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "log/common/LogTemplates.h"
#include "osapi/utility/RateLimiter.h"
#include "pres/PresLog.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/RemoteParticipantAuthorization.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityEvents.h"
#include "pres/participant/RemoteParticipantSecurityFinalize.h"
#include "pres/participant/RemoteParticipantSecuritySwap.h"
#include "pres/participant/SecurityPluginOperations.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/security/SampleHashList.h"
#include "pres/securityChannel/SecurityChannel.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const HS_METHOD = "PRESParticipant_processHandshake";

// HS_GUID and HS_GUID_ARGS must be used as a pair: the format consumes four values, the three
// words of the prefix and the constant participant object id. A log call that takes one without
// the other shifts all the arguments behind it.
#define HS_GUID "(GUID: 0x%08X,0x%08X,0x%08X:0x%08X)"
#define HS_GUID_ARGS(p) (p).hostId, (p).appId, (p).instanceId, zeph::disc::detail::PARTICIPANT_OBJECT_ID

// The ## before __VA_ARGS__ drops the preceding comma when a call passes no values after its
// format.
#define HsLog(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                                \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PARTICIPANT, (WORKER), (METHOD), (TMPL), (FORMAT),             \
                           ##__VA_ARGS__)

// Compares the three prefix words and leaves the object id out, so two GUIDs of different entities
// in one participant count as the same source.
bool samePrefix(const MIGRtpsGuidPrefix &a, uint32_t hostId, uint32_t appId, uint32_t instanceId) noexcept
{
    return a.hostId == hostId && a.appId == appId && a.instanceId == instanceId;
}

// Drops the object id; the result is what the record lookups and the prefix comparisons work on.
MIGRtpsGuidPrefix prefixOf(const MIGRtpsGuid &guid) noexcept { return {guid.hostId, guid.appId, guid.instanceId}; }

// A participant without a channel yields null here. Each caller tests for that before it writes,
// fetches or returns a sample.
PRESSecurityChannel *channelOf(const PRESParticipant *participant) noexcept
{
    return static_cast<PRESSecurityChannel *>(participant->securityChannel);
}

/* ---- Handshake ---------------------------------------------------------------------- */

struct HsCall {
    PRESParticipant *participant;
    const PRESParticipantReceivedSecurityMessage *message;
    VRAKWorker *worker;
    MIGRtpsGuidPrefix prefix;
    bool inArea;
    // True when the record came from the pending-authentication table. It selects the removal
    // function in hsDecide and raises the flag that hsAdmit passes on.
    bool pending;
    VRAKCursor *remoteCursor;
    // Non-null exactly while the remote record's read-write area is open; hsCloseAll uses it to
    // tell whether there is an area to finish.
    PRESRemoteParticipantRW *rw;
    // Taken when the record is opened and handed to the scheduled channel writes, so that they
    // name the record by reference and not through this call's cursor.
    VRAKWeakReference remoteRecord;
    VRAKCursor *securityCursor;
    // First the main security record, later possibly the re-authentication record. Code that reads
    // it after hsChooseRecord must allow for the switch, and for null when opening the other
    // record failed.
    PRESRemoteParticipantSecurityRW *security;
    // Set only once the re-authentication record is open and found in progress. From then on the
    // handshake state written is that record's, and the main one stays as it was.
    bool reauthentication;
    // Authentication reached its completed state in this call. It says nothing of the
    // authorization that follows, which may still fail.
    bool completed;
    // The one condition under which hsAdmit posts an admission.
    bool authorized;
    // A request noted while the records are open and carried out by hsDecide after they are
    // closed. Steps set it and none clears it, so a late failure, such as one in hsCancelRequest,
    // overrides an earlier success.
    bool remove;
    bool ignore;
    void *leftOver; /* a sample to hand back to the channel */
};

// The area is finished before the cursor it was opened through. Clearing both pointers makes a
// second call do nothing, which hsOpenSecurity and hsCloseAll rely on.
void hsCloseSecurity(HsCall &c) noexcept
{
    if (c.security != nullptr) VRAKCursor_finishReadWriteArea(c.securityCursor);
    if (c.securityCursor != nullptr) VRAKCursor_finish(c.securityCursor);
    c.security = nullptr;
    c.securityCursor = nullptr;
}

// Closes in the reverse order of opening: security record, remote area, remote cursor. It also
// works on a call that is only partly open, since each pointer is tested by itself; this requires
// the HsCall to have been zeroed at the start.
void hsCloseAll(HsCall &c) noexcept
{
    hsCloseSecurity(c);
    if (c.rw != nullptr) VRAKCursor_finishReadWriteArea(c.remoteCursor);
    if (c.remoteCursor != nullptr) VRAKCursor_finish(c.remoteCursor);
    c.rw = nullptr;
    c.remoteCursor = nullptr;
}

/* The remote record of the prefix in the table of perWorker, open; false
 * when the table has none. */
bool hsOpenRemoteIn(HsCall &c, VRAKCursorPerWorker *perWorker, const char *table) noexcept
{
    // A participant need not have a cursor for the table; that reads the same as a table without
    // the record.
    if (perWorker == nullptr) return false;
    c.remoteCursor = zeph::disc::detail::startCursor(perWorker, table, HS_METHOD, c.worker);
    if (c.remoteCursor == nullptr) return false;
    // A missing key is an ordinary outcome and is not logged, because the pending table is tried
    // first for every message. Only a record that was found but cannot be opened for writing or
    // referenced is an error.
    if (VRAKCursor_gotoKeyEqual(c.remoteCursor, nullptr, &c.prefix)) {
        c.rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(c.remoteCursor, nullptr));
        if (c.rw != nullptr && VRAKCursor_getWeakReference(c.remoteCursor, nullptr, &c.remoteRecord)) return true;
        HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
              "Remote %s " HS_GUID " record in table \"%s\".", "DP", HS_GUID_ARGS(c.prefix), table);
    }
    // Leaves the call as empty as before the attempt, so that the next table can be tried with the
    // same HsCall.
    hsCloseAll(c);
    return false;
}

// Opens the security record behind the reference for writing, in place of the one open so far. On
// failure the call holds no security record at all: the earlier one is not reopened, and
// c.security is null.
bool hsOpenSecurity(HsCall &c, const VRAKWeakReference &reference) noexcept
{
    // Both security records are reached through the same cursor field, so the main record must be
    // finished before the cursor is started again for the re-authentication record.
    hsCloseSecurity(c);
    c.securityCursor = zeph::disc::detail::startCursor(c.participant->remoteParticipantSecurityCursor,
                                                       zeph::disc::detail::SECURITY_TABLE, HS_METHOD, c.worker);
    if (c.securityCursor == nullptr) return false;
    if (!VRAKCursor_gotoWeakReference(c.securityCursor, nullptr, &reference)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, HS_METHOD,
                          VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, zeph::disc::detail::SECURITY_TABLE);
        hsCloseSecurity(c);
        return false;
    }
    c.security =
        static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(c.securityCursor, nullptr));
    if (c.security == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, HS_METHOD,
                          VRAK_LOG_CURSOR_MODIFY_FAILURE_s, zeph::disc::detail::SECURITY_TABLE);
        hsCloseSecurity(c);
        return false;
    }
    return true;
}

/* Steps that decide whether the message is for this call's state at all.
 * false: nothing more to do with the security record (c.security may be
 * open for the cancel step). */
bool hsCheckState(HsCall &c) noexcept
{
    // Authentication that failed to initialize cannot be continued by a message, so the
    // participant is marked for removal.
    if (c.security->state == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED) {
        c.remove = true;
        return false;
    }
    // Without an identity handle there is nothing to run the handshake against. The message is
    // dropped in either case; the participant goes too only if the local one does not allow
    // unauthenticated participants.
    if (c.security->remoteIdentityHandle == nullptr) {
        if (!c.participant->security.allowUnauthenticatedParticipants) {
            HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                  "Remote %s " HS_GUID " IdentityHandle is null and local %s does not accept unauthenticated %ss. "
                  "Removing this %s.",
                  "DP", HS_GUID_ARGS(c.prefix), "DP", "DP", "DP");
            c.remove = true;
        }
        return false;
    }
    return true;
}

/* A message seen before: nothing is sent again for a pending reply (the
 * write event keeps re-sending it); a final message goes out again,
 * unchanged. true when the message was a duplicate. */
bool hsDuplicate(HsCall &c) noexcept
{
    // The lookup has to come before hsStep adds the hash; in the other order every message would
    // find itself and count as a duplicate.
    const PRESSampleHashNode *node = PRESSampleHashList_findSampleHash(&c.rw->sampleHashList, &c.message->hash);
    if (node == nullptr) return false;
    // The user word is what hsSendReply left on the node: 0 for a reply that the write event
    // repeats, 1 for a final message, which was written once and is therefore written again below.
    if (node->userWord == 0) return true;
    HsLog(ORX_LOG_BIT_REMOTE, c.worker, HS_METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
          "Duplicate AUTH REQUEST from the same remote %s " HS_GUID ". Resending the last sample.", "DP",
          HS_GUID_ARGS(c.prefix));
    PRESSecurityChannel *channel = channelOf(c.participant);
    // A missing channel or a record without a stored message is treated like a failed write: the
    // participant is marked for removal. The message still counts as a duplicate, so it does not
    // reach the plugins a second time.
    if (channel == nullptr || c.security->handshakeMessage == nullptr ||
        !PRESSecurityChannel_write(channel, nullptr, PRES_SECURITY_SERVICE_AUTH, &c.prefix, nullptr,
                                   c.security->handshakeMessage, c.worker)) {
        HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
              "Duplicate AUTH REQUEST message to remote %s (GUID: 0x%08X,0x%08X,0x%08X).", "DP", c.prefix.hostId,
              c.prefix.appId, c.prefix.instanceId);
        c.remove = true;
    }
    return true;
}

/* An authenticated participant takes handshake messages only for a
 * re-authentication in progress, on its re-authentication record. */
bool hsChooseRecord(HsCall &c) noexcept
{
    const int32_t state = c.security->state;
    // In any other state the first authentication is still under way, and the main record, already
    // open, is the right one.
    if (state != PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED &&
        state != PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED) {
        return true;
    }
    if (zeph::disc::detail::validReference(c.rw->reauthenticationSecurity)) {
        const VRAKWeakReference reauthentication = c.rw->reauthenticationSecurity;
        // The main record was closed to make room, so after a failure c.security is null and
        // hsCancelRequest does nothing.
        if (!hsOpenSecurity(c, reauthentication)) return false;
        // A valid reference is not enough: a re-authentication record in another state falls
        // through to the refusal below, with that record left open for the cancel step.
        if (c.security->state == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS) {
            c.reauthentication = true;
            return true;
        }
    }
    HsLog(ORX_LOG_BIT_REMOTE, c.worker, HS_METHOD, ORX_LOG_AUTHENTICATION_TEMPLATE,
          "Ignoring handshake received from remote %s " HS_GUID
          " which is already authenticated (no secondary authentication in progress).",
          "DP", HS_GUID_ARGS(c.prefix));
    return false;
}

// Picks the plugin call by the handshake handle of the open record. With a null handle the local
// side starts as the replier, and the plugin is given the address of that field to store the new
// handle in; with a handle the exchange is continued. A missing operation table or operation
// counts as failed validation, which makes the caller ignore the message.
int32_t hsCallPlugins(HsCall &c, void *reply) noexcept
{
    const PRESSecurityPluginOperations *ops = PRESParticipant_getSecurityPluginOperations(c.participant);
    const MIGRtpsGuid remote = {c.prefix.hostId, c.prefix.appId, c.prefix.instanceId,
                                zeph::disc::detail::PARTICIPANT_OBJECT_ID};
    if (ops == nullptr) return PRES_SECURITY_VALIDATION_FAILED;
    if (c.security->handshakeHandle == nullptr) {
        if (ops->beginHandshakeReply == nullptr) return PRES_SECURITY_VALIDATION_FAILED;
        PRESSecurityHandshakeReplyRequest request;
        memset(&request, 0, sizeof(request));
        // Points into the security record itself, so the record must stay open for the whole call.
        // A handle stored here sends the next message for this record to processHandshake.
        request.handshakeHandleOut = &c.security->handshakeHandle;
        request.replySample = reply;
        request.receivedSample = c.message->sample;
        request.initiatorIdentityHandle = c.security->remoteIdentityHandle;
        request.replierIdentityHandle = c.participant->security.localIdentityHandle;
        request.remoteGuid = &remote;
        request.localParticipantData = &c.participant->serializedBigEndian;
        return ops->beginHandshakeReply(c.participant, &request, c.worker);
    }
    if (ops->processHandshake == nullptr) return PRES_SECURITY_VALIDATION_FAILED;
    return ops->processHandshake(c.participant, reply, c.message->sample, c.security->handshakeHandle, &remote,
                                 c.worker);
}

/* Results 4 and 5: the reply replaces the previous message, answers the
 * received one and goes out (4: kept re-sent by the write event; 5: once,
 * now). */
void hsSendReply(HsCall &c, PRESSampleHashNode *node, int32_t result, void *reply) noexcept
{
    const bool final = result == PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE;
    // The state is set before anything is sent, since hsStep and hsCancelRequest decide by it. A
    // pending reply gives IN_PROGRESS: no authorization follows and the request stays scheduled. A
    // final one gives COMPLETED: authorization runs and the request is cancelled.
    c.security->state =
        final ? PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED : PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS;
    // Ownership changes hands here. hsStep had marked the reply as left over; now the record keeps
    // the reply and its previous message becomes the sample to return. The old pointer must be
    // saved before the next line overwrites it.
    c.leftOver = c.security->handshakeMessage;
    c.security->handshakeMessage = reply;
    node->userWord = final ? 1u : 0u;
    c.security->handshakeResendEnabled = final ? 0u : 1u;
    // The received message's header serves as the related identity, which ties the reply to the
    // message it answers.
    const auto *related = reinterpret_cast<const PRESSecurityChannelSampleIdentity *>(c.message->header);
    PRESSecurityChannel *channel = channelOf(c.participant);
    bool sent = channel != nullptr && reply != nullptr &&
                PRESSecurityChannel_generateSampleMetaData(channel, PRES_SECURITY_SERVICE_AUTH, reply, related,
                                                           &c.prefix, c.worker) != 0;
    // Notes that the stored message has its metadata, one bit per service, at the position given
    // by the service number.
    if (sent) c.security->stampedMessages |= 1u << PRES_SECURITY_SERVICE_AUTH;
    if (sent && final) {
        sent = PRESSecurityChannel_write(channel, nullptr, PRES_SECURITY_SERVICE_AUTH, &c.prefix, nullptr, reply,
                                         c.worker) != 0;
    } else if (sent) {
        // Marked pending before the write event is scheduled, so that the record already shows a
        // message to send when the event gets to it.
        c.security->handshakeMessagePending = 1;
        sent = PRESParticipant_scheduleSecurityChannelWrite(c.participant, PRES_SECURITY_SERVICE_AUTH, &c.remoteRecord,
                                                            c.reauthentication ? 1 : 0, 0, c.worker) != 0;
    }
    if (sent) {
        HsLog(ORX_LOG_BIT_LOCAL, c.worker, HS_METHOD, ORX_LOG_POST_TEMPLATE,
              "Successfully posted auth_handshake periodic event for remote %s " HS_GUID ".", "DP",
              HS_GUID_ARGS(c.prefix));
        return;
    }
    HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
          "Final handshake message to remote %s " HS_GUID ".", "DP", HS_GUID_ARGS(c.prefix));
    // Reached when stamping, writing or scheduling failed. The reply stays with the record even
    // so, and hsStep stops before authorization.
    c.remove = true;
}

/* Authentication completed: authorization, and the data admission needs. */
void hsAuthorize(HsCall &c, PRESParticipantParameter *data) noexcept
{
    PRESRemoteParticipant_checkAuthenticationTimeBasedLogging(c.participant, &c.security->authenticationStartTime,
                                                              &c.prefix, c.worker);
    // A failed copy ends the step with neither authorized nor remove set: the participant is not
    // admitted, but it is not removed on this account either.
    if (!PRESParticipant_copyRemoteParticipantPropertyFromRw(c.participant, data, c.rw, 1, 1, c.worker)) {
        HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
              "participant record to remote participant property.");
        return;
    }
    const PRESRemoteParticipantSignatureSlot signature = c.rw->discoverySampleSignatures[0];
    (void)PRESParticipant_authorizeRemoteParticipant(c.participant, c.security, data, &signature, &c.prefix, c.worker);
    // The outcome is read from the state that authorization left in the record, which is why its
    // return value is discarded. Failures are told apart here: a rejected subject name leads to
    // ignoring the participant, the two general failures to its removal.
    switch (c.security->state) {
    case PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED: c.authorized = true; return;
    case PRES_REMOTE_PARTICIPANT_AUTHENTICATION_FAILED:
    case PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED: c.remove = true; break;
    case PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED_SUBJECT_NAME_WHITELIST: c.ignore = true; break;
    default: break;
    }
    HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
          "Failed to authorize remote %s " HS_GUID ".", "DP", HS_GUID_ARGS(c.prefix));
}

/* One handshake step on the open security record. */
void hsStep(HsCall &c, PRESParticipantParameter *data) noexcept
{
    // The hash is remembered before the plugins run, so a repeat of this message, even of one that
    // fails validation, stops in hsDuplicate while the hash is still in the list. The node is kept
    // because hsSendReply records on it how the message was answered.
    PRESSampleHashNode *node =
        PRESSampleHashList_addSampleHash(&c.rw->sampleHashList, c.participant->sampleHashPool, &c.message->hash);
    if (node == nullptr) {
        HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
              "Auth message sample hash from remote %s " HS_GUID " to hash sample list.", "DP", HS_GUID_ARGS(c.prefix));
        return;
    }
    PRESSecurityChannel *channel = channelOf(c.participant);
    void *reply = channel != nullptr
                      ? PRESSecurityChannel_getSample(channel, PRES_SECURITY_SERVICE_AUTH, nullptr, c.worker)
                      : nullptr;
    if (reply == nullptr) {
        HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Generic message sample.");
    }
    const int32_t result = hsCallPlugins(c, reply);
    // Stored for every result, including failures and unexpected values.
    c.security->lastHandshakeResult = static_cast<uint32_t>(result);
    // Marks the reply for return before the result is looked at, so each early exit below gives it
    // back. Only hsSendReply changes this, by keeping the reply and leaving the previous message
    // instead.
    c.leftOver = reply;
    switch (result) {
    case PRES_SECURITY_VALIDATION_OK:
        c.security->state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED;
        // Authentication is complete with no message to send, so re-sending of the last one ends
        // and the fetched reply goes back unused.
        c.security->handshakeResendEnabled = 0;
        break;
    case PRES_SECURITY_VALIDATION_FAILED:
        // A message that fails validation costs the remote participant nothing: the state is
        // unchanged and no removal is requested, so a later valid message can still continue the
        // handshake.
        HsLog(ORX_LOG_BIT_REMOTE, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
              "Handshake validation failed. Ignoring handshake message received from remote %s " HS_GUID ".", "DP",
              HS_GUID_ARGS(c.prefix));
        return;
    case PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE:
    case PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE:
        hsSendReply(c, node, result, reply);
        // Authorization must not run on a handshake whose reply could not be sent.
        if (c.remove) return;
        break;
    default:
        HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
              "Remote %s " HS_GUID " handshake message validation returned an unexpected result.", "DP",
              HS_GUID_ARGS(c.prefix));
        return;
    }
    // True after a plain OK and after a final message that was sent, but not after a pending
    // reply, which has to wait for the other side's next message.
    if (c.security->state == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED) {
        c.completed = true;
        hsAuthorize(c, data);
    }
}

/* The authentication request is re-sent only while authentication is in
 * progress. */
void hsCancelRequest(HsCall &c) noexcept
{
    // The security record can be null here, when switching to the re-authentication record failed;
    // then there is no state to judge by and nothing is cancelled.
    if (c.security == nullptr || c.security->state == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS) return;
    // The flag before the worker is 1 to cancel; hsSendReply passes 0 in the same place to
    // schedule.
    if (!PRESParticipant_scheduleSecurityChannelWrite(c.participant, PRES_SECURITY_SERVICE_AUTH_REQUEST,
                                                      &c.remoteRecord, 0, 1, c.worker)) {
        HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE,
              "Failed to cancel AUTH REQUEST for remote %s " HS_GUID ".", "DP", HS_GUID_ARGS(c.prefix));
        c.remove = true;
    }
}

/* Under the area, records open: everything up to the cancel step. */
void hsUnderRecords(HsCall &c, PRESParticipantParameter *data) noexcept
{
    if (!zeph::disc::detail::validReference(c.rw->mainSecurity)) return;
    const VRAKWeakReference main = c.rw->mainSecurity;
    if (!hsOpenSecurity(c, main)) return;
    // The order matters: the state check guards the later steps against a null identity handle,
    // the duplicate test uses the main record, and only then may hsChooseRecord replace that
    // record.
    if (hsCheckState(c) && !hsDuplicate(c) && hsChooseRecord(c)) {
        hsStep(c, data);
    }
    // Runs whichever step ended the chain, so a sample taken from the channel is not lost on an
    // early exit. Depending on the result it is the unused reply or the message that the new reply
    // replaced.
    if (c.leftOver != nullptr && channelOf(c.participant) != nullptr) {
        (void)PRESSecurityChannel_returnSample(channelOf(c.participant), c.leftOver, PRES_SECURITY_SERVICE_AUTH,
                                               c.worker);
        c.leftOver = nullptr;
    }
    hsCancelRequest(c);
}

/* Admission enters discovery's tables, below the participant's area held
 * here: it is posted to the event thread, which logs its outcome. */
void hsAdmit(HsCall &c) noexcept
{
    if (!c.authorized) return;
    if (!PRESParticipant_postRemoteParticipantAdmission(c.participant, &c.prefix,
                                                        c.reauthentication || c.pending ? 1 : 0,
                                                        PRES_ADMISSION_AFTER_HANDSHAKE, c.worker)) {
        HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_AUTHENTICATE_TEMPLATE,
              zeph::disc::detail::HANDSHAKE_ADMISSION_FAILED, "DP", HS_GUID_ARGS(c.prefix));
    }
}

/* After the cursors are finished: removal, ignore or admission. */
void hsDecide(HsCall &c) noexcept
{
    // Pending participants come first because they are removed by a function of their own, not by
    // the one for the main table.
    if (c.pending) {
        if (c.remove &&
            !PRESParticipant_removePendingAuthenticationRemoteParticipant(c.participant, &c.prefix, c.worker)) {
            HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                  "Remote pending authentication %s " HS_GUID ".", "DP", HS_GUID_ARGS(c.prefix));
        }
        if (!c.remove) hsAdmit(c);
        return;
    }
    // An unfinished or failed re-authentication leaves the participant in place: this returns
    // before ignore and remove are looked at. hsAdmit posts nothing in this case, as authorized is
    // set only after completed.
    if (c.reauthentication && !c.completed) {
        hsAdmit(c);
        return;
    }
    // Tested before remove, so when both are set, for example by a rejected subject name followed
    // by a failed cancel, the participant is ignored.
    if (c.ignore) {
        HsLog(ORX_LOG_BIT_WARNING, c.worker, HS_METHOD, ORX_LOG_IGNORE_TEMPLATE,
              "Unauthenticated remote %s " HS_GUID ".", "DP", HS_GUID_ARGS(c.prefix));
        if (!PRESParticipant_ignoreRemoteParticipantWithParams(c.participant, &c.prefix, 1, c.worker)) {
            HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILURE_TEMPLATE, "Ignore remote %s " HS_GUID ".",
                  "DP", HS_GUID_ARGS(c.prefix));
        }
        return;
    }
    // Comes before admission: a participant that was authorized but whose request could not be
    // cancelled is removed and not admitted.
    if (c.remove) {
        HsLog(ORX_LOG_BIT_WARNING, c.worker, HS_METHOD, ORX_LOG_DELETE_TEMPLATE, "Remote %s " HS_GUID ".", "DP",
              HS_GUID_ARGS(c.prefix));
        if (!PRESParticipant_removeRemoteParticipant(c.participant, nullptr, &c.prefix, c.worker)) {
            HsLog(ORX_LOG_BIT_ERROR, c.worker, HS_METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Remote %s " HS_GUID ".",
                  "DP", HS_GUID_ARGS(c.prefix));
        }
        return;
    }
    hsAdmit(c);
}

} // namespace

// Decides from the header alone whether a message concerns this participant, returning 1 to
// process it and 0 to drop it. The source named in the header must have the prefix of the writer
// that sent it, and the destination must be this participant or everyone.
int32_t PRESParticipant_checkReceivedSecurityMessage(const PRESParticipant *participant,
                                                     const PRESParticipantReceivedSecurityMessage *message,
                                                     const char *method, VRAKWorker *worker) noexcept
{
    const PRESSecurityChannelSampleMetaData &header = *message->header;
    const MIGRtpsGuidPrefix source = prefixOf(header.sourceGuid);
    if (!samePrefix(source, message->writerGuid.hostId, message->writerGuid.appId, message->writerGuid.instanceId)) {
        /* Anyone on the network can send this: the line is rate limited. */
        ORXLog_malformedInputParamMsg(PRESLog, ORX_LOG_MODULE_PRES, ORX_LOG_BIT_WARNING,
                                      PRES_SUBMODULE_MASK_PARTICIPANT, worker, method, ORX_LOG_SAMPLE_REJECTED_TEMPLATE,
                                      "Security message in the name of remote %s " HS_GUID
                                      " sent by (GUID: 0x%08X,0x%08X,0x%08X).",
                                      "DP", HS_GUID_ARGS(source), message->writerGuid.hostId, message->writerGuid.appId,
                                      message->writerGuid.instanceId);
        return 0;
    }
    const MIGRtpsGuid &destination = header.destinationParticipantGuid;
    // An all-zero prefix addresses every participant. With destination 0,0,0 the message is
    // accepted anywhere; with 1,2,3 only by the participant whose own prefix is 1,2,3.
    const bool toAll = destination.hostId == 0 && destination.appId == 0 && destination.instanceId == 0;
    if (!toAll &&
        !samePrefix(prefixOf(participant->guid), destination.hostId, destination.appId, destination.instanceId)) {
        // Not logged, unlike the mismatch above: a message meant for another participant is no
        // error.
        return 0;
    }
    return 1;
}

// Runs one received handshake message from check to decision and reports nothing to the caller;
// outcomes appear in the log, the records and the posted events. The records are opened, worked on
// and closed first, and what must be done about the participant is done afterwards, still inside
// the exclusive area.
void PRESParticipant_processHandshake(PRESParticipant *participant,
                                      const PRESParticipantReceivedSecurityMessage *message,
                                      VRAKWorker *worker) noexcept
{
    // Needs only the message and the local GUID, so a message that is not for this participant is
    // dropped before the area is entered.
    if (!PRESParticipant_checkReceivedSecurityMessage(participant, message, HS_METHOD, worker)) return;
    HsCall c;
    // The close functions and hsDecide depend on this: pointers start as null and flags as false,
    // so that whatever was never opened or requested is skipped.
    memset(&c, 0, sizeof(c));
    c.participant = participant;
    c.message = message;
    c.worker = worker;
    c.prefix = prefixOf(message->header->sourceGuid);
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        HsLog(ORX_LOG_BIT_ERROR, worker, HS_METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Taking semaphore.");
        return;
    }
    c.pending =
        hsOpenRemoteIn(c, participant->remoteParticipantPendingAuthenticationCursor, zeph::disc::detail::PENDING_TABLE);
    // The main table is searched only if the pending one did not supply the record. When neither
    // does, the message is dropped and both attempts have already closed their cursors.
    if (!c.pending && !hsOpenRemoteIn(c, participant->remoteParticipantCursor, zeph::disc::detail::REMOTE_TABLE)) {
        HsLog(ORX_LOG_BIT_REMOTE, worker, HS_METHOD, ORX_LOG_AUTHENTICATION_TEMPLATE,
              "Ignoring handshake message received from remote %s " HS_GUID
              ". Discovery information is not currently available for this %s.",
              "DP", HS_GUID_ARGS(c.prefix), "DP");
    } else {
        PRESParticipantParameter data;
        memset(&data, 0, sizeof(data));
        // Backing storage for the partition in data. Both live only in this block, so nothing that
        // outlasts the call may keep a pointer to them; the posted admission is given the prefix
        // instead.
        char partition[256];
        PRESParticipantParameter_setPartitionBuffer(&data, partition);
        hsUnderRecords(c, &data);
        // Must come before hsDecide, which may remove the very record that was open. From here on
        // only the prefix and the flags in c are of use.
        hsCloseAll(c);
        hsDecide(c);
    }
    // Both branches above lead here, so the area is left once for each time it was entered; a new
    // early return inside them would break that.
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, HS_METHOD,
                          ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
}
