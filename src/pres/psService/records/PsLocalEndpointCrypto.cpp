/* The crypto handle of a local endpoint (PsLocalEndpointCrypto.h). */
#include "pres/psService/records/PsLocalEndpointCrypto.h"

#include "pres/participant/ParticipantActivity.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "pres/psService/records/PsService_impl.h"

using zeph::pres::detail::SecurityStepCategory;

namespace {

const char *const REGISTER_LOCAL = "PRESPsService_registerLocalEndpointCryptoHandle";
const char *const UNREGISTER_LOCAL = "PRESPsService_unregisterLocalEndpointCryptoHandle";

void logLocal(const char *method, const ORXLogMessage *logTemplate, const MIGRtpsGuid &g, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore_logParam(
        ORX_LOG_BIT_ERROR, worker, method, logTemplate, "Local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n",
        PRESPsService_endpointKindLabel(g.objectId), g.hostId, g.appId, g.instanceId, g.objectId);
}

/* A builtin entity kind (both top bits of the kind octet) without the
 * prefix of the secure builtin endpoints. */
bool outsideSecurity(uint32_t objectId) noexcept { return (objectId & 0xC0u) == 0xC0u && (objectId >> 24) != 0xFFu; }

} // namespace

int32_t PRESPsService_registerLocalEndpointCryptoHandle(struct PRESPsService *service, int32_t isWriter, void **handle,
                                                        const struct MIGRtpsGuid *guid,
                                                        const struct PRESSequenceProperty *properties,
                                                        const struct PRESPsEndpointSecurityAttributes *attributes,
                                                        struct VRAKWorker *worker) noexcept
{
    *handle = nullptr;
    if (service->core.interceptor == nullptr || service->core.participant == nullptr) return 1;
    if (outsideSecurity(guid->objectId)) return 1;
    const SecurityStepCategory category(worker);
    uint64_t value = 0;
    int32_t failed = 0;
    *handle = PRESPsService_registerLocalEndpointSecurity(service, isWriter, &value,
                                                          service->core.participant->security.localCryptoHandle,
                                                          properties, attributes, guid, &failed, worker);
    if (!failed) return 1;
    *handle = nullptr;
    logLocal(REGISTER_LOCAL, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, *guid, worker);
    return 0;
}

int32_t PRESPsService_unregisterLocalEndpointCryptoHandle(struct PRESPsService *service, int32_t isWriter,
                                                          void **handle, const struct MIGRtpsGuid *guid,
                                                          struct VRAKWorker *worker) noexcept
{
    if (*handle == nullptr) return 1;
    const SecurityStepCategory category(worker);
    const int32_t ok = PRESPsService_unregisterCryptoHandle(service, isWriter, 0, *handle, worker);
    *handle = nullptr;
    if (ok) return 1;
    logLocal(UNREGISTER_LOCAL, ORX_LOG_FAILED_TO_UNREGISTER_TEMPLATE, *guid, worker);
    return 0;
}
