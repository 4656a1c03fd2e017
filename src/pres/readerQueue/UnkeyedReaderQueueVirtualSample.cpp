/* Virtual-writer mode 2 of the unkeyed reader queue: placing entries in
 * virtual samples and committing the committable ones. */
#include "pres/readerQueue/UnkeyedReaderQueueVirtualSample.h"

#include <string.h>

#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"

namespace zeph::pres::detail {
namespace {

constexpr const char *kUrqAddToVirtual = "PRESPsReaderQueue_addQueueEntryToVirtualWriterQueue";

void urqVsDrop(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e, struct VRAKWorker *worker) noexcept
{
    q->reservedSampleCount -= e->sampleCount;
    PRESPsReaderQueue_returnQueueEntry(q, e, worker);
}

void urqVsLose(struct PRESPsReaderQueueIntakeResult *result, const struct PRESPsReaderQueueEntry *e,
               int32_t reason) noexcept
{
    result->lostCount += e->sampleCount;
    result->lostReason = reason;
}

void urqVsParams(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                 struct PRESReaderQueueVirtualSampleParams *params) noexcept
{
    memset(params, 0, sizeof(*params));
    params->appAckMessage = urqAppAckMessageOf(q, rwq);
    params->physicalGuid = rwq->writerGuid;
    params->roleName = rwq->name;
    params->remoteWriterQueue = rwq;
    params->remoteReliabilityKind = rwq->reliability.kind;
    params->remoteWriterKind = rwq->kind;
    params->firstRelevantSn = &rwq->firstUncommittedSn;
}

/* Each of received, announced and available is raised to at least sn;
 * then, when received is not below announced and available is above
 * received, received and announced become available. */
void urqVsRaise(struct PRESReaderQueuePhysicalWriter *pw, const struct VRAKSequenceNumber *sn) noexcept
{
    if (urqSnCompare(&pw->receivedVirtualSn, sn) < 0) pw->receivedVirtualSn = *sn;
    if (urqSnCompare(&pw->announcedVirtualSn, sn) < 0) pw->announcedVirtualSn = *sn;
    if (urqSnCompare(&pw->availableVirtualSn, sn) < 0) pw->availableVirtualSn = *sn;
    if (urqSnCompare(&pw->receivedVirtualSn, &pw->announcedVirtualSn) >= 0 &&
        urqSnCompare(&pw->availableVirtualSn, &pw->receivedVirtualSn) > 0) {
        pw->receivedVirtualSn = pw->availableVirtualSn;
        pw->announcedVirtualSn = pw->availableVirtualSn;
    }
}

/* The entry's virtual writer and the virtual number of its first sample;
 * null (the entry to be dropped) when the list refuses the writer. */
struct PRESReaderQueueVirtualWriter *urqVsChooseWriter(struct PRESPsReaderQueue *q,
                                                       struct PRESPsReaderQueueIntakeResult *result,
                                                       struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                       struct PRESPsReaderQueueEntry *e, struct VRAKSequenceNumber *sn,
                                                       int32_t *own, struct VRAKWorker *worker) noexcept
{
    *own = urqGuidEqual(&e->originalWriterGuid, &rwq->writerVirtualGuid);
    if (*own && rwq->virtualWriter != nullptr) {
        *sn = e->sampleListHead->sn;
        return rwq->virtualWriter;
    }
    *own = 0;
    *sn = e->sampleListHead->virtualSn;
    if (e->virtualWriter != nullptr) return e->virtualWriter;
    int32_t reason = 0;
    e->virtualWriter = PRESReaderQueueVirtualWriterList_assertVirtualWriter(q->virtualWriterList, q->virtualReader,
                                                                            &reason, &e->originalWriterGuid, 0);
    if (e->virtualWriter != nullptr) return e->virtualWriter;
    if (reason == PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED) {
        urqVsLose(result, e, PRES_PS_READER_QUEUE_LOST_VIRTUAL_WRITER_LIMIT);
        URQ_LOG(ORX_LOG_BIT_WARNING, worker, kUrqAddToVirtual, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
    } else {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, kUrqAddToVirtual, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
    }
    return nullptr;
}

/* The writer as a physical writer of its own virtual writer, raised to the
 * entry's first sequence number (an entry of another virtual writer). This
 * comes before the entry joins a virtual sample, so that a refusal drops an
 * entry that no virtual sample holds. */
int32_t urqVsAssertOwnPhysicalWriter(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                     const struct PRESPsReaderQueueEntry *e, struct VRAKWorker *worker) noexcept
{
    if (rwq->virtualWriter == nullptr) return 1;
    struct PRESReaderQueueVirtualSampleParams params;
    urqVsParams(q, rwq, &params);
    int32_t reason = 0, existed = 0;
    struct PRESReaderQueuePhysicalWriter *pw =
        PRESReaderQueueVirtualWriter_assertPhysicalWriter(rwq->virtualWriter, &reason, &existed, &params);
    if (pw == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, kUrqAddToVirtual, ORX_LOG_ASSERT_FAILURE_s,
                "physical writer into virtual writer");
        return 0;
    }
    urqVsRaise(pw, &e->sampleListHead->sn);
    return 1;
}

/* Takes the physical samples of rwq's entries out of vs (the entries are
 * dropped); 1 when vs is left without physical samples. */
int32_t urqVsDropWriterSamples(struct PRESPsReaderQueue *q, struct PRESReaderQueueVirtualSample *vs,
                               const struct PRESPsReaderQueueRemoteWriterQueue *rwq, struct VRAKWorker *worker) noexcept
{
    int32_t kept = 0;
    for (int32_t i = 0; i < vs->physicalSampleCount; ++i) {
        auto *e = static_cast<struct PRESPsReaderQueueEntry *>(vs->physicalSamples[i].entry);
        if (e != nullptr && e->remoteWriterQueue == rwq) {
            urqVsDrop(e->queue != nullptr ? e->queue : q, e, worker);
            continue;
        }
        vs->physicalSamples[kept++] = vs->physicalSamples[i];
    }
    vs->physicalSampleCount = kept;
    return kept == 0;
}

/* What one committed physical sample did to its queue. */
struct UrqVsChange {
    int32_t committed;
    int32_t lostCount;
    int32_t lostReason;
    int32_t rejectedCount;
    int32_t rejectedReason;
    const uint32_t *queryStates; /* the query-condition states of the commit */
};

/* With group access scope a queue the commit changed (new data, a loss or a
 * rejection) joins the committing queue's changed-queue list once, its
 * notice reset when it joins, then gathering the change. */
void urqVsNotice(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueue *target,
                 const struct UrqVsChange *change) noexcept
{
    if (queue->childProperty.accessScope < 2) return;
    if (!change->committed && change->lostCount <= 0 && change->rejectedCount <= 0) return;
    struct PRESPsReaderQueueChangeNotice *n = &target->changeNotice;
    if (VRAKInlineListNode_getList(&n->node) != &queue->changedQueueList) {
        if (VRAKInlineListNode_getList(&n->node) != nullptr) {
            VRAKInlineList_removeNodeEA(VRAKInlineListNode_getList(&n->node), &n->node);
        }
        void *reader = n->reader;
        memset(n, 0, sizeof(*n));
        n->reader = reader;
        n->keyHashLength = 16;
        VRAKInlineList_addNodeToBackEA(&queue->changedQueueList, &n->node);
    }
    n->stateMask = urqReadConditionState(target);
    if (target->activeQueryFilterMask != 0) {
        n->queryConditionChangeMask |= change->queryStates[0];
        const int32_t slots = target->childProperty.maxQueryConditionFilters;
        for (int32_t i = 0; i < slots && i < PRES_PS_READER_QUEUE_QUERY_FILTER_MAX; ++i) {
            n->queryFilterStateMasks[i] |= change->queryStates[1 + i];
        }
    }
    if (change->lostCount > 0) {
        n->lostCount += change->lostCount;
        n->lostReason = change->lostReason;
    }
    if (change->rejectedCount > 0) {
        n->rejectedCount += change->rejectedCount;
        n->rejectedReason = change->rejectedReason;
    }
    n->newData |= change->committed;
}

} // namespace

void urqDropVirtualQueueEntries(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                struct VRAKWorker *worker) noexcept
{
    if (rwq->virtualQueueCount <= 0 || q->virtualWriterList == nullptr) return;
    struct PRESReaderQueueVirtualWriterList *list = q->virtualWriterList;
    for (struct PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_getFirstVirtualWriter(list);
         vw != nullptr; vw = PRESReaderQueueVirtualWriterList_getNextVirtualWriter(list)) {
        int32_t removed = 1;
        while (removed) {
            removed = 0;
            for (struct PRESReaderQueueVirtualSample *vs = PRESReaderQueueVirtualWriter_getFirstVirtualSample(vw);
                 vs != nullptr; vs = PRESReaderQueueVirtualWriter_getNextVirtualSample(vw)) {
                if (urqVsDropWriterSamples(q, vs, rwq, worker)) {
                    PRESReaderQueueVirtualWriterList_removeVirtualSampleFromDataAvailabilityTimeoutList(list, vs);
                    PRESReaderQueueVirtualWriter_removeVirtualSample(vw, vs);
                    removed = 1;
                    break;
                }
            }
        }
    }
    rwq->virtualQueueCount = 0;
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsReaderQueue_addQueueEntryToVirtualWriterQueue(struct PRESPsReaderQueue *queue,
                                                            struct PRESPsReaderQueueIntakeResult *result,
                                                            struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                            struct PRESPsReaderQueueEntry *entry,
                                                            struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueue *q = queue;
    struct PRESPsReaderQueueEntry *e = entry;
    if (e->topicQueryOfOtherReader || e->sampleListHead == nullptr || q->virtualWriterList == nullptr) {
        urqVsDrop(q, e, worker);
        return 0;
    }
    struct VRAKSequenceNumber sn;
    int32_t own = 0;
    struct PRESReaderQueueVirtualWriter *vw = urqVsChooseWriter(q, result, rwq, e, &sn, &own, worker);
    if (vw == nullptr || (!own && !urqVsAssertOwnPhysicalWriter(q, rwq, e, worker))) {
        urqVsDrop(q, e, worker);
        return 0;
    }
    struct PRESReaderQueueVirtualSampleParams params;
    urqVsParams(q, rwq, &params);
    params.virtualSn = sn;
    params.entry = e;
    params.physicalSn = e->sampleListHead->sn;
    int32_t reason = 0, existed = 0;
    struct PRESReaderQueuePhysicalWriter *pw = nullptr;
    if (PRESReaderQueueVirtualWriter_assertVirtualSample(vw, &reason, &existed, &pw, &params) == nullptr) {
        if (reason == PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED) {
            urqVsLose(result, e, PRES_PS_READER_QUEUE_LOST_VIRTUAL_SAMPLE_LIMIT);
            URQ_LOG(ORX_LOG_BIT_WARNING, worker, kUrqAddToVirtual, ORX_LOG_ASSERT_FAILURE_s, "virtual sample");
        } else {
            URQ_LOG(ORX_LOG_BIT_ERROR, worker, kUrqAddToVirtual, ORX_LOG_ASSERT_FAILURE_s, "virtual sample");
        }
        urqVsDrop(q, e, worker);
        return 0;
    }
    rwq->virtualQueueCount += e->sampleCount;
    struct PRESReaderQueueVirtualWriter *other = e->virtualWriter;
    int32_t visible = 0;
    if (rwq->virtualWriter != nullptr)
        visible |= PRESPsReaderQueue_commitVirtualWriterSamples(q, result, rwq->virtualWriter, worker);
    if (other != nullptr && other != rwq->virtualWriter) {
        visible |= PRESPsReaderQueue_commitVirtualWriterSamples(q, result, other, worker);
    }
    return visible;
}

int32_t PRESPsReaderQueue_commitVirtualWriterSamples(struct PRESPsReaderQueue *queue,
                                                     struct PRESPsReaderQueueIntakeResult *result,
                                                     struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                     struct VRAKWorker *worker) noexcept
{
    int32_t visible = 0;
    struct PRESReaderQueueVirtualSample *vs;
    while ((vs = PRESReaderQueueVirtualWriter_getNextComittableVirtualSample(virtualWriter)) != nullptr) {
        visible |= PRESPsReaderQueue_commitVirtualSample(queue, vs, result, worker);
        PRESReaderQueueVirtualWriterList_removeVirtualSampleFromDataAvailabilityTimeoutList(virtualWriter->list, vs);
        PRESReaderQueueVirtualWriter_removeVirtualSample(virtualWriter, vs);
    }
    return visible;
}

int32_t PRESPsReaderQueue_commitVirtualSample(struct PRESPsReaderQueue *queue,
                                              struct PRESReaderQueueVirtualSample *virtualSample,
                                              struct PRESPsReaderQueueIntakeResult *result,
                                              struct VRAKWorker *worker) noexcept
{
    int32_t visible = 0;
    while (virtualSample->physicalSampleCount > 0) {
        struct PRESReaderQueuePhysicalSample *ps =
            &virtualSample->physicalSamples[virtualSample->physicalSampleCount - 1];
        --virtualSample->physicalSampleCount;
        auto *e = static_cast<struct PRESPsReaderQueueEntry *>(ps->entry);
        ps->entry = nullptr;
        if (e == nullptr) continue;
        struct PRESPsReaderQueueRemoteWriterQueue *rwq = e->remoteWriterQueue;
        if (rwq != nullptr) rwq->virtualQueueCount -= e->sampleCount;
        struct PRESPsReaderQueue *target = e->queue != nullptr ? e->queue : queue;
        if (target == queue) {
            const struct PRESPsReaderQueueIntakeResult before = *result;
            result->newData = 0;
            urqAddEntryToPolled(target, e, result, worker);
            const int32_t committed = result->newData;
            visible |= committed;
            result->newData |= before.newData;
            struct UrqVsChange change = {committed,
                                         result->lostCount - before.lostCount,
                                         result->lostReason,
                                         result->rejectedCount - before.rejectedCount,
                                         result->rejectedReason,
                                         result->queryStates};
            urqVsNotice(queue, target, &change);
        } else {
            struct PRESPsReaderQueueIntakeResult other;
            memset(&other, 0, sizeof(other));
            urqAddEntryToPolled(target, e, &other, worker);
            struct UrqVsChange change = {other.newData,       other.lostCount,      other.lostReason,
                                         other.rejectedCount, other.rejectedReason, other.queryStates};
            urqVsNotice(queue, target, &change);
        }
    }
    struct PRESReaderQueueVirtualWriter *vw = virtualSample->virtualWriter;
    if (vw != nullptr && urqSnCompare(&virtualSample->virtualSn, &vw->lastCommittedVirtualSn) > 0) {
        vw->lastCommittedVirtualSn = virtualSample->virtualSn;
    }
    return visible;
}
