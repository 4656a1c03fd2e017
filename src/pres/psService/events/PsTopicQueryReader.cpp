/* A reader's topic queries (PsTopicQuery.h).
 *
 * Records: PRESTopicQuery, heap records kept in the reader row's
 * topicQueryList (creation order) and changed only with that row open for
 * change; an enabled query's queue is also linked in the row's
 * topicQueryQueueList (PRESPsReaderTopicQueryQueue), which outlives the
 * query while samples of the queue are on loan (PsReaderSupport.cpp
 * drops it with the last loan).
 *
 *     tq = PRESPsReader_createTopicQuery(reader, &guid, &selection, w);
 *     PRESTopicQuery_enable(tq, w);            // queue made, library told
 *     PRESPsReader_deleteTopicQuery(reader, &reason, tq, w);
 *
 * The exported operations reach the row through the reader handle's weak
 * reference with the worker's cursor on "pres psReader"; enable and delete
 * lock the table first. Every table here is guarded by the service's
 * exclusive area. */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/collator/Collator.h"
#include "pres/participant/Topic.h"
#include "pres/psService/events/PsReaderQueueCreate.h"
#include "pres/psService/matching/PsMatchWriterQueues.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsReaderMatchWalk.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/records/PsTopicQuery.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

// Creates, enables, deletes and looks up topic queries, which are heap records linked in their
// reader's row. The exported operations open that row through ReaderRow, work on it and close it
// whether or not opening succeeded; the functions ending in WithCursor expect the caller to have
// it open already. Enabling makes the query's queue, connects the reader's existing matches to it
// and then calls the enable notification, setting the enabled flag last. Deleting first gives back
// the remote-writer queues that feed the query's queue, then drops the queue, unlinks the record,
// calls the delete notification and frees the record.
const char *const kTqCreate = "PRESPsReader_createTopicQuery";
const char *const kTqEnable = "PRESPsService_enableTopicQueryWithCursor";
const char *const kTqDelete = "PRESPsService_deleteTopicQueryWithCursor";
// Shared by the four lookups (first, next, by GUID, count), so their log messages do not tell them
// apart.
const char *const kTqAccess = "PRESPsReader_topicQueries";

bool destroyed(const PRESPsServiceReaderRW *rw) noexcept
{
    // The null test comes first because the state is read through the entity. Once this returns
    // false, the other steps may use rw->entity without testing it again.
    return rw->entity == nullptr || rw->entity->state == 2 || rw->entity->state == 3;
}

/* The reader's row, open for change through the worker's cursor (table
 * locked when asked); close() finishes the cursor. */
struct ReaderRow {
    // Null means there is nothing to finish, which is what close() tests.
    VRAKCursor *cursor = nullptr;
    // To be used only after open() returned true: a destroyed reader leaves it set although open()
    // fails.
    PRESPsServiceReaderRW *rw = nullptr;

    // A failure after the cursor has started leaves it started, and there is no destructor to
    // finish it. Callers must therefore call close() even when this returns false.
    bool open(PRESPsReader *reader, bool lockTable, const char *method, VRAKWorker *worker) noexcept
    {
        // A null reader, or one without a service, takes the same path as a cursor that cannot be
        // started: logged, false, nothing to finish.
        PRESPsService *service = reader != nullptr ? reader->service : nullptr;
        if (service == nullptr ||
            !VRAKCursorPerWorker_assertAndStartCursorFnc(service->readerCursor, &cursor, nullptr, worker)) {
            // Reset so that close() does not finish a cursor whose start failed.
            cursor = nullptr;
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s,
                                  PRES_PS_SERVICE_READER_TABLE);
            return false;
        }
        // The table is locked before the row is looked up, so the lock already holds when the row
        // is entered.
        if (lockTable && !VRAKCursor_lockTable(cursor, nullptr)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s,
                                  PRES_PS_SERVICE_READER_TABLE);
            return false;
        }
        if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &reader->readerRef)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                                  PRES_PS_SERVICE_READER_TABLE);
            return false;
        }
        rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                                  PRES_PS_SERVICE_READER_TABLE);
            return false;
        }
        // Tested last because the entity is reached through the row's area, which has to be
        // entered first.
        if (destroyed(rw)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ALREADY_DESTROYED_s,
                                  PRES_PS_SERVICE_READER_TABLE);
            return false;
        }
        return true;
    }

    void close() noexcept
    {
        if (cursor != nullptr) VRAKCursor_finish(cursor); /* writes the area back and unlocks */
        // Cleared so that a second close() does nothing.
        cursor = nullptr;
        rw = nullptr;
    }
};

const PRESTopicQueryNotifications *notificationsOf(const PRESPsService *service) noexcept
{
    // The service core keeps this as an untyped pointer and it may be null, so callers test both
    // the structure and the callback they want.
    return static_cast<const PRESTopicQueryNotifications *>(service->core.topicQueryEnableNotification);
}

/* ---- Enabling steps ---- */

/* The topic query's reader queue, of the reader's kind, linked among the
 * reader's topic-query queues. */
bool makeQueue(PRESPsService *service, PRESTopicQuery *tq, VRAKCursor *readerCursor, PRESPsServiceReaderRW *rw,
               VRAKWorker *worker) noexcept
{
    const char *topicName = nullptr, *typeName = nullptr;
    if (service->core.participant == nullptr ||
        !PRESParticipant_getTopicAndTypeFromWR(service->core.participant, &topicName, nullptr, &typeName, nullptr,
                                               &rw->handle.topicRef, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kTqEnable, ORX_LOG_GET_FAILURE_s, "topic and type name");
        return false;
    }
    PRESPsReaderTopicQueryQueue *link = nullptr;
    // The link is allocated before the queue, so a shortage of memory here leaves no queue to
    // undo; if the queue then fails, only the link has to be freed.
    ORXOsapiHeap_allocateStructure(&link, PRESPsReaderTopicQueryQueue);
    if (link == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kTqEnable, ORX_LOG_CREATION_FAILURE_s, "Reader queue");
        return false;
    }
    int32_t requestDepth = 0;
    // The snapshot flag is 1 for the history snapshot kind and 0 for any other selection kind.
    const int32_t snapshot = tq->selection.kind == PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT ? 1 : 0;
    /* The queue knows its answers by the GUID as the wire carries it. */
    uint8_t guidOnWire[16];
    PRESSampleInfo_guidToBytes(guidOnWire, &tq->guid);
    void *queue = PRESPsService_createReaderQueue(service, &requestDepth, guidOnWire, snapshot, nullptr, rw, topicName,
                                                  typeName, VRAKCursor_getRecordEAFnc(readerCursor), worker);
    if (queue == nullptr) {
        ORXOsapiHeap_freeStructure(link);
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kTqEnable, ORX_LOG_CREATION_FAILURE_s, "Reader queue");
        return false;
    }
    // Just one of the two fields is set, according to the reader's kind. The untyped queue pointer
    // must be cast to match, as the two queue structures are different types.
    if (readerIsUnkeyed(rw)) {
        tq->readerQueue = static_cast<PRESPsReaderQueue *>(queue);
    } else {
        tq->collator = static_cast<PRESCstReaderCollator *>(queue);
    }
    // Clearing comes before the fields are filled and the node is linked; it also sets
    // topicQueryDeleted to 0, which dropQueue later changes to 1.
    memset(link, 0, sizeof(*link));
    link->queue = queue;
    // The GUID is copied because the link can remain after the query record has been freed, while
    // samples are on loan.
    link->topicQueryGuid = tq->guid;
    VRAKInlineList_addNodeToBackEA(&rw->topicQueryQueueList, &link->node);
    return true;
}

bool notifyEnabled(PRESPsService *service, const PRESTopicQuery *tq, VRAKWorker *worker) noexcept
{
    const PRESTopicQueryNotifications *n = notificationsOf(service);
    // With no callback registered, enabling goes on as if it had been accepted.
    if (n == nullptr || n->onEnable == nullptr) return true;
    // A zero result from the callback refuses the enable. The user object is passed even when
    // null, whereas the delete notification is skipped for a null one.
    if (!n->onEnable(n->enableData, tq->userObject, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kTqEnable, ORX_LOG_ANY_FAILURE_s,
                              "enable listener notification");
        return false;
    }
    return true;
}

/* ---- Deleting steps ---- */

/* Gives back, from every match of the reader, the remote-writer queues
 * that feed queue; true when any did report a change. */
bool returnFeedingQueues(PRESPsService *service, PRESPsServiceReaderRW *rw, const void *queue,
                         VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = startServiceCursor(service, PRES_PS_SERVICE_TABLE_READER_MATCHING, 0, true, kTqDelete, worker);
    if (cursor == nullptr) return false;
    ORXNtpTime now = {0, 0};
    // Without an internal clock the time stays at zero, and that is what the queues are given.
    if (service->internalClock != nullptr) (void)ORXClock_getTime(service->internalClock, &now);
    // Decides once how the untyped entries below are read; a reader has queues of one kind only,
    // so the answer holds for all its matches.
    const bool keyed = !readerIsUnkeyed(rw);
    const uint32_t objectId = rw->entity->guid.objectId;
    bool changed = false;
    (void)walkReaderMatches(
        cursor, objectId, false, [](const PRESPsServiceMatchingRO &) { return true; },
        [&](const PRESPsServiceMatchingKey &, const PRESPsServiceMatchingRO &, PRESPsServiceMatchingRW *m) {
            PRESPsMatchWriterQueues &list = m->writerQueues;
            // The list is compacted in place: kept is the next free position and never passes i,
            // so no unread entry is overwritten. With entries A, Q, B where Q feeds the queue, A
            // stays at 0, Q is returned, B moves to 1 and kept ends at 2.
            int32_t kept = 0;
            for (int32_t i = 0; i < list.count; ++i) {
                void *entry = list.entries[i];
                uint32_t mask = 0;
                uint32_t changes[PRES_PS_READER_QUERY_STATE_WORDS] = {};
                if (keyed && static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(entry)->collator == queue) {
                    auto *e = static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(entry);
                    // The compound assignment evaluates its right side even when changed is
                    // already true, so each feeding queue is really given back. Writing this with
                    // a short-circuit || would skip the later ones.
                    changed |= PRESPsService_returnRemoteWriterQueue(service, e->collator, e, &mask, changes, &now,
                                                                     &now, 0, worker) != 0;
                } else if (!keyed && static_cast<PRESPsReaderQueueRemoteWriterQueue *>(entry)->queue == queue) {
                    auto *e = static_cast<PRESPsReaderQueueRemoteWriterQueue *>(entry);
                    changed |=
                        PRESPsReaderQueue_returnRemoteWriterQueue(e->queue, e, &mask, changes, &now, worker) != 0;
                } else {
                    list.entries[kept++] = entry;
                }
            }
            // Clears the positions behind the kept entries, so no pointer to a returned queue
            // stays in the array. In the example above that is position 2, and count then becomes
            // 2.
            for (int32_t i = kept; i < list.count; ++i) list.entries[i] = nullptr;
            list.count = kept;
        });
    VRAKCursor_finish(cursor);
    return changed;
}

/* The topic query's queue goes now, or with its last loan. */
void dropQueue(PRESPsServiceReaderRW *rw, PRESTopicQuery *tq, VRAKWorker *worker) noexcept
{
    void *queue = topicQueryQueue(tq);
    // A query that was never enabled, or whose queue could not be made, has nothing to drop.
    if (queue == nullptr) return;
    PRESPsReaderTopicQueryQueue *link = linkOf(rw, queue);
    // Without a link there is no loan bookkeeping, so the queue is deleted directly.
    if (link == nullptr) {
        PRESPsService_deleteReaderQueue(queue, rw->entity->guid.objectId, worker);
    } else {
        // The mark must be set before the call, as it is what tells the loan handling that the
        // query is gone and the queue may go once no loan is left.
        link->topicQueryDeleted = 1;
        dropDeletedQueue(rw, link, worker);
    }
    // Both fields are cleared whichever was in use, because the queue may already have been
    // deleted.
    tq->readerQueue = nullptr;
    tq->collator = nullptr;
}

void freeTopicQuery(PRESTopicQuery *tq) noexcept
{
    // The selection was copied into the record and is released with it. The list is not touched
    // here, so a linked query must be taken off its list first.
    PRESTopicQuerySelection_finalize(&tq->selection);
    ORXOsapiHeap_freeStructure(tq);
}

} // namespace

/* ---- Accessors ---- */

void PRESTopicQuery_setUserObject(PRESTopicQuery *topicQuery, void *value) noexcept { topicQuery->userObject = value; }
void *PRESTopicQuery_getUserObject(const PRESTopicQuery *topicQuery) noexcept { return topicQuery->userObject; }
// Points into the record itself, as does the selection below, so it is valid only until the query
// is deleted. These accessors do not open the reader's row.
const MIGRtpsGuid *PRESTopicQuery_getGuid(const PRESTopicQuery *topicQuery) noexcept { return &topicQuery->guid; }
const PRESTopicQuerySelection *PRESTopicQuery_getSelection(const PRESTopicQuery *topicQuery) noexcept
{
    return &topicQuery->selection;
}

/* ---- With the reader's row open ---- */

int32_t PRESPsService_enableTopicQueryWithCursor(PRESPsService *service, PRESReturnCode_t *failReason,
                                                 PRESTopicQuery *topicQuery, VRAKCursor *readerCursor,
                                                 PRESPsServiceReaderRW *readerRW, VRAKWorker *worker) noexcept
{
    if (destroyed(readerRW)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kTqEnable, ORX_LOG_ALREADY_DESTROYED_s,
                              PRES_PS_SERVICE_READER_TABLE);
        return 0;
    }
    /* A second enable (explicit, or by the reader's enabling) keeps the
     * one queue the first made. */
    if (topicQuery->enabled) {
        setReason(failReason, PRES_RETURN_OK);
        return 1;
    }
    // Set in advance so that the failures below can return without writing a reason.
    setReason(failReason, PRES_RETURN_ERROR);
    /* A query whose earlier enable failed keeps its queue and the
     * remote-writer queues it got; the matches without one get theirs. */
    if (topicQueryQueue(topicQuery) == nullptr && !makeQueue(service, topicQuery, readerCursor, readerRW, worker)) {
        return 0;
    }
    // Matches that existed before the query was enabled get their remote-writer queues here, so
    // the query's queue must already exist.
    if (!PRESService_createTopicQueryRemoteWriterQueues(service, readerRW->entity->guid.objectId, readerRW, topicQuery,
                                                        worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kTqEnable, ORX_LOG_ANY_FAILURE_s, "create remoteWriterQueue");
        return 0;
    }
    // Called once the queue and its feeding queues are in place. If the callback refuses, enabled
    // stays 0 and the queues stay, so a later attempt finds them and asks the callback again.
    if (!notifyEnabled(service, topicQuery, worker)) return 0;
    topicQuery->enabled = 1;
    setReason(failReason, PRES_RETURN_OK);
    return 1;
}

int32_t PRESPsService_enableAllTopicQueriesWithCursor(PRESPsService *service, PRESReturnCode_t *failReason,
                                                      VRAKCursor *readerCursor, PRESPsServiceReaderRW *readerRW,
                                                      VRAKWorker *worker) noexcept
{
    // Enables in creation order and stops at the first failure. Those already enabled stay so, and
    // a repeated call passes over them because of their enabled flag. An empty list counts as
    // success.
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&readerRW->topicQueryList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        // The cast from node to query, used for each walk of this list, requires the node to be
        // the first member of PRESTopicQuery.
        if (!PRESPsService_enableTopicQueryWithCursor(service, failReason, reinterpret_cast<PRESTopicQuery *>(n),
                                                      readerCursor, readerRW, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, kTqEnable, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s",
                                       "Topic query");
            return 0;
        }
    }
    setReason(failReason, PRES_RETURN_OK);
    return 1;
}

int32_t PRESPsService_deleteTopicQueryWithCursor(PRESPsService *service, PRESReturnCode_t *failReason,
                                                 PRESTopicQuery *topicQuery, PRESPsServiceReaderRW *readerRW,
                                                 VRAKWorker *worker) noexcept
{
    if (destroyed(readerRW)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kTqDelete, ORX_LOG_ALREADY_DESTROYED_s,
                              PRES_PS_SERVICE_READER_TABLE);
        return 0;
    }
    // Besides an empty list, this refuses a query that is linked in another reader's list. The
    // check reads the query's node, so the record must still exist.
    if (!hasTopicQueries(readerRW) || VRAKInlineListNode_getList(&topicQuery->node) != &readerRW->topicQueryList) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, kTqDelete, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE, "%s",
                                   "The reader has no topic queries to delete.");
        return 0;
    }
    void *queue = topicQueryQueue(topicQuery);
    // The feeding queues hold pointers to this queue, so they have to be given back before
    // dropQueue may delete it.
    if (queue != nullptr) (void)returnFeedingQueues(service, readerRW, queue, worker);
    dropQueue(readerRW, topicQuery, worker);
    // Off the list before the notification runs, so a look at the reader's queries no longer finds
    // this one.
    VRAKInlineList_removeNodeEA(&readerRW->topicQueryList, &topicQuery->node);
    /* The reader's conditions follow the queues it has left. */
    updateConditions(readerRW, readStateOf(readerRW), nullptr, worker);
    const PRESTopicQueryNotifications *n = notificationsOf(service);
    // Runs while the record still exists and the reader's row is still open. A query without a
    // user object is deleted without notification.
    if (topicQuery->userObject != nullptr && n != nullptr && n->onDelete != nullptr) {
        n->onDelete(n->deleteData, topicQuery->userObject, readerRW, worker);
    }
    // From here on the caller's pointer is invalid.
    freeTopicQuery(topicQuery);
    setReason(failReason, PRES_RETURN_OK);
    return 1;
}

/* ---- Exported ---- */

PRESTopicQuery *PRESPsReader_createTopicQuery(PRESPsReader *reader, const MIGRtpsGuid *guid,
                                              const PRESTopicQuerySelection *selection, VRAKWorker *worker) noexcept
{
    ReaderRow row;
    PRESTopicQuery *tq = nullptr;
    // Opened without the table lock, as only this one row is changed. The record is allocated
    // after the row is open, so a failed open leaves nothing to free.
    if (row.open(reader, false, kTqCreate, worker)) {
        ORXOsapiHeap_allocateStructure(&tq, PRESTopicQuery);
        if (tq == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kTqCreate, ORX_LOG_CREATION_FAILURE_s, "TopicQuery");
        } else {
            // Zeroing leaves the query disabled, with no queue and no user object; the enable step
            // depends on this to know that a queue has to be made.
            memset(tq, 0, sizeof(*tq));
            tq->guid = *guid;
            // PRESTopicQuery_enable has no reader argument and finds the row through this pointer.
            tq->reader = reader;
            // Initialized before the copy, so that freeTopicQuery can finalize the selection even
            // when the copy fails.
            PRESTopicQuerySelection_initialize(&tq->selection);
            if (!PRESTopicQuerySelection_copy(&tq->selection, selection)) {
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kTqCreate, ORX_LOG_ANY_FAILURE_s,
                                      "copy TopicQuerySelection");
                freeTopicQuery(tq);
                tq = nullptr;
            } else {
                // Linked only when complete, so the list never holds a half-filled query. The
                // query is not enabled here; that takes a separate call.
                VRAKInlineList_addNodeToBackEA(&row.rw->topicQueryList, &tq->node);
            }
        }
    }
    row.close();
    return tq;
}

int32_t PRESTopicQuery_enable(PRESTopicQuery *topicQuery, VRAKWorker *worker) noexcept
{
    ReaderRow row;
    int32_t ok = 0;
    // The reason stays local: the caller only learns 1 or 0, and the log has the details.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (row.open(topicQuery->reader, true, kTqEnable, worker)) {
        ok = PRESPsService_enableTopicQueryWithCursor(topicQuery->reader->service, &reason, topicQuery, row.cursor,
                                                      row.rw, worker);
    }
    if (!ok) PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kTqEnable, ORX_LOG_ENABLE_FAILURE_s, "topic query");
    // Closed on both paths, since a failed open may still have left a started cursor.
    row.close();
    return ok;
}

int32_t PRESPsReader_deleteTopicQuery(PRESPsReader *reader, PRESReturnCode_t *failReason, PRESTopicQuery *topicQuery,
                                      VRAKWorker *worker) noexcept
{
    // Set before anything else, because the function called below returns without writing a reason
    // when the reader is destroyed or the query is not on its list.
    setReason(failReason, PRES_RETURN_ERROR);
    ReaderRow row;
    int32_t ok = 0;
    if (row.open(reader, true, kTqDelete, worker)) {
        ok = PRESPsService_deleteTopicQueryWithCursor(reader->service, failReason, topicQuery, row.rw, worker);
    }
    if (!ok) PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kTqDelete, ORX_LOG_DESTRUCTION_FAILURE_s, "topic query");
    row.close();
    return ok;
}

int32_t PRESPsReader_destroyAllTopicQueries(PRESPsReader *reader, PRESReturnCode_t *failReason,
                                            VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    ReaderRow row;
    int32_t ok = 0;
    // The row is opened once and the table stays locked for all deletions, so no query can be
    // added in between.
    if (row.open(reader, true, kTqDelete, worker)) {
        ok = 1;
        setReason(failReason, PRES_RETURN_OK);
        VRAKInlineListNode *n = nullptr;
        // Takes the head anew each time, because deleting frees the node and its next pointer with
        // it. With queries 1, 2 and 3 the head is 1, then 2, then 3, then null. A failed deletion
        // leaves its query at the head, so the loop has to stop there or it would try the same one
        // forever.
        while (ok && (n = VRAKInlineList_getFirst(&row.rw->topicQueryList)) != nullptr) {
            ok = PRESPsService_deleteTopicQueryWithCursor(reader->service, failReason,
                                                          reinterpret_cast<PRESTopicQuery *>(n), row.rw, worker);
        }
        if (!ok) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kTqDelete, ORX_LOG_DESTRUCTION_FAILURE_s, "topic query");
        }
    }
    row.close();
    return ok;
}

PRESTopicQuery *PRESPsReader_getFirstTopicQuery(PRESPsReader *reader, VRAKWorker *worker) noexcept
{
    ReaderRow row;
    PRESTopicQuery *tq = nullptr;
    // Null means either an empty list or a row that could not be opened; only the log tells which.
    // The pointer is handed out after the row is closed, so it holds only until the query is
    // deleted.
    if (row.open(reader, false, kTqAccess, worker)) {
        tq = reinterpret_cast<PRESTopicQuery *>(VRAKInlineList_getFirst(&row.rw->topicQueryList));
    }
    row.close();
    return tq;
}

PRESTopicQuery *PRESPsReader_getNextTopicQuery(PRESPsReader *reader, const PRESTopicQuery *topicQuery,
                                               VRAKWorker *worker) noexcept
{
    ReaderRow row;
    PRESTopicQuery *tq = nullptr;
    // The list test keeps a query of another reader from continuing into that reader's list. The
    // row is opened anew for each step, so queries created or deleted between two calls change
    // what a walk sees. The query passed in must not have been deleted, as its node is read here.
    if (row.open(reader, false, kTqAccess, worker) &&
        VRAKInlineListNode_getList(&topicQuery->node) == &row.rw->topicQueryList) {
        tq = reinterpret_cast<PRESTopicQuery *>(VRAKInlineListNode_getNext(&topicQuery->node));
    }
    row.close();
    return tq;
}

PRESTopicQuery *PRESPsReader_lookupTopicQueryByGuid(PRESPsReader *reader, const MIGRtpsGuid *guid,
                                                    VRAKWorker *worker) noexcept
{
    ReaderRow row;
    PRESTopicQuery *found = nullptr;
    if (row.open(reader, false, kTqAccess, worker)) {
        // Ends at the first match in creation order; a linear search, with the whole GUID compared
        // byte by byte.
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&row.rw->topicQueryList); n != nullptr && found == nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            auto *tq = reinterpret_cast<PRESTopicQuery *>(n);
            if (memcmp(&tq->guid, guid, sizeof(*guid)) == 0) found = tq;
        }
    }
    row.close();
    return found;
}

int32_t PRESPsReader_getTopicQueryCount(PRESPsReader *reader, VRAKWorker *worker) noexcept
{
    ReaderRow row;
    int32_t count = 0;
    // A row that cannot be opened gives 0, the same as a reader without queries.
    if (row.open(reader, false, kTqAccess, worker)) count = VRAKInlineList_getSize(&row.rw->topicQueryList);
    row.close();
    return count;
}
