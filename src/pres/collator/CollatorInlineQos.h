/* Reading the inline QoS parameter list of one received DATA or DATA_BATCH,
 * and the sample infos of a DATA_BATCH, into the records the collator's
 * intake stores into its entries.
 *
 * Everything read here comes from the network. Each parameter's value is
 * read only inside the parameter's own length and inside the list: a value
 * shorter than its type is skipped (its flag bit is still set), except where
 * a short value fails the call (the coherent-set numbers, the topic-query
 * sample count, the GUIDs of the related and source parameters). A value is
 * never read across the next parameter.
 *
 * No lock of its own: called by the collator's intake under the reader's
 * exclusive area; the record and the context belong to the caller.
 */
#ifndef pres_collator_CollatorInlineQos_h
#define pres_collator_CollatorInlineQos_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/collator/Collator.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct VRAKWorker;
struct PRESReaderQueueRemoteWriterIdentity;
struct PRESReaderQueueFilterSignatures;

/* Parameter ids (after the must-understand bit 0x4000 is masked off). */
#define PRES_INLINE_QOS_PID_SENTINEL 0x0001
#define PRES_INLINE_QOS_PID_OWNERSHIP_STRENGTH 0x0006
#define PRES_INLINE_QOS_PID_RELIABILITY 0x001A
#define PRES_INLINE_QOS_PID_LIVELINESS 0x001B
#define PRES_INLINE_QOS_PID_DURABILITY 0x001D
#define PRES_INLINE_QOS_PID_OWNERSHIP 0x001F
#define PRES_INLINE_QOS_PID_PRESENTATION 0x0021
#define PRES_INLINE_QOS_PID_DEADLINE 0x0023
#define PRES_INLINE_QOS_PID_DESTINATION_ORDER 0x0025
#define PRES_INLINE_QOS_PID_LATENCY_BUDGET 0x0027
#define PRES_INLINE_QOS_PID_PARTITION 0x0029
#define PRES_INLINE_QOS_PID_LIFESPAN 0x002B
#define PRES_INLINE_QOS_PID_TRANSPORT_PRIORITY 0x0049
#define PRES_INLINE_QOS_PID_FILTER_SIGNATURE 0x0055
#define PRES_INLINE_QOS_PID_COHERENT_SET 0x0056
#define PRES_INLINE_QOS_PID_DIRECTED_WRITE 0x0057
#define PRES_INLINE_QOS_PID_ORIGINAL_WRITER_INFO 0x0061
#define PRES_INLINE_QOS_PID_GROUP_COHERENT_SET 0x0063
#define PRES_INLINE_QOS_PID_KEY_HASH 0x0070
#define PRES_INLINE_QOS_PID_STATUS_INFO 0x0071
#define PRES_INLINE_QOS_PID_RELATED_ORIGINAL_WRITER 0x0083
#define PRES_INLINE_QOS_PID_VENDOR_RELATED_ORIGINAL_WRITER 0x800F
#define PRES_INLINE_QOS_PID_RELATED_READER 0x8010
#define PRES_INLINE_QOS_PID_SOURCE 0x8011
#define PRES_INLINE_QOS_PID_RELATED_SOURCE 0x8012
#define PRES_INLINE_QOS_PID_TOPIC_QUERY 0x8013
#define PRES_INLINE_QOS_PID_SAMPLE_SIGNATURE 0x8019
#define PRES_INLINE_QOS_PID_VENDOR_VALUES 0x8020
#define PRES_INLINE_QOS_PID_END_COHERENT_SET 0x8022
#define PRES_INLINE_QOS_PID_END_GROUP_COHERENT_SET 0x8023
#define PRES_INLINE_QOS_PID_END_COHERENT_SET_SAMPLE_COUNT 0x8024
#define PRES_INLINE_QOS_PID_TOPIC_QUERY_SAMPLE_COUNT 0x8027

/* Bits of inlineQosFlags: one per QoS policy parameter present. */
#define PRES_INLINE_QOS_FLAG_DURABILITY 0x1
#define PRES_INLINE_QOS_FLAG_PRESENTATION 0x2
#define PRES_INLINE_QOS_FLAG_DEADLINE 0x4
#define PRES_INLINE_QOS_FLAG_LATENCY_BUDGET 0x8
#define PRES_INLINE_QOS_FLAG_OWNERSHIP 0x10
#define PRES_INLINE_QOS_FLAG_OWNERSHIP_STRENGTH 0x20
#define PRES_INLINE_QOS_FLAG_LIVELINESS 0x40
#define PRES_INLINE_QOS_FLAG_PARTITION 0x80
#define PRES_INLINE_QOS_FLAG_RELIABILITY 0x100
#define PRES_INLINE_QOS_FLAG_TRANSPORT_PRIORITY 0x200
#define PRES_INLINE_QOS_FLAG_LIFESPAN 0x400
#define PRES_INLINE_QOS_FLAG_DESTINATION_ORDER 0x800
#define PRES_INLINE_QOS_FLAG_COHERENT_SET 0x1000
#define PRES_INLINE_QOS_FLAG_FILTER_SIGNATURE 0x2000
#define PRES_INLINE_QOS_FLAG_GROUP_COHERENT_SET 0x4000

/* Message kinds: 2 for the disposed bit of the status info plus 1 for the
 * unregistered bit. */
#define PRES_INLINE_QOS_MESSAGE_WRITE 0
#define PRES_INLINE_QOS_MESSAGE_UNREGISTER 1
#define PRES_INLINE_QOS_MESSAGE_DISPOSE 2
#define PRES_INLINE_QOS_MESSAGE_DISPOSE_UNREGISTER 3

/* What the list said. Sequence numbers that were not sent are {-1,
 * 0xFFFFFFFF}; GUIDs that were not sent are zero. */
struct PRESCstReaderCollatorInlineQos {
    uint32_t inlineQosFlags;
    int32_t inlineOwnershipStrength;
    struct ORXNtpTime deadline;
    struct ORXNtpTime latencyBudget;
    struct ORXNtpTime lifespan; /* valid with PRES_INLINE_QOS_FLAG_LIFESPAN */
    struct VRAKSequenceNumber coherentSetSn;
    struct VRAKSequenceNumber groupCoherentSetSn;
    struct VRAKSequenceNumber endGroupCoherentSetSn;
    /* The coherent set an end-of-set marker closes (PID 0x8022); unknown
     * when not sent. */
    struct VRAKSequenceNumber endCoherentSetSn;
    int32_t endCoherentSetSampleCount; /* -1: not sent */
    int32_t topicQuerySampleCount;     /* -1: not sent */
    int32_t directedWriteCount;        /* PID_DIRECTED_WRITE parameters read */
    /* 1 unless directed writes were sent and none names the reader. */
    int32_t relevant;
    struct MIGRtpsGuid orderingVirtualGuid; /* PID_ORIGINAL_WRITER_INFO */
    struct VRAKSequenceNumber virtualSn;
    int32_t hasStatusInfo;
    int32_t messageKind;        /* PRES_INLINE_QOS_MESSAGE_* */
    uint32_t vendorStatusFlags; /* upper 16 bits of the status info */
    /* PID_KEY_HASH: in the secondary handle when the reader needs a
     * secondary key hash for this writer, else in the primary one; kind 0
     * while not received. */
    struct PRESInstanceHandle instanceHandle;
    struct PRESInstanceHandle secondaryInstanceHandle;
    struct MIGRtpsGuid relatedOriginalWriterGuid;
    struct VRAKSequenceNumber relatedOriginalWriterSn;
    struct MIGRtpsGuid relatedReaderGuid;
    struct MIGRtpsGuid sourceGuid;
    struct MIGRtpsGuid relatedSourceGuid;
    int32_t discarded; /* a topic-query response for another query */
    /* The sample signature's bytes inside the list (none: null, 0). */
    const char *signature;
    int32_t signatureLength;
    int32_t vendorParameterValues[2];
    int32_t filterSignatureResult; /* PRES_READER_QUEUE_FILTER_* */
};

/* What the reading needs to know of the reader and of the sending writer. */
struct PRESCstReaderCollatorInlineQosContext {
    struct MIGRtpsGuid readerGuid;
    uint8_t topicQueryGuid[16]; /* network order; all zero: the reader serves no topic query */
    struct MIGRtpsGuid writerGuid;
    int32_t foreignPrefixAllowed; /* original-writer and source GUIDs may name another participant */
    int32_t readerHashesXcdr2;
    int32_t writerHashesXcdr2;
    int32_t forceMd5KeyHash;
    const char *topicName;
    /* The reader's enabled content filter; null: PID_FILTER_SIGNATURE is
     * not checked. */
    const struct PRESReaderQueueFilterSignatures *filterSignatures;
    const struct PRESReaderQueueRemoteWriterIdentity *writerIdentity;
};

/* Sets every field to "not sent". */
ORXDllExport void PRESCstReaderCollatorInlineQos_initialize(struct PRESCstReaderCollatorInlineQos *qos) ORX_NOEXCEPT;

/* Durations on the wire (seconds int32, fraction uint32) as stored:
 * (0x7FFFFFFF, 0xFFFFFFFF) is the infinite duration (4294967295,
 * 0xFFFFFFFF); anything else keeps its seconds, sign-extended. */
ORXDllExport void PRESCstReaderCollatorInlineQos_toNtpTime(struct ORXNtpTime *time, int32_t seconds,
                                                           uint32_t fraction) ORX_NOEXCEPT;

/* Reads the list that starts at the stream's cursor, in the stream's byte
 * order, over at most inlineQosLength bytes (and never past the stream),
 * into *qos (initialized first). Several PID_DIRECTED_WRITE parameters may
 * come: the sample is relevant when any of them names the reader.
 *
 * 1 on success, the cursor just past the sentinel. 0 when the sample must be
 * dropped: the list runs out before its sentinel (a WARNING), a parameter
 * with the must-understand bit is unknown, a value that must be read is
 * short, or an original-writer or source GUID names another participant
 * than the writer's and the writer may not do so (each an ERROR). On 0 the
 * cursor is where it started and *qos holds what was read before the
 * failure. */
ORXDllExport int32_t PRESCstReaderCollator_readInlineQos(struct PRESCstReaderCollatorInlineQos *qos,
                                                         const struct PRESCstReaderCollatorInlineQosContext *context,
                                                         struct ORXCdrStream *stream, int32_t inlineQosLength,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Sample infos of a DATA_BATCH ---------------------------------------------- */

/* Flags of a batch sample info. */
#define PRES_BATCH_SAMPLE_FLAG_TIMESTAMP 0x01
#define PRES_BATCH_SAMPLE_FLAG_INLINE_QOS 0x02
#define PRES_BATCH_SAMPLE_FLAG_SN_OFFSET 0x04
#define PRES_BATCH_SAMPLE_FLAG_DATA 0x08
#define PRES_BATCH_SAMPLE_FLAG_WRITER_REMOVED 0x10
#define PRES_BATCH_SAMPLE_FLAG_KEY 0x20

/* One sample info of a DATA_BATCH. The inline parameters a batch sample
 * may carry (original writer info, key hash, status info, related original
 * writer, related reader, source, related source, the two 0x8020 values)
 * land in `qos` as for a DATA; other ids are skipped by their length. */
struct PRESCstReaderCollatorBatchSampleInfo {
    uint8_t padding;
    uint8_t flags;             /* PRES_BATCH_SAMPLE_FLAG_* */
    uint32_t serializedLength; /* with padding */
    int32_t serializedSize;    /* serializedLength - padding */
    struct ORXNtpTime sourceTimestamp;
    int32_t hasSourceTimestamp;
    struct VRAKSequenceNumber sn; /* the previous sample's plus the offset (default 1) */
    struct PRESCstReaderCollatorInlineQos qos;
};

/* Batch timestamps as stored: seconds 0xFFFFFFFF with fraction 0xFFFFFFFF
 * is (-1, 0xFFFFFFFF); seconds 0xFFFFFFFF with fraction 0xFFFFFFFE is
 * (4294967295, 0xFFFFFFFF); anything else keeps its unsigned seconds. */
ORXDllExport void PRESCstReaderCollatorBatchSampleInfo_toNtpTime(struct ORXNtpTime *time, uint32_t seconds,
                                                                 uint32_t fraction) ORX_NOEXCEPT;

/* Reads the sample info at infoStream's cursor (the batch-info block, in the
 * submessage's byte order). previous: the batch's previous sample info, or
 * null for the first, which takes firstSampleSn and firstTimestamp (when
 * hasFirstTimestamp). payloadLeft: the bytes of the batch's payload not yet
 * taken by the samples before this one.
 *
 * Besides the sample info's own layout, padding <= serializedLength <=
 * payloadLeft is required before the info is accepted, so that no view,
 * key hash or deserialization can ever reach past the payload; a sample info
 * that breaks it is corrupt and ends the batch. 1 on success, the cursor
 * past the info and its parameters; 0 with an ERROR ("deserialize batch
 * sample info") and the cursor where it started. */
ORXDllExport int32_t PRESCstReaderCollator_readBatchSampleInfo(
    struct PRESCstReaderCollatorBatchSampleInfo *info, const struct PRESCstReaderCollatorInlineQosContext *context,
    struct ORXCdrStream *infoStream, const struct PRESCstReaderCollatorBatchSampleInfo *previous,
    const struct VRAKSequenceNumber *firstSampleSn, const struct ORXNtpTime *firstTimestamp, int32_t hasFirstTimestamp,
    uint32_t payloadLeft, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorInlineQos_h */
