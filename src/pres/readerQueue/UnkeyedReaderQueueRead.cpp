/* Read, take and finish on the unkeyed reader queue.
 *
 * Bookkeeping kept here (fields of the queue, the entry and the sample):
 *   polledSampleCount      samples of polled entries not taken;
 *   readEntryCount         polled entries with at least one READ sample;
 *   unreadEntryCount       polled entries with at least one NOT_READ sample;
 *   outstandingLoanCount   infos on loan;
 *   entry->loanCount, sample->loanCount   loans outstanding on each.
 * A taken sample leaves its entry at once and is returned when its last
 * loan is; an entry left without samples (or expired) leaves the polled
 * list at once and is returned when it has neither samples nor loans.
 *
 * Recording a read sequence number for explicit application
 * acknowledgement: when it fails, every loan the call made is undone (the
 * infos go back as finish would give them back) and the counts are those
 * on entry, so that no loan stays open. The virtual writer list of this
 * build keeps no read sequence numbers, so no recording is made yet. */
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"

#include <string.h>

#include "clock/Clock.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"

using namespace zeph::pres::detail;

namespace {

constexpr const char *kUrqReadMethod = "PRESPsReaderQueue_readOrTake";

/* The state of one read or take call. */
struct UrqReadCall {
    struct PRESPsReaderQueue *q;
    int32_t take;
    const struct PRESPsReaderQueueReadSelection *selection;
    void **data;
    void **infos;
    int32_t start;
    int32_t position;
    int32_t limit;
    int32_t haveNow;
    struct ORXNtpTime now;
    PRESReturnCode_t failReason;
    struct VRAKWorker *worker;
};

int32_t urqReadMatches(int32_t state, int32_t mask) noexcept { return (state & mask) != 0 ? 1 : 0; }

void urqReadGuidBytes(uint8_t out[16], const struct MIGRtpsGuid *guid) noexcept
{
    struct MIGRtpsGuid network;
    MIGRtpsGuid_htoncopy(&network, guid);
    memcpy(out, &network, 16);
}

/* A publication handle from a writer GUID: valid when known. */
void urqReadPublicationHandle(struct PRESSampleInfoHandle *handle, const struct MIGRtpsGuid *writer,
                              int32_t known) noexcept
{
    memset(handle->keyHash, 0, sizeof(handle->keyHash));
    if (known) urqReadGuidBytes(handle->keyHash, writer);
    handle->length = 16;
    handle->valid = known ? 1 : 0;
}

void urqReadCommonFields(const struct PRESPsReaderQueue *q, struct PRESSampleInfo *info) noexcept
{
    info->viewState = q->viewState;
    info->instanceState = q->instanceState;
    memcpy(&info->instanceHandle, q->instanceHandle, sizeof(info->instanceHandle));
    memcpy(info->topicQueryGuid, q->base.property.topicQueryGuid, 16);
}

void urqReadFillInfo(const struct PRESPsReaderQueue *q, struct PRESLoanedSampleInfo *loaned,
                     const struct PRESPsReaderQueueEntry *e, struct PRESPsReaderQueueSample *s) noexcept
{
    struct PRESSampleInfo *info = &loaned->info;
    info->sampleState = s->sampleState;
    urqReadCommonFields(q, info);
    if (s->sourceTimestampValid) {
        PRESSampleInfoTime_fromNtpTime(&info->sourceTimestamp, &s->sourceTimestamp);
    } else {
        info->sourceTimestamp = {-1, 0xFFFFFFFFu};
    }
    urqReadPublicationHandle(&info->publicationHandle, &e->writerGuid, e->writerInfoSet);
    info->disposedGenerationCount = e->disposedGenerationCount;
    info->noWritersGenerationCount = e->noWritersGenerationCount;
    info->validData = 1;
    PRESSampleInfoTime_fromNtpTime(&info->receptionTimestamp, &e->receptionTimestamp);
    info->publicationSn = e->writerSn;
    info->receptionSn = e->receptionSn;
    memset(info->publicationVirtualGuid, 0, 16);
    memset(info->originalPublicationVirtualGuid, 0, 16);
    if (e->writerInfoSet) {
        urqReadGuidBytes(info->publicationVirtualGuid, &e->writerVirtualGuid);
        urqReadGuidBytes(info->originalPublicationVirtualGuid, &e->originalWriterGuid);
    }
    info->publicationVirtualSn = s->sn;
    info->originalPublicationVirtualSn = s->virtualSn;
    urqReadGuidBytes(info->relatedOriginalPublicationVirtualGuid, &s->relatedGuid);
    info->relatedOriginalPublicationVirtualSn = s->relatedSn;
    info->flag = (int32_t)s->statusFlags;
    urqReadGuidBytes(info->sourceGuid, &s->sourceGuid);
    urqReadGuidBytes(info->relatedSourceGuid, &s->relatedSourceGuid);
    urqReadGuidBytes(info->relatedSubscriptionGuid, &s->relatedReaderGuid);
    if (q->computeSampleHash) {
        ORXOsapiHash_copy(&info->sampleHash, &s->hash);
    } else {
        info->sampleHash.flags &= (uint8_t)~1u;
    }
    info->sampleSignature = e->sampleSignature;
    info->encapsulationId = (uint16_t)e->encapsulationId;
    info->epoch = s->epoch;
    loaned->loanedSample = s;
    loaned->owner = (void *)q;
}

/* A coherent set info for the entry, when the queue keeps them; a pool
 * out of buffers leaves the info without one. */
void urqReadCoherentSetInfo(UrqReadCall &c, struct PRESSampleInfo *info, const struct PRESPsReaderQueueEntry *e,
                            const struct PRESPsReaderQueueSample *s) noexcept
{
    info->coherentSetInfo = nullptr;
    if (c.q->coherentSetInfoPool == nullptr) return;
    if (e->coherentSetSn.high == -1 && e->coherentSetSn.low == 0xFFFFFFFFu) return;
    auto *csi = static_cast<struct PRESReaderQueueCoherentSetInfo *>(
        VRAKFastBufferPool_getBufferWithSize(c.q->coherentSetInfoPool, -1));
    if (csi == nullptr) {
        URQ_TEXT(ORX_LOG_BIT_WARNING, c.worker, kUrqReadMethod, ORX_LOG_GET_FAILURE_s,
                 "coherent set info for sample (%d,%u) of coherent set (%d,%u), group coherent set (%d,%u)",
                 s->virtualSn.high, s->virtualSn.low, e->coherentSetSn.high, e->coherentSetSn.low,
                 e->groupCoherentSetSn.high, e->groupCoherentSetSn.low);
        return;
    }
    csi->coherentSetSn = e->coherentSetSn;
    csi->groupCoherentSetSn = e->groupCoherentSetSn;
    csi->coherentSetState = e->coherentSetState;
    info->coherentSetInfo = csi;
}

void urqReadMoveFilterCounts(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueSample *s) noexcept
{
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&s->filterMemberNodes); n != nullptr; n = n->next) {
        auto *member = reinterpret_cast<struct PRESPsReaderQueueSampleFilterMemberNode *>(
            reinterpret_cast<char *>(n) - offsetof(struct PRESPsReaderQueueSampleFilterMemberNode, sampleNode));
        if (member->filterNode.inlineList == nullptr) continue;
        --q->queryConditionFilters[member->filterIndex].notReadCount;
        ++q->queryConditionFilters[member->filterIndex].readCount;
    }
}

/* The read and unread state changes of loaning s, and on take its removal
 * from the entry, the indexes and the filters. */
void urqReadMarkLoaned(UrqReadCall &c, struct PRESPsReaderQueueEntry *e, struct PRESPsReaderQueueSample *s) noexcept
{
    struct PRESPsReaderQueue *q = c.q;
    ++e->loanCount;
    ++s->loanCount;
    if (s->sampleState != 1) {
        if (e->readCount++ == 0) ++q->readEntryCount;
        if (e->readCount == e->sampleCount) --q->unreadEntryCount;
        if (!c.take) urqReadMoveFilterCounts(q, s);
        s->sampleState = 1;
    }
    if (c.take) {
        s->taken = 1;
        --q->polledSampleCount;
        if (q->indexCount > 0) {
            struct PRESReaderQueueIndexSampleView view;
            PRESPsReaderQueue_fillIndexSample(q, &view, e, s);
            PRESReaderQueueIndexManager_removeSample(q->indexManager, &view);
        }
        if (--e->readCount == 0) --q->readEntryCount;
        PRESPsReaderQueue_removeSampleFromQueryFilterQueues(q, s);
        urqSampleUnlink(e, s);
    } else if (q->indexCount > 0) {
        struct PRESReaderQueueIndexSampleView view;
        PRESPsReaderQueue_fillIndexSample(q, &view, e, s);
        PRESReaderQueueIndexManager_updateSample(q->indexManager, &view);
    }
}

/* Loans s at the call's position: 0 when the info pool is out. */
int32_t urqReadLoan(UrqReadCall &c, struct PRESPsReaderQueueEntry *e, struct PRESPsReaderQueueSample *s) noexcept
{
    auto *loaned = static_cast<struct PRESLoanedSampleInfo *>(VRAKFastBufferPool_getBufferWithSize(c.q->infoPool, -1));
    if (loaned == nullptr) {
        URQ_TEXT(ORX_LOG_BIT_WARNING, c.worker, kUrqReadMethod, ORX_LOG_CREATION_FAILURE_s, "%s", "info");
        c.failReason = PRES_RETURN_OUT_OF_RESOURCES;
        return 0;
    }
    urqReadFillInfo(c.q, loaned, e, s);
    urqReadCoherentSetInfo(c, &loaned->info, e, s);
    c.infos[c.position] = loaned;
    c.data[c.position] = s->userSample;
    urqReadMarkLoaned(c, e, s);
    ++c.position;
    return 1;
}

/* The queue's entry counts leave with entry e (its remaining samples). */
void urqReadDropEntryCounts(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueEntry *e) noexcept
{
    if (e->readCount > 0) --q->readEntryCount;
    if (e->sampleCount - e->readCount > 0) --q->unreadEntryCount;
}

/* Entry e, off the polled list and with no loan left, goes: its unread
 * samples count as expired, its counts leave the queue. */
void urqReadReleaseEntry(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                         struct VRAKWorker *worker) noexcept
{
    const int64_t unread = (int64_t)e->sampleCount - e->readCount;
    q->counters.expiredCount =
        q->counters.expiredCount > INT64_MAX - unread ? INT64_MAX : q->counters.expiredCount + unread;
    q->reservedSampleCount -= e->sampleCount;
    urqReadDropEntryCounts(q, e);
    PRESPsReaderQueue_returnQueueEntry(q, e, worker);
}

/* Entry e leaves the polled list (all taken, or expired); returned at once
 * when nothing of it is on loan, else by finish. */
void urqReadRemoveEntry(UrqReadCall &c, struct PRESPsReaderQueueEntry *e) noexcept
{
    struct PRESPsReaderQueue *q = c.q;
    PRESPsReaderQueue_removeEntryFromPolled(q, e);
    q->polledSampleCount -= e->sampleCount;
    if (q->indexCount > 0) PRESPsReaderQueue_removeEntryFromIndexManager(q, e);
    if (e->loanCount == 0) urqReadReleaseEntry(q, e, c.worker);
}

/* Every polled entry whose lifespan passed by now leaves. */
void urqReadPruneExpired(struct PRESPsReaderQueue *q, const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    UrqReadCall c = {};
    c.q = q;
    c.worker = worker;
    for (struct PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr;) {
        struct PRESPsReaderQueueEntry *next = e->polledNext;
        if (!ORXNtpTime_isInfinite(&e->expirationTime) && ORXNtpTime_compare(&e->expirationTime, now) <= 0) {
            urqReadRemoveEntry(c, e);
        }
        e = next;
    }
}

int32_t urqReadExpired(UrqReadCall &c, const struct PRESPsReaderQueueEntry *e) noexcept
{
    if (ORXNtpTime_isInfinite(&e->expirationTime)) return 0;
    if (!c.haveNow) {
        if (c.q->clock == nullptr || !ORXClock_getTime(c.q->clock, &c.now)) return 0;
        c.haveNow = 1;
    }
    return ORXNtpTime_compare(&e->expirationTime, &c.now) <= 0 ? 1 : 0;
}

/* Loans the matching samples of e; 0 when the walk must stop. */
int32_t urqReadEntry(UrqReadCall &c, struct PRESPsReaderQueueEntry *e) noexcept
{
    if (urqReadExpired(c, e)) {
        urqReadRemoveEntry(c, e);
        return 1;
    }
    int32_t going = 1;
    struct PRESPsReaderQueueSample *s = e->sampleListHead;
    while (s != nullptr && c.position < c.limit) {
        struct PRESPsReaderQueueSample *next = s->sampleListNext;
        if (!s->taken && urqReadMatches(s->sampleState, c.selection->sampleStateMask) && !urqReadLoan(c, e, s)) {
            going = 0;
            break;
        }
        s = next;
    }
    if (e->sampleCount == 0) urqReadRemoveEntry(c, e);
    return going;
}

/* The pending not-alive pseudo-sample, last in the arrays. */
void urqReadPseudoSample(UrqReadCall &c) noexcept
{
    struct PRESPsReaderQueue *q = c.q;
    if (c.position >= c.limit || !q->notAliveSamplePending) return;
    if (!urqReadMatches(q->notAliveSampleState, c.selection->sampleStateMask)) return;
    if (q->sharedSample == nullptr) {
        URQ_TEXT(ORX_LOG_BIT_ERROR, c.worker, kUrqReadMethod, ORX_LOG_GET_FAILURE_s, "%s", "shared instance");
        c.failReason = PRES_RETURN_OUT_OF_RESOURCES;
        return;
    }
    auto *loaned = static_cast<struct PRESLoanedSampleInfo *>(VRAKFastBufferPool_getBufferWithSize(q->infoPool, -1));
    if (loaned == nullptr) {
        URQ_TEXT(ORX_LOG_BIT_WARNING, c.worker, kUrqReadMethod, ORX_LOG_CREATION_FAILURE_s, "%s", "info");
        c.failReason = PRES_RETURN_OUT_OF_RESOURCES;
        return;
    }
    struct PRESSampleInfo *info = &loaned->info;
    memset(info, 0, sizeof(*info));
    info->sampleState = q->notAliveSampleState;
    urqReadCommonFields(q, info);
    info->sourceTimestamp = {-1, 0xFFFFFFFFu};
    PRESSampleInfoTime_fromNtpTime(&info->receptionTimestamp, &q->notAliveReceptionTime);
    urqSnSetUnknown(&info->publicationSn);
    urqSnSetUnknown(&info->publicationVirtualSn);
    urqSnSetUnknown(&info->originalPublicationVirtualSn);
    urqSnSetUnknown(&info->relatedOriginalPublicationVirtualSn);
    info->receptionSn = q->notAliveReceptionSn;
    urqReadPublicationHandle(&info->publicationHandle, &q->notAliveWriterGuid, q->notAliveWriterKnown);
    if (q->notAliveWriterKnown) {
        urqReadGuidBytes(info->publicationVirtualGuid, &q->notAliveWriterVirtualGuid);
        urqReadGuidBytes(info->originalPublicationVirtualGuid, &q->notAliveWriterVirtualGuid);
    }
    info->disposedGenerationCount = q->disposedGenerationCount;
    info->noWritersGenerationCount = q->noWritersGenerationCount;
    loaned->loanedSample = nullptr;
    loaned->owner = q;
    c.infos[c.position] = loaned;
    c.data[c.position] = q->sharedSample;
    ++c.position;
    if (c.take) {
        q->notAliveSamplePending = 0;
        q->notAliveWriterKnown = 0;
        if (q->notAliveSampleState == 1) {
            --q->readEntryCount;
        } else {
            --q->unreadEntryCount;
        }
    } else if (q->notAliveSampleState != 1) {
        q->notAliveSampleState = 1;
        --q->unreadEntryCount;
        ++q->readEntryCount;
    }
}

/* Sample, generation and absolute generation ranks; the view state turns
 * NOT_NEW once a sample of the latest generation was handed out. */
void urqReadRanks(UrqReadCall &c) noexcept
{
    struct PRESPsReaderQueue *q = c.q;
    const int32_t n = c.position;
    if (n <= c.start) return;
    const struct PRESSampleInfo *last = &static_cast<struct PRESLoanedSampleInfo *>(c.infos[n - 1])->info;
    const int32_t lastGeneration = last->disposedGenerationCount + last->noWritersGenerationCount;
    const int32_t current = q->disposedGenerationCount + q->noWritersGenerationCount;
    int32_t newest = 0;
    for (int32_t i = c.start; i < n; ++i) {
        struct PRESSampleInfo *info = &static_cast<struct PRESLoanedSampleInfo *>(c.infos[i])->info;
        const int32_t generation = info->disposedGenerationCount + info->noWritersGenerationCount;
        info->sampleRank = n - 1 - i;
        info->generationRank = lastGeneration - generation;
        info->absoluteGenerationRank = current - generation;
        if (info->absoluteGenerationRank == 0) newest = 1;
    }
    if (newest && q->viewState != 2) {
        q->viewState = 2;
        if (q->indexCount > 0) PRESPsReaderQueue_updateIndexManager(q);
    }
}

int32_t urqReadNothing(const struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueReadSelection *sel) noexcept
{
    if (sel->maxSamples == 0) return 1;
    if (!urqReadMatches(q->viewState, sel->viewStateMask)) return 1;
    if (!urqReadMatches(q->instanceState, sel->instanceStateMask)) return 1;
    if (sel->queryFilterIndex != -1 || sel->indexCondition != nullptr) return 1;
    return q->polledSampleCount == 0 && !q->notAliveSamplePending ? 1 : 0;
}

int32_t urqReadLimit(const struct PRESPsReaderQueue *q, int32_t maxSamples, int32_t start) noexcept
{
    const int32_t perRead = q->childProperty.maxSamplesPerRead < 0 ? 0 : q->childProperty.maxSamplesPerRead;
    if (maxSamples < 0 || maxSamples > perRead) maxSamples = perRead;
    const int64_t available = (int64_t)start + q->polledSampleCount + (q->notAliveSamplePending ? 1 : 0);
    return available < maxSamples ? (int32_t)available : maxSamples;
}

/* The arrays of the call: null ones from the pointer-array pool. */
int32_t urqReadArrays(UrqReadCall &c, void ***dataArray, int32_t *dataCount, void ***infoArray,
                      int32_t *infoCount) noexcept
{
    int32_t tookData = 0;
    if (*dataArray == nullptr) {
        *dataArray = static_cast<void **>(VRAKFastBufferPool_getBufferWithSize(c.q->ptrArrayPool, -1));
        if (*dataArray == nullptr) {
            URQ_TEXT(ORX_LOG_BIT_WARNING, c.worker, kUrqReadMethod, ORX_LOG_CREATION_FAILURE_s, "%s", "data array");
            return 0;
        }
        *dataCount = 0;
        tookData = 1;
    }
    if (*infoArray == nullptr) {
        *infoArray = static_cast<void **>(VRAKFastBufferPool_getBufferWithSize(c.q->ptrArrayPool, -1));
        if (*infoArray == nullptr) {
            URQ_TEXT(ORX_LOG_BIT_WARNING, c.worker, kUrqReadMethod, ORX_LOG_CREATION_FAILURE_s, "%s", "info array");
            if (tookData) {
                VRAKFastBufferPool_returnBuffer(c.q->ptrArrayPool, *dataArray);
                *dataArray = nullptr;
            }
            return 0;
        }
        *infoCount = 0;
    }
    c.data = *dataArray;
    c.infos = *infoArray;
    return 1;
}

int32_t urqReadOrTake(struct PRESPsReaderQueue *q, int32_t take, PRESReturnCode_t *failReason, void ***dataArray,
                      int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                      const struct PRESPsReaderQueueReadSelection *selection, uint32_t *readConditionState,
                      struct VRAKWorker *worker) noexcept
{
    UrqReadCall c = {};
    c.q = q;
    c.take = take;
    c.selection = selection;
    c.failReason = PRES_RETURN_OK;
    c.worker = worker;
    int32_t ok = 1;
    if (urqReadNothing(q, selection)) goto done;
    if (!urqReadArrays(c, dataArray, dataCount, infoArray, infoCount)) {
        ok = 0;
        goto done;
    }
    c.start = *dataCount;
    c.position = c.start;
    c.limit = urqReadLimit(q, selection->maxSamples, c.start);
    for (struct PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr && c.position < c.limit;) {
        struct PRESPsReaderQueueEntry *next = e->polledNext;
        if (!urqReadEntry(c, e)) break;
        e = next;
    }
    if (c.failReason == PRES_RETURN_OK) urqReadPseudoSample(c);
    urqReadRanks(c);
    q->outstandingLoanCount += c.position - c.start;
    *dataCount = c.position;
    *infoCount = c.position;
done:
    if (ok && failReason != nullptr) *failReason = c.failReason;
    if (readConditionState != nullptr) *readConditionState = PRESPsReaderQueue_computeReadConditionState(q);
    return ok;
}

/* Gives back the loan of one info of this queue; 1 when an expired entry
 * was met. */
int32_t urqFinishSample(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueSample *s, int32_t lookForExpiry,
                        const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueueEntry *e = s->entry;
    int32_t expired = 0;
    if (lookForExpiry && !s->taken && !e->removedFromPolled && now != nullptr &&
        !ORXNtpTime_isInfinite(&e->expirationTime) && ORXNtpTime_compare(&e->expirationTime, now) <= 0) {
        expired = 1;
    }
    --e->loanCount;
    --s->loanCount;
    if (!(s->taken || e->removedFromPolled) || s->loanCount > 0) return expired;
    --q->reservedSampleCount;
    if (!s->taken) {
        /* Its entry left the polled list while the sample was on loan. */
        if (s->sampleState == 1) {
            if (--e->readCount == 0) --q->readEntryCount;
        } else if (e->readCount == e->sampleCount - 1) {
            --q->unreadEntryCount;
        }
        PRESPsReaderQueue_removeSampleFromQueryFilterQueues(q, s);
        urqSampleUnlink(e, s);
    }
    PRESPsReaderQueue_returnQueueSample(q, e, s, worker);
    /* The entry's samples not on loan go with its last loan. */
    if (e->loanCount == 0 && e->removedFromPolled) urqReadReleaseEntry(q, e, worker);
    return expired;
}

} // namespace

void PRESSampleInfoTime_fromNtpTime(struct PRESSampleInfoTime *out, const struct ORXNtpTime *time) noexcept
{
    constexpr uint64_t kDivisor = 0x89705F41u;
    out->sec = time->sec;
    uint64_t nanosec = ((uint64_t)time->frac << 29) / kDivisor;
    if (time->frac != 0 && time->frac != kDivisor) ++nanosec;
    if (nanosec >= 1000000000u && time->sec < 0xFFFFFFFFll) {
        nanosec -= 1000000000u;
        ++out->sec;
    }
    out->nanosec = (uint32_t)nanosec;
}

void PRESSampleInfoTime_toNtpTime(struct ORXNtpTime *out, const struct PRESSampleInfoTime *time) noexcept
{
    constexpr uint64_t kMultiplier = 0x89705F41u;
    const uint32_t nanosec = time->nanosec % 1000000000u;
    out->sec = time->sec + (int64_t)(time->nanosec / 1000000000u);
    out->frac = (uint32_t)(((uint64_t)nanosec * kMultiplier) >> 29);
}

int32_t PRESPsReaderQueue_read(struct PRESPsReaderQueue *queue, PRESReturnCode_t *failReason, void ***dataArray,
                               int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                               const struct PRESPsReaderQueueReadSelection *selection, uint32_t *readConditionState,
                               uint32_t *, struct VRAKWorker *worker) noexcept
{
    return urqReadOrTake(queue, 0, failReason, dataArray, dataCount, infoArray, infoCount, selection,
                         readConditionState, worker);
}

int32_t PRESPsReaderQueue_take(struct PRESPsReaderQueue *queue, PRESReturnCode_t *failReason, void ***dataArray,
                               int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                               const struct PRESPsReaderQueueReadSelection *selection, uint32_t *readConditionState,
                               uint32_t *, struct VRAKWorker *worker) noexcept
{
    return urqReadOrTake(queue, 1, failReason, dataArray, dataCount, infoArray, infoCount, selection,
                         readConditionState, worker);
}

void PRESPsReaderQueue_finish(struct PRESPsReaderQueue *queue, void **infoArray, int32_t infoCount,
                              uint32_t *readConditionState, uint32_t *, struct VRAKWorker *worker) noexcept
{
    struct ORXNtpTime now;
    const int32_t haveNow = queue->clock != nullptr && ORXClock_getTime(queue->clock, &now);
    int32_t expired = 0;
    int32_t returned = 0;
    for (int32_t i = 0; infoArray != nullptr && i < infoCount; ++i) {
        auto *loaned = static_cast<struct PRESLoanedSampleInfo *>(infoArray[i]);
        if (loaned == nullptr || loaned->owner != queue) continue;
        if (loaned->loanedSample != nullptr) {
            expired |= urqFinishSample(queue, loaned->loanedSample, !expired, haveNow ? &now : nullptr, worker);
        }
        if (loaned->info.coherentSetInfo != nullptr) {
            VRAKFastBufferPool_returnBuffer(queue->coherentSetInfoPool, loaned->info.coherentSetInfo);
            loaned->info.coherentSetInfo = nullptr;
        }
        VRAKFastBufferPool_returnBuffer(queue->infoPool, loaned);
        infoArray[i] = nullptr;
        ++returned;
    }
    queue->outstandingLoanCount -= returned;
    if (expired) urqReadPruneExpired(queue, &now, worker);
    if (readConditionState != nullptr) *readConditionState = PRESPsReaderQueue_computeReadConditionState(queue);
}

void PRESPsReaderQueue_removeEntryFromPolled(struct PRESPsReaderQueue *queue,
                                             struct PRESPsReaderQueueEntry *entry) noexcept
{
    if (entry->removedFromPolled) return;
    if (queue->firstUnreadEntry == entry) queue->firstUnreadEntry = entry->polledNext;
    urqUnlinkPolled(queue, entry);
    entry->removedFromPolled = 1;
}

int32_t PRESPsReaderQueue_hasOutstandingLoans(const struct PRESPsReaderQueue *queue) noexcept
{
    return queue->outstandingLoanCount != 0 ? 1 : 0;
}
