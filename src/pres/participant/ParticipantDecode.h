/* Decoding received protected data: a whole RTPS message (RTPS protection)
 * or one secure submessage (submessage protection), through the security
 * plug-in suite of the participant's security block, with the crypto
 * handle of the participant that sent it.
 *
 * Runs on the receive thread that got the data, with that thread's worker;
 * the only shared state it reads is the sender's security record, through
 * a per-worker cursor and a consistent copy of its read-write area.
 */
#ifndef pres_participant_ParticipantDecode_h
#define pres_participant_ParticipantDecode_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKBuffer;
struct VRAKWorker;

/* Secure submessage categories the suite's preprocessing reports. */
#define PRES_SECURE_SUBMESSAGE_CATEGORY_WRITER 1
#define PRES_SECURE_SUBMESSAGE_CATEGORY_READER 2

/* Decodes message from the participant of GUID prefix sender into
 * *decoded (set empty at entry and on any failure). wholeMessage nonzero:
 * an RTPS message; 0: a secure submessage. The sender's crypto handle is
 * the local one when the sender is this participant, else the one of its
 * main security record (or, without one, of its next security record).
 *
 * A sender without record or without crypto handle is refused (logged at
 * remote level), except that a whole message is decoded without a remote
 * handle when the security block's attribute bit 0x10 allows it; such a
 * decode is logged at WARNING, since it accepts data from a participant
 * that was not authorized - through the rate limiter of lines about
 * outside input (any peer can send such messages at line rate: a flood
 * costs a few lines a second, with a count of those left out), so not
 * every decode gets its own line. A secure submessage from such a
 * sender is always refused. 1 on success, 0 on failure (logged). */
ORXDllExport int32_t PRESParticipant_decode(struct PRESParticipant *participant, struct VRAKBuffer *decoded,
                                            const struct VRAKBuffer *message, int32_t wholeMessage,
                                            const struct MIGRtpsGuidPrefix *sender,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantDecode_h */
