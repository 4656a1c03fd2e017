/* The security state of a match (PsAssertMatchSecurity.h).
 *
 * Records: the match's handle state is a buffer of the participant's
 * interceptorStatePool (of the writer's own pool for a writer of several
 * sessions), taken by the participant's registration of the
 * remote endpoint and given back here (or by
 * PRESPsService_removeMatchSecurity, PsMatchRelease.cpp). The token message
 * and the pending entry belong to PsMatchTokens.cpp and PsKeyMaterialAck.cpp.
 *
 * Locks: none of its own; the caller holds the match's area and its table.
 */
#include "pres/psService/matching/PsAssertMatchSecurity.h"

#include <string.h>

#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/participant/ParticipantActivity.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/matching/PsMatchCompatibility.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/endpointOps/PsMatchSecurity.h"
#include "pres/psService/localEndpoint/PsWriterEnableSettings.h"
#include "pres/psService/matching/PsMatchTokens.h"
#include "pres/psService/endpointOps/PsPendingMatch.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "pres/psService/records/PsService_impl.h"

using zeph::pres::detail::ParticipantActivity;
using zeph::pres::detail::samePrefix;
using zeph::pres::detail::SecurityStepCategory;

namespace {

const char *const ASSERT_SECURITY = "PRESPsService_assertMatchSecurity";
const char *const FINALIZE_SECURITY = "PRESPsService_finalizeMatchSecurity";
// Takes four arguments per use, in the order host, app, instance and object id. A format that uses
// it twice, as the one in cleanUp does, needs two such groups, each after its endpoint label.
#define AMS_GUID "(GUID: 0x%08X,0x%08X,0x%08X:0x%08X)"

/* What the local endpoint of a match brings to its security. */
struct LocalEndpoint {
    bool writer;
    MIGRtpsGuid guid;
    // Null when there is no row, the row has no entity or the entity holds no handle. A null
    // handle means that no local tokens are sent, and that a remote participant without a security
    // record can be accepted.
    void *cryptoHandle;
    uint32_t securityMask;
    int32_t sessions; /* a writer's session count; 1 for a reader */
    // Null for a reader and for a writer without a row, so it is tested before each use.
    const PRESPsServiceWriterRW *writerRW;
};

// The kind bits of localObjectId alone decide which row type localRW is cast to, so the caller
// must pass the row that belongs to that object id. The GUID joins the participant's prefix to the
// object id.
LocalEndpoint localEndpointOf(const PRESPsService *service, void *localRW, uint32_t localObjectId) noexcept
{
    LocalEndpoint l;
    // The zeroed fields are the result for a null localRW: no crypto handle, an empty security
    // mask and no writer row. The GUID, the kind and one session are filled in before that early
    // return, so they hold without a row too.
    memset(&l, 0, sizeof(l));
    const MIGRtpsGuid &p = service->core.participant->guid;
    l.guid = {p.hostId, p.appId, p.instanceId, localObjectId};
    l.writer = PRESPsService_remoteEndpointKind(localObjectId) == PRES_PS_REMOTE_KIND_WRITER;
    l.sessions = 1;
    if (localRW == nullptr) return l;
    if (l.writer) {
        const auto *w = static_cast<const PRESPsServiceWriterRW *>(localRW);
        l.writerRW = w;
        l.cryptoHandle = w->entity != nullptr ? w->entity->cryptoHandle : nullptr;
        l.securityMask = w->settings.endpointSecurityAttributes.endpointMask;
        // Never below 1, since it becomes the number of handle pairs requested for the state: a
        // count of 0 or 1 gives 1, a count of 3 gives 3.
        l.sessions = w->commendWriterRefCount > 1 ? w->commendWriterRefCount : 1;
    } else {
        const auto *r = static_cast<const PRESPsServiceReaderRW *>(localRW);
        l.cryptoHandle = r->entity != nullptr ? r->entity->cryptoHandle : nullptr;
        l.securityMask = r->settings.endpointSecurityAttributes.endpointMask;
    }
    return l;
}

// The format must hold one %s followed by AMS_GUID, because the endpoint label and the four GUID
// parts are the only arguments supplied.
void logRemote(int32_t level, VRAKWorker *worker, const ORXLogMessage *logTemplate, const char *format,
               const MIGRtpsGuid &g) noexcept
{
    PRESPsServiceCore_logParam(level, worker, ASSERT_SECURITY, logTemplate, format,
                               PRESPsService_endpointKindLabel(g.objectId), g.hostId, g.appId, g.instanceId,
                               g.objectId);
}

/* A writer of several sessions takes its own pool (its states hold one
 * pair per session); every other endpoint the participant's. */
PRESInterceptorHandleStatePoolChoice handleStatePool(const PRESParticipant *participant,
                                                     const LocalEndpoint &l) noexcept
{
    // Readers, writers without enabled state and writers without a pool of their own all fall
    // through to the participant's pool.
    const PRESPsWriterEnabledState *enabled = l.writerRW != nullptr ? l.writerRW->enabledWriter : nullptr;
    if (enabled != nullptr && enabled->handleStatePool != nullptr) {
        return PRESInterceptorHandleStatePool_choice(enabled->handleStatePool);
    }
    return {participant->interceptorStatePool, nullptr};
}

/* One assertion: the match and what it works with. */
struct Assertion {
    // The pointers are borrowed from the caller for one call; the struct lives on the stack of
    // PRESPsService_assertMatchSecurity and owns nothing.
    PRESPsService *service;
    const PRESPsServiceMatchingKey *key;
    PRESPsServiceMatchingRW *match;
    const VRAKWeakReference *matchRef;
    LocalEndpoint local;
    bool requiresRemoteKeyMaterial;
    bool sameVendor;
    // Used only when the local endpoint is a reader, which has no session count of its own to put
    // in the token message.
    int32_t remoteSession;
    VRAKWorker *worker;
};

/* The registration of the remote endpoint for the match. 1 done, 0 failed
 * (logged), -1 the remote participant has no security record and neither
 * side needs one (the match goes on without security). */
int32_t registerRemote(Assertion &a) noexcept
{
    PRESParticipant *participant = a.service->core.participant;
    // Starts as an error so that a failure that leaves it untouched is logged and reported, not
    // taken for a missing security record.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const PRESInterceptorHandleStatePoolChoice pool = handleStatePool(participant, a.local);
    const PRESMatchedEndpointSecurityAttributes localAttributes = {a.local.securityMask, a.local.cryptoHandle};
    /* A writer's state holds one pair per session, a reader's one. */
    const uint32_t count = a.local.writer ? (uint32_t)a.local.sessions : 1u;
    // The address of the match's state pointer is passed so that the registration can fill it in;
    // the token steps later read the remote handle through it.
    if (PRESParticipant_processMatchedRemoteEndpointSecurity(participant, &reason, &a.match->securityMatchState, &pool,
                                                             &a.key->remoteGuid, &localAttributes, nullptr,
                                                             a.requiresRemoteKeyMaterial ? 1 : 0, count, a.worker)) {
        return 1;
    }
    if (reason == PRES_RETURN_NOT_FOUND) {
        // With no local handle and no key material required, the result is -1 and the match is
        // accepted unsecured. If either one is present the result is 0, and the caller cleans up
        // and refuses the match.
        return a.local.cryptoHandle == nullptr && !a.requiresRemoteKeyMaterial ? -1 : 0;
    }
    logRemote(ORX_LOG_BIT_ERROR, a.worker, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
              "Matched remote %s " AMS_GUID " security info.\n", a.key->remoteGuid);
    return 0;
}

/* Tokens the remote endpoint sent before the match existed. */
bool takePendingRemoteTokens(Assertion &a) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    void *remoteHandle =
        a.match->securityMatchState != nullptr ? a.match->securityMatchState->remoteEndpointHandle : nullptr;
    if (PRESPsService_removePendingMatch(a.service, a.key, a.local.cryptoHandle, remoteHandle, &reason, a.worker)) {
        // Set only when an entry was really taken, so the match does not count as keyed while the
        // remote tokens are still outstanding.
        a.match->_receivedKeyMaterial = 1;
        logRemote(ORX_LOG_BIT_REMOTE, a.worker, ORX_LOG_SUCCESS_TEMPLATE,
                  "Received key material from remote %s " AMS_GUID ".\n", a.key->remoteGuid);
        return true;
    }
    // No stored entry is a normal case, not a failure: the flag stays as it was and the assertion
    // goes on.
    if (reason == PRES_RETURN_NOT_FOUND) return true;
    logRemote(ORX_LOG_BIT_ERROR, a.worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
              "Crypto tokens from remote %s " AMS_GUID " in \"PendingMatch\" table.\n", a.key->remoteGuid);
    return false;
}

/* The local endpoint's tokens to the remote endpoint, pending until
 * acknowledged. */
bool sendLocalTokens(Assertion &a) noexcept
{
    const PRESParticipant *participant = a.service->core.participant;
    PRESPsMatchTokenSend send;
    memset(&send, 0, sizeof(send));
    send.localGuid = a.local.guid;
    send.remoteGuid = a.key->remoteGuid;
    // A local writer gives its own session count, a local reader the session value handed in by
    // the caller. For example, a writer with 3 sessions puts 3 here whatever the caller passed.
    send.sessions = a.local.writer ? a.local.sessions : a.remoteSession;
    send.localCryptoHandle = a.local.cryptoHandle;
    send.remoteCryptoHandle =
        a.match->securityMatchState != nullptr ? a.match->securityMatchState->remoteEndpointHandle : nullptr;
    PRESPsKeyRevisionChoiceInput &r = send.revisions;
    r.sameVendor = a.sameVendor ? 1 : 0;
    // False for every local reader, whose writerRW is null.
    r.protectedReliable =
        a.local.writerRW != nullptr && PRESPsServiceWriterRW_isReliableWithProtectedPayloadOrKey(a.local.writerRW);
    // A negative configured depth is passed on as 0.
    r.historyDepth = participant->keyRevisionMaxHistoryDepth > 0 ? participant->keyRevisionMaxHistoryDepth : 0;
    r.writerFlagged = participant->hasProtectedReliableWriter;
    /* The revision counter keeps counting past the modulo: it has wrapped
     * once it reached it. */
    r.currentRevision = participant->latestCreatedKeyRevision % PRES_PS_KEY_REVISION_MODULO;
    // Tells a wrapped revision from an early one: a counter equal to the modulo gives revision 0
    // with this flag 1, while a new counter of 0 gives revision 0 with the flag 0.
    r.windowRunPast = participant->latestCreatedKeyRevision >= PRES_PS_KEY_REVISION_MODULO ? 1 : 0;
    return PRESPsService_sendMatchCryptoTokens(a.service, &send, a.match, a.matchRef, a.worker) != 0;
}

/* The steps after the registration; false on a failure (logged). */
bool assertSteps(Assertion &a) noexcept
{
    const uint32_t localObjectId = a.local.guid.objectId;
    if (localObjectId == PRES_PS_SECURE_VOLATILE_WRITER_OID || localObjectId == PRES_PS_SECURE_VOLATILE_READER_OID) {
        return true; /* the endpoints that carry key material exchange none */
    }
    // Recorded before the steps that can return early, so the requirement is on the match even
    // when no remote tokens have arrived yet.
    if (a.requiresRemoteKeyMaterial) a.match->_requiresRemoteKeyMaterial = 1;
    // Within one participant neither the pending lookup nor the sending of tokens takes place.
    if (samePrefix(a.key->remoteGuid, a.local.guid)) {
        a.match->_receivedKeyMaterial = 1; /* one participant: its keys are known */
        return true;
    }
    // Comes before the test of the local handle: an endpoint without one still takes in the
    // remote's tokens, but sends none itself.
    if (!takePendingRemoteTokens(a)) return false;
    if (a.local.cryptoHandle == nullptr) return true;
    return sendLocalTokens(a);
}

/* Undoes what a failed assertion made. */
void cleanUp(Assertion &a) noexcept
{
    // Also reached when the registration itself failed, so none of the later steps need have run.
    // If the removal fails this is only logged; the assertion reports 0 either way.
    if (PRESPsService_removeMatchSecurity(a.service, a.key, a.match, a.local.sessions, 1, a.worker)) return;
    const MIGRtpsGuid &l = a.local.guid, &r = a.key->remoteGuid;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, a.worker, ASSERT_SECURITY, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                               "Local %s " AMS_GUID ", which was a security match for remote %s " AMS_GUID ".\n",
                               PRESPsService_endpointKindLabel(l.objectId), l.hostId, l.appId, l.instanceId, l.objectId,
                               PRESPsService_endpointKindLabel(r.objectId), r.hostId, r.appId, r.instanceId,
                               r.objectId);
}

} // namespace

// Registers the remote endpoint, takes tokens that came early, then sends the local ones. Returns
// 1 when the match may go on, with or without security, and 0 after undoing a failed attempt. The
// two unnamed parameters are ignored; they are there to fit the callback that
// PRESPsService_checkReaderMatchSession installs.
int32_t PRESPsService_assertMatchSecurity(void *, struct PRESPsService *service, void *localRW, const void *,
                                          int32_t requiresRemoteKeyMaterial, int32_t sameVendor,
                                          const struct PRESPsServiceMatchingKey *key, int32_t session,
                                          struct PRESPsServiceMatchingRW *matchRW,
                                          const struct VRAKWeakReference *matchRef, struct VRAKWorker *worker) noexcept
{
    // Must come first, because localEndpointOf and the registration read the participant without
    // testing it.
    if (service->core.interceptor == nullptr || service->core.participant == nullptr) return 1;
    // This object and the activity below live until the function returns, so they span cleanUp as
    // well as the steps.
    const SecurityStepCategory category(worker);
    const ParticipantActivity activity(
        service->core.participant, worker, "ASSERT %s MATCH SECURITY",
        PRESPsService_remoteEndpointKind(key->remoteGuid.objectId) == PRES_PS_REMOTE_KIND_WRITER ? "DW" : "DR");
    // Initialised by position: the order here must follow the order of the members in Assertion.
    Assertion a = {service,
                   key,
                   matchRW,
                   matchRef,
                   localEndpointOf(service, localRW, key->localObjectId),
                   requiresRemoteKeyMaterial != 0,
                   sameVendor != 0,
                   session,
                   worker};
    const int32_t registered = registerRemote(a);
    // A match that goes on without security skips both the token steps and the clean-up.
    if (registered < 0) return 1;
    if (registered > 0 && assertSteps(a)) return 1;
    cleanUp(a);
    return 0;
}

// Can be called again on the same match: the state pointer is cleared at the end, and a null one
// returns at once.
void PRESPsService_finalizeMatchSecurity(struct PRESPsService *service, const struct PRESPsServiceMatchingKey *key,
                                         struct PRESPsServiceMatchingRW *matchRW, struct VRAKWorker *worker) noexcept
{
    PRESInterceptorHandleState *state = matchRW->securityMatchState;
    if (state == nullptr) return;
    const SecurityStepCategory category(worker);
    if (state->remoteEndpointHandle != nullptr) {
        const int32_t remoteIsWriter =
            PRESPsService_remoteEndpointKind(key->remoteGuid.objectId) == PRES_PS_REMOTE_KIND_WRITER ? 1 : 0;
        // A failure is logged but does not stop the release; the state buffer is still given back.
        if (!PRESPsService_unregisterCryptoHandle(service, remoteIsWriter, 0, state->remoteEndpointHandle, worker)) {
            const MIGRtpsGuid &p = service->core.participant->guid;
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, FINALIZE_SECURITY,
                                       ORX_LOG_FAILED_TO_UNREGISTER_TEMPLATE, "Local %s " AMS_GUID ".\n",
                                       PRESPsService_endpointKindLabel(key->localObjectId), p.hostId, p.appId,
                                       p.instanceId, key->localObjectId);
        }
        // Cleared even when unregistering failed, and before the buffer goes back, so the returned
        // state does not carry the old handle.
        state->remoteEndpointHandle = nullptr;
    }
    PRESInterceptorHandleState_return(state, service->core.participant->interceptorStatePool);
    // The buffer belongs to the pool again, so the match must not keep pointing to it.
    matchRW->securityMatchState = nullptr;
}

// Gathers the reader's side of a match into one check and leaves the decision, whose result is
// returned unchanged, to PRESPsService_checkSessionCompatibility.
int32_t PRESPsService_checkReaderMatchSession(struct PRESPsService *service, void *readerRW,
                                              const struct PRESPsServiceRemoteEndpointRO *remoteRO,
                                              const struct PRESPsServiceMatchingKey *key, int32_t session,
                                              struct PRESPsServiceMatchingRW *matchRW,
                                              const struct VRAKWeakReference *matchRef,
                                              struct VRAKWorker *worker) noexcept
{
    PRESPsSessionCheck check;
    memset(&check, 0, sizeof(check));
    check.localRW = readerRW;
    check.remoteEndpointAttributes = remoteRO->securityProtectionInfo.bitmask;
    check.remoteRO = remoteRO;
    check.key = key;
    check.session = session;
    check.matchRef = matchRef;
    check.filterResult = PRES_PS_FILTER_NO_READER_FILTER;
    check.typeMatchState = matchRW->typeMatchState;
    // Security is handed over as a callback, and a null one when the service has no interceptor.
    check.assertMatchSecurity = service->core.interceptor != nullptr ? PRESPsService_assertMatchSecurity : nullptr;
    // This and typeStateChanged only receive outputs that the call demands; neither reaches the
    // caller.
    int32_t created = 0;
    int32_t typeStateChanged = 0;
    return PRESPsService_checkSessionCompatibility(service, &created, &typeStateChanged, matchRW, &check, worker);
}
