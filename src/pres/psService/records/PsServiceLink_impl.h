/* What the link modification (PsLinkModify.h) shares with the linking of
 * pairs (PsServiceLink.cpp): the cursors and open rows of one pair, the
 * opening of each side, the pair's type match and compatibility check,
 * and the steps of a compatible link. Internal to the service.
 *
 * The open steps: READY with the side's areas open on the pair's cursors
 * (the remote table locked), HANDLED when the endpoint is gone or not
 * enabled (logged; nothing to do), FAILED on a table failure (logged).
 * Everything else runs with the pair's areas open. */
#ifndef pres_psService_PsServiceLink_impl_h
#define pres_psService_PsServiceLink_impl_h

#include <stdint.h>

#include <initializer_list>
#include <type_traits>

#include "mig/rtps/Rtps.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/WeakReference.h"
#include "pres/psService/records/PsRemoteTopicIndex_impl.h"
#include "pres/psService/records/PsService_impl.h"

struct PRESPsService;
struct VRAKWorker;

namespace zeph::pres::detail {

/* The cursors of one pair: the local row's, the remote row's (its table
 * locked) and the match's (its table locked). Finishing a cursor leaves
 * its record area and unlocks its table. */
struct LinkPairCursors {
    VRAKCursor *writer = nullptr; /* the local endpoint's, writer or reader */
    VRAKCursor *remote = nullptr;
    VRAKCursor *match = nullptr;
    LinkPairCursors() = default;
    LinkPairCursors(const LinkPairCursors &) = delete;
    LinkPairCursors &operator=(const LinkPairCursors &) = delete;
    ~LinkPairCursors()
    {
        for (VRAKCursor *c : {match, remote, writer}) {
            if (c != nullptr) VRAKCursor_finish(c);
        }
    }
};

struct LinkWriterSide {
    const PRESPsServiceWriterRO *ro = nullptr;
    PRESPsServiceWriterRW *rw = nullptr;
};

struct LinkRemoteReaderSide {
    MIGRtpsGuid guid{};
    const PRESPsServiceRemoteReaderRO *ro = nullptr;
    PRESPsServiceRemoteReaderRW *rw = nullptr;
};

struct LinkReaderSide {
    const PRESPsServiceEndpointRO *ro = nullptr; /* null: a row without one */
    PRESPsServiceReaderRW *rw = nullptr;
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    /* The reader row's own area, held while rw is open: the area the
     * reader's match rows are asserted with. */
    VRAKExclusiveArea *area = nullptr;
};

struct LinkRemoteWriterSide {
    MIGRtpsGuid guid{};
    const PRESPsServiceRemoteWriterRO *ro = nullptr;
    PRESPsServiceRemoteWriterRW *rw = nullptr;
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
};

/* Outcome of opening a side: ready, gone or not enabled (handled, 1), or
 * failed (0). */
enum class LinkOpen { READY, HANDLED, FAILED };

LinkOpen linkOpenWriter(PRESPsService *service, LinkPairCursors *c, const VRAKWeakReference *ref, LinkWriterSide *w,
                        VRAKWorker *worker) noexcept;
LinkOpen linkOpenRemoteReader(PRESPsService *service, LinkPairCursors *c, const VRAKWeakReference *ref,
                              LinkRemoteReaderSide *r, VRAKWorker *worker) noexcept;
LinkOpen linkOpenReader(PRESPsService *service, LinkPairCursors *c, const VRAKWeakReference *ref, LinkReaderSide *r,
                        VRAKWorker *worker) noexcept;
LinkOpen linkOpenRemoteWriter(PRESPsService *service, LinkPairCursors *c, const VRAKWeakReference *ref,
                              LinkRemoteWriterSide *w, VRAKWorker *worker) noexcept;

/* Starts a cursor of perWorker, locking its table when lock is set;
 * false (logged under method, with table) on failure. */
bool linkStartCursor(VRAKCursorPerWorker *perWorker, VRAKCursor **cursor, bool lock, const char *table,
                     const char *method, VRAKWorker *worker) noexcept;

/* The type match of a pair (PRES_PS_TYPE_*): the kind rule, then the
 * types (PsLinkTypeMatch.h); PRES_PS_TYPE_FAILURE also when the views
 * cannot be filled (logged). */
int32_t linkWriterPairTypeMatch(PRESPsService *service, const LinkWriterSide &w, const LinkRemoteReaderSide &r,
                                VRAKWorker *worker) noexcept;
int32_t linkReaderPairTypeMatch(PRESPsService *service, const LinkReaderSide &r, const LinkRemoteWriterSide &w,
                                VRAKWorker *worker) noexcept;

/* The compatibility of a pair, partitions included
 * (PRES_PS_MATCH_CHECK_*); an incompatible-QoS result is counted in the
 * local endpoint's status when report is set. A writer pair's per-session
 * verdicts are recomputed into match (PsWriterSessionFilter.h). */
int32_t linkCheckWriterPair(PRESPsService *service, const LinkWriterSide &w, const LinkRemoteReaderSide &r,
                            int32_t report, PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept;
int32_t linkCheckReaderPair(PRESPsService *service, const LinkReaderSide &r, const LinkRemoteWriterSide &w,
                            int32_t report, VRAKWorker *worker) noexcept;

/* The last step of a match that passed every check
 * (PRESPsServiceLink_setMatchToCompatible): _COMPATIBLE with _isCompatible
 * set, _NOT_A_MATCH while its related pair holds it back, _FAILURE (logged
 * under method) when the related-endpoint event could not be posted.
 * localRelated: the local endpoint's related reader or writer. */
int32_t linkSetMatchCompatible(PRESPsService *service, PRESPsServiceMatchingRW *match, const MIGRtpsGuid &localRelated,
                               const PRESPsServiceRemoteEndpointRO &remote, const PRESPsServiceMatchingKey &key,
                               const char *method, VRAKWorker *worker) noexcept;

/* The remote reader's stored topic queries offered to the writer (its row
 * open on writerCursor): PRES_PS_TOPIC_QUERY_DISPATCH_NEW_MATCH for a match
 * just linked, _UPDATED_MATCH for one that stays linked. stamp: the remote
 * reader's dispatch stamp. */
void linkDispatchTopicQueries(PRESPsService *service, VRAKCursor *writerCursor, PRESPsServiceWriterRW *writerRW,
                              const MIGRtpsGuid &remoteReader, int64_t stamp, int32_t kind,
                              VRAKWorker *worker) noexcept;

/* The filter index of a compatible writer match; false when none can be
 * had (the match stays unlinked, logged and counted). */
bool linkAssignFilterIndex(PRESPsService *service, const LinkWriterSide &w, const LinkRemoteReaderSide &r,
                           PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept;

/* ---- the compiled filter of a filtered match (PsMatchFilterPolicy.cpp) ---- */
/* For a match that has its filter index: compiles the reader's filter into
 * the match and asserts its filtered record; when either cannot be done the
 * index goes back and the reader is linked unfiltered. The pair's cursors
 * stand on the writer, the remote reader and the match, all open. */
void linkMatchFilter(PRESPsService *service, const LinkPairCursors &c, const LinkWriterSide &w,
                     const LinkRemoteReaderSide &r, PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept;
/* ---- end ---- */
/* ---- a stays-matched reader's changed filter (PsMatchFilterRefresh.cpp) ---- */
/* Whether the writer evaluates the remote reader's filter itself: the
 * reader announces one, the writer allows remote-reader filters, and the
 * reader is not reached through a multicast locator. */
bool linkWriterFiltersFor(const PRESPsServiceWriterRW *writerRW, const PRESPsServiceRemoteReaderRW *remoteRW) noexcept;
/* For a match that stays linked: when the reader's announced filter is not
 * the one compiled into the match, the match's compiled filter and
 * filtered record follow it (an index is taken or given back as needed).
 * The pair's cursors stand on the writer, the remote reader and the match,
 * all open. */
void linkRefreshMatchFilter(PRESPsService *service, const LinkPairCursors &c, const LinkWriterSide &w,
                            const LinkRemoteReaderSide &r, PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept;
/* ---- end ---- */

/* The "MATCH" log line and the service status listener's matched call. */
void linkReportMatchedPair(PRESPsService *service, const MIGRtpsGuid &remote, const MIGRtpsGuid &local,
                           const char *method, VRAKWorker *worker) noexcept;

/* The entity-kind name of an object id for the match log lines. */
const char *linkKindName(uint32_t objectId) noexcept;

/* Which line a failed inconsistent-topic count logs: update for the
 * writer pairs and both re-evaluations, increment for the reader pairs. */
enum class LinkCountFailure { update, increment };

/* Counts the remote endpoint (its RW open for modification) inconsistent
 * on the local endpoint's topic, once per remote endpoint: a remote
 * endpoint already counted is not counted again. false (logged as
 * failure says) when the count fails (the endpoint then stays uncounted). */
bool linkCountInconsistentTopic(PRESPsService *service, PRESPsServiceRemoteEndpointRW *remote,
                                const VRAKWeakReference *topicRef, const char *method, LinkCountFailure failure,
                                VRAKWorker *worker) noexcept;

/* 1 when sessionGuid is the remote writer's topic-query session: the
 * writer announces topic-query publication, and the session is its last
 * (one past its data sessions). */
int32_t linkIsTopicQuerySession(const LinkRemoteWriterSide &w, const MIGRtpsGuid &sessionGuid) noexcept;

/* Session sessionGuid of the remote writer linked in the reader: its
 * queue in the reader's queue or collator, then the protocol reader; the
 * match's weak reference is the cookie. false (warning logged by the
 * caller) when a queue could not be had or the protocol reader refused:
 * the match is then incompatible and holds no queue. */
bool linkSessionWriterInReader(PRESPsService *service, const LinkReaderSide &r, const LinkRemoteWriterSide &w,
                               const MIGRtpsGuid &sessionGuid, const VRAKWeakReference &matchRef,
                               PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept;

/* A linked session asserted again in the protocol reader only (its queues
 * stay as they are), so that the protocol reader takes the remote
 * writer's current settings. false when the protocol reader refused (the
 * match's _isCompatible is then 0; logged). */
bool linkReassertSessionWriterInReader(PRESPsService *service, const LinkReaderSide &r, const LinkRemoteWriterSide &w,
                                       const MIGRtpsGuid &sessionGuid, const VRAKWeakReference &matchRef,
                                       PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept;

/* Visits the rows of a table that take(cursor) accepts, in batches: the
 * weak references of up to LINK_SWEEP_BATCH rows are collected under the
 * table's cursor, the cursor is finished, and visit(ref) handles each
 * (opening that table's cursor itself if it needs it). take's result is
 * the row's flags (0: not taken); a visit that takes two arguments gets
 * them as visit(ref, flags). The next batch goes
 * on after the last row seen, or from the top when that row is gone (a
 * row visited twice must be harmless: an existing match is left as it
 * is, a re-evaluated match that did not change reports nothing). 1, or 0
 * at the first visit that fails. */
constexpr int32_t LINK_SWEEP_BATCH = 32;

template <typename Take, typename Visit>
int32_t linkSweep(VRAKCursorPerWorker *perWorker, const char *table, const char *method, Take take, Visit visit,
                  VRAKWorker *worker) noexcept
{
    VRAKWeakReference resume = VRAK_WEAK_REFERENCE_INITIALIZER;
    bool haveResume = false;
    for (;;) {
        VRAKCursor *cursor = nullptr;
        if (!linkStartCursor(perWorker, &cursor, false, table, method, worker)) {
            if (cursor != nullptr) VRAKCursor_finish(cursor);
            return 0;
        }
        if (!haveResume || !VRAKCursor_gotoWeakReference(cursor, nullptr, &resume)) VRAKCursor_gotoTopFnc(cursor);
        VRAKWeakReference batch[LINK_SWEEP_BATCH];
        uint32_t batchFlags[LINK_SWEEP_BATCH];
        int32_t count = 0;
        bool end = false;
        while (count < LINK_SWEEP_BATCH) {
            if (!VRAKCursor_gotoNextFnc(cursor)) {
                end = true;
                break;
            }
            if (!VRAKCursor_getWeakReference(cursor, nullptr, &resume)) {
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, table);
                VRAKCursor_finish(cursor);
                return 0;
            }
            haveResume = true;
            const uint32_t flags = static_cast<uint32_t>(take(cursor));
            if (flags != 0) {
                batch[count] = resume;
                batchFlags[count++] = flags;
            }
        }
        VRAKCursor_finish(cursor);
        for (int32_t i = 0; i < count; ++i) {
            if constexpr (std::is_invocable_v<Visit, const VRAKWeakReference &, uint32_t>) {
                if (!visit(batch[i], batchFlags[i])) return 0;
            } else {
                if (!visit(batch[i])) return 0;
            }
        }
        if (end) return 1;
    }
}

/* One batch of the local endpoints registered under from[0] in the
 * per-topic table topicTable ("topicWriter" or "topicReader"), whose keys
 * are {name, endpoint}: the endpoint references of up to LINK_SWEEP_BATCH
 * records from from (from[1] zero: the name's first record; else the
 * record after from) in out, their number in *count; from is moved to the
 * last record taken and *more tells whether records of the name may
 * follow. The table's cursor is finished on return. false (logged) when
 * the cursor cannot be started or a key cannot be read. */
bool linkTopicBatch(PRESPsService *service, int32_t topicTable, const char *method, VRAKWeakReference from[2],
                    VRAKWeakReference out[LINK_SWEEP_BATCH], int32_t *count, bool *more, VRAKWorker *worker) noexcept;

/* The rows of refs[0..count) (at most LINK_SWEEP_BATCH) that take
 * accepts, visited as linkSweep visits them: the rows are read under the
 * table's cursor (rows), the cursor is finished, then each taken row is
 * visited. A row that is gone is skipped. 1, or 0 at the first failure. */
template <typename Take, typename Visit>
int32_t linkVisitBatch(VRAKCursorPerWorker *rows, const char *table, const char *method, const VRAKWeakReference *refs,
                       int32_t count, Take take, Visit visit, VRAKWorker *worker) noexcept
{
    VRAKWeakReference batch[LINK_SWEEP_BATCH];
    uint32_t batchFlags[LINK_SWEEP_BATCH];
    VRAKCursor *cursor = nullptr;
    if (!linkStartCursor(rows, &cursor, false, table, method, worker)) {
        if (cursor != nullptr) VRAKCursor_finish(cursor);
        return 0;
    }
    int32_t taken = 0;
    for (int32_t j = 0; j < count && taken < LINK_SWEEP_BATCH; ++j) {
        if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &refs[j])) continue;
        const uint32_t flags = static_cast<uint32_t>(take(cursor));
        if (flags == 0) continue;
        batch[taken] = refs[j];
        batchFlags[taken++] = flags;
    }
    VRAKCursor_finish(cursor);
    for (int32_t j = 0; j < taken; ++j) {
        if constexpr (std::is_invocable_v<Visit, const VRAKWeakReference &, uint32_t>) {
            if (!visit(batch[j], batchFlags[j])) return 0;
        } else {
            if (!visit(batch[j])) return 0;
        }
    }
    return 1;
}

/* linkSweep over the local endpoint rows of table (cursor rows) that are
 * registered under one of names in the per-topic table topicTable: each
 * name costs the endpoints of that name, not the whole table. take and
 * visit as for linkSweep; a row that is gone by the time it is read is
 * skipped, and an endpoint registered under two of the names is visited
 * once per name (harmless, as a row visited twice is in linkSweep). 1, or
 * 0 at the first failure. */
template <typename Take, typename Visit>
int32_t linkTopicSweep(PRESPsService *service, int32_t topicTable, const VRAKWeakReference *names, int32_t nameCount,
                       VRAKCursorPerWorker *rows, const char *table, const char *method, Take take, Visit visit,
                       VRAKWorker *worker) noexcept
{
    for (int32_t i = 0; i < nameCount; ++i) {
        VRAKWeakReference from[2] = {names[i], VRAK_WEAK_REFERENCE_INITIALIZER};
        bool more = true;
        while (more) {
            VRAKWeakReference batch[LINK_SWEEP_BATCH];
            int32_t count = 0;
            if (!linkTopicBatch(service, topicTable, method, from, batch, &count, &more, worker)) return 0;
            if (count > 0 && !linkVisitBatch(rows, table, method, batch, count, take, visit, worker)) return 0;
        }
    }
    return 1;
}

/* A heap array of weak references, freed with its scope. */
struct LinkRowList {
    VRAKWeakReference *refs = nullptr;
    int32_t capacity = 0;
    LinkRowList() = default;
    LinkRowList(const LinkRowList &) = delete;
    LinkRowList &operator=(const LinkRowList &) = delete;
    ~LinkRowList();
};

/* linkSweep over the remote rows of table (cursor rows) that index lists
 * under one of names: a local endpoint's sweep visits the remote
 * endpoints of its topics only. Without a usable index (null, incomplete,
 * or no memory for the copy of a name's rows) it is linkSweep over the
 * whole table. take and visit as for linkSweep; a row visited twice (under
 * two names, or again by the whole walk) is harmless there as here. */
template <typename Take, typename Visit>
int32_t linkIndexedSweep(PRESPsServiceRemoteTopicIndex *index, const VRAKWeakReference *names, int32_t nameCount,
                         VRAKCursorPerWorker *rows, const char *table, const char *method, Take take, Visit visit,
                         VRAKWorker *worker) noexcept
{
    LinkRowList list;
    for (int32_t i = 0; i < nameCount; ++i) {
        int32_t count = 0;
        if (!remoteTopicIndexRows(index, names[i], &list.refs, &list.capacity, &count)) {
            return linkSweep(rows, table, method, take, visit, worker);
        }
        for (int32_t at = 0; at < count; at += LINK_SWEEP_BATCH) {
            const int32_t n = count - at < LINK_SWEEP_BATCH ? count - at : LINK_SWEEP_BATCH;
            if (!linkVisitBatch(rows, table, method, list.refs + at, n, take, visit, worker)) return 0;
        }
    }
    return 1;
}

/* The removal's unlinking of a match from the local endpoint's protocol
 * services (PsMatchRemoval.cpp): a writer match leaves every linked
 * session and the writer history; a reader match leaves the protocol
 * reader and gives its remote-writer queues back. The record stays;
 * problems are logged. */
void matchUnlinkFromLocalWriter(PRESPsService *service, const PRESPsServiceMatchingKey &key,
                                PRESPsServiceMatchingRW *match, PRESPsServiceWriterRW *writer,
                                VRAKWorker *worker) noexcept;
/* One session of a writer match: the remote reader leaves that session's
 * protocol writer in every service the match reached, and the writer
 * history for that session. Problems are logged. */
void matchUnlinkSessionFromLocalWriter(PRESPsService *service, const PRESPsServiceMatchingKey &key,
                                       const PRESPsServiceMatchingRW *match, PRESPsServiceWriterRW *writer,
                                       int32_t session, VRAKWorker *worker) noexcept;
void matchUnlinkFromLocalReader(PRESPsService *service, const PRESPsServiceMatchingKey &key,
                                PRESPsServiceMatchingRW *match, const PRESPsServiceReaderRW *reader,
                                VRAKWorker *worker) noexcept;

/* ---- A writer match unlinked with its record kept (PsLinkModify.cpp) ---- */
/* The match leaves every session of the writer, its filter and its filter
 * index; the record and its security state stay. *oldState gets the state
 * it had and *counted whether it counted in the matched status; the match
 * is left unlinked (never-linked state), incompatible and not counted.
 * Entered with the match's and the writer's RW areas open. */
void unlinkWriterMatchRecord(PRESPsService *service, const PRESPsServiceMatchingKey &key,
                             PRESPsServiceMatchingRW *match, PRESPsServiceWriterRW *writer, int32_t *oldState,
                             bool *counted, VRAKWorker *worker) noexcept;
/* ---- end ---- */

/* ---- The historical wait of a reader session (PsLinkModify.cpp) ---- */
/* A reader session that counts in the reader's historical wait and has
 * not got its data yet (target unknown, or not passed). */
bool matchAwaitsHistory(const PRESPsServiceMatchingRW *match) noexcept;
/* One awaited session less for the reader; the waiting application goes
 * on when none is left. false (logged under method) when the semaphore
 * could not be given. Entered with the reader's RW area open. */
bool readerReleaseHistory(PRESPsServiceReaderRW *readerRW, const char *method, VRAKWorker *worker) noexcept;
/* ---- end ---- */

} // namespace zeph::pres::detail

#endif /* pres_psService_PsServiceLink_impl_h */
