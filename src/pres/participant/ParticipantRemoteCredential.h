/* The checks the remote credential thread runs on an authenticated remote
 * participant's credentials: its identity and its permissions are
 * validated again when they expire, and a remote participant whose
 * credential became invalid is removed (or, for a record pending for
 * removal, loses its pending endpoints), followed by a new key revision so
 * that it cannot read what is sent from then on.
 *
 * Every answer of the suite's validation other than "valid" (0) counts as
 * invalid: the checks fail closed.
 *
 * They run on the remote credential thread with its worker, through the
 * per-worker cursors of the remote participant security table; removals
 * and key regeneration are called with no cursor open.
 */
#ifndef pres_participant_ParticipantRemoteCredential_h
#define pres_participant_ParticipantRemoteCredential_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESParticipantRemoteCredentialCookie;
struct VRAKWorker;

/* What one run of a remote check leaves for its event: *rearm 1 with
 * *newTime the credential's expiration when that is positive and finite. 1
 * when the check ran through, 0 when it failed (logged).
 *
 * The identity check does not consult the subject-name allow list (not
 * built yet) and, for the recently removed remote participants (a cookie
 * without security record), finds nothing to do until the removed-identity
 * list exists. */
ORXDllExport int32_t PRESParticipant_onInvalidRemoteIdentityByCredentialEvent(
    struct PRESParticipant *participant, const struct PRESParticipantRemoteCredentialCookie *cookie, int32_t *rearm,
    struct ORXNtpTime *newTime, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_onInvalidRemotePermissionsByCredentialEvent(
    struct PRESParticipant *participant, const struct PRESParticipantRemoteCredentialCookie *cookie, int32_t *rearm,
    struct ORXNtpTime *newTime, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantRemoteCredential_h */
