/* Posting to the participant's local credential event thread: the
 * validations of the local identity credential, identity status and
 * permissions credential, and the propagation of new tokens.
 *
 * The cookie of a local credential event (its first cookieLength bytes
 * identify it, the thread's cookie length, 24): the weak reference of the
 * token's record (copied only when the action propagates), the kind, the
 * action, then the participant.
 *
 * Locking: posting takes no participant lock; the thread's generator
 * serializes its events.
 */
#ifndef pres_participant_ParticipantCredential_h
#define pres_participant_ParticipantCredential_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/participant/Participant.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* Kinds of local credential events. */
#define PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY 0
#define PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS 2
#define PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS 3
/* Actions of local credential events. */
#define PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE 0
#define PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE 1

struct PRESParticipantLocalCredentialCookie {
    struct VRAKWeakReference token; /* zero unless action is PROPAGATE */
    uint32_t kind;                  /* PRES_PARTICIPANT_CREDENTIAL_KIND_* */
    uint32_t action;                /* PRES_PARTICIPANT_CREDENTIAL_ACTION_* */
    struct PRESParticipant *participant;
};
#define PRES_PARTICIPANT_LOCAL_CREDENTIAL_COOKIE_LENGTH 24
#define PRES_PARTICIPANT_REMOTE_CREDENTIAL_COOKIE_LENGTH 20

/* Posts one local credential event due now on the local credential
 * thread's generator with that thread's listener. 0 without a local
 * credential thread (logged: key revisions are not enabled) or when the
 * post fails (logged). token may be null. */
ORXDllExport int32_t PRESParticipant_postLocalCredentialEvent(struct PRESParticipant *participant, uint32_t kind,
                                                              uint32_t action, const struct VRAKWeakReference *token,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts the identity-status validation on the local credential thread; 1
 * without such a thread (logged at local level: the identity status then
 * stays static). */
ORXDllExport int32_t PRESParticipant_postIdentityStatusValidationEvent(struct PRESParticipant *participant,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantCredential_h */
