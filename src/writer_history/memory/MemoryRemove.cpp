/* Removing entries from the in-memory history and giving back entries that
 * never made it in.
 *
 * A removal, once it has begun to unlink the entry, always runs to its end:
 * a failing owner callback on the way is logged and reported (2) but the
 * entry still leaves every list, its counts and its pools, so that no entry
 * is ever left out of the history's entry list yet alive.
 *
 * Non-reclaimable counts: an entry leaving while some of its samples still
 * count as non-reclaimable takes exactly those off (all of them for a state
 * entry that waits on its predecessors, whose samples never left the
 * counts), and the pending entries after it stop waiting for the samples it
 * held up.
 */
#include <string.h>

#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/memory/MemoryPlugin_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

inline bool whRemoveIsStateKind(uint32_t kind) noexcept
{
    return kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER || kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE ||
           kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE_UNREGISTER;
}

/* Whether an earlier entry of the instance still holds the entry up; no
 * side effect (unlike checkEntryPredecessors, which makes it pending). */
bool whRemoveIsBlocked(const struct WriterHistoryMemoryEntry *entry) noexcept
{
    if (!WriterHistoryMemoryPendingLink_isFree(&entry->pendingNode)) return true;
    if (entry->instance == nullptr) return false;
    for (struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(&entry->instance->entryList);
         node != nullptr; node = WriterHistoryMemoryLink_next(node)) {
        const auto *earlier = WriterHistoryMemoryEntry_ofInstanceNode(node);
        if (earlier == entry) break;
        if (earlier->unackedSessionCount != 0 || earlier->notDurAckedCount > 0 || earlier->notAppAckedCount > 0) {
            return true;
        }
    }
    return false;
}

/* Takes what the leaving entry still counts off the history and its
 * instance and releases the pending entries that waited for it. */
[[gnu::always_inline]] inline void whRemoveUncount(struct WriterHistoryMemory *history,
                                                   struct WriterHistoryMemoryEntry *entry) noexcept
{
    if (entry->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET) return;
    const bool held = entry->unackedSessionCount != 0 || entry->notAppAckedCount > 0 || entry->notDurAckedCount > 0;
    /* What the pending entries after it count of it. */
    int32_t waitedFor = 0;
    if (held) {
        waitedFor = (entry->unackedSessionCount != 0 || entry->notAppAckedCount >= entry->sampleCount ||
                     entry->notDurAckedCount >= entry->sampleCount)
                        ? entry->sampleCount
                        : WriterHistoryMemoryPlugin_countUnackedVirtualSamples(entry);
    }
    int32_t counted;
    if (whRemoveIsStateKind(entry->kind) && whRemoveIsBlocked(entry)) {
        counted = entry->sampleCount;
    } else if (entry->unackedSessionCount != 0) {
        counted = entry->sampleCount;
    } else {
        /* Not held: every virtual sample is acknowledged, none to count. */
        counted = held ? WriterHistoryMemoryPlugin_countUnackedVirtualSamples(entry) : 0;
    }
    history->nonReclaimableCount -= counted;
    if (entry->instance != nullptr) {
        entry->instance->nonReclaimableCount -= counted;
        if (!WriterHistoryMemoryPendingLink_isFree(&entry->pendingNode)) {
            WriterHistoryMemoryPendingList_remove(&entry->instance->pendingList, &entry->pendingNode);
        }
        if (waitedFor > 0 && WriterHistoryMemoryPendingList_first(&entry->instance->pendingList) != nullptr) {
            WriterHistoryMemoryPlugin_releasePendingEntries(history, entry, waitedFor);
        }
    }
}


/* WriterHistoryMemoryPlugin_releaseVirtualSample, in line where a plain
 * entry's own record goes. */
[[gnu::always_inline]] inline void whRemoveReleaseVirtualSample(struct WriterHistoryMemory *history,
                                                                struct WriterHistoryMemoryVirtualSampleInfo *info,
                                                                struct VRAKWorker *worker) noexcept
{
    if (history->hasVirtualWriterInfoList)
        WriterHistoryMemoryPlugin_updateVirtualWriterInfoListOnRemoveSample(history, info);
    if (history->virtualWriterList != nullptr) {
        WriterHistoryVirtualWriterList_removeVirtualSample(history->virtualWriterList, &history->virtualGuid,
                                                           WriterHistoryMemoryVirtualSampleInfo_sn(info), nullptr,
                                                           worker);
        const struct MIGRtpsGuid *virtualGuid =
            WriterHistoryMemoryVirtualSampleInfo_virtualGuid(info, &history->virtualGuid);
        if (memcmp(virtualGuid, &history->virtualGuid, sizeof(*virtualGuid)) != 0) {
            WriterHistoryVirtualWriterList_removeVirtualSample(history->virtualWriterList, virtualGuid,
                                                               WriterHistoryMemoryVirtualSampleInfo_virtualSn(info),
                                                               nullptr, worker);
        }
    }
    if (!info->inEntry) {
        auto *pooled = (struct WriterHistoryMemoryPooledVirtualSampleInfo *)(void *)info;
        if (pooled->related != nullptr) {
            VRAKFastBufferPool_returnBufferInline(history->relatedWriterInfoPool, pooled->related);
            pooled->related = nullptr;
        }
    }
    WriterHistoryMemoryEntry_giveBackVirtualSampleRecord(history, info);
}

/* Unlinks and releases the virtual samples of the entry's list. */
void whRemoveReleaseListedVirtualSamples(struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
                                         struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryMemoryVirtualSampleInfo *info =
        WriterHistoryMemoryVirtualSampleInfo_ofNode(WriterHistoryMemoryLinkList_first(&entry->virtualSampleInfoList));
    while (info != nullptr) {
        struct WriterHistoryMemoryVirtualSampleInfo *next = WriterHistoryMemoryVirtualSampleInfo_next(info);
        if (info != &history->endCoherentSetVirtualSample.info) {
            WriterHistoryMemoryEntry_unlinkVirtualSampleInfo(entry, info);
        }
        WriterHistoryMemoryPlugin_releaseVirtualSample(history, info, worker);
        info = next;
    }
}

/* Unlinks and releases every virtual sample of the entry: a plain
 * sample's own record (then its only one) in line, a list out of it. */
[[gnu::always_inline]] inline void whRemoveReleaseVirtualSamples(struct WriterHistoryMemory *history,
                                                                 struct WriterHistoryMemoryEntry *entry,
                                                                 struct VRAKWorker *worker) noexcept
{
    if (entry->firstVirtualSample.isLinked) {
        WriterHistoryMemoryEntry_unlinkVirtualSampleInfo(entry, &entry->firstVirtualSample);
        whRemoveReleaseVirtualSample(history, &entry->firstVirtualSample, worker);
        return;
    }
    whRemoveReleaseListedVirtualSamples(history, entry, worker);
}

/* The entry leaves its instance (keyed removal): the instance's lists and
 * sample count, and the empty-instance list when that count reaches 0. */
void whRemoveLeaveInstance(struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry) noexcept
{
    struct WriterHistoryMemoryKeyedEntry *instance = entry->instance;
    if (instance == nullptr) return;
    if (!WriterHistoryMemoryLink_isFree(&entry->instanceNode)) {
        WriterHistoryMemoryLinkList_remove(&instance->entryList, &entry->instanceNode);
    }
    if (!WriterHistoryMemoryPendingLink_isFree(&entry->pendingNode)) {
        WriterHistoryMemoryPendingList_remove(&instance->pendingList, &entry->pendingNode);
    }
    instance->sampleCount -= entry->sampleCount;
    if (history->property.instanceReplacementLists && instance->sampleCount == 0) {
        WriterHistoryMemoryPlugin_addToEmptyInstanceList(history, instance);
    }
}

/* The entry leaves the single instance of a keyless history. */
void whRemoveLeaveSingleInstance(struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry) noexcept
{
    /* A keyless history keeps no per-instance entry list; should the entry
     * be in one all the same, it must not stay there once freed. */
    if (!WriterHistoryMemoryLink_isFree(&entry->instanceNode) && entry->instance != nullptr) {
        WriterHistoryMemoryLinkList_remove(&entry->instance->entryList, &entry->instanceNode);
    }
    if (history->singleInstance != nullptr) history->singleInstance->sampleCount -= entry->sampleCount;
}

} // namespace

void WriterHistoryMemoryPlugin_releaseVirtualSample(struct WriterHistoryMemory *history,
                                                    struct WriterHistoryMemoryVirtualSampleInfo *info,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    whRemoveReleaseVirtualSample(history, info, worker);
}

int32_t WriterHistoryMemoryPlugin_returnEntry(struct WriterHistoryMemory *history,
                                              struct WriterHistoryMemoryEntry *entry,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_returnEntry";
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    if (WriterHistoryMemoryPlugin_removeEntryFromSessions(history, entry, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                        "Session samples");
        result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    whRemoveReleaseVirtualSamples(history, entry, worker);
    if (entry == &history->endCoherentSetEntry) {
        WriterHistoryMemoryEntry_returnSessionSampleInfos(history, entry);
        return result;
    }
    WriterHistoryMemoryPlugin_countSamples(history, -entry->sampleCount);
    VRAKFastBufferPool_returnBuffer(history->entryPool, entry);
    return result;
}

/* The entry has left the history but a loaned session sample still
 * carries it: it waits, out of every list, for that sample's return. */
static void whRemoveDetach(struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
                           int32_t purgeEmptyInstance) noexcept
{
    entry->isDetached = 1;
    entry->purgeInstanceOnReturn = purgeEmptyInstance;
    WriterHistoryMemoryLinkList_addToBack(&history->detachedEntries, &entry->historyNode);
}

/* The owner hears of a data entry leaving: 0, or 2 (logged) when it
 * refused. */
static int32_t whRemoveNotify(struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
                              const char *method, struct VRAKWorker *worker) noexcept
{
    if (entry->kind != WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE || history->listener.onRemoveSample == nullptr) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    const struct WriterHistoryMemorySessionSampleInfo *link = WriterHistoryMemoryEntry_firstSessionSampleInfo(entry);
    struct ZEPH_WriterHistory_Sample *sample = link == nullptr ? nullptr : link->sessionSample;
    struct ZEPH_WriterHistory_SerializedData *items =
        sample != nullptr ? WriterHistorySessionSample_serializedData(sample) : nullptr;
    if (items != nullptr && history->listener.onRemoveSample(&history->listener, &items[0].buffer, worker) != 0) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                        "Virtual sample, on_remove_sample callback error");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* What every removal does first, in order: the durability window moves on
 * (while the entry is still in its instance's list, so that it can reach
 * the next entry), the counts the entry still holds are taken off, the
 * entry leaves the history's list, the owner hears of a data entry, and
 * the session links are undone. false (result 2, logged) only when the
 * window could not move, nothing being changed then; a failing callback
 * later sets *result to 2 and the removal goes on. */
static bool whRemoveBegin(struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
                          int32_t notifyRemoval, const char *method, int32_t *result, int32_t *loanedLinks,
                          struct VRAKWorker *worker) noexcept
{
    *loanedLinks = 0;
    if (history->durabilityWriterDepthInForce &&
        WriterHistoryMemory_updateInstanceLowestDurableVirtualSampleOnRemovingEntry(history, entry) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s\n",
                                        "Lowest durable virtual sample count");
        *result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        return false;
    }
    whRemoveUncount(history, entry);
    if (!WriterHistoryMemoryLink_isFree(&entry->historyNode)) {
        WriterHistoryMemoryLinkList_remove(&history->entryList, &entry->historyNode);
    }
    if (notifyRemoval && whRemoveNotify(history, entry, method, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        *result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (WriterHistoryMemoryPlugin_detachEntryFromSessions(history, entry, loanedLinks, worker) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                        "%d session samples\n", entry->sampleCount);
        *result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return true;
}

int32_t WriterHistoryMemoryPlugin_removeEntry(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *removed,
                                              struct WriterHistoryMemory *history,
                                              struct WriterHistoryMemoryEntry *entry, int32_t purgeEmptyInstance,
                                              int32_t notifyRemoval, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_removeEntry";
    if (removed != nullptr) *removed = 0;
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    int32_t loanedLinks = 0;
    if (!whRemoveBegin(history, entry, notifyRemoval, METHOD_NAME, &result, &loanedLinks, worker)) return result;
    if (entry == &history->endCoherentSetEntry) {
        entry->isRemoved = 1;
        WriterHistoryMemoryPlugin_releaseVirtualSample(history, &history->endCoherentSetVirtualSample.info, worker);
        return result;
    }
    struct WriterHistoryMemoryKeyedEntry *instance = entry->instance;
    entry->isRemoved = 1;
    whRemoveLeaveInstance(history, entry);
    WriterHistoryMemoryPlugin_countSamples(history, -entry->sampleCount);
    whRemoveReleaseVirtualSamples(history, entry, worker);
    if (removed != nullptr) *removed = 1;
    if (loanedLinks > 0) {
        /* Its instance waits for the entry's last loaned sample. */
        whRemoveDetach(history, entry, purgeEmptyInstance);
        return result;
    }
    const uint32_t kind = entry->kind;
    VRAKFastBufferPool_returnBufferInline(history->entryPool, entry);
    /* The instance goes once its last unregister entry has left it. */
    if (instance != nullptr && purgeEmptyInstance &&
        (kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER ||
         kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE_UNREGISTER) &&
        instance->sampleCount == 0 && !instance->isRegistered && !instance->isRemoved) {
        char text[WRITER_HISTORY_MEMORY_KEY_HASH_TEXT_SIZE];
        WriterHistoryMemoryPlugin_keyHashText(&instance->keyHash, text);
        const int32_t rc = WriterHistoryMemoryPlugin_removeInstanceEntry(plugin, history, instance, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK && rc != WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                            "Instance with key hash %s\n", text);
            result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    return result;
}

int32_t WriterHistoryMemoryPlugin_removeSampleFromGroupEntry(struct ZEPH_WriterHistory_Plugin *,
                                                             struct WriterHistoryMemory *history,
                                                             struct WriterHistoryMemoryEntry *entry, int32_t count,
                                                             struct WriterHistoryMemoryVirtualSampleInfo *sample,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_removeSampleFromGroupEntry";
    const struct WriterHistoryMemoryVirtualSampleInfo *first = WriterHistoryMemoryEntry_firstVirtualSampleInfo(entry);
    int32_t offset = 0;
    if (sample != nullptr) {
        count = 1;
        offset = first != nullptr ? WriterHistoryMemoryVirtualSampleInfo_indexInBatch(sample) -
                                        WriterHistoryMemoryVirtualSampleInfo_indexInBatch(first)
                                  : 0;
    }
    if (count > entry->sampleCount) count = entry->sampleCount;
    if (count <= 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    for (const struct WriterHistoryMemorySessionSampleInfo *link =
             WriterHistoryMemoryEntry_firstSessionSampleInfo(entry);
         link != nullptr; link = WriterHistoryMemoryEntry_nextSessionSampleInfo(entry, link)) {
        if (link->sessionSample == nullptr || history->listener.finalizeSampleInBatch == nullptr) continue;
        uint32_t infoValue;
        void *info;
        WriterHistoryMemorySessionSampleInfo_batchSampleInfo(entry, link, &infoValue, &info);
        if (history->listener.finalizeSampleInBatch(&history->listener, link->sessionSample, infoValue, info, count,
                                                    offset) != 0) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s\n",
                                            "Sample in batch");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    const bool stateKind = whRemoveIsStateKind(entry->kind);
    struct WriterHistoryMemoryKeyedEntry *instance = entry->instance;
    int32_t removedCount = 0;
    struct WriterHistoryMemoryVirtualSampleInfo *candidate = sample;
    while (removedCount < count) {
        if (candidate == nullptr) candidate = WriterHistoryMemoryEntry_firstVirtualSampleInfo(entry);
        if (candidate == nullptr) break;
        const bool counted = !candidate->isAppAcked || !candidate->isDurAcked || entry->unackedSessionCount != 0 ||
                             (stateKind && whRemoveIsBlocked(entry));
        if (counted && !entry->isRemoved) {
            history->nonReclaimableCount -= 1;
            if (instance != nullptr) {
                instance->nonReclaimableCount -= 1;
                if (WriterHistoryMemoryPendingList_first(&instance->pendingList) != nullptr) {
                    WriterHistoryMemoryPlugin_releasePendingEntries(history, entry, 1);
                }
            }
        }
        if (!candidate->isAppAcked && entry->notAppAckedCount > 0) --entry->notAppAckedCount;
        if (!candidate->isDurAcked && entry->notDurAckedCount > 0) --entry->notDurAckedCount;
        WriterHistoryMemoryEntry_unlinkVirtualSampleInfo(entry, candidate);
        WriterHistoryMemoryPlugin_releaseVirtualSample(history, candidate, worker);
        candidate = nullptr;
        ++removedCount;
    }
    const struct WriterHistoryMemoryVirtualSampleInfo *rest = WriterHistoryMemoryEntry_firstVirtualSampleInfo(entry);
    if (rest != nullptr)
        WriterHistoryMemoryEntry_setTimestamp(entry, WriterHistoryMemoryVirtualSampleInfo_timestamp(rest));
    entry->sampleCount -= removedCount;
    if (instance != nullptr) {
        instance->sampleCount -= removedCount;
        if (history->property.instanceReplacementLists && instance->sampleCount == 0) {
            WriterHistoryMemoryPlugin_addToEmptyInstanceList(history, instance);
        }
    }
    WriterHistoryMemoryPlugin_countSamples(history, -removedCount);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_removeSamplesFromGroup(struct WriterHistoryMemory *history,
                                                         struct WriterHistoryMemoryBatchSampleGroup *group,
                                                         int32_t count) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_removeSamplesFromGroup";
    if (count == 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (count < 0 || count > group->sampleCount) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    for (int32_t i = 0; i < group->sessionCount; ++i) {
        struct WriterHistorySession *session =
            WriterHistorySessionManager_getSession(history->sessionManager, group->sessionIds[i]);
        struct ZEPH_WriterHistory_Sample *batch = session != nullptr ? session->openBatch : nullptr;
        if (batch == nullptr) continue;
        struct ZEPH_WriterHistory_BatchStatus *fill = WriterHistorySessionSample_batchStatus(batch);
        if (fill != nullptr) fill->sampleCount += count;
        const struct WriterHistoryMemoryBatchSampleInfo *info =
            group->batchSampleInfos != nullptr ? &group->batchSampleInfos[i] : nullptr;
        if (history->listener.finalizeSampleInBatch != nullptr &&
            history->listener.finalizeSampleInBatch(&history->listener, batch, info != nullptr ? info->value : 0,
                                                    info != nullptr ? info->pointer : nullptr, count, 0) != 0) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                      "finalize sample in batch");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    group->sampleCount -= count;
    if (group->sampleTimes != nullptr) group->sampleTimes += count;
    if (group->originalWriterInfos != nullptr) group->originalWriterInfos += count;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_removeSingleInstanceEntry(struct ZEPH_WriterHistory_Plugin *, int32_t *removed,
                                                            struct WriterHistoryMemory *history,
                                                            struct WriterHistoryMemoryEntry *entry, int32_t,
                                                            int32_t notifyRemoval,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_removeSingleInstanceEntry";
    if (removed != nullptr) *removed = 0;
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    int32_t loanedLinks = 0;
    if (!whRemoveBegin(history, entry, notifyRemoval, METHOD_NAME, &result, &loanedLinks, worker)) return result;
    entry->isRemoved = 1;
    if (entry == &history->endCoherentSetEntry) {
        WriterHistoryMemoryPlugin_releaseVirtualSample(history, &history->endCoherentSetVirtualSample.info, worker);
        return result;
    }
    whRemoveLeaveSingleInstance(history, entry);
    WriterHistoryMemoryPlugin_countSamples(history, -entry->sampleCount);
    whRemoveReleaseVirtualSamples(history, entry, worker);
    if (removed != nullptr) *removed = 1;
    if (loanedLinks > 0) {
        whRemoveDetach(history, entry, 0);
        return result;
    }
    VRAKFastBufferPool_returnBufferInline(history->entryPool, entry);
    return result;
}

/* Whether the entry has the shape the plain removal handles: a data entry
 * of one sample in no pending list, its one session-sample link its own
 * record to `sample`, which carries no other entry and is not on loan, and
 * a removal that would call no batch, durability or detach step. */
static bool whRemoveIsPlain(const struct WriterHistoryMemory *history, const struct WriterHistoryMemoryEntry *entry,
                            const struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    return entry->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE && entry->sampleCount == 1 &&
           WriterHistoryMemoryPendingLink_isFree(&entry->pendingNode) &&
           entry->firstSessionSampleInfo.sessionSample == sample &&
           WriterHistoryMemoryLinkList_first(&entry->sessionSampleInfoList) == nullptr && sample->loanCount == 0 &&
           !history->property.batchingEnabled && !sample->hasEntryArray && sample->entryAttached &&
           !history->durabilityWriterDepthInForce &&
           (history->removeEntry == WriterHistoryMemoryPlugin_removeEntry ||
            history->removeEntry == WriterHistoryMemoryPlugin_removeSingleInstanceEntry);
}

namespace {

/* WriterHistoryMemoryPlugin_releaseUnattachedSample, in line in the plain
 * removal (every keep-last replacement of a plain entry goes through it). */
[[gnu::always_inline]] inline int32_t whRemoveReleaseUnattached(struct WriterHistoryMemory *history,
                                                                struct WriterHistorySession *session,
                                                                struct ZEPH_WriterHistory_Sample *sample,
                                                                bool keepForNext, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_removeEntryFromSessionI";
    /* Still in its session: the session's counts lose it. Taking it out of
     * the list also drops the session's iteration and acknowledgement
     * positions that stood on it. */
    if (session != nullptr &&
        WriterHistorySessionManager_removeSessionSample(history->sessionManager, session, sample)) {
        if ((!sample->acknowledged || !sample->reclaimable) &&
            sample->kind != ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET) {
            --session->nonReclaimableCount;
        }
        if (sample->sessionId != history->historicalSessionId) {
            session->appAckPendingCount -= sample->appAckPendingCount;
        }
    }
    /* A loaned sample waits for its loan to end, unless the history is
     * being destroyed: then it goes back now with its cookie and buffers
     * (the session manager frees only the samples still in a session). */
    if ((sample->loanCount != 0 && !history->destroying) || (session != nullptr && session->openBatch == sample)) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    if (history->listener.finalizeSample != nullptr &&
        history->listener.finalizeSample(&history->listener, sample, worker) != 0) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finalize sample");
        result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    /* Given back even when the owner's finalizer failed: nothing refers to
     * it any more, so keeping it would only lose it. */
    if (keepForNext) {
        WriterHistorySessionManager_keepSessionSample(history->sessionManager, session, sample);
    } else {
        WriterHistorySessionManager_returnSessionSample(history->sessionManager, session, sample);
    }
    return result;
}

} // namespace

int32_t WriterHistoryMemoryPlugin_releaseUnattachedSample(struct WriterHistoryMemory *history,
                                                          struct WriterHistorySession *session,
                                                          struct ZEPH_WriterHistory_Sample *sample, bool keepForNext,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return whRemoveReleaseUnattached(history, session, sample, keepForNext, worker);
}

/* The plain removal of an entry of whRemoveIsPlain's shape whose counts
 * hold nothing of it any more: the steps of whRemoveBegin and of the
 * removal that act on this shape, in their order (the lists, the owner,
 * the one session link, the instance, the pools). */
[[gnu::always_inline]] static inline void whRemovePlain(struct WriterHistoryMemory *history,
                                                        struct WriterHistorySession *session,
                                                        struct ZEPH_WriterHistory_Sample *sample,
                                                        struct WriterHistoryMemoryEntry *entry, bool keepForNext,
                                                        int32_t *result, struct VRAKWorker *worker) noexcept
{
    const bool keyed = history->removeEntry == WriterHistoryMemoryPlugin_removeEntry;
    const char *const method =
        keyed ? "WriterHistoryMemoryPlugin_removeEntry" : "WriterHistoryMemoryPlugin_removeSingleInstanceEntry";
    *result = ZEPH_WRITERHISTORY_RETCODE_OK;
    if (!WriterHistoryMemoryLink_isFree(&entry->historyNode)) {
        WriterHistoryMemoryLinkList_remove(&history->entryList, &entry->historyNode);
    }
    if (whRemoveNotify(history, entry, method, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        *result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    struct WriterHistoryMemorySessionSampleInfo *link = &entry->firstSessionSampleInfo;
    /* The entry's own link: the entry is the sample's one entry. */
    if (sample->entryRecorded && sample->singleEntry == entry) sample->singleEntry = nullptr;
    sample->entryAttached = 0;
    if (whRemoveReleaseUnattached(history, session, sample, keepForNext, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                        "%d session samples\n", entry->sampleCount);
        *result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    WriterHistoryMemoryEntry_unlinkSessionSampleInfo(history, entry, link);
    /* Then what the removal does with an entry no loaned sample holds. */
    entry->isRemoved = 1;
    if (keyed) {
        whRemoveLeaveInstance(history, entry);
    } else {
        whRemoveLeaveSingleInstance(history, entry);
    }
    WriterHistoryMemoryPlugin_countSamples(history, -entry->sampleCount);
    whRemoveReleaseVirtualSamples(history, entry, worker);
    VRAKFastBufferPool_returnBufferInline(history->entryPool, entry);
}

bool WriterHistoryMemoryPlugin_removeAckedPlainEntry(struct WriterHistoryMemory *history,
                                                     struct WriterHistorySession *session,
                                                     struct ZEPH_WriterHistory_Sample *sample,
                                                     struct WriterHistoryMemoryEntry *entry,
                                                     const struct ORXNtpTime *now, int32_t *result,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT
{
    /* Nothing of it still counts as non-reclaimable, and the removal would
     * apply no lifespan and keep no acknowledged sample. */
    if (entry->unackedSessionCount != 0 || entry->notAppAckedCount != 0 || entry->notDurAckedCount != 0 ||
        history->property.keepAcknowledgedSamples ||
        (now != nullptr && !ORXNtpTime_isInfinite(&history->property.lifespan)) ||
        !whRemoveIsPlain(history, entry, sample)) {
        return false;
    }
    whRemovePlain(history, session, sample, entry, false, result, worker);
    return true;
}

bool WriterHistoryMemoryPlugin_removeReplacedPlainEntry(struct WriterHistoryMemory *history,
                                                        struct WriterHistoryMemoryEntry *entry, int32_t *result,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT
{
    struct ZEPH_WriterHistory_Sample *sample = entry->firstSessionSampleInfo.sessionSample;
    if (sample == nullptr || !whRemoveIsPlain(history, entry, sample)) return false;
    /* whRemoveBegin's first step on this shape: what the entry still
     * counts leaves the counts. */
    whRemoveUncount(history, entry);
    whRemovePlain(history, WriterHistorySessionManager_getSession(history->sessionManager, sample->sessionId), sample,
                  entry, true, result, worker);
    return true;
}

int32_t WriterHistoryMemoryPlugin_releaseDetachedEntries(struct ZEPH_WriterHistory_Plugin *plugin,
                                                         struct WriterHistoryMemory *history,
                                                         struct ZEPH_WriterHistory_Sample *sample, int32_t *freed,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_returnSampleLoan";
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    void **entries = WriterHistorySessionSample_entries(sample);
    for (int32_t i = 0; i < WriterHistorySessionSample_entryCount(sample); ++i) {
        auto *entry = (struct WriterHistoryMemoryEntry *)entries[i];
        if (entry == nullptr || !entry->isDetached) continue;
        entries[i] = nullptr;
        struct WriterHistoryMemorySessionSampleInfo *link =
            WriterHistoryMemoryEntry_findSessionSampleInfo(entry, sample);
        if (link != nullptr) WriterHistoryMemoryEntry_unlinkSessionSampleInfo(history, entry, link);
        if (WriterHistoryMemoryEntry_firstSessionSampleInfo(entry) != nullptr) continue;
        /* Its last loaned sample is back: the instance may go now, as the
         * entry's removal would have let it. */
        struct WriterHistoryMemoryKeyedEntry *instance = entry->instance;
        if (instance != nullptr && entry->purgeInstanceOnReturn && whRemoveIsStateKind(entry->kind) &&
            instance->sampleCount == 0 && !instance->isRegistered && !instance->isRemoved && instance->loanCount == 0) {
            const int32_t rc = WriterHistoryMemoryPlugin_removeInstanceEntry(plugin, history, instance, worker);
            if (rc != ZEPH_WRITERHISTORY_RETCODE_OK && rc != WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN) {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                                "%s\n", "Instance");
                result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
        }
        WriterHistoryMemoryLinkList_remove(&history->detachedEntries, &entry->historyNode);
        VRAKFastBufferPool_returnBufferInline(history->entryPool, entry);
        *freed = 1;
    }
    return result;
}
