/* When an entry of the in-memory history may be reclaimed, and the links
 * from an entry to the session samples that carry it.
 *
 * Counts: the history and every instance keep the number of samples that
 * are not reclaimable yet (nonReclaimableCount). A sample counts from
 * addNonReclaimableSamples until makeEntrySamplesReclaimable, a release of
 * pending entries or a removal takes it off again.
 *
 * Pending entries: a dispose or unregister entry (kinds 1 to 3) must not be
 * reclaimed before the samples of its instance that precede it. Once its own
 * acknowledgements are in while earlier samples still wait, it joins its
 * instance's pendingList with pendingPredecessorCount, the number of those
 * samples; each later acknowledgement of an earlier sample lowers that
 * count, and when it reaches 0 the entry's samples leave the counts, which
 * in turn may release pending entries after it.
 *
 * Everything runs under the writer's exclusive area, like the rest of the
 * history.
 */
#include <string.h>

#include "writer_history/memory/MemoryPlugin_impl.h"

#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/session/SessionManager.h"

namespace {

inline bool whReclaimIsStateKind(uint32_t kind) noexcept
{
    return kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER || kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE ||
           kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE_UNREGISTER;
}

inline void whReclaimSubtract(struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
                              int32_t n) noexcept
{
    history->nonReclaimableCount -= n;
    if (entry->instance != nullptr) entry->instance->nonReclaimableCount -= n;
}

/* The entries a release let go, in the order they were let go, whose own
 * release passes follow: a queue through their pending links, out of the
 * instance's chain (not free while queued, so that a check of their
 * predecessors leaves them alone; freed as they leave the queue). */
struct WhReclaimReleased {
    struct WriterHistoryMemoryPendingLink *first;
    struct WriterHistoryMemoryPendingLink *last;
};

void whReclaimQueue(struct WhReclaimReleased *released, struct WriterHistoryMemoryPendingLink *link) noexcept
{
    link->next = WRITER_HISTORY_MEMORY_PENDING_END;
    if (released->last != nullptr) {
        released->last->next = link;
    } else {
        released->first = link;
    }
    released->last = link;
}

struct WriterHistoryMemoryPendingLink *whReclaimDequeue(struct WhReclaimReleased *released) noexcept
{
    struct WriterHistoryMemoryPendingLink *link = released->first;
    if (link == nullptr) return nullptr;
    released->first = WriterHistoryMemoryPendingLink_next(link);
    if (released->first == nullptr) released->last = nullptr;
    WriterHistoryMemoryPendingLink_markFree(link);
    return link;
}

/* One release pass: the pending entries of the instance after `entry` lose
 * n waiting predecessors; those that reach exactly 0 leave the pending list
 * and the counts and are queued on `released`, whose own passes follow. The
 * released entries wait on their pending link, so that a pass never
 * unlinks the link the walk of another pass stands on, and a long chain of
 * releases needs no recursion. */
void whReclaimReleasePass(struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry, int32_t n,
                          struct WhReclaimReleased *released) noexcept
{
    struct WriterHistoryMemoryKeyedEntry *instance = entry->instance;
    if (instance == nullptr) return;
    struct WriterHistoryMemoryPendingLink *before = nullptr;
    struct WriterHistoryMemoryPendingLink *node = WriterHistoryMemoryPendingList_first(&instance->pendingList);
    while (node != nullptr) {
        struct WriterHistoryMemoryPendingLink *next = WriterHistoryMemoryPendingLink_next(node);
        struct WriterHistoryMemoryEntry *pending = WriterHistoryMemoryEntry_ofPendingNode(node);
        if (pending != entry && VRAKSequenceNumber_compareValues(&pending->sn, &entry->sn) > 0) {
            const int32_t was = pending->pendingPredecessorCount;
            pending->pendingPredecessorCount -= n;
            if (was == n) {
                whReclaimSubtract(history, pending, pending->sampleCount);
                WriterHistoryMemoryPendingList_removeAfter(&instance->pendingList, before, node);
                whReclaimQueue(released, node);
                node = next;
                continue;
            }
        }
        before = node;
        node = next;
    }
}

} // namespace

int32_t WriterHistoryMemoryPlugin_countUnackedVirtualSamples(const struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT
{
    /* The entry's two counts move with its virtual samples' flags: with
     * both at 0 none lacks an acknowledgement, and no sample is read (most
     * entries of a writer without application acknowledgement or durable
     * subscriptions, on every removal). */
    if (entry->notAppAckedCount <= 0 && entry->notDurAckedCount <= 0) return 0;
    int32_t count = 0;
    for (const struct WriterHistoryMemoryVirtualSampleInfo *info =
             WriterHistoryMemoryEntry_firstVirtualSampleInfo(entry);
         info != nullptr; info = WriterHistoryMemoryVirtualSampleInfo_next(info)) {
        if (!info->isAppAcked || !info->isDurAcked) ++count;
    }
    return count;
}

int32_t WriterHistoryMemoryPlugin_checkEntryPredecessors(struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT
{
    struct WriterHistoryMemoryKeyedEntry *instance = entry->instance;
    if (instance == nullptr) return 1;
    if (!WriterHistoryMemoryPendingLink_isFree(&entry->pendingNode)) return 0;
    entry->pendingPredecessorCount = 0;
    int32_t blocked = 0;
    for (struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(&instance->entryList);
         node != nullptr; node = WriterHistoryMemoryLink_next(node)) {
        struct WriterHistoryMemoryEntry *earlier = WriterHistoryMemoryEntry_ofInstanceNode(node);
        if (earlier == entry) break;
        if (earlier->unackedSessionCount == 0 && earlier->notDurAckedCount <= 0 && earlier->notAppAckedCount <= 0) {
            continue;
        }
        if (earlier->unackedSessionCount != 0 || earlier->notAppAckedCount >= earlier->sampleCount ||
            earlier->notDurAckedCount >= earlier->sampleCount) {
            entry->pendingPredecessorCount += earlier->sampleCount;
        } else {
            entry->pendingPredecessorCount += WriterHistoryMemoryPlugin_countUnackedVirtualSamples(earlier);
        }
        if (!blocked && WriterHistoryMemoryPendingLink_isFree(&entry->pendingNode)) {
            WriterHistoryMemoryPendingList_addToBack(&instance->pendingList, &entry->pendingNode);
        }
        blocked = 1;
    }
    return blocked ? 0 : 1;
}

void WriterHistoryMemoryPlugin_releasePendingEntries(struct WriterHistoryMemory *history,
                                                     struct WriterHistoryMemoryEntry *entry, int32_t n) ORX_NOEXCEPT
{
    struct WhReclaimReleased released = {nullptr, nullptr};
    whReclaimReleasePass(history, entry, n, &released);
    struct WriterHistoryMemoryPendingLink *node;
    while ((node = whReclaimDequeue(&released)) != nullptr) {
        struct WriterHistoryMemoryEntry *next = WriterHistoryMemoryEntry_ofPendingNode(node);
        whReclaimReleasePass(history, next, next->sampleCount, &released);
    }
}

void WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(struct WriterHistoryMemory *history,
                                                           struct WriterHistoryMemoryEntry *entry,
                                                           int32_t n) ORX_NOEXCEPT
{
    if (n == -1) {
        if (entry->unackedSessionCount != 0) {
            n = 0;
        } else if (entry->notAppAckedCount != 0 || entry->notDurAckedCount != 0) {
            n = entry->sampleCount - WriterHistoryMemoryPlugin_countUnackedVirtualSamples(entry);
        } else {
            n = entry->sampleCount;
        }
    } else if (n < -1) {
        n = entry->unackedSessionCount != 0 ? entry->sampleCount
                                            : WriterHistoryMemoryPlugin_countUnackedVirtualSamples(entry);
    }
    if (!whReclaimIsStateKind(entry->kind) || (n > 0 && WriterHistoryMemoryPlugin_checkEntryPredecessors(entry))) {
        whReclaimSubtract(history, entry, n);
    }
    if (entry->instance != nullptr && WriterHistoryMemoryPendingList_first(&entry->instance->pendingList) != nullptr) {
        WriterHistoryMemoryPlugin_releasePendingEntries(history, entry, n);
    }
}

void WriterHistoryMemoryPlugin_addAppAckPendingSamples(struct WriterHistoryMemory *history,
                                                       struct WriterHistoryMemoryEntry *entry, int32_t n) ORX_NOEXCEPT
{
    for (const struct WriterHistoryMemorySessionSampleInfo *link =
             WriterHistoryMemoryEntry_firstSessionSampleInfo(entry);
         link != nullptr; link = WriterHistoryMemoryEntry_nextSessionSampleInfo(entry, link)) {
        struct ZEPH_WriterHistory_Sample *sample = link->sessionSample;
        if (sample == nullptr || sample->sessionId == history->historicalSessionId) continue;
        sample->appAckPendingCount += n;
        struct WriterHistorySession *session =
            WriterHistorySessionManager_getSession(history->sessionManager, sample->sessionId);
        if (session != nullptr) session->appAckPendingCount += n;
    }
}

struct WriterHistoryMemorySessionSampleInfo *WriterHistoryMemoryEntry_addSessionSampleInfo(
    struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
    struct ZEPH_WriterHistory_Sample *sessionSample, struct VRAKWorker *) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryEntry_addSessionSampleInfo";
    struct WriterHistoryMemorySessionSampleInfo *link = nullptr;
    if (entry == &history->endCoherentSetEntry) {
        /* The marker keeps its nodes across coherent sets. */
        for (struct WriterHistoryMemorySessionSampleInfo *candidate =
                 WriterHistoryMemoryEntry_firstSessionSampleInfo(entry);
             candidate != nullptr; candidate = WriterHistoryMemoryEntry_nextSessionSampleInfo(entry, candidate)) {
            if (candidate->sessionSample == nullptr &&
                (!sessionSample->hasEntryArray || WriterHistoryMemorySessionSampleInfo_pooled(entry, candidate))) {
                link = candidate;
                break;
            }
        }
    }
    if (link == nullptr) {
        link = WriterHistoryMemoryEntry_takeSessionSampleInfoRecord(history, entry, sessionSample);
        if (link == nullptr) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "Session sample info");
            return nullptr;
        }
        struct WriterHistoryMemoryPooledSessionSampleInfo *pooled =
            WriterHistoryMemorySessionSampleInfo_pooled(entry, link);
        if (pooled != nullptr) WriterHistoryMemoryLinkList_addToBack(&entry->sessionSampleInfoList, &pooled->node);
    }
    link->sessionSample = sessionSample;
    struct WriterHistoryMemoryPooledSessionSampleInfo *pooled =
        WriterHistoryMemorySessionSampleInfo_pooled(entry, link);
    if (pooled != nullptr) {
        pooled->batchSampleInfoValue = 0;
        pooled->batchSampleInfo = nullptr;
        pooled->entryIndex = WriterHistorySessionSample_entryCount(sessionSample);
    }
    return link;
}

void WriterHistoryMemoryEntry_returnSessionSampleInfos(struct WriterHistoryMemory *history,
                                                       struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT
{
    entry->firstSessionSampleInfo.sessionSample = nullptr;
    struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(&entry->sessionSampleInfoList);
    while (node != nullptr) {
        struct WriterHistoryMemoryLink *next = WriterHistoryMemoryLink_next(node);
        WriterHistoryMemoryLinkList_remove(&entry->sessionSampleInfoList, node);
        struct WriterHistoryMemorySessionSampleInfo *link = WriterHistoryMemorySessionSampleInfo_ofNode(node);
        link->sessionSample = nullptr;
        WriterHistoryMemoryEntry_giveBackSessionSampleInfoRecord(history, entry, link);
        node = next;
    }
}

namespace {

/* One link of the entry undone; with keepLink the session sample stays
 * linked to the entry (a detached entry's loaned sample) but otherwise
 * leaves as it would. */
int32_t whReclaimUnlink(struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
                        struct WriterHistoryMemorySessionSampleInfo *link, bool keepLink,
                        struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_removeEntryFromSessionI";
    struct ZEPH_WriterHistory_Sample *sample = link->sessionSample;
    if (sample == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (history->property.batchingEnabled && history->listener.finalizeSampleInBatch != nullptr) {
        uint32_t infoValue;
        void *info;
        WriterHistoryMemorySessionSampleInfo_batchSampleInfo(entry, link, &infoValue, &info);
        if (history->listener.finalizeSampleInBatch(&history->listener, sample, infoValue, info, entry->sampleCount,
                                                    0) != 0) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                      "finalize sample in batch");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    const int32_t entryIndex = WriterHistoryMemorySessionSampleInfo_entryIndex(entry, link);
    if (!keepLink && entryIndex >= 0 && entryIndex < WriterHistorySessionSample_entryCount(sample) &&
        WriterHistorySessionSample_entries(sample)[entryIndex] == entry) {
        WriterHistorySessionSample_entries(sample)[entryIndex] = nullptr;
    }
    WriterHistorySessionSample_detachEntry(sample);
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    if (WriterHistorySessionSample_attachedEntryCount(sample) == 0) {
        result = WriterHistoryMemoryPlugin_releaseUnattachedSample(
            history, WriterHistorySessionManager_getSession(history->sessionManager, sample->sessionId), sample, false,
            worker);
    }
    if (!keepLink) WriterHistoryMemoryEntry_unlinkSessionSampleInfo(history, entry, link);
    return result;
}

/* Every link of the entry, kept for loaned samples when detaching. */
int32_t whReclaimUnlinkAll(struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry, bool detach,
                           int32_t *kept, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_removeEntryFromSessions";
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    struct WriterHistoryMemorySessionSampleInfo *link = WriterHistoryMemoryEntry_firstSessionSampleInfo(entry);
    while (link != nullptr) {
        struct WriterHistoryMemorySessionSampleInfo *next = WriterHistoryMemoryEntry_nextSessionSampleInfo(entry, link);
        const int32_t sessionId = link->sessionSample != nullptr ? link->sessionSample->sessionId : -1;
        const bool keep = detach && link->sessionSample != nullptr && link->sessionSample->loanCount > 0 &&
                          entry != &history->endCoherentSetEntry;
        const int32_t rc = whReclaimUnlink(history, entry, link, keep, worker);
        if (keep) ++*kept;
        /* Every link is undone even after a failure, so that the entry
         * never stays half attached to its sessions. */
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK && result == ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                            "Entry from session with id %d\n", sessionId);
            result = rc;
        }
        link = next;
    }
    return result;
}

} // namespace

int32_t WriterHistoryMemoryPlugin_releaseDetachedEntryOnDestroy(struct WriterHistoryMemory *history,
                                                                struct WriterHistoryMemoryEntry *entry,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT
{
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    for (struct WriterHistoryMemorySessionSampleInfo *link = WriterHistoryMemoryEntry_firstSessionSampleInfo(entry);
         link != nullptr; link = WriterHistoryMemoryEntry_nextSessionSampleInfo(entry, link)) {
        struct ZEPH_WriterHistory_Sample *sample = link->sessionSample;
        if (sample == nullptr) continue;
        /* The sample forgets every detached entry it still refers to, and
         * their links forget the sample, so that it goes back only once. */
        void **entries = WriterHistorySessionSample_entries(sample);
        for (int32_t i = 0; i < WriterHistorySessionSample_entryCount(sample); ++i) {
            auto *other = (struct WriterHistoryMemoryEntry *)entries[i];
            if (other == nullptr || !other->isDetached) continue;
            entries[i] = nullptr;
            struct WriterHistoryMemorySessionSampleInfo *otherLink =
                other == entry ? link : WriterHistoryMemoryEntry_findSessionSampleInfo(other, sample);
            if (otherLink != nullptr) otherLink->sessionSample = nullptr;
        }
        link->sessionSample = nullptr;
        /* Carried by no entry still in the history: out of its session
         * already, it goes back now (an entry still in the history gives
         * it back when the history returns that entry). */
        if (WriterHistorySessionSample_attachedEntryCount(sample) == 0) {
            const int32_t rc = WriterHistoryMemoryPlugin_releaseUnattachedSample(
                history, WriterHistorySessionManager_getSession(history->sessionManager, sample->sessionId), sample,
                false, worker);
            if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) result = rc;
        }
    }
    WriterHistoryMemoryEntry_returnSessionSampleInfos(history, entry);
    return result;
}

int32_t WriterHistoryMemoryPlugin_removeEntryFromSessionI(struct WriterHistoryMemory *history,
                                                          struct WriterHistoryMemoryEntry *entry,
                                                          struct WriterHistoryMemorySessionSampleInfo *link,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return whReclaimUnlink(history, entry, link, false, worker);
}

int32_t WriterHistoryMemoryPlugin_removeEntryFromSessions(struct WriterHistoryMemory *history,
                                                          struct WriterHistoryMemoryEntry *entry,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT
{
    int32_t kept = 0;
    return whReclaimUnlinkAll(history, entry, false, &kept, worker);
}

int32_t WriterHistoryMemoryPlugin_detachEntryFromSessions(struct WriterHistoryMemory *history,
                                                          struct WriterHistoryMemoryEntry *entry, int32_t *kept,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT
{
    *kept = 0;
    return whReclaimUnlinkAll(history, entry, true, kept, worker);
}

int32_t WriterHistoryMemoryPlugin_isEntryReclaimable(const struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT
{
    if (entry->unackedSessionCount != 0 || entry->notAppAckedCount > 0 || entry->notDurAckedCount > 0) return 0;
    if (!whReclaimIsStateKind(entry->kind) || entry->instance == nullptr) return 1;
    if (!WriterHistoryMemoryPendingLink_isFree(&entry->pendingNode)) return 0;
    for (struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(&entry->instance->entryList);
         node != nullptr; node = WriterHistoryMemoryLink_next(node)) {
        const struct WriterHistoryMemoryEntry *earlier = WriterHistoryMemoryEntry_ofInstanceNode(node);
        if (earlier == entry) break;
        if (earlier->unackedSessionCount != 0 || earlier->notDurAckedCount > 0 || earlier->notAppAckedCount > 0) {
            return 0;
        }
    }
    return 1;
}
