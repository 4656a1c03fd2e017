/* The checks the local credential thread runs on the participant's own
 * credentials (identity certificate, its revocation, the identity status
 * token, the permissions), the notices they give the application before a
 * credential expires, and the status changes the security plug-ins report.
 *
 * Every answer of the suite's validation other than "valid" (0) counts as
 * invalid: the checks fail closed.
 *
 * The checks run on the local credential thread with its worker; they read
 * the participant's settings and security block, which do not change
 * while the participant is enabled, and the listener and its mask with
 * single-word atomic loads.
 */
#ifndef pres_participant_ParticipantCredentialChecks_h
#define pres_participant_ParticipantCredentialChecks_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* Reasons of the invalid-local-credential notice. */
#define PRES_PARTICIPANT_CREDENTIAL_REASON_IDENTITY_EXPIRING 1u
#define PRES_PARTICIPANT_CREDENTIAL_REASON_IDENTITY_REVOKED 2u
#define PRES_PARTICIPANT_CREDENTIAL_REASON_STATUS_TOKEN_INVALID 3u
#define PRES_PARTICIPANT_CREDENTIAL_REASON_PERMISSIONS_EXPIRING 4u

/* Status kinds the plug-ins report through the two status-change calls. */
#define PRES_PARTICIPANT_AUTH_STATUS_IDENTITY_CREDENTIAL 0
#define PRES_PARTICIPANT_AUTH_STATUS_IDENTITY_CONTEXT 1
#define PRES_PARTICIPANT_AUTH_STATUS_IDENTITY_STATUS_TOKEN 2
#define PRES_PARTICIPANT_ACCESS_STATUS_PERMISSIONS_CREDENTIAL 0

/* When to look at a credential of the given expiration next. Infinite
 * expiration: *rearm 0, *newTime the expiration. Otherwise *rearm 1,
 * *notify 1 when less than advanceNotice is left, and *newTime the start
 * of the notice window (expiration - advanceNotice) when that is after
 * now, else the earlier of now + reminderPeriod and the expiration - and
 * now + reminderPeriod once the expiration is reached. The next time is
 * thus always after now, so a check never re-arms itself at the instant
 * it ran (at the window's start or at the expiration). Always 1. */
ORXDllExport int32_t PRESParticipant_computeNextCredentialNotificationTime(
    struct ORXNtpTime *newTime, int32_t *rearm, int32_t *notify, const struct ORXNtpTime *expiration,
    const struct ORXNtpTime *now, const struct ORXNtpTime *advanceNotice,
    const struct ORXNtpTime *reminderPeriod) ORX_NOEXCEPT;

/* What one run of a local check leaves for its event. */
struct PRESParticipantCredentialCheck {
    struct ORXNtpTime now;
    struct ORXNtpTime newTime; /* when rearm is 1 */
    int32_t rearm;
};

/* The identity check (revocation 0: expiration; 1: the revocation list),
 * the identity-status check and the permissions check. 1 when the check
 * ran through (check->rearm and newTime say when to run it again), 0 when
 * it failed (logged; not re-armed). An invalid credential gives the
 * notice and fails, except an invalid status token, which re-checks after
 * the larger of a fifth of the status update duration and 10 s and
 * propagates the status token each time. */
ORXDllExport int32_t PRESParticipant_checkLocalIdentity(struct PRESParticipant *participant,
                                                        struct PRESParticipantCredentialCheck *check,
                                                        int32_t revocation, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_checkLocalIdentityStatus(struct PRESParticipant *participant,
                                                              struct PRESParticipantCredentialCheck *check,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_checkLocalPermissions(struct PRESParticipant *participant,
                                                           struct PRESParticipantCredentialCheck *check,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The authentication plug-in's status changed (handle not consulted):
 * identity credential and status token post their propagation, the
 * identity context first the revalidation of the remote participants'
 * identities, then its own validation. 0 for another kind, a failed
 * revalidation or a failed post (logged). */
ORXDllExport int32_t PRESParticipant_authOnStatusChanged(struct PRESParticipant *participant, void *handle,
                                                         int32_t statusKind, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The access-control plug-in's status changed: the permissions credential
 * token is propagated. 0 for another kind or a failed post (logged). */
ORXDllExport int32_t PRESParticipant_accessOnStatusChanged(struct PRESParticipant *participant, void *handle,
                                                           int32_t statusKind, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantCredentialChecks_h */
