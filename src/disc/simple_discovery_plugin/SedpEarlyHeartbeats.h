/* HEARTBEATs of a remote participant's publications and subscriptions
 * announcers that arrive before the local detectors are matched with
 * them, kept until the match is made.
 *
 * A remote participant sends its announcement and, a few microseconds
 * later, a HEARTBEAT of each endpoint announcer. The announcement is taken
 * on the event thread, and only then are the remote announcers asserted and
 * matched with the detectors, so the HEARTBEAT finds no reader yet and
 * would be dropped. A writer that answers an empty ACKNACK with nothing
 * then sends its announcements only after its next periodic HEARTBEAT
 * (about a second on). The record below catches those HEARTBEATs (the
 * interpreter hands it the submessages of the announcer-to-detector pairs
 * that no matched row takes), keeps what they said, and once the remote
 * announcers are asserted, the plug-in hands the kept HEARTBEATs to the
 * interpreter again, where the detectors now take and answer them.
 *
 * Bounds: two slots per remote participant (one per announcer) and
 * DISC_SEDP_EARLY_HEARTBEAT_SLOTS in all; a HEARTBEAT of a participant
 * without a slot takes the slot written longest ago.
 *
 * Threads and lifetime: receive threads write slots, the event thread
 * takes them; a spin lock guards the slots (held for a copy only). The
 * record is counted: one use by the plug-in and one per interpreter row,
 * dropped by the row's release, so that a receive thread still in the
 * listener when the plug-in goes finds the record alive.
 *
 * Lifecycle: sedpEarlyNew (plug-in creation) -> sedpEarlyListen (local
 * participant enabled) -> sedpEarlyKeep (receive threads) / sedpEarlyTake
 * and sedpEarlyReplay (event thread, after the remote announcers were
 * asserted) -> sedpEarlyStopListening (local participant deleted) ->
 * sedpEarlyRelease (the plug-in's free).
 */
#ifndef disc_simple_discovery_plugin_SedpEarlyHeartbeats_h
#define disc_simple_discovery_plugin_SedpEarlyHeartbeats_h

#include <stdint.h>

#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Rtps.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

#define DISC_SEDP_EARLY_HEARTBEAT_SLOTS 16

/* What one HEARTBEAT said, with what the interpreter needs to read it
 * again. */
struct DISCSedpEarlyHeartbeat {
    struct MIGRtpsGuidPrefix prefix; /* the sender */
    uint32_t writerId;
    uint32_t readerId; /* as sent: the detector's, or unknown (0) */
    uint16_t version;  /* of the sender's header, major in the high octet */
    uint16_t vendorId;
    uint8_t flags; /* the submessage's flags (endianness, final, liveliness) */
    struct VRAKSequenceNumber first;
    struct VRAKSequenceNumber last;
    uint32_t count;
    uint32_t age; /* the record's write count when written; 0: slot free */
};

struct DISCSedpEarlyHeartbeats {
    struct MIGInterpreterListener listener; /* first member */
    struct MIGInterpreter *interpreter;     /* while listening */
    int32_t uses;                           /* atomic */
    int32_t lock;                           /* spin lock over the slots and writes */
    uint32_t writes;
    int32_t rows; /* interpreter rows asserted (bit per announcer pair) */
    struct DISCSedpEarlyHeartbeat slots[DISC_SEDP_EARLY_HEARTBEAT_SLOTS];
};

#ifdef __cplusplus

struct VRAKWorker;

namespace zeph::disc::detail {

/* A record with the plug-in's use; null when the heap has no room. */
DISCSedpEarlyHeartbeats *sedpEarlyNew() noexcept;
/* Drops the plug-in's use (null: nothing); freed with the last use. */
void sedpEarlyRelease(DISCSedpEarlyHeartbeats *early) noexcept;
/* Asks interpreter for the announcer-to-detector submessages that no
 * matched row takes. false when a row could not be added (the record then
 * keeps the rows it has; nothing else depends on them). */
bool sedpEarlyListen(DISCSedpEarlyHeartbeats *early, MIGInterpreter *interpreter, VRAKWorker *worker) noexcept;
/* Removes the rows again (no row: nothing). */
void sedpEarlyStopListening(DISCSedpEarlyHeartbeats *early, VRAKWorker *worker) noexcept;
/* Keeps the HEARTBEAT the context holds (any other kind, a short body,
 * sequence numbers a HEARTBEAT cannot have or the local participant as
 * the sender: nothing). true when kept. */
bool sedpEarlyKeep(DISCSedpEarlyHeartbeats *early, const MIGInterpreterContext *context) noexcept;
/* Whether a HEARTBEAT of prefix is kept. */
bool sedpEarlyHolds(DISCSedpEarlyHeartbeats *early, const MIGRtpsGuidPrefix &prefix) noexcept;
/* Moves the kept HEARTBEATs of prefix into out (at most two); the count. */
int32_t sedpEarlyTake(DISCSedpEarlyHeartbeats *early, const MIGRtpsGuidPrefix &prefix,
                      DISCSedpEarlyHeartbeat out[2]) noexcept;
/* The RTPS message (header and one HEARTBEAT) that says what hb said, in
 * out (at least SEDP_EARLY_MESSAGE_SIZE octets); its length. */
constexpr int32_t SEDP_EARLY_MESSAGE_SIZE = 20 + 4 + 28;
int32_t sedpEarlyMessage(const DISCSedpEarlyHeartbeat &hb, uint8_t *out) noexcept;
/* Hands the kept HEARTBEATs of prefix to the interpreter on this worker's
 * context; the count handed. */
int32_t sedpEarlyReplay(DISCSedpEarlyHeartbeats *early, const MIGRtpsGuidPrefix &prefix, const ORXNtpTime &now,
                        VRAKWorker *worker) noexcept;

} // namespace zeph::disc::detail

#endif

#endif /* disc_simple_discovery_plugin_SedpEarlyHeartbeats_h */
