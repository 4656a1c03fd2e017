/* Received endpoint crypto tokens (PsEndpointCryptoTokens.h).
 *
 * The walk: the local endpoint the tokens are for (its crypto handle), then
 * the match of the sender and that endpoint, both under the match table's
 * lock, so the match cannot go while the plug-ins take the tokens.
 */
#include "pres/psService/matching/PsEndpointCryptoTokens.h"

#include <string.h>

#include "event/generator/Generator.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/records/PsBuiltinChannelDispatch_impl.h"
#include "pres/psService/endpointOps/PsPendingMatch.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/records/PsServiceSecurity.h"

using namespace zeph::pres::detail;

namespace {

// These three names are passed to the log calls as the reporting method, so a failure can be
// placed in the handler (POST), the event (ON_EVENT) or the walk (PROCESS). The helpers of the
// walk all log under PROCESS.
const char *const PROCESS = "PRESPsService_processEndpointCryptoTokens";
const char *const POST = "PRESPsService_postEndpointCryptoTokens";
const char *const ON_EVENT = "PRESPsService_onProcessEndpointCryptoTokens";

const ORXNtpTime ZERO_TIME = {0, 0};

/* The event's cookie: the message kind, the writer that carried the sample
 * and the copy of the sample. */
struct TokensEvent {
    // The kind travels with the copy because the event needs it to transform the sample a second
    // time.
    int32_t kind;
    // Only the prefix of the carrying writer is kept. The event rebuilds the GUID with object id
    // 0, which is enough because the sender check compares prefixes.
    MIGRtpsGuidPrefix writer;
    // Owned by the event once it is posted. It is given back by the event, or by the poster when
    // posting fails.
    void *copy;
};
// The record is copied bytewise into the cookie, so a field that makes it outgrow the cookie must
// stop the build instead of overrunning the buffer at run time.
static_assert(sizeof(TokensEvent) <= ORX_EVENT_COOKIE_SIZE, "the event cookie holds the record");

/* One pass of the walk: the sender, our endpoint and the tables. */
struct TokensWalk {
    // The pointers are borrowed from the caller for the length of one call, and nothing here frees
    // them.
    PRESPsService *service;
    const PRESPsServiceGenericMessage *message;
    const void *tokens;
    VRAKWorker *worker;
    // This flag decides the whole direction of the walk. A remote writer's tokens concern one of
    // our readers, so the reader table and the reader match table are searched; a remote reader's
    // tokens lead to the two writer tables.
    bool senderIsWriter;
    const char *senderLabel; /* "DW" or "DR" */
    int32_t localTable;
    int32_t matchTable;
};

// Every format given here must take one string and then four 32-bit values, in the order label,
// host, app, instance, object id. A format with other conversions would read the wrong arguments.
void logSender(const TokensWalk &w, uint32_t level, const ORXLogMessage *tmpl, const char *format) noexcept
{
    const MIGRtpsGuid &g = w.message->sourceEndpoint;
    PRESPsServiceCore_logParam(level, w.worker, PROCESS, tmpl, format, w.senderLabel, g.hostId, g.appId, g.instanceId,
                               g.objectId);
}

/* Our endpoint of the destination's object id: its crypto handle. 1 found
 * (*handle set, may be null), 0 gone (logged at REMOTE), -1 failed. */
int32_t findLocalHandle(const TokensWalk &w, void **handle) noexcept
{
    const uint32_t objectId = w.message->destinationEndpoint.objectId;
    ScopedCursor c;
    // A cursor that cannot be started is a failure (-1), kept apart from an endpoint that is not
    // there (0), because the caller reports the first as FAILED and the second as DROPPED.
    if (!c.start(w.service, w.localTable, ENDPOINT_HANDLE_ITERATOR, false, PROCESS, w.worker)) return -1;
    VRAKCursor_gotoTopFnc(c.cursor);
    while (VRAKCursor_gotoNextFnc(c.cursor)) {
        const auto *key = static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(c.cursor));
        if (key == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, w.worker, PROCESS, ORX_LOG_GET_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[w.localTable]);
            return -1;
        }
        if (key->objectId != objectId) continue;
        void *rw = c.open();
        // The local endpoint has the opposite class of the sender, and the row must be read as
        // that class because the cast below relies on it.
        const int32_t endpointClass = w.senderIsWriter ? PRES_PS_ENDPOINT_CLASS_READER : PRES_PS_ENDPOINT_CLASS_WRITER;
        void *endpoint = endpointOfRow(endpointClass, rw);
        if (endpoint == nullptr) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, w.worker, PROCESS, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                       "Local %s (OID: 0x%08X) record from table \"%s\".\n",
                                       w.senderIsWriter ? "DR" : "DW", objectId, PS_SERVICE_TABLE_NAMES[w.localTable]);
            return -1;
        }
        *handle = w.senderIsWriter ? static_cast<PRESPsReader *>(endpoint)->cryptoHandle
                                   : static_cast<PRESPsWriter *>(endpoint)->cryptoHandle;
        // A found endpoint without a crypto handle still counts as found. The null handle goes on
        // to the plug-in call and is not taken for a missing endpoint.
        return 1;
    }
    const MIGRtpsGuid &d = w.message->destinationEndpoint;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, w.worker, PROCESS, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "Destination %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) for local crypto tokens no longer "
                               "exists.\n",
                               w.senderIsWriter ? "DR" : "DW", d.hostId, d.appId, d.instanceId, d.objectId);
    // The endpoint can be deleted while its tokens are on their way, so this is logged as a remote
    // condition and not as an error.
    return 0;
}

// Saves the tokens under the key the match will have. It is called while the match cursor is still
// held, so the lookup that found no usable match and the save belong to one locked step. A failed
// save means the tokens are lost, hence FAILED and an error in the log.
int32_t keepPending(const TokensWalk &w, const PRESPsServiceMatchingKey &key, const char *failure) noexcept
{
    if (PRESPsService_assertPendingMatch(w.service, &key, w.tokens, w.worker)) return PRES_PS_ENDPOINT_TOKENS_PENDING;
    logSender(w, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, failure);
    return PRES_PS_ENDPOINT_TOKENS_FAILED;
}

/* The match took the tokens: key material received, the sender's
 * participant alive, the match re-evaluated. */
void afterApplied(const TokensWalk &w, PRESPsServiceMatchingRW *match, const PRESPsServiceMatchingRO *ro) noexcept
{
    const MIGRtpsGuid &g = w.message->sourceEndpoint;
    PRESParticipant *participant = w.service->core.participant;
    // An endpoint of our own participant can also be the sender. There is no remote participant to
    // refresh then, so the liveliness update is skipped.
    if (participant != nullptr && !samePrefix(g, participant->guid)) {
        const MIGRtpsGuidPrefix prefix = {g.hostId, g.appId, g.instanceId};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        // The refresh is secondary to the tokens, which the plug-ins already hold: a participant
        // that is not found is passed over silently, another failure is logged, and in both cases
        // the match still goes on.
        if (!PRESParticipant_updateRemoteParticipantLiveliness(participant, &reason, &prefix, 0, 1, w.worker) &&
            reason != PRES_RETURN_NOT_FOUND) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, w.worker, PROCESS, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                       "remote participant (GUID: 0x%08X,0x%08X,0x%08X) liveliness", g.hostId, g.appId,
                                       g.instanceId);
        }
    }
    // Must be set before the modify event is posted, since the match is not compatible while it
    // needs remote key material and this flag is clear.
    match->_receivedKeyMaterial = 1;
    logSender(w, ORX_LOG_BIT_REMOTE, ORX_LOG_SUCCESS_TEMPLATE,
              "Received remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) key material.\n");
    // Both directions must be finished before the match can link, and whichever finishes last
    // posts the event. If the remote tokens come first, this returns and the later acknowledgement
    // of our own tokens posts it; if the acknowledgement came first, the post happens here.
    if (match->_pendingSentKeyMaterialInfo) return;
    PRESPsServiceRemoteEndpointEventPayload payload;
    memset(&payload, 0, sizeof(payload));
    payload.recordRef = ro->remoteEndpointRef;
    payload.objectId = g.objectId;
    // A failed post is only logged. The caller still answers APPLIED, because the plug-ins have
    // taken the tokens.
    if (!PRESPsService_postModifyRemoteEndpointEvent(w.service, &payload, "PROCESS CRYPTO TOKENS", w.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, w.worker, PROCESS, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "\"ModifyRemoteEndpointInMatchingTable\" event.\n");
    }
}

/* The match of the sender and our endpoint, the match table locked. */
int32_t applyToMatch(const TokensWalk &w, void *localHandle) noexcept
{
    // A match is keyed by the full remote GUID and only the object id of the local endpoint. For
    // tokens from writer W to our reader with object id R, the key is {W, R} in the reader match
    // table.
    const PRESPsServiceMatchingKey key = {w.message->sourceEndpoint, w.message->destinationEndpoint.objectId};
    ScopedCursor c;
    if (!c.start(w.service, w.matchTable, 0, true, PROCESS, w.worker)) return PRES_PS_ENDPOINT_TOKENS_FAILED;
    // No match is a normal case, as tokens may overtake discovery. They are kept so that they can
    // be handed to the plug-ins when the match is made.
    if (!VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &key)) {
        logSender(w, ORX_LOG_BIT_REMOTE, ORX_LOG_FAILURE_TEMPLATE,
                  "Remote crypto tokens sender %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) is not discovered yet.\n");
        return keepPending(w, key,
                           "Failed to save crypto tokens from undiscovered %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n");
    }
    const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(c.cursor));
    auto *match = static_cast<PRESPsServiceMatchingRW *>(c.open());
    if (ro == nullptr || match == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, w.worker, PROCESS,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                                   PS_SERVICE_TABLE_NAMES[w.matchTable]);
        return PRES_PS_ENDPOINT_TOKENS_FAILED;
    }
    // A match record can exist without a handle, because the handle lives in the security state,
    // which is attached separately.
    void *remoteHandle = PRESPsServiceMatchingRW_getRemoteCryptoHandle(match);
    if (remoteHandle == nullptr) {
        // Without a handle, the match state decides. A match that was never linked may still get
        // its security state, so the tokens are kept for it; in any other state they are dropped
        // and nothing is saved.
        if (match->_state == PRES_PS_MATCH_STATE_NEVER_LINKED) {
            return keepPending(
                w, key, "Failed to save crypto tokens from incompatible %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n");
        }
        logSender(w, ORX_LOG_BIT_REMOTE, ORX_LOG_FAILURE_TEMPLATE,
                  "Crypto handle from incompatible remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) does not exist.\n");
        return PRES_PS_ENDPOINT_TOKENS_DROPPED;
    }
    // The first flag tells whether the sender is a writer. The handles are passed remote first,
    // then local. On a refusal the match is left unchanged: no key material is marked and no event
    // is posted.
    if (!PRESPsService_setRemoteCryptoTokens(w.service, w.senderIsWriter ? 1 : 0, remoteHandle, localHandle, w.tokens,
                                             w.worker)) {
        logSender(w, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                  "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) crypto tokens.\n");
        return PRES_PS_ENDPOINT_TOKENS_FAILED;
    }
    // Runs with the match row still open, since it writes to the row and reads the remote
    // endpoint's reference from it.
    afterApplied(w, match, ro);
    return PRES_PS_ENDPOINT_TOKENS_APPLIED;
}

/* Whether the message may be processed here; a refusal is logged. */
bool acceptMessage(PRESPsService *service, const PRESPsServiceGenericMessage &m, VRAKWorker *worker) noexcept
{
    // A service without a participant has no GUID to compare with, so it refuses the message just
    // as it does one meant for another participant.
    const PRESParticipant *participant = service->core.participant;
    if (participant == nullptr || !samePrefix(m.destinationParticipant, participant->guid)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, PROCESS, ORX_LOG_EQUALS_FAILURE_TEMPLATE,
                                   "Key Material's destination %s (GUID: 0x%08X,0x%08X,0x%08X) is not myself.\n", "DP",
                                   m.destinationParticipant.hostId, m.destinationParticipant.appId,
                                   m.destinationParticipant.instanceId);
        return false;
    }
    const MIGRtpsGuid &g = m.sourceEndpoint;
    // Comparing both with the source participant makes all three prefixes equal. For example, with
    // source participant A and endpoint A but a carrying writer of B, the second test fails and
    // the message is dropped.
    if (!samePrefix(m.sourceParticipant, g) || !samePrefix(m.sourceParticipant, m.writer)) {
        // Only this refusal is counted; a wrong destination or an object id of no known kind is
        // logged without touching the counter.
        ++service->builtinDispatchCounts.forgedSender;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, PROCESS, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                                   "crypto tokens of 0x%08X,0x%08X,0x%08X:0x%08X sent by participant "
                                   "0x%08X,0x%08X,0x%08X: dropped",
                                   g.hostId, g.appId, g.instanceId, g.objectId, m.writer.hostId, m.writer.appId,
                                   m.writer.instanceId);
        return false;
    }
    // Must be refused here, because the caller treats whatever is not a writer as a reader and
    // would otherwise search the writer tables for it.
    if (PRESPsService_remoteEndpointKind(g.objectId) == PRES_PS_REMOTE_KIND_NONE) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, PROCESS, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                                   "crypto tokens of 0x%08X,0x%08X,0x%08X:0x%08X: not a writer or reader", g.hostId,
                                   g.appId, g.instanceId, g.objectId);
        return false;
    }
    return true;
}

} // namespace

void *PRESPsServiceMatchingRW_getRemoteCryptoHandle(const struct PRESPsServiceMatchingRW *match) noexcept
{
    // Both a missing match and a match without security state give null, so callers need just one
    // test.
    if (match == nullptr || match->securityMatchState == nullptr) return nullptr;
    return match->securityMatchState->remoteEndpointHandle;
}

int32_t PRESPsService_processEndpointCryptoTokens(struct PRESPsService *service,
                                                  const struct PRESPsServiceGenericMessage *message, const void *tokens,
                                                  struct VRAKWorker *worker) noexcept
{
    if (service == nullptr || message == nullptr || tokens == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, PROCESS, ORX_LOG_PRECONDITION_FAILURE);
        return PRES_PS_ENDPOINT_TOKENS_FAILED;
    }
    // Runs before any table is entered, so a refused message leaves the matches and pending tokens
    // as they were.
    if (!acceptMessage(service, *message, worker)) return PRES_PS_ENDPOINT_TOKENS_DROPPED;
    TokensWalk w = {};
    w.service = service;
    w.message = message;
    w.tokens = tokens;
    w.worker = worker;
    // Relies on the check above having ruled out the NONE kind: what is not a writer here is a
    // reader.
    w.senderIsWriter = PRESPsService_remoteEndpointKind(message->sourceEndpoint.objectId) == PRES_PS_REMOTE_KIND_WRITER;
    w.senderLabel = w.senderIsWriter ? "DW" : "DR";
    w.localTable = w.senderIsWriter ? PRES_PS_SERVICE_TABLE_READER : PRES_PS_SERVICE_TABLE_WRITER;
    w.matchTable = w.senderIsWriter ? PRES_PS_SERVICE_TABLE_READER_MATCHING : PRES_PS_SERVICE_TABLE_WRITER_MATCHING;
    logSender(w, ORX_LOG_BIT_REMOTE, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
              "Received remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) crypto tokens.\n");
    void *localHandle = nullptr;
    const int32_t found = findLocalHandle(w, &localHandle);
    // Maps the three-way answer: -1 becomes FAILED and 0 becomes DROPPED, while 1 continues to the
    // match.
    if (found <= 0) return found < 0 ? PRES_PS_ENDPOINT_TOKENS_FAILED : PRES_PS_ENDPOINT_TOKENS_DROPPED;
    return applyToMatch(w, localHandle);
}

int32_t PRESPsService_postEndpointCryptoTokens(struct PRESPsService *service, int32_t kind,
                                               const struct PRESPsServiceGenericMessage *message, const void *sample,
                                               const uint8_t *, struct VRAKWorker *worker) noexcept
{
    const PRESPsServicePendingTokenOperations *ops = service->core.pendingTokenOperations;
    ORXEventGenerator *generator = service->facadeEventGenerator;
    // Tested before copying, so that these refusals have nothing to give back. A missing giveBack
    // is accepted here and tested where it is used.
    if (ops == nullptr || ops->copy == nullptr || generator == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, POST, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Crypto tokens message.\n");
        return 0;
    }
    TokensEvent e;
    memset(&e, 0, sizeof(e));
    e.kind = kind;
    e.writer = MIGRtpsGuidPrefix{message->writer.hostId, message->writer.appId, message->writer.instanceId};
    // The copy is needed because the event runs later on another thread, after this handler has
    // returned the received sample to its caller.
    e.copy = ops->copy(ops->param, kind, sample, worker);
    if (e.copy == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, POST, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Crypto tokens message.\n");
        return 0;
    }
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    // Copies the record, including the pointer but not the sample behind it. The sample copy must
    // therefore stay alive until the event has run.
    memcpy(cookie.u.bytes, &e, sizeof(e));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = message->sourceEndpoint.objectId;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = "DISPATCH SAMPLE";
    // The embedded parent is what the generator knows. The event casts it back to the whole
    // listener to reach the service, so parent has to stay the first member.
    ORXEventListener *listener =
        &service->core.eventListeners[PRES_PS_SERVICE_PROCESS_ENDPOINT_CRYPTO_TOKENS_RECORD].parent;
    // From a successful post on, the copy belongs to the event and must not be touched here.
    if (ORXEventGenerator_postEvent(generator, &ZERO_TIME, &ZERO_TIME, listener, &cookie, 0, &info)) return 1;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, POST, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                               "\"ProcessEndpointCryptoTokens\" event.\n");
    // The event will not run, so this is the last place that knows the copy.
    if (ops->giveBack != nullptr) ops->giveBack(ops->param, e.copy, worker);
    return 0;
}

int32_t PRESPsService_onProcessEndpointCryptoTokens(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                                    struct ORXNtpTime *, const struct ORXNtpTime *,
                                                    const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                    const struct ORXEventCookie *cookie,
                                                    struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    TokensEvent e;
    memcpy(&e, cookie->u.bytes, sizeof(e));
    const PRESPsServiceBuiltinChannelForwarder *forwarder = service->core.builtinChannelForwarder;
    // The service may have been disabled between the post and the event. The tokens are then
    // skipped, but control still reaches the code below that gives the copy back.
    if (service->core.enabled && forwarder != nullptr) {
        PRESPsServiceGenericMessage message;
        memset(&message, 0, sizeof(message));
        // The message is built anew from the copy, as the cookie does not carry the one the
        // handler saw.
        if (forwarder->transformSampleToPres(forwarder, PRES_PS_GENERIC_MESSAGE_CHANNEL, e.kind, nullptr, &message,
                                             e.copy)) {
            // Set after the transformation, from the prefix saved in the cookie, so that the
            // sender check compares with the writer that really carried the sample.
            message.writer = MIGRtpsGuid{e.writer.hostId, e.writer.appId, e.writer.instanceId, 0};
            (void)PRESPsService_processEndpointCryptoTokens(service, &message, e.copy, worker);
        } else {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ON_EVENT, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE,
                                       "\"%s\" topic message.\n", PRES_PS_GENERIC_MESSAGE_CHANNEL);
        }
    }
    // Comes last because the message processing reads the copy. Tokens kept for a pending match
    // are copied there, so giving this one back does not take them away.
    const PRESPsServicePendingTokenOperations *ops = service->core.pendingTokenOperations;
    if (ops != nullptr && ops->giveBack != nullptr) ops->giveBack(ops->param, e.copy, worker);
    return 0;
}
