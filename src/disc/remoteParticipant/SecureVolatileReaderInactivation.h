/* What the participant does when a remote participant's secure volatile
 * message reader became inactive: with unauthenticated participants
 * allowed, its secure matches are unmatched and, when no key exchange with
 * it had completed, it stays as an unauthenticated participant; otherwise
 * it is removed.
 */
#ifndef disc_remoteParticipant_SecureVolatileReaderInactivation_h
#define disc_remoteParticipant_SecureVolatileReaderInactivation_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* For the layer above the participant; takes no lock of the participant.
 * With unauthenticated participants allowed, the service's
 * unmatchSecureRemoteEndpoints slot makes the secure matches with prefix's
 * endpoints incompatible (their loss reported in the matched statuses).
 * When none of them had completed a key exchange the remote participant's
 * main security record becomes AUTHENTICATION_UNAUTHENTICATED and
 * discovery is told through onAfterRemoteParticipantAuthenticated of the
 * participant's config listener. Otherwise (or when unauthenticated
 * participants are not allowed) the participant's "RemoveRemoteParticipant"
 * event is posted for prefix. 1 when downgraded, found absent (or without
 * security record) or its removal posted; 0 (logged) on a failure. Without
 * an attached service there are no matches to unmatch. */
ORXDllExport int32_t PRESParticipant_onAfterRemoteParticipantSecureVolatileReaderInactivated(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_SecureVolatileReaderInactivation_h */
