/* Timed events of the reliable reader.
 *
 * The periodic ACK event of a reader repeats the preemptive ACKNACK to the
 * writers still in their preemptive phase (no heartbeat processed yet): it
 * runs every nackPeriod, and sends each such writer one when its spacing
 * has passed, the spacing doubling with each one up to
 * COMMEND_SRR_PREEMPTIVE_ACK_SPACING_MAX_SEC (a writer that never answers
 * is asked ever more rarely); it runs on the event generator's thread, inside the reader's
 * exclusive area, with the event cursors. Its cookie carries the reader's
 * weak reference and the reader's epoch at posting: destroyReader raises the
 * epoch, so a stale event is not re-armed.
 *
 * The ACK-once event is in SrReaderServiceAck.cpp and the AppAck flush
 * event in SrReaderServiceAppAck.cpp.
 */
#include <string.h>

#include "commend/facade/FacadeOperations.h"
#include "commend/srr/SrReaderService_impl.h"
#include "mig/rtps/Bitmap.h"

using namespace zeph::commend::detail;

namespace {

COMMENDSrReaderService *serviceOf(const ORXEventListener *listener) noexcept
{
    return reinterpret_cast<const COMMENDSrReaderServiceEventListener *>(listener)->service;
}

bool isUnknownSn(const VRAKSequenceNumber &sn) noexcept { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }

/* later - earlier > period, all as NTP times. */
bool periodPassed(const ORXNtpTime &now, const ORXNtpTime &earlier, const ORXNtpTime &period) noexcept
{
    ORXNtpTime due;
    COMMENDSrReaderService_addTime(&due, &earlier, &period);
    return ORXNtpTime_compare(&now, &due) > 0;
}

bool isZeroTime(const ORXNtpTime &t) noexcept { return t.sec == 0 && t.frac == 0; }

/* Whether the writer's next periodic preemptive ACKNACK is due: the first
 * at once, each next one its spacing after the last. */
bool preemptiveAckDue(const COMMENDSrReaderServiceRemoteWriterRW *rw, const ORXNtpTime &now) noexcept
{
    if (isZeroTime(rw->lastPreemptiveAckTime) || isZeroTime(rw->preemptiveAckSpacing)) return true;
    ORXNtpTime due;
    COMMENDSrReaderService_addTime(&due, &rw->lastPreemptiveAckTime, &rw->preemptiveAckSpacing);
    return ORXNtpTime_compare(&now, &due) >= 0;
}

/* One went: the next after twice the spacing (nackPeriod doubled after
 * the first), at most COMMEND_SRR_PREEMPTIVE_ACK_SPACING_MAX_SEC. */
void widenPreemptiveAckSpacing(COMMENDSrReaderServiceRemoteWriterRW *rw, const ORXNtpTime &nackPeriod,
                               const ORXNtpTime &now) noexcept
{
    static const ORXNtpTime kMax = {COMMEND_SRR_PREEMPTIVE_ACK_SPACING_MAX_SEC, 0};
    const ORXNtpTime base = isZeroTime(rw->preemptiveAckSpacing) ? nackPeriod : rw->preemptiveAckSpacing;
    ORXNtpTime doubled;
    COMMENDSrReaderService_addTime(&doubled, &base, &base);
    rw->preemptiveAckSpacing = ORXNtpTime_compare(&doubled, &kMax) > 0 ? kMax : doubled;
    rw->lastPreemptiveAckTime = now;
}

/* One writer's periodic preemptive ACKNACK; true while the writer keeps
 * the event alive. */
bool serveWriter(const struct COMMENDSrReaderServiceWriterMatch *match, const ORXNtpTime &now,
                 VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_onAckPeriodicEvent";
    if (!periodPassed(now, match->writerRW->lastAckTime, match->readerRW->nackPeriod) ||
        !preemptiveAckDue(match->writerRW, now)) {
        return true;
    }
    MIGRtpsBitmap set;
    memset(&set, 0, sizeof(set));
    set.base = {0, 1}; /* nothing announced: an empty set based at 1, as the first preemptive ACKNACK */
    if (match->writerRW->lastAnnouncedSn.high != 0 || match->writerRW->lastAnnouncedSn.low != 0) {
        if (!isUnknownSn(match->writerRW->preemptiveAckSn) &&
            VRAKSequenceNumber_compareValues(&match->writerRW->preemptiveAckSn, &match->writerRW->receivedBitmap.base) <
                0) {
            match->writerRW->preemptiveAckPending = 0; /* the writer's heartbeats took over */
            return false;
        }
        int32_t freeCount = 0x7FFFFFFF;
        if (match->writerRW->sampleListener->onGetFreeCount != nullptr) {
            freeCount = match->writerRW->sampleListener->onGetFreeCount(match->writerRW->sampleListener,
                                                                        match->writerRO, worker);
        }
        COMMENDBitmap_copyToRtpsBitmap(&match->writerRW->receivedBitmap, &set, match->writerRW->ackBitmapLimit);
        if (VRAKSequenceNumber_compareValues(&match->writerRW->lastAnnouncedSn, &set.base) < 0) {
            set.bitCount = 0;
        } else {
            MIGRtpsBitmap_truncate(&set, &match->writerRW->lastAnnouncedSn);
        }
        if (freeCount <= 0 &&
            COMMENDBitmap_countUnsetBits(&match->writerRW->receivedBitmap, &match->writerRW->lastReservedSn) == 0) {
            return true; /* no room to ask for more; keep trying */
        }
        MIGRtpsBitmap_truncateToZeroCount(&set, &match->writerRW->lastReservedSn,
                                          (uint32_t)(freeCount < 0 ? 0 : freeCount));
    }
    MIGRtpsBitmap_invert(&set);
    widenPreemptiveAckSpacing(match->writerRW, match->readerRW->nackPeriod, now);
    ++match->readerRW->ackCount;
    int32_t bytes = 0;
    const int32_t kind = ackKindOf(match->writerRW);
    if (!COMMENDFacade_sendAck(
            match->service->parent.facade, &bytes,
            MIGGeneratorAck_in({.flags = 0, .snState = &set, .count = match->readerRW->ackCount, .kind = kind}),
            COMMENDFacadeReaderMessage_in({.destinations = match->writerRW->destinations,
                                           .destinationCount = match->writerRW->destinationCount,
                                           .transportPriority = (int32_t)match->writerRO->messageClass,
                                           .readerObjectId = match->readerId,
                                           .writerGuid = match->writerGuid,
                                           .remoteSecurity = &match->writerRW->destinationInfo,
                                           .securityProperty = &match->readerRW->sendSecurityInfo,
                                           .endianness = match->readerRO->endianness}),
            worker)) {
        SRR_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "send periodic ACK");
    }
    COMMENDStatisticsCounterPair_add(&match->readerRW->statistics.sent_nack_count, 1);
    COMMENDStatisticsCounterPair_add(&match->readerRW->statistics.sent_nack_bytes, bytes);
    COMMENDStatisticsCounterPair_add(&match->writerRW->statistics.sent_nack_count, 1);
    COMMENDStatisticsCounterPair_add(&match->writerRW->statistics.sent_nack_bytes, bytes);
    return true;
}

} // namespace

int32_t COMMENDSrReaderService_onAckPeriodicEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                                  struct ORXNtpTime *newSnooze, const struct ORXNtpTime *now,
                                                  const struct ORXNtpTime *, const struct ORXNtpTime *snooze,
                                                  const struct ORXEventCookie *cookie,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_onAckPeriodicEvent";
    COMMENDSrReaderService *service = serviceOf(listener);
    VRAKWeakReference readerWR;
    int32_t epoch = 0;
    memcpy(&readerWR, cookie->u.bytes, sizeof(readerWR));
    memcpy(&epoch, cookie->u.bytes + sizeof(readerWR), sizeof(epoch));

    EventReader reader;
    if (!openEventReader(&reader, service, &readerWR, METHOD_NAME, worker)) {
        return 0;
    }
    VRAKCursor *readers = reader.cursor;
    const uint32_t *readerId = reader.id;
    const COMMENDSrReaderServiceReaderRO *readerRO = reader.ro;
    COMMENDSrReaderServiceReaderRW *readerRW = reader.rw;
    int32_t reason = 0;
    bool kept = false;
    bool failed = false;
    VRAKCursor *writers =
        startCursor(service->parent.remoteWriterReceiveCursor, false, REMOTE_WRITER_TABLE, METHOD_NAME, worker);
    if (writers == nullptr) {
        failed = true;
    } else {
        const COMMENDSrReaderServiceRemoteWriterKey first = remoteWriterKey(*readerId, nullptr);
        int32_t positioned = VRAKCursor_gotoKeyLargerOrEqual(writers, nullptr, &first);
        while (positioned) {
            const auto *key = static_cast<const COMMENDSrReaderServiceRemoteWriterKey *>(VRAKCursor_getKeyFnc(writers));
            if (key == nullptr || key->readerId != *readerId) {
                break;
            }
            const auto *writerRO =
                static_cast<const COMMENDSrReaderServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers));
            if (writerRO == nullptr) {
                SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, REMOTE_WRITER_TABLE);
                failed = true;
                break;
            }
            auto *rw = static_cast<COMMENDSrReaderServiceRemoteWriterRW *>(
                VRAKCursor_modifyReadWriteAreaSafe(writers, &reason));
            if (rw == nullptr) {
                if (reason != VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED) {
                    failed = true;
                    break;
                }
            } else {
                if (rw->sampleListener != nullptr && rw->activityListener != nullptr && rw->preemptiveAckPending) {
                    kept = serveWriter(COMMENDSrReaderServiceWriterMatch_in({.service = service,
                                                                             .readerRO = readerRO,
                                                                             .readerRW = readerRW,
                                                                             .readerId = *readerId,
                                                                             .writerGuid = &key->writerGuid,
                                                                             .writerRO = writerRO,
                                                                             .writerRW = rw}),
                                       *now, worker) ||
                           kept;
                }
                VRAKCursor_finishReadWriteArea(writers);
            }
            positioned = VRAKCursor_gotoNextFnc(writers);
        }
        VRAKCursor_finish(writers);
    }
    int32_t rearm = 0;
    if (!failed && kept && epoch == readerRW->ackPeriodicEventEpoch) {
        COMMENDSrReaderService_addTime(newTime, now, &readerRW->nackPeriod);
        *newSnooze = *snooze;
        rearm = 1;
    } else {
        readerRW->ackPeriodicEventPosted = 0;
    }
    VRAKCursor_finishReadWriteArea(readers);
    VRAKCursor_finish(readers);
    return rearm;
}
