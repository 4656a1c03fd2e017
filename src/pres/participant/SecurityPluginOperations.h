/* The operations of the security plug-ins (authentication, access control,
 * cryptography) that the remote-participant code calls, as one record
 * reached from the participant's plug-in suite
 * (PRESSecurityPluginSuite.remoteParticipantOperations,
 * ParticipantLifecycle.h). The plug-ins live outside the system; the
 * record is theirs and constant.
 *
 * Conventions of every slot: the participant first, the worker last;
 * handles are opaque pointers, null meaning none; a non-zero result means
 * success, except the validations, which answer a validation result
 * (PRES_SECURITY_VALIDATION_*). Slots run on the caller's thread (receive
 * threads, event threads, the credential thread) and take no lock of the
 * participant; the caller holds whatever record it passes.
 *
 * Callers go through the wrappers of SecurityPluginOperations_impl.h: a
 * participant without
 * plug-ins, or a record without the slot, answers the documented default
 * (failure, "not permitted", or nothing) and no plug-in is called.
 */
#ifndef pres_participant_SecurityPluginOperations_h
#define pres_participant_SecurityPluginOperations_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* Validation results (as DDS Security numbers them). */
#define PRES_SECURITY_VALIDATION_OK 0
#define PRES_SECURITY_VALIDATION_FAILED 1
#define PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE 4
#define PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE 5

/* Logging levels of the log slot. */
#define PRES_SECURITY_LOG_LEVEL_ERROR 3
#define PRES_SECURITY_LOG_LEVEL_WARNING 4

/* What identity validation is given about a remote participant. */
struct PRESSecurityRemoteIdentityRequest {
    void **identityHandleOut;        /* the remote identity handle */
    void **handshakeHandleOut;       /* a handshake begun, or null */
    void **authRequestMessageSample; /* where the request message sample goes */
    void *handshakeSample;           /* blank sample for the first handshake message */
    const void *authRequestToken;    /* the received authentication request token, or null */
    void *localIdentityHandle;       /* the local participant's */
    const void *identityToken;       /* the remote's announced identity token */
    const struct MIGRtpsGuidPrefix *prefix;
    const void *localParticipantData; /* the serialized local participant data */
    const void *productInfo;          /* compatibility information, or null */
};

/* What authorization is given. */
struct PRESSecurityRemotePermissionsRequest {
    void **permissionsHandleOut;
    void **sharedSecretHandleOut;
    void *securityRecord; /* the remote's security record area */
    void **participantCryptoTokensMessageSample;
    void *handshakeHandle;
    void *identityHandle;
    void *localHandles[3];       /* crypto, identity, permissions */
    const void *participantData; /* the remote's announced data */
    const void *localSecurityAttributes;
    const struct MIGRtpsGuidPrefix *prefix;
};

/* What the first handshake reply is given. */
struct PRESSecurityHandshakeReplyRequest {
    void **handshakeHandleOut;
    void *replySample;
    const void *receivedSample;
    void *initiatorIdentityHandle;
    void *replierIdentityHandle; /* the local one */
    const struct MIGRtpsGuid *remoteGuid;
    const void *localParticipantData;
};

/* What endpoint attributes are computed from. */
struct PRESSecurityEndpointAttributesRequest {
    void *attributesOut;
    /* The participant's symmetric-cipher algorithm words: supported,
     * required by builtin endpoints, required by builtin key exchange. */
    const uint32_t *cipherAlgorithmGroup;
    void *localPermissionsHandle;
    const char *topicName;
    const void *topicAliasNames;
    uint32_t objectId;
};

/* What a matched remote endpoint is registered with. */
struct PRESSecurityMatchedEndpointRequest {
    void *localEndpointCryptoHandle;
    void *remoteParticipantCryptoHandle;
    void *remoteEndpointAttributesHandle; /* null when absent */
    void *sharedSecretHandle;
    int32_t endpointKind; /* 1 reader, 2 writer */
};

/* The 27 operations, in record order. */
struct PRESSecurityPluginOperations {
    /* Release of a remote identity, permissions or crypto handle. */
    int32_t (*returnIdentityHandle)(struct PRESParticipant *participant, void *identityHandle,
                                    struct VRAKWorker *worker);
    int32_t (*returnPermissionsHandle)(struct PRESParticipant *participant, void *permissionsHandle,
                                       struct VRAKWorker *worker);
    int32_t (*unregisterParticipant)(struct PRESParticipant *participant, void *cryptoHandle,
                                     struct VRAKWorker *worker);
    /* One security log line; message is at most 255 characters. */
    void (*log)(struct PRESParticipant *participant, int32_t level, const char *category, const char *function,
                const char *message, struct VRAKWorker *worker);
    /* A validation result; fills the request's outputs. */
    int32_t (*validateRemoteIdentity)(struct PRESParticipant *participant,
                                      const struct PRESSecurityRemoteIdentityRequest *request,
                                      struct VRAKWorker *worker);
    int32_t (*returnHandshakeHandle)(struct PRESParticipant *participant, void *handshakeHandle,
                                     struct VRAKWorker *worker);
    /* Non-zero: authorized, the request's outputs filled. */
    int32_t (*validateRemotePermissions)(struct PRESParticipant *participant,
                                         const struct PRESSecurityRemotePermissionsRequest *request,
                                         struct VRAKWorker *worker);
    /* Non-zero: access allowed. */
    int32_t (*checkRemoteParticipant)(struct PRESParticipant *participant, void *permissionsHandle,
                                      const struct MIGRtpsGuidPrefix *prefix, const void *localSecurityAttributes,
                                      const void *participantData, struct VRAKWorker *worker);
    int32_t (*returnSharedSecretHandle)(struct PRESParticipant *participant, void *sharedSecretHandle,
                                        struct VRAKWorker *worker);
    /* Non-zero: the authenticated identity matches the discovery data. */
    int32_t (*validateTrustedState)(struct PRESParticipant *participant, void *identityHandle, void *handshakeHandle,
                                    const void *discoverySampleInfo, struct VRAKWorker *worker);
    /* Non-zero: the signature verifies. */
    int32_t (*verifySignedData)(struct PRESParticipant *participant, const void *data, const void *signature,
                                void *identityHandle, struct VRAKWorker *worker);
    /* The subject name into buffer (null: *length receives the bytes it
     * needs); PRES_RETURN_OK on success. */
    PRESReturnCode_t (*getRemoteSubjectName)(struct PRESParticipant *participant, char *buffer, uint32_t *length,
                                             void *identityHandle, struct VRAKWorker *worker);
    /* Fills the four bytes of topic attributes; non-zero on success. */
    int32_t (*getTopicSecAttributes)(struct PRESParticipant *participant, void *attributesOut,
                                     void *localPermissionsHandle, const char *topicName, const void *topicAliasNames,
                                     struct VRAKWorker *worker);
    int32_t (*getEndpointSecAttributes)(struct PRESParticipant *participant,
                                        const struct PRESSecurityEndpointAttributesRequest *request,
                                        struct VRAKWorker *worker);
    int32_t (*returnEndpointSecAttributes)(struct PRESParticipant *participant, void *attributes, int32_t endpointClass,
                                           struct VRAKWorker *worker);
    /* Non-zero: the remote reader (writer) is permitted. */
    int32_t (*checkRemoteDataReader)(struct PRESParticipant *participant, uint32_t flags, void *permissionsHandle,
                                     const void *subscriptionData, struct VRAKWorker *worker);
    int32_t (*checkRemoteDataWriter)(struct PRESParticipant *participant, uint32_t flags, void *permissionsHandle,
                                     const void *publicationData, struct VRAKWorker *worker);
    /* Validation results; the reply written into the reply sample when
     * one is due. */
    int32_t (*beginHandshakeReply)(struct PRESParticipant *participant,
                                   const struct PRESSecurityHandshakeReplyRequest *request, struct VRAKWorker *worker);
    int32_t (*processHandshake)(struct PRESParticipant *participant, void *replySample, const void *receivedSample,
                                void *handshakeHandle, const struct MIGRtpsGuid *remoteGuid, struct VRAKWorker *worker);
    /* The remote endpoint crypto handle, null on failure. */
    void *(*registerMatchedRemoteEndpoint)(struct PRESParticipant *participant,
                                           const struct PRESSecurityMatchedEndpointRequest *request,
                                           struct VRAKWorker *worker);
    /* Non-zero: the match is permitted. */
    int32_t (*checkLocalEndpointMatch)(struct PRESParticipant *participant, void *localPermissionsHandle,
                                       void *remotePermissionsHandle, int32_t endpointKind, struct VRAKWorker *worker);
    /* Non-zero when the tokens were taken. */
    int32_t (*setRemoteParticipantCryptoTokens)(struct PRESParticipant *participant, void *remoteCryptoHandle,
                                                void *localCryptoHandle, const void *tokenSample,
                                                struct VRAKWorker *worker);
    /* Fills sample with the tokens of the current key revision. */
    int32_t (*createLocalParticipantCryptoTokens)(struct PRESParticipant *participant, void *sample,
                                                  void *localCryptoHandle, void *remoteCryptoHandle,
                                                  const struct MIGRtpsGuid *localGuid,
                                                  const struct MIGRtpsGuidPrefix *remotePrefix,
                                                  struct VRAKWorker *worker);
    /* The next key revision: *revision updated, both messages filled. */
    int32_t (*createLocalKeyRevision)(struct PRESParticipant *participant, uint32_t *revision,
                                      void *keyRevisionTokensMessage, void *revisionMessage, int32_t keptRevisions,
                                      void *localCryptoHandle, struct VRAKWorker *worker);
    int32_t (*setRemoteKeyRevisionTokens)(struct PRESParticipant *participant, void *remoteCryptoHandle,
                                          const void *tokenSample, struct VRAKWorker *worker);
    int32_t (*activateLocalKeyRevision)(struct PRESParticipant *participant, void *localCryptoHandle,
                                        struct VRAKWorker *worker);
    /* kind 0 and 2: an identity handle; 3: a permissions handle. */
    int32_t (*setRemoteCredentialToken)(struct PRESParticipant *participant, void *remoteHandle,
                                        const void *tokenSample, int32_t tokenKind, struct VRAKWorker *worker);
};

#define PRES_SECURITY_PLUGIN_OPERATION_COUNT 27

/* The participant's operations record, or null without plug-ins. */
ORXDllExport const struct PRESSecurityPluginOperations *
PRESParticipant_getSecurityPluginOperations(const struct PRESParticipant *participant) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_SecurityPluginOperations_h */
