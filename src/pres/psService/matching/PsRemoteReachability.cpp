/* Locator reachability of remote endpoints (PsRemoteReachability.h). */
#include "pres/psService/matching/PsRemoteReachability.h"

#include "pres/participant/EndpointLocators.h"
#include "pres/participant/RemoteParticipantReachability.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteLocators.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace {

/* What differs between the reader and the writer walk. */
struct ReachabilityWalk {
    // The walk's name in the log lines: updateLossProbability and its helpers serve readers and
    // writers alike, so the line has to say which exported function was called.
    const char *method;
    // Index into service->core.cursors for the walk's table; tableName beside it goes to the log
    // lines alone, so the two must name the same table.
    int32_t table;
    const char *tableName;
    const char *role;      /* "remote reader" */
    const char *reference; /* "Remote reader WR" */
    const char *label;     /* the modify event's description */
    // Picks the rule in skipped() and lets markRow view the row as a remote reader's. It must
    // agree with table: set for the writer table, it would make markRow read a multicast locator
    // out of a row of another type.
    bool readers;
};

const ReachabilityWalk READERS = {"PRESPsService_updateRemoteReadersLocatorsLossProbability",
                                  PRES_PS_SERVICE_TABLE_REMOTE_READER,
                                  PRES_PS_SERVICE_REMOTE_READER_TABLE,
                                  "remote reader",
                                  "Remote reader WR",
                                  "UPDATE REMOTE DR",
                                  true};
const ReachabilityWalk WRITERS = {"PRESPsService_updateRemoteWritersLocatorsLossProbability",
                                  PRES_PS_SERVICE_TABLE_REMOTE_WRITER,
                                  PRES_PS_SERVICE_REMOTE_WRITER_TABLE,
                                  "remote writer",
                                  "Remote writer WR",
                                  "UPDATE REMOTE DW",
                                  false};

bool skipped(const ReachabilityWalk &walk, uint32_t objectId)
{
    // The whole object id is compared, not its kind octet, so a user reader ending in 0x87 is
    // still marked; 0x00020087 itself is passed over.
    if (walk.readers) return objectId == PRES_PS_SERVICE_REQUEST_READER_OBJECT_ID;
    return objectId == PRES_PS_SERVICE_REQUEST_WRITER_OBJECT_ID ||
           objectId == PRES_PS_SERVICE_REQUEST_SECURE_WRITER_OBJECT_ID;
}

/* Marks the row's locators; *changed when a mark moved. false (logged)
 * when its RW area could not be entered. */
bool markRow(const ReachabilityWalk &walk, VRAKCursor *cursor, const VRAKInlineList *reported, int32_t *changed,
             VRAKWorker *worker)
{
    void *area = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    if (area == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, walk.method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, walk.role);
        return false;
    }
    // The same area is viewed here as the endpoint part and below as a whole reader row, which
    // holds as long as the endpoint part stands first in the remote reader's and remote writer's
    // RW areas.
    auto *rw = static_cast<PRESPsServiceRemoteEndpointRW *>(area);
    PRESPsRemoteLocatorList &unicast = rw->unicastLocator;
    // The stored count is brought into the range of the fixed array before it is used: -1 gives 0,
    // and a count above PRES_PS_REMOTE_UNICAST_LOCATOR_MAX gives that maximum.
    const int32_t count =
        unicast.count < 0
            ? 0
            : (unicast.count > PRES_PS_REMOTE_UNICAST_LOCATOR_MAX ? PRES_PS_REMOTE_UNICAST_LOCATOR_MAX : unicast.count);
    if (walk.readers) {
        // The multicast locator is passed as a list of one. It and the two unicast steps below
        // share the caller's changed flag, which starts at 0, so one moved mark in any of them is
        // enough for an event.
        auto *reader = static_cast<PRESPsServiceRemoteReaderRW *>(area);
        (void)PRESCommon_updateLocatorsReachability(&reader->multicastLocator, 1, changed, reported);
    }
    (void)PRESCommon_updateLocatorsReachability(unicast.locators, count, changed, reported);
    /* What the matches send to: the locators computed from the announced
     * ones or, for an endpoint that announced none, from its participant's. */
    PRESPsRemoteUnicastLocatorQos_applyReachability(&rw->unicastLocatorQos, reported, changed);
    // The row's area is left before the caller logs and posts, so posting the event does not
    // happen with the locators still open for change.
    VRAKCursor_finishReadWriteArea(cursor);
    return true;
}

/* Logs the change and posts the row's modify event; false (logged) on
 * failure. */
bool announceChange(PRESPsService *service, const ReachabilityWalk &walk, VRAKCursor *cursor, const MIGRtpsGuid &guid,
                    VRAKWorker *worker)
{
    PRESPsServiceCore_logParam(ORX_LOG_BIT_LOCAL, worker, walk.method, ORX_LOG_EMPTY_TEMPLATE,
                               "Detected locator reachability change for %s  (0x%08X,0x%08X,0x%08X:0x%08X)\n",
                               walk.role, guid.hostId, guid.appId, guid.instanceId, guid.objectId);
    // The event is handled later on another thread, so the payload carries a weak reference to the
    // row instead of a pointer: a row removed in the meantime is then found missing by the lookup.
    PRESPsServiceRemoteEndpointEventPayload payload = {};
    if (!VRAKCursor_getWeakReference(cursor, nullptr, &payload.recordRef)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, walk.method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   walk.reference);
        return false;
    }
    payload.objectId = guid.objectId;
    if (!PRESPsService_postModifyRemoteEndpointEvent(service, &payload, walk.label, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, walk.method, ORX_LOG_ADD_FAILURE_s, "event");
        return false;
    }
    return true;
}

// One pass over the part of the table that belongs to the participant: the cursor is placed at its
// lowest key, each row is marked by markRow, and announceChange follows for rows whose marks
// moved. A second report with the same content moves no mark and so posts no event.
int32_t updateLossProbability(PRESPsService *service, const ReachabilityWalk &walk, const MIGRtpsGuidPrefix &prefix,
                              const VRAKInlineList *reported, VRAKWorker *worker)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[walk.table][0], &cursor, nullptr, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, walk.method, VRAK_LOG_CURSOR_START_FAILURE_s, walk.tableName);
        return 0;
    }
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, walk.method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s,
                              walk.tableName);
        // From here on the cursor is open, so each way out has to finish it.
        VRAKCursor_finish(cursor);
        return 0;
    }
    // Object id 0 is the lowest key of the prefix. For the prefix (1,2,3) the walk starts at
    // (1,2,3:0), visits a row such as (1,2,3:0x107) and ends at the first key of another
    // participant.
    const MIGRtpsGuid first = {prefix.hostId, prefix.appId, prefix.instanceId, 0};
    int32_t ok = 1;
    // A failed row sets ok to 0 and the loop condition then ends the walk; the rows marked before
    // it keep their new marks.
    for (int32_t found = VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &first); found && ok;
         found = VRAKCursor_gotoNextFnc(cursor)) {
        const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, walk.method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, walk.role);
            ok = 0;
            break;
        }
        // Keys of one participant stand together, so the first foreign prefix ends the walk and
        // the rest of the table is not read.
        if (!zeph::pres::detail::samePrefix(*key, prefix)) break;
        if (skipped(walk, key->objectId)) continue;
        // Copied while the cursor stands on the row, because the key pointer leads into the table;
        // the log line and the payload use the copy.
        const MIGRtpsGuid guid = *key;
        int32_t changed = 0;
        if (!markRow(walk, cursor, reported, &changed, worker) ||
            (changed && !announceChange(service, walk, cursor, guid, worker))) {
            ok = 0;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

} // namespace

int32_t PRESPsService_updateRemoteReadersLocatorsLossProbability(PRESPsService *service,
                                                                 const MIGRtpsGuidPrefix *prefix,
                                                                 const VRAKInlineList *reported,
                                                                 VRAKWorker *worker) noexcept
{
    return updateLossProbability(service, READERS, *prefix, reported, worker);
}

int32_t PRESPsService_updateRemoteWritersLocatorsLossProbability(PRESPsService *service,
                                                                 const MIGRtpsGuidPrefix *prefix,
                                                                 const VRAKInlineList *reported,
                                                                 VRAKWorker *worker) noexcept
{
    return updateLossProbability(service, WRITERS, *prefix, reported, worker);
}

int32_t PRESPsService_dispatchLocatorReachability(PRESPsService *service, const MIGRtpsGuidPrefix *prefix,
                                                  const VRAKInlineList *reported, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_dispatchLocatorReachability";
    PRESPsServiceCore_logParam(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_EMPTY_TEMPLATE,
                               "Dispatching locator reachability change for participant (0x%x,0x%x,0x%x)",
                               prefix->hostId, prefix->appId, prefix->instanceId);
    const char *failed = nullptr;
    // The chain stops at the first step that fails, and failed keeps its name for the one log line
    // at the end. Steps already done are not taken back: when the writers fail, the participant's
    // record and its readers stay marked.
    if (!PRESParticipant_updateRemoteParticipantLocatorsLossProbability(service->core.participant, prefix, reported,
                                                                        worker)) {
        failed = "participant locator reachability";
    } else if (!PRESPsService_updateRemoteReadersLocatorsLossProbability(service, prefix, reported, worker)) {
        failed = "readers locator reachability";
    } else if (!PRESPsService_updateRemoteWritersLocatorsLossProbability(service, prefix, reported, worker)) {
        failed = "writers locator reachability";
    }
    if (failed == nullptr) return 1;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s", failed);
    return 0;
}
