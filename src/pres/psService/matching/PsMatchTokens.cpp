/* The crypto tokens of matches (PsMatchTokens.h).
 *
 * Records: a match's token message (matchRW->cryptoTokenMessage) is a
 * sample of the installed channel; the match owns it from the first send
 * until PRESPsService_returnMatchCryptoTokenMessage. The pending entry of
 * the last message belongs to the service's list (PsKeyMaterialAck.h).
 *
 * Locks: none of their own. The first send runs with the match's area
 * open (the caller's); the revised-state send opens a local endpoint's
 * area, then its match's, one pair at a time, through the calling
 * worker's cursors, without a table lock.
 */
#include "pres/psService/matching/PsMatchTokens.h"

#include <string.h>

#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/participant/RemoteParticipantKeyRevision.h"
#include "pres/psService/matching/PsEndpointCryptoTokens.h"
#include "pres/psService/matching/PsKeyMaterialAck.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsRemoteMatchWalk_impl.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

// The method names for the log lines. The shared write step logs a failure under its own name and
// its caller logs again under the send's name, so one failed write leaves two entries.
const char *const WRITE_TOKENS = "PRESPsService_assertAndWriteEndpointInterceptorState";
const char *const SEND_TOKENS = "PRESPsService_sendMatchCryptoTokens";
const char *const SEND_REVISED = "PRESPsService_sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints";

/* The secure volatile message reader: its matches exchange no tokens. */
constexpr uint32_t SECURE_VOLATILE_READER_OID = 0xFF0202C4u;
/* Object ids of a writer's sessions are 256 apart. */
constexpr uint32_t SESSION_OBJECT_ID_STEP = 256u;

// Taking, writing and returning a sample all derive the kind from the local object id here, so the
// channel gets a sample back under the kind it was taken with.
uint32_t messageKindOf(uint32_t localObjectId) noexcept
{
    return PRESPsService_isWriterObjectId(localObjectId) ? PRES_PS_CRYPTO_TOKENS_WRITER_MESSAGE
                                                         : PRES_PS_CRYPTO_TOKENS_READER_MESSAGE;
}

// The format must consume exactly ten arguments: an endpoint label and four numbers for the local
// GUID, then the same five for the remote one. The format is passed on as a variable, so keep each
// string in step with this list by hand.
void logPair(int32_t level, VRAKWorker *worker, const char *method, const ORXLogMessage *logTemplate,
             const char *format, const MIGRtpsGuid &l, const MIGRtpsGuid &r) noexcept
{
    PRESPsServiceCore_logParam(level, worker, method, logTemplate, format, PRESPsService_endpointKindLabel(l.objectId),
                               l.hostId, l.appId, l.instanceId, l.objectId, PRESPsService_endpointKindLabel(r.objectId),
                               r.hostId, r.appId, r.instanceId, r.objectId);
}

const char *const GET_AND_SEND = "Get and send local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) crypto tokens to remote %s "
                                 "(GUID: 0x%08X,0x%08X,0x%08X:0x%08X).";

// Drops the object id, which leaves the part of a GUID that names the participant.
MIGRtpsGuidPrefix prefixOf(const MIGRtpsGuid &g) noexcept { return MIGRtpsGuidPrefix{g.hostId, g.appId, g.instanceId}; }

/* ---- The first send of a match ---- */

/* One send in progress: the message the match holds and the number of
 * the last message written. */
struct TokenSend {
    // Built on the stack by PRESPsService_sendMatchCryptoTokens for one call. The message itself
    // is not kept here but in the match, so the caller can return it after a failure at any step.
    PRESPsService *service;
    const PRESPsCryptoTokenChannel *channel;
    const PRESPsMatchTokenSend *send;
    PRESPsServiceMatchingRW *match;
    uint32_t messageKind;
    // Overwritten by each successful write, so after several sessions and revisions it holds the
    // number of the final one, which is the number listed as pending.
    VRAKSequenceNumber lastSn;
    VRAKWorker *worker;
};

// Overwrites the match's pointer without looking at it, so a message held before must already have
// been returned. On failure the pointer is null, which makes a later return do nothing. The text
// in what lands directly behind the object id in the log line, hence the leading space in "
// historical revision".
bool takeMessage(TokenSend &t, const char *what) noexcept
{
    t.match->cryptoTokenMessage = t.channel->getSample(t.channel->context, t.messageKind, t.worker);
    if (t.match->cryptoTokenMessage != nullptr) return true;
    const MIGRtpsGuid &r = t.send->remoteGuid;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, t.worker, SEND_TOKENS, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "Crypto tokens to send to remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X%s).\n",
                               PRESPsService_endpointKindLabel(r.objectId), r.hostId, r.appId, r.instanceId, r.objectId,
                               what);
    return false;
}

/* Writes the held message for one local GUID, remote GUID and revision. */
bool writeOne(TokenSend &t, const MIGRtpsGuid &local, const MIGRtpsGuid &remote, uint32_t revision) noexcept
{
    // Passed to the write to receive the number. It reaches lastSn only after success, so a failed
    // write leaves the number of the previous one in place.
    VRAKSequenceNumber sn = {0, 0};
    // The same held message is filled anew for each call, so a writer with several sessions reuses
    // one sample within a revision.
    if (!PRESPsService_assertAndWriteEndpointInterceptorState(t.service, &sn, t.match->cryptoTokenMessage,
                                                              t.send->localCryptoHandle, t.send->remoteCryptoHandle,
                                                              &local, &remote, revision, t.worker)) {
        logPair(ORX_LOG_BIT_ERROR, t.worker, SEND_TOKENS, ORX_LOG_FAILURE_TEMPLATE, GET_AND_SEND, local, remote);
        return false;
    }
    t.lastSn = sn;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, t.worker, SEND_TOKENS, ORX_LOG_SENDING_TEMPLATE,
                               "Local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) sent its crypto tokens (sequence number "
                               "(%d, %u)) to remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).",
                               PRESPsService_endpointKindLabel(local.objectId), local.hostId, local.appId,
                               local.instanceId, local.objectId, sn.high, sn.low,
                               PRESPsService_endpointKindLabel(remote.objectId), remote.hostId, remote.appId,
                               remote.instanceId, remote.objectId);
    return true;
}

/* A local writer: every chosen revision to every session, a new message
 * per revision. */
bool sendWriterTokens(TokenSend &t) noexcept
{
    // Expects a message already taken by the caller. With 2 chosen revisions and 3 sessions it
    // makes 6 writes and takes 2 further messages. The last one taken is not written: it stays
    // with the match, and its non-null pointer is what a later revised-state send looks for.
    PRESPsKeyRevisionChoice choice;
    PRESPsService_chooseKeyRevisions(&choice, &t.send->revisions);
    // Zero or a negative count means one session, so such a writer still sends once under its own
    // GUID.
    const int32_t sessions = t.send->sessions > 1 ? t.send->sessions : 1;
    for (int32_t r = 0; r < choice.count; ++r) {
        const uint32_t revision = PRESPsKeyRevisionChoice_index(&choice, r);
        for (int32_t s = 0; s < sessions; ++s) {
            MIGRtpsGuid local = t.send->localGuid;
            // Session 0 keeps the writer's own id. From object id 0x00000102, session 2 sends as
            // 0x00000302.
            local.objectId += SESSION_OBJECT_ID_STEP * (uint32_t)s;
            // Leaves the message with the match. PRESPsService_sendMatchCryptoTokens returns it
            // when the send reports failure.
            if (!writeOne(t, local, t.send->remoteGuid, revision)) return false;
        }
        // The old message goes back before the next is taken, because takeMessage overwrites the
        // pointer and the sample would otherwise be lost to the channel.
        t.channel->returnSample(t.channel->context, t.match->cryptoTokenMessage, t.messageKind, t.worker);
        t.match->cryptoTokenMessage = nullptr;
        if (!takeMessage(t, " historical revision")) return false;
    }
    return true;
}

/* A local reader: one message to the remote writer's base GUID. */
bool sendReaderTokens(TokenSend &t) noexcept
{
    // For a reader, sessions is not a count of writes but the number of steps the remote writer's
    // object id lies above its base id. With sessions 2, remote 0x00000302 becomes 0x00000102.
    // Zero or a negative value leaves the id unchanged.
    MIGRtpsGuid base = t.send->remoteGuid;
    const uint32_t session = t.send->sessions > 0 ? (uint32_t)t.send->sessions : 0;
    base.objectId -= SESSION_OBJECT_ID_STEP * session;
    // Unlike a writer, a reader does not go through the choice of revisions: it sends one, which
    // is 0 for the same vendor and the current revision otherwise.
    const uint32_t revision = t.send->revisions.sameVendor ? 0 : t.send->revisions.currentRevision;
    return writeOne(t, t.send->localGuid, base, revision);
}

// Runs after all writes have succeeded and makes one entry for the whole send, under the last
// sequence number. If it fails, the messages already written are not recalled, but the send as a
// whole counts as failed.
bool listPending(TokenSend &t, const VRAKWeakReference *matchRef) noexcept
{
    const int32_t kind = t.messageKind == PRES_PS_CRYPTO_TOKENS_WRITER_MESSAGE ? PRES_PS_SENT_KEY_MATERIAL_WRITER
                                                                               : PRES_PS_SENT_KEY_MATERIAL_READER;
    // The entry carries the match's own remote GUID, not the base GUID that sendReaderTokens
    // computes for the write.
    if (PRESPsService_addPendingSentKeyMaterialInfo(t.service, kind, &t.send->remoteGuid, &t.lastSn, matchRef,
                                                    t.worker) != nullptr) {
        // Set only once the list has accepted the entry, so the flag does not announce an entry
        // that was never made.
        t.match->_pendingSentKeyMaterialInfo = 1;
        return true;
    }
    const MIGRtpsGuid &l = t.send->localGuid;
    const MIGRtpsGuid &r = t.send->remoteGuid;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, t.worker, SEND_TOKENS, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                               "Local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) crypto tokens (sequence number (%d, %u)) "
                               "sent to remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) to \"PendingMatch\" table.",
                               PRESPsService_endpointKindLabel(l.objectId), l.hostId, l.appId, l.instanceId, l.objectId,
                               t.lastSn.high, t.lastSn.low, PRESPsService_endpointKindLabel(r.objectId), r.hostId,
                               r.appId, r.instanceId, r.objectId);
    return false;
}

/* ---- The revised-state send ---- */

/* One side's walk over the matches of the remote participant. */
struct RevisedWalk {
    // Filled once for both sides. The two cursors change with each side and are valid only while
    // that side's walk is running.
    PRESPsService *service;
    const PRESPsCryptoTokenChannel *channel;
    const MIGRtpsGuidPrefix *remote;
    // Computed before the first walk, so readers and writers send the same revision even if a
    // newer one is created meanwhile.
    uint32_t revision;
    VRAKCursor *match;
    VRAKCursor *local;
    VRAKWorker *worker;
};

/* The local endpoint's identity as the send needs it. */
struct LocalSender {
    MIGRtpsGuid guid;
    // Null means the endpoint has nothing to send, and its match is passed over.
    void *cryptoHandle;
    // At least 1, so the loop over sessions runs for every endpoint that was opened.
    int32_t sessions;
};

/* Opens the local endpoint of the match the cursor stands on. 1 open
 * (*sender filled), 0 passed over (gone, or no crypto handle: closed), -1
 * failed (logged). */
int32_t openRevisedSender(const RevisedWalk &w, bool writerSide, LocalSender *sender) noexcept
{
    // Both tables are picked from the same side, since a writer match refers to a local writer and
    // a reader match to a local reader. The casts of the opened area below depend on that pairing.
    const int32_t localTable = writerSide ? PRES_PS_SERVICE_TABLE_WRITER : PRES_PS_SERVICE_TABLE_READER;
    const int32_t matchTable =
        writerSide ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING : PRES_PS_SERVICE_TABLE_READER_MATCHING;
    const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(w.match));
    if (ro == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, w.worker, SEND_REVISED, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Read-only area in %s", PS_SERVICE_TABLE_NAMES[matchTable]);
        return -1;
    }
    // The match holds only a weak reference, so its local endpoint may be gone already. That is no
    // error, and at this point no area has been opened that would need closing.
    if (!VRAKCursor_gotoWeakReference(w.local, nullptr, &ro->localEndpointRef)) return 0;
    // On result 1 this area stays open, and reviseMatch must finish it. On the other results the
    // caller has nothing to close.
    void *rw = VRAKCursor_modifyReadWriteArea(w.local, nullptr);
    if (rw == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, w.worker, SEND_REVISED,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                                   PS_SERVICE_TABLE_NAMES[localTable]);
        return -1;
    }
    if (writerSide) {
        const auto *writer = static_cast<const PRESPsServiceWriterRW *>(rw);
        // A writer record without an entity yields a null handle and so ends in the passed-over
        // case. The zero GUID set beside it is then never sent.
        sender->cryptoHandle = writer->entity != nullptr ? writer->entity->cryptoHandle : nullptr;
        sender->guid = writer->entity != nullptr ? writer->entity->guid : MIGRtpsGuid{0, 0, 0, 0};
        // The count stands for the writer's sessions: 3 gives three sends, while 0 or 1 gives one.
        sender->sessions = writer->commendWriterRefCount > 1 ? writer->commendWriterRefCount : 1;
    } else {
        const auto *reader = static_cast<const PRESPsServiceReaderRW *>(rw);
        sender->cryptoHandle = reader->entity != nullptr ? reader->entity->cryptoHandle : nullptr;
        sender->guid = reader->entity != nullptr ? reader->entity->guid : MIGRtpsGuid{0, 0, 0, 0};
        sender->sessions = 1;
    }
    if (sender->cryptoHandle != nullptr) return 1;
    // Finished here because the caller returns at once on 0 and does not touch the local cursor
    // again.
    VRAKCursor_finishReadWriteArea(w.local);
    return 0;
}

/* Fresh message for the match, written once per session. */
bool resendMatch(const RevisedWalk &w, const PRESPsServiceMatchingKey &key, PRESPsServiceMatchingRW *match,
                 const LocalSender &sender) noexcept
{
    const uint32_t kind = messageKindOf(key.localObjectId);
    if (match->cryptoTokenMessage == nullptr) return true; /* never sent tokens: nothing to revise */
    // A fresh sample replaces the one used before instead of refilling it. The pointer is
    // overwritten by the next line whether or not that succeeds, so the match never keeps a sample
    // it has given back.
    w.channel->returnSample(w.channel->context, match->cryptoTokenMessage, kind, w.worker);
    match->cryptoTokenMessage = w.channel->getSample(w.channel->context, kind, w.worker);
    if (match->cryptoTokenMessage == nullptr) {
        logPair(ORX_LOG_BIT_ERROR, w.worker, SEND_REVISED, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                "Crypto token sample for sending from local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) to remote %s "
                "(GUID: 0x%08X,0x%08X,0x%08X:0x%08X).",
                sender.guid, key.remoteGuid);
        return false;
    }
    // Read from the open match once, since all sessions of the local endpoint address the same
    // remote endpoint.
    void *remoteHandle = PRESPsServiceMatchingRW_getRemoteCryptoHandle(match);
    PRESParticipant *participant = w.service->core.participant;
    for (int32_t s = 0; s < sender.sessions; ++s) {
        MIGRtpsGuid local = sender.guid;
        // The object id is taken from the match's key and only the participant part from the
        // entity. For key id 0x00000102, session 1 sends as 0x00000202.
        local.objectId = key.localObjectId + SESSION_OBJECT_ID_STEP * (uint32_t)s;
        VRAKSequenceNumber sn = {0, 0};
        if (!PRESPsService_assertAndWriteEndpointInterceptorState(w.service, &sn, match->cryptoTokenMessage,
                                                                  sender.cryptoHandle, remoteHandle, &local,
                                                                  &key.remoteGuid, w.revision, w.worker)) {
            logPair(ORX_LOG_BIT_ERROR, w.worker, SEND_REVISED, ORX_LOG_FAILURE_TEMPLATE, GET_AND_SEND, local,
                    key.remoteGuid);
            return false;
        }
        // Called after each written session, so the last call carries the number of the last
        // message. This path adds no entry to the pending list, unlike the first send.
        if (participant != nullptr) PRESParticipant_setKeyRevisionMessageSn(participant, &sn);
    }
    return true;
}

/* One match of the walk (the cursor on it): -1 failed, else 1. */
int32_t reviseMatch(const RevisedWalk &w, bool writerSide, const PRESPsServiceMatchingKey &key) noexcept
{
    // An endpoint that was passed over counts as success, so one vanished writer or reader does
    // not make the revision fail for the remaining matches.
    LocalSender sender = {};
    const int32_t opened = openRevisedSender(w, writerSide, &sender);
    if (opened <= 0) return opened < 0 ? -1 : 1;
    // The local endpoint is opened before the match and finished after it. Keep this order, and
    // keep both finish calls on the failure path of resendMatch, which is why its result is only
    // stored here.
    auto *match = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(w.match, nullptr));
    bool ok = match != nullptr;
    if (!ok) {
        const int32_t table =
            writerSide ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING : PRES_PS_SERVICE_TABLE_READER_MATCHING;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, w.worker, SEND_REVISED,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                                   PS_SERVICE_TABLE_NAMES[table]);
    } else {
        ok = resendMatch(w, key, match, sender);
        VRAKCursor_finishReadWriteArea(w.match);
    }
    VRAKCursor_finishReadWriteArea(w.local);
    return ok ? 1 : -1;
}

/* Revises one side's matches of the remote participant. */
bool reviseSide(RevisedWalk &w, bool writerSide) noexcept
{
    const int32_t matchTable =
        writerSide ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING : PRES_PS_SERVICE_TABLE_READER_MATCHING;
    const int32_t localTable = writerSide ? PRES_PS_SERVICE_TABLE_WRITER : PRES_PS_SERVICE_TABLE_READER;
    // The walk sets these cursors itself, so they are copied into w inside the callback, where
    // they stand on the current match, and not before the walk starts.
    RemoteMatchCursors cursors = {nullptr, nullptr};
    const bool ok = walkRemoteParticipantMatches(w.service, matchTable, localTable, *w.remote, SEND_REVISED, &cursors,
                                                 w.worker, [&](const PRESPsServiceMatchingKey &key) noexcept {
                                                     w.match = cursors.match;
                                                     w.local = cursors.local;
                                                     return reviseMatch(w, writerSide, key) > 0;
                                                 });
    // The cursors belong to the finished walk. Clearing them keeps the other side from starting
    // with stale ones.
    w.match = w.local = nullptr;
    return ok;
}

} // namespace

// Stores the pointer only, so the channel must outlive its use by the service. Held messages go
// back through whichever channel is installed at that moment, so change it only while no match
// holds one.
void PRESPsService_setCryptoTokenChannel(struct PRESPsService *service,
                                         const struct PRESPsCryptoTokenChannel *channel) noexcept
{
    service->cryptoTokenChannel = channel;
}

// Works in two steps: the interceptor fills the message with the tokens for this pair and
// revision, then the channel writes it. The caller keeps the message in either case, and must
// return it. The result is 1 only if both steps succeeded.
int32_t PRESPsService_assertAndWriteEndpointInterceptorState(struct PRESPsService *service,
                                                             struct VRAKSequenceNumber *sentSn, void *message,
                                                             void *localHandle, void *remoteHandle,
                                                             const struct MIGRtpsGuid *localGuid,
                                                             const struct MIGRtpsGuid *remoteGuid, uint32_t keyRevision,
                                                             struct VRAKWorker *worker) noexcept
{
    const PRESPsServiceInterceptor *interceptor = service->core.interceptor;
    const PRESPsCryptoTokenChannel *channel = service->cryptoTokenChannel;
    // The checks run left to right, so the fill function is called only when it exists and there
    // is a message. Each of these cases ends in the same log line and result 0.
    if (interceptor == nullptr || interceptor->fillEndpointCryptoTokensMessage == nullptr || message == nullptr ||
        !interceptor->fillEndpointCryptoTokensMessage(service->core.participant, message, localHandle, remoteHandle,
                                                      localGuid, remoteGuid, keyRevision, worker)) {
        logPair(ORX_LOG_BIT_ERROR, worker, WRITE_TOKENS, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                "Crypto token for sending from local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) to remote %s (GUID: "
                "0x%08X,0x%08X,0x%08X:0x%08X).",
                *localGuid, *remoteGuid);
        return 0;
    }
    // The channel is told only the participant to send to. The full remote GUID reaches the
    // interceptor alone, through the fill call above.
    const MIGRtpsGuidPrefix destination = prefixOf(*remoteGuid);
    if (channel == nullptr || channel->write == nullptr ||
        !channel->write(channel->context, sentSn, messageKindOf(localGuid->objectId), &destination, message, worker)) {
        logPair(ORX_LOG_BIT_ERROR, worker, WRITE_TOKENS, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                "Local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) failed to send its crypto tokens to remote %s (GUID: "
                "0x%08X,0x%08X,0x%08X:0x%08X).",
                *localGuid, *remoteGuid);
        return 0;
    }
    return 1;
}

// Returns 1 also when this match needs no tokens, so success does not prove that a message was
// sent or that the match holds one. After 0 the match holds no message.
int32_t PRESPsService_sendMatchCryptoTokens(struct PRESPsService *service, const struct PRESPsMatchTokenSend *send,
                                            struct PRESPsServiceMatchingRW *matchRW,
                                            const struct VRAKWeakReference *matchRef,
                                            struct VRAKWorker *worker) noexcept
{
    const uint32_t localObjectId = send->localGuid.objectId;
    /* The endpoints that carry key material exchange none themselves, and
     * an endpoint without crypto handle has nothing to send. */
    if (send->localCryptoHandle == nullptr || localObjectId == PRES_PS_SECURE_VOLATILE_WRITER_OID ||
        localObjectId == SECURE_VOLATILE_READER_OID) {
        return 1;
    }
    const PRESPsCryptoTokenChannel *channel = service->cryptoTokenChannel;
    // Reached only for a match that must send tokens, so a missing channel is a failure here,
    // whereas the revised-state send treats it as nothing to do.
    if (channel == nullptr) {
        logPair(ORX_LOG_BIT_ERROR, worker, SEND_TOKENS, ORX_LOG_FAILURE_TEMPLATE, GET_AND_SEND, send->localGuid,
                send->remoteGuid);
        return 0;
    }
    TokenSend t = {service, channel, send, matchRW, messageKindOf(localObjectId), {0, 0}, worker};
    // Gives back a message left from an earlier send, since takeMessage would overwrite the only
    // pointer to it. For a match without one this does nothing.
    PRESPsService_returnMatchCryptoTokenMessage(service, localObjectId, matchRW, worker);
    bool ok = takeMessage(t, "");
    // Each step runs only if the one before succeeded, so a pending entry is made only for a send
    // whose writes all went through.
    if (ok) ok = PRESPsService_isWriterObjectId(localObjectId) ? sendWriterTokens(t) : sendReaderTokens(t);
    if (ok) ok = listPending(t, matchRef);
    // One cleanup for every failure above. If taking the message was what failed, the pointer is
    // already null and the call has no effect.
    if (!ok) PRESPsService_returnMatchCryptoTokenMessage(service, localObjectId, matchRW, worker);
    return ok ? 1 : 0;
}

// May be called repeatedly, because the cleared pointer turns a second call into a no-op. The
// local object id must be of the same side as in the send, as it decides the kind under which the
// sample is returned. The pending entry and its flag in the match are left as they are.
void PRESPsService_returnMatchCryptoTokenMessage(struct PRESPsService *service, uint32_t localObjectId,
                                                 struct PRESPsServiceMatchingRW *matchRW,
                                                 struct VRAKWorker *worker) noexcept
{
    if (matchRW->cryptoTokenMessage == nullptr) return;
    const PRESPsCryptoTokenChannel *channel = service->cryptoTokenChannel;
    /* A message always came from the installed channel. */
    if (channel != nullptr) {
        channel->returnSample(channel->context, matchRW->cryptoTokenMessage, messageKindOf(localObjectId), worker);
    }
    matchRW->cryptoTokenMessage = nullptr;
}

// Walks the remote participant's matches twice, once per side, and sends the newest revision again
// for those that hold a message. Returns 0 as soon as one side fails.
int32_t PRESPsService_sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints(struct PRESPsService *service,
                                                                               const struct MIGRtpsGuidPrefix *remote,
                                                                               struct VRAKWorker *worker) noexcept
{
    const PRESPsCryptoTokenChannel *channel = service->cryptoTokenChannel;
    if (channel == nullptr || service->core.interceptor == nullptr) return 1; /* no match holds a message */
    // A named local, so it lives until the function returns and spans both walks.
    const SecurityStepCategory category(worker);
    const PRESParticipant *participant = service->core.participant;
    // Reduced to a remainder, so the number starts over at 0 when the counter reaches the modulus.
    // Without a participant the revision is 0.
    const uint32_t revision =
        participant != nullptr ? participant->latestCreatedKeyRevision % PRES_PS_KEY_REVISION_MODULO : 0;
    RevisedWalk w = {service, channel, remote, revision, nullptr, nullptr, worker};
    // Readers go first, and if they fail the writers are not visited. Messages already sent by
    // then stay sent.
    if (!reviseSide(w, false)) return 0;
    return reviseSide(w, true) ? 1 : 0;
}
