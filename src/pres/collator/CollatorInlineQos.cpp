/* Reading the inline QoS of a received DATA: the list is walked header by
 * header inside [start, start + min(inlineQosLength, bytes left)); each
 * value is handed to its reader as a window bounded by the parameter's own
 * length, so a short or lying length can never make a value reach into the
 * next parameter or past the list. */
#include "pres/collator/CollatorInlineQos.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "pres/collator/Collator_impl.h"
#include "pres/readerQueue/ReaderQueue.h"
#include "xcdr/stream/Stream.h"

namespace zeph::pres::detail {
namespace {

constexpr uint16_t kMustUnderstand = 0x4000;
constexpr uint32_t kHeaderSize = 4;
constexpr uint32_t kStatusDisposed = 0x1;
constexpr uint32_t kStatusUnregistered = 0x2;

/* One parameter's value: its bytes and the byte order of the list. */
struct Value {
    const uint8_t *bytes;
    uint32_t length;
    int32_t swap;
};

uint16_t readUnsignedShort(const uint8_t *at, int32_t swap) noexcept
{
    uint16_t value = 0;
    memcpy(&value, at, sizeof(value));
    return swap ? __builtin_bswap16(value) : value;
}

uint32_t readUnsignedLongAt(const Value &v, uint32_t offset) noexcept
{
    uint32_t value = 0;
    memcpy(&value, v.bytes + offset, sizeof(value));
    return v.swap ? __builtin_bswap32(value) : value;
}

uint32_t readBigEndianAt(const Value &v, uint32_t offset) noexcept
{
    const uint8_t *b = v.bytes + offset;
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | (uint32_t)b[3];
}

/* GUIDs travel as octets: each word big-endian whatever the list's order. */
void readGuidAt(struct MIGRtpsGuid *guid, const Value &v, uint32_t offset) noexcept
{
    guid->hostId = readBigEndianAt(v, offset);
    guid->appId = readBigEndianAt(v, offset + 4);
    guid->instanceId = readBigEndianAt(v, offset + 8);
    guid->objectId = readBigEndianAt(v, offset + 12);
}

void readSequenceNumberAt(struct VRAKSequenceNumber *sn, const Value &v, uint32_t offset) noexcept
{
    sn->high = (int32_t)readUnsignedLongAt(v, offset);
    sn->low = readUnsignedLongAt(v, offset + 4);
}

void readDuration(struct ORXNtpTime *time, const Value &v) noexcept
{
    PRESCstReaderCollatorInlineQos_toNtpTime(time, (int32_t)readUnsignedLongAt(v, 0), readUnsignedLongAt(v, 4));
}

int32_t isZeroGuid(const struct MIGRtpsGuid *guid) noexcept
{
    return guid->hostId == 0 && guid->appId == 0 && guid->instanceId == 0 && guid->objectId == 0;
}

int32_t sameGuid(const struct MIGRtpsGuid *a, const struct MIGRtpsGuid *b) noexcept
{
    return a->hostId == b->hostId && a->appId == b->appId && a->instanceId == b->instanceId &&
           a->objectId == b->objectId;
}

void setNoSequenceNumber(struct VRAKSequenceNumber *sn) noexcept
{
    sn->high = -1;
    sn->low = 0xFFFFFFFFu;
}

/* What one parameter needs besides its value. */
struct Reading {
    struct PRESCstReaderCollatorInlineQos *qos;
    const struct PRESCstReaderCollatorInlineQosContext *context;
    struct ORXCdrStream *stream; /* for the byte order of sub-windows */
    struct VRAKWorker *worker;
};

int32_t keyHashKind(const Reading &r, int32_t xcdr2) noexcept
{
    const int32_t base = xcdr2 ? PRES_INSTANCE_HANDLE_KIND_XCDR2 : PRES_INSTANCE_HANDLE_KIND_XCDR;
    return r.context->forceMd5KeyHash ? base + 1 : base;
}

/* A sequence number whose value is short fails the sample. */
int32_t readRequiredSequenceNumber(const Reading &r, struct VRAKSequenceNumber *sn, const Value &v,
                                   const char *name) noexcept
{
    if (v.length < 8) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, r.worker, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, name);
        return 0;
    }
    readSequenceNumberAt(sn, v, 0);
    return 1;
}

int32_t readRequiredGuid(const Reading &r, struct MIGRtpsGuid *guid, const Value &v, const char *name) noexcept
{
    if (v.length < 16) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, r.worker, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, name);
        return 0;
    }
    readGuidAt(guid, v, 0);
    return 1;
}

/* An original-writer or source GUID must name the writer's own participant
 * unless the writer may speak for others; the zero GUID always passes. */
int32_t checkPrefix(const Reading &r, const struct MIGRtpsGuid *guid, const char *field) noexcept
{
    if (r.context->foreignPrefixAllowed || isZeroGuid(guid)) return 1;
    const struct MIGRtpsGuidPrefix own = {r.context->writerGuid.hostId, r.context->writerGuid.appId,
                                          r.context->writerGuid.instanceId};
    const struct MIGRtpsGuidPrefix other = {guid->hostId, guid->appId, guid->instanceId};
    if (!MIGRtpsGuidPrefix_isProxy(&other, &own)) return 1;
    PRESCstReaderCollatorLogParam(
        ORX_LOG_BIT_ERROR, r.worker, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
        "[%s]: DDS_SampleInfo::%s prefix 0x%08X,0x%08X,0x%08X does not match DDS_SampleInfo::publication_handle "
        "(the RECEIVE FROM value) guid prefix, and this remote writer's permissions require them to be consistent.",
        r.context->topicName != nullptr ? r.context->topicName : "", field, guid->hostId, guid->appId,
        guid->instanceId);
    return 0;
}

void readKeyHash(const Reading &r, const Value &v) noexcept
{
    if (v.length < PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH) return;
    const int32_t secondary = r.context->readerHashesXcdr2 && !r.context->writerHashesXcdr2;
    struct PRESInstanceHandle *h = secondary ? &r.qos->secondaryInstanceHandle : &r.qos->instanceHandle;
    memcpy(h->keyHash, v.bytes, PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH);
    h->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    h->kind = keyHashKind(r, r.context->writerHashesXcdr2);
}

void readStatusInfo(const Reading &r, const Value &v) noexcept
{
    if (v.length < 4) return;
    const uint32_t status = readBigEndianAt(v, 0);
    r.qos->hasStatusInfo = 1;
    r.qos->messageKind = ((status & kStatusDisposed) ? PRES_INLINE_QOS_MESSAGE_DISPOSE : 0) +
                         ((status & kStatusUnregistered) ? PRES_INLINE_QOS_MESSAGE_UNREGISTER : 0);
    r.qos->vendorStatusFlags |= status & 0xFFFF0000u;
}

/* Several directed writes may come; one naming this reader suffices. */
void readDirectedWrite(const Reading &r, const Value &v) noexcept
{
    if (v.length < 16) return;
    struct MIGRtpsGuid reader;
    readGuidAt(&reader, v, 0);
    if (r.qos->directedWriteCount == 0) r.qos->relevant = 0;
    r.qos->directedWriteCount++;
    if (isZeroGuid(&reader) || sameGuid(&reader, &r.context->readerGuid)) r.qos->relevant = 1;
}

int32_t readFilterSignature(const Reading &r, const Value &v) noexcept
{
    if (r.context->filterSignatures == nullptr || r.context->writerIdentity == nullptr) return 1;
    struct ORXCdrStream window;
    ORXXCdrStream_initWithBuffer(&window, reinterpret_cast<char *>(const_cast<uint8_t *>(v.bytes)), v.length);
    window.endianness = r.stream->endianness;
    window.needByteSwap = r.stream->needByteSwap;
    if (!PRESReaderRemoteWriterQueue_deserializeAndCheckFilterSignature(
            r.context->writerIdentity, &r.qos->filterSignatureResult, r.context->filterSignatures, &window)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, r.worker, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                      "PID_FILTER_SIGNATURE\n");
        return 0;
    }
    return 1;
}

void readTopicQuery(const Reading &r, const Value &v) noexcept
{
    /* Compared as sent: the GUID in network order. */
    if (memcmp(v.bytes, r.context->topicQueryGuid, 16) != 0) r.qos->discarded = 1;
}

/* The parameters that only set a flag, with their flag bit; 0: not one. */
uint32_t policyFlagOf(uint16_t id) noexcept
{
    switch (id) {
    case PRES_INLINE_QOS_PID_RELIABILITY: return PRES_INLINE_QOS_FLAG_RELIABILITY;
    case PRES_INLINE_QOS_PID_LIVELINESS: return PRES_INLINE_QOS_FLAG_LIVELINESS;
    case PRES_INLINE_QOS_PID_DURABILITY: return PRES_INLINE_QOS_FLAG_DURABILITY;
    case PRES_INLINE_QOS_PID_OWNERSHIP: return PRES_INLINE_QOS_FLAG_OWNERSHIP;
    case PRES_INLINE_QOS_PID_PRESENTATION: return PRES_INLINE_QOS_FLAG_PRESENTATION;
    case PRES_INLINE_QOS_PID_DESTINATION_ORDER: return PRES_INLINE_QOS_FLAG_DESTINATION_ORDER;
    case PRES_INLINE_QOS_PID_PARTITION: return PRES_INLINE_QOS_FLAG_PARTITION;
    case PRES_INLINE_QOS_PID_TRANSPORT_PRIORITY: return PRES_INLINE_QOS_FLAG_TRANSPORT_PRIORITY;
    default: return 0;
    }
}

/* The QoS values and the coherent-set numbers. -1: not one of them. */
int32_t readQosValue(const Reading &r, uint16_t id, const Value &v) noexcept
{
    struct PRESCstReaderCollatorInlineQos *q = r.qos;
    switch (id) {
    case PRES_INLINE_QOS_PID_OWNERSHIP_STRENGTH:
        q->inlineQosFlags |= PRES_INLINE_QOS_FLAG_OWNERSHIP_STRENGTH;
        if (v.length >= 4) q->inlineOwnershipStrength = (int32_t)readUnsignedLongAt(v, 0);
        return 1;
    case PRES_INLINE_QOS_PID_DEADLINE:
        q->inlineQosFlags |= PRES_INLINE_QOS_FLAG_DEADLINE;
        if (v.length >= 8) readDuration(&q->deadline, v);
        return 1;
    case PRES_INLINE_QOS_PID_LATENCY_BUDGET:
        q->inlineQosFlags |= PRES_INLINE_QOS_FLAG_LATENCY_BUDGET;
        if (v.length >= 8) readDuration(&q->latencyBudget, v);
        return 1;
    case PRES_INLINE_QOS_PID_LIFESPAN:
        /* The flag says a lifespan was read: a short value leaves none. */
        if (v.length >= 8) {
            readDuration(&q->lifespan, v);
            q->inlineQosFlags |= PRES_INLINE_QOS_FLAG_LIFESPAN;
        }
        return 1;
    case PRES_INLINE_QOS_PID_FILTER_SIGNATURE:
        q->inlineQosFlags |= PRES_INLINE_QOS_FLAG_FILTER_SIGNATURE;
        return readFilterSignature(r, v);
    case PRES_INLINE_QOS_PID_COHERENT_SET:
        q->inlineQosFlags |= PRES_INLINE_QOS_FLAG_COHERENT_SET;
        return readRequiredSequenceNumber(r, &q->coherentSetSn, v, "PID_COHERENT_SET");
    case PRES_INLINE_QOS_PID_GROUP_COHERENT_SET:
        q->inlineQosFlags |= PRES_INLINE_QOS_FLAG_GROUP_COHERENT_SET;
        return readRequiredSequenceNumber(r, &q->groupCoherentSetSn, v, "PID_GROUP_COHERENT_SET");
    case PRES_INLINE_QOS_PID_END_COHERENT_SET:
        return readRequiredSequenceNumber(r, &q->endCoherentSetSn, v, "PID_END_COHERENT_SET");
    case PRES_INLINE_QOS_PID_END_GROUP_COHERENT_SET:
        return readRequiredSequenceNumber(r, &q->endGroupCoherentSetSn, v, "PID_END_GROUP_COHERENT_SET");
    case PRES_INLINE_QOS_PID_END_COHERENT_SET_SAMPLE_COUNT:
        if (v.length < 4) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, r.worker, ORX_CDR_LOG_DESERIALIZE_FAILURE_s,
                                     "MIG_RTPS_PID_END_COHERENT_SET_SAMPLE_COUNT");
            return 0;
        }
        q->endCoherentSetSampleCount = (int32_t)readUnsignedLongAt(v, 0);
        return 1;
    case PRES_INLINE_QOS_PID_TOPIC_QUERY_SAMPLE_COUNT:
        if (v.length < 4) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, r.worker, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                          "MIG_RTPS_PID_TOPIC_QUERY_SAMPLE_COUNT");
            return 0;
        }
        q->topicQuerySampleCount = (int32_t)readUnsignedLongAt(v, 0);
        return 1;
    default: return -1;
    }
}

/* The identities: writers, readers, sources, the topic query. -1: not one. */
int32_t readIdentity(const Reading &r, uint16_t id, const Value &v) noexcept
{
    struct PRESCstReaderCollatorInlineQos *q = r.qos;
    switch (id) {
    case PRES_INLINE_QOS_PID_DIRECTED_WRITE: readDirectedWrite(r, v); return 1;
    case PRES_INLINE_QOS_PID_ORIGINAL_WRITER_INFO:
        if (v.length < 16) return 1;
        readGuidAt(&q->orderingVirtualGuid, v, 0);
        if (!checkPrefix(r, &q->orderingVirtualGuid, "original_publication_virtual_guid")) return 0;
        if (v.length >= 24) readSequenceNumberAt(&q->virtualSn, v, 16);
        return 1;
    case PRES_INLINE_QOS_PID_RELATED_ORIGINAL_WRITER:
    case PRES_INLINE_QOS_PID_VENDOR_RELATED_ORIGINAL_WRITER:
        if (v.length >= 16) readGuidAt(&q->relatedOriginalWriterGuid, v, 0);
        if (v.length >= 24) readSequenceNumberAt(&q->relatedOriginalWriterSn, v, 16);
        return 1;
    case PRES_INLINE_QOS_PID_RELATED_READER:
        return readRequiredGuid(r, &q->relatedReaderGuid, v, "related reader GUID");
    case PRES_INLINE_QOS_PID_SOURCE:
        return readRequiredGuid(r, &q->sourceGuid, v, "source GUID") && checkPrefix(r, &q->sourceGuid, "source_guid");
    case PRES_INLINE_QOS_PID_RELATED_SOURCE:
        return readRequiredGuid(r, &q->relatedSourceGuid, v, "related source GUID");
    case PRES_INLINE_QOS_PID_TOPIC_QUERY:
        if (v.length < 16) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, r.worker, ORX_CDR_LOG_DESERIALIZE_FAILURE_s,
                                     "topic query GUID");
            return 0;
        }
        readTopicQuery(r, v);
        return 1;
    default: return -1;
    }
}

/* The rest of the known ids. -1: unknown. */
int32_t readOther(const Reading &r, uint16_t id, const Value &v) noexcept
{
    struct PRESCstReaderCollatorInlineQos *q = r.qos;
    switch (id) {
    case PRES_INLINE_QOS_PID_KEY_HASH: readKeyHash(r, v); return 1;
    case PRES_INLINE_QOS_PID_STATUS_INFO: readStatusInfo(r, v); return 1;
    case PRES_INLINE_QOS_PID_SAMPLE_SIGNATURE:
        q->signature = reinterpret_cast<const char *>(v.bytes);
        q->signatureLength = (int32_t)v.length;
        return 1;
    case PRES_INLINE_QOS_PID_VENDOR_VALUES:
        if (v.length >= 8) {
            q->vendorParameterValues[0] = (int32_t)readUnsignedLongAt(v, 0);
            q->vendorParameterValues[1] = (int32_t)readUnsignedLongAt(v, 4);
        }
        return 1;
    default: return -1;
    }
}

/* 1 handled, 0 the sample is dropped. */
int32_t readParameter(const Reading &r, uint16_t rawId, const Value &v) noexcept
{
    const uint16_t id = (uint16_t)(rawId & ~kMustUnderstand);
    const uint32_t flag = policyFlagOf(id);
    if (flag != 0) {
        r.qos->inlineQosFlags |= flag;
        return 1;
    }
    int32_t done = readQosValue(r, id, v);
    if (done < 0) done = readIdentity(r, id, v);
    if (done < 0) done = readOther(r, id, v);
    if (done >= 0) return done;
    if (rawId & kMustUnderstand) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, r.worker, ORX_LOG_ANY_FAILURE_s,
                                 "dropping message due to incompatible inline QoS");
        return 0;
    }
    PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, r.worker, ORX_LOG_ANY_FAILURE_s, "ignoring unknown inline QoS");
    return 1;
}

/* ---- Batch sample infos ---- */

constexpr uint32_t kBatchInfoFixedSize = 8;

/* The ids a batch sample reads; the others are skipped. 0 fails the info. */
int32_t readBatchParameter(const Reading &r, uint16_t rawId, const Value &v) noexcept
{
    const uint16_t id = rawId;
    switch (id) {
    case PRES_INLINE_QOS_PID_ORIGINAL_WRITER_INFO:
    case PRES_INLINE_QOS_PID_RELATED_ORIGINAL_WRITER:
    case PRES_INLINE_QOS_PID_VENDOR_RELATED_ORIGINAL_WRITER:
    case PRES_INLINE_QOS_PID_RELATED_READER:
    case PRES_INLINE_QOS_PID_SOURCE:
    case PRES_INLINE_QOS_PID_RELATED_SOURCE: return readIdentity(r, id, v);
    case PRES_INLINE_QOS_PID_KEY_HASH:
    case PRES_INLINE_QOS_PID_STATUS_INFO:
    case PRES_INLINE_QOS_PID_VENDOR_VALUES: return readOther(r, id, v);
    default: return 1;
    }
}

/* The batch sample's parameter list: [start, end) is the rest of the block. */
int32_t readBatchParameters(const Reading &r, const uint8_t *start, const uint8_t *end, const uint8_t **after) noexcept
{
    const uint8_t *at = start;
    while ((size_t)(end - at) >= kHeaderSize) {
        const uint16_t id = readUnsignedShort(at, r.stream->needByteSwap);
        const uint16_t length = readUnsignedShort(at + 2, r.stream->needByteSwap);
        at += kHeaderSize;
        if (id == PRES_INLINE_QOS_PID_SENTINEL) {
            *after = at;
            return 1;
        }
        if ((size_t)(end - at) < length) return 0;
        const Value v = {at, length, r.stream->needByteSwap};
        if (!readBatchParameter(r, id, v)) return 0;
        at += length;
    }
    return 0;
}

void nextSequenceNumber(struct VRAKSequenceNumber *sn, const struct VRAKSequenceNumber *from, int32_t offset) noexcept
{
    const int64_t value = ((int64_t)from->high << 32) + (int64_t)from->low + (int64_t)offset;
    sn->high = (int32_t)(value >> 32);
    sn->low = (uint32_t)value;
}

/* The fixed part, the timestamp and the number; 0: the info is corrupt. */
int32_t readBatchFixedPart(struct PRESCstReaderCollatorBatchSampleInfo *info, const Value &block, uint32_t *used,
                           const struct PRESCstReaderCollatorBatchSampleInfo *previous,
                           const struct VRAKSequenceNumber *firstSampleSn, uint32_t payloadLeft) noexcept
{
    if (block.length < kBatchInfoFixedSize) return 0;
    info->padding = block.bytes[0];
    info->flags = block.bytes[1];
    info->serializedLength = readUnsignedLongAt(block, 4);
    /* Checked before anything looks at the sample's bytes. */
    if (info->padding > info->serializedLength || info->serializedLength > payloadLeft ||
        info->serializedLength > (uint32_t)INT32_MAX) {
        return 0;
    }
    info->serializedSize = (int32_t)(info->serializedLength - info->padding);
    uint32_t at = kBatchInfoFixedSize;
    if (info->flags & PRES_BATCH_SAMPLE_FLAG_TIMESTAMP) {
        if (block.length - at < 8) return 0;
        PRESCstReaderCollatorBatchSampleInfo_toNtpTime(&info->sourceTimestamp, readUnsignedLongAt(block, at),
                                                       readUnsignedLongAt(block, at + 4));
        info->hasSourceTimestamp = 1;
        at += 8;
    }
    int32_t offset = 1;
    if (info->flags & PRES_BATCH_SAMPLE_FLAG_SN_OFFSET) {
        at = (at + 3u) & ~3u;
        if (block.length < at || block.length - at < 4) return 0;
        offset = (int32_t)readUnsignedLongAt(block, at);
        at += 4;
    }
    if (previous != nullptr) {
        nextSequenceNumber(&info->sn, &previous->sn, offset);
    } else {
        info->sn = *firstSampleSn;
    }
    *used = at;
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" {

void PRESCstReaderCollatorInlineQos_initialize(struct PRESCstReaderCollatorInlineQos *qos) noexcept
{
    memset(qos, 0, sizeof(*qos));
    setNoSequenceNumber(&qos->coherentSetSn);
    setNoSequenceNumber(&qos->groupCoherentSetSn);
    setNoSequenceNumber(&qos->endGroupCoherentSetSn);
    setNoSequenceNumber(&qos->endCoherentSetSn);
    setNoSequenceNumber(&qos->virtualSn);
    setNoSequenceNumber(&qos->relatedOriginalWriterSn);
    qos->endCoherentSetSampleCount = -1;
    qos->topicQuerySampleCount = -1;
    qos->relevant = 1;
    qos->instanceHandle.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    qos->secondaryInstanceHandle.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
}

void PRESCstReaderCollatorInlineQos_toNtpTime(struct ORXNtpTime *time, int32_t seconds, uint32_t fraction) noexcept
{
    if (seconds == 0x7FFFFFFF && fraction == 0xFFFFFFFFu) {
        time->sec = 4294967295LL;
        time->frac = 0xFFFFFFFFu;
        return;
    }
    time->sec = seconds;
    time->frac = fraction;
}

int32_t PRESCstReaderCollator_readInlineQos(struct PRESCstReaderCollatorInlineQos *qos,
                                            const struct PRESCstReaderCollatorInlineQosContext *context,
                                            struct ORXCdrStream *stream, int32_t inlineQosLength,
                                            struct VRAKWorker *worker) noexcept
{
    PRESCstReaderCollatorInlineQos_initialize(qos);
    const Reading r = {qos, context, stream, worker};
    const char *streamEnd = stream->bufferStart + stream->length;
    if (stream->cursor < stream->bufferStart || stream->cursor > streamEnd || inlineQosLength < 0) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_PRECONDITION_FAILURE_s, "inline QoS stream");
        return 0;
    }
    const uint8_t *start = reinterpret_cast<const uint8_t *>(stream->cursor);
    const uint32_t available = (uint32_t)(streamEnd - stream->cursor);
    const uint32_t listLength = (uint32_t)inlineQosLength < available ? (uint32_t)inlineQosLength : available;
    uint32_t total = 0; /* bytes of the parameters before the one being read */
    while (listLength - total >= kHeaderSize) {
        const uint16_t rawId = readUnsignedShort(start + total, stream->needByteSwap);
        const uint16_t length = readUnsignedShort(start + total + 2, stream->needByteSwap);
        if ((rawId & ~kMustUnderstand) == PRES_INLINE_QOS_PID_SENTINEL) {
            stream->cursor = const_cast<char *>(reinterpret_cast<const char *>(start + total + kHeaderSize));
            return 1;
        }
        const uint32_t valueStart = total + kHeaderSize;
        total = valueStart + length;
        if (total >= listLength) {
            /* No room left for a sentinel after this parameter. */
            break;
        }
        const Value v = {start + valueStart, length, stream->needByteSwap};
        if (!readParameter(r, rawId, v)) return 0;
    }
    PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, ORX_LOG_ANY_FAILURE_s,
                             "sentinel not found when deserializing inline params");
    return 0;
}

void PRESCstReaderCollatorBatchSampleInfo_toNtpTime(struct ORXNtpTime *time, uint32_t seconds,
                                                    uint32_t fraction) noexcept
{
    time->frac = fraction;
    time->sec = (int64_t)seconds;
    if (seconds == 0xFFFFFFFFu && fraction == 0xFFFFFFFFu) {
        time->sec = -1;
    } else if (seconds == 0xFFFFFFFFu && fraction == 0xFFFFFFFEu) {
        time->frac = 0xFFFFFFFFu;
    }
}

int32_t PRESCstReaderCollator_readBatchSampleInfo(struct PRESCstReaderCollatorBatchSampleInfo *info,
                                                  const struct PRESCstReaderCollatorInlineQosContext *context,
                                                  struct ORXCdrStream *infoStream,
                                                  const struct PRESCstReaderCollatorBatchSampleInfo *previous,
                                                  const struct VRAKSequenceNumber *firstSampleSn,
                                                  const struct ORXNtpTime *firstTimestamp, int32_t hasFirstTimestamp,
                                                  uint32_t payloadLeft, struct VRAKWorker *worker) noexcept
{
    memset(info, 0, sizeof(*info));
    PRESCstReaderCollatorInlineQos_initialize(&info->qos);
    const Reading r = {&info->qos, context, infoStream, worker};
    const char *blockEnd = infoStream->bufferStart + infoStream->length;
    const uint8_t *start = reinterpret_cast<const uint8_t *>(infoStream->cursor);
    const uint8_t *end = reinterpret_cast<const uint8_t *>(blockEnd);
    uint32_t used = 0;
    int32_t ok = infoStream->cursor >= infoStream->bufferStart && infoStream->cursor <= blockEnd;
    if (ok) {
        const Value block = {start, (uint32_t)(end - start), infoStream->needByteSwap};
        ok = readBatchFixedPart(info, block, &used, previous, firstSampleSn, payloadLeft);
    }
    const uint8_t *after = start + used;
    if (ok) {
        /* octetsToInlineQos counts from the end of its own field. */
        const uint32_t toInlineQos = readUnsignedShort(start + 2, infoStream->needByteSwap);
        ok = (uint32_t)(end - start) - 4u >= toInlineQos;
        const uint8_t *inlineQos = start + 4 + (ok ? toInlineQos : 0);
        if (ok && inlineQos > after) after = inlineQos;
        if (ok && (info->flags & PRES_BATCH_SAMPLE_FLAG_INLINE_QOS)) {
            ok = inlineQos >= start + used && readBatchParameters(r, inlineQos, end, &after);
        }
    }
    if (!ok) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s, "deserialize batch sample info");
        return 0;
    }
    if (!info->hasSourceTimestamp) {
        if (previous != nullptr) {
            info->sourceTimestamp = previous->sourceTimestamp;
            info->hasSourceTimestamp = previous->hasSourceTimestamp;
        } else if (hasFirstTimestamp && firstTimestamp != nullptr) {
            info->sourceTimestamp = *firstTimestamp;
            info->hasSourceTimestamp = 1;
        }
    }
    if (info->qos.virtualSn.high == -1 && info->qos.virtualSn.low == 0xFFFFFFFFu) info->qos.virtualSn = info->sn;
    if (!(info->flags & (PRES_BATCH_SAMPLE_FLAG_DATA | PRES_BATCH_SAMPLE_FLAG_KEY))) info->serializedSize = 0;
    infoStream->cursor = const_cast<char *>(reinterpret_cast<const char *>(after));
    return 1;
}

} // extern "C"
