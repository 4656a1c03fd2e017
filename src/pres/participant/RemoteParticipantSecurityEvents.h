/* The timed events the security state of a remote participant posts on the
 * event generator of the participant's protocol facade: the
 * authentication time-out (eventListeners[4],
 * PRESParticipant_onCheckAuthenticationInProgressListenerEvent), the
 * security-channel write of a handshake or authentication request message
 * (eventListeners[2], PRESParticipant_onSecurityChannelWriteEvent), and the
 * removals of a remote participant (eventListeners[5]) and of one security
 * record (eventListeners[6]), both due at once.
 *
 * Posting takes no lock of the participant: the generator serializes its
 * events. Every post fails (0, logged) when the participant has no facade
 * generator.
 */
#ifndef pres_participant_RemoteParticipantSecurityEvents_h
#define pres_participant_RemoteParticipantSecurityEvents_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* Posts the authentication time-out of remoteParticipant (a record of the
 * remote participant or the pending-authentication table): due at the
 * participant clock's now plus the authentication request time-out for a
 * re-authentication, else plus the authentication time-out (saturating;
 * an infinite time-out gives the infinite time). The cookie names the
 * security slot (re-authentication or main) and whether the handler may
 * admit the participant unauthenticated. A second post for the same
 * record and slot replaces the first. 1 when posted. */
ORXDllExport int32_t PRESParticipant_postCheckAuthenticationTimeoutEvent(
    struct PRESParticipant *participant, const struct VRAKWeakReference *remoteParticipant,
    int32_t unauthenticatedAllowed, int32_t reauthentication, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Schedules the write of the security message of serviceId held by the
 * security record of slot of remoteParticipant, re-sent every handshake
 * resend period while the write handler says so. Due as soon as possible,
 * except the authentication requests (service ids 2 and 6), which wait the
 * authentication request delay. A pending write for the same service id
 * and record is re-timed and takes the new cookie; stop 1 ends it. 1 when
 * posted. */
ORXDllExport int32_t PRESParticipant_scheduleSecurityChannelWrite(struct PRESParticipant *participant,
                                                                  uint32_t serviceId,
                                                                  const struct VRAKWeakReference *remoteParticipant,
                                                                  int32_t reauthentication, int32_t stop,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts the removal of the remote participant of prefix ("RemoveRemoteParticipant",
 * due at once). 1 when posted. */
ORXDllExport int32_t PRESParticipant_postRemoveRemoteParticipantByPrefixEvent(struct PRESParticipant *participant,
                                                                              const struct MIGRtpsGuidPrefix *prefix,
                                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts the removal of the security record *securityRecord (due at once);
 * on success *securityRecord is made invalid (zeroed). An invalid
 * reference posts nothing and answers 1. */
ORXDllExport int32_t PRESParticipant_postRemoveRemoteParticipantSecurityEvent(struct PRESParticipant *participant,
                                                                              struct VRAKWeakReference *securityRecord,
                                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts the key revision acknowledgement check (cancelled 0) due after
 * delay on the participant's clock, or its cancellation (cancelled 1) due
 * at once; both carry the same identifier, so the cancellation replaces a
 * pending check. 1 posted; 0 without generator, clock or on a refused
 * post (the caller logs). */
ORXDllExport int32_t PRESParticipant_postCheckKeyRevisionAckEvent(struct PRESParticipant *participant,
                                                                  int32_t cancelled, const struct ORXNtpTime *delay,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantSecurityEvents_h */
