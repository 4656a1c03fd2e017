/* Batches of the in-memory history: opening a batch per session
 * (getBatchInProgress), adding a group of samples to the open batches as
 * one entry (addBatchSampleGroup), and closing the batches into their
 * sessions (flushBatch).
 *
 * A batch is a session sample of kind 5 (6 when opened for a coherent
 * batch) that is its session's open batch from getBatchInProgress until
 * flushBatch adds it to the session. The entries of its groups are in the
 * history from the moment they are added; their SNs follow the history's
 * counter, the batch's own SN its session's counter.
 */
#include <string.h>

#include "writer_history/common/WriterHistoryLogTemplates.h"
#include "writer_history/memory/MemorySamples_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

// The unset SN is the pair -1 / 0xFFFFFFFF. Both halves have to match, as either value alone can
// occur in another SN. getBatchInProgress writes the same pair into requests outside a coherent
// set.
inline bool whBatchIsUnsetSn(const struct VRAKSequenceNumber &sn) noexcept
{
    return sn.high == -1 && sn.low == 0xFFFFFFFFu;
}

/* The entry of a node of the history's entry list (keyless) or of an
 * instance's. */
inline struct WriterHistoryMemoryEntry *whBatchEntryOf(const struct WriterHistoryMemory *history,
                                                       struct WriterHistoryMemoryLink *node) noexcept
{
    // An entry hangs in the history's list and in its instance's list by different nodes, so the
    // conversion must match the list the node was taken from. With the wrong one the pointer would
    // not be the start of the entry.
    return history->property.keyless ? WriterHistoryMemoryEntry_ofHistoryNode(node)
                                     : WriterHistoryMemoryEntry_ofInstanceNode(node);
}

/* A full session (as many samples as the manager's per-session limit)
 * gives up its oldest batch. 0, or 2/4 (logged). */
int32_t whBatchMakeRoom(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history,
                        struct WriterHistorySession *session, const struct ORXNtpTime *now, const char *method,
                        struct VRAKWorker *worker) noexcept
{
    // A negative limit means no limit. With a limit of 4, a session holding 3 samples passes at
    // once, while one holding 4 must drop a batch first.
    const int32_t limit = history->sessionManager->property.maxSamples;
    if (limit < 0 || session->sampleCount < limit) return ZEPH_WRITERHISTORY_RETCODE_OK;
    int32_t dropped = 0;
    const int32_t rc = WriterHistoryMemoryPlugin_dropBatch(plugin, &dropped, history, now, session->index, worker);
    // Success is judged by whether something was dropped, before the return code is looked at. The
    // code only serves to choose between contention and error when nothing went.
    if (dropped) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (rc == WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, method, ZEPH_WRITER_HISTORY_LOG_RESOURCE_CONTENTION);
        return ZEPH_WRITERHISTORY_RETCODE_RESOURCE_CONTENTION;
    }
    WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "drop entry");
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

/* Keep last: the instance (keyless: the history) gives up its oldest
 * samples until the group fits within the depth; a group larger than the
 * depth loses its own first samples. *droppedFromGroup tells how many. 0,
 * or 2 (logged). */
int32_t whBatchReplace(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history,
                       struct WriterHistoryMemoryKeyedEntry *instance,
                       struct WriterHistoryMemoryBatchSampleGroup *group, int32_t *droppedFromGroup, const char *method,
                       struct VRAKWorker *worker) noexcept
{
    const int32_t depth = history->property.historyDepth;
    *droppedFromGroup = 0;
    // Kept to find out at the end how many non-reclaimable samples the replacement removed.
    const int32_t before = history->nonReclaimableCount;
    struct WriterHistoryMemoryLinkList *entries =
        history->property.keyless ? &history->entryList : &instance->entryList;
    // The instance's sample count drives the loop for a keyless history too, so instance must not
    // be null in either case. The count is read again on each pass because the removals below
    // lower it, and the sum is taken in 64 bits so that two large counts cannot overflow.
    while ((int64_t)instance->sampleCount + group->sampleCount > depth && instance->sampleCount > 0) {
        struct WriterHistoryMemoryEntry *oldest = nullptr;
        for (struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(entries); node != nullptr;
             node = WriterHistoryMemoryLink_next(node)) {
            // End-of-coherent-set markers are passed over: they are not given up to meet the
            // depth.
            if (whBatchEntryOf(history, node)->kind != WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET) {
                oldest = whBatchEntryOf(history, node);
                break;
            }
        }
        // Without this exit the loop would not end when only markers are left in the list, since
        // nothing more could be removed.
        if (oldest == nullptr) break;
        // Example with depth 5, a group of 3 and an instance holding entries of 1 and 3 samples:
        // the surplus is 4 + 3 - 5 = 2, so the first entry goes whole. Then 3 + 3 - 5 = 1 is less
        // than 3, and the next entry loses one sample, leaving 2 + 3 = 5.
        const int64_t surplus = (int64_t)instance->sampleCount + group->sampleCount - depth;
        if (surplus < oldest->sampleCount) {
            if (WriterHistoryMemoryPlugin_removeSampleFromGroupEntry(plugin, history, oldest, (int32_t)surplus, nullptr,
                                                                     worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                                "Virtual sample from group entry");
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
        } else if (history->removeEntry(plugin, nullptr, history, oldest, 0, 0, worker) !=
                   ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                            "Virtual sample");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    // Reached with a group that cannot fit even into an emptied instance. With depth 5 and a group
    // of 8, the first 3 samples of the group are cut. The caller must therefore read the group's
    // sample count only after this function.
    if (group->sampleCount > depth && depth >= 0) {
        const int32_t excess = group->sampleCount - depth;
        if (WriterHistoryMemoryPlugin_removeSamplesFromGroup(history, group, excess) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                            "Virtual sample from group");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        *droppedFromGroup = excess;
    }
    // Only a fall is counted: 10 before and 7 after adds 3. The subtraction is cast to unsigned,
    // so the comparison also keeps a negative difference out of the statistics.
    if (before > history->nonReclaimableCount) {
        history->statistics->replacedUnackedSampleCount += (uint64_t)(before - history->nonReclaimableCount);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

} // namespace

// Finds or opens one batch per listed session, and fills batches, if given, in the order of
// sessionIds. A failure part way does not close the batches opened for earlier sessions; a later
// call finds them open and reuses them.
int32_t WriterHistoryMemoryPlugin_getBatchInProgress(
    struct ZEPH_WriterHistory_Plugin *, struct ZEPH_WriterHistory_Sample **batches, struct WriterHistoryMemory *history,
    int32_t sessionCount, const int32_t *sessionIds, int32_t allocationValue, const struct ORXNtpTime *timestamp,
    int32_t inCoherentSet, int32_t coherentBatch, const struct VRAKSequenceNumber *,
    const struct MIGRtpsGuid *readerGuid, const struct ORXNtpTime *given, void *extra,
    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_getBatchInProgress";
    // Set on every call, even when all the batches are already open.
    history->inCoherentChanges = inCoherentSet;
    // The start of a coherent set is recorded only while it is unset. If the first call finds
    // nextSn at 41, the start stays 41 when a later call within the set comes at 45.
    if (inCoherentSet && whBatchIsUnsetSn(history->coherentSetStartSn)) history->coherentSetStartSn = history->nextSn;
    struct ORXNtpTime now;
    WriterHistoryMemoryPlugin_now(history, given, &now);
    for (int32_t i = 0; i < sessionCount; ++i) {
        struct WriterHistorySession *session =
            WriterHistorySessionManager_getSession(history->sessionManager, sessionIds[i]);
        if (session == nullptr) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
            return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
        }
        // The arguments that describe a batch, such as coherentBatch, allocationValue and
        // readerGuid, matter only when one is opened here. An already open batch is handed out
        // unchanged.
        if (session->openBatch == nullptr) {
            struct WriterHistorySessionSampleRequest request;
            // Fields not assigned below must reach the session manager as zero or null.
            memset(&request, 0, sizeof(request));
            request.entrySn = history->nextSn;
            request.kind = coherentBatch ? ZEPH_WRITER_HISTORY_SAMPLE_KIND_BATCH_END_COHERENT_SET
                                         : ZEPH_WRITER_HISTORY_SAMPLE_KIND_BATCH;
            if (inCoherentSet) {
                request.coherentSetSn = history->coherentSetStartSn;
            } else {
                request.coherentSetSn.high = -1;
                request.coherentSetSn.low = 0xFFFFFFFFu;
            }
            request.sourceTime = timestamp;
            request.sampleTime = &now;
            request.withData = 1;
            request.batch = 1;
            request.allocationValue = allocationValue;
            request.readerGuid = readerGuid;
            int32_t status = WRITER_HISTORY_SESSION_STATUS_ERROR;
            struct ZEPH_WriterHistory_Sample *batch = WriterHistorySessionManager_getNewSample(
                history->sessionManager, &status, sessionIds[i], &request, worker);
            if (batch == nullptr) {
                // Running out of resources is passed to the caller as it is and without a log line
                // here; every other status is logged and becomes the general error.
                if (status != ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) {
                    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                                    "%s\n", "Batch session sample");
                    status = ZEPH_WRITERHISTORY_RETCODE_ERROR;
                }
                return status;
            }
            // The listener may refuse the new batch with a nonzero result. The batch is then given
            // back to the session manager before returning, so that it is not left behind
            // uninitialized.
            if (history->listener.initializeSample != nullptr &&
                history->listener.initializeSample(&history->listener, batch, nullptr, 1, nullptr, nullptr, nullptr,
                                                   extra, worker) != 0) {
                WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                          "initialize session sample");
                WriterHistorySessionManager_returnSample(history->sessionManager, batch);
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
        }
        // Read from the session so that a found and a new batch take the same path. This function
        // never assigns openBatch itself; it relies on the opening calls above having recorded the
        // batch there.
        if (batches != nullptr) batches[i] = session->openBatch;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Requires an open batch in every listed session, so getBatchInProgress has to come first. The
// steps run from making room, through instance and entry, to the links in sessions and history.
// Once the instance is known, failures up to the applied sample kind go through fail, which undoes
// what was built so far.
int32_t WriterHistoryMemoryPlugin_addBatchSampleGroup(struct ZEPH_WriterHistory_Plugin *plugin,
                                                      struct ZEPH_WriterHistory_BatchSampleGroup *group,
                                                      struct WriterHistoryMemory *history,
                                                      const struct ORXNtpTime *sourceTimestamp,
                                                      const struct ORXNtpTime *given,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_addBatchSampleGroup";
    // Taken before anything can consume an SN, so that fail can put the counter back.
    const struct VRAKSequenceNumber savedNextSn = history->nextSn;
    struct ORXNtpTime now;
    WriterHistoryMemoryPlugin_now(history, given, &now);
    // A group without a source timestamp takes over the last one recorded in the history.
    const struct ORXNtpTime timestamp = sourceTimestamp != nullptr ? *sourceTimestamp : history->lastSourceTimestamp;
    struct WriterHistoryMemoryBatchSampleGroup *samples = &group->samples;
    // The marker is handled ahead of the count checks because it carries no samples of its own to
    // count; it needs neither an instance nor an entry from the code below.
    if (group->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET) {
        return WriterHistoryMemoryPlugin_addEndCoherentChangeSample(plugin, nullptr, nullptr, nullptr, nullptr, history,
                                                                    nullptr, samples->batchSampleInfos, &now,
                                                                    &timestamp, worker);
    }
    if (group->kind > WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET || samples->sampleCount < 1 ||
        samples->sessionCount < 1) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE,
                                        "Unknown sample kind (0x%X)\n", group->kind);
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    // No instance or entry exists yet, so a plain return is enough here. Batches dropped for
    // earlier sessions of the list stay dropped.
    for (int32_t i = 0; i < samples->sessionCount; ++i) {
        struct WriterHistorySession *session =
            WriterHistorySessionManager_getSession(history->sessionManager, samples->sessionIds[i]);
        if (session == nullptr || session->openBatch == nullptr) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
            return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
        }
        const int32_t rc = whBatchMakeRoom(plugin, history, session, &now, METHOD_NAME, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }

    struct WriterHistoryMemoryKeyedEntry *instance = nullptr;
    int32_t rc = WriterHistoryMemoryPlugin_findInstanceEntry(&instance, history, group->keyHash);
    bool createdHere = false;
    // An unknown key gets its instance here. Full and out of resources keep their own codes as
    // warnings, so the caller can tell them from a real error.
    if (rc == ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND) {
        rc = WriterHistoryMemoryPlugin_addInstance(plugin, &instance, history, group->keyHash, group->userData, nullptr,
                                                   &now, worker);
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
        // Only an instance made by this call may be removed again on failure; one that was found
        // can hold samples of earlier groups.
        createdHere = true;
    } else if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "find instance entry");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Null until an entry has been obtained; fail uses this to decide whether there is one to
    // undo.
    struct WriterHistoryMemoryEntry *entry = nullptr;
    // A copy by value, not a pointer, since fail writes it back over the live statistics.
    struct ZEPH_WriterHistory_Statistics statistics = *history->statistics;
    // Captures by reference, so it acts on the state at the time of the call. An entry already
    // linked into the history must be removed through removeEntry, while one that is not linked
    // yet is simply returned.
    auto fail = [&](int32_t result) {
        if (entry != nullptr) {
            if (!WriterHistoryMemoryLink_isFree(&entry->historyNode)) {
                history->removeEntry(plugin, nullptr, history, entry, 0, 0, worker);
            } else {
                WriterHistoryMemoryPlugin_returnEntry(history, entry, worker);
            }
        }
        // Removing the entry may already have taken the instance with it; the flag prevents a
        // second removal.
        if (createdHere && !instance->isRemoved) {
            WriterHistoryMemoryPlugin_removeInstanceEntry(plugin, history, instance, worker);
        }
        // The counter and the statistics are restored last, because the removals above may change
        // them.
        history->nextSn = savedNextSn;
        *history->statistics = statistics;
        return result;
    };

    int32_t droppedFromGroup = 0;
    // Only keep last replaces samples. It runs before an entry is requested, so that the places it
    // frees can be used and the entry is sized for a group that may have been shortened.
    if (history->property.historyKind == ZEPH_WRITER_HISTORY_KEEP_LAST &&
        whBatchReplace(plugin, history, instance, samples, &droppedFromGroup, METHOD_NAME, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
        return fail(ZEPH_WRITERHISTORY_RETCODE_ERROR);
    }
    /* What the replacement did stays. */
    statistics = *history->statistics;
    const bool ownSns = samples->originalWriterInfos != nullptr;
    // Lifespans are measured from the source timestamp when the history uses the alternate clock
    // for them, otherwise from the current time.
    const struct ORXNtpTime *reference = history->lifespanOnAlternateClock ? &timestamp : &now;
    // A lambda because the same request may be made twice, before and after samples are dropped.
    auto get = [&]() {
        return WriterHistoryMemoryPlugin_getBatchSampleGroupEntry(
            &entry, history, samples->sessionCount, samples->sampleCount, group->kind, reference, samples->sampleTimes,
            samples->originalWriterInfos, worker);
    };
    rc = get();
    if (rc == WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ZEPH_WRITER_HISTORY_LOG_EXCEEDED_MAX_ENTRIES);
        // With a maximum of 100, 98 present and a group of 5, 3 are missing. A negative maximum
        // counts as 0, so the request is then 103. The sum is 64-bit and is capped below, as
        // dropSamples takes a 32-bit count.
        const int64_t missing = (int64_t)history->entryCount + samples->sampleCount -
                                (history->property.maxSamples < 0 ? 0 : history->property.maxSamples);
        int32_t freed = 0;
        const int32_t dropped =
            history->dropSamples(plugin, &freed, samples, history, missing > INT32_MAX ? INT32_MAX : (int32_t)missing,
                                 instance, &now, worker);
        // Whether anything was freed decides, not the return code; that code only selects the
        // result reported when nothing was.
        if (!freed) return fail(WriterHistoryMemoryPlugin_reportNoRoom(dropped, METHOD_NAME));
        // Tried once more only. If there is still no free entry, the group is refused as full.
        rc = get();
        if (rc == WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ZEPH_WRITER_HISTORY_LOG_FULL);
            return fail(ZEPH_WRITERHISTORY_RETCODE_FULL);
        }
    }
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        // Cleared so that fail does not try to return an entry that was not obtained.
        entry = nullptr;
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) return fail(rc);
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "get entry");
        return fail(ZEPH_WRITERHISTORY_RETCODE_ERROR);
    }
    /* Linked to the open batches first: the entry's place in the history
     * is recorded per session. */
    rc = WriterHistoryMemoryPlugin_addBatchSampleGroupEntryToSessions(
        history, samples->sessionCount, samples->sessionIds, entry, samples->batchSampleInfos, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s\n",
                                        "Virtual sample to sessions");
        return fail(ZEPH_WRITERHISTORY_RETCODE_ERROR);
    }
    rc =
        WriterHistoryMemoryPlugin_addSampleToWH(plugin, history, entry, instance, samples->originalWriterInfos, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        // Adding can fail after the entry was linked. Its samples are then counted as
        // non-reclaimable just as on success, so that the removal in fail finds the counters it
        // expects.
        if (!WriterHistoryMemoryLink_isFree(&entry->historyNode)) {
            WriterHistoryMemoryPlugin_addNonReclaimableSamples(history, entry, instance, entry->sampleCount);
        }
        // The same code from getting an entry means a full history; from this step it is reported
        // as a full instance.
        if (rc == WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ZEPH_WRITER_HISTORY_LOG_FULL);
            return fail(ZEPH_WRITERHISTORY_RETCODE_INSTANCE_FULL);
        }
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "add sample");
        return fail(ZEPH_WRITERHISTORY_RETCODE_ERROR);
    }
    // Must precede applySampleKind: if that fails, fail removes the entry, and the removal has to
    // meet samples that were already counted.
    WriterHistoryMemoryPlugin_addNonReclaimableSamples(history, entry, instance, entry->sampleCount);
    rc = WriterHistoryMemoryPlugin_applySampleKind(history, instance, group->kind, group->writerGuid, &now, &timestamp,
                                                   samples->sessionCount, samples->sessionIds, nullptr, 0, samples,
                                                   METHOD_NAME, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return fail(rc);
    /* Samples the group lost to keep last keep the SNs their identities
     * gave them consumed. */
    for (int32_t i = 0; ownSns && i < droppedFromGroup; ++i) {
        // The low half carries into the high half when it wraps: 0 / 0xFFFFFFFF is followed by 1 /
        // 0. For a group of 8 cut to 5, the counter moves on by 3 more. No call to fail follows,
        // so this advance is never rolled back.
        if (++history->nextSn.low == 0) ++history->nextSn.high;
    }
    if (group->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE &&
        WriterHistoryMemoryPlugin_countExpiredSamples(history, entry, &now) >= entry->sampleCount) {
        /* Every sample of the group had expired: the entry goes, which is
         * not a failure of the write. */
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ZEPH_WRITER_HISTORY_LOG_LIFESPAN_EXPIRED);
        // With 5 samples, 4 expired ones leave the entry in place and 5 remove it. The SNs stay
        // consumed, and the last source timestamp is not updated on this path.
        if (history->removeEntry(plugin, nullptr, history, entry, 0, 0, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                            "Virtual sample");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    // The timestamp goes to the instance only if all three conditions hold; a keyless history
    // always records it for the history as a whole.
    if (history->property.destinationOrderKind == 1 && !history->property.destinationOrderScopeWriter &&
        !history->property.keyless) {
        instance->lastSourceTimestamp = timestamp;
    } else {
        history->lastSourceTimestamp = timestamp;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Works in two passes: first room is made in all sessions concerned, then the batches are closed
// one by one. The output arrays are filled without gaps, so their index is *batchCount and not i,
// and they need room for up to sessionCount elements.
int32_t WriterHistoryMemoryPlugin_flushBatch(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *batchCount,
                                             struct ZEPH_WriterHistory_Sample **batches, int32_t *batchSessionIds,
                                             struct VRAKSequenceNumber *firstSns, struct VRAKSequenceNumber *writerSns,
                                             struct WriterHistoryMemory *history, int32_t sessionCount,
                                             const int32_t *sessionIds, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_flushBatch";
    *batchCount = 0;
    struct ORXNtpTime now;
    WriterHistoryMemoryPlugin_now(history, nullptr, &now);
    // Done for all sessions before any batch is closed. If one cannot make room, the call returns
    // with a count of 0 and the batches still open. Empty batches are skipped because they will
    // not be added.
    for (int32_t i = 0; i < sessionCount; ++i) {
        struct WriterHistorySession *session =
            WriterHistorySessionManager_getSession(history->sessionManager, sessionIds[i]);
        if (session == nullptr || session->openBatch == nullptr ||
            WriterHistorySessionSample_attachedEntryCount(session->openBatch) == 0) {
            continue;
        }
        const int32_t rc = whBatchMakeRoom(plugin, history, session, &now, METHOD_NAME, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }
    // The listener's member is converted by way of a plain function pointer type. The call is
    // valid only if the stored function really has the signature of
    // ZEPH_WriterHistory_CloseBatchFunction.
    const auto closeBatch = reinterpret_cast<ZEPH_WriterHistory_CloseBatchFunction>(
        reinterpret_cast<void (*)(void)>(history->listener.closeBatch));
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    for (int32_t i = 0; i < sessionCount && result == ZEPH_WRITERHISTORY_RETCODE_OK; ++i) {
        struct WriterHistorySession *session =
            WriterHistorySessionManager_getSession(history->sessionManager, sessionIds[i]);
        // A session without an open batch leaves no trace in the output, unlike one with an empty
        // batch. For a filled, a missing and an empty batch in that order, the count is 2: the
        // batch and a null, with the first and third session ids.
        if (session == nullptr || session->openBatch == nullptr) continue;
        struct ZEPH_WriterHistory_Sample *batch = session->openBatch;
        if (WriterHistorySessionSample_attachedEntryCount(batch) == 0) {
            /* Nothing in it: given back, a null in its place. */
            WriterHistorySessionManager_returnSample(history->sessionManager, batch);
            // firstSns and writerSns are not written for this element, so a caller has to check
            // the batch for null before reading them.
            batches[*batchCount] = nullptr;
            batchSessionIds[*batchCount] = sessionIds[i];
            ++*batchCount;
            continue;
        }
        // The listener closes the batch while it is still outside the session's samples; if it
        // refuses, the batch is not added.
        if (closeBatch != nullptr && closeBatch(&history->listener, batch) != 0) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "close batch");
            result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
            break;
        }
        // The sample time given at opening is replaced, so it tells when the batch was flushed.
        WriterHistorySessionSample_setSampleTime(batch, &now);
        /* A batch always has its extra record (its batch parts). */
        if (session->keepDurationMode && batch->extra != nullptr) {
            // The batch is kept until now plus the session's duration, and the session remembers
            // the earliest such time. With now at 100 s and a duration of 5 s this is 105 s: a
            // next expiry of 110 s is lowered to it, one of 103 s stays.
            struct ORXNtpTime *keepUntil = &batch->extra->keepUntil;
            ORXNtpTime_add(keepUntil, &now, &session->keepDuration);
            if (ORXNtpTime_compare(keepUntil, &session->nextKeepDurationExpiry) < 0) {
                session->nextKeepDurationExpiry = *keepUntil;
            }
        }
        if (!WriterHistorySessionManager_addSample(history->sessionManager, batch)) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "session sample");
            result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
            break;
        }
        // Each batch handed out carries one loan for the caller, which has to be returned. It is
        // taken only after the batch was added, so the batch that failed has none to undo.
        ++batch->loanCount;
        batches[*batchCount] = batch;
        batchSessionIds[*batchCount] = sessionIds[i];
        // Reads the batch from its output element as an array of one, so the element must be
        // filled before this call and the count raised after it. Either SN array may be null.
        WriterHistoryMemoryPlugin_getFirstSessionSns(firstSns != nullptr ? &firstSns[*batchCount] : nullptr,
                                                     writerSns != nullptr ? &writerSns[*batchCount] : nullptr, history,
                                                     1, &batches[*batchCount]);
        ++*batchCount;
    }
    // The caller gets nothing on failure, so the loans of the batches closed before it are
    // returned here and the count goes back to 0. Null elements stand for empty batches that were
    // already given back.
    if (result != ZEPH_WRITERHISTORY_RETCODE_OK) {
        for (int32_t i = 0; i < *batchCount; ++i) {
            if (batches[i] != nullptr) {
                int32_t freed = 0;
                WriterHistoryMemoryPlugin_returnSampleLoan(plugin, &freed, history, batches[i], &now, worker);
            }
        }
        *batchCount = 0;
    }
    return result;
}
