/* Installing the endpoint configuration listener. See
 * PsEndpointConfigListener.h. */
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"

#include "pres/psService/records/PsService_impl.h"
#include "vrak/worker/Worker.h"

int32_t PRESPsService_setEndpointConfigListener(struct PRESPsService *service,
                                                struct PRESEndpointConfigListener *listener,
                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_setEndpointConfigListener";
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    service->core.endpointConfigListener = listener;
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return 0;
    }
    return 1;
}

struct PRESEndpointConfigListener *PRESPsService_getEndpointConfigListener(struct PRESPsService *service) noexcept
{
    return static_cast<PRESEndpointConfigListener *>(service->core.endpointConfigListener);
}
