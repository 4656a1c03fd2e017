/* The service's calls into the security plug-ins (PsServiceSecurity.h).
 *
 * The two record pointers are set once by the API library before any
 * endpoint exists and only read afterwards; the wrappers take no lock. A
 * missing record or slot means no security: the call is skipped and the
 * caller goes on as if it had succeeded.
 */
#include "pres/psService/records/PsServiceSecurity.h"

#include "pres/psService/records/PsService_impl.h"

void PRESPsService_setSecurityPlugins(struct PRESPsService *service,
                                      const struct PRESPsServiceSecurityOperations *operations,
                                      const struct PRESPsServiceInterceptor *interceptor) noexcept
{
    service->core.securityOperations = operations;
    service->core.interceptor = interceptor;
}

void *PRESPsService_registerLocalEndpointSecurity(struct PRESPsService *service, int32_t isWriter, uint64_t *value,
                                                  void *participantHandle,
                                                  const struct PRESSequenceProperty *properties, const void *attributes,
                                                  const struct MIGRtpsGuid *guid, int32_t *failed,
                                                  struct VRAKWorker *worker) noexcept
{
    *value = ~(uint64_t)0;
    *failed = 0;
    const PRESPsServiceSecurityOperations *ops = service->core.securityOperations;
    if (ops == nullptr) return nullptr;
    auto slot = isWriter ? ops->registerLocalWriter : ops->registerLocalReader;
    if (slot == nullptr) return nullptr;
    void *handle = slot(service->core.participant, value, participantHandle, properties, attributes, guid, worker);
    *failed = handle == nullptr ? 1 : 0;
    return handle;
}

int32_t PRESPsService_adjustGroupDigest(struct PRESPsService *service, uint8_t *out, uint8_t *digest,
                                        struct VRAKWorker *worker) noexcept
{
    const PRESPsServiceSecurityOperations *ops = service->core.securityOperations;
    if (ops == nullptr || ops->adjustGroupDigest == nullptr) return 1;
    return ops->adjustGroupDigest(service->core.participant, out, digest, worker) != 0 ? 1 : 0;
}

int32_t PRESPsService_setRemoteCryptoTokens(struct PRESPsService *service, int32_t remoteIsWriter,
                                            void *remoteCryptoHandle, void *localCryptoHandle, const void *tokens,
                                            struct VRAKWorker *worker) noexcept
{
    const PRESPsServiceInterceptor *i = service->core.interceptor;
    if (i == nullptr) return 1;
    auto slot = remoteIsWriter ? i->setRemoteWriterCryptoTokens : i->setRemoteReaderCryptoTokens;
    if (slot == nullptr) return 1;
    return slot(service->core.participant, remoteCryptoHandle, localCryptoHandle, tokens, worker) != 0 ? 1 : 0;
}

int32_t PRESPsService_unregisterCryptoHandle(struct PRESPsService *service, int32_t isWriterHandle,
                                             int32_t preUnregister, void *cryptoHandle,
                                             struct VRAKWorker *worker) noexcept
{
    const PRESPsServiceInterceptor *i = service->core.interceptor;
    if (i == nullptr) return 1;
    int32_t (*slot)(PRESParticipant *, void *, VRAKWorker *) = nullptr;
    if (preUnregister) {
        slot = isWriterHandle ? i->preUnregisterDataWriter : i->preUnregisterDataReader;
    } else {
        slot = isWriterHandle ? i->unregisterDataWriter : i->unregisterDataReader;
    }
    if (slot == nullptr) return 1;
    return slot(service->core.participant, cryptoHandle, worker) != 0 ? 1 : 0;
}
