/* The authentication handshake of remote participants, driven by the
 * security messages the publication/subscription service dispatches, and
 * the admission of a remote participant once its authorization completes.
 *
 * PRESParticipant_processHandshake takes one received handshake message
 * (service id 1) and moves the remote participant's authentication one
 * step: duplicates are dropped (or, when answered with a final message,
 * answered again with the same message), the plug-ins' handshake
 * operations give the reply, which goes out through the security channel
 * (a pending reply is re-sent by the participant's security-channel write
 * event until the peer answers, a final message is written once), and a
 * completed authentication is authorized and admitted.
 *
 * Messages come from any host: a message is accepted only when the GUID
 * prefix of its source identity is the prefix of the writer whose sample
 * carried it, so that no participant speaks in another's name. A message
 * addressed to another participant is dropped as well.
 *
 * Locking: each operation enters the participant exclusive area itself
 * (the caller may hold it already) and opens records only through the
 * calling worker's cursors, all finished before it returns; the removal
 * and ignore steps run with no cursor open. Admission enters discovery's
 * tables, below the participant's area: the handshake and the
 * authentication request post it to the participant's event thread, so a
 * completed authentication is admitted shortly after the call returns.
 */
#ifndef disc_remoteParticipant_RemoteParticipantHandshake_h
#define disc_remoteParticipant_RemoteParticipantHandshake_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "pres/security/SampleSignature.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESParticipantParameter;
struct PRESSecurityChannelSampleMetaData;
struct VRAKWorker;

/* One received participant generic message as the dispatcher hands it on:
 * its header (read out of the sample by the forwarder), the sample
 * itself, the hash of the received sample, and the GUID of the writer
 * that carried it (from the sample information). */
struct PRESParticipantReceivedSecurityMessage {
    const struct PRESSecurityChannelSampleMetaData *header;
    const void *sample;
    struct PRESSampleHash hash;
    struct MIGRtpsGuid writerGuid;
};

/* Handles one received handshake message (see above). Every outcome is
 * logged and left in the remote participant's records. */
ORXDllExport void PRESParticipant_processHandshake(struct PRESParticipant *participant,
                                                   const struct PRESParticipantReceivedSecurityMessage *message,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Handles an authentication request (service ids 2 and 6) from a remote
 * participant that completed authentication and has no re-authentication
 * under way: a re-authentication security state is started with the
 * request, and when the plug-ins authorize at once the participant is
 * admitted again (its old endpoints removed, the states exchanged). A
 * repeated request (same sample hash), one from an unknown participant or
 * from one still authenticating changes nothing. */
ORXDllExport void PRESParticipant_processAuthRequest(struct PRESParticipant *participant,
                                                     const struct PRESParticipantReceivedSecurityMessage *message,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when the message may be acted on: the source prefix equals the
 * carrying writer's prefix and the destination prefix is zero or the
 * local participant's. 0 otherwise (logged at remote level). */
ORXDllExport int32_t PRESParticipant_checkReceivedSecurityMessage(
    const struct PRESParticipant *participant, const struct PRESParticipantReceivedSecurityMessage *message,
    const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Makes an authorized remote participant (its record in the remote
 * participant table, or in the pending-authentication table for a new
 * identity of a known participant) a full member: the pending record is
 * carried over (authenticated 1) or dropped (authenticated 0), a
 * re-authentication's security states are exchanged (the old state's
 * record removed through its event) and the participant's old endpoints
 * removed, its lease restarted, its builtin endpoints asserted from data,
 * its participant crypto tokens scheduled, its credential event updated,
 * and discovery told. 1 on success; else 0 with *failReason (may be null):
 * PRES_RETURN_NOT_FOUND when the participant is gone or discovery refused
 * it (then it is removed), else PRES_RETURN_ERROR. Work already done
 * stays done. Called with no cursor open and no exclusive area of the
 * participant held: discovery's tables, which it enters, lie below that
 * area. Listeners, which run inside the area, post it instead
 * (PRESParticipant_postRemoteParticipantAdmission). */
ORXDllExport int32_t PRESParticipant_onAfterExistingRemoteParticipantAuthorized(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, const struct MIGRtpsGuidPrefix *prefix,
    const struct PRESParticipantParameter *data, int32_t authenticated, int32_t reauthentication,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Which operation completed an authorization whose admission is posted:
 * the admission's outcome lines are that operation's. */
#define PRES_ADMISSION_AFTER_HANDSHAKE 0
#define PRES_ADMISSION_AFTER_AUTH_REQUEST 1

/* Posts the admission of the authorized remote participant of prefix
 * (PRESParticipant_onAfterExistingRemoteParticipantAuthorized, authenticated
 * 1) to the participant's event thread, where it runs with no area held:
 * the remote participant's data is read from its record there (pending
 * table first), and the outcome is logged as origin
 * (PRES_ADMISSION_AFTER_*) logs it. A participant shutting down by then
 * drops it; a prefix without a record by then is logged as gone. Any
 * thread, any area held. 1 when posted; 0 (logged) without an event
 * generator or when the post fails: the participant stays authorized but
 * not admitted. */
ORXDllExport int32_t PRESParticipant_postRemoteParticipantAdmission(struct PRESParticipant *participant,
                                                                    const struct MIGRtpsGuidPrefix *prefix,
                                                                    int32_t reauthentication, int32_t origin,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Writes the security message of serviceId the security record of slot
 * (PRES_PARTICIPANT_SECURITY_SLOT_*) of the remote participant record
 * remoteParticipant holds, through the participant's security channel:
 * the handshake message (1) while its resend is enabled, the
 * authentication request (2, 6) while authentication is in progress, the
 * participant crypto tokens (3); or the participant's own credential
 * token (9 identity credential, 10 identity status, 11 permissions
 * credential, the samples the participant's security block keeps), whose
 * put-off flag in the record is cleared once it is written, so that it
 * goes out once. A held message is stamped with its identity once, so
 * that every resend carries the same identity; the crypto tokens, written
 * to one participant after another, are stamped for each write; the
 * credential tokens, which the plug-ins fill whole, never. Returns
 * 1 when the message is to be re-sent later (the handshake message and
 * the request while they last), else 0 - also when nothing was written.
 * The participant's remote operations' writeToSecurityChannel. */
ORXDllExport int32_t PRESParticipant_writeToSecurityChannel(struct PRESParticipant *participant,
                                                            const struct VRAKWeakReference *remoteParticipant,
                                                            uint32_t securitySlot, uint32_t serviceId,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_RemoteParticipantHandshake_h */
