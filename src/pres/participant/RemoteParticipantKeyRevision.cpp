/* Creating and sending key revisions. See RemoteParticipantKeyRevision.h.
 *
 * State (Participant.h): latestCreatedKeyRevision (the current revision,
 * advanced by the plug-in), latestActivatedKeyRevision, requiredKeyRevision
 * (sequence number of the latest key revision message),
 * keyRevisionHistoryFilled; security.keyRevisionMessage is the held key
 * revision tokens message, taken from the channel the first time and
 * filled in place by the plug-in with each revision (the channel hands it
 * back when it is detached). A record's participantCryptoTokensMessage
 * holds the last crypto tokens sent to a participant of another vendor;
 * each revision replaces it.
 */
#include "pres/participant/RemoteParticipantKeyRevision.h"

#include <string.h>

#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityEvents.h"
#include "pres/participant/RemoteParticipantSecurityStatus.h"
#include "pres/participant/SecurityPluginOperations_impl.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using zeph::pres::detail::securityCall;
using zeph::pres::detail::securityLog;

namespace {

// Runs one key revision cycle for a participant and can also repeat just the sending half. The
// create entry point takes the participant's exclusive area, has aging samples re-protected, lets
// the plug-in make the next revision, and then hands over to the send entry point. The send walks
// the remote security table with one cursor, and each record yields a visit result that either
// ends the walk or feeds a single "was anybody told" flag. That flag decides between immediate
// activation and waiting for acknowledgements. Each successful write updates the participant's
// required acknowledgement number, so the order of writes matters.
const char *const CREATE_METHOD = "PRESParticipant_createAndSendKeyRevision";
const char *const SEND_METHOD = "PRESParticipant_sendLatestKeyRevision";
const char *const KR_TABLE = "remoteParticipantSecurity";

// NOT_SENT means the record does not qualify and the walk goes on. FAILED ends the walk, so a
// record that merely has no matched reader must never be reported as FAILED.
enum class KrVisit { NOT_SENT, SENT, FAILED };

/* One visited record. */
struct KrRecord {
    PRESParticipant *participant;
    const PRESKeyRevisionChannel *channel;
    VRAKCursor *cursor;
    // A copy of the cursor's key, refreshed by krVisit for each record. The send helpers take the
    // destination prefix from here and so do not depend on the cursor's own key storage.
    PRESRemoteParticipantSecurityKey key;
    VRAKWorker *worker;
};

/* The acknowledgement that covers the message of sequence number sn is
 * sn + 1 (RemoteParticipantSecurityStatus.h). */
void krStoreSn(PRESParticipant *participant, const VRAKSequenceNumber &sn) noexcept
{
    // Each successful write overwrites the previous number, so after a walk that wrote numbers 5,
    // 6 and 7 the participant requires 8, which covers the earlier writes too.
    PRESParticipant_setKeyRevisionMessageSn(participant, &sn);
}

/* Our own vendor: the held key revision tokens message. */
KrVisit krSendOwnVendor(KrRecord &r) noexcept
{
    // The same held message goes to each own-vendor participant; only the destination prefix
    // changes between calls. The number is stored only after a successful write, so a failed one
    // leaves the previous requirement in place.
    VRAKSequenceNumber sn = {0, 0};
    if (!r.channel->write(r.channel->context, &sn, PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS, &r.key.prefix,
                          r.participant->security.keyRevisionMessage, r.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SEND_METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                    "\"%s\" message via secure channel.", "dds.sec.key_revision_tokens");
        return KrVisit::FAILED;
    }
    krStoreSn(r.participant, sn);
    return KrVisit::SENT;
}

/* Fresh crypto tokens of the current revision into the record's held
 * sample, written; the record's area is open. */
bool krWriteCryptoTokens(KrRecord &r, PRESRemoteParticipantSecurityRW *rw) noexcept
{
    const MIGRtpsGuidPrefix &p = r.key.prefix;
    // The sample from the previous send goes back to the channel before a new one is requested.
    // Without this the record would lose its only pointer to the old sample when the field is
    // overwritten.
    if (rw->participantCryptoTokensMessage != nullptr) {
        r.channel->returnSample(r.channel->context, rw->participantCryptoTokensMessage,
                                PRES_SECURITY_SERVICE_PARTICIPANT_CRYPTO_TOKENS, r.worker);
        rw->participantCryptoTokensMessage = nullptr;
    }
    rw->participantCryptoTokensMessage =
        r.channel->getSample(r.channel->context, PRES_SECURITY_SERVICE_PARTICIPANT_CRYPTO_TOKENS, r.worker);
    if (rw->participantCryptoTokensMessage == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SEND_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Local crypto token sample for sending to remote %s (GUID: 0x%08X,0x%08X,0x%08X).",
                                    "DP", p.hostId, p.appId, p.instanceId);
        return false;
    }
    // The plug-in fills the sample for this one pair, using the local crypto handle and the
    // remote's handle from the record. On failure the sample stays in the record, and the next
    // send returns it through the branch above.
    if (!securityCall(r.participant, &PRESSecurityPluginOperations::createLocalParticipantCryptoTokens, 0,
                      rw->participantCryptoTokensMessage, r.participant->security.localCryptoHandle, rw->cryptoHandle,
                      static_cast<const MIGRtpsGuid *>(&r.participant->guid),
                      static_cast<const MIGRtpsGuidPrefix *>(&p), r.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SEND_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Local crypto tokens for sending to remote %s (GUID: 0x%08X,0x%08X,0x%08X).", "DP",
                                    p.hostId, p.appId, p.instanceId);
        return false;
    }
    /* A message to one participant carries its identity and names that
     * participant; a receiver drops one in nobody's name. */
    VRAKSequenceNumber sn = {0, 0};
    // The order matters: the short circuit means an unstamped message is never written. Either
    // failure gives the same log line, and the sequence number is then not stored.
    if (!r.channel->stamp(r.channel->context, PRES_SECURITY_SERVICE_PARTICIPANT_CRYPTO_TOKENS, &p,
                          rw->participantCryptoTokensMessage, r.worker) ||
        !r.channel->write(r.channel->context, &sn, PRES_SECURITY_SERVICE_PARTICIPANT_CRYPTO_TOKENS, &p,
                          rw->participantCryptoTokensMessage, r.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SEND_METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                    "\"%s\" message via secure channel.", "dds.sec.participant_crypto_tokens");
        return false;
    }
    krStoreSn(r.participant, sn);
    return true;
}

/* Another vendor: fresh participant crypto tokens, then the revised
 * interceptor state of its secure matches. */
KrVisit krSendOtherVendor(KrRecord &r) noexcept
{
    const MIGRtpsGuidPrefix &p = r.key.prefix;
    // The read-write area is needed because the token sample pointer lives in the record and is
    // about to be replaced.
    auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(r.cursor, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SEND_METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                    "in \"%s\" table", KR_TABLE);
        return KrVisit::FAILED;
    }
    const bool written = krWriteCryptoTokens(r, rw);
    // The area is closed before the result is looked at, so the success and failure paths both
    // release it. It is also no longer open while the interceptor state is sent.
    VRAKCursor_finishReadWriteArea(r.cursor);
    if (!written) return KrVisit::FAILED;
    // This comes after the tokens were written and their sequence number stored. A failure here
    // therefore still ends the walk as FAILED, although the participant's required number has
    // already moved on.
    if (!r.channel->sendRevisedInterceptorState(r.channel->context, &p, r.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SEND_METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                    "Revised interceptor state to secure endpoint matches of remote %s (GUID: "
                                    "0x%08X,0x%08X,0x%08X).",
                                    "DP", p.hostId, p.appId, p.instanceId);
        return KrVisit::FAILED;
    }
    return KrVisit::SENT;
}

/* Decides for the record the cursor stands on and sends to it. */
KrVisit krVisit(KrRecord &r) noexcept
{
    const auto *key = static_cast<const PRESRemoteParticipantSecurityKey *>(VRAKCursor_getKeyFnc(r.cursor));
    if (key == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SEND_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Remote %s key from \"%s\" table.", "DP", KR_TABLE);
        return KrVisit::FAILED;
    }
    r.key = *key;
    // Records of other kinds are skipped without an error. Those pending removal still count as
    // recipients, so they can also make the walk end in waiting for acknowledgements.
    if (r.key.kind != PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN &&
        r.key.kind != PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL) {
        return KrVisit::NOT_SENT;
    }
    // Without a matched secure volatile reader the message has nowhere to go. Such a record does
    // not set the sent flag, so it alone does not hold back activation.
    if (!r.channel->isSecureVolatileReaderMatched(r.channel->context, &r.key.prefix, r.worker)) {
        return KrVisit::NOT_SENT;
    }
    const auto *ro = static_cast<const PRESRemoteParticipantSecurityRO *>(VRAKCursor_getReadOnlyAreaFnc(r.cursor));
    if (ro == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SEND_METHOD, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, KR_TABLE);
        return KrVisit::FAILED;
    }
    // The vendor id is read from the record's read-only area, and this is the only place where the
    // two kinds of message are chosen between.
    return ro->vendorId == MIG_RTPS_VENDOR_OWN ? krSendOwnVendor(r) : krSendOtherVendor(r);
}

/* After the visit: activate at once, or post the acknowledgement check. */
int32_t krAfterVisit(PRESParticipant *participant, bool sent, VRAKWorker *worker) noexcept
{
    // With no recipient no acknowledgement can arrive, so waiting would leave the new revision
    // inactive.
    if (!sent) {
        if (PRESParticipant_activateLatestKeyRevision(participant, worker)) return 1;
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SEND_METHOD, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                    "Activate latest key revision");
        return 0;
    }
    const ORXNtpTime &delay = participant->maxKeyRedistributionDelay;
    // A zero delay means no check is posted, and the call still succeeds with the revision not
    // activated here. A delay of 0 seconds with a non-zero fraction does post one.
    if (delay.sec <= 0 && delay.frac == 0) return 1;
    if (!PRESParticipant_postCheckKeyRevisionAckEvent(participant, 0, &delay, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SEND_METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "Check key revision ack event.");
        return 0;
    }
    return 1;
}

/* Steps 3 to 7 of a cycle, inside the participant's exclusive area. */
int32_t krCreateAndSend(PRESParticipant *participant, const PRESKeyRevisionChannel *channel,
                        VRAKWorker *worker) noexcept
{
    PRESParticipantSecurity &security = participant->security;
    // One value of the kept count serves the whole cycle, so the retransform window, the plug-in
    // call and the history flag below agree with each other.
    const int32_t kept = PRESParticipant_getKeptKeyRevisionCount(participant);
    // A local copy is handed to the plug-in, so the participant's current revision stays unchanged
    // if creation fails.
    uint32_t revision = participant->latestCreatedKeyRevision;
    // This must run before the plug-in creates the new revision, while the old key still exists.
    // With 8 kept and current revision 9, 10 >= 8 holds and revision 2 is re-protected; with
    // current revision 6, 7 >= 8 fails and nothing is done. The comparison also keeps the unsigned
    // subtraction from wrapping below zero.
    if (revision + 1 >= (uint32_t)kept &&
        !channel->retransformSamples(channel->context, revision + 1 - (uint32_t)kept, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_METHOD, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                                    "Retransform samples.");
        return 0;
    }
    // Only the first cycle asks the channel for a sample. If that yields null, the test below
    // stops before the plug-in call, and the next cycle asks again.
    if (security.keyRevisionMessage == nullptr) {
        security.keyRevisionMessage =
            channel->getSample(channel->context, PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS, worker);
    }
    if (security.keyRevisionMessage == nullptr ||
        !securityCall(participant, &PRESSecurityPluginOperations::createLocalKeyRevision, 0, &revision,
                      security.keyRevisionMessage, participant->keyRevisionInfoMessage, kept,
                      security.localCryptoHandle, worker)) {
        securityLog(participant, PRES_SECURITY_LOG_LEVEL_ERROR, "ORX:Crypto", CREATE_METHOD,
                    "failed to create local key revision", worker);
        return 0;
    }
    // From here on the new revision is current, even if storing the tokens or sending fails below.
    participant->latestCreatedKeyRevision = revision;
    // The flag is set once and not cleared here. With 8 kept, revision 8 leaves it unset and
    // revision 9 sets it.
    if (!participant->keyRevisionHistoryFilled && revision > (uint32_t)kept) participant->keyRevisionHistoryFilled = 1;
    if (!channel->storeKeyRevisionCryptoTokens(channel->context, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_METHOD, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                    "Store key revision crypto tokens.");
        return 0;
    }
    // The writers' tokens are stored before any remote participant is told of the revision.
    if (!PRESParticipant_sendLatestKeyRevision(participant, channel, worker)) {
        securityLog(participant, PRES_SECURITY_LOG_LEVEL_ERROR, "ORX:Crypto", CREATE_METHOD,
                    "failed to send key revision", worker);
        return 0;
    }
    return 1;
}

} // namespace

int32_t PRESParticipant_sendLatestKeyRevision(struct PRESParticipant *participant,
                                              const struct PRESKeyRevisionChannel *channel,
                                              struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->remoteParticipantSecurityThirdCursor, KR_TABLE, 1,
                                                     SEND_METHOD, worker);
    if (cursor == nullptr) return 0;
    KrRecord r;
    // Zeroing leaves the key empty until krVisit fills it for the first record.
    memset(&r, 0, sizeof(r));
    r.participant = participant;
    r.channel = channel;
    r.cursor = cursor;
    r.worker = worker;
    bool sent = false;
    KrVisit outcome = KrVisit::NOT_SENT;
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        outcome = krVisit(r);
        // Breaking at once preserves FAILED in outcome for the test after the loop; a further
        // visit would overwrite it.
        if (outcome == KrVisit::FAILED) break;
        // The flag is sticky because outcome holds just the latest record: SENT followed by
        // NOT_SENT must still count as sent.
        sent = sent || outcome == KrVisit::SENT;
    }
    // The cursor is finished on success and failure alike, and before krAfterVisit, so activation
    // or posting does not run inside the table visit.
    VRAKCursor_finish(cursor);
    if (outcome == KrVisit::FAILED) return 0;
    return krAfterVisit(participant, sent, worker);
}

int32_t PRESParticipant_createAndSendKeyRevision(struct PRESParticipant *participant,
                                                 const struct PRESKeyRevisionChannel *channel,
                                                 struct VRAKWorker *worker) noexcept
{
    // The preconditions are tested inside the area, so they are read under the same protection as
    // the cycle that relies on them. If entering fails there is nothing to leave, hence the direct
    // return.
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                    "Taking semaphore.");
        return 0;
    }
    // Starting at 1 makes a participant without plug-ins, local crypto handle or history depth
    // report success without touching the channel.
    int32_t result = 1;
    if (PRESParticipant_getSecurityPluginOperations(participant) != nullptr &&
        participant->security.localCryptoHandle != nullptr && participant->keyRevisionMaxHistoryDepth > 0) {
        result = krCreateAndSend(participant, channel, worker);
    }
    // Reached on each path after a successful enter, which is why krCreateAndSend returns a result
    // and never leaves the area itself. A failed leave turns even a completed cycle into 0.
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                    "Release semaphore.");
        result = 0;
    }
    return result;
}

void PRESParticipant_setKeyRevisionMessageSn(struct PRESParticipant *participant,
                                             const struct VRAKSequenceNumber *sn) noexcept
{
    // The 64-bit increment is done by hand on two 32-bit halves. For high 0 and low 0xFFFFFFFF,
    // low wraps to 0 and the carry makes high 1; for high 0 and low 5 the result is 0 and 6.
    // Element 0 holds the high half and element 1 the low half.
    const uint32_t low = sn->low + 1;
    participant->requiredKeyRevision[0] = (uint32_t)(low == 0 ? sn->high + 1 : sn->high);
    participant->requiredKeyRevision[1] = low;
}
