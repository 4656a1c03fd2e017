/* Batch sample encoding, batch callbacks, groups, turbo mode and unblock
 * requests of the writer-history driver (see WriterHistoryDriverBatch.h). */
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "clock/Clock.h"
#include "osapi/compression/Compression.h"
#include "pres/typePlugin/ParameterList.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverConfig.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/session/SessionManager.h"
#include "xcdr/stream/Stream.h"

namespace zeph::pres::detail {
namespace {

/* The batch's serialized-data item of encapsulation k (a batch carries
 * one per encapsulation). */
ZEPH_WriterHistory_SerializedData &batchItem(const ZEPH_WriterHistory_Sample *batch, uint32_t k)
{
    return WriterHistorySessionSample_serializedData(batch)[k];
}

const char *const kInitializeSampleInBatch = "PRESWriterHistoryDriver_initializeSampleInBatch";
const char *const kCloseBatch = "PRESWriterHistoryDriver_closeBatch";
const char *const kFinalizeSampleInBatch = "PRESWriterHistoryDriver_finalizeSampleInBatch";
const char *const kGetBatchSampleGroup = "PRESWriterHistoryDriver_getBatchSampleGroup";
const char *const kAddUnblockRequest = "PRESWriterHistoryDriver_addUnblockRequest";
const char *const kServiceUnblockRequests = "PRESWriterHistoryDriver_serviceUnblockRequests";

/* Fixed part of a sample info and its optional fields. */
constexpr int32_t kBatchInfoFixed = 8;
constexpr int32_t kBatchInfoTimestamp = 8;
constexpr int32_t kBatchInfoSnOffset = 4;
/* The most bytes one sample info takes with its inline key hash and
 * timestamp: what is cleared before one is written. */
constexpr int32_t kBatchInfoCleared = PRES_WRITER_HISTORY_DRIVER_BATCH_SAMPLE_INFO_SIZE_KEYED +
                                      PRES_WRITER_HISTORY_DRIVER_BATCH_SAMPLE_INFO_TIMESTAMP_SIZE;
constexpr uint16_t kBatchPidSentinel = 0x0001u;

void batchPut16(uint8_t *p, uint32_t v, bool little)
{
    if (little) {
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
    } else {
        p[0] = (uint8_t)(v >> 8);
        p[1] = (uint8_t)v;
    }
}

void batchPut32(uint8_t *p, uint32_t v, bool little)
{
    if (little) {
        batchPut16(p, v & 0xFFFFu, true);
        batchPut16(p + 2, v >> 16, true);
    } else {
        batchPut16(p, v >> 16, false);
        batchPut16(p + 2, v & 0xFFFFu, false);
    }
}

uint32_t batchGet16(const uint8_t *p, bool little)
{
    return little ? (uint32_t)p[0] | ((uint32_t)p[1] << 8) : ((uint32_t)p[0] << 8) | (uint32_t)p[1];
}

bool batchIsZeroGuid(const MIGRtpsGuid &g)
{
    return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0;
}

PRESWriterHistoryDriver *batchDriverOf(ZEPH_WriterHistory_Listener *listener)
{
    return (PRESWriterHistoryDriver *)listener->owner;
}

PRESWriterHistoryDriverBatchStatus *batchStatusOf(PRESWriterHistoryDriver *d, const ZEPH_WriterHistory_Sample *batch)
{
    if (d->batchStatus == nullptr || batch->sessionId < 0 || batch->sessionId >= d->sessionCount) {
        return nullptr;
    }
    return &d->batchStatus[batch->sessionId];
}

/* A stream over len bytes at p in the given byte order, alignment counted
 * from origin, padding written as zeros. */
void batchStreamOver(ORXCdrStream *s, char *p, uint32_t len, char *origin, bool little)
{
    ORXXCdrStream_initWithBuffer(s, p, len);
    s->alignmentOrigin = origin;
    s->endianness = little ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    s->needByteSwap = s->endianness != ORX_CDR_NATIVE_ENDIANNESS ? 1 : 0;
    s->zeroOnAlign = 1;
}

/* ---- Payload --------------------------------------------------------------- */

/* Serializes the sample (no encapsulation header) at the stream's cursor
 * and pads it to 4 with zeros. *padding gets the bytes of the padding. */
bool batchSerializePayload(PRESWriterHistoryDriver *d, ORXCdrStream *data, uint16_t encapsulationId, const void *sample,
                           uint8_t *padding)
{
    const PRESTypePlugin *tp = d->typePlugin;
    if (tp == nullptr || tp->serialize == nullptr) return false;
    ORXCdrStream s;
    const uint32_t room = data->length - (uint32_t)(data->cursor - data->bufferStart);
    batchStreamOver(&s, data->cursor, room, data->cursor, (encapsulationId & 1u) != 0);
    s.encapsulationId = encapsulationId;
    if (!tp->serialize(d->typePluginEndpointData, sample, &s, 0, encapsulationId, 1, d->property.endpointPluginQos)) {
        return false;
    }
    char *const end = s.cursor;
    if (!ORXXCdrStream_align(&s, 4)) return false;
    *padding = (uint8_t)(s.cursor - end);
    data->cursor = s.cursor;
    return true;
}

/* Copies a serialized key without its 4-byte header; the padding count
 * comes from the key's encapsulation options. */
bool batchCopyKey(ORXCdrStream *data, const VRAKBuffer &key, uint8_t *padding)
{
    if (key.pointer == nullptr || key.length < 4) return false;
    const uint32_t bytes = (uint32_t)key.length - 4u;
    const uint32_t room = data->length - (uint32_t)(data->cursor - data->bufferStart);
    if (bytes > room) return false;
    if (bytes != 0) memcpy(data->cursor, key.pointer + 4, bytes);
    data->cursor += bytes;
    const uint32_t options = batchGet16((const uint8_t *)key.pointer + 2, false);
    *padding = (uint8_t)((options & 0x1Cu) != 0 ? (options >> 5) & 3u : options & 3u);
    return true;
}

/* ---- Sample info ----------------------------------------------------------- */

using BatchValueWriter = int32_t (*)(ORXCdrStream *stream, const void *value);

int32_t batchWriteSampleIdentity(ORXCdrStream *stream, const void *value)
{
    const auto *info = (const PRESWriterHistoryDriverOriginalWriterInfo *)value;
    return MIGRtpsGuid_serialize(nullptr, &info->guid, stream) &&
           MIGRtps_serializeSequenceNumber(nullptr, &info->sn, stream);
}

int32_t batchWriteKeyHash(ORXCdrStream *stream, const void *value)
{
    return MIGRtpsKeyHash_serialize(nullptr, (const MIGRtpsKeyHash *)value, stream);
}

int32_t batchWriteStatusInfo(ORXCdrStream *stream, const void *value)
{
    return MIGRtpsStatusInfo_serialize(nullptr, (const MIGRtpsStatusInfo *)value, stream);
}

int32_t batchWriteGuid(ORXCdrStream *stream, const void *value)
{
    return MIGRtpsGuid_serialize(nullptr, (const MIGRtpsGuid *)value, stream);
}

int32_t batchWriteSn(ORXCdrStream *stream, const void *value)
{
    return MIGRtps_serializeSequenceNumber(nullptr, (const VRAKSequenceNumber *)value, stream);
}

/* One inline parameter of a batch sample: its id, whether the sample
 * carries it and how its value is written. */
struct BatchParameter {
    uint32_t pid;
    const void *value; /* null: absent */
    BatchValueWriter write;
};

bool batchWriteParameter(ORXCdrStream *stream, const BatchParameter &p)
{
    uint32_t header = 0;
    if (!PRESTypePlugin_serializeParameterHeader(stream, &header, p.pid, 0)) return false;
    const char *start = stream->bufferStart + header + 4;
    const bool ok = p.write(stream, p.value) != 0;
    const uint32_t length = ok ? (uint32_t)(stream->cursor - start) : 0u;
    return PRESTypePlugin_serializeParameterLength(stream, header, length, 0, ok ? 1 : 0) != 0 && ok;
}

/* The inline parameters in their order, then the sentinel. */
bool batchWriteInlineQos(const PRESWriterHistoryDriver *d, ORXCdrStream *stream,
                         const PRESWriterHistoryDriverBatchSampleParams &in, const MIGRtpsStatusInfo *statusInfo)
{
    const PRESWriterHistoryDriverWriteParams *wp = in.writeParams;
    const bool epoch = wp != nullptr && (wp->relatedEpoch.high != 0 || wp->relatedEpoch.low != 0);
    // clang-format off
    const BatchParameter parameters[] = {
        {PRES_WHD_PID_KEY_HASH, in.keyHashInline ? in.keyHash : nullptr, batchWriteKeyHash},
        {PRES_WHD_PID_ORIGINAL_WRITER_INFO, in.originalWriterInfo, batchWriteSampleIdentity},
        {(d->property.rpcComplianceMask & 1u) != 0 ? PRES_WHD_PID_RELATED_SAMPLE_IDENTITY
                                                   : PRES_WHD_PID_RELATED_SAMPLE_IDENTITY_LEGACY,
         in.relatedSampleIdentity, batchWriteSampleIdentity},
        {PRES_WHD_PID_STATUS_INFO, in.statusInfo != 0 ? statusInfo : nullptr, batchWriteStatusInfo},
        {PRES_WHD_PID_RELATED_READER_GUID,
         wp != nullptr && !batchIsZeroGuid(wp->relatedReaderGuid) ? &wp->relatedReaderGuid : nullptr, batchWriteGuid},
        {PRES_WHD_PID_SOURCE_GUID, wp != nullptr && !batchIsZeroGuid(wp->sourceGuid) ? &wp->sourceGuid : nullptr,
         batchWriteGuid},
        {PRES_WHD_PID_RELATED_SOURCE_GUID,
         wp != nullptr && !batchIsZeroGuid(wp->relatedSourceGuid) ? &wp->relatedSourceGuid : nullptr, batchWriteGuid},
        {PRES_WHD_PID_RELATED_EPOCH, epoch ? &wp->relatedEpoch : nullptr, batchWriteSn},
    };
    // clang-format on
    for (const BatchParameter &p : parameters) {
        if (p.value != nullptr && !batchWriteParameter(stream, p)) {
            return false;
        }
    }
    return PRESTypePlugin_serializeParameterSequenceEnd(stream) != 0;
}

/* Writes encapsulation 0's sample info at the end of its sample-info
 * buffer. *size gets its bytes. */
bool batchWriteSampleInfo(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *batch, bool little,
                          const PRESWriterHistoryDriverBatchSampleParams &in, uint8_t padding, uint32_t dataLength,
                          int32_t *size)
{
    VRAKBuffer &info = batch->extra->sampleInfos[0];
    const int64_t room = (int64_t)d->batchSampleInfoBufferSize - info.length;
    uint8_t *const p = (uint8_t *)info.pointer + info.length;
    uint8_t flags = in.flags;
    uint32_t octets = 4;
    const uint32_t snStep = in.sampleSn.low - in.previousSn.low;
    if (in.timestamp != nullptr) {
        flags |= PRES_WHD_BATCH_FLAG_TIMESTAMP;
        octets += kBatchInfoTimestamp;
    }
    if (snStep != 0 && snStep != 1) {
        flags |= PRES_WHD_BATCH_FLAG_SN_OFFSET;
        octets += kBatchInfoSnOffset;
    }
    if (room < kBatchInfoFixed + (int64_t)octets - 4) return false;
    /* The buffer is not cleared when the batch begins: no byte the info
     * skips may keep what an earlier batch wrote there. */
    memset(p, 0, (size_t)(room < kBatchInfoCleared ? room : kBatchInfoCleared));
    p[0] = (d->property.xtypesComplianceMask & 0x8u) != 0 ? padding : 0;
    p[1] = flags;
    batchPut16(p + 2, octets, little);
    batchPut32(p + 4, dataLength, little);
    int32_t at = kBatchInfoFixed;
    if (in.timestamp != nullptr) {
        PRESWriterHistoryDriver_serializeBatchTimestamp(p + at, in.timestamp, little ? 1 : 0);
        at += kBatchInfoTimestamp;
    }
    if ((flags & PRES_WHD_BATCH_FLAG_SN_OFFSET) != 0) {
        batchPut32(p + at, snStep, little);
        at += kBatchInfoSnOffset;
    }
    if ((flags & PRES_WHD_BATCH_FLAG_INLINE_QOS) != 0) {
        ORXCdrStream s;
        batchStreamOver(&s, (char *)p + at, (uint32_t)(room - at), (char *)p, little);
        const MIGRtpsStatusInfo status = in.statusInfo;
        if (!batchWriteInlineQos(d, &s, in, &status)) return false;
        at = (int32_t)(s.cursor - (char *)p);
    }
    *size = at;
    return true;
}

/* Where one encapsulation's buffers stood before the sample. */
struct BatchMark {
    int32_t dataLength;
    int32_t infoLength;
    char *cursor;
};

void batchRestore(PRESWriterHistoryDriverBatchStatus *status, ZEPH_WriterHistory_Sample *batch, const BatchMark *marks,
                  uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k) {
        batchItem(batch, k).buffer.length = marks[k].dataLength;
        batch->extra->sampleInfos[k].length = marks[k].infoLength;
        status->streams[k].cursor = marks[k].cursor;
    }
}

/* The sample's bytes of encapsulation k (payload or copied key) at the
 * stream's cursor; false when they do not fit. */
bool batchWriteSampleBytes(PRESWriterHistoryDriver *d, ORXCdrStream *data, uint16_t id,
                           const PRESWriterHistoryDriverBatchSampleParams &in, uint32_t k, uint8_t *padding)
{
    if ((in.flags & PRES_WHD_BATCH_FLAG_DATA) != 0) {
        return batchSerializePayload(d, data, id, in.sample, padding);
    }
    if ((in.flags & PRES_WHD_BATCH_FLAG_KEY) != 0) {
        return in.serializedKeys != nullptr && batchCopyKey(data, in.serializedKeys[k], padding);
    }
    return true;
}

/* A compressed batch's sample: its bytes are made in the preallocated
 * batch buffer (a batch's size, so any sample that fits a batch uncompressed
 * fits there) and written into the session's compression stream of
 * encapsulation k; the data stream advances by the bytes the stream reports
 * written. *uncompressed gets the sample's own length. The write is marked
 * pending in the batch status: when a later step refuses the sample (the
 * byte limit, the sample-info room, the message size, another encapsulation
 * or session), batchDiscardStreamWrites takes the bytes back out of the
 * stream, so the batch's decompressed data holds only the samples its
 * sample infos describe. */
int32_t batchAddCompressedPayload(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *batch, ORXCdrStream *data,
                                  uint32_t k, const PRESWriterHistoryDriverBatchSampleParams &in, uint8_t *padding,
                                  uint32_t *uncompressed, uint32_t *added)
{
    VRAKBuffer &scratch = d->preallocatedBatchBuffer;
    ORXOsapiCompressionStreamHandle *handle = d->compressionStream[batch->sessionId][k];
    if (scratch.pointer == nullptr || scratch.length <= 0 || handle == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kInitializeSampleInBatch, ORX_LOG_GET_FAILURE_s,
                "Batch buffer for transformation sample");
        return PRES_WHD_BATCH_ERROR;
    }
    const uint16_t id = batchItem(batch, k).encapsulationId;
    ORXCdrStream aux;
    batchStreamOver(&aux, scratch.pointer, (uint32_t)scratch.length, scratch.pointer,
                    data->endianness == ORX_CDR_LITTLE_ENDIAN);
    aux.encapsulationId = id;
    aux.encapsulationOptions = data->encapsulationOptions;
    if (!batchWriteSampleBytes(d, &aux, id, in, k, padding)) return PRES_WHD_BATCH_DOES_NOT_FIT;
    *uncompressed = (uint32_t)(aux.cursor - scratch.pointer);
    const ORXOsapiCompressionPlugin *plugin = d->compressionPlugin;
    uint32_t written = 0;
    const int32_t rc = plugin->writeBytes(plugin, &written, handle, scratch.pointer, *uncompressed);
    if (rc == ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL) return PRES_WHD_BATCH_DOES_NOT_FIT;
    if (rc == ORX_OSAPI_COMPRESSION_RETCODE_OK) {
        d->batchStatus[batch->sessionId].pendingStreamWrites |= 1u << k;
    }
    const uint32_t room = data->length - (uint32_t)(data->cursor - data->bufferStart);
    if (rc != ORX_OSAPI_COMPRESSION_RETCODE_OK || written > room) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, nullptr, kInitializeSampleInBatch, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                 "Serialized sample in compressed stream\n");
        return PRES_WHD_BATCH_ERROR;
    }
    data->cursor += written;
    *added = written;
    return PRES_WHD_BATCH_OK;
}

/* Takes the bytes of the sample being added back out of every compression
 * stream of the session that took them. */
void batchDiscardStreamWrites(PRESWriterHistoryDriver *d, int32_t session)
{
    PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[session];
    const ORXOsapiCompressionPlugin *plugin = d->compressionPlugin;
    for (uint32_t k = 0; status.pendingStreamWrites != 0 && k < d->encapsulationCount; ++k) {
        if ((status.pendingStreamWrites & (1u << k)) == 0) continue;
        status.pendingStreamWrites &= ~(1u << k);
        if (plugin == nullptr || plugin->discardLastWrite == nullptr ||
            plugin->discardLastWrite(plugin, d->compressionStream[session][k]) != 0) {
            WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kInitializeSampleInBatch, ORX_LOG_ANY_FAILURE_s,
                    "take the refused sample out of the compression stream");
        }
    }
    status.pendingStreamWrites = 0;
}

/* The payload of encapsulation k; result code of the batch. *dataLength
 * is the sample's serializedDataLength (uncompressed in a compressed batch). */
int32_t batchAddPayload(PRESWriterHistoryDriver *d, PRESWriterHistoryDriverBatchStatus *status,
                        ZEPH_WriterHistory_Sample *batch, uint32_t k,
                        const PRESWriterHistoryDriverBatchSampleParams &in, uint8_t *padding, uint32_t *dataLength)
{
    *padding = 0;
    *dataLength = 0;
    ORXCdrStream *data = &status->streams[k];
    char *const before = data->cursor;
    uint32_t added = 0;
    if (status->compressed && (in.flags & (PRES_WHD_BATCH_FLAG_DATA | PRES_WHD_BATCH_FLAG_KEY)) != 0) {
        const int32_t rc = batchAddCompressedPayload(d, batch, data, k, in, padding, dataLength, &added);
        if (rc != PRES_WHD_BATCH_OK) {
            data->cursor = before;
            return rc;
        }
    } else {
        if (!batchWriteSampleBytes(d, data, batchItem(batch, k).encapsulationId, in, k, padding)) {
            data->cursor = before;
            return PRES_WHD_BATCH_DOES_NOT_FIT;
        }
        added = *dataLength = (uint32_t)(data->cursor - before);
    }
    batchItem(batch, k).buffer.length += (int32_t)added;
    if (in.maxDataBytes != -1 && batchItem(batch, k).buffer.length - 4 > in.maxDataBytes && in.sampleCount > 0) {
        return PRES_WHD_BATCH_DOES_NOT_FIT;
    }
    return PRES_WHD_BATCH_OK;
}

/* The batch with this sample against the largest message the transport
 * takes (only with a service context). */
bool batchFitsMessage(const PRESWriterHistoryDriver *d, const ZEPH_WriterHistory_Sample *batch, VRAKWorker *worker)
{
    if (d->serviceContext == nullptr) return true;
    int64_t info = 0;
    int64_t data = 0;
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        if (batch->extra->sampleInfos[k].length > info) info = batch->extra->sampleInfos[k].length;
        if (batchItem(batch, k).buffer.length > data) data = batchItem(batch, k).buffer.length;
    }
    const PRESWriterHistoryDriverSecurity &sec = d->security;
    if (sec.writerHandle != nullptr && sec.interceptor != nullptr && sec.interceptor->getEncodedSize != nullptr) {
        data = PRESSecurityInterceptor_encodedBufferSize(sec.interceptor, sec.participant, (uint32_t)data, worker);
    }
    return info + d->encodedBatchMaxSize + data <= (int64_t)d->property.maxMessageSize;
}

/* The sample's payload and sample info in every encapsulation, then the
 * message-size check; the caller rolls back on anything but OK. */
int32_t batchAddToEncapsulations(PRESWriterHistoryDriver *d, PRESWriterHistoryDriverBatchStatus *status,
                                 ZEPH_WriterHistory_Sample *batch, const PRESWriterHistoryDriverBatchSampleParams &in,
                                 VRAKWorker *worker)
{
    const bool little = status->littleEndian != 0;
    int32_t result = PRES_WHD_BATCH_OK;
    int32_t infoSize = 0;
    const int32_t infoStart = batch->extra->sampleInfos[0].length;
    for (uint32_t k = 0; k < d->encapsulationCount && result == PRES_WHD_BATCH_OK; ++k) {
        uint8_t padding = 0;
        uint32_t dataLength = 0;
        result = batchAddPayload(d, status, batch, k, in, &padding, &dataLength);
        if (result != PRES_WHD_BATCH_OK) break;
        VRAKBuffer &info = batch->extra->sampleInfos[k];
        if (k == 0) {
            if (!batchWriteSampleInfo(d, batch, little, in, padding, dataLength, &infoSize)) {
                result = PRES_WHD_BATCH_DOES_NOT_FIT;
                break;
            }
        } else {
            uint8_t *p = (uint8_t *)info.pointer + infoStart;
            memcpy(p, batch->extra->sampleInfos[0].pointer + infoStart, (size_t)infoSize);
            p[0] = padding;
            batchPut32(p + 4, dataLength, little);
        }
        info.length = infoStart + infoSize;
        if (in.maxMetaDataBytes != -1 && info.length > in.maxMetaDataBytes && in.sampleCount > 0) {
            result = PRES_WHD_BATCH_DOES_NOT_FIT;
        }
    }
    if (result == PRES_WHD_BATCH_OK && !batchFitsMessage(d, batch, worker)) result = PRES_WHD_BATCH_DOES_NOT_FIT;
    return result;
}

/* Turns an empty compressed batch into an uncompressed one: the data
 * streams start again behind the 4-byte headers; what the compression
 * streams took is dropped when they are next attached. */
void batchDetachCompression(PRESWriterHistoryDriver *d, PRESWriterHistoryDriverBatchStatus *status,
                            ZEPH_WriterHistory_Sample *batch)
{
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        VRAKBuffer &buffer = batchItem(batch, k).buffer;
        ORXCdrStream &data = status->streams[k];
        const uint32_t room = data.length + (uint32_t)(PRES_WHD_COMPRESSION_HEADER_SIZE - 4);
        const uint16_t id = data.encapsulationId;
        batchStreamOver(&data, buffer.pointer + 4, room, buffer.pointer + 4, status->littleEndian != 0);
        data.encapsulationId = id;
        buffer.length = 4;
    }
    status->compressed = 0;
}

/* Attaches the session's compression streams to the batch's data buffers
 * when the writer compresses: each stream's output is the buffer behind its
 * 8 header bytes, rounded down to 4, and the data streams start there.
 * The streams read the driver's one settings record only while attaching
 * (buffer streams copy the output and its room), so it serves them all.
 * False, the batch staying uncompressed, when any stream is missing or
 * refuses; a stream attached before is simply attached again next time. */
bool batchAttachCompression(PRESWriterHistoryDriver *d, int32_t session, ZEPH_WriterHistory_Sample *batch)
{
    const ORXOsapiCompressionPlugin *plugin = d->compressionPlugin;
    if (plugin == nullptr || d->compressionStream == nullptr || d->compressionStream[session] == nullptr ||
        !PRESWriterHistoryDriver_isCompressionNeeded(d, 0, 5, nullptr)) {
        return false;
    }
    PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[session];
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        const int32_t capacity = status.streams[k].length > 0 ? (int32_t)status.streams[k].length + 4 : 0;
        if (d->compressionStream[session][k] == nullptr || capacity < PRES_WHD_COMPRESSION_HEADER_SIZE + 4) {
            return false;
        }
        ORXOsapiCompressionStreamProperty &settings = d->compressionStreamProperty;
        settings.chunkSize = PRES_WRITER_HISTORY_DRIVER_COMPRESSION_STREAM_CHUNK;
        settings.level = d->property.compressionLevel;
        settings.output.capacity = (uint32_t)(capacity - PRES_WHD_COMPRESSION_HEADER_SIZE) & ~3u;
        settings.outputBuffer = (unsigned char *)batchItem(batch, k).buffer.pointer + 8;
        if (plugin->setStream(plugin, &d->compressionStream[session][k], &settings) != 0) {
            WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kInitializeSampleInBatch, ORX_LOG_ANY_FAILURE_s,
                    "attach compression stream");
            return false;
        }
    }
    const bool little = status.littleEndian != 0;
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        VRAKBuffer &buffer = batchItem(batch, k).buffer;
        ORXCdrStream &data = status.streams[k];
        const uint32_t room = data.length - 4u;
        const uint16_t id = data.encapsulationId;
        batchStreamOver(&data, buffer.pointer + PRES_WHD_COMPRESSION_HEADER_SIZE, room,
                        buffer.pointer + PRES_WHD_COMPRESSION_HEADER_SIZE, little);
        data.encapsulationId = id;
        buffer.length = PRES_WHD_COMPRESSION_HEADER_SIZE;
    }
    return true;
}

/* Flushes one compression stream into its batch buffer behind the header;
 * 0 done, 16 nothing to flush, 2 failure (logged). */
int32_t batchFlushOneStream(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *batch, uint32_t k,
                            VRAKWorker *worker)
{
    static const char *const method = "PRESWriterHistoryDriver_flushCompressedStream";
    const ORXOsapiCompressionPlugin *plugin = d->compressionPlugin;
    ORXOsapiCompressionStreamHandle *handle = d->compressionStream[batch->sessionId][k];
    uint32_t read = 0;
    if (plugin->getTotalBytesRead(plugin, &read, handle) != 0) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, "compression bytes read");
        return 2;
    }
    if (read == 0) return 16;
    uint32_t total = 0;
    if (plugin->flushStream(plugin, &total, handle) != 0) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "Flush compressed stream");
        return 2;
    }
    VRAKBuffer &buffer = batchItem(batch, k).buffer;
    const uint32_t rounded = (total + 3u) & ~3u;
    /* The stream's output room was rounded down to 4, so the padding fits. */
    memset(buffer.pointer + PRES_WHD_COMPRESSION_HEADER_SIZE + total, 0, rounded - total);
    buffer.length = (int32_t)rounded + PRES_WHD_COMPRESSION_HEADER_SIZE;
    if (!PRESWriterHistoryDriver_setCompressionHeader(d, &buffer, batchItem(batch, k).encapsulationId, read, 0,
                                                      rounded - total)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "set compression header");
        return 2;
    }
    return 0;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESWriterHistoryDriver_flushCompressedStream(PRESWriterHistoryDriver *d, VRAKWorker *worker) noexcept
{
    bool flushed = false;
    bool failed = false;
    for (int32_t i = 0; d->batchSample != nullptr && i < d->sessionCount; ++i) {
        ZEPH_WriterHistory_Sample *batch = d->batchSample[i];
        if (batch == nullptr || !d->batchStatus[i].compressed) continue;
        for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
            const int32_t rc = batchFlushOneStream(d, batch, k, worker);
            flushed = flushed || rc == 0;
            failed = failed || rc == 2;
        }
    }
    return failed ? 2 : flushed ? 0 : 16;
}

void PRESWriterHistoryDriver_serializeBatchTimestamp(uint8_t out[8], const ORXNtpTime *time,
                                                     int32_t littleEndian) noexcept
{
    uint32_t sec = (uint32_t)time->sec;
    uint32_t frac = time->frac;
    if (time->sec >= (int64_t)0xFFFFFFFFLL) {
        sec = 0xFFFFFFFFu;
        frac = 0xFFFFFFFEu;
    } else if (time->sec == -1 && (time->frac == 0 || time->frac == 0xFFFFFFFFu)) {
        sec = 0xFFFFFFFFu;
        frac = 0xFFFFFFFFu;
    }
    batchPut32(out, sec, littleEndian != 0);
    batchPut32(out + 4, frac, littleEndian != 0);
}

void PRESWriterHistoryDriver_beginSessionBatch(PRESWriterHistoryDriver *d, int32_t sessionIndex,
                                               ZEPH_WriterHistory_Sample *batch) noexcept
{
    PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[sessionIndex];
    status.littleEndian = d->encapsulationCount > 0 ? (batchItem(batch, 0).encapsulationId & 1u) : 1;
    status.sampleCount = 0;
    status.priority = WriterHistorySessionSample_priority(batch);
    status.pendingStreamWrites = 0;
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        VRAKBuffer &buffer = batchItem(batch, k).buffer;
        const int32_t capacity = buffer.length;
        ORXCdrStream &data = status.streams[k];
        batchStreamOver(&data, buffer.pointer + 4, capacity > 4 ? (uint32_t)capacity - 4u : 0u, buffer.pointer + 4,
                        status.littleEndian != 0);
        data.encapsulationId = batchItem(batch, k).encapsulationId;
        /* The batch's encapsulation header: the id, big-endian, no options. */
        if (capacity >= 4) {
            batchPut16((uint8_t *)buffer.pointer, data.encapsulationId, false);
            batchPut16((uint8_t *)buffer.pointer + 2, 0, false);
        }
        buffer.length = 4;
        batch->extra->sampleInfos[k].length = 4;
    }
    status.compressed = batchAttachCompression(d, sessionIndex, batch) ? 1 : 0;
}

int32_t PRESWriterHistoryDriver_initializeSampleInBatch(ZEPH_WriterHistory_Listener *listener,
                                                        ZEPH_WriterHistory_Sample *batch,
                                                        const PRESWriterHistoryDriverBatchSampleParams *params,
                                                        VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *d = batchDriverOf(listener);
    PRESWriterHistoryDriverBatchStatus *status = batchStatusOf(d, batch);
    if (status == nullptr || d->encapsulationCount == 0 || d->encapsulationCount > 16) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kInitializeSampleInBatch, ORX_LOG_PRECONDITION_FAILURE);
        return PRES_WHD_BATCH_ERROR;
    }
    BatchMark marks[16];
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        marks[k] = {batchItem(batch, k).buffer.length, batch->extra->sampleInfos[k].length, status->streams[k].cursor};
    }
    status->pendingStreamWrites = 0;
    int32_t result = batchAddToEncapsulations(d, status, batch, *params, worker);
    if (result == PRES_WHD_BATCH_DOES_NOT_FIT && status->compressed && params->sampleCount == 0) {
        /* Not even the first sample fits the compressor's worst case (bzip2
         * alone adds up to 600 bytes): the batch goes out uncompressed
         * rather than refusing every sample. */
        batchDiscardStreamWrites(d, batch->sessionId);
        batchRestore(status, batch, marks, d->encapsulationCount);
        batchDetachCompression(d, status, batch);
        for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
            marks[k] = {batchItem(batch, k).buffer.length, batch->extra->sampleInfos[k].length,
                        status->streams[k].cursor};
        }
        result = batchAddToEncapsulations(d, status, batch, *params, worker);
    }
    if (result != PRES_WHD_BATCH_OK) {
        batchDiscardStreamWrites(d, batch->sessionId);
        batchRestore(status, batch, marks, d->encapsulationCount);
        return result;
    }
    ZEPH_WriterHistory_BatchStatus *fill = WriterHistorySessionSample_batchStatus(batch);
    if (fill != nullptr) fill->lastSn = params->sampleSn;
    return PRES_WHD_BATCH_OK;
}

int32_t PRESWriterHistoryDriver_closeBatch(ZEPH_WriterHistory_Listener *listener,
                                           ZEPH_WriterHistory_Sample *batch) noexcept
{
    PRESWriterHistoryDriver *d = batchDriverOf(listener);
    PRESWriterHistoryDriverBatchStatus *status = batchStatusOf(d, batch);
    if (status == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kCloseBatch, ORX_LOG_PRECONDITION_FAILURE);
        return PRES_WHD_BATCH_ERROR;
    }
    const int64_t last = ((int64_t)status->lastSn.high << 32) | status->lastSn.low;
    const int64_t first = ((int64_t)status->firstSn.high << 32) | status->firstSn.low;
    if (last - first >= ((int64_t)1 << 32) || last < first) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kCloseBatch, ORX_LOG_ANY_s, "batch sn offset too big");
        return PRES_WHD_BATCH_ERROR;
    }
    const uint32_t infoLength = (uint32_t)batch->extra->sampleInfos[0].length - 4u;
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        batchPut32((uint8_t *)batch->extra->sampleInfos[k].pointer, infoLength, status->littleEndian != 0);
    }
    ZEPH_WriterHistory_BatchStatus *fill = WriterHistorySessionSample_batchStatus(batch);
    if (fill != nullptr) {
        fill->sampleCount = status->sampleCount;
        fill->dataSize = batchItem(batch, 0).buffer.length;
        fill->lastSn = status->lastSn;
        fill->firstSn = status->firstSn;
    }
    return PRES_WHD_BATCH_OK;
}

int32_t PRESWriterHistoryDriver_finalizeSampleInBatchCursor(ZEPH_WriterHistory_Listener *listener,
                                                            ZEPH_WriterHistory_Sample *batch, VRAKBuffer *cursor,
                                                            int32_t removeCount, int32_t skipCount) noexcept
{
    PRESWriterHistoryDriver *d = batchDriverOf(listener);
    PRESWriterHistoryDriverBatchStatus *status = batchStatusOf(d, batch);
    const VRAKBuffer entry = *cursor;
    const char *const base = batch->extra->sampleInfos[0].pointer;
    if (status == nullptr || entry.pointer == nullptr || entry.length < 0 || entry.pointer < base ||
        entry.pointer + entry.length > base + batch->extra->sampleInfos[0].length) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kFinalizeSampleInBatch, ORX_LOG_ANY_s,
                "error deserializing batch sample info");
        return 1;
    }
    const bool little = status->littleEndian != 0;
    const uint8_t *const begin = (const uint8_t *)entry.pointer;
    const uint8_t *const end = begin + entry.length;
    const uint8_t *p = begin;
    for (int64_t i = 0; i < (int64_t)skipCount + removeCount; ++i) {
        if (end - p < kBatchInfoFixed) goto bad;
        {
            const uint8_t flags = p[1];
            const uint32_t octets = batchGet16(p + 2, little);
            if (i >= skipCount) {
                const ptrdiff_t offset = (const char *)p - base;
                for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
                    if (offset + 2 > batch->extra->sampleInfos[k].length) goto bad;
                    batch->extra->sampleInfos[k].pointer[offset + 1] = (char)(flags | PRES_WHD_BATCH_FLAG_REMOVED);
                }
                ZEPH_WriterHistory_BatchStatus *fill = WriterHistorySessionSample_batchStatus(batch);
                if ((flags & PRES_WHD_BATCH_FLAG_REMOVED) == 0 && fill != nullptr) {
                    --fill->sampleCount;
                }
            }
            if ((int64_t)(end - p) < 4 + (int64_t)octets) goto bad;
            p += 4 + octets;
            if ((flags & PRES_WHD_BATCH_FLAG_INLINE_QOS) == 0) continue;
            for (;;) {
                if (end - p < 4) goto bad;
                const uint32_t id = batchGet16(p, little);
                const uint32_t length = batchGet16(p + 2, little);
                if ((int64_t)(end - p) < 4 + (int64_t)length) goto bad;
                p += 4 + length;
                if (id == kBatchPidSentinel) break;
            }
        }
    }
    if (skipCount == 0) {
        cursor->pointer = (char *)p;
        cursor->length = (int32_t)(end - p);
    }
    return 0;
bad:
    WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kFinalizeSampleInBatch, ORX_LOG_ANY_s, "error deserializing batch sample info");
    return 1;
}

int32_t PRESWriterHistoryDriver_finalizeSampleInBatch(ZEPH_WriterHistory_Listener *listener,
                                                      ZEPH_WriterHistory_Sample *batch, uint32_t batchSampleInfoValue,
                                                      void *batchSampleInfo, int32_t count, int32_t offset) noexcept
{
    VRAKBuffer cursor = {(int32_t)batchSampleInfoValue, (char *)batchSampleInfo};
    if (batchSampleInfoValue > (uint32_t)kInt32Max) cursor.length = -1;
    return PRESWriterHistoryDriver_finalizeSampleInBatchCursor(listener, batch, &cursor, count, offset);
}

int32_t PRESWriterHistoryDriver_getSerializedSampleSize(ZEPH_WriterHistory_Listener *listener, uint32_t *size,
                                                        const void *sample) noexcept
{
    PRESWriterHistoryDriver *d = batchDriverOf(listener);
    const PRESTypePlugin *tp = d->typePlugin;
    const PRESWriterHistoryDriverSecurity &sec = d->security;
    const bool encoded =
        sec.writerHandle != nullptr && sec.interceptor != nullptr && sec.interceptor->getEncodedSize != nullptr;
    uint32_t largest = 0;
    for (uint32_t k = 0; tp != nullptr && tp->getSerializedSampleSize != nullptr && k < d->encapsulationCount; ++k) {
        uint32_t one =
            tp->getSerializedSampleSize(d->typePluginEndpointData, 1, d->encapsulations[k].encapsulationId, 0, sample);
        if (encoded) one = PRESSecurityInterceptor_encodedBufferSize(sec.interceptor, sec.participant, one, nullptr);
        if (one > largest) largest = one;
    }
    *size = largest;
    return 0;
}

void PRESWriterHistoryDriver_prepareBatching(PRESWriterHistoryDriver *driver) noexcept
{
    ZEPH_WriterHistory_Listener &l = driver->historyListener;
    l.closeBatch = reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(
        reinterpret_cast<void (*)(void)>(PRESWriterHistoryDriver_closeBatch));
    l.finalizeSampleInBatch = PRESWriterHistoryDriver_finalizeSampleInBatch;
    l.getMaxSerializedSampleSize = reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(
        reinterpret_cast<void (*)(void)>(PRESWriterHistoryDriver_getSerializedSampleSize));
    int64_t batchBytes = ((int64_t)driver->whProperty.maxBatchDataSize + 3) & ~(int64_t)3;
    /* A protected writer's batch is encoded into a buffer of the same pool:
     * every buffer has room for the encoded form of a full batch. */
    if (PRESWriterHistoryDriver_isPayloadProtected(driver) && batchBytes > 0 && batchBytes <= 0x7FFFFBFC) {
        batchBytes = PRESSecurityInterceptor_encodedBufferSize(
            driver->security.interceptor, driver->security.participant, (uint32_t)batchBytes, nullptr);
    }
    for (uint32_t k = 0; driver->sampleBufferProperty != nullptr && k < driver->encapsulationCount; ++k) {
        ZEPH_WriterHistory_SizeAlignment &size = driver->sampleBufferProperty[k];
        if (batchBytes > size.size && batchBytes <= 0x7FFFFBFC) size.size = (int32_t)batchBytes;
    }
}

/* ---- Batch sample groups --------------------------------------------------- */

namespace zeph::pres::detail {
namespace {

bool batchKeyHashInline(const PRESWriterHistoryDriver *d, int32_t kind)
{
    if (d->keyKind == 0) return false;
    switch (kind) {
    case PRES_WHD_BATCH_KIND_WRITE: return !d->property.disableInlineKeyHash;
    case PRES_WHD_BATCH_KIND_UNREGISTER: return true;
    case PRES_WHD_BATCH_KIND_DISPOSE:
    case PRES_WHD_BATCH_KIND_DISPOSE_UNREGISTER: return !d->property.disableInlineKeyHashInDispose;
    default: return false;
    }
}

/* The key buffers of the group, each one's first word set to 1 and the key
 * starting after it; the name of what is missing, or null. */
const char *batchTakeKeyBuffers(PRESWriterHistoryDriver *d, PRESWriterHistoryDriverBatchSampleGroup *g)
{
    if (d->batchSerializedKeyPool == nullptr) return nullptr;
    if (d->encapsulationCount == 1) {
        g->serializedKeys = &g->inlineSerializedKey;
    } else {
        g->serializedKeys = (VRAKBuffer *)VRAKFastBufferPool_getBuffer(d->batchSerializedKeyArrayPool);
        if (g->serializedKeys == nullptr) return "serializedKeyArray";
    }
    memset(g->serializedKeys, 0, sizeof(VRAKBuffer) * d->encapsulationCount);
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        VRAKFastBufferPool *pool = d->batchSerializedKeyPool[k];
        char *buffer = pool != nullptr ? (char *)VRAKFastBufferPool_getBuffer(pool) : nullptr;
        if (buffer == nullptr) return "serializeKey";
        const uint32_t one = 1;
        memcpy(buffer, &one, sizeof(one));
        g->serializedKeys[k].pointer = buffer + 4;
        g->serializedKeys[k].length = VRAKFastBufferPool_getBufferSize(pool) - 4;
    }
    return nullptr;
}

/* Session indexes and per-session sample-info places of the group. */
const char *batchTakeSessionArrays(PRESWriterHistoryDriver *d, PRESWriterHistoryDriverBatchSampleGroup *g)
{
    const int32_t count = d->sessionCount < 2 ? 1 : d->selectedSessionCount;
    g->sessionCount = count;
    if (d->sessionCount < 2) {
        g->inlineSessionIndex = 0;
        g->sessionIndexes = &g->inlineSessionIndex;
        g->groupSampleInfo = &g->inlineGroupSampleInfo;
    } else {
        g->sessionIndexes = (int32_t *)VRAKFastBufferPool_getBuffer(d->_batchSessionIdPool);
        if (g->sessionIndexes == nullptr) return "sessionId";
        memcpy(g->sessionIndexes, d->selectedSessions, sizeof(int32_t) * (size_t)count);
        g->groupSampleInfo =
            (PRESWriterHistoryDriverGroupSampleInfo *)VRAKFastBufferPool_getBuffer(d->_batchGroupSampleInfoPool);
        if (g->groupSampleInfo == nullptr) return "groupSampleInfo";
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t session = g->sessionIndexes[i];
        const ZEPH_WriterHistory_Sample *batch = d->batchSample != nullptr ? d->batchSample[session] : nullptr;
        g->groupSampleInfo[i].bytes = 0;
        g->groupSampleInfo[i].start =
            batch != nullptr ? batch->extra->sampleInfos[0].pointer + batch->extra->sampleInfos[0].length : nullptr;
    }
    return nullptr;
}

/* The instance key per encapsulation, with its encapsulation header. */
bool batchSerializeKeys(PRESWriterHistoryDriver *d, PRESWriterHistoryDriverBatchSampleGroup *g, const void *sample,
                        VRAKWorker *worker)
{
    const PRESTypePlugin *tp = d->typePlugin;
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        VRAKBuffer &key = g->serializedKeys[k];
        const uint16_t id = d->encapsulations[k].encapsulationId;
        ORXCdrStream s;
        ORXXCdrStream_initWithBuffer(&s, key.pointer, (uint32_t)key.length);
        s.zeroOnAlign = 1;
        if (tp == nullptr || tp->serializeKey == nullptr ||
            !tp->serializeKey(d->typePluginEndpointData, sample, &s, 1, id, 1, d->property.endpointPluginQos)) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kGetBatchSampleGroup, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE,
                     "Key in encapsulation %d", (int)id);
            return false;
        }
        key.length = (int32_t)(s.cursor - key.pointer);
    }
    return true;
}

void batchSetGroupFlags(const PRESWriterHistoryDriver *d, PRESWriterHistoryDriverBatchSampleGroup *g,
                        const PRESWriterHistoryDriverGroupShape &shape, int32_t kind, int32_t sampleFlags)
{
    const bool any = shape.hasOriginalWriterInfo || shape.hasRelatedSampleIdentity || shape.hasSourceGuid ||
                     shape.hasRelatedSourceGuid || shape.hasRelatedReaderGuid || shape.hasRelatedEpoch;
    if (g->keyHashInline || any || sampleFlags != 0) g->flags |= PRES_WHD_BATCH_FLAG_INLINE_QOS;
    if (sampleFlags != 0) g->statusInfo |= (uint32_t)sampleFlags << 16;
    const bool key = !d->property.disableSerializeKeyInDispose;
    switch (kind) {
    case PRES_WHD_BATCH_KIND_WRITE: g->flags |= PRES_WHD_BATCH_FLAG_DATA; break;
    case PRES_WHD_BATCH_KIND_UNREGISTER:
        g->statusInfo |= PRES_WHD_BATCH_STATUS_UNREGISTERED;
        g->flags |= PRES_WHD_BATCH_FLAG_INLINE_QOS;
        break;
    case PRES_WHD_BATCH_KIND_DISPOSE:
    case PRES_WHD_BATCH_KIND_DISPOSE_UNREGISTER:
        g->statusInfo |= PRES_WHD_BATCH_STATUS_DISPOSED;
        if (kind == PRES_WHD_BATCH_KIND_DISPOSE_UNREGISTER) g->statusInfo |= PRES_WHD_BATCH_STATUS_UNREGISTERED;
        g->flags |= PRES_WHD_BATCH_FLAG_INLINE_QOS;
        if (key) g->flags |= PRES_WHD_BATCH_FLAG_KEY;
        break;
    default: break;
    }
}

} // namespace
} // namespace zeph::pres::detail

PRESWriterHistoryDriverBatchSampleGroup *
PRESWriterHistoryDriver_getBatchSampleGroup(PRESWriterHistoryDriver *d, const MIGRtpsKeyHash *keyHash,
                                            const void *sample, const PRESWriterHistoryDriverGroupShape *shape,
                                            int32_t kind, int32_t sampleFlags, VRAKWorker *worker) noexcept
{
    auto *g = (PRESWriterHistoryDriverBatchSampleGroup *)VRAKFastBufferPool_getBuffer(d->batchSampleGroupPool);
    if (g == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kGetBatchSampleGroup, ORX_LOG_GET_FAILURE_s, "sampleGroup");
        return nullptr;
    }
    memset(g, 0, sizeof(*g));
    g->kind = kind;
    g->matchKind = kind;
    if (keyHash != nullptr) g->keyHash = *keyHash;
    g->keyHashInline = batchKeyHashInline(d, kind) ? 1 : 0;
    const char *missing = batchTakeKeyBuffers(d, g);
    if (missing == nullptr) missing = batchTakeSessionArrays(d, g);
    if (missing != nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kGetBatchSampleGroup, ORX_LOG_GET_FAILURE_s, missing);
        PRESWriterHistoryDriver_releaseBatchSampleGroup(d, g);
        return nullptr;
    }
    g->timestamps = d->batchTimestamps != nullptr ? d->batchTimestamps + d->batchTimestampCount : nullptr;
    g->originalWriterInfos = d->batchOriginalWriterInfos + d->batchOriginalWriterInfoCount;
    g->hasOriginalWriterInfo = shape->hasOriginalWriterInfo;
    g->hasRelatedSampleIdentity = shape->hasRelatedSampleIdentity;
    g->hasSourceGuid = shape->hasSourceGuid;
    g->hasRelatedSourceGuid = shape->hasRelatedSourceGuid;
    g->hasRelatedReaderGuid = shape->hasRelatedReaderGuid;
    g->hasRelatedEpoch = shape->hasRelatedEpoch;
    if (d->keyKind == 2 && kind != PRES_WHD_BATCH_KIND_END_COHERENT_SET && sample != nullptr &&
        g->serializedKeys != nullptr && !batchSerializeKeys(d, g, sample, worker)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kGetBatchSampleGroup, ORX_LOG_GET_FAILURE_s, "serializeKey");
        PRESWriterHistoryDriver_releaseBatchSampleGroup(d, g);
        return nullptr;
    }
    batchSetGroupFlags(d, g, *shape, kind, sampleFlags);
    return g;
}

void PRESWriterHistoryDriver_releaseBatchSampleGroup(PRESWriterHistoryDriver *d,
                                                     PRESWriterHistoryDriverBatchSampleGroup *g) noexcept
{
    if (g == nullptr) return;
    if (g->serializedKeys != nullptr) {
        for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
            if (g->serializedKeys[k].pointer != nullptr) {
                VRAKFastBufferPool_returnBuffer(d->batchSerializedKeyPool[k], g->serializedKeys[k].pointer - 4);
            }
        }
        if (g->serializedKeys != &g->inlineSerializedKey) {
            VRAKFastBufferPool_returnBuffer(d->batchSerializedKeyArrayPool, g->serializedKeys);
        }
    }
    if (g->sessionIndexes != nullptr && g->sessionIndexes != &g->inlineSessionIndex) {
        VRAKFastBufferPool_returnBuffer(d->_batchSessionIdPool, g->sessionIndexes);
    }
    if (g->groupSampleInfo != nullptr && g->groupSampleInfo != &g->inlineGroupSampleInfo) {
        VRAKFastBufferPool_returnBuffer(d->_batchGroupSampleInfoPool, g->groupSampleInfo);
    }
    VRAKFastBufferPool_returnBuffer(d->batchSampleGroupPool, g);
}

/* ---- Turbo mode ------------------------------------------------------------ */

void PRESWriterHistoryDriver_initializeTurboMode(PRESWriterHistoryDriver *d,
                                                 const PRESWriterHistoryDriverTurboModeProperty *p) noexcept
{
    d->turboModeEnabled = p->enabled;
    d->turboModeFrequencyMin = p->frequencyMin > 0 ? p->frequencyMin : 10;
    d->turboModeFrequencyMax = p->frequencyMax > 0 ? p->frequencyMax : 10000;
    d->turboModeMaxDataBytes = p->maxDataBytes;
    d->turboModeSamplesPerReevaluation = p->samplesPerReevaluation > 0 ? p->samplesPerReevaluation : 100;
    d->currentBatchMaxDataBytes = p->enabled ? 1 : d->property.batchMaxDataBytes;
    d->turboModeSampleCount = d->turboModeSamplesPerReevaluation;
    d->turboModeSlope = 1;
    if (d->turboModeFrequencyMin < d->turboModeFrequencyMax) {
        const int32_t slope = d->turboModeMaxDataBytes / (d->turboModeFrequencyMax - d->turboModeFrequencyMin);
        if (slope > 0) d->turboModeSlope = slope;
    }
    ORXNtpTime_setZero(&d->turboModeLastReevaluationTime);
    ORXNtpTime_setZero(&d->turboModeExcludedTime);
}

void PRESWriterHistoryDriver_reevaluateTurboMode(PRESWriterHistoryDriver *d, const ORXNtpTime *now) noexcept
{
    ORXNtpTime elapsed;
    ORXNtpTime_subtract(&elapsed, now, &d->turboModeLastReevaluationTime);
    ORXNtpTime_subtract(&elapsed, &elapsed, &d->turboModeExcludedTime);
    int64_t seconds = elapsed.sec;
    uint32_t usec = ORXNtpTime_fracToMicrosec(elapsed.frac);
    if (usec >= 1000000u) {
        ++seconds;
        usec -= 1000000u;
    }
    int64_t rate;
    if (seconds >= 1) {
        rate = 1;
    } else if (usec == 0) {
        rate = d->turboModeFrequencyMax;
    } else {
        rate = (int64_t)d->turboModeSamplesPerReevaluation * 1000000 / usec;
    }
    if (rate <= d->turboModeFrequencyMin) {
        d->currentBatchMaxDataBytes = 1;
    } else if (rate >= d->turboModeFrequencyMax) {
        d->currentBatchMaxDataBytes = d->turboModeMaxDataBytes;
    } else {
        const int64_t bytes = (rate - d->turboModeFrequencyMin) * d->turboModeSlope;
        d->currentBatchMaxDataBytes = bytes < 1 ? 1 : (bytes > kInt32Max ? (int32_t)kInt32Max : (int32_t)bytes);
    }
    d->turboModeSampleCount = 0;
    ORXNtpTime_setZero(&d->turboModeExcludedTime);
    d->turboModeLastReevaluationTime = *now;
}

/* ---- Unblock requests ------------------------------------------------------ */

int32_t PRESWriterHistoryDriver_addUnblockRequest(PRESWriterHistoryDriver *d,
                                                  const PRESWriterHistoryDriverUnblockListener *listener,
                                                  const uint8_t requestData[32]) noexcept
{
    auto *r = (PRESWriterHistoryDriverUnblockRequest *)VRAKFastBufferPool_getBuffer(d->unblockRequestPool);
    if (r == nullptr) {
        WHD_LOG(ORX_LOG_BIT_WARNING, nullptr, kAddUnblockRequest, ORX_LOG_CREATION_FAILURE_s, "request");
        return 0;
    }
    memset(r, 0, sizeof(*r));
    r->listener = *listener;
    memcpy(r->requestData, requestData, sizeof(r->requestData));
    /* At the head: requests are served last in, first out, the writer
     * that blocked last being woken first. */
    VRAKInlineList_addNodeToFrontEA(&d->unblockRequestList, &r->node);
    return 1;
}

void PRESWriterHistoryDriver_removeUnblockRequest(PRESWriterHistoryDriver *d,
                                                  const PRESWriterHistoryDriverUnblockListener *listener,
                                                  const uint8_t requestData[32]) noexcept
{
    VRAKInlineListNode *node = VRAKInlineList_getFirst(&d->unblockRequestList);
    while (node != nullptr) {
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
        auto *r = (PRESWriterHistoryDriverUnblockRequest *)node;
        if (r->listener.onUnblock == listener->onUnblock && memcmp(r->requestData, requestData, 32) == 0) {
            VRAKInlineList_removeNodeEA(&d->unblockRequestList, node);
            VRAKFastBufferPool_returnBuffer(d->unblockRequestPool, r);
        }
        node = next;
    }
}

void PRESWriterHistoryDriver_serviceUnblockRequests(PRESWriterHistoryDriver *d, VRAKWorker *worker) noexcept
{
    /* The requests pending now, in their order; a request a listener queues
     * while it runs waits for the next service rather than being run again
     * in this one. None pending, the usual case on every acknowledgement:
     * nothing to move. */
    if (VRAKInlineList_getFirst(&d->unblockRequestList) == nullptr) return;
    VRAKInlineList pending;
    VRAKInlineList_init(&pending);
    VRAKInlineList_moveFrontNodesToList(&pending, &d->unblockRequestList, -1);
    while (VRAKInlineList_getSize(&pending) > 0) {
        VRAKInlineListNode *node = VRAKInlineList_getFirst(&pending);
        if (node == nullptr) {
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, kServiceUnblockRequests, ORX_LOG_GET_FAILURE_s, "unblockRequestList");
            return;
        }
        auto *r = (PRESWriterHistoryDriverUnblockRequest *)node;
        VRAKInlineList_removeNodeEA(&pending, node);
        if (r->listener.onUnblock != nullptr) {
            const auto unblock = reinterpret_cast<PRESWriterHistoryDriverUnblockFunction>(r->listener.onUnblock);
            unblock(&r->listener, r->requestData, worker);
        }
        VRAKFastBufferPool_returnBuffer(d->unblockRequestPool, r);
    }
}

/* ---- Adding samples and flushing ------------------------------------------- */

namespace zeph::pres::detail {
namespace {

const char *const kSerializeSampleInBatch = "PRESWriterHistoryDriver_serializeSampleInBatch";
const char *const kFlush = "PRESWriterHistoryDriver_flush";

using BatchGetInProgressFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, ZEPH_WriterHistory_Sample **batches,
                                               void *history, int32_t sessionCount, const int32_t *sessionIds,
                                               int32_t allocationValue, const ORXNtpTime *timestamp,
                                               int32_t inCoherentSet, int32_t coherentBatch,
                                               const VRAKSequenceNumber *sn, const ORXNtpTime *now, void *extra,
                                               VRAKWorker *worker);
using BatchAddGroupFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *group, void *history,
                                          const ORXNtpTime *sourceTimestamp, const ORXNtpTime *now, VRAKWorker *worker);
using BatchFlushFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, int32_t *batchCount,
                                       ZEPH_WriterHistory_Sample **batches, int32_t *batchSessionIds,
                                       VRAKSequenceNumber *firstSns, VRAKSequenceNumber *writerSns, void *history,
                                       int32_t sessionCount, const int32_t *sessionIds, VRAKWorker *worker);

void batchReadClock(ORXClock *clock, ORXNtpTime *time)
{
    if (clock == nullptr || clock->getTime == nullptr || !clock->getTime(clock, time)) ORXOsapiUtility_getTime(time);
}

bool batchIsNilKeyHash(const MIGRtpsKeyHash *k)
{
    if (k == nullptr) return true;
    for (uint8_t byte : k->value) {
        if (byte != 0) return false;
    }
    return true;
}

bool batchSameKeyHash(const MIGRtpsKeyHash &a, const MIGRtpsKeyHash &b)
{
    return a.length == b.length && memcmp(a.value, b.value, sizeof(a.value)) == 0;
}

bool batchSameGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b)
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId && a.objectId == b.objectId;
}

void batchIncrement(VRAKSequenceNumber *sn)
{
    if (++sn->low == 0) ++sn->high;
}

/* One call of serializeSampleInBatch. */
struct BatchAdd {
    PRESWriterHistoryDriver *d;
    const PRESWriterHistoryDriverBatchWrite *w;
    uint32_t *failReason;
    int32_t *flushNeeded;
    VRAKWorker *worker;
    MIGRtpsKeyHash keyHash;
    bool timesTaken;
    ORXNtpTime now;
    ORXNtpTime source;
    PRESWriterHistoryDriverOriginalWriterInfo identity;
    PRESWriterHistoryDriverVirtualWriterInfo *originalEntry; /* carriesOriginal: the original writer's */
    bool carriesOriginal;
    PRESWriterHistoryDriverGroupShape shape;
    PRESWriterHistoryDriverBatchSampleGroup *group;
    bool writeTimestamp;
    ORXNtpTime timestamp;
};

void batchTakeTimes(BatchAdd &a)
{
    if (a.timesTaken) return;
    a.timesTaken = true;
    batchReadClock(a.d->clock, &a.now);
    if (a.w->sourceTimestamp != nullptr) {
        a.source = *a.w->sourceTimestamp;
    } else if (a.d->alternateClock == nullptr || a.d->alternateClock == a.d->clock) {
        a.source = a.now;
    } else {
        batchReadClock(a.d->alternateClock, &a.source);
    }
}

/* The time stamp stored per sample: now, or the alternate clock. */
void batchStampNow(BatchAdd &a, ORXNtpTime *out)
{
    if (a.d->property.timestampClockSelector != 0 && a.d->alternateClock != nullptr) {
        batchReadClock(a.d->alternateClock, out);
    } else {
        *out = a.now;
    }
}

/* Destination order by source time stamp: a time stamp older than the
 * writer's last one takes the last one within the tolerance and fails
 * beyond it. The writer's last time stamp is the reference also for
 * per-instance order (instance time stamps are not kept by the batch). */
bool batchCheckOrder(BatchAdd &a)
{
    batchTakeTimes(a);
    const PRESWriterHistoryDriverProperty &p = a.d->property;
    if (p.destinationOrderKind != 1) return true;
    const ORXNtpTime &reference = a.d->lastSourceTimestamp;
    if (ORXNtpTime_compare(&a.source, &reference) >= 0) return true;
    ORXNtpTime lowest;
    ORXNtpTime_subtract(&lowest, &reference, &p.sourceTimestampTolerance);
    if (ORXNtpTime_compare(&a.source, &lowest) < 0) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, a.worker, kSerializeSampleInBatch, ORX_LOG_OUT_OF_ORDER_TEMPLATE, "%s",
                 "Timestamp\n");
        *a.failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER;
        return false;
    }
    a.source = reference;
    return true;
}

/* Identity, instance and sessions of the sample. */
bool batchResolve(BatchAdd &a)
{
    PRESWriterHistoryDriver *d = a.d;
    const PRESWriterHistoryDriverBatchWrite &w = *a.w;
    if (w.originalWriterInfo != nullptr) {
        PRESWriterHistoryDriverOriginalWriterInfo resolved = *w.originalWriterInfo;
        PRESWriterHistoryDriverVirtualWriterInfo *entry =
            PRESWriterHistoryDriver_resolveAndCheckOriginalWriterInfo(d, a.failReason, &resolved, 0, a.worker);
        if (entry == nullptr) return false;
        if (entry != d->virtualWriterInfo) {
            a.carriesOriginal = true;
            a.originalEntry = entry;
            a.identity = resolved;
        }
    }
    /* The writer's own entry, read after a resolution that may have moved it. */
    if (!a.carriesOriginal) {
        a.identity = PRESWriterHistoryDriverOriginalWriterInfo{d->virtualWriterInfo->guid, d->virtualWriterInfo->sn};
    }
    memset(&a.keyHash, 0, sizeof(a.keyHash));
    a.keyHash.length = 16;
    if (d->keyKind != 0 && w.kind != PRES_WHD_BATCH_KIND_END_COHERENT_SET) {
        /* The instance is registered (created when unknown) before its
         * first group reaches the history. */
        if (!batchCheckOrder(a) || !registerInstanceChecked(d, a.failReason, &a.keyHash, w.sample,
                                                            batchIsNilKeyHash(w.keyHash) ? nullptr : w.keyHash,
                                                            &a.source, &a.now, false, a.worker)) {
            return false;
        }
    }
    if (w.kind == PRES_WHD_BATCH_KIND_END_COHERENT_SET) {
        d->selectedSessionCount = d->sessionCount;
        for (int32_t i = 0; i < d->sessionCount; ++i) d->selectedSessions[i] = i;
        d->coherentChangesInProgress = 0;
    } else {
        d->selectedSessionCount = 1;
        d->selectedSessions[0] = 0;
    }
    const PRESWriterHistoryDriverWriteParams *wp = w.writeParams;
    a.shape.hasOriginalWriterInfo = a.carriesOriginal ? 1 : 0;
    a.shape.hasRelatedSampleIdentity = w.relatedSampleIdentity != nullptr ? 1 : 0;
    a.shape.hasSourceGuid = wp != nullptr && !batchIsZeroGuid(wp->sourceGuid) ? 1 : 0;
    a.shape.hasRelatedSourceGuid = wp != nullptr && !batchIsZeroGuid(wp->relatedSourceGuid) ? 1 : 0;
    a.shape.hasRelatedReaderGuid = wp != nullptr && !batchIsZeroGuid(wp->relatedReaderGuid) ? 1 : 0;
    a.shape.hasRelatedEpoch = wp != nullptr && (wp->relatedEpoch.high != 0 || wp->relatedEpoch.low != 0) ? 1 : 0;
    return true;
}

/* A batch in progress that this sample cannot join: flush first. */
bool batchMustFlushFirst(BatchAdd &a)
{
    PRESWriterHistoryDriver *d = a.d;
    bool flush = d->batchCoherentState != d->coherentChangesInProgress;
    const MIGRtpsGuid *destination = a.w->destination;
    if ((destination == nullptr) != (d->batchDestination == nullptr) ||
        (destination != nullptr && !batchSameGuid(*destination, d->batchDestinationGuid))) {
        flush = true;
    }
    for (int32_t i = 0; i < d->selectedSessionCount; ++i) {
        const ZEPH_WriterHistory_Sample *batch = d->batchSample[d->selectedSessions[i]];
        if (batch != nullptr && WriterHistorySessionSample_priority(batch) > a.w->priority) {
            WHD_PLOG(ORX_LOG_BIT_LOCAL, a.worker, kSerializeSampleInBatch, ORX_LOG_SENDING_TEMPLATE,
                     "Flush priority:%d, sample priority:%d\n", (int)WriterHistorySessionSample_priority(batch),
                     (int)a.w->priority);
            flush = true;
        }
    }
    if (!flush) return false;
    *a.flushNeeded = 1;
    d->batchFlushNeeded = 1;
    *a.failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FLUSH_FIRST;
    return true;
}

/* A batch holds at most batchSampleCapacity samples: the per-sample slots
 * are sized for that many. A caller that keeps adding to a full batch
 * without flushing is told the sample does not fit. */
bool batchIsOutOfSlots(BatchAdd &a)
{
    PRESWriterHistoryDriver *d = a.d;
    if (d->batchOriginalWriterInfoCount < d->batchSampleCapacity) return false;
    *a.flushNeeded = 1;
    d->batchFlushNeeded = 1;
    *a.failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL;
    return true;
}

/* Begins the batches of every session. */
bool batchBegin(BatchAdd &a)
{
    PRESWriterHistoryDriver *d = a.d;
    if (!batchCheckOrder(a)) return false;
    batchStampNow(a, &d->batchStatus[0].timestamp);
    d->lastSourceTimestamp = a.source;
    d->batchTimestampReference = a.source;
    d->batchTimestamp = d->batchStatus[0].timestamp;
    const auto get = slot<BatchGetInProgressFunction>(d->plugin->getBatchInProgress);
    const int32_t rc =
        get(d->plugin, d->batchSample, d->_whHnd, d->sessionCount, d->sessions, d->property.addSampleValue, &a.source,
            d->coherentChangesInProgress, a.w->kind == PRES_WHD_BATCH_KIND_END_COHERENT_SET ? 1 : 0, nullptr, &a.now,
            nullptr, a.worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        for (int32_t i = 0; i < d->sessionCount; ++i) d->batchSample[i] = nullptr;
        const uint32_t reason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, a.worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, a.worker, kSerializeSampleInBatch, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                 "Batches in progress in session %d\n", 0);
        *a.failReason = reason;
        return false;
    }
    for (int32_t i = 0; i < d->sessionCount; ++i) {
        PRESWriterHistoryDriver_beginSessionBatch(d, i, d->batchSample[i]);
    }
    d->batchCoherentState = d->coherentChangesInProgress;
    d->batchFlushState = 0;
    d->currentSampleGroup = nullptr;
    d->batchOriginalWriterInfoCount = 0;
    d->batchTimestampCount = 0;
    return true;
}

bool batchGroupMatches(const BatchAdd &a, const PRESWriterHistoryDriverBatchSampleGroup *g)
{
    const PRESWriterHistoryDriver *d = a.d;
    if (g == nullptr || g->matchKind != a.w->kind || !batchSameKeyHash(g->keyHash, a.keyHash) ||
        g->sessionCount != d->selectedSessionCount || (g->statusInfo >> 16) != (uint32_t)a.w->sampleFlags ||
        g->hasOriginalWriterInfo != a.shape.hasOriginalWriterInfo ||
        g->hasRelatedSampleIdentity != a.shape.hasRelatedSampleIdentity || g->hasSourceGuid != a.shape.hasSourceGuid ||
        g->hasRelatedSourceGuid != a.shape.hasRelatedSourceGuid ||
        g->hasRelatedReaderGuid != a.shape.hasRelatedReaderGuid || g->hasRelatedEpoch != a.shape.hasRelatedEpoch) {
        return false;
    }
    return memcmp(g->sessionIndexes, d->selectedSessions, sizeof(int32_t) * (size_t)g->sessionCount) == 0;
}

/* The open group, or a new one after closing the open one. */
bool batchTakeGroup(BatchAdd &a)
{
    PRESWriterHistoryDriver *d = a.d;
    auto *open = (PRESWriterHistoryDriverBatchSampleGroup *)d->currentSampleGroup;
    if (batchGroupMatches(a, open)) {
        a.group = open;
        return true;
    }
    if (open != nullptr) VRAKInlineList_addNodeToBackEA(&d->sampleGroupList, &open->node);
    d->currentSampleGroup = nullptr;
    a.group = PRESWriterHistoryDriver_getBatchSampleGroup(d, &a.keyHash, a.w->sample, &a.shape, a.w->kind,
                                                          a.w->sampleFlags, a.worker);
    if (a.group == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, a.worker, kSerializeSampleInBatch, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Batch sample group\n");
        *a.failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_SAMPLES;
        return false;
    }
    d->currentSampleGroup = a.group;
    return true;
}

/* The sample's original-writer and time-stamp slots. */
bool batchTakeSlots(BatchAdd &a)
{
    PRESWriterHistoryDriver *d = a.d;
    d->batchOriginalWriterInfos[d->batchOriginalWriterInfoCount++] = a.identity;
    a.writeTimestamp = false;
    if (d->batchTimestamps == nullptr) return true;
    if (!batchCheckOrder(a)) {
        --d->batchOriginalWriterInfoCount;
        return false;
    }
    d->lastSourceTimestamp = a.source;
    ORXNtpTime &slotTime = d->batchTimestamps[d->batchTimestampCount];
    ORXNtpTime since;
    ORXNtpTime_subtract(&since, &a.source, &d->batchTimestampReference);
    const bool perInstance =
        d->property.destinationOrderKind == 1 && d->property.destinationOrderScope != 1 && d->keyKind != 0;
    if (!perInstance && ORXNtpTime_compare(&since, &d->property.batchSourceTimestampResolution) <= 0) {
        slotTime = d->batchTimestamp;
    } else {
        batchStampNow(a, &slotTime);
        if (!perInstance) d->batchTimestampReference = a.source;
        d->batchTimestamp = slotTime;
        a.writeTimestamp = true;
        a.timestamp = a.source;
    }
    ++d->batchTimestampCount;
    return true;
}

/* The state of one session's batch before the sample. */
void batchSaveSession(PRESWriterHistoryDriver *d, int32_t session)
{
    PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[session];
    const ZEPH_WriterHistory_Sample *batch = d->batchSample[session];
    status.savedPriority = WriterHistorySessionSample_priority(batch);
    status.savedLastSn = status.lastSn;
    status.savedCompressed = status.compressed;
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        status.buffers[k] = batchItem(batch, k).buffer;
        status.sampleInfos[k] = batch->extra->sampleInfos[k];
        status.positions[k] = status.streams[k].cursor;
    }
}

void batchRestoreSession(PRESWriterHistoryDriver *d, int32_t session)
{
    PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[session];
    ZEPH_WriterHistory_Sample *batch = d->batchSample[session];
    WriterHistorySessionSample_setBatchPriority(batch, status.savedPriority);
    status.lastSn = status.savedLastSn;
    batchDiscardStreamWrites(d, session);
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        batchItem(batch, k).buffer = status.buffers[k];
        batch->extra->sampleInfos[k] = status.sampleInfos[k];
        status.streams[k].cursor = status.positions[k];
    }
    if (status.savedCompressed && !status.compressed) {
        /* The sample made the empty batch uncompressed: attach the streams
         * afresh (which re-bases the data streams), or keep it uncompressed
         * and empty when they refuse. */
        status.compressed = batchAttachCompression(d, session, batch) ? 1 : 0;
        for (uint32_t k = 0; !status.compressed && k < d->encapsulationCount; ++k) {
            batchItem(batch, k).buffer.length = 4;
            status.streams[k].cursor = status.streams[k].bufferStart;
        }
    }
}

/* Encodes the sample into each selected session's batch; on failure every
 * session is as it was. */
bool batchAppend(BatchAdd &a, int32_t *appended)
{
    PRESWriterHistoryDriver *d = a.d;
    PRESWriterHistoryDriverBatchSampleParams p;
    memset(&p, 0, sizeof(p));
    p.sampleSn = d->virtualWriterInfo->sn;
    p.serializedKeys = a.group->serializedKeys;
    p.keyHash = &a.keyHash;
    p.timestamp = a.writeTimestamp ? &a.timestamp : nullptr;
    p.originalWriterInfo = a.carriesOriginal ? &a.identity : nullptr;
    p.relatedSampleIdentity = a.w->relatedSampleIdentity;
    p.writeParams = a.w->writeParams;
    p.sample = a.w->sample;
    p.flags = a.group->flags;
    p.keyHashInline = a.group->keyHashInline;
    p.statusInfo = a.group->statusInfo;
    p.maxMetaDataBytes = d->property.batchMaxMetaDataBytes;
    p.maxDataBytes = d->currentBatchMaxDataBytes;
    const int32_t count = d->sessionCount < 2 ? 1 : d->selectedSessionCount;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t session = d->sessionCount < 2 ? 0 : d->selectedSessions[i];
        PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[session];
        batchSaveSession(d, session);
        p.previousSn = status.sampleCount > 0 ? status.lastSn : p.sampleSn;
        p.sampleCount = status.sampleCount;
        const int32_t rc =
            PRESWriterHistoryDriver_initializeSampleInBatch(&d->historyListener, d->batchSample[session], &p, a.worker);
        if (rc != PRES_WHD_BATCH_OK) {
            for (int32_t j = 0; j <= i; ++j) batchRestoreSession(d, d->sessionCount < 2 ? 0 : d->selectedSessions[j]);
            *a.failReason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, a.worker);
            if (rc == PRES_WHD_BATCH_DOES_NOT_FIT) {
                *a.flushNeeded = 1;
                d->batchFlushNeeded = 1;
            } else {
                WHD_PLOG(ORX_LOG_BIT_ERROR, a.worker, kSerializeSampleInBatch, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                         "%s", "Sample in batch\n");
            }
            return false;
        }
    }
    *appended = count;
    return true;
}

/* Bookkeeping of the appended sessions: counts, sequence numbers, the
 * group's sample-info bytes, fullness and priority. */
void batchAccount(BatchAdd &a, int32_t appended)
{
    PRESWriterHistoryDriver *d = a.d;
    const PRESWriterHistoryDriverProperty &p = d->property;
    const int32_t limit = d->keyKind != 0 ? p.maxSamplesPerInstance : p.maxSamples;
    for (int32_t i = 0; i < appended; ++i) {
        const int32_t session = d->sessionCount < 2 ? 0 : d->selectedSessions[i];
        PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[session];
        ZEPH_WriterHistory_Sample *batch = d->batchSample[session];
        if (status.sampleCount == 0) {
            status.firstSn = d->virtualWriterInfo->sn;
            status.firstVirtualSn = a.group->originalWriterInfos[0].sn;
        }
        ++status.sampleCount;
        status.lastSn = d->virtualWriterInfo->sn;
        status.lastVirtualSn = a.identity.sn;
        a.group->groupSampleInfo[i].bytes += batch->extra->sampleInfos[0].length - status.sampleInfos[0].length;
        int32_t data = 0;
        int32_t info = 0;
        for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
            if (batchItem(batch, k).buffer.length - 4 > data) data = batchItem(batch, k).buffer.length - 4;
            if (batch->extra->sampleInfos[k].length > info) info = batch->extra->sampleInfos[k].length;
        }
        if (status.sampleCount >= d->batchSampleCapacity ||
            (d->currentBatchMaxDataBytes != -1 && data >= d->currentBatchMaxDataBytes) ||
            (p.batchMaxMetaDataBytes != -1 && info >= p.batchMaxMetaDataBytes) ||
            (limit != -1 && status.sampleCount >= limit)) {
            *a.flushNeeded = 1;
            d->batchFlushNeeded = 1;
        }
        if (WriterHistorySessionSample_priority(batch) < a.w->priority) {
            WHD_PLOG(ORX_LOG_BIT_LOCAL, a.worker, kSerializeSampleInBatch, ORX_LOG_SENDING_TEMPLATE,
                     "Reprioritize batch priority:%d, sample priority:%d\n",
                     (int)WriterHistorySessionSample_priority(batch), (int)a.w->priority);
            WriterHistorySessionSample_setBatchPriority(batch, a.w->priority);
        }
    }
}

/* Gives back the slots taken for a sample that was not added. */
struct BatchSlotMark {
    int32_t timestampCount;
    int32_t originalWriterInfoCount;
    ORXNtpTime reference;
    ORXNtpTime timestamp;
    ORXNtpTime lastSource;
};

} // namespace
} // namespace zeph::pres::detail

int32_t PRESWriterHistoryDriver_serializeSampleInBatch(PRESWriterHistoryDriver *d, uint32_t *failReason,
                                                       PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
                                                       int32_t *flushNeeded, const PRESWriterHistoryDriverBatchWrite *w,
                                                       VRAKWorker *worker) noexcept
{
    *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ERROR;
    *flushNeeded = 0;
    if (d->keyKind == 0 && w->kind != PRES_WHD_BATCH_KIND_WRITE && w->kind != PRES_WHD_BATCH_KIND_END_COHERENT_SET) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, kSerializeSampleInBatch, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                 "Dispose\n");
        return 1;
    }
    if (d->batchSample == nullptr || d->selectedSessions == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kSerializeSampleInBatch, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    BatchAdd a;
    memset(&a, 0, sizeof(a));
    a.d = d;
    a.w = w;
    a.failReason = failReason;
    a.flushNeeded = flushNeeded;
    a.worker = worker;
    const int32_t savedCoherent = d->coherentChangesInProgress;
    const BatchSlotMark mark = {d->batchTimestampCount, d->batchOriginalWriterInfoCount, d->batchTimestampReference,
                                d->batchTimestamp, d->lastSourceTimestamp};
    int32_t appended = 0;
    if (!batchResolve(a)) goto fail;
    if (sampleIdentity != nullptr) *sampleIdentity = a.identity;
    if (d->batchSample[0] != nullptr) {
        if (batchMustFlushFirst(a) || batchIsOutOfSlots(a)) goto fail;
    } else if (!batchBegin(a)) {
        goto fail;
    }
    if (!batchTakeGroup(a) || !batchTakeSlots(a)) goto fail;
    if (!batchAppend(a, &appended)) {
        d->batchTimestampCount = mark.timestampCount;
        d->batchOriginalWriterInfoCount = mark.originalWriterInfoCount;
        d->batchTimestampReference = mark.reference;
        d->batchTimestamp = mark.timestamp;
        d->lastSourceTimestamp = mark.lastSource;
        goto fail;
    }
    batchAccount(a, appended);
    batchIncrement(&d->virtualWriterInfo->sn);
    if (a.carriesOriginal) batchIncrement(&a.originalEntry->sn);
    d->batchDestination = w->destination != nullptr ? &d->batchDestinationGuid : nullptr;
    if (w->destination != nullptr) d->batchDestinationGuid = *w->destination;
    ++a.group->sampleCount;
    if (d->turboModeEnabled) {
        if (d->turboModeSampleCount >= d->turboModeSamplesPerReevaluation) {
            batchTakeTimes(a);
            PRESWriterHistoryDriver_reevaluateTurboMode(d, &a.now);
        }
        ++d->turboModeSampleCount;
    }
    *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_NONE;
    return 1;
fail:
    d->coherentChangesInProgress = savedCoherent;
    return 0;
}

ZEPH_WriterHistory_Sample *PRESWriterHistoryDriver_getBatchInProgress(const PRESWriterHistoryDriver *d,
                                                                      int32_t *flushNeeded) noexcept
{
    if (flushNeeded != nullptr) *flushNeeded = d->batchFlushNeeded;
    return d->batchSample != nullptr ? d->batchSample[0] : nullptr;
}

namespace zeph::pres::detail {
namespace {

/* Hands the closed groups to the history in order; a refused group stays
 * queued with those after it. */
bool batchAddGroups(PRESWriterHistoryDriver *d, uint32_t *failReason, const ORXNtpTime *now, VRAKWorker *worker)
{
    const auto add = slot<BatchAddGroupFunction>(d->plugin->addBatchSampleGroup);
    VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(&d->sampleGroupList)) != nullptr) {
        auto *g = (PRESWriterHistoryDriverBatchSampleGroup *)node;
        if (g->sampleCount > 0) {
            PRESWriterHistoryDriverHistoryBatchSampleGroup hg;
            memset(&hg, 0, sizeof(hg));
            hg.kind = (uint32_t)g->kind;
            hg.keyHash = &g->keyHash;
            hg.sessionCount = g->sessionCount;
            hg.sessionIds = g->sessionIndexes;
            hg.batchSampleInfos = g->groupSampleInfo;
            hg.sampleCount = g->sampleCount;
            hg.sampleTimes = g->timestamps;
            hg.originalWriterInfos = g->originalWriterInfos;
            const ORXNtpTime *stamp = g->timestamps != nullptr ? g->timestamps : &d->batchStatus[0].timestamp;
            const int32_t rc = add(d->plugin, &hg, d->_whHnd, stamp, now, worker);
            if (rc != ZEPH_WRITERHISTORY_RETCODE_OK && rc != ZEPH_WRITERHISTORY_RETCODE_EMPTY_COHERENT_SET) {
                const uint32_t reason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
                WHD_PLOG(ORX_LOG_BIT_WARNING, worker, kFlush, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                         "Batch sample group\n");
                *failReason = reason;
                return false;
            }
        }
        VRAKInlineList_removeNodeEA(&d->sampleGroupList, node);
        PRESWriterHistoryDriver_releaseBatchSampleGroup(d, g);
    }
    return true;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESWriterHistoryDriver_flush(PRESWriterHistoryDriver *d, uint32_t *failReason, VRAKSequenceNumber *firstSns,
                                      VRAKSequenceNumber *writerSns, ZEPH_WriterHistory_Sample **batches,
                                      int32_t *flushedCount, int32_t *sessionIds, const ORXNtpTime *now, int32_t force,
                                      VRAKWorker *worker) noexcept
{
    *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ERROR;
    *flushedCount = 0;
    if (d->batchSample == nullptr || d->batchSample[0] == nullptr) {
        *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_NONE;
        return 1;
    }
    if (!force && !PRESWriterHistoryDriver_checkSendWindow(d, failReason, worker)) return 0;
    auto *open = (PRESWriterHistoryDriverBatchSampleGroup *)d->currentSampleGroup;
    if (open != nullptr) {
        VRAKInlineList_addNodeToBackEA(&d->sampleGroupList, &open->node);
        d->currentSampleGroup = nullptr;
    }
    if (d->compressionPlugin != nullptr && (d->batchFlushState & 1) == 0) {
        const int32_t rc = PRESWriterHistoryDriver_flushCompressedStream(d, worker);
        if (rc == 0) {
            d->batchFlushNeeded = 1;
        } else if (rc != 16) {
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, kFlush, ORX_LOG_ANY_FAILURE_s, "Flush compressed stream");
            return 0;
        }
        d->batchFlushState |= 1;
    }
    /* A protected writer's batches are encoded once, after compression. */
    if (!PRESWriterHistoryDriver_encodeBatches(d, failReason, worker)) return 0;
    if (!batchAddGroups(d, failReason, now, worker)) return 0;
    const auto flushBatch = slot<BatchFlushFunction>(d->plugin->flushBatch);
    const int32_t rc = flushBatch(d->plugin, flushedCount, batches, sessionIds, firstSns, writerSns, d->_whHnd,
                                  d->sessionCount, d->sessions, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        *failReason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, kFlush, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "Flush batch\n");
        return 0;
    }
    for (int32_t i = 0; i < d->sessionCount; ++i) d->batchSample[i] = nullptr;
    d->batchFlushNeeded = 0;
    *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_NONE;
    return 1;
}
