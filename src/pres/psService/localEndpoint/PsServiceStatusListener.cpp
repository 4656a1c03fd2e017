/* The service's status listener (PsServiceStatusListener.h). */
#include "pres/psService/localEndpoint/PsServiceStatusListener.h"

#include "pres/psService/records/PsService_impl.h"

namespace {

void statusListenerNotify(PRESPsService *service,
                          PRESPsServiceStatusListener_MatchFunction PRESPsServiceStatusListener::*operation,
                          const MIGRtpsGuid *localGuid, const MIGRtpsGuid *remoteGuid, VRAKWorker *worker) noexcept
{
    if ((localGuid->objectId & 0x80u) != 0) return;
    const auto *listener = static_cast<const PRESPsServiceStatusListener *>(service->core.statusListener);
    if (listener == nullptr || listener->*operation == nullptr) return;
    (listener->*operation)(listener->listenerData, localGuid, remoteGuid, worker);
}

} // namespace

void PRESPsService_notifyStatusListenerMatched(struct PRESPsService *service, const struct MIGRtpsGuid *localGuid,
                                               const struct MIGRtpsGuid *remoteGuid, struct VRAKWorker *worker) noexcept
{
    statusListenerNotify(service, &PRESPsServiceStatusListener::onMatched, localGuid, remoteGuid, worker);
}

void PRESPsService_notifyStatusListenerUnmatched(struct PRESPsService *service, const struct MIGRtpsGuid *localGuid,
                                                 const struct MIGRtpsGuid *remoteGuid,
                                                 struct VRAKWorker *worker) noexcept
{
    statusListenerNotify(service, &PRESPsServiceStatusListener::onUnmatched, localGuid, remoteGuid, worker);
}
