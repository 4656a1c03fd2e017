/* The first security state of a remote participant: its record in the
 * "remoteParticipantSecurity" table is made when it is asserted (a first
 * authentication, key kind MAIN) or when it asks to authenticate again (a
 * re-authentication, or any record of the pending-authentication table:
 * kind REAUTHENTICATION), and its state computed:
 *
 *   no identity token, or announced security info not matching the local
 *   one:           AUTHENTICATION_UNAUTHENTICATED when unauthenticated
 *                  participants are allowed (never for a
 *                  re-authentication), else AUTHENTICATION_INITIALIZATION_FAILED;
 *   identity validation 1 (failed): the same choice;
 *   validation 4:  AUTHENTICATION_IN_PROGRESS, the handshake message and
 *                  (first authentication) the authentication request
 *                  scheduled for resending;
 *   validation 0 or 5: AUTHENTICATION_COMPLETED, then authorized at once
 *                  (RemoteParticipantAuthorization.h): AUTHORIZATION_COMPLETED
 *                  or one of the refusals;
 *   another result: AUTHENTICATION_INITIALIZATION_FAILED.
 *
 * Every participant that is not admitted unauthenticated gets the
 * authentication time-out posted before anything can refuse it, so a
 * participant without token or with mismatching security info is removed
 * when it runs out (ParticipantAuthenticationEvents.h) instead of staying
 * in the tables; when even that post fails, its removal is posted at once.
 * A new participant (not a re-authentication) whose authorization is
 * refused is removed through the "RemoveRemoteParticipant" event; a
 * refused re-authentication loses its own security record only.
 *
 * Without security plug-ins nothing is made and no plug-in is called: the
 * remote participant is unauthenticated and admitted.
 *
 * Locking: the caller holds the participant exclusive area; the security
 * table is locked through the worker's first (second for a
 * re-authentication) security cursor for the whole run.
 */
#ifndef pres_participant_RemoteParticipantInitialSecurityState_h
#define pres_participant_RemoteParticipantInitialSecurityState_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESRemoteParticipantSecurityView;
struct PRESSequenceProperty;
struct VRAKWorker;

/* The local participant property that lets a remote participant's
 * "dds.participant.trust_plugins.compatibility_mode.version_id" replace
 * the product version handed to identity validation ("true" or "1");
 * without it the announced product version is used as it is. */
#define PRES_PARTICIPANT_ACCEPT_REMOTE_COMPATIBILITY_VERSION_PROPERTY                                                  \
    "dds.participant.trust_plugins.compatibility_mode.accept_remote_version_id"
#define PRES_PARTICIPANT_REMOTE_COMPATIBILITY_VERSION_PROPERTY                                                         \
    "dds.participant.trust_plugins.compatibility_mode.version_id"

/* The product information identity validation is given. */
struct PRESRemoteParticipantProductInfo {
    uint16_t vendorId;
    uint8_t productVersion[4]; /* major, minor, release, revision */
    uint16_t protocolVersion;
    int32_t domainId;
    const char *domainTag; /* or null */
};

/* What is known of the remote participant. */
struct PRESRemoteParticipantSecurityStateRequest {
    const struct MIGRtpsGuidPrefix *prefix;
    int32_t reauthentication;
    int32_t pendingMode; /* the remote participant is in the pending-authentication table */
    /* Its record in the remote participant (or pending-authentication)
     * table, and in pending mode its record in the remote participant
     * table. */
    struct VRAKWeakReference remoteParticipant;
    struct VRAKWeakReference mainRecord;
    const void *participantData;                                  /* handed to the plug-ins */
    const void *identityToken;                                    /* null: none announced */
    const struct PRESRemoteParticipantSecurityView *securityView; /* the announced security info */
    const struct PRESSequenceProperty *properties;                /* the announced property list, or null */
    const void *discoverySampleInfo;                              /* signature and hash of the announcement */
    const void *authRequestToken;                                 /* a received authentication request, or null */
    struct PRESRemoteParticipantProductInfo productInfo;
};

/* Makes the security record and computes its first state (see above).
 * *securityRecord receives the new record, or is made invalid when the
 * record existed already (*alreadyExisted 1: nothing is changed), could
 * not be made, or no plug-ins are installed. Returns the state the record
 * holds (PRES_REMOTE_PARTICIPANT_*); -1 when the table could not be used.
 * Without plug-ins: PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED. */
ORXDllExport int32_t PRESParticipant_getRemoteParticipantInitialSecurityState(
    struct PRESParticipant *participant, struct VRAKWeakReference *securityRecord, int32_t *alreadyExisted,
    const struct PRESRemoteParticipantSecurityStateRequest *request, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Applies the remote property "dds.participant.trust_plugins.compatibility_mode.version_id"
 * ("major.minor.release", each at most 0xFFFF, their low bytes used) to
 * productVersion when the local participant allows it (see above) and
 * the value is longer than four characters; a number that cannot be read
 * leaves its byte. Logged (with prefix) when malformed. */
ORXDllExport void PRESParticipant_applyRemoteCompatibilityVersion(const struct PRESParticipant *participant,
                                                                  uint8_t productVersion[4],
                                                                  const struct PRESSequenceProperty *properties,
                                                                  const struct MIGRtpsGuidPrefix *prefix) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantInitialSecurityState_h */
