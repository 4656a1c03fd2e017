/* The writer's heartbeat events: the periodic heartbeat (which also counts
 * heartbeats without progress, makes silent readers inactive and keeps
 * firstUnackedSn and the reader counts right), the late-joiner heartbeat
 * (for readers that want the writer's history until they caught up) and the
 * virtual heartbeat (HEARTBEAT_VIRTUAL to readers that expect it).
 *
 * They run on the facade's event thread. The writer is reached through the
 * writer-event cursor by the cookie's weak reference; its readers through
 * the writer's two lists (pointers into the reader records' areas, which
 * are under the same writer exclusive area); locator and group records
 * through their own cursors, opened and closed one at a time. */
#include "commend/srw/SrWriterService_impl.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/srw/SrWriterServiceTiming.h"
#include "mig/rtps/WriterInfoList.h"
#include "vrak/worker/Worker.h"

using namespace zeph::commend::detail;

namespace {

const char *const kHbWriterTable = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_WRITER;
const char *const kHbGroupTable = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_GROUP;
const char *const kHbReaderTable = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER;

// Start value for the searches for a minimum in hbPositions: the first real number found is not
// above it. If it is still there at the end, no reader supplied one.
constexpr VRAKSequenceNumber kHbGreatestSn = {0x7FFFFFFF, 0xFFFFFFFFu};

int hbCompareSn(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    return VRAKSequenceNumber_compareValues(&a, &b);
}

VRAKSequenceNumber hbPlusOne(const VRAKSequenceNumber &sn)
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + 1u);
}

// In lateJoinerTargetSn this value means that no target is set. The late-joiner event stores it
// once the reader has passed its target.
bool hbIsUnknown(const VRAKSequenceNumber &sn) { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }

bool hbIsActive(const COMMENDSrWriterServiceRemoteReaderRW *r)
{
    return (r->readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE) != 0;
}

// The list node is a member of the reader's area, so stepping back by its offset gives the reader.
// This holds only for nodes linked through writerListNode, as those of the two lists below are.
COMMENDSrWriterServiceRemoteReaderRW *hbReaderOfNode(VRAKInlineListNode *node)
{
    return (COMMENDSrWriterServiceRemoteReaderRW *)((char *)node -
                                                    offsetof(COMMENDSrWriterServiceRemoteReaderRW, writerListNode));
}

/* Visits the readers of both lists, multicast first; the next node is taken
 * before the visit, since the visit may take the reader off its list. */
template <typename Visit>
bool hbForEachListedReader(COMMENDSrWriterServiceWriterRW *w, Visit visit)
{
    VRAKInlineList *lists[2] = {&w->multicastReaderList, &w->unicastPendingAckList};
    for (VRAKInlineList *list : lists) {
        VRAKInlineListNode *next = nullptr;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = next) {
            // This guards against the visited reader leaving its list. A visit must not take the
            // following reader off, because its node is already held here.
            next = VRAKInlineListNode_getNext(n);
            // A false from the visit ends the walk over both lists, so the result tells a complete
            // walk from one that was broken off.
            if (!visit(hbReaderOfNode(n))) return false;
        }
    }
    return true;
}

/* The worker's destination array as a collector of one message's
 * destinations. */
struct hbDestinations {
    // The array is obtained for the worker and not owned here, which is why entries are wiped
    // rather than freed when a message is done.
    COMMENDSrWriterServiceDestinationArray *array;
    uint32_t count;
    // Set once a multicast destination has been collected. The HEARTBEAT is then addressed to no
    // single reader and carries no reader's security handles.
    bool multicast;

    void add(const VRAKWeakReference &d)
    {
        // The length is a hard limit: a destination that no longer fits is left out without a
        // report, so the array is never overrun.
        if (count < array->length) array->destinations[count++] = d;
    }
    void addUnicast(const COMMENDSrWriterServiceRemoteReaderRW *r)
    {
        // The stored count is capped at the size of the reader's locator array before it serves as
        // a loop bound.
        uint32_t n = r->unicastLocatorCount;
        if (n > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX) n = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
        for (uint32_t i = 0; i < n; ++i) add(r->unicastDestinationWR[i]);
    }
    void clear()
    {
        // The references are reset one by one so that none stays behind in the worker's array for
        // whoever uses it next.
        for (uint32_t i = 0; i < count; ++i) COMMENDSrWriterService_clearWeakReference(&array->destinations[i]);
        count = 0;
        multicast = false;
    }
};

/* The common start of the heartbeat events. */
struct hbEventWriter {
    COMMENDSrWriterService *service;
    // A copy of the cookie, taken because the epoch is compared again long after the start of the
    // event.
    COMMENDSrWriterServiceHeartbeatCookie cookie;
    hbDestinations destinations;
    VRAKCursor *cursor;
    uint32_t objectId;
    // Both areas belong to the record the cursor stands on, so the cursor must stay on the writer
    // while they are in use. Other records are reached through other cursors for that reason.
    const COMMENDSrWriterServiceWriterRO *ro;
    COMMENDSrWriterServiceWriterRW *rw;
    const ORXNtpTime *now; /* the event's time; set by the handler after hbStartEvent */
    VRAKWorker *worker;    /* the firing thread's */
    const char *method;    /* the handler's name, for its log lines */
};

// kGone means that the writer's reference no longer leads to a record, kFailed that something
// needed could not be had. The late-joiner event tells them apart: it gives up on the first and
// tries again after the second.
enum class hbStartResult { kOpen, kGone, kFailed };

// Fills the event data step by step: service, cookie, destination array, cursor, then the writer's
// areas. After kOpen these are usable; after the other results e is filled only in part. periodic
// affects nothing but what is logged.
hbStartResult hbStartEvent(CursorScope &scope, const ORXEventListener *listener, const ORXEventCookie *cookie,
                           int32_t cookieLength, bool periodic, hbEventWriter *e, const char *method)
{
    VRAKWorker *const worker = scope.worker();
    e->now = nullptr;
    e->worker = worker;
    e->method = method;
    e->service = ((const COMMENDSrWriterServiceEventListener *)listener)->service;
    // Zeroed first because cookieLength may be shorter than the structure. The virtual heartbeat
    // passes a bare weak reference, and its epoch then reads as zero instead of as leftover stack
    // content.
    memset(&e->cookie, 0, sizeof e->cookie);
    memcpy(&e->cookie, cookie->u.bytes, (size_t)cookieLength);
    e->destinations.array = destinationArray(e->service, 0, scope.worker());
    e->destinations.count = 0;
    e->destinations.multicast = false;
    if (e->destinations.array == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_WORKER_GET_OBJECT_FAILURE);
        return hbStartResult::kFailed;
    }
    e->cursor = scope.start(e->service->writerCursor[2], COMMEND_SRW_TABLE_WRITER);
    if (e->cursor == nullptr) return hbStartResult::kFailed;
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    if (!VRAKCursor_gotoWeakReference(e->cursor, &reason, &e->cookie.writerWR)) {
        // A stale reference is the ordinary end of a timer whose writer was removed, so it is not
        // logged. Other reasons are worth a warning in the periodic event.
        if (periodic && reason != VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE) {
            SRW_LOG(ORX_LOG_BIT_WARNING, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, kHbWriterTable);
        }
        return hbStartResult::kGone;
    }
    const uint32_t *key = (const uint32_t *)VRAKCursor_getKeyFnc(e->cursor);
    e->objectId = key != nullptr ? *key : 0;
    e->ro = (const COMMENDSrWriterServiceWriterRO *)VRAKCursor_getReadOnlyAreaFnc(e->cursor);
    reason = VRAK_CURSOR_FAIL_REASON_NONE;
    // Without a read-only area the read-write area is not requested, and the null result leads
    // into the common failure path.
    e->rw = e->ro == nullptr ? nullptr
                             : (COMMENDSrWriterServiceWriterRW *)VRAKCursor_modifyReadWriteAreaSafe(e->cursor, &reason);
    if (e->rw == nullptr || key == nullptr) {
        if (periodic) {
            // A record removed in the meantime is an expected race and is logged at the local
            // level; other reasons are errors.
            SRW_PARAM_LOG(reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR,
                          worker, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                          kHbWriterTable);
        } else {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kHbWriterTable);
        }
        return hbStartResult::kFailed;
    }
    return hbStartResult::kOpen;
}

/* Whether the periodic heartbeat re-arms, and when: after the current
 * period while it has work (a sample not acknowledged by some reader, a
 * reader without positive acknowledgements, an inactive reader). Once it
 * found none (every sample acknowledged, or none written) it lapses: no
 * timer is left running for a writer with nothing to announce, and the
 * next write posts it again one current period after the write
 * (srwWakeIdleHeartbeat). A reader matched or removed and a period changed
 * post it at once, as before. */
bool hbRearmPeriodic(COMMENDSrWriterServiceWriterRW *w, bool work, const ORXNtpTime *now, ORXNtpTime *newTime)
{
    // Written on both paths, so the flag drops back to 0 as soon as the heartbeat has work again.
    // When it returns false, newTime is left alone and the caller must not ask for another firing.
    w->heartbeatIdle = work ? 0 : 1;
    if (!work) return false;
    // The next firing counts from the event's own time: fired at 10.0 s with a period of 3 s, it
    // comes again at 13.0 s.
    ORXNtpTime_add(newTime, now, &w->currentHeartbeatPeriod);
    return true;
}

// A missing listener marks a writer that is being taken down. The handlers have to ask this before
// they use sampleListener or activityListener, since the code below calls through both without a
// further null check.
bool hbBeingDestroyed(const COMMENDSrWriterServiceWriterRW *w)
{
    return w->sampleListener == nullptr || w->activityListener == nullptr;
}

void hbRefreshQueue(hbEventWriter &e, VRAKWorker *worker)
{
    COMMENDSrWriterServiceWriterRW *w = e.rw;
    const COMMENDWriterSampleListener *l = w->sampleListener;
    // The callback is optional; without it firstSn and firstVirtualSn stay as they are. With it
    // they are updated in place, and this has to happen before a HEARTBEAT is built, because that
    // announces them as the start of the range.
    if (l->onQueueUpdate == nullptr) return;
    (void)l->onQueueUpdate(l, &w->firstSn, &w->firstVirtualSn, e.ro->localWriter.writerCookie, worker);
    // The statistics hold copies of the two numbers, so they are renewed together with them.
    w->statistics->first_available_sequence_number = w->firstSn;
    w->statistics->first_available_sample_virtual_sequence_number = w->firstVirtualSn;
}

void hbMakeInactive(hbEventWriter &e, COMMENDSrWriterServiceRemoteReaderRW *r, VRAKWorker *worker)
{
    COMMENDSrWriterServiceWriterRW *w = e.rw;
    const COMMENDWriterActivityListener *a = w->activityListener;
    // The listener is told while the reader still counts as active. Callers check hbIsActive
    // first; without that check a second call would move the same reader between the two counters
    // twice.
    if (a->onRemoteReaderInactive != nullptr) (void)a->onRemoteReaderInactive(a, r->recordRO, worker);
    r->readerStateFlags &= ~COMMEND_SRW_READER_STATE_ACTIVE;
    // The reader moves from one counter to the other. The counts of readers below and at
    // firstUnackedSn are not touched here: the periodic event recounts them, and
    // hbCountLateJoinerRetry corrects them itself.
    --w->activeRemoteReaderCount;
    ++w->inactiveRemoteReaderCount;
    /* Given up on: a reader that never answers no longer costs every
     * later sample a HEARTBEAT (an answer later makes it active again,
     * heard from). */
    srwEndFirstAckWait(w, r);
}

/* A reader that left the last HEARTBEAT unanswered is sent the next only
 * once its back-off has passed since then. */
bool hbBackedOff(const COMMENDSrWriterServiceRemoteReaderRW *r, const ORXNtpTime *now)
{
    // Zero stands for "no back-off" and lets the HEARTBEAT go at once.
    if (r->heartbeatBackoff.sec == 0 && r->heartbeatBackoff.frac == 0) return false;
    ORXNtpTime since;
    ORXNtpTime_subtract(&since, now, &r->lastRepairHeartbeatTime);
    // With a back-off of 4 s a reader last sent to 2.5 s ago is held back; at exactly 4 s it is
    // due again.
    return ORXNtpTime_compare(&since, &r->heartbeatBackoff) < 0;
}

/* Heartbeat events that find a reader without progress before its
 * HEARTBEATs back off. On a lossy link a HEARTBEAT or its answer is lost
 * now and then (a fifth of the datagrams lost each way leaves a third of
 * the heartbeats unanswered); a writer whose send window is full waits on
 * exactly these, so one lost answer must not double its wait. */
constexpr int32_t kHeartbeatsBeforeBackoff = 4;

/* A heartbeat event's HEARTBEAT goes to the reader at `now`: when the
 * reader has not answered the previous one and the last
 * kHeartbeatsBeforeBackoff events found it without progress, the spacing
 * to the next doubles (from the period in force), up to
 * maxHeartbeatBackoff. A dead
 * reader, or one forged to name a third party's address, then costs a
 * HEARTBEAT every few seconds rather than one per period; a reader that
 * answers each HEARTBEAT within the period is never held back. A reader
 * without positive acknowledgements is silent by design (it only NACKs
 * what it misses, and learns of it from these HEARTBEATs): it keeps the
 * period. */
void hbNoteEventHeartbeat(const COMMENDSrWriterServiceWriterRW *w, COMMENDSrWriterServiceRemoteReaderRW *r,
                          const ORXNtpTime *now)
{
    // The time is stamped on every path, because both hbBackedOff and the periodic event's own
    // spacing measure from it.
    r->lastRepairHeartbeatTime = *now;
    // Has to be worked out before heartbeatAnswered is cleared below, since it asks about the
    // HEARTBEAT before this one.
    const bool unanswered = !r->heartbeatAnswered && !r->recordRO->noPositiveAcks &&
                            r->heartbeatsWithoutProgress >= kHeartbeatsBeforeBackoff;
    r->heartbeatAnswered = 0;
    // A maximum of zero switches the back-off off. An answered HEARTBEAT or recent progress also
    // brings it straight back to zero rather than down in steps.
    if (!unanswered || (w->maxHeartbeatBackoff.sec == 0 && w->maxHeartbeatBackoff.frac == 0)) {
        ORXNtpTime_setZero(&r->heartbeatBackoff);
        return;
    }
    const bool first = r->heartbeatBackoff.sec == 0 && r->heartbeatBackoff.frac == 0;
    const ORXNtpTime base = first ? w->currentHeartbeatPeriod : r->heartbeatBackoff;
    ORXNtpTime doubled;
    ORXNtpTime_add(&doubled, &base, &base);
    // With a period of 1 s and a maximum of 5 s the spacing grows to 2 s, 4 s and then 5 s, since
    // 8 s would pass the limit, and it stays there.
    r->heartbeatBackoff = ORXNtpTime_compare(&doubled, &w->maxHeartbeatBackoff) > 0 ? w->maxHeartbeatBackoff : doubled;
}

/* A late-joiner heartbeat without progress; past maxHeartbeatRetries the
 * reader is made inactive and leaves the writer's reader counts. */
void hbCountLateJoinerRetry(hbEventWriter &e, COMMENDSrWriterServiceRemoteReaderRW *r, VRAKWorker *worker)
{
    COMMENDSrWriterServiceWriterRW *w = e.rw;
    ++r->heartbeatsWithoutProgress;
    // A negative maximum means no limit. With a maximum of 3 the fourth heartbeat without progress
    // makes the reader inactive. The check for an active reader keeps the counters from being
    // changed again on later events.
    if (w->maxHeartbeatRetries < 0 || r->heartbeatsWithoutProgress <= w->maxHeartbeatRetries || !hbIsActive(r)) return;
    hbMakeInactive(e, r, worker);
    // An inactive reader must not hold firstUnackedSn back any longer, so it leaves whichever of
    // the two counts it was in. Readers already above that number were in neither.
    const int c = hbCompareSn(r->lowestUnackedSn, w->firstUnackedSn);
    if (c < 0) --w->remoteReadersBelowFirstUnackedSn;
    if (c == 0) --w->remoteReadersAtFirstUnackedSn;
}

/* Multicast destinations get one heartbeat per event however many readers
 * share them: the record remembers the count it was last sent. */
bool hbAddMulticastDestination(hbEventWriter &e, LazyCursor &locators, COMMENDSrWriterServiceRemoteReaderRW *r,
                               bool *incremented, const char *method)
{
    COMMENDSrWriterServiceWriterRW *w = e.rw;
    // The count has to be raised before the comparison below. Otherwise the record would still
    // hold the same count from the previous event, and its destination would be skipped.
    if (!*incremented) {
        w->heartbeatCount = nextSerial(w->heartbeatCount);
        *incremented = true;
    }
    ReaderLocatorRecord record;
    // A record that has gone is treated like a failed lookup here: both return false, and both
    // callers end their walk on it.
    if (record.find(w, r->multicastLocatorWR, locators, method) != ReaderLocatorRecord::Open::kOpen) return false;
    COMMENDWriterServiceLocatorRW *l = record.get();
    // Say the count has just become 7 and the record holds 6: the first reader adds the
    // destination and stores 7. A second reader on the same record finds 7, adds nothing and
    // relies on the message already sent.
    if ((uint32_t)l->heartbeatCountSent < (uint32_t)w->heartbeatCount) {
        e.destinations.add(r->multicastDestinationWR);
        e.destinations.multicast = true;
        l->heartbeatCountSent = w->heartbeatCount;
    }
    return true;
}

/* One HEARTBEAT to the collected destinations; the count is raised once per
 * event unless a multicast destination raised it. */
bool hbSendHeartbeat(hbEventWriter &e, COMMENDSrWriterServiceRemoteReaderRW *r, const VRAKSequenceNumber &last,
                     const VRAKSequenceNumber &lastVirtual, bool *incremented, const char *kindText)
{
    COMMENDSrWriterServiceWriterRW *w = e.rw;
    MIGGenerator *generator = e.service->base.facade->generator;
    if (!MIGGenerator_beginMessage(generator, e.ro->localWriter.endianness, nullptr, e.destinations.array->destinations,
                                   (int32_t)e.destinations.count, w->transportPriority, &w->securityInfo, e.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, e.worker, e.method, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    // Comes after the message has begun, so a failed begin does not use up a count. The flag is
    // shared by the whole event, and the unicast HEARTBEATs to several readers therefore carry the
    // same number.
    if (!*incremented) {
        w->heartbeatCount = nextSerial(w->heartbeatCount);
        *incremented = true;
    }
    static const MIGRtpsGuid kUnknownGuid = {0, 0, 0, 0};
    const bool multicast = e.destinations.multicast;
    // A multicast HEARTBEAT is meant for all who receive it, so it names no reader; a unicast one
    // names r and uses its handles. The range runs from the writer's firstSn to the last number
    // worked out for r.
    bool ok = MIGGenerator_addHeartbeat(generator, multicast ? &kUnknownGuid : &r->recordKey->readerGuid, e.objectId,
                                        multicast ? nullptr : &r->securityHandles,
                                        MIGGeneratorHeartbeat_in({.flags = 0,
                                                                  .firstSn = &w->firstSn,
                                                                  .lastSn = &last,
                                                                  .secondFirstSn = &w->firstVirtualSn,
                                                                  .secondLastSn = &lastVirtual,
                                                                  .count = w->heartbeatCount,
                                                                  .kind = heartbeatKindOf(w)}),
                                        e.worker) != 0;
    if (!ok) SRW_LOG(ORX_LOG_BIT_ERROR, e.worker, e.method, MIG_LOG_ADD_FAILURE_s, "HEARTBEAT");
    SRW_TRACE(e.worker, "%s:[%lld,%u] writer oid 0x%x sends %s %s HB for sn (%010d,%08u)-(%010d,%08u), epoch(%d)\n",
              e.method, (long long)e.now->sec, e.now->frac, e.objectId, kindText, multicast ? "multicast" : "unicast",
              w->firstSn.high, w->firstSn.low, last.high, last.low, w->heartbeatCount);
    /* Finished even after a failed add: the worker's generator context is
     * never left holding a begun message. */
    if (!MIGGenerator_finishMessage(generator, e.worker)) {
        // Logged only when the add went well, so that one failed HEARTBEAT does not leave two
        // error lines.
        if (ok) SRW_LOG(ORX_LOG_BIT_ERROR, e.worker, e.method, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        ok = false;
    }
    // Only a HEARTBEAT that was added and finished is counted. For multicast it is booked on r,
    // the reader whose turn added the destination.
    if (ok) {
        COMMENDSrWriterServiceStatistics_countWriter(w->statistics, COMMEND_SRW_STATS_HEARTBEAT_SENT,
                                                     COMMEND_SRW_STATS_HEARTBEAT_BYTES, 0);
        COMMENDSrWriterServiceStatistics_countReader(r->statistics, COMMEND_SRW_STATS_HEARTBEAT_SENT,
                                                     COMMEND_SRW_STATS_HEARTBEAT_BYTES, 0);
        (void)COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(
            e.service, r, COMMEND_SRW_STATS_HEARTBEAT_SENT, COMMEND_SRW_STATS_HEARTBEAT_BYTES, 0, multicast ? 1 : 0,
            e.worker);
    }
    // Cleared whether or not sending worked, so the next reader starts with an empty collection.
    // The early return after a failed begin skips this, and the callers clear once more after
    // their walk.
    e.destinations.clear();
    return ok;
}

bool hbPostLateJoinerEvent(hbEventWriter &e, COMMENDSrWriterServiceRemoteReaderRW *r, const char *method)
{
    COMMENDSrWriterServiceWriterRW *w = e.rw;
    ORXNtpTime due;
    // The current clock time is the due time, so the first late-joiner heartbeat comes right away
    // instead of one period later.
    if (!ORXClock_getTime(e.service->base.facade->participantClock, &due)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_ADD_FAILURE_s, "event late joiner heartbeat");
        return false;
    }
    // The epoch travels with the timer. If the writer's epoch has moved on when the timer fires,
    // the handler recognises it as outdated and stops.
    const COMMENDSrWriterServiceHeartbeatCookie cookie = {w->writerWR, w->heartbeatEventEpoch};
    const MIGRtpsGuid &guid = r->recordKey->readerGuid;
    // The order has to match the format string of the activity below: the text for the kind,
    // passed as a pointer in an integer, then the four GUID words.
    const uint64_t params[5] = {(uint64_t)(uintptr_t)endpointKindText(guid.objectId), guid.hostId, guid.appId,
                                guid.instanceId, guid.objectId};
    if (!postEventWithActivity(e.service, &due, &w->lateJoinerHeartbeatPeriod,
                               &e.service->sendLateJoinerHeartbeatListener, &cookie,
                               COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH,
                               COMMENDSrWriterServiceActivity_in(
                                   {.activityFormat = "SEND HB TO remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n",
                                    .parameters = params,
                                    .parameterCount = 5}))) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_ADD_FAILURE_s, "event late joiner heartbeat");
        return false;
    }
    // One event serves all late joiners of the writer, so this flag keeps the periodic event from
    // posting a second. It is set after the post went through; set earlier, a failed post would
    // block later ones.
    w->lateJoinerHeartbeatPending = 1;
    return true;
}

/* Tracking of the lowest positions while the periodic event walks the
 * readers. */
struct hbPositions {
    // Numbers of readers whose lowest unacknowledged number lies below, or exactly at, the
    // writer's firstUnackedSn. While either is above zero, that number is still held back.
    int32_t below = 0;
    int32_t at = 0;
    // Has no initial value here; the handler must set it to one past lastSn before the walk, the
    // furthest firstUnackedSn may go.
    VRAKSequenceNumber runningMin;
    int32_t runningMinCount = 0;
    bool caughtUpSeen = false;
    VRAKSequenceNumber lowestCaughtUp = kHbGreatestSn;
    VRAKSequenceNumber lowestTarget = kHbGreatestSn;

    void count(const COMMENDSrWriterServiceRemoteReaderRW *r, const VRAKSequenceNumber &first)
    {
        const int c = hbCompareSn(r->lowestUnackedSn, first);
        if (c < 0) {
            ++below;
        } else if (c == 0) {
            ++at;
        } else if (below == 0 && at == 0) {
            // The minimum matters only as long as no reader is at or below first, as otherwise
            // first cannot take it over. With first 5, a start of 11 and readers at 8, 7 and 7, it
            // goes to 8, then 7 with count 1, then count 2.
            const int m = hbCompareSn(r->lowestUnackedSn, runningMin);
            if (m < 0) {
                runningMin = r->lowestUnackedSn;
                runningMinCount = 1;
            } else if (m == 0) {
                ++runningMinCount;
            }
        }
        if (r->lateJoinerCaughtUp) {
            // Caught-up late joiners and open targets are tracked apart from the other minimum,
            // and for every reader counted, because hbSettleFirstUnackedSn weighs them against
            // each other.
            caughtUpSeen = true;
            if (hbCompareSn(r->lowestUnackedSn, lowestCaughtUp) < 0) lowestCaughtUp = r->lowestUnackedSn;
        }
        if (!hbIsUnknown(r->lateJoinerTargetSn) && hbCompareSn(r->lateJoinerTargetSn, lowestTarget) < 0) {
            lowestTarget = r->lateJoinerTargetSn;
        }
    }
};

/* The end of the periodic event: the counts, and firstUnackedSn when no
 * reader holds it back. */
void hbSettleFirstUnackedSn(hbEventWriter &e, const hbPositions &p, VRAKWorker *worker)
{
    COMMENDSrWriterServiceWriterRW *w = e.rw;
    // These are the counts against the old firstUnackedSn. They stand if the number stays where it
    // is and are replaced below if it moves.
    w->remoteReadersBelowFirstUnackedSn = p.below;
    w->remoteReadersAtFirstUnackedSn = p.at;
    w->readerCountsStale = 0;
    VRAKSequenceNumber candidate;
    if (p.caughtUpSeen && hbCompareSn(p.lowestCaughtUp, w->firstUnackedSn) > 0 &&
        hbCompareSn(p.lowestCaughtUp, p.runningMin) > 0) {
        // The number may advance to the lowest caught-up position, but not past a target that is
        // still open: caught up at 9 with an open target 7 gives 7. Without an open target the
        // start value is greater than 9, and 9 is taken.
        candidate = hbCompareSn(p.lowestTarget, p.lowestCaughtUp) < 0 ? p.lowestTarget : p.lowestCaughtUp;
        int32_t below = 0, at = 0;
        // The counts from the first walk compare with the old number and are of no use for the new
        // one, so the active readers are counted again against the candidate.
        hbForEachListedReader(w, [&](COMMENDSrWriterServiceRemoteReaderRW *r) {
            if (!hbIsActive(r)) return true;
            const int c = hbCompareSn(r->lowestUnackedSn, candidate);
            if (c < 0) ++below;
            if (c == 0) ++at;
            return true;
        });
        w->remoteReadersBelowFirstUnackedSn = below;
        w->remoteReadersAtFirstUnackedSn = at;
    } else if (p.below == 0 && p.at == 0 && hbCompareSn(w->firstUnackedSn, p.runningMin) < 0) {
        // No reader holds the old number, so it moves to the lowest position found: old 5 and
        // readers at 8, 7 and 7 give 7. The two readers at 7 are then exactly at it and none is
        // below. If no reader was counted, it moves to one past lastSn with a count of 0.
        candidate = p.runningMin;
        w->remoteReadersAtFirstUnackedSn = p.runningMinCount;
        w->remoteReadersBelowFirstUnackedSn = 0;
    } else {
        // firstUnackedSn keeps its value, so the listener has nothing to hear about.
        return;
    }
    // Stored before the callback, which is handed a pointer to this very field.
    w->firstUnackedSn = candidate;
    const COMMENDWriterSampleListener *l = w->sampleListener;
    if (l->onFirstUnackedSnChange != nullptr) {
        (void)l->onFirstUnackedSnChange(l, &w->firstUnackedVirtualSn, e.ro->localWriter.writerCookie, nullptr, 0,
                                        &w->firstUnackedSn, worker);
    }
    w->statistics->first_unacknowledged_sample_sequence_number = w->firstUnackedSn;
}

/* The periodic event for one reader; false ends the event
 * without re-arm. */
bool hbPeriodicForReader(hbEventWriter &e, COMMENDSrWriterServiceRemoteReaderRW *r, LazyCursor &groups,
                         LazyCursor &locators, hbPositions &p, bool *incremented)
{
    COMMENDSrWriterServiceWriterRW *w = e.rw;
    // Returning true skips this reader and lets the walk go on; false would end the whole event.
    if (!(r->readerStateFlags & COMMEND_SRW_READER_STATE_ASSERTED) || r->recordKey == nullptr ||
        r->recordRO == nullptr) {
        return true;
    }
    VRAKSequenceNumber last = {0, 0}, lastVirtual = {0, 0};
    MIGRtpsBitmap ownPosition;
    memset(&ownPosition, 0, sizeof ownPosition);
    // An empty bitmap based on the reader's own position reports no new acknowledgement. The call
    // is made to bring the reader's state up to date and to get the last numbers that a HEARTBEAT
    // to it should name.
    ownPosition.base = r->lowestUnackedSn;
    if (!COMMENDSrWriterService_updateLowestUnackSn(&last, &lastVirtual, e.ro, w, locators, r->recordKey, r,
                                                    &ownPosition, e.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, e.worker, e.method, ORX_LOG_ANY_FAILURE_s, "updateLowestUnackSn");
        return false;
    }
    // Must be asked after the update, which can take the reader off its list.
    if (r->writerListNode.inlineList == nullptr) return true; /* acknowledged all it was sent */
    const bool noPositiveAcks = r->recordRO->noPositiveAcks != 0;
    // With lastSn 20 a reader at 21 has everything, so its heartbeats without progress start again
    // from zero. Readers without positive acknowledgements are left out, since their position does
    // not show what they received.
    if (!noPositiveAcks && !r->lowAckPending && hbCompareSn(r->lowestUnackedSn, w->lastSn) > 0) {
        r->heartbeatsWithoutProgress = 0;
        if (hbCompareSn(r->lowestUnackedSn, w->firstUnackedSn) == 0) {
            w->statistics->first_unacknowledged_sample_subscription_handle = r->recordKey->readerGuid;
        }
    } else if (hbCompareSn(r->lowestUnackedSn, last) <= 0) {
        ORXNtpTime since;
        ORXNtpTime_subtract(&since, e.now, &r->lastRepairHeartbeatTime);
        // Two conditions on spacing: at least one full period since the last HEARTBEAT recorded
        // for this reader, and its back-off over. The first also covers HEARTBEATs recorded
        // outside this event.
        if (ORXNtpTime_compare(&since, &w->currentHeartbeatPeriod) >= 0 && !hbBackedOff(r, e.now)) {
            bool groupHeardRecently = false;
            if (COMMENDSrWriterService_isValidWeakReference(&r->groupWR)) {
                VRAKCursor *groupCursor = groups.get();
                if (groupCursor == nullptr) return false;
                if (!VRAKCursor_gotoWeakReference(groupCursor, nullptr, &r->groupWR)) {
                    SRW_LOG(ORX_LOG_BIT_ERROR, e.worker, e.method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, kHbGroupTable);
                    return false;
                }
                COMMENDSrWriterServiceGroupRW *g =
                    (COMMENDSrWriterServiceGroupRW *)VRAKCursor_modifyReadWriteArea(groupCursor, nullptr);
                if (g == nullptr) {
                    SRW_LOG(ORX_LOG_BIT_ERROR, e.worker, e.method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kHbGroupTable);
                    return false;
                }
                ORXNtpTime sinceGroup;
                ORXNtpTime_subtract(&sinceGroup, e.now, &g->lastGroupRepairTime);
                // A repair for the group within the current period takes the place of this
                // reader's HEARTBEAT. With a period of 3 s, one from 2 s ago suppresses it and one
                // from 3 s ago does not.
                groupHeardRecently = ORXNtpTime_compare(&sinceGroup, &w->currentHeartbeatPeriod) < 0;
                // The group's area is closed before the shared cursor goes to the group of the
                // next reader.
                VRAKCursor_finishReadWriteArea(groupCursor);
            }
            if (!groupHeardRecently) {
                // Unicast is used when multicast heartbeats are switched off and also when the
                // reader has no multicast locator.
                if (!w->sendMulticastPeriodicHeartbeats ||
                    !COMMENDSrWriterService_isValidWeakReference(&r->multicastLocatorWR)) {
                    e.destinations.addUnicast(r);
                } else if (!hbAddMulticastDestination(e, locators, r, incremented, e.method)) {
                    return false;
                }
            }
            // Also runs when the group's repair or a shared multicast destination left nothing to
            // send for this reader, so that its spacing is measured from this event all the same.
            hbNoteEventHeartbeat(w, r, e.now);
        }
        // Stands outside the spacing check, so events held back by the back-off count too, and a
        // silent reader is given up on after the same number of events. Late joiners are left to
        // their own event, which would otherwise count them twice.
        if (!noPositiveAcks && !r->lateJoinerHeartbeatNeeded) ++r->heartbeatsWithoutProgress;
        if (w->maxHeartbeatRetries >= 0 && r->heartbeatsWithoutProgress > w->maxHeartbeatRetries && hbIsActive(r)) {
            hbMakeInactive(e, r, e.worker);
        }
    }
    // Comes after the step that may make the reader inactive, so one just given up on no longer
    // holds firstUnackedSn back in this same event.
    if (hbIsActive(r) && !noPositiveAcks) p.count(r, w->firstUnackedSn);
    if (!r->lateJoinerHeartbeatNeeded) {
        if (e.destinations.count > 0 && !hbSendHeartbeat(e, r, last, lastVirtual, incremented, "periodic")) {
            return false;
        }
    } else {
        // The late-joiner event sends this reader's HEARTBEATs, so the periodic one only sees to
        // it that the event is posted. The destinations collected above are dropped so that the
        // next reader does not inherit them.
        if (!w->lateJoinerHeartbeatPending && !hbPostLateJoinerEvent(e, r, e.method)) return false;
        e.destinations.clear();
    }
    return true;
}

} // namespace

int32_t COMMENDSrWriterService_onSendHeartbeatEvent(const ORXEventListener *listener, ORXNtpTime *newTime,
                                                    ORXNtpTime *newSnooze, const ORXNtpTime *now, const ORXNtpTime *,
                                                    const ORXNtpTime *, const ORXEventCookie *cookie,
                                                    VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_onSendHeartbeatEvent";
    // Returning 0 tells the event thread not to fire again, so newTime and newSnooze need values
    // only on the way that returns 1.
    if (listener == nullptr || newTime == nullptr || newSnooze == nullptr || now == nullptr || cookie == nullptr ||
        worker == nullptr) {
        return 0;
    }
    CursorScope scope(METHOD_NAME, worker);
    hbEventWriter e;
    if (hbStartEvent(scope, listener, cookie, COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, true, &e, METHOD_NAME) !=
            hbStartResult::kOpen ||
        hbBeingDestroyed(e.rw)) {
        return 0;
    }
    e.now = now;
    COMMENDSrWriterServiceWriterRW *w = e.rw;
    bool work = true;
    if (w->sampleListener->onQueueUpdate != nullptr) {
        hbRefreshQueue(e, worker);
        if (w->writeCount == 0) work = false; /* nothing written: re-arm only */
    }
    // With lastSn 20 and firstUnackedSn 21 nothing is outstanding. The other counts must be zero
    // as well: readers without positive acknowledgements learn of losses through HEARTBEATs, and
    // inactive ones may still answer.
    if (work && w->noPositiveAckReaderCount == 0 && hbCompareSn(w->lastSn, w->firstUnackedSn) < 0 &&
        w->remoteReadersBelowFirstUnackedSn == 0 && w->inactiveRemoteReaderCount == 0) {
        work = false; /* everything acknowledged */
    }
    // Without an active reader the number jumps to one past the last sample: lastSn 20 gives 21.
    // The listener hears of it, and the statistics are brought into line.
    if (work && w->activeRemoteReaderCount == 0 && hbCompareSn(w->firstUnackedSn, w->lastSn) <= 0) {
        /* No active reader holds samples back. */
        w->firstUnackedSn = hbPlusOne(w->lastSn);
        w->firstUnackedVirtualSn = hbPlusOne(w->lastVirtualSn);
        const COMMENDWriterSampleListener *l = w->sampleListener;
        if (l->onFirstUnackedSnChange != nullptr) {
            (void)l->onFirstUnackedSnChange(l, nullptr, e.ro->localWriter.writerCookie, nullptr, 0, &w->firstUnackedSn,
                                            worker);
        }
        w->statistics->first_unacknowledged_sample_sequence_number = w->firstUnackedSn;
        w->statistics->first_unacknowledged_sample_virtual_sequence_number = w->firstUnackedVirtualSn;
        // Readers without positive acknowledgements and inactive readers still need HEARTBEATs, so
        // the walk is left out only when there are none of either.
        if (w->noPositiveAckReaderCount == 0 && w->inactiveRemoteReaderCount == 0) work = false;
    }
    if (work) {
        /* Cursors started only for records the writer's lists do not give. */
        LazyCursor group(scope, e.service->groupCursor, COMMEND_SRW_TABLE_GROUP);
        LazyCursor locator(scope, e.service->locatorCursor[2], COMMEND_SRW_TABLE_LOCATOR);
        hbPositions p;
        // One past lastSn is the highest value firstUnackedSn can take, and it is what remains if
        // no reader is counted.
        p.runningMin = hbPlusOne(w->lastSn);
        bool incremented = false;
        const bool walked = hbForEachListedReader(w, [&](COMMENDSrWriterServiceRemoteReaderRW *r) {
            return hbPeriodicForReader(e, r, group, locator, p, &incremented);
        });
        // Done before the early return below, so that a walk broken off halfway leaves nothing in
        // the worker's array.
        e.destinations.clear();
        if (!walked) return 0;
        // Needs the complete walk: with some readers missing, the minimum could be too high and
        // firstUnackedSn could pass a reader that still lacks samples.
        hbSettleFirstUnackedSn(e, p, worker);
        // A switch between the fast and the normal period takes effect here. The walk above still
        // measured its spacing with the old period, and the re-arm below uses the new one.
        w->currentHeartbeatPeriod = w->useFastHeartbeat ? w->fastHeartbeatPeriod : w->heartbeatPeriod;
        w->lateJoinerHeartbeatPeriod = lateJoinerPeriodInForce(w->lateJoinerHeartbeatPeriod, w->currentHeartbeatPeriod);
    }
    // A timer with an outdated epoch does its round but is not armed again, so two periodic timers
    // do not keep running side by side for one writer.
    if (e.cookie.heartbeatEventEpoch != w->heartbeatEventEpoch) return 0; /* a previous life of the writer */
    if (!hbRearmPeriodic(w, work, now, newTime)) return 0;
    ORXNtpTime_setZero(newSnooze);
    return 1;
}

int32_t COMMENDSrWriterService_onSendLateJoinerHeartbeatEvent(const ORXEventListener *listener, ORXNtpTime *newTime,
                                                              ORXNtpTime *newSnooze, const ORXNtpTime *now,
                                                              const ORXNtpTime *, const ORXNtpTime *,
                                                              const ORXEventCookie *cookie,
                                                              VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_onSendLateJoinerHeartbeatEvent";
    if (listener == nullptr || newTime == nullptr || newSnooze == nullptr || now == nullptr || cookie == nullptr ||
        worker == nullptr) {
        return 0;
    }
    static const ORXNtpTime kOneSecond = {1, 0};
    CursorScope scope(METHOD_NAME, worker);
    hbEventWriter e;
    const hbStartResult start =
        hbStartEvent(scope, listener, cookie, COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, false, &e, METHOD_NAME);
    // Set before the early exits, because some of them ask to be fired again and the snooze time
    // must then hold a value.
    ORXNtpTime_setZero(newSnooze);
    if (start == hbStartResult::kGone) return 0;
    if (start == hbStartResult::kFailed) {
        /* Resources may come back: look again in a second. */
        ORXNtpTime_add(newTime, now, &kOneSecond);
        return 1;
    }
    e.now = now;
    COMMENDSrWriterServiceWriterRW *w = e.rw;
    // Checked before anything is changed. An outdated timer must not reach the end of this
    // function, where it would overwrite lateJoinerHeartbeatPending for the event of the present
    // epoch.
    if (e.cookie.heartbeatEventEpoch != w->heartbeatEventEpoch) return 0;
    if (hbBeingDestroyed(w)) {
        SRW_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "writer already destroyed");
        // The writer's record still exists, so the event looks again one period later. It ends
        // when the reference no longer leads to a record or the epoch has changed.
        ORXNtpTime_add(newTime, now, &w->lateJoinerHeartbeatPeriod);
        return 1;
    }
    // Brings firstSn up to date, since the HEARTBEATs below announce it as the start of the
    // history.
    hbRefreshQueue(e, worker);
    int32_t rearm = 0;
    VRAKCursor *locator = scope.start(e.service->locatorCursor[2], COMMEND_SRW_TABLE_LOCATOR);
    if (locator == nullptr) {
        // The lack of a cursor is taken as passing trouble: no reader was looked at, so the event
        // stays armed.
        rearm = 1;
    } else {
        LazyCursor locators(locator);
        // stillNeeded records that a reader is still catching up, and failed that the walk broke
        // off on an error that ends the event. A send that failed sets rearm directly instead.
        bool incremented = false, stillNeeded = false, failed = false;
        hbForEachListedReader(w, [&](COMMENDSrWriterServiceRemoteReaderRW *r) {
            if (!(r->readerStateFlags & COMMEND_SRW_READER_STATE_ASSERTED) || !r->lateJoinerHeartbeatNeeded ||
                r->recordKey == nullptr || r->recordRO == nullptr) {
                return true;
            }
            VRAKSequenceNumber last = {0, 0}, lastVirtual = {0, 0};
            MIGRtpsBitmap ownPosition;
            memset(&ownPosition, 0, sizeof ownPosition);
            ownPosition.base = r->lowestUnackedSn;
            if (!COMMENDSrWriterService_updateLowestUnackSn(&last, &lastVirtual, e.ro, w, locators, r->recordKey, r,
                                                            &ownPosition, worker)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "updateLowestUnackSn");
                failed = true;
                return false;
            }
            if (r->writerListNode.inlineList == nullptr) return true;
            const bool noPositiveAcks = r->recordRO->noPositiveAcks != 0;
            // The reader has reached the point the writer waits at, for instance both at 12, so
            // the periodic heartbeat is enough from now on.
            if (!noPositiveAcks && hbCompareSn(r->lowestUnackedSn, w->firstUnackedSn) >= 0) {
                r->lateJoinerHeartbeatNeeded = 0;
                // The target is passed as well, for instance target 11 and position 12. It is set
                // to the unknown value so that hbPositions no longer sees it as something that
                // limits firstUnackedSn.
                if (hbCompareSn(r->lateJoinerTargetSn, r->lowestUnackedSn) < 0) {
                    r->lateJoinerCaughtUp = 1;
                    r->lateJoinerTargetSn = {-1, 0xFFFFFFFFu};
                }
                return true;
            }
            // The position of a reader without positive acknowledgements does not tell when it is
            // done, so a deadline decides instead, and only once the reader is marked as caught
            // up.
            if (noPositiveAcks && r->lateJoinerCaughtUp && ORXNtpTime_compare(&r->lateJoinerDeadline, now) <= 0) {
                r->lateJoinerHeartbeatNeeded = 0;
                return true;
            }
            // Set before the back-off check: a reader held back this time still needs the event to
            // fire again.
            stillNeeded = true;
            if (hbBackedOff(r, now)) {
                /* Counted as a heartbeat without progress all the same, so
                 * that a silent late joiner is given up on as soon as
                 * without the back-off. */
                if (!noPositiveAcks) hbCountLateJoinerRetry(e, r, worker);
                return true;
            }
            if (w->sendMulticastPeriodicHeartbeats &&
                COMMENDSrWriterService_isValidWeakReference(&r->multicastLocatorWR)) {
                if (!hbAddMulticastDestination(e, locators, r, &incremented, METHOD_NAME)) {
                    failed = true;
                    return false;
                }
            } else {
                e.destinations.addUnicast(r);
            }
            hbNoteEventHeartbeat(w, r, now);
            if (e.destinations.count == 0) return true; /* the multicast destination had this event's */
            if (!hbSendHeartbeat(e, r, last, lastVirtual, &incremented, "late joiner")) {
                // A failed send stops this round but keeps the event armed, and the readers not
                // reached get their turn one period later.
                rearm = 1;
                return false;
            }
            // Counted after the HEARTBEAT went out, so a failed send is not held against the
            // reader.
            if (!noPositiveAcks) hbCountLateJoinerRetry(e, r, worker);
            return true;
        });
        e.destinations.clear();
        // Three outcomes: an error in the walk gives 0, a failed send keeps its 1, and otherwise
        // the event goes on as long as a late joiner still needs it.
        if (!failed && !rearm) rearm = stillNeeded ? 1 : 0;
        if (failed) rearm = 0;
    }
    // The flag has to follow the return value exactly. At 1 it keeps the periodic event from
    // posting another timer; at 0 that event may post a new one when it finds a reader still in
    // need.
    w->lateJoinerHeartbeatPending = rearm;
    if (rearm) ORXNtpTime_add(newTime, now, &w->lateJoinerHeartbeatPeriod);
    return rearm;
}

int32_t COMMENDSrWriterService_onSendHeartbeatVirtualEvent(const ORXEventListener *listener, ORXNtpTime *newTime,
                                                           ORXNtpTime *newSnooze, const ORXNtpTime *now,
                                                           const ORXNtpTime *, const ORXNtpTime *,
                                                           const ORXEventCookie *cookie,
                                                           VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_onSendHeartbeatVirtualEvent";
    if (listener == nullptr || newTime == nullptr || newSnooze == nullptr || now == nullptr || cookie == nullptr ||
        worker == nullptr) {
        return 0;
    }
    CursorScope scope(METHOD_NAME, worker);
    hbEventWriter e;
    // The cookie is a bare weak reference without an epoch, so unlike the other two handlers this
    // one has no epoch to compare.
    if (hbStartEvent(scope, listener, cookie, (int32_t)sizeof(VRAKWeakReference), false, &e, METHOD_NAME) !=
            hbStartResult::kOpen ||
        hbBeingDestroyed(e.rw)) {
        return 0;
    }
    COMMENDSrWriterServiceWriterRW *w = e.rw;
    VRAKCursor *readers = scope.start(e.service->remoteReaderCursor[2], COMMEND_SRW_TABLE_REMOTE_READER);
    if (readers == nullptr) return 0;
    // The all-zero GUID is the smallest one, so the search lands on the writer's first reader. The
    // walk uses the table and not the writer's lists, because a reader that has acknowledged
    // everything can be on neither list.
    const COMMENDSrWriterServiceRemoteReaderKey lowest = {e.objectId, {0, 0, 0, 0}};
    bool at = firstOfWriter(readers, &lowest);
    // Raised once per event, so the messages to all readers in this round carry the same epoch.
    w->virtualHeartbeatEpoch = nextSerial(w->virtualHeartbeatEpoch);
    MIGRtpsWriterInfoList infoList;
    memset(&infoList, 0, sizeof infoList);
    const COMMENDWriterSampleListener *l = w->sampleListener;
    // The list is asked for once and shared by all readers of this event. Without it there is
    // nothing to announce, and the event ends without being armed again.
    if (l->onWriterInfoListRequest == nullptr ||
        !l->onWriterInfoListRequest(l, e.ro->localWriter.writerCookie, &infoList, worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "onWriterInfoListRequest");
        return 0;
    }
    VRAKCursor *locator = scope.start(e.service->locatorCursor[2], COMMEND_SRW_TABLE_LOCATOR);
    if (locator == nullptr) return 0;
    LazyCursor locators(locator);
    MIGGenerator *generator = e.service->base.facade->generator;
    // The writer's readers lie next to each other in the table, so the walk can stop at the first
    // record that belongs to another writer.
    for (; at && isOfWriter(readers, e.objectId); at = VRAKCursor_gotoNextFnc(readers) != 0) {
        const COMMENDSrWriterServiceRemoteReaderKey *key =
            (const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(readers);
        if (VRAKCursor_getReadOnlyAreaFnc(readers) == nullptr || key == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                    kHbReaderTable);
            return 0;
        }
        // Opened for each record in turn. From here on every way out, the error returns included,
        // has to close the area before the cursor is moved or the function is left.
        COMMENDSrWriterServiceRemoteReaderRW *r =
            (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(readers, nullptr);
        if (r == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kHbReaderTable);
            return 0;
        }
        // The message goes by unicast, so a reader without a unicast locator cannot be served and
        // is passed over.
        const bool wanted = (r->readerStateFlags & COMMEND_SRW_READER_STATE_ASSERTED) && r->expectsVirtualHeartbeat &&
                            r->unicastLocatorCount > 0;
        if (wanted) {
            MIGRtpsBitmap ownPosition;
            memset(&ownPosition, 0, sizeof ownPosition);
            ownPosition.base = r->lowestUnackedSn;
            // The last numbers are not needed, as the virtual heartbeat takes its content from the
            // info list; the call is made for the update of the reader's state alone.
            if (!COMMENDSrWriterService_updateLowestUnackSn(nullptr, nullptr, e.ro, w, locators, key, r, &ownPosition,
                                                            worker)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "updateLowestUnackSn");
                VRAKCursor_finishReadWriteArea(readers);
                return 0;
            }
            ORXNtpTime since;
            ORXNtpTime_subtract(&since, now, &r->timeOfLastVirtualHeartbeat);
            if (ORXNtpTime_compare(&since, &w->virtualHeartbeatPeriod) >= 0) {
                uint32_t count = r->unicastLocatorCount;
                if (count > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX)
                    count = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
                // Each reader gets a message of its own, sent to its unicast destinations and
                // carrying its GUID and security handles.
                bool ok =
                    MIGGenerator_beginMessage(generator, e.ro->localWriter.endianness, nullptr, r->unicastDestinationWR,
                                              (int32_t)count, w->transportPriority, &w->securityInfo, worker) != 0;
                if (!ok) {
                    SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
                } else {
                    ok = MIGGenerator_addHeartbeatVirtual(generator, 0, &key->readerGuid, e.objectId,
                                                          &r->securityHandles, &infoList, w->virtualHeartbeatEpoch,
                                                          worker) != 0;
                    if (!ok)
                        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, MIG_LOG_ADD_FAILURE_s, "HEARTBEAT_VIRTUAL");
                    // Called even when the add failed, because a message left open would stay in
                    // the worker's generator context and get in the way of the next one.
                    if (!MIGGenerator_finishMessage(generator, worker)) {
                        if (ok) SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage");
                        ok = false;
                    }
                }
                if (!ok) {
                    // The reader's area is closed first. Returning 0 then ends the event for the
                    // remaining readers too and does not arm it again.
                    VRAKCursor_finishReadWriteArea(readers);
                    return 0;
                }
            }
        }
        VRAKCursor_finishReadWriteArea(readers);
    }
    // The next firing is one period after this one, whether or not a reader was due this time.
    ORXNtpTime_add(newTime, now, &w->virtualHeartbeatPeriod);
    ORXNtpTime_setZero(newSnooze);
    return 1;
}
