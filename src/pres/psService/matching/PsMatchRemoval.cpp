/* Match records leaving the matching tables: the removal of one record
 * with its protocol links, the walks that remove a removed remote
 * endpoint's matches, the related-endpoint guard and the event handlers.
 * See PsMatchRemoval.h.
 *
 * Records: a match row of "pres writer matching remote reader" (wrr) or
 * "pres reader matching remote writer" (rrw) holds in its RO the weak
 * references of its local endpoint row and of the remote row it was made
 * with; its RW (PRESPsServiceMatchingRW) says where the remote endpoint
 * was asserted (service mask, linked sessions, writer history).
 *
 * Locks: every walk runs inside the service's exclusive area, which is
 * also every service table's area; the match cursor locks its table, and
 * the local endpoint's row (its group's area) is opened inside it. The
 * protocol services and the writer-history driver take their own areas
 * inside those.
 */
#include <string.h>

#include <algorithm>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "osapi/memory/Heap.h"
#include "pres/collator/CollatorAppAck.h"
#include "pres/psService/matching/PsLinkModify.h"
#include "pres/psService/matching/PsMatchCompatibility.h"
#include "pres/psService/matching/PsMatchFilterPolicy.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/localEndpoint/PsServiceDeadline.h"
#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "pres/psService/localEndpoint/PsNotAliveWriterPurge.h"
#include "pres/psService/matching/PsMatchWriterQueues.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/records/PsServiceLink_impl.h"
#include "pres/psService/localEndpoint/PsServiceStatusListener.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueueQueryFilter.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const REMOVE_RECORD = "PRESPsService_removeMatchRecordWithCursor";
const char *const REMOVE_WRR = "PRESPsService_removeWrrRecord";
const char *const REMOVE_RRW = "PRESPsService_removeRrwRecord";
const char *const CHECK = "PRESPsServiceLink_checkIfMatchCanBeRemoved";
const char *const WALK = "PRESPsService_removeRemoteEndpointInMatchingTable";
const char *const ON_REMOVE = "PRESPsService_onRemoveRemoteEndpointInMatchingTableEvent";
const char *const ON_MATCHING = "PRESPsService_onRemoveMatchingRemoteEndpointsListener";
const char *const ON_RELATED = "PRESPsService_onModifyOrRemoveMatchingRelatedEndpoints";
const char *const ON_LINK_RELATED = "PRESPsService_onLinkEndpointWithRelatedGuid";

/* Cursor handles: 2 of the match tables is the removal walks' (0 is the
 * endpoint operations', 1 the sent sequence number's); 5 of the endpoint
 * tables is the local row of a match being removed (the entity operations
 * use 0 to 4), so that a caller holding its own endpoint cursor can remove
 * matches. */
const int32_t MATCH_HANDLE_WALK = 2;
const int32_t ENDPOINT_HANDLE_MATCH = 5;

bool sameRef(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return a.manager == b.manager && a.slot == b.slot && a.generation == b.generation;
}

bool refSet(const VRAKWeakReference &r) noexcept
{
    return r.manager != nullptr && r.slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

bool isLocalReader(uint32_t objectId) noexcept
{
    return PRESPsService_remoteEndpointKind(objectId) == PRES_PS_REMOTE_KIND_READER;
}

/* The protocol writer of session i of a local writer. */
uint32_t sessionWriterId(uint32_t objectId, int32_t session) noexcept { return objectId + 256u * (uint32_t)session; }

bool sessionLinked(const PRESPsServiceMatchingRW &m, int32_t session) noexcept
{
    if (session >= m.sessionStateCount || session > 31) return true;
    return (m.linkedSessionMask >> session & 1u) != 0;
}

COMMENDWriterService *writerServiceOf(const PRESPsServiceCore &core, int32_t bit) noexcept
{
    switch (bit) {
    case PRES_PS_MATCH_SERVICE_BEST_EFFORT: return core.bestEffortWriterService;
    case PRES_PS_MATCH_SERVICE_RELIABLE: return core.reliableWriterService;
    default: return core.anonymousWriterService;
    }
}

COMMENDReaderService *readerServiceOf(const PRESPsServiceCore &core, int32_t bit) noexcept
{
    switch (bit) {
    case PRES_PS_MATCH_SERVICE_BEST_EFFORT: return core.bestEffortReaderService;
    case PRES_PS_MATCH_SERVICE_RELIABLE: return core.reliableReaderService;
    default: return core.anonymousReaderService;
    }
}

const int32_t SERVICE_BITS[] = {PRES_PS_MATCH_SERVICE_BEST_EFFORT, PRES_PS_MATCH_SERVICE_RELIABLE,
                                PRES_PS_MATCH_SERVICE_ANONYMOUS};

/* Writer side, one session: its protocol writer in every service the
 * match was asserted in, then the writer history. */
void unlinkSessionFromLocalWriter(PRESPsService *service, const PRESPsServiceMatchingKey &key,
                                  const PRESPsServiceMatchingRW *m, PRESPsServiceWriterRW *writer, int32_t session,
                                  VRAKWorker *worker) noexcept
{
    const PRESPsServiceCore &core = service->core;
    for (int32_t bit : SERVICE_BITS) {
        if ((m->serviceMask & bit) == 0) continue;
        COMMENDWriterService *ws = writerServiceOf(core, bit);
        if (ws == nullptr || ws->removeRemoteReader == nullptr) continue;
        if (!ws->removeRemoteReader(ws, sessionWriterId(key.localObjectId, session), &key.remoteGuid, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REMOVE_WRR, ORX_LOG_REMOVE_FAILURE_s,
                                  "remote reader from local session writer");
        }
    }
    static const MIGRtpsGuid NONE = {0, 0, 0, 0};
    const bool inHistory = memcmp(&m->historyVirtualGuid, &NONE, sizeof(NONE)) != 0;
    if (inHistory && writer != nullptr && writer->writerHistoryDriver != nullptr) {
        (void)PRESWriterHistoryDriver_removeRemoteReader(writer->writerHistoryDriver, &m->historyVirtualGuid, 1,
                                                         session, worker);
    }
}

/* Writer side, session by session: every linked session, then the
 * match's writer-history registration is forgotten. */
void unlinkFromLocalWriter(PRESPsService *service, const PRESPsServiceMatchingKey &key, PRESPsServiceMatchingRW *m,
                           PRESPsServiceWriterRW *writer, VRAKWorker *worker) noexcept
{
    const int32_t sessions = writer != nullptr && writer->commendWriterRefCount > 1 ? writer->commendWriterRefCount : 1;
    for (int32_t i = 0; i < sessions; ++i) {
        if (sessionLinked(*m, i)) unlinkSessionFromLocalWriter(service, key, m, writer, i, worker);
    }
    PRESPsService_leaveFilterOptimizationList(m);
    m->historyVirtualGuid = {0, 0, 0, 0};
    m->historyAcknowledgmentMode = 0;
}

void unlinkFromLocalReader(PRESPsService *service, const PRESPsServiceMatchingKey &key, PRESPsServiceMatchingRW *m,
                           const PRESPsServiceReaderRW *reader, VRAKWorker *worker) noexcept
{
    for (int32_t bit : SERVICE_BITS) {
        if ((m->serviceMask & bit) == 0) continue;
        COMMENDReaderService *rs = readerServiceOf(service->core, bit);
        if (rs == nullptr || rs->removeRemoteWriter == nullptr) continue;
        if (!rs->removeRemoteWriter(rs, key.localObjectId, &key.remoteGuid, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REMOVE_RRW, ORX_LOG_REMOVE_FAILURE_s,
                                  "remote session writer from local reader");
        }
    }
    /* The writer's queues in the reader go with the match (a no-writers
     * sample where the queue asks for one). */
    if (m->writerQueues.count > 0 && reader != nullptr) {
        ORXNtpTime now = {0, 0};
        if (service->internalClock != nullptr) (void)ORXClock_getTime(service->internalClock, &now);
        PRESPsService_returnMatchRemoteWriterQueues(service, nullptr, nullptr, nullptr, m, &now, &now,
                                                    reader->collator != nullptr ? 1 : 0, 1, worker);
        /* ---- purge of not-alive writers (PsNotAliveWriterPurge.h) ---- */
        (void)PRESPsService_schedulePurgeNotAliveWriters(service, reader, worker);
        /* ---- end ---- */
    }
}

/* What one record removal works on. */
struct RecordRemoval {
    PRESPsService *service;
    const PRESPsServiceMatchingKey *key;
    VRAKCursor *cursor; /* the match, positioned, table locked */
    PRESPsServiceMatchingRW *match;
    void *local; /* the local endpoint's RW, null when it is gone */
    bool readerSide;
    bool force;
    VRAKWorker *worker;
    /* The local endpoint is being destroyed: its matched status is not
     * counted down (nobody can read it any more). */
    bool localGoing;
};

/* The record itself: DESTROYED, out of its table, the user counter down. */
bool destroyRecord(RecordRemoval &r, const char *method) noexcept
{
    r.match->_state = PRES_PS_MATCH_STATE_DESTROYED;
    r.match->serviceMask = 0;
    r.match->sessionStateCount = 0;
    r.match->linkedSessionMask = 0;
    if (!VRAKCursor_removeRecord(r.cursor, nullptr, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, r.worker, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                              r.readerSide ? PRES_PS_SERVICE_READER_MATCHING_TABLE
                                           : PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return false;
    }
    if (PRESPsService_isUserEntity(r.key->localObjectId)) {
        int32_t &count = r.readerSide ? r.service->core.userReaderMatchCount : r.service->core.userWriterMatchCount;
        if (count > 0) --count;
    }
    return true;
}

/* Steps of one wrr or rrw removal once both RW areas are open; 1 when the
 * record went or stays on purpose (waiting for its related endpoint). */
int32_t removeOpenRecord(RecordRemoval &r) noexcept
{
    const char *method = r.readerSide ? REMOVE_RRW : REMOVE_WRR;
    PRESPsServiceMatchingRW *m = r.match;
    if (m->_state == PRES_PS_MATCH_STATE_DESTROYED) return 1;
    int32_t mustWait = 0;
    if (!PRESPsServiceLink_checkIfMatchCanBeRemoved(r.service, &mustWait, r.cursor, m, r.readerSide ? 1 : 0, 1, 0,
                                                    r.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, r.worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "link removal status");
        return 0;
    }
    if (mustWait && !r.force) {
        const MIGRtpsGuid &g = r.key->remoteGuid;
        PRESPsServiceCore_logParam(
            ORX_LOG_BIT_REMOTE, r.worker, method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
            r.readerSide ? "skipping remote writer removal (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) from local reader "
                           "(OID: 0x%08X), removing related endpoint"
                         : "skipping remote reader removal (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) from local writer "
                           "(OID: 0x%08X), removing related endpoint",
            g.hostId, g.appId, g.instanceId, g.objectId, r.key->localObjectId);
        return 1;
    }
    const int32_t oldState = m->_state;
    const bool compatible = m->_isCompatible != 0;
    /* A writer that still owes the reader historical data counts in the
     * reader's wait for it: decided before the unlinking returns its
     * queues, released after it. */
    const bool owedHistory = r.readerSide && r.local != nullptr && !r.localGoing &&
                             oldState == PRES_PS_MATCH_STATE_ALIVE && matchAwaitsHistory(m);
    if (compatible) {
        if (r.readerSide) {
            unlinkFromLocalReader(r.service, *r.key, m, static_cast<const PRESPsServiceReaderRW *>(r.local), r.worker);
        } else {
            unlinkFromLocalWriter(r.service, *r.key, m, static_cast<PRESPsServiceWriterRW *>(r.local), r.worker);
        }
    }
    const bool representative = !r.readerSide || m->statusRepresentative != 0;
    const int32_t reliable = (m->serviceMask & PRES_PS_MATCH_SERVICE_RELIABLE) != 0 ? 1 : 0;
    /* ---- link: the writer's filter index of the match goes back (PsServiceLink.h) ---- */
    if (!r.readerSide && r.local != nullptr) {
        PRESPsService_dropMatchFilter(r.service, m, r.worker);
        PRESPsServiceWriterRW_releaseFilterIndex(static_cast<PRESPsServiceWriterRW *>(r.local), m->filterIndex);
        m->filterIndex = PRES_PS_FILTER_INDEX_NONE;
    }
    /* ---- end ---- */
    const auto *writer = r.readerSide ? nullptr : static_cast<const PRESPsServiceWriterRW *>(r.local);
    PRESPsService_releaseMatchState(
        r.service, r.key, m, writer != nullptr && writer->commendWriterRefCount > 1 ? writer->commendWriterRefCount : 1,
        r.worker);
    /* The last owing writer gone: a thread waiting for historical data is
     * released rather than left to its time-out. A failed release (logged)
     * fails the removal once the rest is done. */
    const int32_t result =
        owedHistory && !readerReleaseHistory(static_cast<PRESPsServiceReaderRW *>(r.local), method, r.worker) ? 0 : 1;
    if (!destroyRecord(r, method)) return 0;
    if (!compatible || !representative || r.local == nullptr || r.localGoing) return result;
    if (oldState != PRES_PS_MATCH_STATE_ALIVE && oldState != PRES_PS_MATCH_STATE_NOT_ALIVE) return result;
    /* A match leaves the matched count whether its remote endpoint was
     * alive or not; the change names which. */
    const PRESPsServiceMatchStateChange change = oldState == PRES_PS_MATCH_STATE_ALIVE
                                                     ? PRES_PS_MATCH_STATE_CHANGE_ACTIVE_DELETED
                                                     : PRES_PS_MATCH_STATE_CHANGE_INACTIVE_DROPPED;
    const MIGRtpsGuid &g = r.key->remoteGuid;
    if (r.readerSide) {
        PRESPsService_updateLocalReaderMatchStatus(r.service, static_cast<PRESPsServiceReaderRW *>(r.local), &g, change,
                                                   r.worker);
    } else {
        PRESPsService_updateLocalWriterMatchStatus(r.service, static_cast<PRESPsServiceWriterRW *>(r.local), &g,
                                                   reliable, change, r.worker);
    }
    /* ---- deadline on unlinking (PsServiceDeadline.h) ---- */
    if (!PRESPsService_updateDeadline(
            r.service, r.local, r.readerSide ? PRES_PS_DEADLINE_ENDPOINT_READER : PRES_PS_DEADLINE_ENDPOINT_WRITER,
            r.worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, r.worker, method, ORX_LOG_ANY_FAILURE_s, "updateDeadline");
    }
    /* ---- end ---- */
    PRESPsServiceCore_logParam(ORX_LOG_BIT_LOCAL, r.worker, method, ORX_LOG_EMPTY_TEMPLATE,
                               "%s %s %s 0x%08X,0x%08X,0x%08X:0x%08X", r.readerSide ? "local reader" : "local writer",
                               oldState == PRES_PS_MATCH_STATE_ALIVE ? "ACTIVE_DELETED" : "INACTIVE_DROPPED",
                               r.readerSide ? "remote writer" : "remote reader", g.hostId, g.appId, g.instanceId,
                               g.objectId);
    /* ---- link: the service status listener's unmatched call (PsServiceStatusListener.h) ---- */
    if (r.service->core.participant != nullptr) {
        const MIGRtpsGuid &p = r.service->core.participant->guid;
        const MIGRtpsGuid local = {p.hostId, p.appId, p.instanceId, r.key->localObjectId};
        PRESPsService_notifyStatusListenerUnmatched(r.service, &local, &g, r.worker);
    }
    /* ---- end ---- */
    return result;
}

/* The related-unlink event of a match: the current match in its side's
 * slot, the related one in the other. */
bool postRelatedUnlink(PRESPsService *service, VRAKCursor *cursor, const PRESPsServiceMatchingRW *m, int32_t readerSide,
                       int32_t requestUnlink, int32_t value, VRAKWorker *worker) noexcept
{
    PRESPsServiceRelatedUnlinkEvent e;
    memset(&e, 0, sizeof(e));
    VRAKWeakReference self = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (!VRAKCursor_getWeakReference(cursor, nullptr, &self)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, CHECK, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "weak reference");
        return false;
    }
    e.rrwRef = readerSide ? self : m->relatedMatchRef;
    e.wrrRef = readerSide ? m->relatedMatchRef : self;
    e.removeReaderSide = readerSide && requestUnlink ? 1 : 0;
    e.removeWriterSide = !readerSide && requestUnlink ? 1 : 0;
    e.value = value;
    const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursor));
    if (key == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, CHECK, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "key");
        return false;
    }
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &e, sizeof(e));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = key->localObjectId;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = "UNLINK RELATED DR/DW";
    const ORXNtpTime zero = {0, 0};
    ORXEventGenerator *generator = service->facadeEventGenerator;
    if (generator == nullptr ||
        !ORXEventGenerator_postEvent(
            generator, &zero, &zero,
            &service->core.eventListeners[PRES_PS_SERVICE_MODIFY_OR_REMOVE_RELATED_RECORD].parent, &cookie, 0, &info)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, CHECK, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "Link related endpoint event.");
        return false;
    }
    return true;
}

/* fn(row) for every row of a local table, under the row's area; a row
 * whose area cannot be opened is logged and passed over. */
template <typename Row, typename Fn>
void forEachRow(PRESPsService *service, int32_t table, VRAKWorker *worker, Fn fn) noexcept
{
    ScopedCursor c;
    if (!c.start(service, table, 0, false, ON_REMOVE, worker)) return;
    VRAKCursor_gotoTopFnc(c.cursor);
    while (VRAKCursor_gotoNextFnc(c.cursor)) {
        auto *row = static_cast<Row *>(c.open());
        if (row == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ON_REMOVE, ORX_LOG_GET_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            continue;
        }
        fn(*row);
        c.close();
    }
}

/* fn(list) for every virtual writer list a group link may have filled,
 * so that a removed GROUP-scope writer leaves each:
 * - the list of every enabled subscriber of scope above TOPIC (a
 *   subscriber in another state only logs);
 * - the list of every reader that keeps group-linked writers, whatever
 *   the reader's state: the group links put a writer into each linked
 *   reader's own list (its queue's or collator's), which is not the
 *   subscriber's unless the reader shares it.
 * A table that cannot be walked is logged and the writer's matches are
 * still removed. */
template <typename Fn>
void forEachGroupLinkList(PRESPsService *service, VRAKWorker *worker, Fn fn) noexcept
{
    forEachRow<PRESPsServiceReaderGroupRW>(
        service, PRES_PS_SERVICE_TABLE_READER_GROUP, worker, [&](PRESPsServiceReaderGroupRW &group) noexcept {
            if (group.handle.state != PRES_PS_ENTITY_STATE_ENABLED) {
                PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, ON_REMOVE, ORX_LOG_ALREADY_DESTROYED_s,
                                      PS_SERVICE_TABLE_NAMES[PRES_PS_SERVICE_TABLE_READER_GROUP]);
            } else if (group.presentation.accessScope > PRES_PS_ACCESS_SCOPE_TOPIC &&
                       group.virtualWriterList != nullptr) {
                fn(group.virtualWriterList);
            }
        });
    forEachRow<const PRESPsServiceReaderRW>(
        service, PRES_PS_SERVICE_TABLE_READER, worker, [&](const PRESPsServiceReaderRW &reader) noexcept {
            PRESReaderQueueVirtualWriterList *list = PRESPsService_readerGroupLinkList(&reader);
            if (list != nullptr) fn(list);
        });
}

/* Sessions 0 .. sessions - 1 of a gone remote writer (object id + 256 x
 * session) taken out of every list that group links fill: the one step of
 * the writer's removal event and of the orphan sweep that stands in for a
 * lost one. */
void unlinkGroupWriterSessions(PRESPsService *service, const MIGRtpsGuid &writer, int32_t sessions,
                               VRAKWorker *worker) noexcept
{
    forEachGroupLinkList(service, worker, [&](PRESReaderQueueVirtualWriterList *list) noexcept {
        for (int32_t i = 0; i < sessions; ++i) {
            MIGRtpsGuid session = writer;
            session.objectId = sessionWriterId(writer.objectId, i);
            PRESReaderQueueVirtualWriterList_removeRemoteWriter(list, &session);
        }
    });
}

/* Walk state: which matches of the table to remove. */
struct MatchFilter {
    MIGRtpsGuid first;                  /* wholeGuid: the walk starts at (first, 0) */
    bool wholeGuid;                     /* only first's matches (the walk stops past them) */
    bool prefixOnly;                    /* only matches of first's prefix */
    uint32_t objectId;                  /* 0: any; else the remote object id */
    const VRAKWeakReference *rowRef;    /* null: only matches whose remote row is gone */
    bool keepParticipantLevel;          /* participant-level builtin endpoints stay */
    bool keepPendingForRemoval = false; /* deferred removal: the pending-for-removal readers stay */
    bool force = false;                 /* a match whose related endpoint is still linked goes at once */
    bool unlinkGroupWriters = false;    /* a removed writer match's writer leaves the group-link lists */
    /* Non-null: a batch's records in prefix order, each selecting as a
     * removal of its own would (first, prefixOnly, objectId and
     * keepPendingForRemoval then come from the record). */
    const PRESPsServiceMatchingRemovalEvent *batch = nullptr;
    int32_t batchCount = 0;
};

bool prefixEqual(const MIGRtpsGuid &a, const MIGRtpsGuid &b) noexcept
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}

bool prefixZero(const MIGRtpsGuid &g) noexcept { return g.hostId == 0 && g.appId == 0 && g.instanceId == 0; }

enum class Verdict { Stop, Skip, Remove };

/* Whether the walk goes past the key, skips it or removes its match. A
 * match whose remote row still resolves is another endpoint's (asserted
 * again after the removal): it stays. */
Verdict judge(VRAKCursor *cursor, const PRESPsServiceMatchingKey &key, const MatchFilter &f,
              VRAKCursor *remoteCursor) noexcept
{
    if (f.wholeGuid && memcmp(&key.remoteGuid, &f.first, sizeof(MIGRtpsGuid)) != 0) return Verdict::Stop;
    if (f.prefixOnly && !prefixEqual(key.remoteGuid, f.first)) return Verdict::Skip;
    if (f.objectId != 0 && key.remoteGuid.objectId != f.objectId) return Verdict::Skip;
    if (f.keepParticipantLevel && PRESPsService_isParticipantLevelEndpoint(key.remoteGuid.objectId)) {
        return Verdict::Skip;
    }
    if (f.keepPendingForRemoval && PRESPsService_isPendingForRemovalReader(key.remoteGuid.objectId)) {
        return Verdict::Skip;
    }
    const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (ro == nullptr) return Verdict::Remove;
    if (f.rowRef != nullptr) return sameRef(ro->remoteEndpointRef, *f.rowRef) ? Verdict::Remove : Verdict::Skip;
    if (remoteCursor == nullptr) return Verdict::Remove;
    if (refSet(ro->remoteEndpointRef)) {
        return VRAKCursor_gotoWeakReference(remoteCursor, nullptr, &ro->remoteEndpointRef) ? Verdict::Skip
                                                                                           : Verdict::Remove;
    }
    /* A match made without its row's reference: its row by GUID; a session
     * writer's row is its base writer's, 256 * i below its object id. */
    MIGRtpsGuid row = key.remoteGuid;
    const bool sessions = isLocalReader(key.localObjectId);
    for (int32_t i = 0; i < (sessions ? PRES_PS_REMOTE_WRITER_SESSION_MAX : 1) && row.objectId >= 256u * (uint32_t)i;
         ++i) {
        row.objectId = key.remoteGuid.objectId - 256u * (uint32_t)i;
        if (VRAKCursor_gotoKeyEqual(remoteCursor, nullptr, &row)) return Verdict::Skip;
    }
    return Verdict::Remove;
}

int comparePrefix(const MIGRtpsGuid &a, const MIGRtpsGuid &b) noexcept
{
    if (a.hostId != b.hostId) return a.hostId < b.hostId ? -1 : 1;
    if (a.appId != b.appId) return a.appId < b.appId ? -1 : 1;
    if (a.instanceId != b.instanceId) return a.instanceId < b.instanceId ? -1 : 1;
    return 0;
}

/* A batch walk's verdict on a key: removed when a record of its prefix
 * would remove it. */
Verdict judgeBatch(VRAKCursor *cursor, const PRESPsServiceMatchingKey &key, const MatchFilter &f, int32_t table,
                   VRAKCursor *remoteCursor) noexcept
{
    int32_t low = 0, high = f.batchCount;
    while (low < high) { /* the first record of the key's prefix or above */
        const int32_t mid = low + (high - low) / 2;
        if (comparePrefix(f.batch[mid].guid, key.remoteGuid) < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    for (int32_t i = low; i < f.batchCount && comparePrefix(f.batch[i].guid, key.remoteGuid) == 0; ++i) {
        const PRESPsServiceMatchingRemovalEvent &r = f.batch[i];
        MatchFilter one = {r.guid, false, true, r.guid.objectId, nullptr, false};
        one.keepPendingForRemoval = r.passOn != 0 && table == PRES_PS_SERVICE_TABLE_WRITER_MATCHING;
        one.force = f.force;
        if (judge(cursor, key, one, remoteCursor) == Verdict::Remove) return Verdict::Remove;
    }
    return Verdict::Skip;
}

/* Removes the matches of one match table that f selects. The remote
 * table's cursor (for the row-gone test) is started when f needs it. */
bool walkTable(PRESPsService *service, int32_t table, const MatchFilter &f, VRAKWorker *worker) noexcept
{
    ScopedCursor c, remote;
    if (!c.start(service, table, MATCH_HANDLE_WALK, true, WALK, worker)) return false;
    if (f.rowRef == nullptr) {
        const int32_t remoteTable = table == PRES_PS_SERVICE_TABLE_WRITER_MATCHING
                                        ? PRES_PS_SERVICE_TABLE_REMOTE_READER
                                        : PRES_PS_SERVICE_TABLE_REMOTE_WRITER;
        if (!remote.start(service, remoteTable, 1, false, WALK, worker)) return false;
    }
    const PRESPsServiceMatchingKey start = {f.first, 0};
    /* The match tables hash on the remote GUID: one GUID's matches lie
     * together in key order; a prefix's are spread, so that walk is whole. */
    bool positioned = false;
    if (f.wholeGuid) {
        positioned = VRAKCursor_gotoKeyLargerOrEqual(c.cursor, nullptr, &start) != 0;
    } else {
        VRAKCursor_gotoTopFnc(c.cursor);
        positioned = VRAKCursor_gotoNextFnc(c.cursor) != 0;
    }
    /* The sweep's writer matches: their sessions' keys name the session. */
    const bool unlinkWriters = f.unlinkGroupWriters && table == PRES_PS_SERVICE_TABLE_READER_MATCHING;
    MIGRtpsGuid lastUnlinked = {};
    bool unlinked = false;
    while (positioned) {
        const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(c.cursor));
        if (key == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WALK, ORX_LOG_GET_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            return false;
        }
        const PRESPsServiceMatchingKey copy = *key;
        const Verdict v = f.batch != nullptr ? judgeBatch(c.cursor, copy, f, table, remote.cursor)
                                             : judge(c.cursor, copy, f, remote.cursor);
        if (v == Verdict::Stop) break;
        if (v == Verdict::Remove) {
            (void)PRESPsService_removeMatchRecordWithCursor(service, &copy, c.cursor, f.force ? 1 : 0, worker);
            /* One GUID's matches lie together: its writer is unlinked once. */
            if (unlinkWriters && (!unlinked || memcmp(&lastUnlinked, &copy.remoteGuid, sizeof(MIGRtpsGuid)) != 0)) {
                unlinkGroupWriterSessions(service, copy.remoteGuid, 1, worker);
                lastUnlinked = copy.remoteGuid;
                unlinked = true;
            }
        }
        positioned = VRAKCursor_gotoNextFnc(c.cursor) != 0;
    }
    return true;
}

/* The matches of guid's prefix (a zero prefix: of every participant) and
 * object id (0: any) whose remote row is gone; with unlinkGroupWriters the
 * removed writer matches' writers leave the group-link lists as well (the
 * orphan sweep, which cannot know their access scope: their rows are
 * gone). */
bool removeMatchingRemoteEndpoints(PRESPsService *service, const MIGRtpsGuid &guid, bool deferredRemoval,
                                   bool unlinkGroupWriters, VRAKWorker *worker) noexcept
{
    const bool anyPrefix = prefixZero(guid);
    MatchFilter f = {guid, false, !anyPrefix, guid.objectId, nullptr, false};
    f.first.objectId = 0;
    /* A deferred removal keeps the writers' matches with the remote
     * participant's configuration and secure volatile readers. */
    f.keepPendingForRemoval = deferredRemoval;
    /* The remote participant (or object id) is gone: a match paired with a
     * related endpoint goes now rather than after the related unlink event
     * (which then finds it gone and only unpairs the other side). */
    f.force = true;
    f.unlinkGroupWriters = unlinkGroupWriters;
    const bool writers = walkTable(service, PRES_PS_SERVICE_TABLE_WRITER_MATCHING, f, worker);
    f.keepPendingForRemoval = false;
    const bool readers = walkTable(service, PRES_PS_SERVICE_TABLE_READER_MATCHING, f, worker);
    return writers && readers;
}

/* With an orphan sweep pending (a removal event was lost): every match
 * whose remote row is gone. */
void runPendingSweep(PRESPsService *service, VRAKWorker *worker) noexcept
{
    if (!service->core.orphanMatchSweepPending) return;
    const MIGRtpsGuid any = {};
    if (removeMatchingRemoteEndpoints(service, any, false, true, worker)) {
        service->core.orphanMatchSweepPending = 0;
    }
}

PRESPsService *serviceOf(const ORXEventListener *listener) noexcept
{
    return reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
}

/* Runs fn inside the service's exclusive area after a pending sweep. */
template <typename Fn>
void underServiceArea(PRESPsService *service, const char *method, VRAKWorker *worker, Fn fn) noexcept
{
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                   "table ea");
        return;
    }
    runPendingSweep(service, worker);
    fn();
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                   "table ea");
    }
}

/* One side of a related-unlink event: the match's state goes from pending
 * to unlinked; with remove set the match goes (its removal now proceeds);
 * with forgetRelated its related reference is cleared (the related match
 * is gone). True when the match exists afterwards. */
bool relatedSide(PRESPsService *service, int32_t table, const VRAKWeakReference &ref, bool remove, bool forgetRelated,
                 VRAKWorker *worker) noexcept
{
    if (!refSet(ref)) return false;
    ScopedCursor c;
    if (!c.start(service, table, MATCH_HANDLE_WALK, true, ON_RELATED, worker)) return true;
    if (!VRAKCursor_gotoWeakReference(c.cursor, nullptr, &ref)) return false; /* removed meanwhile */
    auto *m = static_cast<PRESPsServiceMatchingRW *>(c.open());
    if (m == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ON_RELATED,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "%s", "match");
        return true;
    }
    if (m->relatedUnlinkState == PRES_PS_RELATED_UNLINK_PENDING) m->relatedUnlinkState = PRES_PS_RELATED_UNLINK_DONE;
    if (forgetRelated) {
        m->relatedMatchRef = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
        m->relatedUnlinkState = PRES_PS_RELATED_UNLINK_IDLE;
    }
    c.close();
    if (!remove) return true;
    const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(c.cursor));
    if (key == nullptr) return true;
    const PRESPsServiceMatchingKey copy = *key;
    (void)PRESPsService_removeMatchRecordWithCursor(service, &copy, c.cursor, 0, worker);
    return VRAKCursor_gotoWeakReference(c.cursor, nullptr, &ref) != 0;
}

/* The frame of a matching-table removal handler: nothing while the
 * service is not enabled; else the event's record copied out and fn run
 * inside the service's area (after a pending orphan sweep). */
template <typename Event, typename Fn>
void runMatchingEvent(const ORXEventListener *listener, const ORXEventCookie *cookie, const char *method,
                      VRAKWorker *worker, Fn fn) noexcept
{
    static_assert(sizeof(Event) <= sizeof(cookie->u.bytes), "an event record fits the cookie");
    PRESPsService *service = serviceOf(listener);
    if (!service->core.enabled) return;
    Event e;
    memcpy(&e, cookie->u.bytes, sizeof(e));
    underServiceArea(service, method, worker, [&]() noexcept { fn(service, e); });
}

/* The remote writers of a matching removal's pattern: of its prefix
 * (participant-level endpoints only when included), or, for a zero
 * prefix, every session (up to the most sessions a removed writer had) of
 * its object id in every participant. */
struct PatternWriters {
    MIGRtpsGuid pattern;
    int32_t includeParticipantEndpoints;
    int32_t sessions;
};

int32_t patternSelectsWriter(const MIGRtpsGuid *guid, void *context) noexcept
{
    const auto *p = static_cast<const PatternWriters *>(context);
    if (prefixZero(p->pattern)) {
        const uint32_t offset = guid->objectId - p->pattern.objectId;
        return offset % 256u == 0 && offset / 256u < (uint32_t)p->sessions ? 1 : 0;
    }
    const bool samePrefix = guid->hostId == p->pattern.hostId && guid->appId == p->pattern.appId &&
                            guid->instanceId == p->pattern.instanceId;
    return samePrefix && (p->includeParticipantEndpoints || !PRESPsService_isParticipantLevelEndpoint(guid->objectId));
}

/* A removal's removed group-linked writers leave every group-link list. */
void unlinkPatternWriters(PRESPsService *service, const PRESPsServiceMatchingRemovalEvent &e,
                          VRAKWorker *worker) noexcept
{
    if (e.groupWriterSessions <= 0) return;
    PatternWriters selection = {e.guid, e.includeParticipantEndpoints, e.groupWriterSessions};
    forEachGroupLinkList(service, worker, [&](PRESReaderQueueVirtualWriterList *list) noexcept {
        PRESReaderQueueVirtualWriterList_removeRemoteWritersWhere(list, patternSelectsWriter, &selection);
    });
}

/* The batch's records, taken out of the service with their room, in prefix
 * order: each record's group-linked writers leave the group-link lists,
 * then one walk of each match table removes the matches any record
 * selects. */
bool runRemovalBatch(PRESPsService *service, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore &core = service->core;
    PRESPsServiceMatchingRemovalEvent *batch = core.matchRemovalBatch;
    const int32_t count = core.matchRemovalBatchCount;
    core.matchRemovalBatch = nullptr;
    core.matchRemovalBatchCount = 0;
    core.matchRemovalBatchRoom = 0;
    if (batch == nullptr) return true;
    std::sort(batch, batch + count,
              [](const PRESPsServiceMatchingRemovalEvent &a, const PRESPsServiceMatchingRemovalEvent &b) noexcept {
                  return comparePrefix(a.guid, b.guid) < 0;
              });
    for (int32_t i = 0; i < count; ++i) unlinkPatternWriters(service, batch[i], worker);
    MatchFilter f = {};
    f.force = true; /* as a removal of its own: the participant is gone */
    f.batch = batch;
    f.batchCount = count;
    const bool writers = count == 0 || walkTable(service, PRES_PS_SERVICE_TABLE_WRITER_MATCHING, f, worker);
    const bool readers = count == 0 || walkTable(service, PRES_PS_SERVICE_TABLE_READER_MATCHING, f, worker);
    ORXOsapiHeap_freeArray(batch);
    return writers && readers;
}

} // namespace

/* ---- Exported --------------------------------------------------------------------------------------- */

int32_t PRESPsService_effectiveAccessScope(const struct PRESPsServiceRemoteEndpointRO *ro) noexcept
{
    const int32_t scope = ro->presentationQosPolicy.accessScope;
    if (scope == PRES_PS_ACCESS_SCOPE_GROUP && ro->serviceQosPolicyKind == PRES_PS_SERVICE_KIND_BRENNIC) {
        return PRES_PS_ACCESS_SCOPE_TOPIC;
    }
    return scope;
}

struct PRESReaderQueueVirtualWriterList *
PRESPsService_readerGroupLinkList(const struct PRESPsServiceReaderRW *reader) noexcept
{
    PRESReaderQueueVirtualWriterList *list = nullptr;
    if (reader->readerQueue != nullptr) {
        list = PRESPsReaderQueue_getVirtualWriterList(reader->readerQueue);
    } else if (reader->collator != nullptr) {
        list = PRESCstReaderCollator_getVirtualWriterList(reader->collator);
    }
    return list != nullptr && PRESReaderQueueVirtualWriterList_keepsRemoteWriters(list) ? list : nullptr;
}

int32_t PRESPsService_batchMatchRemoval(struct PRESPsService *service,
                                        struct PRESPsServiceMatchingRemovalEvent *e) noexcept
{
    PRESPsServiceCore &core = service->core;
    if (prefixZero(e->guid)) return 0;
    if (core.matchRemovalBatchCount == core.matchRemovalBatchRoom) {
        if (core.matchRemovalBatchRoom >= PRES_PS_MATCH_REMOVAL_BATCH_MAX) return 0;
        const int32_t room = core.matchRemovalBatchRoom == 0 ? 16 : core.matchRemovalBatchRoom * 2;
        PRESPsServiceMatchingRemovalEvent *grown = nullptr;
        ORXOsapiHeap_allocateArray(&grown, room, struct PRESPsServiceMatchingRemovalEvent);
        if (grown == nullptr) return 0;
        if (core.matchRemovalBatchCount > 0) {
            memcpy(grown, core.matchRemovalBatch, sizeof(*grown) * (size_t)core.matchRemovalBatchCount);
        }
        if (core.matchRemovalBatch != nullptr) ORXOsapiHeap_freeArray(core.matchRemovalBatch);
        core.matchRemovalBatch = grown;
        core.matchRemovalBatchRoom = room;
    }
    e->batched = 1;
    core.matchRemovalBatch[core.matchRemovalBatchCount++] = *e;
    return 1;
}

void PRESPsService_unbatchLastMatchRemoval(struct PRESPsService *service) noexcept
{
    if (service->core.matchRemovalBatchCount > 0) --service->core.matchRemovalBatchCount;
}

void PRESPsService_freeMatchRemovalBatch(struct PRESPsService *service) noexcept
{
    PRESPsServiceCore &core = service->core;
    if (core.matchRemovalBatch != nullptr) ORXOsapiHeap_freeArray(core.matchRemovalBatch);
    core.matchRemovalBatch = nullptr;
    core.matchRemovalBatchCount = 0;
    core.matchRemovalBatchRoom = 0;
}

void PRESPsService_runPendingMatchSweep(struct PRESPsService *service, struct VRAKWorker *worker) noexcept
{
    if (!service->core.orphanMatchSweepPending || !service->core.enabled) return;
    underServiceArea(service, WALK, worker, []() noexcept {});
}

int32_t PRESPsServiceLink_checkIfMatchCanBeRemoved(struct PRESPsService *service, int32_t *mustWait,
                                                   struct VRAKCursor *cursor, void *rw, int32_t readerSide,
                                                   int32_t requestUnlink, int32_t value,
                                                   struct VRAKWorker *worker) noexcept
{
    auto *m = static_cast<PRESPsServiceMatchingRW *>(rw);
    if (mustWait != nullptr) *mustWait = 0;
    if (!refSet(m->relatedMatchRef)) return 1;
    switch (m->relatedUnlinkState) {
    case PRES_PS_RELATED_UNLINK_DONE: m->relatedUnlinkState = PRES_PS_RELATED_UNLINK_IDLE; return 1;
    case PRES_PS_RELATED_UNLINK_PENDING:
        if (mustWait != nullptr) *mustWait = 1;
        return 1;
    default: break;
    }
    /* Idle: the related endpoint is still linked. The state becomes
     * pending only once the event is posted; a failed post leaves it idle
     * so that the next removal of this match posts again instead of
     * waiting for an event that will never run. */
    if (!postRelatedUnlink(service, cursor, m, readerSide, requestUnlink, value, worker)) return 0;
    m->relatedUnlinkState = PRES_PS_RELATED_UNLINK_PENDING;
    if (mustWait != nullptr) *mustWait = 1;
    return 1;
}

int32_t PRESPsService_removeMatchRecordWithCursor(struct PRESPsService *service,
                                                  const struct PRESPsServiceMatchingKey *key, struct VRAKCursor *cursor,
                                                  int32_t force, struct VRAKWorker *worker) noexcept
{
    const bool readerSide = isLocalReader(key->localObjectId);
    const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (ro == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE_RECORD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "read only area of %s match record", readerSide ? "rrw" : "wrr");
        return 1;
    }
    const VRAKWeakReference localRef = ro->localEndpointRef;
    auto *match = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (match == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE_RECORD,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                                   readerSide ? PRES_PS_SERVICE_READER_MATCHING_TABLE
                                              : PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return 1;
    }
    RecordRemoval r{service, key, cursor, match, nullptr, readerSide, force != 0, worker, false};
    ScopedCursor local;
    const int32_t localTable = readerSide ? PRES_PS_SERVICE_TABLE_READER : PRES_PS_SERVICE_TABLE_WRITER;
    if (refSet(localRef) && local.start(service, localTable, ENDPOINT_HANDLE_MATCH, false, REMOVE_RECORD, worker) &&
        VRAKCursor_gotoWeakReference(local.cursor, nullptr, &localRef)) {
        r.local = local.open();
        if (r.local == nullptr) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE_RECORD,
                                       ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                                       PS_SERVICE_TABLE_NAMES[localTable]);
        }
    } else {
        /* The local endpoint is gone: the match still leaves its table
         * and the protocol services. */
        PRESPsServiceCore_logParam(ORX_LOG_BIT_LOCAL, worker, REMOVE_RECORD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                   "local %s record, endpoint already removed", readerSide ? "reader" : "writer");
    }
    if (!removeOpenRecord(r)) {
        const MIGRtpsGuid &g = key->remoteGuid;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE_RECORD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                   "local %s (OID: 0x%08X) remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) match record",
                                   readerSide ? "reader" : "writer", key->localObjectId,
                                   readerSide ? "writer" : "reader", g.hostId, g.appId, g.instanceId, g.objectId);
    }
    local.close();
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

/* ---- Matches of a local endpoint being destroyed ---- */

namespace {

const char *const REMOVE_LOCAL = "PRESPsService_removeLocalEndpointMatches";

/* One match of the destroyed endpoint, the match cursor on it. */
bool removeMatchOfGoingEndpoint(PRESPsService *service, const PRESPsServiceMatchingKey &key, VRAKCursor *cursor,
                                void *localRW, bool readerSide, VRAKWorker *worker) noexcept
{
    const char *table = readerSide ? PRES_PS_SERVICE_READER_MATCHING_TABLE : PRES_PS_SERVICE_WRITER_MATCHING_TABLE;
    if (VRAKCursor_getReadOnlyAreaFnc(cursor) == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE_LOCAL, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   readerSide ? "ro rrw" : "ro wrr");
        return false;
    }
    auto *match = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (match == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REMOVE_LOCAL, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        return false;
    }
    RecordRemoval r{service, &key, cursor, match, localRW, readerSide, true, worker, true};
    const bool removed = removeOpenRecord(r) != 0;
    VRAKCursor_finishReadWriteArea(cursor);
    if (!removed) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE_LOCAL, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                   readerSide ? "rrw record" : "wrr record");
    }
    return removed;
}

} // namespace

int32_t PRESPsService_removeLocalEndpointMatches(struct PRESPsService *service, uint32_t localObjectId, void *localRW,
                                                 struct VRAKWorker *worker) noexcept
{
    const bool readerSide = isLocalReader(localObjectId);
    const int32_t table = readerSide ? PRES_PS_SERVICE_TABLE_READER_MATCHING : PRES_PS_SERVICE_TABLE_WRITER_MATCHING;
    ScopedCursor c;
    if (!c.start(service, table, MATCH_HANDLE_WALK, true, REMOVE_LOCAL, worker)) return 0;
    /* Keyed by remote GUID first: the endpoint's matches are spread over
     * the whole table. */
    bool ok = true;
    VRAKCursor_gotoTopFnc(c.cursor);
    while (VRAKCursor_gotoNextFnc(c.cursor)) {
        const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(c.cursor));
        if (key == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REMOVE_LOCAL, ORX_LOG_GET_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            ok = false;
            continue;
        }
        if (key->localObjectId != localObjectId) continue;
        const PRESPsServiceMatchingKey copy = *key;
        if (!removeMatchOfGoingEndpoint(service, copy, c.cursor, localRW, readerSide, worker)) ok = false;
    }
    return ok ? 1 : 0;
}

int32_t PRESPsService_removeRemoteReaderInWrrTable(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                                   const struct VRAKWeakReference *rowRef,
                                                   struct VRAKWorker *worker) noexcept
{
    const RemovalActivity activity(service, worker, "DR");
    const MatchFilter f = {*guid, true, false, 0, rowRef, false};
    return walkTable(service, PRES_PS_SERVICE_TABLE_WRITER_MATCHING, f, worker) ? 1 : 0;
}

int32_t PRESPsService_removeRemoteWriterInRrwTable(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                                   const struct VRAKWeakReference *rowRef, int32_t sessionCount,
                                                   struct VRAKWorker *worker) noexcept
{
    const RemovalActivity activity(service, worker, "DW");
    const int32_t sessions = sessionCount > 1 ? sessionCount : 1;
    bool ok = true;
    for (int32_t i = 0; i < sessions; ++i) {
        MatchFilter f = {*guid, true, false, 0, rowRef, false};
        f.first.objectId = sessionWriterId(guid->objectId, i);
        ok = walkTable(service, PRES_PS_SERVICE_TABLE_READER_MATCHING, f, worker) && ok;
    }
    return ok ? 1 : 0;
}

int32_t PRESPsService_internalRemoveMatchingRemoteEndpoints(struct PRESPsService *service,
                                                            const struct MIGRtpsGuid *guid, int32_t deferredRemoval,
                                                            struct VRAKWorker *worker) noexcept
{
    return removeMatchingRemoteEndpoints(service, *guid, deferredRemoval != 0, false, worker) ? 1 : 0;
}

int32_t PRESPsService_onRemoveRemoteEndpointInMatchingTableEvent(const struct ORXEventListener *listener,
                                                                 struct ORXNtpTime *, struct ORXNtpTime *,
                                                                 const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                                 const struct ORXNtpTime *,
                                                                 const struct ORXEventCookie *cookie,
                                                                 struct VRAKWorker *worker) noexcept
{
    runMatchingEvent<PRESPsServiceRemoteRemovalEvent>(
        listener, cookie, ON_REMOVE, worker, [&](PRESPsService *service, const PRESPsServiceRemoteRemovalEvent &e) {
            if (PRESPsService_remoteEndpointKind(e.guid.objectId) == PRES_PS_REMOTE_KIND_READER) {
                if (!PRESPsService_removeRemoteReaderInWrrTable(service, &e.guid, &e.rowRef, worker)) {
                    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ON_REMOVE, ORX_LOG_ANY_FAILURE_s,
                                          "removeRemoteReaderInWrrTable");
                }
                return;
            }
            if (e.accessScope >= PRES_PS_ACCESS_SCOPE_GROUP) {
                unlinkGroupWriterSessions(service, e.guid, e.sessionCount > 1 ? e.sessionCount : 1, worker);
            }
            if (!PRESPsService_removeRemoteWriterInRrwTable(service, &e.guid, &e.rowRef, e.sessionCount, worker)) {
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ON_REMOVE, ORX_LOG_ANY_FAILURE_s,
                                      "removeRemoteWriterInRrwTable");
            }
        });
    return 0;
}

int32_t PRESPsService_onRemoveMatchingRemoteEndpointsListener(const struct ORXEventListener *listener,
                                                              struct ORXNtpTime *, struct ORXNtpTime *,
                                                              const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                              const struct ORXNtpTime *,
                                                              const struct ORXEventCookie *cookie,
                                                              struct VRAKWorker *worker) noexcept
{
    runMatchingEvent<PRESPsServiceMatchingRemovalEvent>(
        listener, cookie, ON_MATCHING, worker, [&](PRESPsService *service, const PRESPsServiceMatchingRemovalEvent &e) {
            const RemovalActivity activity(service, worker, "ENDPOINTS");
            if (e.batched) {
                /* An earlier batched event may have taken this record. */
                if (!runRemovalBatch(service, worker)) {
                    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ON_MATCHING, ORX_LOG_ANY_FAILURE_s,
                                          "removal batch");
                }
                return;
            }
            unlinkPatternWriters(service, e, worker);
            if (!PRESPsService_internalRemoveMatchingRemoteEndpoints(service, &e.guid, e.passOn, worker)) {
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ON_MATCHING, ORX_LOG_ANY_FAILURE_s,
                                      "PRESPsService_internalRemoveMatchingRemoteEndpoints");
            }
        });
    return 0;
}

int32_t PRESPsService_onModifyOrRemoveMatchingRelatedEndpoints(const struct ORXEventListener *listener,
                                                               struct ORXNtpTime *, struct ORXNtpTime *,
                                                               const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                               const struct ORXNtpTime *,
                                                               const struct ORXEventCookie *cookie,
                                                               struct VRAKWorker *worker) noexcept
{
    runMatchingEvent<PRESPsServiceRelatedUnlinkEvent>(
        listener, cookie, ON_RELATED, worker, [&](PRESPsService *service, const PRESPsServiceRelatedUnlinkEvent &e) {
            const int32_t wrr = PRES_PS_SERVICE_TABLE_WRITER_MATCHING;
            const int32_t rrw = PRES_PS_SERVICE_TABLE_READER_MATCHING;
            const bool wrrLeft = relatedSide(service, wrr, e.wrrRef, e.removeWriterSide != 0, false, worker);
            const bool rrwLeft = relatedSide(service, rrw, e.rrwRef, e.removeReaderSide != 0, !wrrLeft, worker);
            if (wrrLeft && !rrwLeft) (void)relatedSide(service, wrr, e.wrrRef, false, true, worker);
        });
    return 0;
}

/* ---- Linking a related pair ---- */

namespace {

/* One match of a related pair as the link event finds it. */
struct RelatedMatch {
    bool found;
    int32_t compatible;
    VRAKWeakReference ref;       /* the match row's */
    VRAKWeakReference remoteRef; /* its remote endpoint row's */
};

/* The match of key in table, if any; false (logged) when it exists but
 * cannot be read. */
bool findRelatedMatch(PRESPsService *service, int32_t table, const PRESPsServiceMatchingKey &key, RelatedMatch *out,
                      VRAKWorker *worker) noexcept
{
    *out = RelatedMatch{false, 0, VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER};
    ScopedCursor c;
    if (!c.start(service, table, MATCH_HANDLE_WALK, true, ON_LINK_RELATED, worker)) return false;
    if (!VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &key)) return true;
    const auto *m = static_cast<const PRESPsServiceMatchingRW *>(c.open());
    if (m == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ON_LINK_RELATED,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "%s", "remote match rw");
        return false;
    }
    if (!VRAKCursor_getWeakReference(c.cursor, nullptr, &out->ref)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ON_LINK_RELATED, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "match wr");
        return false;
    }
    const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(c.cursor));
    if (ro == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ON_LINK_RELATED, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "remote match ro");
        return false;
    }
    out->found = true;
    out->compatible = m->_isCompatible;
    out->remoteRef = ro->remoteEndpointRef;
    return true;
}

/* Points the match at its related match (unset: none) with the
 * related-match flag; a match that is gone needs nothing. False (logged)
 * when its RW area cannot be had. */
bool setRelatedMatchInfo(PRESPsService *service, int32_t table, const VRAKWeakReference &matchRef,
                         const VRAKWeakReference &relatedRef, int32_t relatedMatch, VRAKWorker *worker) noexcept
{
    if (!refSet(matchRef)) return true;
    ScopedCursor c;
    if (!c.start(service, table, MATCH_HANDLE_WALK, true, ON_LINK_RELATED, worker)) return false;
    if (!VRAKCursor_gotoWeakReference(c.cursor, nullptr, &matchRef)) return true;
    auto *m = static_cast<PRESPsServiceMatchingRW *>(c.open());
    if (m == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ON_LINK_RELATED,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "%s", "match");
        return false;
    }
    m->relatedMatch = relatedMatch;
    m->relatedMatchRef = relatedRef;
    return true;
}

#define RELATED_GUID_FORMAT "(GUID: 0x%08X,0x%08X,0x%08X:0x%08X)"
#define RELATED_GUID_ARGS(g) (g).hostId, (g).appId, (g).instanceId, (g).objectId

/* The work of the link event, inside the service's area. */
void linkRelatedPair(PRESPsService *service, const PRESPsServiceRelatedEndpointEventData &e, const ORXNtpTime *now,
                     VRAKWorker *worker) noexcept
{
    const uint32_t w = e.localWriterObjectId;
    const uint32_t l = e.localReaderObjectId;
    const MIGRtpsGuid &r = e.remoteReaderGuid;
    const MIGRtpsGuid &v = e.remoteWriterGuid;
    const int32_t wrrTable = PRES_PS_SERVICE_TABLE_WRITER_MATCHING;
    const int32_t rrwTable = PRES_PS_SERVICE_TABLE_READER_MATCHING;
    RelatedMatch wrr, rrw;
    if (!findRelatedMatch(service, wrrTable, PRESPsServiceMatchingKey{r, w}, &wrr, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ON_LINK_RELATED, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "local writer (OID: 0x%08X), related reader " RELATED_GUID_FORMAT " match status", w,
                                   RELATED_GUID_ARGS(r));
        return;
    }
    if (!wrr.found || !wrr.compatible) {
        PRESPsServiceCore_logParam(
            ORX_LOG_BIT_REMOTE, worker, ON_LINK_RELATED, ORX_LOG_FAILED_TO_LINK_TEMPLATE,
            "local reader (OID: 0x%08X) to remote writer " RELATED_GUID_FORMAT
            " because related local writer (OID: 0x%08X) not yet linked to remote reader " RELATED_GUID_FORMAT,
            l, RELATED_GUID_ARGS(v), w, RELATED_GUID_ARGS(r));
        return;
    }
    if (!findRelatedMatch(service, rrwTable, PRESPsServiceMatchingKey{v, l}, &rrw, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ON_LINK_RELATED, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "local reader (OID: 0x%08X), related writer " RELATED_GUID_FORMAT " match status", l,
                                   RELATED_GUID_ARGS(v));
        return;
    }
    if (!setRelatedMatchInfo(service, rrwTable, rrw.ref, wrr.ref, 0, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ON_LINK_RELATED, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                   "related entity wr in rrw");
        return;
    }
    if (!setRelatedMatchInfo(service, wrrTable, wrr.ref, rrw.ref, 0, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ON_LINK_RELATED, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                   "related entity wr in wrr");
        return;
    }
    if (!rrw.found) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, ON_LINK_RELATED, ORX_LOG_FAILED_TO_LINK_TEMPLATE,
                                   "local reader (OID: 0x%08X) to related remote writer " RELATED_GUID_FORMAT
                                   " because remote writer not discovered yet",
                                   l, RELATED_GUID_ARGS(v));
        return;
    }
    if (rrw.compatible) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, ON_LINK_RELATED, ORX_LOG_FAILED_TO_LINK_TEMPLATE,
                                   "local reader (OID: 0x%08X) already linked to remote writer " RELATED_GUID_FORMAT, l,
                                   RELATED_GUID_ARGS(v));
        return;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, ON_LINK_RELATED, ORX_LOG_MATCH_TEMPLATE,
                               "attempting to match local reader (OID: 0x%08X) to remote writer " RELATED_GUID_FORMAT
                               " after related entity match complete between local writer (OID: 0x%08X) and remote "
                               "reader " RELATED_GUID_FORMAT,
                               l, RELATED_GUID_ARGS(v), w, RELATED_GUID_ARGS(r));
    if (!PRESPsService_modifyRemoteWriterInRrwTable(service, &rrw.remoteRef, now, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ON_LINK_RELATED, ORX_LOG_FAILED_TO_LINK_TEMPLATE,
                                   "local reader (OID: 0x%08X) to remote writer " RELATED_GUID_FORMAT, l,
                                   RELATED_GUID_ARGS(v));
    }
}

#undef RELATED_GUID_ARGS
#undef RELATED_GUID_FORMAT

} // namespace

int32_t PRESPsService_onLinkEndpointWithRelatedGuid(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                                    struct ORXNtpTime *, const struct ORXNtpTime *now,
                                                    const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                    const struct ORXEventCookie *cookie,
                                                    struct VRAKWorker *worker) noexcept
{
    runMatchingEvent<PRESPsServiceRelatedEndpointEventData>(
        listener, cookie, ON_LINK_RELATED, worker,
        [&](PRESPsService *service, const PRESPsServiceRelatedEndpointEventData &e) {
            linkRelatedPair(service, e, now, worker);
        });
    return 0;
}

/* ---- Unlinking for the link modification (PsServiceLink_impl.h) ---- */
void zeph::pres::detail::matchUnlinkFromLocalWriter(PRESPsService *service, const PRESPsServiceMatchingKey &key,
                                                    PRESPsServiceMatchingRW *match, PRESPsServiceWriterRW *writer,
                                                    VRAKWorker *worker) noexcept
{
    unlinkFromLocalWriter(service, key, match, writer, worker);
}

void zeph::pres::detail::matchUnlinkSessionFromLocalWriter(PRESPsService *service, const PRESPsServiceMatchingKey &key,
                                                           const PRESPsServiceMatchingRW *match,
                                                           PRESPsServiceWriterRW *writer, int32_t session,
                                                           VRAKWorker *worker) noexcept
{
    unlinkSessionFromLocalWriter(service, key, match, writer, session, worker);
}

void zeph::pres::detail::matchUnlinkFromLocalReader(PRESPsService *service, const PRESPsServiceMatchingKey &key,
                                                    PRESPsServiceMatchingRW *match, const PRESPsServiceReaderRW *reader,
                                                    VRAKWorker *worker) noexcept
{
    unlinkFromLocalReader(service, key, match, reader, worker);
}
/* ---- end ---- */
