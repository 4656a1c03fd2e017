/* The service-request-accepted status of a local writer (see the header). */
#include "pres/psService/localEndpoint/PsServiceRequestAccepted.h"

#include <string.h>

#include "event/generator/Generator.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsWriter_impl.h"

namespace detail = zeph::pres::detail;

namespace {

constexpr const char *SRA_POST = "PRESPsService_postWriterServiceRequestAccepted";
constexpr const char *SRA_EVENT = "PRESPsService_onWriterServiceRequestAcceptedEvent";

} // namespace

namespace {

/* Posts the writer's status event at once; 0 (logged under method) when
 * the post failed. */
int32_t postStatusEvent(PRESPsService *service, PRESPsServiceWriterRW *writerRW, const char *method,
                        VRAKWorker *worker) noexcept
{
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &writerRW->entity->writerRef, sizeof(VRAKWeakReference));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = writerRW->entity->guid.objectId;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = "SERVICE REQUEST ACCEPTED";
    const ORXNtpTime zero = {0, 0};
    ORXEventListener *listener =
        &service->core.eventListeners[PRES_PS_SERVICE_WRITER_SERVICE_REQUEST_ACCEPTED_RECORD].parent;
    if (service->eventGenerator == nullptr ||
        ORXEventGenerator_postEvent(service->eventGenerator, &zero, &zero, listener, &cookie,
                                    (int32_t)sizeof(VRAKWeakReference), &info) == 0) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    return 1;
}

} // namespace

int32_t PRESPsService_postWriterServiceRequestAccepted(struct PRESPsService *service,
                                                       struct PRESPsServiceWriterRW *writerRW,
                                                       const struct PRESInstanceHandle *requestHandle,
                                                       int32_t serviceId, struct VRAKWorker *worker) noexcept
{
    PRESServiceRequestAcceptedStatus &s = writerRW->serviceRequestAcceptedStatus;
    ++s.total_count;
    ++s.total_count_change;
    ++s.current_count;
    ++s.current_count_change;
    if (requestHandle != nullptr) s.last_request_handle = *requestHandle;
    s.service_id = serviceId;
    return postStatusEvent(service, writerRW, SRA_POST, worker);
}

int32_t PRESPsService_postWriterServiceRequestCancelled(struct PRESPsService *service,
                                                        struct PRESPsServiceWriterRW *writerRW,
                                                        const struct PRESInstanceHandle *requestHandle,
                                                        struct VRAKWorker *worker) noexcept
{
    PRESServiceRequestAcceptedStatus &s = writerRW->serviceRequestAcceptedStatus;
    if (s.current_count > 0) {
        --s.current_count;
        ++s.current_count_change;
    }
    if (requestHandle != nullptr) s.last_request_handle = *requestHandle;
    return postStatusEvent(service, writerRW, "PRESPsService_postWriterServiceRequestCancelled", worker);
}

int32_t PRESPsService_onWriterServiceRequestAcceptedEvent(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                                          struct ORXNtpTime *, const struct ORXNtpTime *,
                                                          const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                          const struct ORXEventCookie *cookie,
                                                          struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    if (!service->core.enabled || cookie == nullptr) return 0;
    VRAKWeakReference writerRef;
    memcpy(&writerRef, cookie->u.bytes, sizeof(writerRef));
    detail::WriterAccess access;
    if (!access.position(service->writerCursor, writerRef, SRA_EVENT, worker)) return 0;
    if (!access.modify(SRA_EVENT, worker)) return 0;
    PRESPsServiceWriterRW *rw = access.rw;
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) return 0;
    detail::deliverWriterStatuses(rw, PRES_PS_STATUS_SERVICE_REQUEST_ACCEPTED, worker);
    return 0;
}
