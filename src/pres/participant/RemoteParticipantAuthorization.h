/* Authorization of a remote participant whose identity was authenticated,
 * and the access re-check after its announced data changed. Both work on
 * a security record area (RemoteParticipantRecord.h) the caller holds open
 * and report their outcome in its state:
 *   - subject name not in the whitelist:
 *     PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED_SUBJECT_NAME_WHITELIST;
 *   - authenticated identity not the one discovery received (unless
 *     signature validation is disabled):
 *     PRES_REMOTE_PARTICIPANT_AUTHENTICATION_FAILED;
 *   - permissions refused, or the permissions check event not posted:
 *     PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED;
 *   - else PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED.
 * Refusals are reported to the security plug-ins' log ("ORX:Auth", level
 * 3) with the remote and the local GUID prefix, never with a credential.
 *
 * Locking: called with the record's area open; the plug-ins are called
 * with it held. The subject-name whitelist is read under the participant
 * exclusive area, which the caller holds.
 */
#ifndef pres_participant_RemoteParticipantAuthorization_h
#define pres_participant_RemoteParticipantAuthorization_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct ORXNtpTime;
struct PRESParticipant;
struct PRESRemoteParticipantSecurityRW;
struct VRAKWeakReference;
struct VRAKWorker;

/* The longest subject name the authorization reads (longer names are
 * refused). */
#define PRES_REMOTE_PARTICIPANT_SUBJECT_NAME_MAX 65535u

/* 1 when the subject-name whitelist allows the identity: always without a
 * whitelist; with one, the name the plug-ins' getRemoteSubjectName gives
 * must be in it. The name is read into a buffer of its announced length
 * plus one (the terminator), the buffer's size is passed, and a name
 * without terminator within it is refused. */
/* Logs at WARNING when the authentication of prefix, started at
 * *startTime, took longer than the participant's threshold
 * ("dds.participant.logging.time_based_logging.authentication.timeout").
 * Start and now are read from the participant's clock, so a change of the
 * wall clock does not count. Nothing without WARNING logging, with an
 * infinite threshold or no start stamp. */
ORXDllExport void PRESRemoteParticipant_checkAuthenticationTimeBasedLogging(struct PRESParticipant *participant,
                                                                            const struct ORXNtpTime *startTime,
                                                                            const struct MIGRtpsGuidPrefix *prefix,
                                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Whether authentications are timed: WARNING logging is on for the
 * participant and its threshold is finite. */
ORXDllExport int32_t PRESParticipant_isAuthenticationTimed(const struct PRESParticipant *participant) ORX_NOEXCEPT;

ORXDllExport int32_t PRESParticipant_isRemoteSubjectNameWhitelisted(struct PRESParticipant *participant,
                                                                    void *identityHandle,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Authorizes the remote participant of prefix; security->state tells the
 * outcome (see above). participantData and discoverySampleInfo are handed
 * to the plug-ins as they are. On success the permissions and shared
 * secret handles are in the area and the remote credential event of the
 * permissions (kind 3) is posted on the remote credential thread when the
 * participant has one. Always 1. */
ORXDllExport int32_t PRESParticipant_authorizeRemoteParticipant(
    struct PRESParticipant *participant, struct PRESRemoteParticipantSecurityRW *security, const void *participantData,
    const void *discoverySampleInfo, const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Re-checks the access of an authorized remote participant whose data
 * changed; a refusal sets PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED.
 * Always 1. */
ORXDllExport int32_t PRESParticipant_checkUpdatedRemoteParticipantAccess(
    struct PRESParticipant *participant, struct PRESRemoteParticipantSecurityRW *security, const void *participantData,
    const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Formats a security log line with the remote prefix and the local
 * participant's prefix (format: two "%x.%x.%x") into a 256-byte buffer and
 * hands it to the plug-ins' log with category "ORX:Auth". */
ORXDllExport void PRESParticipant_logRemoteSecurityEvent(struct PRESParticipant *participant, int32_t level,
                                                         const char *function, const char *format,
                                                         const struct MIGRtpsGuidPrefix *prefix,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts the remote credential check of kind (PRES_PARTICIPANT_CREDENTIAL_KIND_*)
 * for the security record securityRecord of prefix on the remote credential
 * thread, due at once. 1 when posted, and 1 without posting when the
 * participant has no remote credential thread; 0 (logged) when the post
 * fails. */
ORXDllExport int32_t PRESParticipant_postRemoteCredentialEventWithParams(struct PRESParticipant *participant,
                                                                         const struct MIGRtpsGuidPrefix *prefix,
                                                                         const struct VRAKWeakReference *securityRecord,
                                                                         uint32_t kind,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantAuthorization_h */
