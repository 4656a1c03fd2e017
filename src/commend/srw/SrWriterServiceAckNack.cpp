/* The writer's submessage listener and its handling of acknowledgements
 * (ACKNACK, ACK_BATCH, ACK_SESSION).
 *
 * The listener runs on the receive thread that parsed the submessage. It
 * finds the remote reader's record by the weak reference registered with the
 * interpreter, reopened under the writer's exclusive area that the
 * interpreter row keeps a use of (or through the reader cursor when that is
 * refused), then the writer's record, reopened under the same area by the
 * reference the reader's record keeps (or found by the reader key's object
 * id), opens both read-write areas and keeps them open until it returns;
 * listener callbacks, event postings and sends
 * happen meanwhile. Everything read from the peer is checked before use: the
 * set's words against the body, its base against the sequence-number range,
 * the count against the bytes left. A submessage that cannot be acted on is
 * dropped and changes nothing that the steps before the drop did not. */
#include "commend/srw/SrWriterService_impl.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "clock/Clock.h"
#include "commend/srw/SrWriterServiceTiming.h"
#include "osapi/utility/RateLimiter.h"
#include "vrak/table/Table.h"
#include "vrak/worker/Worker.h"

using namespace zeph::commend::detail;

namespace {

const char *const kAckReaderTable = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER;
const char *const kAckWriterTable = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_WRITER;
const char *const kAckGroupTable = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_GROUP;
const char *const kAckListenerMethod = "COMMENDSrWriterService_onSubmessage";

/* RTPS flags of an ACKNACK. */
constexpr uint8_t kAckFlagFinal = 0x02;
constexpr uint8_t kAckFlagPureNack = 0x04;

/* ackPosition of a reader's lowestUnackedSn against the writer's
 * firstUnackedSn. */
enum ackPosition { kAckBelow = -1, kAckAt = 0, kAckAbove = 1 };

ackPosition ackPositionOf(const VRAKSequenceNumber &sn, const VRAKSequenceNumber &first)
{
    return (ackPosition)VRAKSequenceNumber_compareValues(&sn, &first);
}

int ackCompareSn(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    return VRAKSequenceNumber_compareValues(&a, &b);
}

int32_t *ackCountOf(COMMENDSrWriterServiceWriterRW *w, ackPosition p)
{
    return p == kAckBelow ? &w->remoteReadersBelowFirstUnackedSn
                          : (p == kAckAt ? &w->remoteReadersAtFirstUnackedSn : nullptr);
}

void ackAddToCount(COMMENDSrWriterServiceWriterRW *w, ackPosition p, int32_t delta)
{
    int32_t *count = ackCountOf(w, p);
    if (count != nullptr) *count += delta;
}

bool ackHostIsLittleEndian()
{
    const uint16_t probe = 1;
    uint8_t first;
    memcpy(&first, &probe, 1);
    return first == 1;
}

constexpr VRAKSequenceNumber kAckUnknownSn = {-1, 0xFFFFFFFFu};

bool ackIsUnknown(const VRAKSequenceNumber &sn) { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }

void ackAddPair(int64_t &total, int64_t &change, int64_t amount)
{
    total = COMMENDSrWriterServiceStatistics_addSaturated(total, amount);
    change = COMMENDSrWriterServiceStatistics_addSaturated(change, amount);
}

} // namespace

namespace zeph::commend::detail {

void countSent(COMMENDSrWriterService *service, COMMENDSrWriterServiceWriterRW *writer,
               COMMENDSrWriterServiceRemoteReaderRW *reader, uint32_t kind, int64_t bytes, VRAKWorker *worker) noexcept
{
    COMMENDSrWriterServiceStatistics_countWriter(writer->statistics, kind, bytes, 0);
    COMMENDSrWriterServiceStatistics_countReader(reader->statistics, kind, bytes, 0);
    (void)COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(service, reader, kind, bytes, 0, 0, worker);
}

} // namespace zeph::commend::detail

namespace {

/* The writer's and the reader's blocks take the same counter pairs. */
template <typename F>
void ackCountBoth(ReceivedSubmessage &m, F count)
{
    count(*m.writer->statistics);
    count(*m.reader->statistics);
}

bool ackSameReference(const VRAKWeakReference &a, const VRAKWeakReference &b)
{
    return a.slot == b.slot && a.generation == b.generation && a.manager == b.manager;
}

COMMENDSrWriterServiceRemoteReaderRW *ackReaderOfNode(VRAKInlineListNode *node)
{
    return (COMMENDSrWriterServiceRemoteReaderRW *)((char *)node -
                                                    offsetof(COMMENDSrWriterServiceRemoteReaderRW, writerListNode));
}

/* Both lists of the writer, multicast first, each reader with its read-only
 * area (readers without one are skipped: they are not fully asserted). */
template <typename Visit>
void ackForEachListedReader(COMMENDSrWriterServiceWriterRW *w, Visit visit)
{
    VRAKInlineList *lists[2] = {&w->multicastReaderList, &w->unicastPendingAckList};
    for (VRAKInlineList *list : lists) {
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
            COMMENDSrWriterServiceRemoteReaderRW *r = ackReaderOfNode(n);
            if (r->recordRO != nullptr) visit(r, r->recordRO);
        }
    }
}

/* firstUnackedSn recomputed from the listed readers once no active reader
 * is left at or below it; the acknowledging reader's virtual GUID goes to
 * the listener. */
void ackRecomputeFirstUnackedSn(ReceivedSubmessage &m)
{
    COMMENDSrWriterServiceWriterRW *w = m.writer;
    VRAKSequenceNumber candidate = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&w->lastSn) + 1u);
    int32_t candidateCount = 0;
    bool caughtUpSeen = false;
    VRAKSequenceNumber lowestCaughtUp = {0x7FFFFFFF, 0xFFFFFFFFu};
    VRAKSequenceNumber lowestTarget = {0x7FFFFFFF, 0xFFFFFFFFu};
    ackForEachListedReader(
        w, [&](COMMENDSrWriterServiceRemoteReaderRW *r, const COMMENDSrWriterServiceRemoteReaderRO *ro) {
            if (!(r->readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE) || ro->noPositiveAcks) return;
            const int c = ackCompareSn(r->lowestUnackedSn, candidate);
            if (c < 0) {
                candidate = r->lowestUnackedSn;
                candidateCount = 1;
                w->statistics->first_unacknowledged_sample_subscription_handle =
                    r->recordKey != nullptr ? r->recordKey->readerGuid : MIGRtpsGuid{0, 0, 0, 0};
            } else if (c == 0) {
                ++candidateCount;
            }
            if (r->lateJoinerCaughtUp) {
                caughtUpSeen = true;
                if (ackCompareSn(r->lowestUnackedSn, lowestCaughtUp) < 0) lowestCaughtUp = r->lowestUnackedSn;
            }
            if (!ackIsUnknown(r->lateJoinerTargetSn) && ackCompareSn(r->lateJoinerTargetSn, lowestTarget) < 0) {
                lowestTarget = r->lateJoinerTargetSn;
            }
        });
    int32_t at = candidateCount, below = 0;
    VRAKSequenceNumber next = candidate;
    if (ackCompareSn(candidate, w->firstUnackedSn) > 0 && caughtUpSeen && ackCompareSn(lowestCaughtUp, candidate) > 0) {
        /* A reader still catching up must not hold the writer back behind
         * readers that caught up, but the writer never passes a target. */
        next = ackCompareSn(lowestTarget, lowestCaughtUp) < 0 ? lowestTarget : lowestCaughtUp;
        at = below = 0;
        ackForEachListedReader(
            w, [&](COMMENDSrWriterServiceRemoteReaderRW *r, const COMMENDSrWriterServiceRemoteReaderRO *) {
                if (!(r->readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE)) return;
                const int c = ackCompareSn(r->lowestUnackedSn, next);
                if (c < 0) ++below;
                if (c == 0) ++at;
            });
    }
    w->firstUnackedSn = next;
    w->remoteReadersAtFirstUnackedSn = at;
    w->remoteReadersBelowFirstUnackedSn = below;
    const COMMENDWriterSampleListener *l = w->sampleListener;
    if (l->onFirstUnackedSnChange != nullptr) {
        (void)l->onFirstUnackedSnChange(l, &w->firstUnackedVirtualSn, m.writerRO->localWriter.writerCookie,
                                        &m.readerRO->virtualGuid, 0, &w->firstUnackedSn, m.worker);
    }
    w->statistics->first_unacknowledged_sample_sequence_number = w->firstUnackedSn;
}

/* The reader acknowledged below its own position. false ends the
 * submessage. */
bool ackAnswerLowAcknowledgement(ReceivedSubmessage &m, const MIGRtpsBitmap &set, const VRAKSequenceNumber &highest,
                                 const VRAKSequenceNumber &highestVirtual, const char *method)
{
    VRAKWorker *const worker = m.worker;
    COMMENDSrWriterServiceRemoteReaderRW *r = m.reader;
    COMMENDSrWriterServiceWriterRW *w = m.writer;
    r->lowAckPending = 1;
    if (!COMMENDSrWriterService_isValidWeakReference(&r->multicastLocatorWR) &&
        !COMMENDWriterService_addRRToUnicastPendingAckList(
            nullptr, m.readerKey, r,
            COMMENDSrWriterServicePendingAck_in({.writerRO = m.writerRO,
                                                 .writerRW = w,
                                                 .locatorRW = nullptr,
                                                 .previousHighestSnAnnounced = nullptr,
                                                 .heartbeatPending = 0,
                                                 .virtualHeartbeatPending = 0}),
            m.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "add RR to pending ack list");
        return false;
    }
    const MIGRtpsGuid &guid = m.readerKey->readerGuid;
    if (r->durabilityKind == 1) {
        if (m.readerRO->noPositiveAcks) {
            if (w->lastSn.high == 0 && w->lastSn.low == 0) return true; /* nothing written: nothing to catch up */
            r->lateJoinerCaughtUp = 1;
            ORXNtpTime_add(&r->lateJoinerDeadline, m.now, &w->sampleKeepDuration);
        } else {
            r->lateJoinerCaughtUp = 0;
        }
        r->lateJoinerHeartbeatNeeded = 1;
        if (!w->lateJoinerHeartbeatPending) {
            ORXNtpTime due;
            ORXNtpTime_add(&due, m.now, &w->lateJoinerHeartbeatPeriod);
            const COMMENDSrWriterServiceHeartbeatCookie cookie = {w->writerWR, w->heartbeatEventEpoch};
            const uint64_t params[5] = {(uint64_t)(uintptr_t)endpointKindText(guid.objectId), guid.hostId, guid.appId,
                                        guid.instanceId, guid.objectId};
            const ORXNtpTime zero = {0, 0};
            if (!postEventWithActivity(
                    m.service, &due, &zero, &m.service->sendLateJoinerHeartbeatListener, &cookie,
                    COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH,
                    COMMENDSrWriterServiceActivity_in(
                        {.activityFormat = "RECEIVE FROM remote %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X).\n",
                         .parameters = params,
                         .parameterCount = 5}))) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ADD_FAILURE_s, "event late joiner heartbeat");
                return false;
            }
            w->lateJoinerHeartbeatPending = 1;
        }
        return true;
    }
    /* A volatile reader: a preemptive GAP up to its position and a final
     * HEARTBEAT, in one message. */
    const VRAKSequenceNumber gapStart = set.base; /* at least 1 */
    r->lateJoinerHeartbeatNeeded = 0;
    MIGRtpsBitmap gapList;
    memset(&gapList, 0, sizeof gapList);
    gapList.base = r->lowestUnackedSn;
    uint32_t destinationCount = r->unicastLocatorCount;
    if (destinationCount > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX) {
        destinationCount = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
    }
    MIGGenerator *generator = m.service->base.facade->generator;
    if (!MIGGenerator_beginMessage(generator, m.writerRO->localWriter.endianness, nullptr, r->unicastDestinationWR,
                                   (int32_t)destinationCount, w->transportPriority, &w->securityInfo, m.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    SRW_TRACE(m.worker, "%s:[%lld,%u] writer oid 0x%x sends preemptive GAP to volatile reader (0x%x,0x%x,0x%x,0x%x)\n",
              method, (long long)m.now->sec, m.now->frac, m.readerKey->writerOid, guid.hostId, guid.appId,
              guid.instanceId, guid.objectId);
    int32_t gapBytes = 0;
    bool ok = MIGGenerator_addGap(generator, &gapBytes, &guid, m.readerKey->writerOid, &r->securityHandles,
                                  MIGGeneratorGap_in({.flags = 0, .gapStartSn = &gapStart, .gapList = &gapList}),
                                  m.worker) != 0;
    if (!ok) SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, MIG_LOG_ADD_FAILURE_s, "GAP");
    if (ok) {
        w->heartbeatCount = nextSerial(w->heartbeatCount);
        SRW_TRACE(m.worker,
                  "%s:[%lld,%u] writer oid 0x%x sends response HB for sn (%010d,%08u)-(%010d,%08u) epoch(%d)\n", method,
                  (long long)m.now->sec, m.now->frac, m.readerKey->writerOid, w->firstSn.high, w->firstSn.low,
                  highest.high, highest.low, w->heartbeatCount);
        ok = MIGGenerator_addHeartbeat(generator, &guid, m.readerKey->writerOid, &r->securityHandles,
                                       MIGGeneratorHeartbeat_in({.flags = kAckFlagFinal,
                                                                 .firstSn = &w->firstSn,
                                                                 .lastSn = &highest,
                                                                 .secondFirstSn = &w->firstVirtualSn,
                                                                 .secondLastSn = &highestVirtual,
                                                                 .count = w->heartbeatCount,
                                                                 .kind = m.heartbeatKind}),
                                       m.worker) != 0;
        if (!ok) SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, MIG_LOG_ADD_FAILURE_s, "HEARTBEAT");
    }
    /* Finished whatever happened, so that the worker's generator context is
     * never left holding a begun message. */
    if (!MIGGenerator_finishMessage(generator, m.worker)) {
        if (ok) SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        return false;
    }
    if (!ok) return false;
    countSent(m.service, w, r, COMMEND_SRW_STATS_HEARTBEAT_SENT, COMMEND_SRW_STATS_HEARTBEAT_BYTES, m.worker);
    countSent(m.service, w, r, COMMEND_SRW_STATS_GAP_SENT, gapBytes, m.worker);
    return true;
}

/* The acknowledgement of a reader that acknowledges positively. */
bool ackAcknowledge(ReceivedSubmessage &m, const MIGRtpsBitmap &set, bool progress, LazyCursor &locatorCursor,
                    VRAKSequenceNumber *highest, VRAKSequenceNumber *highestVirtual, const char *method)
{
    VRAKWorker *const worker = m.worker;
    COMMENDSrWriterServiceRemoteReaderRW *r = m.reader;
    COMMENDSrWriterServiceWriterRW *w = m.writer;
    const ackPosition p = ackPositionOf(r->lowestUnackedSn, w->firstUnackedSn);
    const bool wasListed = r->writerListNode.inlineList != nullptr;
    if (!COMMENDSrWriterService_updateLowestUnackSn(highest, highestVirtual, m.writerRO, w, locatorCursor, m.readerKey,
                                                    r, &set, m.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "updateLowestUnackSn");
        return false;
    }
    if (!r->lateJoinerCaughtUp && ackCompareSn(r->lowestUnackedSn, r->lateJoinerTargetSn) > 0) {
        r->lateJoinerTargetSn = kAckUnknownSn;
        r->lateJoinerCaughtUp = 1;
    }
    const ackPosition q = ackPositionOf(r->lowestUnackedSn, w->firstUnackedSn);
    const bool listed = r->writerListNode.inlineList != nullptr;
    bool active = (r->readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE) != 0;
    if (wasListed && active && q == p && !listed) ackAddToCount(w, p, -1);
    if (progress && !active) {
        r->readerStateFlags |= COMMEND_SRW_READER_STATE_ACTIVE;
        ++w->activeRemoteReaderCount;
        --w->inactiveRemoteReaderCount;
        if (wasListed) ackAddToCount(w, p, 1);
        active = true;
        const COMMENDWriterActivityListener *a = w->activityListener;
        if (a->onRemoteReaderActive != nullptr) (void)a->onRemoteReaderActive(a, m.readerRO, m.worker);
    }
    if (r->lowAckPending && q != kAckBelow) r->lowAckPending = 0;
    if (wasListed && active && p != q) {
        ackAddToCount(w, p, -1);
        ackAddToCount(w, q, 1);
    }
    if (w->remoteReadersAtFirstUnackedSn != 0 || w->remoteReadersBelowFirstUnackedSn != 0) {
        /* firstUnackedSn stays; a reader with its own virtual writer still
         * hears of its own progress. The writer keeps no virtual sequence
         * number per reader, so none is given. */
        const COMMENDWriterSampleListener *l = w->sampleListener;
        if (m.readerRO->virtualGuidKind == 1 && l->onFirstUnackedSnChange != nullptr) {
            (void)l->onFirstUnackedSnChange(l, nullptr, m.writerRO->localWriter.writerCookie, &m.readerRO->virtualGuid,
                                            1, &r->lowestUnackedSn, m.worker);
        }
        return true;
    }
    ackRecomputeFirstUnackedSn(m);
    return true;
}

/* Group requests are not merged while a group reset waits for late
 * joiners to catch up. */
bool ackGroupMergeSkipped(const ReceivedSubmessage &m)
{
    return m.writerRO->groupResetEnabled && !m.writerRO->disableRepairOptimizationWithWriterDepth &&
           ackCompareSn(m.writer->firstUnackedVirtualSn, m.writer->lateJoinerVirtualSn) < 0;
}

/* The reader's group record, its area open; null when it cannot be had
 * (logged). keyOut may be null. */
COMMENDSrWriterServiceGroupRW *ackOpenGroup(ReceivedSubmessage &m, const COMMENDWriterServiceGroupKey **keyOut,
                                            const char *method)
{
    VRAKWorker *const worker = m.worker;
    if (!VRAKCursor_gotoWeakReference(m.groupCursor, nullptr, &m.reader->groupWR)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, kAckGroupTable);
        return nullptr;
    }
    if (keyOut != nullptr) {
        *keyOut = (const COMMENDWriterServiceGroupKey *)VRAKCursor_getKeyFnc(m.groupCursor);
        if (*keyOut == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, kAckGroupTable);
            return nullptr;
        }
    }
    COMMENDSrWriterServiceGroupRW *g =
        (COMMENDSrWriterServiceGroupRW *)VRAKCursor_modifyReadWriteArea(m.groupCursor, nullptr);
    if (g == nullptr) SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kAckGroupTable);
    return g;
}

/* Merges the request into the reader's group. *repairWanted tells
 * that the group is to be repaired by multicast, *changed that a group
 * repair happened since the reader's last request. */
bool ackMergeIntoGroup(ReceivedSubmessage &m, const MIGRtpsBitmap &set, const VRAKWeakReference &readerWR,
                       bool *repairWanted, bool *changed, const char *method)
{
    COMMENDSrWriterServiceRemoteReaderRW *r = m.reader;
    COMMENDSrWriterServiceWriterRW *w = m.writer;
    COMMENDSrWriterServiceGroupRW *g = ackOpenGroup(m, nullptr, method);
    if (g == nullptr) return false;
    const int32_t threshold = w->multicastRepairThreshold;
    const bool skip = ackGroupMergeSkipped(m);
    if (!skip) {
        g->groupFlags |= 0x2u;
        if (!COMMENDSrWriterService_isValidWeakReference(&g->firstRequestingReader)) {
            MIGRtpsBitmap_copy(&g->groupNackBitmap, &set, MIG_RTPS_BITMAP_BITS_MAX);
            g->firstRequestingReader = readerWR;
            if (threshold == 1) g->groupFlags |= 0x1u;
            if (threshold >= 3 && g->requestingReaders != nullptr) {
                g->requestingReaders[0] = readerWR;
                g->requestingReaderCount = 1;
            }
        } else {
            const bool lower = ackCompareSn(set.base, g->groupNackBitmap.base) < 0;
            if (ackSameReference(g->firstRequestingReader, readerWR) && threshold <= 2) {
                if (lower) {
                    MIGRtpsBitmap_copy(&g->groupNackBitmap, &set, MIG_RTPS_BITMAP_BITS_MAX);
                } else {
                    MIGRtpsBitmap_merge(&g->groupNackBitmap, &set);
                }
            } else {
                if (lower) {
                    MIGRtpsBitmap widened;
                    MIGRtpsBitmap_copy(&widened, &set, MIG_RTPS_BITMAP_BITS_MAX);
                    MIGRtpsBitmap_merge(&widened, &g->groupNackBitmap);
                    g->groupNackBitmap = widened;
                } else {
                    MIGRtpsBitmap_merge(&g->groupNackBitmap, &set);
                }
                if (!(g->groupFlags & 0x1u)) {
                    if (threshold <= 2) {
                        g->groupFlags |= 0x1u;
                    } else {
                        /* The buffer holds threshold - 1 readers; a count
                         * outside it counts as full. */
                        const int32_t capacity = threshold - 1;
                        const int32_t used = g->requestingReaderCount;
                        bool known = false;
                        for (int32_t i = 0; g->requestingReaders != nullptr && used <= capacity && i < used; ++i) {
                            known = known || ackSameReference(g->requestingReaders[i], readerWR);
                        }
                        if (!known) {
                            if (g->requestingReaders != nullptr && used >= 0 && used < capacity) {
                                g->requestingReaders[used] = readerWR;
                                g->requestingReaderCount = used + 1;
                            } else {
                                g->groupFlags |= 0x1u;
                            }
                        }
                    }
                }
            }
        }
    }
    *repairWanted = !skip && (g->groupFlags & 0x1u) != 0;
    *changed = r->groupRepairCount != g->groupRepairSerial;
    r->groupRepairCount = g->groupRepairSerial;
    VRAKCursor_finishReadWriteArea(m.groupCursor);
    return true;
}

void ackResetNackBitmap(COMMENDSrWriterServiceRemoteReaderRW *r)
{
    memset(&r->nackBitmap, 0, sizeof r->nackBitmap);
    r->nackBitmap.base = r->lowestUnackedSn;
    r->nackBitmap.bitCount = MIG_RTPS_BITMAP_BITS_MAX;
}

/* The repair on the receive thread. */
bool ackRepairNow(ReceivedSubmessage &m, const MIGRtpsBitmap &set, bool pureNack, bool groupRepairWanted,
                  const VRAKSequenceNumber &highest, const VRAKSequenceNumber &highestVirtual, const char *method)
{
    VRAKWorker *const worker = m.worker;
    COMMENDSrWriterServiceRemoteReaderRW *r = m.reader;
    COMMENDSrWriterServiceWriterRW *w = m.writer;
    MIGRtpsBitmap repair;
    bool multicast = false, heartbeatWanted = false, groupRepair = false;
    VRAKWeakReference groupDestination = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    if (m.groupCursor != nullptr && !ackGroupMergeSkipped(m)) {
        const COMMENDWriterServiceGroupKey *key = nullptr;
        COMMENDSrWriterServiceGroupRW *g = ackOpenGroup(m, &key, method);
        if (g == nullptr) return false;
        if (groupRepairWanted) {
            repair = g->groupNackBitmap;
            groupDestination = key->destination;
            multicast = groupRepair = true;
            heartbeatWanted = (g->groupFlags & 0x2u) != 0;
            ++g->groupRepairSerial;
            g->lastGroupRepairTime = *m.now;
        }
        memset(&g->groupNackBitmap, 0, sizeof g->groupNackBitmap);
        g->groupNackBitmap.base = w->firstUnackedSn;
        g->groupNackBitmap.bitCount = MIG_RTPS_BITMAP_BITS_MAX;
        g->groupFlags &= ~0x3u;
        COMMENDSrWriterService_clearWeakReference(&g->firstRequestingReader);
        g->requestingReaderCount = 0;
        VRAKCursor_finishReadWriteArea(m.groupCursor);
    }
    if (!groupRepair) {
        if (pureNack) {
            repair = set;
        } else {
            repair = r->nackBitmap;
            heartbeatWanted = (r->readerStateFlags & COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED) != 0;
            ackResetNackBitmap(r);
        }
        r->readerStateFlags &= ~COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED;
    }
    VRAKSequenceNumber first;
    (void)MIGRtpsBitmap_getFirstBit(&repair, &first, 1);
    if (ackCompareSn(first, w->lastSn) > 0 && !heartbeatWanted) return false;
    (void)MIGRtpsBitmap_shift(&repair, &first);
    MIGRtpsBitmap_truncate(&repair, &w->lastSn);
    MIGRtpsBitmap_invert(&repair);
    MIGRtpsBitmap_compressTrailingOnes(&repair);
    CutRepair cut = {m.service, m.writerRO, w, m.readerRO, r, m.readerKey->writerOid, m.readerWR, {}};
    if (!sendSyncRepairDataWithRest(m.service, nullptr,
                                    COMMENDSrWriterServiceSyncRepair_in({.multicast = multicast ? 1 : 0,
                                                                         .heartbeatWanted = heartbeatWanted ? 1 : 0,
                                                                         .lastSn = &highest,
                                                                         .lastVirtualSn = &highestVirtual,
                                                                         .firstRequested = &first,
                                                                         .repairBitmap = &repair,
                                                                         .writerRO = m.writerRO,
                                                                         .writerRW = w,
                                                                         .readerKey = m.readerKey,
                                                                         .readerRO = m.readerRO,
                                                                         .readerRW = r,
                                                                         .groupDestination = &groupDestination,
                                                                         .now = m.now}),
                                    multicast ? nullptr : &cut.rest, m.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "send repair");
        return false;
    }
    return carryRepairOver(cut, m.now, method, m.worker);
}

/* A writer whose fast/regular heartbeat choice changed adopts the
 * new period with an immediate periodic heartbeat. */
void ackAdoptHeartbeatPeriod(ReceivedSubmessage &m, const char *method)
{
    VRAKWorker *const worker = m.worker;
    COMMENDSrWriterServiceWriterRW *w = m.writer;
    const ORXNtpTime wanted = w->useFastHeartbeat ? w->fastHeartbeatPeriod : w->heartbeatPeriod;
    if (ORXNtpTime_compare(&wanted, &w->currentHeartbeatPeriod) == 0) return;
    const COMMENDSrWriterServiceHeartbeatCookie cookie = {w->writerWR, w->heartbeatEventEpoch};
    const MIGRtpsGuid &guid = m.readerKey->readerGuid;
    const uint64_t params[5] = {(uint64_t)(uintptr_t)endpointKindText(guid.objectId), guid.hostId, guid.appId,
                                guid.instanceId, guid.objectId};
    const ORXNtpTime zero = {0, 0};
    if (!postEventWithActivity(m.service, m.now, &zero, &m.service->sendHeartbeatListener, &cookie,
                               COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH,
                               COMMENDSrWriterServiceActivity_in(
                                   {.activityFormat = "RECEIVE FROM remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n",
                                    .parameters = params,
                                    .parameterCount = 5}))) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ADD_FAILURE_s, "event");
        return;
    }
    w->currentHeartbeatPeriod = wanted;
    w->lateJoinerHeartbeatPeriod = lateJoinerPeriodInForce(w->lateJoinerHeartbeatPeriod, wanted);
}

} // namespace

namespace zeph::commend::detail {

const char *endpointKindText(uint32_t entityId) noexcept
{
    switch (entityId & 0x3Fu) {
    case 2:
    case 3:
    case 12: return "DW";
    case 4:
    case 7:
    case 13:
    case 60:
    case 61: return "DR";
    default: return "DP";
    }
}

bool postEventWithActivity(COMMENDSrWriterService *service, const ORXNtpTime *time, const ORXNtpTime *snooze,
                           COMMENDSrWriterServiceEventListener *listener, const void *cookie, int32_t cookieLength,
                           const struct COMMENDSrWriterServiceActivity *activity) noexcept
{
    ORXEventGenerator *generator = service->base.facade->eventGenerator;
    if (generator == nullptr || generator->postEvent == nullptr || cookieLength < 0 ||
        cookieLength > ORX_EVENT_COOKIE_SIZE) {
        return false;
    }
    ORXEventCookie eventCookie;
    memset(&eventCookie, 0, sizeof eventCookie);
    memcpy(eventCookie.u.bytes, cookie, (size_t)cookieLength);
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof info);
    if (activity->activityFormat != nullptr) {
        info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FORMATTED;
        info.activityResource.resource.format = activity->activityFormat;
        for (int32_t i = 0; i < activity->parameterCount && i < ORX_EVENT_ACTIVITY_PARAMETER_COUNT; ++i) {
            info.activityResource.parameterStorage[i] = activity->parameters[i];
        }
        info.activityResource.resource.params = info.activityResource.parameterStorage;
    }
    return generator->postEvent(generator, time, snooze, &listener->listener, &eventCookie, cookieLength,
                                activity->activityFormat != nullptr ? &info : nullptr) != 0;
}

/* The count rule holds after an empty set at 0 too, once a count was
 * taken: a peer that resets its count starts it again from a small value. */
bool srwCountFromReader(ReceivedSubmessage &m, uint32_t last, uint32_t count, const char *kind,
                        const char *method) noexcept
{
    COMMENDSrWriterServiceRemoteReaderRW *r = m.reader;
    if (MIGInterpreter_admitCount(&r->ackNackSource, m.context, last, count)) return true;
    __atomic_add_fetch(&m.service->foreignCountDropCount, 1u, __ATOMIC_RELAXED);
    const MIGRtpsGuid &g = m.readerKey->readerGuid;
    ORXLog_malformedInputParamMsg(COMMENDLog, COMMEND_SUBMODULE_MASK_SRW, ORX_LOG_BIT_WARNING,
                                  COMMEND_SUBMODULE_MASK_SRW, m.worker, method, ORX_LOG_FAILURE_TEMPLATE,
                                  "dropped a %s of reader 0x%x.%x.%x.%x whose count %u jumps from %u "
                                  "from an address the reader's counts do not come from\n",
                                  kind, g.hostId, g.appId, g.instanceId, g.objectId, count, last);
    return false;
}

} // namespace zeph::commend::detail

namespace {

/* Reads the ACKNACK's set and, from version 1.1 on, its count: false
 * (logged when malformed) for a set that cannot be read or lies outside
 * the sequence numbers, and for a count that is not newer than the last
 * one (a duplicate or a reordered old one). An empty set at 0 makes the
 * next count acceptable whatever it is, except a count far ahead of the
 * last one from another address (srwCountFromReader). */
bool ackReadSetAndCount(ReceivedSubmessage &m, MIGRtpsBitmap *set, const char *method) noexcept
{
    VRAKWorker *const worker = m.worker;
    MIGInterpreterContext *context = m.context;
    COMMENDSrWriterServiceRemoteReaderRW *r = m.reader;
    memset(set, 0, sizeof *set);
    char *body = const_cast<char *>(context->submessageBody);
    char *cursor = body;
    const uint32_t available =
        (body == nullptr || context->submessageLength < 0) ? 0u : (uint32_t)context->submessageLength;
    const bool byteSwap = ((context->submessageFlags & 0x1u) != 0) != ackHostIsLittleEndian();
    /* A set must lie within the sequence-number range: a negative base, or
     * one whose bits reach past the greatest number, is malformed. */
    if (available == 0 || !MIGRtpsBitmap_deserialize(set, &cursor, available, byteSwap ? 1 : 0) || set->base.high < 0 ||
        VRAKSequenceNumber_toBits(&set->base) + (uint64_t)set->bitCount > UINT64_C(0x7FFFFFFFFFFFFFFF) + 1u) {
        SRW_LOG(ORX_LOG_BIT_WARNING, worker, method, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "ACK bitmap");
        return false;
    }
    if (context->sourceVersion <= 0x0100) return true;
    const uint32_t left = available - (uint32_t)(cursor - body);
    if (left < 4) {
        SRW_LOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, (int)left, 4);
        return false;
    }
    uint32_t raw;
    memcpy(&raw, cursor, 4);
    if (byteSwap) raw = __builtin_bswap32(raw);
    const int32_t count = (int32_t)raw;
    if (set->base.high == 0 && set->base.low == 0 && set->bitCount == 0) {
        r->acceptNextAckNackCount = 1;
    } else if (r->acceptNextAckNackCount) {
        if (!srwCountFromReader(m, (uint32_t)r->lastAckNackCount, (uint32_t)count, "ACKNACK", method)) return false;
        r->acceptNextAckNackCount = 0;
        r->lastAckNackCount = count;
    } else if ((int32_t)((uint32_t)r->lastAckNackCount - (uint32_t)count) < 0) {
        if (!srwCountFromReader(m, (uint32_t)r->lastAckNackCount, (uint32_t)count, "ACKNACK", method)) return false;
        r->lastAckNackCount = count;
    } else {
        return false;
    }
    return true;
}

/* Sequence numbers start at 1: a set based at 0 (which a peer may send,
 * the reading accepts it and its count rule knows it) is taken as the set
 * based at 1, its bit for 0 dropped and its bits from 1 on kept. Nothing of
 * the reader's acknowledgement state then goes below 1, and a request for
 * 1 is served like any other. */
void ackStartAtOne(MIGRtpsBitmap *set) noexcept
{
    if (set->base.high != 0 || set->base.low != 0) return;
    const VRAKSequenceNumber one = {0, 1};
    (void)MIGRtpsBitmap_shift(set, &one);
    if (set->bitCount > 0) --set->bitCount;
}

/* Counts that cannot be trusted are recounted before an acknowledgement
 * moves them. */
bool ackRecountIfStale(ReceivedSubmessage &m, const char *method) noexcept
{
    VRAKWorker *const worker = m.worker;
    COMMENDSrWriterServiceWriterRW *w = m.writer;
    if (!w->readerCountsStale && w->remoteReadersAtFirstUnackedSn >= 0 && w->remoteReadersBelowFirstUnackedSn >= 0) {
        return true;
    }
    if (!COMMENDSrWriterService_updateLowestUnackedSnByAll(w, m.writerRO, m.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "updateLowestUnackedSnByAll");
        return false;
    }
    w->readerCountsStale = 0;
    return true;
}

/* The positive part of an ACKNACK: a reader without positive
 * acknowledgements only moves its lowest unacknowledged number. */
bool ackTakeAcknowledgement(ReceivedSubmessage &m, MIGRtpsBitmap &set, bool progress, LazyCursor &locatorCursor,
                            VRAKSequenceNumber *highest, VRAKSequenceNumber *highestVirtual,
                            const char *method) noexcept
{
    VRAKWorker *const worker = m.worker;
    if (!m.readerRO->noPositiveAcks) {
        return ackAcknowledge(m, set, progress, locatorCursor, highest, highestVirtual, method);
    }
    if (!COMMENDSrWriterService_updateLowestUnackSn(highest, highestVirtual, m.writerRO, m.writer, locatorCursor,
                                                    m.readerKey, m.reader, &set, m.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "updateLowestUnackSn");
        return false;
    }
    return true;
}

/* A request the writer already served within the NACK suppression
 * duration is not served again. */
bool ackIsSuppressed(ReceivedSubmessage &m, const VRAKSequenceNumber &firstRequested, const char *method) noexcept
{
    VRAKWorker *const worker = m.worker;
    const COMMENDSrWriterServiceWriterRW *w = m.writer;
    ORXNtpTime sinceRepair;
    ORXNtpTime_subtract(&sinceRepair, m.now, &m.reader->lastRepairTime);
    if (ackCompareSn(firstRequested, m.reader->lastServedNackSn) > 0 ||
        ORXNtpTime_compare(&sinceRepair, &w->nackSuppressionDuration) >= 0) {
        return false;
    }
    if (ORXLog_isOn(COMMENDLog_g_instrumentationMask, COMMENDLog_g_submoduleMask, ORX_LOG_BIT_DEBUG,
                    COMMEND_SUBMODULE_MASK_SRW, m.worker)) {
        const uint32_t suppressionNs = ORXNtpTime_fracToNanosec(w->nackSuppressionDuration.frac);
        const uint32_t elapsedNs = ORXNtpTime_fracToNanosec(sinceRepair.frac);
        SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, method, ORX_LOG_EMPTY_TEMPLATE,
                      "NACK suppressed. nack_suppression_duration is configured to %lld.%09u seconds. Elapsed "
                      "time since last repair is %lld.%09u seconds.",
                      (long long)w->nackSuppressionDuration.sec, suppressionNs, (long long)sinceRepair.sec, elapsedNs);
    }
    return true;
}

/* Whether the repair waits for the resend event: a response delay from
 * the writer's activity listener, or an asynchronous writer (at once). */
bool ackRepairsLater(ReceivedSubmessage &m, ORXNtpTime *fireTime, ORXNtpTime *snooze) noexcept
{
    const COMMENDWriterActivityListener *a = m.writer->activityListener;
    const int32_t delayed =
        a->onStateRequest != nullptr ? a->onStateRequest(a, fireTime, snooze, m.now, m.readerRO, m.worker) : 0;
    if (delayed) return true;
    if (m.writerRO->localWriter.tokenBucket == nullptr) return false;
    *snooze = {0, 0};
    if (!ORXClock_getTime(m.service->base.facade->participantClock, fireTime)) *fireTime = *m.now;
    return true;
}

/* Posts the resend event; a pure NACK's set travels with it in a buffer
 * the event gives back (or this call, when the event cannot be posted). */
bool ackPostResendEvent(ReceivedSubmessage &m, const MIGRtpsBitmap &set, bool pureNack, const ORXNtpTime &fireTime,
                        const ORXNtpTime &snooze, const char *method) noexcept
{
    VRAKWorker *const worker = m.worker;
    const MIGRtpsGuid &guid = m.readerKey->readerGuid;
    COMMENDSrWriterServiceResendEventStorage storage;
    memset(&storage, 0, sizeof storage);
    storage.writerOid = m.readerKey->writerOid;
    storage.remoteReaderWR = m.readerWR;
    if (pureNack) {
        storage.nackBitmap = (MIGRtpsBitmap *)VRAKFastBufferPool_getBufferWithSize(m.writerRO->nackBitmapPool, -1);
        if (storage.nackBitmap == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, "nack bitmap");
            return false;
        }
        *storage.nackBitmap = set;
    }
    const uint64_t params[5] = {(uint64_t)(uintptr_t)endpointKindText(guid.objectId), guid.hostId, guid.appId,
                                guid.instanceId, guid.objectId};
    if (!postEventWithActivity(m.service, &fireTime, &snooze, &m.service->resendDataListener, &storage,
                               (int32_t)sizeof storage,
                               COMMENDSrWriterServiceActivity_in(
                                   {.activityFormat = "RECEIVE FROM remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n",
                                    .parameters = params,
                                    .parameterCount = 5}))) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ADD_FAILURE_s, "event");
        /* The event will never give the buffer back: do it here. */
        if (storage.nackBitmap != nullptr) {
            VRAKFastBufferPool_returnBuffer(m.writerRO->nackBitmapPool, storage.nackBitmap);
        }
        return false;
    }
    return true;
}

} // namespace

namespace zeph::commend::detail {

/* An ACKNACK from a matched reader: read and checked, its acknowledgement
 * taken, then its request (a NACK) served now or by the resend event. */
void onAckNack(ReceivedSubmessage &m) noexcept
{
    VRAKWorker *const worker = m.worker;
    static const char *const METHOD_NAME = "COMMENDSrWriterService_onAckNack";
    MIGInterpreterContext *context = m.context;
    COMMENDSrWriterServiceRemoteReaderRW *r = m.reader;
    COMMENDSrWriterServiceWriterRW *w = m.writer;
    const MIGRtpsGuid &guid = m.readerKey->readerGuid;

    MIGRtpsBitmap set;
    if (!ackReadSetAndCount(m, &set, METHOD_NAME)) return;
    srwEndFirstAckWait(w, r);
    srwHeartbeatAnswered(r);
    const bool pureNack = (context->submessageFlags & kAckFlagPureNack) != 0;
    const bool final = (context->submessageFlags & kAckFlagFinal) != 0;
    SRW_TRACE(m.worker,
              "%s:[%lld,%u] writer oid 0x%x receives ACKNACK from reader 0x%x.%x.%x.%x for lead [(%010d,%08u)] "
              "bitcount(%d), epoch(%d), isPureNack(%d)\n",
              METHOD_NAME, (long long)m.now->sec, m.now->frac, m.readerKey->writerOid, guid.hostId, guid.appId,
              guid.instanceId, guid.objectId, set.base.high, set.base.low, set.bitCount, r->lastAckNackCount,
              pureNack ? 1 : 0);
    ackStartAtOne(&set);

    /* Numbers above the last one written were never announced: a reader
     * asks only for what a HEARTBEAT announced, so a request for them is a
     * broken or forged one, and it is ignored (serving it would answer every
     * such ACKNACK with a HEARTBEAT and repair nothing). */
    VRAKSequenceNumber firstRequested;
    const bool requestedAny = MIGRtpsBitmap_getFirstBit(&set, &firstRequested, 1) != 0;
    MIGRtpsBitmap_truncate(&set, &w->lastSn);

    /* What was announced to the reader, looked up here only where it is
     * used before the acknowledgement is taken (an answer to a low
     * acknowledgement) or where none is taken (a pure NACK): taking it
     * walks the same locator records and gives it. The locator cursor is
     * started only for records the writer's list does not give. */
    LazyCursor locatorCursor(*m.scope, m.service->locatorCursor[1], COMMEND_SRW_TABLE_LOCATOR);
    VRAKSequenceNumber highest = {0, 0}, highestVirtual = {0, 0};
    const bool belowOwnPosition = ackCompareSn(set.base, r->lowestUnackedSn) < 0;
    if ((pureNack || belowOwnPosition) &&
        !COMMENDSrWriterService_getHighestSnAnnounced(&highest, &highestVirtual, m.writerRO->pushOnWrite, w,
                                                      locatorCursor, r)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "getHighestSnAnnounced");
        return;
    }

    /* Progress: a reader that repeats its base below the last number does
     * not progress. */
    const bool repeats = ackCompareSn(set.base, r->lowestUnackedSn) == 0 || ackCompareSn(set.base, r->lastAckBase) == 0;
    const bool progress =
        !(m.writerRO->inactivateNonprogressingReaders && repeats && ackCompareSn(r->lowestUnackedSn, w->lastSn) <= 0);
    if (progress) r->heartbeatsWithoutProgress = 0;
    r->lastAckBase = set.base;

    /* Below the reader's own position. */
    if (belowOwnPosition && !ackAnswerLowAcknowledgement(m, set, highest, highestVirtual, METHOD_NAME)) {
        return;
    }
    if (!ackRecountIfStale(m, METHOD_NAME)) return;
    if (!pureNack && !ackTakeAcknowledgement(m, set, progress, locatorCursor, &highest, &highestVirtual, METHOD_NAME)) {
        return;
    }
    const bool processed = !pureNack;

    /* A final acknowledgement that requests nothing ends here. */
    const bool requests = MIGRtpsBitmap_getFirstBit(&set, &firstRequested, 1) != 0;
    const int64_t length = m.length < 0 ? 0 : m.length;
    if (requestedAny && !requests) {
        SRW_TRACE(m.worker, "%s: writer oid 0x%x ignores a request above its last sn (%010d,%08u)\n", METHOD_NAME,
                  m.readerKey->writerOid, w->lastSn.high, w->lastSn.low);
    }
    if (!requests && (requestedAny || (!pureNack && final))) {
        if (pureNack) return;
        ackCountBoth(m, [length](auto &st) {
            ackAddPair(st.received_ack_count, st.received_ack_count_change, 1);
            ackAddPair(st.received_ack_bytes, st.received_ack_bytes_change, length);
        });
        return;
    }

    /* Readers without positive acknowledgements ask for samples: keep
     * samples longer. */
    if (!pureNack && w->noPositiveAckReaderCount != 0 && w->adaptiveSampleKeepDuration &&
        !r->lateJoinerHeartbeatNeeded && set.bitCount > 0 &&
        ORXNtpTime_compare(m.now, &w->nextKeepDurationUpdateTime) > 0) {
        if (!growKeepDuration(m.writerRO, w, m.now, METHOD_NAME, m.worker)) return;
    }

    /* A NACK. */
    ackCountBoth(m, [length](auto &st) {
        ackAddPair(st.received_nack_count, st.received_nack_count_change, 1);
        ackAddPair(st.received_nack_bytes, st.received_nack_bytes_change, length);
    });
    if (ackIsSuppressed(m, firstRequested, METHOD_NAME)) return;
    r->lastServedNackSn = firstRequested;

    /* The reader's group. */
    bool groupRepairWanted = false, groupChanged = false;
    if (m.groupCursor != nullptr) {
        if (!ackMergeIntoGroup(m, set, m.readerWR, &groupRepairWanted, &groupChanged, METHOD_NAME)) return;
    }

    /* The request is recorded. */
    if (processed || groupChanged) ackResetNackBitmap(r);
    r->readerStateFlags |= COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED;
    if (!pureNack) COMMENDSrWriterService_mergeSnSets(&r->nackBitmap, &r->nackBitmap, &set);

    ORXNtpTime fireTime = {0, 0}, snooze = {0, 0};
    if (ackRepairsLater(m, &fireTime, &snooze)) {
        if (!ackPostResendEvent(m, set, pureNack, fireTime, snooze, METHOD_NAME)) return;
    } else if (!ackRepairNow(m, set, pureNack, groupRepairWanted, highest, highestVirtual, METHOD_NAME)) {
        return;
    }

    /* The heartbeat period follows useFastHeartbeat. */
    ackAdoptHeartbeatPeriod(m, METHOD_NAME);
}

} // namespace zeph::commend::detail

namespace {

/* VRAKTable_reopenRecordRecordEA through the worker's kept record `slot`
 * when the submessage has them. */
bool ackReopen(const ReceivedSubmessage &m, VRAKTable *table, VRAKTableOpenRecord *open,
               const VRAKWeakReference &reference, VRAKExclusiveArea *area, int slot) noexcept
{
    if (m.keptRecords == nullptr) return VRAKTable_reopenRecordRecordEA(table, nullptr, open, &reference, area) != 0;
    return VRAKTable_reopenKeptRecordRecordEA(table, nullptr, open, &reference, area, &m.keptRecords[slot]) != 0;
}

/* The writer's record reopened by the reference the reader's record keeps,
 * under the area the reader's record was opened in (the writer's: its
 * readers live under it), without the writer cursor; closed when the
 * object ends, which is before the scope finishes the reader cursor that
 * holds the area. reopen() is false, with nothing open, when the reopen is
 * refused (a writer gone, or areas that differ). */
class WriterReopened {
public:
    WriterReopened() noexcept = default;
    ~WriterReopened() noexcept
    {
        if (held_) VRAKTable_closeRecordRecordEA(&open_);
    }
    WriterReopened(const WriterReopened &) = delete;
    WriterReopened &operator=(const WriterReopened &) = delete;

    bool reopen(ReceivedSubmessage &m, VRAKExclusiveArea *readerArea) noexcept
    {
        VRAKTable *const table = m.service->writerTableObject;
        if (table == nullptr || readerArea == nullptr ||
            !ackReopen(m, table, &open_, m.readerRO->writerWR, readerArea, 1)) {
            return false;
        }
        held_ = true;
        const uint32_t *key = (const uint32_t *)open_.key;
        if (key == nullptr || *key != m.readerKey->writerOid || open_.readOnlyArea == nullptr ||
            open_.readWriteArea == nullptr) {
            VRAKTable_closeRecordRecordEA(&open_);
            held_ = false;
            return false;
        }
        m.writerRO = (const COMMENDSrWriterServiceWriterRO *)open_.readOnlyArea;
        m.writer = (COMMENDSrWriterServiceWriterRW *)open_.readWriteArea;
        return true;
    }

private:
    VRAKTableOpenRecord open_{};
    bool held_ = false;
};

/* The writer's record found by the reader key's object id through the
 * writer cursor and opened; false (logged) when it cannot be. */
bool ackOpenWriterByKey(ReceivedSubmessage &m, CursorScope &scope) noexcept
{
    const char *const METHOD_NAME = kAckListenerMethod;
    VRAKWorker *const worker = m.worker;
    m.writerCursor = scope.start(m.service->writerCursor[1], COMMEND_SRW_TABLE_WRITER);
    if (m.writerCursor == nullptr) return false;
    if (!VRAKCursor_gotoKeyEqual(m.writerCursor, nullptr, &m.readerKey->writerOid)) {
        SRW_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, kAckWriterTable);
        return false;
    }
    m.writerRO = (const COMMENDSrWriterServiceWriterRO *)VRAKCursor_getReadOnlyAreaFnc(m.writerCursor);
    if (m.writerRO == nullptr) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                      "Read Only area in '%s' table", kAckWriterTable);
        return false;
    }
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    m.writer = (COMMENDSrWriterServiceWriterRW *)VRAKCursor_modifyReadWriteAreaSafe(m.writerCursor, &reason);
    if (m.writer == nullptr) {
        if (reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED) {
            SRW_PARAM_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD_NAME, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                          "in \"%s\" table", kAckWriterTable);
        } else {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                          "in \"%s\" table", kAckWriterTable);
        }
        return false;
    }
    return true;
}

/* The submessage with the reader's record open (m.readerKey, m.readerRO,
 * m.reader) under readerArea: the writer's record reopened under that area
 * or found by key, the checks that hold for every kind, then the kind's
 * handler. The result is the listener's. */
int32_t ackReceiveWithReader(ReceivedSubmessage &m, CursorScope &scope, VRAKExclusiveArea *readerArea) noexcept
{
    VRAKWorker *const worker = m.worker;
    MIGInterpreterContext *context = m.context;
    if (!(m.reader->readerStateFlags & COMMEND_SRW_READER_STATE_ASSERTED)) return 1;

    WriterReopened reopened;
    if (!reopened.reopen(m, readerArea) && !ackOpenWriterByKey(m, scope)) return 0;
    if (m.writer->sampleListener == nullptr || m.writer->activityListener == nullptr) return 1; /* being destroyed */
    m.heartbeatKind = heartbeatKindOf(m.writer);

    /* A secure writer takes only protected submessages, an insecure one only
     * plain ones. */
    uint32_t protection;
    memcpy(&protection, &m.writer->securityInfo, sizeof protection);
    const bool secure = protection != 0;
    if (secure != (context->insideDecodedSubmessage != 0)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_REMOTE, worker, kAckListenerMethod, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
                      secure ? "received unprotected submessage on a secure DataWriter"
                             : "received protected submessage on an insecure DataWriter");
        return 1;
    }
    if (COMMENDSrWriterService_isValidWeakReference(&m.reader->groupWR)) {
        m.groupCursor = scope.start(m.service->groupCursor, COMMEND_SRW_TABLE_GROUP);
        if (m.groupCursor == nullptr) return 0;
    }
    switch (context->submessageId) {
    case MIG_RTPS_ACK: onAckNack(m); break;
    case MIG_RTPS_ACK_BATCH:
        if (m.writer->batchMode) onAckNack(m);
        break;
    case MIG_RTPS_ACK_SESSION:
        if (m.writer->sessionMode) onAckNack(m);
        break;
    case MIG_RTPS_NACK_FRAG: onNackFrag(m); break;
    case MIG_RTPS_APP_ACK: onAppAck(m); break;
    default: break;
    }
    return 1;
}

/* The reader's record reopened by its reference under the writer's area
 * that the listener row keeps (allocated while the row, which a parse
 * stands on, holds its use), without the reader cursor; the cursors the
 * handler starts are finished before the area is left. False, with nothing
 * done, when the row keeps no area or the record cannot be reopened (a
 * reader gone, or areas that differ): the cursor path then decides, and
 * ignores a reader that is gone. */
bool ackReceiveWithReopenedReader(ReceivedSubmessage &m, VRAKExclusiveArea *area, int32_t *result) noexcept
{
    VRAKTable *const table = m.service->remoteReaderTableObject;
    if (table == nullptr || area == nullptr || !VRAKWorker_enterExclusiveArea(m.worker, nullptr, area)) return false;
    VRAKTableOpenRecord open;
    bool received = false;
    if (ackReopen(m, table, &open, m.readerWR, area, 0)) {
        m.readerKey = (const COMMENDSrWriterServiceRemoteReaderKey *)open.key;
        m.readerRO = (const COMMENDSrWriterServiceRemoteReaderRO *)open.readOnlyArea;
        m.reader = (COMMENDSrWriterServiceRemoteReaderRW *)open.readWriteArea;
        if (m.readerKey != nullptr && m.readerRO != nullptr && m.reader != nullptr) {
            CursorScope scope(kAckListenerMethod, m.worker);
            m.scope = &scope;
            *result = ackReceiveWithReader(m, scope, area);
            m.scope = nullptr;
            received = true;
        }
        VRAKTable_closeRecordRecordEA(&open);
    }
    (void)VRAKWorker_leaveExclusiveArea(m.worker, nullptr, area);
    return received;
}

/* The reader's record found by its reference through the reader cursor and
 * opened; a reader gone meanwhile is ignored. */
int32_t ackReceiveWithReaderCursor(ReceivedSubmessage &m) noexcept
{
    VRAKWorker *const worker = m.worker;
    CursorScope scope(kAckListenerMethod, worker);
    m.scope = &scope;
    m.readerKey = nullptr;
    m.readerRO = nullptr;
    m.reader = nullptr;
    m.readerCursor = scope.start(m.service->remoteReaderCursor[1], COMMEND_SRW_TABLE_REMOTE_READER);
    if (m.readerCursor == nullptr) return 0;
    if (!VRAKCursor_gotoWeakReference(m.readerCursor, nullptr, &m.readerWR)) return 1; /* gone meanwhile */
    m.readerKey = (const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(m.readerCursor);
    if (m.readerKey == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAckListenerMethod, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, kAckReaderTable);
        return 0;
    }
    m.readerRO = (const COMMENDSrWriterServiceRemoteReaderRO *)VRAKCursor_getReadOnlyAreaFnc(m.readerCursor);
    if (m.readerRO == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAckListenerMethod, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                kAckReaderTable);
        return 0;
    }
    m.reader = (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(m.readerCursor, nullptr);
    if (m.reader == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAckListenerMethod, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kAckReaderTable);
        return 0;
    }
    return ackReceiveWithReader(m, scope, VRAKCursor_getRecordEAFnc(m.readerCursor));
}

} // namespace

int32_t COMMENDSrWriterService_onSubmessage(MIGInterpreterListener *listener, MIGInterpreterContext *context,
                                            const ORXNtpTime *receptionTime,
                                            const MIGInterpreterListenerStorage *storage, int32_t submessageSize,
                                            VRAKWorker *worker) ORX_NOEXCEPT
{
    if (listener == nullptr || context == nullptr || receptionTime == nullptr || storage == nullptr ||
        worker == nullptr) {
        return 0;
    }
    COMMENDSrWriterService *s = ((COMMENDSrWriterServiceSubmessageListener *)listener)->service;
    ReceivedSubmessage m;
    memset(&m, 0, sizeof m);
    m.service = s;
    m.context = context;
    m.now = receptionTime;
    m.length = submessageSize;
    m.worker = worker;
    COMMENDSrWriterServiceWorkerObjects *objects = workerObjects(s, worker);
    if (objects == nullptr || objects->arrays[0] == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAckListenerMethod, VRAK_LOG_WORKER_GET_OBJECT_FAILURE);
        return 0;
    }
    m.destinations = objects->arrays[0];
    m.keptRecords = objects->ackRecords;
    SrwListenerRefs refs;
    memcpy(&refs, storage->octets, sizeof refs);
    m.readerWR = refs.reader;
    int32_t result = 0;
    if (ackReceiveWithReopenedReader(m, refs.area, &result)) return result;
    return ackReceiveWithReaderCursor(m);
}
