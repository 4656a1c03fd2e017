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
 * With explicit application acknowledgement every sample handed out has
 * its virtual sequence number recorded as read on its entry's virtual
 * writer first (what acknowledging everything read acknowledges); when
 * that fails the walk stops before the sample, the call keeps what it
 * loaned before with PRES_RETURN_ERROR, and fails when it loaned nothing. */
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"

#include <string.h>

#include "clock/Clock.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/ReaderQueueAppAckFinish.h"
#include "pres/readerQueue/ReaderStatePersistence.h"
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"
#include "pres/readerQueue/UnkeyedReaderQueueCommit.h"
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
    int32_t failed; /* a read sequence number could not be recorded */
    int32_t stop;   /* nothing more is read (an inconsistent filter) */
    struct VRAKWorker *worker;
    /* Group-ordered access: the calling thread's iterator, which decides
     * which sample comes next; null outside group mode. */
    struct PRESPsReaderQueueGroupSampleIterator *group;
};

int32_t urqReadMatches(int32_t state, int32_t mask) noexcept { return (state & mask) != 0 ? 1 : 0; }

void urqReadGuidBytes(uint8_t out[16], const struct MIGRtpsGuid *guid) noexcept
{
    PRESSampleInfo_guidToBytes(out, guid);
}

void urqReadPublicationHandle(struct PRESSampleInfoHandle *handle, const struct MIGRtpsGuid *writer,
                              int32_t known) noexcept
{
    PRESSampleInfo_setPublicationHandle(handle, writer, known);
}

/* The queue's states and instance handle, what every info shows. */
void urqReadCommonFields(const struct PRESPsReaderQueue *q, struct PRESSampleInfo *info) noexcept
{
    info->viewState = q->viewState;
    info->instanceState = q->instanceState;
    memcpy(&info->instanceHandle, q->instanceHandle, sizeof(info->instanceHandle));
}

/* The fields of a brief info (what every read fills), with the loan's
 * bookkeeping. */
void urqReadFillBriefInfo(const struct PRESPsReaderQueue *q, struct PRESLoanedSampleInfo *loaned,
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
    info->disposedGenerationCount = e->disposedGenerationCount;
    info->noWritersGenerationCount = e->noWritersGenerationCount;
    info->validData = 1;
    info->publicationSn = e->writerSn;
    loaned->loanedSample = s;
    loaned->owner = (void *)q;
}

/* The fields beyond the brief ones. */
void urqReadFillFullInfo(const struct PRESPsReaderQueue *q, struct PRESSampleInfo *info,
                         const struct PRESPsReaderQueueEntry *e, const struct PRESPsReaderQueueSample *s) noexcept
{
    memcpy(info->topicQueryGuid, q->base.property.topicQueryGuid, 16);
    urqReadPublicationHandle(&info->publicationHandle, &e->writerGuid, e->writerInfoSet);
    PRESSampleInfoTime_fromNtpTime(&info->receptionTimestamp, &e->receptionTimestamp);
    info->receptionSn = e->receptionSn;
    /* The writer's bytes: the publication handle's (all zero when the
     * writer is not known). */
    const uint8_t *writerBytes = info->publicationHandle.keyHash;
    if (e->writerInfoSet) {
        PRESSampleInfo_guidToBytesLike(info->publicationVirtualGuid, &e->writerVirtualGuid, &e->writerGuid,
                                       writerBytes);
        PRESSampleInfo_guidToBytesLike(info->originalPublicationVirtualGuid, &e->originalWriterGuid, &e->writerGuid,
                                       writerBytes);
    } else {
        memset(info->publicationVirtualGuid, 0, 16);
        memset(info->originalPublicationVirtualGuid, 0, 16);
    }
    info->publicationVirtualSn = s->sn;
    info->originalPublicationVirtualSn = s->virtualSn;
    urqReadGuidBytes(info->relatedOriginalPublicationVirtualGuid, &s->relatedGuid);
    info->relatedOriginalPublicationVirtualSn = s->relatedSn;
    info->flag = (int32_t)s->statusFlags;
    if (e->writerInfoSet) {
        PRESSampleInfo_guidToBytesLike(info->sourceGuid, &s->sourceGuid, &e->writerGuid, writerBytes);
    } else {
        urqReadGuidBytes(info->sourceGuid, &s->sourceGuid);
    }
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
        URQ_TEXT(ORX_LOG_BIT_WARNING, c.worker, kUrqReadMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE,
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
/* The entry's group-ordered node moves on to its next sample once the one
 * it shows is handed out, and leaves the not-read sublist once no sample
 * of the entry is NOT_READ. */
void urqReadGroupNodeAfterLoan(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                               const struct PRESPsReaderQueueSample *s) noexcept
{
    struct PRESReaderQueueGroupSampleNode *node = &e->groupSampleNode;
    if (node->node.inlineList == nullptr || q->virtualWriterList == nullptr) return;
    if (node->sampleState == &s->sampleState && s->sampleListNext != nullptr) {
        node->sampleState = &s->sampleListNext->sampleState;
    }
    if (e->readCount == e->sampleCount) {
        PRESReaderQueueGroupSampleList_markRead(&q->virtualWriterList->groupSampleList, node);
    }
}

void urqReadMarkLoaned(UrqReadCall &c, struct PRESPsReaderQueueEntry *e, struct PRESPsReaderQueueSample *s) noexcept
{
    struct PRESPsReaderQueue *q = c.q;
    ++e->loanCount;
    ++s->loanCount;
    if (s->sampleState != 1) {
        if (e->readCount++ == 0) ++q->readEntryCount;
        if (e->readCount == e->sampleCount) --q->unreadEntryCount;
        urqReadMoveFilterCounts(q, s); /* a taken sample then leaves its filters as READ */
        s->sampleState = 1;
    }
    urqReadGroupNodeAfterLoan(q, e, s);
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

/* With explicit application acknowledgement, records the virtual sequence
 * number of s as read; 0 when that fails. */
int32_t urqReadAssertReadSn(UrqReadCall &c, const struct PRESPsReaderQueueEntry *e,
                            const struct PRESPsReaderQueueSample *s) noexcept
{
    struct PRESPsReaderQueue *q = c.q;
    if (q->base.property.acknowledgmentKind <= 1 || e->virtualWriter == nullptr || q->virtualWriterList == nullptr ||
        (s->virtualSn.high == -1 && s->virtualSn.low == 0xFFFFFFFFu)) {
        return 1;
    }
    if (PRESReaderQueueVirtualWriterList_assertReadSequenceNumber(q->virtualWriterList, e->virtualWriter,
                                                                  &s->virtualSn)) {
        return 1;
    }
    URQ_LOG(ORX_LOG_BIT_ERROR, c.worker, kUrqReadMethod, ORX_LOG_ANY_FAILURE_s,
            "Assert sequence number of read sample");
    return 0;
}

/* Loans s at the call's position: 0 when the info pool is out or the read
 * sequence number was not recorded. */
int32_t urqReadLoan(UrqReadCall &c, struct PRESPsReaderQueueEntry *e, struct PRESPsReaderQueueSample *s) noexcept
{
    auto *loaned = static_cast<struct PRESLoanedSampleInfo *>(VRAKFastBufferPool_getBuffer(c.q->infoPool));
    if (loaned == nullptr) {
        URQ_LOG(ORX_LOG_BIT_WARNING, c.worker, kUrqReadMethod, ORX_LOG_CREATION_FAILURE_s, "info");
        c.failReason = PRES_RETURN_OUT_OF_RESOURCES;
        return 0;
    }
    if (!urqReadAssertReadSn(c, e, s)) {
        VRAKFastBufferPool_returnBuffer(c.q->infoPool, loaned);
        c.failReason = PRES_RETURN_ERROR;
        c.failed = 1;
        return 0;
    }
    urqReadFillBriefInfo(c.q, loaned, e, s);
    if (c.selection->infoContent == PRES_READ_INFO_BRIEF) {
        loaned->info.coherentSetInfo = nullptr;
    } else {
        urqReadFillFullInfo(c.q, &loaned->info, e, s);
        urqReadCoherentSetInfo(c, &loaned->info, e, s);
    }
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
    if (unread > 0) {
        q->counters.expiredCount =
            q->counters.expiredCount > INT64_MAX - unread ? INT64_MAX : q->counters.expiredCount + unread;
    }
    q->reservedSampleCount -= e->sampleCount;
    urqReadDropEntryCounts(q, e);
    PRESPsReaderQueue_returnQueueEntry(q, e, worker);
}

/* Entry e leaves the polled list (all taken, or expired). */
void urqReadRemoveEntry(UrqReadCall &c, struct PRESPsReaderQueueEntry *e) noexcept
{
    urqRemoveExpiredEntry(c.q, e, c.worker);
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

/* Loans the matching samples of e; 0 when the walk must stop. The loan and
 * the entry's removal in line: the walk of the polled list, what every read
 * and take without a condition runs, calls them per sample. */
[[gnu::flatten]] int32_t urqReadEntry(UrqReadCall &c, struct PRESPsReaderQueueEntry *e) noexcept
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

/* ---- Group-ordered access ------------------------------------------------------------- */

/* Where the group iterator stands for queue q: 1 on a sample of q, 0 on
 * none or on another queue's. */
int32_t urqReadGroupOnQueue(const UrqReadCall &c) noexcept
{
    return PRESPsReaderQueueGroupSampleIterator_isOnQueue(c.group, c.q);
}

/* The reception sequence number of the sample at node (one of this
 * queue's; the pseudo-sample has no entry). */
void urqReadGroupSn(struct VRAKSequenceNumber *sn, const struct PRESReaderQueueGroupSampleNode *node) noexcept
{
    const auto *at = static_cast<const struct PRESPsReaderQueueEntry *>(node->entry);
    *sn = at != nullptr ? at->receptionSn
                        : static_cast<const struct PRESPsReaderQueue *>(node->queue)->notAliveReceptionSn;
}

/* The start of a read in group-ordered access: 1 to go on (in group mode
 * when c.group is set), 0 when nothing is to be read (the iterator rests on
 * no sample matching the masks, or on another queue's), -1 when the calling
 * thread's iterator cannot be made. */
int32_t urqReadGroupStart(UrqReadCall &c) noexcept
{
    struct PRESPsReaderQueue *q = c.q;
    if (q->virtualWriterList == nullptr || q->childProperty.accessScope < 2) return 1;
    const struct PRESPsReaderQueueReadSelection *sel = c.selection;
    if (!PRESReaderQueueGroupSampleList_startRead(&q->virtualWriterList->groupSampleList, &c.group, c.worker,
                                                  sel->sampleStateMask, sel->viewStateMask, sel->instanceStateMask)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, c.worker, kUrqReadMethod, ORX_LOG_CREATION_FAILURE_s, "group sample iterator");
        return -1;
    }
    return c.group == nullptr ? 1 : urqReadGroupOnQueue(c);
}

/* Brings the iterator up to entry e: 1 when it stands on e, 0 when e comes
 * before it (skipped), -1 when it left this queue (the read ends). */
int32_t urqReadGroupReach(UrqReadCall &c, const struct PRESPsReaderQueueEntry *e) noexcept
{
    return PRESPsReaderQueueGroupSampleIterator_reachEntry(c.group, c.q, e, &e->receptionSn, urqReadGroupSn);
}

/* One entry in group mode: its matching samples are loaned while the
 * iterator stands on it, and the iterator steps past it once none is left
 * to hand out. 0 when the walk ends. */
int32_t urqReadGroupEntry(UrqReadCall &c, struct PRESPsReaderQueueEntry *e) noexcept
{
    if (urqReadExpired(c, e)) {
        urqReadRemoveEntry(c, e);
        return 1;
    }
    const int32_t reach = urqReadGroupReach(c, e);
    if (reach <= 0) return reach == 0 ? 1 : 0;
    int32_t going = 1;
    struct PRESPsReaderQueueSample *s = e->sampleListHead;
    for (; s != nullptr; s = s->sampleListNext) {
        if (!s->taken && urqReadMatches(s->sampleState, c.selection->sampleStateMask)) break;
    }
    while (s != nullptr && c.position < c.limit) {
        struct PRESPsReaderQueueSample *next = s->sampleListNext;
        if (!s->taken && urqReadMatches(s->sampleState, c.selection->sampleStateMask) && !urqReadLoan(c, e, s)) {
            going = 0;
            break;
        }
        s = next;
    }
    for (; s != nullptr; s = s->sampleListNext) {
        if (!s->taken && urqReadMatches(s->sampleState, c.selection->sampleStateMask)) break;
    }
    if (s == nullptr) PRESPsReaderQueueGroupSampleIterator_next(c.group); /* the entry is done */
    if (e->sampleCount == 0) urqReadRemoveEntry(c, e);
    return going && urqReadGroupOnQueue(c);
}

/* The walk of group mode: from the iterator's entry along the polled list
 * while the iterator stays on this queue's samples. */
void urqReadGroupWalk(UrqReadCall &c) noexcept
{
    auto *e = static_cast<struct PRESPsReaderQueueEntry *>(c.group->current->entry);
    while (e != nullptr && c.position < c.limit) {
        struct PRESPsReaderQueueEntry *next = e->polledNext;
        if (!urqReadGroupEntry(c, e)) break;
        e = next;
    }
}

/* ---- Reading through a query filter ---------------------------------------------------- */

struct PRESPsReaderQueueSampleFilterMemberNode *urqReadMember(struct VRAKInlineListNode *n) noexcept
{
    /* filterNode is the member's first field. */
    return reinterpret_cast<struct PRESPsReaderQueueSampleFilterMemberNode *>(n);
}

/* The first member after n whose sample is not of entry e (or null). */
struct VRAKInlineListNode *urqReadNextEntryMember(struct VRAKInlineListNode *n,
                                                  const struct PRESPsReaderQueueEntry *e) noexcept
{
    struct VRAKInlineListNode *next = n->next;
    while (next != nullptr && urqReadMember(next)->sample != nullptr && urqReadMember(next)->sample->entry == e) {
        next = next->next;
    }
    return next;
}

int32_t urqReadFilterCandidate(const UrqReadCall &c, struct VRAKInlineListNode *n) noexcept
{
    const struct PRESPsReaderQueueSample *s = urqReadMember(n)->sample;
    return s != nullptr && !s->taken && urqReadMatches(s->sampleState, c.selection->sampleStateMask);
}

/* One visit of entry e through the filter's members first .. end (not
 * included): its members are consecutive, as its samples joined the
 * filter together at commit. 0 when the walk must stop. */
int32_t urqReadFilterEntry(UrqReadCall &c, struct PRESPsReaderQueueEntry *e, struct VRAKInlineListNode *first,
                           const struct VRAKInlineListNode *end) noexcept
{
    if (urqReadExpired(c, e)) {
        urqReadRemoveEntry(c, e);
        return 1;
    }
    if (c.group != nullptr) {
        const int32_t reach = urqReadGroupReach(c, e);
        if (reach <= 0) return reach == 0 ? 1 : 0;
    }
    int32_t going = 1;
    struct VRAKInlineListNode *n = first;
    while (n != end && c.position < c.limit) {
        struct VRAKInlineListNode *next = n->next; /* a take returns n */
        struct PRESPsReaderQueueSample *s = urqReadMember(n)->sample;
        if (s != nullptr && !s->taken && urqReadMatches(s->sampleState, c.selection->sampleStateMask) &&
            !urqReadLoan(c, e, s)) {
            going = 0;
            break;
        }
        n = next;
    }
    if (c.group != nullptr && going) {
        /* In group order the iterator goes past the entry once none of
         * its members is left to hand out. */
        while (n != end && !urqReadFilterCandidate(c, n)) n = n->next;
        if (n == end) PRESPsReaderQueueGroupSampleIterator_next(c.group);
    }
    if (e->sampleCount == 0) urqReadRemoveEntry(c, e);
    return going && (c.group == nullptr || urqReadGroupOnQueue(c));
}

/* The walk through the members of query filter i, entry by entry. */
void urqReadFilterWalk(UrqReadCall &c, int32_t i) noexcept
{
    struct PRESPsReaderQueueQueryConditionContentFilterEntry *filter = &c.q->queryConditionFilters[i];
    if (VRAKInlineList_getSize(&filter->members) == 0) return; /* only the pseudo-sample */
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&filter->members);
    if (n == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, c.worker, kUrqReadMethod, ORX_LOG_ANY_FAILURE_s,
                "filter has non-zero size but no samples");
        c.stop = 1;
        return;
    }
    while (n != nullptr && c.position < c.limit) {
        struct PRESPsReaderQueueSample *s = urqReadMember(n)->sample;
        if (s == nullptr) {
            URQ_LOG(ORX_LOG_BIT_ERROR, c.worker, kUrqReadMethod, ORX_LOG_ANY_FAILURE_s, "filterNode has NULL sample");
            n = n->next;
            continue;
        }
        struct VRAKInlineListNode *afterEntry = urqReadNextEntryMember(n, s->entry);
        if (!urqReadFilterEntry(c, s->entry, n, afterEntry)) break;
        n = afterEntry;
    }
}

/* ---- Reading through an index condition --------------------------------------------------- */

/* Entries of the matches that have expired leave first, their matches
 * cleared, so that no match points at a sample given back meanwhile. */
void urqReadIndexExpired(UrqReadCall &c, void **matches, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        auto *s = static_cast<struct PRESPsReaderQueueSample *>(matches[i]);
        if (s == nullptr || !urqReadExpired(c, s->entry)) continue;
        struct PRESPsReaderQueueEntry *e = s->entry;
        for (int32_t j = i; j < count; ++j) {
            if (matches[j] != nullptr && static_cast<struct PRESPsReaderQueueSample *>(matches[j])->entry == e) {
                matches[j] = nullptr;
            }
        }
        urqReadRemoveEntry(c, e);
    }
}

/* Loans the matches in index order; an entry emptied by take leaves the
 * polled list, kept by its loans until finish. */
void urqReadIndexMatches(UrqReadCall &c, void **matches, int32_t count) noexcept
{
    urqReadIndexExpired(c, matches, count);
    for (int32_t i = 0; i < count && c.position < c.limit; ++i) {
        auto *s = static_cast<struct PRESPsReaderQueueSample *>(matches[i]);
        if (s == nullptr || s->taken || !urqReadMatches(s->sampleState, c.selection->sampleStateMask)) continue;
        struct PRESPsReaderQueueEntry *e = s->entry;
        if (!urqReadLoan(c, e, s)) return;
        if (e->sampleCount == 0) urqReadRemoveEntry(c, e);
    }
}

/* The walk through the samples an index condition matches. 0 when the
 * array of matches could not be had. */
int32_t urqReadIndexWalk(UrqReadCall &c, struct PRESPsIndexCondition *condition) noexcept
{
    auto **matches = static_cast<void **>(VRAKFastBufferPool_getBufferWithSize(c.q->ptrArrayPool, -1));
    if (matches == nullptr) {
        URQ_LOG(ORX_LOG_BIT_WARNING, c.worker, kUrqReadMethod, ORX_LOG_CREATION_FAILURE_s, "reader queue sample array");
        return 0;
    }
    int32_t count = 0;
    PRESReaderQueueIndexCondition_getMatchingSamples(condition->index, matches, &count, c.limit - c.start, condition);
    if (count > 0 && matches[0] == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, c.worker, kUrqReadMethod, ORX_LOG_ANY_FAILURE_s,
                "index has non-zero size but no samples");
        c.stop = 1;
    } else {
        urqReadIndexMatches(c, matches, count);
    }
    VRAKFastBufferPool_returnBuffer(c.q->ptrArrayPool, matches);
    return 1;
}

/* The pending not-alive pseudo-sample, last in the arrays. */
void urqReadPseudoSample(UrqReadCall &c) noexcept
{
    struct PRESPsReaderQueue *q = c.q;
    if (c.position >= c.limit || !q->notAliveSamplePending) return;
    if (!urqReadMatches(q->notAliveSampleState, c.selection->sampleStateMask)) return;
    if (c.group != nullptr && c.group->current != &q->virtualReaderNode) return;
    if (q->sharedSample == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, c.worker, kUrqReadMethod, ORX_LOG_GET_FAILURE_s, "shared instance");
        c.failReason = PRES_RETURN_OUT_OF_RESOURCES;
        return;
    }
    auto *loaned = static_cast<struct PRESLoanedSampleInfo *>(VRAKFastBufferPool_getBufferWithSize(q->infoPool, -1));
    if (loaned == nullptr) {
        URQ_LOG(ORX_LOG_BIT_WARNING, c.worker, kUrqReadMethod, ORX_LOG_CREATION_FAILURE_s, "info");
        c.failReason = PRES_RETURN_OUT_OF_RESOURCES;
        return;
    }
    struct PRESSampleInfo *info = &loaned->info;
    memset(info, 0, sizeof(*info));
    info->sampleState = q->notAliveSampleState;
    urqReadCommonFields(q, info);
    memcpy(info->topicQueryGuid, q->base.property.topicQueryGuid, 16);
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
        urqDropPseudoSample(q, nullptr); /* filter changes are reported with the others */
        return;
    }
    if (c.group != nullptr) {
        /* Read in group order: the iterator goes past it, as past an entry. */
        PRESReaderQueueGroupSampleList_markRead(&q->virtualWriterList->groupSampleList, &q->virtualReaderNode);
        PRESPsReaderQueueGroupSampleIterator_next(c.group);
    }
    if (q->notAliveSampleState != 1) {
        q->notAliveSampleState = 1;
        --q->unreadEntryCount;
        ++q->readEntryCount;
        for (int32_t i = 0; i < q->childProperty.maxQueryConditionFilters; ++i) {
            if (!(q->activeQueryFilterMask & (1u << i))) continue;
            --q->queryConditionFilters[i].notReadCount;
            ++q->queryConditionFilters[i].readCount;
        }
    }
}

/* Records sn as delivered on vw and writes its row when it is new. */
void urqPersistDelivered(struct PRESPsReaderQueue *q, struct PRESReaderQueueVirtualWriter *vw,
                         const struct VRAKSequenceNumber *sn, struct VRAKWorker *worker) noexcept
{
    if (vw == nullptr || urqSnCompare(sn, &vw->lastDeliveredVirtualSn) <= 0) return;
    vw->lastDeliveredVirtualSn = *sn;
    if (!PRESReaderStatePersistence_persistVirtualWriter(q->virtualReader->odbcState, vw, 1)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReaderQueue_finish", ORX_LOG_ANY_s,
                "error persisting virtual writer state");
    }
}

/* Durable reader state without application acknowledgement: the samples
 * handed back, last to first, count as delivered on their virtual writers
 * (and on the writers their duplicates came from). */
void urqPersistFinished(struct PRESPsReaderQueue *q, void **infoArray, int32_t infoCount,
                        struct VRAKWorker *worker) noexcept
{
    if (q->virtualWriterList == nullptr || q->virtualReader == nullptr || q->virtualReader->odbcState == nullptr ||
        q->virtualWriterList->property.acknowledgmentKind != 0 || infoArray == nullptr) {
        return;
    }
    for (int32_t i = infoCount - 1; i >= 0; --i) {
        auto *loaned = static_cast<struct PRESLoanedSampleInfo *>(infoArray[i]);
        if (loaned == nullptr || loaned->owner != q || loaned->loanedSample == nullptr) continue;
        auto *s = static_cast<struct PRESPsReaderQueueSample *>(loaned->loanedSample);
        if (s->persisted) continue;
        urqPersistDelivered(q, s->entry->virtualWriter, &s->virtualSn, worker);
        for (int32_t k = 0; k < s->extraAckCount && k < 5; ++k) {
            urqPersistDelivered(q, s->extraAcks[k].virtualWriter, &s->extraAcks[k].sn, worker);
        }
        s->persisted = 1;
    }
}

/* Writes the durable row of a virtual writer whose acknowledged numbers a
 * finish changed. */
void urqPersistAcknowledged(struct PRESPsReaderQueue *q, struct PRESReaderQueueVirtualWriter *vw,
                            struct VRAKWorker *worker) noexcept
{
    if (!PRESReaderStatePersistence_persistVirtualWriter(q->virtualReader->odbcState, vw, 1)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReaderQueue_finish", ORX_LOG_ANY_s,
                "error persisting virtual writer");
    }
}

/* Automatic application acknowledgement of the samples handed back (see
 * ReaderQueueAppAckFinish.h); the virtual sequence number acknowledged is
 * what the info carries as its original publication virtual sequence
 * number, taken from the sample since a brief info does not fill that
 * field. */
void urqAcknowledgeFinished(struct PRESPsReaderQueue *q, void **infoArray, int32_t infoCount,
                            struct VRAKWorker *worker) noexcept
{
    if (q->base.property.acknowledgmentKind != PRES_ACK_KIND_APPLICATION_AUTO || q->virtualWriterList == nullptr ||
        infoArray == nullptr) {
        return;
    }
    const bool durable = q->virtualReader != nullptr && q->virtualReader->odbcState != nullptr;
    appAckFinishLoaned<struct PRESPsReaderQueueSample>(
        q, infoArray, infoCount, durable,
        [](struct PRESPsReaderQueueSample *s) { return s->entry != nullptr ? s->entry->virtualWriter : nullptr; },
        [q, worker](struct PRESReaderQueueVirtualWriter *vw, const struct VRAKSequenceNumber *sn) {
            if (PRESPsReaderQueue_acknowledgeVirtualSample(q, nullptr, vw, nullptr, sn, nullptr, 0, worker))
                return true;
            URQ_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReaderQueue_finish", ORX_LOG_ANY_s, "error acknowledging sample");
            return false;
        },
        [q, worker](struct PRESReaderQueueVirtualWriter *vw) { urqPersistAcknowledged(q, vw, worker); });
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
    if (sel->indexCondition != nullptr && q->indexCount == 0) return 1;
    if (sel->queryFilterIndex != -1) {
        const int32_t i = sel->queryFilterIndex;
        if (i < 0 || i >= q->childProperty.maxQueryConditionFilters || !(q->activeQueryFilterMask & (1u << i))) {
            return 1;
        }
        if (VRAKInlineList_getSize(&q->queryConditionFilters[i].members) == 0 && !q->notAliveSamplePending) return 1;
    }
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
    const char *missing = "";
    /* Arrays the caller passes (the reader's spare pair) need no call. */
    if ((*dataArray == nullptr || *infoArray == nullptr) &&
        !PRESReaderQueue_takeReadArrays(c.q->ptrArrayPool, dataArray, dataCount, infoArray, infoCount, &missing)) {
        URQ_LOG(ORX_LOG_BIT_WARNING, c.worker, kUrqReadMethod, ORX_LOG_CREATION_FAILURE_s, missing);
        return 0;
    }
    c.data = *dataArray;
    c.infos = *infoArray;
    return 1;
}

int32_t urqReadOrTake(struct PRESPsReaderQueue *q, int32_t take, PRESReturnCode_t *failReason, void ***dataArray,
                      int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                      const struct PRESPsReaderQueueReadSelection *selection, uint32_t *readConditionState,
                      uint32_t *queryConditionState, struct VRAKWorker *worker) noexcept
{
    const uint64_t filtersBefore = urqFilterCountBits(q);
    UrqReadCall c;
    urqClearPrefix<sizeof(c)>(&c);
    c.q = q;
    c.take = take;
    c.selection = selection;
    c.failReason = PRES_RETURN_OK;
    c.worker = worker;
    int32_t ok = 1;
    const int32_t hadData = *dataArray != nullptr;
    const int32_t hadInfos = *infoArray != nullptr;
    int32_t group = 0;
    if (urqReadNothing(q, selection)) goto done;
    group = urqReadGroupStart(c);
    if (group <= 0) {
        ok = group == 0 ? 1 : 0;
        goto done;
    }
    if (!urqReadArrays(c, dataArray, dataCount, infoArray, infoCount)) {
        ok = 0;
        goto done;
    }
    c.start = *dataCount;
    c.position = c.start;
    c.limit = urqReadLimit(q, selection->maxSamples, c.start);
    if (selection->indexCondition != nullptr) {
        if (!urqReadIndexWalk(c, selection->indexCondition)) {
            PRESReaderQueue_returnTakenReadArrays(q->ptrArrayPool, hadData, dataArray, hadInfos, infoArray);
            ok = 0;
            goto done;
        }
    } else if (selection->queryFilterIndex != -1) {
        urqReadFilterWalk(c, selection->queryFilterIndex);
    } else if (c.group != nullptr) {
        urqReadGroupWalk(c);
    } else {
        for (struct PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr && c.position < c.limit;) {
            struct PRESPsReaderQueueEntry *next = e->polledNext;
            if (!urqReadEntry(c, e)) break;
            e = next;
        }
    }
    if (c.failReason == PRES_RETURN_OK && !c.stop) urqReadPseudoSample(c);
    urqReadRanks(c);
    q->outstandingLoanCount += c.position - c.start;
    *dataCount = c.position;
    *infoCount = c.position;
    if (c.failed && c.position == c.start) ok = 0;
    if (c.position == 0)
        PRESReaderQueue_returnTakenReadArrays(q->ptrArrayPool, hadData, dataArray, hadInfos, infoArray);
done:
    if (ok && failReason != nullptr) *failReason = c.failReason;
    urqReportFilterChanges(q, filtersBefore, queryConditionState);
    if (readConditionState != nullptr) *readConditionState = urqReadConditionState(q);
    return ok;
}

/* The queue's clock read once, when a finish first needs the time (most
 * finishes hand back taken samples only and need none). */
struct UrqFinishClock {
    struct ORXClock *clock;
    struct ORXNtpTime now;
    int32_t state; /* 0: not read yet, 1: read, -1: the clock failed */
};

const struct ORXNtpTime *urqFinishNow(UrqFinishClock *c) noexcept
{
    if (c->state == 0) c->state = c->clock != nullptr && ORXClock_getTime(c->clock, &c->now) ? 1 : -1;
    return c->state == 1 ? &c->now : nullptr;
}

/* Gives back the loan of one info of this queue; 1 when an expired entry
 * was met. */
int32_t urqFinishSample(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueSample *s, int32_t lookForExpiry,
                        UrqFinishClock *clock, struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueueEntry *e = s->entry;
    int32_t expired = 0;
    if (lookForExpiry && !s->taken && !e->removedFromPolled && !ORXNtpTime_isInfinite(&e->expirationTime)) {
        const struct ORXNtpTime *now = urqFinishNow(clock);
        expired = now != nullptr && ORXNtpTime_compare(&e->expirationTime, now) <= 0 ? 1 : 0;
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
    }
    /* Unlinks a sample not taken from its entry and its filters. */
    PRESPsReaderQueue_returnQueueSample(q, e, s, worker);
    /* The entry's samples not on loan go with its last loan. */
    if (e->loanCount == 0 && e->removedFromPolled) urqReadReleaseEntry(q, e, worker);
    return expired;
}

} // namespace

void zeph::pres::detail::urqRemoveExpiredEntry(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                                               struct VRAKWorker *worker) noexcept
{
    PRESPsReaderQueue_removeEntryFromPolled(q, e);
    q->polledSampleCount -= e->sampleCount;
    if (q->indexCount > 0) PRESPsReaderQueue_removeEntryFromIndexManager(q, e);
    if (e->loanCount == 0) urqReadReleaseEntry(q, e, worker);
}

void PRESSampleInfo_guidToBytes(uint8_t out[16], const struct MIGRtpsGuid *guid) noexcept
{
    /* The unknown GUID, what most samples carry as their related and
     * source GUIDs, is zero in either byte order. */
    if (urqGuidIsZero(guid)) {
        memset(out, 0, 16);
        return;
    }
    struct MIGRtpsGuid network;
    MIGRtpsGuid_htoncopy(&network, guid);
    memcpy(out, &network, 16);
}

void PRESSampleInfo_guidToBytesLike(uint8_t out[16], const struct MIGRtpsGuid *guid, const struct MIGRtpsGuid *writer,
                                    const uint8_t writerBytes[16]) noexcept
{
    if (urqGuidEqual(guid, writer)) {
        memcpy(out, writerBytes, 16);
        return;
    }
    PRESSampleInfo_guidToBytes(out, guid);
}

void PRESSampleInfo_setPublicationHandle(struct PRESSampleInfoHandle *handle, const struct MIGRtpsGuid *writer,
                                         int32_t known) noexcept
{
    memset(handle->keyHash, 0, sizeof(handle->keyHash));
    if (known) PRESSampleInfo_guidToBytes(handle->keyHash, writer);
    handle->length = 16;
    handle->valid = known ? 1 : 0;
}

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
                               uint32_t *queryConditionState, struct VRAKWorker *worker) noexcept
{
    return urqReadOrTake(queue, 0, failReason, dataArray, dataCount, infoArray, infoCount, selection,
                         readConditionState, queryConditionState, worker);
}

int32_t PRESPsReaderQueue_take(struct PRESPsReaderQueue *queue, PRESReturnCode_t *failReason, void ***dataArray,
                               int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                               const struct PRESPsReaderQueueReadSelection *selection, uint32_t *readConditionState,
                               uint32_t *queryConditionState, struct VRAKWorker *worker) noexcept
{
    return urqReadOrTake(queue, 1, failReason, dataArray, dataCount, infoArray, infoCount, selection,
                         readConditionState, queryConditionState, worker);
}

int32_t PRESSampleInfoHandle_isNil(const struct PRESSampleInfoHandle *handle) noexcept
{
    static const uint8_t zero[sizeof(handle->keyHash)] = {};
    return handle->valid == 0 && handle->length == 16 && memcmp(handle->keyHash, zero, sizeof(zero)) == 0 ? 1 : 0;
}

namespace {

/* An instance read with a handle other than the nil one: nothing, as a
 * read that matches nothing reports it. */
int32_t urqReadNoInstance(struct PRESPsReaderQueue *q, PRESReturnCode_t *failReason,
                          uint32_t *readConditionState) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    if (readConditionState != nullptr) *readConditionState = urqReadConditionState(q);
    return 1;
}

/* The queue has one instance, named by the nil handle: any other handle
 * reads nothing. */
int32_t urqReadOrTakeInstance(PRESPsReaderQueue *queue, int32_t take, PRESReturnCode_t *failReason, void ***dataArray,
                              int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                              const PRESPsReaderQueueReadSelection *selection,
                              const PRESSampleInfoHandle *instanceHandle, uint32_t *readConditionState,
                              uint32_t *queryConditionState, VRAKWorker *worker) noexcept
{
    if (instanceHandle != nullptr && !PRESSampleInfoHandle_isNil(instanceHandle)) {
        return urqReadNoInstance(queue, failReason, readConditionState);
    }
    return urqReadOrTake(queue, take, failReason, dataArray, dataCount, infoArray, infoCount, selection,
                         readConditionState, queryConditionState, worker);
}

} // namespace

int32_t PRESPsReaderQueue_readInstance(struct PRESPsReaderQueue *queue, PRESReturnCode_t *failReason, void ***dataArray,
                                       int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                                       const struct PRESPsReaderQueueReadSelection *selection,
                                       const struct PRESSampleInfoHandle *instanceHandle, uint32_t *readConditionState,
                                       uint32_t *queryConditionState, struct VRAKWorker *worker) noexcept
{
    return urqReadOrTakeInstance(queue, 0, failReason, dataArray, dataCount, infoArray, infoCount, selection,
                                 instanceHandle, readConditionState, queryConditionState, worker);
}

int32_t PRESPsReaderQueue_takeInstance(struct PRESPsReaderQueue *queue, PRESReturnCode_t *failReason, void ***dataArray,
                                       int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                                       const struct PRESPsReaderQueueReadSelection *selection,
                                       const struct PRESSampleInfoHandle *instanceHandle, uint32_t *readConditionState,
                                       uint32_t *queryConditionState, struct VRAKWorker *worker) noexcept
{
    return urqReadOrTakeInstance(queue, 1, failReason, dataArray, dataCount, infoArray, infoCount, selection,
                                 instanceHandle, readConditionState, queryConditionState, worker);
}

void PRESPsReaderQueue_finish(struct PRESPsReaderQueue *queue, void **infoArray, int32_t infoCount,
                              uint32_t *readConditionState, uint32_t *queryConditionState,
                              struct VRAKWorker *worker) noexcept
{
    const uint64_t filtersBefore = urqFilterCountBits(queue);
    urqPersistFinished(queue, infoArray, infoCount, worker);
    urqAcknowledgeFinished(queue, infoArray, infoCount, worker);
    UrqFinishClock clock = {queue->clock, {0, 0}, 0};
    int32_t expired = 0;
    int32_t returned = 0;
    for (int32_t i = 0; infoArray != nullptr && i < infoCount; ++i) {
        auto *loaned = static_cast<struct PRESLoanedSampleInfo *>(infoArray[i]);
        if (loaned == nullptr || loaned->owner != queue) continue;
        if (loaned->loanedSample != nullptr) {
            expired |= urqFinishSample(queue, static_cast<struct PRESPsReaderQueueSample *>(loaned->loanedSample),
                                       !expired, &clock, worker);
        }
        if (loaned->info.coherentSetInfo != nullptr) {
            VRAKFastBufferPool_returnBuffer(queue->coherentSetInfoPool, loaned->info.coherentSetInfo);
            loaned->info.coherentSetInfo = nullptr;
        }
        VRAKFastBufferPool_returnBufferInline(queue->infoPool, loaned);
        infoArray[i] = nullptr;
        ++returned;
    }
    queue->outstandingLoanCount -= returned;
    if (expired) {
        struct PRESPsReaderQueuePruneParams prune;
        memset(&prune, 0, sizeof(prune));
        prune.now = clock.now; /* read: an expired entry was met */
        prune.force = 1;
        PRESPsReaderQueue_pruneAndUpdate(queue, &prune, nullptr, nullptr, worker);
    }
    urqReportFilterChanges(queue, filtersBefore, queryConditionState);
    if (readConditionState != nullptr) *readConditionState = urqReadConditionState(queue);
}

void PRESPsReaderQueue_removeEntryFromPolled(struct PRESPsReaderQueue *queue,
                                             struct PRESPsReaderQueueEntry *entry) noexcept
{
    if (entry->removedFromPolled) return;
    if (queue->firstUnreadEntry == entry) queue->firstUnreadEntry = entry->polledNext;
    urqUnlinkPolled(queue, entry);
    if (entry->groupSampleNode.node.inlineList != nullptr && queue->virtualWriterList != nullptr) {
        PRESReaderQueueVirtualReader_removeSampleEntry(&queue->virtualWriterList->groupSampleList,
                                                       &entry->groupSampleNode);
    }
    entry->removedFromPolled = 1;
}

int32_t PRESPsReaderQueue_hasOutstandingLoans(const struct PRESPsReaderQueue *queue) noexcept
{
    return queue->outstandingLoanCount != 0 ? 1 : 0;
}
