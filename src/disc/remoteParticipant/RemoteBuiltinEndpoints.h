/* The builtin endpoints of a remote participant that the local participant
 * talks to outside participant discovery: for each builtin writer or reader
 * the remote participant announces in its data (endpoint masks, product
 * version, identity token), a remote writer or reader asserted in the
 * participant's publication/subscription service with the builtin QoS of
 * its channel, so that the local builtin endpoint of the same channel
 * matches it. Channels: service request, type lookup request and reply,
 * the three monitoring channels, and with security the stateless
 * authentication and secure volatile key-exchange channels (and the secure
 * variants of the first three). The liveliness channel registers its own
 * remote endpoints and is called from here.
 *
 * The remote endpoint records are built on the caller's stack; the service
 * copies what it keeps. Asserting an endpoint the service knows updates it.
 *
 * Locking: the caller holds no cursor on the remote participant tables
 * (the service takes its own tables and areas). The participant's
 * exclusive area may be held: the service's areas come after it. The
 * worker's activity-context categories are restored on every exit.
 *
 * Object ids of the announced pairs are listed below; the bits that
 * announce them are those of the participant data's builtin endpoint,
 * extended builtin endpoint and vendor builtin endpoint words.
 */
#ifndef disc_remoteParticipant_RemoteBuiltinEndpoints_h
#define disc_remoteParticipant_RemoteBuiltinEndpoints_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESParticipantParameter;
struct VRAKCursor;
struct VRAKWorker;

#define PRES_REMOTE_BUILTIN_SERVICE_REQUEST_WRITER_OID 0x00020082u
#define PRES_REMOTE_BUILTIN_SERVICE_REQUEST_READER_OID 0x00020087u
#define PRES_REMOTE_BUILTIN_SERVICE_REQUEST_SECURE_WRITER_OID 0xFF020082u
#define PRES_REMOTE_BUILTIN_SERVICE_REQUEST_SECURE_READER_OID 0xFF020087u
#define PRES_REMOTE_BUILTIN_TYPE_LOOKUP_REQUEST_WRITER_OID 0x000300C3u
#define PRES_REMOTE_BUILTIN_TYPE_LOOKUP_REQUEST_READER_OID 0x000300C4u
#define PRES_REMOTE_BUILTIN_TYPE_LOOKUP_REPLY_WRITER_OID 0x000301C3u
#define PRES_REMOTE_BUILTIN_TYPE_LOOKUP_REPLY_READER_OID 0x000301C4u
#define PRES_REMOTE_BUILTIN_MONITORING_PERIODIC_WRITER_OID 0x00000183u
#define PRES_REMOTE_BUILTIN_MONITORING_PERIODIC_READER_OID 0x00000184u
#define PRES_REMOTE_BUILTIN_MONITORING_EVENT_WRITER_OID 0x00000283u
#define PRES_REMOTE_BUILTIN_MONITORING_EVENT_READER_OID 0x00000284u
#define PRES_REMOTE_BUILTIN_MONITORING_LOGGING_WRITER_OID 0x00000383u
#define PRES_REMOTE_BUILTIN_MONITORING_LOGGING_READER_OID 0x00000384u
#define PRES_REMOTE_BUILTIN_STATELESS_WRITER_OID 0x000201C3u
#define PRES_REMOTE_BUILTIN_STATELESS_READER_OID 0x000201C4u
#define PRES_REMOTE_BUILTIN_SECURE_VOLATILE_WRITER_OID 0xFF0202C3u
#define PRES_REMOTE_BUILTIN_SECURE_VOLATILE_READER_OID 0xFF0202C4u

/* Vendor builtin endpoint bits of the monitoring writers (the reader's bit
 * is the writer's shifted left by one). */
#define PRES_REMOTE_BUILTIN_MONITORING_PERIODIC_BIT 0x800u
#define PRES_REMOTE_BUILTIN_MONITORING_EVENT_BIT 0x2000u
#define PRES_REMOTE_BUILTIN_MONITORING_LOGGING_BIT 0x8000u
/* Vendor bit of a participant that runs the locator ping channel. */
#define PRES_REMOTE_BUILTIN_LOCATOR_PING_BIT 0x08u

/* Asserts, updates or removes the builtin endpoints of the remote
 * participant guidPrefix: newParameter is its data just stored,
 * oldParameter (null for a new participant) the data stored before.
 * authenticationPending: only the authentication channel is asserted;
 * configPending: only the security channels. Builtin endpoints are
 * asserted again only when the metatraffic locators changed (monitoring
 * ones also when the vendor mask changed); changed default locators update
 * the unicast locators of the participant's remote user endpoints; a
 * vendor mask that drops monitoring endpoints removes them. *failReason
 * (may be null) gets the reason of the last assertion of the liveliness,
 * service request, type lookup or monitoring channels that ran, else
 * PRES_RETURN_ERROR. The locator ping step runs only when the participant
 * has a locator ping channel (participantChannels[1]) and its discovery
 * hooks carry assertLocatorPingRemoteParticipant; otherwise it is skipped.
 * 1 on success; 0 at the first failing channel (logged), except the
 * authentication channel, whose failure is logged and passed over. */
ORXDllExport int32_t PRESParticipant_assertRemoteParticipantEndpoints(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, const struct MIGRtpsGuidPrefix *guidPrefix,
    const struct PRESParticipantParameter *newParameter, const struct PRESParticipantParameter *oldParameter,
    int32_t authenticationPending, int32_t configPending, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Asserts the writer (when writerGuid is given), then the reader (when
 * readerGuid is given); a reader is not tried after a writer failure.
 * PRES_RETURN_IGNORED counts as success. *failReason gets the last
 * reason. 1 when both (or neither) succeeded. */
ORXDllExport int32_t PRESParticipant_assertRemoteBuiltinEndpointPair(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, const struct MIGRtpsGuid *writerGuid,
    const struct MIGRtpsGuid *readerGuid, const void *writerParameter, const void *readerParameter,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The service-request pair as announced (vendor bits 0x1, 0x2) and, with
 * security, its secure variant (0x10, 0x20; 0x1, 0x2 for a product older
 * than 5.3). */
ORXDllExport int32_t PRESParticipant_assertServiceRequestEndpoints(struct PRESParticipant *participant,
                                                                   PRESReturnCode_t *failReason,
                                                                   const struct MIGRtpsGuidPrefix *guidPrefix,
                                                                   const struct PRESParticipantParameter *parameter,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The type-lookup request ("PRESTypeLookupServiceRequest") or reply
 * ("PRESTypeLookupServiceReply") pair as announced, and its secure
 * variant with security. Another topic name fails. */
ORXDllExport int32_t PRESParticipant_assertTypeLookupEndpoints(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, const struct MIGRtpsGuidPrefix *guidPrefix,
    const struct PRESParticipantParameter *parameter, const char *topicName, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The periodic, event and logging monitoring pairs, in this order, as the
 * vendor mask announces them. */
ORXDllExport int32_t PRESParticipant_assertMonitoringEndpoints(struct PRESParticipant *participant,
                                                               PRESReturnCode_t *failReason,
                                                               const struct MIGRtpsGuidPrefix *guidPrefix,
                                                               const struct PRESParticipantParameter *parameter,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* One monitoring pair, chosen by writerBit (0x800, 0x2000 or 0x8000;
 * another value fails, logged at FATAL), into the caller's writer and
 * reader records (PRESPsRemoteWriterParameter, PRESPsRemoteReaderParameter)
 * prefilled with the fields the three pairs share; writerGuid and
 * readerGuid hold the remote prefix and receive the object ids. */
ORXDllExport int32_t PRESParticipant_assertMonitoringEndpointsWithParams(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, struct MIGRtpsGuid *writerGuid,
    struct MIGRtpsGuid *readerGuid, void *writerParameter, void *readerParameter,
    const struct PRESParticipantParameter *parameter, uint32_t writerBit, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The stateless authentication pair, whatever the masks say. */
ORXDllExport int32_t PRESParticipant_assertStatelessMessageEndpoints(struct PRESParticipant *participant,
                                                                     PRESReturnCode_t *failReason,
                                                                     const struct MIGRtpsGuidPrefix *guidPrefix,
                                                                     const struct PRESParticipantParameter *parameter,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The secure volatile key-exchange pair, whatever the masks say; the
 * writer record carries no unicast locator. */
ORXDllExport int32_t PRESParticipant_assertSecureVolatileMessageEndpoints(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, const struct MIGRtpsGuidPrefix *guidPrefix,
    const struct PRESParticipantParameter *parameter, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the monitoring endpoints whose bit is clear in the parameter's
 * vendor mask (not-found is success); every removal is tried, and any
 * other failure (logged) makes the result 0. */
ORXDllExport int32_t PRESParticipant_removeRemoteExternalBuiltinEndpoints(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *guidPrefix,
    const struct PRESParticipantParameter *parameter, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Brings the unicast locators of the remote endpoints of the remote
 * participant at cursor (on the "remoteParticipant" table) in line with
 * its record. 0 (logged) on failure or without a service. */
ORXDllExport int32_t PRESParticipant_updateRemoteEndpointUnicastLocatorsWithCursor(
    struct PRESParticipant *participant, struct VRAKCursor *cursor, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_RemoteBuiltinEndpoints_h */
