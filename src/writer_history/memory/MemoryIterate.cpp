/* Iterating the in-memory history: instances in key-hash order or in SN
 * order, the session samples of one session in SN order, the loans they
 * hand out, and the autopurge of instances.
 *
 * Every instance or session sample an iteration stands on is loaned, so it
 * stays valid when it leaves the history meanwhile; the next step is found
 * from its key (or SN), not from its place in a list, so a removal during
 * an iteration never leaves the iterator on a freed node.
 *
 * While a sample iteration is in progress (history->sampleIterationCount),
 * protocol acknowledgements and the autopurge do nothing, so that the
 * samples being walked stay put.
 */
#include <string.h>

#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "writer_history/common/WriterHistoryLogTemplates.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/memory/MemorySamples_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

/* The first node of the list whose instance sorts after `key` by `compare`
 * (the key may have left the list). */
struct VRAKSkiplistNode *whIterFirstAfter(const struct VRAKSkiplist *list, const void *key,
                                          int (*compare)(const void *, const void *) noexcept) noexcept
{
    // The walk below starts at the head node, so a list without one, or with no nodes, is answered
    // here with null.
    if (list == nullptr || list->head == nullptr || list->nodeCount == 0) return nullptr;
    struct VRAKSkiplistNode *node = list->head;
    // Goes down level by level and moves on while the next node sorts at or before the key, so it
    // stops on the last node that is not after it. Only forward nodes are compared, never the head
    // itself. With 10, 20 and 30 in the list, key 20 gives 30, key 25 (already removed) also gives
    // 30, and key 30 gives null.
    for (int level = list->currentLevel; level >= 0; --level) {
        while (node->forward[level] != nullptr && compare(node->forward[level]->userData, key) <= 0) {
            node = node->forward[level];
        }
    }
    return node->forward[0];
}

// In the walk, a is the instance held by a node and b is the bare key hash searched for; that
// order must be kept.
int whIterCompareInstanceKey(const void *a, const void *b) noexcept
{
    return WriterHistoryMemoryPlugin_compareKeyHash(a, b);
}

// Both arguments are whole instances here, so a search by SN needs an entry as its key: either the
// current instance or one built on the stack.
int whIterCompareInstanceSn(const void *a, const void *b) noexcept
{
    return WriterHistoryMemoryPlugin_compareKeyedEntryBySn(a, b);
}

// Null passes through, so the result of a search can be converted without a check in between.
inline struct WriterHistoryMemoryKeyedEntry *whIterInstanceOf(struct VRAKSkiplistNode *node) noexcept
{
    return node == nullptr ? nullptr : (struct WriterHistoryMemoryKeyedEntry *)node->userData;
}

/* The first instance of the keyed list at or after bucket b. */
struct WriterHistoryMemoryKeyedEntry *whIterFirstFromBucket(const struct VRAKHashedSkiplist *keyed, int32_t b) noexcept
{
    // b may equal bucketCount, as when the step leaves the last bucket; the loop then does not run
    // and the answer is null, the end of the iteration.
    for (; keyed != nullptr && b < keyed->bucketCount; ++b) {
        struct VRAKSkiplist *bucket = keyed->buckets[b];
        if (bucket != nullptr && bucket->nodeCount > 0) return whIterInstanceOf(VRAKSkiplist_getFirstNode(bucket));
    }
    return nullptr;
}

int32_t whIterBucketOf(const struct VRAKHashedSkiplist *keyed, const struct MIGRtpsKeyHash *key) noexcept
{
    // With one bucket or no hash function everything is looked for in bucket 0. The caller uses
    // the result as an index into buckets without a range check.
    if (keyed->bucketCount <= 1 || keyed->hashFnc == nullptr) return 0;
    return keyed->hashFnc(key, keyed->bucketCount);
}

/* The instance after `current` in the iteration's order, or null. */
struct WriterHistoryMemoryKeyedEntry *whIterNextInstance(struct WriterHistoryMemory *history,
                                                         const struct WriterHistoryMemoryKeyedEntry *current,
                                                         bool bySn) noexcept
{
    // The SN order lives in a single list, so its successor is the whole answer. current serves
    // only as a search key and need not be in the list any more, but its memory must still be held
    // by a loan.
    if (bySn) {
        return whIterInstanceOf(whIterFirstAfter(&history->keyedListBySn, current, whIterCompareInstanceSn));
    }
    const struct VRAKHashedSkiplist *keyed = history->keyedList;
    if (keyed == nullptr) return nullptr;
    // Instances are ordered by key hash within a bucket, and the buckets follow one another. With
    // 4 buckets, after the last instance of bucket 1 the search goes on with buckets 2 and 3, and
    // then gives null.
    const int32_t b = whIterBucketOf(keyed, &current->keyHash);
    struct WriterHistoryMemoryKeyedEntry *next =
        whIterInstanceOf(whIterFirstAfter(keyed->buckets[b], &current->keyHash, whIterCompareInstanceKey));
    return next != nullptr ? next : whIterFirstFromBucket(keyed, b + 1);
}

void whIterLoan(struct WriterHistoryMemoryKeyedEntry *instance) noexcept
{
    // Null is accepted so that callers can loan the result of a search that found nothing. The
    // bound keeps the signed count from overflowing.
    if (instance != nullptr && instance->loanCount < 0x7FFFFFFF) ++instance->loanCount;
}

void whIterGiveBack(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history,
                    struct WriterHistoryMemoryKeyedEntry **instance) noexcept
{
    if (*instance == nullptr) return;
    int32_t freed = 0;
    // This may free the instance, which is why the caller's slot is set to null afterwards,
    // whatever the call returned.
    WriterHistoryMemoryPlugin_returnInstanceLoanSlot(plugin, &freed, history, *instance, nullptr);
    *instance = nullptr;
}

// Both slots can hold a loan of their own: the pending start not yet handed out, and the current
// position. Beginning a new iteration without ending the last one therefore leaks no loan.
void whIterClear(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history) noexcept
{
    whIterGiveBack(plugin, history, &history->instanceIteratorCurrent);
    whIterGiveBack(plugin, history, &history->instanceIteratorPending);
}

// Moves one step. After a begin at A, the first call hands out A itself from the pending slot; the
// second finds B, loans it and gives A back. At the end both slots are null, so further calls keep
// giving null with an OK code.
int32_t whIterNext(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemoryKeyedEntry **out,
                   struct WriterHistoryMemory *history, bool bySn) noexcept
{
    struct WriterHistoryMemoryKeyedEntry *next = nullptr;
    if (history->instanceIteratorPending != nullptr) {
        /* Its loan passes to the current position. */
        next = history->instanceIteratorPending;
        // The loan moves along with the pointer. If the slot kept it, whIterClear would give the
        // same loan back a second time.
        history->instanceIteratorPending = nullptr;
    } else if (history->instanceIteratorCurrent != nullptr) {
        // The successor is found and loaned before the current instance is given back: the search
        // reads the key of the current one, which the return may free.
        next = whIterNextInstance(history, history->instanceIteratorCurrent, bySn);
        whIterLoan(next);
    }
    whIterGiveBack(plugin, history, &history->instanceIteratorCurrent);
    history->instanceIteratorCurrent = next;
    *out = next;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* Gives back the loan of the sample a session's iteration stands on. */
void whIterReleaseSample(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history,
                         struct WriterHistorySession *session) noexcept
{
    struct ZEPH_WriterHistory_Sample *sample = session->iteratorSample;
    if (sample == nullptr) return;
    // The slot is emptied before the loan goes back, so the session never points at a sample that
    // the return may have freed.
    session->iteratorSample = nullptr;
    int32_t freed = 0;
    WriterHistoryMemoryPlugin_returnSampleLoan(plugin, &freed, history, sample, nullptr, nullptr);
}

// Decides whether a purge pass runs for this delay. An infinite delay rules it out even when
// forced. A finite one above zero runs without force, while a delay of exactly zero runs only when
// force is set.
inline bool whIterDelayApplies(const struct ORXNtpTime *delay, int32_t force) noexcept
{
    if (ORXNtpTime_isInfinite(delay)) return false;
    return force || delay->sec != 0 || delay->frac != 0;
}

} // namespace

// Gives back one loan and reports whether the instance went with it. Other loans remaining, an
// instance already removed, or a keyless history are left to the plain return. The last loan of an
// instance still in the history is handled here, because that loan may have been all that kept an
// unregistered, empty and fully acknowledged instance from being dropped.
int32_t WriterHistoryMemoryPlugin_returnInstanceLoanSlot(struct ZEPH_WriterHistory_Plugin *plugin,
                                                         int32_t *instanceFreed, struct WriterHistoryMemory *history,
                                                         struct WriterHistoryMemoryKeyedEntry *instance,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_returnInstanceLoan";
    int32_t local = 0;
    if (instanceFreed == nullptr) instanceFreed = &local;
    *instanceFreed = 0;
    if (instance == nullptr || instance->loanCount <= 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (instance->loanCount > 1 || instance->isRemoved || history->property.keyless) {
        // Worked out before the call, since the instance may no longer be readable after it.
        const bool lastOfRemoved = instance->loanCount == 1 && instance->isRemoved;
        WriterHistoryMemoryPlugin_returnInstanceLoan(plugin, history, instance, worker);
        *instanceFreed = lastOfRemoved ? 1 : 0;
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    --instance->loanCount;
    // A copy on the stack: the drop may free the instance, so the key handed to it must not point
    // inside it.
    const struct MIGRtpsKeyHash keyHash = instance->keyHash;
    int32_t dropped = 0;
    const int32_t rc = WriterHistoryMemoryPlugin_dropEmptyAndFullyAckedUnregisteredInstance(
        plugin, &dropped, history, &keyHash, nullptr, 0, 0, worker);
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) {
        *instanceFreed = dropped;
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    // Neither code is a failure here. The loan has been returned and the instance simply stays, so
    // instanceFreed remains 0.
    if (rc == WRITER_HISTORY_MEMORY_RETCODE_NOTHING_ACKED_TO_DROP ||
        rc == WRITER_HISTORY_MEMORY_RETCODE_NOTHING_TO_DROP) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                              "drop fully ack unregistered instance");
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

int32_t WriterHistoryMemoryPlugin_beginInstanceIteration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                         struct WriterHistoryMemory *history,
                                                         const struct MIGRtpsKeyHash *keyHash) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_beginInstanceIteration";
    // Runs before the lookup, so when the key is not found the iteration is left empty and the
    // next step gives null instead of going on from an old position.
    whIterClear(plugin, history);
    // whIterNext takes its order from its argument and not from this field, so the caller has to
    // pair this begin with nextInstance, and the SN begin with nextInstanceBySn.
    history->instanceIteratorBySn = 0;
    struct WriterHistoryMemoryKeyedEntry *start = nullptr;
    if (keyHash == nullptr) {
        start = whIterFirstFromBucket(history->keyedList, 0);
    } else if (history->keyedList != nullptr) {
        // The start must be present at this moment, unlike in later steps, which work from the key
        // of an instance that may have left.
        start = whIterInstanceOf(VRAKHashedSkiplist_findNodeEA(history->keyedList, keyHash));
        if (start == nullptr) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ZEPH_WRITER_HISTORY_LOG_INSTANCE_NOT_FOUND);
            return ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND;
        }
    }
    whIterLoan(start);
    // The start is only parked here, already loaned, and the first nextInstance hands it out. With
    // nothing to iterate it is null, and begin still returns OK.
    history->instanceIteratorPending = start;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_beginInstanceIterationBySn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                             struct WriterHistoryMemory *history,
                                                             const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_beginInstanceIterationBySn";
    whIterClear(plugin, history);
    history->instanceIteratorBySn = 1;
    // Without the SN list the iteration is empty but valid: the first step gives null and no error
    // is raised.
    if (!history->property.keyedListBySnEnabled) return ZEPH_WRITERHISTORY_RETCODE_OK;
    struct WriterHistoryMemoryKeyedEntry *start = nullptr;
    if (sn == nullptr) {
        start = whIterInstanceOf(VRAKSkiplist_getFirstNode(&history->keyedListBySn));
    } else {
        /* The first instance at that SN: every key sorts after the empty
         * one. */
        struct WriterHistoryMemoryKeyedEntry key;
        memset(&key, 0, sizeof(key));
        key.snKey = *sn;
        struct VRAKSkiplistNode *node = whIterFirstAfter(&history->keyedListBySn, &key, whIterCompareInstanceSn);
        start = whIterInstanceOf(node);
        // The search gives the next greater entry when nothing has the requested SN, so the match
        // must be checked. With instances at SN 5 and 8, asking for 6 lands on 8 and is reported
        // as not found.
        if (start == nullptr || VRAKSequenceNumber_compareValues(&start->snKey, sn) != 0) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ZEPH_WRITER_HISTORY_LOG_INSTANCE_NOT_FOUND);
            return ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND;
        }
    }
    whIterLoan(start);
    history->instanceIteratorPending = start;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// The end shows as a null instance, not as a return code. The instance handed out is held only
// until the next step, a new begin or the end of the iteration; a caller that needs it longer must
// hold its own loan.
int32_t WriterHistoryMemoryPlugin_nextInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                               struct WriterHistoryMemoryKeyedEntry **instance,
                                               struct WriterHistoryMemory *history) ORX_NOEXCEPT
{
    return whIterNext(plugin, instance, history, false);
}

int32_t WriterHistoryMemoryPlugin_nextInstanceBySn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                   struct WriterHistoryMemoryKeyedEntry **instance,
                                                   struct WriterHistoryMemory *history) ORX_NOEXCEPT
{
    return whIterNext(plugin, instance, history, true);
}

int32_t WriterHistoryMemoryPlugin_endInstanceIteration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                       struct WriterHistoryMemory *history) ORX_NOEXCEPT
{
    // Harmless when no iteration is open, since null slots are skipped.
    whIterClear(plugin, history);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_beginSampleIteration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                       struct WriterHistoryMemory *history, int32_t sessionId,
                                                       const struct VRAKSequenceNumber *startSn, void *,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_beginSampleIteration";
    int32_t dropped = 0;
    // Has to come before the count is raised, because the autopurge returns at once while an
    // iteration is counted. Its result does not affect the begin.
    WriterHistoryMemoryPlugin_applyFiniteAutopurgeDelay(plugin, &dropped, history, nullptr, 0, worker);
    /* Counted first: every begin, found or not, is ended. */
    ++history->sampleIterationCount;
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(history->sessionManager, sessionId);
    if (session == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                  "begin session sample iteration");
        // The count stays raised on this path too, so the caller still owes an endSampleIteration.
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // A session iterated again without an end in between still holds the loan of its last sample,
    // which is returned here.
    whIterReleaseSample(plugin, history, session);
    const int32_t rc = WriterHistorySessionManager_beginSampleIteration(history->sessionManager, sessionId, startSn);
    // A start SN that is not there is an ordinary outcome and passes through without a log entry;
    // other failures are logged and reduced to the general error.
    if (rc == 0 || rc == ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND) return rc;
    WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "begin session sample iteration");
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

int32_t WriterHistoryMemoryPlugin_nextSample(struct ZEPH_WriterHistory_Plugin *plugin,
                                             struct ZEPH_WriterHistory_Sample **sample,
                                             struct WriterHistoryMemory *history, int32_t sessionId) ORX_NOEXCEPT
{
    *sample = nullptr;
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(history->sessionManager, sessionId);
    if (session == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    struct ZEPH_WriterHistory_Sample *next = nullptr;
    // Unlike the pending instance, the start sample carries no loan yet; it receives one below,
    // when it is handed out.
    if (session->iteratorStart != nullptr) {
        next = session->iteratorStart;
        session->iteratorStart = nullptr;
    } else if (session->iteratorSample != nullptr) {
        // The search starts at the SN right after the current one. When low wraps to 0 the carry
        // goes into high: high 3 with low at its maximum becomes high 4, low 0.
        struct VRAKSequenceNumber after = session->iteratorSample->sn;
        if (++after.low == 0) ++after.high;
        // Finds the first sample from that SN on, so gaps are stepped over: after 7, with 8 gone,
        // comes 9. If nothing is found next stays null and the iteration ends.
        WriterHistorySessionManager_findFirstSampleFromSn(history->sessionManager, &next, &after, sessionId);
    }
    // The new sample is loaned before the old one is released, so it is already held when that
    // release changes the history.
    if (next != nullptr) ++next->loanCount;
    whIterReleaseSample(plugin, history, session);
    session->iteratorSample = next;
    *sample = next;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_endSampleIteration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                     struct WriterHistoryMemory *history,
                                                     int32_t sessionId) ORX_NOEXCEPT
{
    // The bound keeps an end without a begin from pushing the count below zero, which would
    // unbalance later iterations.
    if (history->sampleIterationCount > 0) --history->sampleIterationCount;
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(history->sessionManager, sessionId);
    if (session != nullptr) {
        whIterReleaseSample(plugin, history, session);
        // An unused start holds no loan, so clearing the pointer is enough.
        session->iteratorStart = nullptr;
    }
    /* The acknowledgements that arrived while samples were walked. */
    if (history->sampleIterationCount == 0) {
        int32_t freed = 0;
        return WriterHistoryMemoryPlugin_applyPendingAcknowledgements(plugin, &freed, history, nullptr);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_setAutopurgeInstanceOnUnregisterDelay(struct ZEPH_WriterHistory_Plugin *,
                                                                        struct WriterHistoryMemory *history,
                                                                        const struct ORXNtpTime *delay) ORX_NOEXCEPT
{
    // A null delay leaves the setting as it is. Nothing is purged here; the new value counts from
    // the next applyFiniteAutopurgeDelay.
    if (delay != nullptr) history->property.autopurgeUnregisteredInstancesDelay = *delay;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_setAutopurgeInstanceOnDisposeDelay(struct ZEPH_WriterHistory_Plugin *,
                                                                     struct WriterHistoryMemory *history,
                                                                     const struct ORXNtpTime *delay) ORX_NOEXCEPT
{
    // Same rule as for the unregister delay: null changes nothing, and the value is read at the
    // next purge.
    if (delay != nullptr) history->property.autopurgeDisposedInstancesDelay = *delay;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Runs up to two passes, unregistered instances first and disposed ones second, each with its own
// delay. A pass that fails is logged and does not stop the other, and the method returns OK
// regardless. dropped is a flag, 1 if either pass removed something, not a count.
int32_t WriterHistoryMemoryPlugin_applyFiniteAutopurgeDelay(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *dropped,
                                                            struct WriterHistoryMemory *history,
                                                            const struct ORXNtpTime *given, int32_t force,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_applyFiniteAutopurgeDelay";
    int32_t local = 0;
    if (dropped == nullptr) dropped = &local;
    *dropped = 0;
    if (history->sampleIterationCount > 0 || history->property.keyless) return ZEPH_WRITERHISTORY_RETCODE_OK;
    /* The clock is read once, and only when a step runs: this follows
     * every acknowledgement, and most find no instance to purge. */
    struct ORXNtpTime now;
    bool haveNow = false;
    // Fills now on first use and returns the same value afterwards, so both passes judge the
    // delays against one moment. The pointer refers to a local and is valid only during this call.
    const auto time = [&]() -> const struct ORXNtpTime *
    {
        if (!haveNow) WriterHistoryMemoryPlugin_now(history, given, &now);
        haveNow = true;
        return &now;
    };
    int32_t went = 0;
    // The cheap checks come first: with a delay that does not apply or an empty list, neither the
    // clock nor the drop is touched.
    if (whIterDelayApplies(&history->property.autopurgeUnregisteredInstancesDelay, force) &&
        VRAKInlineList_getFirst(&history->unregisteredInstances) != nullptr) {
        const int32_t rc = WriterHistoryMemoryPlugin_dropEmptyAndFullyAckedUnregisteredInstance(
            plugin, &went, history, nullptr, time(), 1, 1, worker);
        if (rc == ZEPH_WRITERHISTORY_RETCODE_ERROR) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "line %d\n",
                                            __LINE__);
        }
        if (went) *dropped = 1;
    }
    // Cleared so that the second pass reports only its own removals.
    went = 0;
    if (whIterDelayApplies(&history->property.autopurgeDisposedInstancesDelay, force) &&
        VRAKInlineList_getFirst(&history->disposedInstances) != nullptr) {
        const int32_t rc =
            WriterHistoryMemoryPlugin_dropFullyAckedDisposedInstances(plugin, &went, history, time(), worker);
        if (rc == ZEPH_WRITERHISTORY_RETCODE_ERROR) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "line %d\n",
                                            __LINE__);
        }
        if (went) *dropped = 1;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
