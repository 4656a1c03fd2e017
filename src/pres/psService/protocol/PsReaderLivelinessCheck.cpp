/* The reader liveliness check (PsReaderLivelinessCheck.h).
 *
 * Records: the walk reads "pres reader matching remote writer" rows on the
 * service's first match cursor, each remote writer row on the remote
 * writer cursor and each reader row on the reader cursor; all three are
 * started once per walk and finished on every exit. Match rows have no
 * area of their own: the local reader's area guards them, as it does for
 * the reader's sample and activity listeners and for the removal of a
 * match, so a match is read and changed here only inside it, and a
 * transition found here is applied once. */
#include "pres/psService/protocol/PsReaderLivelinessCheck.h"

#include <string.h>

#include "clock/Clock.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/psService/endpointOps/PsLivelinessMinimum.h"
#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "pres/psService/localEndpoint/PsNotAliveWriterPurge.h"
#include "pres/psService/records/PsReaderListeners_impl.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/localEndpoint/PsWriterLiveliness.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "vrak/table/Cursor.h"

namespace detail = zeph::pres::detail;

namespace {

constexpr const char *kRlcEvent = "PRESPsService_onReaderLivelinessEvent";

static_assert(sizeof(PRESPsServiceReaderLivelinessCookie) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");

/* The participant liveliness times last read, reused while consecutive
 * matches share the remote participant and the protection. */
struct RlcParticipantTimes {
    bool valid;
    bool readable;
    MIGRtpsGuidPrefix prefix;
    bool livelinessProtected;
    ORXNtpTime manual;
    ORXNtpTime automatic;
};

/* One walk: what every match step is handed. */
struct RlcWalk {
    PRESPsService *service;
    VRAKWorker *worker;
    ORXNtpTime now;        /* every decision */
    ORXNtpTime sampleTime; /* stamps the queue changes */
    VRAKCursor *matchCursor;
    VRAKCursor *writerCursor;
    VRAKCursor *readerCursor;
    RlcParticipantTimes times;
    /* When the next walk must judge a writer again: the earliest end of an
     * alive writer's finite lease, or now + the check period for a writer
     * whose state only a walk can change (not alive, not readable as
     * valid, a match not eligible yet); infinite when none. */
    ORXNtpTime due;
};

/* Keeps the earlier of the walk's due time and t. */
void rlcDueBy(RlcWalk &w, const ORXNtpTime &t) noexcept
{
    if (ORXNtpTime_compare(&t, &w.due) < 0) w.due = t;
}

/* The walk must judge again by now + the check period. */
void rlcPoll(RlcWalk &w) noexcept
{
    ORXNtpTime t;
    ORXNtpTime_add(&t, &w.now, &w.service->core.readerLivelinessCheckPeriod);
    rlcDueBy(w, t);
}

/* What the remote writer row tells the walk. */
struct RlcWriterView {
    PRESLivelinessQosPolicy liveliness;
    bool livelinessProtected;
    bool valid;
    ORXNtpTime lastActivity;
};

enum class RlcStep { next, fail };

bool rlcStartCursors(RlcWalk &w) noexcept
{
    PRESPsService *s = w.service;
    const struct {
        VRAKCursorPerWorker *perWorker;
        VRAKCursor **cursor;
        const char *table;
    } order[] = {{s->readerMatchingCursor, &w.matchCursor, PRES_PS_SERVICE_READER_MATCHING_TABLE},
                 {s->remoteWriterCursor, &w.writerCursor, PRES_PS_SERVICE_REMOTE_WRITER_TABLE},
                 {s->readerCursor, &w.readerCursor, PRES_PS_SERVICE_READER_TABLE}};
    for (const auto &c : order) {
        if (c.perWorker == nullptr ||
            !VRAKCursorPerWorker_assertAndStartCursorFnc(c.perWorker, c.cursor, nullptr, w.worker)) {
            *c.cursor = nullptr;
            PSR_LOG(ORX_LOG_BIT_ERROR, w.worker, kRlcEvent, VRAK_LOG_CURSOR_START_FAILURE_s, c.table);
            return false;
        }
    }
    return true;
}

void rlcFinishCursors(RlcWalk &w) noexcept
{
    VRAKCursor *const started[] = {w.readerCursor, w.writerCursor, w.matchCursor};
    for (VRAKCursor *c : started) {
        if (c != nullptr) VRAKCursor_finish(c);
    }
}

/* The remote writer of the match, read inside its area; false when it is
 * gone (logged at REMOTE level: the walk goes on) or unreadable (*failed). */
bool rlcReadWriter(RlcWalk &w, const VRAKWeakReference &ref, RlcWriterView *view, bool *failed) noexcept
{
    const char *table = PRES_PS_SERVICE_REMOTE_WRITER_TABLE;
    *failed = false;
    if (!VRAKCursor_gotoWeakReference(w.writerCursor, nullptr, &ref)) {
        PSR_LOG(ORX_LOG_BIT_REMOTE, w.worker, kRlcEvent, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        return false;
    }
    const auto *ro = static_cast<const PRESPsServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(w.writerCursor));
    auto *rw = ro != nullptr
                   ? static_cast<PRESPsServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(w.writerCursor, nullptr))
                   : nullptr;
    if (rw == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, w.worker, kRlcEvent,
                ro == nullptr ? VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s : VRAK_LOG_CURSOR_COPY_FAILURE_s, table);
        *failed = true;
        return false;
    }
    view->liveliness = ro->endpoint.livelinessQosPolicy;
    view->livelinessProtected = PRESPsService_isLivelinessProtected(ro->endpoint.securityProtectionInfo.bitmask) != 0;
    view->valid = rw->endpoint.state != 0;
    view->lastActivity = detail::loadLastActivity(&rw->lastActivityTime);
    VRAKCursor_finishReadWriteArea(w.writerCursor);
    return true;
}

/* The participant times of the match's remote participant (read anew only
 * when the participant or the protection differs from the last match's).
 * False when they cannot be read (logged once per participant). */
bool rlcParticipantTimes(RlcWalk &w, const MIGRtpsGuid &writer, bool livelinessProtected) noexcept
{
    RlcParticipantTimes &t = w.times;
    MIGRtpsGuidPrefix prefix;
    static_assert(sizeof(prefix) == 12, "the GUID prefix");
    memcpy(&prefix, &writer, sizeof(prefix));
    if (t.valid && t.livelinessProtected == livelinessProtected && memcmp(&t.prefix, &prefix, sizeof(prefix)) == 0) {
        return t.readable;
    }
    t.valid = true;
    t.prefix = prefix;
    t.livelinessProtected = livelinessProtected;
    t.readable = w.service->core.participant != nullptr && PRESParticipant_getLocalOrRemoteParticipantLivelinessTs(
                                                               w.service->core.participant, &t.manual, &t.automatic,
                                                               &prefix, livelinessProtected ? 1 : 0, w.worker) != 0;
    if (!t.readable) {
        PSR_LOG(ORX_LOG_BIT_ERROR, w.worker, kRlcEvent, ORX_LOG_ANY_FAILURE_s,
                "getLocalOrRemoteParticipantLivelinessTs");
    }
    return t.readable;
}

/* The state the writer's signs of life give at now; false when the
 * participant's times were needed and could not be read. */
bool rlcJudge(RlcWalk &w, const MIGRtpsGuid &writer, const RlcWriterView &v, int32_t *state,
              ORXNtpTime *expiry) noexcept
{
    ORXNtpTime since = {0, 0};
    const int32_t kind = v.liveliness.kind;
    if (kind == PRES_PS_LIVELINESS_AUTOMATIC || kind == PRES_PS_LIVELINESS_MANUAL_BY_PARTICIPANT) {
        if (!rlcParticipantTimes(w, writer, v.livelinessProtected)) return false;
    }
    ORXNtpTime elapsed = {0, 0};
    if (kind == PRES_PS_LIVELINESS_AUTOMATIC) {
        since = w.times.automatic;
    } else if (kind == PRES_PS_LIVELINESS_MANUAL_BY_PARTICIPANT) {
        since = ORXNtpTime_compare(&v.lastActivity, &w.times.manual) > 0 ? v.lastActivity : w.times.manual;
    } else if (kind == PRES_PS_LIVELINESS_MANUAL_BY_TOPIC) {
        since = v.lastActivity;
    } else {
        since = w.now;
    }
    ORXNtpTime_subtract(&elapsed, &w.now, &since);
    *state = ORXNtpTime_compare(&elapsed, &v.liveliness.leaseDuration) > 0 ? PRES_PS_MATCH_STATE_NOT_ALIVE
                                                                           : PRES_PS_MATCH_STATE_ALIVE;
    /* Alive up to since + lease inclusive: not alive one fraction later. */
    const ORXNtpTime fraction = {0, 1};
    ORXNtpTime_add(expiry, &since, &v.liveliness.leaseDuration);
    ORXNtpTime_add(expiry, expiry, &fraction);
    return true;
}

/* BECAME_INACTIVE in the reader's queues: every queue of the match loses
 * the writer; *changed when a queue changed, the read state and the
 * query-condition changes OR-ed into notice. */
void rlcInactivateQueues(RlcWalk &w, PRESPsServiceMatchingRW *match, PRESPsServiceReaderRW *reader,
                         detail::IntakeOutcome *notice) noexcept
{
    const bool unkeyed = detail::readerIsUnkeyed(reader);
    for (int32_t i = 0; i < match->writerQueues.count && i < PRES_PS_MATCH_WRITER_QUEUE_MAX; ++i) {
        void *entry = match->writerQueues.entries[i];
        if (entry == nullptr) continue;
        uint32_t mask = 0;
        uint32_t query[PRES_PS_READER_QUERY_STATE_WORDS] = {};
        int32_t changed = 0;
        if (unkeyed) {
            auto *q = static_cast<PRESPsReaderQueueRemoteWriterQueue *>(entry);
            if (q->queue == nullptr) continue;
            changed = PRESPsReaderQueue_inactivateRemoteWriterQueue(q->queue, q, &mask, query, &w.now, w.worker);
        } else {
            auto *q = static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(entry);
            if (q->collator == nullptr) continue;
            changed = PRESCstReaderCollator_inactivateRemoteWriterQueue(q->collator, q, &mask, query, &w.sampleTime,
                                                                        &w.now, w.worker);
        }
        notice->dataAvailable |= changed != 0 ? 1 : 0;
        notice->readState = mask;
        notice->queryStates[0] |= query[0];
        for (int32_t f = 1; f < PRES_PS_READER_QUERY_STATE_WORDS; ++f) {
            if ((query[0] & (1u << (f - 1))) != 0) notice->queryStates[f] = query[f];
        }
    }
}

/* The change applied to the reader's queues and historical-data wait
 * (reader and match areas held). False only when releasing the wait
 * failed (logged). */
bool rlcApplyToReader(RlcWalk &w, int32_t change, const PRESPsServiceMatchingRO &ro, PRESPsServiceMatchingRW *match,
                      PRESPsServiceReaderRW *reader, detail::IntakeOutcome *notice) noexcept
{
    const bool counted = ro.remoteSessionId == 0 && detail::matchAwaitsHistoricalData(match);
    if (change == PRES_PS_MATCH_STATE_CHANGE_BECAME_ACTIVE) {
        detail::activateMatchRemoteWriterQueues(match, reader, w.worker);
        if (counted) ++reader->pendingHistoricalWriterCount;
        return true;
    }
    if (counted && !detail::releaseHistoricalWait(reader, kRlcEvent, w.worker)) return false;
    rlcInactivateQueues(w, match, reader, notice);
    if (!detail::readerIsUnkeyed(reader) && !PRESPsService_schedulePurgeNotAliveWriters(w.service, reader, w.worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, w.worker, kRlcEvent, ORX_LOG_ADD_FAILURE_s, "purge event");
    }
    return true;
}

/* Data availability and the conditions of the queues' change, then the
 * liveliness-changed status (reader area held, match area left). */
void rlcNotify(RlcWalk &w, int32_t change, bool reports, const MIGRtpsGuid &writer, PRESPsServiceReaderRW *reader,
               detail::IntakeOutcome *notice) noexcept
{
    if (notice->dataAvailable != 0) {
        bool marked = false;
        PRESCstReaderCollator *collator = detail::readerIsUnkeyed(reader) ? nullptr : reader->collator;
        detail::notifyReaderChange(reader, notice, collator, w.sampleTime, w.now, false, true, &marked, w.worker);
        if (marked) detail::fireConditions(reader, w.worker);
    }
    if (!reports) return;
    if (change == PRES_PS_MATCH_STATE_CHANGE_BECAME_ACTIVE) {
        detail::reportBecameActive(w.service, reader, writer, kRlcEvent, w.worker);
        return;
    }
    PRESPsService_updateLocalReaderMatchStatus(w.service, reader, &writer, change, w.worker);
    PSR_LOG(ORX_LOG_BIT_LOCAL, w.worker, kRlcEvent, PRES_LOG_PS_SERVICE_LIVELINESS_CHANGE_sssg, "local reader",
            PRESPsServiceMatchStateChange_toString(change), "remote writer", writer.hostId, writer.appId,
            writer.instanceId, writer.objectId);
}

/* The reader of the match at the walk's match cursor, its area entered
 * (the reader cursor on it); null when it is gone (logged at LOCAL level:
 * its matches go with it) or cannot be opened (*failed, logged). */
PRESPsServiceReaderRW *rlcEnterReader(RlcWalk &w, const PRESPsServiceMatchingRO &ro, bool *failed) noexcept
{
    const char *table = PRES_PS_SERVICE_READER_TABLE;
    *failed = false;
    if (!VRAKCursor_gotoWeakReference(w.readerCursor, nullptr, &ro.localEndpointRef)) {
        PSR_LOG(ORX_LOG_BIT_LOCAL, w.worker, kRlcEvent, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        return nullptr;
    }
    auto *reader = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(w.readerCursor, nullptr));
    if (reader == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, w.worker, kRlcEvent, ORX_LOG_GET_FAILURE_s, table);
        *failed = true;
    }
    return reader;
}

/* The match at the walk's match cursor, opened inside its reader's area
 * (held by the caller); null when it was removed meanwhile or cannot be
 * opened (*failed, logged). */
PRESPsServiceMatchingRW *rlcOpenMatch(RlcWalk &w, bool *failed) noexcept
{
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    auto *match = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteAreaSafe(w.matchCursor, &reason));
    *failed = match == nullptr && reason != VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED;
    if (*failed) {
        PSR_LOG(ORX_LOG_BIT_ERROR, w.worker, kRlcEvent, ORX_LOG_GET_FAILURE_s, PRES_PS_SERVICE_READER_MATCHING_TABLE);
    }
    return match;
}

/* What the walk reads of a match before judging it. */
struct RlcMatchView {
    bool eligible;
    int32_t state;
};

/* The match's eligibility and state, read inside the reader's area.
 * False when the reader or the match is gone (the walk goes on) or
 * unreadable (*failed). */
bool rlcReadMatch(RlcWalk &w, const PRESPsServiceMatchingRO &ro, RlcMatchView *view, bool *failed) noexcept
{
    if (rlcEnterReader(w, ro, failed) == nullptr) return false;
    const PRESPsServiceMatchingRW *match = rlcOpenMatch(w, failed);
    if (match != nullptr) {
        view->eligible = match->_isCompatible != 0 && (match->_state & PRES_PS_MATCH_STATE_NEVER_LINKED) == 0 &&
                         match->serviceMask != 0;
        view->state = match->_state;
        VRAKCursor_finishReadWriteArea(w.matchCursor);
    }
    VRAKCursor_finishReadWriteArea(w.readerCursor);
    return match != nullptr;
}

/* The change judged for the match at the walk's match cursor, applied
 * inside the reader's area when the match is still there in the state it
 * was judged from (a listener or a removal may have come between); the
 * match is finished before the listeners run, the reader after them. */
RlcStep rlcChangeMatch(RlcWalk &w, const PRESPsServiceMatchingKey &key, const PRESPsServiceMatchingRO &ro,
                       int32_t judgedFrom, int32_t newState) noexcept
{
    bool failed = false;
    PRESPsServiceReaderRW *reader = rlcEnterReader(w, ro, &failed);
    if (reader == nullptr) return failed ? RlcStep::fail : RlcStep::next;
    PRESPsServiceMatchingRW *match = rlcOpenMatch(w, &failed);
    if (match == nullptr || match->_state != judgedFrom) {
        if (match != nullptr) VRAKCursor_finishReadWriteArea(w.matchCursor);
        VRAKCursor_finishReadWriteArea(w.readerCursor);
        return failed ? RlcStep::fail : RlcStep::next;
    }
    const bool reports = match->statusRepresentative != 0;
    const int32_t change = newState == PRES_PS_MATCH_STATE_ALIVE ? PRES_PS_MATCH_STATE_CHANGE_BECAME_ACTIVE
                                                                 : PRES_PS_MATCH_STATE_CHANGE_BECAME_INACTIVE;
    match->_state = newState;
    RlcStep step = RlcStep::next;
    if (reader->entity != nullptr && reader->entity->state == PRES_PS_ENTITY_STATE_ENABLED) {
        detail::IntakeOutcome notice;
        memset(&notice, 0, sizeof(notice));
        const MIGRtpsGuid writer = detail::matchRemoteWriterGuid(key, ro);
        const bool ok = rlcApplyToReader(w, change, ro, match, reader, &notice);
        VRAKCursor_finishReadWriteArea(w.matchCursor);
        if (ok) {
            rlcNotify(w, change, reports, writer, reader, &notice);
        } else {
            step = RlcStep::fail;
        }
    } else {
        VRAKCursor_finishReadWriteArea(w.matchCursor);
    }
    VRAKCursor_finishReadWriteArea(w.readerCursor);
    return step;
}

/* One match of the walk (the match cursor on it). The remote writer and
 * the participant's times are read with no area held. */
RlcStep rlcVisitMatch(RlcWalk &w) noexcept
{
    const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(w.matchCursor));
    const auto *ro = key != nullptr
                         ? static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(w.matchCursor))
                         : nullptr;
    if (ro == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, w.worker, kRlcEvent, ORX_LOG_GET_FAILURE_s, PRES_PS_SERVICE_READER_MATCHING_TABLE);
        return RlcStep::fail;
    }
    RlcMatchView match;
    RlcWriterView writer;
    bool failed = false;
    if (!rlcReadMatch(w, *ro, &match, &failed) || !rlcReadWriter(w, ro->remoteEndpointRef, &writer, &failed)) {
        return failed ? RlcStep::fail : RlcStep::next;
    }
    /* A writer of infinite lease never runs out: once linked it is alive
     * and stays so, whether or not its match is eligible yet. An alive
     * writer of finite lease is judged again when its lease would end (a
     * sign of life before that moves the end, and the walk then finds it
     * later); one not alive comes back at a walk or a sign of life. */
    const bool infinite = ORXNtpTime_isInfinite(&writer.liveliness.leaseDuration);
    if (!writer.valid || (!match.eligible && !infinite)) rlcPoll(w);
    if (!match.eligible) return RlcStep::next;
    int32_t newState = match.state;
    const bool skip = !writer.valid || (infinite && match.state == PRES_PS_MATCH_STATE_ALIVE);
    if (skip) return RlcStep::next;
    ORXNtpTime expiry = ORX_NTP_TIME_INFINITE_INITIALIZER;
    if (!rlcJudge(w, key->remoteGuid, writer, &newState, &expiry)) {
        rlcPoll(w);
        return RlcStep::next;
    }
    if (newState == PRES_PS_MATCH_STATE_ALIVE && !infinite) {
        rlcDueBy(w, expiry);
    } else if (newState != PRES_PS_MATCH_STATE_ALIVE) {
        rlcPoll(w);
    }
    if (newState == match.state) return RlcStep::next;
    return rlcChangeMatch(w, *key, *ro, match.state, newState);
}

/* The sample time: the external clock when the facade has one of its
 * own, else the event's now. */
ORXNtpTime rlcSampleTime(const PRESPsService *service, const ORXNtpTime &now) noexcept
{
    return detail::readerIntakeNow(service, now);
}

PRESPsService *rlcServiceOf(const ORXEventListener *listener) noexcept
{
    return reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
}

} // namespace

int32_t PRESPsService_onReaderLivelinessEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                              struct ORXNtpTime *, const struct ORXNtpTime *now,
                                              const struct ORXNtpTime *, const struct ORXNtpTime *,
                                              const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = rlcServiceOf(listener);
    if (!service->core.enabled) return 0;
    PSR_LOG(ORX_LOG_BIT_DEBUG, worker, kRlcEvent, PRES_LOG_PS_SERVICE_LIVELINESS_EVENT_s, "readers");
    RlcWalk w;
    memset(&w, 0, sizeof(w));
    w.service = service;
    w.worker = worker;
    w.now = *now;
    w.sampleTime = rlcSampleTime(service, *now);
    ORXNtpTime_setInfinite(&w.due);
    const uint32_t generation = PRESPsService_readerLivelinessGeneration(service);
    bool ok = rlcStartCursors(w);
    if (ok) {
        VRAKCursor_gotoTopFnc(w.matchCursor);
        while (ok && VRAKCursor_gotoNextFnc(w.matchCursor)) ok = rlcVisitMatch(w) == RlcStep::next;
    }
    rlcFinishCursors(w);
    if (!ok) return 0;
    PRESPsServiceReaderLivelinessCookie stored;
    memcpy(&stored, cookie->u.bytes, sizeof(stored));
    PRESPsServiceCore &core = service->core;
    if (stored.epoch != core.livelinessChangeCounters[PRES_PS_LIVELINESS_EPOCH_READER]) return 0;
    if (ORXNtpTime_isInfinite(&core.readerLivelinessCheckPeriod)) return 0;
    return PRESPsService_rearmReaderLiveliness(service, generation, now, &w.due, newTime, worker);
}
