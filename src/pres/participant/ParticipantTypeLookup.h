/* The participant's side of its type lookup service: enabling it with the
 * builtin TypeLookup channels the publication/subscription service
 * supplies, dispatching the samples received on those channels, and the
 * request clean-up when a remote participant goes.
 *
 * The service lives in the participant's TypeObject v2 state
 * (TypeObjectV2State.h) and exists only while TypeObject v2 is; it is
 * finalized with the state when the participant's "typeObjectV2" table
 * goes. Until it is enabled, samples of its channels are ignored.
 */
#ifndef pres_participant_ParticipantTypeLookup_h
#define pres_participant_ParticipantTypeLookup_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/topicType/TypeLookupService.h"
#include "pres/topicType/TypeResolution.h"

struct PRESParticipant;
struct VRAKWorker;

ORX_EXTERN_C_BEGIN

/* What the publication/subscription service hands the participant's type
 * lookup service: the outside library's forwarder (null: nothing is sent or
 * answered), the writes, remote-participant state and events of the
 * channels (required), and what a resolved type is handed on to (null: its
 * remote endpoints stay waiting). */
struct PRESParticipantTypeLookupChannels {
    const struct PRESPsServiceBuiltinChannelForwarder *forwarder;
    const struct PRESTypeLookupServiceOps *ops;
    const struct PRESTypeObjectV2ServiceOps *resolutionOps;
};

/* Enables the type lookup service with the participant's own settings:
 * its GUID prefix, its builtin endpoint mask (TypeLookup request bits
 * 0x1000|0x2000, reply bits 0x4000|0x8000), full security (the secure
 * channels), its identity token (the secure channel is used only with a
 * token whose class id is set and not pre-shared-key), and the property
 * "dds.participant.discovery_config.type_lookup_service.request_delay"
 * (a duration; default 2 s; a bad value is logged and the default kept).
 * 0 (logged) without TypeObject v2, when enabled already, or when the
 * service cannot be made; nothing changes then. Runs under the participant
 * exclusive area. */
ORXDllExport int32_t PRESParticipant_enableTypeLookupService(struct PRESParticipant *participant,
                                                             const struct PRESParticipantTypeLookupChannels *channels,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The enabled service, or null. */
ORXDllExport struct PRESPsTypeLookupService *
PRESParticipant_getTypeLookupService(struct PRESParticipant *participant) ORX_NOEXCEPT;

/* A sample received on one of the four TypeLookup channels (by channel
 * name) goes to the service's request or reply entry point; sampleInfo is
 * the outside library's sample information. 1 when the entry point
 * succeeds or the service is not enabled; 0 (logged "FAILED TO DISPATCH")
 * when it fails or the channel is not a TypeLookup one. */
ORXDllExport int32_t PRESParticipant_dispatchTypeLookupSample(struct PRESParticipant *participant, const char *channel,
                                                              const void *ddsSample, const uint8_t *sampleInfo,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A remote participant went: its outstanding requests leave the list.
 * Returns the number removed (0 also without a service). */
ORXDllExport int32_t PRESParticipant_removeTypeLookupRequestsOfRemoteParticipant(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *remotePrefix,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Whether the participant's TypeObject v2 record of identifier is used by
 * a topic that security does not protect (and so may be given to
 * non-secure type-lookup requests). 1 with *usedByNonSecureTopics set; 0
 * (logged) when the participant has no such record. */
ORXDllExport int32_t PRESParticipant_isTypeObjectV2UsedByNonSecureTopics(struct PRESParticipant *participant,
                                                                         int32_t *usedByNonSecureTopics,
                                                                         const DDS_XTypes_TypeIdentifier *identifier,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Tests: whether the request list holds the request (sequenceNumber null:
 * an unsent one), and how many requests it holds (0 without a service). */
ORXDllExport int32_t PRESParticipant_findTypeLookupRequestTestOnly(
    struct PRESParticipant *participant, int32_t operationHash, const struct MIGRtpsGuidPrefix *remotePrefix,
    const DDS_XTypes_TypeIdentifier *typeIdentifier, const struct VRAKSequenceNumber *sequenceNumber) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_getTypeLookupOutstandingRequestCountTestOnly(struct PRESParticipant *participant)
    ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantTypeLookup_h */
