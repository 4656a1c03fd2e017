/* The commit rules of the unkeyed reader queue: what an entry must pass
 * before it joins the polled-entry list, in this order: lifespan,
 * incomplete coherent sets, exclusive ownership, time-based filter,
 * destination order by source timestamp.
 * Dropping an entry gives its samples back to reservedSampleCount and
 * returns it; a sample removed singly is returned with
 * PRESPsReaderQueue_returnQueueSample and leaves reservedSampleCount. The
 * drops are counted in the cache counters by reason. */
#include "pres/readerQueue/UnkeyedReaderQueueCommit.h"

#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"

namespace zeph::pres::detail {
namespace {

int64_t urqCommitSaturatedAdd(int64_t count, int64_t more) noexcept
{
    return count > INT64_MAX - more ? INT64_MAX : count + more;
}

void urqCommitDrop(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e, int64_t *counter,
                   struct VRAKWorker *worker) noexcept
{
    if (counter != nullptr) *counter = urqCommitSaturatedAdd(*counter, e->sampleCount);
    q->reservedSampleCount -= e->sampleCount;
    PRESPsReaderQueue_returnQueueEntry(q, e, worker);
}

void urqCommitRemoveSample(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                           struct PRESPsReaderQueueSample *s, int64_t *counter, struct VRAKWorker *worker) noexcept
{
    if (counter != nullptr) *counter = urqCommitSaturatedAdd(*counter, 1);
    PRESPsReaderQueue_returnQueueSample(q, e, s, worker);
    --q->reservedSampleCount;
}

/* The writer's finite lifespan gives the entry its expiration time; an
 * entry already expired on arrival is dropped. 1 when it goes on. */
int32_t urqCommitLifespan(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                          const struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    const struct ORXNtpTime lifespan = rwq != nullptr ? rwq->lifespan : e->lifespan;
    if (ORXNtpTime_isInfinite(&lifespan)) {
        ORXNtpTime_setInfinite(&e->lifespan);
        ORXNtpTime_setInfinite(&e->expirationTime);
        return 1;
    }
    e->lifespan = lifespan;
    const struct PRESReaderQueueEntryTiming timing = {e->receptionTimestamp, e->arrivalTime, lifespan, e->writerGuid};
    const struct PRESPsReaderQueueSample *first = e->sampleListHead;
    struct PRESReaderQueueSampleTiming sampleTiming = {};
    if (first != nullptr) {
        sampleTiming.sourceTimestamp = first->sourceTimestamp;
        sampleTiming.hasSourceTimestamp = first->sourceTimestampValid;
        sampleTiming.writerGuid = e->writerGuid;
    }
    PRESReaderQueue_getEntryExpirationTime(&q->base, &e->expirationTime, &timing, &sampleTiming);
    return ORXNtpTime_compare(&e->expirationTime, &e->arrivalTime) < 0 ? 0 : 1;
}

/* Exclusive ownership: 1 when the writer's entry may be committed. */
int32_t urqCommitOwnership(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueEntry *e,
                           struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    if (!urqIsExclusive(q) || rwq == nullptr) return 1;
    const int32_t previous = rwq->ownershipStrength;
    rwq->ownershipStrength = e->ownershipStrength;
    rwq->excludedFromOwnership = 0;
    if (urqGuidEqual(&rwq->writerGuid, &q->ownerGuid)) {
        if (previous == e->ownershipStrength) return 1;
        if (e->ownershipStrength > q->ownerStrength || !q->deadlineFinite) {
            q->ownerStrength = e->ownershipStrength;
            return 1;
        }
        urqElectOwner(q, nullptr);
        return urqGuidEqual(&rwq->writerGuid, &q->ownerGuid);
    }
    if (rwq->alive && urqBeatsOwner(q, rwq)) {
        urqMakeOwner(q, rwq);
        return 1;
    }
    return q->childProperty.virtualOwnership && urqGuidEqual(&e->originalWriterGuid, &q->ownerVirtualGuid) ? 1 : 0;
}

/* Time-based filter: 0 when the entry came too soon after the last
 * accepted one; otherwise only its first sample stays. */
int32_t urqCommitTimeFilter(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                            struct VRAKWorker *worker) noexcept
{
    const struct ORXNtpTime *separation = &q->childProperty.minimumSeparation;
    if ((separation->sec == 0 && separation->frac == 0) ||
        (q->lastAcceptedTime.sec == 0 && q->lastAcceptedTime.frac == 0)) {
        return 1;
    }
    struct ORXNtpTime earliest;
    if (ORXNtpTime_isInfinite(separation)) {
        ORXNtpTime_setInfinite(&earliest);
    } else {
        ORXNtpTime_add(&earliest, &q->lastAcceptedTime, separation);
    }
    if (ORXNtpTime_compare(&earliest, &e->arrivalTime) > 0) return 0;
    while (e->sampleListHead != nullptr && e->sampleListHead->sampleListNext != nullptr) {
        urqCommitRemoveSample(q, e, e->sampleListTail, &q->counters.timeFilteredCount, worker);
    }
    return 1;
}

/* By source timestamp: a sample older than the last committed one, or as
 * old from a writer with a higher virtual GUID, is older; one ahead of its
 * reception time by more than the tolerance is beyond it. 1 when newer;
 * else 0 with the counter to charge. */
int32_t urqCommitIsNewer(const struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueEntry *e,
                         const struct PRESPsReaderQueueSample *s, int64_t **counter) noexcept
{
    *counter = (int64_t *)&q->counters.olderSourceTimestampCount;
    const int32_t order = ORXNtpTime_compare(&s->sourceTimestamp, &q->lastSourceTimestamp);
    if (order < 0) return 0;
    if (order == 0 && e->writerInfoSet &&
        MIGRtpsGuid_compareFunction(&e->originalWriterGuid, &q->lastWriterVirtualGuid) > 0) {
        return 0;
    }
    const struct ORXNtpTime *tolerance = &q->childProperty.sourceTimestampTolerance;
    if (ORXNtpTime_isInfinite(tolerance)) return 1;
    struct ORXNtpTime earliest;
    ORXNtpTime_subtract(&earliest, &s->sourceTimestamp, tolerance);
    if (ORXNtpTime_compare(&earliest, &e->receptionTimestamp) < 0) return 1;
    *counter = (int64_t *)&q->counters.toleranceCount;
    return 0;
}

/* Destination order by source timestamp: samples before the first newer
 * one with a source timestamp go. */
void urqCommitDestinationOrder(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                               struct VRAKWorker *worker) noexcept
{
    if (q->childProperty.destinationOrderKind != 1) return;
    while (e->sampleListHead != nullptr) {
        struct PRESPsReaderQueueSample *s = e->sampleListHead;
        int64_t *counter = &q->counters.olderSourceTimestampCount;
        if (s->sourceTimestampValid && urqCommitIsNewer(q, e, s, &counter)) return;
        urqCommitRemoveSample(q, e, s, counter, worker);
    }
}

} // namespace

int32_t urqPassesCommitRules(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                             struct PRESPsReaderQueueIntakeResult *result, struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueueRemoteWriterQueue *rwq = e->remoteWriterQueue;
    if (!urqCommitLifespan(q, e, rwq)) {
        urqCommitDrop(q, e, &q->counters.expiredCount, worker);
        return 0;
    }
    if (e->coherentSetState == 1 && q->childProperty.dropIncompleteCoherentSets) {
        result->lostCount += e->sampleCount;
        result->lostReason = PRES_PS_READER_QUEUE_LOST_INCOMPLETE_COHERENT_SET;
        urqCommitDrop(q, e, nullptr, worker);
        return 0;
    }
    if (!urqCommitOwnership(q, e, rwq)) {
        urqCommitDrop(q, e, &q->counters.ownershipCount, worker);
        return 0;
    }
    if (!urqCommitTimeFilter(q, e, worker)) {
        urqCommitDrop(q, e, &q->counters.timeFilteredCount, worker);
        return 0;
    }
    urqCommitDestinationOrder(q, e, worker);
    if (e->sampleCount == 0) {
        urqCommitDrop(q, e, nullptr, worker);
        return 0;
    }
    return 1;
}

} // namespace zeph::pres::detail

namespace {

int32_t urqFreeCountDivide(int64_t room, int32_t largestBatch) noexcept
{
    if (largestBatch > 0) room /= largestBatch;
    return room > INT32_MAX ? INT32_MAX : room < INT32_MIN ? INT32_MIN : (int32_t)room;
}

} // namespace

int32_t PRESPsReaderQueue_getFreeCount(const struct PRESPsReaderQueue *queue,
                                       const struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    const int32_t perWriter = queue->childProperty.maxSamplesPerRemoteWriter;
    const int64_t writerRoom = perWriter < 0 ? INT32_MAX : (int64_t)perWriter - rwq->reservedCount;
    int64_t queueRoom = INT32_MAX;
    if (queue->maxSamples >= 0) {
        queueRoom = (int64_t)queue->maxSamples - queue->reservedSampleCount;
        if (queue->childProperty.historyKind == 0) queueRoom += queue->polledSampleCount;
    }
    const int32_t a = urqFreeCountDivide(writerRoom, rwq->largestBatch);
    const int32_t d = urqFreeCountDivide(queueRoom, queue->largestBatch);
    return a < d ? a : d;
}
