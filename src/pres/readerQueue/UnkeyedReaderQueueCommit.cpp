/* The commit rules of the unkeyed reader queue: what an entry must pass
 * before it joins the polled-entry list, in this order: lifespan,
 * incomplete coherent sets, exclusive ownership, time-based filter,
 * destination order by source timestamp.
 * Dropping an entry gives its samples back to reservedSampleCount and
 * returns it; a sample removed singly is returned with
 * PRESPsReaderQueue_returnQueueSample and leaves reservedSampleCount. The
 * drops are counted in the cache counters by reason. */
#include "pres/readerQueue/UnkeyedReaderQueueCommit.h"

#include <string.h>

#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"
#include "pres/readerQueue/GroupSampleList.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"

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

/* The entry's expiration time from its lifespan (infinite with it). */
void urqComputeExpiration(const struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e) noexcept
{
    if (ORXNtpTime_isInfinite(&e->lifespan)) {
        ORXNtpTime_setInfinite(&e->expirationTime);
        return;
    }
    const struct PRESReaderQueueEntryTiming timing = {e->receptionTimestamp, e->arrivalTime, e->lifespan,
                                                      e->writerGuid};
    const struct PRESPsReaderQueueSample *first = e->sampleListHead;
    struct PRESReaderQueueSampleTiming sampleTiming = {};
    if (first != nullptr) {
        sampleTiming.sourceTimestamp = first->sourceTimestamp;
        sampleTiming.hasSourceTimestamp = first->sourceTimestampValid;
        sampleTiming.writerGuid = e->writerGuid;
    }
    PRESReaderQueue_getEntryExpirationTime(&q->base, &e->expirationTime, &timing, &sampleTiming);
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
    urqComputeExpiration(q, e);
    return ORXNtpTime_compare(&e->expirationTime, &e->arrivalTime) < 0 ? 0 : 1;
}

constexpr const char *kUrqAddToPolled = "PRESPsReaderQueue_addQueueEntryToPolled";

/* Whether the entry meets the virtual writers: with a virtual writer list,
 * unless a durable writer's samples reach the queue through the virtual
 * writer queue. */
int32_t urqCommitUsesVirtualWriters(const struct PRESPsReaderQueue *q,
                                    const struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    if (q->virtualWriterList == nullptr) return 0;
    const struct PRESPsReaderQueueChildProperty *cp = &q->childProperty;
    return cp->durabilityDirect || (cp->durabilityKind != 2 && cp->durabilityKind != 3) || rwq == nullptr ||
                   rwq->kind == 1
               ? 1
               : 0;
}

/* With application acknowledgement the sending writer is a physical writer
 * of the entry's virtual writer, so that the acknowledgements of that
 * virtual writer's samples reach it. 0 with *reason set on failure. */
int32_t urqCommitAssertPhysicalWriter(struct PRESPsReaderQueue *q, struct PRESReaderQueueVirtualWriter *vw,
                                      struct PRESPsReaderQueueRemoteWriterQueue *rwq, int32_t *reason) noexcept
{
    if (q->base.property.acknowledgmentKind <= 0 || rwq == nullptr) return 1;
    struct PRESReaderQueueVirtualSampleParams params;
    memset(&params, 0, sizeof(params));
    params.physicalGuid = rwq->writerGuid;
    params.roleName = rwq->name;
    params.remoteWriterQueue = rwq;
    params.remoteReliabilityKind = rwq->reliability.kind;
    params.remoteWriterKind = rwq->kind;
    params.firstRelevantSn = &rwq->firstUncommittedSn;
    params.appAckMessage = urqAppAckMessageOf(q, rwq);
    int32_t existed = 0;
    return PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, reason, &existed, &params) != nullptr ? 1 : 0;
}

/* The entry's virtual writer: the sending writer's own when the entry's
 * original writer is the writer's virtual GUID, else the one of the
 * original writer GUID, made when absent. An anonymous entry (no remote
 * writer) uses its original writer GUID alone and has no writer's own
 * virtual writer. 0 when the entry was dropped (a limit: lost reason 7). */
int32_t urqCommitFindVirtualWriter(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                                   struct PRESPsReaderQueueIntakeResult *result, struct UrqVirtualAdvance *advance,
                                   struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueueRemoteWriterQueue *rwq = e->remoteWriterQueue;
    advance->ownWriter = rwq != nullptr ? rwq->virtualWriter : nullptr;
    if (advance->ownWriter != nullptr && urqGuidEqual(&e->originalWriterGuid, &rwq->writerVirtualGuid)) {
        e->virtualWriter = advance->ownWriter;
        return 1;
    }
    int32_t reason = 0;
    e->virtualWriter = PRESReaderQueueVirtualWriterList_assertVirtualWriter(q->virtualWriterList, q->virtualReader,
                                                                            &reason, &e->originalWriterGuid, 0);
    if (e->virtualWriter != nullptr && urqCommitAssertPhysicalWriter(q, e->virtualWriter, rwq, &reason)) return 1;
    if (reason == PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED) {
        URQ_LOG(ORX_LOG_BIT_WARNING, worker, kUrqAddToPolled, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
        result->lostCount += e->sampleCount;
        result->lostReason = PRES_PS_READER_QUEUE_LOST_VIRTUAL_WRITER_LIMIT;
    } else {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, kUrqAddToPolled, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
    }
    return 0;
}

/* With application acknowledgement, a copy the writer forwarded of a sample
 * another writer delivered first is acknowledged to it at once, with the
 * writer's own numbers up to it that were not committed. */
void urqCommitAcknowledgeDuplicate(struct PRESPsReaderQueue *q, struct PRESReaderQueueVirtualWriter *own,
                                   const struct VRAKSequenceNumber *sn, struct VRAKWorker *worker) noexcept
{
    struct VRAKSequenceNumber first;
    urqSnAdd(&first, &own->lastCommittedVirtualSn, 1);
    if (!PRESReaderQueueVirtualWriterList_consumeUnpresented(q->virtualWriterList, own, q->virtualReader, &first, sn,
                                                             nullptr)) {
        URQ_LOG(ORX_LOG_BIT_WARNING, worker, kUrqAddToPolled, ORX_LOG_ANY_FAILURE_s,
                "automatically acknowledge duplicate sample");
    }
}

/* Whether a sample beyond the last committed number was acknowledged
 * already (a restored reader state holds acknowledged numbers with gaps). */
int32_t urqCommitAcknowledgedBefore(const struct PRESReaderQueueVirtualWriter *vw,
                                    const struct VRAKSequenceNumber *virtualSn) noexcept
{
    return vw->appAckState != nullptr &&
           VRAKSequenceNumberIntervalList_containsSequenceNumber(&vw->appAckState->acknowledgedList, virtualSn);
}

/* Duplicates: the leading samples at or below what the entry's virtual
 * writer has committed (another writer delivered them first) are removed
 * and counted; each raises the sending writer's own virtual writer to its
 * sequence number. The check ends at the first new sample; with
 * application acknowledgement a newer sample that was acknowledged already
 * is a duplicate too, and one that was not is passed over while the check
 * goes on. */
void urqCommitRemoveDuplicates(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                               const struct UrqVirtualAdvance *advance, struct VRAKWorker *worker) noexcept
{
    const struct PRESReaderQueueVirtualWriter *vw = e->virtualWriter;
    const int32_t appAck = q->base.property.acknowledgmentKind > 0 && vw->appAckState != nullptr;
    struct PRESPsReaderQueueSample *next = e->sampleListHead;
    while (next != nullptr) {
        struct PRESPsReaderQueueSample *s = next;
        next = s->sampleListNext;
        if (urqSnCompare(&s->virtualSn, &vw->lastCommittedVirtualSn) > 0) {
            if (!appAck) return;
            if (urqCommitAcknowledgedBefore(vw, &s->virtualSn)) {
                urqCommitRemoveSample(q, e, s, &q->counters.duplicateCount, worker);
            }
            continue;
        }
        struct PRESReaderQueueVirtualWriter *own = advance->ownWriter;
        if (own != nullptr && urqSnCompare(&s->sn, &own->lastCommittedVirtualSn) > 0) {
            if (own != vw && q->base.property.acknowledgmentKind > 0) {
                urqCommitAcknowledgeDuplicate(q, own, &s->sn, worker);
            }
            own->lastCommittedVirtualSn = s->sn;
        }
        urqCommitRemoveSample(q, e, s, &q->counters.duplicateCount, worker);
    }
}

/* Restore by source timestamp: the leading samples not newer than the last
 * source timestamp (restored from the durable state) go. */
void urqCommitRestoredTimestamp(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                                struct VRAKWorker *worker) noexcept
{
    if (!q->childProperty.restoreBySourceTimestamp) return;
    while (e->sampleListHead != nullptr) {
        struct PRESPsReaderQueueSample *s = e->sampleListHead;
        if (!s->sourceTimestampValid || ORXNtpTime_compare(&s->sourceTimestamp, &q->lastSourceTimestamp) > 0) return;
        urqCommitRemoveSample(q, e, s, &q->counters.olderSourceTimestampCount, worker);
    }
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

/* Content filter on the deserialized samples the storing did not judge
 * (no serialized evaluator, or an encapsulation it cannot read). 0 when a
 * sample could not be evaluated (the entry is dropped); otherwise the
 * samples filtered out are removed and counted. */
int32_t urqCommitContentFilter(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                               struct VRAKWorker *worker) noexcept
{
    const struct PRESPsReaderQueueContentFilter *cf = q->contentFilter;
    if (cf == nullptr || !cf->hasFilterExpression) return 1;
    const int32_t opaque = e->encapsulationId == 0xC000 || e->encapsulationId == 0xC001;
    if (cf->evaluateSerialized != nullptr && !opaque) return 1;
    struct PRESPsReaderQueueSample *s = e->sampleListHead;
    while (s != nullptr) {
        struct PRESPsReaderQueueSample *next = s->sampleListNext;
        if (s->contentFilterResult == 0 && s->ownsUserSample && cf->evaluateSample != nullptr) {
            int32_t passes = 0;
            if (!cf->evaluateSample(cf->evaluateParam, &passes, s->userSample, s)) {
                URQ_LOG(ORX_LOG_BIT_WARNING, worker, kUrqAddToPolled, ORX_LOG_ANY_s,
                        "The sample couldn't be evaluated");
                return 0;
            }
            s->contentFilterResult = passes ? 1 : 2;
        }
        if (s->contentFilterResult == 2) urqCommitRemoveSample(q, e, s, &q->counters.contentFilteredCount, worker);
        s = next;
    }
    return 1;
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

constexpr const char *kUrqIsNewer = "PRESPsReaderQueue_isNewerSample";

/* Whether a line of the queue at level would be printed: the texts the two
 * lines below format are made only then. */
bool urqCommitLogOn(uint32_t level, const struct VRAKWorker *worker) noexcept
{
    return ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, level, PRES_SUBMODULE_MASK_READER_QUEUE,
                       worker);
}

/* The line of a sample as old as the last one from a writer with a higher
 * virtual GUID: local information, naming the sample's source. */
void urqCommitLogEqualTimestamp(const struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueSample *s,
                                struct VRAKWorker *worker) noexcept
{
    if (!urqCommitLogOn(ORX_LOG_BIT_LOCAL, worker)) return;
    char guid[PRES_READER_QUEUE_GUID_TEXT_SIZE];
    PRESReaderQueue_formatGuidForLog(guid, sizeof(guid), &s->sourceGuid);
    URQ_LOG(ORX_LOG_BIT_LOCAL, worker, kUrqIsNewer, PRES_LOG_DROPPED_SAMPLE_BY_EQUAL_SOURCE_TIMESTAMP_sss,
            q->childProperty.topicName, q->childProperty.typeName, guid);
}

/* The warning of a sample ahead of its reception time by more than the
 * tolerance, once per remote writer (none without one). */
void urqCommitWarnTolerance(const struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueEntry *e,
                            const struct PRESPsReaderQueueSample *s, struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueueRemoteWriterQueue *rwq = e->remoteWriterQueue;
    if (rwq == nullptr || rwq->sourceTimestampWarned) return;
    rwq->sourceTimestampWarned = 1;
    if (!urqCommitLogOn(ORX_LOG_BIT_WARNING, worker)) return;
    char guid[PRES_READER_QUEUE_GUID_TEXT_SIZE];
    char source[ORX_OSAPI_UTILITY_UTC_TIME_BUFFER_MIN + 16];
    char received[ORX_OSAPI_UTILITY_UTC_TIME_BUFFER_MIN + 16];
    PRESReaderQueue_formatGuidForLog(guid, sizeof(guid), &s->sourceGuid);
    if (!ORXOsapiUtility_getUtcTimeForLogging(source, sizeof(source), &s->sourceTimestamp)) source[0] = '\0';
    if (!ORXOsapiUtility_getUtcTimeForLogging(received, sizeof(received), &e->receptionTimestamp)) received[0] = '\0';
    URQ_LOG(ORX_LOG_BIT_WARNING, worker, kUrqIsNewer, PRES_LOG_DROPPED_SAMPLE_BY_SOURCE_TIMESTAMP_ssss,
            q->childProperty.topicName, q->childProperty.typeName, guid, source, received);
}

/* By source timestamp: a sample older than the last committed one, or as
 * old from a writer with a higher virtual GUID, is older; one ahead of its
 * reception time by more than the tolerance is beyond it. 1 when newer;
 * else 0 with the counter to charge, the drop logged as its kind says. */
int32_t urqCommitIsNewer(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueEntry *e,
                         const struct PRESPsReaderQueueSample *s, int64_t **counter, struct VRAKWorker *worker) noexcept
{
    *counter = &q->counters.olderSourceTimestampCount;
    const int32_t order = ORXNtpTime_compare(&s->sourceTimestamp, &q->lastSourceTimestamp);
    if (order < 0) return 0;
    if (order == 0 && e->writerInfoSet &&
        MIGRtpsGuid_compareFunction(&e->originalWriterGuid, &q->lastWriterVirtualGuid) > 0) {
        urqCommitLogEqualTimestamp(q, s, worker);
        return 0;
    }
    const struct ORXNtpTime *tolerance = &q->childProperty.sourceTimestampTolerance;
    if (ORXNtpTime_isInfinite(tolerance)) return 1;
    struct ORXNtpTime earliest;
    ORXNtpTime_subtract(&earliest, &s->sourceTimestamp, tolerance);
    if (ORXNtpTime_compare(&earliest, &e->receptionTimestamp) < 0) return 1;
    *counter = &q->counters.toleranceCount;
    urqCommitWarnTolerance(q, e, s, worker);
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
        if (s->sourceTimestampValid && urqCommitIsNewer(q, e, s, &counter, worker)) return;
        urqCommitRemoveSample(q, e, s, counter, worker);
    }
}

} // namespace

void urqAdvanceVirtualWriters(const struct UrqVirtualAdvance *advance) noexcept
{
    if (advance->entryWriter != nullptr &&
        urqSnCompare(&advance->virtualSn, &advance->entryWriter->lastCommittedVirtualSn) > 0) {
        advance->entryWriter->lastCommittedVirtualSn = advance->virtualSn;
    }
    if (advance->ownWriter != nullptr && urqSnCompare(&advance->sn, &advance->ownWriter->lastCommittedVirtualSn) > 0) {
        advance->ownWriter->lastCommittedVirtualSn = advance->sn;
    }
}

namespace {

/* The numbers an entry advances its virtual writers to, whether it is
 * committed or dropped: those of its last sample as it arrived, so that what
 * the commit rules remove after the last sample kept is covered too. */
void urqCommitNoteAdvance(const struct PRESPsReaderQueueEntry *e, struct UrqVirtualAdvance *advance) noexcept
{
    if (e->virtualWriter == nullptr || e->sampleListTail == nullptr) return;
    advance->entryWriter = e->virtualWriter;
    advance->virtualSn = e->sampleListTail->virtualSn;
    advance->sn = e->sampleListTail->sn;
}

/* A dropped entry still advances its virtual writers (its numbers consumed
 * with application acknowledgement): the writer must not wait for samples
 * this reader will never present. */
void urqCommitDropAdvancing(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e, int64_t *counter,
                            const struct UrqVirtualAdvance *advance, struct VRAKWorker *worker) noexcept
{
    urqCommitDrop(q, e, counter, worker);
    urqAdvanceAfterDrop(q, advance, worker);
}

} // namespace

void urqAdvanceAfterDrop(struct PRESPsReaderQueue *q, const struct UrqVirtualAdvance *advance,
                         struct VRAKWorker *worker) noexcept
{
    urqAcknowledgeGaps(q, nullptr, advance, worker);
    urqAdvanceVirtualWriters(advance);
}

/* Every drop after the virtual writer is known advances it, except an
 * ownership drop of samples relayed from another virtual writer: the owner's
 * copy of them is still new. */
int32_t urqPassesCommitRules(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                             struct PRESPsReaderQueueIntakeResult *result, struct UrqVirtualAdvance *advance,
                             struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueueRemoteWriterQueue *rwq = e->remoteWriterQueue;
    memset(advance, 0, sizeof(*advance));
    /* The virtual writers are known before the first drop, so that an entry
     * expired on arrival consumes its numbers like any other dropped one. */
    const int32_t usesVirtualWriters = urqCommitUsesVirtualWriters(q, rwq);
    if (usesVirtualWriters) {
        if (!urqCommitFindVirtualWriter(q, e, result, advance, worker)) {
            urqCommitDrop(q, e, nullptr, worker);
            return 0;
        }
        urqCommitNoteAdvance(e, advance);
    } else if (e->virtualWriter != nullptr) {
        /* Given its virtual writer on the way here (virtual-writer queues):
         * it advances whether committed or dropped. */
        advance->ownWriter = rwq != nullptr ? rwq->virtualWriter : nullptr;
        urqCommitNoteAdvance(e, advance);
    }
    if (!urqCommitLifespan(q, e, rwq)) {
        urqCommitDropAdvancing(q, e, &q->counters.expiredCount, advance, worker);
        return 0;
    }
    if (usesVirtualWriters) {
        urqCommitRemoveDuplicates(q, e, advance, worker);
        if (e->sampleCount == 0) {
            urqCommitDropAdvancing(q, e, nullptr, advance, worker);
            return 0;
        }
    }
    urqCommitRestoredTimestamp(q, e, worker);
    if (e->sampleCount == 0) {
        urqCommitDropAdvancing(q, e, nullptr, advance, worker);
        return 0;
    }
    if (e->coherentSetState == 1 && q->childProperty.dropIncompleteCoherentSets) {
        result->lostCount += e->sampleCount;
        result->lostReason = PRES_PS_READER_QUEUE_LOST_INCOMPLETE_COHERENT_SET;
        urqCommitDropAdvancing(q, e, nullptr, advance, worker);
        return 0;
    }
    if (!urqCommitOwnership(q, e, rwq)) {
        if (advance->entryWriter != nullptr && advance->entryWriter != advance->ownWriter) {
            urqCommitDrop(q, e, &q->counters.ownershipCount, worker);
        } else {
            urqCommitDropAdvancing(q, e, &q->counters.ownershipCount, advance, worker);
        }
        return 0;
    }
    /* A message without data of its own (one that only ends a coherent
     * set, say) has served its purpose in the writer's list: no sample. */
    if (e->sampleListHead == &e->firstSample && !e->firstSample.ownsUserSample) {
        urqCommitRemoveSample(q, e, &e->firstSample, nullptr, worker);
    }
    if (e->sampleCount == 0 || !e->directedToThisReader || !urqCommitContentFilter(q, e, worker)) {
        urqCommitDropAdvancing(q, e, nullptr, advance, worker);
        return 0;
    }
    if (e->sampleCount == 0) {
        urqCommitDropAdvancing(q, e, nullptr, advance, worker);
        return 0;
    }
    if (!urqCommitTimeFilter(q, e, worker)) {
        urqCommitDropAdvancing(q, e, &q->counters.timeFilteredCount, advance, worker);
        return 0;
    }
    urqCommitDestinationOrder(q, e, worker);
    if (e->sampleCount == 0) {
        urqCommitDropAdvancing(q, e, nullptr, advance, worker);
        return 0;
    }
    if (advance->entryWriter == nullptr) {
        urqCommitNoteAdvance(e, advance);
        if (advance->entryWriter == nullptr) advance->ownWriter = nullptr;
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

namespace zeph::pres::detail {
namespace {

constexpr const char *kUrqPrune = "PRESPsReaderQueue_pruneAndUpdate";

int32_t urqPruneIsExpired(const struct PRESPsReaderQueueEntry *e, const struct ORXNtpTime *now) noexcept
{
    return !ORXNtpTime_isInfinite(&e->expirationTime) && ORXNtpTime_compare(&e->expirationTime, now) <= 0 ? 1 : 0;
}

/* With a rescan, the entry's expiration time is worked out again by the
 * purge kind before it is judged. 1 when it has expired. */
int32_t urqPruneEntryExpired(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                             const struct PRESPsReaderQueuePruneParams *p) noexcept
{
    if (urqPruneIsExpired(e, &p->now)) return 1;
    if (!p->rescan || (p->writerGuid != nullptr && !urqGuidEqual(&e->writerGuid, p->writerGuid))) return 0;
    switch (p->purgeKind) {
    case PRES_PS_READER_QUEUE_PURGE_LIFESPAN:
        e->lifespan = p->delay;
        urqComputeExpiration(q, e);
        break;
    case PRES_PS_READER_QUEUE_PURGE_RECOMPUTE: urqComputeExpiration(q, e); break;
    case PRES_PS_READER_QUEUE_PURGE_DISPOSED:
    case PRES_PS_READER_QUEUE_PURGE_NO_WRITERS:
        if (q->instanceState == p->purgeKind) {
            struct ORXNtpTime purgeTime;
            ORXNtpTime_add(&purgeTime, &q->instanceStateChangeTime, &p->delay);
            if (ORXNtpTime_compare(&purgeTime, &e->expirationTime) < 0) e->expirationTime = purgeTime;
        }
        break;
    default: break;
    }
    return urqPruneIsExpired(e, &p->now);
}

/* The pending pseudo-sample goes once its time passed; with a rescan the
 * purge kind sets its time. */
void urqPrunePseudoSample(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueuePruneParams *p,
                          uint32_t *queryConditionState, struct VRAKWorker *worker) noexcept
{
    if (!q->notAliveSamplePending) return;
    if (ORXNtpTime_compare(&q->notAliveExpirationTime, &p->now) <= 0) {
        urqDropPseudoSample(q, queryConditionState);
        return;
    }
    if (!p->rescan) return;
    if (p->purgeKind == PRES_PS_READER_QUEUE_PURGE_RECOMPUTE) {
        ORXNtpTime_setInfinite(&q->notAliveExpirationTime);
    } else if (p->purgeKind == PRES_PS_READER_QUEUE_PURGE_NO_WRITERS) {
        ORXNtpTime_add(&q->notAliveExpirationTime, &p->now, &p->delay);
    } else if (p->purgeKind == PRES_PS_READER_QUEUE_PURGE_DISPOSED) {
        /* An instance without a key is never disposed. */
        URQ_LOG(ORX_LOG_BIT_FATAL, worker, kUrqPrune, ORX_LOG_PRECONDITION_FAILURE);
    }
}

} // namespace

void urqDropPseudoSample(struct PRESPsReaderQueue *q, uint32_t *queryConditionState) noexcept
{
    if (!q->notAliveSamplePending) return;
    const int32_t wasRead = q->notAliveSampleState == 1;
    if (wasRead) {
        --q->readEntryCount;
    } else {
        --q->unreadEntryCount;
    }
    if (q->virtualReaderNode.node.inlineList != nullptr && q->virtualWriterList != nullptr) {
        PRESReaderQueueVirtualReader_removeSampleEntry(&q->virtualWriterList->groupSampleList, &q->virtualReaderNode);
    }
    for (int32_t i = 0; i < q->childProperty.maxQueryConditionFilters; ++i) {
        if (!(q->activeQueryFilterMask & (1u << i))) continue;
        struct PRESPsReaderQueueQueryConditionContentFilterEntry *filter = &q->queryConditionFilters[i];
        int32_t *count = wasRead ? &filter->readCount : &filter->notReadCount;
        if (--*count == 0 && queryConditionState != nullptr) {
            queryConditionState[0] |= 1u << i;
            queryConditionState[1 + i] = urqStateMask(q, filter->readCount, filter->notReadCount);
        }
    }
    q->notAliveSamplePending = 0;
    q->notAliveWriterKnown = 0;
    ORXNtpTime_setInfinite(&q->notAliveExpirationTime);
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsReaderQueue_pruneAndUpdate(struct PRESPsReaderQueue *queue,
                                         const struct PRESPsReaderQueuePruneParams *params,
                                         uint32_t *readConditionState, uint32_t *queryConditionState,
                                         struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueue *q = queue;
    int32_t removed = 0;
    const uint64_t filtersBefore = urqFilterCountBits(q);
    if (q->expirationNeeded || params->force) {
        for (struct PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr;) {
            struct PRESPsReaderQueueEntry *next = e->polledNext;
            if (urqPruneEntryExpired(q, e, params)) {
                removed += e->sampleCount;
                urqRemoveExpiredEntry(q, e, worker);
                if (params->maxRemoved > 0 && removed >= params->maxRemoved) break;
            }
            e = next;
        }
    }
    urqPrunePseudoSample(q, params, queryConditionState, worker);
    urqReportFilterChanges(q, filtersBefore, queryConditionState);
    if (readConditionState != nullptr) *readConditionState = urqReadConditionState(q);
    return removed > 0 && removed >= params->maxRemoved ? 1 : 0;
}

int32_t PRESPsReaderQueue_setNoWritersState(struct PRESPsReaderQueue *queue, int32_t *added,
                                            struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                            uint32_t *readConditionState, uint32_t *queryConditionState,
                                            const struct ORXNtpTime *arrivalTime, const struct ORXNtpTime *now,
                                            struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueue *q = queue;
    q->instanceState = 4; /* NOT_ALIVE_NO_WRITERS */
    q->lastAcceptedTime = ORXNtpTime{0, 0};
    q->instanceStateChangeTime = *now;
    if (q->indexCount > 0) PRESPsReaderQueue_updateIndexManager(q);
    int32_t pseudo = 0;
    PRESPsReaderQueue_addNotAliveSample(q, &pseudo, rwq, queryConditionState, arrivalTime);
    if (added != nullptr) *added = pseudo;
    struct PRESPsReaderQueuePruneParams prune;
    memset(&prune, 0, sizeof(prune));
    prune.now = *now;
    prune.rescan = 1;
    prune.purgeKind = PRES_PS_READER_QUEUE_PURGE_NO_WRITERS;
    prune.delay = q->childProperty.readerDataLifecycle.autopurgeNoWriterSamplesDelay;
    return PRESPsReaderQueue_pruneAndUpdate(q, &prune, readConditionState, queryConditionState, worker);
}

namespace zeph::pres::detail {
namespace {

/* The writer's reservation reported by the reliable protocol: its entries
 * not yet committed plus what it still expects. */
void urqCommitReservation(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                          int32_t reservedCount) noexcept
{
    if (reservedCount == -1) return;
    int64_t writerReserved = (int64_t)reservedCount + rwq->virtualQueueCount + rwq->samplesInList;
    if (writerReserved < 0) writerReserved = 0;
    if (writerReserved > INT32_MAX) writerReserved = INT32_MAX;
    q->reservedSampleCount += (int32_t)writerReserved - rwq->reservedCount;
    rwq->reservedCount = (int32_t)writerReserved;
}

/* Commits the writer's entries up to bound and then those that follow
 * without a gap. */
void urqCommitThrough(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueIntakeResult *result,
                      struct PRESPsReaderQueueRemoteWriterQueue *rwq, struct VRAKSequenceNumber bound,
                      struct VRAKWorker *worker) noexcept
{
    if (rwq->entryList.magic == 0) return;
    for (struct VRAKSkiplistNode *n = rwq->entryList.head->forward[0]; n != nullptr; n = n->forward[0]) {
        const auto *e = static_cast<const struct PRESPsReaderQueueEntry *>(n->userData);
        if (e->sampleListTail == nullptr) continue;
        struct VRAKSequenceNumber next;
        urqSnAdd(&next, &bound, 1);
        if (urqSnCompare(&e->writerSn, &bound) > 0 && urqSnCompare(&e->sampleListHead->sn, &next) != 0) break;
        if (urqSnCompare(&e->sampleListTail->sn, &bound) > 0) bound = e->sampleListTail->sn;
    }
    PRESPsReaderQueue_commitRemoteWriterQueue(q, result, rwq, &bound, worker);
}

int32_t urqCommitAfterProtocol(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueIntakeResult *result,
                               struct PRESPsReaderQueueRemoteWriterQueue *rwq, const struct VRAKSequenceNumber *bound,
                               int32_t reservedCount, struct VRAKWorker *worker) noexcept
{
    result->newData = 0;
    urqCommitReservation(q, rwq, reservedCount);
    urqCommitThrough(q, result, rwq, *bound, worker);
    struct VRAKSequenceNumber next;
    urqSnAdd(&next, bound, 1);
    if (rwq->entryList.magic != 0 && rwq->entryList.nodeCount > 0) {
        /* An entry still waiting (its coherent set) is not behind the frontier. */
        const auto *waiting =
            static_cast<const struct PRESPsReaderQueueEntry *>(rwq->entryList.head->forward[0]->userData);
        if (urqSnCompare(&waiting->writerSn, &next) < 0) next = waiting->writerSn;
    }
    if (urqSnCompare(&next, &rwq->firstUncommittedSn) > 0) rwq->firstUncommittedSn = next;
    result->stateMask = urqReadConditionState(q);
    return result->newData;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESPsReaderQueue_lostData(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueIntakeResult *result,
                                   struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                   const struct VRAKSequenceNumber *relevanceSn, int32_t reservedCount,
                                   struct VRAKWorker *worker) noexcept
{
    struct VRAKSequenceNumber bound = *relevanceSn;
    if (bound.low-- == 0) --bound.high;
    return urqCommitAfterProtocol(queue, result, rwq, &bound, reservedCount, worker);
}

int32_t PRESPsReaderQueue_commitData(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueIntakeResult *result,
                                     struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                     const struct VRAKSequenceNumber *commitSn, int32_t reservedCount,
                                     struct VRAKWorker *worker) noexcept
{
    result->lostCount = 0;
    result->lostReason = 0;
    result->rejectedCount = 0;
    result->rejectedReason = 0;
    return urqCommitAfterProtocol(queue, result, rwq, commitSn, reservedCount, worker);
}

/* ---- Coherent sets of a reliable writer ---------------------------------------------- */
namespace zeph::pres::detail {
namespace {

int32_t urqInCoherentSet(const struct PRESPsReaderQueueEntry *e) noexcept { return e->coherentSetSn.high != -1; }

int32_t urqSameCoherentSet(const struct PRESPsReaderQueueEntry *a, const struct PRESPsReaderQueueEntry *b) noexcept
{
    return urqInCoherentSet(a) && urqSnCompare(&a->coherentSetSn, &b->coherentSetSn) == 0;
}

int64_t urqSnValue(const struct VRAKSequenceNumber *sn) noexcept
{
    return (int64_t)(((uint64_t)(uint32_t)sn->high << 32) | sn->low);
}

/* Whether the set whose last sample is last is complete, judged by what
 * follows it (an entry, or null). */
int32_t urqCoherentSetEnds(const struct PRESPsReaderQueueEntry *set, const struct PRESPsReaderQueueEntry *following,
                           int64_t last) noexcept
{
    int64_t gap = 0;
    int64_t most = 2;
    if (following == nullptr) {
        gap = urqSnValue(&set->coherentSetSn) - last;
    } else if (urqInCoherentSet(following)) {
        gap = urqSnValue(&following->coherentSetSn) - last;
    } else {
        gap = urqSnValue(&following->sampleListHead->sn) - last;
        if (following->sampleListHead->noData) most = 1;
    }
    return gap >= 0 && gap <= most ? 1 : 0;
}

/* Judges the coherent set of the entry at node: 2 complete, 1 incomplete,
 * written to it and to the entries of the same set after it. */
void urqCheckCoherentSet(const struct PRESPsReaderQueueRemoteWriterQueue *rwq, struct VRAKSkiplistNode *node) noexcept
{
    auto *e = static_cast<struct PRESPsReaderQueueEntry *>(node->userData);
    if (rwq->coherenceMark.high != -1 && urqSnCompare(&e->coherentSetSn, &rwq->coherenceMark) < 0) {
        e->coherentSetState = 1;
        return;
    }
    int32_t complete = 1;
    int64_t expected = urqSnValue(&e->coherentSetSn);
    struct VRAKSkiplistNode *n = node;
    for (; n != nullptr && urqSameCoherentSet(static_cast<struct PRESPsReaderQueueEntry *>(n->userData), e);
         n = n->forward[0]) {
        const auto *f = static_cast<const struct PRESPsReaderQueueEntry *>(n->userData);
        for (const struct PRESPsReaderQueueSample *s = f->sampleListHead; s != nullptr; s = s->sampleListNext) {
            if (urqSnValue(&s->sn) != expected) complete = 0;
            expected = urqSnValue(&s->sn) + 1;
        }
    }
    if (complete) {
        const auto *following =
            n != nullptr ? static_cast<const struct PRESPsReaderQueueEntry *>(n->userData) : nullptr;
        complete = urqCoherentSetEnds(e, following, expected - 1);
    }
    const struct VRAKSequenceNumber set = e->coherentSetSn;
    for (n = node; n != nullptr; n = n->forward[0]) {
        auto *f = static_cast<struct PRESPsReaderQueueEntry *>(n->userData);
        if (!urqInCoherentSet(f) || urqSnCompare(&f->coherentSetSn, &set) != 0) break;
        f->coherentSetState = complete ? 2 : 1;
    }
}

} // namespace

void urqCoherentSetsEnded(const struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                          const struct VRAKSequenceNumber *upToSn) noexcept
{
    if (!q->childProperty.coherentAccess || rwq->entryList.magic == 0) return;
    const struct PRESPsReaderQueueEntry *first = nullptr;
    const struct PRESPsReaderQueueEntry *previous = nullptr;
    const struct PRESPsReaderQueueEntry *ended = nullptr;
    for (struct VRAKSkiplistNode *n = rwq->entryList.head->forward[0]; n != nullptr; n = n->forward[0]) {
        const auto *e = static_cast<const struct PRESPsReaderQueueEntry *>(n->userData);
        if (urqSnCompare(&e->writerSn, upToSn) > 0) break;
        if (previous != nullptr && urqInCoherentSet(previous) && !urqSameCoherentSet(previous, e)) ended = previous;
        if (first == nullptr) first = e;
        previous = e;
    }
    if (ended != nullptr && (rwq->lastEndedCoherentSetSn.high == -1 ||
                             urqSnCompare(&ended->coherentSetSn, &rwq->lastEndedCoherentSetSn) > 0)) {
        rwq->lastEndedCoherentSetSn = ended->coherentSetSn;
    }
    /* A set that fills the writer's whole allowance cannot end in it. */
    const int32_t limit = q->childProperty.maxSamplesPerRemoteWriter;
    if (first != nullptr && urqSameCoherentSet(first, previous) && limit >= 0 &&
        (rwq->samplesInList >= limit || rwq->samplesInList < 0)) {
        urqSnAdd(&rwq->coherenceMark, &first->coherentSetSn, 1);
    }
}

int32_t urqCoherentSetWaits(const struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                            struct VRAKSkiplistNode *node) noexcept
{
    auto *e = static_cast<struct PRESPsReaderQueueEntry *>(node->userData);
    if (!q->childProperty.coherentAccess || !urqInCoherentSet(e)) return 0;
    if (rwq->lastEndedCoherentSetSn.high == -1 || urqSnCompare(&e->coherentSetSn, &rwq->lastEndedCoherentSetSn) > 0) {
        return 1;
    }
    if (e->coherentSetState == 0) urqCheckCoherentSet(rwq, node);
    return 0;
}

} // namespace zeph::pres::detail
