/* A reader group's lock, reader listing, data-on-readers status and
 * ordered access (PsReaderGroup.h). */
#include "pres/psService/access/PsReaderGroup.h"

#include <string.h>

#include "clock/Clock.h"
#include "event/generator/Generator.h"
#include "osapi/context/ActivityContext.h"
#include "pres/psService/endpointOps/PsNotifyReaders.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/readCondition/ReadCondition.h"
#include "pres/readerQueue/GroupSampleList.h"
#include "pres/readerQueue/UnkeyedReaderQueueCommit.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace zeph::pres::detail {
namespace {

const char *const kRgGetEA = "PRESPsReaderGroup_getEA";
const char *const kRgUnlock = "PRESPsReaderGroup_unlock";
const char *const kRgLock = "PRESPsReaderGroup_lock";
const char *const kRgBegin = "PRESPsReaderGroup_beginGetPsReaders";
const char *const kRgIterator = "PRESPsReaderGroup_getPsReaderIterator";
const char *const kRgNext = "PRESPsReaderGroup_getNextPsReader";
const char *const kRgEnd = "PRESPsReaderGroup_endGetPsReaders";
const char *const kRgNotify = "PRESPsReaderGroup_notifyPsReaders";
const char *const kRgStatus = "PRESPsReaderGroup_getStatusChange";
const char *const kRgListener = "PRESPsReaderGroup_callListener";
const char *const kRgBeginAccess = "PRESPsReaderGroup_beginAccess";
const char *const kRgEndAccess = "PRESPsReaderGroup_endAccess";

const uint32_t kKindGroupWithoutServiceListener = 0x3E;

/* A reader group's row opened for modification; the destructor leaves the
 * area and finishes the cursor. */
struct ReaderGroupAccess {
    VRAKCursor *cursor = nullptr;
    PRESPsServiceReaderGroupRW *rw = nullptr;

    ReaderGroupAccess() = default;
    ReaderGroupAccess(const ReaderGroupAccess &) = delete;
    ReaderGroupAccess &operator=(const ReaderGroupAccess &) = delete;
    ~ReaderGroupAccess() { release(); }

    /* quietWhenNotAlive: a group that is not enabled gives false without a
     * log; onlyDestroyed: only states 2 and 3 count as not alive. */
    bool open(PRESPsReaderGroup *group, const char *method, VRAKWorker *worker, bool onlyDestroyed = false,
              bool quietWhenNotAlive = false) noexcept
    {
        if (group->service->readerGroupCursor == nullptr ||
            !VRAKCursorPerWorker_assertAndStartCursorFnc(group->service->readerGroupCursor, &cursor, nullptr, worker)) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s,
                    PRES_PS_SERVICE_READER_GROUP_TABLE);
            cursor = nullptr;
            return false;
        }
        if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &group->groupRef)) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                    PRES_PS_SERVICE_READER_GROUP_TABLE);
            release();
            return false;
        }
        rw = static_cast<PRESPsServiceReaderGroupRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                    PRES_PS_SERVICE_READER_GROUP_TABLE);
            release();
            return false;
        }
        const bool destroyed = group->state == 2 || group->state == PRES_PS_ENTITY_STATE_DESTROYED;
        if (destroyed || (!onlyDestroyed && group->state != PRES_PS_ENTITY_STATE_ENABLED)) {
            if (!quietWhenNotAlive) {
                PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ALREADY_DESTROYED_s,
                        PRES_PS_SERVICE_READER_GROUP_TABLE);
            }
            release();
            return false;
        }
        return true;
    }
    void release() noexcept
    {
        if (rw != nullptr) VRAKCursor_finishReadWriteArea(cursor);
        rw = nullptr;
        if (cursor != nullptr) VRAKCursor_finish(cursor);
        cursor = nullptr;
    }
};

bool argumentsValid(const PRESPsReaderGroup *group, const VRAKWorker *worker, const char *method) noexcept
{
    if (group != nullptr && group->service != nullptr && worker != nullptr) return true;
    PSR_LOG(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
    return false;
}

const char *nameOfWorker(const VRAKWorker *worker) noexcept
{
    return worker != nullptr && worker->name != nullptr ? worker->name : "";
}

bool orderedAccess(const PRESPsReaderGroup *group) noexcept
{
    return group->accessScope >= 2 && group->accessOrdered != 0;
}

bool lockGroup(PRESPsReaderGroup *group, VRAKWorker *worker) noexcept
{
    VRAKExclusiveArea *area = PRESPsReaderGroup_getEA(group, worker);
    bool ok = area != nullptr;
    if (!ok) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, kRgLock, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
    } else if (!VRAKWorker_enterExclusiveAreaWithTimeout(worker, nullptr, area, nullptr)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, kRgLock, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, nameOfWorker(worker));
        ok = false;
    }
    if (!ok) PSR_LOG(ORX_LOG_BIT_ERROR, worker, kRgBegin, ORX_LOG_GET_FAILURE_s, kRgLock);
    return ok;
}

/* The worker's group sample iterator when the worker is inside an ordered
 * access block of the group, else null. */
PRESPsReaderQueueGroupSampleIterator *accessIterator(PRESPsReaderGroup *group, VRAKWorker *worker) noexcept
{
    if (!orderedAccess(group) || group->sampleList == nullptr) return nullptr;
    PRESPsReaderQueueGroupSampleIterator *it =
        PRESReaderQueueGroupSampleList_getWorkerIterator(group->sampleList, worker);
    return it != nullptr && it->flags > 0 ? it : nullptr;
}

VRAKCursor *tableIterator(PRESPsReaderGroup *group, int32_t *expectedCount, VRAKWorker *worker) noexcept
{
    if (expectedCount != nullptr) {
        ReaderGroupAccess g;
        if (!g.open(group, kRgIterator, worker, true)) return nullptr;
        *expectedCount = g.rw->endpointCount;
    }
    VRAKCursor *cursor = nullptr;
    if (group->service->readerCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(group->service->readerCursor, &cursor, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, kRgIterator, VRAK_LOG_CURSOR_START_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
        return nullptr;
    }
    (void)VRAKCursor_gotoTopFnc(cursor);
    return cursor;
}

/* Whether the reader of rw qualifies for a listing with state: enabled,
 * and its samples (an unkeyed reader's expired ones pruned first) match
 * the masks in the live stream. Its conditions follow the fresh state. */
bool readerMatches(PRESPsServiceReaderRW *rw, PRESPsService *service, uint32_t mask, VRAKWorker *worker) noexcept
{
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) return false;
    if (rw->readerQueue != nullptr) {
        PRESPsReaderQueuePruneParams prune;
        memset(&prune, 0, sizeof(prune));
        if (service->internalClock != nullptr) (void)ORXClock_getTime(service->internalClock, &prune.now);
        uint32_t readState = 0;
        uint32_t queryStates[PRES_PS_READER_QUERY_STATE_WORDS] = {};
        (void)PRESPsReaderQueue_pruneAndUpdate(rw->readerQueue, &prune, &readState, queryStates, worker);
    }
    const uint32_t state = readStateOf(rw);
    updateConditions(rw, state, nullptr, worker);
    return (state & mask & 0xFFFu) != 0;
}

PRESPsReader *nextInTable(PRESPsReaderGroup *group, PRESReturnCode_t *failReason, VRAKCursor *iterator,
                          int32_t withState, uint32_t mask, VRAKWorker *worker) noexcept
{
    for (;;) {
        int32_t found = 0;
        if ((iterator->state & VRAK_CURSOR_STATE_POSITIONED) == 0) {
            const uint32_t first[2] = {group->guid.objectId, 0};
            found = VRAKCursor_gotoKeyLargerOrEqual(iterator, nullptr, first);
        } else {
            found = VRAKCursor_gotoNextFnc(iterator);
        }
        const auto *key = found ? static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(iterator)) : nullptr;
        if (key == nullptr || key[0] != group->guid.objectId) break;
        auto *rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(iterator, nullptr));
        if (rw == nullptr) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, kRgNext, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
            (void)VRAKCursor_gotoTopFnc(iterator);
            return nullptr;
        }
        PRESPsReader *candidate = nullptr;
        if (!withState) {
            candidate = rw->entity;
        } else if (readerMatches(rw, group->service, mask, worker)) {
            candidate = rw->entity;
        }
        VRAKCursor_finishReadWriteArea(iterator);
        if (candidate != nullptr) {
            *failReason = PRES_RETURN_OK;
            return candidate;
        }
    }
    *failReason = PRES_RETURN_OK;
    (void)VRAKCursor_gotoTopFnc(iterator);
    return nullptr;
}

/* The reader of the next run of matching samples in group order; the
 * iterator ends on the first matching sample of another reader. */
PRESPsReader *nextInGroupOrder(PRESReturnCode_t *failReason, PRESPsReaderQueueGroupSampleIterator *it,
                               int32_t sampleMask, int32_t viewMask, int32_t instanceMask) noexcept
{
    *failReason = PRES_RETURN_OK;
    if (it->list == nullptr) return nullptr;
    PRESReaderQueueGroupSampleNode *node =
        PRESPsReaderQueueGroupSampleIterator_moveToMatchingSample(it, sampleMask, viewMask, instanceMask);
    if (node == nullptr) return nullptr;
    const void *reader = node->reader;
    while (node != nullptr && node->reader == reader) {
        if (PRESPsReaderQueueGroupSampleIterator_next(it) == nullptr) break;
        node = PRESPsReaderQueueGroupSampleIterator_moveToMatchingSample(it, sampleMask, viewMask, instanceMask);
    }
    return static_cast<PRESPsReader *>(const_cast<void *>(reader));
}

/* Hands data on readers to the first listener that takes it; true when
 * one did. */
bool deliverDataOnReaders(PRESPsReaderGroup *group, const PRESPsServiceReaderGroupRW *rw, VRAKWorker *worker) noexcept
{
    if ((rw->groupListenerMask & PRES_PS_STATUS_DATA_ON_READERS) != 0) {
        if (rw->groupListener == nullptr || rw->groupListener->onDataOnReaders == nullptr) return false;
        rw->groupListener->onDataOnReaders(rw->groupListener, group, worker);
        return true;
    }
    PRESPsService *service = group->service;
    PRESPsServiceListener *serviceListener = serviceListenerOf(service);
    if ((serviceListenerMaskOf(service) & PRES_PS_STATUS_DATA_ON_READERS) != 0 && serviceListener != nullptr) {
        if ((group->guid.objectId & 0xFFu) == kKindGroupWithoutServiceListener) return false;
        PRESPsReaderListener *listener = &serviceListener->readerPart;
        if (listener->onDataOnReaders == nullptr) return false;
        listener->onDataOnReaders(listener, group, worker);
        return true;
    }
    return false;
}

} // namespace
} // namespace zeph::pres::detail

VRAKExclusiveArea *PRESPsReaderGroup_getEA(PRESPsReaderGroup *group, VRAKWorker *worker) noexcept
{
    if (!argumentsValid(group, worker, kRgGetEA)) return nullptr;
    ReaderGroupAccess g;
    if (!g.open(group, kRgGetEA, worker, true)) return nullptr;
    return VRAKCursor_getRecordEAFnc(g.cursor);
}

int32_t PRESPsReaderGroup_unlock(PRESPsReaderGroup *group, VRAKWorker *worker) noexcept
{
    VRAKExclusiveArea *area = PRESPsReaderGroup_getEA(group, worker);
    if (area == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, kRgUnlock, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return 0;
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, area)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, kRgUnlock, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, nameOfWorker(worker));
        return 0;
    }
    return 1;
}

int32_t PRESPsReaderGroup_beginGetPsReaders(PRESPsReaderGroup *group, void **iterator, int32_t *expectedCount,
                                            VRAKWorker *worker) noexcept
{
    if (!argumentsValid(group, worker, kRgBegin) || iterator == nullptr) return 0;
    *iterator = nullptr;
    if (!lockGroup(group, worker)) return 0;
    if (orderedAccess(group)) {
        PRESPsReaderQueueGroupSampleIterator *it =
            group->sampleList != nullptr ? PRESReaderQueueGroupSampleList_getWorkerIterator(group->sampleList, worker)
                                         : nullptr;
        if (group->sampleList != nullptr && it == nullptr) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, kRgBegin, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
            (void)PRESPsReaderGroup_unlock(group, worker);
            return 0;
        }
        if (it != nullptr && it->flags > 0) {
            /* End rewinds the iterator to where the listing began. */
            group->listingStart = it->current;
            if (expectedCount != nullptr) *expectedCount = it->list != nullptr ? it->list->runCount : 0;
            *iterator = it;
            return 1;
        }
    }
    *iterator = tableIterator(group, expectedCount, worker);
    if (*iterator != nullptr) return 1;
    PSR_LOG(ORX_LOG_BIT_ERROR, worker, kRgBegin, ORX_LOG_GET_FAILURE_s, kRgIterator);
    (void)PRESPsReaderGroup_unlock(group, worker);
    return 0;
}

PRESPsReader *PRESPsReaderGroup_getNextPsReader(PRESPsReaderGroup *group, PRESReturnCode_t *failReason, void *iterator,
                                                int32_t withState, int32_t sampleStateMask, int32_t viewStateMask,
                                                int32_t instanceStateMask, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (!argumentsValid(group, worker, kRgNext) || iterator == nullptr) return nullptr;
    PRESPsReaderQueueGroupSampleIterator *ordered = accessIterator(group, worker);
    if (ordered != nullptr && iterator == ordered) {
        return nextInGroupOrder(failReason, ordered, sampleStateMask, viewStateMask, instanceStateMask);
    }
    const uint32_t mask = PRESPsReadCondition_computeStateMask(sampleStateMask, viewStateMask, instanceStateMask, 1);
    return nextInTable(group, failReason, static_cast<VRAKCursor *>(iterator), withState, mask, worker);
}

int32_t PRESPsReaderGroup_endGetPsReaders(PRESPsReaderGroup *group, void *iterator, VRAKWorker *worker) noexcept
{
    if (!argumentsValid(group, worker, kRgEnd)) return 0;
    PRESPsReaderQueueGroupSampleIterator *ordered = accessIterator(group, worker);
    if (ordered != nullptr && iterator == ordered) {
        /* Back to where the listing began, unless that sample left the
         * list meanwhile (the iterator then stays where removals moved it). */
        PRESReaderQueueGroupSampleNode *start = group->listingStart;
        if (start == nullptr || (ordered->list != nullptr && start->node.inlineList == &ordered->list->samples)) {
            ordered->current = start;
        }
        group->listingStart = nullptr;
    } else if (iterator != nullptr) {
        VRAKCursor_finish(static_cast<VRAKCursor *>(iterator));
    }
    if (PRESPsReaderGroup_unlock(group, worker)) return 1;
    PSR_LOG(ORX_LOG_BIT_ERROR, worker, kRgEnd, ORX_LOG_GET_FAILURE_s, "PRESPsReaderGroup_unLock");
    return 0;
}

int32_t PRESPsReaderGroup_notifyPsReaders(PRESPsReaderGroup *group, VRAKWorker *worker) noexcept
{
    if (!argumentsValid(group, worker, kRgNotify)) return 0;
    PRESPsService *service = group->service;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    static_assert(sizeof(VRAKWeakReference) <= sizeof(cookie.u.bytes), "the group row fits a cookie");
    memcpy(cookie.u.bytes, &group->groupRef, sizeof(group->groupRef));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = "NOTIFY READERS";
    const ORXNtpTime zero = {0, 0};
    if (service->facadeEventGenerator == nullptr ||
        !ORXEventGenerator_postEvent(service->facadeEventGenerator, &zero, &zero,
                                     &service->core.eventListeners[PRES_PS_SERVICE_NOTIFY_READERS_RECORD].parent,
                                     &cookie, 0, &info)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_READER, worker, kRgNotify,
                               ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Notify Readers event.");
        return 0;
    }
    return 1;
}

uint32_t PRESPsReaderGroup_getStatusChange(PRESPsReaderGroup *group, VRAKWorker *worker) noexcept
{
    if (!argumentsValid(group, worker, kRgStatus)) return 0;
    ReaderGroupAccess g;
    if (!g.open(group, kRgStatus, worker, false, true)) return 0;
    return group->dataOnReadersPending ? PRES_PS_STATUS_DATA_ON_READERS : 0u;
}

int32_t PRESPsReaderGroup_callListener(PRESPsReaderGroup *group, PRESReturnCode_t *failReason, uint32_t statusMask,
                                       VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (statusMask == 0) {
        *failReason = PRES_RETURN_OK;
        return 1;
    }
    if (!argumentsValid(group, worker, kRgListener)) return 0;
    ReaderGroupAccess g;
    if (!g.open(group, kRgListener, worker)) return 0;
    if ((statusMask & PRES_PS_STATUS_DATA_ON_READERS) != 0) {
        group->dataOnReadersPending = deliverDataOnReaders(group, g.rw, worker) ? 0 : 1;
        clearStatusBit(&group->statusCondition, PRES_PS_STATUS_DATA_ON_READERS, worker);
    }
    *failReason = PRES_RETURN_OK;
    return 1;
}

int32_t PRESPsReaderGroup_beginAccess(PRESPsReaderGroup *group, PRESReturnCode_t *failReason,
                                      VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (!argumentsValid(group, worker, kRgBeginAccess)) return 0;
    ReaderGroupAccess g;
    if (!g.open(group, kRgBeginAccess, worker)) return 0;
    if (orderedAccess(group) && group->sampleList != nullptr) {
        PRESPsReaderQueueGroupSampleIterator *it =
            PRESReaderQueueGroupSampleList_getWorkerIterator(group->sampleList, worker);
        if (it == nullptr) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, kRgBeginAccess, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
            return 0;
        }
        PRESPsReaderQueueGroupSampleIterator_beginAccess(it, group->sampleList);
    }
    *failReason = PRES_RETURN_OK;
    return 1;
}

int32_t PRESPsReaderGroup_endAccess(PRESPsReaderGroup *group, PRESReturnCode_t *failReason, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (!argumentsValid(group, worker, kRgEndAccess)) return 0;
    ReaderGroupAccess g;
    if (!g.open(group, kRgEndAccess, worker)) return 0;
    if (orderedAccess(group) && group->sampleList != nullptr) {
        PRESPsReaderQueueGroupSampleIterator *it =
            PRESReaderQueueGroupSampleList_getWorkerIterator(group->sampleList, worker);
        if (it == nullptr) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, kRgEndAccess, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
            return 0;
        }
        if (!PRESPsReaderQueueGroupSampleIterator_endAccess(it)) {
            *failReason = PRES_RETURN_NO_BEGIN_ACCESS_CALL;
            return 0;
        }
    }
    *failReason = PRES_RETURN_OK;
    return 1;
}
