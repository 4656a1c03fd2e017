/* The participant's timed events of the security work: the security-channel
 * write, the key-revision broadcast, and the removal of a remote participant or of its security record.
 *
 * The write event is posted on the event thread of the
 * participant's protocol facade with the participant's third event listener
 * (eventListeners[2]: the handler below, parameter the participant).
 *
 * The cookie of a write event is a PRESParticipantSecurityChannelWriteCookie;
 * its first PRES_PARTICIPANT_SECURITY_CHANNEL_WRITE_IDENTITY_LENGTH bytes
 * (message kind and weak reference) identify the event, so a second post for
 * the same remote participant and kind re-times the pending one and replaces
 * its cookie (that is how a write is cancelled: post it again with the
 * cancelled flag set).
 *
 * Writing one message to one remote participant is the remote-participant
 * component's work (its tables hold the security records and the pending
 * handshake messages): it is reached through the participant's
 * remoteOperations record. Without that record, or without its write
 * function, a write event logs and is dropped.
 *
 * Locking: the handler runs on the facade's event thread with that thread's
 * worker; the write function takes the participant exclusive area itself.
 */
#ifndef pres_participant_ParticipantEvents_h
#define pres_participant_ParticipantEvents_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/Participant.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* Security message kinds (service ids) of the security channel. */
#define PRES_SECURITY_SERVICE_AUTH 1
#define PRES_SECURITY_SERVICE_AUTH_REQUEST_VENDOR 2
#define PRES_SECURITY_SERVICE_PARTICIPANT_CRYPTO_TOKENS 3
#define PRES_SECURITY_SERVICE_DATAWRITER_CRYPTO_TOKENS 4
#define PRES_SECURITY_SERVICE_DATAREADER_CRYPTO_TOKENS 5
#define PRES_SECURITY_SERVICE_AUTH_REQUEST 6
#define PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS 7
#define PRES_SECURITY_SERVICE_IDENTITY_CREDENTIAL_TOKEN 9
#define PRES_SECURITY_SERVICE_IDENTITY_STATUS_TOKEN 10
#define PRES_SECURITY_SERVICE_PERMISSIONS_CREDENTIAL_TOKEN 11

/* Which security record of a remote participant a write concerns. */
#define PRES_PARTICIPANT_SECURITY_SLOT_MAIN 0
#define PRES_PARTICIPANT_SECURITY_SLOT_REAUTHENTICATION 1

/* The cookie of a security-channel write event (offsets fixed: 0, 8, 24,
 * 28, 32). resendPeriodSec is the participant's handshake resend period in
 * seconds at the time of the post. */
struct PRESParticipantSecurityChannelWriteCookie {
    uint32_t serviceId;
    uint32_t padding;
    struct VRAKWeakReference remoteParticipant; /* pending-authentication or remote participant table */
    uint32_t securitySlot;                      /* PRES_PARTICIPANT_SECURITY_SLOT_* */
    int32_t resendPeriodSec;
    uint32_t cancelled;
};
#define PRES_PARTICIPANT_SECURITY_CHANNEL_WRITE_IDENTITY_LENGTH 24

/* What the remote-participant component offers the participant's events.
 * writeToSecurityChannel writes one security message of kind serviceId to
 * the remote participant of remoteParticipant (its security record chosen
 * by securitySlot) and returns 1 when that kind is re-sent periodically
 * while the handshake lasts (a pending handshake message; an authentication
 * request while authentication is in progress), else 0 - also when nothing
 * was written or the write failed. */
struct PRESParticipantRemoteOperations {
    int32_t (*writeToSecurityChannel)(struct PRESParticipant *participant,
                                      const struct VRAKWeakReference *remoteParticipant, uint32_t securitySlot,
                                      uint32_t serviceId, struct VRAKWorker *worker);
    /* Removes the remote participant of a GUID prefix with everything it
     * owns; a PRES return code (PRES_RETURN_NOT_FOUND: no such remote).
     * Called under the participant exclusive area with no cursor open. */
    int32_t (*removeRemoteParticipant)(struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
                                       struct VRAKWorker *worker);
    /* Removes one record of the remote participant security table; 1 on
     * success. */
    int32_t (*removeRemoteParticipantSecurityRecord)(struct PRESParticipant *participant,
                                                     const struct VRAKWeakReference *securityRecord,
                                                     struct VRAKWorker *worker);
    /* Creates a new key revision and sends it to the authorized remote
     * participants; 1 on success. */
    int32_t (*createAndSendKeyRevision)(struct PRESParticipant *participant, struct VRAKWorker *worker);
    /* Removes the remote endpoints pending for removal of the participant
     * of guid (its prefix; entity id 0x1C1) from every service; 1 on
     * success. Called with no cursor open. */
    int32_t (*removePendingForRemovalRemoteEndpointsFromService)(struct PRESParticipant *participant,
                                                                 const struct MIGRtpsGuid *guid,
                                                                 struct VRAKWorker *worker);
    /* Builds the remote participant property of a remote participant
     * record's read-write area in the component's own storage of the
     * worker and points *property at it (valid until the worker's next
     * call); 1 on success. */
    int32_t (*copyRemoteParticipantPropertyFromRw)(struct PRESParticipant *participant, const void **property,
                                                   const struct PRESRemoteParticipantRW *remote,
                                                   struct VRAKWorker *worker);
    /* Applies the time-based logging of a remote participant's
     * authentication. */
    void (*checkAuthenticationTimeBasedLogging)(struct PRESParticipant *participant,
                                                const struct PRESRemoteParticipantSecurityRW *security,
                                                const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker);
    /* Completes the authorization of a remote participant that exists
     * already, with the property built above; 1 on success, else 0 with
     * *failReason (PRES_RETURN_NOT_FOUND: it is gone). Called with no
     * cursor open. */
    int32_t (*onAfterExistingRemoteParticipantAuthorized)(struct PRESParticipant *participant,
                                                          PRESReturnCode_t *failReason,
                                                          const struct MIGRtpsGuidPrefix *prefix, const void *property,
                                                          struct VRAKWorker *worker);
    /* The endpoint security attributes and/or the algorithm information
     * (each out may be null) of the built-in endpoint entityId of topic
     * topicName; 1 on success. */
    int32_t (*getEndpointSecurityInfo)(struct PRESParticipant *participant, uint32_t *attributes,
                                       uint32_t *algorithmInfo, const char *topicName, uint32_t entityId,
                                       struct VRAKWorker *worker);
    /* Starts the periodic check of remote participant leases; 1 on
     * success. */
    int32_t (*startPurge)(struct PRESParticipant *participant, struct VRAKWorker *worker);
    /* The security channel's data-holder samples the token propagation
     * fills: a free sample for serviceId (null when none can be had), and
     * the pool the suite fills it from (null: the channel has none). */
    void *(*getSecurityChannelSample)(struct PRESParticipant *participant, uint32_t serviceId,
                                      struct VRAKWorker *worker);
    void *(*getSecurityChannelDataHolderPool)(struct PRESParticipant *participant);
    /* Gives back a sample getSecurityChannelSample lent for serviceId (null:
     * the channel takes nothing back). Called up to the participant's
     * deletion. */
    void (*returnSecurityChannelSample)(struct PRESParticipant *participant, void *sample, uint32_t serviceId,
                                        struct VRAKWorker *worker);
    /* Ignores the remote participant of prefix because the subject-name
     * whitelist no longer allows it (the ignore is lifted when the
     * whitelist changes); 1 on success. Called with no cursor open. */
    int32_t (*ignoreRemoteParticipantBySubjectName)(struct PRESParticipant *participant,
                                                    const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker);
    /* ---- identity token samples of remote participant records ---- */
    /* A security-channel sample holding a copy of token (the announced
     * identity token, a DISCBuiltinDataHolder), kept by the remote
     * participant record and given back through returnSecurityChannelSample
     * with PRES_PARTICIPANT_IDENTITY_TOKEN_SERVICE_ID; null when none can be
     * had. Both slots null: the channel lends no token samples and records
     * hold none. */
    void *(*getIdentityTokenSample)(struct PRESParticipant *participant, const void *token, struct VRAKWorker *worker);
    /* The token a sample of getIdentityTokenSample holds (a
     * DISCBuiltinDataHolder borrowed from the sample, valid while it is
     * held). */
    const void *(*getTokenOfIdentityTokenSample)(struct PRESParticipant *participant, const void *sample);
    /* ---- end ---- */
    /* ---- put-off credential tokens ---- */
    /* Sends the local token of serviceId (9, 10 or 11) to the remote
     * participant of prefix when its sending was put off until the key
     * exchange endpoints are matched; 1 done or nothing to do. Called by
     * the service when a remote secure volatile reader matches the local
     * secure volatile writer. */
    int32_t (*writeParticipantTokenIfNeeded)(struct PRESParticipant *participant,
                                             const struct MIGRtpsGuidPrefix *prefix, uint32_t serviceId,
                                             struct VRAKWorker *worker);
    /* ---- end ---- */
};
/* The service id the identity token samples are lent and given back
 * under. */
#define PRES_PARTICIPANT_IDENTITY_TOKEN_SERVICE_ID 0xFFFFFFFFu

/* The cookie of a security-channel broadcast event: the service id (only
 * PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS is broadcast), which is also
 * its identity. */
struct PRESParticipantSecurityChannelBroadcastCookie {
    uint32_t serviceId;
};
#define PRES_PARTICIPANT_SECURITY_CHANNEL_BROADCAST_IDENTITY_LENGTH 4

/* The cookie of a remote participant removal event: byGuidPrefix 1 names
 * the remote by guidPrefix, 0 by remoteParticipant, a weak reference into
 * the remote participant table. The poster chooses the identity length. */
struct PRESParticipantRemoveRemoteCookie {
    uint32_t byGuidPrefix;
    uint32_t padding;
    union {
        struct MIGRtpsGuidPrefix guidPrefix;
        struct VRAKWeakReference remoteParticipant;
    } remote;
};

/* The cookie of a remote participant security removal event (no
 * identity). */
struct PRESParticipantRemoveRemoteSecurityCookie {
    struct VRAKWeakReference securityRecord; /* in the remote participant security table */
};

/* The name of a security message kind ("dds.sec.auth", ...; "UNKNOWN" for
 * any other id). */
ORXDllExport const char *PRESParticipant_getSecurityServiceName(uint32_t serviceId) ORX_NOEXCEPT;

/* The time a re-sent write fires again: now plus periodSec whole seconds,
 * the fraction of now kept (saturating). 0 (and *next untouched) when
 * periodSec is not positive: such a write is not re-sent, so that a resend
 * period of 0 cannot fire the event without pause on the event thread. */
ORXDllExport int32_t PRESParticipant_computeSecurityChannelResendTime(struct ORXNtpTime *next,
                                                                      const struct ORXNtpTime *now,
                                                                      int32_t periodSec) ORX_NOEXCEPT;

/* The security-channel write handler (an ORXEventListenerOnEventFunction;
 * listener: the participant's eventListeners[2]). A cancelled cookie is
 * dropped without writing. Otherwise it writes through the participant's
 * remote operations and, when the kind is re-sent, re-arms the event at
 * the resend time above with a zero snooze; else it drops it. A positive
 * result with a resend period of 0 drops the event as well. */
ORXDllExport int32_t PRESParticipant_onSecurityChannelWriteEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The remote participant removal handler (listener: eventListeners[5]).
 * Under the participant exclusive area it reads the remote's GUID prefix
 * (from the cookie, or the key of the record the weak reference names;
 * a record that is gone is logged at remote level and nothing else is
 * done) and removes that remote participant through the remote
 * operations; only a failure other than not-found is logged. Never
 * re-arms. */
ORXDllExport int32_t PRESParticipant_onRemoveRemoteParticipantListenerEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The remote participant security removal handler (listener:
 * eventListeners[6]): removes the cookie's security record through the
 * remote operations; a failure is logged at remote level. Never re-arms. */
ORXDllExport int32_t PRESParticipant_onRemoveRemoteParticipantSecurityListenerEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The security-channel broadcast handler (listener: eventListeners[3]).
 * Dropped unless the participant is enabled and has a security channel.
 * For a key revision: when the latest created revision is the latest
 * activated one, it creates and sends a new one (a failure is logged) and
 * drops the event; otherwise it waits for the activation, re-arming one
 * second after now (an infinite now stays infinite). Any other service id
 * is logged at fatal level and dropped. The participant's state, channel
 * and revision numbers are read under the participant exclusive area,
 * where they are written; the key revision is created outside it. */
ORXDllExport int32_t PRESParticipant_onSecurityChannelBroadcastEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantEvents_h */
