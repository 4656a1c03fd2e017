/* What a match holds besides its record, given back when it goes: by its
 * removal, or by the table's finalizer when the record is freed. See
 * PsMatchRemoval.h.
 *
 * Security: the match's interceptor handle state (PsAssertMatchSecurity.h)
 * holds the remote endpoint's crypto handle registered for the match. The
 * removal of a match leaves the handle registered (a decode may still use
 * it until the record is freed); the finalizer unregisters it and gives
 * the state back to its pool (the participant's, or its writer's own).
 *
 * Threads: under the match's record area (the removal) or on the thread
 * that cleans the table (the finalizer).
 */
#include <string.h>

#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/participant/ParticipantActivity.h"
#include "pres/psService/matching/PsAssertMatchSecurity.h"
#include "pres/psService/records/PsFilterMatch.h"
#include "pres/psService/matching/PsMatchFilterPolicy.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/matching/PsMatchTokens.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "pres/psService/records/PsService_impl.h"

using zeph::pres::detail::SecurityStepCategory;

namespace {

const char *const MATCH_RELEASE = "PRESPsService_removeMatchSecurity";

} // namespace

int32_t PRESPsService_removeMatchSecurity(struct PRESPsService *service, const struct PRESPsServiceMatchingKey *key,
                                          struct PRESPsServiceMatchingRW *match, int32_t, int32_t unregisterNow,
                                          struct VRAKWorker *worker) noexcept
{
    if (service->core.interceptor == nullptr && match->securityMatchState == nullptr &&
        match->cryptoTokenMessage == nullptr) {
        return 1;
    }
    const SecurityStepCategory category(worker);
    /* The token message goes back first: a match without handle state
     * may still hold one. */
    PRESPsService_returnMatchCryptoTokenMessage(service, key->localObjectId, match, worker);
    PRESInterceptorHandleState *state = match->securityMatchState;
    if (state == nullptr || state->remoteEndpointHandle == nullptr || !unregisterNow) return 1;
    const MIGRtpsGuid &g = key->remoteGuid;
    const int32_t remoteIsWriter = PRESPsService_remoteEndpointKind(g.objectId) == PRES_PS_REMOTE_KIND_WRITER ? 1 : 0;
    if (!PRESPsService_unregisterCryptoHandle(service, remoteIsWriter, 0, state->remoteEndpointHandle, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, MATCH_RELEASE, ORX_LOG_FAILED_TO_UNREGISTER_TEMPLATE,
                                   "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).",
                                   PRESPsService_endpointKindLabel(g.objectId), g.hostId, g.appId, g.instanceId,
                                   g.objectId);
        return 0; /* the state stays: the finalizer tries again */
    }
    state->remoteEndpointHandle = nullptr;
    PRESInterceptorHandleState_return(state, service->core.participant->interceptorStatePool);
    match->securityMatchState = nullptr;
    return 1;
}

void PRESPsService_releaseMatchState(struct PRESPsService *service, const struct PRESPsServiceMatchingKey *key,
                                     struct PRESPsServiceMatchingRW *match, int32_t sessionCount,
                                     struct VRAKWorker *worker) noexcept
{
    PRESPsMatchFilterResults_finalize(&match->filterResults, service->core.locatorFilterMatchStatusPool);
    /* The handle stays registered until the record is freed. */
    (void)PRESPsService_removeMatchSecurity(service, key, match, sessionCount, 0, worker);
}

void PRESPsService_matchingTableRecordFinalize(void *service, const void *key, const void *, void *readWriteArea,
                                               struct VRAKWorker *worker) noexcept
{
    if (service == nullptr || key == nullptr || readWriteArea == nullptr) return;
    auto *match = static_cast<PRESPsServiceMatchingRW *>(readWriteArea);
    PRESPsService_finalizeMatchFilter(match); /* a writer match's compiled filter, if any */
    auto *ps = static_cast<PRESPsService *>(service);
    const auto *matchKey = static_cast<const PRESPsServiceMatchingKey *>(key);
    const int32_t sessions = match->sessionStateCount > 1 ? match->sessionStateCount : 1;
    PRESPsService_releaseMatchState(ps, matchKey, match, sessions, worker);
    PRESPsService_finalizeMatchSecurity(ps, matchKey, match, worker);
}
