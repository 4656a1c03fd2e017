/* Security token messages of remote participants: the handlers of the
 * participant crypto tokens (service id 3), key revision tokens (7),
 * identity credential and identity status tokens (9 and 10) and
 * permissions credential tokens (11) that the service's dispatcher hands
 * on, and the sending of the local participant's own credential tokens
 * once a remote participant's key exchange endpoints are matched.
 *
 * A handler acts on the security record of the participant that wrote the
 * sample: a message whose source prefix is not the carrying writer's, or
 * that is addressed to another participant, is dropped (logged, rate
 * limited). The record is the sender's MAIN one or, when it has none, its
 * PENDING_FOR_REMOVAL one; a REAUTHENTICATION record alone is not found.
 * Tokens go to the plug-ins with the record's read-write area held; the
 * handlers change no member of the record themselves.
 *
 * Handlers run on the dispatcher's thread with the calling worker's first
 * security cursor, finished on every path; they take no participant lock.
 * Every failure is a log line and the message is dropped.
 */
#ifndef disc_remoteParticipant_RemoteParticipantTokens_h
#define disc_remoteParticipant_RemoteParticipantTokens_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESParticipantReceivedSecurityMessage;
struct VRAKWorker;

/* Participant crypto tokens: given to the plug-ins for the sender's crypto
 * handle (dropped while it has none). */
ORXDllExport void
PRESParticipant_processParticipantCryptoTokens(struct PRESParticipant *participant,
                                               const struct PRESParticipantReceivedSecurityMessage *message,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Key revision tokens: ignored while key regeneration is disabled and
 * from participants of other vendors (logged as a warning); else given to
 * the plug-ins for the sender's crypto handle (dropped while it has
 * none). */
ORXDllExport void
PRESParticipant_processKeyRevisionInfoTokens(struct PRESParticipant *participant,
                                             const struct PRESParticipantReceivedSecurityMessage *message,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Identity credential (kind 0) or identity status (kind 2) token: given
 * to the plug-ins for the sender's identity handle, then the remote
 * credential event of that kind is posted. Any other kind is refused
 * (logged). */
ORXDllExport void PRESParticipant_processIdentityToken(struct PRESParticipant *participant,
                                                       const struct PRESParticipantReceivedSecurityMessage *message,
                                                       uint32_t kind, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Permissions credential token (kind 3): as the identity token, for the
 * sender's permissions handle. */
ORXDllExport void
PRESParticipant_processPermissionsCredentialToken(struct PRESParticipant *participant,
                                                  const struct PRESParticipantReceivedSecurityMessage *message,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Sends the local token of serviceId (9, 10 or 11) to the remote
 * participant prefix when its sending was put off until the key exchange
 * endpoints are matched: the local credential event that sends it is
 * posted. 1 done or nothing to do (the local prefix; the flag clear); 0
 * when the remote participant has no MAIN security record, serviceId is
 * not a token service, or the post fails (logged). The flag is left as
 * it is here: the write the event makes clears it
 * (PRESParticipant_writeToSecurityChannel), so the token goes out once,
 * and a failed write leaves it for the next match. */
ORXDllExport int32_t PRESParticipant_writeParticipantTokenIfNeeded(struct PRESParticipant *participant,
                                                                   const struct MIGRtpsGuidPrefix *prefix,
                                                                   uint32_t serviceId,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_RemoteParticipantTokens_h */
