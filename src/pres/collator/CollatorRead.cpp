/* Read, take and finish on the collator, the instances in turn, and the
 * pointer arrays.
 *
 * What a loan changes (the sample's entry e, its instance r):
 *   r->inUse, e->loanedSampleCount, s->loanCount   one more each, until finish;
 *   a NOT_READ sample turns READ: e->readSampleCount grows, with r's READ
 *     and NOT_READ entry counts and the read-condition counts following;
 *   take: the sample leaves its entry and the collator's counts at once (as
 *     a removal does) but keeps its memory until finish; an entry left
 *     without samples leaves its instance and the polled list, kept by its
 *     loans;
 *   r->loanedInReadCount and r's last-read generation counts serve the
 *     ranks, computed when the walk ends.
 * The instance becomes NOT_NEW when a sample of its current generation was
 * handed out. Finish ends the loans and does what they held back: a taken
 * sample goes back with its last loan, its entry once it holds neither
 * samples nor loans. */
#include "pres/collator/CollatorRead.h"

#include <string.h>

#include "clock/Clock.h"
#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorQueryFilter.h"
#include "pres/collator/CollatorState.h"
#include "pres/collator/Collator_impl.h"
#include "pres/participant/SampleInfo.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/ReaderQueueAppAckFinish.h"
#include "pres/readerQueue/ReaderStatePersistence.h"
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/inlineList/InlineList.h"

namespace zeph::pres::detail {
namespace {

int32_t readIsNilHandle(const struct PRESInstanceHandle *h) noexcept
{
    for (int i = 0; i < PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH; ++i) {
        if (h->keyHash[i] != 0) return 0;
    }
    return 1;
}

/* The first node of the bucket not below the key, or none. */
struct VRAKSkiplistNode *readFirstNotBelow(struct VRAKSkiplist *bucket,
                                           const struct PRESCstReaderCollatorKeyedEntry *key) noexcept
{
    struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(bucket);
    while (node != nullptr && PRESCstReaderCollator_compareKeyHash(VRAKSkiplistNode_getUserData(node), key) < 0) {
        node = VRAKSkiplistNode_getNext(node);
    }
    return node;
}

int32_t readHoldsSamples(const struct PRESCstReaderCollatorKeyedEntry *k) noexcept
{
    return k->registered != nullptr && VRAKInlineList_getSize(&k->registered->entries) > 0;
}

/* ---- Read and take ------------------------------------------------------------------------ */

/* The state of one read or take. */
struct ReadCall {
    struct PRESCstReaderCollator *c;
    const struct PRESPsReaderQueueReadSelection *sel;
    int32_t take;
    int32_t scope; /* 0 instance order, 1 commit order, 2 group order */
    void **data;
    void **infos;
    int32_t start;
    int32_t position;
    int32_t limit;
    PRESReturnCode_t returnCode;
    int32_t stop;
    int32_t failed;
    uint32_t *queryFilterChanges;
    struct VRAKWorker *worker;
    /* Group order inside a begin/end access of the calling thread: its
     * iterator, which decides which entry comes next; null otherwise. */
    struct PRESPsReaderQueueGroupSampleIterator *group;
};

inline int32_t readMatches(int32_t state, int32_t mask) noexcept { return (state & mask) != 0 ? 1 : 0; }

/* Whether s passes the call's query filter (every sample without one).
 * Only the group-order walk asks: the other walks with a filter follow the
 * filter's member lists (readByFilter). */
inline int32_t readPassesFilter(const ReadCall &x, const struct PRESCstReaderCollatorSample *s) noexcept
{
    const int32_t f = x.sel->queryFilterIndex;
    return f == -1 || ((s->queryFilterMembership >> f) & 1u) != 0;
}

inline struct PRESCstReaderCollatorEntry *readEntryOf(struct VRAKInlineListNode *n) noexcept
{
    return reinterpret_cast<struct PRESCstReaderCollatorEntry *>(n);
}

inline struct PRESCstReaderCollatorRegisteredKeyedEntry *readInstanceOf(struct VRAKInlineListNode *n) noexcept
{
    return reinterpret_cast<struct PRESCstReaderCollatorRegisteredKeyedEntry *>(n);
}

/* The quota of infos a sample draws on: samples with data on maxInfos, the
 * others on the per-instance reserve. */
inline int32_t *readQuotaOf(struct PRESCstReaderCollator *c, int32_t validData) noexcept
{
    return validData ? &c->maxInfos : &c->maxInfosInstanceReserve;
}

/* The unkeyed queue's urqReadFillFullInfo fills the same identity fields
 * from its own entry and sample records, whose fields differ and whose
 * source GUID is not tied to an unknown writer: each reader fills its own,
 * over the shared PRESSampleInfo conversions. */
void readFillIdentity(const struct PRESCstReaderCollator *c, struct PRESSampleInfo *info,
                      const struct PRESCstReaderCollatorEntry *e, const struct PRESCstReaderCollatorSample *s) noexcept
{
    const int32_t known = !guidIsZero(&e->writerGuid);
    PRESSampleInfo_setPublicationHandle(&info->publicationHandle, &e->writerGuid, known);
    /* The writer's bytes: the publication handle's (all zero, those of the
     * zero GUID, when the writer is not known). */
    const uint8_t *writerBytes = info->publicationHandle.keyHash;
    if (known) {
        PRESSampleInfo_guidToBytesLike(info->publicationVirtualGuid, &e->virtualWriterGuid, &e->writerGuid,
                                       writerBytes);
        PRESSampleInfo_guidToBytesLike(info->originalPublicationVirtualGuid, &e->orderingVirtualGuid, &e->writerGuid,
                                       writerBytes);
    } else {
        memset(info->publicationVirtualGuid, 0, 16);
        memset(info->originalPublicationVirtualGuid, 0, 16);
    }
    info->publicationSn = e->sn;
    info->receptionSn = e->receptionSn;
    info->publicationVirtualSn = s->physicalSn;
    info->originalPublicationVirtualSn = s->virtualSn;
    PRESSampleInfo_guidToBytes(info->relatedOriginalPublicationVirtualGuid, &s->relatedOriginalWriterGuid);
    info->relatedOriginalPublicationVirtualSn = s->relatedOriginalWriterSn;
    PRESSampleInfo_guidToBytesLike(info->sourceGuid, &s->sourceGuid, &e->writerGuid, writerBytes);
    PRESSampleInfo_guidToBytes(info->relatedSourceGuid, &s->relatedSourceGuid);
    PRESSampleInfo_guidToBytes(info->relatedSubscriptionGuid, &s->relatedReaderGuid);
    memcpy(info->topicQueryGuid, c->base.property.topicQueryGuid, 16);
}

void readFillInfo(const struct PRESCstReaderCollator *c, struct PRESLoanedSampleInfo *loaned,
                  const struct PRESCstReaderCollatorEntry *e, struct PRESCstReaderCollatorSample *s) noexcept
{
    struct PRESSampleInfo *info = &loaned->info;
    const struct PRESCstReaderCollatorRegisteredKeyedEntry *r = e->instance;
    /* Every field is set here (the pool's info keeps what its last loan
     * left): the ranks to 0 until the call's rank pass gives them. */
    info->sampleState = s->sampleState;
    info->viewState = r->viewState;
    info->instanceState = r->instanceState;
    if (s->hasSourceTimestamp) {
        PRESSampleInfoTime_fromNtpTime(&info->sourceTimestamp, &s->sourceTimestamp);
    } else {
        info->sourceTimestamp = {-1, 0xFFFFFFFFu};
    }
    memcpy(info->instanceHandle.keyHash, e->instanceHandle.keyHash, 16);
    info->instanceHandle.length = (uint32_t)e->instanceHandle.length;
    info->instanceHandle.valid = e->instanceHandle.kind;
    info->disposedGenerationCount = e->disposedGenerationCount;
    info->noWritersGenerationCount = e->noWritersGenerationCount;
    info->sampleRank = 0;
    info->generationRank = 0;
    info->absoluteGenerationRank = 0;
    info->validData = s->hasData ? 1 : 0;
    PRESSampleInfoTime_fromNtpTime(&info->receptionTimestamp, &e->receptionTimestamp);
    readFillIdentity(c, info, e, s);
    info->flag = (int32_t)s->vendorStatusFlags;
    info->sampleHash = ORXOsapiHash{};
    if (c->computeSampleHash) {
        memcpy(info->sampleHash.value, s->sampleHash, sizeof(s->sampleHash));
        info->sampleHash.length = (uint8_t)sizeof(s->sampleHash);
        info->sampleHash.flags = ORX_OSAPI_HASH_FLAG_COMPUTED;
    }
    info->sampleSignature = static_cast<struct PRESPsReaderQueueSampleSignature *>(e->signature);
    info->encapsulationId = e->encapsulationId;
    info->epoch =
        (int64_t)((uint64_t)(uint32_t)s->vendorParameterValues[0] << 32 | (uint32_t)s->vendorParameterValues[1]);
    info->coherentSetInfo = nullptr;
    loaned->loanedSample = s;
    loaned->owner = (void *)c;
}

/* The coherent-set record of an entry of a coherent set; a pool out of
 * records leaves the info without one. */
void readCoherentSetInfo(ReadCall &x, struct PRESSampleInfo *info, const struct PRESCstReaderCollatorEntry *e,
                         const struct PRESCstReaderCollatorSample *s) noexcept
{
    if (x.c->coherentSetInfoPool == nullptr) return;
    if (e->coherentSetSn.high == -1 && e->coherentSetSn.low == 0xFFFFFFFFu) return;
    auto *csi = static_cast<struct PRESReaderQueueCoherentSetInfo *>(
        VRAKFastBufferPool_getBufferWithSize(x.c->coherentSetInfoPool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    if (csi == nullptr) {
        PRESCstReaderCollatorLogParam(
            ORX_LOG_BIT_ERROR, x.worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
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

/* The state changes of handing s out: READ, and on take out of its entry
 * and the counts. */
void readMarkLoaned(ReadCall &x, struct PRESCstReaderCollatorEntry *e, struct PRESCstReaderCollatorSample *s) noexcept
{
    struct PRESCstReaderCollator *c = x.c;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = e->instance;
    loanSampleInQueryConditionCounts(c, r, s, x.take, x.queryFilterChanges);
    ++r->inUse;
    ++e->loanedSampleCount;
    ++s->loanCount;
    if (s->sampleState != PRES_SAMPLE_STATE_READ) {
        if (e->readSampleCount++ == 0) enterEntryCount(c, r, 0);
        if (e->readSampleCount == VRAKInlineList_getSize(&e->samples)) leaveEntryCount(c, r, 1);
        s->sampleState = PRES_SAMPLE_STATE_READ;
        if (!x.take) updateSampleInIndexManager(c, s);
    }
    if (x.take) {
        /* Detached from the entry and every count; the loan keeps it. */
        PRESCstReaderCollator_removeCollatorSample(c, nullptr, nullptr, e, s, x.queryFilterChanges, x.worker);
    }
    ++r->loanedInReadCount;
    r->lastReadDisposedGenerationCount = e->disposedGenerationCount;
    r->lastReadNoWritersGenerationCount = e->noWritersGenerationCount;
}

/* Records the sample's virtual sequence number as read for application
 * acknowledgement by the user; 0 when that fails. */
int32_t readAssertReadSn(ReadCall &x, const struct PRESCstReaderCollatorEntry *e,
                         const struct PRESCstReaderCollatorSample *s) noexcept
{
    struct PRESCstReaderCollator *c = x.c;
    if (c->base.property.acknowledgmentKind <= 1 || e->virtualWriter == nullptr || c->virtualWriterList == nullptr) {
        return 1;
    }
    if (PRESReaderQueueVirtualWriterList_assertReadSequenceNumber(
            c->virtualWriterList, static_cast<struct PRESReaderQueueVirtualWriter *>(e->virtualWriter),
            &s->virtualSn)) {
        return 1;
    }
    PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x.worker, ORX_LOG_ANY_FAILURE_s,
                             "Assert sequence number of read sample");
    return 0;
}

/* Loans s at the call's position; 0 ends the walk (infos out, or the read
 * sequence number not recorded). */
int32_t readLoan(ReadCall &x, struct PRESCstReaderCollatorEntry *e, struct PRESCstReaderCollatorSample *s) noexcept
{
    struct PRESCstReaderCollator *c = x.c;
    int32_t *quota = readQuotaOf(c, s->hasData);
    struct PRESLoanedSampleInfo *loaned = nullptr;
    if (*quota != 0) {
        loaned = static_cast<struct PRESLoanedSampleInfo *>(VRAKFastBufferPool_getBuffer(c->infoPool));
    }
    if (loaned == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, x.worker, ORX_LOG_CREATION_FAILURE_s, "info");
        x.returnCode = PRES_RETURN_OUT_OF_RESOURCES;
        return 0;
    }
    if (!readAssertReadSn(x, e, s)) {
        VRAKFastBufferPool_returnBuffer(c->infoPool, loaned);
        x.returnCode = PRES_RETURN_ERROR;
        x.failed = 1;
        return 0;
    }
    if (*quota > 0) --*quota;
    readFillInfo(c, loaned, e, s);
    readCoherentSetInfo(x, &loaned->info, e, s);
    x.infos[x.position] = loaned;
    x.data[x.position] = s->userData;
    ++x.position;
    readMarkLoaned(x, e, s);
    return 1;
}

/* After an entry: an entry a take emptied leaves its instance and the
 * polled list (kept by its loans); a fully read one moves the first-unread
 * marks past it. */
void readAfterEntry(ReadCall &x, struct PRESCstReaderCollatorEntry *e) noexcept
{
    struct PRESCstReaderCollator *c = x.c;
    const int32_t n = VRAKInlineList_getSize(&e->samples);
    if (x.take && n == 0 && !e->unlinked) {
        PRESCstReaderCollator_removeCollatorEntry(c, nullptr, nullptr, e, x.queryFilterChanges, 0, x.worker);
        return;
    }
    if (e->unlinked || e->readSampleCount < n) return;
    markGroupSampleRead(c, e);
    if (c->firstUnreadEntry == e) c->firstUnreadEntry = e->nextInCollator;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = e->instance;
    if (r != nullptr && r->firstUnreadEntry == e) r->firstUnreadEntry = readEntryOf(e->node.next);
}

/* Loans the samples of e, from the first one on, that match the masks
 * until the slots are full; *stop is the sample the walk stopped before
 * (none: the entry's end). 0 ends the walk. */
int32_t readEntrySamples(ReadCall &x, struct PRESCstReaderCollatorEntry *e, struct VRAKInlineListNode **stop) noexcept
{
    const struct PRESCstReaderCollatorRegisteredKeyedEntry *r = e->instance;
    *stop = nullptr;
    if (r == nullptr || !readMatches(r->viewState, x.sel->viewStateMask) ||
        !readMatches(r->instanceState, x.sel->instanceStateMask)) {
        return 1;
    }
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples);
    while (n != nullptr && x.position < x.limit) {
        struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
        struct PRESCstReaderCollatorSample *s = sampleOf(n);
        if (readMatches(s->sampleState, x.sel->sampleStateMask) && readPassesFilter(x, s) && !readLoan(x, e, s)) {
            *stop = n;
            return 0;
        }
        n = next;
    }
    *stop = n;
    return 1;
}

/* Walks the samples of one entry that match the masks; 0 ends the walk. */
int32_t readEntry(ReadCall &x, struct PRESCstReaderCollatorEntry *e) noexcept
{
    struct VRAKInlineListNode *stop = nullptr;
    const int32_t going = readEntrySamples(x, e, &stop);
    readAfterEntry(x, e);
    return going;
}

/* The first entry of an instance the walk visits. */
struct PRESCstReaderCollatorEntry *readFirstEntryOf(const ReadCall &x,
                                                    struct PRESCstReaderCollatorRegisteredKeyedEntry *r) noexcept
{
    if (x.sel->sampleStateMask == PRES_SAMPLE_STATE_NOT_READ) return r->firstUnreadEntry;
    return readEntryOf(VRAKInlineList_getFirst(&r->entries));
}

/* The entries of one instance from the first the walk visits; 0 ends the
 * walk. */
int32_t readInstanceEntries(ReadCall &x, struct PRESCstReaderCollatorRegisteredKeyedEntry *r) noexcept
{
    struct PRESCstReaderCollatorEntry *e = readFirstEntryOf(x, r);
    while (e != nullptr && x.position < x.limit) {
        struct PRESCstReaderCollatorEntry *next = readEntryOf(e->node.next);
        if (!readEntry(x, e)) return 0;
        e = next;
    }
    return 1;
}

/* Instance order: every instance of the non-empty list in turn. */
void readByInstance(ReadCall &x) noexcept
{
    struct PRESCstReaderCollator *c = x.c;
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&c->nonEmptyInstanceList);
    while (n != nullptr && x.position < x.limit) {
        struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
        struct PRESCstReaderCollatorRegisteredKeyedEntry *r = readInstanceOf(n);
        if (VRAKInlineList_getSize(&r->entries) == 0) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x.worker, ORX_LOG_ANY_s, "unexpected empty instance");
            VRAKInlineList_removeNodeEA(&c->nonEmptyInstanceList, &r->node);
            return;
        }
        if (!readInstanceEntries(x, r)) return;
        n = next;
    }
}

/* Commit order: the polled list. */
void readByCommit(ReadCall &x) noexcept
{
    struct PRESCstReaderCollator *c = x.c;
    struct PRESCstReaderCollatorEntry *e =
        x.sel->sampleStateMask == PRES_SAMPLE_STATE_NOT_READ ? c->firstUnreadEntry : c->firstEntry;
    while (e != nullptr && x.position < x.limit) {
        struct PRESCstReaderCollatorEntry *next = e->nextInCollator;
        if (!readEntry(x, e)) return;
        e = next;
    }
}

/* ---- Query-filter members ----------------------------------------------------------- */

/* Loans member sample s when it and its instance match the masks; 0 ends
 * the walk. */
int32_t readMember(ReadCall &x, struct PRESCstReaderCollatorSample *s) noexcept
{
    struct PRESCstReaderCollatorEntry *e = s->entry;
    const struct PRESCstReaderCollatorRegisteredKeyedEntry *r = e->instance;
    if (r == nullptr || !readMatches(s->sampleState, x.sel->sampleStateMask) ||
        !readMatches(r->viewState, x.sel->viewStateMask) || !readMatches(r->instanceState, x.sel->instanceStateMask)) {
        return 1;
    }
    if (!readLoan(x, e, s)) return 0;
    readAfterEntry(x, e);
    return 1;
}

/* A chain of sample member nodes from first on, the samples of instance
 * only (none: all). The next node is noted before a sample is loaned: a
 * take gives back the taken sample's node only. 0 ends the walk. */
int32_t readMemberChain(ReadCall &x, void *first, const struct PRESCstReaderCollatorRegisteredKeyedEntry *only) noexcept
{
    auto *n = static_cast<struct PRESCstReaderCollatorSampleFilterMemberNode *>(first);
    while (n != nullptr && x.position < x.limit) {
        struct PRESCstReaderCollatorSampleFilterMemberNode *next = n->next;
        if ((only == nullptr || n->sample->entry->instance == only) && !readMember(x, n->sample)) return 0;
        n = next;
    }
    return 1;
}

/* A filtered read outside group order walks the filter's member lists:
 * its own sample chain when it keeps one (ordered access beyond the
 * instance), else its instance member nodes in the order the instances
 * joined, each with its samples in the order they joined. With an instance
 * (only), that instance's members. */
void readByFilter(ReadCall &x, const struct PRESCstReaderCollatorRegisteredKeyedEntry *only) noexcept
{
    struct PRESCstReaderCollator *c = x.c;
    const int32_t slot = x.sel->queryFilterIndex;
    if (c->queryFilters == nullptr) return; /* no filter was ever added: no members */
    const auto *f =
        static_cast<const struct PRESCstReaderCollatorQueryConditionContentFilterEntry *>(c->queryFilters) + slot;
    if (queryFilterChainsSamples(c)) {
        readMemberChain(x, f->firstMember, only);
        return;
    }
    if (only != nullptr) {
        const auto *counters =
            static_cast<const struct PRESCstReaderCollatorFilteredSampleCounters *>(only->filteredSampleCounters);
        const auto *node = counters != nullptr
                               ? static_cast<const struct PRESCstReaderCollatorInstanceFilterMemberNode *>(
                                     counters[slot].instanceMemberNode)
                               : nullptr;
        if (node != nullptr) readMemberChain(x, node->firstMember, nullptr);
        return;
    }
    auto *n = static_cast<struct PRESCstReaderCollatorInstanceFilterMemberNode *>(f->firstMember);
    while (n != nullptr && x.position < x.limit) {
        struct PRESCstReaderCollatorInstanceFilterMemberNode *next = n->next;
        if (!readMemberChain(x, n->firstMember, nullptr)) return;
        n = next;
    }
}

/* ---- Group order ------------------------------------------------------------------- */

/* The commit-order number of the entry at node (one of a collator's). */
void readGroupSn(struct VRAKSequenceNumber *sn, const struct PRESReaderQueueGroupSampleNode *node) noexcept
{
    *sn = static_cast<const struct PRESCstReaderCollatorEntry *>(node->entry)->receptionSn;
}

/* The start of a group-order walk: 1 to go on (x.group set inside a
 * begin/end access of the calling thread, else null for the commit order),
 * 0 when nothing is to be read (the iterator rests on no sample matching the
 * masks, or on another reader's), -1 when the thread's iterator cannot be
 * made. */
int32_t readGroupStart(ReadCall &x) noexcept
{
    struct PRESCstReaderCollator *c = x.c;
    if (c->virtualWriterList == nullptr) return 1;
    if (!PRESReaderQueueGroupSampleList_startRead(&c->virtualWriterList->groupSampleList, &x.group, x.worker,
                                                  x.sel->sampleStateMask, x.sel->viewStateMask,
                                                  x.sel->instanceStateMask)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x.worker, ORX_LOG_CREATION_FAILURE_s, "group sample iterator");
        return -1;
    }
    return x.group == nullptr ? 1 : PRESPsReaderQueueGroupSampleIterator_isOnQueue(x.group, c);
}

/* 1 when a sample from n on matches the sample mask. */
int32_t readGroupCandidateFrom(const ReadCall &x, struct VRAKInlineListNode *n) noexcept
{
    for (; n != nullptr; n = VRAKInlineListNode_getNext(n)) {
        if (readMatches(sampleOf(n)->sampleState, x.sel->sampleStateMask) && readPassesFilter(x, sampleOf(n))) return 1;
    }
    return 0;
}

/* One entry in group order: an entry the iterator already passed is
 * skipped; the one it stands on has its matching samples loaned, and the
 * iterator moves past it once none is left to hand out (a read cut short by
 * the slots continues with the rest of the entry). 0 ends the walk: the
 * iterator left this reader's samples, or a loan failed. */
int32_t readGroupEntry(ReadCall &x, struct PRESCstReaderCollatorEntry *e) noexcept
{
    const int32_t reach =
        PRESPsReaderQueueGroupSampleIterator_reachEntry(x.group, x.c, e, &e->receptionSn, readGroupSn);
    if (reach <= 0) return reach == 0 ? 1 : 0;
    struct VRAKInlineListNode *stop = nullptr;
    const int32_t going = readEntrySamples(x, e, &stop);
    const struct PRESCstReaderCollatorRegisteredKeyedEntry *r = e->instance;
    const int32_t instanceMatches = r != nullptr && readMatches(r->viewState, x.sel->viewStateMask) &&
                                    readMatches(r->instanceState, x.sel->instanceStateMask);
    if (going && (!instanceMatches || !readGroupCandidateFrom(x, stop))) {
        PRESPsReaderQueueGroupSampleIterator_next(x.group); /* the entry is done */
    }
    readAfterEntry(x, e);
    return going && PRESPsReaderQueueGroupSampleIterator_isOnQueue(x.group, x.c);
}

/* Group order: from the iterator's entry along the polled list while the
 * iterator stays on this reader's samples. */
void readByGroup(ReadCall &x) noexcept
{
    auto *e = static_cast<struct PRESCstReaderCollatorEntry *>(x.group->current->entry);
    while (e != nullptr && x.position < x.limit) {
        struct PRESCstReaderCollatorEntry *next = e->nextInCollator;
        if (!readGroupEntry(x, e)) return;
        e = next;
    }
}

/* Group order through a filter: the filter's own sample chain (ordered
 * access beyond the instance always keeps one) gives the entries, each
 * handled as in readGroupEntry; the iterator passes this reader's
 * entries without members on its way. An entry's members sit next to one
 * another in the chain (its samples are evaluated together), so the next
 * node of another entry is noted before the entry is handled: a take gives
 * back the nodes of that entry only. */
void readByGroupFilter(ReadCall &x) noexcept
{
    if (x.c->queryFilters == nullptr) return; /* no filter was ever added: no members */
    const auto *f =
        static_cast<const struct PRESCstReaderCollatorQueryConditionContentFilterEntry *>(x.c->queryFilters) +
        x.sel->queryFilterIndex;
    auto *n = static_cast<struct PRESCstReaderCollatorSampleFilterMemberNode *>(f->firstMember);
    while (n != nullptr && x.position < x.limit) {
        struct PRESCstReaderCollatorEntry *e = n->sample->entry;
        struct PRESCstReaderCollatorSampleFilterMemberNode *next = n->next;
        while (next != nullptr && next->sample->entry == e) next = next->next;
        if (!readGroupEntry(x, e)) return;
        n = next;
    }
}

/* The samples an index condition matches, in index order. 0 when the array
 * of matches could not be had. */
int32_t readByIndex(ReadCall &x, struct PRESPsIndexCondition *condition) noexcept
{
    struct PRESCstReaderCollator *c = x.c;
    auto **matches = static_cast<void **>(
        VRAKFastBufferPool_getBufferWithSize(c->ptrArrayPool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    if (matches == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, x.worker, ORX_LOG_CREATION_FAILURE_s,
                                 "reader queue sample array");
        return 0;
    }
    int32_t count = 0;
    PRESReaderQueueIndexCondition_getMatchingSamples(condition->index, matches, &count, x.limit - x.start, condition);
    if (count > 0 && matches[0] == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x.worker, ORX_LOG_ANY_FAILURE_s,
                                 "index has non-zero size but no samples");
        x.returnCode = PRES_RETURN_NOT_FOUND;
        x.stop = 1;
    }
    for (int32_t i = 0; !x.stop && i < count && x.position < x.limit; ++i) {
        auto *s = static_cast<struct PRESCstReaderCollatorSample *>(matches[i]);
        if (s == nullptr || s->detached) continue;
        struct PRESCstReaderCollatorEntry *e = s->entry;
        const struct PRESCstReaderCollatorRegisteredKeyedEntry *r = e->instance;
        if (r == nullptr || !readMatches(s->sampleState, x.sel->sampleStateMask) ||
            !readMatches(r->viewState, x.sel->viewStateMask) ||
            !readMatches(r->instanceState, x.sel->instanceStateMask)) {
            continue;
        }
        if (!readLoan(x, e, s)) break;
        readAfterEntry(x, e);
    }
    VRAKFastBufferPool_returnBuffer(c->ptrArrayPool, matches);
    return 1;
}

/* The ranks of the samples loaned by this call, in slot order; an instance
 * whose current generation was handed out becomes NOT_NEW. */
void readRanks(ReadCall &x) noexcept
{
    struct PRESCstReaderCollator *c = x.c;
    for (int32_t i = x.start; i < x.position; ++i) {
        auto *loaned = static_cast<struct PRESLoanedSampleInfo *>(x.infos[i]);
        struct PRESSampleInfo *info = &loaned->info;
        struct PRESCstReaderCollatorRegisteredKeyedEntry *r =
            static_cast<struct PRESCstReaderCollatorSample *>(loaned->loanedSample)->entry->instance;
        const int32_t generation = info->disposedGenerationCount + info->noWritersGenerationCount;
        info->sampleRank = --r->loanedInReadCount;
        info->generationRank = r->lastReadDisposedGenerationCount + r->lastReadNoWritersGenerationCount - generation;
        info->absoluteGenerationRank = r->disposedGenerationCount + r->noWritersGenerationCount - generation;
        if (info->absoluteGenerationRank == 0 && r->viewState != PRES_VIEW_STATE_NOT_NEW) {
            PRESCstReaderCollator_changeInstanceState(c, r, PRES_VIEW_STATE_NOT_NEW, r->instanceState,
                                                      x.queryFilterChanges, nullptr, "readOrTake exit ->NOT_NEW",
                                                      x.worker);
            if (c->indexManager != nullptr) PRESCstReaderCollator_updateInstanceInIndexManager(c, r);
        }
    }
}

/* The number of slots: the maximum, the samples there are and the per-read
 * maximum, whichever is smallest. */
int32_t readLimit(const struct PRESCstReaderCollator *c, int32_t maxSamples, int32_t start) noexcept
{
    int64_t limit = (int64_t)start + c->entryListSampleCount;
    if (maxSamples >= 0 && maxSamples < limit) limit = maxSamples;
    const int32_t perRead = c->childProperty.maxSamplesPerRead > 0 ? c->childProperty.maxSamplesPerRead : 1;
    if (perRead < limit) limit = perRead;
    return (int32_t)limit;
}

/* Null arrays from the pointer-array pool (count 0). */
int32_t readArrays(ReadCall &x, void ***dataArray, int32_t *dataCount, void ***infoArray, int32_t *infoCount) noexcept
{
    const char *missing = "";
    if ((*dataArray == nullptr || *infoArray == nullptr) &&
        !PRESReaderQueue_takeReadArrays(x.c->ptrArrayPool, dataArray, dataCount, infoArray, infoCount, &missing)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, x.worker, ORX_LOG_CREATION_FAILURE_s, missing);
        return 0;
    }
    x.data = *dataArray;
    x.infos = *infoArray;
    return 1;
}

/* Nothing to select: a maximum of 0, a filter not in use. */
int32_t readNothing(const struct PRESCstReaderCollator *c, const struct PRESPsReaderQueueReadSelection *sel) noexcept
{
    if (sel->maxSamples == 0) return 1;
    const int32_t f = sel->queryFilterIndex;
    if (f == -1) return 0;
    return f < 0 || f >= 32 || f >= c->childProperty.maxQueryConditionFilters ||
           !((c->activeQueryFilterMask >> f) & 1u);
}

/* The walk order of the call. */
int32_t readScope(const struct PRESCstReaderCollator *c, const struct PRESPsReaderQueueReadSelection *sel,
                  const struct PRESInstanceHandle *handle) noexcept
{
    const struct PRESCstReaderCollatorChildProperty *p = &c->childProperty;
    const int32_t filtered = sel->queryFilterIndex != -1;
    int32_t scope = ((handle == nullptr || filtered) && p->accessOrdered) ? p->accessScope : 0;
    if (scope == 0 && c->entryListSampleCount == 1 && !filtered) scope = 1;
    if (sel->indexCondition != nullptr) scope = 1;
    if (scope == 0 && p->readInCommitOrder) scope = 1;
    if (scope == PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE) return 0;
    return scope >= PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP ? 2 : 1;
}

/* The one instance of an instance read; none (logged, status set) when the
 * handle names no registered instance. */
struct PRESCstReaderCollatorRegisteredKeyedEntry *readFindInstance(ReadCall &x, const struct PRESInstanceHandle *handle,
                                                                   PRESReturnCode_t *instanceStatus) noexcept
{
    struct PRESCstReaderCollatorKeyedEntry *k = PRESCstReaderCollator_findInstance(x.c, handle);
    if (k == nullptr || k->registered == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, x.worker, ORX_LOG_ANY_s, "no such instance");
        if (instanceStatus != nullptr) *instanceStatus = PRES_RETURN_NO_INSTANCE;
        return nullptr;
    }
    return k->registered;
}

/* The walk itself, into arrays the call already has; 0 on failure. */
int32_t readWalk(ReadCall &x, const struct PRESInstanceHandle *handle, PRESReturnCode_t *instanceStatus) noexcept
{
    if (handle != nullptr) {
        struct PRESCstReaderCollatorRegisteredKeyedEntry *r = readFindInstance(x, handle, instanceStatus);
        if (r == nullptr) return 0;
        if (x.sel->queryFilterIndex != -1) {
            readByFilter(x, r);
        } else {
            readInstanceEntries(x, r);
        }
        return 1;
    }
    if (x.sel->indexCondition != nullptr) return readByIndex(x, x.sel->indexCondition);
    if (x.scope == 2) {
        const int32_t start = readGroupStart(x);
        if (start < 0) return 0;
        if (start == 0) return 1;
    }
    if (x.group != nullptr && x.sel->queryFilterIndex != -1 && queryFilterChainsSamples(x.c)) {
        readByGroupFilter(x);
    } else if (x.group != nullptr) {
        readByGroup(x);
    } else if (x.sel->queryFilterIndex != -1) {
        readByFilter(x, nullptr);
    } else if (x.scope == 0) {
        readByInstance(x);
    } else {
        readByCommit(x);
    }
    return 1;
}

/* ---- Finish ---------------------------------------------------------------------------- */

/* The state of one finish: the time is read once, at the first entry with
 * an expiration time. */
struct FinishCall {
    struct PRESCstReaderCollator *c;
    int32_t haveNow;
    struct ORXNtpTime now;
    uint32_t *queryFilterChanges;
    struct VRAKWorker *worker;
};

int32_t finishExpired(FinishCall &x, const struct PRESCstReaderCollatorEntry *e) noexcept
{
    if (ORXNtpTime_isInfinite(&e->expirationTime)) return 0;
    if (!x.haveNow) {
        if (x.c->clock == nullptr || !ORXClock_getTime(x.c->clock, &x.now)) return 0;
        x.haveNow = 1;
    }
    return ORXNtpTime_compare(&e->expirationTime, &x.now) <= 0 ? 1 : 0;
}

/* Ends one loan of s and does what the loan held back. */
void finishSample(FinishCall &x, struct PRESCstReaderCollatorSample *s) noexcept
{
    struct PRESCstReaderCollator *c = x.c;
    struct PRESCstReaderCollatorEntry *e = s->entry;
    --s->loanCount;
    --e->loanedSampleCount;
    if (e->instance != nullptr) --e->instance->inUse;
    if (!s->detached && !e->unlinked) {
        if (!finishExpired(x, e)) return;
        PRESCstReaderCollator_removeCollatorSample(c, nullptr, nullptr, e, s, x.queryFilterChanges, x.worker);
        if (VRAKInlineList_getSize(&e->samples) == 0) {
            PRESCstReaderCollator_removeCollatorEntry(c, nullptr, nullptr, e, x.queryFilterChanges, 0, x.worker);
        }
        return;
    }
    if (s->loanCount != 0) return;
    if (!s->detached) {
        /* Still in an unlinked entry: the removal gives it back at once. */
        PRESCstReaderCollator_removeCollatorSample(c, nullptr, nullptr, e, s, x.queryFilterChanges, x.worker);
    } else {
        returnDetachedSample(c, nullptr, e, s, x.worker);
    }
    /* The last loan of a taken entry: the entry goes, and, when the reader
     * purges taken instances, with it an instance left disposed or without
     * writers and without samples, as the autopurge delays say. */
    if (VRAKInlineList_getSize(&e->samples) == 0 && e->loanedSampleCount == 0) {
        PRESCstReaderCollator_removeCollatorEntry(c, nullptr, nullptr, e, x.queryFilterChanges,
                                                  c->childProperty.purgeTakenInstances != 0 ? 1 : 0, x.worker);
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESCstReaderCollator_readOrTake(struct PRESCstReaderCollator *collator, PRESReturnCode_t *returnCode,
                                         PRESReturnCode_t *instanceStatus, void ***dataArray, int32_t *dataCount,
                                         void ***infoArray, int32_t *infoCount,
                                         const struct PRESPsReaderQueueReadSelection *selection,
                                         const struct PRESInstanceHandle *handle, uint32_t *readConditionStateMask,
                                         uint32_t *queryFilterChanges, int32_t take, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(collator, worker);
    ReadCall x = {};
    x.c = collator;
    x.sel = selection;
    x.take = take ? 1 : 0;
    x.returnCode = PRES_RETURN_OK;
    x.queryFilterChanges = queryFilterChanges;
    x.worker = worker;
    int32_t ok = 1;
    const int32_t hadData = *dataArray != nullptr;
    const int32_t hadInfos = *infoArray != nullptr;
    if (instanceStatus != nullptr) *instanceStatus = PRES_RETURN_ERROR;
    if (readNothing(collator, selection)) goto done;
    x.start = hadData ? *dataCount : 0;
    x.limit = readLimit(collator, selection->maxSamples, x.start);
    if (x.limit <= x.start && handle == nullptr) goto done;
    if (!readArrays(x, dataArray, dataCount, infoArray, infoCount)) {
        ok = 0;
        goto done;
    }
    x.start = *dataCount;
    x.position = x.start;
    x.limit = readLimit(collator, selection->maxSamples, x.start);
    x.scope = readScope(collator, selection, handle);
    ok = readWalk(x, handle, instanceStatus);
    readRanks(x);
    collator->outstandingLoanCount += x.position - x.start;
    *dataCount = x.position;
    *infoCount = x.position;
    if (x.failed && x.position == x.start) ok = 0;
    if (x.position == 0)
        PRESReaderQueue_returnTakenReadArrays(collator->ptrArrayPool, hadData, dataArray, hadInfos, infoArray);
done:
    if (returnCode != nullptr) *returnCode = ok ? x.returnCode : PRES_RETURN_ERROR;
    if (readConditionStateMask != nullptr) *readConditionStateMask = collator->readConditionStateMask;
    return ok;
}

int32_t PRESCstReaderCollator_read(struct PRESCstReaderCollator *collator, PRESReturnCode_t *returnCode,
                                   void ***dataArray, int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                                   const struct PRESPsReaderQueueReadSelection *selection,
                                   uint32_t *readConditionStateMask, uint32_t *queryFilterChanges,
                                   struct VRAKWorker *worker) noexcept
{
    return PRESCstReaderCollator_readOrTake(collator, returnCode, nullptr, dataArray, dataCount, infoArray, infoCount,
                                            selection, nullptr, readConditionStateMask, queryFilterChanges, 0, worker);
}

int32_t PRESCstReaderCollator_take(struct PRESCstReaderCollator *collator, PRESReturnCode_t *returnCode,
                                   void ***dataArray, int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                                   const struct PRESPsReaderQueueReadSelection *selection,
                                   uint32_t *readConditionStateMask, uint32_t *queryFilterChanges,
                                   struct VRAKWorker *worker) noexcept
{
    return PRESCstReaderCollator_readOrTake(collator, returnCode, nullptr, dataArray, dataCount, infoArray, infoCount,
                                            selection, nullptr, readConditionStateMask, queryFilterChanges, 1, worker);
}

namespace {

int32_t readInstanceVariant(struct PRESCstReaderCollator *collator, PRESReturnCode_t *returnCode,
                            PRESReturnCode_t *instanceStatus, void ***dataArray, int32_t *dataCount, void ***infoArray,
                            int32_t *infoCount, const struct PRESPsReaderQueueReadSelection *selection,
                            const struct PRESInstanceHandle *handle, uint32_t *readConditionStateMask,
                            uint32_t *queryFilterChanges, int32_t take, struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueueReadSelection withoutIndex = *selection;
    withoutIndex.indexCondition = nullptr;
    return PRESCstReaderCollator_readOrTake(collator, returnCode, instanceStatus, dataArray, dataCount, infoArray,
                                            infoCount, &withoutIndex, handle, readConditionStateMask,
                                            queryFilterChanges, take, worker);
}

} // namespace

int32_t PRESCstReaderCollator_readInstance(struct PRESCstReaderCollator *collator, PRESReturnCode_t *returnCode,
                                           PRESReturnCode_t *instanceStatus, void ***dataArray, int32_t *dataCount,
                                           void ***infoArray, int32_t *infoCount,
                                           const struct PRESPsReaderQueueReadSelection *selection,
                                           const struct PRESInstanceHandle *handle, uint32_t *readConditionStateMask,
                                           uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    return readInstanceVariant(collator, returnCode, instanceStatus, dataArray, dataCount, infoArray, infoCount,
                               selection, handle, readConditionStateMask, queryFilterChanges, 0, worker);
}

int32_t PRESCstReaderCollator_takeInstance(struct PRESCstReaderCollator *collator, PRESReturnCode_t *returnCode,
                                           PRESReturnCode_t *instanceStatus, void ***dataArray, int32_t *dataCount,
                                           void ***infoArray, int32_t *infoCount,
                                           const struct PRESPsReaderQueueReadSelection *selection,
                                           const struct PRESInstanceHandle *handle, uint32_t *readConditionStateMask,
                                           uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    return readInstanceVariant(collator, returnCode, instanceStatus, dataArray, dataCount, infoArray, infoCount,
                               selection, handle, readConditionStateMask, queryFilterChanges, 1, worker);
}

namespace {

/* Copies the one loaned sample and its info out; 0 (logged) on failure. */
int32_t readCopyOut(struct PRESCstReaderCollator *c, void *sample, struct PRESSampleInfo *info, void *data,
                    const struct PRESLoanedSampleInfo *loaned, struct VRAKWorker *worker) noexcept
{
    if (loaned->info.validData) {
        const struct PRESTypePlugin *plugin = c->base.typePlugin;
        if (plugin->copySample == nullptr || !plugin->copySample(c->typePluginEndpointData, sample, data)) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s, "copy Sample");
            return 0;
        }
    }
    if (PRESSampleInfo_copy(info, &loaned->info) == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s, "copy SampleInfo");
        return 0;
    }
    return 1;
}

} // namespace

int32_t PRESCstReaderCollator_readOrTakeNextSample(struct PRESCstReaderCollator *collator, int32_t *found, void *sample,
                                                   struct PRESSampleInfo *info, int32_t take,
                                                   uint32_t *readConditionStateMask, uint32_t *queryFilterChanges,
                                                   struct VRAKWorker *worker) noexcept
{
    if (found != nullptr) *found = 0;
    void **data = nullptr;
    void **infos = nullptr;
    int32_t dataCount = 0;
    int32_t infoCount = 0;
    PRESReturnCode_t returnCode = PRES_RETURN_OK;
    const struct PRESPsReaderQueueReadSelection next = {1,       PRES_SAMPLE_STATE_NOT_READ, -1, -1, -1,
                                                        nullptr, PRES_READ_INFO_ALL};
    int32_t ok =
        PRESCstReaderCollator_readOrTake(collator, &returnCode, nullptr, &data, &dataCount, &infos, &infoCount, &next,
                                         nullptr, readConditionStateMask, queryFilterChanges, take, worker);
    if (ok && returnCode == PRES_RETURN_OUT_OF_RESOURCES) ok = 0;
    if (ok && infoCount > 0) {
        ok = readCopyOut(collator, sample, info, data[0], static_cast<struct PRESLoanedSampleInfo *>(infos[0]), worker);
        if (ok && found != nullptr) *found = 1;
    }
    if (infoCount > 0) {
        PRESCstReaderCollator_finish(collator, infos, infoCount, readConditionStateMask, queryFilterChanges, worker);
    }
    PRESCstReaderCollator_returnSampleArrays(collator, &infos, &data);
    return ok;
}

int32_t PRESCstReaderCollator_readNextSample(struct PRESCstReaderCollator *collator, int32_t *found, void *sample,
                                             struct PRESSampleInfo *info, uint32_t *readConditionStateMask,
                                             uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    return PRESCstReaderCollator_readOrTakeNextSample(collator, found, sample, info, 0, readConditionStateMask,
                                                      queryFilterChanges, worker);
}

int32_t PRESCstReaderCollator_takeNextSample(struct PRESCstReaderCollator *collator, int32_t *found, void *sample,
                                             struct PRESSampleInfo *info, uint32_t *readConditionStateMask,
                                             uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    return PRESCstReaderCollator_readOrTakeNextSample(collator, found, sample, info, 1, readConditionStateMask,
                                                      queryFilterChanges, worker);
}

int32_t PRESCstReaderCollator_getSampleArrays(struct PRESCstReaderCollator *collator, void ***infoArray,
                                              void ***dataArray) noexcept
{
    assertAreaHeld(collator);
    *infoArray = nullptr;
    *dataArray = nullptr;
    *dataArray = static_cast<void **>(VRAKFastBufferPool_getBuffer(collator->ptrArrayPool));
    if (*dataArray == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, nullptr, ORX_LOG_CREATION_FAILURE_s, "data array");
        return 0;
    }
    *infoArray = static_cast<void **>(VRAKFastBufferPool_getBuffer(collator->ptrArrayPool));
    if (*infoArray == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, nullptr, ORX_LOG_CREATION_FAILURE_s, "info array");
        VRAKFastBufferPool_returnBuffer(collator->ptrArrayPool, *dataArray);
        *dataArray = nullptr;
        return 0;
    }
    return 1;
}

void PRESCstReaderCollator_returnSampleArrays(struct PRESCstReaderCollator *collator, void ***infoArray,
                                              void ***dataArray) noexcept
{
    assertAreaHeld(collator);
    if (*infoArray != nullptr) VRAKFastBufferPool_returnBufferInline(collator->ptrArrayPool, *infoArray);
    if (*dataArray != nullptr) VRAKFastBufferPool_returnBufferInline(collator->ptrArrayPool, *dataArray);
    *infoArray = nullptr;
    *dataArray = nullptr;
}

void PRESCstReaderCollator_getNextInstanceHandle(struct PRESCstReaderCollator *collator,
                                                 struct PRESInstanceHandle *next,
                                                 const struct PRESInstanceHandle *given) noexcept
{
    assertAreaHeld(collator);
    memset(next, 0, sizeof(*next));
    next->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    const struct VRAKHashedSkiplist *list = collator->keyedList;
    if (list == nullptr || given == nullptr) return;
    struct PRESCstReaderCollatorKeyedEntry key;
    memset(&key, 0, sizeof(key));
    memcpy(key.keyHash, given->keyHash, sizeof(key.keyHash));
    key.keyHashLength = clampHashLength(given->length);
    int32_t bucket = VRAKHashedSkiplist_getBucketIndexInline(list, &key);
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(list->buckets[bucket], &key);
    if (node != nullptr && !readIsNilHandle(given)) {
        node = VRAKSkiplistNode_getNext(node);
    } else if (node == nullptr) {
        node = readFirstNotBelow(list->buckets[bucket], &key);
    }
    for (;;) {
        while (node == nullptr) {
            if (++bucket >= list->bucketCount) return;
            node = VRAKSkiplist_getFirstNode(list->buckets[bucket]);
        }
        const auto *k = static_cast<const struct PRESCstReaderCollatorKeyedEntry *>(VRAKSkiplistNode_getUserData(node));
        if (readHoldsSamples(k)) {
            memcpy(next->keyHash, k->keyHash, sizeof(next->keyHash));
            next->length = k->keyHashLength;
            next->kind = collatorKind(collator);
            return;
        }
        node = VRAKSkiplistNode_getNext(node);
    }
}

namespace zeph::pres::detail {
namespace {

/* With durable reader state and protocol acknowledgement, what the
 * application was handed is stored before the loans end: the sample's
 * virtual number, and each further number it settles (its
 * acknowledgement records), each sample once. */
void finishPersistReads(struct PRESCstReaderCollator *c, void **infoArray, int32_t infoCount,
                        struct VRAKWorker *worker) noexcept
{
    if (c->virtualWriterList == nullptr || c->virtualReader == nullptr || c->virtualReader->odbcState == nullptr ||
        c->base.property.acknowledgmentKind != 0) {
        return;
    }
    for (int32_t i = 0; infoArray != nullptr && i < infoCount; ++i) {
        auto *loaned = static_cast<struct PRESLoanedSampleInfo *>(infoArray[i]);
        if (loaned == nullptr || loaned->owner != c || loaned->loanedSample == nullptr) continue;
        auto *s = static_cast<struct PRESCstReaderCollatorSample *>(loaned->loanedSample);
        const struct PRESCstReaderCollatorEntry *e = s->entry;
        if (s->persisted || e == nullptr || (s->virtualSn.high == -1 && s->virtualSn.low == 0xFFFFFFFFu)) continue;
        const struct PRESCstReaderCollatorKeyedEntry *k = e->instance != nullptr ? e->instance->keyedEntry : nullptr;
        const uint8_t *keyHash = k != nullptr ? k->keyHash : e->instanceHandle.keyHash;
        const int32_t keyHashLength = k != nullptr ? k->keyHashLength : e->instanceHandle.length;
        PRESCstReaderCollator_persistReadMark(
            c, static_cast<struct PRESReaderQueueVirtualWriter *>(e->virtualWriter),
            static_cast<struct PRESCstReaderCollatorInstanceVirtualWriterEntry *>(e->instanceVirtualWriterEntry),
            keyHash, keyHashLength, &s->virtualSn, worker);
        for (int32_t r = 0; r < s->ackRecordCount; ++r) {
            const struct PRESCstReaderCollatorAckRecord *record = &s->ackRecords[r];
            PRESCstReaderCollator_persistReadMark(
                c, static_cast<struct PRESReaderQueueVirtualWriter *>(record->virtualWriter),
                static_cast<struct PRESCstReaderCollatorInstanceVirtualWriterEntry *>(
                    record->instanceVirtualWriterEntry),
                keyHash, keyHashLength, &record->sn, worker);
        }
        s->persisted = 1;
    }
}

/* Writes the durable row of a virtual writer whose acknowledged numbers a
 * finish changed. */
void finishPersistAcknowledged(struct PRESCstReaderCollator *c, struct PRESReaderQueueVirtualWriter *vw,
                               struct VRAKWorker *worker) noexcept
{
    if (!PRESReaderStatePersistence_persistVirtualWriter(c->virtualReader->odbcState, vw, 1)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_s, "error persisting virtual writer");
    }
}

/* Automatic application acknowledgement of the samples handed back (see
 * ReaderQueueAppAckFinish.h). */
void finishAcknowledge(struct PRESCstReaderCollator *c, void **infoArray, int32_t infoCount,
                       struct VRAKWorker *worker) noexcept
{
    if (c->base.property.acknowledgmentKind != PRES_ACK_KIND_APPLICATION_AUTO || c->virtualWriterList == nullptr ||
        infoArray == nullptr) {
        return;
    }
    const bool durable = c->virtualReader != nullptr && c->virtualReader->odbcState != nullptr;
    appAckFinishLoaned<struct PRESCstReaderCollatorSample>(
        c, infoArray, infoCount, durable,
        [](struct PRESCstReaderCollatorSample *s) {
            return s->entry != nullptr ? static_cast<struct PRESReaderQueueVirtualWriter *>(s->entry->virtualWriter)
                                       : nullptr;
        },
        [c, worker](struct PRESReaderQueueVirtualWriter *vw, const struct VRAKSequenceNumber *sn) {
            if (PRESCstReaderCollator_acknowledgeVirtualSample(c, nullptr, vw, nullptr, sn, nullptr, 0, worker)) {
                return true;
            }
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_s, "error acknowledging sample");
            return false;
        },
        [c, worker](struct PRESReaderQueueVirtualWriter *vw) { finishPersistAcknowledged(c, vw, worker); });
}

} // namespace
} // namespace zeph::pres::detail

void PRESCstReaderCollator_finish(struct PRESCstReaderCollator *collator, void **infoArray, int32_t infoCount,
                                  uint32_t *readConditionStateMask, uint32_t *queryFilterChanges,
                                  struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(collator, worker);
    finishPersistReads(collator, infoArray, infoCount, worker);
    finishAcknowledge(collator, infoArray, infoCount, worker);
    FinishCall x = {};
    x.c = collator;
    x.queryFilterChanges = queryFilterChanges;
    x.worker = worker;
    int32_t returned = 0;
    for (int32_t i = 0; infoArray != nullptr && i < infoCount; ++i) {
        auto *loaned = static_cast<struct PRESLoanedSampleInfo *>(infoArray[i]);
        if (loaned == nullptr || loaned->owner != collator) continue;
        const int32_t validData = loaned->info.validData;
        if (loaned->loanedSample != nullptr) {
            finishSample(x, static_cast<struct PRESCstReaderCollatorSample *>(loaned->loanedSample));
        }
        int32_t *quota = validData ? &collator->maxInfos : &collator->maxInfosInstanceReserve;
        if (*quota >= 0) ++*quota;
        if (loaned->info.coherentSetInfo != nullptr) {
            VRAKFastBufferPool_returnBuffer(collator->coherentSetInfoPool, loaned->info.coherentSetInfo);
            loaned->info.coherentSetInfo = nullptr;
        }
        VRAKFastBufferPool_returnBufferInline(collator->infoPool, loaned);
        infoArray[i] = nullptr;
        ++returned;
    }
    collator->outstandingLoanCount -= returned;
    if (readConditionStateMask != nullptr) *readConditionStateMask = collator->readConditionStateMask;
}
