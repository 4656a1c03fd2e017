/* The reader endpoint's shared steps: row access, status-bit clearing, the
 * condition updates after an access, and giving loans back to their
 * owners. */
#include <string.h>


#include "event/generator/Generator.h"
#include "osapi/memory/Heap.h"
#include "pres/collator/CollatorKeys.h"
#include "pres/collator/CollatorQueryFilter.h"
#include "pres/collator/CollatorRead.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/readCondition/ReaderConditions.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/UnkeyedReaderQueueQueryFilter.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"

int32_t PRESPsReader_isUnkeyedKind(uint32_t objectId) noexcept
{
    return zeph::pres::detail::isUnkeyedKind(objectId) ? 1 : 0;
}

namespace zeph::pres::detail {

[[gnu::tls_model("initial-exec")]] constinit thread_local HeldReaderRow *tlHeldReaderRow = nullptr;

bool ReaderAccess::enterHeld(const PRESPsReader *reader, bool checkAlive, const char *method, VRAKWorker *worker,
                             bool keepOnDestroyed) noexcept
{
    if (!enterIfHeld(reader, worker)) return enter(reader, checkAlive, method, worker, keepOnDestroyed);
    return checkEntity(checkAlive, method, worker, keepOnDestroyed);
}

bool ReaderAccess::checkEntity(bool checkAlive, const char *method, VRAKWorker *worker, bool keepOnDestroyed) noexcept
{
    if (checkAlive && !entityEnabled()) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ALREADY_DESTROYED_s, PRES_PS_SERVICE_READER_TABLE);
        if (!keepOnDestroyed || rw->entity == nullptr) release();
        return false;
    }
    return true;
}

bool ReaderAccess::enter(const PRESPsReader *reader, bool checkAlive, const char *method, VRAKWorker *worker,
                         bool keepOnDestroyed) noexcept
{
    VRAKCursorPerWorker *perWorker = reader->service != nullptr ? reader->service->readerCursor : nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
        cursor = nullptr;
        return false;
    }
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &reader->readerRef)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
        release();
        return false;
    }
    rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
        release();
        return false;
    }
    return checkEntity(checkAlive, method, worker, keepOnDestroyed);
}

void ReaderAccess::releaseOpened() noexcept
{
    if (reopened.admin != nullptr) {
        VRAKTable_closeRecordRecordEA(&reopened);
    } else if (rw != nullptr && !held) {
        VRAKCursor_finishReadWriteArea(cursor);
    }
    rw = nullptr;
    held = false;
    if (cursor != nullptr) VRAKCursor_finish(cursor);
    cursor = nullptr;
}

void clearStatusBit(PRESStatusCondition *condition, uint32_t bit, VRAKWorker *worker) noexcept
{
    PRESStatusCondition_clearStatuses(condition, bit, worker);
}

namespace {

/* The read-condition state and query-condition states of every queue of
 * the reader, OR-ed. */
uint32_t queueReadState(const PRESPsServiceReaderRW *rw, const void *queue) noexcept
{
    if (queue == nullptr) return 0;
    if (readerIsUnkeyed(rw))
        return PRESPsReaderQueue_computeReadConditionState(static_cast<const PRESPsReaderQueue *>(queue));
    return static_cast<const PRESCstReaderCollator *>(queue)->readConditionStateMask;
}

void addQueueQueryStates(const PRESPsServiceReaderRW *rw, const void *queue, uint32_t *states) noexcept
{
    if (queue == nullptr) return;
    uint32_t own[PRES_PS_READER_QUERY_STATE_WORDS] = {};
    if (readerIsUnkeyed(rw)) {
        PRESPsReaderQueue_getQueryConditionState(static_cast<const PRESPsReaderQueue *>(queue), own);
    } else {
        PRESCstReaderCollator_getQueryConditionState(static_cast<const PRESCstReaderCollator *>(queue), own);
    }
    for (int32_t i = 0; i < PRES_PS_READER_QUERY_STATE_WORDS; ++i) states[i] |= own[i];
}
static_assert(PRES_PS_READER_QUERY_STATE_WORDS == PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS,
              "the reader and its collators exchange query-condition states of one size");

uint32_t computeReadState(const PRESPsServiceReaderRW *rw) noexcept
{
    uint32_t state = queueReadState(rw, ownQueue(rw));
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->topicQueryList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const void *queue = topicQueryQueue(reinterpret_cast<const PRESTopicQuery *>(n));
        if (queue == nullptr) break;
        state |= queueReadState(rw, queue);
    }
    return state;
}

void computeQueryStates(const PRESPsServiceReaderRW *rw, uint32_t *states) noexcept
{
    memset(states, 0, sizeof(uint32_t) * PRES_PS_READER_QUERY_STATE_WORDS);
    addQueueQueryStates(rw, ownQueue(rw), states);
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->topicQueryList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const void *queue = topicQueryQueue(reinterpret_cast<const PRESTopicQuery *>(n));
        if (queue == nullptr) break;
        addQueueQueryStates(rw, queue, states);
    }
}

} // namespace

uint32_t readStateOf(const PRESPsServiceReaderRW *rw) noexcept { return computeReadState(rw); }

namespace {

/* The reader's conditions follow readState and queryStates. */
void followReaderStates(PRESPsServiceReaderRW *rw, uint32_t readState, const uint32_t *queryStates,
                        VRAKWorker *worker) noexcept
{
    recordStates(rw, readState, queryStates);
    if (rw->conditions != nullptr)
        PRESPsReaderConditions_followStates(rw->conditions, readState, queryStates, 0, worker);
}

/* With topic queries every queue's states are computed afresh. Not
 * inlined: its vector stays off the stack of the usual call. */
[[gnu::noinline]] void followFreshStates(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept
{
    uint32_t fresh[PRES_PS_READER_QUERY_STATE_WORDS];
    const uint32_t readState = computeReadState(rw);
    computeQueryStates(rw, fresh);
    followReaderStates(rw, readState, fresh, worker);
}

} // namespace

void updateConditions(PRESPsServiceReaderRW *rw, uint32_t readState, const uint32_t *queryStates,
                      VRAKWorker *worker) noexcept
{
    if (hasTopicQueries(rw)) {
        followFreshStates(rw, worker);
        return;
    }
    followReaderStates(rw, readState, queryStates, worker);
}

void afterAccess(PRESPsServiceReaderRW *rw, uint32_t readState, const uint32_t *queryStates,
                 VRAKWorker *worker) noexcept
{
    updateConditions(rw, readState, queryStates, worker);
    PRESPsReader *reader = rw->entity;
    reader->dataAvailablePending = 0;
    if (reader->group != nullptr) reader->group->dataOnReadersPending = 0;
    clearStatusBit(&reader->statusCondition, PRES_PS_STATUS_DATA_AVAILABLE, worker);
    if (reader->group != nullptr)
        clearStatusBit(&reader->group->statusCondition, PRES_PS_STATUS_DATA_ON_READERS, worker);
}

void returnArraysToPool(PRESPsServiceReaderRW *rw, void ***dataArray, void ***infoArray) noexcept
{
    if (rw->readerQueue != nullptr) {
        PRESPsReaderQueue_returnSampleArrays(rw->readerQueue, infoArray, dataArray);
    } else if (rw->collator != nullptr) {
        PRESCstReaderCollator_returnSampleArrays(rw->collator, infoArray, dataArray);
    }
    *dataArray = nullptr;
    *infoArray = nullptr;
}

void dropSpareArrays(PRESPsServiceReaderRW *rw) noexcept
{
    void **data = nullptr;
    void **infos = nullptr;
    if (takeSpareArrays(rw, &data, &infos)) returnArraysToPool(rw, &data, &infos);
}

PRESPsReaderTopicQueryQueue *linkOf(PRESPsServiceReaderRW *rw, const void *queue) noexcept
{
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->topicQueryQueueList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        auto *link = reinterpret_cast<PRESPsReaderTopicQueryQueue *>(n);
        if (link->queue == queue) return link;
    }
    return nullptr;
}

bool ownerHasLoans(const PRESPsServiceReaderRW *rw, const void *queue) noexcept
{
    if (readerIsUnkeyed(rw))
        return PRESPsReaderQueue_hasOutstandingLoans(static_cast<const PRESPsReaderQueue *>(queue));
    return PRESCstReaderCollator_hasOutstandingLoans(static_cast<const PRESCstReaderCollator *>(queue));
}

/* The queue of a deleted topic query leaves with its last loan. */
void dropDeletedQueue(PRESPsServiceReaderRW *rw, PRESPsReaderTopicQueryQueue *link, VRAKWorker *worker) noexcept
{
    if (link == nullptr || !link->topicQueryDeleted || ownerHasLoans(rw, link->queue)) return;
    VRAKInlineList_removeNodeEA(&rw->topicQueryQueueList, &link->node);
    if (readerIsUnkeyed(rw)) {
        PRESPsReaderQueue_delete(static_cast<PRESPsReaderQueue *>(link->queue), worker);
    } else {
        PRESCstReaderCollator_delete(static_cast<PRESCstReaderCollator *>(link->queue), worker);
    }
    ORXOsapiHeap_freeStructure(link);
}

namespace {

/* Posts the retry-commit event of a keyed queue holding back rejected
 * samples: the cookie is the reader row's reference followed by the topic
 * query's GUID in network order (zero for the reader's own collator); the
 * activity names the reader's object id and the event ("FINSIH DR", as
 * activity filters know it). */
bool postRetryCommit(PRESPsServiceReaderRW *rw, const PRESPsReaderTopicQueryQueue *link) noexcept
{
    PRESPsService *service = rw->entity->service;
    if (service == nullptr || service->facadeEventGenerator == nullptr) return false;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    static_assert(sizeof(VRAKWeakReference) == 16, "the reference fills the cookie's first half");
    memcpy(cookie.u.bytes, &rw->entity->readerRef, sizeof(VRAKWeakReference));
    if (link != nullptr) {
        const uint32_t words[4] = {
            __builtin_bswap32(link->topicQueryGuid.hostId), __builtin_bswap32(link->topicQueryGuid.appId),
            __builtin_bswap32(link->topicQueryGuid.instanceId), __builtin_bswap32(link->topicQueryGuid.objectId)};
        memcpy(cookie.u.bytes + 16, words, sizeof(words));
    }
    /* The event thread shows the reader and the event while it runs it. */
    ORXEventActivityInfo tracking;
    memset(&tracking, 0, sizeof(tracking));
    tracking.entityWord = rw->entity->guid.objectId;
    tracking.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    tracking.activityResource.resource.format = "FINSIH DR";
    const ORXNtpTime zero = {0, 0};
    return ORXEventGenerator_postEvent(service->facadeEventGenerator, &zero, &zero, &service->readerRetryCommitListener,
                                       &cookie, 32, &tracking) != 0;
}

} // namespace

void finishOwners(PRESPsServiceReaderRW *rw, void **infoArray, int32_t count, int32_t retryCommit, uint32_t *readState,
                  uint32_t *queryStates, VRAKWorker *worker) noexcept
{
    const bool unkeyed = readerIsUnkeyed(rw);
    for (int32_t i = 0; i < count; ++i) {
        if (infoArray[i] == nullptr) continue;
        void *owner = static_cast<PRESLoanedSampleInfo *>(infoArray[i])->owner;
        PRESPsReaderTopicQueryQueue *link = linkOf(rw, owner);
        if (unkeyed) {
            PRESPsReaderQueue_finish(static_cast<PRESPsReaderQueue *>(owner), infoArray, count, readState, queryStates,
                                     worker);
        } else {
            auto *collator = static_cast<PRESCstReaderCollator *>(owner);
            PRESCstReaderCollator_finish(collator, infoArray, count, readState, queryStates, worker);
            /* A deleted topic query's collator is not retried; the owners
             * after it still are. */
            const bool retry = retryCommit && (link == nullptr || !link->topicQueryDeleted);
            if (retry && collator->retryRejectedSamples && !postRetryCommit(rw, link)) {
                /* The loans of the owners after this one still go back. */
                PSR_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReader_finish", ORX_LOG_ADD_FAILURE_s,
                        "reader retry commit event");
            }
        }
        /* An owner that left its entries in place (not its infos) must not
         * be asked again for the same slot. */
        infoArray[i] = nullptr;
        if (link != nullptr) dropDeletedQueue(rw, link, worker);
    }
}

} // namespace zeph::pres::detail
