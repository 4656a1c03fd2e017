/* The participant's forwarders to the publication/subscription service:
 * local endpoint creation and deletion through the group's service,
 * remote endpoint assertion, matching, removal and unregistration, the
 * lookup of a service entity and the parameters of a remote endpoint.
 *
 * The service is reached only through its operations record
 * (PRESParticipantServiceOperations, ParticipantEnable.h): its forwards
 * member holds the functions below, filled by the service when it attaches
 * itself to the participant (participant->serviceOperations) or owns a
 * group. A forwarder whose service or function is missing fails (logged)
 * without calling anything. None takes a lock of its own: the service locks
 * what it touches.
 */
#ifndef pres_participant_ParticipantService_h
#define pres_participant_ParticipantService_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct ORXNtpTime;
struct PRESParticipant;
struct PRESParticipantServiceOperations;
struct PRESService;
struct PRESSequenceOctet;
struct PRESTopic;
struct PRESTypePlugin;
struct VRAKExclusiveArea;
struct VRAKSequenceNumber;
struct VRAKWeakReference;
struct VRAKWorker;

/* The service functions the forwarders call; first argument the service
 * (the operations record's service member). */
struct PRESParticipantServiceForwards {
    /* A new local endpoint of group for the topic (its localTopic record's
     * reference and its type plug-in), or null with *failReason set: the
     * arguments of the service's createLocalEndpoint slot (objectId below
     * 256 is a kind byte; property is the service's endpoint settings;
     * peekMask is the reader's second listener mask). */
    void *(*createLocalEndpoint)(void *service, PRESReturnCode_t *failReason, int32_t *groupSettingOut, void *group,
                                 const struct VRAKWeakReference *topicWR, struct PRESTypePlugin *typePlugin,
                                 uint32_t objectId, const void *property, void *listener, int32_t peekMask,
                                 int32_t listenerMask, struct VRAKWorker *worker);
    /* The service's destroyLocalEndpoint slot (unused is not read). */
    int32_t (*destroyLocalEndpoint)(void *service, PRESReturnCode_t *failReason, void *unused, void *endpoint,
                                    struct VRAKWorker *worker);
    /* Asserts the remote endpoint guid from parameter (discovery's
     * publication or subscription parameter of the service). */
    int32_t (*assertRemoteEndpoint)(void *service, PRESReturnCode_t *failReason, const struct MIGRtpsGuid *guid,
                                    const void *parameter, struct VRAKWorker *worker);
    /* As assertRemoteEndpoint, for an endpoint discovery shows to the
     * application; *builtinSampleHeldBack (may be null) says who adds its
     * builtin-topic sample (PRESPsService_assertDiscoveredRemoteEndpoint,
     * PsRemoteEndpoint.h). */
    int32_t (*assertDiscoveredRemoteEndpoint)(void *service, PRESReturnCode_t *failReason,
                                              int32_t *builtinSampleHeldBack, const struct MIGRtpsGuid *guid,
                                              const void *parameter, struct VRAKWorker *worker);
    /* The service's entity of that GUID (groups, readers, writers), or
     * null with *failReason set. */
    void *(*lookupEntity)(void *service, PRESReturnCode_t *failReason, const struct MIGRtpsGuid *guid,
                          struct VRAKWorker *worker);
    int32_t (*isRemoteEndpointMatched)(void *service, const struct MIGRtpsGuid *localEndpoint,
                                       const struct MIGRtpsGuid *remoteEndpoint, struct VRAKWorker *worker);
    int32_t (*removeRemoteEndpoint)(void *service, PRESReturnCode_t *failReason,
                                    const struct MIGRtpsGuid *remoteEndpoint, struct VRAKWorker *worker);
    int32_t (*unregisterRemoteEndpoint)(void *service, PRESReturnCode_t *failReason,
                                        const struct MIGRtpsGuid *remoteEndpoint, struct VRAKWorker *worker);
    int32_t (*unregisterRemoteEndpointsOfRemoteParticipant)(void *service, const struct MIGRtpsGuid *participantGuid,
                                                            void *argument, struct VRAKWorker *worker);
    /* Removes the remote endpoints matching guid: with a zero prefix every
     * endpoint of that object id, else every endpoint of that remote
     * participant (object id 0). */
    int32_t (*removeMatchingRemoteEndpoints)(void *service, const struct MIGRtpsGuid *guid, int32_t first, int32_t flag,
                                             struct VRAKWorker *worker);
    /* Removes every remote endpoint of a topic-type pair (the participant's
     * topicType record), *removedCount set to how many went. */
    int32_t (*removeRemoteEndpointsByTopic)(void *service, PRESReturnCode_t *failReason, int32_t *removedCount,
                                            const struct VRAKWeakReference *topicTypeWR, struct VRAKWorker *worker);
    /* The discovery parameter (a PRESPsSubscriptionParameter or
     * PRESPsPublicationParameter with its own buffers) of the remote
     * endpoint found by endpointWR when it is set, else by endpointGuid;
     * failReason may be null. 1 ok. */
    int32_t (*getRemoteReaderSubscriptionParameter)(void *service, PRESReturnCode_t *failReason, void *parameter,
                                                    const struct VRAKWeakReference *endpointWR,
                                                    const struct MIGRtpsGuid *endpointGuid, struct VRAKWorker *worker);
    int32_t (*getRemoteWriterPublicationParameter)(void *service, PRESReturnCode_t *failReason, void *parameter,
                                                   const struct VRAKWeakReference *endpointWR,
                                                   const struct MIGRtpsGuid *endpointGuid, struct VRAKWorker *worker);
    /* The topic data of an enabled topic (its local topic record) changed;
     * called by PRESTopic_setProperty inside the participant exclusive
     * area. Null: nothing told. */
    int32_t (*notifyOfTopicDataChange)(void *service, const struct VRAKWeakReference *topicTypeWR,
                                       const struct PRESSequenceOctet *topicData, struct VRAKWorker *worker);
    /* A new group (publisher or subscriber) of the service with the
     * caller's arguments (the service's createGroup slot: settings are the
     * service's group settings, ea null the service's area), or null with
     * *failReason set. */
    void *(*createGroup)(void *service, PRESReturnCode_t *failReason, int32_t *autoenableOut, uint32_t groupKind,
                         const void *property, void *listener, int32_t listenerMask, struct VRAKExclusiveArea *ea,
                         struct VRAKWorker *worker);
    /* Destroys a group of the service (reached through the group's own
     * service). */
    int32_t (*destroyGroup)(void *service, PRESReturnCode_t *failReason, void *group, struct VRAKWorker *worker);
    /* ---- service binding (removal of pending-for-removal endpoints) ---- */
    /* Removes the remote endpoints of guid's prefix that wait for removal
     * (service, guid, 0, worker); non-zero on success. */
    int32_t (*removePendingForRemovalRemoteEndpoints)(void *service, const struct MIGRtpsGuid *guid, int32_t flag,
                                                      struct VRAKWorker *worker);
    /* ---- end ---- */
    /* ---- Deferred removal of a remote participant's endpoints ---- */
    /* Stores sn as the pending-removal sequence number of the match (remote
     * reader remoteGuid, local writer localObjectId); *matchRef (may be
     * null) receives the match's weak reference. 1, or 0 with *failReason
     * PRES_RETURN_NOT_FOUND when there is no such match. */
    int32_t (*setRemoteReaderSentSn)(void *service, PRESReturnCode_t *failReason, struct VRAKWeakReference *matchRef,
                                     uint32_t localObjectId, const struct MIGRtpsGuid *remoteGuid,
                                     const struct VRAKSequenceNumber *sn, struct VRAKWorker *worker);
    /* Posts the end of the deferred removal of guid's participant, due
     * after delay, for the match matchRef; 1 when posted. */
    int32_t (*postRemovePendingForRemovalRemoteEndpointsEvent)(void *service, const struct MIGRtpsGuid *guid,
                                                               const struct VRAKWeakReference *matchRef,
                                                               const struct ORXNtpTime *delay,
                                                               struct VRAKWorker *worker);
    /* ---- end ---- */
};

/* A group's first member: the operations record of the service that owns
 * it. */
struct PRESParticipantServiceGroup {
    const struct PRESParticipantServiceOperations *service;
};

/* Creates a local endpoint in group (a record starting with
 * PRESParticipantServiceGroup) for topic through the group's service, with
 * the topic's type plug-in; the other arguments go to the service
 * unchanged. PRES_RETURN_OK and the endpoint, or null (a topic whose type
 * plug-in cannot be had logs "!get type plug-in" and the service is not
 * called). */
ORXDllExport void *PRESParticipant_createLocalEndpoint(struct PRESParticipant *participant,
                                                       PRESReturnCode_t *failReason, int32_t *groupSettingOut,
                                                       void *group, const struct PRESTopic *topic, uint32_t objectId,
                                                       const void *property, void *listener, int32_t peekMask,
                                                       int32_t listenerMask, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Destroys endpoint of group through the group's service; PRES_RETURN_OK
 * on success. participant and unused are not read. */
ORXDllExport int32_t PRESParticipant_destroyLocalEndpoint(struct PRESParticipant *participant,
                                                          PRESReturnCode_t *failReason, void *unused, void *group,
                                                          void *endpoint, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The attached service's assertion of the remote endpoint guid from
 * parameter; *failReason is PRES_RETURN_ERROR until the service sets it. */
ORXDllExport int32_t PRESParticipant_assertRemoteEndpoint(struct PRESParticipant *participant,
                                                          PRESReturnCode_t *failReason, const struct MIGRtpsGuid *guid,
                                                          const void *parameter,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The attached service's assertion of a remote endpoint that discovery
 * shows to the application: as above, and on success
 * *builtinSampleHeldBack (may be null) is 1 when the service's type
 * resolution adds the endpoint's builtin-topic sample, 0 when the caller
 * adds it now. */
ORXDllExport int32_t PRESParticipant_assertDiscoveredRemoteEndpoint(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, int32_t *builtinSampleHeldBack,
    const struct MIGRtpsGuid *guid, const void *parameter, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_isRemoteEndpointMatched(struct PRESParticipant *participant,
                                                             const struct MIGRtpsGuid *localEndpoint,
                                                             const struct MIGRtpsGuid *remoteEndpoint,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* failReason (may be null) is PRES_RETURN_ERROR until the service sets
 * it. */
ORXDllExport int32_t PRESParticipant_removeRemoteEndpoint(struct PRESParticipant *participant,
                                                          PRESReturnCode_t *failReason,
                                                          const struct MIGRtpsGuid *remoteEndpoint,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_unregisterRemoteEndpoint(struct PRESParticipant *participant,
                                                              PRESReturnCode_t *failReason,
                                                              const struct MIGRtpsGuid *remoteEndpoint,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The service is given the GUID {prefix, object id 0}. The
 * publication/subscription service removes and unmatches every endpoint of
 * that remote participant but its participant-level ones (it does not only
 * report success), and refuses a zero prefix. */
ORXDllExport int32_t PRESParticipant_unregisterRemoteEndpointsOfRemoteParticipant(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix, void *argument,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Binds the publication/subscription service's function table to the
 * participant (stored under the participant's exclusive area; the
 * participant never deletes the service). 1 on success; 0 when the area
 * cannot be entered (nothing stored) or left (stored), logged. */
ORXDllExport int32_t PRESParticipant_setService(struct PRESParticipant *participant, const struct PRESService *service,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The service's removal of matching remote endpoints for guid (object id
 * 0: every endpoint of the prefix); first and flag are passed unchanged.
 * The outcome is logged (success at REMOTE level, failure at ERROR level
 * naming the entity kind "DW", "DR" or "DP"). No service bound: 0
 * (logged), nothing called. Takes no participant lock. */
ORXDllExport int32_t PRESParticipant_removeRemoteEndpointsFromService(struct PRESParticipant *participant,
                                                                      const struct MIGRtpsGuid *guid, int32_t first,
                                                                      int32_t flag,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The service's removal of the endpoints of guid's prefix that wait for
 * removal; logged like the removal above. No service bound, or a service
 * without that operation: 0 (logged). */
ORXDllExport int32_t PRESParticipant_removePendingForRemovalRemoteEndpointsFromService(
    struct PRESParticipant *participant, const struct MIGRtpsGuid *guid, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* ---- Deferred removal of a remote participant's endpoints ---- */
/* The service side of removing the remote participant of prefix while the
 * local participant may still have messages outstanding to it (lastSentSn,
 * the sequence number last sent to it): the matches between the local
 * participant configuration writers (the secure one only with
 * authentication) and the remote configuration readers keep lastSentSn as
 * their pending-removal number, every remote endpoint of the prefix goes
 * with the matches with its pending-for-removal readers kept, and the end
 * of the deferred removal is posted due after removalDelay (the
 * configuration reader's acknowledgement past lastSentSn may end it
 * earlier). The event waits for the plain configuration match, or for
 * the secure one when the remote has no plain configuration reader.
 * Without either nothing is kept waiting: the endpoints go at once and
 * nothing is posted. A failure to set the secure match's number returns
 * 0 before any endpoint is removed. A failure on the plain match removes
 * the endpoints at once and returns 0: kept pending, they would wait for
 * an event that is never posted. 1 on success; 0 (logged) when a number
 * could not be set, the endpoints could not be removed or the event not
 * posted. */
ORXDllExport int32_t PRESParticipant_removeRemoteEndpointsWithPendingForRemoval(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
    const struct VRAKSequenceNumber *lastSentSn, const struct ORXNtpTime *removalDelay,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The two steps of PRESParticipant_removeRemoteEndpointsWithPendingForRemoval
 * for a caller with a step of its own between them, taken once nothing can
 * fail on the secure match any more (the graceful removal of a remote
 * participant parks its security state there). The first, with
 * authentication, sets lastSentSn into the secure configuration match and
 * gives its reference in *secureMatch (empty without authentication or
 * without such a match): 1, or 0 (logged) when the number could not be
 * set, nothing else touched. The second takes that reference and does the
 * rest, with the results given above. */
ORXDllExport int32_t PRESParticipant_keepSecureConfigurationSentSn(struct PRESParticipant *participant,
                                                                   const struct MIGRtpsGuidPrefix *prefix,
                                                                   const struct VRAKSequenceNumber *lastSentSn,
                                                                   struct VRAKWeakReference *secureMatch,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_removeRemoteEndpointsBehindSecureMatch(struct PRESParticipant *participant,
                                                                            const struct MIGRtpsGuidPrefix *prefix,
                                                                            const struct VRAKSequenceNumber *lastSentSn,
                                                                            const struct VRAKWeakReference *secureMatch,
                                                                            const struct ORXNtpTime *removalDelay,
                                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* ---- end ---- */
/* "DW" for writer object-id kinds (2, 3, 12 in the low six bits), "DR" for
 * reader kinds (4, 7, 13, 60, 61), "DP" otherwise. */
ORXDllExport const char *PRESParticipant_entityKindText(uint32_t objectId) ORX_NOEXCEPT;
/* Every remote endpoint with this object id: GUID {zero prefix, objectId}. */
ORXDllExport int32_t PRESParticipant_removeRemoteEndpointsWithOid(struct PRESParticipant *participant,
                                                                  uint32_t objectId,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Every remote endpoint of the remote participant: GUID {prefix, 0}. */
ORXDllExport int32_t PRESParticipant_removeRemoteEndpointsOfRemoteParticipant(struct PRESParticipant *participant,
                                                                              const struct MIGRtpsGuidPrefix *prefix,
                                                                              int32_t flag,
                                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The parameters of a remote endpoint: the service's subscription
 * parameter for a reader (object-id kinds 4, 7, 13, 60, 61 in the low six
 * bits), else its publication parameter; 0 (logged) when the query fails.
 * The endpoint is the row of endpointWR, or, when endpointWR is null or
 * unset, the row of endpointGuid. */
ORXDllExport int32_t PRESParticipant_getRemoteEndpointParameter(struct PRESParticipant *participant, void *parameter,
                                                                const struct VRAKWeakReference *endpointWR,
                                                                const struct MIGRtpsGuid *endpointGuid,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 for a reader's object id (see above). */
ORXDllExport int32_t PRESParticipant_isReaderObjectId(uint32_t objectId) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantService_h */
