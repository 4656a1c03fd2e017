/* Adding a written sample to the in-memory history: addSample (data,
 * unregister, dispose, unregister-dispose, end of a coherent set),
 * registerInstance, and the next SNs.
 *
 * A sample becomes one entry in the history's list and its instance, and
 * one session sample in each session that takes it; those session samples
 * are loaned to the caller. A failing add leaves the history as it was:
 * everything it changed is saved first (next SNs, last source timestamps,
 * coherent-set state, the last replacing SN, the statistics once any
 * keep-last replacement is done) and put back; the entry and an instance
 * the call made are removed. A keep-last replacement stays done: the
 * replaced sample was going in any case.
 */
#include <string.h>

#include "writer_history/common/WriterHistoryLogTemplates.h"
#include "writer_history/memory/MemorySamples_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

const char *const kAddMethod = "WriterHistoryMemoryPlugin_addSample";

inline bool whAddGuidIsZero(const struct MIGRtpsGuid *guid) noexcept
{
    static const struct MIGRtpsGuid zero = {0, 0, 0, 0};
    return guid == nullptr || memcmp(guid, &zero, sizeof(zero)) == 0;
}

/* Whether source timestamps order the samples, and the reference a new
 * timestamp is held against: the writer's last one, or the instance's
 * (null when the instance is not there: nothing to compare with). */
const struct ORXNtpTime *whAddTimestampReference(const struct WriterHistoryMemory *history,
                                                 const struct WriterHistoryMemoryKeyedEntry *instance) noexcept
{
    const struct ZEPH_WriterHistory_Property &p = history->property;
    if (p.destinationOrderScopeWriter || p.keyless) return &history->lastSourceTimestamp;
    return instance != nullptr ? &instance->lastSourceTimestamp : nullptr;
}

/* A timestamp older than the reference: 8 (logged as a warning) when it is
 * older than the tolerance allows, else it becomes the reference. */
int32_t whAddCheckTimestamp(const struct WriterHistoryMemory *history, const struct ORXNtpTime *reference,
                            struct ORXNtpTime *timestamp, const char *method) noexcept
{
    if (reference == nullptr || ORXNtpTime_compare(timestamp, reference) >= 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    struct ORXNtpTime earliest;
    ORXNtpTime_subtract(&earliest, reference, &history->property.sourceTimestampTolerance);
    if (ORXNtpTime_compare(timestamp, &earliest) < 0) {
        char given[ORX_OSAPI_UTILITY_UTC_TIME_BUFFER_MIN + 8];
        char last[ORX_OSAPI_UTILITY_UTC_TIME_BUFFER_MIN + 8];
        ORXOsapiUtility_getUtcTimeForLogging(given, sizeof(given), timestamp);
        ORXOsapiUtility_getUtcTimeForLogging(last, sizeof(last), reference);
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_WARNING, method, ORX_LOG_OUT_OF_ORDER_TEMPLATE,
                                        "source time stamp (%s) is less than last source time stamp (%s)\n", given,
                                        last);
        return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_ORDER;
    }
    *timestamp = *reference;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The owner's evaluateSample, or null. */
inline ZEPH_WriterHistory_EvaluateSampleFunction whAddEvaluate(const struct WriterHistoryMemory *history) noexcept
{
    return reinterpret_cast<ZEPH_WriterHistory_EvaluateSampleFunction>(
        reinterpret_cast<void (*)(void)>(history->listener.evaluateSample));
}

/* Appends id to a list of at most the manager's session count: 5 (logged
 * with `what`) when it is full. */
int32_t whAddSessionId(const struct WriterHistoryMemory *history, uint32_t *ids, int32_t *count, int32_t id,
                       const char *what, const char *method) noexcept
{
    const int32_t sessions = history->sessionManager->sessionCount;
    for (int32_t i = 0; i < *count; ++i) {
        if ((int32_t)ids[i] == id) return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    if (*count >= sessions) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                                        "%s. Current number of %s (%d) and number of sessions managed by the "
                                        "session manager (%d)\n",
                                        what[0] == 'A' ? "Adding a session" : "Caching a session",
                                        what[0] == 'A' ? "sessions" : "cached sessions", *count, sessions);
        return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    }
    ids[(*count)++] = (uint32_t)id;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The sessions that take a sample of the instance, asked of the owner's
 * evaluateSample. 0, 2 (the callback failed) or 5. An instance made by
 * this call learns which sessions cache their answer. */
int32_t whAddEvaluateSessions(struct WriterHistoryMemory *history, struct WriterHistoryMemoryKeyedEntry *instance,
                              bool createdHere, uint32_t kind, void *userData,
                              const struct ZEPH_WriterHistory_SampleFilterContext *context, int32_t *ids,
                              int32_t *count, const char *method) noexcept
{
    const ZEPH_WriterHistory_EvaluateSampleFunction evaluate = whAddEvaluate(history);
    const int32_t sessions = history->property.sessionCount;
    auto *list = (uint32_t *)ids;
    auto ask = [&](int32_t session, int32_t *accepted, int32_t *cacheable) -> int32_t {
        *accepted = 0;
        *cacheable = 0;
        if (evaluate(&history->listener, userData, context, session, accepted, cacheable) != 0) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "evaluate_sample");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    };
    if (!createdHere) {
        for (int32_t i = 0; i < instance->cachedSessionIdCount; ++i) {
            const int32_t rc =
                whAddSessionId(history, list, count, (int32_t)instance->cachedSessionIds[i], "Adding", method);
            if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
        }
    }
    for (int32_t i = 0; i < sessions; ++i) {
        if (i == history->historicalSessionId) continue;
        const bool nonCacheable = history->nonCacheableSessionFlags != nullptr && history->nonCacheableSessionFlags[i];
        if (!createdHere && !nonCacheable) continue;
        int32_t accepted = 0;
        int32_t cacheable = 0;
        if (nonCacheable && kind != WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE) {
            /* A state change reaches every non-cacheable session. */
            accepted = 1;
        } else {
            const int32_t rc = ask(i, &accepted, &cacheable);
            if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
        }
        if (!accepted) continue;
        int32_t rc = whAddSessionId(history, list, count, i, "Adding", method);
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OK && cacheable && !nonCacheable && createdHere) {
            rc = whAddSessionId(history, instance->cachedSessionIds, &instance->cachedSessionIdCount, i, "Caching",
                                method);
        }
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The lifespan as text for the expired-sample warning: seconds and the
 * fraction in nanoseconds, rounded up and carried at one billion. */
void whAddLifespanParts(const struct ORXNtpTime *lifespan, long long *sec, uint32_t *nsec) noexcept
{
    uint64_t ns = ((uint64_t)lifespan->frac * 1000000000ull + 0xFFFFFFFFull) >> 32;
    *sec = (long long)lifespan->sec;
    if (ns >= 1000000000ull) {
        ns -= 1000000000ull;
        ++*sec;
    }
    *nsec = (uint32_t)ns;
}

/* What an add saves to put back on failure. */
struct WhAddSaved {
    struct VRAKSequenceNumber nextSn;
    struct VRAKSequenceNumber coherentSetStartSn;
    int32_t coherentSetSampleCount;
    struct VRAKSequenceNumber lastReplacingSn;
    struct ORXNtpTime lastSourceTimestamp;
    struct ORXNtpTime instanceLastSourceTimestamp;
    struct ZEPH_WriterHistory_Statistics statistics;
    /* The own counters of the chosen sessions (the first ones of a very
     * large list only). */
    static constexpr int32_t kSessions = 32;
    int32_t sessionCount;
    const int32_t *sessionIds;
    struct VRAKSequenceNumber sessionNextSns[kSessions];
};

/* Puts a failed add's work back: the loans, the
 * entry, the instance the call made, and the saved state. */
void whAddUndo(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history,
               struct WriterHistoryMemoryEntry *entry, bool counted, struct WriterHistoryMemoryKeyedEntry *instance,
               bool createdHere, int32_t *sampleCount, struct ZEPH_WriterHistory_Sample **samples,
               const WhAddSaved &saved, struct VRAKWorker *worker) noexcept
{
    for (int32_t i = 0; i < *sampleCount; ++i) {
        if (samples[i] != nullptr && samples[i]->loanCount > 0) --samples[i]->loanCount;
    }
    *sampleCount = 0;
    if (entry != nullptr) {
        if (!WriterHistoryMemoryLink_isFree(&entry->historyNode)) {
            /* In the history: its removal takes it out of every count, so it
             * must be in them first. */
            if (!counted)
                WriterHistoryMemoryPlugin_addNonReclaimableSamples(history, entry, entry->instance, entry->sampleCount);
            if (history->removeEntry(plugin, nullptr, history, entry, 0, 0, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kAddMethod, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                                "%s\n", "Virtual sample");
            }
        } else {
            WriterHistoryMemoryPlugin_returnEntry(history, entry, worker);
        }
    }
    if (instance != nullptr && createdHere && !instance->isRemoved) {
        const int32_t rc = WriterHistoryMemoryPlugin_removeInstanceEntry(plugin, history, instance, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK && rc != WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kAddMethod, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                            "Instance");
        }
    } else if (instance != nullptr && !instance->isRemoved) {
        instance->lastSourceTimestamp = saved.instanceLastSourceTimestamp;
    }
    /* The sessions' own counters take back the SNs the samples took; the
     * shared counter is the history's. */
    for (int32_t i = 0; i < saved.sessionCount; ++i) {
        struct WriterHistorySession *session =
            WriterHistorySessionManager_getSession(history->sessionManager, saved.sessionIds[i]);
        if (session != nullptr) session->nextSn = saved.sessionNextSns[i];
    }
    history->nextSn = saved.nextSn;
    history->coherentSetStartSn = saved.coherentSetStartSn;
    history->coherentSetSampleCount = saved.coherentSetSampleCount;
    history->lastReplacingSn = saved.lastReplacingSn;
    history->lastSourceTimestamp = saved.lastSourceTimestamp;
    *history->statistics = saved.statistics;
}

/* Keep last: the instance (a keyless history: the history) full at its
 * depth gives up its oldest entry, acknowledged or not. 0, or 2 (logged). */
int32_t whAddReplaceOldest(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history,
                           struct WriterHistoryMemoryKeyedEntry *instance, bool *replaced,
                           struct VRAKWorker *worker) noexcept
{
    const int32_t depth = history->property.historyDepth;
    while (instance->sampleCount >= depth) {
        struct WriterHistoryMemoryEntry *oldest = nullptr;
        if (history->property.keyless) {
            for (struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(&history->entryList);
                 node != nullptr; node = WriterHistoryMemoryLink_next(node)) {
                if (WriterHistoryMemoryEntry_ofHistoryNode(node)->kind !=
                    WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET) {
                    oldest = WriterHistoryMemoryEntry_ofHistoryNode(node);
                    break;
                }
            }
        } else {
            oldest = WriterHistoryMemoryEntry_ofInstanceNode(WriterHistoryMemoryLinkList_first(&instance->entryList));
        }
        if (oldest == nullptr) break;
        const int32_t before = history->nonReclaimableCount;
        int32_t rc = ZEPH_WRITERHISTORY_RETCODE_OK;
        if (!WriterHistoryMemoryPlugin_removeReplacedPlainEntry(history, oldest, &rc, worker)) {
            rc = history->removeEntry(plugin, nullptr, history, oldest, 0, 1, worker);
        }
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kAddMethod, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                            "Virtual sample");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        if (before > history->nonReclaimableCount) {
            history->statistics->replacedUnackedSampleCount += (uint64_t)(before - history->nonReclaimableCount);
        }
        *replaced = true;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* A new entry, making room once when the history is at its
 * maximum. Results as the add reports them. */
int32_t whAddGetEntry(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemoryEntry **entry,
                      int32_t *sampleCount, struct ZEPH_WriterHistory_Sample **samples,
                      struct WriterHistoryMemory *history, int32_t sessionCount, const int32_t *sessionIds,
                      uint32_t kind, const struct WriterHistoryMemorySampleParams *params,
                      const struct WriterHistoryMemoryOriginalWriterInfo *original,
                      const struct WriterHistoryMemoryOriginalWriterInfo *related,
                      const struct ORXNtpTime *sourceTimestamp, struct WriterHistoryMemoryKeyedEntry *instance,
                      const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    auto get = [&]() {
        return WriterHistoryMemoryPlugin_getEntry(entry, sampleCount, samples, history, sessionCount, sessionIds, kind,
                                                  params, original, related, now, sourceTimestamp, worker);
    };
    int32_t rc = get();
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK || rc == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) return rc;
    if (rc != WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kAddMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s\n", "Entry");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    int32_t freed = 0;
    const int32_t dropped = history->dropSamples(plugin, &freed, nullptr, history, 1, instance, now, worker);
    if (freed) {
        rc = get();
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OK || rc == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) return rc;
        if (rc == WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_WARNING, kAddMethod, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE, "%s\n",
                                            "Failed to get entry, exceeded the number of samples");
            return ZEPH_WRITERHISTORY_RETCODE_FULL;
        }
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kAddMethod, ORX_LOG_FAILURE_TEMPLATE, "%s\n",
                                        "Failed to get entry");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return WriterHistoryMemoryPlugin_reportNoRoom(dropped, kAddMethod);
}

/* The instance's state fields that applying a sample's kind changes, to
 * put back. */
struct WhAddInstanceState {
    int32_t isRegistered, isDisposed;
    struct ORXNtpTime disposeTime, alternateDisposeTime, lastUpdateTime, unregisterTime, alternateUnregisterTime,
        lastDeadlineWriteTime;
    /* Its place in its state list and in the time-ordered list: the list
     * and the node after it. */
    struct VRAKInlineList *list;
    struct VRAKInlineListNode *next;
    struct VRAKInlineList *orderedList;
    struct VRAKInlineListNode *orderedNext;
};

WhAddInstanceState whAddSaveInstance(const struct WriterHistoryMemoryKeyedEntry *i) noexcept
{
    return WhAddInstanceState{i->isRegistered,
                              i->isDisposed,
                              i->disposeTime,
                              i->alternateDisposeTime,
                              i->lastUpdateTime,
                              i->unregisterTime,
                              i->alternateUnregisterTime,
                              i->lastDeadlineWriteTime,
                              i->stateNode.inlineList,
                              VRAKInlineListNode_getNext(&i->stateNode),
                              i->autopurgeNode.inlineList,
                              VRAKInlineListNode_getNext(&i->autopurgeNode)};
}

/* Puts a node back in its list before `next` (at the tail without). */
void whAddReplaceNode(struct VRAKInlineList *list, struct VRAKInlineListNode *node,
                      struct VRAKInlineListNode *next) noexcept
{
    if (node->inlineList != nullptr) VRAKInlineList_removeNodeEA(node->inlineList, node);
    if (list == nullptr) return;
    if (next != nullptr && next->inlineList == list) {
        VRAKInlineList_addNodeBeforeEA(list, node, next);
    } else {
        VRAKInlineList_addNodeToBackEA(list, node);
    }
}

void whAddRestoreInstance(struct WriterHistoryMemory *history, struct WriterHistoryMemoryKeyedEntry *i,
                          const WhAddInstanceState &s) noexcept
{
    i->isRegistered = s.isRegistered;
    i->isDisposed = s.isDisposed;
    i->disposeTime = s.disposeTime;
    i->alternateDisposeTime = s.alternateDisposeTime;
    i->lastUpdateTime = s.lastUpdateTime;
    i->unregisterTime = s.unregisterTime;
    i->alternateUnregisterTime = s.alternateUnregisterTime;
    i->lastDeadlineWriteTime = s.lastDeadlineWriteTime;
    /* Back in its state list (with the statistics of the lists), at its
     * place, and in its time-ordered list. */
    if (s.list != nullptr) {
        WriterHistoryMemoryPlugin_moveInstanceToList(history, s.list, &i->stateNode, 0);
    } else if (i->stateNode.inlineList != nullptr) {
        VRAKInlineList_removeNodeEA(i->stateNode.inlineList, &i->stateNode);
    }
    whAddReplaceNode(s.list, &i->stateNode, s.next);
    whAddReplaceNode(s.orderedList, &i->autopurgeNode, s.orderedNext);
}

} // namespace

int32_t WriterHistoryMemoryPlugin_reportNoRoom(int32_t dropped, const char *method) ORX_NOEXCEPT
{
    switch (dropped) {
    case ZEPH_WRITERHISTORY_RETCODE_PRECONDITION:
    case ZEPH_WRITERHISTORY_RETCODE_ERROR:
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILURE_TEMPLATE, "%s\n",
                                        "No space for sample");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    case WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN:
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_WARNING, method, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE, "%s\n",
                                        "Loaned entry");
        return ZEPH_WRITERHISTORY_RETCODE_RESOURCE_CONTENTION;
    case ZEPH_WRITERHISTORY_RETCODE_OK:
        /* Nothing freed, yet no failure: the sample has no room. Reported
         * as the full history it is, never as a success storing nothing. */
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, method, ZEPH_WRITER_HISTORY_LOG_FULL);
        return ZEPH_WRITERHISTORY_RETCODE_FULL;
    default: return dropped;
    }
}

/* The instance's state after a sample of `kind`. 0, or 2 (logged)
 * when it could not join the list of its state. */
int32_t WriterHistoryMemoryPlugin_applySampleKind(struct WriterHistoryMemory *history,
                                                  struct WriterHistoryMemoryKeyedEntry *instance, uint32_t kind,
                                                  const struct MIGRtpsGuid *writerGuid, const struct ORXNtpTime *now,
                                                  const struct ORXNtpTime *sourceTimestamp, int32_t sessionCount,
                                                  const int32_t *sessionIds,
                                                  struct ZEPH_WriterHistory_Sample *const *samples, int32_t sampleCount,
                                                  const struct WriterHistoryMemoryBatchSampleGroup *group,
                                                  const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    struct VRAKInlineList *list = nullptr;
    const char *listName = nullptr;
    switch (kind) {
    case WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE:
        instance->isRegistered = 1;
        instance->isDisposed = 0;
        instance->lastDeadlineWriteTime = *now;
        instance->lastUpdateTime = *now;
        list = &history->aliveInstances;
        listName = "Instance to alive instance list";
        break;
    case WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER:
        if (!whAddGuidIsZero(writerGuid)) return ZEPH_WRITERHISTORY_RETCODE_OK;
        instance->isRegistered = 0;
        instance->unregisterTime = *now;
        instance->alternateUnregisterTime = *sourceTimestamp;
        list = &history->unregisteredInstances;
        listName = "Instance to unregistered instance list";
        break;
    case WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE:
        instance->isDisposed = 1;
        instance->disposeTime = *now;
        instance->alternateDisposeTime = *sourceTimestamp;
        instance->lastUpdateTime = *now;
        list = &history->disposedInstances;
        listName = "Instance to disposed instance list";
        break;
    default: /* unregister-dispose */
        instance->isDisposed = 1;
        instance->disposeTime = *now;
        instance->alternateDisposeTime = *sourceTimestamp;
        if (whAddGuidIsZero(writerGuid)) {
            instance->isRegistered = 0;
            instance->unregisterTime = *now;
            instance->alternateUnregisterTime = *sourceTimestamp;
        }
        instance->lastUpdateTime = *now;
        list = instance->isRegistered ? &history->disposedInstances : &history->unregisteredInstances;
        listName =
            instance->isRegistered ? "Instance to disposed instance list" : "Instance to unregistered instance list";
        break;
    }
    if (!WriterHistoryMemoryPlugin_addInstanceToInstanceList(history, list, instance, sessionIds, sessionCount, samples,
                                                             sampleCount, group, worker)) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s\n", listName);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}


void WriterHistoryMemoryPlugin_getFirstSessionSns(struct VRAKSequenceNumber *firstSns,
                                                  struct VRAKSequenceNumber *writerSns,
                                                  struct WriterHistoryMemory *history, int32_t count,
                                                  struct ZEPH_WriterHistory_Sample *const *samples) ORX_NOEXCEPT
{
    for (int32_t i = 0; i < count; ++i) {
        struct WriterHistorySession *session =
            samples[i] == nullptr
                ? nullptr
                : WriterHistorySessionManager_getSession(history->sessionManager, samples[i]->sessionId);
        struct VRAKSequenceNumber first = {0, 0};
        struct VRAKSequenceNumber writer = {0, 0};
        if (session != nullptr) {
            const struct ZEPH_WriterHistory_Sample *sample = session->firstSample;
            if (sample != nullptr) {
                first = sample->sn;
                writer = *WriterHistorySessionSample_writerSn(sample);
            } else {
                first = *session->snCounter;
                writer = history->nextSn;
            }
        }
        if (firstSns != nullptr) firstSns[i] = first;
        if (writerSns != nullptr) writerSns[i] = writer;
    }
}

namespace {

/* What one addSample works with once its arguments are checked. On a
 * failure whAddFail puts back what `saved` holds and removes the entry and
 * an instance the call made (`createdHere`). */
struct WhAddCall {
    struct ZEPH_WriterHistory_Plugin *plugin;
    struct WriterHistoryMemory *history;
    uint32_t kind;
    const struct MIGRtpsKeyHash *keyHash;
    /* The key hash as text, made only for a line that is logged. */
    char keyHashText[WRITER_HISTORY_MEMORY_KEY_HASH_TEXT_SIZE];
    int32_t *sampleCount;
    struct ZEPH_WriterHistory_Sample **samples;
    int32_t *sessionIds;
    int32_t sessionCount;
    struct ORXNtpTime now;
    struct ORXNtpTime timestamp;
    struct WriterHistoryMemorySampleParams params;
    WhAddSaved saved;
    struct WriterHistoryMemoryKeyedEntry *instance;
    bool createdHere;
    struct WriterHistoryMemoryEntry *entry;
    /* The entry's samples are counted in the history. */
    bool counted;
    struct VRAKWorker *worker;
};

const char *whAddKeyText(WhAddCall *c) noexcept
{
    if (c->keyHashText[0] == '\0' && c->keyHash != nullptr) {
        WriterHistoryMemoryPlugin_keyHashText(c->keyHash, c->keyHashText);
    }
    return c->keyHashText;
}

int32_t whAddFail(WhAddCall *c, int32_t result) noexcept
{
    whAddUndo(c->plugin, c->history, c->entry, c->counted, c->instance, c->createdHere, c->sampleCount, c->samples,
              c->saved, c->worker);
    return result;
}

/* The state a failed add puts back, and the parameters every sample of
 * the add carries that the add's own arguments do not give (addSample
 * writes those members right after: none is cleared first). */
void whAddPrepare(WhAddCall *c, const struct ORXNtpTime *sourceTimestamp, const struct ORXNtpTime *given) noexcept
{
    struct WriterHistoryMemory *history = c->history;
    c->saved.sessionCount = 0;
    c->saved.sessionIds = c->sessionIds;
    c->saved.nextSn = history->nextSn;
    c->saved.coherentSetStartSn = history->coherentSetStartSn;
    c->saved.coherentSetSampleCount = history->coherentSetSampleCount;
    c->saved.lastReplacingSn = history->lastReplacingSn;
    c->saved.lastSourceTimestamp = history->lastSourceTimestamp;
    WriterHistoryMemoryPlugin_now(history, given, &c->now);
    c->timestamp = sourceTimestamp != nullptr ? *sourceTimestamp : history->lastSourceTimestamp;
    struct WriterHistoryMemorySampleParams &params = c->params;
    params.serializedData = nullptr;
    params.instance = nullptr;
    params.keyHash = nullptr; /* the instance's, once it is known */
    params.sourceTime = &c->timestamp;
    params.sampleTime = &c->now;
}

/* The end of a coherent set: one sample in every session, no instance. */
int32_t whAddEndCoherentSet(WhAddCall *c, struct VRAKSequenceNumber *firstSns,
                            struct VRAKSequenceNumber *writerSns) noexcept
{
    const int32_t rc = WriterHistoryMemoryPlugin_addEndCoherentChangeSample(c->plugin, c->sampleCount, c->samples,
                                                                            nullptr, nullptr, c->history, &c->params,
                                                                            nullptr, &c->now, &c->timestamp, c->worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    for (int32_t i = 0; i < *c->sampleCount; ++i) c->sessionIds[i] = c->samples[i]->sessionId;
    if (firstSns != nullptr || writerSns != nullptr) {
        WriterHistoryMemoryPlugin_getFirstSessionSns(firstSns, writerSns, c->history, *c->sampleCount, c->samples);
    }
    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_LOCAL, kAddMethod, ORX_LOG_ADDED_TEMPLATE, "%s\n",
                                    "End coherency sample");
    return rc;
}

/* Makes the instance of a key hash not in the history (when the caller
 * asks for it and gives its user data). */
int32_t whAddCreateInstance(WhAddCall *c, int32_t createInstance, void *userData) noexcept
{
    if (!createInstance) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kAddMethod, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                        "Instance with key hash %s\n", whAddKeyText(c));
        return ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND;
    }
    if (userData == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kAddMethod, ORX_LOG_PRECONDITION_TEMPLATE,
                                        "Instace with key hash %s. Create instance enabled but user data is null\n",
                                        whAddKeyText(c));
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    const int32_t rc = WriterHistoryMemoryPlugin_addInstance(c->plugin, &c->instance, c->history, c->keyHash, userData,
                                                             nullptr, &c->now, c->worker);
    if (rc == ZEPH_WRITERHISTORY_RETCODE_FULL || rc == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_WARNING, kAddMethod, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE, "%s\n",
                                        "Exceeded the number of instances (writer_qos.resource_limits.max_instances)");
        return rc;
    }
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kAddMethod, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE,
                                        "Instance with key hash %s\n", whAddKeyText(c));
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    c->createdHere = true;
    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_LOCAL, kAddMethod, ORX_LOG_CREATE_TEMPLATE,
                                    "Instance with key hash %s\n", whAddKeyText(c));
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The sample's instance, found or made; with destination order by source
 * timestamp, a timestamp too far back is refused before anything is made. */
int32_t whAddResolveInstance(WhAddCall *c, int32_t createInstance, void *userData) noexcept
{
    struct WriterHistoryMemory *history = c->history;
    const int32_t found = WriterHistoryMemoryPlugin_findInstanceEntry(&c->instance, history, c->keyHash);
    if (found != ZEPH_WRITERHISTORY_RETCODE_OK && found != ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kAddMethod, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                        "Entry for instance with key hash %s\n", whAddKeyText(c));
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (history->property.destinationOrderKind == 1 && !history->property.batchingEnabled) {
        const int32_t rc =
            whAddCheckTimestamp(history, whAddTimestampReference(history, c->instance), &c->timestamp, kAddMethod);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }
    if (c->instance == nullptr) return whAddCreateInstance(c, createInstance, userData);
    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_LOCAL, kAddMethod, ORX_LOG_CREATE_TEMPLATE,
                                    "Instance with key hash %s already exists\n", whAddKeyText(c));
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The sessions that take the sample: the historical one for the answer to
 * a topic query, session 0 without a sample filter, else those the filter
 * chooses (none: the sample is discarded). */
int32_t whAddSelectSessions(WhAddCall *c, void *userData,
                            const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfo,
                            const struct WriterHistoryMemoryOriginalWriterInfo *relatedWriterInfo,
                            const struct ZEPH_WriterHistory_SampleIdentity *identity) noexcept
{
    struct WriterHistoryMemory *history = c->history;
    c->sessionCount = 0;
    if (identity != nullptr && !whAddGuidIsZero(&identity->topicQueryGuid)) {
        if (history->historicalSessionId < 0) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kAddMethod, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s\n",
                                            "Topic queries are not enabled");
            return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
        }
        c->sessionIds[c->sessionCount++] = history->historicalSessionId;
    } else if (whAddEvaluate(history) == nullptr) {
        c->sessionIds[c->sessionCount++] = 0;
    } else {
        struct ZEPH_WriterHistory_SampleFilterContext context;
        memset(&context, 0, sizeof(context));
        context.originalWriterGuid = originalWriterInfo != nullptr ? originalWriterInfo->guid : history->virtualGuid;
        context.originalWriterSn = originalWriterInfo != nullptr ? originalWriterInfo->sn : history->nextSn;
        if (relatedWriterInfo != nullptr) {
            context.relatedWriterGuid = relatedWriterInfo->guid;
            context.relatedWriterSn = relatedWriterInfo->sn;
        }
        context.identity = identity;
        const int32_t rc = whAddEvaluateSessions(history, c->instance, c->createdHere, c->kind, userData, &context,
                                                 c->sessionIds, &c->sessionCount, kAddMethod);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
        if (c->sessionCount == 0) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_LOCAL, kAddMethod, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s\n",
                                            "Sample discarded (no matching locator filters)");
            return ZEPH_WRITERHISTORY_RETCODE_NO_MATCHING_SESSION;
        }
    }
    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_LOCAL, kAddMethod, ORX_LOG_MATCH_TEMPLATE, "%d %s\n", c->sessionCount,
                                    c->sessionCount < 2 ? "session (no locator filters are used)"
                                                        : "sessions (using locator filters)");
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The entry and its session samples, after saving the chosen sessions'
 * own counters. */
int32_t whAddMakeEntry(WhAddCall *c, const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfo,
                       const struct WriterHistoryMemoryOriginalWriterInfo *relatedWriterInfo) noexcept
{
    struct WriterHistoryMemory *history = c->history;
    WhAddSaved &saved = c->saved;
    for (; saved.sessionCount < c->sessionCount && saved.sessionCount < WhAddSaved::kSessions; ++saved.sessionCount) {
        struct WriterHistorySession *session =
            WriterHistorySessionManager_getSession(history->sessionManager, c->sessionIds[saved.sessionCount]);
        if (session != nullptr) saved.sessionNextSns[saved.sessionCount] = session->nextSn;
    }
    const int32_t rc = whAddGetEntry(c->plugin, &c->entry, c->sampleCount, c->samples, history, c->sessionCount,
                                     c->sessionIds, c->kind, &c->params, originalWriterInfo, relatedWriterInfo,
                                     &c->timestamp, c->instance, &c->now, c->worker);
    /* The replaced sample's block and buffer, kept for this one, go back
     * when it did not take them. */
    WriterHistorySessionManager_releaseKeptSample(history->sessionManager);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) c->entry = nullptr;
    return rc;
}

/* The entry into the history and its instance, counted; a data sample
 * already past its lifespan is not kept. */
int32_t whAddStoreEntry(WhAddCall *c, bool replaced,
                        const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfo) noexcept
{
    struct WriterHistoryMemory *history = c->history;
    struct WriterHistoryMemoryEntry *entry = c->entry;
    if (replaced) history->lastReplacingSn = entry->sn;
    const int32_t rc =
        WriterHistoryMemoryPlugin_addSampleToWH(c->plugin, history, entry, c->instance, originalWriterInfo, c->worker);
    if (rc == WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_WARNING, kAddMethod, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                                        "Exceeded max number of entries per instances (%d) "
                                        "(writer_qos.resource_limits.max_samples_per_instance)\n",
                                        history->property.maxSamplesPerInstance);
        return ZEPH_WRITERHISTORY_RETCODE_INSTANCE_FULL;
    }
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kAddMethod, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s\n",
                                        "Sample to the writer history");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    WriterHistoryMemoryPlugin_addNonReclaimableSamples(history, entry, c->instance, entry->sampleCount);
    c->counted = true;
    if (c->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE &&
        WriterHistoryMemoryPlugin_countExpiredSamples(history, entry, &c->now) >= entry->sampleCount) {
        long long sec = 0;
        uint32_t nsec = 0;
        whAddLifespanParts(&history->property.lifespan, &sec, &nsec);
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_WARNING, kAddMethod, ORX_LOG_OUT_OF_ORDER_TEMPLATE,
                                        "Lifespan expired for data sample. Current lifespan duration (%lld sec and "
                                        "%u nsec)\n",
                                        sec, nsec);
        return ZEPH_WRITERHISTORY_RETCODE_LIFESPAN_EXPIRED;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The outputs and the last source timestamp (the instance's with
 * destination order by source timestamp per instance, else the writer's). */
void whAddFinish(WhAddCall *c, struct VRAKSequenceNumber *firstSns, struct VRAKSequenceNumber *writerSns) noexcept
{
    struct WriterHistoryMemory *history = c->history;
    if (firstSns != nullptr || writerSns != nullptr) {
        WriterHistoryMemoryPlugin_getFirstSessionSns(firstSns, writerSns, history, *c->sampleCount, c->samples);
    }
    if (history->property.destinationOrderKind == 1 && !history->property.destinationOrderScopeWriter &&
        !history->property.keyless) {
        c->instance->lastSourceTimestamp = c->timestamp;
    } else {
        history->lastSourceTimestamp = c->timestamp;
    }
    static const char *const kKindNames[] = {"Data sample", "Unregister sample", "Dispose sample",
                                             "Unregister-dispose sample"};
    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_LOCAL, kAddMethod, ORX_LOG_ADDED_TEMPLATE, "%s\n", kKindNames[c->kind]);
}

} // namespace

int32_t WriterHistoryMemoryPlugin_addSample(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *sampleCount, struct ZEPH_WriterHistory_Sample **samples,
    int32_t *sessionIdsOut, struct VRAKSequenceNumber *firstSns, struct VRAKSequenceNumber *writerSns,
    struct WriterHistoryMemory *history, uint32_t kind, const struct MIGRtpsKeyHash *keyHash,
    const struct ORXNtpTime *sourceTimestamp, int32_t allocationValue, void *userData, const struct VRAKBuffer *cookie,
    void *extra, const struct MIGRtpsGuid *readerGuid,
    const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfo,
    const struct WriterHistoryMemoryOriginalWriterInfo *relatedWriterInfo, const struct ORXNtpTime *given,
    int32_t priority, int32_t createInstance, int32_t withData,
    const struct ZEPH_WriterHistory_SampleIdentity *identity, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    int32_t made = 0;
    if (sampleCount == nullptr) sampleCount = &made;
    *sampleCount = 0;
    if (history == nullptr || samples == nullptr || sessionIdsOut == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_FATAL, kAddMethod, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    /* A kind the history does not know would store an entry nothing can
     * account for: refused before anything is done. */
    if (kind > WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_FATAL, kAddMethod, ORX_LOG_PRECONDITION_TEMPLATE,
                                        "Unknown sample kind (0x%X)\n", kind);
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    /* Not cleared whole: its arrays (the key hash text, the saved session
     * SNs) are written as far as they are used, and whAddPrepare fills the
     * saved state and the parameters. */
    WhAddCall c;
    c.keyHashText[0] = '\0';
    c.sessionCount = 0;
    c.instance = nullptr;
    c.createdHere = false;
    c.entry = nullptr;
    c.counted = false;
    c.plugin = plugin;
    c.history = history;
    c.kind = kind;
    c.keyHash = keyHash;
    c.sampleCount = sampleCount;
    c.samples = samples;
    c.sessionIds = sessionIdsOut;
    c.worker = worker;
    whAddPrepare(&c, sourceTimestamp, given);
    c.params.withData = withData;
    c.params.cookie = cookie;
    c.params.allocationValue = allocationValue;
    c.params.callerValue = priority;
    c.params.userData = userData;
    c.params.originalWriterInfo = originalWriterInfo;
    c.params.relatedWriterInfo = relatedWriterInfo;
    c.params.extra = extra;
    c.params.readerGuid = readerGuid;
    static_assert(sizeof(c.params) == 104, "whAddPrepare and addSample set every parameter: a member added must be set "
                                           "there too");
    if (kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET) return whAddEndCoherentSet(&c, firstSns, writerSns);

    int32_t rc = whAddResolveInstance(&c, createInstance, userData);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    c.saved.instanceLastSourceTimestamp = c.instance->lastSourceTimestamp;
    c.params.instance = c.instance;
    /* The instance's key hash is the write's (it was found or made by it),
     * and outlives the samples that refer to it. */
    c.params.keyHash = c.keyHash != nullptr ? &c.instance->keyHash : nullptr;
    c.saved.statistics = *history->statistics;

    rc = whAddSelectSessions(&c, userData, originalWriterInfo, relatedWriterInfo, identity);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return whAddFail(&c, rc);
    bool replaced = false;
    if (history->property.historyKind == ZEPH_WRITER_HISTORY_KEEP_LAST &&
        whAddReplaceOldest(plugin, history, c.instance, &replaced, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WriterHistorySessionManager_releaseKeptSample(history->sessionManager);
        return whAddFail(&c, ZEPH_WRITERHISTORY_RETCODE_ERROR);
    }
    /* What the replacement did stays; a later failure goes back to here. */
    c.saved.statistics = *history->statistics;
    rc = whAddMakeEntry(&c, originalWriterInfo, relatedWriterInfo);
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) rc = whAddStoreEntry(&c, replaced, originalWriterInfo);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return whAddFail(&c, rc);

    /* The sample kind's effect on the instance comes before the outputs:
     * the state's list is the last thing that can fail, and is put back
     * with the instance's state fields. */
    const WhAddInstanceState before = whAddSaveInstance(c.instance);
    rc = WriterHistoryMemoryPlugin_applySampleKind(history, c.instance, kind, readerGuid, &c.now, &c.timestamp,
                                                   c.sessionCount, sessionIdsOut, samples, *sampleCount, nullptr,
                                                   kAddMethod, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        whAddRestoreInstance(history, c.instance, before);
        return whAddFail(&c, rc);
    }
    whAddFinish(&c, firstSns, writerSns);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_getNextSn(struct ZEPH_WriterHistory_Plugin *, struct VRAKSequenceNumber *sns,
                                            struct WriterHistoryMemory *history, int32_t sessionCount,
                                            const int32_t *sessionIds) ORX_NOEXCEPT
{
    for (int32_t i = 0; i < sessionCount; ++i) {
        struct WriterHistorySession *session =
            sessionIds[i] == ZEPH_WRITER_HISTORY_ALL_SESSIONS
                ? nullptr
                : WriterHistorySessionManager_getSession(history->sessionManager, sessionIds[i]);
        sns[i] = session != nullptr ? *session->snCounter : history->nextSn;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_registerInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                                   struct WriterHistoryMemory *history,
                                                   const struct MIGRtpsKeyHash *keyHash, void *userData,
                                                   const struct ORXNtpTime *sourceTimestamp,
                                                   const struct ORXNtpTime *given,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_registerInstance";
    struct ORXNtpTime now;
    WriterHistoryMemoryPlugin_now(history, given, &now);
    struct ORXNtpTime timestamp = sourceTimestamp != nullptr ? *sourceTimestamp : history->lastSourceTimestamp;
    struct WriterHistoryMemoryKeyedEntry *instance = nullptr;
    const int32_t found = WriterHistoryMemoryPlugin_findInstanceEntry(&instance, history, keyHash);
    if (found != ZEPH_WRITERHISTORY_RETCODE_OK && found != ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "find instance entry");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (history->property.destinationOrderKind == 1 && !history->property.batchingEnabled) {
        const int32_t rc =
            whAddCheckTimestamp(history, whAddTimestampReference(history, instance), &timestamp, METHOD_NAME);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }
    bool createdHere = false;
    if (instance == nullptr) {
        const int32_t rc =
            WriterHistoryMemoryPlugin_addInstance(plugin, &instance, history, keyHash, userData, nullptr, &now, worker);
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ZEPH_WRITER_HISTORY_LOG_OUT_OF_RESOURCES);
            return rc;
        }
        if (rc == ZEPH_WRITERHISTORY_RETCODE_FULL) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ZEPH_WRITER_HISTORY_LOG_FULL);
            return rc;
        }
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "add instance");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        createdHere = true;
        if (whAddEvaluate(history) != nullptr) {
            struct ZEPH_WriterHistory_SampleFilterContext context;
            memset(&context, 0, sizeof(context));
            context.originalWriterGuid = history->virtualGuid;
            context.originalWriterSn = history->nextSn;
            for (int32_t i = 0; i < history->property.sessionCount; ++i) {
                if (i == history->historicalSessionId ||
                    (history->nonCacheableSessionFlags != nullptr && history->nonCacheableSessionFlags[i])) {
                    continue;
                }
                int32_t accepted = 0;
                int32_t cacheable = 0;
                int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
                if (whAddEvaluate(history)(&history->listener, userData, &context, i, &accepted, &cacheable) != 0) {
                    WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "evaluate_sample");
                    result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
                } else if (accepted) {
                    result = whAddSessionId(history, instance->cachedSessionIds, &instance->cachedSessionIdCount, i,
                                            "Caching", METHOD_NAME);
                }
                if (result != ZEPH_WRITERHISTORY_RETCODE_OK) {
                    WriterHistoryMemoryPlugin_removeInstanceEntry(plugin, history, instance, worker);
                    return result;
                }
            }
        }
    }
    struct VRAKInlineList *list = instance->isDisposed ? &history->disposedInstances : &history->aliveInstances;
    /* An instance already on its list keeps its place and the update data
     * of its last state change. */
    if (instance->stateNode.inlineList != list &&
        !WriterHistoryMemoryPlugin_addInstanceToInstanceList(history, list, instance, nullptr, 0, nullptr, 0, nullptr,
                                                             worker)) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                        "Instance to %s instance list\n", instance->isDisposed ? "disposed" : "alive");
        if (createdHere) WriterHistoryMemoryPlugin_removeInstanceEntry(plugin, history, instance, worker);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    instance->isRegistered = 1;
    if (history->property.destinationOrderKind == 1 && !history->property.destinationOrderScopeWriter &&
        !history->property.keyless) {
        instance->lastSourceTimestamp = timestamp;
    } else {
        history->lastSourceTimestamp = timestamp;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_addHistoricalSample(
    struct ZEPH_WriterHistory_Plugin *, struct ZEPH_WriterHistory_Sample **sampleOut, int32_t *sessionIdOut,
    struct VRAKSequenceNumber *firstSn, struct VRAKSequenceNumber *writerSn, struct WriterHistoryMemory *history,
    struct ZEPH_WriterHistory_Sample *existing, const struct ORXNtpTime *sourceTimestamp, int32_t allocationValue,
    const struct ORXNtpTime *sampleTime, const struct ORXNtpTime *given, int32_t withData, void *userData,
    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_addHistoricalSample";
    if (sampleOut != nullptr) *sampleOut = nullptr;
    if (history->historicalSessionId < 0) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "%s\n",
                                        "Historical data not enabled for this writer");
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    auto *entry = existing != nullptr && WriterHistorySessionSample_entryCount(existing) > 0
                      ? (struct WriterHistoryMemoryEntry *)WriterHistorySessionSample_entries(existing)[0]
                      : nullptr;
    if (entry == nullptr || entry->isRemoved || sampleOut == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    struct ORXNtpTime now;
    WriterHistoryMemoryPlugin_now(history, given, &now);
    /* The identities of the entry's first sample, when it has any. */
    struct WriterHistoryMemoryOriginalWriterInfo original;
    struct WriterHistoryMemoryOriginalWriterInfo related;
    memset(&original, 0, sizeof(original));
    memset(&related, 0, sizeof(related));
    const struct WriterHistoryMemoryVirtualSampleInfo *info = WriterHistoryMemoryEntry_firstVirtualSampleInfo(entry);
    if (info != nullptr) {
        original.guid = *WriterHistoryMemoryVirtualSampleInfo_virtualGuid(info, &history->virtualGuid);
        original.sn = *WriterHistoryMemoryVirtualSampleInfo_virtualSn(info);
        const struct WriterHistoryMemoryOriginalWriterInfo *relatedOfFirst =
            WriterHistoryMemoryVirtualSampleInfo_related(info);
        if (relatedOfFirst != nullptr) related = *relatedOfFirst;
    }
    struct WriterHistoryMemorySampleParams params;
    memset(&params, 0, sizeof(params));
    params.withData = withData;
    params.keyHash = existing->keyHash;
    params.sourceTime = sourceTimestamp != nullptr ? sourceTimestamp : &existing->sourceTime;
    params.sampleTime = sampleTime != nullptr ? sampleTime : &now;
    params.allocationValue = allocationValue;
    params.userData = userData;
    params.instance = entry->instance;
    params.originalWriterInfo = whAddGuidIsZero(&original.guid) ? nullptr : &original;
    params.relatedWriterInfo = whAddGuidIsZero(&related.guid) ? nullptr : &related;
    /* A fully acknowledged entry is held again by the new sample: back in
     * the counts it had left. */
    const bool wasReclaimable = WriterHistoryMemoryPlugin_isEntryReclaimable(entry) != 0;
    struct ZEPH_WriterHistory_Sample *sample = nullptr;
    const int32_t rc = WriterHistoryMemoryPlugin_addEntryToSession(&sample, history, history->historicalSessionId,
                                                                   entry, &params, existing, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s\n",
                                            "Entry to historical-data session");
        }
        return rc;
    }
    ++entry->unackedSessionCount;
    if (wasReclaimable && entry->kind != WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET) {
        WriterHistoryMemoryPlugin_addNonReclaimableSamples(history, entry, entry->instance, entry->sampleCount);
    }
    *sampleOut = sample;
    if (sessionIdOut != nullptr) *sessionIdOut = history->historicalSessionId;
    if (firstSn != nullptr || writerSn != nullptr) {
        WriterHistoryMemoryPlugin_getFirstSessionSns(firstSn, writerSn, history, 1, &sample);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_getSerializationBufferWithParams(struct ZEPH_WriterHistory_Plugin *,
                                                                   struct VRAKBuffer *buffer,
                                                                   struct WriterHistoryMemory *history, int32_t size,
                                                                   const void *encapsulationParameters) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_getSerializationBufferWithParams";
    buffer->pointer = nullptr;
    buffer->length = 0;
    uint16_t encapsulationId = 0;
    if (encapsulationParameters != nullptr) memcpy(&encapsulationId, encapsulationParameters, sizeof(encapsulationId));
    void *allocator = history->sessionManager->bufferAllocator;
    int32_t ok = 0;
    if (history->listener.getBuffer != nullptr) {
        ok = history->listener.getBuffer(allocator, buffer, encapsulationId);
    } else if (history->listener.getBufferWithParams != nullptr) {
        ok = history->listener.getBufferWithParams(allocator, buffer, size, 0);
    }
    if (!ok || buffer->pointer == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "get serialization buffer");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_returnSerializationBufferWithParams(struct ZEPH_WriterHistory_Plugin *,
                                                                      struct VRAKBuffer *buffer,
                                                                      struct WriterHistoryMemory *history,
                                                                      const void *encapsulationParameters) ORX_NOEXCEPT
{
    if (buffer == nullptr || buffer->pointer == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    uint16_t encapsulationId = 0;
    if (encapsulationParameters != nullptr) memcpy(&encapsulationId, encapsulationParameters, sizeof(encapsulationId));
    void *allocator = history->sessionManager->bufferAllocator;
    if (history->listener.returnBuffer != nullptr) {
        history->listener.returnBuffer(allocator, buffer, encapsulationId);
    } else if (history->listener.returnBufferWithParams != nullptr) {
        history->listener.returnBufferWithParams(allocator, buffer, (int32_t)buffer->length, 1);
    }
    buffer->pointer = nullptr;
    buffer->length = 0;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
