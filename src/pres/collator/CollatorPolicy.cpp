/* Reader policies of the collator (see CollatorPolicy.h). */
#include "pres/collator/CollatorPolicy.h"

#include <string.h>


#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorTime.h"
#include "pres/collator/Collator_impl.h"

using namespace zeph::pres::detail;

namespace {

int32_t policyDelayDiffers(const struct ORXNtpTime *a, const struct ORXNtpTime *b) noexcept
{
    // Tests exact inequality of both parts, so delays that differ only in the fraction count as
    // changed.
    return a->sec != b->sec || a->frac != b->frac;
}

/* The instance delay changed and became zero: its purge is due. */
int32_t policyPurgeDue(const struct ORXNtpTime *newDelay, const struct ORXNtpTime *oldDelay) noexcept
{
    // From 5 s to 0 is due; from 0 to 0 is not, since nothing changed; from 5 s to 3 s is not,
    // since the new delay is not zero.
    return policyDelayDiffers(newDelay, oldDelay) && isExactlyZero(newDelay);
}

/* lastUpdateTime + deadlinePeriod, infinite for an update time that is. */
void policyNextDeadline(const struct PRESCstReaderCollator *c, const struct ORXNtpTime *lastUpdate,
                        struct ORXNtpTime *next) noexcept
{
    // The fourth argument selects the direction: 0 adds the period here, while the anonymous purge
    // passes 1 to subtract. An update at 10 s with a period of 4 s gives 14 s.
    PRESCstReaderCollatorTime_combine(next, lastUpdate, &c->childProperty.deadlinePeriod, 0,
                                      PRES_CST_READER_COLLATOR_TIME_INFINITE_ABSORBS);
}

} // namespace

extern "C" {

int32_t PRESCstReaderCollator_setContentFilterPolicy(struct PRESCstReaderCollator *c,
                                                     struct PRESCstReaderCollatorContentFilter *filter,
                                                     const struct PRESCstReaderCollatorContentFilterQuery *q) noexcept
{
    assertAreaHeld(c);
    c->contentFilter = filter;
    // The tests run left to right, so a missing filter, query record or operation gives 0 before
    // anything is called. Removing the filter thus also resets an earlier non-zero answer.
    c->contentFilterResult = filter != nullptr && q != nullptr && q->query != nullptr
                                 ? q->query(q->context, q->filterObject, q->compiledData)
                                 : 0;
    ++c->contentFilterGeneration;
    return c->contentFilterResult;
}

void PRESCstReaderCollator_setDeadlinePeriod(struct PRESCstReaderCollator *c, const struct ORXNtpTime *period) noexcept
{
    assertAreaHeld(c);
    // Update times stay, so a shorter period can make a deadline overdue at once: last update 10
    // s, period cut from 20 s to 3 s, and a check at 15 s finds 13 s already passed.
    c->childProperty.deadlinePeriod = *period;
    // checkInstanceDeadline tests the period's seconds itself instead of this flag, so both places
    // must keep the same limit.
    c->deadlineEnabled = period->sec < (int64_t)0xFFFFFFFF ? 1 : 0;
}

void PRESCstReaderCollator_setMinimumSeparation(struct PRESCstReaderCollator *c,
                                                const struct ORXNtpTime *separation) noexcept
{
    assertAreaHeld(c);
    c->childProperty.minimumSeparation = *separation;
}

void PRESCstReaderCollator_setReaderDataLifecycle(struct PRESCstReaderCollator *c,
                                                  const struct PRESCstReaderCollatorReaderDataLifecycle *l,
                                                  const struct ORXNtpTime *now, uint32_t *stateMask,
                                                  uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct PRESCstReaderCollatorChildProperty *p = &c->childProperty;
    // One finite sample delay is enough to switch expiration on. Nothing here switches it off
    // again when both delays become infinite.
    if (l->autopurgeNoWriterSamplesDelay.sec < (int64_t)0xFFFFFFFF ||
        l->autopurgeDisposedSamplesDelay.sec < (int64_t)0xFFFFFFFF) {
        c->entryExpirationEnabled = 1;
    }
    // The new delay goes in as an argument because the stored property still holds the old one,
    // which this comparison needs.
    if (policyDelayDiffers(&l->autopurgeDisposedSamplesDelay, &p->autopurgeDisposedSamplesDelay)) {
        PRESCstReaderCollator_pruneAndUpdate(c, now, 0, 1, nullptr, PRES_CST_READER_COLLATOR_PRUNE_DISPOSED,
                                             &l->autopurgeDisposedSamplesDelay, 0, nullptr, queryFilterChanges, worker);
    }
    if (policyDelayDiffers(&l->autopurgeNoWriterSamplesDelay, &p->autopurgeNoWriterSamplesDelay)) {
        PRESCstReaderCollator_pruneAndUpdate(c, now, 0, 1, nullptr, PRES_CST_READER_COLLATOR_PRUNE_NO_WRITERS,
                                             &l->autopurgeNoWriterSamplesDelay, 0, nullptr, queryFilterChanges, worker);
    }
    // Both decisions are taken before the delays are stored; afterwards old and new would be equal
    // and no purge would ever be due.
    const int32_t purgeDisposed =
        policyPurgeDue(&l->autopurgeDisposedInstancesDelay, &p->autopurgeDisposedInstancesDelay);
    const int32_t purgeNoWriters =
        policyPurgeDue(&l->autopurgeNoWriterInstancesDelay, &p->autopurgeNoWriterInstancesDelay);
    // Stored after the comparisons above and before the list purges below, which are handed no
    // delay of their own.
    p->autopurgeNoWriterSamplesDelay = l->autopurgeNoWriterSamplesDelay;
    p->autopurgeDisposedSamplesDelay = l->autopurgeDisposedSamplesDelay;
    p->autopurgeDisposedInstancesDelay = l->autopurgeDisposedInstancesDelay;
    p->autopurgeNoWriterInstancesDelay = l->autopurgeNoWriterInstancesDelay;
    if (purgeDisposed) PRESCstReaderCollator_autoPurgeInstanceList(c, &c->disposedInstanceList, worker);
    if (purgeNoWriters) PRESCstReaderCollator_autoPurgeInstanceList(c, &c->noWritersInstanceList, worker);
    // Read last, so that the mask handed out is the one left after the pruning and purging above.
    if (stateMask != nullptr) *stateMask = c->readConditionStateMask;
}

void PRESCstReaderCollator_autoPurgeInstanceList(struct PRESCstReaderCollator *c, struct VRAKInlineList *list,
                                                 struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(list);
    // The successor is saved before each purge, which covers removal of the current entry only; a
    // purge that also removed the next entry would leave n dangling.
    while (n != nullptr) {
        // The cast relies on the list node standing at the very start of the keyed entry; moving
        // that member would break this walk.
        auto *k = reinterpret_cast<struct PRESCstReaderCollatorKeyedEntry *>(n);
        n = VRAKInlineListNode_getNext(n); /* the instance may go */
        // An entry on a state list may have no registered part, and then there is nothing to hand
        // to the purge.
        if (k->registered == nullptr) continue;
        PRESCstReaderCollator_autoPurgeInstance(
            c, k->registered, PRES_CST_READER_COLLATOR_PURGE_DISPOSED | PRES_CST_READER_COLLATOR_PURGE_NO_WRITERS,
            worker);
    }
}

int32_t PRESCstReaderCollator_checkInstanceDeadline(struct PRESCstReaderCollator *c, struct ORXNtpTime *next,
                                                    const struct ORXNtpTime *now,
                                                    struct PRESCstReaderCollatorRegisteredKeyedEntry *r) noexcept
{
    assertAreaHeld(c);
    // Infinity is reported here so that checkDeadlines can take its minimum over all instances
    // without a special case.
    if (c->childProperty.deadlinePeriod.sec >= (int64_t)0xFFFFFFFF || r->instanceState != PRES_INSTANCE_STATE_ALIVE) {
        ORXNtpTime_setInfinite(next);
        return 0;
    }
    policyNextDeadline(c, &r->lastUpdateTime, next);
    // next is already filled on this return, so the caller learns the coming deadline without a
    // miss.
    if (ORXNtpTime_compare(next, now) > 0) return 0;
    // Restarting from now, not from the missed deadline, reports a long silence as one miss. With
    // a last update at 10 s and a period of 4 s, a check at 30 s returns 1 once and sets the next
    // deadline to 34 s, although several periods went by.
    r->lastUpdateTime = *now;
    policyNextDeadline(c, &r->lastUpdateTime, next);
    if (c->childProperty.ownershipKind == PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP) {
        PRESCstReaderCollator_resetInstanceOwner(r->keyedEntry, 1);
    }
    return 1;
}

void PRESCstReaderCollator_checkDeadlines(struct PRESCstReaderCollator *c, int32_t *missed,
                                          struct PRESInstanceHandle *lastHandle, struct ORXNtpTime *next,
                                          const struct ORXNtpTime *now) noexcept
{
    assertAreaHeld(c);
    *missed = 0;
    // Infinity is the start value of the minimum, and stays the result when no instance is
    // registered or none has a deadline.
    ORXNtpTime_setInfinite(next);
    for (struct PRESCstReaderCollatorRegisteredKeyedEntry *r = c->firstRegisteredInstance; r != nullptr;
         r = r->nextRegistered) {
        struct ORXNtpTime instanceNext;
        if (PRESCstReaderCollator_checkInstanceDeadline(c, &instanceNext, now, r)) {
            ++*missed;
            const struct PRESCstReaderCollatorKeyedEntry *k = r->keyedEntry;
            // Cleared on every miss, so nothing of an earlier instance's handle remains: an
            // instance without a key hash keeps kind 0 and zero bytes. Later misses overwrite
            // earlier ones.
            memset(lastHandle, 0, sizeof(*lastHandle));
            lastHandle->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
            if (k->keyHashLength != 0) {
                memcpy(lastHandle->keyHash, k->keyHash, sizeof(lastHandle->keyHash));
                lastHandle->length = k->keyHashLength;
                lastHandle->kind = collatorKind(c);
            }
        }
        // checkInstanceDeadline fills instanceNext on each of its returns, so it is compared after
        // a miss too, then holding the restarted deadline.
        if (ORXNtpTime_compare(&instanceNext, next) < 0) *next = instanceNext;
    }
}

int32_t PRESCstReaderCollator_purgeAnonymousNoWritersInstances(struct PRESCstReaderCollator *c,
                                                               const struct ORXNtpTime *now,
                                                               const struct ORXNtpTime *delay,
                                                               struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    // autoPurgeInstance may keep an instance that is old enough, so the result is taken from the
    // drop in the registered count, not from the number of calls.
    const int32_t before = c->registeredInstanceCount;
    c->instanceIterator = c->firstRegisteredInstance;
    while (c->instanceIterator != nullptr) {
        struct PRESCstReaderCollatorRegisteredKeyedEntry *r = c->instanceIterator;
        // Advanced before the purge, because r may be gone afterwards. Keeping the position in the
        // collator instead of a local lets removals correct it.
        c->instanceIterator = r->nextRegistered;
        struct ORXNtpTime elapsed;
        PRESCstReaderCollatorTime_combine(&elapsed, now, &r->keyedEntry->stateChangeTime, 1,
                                          PRES_CST_READER_COLLATOR_TIME_CLAMP);
        // With a delay of 30 s and a state change at 70 s, the instance is kept at 100 s, where
        // exactly 30 s have elapsed, and is offered for purging at 101 s.
        if (ORXNtpTime_compare(&elapsed, delay) > 0) {
            PRESCstReaderCollator_autoPurgeInstance(c, r, PRES_CST_READER_COLLATOR_PURGE_WRITERLESS, worker);
        }
    }
    /* The walk is over: the pools may give back what the instances and
     * samples of a burst of announcements left free. */
    trimPoolsAfterRemoval(c);
    return before - c->registeredInstanceCount;
}

} // extern "C"
