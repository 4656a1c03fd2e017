/* The security status of remote participants as other subsystems read it
 * (the whole MAIN security record, its authentication state, whether it
 * is authenticated), and the participant's side of key revision
 * acknowledgement: the acknowledged secure volatile sequence number of
 * each remote participant, and the activation of the latest key revision
 * once every remote participant acknowledged it.
 *
 * Key revision state of the participant (Participant.h):
 * latestCreatedKeyRevision is the current revision, latestActivatedKeyRevision
 * the active one, requiredKeyRevision (high, low) the acknowledgement that
 * covers the latest key revision message sent on the secure volatile
 * channel (0: none sent).
 *
 * Acknowledged sequence numbers are those a remote secure volatile reader
 * reports as the first it has not received yet (the base of its
 * acknowledgement): the key revision message of sequence number n is
 * acknowledged by a number above n, never by n itself. So
 * requiredKeyRevision holds n + 1, and a participant has acknowledged the
 * revision once its number is not below it (the participant's
 * acknowledgement check compares the same way).
 *
 * The queries use the calling worker's first security cursor and finish it
 * on every path; none takes the participant's exclusive area.
 */
#ifndef pres_participant_RemoteParticipantSecurityStatus_h
#define pres_participant_RemoteParticipantSecurityStatus_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESRemoteParticipantSecurityRW;
struct VRAKSequenceNumber;
struct VRAKWorker;

/* The most key revisions the plug-in is asked to keep. */
#define PRES_PARTICIPANT_KEPT_KEY_REVISIONS_MAX 8

/* A copy of the MAIN security record of prefix into *security, or a
 * cleared record when there is none (handles null, state
 * AUTHENTICATION_UNINITIATED, lastHandshakeResult 1, no credential event).
 * 1 either way; 0 when the cursor cannot start or the record cannot be
 * read (logged; *security then cleared). */
ORXDllExport int32_t PRESParticipant_getRemoteParticipantSecurity(struct PRESParticipant *participant,
                                                                  struct PRESRemoteParticipantSecurityRW *security,
                                                                  const struct MIGRtpsGuidPrefix *prefix,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The authentication state of the MAIN security record of prefix
 * (PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNINITIATED, 0, when there is
 * none or on a failure, logged). */
ORXDllExport int32_t PRESParticipant_getRemoteParticipantIdentityStatus(struct PRESParticipant *participant,
                                                                        const struct MIGRtpsGuidPrefix *prefix,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when the MAIN security record of prefix is AUTHORIZATION_COMPLETED
 * with an identity handle; else 0. */
ORXDllExport int32_t PRESParticipant_isRemoteParticipantAuthenticated(struct PRESParticipant *participant,
                                                                      const struct MIGRtpsGuidPrefix *prefix,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Stores acknowledged as the latest secure volatile sequence number the
 * remote participant prefix acknowledged (its MAIN record, or its
 * PENDING_FOR_REMOVAL record when it has no MAIN one), in both
 * latestAckedSecureVolatileSn and acknowledgedKeyRevision (which the
 * participant's acknowledgement check compares). unused is not read. 1
 * with *failReason (may be null) PRES_RETURN_OK; 0 with
 * PRES_RETURN_NOT_FOUND (no such record, logged at REMOTE level) or
 * PRES_RETURN_ERROR. */
ORXDllExport int32_t PRESParticipant_updateRemoteParticipantSecureVolatileAckState(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, const struct MIGRtpsGuidPrefix *prefix,
    const void *unused, const struct VRAKSequenceNumber *acknowledged, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Asks the plug-in to activate the current key revision; on success it
 * becomes the active one. 1 activated; 0 refused (logged through the
 * plug-ins' log, category "ORX:Crypto"). */
ORXDllExport int32_t PRESParticipant_activateLatestKeyRevision(struct PRESParticipant *participant,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Called when every remote secure volatile reader acknowledged up to
 * acknowledged: when a key revision was sent (requiredKeyRevision not 0),
 * is not active yet, and acknowledged is above its message's sequence
 * number (not below requiredKeyRevision), it is activated and the pending
 * acknowledgement check cancelled. 1 activated
 * or nothing to do; 0 on a failure (logged). Takes no lock: the caller
 * holds the participant's areas. */
ORXDllExport int32_t PRESParticipant_activateLatestKeyRevisionIfFullyAcked(
    struct PRESParticipant *participant, const struct VRAKSequenceNumber *acknowledged,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The number of key revisions the plug-in is asked to keep: 0 without
 * history, 1 without a protected reliable writer, else the history depth
 * up to PRES_PARTICIPANT_KEPT_KEY_REVISIONS_MAX. */
ORXDllExport int32_t PRESParticipant_getKeptKeyRevisionCount(const struct PRESParticipant *participant) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantSecurityStatus_h */
