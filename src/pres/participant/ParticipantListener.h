/* The participant's listeners: the local-participant configuration listener
 * the discovery plug-in manager installs.
 *
 * The participant calls the configuration listener's operations, each with
 * the listener record itself first:
 *   - onAfterLocalParticipantEnabled once the participant is enabled;
 *   - onAfterLocalParticipantPropertyChanged after a property change took
 *     effect (out cell cleared to 0 before the call);
 *   - onBeforeLocalParticipantShutdown at the first pre-shutdown;
 *   - onAfterLocalParticipantShutdown whenever a shutdown returns, also a
 *     refused or failed one.
 * Their results are not used; a null operation is skipped. The record stays
 * the caller's and must outlive the participant or be replaced first.
 *
 * Locking: the listener is stored under the participant exclusive area, which
 * is also held where the pre-shutdown operation is called.
 */
#ifndef pres_participant_ParticipantListener_h
#define pres_participant_ParticipantListener_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"

ORX_EXTERN_C_BEGIN

struct PRESLocatorQosPolicy;
struct PRESParticipantParameter;
struct VRAKWorker;

struct PRESLocalParticipantConfigListener {
    int32_t (*onAfterLocalParticipantEnabled)(const struct PRESLocalParticipantConfigListener *listener,
                                              const struct MIGRtpsGuid *guid,
                                              const struct PRESParticipantProperty *property,
                                              struct VRAKWorker *worker);
    int32_t (*onAfterLocalParticipantPropertyChanged)(const struct PRESLocalParticipantConfigListener *listener,
                                                      uint64_t *cell, const struct MIGRtpsGuid *guid,
                                                      const struct PRESParticipantProperty *property,
                                                      struct VRAKWorker *worker);
    int32_t (*onBeforeLocalParticipantShutdown)(const struct PRESLocalParticipantConfigListener *listener,
                                                const struct MIGRtpsGuid *guid, struct VRAKWorker *worker);
    int32_t (*onAfterLocalParticipantShutdown)(const struct PRESLocalParticipantConfigListener *listener,
                                               const struct MIGRtpsGuid *guid, struct VRAKWorker *worker);
    void *parameter; /* the installer's */
    /* ---- remote participant removal ---- */
    /* Discovery is told before a remote participant (guid: its prefix and
     * object id 0x1C1) is ignored, and before its record is removed, with
     * the metatraffic locator lists it announced and whether its
     * configuration was received. The ignored operation is called with no
     * table cursor open; the removed one under the participant exclusive
     * area with the "remoteParticipant" table locked (it must not use that
     * table). Results are not used; null operations are skipped. */
    int32_t (*onBeforeRemoteParticipantIgnored)(const struct PRESLocalParticipantConfigListener *listener,
                                                const struct MIGRtpsGuid *guid, struct VRAKWorker *worker);
    int32_t (*onBeforeRemoteParticipantRemoved)(const struct PRESLocalParticipantConfigListener *listener,
                                                const struct MIGRtpsGuid *guid,
                                                const struct PRESLocatorQosPolicy *metatrafficMulticastLocators,
                                                const struct PRESLocatorQosPolicy *metatrafficUnicastLocators,
                                                int32_t configReceived, struct VRAKWorker *worker);
    /* ---- end ---- */
    /* ---- remote participant authentication ---- */
    /* A known remote participant (guid: its prefix and object id 0x1C1)
     * completed authentication and authorization and its builtin endpoints
     * exist; data is its announced data. Non-zero: discovery takes it over;
     * 0: it is removed. Called under the participant exclusive area with no
     * table cursor open. Null: the participant is taken. */
    int32_t (*onAfterRemoteParticipantAuthenticated)(const struct PRESLocalParticipantConfigListener *listener,
                                                     const struct MIGRtpsGuid *guid,
                                                     const struct PRESParticipantParameter *data,
                                                     struct VRAKWorker *worker);
    /* Before the participant configuration writer of a remote participant
     * that authenticated again is removed (writerGuid). Null is skipped. */
    int32_t (*onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved)(
        const struct PRESLocalParticipantConfigListener *listener, const struct MIGRtpsGuid *writerGuid,
        struct VRAKWorker *worker);
    /* ---- end ---- */
};

/* Status bits of the participant listener's mask. */
#define PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS 0x1u
#define PRES_PARTICIPANT_INVALID_LOCAL_CREDENTIAL_STATUS 0x200000u

/* What the local credential checks report. */
struct PRESParticipantInvalidLocalCredentialNotice {
    struct ORXNtpTime expirationTime;
    uint32_t reason;
    const char *message;
};

/* The application's participant listener; the record stays the caller's.
 * topicListener takes the inconsistent-topic status of topics without a
 * listener of their own that takes it. */
struct PRESParticipantListener {
    void (*onInvalidLocalCredential)(struct PRESParticipant *participant,
                                     const struct PRESParticipantInvalidLocalCredentialNotice *notice,
                                     struct VRAKWorker *worker);
    struct PRESTopicListener topicListener;
};

/* Installs the participant listener (null removes it) and its mask. The
 * pointer and the mask are single-word atomic stores, no lock taken.
 * Before enable, or with a null listener, both are stored and nothing else
 * happens. On an enabled participant whose security plug-ins support
 * identity-status validation, the invalid-local-credential bit posts the
 * identity credential, identity status and permissions validations, in
 * this order, on the local credential thread. The inconsistent-topic bit
 * posts the notification that reports every topic with a pending change.
 *
 * 1 means listener and mask are in force. When the plug-ins support
 * identity-status validation but the participant has no local credential
 * thread (its plug-ins do not enable key revisions) and the mask has the
 * invalid-local-credential bit, the checks the bit asks for cannot run:
 * the call logs a warning, stores nothing (listener and mask stay as they
 * were) and returns 0. A failed post returns 0 with listener and mask
 * stored. */
ORXDllExport int32_t PRESParticipant_setListener(struct PRESParticipant *participant,
                                                 const struct PRESParticipantListener *listener, uint32_t mask,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Stores the configuration listener (null removes it) under the participant
 * exclusive area. 0 when the area cannot be entered (logged, nothing
 * stored); a failure to leave it is logged and the result stays 1. */
ORXDllExport int32_t PRESParticipant_setLocalParticipantConfigListener(
    struct PRESParticipant *participant, const struct PRESLocalParticipantConfigListener *listener,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantListener_h */
