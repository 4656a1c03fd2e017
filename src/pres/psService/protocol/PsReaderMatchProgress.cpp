/* The steps the reader-side listeners share: opening a match and its
 * reader, the current time of an intake, the session walk that brings a
 * remote writer's matches back to life or counts them for the wait for
 * historical data, the historical-data progress check, the notification of
 * one queue's change, and the BECAME_ACTIVE report. */
#include <string.h>

#include "clock/Clock.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Math.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorRemoteWriterQueue.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "pres/psService/records/PsReaderListeners_impl.h"
#include "pres/psService/records/PsReaderQueueEvents.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "vrak/table/Table.h"
#include "vrak/worker/Worker.h"

namespace zeph::pres::detail {

// A match opened by either path of openMatch ends here: a row reopened through the kept record is
// closed first, then the cursor, if one was started, is finished. The pointers into the row are
// cleared because they are not to be used once its area is left, and clearing the cursor keeps a
// second call from finishing it twice.
void MatchAccess::release() noexcept
{
    /* The cursor's finish also ends the row's open change (rw set). */
    VRAKTable_closeRecordRecordEA(&reopened);
    rw = nullptr;
    ro = nullptr;
    key = nullptr;
    if (cursor != nullptr) VRAKCursor_finish(cursor);
    cursor = nullptr;
}

namespace {

/* The match row of ref reopened under the area the worker holds highest,
 * without a cursor, through the worker's kept match record; false, with
 * nothing opened, when that area is not the row's, the row is gone or the
 * worker has no kept record (the cursor then decides). */
bool reopenMatch(PRESPsService *service, const VRAKWeakReference &ref, MatchAccess *out, VRAKWorker *worker) noexcept
{
    // The shortcut works only inside an area the worker already holds, so a worker holding none
    // goes to the cursor path at once, as does a service without the table or the per-worker slot.
    VRAKExclusiveArea *area = worker != nullptr ? worker->highestEa : nullptr;
    if (service->readerMatchingTable == nullptr || service->keptMatchPerWorker == nullptr || area == nullptr) {
        return false;
    }
    auto *kept = static_cast<VRAKTableKeptRecord *>(VRAKWorker_assertObject(worker, service->keptMatchPerWorker));
    // The area is handed in together with the reference, so a row guarded by another area is
    // refused here instead of being entered out of order.
    if (kept == nullptr ||
        !VRAKTable_reopenKeptRecordRecordEA(service->readerMatchingTable, nullptr, &out->reopened, &ref, area, kept)) {
        return false;
    }
    out->key = static_cast<const PRESPsServiceMatchingKey *>(out->reopened.key);
    out->ro = static_cast<const PRESPsServiceMatchingRO *>(out->reopened.readOnlyArea);
    out->rw = static_cast<PRESPsServiceMatchingRW *>(out->reopened.readWriteArea);
    return true;
}

} // namespace

// Tries the kept record first and starts the match cursor only when that fails. On true the key,
// read-only and read-write pointers are all set and the caller must call release(); on false
// nothing stays open, so the caller has nothing to undo.
bool openMatch(PRESPsService *service, const void *cookie, const char *method, MatchOpenLogs logs, MatchAccess *out,
               VRAKWorker *worker) noexcept
{
    const char *table = PRES_PS_SERVICE_READER_MATCHING_TABLE;
    VRAKWeakReference ref;
    // The cookie is copied out as raw bytes, so it must hold at least a whole weak reference and
    // needs no particular alignment.
    memcpy(&ref, cookie, sizeof(ref));
    if (reopenMatch(service, ref, out, worker)) return true;
    if (service->readerMatchingCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->readerMatchingCursor, &out->cursor, nullptr, worker)) {
        // A cursor that did not start must not be finished, and release() decides by this pointer.
        out->cursor = nullptr;
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return false;
    }
    if (!VRAKCursor_gotoWeakReference(out->cursor, nullptr, &ref)) {
        // The caller picks the level for a missing row, since a match that is already removed can
        // be an ordinary event for one listener and an error for another.
        PSR_LOG(logs.gotoLevel, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        out->release();
        return false;
    }
    out->key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(out->cursor));
    out->ro = out->key != nullptr
                  ? static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(out->cursor))
                  : nullptr;
    out->rw = out->ro != nullptr
                  ? static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(out->cursor, nullptr))
                  : nullptr;
    // Each pointer above is fetched only when the one before it was, so a set rw proves all three.
    // For the same reason the first null found below names the step that failed.
    if (out->rw != nullptr) return true;
    if (!logs.detailed) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, table);
    } else if (out->key == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, table);
    } else if (out->ro == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, table);
    } else {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
    }
    out->release();
    return false;
}

namespace {

/* The reader row by the service's reader cursor; false (logged) with
 * everything closed when the row is gone or its area cannot be entered. */
bool openReaderRowByCursor(PRESPsService *service, const VRAKWeakReference &ref, const char *method,
                           const ORXLogMessage *rwFailure, ReaderAccess *out, VRAKWorker *worker) noexcept
{
    const char *table = PRES_PS_SERVICE_READER_TABLE;
    // The same sequence as openMatch's cursor path, with the level of a missing row fixed at ERROR
    // and the message for an area that cannot be entered chosen by the caller.
    if (service->readerCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->readerCursor, &out->cursor, nullptr, worker)) {
        out->cursor = nullptr;
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return false;
    }
    if (!VRAKCursor_gotoWeakReference(out->cursor, nullptr, &ref)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        out->release();
        return false;
    }
    out->rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(out->cursor, nullptr));
    if (out->rw == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, rwFailure, table);
        out->release();
        return false;
    }
    return true;
}

} // namespace

bool openReaderRow(PRESPsService *service, const VRAKWeakReference &ref, const char *method,
                   const ORXLogMessage *rwFailure, ReaderAccess *out, VRAKWorker *worker,
                   VRAKTableKeptRecord *kept) noexcept
{
    const char *table = PRES_PS_SERVICE_READER_TABLE;
    // The cursor is the fallback here too: it is started only when the row cannot be reopened
    // through the kept record. The outer test fails only when both ways did, and the cursor path
    // has then logged the reason.
    if (!out->reopen(service->readerTable, ref, worker, kept) &&
        !openReaderRowByCursor(service, ref, method, rwFailure, out, worker)) {
        return false;
    }
    // The entity's state can be looked at only once the row is open. A reader that is not enabled,
    // or has no entity, is closed again and refused, so callers that get true can use rw->entity
    // without a null test.
    if (out->rw->entity == nullptr || out->rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ALREADY_DESTROYED_s, table);
        out->release();
        return false;
    }
    return true;
}

MIGRtpsGuid matchRemoteWriterGuid(const PRESPsServiceMatchingKey &key, const PRESPsServiceMatchingRO &ro) noexcept
{
    MIGRtpsGuid guid = key.remoteGuid;
    // Session n of a writer is keyed with 256 * n added to the object id, and this takes it off
    // again. With session 2, a key id of 0x00001202 gives 0x00001002; the lowest byte is never
    // touched. updateReaderRemoteWriterMatches builds its keys with the reverse step.
    guid.objectId -= 256u * static_cast<uint32_t>(ro.remoteSessionId);
    return guid;
}

/* ---- Historical data ---------------------------------------------------------------------- */

namespace {

constexpr const char *const MATCH_ACTION_METHOD = "PRESPsService_updateLocalReaderRemoteWriterMatchesWithAction";

// Both words must match. Callers test for this value before comparing, because rmpSnAbove would
// order it like any ordinary number and give a meaningless answer.
bool rmpSnUnknown(const VRAKSequenceNumber &sn) noexcept { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }

bool rmpSnAbove(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    // The high word decides and the low word breaks a tie, so {1, 0} is above {0, 0xFFFFFFFF}.
    // Equal numbers are not above each other: a target of 10 is passed only when the next expected
    // number is 11.
    return a.high != b.high ? a.high > b.high : a.low > b.low;
}

/* The next sequence number the match's queue expects of its writer; false
 * when the match has no queue of the reader's kind. */
bool rmpNextExpected(const PRESPsServiceMatchingRW *match, bool unkeyed, VRAKSequenceNumber *out) noexcept
{
    // The reader's kind decides which of the two entries is meaningful: an unkeyed reader has a
    // reader queue entry, a keyed one a collator entry. On false the output is left unset, so
    // callers return before using it.
    if (unkeyed) {
        if (match->writerQueues.readerQueueEntry == nullptr) return false;
        *out = match->writerQueues.readerQueueEntry->firstUncommittedSn;
        return true;
    }
    if (match->writerQueues.collatorEntry == nullptr) return false;
    *out = match->writerQueues.collatorEntry->commitFrontierSn;
    return true;
}

bool rmpWaiting(const PRESPsServiceMatchingRW *match) noexcept
{
    // Tells only whether the match takes part in the wait. Whether its target has been reached is
    // a separate test that each caller makes.
    return match->historicalWaitCounted != 0 && match->historicalWaitExcluded == 0;
}

/* One awaited match less; the waiting thread is released at 0. */
bool rmpReleaseOne(PRESPsServiceReaderRW *readerRW, const char *method, VRAKWorker *worker) noexcept
{
    // A count already at 0 is left there and reported as success, so it never goes negative and
    // the semaphore is not given a second time.
    if (readerRW->pendingHistoricalWriterCount <= 0) return true;
    --readerRW->pendingHistoricalWriterCount;
    // Only the step to 0 gives the semaphore: from 2 to 1 nothing is woken, from 1 to 0 the waiter
    // is. A reader without a semaphore still has its count kept. When the give fails, the count
    // has already been lowered.
    if (readerRW->pendingHistoricalWriterCount != 0 || readerRW->historicalDataSemaphore == nullptr) return true;
    if (ORXOsapiSemaphore_give(readerRW->historicalDataSemaphore) == ORX_OSAPI_SEMAPHORE_STATUS_OK) return true;
    PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    return false;
}

} // namespace

// Records how far the match's queue has come and releases its share of the wait once, at the
// moment the target is passed. With target 10 and a stored position of 8, a queue expecting 11
// stores 11 and releases one; the next call finds 11 above 10 and returns before it can release
// again.
bool checkHistoricalProgress(PRESPsServiceMatchingRW *match, PRESPsServiceReaderRW *readerRW, const char *method,
                             VRAKWorker *worker) noexcept
{
    VRAKSequenceNumber next;
    if (!rmpNextExpected(match, readerIsUnkeyed(readerRW), &next)) return true;
    const VRAKSequenceNumber target = match->historicalLastSn;
    if (!rmpSnUnknown(target) && rmpSnAbove(match->firstUncommittedSn, target)) return true;
    // Stored even when the match is not waiting or the target is unknown, so that the position is
    // right if a target is set later.
    match->firstUncommittedSn = next;
    if (!rmpWaiting(match) || rmpSnUnknown(target) || !rmpSnAbove(next, target)) return true;
    return rmpReleaseOne(readerRW, method, worker);
}

// Covers a target that becomes known after the stored position has already gone beyond it.
// checkHistoricalProgress would return at its early test in that case and never release the match.
// Nothing is marked in the match here, so each call that finds the target passed takes one from
// the count: call it once per target.
bool passHistoricalTarget(PRESPsServiceMatchingRW *match, PRESPsServiceReaderRW *readerRW, const char *method,
                          VRAKWorker *worker) noexcept
{
    if (!rmpWaiting(match) || historicalTargetUnset(match) ||
        !rmpSnAbove(match->firstUncommittedSn, match->historicalLastSn)) {
        return true;
    }
    return rmpReleaseOne(readerRW, method, worker);
}

// True while the match still owns a share of pendingHistoricalWriterCount. An unknown target
// counts as still awaited; with target 10, position 10 still waits and 11 does not. The liveliness
// walk asks this before it takes a lost writer out of the count or puts a returning one back.
bool matchAwaitsHistoricalData(const PRESPsServiceMatchingRW *match) noexcept
{
    if (!rmpWaiting(match)) return false;
    return rmpSnUnknown(match->historicalLastSn) || !rmpSnAbove(match->firstUncommittedSn, match->historicalLastSn);
}

// Makes no test of its own. The caller must first know from matchAwaitsHistoricalData that this
// match holds a share, or it would give up the share of another match and wake the waiter early.
bool releaseHistoricalWait(PRESPsServiceReaderRW *readerRW, const char *method, VRAKWorker *worker) noexcept
{
    return rmpReleaseOne(readerRW, method, worker);
}

/* ---- Sessions of a remote writer ------------------------------------------------------------- */

void activateMatchRemoteWriterQueues(PRESPsServiceMatchingRW *match, PRESPsServiceReaderRW *readerRW,
                                     VRAKWorker *worker) noexcept
{
    const bool unkeyed = readerIsUnkeyed(readerRW);
    const int32_t count = match->writerQueues.count;
    // Bounded by the array size as well as by the stored count, and empty slots are skipped. The
    // entries are untyped, so the reader's kind is what makes the casts below valid.
    for (int32_t i = 0; i < count && i < PRES_PS_MATCH_WRITER_QUEUE_MAX; ++i) {
        void *entry = match->writerQueues.entries[i];
        if (entry == nullptr) continue;
        if (unkeyed) {
            auto *rwq = static_cast<PRESPsReaderQueueRemoteWriterQueue *>(entry);
            if (rwq->queue != nullptr) PRESPsReaderQueue_activateRemoteWriterQueue(rwq->queue, rwq);
        } else {
            auto *rwq = static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(entry);
            // An inactivation time of zero marks a collator queue that was never lost or is active
            // again. Skipping it keeps a repeated activation from asking for the missed states
            // again.
            const bool active = rwq->inactivationTime.sec == 0 && rwq->inactivationTime.frac == 0;
            if (rwq->collator == nullptr || active) continue;
            PRESCstReaderCollator_activateRemoteWriterQueue(rwq->collator, rwq);
            /* The writer is heard again after it was lost: the states it
             * changed meanwhile are asked for. */
            PRESPsService *service = readerRW->entity != nullptr ? readerRW->entity->service : nullptr;
            // The request is an optional hook of the service. It comes after the activation, so
            // the queue is already active when the request is made.
            if (service != nullptr && service->requestMissedStates != nullptr) {
                service->requestMissedStates(service, readerRW, rwq, &match->remoteWriterGuid, worker);
            }
        }
    }
}

namespace {

/* The session count of the remote writer row ref names. */
bool rmpSessionCount(PRESPsService *service, const VRAKWeakReference &ref, int32_t *count, PRESReturnCode_t *failReason,
                     VRAKWorker *worker) noexcept
{
    const char *table = PRES_PS_SERVICE_REMOTE_WRITER_TABLE;
    VRAKCursor *c = nullptr;
    if (service->remoteWriterCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->remoteWriterCursor, &c, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, MATCH_ACTION_METHOD, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return false;
    }
    bool ok = false;
    if (!VRAKCursor_gotoWeakReference(c, nullptr, &ref)) {
        PSR_LOG(ORX_LOG_BIT_REMOTE, worker, MATCH_ACTION_METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        // Replaces the general error set by updateReaderRemoteWriterMatches, so its caller can
        // tell a vanished writer from a failure. The other exits leave the general error in place.
        if (failReason != nullptr) *failReason = PRES_RETURN_NOT_FOUND;
    } else {
        // The count is read inside the row's area. Anything below 1 is taken as 1, so a writer
        // without sessions still has its one match visited.
        const auto *rw = static_cast<const PRESPsServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
        if (rw == nullptr) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, MATCH_ACTION_METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        } else {
            *count = rw->sessionCount > 0 ? rw->sessionCount : 1;
            VRAKCursor_finishReadWriteArea(c);
            ok = true;
        }
    }
    VRAKCursor_finish(c);
    return ok;
}

/* The action on one session match (its area held). */
bool rmpApply(PRESPsServiceMatchingRW *match, PRESPsServiceReaderRW *readerRW, int32_t action,
              VRAKWorker *worker) noexcept
{
    if (action == MATCH_ACTION_UPDATE_LIVELINESS) {
        // Only a match that is not alive is changed, so repeated signs of life cost nothing. The
        // new state also tells the liveliness walk that its own judgement is out of date:
        // rlcChangeMatch drops a change when the state is no longer the one it judged from.
        if (match->_state == PRES_PS_MATCH_STATE_NOT_ALIVE) {
            activateMatchRemoteWriterQueues(match, readerRW, worker);
            match->_state = PRES_PS_MATCH_STATE_ALIVE;
        }
        return true;
    }
    if (action != MATCH_ACTION_TRIGGER_HISTORICAL_WAIT) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, MATCH_ACTION_METHOD, ORX_LOG_UNEXPECTED_VALUE_sd, "action", action);
        return false;
    }
    VRAKSequenceNumber next;
    // A match that is not alive, or has no queue of the reader's kind, is not counted, and this is
    // not a failure.
    if (match->_state != PRES_PS_MATCH_STATE_ALIVE || !rmpNextExpected(match, readerIsUnkeyed(readerRW), &next)) {
        return true;
    }
    const VRAKSequenceNumber target = match->historicalLastSn;
    // A position already beyond a known target is kept, since it marks the target as passed. The
    // count below uses the refreshed position: with target 10, a queue expecting 7 adds one to the
    // wait, while one expecting 11 adds nothing.
    if (rmpSnUnknown(target) || !rmpSnAbove(match->firstUncommittedSn, target)) match->firstUncommittedSn = next;
    if (rmpWaiting(match) && (rmpSnUnknown(target) || !rmpSnAbove(match->firstUncommittedSn, target))) {
        ++readerRW->pendingHistoricalWriterCount;
    }
    return true;
}

} // namespace

bool updateReaderRemoteWriterMatches(PRESPsService *service, PRESReturnCode_t *failReason, int32_t *sessionCount,
                                     PRESPsServiceReaderRW *readerRW, const MIGRtpsGuid &remoteWriterGuid,
                                     const VRAKWeakReference *remoteRef, int32_t action, VRAKWorker *worker) noexcept
{
    // Set before anything can fail and not reset on success, so the reason means something only
    // when the function returns false.
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    // A count of -1 asks for the number to be read from the remote writer's row; the result is
    // written back, so the caller can pass it to its next call. remoteRef is needed only in this
    // case.
    if (*sessionCount == -1 &&
        (remoteRef == nullptr || !rmpSessionCount(service, *remoteRef, sessionCount, failReason, worker))) {
        return false;
    }
    const char *table = PRES_PS_SERVICE_READER_MATCHING_TABLE;
    VRAKCursor *c = nullptr;
    /* The caller holds a match of the table on the first cursor. */
    VRAKCursorPerWorker *second = service->core.cursors[PRES_PS_SERVICE_TABLE_READER_MATCHING][1];
    if (second == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(second, &c, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, MATCH_ACTION_METHOD, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return false;
    }
    bool reported = false;
    bool ok = true;
    // Visits the matches of sessions 0 to count - 1. Session 0 has the writer's own id, session 1
    // that id plus 256. The first failure ends the walk, and changes made to earlier sessions
    // stay.
    for (int32_t i = 0; ok && i < *sessionCount; ++i) {
        PRESPsServiceMatchingKey key;
        memset(&key, 0, sizeof(key));
        key.remoteGuid = remoteWriterGuid;
        key.remoteGuid.objectId += 256u * static_cast<uint32_t>(i);
        key.localObjectId = readerRW->entity->guid.objectId;
        if (!VRAKCursor_gotoKeyEqual(c, nullptr, &key)) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, MATCH_ACTION_METHOD, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                    "look up matched session writer");
            ok = false;
            break;
        }
        auto *match = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
        if (match == nullptr) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, MATCH_ACTION_METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
            ok = false;
            break;
        }
        // A failed action does not leave the loop here: the row's area is finished first and the
        // loop condition then stops the walk.
        ok = rmpApply(match, readerRW, action, worker);
        reported = reported || match->statusRepresentative != 0;
        VRAKCursor_finishReadWriteArea(c);
    }
    VRAKCursor_finish(c);
    if (!ok) return false;
    // Success also needs one visited match through which the writer counts in the reader's
    // statuses. Without one the call returns false although the action has been applied to the
    // matches.
    if (reported) return true;
    const MIGRtpsGuid &r = readerRW->entity->guid;
    PSR_LOG(ORX_LOG_BIT_ERROR, worker, MATCH_ACTION_METHOD, PRES_LOG_PS_SERVICE_ENDPOINTS_INFO_xxxxxxxxs, r.hostId,
            r.appId, r.instanceId, r.objectId, remoteWriterGuid.hostId, remoteWriterGuid.appId,
            remoteWriterGuid.instanceId, remoteWriterGuid.objectId, "found reportable match");
    return false;
}

void reportBecameActive(PRESPsService *service, PRESPsServiceReaderRW *readerRW, const MIGRtpsGuid &remoteWriterGuid,
                        const char *method, VRAKWorker *worker) noexcept
{
    // Expects the writer's GUID without the session offset, as matchRemoteWriterGuid gives it, so
    // the status names the writer and not a session. It changes no match: the caller stores the
    // new state before it reports.
    PRESPsService_updateLocalReaderMatchStatus(service, readerRW, &remoteWriterGuid,
                                               PRES_PS_MATCH_STATE_CHANGE_BECAME_ACTIVE, worker);
    PSR_LOG(ORX_LOG_BIT_LOCAL, worker, method, PRES_LOG_PS_SERVICE_LIVELINESS_CHANGE_sssg, "local reader",
            "BECAME_ACTIVE", "remote writer", remoteWriterGuid.hostId, remoteWriterGuid.appId,
            remoteWriterGuid.instanceId, remoteWriterGuid.objectId);
}

/* ---- Notification --------------------------------------------------------------------------- */

namespace {

void rmpDeliverRejected(PRESPsServiceReaderRW *rw, const IntakeOutcome &n, VRAKWorker *worker) noexcept
{
    PRESSampleRejectedStatus *s = &rw->sampleRejectedStatus;
    s->total_count = ORXOsapiUtility_int32PlusN(s->total_count, n.rejectedCount);
    s->total_count_change = ORXOsapiUtility_int32PlusN(s->total_count_change, n.rejectedCount);
    s->last_reason = n.rejectedReason;
    s->last_instance_handle = n.rejectedInstance;
    const uint32_t flags = static_cast<uint32_t>(rw->entity->endpointFlags);
    // The kind must be set after the handle is copied, since the copy would overwrite it. The
    // status is complete before it is delivered.
    s->last_instance_handle.kind =
        (flags & PRES_PS_READER_FLAG_MD5_KEY_HASH) == PRES_PS_READER_FLAG_MD5_KEY_HASH ? 2 : 1;
    deliverSampleRejected(rw, worker, true);
}

void rmpDeliverLost(PRESPsServiceReaderRW *rw, const IntakeOutcome &n, VRAKWorker *worker) noexcept
{
    PRESSampleLostStatus *s = &rw->sampleLostStatus;
    s->total_count = ORXOsapiUtility_int32PlusN(s->total_count, n.lostCount);
    s->total_count_change = ORXOsapiUtility_int32PlusN(s->total_count_change, n.lostCount);
    s->last_reason = n.lostReason;
    // As with rejections, the counts and the reason are in place before the delivery.
    deliverSampleLost(rw, worker, true);
}

/* The collator's held-back commits once more, into the notice. */
void rmpRetryCommittal(PRESCstReaderCollator *collator, IntakeOutcome *n, const ORXNtpTime &reception,
                       const ORXNtpTime &now, VRAKWorker *worker) noexcept
{
    // The notice is reused for the next round, so the last round's counts must go first or the
    // same rejections and losses would be delivered again.
    memset(n, 0, sizeof(*n));
    n->rejectedInstance.length = 16;
    PRESCstReaderCollatorCommittalOutcome o;
    memset(&o, 0, sizeof(o));
    o.rejectedInstance.length = 16;
    const PRESCstReaderCollatorCommitTimes times = {reception, now};
    // The query states go straight into the notice, while the losses and rejections come back in
    // the outcome and are copied over. The read state is taken afterwards, so it shows the
    // collator as the retry left it.
    n->dataAvailable = PRESCstReaderCollator_retryCommittal(collator, &o, &times, n->queryStates, worker);
    n->lostCount = o.lostCount;
    n->lostReason = o.lostReason;
    n->rejectedCount = o.rejectedCount;
    n->rejectedReason = o.rejectedReason;
    n->rejectedInstance = o.rejectedInstance;
    n->readState = collator->readConditionStateMask;
}

} // namespace

// Each round marks the conditions, calls the listeners and then retries the held-back commits; new
// data starts another round. If the first retry makes data available and the second does not, the
// body runs three times, the last one delivering only rejections and losses. The caller must clear
// *marked beforehand, as it is only ever set here, and fires the conditions itself.
void notifyReaderChange(PRESPsServiceReaderRW *rw, IntakeOutcome *notice, PRESCstReaderCollator *collator,
                        const ORXNtpTime &reception, const ORXNtpTime &now, bool perQueueRetry, bool forceConditions,
                        bool *marked, VRAKWorker *worker) noexcept
{
    for (;;) {
        if (forceConditions || notice->dataAvailable) {
            if (hasTopicQueries(rw)) {
                /* The queue's read state, with every topic query's added. */
                IntakeOutcome fresh = *notice;
                fresh.readState = readStateOf(rw);
                markConditions(rw, fresh, worker);
            } else {
                markConditions(rw, *notice, worker);
            }
            *marked = true;
        }
        if (notice->dataAvailable) (void)deliverDataAvailable(rw, worker);
        if (notice->rejectedCount != 0) rmpDeliverRejected(rw, *notice, worker);
        if (notice->lostCount != 0) rmpDeliverLost(rw, *notice, worker);
        // Tested after the deliveries, so the last round's rejections and losses are still
        // reported. A null collator or an unkeyed reader gets exactly one round.
        if (!notice->dataAvailable || collator == nullptr || readerIsUnkeyed(rw)) return;
        /* With GROUP access the reader's own collator holds the group's
         * order; otherwise the notice's collator retries its own. */
        const PRESPsReaderGroup *group = rw->entity->group;
        PRESCstReaderCollator *target =
            group != nullptr && group->accessScope >= 2 && !perQueueRetry && rw->collator != nullptr ? rw->collator
                                                                                                     : collator;
        // Overwrites the caller's notice, which holds the last retry's result on return.
        rmpRetryCommittal(target, notice, reception, now, worker);
    }
}

void reevaluateReaderConditions(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept
{
    /* With topic queries every queue's states are computed afresh. */
    updateConditions(rw, readStateOf(rw), nullptr, worker);
}

} // namespace zeph::pres::detail

// Returns a zeroed record, or null when the heap has no room; reopenMatch takes a missing record
// as a reason to use the cursor, so matches can still be opened.
void *PRESPsService_createKeptMatch(void *, VRAKWorker *) noexcept
{
    VRAKTableKeptRecord *kept = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&kept, VRAKTableKeptRecord)) return nullptr;
    memset(kept, 0, sizeof(*kept));
    return kept;
}

void PRESPsService_deleteKeptMatch(void *kept, void *, VRAKWorker *) noexcept
{
    // Null is accepted, and the record goes back through the counterpart of the call that
    // allocated it.
    if (kept != nullptr) ORXOsapiHeap_freeStructure(static_cast<VRAKTableKeptRecord *>(kept));
}
