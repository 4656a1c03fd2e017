/* Encoding of one sample into the open batch of each session: its payload
 * (serialized, a copied key, or through the session's compression streams)
 * and its sample info with the inline parameters, each encapsulation's
 * buffers put back where they stood when the sample does not fit; and the
 * start of a session's batch. The batch layout is described in
 * WriterHistoryDriverBatch.h; the writer's exclusive area is held. */
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"

#include <string.h>

#include "osapi/compression/Compression.h"
#include "pres/typePlugin/ParameterList.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"
#include "writer_history/session/SessionManager.h"
#include "xcdr/stream/Stream.h"

namespace zeph::pres::detail {
namespace {

const char *const kInitializeSampleInBatch = "PRESWriterHistoryDriver_initializeSampleInBatch";

/* The optional fields of a sample info. */
constexpr int32_t kBatchInfoTimestamp = 8;
constexpr int32_t kBatchInfoSnOffset = 4;
/* The most bytes one sample info takes with its inline key hash and
 * timestamp: what is cleared before one is written. */
constexpr int32_t kBatchInfoCleared = PRES_WRITER_HISTORY_DRIVER_BATCH_SAMPLE_INFO_SIZE_KEYED +
                                      PRES_WRITER_HISTORY_DRIVER_BATCH_SAMPLE_INFO_TIMESTAMP_SIZE;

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

} // namespace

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

namespace {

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

} // namespace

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

namespace {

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
