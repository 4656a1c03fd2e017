/* What a match holds besides its record, given back when it goes: by its
 * removal, or by the table's finalizer for a match still linked when its
 * table is deleted. See PsMatchRemoval.h.
 *
 * Security entries: each entry of a match's security state (the two of the
 * match and the two of every session, PsMatchCompatibility.h) holds in its
 * first pointer-sized bytes the crypto handle registered for the remote
 * endpoint of that entry (null: none). The handle is unregistered through
 * the security interceptor and the entry cleared; the state's holder
 * belongs to the security step that made it, which keeps it past the
 * match (the match only forgets it).
 *
 * Threads: under the match's record area (the removal) or on the thread
 * that cleans the table (the finalizer).
 */
#include <string.h>

#include "pres/psService/PsFilterMatch.h"
#include "pres/psService/PsMatchCompatibility.h"
#include "pres/psService/PsMatchFilterPolicy.h"
#include "pres/psService/PsMatchRemoval.h"
#include "pres/psService/PsMatchTokens.h"
#include "pres/psService/PsServiceSecurity.h"
#include "pres/psService/PsService_impl.h"

using namespace zeph::pres::detail;

namespace {

const char *const MATCH_RELEASE = "PRESPsService_removeMatchSecurity";

/* Unregisters the handle an entry holds and clears the entry; false when
 * the interceptor refused. */
bool releaseMatchSecurityEntry(PRESPsService *service, PRESPsMatchSecurityEntry *entry, int32_t remoteIsWriter,
                               VRAKWorker *worker) noexcept
{
    if (entry == nullptr) return true;
    void *handle = nullptr;
    memcpy(&handle, entry->bytes, sizeof(handle));
    memset(entry->bytes, 0, sizeof(entry->bytes));
    if (handle == nullptr) return true;
    return PRESPsService_unregisterCryptoHandle(service, remoteIsWriter, 0, handle, worker) != 0;
}

const char *matchReleaseKindWord(uint32_t objectId) noexcept
{
    switch (PRESPsService_remoteEndpointKind(objectId)) {
    case PRES_PS_REMOTE_KIND_WRITER: return "DW";
    case PRES_PS_REMOTE_KIND_READER: return "DR";
    default: return "DP";
    }
}

} // namespace

int32_t PRESPsService_removeMatchSecurity(struct PRESPsService *service, const struct PRESPsServiceMatchingKey *key,
                                          struct PRESPsServiceMatchingRW *match, int32_t sessionCount,
                                          struct VRAKWorker *worker) noexcept
{
    /* The token message goes back first: a match without handle state
     * may still hold one. */
    PRESPsService_returnMatchCryptoTokenMessage(service, key->localObjectId, match, worker);
    auto *state = static_cast<PRESPsMatchSecurityState *>(match->securityMatchState);
    if (state == nullptr) return 1;
    const SecurityStepCategory category(worker);
    const int32_t remoteIsWriter =
        PRESPsService_remoteEndpointKind(key->remoteGuid.objectId) == PRES_PS_REMOTE_KIND_WRITER ? 1 : 0;
    bool ok = true;
    const int32_t sessions = sessionCount > 1 ? sessionCount : 1;
    for (int32_t i = 0; i < sessions; ++i) {
        PRESPsMatchSecurityEntry *handles[4];
        (void)PRESPsServiceMatchingRW_getSecurityHandles(state, handles, i);
        for (int32_t h = i == 0 ? 0 : 2; h < 4; ++h)
            ok = releaseMatchSecurityEntry(service, handles[h], remoteIsWriter, worker) && ok;
    }
    match->securityMatchState = nullptr;
    if (ok) return 1;
    const MIGRtpsGuid &g = key->remoteGuid;
    const MIGRtpsGuid *p = service->core.participant != nullptr ? &service->core.participant->guid : &g;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, MATCH_RELEASE, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                               "Local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X), which was a security match for remote %s "
                               "(GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n",
                               matchReleaseKindWord(key->localObjectId), p->hostId, p->appId, p->instanceId,
                               key->localObjectId, matchReleaseKindWord(g.objectId), g.hostId, g.appId, g.instanceId,
                               g.objectId);
    return 0;
}

void PRESPsService_releaseMatchState(struct PRESPsService *service, const struct PRESPsServiceMatchingKey *key,
                                     struct PRESPsServiceMatchingRW *match, int32_t sessionCount,
                                     struct VRAKWorker *worker) noexcept
{
    PRESPsMatchFilterResults_finalize(&match->filterResults, service->core.locatorFilterMatchStatusPool);
    /* A refused unregistration is logged and does not keep the match. */
    (void)PRESPsService_removeMatchSecurity(service, key, match, sessionCount, worker);
}

void PRESPsService_matchingTableRecordFinalize(void *service, const void *key, const void *, void *readWriteArea,
                                               struct VRAKWorker *worker) noexcept
{
    if (service == nullptr || key == nullptr || readWriteArea == nullptr) return;
    auto *match = static_cast<PRESPsServiceMatchingRW *>(readWriteArea);
    PRESPsService_finalizeMatchFilter(match); /* a writer match's compiled filter, if any */
    /* The sessions a finalized match still holds security for: those its
     * state was made with, at least one. */
    const int32_t sessions = match->sessionStateCount > 1 ? match->sessionStateCount : 1;
    PRESPsService_releaseMatchState(static_cast<PRESPsService *>(service),
                                    static_cast<const PRESPsServiceMatchingKey *>(key), match, sessions, worker);
}
