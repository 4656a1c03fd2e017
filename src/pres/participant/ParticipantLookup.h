/* Small reads of a participant: its flags, entity instance handles, and
 * topics and entities looked up by name or GUID. The flags read plain
 * fields without a lock; the lookups open one table cursor and finish it
 * before they return. */
#ifndef pres_participant_ParticipantLookup_h
#define pres_participant_ParticipantLookup_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "pres/topicType/TopicTypeTable.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESLocalTopicRW;
struct PRESParticipant;
struct PRESTopic;
struct PRESTypePlugin;
struct VRAKWorker;

ORXDllExport int32_t PRESParticipant_isAuthenticationEnabled(const struct PRESParticipant *participant) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_isKeyRegenerationEnabled(const struct PRESParticipant *participant) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_isParticipantDiscoveryStateless(const struct PRESParticipant *participant)
    ORX_NOEXCEPT;
ORXDllExport int32_t
PRESParticipant_isParticipantDiscoverySampleSignatureDisabled(const struct PRESParticipant *participant) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_areUnauthenticatedParticipantsAllowed(const struct PRESParticipant *participant)
    ORX_NOEXCEPT;
/* The vendor mask when vendor is non-zero, else the standard one. */
ORXDllExport uint32_t PRESParticipant_getBuiltinEndpointMask(const struct PRESParticipant *participant,
                                                             int32_t vendor) ORX_NOEXCEPT;
/* The boolean properties "dds.participant.discovery_config.
 * disable_received_discovery_protection" and (unless the identity token
 * has no class or a pre-shared-key class, then 1) "...disable_secure_
 * participant_discovery"; 0 (logged) when not a boolean. */
ORXDllExport int32_t PRESParticipant_isReceivedDiscoveryProtectionDisabled(struct PRESParticipant *participant,
                                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_isSecureParticipantDiscoveryDisabled(struct PRESParticipant *participant,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The instance handle of an entity of the presentation layer (participant,
 * topic, ...): its GUID's four words, each most significant byte first,
 * length 16, valid. entity's record starts with the state and the GUID. */
ORXDllExport void PRESParticipant_getInstanceHandle(const void *entity,
                                                    struct PRESTopicTypeHandle *handle) ORX_NOEXCEPT;
/* 1 when the GUID has the participant's prefix and is not the
 * participant's own. */
ORXDllExport int32_t PRESParticipant_containsEntity(const struct PRESParticipant *participant,
                                                    const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;
ORXDllExport const struct PRESTypePlugin *
PRESParticipant_getTypePluginFromTopic(struct PRESParticipant *participant, const struct PRESTopic *topic,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The topic record's read-write area of the name (exact name), or null;
 * localTopicWR (optional) receives the record's reference. */
ORXDllExport struct PRESLocalTopicRW *PRESParticipant_lookupTopicOrLocalTopicWR(struct PRESParticipant *participant,
                                                                                struct VRAKWeakReference *localTopicWR,
                                                                                const char *topicName,
                                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The topic of that GUID (kinds 0x0A, 0x3F, 0x4A, 0x8A, 0xCA), as its
 * record's read-write area; other kinds are asked of the attached
 * publication/subscription service's lookupEntity (ParticipantService.h),
 * which sets failReason; without one: null with PRES_RETURN_NOT_FOUND. */
ORXDllExport void *PRESParticipant_lookupEntity(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                const struct MIGRtpsGuid *guid, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_hasTopic(struct PRESParticipant *participant,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when the endpoint or its participant (entity id 0x1C1 of its prefix)
 * is in the "ignoredEntity" table; 0 also when the table cannot be read
 * (logged). */
ORXDllExport int32_t PRESParticipant_isEndpointIgnored(struct PRESParticipant *participant,
                                                       const struct MIGRtpsGuid *guid,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The user object of an entity of the presentation layer (participant,
 * topic, group, reader, writer: records that start alike), or null. */
ORXDllExport void *PRESEntity_getUserObject(const void *entity) ORX_NOEXCEPT;
ORXDllExport void *PRESParticipant_getUserObject(const struct PRESParticipant *participant) ORX_NOEXCEPT;
ORXDllExport void *PRESTopic_getUserObject(const struct PRESTopic *topic) ORX_NOEXCEPT;

/* The topic-type table's services that read local topics. */
ORXDllExport int32_t PRESParticipant_getInstanceHandleFromLocalTopic(struct PRESParticipant *participant,
                                                                     struct PRESTopicTypeHandle *handle,
                                                                     const struct VRAKWeakReference *localTopicWR,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The topic-type reference of the local topic with this GUID (four
 * host-order words); 0 when none. */
ORXDllExport int32_t PRESParticipant_getLocalTopicByGuid(struct PRESParticipant *participant,
                                                         struct VRAKWeakReference *topicTypeWR, const uint32_t guid[4],
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantLookup_h */
