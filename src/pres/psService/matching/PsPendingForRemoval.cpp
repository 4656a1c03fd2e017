/* Ending the deferred removal of a remote participant's endpoints pending
 * for removal (PsMatchRemoval.h). */
#include <string.h>

#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/RemoteParticipantSecurityRemoval.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

// Removes the matches that local writers still hold with three builtin readers of a remote
// participant, once their deferred removal falls due. The event handler unpacks the participant's
// GUID and a match reference and calls the removal function, which does its work inside the
// service's exclusive area. When the reference no longer resolves, there is nothing to do and the
// call succeeds. With authentication enabled, the two secure readers and the participant's
// security record go first, and the plain configuration reader follows if they all went.
const char *const PFR_REMOVE = "PRESPsService_removePendingForRemovalRemoteEndpoints";
const char *const PFR_ON_EVENT = "PRESPsService_onRemovePendingForRemovalRemoteEndpoints";

// The same three ids serve the predicate PRESPsService_isPendingForRemovalReader and the removals
// in pfrRemove, so a reader added to one has to be added to the other.
const uint32_t PFR_CONFIG_READER = PRES_PS_SERVICE_PENDING_CONFIG_READER;
const uint32_t PFR_SECURE_CONFIG_READER = PRES_PS_SERVICE_PENDING_SECURE_CONFIG_READER;
const uint32_t PFR_SECURE_VOLATILE_READER = PRES_PS_SERVICE_PENDING_SECURE_VOLATILE_READER;

// A reference counts as set when it has both a manager and a real slot. An unset one cannot show
// that the match is gone, so pfrRemove skips the lookup and removes.
bool pfrRefSet(const VRAKWeakReference &ref) noexcept
{
    return ref.manager != nullptr && ref.slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

/* Whether the match matchRef still resolves; a match that cannot be
 * looked at counts as present (the removal goes on). */
bool pfrMatchPresent(PRESPsService *service, const VRAKWeakReference &matchRef, VRAKWorker *worker) noexcept
{
    const int32_t table = PRES_PS_SERVICE_TABLE_WRITER_MATCHING;
    // Takes the third cursor of the table when it has one, else the first, which keeps the index
    // within the table's count: 3 cursors give index 2, 2 cursors give index 0.
    const int32_t index = PS_SERVICE_TABLE_CURSOR_COUNTS[table] > 2 ? 2 : 0;
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[table][index], &cursor, nullptr, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, PFR_REMOVE, VRAK_LOG_CURSOR_START_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[table]);
        return true;
    }
    // The result is kept in a local so that the cursor is finished on both outcomes before
    // returning.
    const bool present = VRAKCursor_gotoWeakReference(cursor, nullptr, &matchRef) != 0;
    VRAKCursor_finish(cursor);
    return present;
}

/* The writers' matches with one reader of guid's participant. */
bool pfrRemoveReader(PRESPsService *service, const MIGRtpsGuid &guid, uint32_t objectId, const char *name,
                     VRAKWorker *worker) noexcept
{
    // Only the object id is replaced, so the host, app and instance ids still name the
    // participant. The log line below prints the GUID as passed in and tells the readers apart by
    // name.
    MIGRtpsGuid reader = guid;
    reader.objectId = objectId;
    if (PRESPsService_removeRemoteReaderInWrrTable(service, &reader, nullptr, worker)) return true;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, PFR_REMOVE, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                               "Remote %s endpoint of %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X) from service.\n", name,
                               PRESPsService_endpointKindLabel(guid.objectId), guid.hostId, guid.appId, guid.instanceId,
                               guid.objectId);
    return false;
}

bool pfrRemove(PRESPsService *service, const MIGRtpsGuid &guid, const VRAKWeakReference *matchRef,
               VRAKWorker *worker) noexcept
{
    // A stale reference ends the work as a success, before the security record is touched.
    if (matchRef != nullptr && pfrRefSet(*matchRef) && !pfrMatchPresent(service, *matchRef, worker)) return true;
    bool ok = true;
    if (service->core.participant != nullptr && PRESParticipant_isAuthenticationEnabled(service->core.participant)) {
        ok = pfrRemoveReader(service, guid, PFR_SECURE_CONFIG_READER, "BUILTIN_PARTICIPANT_SECURE_RELIABLE_READER",
                             worker);
        // The call stands left of the && so that this reader is tried even when the first one
        // failed; ok then remembers either failure.
        ok = pfrRemoveReader(service, guid, PFR_SECURE_VOLATILE_READER, "SECURE_VOLATILE_MESSAGE_READER", worker) && ok;
        /* The security record kept for these matches goes with them. */
        if (!PRESParticipant_removeRemoteParticipantSecurityRecordWithKey(service->core.participant, &guid, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, PFR_REMOVE, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                       "Remote pending for removal %s record from table \"%s\".\n", "DP",
                                       "remoteParticipantSecurity");
            return false;
        }
        // Tested only after the security record has been tried, so one failed reader does not keep
        // the record. It does stop the removal before the configuration reader, whose matches then
        // stay.
        if (!ok) return false;
    }
    if (!pfrRemoveReader(service, guid, PFR_CONFIG_READER, "PARTICIPANT_CONFIG_READER", worker)) return false;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, PFR_REMOVE, ORX_LOG_DELETE_TEMPLATE,
                               "Pending for removal remote endpoints of %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X)\n",
                               PRESPsService_endpointKindLabel(guid.objectId), guid.hostId, guid.appId, guid.instanceId,
                               guid.objectId);
    return true;
}

} // namespace

// Compares the object id alone, so it answers for a reader of any participant.
int32_t PRESPsService_isPendingForRemovalReader(uint32_t objectId) noexcept
{
    return objectId == PFR_CONFIG_READER || objectId == PFR_SECURE_CONFIG_READER ||
                   objectId == PFR_SECURE_VOLATILE_READER
               ? 1
               : 0;
}

// Gives 1 when the removal succeeded or the match was already gone. matchRef may be null, which
// removes without looking first. The area is left whatever pfrRemove returned.
int32_t PRESPsService_removePendingForRemovalRemoteEndpoints(struct PRESPsService *service,
                                                             const struct MIGRtpsGuid *guid,
                                                             const struct VRAKWeakReference *matchRef,
                                                             struct VRAKWorker *worker) noexcept
{
    VRAKExclusiveArea *area = service->core.serviceExclusiveArea;
    // Nothing has been looked up or removed at this point, so a failure here leaves the tables as
    // they were.
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, area)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, PFR_REMOVE, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                   "table ea");
        return 0;
    }
    const bool ok = pfrRemove(service, *guid, matchRef, worker);
    // A failure to leave gives 0 even when the removal itself succeeded, so 0 does not prove that
    // the matches are still there.
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, area)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, PFR_REMOVE, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                   "table ea");
        return 0;
    }
    return ok ? 1 : 0;
}

// Fires once: it returns 0 on every path and leaves the new times unwritten, so a failed removal
// is logged and not tried again by this event.
int32_t PRESPsService_onRemovePendingForRemovalRemoteEndpoints(const struct ORXEventListener *listener,
                                                               struct ORXNtpTime *, struct ORXNtpTime *,
                                                               const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                               const struct ORXNtpTime *,
                                                               const struct ORXEventCookie *cookie,
                                                               struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    // A service that is not enabled drops the event before the cookie is read, and nothing is
    // removed.
    if (!service->core.enabled) return 0;
    PRESPsServicePendingRemovalEvent e;
    // Copied into a local of the payload's own type, because the cookie holds it as plain bytes.
    // The payload's recordRef is what the removal takes as its match reference.
    memcpy(&e, cookie->u.bytes, sizeof(e));
    if (!PRESPsService_removePendingForRemovalRemoteEndpoints(service, &e.guid, &e.recordRef, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, PFR_ON_EVENT, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                   "Remote pending for removal endpoints of %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X) "
                                   "from service.\n",
                                   PRESPsService_endpointKindLabel(e.guid.objectId), e.guid.hostId, e.guid.appId,
                                   e.guid.instanceId, e.guid.objectId);
    }
    return 0;
}
