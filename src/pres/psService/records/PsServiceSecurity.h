/* The security plug-in operations the publication/subscription service
 * calls directly, and the security interceptor its event handling calls.
 * Both records are filled by the API library, which owns them; the service
 * keeps pointers (PRESPsService_setSecurityPlugins) and calls them only
 * through the wrappers below.
 *
 * Without security plug-ins both pointers are null: every wrapper then
 * skips the call and answers as if it had succeeded (a registration gives
 * no handle and leaves the out value at all ones), so callers go on.
 *
 * Handles, tokens and messages are the plug-ins'; the service passes them
 * through without looking inside. Every operation takes the participant
 * first and the worker last.
 */
#ifndef pres_psService_PsServiceSecurity_h
#define pres_psService_PsServiceSecurity_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESPsService;
struct PRESSequenceProperty;
struct VRAKBuffer;
struct VRAKWorker;

/* The security operations the service calls directly. */
struct PRESPsServiceSecurityOperations {
    /* The local endpoint's security handle, null on failure; *value is
     * preset to all ones by the caller and kept in the endpoint. The reader
     * slot comes first. */
    void *(*registerLocalReader)(struct PRESParticipant *participant, uint64_t *value, void *participantHandle,
                                 const struct PRESSequenceProperty *properties, const void *attributes,
                                 const struct MIGRtpsGuid *guid, struct VRAKWorker *worker);
    void *(*registerLocalWriter)(struct PRESParticipant *participant, uint64_t *value, void *participantHandle,
                                 const struct PRESSequenceProperty *properties, const void *attributes,
                                 const struct MIGRtpsGuid *guid, struct VRAKWorker *worker);
    /* Adjusts a publisher's 16-byte group digest in place; out receives 16
     * bytes. 0 fails the publisher's creation. */
    int32_t (*adjustGroupDigest)(struct PRESParticipant *participant, uint8_t *out, uint8_t *digest,
                                 struct VRAKWorker *worker);
    /* Access control of a remote endpoint announced with parameter (a
     * PRESPsRemoteWriterParameter or PRESPsRemoteReaderParameter by the
     * GUID's kind): non-zero when its permissions allow it. *consistent is
     * preset to 1 by the caller; 0 tells that the permissions require the
     * endpoint's GUID prefix to be that of the message that carried it.
     * With plug-ins installed and this slot null, every remote endpoint is
     * refused. */
    int32_t (*checkRemoteEndpoint)(struct PRESParticipant *participant, int32_t *consistent,
                                   const struct MIGRtpsGuid *guid, const void *parameter, struct VRAKWorker *worker);
    /* ---- remote endpoint security attributes ---- */
    /* The protection masks (endpoint, plug-in) and algorithm information
     * the participant's governance gives the topic (with its alias names)
     * for an endpoint of objectId. Non-zero on success. */
    int32_t (*getEndpointSecProtectionAndAlgorithmInfo)(struct PRESParticipant *participant, uint32_t *endpointMask,
                                                        uint32_t *pluginMask, uint64_t *algorithmInfo,
                                                        const char *topicName, const void *topicAliasNames,
                                                        uint32_t objectId, struct VRAKWorker *worker);
    /* The remote participant's symmetric cipher masks from its bootstrap
     * record: its own first word and its symmetric cipher mask. Non-zero
     * on success. */
    int32_t (*getRemoteParticipantSymmetricCipherMasks)(struct PRESParticipant *participant, uint32_t *firstWord,
                                                        uint32_t *cipherMask, const struct MIGRtpsGuidPrefix *remote,
                                                        struct VRAKWorker *worker);
    /* ---- end ---- */
};

/* The interceptor: the first record of the participant's security block.
 * Each operation answers non-zero on success. */
struct PRESPsServiceInterceptor {
    int32_t (*setRemoteWriterCryptoTokens)(struct PRESParticipant *participant, void *remoteCryptoHandle,
                                           void *localCryptoHandle, const void *tokens, struct VRAKWorker *worker);
    int32_t (*setRemoteReaderCryptoTokens)(struct PRESParticipant *participant, void *remoteCryptoHandle,
                                           void *localCryptoHandle, const void *tokens, struct VRAKWorker *worker);
    /* kind 1 reader, 2 writer. */
    int32_t (*returnEndpointSecurityAttributes)(struct PRESParticipant *participant, void *attributes, int32_t kind,
                                                struct VRAKWorker *worker);
    int32_t (*preUnregisterDataReader)(struct PRESParticipant *participant, void *cryptoHandle,
                                       struct VRAKWorker *worker);
    int32_t (*preUnregisterDataWriter)(struct PRESParticipant *participant, void *cryptoHandle,
                                       struct VRAKWorker *worker);
    int32_t (*unregisterDataReader)(struct PRESParticipant *participant, void *cryptoHandle, struct VRAKWorker *worker);
    int32_t (*unregisterDataWriter)(struct PRESParticipant *participant, void *cryptoHandle, struct VRAKWorker *worker);
    int32_t (*fillEndpointCryptoTokensMessage)(struct PRESParticipant *participant, void *message,
                                               void *localCryptoHandle, void *remoteCryptoHandle,
                                               const struct MIGRtpsGuid *localGuid,
                                               const struct MIGRtpsGuid *remoteGuid, uint32_t keyRevision,
                                               struct VRAKWorker *worker);
    int32_t (*encodeDataWriterSubmessage)(struct PRESParticipant *participant, struct VRAKBuffer *out,
                                          const struct VRAKBuffer *plain, int32_t plainCount, void *cryptoHandle,
                                          void *receiverCryptoList, struct VRAKWorker *worker);
    int32_t (*encodeDataReaderSubmessage)(struct PRESParticipant *participant, struct VRAKBuffer *out,
                                          const struct VRAKBuffer *plain, int32_t plainCount, void *cryptoHandle,
                                          void *receiverCryptoList, struct VRAKWorker *worker);
    int32_t (*encodeRtpsMessage)(struct PRESParticipant *participant, struct VRAKBuffer *out, int32_t *receiverIndex,
                                 const struct VRAKBuffer *plain, int32_t plainCount, void *participantCryptoHandle,
                                 void *receiverCryptoList, int32_t receiverCount, struct VRAKWorker *worker);
};

/* Installs the API library's records (either may be null: no plug-ins).
 * Called before any endpoint exists; no lock. */
ORXDllExport void PRESPsService_setSecurityPlugins(struct PRESPsService *service,
                                                   const struct PRESPsServiceSecurityOperations *operations,
                                                   const struct PRESPsServiceInterceptor *interceptor) ORX_NOEXCEPT;

/* The wrappers. Registration: *value is set to all ones first; without
 * plug-ins the result is null and *failed 0; with plug-ins a null handle
 * sets *failed 1. */
ORXDllExport void *PRESPsService_registerLocalEndpointSecurity(struct PRESPsService *service, int32_t isWriter,
                                                               uint64_t *value, void *participantHandle,
                                                               const struct PRESSequenceProperty *properties,
                                                               const void *attributes, const struct MIGRtpsGuid *guid,
                                                               int32_t *failed, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 without plug-ins (digest unchanged). */
ORXDllExport int32_t PRESPsService_adjustGroupDigest(struct PRESPsService *service, uint8_t *out, uint8_t *digest,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The tokens of a remote endpoint: the writer slot when the remote endpoint
 * is a writer. 1 without interceptor. */
ORXDllExport int32_t PRESPsService_setRemoteCryptoTokens(struct PRESPsService *service, int32_t remoteIsWriter,
                                                         void *remoteCryptoHandle, void *localCryptoHandle,
                                                         const void *tokens, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Unregisters a match's crypto handle: a writer's handle (remoteIsWriter)
 * goes to the DataWriter operations, a reader's to the DataReader ones;
 * preUnregister selects the deferred first step. 1 without interceptor. */
ORXDllExport int32_t PRESPsService_unregisterCryptoHandle(struct PRESPsService *service, int32_t isWriterHandle,
                                                          int32_t preUnregister, void *cryptoHandle,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsServiceSecurity_h */
