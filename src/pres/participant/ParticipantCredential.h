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

#include <stddef.h>
#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/participant/Participant.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESEventThread;
struct VRAKWorker;

/* Kinds of local credential events. */
#define PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY 0
#define PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_CONTEXT 1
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

/* The cookie of a remote credential event (its first 20 bytes identify
 * it): the security record (empty: the recently removed remote
 * participants), the kind, the remote GUID prefix, then the participant. */
struct PRESParticipantRemoteCredentialCookie {
    struct VRAKWeakReference securityRecord;
    uint32_t kind;
    struct MIGRtpsGuidPrefix prefix;
    struct PRESParticipant *participant;
};
#define PRES_PARTICIPANT_REMOTE_CREDENTIAL_COOKIE_LENGTH 20

/* Creates and starts the remote (remote 1) or the local credential event
 * thread: "qSe" + the first five characters of the facade's thread-name
 * text + "####RCr" or "####LCr" (15 characters at most), at the OS layer's
 * priority 0 (remote) or -3 (local, the lowest: mapped to the nice value
 * 19 on Linux), counted among the active facade's objects when the facade
 * is active. 1 also when the thread runs already. On failure (logged) the
 * thread record stays allocated, uninitialized, for deletion to free. */
ORXDllExport int32_t PRESParticipant_createCredentialThread(struct PRESParticipant *participant, int32_t remote,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The handlers of the local and the remote credential thread. Both do
 * nothing unless the participant is enabled and its pre-shutdown has not
 * run. The local handler runs the validation of the cookie's kind
 * (ParticipantCredentialChecks.h) and re-arms it at the time the check
 * gives (never at an infinite time), or sends the token of the cookie's
 * kind to the cookie's remote participant, or to every remote
 * participant (a cookie without reference) through
 * PRESParticipant_propagateTrustedToken. The remote handler runs the remote identity or
 * permissions check (ParticipantRemoteCredential.h) and re-arms it at the
 * credential's expiration. */
ORXDllExport int32_t PRESParticipant_onSecurityLocalCredentialEventListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_onSecurityRemoteCredentialEventListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts one local credential event due now on the local credential
 * thread's generator with that thread's listener. 0 without a local
 * credential thread (logged: key revisions are not enabled) or when the
 * post fails (logged). token may be null. */
ORXDllExport int32_t PRESParticipant_postLocalCredentialEvent(struct PRESParticipant *participant, uint32_t kind,
                                                              uint32_t action, const struct VRAKWeakReference *token,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts cookieBytes (size bytes, at most a cookie) due now on thread (a
 * credential thread) with its listener, described by name. 1 on success,
 * 0 without a started thread or when the post fails (not logged). */
ORXDllExport int32_t PRESParticipant_postCredentialEvent(struct PRESEventThread *thread, const void *cookieBytes,
                                                         size_t size, const char *name) ORX_NOEXCEPT;

/* Walks the remote participants and posts, on the remote credential
 * thread, the validation of each one's identity (its main security
 * record), then one for the recently removed remote participants. 0
 * without a remote credential thread, when the suite does not support
 * identity-status validation, or when a post fails (logged). */
ORXDllExport int32_t PRESParticipant_revalidateRemoteParticipantsSecureIdentityStatus(
    struct PRESParticipant *participant, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Sends the participant's trusted token of serviceId (9 identity
 * credential, 10 identity status, 11 permissions credential) to everyone.
 * *tokenSlot keeps one data-holder sample of the security channel between
 * calls (taken on the first call); the suite fills the token into it. The
 * identity and permissions credential tokens also get their local
 * validation posted. Each remote participant that completed its
 * authorization and whose secure volatile message reader matched the
 * local secure volatile message writer gets a propagation event of its
 * own on the local credential thread; another one gets the token marked
 * pending in its main security record, to be sent once it is authorized.
 * 0 (logged) for another service id (nothing taken), without a channel
 * pool or sample, when the suite fills nothing, when a post fails or the
 * walk stops early. */
ORXDllExport int32_t PRESParticipant_propagateTrustedToken(struct PRESParticipant *participant, void **tokenSlot,
                                                           uint32_t serviceId, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives the security channel back the samples the trusted-token slots keep
 * (identity credential 9, identity status 10, permissions credential 11),
 * each with the service id it was taken for, and empties the slots. Called
 * by PRESParticipant_delete; safe to call again (empty slots are skipped),
 * and a channel without returnSecurityChannelSample leaves the slots as
 * they are. */
ORXDllExport void PRESParticipant_returnTrustedTokenSamples(struct PRESParticipant *participant,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts the identity-status validation on the local credential thread; 1
 * without such a thread (logged at local level: the identity status then
 * stays static). */
ORXDllExport int32_t PRESParticipant_postIdentityStatusValidationEvent(struct PRESParticipant *participant,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantCredential_h */
