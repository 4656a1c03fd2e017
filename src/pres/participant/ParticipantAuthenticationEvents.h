/* The participant's timed events about remote participants' security
 * records: the authentication time-out (eventListeners[4]) and the check
 * that every authorized remote participant acknowledged the latest key
 * revision (eventListeners[7]). Both run on the event thread of the
 * participant's protocol facade with that thread's worker, read the records
 * of RemoteParticipantRecord.h through the participant's cursors and reach
 * the remote-participant component through the participant's remote
 * operations (ParticipantEvents.h). Neither re-arms; failures are logged.
 */
#ifndef pres_participant_ParticipantAuthenticationEvents_h
#define pres_participant_ParticipantAuthenticationEvents_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "pres/participant/Participant.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* The cookie of an authentication time-out (offsets 0, 16, 20; all of it
 * identifies the event). */
struct PRESParticipantCheckAuthenticationCookie {
    struct VRAKWeakReference remoteParticipant; /* pending-authentication or remote participant table */
    uint32_t securitySlot;                      /* PRES_PARTICIPANT_SECURITY_SLOT_* */
    uint32_t allowUnauthenticated;
};
#define PRES_PARTICIPANT_CHECK_AUTHENTICATION_IDENTITY_LENGTH 20

/* The cookie of a key-revision acknowledgement check: an identifier of
 * the check (its first 8 bytes, the identity) and the cancelled flag. The
 * cancelling post uses the same identifier with cancelled 1 and fires at
 * once, replacing the pending check's cookie. */
struct PRESParticipantCheckKeyRevisionAckCookie {
    uint64_t identifier;
    uint32_t cancelled;
};
#define PRES_PARTICIPANT_CHECK_KEY_REVISION_ACK_IDENTITY_LENGTH 8

/* The authentication time-out handler. It finds the remote record (in the
 * pending-authentication table when the reference resolves there, else in
 * the remote participant table; gone: logged at remote level) and the
 * security record of the cookie's slot (none: nothing to do), then acts on
 * the security state:
 *   - initialization failed or still in progress: the handshake timed out;
 *     the pending handshake message is dropped, then: for the
 *     re-authentication slot, that security record is removed when the
 *     remote record still names it (the remote participant stays); for the
 *     main slot with allowUnauthenticated, the state becomes
 *     unauthenticated and the remote participant's authorization is
 *     completed (it stays); otherwise the remote participant is removed
 *     (warning);
 *   - authentication completed, unauthenticated or authorization
 *     completed: the pending handshake message is dropped;
 *   - any other state is logged as unexpected.
 * Removals are called with no cursor open. Never re-arms. */
ORXDllExport int32_t PRESParticipant_onCheckAuthenticationInProgressListenerEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The key-revision acknowledgement check. Dropped when cancelled or when
 * the participant is not enabled. Otherwise, under the participant
 * exclusive area, it walks the security table: every record in state
 * authorization completed, with a remote identity, whose acknowledged key
 * revision is below the participant's requiredKeyRevision is dealt with -
 * a pending-for-removal record loses its pending remote endpoints, any
 * other record's remote participant is removed (its record must still
 * exist: a record without one, or whose remote record is gone, ends the
 * walk, logged). After a removal the walk resumes in the removed key's
 * bucket at the first key above it: a record that a failed removal left in
 * place is not dealt with again in the same check. Never re-arms. */
ORXDllExport int32_t PRESParticipant_onCheckKeyRevisionAckListenerEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantAuthenticationEvents_h */
