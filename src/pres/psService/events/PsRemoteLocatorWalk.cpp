/* The per-participant update of remote endpoint unicast locators over the
 * service's remote tables (PsRemoteLocators.h): the walk slots of
 * PRESPsService_updateRemoteEndpointsUnicastLocatorsWithParameter over
 * "pres psRemoteWriter", then "pres psRemoteReader". */
#include <string.h>

#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteLocators.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/topicType/TopicTypeTable.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace {

// Refreshes the unicast locators kept for the writers and readers of one remote participant. The
// entry points narrow down in steps: the cursor variant takes the participant's prefix from a row,
// the next fetches that participant's property through the discovery hook, and the last hands
// nextEntry and postModify to the shared update routine. Both callbacks act on one TableWalk on
// the caller's stack, which carries the cursor, the current pass and whether the row's area is
// open. An entry is usable only until that area is closed, by postModify or by the following next.
const char *const WALK_METHOD = "PRESPsService_updateRemoteEndpointsUnicastLocators";

/* One walk over a remote participant's writers, then readers; the current
 * row's RW area stays open while its entry is handed out. */
struct TableWalk {
    PRESPsService *service;
    MIGRtpsGuidPrefix prefix;
    // Selects table, log name and event name together. It only grows, and 2 ends the walk for
    // good, whether reached after the readers or set directly after a failure.
    int32_t pass = 0; /* 0 writers, 1 readers, 2 done */
    VRAKCursor *cursor = nullptr;
    bool positioned = false;
    // Lets closeArea run at any time, even twice for one row, without finishing an area that is
    // not open.
    bool areaOpen = false;
    MIGRtpsGuid guid = {};
    VRAKWeakReference ref = {};
    PRESLocatorQosPolicy announced = {};
    PRESDataRepresentationQosPolicy representation = {}; /* the open row's: its locators' encapsulations */
    PRESPsRemoteEndpointLocatorEntry entry = {};

    int32_t table() const
    {
        return pass == 0 ? PRES_PS_SERVICE_TABLE_REMOTE_WRITER : PRES_PS_SERVICE_TABLE_REMOTE_READER;
    }
    const char *tableName() const
    {
        return pass == 0 ? PRES_PS_SERVICE_REMOTE_WRITER_TABLE : PRES_PS_SERVICE_REMOTE_READER_TABLE;
    }
    void closeArea()
    {
        if (areaOpen) VRAKCursor_finishReadWriteArea(cursor);
        areaOpen = false;
    }
    void finishTable()
    {
        // The area is finished through the cursor, so it goes first. With no cursor this does
        // nothing, which lets the entry point call it after any outcome.
        closeArea();
        if (cursor != nullptr) VRAKCursor_finish(cursor);
        cursor = nullptr;
        positioned = false;
    }
    bool startTable(VRAKWorker *worker)
    {
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[table()][0], &cursor, nullptr, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WALK_METHOD, VRAK_LOG_CURSOR_START_FAILURE_s, tableName());
            cursor = nullptr;
            return false;
        }
        if (!VRAKCursor_lockTable(cursor, nullptr)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WALK_METHOD, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s,
                                  tableName());
            finishTable();
            return false;
        }
        return true;
    }
    /* Writers: user endpoints and group endpoints; readers: user endpoints. */
    bool handled(const MIGRtpsGuid &g) const
    {
        const bool builtin = (g.objectId & PRES_PS_ENTITY_KIND_BUILTIN) != 0;
        return !builtin || (pass == 0 && PRESPsService_isGroupRemoteEndpoint(g.objectId));
    }
    /* 1 the row is open as the entry, 0 skip it, -1 failure (logged). */
    int32_t openRow(VRAKWorker *worker);
    PRESPsRemoteEndpointLocatorEntry *next(int32_t *failed, VRAKWorker *worker);
};

// The checks that need no open area come first, so a skipped row leaves nothing to close.
int32_t TableWalk::openRow(VRAKWorker *worker)
{
    PRESParticipant *participant = service->core.participant;
    if (!handled(guid) || PRESParticipant_isEndpointIgnored(participant, &guid, worker)) return 0;
    const auto *ro = static_cast<const PRESPsServiceRemoteEndpointRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (ro == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WALK_METHOD, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                              tableName());
        return -1;
    }
    // A row without a topic type manager passes this check and is still handed out.
    if (ro->topicType.manager != nullptr &&
        PRESParticipant_isRemoteTopicTypeIgnored(&participant->topicTypeTable, &ro->topicType, worker)) {
        return 0;
    }
    auto *rw = static_cast<PRESPsServiceRemoteEndpointRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WALK_METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, tableName());
        return -1;
    }
    areaOpen = true;
    PRESPsRemoteLocatorList_toLocatorQosPolicy(&announced, &rw->unicastLocator);
    representation = ro->dataRepresentationQosPolicy;
    entry.source = {guid, &announced, nullptr, &representation};
    // Points straight into the row's read-write area, so it must not be used once closeArea has
    // run.
    entry.qos = &rw->unicastLocatorQos;
    return 1;
}

// Moves to the next row that openRow accepts. Null means the walk is over; *failed is set on an
// error and never cleared here, so it tells an error from a normal end only if it was clear
// before.
PRESPsRemoteEndpointLocatorEntry *TableWalk::next(int32_t *failed, VRAKWorker *worker)
{
    // The previously returned row is still open here when no event was posted for it, and must be
    // finished before the cursor moves.
    closeArea();
    while (pass < 2) {
        if (cursor == nullptr && !startTable(worker)) {
            *failed = 1;
            pass = 2;
            return nullptr;
        }
        // Object id 0 starts the seek at the front of the participant's keys: for prefix {1,2,3}
        // it seeks {1,2,3,0} and lands on {1,2,3,7} if that is its first row.
        const MIGRtpsGuid first = {prefix.hostId, prefix.appId, prefix.instanceId, 0};
        const int32_t found =
            positioned ? VRAKCursor_gotoNextFnc(cursor) : VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &first);
        positioned = true;
        const auto *key = found ? static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(cursor)) : nullptr;
        // The walk relies on one participant's rows being adjacent in key order, so the first key
        // with another prefix ends the pass, as does the end of the table. With prefix {1,2,3},
        // reaching {1,2,4,7} among the writers moves on to the readers.
        if (key == nullptr || key->hostId != prefix.hostId || key->appId != prefix.appId ||
            key->instanceId != prefix.instanceId) {
            // This also clears positioned, so the next pass opens its own table and begins with a
            // seek instead of a step.
            finishTable();
            ++pass;
            continue;
        }
        guid = *key;
        const int32_t opened = openRow(worker);
        if (opened == 1) return &entry;
        if (opened < 0) {
            *failed = 1;
            finishTable();
            pass = 2;
            return nullptr;
        }
    }
    return nullptr;
}

PRESPsRemoteEndpointLocatorEntry *nextEntry(void *param, int32_t *failed, VRAKWorker *worker)
{
    return static_cast<TableWalk *>(param)->next(failed, worker);
}

/* The row's RW area is finished before the event is posted. */
int32_t postModify(void *param, const PRESPsRemoteEndpointLocatorEntry *, VRAKWorker *worker)
{
    auto *walk = static_cast<TableWalk *>(param);
    walk->closeArea();
    PRESPsServiceRemoteEndpointEventPayload payload = {};
    // The cursor still stands on the row after its area is closed, so the reference names the
    // endpoint just updated.
    if (!VRAKCursor_getWeakReference(walk->cursor, nullptr, &payload.recordRef)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WALK_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   walk->pass == 0 ? "Remote writer WR" : "Remote reader WR");
        return 0;
    }
    payload.objectId = walk->guid.objectId;
    return PRESPsService_postModifyRemoteEndpointEvent(
        walk->service, &payload, walk->pass == 0 ? "UPDATE REMOTE DW" : "UPDATE REMOTE DR", worker);
}

} // namespace

int32_t
PRESPsService_updateRemoteEndpointsUnicastLocatorsWithProperty(PRESPsService *service, const MIGRtpsGuidPrefix *prefix,
                                                               const PRESParticipantLocatorParameter *remoteParameter,
                                                               VRAKWorker *worker) noexcept
{
    TableWalk walk;
    walk.service = service;
    walk.prefix = *prefix;
    // The slots point at a local walk, so they are valid for this call only.
    const PRESPsRemoteEndpointLocatorWalk slots = {&walk, nextEntry, postModify, nullptr, nullptr};
    PRESParticipant *participant = service->core.participant;
    const int32_t ok = PRESPsService_updateRemoteEndpointsUnicastLocatorsWithParameter(
        participant, prefix, remoteParameter, &participant->property, PRES_PS_SHARED_MEMORY_CLASS_ID, &slots, worker);
    // Releases the cursor if the update routine stopped in the middle of a table; after a complete
    // walk there is nothing left to release.
    walk.finishTable();
    return ok;
}

int32_t PRESPsService_updateRemoteEndpointsUnicastLocators(PRESPsService *service, const MIGRtpsGuidPrefix *prefix,
                                                           VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
    PRESParticipantLocatorParameter parameter;
    memset(&parameter, 0, sizeof(parameter));
    if (hooks == nullptr || hooks->getRemoteParticipantProperty == nullptr ||
        !hooks->getRemoteParticipantProperty(participant, &parameter, prefix, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WALK_METHOD, ORX_LOG_GET_FAILURE_s, "property");
        return 0;
    }
    if (!PRESPsService_updateRemoteEndpointsUnicastLocatorsWithProperty(service, prefix, &parameter, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WALK_METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                                   "Remote endpoint locators");
        return 0;
    }
    return 1;
}

int32_t PRESPsService_updateRemoteEndpointsUnicastLocatorsWithCursor(PRESPsService *service, VRAKCursor *cursor,
                                                                     VRAKWorker *worker) noexcept
{
    static const char *const CURSOR_METHOD = "PRESPsService_updateRemoteEndpointsUnicastLocatorsWithCursor";
    const auto *key = static_cast<const MIGRtpsGuidPrefix *>(VRAKCursor_getKeyFnc(cursor));
    if (key == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, CURSOR_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Remote %s key from \"%s\" table.", "DP", "remoteParticipant");
        return 0;
    }
    const MIGRtpsGuidPrefix prefix = *key;
    int32_t failReason = VRAK_CURSOR_FAIL_REASON_NONE;
    // The area is opened for its outcome alone; nothing is written to it. A row removed meanwhile
    // counts as success, since there is no participant left to update, while any other reason is
    // logged and returns 0.
    if (VRAKCursor_modifyReadWriteAreaSafe(cursor, &failReason) == nullptr) {
        if (failReason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED) return 1;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, CURSOR_METHOD,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table.",
                                   "remoteParticipant");
        return 0;
    }
    // Closed before the walk, which opens areas in the endpoint tables through its own cursors.
    VRAKCursor_finishReadWriteArea(cursor);
    return PRESPsService_updateRemoteEndpointsUnicastLocators(service, &prefix, worker);
}
