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
 * The identity check first asks the subject-name whitelist: a remote
 * identity it no longer allows is reported to the suite's security event
 * log and the remote participant is ignored (not removed: the ignore is
 * lifted when the whitelist changes), followed by a new key revision. For
 * the recently removed remote participants (a cookie
 * without security record) it looks at the removed-identity list, as does
 * either check for a security record that is gone. */
ORXDllExport int32_t PRESParticipant_onInvalidRemoteIdentityByCredentialEvent(
    struct PRESParticipant *participant, const struct PRESParticipantRemoteCredentialCookie *cookie, int32_t *rearm,
    struct ORXNtpTime *newTime, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_onInvalidRemotePermissionsByCredentialEvent(
    struct PRESParticipant *participant, const struct PRESParticipantRemoteCredentialCookie *cookie, int32_t *rearm,
    struct ORXNtpTime *newTime, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when the subject-name whitelist allows the remote identity: always
 * without a whitelist; with one, only when the suite gives the identity's
 * subject name and the whitelist names it (a name that cannot be had is
 * not allowed). */
ORXDllExport int32_t PRESParticipant_isRemoteParticipantSubjectNameAllowed(struct PRESParticipant *participant,
                                                                           void *identityHandle,
                                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Recently removed remote participants --------------------------------- */

/* The identities of the remote participants removed most recently, kept so
 * that a later revocation of one of them still starts a new key revision
 * (it may have kept keys it was given). The oldest entry makes room for a
 * new one. Guarded by its own mutex. */
#define PRES_PARTICIPANT_REMOVED_IDENTITY_CAPACITY 32

struct MIGRtpsGuidPrefix;
struct ORXOsapiSemaphore;

struct PRESParticipantRemovedIdentity {
    uint32_t prefix[3];   /* the GUID prefix */
    void *identityHandle; /* the suite's handle of its identity */
};

struct PRESParticipantRemovedIdentityList {
    struct ORXOsapiSemaphore *mutex;
    int32_t count;
    int32_t next; /* where the next entry goes */
    struct PRESParticipantRemovedIdentity entries[PRES_PARTICIPANT_REMOVED_IDENTITY_CAPACITY];
};

/* Made with the remote credential thread, deleted with the participant
 * (null: nothing). */
ORXDllExport struct PRESParticipantRemovedIdentityList *PRESParticipantRemovedIdentityList_new(void) ORX_NOEXCEPT;
ORXDllExport void
PRESParticipantRemovedIdentityList_delete(struct PRESParticipantRemovedIdentityList *list) ORX_NOEXCEPT;

/* Records a removed remote participant's identity; 0 without a list or
 * when the mutex fails. Called by the removal of a remote participant. */
ORXDllExport int32_t PRESParticipant_addRemovedIdentity(struct PRESParticipant *participant,
                                                        const struct MIGRtpsGuidPrefix *prefix,
                                                        void *identityHandle) ORX_NOEXCEPT;

/* Starts a new key revision when a recently removed remote participant
 * calls for it: with a non-zero prefix when the list holds that prefix;
 * with the zero prefix and validateIdentities set, when the suite's
 * identity validation (general kind) answers anything but valid for one
 * of the listed identities. Always 1 (failures are logged). */
ORXDllExport int32_t PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix, int32_t validateIdentities,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantRemoteCredential_h */
