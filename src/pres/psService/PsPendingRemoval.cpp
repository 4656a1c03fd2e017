/* The end of a deferred remote participant removal. See PsPendingRemoval.h.
 *
 * Records: the "pres writer matching remote reader" table only; the remote
 * reader rows of the three readers are already gone, so each removal walks
 * the matches of one remote reader GUID whose row is gone
 * (PRESPsService_removeRemoteReaderInWrrTable with no row reference).
 * Lock order: the service's exclusive area, then the match table (taken
 * and left by each walk). */
#include "pres/psService/PsPendingRemoval.h"

#include <string.h>

#include "event/generator/Generator.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/psService/PsMatchRemoval.h"
#include "pres/psService/PsServiceEntity_impl.h"
#include "pres/psService/PsService_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

// Ends a deferred removal by unlinking the local writers from up to three readers of one remote
// participant. Control arrives through a direct call or through a posted event, whose handler
// copies the GUID and match reference out of the cookie and makes the same call. That call takes
// the service's exclusive area and tests whether the referenced match still resolves. If it does,
// or if no reference was given, the match table is walked for each reader id that applies. No
// state is kept here between calls, so a repeated call depends on what the tables still hold.
const char *const PPR_METHOD = "PRESPsService_removePendingForRemovalRemoteEndpoints";
const char *const PPR_ON_EVENT = "PRESPsService_onRemovePendingForRemovalRemoteEndpoints";
/* The walk's cursor handle of the match tables. */
const int32_t PPR_MATCH_HANDLE = 2;

/* Whether the configuration reader match of the event still exists. */
bool pprMatchResolves(PRESPsService *service, const VRAKWeakReference &matchRef, VRAKWorker *worker) noexcept
{
    ScopedCursor c;
    // A cursor that cannot start counts as a match that still exists. Answering false would make
    // the caller report success while the matches stayed linked.
    if (!c.start(service, PRES_PS_SERVICE_TABLE_WRITER_MATCHING, PPR_MATCH_HANDLE, false, PPR_METHOD, worker)) {
        return true; /* logged; let the walks decide */
    }
    return VRAKCursor_gotoWeakReference(c.cursor, nullptr, &matchRef) != 0;
}

/* Removes the matches of the reader objectId of guid's prefix. */
bool pprRemoveReader(PRESPsService *service, const MIGRtpsGuid &guid, uint32_t objectId, VRAKWorker *worker) noexcept
{
    // Only the prefix of guid is used; its own object id is replaced. A guid of {1, 2, 3,
    // 0x000001C1} with objectId 0x00010187 names the reader {1, 2, 3, 0x00010187}.
    const MIGRtpsGuid reader = {guid.hostId, guid.appId, guid.instanceId, objectId};
    if (PRESPsService_removeRemoteReaderInWrrTable(service, &reader, nullptr, worker)) return true;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, PPR_METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                               "Remote reader (guid: 0x%08X,0x%08X,0x%08X:0x%08X) from service.\n", reader.hostId,
                               reader.appId, reader.instanceId, reader.objectId);
    return false;
}

// The configuration reader comes last because its match is the one a pending event refers to.
// While that match stays, a later event with the same reference still resolves and can retry the
// secure readers; once it is gone, such an event stops early.
bool pprRemoveAll(PRESPsService *service, const MIGRtpsGuid &guid, VRAKWorker *worker) noexcept
{
    const PRESParticipant *participant = service->core.participant;
    // A service without a participant is handled like one without authentication: just the
    // configuration reader is walked.
    if (participant != nullptr && PRESParticipant_isAuthenticationEnabled(participant)) {
        const bool secureConfig = pprRemoveReader(service, guid, PRES_PS_SERVICE_PENDING_SECURE_CONFIG_READER, worker);
        // Both results are collected before either is tested, so a failure on the first secure
        // reader does not keep the second one matched.
        const bool volatileReader =
            pprRemoveReader(service, guid, PRES_PS_SERVICE_PENDING_SECURE_VOLATILE_READER, worker);
        if (!secureConfig || !volatileReader) return false;
    }
    if (!pprRemoveReader(service, guid, PRES_PS_SERVICE_PENDING_CONFIG_READER, worker)) return false;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, PPR_METHOD, ORX_LOG_DELETE_TEMPLATE,
                               "Pending for removal remote endpoints of %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X)\n", "DP",
                               guid.hostId, guid.appId, guid.instanceId, guid.objectId);
    return true;
}

} // namespace

int32_t PRESPsService_removePendingForRemovalRemoteEndpoints(struct PRESPsService *service,
                                                             const struct MIGRtpsGuid *guid,
                                                             const struct VRAKWeakReference *matchRef,
                                                             struct VRAKWorker *worker) noexcept
{
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, PPR_METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                   "table ea");
        return 0;
    }
    // A null reference, or one with a null manager, skips the test and goes straight to the
    // removal.
    const bool gone =
        matchRef != nullptr && matchRef->manager != nullptr && !pprMatchResolves(service, *matchRef, worker);
    // A match that is already gone skips the walks and counts as success, as for the second of two
    // events posted for the same match.
    const bool ok = gone || pprRemoveAll(service, *guid, worker);
    // The area is left after a failed removal too, and a failure to leave it overrides the result
    // with 0.
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, PPR_METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                   "table ea");
        return 0;
    }
    return ok ? 1 : 0;
}

int32_t PRESPsService_onRemovePendingForRemovalRemoteEndpoints(const struct ORXEventListener *listener,
                                                               struct ORXNtpTime *, struct ORXNtpTime *,
                                                               const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                               const struct ORXNtpTime *,
                                                               const struct ORXEventCookie *cookie,
                                                               struct VRAKWorker *worker) noexcept
{
    // The listener that was posted is the parent member of an eventListeners element, so this cast
    // holds only while parent is the first member of that type.
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    // An event that comes due while the service is not enabled ends here, before any table is
    // touched.
    if (!service->core.enabled) return 0;
    static_assert(sizeof(PRESPsServicePendingRemovalEvent) <= sizeof(cookie->u.bytes), "the event fits the cookie");
    PRESPsServicePendingRemovalEvent e;
    // Copying the payload out avoids relying on the alignment of the cookie's bytes.
    memcpy(&e, cookie->u.bytes, sizeof(e));
    // A failed removal is logged and the event still ends with 0, so matches left behind wait for
    // another event or a direct call.
    if (!PRESPsService_removePendingForRemovalRemoteEndpoints(service, &e.guid, &e.recordRef, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, PPR_ON_EVENT, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                   "Remote pending for removal endpoints of %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X) "
                                   "from service.\n",
                                   PRESParticipant_entityKindText(e.guid.objectId), e.guid.hostId, e.guid.appId,
                                   e.guid.instanceId, e.guid.objectId);
    }
    return 0;
}
