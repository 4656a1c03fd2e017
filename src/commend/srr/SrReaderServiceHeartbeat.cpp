/* The heartbeat half of the reliable reader's receive path: HEARTBEAT,
 * HEARTBEAT_BATCH and HEARTBEAT_SESSION (window, lost samples, first
 * heartbeat, whether and when to answer), the immediate answer built on the
 * receive thread, HEARTBEAT_FRAG (answered at once with a NACK_FRAG for the
 * missing fragments not asked for within the fragment round trip),
 * HEARTBEAT_VIRTUAL and APP_ACK_CONF.
 *
 * Runs inside COMMENDSrReaderService_onSubmessage with both records open
 * (see SrReaderServiceReceive.cpp); answers go out through the facade's
 * generator on this thread; a delayed answer is the ACK-once event, posted
 * with the remote writer's weak reference and run later on the event
 * thread.
 *
 * Per remote writer: the heartbeat count and the virtual-heartbeat epoch
 * only move forward in 32-bit serial-number order (a value is newer when
 * last - value, as unsigned 32 bits, is 2^31 or more); the response-required
 * flag (ackFlags 0x01) is set by a HEARTBEAT that asks for an answer and
 * cleared once an answer was finished; the response-pending flag (0x04) is
 * set while an ACK-once event is scheduled.
 *
 * An answer that held back missing samples for want of room in the
 * reader's queue is followed by one ACK-once event a suppression duration
 * later, which asks for what the room then allows: a writer whose history
 * is full sends no HEARTBEAT until its periodic one, and the queue does not
 * tell the reader when the application makes room.
 */
#include <string.h>

#include "commend/anonr/ReaderReceive.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "commend/srr/SrReaderServiceReceive_impl.h"
#include "mig/generator/Generator.h"
#include "mig/rtps/AppAck.h"
#include "mig/rtps/Bitmap.h"
#include "mig/rtps/WriterInfoList.h"

using namespace zeph::commend::detail;

namespace {

constexpr uint16_t VERSION_1_0 = 0x0100;
const VRAKSequenceNumber SN_MAX = {0x7FFFFFFF, 0xFFFFFFFFu};

inline uint32_t readU32(const char *at, bool little) noexcept
{
    uint32_t v;
    memcpy(&v, at, 4);
    return little ? v : __builtin_bswap32(v);
}

inline VRAKSequenceNumber readSn(const char *at, bool little) noexcept
{
    return VRAKSequenceNumber{(int32_t)readU32(at, little), readU32(at + 4, little)};
}

/* Serial-number order of 32-bit counts: value is not newer than last. */
inline bool notNewer(uint32_t last, uint32_t value) noexcept { return (uint32_t)(last - value) < 0x80000000u; }

/* The fields of a HEARTBEAT kind. */
struct Heartbeat {
    VRAKSequenceNumber first;
    VRAKSequenceNumber last;
    VRAKSequenceNumber firstVirtual; /* HEARTBEAT_BATCH and HEARTBEAT_SESSION */
    uint32_t count;
    bool hasCount;
};

/* Reads the fields; false when the body is too short for them. */
bool readHeartbeat(const MIGInterpreterContext *c, Heartbeat *hb) noexcept
{
    const bool little = (c->submessageFlags & MIG_RTPS_FLAG_E) != 0;
    const bool withVirtual = c->submessageId != MIG_RTPS_HEARTBEAT;
    const int32_t countAt = withVirtual ? 32 : 16;
    hb->hasCount = c->sourceVersion > VERSION_1_0;
    if (c->submessageBody == nullptr || c->submessageLength < countAt + (hb->hasCount ? 4 : 0)) {
        return false;
    }
    hb->first = readSn(c->submessageBody, little);
    hb->last = readSn(c->submessageBody + 8, little);
    hb->firstVirtual = withVirtual ? readSn(c->submessageBody + 16, little) : VRAKSequenceNumber{0, 0};
    hb->count = hb->hasCount ? readU32(c->submessageBody + countAt, little) : 0;
    return true;
}

/* Begins the message of an answer to the writer (logged on failure). */
bool beginAnswer(ReceiveState &r) noexcept
{
    VRAKWorker *const worker = r.worker;
    const COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    if (!MIGGenerator_beginMessage(r.service->parent.facade->generator, r.readerRO->endianness, nullptr, w.destinations,
                                   w.destinationCount, (int32_t)r.writerRO->messageClass, &r.reader->sendSecurityInfo,
                                   r.worker)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    return true;
}

/* The validity rule of a HEARTBEAT: first >= 1 and last >= first - 1. */
bool validHeartbeat(const Heartbeat &hb) noexcept
{
    const VRAKSequenceNumber one = {0, 1};
    return !rxBefore(hb.first, one) && !rxBefore(hb.last, rxPlus(hb.first, -1));
}

const char *heartbeatKindName(uint32_t id) noexcept
{
    return id == MIG_RTPS_HEARTBEAT_BATCH ? "HB_BATCH" : id == MIG_RTPS_HEARTBEAT_SESSION ? "HB_SESSION" : "HB";
}

/* The first heartbeat of a writer with a start position places the window
 * relative to the heartbeat's last SN. */
void applyStartPosition(ReceiveState &r, const VRAKSequenceNumber &last) noexcept
{
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    const uint64_t offset = VRAKSequenceNumber_toBits(&w.startSn);
    const uint64_t lastBits = VRAKSequenceNumber_toBits(&last);
    VRAKSequenceNumber start;
    if (w.startKind > 0) {
        start = VRAKSequenceNumber_fromBits(lastBits + offset);
    } else {
        start = lastBits <= offset ? VRAKSequenceNumber{0, 0} : VRAKSequenceNumber_fromBits(lastBits - offset);
    }
    const VRAKSequenceNumber next = rxPlus(start, 1);
    if (rxBefore(w.receivedBitmap.base, next)) {
        w.lastReservedSn = start;
        COMMENDBitmap_reset(&w.receivedBitmap, &next, r.reader->receiveWindowSize);
    }
    w.startKind = 0;
}

/* Whether a heartbeat of a writer in batch mode (batch) moves its first SN
 * past the base of window while its first virtual SN goes back behind the
 * writer's last one: malformed, since the virtual SNs of the samples it
 * says are lost would be negative. Reads the writer only. */
bool firstVirtualGoesBackwards(const ReceiveState &r, const Heartbeat &hb, bool batch,
                               const COMMENDBitmap &window) noexcept
{
    return batch && rxBefore(window.base, hb.first) && rxBefore(hb.firstVirtual, r.writer->lastVirtualSn);
}

bool heartbeatCountFromWriter(ReceiveState &r, uint32_t count) noexcept;

/* What a heartbeat's count says, decided before anything changes. */
enum class CountVerdict { NONE, FIRST_PENDING, TAKE, OLD, FOREIGN };

CountVerdict heartbeatCountVerdict(ReceiveState &r, const Heartbeat &hb) noexcept
{
    const COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    if (!hb.hasCount) return CountVerdict::NONE;
    if (rxZero(hb.last)) return CountVerdict::FIRST_PENDING;
    if (!w.firstHeartbeatPending && notNewer(w.lastHeartbeatCount, hb.count)) return CountVerdict::OLD;
    return heartbeatCountFromWriter(r, hb.count) ? CountVerdict::TAKE : CountVerdict::FOREIGN;
}

/* Samples from the base up to first will not come. The heartbeat passed
 * firstVirtualGoesBackwards. */
void reportLoss(ReceiveState &r, const Heartbeat &hb) noexcept
{
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    const bool batch = w.batchMode != 0;
    if (!rxBefore(w.receivedBitmap.base, hb.first)) {
        if (batch && rxBefore(w.lastVirtualSn, hb.firstVirtual)) {
            w.lastVirtualSn = hb.firstVirtual;
        }
        return;
    }
    uint32_t lost;
    if (batch) {
        lost = COMMENDReaderReceive_lossCount(&w.lastVirtualSn, &hb.firstVirtual);
    } else {
        lost = COMMENDReaderReceive_lossCount(&w.receivedBitmap.base, &hb.first);
    }
    (void)COMMENDBitmap_shiftToSn(&w.receivedBitmap, &hb.first);
    if (batch) {
        releaseBatchInfos(r);
        w.lastVirtualSn = hb.firstVirtual;
    }
    if (w.heartbeatReceived) {
        callLostData(r, commitReservedCount(r), (int32_t)lost);
    }
    (void)moveBaseToFirstClear(r, RECEIVE_METHOD);
    if (batch) {
        releaseBatchInfos(r);
        if (rxBefore(w.lastVirtualSn, hb.firstVirtual)) {
            w.lastVirtualSn = hb.firstVirtual;
        }
    }
    if (!w.heartbeatReceived || rxBefore(hb.first, w.receivedBitmap.base)) {
        callCommitData(r, -1);
    }
}

/* ---- The immediate answer ------------------------------------------------------------ */

ReceiveExit answerLater(ReceiveState &r, const ORXNtpTime &fire, const ORXNtpTime &snooze) noexcept;

/* True when a posted ACK-once event gives the answer a HEARTBEAT asked for:
 * one scheduled for an answer already, not one lingering after its last. */
bool ackOnceAnswers(const COMMENDSrReaderServiceRemoteWriterRW &w) noexcept
{
    return (w.ackFlags & (COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED | COMMEND_SRR_ACK_FLAG_ACK_ONCE_LINGERING)) ==
           COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED;
}

/* One ACK-once event at fire, unless one is scheduled already: the answer
 * a HEARTBEAT did not get now is given then, without waiting for the
 * writer's next HEARTBEAT (a writer whose history is full sends none until
 * its periodic one). */
ReceiveExit answerAgainAt(ReceiveState &r, const ORXNtpTime &fire) noexcept
{
    if (ackOnceAnswers(*r.writer)) {
        return ReceiveExit::NOTIFY;
    }
    const ORXNtpTime snooze = {0, 0};
    (void)answerLater(r, fire, snooze); /* a failed posting is logged; the writer's next HEARTBEAT asks again */
    return ReceiveExit::NOTIFY;
}

ReceiveExit answerNow(ReceiveState &r, const Heartbeat &hb) noexcept
{
    VRAKWorker *const worker = r.worker;
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    const COMMENDReaderSampleListener *l = w.sampleListener;
    MIGRtpsBitmap set;
    memset(&set, 0, sizeof(set));
    bool finalAck = false;
    bool heldBack = false; /* missing samples not asked for: no room for them */
    int32_t freeCount = 0;
    if (rxBefore(w.lastAnnouncedSn, w.receivedBitmap.base)) {
        set.base = w.receivedBitmap.base;
        finalAck = true;
    } else {
        freeCount = l->onGetFreeCount != nullptr ? l->onGetFreeCount(l, r.writerRO, r.worker) : 0x7FFFFFFF;
        COMMENDBitmap_copyToRtpsBitmap(&w.receivedBitmap, &set, w.ackBitmapLimit);
        MIGRtpsBitmap_truncate(&set, &w.lastAnnouncedSn);
        if (freeCount <= 0 && COMMENDBitmap_countUnsetBits(&w.receivedBitmap, &w.lastReservedSn) == 0) {
            finalAck = true;
        }
        const int32_t missing = MIGRtpsBitmap_getSetBitCount(&set, 0);
        MIGRtpsBitmap_truncateToZeroCount(&set, &w.lastReservedSn, (uint32_t)(freeCount < 0 ? 0 : freeCount));
        heldBack = MIGRtpsBitmap_getSetBitCount(&set, 0) < missing;
    }
    if ((w.ackFlags & COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED) == 0 && set.bitCount == 0) {
        return ReceiveExit::NOTIFY;
    }
    /* Suppression: the same base answered less than the suppression
     * duration ago. The answer is not dropped: the ACK-once event gives it
     * when the duration ends, so that a repair lost on its way (a fragment
     * of the sample at the base, say) is asked for again without waiting
     * for the writer's periodic HEARTBEAT. */
    if (VRAKSequenceNumber_compareValues(&set.base, &w.lastAckLead) <= 0) {
        ORXNtpTime due;
        COMMENDSrReaderService_addTime(&due, &w.lastAckTime, &r.readerRO->ackSuppressionDuration);
        if (ORXNtpTime_compare(&r.now, &due) < 0) {
            SRR_DEBUG(r.worker, RECEIVE_METHOD, "%s:\t reader oid 0x%x suppressed HEARTBEAT\n", RECEIVE_METHOD,
                      r.key->readerId);
            return answerAgainAt(r, due);
        }
    }
    COMMENDFragmentedSampleTable *table = r.writerRO->fragmentedSampleTable;
    COMMENDFragmentedSampleInfoIterator fragments;
    memset(&fragments, 0, sizeof(fragments));
    MIGRtpsBitmap pureNack;
    MIGRtpsBitmap_copy(&pureNack, &set, set.bitCount);
    MIGRtpsBitmap_invert(&pureNack);
    bool sendAck = true;
    bool sendNackFrags = false;
    VRAKSequenceNumber limit = SN_MAX;
    if (table != nullptr) {
        pruneFragments(r);
        int32_t found = 0;
        if (!COMMENDFragmentedSampleTable_getFirstMissingFragments(table, &fragments, &found)) {
            SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                          "First incomplete fragmented sample info");
            return ReceiveExit::DROP;
        }
        int32_t inSet = 0;
        if (found && MIGRtpsBitmap_getBit(&set, &inSet, &fragments.sn)) {
            sendNackFrags = true;
            if (VRAKSequenceNumber_compareValues(&fragments.sn, &hb.first) == 0) {
                sendAck = false;
            } else {
                (void)MIGRtpsBitmap_shift(&pureNack, &fragments.sn);
                limit = rxPlus(fragments.sn, -1);
                MIGRtpsBitmap_truncate(&set, &limit);
            }
        }
    }
    COMMENDFacade *facade = r.service->parent.facade;
    if (!beginAnswer(r)) {
        return ReceiveExit::DROP;
    }
    const int32_t bitCount = set.bitCount;
    MIGRtpsBitmap_invert(&set);
    const int32_t kind = ackKindOf(&w);
    if (sendAck) {
        if (finalAck) {
            ++r.reader->ackCount;
            int32_t bytes = 0;
            if (!MIGGenerator_addAck(facade->generator, &bytes, r.key->readerId, &r.key->writerGuid, &w.destinationInfo,
                                     MIGGeneratorAck_in({.flags = MIG_RTPS_HEARTBEAT_FLAG_FINAL,
                                                         .snState = &set,
                                                         .count = r.reader->ackCount,
                                                         .kind = kind}),
                                     r.worker)) {
                SRR_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, MIG_LOG_ADD_FAILURE_s, "ACK");
                return ReceiveExit::DROP;
            }
            countSent(r.reader, &w, true, bytes);
            const MIGRtpsGuid &g = r.key->writerGuid;
            SRR_DEBUG(r.worker, RECEIVE_METHOD,
                      "%s:[%lld,%u] reader oid 0x%x sent ACK of bitmap lead(%010d,%08u), "
                      "bitcount(%d), epoch(%d) to writer 0x%x.%x.%x.%x\n",
                      RECEIVE_METHOD, (long long)r.now.sec, r.now.frac, r.key->readerId, set.base.high, set.base.low,
                      set.bitCount, r.reader->ackCount, g.hostId, g.appId, g.instanceId, g.objectId);
        } else if (!COMMENDSrReaderService_sendAckNacks(freeCount, &limit, kind,
                                                        COMMENDSrReaderServiceAnswer_in({.service = r.service,
                                                                                         .readerRW = r.reader,
                                                                                         .writerRW = &w,
                                                                                         .writerRO = nullptr,
                                                                                         .writerKey = r.key,
                                                                                         .now = &r.now,
                                                                                         .worker = r.worker}))) {
            SRR_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_ANY_FAILURE_s, "sendAckNacks");
            return ReceiveExit::DROP;
        }
    }
    if (sendNackFrags && !COMMENDSrReaderService_sendNackFragsAndPureNacks(
                             &fragments, &pureNack, &r.reader->nackFragCount, &hb.last, kind,
                             COMMENDSrReaderServiceAnswer_in({.service = r.service,
                                                              .readerRW = r.reader,
                                                              .writerRW = &w,
                                                              .writerRO = r.writerRO,
                                                              .writerKey = r.key,
                                                              .now = &r.now,
                                                              .worker = r.worker}))) {
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                      "NACK_FRAGs and Pure NACKs");
        return ReceiveExit::DROP;
    }
    if (!MIGGenerator_finishMessage(facade->generator, r.worker)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        return ReceiveExit::DROP;
    }
    if ((sendAck && bitCount > 0) || sendNackFrags) {
        w.lastAckTime = r.now;
        w.lastAckLead = set.base;
    }
    w.ackFlags = (uint8_t)(w.ackFlags & ~COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED);
    /* Samples held back for want of room are asked for once the
     * suppression duration passed, when the application may have made
     * room: the queue tells the reader nothing when it does. */
    const ORXNtpTime &wait = r.readerRO->ackSuppressionDuration;
    if (heldBack && (wait.sec != 0 || wait.frac != 0)) {
        ORXNtpTime fire;
        COMMENDSrReaderService_addTime(&fire, &r.now, &wait);
        return answerAgainAt(r, fire);
    }
    return ReceiveExit::NOTIFY;
}

/* The ACK-once event answers later, at the time the presentation layer
 * chose. An event lingering after its last answer (posted still, its
 * thread's wake-up planned) takes the answer over: it gives it at that
 * time, or at its own firing when that comes later, which is within the
 * largest response delay of this HEARTBEAT too (the event lingers for at
 * most that delay after the answer it gave before this HEARTBEAT came).
 * So a HEARTBEAT of a steady flow posts nothing and wakes no thread. */
ReceiveExit answerLater(ReceiveState &r, const ORXNtpTime &fire, const ORXNtpTime &snooze) noexcept
{
    VRAKWorker *const worker = r.worker;
    r.writer->ackOnceTime = fire;
    if ((r.writer->ackFlags & COMMEND_SRR_ACK_FLAG_ACK_ONCE_LINGERING) != 0) {
        r.writer->ackFlags = (uint8_t)(r.writer->ackFlags & ~COMMEND_SRR_ACK_FLAG_ACK_ONCE_LINGERING);
        return ReceiveExit::NOTIFY;
    }
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &r.writerWR, sizeof(r.writerWR));
    ORXEventActivityInfo activity;
    memset(&activity, 0, sizeof(activity));
    activity.entityWord = r.key->readerId;
    activity.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    activity.activityResource.resource.format = "RECEIVE";
    if (!ORXEventGenerator_postEvent(r.service->parent.facade->eventGenerator, &fire, &snooze,
                                     &r.service->ackOnceEventListener.parent, &cookie, COMMEND_SRR_EVENT_COOKIE_LENGTH,
                                     &activity)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_ADD_FAILURE_s, "event");
        return ReceiveExit::DROP;
    }
    r.writer->ackFlags = (uint8_t)(r.writer->ackFlags | COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED);
    return ReceiveExit::NOTIFY;
}

/* Whether a newer count may be taken: a count far ahead of the last one
 * only from the address the writer's counts came from (else anyone who
 * knows the writer's GUID could make every real HEARTBEAT after it look
 * old, and the reader would stop asking for repairs). Also while the first
 * HEARTBEAT is pending again (its last number 0), once a count was taken. A
 * refused one is counted and logged, rate-limited. */
bool heartbeatCountFromWriter(ReceiveState &r, uint32_t count) noexcept
{
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    if (MIGInterpreter_admitCount(&w.heartbeatSource, r.context, w.lastHeartbeatCount, count)) return true;
    __atomic_add_fetch(&r.service->foreignCountDropCount, 1u, __ATOMIC_RELAXED);
    const MIGRtpsGuid &g = r.key->writerGuid;
    SRR_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, r.worker, RECEIVE_METHOD, ORX_LOG_FAILURE_TEMPLATE,
                        "dropped a HEARTBEAT of writer 0x%x.%x.%x.%x whose count %u jumps from %u from an "
                        "address the writer's counts do not come from\n",
                        g.hostId, g.appId, g.instanceId, g.objectId, count, w.lastHeartbeatCount);
    return false;
}

} // namespace

namespace zeph::commend::detail {

ReceiveExit receiveHeartbeat(ReceiveState &r) noexcept
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    if ((c->submessageFlags & MIG_RTPS_HEARTBEAT_FLAG_LIVELINESS) != 0) {
        return ReceiveExit::NOTIFY_ALWAYS; /* liveliness only */
    }
    countBoth(r, &COMMENDLocalReaderStatistics::received_heartbeat_count,
              &COMMENDMatchedPublicationStatistics::received_heartbeat_count, 1);
    countBoth(r, &COMMENDLocalReaderStatistics::received_heartbeat_bytes,
              &COMMENDMatchedPublicationStatistics::received_heartbeat_bytes, r.bytes);
    Heartbeat hb;
    if (!readHeartbeat(c, &hb)) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd,
                      c->submessageLength, c->submessageId == MIG_RTPS_HEARTBEAT ? 20 : 36);
        return ReceiveExit::DROP;
    }
    if (!validHeartbeat(hb)) {
        SRR_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                            "heartbeat first (%d,%u), last (%d,%u)", hb.first.high, hb.first.low, hb.last.high,
                            hb.last.low);
        return ReceiveExit::DROP;
    }
    /* Every check runs against the writer as this heartbeat would leave its
     * batch mode, read only (a first HEARTBEAT_BATCH's fresh window), before
     * anything of the writer changes: a heartbeat dropped here leaves the
     * window, the batch mode, the counts and the virtual SNs as they were. */
    const bool batchKind = c->submessageId == MIG_RTPS_HEARTBEAT_BATCH;
    const bool batch = batchKind || (c->submessageId != MIG_RTPS_HEARTBEAT_SESSION && w.batchMode != 0);
    COMMENDBitmap firstBatchWindow;
    if (firstVirtualGoesBackwards(r, hb, batch, windowMet(r, batchKind, &firstBatchWindow))) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_ANY_s,
                      "dropping malformed HB_BATCH whose first virtual SN goes backwards and first SN goes forward");
        return ReceiveExit::DROP;
    }
    const CountVerdict count = heartbeatCountVerdict(r, hb);
    if (count == CountVerdict::OLD) {
        return ReceiveExit::NOTIFY; /* old or repeated */
    }
    if (count == CountVerdict::FOREIGN) {
        return ReceiveExit::DROP;
    }
    if (batchKind) {
        if (!enterBatchMode(r)) {
            return ReceiveExit::DROP;
        }
    } else if (c->submessageId == MIG_RTPS_HEARTBEAT_SESSION) {
        w.batchMode = 0;
    }
    if (count == CountVerdict::FIRST_PENDING) {
        w.firstHeartbeatPending = 1;
    } else if (count == CountVerdict::TAKE) {
        w.firstHeartbeatPending = 0;
        w.lastHeartbeatCount = hb.count;
    }
    if (rxZero(hb.last)) {
        w.preemptiveAckPending = 0;
    }
    const MIGRtpsGuid &g = r.key->writerGuid;
    SRR_DEBUG(r.worker, RECEIVE_METHOD,
              "%s:[%lld,%u] reader oid 0x%x received %s for sn (%010d,%08u)-(%010d,%08u), "
              "epoch(%d) from writer 0x%x.%x.%x.%x\n",
              RECEIVE_METHOD, (long long)r.now.sec, r.now.frac, r.key->readerId, heartbeatKindName(c->submessageId),
              hb.first.high, hb.first.low, hb.last.high, hb.last.low, (int)w.lastHeartbeatCount, g.hostId, g.appId,
              g.instanceId, g.objectId);
    w.statistics.first_available_sample_sequence_number = hb.first;
    w.statistics.last_available_sample_sequence_number = hb.last;
    if (w.preemptiveAckPending && rxUnknown(w.preemptiveAckSn)) {
        w.preemptiveAckSn = hb.last;
    }
    if (w.startKind != 0) {
        applyStartPosition(r, hb.last);
    }
    if (!rxBefore(hb.last, w.lastAnnouncedSn)) {
        w.lastAnnouncedSn = hb.last;
    }
    reportLoss(r, hb);
    if (!w.heartbeatReceived) {
        const COMMENDReaderActivityListener *a = w.activityListener;
        if (a->onFirstHeartbeat != nullptr) {
            (void)a->onFirstHeartbeat(a, r.writerRO->activityReference, &w.lastAnnouncedSn, r.worker);
        }
        w.heartbeatReceived = 1;
    }
    if (!moveBaseToFirstClear(r, RECEIVE_METHOD)) {
        return ReceiveExit::DROP;
    }
    updateCommitted(r);
    releaseBatchInfos(r);

    if (!r.writerRO->heartbeatsAreFinal && (c->submessageFlags & MIG_RTPS_HEARTBEAT_FLAG_FINAL) == 0) {
        w.ackFlags = (uint8_t)(w.ackFlags | COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED);
    } else if (rxBefore(w.lastAnnouncedSn, w.receivedBitmap.base)) {
        return ReceiveExit::NOTIFY; /* nothing missing, no answer asked for */
    }
    if (ackOnceAnswers(w)) {
        return ReceiveExit::NOTIFY; /* the scheduled event answers */
    }
    const COMMENDReaderActivityListener *a = w.activityListener;
    ORXNtpTime fire = {0, 0};
    ORXNtpTime snooze = {0, 0};
    if (a->onStateRequest != nullptr &&
        a->onStateRequest(a, &fire, &snooze, &r.now, r.writerRO->activityReference, r.worker)) {
        return answerLater(r, fire, snooze);
    }
    return answerNow(r, hb);
}

ReceiveExit receiveHeartbeatFrag(ReceiveState &r) noexcept
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    const bool little = (c->submessageFlags & MIG_RTPS_FLAG_E) != 0;
    if (c->submessageBody == nullptr || c->submessageLength < 12) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd,
                      c->submessageLength, 12);
        return ReceiveExit::DROP;
    }
    const VRAKSequenceNumber sn = readSn(c->submessageBody, little);
    COMMENDFragmentedSampleTable *table = r.writerRO->fragmentedSampleTable;
    if (table == nullptr) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_ANY_FAILURE_s,
                      "support fragments. HB_FRAG dropped.");
        /* The sample is given up only for a number a DATA_FRAG could take:
         * a forged one elsewhere must not mark a sample received. */
        if (!fragmentSnOpen(r, sn)) return ReceiveExit::NOTIFY;
        return giveUpSn(r, sn) ? ReceiveExit::NOTIFY : ReceiveExit::DROP;
    }
    uint32_t lastFragment = readU32(c->submessageBody + 8, little);
    MIGRtpsBitmap missing;
    memset(&missing, 0, sizeof(missing));
    if (!COMMENDFragmentedSampleTable_getMissingFragments(table, &sn, &missing)) {
        return ReceiveExit::NOTIFY; /* nothing to ask for */
    }
    if (!r.writerRO->zeroBasedFragmentNumbers) {
        if (lastFragment == 0) {
            SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_ANY_s,
                          "unexpected last fragment sequence number");
            return ReceiveExit::DROP;
        }
        --lastFragment; /* the table counts fragments from 0 */
    }
    const VRAKSequenceNumber lastIndex = {0, lastFragment};
    MIGRtpsBitmap_truncate(&missing, &lastIndex);
    /* Only fragments really missing and not asked for a moment ago: a
     * writer that sends a HEARTBEAT_FRAG with every few fragments would
     * otherwise have each of them answered with the same request. */
    bool fresh = true;
    if (!COMMENDSrReaderService_fragmentsToAsk(r.reader, &w, &sn, &r.now, &missing, &fresh)) {
        return ReceiveExit::NOTIFY;
    }
    SRR_DEBUG(r.worker, RECEIVE_METHOD, "%s:[%lld,%u] reader oid 0x%x sends NACK_FRAG for sn (%010d,%08u)\n",
              RECEIVE_METHOD, (long long)r.now.sec, r.now.frac, r.key->readerId, sn.high, sn.low);
    if (!beginAnswer(r)) {
        return ReceiveExit::DROP;
    }
    if (!COMMENDSrReaderService_addNackFrag(&sn, &missing, fresh, &r.reader->nackFragCount,
                                            COMMENDSrReaderServiceAnswer_in({.service = r.service,
                                                                             .readerRW = r.reader,
                                                                             .writerRW = &w,
                                                                             .writerRO = r.writerRO,
                                                                             .writerKey = r.key,
                                                                             .now = &r.now,
                                                                             .worker = r.worker}))) {
        return ReceiveExit::DROP;
    }
    if (!MIGGenerator_finishMessage(r.service->parent.facade->generator, r.worker)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        return ReceiveExit::DROP;
    }
    return ReceiveExit::NOTIFY;
}

ReceiveExit receiveHeartbeatVirtual(ReceiveState &r) noexcept
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    const bool little = (c->submessageFlags & MIG_RTPS_FLAG_E) != 0;
    /* The epoch is the body's last 4 octets, on a 4-octet boundary. */
    if (c->submessageBody == nullptr || c->submessageLength < 4 || (c->submessageLength & 3) != 0) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_ANY_FAILURE_s,
                      "hbVirtualEpoch aligned to 4");
        return ReceiveExit::DROP;
    }
    const uint32_t listLength = (uint32_t)c->submessageLength - 4;
    const uint32_t epoch = readU32(c->submessageBody + listLength, little);
    MIGRtpsWriterInfoList list;
    memset(&list, 0, sizeof(list));
    MIGRtpsWriterInfoList_initFromBuffer(&list, const_cast<char *>(c->submessageBody), listLength, c->submessageFlags,
                                         &r.key->writerGuid);
    if (!w.firstVirtualHeartbeatPending && notNewer(w.lastVirtualHeartbeatEpoch, epoch)) {
        return ReceiveExit::NOTIFY;
    }
    /* An epoch far ahead only from the address the writer's counts come
     * from: else a forged one would make every real one look old. */
    if (!MIGInterpreter_admitCount(&w.heartbeatSource, r.context, w.lastVirtualHeartbeatEpoch, epoch)) {
        __atomic_add_fetch(&r.service->foreignCountDropCount, 1u, __ATOMIC_RELAXED);
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_ANY_s,
                      "dropped a HEARTBEAT_VIRTUAL whose epoch jumps ahead from an address the writer's counts do "
                      "not come from");
        return ReceiveExit::DROP;
    }
    w.firstVirtualHeartbeatPending = 0;
    w.lastVirtualHeartbeatEpoch = epoch;
    const COMMENDReaderSampleListener *l = w.sampleListener;
    if (l->onHbVirtual != nullptr) {
        (void)l->onHbVirtual(l, &list, &r.now, r.writerRO, r.worker);
    }
    return ReceiveExit::NOTIFY;
}

ReceiveExit receiveAppAckConf(ReceiveState &r) noexcept
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    MIGRtpsAppAck confirmation;
    memset(&confirmation, 0, sizeof(confirmation));
    char *cursor = const_cast<char *>(c->submessageBody);
    if (cursor == nullptr || c->submessageLength < 0 ||
        MIGRtpsAppAck_setConfFromBuffer(&confirmation, &cursor, (uint32_t)c->submessageLength, c->submessageFlags) <
            0) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_ANY_FAILURE_s,
                      "on application acknowledgment conf received");
        return ReceiveExit::DROP;
    }
    const COMMENDReaderSampleListener *l = r.writer->sampleListener;
    if (l->onAppAckConf != nullptr && !l->onAppAckConf(l, r.writerRO, &confirmation, &r.now, r.worker)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_ANY_FAILURE_s,
                "on application acknowledgment conf received");
        return ReceiveExit::DROP;
    }
    return ReceiveExit::NOTIFY;
}

} // namespace zeph::commend::detail
