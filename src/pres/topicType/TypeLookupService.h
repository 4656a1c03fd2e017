/* The participant's type lookup service (XTypes TypeLookup over the
 * builtin channels "DDSTypeLookupServiceRequest",
 * "DDSTypeLookupServiceRequestSecure", "DDSTypeLookupServiceReply" and
 * "DDSTypeLookupServiceReplySecure").
 *
 * Received requests (getTypes 0x018252d3, getTypeDependencies 0x05aafb31)
 * are answered from the participant's "typeObjectV2" table with a reply to
 * the requester's reply reader. Received replies end their outstanding
 * request (TypeLookupRequestList.h) and their content goes into the table,
 * which may resolve the type. Requests for types known only by identifier
 * are scheduled as one-shot events, sent, and retried 4 x 2^attempt s after
 * each send, at most ten times.
 *
 * The DDS samples of the channels belong to the outside API library: its
 * builtin channel forwarder creates them and turns them into the PRES
 * records below and back. What the service needs of the participant and
 * the publication/subscription service (writing a sample on a builtin
 * writer, the remote participants' state, the event generator and its
 * clock) comes through PRESTypeLookupServiceOps.
 *
 * Checks on received samples (outside input):
 * - a request that cannot be turned into its PRES record is dropped
 *   without reply; so is a request whose header writer GUID does not
 *   belong to the sending participant (directly or with each word
 *   byte-swapped), and one whose reply-to participant is not the sender:
 *   replies go only to the participant that asked;
 * - a reply ends only a request written on the channel the reply came on,
 *   and on the secure channel only when the sender is authenticated;
 * - every TypeObject of a getTypes reply is stored only when the
 *   equivalence hash recomputed from it (first 14 bytes of the MD5 of its
 *   XCDR2 serialization) is the hash of the identifier it comes with and
 *   its kind matches; a mismatching pair is dropped with a logged line.
 *
 * Decisions:
 * - A request chain that reaches its tenth attempt without a reply ends:
 *   its entries leave the request list, so that a later match of an
 *   endpoint of the type asks again.
 * - Paging by continuation_point is not supported: a getTypeDependencies
 *   reply with a non-empty continuation point adds the identifiers it
 *   carries but leaves the type unresolved (its dependencies are asked for
 *   again from the start by the retry chain).
 *
 * Concurrency: the request list has its own lock; the request and reply
 * samples are reused under the service's sample lock; the table is read
 * and changed through the calling worker's cursors. Entry points may run
 * on the receive thread and the event thread at the same time.
 */
#ifndef pres_topicType_TypeLookupService_h
#define pres_topicType_TypeLookupService_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/topicType/TypeLookupAnswers.h"
#include "pres/topicType/TypeLookupRequestList.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/table/WeakReference.h"

struct ORXOsapiSemaphore;
struct VRAKWorker;

#define PRES_TYPE_LOOKUP_REQUEST_CHANNEL "DDSTypeLookupServiceRequest"
#define PRES_TYPE_LOOKUP_REQUEST_SECURE_CHANNEL "DDSTypeLookupServiceRequestSecure"
#define PRES_TYPE_LOOKUP_REPLY_CHANNEL "DDSTypeLookupServiceReply"
#define PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL "DDSTypeLookupServiceReplySecure"

/* Builtin entity ids of the channels (the secure ones with 0xff in front). */
#define PRES_TYPE_LOOKUP_REQUEST_WRITER_ID 0x000300c3u
#define PRES_TYPE_LOOKUP_REQUEST_READER_ID 0x000300c4u
#define PRES_TYPE_LOOKUP_REPLY_WRITER_ID 0x000301c3u
#define PRES_TYPE_LOOKUP_REPLY_READER_ID 0x000301c4u
#define PRES_TYPE_LOOKUP_SECURE_ENTITY_ID_FLAG 0xff000000u

/* Remote exception codes of a reply. */
#define PRES_TYPE_LOOKUP_REMOTE_EX_OK 0
#define PRES_TYPE_LOOKUP_REMOTE_EX_UNSUPPORTED 1
#define PRES_TYPE_LOOKUP_REMOTE_EX_INVALID_ARGUMENT 2
#define PRES_TYPE_LOOKUP_REMOTE_EX_OUT_OF_RESOURCES 3
#define PRES_TYPE_LOOKUP_REMOTE_EX_UNKNOWN_OPERATION 4
#define PRES_TYPE_LOOKUP_REMOTE_EX_UNKNOWN_EXCEPTION 5

/* The bytes of the outside library's sample information that are read:
 * bit 0 of byte 8 set = the sample is to be processed; bytes 56..71 the
 * sending writer's GUID (four words, network order); byte 100 non-zero =
 * valid data; bytes 212..223 the prefix of the participant a reply goes to
 * (three words, network order). */
#define PRES_TYPE_LOOKUP_SAMPLE_INFO_FLAGS_OFFSET 8
#define PRES_TYPE_LOOKUP_SAMPLE_INFO_WRITER_GUID_OFFSET 56
#define PRES_TYPE_LOOKUP_SAMPLE_INFO_VALID_DATA_OFFSET 100
#define PRES_TYPE_LOOKUP_SAMPLE_INFO_REPLY_PREFIX_OFFSET 212

/* Attempts of a request chain, and the delay before attempt n + 1 is
 * 4 x 2^n seconds. */
#define PRES_TYPE_LOOKUP_MAX_REQUEST_ATTEMPTS 10
#define PRES_TYPE_LOOKUP_RETRY_BASE_SECONDS 4u

ORX_EXTERN_C_BEGIN

/* The PRES form of a request. */
struct PRES_XTypes_TypeLookup_Request {
    int32_t operationHash;
    DDS_XTypes_TypeIdentifierSeq *typeIds;
    struct VRAKSequenceNumber sequenceNumber;
    struct MIGRtpsGuidPrefix targetGuidPrefix;
    struct MIGRtpsGuid writerGuid; /* filled on reception */
};

/* The PRES form of a reply. */
struct PRES_XTypes_TypeLookup_Reply {
    int32_t operationHash;
    struct PRES_XTypes_TypeLookup_getTypes_Out *getTypesResult;                       /* or null */
    struct PRES_XTypes_TypeLookup_getTypeDependencies_Out *getTypeDependenciesResult; /* or null */
    struct MIGRtpsGuid relatedWriterGuid;
    struct VRAKSequenceNumber relatedSequenceNumber;
    int32_t remoteExceptionCode;
};

/* What a request event carries. */
struct PRESTypeLookupRequestCookie {
    struct VRAKWeakReference typeObjectWR;
    struct MIGRtpsGuidPrefix remoteGuidPrefix;
    uint8_t attempt;
};

/* What the service asks of the participant and the publication/subscription
 * service. Every operation returns non-zero on success. */
struct PRESTypeLookupServiceOps {
    void *param;
    /* The sequence number the next write of the channel's request writer
     * gives. */
    int32_t (*nextRequestSequenceNumber)(void *param, int32_t secure, struct VRAKSequenceNumber *sequenceNumber,
                                         struct VRAKWorker *worker);
    /* Writes ddsSample with the channel's request or reply writer to the
     * destination reader. */
    int32_t (*write)(void *param, int32_t isReply, int32_t secure, const struct MIGRtpsGuid *destination,
                     void *ddsSample, struct VRAKWorker *worker);
    /* 1 when the remote participant is known; *vendorId its vendor id. */
    int32_t (*getRemoteParticipant)(void *param, uint8_t vendorId[2], int32_t *authenticated,
                                    const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker);
    /* Posts a one-shot request event for time (null: at once); the event
     * calls PRESPsTypeLookupService_onRequestEvent with the cookie. */
    int32_t (*postRequestEvent)(void *param, int32_t isGetTypes, const struct PRESTypeObjectV2Time *time,
                                const struct PRESTypeLookupRequestCookie *cookie, struct VRAKWorker *worker);
    /* The event generator's clock. */
    void (*now)(void *param, struct PRESTypeObjectV2Time *now);
};

struct PRESPsTypeLookupService {
    const struct PRESPsServiceBuiltinChannelForwarder *forwarder; /* null: no outside library */
    void *requestSample;
    void *replySample;
    struct PRESTypeObjectV2Table *table;
    struct PRESTypeLookupRequestList *requestList;
    struct MIGRtpsGuidPrefix localPrefix;
    uint8_t vendorId[2]; /* this implementation's */
    /* Which builtin writers the participant has (0 or 1 each). */
    int32_t hasRequestWriter;
    int32_t hasReplyWriter;
    int32_t hasSecureRequestWriter;
    int32_t hasSecureReplyWriter;
    /* The participant's identity allows the secure channel (an identity
     * token whose class id is set and not pre-shared-key). */
    int32_t secureIdentity;
    struct PRESTypeObjectV2Time requestDelay; /* default 2 s */
    const struct PRESTypeLookupServiceOps *ops;
    struct ORXOsapiSemaphore *sampleMutex;
};

/* The participant property that spaces the requests for one type. */
#define PRES_TYPE_LOOKUP_REQUEST_DELAY_PROPERTY "dds.participant.discovery_config.type_lookup_service.request_delay"

/* What initialize needs beyond the table and the ops. */
struct PRESPsTypeLookupServiceProperty {
    struct MIGRtpsGuidPrefix localPrefix;
    uint8_t vendorId[2];
    uint32_t builtinEndpointMask; /* 0x1000|0x2000 request, 0x4000|0x8000 reply */
    int32_t fullSecurity;         /* the secure writers exist */
    int32_t secureIdentity;
    /* PRES_TYPE_LOOKUP_REQUEST_DELAY_PROPERTY as given, or null. */
    const char *requestDelay;
};

/* 0 (logged) on failure with nothing left behind. forwarder may be null:
 * the service then sends and answers nothing. */
ORXDllExport int32_t PRESPsTypeLookupService_initialize(struct PRESPsTypeLookupService *self,
                                                        struct PRESTypeObjectV2Table *table,
                                                        const struct PRESPsServiceBuiltinChannelForwarder *forwarder,
                                                        const struct PRESTypeLookupServiceOps *ops,
                                                        const struct PRESPsTypeLookupServiceProperty *property,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives the samples back and deletes the request list; accepts a
 * zero-filled or half-initialized record. */
ORXDllExport void PRESPsTypeLookupService_finalizeService(struct PRESPsTypeLookupService *self,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Received samples ---- */

/* Answers a request sample; true when the answer's code is PRES_RETURN_OK
 * (also for a sample not to be processed or dropped). A null sampleInfo
 * counts as a sample not to be processed. */
ORXDllExport int32_t PRESPsService_dispatchTypeLookupRequestSample(struct PRESPsTypeLookupService *self,
                                                                   int32_t *returnCode, const char *channel,
                                                                   const void *ddsSample, const uint8_t *sampleInfo,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_dispatchTypeLookupReplySample(struct PRESPsTypeLookupService *self,
                                                                 const char *channel, const void *ddsSample,
                                                                 const uint8_t *sampleInfo,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Applies a reply received on the given channel from sender. Ignored
 * replies (unknown or removed sender, other addressee, unknown request,
 * unauthenticated sender on the secure channel) succeed. */
ORXDllExport int32_t PRESPsTypeLookupService_processReply(struct PRESPsTypeLookupService *self,
                                                          const struct PRES_XTypes_TypeLookup_Reply *reply,
                                                          const struct MIGRtpsGuidPrefix *sender, int32_t secure,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The remote exception of an answer's PRES return code. */
ORXDllExport int32_t PRESPsTypeLookupService_remoteExceptionFromReturnCode(int32_t returnCode) ORX_NOEXCEPT;
ORXDllExport const char *PRESPsTypeLookupService_remoteExceptionName(int32_t code) ORX_NOEXCEPT;

/* ---- Requests ---- */

/* Schedules what the record still lacks (getTypeDependencies, getTypes or
 * both) from the participant of remoteEndpoint: at once for the first
 * request of the type, else requestDelay after the previous one. */
ORXDllExport int32_t PRESPsTypeLookupService_requestRemoteTypeObjectV2(struct PRESPsTypeLookupService *self,
                                                                       const struct VRAKWeakReference *typeObjectWR,
                                                                       const struct MIGRtpsGuid *remoteEndpoint,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Adds an unsent entry and posts its event (attempt 10 or more: WARNING,
 * the chain's entries are removed, nothing posted, success). */
ORXDllExport int32_t PRESPsTypeLookupService_postTypeLookupRequestEvent(
    struct PRESPsTypeLookupService *self, int32_t isGetTypes, const struct VRAKWeakReference *typeObjectWR,
    const struct MIGRtpsGuidPrefix *remotePrefix, int32_t allowDuplicate, const struct PRESTypeObjectV2Time *time,
    uint8_t attempt, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Posts attempt + 1 of a sent request (duplicates allowed: the sent entry
 * stays) for 4 x 2^attempt seconds after the later of now and the type's
 * request time, saturating at the infinite time; the request time is left
 * as it is. 0 (logged) when the type's record is gone or the post fails. */
ORXDllExport int32_t PRESPsTypeLookupService_rescheduleTypeLookupRequestEvent(
    struct PRESPsTypeLookupService *self, int32_t isGetTypes, const struct VRAKWeakReference *typeObjectWR,
    const DDS_XTypes_TypeIdentifier *top, const struct MIGRtpsGuidPrefix *remotePrefix, uint8_t attempt,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The request event: sends what the record lacks then and posts the next
 * attempt. */
ORXDllExport int32_t PRESPsTypeLookupService_onRequestEvent(struct PRESPsTypeLookupService *self, int32_t isGetTypes,
                                                            const struct PRESTypeLookupRequestCookie *cookie,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_TypeLookupService_h */
