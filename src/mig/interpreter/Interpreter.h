/* The RTPS message interpreter (MIGInterpreter): the receive side of the
 * wire protocol for one participant.
 *
 * A receive thread hands each received buffer to MIGInterpreter_parse with
 * its own context (MIGInterpreter_getContext, reset once per buffer). The
 * interpreter splits the buffer into RTPS messages, checks each header,
 * applies the INFO submessages to the context (source, destination,
 * timestamp, reply locators), verifies checksums, has protected content
 * unwrapped by the participant's security decoder, and hands every endpoint
 * submessage to the onSubmessage operation of the listeners registered in
 * the table "listener" for the pair (remote endpoint, local endpoint).
 *
 * Everything parsed here comes from any host on the network: every length,
 * count and offset is checked against the octets received before use, and
 * bad input drops the rest of the message (counted in the statistics and
 * logged at WARNING or lower, those lines sharing the process-wide
 * malformed-input rate limit); nothing is reported to the caller.
 *
 * Sound behaviour where the wire rules alone would be unsafe:
 * - octetsToInlineQos of a DATA kind must lie between the fixed part of the
 *   submessage kind (its minimum length less the 4 octets of extraFlags and
 *   octetsToInlineQos) and the submessage body; otherwise the submessage is
 *   dropped (counted as malformed) and the walk goes on with the next one.
 * - The security decoder is told the capacity left in the decode buffer and
 *   must fail rather than write more; a result longer than the capacity is
 *   a failure.
 * - INFO_SRC may not change the source prefix where protection is in force
 *   (the message or the submessage was decoded, or the property requires
 *   protected messages or submessages): its prefix must equal the message
 *   header's, else the message is dropped.
 * - Protected content inside protected content (a SECURE_RTPS_PREFIX in a
 *   decoded message, a SECURE_PREFIX in a decoded submessage) is dropped, so
 *   decoding never nests.
 * - INFO_REPLY carries 20-octet locators (16-octet address, 32-bit port), as
 *   the generator writes them.
 *
 * Results: operations answer 1 on success and 0 on failure unless a comment
 * says otherwise.
 */
#ifndef mig_interpreter_Interpreter_h
#define mig_interpreter_Interpreter_h

#include <stdint.h>

#include "mig/rtps/Rtps.h"
#include "log/Export.h"
#include "osapi/hash/Hash.h"
#include "osapi/utility/Time.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/table/WeakReference.h"

#define MIG_INTERPRETER_STATE_CREATED 1
#define MIG_INTERPRETER_STATE_SHUT_DOWN 4
#define MIG_INTERPRETER_STATE_FINALIZED 8

/* Size of each of a context's two decode buffers. */
#define MIG_INTERPRETER_DECODE_BUFFER_SIZE 65535
#define MIG_INTERPRETER_LISTENER_STORAGE_SIZE 64
#define MIG_INTERPRETER_LISTENER_TABLE_NAME "listener"

/* Counters of the statistics per id range. */
#define MIG_INTERPRETER_BASIC_ID_COUNT 31
#define MIG_INTERPRETER_SECURE_ID_COUNT 5
#define MIG_INTERPRETER_VENDOR_ID_COUNT 3
/* The statistics' leading words that count every message and submessage:
 * the three per-id ranges and messageCount. */
#define MIG_INTERPRETER_TRAFFIC_COUNT_WORDS                                                                            \
    (MIG_INTERPRETER_BASIC_ID_COUNT + MIG_INTERPRETER_SECURE_ID_COUNT + MIG_INTERPRETER_VENDOR_ID_COUNT + 1)

/* Writers whose endpoint submessages are accepted unprotected when the
 * property requires protected submessages. */
#define MIG_INTERPRETER_OBJECT_ID_SPDP_WRITER_SECURE 0x00010082u
#define MIG_INTERPRETER_OBJECT_ID_SPDP_WRITER 0x000100C2u
#define MIG_INTERPRETER_OBJECT_ID_STATELESS_MESSAGE_WRITER 0x000201C3u
#define MIG_INTERPRETER_OBJECT_ID_VOLATILE_SECURE_WRITER 0xFF0202C3u

ORX_EXTERN_C_BEGIN

struct ORXClock;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKObjectPerWorker;
struct VRAKWorker;
struct ZEPH_Transport_CaptureInfo;
struct MIGInterpreter;
struct MIGInterpreterContext;

/* ---- Security decoder (supplied by the participant's security layer) ---- */

struct MIGInterpreterSecurityDecoder;

/* Decodes in (a whole protected message when wholeMessage is 1, one
 * protected submessage group when 0) into out->pointer, which has room for
 * outCapacity octets, and sets out->length. Non-zero on success. It must
 * fail rather than write more than outCapacity; a length beyond it is taken
 * as a failure. sourceGuidPrefix is the message's current source. */
typedef int32_t (*MIGInterpreterSecurityDecodeFunction)(struct MIGInterpreterSecurityDecoder *decoder,
                                                        struct VRAKBuffer *out, int32_t outCapacity,
                                                        const struct VRAKBuffer *in, int32_t wholeMessage,
                                                        const struct MIGRtpsGuidPrefix *sourceGuidPrefix,
                                                        struct VRAKWorker *worker);

struct MIGInterpreterSecurityDecoder {
    MIGInterpreterSecurityDecodeFunction decode;
    void *userData;
};

/* ---- Property --------------------------------------------------------------------- */

struct MIGInterpreterProperty {
    int32_t reserved1;
    int32_t alignmentCheckEnabled;
    int32_t securityEnabled;
    int32_t isRtpsAxkProtected;
    int32_t isRtpsPskProtected;
    int32_t checksumVerificationEnabled;
    int32_t logDiscoveryMismatch;
    int32_t localParticipantUsesSpdp2;
    int32_t activityContextEnabled;
    int32_t reserved2;
    int32_t reserved3;
    int32_t reserved4;
    int32_t listenerBucketCount;
    int32_t reserved5;
    struct MIGInterpreterSecurityDecoder *securityDecoder;
};

#define MIG_INTERPRETER_PROPERTY_DEFAULT                                                                               \
    {                                                                                                                  \
        0, 1, 0, 0, 0, 0, 1, 0, 0, 32, (int32_t)0xFFFFFFFF, (int32_t)0xFFFFFFFF, 9, 0, NULL                            \
    }

/* ---- Statistics --------------------------------------------------------------------- */

struct MIGInterpreterStatistics {
    uint32_t submessageCount[MIG_INTERPRETER_BASIC_ID_COUNT];        /* ids 0x00-0x1E */
    uint32_t secureSubmessageCount[MIG_INTERPRETER_SECURE_ID_COUNT]; /* ids 0x30-0x34 */
    uint32_t vendorSubmessageCount[MIG_INTERPRETER_VENDOR_ID_COUNT]; /* ids 0x80-0x82 */
    uint32_t messageCount;
    uint32_t invalidMessageLengthCount;
    uint32_t invalidHeaderCount;
    uint32_t unsupportedVersionCount;
    uint32_t malformedSubmessageCount;
    uint32_t ignoredSubmessageCount;
    uint64_t checksumErrorCountChange;
    uint64_t checksumErrorCount;
    struct ORXNtpTime lastChecksumErrorTime; /* invalid {-1, 0xFFFFFFFF} until an error */
};

/* ---- The per-thread context ---------------------------------------------------------- */

struct MIGInterpreterContext {
    uint16_t sourceVersion; /* major in the high octet */
    uint16_t sourceVendorId;
    struct MIGRtpsGuidPrefix sourceGuidPrefix;
    struct MIGRtpsGuidPrefix destinationGuidPrefix;
    uint8_t unicastReplyAddress[16]; /* most significant octet first */
    uint32_t unicastReplyPort;
    uint8_t multicastReplyAddress[16];
    uint32_t multicastReplyPort;
    struct ORXNtpTime timestamp;
    int32_t timestampValid;
    struct ORXNtpTime headerExtensionTimestamp;
    uint32_t messageLength;
    struct ORXOsapiHashStream hashStream;
    uint16_t extraFlags;        /* DATA kinds */
    uint16_t octetsToInlineQos; /* DATA kinds: from submessageBody */
    uint32_t readerId;
    uint32_t writerId;
    uint32_t submessageId;
    int32_t submessageLength;   /* octets of the body from submessageBody on */
    const char *submessageBody; /* past the entity ids (and extraFlags/octetsToInlineQos) */
    uint8_t submessageFlags;    /* bit 0: little-endian body */
    struct MIGRtpsGuidPrefix localGuidPrefix;
    uint32_t localEntityId;               /* of the listener being called */
    struct VRAKCursor *listenerCursor;    /* while a message is parsed */
    struct VRAKBuffer decodedMessage;     /* pointer null unless securityEnabled */
    struct VRAKBuffer decodedSubmessages; /* pointer null unless securityEnabled */
    int32_t insideDecodedSubmessage;
    /* Further state of this implementation. */
    struct MIGInterpreter *interpreter;
    int32_t hashStreamInitialized;
    /* The traffic counts (the statistics' first words) of the messages
     * parsed with this context, written only by the thread of its worker
     * (no locked instruction per submessage); MIGInterpreter_getStat adds
     * them up. The interpreter's list of its contexts links them. */
    uint32_t trafficCounts[MIG_INTERPRETER_TRAFFIC_COUNT_WORDS];
    struct MIGInterpreterContext *nextContext;
    /* Of a context the interpreter made: the row the last look-up of a whole
     * key found (null: none), with its key and the epoch the listener table
     * had before that look-up. While the epoch stays, no row has left the
     * table and the row answers the same key again without a search. */
    const struct MIGInterpreterListenerRecord *lastRow;
    uint32_t lastRowKey[5];
    uint32_t lastRowEpoch;
    /* Of a context the interpreter made: the row the last look-up of a
     * range (a remote endpoint's rows with every local endpoint, for a
     * submessage that names no local one) found under the message's source
     * when the range held that row alone (null: none), with the range's
     * words, the row's local endpoint, and the table's epoch and the
     * interpreter's count of added rows read before that look-up. While both
     * stay, no row has left the table or joined it, so the range still holds
     * that row alone and answers again without a search. */
    const struct MIGInterpreterListenerRecord *lastRangeRow;
    uint32_t lastRangeKey[4];
    uint32_t lastRangeLocalId;
    uint32_t lastRangeEpoch;
    uint32_t lastRangeAdditions;
    /* Of a context the interpreter made: its worker's outermost dispatch
     * cursor, once a parse has had it (both live as long as the worker or
     * the interpreter), and that worker. */
    struct VRAKCursor *dispatchCursor;
    struct VRAKWorker *dispatchWorker;
    /* For the listener called with this context: the records its last call
     * reopened (a reader service's remote-writer and reader rows), which it
     * keeps for its next call and checks itself before use (they name their
     * tables). Zero in a context the interpreter makes; the interpreter
     * neither reads nor resets them. */
    struct VRAKTableKeptRecord listenerRecords[2];
    /* The source address of the datagram being parsed (network order, an
     * IPv4 address in the last four octets) as the transport reported it,
     * and whether it did (0: unknown, the address all zero). Set for every
     * message by the parse; a listener compares it, never trusts a prefix
     * alone. */
    uint8_t sourceAddress[16];
    int32_t sourceAddressKnown;
};

/* ---- Listeners ------------------------------------------------------------------------- */

struct MIGInterpreterListenerStorage {
    uint8_t octets[MIG_INTERPRETER_LISTENER_STORAGE_SIZE];
};

struct MIGInterpreterListener;

/* Called on the parsing thread for each endpoint submessage whose key
 * selects the listener's row. The context holds the submessage (see above);
 * submessageSize is octetsToNextHeader + 4. The result is ignored. */
typedef int32_t (*MIGInterpreterOnSubmessageFunction)(struct MIGInterpreterListener *listener,
                                                      struct MIGInterpreterContext *context,
                                                      const struct ORXNtpTime *receptionTime,
                                                      const struct MIGInterpreterListenerStorage *storage,
                                                      int32_t submessageSize, struct VRAKWorker *worker);

struct MIGInterpreterListener {
    MIGInterpreterOnSubmessageFunction onSubmessage; /* first member */
};

/* Words 0-2: the remote participant's GUID prefix (all zero: any); word 3 the
 * remote endpoint's entity id; word 4 the local endpoint's. */
struct MIGInterpreterListenerKey {
    uint32_t words[5];
};

/* Called once for a row's storage when no row keeps it any more: when the
 * listener table frees the row (after its removal, by itself or with the
 * table, once no parse stands on it), or before
 * MIGInterpreter_assertListenerWithRelease returns when no row took the
 * storage. It may run on the clean-up's thread while the interpreter's area
 * is held: it must enter no area and must not call the interpreter. */
typedef void (*MIGInterpreterStorageReleaseFunction)(struct MIGInterpreter *interpreter,
                                                     const struct MIGInterpreterListenerStorage *storage,
                                                     struct VRAKWorker *worker);

/* The read-only area of a row. */
struct MIGInterpreterListenerRecord {
    struct MIGInterpreterListener *listener;
    struct MIGInterpreterListenerStorage storage;
    MIGInterpreterStorageReleaseFunction release; /* null: none */
};

/* ---- The interpreter ---------------------------------------------------------------------- */

/* Called once the listener table is finalized: (interpreter, parameter, worker). */
typedef void (*MIGInterpreterObjectListenerFunction)(struct MIGInterpreter *interpreter, void *parameter,
                                                     struct VRAKWorker *worker);
struct MIGInterpreterObjectListener {
    MIGInterpreterObjectListenerFunction onFinalized;
    void *parameter;
};

/* The (source GUID prefix, source address) pairs of the messages parsed,
 * as keyed 64-bit tags in an open-addressed array of
 * MIG_INTERPRETER_HEARD_SOURCE_SLOTS words (0: empty). A receive thread
 * notes the pair of every message whose source address a UDP transport
 * reported (shared memory reports a process, which no announced locator
 * names) before any submessage of it is dispatched; a tag is looked for in
 * MIG_INTERPRETER_HEARD_SOURCE_PROBES slots from its home slot and, when
 * absent and none of them is empty, replaces the word in its home slot. So
 * the array is bounded whatever the number of prefixes a peer makes up,
 * and a flood of them can only make a pair be forgotten until its next
 * message. Words are read and written with relaxed atomics: a reader sees a
 * whole tag or the one before it. The seed is drawn when the interpreter
 * is made, so a peer cannot choose prefixes whose tags land on another's. */
#define MIG_INTERPRETER_HEARD_SOURCE_SLOTS 4096
#define MIG_INTERPRETER_HEARD_SOURCE_PROBES 8
struct MIGInterpreterHeardSources {
    uint64_t seed;
    uint64_t slots[MIG_INTERPRETER_HEARD_SOURCE_SLOTS];
};

struct MIGInterpreter {
    int32_t state;
    struct MIGInterpreterObjectListener *objectListener;
    struct VRAKDatabase *database;
    struct MIGRtpsGuidPrefix localGuidPrefix;
    struct MIGInterpreterStatistics statistics;
    struct ORXClock *clock;
    struct MIGInterpreterProperty property;
    struct VRAKCursorPerWorker *registrationCursor;
    struct VRAKCursorPerWorker *dispatchCursor;
    struct VRAKObjectPerWorker *contextKind;
    struct VRAKExclusiveArea *exclusiveArea;
    void *captureManager;
    /* Further state of this implementation. */
    struct VRAKWeakReference table;
    int32_t abandoned; /* a failed creation: freed when its table is finalized */
    /* The contexts made by getContext (their traffic counts), and the spin
     * lock held while the list is changed or walked. A context's counts move
     * into statistics when it is destroyed. */
    struct MIGInterpreterContext *contexts;
    int32_t contextsLock;
    /* Rows added to the listener table, stepped (atomically, with release)
     * once a new row is in it: a look-up that read the count (with acquire)
     * before its search and reads the same count later knows that no row
     * joined since. Wraps. */
    uint32_t listenerAdditions;
    /* The (source GUID prefix, source address) pairs heard: see
     * MIGInterpreter_isSourceHeard. */
    struct MIGInterpreterHeardSources heardSources;
};

/* database, exclusiveArea and worker are required; objectListener (kept by
 * pointer), property (null: defaults), clock and captureManager may be
 * null. */
ORXDllExport struct MIGInterpreter *
MIGInterpreter_new(struct VRAKDatabase *database, struct VRAKExclusiveArea *exclusiveArea,
                   const struct MIGRtpsGuidPrefix *localGuidPrefix, struct MIGInterpreterObjectListener *objectListener,
                   const struct MIGInterpreterProperty *property, struct ORXClock *clock, void *captureManager,
                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the listener table; the interpreter is finalized (state 8, the
 * object listener called) when the database frees it. */
ORXDllExport int32_t MIGInterpreter_shutdown(struct MIGInterpreter *interpreter,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Refused (precondition failure) before the listener table was finalized. */
ORXDllExport void MIGInterpreter_delete(struct MIGInterpreter *interpreter, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void MIGInterpreter_getProperty(const struct MIGInterpreter *interpreter,
                                             struct MIGInterpreterProperty *property) ORX_NOEXCEPT;
/* No lock and no check; the bucket count of the existing table stays. */
ORXDllExport void MIGInterpreter_setProperty(struct MIGInterpreter *interpreter,
                                             const struct MIGInterpreterProperty *property) ORX_NOEXCEPT;
/* The traffic counts (per id and messageCount) are those of statistics plus
 * those of every live context. */
ORXDllExport int32_t MIGInterpreter_getStat(struct MIGInterpreter *interpreter,
                                            struct MIGInterpreterStatistics *statistics, int32_t reset,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The calling worker's context (made on first use), reset to the state of a
 * new buffer when reset is set; null on failure. The context lives as long
 * as the worker, so a receive thread may find it once and reset it per
 * buffer with MIGInterpreter_resetContext. */
ORXDllExport struct MIGInterpreterContext *MIGInterpreter_getContext(struct MIGInterpreter *interpreter, int32_t reset,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Resets a context to the state of a new buffer (what MIGInterpreter_getContext
 * does when reset is set). */
ORXDllExport void MIGInterpreter_resetContext(struct MIGInterpreterContext *context) ORX_NOEXCEPT;
/* Parses a received buffer (one or more RTPS messages). receptionTime is
 * handed to every listener; captureInfo (may be null) describes the
 * sender. */
ORXDllExport void MIGInterpreter_parse(struct MIGInterpreter *interpreter, struct MIGInterpreterContext *context,
                                       const struct VRAKBuffer *buffer, const struct ORXNtpTime *receptionTime,
                                       const struct ZEPH_Transport_CaptureInfo *captureInfo,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when a message whose header named sourceGuidPrefix was heard from
 * address (16 octets, network order, an IPv4 address in the last four) by
 * this interpreter, or, for a null address, from any address; else 0 (also
 * for a null interpreter or prefix). The answer may be 0
 * for a pair heard long ago: the table forgets pairs when it is crowded
 * (see MIGInterpreterHeardSources). Any thread, no lock. */
ORXDllExport int32_t MIGInterpreter_isSourceHeard(const struct MIGInterpreter *interpreter,
                                                  const struct MIGRtpsGuidPrefix *sourceGuidPrefix,
                                                  const uint8_t *address) ORX_NOEXCEPT;
/* Notes that a message naming sourceGuidPrefix was heard from address (the
 * parse does this for every message whose source address a UDP transport
 * reported), and
 * that the prefix was heard at all. Any thread, no lock. */
ORXDllExport void MIGInterpreter_noteHeardSource(struct MIGInterpreter *interpreter,
                                                 const struct MIGRtpsGuidPrefix *sourceGuidPrefix,
                                                 const uint8_t *address) ORX_NOEXCEPT;
/* Where the counts of one remote endpoint (HEARTBEAT at a reader, ACKNACK
 * at a writer) come from: the source address of the first count taken, kept
 * for the endpoint's life. Zero-filled: nothing taken yet. */
struct MIGInterpreterCountSource {
    uint8_t address[16];
    int32_t known;
};

/* A count more than this beyond the last one taken (in 32-bit serial order)
 * is a jump that only the endpoint's known source may make. */
#define MIG_INTERPRETER_COUNT_JUMP_MAX 65536u

/* Whether a count newer than last (in 32-bit serial order) that arrived in
 * the message of context may be taken: 0 when it lies more than
 * MIG_INTERPRETER_COUNT_JUMP_MAX beyond last and its source address is
 * known and differs from the endpoint's (a forged count far ahead would
 * otherwise make every real one after it look old); else 1, and the first
 * count taken with a known source address makes that address the
 * endpoint's. A count whose source the transport did not report is taken
 * as before. */
ORXDllExport int32_t MIGInterpreter_admitCount(struct MIGInterpreterCountSource *source,
                                               const struct MIGInterpreterContext *context, uint32_t last,
                                               uint32_t count) ORX_NOEXCEPT;
/* A sequence number more than this beyond the last one a best-effort
 * reader took from a writer is a jump that only the writer's known source
 * may make. */
#define MIG_INTERPRETER_SEQUENCE_JUMP_MAX 65536u

/* As MIGInterpreter_admitCount for a writer's sequence numbers (their
 * 64-bit images, VRAKSequenceNumber_toBits): 0 when sn lies more than
 * MIG_INTERPRETER_SEQUENCE_JUMP_MAX beyond last and came from a known
 * source address other than the writer's (a forged number far ahead would
 * otherwise make every real sample after it look old), else 1; the first
 * number taken with a known source address makes that address the
 * writer's. */
ORXDllExport int32_t MIGInterpreter_admitSequenceNumber(struct MIGInterpreterCountSource *source,
                                                        const struct MIGInterpreterContext *context, uint64_t last,
                                                        uint64_t sn) ORX_NOEXCEPT;
/* One RTPS message of message->length octets. */
ORXDllExport void MIGInterpreter_parseSingleMessage(struct MIGInterpreter *interpreter,
                                                    struct MIGInterpreterContext *context,
                                                    const struct VRAKBuffer *message,
                                                    const struct ORXNtpTime *receptionTime,
                                                    const struct ZEPH_Transport_CaptureInfo *captureInfo,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The 16 octets after the protocol id: 16 when accepted, 0 when the version
 * is refused (major not 2, or minor 0). */
ORXDllExport int32_t MIGInterpreter_parseHeader(struct MIGInterpreterContext *context, const char *header) ORX_NOEXCEPT;
/* A key asserted again with an equal row succeeds; with another row fails
 * and keeps the first. */
ORXDllExport int32_t MIGInterpreter_assertListener(struct MIGInterpreter *interpreter,
                                                   const struct MIGInterpreterListenerKey *key,
                                                   struct MIGInterpreterListener *listener,
                                                   const struct MIGInterpreterListenerStorage *storage,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* As MIGInterpreter_assertListener, and the row's storage is handed to
 * release (null: none) exactly once: when the listener table frees the row,
 * or before return when no row took the storage (a failure, or a key already
 * holding a row, whose own storage stays). So the storage may keep something
 * that the row owns, such as a use of an area, for as long as a parse may
 * read the row. */
ORXDllExport int32_t MIGInterpreter_assertListenerWithRelease(struct MIGInterpreter *interpreter,
                                                              const struct MIGInterpreterListenerKey *key,
                                                              struct MIGInterpreterListener *listener,
                                                              const struct MIGInterpreterListenerStorage *storage,
                                                              MIGInterpreterStorageReleaseFunction release,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGInterpreter_removeListener(struct MIGInterpreter *interpreter,
                                                   const struct MIGInterpreterListenerKey *key,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The least octetsToNextHeader of the context's submessageId (by
 * sourceVersion for the heartbeats); 0x7FFFFFFF for a non-endpoint id. */
ORXDllExport int32_t MIGInterpreter_getMinimumWriterReaderSubmessageLength(const struct MIGInterpreterContext *context)
    ORX_NOEXCEPT;

extern ORXDllVariable const struct ORXLogMessage MIG_LOG_INTERPRETER_BAD_ALIGNMENT_d[1];
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_INTERPRETER_RECEIVED_sXX[1];
/* "!add %s to MIG\n": a user of the interpreter could not register its listener. */
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_ADD_FAILURE_s[1];

ORX_EXTERN_C_END

#endif /* mig_interpreter_Interpreter_h */
