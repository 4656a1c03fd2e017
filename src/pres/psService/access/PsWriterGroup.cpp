/* A writer group's lock and the listing of its writers (PsWriterGroup.h),
 * and the access to a group's row that the group operations share
 * (GroupAccess, PsWriter_impl.h). */
#include "pres/psService/access/PsWriterGroup.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace zeph::pres::detail {

bool GroupAccess::openRow(PRESPsWriterGroup *group, bool requireEnabled, const char *method,
                          VRAKWorker *worker) noexcept
{
    if (!startCursor(group->service->writerGroupCursor, &cursor, PRES_PS_SERVICE_WRITER_GROUP_TABLE, method, worker)) {
        return false;
    }
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &group->groupRef)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                PRES_PS_SERVICE_WRITER_GROUP_TABLE);
        release();
        return false;
    }
    rw = static_cast<PRESPsServiceWriterGroupRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                PRES_PS_SERVICE_WRITER_GROUP_TABLE);
        release();
        return false;
    }
    const bool destroyed = group->state == 2 || group->state == PRES_PS_ENTITY_STATE_DESTROYED;
    if (destroyed || (requireEnabled && group->state != PRES_PS_ENTITY_STATE_ENABLED)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ALREADY_DESTROYED_s, PRES_PS_SERVICE_WRITER_GROUP_TABLE);
        release();
        return false;
    }
    return true;
}

void GroupAccess::release() noexcept
{
    if (rw != nullptr) VRAKCursor_finishReadWriteArea(cursor);
    rw = nullptr;
    if (cursor != nullptr) VRAKCursor_finish(cursor);
    cursor = nullptr;
}

namespace {

const char *const kGroupGetEA = "PRESPsWriterGroup_getEA";
const char *const kGroupUnlock = "PRESPsWriterGroup_unlock";
const char *const kGroupLock = "PRESPsWriterGroup_lock";
const char *const kGroupBegin = "PRESPsWriterGroup_beginGetPsWriters";
const char *const kGroupIterator = "PRESPsWriterGroup_getPsWriterIterator";
const char *const kGroupNext = "PRESPsWriterGroup_getNextPsWriter";
const char *const kGroupEnd = "PRESPsWriterGroup_endGetPsWriters";

const char *nameOfWorker(const VRAKWorker *worker) noexcept
{
    return worker != nullptr && worker->name != nullptr ? worker->name : "";
}

bool groupArgumentsValid(const PRESPsWriterGroup *group, const VRAKWorker *worker, const char *method) noexcept
{
    if (group != nullptr && group->service != nullptr && worker != nullptr) return true;
    PSW_LOG(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
    return false;
}

/* Enters the group's area without a time-out. */
bool lockGroup(PRESPsWriterGroup *group, VRAKWorker *worker) noexcept
{
    VRAKExclusiveArea *area = PRESPsWriterGroup_getEA(group, worker);
    bool ok = area != nullptr;
    if (!ok) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kGroupLock, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
    } else if (!VRAKWorker_enterExclusiveAreaWithTimeout(worker, nullptr, area, nullptr)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kGroupLock, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, nameOfWorker(worker));
        ok = false;
    }
    if (!ok) PSW_LOG(ORX_LOG_BIT_ERROR, worker, kGroupBegin, ORX_LOG_GET_FAILURE_s, kGroupLock);
    return ok;
}

/* The worker's writer cursor before the first record and, when asked, the
 * group's endpoint count. null (logged) on failure. */
VRAKCursor *writerIterator(PRESPsWriterGroup *group, int32_t *expectedCount, VRAKWorker *worker) noexcept
{
    if (expectedCount != nullptr) {
        GroupAccess g;
        if (!g.openRow(group, false, kGroupIterator, worker)) return nullptr;
        *expectedCount = g.rw->endpointCount;
    }
    VRAKCursor *cursor = nullptr;
    if (!startCursor(group->service->writerCursor, &cursor, PRES_PS_SERVICE_WRITER_TABLE, kGroupIterator, worker)) {
        return nullptr;
    }
    (void)VRAKCursor_gotoTopFnc(cursor);
    return cursor;
}

} // namespace
} // namespace zeph::pres::detail

VRAKExclusiveArea *PRESPsWriterGroup_getEA(PRESPsWriterGroup *group, VRAKWorker *worker) noexcept
{
    if (!groupArgumentsValid(group, worker, kGroupGetEA)) return nullptr;
    GroupAccess g;
    if (!g.openRow(group, false, kGroupGetEA, worker)) return nullptr;
    return VRAKCursor_getRecordEAFnc(g.cursor);
}

int32_t PRESPsWriterGroup_unlock(PRESPsWriterGroup *group, VRAKWorker *worker) noexcept
{
    VRAKExclusiveArea *area = PRESPsWriterGroup_getEA(group, worker);
    if (area == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kGroupUnlock, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return 0;
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, area)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kGroupUnlock, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s,
                nameOfWorker(worker));
        return 0;
    }
    return 1;
}

int32_t PRESPsWriterGroup_beginGetPsWriters(PRESPsWriterGroup *group, VRAKCursor **iterator, int32_t *expectedCount,
                                            VRAKWorker *worker) noexcept
{
    if (!groupArgumentsValid(group, worker, kGroupBegin) || iterator == nullptr) return 0;
    *iterator = nullptr;
    if (!lockGroup(group, worker)) return 0;
    *iterator = writerIterator(group, expectedCount, worker);
    if (*iterator != nullptr) return 1;
    PSW_LOG(ORX_LOG_BIT_ERROR, worker, kGroupBegin, ORX_LOG_GET_FAILURE_s, kGroupIterator);
    (void)PRESPsWriterGroup_unlock(group, worker);
    return 0;
}

PRESPsWriter *PRESPsWriterGroup_getNextPsWriter(PRESPsWriterGroup *group, PRESReturnCode_t *failReason,
                                                VRAKCursor *iterator, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (!groupArgumentsValid(group, worker, kGroupNext) || iterator == nullptr) return nullptr;
    for (;;) {
        int32_t found = 0;
        if ((iterator->state & VRAK_CURSOR_STATE_POSITIONED) == 0) {
            const PRESPsServiceWriterKey first = {group->guid.objectId, 0};
            found = VRAKCursor_gotoKeyLargerOrEqual(iterator, nullptr, &first);
        } else {
            found = VRAKCursor_gotoNextFnc(iterator);
        }
        const auto *key = found ? static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(iterator)) : nullptr;
        if (key == nullptr || key->groupObjectId != group->guid.objectId) break;
        auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(iterator, nullptr));
        if (rw == nullptr) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kGroupNext, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                     "\"%s\" table.", PRES_PS_SERVICE_WRITER_TABLE);
            (void)VRAKCursor_gotoTopFnc(iterator);
            return nullptr;
        }
        PRESPsWriter *writer = rw->entity;
        VRAKCursor_finishReadWriteArea(iterator);
        if (writer != nullptr) {
            *failReason = PRES_RETURN_OK;
            return writer;
        }
    }
    *failReason = PRES_RETURN_OK;
    (void)VRAKCursor_gotoTopFnc(iterator);
    return nullptr;
}

int32_t PRESPsWriterGroup_endGetPsWriters(PRESPsWriterGroup *group, VRAKCursor *iterator, VRAKWorker *worker) noexcept
{
    if (!groupArgumentsValid(group, worker, kGroupEnd)) return 0;
    if (iterator != nullptr) VRAKCursor_finish(iterator);
    if (PRESPsWriterGroup_unlock(group, worker)) return 1;
    PSW_LOG(ORX_LOG_BIT_ERROR, worker, kGroupEnd, ORX_LOG_GET_FAILURE_s, "PRESPsWriterGroup_unLock");
    return 0;
}
