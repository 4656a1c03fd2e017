/* The service's status listener (PsServiceStatusListener.h). */
#include "pres/psService/PsServiceStatusListener.h"

#include "pres/psService/PsService_impl.h"

void PRESPsService_notifyStatusListenerMatched(struct PRESPsService *service, const struct MIGRtpsGuid *localGuid,
                                               const struct MIGRtpsGuid *remoteGuid, struct VRAKWorker *worker) noexcept
{
    if ((localGuid->objectId & 0x80u) != 0) return;
    const auto *listener = static_cast<const PRESPsServiceStatusListener *>(service->core.statusListener);
    if (listener == nullptr || listener->onMatched == nullptr) return;
    listener->onMatched(listener->listenerData, localGuid, remoteGuid, worker);
}
