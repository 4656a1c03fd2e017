/* The synchronous half of remote endpoint removal: the rows leave the
 * remote tables (their finalizers release what they held) and the events
 * that unlink their matches are posted; the deferred removal of endpoints
 * pending for removal and the sent sequence numbers it keeps. See
 * PsMatchRemoval.h.
 *
 * Threads: everything here runs on the caller's thread inside the
 * service's exclusive area (the remote tables' area), except the sent
 * sequence number, which changes one match RW under that record's area.
 */
#include <string.h>

#include "clock/Clock.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/psService/PsMatchRemoval.h"
#include "pres/psService/PsPendingMatch.h"
#include "pres/psService/PsRemoteEndpoint.h"
#include "pres/psService/PsServiceEntity_impl.h"
#include "pres/psService/PsService_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

// Takes remote endpoints out of the remote reader and writer tables and leaves the unlinking of
// their matches to posted events. The removal of one endpoint and that of a whole prefix both
// enter the service's exclusive area, delete rows through removeRow and post a cookie describing
// what went; if posting fails, notePostFailure marks the service for a later sweep. A third event,
// with a due time, ends a deferred removal. Apart from the rows, the last two calls store and read
// a sent sequence number in one match record, found by remote GUID and local object id.
const char *const REMOVE = "PRESPsService_removeRemoteEndpoint";
const char *const REMOVE_MATCHING = "PRESPsService_removeMatchingRemoteEndpoints";
// The getter and matchTableOfRemote log under this name as well, so a message that carries it may
// come from a read.
const char *const SENT_SN = "PRESService_setRemoteReaderSentSn";
const char *const PENDING_REMOVAL = "PRESService_postRemovePendingForRemovalRemoteEndpointsEvent";

/* Cursor handle 2 of the remote tables is the removal's (0: the
 * assertion's, 1: the match walks' row-gone test). */
const int32_t REMOTE_HANDLE_REMOVAL = 2;

// Ids are compared whole. The configuration reader 0x00010187 is not in the list, so its row goes
// with its participant even when participant-level endpoints are kept.
const uint32_t PARTICIPANT_LEVEL_ENDPOINTS[] = {0x00010087u, 0x000100C7u, 0x000201C4u,
                                                0x00010082u, 0x000100C2u, 0x000201C3u};

// Serves as the due time of the two immediate removal events and as the second time argument of
// each post.
const ORXNtpTime ZERO_TIME = {0, 0};
// Covers the three 4-byte words hostId, appId and instanceId, and stops before objectId.
const size_t PRES_PS_GUID_PREFIX_SIZE = 12;

// The record index selects the listener, so the payload type has to be the one that listener's
// handler copies back out. The caller must pass a size that fits the cookie's bytes. A service
// without an event generator gives false, the same as a post that was refused.
bool post(PRESPsService *service, int32_t record, const ORXNtpTime &time, const void *payload, size_t size,
          int32_t mergeLength, const char *label, uint32_t entityWord) noexcept
{
    ORXEventCookie cookie;
    // Zeroing first gives the bytes after a short payload a fixed value instead of stack contents.
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, payload, size);
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = entityWord;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = label;
    ORXEventGenerator *generator = service->facadeEventGenerator;
    return generator != nullptr &&
           ORXEventGenerator_postEvent(generator, &time, &ZERO_TIME, &service->core.eventListeners[record].parent,
                                       &cookie, mergeLength, &info) != 0;
}

/* A removal event that could not be posted: counted, and the orphan sweep
 * of the next matching-table event unlinks what it would have. */
void notePostFailure(PRESPsService *service, const char *method, VRAKWorker *worker) noexcept
{
    // Both fields are changed while the caller is inside the service's exclusive area. The counter
    // grows with each failure while the flag is merely set, so two failures in a row add 2 to the
    // count but leave one sweep pending.
    ++service->core.matchRemovalPostFailureCount;
    service->core.orphanMatchSweepPending = 1;
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ADD_FAILURE_s, "event");
}

/* What the removal of one row hands to the deferred half. */
struct RemovedRow {
    VRAKWeakReference ref;
    // Stays 0 when the removed row is a reader's.
    int32_t sessionCount; /* writers */
};

/* Removes the row under cursor (positioned, table locked); its finalizer
 * releases the row's references. */
bool removeRow(PRESPsService *service, VRAKCursor *cursor, const MIGRtpsGuid &guid, int32_t kind, RemovedRow *out,
               const char *method, VRAKWorker *worker) noexcept
{
    // Defaults come first because the result of fetching the reference is ignored: if the fetch
    // fails, the initializer value is what the event carries.
    out->ref = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    out->sessionCount = 0;
    (void)VRAKCursor_getWeakReference(cursor, nullptr, &out->ref);
    // The row's data is opened before the removal because the session count has to be read while
    // the row still exists.
    void *rw = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              kind == PRES_PS_REMOTE_KIND_WRITER ? PRES_PS_SERVICE_REMOTE_WRITER_TABLE
                                                                 : PRES_PS_SERVICE_REMOTE_READER_TABLE);
        return false;
    }
    // The cast to the writer type is valid only for rows of the remote writer table, so kind must
    // agree with the table the cursor is on.
    if (kind == PRES_PS_REMOTE_KIND_WRITER) {
        out->sessionCount = static_cast<PRESPsServiceRemoteWriterRW *>(rw)->sessionCount;
    }
    // Rows of both kinds are reached through one common type here, which therefore has to begin
    // the data of each.
    static_cast<PRESPsServiceRemoteEndpointRW *>(rw)->assertedFlag = 0;
    VRAKCursor_finishReadWriteArea(cursor);
    if (!VRAKCursor_removeRecord(cursor, nullptr, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                              kind == PRES_PS_REMOTE_KIND_WRITER ? PRES_PS_SERVICE_REMOTE_WRITER_TABLE
                                                                 : PRES_PS_SERVICE_REMOTE_READER_TABLE);
        return false;
    }
    // The count changes only after the record is really gone, so a failed removal leaves it
    // unchanged. The guard keeps it from going negative: 1 drops to 0, and a further removal
    // leaves it at 0.
    if (PRESPsService_isUserRemoteEndpoint(guid.objectId)) {
        int32_t &count = kind == PRES_PS_REMOTE_KIND_WRITER ? service->core.remoteUserWriterCount
                                                            : service->core.remoteUserReaderCount;
        if (count > 0) --count;
    }
    return true;
}

// The row no longer exists when the event runs, so what describes it travels in the cookie: the
// GUID, the old row's reference, the kind byte and the session count. A failed post is not
// returned to the caller but left to the orphan sweep.
void postRemovalEvent(PRESPsService *service, const MIGRtpsGuid &guid, const RemovedRow &row,
                      VRAKWorker *worker) noexcept
{
    PRESPsServiceRemoteRemovalEvent e;
    // Clears the padding as well, because post copies the struct byte by byte.
    memset(&e, 0, sizeof(e));
    e.guid = guid;
    e.rowRef = row.ref;
    e.kindByte = PRESPsService_kindByteOfObjectId(guid.objectId);
    e.sessionCount = row.sessionCount;
    const bool writer = PRESPsService_remoteEndpointKind(guid.objectId) == PRES_PS_REMOTE_KIND_WRITER;
    if (!post(service, PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD, ZERO_TIME, &e, sizeof(e), 0,
              writer ? "REMOVE REMOTE DW" : "REMOVE REMOTE DR", guid.objectId)) {
        notePostFailure(service, REMOVE, worker);
    }
}

/* The remote participant's outstanding type lookup requests go with its
 * last endpoint. A failure is logged and does not fail the removal: the
 * requests then end with the participant or their retry chain. */
void dropTypeLookupRequestsIfGone(PRESPsService *service, const MIGRtpsGuid &guid, const char *method,
                                  VRAKWorker *worker) noexcept
{
    // The check has to follow the removal of the rows. Made earlier, it would still find the
    // endpoint that is about to go.
    const MIGRtpsGuidPrefix prefix = {guid.hostId, guid.appId, guid.instanceId};
    if (!PRESPsService_removeTypeLookupRequestsIfParticipantGone(service, &prefix, nullptr, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                   "type lookup requests of the remote participant");
    }
}

/* Inside the service's area: the row of guid, then the event. */
int32_t removeUnderArea(PRESPsService *service, PRESReturnCode_t *failReason, const MIGRtpsGuid &guid, int32_t kind,
                        VRAKWorker *worker) noexcept
{
    const int32_t table =
        kind == PRES_PS_REMOTE_KIND_WRITER ? PRES_PS_SERVICE_TABLE_REMOTE_WRITER : PRES_PS_SERVICE_TABLE_REMOTE_READER;
    ScopedCursor c;
    if (!c.start(service, table, REMOTE_HANDLE_REMOVAL, true, REMOVE, worker)) return 0;
    // A missing row is the one failure told apart from the ERROR that the caller has already set,
    // and PRESPsService_ignoreRemoteEndpoint relies on that difference. It is not logged here.
    if (!VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &guid)) {
        setReason(failReason, PRES_RETURN_NOT_FOUND);
        return 0;
    }
    RemovedRow row;
    if (!removeRow(service, c.cursor, guid, kind, &row, REMOVE, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                   kind == PRES_PS_REMOTE_KIND_WRITER
                                       ? "remote writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)"
                                       : "remote reader (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)",
                                   guid.hostId, guid.appId, guid.instanceId, guid.objectId);
        return 0;
    }
    // The cursor is given back before the event is posted and the type lookup requests are
    // checked, so neither step runs while this function still holds the remote table.
    c.reset();
    postRemovalEvent(service, guid, row, worker);
    dropTypeLookupRequestsIfGone(service, guid, REMOVE, worker);
    // The result is 1 even if the event could not be posted: the row is gone, and the pending
    // sweep takes over its matches.
    return 1;
}

/* Removes the rows of one remote table whose GUID has guid's prefix
 * (participant-level endpoints kept unless included). The table hashes on
 * the prefix's first word, so the walk is whole and filters. */
bool removeRowsOfPrefix(PRESPsService *service, int32_t table, const MIGRtpsGuid &guid,
                        int32_t includeParticipantEndpoints, VRAKWorker *worker) noexcept
{
    // Deriving kind from the table keeps the two in agreement for the casts in removeRow. table
    // must be one of the two remote tables, as any value other than the writer table is taken for
    // readers.
    const int32_t kind =
        table == PRES_PS_SERVICE_TABLE_REMOTE_WRITER ? PRES_PS_REMOTE_KIND_WRITER : PRES_PS_REMOTE_KIND_READER;
    ScopedCursor c;
    if (!c.start(service, table, REMOTE_HANDLE_REMOVAL, true, REMOVE_MATCHING, worker)) return false;
    VRAKCursor_gotoTopFnc(c.cursor);
    while (VRAKCursor_gotoNextFnc(c.cursor)) {
        const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(c.cursor));
        // A key that cannot be read ends the walk. Rows removed up to that point stay removed.
        if (key == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REMOVE_MATCHING, ORX_LOG_GET_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            return false;
        }
        // The key is copied because removeRow deletes the row it belongs to, while the GUID is
        // still needed for the user endpoint count and the error message.
        const MIGRtpsGuid g = *key;
        // For a guid of {1, 2, 3, x}, the row {1, 2, 3, 0x000100C7} passes this filter whatever x
        // is, and {1, 2, 4, 0x000100C7} is skipped.
        if (memcmp(&g, &guid, PRES_PS_GUID_PREFIX_SIZE) != 0) continue;
        if (!includeParticipantEndpoints && PRESPsService_isParticipantLevelEndpoint(g.objectId)) continue;
        RemovedRow row;
        // No event is posted for the single row. The caller posts one event for the whole prefix
        // after both tables are done.
        if (!removeRow(service, c.cursor, g, kind, &row, REMOVE_MATCHING, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE_MATCHING, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                       kind == PRES_PS_REMOTE_KIND_WRITER
                                           ? "remote writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)"
                                           : "remote reader (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)",
                                       g.hostId, g.appId, g.instanceId, g.objectId);
            return false;
        }
    }
    return true;
}

// The object id is left out of the test, so {0, 0, 0, 0x000001C1} still counts as a zero prefix.
bool prefixIsZero(const MIGRtpsGuid &g) noexcept { return g.hostId == 0 && g.appId == 0 && g.instanceId == 0; }

} // namespace

int32_t PRESPsService_isParticipantLevelEndpoint(uint32_t objectId) noexcept
{
    for (uint32_t id : PARTICIPANT_LEVEL_ENDPOINTS) {
        if (id == objectId) return 1;
    }
    return 0;
}

int32_t PRESPsService_removeRemoteEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                           const struct MIGRtpsGuid *guid, struct VRAKWorker *worker) noexcept
{
    // Setting ERROR first gives every early return a reason. The value has meaning only together
    // with a result of 0.
    setReason(failReason, PRES_RETURN_ERROR);
    // A null guid is mapped to the kind NONE, so the one test that follows rejects a null service,
    // a null guid and an object id of no known kind before the area is entered.
    const int32_t kind = guid != nullptr ? PRESPsService_remoteEndpointKind(guid->objectId) : PRES_PS_REMOTE_KIND_NONE;
    if (service == nullptr || kind == PRES_PS_REMOTE_KIND_NONE) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, REMOVE, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "tableEa");
        return 0;
    }
    int32_t result = 1;
    // With security enabled, matches that are still pending for this endpoint are dropped first.
    // If that fails, the row is kept and no event is posted.
    if (service->core.securityEnabled) {
        const SecurityStepCategory category(worker);
        if (!PRESPsService_removeRemoteEndpointPendingMatches(service, guid, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                       "remote endpoint pending matches");
            result = 0;
        }
    }
    if (result) result = removeUnderArea(service, failReason, *guid, kind, worker);
    // The area is left whatever the steps before gave. Failing to leave it turns the result into 0
    // even though the row may already be gone and its event posted.
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                   "table EA");
        result = 0;
    }
    return result;
}

int32_t PRESPsService_ignoreRemoteEndpoint(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_ignoreRemoteEndpoint";
    const char *kind = PRESPsService_remoteEndpointKind(guid->objectId) == PRES_PS_REMOTE_KIND_WRITER ? "DW" : "DR";
    // The GUID enters the ignore table before the row is removed; in the opposite order the
    // endpoint could be asserted again between the two steps. If this step fails, the row is left
    // in place.
    if (!PRESParticipant_assertEntityToIgnoreTable(service->core.participant, guid, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                   "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) to ignore table.\n", kind,
                                   guid->hostId, guid->appId, guid->instanceId, guid->objectId);
        return 0;
    }
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // An endpoint without a row is no error, since it may be ignored before it was ever
    // discovered. After any other failure the result is 0, but the GUID stays in the ignore table.
    if (!PRESPsService_removeRemoteEndpoint(service, &reason, guid, worker) && reason != PRES_RETURN_NOT_FOUND) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                   "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n", kind, guid->hostId, guid->appId,
                                   guid->instanceId, guid->objectId);
        return 0;
    }
    return 1;
}

int32_t PRESPsService_removeMatchingRemoteEndpoints(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                                    int32_t includeParticipantEndpoints, int32_t passOn,
                                                    struct VRAKWorker *worker) noexcept
{
    if (service == nullptr || guid == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, REMOVE_MATCHING, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE_MATCHING, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                   "tableEa");
        return 0;
    }
    bool ok = true;
    // A zero prefix names no participant, so the walks and the type lookup check are skipped. The
    // event is still posted.
    if (!prefixIsZero(*guid)) {
        // Readers are walked first, and a failure there skips the writer table. The type lookup
        // check follows in either case.
        ok = removeRowsOfPrefix(service, PRES_PS_SERVICE_TABLE_REMOTE_READER, *guid, includeParticipantEndpoints,
                                worker) &&
             removeRowsOfPrefix(service, PRES_PS_SERVICE_TABLE_REMOTE_WRITER, *guid, includeParticipantEndpoints,
                                worker);
        dropTypeLookupRequestsIfGone(service, *guid, REMOVE_MATCHING, worker);
    }
    /* The event is posted even after a failed walk (and, with security,
     * whatever the remote participant's security record says): the rows
     * already removed must not leave their matches linked. */
    PRESPsServiceMatchingRemovalEvent e;
    memset(&e, 0, sizeof(e));
    e.guid = *guid;
    e.includeParticipantEndpoints = includeParticipantEndpoints;
    e.passOn = passOn;
    // Unlike the removal of a single endpoint, a failed post makes this call return 0, although
    // the sweep is requested in the same way.
    if (!post(service, PRES_PS_SERVICE_REMOVE_MATCHING_ENDPOINTS_RECORD, ZERO_TIME, &e, sizeof(e), 0,
              "REMOVE MATCHING ENDPOINT", guid->objectId)) {
        notePostFailure(service, REMOVE_MATCHING, worker);
        ok = false;
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE_MATCHING, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                   "table EA");
        ok = false;
    }
    return ok ? 1 : 0;
}

int32_t PRESService_postRemovePendingForRemovalRemoteEndpointsEvent(
    struct PRESPsService *service, const struct MIGRtpsGuid *guid, const struct VRAKWeakReference *recordRef,
    const struct ORXNtpTime *delay, const char *activity, struct VRAKWorker *worker) noexcept
{
    // Without a match to refer to there is nothing to end later, so the call succeeds without
    // posting an event.
    if (recordRef == nullptr || recordRef->manager == nullptr || recordRef->slot == VRAK_WEAK_REFERENCE_SLOT_NONE) {
        return 1;
    }
    PRESPsServicePendingRemovalEvent e;
    memset(&e, 0, sizeof(e));
    e.guid = *guid;
    e.recordRef = *recordRef;
    ORXNtpTime now = {0, 0};
    // Without an internal clock now stays 0, and the event's due time equals the delay itself.
    if (service->internalClock != nullptr) (void)ORXClock_getTime(service->internalClock, &now);
    ORXNtpTime at;
    // Either operand being infinite gives exactly the infinite time, with no addition. Otherwise
    // the due time is the sum: 100 s now and a delay of 5 s give 105 s.
    if (ORXNtpTime_isInfinite(&now) || ORXNtpTime_isInfinite(delay)) {
        ORXNtpTime_setInfinite(&at);
    } else {
        ORXNtpTime_add(&at, &now, delay); /* saturates at the infinite time */
    }
    // A failure is logged and returned, without notePostFailure: this call removed no row, so it
    // leaves no orphaned match to sweep.
    if (!post(service, PRES_PS_SERVICE_REMOVE_PENDING_FOR_REMOVAL_RECORD, at, &e, sizeof(e),
              PRES_PS_SERVICE_PENDING_REMOVAL_MERGE_LENGTH, activity != nullptr ? activity : "REMOVE REMOTE",
              guid->objectId)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, PENDING_REMOVAL, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "remove pending for removal endpoints");
        return 0;
    }
    return 1;
}

namespace {

/* The match table of a remote GUID's kind, or -1 (logged). */
int32_t matchTableOfRemote(const MIGRtpsGuid &remote, VRAKWorker *worker) noexcept
{
    // The sides cross over. A remote writer is matched with local readers, so its matches are in
    // the reader matching table, and a remote reader's are in the writer matching table; the
    // reader 0x00010187 leads to the latter.
    switch (PRESPsService_remoteEndpointKind(remote.objectId)) {
    case PRES_PS_REMOTE_KIND_WRITER: return PRES_PS_SERVICE_TABLE_READER_MATCHING;
    case PRES_PS_REMOTE_KIND_READER: return PRES_PS_SERVICE_TABLE_WRITER_MATCHING;
    default:
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, SENT_SN, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                   "Unknown remote endpoint kind");
        return -1;
    }
}

} // namespace

int32_t PRESService_setRemoteReaderSentSn(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                          const struct VRAKWeakReference *weakReference, uint32_t localObjectId,
                                          const struct MIGRtpsGuid *remoteGuid, const struct VRAKSequenceNumber *sn,
                                          struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    // table is used further down as an index into the table names, so the negative value has to
    // return first.
    const int32_t table = matchTableOfRemote(*remoteGuid, worker);
    if (table < 0) return 0;
    ScopedCursor c;
    /* Handle 1: the walks of the removal hold handle 0 while this runs
     * from the writer's acknowledgement path. */
    if (!c.start(service, table, 1, false, SENT_SN, worker)) return 0;
    // The key joins the remote GUID with the local object id. One remote reader matched with two
    // local writers thus has two records, each with a sent sequence number of its own.
    const PRESPsServiceMatchingKey key = {*remoteGuid, localObjectId};
    if (!VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &key)) {
        setReason(failReason, PRES_RETURN_NOT_FOUND);
        return 0;
    }
    auto *m = static_cast<PRESPsServiceMatchingRW *>(c.open());
    if (m == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, SENT_SN,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                   "Remote record from \"%s\" table.", PS_SERVICE_TABLE_NAMES[table]);
        return 0;
    }
    // The lookup takes a non-const reference, so it works on a copy of the caller's const one. It
    // comes before the store, and a reference that fails it leaves sentSn as it was.
    VRAKWeakReference ref = *weakReference;
    if (!VRAKCursor_lookupWeakReference(c.cursor, nullptr, &ref)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, SENT_SN, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "weak reference");
        return 0;
    }
    // The old number is replaced without a comparison, so a smaller one can overwrite a larger
    // one; the order of calls decides.
    m->sentSn = *sn;
    setReason(failReason, PRES_RETURN_OK);
    return 1;
}

// There is no reason output here: an unknown kind, a missing record and a record that cannot be
// opened all give 0 and leave *sn unchanged.
int32_t PRESService_getRemoteReaderSentSn(struct PRESPsService *service, uint32_t localObjectId,
                                          const struct MIGRtpsGuid *remoteGuid, struct VRAKSequenceNumber *sn,
                                          struct VRAKWorker *worker) noexcept
{
    const int32_t table = matchTableOfRemote(*remoteGuid, worker);
    if (table < 0) return 0;
    ScopedCursor c;
    if (!c.start(service, table, 1, false, SENT_SN, worker)) return 0;
    const PRESPsServiceMatchingKey key = {*remoteGuid, localObjectId};
    if (!VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &key)) return 0;
    // The record is opened for the read as well, in the same way as for the store in the setter,
    // so the number is copied from inside the record's own area.
    const auto *m = static_cast<const PRESPsServiceMatchingRW *>(c.open());
    if (m == nullptr) return 0;
    *sn = m->sentSn;
    return 1;
}
