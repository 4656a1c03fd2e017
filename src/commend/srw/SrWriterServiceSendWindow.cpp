/* The writer's flow-control events: the send-window event (the window grows
 * while readers do not NACK, or while writes outnumber repairs, and shrinks
 * otherwise) and the acknowledgement-state event (samples of readers that
 * send no positive acknowledgements count as acknowledged once their keep
 * duration has elapsed), with the merge of two sequence-number sets used by
 * acknowledgement processing.
 *
 * Both events run on the facade's event thread through the writer-event
 * cursor and change the writer's read-write area in place, inside the
 * writer's exclusive area. */
#include "commend/srw/SrWriterService_impl.h"

#include <string.h>

#include "commend/srw/SrWriterServiceTiming.h"

using namespace zeph::commend::detail;

const struct ORXLogMessage COMMEND_LOG_PUBLISHER_SEND_WINDOW_SIZE_INCREASED_d[1] = {
    {0x20B4001u, "send window size increased, new value %d\n"}};
const struct ORXLogMessage COMMEND_LOG_PUBLISHER_SEND_WINDOW_SIZE_DECREASED_d[1] = {
    {0x20B4002u, "send window size decreased, new value %d\n"}};

namespace {

const char *const kSwWriterTable = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_WRITER;

/* The common start of both events: the writer of the cookie's reference,
 * its areas open. false stops the event. */
bool swOpenEventWriter(CursorScope &scope, COMMENDSrWriterService *s, const ORXEventCookie *cookie, WriterAreas *areas,
                       bool warnWhenGone, const char *method)
{
    VRAKWorker *const worker = scope.worker();
    VRAKCursor *writer = scope.start(s->writerCursor[2], COMMEND_SRW_TABLE_WRITER);
    if (writer == nullptr) return false;
    VRAKWeakReference writerWR;
    memcpy(&writerWR, cookie->u.bytes, sizeof writerWR);
    if (!VRAKCursor_gotoWeakReference(writer, nullptr, &writerWR)) {
        if (warnWhenGone)
            SRW_LOG(ORX_LOG_BIT_WARNING, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, kSwWriterTable);
        return false;
    }
    areas->ro = (const COMMENDSrWriterServiceWriterRO *)VRAKCursor_getReadOnlyAreaFnc(writer);
    areas->rw = areas->ro == nullptr
                    ? nullptr
                    : (COMMENDSrWriterServiceWriterRW *)VRAKCursor_modifyReadWriteArea(writer, nullptr);
    if (areas->rw == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kSwWriterTable);
        return false;
    }
    return true;
}

COMMENDSrWriterService *swServiceOf(const ORXEventListener *listener)
{
    return ((const COMMENDSrWriterServiceEventListener *)listener)->service;
}

/* The largest window the samples written in this period allow. */
int32_t swWindowLimit(const COMMENDSrWriterServiceWriterRW *rw)
{
    return COMMENDSrWriterService_sendWindowLimit(rw->minSendWindowSize, rw->maxSendWindowSize, rw->largestSampleBytes);
}

/* After a review that changed nothing: the writer sent nothing since the
 * last one (no write, no repair) and the window is where reviews without
 * sends leave it, so every further review until the next send would change
 * nothing either. Both rules open the window to the limit of a period
 * without samples (its largest) while nothing is repaired or NACKed, and a
 * window at that limit only shrinks on repairs or NACKs, which come with
 * sends; without readers nothing changes until one matches and is written
 * to. The event then lapses, and the next send posts it again. */
bool swIdleAfterReview(const COMMENDSrWriterServiceWriterRO *ro, const COMMENDSrWriterServiceWriterRW *rw)
{
    if (rw->pushedSampleSendCount != 0 || rw->pulledSampleCount != 0) return false;
    if (rw->activeRemoteReaderCount + rw->inactiveRemoteReaderCount == 0) return true;
    if (ro->pushPullResizeRule != 0 && ro->pushPullResizeRule != 1) return true;
    return rw->sendWindowSize >=
           COMMENDSrWriterService_sendWindowLimit(rw->minSendWindowSize, rw->maxSendWindowSize, 0);
}

} // namespace

int32_t COMMENDSrWriterService_resizeWindowBasedOnNacks(COMMENDSrWriterServiceWriterRW *rw) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_resizeWindowBasedOnNacks";
    const int64_t nacks = rw->statistics->received_nack_count;
    const int32_t limit = swWindowLimit(rw);
    int32_t changed = 0;
    if (rw->sendWindowSize > limit) {
        rw->sendWindowSize = limit;
        SRW_LOG(ORX_LOG_BIT_LOCAL, nullptr, METHOD_NAME, COMMEND_LOG_PUBLISHER_SEND_WINDOW_SIZE_DECREASED_d,
                rw->sendWindowSize);
        changed = 1;
    } else if (nacks == rw->sendWindowStatisticsMark && rw->sendWindowSize < limit) {
        rw->sendWindowSize =
            COMMENDSrWriterService_increaseSendWindow(rw->sendWindowSize, rw->sendWindowIncreaseFactor, limit);
        SRW_LOG(ORX_LOG_BIT_LOCAL, nullptr, METHOD_NAME, COMMEND_LOG_PUBLISHER_SEND_WINDOW_SIZE_INCREASED_d,
                rw->sendWindowSize);
        rw->samplesSincePiggybackHeartbeat = rw->samplesPerPiggybackHeartbeat;
        changed = 1;
    } else if (nacks != rw->sendWindowStatisticsMark && rw->sendWindowSize > rw->minSendWindowSize) {
        rw->sendWindowSize = COMMENDSrWriterService_decreaseSendWindow(rw->sendWindowSize, rw->sendWindowDecreaseFactor,
                                                                       rw->minSendWindowSize);
        SRW_LOG(ORX_LOG_BIT_LOCAL, nullptr, METHOD_NAME, COMMEND_LOG_PUBLISHER_SEND_WINDOW_SIZE_DECREASED_d,
                rw->sendWindowSize);
        changed = 1;
    }
    rw->sendWindowStatisticsMark = nacks;
    return changed;
}

int32_t COMMENDSrWriterService_resizeWindowBasedOnPushPullRatio(COMMENDSrWriterServiceWriterRW *rw,
                                                                const ORXNtpTime *now) ORX_NOEXCEPT
{
    const int32_t limit = swWindowLimit(rw);
    if (rw->sendWindowSize > limit) {
        rw->sendWindowSize = limit;
        return 1;
    }
    /* A non-positive pull count is no repair at all: nothing to divide by. */
    if (rw->pulledSampleCount <= 0 ||
        rw->pushedSampleSendCount / rw->pulledSampleCount >= rw->dynamicSendWindowRatioThreshold) {
        rw->lowRatioUpdateCount = 0;
        if (rw->sendWindowSize >= limit) return 0;
        rw->sendWindowSize =
            COMMENDSrWriterService_increaseSendWindow(rw->sendWindowSize, rw->sendWindowIncreaseFactor, limit);
        return 1;
    }
    if (++rw->lowRatioUpdateCount < 3) return 0;
    rw->lowRatioUpdateCount = 0;
    if (rw->sendWindowSize <= rw->minSendWindowSize) return 0;
    rw->samplesSincePiggybackHeartbeat = rw->samplesPerPiggybackHeartbeat;
    rw->sendWindowSize = COMMENDSrWriterService_decreaseSendWindow(rw->sendWindowSize, rw->sendWindowDecreaseFactor,
                                                                   rw->minSendWindowSize);
    ORXNtpTime_add(&rw->nextSendWindowChangeTime, now, &rw->sendWindowUpdatePeriod);
    ORXNtpTime_add(&rw->nextSendWindowChangeTime, &rw->nextSendWindowChangeTime, &rw->sendWindowUpdatePeriod);
    return 1;
}

int32_t COMMENDSrWriterService_onSendWindowEvent(const ORXEventListener *listener, ORXNtpTime *newTime,
                                                 ORXNtpTime *newSnooze, const ORXNtpTime *now, const ORXNtpTime *,
                                                 const ORXNtpTime *, const ORXEventCookie *cookie,
                                                 VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_onSendWindowEvent";
    if (listener == nullptr || newTime == nullptr || newSnooze == nullptr || now == nullptr || cookie == nullptr) {
        return 0;
    }
    COMMENDSrWriterService *s = swServiceOf(listener);
    CursorScope scope(METHOD_NAME, worker);
    WriterAreas areas;
    if (!swOpenEventWriter(scope, s, cookie, &areas, false, METHOD_NAME)) return 0;
    COMMENDSrWriterServiceWriterRW *rw = areas.rw;
    if (rw->sampleListener == nullptr || rw->activityListener == nullptr) {
        rw->sendWindowEventPosted = 0;
        return 0;
    }
    const COMMENDWriterSampleListener *l = rw->sampleListener;
    const void *writerCookie = areas.ro->localWriter.writerCookie;
    rw->reportedSendWindowSize = rw->sendWindowSize;
    const int32_t before = rw->sendWindowSize;
    if (rw->activeRemoteReaderCount + rw->inactiveRemoteReaderCount == 0) {
        /* Without readers nothing can be lost: the push/pull rule opens the
         * window at once. */
        if (areas.ro->pushPullResizeRule != 1 && rw->sendWindowSize != rw->maxSendWindowSize) {
            rw->sendWindowSize = rw->maxSendWindowSize;
            rw->statistics->send_window_size = rw->sendWindowSize;
            if (l->onSendWindowChange != nullptr) {
                (void)l->onSendWindowChange(l, writerCookie, &rw->samplesPerPiggybackHeartbeat, rw->sendWindowSize,
                                            worker);
            }
        }
    } else if (ORXNtpTime_compare(&rw->nextSendWindowChangeTime, now) < 0) {
        int32_t changed = 0;
        if (areas.ro->pushPullResizeRule == 1) {
            changed = COMMENDSrWriterService_resizeWindowBasedOnNacks(rw);
        } else if (areas.ro->pushPullResizeRule == 0) {
            changed = COMMENDSrWriterService_resizeWindowBasedOnPushPullRatio(rw, now);
        }
        if (changed) {
            if (l->onSendWindowChange != nullptr) {
                (void)l->onSendWindowChange(l, writerCookie, &rw->samplesPerPiggybackHeartbeat, rw->sendWindowSize,
                                            worker);
            }
            rw->statistics->send_window_size = rw->sendWindowSize;
        }
    }
    if (rw->sendWindowSize == before && swIdleAfterReview(areas.ro, rw)) {
        rw->largestSampleBytes = 0;
        rw->sendWindowEventPosted = 0;
        return 0;
    }
    rw->pulledSampleCount = 0;
    rw->pushedSampleSendCount = 0;
    rw->largestSampleBytes = 0;
    ORXNtpTime_add(newTime, now, &rw->sendWindowUpdatePeriod);
    ORXNtpTime_setZero(newSnooze);
    return 1;
}

void zeph::commend::detail::wakeIdleSendWindowEvent(COMMENDSrWriterService *service, COMMENDSrWriterServiceWriterRW *rw,
                                                    const ORXNtpTime *now, VRAKWorker *worker,
                                                    const char *method) noexcept
{
    if (!rw->sendWindowIsDynamic || rw->sendWindowEventPosted) return;
    ORXNtpTime due;
    ORXNtpTime_add(&due, now, &rw->sendWindowUpdatePeriod);
    if (!postEvent(service, &due, &service->sendWindowListener, &rw->writerWR, (int32_t)sizeof(VRAKWeakReference),
                   nullptr, 0)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ADD_FAILURE_s, "send window event");
        return;
    }
    rw->sendWindowEventPosted = 1;
}

int32_t COMMENDSrWriterService_onAckDelayUpdateEvent(const ORXEventListener *listener, ORXNtpTime *newTime,
                                                     ORXNtpTime *newSnooze, const ORXNtpTime *now, const ORXNtpTime *,
                                                     const ORXNtpTime *, const ORXEventCookie *cookie,
                                                     VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_onAckDelayUpdateEvent";
    if (listener == nullptr || newTime == nullptr || newSnooze == nullptr || now == nullptr || cookie == nullptr) {
        return 0;
    }
    COMMENDSrWriterService *s = swServiceOf(listener);
    CursorScope scope(METHOD_NAME, worker);
    WriterAreas areas;
    if (!swOpenEventWriter(scope, s, cookie, &areas, true, METHOD_NAME)) return 0;
    COMMENDSrWriterServiceWriterRW *rw = areas.rw;
    if (rw->sampleListener == nullptr || rw->activityListener == nullptr) return 0;
    if (rw->noPositiveAckReaderCount == 0) {
        rw->ackStateUpdateEventPosted = 0;
        return 0;
    }
    /* The keep duration shrinks, at most once per update interval and once
     * per minimum keep duration. */
    bool keepDurationChanged = false;
    if (rw->adaptiveSampleKeepDuration && ORXNtpTime_compare(&rw->nextKeepDurationUpdateTime, now) < 0 &&
        ORXNtpTime_compare(&rw->keepDurationCheckTime, now) < 0) {
        ORXNtpTime_add(&rw->keepDurationCheckTime, now, &rw->minSampleKeepDuration);
        if (ORXNtpTime_compare(&rw->sampleKeepDuration, &rw->minSampleKeepDuration) > 0) {
            COMMENDSrWriterService_scaleDuration(&rw->sampleKeepDuration, &rw->sampleKeepDuration,
                                                 rw->keepDurationDecreaseFactor);
            if (ORXNtpTime_compare(&rw->sampleKeepDuration, &rw->minSampleKeepDuration) < 0) {
                rw->sampleKeepDuration = rw->minSampleKeepDuration;
            }
            keepDurationChanged = true;
            ORXNtpTime_add(&rw->nextKeepDurationUpdateTime, now, &rw->keepDurationUpdateInterval);
        }
    }
    if (VRAKSequenceNumber_compareValues(&rw->firstNonElapsedSn, &rw->lastSn) <= 0) {
        const COMMENDWriterSampleListener *l = rw->sampleListener;
        if (l->onFirstNonElapsedSnUpdate == nullptr ||
            !l->onFirstNonElapsedSnUpdate(l, areas.ro->localWriter.writerCookie, &rw->firstNonElapsedSn,
                                          &rw->nextSampleElapseTime,
                                          keepDurationChanged ? &rw->sampleKeepDuration : nullptr, now, worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "onFirstNonElapsedSnUpdate");
        } else {
            if (rw->firstNonElapsedSn.high == 0x7FFFFFFF && rw->firstNonElapsedSn.low == 0xFFFFFFFFu) {
                rw->firstNonElapsedSn = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&rw->lastSn) + 1u);
            }
            rw->statistics->first_unelapsed_keep_duration_sample_sequence_number = rw->firstNonElapsedSn;
            if (rw->activeRemoteReaderCount == rw->noPositiveAckReaderCount &&
                VRAKSequenceNumber_compareValues(&rw->firstUnackedSn, &rw->firstNonElapsedSn) < 0) {
                rw->firstUnackedSn = rw->firstNonElapsedSn;
                rw->statistics->first_unacknowledged_sample_sequence_number = rw->firstUnackedSn;
                memset(&rw->statistics->first_unacknowledged_sample_subscription_handle, 0,
                       sizeof rw->statistics->first_unacknowledged_sample_subscription_handle);
            }
            if (VRAKSequenceNumber_compareValues(&rw->firstNonElapsedSn, &rw->lastSn) > 0) {
                rw->ackStateUpdateEventPosted = 0;
                return 0;
            }
        }
    }
    if (!ORXNtpTime_isInfinite(&rw->nextSampleElapseTime)) {
        *newTime = rw->nextSampleElapseTime;
    } else {
        /* Nothing due: look again a minimum keep duration later. A time
         * armed for is never behind now, so a stale one cannot make the
         * event fire over and over. */
        const ORXNtpTime &base =
            ORXNtpTime_compare(&rw->nextAckStateUpdateTime, now) < 0 ? *now : rw->nextAckStateUpdateTime;
        ORXNtpTime_add(newTime, &base, &rw->minSampleKeepDuration);
    }
    rw->nextAckStateUpdateTime = *newTime;
    ORXNtpTime_setZero(newSnooze);
    return 1;
}

void COMMENDSrWriterService_mergeSnSets(MIGRtpsBitmap *result, const MIGRtpsBitmap *stored,
                                        const MIGRtpsBitmap *newSet) noexcept
{
    MIGRtpsBitmap merged;
    if (VRAKSequenceNumber_compareValues(&newSet->base, &stored->base) < 0) {
        MIGRtpsBitmap_copy(&merged, newSet, newSet->bitCount);
        MIGRtpsBitmap_merge(&merged, stored);
    } else if (stored->bitCount > 0 &&
               MIGRtpsSequenceNumber_getDistance(&newSet->base, &stored->base) < (uint32_t)stored->bitCount) {
        MIGRtpsBitmap_copy(&merged, stored, stored->bitCount);
        MIGRtpsBitmap_merge(&merged, newSet);
    } else {
        MIGRtpsBitmap_copy(&merged, newSet, newSet->bitCount);
    }
    *result = merged;
}
