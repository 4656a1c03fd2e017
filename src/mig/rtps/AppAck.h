/* Application acknowledgements (APP_ACK and APP_ACK_CONF).
 *
 * A MIGRtpsAppAck lists, per virtual writer, the intervals of sequence
 * numbers that the application acknowledged, each with optional response
 * data. It exists in two forms behind one iteration interface:
 * - in memory (MIGRtpsAppAck_setFromList): an inline list of
 *   MIGRtpsAppAckPerVirtualWriter records that the sender built;
 * - over a received submessage body (MIGRtpsAppAck_setFromBuffer): entries
 *   are read lazily as the caller iterates, into the one record `current`
 *   (and its `currentInterval`), which each step overwrites.
 *
 * Received bodies are peer bytes: every entry and interval is checked
 * against the octets of the body that remain before it is read, whatever
 * the counts on the wire say, so iteration never reads past the body. An
 * invalid entry logs a warning (MIG_LOG_INVALID_APP_ACK_FAILURE) and ends
 * the iteration (null); get-first starts a new one.
 *
 * Wire form of one APP_ACK entry: virtualGuid (16, big-endian words),
 * intervalCount (16), octetsToNextVirtualWriter (16: octets from after this
 * field to the end of the entry), the intervals, virtualWriterValue (32).
 * An interval: firstSn (8), lastSn (8), flags (16, big-endian: 1 = no
 * response data), response length L (16), L octets padded to 4. APP_ACK_CONF
 * entries are virtualGuid and virtualWriterValue only. All but the GUIDs and
 * the interval flags are in the body's byte order.
 *
 * Records are not locked: one thread iterates one record at a time.
 */
#ifndef mig_rtps_AppAck_h
#define mig_rtps_AppAck_h

#include <stdint.h>

#include "mig/rtps/Rtps.h"
#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "xcdr/stream/Stream.h"

/* Interval flag on the wire: no response data follows the length. */
#define MIG_RTPS_APP_ACK_INTERVAL_FLAG_NO_RESPONSE 0x01u
/* Octets of the fixed part of a received interval and entry. */
#define MIG_RTPS_APP_ACK_INTERVAL_HEADER_SIZE 20u
#define MIG_RTPS_APP_ACK_ENTRY_HEADER_SIZE 20u
#define MIG_RTPS_APP_ACK_CONF_ENTRY_SIZE 20u
/* The smallest octetsToNextVirtualWriter a peer may send. */
#define MIG_RTPS_APP_ACK_OCTETS_TO_NEXT_MIN 16u

ORX_EXTERN_C_BEGIN

struct MIGRtpsAppAck;
struct VRAKWorker;

/* One acknowledged interval: the interval record (its first member is the
 * inline-list link; user data is the response data) and whether response
 * data is present. */
struct MIGRtpsAppAckInterval {
    struct VRAKSequenceNumberInterval interval;
    int32_t hasResponseData;
};

struct MIGRtpsAppAckPerVirtualWriter {
    struct VRAKInlineListNode node; /* in the parent's list, or unlinked */
    struct MIGRtpsGuid virtualGuid;
    uint32_t virtualWriterValue; /* carried, not interpreted */
    struct MIGRtpsAppAck *parent;
    struct ORXCdrStream stream;                   /* received: over the entry's intervals; else zero */
    struct MIGRtpsAppAckInterval currentInterval; /* received: filled by iteration */
    uint16_t intervalCount;                       /* received: read from the entry */
    struct VRAKInlineList *intervals;             /* of MIGRtpsAppAckInterval, or null */
    struct MIGRtpsAppAckInterval *singleInterval; /* or null */
    struct VRAKInlineListNode *iterationNode;     /* in memory: next interval node */
    uint32_t iterationIndex;                      /* intervals returned so far */
};

struct MIGRtpsAppAck {
    int32_t isAppAck;                             /* 1: APP_ACK or in memory; 0: APP_ACK_CONF */
    struct ORXCdrStream stream;                   /* received: over the entries, body order */
    uint32_t virtualWriterCount;                  /* received: the count on the wire */
    struct MIGRtpsAppAckPerVirtualWriter current; /* received: filled by iteration */
    struct VRAKInlineList *virtualWriters;        /* in memory; null when received */
    struct VRAKInlineListNode *iterationNode;     /* in memory: next node */
    uint32_t iterationIndex;                      /* entries returned so far */
    int32_t iterationFailed;                      /* an invalid entry ended the iteration */
};

/* Lays the AppAck over a received APP_ACK body of length octets at *cursor
 * (flags bit 0x01: little-endian). Reads the virtual-writer count, moves
 * *cursor past the body and returns length - 4. A body shorter than the
 * count is malformed: -1, *cursor and the record unchanged. */
ORXDllExport int32_t MIGRtpsAppAck_setFromBuffer(struct MIGRtpsAppAck *appAck, char **cursor, uint32_t length,
                                                 uint8_t flags) ORX_NOEXCEPT;
/* The same for APP_ACK_CONF (isAppAck 0). */
ORXDllExport int32_t MIGRtpsAppAck_setConfFromBuffer(struct MIGRtpsAppAck *appAck, char **cursor, uint32_t length,
                                                     uint8_t flags) ORX_NOEXCEPT;
/* In-memory form over a caller's list of MIGRtpsAppAckPerVirtualWriter. */
ORXDllExport void MIGRtpsAppAck_setFromList(struct MIGRtpsAppAck *appAck, struct VRAKInlineList *list) ORX_NOEXCEPT;
ORXDllExport struct MIGRtpsAppAckPerVirtualWriter *
MIGRtpsAppAck_getFirstVirtualWriter(struct MIGRtpsAppAck *appAck) ORX_NOEXCEPT;
ORXDllExport struct MIGRtpsAppAckPerVirtualWriter *
MIGRtpsAppAck_getNextVirtualWriter(struct MIGRtpsAppAck *appAck) ORX_NOEXCEPT;
/* Sets the record's parent; appends it to the in-memory list when it is in
 * none. 0 when the AppAck has no in-memory list. */
ORXDllExport int32_t MIGRtpsAppAck_assertVirtualWriter(
    struct MIGRtpsAppAck *appAck, struct MIGRtpsAppAckPerVirtualWriter *perVirtualWriter) ORX_NOEXCEPT;
/* The entries the AppAck yields: the list's count, or the wire count. */
ORXDllExport uint32_t MIGRtpsAppAck_getVirtualWriterCount(const struct MIGRtpsAppAck *appAck) ORX_NOEXCEPT;

ORXDllExport void MIGRtpsAppAckPerVirtualWriter_initialize(struct MIGRtpsAppAckPerVirtualWriter *record,
                                                           const struct MIGRtpsGuid *virtualGuid,
                                                           struct VRAKInlineList *intervals,
                                                           struct MIGRtpsAppAckInterval *singleInterval,
                                                           uint32_t value) ORX_NOEXCEPT;
ORXDllExport void
MIGRtpsAppAckPerVirtualWriter_assertToParent(struct MIGRtpsAppAckPerVirtualWriter *record) ORX_NOEXCEPT;
ORXDllExport void
MIGRtpsAppAckPerVirtualWriter_removeFromParent(struct MIGRtpsAppAckPerVirtualWriter *record) ORX_NOEXCEPT;
ORXDllExport struct MIGRtpsAppAckInterval *
MIGRtpsAppAckPerVirtualWriter_getFirstInterval(struct MIGRtpsAppAckPerVirtualWriter *record,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct MIGRtpsAppAckInterval *
MIGRtpsAppAckPerVirtualWriter_getNextInterval(struct MIGRtpsAppAckPerVirtualWriter *record,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Octets of the APP_ACK submessage (header included) that the AppAck takes:
 * 16 + 24 per entry + per interval 20 + its response length rounded up to
 * 4. Entries past an invalid received one are not counted. */
ORXDllExport uint32_t MIGRtpsAppAck_getSerializedSize(struct MIGRtpsAppAck *appAck) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* mig_rtps_AppAck_h */
