/* The operations of the remote-participant and built-in channel components
 * that the participant core calls when its property changes, when it
 * refreshes its liveliness and when it answers questions about remote
 * participants. Those components install the record in the participant
 * (participant->discoveryHooks) when they attach; until then, and for each
 * operation left null, the core does what it can without them (see each
 * operation's caller).
 *
 * Locking: every operation is called with the locks its caller documents;
 * none may take the participant exclusive area again.
 */
#ifndef pres_participant_ParticipantDiscoveryHooks_h
#define pres_participant_ParticipantDiscoveryHooks_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/LocatorQosPolicy.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* What the discovery snapshot shows of one remote participant. Each
 * pointer may be null (not shown); the strings stay valid until the
 * worker's next call. */
struct PRESRegisteredRemoteParticipantInfo {
    struct MIGRtpsGuidPrefix prefix;
    const char *name;
    const char *roleName;
    const char *partitions; /* at most 256 characters */
    const struct PRESLocatorQosPolicy *unicastLocators;
    const struct PRESLocatorQosPolicy *multicastLocators;
    const char *securityStatus;
};

/* The locator lists a remote participant announced, and its vendor
 * built-in endpoint mask. */
struct PRESParticipantLocatorParameter {
    struct PRESLocatorQosPolicy builtinUnicastLocators;            /* list A */
    struct PRESMulticastLocatorQosPolicy builtinMulticastLocators; /* list B */
    struct PRESLocatorQosPolicy defaultUnicastLocators;            /* list C */
    struct PRESMulticastLocatorQosPolicy defaultMulticastLocators; /* list D */
    uint32_t vendorBuiltinEndpointMask;
};

struct PRESParticipantDiscoveryHooks {
    /* Lifts the ignores the participant's subject-name whitelist caused;
     * 1 ok. Called under the participant exclusive area. */
    int32_t (*removeIgnoredSubjectNames)(struct PRESParticipant *participant, struct VRAKWorker *worker);
    /* Validates again the identities of the remote participants; 1 ok. */
    int32_t (*validateRemoteIdentities)(struct PRESParticipant *participant, struct VRAKWorker *worker);
    /* Removes the remote participants that no longer match the changed
     * property; cell is the out cell the configuration listener was given.
     * 1 ok. */
    int32_t (*removeUnmatchedRemoteParticipants)(struct PRESParticipant *participant, uint64_t *cell,
                                                 struct VRAKWorker *worker);
    /* Writes a manual liveliness update stamped with time on the
     * inter-participant channel (participant->participantChannels[0]):
     * the channel's write with (1, 1, kind 2, empty data). 1 ok. */
    int32_t (*writeLiveliness)(void *channel, const struct ORXNtpTime *time, int32_t first, int32_t second,
                               int32_t kind, struct VRAKWorker *worker);
    /* The service's dispatch of a sample of a built-in channel; the six
     * arguments are handed on unchanged. 1 ok. */
    int32_t (*dispatchBuiltinChannelSample)(struct PRESParticipant *participant, void *a1, void *a2, void *a3, void *a4,
                                            void *a5, void *a6, struct VRAKWorker *worker);
    /* What the discovery snapshot shows of the remote participant of a
     * prefix: PRES_RETURN_OK with *info filled, PRES_RETURN_IGNORED for one
     * not to show, another code on failure. */
    PRESReturnCode_t (*getRegisteredRemoteParticipantInfo)(struct PRESParticipant *participant,
                                                           struct PRESRegisteredRemoteParticipantInfo *info,
                                                           const struct MIGRtpsGuidPrefix *prefix,
                                                           struct VRAKWorker *worker);
    /* The announced locator lists of the remote participant of a prefix;
     * 1 ok. */
    int32_t (*getRemoteParticipantProperty)(struct PRESParticipant *participant,
                                            struct PRESParticipantLocatorParameter *parameter,
                                            const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker);
    /* Whether a built-in endpoint announcement's type is resolved already:
     * 1 ok with *resolved set, 0 on failure. */
    int32_t (*endpointParameterContainsResolvedType)(struct PRESParticipant *participant, int32_t *resolved,
                                                     const void *endpointParameter, struct VRAKWorker *worker);
    /* Whether an endpoint announcement carries TypeInformation, and
     * whether it carries a first-generation TypeObject. */
    int32_t (*endpointParameterHasTypeInformation)(const void *endpointParameter);
    int32_t (*endpointParameterHasTypeObjectV1)(const void *endpointParameter);
    void *parameter; /* the installer's */
    /* ---- automatic liveliness rate ---- */
    /* Tells the inter-participant channel (participant->participantChannels[0])
     * the new automatic liveliness rate of the liveliness-protected
     * (protectedWriters 1) or the other writers; infinite: none left.
     * Called under the participant exclusive area. 1 ok. */
    int32_t (*changeAutomaticLivelinessRate)(void *channel, const struct ORXNtpTime *rate, int32_t protectedWriters,
                                             struct VRAKWorker *worker);
    /* ---- end ---- */
    /* ---- locator ping channel of remote participants ---- */
    /* Registers the remote participant prefix with the locator ping
     * channel (participant->participantChannels[1]); newParameter and
     * oldParameter (null: a new participant) are discovery's participant
     * data. Called by the assertion of a remote participant's builtin
     * endpoints, under the participant exclusive area. 1 ok. Null: the
     * step is skipped. */
    int32_t (*assertLocatorPingRemoteParticipant)(void *channel, const struct MIGRtpsGuidPrefix *prefix,
                                                  const void *newParameter, const void *oldParameter,
                                                  struct VRAKWorker *worker);
    /* Takes the remote participant prefix out of the locator ping channel
     * (participant->participantChannels[1]) with the locator lists its
     * record held (any may be null). Called by the removal of a remote
     * participant, under the participant exclusive area with the
     * "remoteParticipant" table locked. 1 ok. Null: the step is skipped. */
    int32_t (*removeLocatorPingRemoteParticipant)(void *channel, const struct MIGRtpsGuidPrefix *prefix,
                                                  const struct PRESLocatorQosPolicy *metatrafficMulticast,
                                                  const struct PRESLocatorQosPolicy *metatrafficUnicast,
                                                  const struct PRESLocatorQosPolicy *defaultMulticast,
                                                  const struct PRESLocatorQosPolicy *defaultUnicast,
                                                  struct VRAKWorker *worker);
    /* ---- end ---- */
};

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantDiscoveryHooks_h */
