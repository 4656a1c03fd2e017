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
#include <stddef.h>
#include <string.h>

#include "clock/Clock.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/endpointOps/PsPendingMatch.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/matching/PsRemoteParticipantShare_impl.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/records/PsRemoteTopicIndex_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const REMOVE = "PRESPsService_removeRemoteEndpoint";
const char *const REMOVE_MATCHING = "PRESPsService_removeMatchingRemoteEndpoints";
const char *const REMOVE_BY_TOPIC = "PRESPsService_removeRemoteEndpointsByTopic";
const char *const UNREGISTER_OF_PARTICIPANT = "PRESPsService_unregisterRemoteEndpointsOfRemoteParticipant";
const char *const REMOVAL_IGNORE = "PRESPsService_ignoreRemoteEndpoint";
const char *const REMOVAL_CLEANUP = "PRESPsService_cleanupCachedRemovalState";
const char *const SENT_SN = "PRESService_setRemoteReaderSentSn";
const char *const PENDING_REMOVAL = "PRESService_postRemovePendingForRemovalRemoteEndpointsEvent";

/* Cursor handle 2 of the remote tables is the removal's (0: the
 * assertion's, 1: the match walks' row-gone test). */
const int32_t REMOTE_HANDLE_REMOVAL = 2;

const uint32_t PARTICIPANT_LEVEL_ENDPOINTS[] = {0x00010087u, 0x000100C7u, 0x000201C4u,
                                                0x00010082u, 0x000100C2u, 0x000201C3u};

static_assert(offsetof(PRESPsServiceRemoteRemovalEvent, kindByte) == 32 &&
                  offsetof(PRESPsServiceRemoteRemovalEvent, sessionCount) == 36 &&
                  offsetof(PRESPsServiceRemoteRemovalEvent, accessScope) == 40 &&
                  sizeof(PRESPsServiceRemoteRemovalEvent) == ORX_EVENT_COOKIE_SIZE,
              "GUID, row reference, kind byte, session count, access scope, zeros: one event cookie");

const ORXNtpTime ZERO_TIME = {0, 0};
const size_t PRES_PS_GUID_PREFIX_SIZE = 12;

/* Posts payload (the rest of the 64-byte record zero) to the listener
 * record with the activity info. */
bool postWithActivity(PRESPsService *service, int32_t record, const ORXNtpTime &time, const void *payload, size_t size,
                      int32_t mergeLength, const ORXEventActivityInfo &info) noexcept
{
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, payload, size);
    ORXEventGenerator *generator = service->facadeEventGenerator;
    return generator != nullptr &&
           ORXEventGenerator_postEvent(generator, &time, &ZERO_TIME, &service->core.eventListeners[record].parent,
                                       &cookie, mergeLength, &info) != 0;
}

/* The same with a plain label as the event's activity. */
bool post(PRESPsService *service, int32_t record, const ORXNtpTime &time, const void *payload, size_t size,
          int32_t mergeLength, const char *label, uint32_t entityWord) noexcept
{
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = entityWord;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = label;
    return postWithActivity(service, record, time, payload, size, mergeLength, info);
}

/* A removal event that could not be posted: counted, and the orphan sweep
 * of the next matching-table event unlinks what it would have. */
void notePostFailure(PRESPsService *service, const char *method, VRAKWorker *worker) noexcept
{
    ++service->core.matchRemovalPostFailureCount;
    service->core.orphanMatchSweepPending = 1;
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ADD_FAILURE_s, "event");
}

/* What the removal of one row hands on: to the deferred half (its
 * reference, a writer's session count, the effective access scope) and to
 * the clean-up after it (its instance-state companion). */
struct RemovedRow {
    VRAKWeakReference ref;
    int32_t sessionCount; /* writers */
    int32_t accessScope;
    bool hasCompanion;
    MIGRtpsGuid companion;
};

/* What the row's RO tells the removal, read before the row goes; the
 * companion only when fillCompanion is set. */
void fillFromRO(RemovedRow *out, const PRESPsServiceRemoteEndpointRO *ro, const MIGRtpsGuid &guid,
                bool fillCompanion) noexcept
{
    if (ro == nullptr) return;
    out->accessScope = PRESPsService_effectiveAccessScope(ro);
    if (fillCompanion && ro->instanceStateConsistency == 1) {
        out->hasCompanion = true;
        PRESPsService_getRemoteIscEndpointGuid(&out->companion, &guid, ro->groupOid,
                                               PRESPsService_isRemoteIscEndpointSecure(ro->orxSecurityAttributes));
    }
}

const char *tableNameOf(int32_t kind) noexcept
{
    return kind == PRES_PS_REMOTE_KIND_WRITER ? PRES_PS_SERVICE_REMOTE_WRITER_TABLE
                                              : PRES_PS_SERVICE_REMOTE_READER_TABLE;
}

/* Removes the row under cursor (positioned, table locked); its finalizer
 * releases the row's references. The user count goes down here (the row's
 * asserted flag tells the finalizer so). */
bool removeRow(PRESPsService *service, VRAKCursor *cursor, const MIGRtpsGuid &guid, int32_t kind, bool fillCompanion,
               RemovedRow *out, const char *method, VRAKWorker *worker) noexcept
{
    *out = RemovedRow{VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER, 0, 0, false, MIGRtpsGuid{}};
    (void)VRAKCursor_getWeakReference(cursor, nullptr, &out->ref);
    const auto *ro = static_cast<const PRESPsServiceRemoteEndpointRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    fillFromRO(out, ro, guid, fillCompanion);
    /* The names under which the row is listed by topic, for after its
     * removal. */
    VRAKWeakReference names[PRES_PS_REMOTE_NAME_REFERENCE_MAX] = {};
    const int32_t nameCount = ro == nullptr ? 0
                              : ro->topicNameCount < PRES_PS_REMOTE_NAME_REFERENCE_MAX
                                  ? ro->topicNameCount
                                  : PRES_PS_REMOTE_NAME_REFERENCE_MAX;
    for (int32_t i = 0; i < nameCount; ++i) names[i] = ro->topicNames[i];
    void *rw = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, tableNameOf(kind));
        return false;
    }
    if (kind == PRES_PS_REMOTE_KIND_WRITER) {
        out->sessionCount = static_cast<PRESPsServiceRemoteWriterRW *>(rw)->sessionCount;
        noteRemoteWriterRowChange(service);
    }
    static_cast<PRESPsServiceRemoteEndpointRW *>(rw)->assertedFlag = PRES_PS_REMOTE_ROW_REMOVED;
    VRAKCursor_finishReadWriteArea(cursor);
    if (!VRAKCursor_removeRecord(cursor, nullptr, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                              tableNameOf(kind));
        return false;
    }
    remoteTopicIndexRemove(remoteTopicIndexOf(service, kind == PRES_PS_REMOTE_KIND_WRITER), names, nameCount, out->ref);
    if (PRESPsService_isUserRemoteEndpoint(guid.objectId)) {
        int32_t &count = kind == PRES_PS_REMOTE_KIND_WRITER ? service->core.remoteUserWriterCount
                                                            : service->core.remoteUserReaderCount;
        if (count > 0) --count;
        countRemoteShareGone(service, guid, kind, worker);
    }
    return true;
}

void logRowRemovalFailure(const char *method, int32_t kind, const MIGRtpsGuid &g, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                               kind == PRES_PS_REMOTE_KIND_WRITER ? "remote writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)"
                                                                  : "remote reader (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)",
                               g.hostId, g.appId, g.instanceId, g.objectId);
}

/* The removal event of one row, due at once and never merged: the
 * record (PRESPsServiceRemoteRemovalEvent) and, as its activity, "REMOVE
 * REMOTE DW" (writers) or "REMOVE REMOTE DR" (every other kind) with the
 * GUID. The record carries the removed row's weak reference in the 16
 * bytes after the GUID, which would otherwise stay zero: the handler
 * removes only the matches made with that row, so an endpoint announced
 * again before the event runs keeps the matches of its new row (a lost
 * event is covered by the orphan sweep, which also goes by rows). */
void postRemovalEvent(PRESPsService *service, const MIGRtpsGuid &guid, const RemovedRow &row, const char *method,
                      VRAKWorker *worker) noexcept
{
    PRESPsServiceRemoteRemovalEvent e;
    memset(&e, 0, sizeof(e));
    e.guid = guid;
    e.rowRef = row.ref;
    e.kindByte = PRESPsService_kindByteOfObjectId(guid.objectId);
    e.sessionCount = row.sessionCount;
    e.accessScope = row.accessScope;
    const bool writer = PRESPsService_remoteEndpointKind(guid.objectId) == PRES_PS_REMOTE_KIND_WRITER;
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = guid.objectId;
    ORXEventActivityResource &activity = info.activityResource;
    activity.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FORMATTED;
    activity.resource.format =
        writer ? "REMOVE REMOTE DW 0x%08X,0x%08X,0x%08X:0x%08X" : "REMOVE REMOTE DR 0x%08X,0x%08X,0x%08X:0x%08X";
    static_assert(ORX_EVENT_ACTIVITY_PARAMETER_COUNT >= 4, "the GUID's four words");
    activity.parameterStorage[0] = guid.hostId;
    activity.parameterStorage[1] = guid.appId;
    activity.parameterStorage[2] = guid.instanceId;
    activity.parameterStorage[3] = guid.objectId;
    activity.resource.params = activity.parameterStorage;
    if (!postWithActivity(service, PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD, ZERO_TIME, &e, sizeof(e), 0, info)) {
        notePostFailure(service, method, worker);
    }
}

/* The remote participant's outstanding type lookup requests go with its
 * last endpoint. A failure is logged and does not fail the removal: the
 * requests then end with the participant or their retry chain. */
void dropTypeLookupRequestsIfGone(PRESPsService *service, const MIGRtpsGuid &guid, const char *method,
                                  VRAKWorker *worker) noexcept
{
    const MIGRtpsGuidPrefix prefix = {guid.hostId, guid.appId, guid.instanceId};
    if (!PRESPsService_removeTypeLookupRequestsIfParticipantGone(service, &prefix, nullptr, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                   "type lookup requests of the remote participant");
    }
}

/* Discovery hears of a removed user endpoint (kind byte below 0x80). */
void notifyRemoved(PRESPsService *service, const MIGRtpsGuid &guid, VRAKWorker *worker) noexcept
{
    if ((PRESPsService_kindByteOfObjectId(guid.objectId) & PRES_PS_ENTITY_KIND_BUILTIN) != 0) return;
    auto *listener = static_cast<PRESEndpointConfigListener *>(service->core.endpointConfigListener);
    if (listener != nullptr && listener->onAfterRemoteEndpointRemoved != nullptr) {
        listener->onAfterRemoteEndpointRemoved(listener, &guid, worker);
    }
}

/* The participant's locator ping channel forgets a removed endpoint's
 * destinations; a failure is logged and does not fail the removal. */
void removePingDestinations(PRESPsService *service, const MIGRtpsGuid &guid, const char *method,
                            VRAKWorker *worker) noexcept
{
    const PRESParticipant *participant = service->core.participant;
    const PRESPsLocatorPingChannel *ping = participant != nullptr ? participant->locatorPingChannel : nullptr;
    if (ping == nullptr || ping->removeRemoteEndpointDestinations == nullptr ||
        ping->removeRemoteEndpointDestinations(ping->channel, &guid, worker)) {
        return;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                               "locator ping destinations of remote endpoint (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)",
                               guid.hostId, guid.appId, guid.instanceId, guid.objectId);
}

/* What every removed row is followed by: the ping channel, then discovery. */
void afterRowRemoved(PRESPsService *service, const MIGRtpsGuid &guid, const char *method, VRAKWorker *worker) noexcept
{
    removePingDestinations(service, guid, method, worker);
    notifyRemoved(service, guid, worker);
}

/* After the row went: its instance-state companion, when it announced one
 * (the companion's own removal keeps it while other endpoints of its group
 * still use it). */
bool cleanupAfterRow(PRESPsService *service, const RemovedRow &row, VRAKWorker *worker) noexcept
{
    if (!row.hasCompanion) return true;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (PRESPsService_removeRemoteEndpoint(service, &reason, &row.companion, worker) ||
        reason == PRES_RETURN_NOT_FOUND) {
        return true;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVAL_CLEANUP, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                               "Remote instance state endpoint");
    return false;
}

/* Inside the service's area: the row of guid, the event, the clean-up and
 * discovery's notice. */
int32_t removeUnderArea(PRESPsService *service, PRESReturnCode_t *failReason, const MIGRtpsGuid &guid, int32_t kind,
                        VRAKWorker *worker) noexcept
{
    const int32_t table =
        kind == PRES_PS_REMOTE_KIND_WRITER ? PRES_PS_SERVICE_TABLE_REMOTE_WRITER : PRES_PS_SERVICE_TABLE_REMOTE_READER;
    ScopedCursor c;
    if (!c.start(service, table, REMOTE_HANDLE_REMOVAL, true, REMOVE, worker)) return 0;
    if (!VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &guid)) {
        setReason(failReason, PRES_RETURN_NOT_FOUND);
        return 0;
    }
    RemovedRow row;
    if (!removeRow(service, c.cursor, guid, kind, true, &row, REMOVE, worker)) {
        logRowRemovalFailure(REMOVE, kind, guid, worker);
        return 0;
    }
    c.reset();
    int32_t result = 1;
    if (!cleanupAfterRow(service, row, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                   "remote endpoint (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) removal state", guid.hostId,
                                   guid.appId, guid.instanceId, guid.objectId);
        result = 0;
    }
    postRemovalEvent(service, guid, row, REMOVE, worker);
    dropTypeLookupRequestsIfGone(service, guid, REMOVE, worker);
    afterRowRemoved(service, guid, REMOVE, worker);
    return result;
}

/* A group builtin endpoint (kind low four bits 0xB to 0xE) that other
 * endpoints of its group still use stays: *keep set. False on failure. */
bool keepGroupBuiltin(PRESPsService *service, const MIGRtpsGuid &guid, int32_t kind, bool *keep,
                      VRAKWorker *worker) noexcept
{
    *keep = false;
    const uint32_t low = PRESPsService_kindByteOfObjectId(guid.objectId) & 0x0Fu;
    if (low < 0x0Bu || low > 0x0Eu) return true;
    int32_t stillUsed = 0;
    if (!PRESPsService_checkRemoteGroupBuiltinRemoval(
            service, &stillUsed,
            kind == PRES_PS_REMOTE_KIND_WRITER ? PRES_PS_ISC_MAIN_REMOTE_WRITER : PRES_PS_ISC_MAIN_REMOTE_READER, &guid,
            worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE, ORX_LOG_EMPTY_TEMPLATE, "%s",
                                   "Failed to check if group builtin endpoint needs removing");
        return false;
    }
    *keep = stillUsed != 0;
    return true;
}

/* Removes every row of one remote table that picks (GUID, RO) chooses,
 * calling after (GUID, removed row) for each; a removal event is the
 * caller's. With a prefix only that participant's rows are walked (they
 * lie together), else the walk is whole and filters. False at the first
 * row that cannot be read or removed (those before stay removed). */
template <typename Select, typename After>
bool removeRowsWhere(PRESPsService *service, int32_t table, const char *method, const MIGRtpsGuidPrefix *prefix,
                     Select picks, After after, VRAKWorker *worker) noexcept
{
    const int32_t kind =
        table == PRES_PS_SERVICE_TABLE_REMOTE_WRITER ? PRES_PS_REMOTE_KIND_WRITER : PRES_PS_REMOTE_KIND_READER;
    ScopedCursor c;
    if (!c.start(service, table, REMOTE_HANDLE_REMOVAL, true, method, worker)) return false;
    bool more;
    if (prefix != nullptr) {
        more = gotoFirstRemoteRowOfPrefix(c.cursor, *prefix);
    } else {
        VRAKCursor_gotoTopFnc(c.cursor);
        more = VRAKCursor_gotoNextFnc(c.cursor) != 0;
    }
    for (; more; more = VRAKCursor_gotoNextFnc(c.cursor) != 0) {
        const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(c.cursor));
        const auto *ro = static_cast<const PRESPsServiceRemoteEndpointRO *>(VRAKCursor_getReadOnlyAreaFnc(c.cursor));
        if (key == nullptr || ro == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            return false;
        }
        const MIGRtpsGuid g = *key;
        if (prefix != nullptr && !samePrefix(g, *prefix)) break;
        if (!picks(g, *ro)) continue;
        RemovedRow row;
        if (!removeRow(service, c.cursor, g, kind, false, &row, method, worker)) {
            logRowRemovalFailure(method, kind, g, worker);
            return false;
        }
        after(g, row);
    }
    return true;
}

/* The rows of one remote table that the pattern guid selects: those of
 * its prefix (participant-level endpoints kept unless included) or, for a
 * zero prefix, those with its object id in every participant. */
bool removeRowsOfPattern(PRESPsService *service, int32_t table, const MIGRtpsGuid &guid,
                         int32_t includeParticipantEndpoints, int32_t *groupWriterSessions, VRAKWorker *worker) noexcept
{
    const bool byObjectId = guid.hostId == 0 && guid.appId == 0 && guid.instanceId == 0;
    const MIGRtpsGuidPrefix prefix = {guid.hostId, guid.appId, guid.instanceId};
    return removeRowsWhere(
        service, table, REMOVE_MATCHING, byObjectId ? nullptr : &prefix,
        [&](const MIGRtpsGuid &g, const PRESPsServiceRemoteEndpointRO &) noexcept {
            if (byObjectId) return g.objectId == guid.objectId;
            return memcmp(&g, &guid, PRES_PS_GUID_PREFIX_SIZE) == 0 &&
                   (includeParticipantEndpoints || !PRESPsService_isParticipantLevelEndpoint(g.objectId));
        },
        [&](const MIGRtpsGuid &g, const RemovedRow &row) noexcept {
            if (row.accessScope >= PRES_PS_ACCESS_SCOPE_GROUP &&
                PRESPsService_remoteEndpointKind(g.objectId) == PRES_PS_REMOTE_KIND_WRITER) {
                const int32_t sessions = row.sessionCount > 1 ? row.sessionCount : 1;
                if (sessions > *groupWriterSessions) *groupWriterSessions = sessions;
            }
            afterRowRemoved(service, g, REMOVE_MATCHING, worker);
        },
        worker);
}

/* The rows of one remote table on topicType (companions and the topic
 * type left alone), each with its removal event. */
bool removeRowsOfTopic(PRESPsService *service, int32_t table, const VRAKWeakReference &topicType, int32_t *count,
                       VRAKWorker *worker) noexcept
{
    return removeRowsWhere(
        service, table, REMOVE_BY_TOPIC, nullptr,
        [&](const MIGRtpsGuid &, const PRESPsServiceRemoteEndpointRO &ro) noexcept {
            const VRAKWeakReference &t = ro.topicType;
            return t.manager == topicType.manager && t.slot == topicType.slot && t.generation == topicType.generation;
        },
        [&](const MIGRtpsGuid &g, const RemovedRow &row) noexcept {
            ++*count;
            postRemovalEvent(service, g, row, REMOVE_BY_TOPIC, worker);
            afterRowRemoved(service, g, REMOVE_BY_TOPIC, worker);
        },
        worker);
}

bool prefixIsZero(const MIGRtpsGuid &g) noexcept { return g.hostId == 0 && g.appId == 0 && g.instanceId == 0; }

const char *removalKindLabel(int32_t kind) noexcept { return kind == PRES_PS_REMOTE_KIND_WRITER ? "DW" : "DR"; }

/* The service's area around fn; 0 when it cannot be entered or left. */
template <typename Fn>
int32_t underRemovalArea(PRESPsService *service, const char *method, VRAKWorker *worker, Fn fn) noexcept
{
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "tableEa");
        return 0;
    }
    int32_t result = fn();
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                   "table EA");
        result = 0;
    }
    return result;
}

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
    setReason(failReason, PRES_RETURN_ERROR);
    const int32_t kind = guid != nullptr ? PRESPsService_remoteEndpointKind(guid->objectId) : PRES_PS_REMOTE_KIND_NONE;
    if (service == nullptr || kind == PRES_PS_REMOTE_KIND_NONE) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, REMOVE, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const RemovalActivity activity(service, worker, removalKindLabel(kind));
    return underRemovalArea(service, REMOVE, worker, [&]() noexcept -> int32_t {
        bool keep = false;
        if (!keepGroupBuiltin(service, *guid, kind, &keep, worker)) return 0;
        if (keep) return 1;
        if (service->core.securityEnabled) {
            const SecurityStepCategory category(worker);
            if (!PRESPsService_removeRemoteEndpointPendingMatches(service, guid, worker)) {
                PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                           "remote endpoint pending matches");
                return 0;
            }
        }
        return removeUnderArea(service, failReason, *guid, kind, worker);
    });
}

int32_t PRESPsService_removeRemoteEndpointsByTopic(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                   int32_t *removedCount, const struct VRAKWeakReference *topicType,
                                                   struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    if (removedCount != nullptr) *removedCount = 0;
    if (service == nullptr || topicType == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, REMOVE_BY_TOPIC, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    int32_t count = 0;
    const int32_t result = underRemovalArea(service, REMOVE_BY_TOPIC, worker, [&]() noexcept -> int32_t {
        return removeRowsOfTopic(service, PRES_PS_SERVICE_TABLE_REMOTE_WRITER, *topicType, &count, worker) &&
               removeRowsOfTopic(service, PRES_PS_SERVICE_TABLE_REMOTE_READER, *topicType, &count, worker);
    });
    if (removedCount != nullptr) *removedCount = count;
    return result;
}

int32_t PRESPsService_ignoreRemoteEndpoint(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                           struct VRAKWorker *worker) noexcept
{
    const char *label = PRESPsService_remoteEndpointKind(guid->objectId) == PRES_PS_REMOTE_KIND_WRITER ? "DW" : "DR";
    if (!PRESParticipant_assertEntityToIgnoreTable(service->core.participant, guid, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVAL_IGNORE, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                   "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) to ignore table.\n", label,
                                   guid->hostId, guid->appId, guid->instanceId, guid->objectId);
        return 0;
    }
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (PRESPsService_removeRemoteEndpoint(service, &reason, guid, worker) || reason == PRES_RETURN_NOT_FOUND) return 1;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVAL_IGNORE, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                               "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n", label, guid->hostId, guid->appId,
                               guid->instanceId, guid->objectId);
    return 0;
}

int32_t PRESPsService_removeMatchingRemoteEndpoints(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                                    int32_t includeParticipantEndpoints, int32_t passOn,
                                                    struct VRAKWorker *worker) noexcept
{
    if (service == nullptr || guid == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, REMOVE_MATCHING, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const RemovalActivity activity(service, worker, "MATCHING ENDPOINTS");
    return underRemovalArea(service, REMOVE_MATCHING, worker, [&]() noexcept -> int32_t {
        bool ok = true;
        int32_t groupWriterSessions = 0;
        if (!prefixIsZero(*guid) || guid->objectId != 0) {
            ok = removeRowsOfPattern(service, PRES_PS_SERVICE_TABLE_REMOTE_READER, *guid, includeParticipantEndpoints,
                                     &groupWriterSessions, worker) &&
                 removeRowsOfPattern(service, PRES_PS_SERVICE_TABLE_REMOTE_WRITER, *guid, includeParticipantEndpoints,
                                     &groupWriterSessions, worker);
        }
        if (!prefixIsZero(*guid)) dropTypeLookupRequestsIfGone(service, *guid, REMOVE_MATCHING, worker);
        /* The participant's endpoints went as a whole: its share is free
         * again, its refusals forgotten. */
        if (ok && !prefixIsZero(*guid) && guid->objectId == 0) dropRemoteShare(service, *guid, worker);
        /* The event is posted even after a failed walk (and, with
         * security, whatever the remote participant's security record
         * says): the rows already removed must not leave their matches
         * linked. */
        PRESPsServiceMatchingRemovalEvent e;
        memset(&e, 0, sizeof(e));
        e.guid = *guid;
        e.includeParticipantEndpoints = includeParticipantEndpoints;
        e.passOn = passOn;
        e.groupWriterSessions = groupWriterSessions;
        (void)PRESPsService_batchMatchRemoval(service, &e);
        if (!post(service, PRES_PS_SERVICE_REMOVE_MATCHING_ENDPOINTS_RECORD, ZERO_TIME, &e, sizeof(e), 0,
                  "REMOVE MATCHING ENDPOINT", guid->objectId)) {
            if (e.batched) PRESPsService_unbatchLastMatchRemoval(service);
            notePostFailure(service, REMOVE_MATCHING, worker);
            ok = false;
        }
        return ok ? 1 : 0;
    });
}

int32_t PRESPsService_unregisterRemoteEndpointsOfRemoteParticipant(struct PRESPsService *service,
                                                                   const struct MIGRtpsGuid *participantGuid, void *,
                                                                   struct VRAKWorker *worker) noexcept
{
    if (service == nullptr || participantGuid == nullptr || prefixIsZero(*participantGuid)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, UNREGISTER_OF_PARTICIPANT, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    MIGRtpsGuid prefix = *participantGuid;
    prefix.objectId = 0;
    return PRESPsService_removeMatchingRemoteEndpoints(service, &prefix, 0, 0, worker);
}

int32_t PRESService_postRemovePendingForRemovalRemoteEndpointsEvent(
    struct PRESPsService *service, const struct MIGRtpsGuid *guid, const struct VRAKWeakReference *recordRef,
    const struct ORXNtpTime *delay, const char *activity, struct VRAKWorker *worker) noexcept
{
    if (recordRef == nullptr || recordRef->manager == nullptr || recordRef->slot == VRAK_WEAK_REFERENCE_SLOT_NONE) {
        return 1;
    }
    PRESPsServicePendingRemovalEvent e;
    memset(&e, 0, sizeof(e));
    e.guid = *guid;
    e.recordRef = *recordRef;
    ORXNtpTime now = {0, 0};
    if (service->internalClock != nullptr) (void)ORXClock_getTime(service->internalClock, &now);
    ORXNtpTime at;
    if (ORXNtpTime_isInfinite(&now) || ORXNtpTime_isInfinite(delay)) {
        ORXNtpTime_setInfinite(&at);
    } else {
        ORXNtpTime_add(&at, &now, delay); /* saturates at the infinite time */
    }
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
                                          struct VRAKWeakReference *weakReference, uint32_t localObjectId,
                                          const struct MIGRtpsGuid *remoteGuid, const struct VRAKSequenceNumber *sn,
                                          struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    const int32_t table = matchTableOfRemote(*remoteGuid, worker);
    if (table < 0) return 0;
    ScopedCursor c;
    /* Handle 1: the walks of the removal hold handle 0 while this runs
     * from the writer's acknowledgement path. */
    if (!c.start(service, table, 1, false, SENT_SN, worker)) return 0;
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
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (!VRAKCursor_getWeakReference(c.cursor, nullptr, &ref)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, SENT_SN, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "weak reference");
        return 0;
    }
    m->sentSn = *sn;
    if (weakReference != nullptr) *weakReference = ref;
    setReason(failReason, PRES_RETURN_OK);
    return 1;
}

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
    const auto *m = static_cast<const PRESPsServiceMatchingRW *>(c.open());
    if (m == nullptr) return 0;
    *sn = m->sentSn;
    return 1;
}
