/* Re-evaluating writer matches, the walks over one local writer's or one
 * remote reader's matches, and the modify events. See PsLinkModify.h.
 *
 * Records: the match row of "pres writer matching remote reader" (its RO
 * names the writer's and the remote reader's rows), the writer's "pres
 * psWriter" row and the remote reader's "pres psRemoteReader" row. The
 * per-match operation opens them in linking's order (writer, remote
 * reader with its table locked, match with its table locked) and holds
 * them until it returns; the walks collect match references in batches
 * and hold nothing while a match is re-evaluated.
 *
 * A match's state across re-evaluations: linked (_isCompatible 1, ALIVE
 * or NOT_ALIVE, statusRepresentative 1 while it counts in the writer's
 * publication-matched status) or kept unlinked (_isCompatible 0, state
 * PRES_PS_MATCH_STATE_NEVER_LINKED, no service reached, no filter index).
 */
#include "pres/psService/matching/PsLinkModify.h"

#include "pres/psService/matching/PsAssertMatchSecurity.h"

#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "pres/participant/Participant.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/records/PsLinkActivity_impl.h"
#include "pres/psService/matching/PsMatchFilterPolicy.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/localEndpoint/PsServiceDeadline.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/records/PsServiceLink_impl.h"
#include "pres/psService/matching/PsWriterSessionFilter.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "pres/psService/localEndpoint/PsServiceStatusListener.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

// These strings name the operation in log messages. They are handed on as the method argument, so
// a shared helper such as lmReadMatch logs under the name of the walk or re-evaluation that called
// it.
const char *const MODIFY_WRR = "PRESPsService_modifyLinkFromLocalWriterToRemoteReader";
const char *const WALK_WRITER = "PRESPsService_modifyLocalWriterInWrrTable";
const char *const WALK_REMOTE_READER = "PRESPsService_modifyRemoteReaderInWrrTable";
const char *const ON_MODIFY_REMOTE = "PRESPsService_onModifyRemoteEndpointInMatchingTableEvent";
const char *const ON_MODIFY_LOCAL = "PRESPsService_onModifyLocalEndpointInMatchingTableEvent";

/* The match's RO and key, read under a short cursor. */
enum class MatchRead { FOUND, GONE, FAILED };

// Copies the key and the read-only area into the caller's storage, so the caller can go on after
// the cursor is finished. Both outputs are written only for FOUND. GONE means the weak reference
// no longer leads to a record, which callers count as success; FAILED is a cursor or area that
// could not be reached.
MatchRead lmReadMatch(VRAKCursorPerWorker *perWorker, const char *table, const VRAKWeakReference *matchRef,
                      PRESPsServiceMatchingKey *key, PRESPsServiceMatchingRO *ro, const char *method,
                      VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (!linkStartCursor(perWorker, &cursor, false, table, method, worker)) {
        // The start can fail after a cursor was already handed out, so a non-null cursor is
        // finished here as well. The pointer starts as null to make that test possible.
        if (cursor != nullptr) VRAKCursor_finish(cursor);
        return MatchRead::FAILED;
    }
    MatchRead result = MatchRead::FOUND;
    // A reference may have been collected some time before it is used, and the match may be
    // removed in between. That is why this outcome is logged at the remote level and kept apart
    // from FAILED.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, matchRef)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_REMOTE, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        result = MatchRead::GONE;
    } else {
        const auto *k = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursor));
        const auto *r = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (k == nullptr || r == nullptr) {
            PRESPsServiceCore_log(
                ORX_LOG_BIT_ERROR, worker, method,
                k == nullptr ? VRAK_LOG_CURSOR_GET_KEY_FAILURE_s : VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, table);
            result = MatchRead::FAILED;
        } else {
            *key = *k;
            *ro = *r;
        }
    }
    // The found, gone and failed outcomes after a successful start all pass here, so the cursor is
    // finished exactly once. The pointers k and r must not be used past this point; the copies are
    // what the caller keeps.
    VRAKCursor_finish(cursor);
    return result;
}

/* What one writer-match re-evaluation found and decided. */
struct WriterModify {
    PRESPsService *service;
    LinkPairCursors *c;
    LinkWriterSide w;
    LinkRemoteReaderSide r;
    // A copy rather than a pointer into the row. It is still needed after the match's read-write
    // area was finished, for example to remove the record.
    PRESPsServiceMatchingKey key;
    // Non-null only while the match's read-write area is open. The steps that finish the area set
    // it back to null, and the clean-up at the end of lmWriterDecide tests it before touching the
    // match.
    PRESPsServiceMatchingRW *match = nullptr;
    bool localWriterChanged;
    // The _isCompatible flag as it was before this run. Later steps may rewrite the flag in the
    // record, so the choice between linking, asserting again and unlinking is made on this saved
    // value.
    bool wasCompatible = false;
    bool nowCompatible = false;
    bool typeChanged = false;
    int32_t securityCreated = 0; /* the session step made the match's security state */
    int32_t result = PRES_PS_MATCH_CHECK_FAILURE;
    // It has no default, so the brace initializer of a WriterModify has to reach this far. The
    // members declared after it take their defaults there and are assigned separately.
    VRAKWorker *worker;
    const VRAKWeakReference *matchRef = nullptr;
    bool incompatibilityNoticed = false; /* offered incompatible QoS already reported */
};

bool lmReliable(const LinkRemoteReaderSide &r) noexcept
{
    return r.ro->endpoint.reliabilityQosPolicy.kind == PRES_RELIABILITY_KIND_RELIABLE;
}

/* The pair's type match: compared again only while undetermined. A
 * comparison that fails leaves it undetermined (not compatible for now). */
void lmWriterTypes(WriterModify &m) noexcept
{
    // A stored match or mismatch is kept without a new comparison. With a stored undetermined
    // state and a comparison that fails, types ends as undetermined again, so typeChanged is false
    // and the run does not mistake the failure for news.
    int32_t types = m.match->typeMatchState;
    if (types == PRES_PS_TYPE_UNDETERMINED || types == PRES_PS_TYPE_FAILURE) {
        types = linkWriterPairTypeMatch(m.service, m.w, m.r, m.worker);
        if (types == PRES_PS_TYPE_FAILURE) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, m.worker, MODIFY_WRR, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                       "%s", "failed to compare types: not compatible for now");
            types = PRES_PS_TYPE_UNDETERMINED;
        }
    }
    // The comparison has to come before the store on the next line. In the other order the two
    // values would be equal each time, and a type that was just resolved would not be noticed.
    m.typeChanged = types != m.match->typeMatchState;
    m.match->typeMatchState = types;
}

/* The compatibility result (PRES_PS_MATCH_CHECK_*); false on a failed
 * check (logged). */
bool lmWriterResult(WriterModify &m) noexcept
{
    // This goes first because the tests below read the state it stores and the typeChanged flag it
    // sets. A mismatch ends the decision at once, without a QoS or session check.
    lmWriterTypes(m);
    if (m.match->typeMatchState == PRES_PS_TYPE_MISMATCH) {
        m.result = PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH;
        return true;
    }
    /* Offered incompatible QoS is counted only when it is news: the match
     * was linked, or its types were just resolved and linking did not
     * already report it while they were unresolved. */
    m.incompatibilityNoticed = !m.wasCompatible && m.typeChanged && m.match->typesUndeterminedAndIncompatible != 0;
    // For a linked match the value is 1. For an unlinked match whose types were just resolved it
    // is 1 if typesUndeterminedAndIncompatible is 0, and 0 if that flag is set. For an unlinked
    // match with unchanged types it is 0, so repeated re-evaluations do not count the same
    // incompatibility again.
    const int32_t report = (m.wasCompatible || m.typeChanged) && !m.incompatibilityNoticed ? 1 : 0;
    m.result = linkCheckWriterPair(m.service, m.w, m.r, report, m.match, m.worker);
    if (m.result == PRES_PS_MATCH_CHECK_FAILURE) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, m.worker, MODIFY_WRR, ORX_LOG_ANY_FAILURE_s,
                              "check local writer to remote reader compatibility");
        return false;
    }
    // The session step is reached only by a pair whose QoS is compatible and whose types match.
    // securityCreated can therefore be set only on this path, and a mismatch or an undetermined
    // type leaves it at 0.
    if (m.result == PRES_PS_MATCH_CHECK_COMPATIBLE && m.match->typeMatchState == PRES_PS_TYPE_MATCH) {
        m.result = PRESPsService_checkWriterMatchSession(m.service, m.w.rw, m.r.ro, &m.key, m.match, m.matchRef,
                                                         &m.securityCreated, m.worker);
        if (m.result == PRES_PS_MATCH_CHECK_FAILURE) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, m.worker, MODIFY_WRR, ORX_LOG_ANY_FAILURE_s,
                                  "check session compatibility");
            return false;
        }
    }
    // Compatible QoS with undetermined types does not make a link. The result becomes NOT_A_MATCH,
    // which lmWriterNotCompatible treats as neither inconsistent types nor incompatible QoS: a
    // linked match is unlinked, its record stays, and neither of those two statuses is raised.
    if (m.result == PRES_PS_MATCH_CHECK_COMPATIBLE && m.match->typeMatchState != PRES_PS_TYPE_MATCH) {
        m.result = PRES_PS_MATCH_CHECK_NOT_A_MATCH;
    }
    return true;
}

void lmLogPair(const WriterModify &m, uint32_t level, const ORXLogMessage *tmpl, const char *text) noexcept
{
    const MIGRtpsGuid &g = m.r.guid, &l = m.w.ro->guid;
    PRESPsServiceCore_logParam(level, m.worker, MODIFY_WRR, tmpl, text, linkKindName(g.objectId), g.hostId, g.appId,
                               g.instanceId, g.objectId, linkKindName(l.objectId), l.hostId, l.appId, l.instanceId,
                               l.objectId);
}

/* The remote reader's stored topic queries offered to the writer, its row
 * open: kind PRES_PS_TOPIC_QUERY_DISPATCH_NEW_MATCH for a match just
 * linked, _UPDATED_MATCH for one that stays compatible. */
void lmDispatchTopicQueries(const WriterModify &m, int32_t kind) noexcept
{
    linkDispatchTopicQueries(m.service, m.c->writer, m.w.rw, m.r.guid, m.r.rw->dispatchStamp, kind, m.worker);
}

/* Link (new) or link again (stays compatible). */
int32_t lmWriterLink(WriterModify &m) noexcept
{
    PRESPsServiceMatchingRW *match = m.match;
    if (!m.wasCompatible && !linkAssignFilterIndex(m.service, m.w, m.r, match, m.worker)) return 1;
    // A match being linked gets its filter set up, while one that stays linked has its existing
    // filter refreshed by the call below. Both run before the link state is asserted, and the
    // setup runs after the filter index was assigned.
    if (!m.wasCompatible) zeph::pres::detail::linkMatchFilter(m.service, *m.c, m.w, m.r, match, m.worker);
    /* ---- a stays-matched reader's changed filter (PsMatchFilterRefresh.cpp) ---- */
    if (m.wasCompatible) zeph::pres::detail::linkRefreshMatchFilter(m.service, *m.c, m.w, m.r, match, m.worker);
    /* ---- end ---- */
    if (!m.wasCompatible && m.localWriterChanged) {
        match->firstSamplePosition = 0;
        match->firstSampleSn = {-1, 0};
    }
    /* A match that stays compatible is asserted again in every session its
     * verdicts keep, so the protocol writers take the remote reader's new
     * settings; sessions whose verdict changed join or leave. */
    match->_isCompatible = 1;
    if (!PRESPsService_assertCompatibleLocalWriterRemoteReaderMatchLinkState(
            m.service, &m.r.guid, m.w.ro->guid.objectId, m.w.rw, m.r.ro, m.r.rw, match, m.wasCompatible ? 1 : 0,
            m.worker)) {
        match->_isCompatible = 0;
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, m.worker, MODIFY_WRR, ORX_LOG_ASSERT_FAILURE_s,
                              "compatible local writer remote reader link state");
        return 0;
    }
    // A match that stays compatible is already counted in the writer's matched status. It returns
    // before the state and the counted flag are set and before NEW_ACTIVE is reported, since
    // passing through them again would count the same remote reader twice.
    if (m.wasCompatible) {
        lmDispatchTopicQueries(m, PRES_PS_TOPIC_QUERY_DISPATCH_UPDATED_MATCH);
        lmLogPair(m, ORX_LOG_BIT_DEBUG, ORX_LOG_UPDATE_TEMPLATE,
                  "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) updated match with local %s (GUID: "
                  "0x%08X,0x%08X,0x%08X:0x%08X).\n");
        return 1;
    }
    // State and counted flag are written while the area is still open. A later unlink reads them
    // to decide whether, and with which change, the remote reader leaves the matched status.
    match->_state = PRES_PS_MATCH_STATE_ALIVE;
    match->statusRepresentative = 1;
    // The area is finished before the status update, the report and the topic query dispatch.
    // Setting m.match to null with it keeps later steps from writing through a pointer whose area
    // is closed.
    VRAKCursor_finishReadWriteArea(m.c->match);
    m.match = nullptr;
    PRESPsService_updateLocalWriterMatchStatus(m.service, m.w.rw, &m.r.guid, lmReliable(m.r) ? 1 : 0,
                                               PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE, m.worker);
    linkReportMatchedPair(m.service, m.r.guid, m.w.ro->guid, MODIFY_WRR, m.worker);
    lmDispatchTopicQueries(m, PRES_PS_TOPIC_QUERY_DISPATCH_NEW_MATCH);
    return 1;
}

/* The match leaves every session of the writer; its record stays. Gives
 * the old state and whether it counted in the matched status. */
void lmWriterUnlink(WriterModify &m, int32_t *oldState, bool *counted) noexcept
{
    // The old state and the counted flag come back through the outputs because the call overwrites
    // both in the record. The caller needs them afterwards, once the match's area has been
    // finished, to report the loss.
    unlinkWriterMatchRecord(m.service, m.key, m.match, m.w.rw, oldState, counted, m.worker);
    lmLogPair(m, ORX_LOG_BIT_REMOTE, ORX_LOG_UNMATCH_TEMPLATE,
              "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) has become incompatible with local %s (GUID: "
              "0x%08X,0x%08X,0x%08X:0x%08X). Removing match.\n");
}

/* A counted match that was unlinked leaves the matched status. */
void lmReportUnmatched(PRESPsService *service, PRESPsServiceWriterRW *writerRW, const MIGRtpsGuid &local,
                       const MIGRtpsGuid &remote, int32_t reliable, int32_t oldState, VRAKWorker *worker) noexcept
{
    // The old state picks the change that is reported: ALIVE gives ACTIVE_DELETED, and a counted
    // match in another state, such as NOT_ALIVE, gives INACTIVE_DROPPED. Reading the state from
    // the record would not work here, because the unlink has already set it to NEVER_LINKED.
    const bool alive = oldState == PRES_PS_MATCH_STATE_ALIVE;
    PRESPsService_updateLocalWriterMatchStatus(
        service, writerRW, &remote, reliable,
        alive ? PRES_PS_MATCH_STATE_CHANGE_ACTIVE_DELETED : PRES_PS_MATCH_STATE_CHANGE_INACTIVE_DROPPED, worker);
    PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, MODIFY_WRR, PRES_LOG_PS_SERVICE_LIVELINESS_CHANGE_sssg,
                          "local writer", alive ? "ACTIVE_DELETED" : "INACTIVE_DROPPED", "remote reader", remote.hostId,
                          remote.appId, remote.instanceId, remote.objectId);
    PRESPsService_notifyStatusListenerUnmatched(service, &local, &remote, worker);
}

/* Not compatible now: unlink when it was linked, then the inconsistent
 * types (record removed, topic counted) or the incompatible QoS. */
int32_t lmWriterNotCompatible(WriterModify &m) noexcept
{
    // These defaults cover a match that was not linked. counted then stays false and the unmatched
    // report at the end is passed over, whatever the reason for the incompatibility.
    int32_t oldState = 0;
    bool counted = false;
    if (m.wasCompatible) {
        int32_t mustWait = 0;
        if (!PRESPsServiceLink_checkIfMatchCanBeRemoved(m.service, &mustWait, m.c->match, m.match, 0, 0, 0, m.worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, m.worker, MODIFY_WRR, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                       "link removal status");
            return 0;
        }
        // A related endpoint has to leave before this match. The match stays linked as it is,
        // nothing is reported, and the run counts as done rather than failed.
        if (mustWait) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, m.worker, MODIFY_WRR, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                       "%s", "skipping match, removing related endpoint first");
            return 1;
        }
        lmWriterUnlink(m, &oldState, &counted);
    } else if (!m.typeChanged) {
        // Neither linked before nor changed in type, so there is nothing to undo and nothing new
        // to tell. A pair whose types are still undetermined ends here on each run.
        return 1;
    }
    // The area is closed before the status callbacks and before the record may be removed. The
    // removal works from m.key and the cursor, so it does not need the match pointer.
    VRAKCursor_finishReadWriteArea(m.c->match);
    m.match = nullptr;
    int32_t ok = 1;
    // Mismatching types count the topic as inconsistent and remove the record. With incompatible
    // QoS the record is kept, so a later change of either endpoint can link the pair again. A
    // topic that cannot be counted turns the result into 0 but does not stop the removal or the
    // unmatched report below.
    if (m.result == PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH) {
        if (!linkCountInconsistentTopic(m.service, &m.r.rw->endpoint, &m.w.rw->entity->topicRef, MODIFY_WRR,
                                        LinkCountFailure::update, m.worker))
            ok = 0;
        (void)PRESPsService_removeMatchRecordWithCursor(m.service, &m.key, m.c->match, 0, m.worker);
    } else if (m.result == PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS && !m.incompatibilityNoticed) {
        (void)deliverOfferedIncompatibleQos(m.w.rw, m.worker);
    }
    // counted is true only if this run unlinked a match that held the counted flag. The matched
    // status thus goes down once for each time linking raised it.
    if (counted) {
        lmReportUnmatched(m.service, m.w.rw, m.w.ro->guid, m.r.guid, lmReliable(m.r) ? 1 : 0, oldState, m.worker);
    }
    return ok;
}

/* Steps 2 on: with both rows open, the match's row opened and decided. */
int32_t lmWriterDecide(WriterModify &m, const VRAKWeakReference *matchRef) noexcept
{
    // The match's table is opened last, after the writer's and the remote reader's rows. Keeping
    // this order is what lets linking and re-evaluation work on the same rows without waiting for
    // each other in opposite directions.
    if (!linkStartCursor(m.service->writerMatchingCursor, &m.c->match, true, PRES_PS_SERVICE_WRITER_MATCHING_TABLE,
                         MODIFY_WRR, m.worker))
        return 0;
    // The match was found by the short read earlier, but that cursor was finished before the
    // endpoint rows were opened. A match removed in between is no failure, so the run ends with 1.
    if (!VRAKCursor_gotoWeakReference(m.c->match, nullptr, matchRef)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_REMOTE, m.worker, MODIFY_WRR, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return 1;
    }
    m.match = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(m.c->match, nullptr));
    if (m.match == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, m.worker, MODIFY_WRR, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return 0;
    }
    if (m.match->_state == PRES_PS_MATCH_STATE_DESTROYED) return 1;
    // Sampled before anything below can rewrite the flag. The compatibility steps are given the
    // record itself, and linkSetMatchCompatible may change _isCompatible.
    m.wasCompatible = m.match->_isCompatible != 0;
    if (!lmWriterResult(m)) return 0;
    m.nowCompatible = m.result == PRES_PS_MATCH_CHECK_COMPATIBLE;
    int32_t done = 1;
    if (m.nowCompatible) {
        /* The last step: a match its related pair holds back is not
         * compatible for now. */
        const int32_t set = linkSetMatchCompatible(m.service, m.match, m.w.rw->relatedReaderGuid, m.r.ro->endpoint,
                                                   m.key, MODIFY_WRR, m.worker);
        if (set == PRES_PS_MATCH_CHECK_FAILURE) done = 0;
        m.nowCompatible = set == PRES_PS_MATCH_CHECK_COMPATIBLE;
        // A linked match that its related pair now holds back has to be unlinked first. Until that
        // happens the record must go on reading as linked, including when lmWriterNotCompatible
        // finds that a related endpoint has to go first and leaves the match alone.
        if (!m.nowCompatible && m.wasCompatible) m.match->_isCompatible = 1; /* linked until it leaves */
    }
    // After a change of the local writer, a match that was linked and still is compatible ends
    // here without another assertion. With localWriterChanged false the same match goes on to
    // lmWriterLink, because the protocol writers have to take the remote reader's new settings.
    if (done && m.localWriterChanged && m.wasCompatible == m.nowCompatible) return 1;
    if (done) done = m.nowCompatible ? lmWriterLink(m) : lmWriterNotCompatible(m);
    /* A failed re-evaluation keeps no security state it made. */
    if (!done && m.securityCreated && m.match != nullptr) {
        PRESPsService_dropNewWriterMatchSecurity(m.service, m.w.rw, &m.key, m.match, m.worker);
    }
    return done;
}

} // namespace

// The match is first read under a short cursor just to learn which endpoints it joins. Those rows
// are then opened, and the match is looked up a second time with its table locked. 1 also covers a
// match or endpoint that has gone in the meantime; 0 is a real failure.
int32_t PRESPsService_modifyLinkFromLocalWriterToRemoteReader(struct PRESPsService *service,
                                                              const struct VRAKWeakReference *matchRef,
                                                              int32_t localWriterChanged,
                                                              struct VRAKWorker *worker) noexcept
{
    LinkDiscoveryCategory category(worker);
    PRESPsServiceMatchingKey key;
    PRESPsServiceMatchingRO ro;
    const MatchRead read = lmReadMatch(service->writerMatchingCursor, PRES_PS_SERVICE_WRITER_MATCHING_TABLE, matchRef,
                                       &key, &ro, MODIFY_WRR, worker);
    if (read != MatchRead::FOUND) return read == MatchRead::GONE ? 1 : 0;
    // Holds the cursors of the writer, the remote reader and the match until the function returns.
    // The return paths below do not finish them by hand, so a new early return needs no clean-up
    // of its own.
    LinkPairCursors c;
    // The values go by position, in the order the members are declared. A member inserted before
    // worker shifts those after it, and this list has to change with it. key is copied in, so it
    // does not depend on the match record.
    WriterModify m{
        service, &c, {}, {}, key, nullptr, localWriterChanged != 0, false, false, false, 0, PRES_PS_MATCH_CHECK_FAILURE,
        worker};
    m.matchRef = matchRef;
    const LinkOpen writer = linkOpenWriter(service, &c, &ro.localEndpointRef, &m.w, worker);
    if (writer != LinkOpen::READY) return writer == LinkOpen::HANDLED ? 1 : 0;
    const LinkOpen remote = linkOpenRemoteReader(service, &c, &ro.remoteEndpointRef, &m.r, worker);
    if (remote != LinkOpen::READY) return remote == LinkOpen::HANDLED ? 1 : 0;
    LinkActivity activity;
    // local and other point at the name arrays of the open rows and copy no names. They can be
    // used only while the cursors in c hold those rows.
    const LinkActivityNames local = {m.w.ro->endpoint.topicNames, m.w.ro->endpoint.topicNameCount,
                                     m.w.ro->endpoint.typeNames, m.w.ro->endpoint.typeNameCount};
    const LinkActivityNames other = {m.r.ro->endpoint.topicNames, m.r.ro->endpoint.topicNameCount,
                                     m.r.ro->endpoint.typeNames, m.r.ro->endpoint.typeNameCount};
    if (!activity.push(service, m.w.ro->guid, true, local, m.r.guid, other, MODIFY_WRR, worker, true)) return 0;
    return lmWriterDecide(m, matchRef);
}

/* ---- Walks ---- */

namespace {

/* A local endpoint whose deadline period changed since its matches were
 * last re-evaluated hands the new period on (its row open); the flag is
 * cleared once that worked, so a failure is tried again next time. */
bool lmHandOnDeadline(PRESPsService *service, void *endpointRW, int32_t *deadlineChanged, int32_t kind,
                      const char *method, VRAKWorker *worker) noexcept
{
    // The caller keeps the endpoint's row open, since both the endpoint and the flag lie in it. An
    // unchanged deadline costs only this test.
    if (*deadlineChanged == 0) return true;
    if (!PRESPsService_updateDeadline(service, endpointRW, kind, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "updateDeadline");
        return false;
    }
    *deadlineChanged = 0;
    return true;
}

/* After every match of a changed remote reader was re-evaluated: its data
 * is settled (the flag its re-announcement set is cleared), and the
 * writers waiting to copy it are woken. Every writer row is visited, since
 * a writer may wait for a remote reader it no longer matches. */
bool lmSettleRemoteReader(PRESPsService *service, const VRAKWeakReference *remoteReaderRef, const MIGRtpsGuid &guid,
                          VRAKWorker *worker) noexcept
{
    {
        // The inner scope closes the remote reader's row before the writer table is walked. If
        // opening it gives HANDLED there is no flag to clear, but the walk still runs, so writers
        // waiting for that remote reader are woken too. FAILED returns before the walk.
        LinkPairCursors c;
        LinkRemoteReaderSide r;
        const LinkOpen open = linkOpenRemoteReader(service, &c, remoteReaderRef, &r, worker);
        if (open == LinkOpen::FAILED) return false;
        // Cleared before the writers are woken, so the row no longer carries the mark of an update
        // in progress when they resume.
        if (open == LinkOpen::READY) r.rw->endpoint.propertyUpdateInProgress = 0;
    }
    VRAKCursor *cursor = nullptr;
    if (!linkStartCursor(service->writerCursor, &cursor, false, PRES_PS_SERVICE_WRITER_TABLE, WALK_REMOTE_READER,
                         worker)) {
        if (cursor != nullptr) VRAKCursor_finish(cursor);
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WALK_REMOTE_READER, ORX_LOG_ANY_FAILURE_s,
                              "unblock writers waiting for matched subscription data");
        return false;
    }
    for (VRAKCursor_gotoTopFnc(cursor); VRAKCursor_gotoNextFnc(cursor);) {
        auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        // A writer row that cannot be opened is passed over and the walk goes on. One unreachable
        // row does not keep the remaining writers waiting, and it does not make the result false.
        if (rw == nullptr) continue;
        // The entity pointer is tested before its state is read, because a row can be without an
        // entity. Writers in any state other than enabled are not woken here.
        if (rw->entity != nullptr && rw->entity->state == PRES_PS_ENTITY_STATE_ENABLED) {
            PRESPsService_unblockWritersWaitingForMatchedSubscriptionData(service, rw, &guid, worker);
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return true;
}

/* The matches of the writer match table that take accepts, each
 * re-evaluated. A failure logs the pair under method. */
template <typename Take>
int32_t lmWalkWriterMatches(PRESPsService *service, const char *method, int32_t localWriterChanged, Take take,
                            VRAKWorker *worker) noexcept
{
    // The key is tested first since it is cheap; the read-write area is copied only for matches
    // the caller wants. Copying keeps no area open while references are collected. Destroyed
    // matches are left out, and so are mismatched ones, because lmWriterTypes would keep their
    // stored verdict and not compare again.
    auto takeLive = [&](VRAKCursor *cursor) {
        const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr || !take(*key)) return false;
        PRESPsServiceMatchingRW rw;
        if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0)) return false;
        return rw._state != PRES_PS_MATCH_STATE_DESTROYED && rw.typeMatchState != PRES_PS_TYPE_MISMATCH;
    };
    // True means the walk has nothing to complain about for this match: it was re-evaluated or it
    // is gone. False stands for a read or a re-evaluation that failed.
    auto visit = [&](const VRAKWeakReference &matchRef) {
        /* The pair is read before: a failed re-evaluation may have removed
         * the match. */
        PRESPsServiceMatchingKey failed;
        PRESPsServiceMatchingRO ro;
        memset(&failed, 0, sizeof(failed));
        const MatchRead read = lmReadMatch(service->writerMatchingCursor, PRES_PS_SERVICE_WRITER_MATCHING_TABLE,
                                           &matchRef, &failed, &ro, method, worker);
        if (read != MatchRead::FOUND) return read == MatchRead::GONE;
        if (PRESPsService_modifyLinkFromLocalWriterToRemoteReader(service, &matchRef, localWriterChanged, worker))
            return true;
        // The match key holds just the object id of the local endpoint. Its full GUID in the log
        // is put together from the participant's host, application and instance ids and that
        // object id.
        const MIGRtpsGuid &p = service->core.participant->guid;
        const MIGRtpsGuid &g = failed.remoteGuid;
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, PRES_LOG_PS_SERVICE_ENDPOINTS_INFO_xxxxxxxxs, p.hostId,
                              p.appId, p.instanceId, failed.localObjectId, g.hostId, g.appId, g.instanceId, g.objectId,
                              "failed to update link from local writer to remote reader");
        return false;
    };
    return linkSweep(service->writerMatchingCursor, PRES_PS_SERVICE_WRITER_MATCHING_TABLE, method, takeLive, visit,
                     worker);
}

} // namespace

int32_t PRESPsService_modifyLocalWriterInWrrTable(struct PRESPsService *service,
                                                  const struct VRAKWeakReference *writerRef,
                                                  struct VRAKWorker *worker) noexcept
{
    uint32_t objectId = 0;
    {
        // The block closes the writer's row before the walk starts. Each re-evaluation opens that
        // row again through linkOpenWriter, so holding it across the walk would have the same row
        // opened twice.
        LinkPairCursors c;
        LinkWriterSide w;
        const LinkOpen open = linkOpenWriter(service, &c, writerRef, &w, worker);
        if (open != LinkOpen::READY) return open == LinkOpen::HANDLED ? 1 : 0;
        objectId = w.ro->guid.objectId;
        // Done once, before any match is visited, while the row is open anyway. A failure returns
        // 0 with no match re-evaluated and the changed flag still set.
        if (!lmHandOnDeadline(service, w.rw, &w.rw->deadlineChanged, PRES_PS_DEADLINE_ENDPOINT_WRITER, WALK_WRITER,
                              worker))
            return 0;
    }
    // The object id is enough to pick the writer's matches, because the local endpoints in this
    // table belong to one participant. The argument 1 marks the change as the local writer's, so
    // matches whose compatibility did not change are not asserted again.
    return lmWalkWriterMatches(
        service, WALK_WRITER, 1, [&](const PRESPsServiceMatchingKey &key) { return key.localObjectId == objectId; },
        worker);
}

int32_t PRESPsService_modifyRemoteReaderInWrrTable(struct PRESPsService *service,
                                                   const struct VRAKWeakReference *remoteReaderRef,
                                                   struct VRAKWorker *worker) noexcept
{
    MIGRtpsGuid guid{};
    {
        LinkPairCursors c;
        LinkRemoteReaderSide r;
        const LinkOpen open = linkOpenRemoteReader(service, &c, remoteReaderRef, &r, worker);
        if (open != LinkOpen::READY) return open == LinkOpen::HANDLED ? 1 : 0;
        // The GUID is copied out because the walk compares it with each match key after the row
        // has been closed. It is also what the waiting writers are told at the end.
        guid = r.guid;
    }
    // The argument 0 says that the remote reader changed, so matches that stay compatible are
    // asserted again with its new settings. Settling comes after the walk and only if it worked:
    // the remote reader's data does not count as settled while one of its matches still has to be
    // re-evaluated.
    if (!lmWalkWriterMatches(
            service, WALK_REMOTE_READER, 0,
            [&](const PRESPsServiceMatchingKey &key) { return memcmp(&key.remoteGuid, &guid, sizeof(guid)) == 0; },
            worker))
        return 0;
    return lmSettleRemoteReader(service, remoteReaderRef, guid, worker) ? 1 : 0;
}

/* ---- The modify events ---- */

namespace {

/* Both modify events: the record's endpoint, by side and kind. */
int32_t lmOnModify(const ORXEventListener *listener, const ORXNtpTime *now, const ORXEventCookie *cookie,
                   bool localSide, VRAKWorker *worker) noexcept
{
    // The cast relies on the listener being the start of a PRESPsServiceEventListener record. The
    // two event functions may therefore be registered only through such records, not through a
    // plain ORXEventListener.
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    if (!service->core.enabled) return 0;
    const char *method = localSide ? ON_MODIFY_LOCAL : ON_MODIFY_REMOTE;
    // Runs before the exclusive area is entered, so matches still waiting to be swept are dealt
    // with ahead of the walk over the table.
    PRESPsService_runPendingMatchSweep(service, worker);
    /* Inside the service's area, as the remote endpoint assertions that
     * change the same rows. */
    VRAKExclusiveArea *area = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, area)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                   "table ea");
        return 0;
    }
    PRESPsServiceRemoteEndpointEventPayload record;
    // The cookie is plain bytes. Copying them into a typed record avoids reading the payload
    // through a pointer of the wrong type or alignment.
    memcpy(&record, cookie->u.bytes, sizeof(record));
    const int32_t kind = PRESPsService_remoteEndpointKind(record.objectId);
    const bool writer = kind == PRES_PS_REMOTE_KIND_WRITER;
    int32_t ok = 1;
    const char *name = nullptr;
    if (kind == PRES_PS_REMOTE_KIND_NONE) {
        name = "endpoint kind";
    } else if (localSide) {
        // The kind is that of the changed endpoint, and the side decides the table. A changed
        // local writer is walked in the writer match table, while a changed remote writer, in the
        // branch below, is walked in the reader match table, since its partners are local readers.
        name = writer ? "modifyLocalWriterInWrrTable" : "modifyLocalReaderInRrwTable";
        ok = writer ? PRESPsService_modifyLocalWriterInWrrTable(service, &record.recordRef, worker)
                    : PRESPsService_modifyLocalReaderInRrwTable(service, &record.recordRef, now, worker);
    } else {
        name = writer ? "modifyRemoteWriterInRrwTable" : "modifyRemoteReaderInWrrTable";
        ok = writer ? PRESPsService_modifyRemoteWriterInRrwTable(service, &record.recordRef, now, worker)
                    : PRESPsService_modifyRemoteReaderInWrrTable(service, &record.recordRef, worker);
    }
    if (!ok) PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, name);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, area)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                   "table ea");
    }
    // 0 on success and on failure alike: the event is not armed again. A failed re-evaluation is
    // logged above and is not retried from here.
    return 0;
}

} // namespace

int32_t PRESPsService_onModifyRemoteEndpointInMatchingTableEvent(const struct ORXEventListener *listener,
                                                                 struct ORXNtpTime *, struct ORXNtpTime *,
                                                                 const struct ORXNtpTime *now,
                                                                 const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                                 const struct ORXEventCookie *cookie,
                                                                 struct VRAKWorker *worker) noexcept
{
    return lmOnModify(listener, now, cookie, false, worker);
}

int32_t PRESPsService_onModifyLocalEndpointInMatchingTableEvent(const struct ORXEventListener *listener,
                                                                struct ORXNtpTime *, struct ORXNtpTime *,
                                                                const struct ORXNtpTime *now, const struct ORXNtpTime *,
                                                                const struct ORXNtpTime *,
                                                                const struct ORXEventCookie *cookie,
                                                                struct VRAKWorker *worker) noexcept
{
    return lmOnModify(listener, now, cookie, true, worker);
}

/* ---- Reader side ---- */

namespace {

const char *const MODIFY_RRW = "PRESPsService_modifyLinkFromLocalReaderToRemoteWriter";
const char *const UPDATE_SESSIONS = "PRESPsService_updateLocalReaderRemoteWriterMatches";
const char *const WALK_READER = "PRESPsService_modifyLocalReaderInRrwTable";
const char *const WALK_REMOTE_WRITER = "PRESPsService_modifyRemoteWriterInRrwTable";

/* What one reader/remote-writer re-evaluation found and decided. */
struct ReaderModify {
    PRESPsService *service;
    LinkPairCursors *c;
    LinkReaderSide r;
    LinkRemoteWriterSide w;
    // The type result of the pair as a whole. It is worked out once by lmReaderResult, and
    // lmSession then writes it into the record of each session it visits.
    int32_t types = PRES_PS_TYPE_UNDETERMINED;
    int32_t result = PRES_PS_MATCH_CHECK_FAILURE;
    bool pairCompatible = false; /* before the sessions */
    bool wasCompatible = false;  /* some session was linked */
    bool typeChanged = false;
    bool held = false;        /* a related endpoint goes first */
    bool countedLeft = false; /* the counted session was unlinked */
    int32_t countedOldState = 0;
    // Set when a session that is linked at the end already carries the counted flag.
    // lmUpdateSessions then leaves the flag where it is.
    bool representativeLinked = false;
    // -1 means that no session is linked. That one value tells lmReportReader whether the remote
    // writer is still matched, and otherwise it names the session that may take over the counted
    // flag.
    int32_t firstLinked = -1; /* the first session linked at the end */
    VRAKWorker *worker;
    /* Requested incompatible QoS is news: a linked session left, or the
     * types were resolved without linking having reported it already. */
    bool newIncompatibility = false;
};

/* The sessions of a remote writer this reader has records for: the
 * announced count, bounded by what the row was made for (its capacity)
 * and by the session bound, at least 1. */
int32_t lmSessionCount(const PRESPsServiceRemoteWriterRW *rw) noexcept
{
    // With 8 announced sessions and a capacity of 4, the result is 4, provided the session bound
    // is at least 4. An announced count of 0 gives 1, and a capacity of 0 is taken as 1, so
    // session 0 is visited in each case.
    int32_t n = rw->sessionCount;
    const int32_t capacity = rw->sessionCapacity > 0 ? rw->sessionCapacity : 1;
    if (n > capacity) n = capacity;
    if (n > PRES_PS_REMOTE_WRITER_SESSION_MAX) n = PRES_PS_REMOTE_WRITER_SESSION_MAX;
    return n > 0 ? n : 1;
}

/* The session step of a reader session (the match's cursor on it): with
 * security, no link while the match's key material is being exchanged
 * (the acknowledgement re-evaluates it). PRES_PS_MATCH_CHECK_COMPATIBLE
 * when it may be linked, _FAILURE (logged) when the run ends; *matchRef
 * gets the match's weak reference. */
int32_t lmSessionVerdict(ReaderModify &m, const PRESPsServiceMatchingKey &key, PRESPsServiceMatchingRW *match,
                         VRAKWeakReference *matchRef) noexcept
{
    // The weak reference is fetched first, even without security, because the callers pass it on
    // when they link or assert the session.
    if (!VRAKCursor_getWeakReference(m.c->match, nullptr, matchRef)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, m.worker, UPDATE_SESSIONS, VRAK_LOG_CURSOR_GET_WR_FAILURE_s,
                              PRES_PS_SERVICE_READER_MATCHING_TABLE);
        return PRES_PS_MATCH_CHECK_FAILURE;
    }
    if (m.service->core.interceptor == nullptr) return PRES_PS_MATCH_CHECK_COMPATIBLE;
    // Reverses the key that lmSession builds, where session j has the remote writer's object id
    // plus 256 times j. With a base of 0x1002 and a key of 0x1302 the difference is 0x300, or 768,
    // and the session is 3. The subtraction is unsigned, so it also holds if the addition wrapped.
    const int32_t session = (int32_t)((key.remoteGuid.objectId - m.w.guid.objectId) / 256u);
    return PRESPsService_checkReaderMatchSession(m.service, m.r.rw, &m.w.ro->endpoint, &key, session, match, matchRef,
                                                 m.worker);
}

/* A session not linked becomes linked; false only on a failure that ends
 * the run. */
bool lmLinkSession(ReaderModify &m, const PRESPsServiceMatchingKey &key, PRESPsServiceMatchingRW *match) noexcept
{
    VRAKWeakReference matchRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    const int32_t verdict = lmSessionVerdict(m, key, match, &matchRef);
    // True does not mean that the session was linked. A session held back, for example by a key
    // exchange, also returns true so that the others are still visited. The caller learns the
    // outcome from _isCompatible.
    if (verdict != PRES_PS_MATCH_CHECK_COMPATIBLE) return verdict != PRES_PS_MATCH_CHECK_FAILURE;
    const int32_t set = linkSetMatchCompatible(m.service, match, m.r.rw->relatedWriterGuid, m.w.ro->endpoint, key,
                                               UPDATE_SESSIONS, m.worker);
    if (set != PRES_PS_MATCH_CHECK_COMPATIBLE) return set != PRES_PS_MATCH_CHECK_FAILURE;
    // A link that cannot be made is a warning for this session alone. The flag set by
    // linkSetMatchCompatible is taken back, so the record does not read as linked, and the run
    // goes on.
    if (!linkSessionWriterInReader(m.service, m.r, m.w, key.remoteGuid, matchRef, match, m.worker)) {
        match->_isCompatible = 0;
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, m.worker, UPDATE_SESSIONS, ORX_LOG_ASSERT_FAILURE_s,
                              "compatible local reader remote session writer link state");
        return true;
    }
    match->_state = PRES_PS_MATCH_STATE_ALIVE;
    match->remoteWriterLinked = 1;
    // A new link never claims the counted flag itself. Which session carries it is settled after
    // the loop over the sessions, by lmMarkCounted, so that one remote writer is counted once.
    match->statusRepresentative = 0;
    // Adds this session to those the reader still awaits historical data from.
    // readerReleaseHistory takes it off again, so raising and releasing must be decided by the
    // same matchAwaitsHistory test.
    if (matchAwaitsHistory(match)) ++m.r.rw->pendingHistoricalWriterCount;
    return true;
}

/* A linked session leaves the reader; its record stays. false on a
 * failure that ends the run; *held when a related endpoint goes first. */
bool lmUnlinkSession(ReaderModify &m, const PRESPsServiceMatchingKey &key, PRESPsServiceMatchingRW *match) noexcept
{
    int32_t mustWait = 0;
    if (!PRESPsServiceLink_checkIfMatchCanBeRemoved(m.service, &mustWait, m.c->match, match, 1, 0, 0, m.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, m.worker, UPDATE_SESSIONS, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "link removal status");
        return false;
    }
    // The session stays linked and held stops the loop in lmUpdateSessions. The result is true
    // because waiting for a related endpoint is not a failure.
    if (mustWait) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, m.worker, UPDATE_SESSIONS, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                   "%s", "skipping match, removing related endpoint first");
        m.held = true;
        return true;
    }
    // The unlink gets the record while it still holds its old state and service mask. The resets
    // follow further down, once the old state has also been saved for the report.
    matchUnlinkFromLocalReader(m.service, key, match, m.r.rw, m.worker);
    const bool alive = match->_state == PRES_PS_MATCH_STATE_ALIVE;
    // The state is remembered along with the fact that the counted session left. lmReportReader
    // needs it to choose the change it reports, and by then the record holds NEVER_LINKED.
    if (match->statusRepresentative) {
        m.countedLeft = true;
        m.countedOldState = match->_state;
    }
    match->_state = PRES_PS_MATCH_STATE_NEVER_LINKED;
    match->_isCompatible = 0;
    match->serviceMask = 0;
    match->remoteWriterLinked = 0;
    match->statusRepresentative = 0;
    // A session that was not alive, or that awaits no history, gives true straight away. Otherwise
    // it is taken off the reader's count of pending historical writers, and false means that
    // waking the waiting reader failed. alive was sampled before the state was overwritten.
    return !alive || !matchAwaitsHistory(match) || readerReleaseHistory(m.r.rw, UPDATE_SESSIONS, m.worker);
}

/* A linked session that stays compatible: the session step again (key
 * material now being exchanged holds it back), then the protocol reader
 * asserted again so that it takes the remote writer's new settings; its
 * queues stay. A session held back or refused leaves the reader. false on
 * a failure that ends the run. */
bool lmRelinkSession(ReaderModify &m, const PRESPsServiceMatchingKey &key, PRESPsServiceMatchingRW *match) noexcept
{
    VRAKWeakReference matchRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    const int32_t verdict = lmSessionVerdict(m, key, match, &matchRef);
    if (verdict == PRES_PS_MATCH_CHECK_FAILURE) return false;
    // The session was linked and now may not be, for instance because new key material is being
    // exchanged. It leaves the reader like an incompatible one, while its record stays for a later
    // re-evaluation.
    if (verdict != PRES_PS_MATCH_CHECK_COMPATIBLE) return lmUnlinkSession(m, key, match);
    const int32_t set = linkSetMatchCompatible(m.service, match, m.r.rw->relatedWriterGuid, m.w.ro->endpoint, key,
                                               UPDATE_SESSIONS, m.worker);
    if (set == PRES_PS_MATCH_CHECK_FAILURE) return false;
    if (set != PRES_PS_MATCH_CHECK_COMPATIBLE) {
        // linkSetMatchCompatible may have changed the flag. It is set again because
        // lmUnlinkSession can find that a related endpoint goes first and leave the session
        // linked, and the record then has to say so.
        match->_isCompatible = 1; /* still linked until it leaves */
        return lmUnlinkSession(m, key, match);
    }
    if (linkReassertSessionWriterInReader(m.service, m.r, m.w, key.remoteGuid, matchRef, match, m.worker)) return true;
    PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, m.worker, UPDATE_SESSIONS, ORX_LOG_ASSERT_FAILURE_s,
                          "compatible local reader remote session writer link state");
    match->_isCompatible = 1; /* still linked until it leaves */
    return lmUnlinkSession(m, key, match);
}

/* Session j: found, compared with the pair's result, linked, unlinked or
 * removed. false ends the run with a failure. */
bool lmSession(ReaderModify &m, int32_t j) noexcept
{
    PRESPsServiceMatchingKey key;
    memset(&key, 0, sizeof(key));
    // Session j is found under the remote writer's GUID with 256 times j added to the object id.
    // For a base of 0x1002, session 2 is looked up as 0x1202, and session 0 has the remote
    // writer's own GUID.
    key.remoteGuid = m.w.guid;
    key.remoteGuid.objectId += 256u * (uint32_t)j;
    key.localObjectId = m.r.rw->entity->guid.objectId;
    // Each session up to lmSessionCount must have a record. Unlike the writer side, where a match
    // that is gone counts as handled, a missing record here fails the run.
    if (!VRAKCursor_gotoKeyEqual(m.c->match, nullptr, &key)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, m.worker, UPDATE_SESSIONS, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                              "look up matched session writer");
        return false;
    }
    auto *match = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(m.c->match, nullptr));
    if (match == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, m.worker, UPDATE_SESSIONS, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_READER_MATCHING_TABLE);
        return false;
    }
    const bool saved = match->_isCompatible != 0;
    m.wasCompatible = m.wasCompatible || saved;
    // A linked session whose pair no longer fits is news. lmReportReader uses this mark to count
    // the incompatible QoS once for the pair rather than once for each session.
    if (saved && !m.pairCompatible) m.newIncompatibility = true;
    // The old type state has to be compared before it is overwritten below. A record that goes
    // from undetermined to matching marks a new incompatibility only if
    // typesUndeterminedAndIncompatible is 0, that is, if linking has not reported it already.
    if (match->typeMatchState != m.types) {
        m.typeChanged = true;
        if (match->typeMatchState == PRES_PS_TYPE_UNDETERMINED && !match->typesUndeterminedAndIncompatible) {
            m.newIncompatibility = true;
        }
    }
    match->typeMatchState = m.types;
    bool ok = true;
    if (m.result == PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH) {
        /* Inconsistent types: the record goes (a counted session reports
         * its remote writer gone as it leaves). */
        if (saved && match->_state == PRES_PS_MATCH_STATE_ALIVE && matchAwaitsHistory(match)) {
            ok = readerReleaseHistory(m.r.rw, UPDATE_SESSIONS, m.worker);
        }
        // The history count is released before this point because it reads the match, and the
        // pointer may not be used once the area is finished. The removal then works from the key
        // and the cursor.
        VRAKCursor_finishReadWriteArea(m.c->match);
        (void)PRESPsService_removeMatchRecordWithCursor(m.service, &key, m.c->match, 0, m.worker);
        return ok;
    }
    if (m.pairCompatible) {
        // A session that was linked is asserted again and one that was not is linked. If the pair
        // is not compatible, a linked session is unlinked and an unlinked one is left as it is.
        ok = saved ? lmRelinkSession(m, key, match) : lmLinkSession(m, key, match);
    } else if (saved) {
        ok = lmUnlinkSession(m, key, match);
    }
    // Read from the record and not from ok, since the steps above also return true for a session
    // they left unlinked. Sessions are visited in ascending order, so firstLinked keeps the lowest
    // linked one.
    if (match->_isCompatible) {
        if (m.firstLinked < 0) m.firstLinked = j;
        if (match->statusRepresentative) m.representativeLinked = true;
    }
    VRAKCursor_finishReadWriteArea(m.c->match);
    return ok;
}

/* Puts the counted flag on the first linked session. */
bool lmMarkCounted(ReaderModify &m) noexcept
{
    PRESPsServiceMatchingKey key;
    memset(&key, 0, sizeof(key));
    key.remoteGuid = m.w.guid;
    key.remoteGuid.objectId += 256u * (uint32_t)m.firstLinked;
    key.localObjectId = m.r.rw->entity->guid.objectId;
    // Stays null both when the record is not found and when its area cannot be opened, so the one
    // test below covers the two failures. The caller must have made sure that firstLinked is not
    // negative, as the key is built from it.
    PRESPsServiceMatchingRW *match = nullptr;
    if (VRAKCursor_gotoKeyEqual(m.c->match, nullptr, &key)) {
        match = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(m.c->match, nullptr));
    }
    if (match == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, m.worker, UPDATE_SESSIONS, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_READER_MATCHING_TABLE);
        return false;
    }
    match->statusRepresentative = 1;
    VRAKCursor_finishReadWriteArea(m.c->match);
    return true;
}

/* The sessions of the pair, then where the counted flag goes. */
bool lmUpdateSessions(ReaderModify &m) noexcept
{
    if (!linkStartCursor(m.service->readerMatchingCursor, &m.c->match, true, PRES_PS_SERVICE_READER_MATCHING_TABLE,
                         UPDATE_SESSIONS, m.worker))
        return false;
    const int32_t sessions = lmSessionCount(m.w.rw);
    // The loop ends as soon as a session is held by a related endpoint. A session that fails ends
    // the run at once, and no status is reported then.
    for (int32_t j = 0; j < sessions && !m.held; ++j) {
        if (!lmSession(m, j)) return false;
    }
    // The flag moves only if sessions are linked and none of them carries it. Suppose sessions 0
    // and 1 were linked with the flag on 0, and session 0 leaves: firstLinked is 1,
    // representativeLinked is false, and session 1 is marked.
    if (m.held || m.firstLinked < 0 || m.representativeLinked) return true;
    return lmMarkCounted(m);
}

void lmLogReaderPair(const ReaderModify &m, uint32_t level, const ORXLogMessage *tmpl, const char *text) noexcept
{
    const MIGRtpsGuid &g = m.w.guid, &l = m.r.rw->entity->guid;
    PRESPsServiceCore_logParam(level, m.worker, MODIFY_RRW, tmpl, text, linkKindName(g.objectId), g.hostId, g.appId,
                               g.instanceId, g.objectId, linkKindName(l.objectId), l.hostId, l.appId, l.instanceId,
                               l.objectId);
}

/* The statuses after the sessions: the remote writer counts once. */
int32_t lmReportReader(ReaderModify &m) noexcept
{
    const bool nowLinked = m.firstLinked >= 0;
    const MIGRtpsGuid &local = m.r.rw->entity->guid;
    if (nowLinked) {
        /* The counted flag moved to another session: nothing to report. */
        if (m.representativeLinked || m.countedLeft) {
            if (m.wasCompatible) {
                lmLogReaderPair(m, ORX_LOG_BIT_DEBUG, ORX_LOG_UPDATE_TEMPLATE,
                                "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) updated match with local %s (GUID: "
                                "0x%08X,0x%08X,0x%08X:0x%08X).\n");
            }
            return 1;
        }
        PRESPsService_updateLocalReaderMatchStatus(m.service, m.r.rw, &m.w.guid, PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE,
                                                   m.worker);
        linkReportMatchedPair(m.service, m.w.guid, local, MODIFY_RRW, m.worker);
        return 1;
    }
    // Nothing is linked now, nothing was linked before and the types are as they were. Without
    // this exit, each re-evaluation of such a pair would go through the incompatibility reports
    // again.
    if (!m.wasCompatible && !m.typeChanged) return 1;
    int32_t ok = 1;
    if (m.result == PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS && m.newIncompatibility) {
        /* Counted now that it is news (the check before the sessions did
         * not count it). */
        (void)linkCheckReaderPair(m.service, m.r, m.w, 1, m.worker);
        (void)deliverRequestedIncompatibleQos(m.r.rw, m.worker);
    }
    // A topic that cannot be counted makes the result 0, but the remaining reports still run. The
    // sessions have already changed by now, and the reader's status must follow them.
    if (m.result == PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH &&
        !linkCountInconsistentTopic(m.service, &m.w.rw->endpoint, &m.r.rw->entity->topicRef, MODIFY_RRW,
                                    LinkCountFailure::update, m.worker)) {
        ok = 0;
    }
    // Reached with no session left to take over the flag, so the remote writer leaves the matched
    // status. Sessions removed for mismatching types do not set countedLeft, since lmSession
    // removes their records without calling lmUnlinkSession.
    if (m.countedLeft) {
        const bool alive = m.countedOldState == PRES_PS_MATCH_STATE_ALIVE;
        PRESPsService_updateLocalReaderMatchStatus(
            m.service, m.r.rw, &m.w.guid,
            alive ? PRES_PS_MATCH_STATE_CHANGE_ACTIVE_DELETED : PRES_PS_MATCH_STATE_CHANGE_INACTIVE_DROPPED, m.worker);
        const MIGRtpsGuid &g = m.w.guid;
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, m.worker, MODIFY_RRW, PRES_LOG_PS_SERVICE_LIVELINESS_CHANGE_sssg,
                              "local reader", alive ? "ACTIVE_DELETED" : "INACTIVE_DROPPED", "remote writer", g.hostId,
                              g.appId, g.instanceId, g.objectId);
        PRESPsService_notifyStatusListenerUnmatched(m.service, &local, &m.w.guid, m.worker);
    }
    if (m.wasCompatible) {
        lmLogReaderPair(m, ORX_LOG_BIT_REMOTE, ORX_LOG_UNMATCH_TEMPLATE,
                        "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) has become incompatible with local %s (GUID: "
                        "0x%08X,0x%08X,0x%08X:0x%08X). Removing match.\n");
    }
    return ok;
}

/* The pair's type match and compatibility, before the sessions. */
bool lmReaderResult(ReaderModify &m) noexcept
{
    // The types are compared on each run, unlike on the writer side, where the state stored in the
    // match is reused. No session record is open at this point, and the result is written to the
    // sessions later.
    m.types = linkReaderPairTypeMatch(m.service, m.r, m.w, m.worker);
    if (m.types == PRES_PS_TYPE_FAILURE) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, m.worker, MODIFY_RRW, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                   "failed to compare types: not compatible for now");
        m.types = PRES_PS_TYPE_UNDETERMINED;
    }
    if (m.types == PRES_PS_TYPE_MISMATCH) {
        m.result = PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH;
        return true;
    }
    /* Counted only once it proves news (lmReportReader). */
    m.result = linkCheckReaderPair(m.service, m.r, m.w, 0, m.worker);
    if (m.result == PRES_PS_MATCH_CHECK_FAILURE) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, m.worker, MODIFY_RRW, ORX_LOG_ANY_FAILURE_s,
                              "check local reader to remote writer compatibility");
        return false;
    }
    // Compatible QoS with undetermined types leaves this false while result stays COMPATIBLE.
    // Linked sessions then leave, yet neither incompatible QoS nor an inconsistent topic is
    // reported.
    m.pairCompatible = m.result == PRES_PS_MATCH_CHECK_COMPATIBLE && m.types == PRES_PS_TYPE_MATCH;
    return true;
}

} // namespace

// One call covers the whole pair: the reader, the remote writer and its sessions. The pair is
// judged once, the sessions are brought into line with that verdict, and the reader's status is
// reported last, when it is known which sessions remained linked.
int32_t PRESPsService_modifyLinkFromLocalReaderToRemoteWriter(struct PRESPsService *service, int32_t *conditionsChanged,
                                                              int32_t *indexConditionsChanged,
                                                              const struct VRAKWeakReference *readerRef,
                                                              const struct VRAKWeakReference *remoteWriterRef,
                                                              const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                              struct VRAKWorker *worker) noexcept
{
    // Both outputs are optional. lmWalkReaderMatches passes null for them.
    if (conditionsChanged != nullptr) *conditionsChanged = 0;
    if (indexConditionsChanged != nullptr) *indexConditionsChanged = 0;
    LinkDiscoveryCategory category(worker);
    LinkPairCursors c;
    // Initialized by position in declaration order, up to worker; newIncompatibility follows it
    // and takes its default. A new member in between means a new value in this list.
    ReaderModify m{service,
                   &c,
                   {},
                   {},
                   PRES_PS_TYPE_UNDETERMINED,
                   PRES_PS_MATCH_CHECK_FAILURE,
                   false,
                   false,
                   false,
                   false,
                   false,
                   0,
                   false,
                   -1,
                   worker};
    // The reader's row is opened first, then the remote writer's, and the match table last, in
    // lmUpdateSessions. This is the order of the writer side as well: local endpoint, remote
    // endpoint, match.
    const LinkOpen reader = linkOpenReader(service, &c, readerRef, &m.r, worker);
    if (reader != LinkOpen::READY) return reader == LinkOpen::HANDLED ? 1 : 0;
    const LinkOpen remote = linkOpenRemoteWriter(service, &c, remoteWriterRef, &m.w, worker);
    if (remote != LinkOpen::READY) return remote == LinkOpen::HANDLED ? 1 : 0;
    LinkActivity activity;
    const LinkActivityNames none = {nullptr, 0, nullptr, 0};
    // A reader row can come without its read-only part. The activity then gets empty name lists in
    // place of a read through a null pointer.
    const LinkActivityNames local = m.r.ro != nullptr ? LinkActivityNames{m.r.ro->topicNames, m.r.ro->topicNameCount,
                                                                          m.r.ro->typeNames, m.r.ro->typeNameCount}
                                                      : none;
    const LinkActivityNames other = {m.w.ro->endpoint.topicNames, m.w.ro->endpoint.topicNameCount,
                                     m.w.ro->endpoint.typeNames, m.w.ro->endpoint.typeNameCount};
    if (!activity.push(service, m.r.rw->entity->guid, false, local, m.w.guid, other, MODIFY_RRW, worker, true))
        return 0;
    if (!lmReaderResult(m)) return 0;
    if (!lmUpdateSessions(m)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, MODIFY_RRW, ORX_LOG_ANY_FAILURE_s,
                              "update local reader remote writer matches");
        return 0;
    }
    // A related endpoint has to be removed first, so no status is reported for this pair in this
    // run. It counts as success.
    if (m.held) return 1;
    return lmReportReader(m);
}

/* ---- Reader-side walks ---- */

namespace {

/* Every session-0 match that take accepts, as (reader, remote writer). */
template <typename Take>
int32_t lmWalkReaderMatches(PRESPsService *service, const char *method, const ORXNtpTime *eventTime, Take take,
                            VRAKWorker *worker) noexcept
{
    auto takeLive = [&](VRAKCursor *cursor) {
        const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursor));
        const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        // One re-evaluation handles all sessions of a pair, so a single record per pair is taken.
        // With three sessions, accepting each record would re-evaluate the same pair three times.
        // The record chosen is that of session 0, whose key holds the remote writer's own GUID.
        if (key == nullptr || ro == nullptr || ro->remoteSessionId != 0 || !take(*key)) return false;
        PRESPsServiceMatchingRW rw;
        if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0)) return false;
        return rw._state != PRES_PS_MATCH_STATE_DESTROYED && rw.typeMatchState != PRES_PS_TYPE_MISMATCH;
    };
    auto visit = [&](const VRAKWeakReference &matchRef) {
        PRESPsServiceMatchingKey key;
        PRESPsServiceMatchingRO ro;
        const MatchRead read = lmReadMatch(service->readerMatchingCursor, PRES_PS_SERVICE_READER_MATCHING_TABLE,
                                           &matchRef, &key, &ro, method, worker);
        if (read != MatchRead::FOUND) return read == MatchRead::GONE;
        // The pair is named by its two endpoint references from the read-only copy, not by the
        // match. The session records are looked up anew inside the call, by key.
        if (PRESPsService_modifyLinkFromLocalReaderToRemoteWriter(service, nullptr, nullptr, &ro.localEndpointRef,
                                                                  &ro.remoteEndpointRef, eventTime, eventTime, worker))
            return true;
        const MIGRtpsGuid &p = service->core.participant->guid;
        const MIGRtpsGuid &g = key.remoteGuid;
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, PRES_LOG_PS_SERVICE_ENDPOINTS_INFO_xxxxxxxxs, p.hostId,
                              p.appId, p.instanceId, key.localObjectId, g.hostId, g.appId, g.instanceId, g.objectId,
                              "failed to update link from local reader to remote writer");
        return false;
    };
    return linkSweep(service->readerMatchingCursor, PRES_PS_SERVICE_READER_MATCHING_TABLE, method, takeLive, visit,
                     worker);
}

} // namespace

int32_t PRESPsService_modifyLocalReaderInRrwTable(struct PRESPsService *service,
                                                  const struct VRAKWeakReference *readerRef,
                                                  const struct ORXNtpTime *eventTime,
                                                  struct VRAKWorker *worker) noexcept
{
    uint32_t objectId = 0;
    {
        // The reader's row is closed at the end of this block, before the walk, because each
        // re-evaluation opens it again through linkOpenReader. The object id is copied out for the
        // comparison with the match keys.
        LinkPairCursors c;
        LinkReaderSide r;
        const LinkOpen open = linkOpenReader(service, &c, readerRef, &r, worker);
        if (open != LinkOpen::READY) return open == LinkOpen::HANDLED ? 1 : 0;
        objectId = r.rw->entity->guid.objectId;
        if (!lmHandOnDeadline(service, r.rw, &r.rw->deadlineChanged, PRES_PS_DEADLINE_ENDPOINT_READER, WALK_READER,
                              worker))
            return 0;
    }
    return lmWalkReaderMatches(
        service, WALK_READER, eventTime,
        [&](const PRESPsServiceMatchingKey &key) { return key.localObjectId == objectId; }, worker);
}

int32_t PRESPsService_modifyRemoteWriterInRrwTable(struct PRESPsService *service,
                                                   const struct VRAKWeakReference *remoteWriterRef,
                                                   const struct ORXNtpTime *eventTime,
                                                   struct VRAKWorker *worker) noexcept
{
    MIGRtpsGuid guid{};
    {
        LinkPairCursors c;
        LinkRemoteWriterSide w;
        const LinkOpen open = linkOpenRemoteWriter(service, &c, remoteWriterRef, &w, worker);
        if (open != LinkOpen::READY) return open == LinkOpen::HANDLED ? 1 : 0;
        guid = w.guid;
    }
    // The comparison takes in the whole GUID, object id included. It works because the walk looks
    // at session 0 only; the records of the other sessions have a different object id and would
    // not be equal.
    return lmWalkReaderMatches(
        service, WALK_REMOTE_WRITER, eventTime,
        [&](const PRESPsServiceMatchingKey &key) { return memcmp(&key.remoteGuid, &guid, sizeof(guid)) == 0; }, worker);
}

/* ---- The historical wait of a reader session (PsServiceLink_impl.h) ---- */
bool zeph::pres::detail::matchAwaitsHistory(const PRESPsServiceMatchingRW *match) noexcept
{
    // A session that was not counted for the historical wait, or was excluded from it, does not
    // hold the reader back, whatever its sequence numbers are.
    if (!match->historicalWaitCounted || match->historicalWaitExcluded) return false;
    const VRAKSequenceNumber unknown = {-1, 0xFFFFFFFFu};
    // As long as the last historical number is unknown the session is still awaited, since there
    // is nothing to measure progress against.
    if (VRAKSequenceNumber_compareValues(&match->historicalLastSn, &unknown) == 0) return true;
    // The wait lasts until the first uncommitted number has passed the last historical one. With a
    // last number of 10, a first uncommitted number of 10 still waits, and 11 ends the wait.
    return VRAKSequenceNumber_compareValues(&match->firstUncommittedSn, &match->historicalLastSn) <= 0;
}

bool zeph::pres::detail::readerReleaseHistory(PRESPsServiceReaderRW *readerRW, const char *method,
                                              VRAKWorker *worker) noexcept
{
    // Keeps the count from dropping below zero when a release comes with nothing pending.
    if (readerRW->pendingHistoricalWriterCount <= 0) return true;
    // Only the step from 1 to 0 gives the semaphore: with two pending writers the first release
    // leaves 1 and returns true, and the second one wakes the waiter. Without a semaphore there is
    // nobody to wake and the count alone is kept.
    if (--readerRW->pendingHistoricalWriterCount != 0 || readerRW->historicalDataSemaphore == nullptr) return true;
    if (ORXOsapiSemaphore_give(readerRW->historicalDataSemaphore) == ORX_OSAPI_SEMAPHORE_STATUS_OK) return true;
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    return false;
}
/* ---- end ---- */

/* ---- A writer match unlinked with its record kept (PsServiceLink_impl.h) ---- */
void zeph::pres::detail::unlinkWriterMatchRecord(PRESPsService *service, const PRESPsServiceMatchingKey &key,
                                                 PRESPsServiceMatchingRW *match, PRESPsServiceWriterRW *writer,
                                                 int32_t *oldState, bool *counted, VRAKWorker *worker) noexcept
{
    // The match is unlinked from the writer while its record still holds the old service mask,
    // session states and filter index. Clearing these first would leave the unlink with nothing to
    // go by.
    matchUnlinkFromLocalWriter(service, key, match, writer, worker);
    PRESPsService_dropMatchFilter(service, match, worker);
    // The index is given back to the writer before the field is set to PRES_PS_FILTER_INDEX_NONE,
    // as the release reads it from the record. Resetting it afterwards keeps a second unlink from
    // returning the same index again.
    PRESPsServiceWriterRW_releaseFilterIndex(writer, match->filterIndex);
    match->filterIndex = PRES_PS_FILTER_INDEX_NONE;
    match->serviceMask = 0;
    match->sessionStateCount = 0;
    match->linkedSessionMask = 0;
    *oldState = match->_state;
    *counted = match->statusRepresentative != 0;
    // The outputs above are taken before these resets, which would otherwise hide the old state
    // and the counted flag from the caller. The record then has the form of a match kept unlinked,
    // which a later re-evaluation can link again.
    match->_state = PRES_PS_MATCH_STATE_NEVER_LINKED;
    match->statusRepresentative = 0;
    match->_isCompatible = 0;
}
/* ---- end ---- */
