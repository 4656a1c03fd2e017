/* Virtual-writer queues of the collator (CollatorVirtualWriterQueue.h). */
#include "pres/collator/CollatorVirtualWriterQueue.h"

#include <string.h>

#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/Collator_impl.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "vrak/skiplist/Skiplist.h"

namespace zeph::pres::detail {
namespace {

// Holds entries back until their virtual samples may be committed, then passes them on to the
// polled list. An added entry is tied to a virtual writer and a virtual sample, moves from its
// remote-writer queue's counts to the virtual ones, and triggers a commit of that virtual writer.
// The commit loop takes virtual samples one at a time and hands their physical entries to the
// collators that own them, stopping at the first refusal. Outcomes add up on the way back, while
// the sample charges of queue and collator fall as entries leave. Removing a remote-writer queue
// withdraws its waiting entries without committing them.
struct PRESCstReaderCollatorSample *vwqFirstSample(struct PRESCstReaderCollatorEntry *e) noexcept
{
    // The cast relies on the list node lying at the start of the sample record; callers test the
    // result for null before using it.
    return reinterpret_cast<struct PRESCstReaderCollatorSample *>(VRAKInlineList_getFirst(&e->samples));
}

/* The entry's first sample is given back (a refused entry keeps nothing). */
void vwqLoseFirstSample(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e,
                        struct VRAKWorker *worker) noexcept
{
    struct PRESCstReaderCollatorSample *s = vwqFirstSample(e);
    if (s == nullptr) return;
    // Unlinked before it is given back, because the record belongs to the collator's pool
    // afterwards and its node must no longer be reachable from the entry.
    VRAKInlineList_removeNodeEA(&e->samples, &s->node);
    PRESCstReaderCollator_returnCollatorSample(c, e, s, worker);
    if (e->counted) addCountedSamples(c, -1);
}

/* The virtual writer whose queue orders the entry; *own when it is the
 * queue's own. None (logged, *lostReason set for a limit) on failure. */
struct PRESReaderQueueVirtualWriter *vwqVirtualWriterOf(struct PRESCstReaderCollator *c,
                                                        struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                        const struct PRESCstReaderCollatorEntry *e, int32_t *own,
                                                        int32_t *lostReason, struct VRAKWorker *worker) noexcept
{
    *own = !e->orderingVirtualGuidValid || compareGuid(&e->orderingVirtualGuid, &q->virtualGuid) == 0;
    // The queue's own virtual writer is remembered after the first lookup, so the usual entry,
    // whose writer is its own virtual writer, skips the list search.
    if (*own && q->virtualWriter != nullptr)
        return static_cast<struct PRESReaderQueueVirtualWriter *>(q->virtualWriter);
    int32_t cause = 0;
    struct PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
        c->virtualWriterList, c->virtualReader, &cause, *own ? &q->virtualGuid : &e->orderingVirtualGuid,
        c->childProperty.accessScope != 0 || c->base.property.acknowledgmentKind != 0);
    if (vw == nullptr) {
        const int32_t limit = cause == PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED;
        PRESCstReaderCollatorLog(limit ? ORX_LOG_BIT_WARNING : ORX_LOG_BIT_ERROR, worker, ORX_LOG_ASSERT_FAILURE_s,
                                 "virtual writer");
        // Only an exhausted limit sets a reason. Other failures leave it 0, which vwqLose takes as
        // nothing to report.
        if (limit) *lostReason = PRES_CST_READER_COLLATOR_LOST_BY_VIRTUAL_WRITERS_LIMIT;
        return nullptr;
    }
    // An entry ordered by a foreign virtual GUID must not be remembered here, or later entries of
    // the queue itself would be ordered under the wrong writer.
    if (*own) q->virtualWriter = vw;
    return vw;
}

/* Waiting samples of a queue's entry leave its charge. */
void vwqUncharge(struct PRESCstReaderCollator *owner, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                 int32_t n) noexcept
{
    // An entry may have no remote-writer queue; its samples were still held by the collator, so
    // heldSampleCount falls either way.
    if (q != nullptr) {
        q->chargedSampleCount -= n;
        q->virtualQueuedSampleCount -= n;
    }
    owner->heldSampleCount -= n;
}

void vwqLose(struct PRESCstReaderCollatorCommittalOutcome *out, int32_t reason, int32_t count) noexcept
{
    // Reason 0 stands for no loss, so callers can pass their reason on without testing it first.
    if (reason == 0) return;
    out->lostCount += count;
    out->lostReason = reason;
}

void vwqAddOutcome(struct PRESCstReaderCollatorCommittalOutcome *out,
                   const struct PRESCstReaderCollatorCommitOutcome *o, int32_t count) noexcept
{
    // Lost and rejected are tested separately, so one commit outcome can add to both counts. The
    // count is in samples, not entries, which matters for batches.
    if (o->lost) vwqLose(out, o->lostReason, count);
    if (o->rejected) {
        out->rejectedCount += count;
        out->rejectedReason = o->rejectedReason;
        out->rejectedInstance = o->rejectedInstance;
    }
}

/* Commits the virtual writer's queue and reports what it left pending. */
int32_t vwqCommit(struct PRESCstReaderCollator *c, struct PRESReaderQueueVirtualWriter *vw,
                  struct PRESCstReaderCollatorCommittalOutcome *out, const struct PRESCstReaderCollatorCommitTimes *t,
                  uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    int32_t pending = 0;
    // Needs no initial value, since the commit clears the outcome it is given. That clearing is
    // also why the caller's totals are not passed directly: earlier counts would be wiped.
    struct PRESCstReaderCollatorCommittalOutcome part;
    const int32_t available =
        PRESCstReaderCollator_commitVirtualWriterQueue(c, vw, &pending, &part, t, queryFilterChanges, worker);
    out->lostCount += part.lostCount;
    out->rejectedCount += part.rejectedCount;
    // Reasons are copied only along with a count, so a later part without losses does not erase
    // the reason of an earlier one.
    if (part.lostCount > 0) out->lostReason = part.lostReason;
    if (part.rejectedCount > 0) {
        out->rejectedReason = part.rejectedReason;
        out->rejectedInstance = part.rejectedInstance;
    }
    out->pending |= pending;
    return available;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESCstReaderCollator_addCollatorEntryToVirtualWriterQueue(
    struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
    struct PRESCstReaderCollatorEntry *e, int32_t *entryReturned, int32_t *dataAvailable,
    struct PRESCstReaderCollatorCommittalOutcome *out, const struct PRESCstReaderCollatorCommitTimes *t,
    uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    memset(out, 0, sizeof(*out));
    *entryReturned = 0;
    *dataAvailable = 0;
    struct PRESCstReaderCollatorSample *first = vwqFirstSample(e);
    int32_t own = 0;
    int32_t lostReason = 0;
    struct PRESReaderQueueVirtualWriter *vw = nullptr;
    // A handled entry, one without samples, or a collator without a virtual-writer list gets no
    // virtual writer and takes the refusal path below with no loss reported.
    if (!e->handled && first != nullptr && c->virtualWriterList != nullptr) {
        vw = vwqVirtualWriterOf(c, q, e, &own, &lostReason, worker);
    }
    struct PRESReaderQueueVirtualSample *vs = nullptr;
    if (vw != nullptr) {
        struct PRESReaderQueueVirtualSampleParams params = {};
        // In its own virtual writer's queue a sample is ordered by its physical sequence number;
        // under another virtual GUID the number that came with the sample for that writer counts.
        params.virtualSn = own ? first->physicalSn : first->virtualSn;
        params.entry = e;
        params.physicalGuid = q->writerGuid;
        params.roleName = q->roleName;
        params.remoteWriterQueue = q;
        params.remoteReliabilityKind = c->base.property.reliabilityKind;
        params.remoteWriterKind = q->serviceKind;
        // Passed by address, so it refers to the field inside the remote-writer queue and not to a
        // separate copy.
        params.firstRelevantSn = &q->firstRelevantSn;
        params.keyed = 1;
        struct PRESReaderRemoteWriterQueueAppAckState *ackState =
            PRESCstReaderCollator_getRemoteWriterAppAckState(c, q);
        params.appAckMessage = ackState != nullptr ? &ackState->message : nullptr;
        params.physicalSn = first->physicalSn;
        int32_t cause = 0;
        int32_t existed = 0;
        struct PRESReaderQueuePhysicalWriter *pw = nullptr;
        vs = PRESReaderQueueVirtualWriter_assertVirtualSample(vw, &cause, &existed, &pw, &params);
        if (vs == nullptr) {
            const int32_t limit = cause == PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED;
            PRESCstReaderCollatorLog(limit ? ORX_LOG_BIT_WARNING : ORX_LOG_BIT_ERROR, worker, ORX_LOG_ASSERT_FAILURE_s,
                                     "virtual sample");
            if (limit) lostReason = PRES_CST_READER_COLLATOR_LOST_BY_REMOTE_WRITERS_PER_SAMPLE_LIMIT;
        }
    }
    // Reached without a virtual writer or when the virtual sample could not be made. The entry is
    // still in the queue's entries and none of the queue's counts have moved, so the caller can
    // give it back from there.
    if (vs == nullptr) {
        vwqLose(out, lostReason, VRAKInlineList_getSize(&e->samples));
        vwqLoseFirstSample(c, e, worker);
        *entryReturned = 1;
        return 1;
    }
    // The move is finished before the commit below, which may poll this very entry, lower the
    // virtual counts and return it to its pool. The entry must not be touched after that commit.
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&q->entries, e);
    if (node != nullptr) VRAKSkiplist_deleteNode(&q->entries, node);
    const int32_t n = VRAKInlineList_getSize(&e->samples);
    // The charge is left alone. A batch of 3 takes 3 from queuedSampleCount, adds 3 to
    // virtualQueuedSampleCount and 1 to virtualQueuedEntryCount, and chargedSampleCount stays as
    // it was.
    q->queuedSampleCount -= n;
    ++q->virtualQueuedEntryCount;
    q->virtualQueuedSampleCount += n;
    *dataAvailable = vwqCommit(c, vw, out, t, queryFilterChanges, worker);
    return 1;
}

int32_t PRESCstReaderCollator_commitVirtualWriterQueue(struct PRESCstReaderCollator *c,
                                                       struct PRESReaderQueueVirtualWriter *vw, int32_t *pending,
                                                       struct PRESCstReaderCollatorCommittalOutcome *out,
                                                       const struct PRESCstReaderCollatorCommitTimes *t,
                                                       uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    memset(out, 0, sizeof(*out));
    *pending = 0;
    int32_t available = 0;
    struct PRESReaderQueueVirtualSample *vs;
    // Each committed sample is removed at the end of the pass, so the next call yields a new one.
    // A pending sample stays in the queue and is met again by the next commit.
    while (!*pending && (vs = PRESReaderQueueVirtualWriter_getNextComittableVirtualSample(vw)) != nullptr) {
        available |= PRESCstReaderCollator_commitVirtualSample(c, vs, pending, out, t, queryFilterChanges, worker);
        if (*pending) break;
        // The mark only moves forward: with 7 committed last, a sample numbered 5 leaves it at 7
        // and one numbered 9 raises it to 9. It is read from the sample before the sample is
        // removed.
        if (VRAKSequenceNumber_compareValues(&vs->virtualSn, &vw->lastCommittedVirtualSn) > 0) {
            vw->lastCommittedVirtualSn = vs->virtualSn;
        }
        PRESReaderQueueVirtualWriter_removeVirtualSample(vw, vs);
    }
    // Without a collator the entries still go to their owners, but no outcome is attributed to
    // anyone and the mask stays 0.
    if (c != nullptr) out->readConditionStateMask = c->readConditionStateMask;
    return available;
}

int32_t PRESCstReaderCollator_commitVirtualSample(struct PRESCstReaderCollator *c,
                                                  struct PRESReaderQueueVirtualSample *vs, int32_t *pending,
                                                  struct PRESCstReaderCollatorCommittalOutcome *out,
                                                  const struct PRESCstReaderCollatorCommitTimes *t,
                                                  uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    int32_t available = 0;
    // Working from the last slot lets a finished entry be dropped by lowering the count, with no
    // shifting. Neither the outcome nor *pending is cleared here; the caller does that.
    while (vs->physicalSampleCount > 0) {
        auto *e =
            static_cast<struct PRESCstReaderCollatorEntry *>(vs->physicalSamples[vs->physicalSampleCount - 1].entry);
        struct PRESCstReaderCollator *owner = e->collator;
        auto *q = static_cast<struct PRESCstReaderCollatorRemoteWriterQueue *>(e->remoteWriterQueue);
        // Taken before the commit, which may drop samples from the entry; the difference to the
        // count afterwards tells how many went.
        const int32_t charged = VRAKInlineList_getSize(&e->samples);
        struct PRESCstReaderCollatorCommitOutcome o;
        const int32_t result =
            PRESCstReaderCollator_addCollatorEntryToPolled(owner, &o, e, q, t, nullptr, queryFilterChanges, worker);
        const int32_t left = VRAKInlineList_getSize(&e->samples);
        // One virtual sample can hold entries of several collators. Each entry is committed into
        // its owner, but only those of the calling collator show in its outcome and availability
        // flag.
        if (owner == c) vwqAddOutcome(out, &o, left);
        // With 5 samples charged and 2 dropped, 2 leave the charge now. The entry keeps its slot
        // with 3, and a later successful commit releases those 3, making 5 in all.
        if (result == 0) {
            /* Samples the commit dropped before it refused the entry leave the charge. */
            vwqUncharge(owner, q, charged - left);
            PRESCstReaderCollatorLog(o.failureCode == PRES_CST_READER_COLLATOR_COMMIT_ERROR ? ORX_LOG_BIT_ERROR
                                                                                            : ORX_LOG_BIT_WARNING,
                                     worker, ORX_LOG_ADD_FAILURE_s, "to polled");
            *pending = 1;
            break;
        }
        vwqUncharge(owner, q, charged);
        if (q != nullptr) --q->virtualQueuedEntryCount;
        if (owner == c) available |= o.dataAvailable;
        // Comes after the last use of the entry, whose record may be reused once returned.
        if (o.entryReturned) PRESCstReaderCollator_returnCollatorEntry(owner, e, worker);
        // Lowered only after success, so a refused entry remains last and is the first one tried
        // again.
        --vs->physicalSampleCount;
    }
    return available;
}

namespace zeph::pres::detail {
namespace {

/* Takes the queue's entries out of one virtual sample; 1 when it is left
 * without entries. */
int32_t vwqDropQueueEntries(struct PRESCstReaderCollator *c, struct PRESReaderQueueVirtualSample *vs,
                            const struct PRESCstReaderCollatorRemoteWriterQueue *q, struct VRAKWorker *worker) noexcept
{
    int32_t kept = 0;
    // Compacts in place: kept never runs ahead of i, so no unread slot is overwritten. If slots 0
    // and 2 of three belong to the queue, slot 1 moves to 0 and the count becomes 1.
    for (int32_t i = 0; i < vs->physicalSampleCount; ++i) {
        auto *e = static_cast<struct PRESCstReaderCollatorEntry *>(vs->physicalSamples[i].entry);
        // The collator is compared as well, because an entry must go back to the collator that
        // owns it.
        if (e != nullptr && e->collator == c && e->remoteWriterQueue == q) {
            PRESCstReaderCollator_returnCollatorEntry(c, e, worker);
            continue;
        }
        vs->physicalSamples[kept++] = vs->physicalSamples[i];
    }
    vs->physicalSampleCount = kept;
    return kept == 0;
}

} // namespace
} // namespace zeph::pres::detail

void PRESCstReaderCollator_removeQueueFromVirtualWriterQueues(struct PRESCstReaderCollator *c,
                                                              struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                              struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    if (q->virtualQueuedEntryCount == 0 || c->virtualWriterList == nullptr) return;
    // The list keeps the position of this walk itself, as the next call receives nothing but the
    // list; the loop body must not start another walk over it.
    for (struct PRESReaderQueueVirtualWriter *vw =
             PRESReaderQueueVirtualWriterList_getFirstVirtualWriter(c->virtualWriterList);
         vw != nullptr; vw = PRESReaderQueueVirtualWriterList_getNextVirtualWriter(c->virtualWriterList)) {
        struct VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&vw->virtualSamples);
        while (n != nullptr) {
            // Fetched before the entries are dropped, since removing an emptied virtual sample
            // takes its node out of the list being walked.
            struct VRAKSkiplistNode *next = VRAKSkiplistNode_getNext(n);
            auto *vs = static_cast<struct PRESReaderQueueVirtualSample *>(VRAKSkiplistNode_getUserData(n));
            if (vwqDropQueueEntries(c, vs, q, worker)) PRESReaderQueueVirtualWriter_removeVirtualSample(vw, vs);
            n = next;
        }
    }
    q->virtualQueuedEntryCount = 0;
    q->virtualQueuedSampleCount = 0; /* the caller gives back the whole charge */
}
