/* Ordered committal of a remote writer's queue (CollatorRemoteWriterQueue.h).
 *
 * Both passes walk the queue's entries in sequence-number order and share one
 * context record: the queue, the outcome, whether the pass holds back, and
 * the last coherent sets found committable and not committable. An entry that
 * cannot be committed now holds the pass back: later entries wait (they may
 * still be dropped) and the queue joins the retry list.
 */
#include "pres/collator/CollatorRemoteWriterQueue.h"

#include <string.h>

#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorVirtualWriterQueue.h"
#include "pres/collator/Collator_impl.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "vrak/skiplist/Skiplist.h"

namespace zeph::pres::detail {
namespace {

// Made fresh for one pass by rwqStartPass and not kept between passes. Once holding is 1 nothing
// in the pass clears it, so a single entry that must wait stops every later commit of that pass.
// dataAvailable gathers the result of each commit and becomes the return value of the pass.
struct PassContext {
    struct PRESCstReaderCollator *c;
    struct PRESCstReaderCollatorCommittalOutcome *out;
    struct PRESCstReaderCollatorRemoteWriterQueue *q;
    const struct PRESCstReaderCollatorCommitTimes *times;
    uint32_t *queryFilterChanges;
    struct VRAKWorker *worker;
    int32_t holding;
    int32_t dataAvailable;
    struct VRAKSequenceNumber committableSet;    /* unknown: none yet */
    struct VRAKSequenceNumber notCommittableSet; /* unknown: none yet */
};

// As one signed 64-bit value these two halves read as -1. It is a marker and not a position in the
// sequence, so code that compares set numbers tests for it first.
const struct VRAKSequenceNumber kUnknownSn = {-1, 0xFFFFFFFFu};

int32_t rwqIsUnknown(const struct VRAKSequenceNumber *sn) noexcept { return sn->high == -1 && sn->low == 0xFFFFFFFFu; }

int32_t rwqCompare(const struct VRAKSequenceNumber *a, const struct VRAKSequenceNumber *b) noexcept
{
    return VRAKSequenceNumber_compareValues(a, b);
}

// Adds with a carry between the halves: high 0, low 0xFFFFFFFF plus 1 wraps low to 0, which is
// below the old low, so high becomes 1.
struct VRAKSequenceNumber rwqPlus(const struct VRAKSequenceNumber *sn, uint32_t n) noexcept
{
    struct VRAKSequenceNumber r = *sn;
    const uint32_t low = r.low + n;
    if (low < r.low) ++r.high;
    r.low = low;
    return r;
}

// Joins the halves so that two numbers can be subtracted; the closing tests need the signed
// distance, which a comparison does not give.
int64_t rwqValue(const struct VRAKSequenceNumber *sn) noexcept { return ((int64_t)sn->high << 32) | (int64_t)sn->low; }

struct PRESCstReaderCollatorEntry *rwqEntryOf(const struct VRAKSkiplistNode *node) noexcept
{
    return static_cast<struct PRESCstReaderCollatorEntry *>(VRAKSkiplistNode_getUserData(node));
}

int32_t rwqInSet(const struct PRESCstReaderCollatorEntry *e) noexcept { return !rwqIsUnknown(&e->coherentSetSn); }

int32_t rwqCount(const struct PRESCstReaderCollatorEntry *e) noexcept { return VRAKInlineList_getSize(&e->samples); }

const struct PRESCstReaderCollatorSample *rwqSample(struct VRAKInlineListNode *n) noexcept
{
    return reinterpret_cast<const struct PRESCstReaderCollatorSample *>(n);
}

/* Takes an entry out of the queue and out of the counts it was charged to. */
void rwqUnqueue(struct PassContext *p, struct PRESCstReaderCollatorEntry *e, int32_t charged) noexcept
{
    // The entry is its own search key here, so it must still be valid: callers unqueue first and
    // return the entry to the collator afterwards. The three counts fall by the same amount to
    // stay in step, and the caller passes that amount because a commit can change the entry's own
    // sample count.
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&p->q->entries, e);
    if (node != nullptr) VRAKSkiplist_deleteNode(&p->q->entries, node);
    p->q->queuedSampleCount -= charged;
    p->q->chargedSampleCount -= charged;
    p->c->heldSampleCount -= charged;
}

/* Drops a queued entry; counted as lost with `reason` when reason is not 0. */
void rwqDrop(struct PassContext *p, struct PRESCstReaderCollatorEntry *e, int32_t reason) noexcept
{
    // The count is read while the entry still has its samples, since it serves both the loss
    // report and the charge given back. With reason 0 the charge is still given back, but the
    // outcome stays untouched.
    const int32_t n = rwqCount(e);
    if (reason != 0) {
        p->out->lostCount += n;
        p->out->lostReason = reason;
    }
    rwqUnqueue(p, e, n);
    PRESCstReaderCollator_returnCollatorEntry(p->c, e, p->worker);
}

// The held entry's number is left in firstRelevantSn. rwqEndPass overwrites it only when nothing
// was held, and runPasses compares it between the two passes to see whether both stopped at the
// same entry.
void rwqHoldBack(struct PassContext *p, const struct PRESCstReaderCollatorEntry *e) noexcept
{
    p->q->firstRelevantSn = e->sn;
    p->holding = 1;
}

// Mode 2 alone is not enough: without a virtual writer list the entries are committed directly to
// the polled side.
int32_t rwqThroughVirtualWriters(const struct PRESCstReaderCollator *c) noexcept
{
    return c->base.property.virtualWriterMode == 2 && c->virtualWriterList != nullptr;
}

/* Hands the entry to its virtual writer's queue. */
void rwqEnterVirtualWriterQueue(struct PassContext *p, struct PRESCstReaderCollatorEntry *e) noexcept
{
    // Taken before the call, which may change the samples in the entry; the queue has to give back
    // exactly what it was charged.
    const int32_t charged = rwqCount(e);
    int32_t returned = 0;
    int32_t available = 0;
    struct PRESCstReaderCollatorCommittalOutcome part;
    PRESCstReaderCollator_addCollatorEntryToVirtualWriterQueue(p->c, p->q, e, &returned, &available, &part, p->times,
                                                               p->queryFilterChanges, p->worker);
    p->out->lostCount += part.lostCount;
    p->out->rejectedCount += part.rejectedCount;
    if (part.lostCount > 0) p->out->lostReason = part.lostReason;
    if (part.rejectedCount > 0) {
        p->out->rejectedReason = part.rejectedReason;
        p->out->rejectedInstance = part.rejectedInstance;
    }
    p->dataAvailable |= available;
    // An entry that was not handed back stays linked in this queue, with its charge. The outcome's
    // pending flag is not consulted, so samples waiting at a virtual writer do not hold this pass
    // back; retryVirtualWriters runs those queues again.
    if (!returned) return;
    rwqUnqueue(p, e, charged);
    PRESCstReaderCollator_returnCollatorEntry(p->c, e, p->worker);
}

/* Commits the entry (the step both passes share). */
void rwqCommitEntry(struct PassContext *p, struct PRESCstReaderCollatorEntry *e) noexcept
{
    if (rwqThroughVirtualWriters(p->c)) {
        rwqEnterVirtualWriterQueue(p, e);
        return;
    }
    // Comparing the count before and after the commit tells how many samples the commit removed by
    // itself. Losses and rejections are reported with the count after it, that is, the samples
    // still in the entry.
    const int32_t charged = rwqCount(e);
    struct PRESCstReaderCollatorCommitOutcome o;
    const int32_t result = PRESCstReaderCollator_addCollatorEntryToPolled(p->c, &o, e, p->q, p->times, nullptr,
                                                                          p->queryFilterChanges, p->worker);
    const int32_t left = rwqCount(e);
    if (o.lost) {
        p->out->lostCount += left;
        p->out->lostReason = o.lostReason;
    }
    if (o.rejected) {
        p->out->rejectedCount += left;
        p->out->rejectedReason = o.rejectedReason;
        p->out->rejectedInstance = o.rejectedInstance;
    }
    p->dataAvailable |= o.dataAvailable;
    // A result of 0 means the entry was refused and stays queued for another try. Only the samples
    // that the commit took out leave the charge: with 5 charged and 3 left, each count falls by 2
    // and the remaining 3 stay charged.
    if (result == 0) {
        /* Samples the commit dropped before it refused the entry leave the charge. */
        p->q->queuedSampleCount -= charged - left;
        p->q->chargedSampleCount -= charged - left;
        p->c->heldSampleCount -= charged - left;
        // An entry of a coherent set gets here only after its set was judged committable, so a
        // refusal is unexpected and logged as an error. For other entries a refusal short of a
        // commit error is only a warning.
        const int32_t level = (o.failureCode == PRES_CST_READER_COLLATOR_COMMIT_ERROR ||
                               (rwqInSet(e) && p->c->childProperty.coherentAccess))
                                  ? ORX_LOG_BIT_ERROR
                                  : ORX_LOG_BIT_WARNING;
        PRESCstReaderCollatorLog(level, p->worker, ORX_LOG_ADD_FAILURE_s, "to polled");
        rwqHoldBack(p, e);
        return;
    }
    if (o.failureCode == PRES_CST_READER_COLLATOR_COMMIT_ERROR) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, p->worker, ORX_LOG_ADD_FAILURE_s, "to polled");
    }
    // The commit took the entry, so its whole original charge goes, including samples that were
    // dropped on the way. Without entryReturned the entry lives on outside this queue and must not
    // be returned to the collator here.
    rwqUnqueue(p, e, charged);
    if (o.entryReturned) PRESCstReaderCollator_returnCollatorEntry(p->c, e, p->worker);
}

/* Raises lastClosedCoherentSetSn over the sets that end before `stopAt`
 * returns 1 for an entry. */
template <typename Stop>
void rwqCloseSets(struct PRESCstReaderCollatorRemoteWriterQueue *q, Stop stopAt) noexcept
{
    // A set counts as closed once the walk meets an entry with another set number, or with none.
    // For sets 10, 10, 13 the third entry closes 10, while 13 stays open because nothing follows
    // it. The recorded number only rises, so walking old entries again cannot reopen a set.
    const struct PRESCstReaderCollatorEntry *prev = nullptr;
    for (struct VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&q->entries); n != nullptr;
         n = VRAKSkiplistNode_getNext(n)) {
        const struct PRESCstReaderCollatorEntry *e = rwqEntryOf(n);
        // Tested before the entry is used: the entry at which the walk stops does not close the
        // set before it.
        if (stopAt(e)) break;
        if (prev != nullptr && rwqInSet(prev) && rwqCompare(&prev->coherentSetSn, &e->coherentSetSn) != 0 &&
            (rwqIsUnknown(&q->lastClosedCoherentSetSn) ||
             rwqCompare(&prev->coherentSetSn, &q->lastClosedCoherentSetSn) > 0)) {
            q->lastClosedCoherentSetSn = prev->coherentSetSn;
        }
        prev = e;
    }
}

/* Coherent state of an entry's set; 1 when the entry was dropped as part of
 * an incomplete set. */
int32_t rwqIncompleteDropped(struct PassContext *p, struct VRAKSkiplistNode *node) noexcept
{
    struct PRESCstReaderCollatorEntry *e = rwqEntryOf(node);
    const struct PRESCstReaderCollatorChildProperty *cp = &p->c->childProperty;
    // Coherent state 0 is undecided, 1 incomplete and 2 complete. The state is worked out only
    // while it is 0. Incomplete sets are dropped only if the reader asks for it and the access
    // scope is not group; otherwise 0 is returned and the entry goes on to rwqDecide.
    if (!rwqInSet(e) || !cp->coherentAccess) return 0;
    if (e->coherentSetState == 0) PRESCstReaderCollator_updateCoherentSetState(p->q, node);
    if (e->coherentSetState != 1 || !cp->dropIncompleteCoherentSet ||
        cp->accessScope == PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP) {
        return 0;
    }
    rwqDrop(p, e, PRES_CST_READER_COLLATOR_LOST_BY_INCOMPLETE_COHERENT_SET);
    return 1;
}

/* The held-back handling and coherent-set decisions of one entry. */
void rwqDecide(struct PassContext *p, struct VRAKSkiplistNode *node) noexcept
{
    struct PRESCstReaderCollatorEntry *e = rwqEntryOf(node);
    // While holding, the entry just stays in the queue with its charge. The walk still visits it,
    // because the check for incomplete sets runs before this one and may drop it.
    if (p->holding) return;
    if (!rwqInSet(e) || !p->c->childProperty.coherentAccess) {
        rwqCommitEntry(p, e);
        return;
    }
    const struct VRAKSequenceNumber *set = &e->coherentSetSn;
    // The set is still open, so more of it may arrive. Committing now would show the reader a part
    // of a set, so this entry and those after it wait.
    if (e->coherentSetState == 0 &&
        (rwqIsUnknown(&p->q->lastClosedCoherentSetSn) || rwqCompare(set, &p->q->lastClosedCoherentSetSn) > 0)) {
        rwqHoldBack(p, e);
        return;
    }
    // The verdict is reached once per set, at its first entry met in this pass, and reused for the
    // rest. Asking again midway would count samples already committed against the instance limits
    // and could split the set.
    if (!rwqIsUnknown(&p->committableSet) && rwqCompare(set, &p->committableSet) <= 0) {
        rwqCommitEntry(p, e);
        return;
    }
    if (!rwqIsUnknown(&p->notCommittableSet) && rwqCompare(set, &p->notCommittableSet) == 0) {
        rwqDrop(p, e, PRES_CST_READER_COLLATOR_LOST_BY_LARGE_COHERENT_SET);
        return;
    }
    int32_t code = 0;
    // Three outcomes: the set fits and its entries are committed; it does not fit now, and the
    // pass holds back so that a later try can succeed; or it can never fit, and it is dropped
    // because waiting would block the writer's queue for good.
    if (PRESCstReaderCollator_isSetCommittable(p->c, &code, p->q, node, &p->times->now, p->worker)) {
        p->committableSet = *set;
        rwqCommitEntry(p, e);
    } else if (code == PRES_CST_READER_COLLATOR_SET_NOT_NOW) {
        rwqHoldBack(p, e);
    } else {
        p->notCommittableSet = *set;
        rwqDrop(p, e, PRES_CST_READER_COLLATOR_LOST_BY_LARGE_COHERENT_SET);
    }
}

void rwqStartPass(struct PassContext *p, struct PRESCstReaderCollator *c,
                  struct PRESCstReaderCollatorCommittalOutcome *out, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                  const struct PRESCstReaderCollatorCommitTimes *times, uint32_t *queryFilterChanges,
                  struct VRAKWorker *worker) noexcept
{
    memset(out, 0, sizeof(*out));
    // Zero is a possible sequence number and not the unknown one, so both set markers have to be
    // assigned after the clearing. The outcome is cleared as well, which is why runPasses adds up
    // the first pass before it reuses the same record.
    memset(p, 0, sizeof(*p));
    p->c = c;
    p->out = out;
    p->q = q;
    p->times = times;
    p->queryFilterChanges = queryFilterChanges;
    p->worker = worker;
    p->committableSet = kUnknownSn;
    p->notCommittableSet = kUnknownSn;
}

int32_t rwqEndPass(struct PassContext *p, const struct VRAKSequenceNumber *frontier) noexcept
{
    // The frontier only moves forward, and it moves even when the pass held back: it marks how far
    // the writer's numbers were covered, not what was committed. Held entries then lie below the
    // frontier, and the next first pass meets them again.
    if (rwqCompare(frontier, &p->q->commitFrontierSn) > 0) p->q->commitFrontierSn = *frontier;
    p->out->pending = p->holding;
    if (!p->holding) p->q->firstRelevantSn = p->q->commitFrontierSn;
    p->out->readConditionStateMask = p->c->readConditionStateMask;
    return p->dataAvailable;
}

/* The number after an entry: past its last sample when that is known. */
struct VRAKSequenceNumber rwqNextExpected(const struct PRESCstReaderCollatorEntry *e) noexcept
{
    // An entry numbered 10 whose last sample is 14 gives 15. With no samples, or an unknown number
    // on the last one, the result is 11.
    struct VRAKSequenceNumber next = rwqPlus(&e->sn, 1);
    struct VRAKInlineListNode *last = VRAKInlineList_getLast(&e->samples);
    if (last != nullptr && !rwqIsUnknown(&rwqSample(last)->physicalSn)) {
        const struct VRAKSequenceNumber afterLast = rwqPlus(&rwqSample(last)->physicalSn, 1);
        if (rwqCompare(&afterLast, &next) > 0) next = afterLast;
    }
    return next;
}

/* A set that fills the writer's whole allowance can never complete. */
void rwqLargeSetBound(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                      const struct PRESCstReaderCollatorEntry *lastReached) noexcept
{
    struct VRAKSkiplistNode *first = VRAKSkiplist_getFirstNode(&q->entries);
    if (first == nullptr || lastReached == nullptr) return;
    const struct PRESCstReaderCollatorEntry *f = rwqEntryOf(first);
    // Entries are in sequence order, so when the first one queued and the last one reached share a
    // set, that set is all that was reached. With a limit of 64, 64 samples queued and set 100,
    // the bound becomes 101, and updateCoherentSetState then marks set 100 incomplete. A negative
    // limit means no limit.
    const int32_t max = c->childProperty.maxSamplesPerRemoteWriter;
    if (rwqInSet(f) && rwqCompare(&f->coherentSetSn, &lastReached->coherentSetSn) == 0 && max >= 0 &&
        q->queuedSampleCount >= max) {
        q->coherentSetLowerBound = rwqPlus(&f->coherentSetSn, 1);
    }
}

/* Samples of a set in order, from the set's number; 0 when one is off. */
int32_t rwqSetContiguous(struct VRAKSkiplistNode *first, struct VRAKSkiplistNode **after,
                         struct VRAKSequenceNumber *lastSn) noexcept
{
    // The set's number is also the number expected of its first sample, so the walk has to start
    // at the set's first entry. A gap does not end it, because the caller needs the end of the set
    // and its last number either way. For set 20 with samples 20, 21 and 23 the result is 0 and
    // the last number 23.
    const struct VRAKSequenceNumber set = rwqEntryOf(first)->coherentSetSn;
    struct VRAKSequenceNumber expected = set;
    int32_t ok = 1;
    struct VRAKSkiplistNode *n = first;
    for (; n != nullptr && rwqCompare(&rwqEntryOf(n)->coherentSetSn, &set) == 0; n = VRAKSkiplistNode_getNext(n)) {
        for (struct VRAKInlineListNode *s = VRAKInlineList_getFirst(&rwqEntryOf(n)->samples); s != nullptr;
             s = VRAKInlineListNode_getNext(s)) {
            if (rwqCompare(&rwqSample(s)->physicalSn, &expected) != 0) ok = 0;
            *lastSn = rwqSample(s)->physicalSn;
            expected = rwqPlus(&rwqSample(s)->physicalSn, 1);
        }
    }
    *after = n;
    return ok;
}

// True for any entry with data, a key, a message kind or an instance handle. rwqClosesSet allows
// such an entry a wider distance than an empty one.
int32_t rwqCarriesSomething(const struct PRESCstReaderCollatorEntry *e) noexcept
{
    return e->hasData || e->hasKey || e->messageKind != 0 || e->instanceHandle.length != 0;
}

/* Whether the entry after a set (or the set's last entry) closes it. */
int32_t rwqClosesSet(const struct PRESCstReaderCollatorEntry *next, const struct VRAKSequenceNumber *lastSn) noexcept
{
    // The next set's number may equal the last sample's number or lie one or two after it. With a
    // last sample 22, sets 22 to 24 close it, while set 25 leaves more than one number unaccounted
    // for, so the earlier set counts as incomplete.
    if (rwqInSet(next)) {
        const int64_t d = rwqValue(&next->coherentSetSn) - rwqValue(lastSn);
        return d >= 0 && d <= 2;
    }
    struct VRAKInlineListNode *first = VRAKInlineList_getFirst(&next->samples);
    if (first == nullptr) return 0;
    // With a last sample 22, an entry outside any set closes it at 22 or 23. At 24 it does so only
    // if it carries something, and at 25 not at all.
    const int64_t d = rwqValue(&rwqSample(first)->physicalSn) - rwqValue(lastSn);
    return d == 0 || d == 1 || (rwqCarriesSomething(next) && d == 2);
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Turns state 0 into 1 (incomplete) or 2 (complete) where that can be decided. The node must be
// the first entry of its set still queued, since contiguity is measured from the set's number. The
// lower-bound case marks this one entry alone; the others of the set get the same answer at their
// own visit.
void PRESCstReaderCollator_updateCoherentSetState(struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                  struct VRAKSkiplistNode *node) noexcept
{
    struct PRESCstReaderCollatorEntry *e = rwqEntryOf(node);
    const struct VRAKSequenceNumber set = e->coherentSetSn;
    /* A set below the lower bound can never complete, closed or not: a set
     * that filled the writer's allowance would otherwise wait for a close
     * that the writer can no longer send. */
    if (!rwqIsUnknown(&q->coherentSetLowerBound) && rwqCompare(&set, &q->coherentSetLowerBound) < 0) {
        e->coherentSetState = 1;
        return;
    }
    // The set is not known to be closed, so the state stays 0. rwqDecide makes the entry wait, and
    // a later pass asks again.
    if (rwqIsUnknown(&q->lastClosedCoherentSetSn) || rwqCompare(&set, &q->lastClosedCoherentSetSn) > 0) return;
    struct VRAKSkiplistNode *after = nullptr;
    struct VRAKSequenceNumber lastSn = kUnknownSn;
    int32_t complete = rwqSetContiguous(node, &after, &lastSn);
    // With nothing queued after the set, the queue's last entry is the set's own last one, and the
    // closing test is made with that. The queue holds at least the given node, so there is a last
    // entry.
    const struct PRESCstReaderCollatorEntry *next =
        after != nullptr ? rwqEntryOf(after) : rwqEntryOf(VRAKSkiplist_getLastNode(&q->entries));
    if (complete) complete = rwqClosesSet(next, &lastSn);
    // The verdict is written to the whole set at once. Later entries could not work it out alone,
    // because their samples do not start at the set's number.
    for (struct VRAKSkiplistNode *n = node; n != after; n = VRAKSkiplistNode_getNext(n)) {
        rwqEntryOf(n)->coherentSetState = complete ? 2 : 1;
    }
}

namespace zeph::pres::detail {
namespace {

/* The samples of the set that would count against their instance's limit. */
int32_t setSamplesOfInstance(struct VRAKSkiplistNode *first, const struct PRESCstReaderCollatorKeyedEntry *k,
                             struct PRESCstReaderCollator *c) noexcept
{
    // Counts per sample and not per entry, as one entry may hold several. Entries without data,
    // entries not relevant, and samples whose filterResult is 2 add nothing.
    const struct VRAKSequenceNumber set = rwqEntryOf(first)->coherentSetSn;
    int32_t count = 0;
    for (struct VRAKSkiplistNode *n = first; n != nullptr && rwqCompare(&rwqEntryOf(n)->coherentSetSn, &set) == 0;
         n = VRAKSkiplistNode_getNext(n)) {
        const struct PRESCstReaderCollatorEntry *e = rwqEntryOf(n);
        if (!e->hasData || !e->relevant || PRESCstReaderCollator_findInstance(c, &e->instanceHandle) != k) continue;
        for (struct VRAKInlineListNode *s = VRAKInlineList_getFirst(&e->samples); s != nullptr;
             s = VRAKInlineListNode_getNext(s)) {
            if (rwqSample(s)->filterResult != 2) ++count;
        }
    }
    return count;
}

/* 1 when an earlier entry of the set has the same instance handle. */
int32_t instanceSeenBefore(struct VRAKSkiplistNode *first, struct VRAKSkiplistNode *node) noexcept
{
    // One verdict already covers all the samples an instance has in the set, so a second look
    // would repeat the work. The whole key hash is compared along with its length.
    const struct PRESInstanceHandle *h = &rwqEntryOf(node)->instanceHandle;
    for (struct VRAKSkiplistNode *n = first; n != node; n = VRAKSkiplistNode_getNext(n)) {
        const struct PRESInstanceHandle *o = &rwqEntryOf(n)->instanceHandle;
        if (o->length == h->length && memcmp(o->keyHash, h->keyHash, sizeof(h->keyHash)) == 0) return 1;
    }
    return 0;
}

/* The verdict for one instance of the set; 0 fits. */
int32_t setFitsInstance(struct PRESCstReaderCollator *c, struct VRAKSkiplistNode *first,
                        struct PRESCstReaderCollatorKeyedEntry *k, int32_t neverFits, const struct ORXNtpTime *now,
                        struct VRAKWorker *worker) noexcept
{
    // Counting comes first because a set larger than the limit by itself can never fit, whatever
    // is removed. An instance that gets no counted sample from the set, or a negative limit,
    // always fits.
    const int32_t max = c->childProperty.maxSamplesPerInstance;
    const int32_t count = setSamplesOfInstance(first, k, c);
    if (count == 0 || max < 0) return 0;
    if (count > max) return PRES_CST_READER_COLLATOR_SET_NEVER_FITS;
    // Once another instance has ruled the set out, nothing more is removed for its sake: the set
    // will be dropped, and making room would cost the instance samples for nothing.
    if (neverFits || k->registered == nullptr || k->registered->limitedSampleCount + count <= max) return 0;
    // With a limit of 10, 8 samples held and 4 in the set, 2 have to go. The excess is above zero
    // here, so the call reports 1 only when that many expired samples were removed. Otherwise the
    // set waits, though any expired samples found are gone already.
    const int32_t excess = k->registered->limitedSampleCount + count - max;
    return PRESCstReaderCollator_removeExpiredInstanceEntries(c, k->registered, now, excess, nullptr, worker)
               ? 0
               : PRES_CST_READER_COLLATOR_SET_NOT_NOW;
}

} // namespace
} // namespace zeph::pres::detail

// Judges a whole set before any of its entries is committed. Other history kinds than keep-all
// accept it at once. It is not a pure query: it may remove expired samples, and it asserts
// instances that it takes back again.
int32_t PRESCstReaderCollator_isSetCommittable(struct PRESCstReaderCollator *c, int32_t *code,
                                               struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                               struct VRAKSkiplistNode *first, const struct ORXNtpTime *now,
                                               struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    (void)q;
    *code = 0;
    if (c->childProperty.historyKind != PRES_CST_READER_COLLATOR_KEEP_ALL) return 1;
    const struct VRAKSequenceNumber set = rwqEntryOf(first)->coherentSetSn;
    int32_t neverFits = 0;
    int32_t notNow = 0;
    for (struct VRAKSkiplistNode *n = first; n != nullptr && rwqCompare(&rwqEntryOf(n)->coherentSetSn, &set) == 0;
         n = VRAKSkiplistNode_getNext(n)) {
        struct PRESCstReaderCollatorEntry *e = rwqEntryOf(n);
        // An entry without data and with message kind 0 or 1 (a plain unregister) needs no room in
        // an instance. Disposes are looked at, since they do use one.
        if ((!e->hasData && e->messageKind <= 1) || instanceSeenBefore(first, n)) continue;
        int32_t created = 0;
        int32_t registered = 0;
        struct PRESCstReaderCollatorKeyedEntry *k =
            PRESCstReaderCollator_assertInstance(c, &created, &registered, e, nullptr, now, nullptr, 1, worker);
        if (k == nullptr) continue;
        const int32_t verdict = setFitsInstance(c, first, k, neverFits, now, worker);
        neverFits |= verdict == PRES_CST_READER_COLLATOR_SET_NEVER_FITS;
        notNow |= verdict == PRES_CST_READER_COLLATOR_SET_NOT_NOW;
        // An instance created or registered just for this check is taken back, so a set that must
        // wait or be dropped leaves none behind. A failed removal is only logged and does not
        // change the verdict.
        if ((created || registered) && !PRESCstReaderCollator_removeInstance(c, k, 1, nullptr, worker)) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_REMOVE_FAILURE_s, "instance");
        }
    }
    *code = neverFits ? PRES_CST_READER_COLLATOR_SET_NEVER_FITS : (notNow ? PRES_CST_READER_COLLATOR_SET_NOT_NOW : 0);
    // One instance that can never fit outweighs others that merely have to wait, since waiting
    // would not help the set.
    return *code == 0;
}

// The first of the two passes. It handles the entries below the given number or below the
// frontier, including those held back earlier, and leaves the rest to commitRemoteWriterQueue.
int32_t PRESCstReaderCollator_updateRemoteWriterQueueFirstRelevant(struct PRESCstReaderCollator *c,
                                                                   struct PRESCstReaderCollatorCommittalOutcome *out,
                                                                   struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                                   const struct VRAKSequenceNumber *sn,
                                                                   const struct PRESCstReaderCollatorCommitTimes *times,
                                                                   int32_t lostData, uint32_t *queryFilterChanges,
                                                                   struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct PassContext p;
    rwqStartPass(&p, c, out, q, times, queryFilterChanges, worker);
    const struct PRESCstReaderCollatorChildProperty *cp = &c->childProperty;
    const struct VRAKSequenceNumber frontier = q->commitFrontierSn;
    // With number 30 and frontier 40, an entry numbered 35 is handled here, and one numbered 40
    // ends the walk.
    auto beyond = [&](const struct PRESCstReaderCollatorEntry *e) {
        return rwqCompare(&e->sn, sn) >= 0 && rwqCompare(&e->sn, &frontier) >= 0;
    };
    if (cp->coherentAccess) {
        // Sets numbered below the bound count as incomplete. Losing data up to 50 therefore makes
        // a set numbered 45 incomplete, as part of it may be gone. Without a loss the bound is set
        // only once, from the first number given.
        if (lostData || rwqIsUnknown(&q->coherentSetLowerBound)) q->coherentSetLowerBound = *sn;
        if (!lostData) {
            // Strictly greater on purpose: the entry exactly at the limit is not handled by the
            // loop below, but it may still show that the set before it has ended.
            rwqCloseSets(q, [&](const struct PRESCstReaderCollatorEntry *e) {
                return rwqCompare(&e->sn, sn) > 0 && rwqCompare(&e->sn, &frontier) > 0;
            });
        }
    }
    struct VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&q->entries);
    while (n != nullptr && !beyond(rwqEntryOf(n))) {
        // Fetched before the entry is decided, because dropping or committing it can delete the
        // node.
        struct VRAKSkiplistNode *next = VRAKSkiplistNode_getNext(n);
        struct PRESCstReaderCollatorEntry *e = rwqEntryOf(n);
        // Only the range from the frontier up to the given number was lost now. Older entries,
        // held back earlier, still get their normal decision, and so do set entries when the
        // reader accepts incomplete coherent sets.
        if (lostData && rwqCompare(&e->sn, &frontier) >= 0 &&
            !(rwqInSet(e) && cp->coherentAccess && !cp->dropIncompleteCoherentSet)) {
            /* Not counted: the reader service reports the whole range as lost. */
            rwqDrop(&p, e, 0);
        } else if (!rwqIncompleteDropped(&p, n)) {
            rwqDecide(&p, n);
        }
        n = next;
    }
    return rwqEndPass(&p, sn);
}

// The second pass: it commits from the given number as long as the numbers follow one another.
// Given 10 with entries 10, 11 and 13, it handles 10 and 11, stops at 13 because 12 is missing,
// and moves the frontier to 12.
int32_t PRESCstReaderCollator_commitRemoteWriterQueue(struct PRESCstReaderCollator *c,
                                                      struct PRESCstReaderCollatorCommittalOutcome *out,
                                                      struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                      const struct VRAKSequenceNumber *sn,
                                                      const struct PRESCstReaderCollatorCommitTimes *times,
                                                      uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct PassContext p;
    rwqStartPass(&p, c, out, q, times, queryFilterChanges, worker);
    if (c->childProperty.coherentAccess) {
        struct VRAKSequenceNumber expected = *sn;
        const struct PRESCstReaderCollatorEntry *lastReached = nullptr;
        // Sets have to be closed before the commit loop, since rwqDecide holds back sets that are
        // still open. This walk stops at the same gap as the loop below, so a set is not closed by
        // an entry lying past missing numbers.
        rwqCloseSets(q, [&](const struct PRESCstReaderCollatorEntry *e) {
            if (rwqCompare(&e->sn, sn) >= 0) {
                if (rwqCompare(&e->sn, &expected) > 0) return true;
                expected = rwqNextExpected(e);
            }
            lastReached = e;
            return false;
        });
        rwqLargeSetBound(c, q, lastReached);
    }
    struct VRAKSequenceNumber expected = *sn;
    struct VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&q->entries);
    while (n != nullptr) {
        struct VRAKSkiplistNode *next = VRAKSkiplistNode_getNext(n);
        struct PRESCstReaderCollatorEntry *e = rwqEntryOf(n);
        // Entries below the given number are leftovers of earlier passes. They are tried again,
        // but they neither test for a gap nor move the expected number.
        if (rwqCompare(&e->sn, sn) >= 0) {
            if (rwqCompare(&e->sn, &expected) > 0) break;
            // Worked out before the entry is decided, since it may be gone afterwards.
            const struct VRAKSequenceNumber after = rwqNextExpected(e);
            if (rwqCompare(&after, &expected) > 0) expected = after;
        }
        if (!rwqIncompleteDropped(&p, n)) rwqDecide(&p, n);
        n = next;
    }
    return rwqEndPass(&p, &expected);
}

namespace zeph::pres::detail {

// A reason is copied only along with a count, so an empty part does not wipe the reason of an
// earlier one; with several, the latest stands. The state mask is not merged here: the callers set
// it at the end from the collator.
void addCommittal(struct PRESCstReaderCollatorCommittalOutcome *total,
                  const struct PRESCstReaderCollatorCommittalOutcome *part) noexcept
{
    total->lostCount += part->lostCount;
    total->rejectedCount += part->rejectedCount;
    if (part->lostCount > 0) total->lostReason = part->lostReason;
    if (part->rejectedCount > 0) {
        total->rejectedReason = part->rejectedReason;
        total->rejectedInstance = part->rejectedInstance;
    }
    total->pending |= part->pending;
}

namespace {

void retryListRemove(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept
{
    if (!q->inRetryQueue) return;
    PRESCstReaderCollator_leaveRetryList(c, q);
}

} // namespace
} // namespace zeph::pres::detail

// Does nothing for a queue outside the list. A missing neighbour means the queue was at that end,
// so the collator's first or last pointer moves instead. The links are cleared so that the queue
// can be appended again later.
void PRESCstReaderCollator_leaveRetryList(struct PRESCstReaderCollator *c,
                                          struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept
{
    if (!q->inRetryQueue) return;
    if (q->retryPrev != nullptr) {
        q->retryPrev->retryNext = q->retryNext;
    } else {
        c->firstRetryQueue = q->retryNext;
    }
    if (q->retryNext != nullptr) {
        q->retryNext->retryPrev = q->retryPrev;
    } else {
        c->lastRetryQueue = q->retryPrev;
    }
    q->retryNext = nullptr;
    q->retryPrev = nullptr;
    q->inRetryQueue = 0;
}

namespace zeph::pres::detail {

void retryListUpdate(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                     int32_t pending) noexcept
{
    if (!pending) {
        retryListRemove(c, q);
        return;
    }
    // A queue already listed keeps its place, so the list stays in the order in which the queues
    // began to wait.
    if (q->inRetryQueue) return;
    q->retryPrev = c->lastRetryQueue;
    q->retryNext = nullptr;
    if (c->lastRetryQueue != nullptr) {
        c->lastRetryQueue->retryNext = q;
    } else {
        c->firstRetryQueue = q;
    }
    c->lastRetryQueue = q;
    q->inRetryQueue = 1;
}

/* Both passes with `sn`; *pending tells whether either held back. */
int32_t runPasses(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorCommittalOutcome *total,
                  struct PRESCstReaderCollatorRemoteWriterQueue *q, const struct VRAKSequenceNumber *sn,
                  int32_t lostData, const struct PRESCstReaderCollatorCommitTimes *times, uint32_t *queryFilterChanges,
                  int32_t *pending, struct VRAKWorker *worker) noexcept
{
    struct PRESCstReaderCollatorCommittalOutcome part;
    // The order matters: older entries must be committed or found blocked before newer ones are
    // tried. If the first pass holds back, the second meets the same remaining entries from the
    // front and normally stops there too.
    int32_t available = PRESCstReaderCollator_updateRemoteWriterQueueFirstRelevant(c, &part, q, sn, times, lostData,
                                                                                   queryFilterChanges, worker);
    addCommittal(total, &part);
    *pending = part.pending;
    const int32_t firstRejected = part.pending && part.rejectedCount > 0;
    // Copied here because the second pass writes its own firstRelevantSn.
    const struct VRAKSequenceNumber heldAt = q->firstRelevantSn;
    available |= PRESCstReaderCollator_commitRemoteWriterQueue(c, &part, q, sn, times, queryFilterChanges, worker);
    /* The second pass meets the entry the first one had refused first again:
     * its samples are reported rejected once per call. */
    if (firstRejected && part.pending && rwqCompare(&heldAt, &q->firstRelevantSn) == 0) part.rejectedCount = 0;
    addCommittal(total, &part);
    *pending |= part.pending;
    return available;
}

namespace {

int32_t commitOrLost(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorCommittalOutcome *out,
                     struct PRESCstReaderCollatorRemoteWriterQueue *q, const struct VRAKSequenceNumber *sn,
                     int32_t heldCount, int32_t lostData, const struct PRESCstReaderCollatorCommitTimes *times,
                     uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    memset(out, 0, sizeof(*out));
    // A count of -1 leaves the charge alone. Otherwise the old charge is replaced: with 12
    // charged, 5 now held by the protocol, 2 queued at virtual writers and 4 queued here, the new
    // charge is 11 and the collator's total falls by 1. This comes before the passes, which take
    // their own samples off the charge.
    if (heldCount != -1) {
        c->heldSampleCount -= q->chargedSampleCount;
        q->chargedSampleCount = heldCount + q->virtualQueuedSampleCount + q->queuedSampleCount;
        c->heldSampleCount += q->chargedSampleCount;
    }
    // An unknown number on a commit means no news from the writer, so the passes go on from the
    // frontier. For lost data the number is used as given.
    const struct VRAKSequenceNumber s = (!lostData && rwqIsUnknown(sn)) ? q->commitFrontierSn : *sn;
    int32_t pending = 0;
    const int32_t available = runPasses(c, out, q, &s, lostData, times, queryFilterChanges, &pending, worker);
    retryListUpdate(c, q, pending);
    out->pending = pending;
    out->readConditionStateMask = c->readConditionStateMask;
    return available;
}

/* Virtual samples left pending: every virtual writer's queue again (the
 * virtual writers keep no retry links of their own). */
int32_t retryVirtualWriters(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorCommittalOutcome *out,
                            const struct PRESCstReaderCollatorCommitTimes *times, uint32_t *queryFilterChanges,
                            struct VRAKWorker *worker) noexcept
{
    // Virtual writer queues are in use either in mode 2 or with an acknowledgment kind above 0;
    // with neither, or without a list, nothing waits there.
    if (!rwqThroughVirtualWriters(c) && c->base.property.acknowledgmentKind <= 0) return 0;
    if (c->virtualWriterList == nullptr) return 0;
    int32_t available = 0;
    for (struct PRESReaderQueueVirtualWriter *vw =
             PRESReaderQueueVirtualWriterList_getFirstVirtualWriter(c->virtualWriterList);
         vw != nullptr; vw = PRESReaderQueueVirtualWriterList_getNextVirtualWriter(c->virtualWriterList)) {
        int32_t pending = 0;
        struct PRESCstReaderCollatorCommittalOutcome part;
        available |=
            PRESCstReaderCollator_commitVirtualWriterQueue(c, vw, &pending, &part, times, queryFilterChanges, worker);
        addCommittal(out, &part);
        out->pending |= pending;
    }
    return available;
}

// Room in samples, or in whole units when a unit is given. A limit of 100 with 70 used and 10
// extra leaves 40, which is 2 units of 16. The sum is made in 64 bits so that it cannot overflow
// before it is clamped; a negative limit gives INT32_MAX before the division.
int32_t freeRoom(int32_t limit, int32_t used, int32_t extra, int32_t unit) noexcept
{
    int64_t room = limit < 0 ? INT32_MAX : (int64_t)limit - used + extra;
    if (room < 0) room = 0; /* a limit below the charge leaves no room */
    if (room > INT32_MAX) room = INT32_MAX;
    return unit != 0 ? (int32_t)(room / unit) : (int32_t)room;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESCstReaderCollator_commitData(struct PRESCstReaderCollator *c,
                                         struct PRESCstReaderCollatorCommittalOutcome *out,
                                         struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                         const struct VRAKSequenceNumber *sn, int32_t heldCount,
                                         const struct PRESCstReaderCollatorCommitTimes *times,
                                         uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    return commitOrLost(c, out, q, sn, heldCount, 0, times, queryFilterChanges, worker);
}

// Differs from commitData only in the flag: queued entries from the frontier up to the given
// number are dropped instead of committed, apart from set entries the reader may still get.
int32_t PRESCstReaderCollator_lostData(struct PRESCstReaderCollator *c,
                                       struct PRESCstReaderCollatorCommittalOutcome *out,
                                       struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                       const struct VRAKSequenceNumber *sn, int32_t heldCount,
                                       const struct PRESCstReaderCollatorCommitTimes *times,
                                       uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    return commitOrLost(c, out, q, sn, heldCount, 1, times, queryFilterChanges, worker);
}

int32_t PRESCstReaderCollator_retryCommittal(struct PRESCstReaderCollator *c,
                                             struct PRESCstReaderCollatorCommittalOutcome *out,
                                             const struct PRESCstReaderCollatorCommitTimes *times,
                                             uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    memset(out, 0, sizeof(*out));
    int32_t available = retryVirtualWriters(c, out, times, queryFilterChanges, worker);
    // Virtual writers go first, then the listed writers. The next queue is read before the passes,
    // because leaving the list clears the link.
    struct PRESCstReaderCollatorRemoteWriterQueue *q = c->firstRetryQueue;
    while (q != nullptr) {
        struct PRESCstReaderCollatorRemoteWriterQueue *next = q->retryNext;
        // No new number came from the writer, so its own frontier is used: held entries lie below
        // it and are met by the first pass, and the second goes on with whatever follows in
        // sequence.
        const struct VRAKSequenceNumber s = q->commitFrontierSn;
        int32_t pending = 0;
        available |= runPasses(c, out, q, &s, 0, times, queryFilterChanges, &pending, worker);
        if (!pending) retryListRemove(c, q);
        q = next;
    }
    out->pending = c->firstRetryQueue != nullptr;
    out->readConditionStateMask = c->readConditionStateMask;
    return available;
}

int32_t PRESCstReaderCollator_getFreeCount(const struct PRESCstReaderCollator *c,
                                           const struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept
{
    // The smaller of two bounds applies, the writer's own allowance and the reader's total, each
    // divided by its own unit.
    const int32_t writer =
        freeRoom(c->childProperty.maxSamplesPerRemoteWriter, q->chargedSampleCount, 0, q->samplesPerFreeCountUnit);
    // Under keep-last history new samples can replace older ones, so those counted in the entry
    // lists count as room. With a maximum of 100, 90 held and 30 of them in the lists, 40 are
    // free.
    const int32_t extra =
        c->childProperty.historyKind == PRES_CST_READER_COLLATOR_KEEP_LAST ? c->entryListSampleCount : 0;
    const int32_t reader = freeRoom(c->maxSamples, c->heldSampleCount, extra, c->samplesPerFreeCountUnit);
    return writer < reader ? writer : reader;
}
