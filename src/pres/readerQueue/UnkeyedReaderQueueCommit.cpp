/* The commit rules of the unkeyed reader queue: what an entry must pass
 * before it joins the polled-entry list, in this order: lifespan,
 * incomplete coherent sets, exclusive ownership, time-based filter,
 * destination order by source timestamp.
 * Dropping an entry gives its samples back to reservedSampleCount and
 * returns it; a sample removed singly is returned with
 * PRESPsReaderQueue_returnQueueSample and leaves reservedSampleCount. The
 * drops are counted in the cache counters by reason. */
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
 * old from a higher virtual writer GUID, is not newer. */
int32_t urqCommitIsNewer(const struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueSample *s) noexcept
{
    const int32_t order = ORXNtpTime_compare(&s->sourceTimestamp, &q->lastSourceTimestamp);
    if (order != 0) return order > 0;
    return MIGRtpsGuid_compareFunction(&s->virtualWriterGuid, &q->lastWriterVirtualGuid) <= 0;
}

/* Destination order by source timestamp: samples before the first newer
 * one with a source timestamp go. */
void urqCommitDestinationOrder(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                               struct VRAKWorker *worker) noexcept
{
    if (q->childProperty.destinationOrderKind != 1) return;
    while (e->sampleListHead != nullptr) {
        struct PRESPsReaderQueueSample *s = e->sampleListHead;
        if (s->sourceTimestampValid && urqCommitIsNewer(q, s)) return;
        urqCommitRemoveSample(q, e, s, &q->counters.olderSourceTimestampCount, worker);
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
