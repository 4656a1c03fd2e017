/* Intake of the unkeyed reader queue: resource limits and reservations,
 * decoding, the keep-last pre-store, storing, placing the entries (committed
 * at once for best-effort writers, through the writer's ordered entry list
 * for reliable ones) and the undo of a refused message.
 *
 * Counts kept here (all under the reader's exclusive area):
 *   sampleCount          samples in entries, committed or not;
 *   reservedSampleCount  samples counted against maxSamples: every stored
 *                        sample plus the out-of-order reservations of
 *                        reliable writers (rwq->reservedCount - samples
 *                        already stored for it);
 *   rwq->reservedCount   the writer's uncommitted samples and reservation;
 *   rwq->samplesInList   samples of the writer's entries not yet committed;
 *   polledSampleCount, readEntryCount, unreadEntryCount  committed entries.
 * A refused message puts every one of them back (see urqUndo).
 */
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/ReaderQueue_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueueVirtualSample.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "mig/generator/Generator.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/ReaderStatePersistence.h"
#include "pres/readerQueue/UnkeyedReaderQueueCommit.h"
#include "pres/readerQueue/UnkeyedReaderQueueQueryFilter.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"

ORX_EXTERN_C_BEGIN
const struct ORXLogMessage PRES_LOG_BATCH_EXCEEDED_RESOURCE_LIMIT_sdsd[1] = {
    {0x20D2A04u, "Batch %s. The number of samples in the batch, %d, exceeds the DataReader's %s resource limit, %d\n"}};
ORX_EXTERN_C_END

namespace zeph::pres::detail {
namespace {

/* By-source-timestamp order with durable instance state: the new last
 * source timestamp is stored (a failure is only logged). */
void urqPersistLastSourceTimestamp(struct PRESPsReaderQueue *q, struct VRAKWorker *worker) noexcept
{
    if (q->childProperty.destinationOrderKind != 1 || q->virtualReader == nullptr ||
        !PRESReaderStatePersistence_keepsInstanceState(q->virtualReader->odbcState)) {
        return;
    }
    struct PRESReaderStateInstanceEntry entry;
    memset(&entry, 0, sizeof(entry));
    entry.keyHashLength = 16;
    entry.seconds = q->lastSourceTimestamp.sec;
    entry.fraction = q->lastSourceTimestamp.frac;
    if (!PRESReaderStatePersistence_persistInstanceEntry(q->virtualReader->odbcState, &entry, 1)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReaderQueue_newData", ORX_LOG_ANY_FAILURE_s,
                "persist instance state");
    }
}

constexpr const char *URQ_NEW_DATA = "PRESPsReaderQueue_newData";

/* ---- Committed entries ------------------------------------------------------------- */

/* The READ / NOT_READ entry counts an entry contributes. */
void urqEntryCounts(const struct PRESPsReaderQueueEntry *e, int32_t *read, int32_t *unread) noexcept
{
    *read = e->readCount > 0 ? 1 : 0;
    *unread = e->sampleCount - e->readCount > 0 ? 1 : 0;
}

/* The pending not-alive pseudo-sample goes when the instance is alive
 * again, with its entry count. */
void urqBecomeAlive(struct PRESPsReaderQueue *q, uint32_t *queryStates) noexcept
{
    if (q->instanceState == 1) return;
    urqDropPseudoSample(q, queryStates);
    if (q->instanceState == 4) ++q->noWritersGenerationCount;
    if (q->instanceState == 2) ++q->disposedGenerationCount;
    q->viewState = 1;
    q->instanceState = 1;
}

/* Every active query filter, lowest slot first, classifies the committed
 * entry (samples the store step did not judge at the queue's filter
 * generation are evaluated now) and takes the samples that pass as members;
 * the entry then records the generation. */
void urqJoinQueryFilters(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e, uint32_t *queryStates,
                         struct VRAKWorker *worker) noexcept
{
    if (q->activeQueryFilterMask == 0) return;
    struct PRESPsReaderQueueSerializationBuffer buffer = {0, nullptr};
    for (int32_t i = 0; i < q->childProperty.maxQueryConditionFilters; ++i) {
        if (!(q->activeQueryFilterMask & (1u << i))) continue;
        if (!PRESPsReaderQueue_evaluateEntryForQueryCondition(q, e, i, &buffer, queryStates, worker)) {
            URQ_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReaderQueue_newData", ORX_LOG_ANY_FAILURE_s,
                    "evaluate sample for query condition");
            break;
        }
    }
    e->queryFilterGeneration = q->queryFilterGeneration;
    PRESPsReaderQueueSerializationBuffer_release(&buffer);
}

/* With group access scope a committed entry joins the group-ordered sample
 * list of the subscriber's virtual writer list, showing its first sample's
 * state. */
void urqJoinGroupSampleList(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e) noexcept
{
    if (q->virtualWriterList == nullptr || q->childProperty.accessScope < 2) return;
    if (e->groupSampleNode.node.inlineList != nullptr || e->sampleListHead == nullptr) return;
    e->groupSampleNode.sampleState = &e->sampleListHead->sampleState;
    PRESReaderQueueVirtualReader_addSampleEntry(&q->virtualWriterList->groupSampleList, &e->groupSampleNode);
}

/* Appends a stored entry to the polled-entry list. Its samples are already
 * in reservedSampleCount. */
void urqAppendPolled(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                     struct PRESPsReaderQueueIntakeResult *result, struct VRAKWorker *worker) noexcept
{
    if (e->topicQueryOfOtherReader || e->sampleCount == 0) {
        q->reservedSampleCount -= e->sampleCount;
        PRESPsReaderQueue_returnQueueEntry(q, e, worker);
        return;
    }
    struct UrqVirtualAdvance advance;
    if (!urqPassesCommitRules(q, e, result, &advance, worker)) return;
    const int32_t wasAlive = q->instanceState == 1;
    urqBecomeAlive(q, result->queryStates);
    if (!wasAlive && q->indexCount > 0) PRESPsReaderQueue_updateIndexManager(q);
    e->receptionSn = q->receptionSnCounter;
    urqSnAdd(&q->receptionSnCounter, &q->receptionSnCounter, 1);
    if (q->indexCount > 0 && !PRESPsReaderQueue_addEntryToIndexManager(q, e, worker)) {
        result->lostCount += e->sampleCount;
        result->lostReason = PRES_PS_READER_QUEUE_LOST_INDEX;
        q->reservedSampleCount -= e->sampleCount;
        PRESPsReaderQueue_returnQueueEntry(q, e, worker);
        urqAdvanceAfterDrop(q, &advance, worker);
        return;
    }
    urqJoinQueryFilters(q, e, result->queryStates, worker);
    e->disposedGenerationCount = q->disposedGenerationCount;
    e->noWritersGenerationCount = q->noWritersGenerationCount;
    e->polledPrev = q->polledTail;
    e->polledNext = nullptr;
    if (q->polledTail != nullptr) {
        q->polledTail->polledNext = e;
    } else {
        q->polledHead = e;
    }
    q->polledTail = e;
    q->polledSampleCount += e->sampleCount;
    urqJoinGroupSampleList(q, e);
    int32_t read = 0, unread = 0;
    urqEntryCounts(e, &read, &unread);
    q->readEntryCount += read;
    q->unreadEntryCount += unread;
    q->lastAcceptedTime = e->arrivalTime;
    q->lastDataReceptionTime = e->arrivalTime;
    const struct PRESPsReaderQueueSample *last = e->sampleListTail;
    if (last != nullptr && last->sourceTimestampValid) {
        q->lastSourceTimestamp = last->sourceTimestamp;
        urqPersistLastSourceTimestamp(q, worker);
        q->lastWriterVirtualGuid = e->originalWriterGuid;
    }
    urqAcknowledgeGaps(q, e, &advance, worker);
    urqAdvanceVirtualWriters(&advance);
    if (q->base.property.acknowledgmentKind > 0 && advance.entryWriter != nullptr) {
        /* Samples given back unread from now on (e's own pushed out below
         * too) are acknowledged as they go. */
        e->autoAcknowledge = 1;
        e->ownVirtualWriter = advance.ownWriter;
    }
    /* History: the oldest samples beyond the depth go, those on loan too
     * (marked taken, returned by finish); e itself may go with them. */
    const struct ORXNtpTime arrival = e->arrivalTime;
    if (q->childProperty.historyKind == 0 && q->childProperty.historyDepth > 0 &&
        q->polledSampleCount > q->childProperty.historyDepth) {
        urqRemoveOldest(q, q->polledSampleCount - q->childProperty.historyDepth, URQ_REMOVE_LOANED_COUNT, worker);
    }
    if (!wasAlive) {
        /* Alive again: the expiration times of the purge delays are given
         * up for those of the lifespans. */
        struct PRESPsReaderQueuePruneParams prune;
        memset(&prune, 0, sizeof(prune));
        prune.now = arrival;
        prune.rescan = 1;
        prune.purgeKind = PRES_PS_READER_QUEUE_PURGE_RECOMPUTE;
        PRESPsReaderQueue_pruneAndUpdate(q, &prune, nullptr, result->queryStates, worker);
    }
    result->newData = 1;
}

} // namespace

void urqAddEntryToPolled(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                         struct PRESPsReaderQueueIntakeResult *result, struct VRAKWorker *worker) noexcept
{
    urqAppendPolled(q, e, result, worker);
}

/* Commits an entry the writer's order released: into the polled list, or,
 * in virtual-writer mode 2, into a virtual sample of its virtual writer. */
void urqReleaseEntry(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                     struct PRESPsReaderQueueEntry *e, struct PRESPsReaderQueueIntakeResult *result,
                     struct VRAKWorker *worker) noexcept
{
    if (q->base.property.virtualWriterMode == 2 && rwq != nullptr && q->virtualWriterList != nullptr) {
        if (PRESPsReaderQueue_addQueueEntryToVirtualWriterQueue(q, result, rwq, e, worker)) result->newData = 1;
        return;
    }
    urqAppendPolled(q, e, result, worker);
}

/* One sample of polled entry e leaves with the history: out of the
 * indexes, its entry's read count or the pushed-out count; returned unless
 * on loan (then marked taken and unlinked; finish returns it). 1 when it
 * was returned. */
static int32_t urqPushOutSample(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                                struct PRESPsReaderQueueSample *s, struct VRAKWorker *worker) noexcept
{
    if (q->indexCount > 0) {
        struct PRESReaderQueueIndexSampleView view;
        PRESPsReaderQueue_fillIndexSample(q, &view, e, s);
        PRESReaderQueueIndexManager_removeSample(q->indexManager, &view);
    }
    if (s->sampleState == 1) {
        --e->readCount;
    } else if (q->counters.pushedOutCount < INT64_MAX) {
        ++q->counters.pushedOutCount;
    }
    --q->polledSampleCount;
    if (s->loanCount > 0) {
        s->taken = 1;
        PRESPsReaderQueue_removeSampleFromQueryFilterQueues(q, s);
        urqSampleUnlink(e, s);
        return 0;
    }
    PRESPsReaderQueue_returnQueueSample(q, e, s, worker);
    --q->reservedSampleCount;
    return 1;
}

int32_t urqRemoveOldest(struct PRESPsReaderQueue *q, int32_t count, int32_t loaned, struct VRAKWorker *worker) noexcept
{
    const int32_t pushOutLoaned = loaned != URQ_REMOVE_LOANED_STAY;
    const int32_t countLoaned = loaned == URQ_REMOVE_LOANED_COUNT;
    int32_t removed = 0;
    struct PRESPsReaderQueueEntry *e = q->polledHead;
    while (e != nullptr && removed < count) {
        struct PRESPsReaderQueueEntry *nextEntry = e->polledNext;
        int32_t read = 0, unread = 0;
        urqEntryCounts(e, &read, &unread);
        q->readEntryCount -= read;
        q->unreadEntryCount -= unread;
        for (struct PRESPsReaderQueueSample *s = e->sampleListHead; s != nullptr && removed < count;) {
            struct PRESPsReaderQueueSample *next = s->sampleListNext;
            if (s->loanCount == 0 || pushOutLoaned) {
                if (urqPushOutSample(q, e, s, worker) || countLoaned) ++removed;
            }
            s = next;
        }
        if (e->sampleCount > 0) {
            urqEntryCounts(e, &read, &unread);
            q->readEntryCount += read;
            q->unreadEntryCount += unread;
        } else if (e->loanCount > 0) {
            PRESPsReaderQueue_removeEntryFromPolled(q, e); /* returned by finish with its last loan */
        } else {
            PRESPsReaderQueue_removeEntryFromPolled(q, e);
            PRESPsReaderQueue_returnQueueEntry(q, e, worker);
        }
        e = nextEntry;
    }
    return removed;
}

namespace {

/* ---- The newData call ---------------------------------------------------------------- */

struct UrqIntake {
    struct PRESPsReaderQueue *q;
    struct PRESPsReaderQueueIntakeResult *result;
    const struct PRESPsReaderQueueNewDataParams *params;
    struct VRAKWorker *worker;
    struct PRESPsReaderQueueRemoteWriterQueue *rwq;
    struct PRESPsReaderQueueReceivedSample *rs;
    struct PRESPsReaderQueueEntryList list;
    int32_t count;
    int32_t reliable;
    int32_t isBatch;
    int32_t reserved;
    int32_t savedWriterReserved;
    int32_t savedReservedSampleCount;
    int32_t decoded;
    int32_t stored; /* list holds entries made by the pre-store */
    int32_t removedForRoom;
    int32_t roomRefused;    /* refused for lack of room (reasons 2 and 16) */
    int32_t pruneRan;       /* expired entries were pruned to make room */
    int32_t pruneFreed;     /* samples that pruning freed */
    int32_t freedReserved;  /* reservedSampleCount freed by pruning and removal: an undo keeps it freed */
    uint64_t filtersBefore; /* urqFilterCountBits at the start */
};

void urqRefuse(UrqIntake &in, int32_t rejectedReason, int32_t lostReason) noexcept
{
    if (in.reliable) {
        in.result->rejectedCount += in.count;
        in.result->rejectedReason = rejectedReason;
    } else {
        in.result->lostCount += in.count;
        in.result->lostReason = lostReason;
    }
}

void urqUndo(UrqIntake &in) noexcept
{
    PRESPsReaderQueue_returnEntryList(in.q, &in.list, in.rwq, in.worker);
    in.rwq->reservedCount = in.savedWriterReserved;
    in.q->reservedSampleCount = in.savedReservedSampleCount - in.freedReserved;
    if (in.isBatch && in.roomRefused && in.q->maxSamples != -1 && in.count > in.q->maxSamples) {
        URQ_LOG(ORX_LOG_BIT_WARNING, in.worker, URQ_NEW_DATA, PRES_LOG_BATCH_EXCEEDED_RESOURCE_LIMIT_sdsd,
                in.reliable ? "rejected" : "lost", in.count, "max_samples", in.q->maxSamples);
    }
}

/* The per-writer limit against a whole message. 1 when the message went no
 * further (*accepted tells the result). */
int32_t urqBatchOverWriterLimit(UrqIntake &in, int32_t *accepted) noexcept
{
    struct PRESPsReaderQueue *q = in.q;
    const int32_t limit = q->childProperty.maxSamplesPerRemoteWriter;
    if (limit == -1 || in.count <= limit) return 0;
    int32_t withheld = 0;
    if (in.reliable && in.rs != nullptr && in.rs->coherentSetSn.high != -1) {
        if (urqSnCompare(&in.rs->coherentSetSn, &in.params->commitSn) > 0) {
            withheld = 1;
        } else {
            urqSnAdd(&in.rwq->coherenceMark, &in.rs->coherentSetSn, 1);
        }
    }
    if (in.reliable) {
        PRESPsReaderQueue_commitRemoteWriterQueue(q, in.result, in.rwq, &in.params->commitSn, in.worker);
    }
    if (!withheld) {
        in.result->wouldExceed = 1;
        in.result->lostCount += in.count;
        in.result->lostReason = PRES_PS_READER_QUEUE_LOST_MAX_SAMPLES_PER_WRITER;
    }
    if (in.isBatch) {
        URQ_LOG(ORX_LOG_BIT_WARNING, in.worker, URQ_NEW_DATA, PRES_LOG_BATCH_EXCEEDED_RESOURCE_LIMIT_sdsd,
                withheld ? "rejected" : "lost", in.count, "max_samples_per_remote_writer", limit);
    }
    *accepted = withheld ? 0 : 1;
    return 1;
}

/* 1: decoded (or nothing to decode); 0: refused (undo); -1: handled. */
int32_t urqDecode(UrqIntake &in) noexcept
{
    if (in.rs == nullptr || in.rs->data.pointer == nullptr) return 1;
    int32_t failReason = 0;
    if (rqDecodeAndUncompress(&in.q->base, &failReason, in.q->sampleStream, in.rs->sample, &in.rs->data,
                              in.params->decodeContext, in.worker)) {
        in.decoded = 1;
        return 1;
    }
    URQ_TEXT(ORX_LOG_BIT_WARNING, in.worker, URQ_NEW_DATA, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
             "Failed to decode and/or uncompress sample.\n");
    if (failReason == PRES_READER_QUEUE_FAIL_REASON_MALFORMED) {
        /* A payload without its header or with a padding count past its end
         * is lost and accepted: a reliable writer would only send the same
         * bytes again. */
        in.result->lostCount += in.count;
        in.result->lostReason = PRES_PS_READER_QUEUE_LOST_DESERIALIZE;
        return -1;
    }
    if (failReason != PRES_READER_QUEUE_FAIL_REASON_DECODE) return -1;
    urqRefuse(in, PRES_PS_READER_QUEUE_REJECTED_DECODE, PRES_PS_READER_QUEUE_LOST_DECODE);
    return 0;
}

/* The collator's ciStore reads like this one but fills the collator's own
 * store record (entries per instance, the key's payload kept or not): the
 * records differ, so each queue fills its own. */
int32_t urqStore(UrqIntake &in, int32_t makeNew, int32_t deserialize, int32_t checkVirtualWriters,
                 struct PRESPsReaderQueueStoreResult *stored) noexcept
{
    struct PRESPsReaderQueueStoreParams p;
    memset(&p, 0, sizeof(p));
    p.remoteWriterQueue = in.rwq;
    p.receivedSample = in.rs;
    p.localSample = in.params->localSample;
    p.ownershipStrength = in.params->ownershipStrength;
    p.isBatch = in.isBatch;
    p.checkVirtualWriters = checkVirtualWriters;
    p.makeNewEntries = makeNew;
    p.deserialize = deserialize;
    p.allowGuidPrefixMismatch = in.params->allowGuidPrefixMismatch;
    p.participant = in.params->participant;
    return PRESPsReaderQueue_storeSampleToEntry(in.q, stored, &in.list, &p, in.worker);
}

/* The writer's waiting entries are committed up to the commit number (or
 * up to the relevance number when it lies further on: the frontier moves to
 * it first, so the samples before it that never came are not waited for). */
int32_t urqCommitsToRelevance(const UrqIntake &in) noexcept
{
    return urqSnCompare(&in.params->relevanceSn, &in.params->commitSn) > 0 &&
           !(in.params->relevanceSn.high == in.params->commitSn.high &&
             in.params->relevanceSn.low == in.params->commitSn.low + 1);
}

void urqCommitWriter(UrqIntake &in) noexcept
{
    struct VRAKSequenceNumber bound = in.params->commitSn;
    if (urqCommitsToRelevance(in)) {
        PRESPsReaderQueue_updateRemoteWriterQueueFirstRelevant(in.q, in.result, in.rwq, &in.params->relevanceSn,
                                                               in.worker);
        bound = in.params->relevanceSn;
        bound.low -= 1;
        if (bound.low == 0xFFFFFFFFu) bound.high -= 1;
    }
    PRESPsReaderQueue_commitRemoteWriterQueue(in.q, in.result, in.rwq, &bound, in.worker);
}

/* The sequence number of the message offered (a local sample without one
 * takes the next after the writer's last local number). */
struct VRAKSequenceNumber urqMessageSn(const UrqIntake &in) noexcept
{
    if (in.rs != nullptr) return in.rs->sample->sn;
    const struct VRAKSequenceNumber *sn = &in.params->localSample->sn;
    if (sn->high != -1 || sn->low != 0xFFFFFFFFu) return *sn;
    struct VRAKSequenceNumber next;
    urqSnAdd(&next, &in.rwq->lastLocalSn, 1);
    return next;
}

/* Every reliable message first brings its commit number: what waits below
 * it (and below the message itself, which counts among the samples the
 * number covers) is committed, whatever then becomes of the message. */
void urqCommitOnArrival(UrqIntake &in) noexcept
{
    struct VRAKSequenceNumber firstRelevant;
    urqSnAdd(&firstRelevant, &in.params->commitSn, 1);
    const struct VRAKSequenceNumber own = urqMessageSn(in);
    if (urqSnCompare(&own, &firstRelevant) < 0) firstRelevant = own;
    PRESPsReaderQueue_updateRemoteWriterQueueFirstRelevant(in.q, in.result, in.rwq, &firstRelevant, in.worker);
}

/* A reliable message whose samples were all dropped on storing (duplicates,
 * samples the writer removed) still brings its commit number: what waits
 * behind it is committed now, not at the writer's next message. */
void urqCommitWithoutEntries(UrqIntake &in) noexcept
{
    if (in.q->base.property.reliabilityKind == 1 || in.rwq->bestEffort) return;
    urqCommitWriter(in);
}

/* Keep last with a message that would pass maxSamples: store first to learn
 * how many samples stay. 1 go on, 0 handled (ends the call). */
int32_t urqPreStore(UrqIntake &in) noexcept
{
    struct PRESPsReaderQueue *q = in.q;
    if (q->childProperty.historyKind != 0 || q->maxSamples == -1 ||
        (int64_t)q->reservedSampleCount + in.count <= q->maxSamples) {
        return 1;
    }
    struct PRESPsReaderQueueStoreResult stored;
    if (!urqStore(in, 1, 0, 1, &stored)) {
        URQ_LOG(ORX_LOG_BIT_WARNING, in.worker, URQ_NEW_DATA, ORX_LOG_GET_FAILURE_s, "entries");
        in.result->wouldExceed = PRESPsReaderQueue_wouldExceedLimits(q, in.rwq, in.reserved);
        in.result->lostCount += stored.deserializationFailures;
        if (stored.deserializationFailures > 0) in.result->lostReason = stored.lostReason;
        return 0;
    }
    in.stored = 1;
    if (stored.keptCount == 0) {
        PRESPsReaderQueue_returnEntryList(q, &in.list, nullptr, in.worker);
        in.result->wouldExceed = PRESPsReaderQueue_wouldExceedLimits(q, in.rwq, in.reserved);
        urqCommitWithoutEntries(in);
        return 0;
    }
    in.count = stored.keptCount;
    return 1;
}

int32_t urqIsOutOfOrder(const UrqIntake &in, const struct VRAKSequenceNumber *sn) noexcept
{
    if (urqSnCompare(sn, &in.params->commitSn) > 0) return 1;
    const struct VRAKSkiplist *l = &in.rwq->entryList;
    if (l->magic != 0 && l->nodeCount > 0) {
        const auto *first = static_cast<const struct PRESPsReaderQueueEntry *>(l->head->forward[0]->userData);
        return urqSnCompare(sn, &first->writerSn) > 0;
    }
    return 0;
}

/* Makes room for need more samples under maxSamples. 1 when there is room. */
int32_t urqMakeRoom(UrqIntake &in, int32_t need) noexcept
{
    struct PRESPsReaderQueue *q = in.q;
    const struct VRAKSequenceNumber *sn = in.rs != nullptr ? &in.rs->sample->sn : &in.params->localSample->sn;
    if (q->childProperty.historyKind != 0 && in.removedForRoom == 0) return 0;
    if (in.reliable && !in.rwq->bestEffort && in.removedForRoom == 0 && urqIsOutOfOrder(in, sn)) return 0;
    if ((int64_t)in.count + q->maxSamples < need) return 0;
    const int32_t before = q->reservedSampleCount;
    const int32_t removed = urqRemoveOldest(q, need, URQ_REMOVE_LOANED_STAY, in.worker);
    in.freedReserved += before - q->reservedSampleCount;
    in.removedForRoom += removed;
    return removed >= need;
}

/* Expired entries (lifespan, autopurge delays) leave first, up to need
 * samples, so that they never keep a new sample out. The number of samples
 * freed (entries on loan free theirs only at finish). */
int32_t urqPruneForRoom(UrqIntake &in, int32_t need) noexcept
{
    struct PRESPsReaderQueue *q = in.q;
    const int32_t before = q->reservedSampleCount;
    struct PRESPsReaderQueuePruneParams prune;
    memset(&prune, 0, sizeof(prune));
    prune.now = in.params->arrivalTime;
    prune.maxRemoved = need;
    PRESPsReaderQueue_pruneAndUpdate(q, &prune, nullptr, in.result->queryStates, in.worker);
    const int32_t freed = before - q->reservedSampleCount;
    in.pruneRan = 1;
    in.pruneFreed += freed;
    in.freedReserved += freed;
    return freed;
}

/* The writer's reservation and the room for it. 1 go on, 0 refused. */
int32_t urqReserve(UrqIntake &in) noexcept
{
    struct PRESPsReaderQueue *q = in.q;
    struct PRESPsReaderQueueRemoteWriterQueue *rwq = in.rwq;
    if (in.reserved == -1) return 1;
    const int64_t writerReserved = (int64_t)in.reserved + rwq->virtualQueueCount + rwq->samplesInList;
    const int32_t limit = q->childProperty.maxSamplesPerRemoteWriter;
    if (writerReserved > INT32_MAX || (limit != -1 && (writerReserved > limit || writerReserved < 0))) {
        in.result->rejectedCount += in.count;
        in.result->rejectedReason = PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES_PER_WRITER;
        return 0;
    }
    q->reservedSampleCount += (int32_t)writerReserved - rwq->reservedCount;
    rwq->reservedCount = (int32_t)writerReserved;
    if (q->maxSamples == -1 || q->reservedSampleCount <= q->maxSamples) return 1;
    urqPruneForRoom(in, q->reservedSampleCount - q->maxSamples);
    if (q->reservedSampleCount <= q->maxSamples) return 1;
    if (!urqMakeRoom(in, q->reservedSampleCount - q->maxSamples)) {
        in.roomRefused = 1;
        urqRefuse(in, PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES, PRES_PS_READER_QUEUE_LOST_MAX_SAMPLES);
        return 0;
    }
    return 1;
}

/* Room for the samples themselves: the samples held before this message
 * (what the pre-store made not counted) plus the message's. */
int32_t urqRoomForSamples(UrqIntake &in) noexcept
{
    struct PRESPsReaderQueue *q = in.q;
    if (q->maxSamples == -1) return 1;
    int64_t held = (int64_t)q->sampleCount - (in.stored ? in.count : 0);
    int64_t excess = held + in.count - q->maxSamples;
    if (excess <= 0) return 1;
    if (!in.pruneRan || in.pruneFreed > 0) { /* a pass that freed nothing is not run again */
        urqPruneForRoom(in, (int32_t)excess);
        held = (int64_t)q->sampleCount - (in.stored ? in.count : 0);
        excess = held + in.count - q->maxSamples;
        if (excess <= 0) return 1;
    }
    if (urqMakeRoom(in, (int32_t)excess)) return 1;
    URQ_LOG(ORX_LOG_BIT_WARNING, in.worker, URQ_NEW_DATA, ORX_LOG_CREATION_FAILURE_s, "entry");
    in.roomRefused = 1;
    urqRefuse(in, PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES, PRES_PS_READER_QUEUE_LOST_MAX_SAMPLES);
    return 0;
}

int urqInsertIntoWriterList(UrqIntake &in, struct PRESPsReaderQueueEntry *e) noexcept
{
    int32_t existed = 0;
    struct VRAKSkiplistNode *node = VRAKSkiplist_assertNodeEA(&in.rwq->entryList, &existed, e, 0, 0);
    if (node == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, in.worker, URQ_NEW_DATA, ORX_LOG_ASSERT_FAILURE_s, "node");
        return -1;
    }
    if (existed) {
        URQ_LOG(ORX_LOG_BIT_WARNING, in.worker, URQ_NEW_DATA, ORX_LOG_ALREADY_CREATED_s, "node");
        return 0;
    }
    in.rwq->samplesInList += e->sampleCount;
    return 1;
}

/* The next stored entry leaves the message's list for its writer. */
struct PRESPsReaderQueueEntry *urqTakeStoredEntry(UrqIntake &in) noexcept
{
    struct PRESPsReaderQueueEntry *e = in.list.head;
    urqEntryListRemove(&in.list, e);
    e->remoteWriterQueue = in.rwq;
    e->receptionTimestamp = in.params->receptionTimestamp;
    e->arrivalTime = in.params->arrivalTime;
    return e;
}

/* A reliable writer's single entry that the commit number covers, at the
 * writer's frontier with nothing of the writer waiting and no coherent
 * access: it would enter the writer's ordered list only for urqCommitWriter
 * to take it out first and release it. It is released straight away with
 * the counts that round trip leaves. 1 when committed so; 0 (nothing
 * changed) when the entry goes the ordered way. */
int32_t urqCommitInOrder(UrqIntake &in) noexcept
{
    struct PRESPsReaderQueue *q = in.q;
    struct PRESPsReaderQueueRemoteWriterQueue *rwq = in.rwq;
    const struct PRESPsReaderQueueEntry *only = in.list.head;
    if (only == nullptr || only != in.list.tail || q->childProperty.coherentAccess || rwq->entryList.magic == 0 ||
        rwq->entryList.nodeCount != 0 || urqCommitsToRelevance(in) ||
        urqSnCompare(&only->writerSn, &in.params->commitSn) > 0 ||
        urqSnCompare(&only->writerSn, &rwq->firstUncommittedSn) < 0) {
        return 0;
    }
    struct PRESPsReaderQueueEntry *e = urqTakeStoredEntry(in);
    if (in.reserved == -1) {
        q->reservedSampleCount += e->sampleCount; /* counted now, as no reservation did */
    } else {
        rwq->reservedCount -= e->sampleCount; /* the reservation is used up */
    }
    struct VRAKSequenceNumber next;
    urqSnAdd(&next, &e->writerSn, 1);
    const uint64_t filtersBefore = urqFilterCountBits(q);
    urqReleaseEntry(q, rwq, e, in.result, in.worker);
    if (urqSnCompare(&next, &rwq->firstUncommittedSn) > 0) rwq->firstUncommittedSn = next;
    urqReportFilterChanges(q, filtersBefore, in.result->queryStates);
    return 1;
}

/* Places the stored entries: committed at once for best-effort writers,
 * into the writer's ordered list for reliable ones. 1 handled, 0 undo. */
int32_t urqPlace(UrqIntake &in) noexcept
{
    struct PRESPsReaderQueue *q = in.q;
    const int32_t immediate = q->base.property.reliabilityKind == 1 || in.rwq->bestEffort;
    if (immediate && q->childProperty.coherentAccess && in.list.head != nullptr &&
        in.list.head->coherentSetSn.high != -1) {
        return 0; /* coherent sets are not taken from best-effort writers */
    }
    const int32_t ordered = !immediate && !urqCommitInOrder(in);
    while (in.list.head != nullptr) {
        struct PRESPsReaderQueueEntry *e = urqTakeStoredEntry(in);
        if (immediate) {
            q->reservedSampleCount += e->sampleCount;
            urqReleaseEntry(q, in.rwq, e, in.result, in.worker);
            continue;
        }
        const int inserted = urqInsertIntoWriterList(in, e);
        if (inserted <= 0) {
            PRESPsReaderQueue_returnQueueEntry(q, e, in.worker);
            if (inserted < 0) break;
            continue;
        }
        if (in.reserved == -1) {
            /* No reservation reported: the stored samples count now. */
            q->reservedSampleCount += e->sampleCount;
            in.rwq->reservedCount += e->sampleCount;
        }
    }
    if (ordered) urqCommitWriter(in);
    if (in.isBatch) {
        if (in.count > in.rwq->largestBatch) in.rwq->largestBatch = in.count;
        if (in.count > q->largestBatch) q->largestBatch = in.count;
    }
    return 1;
}

/* Steps after the reservation: store for good and place. 1 handled, 0 undo. */
int32_t urqStoreAndPlace(UrqIntake &in) noexcept
{
    struct PRESPsReaderQueue *q = in.q;
    if (q->base.property.virtualWriterMode == 2 && q->childProperty.maxSamplesPerRemoteWriter > 0 &&
        in.count + in.rwq->virtualQueueCount > q->childProperty.maxSamplesPerRemoteWriter) {
        in.result->rejectedCount += in.count;
        in.result->rejectedReason = PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES_PER_WRITER;
        return in.rwq->bestEffort ? 1 : 0;
    }
    if (!urqRoomForSamples(in)) return 0;
    struct PRESPsReaderQueueStoreResult stored;
    if (!urqStore(in, in.stored ? 0 : 1, 1, in.stored ? 0 : 1, &stored)) {
        URQ_LOG(ORX_LOG_BIT_WARNING, in.worker, URQ_NEW_DATA, ORX_LOG_GET_FAILURE_s, "entries");
        in.result->lostCount += stored.deserializationFailures;
        if (stored.deserializationFailures > 0) in.result->lostReason = stored.lostReason;
        return 1;
    }
    if (stored.deserializationFailures > 0 || stored.lostReason != 0) {
        in.result->lostCount += stored.deserializationFailures > 0 ? stored.deserializationFailures : 0;
        in.result->lostReason = stored.lostReason;
    }
    if (in.list.head == nullptr) {
        urqCommitWithoutEntries(in);
        return 1;
    }
    in.result->inlineQosFlags = in.list.head->inlineQosFlags;
    return urqPlace(in);
}

void urqFinish(UrqIntake &in, int32_t handled) noexcept
{
    if (handled && in.rs != nullptr && urqSnCompare(&in.rs->sample->sn, &in.rwq->highestReceivedSn) > 0) {
        in.rwq->highestReceivedSn = in.rs->sample->sn;
    }
    if (in.decoded) rqRestoreReceivedData(&in.q->base, &in.rs->data);
    urqReportFilterChanges(in.q, in.filtersBefore, in.result->queryStates);
    in.result->stateMask = urqReadConditionState(in.q);
}

int32_t urqPrepare(UrqIntake &in) noexcept
{
    struct PRESPsReaderQueue *q = in.q;
    in.count = 1;
    if (in.isBatch) {
        in.count = q->childProperty.acceptWriterRemovedBatchSamples ? in.rs->sample->batchLastSnOffset + 1
                                                                    : in.rs->sample->batchSampleCount;
        if (q->batchSampleInfoStream == nullptr) {
            q->batchSampleInfoStream = ORXCdrStream_new();
            if (q->batchSampleInfoStream == nullptr) {
                URQ_TEXT(ORX_LOG_BIT_ERROR, in.worker, URQ_NEW_DATA, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                         "batchSampleInfoStream");
                return 0;
            }
        }
        if (in.count < 1) in.count = 1;
    }
    in.reserved = in.params->reservedCount;
    if (in.reliable) {
        if (in.reserved == -1) {
            in.reserved = q->batchReservationSeen ? -1 : 1;
        } else {
            q->batchReservationSeen = 1;
        }
        urqCommitOnArrival(in);
    }
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsReaderQueue_newData(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueIntakeResult *result,
                                  const struct PRESPsReaderQueueNewDataParams *params,
                                  struct VRAKWorker *worker) noexcept
{
    UrqIntake in;
    urqClearPrefix<sizeof(in)>(&in);
    in.q = queue;
    in.result = result;
    in.params = params;
    in.worker = worker;
    in.rwq = params->remoteWriterQueue;
    in.rs = params->receivedSample;
    in.isBatch = in.rs != nullptr && in.rs->sample->batchSampleInfo.pointer != nullptr;
    in.reliable = queue->base.property.reliabilityKind == 2 && !in.rwq->bestEffort;
    in.filtersBefore = urqFilterCountBits(queue);
    result->newData = 0;
    result->wouldExceed = 0;
    result->inlineQosFlags = 0;
    if (!urqPrepare(in)) return 0;
    int32_t accepted = 0;
    if (urqBatchOverWriterLimit(in, &accepted)) {
        urqReportFilterChanges(queue, in.filtersBefore, result->queryStates);
        result->stateMask = urqReadConditionState(queue);
        return accepted;
    }
    in.savedWriterReserved = in.rwq->reservedCount;
    in.savedReservedSampleCount = queue->reservedSampleCount;
    const int64_t savedPeak = queue->counters.sampleCountPeak;
    int32_t handled = 0;
    const int32_t decode = urqDecode(in);
    if (decode < 0) {
        handled = 1;
    } else if (decode == 0) {
        urqUndo(in);
    } else if ((int64_t)queue->sampleCount + in.count > INT32_MAX ||
               (int64_t)queue->reservedSampleCount + in.count > INT32_MAX) {
        URQ_TEXT(ORX_LOG_BIT_ERROR, worker, URQ_NEW_DATA, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                 "Queue resources have been exhausted. Cannot add %d samples to the queue. There are already %d "
                 "samples and %d total samples (which includes reserved samples for out-of-order delivery).",
                 in.count, queue->sampleCount, queue->reservedSampleCount);
        urqUndo(in);
    } else if (!urqPreStore(in)) {
        handled = 1;
    } else if (!urqReserve(in) || !urqStoreAndPlace(in)) {
        urqUndo(in);
    } else {
        handled = 1;
    }
    if (!handled) {
        /* Samples stored on the way and given back leave no high-water mark. */
        queue->counters.sampleCountPeak = savedPeak;
        if (queue->base.cacheStatus != nullptr) queue->base.cacheStatus->sampleCountPeak = savedPeak;
    }
    urqFinish(in, handled);
    return handled;
}

int32_t PRESPsReaderQueue_wouldExceedLimits(const struct PRESPsReaderQueue *queue,
                                            const struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                            int32_t count) noexcept
{
    if (count == -1) return 0;
    const int64_t r = (int64_t)count + rwq->virtualQueueCount + rwq->samplesInList;
    const int32_t limit = queue->childProperty.maxSamplesPerRemoteWriter;
    if (limit != -1 && (r < 0 || r > limit)) return 1;
    const int64_t total = (int64_t)queue->reservedSampleCount + r - rwq->reservedCount;
    return queue->maxSamples != -1 && (total < 0 || total > queue->maxSamples) ? 1 : 0;
}

void PRESPsReaderQueue_commitRemoteWriterQueue(struct PRESPsReaderQueue *queue,
                                               struct PRESPsReaderQueueIntakeResult *result,
                                               struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                               const struct VRAKSequenceNumber *upToSn,
                                               struct VRAKWorker *worker) noexcept
{
    if (rwq->entryList.magic == 0) return;
    /* Entries at or below what an earlier call committed are late
     * duplicates: given back. The frontier moves once this call is done, so
     * the several entries cut from one batch commit together. */
    const struct VRAKSequenceNumber frontier = rwq->firstUncommittedSn;
    struct VRAKSequenceNumber next = frontier;
    const uint64_t filtersBefore = urqFilterCountBits(queue);
    urqCoherentSetsEnded(queue, rwq, upToSn);
    while (rwq->entryList.nodeCount > 0) {
        auto *e = static_cast<struct PRESPsReaderQueueEntry *>(rwq->entryList.head->forward[0]->userData);
        if (urqSnCompare(&e->writerSn, upToSn) > 0) break;
        if (urqSnCompare(&e->writerSn, &frontier) >= 0 &&
            urqCoherentSetWaits(queue, rwq, rwq->entryList.head->forward[0])) {
            break; /* its coherent set has not ended */
        }
        VRAKSkiplist_deleteNode(&rwq->entryList, VRAKSkiplist_removeNodeEA(&rwq->entryList, e));
        rwq->samplesInList -= e->sampleCount;
        rwq->reservedCount -= e->sampleCount;
        if (urqSnCompare(&e->writerSn, &frontier) < 0) {
            queue->reservedSampleCount -= e->sampleCount;
            queue->counters.duplicateCount += e->sampleCount;
            PRESPsReaderQueue_returnQueueEntry(queue, e, worker);
            continue;
        }
        urqSnAdd(&next, &e->writerSn, 1);
        urqReleaseEntry(queue, rwq, e, result, worker);
    }
    if (urqSnCompare(&next, &rwq->firstUncommittedSn) > 0) rwq->firstUncommittedSn = next;
    urqReportFilterChanges(queue, filtersBefore, result->queryStates);
}

void PRESPsReaderQueue_updateRemoteWriterQueueFirstRelevant(struct PRESPsReaderQueue *queue,
                                                            struct PRESPsReaderQueueIntakeResult *result,
                                                            struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                            const struct VRAKSequenceNumber *firstRelevantSn,
                                                            struct VRAKWorker *worker) noexcept
{
    if (rwq->entryList.magic == 0) return;
    struct VRAKSequenceNumber below = *firstRelevantSn;
    if (below.low-- == 0) --below.high;
    PRESPsReaderQueue_commitRemoteWriterQueue(queue, result, rwq, &below, worker);
    struct VRAKSequenceNumber frontier = *firstRelevantSn;
    if (rwq->entryList.nodeCount > 0) {
        /* An entry still waiting for its coherent set stays ahead of the frontier. */
        const auto *waiting =
            static_cast<const struct PRESPsReaderQueueEntry *>(rwq->entryList.head->forward[0]->userData);
        if (urqSnCompare(&waiting->writerSn, &frontier) < 0) frontier = waiting->writerSn;
    }
    if (urqSnCompare(&frontier, &rwq->firstUncommittedSn) > 0) rwq->firstUncommittedSn = frontier;
}

int32_t PRESPsReaderQueue_removeOldestSamples(struct PRESPsReaderQueue *queue, int32_t *removed, int32_t count,
                                              uint32_t *readConditionState, uint32_t *queryConditionState,
                                              struct VRAKWorker *worker) noexcept
{
    const uint64_t filtersBefore = urqFilterCountBits(queue);
    const int32_t returned = urqRemoveOldest(queue, count, URQ_REMOVE_LOANED_TAKEN, worker);
    urqReportFilterChanges(queue, filtersBefore, queryConditionState);
    if (removed != nullptr) *removed = returned;
    if (readConditionState != nullptr) *readConditionState = urqReadConditionState(queue);
    return returned >= count ? 1 : 0;
}

int32_t PRESPsReaderQueue_newAnonData(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueIntakeResult *result,
                                      struct PRESPsReaderQueueReceivedSample *receivedSample,
                                      const struct ORXNtpTime *receptionTimestamp, const struct ORXNtpTime *arrivalTime,
                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReaderQueue_newAnonData";
    struct PRESPsReaderQueue *q = queue;
    result->newData = 0;
    const uint64_t filtersBefore = urqFilterCountBits(q);
    int32_t failReason = 0;
    if (receivedSample->data.pointer != nullptr &&
        !PRESReaderQueue_decodeAndUncompress(&q->base, &failReason, q->sampleStream, receivedSample->sample,
                                             &receivedSample->data, nullptr, worker)) {
        URQ_TEXT(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                 "Failed to decode and/or uncompress sample.\n");
        result->stateMask = urqReadConditionState(q);
        return 0;
    }
    const int32_t decoded = receivedSample->data.pointer != nullptr;
    int32_t stored = 0;
    if (q->maxSamples != -1 && q->sampleCount >= q->maxSamples) {
        URQ_LOG(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_CREATION_FAILURE_s, "entry");
        if (q->base.property.reliabilityKind == 2) {
            result->rejectedCount += 1;
            result->rejectedReason = PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES;
        } else {
            result->lostCount += 1;
            result->lostReason = PRES_PS_READER_QUEUE_LOST_MAX_SAMPLES;
        }
    } else {
        struct PRESPsReaderQueueEntryList list = {nullptr, nullptr, 0};
        struct PRESPsReaderQueueStoreParams p;
        memset(&p, 0, sizeof(p));
        p.receivedSample = receivedSample;
        p.ownershipStrength = (int32_t)0x80000000u;
        p.makeNewEntries = 1;
        p.deserialize = 1;
        struct PRESPsReaderQueueStoreResult r;
        if (!PRESPsReaderQueue_storeSampleToEntry(q, &r, &list, &p, worker) || list.head == nullptr) {
            URQ_LOG(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "store sampleData");
            if (r.deserializationFailures > 0) {
                result->lostCount += 1;
                result->lostReason = PRES_PS_READER_QUEUE_LOST_DESERIALIZE;
            }
        } else {
            struct PRESPsReaderQueueEntry *e = list.head;
            urqEntryListRemove(&list, e);
            e->receptionTimestamp = *receptionTimestamp;
            e->arrivalTime = *arrivalTime;
            q->reservedSampleCount += e->sampleCount;
            urqAppendPolled(q, e, result, worker);
            stored = result->newData;
        }
    }
    if (decoded) PRESReaderQueue_restoreReceivedData(&q->base, &receivedSample->data);
    urqReportFilterChanges(q, filtersBefore, result->queryStates);
    result->stateMask = urqReadConditionState(q);
    return stored;
}

int32_t PRESPsReaderQueue_addSample(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueIntakeResult *result,
                                    PRESPsReaderQueueFillSampleFnc fill, void *fillArgument, int64_t fillValue,
                                    const struct MIGRtpsGuid *writerGuid, const struct ORXNtpTime *sourceTimestamp,
                                    int32_t instanceNotAlive, const struct ORXNtpTime *receptionTimestamp,
                                    const struct ORXNtpTime *arrivalTime, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReaderQueue_addSample";
    struct PRESPsReaderQueue *q = queue;
    result->newData = 0;
    const uint64_t filtersBefore = urqFilterCountBits(q);
    int32_t added = 0;
    if (instanceNotAlive) {
        if (q->instanceState == 1) {
            PRESPsReaderQueue_setNoWritersState(q, nullptr, nullptr, nullptr, result->queryStates, arrivalTime,
                                                arrivalTime, worker);
        }
        result->stateMask = urqReadConditionState(q);
        return 1;
    }
    int32_t failReason = 0;
    struct PRESPsReaderQueueEntry *e = PRESPsReaderQueue_getQueueEntry(q, &failReason, 1, 1, 1, 1);
    if (e == nullptr && failReason == PRES_PS_READER_QUEUE_ENTRY_LIMIT && q->childProperty.historyKind == 0 &&
        urqRemoveOldest(q, 1, URQ_REMOVE_LOANED_STAY, worker) == 1) {
        e = PRESPsReaderQueue_getQueueEntry(q, &failReason, 1, 1, 1, 1);
    }
    if (e == nullptr) {
        URQ_LOG(failReason == PRES_PS_READER_QUEUE_ENTRY_LIMIT ? ORX_LOG_BIT_WARNING : ORX_LOG_BIT_ERROR, worker,
                METHOD, ORX_LOG_CREATION_FAILURE_s, "entry");
        if (failReason == PRES_PS_READER_QUEUE_ENTRY_LIMIT && q->base.property.reliabilityKind == 2) {
            result->rejectedCount += 1;
            result->rejectedReason = PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES;
        } else if (failReason == PRES_PS_READER_QUEUE_ENTRY_LIMIT) {
            result->lostCount += 1;
            result->lostReason = PRES_PS_READER_QUEUE_LOST_MAX_SAMPLES;
        }
        urqReportFilterChanges(q, filtersBefore, result->queryStates);
        result->stateMask = urqReadConditionState(q);
        return 0;
    }
    if (sourceTimestamp != nullptr) {
        e->firstSample.sourceTimestamp = *sourceTimestamp;
        e->firstSample.sourceTimestampValid = 1;
    }
    e->writerGuid = e->writerVirtualGuid = e->originalWriterGuid = *writerGuid;
    e->firstSample.virtualWriterGuid = *writerGuid;
    e->directedToThisReader = 1;
    /* The writer is given: readers see it as the sample's publication. */
    e->writerInfoSet = 1;
    e->firstSample.sourceGuid = *writerGuid;
    /* A local sample has no lifespan (its zero lifespan made one with a
     * source timestamp expire on arrival), and numbers of its own: above
     * every number the queue received, so that the commit's duplicate
     * check of its writer (which took every local sample for a duplicate
     * of number 0) lets each through once. */
    ORXNtpTime_setInfinite(&e->lifespan);
    urqSnAdd(&e->firstSample.sn, &q->receptionSnCounter, 1);
    e->firstSample.virtualSn = e->firstSample.sn;
    e->receptionTimestamp = *receptionTimestamp;
    e->arrivalTime = *arrivalTime;
    if (!fill(e->firstSample.userSample, fillArgument, fillValue, worker)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "transform");
        PRESPsReaderQueue_returnQueueEntry(q, e, worker);
    } else if (q->lastAcceptedTime.sec != 0 || q->lastAcceptedTime.frac != 0) {
        struct ORXNtpTime earliest;
        ORXNtpTime_add(&earliest, &q->lastAcceptedTime, &q->childProperty.minimumSeparation);
        if (ORXNtpTime_compare(&earliest, arrivalTime) > 0) {
            if (q->counters.timeFilteredCount < INT64_MAX) q->counters.timeFilteredCount += e->sampleCount;
            PRESPsReaderQueue_returnQueueEntry(q, e, worker);
            e = nullptr;
        }
        added = e != nullptr;
    } else {
        added = 1;
    }
    if (added) {
        q->reservedSampleCount += e->sampleCount;
        urqAppendPolled(q, e, result, worker);
    }
    urqReportFilterChanges(q, filtersBefore, result->queryStates);
    result->stateMask = urqReadConditionState(q);
    return added;
}

int32_t PRESPsReaderQueue_getSampleArrays(struct PRESPsReaderQueue *queue, void ***infoArray,
                                          void ***dataArray) noexcept
{
    static const char *const METHOD = "PRESPsReaderQueue_getSampleArrays";
    *dataArray = static_cast<void **>(VRAKFastBufferPool_getBufferWithSize(queue->ptrArrayPool, -1));
    if (*dataArray == nullptr) {
        URQ_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD, ORX_LOG_CREATION_FAILURE_s, "data array");
        *infoArray = nullptr;
        return 0;
    }
    *infoArray = static_cast<void **>(VRAKFastBufferPool_getBufferWithSize(queue->ptrArrayPool, -1));
    if (*infoArray == nullptr) {
        URQ_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD, ORX_LOG_CREATION_FAILURE_s, "info array");
        VRAKFastBufferPool_returnBuffer(queue->ptrArrayPool, *dataArray);
        *dataArray = nullptr;
        return 0;
    }
    return 1;
}

void PRESPsReaderQueue_returnSampleArrays(struct PRESPsReaderQueue *queue, void ***infoArray,
                                          void ***dataArray) noexcept
{
    if (*infoArray != nullptr) VRAKFastBufferPool_returnBuffer(queue->ptrArrayPool, *infoArray);
    if (*dataArray != nullptr) VRAKFastBufferPool_returnBuffer(queue->ptrArrayPool, *dataArray);
    *infoArray = nullptr;
    *dataArray = nullptr;
}

void PRESPsReaderQueue_fillIndexSample(const struct PRESPsReaderQueue *queue,
                                       struct PRESReaderQueueIndexSampleView *view,
                                       const struct PRESPsReaderQueueEntry *entry,
                                       const struct PRESPsReaderQueueSample *sample) noexcept
{
    memset(view, 0, sizeof(*view));
    view->sampleState = sample->sampleState;
    view->viewState = queue->viewState;
    view->instanceState = queue->instanceState;
    view->writerGuid = entry->writerVirtualGuid;
    view->publicationSequenceNumber = sample->sn;
    memcpy(view->instanceHandle, queue->instanceHandle, sizeof(view->instanceHandle));
    view->sourceTimestamp = sample->sourceTimestamp;
    view->receptionTimestamp = entry->receptionTimestamp;
    view->userSample = sample->noData ? nullptr : sample->userSample;
    view->receptionSequenceNumber = entry->receptionSn;
    view->writerSequenceNumber = entry->writerSn;
}

int32_t PRESPsReaderQueue_addEntryToIndexManager(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueEntry *entry,
                                                 struct VRAKWorker *worker) noexcept
{
    struct PRESReaderQueueIndexSampleView view;
    for (struct PRESPsReaderQueueSample *s = entry->sampleListHead; s != nullptr; s = s->sampleListNext) {
        PRESPsReaderQueue_fillIndexSample(queue, &view, entry, s);
        if (PRESReaderQueueIndexManager_addSample(queue->indexManager, s, &view)) continue;
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReaderQueue_addEntryToIndexManager", ORX_LOG_ADD_FAILURE_s,
                "index sample");
        for (struct PRESPsReaderQueueSample *r = entry->sampleListHead; r != s; r = r->sampleListNext) {
            PRESPsReaderQueue_fillIndexSample(queue, &view, entry, r);
            PRESReaderQueueIndexManager_removeSample(queue->indexManager, &view);
        }
        return 0;
    }
    return 1;
}

void PRESPsReaderQueue_removeEntryFromIndexManager(struct PRESPsReaderQueue *queue,
                                                   struct PRESPsReaderQueueEntry *entry) noexcept
{
    struct PRESReaderQueueIndexSampleView view;
    for (struct PRESPsReaderQueueSample *s = entry->sampleListHead; s != nullptr; s = s->sampleListNext) {
        PRESPsReaderQueue_fillIndexSample(queue, &view, entry, s);
        PRESReaderQueueIndexManager_removeSample(queue->indexManager, &view);
    }
}

void PRESPsReaderQueue_updateIndexManager(struct PRESPsReaderQueue *queue) noexcept
{
    struct PRESReaderQueueIndexSampleView view;
    for (struct PRESPsReaderQueueEntry *e = queue->polledHead; e != nullptr; e = e->polledNext) {
        for (struct PRESPsReaderQueueSample *s = e->sampleListHead; s != nullptr; s = s->sampleListNext) {
            PRESPsReaderQueue_fillIndexSample(queue, &view, e, s);
            PRESReaderQueueIndexManager_updateSample(queue->indexManager, &view);
        }
    }
}

int32_t PRESPsReaderQueue_addSampleToQueryFilterQueueFnc(struct PRESPsReaderQueue *queue,
                                                         struct PRESPsReaderQueueSample *sample,
                                                         int32_t filterIndex) noexcept
{
    auto *member = static_cast<struct PRESPsReaderQueueSampleFilterMemberNode *>(
        VRAKFastBufferPool_getBufferWithSize(queue->sampleFilterMemberNodePool, -1));
    if (member == nullptr) {
        URQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, "PRESPsReaderQueue_addSampleToQueryFilterQueueFnc",
                 ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "sampleFilterMemberNode");
        return 0;
    }
    memset(member, 0, sizeof(*member));
    member->sample = sample;
    member->filterIndex = filterIndex;
    struct PRESPsReaderQueueQueryConditionContentFilterEntry *filter = &queue->queryConditionFilters[filterIndex];
    VRAKInlineList_addNodeToBackEA(&filter->members, &member->filterNode);
    VRAKInlineList_addNodeToBackEA(&sample->filterMemberNodes, &member->sampleNode);
    if (sample->sampleState == 1) {
        ++filter->readCount;
    } else {
        ++filter->notReadCount;
    }
    return 1;
}

void PRESPsReaderQueue_removeSampleFromQueryFilterQueues(struct PRESPsReaderQueue *queue,
                                                         struct PRESPsReaderQueueSample *sample) noexcept
{
    struct VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(&sample->filterMemberNodes)) != nullptr) {
        auto *member = reinterpret_cast<struct PRESPsReaderQueueSampleFilterMemberNode *>(
            reinterpret_cast<char *>(node) - offsetof(struct PRESPsReaderQueueSampleFilterMemberNode, sampleNode));
        VRAKInlineList_removeNodeEA(&sample->filterMemberNodes, node);
        if (member->filterNode.inlineList != nullptr) {
            struct PRESPsReaderQueueQueryConditionContentFilterEntry *filter =
                &queue->queryConditionFilters[member->filterIndex];
            VRAKInlineList_removeNodeEA(&filter->members, &member->filterNode);
            if (sample->sampleState == 1) {
                --filter->readCount;
            } else {
                --filter->notReadCount;
            }
        }
        VRAKFastBufferPool_returnBuffer(queue->sampleFilterMemberNodePool, member);
    }
}
