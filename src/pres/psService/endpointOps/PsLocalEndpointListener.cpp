/* Installing the listeners of local endpoints and of the service, and
 * the plain getters of the listener-related service fields. */
#include <string.h>

#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/endpointOps/PsStatusNotification.h"

using namespace zeph::pres::detail;

namespace {

const char *const SET_ENDPOINT_LISTENER = "PRESPsService_setLocalEndpointListener";
const char *const GET_ENDPOINT_LISTENER = "PRESPsService_getLocalEndpointListener";
const char *const SET_SERVICE_LISTENER = "PRESPsService_setServiceListener";

/* The participant's entity id: the service event's activity entity. */
const uint32_t LISTENER_SET_PARTICIPANT_ENTITY = 0x000001C1u;

/* The endpoint's class, or 0 (logged at the fatal level). */
int32_t listenerSetClassify(const void *endpoint, const char *method, VRAKWorker *worker) noexcept
{
    const int32_t cls =
        endpoint != nullptr
            ? PRESPsService_endpointClassOfObjectId(static_cast<const PRESPsWriter *>(endpoint)->guid.objectId)
            : 0;
    if (cls == 0) PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
    return cls;
}

/* Opens the endpoint's row through its handle (live endpoints only). */
bool listenerSetOpenRow(ScopedCursor &c, PRESPsService *service, int32_t cls, void *endpoint, const char *method,
                        VRAKWorker *worker) noexcept
{
    const char *table = PS_SERVICE_TABLE_NAMES[endpointTableOfClass(cls)];
    if (!c.start(service, endpointTableOfClass(cls), ENDPOINT_HANDLE_OPERATION, false, method, worker)) return false;
    if (!VRAKCursor_gotoWeakReference(c.cursor, nullptr, endpointRef(cls, endpoint))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        return false;
    }
    if (c.open() == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        return false;
    }
    return true;
}

} // namespace

int32_t PRESPsService_postNotifyEvent(struct PRESPsService *service, int32_t record,
                                      const struct VRAKWeakReference *rowRef, uint32_t mask, uint32_t entity,
                                      const char *label) noexcept
{
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    PRESPsServiceNotifyEvent e;
    memset(&e, 0, sizeof(e));
    if (rowRef != nullptr) memcpy(e.rowRef, rowRef, sizeof(e.rowRef));
    e.mask = mask;
    memcpy(cookie.u.bytes, &e, sizeof(e));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = entity;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = label;
    const ORXNtpTime zero = {0, 0};
    return service->facadeEventGenerator != nullptr &&
                   ORXEventGenerator_postEvent(service->facadeEventGenerator, &zero, &zero,
                                               &service->core.eventListeners[record].parent, &cookie, 0, &info) != 0
               ? 1
               : 0;
}

int32_t PRESPsService_setLocalEndpointListener(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                               void *endpoint, void *listener, int32_t peekMask, int32_t mask,
                                               struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    const int32_t cls = listenerSetClassify(endpoint, SET_ENDPOINT_LISTENER, worker);
    if (cls == 0) return 0;
    const bool writer = cls == PRES_PS_ENDPOINT_CLASS_WRITER;
    const char *table = PS_SERVICE_TABLE_NAMES[endpointTableOfClass(cls)];
    ScopedCursor c;
    if (!listenerSetOpenRow(c, service, cls, endpoint, SET_ENDPOINT_LISTENER, worker)) return 0;
    if (isDestroyedState(endpointState(cls, endpoint))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SET_ENDPOINT_LISTENER, ORX_LOG_ALREADY_DESTROYED_s, table);
        return 0;
    }
    uint32_t pending = 0;
    if (writer) {
        auto *rw = static_cast<PRESPsServiceWriterRW *>(c.rw);
        rw->writerListenerMask = mask;
        rw->writerListener = static_cast<PRESPsWriterListener *>(listener);
        pending = PRESPsServiceWriterRW_getPendingStatuses(rw);
    } else {
        auto *rw = static_cast<PRESPsServiceReaderRW *>(c.rw);
        rw->readerListenerMask = mask;
        rw->readerListenerPeekMask = peekMask;
        rw->readerListener = listener;
        pending = PRESPsServiceReaderRW_getPendingStatuses(rw);
    }
    c.reset();
    if (listener == nullptr || mask == 0) {
        setReason(failReason, PRES_RETURN_OK);
        return 1;
    }
    if (endpointState(cls, endpoint) != PRES_PS_ENTITY_STATE_ENABLED) pending = 0;
    const uint32_t due = static_cast<uint32_t>(mask) & pending;
    if (due != 0 && !PRESPsService_postNotifyEvent(service,
                                                   writer ? PRES_PS_SERVICE_NOTIFY_WRITER_ENDPOINT_RECORD
                                                          : PRES_PS_SERVICE_NOTIFY_READER_ENDPOINT_RECORD,
                                                   endpointRef(cls, endpoint), due,
                                                   endpointGuid(cls, endpoint)->objectId, "SET LISTENER")) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SET_ENDPOINT_LISTENER, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    setReason(failReason, PRES_RETURN_OK);
    return 1;
}

void *PRESPsService_getLocalEndpointListener(struct PRESPsService *service, void *endpoint,
                                             struct VRAKWorker *worker) noexcept
{
    const int32_t cls = listenerSetClassify(endpoint, GET_ENDPOINT_LISTENER, worker);
    if (cls == 0) return nullptr;
    ScopedCursor c;
    if (!listenerSetOpenRow(c, service, cls, endpoint, GET_ENDPOINT_LISTENER, worker)) return nullptr;
    return cls == PRES_PS_ENDPOINT_CLASS_WRITER
               ? static_cast<void *>(static_cast<PRESPsServiceWriterRW *>(c.rw)->writerListener)
               : static_cast<PRESPsServiceReaderRW *>(c.rw)->readerListener;
}

int32_t PRESPsService_setServiceListener(struct PRESPsService *service, struct PRESPsServiceListener *listener,
                                         int32_t mask) noexcept
{
    __atomic_store_n(&service->serviceListenerMask, mask, __ATOMIC_RELEASE);
    __atomic_store_n(&service->serviceListener, listener, __ATOMIC_RELEASE);
    if (!service->core.enabled || listener == nullptr || mask == 0) return 1;
    if (!PRESPsService_postNotifyEvent(service, PRES_PS_SERVICE_NOTIFY_SERVICE_LISTENER_RECORD, nullptr,
                                       static_cast<uint32_t>(mask), LISTENER_SET_PARTICIPANT_ENTITY,
                                       "SET SERVICE LISTENER")) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, nullptr, SET_SERVICE_LISTENER, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    return 1;
}

struct PRESPsServiceListener *PRESPsService_getServiceListener(struct PRESPsService *service) noexcept
{
    return serviceListenerOf(service);
}

int32_t PRESPsService_getServiceListenerMask(const struct PRESPsService *service) noexcept
{
    return static_cast<int32_t>(serviceListenerMaskOf(service));
}

const struct PRESPsServiceBuiltinChannelForwarder *
PRESPsService_getBuiltinChannelForwarder(struct PRESPsService *service) noexcept
{
    return service->core.builtinChannelForwarder;
}
