/* Reader queue counters (see PsReaderQueueStatus.h). */
#include "pres/psService/access/PsReaderQueueStatus.h"

#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace {

// Reads the sample counters of a reader's queue, or of one remote writer's queue inside it,
// through the service's reader cursor. Each public call that starts a cursor itself enters the
// reader's row with PRESPsReader_getReaderQueueWithCursor, uses the queue it gets, and then
// finishes the cursor. That lookup also reports which of two unrelated queue types the untyped
// pointer has, and the casts that follow depend on this flag. The counters must be copied out
// before the cursor is finished, because finishing leaves the row.
#define PSRQ_PLOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                            \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PS_READER, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

// A null pointer and an all-zero GUID mean the same here: no topic query is named, so the caller
// takes the reader's own queue. One nonzero field is enough to start a search of the topic query
// list.
bool topicQueryGuidIsZero(const MIGRtpsGuid *g) noexcept
{
    return g == nullptr || (g->hostId == 0 && g->appId == 0 && g->instanceId == 0 && g->objectId == 0);
}

/* The queue of the topic query named by guid: its reader queue, else its
 * collator; null (logged) when no topic query of that GUID has one. */
void *topicQueryQueueOf(const PRESPsServiceReaderRW *rw, const MIGRtpsGuid *guid, const char *method,
                        VRAKWorker *worker) noexcept
{
    // The walk starts after the sentinel and ends at a null next pointer. The cast from node to
    // topic query holds only while the list node is the first member of PRESTopicQuery.
    for (const VRAKInlineListNode *n = rw->topicQueryList.sentinel.next; n != nullptr; n = n->next) {
        const auto *tq = reinterpret_cast<const PRESTopicQuery *>(n);
        if (tq->guid.hostId != guid->hostId || tq->guid.appId != guid->appId ||
            tq->guid.instanceId != guid->instanceId || tq->guid.objectId != guid->objectId)
            continue;
        // The first entry with the GUID decides. If it has no queue yet, the search stops and
        // takes the same logged null path as a GUID that is not in the list.
        void *queue = zeph::pres::detail::topicQueryQueue(tq);
        if (queue != nullptr) return queue;
        break;
    }
    PSRQ_PLOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
              "Failed to find queue for TopicQuery guid: 0x%08X,0x%08X,0x%08X:0x%08X", guid->hostId, guid->appId,
              guid->instanceId, guid->objectId);
    return nullptr;
}

/* Starts the service's reader cursor: null (logged) on failure. */
VRAKCursor *startReaderCursor(const PRESPsReader *reader, const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    // A reader without a service yields a null per-worker cursor, which the next test turns into a
    // logged failure instead of a dereference. On success the caller owns the started cursor and
    // must finish it.
    VRAKCursorPerWorker *perWorker = reader->service != nullptr ? reader->service->readerCursor : nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
        return nullptr;
    }
    return cursor;
}

/* The remote writer's queue (active or inactive) in queue, or null. */
void *remoteWriterQueueIn(void *queue, int32_t isCollator, const MIGRtpsGuid *remoteWriterGuid) noexcept
{
    // isCollator must be the value reported together with this queue, since it alone selects the
    // cast. The collator search has to be given both flags to cover active and inactive writers;
    // the unkeyed search takes no such choice.
    if (isCollator) {
        return PRESCstReaderCollator_findRemoteWriterQueue(
            static_cast<PRESCstReaderCollator *>(queue), remoteWriterGuid,
            PRES_CST_READER_COLLATOR_FIND_ACTIVE | PRES_CST_READER_COLLATOR_FIND_INACTIVE);
    }
    return PRESPsReaderQueue_findRemoteWriterQueue(static_cast<PRESPsReaderQueue *>(queue), remoteWriterGuid);
}

} // namespace

// Positions the cursor on the reader's row, enters its read-write area, checks that the reader
// still lives and only then picks a queue. No failure path finishes the cursor, so the caller does
// that after a null result too.
void *PRESPsReader_getReaderQueueWithCursor(PRESPsReader *reader, const MIGRtpsGuid *topicQueryGuid, VRAKCursor *cursor,
                                            int32_t *isCollator, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_getReaderQueueWithCursor";
    if (reader == nullptr || cursor == nullptr) return nullptr;
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    if (!VRAKCursor_gotoWeakReference(cursor, &reason, &reader->readerRef)) {
        PSRQ_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s", "weak reference");
        return nullptr;
    }
    reason = VRAK_CURSOR_FAIL_REASON_NONE;
    auto *rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
    if (rw == nullptr) {
        PSRQ_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                  "in \"%s\" table", PRES_PS_SERVICE_READER_TABLE);
        return nullptr;
    }
    // Checked only after the row is entered, because the state is read through the row's entity
    // pointer. A row without an entity counts as deleted, like the state just after enabled and
    // the destroyed state.
    if (rw->entity == nullptr || rw->entity->state == PRES_PS_ENTITY_STATE_ENABLED + 1 ||
        rw->entity->state == PRES_PS_ENTITY_STATE_DESTROYED) {
        PSRQ_PLOG(ORX_LOG_BIT_LOCAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "%s",
                  "The reader has already been deleted.");
        return nullptr;
    }
    const int32_t unkeyed = PRESPsReader_isUnkeyedKind(rw->entity->guid.objectId);
    // Written before the topic query search, so it is set even if that search then returns null.
    // It follows from the reader's entity kind alone, so a topic query's queue has the same type
    // as the reader's own.
    if (isCollator != nullptr) *isCollator = unkeyed ? 0 : 1;
    if (topicQueryGuidIsZero(topicQueryGuid)) {
        // This pointer may be null, and nothing is logged here in that case; callers have to test
        // it.
        return unkeyed ? static_cast<void *>(rw->readerQueue) : static_cast<void *>(rw->collator);
    }
    return topicQueryQueueOf(rw, topicQueryGuid, METHOD_NAME, worker);
}

int32_t PRESPsReader_getReaderQueueStatus(PRESPsReader *reader, const MIGRtpsGuid *topicQueryGuid, int32_t status[4],
                                          VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_getReaderQueueStatus";
    if (reader == nullptr || status == nullptr) return 0;
    VRAKCursor *cursor = startReaderCursor(reader, METHOD_NAME, worker);
    if (cursor == nullptr) return 0;
    int32_t isCollator = 0;
    void *queue = PRESPsReader_getReaderQueueWithCursor(reader, topicQueryGuid, cursor, &isCollator, worker);
    // Both branches test the queue first, so on failure no element of status is written and the
    // caller's earlier values remain.
    if (queue != nullptr && isCollator) {
        const auto *collator = static_cast<const PRESCstReaderCollator *>(queue);
        status[0] = collator->entryListSampleCount;
        status[1] = collator->heldSampleCount;
        status[2] = collator->countedSampleCount;
        status[3] = PRESCstReaderCollator_isPurgeRemoteNotAliveWriterEventScheduled(collator);
    } else if (queue != nullptr) {
        const auto *q = static_cast<const PRESPsReaderQueue *>(queue);
        status[0] = q->polledSampleCount;
        status[1] = q->reservedSampleCount;
        status[2] = q->sampleCount;
    } else {
        PSRQ_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s", "reader queue");
    }
    // Reached with or without a queue, so a started cursor is finished on each path. The return
    // value afterwards only tests the pointer against null and does not read the queue.
    VRAKCursor_finish(cursor);
    return queue != nullptr ? 1 : 0;
}

int32_t PRESPsReader_findRemoteWriterQueue(PRESPsReader *reader, const MIGRtpsGuid *topicQueryGuid,
                                           const MIGRtpsGuid *remoteWriterGuid, void **remoteWriterQueue,
                                           int32_t *isCollator, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_findRemoteWriterQueue";
    if (reader == nullptr || remoteWriterGuid == nullptr || remoteWriterQueue == nullptr) return 0;
    VRAKCursor *cursor = startReaderCursor(reader, METHOD_NAME, worker);
    if (cursor == nullptr) return 0;
    int32_t collatorQueue = 0;
    void *queue = PRESPsReader_getReaderQueueWithCursor(reader, topicQueryGuid, cursor, &collatorQueue, worker);
    if (queue != nullptr) {
        *remoteWriterQueue = remoteWriterQueueIn(queue, collatorQueue, remoteWriterGuid);
        // Stored together with the pointer, so the caller can choose the right cast. A found queue
        // without this writer stores null plus the kind; a missing queue stores neither.
        if (isCollator != nullptr) *isCollator = collatorQueue;
    }
    VRAKCursor_finish(cursor);
    return 1;
}

int32_t PRESPsReader_getRemoteWriterQueueStatus(PRESPsReader *reader, const MIGRtpsGuid *topicQueryGuid,
                                                const MIGRtpsGuid *remoteWriterGuid, int32_t status[2],
                                                VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_getRemoteWriterQueueStatus";
    if (reader == nullptr || remoteWriterGuid == nullptr || status == nullptr) return 0;
    VRAKCursor *cursor = startReaderCursor(reader, METHOD_NAME, worker);
    if (cursor == nullptr) return 0;
    int32_t isCollator = 0;
    void *queue = PRESPsReader_getReaderQueueWithCursor(reader, topicQueryGuid, cursor, &isCollator, worker);
    // A missing reader queue and a missing writer queue both end as null here, so they share the
    // error and the 0 return below, with status untouched.
    void *rwq = queue != nullptr ? remoteWriterQueueIn(queue, isCollator, remoteWriterGuid) : nullptr;
    /* Read inside the reader row's area, so the queue cannot go away meanwhile. */
    if (rwq != nullptr && isCollator) {
        const auto *q = static_cast<const PRESCstReaderCollatorRemoteWriterQueue *>(rwq);
        status[0] = q->chargedSampleCount;
        status[1] = q->queuedSampleCount;
    } else if (rwq != nullptr) {
        const auto *q = static_cast<const PRESPsReaderQueueRemoteWriterQueue *>(rwq);
        status[0] = q->reservedCount;
        status[1] = q->samplesInList;
    }
    VRAKCursor_finish(cursor);
    if (rwq == nullptr) {
        PSRQ_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s", "remote writer queue");
        return 0;
    }
    return 1;
}
