/* The notify-readers event and its walk over a subscriber's readers
 * (PsNotifyReaders.h). */
#include "pres/psService/endpointOps/PsNotifyReaders.h"

#include <string.h>

#include "event/generator/Generator.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace {

const char *const kNrNotify = "PRESPsService_notifyPsReaders";
const char *const kNrOnEvent = "PRESPsService_onNotifyPsReadersListener";

/* Cursor handles: the group row is left before the readers are walked,
 * so the group iterator's handle is free again for the listeners; the
 * reader walk takes the handle the other event-thread walks over a
 * group's endpoints take (PsStatusNotification.cpp), never the handles of
 * the reader operations a listener calls. */
const int32_t kNrGroupHandle = GROUP_HANDLE_ITERATOR;
const int32_t kNrReaderHandle = 7;

/* One reader of the walk, its row's area held. */
void notifyReadersOne(PRESPsServiceReaderRW *rw, PRESPsReader *reader, VRAKWorker *worker) noexcept
{
    if (reader->state != PRES_PS_ENTITY_STATE_ENABLED ||
        __atomic_load_n(&reader->dataAvailablePending, __ATOMIC_ACQUIRE) == 0) {
        return;
    }
    PRESPsReaderGroup *group = reader->group;
    const ListenerLevel level = chooseReaderLevel(rw, PRES_PS_STATUS_DATA_AVAILABLE);
    if (level.listener != nullptr && level.listener->onDataAvailable != nullptr) {
        /* Dropped before the call: data arriving while the listener runs
         * sets them again. Stored atomically, as they are read unlocked. */
        __atomic_store_n(&reader->dataAvailablePending, 0, __ATOMIC_RELEASE);
        if (group != nullptr) __atomic_store_n(&group->dataOnReadersPending, 0, __ATOMIC_RELEASE);
        level.listener->onDataAvailable(level.listener, reader, worker);
    }
    clearStatusBit(&reader->statusCondition, PRES_PS_STATUS_DATA_AVAILABLE, worker);
    if (group != nullptr) clearStatusBit(&group->statusCondition, PRES_PS_STATUS_DATA_ON_READERS, worker);
}

/* The group's row: its object id and, entered, its exclusive area. 0
 * with *stop = 0 when there is nothing to do (gone, not enabled). */
int32_t notifyReadersEnterGroup(PRESPsService *service, const VRAKWeakReference *groupRef, uint32_t *groupObjectId,
                                VRAKExclusiveArea **area, VRAKWorker *worker) noexcept
{
    ScopedCursor g;
    if (!g.start(service, PRES_PS_SERVICE_TABLE_READER_GROUP, kNrGroupHandle, false, kNrNotify, worker)) return -1;
    if (!VRAKCursor_gotoWeakReference(g.cursor, nullptr, groupRef)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, kNrNotify, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              PRES_PS_SERVICE_READER_GROUP_TABLE);
        return 0;
    }
    auto *rw = static_cast<PRESPsServiceReaderGroupRW *>(g.open());
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kNrNotify, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_READER_GROUP_TABLE);
        return -1;
    }
    if (rw->group == nullptr || rw->group->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, kNrNotify, ORX_LOG_ALREADY_DESTROYED_s,
                              PRES_PS_SERVICE_READER_GROUP_TABLE);
        return 0;
    }
    *area = VRAKCursor_getRecordEAFnc(g.cursor);
    if (*area == nullptr || !VRAKWorker_enterExclusiveAreaWithTimeout(worker, nullptr, *area, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kNrNotify, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return -1;
    }
    *groupObjectId = rw->group->guid.objectId;
    return 1;
}

} // namespace

int32_t PRESPsService_notifyPsReaders(struct PRESPsService *service, const struct VRAKWeakReference *groupRef,
                                      struct VRAKWorker *worker) noexcept
{
    if (service == nullptr || groupRef == nullptr || worker == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, kNrNotify, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    uint32_t groupObjectId = 0;
    VRAKExclusiveArea *area = nullptr;
    const int32_t entered = notifyReadersEnterGroup(service, groupRef, &groupObjectId, &area, worker);
    if (entered <= 0) return entered == 0 ? 1 : 0;
    const bool walked = forEachEndpointOfGroup(service, PRES_PS_GROUP_KIND_SUBSCRIBER, groupObjectId, kNrReaderHandle,
                                               kNrNotify, worker, [&](ScopedCursor &c, void *endpoint) {
                                                   notifyReadersOne(static_cast<PRESPsServiceReaderRW *>(c.rw),
                                                                    static_cast<PRESPsReader *>(endpoint), worker);
                                                   return true;
                                               });
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, area)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kNrNotify, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    return walked ? 1 : 0;
}

int32_t PRESPsService_onNotifyPsReadersListener(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                                struct ORXNtpTime *, const struct ORXNtpTime *,
                                                const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    if (service == nullptr || !service->core.enabled) return 0;
    VRAKWeakReference groupRef;
    static_assert(sizeof(groupRef) <= sizeof(cookie->u.bytes), "the group row fits a cookie");
    memcpy(&groupRef, cookie->u.bytes, sizeof(groupRef));
    if (!PRESPsService_notifyPsReaders(service, &groupRef, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kNrOnEvent, ORX_LOG_ANY_FAILURE_s, kNrNotify);
    }
    return 0;
}
