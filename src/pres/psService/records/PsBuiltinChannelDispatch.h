/* The samples of the builtin channels that carry service traffic, handed
 * back by the outside API library (through the participant's dispatch):
 * each goes to its handler by channel name and kind.
 *
 *   "DDSServiceRequest"            kind 1 topic query (the service's own
 *                                  PRESPsService_dispatchReceivedTopicQuerySample,
 *                                  or handlers' topicQuery when installed),
 *                                  kind 2 locator reachability (here),
 *                                  kind 3 instance-state request
 *                                  (PsInstanceStateRequest.h)
 *   "[ParticipantGenericMessage]"  kinds 1-7, 9-11: the security message
 *                                  handlers, by kind
 *   the four TypeLookup channels   the participant's type lookup service
 *
 * Unknown topics, service kinds and message kinds are logged, counted
 * (PRESPsServiceBuiltinDispatchCounts) and dropped with result 1.
 *
 * The handlers of the security messages belong to other components; they
 * install them with PRESPsService_setBuiltinChannelHandlers. A security
 * message whose handler is not installed is refused (result 0, *failReason
 * PRES_RETURN_UNSUPPORTED).
 *
 * A generic message is checked before its handler sees it: one addressed
 * to another participant is dropped (counted) with result 1; endpoint
 * crypto tokens (kinds 4 and 5) whose source endpoint is not of the
 * message's source participant, or whose source participant is not the
 * participant that wrote the sample, are dropped (counted, logged) with
 * result 1, so that no participant can hand over tokens in another's name.
 *
 * Runs on the receiving thread under the participant's exclusive area
 * (which the participant's dispatch enters); the counters are changed only
 * there.
 */
#ifndef pres_psService_PsBuiltinChannelDispatch_h
#define pres_psService_PsBuiltinChannelDispatch_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "pres/security/SampleSignature.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESPsService;
struct VRAKWorker;

#define PRES_PS_SERVICE_REQUEST_CHANNEL "DDSServiceRequest"
#define PRES_PS_GENERIC_MESSAGE_CHANNEL "[ParticipantGenericMessage]"

/* Participant generic message kinds. */
#define PRES_PS_GENERIC_MESSAGE_HANDSHAKE 1
#define PRES_PS_GENERIC_MESSAGE_AUTH_REQUEST 2
#define PRES_PS_GENERIC_MESSAGE_PARTICIPANT_CRYPTO_TOKENS 3
#define PRES_PS_GENERIC_MESSAGE_WRITER_CRYPTO_TOKENS 4
#define PRES_PS_GENERIC_MESSAGE_READER_CRYPTO_TOKENS 5
#define PRES_PS_GENERIC_MESSAGE_AUTH_REQUEST_SECOND 6
#define PRES_PS_GENERIC_MESSAGE_KEY_REVISION_TOKENS 7
#define PRES_PS_GENERIC_MESSAGE_CREDENTIAL_TOKEN 9
#define PRES_PS_GENERIC_MESSAGE_STATUS_TOKEN 10
#define PRES_PS_GENERIC_MESSAGE_PERMISSIONS_CREDENTIAL_TOKEN 11

/* The presentation form of a received participant generic message, filled
 * by the forwarder's transformSampleToPres("[ParticipantGenericMessage]",
 * kind, ...). GUIDs in host order; sourceParticipant is the prefix of the
 * message identity's source; an all-zero destination participant means
 * any participant. body is the forwarder's (the tokens), not read by the
 * dispatch. identityGuid and identitySequenceNumber: the message identity
 * (a reply names it as the identity it answers; zero-filled: not known).
 * sampleHash: the forwarder's hash of the received sample (the handshake
 * tells repeated messages apart by it; zero-filled: none). writer: the
 * writer that carried the sample, set by the dispatch from the sample
 * information after the transform. */
struct PRESPsServiceGenericMessage {
    struct MIGRtpsGuidPrefix sourceParticipant;
    struct MIGRtpsGuidPrefix destinationParticipant;
    struct MIGRtpsGuid sourceEndpoint;
    struct MIGRtpsGuid destinationEndpoint;
    void *body;
    struct MIGRtpsGuid identityGuid;
    struct VRAKSequenceNumber identitySequenceNumber;
    struct PRESSampleHash sampleHash;
    struct MIGRtpsGuid writer;
};

/* The presentation form of a locator reachability report, filled by the
 * forwarder's transformSampleToPres("DDSServiceRequest", 2, ...):
 * reachable is an inline list of ORXNetioLocatorInlineNode, the locators of
 * ours the reporting participant reaches (kept by the forwarder until the
 * loan is returned). The dispatch sets the prefix from the sample. */
struct PRESPsServiceLocatorReachability {
    struct MIGRtpsGuidPrefix prefix;
    struct VRAKInlineList reachable;
};

/* A service-request handler: 1 handled or ignored, 0 failed (*failReason,
 * may be null, set by the handler). sampleInfo: the API library's sample
 * information (pres/topicType/TypeLookupService.h names its bytes). */
typedef int32_t (*PRESPsServiceRequestHandler)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                               const char *topicName, int32_t kind, const void *sample,
                                               const uint8_t *sampleInfo, struct VRAKWorker *worker);
/* A security message handler, called with a message that passed the
 * dispatch's checks and the received sample it came from (still owned by
 * the caller). Its result is the dispatch's only for endpoint crypto
 * tokens; the other kinds count as handled whatever it returns. */
typedef int32_t (*PRESPsServiceGenericMessageHandler)(struct PRESPsService *service, int32_t kind,
                                                      const struct PRESPsServiceGenericMessage *message,
                                                      const void *sample, const uint8_t *sampleInfo,
                                                      struct VRAKWorker *worker);

/* The handlers other components install; a null slot: not handled. */
struct PRESPsServiceBuiltinChannelHandlers {
    PRESPsServiceRequestHandler topicQuery;                        /* service kind 1 */
    PRESPsServiceGenericMessageHandler handshake;                  /* 1 */
    PRESPsServiceGenericMessageHandler authRequest;                /* 2 and 6 */
    PRESPsServiceGenericMessageHandler participantCryptoTokens;    /* 3 */
    PRESPsServiceGenericMessageHandler endpointCryptoTokens;       /* 4 and 5 */
    PRESPsServiceGenericMessageHandler keyRevisionTokens;          /* 7 */
    PRESPsServiceGenericMessageHandler credentialToken;            /* 9 */
    PRESPsServiceGenericMessageHandler statusToken;                /* 10 */
    PRESPsServiceGenericMessageHandler permissionsCredentialToken; /* 11 */
};

/* What the dispatch dropped, counted from the service's creation. */
struct PRESPsServiceBuiltinDispatchCounts {
    uint32_t unknownTopics;       /* channel names of no handler */
    uint32_t unknownServiceKinds; /* "DDSServiceRequest" kinds other than 1-3 */
    uint32_t unknownMessageKinds; /* generic message kinds 8, 0, 12 and up */
    uint32_t otherDestination;    /* generic messages for another participant */
    uint32_t forgedSender;        /* crypto tokens not sent by their endpoint's participant */
};

/* The service-table slot: one received sample of the channel topicName
 * (kind: the service-request or message kind, 0 on the TypeLookup
 * channels; unused is not read; sampleInfo: the API library's sample
 * information). 1 when the sample was handled or ignored; 0 (logged) when
 * its handler failed or is not installed. failReason (may be null) is
 * handed to the topic-query and type-lookup-request handlers. */
ORXDllExport int32_t PRESPsService_dispatchBuiltinChannelSample(struct PRESPsService *service,
                                                                PRESReturnCode_t *failReason, const char *topicName,
                                                                int32_t kind, void *unused, const void *sample,
                                                                const void *sampleInfo,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A "DDSServiceRequest" sample of kind 2 (a valid one only): transformed,
 * its reporting participant taken from the sample's writer, and applied
 * (PRESPsService_dispatchLocatorReachability). The transformed report is
 * always given back. 1, or 0 (logged). */
ORXDllExport int32_t PRESPsService_dispatchLocatorReachabilitySample(struct PRESPsService *service,
                                                                     const char *topicName, int32_t kind,
                                                                     const void *sample, const uint8_t *sampleInfo,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A "[ParticipantGenericMessage]" sample (a valid one only): transformed,
 * checked as above and handed to its kind's handler. 1 when handled or
 * dropped; 0 (logged) when it does not transform, its handler is not
 * installed, or the endpoint crypto tokens handler fails. */
ORXDllExport int32_t PRESPsService_dispatchParticipantGenericMessageSample(
    struct PRESPsService *service, PRESReturnCode_t *failReason, const char *topicName, int32_t kind,
    const void *sample, const uint8_t *sampleInfo, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The key-revision slots (PsKeyRevisionWriters.cpp): each walks
 * "pres psWriter", holding one writer's row area at a time.
 * retransformSamples re-protects the stored instances and samples of every
 * writer that is neither destroyed nor being destroyed with the retired
 * keyRevision; storeKeyRevisionCryptoTokens stores each writer's
 * key-revision tokens with its history. 1 at the end of the table (also an
 * empty one); 0 (logged) at the first failure. */
ORXDllExport int32_t PRESPsService_retransformSamples(struct PRESPsService *service, uint32_t keyRevision,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_storeKeyRevisionCryptoTokens(struct PRESPsService *service,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Installs the handlers (the record, not copied, outlives the service;
 * null: none). Called before the builtin readers deliver samples. */
ORXDllExport void
PRESPsService_setBuiltinChannelHandlers(struct PRESPsService *service,
                                        const struct PRESPsServiceBuiltinChannelHandlers *handlers) ORX_NOEXCEPT;

/* The participant whose service this is: the one the security message
 * handlers act for. Null for a null service. */
ORXDllExport struct PRESParticipant *PRESPsService_getParticipant(const struct PRESPsService *service) ORX_NOEXCEPT;

/* A copy of the dispatch's drop counters. */
ORXDllExport void PRESPsService_getBuiltinDispatchCounts(const struct PRESPsService *service,
                                                         struct PRESPsServiceBuiltinDispatchCounts *out) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsBuiltinChannelDispatch_h */
