/* The RTPS message generator (MIGGenerator): builds outgoing RTPS messages for
 * one participant and hands them, as lists of gather buffers, to a sender.
 *
 * Use, on any thread, with that thread's worker:
 *
 *     MIGGenerator_beginMessage(g, -1, group, NULL, 0, priority, security, worker);
 *     MIGGenerator_addHeartbeat(g, &readerGuid, writerOid, NULL, MIGGeneratorHeartbeat_in({.flags = 0, .firstSn = &first, .lastSn = &last, .secondFirstSn = *                               NULL, .secondLastSn = NULL, .count = count, .kind = MIG_GENERATOR_HEARTBEAT_KIND_NORMAL}), worker);
 *     MIGGenerator_addData(g, NULL, &readerGuid, writerOid, NULL, &sample, 0, worker);
 *     MIGGenerator_finishMessage(g, worker);
 *
 * Each worker builds in its own MIGGeneratorContext (a per-worker object of
 * the worker factory), so threads never share building state and no lock is
 * taken. Payloads (inline QoS, serialized data, batch sample infos) are never
 * copied: they travel as gather entries that point at the caller's octets,
 * which must stay valid and unchanged until the message is finished (or an
 * adder flushed it). Headers and small submessages are written into the
 * context's scratch buffer. INFO_DST and INFO_TS are written only when the
 * receiver state they set changes.
 *
 * The sender. The generator reaches the network I/O sender through the
 * MIGGeneratorSendPort record below: one operation that reports what a set of
 * destinations accepts (largest message, gather buffers), one that sends a
 * gathered message, and an optional one that tells whether network capture
 * records sent traffic. The network I/O layer supplies a port over
 * ORXNetioSender_queryLeastCommonCapability and ORXNetioSender_send (a
 * destination group is handed to the port, which sends through the group's
 * own sender); tests and benchmarks supply their own.
 *
 * Security. A sending endpoint that uses DDS security passes its
 * MIGGeneratorSecurityProperty to begin; the generator then protects each
 * endpoint submessage, the whole message, or both, through the
 * MIGGeneratorSecurityEncoder of the generator property (a platform
 * interface: the participant's security layer fills it). The encoder is
 * always told how many octets it may write and must fail rather than write
 * more; a length beyond that capacity is treated as a failure.
 *
 * Test aids. Checksum corruption (property "dds.participant.protocol.
 * rtps_corruption_duration") and data taint (writer property
 * "dds.data_writer.cryptography.taint_data") break messages on purpose. Each
 * logs one warning whenever it is switched on (a generator created or given
 * a property with a corruption duration; a security property first used
 * with its taint word set), so that a production system never runs with one
 * unnoticed.
 *
 * Results: operations answer 1 on success and 0 on failure unless a comment
 * says otherwise.
 */
#ifndef mig_generator_Generator_h
#define mig_generator_Generator_h

#include <stdint.h>
#include <string.h>

#include "mig/rtps/AppAck.h"
#include "mig/rtps/Bitmap.h"
#include "mig/rtps/Rtps.h"
#include "mig/rtps/WriterInfoList.h"
#include "log/Export.h"
#include "osapi/hash/Hash.h"
#include "osapi/utility/Time.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

/* ---- Property defaults and fixed sizes ----------------------------------- */
#define MIG_GENERATOR_GATHER_BUFFER_COUNT_MAX_DEFAULT 128
#define MIG_GENERATOR_SCRATCH_BUFFER_SIZE_DEFAULT 8192
/* Scratch octets per gather buffer: the scratch buffer is at least
 * gatherBufferCountMax times this. */
#define MIG_GENERATOR_SCRATCH_PER_GATHER_BUFFER 64
/* Size of each encode buffer of a context. */
#define MIG_GENERATOR_ENCODE_BUFFER_SIZE 66048
/* Largest message sent when a security property protects anything. */
#define MIG_GENERATOR_SECURE_MESSAGE_SIZE_MAX 65536
/* Buffers one submessage may span (fixed part, inline QoS, data, padding). */
#define MIG_GENERATOR_SUBMESSAGE_BUFFER_COUNT_MAX 4
/* rtpsOverhead: the message frame without header extension, and the two
 * bases of the checksummed forms. */
#define MIG_GENERATOR_RTPS_OVERHEAD_BASE 40
#define MIG_GENERATOR_RTPS_OVERHEAD_HEADER_EXTENSION_BASE 44
#define MIG_GENERATOR_RTPS_OVERHEAD_CRC_SUBMESSAGE 52
/* The entity id recorded after an INFO submessage. */
#define MIG_GENERATOR_INFO_OBJECT_ID 0x000001C1u
/* The CRC32 submessage. */
#define MIG_GENERATOR_CRC_SUBMESSAGE_SIZE 12

/* checksumKind. */
#define MIG_GENERATOR_CHECKSUM_KIND_CRC32_SUBMESSAGE 1
#define MIG_GENERATOR_CHECKSUM_KIND_CRC32C 2
#define MIG_GENERATOR_CHECKSUM_KIND_8_OCTETS 3
#define MIG_GENERATOR_CHECKSUM_KIND_MD5 4

/* beginMessage's endianness. */
#define MIG_GENERATOR_ENDIANNESS_DEFAULT (-1)
#define MIG_GENERATOR_ENDIANNESS_BIG 0
#define MIG_GENERATOR_ENDIANNESS_LITTLE 1

/* Kinds of the heartbeat and ack adders. */
#define MIG_GENERATOR_HEARTBEAT_KIND_NORMAL 1
#define MIG_GENERATOR_HEARTBEAT_KIND_BATCH 2
#define MIG_GENERATOR_HEARTBEAT_KIND_SESSION 3
#define MIG_GENERATOR_ACK_KIND_NORMAL 1
#define MIG_GENERATOR_ACK_KIND_BATCH 2
#define MIG_GENERATOR_ACK_KIND_SESSION 3

/* The status word of the context writers. */
#define MIG_GENERATOR_STATUS_OK 0
#define MIG_GENERATOR_STATUS_FRAGMENT 1     /* set by the DATA_FRAG writer at its start */
#define MIG_GENERATOR_STATUS_NO_SPACE 2     /* did not fit: flush and retry */
#define MIG_GENERATOR_STATUS_FLUSH_FAILED 3 /* written, but the flush after it failed */

/* Writer object ids of the participant discovery writers (their DATA
 * failure has its own log). */
#define MIG_GENERATOR_OBJECT_ID_SPDP_WRITER 0x000100C2u
#define MIG_GENERATOR_OBJECT_ID_SPDP_WRITER_SECURE 0x00010082u
#define MIG_GENERATOR_OBJECT_ID_SPDP_WRITER_RELIABLE 0x00010182u

ORX_EXTERN_C_BEGIN

struct ORXClock;
struct VRAKInlineList;
struct VRAKWorker;
struct VRAKWorkerFactory;
struct VRAKObjectPerWorker;
struct MIGGenerator;
struct MIGGeneratorContext;

/* ---- The sender port --------------------------------------------------------- */

/* What the sender hands to network capture with a message (zeroed unless
 * capture records sent traffic). Each description is a count and buffers. */
struct MIGGeneratorCaptureInfo {
    void *captureManager;
    int32_t sentCount; /* the buffers being sent */
    const struct VRAKBuffer *sent;
    int32_t encodedCount; /* processed submessages, when not what is sent; else 0 */
    const struct VRAKBuffer *encoded;
    int32_t plainCount; /* the gather list, when not what is sent; else 0 */
    const struct VRAKBuffer *plain;
};

struct MIGGeneratorSendPort;

/* The largest message and the gather buffers every destination accepts.
 * destinationGroup, when not null, replaces destinations and count. */
typedef int32_t (*MIGGeneratorQueryCapabilityFunction)(struct MIGGeneratorSendPort *port, int32_t *messageSizeMaxOut,
                                                       int32_t *gatherBufferCountOut, void *destinationGroup,
                                                       const void *destinations, int32_t destinationCount,
                                                       struct VRAKWorker *worker);
/* Sends one message of bufferCount gather buffers; 1 when sent. */
typedef int32_t (*MIGGeneratorSendFunction)(struct MIGGeneratorSendPort *port, void *destinationGroup,
                                            const void *destinations, int32_t destinationCount,
                                            const struct VRAKBuffer *buffers, int32_t bufferCount,
                                            int32_t transportPriority,
                                            const struct MIGGeneratorCaptureInfo *captureInfo,
                                            struct VRAKWorker *worker);
/* Non-zero when capture is enabled, the manager runs and records sent
 * traffic. */
typedef int32_t (*MIGGeneratorCapturesSentFunction)(struct MIGGeneratorSendPort *port, void *captureManager);

/* What a set of destinations accepts, as the port's query reports it: a
 * writer that keeps it with its destinations (and asks again when they
 * change) hands it to MIGGenerator_beginMessageContext. */
struct MIGGeneratorCapability {
    int32_t messageSizeMax;
    int32_t gatherBufferCountMax;
};

struct MIGGeneratorSendPort {
    MIGGeneratorQueryCapabilityFunction queryLeastCommonCapability;
    MIGGeneratorSendFunction send;
    MIGGeneratorCapturesSentFunction capturesSent; /* may be null: no capture */
    void *userData;
};

/* ---- Security -------------------------------------------------- */

/* A remote endpoint's handle in one list of a security property. */
struct MIGGeneratorSecurityNode {
    struct VRAKInlineListNode node; /* node.inlineList is the owner; first member */
    void *handle;                   /* the encoder's handle; null: never listed */
};

/* The part of the owner's record of one remote endpoint that the generator
 * uses. submessageNode and messageNode (the owner's, may be null) are listed
 * in the property's endpoint lists. A node is in one list at a time, so the
 * directed lists use the record's own second pair of nodes, which carry the
 * same handles; zero them before first use. */
struct MIGGeneratorSecurityRemoteEndpoint {
    struct MIGGeneratorSecurityNode *submessageNode;
    struct MIGGeneratorSecurityNode *messageNode;
    struct MIGGeneratorSecurityNode directedSubmessageNode;
    struct MIGGeneratorSecurityNode directedMessageNode;
};

/* One per sending endpoint; the endpoint owns it and serializes every call
 * that touches it (the generator takes no lock). */
struct MIGGeneratorSecurityProperty {
    int32_t protectSubmessages;
    int32_t protectMessageWithReceiverMacs;
    int32_t messageProtectionKind; /* non-zero: whole-message protection; handed to the encoder */
    int32_t taintData;             /* "dds.data_writer.cryptography.taint_data" (test aid) */
    void *localHandle;
    struct VRAKInlineList submessageEndpoints;
    struct VRAKInlineList messageEndpoints;
    struct VRAKInlineList directedSubmessageEndpoints;
    struct VRAKInlineList directedMessageEndpoints;
    int32_t taintWarningLogged; /* the generator's: the taint warning was given since taintData was set */
};

/* The generator's per-message view of a security property. */
struct MIGGeneratorContextSecurityState {
    struct VRAKInlineList *directedSubmessageList;
    struct VRAKInlineList *directedMessageList;
    int32_t sentToAll; /* an INFO_DST without remote endpoint was asked for */
};

struct MIGGeneratorSecurityEncoder;

/* Encodes one submessage (receiverIndex null) or a whole message.
 * out->pointer is where to write; outCapacity the octets that may be written
 * there; the encoder sets out->length to the octets written (a submessage:
 * 0 leaves it unencoded). It must fail (return 0) rather than write more
 * than outCapacity. A whole message: *receiverIndex is the first receiver of
 * remoteHandles not yet served, which the encoder advances past the ones
 * this encoding serves. remoteHandles holds MIGGeneratorSecurityNode. */
typedef int32_t (*MIGGeneratorSecurityEncodeFunction)(struct MIGGeneratorSecurityEncoder *encoder,
                                                      struct VRAKBuffer *out, int32_t outCapacity,
                                                      int32_t *receiverIndex, const struct VRAKBuffer *buffers,
                                                      int32_t bufferCount, uint32_t objectId, void *localHandle,
                                                      struct VRAKInlineList *remoteHandles,
                                                      int32_t messageProtectionKind, struct VRAKWorker *worker);

struct MIGGeneratorSecurityEncoder {
    MIGGeneratorSecurityEncodeFunction encode;
    void *userData;
};

/* Zeroes the property and initialises its four lists. */
ORXDllExport void MIGGeneratorSecurityProperty_initialize(struct MIGGeneratorSecurityProperty *property) ORX_NOEXCEPT;
/* Lists the endpoint's submessage and message nodes (each when it exists,
 * has a handle and is in no list). */
ORXDllExport void MIGGeneratorSecurityProperty_assertRemoteEndpoint(
    struct MIGGeneratorSecurityProperty *property,
    struct MIGGeneratorSecurityRemoteEndpoint *remoteEndpoint) ORX_NOEXCEPT;
/* Unlists the endpoint's nodes (and its directed nodes) from this property's
 * lists; nodes of other lists are left alone. */
ORXDllExport void MIGGeneratorSecurityProperty_removeRemoteEndpoint(
    struct MIGGeneratorSecurityProperty *property,
    struct MIGGeneratorSecurityRemoteEndpoint *remoteEndpoint) ORX_NOEXCEPT;
ORXDllExport void MIGGeneratorContextSecurityState_removeDirectedInterceptorHandles(
    struct MIGGeneratorContextSecurityState *state, struct MIGGeneratorSecurityProperty *property) ORX_NOEXCEPT;
/* Directs the current message at one remote endpoint (INFO_DST). */
ORXDllExport void MIGGeneratorContextSecurityState_directAtRemoteEndpoint(
    struct MIGGeneratorContextSecurityState *state, struct MIGGeneratorSecurityProperty *property,
    struct MIGGeneratorSecurityRemoteEndpoint *remoteEndpoint) ORX_NOEXCEPT;

/* ---- Listener hooks ------------------------------------------------------------ */

/* info: the local GUID prefix and the context's lastObjectId. */
typedef void (*MIGGeneratorSubmessageHook)(void *userData, struct VRAKBuffer *buffers, int32_t bufferCount,
                                           int32_t submessageId, const struct MIGRtpsGuid *info);
typedef void (*MIGGeneratorMessageHook)(void *userData, struct VRAKBuffer *buffers, int32_t bufferCount);
typedef void (*MIGGeneratorSendHook)(void *userData, struct VRAKBuffer *buffers, int32_t bufferCount,
                                     const struct MIGRtpsGuid *info);

struct MIGGeneratorListener {
    void *userData;
    MIGGeneratorSubmessageHook onBeforeEncodeSubmessage;
    /* May change the buffers' lengths (and the encoded buffer) before the
     * submessage is counted. */
    MIGGeneratorSubmessageHook onSubmessageProcessed;
    MIGGeneratorMessageHook onBeforeEncodeMessage;
    MIGGeneratorSendHook onBeforeSend;
    MIGGeneratorSendHook onAfterSend;
};

/* ---- Property -------------------------------------------------------------------- */

struct MIGGeneratorProperty {
    int32_t gatherBufferCountMax;
    int32_t scratchBufferSize;
    int32_t enableMessageLengthHeaderExtension;
    int32_t enableTimestampHeaderExtension;
    int32_t checksumEnabled;
    int32_t checksumKind;       /* MIG_GENERATOR_CHECKSUM_KIND_* */
    int32_t corruptionDuration; /* seconds of wrong checksums (test aid) */
    int32_t submessageProtectionEnabled;
    int32_t messageProtectionEnabled;
    int32_t submessageProtectionOverhead;
    int32_t messageProtectionOverheadBase;
    int32_t messageProtectionOverheadPerReceiver;
    int32_t messageProtectionOverhead;
    int32_t reserved1;
    struct MIGGeneratorSecurityEncoder *securityEncoder;
    int32_t rtpsOverhead; /* filled by the generator */
    int32_t reserved2;
};

#define MIG_GENERATOR_PROPERTY_DEFAULT                                                                                 \
    {                                                                                                                  \
        MIG_GENERATOR_GATHER_BUFFER_COUNT_MAX_DEFAULT, MIG_GENERATOR_SCRATCH_BUFFER_SIZE_DEFAULT, 0, 0, 0,             \
            MIG_GENERATOR_CHECKSUM_KIND_CRC32C, 0, 0, 0, 0, 0, 0, 0, 0, NULL, 0, 0                                     \
    }

/* ---- Samples ------------------------------------------------------------------------ */

/* One entry of a sample's serialized-data array: 32 octets, the data at 8. */
struct MIGGeneratorSerializedData {
    uint8_t callerOctets[8];
    struct VRAKBuffer buffer;
    uint8_t moreCallerOctets[8];
};

struct MIGGeneratorSample {
    struct VRAKSequenceNumber sn;
    struct VRAKSequenceNumber secondSn; /* default {-1, 0xFFFFFFFF} */
    uint8_t identity[16];               /* default all 0xFF */
    struct MIGRtpsKeyHash keyHash;
    struct ORXNtpTime sourceTimestamp;
    uint8_t extraValue[16];
    uint64_t reserved1;
    uint32_t reserved2;
    uint32_t reserved3;
    struct MIGGeneratorSerializedData *serializedData;
    uint32_t reserved4;
    struct VRAKBuffer dataBuffer;
    struct VRAKBuffer inlineQos;
    void *inlineQosStream;
    int32_t hasSourceTimestamp; /* bit 0: sourceTimestamp is valid */
    int32_t inlineQosLength;
    struct ORXNtpTime sourceTimestampCopy;
    int32_t batchSampleCount;
    int32_t batchLastSnOffset;
    struct VRAKBuffer batchSampleInfo;
    struct VRAKBuffer *batchSampleInfos;
    int32_t reassembled;
    int32_t fragmentSize;
    int32_t protocolOverhead;
    uint16_t extraFlags;
    uint8_t flags; /* E 0x01, Q 0x02, D 0x04, K 0x08 */
    struct MIGRtpsGuid writerGuid;
    struct MIGRtpsGuid readerGuid;
    /* A writer's sample that answers a topic query: its 48 bytes of
     * topic-query information for the writer services, valid during the
     * hand-off only; null otherwise. The generator does not read it. */
    const uint8_t *topicQueryInfo;
    /* Explicit destinations of the sample (a list of
     * ORXNetioLocatorInlineNode): when it is non-null and not empty, a
     * writer service sends the sample to these locators only, instead of
     * its matched destinations. Null otherwise. The generator does not
     * read it. */
    const struct VRAKInlineList *destinations;
    /* A new field gets its default in MIGGeneratorSample_set, which sets
     * the whole record. */
};

/* Sets every field of a sample: null pointers give the record's defaults,
 * and the fields without a parameter (batch sample count, reassembly and
 * fragment sizes, protocol overhead, writer and reader GUIDs, topic-query
 * information, destinations) are zero or null, whatever the record held
 * before. sn is required. A dataBuffer whose pointer is null fails
 * ("!precondition"), leaving the record as it was. */
ORXDllExport int32_t MIGGeneratorSample_set(struct MIGGeneratorSample *sample, const struct VRAKSequenceNumber *sn,
                                            const uint8_t *identity, const struct VRAKSequenceNumber *secondSn,
                                            int32_t batchLastSnOffset, const struct MIGRtpsKeyHash *keyHash,
                                            const struct ORXNtpTime *sourceTimestamp, const uint8_t *extraValue,
                                            uint8_t flags, uint16_t extraFlags, int32_t spare,
                                            const struct VRAKBuffer *dataBuffer, const struct VRAKBuffer *inlineQos,
                                            const struct VRAKBuffer *batchSampleInfo,
                                            struct MIGGeneratorSerializedData *serializedData) ORX_NOEXCEPT;

/* MIGGeneratorSample_set once its preconditions hold (sn given, a given
 * dataBuffer with a pointer), in line: a caller that builds a sample per
 * write has the defaults of the arguments it leaves null folded in. */
static inline void MIGGeneratorSample_setChecked(
    struct MIGGeneratorSample *s, const struct VRAKSequenceNumber *sn, const uint8_t *identity,
    const struct VRAKSequenceNumber *secondSn, int32_t batchLastSnOffset, const struct MIGRtpsKeyHash *keyHash,
    const struct ORXNtpTime *sourceTimestamp, const uint8_t *extraValue, uint8_t flags, uint16_t extraFlags,
    const struct VRAKBuffer *dataBuffer, const struct VRAKBuffer *inlineQos, const struct VRAKBuffer *batchSampleInfo,
    struct MIGGeneratorSerializedData *serializedData)
{
    static const struct VRAKBuffer none = {0, 0};
    static const struct VRAKSequenceNumber noSn = {-1, 0xFFFFFFFFu};
    static const struct ORXNtpTime zeroTime = {0, 0};
    static const struct MIGRtpsGuid zeroGuid = {0, 0, 0, 0};
    s->sn = *sn;
    s->batchSampleCount = 0;
    s->reassembled = 0;
    s->fragmentSize = 0;
    s->protocolOverhead = 0;
    s->writerGuid = zeroGuid;
    s->readerGuid = zeroGuid;
    s->topicQueryInfo = 0;
    s->destinations = 0;
    if (identity != 0) {
        memcpy(s->identity, identity, 16);
    } else {
        memset(s->identity, 0xFF, 16);
    }
    s->secondSn = secondSn != 0 ? *secondSn : noSn;
    s->batchLastSnOffset = batchLastSnOffset;
    if (keyHash != 0) {
        s->keyHash = *keyHash;
    } else {
        memset(s->keyHash.value, 0, sizeof(s->keyHash.value));
        s->keyHash.length = MIG_RTPS_KEY_HASH_MAX_LENGTH;
    }
    s->sourceTimestamp = sourceTimestamp != 0 ? *sourceTimestamp : zeroTime;
    s->sourceTimestampCopy = s->sourceTimestamp;
    s->hasSourceTimestamp = sourceTimestamp != 0 ? 1 : 0;
    if (extraValue != 0) {
        memcpy(s->extraValue, extraValue, 16);
    } else {
        memset(s->extraValue, 0, 16);
    }
    s->flags = flags;
    s->extraFlags = extraFlags;
    s->reserved1 = 0;
    s->reserved2 = 0;
    s->reserved3 = 0;
    s->reserved4 = 0;
    s->inlineQosStream = 0;
    s->dataBuffer = dataBuffer != 0 ? *dataBuffer : none;
    s->inlineQos = inlineQos != 0 ? *inlineQos : none;
    s->inlineQosLength = s->inlineQos.length;
    s->batchSampleInfo = batchSampleInfo != 0 ? *batchSampleInfo : none;
    s->batchSampleInfos = &s->batchSampleInfo;
    s->serializedData = serializedData;
}

/* ---- The context ----------------------------------------------------------------------- */

struct MIGGeneratorContext {
    struct MIGRtpsGuidPrefix guidPrefix;
    struct MIGGeneratorSendPort *sender;
    struct VRAKBuffer *gatherBuffers; /* gatherBufferCapacity entries; 0 is the header */
    int32_t gatherBufferCapacity;
    char *scratchBuffer; /* 4-aligned */
    int32_t scratchBufferSize;
    void *destinationGroup;
    const void *destinations;
    int32_t destinationCount;
    int32_t messageGatherBufferCountMax;
    int32_t messageSizeMax;
    int32_t corruptChecksum;
    struct ORXClock *clock;
    int32_t headerExtensionEnabled;
    int32_t checksumEnabled;
    uint8_t headerExtensionFlags;
    uint8_t checksumLength;
    /* Receiver state as the message so far leaves it. */
    uint16_t sourceVersion;
    uint16_t sourceVendorId;
    struct MIGRtpsGuidPrefix sourceGuidPrefix;
    struct MIGRtpsGuidPrefix destinationGuidPrefix; /* zero: unknown */
    uint8_t replyUnicastAddress[16];
    int32_t replyUnicastPort;
    uint8_t replyMulticastAddress[16];
    int32_t replyMulticastPort;
    struct ORXNtpTime timestamp;
    int32_t timestampSet;
    int32_t littleEndian;
    int32_t swapBytes; /* 1 while the submessage being written is big-endian */
    char *cursor;      /* next free scratch octet */
    int32_t messageLength;
    int32_t estimatedMessageLength;
    int32_t currentGatherIndex;
    int32_t transportPriority;
    struct MIGGeneratorSecurityProperty *securityProperty;
    struct MIGGeneratorSecurityEncoder *securityEncoder;
    struct MIGGeneratorContextSecurityState securityState;
    struct VRAKBuffer messageEncodeBuffer; /* pointer null unless allocated */
    int32_t encodedSubmessageLength;
    struct VRAKBuffer submessageEncodeBuffer; /* pointer null unless allocated */
    struct VRAKBuffer submessageBuffers[MIG_GENERATOR_SUBMESSAGE_BUFFER_COUNT_MAX];
    int32_t submessageBufferCount;
    uint32_t lastObjectId;
    struct VRAKBuffer *encodedBuffers; /* null unless submessage protection is set up */
    int32_t encodedBufferCount;
    int32_t submessageOverhead;
    int32_t messageOverhead;
    char *timestampField;
    uint8_t lengthFieldOffset;
    uint8_t checksumFieldOffset;
    struct ORXOsapiHashStream hashStream;
    char *taintPosition;
    const struct MIGGeneratorListener *listener;
    int32_t lastSubmessageId;
    void *captureManager;
    /* Further state of this implementation. */
    struct MIGGenerator *generator;
    int32_t hashStreamInitialized;
    int32_t checksumKind;
    int32_t crcSubmessageEnabled; /* the CRC32 submessage instead of a header extension */
    char *crcSubmessage;          /* its 12 octets in the scratch buffer, or null */
    int32_t prefixGatherIndex;    /* first gather entry after the fixed prefix (1 or 2) */
    int32_t processingOn;         /* per-submessage processing for this message */
    int32_t dataSubmessage;       /* the submessage being processed is a data submessage */
    int32_t taintedDataLength;    /* octets of the tainted DATA's serialized data */
    /* 1 while the context is as the flush of a finish that sent a message
     * left it (reset); any later flush, and the next begin, set it to 0. */
    int32_t resetByFinish;
};

/* ---- The generator ---------------------------------------------------------------------- */

struct MIGGenerator {
    struct MIGRtpsGuidPrefix guidPrefix;
    struct VRAKWorkerFactory *workerFactory;
    struct VRAKObjectPerWorker *contextKind;
    struct MIGGeneratorProperty property;
    uint8_t rtpsHeader[MIG_RTPS_HEADER_SIZE];
    uint8_t rtpxHeader[MIG_RTPS_HEADER_SIZE];
    struct MIGGeneratorSendPort *sender;
    struct ORXClock *clock;
    struct ORXNtpTime corruptionStart; /* zero until the first begin of a corruption window */
    struct MIGGeneratorListener listener;
    void *captureManager;
};

/* property may be null (defaults); clock reads the send timestamps and the
 * corruption window; captureManager may be null. */
ORXDllExport struct MIGGenerator *MIGGenerator_new(const struct MIGRtpsGuidPrefix *guidPrefix,
                                                   struct MIGGeneratorSendPort *sender,
                                                   const struct MIGGeneratorProperty *property, struct ORXClock *clock,
                                                   void *captureManager,
                                                   struct VRAKWorkerFactory *workerFactory) ORX_NOEXCEPT;
ORXDllExport void MIGGenerator_delete(struct MIGGenerator *generator, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void MIGGenerator_getGuidPrefix(const struct MIGGenerator *generator,
                                             struct MIGRtpsGuidPrefix *out) ORX_NOEXCEPT;
ORXDllExport void MIGGenerator_getProperty(const struct MIGGenerator *generator,
                                           struct MIGGeneratorProperty *out) ORX_NOEXCEPT;
/* Must be called while no message is being built. */
ORXDllExport void MIGGenerator_setProperty(struct MIGGenerator *generator,
                                           const struct MIGGeneratorProperty *property) ORX_NOEXCEPT;
ORXDllExport void MIGGenerator_setListener(struct MIGGenerator *generator,
                                           const struct MIGGeneratorListener *listener) ORX_NOEXCEPT;
/* The calling worker's context (made on first use), or null ("!get context"). */
ORXDllExport struct MIGGeneratorContext *MIGGenerator_getContext(struct MIGGenerator *generator,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The per-worker create and destroy functions. */
ORXDllExport void *MIGGenerator_createContext(void *generator, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void MIGGenerator_destroyContext(void *context, void *generator, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* endianness: -1 or 1 little-endian, 0 big-endian. destinationGroup, when
 * given, replaces destinations and count. securityProperty may be null. */
ORXDllExport int32_t MIGGenerator_beginMessage(struct MIGGenerator *generator, int32_t endianness,
                                               void *destinationGroup, const void *destinations,
                                               int32_t destinationCount, int32_t transportPriority,
                                               struct MIGGeneratorSecurityProperty *securityProperty,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* What the destinations (or destinationGroup, when not null) accept, as
 * the generator's port answers it: what beginMessage asks when it is
 * handed no capability. 0 when the port cannot answer. */
ORXDllExport int32_t MIGGenerator_queryCapability(struct MIGGenerator *generator,
                                                  struct MIGGeneratorCapability *capabilityOut, void *destinationGroup,
                                                  const void *destinations, int32_t destinationCount,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* beginMessage that answers the calling worker's context building the
 * message (null on failure). A writer hands it to the context forms of the
 * data adders and of finish below, which skip the per-worker look-up the
 * generator forms make on each call; the context is the worker's until its
 * message is finished. capability, when not null, is what the destinations
 * accept and the port is not asked: the caller must have had it from the
 * port's query since the destinations last changed, or the message may be
 * built larger than they take. */
ORXDllExport struct MIGGeneratorContext *MIGGenerator_beginMessageContext(
    struct MIGGenerator *generator, int32_t endianness, void *destinationGroup, const void *destinations,
    int32_t destinationCount, int32_t transportPriority, struct MIGGeneratorSecurityProperty *securityProperty,
    const struct MIGGeneratorCapability *capability, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Sends what the message holds (nothing to send is success). */
ORXDllExport int32_t MIGGenerator_finishMessage(struct MIGGenerator *generator, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* finishMessage on the context beginMessageContext answered. */
ORXDllExport int32_t MIGGeneratorContext_finishMessage(struct MIGGeneratorContext *context,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same with the protocol id "RTPX". */
ORXDllExport int32_t MIGGenerator_finishExtMessage(struct MIGGenerator *generator,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t MIGGeneratorContext_flush(struct MIGGeneratorContext *context,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_flushOneMessage(struct MIGGeneratorContext *context, int32_t *receiverIndex,
                                                         struct VRAKInlineList *receiverList,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_beginHeaderExtension(struct MIGGeneratorContext *context,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_finishHeaderExtension(struct MIGGeneratorContext *context,
                                                               struct VRAKBuffer *buffers, int32_t bufferCount,
                                                               int32_t messageLength) ORX_NOEXCEPT;
ORXDllExport void MIGGeneratorContext_addCrc(struct MIGGeneratorContext *context) ORX_NOEXCEPT;

/* ---- Submessage contents -----------------------------------------------
 * What a submessage says apart from its addressing (reader, writer, remote
 * security), one record per kind; the caller's, read only for the call.
 * flags are the flag bits other than E. */
struct MIGGeneratorGap {
    uint8_t flags;
    const struct VRAKSequenceNumber *gapStartSn;
    const struct MIGRtpsBitmap *gapList;
};
/* kind: MIG_GENERATOR_HEARTBEAT_KIND_*; the second range (may be null: unknown)
 * goes only on the batch and session kinds. */
struct MIGGeneratorHeartbeat {
    uint8_t flags;
    const struct VRAKSequenceNumber *firstSn;
    const struct VRAKSequenceNumber *lastSn;
    const struct VRAKSequenceNumber *secondFirstSn;
    const struct VRAKSequenceNumber *secondLastSn;
    int32_t count;
    int32_t kind;
};
/* kind: MIG_GENERATOR_ACK_KIND_*. */
struct MIGGeneratorAck {
    uint8_t flags;
    const struct MIGRtpsBitmap *snState;
    int32_t count;
    int32_t kind;
};
struct MIGGeneratorNackFrag {
    uint8_t flags;
    const struct VRAKSequenceNumber *writerSn;
    const struct MIGRtpsBitmap *fragmentState;
    int32_t count;
};
/* fragmentCount fragments from firstFragmentNumber (1-based) of the sample's
 * serialized data at dataIndex; fragmentsWritten (may be null) receives how
 * many went in. sampleFlagsAreFragFlags: the sample's flags are already
 * DATA_FRAG flags. longForm: the fragment header's long form. */
struct MIGGeneratorDataFrag {
    const struct MIGGeneratorSample *sample;
    int32_t fragmentCount;
    int32_t firstFragmentNumber;
    int32_t *fragmentsWritten;
    int32_t sampleFlagsAreFragFlags;
    int32_t dataIndex;
    int32_t longForm;
};

/* ---- Public adders ------------------------------------------------------
 * Each writes the INFO_DST its destination needs (and, for data, the INFO_TS),
 * then the submessage; when it does not fit it sends the message so far and
 * tries once more in a fresh one. outSize, where present and not null,
 * receives the submessage size. */
ORXDllExport int32_t MIGGenerator_addGap(struct MIGGenerator *generator, int32_t *outSize,
                                         const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                         struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                         const struct MIGGeneratorGap *gap, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGenerator_addHeartbeat(struct MIGGenerator *generator, const struct MIGRtpsGuid *readerGuid,
                                               uint32_t writerObjectId,
                                               struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                               const struct MIGGeneratorHeartbeat *heartbeat,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGenerator_addHeartbeatVirtual(struct MIGGenerator *generator, uint8_t flags,
                                                      const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                                      struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                                      struct MIGRtpsWriterInfoList *writerInfoList, int32_t count,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGenerator_addInfoDestination(struct MIGGenerator *generator, uint8_t flags,
                                                     const struct MIGRtpsGuid *destinationGuid,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGenerator_addData(struct MIGGenerator *generator, int32_t *outSize,
                                          const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                          struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                          const struct MIGGeneratorSample *sample, int32_t dataIndex,
                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGenerator_addDataBatch(struct MIGGenerator *generator, int32_t *outSize,
                                               const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                               struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                               const struct MIGGeneratorSample *sample, int32_t dataIndex,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGenerator_addDataSession(struct MIGGenerator *generator, int32_t *outSize,
                                                 const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                                 struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                                 const struct MIGGeneratorSample *sample, int32_t dataIndex,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGenerator_addDataFrag(struct MIGGenerator *generator, int32_t *outSize,
                                              const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                              struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                              const struct MIGGeneratorDataFrag *frag,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The four data adders above on the context beginMessageContext answered:
 * the same submessages, retries and logs. */
ORXDllExport int32_t MIGGeneratorContext_addDataForReader(struct MIGGeneratorContext *context, int32_t *outSize,
                                                          const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                                          struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                                          const struct MIGGeneratorSample *sample, int32_t dataIndex,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addDataBatchForReader(
    struct MIGGeneratorContext *context, int32_t *outSize, const struct MIGRtpsGuid *readerGuid,
    uint32_t writerObjectId, struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
    const struct MIGGeneratorSample *sample, int32_t dataIndex, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addDataSessionForReader(
    struct MIGGeneratorContext *context, int32_t *outSize, const struct MIGRtpsGuid *readerGuid,
    uint32_t writerObjectId, struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
    const struct MIGGeneratorSample *sample, int32_t dataIndex, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addDataFragForReader(struct MIGGeneratorContext *context, int32_t *outSize,
                                                              const struct MIGRtpsGuid *readerGuid,
                                                              uint32_t writerObjectId,
                                                              struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                                              const struct MIGGeneratorDataFrag *frag,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* An ACKNACK (kind: MIG_GENERATOR_ACK_KIND_*). A set based below 1 goes on
 * the wire based at 1 without its bits for numbers below 1, which it means
 * too: a base of 0 is no valid set and strict peers drop the whole
 * submessage; outSize is the size of what is written. */
ORXDllExport int32_t MIGGenerator_addAck(struct MIGGenerator *generator, int32_t *outSize, uint32_t readerObjectId,
                                         const struct MIGRtpsGuid *writerGuid,
                                         struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                         const struct MIGGeneratorAck *ack, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGenerator_addNackFrag(struct MIGGenerator *generator, int32_t *outSize, uint32_t readerObjectId,
                                              const struct MIGRtpsGuid *writerGuid,
                                              struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                              const struct MIGGeneratorNackFrag *nackFrag,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGenerator_addAppAck(struct MIGGenerator *generator, uint8_t flags, uint32_t readerObjectId,
                                            const struct MIGRtpsGuid *writerGuid,
                                            struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                            struct MIGRtpsAppAck *appAck, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGenerator_addAppAckConf(struct MIGGenerator *generator, uint8_t flags,
                                                const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                                struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                                struct MIGRtpsAppAck *appAck, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Context writers --------------------------------------------------------------------
 * Each checks that one submessage fits and writes it, reporting through the
 * call record it is given. */

/* What one context writer reports into and runs on; the caller's, read only
 * for the call. */
struct MIGGeneratorSubmessageCall {
    int32_t *outSize; /* may be null; receives the submessage's size where the writer tells one */
    int32_t *status;  /* zeroed by the caller; MIG_GENERATOR_STATUS_NO_SPACE when it did not fit */
    int32_t logFlag;  /* 1 logs space failures (the retry), 0 does not */
    struct VRAKWorker *worker;
};

ORXDllExport int32_t MIGGeneratorContext_addInfoDestination(struct MIGGeneratorContext *context, uint8_t flags,
                                                            const struct MIGRtpsGuidPrefix *destinationGuidPrefix,
                                                            struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                                            const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addInfoTimestamp(struct MIGGeneratorContext *context, uint8_t flags,
                                                          const struct ORXNtpTime *time,
                                                          const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_needInfoTimestamp(const struct MIGGeneratorContext *context, uint8_t flags,
                                                           const struct ORXNtpTime *time) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addInfoSource(struct MIGGeneratorContext *context, uint8_t flags,
                                                       const uint8_t *sourceAddress, uint16_t version,
                                                       uint16_t vendorId, const struct MIGRtpsGuidPrefix *guidPrefix,
                                                       const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addInfoReply(struct MIGGeneratorContext *context, uint8_t flags,
                                                      const uint8_t *unicastAddress, int32_t unicastPort,
                                                      const uint8_t *multicastAddress, int32_t multicastPort,
                                                      const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addGap(struct MIGGeneratorContext *context, uint32_t readerObjectId,
                                                uint32_t writerObjectId, const struct MIGGeneratorGap *gap,
                                                const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addGapWithDestination(
    struct MIGGeneratorContext *context, const struct MIGRtpsGuidPrefix *destinationGuidPrefix, uint32_t readerObjectId,
    uint32_t writerObjectId, const struct MIGGeneratorGap *gap,
    const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addHeartbeat(struct MIGGeneratorContext *context, uint32_t readerObjectId,
                                                      uint32_t writerObjectId,
                                                      const struct MIGGeneratorHeartbeat *heartbeat,
                                                      const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t
MIGGeneratorContext_addHeartbeatVirtual(struct MIGGeneratorContext *context, uint8_t flags, uint32_t readerObjectId,
                                        uint32_t writerObjectId, struct MIGRtpsWriterInfoList *writerInfoList,
                                        int32_t count, const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
/* As MIGGenerator_addAck, sets based below 1 included. */
ORXDllExport int32_t MIGGeneratorContext_addAck(struct MIGGeneratorContext *context, uint32_t readerObjectId,
                                                uint32_t writerObjectId, const struct MIGGeneratorAck *ack,
                                                const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addNackFrag(struct MIGGeneratorContext *context, uint32_t readerObjectId,
                                                     uint32_t writerObjectId,
                                                     const struct MIGGeneratorNackFrag *nackFrag,
                                                     const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addData(struct MIGGeneratorContext *context, uint32_t readerObjectId,
                                                 uint32_t writerObjectId, const struct MIGGeneratorSample *sample,
                                                 int32_t dataIndex,
                                                 const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addDataSession(struct MIGGeneratorContext *context, uint32_t readerObjectId,
                                                        uint32_t writerObjectId,
                                                        const struct MIGGeneratorSample *sample, int32_t dataIndex,
                                                        const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addDataBatch(struct MIGGeneratorContext *context, uint32_t readerObjectId,
                                                      uint32_t writerObjectId, const struct MIGGeneratorSample *sample,
                                                      int32_t dataIndex,
                                                      const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addDataFragEx(struct MIGGeneratorContext *context, uint32_t readerObjectId,
                                                       uint32_t writerObjectId, const struct MIGGeneratorDataFrag *frag,
                                                       const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addAppAck(struct MIGGeneratorContext *context, uint8_t flags,
                                                   uint32_t readerObjectId, uint32_t writerObjectId,
                                                   struct MIGRtpsAppAck *appAck,
                                                   const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;
ORXDllExport int32_t MIGGeneratorContext_addAppAckConf(struct MIGGeneratorContext *context, uint8_t flags,
                                                       uint32_t readerObjectId, uint32_t writerObjectId,
                                                       struct MIGRtpsAppAck *appAck,
                                                       const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT;

/* ---- Log messages ------------------------------------------------------------------------ */
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_GENERATOR_CHANGING_MESSAGE_SIZE_MAX_dds[1];
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_GENERATOR_ENCODE_SUBMESSAGE_FAILURE[1];
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_GENERATOR_ENCODE_RTPS_MESSAGE_FAILURE[1];
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_GENERATOR_ENCODE_LENGTH_ZERO[1];
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_GENERATOR_ENCODE_LENGTH_TOO_LARGE_dd[1];
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_GENERATOR_ENCODE_EXCEEDED_CAPACITY_dd[1];
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_GENERATOR_SERIALIZE_ASSERT_SPACE_MESSAGE_SIZE_FAILURE_ddd[1];
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_GENERATOR_ADD_PARTICIPANT_DISCOVERY_DATA_FAILURE_dd[1];
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_GENERATOR_SERIALIZE_BUFFER_SIZE_FAILURE_dd[1];
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_GENERATOR_CHECKSUM_CORRUPTION_ENABLED_d[1];
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_GENERATOR_DATA_TAINT_ENABLED[1];

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct MIGGeneratorSerializedData) == 32, "a serialized-data entry is 32 octets");
static_assert(sizeof(struct MIGGeneratorListener) == 48, "the listener is 48 octets");

/* For C++ callers: the address of a call record built in the argument list,
 * which lives to the end of the full expression that makes the call. */
inline const MIGGeneratorSubmessageCall *MIGGeneratorSubmessageCall_in(const MIGGeneratorSubmessageCall &call) noexcept
{
    return &call;
}
inline const MIGGeneratorGap *MIGGeneratorGap_in(const MIGGeneratorGap &contents) noexcept { return &contents; }
inline const MIGGeneratorHeartbeat *MIGGeneratorHeartbeat_in(const MIGGeneratorHeartbeat &contents) noexcept
{
    return &contents;
}
inline const MIGGeneratorAck *MIGGeneratorAck_in(const MIGGeneratorAck &contents) noexcept { return &contents; }
inline const MIGGeneratorNackFrag *MIGGeneratorNackFrag_in(const MIGGeneratorNackFrag &contents) noexcept
{
    return &contents;
}
inline const MIGGeneratorDataFrag *MIGGeneratorDataFrag_in(const MIGGeneratorDataFrag &contents) noexcept
{
    return &contents;
}
#endif

#endif /* mig_generator_Generator_h */
