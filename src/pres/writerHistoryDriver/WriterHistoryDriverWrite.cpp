/* The write path of the writer-history driver: serialization of a written
 * sample, its compression and its inline-QoS parameter list. */
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"

#include <string.h>

#include "cdr/stream/CdrArray.h"
#include "cdr/stream/Stream.h"
#include "osapi/compression/Compression.h"
#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/typePlugin/ParameterList.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common/SampleFilterContext.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/session/SessionManager.h"
#include "xcdr/stream/Stream.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"

ORX_EXTERN_C_BEGIN
/* A compressed sample that would not be smaller than the plain one. */
extern const struct ORXLogMessage PRES_LOG_PRES_WRITER_HISTORY_COMPRESSED_SAMPLE_SIZE_INCREASED_ss[1];
// In C++ a const object at namespace scope has internal linkage unless an earlier declaration says
// extern. The declaration just above gives this definition external linkage, so it has to come
// first.
const struct ORXLogMessage PRES_LOG_PRES_WRITER_HISTORY_COMPRESSED_SAMPLE_SIZE_INCREASED_ss[1] = {
    {0x20D1443u, "!compressed sample size increased after compression for topic '%s' with type '%s'\n"}};
ORX_EXTERN_C_END

namespace zeph::pres::detail {
namespace {

// The names the log lines carry. Helpers log under the name of the public step they serve:
// serializeToBuffer and compressInPlace log under kSerialize, while the loops over a sample's
// payloads log under kInitializeSample.
const char *const kInlineQos = "PRESWriterHistoryDriver_serializeInlineQos";
const char *const kSerialize = "PRESWriterHistoryDriver_serializeSample";
const char *const kCompress = "PRESWriterHistoryDriver_compress";
const char *const kCompressionNeeded = "PRESWriterHistoryDriver_isCompressionNeeded";
const char *const kCompressionHeader = "PRESWriterHistoryDriver_setCompressionHeader";

// A zero GUID stands for "not given" throughout the write path: writeInstanceAndRouting leaves out
// a parameter whose GUID is zero, and runAdd takes a zero topic-query GUID to mean an ordinary
// write.
bool isZeroGuid(const MIGRtpsGuid &g) { return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0; }

bool sameGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b)
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId && a.objectId == b.objectId;
}

// The pair (-1, 0xFFFFFFFF) marks an absent coherent-set SN. It is not the zero SN, which is the
// absent value of a related epoch instead.
bool isNoSn(const VRAKSequenceNumber &sn) { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }

// The kind is the history's sample kind, which initializeSample copies into the input record, so
// these two numbers depend on the numbering of those kinds.
bool isEndCoherentKind(int32_t kind) { return kind == 4 || kind == 6; }

/* What one parameter writes after its header. */
using ValueFunction = bool (*)(ORXCdrStream *stream, const void *value);

// Each value writer takes an untyped pointer so that writeParameter can drive them all through one
// signature. The compiler cannot check the match: the caller must pass a pointer to the very type
// the function casts to.
bool writeGuidBigEndian(ORXCdrStream *stream, const void *value)
{
    return MIGRtpsGuid_serialize(nullptr, (const MIGRtpsGuid *)value, stream) != 0;
}

// Used for the directed-write reader GUID alone, and there only when isReaderGuidNativeOrder
// answers 1. The other GUIDs of the list are written as big-endian words.
bool writeGuidNative(ORXCdrStream *stream, const void *value)
{
    return MIGRtpsGuid_serializeNativeEndianness(nullptr, (const MIGRtpsGuid *)value, stream) != 0;
}

bool writeSn(ORXCdrStream *stream, const void *value)
{
    return MIGRtps_serializeSequenceNumber(nullptr, (const VRAKSequenceNumber *)value, stream) != 0;
}

/* A sample identity: the writer's GUID (big-endian words) and the SN. */
bool writeSampleIdentity(ORXCdrStream *stream, const void *value)
{
    const auto *info = (const PRESWriterHistoryDriverOriginalWriterInfo *)value;
    // The && keeps the wire order, GUID before SN, and stops at the first failure. writeParameter
    // then drops the half-written value as a whole.
    return MIGRtpsGuid_serialize(nullptr, &info->guid, stream) != 0 &&
           MIGRtps_serializeSequenceNumber(nullptr, &info->sn, stream) != 0;
}

bool writeKeyHash(ORXCdrStream *stream, const void *value)
{
    return MIGRtpsKeyHash_serialize(nullptr, (const MIGRtpsKeyHash *)value, stream) != 0;
}

bool writeStatusInfo(ORXCdrStream *stream, const void *value)
{
    return MIGRtpsStatusInfo_serialize(nullptr, (const MIGRtpsStatusInfo *)value, stream) != 0;
}

/* Header, value, length; the cursor goes back to the header on failure. */
bool writeParameter(ORXCdrStream *stream, uint32_t pid, ValueFunction writeValue, const void *value)
{
    // Holds the offset of the parameter header from the start of the buffer. The value's length is
    // not known until the value is written, so the header goes out first and its length field is
    // filled in afterwards through this offset.
    uint32_t header = 0;
    if (!PRESTypePlugin_serializeParameterHeader(stream, &header, pid, 0)) return false;
    // The parameter header takes 4 octets, a 16-bit id and a 16-bit length, so the value starts 4
    // past it. With the header at offset 24 the value starts at 28, and a cursor at 52 after the
    // write gives a length of 24.
    const char *start = stream->bufferStart + header + 4;
    const bool ok = writeValue(stream, value);
    const uint32_t length = ok ? (uint32_t)(stream->cursor - start) : 0u;
    // This step runs after a failed value too, with length 0 and a last argument of 0 that tells
    // it of the failure. Returning early instead would leave the header without its value in the
    // stream.
    return PRESTypePlugin_serializeParameterLength(stream, header, length, 0, ok ? 1 : 0) != 0;
}

bool writeLongParameter(ORXCdrStream *stream, uint32_t pid, int32_t value)
{
    // The type plug-in's helper takes the parameter id along with the value, so a 32-bit integer
    // needs no value writer of its own.
    return PRESTypePlugin_serializePrimitiveParameter(stream, &value, ORX_CDR_PRIMITIVE_TYPE_LONG, pid) != 0;
}

/* Logs the failure of one parameter and answers false. */
bool failParameter(VRAKWorker *worker, const char *text)
{
    // The text is passed as an argument of "%s" and not as the format itself, so a percent sign in
    // it would be printed as it stands.
    WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kInlineQos, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s", text);
    return false;
}

/* Original writer, related sample identity, coherent sets. */
bool writeIdentityAndCoherence(const PRESWriterHistoryDriver *d, ORXCdrStream *s,
                               const PRESWriterHistoryDriverInlineQosInput *in, VRAKWorker *worker)
{
    // A sample whose original writer is the driver's own virtual GUID carries no such parameter;
    // it is written only when the sample stands for another writer. The test uses the GUID alone,
    // so a different SN under the same GUID does not bring the parameter back.
    if (in->originalWriterInfo != nullptr && !sameGuid(in->originalWriterInfo->guid, d->virtualGuid) &&
        !writeParameter(s, PRES_WHD_PID_ORIGINAL_WRITER_INFO, writeSampleIdentity, in->originalWriterInfo)) {
        return failParameter(worker, "Original writer info\n");
    }
    if (in->relatedOriginalWriterInfo != nullptr) {
        // Bit 0 of the compliance mask changes the parameter id and nothing else: the value is the
        // same GUID and SN under either id.
        const uint32_t pid = (d->property.rpcComplianceMask & 1u) != 0 ? PRES_WHD_PID_RELATED_SAMPLE_IDENTITY
                                                                       : PRES_WHD_PID_RELATED_SAMPLE_IDENTITY_LEGACY;
        if (!writeParameter(s, pid, writeSampleIdentity, in->relatedOriginalWriterInfo)) {
            return failParameter(worker, "Related original writer info\n");
        }
    }
    // A sample that ends a set is marked with the "end" ids, other samples of the set with the
    // plain ones. The end marker is written even when its SN is the absent value, whereas an
    // ordinary sample without a set SN gets no coherence parameter at all.
    const bool end = isEndCoherentKind(in->kind);
    if (!isNoSn(in->coherentSetSn) || end) {
        if (!writeParameter(s, end ? PRES_WHD_PID_END_COHERENT_SET : PRES_WHD_PID_COHERENT_SET, writeSn,
                            &in->coherentSetSn)) {
            return failParameter(worker, end ? "End coherent set PID\n" : "Coherent set PID\n");
        }
        // The group SN is looked at only once the set's own parameter is written, so it cannot
        // appear by itself. initializeSample hands in the absent value here, so the samples it
        // prepares carry no group parameter.
        if (!isNoSn(in->groupCoherentSetSn) &&
            !writeParameter(s, end ? PRES_WHD_PID_END_GROUP_COHERENT_SET : PRES_WHD_PID_GROUP_COHERENT_SET, writeSn,
                            &in->groupCoherentSetSn)) {
            return failParameter(worker, end ? "End group coherent set PID\n" : "Group coherent set PID\n");
        }
    }
    // A negative count means "not given". initializeSample passes -1 for the kinds other than
    // END_COHERENT_SET, so the batch form of the end marker goes out without a count.
    if (end && in->endCoherentSetSampleCount >= 0 &&
        !writeLongParameter(s, PRES_WHD_PID_END_COHERENT_SET_SAMPLE_COUNT, in->endCoherentSetSampleCount)) {
        return failParameter(worker, "End coherent set sample count PID\n");
    }
    return true;
}

/* Key hash, status, directed write and the GUIDs of the write parameters. */
bool writeInstanceAndRouting(ORXCdrStream *s, const PRESWriterHistoryDriverInlineQosInput *in, VRAKWorker *worker)
{
    // A null key hash means that it is not to be sent. Whether it is sent is decided in
    // initializeSample from the key kind, the sample kind and the writer's two disable properties.
    if (in->keyHash != nullptr && !writeParameter(s, PRES_WHD_PID_KEY_HASH, writeKeyHash, in->keyHash)) {
        return failParameter(worker, "Sample key hash\n");
    }
    // Zero is the status of a plain write and is left out. From initializeSample the other values
    // are 1 for a dispose, 2 for an unregister and 3 for both at once.
    if (in->statusInfo != 0 && !writeParameter(s, PRES_WHD_PID_STATUS_INFO, writeStatusInfo, &in->statusInfo)) {
        return failParameter(worker, "Status info\n");
    }
    if (!isZeroGuid(in->readerGuid)) {
        static const uint8_t kNoVersion[4] = {0, 0, 0, 0};
        const uint8_t *version = in->params != nullptr ? in->params->destinationVersion : kNoVersion;
        const ValueFunction writeGuid = PRESWriterHistoryDriver_isReaderGuidNativeOrder(in->guidSerialization, version)
                                            ? writeGuidNative
                                            : writeGuidBigEndian;
        if (!writeParameter(s, PRES_WHD_PID_DIRECTED_WRITE, writeGuid, &in->readerGuid)) {
            return failParameter(worker, "Reader GUID\n");
        }
    }
    const PRESWriterHistoryDriverHistoryWriteParams *p = in->params;
    if (p == nullptr) return true;
    // The order of this table is the order of the parameters on the wire. A GUID added here also
    // needs a term in hasRouting: without it, a sample that carries nothing but the new GUID would
    // be taken to need no inline QoS and would lose it.
    const struct {
        const MIGRtpsGuid *guid;
        uint32_t pid;
        const char *text;
    } guids[] = {{&p->relatedReaderGuid, PRES_WHD_PID_RELATED_READER_GUID, "Related reader GUID\n"},
                 {&p->sourceGuid, PRES_WHD_PID_SOURCE_GUID, "Source GUID\n"},
                 {&p->relatedSourceGuid, PRES_WHD_PID_RELATED_SOURCE_GUID, "Related source GUID\n"},
                 {&p->topicQueryGuid, PRES_WHD_PID_TOPIC_QUERY_GUID, "Topic query GUID\n"}};
    for (const auto &g : guids) {
        if (!isZeroGuid(*g.guid) && !writeParameter(s, g.pid, writeGuidBigEndian, g.guid)) {
            return failParameter(worker, g.text);
        }
    }
    // The sample count belongs to the topic query, so it is written only beside a non-zero query
    // GUID. A count of -1 means "not given" and 0 is a real count that is sent;
    // buildHistoryWriteParams sets -1 for this reason.
    if (!isZeroGuid(p->topicQueryGuid) && p->topicQuerySampleCount != -1 &&
        !writeLongParameter(s, PRES_WHD_PID_TOPIC_QUERY_SAMPLE_COUNT, p->topicQuerySampleCount)) {
        return failParameter(worker, "Topic query sample count");
    }
    // Here the absent value is the zero SN, not the (-1, 0xFFFFFFFF) of the coherent sets, which
    // is why isNoSn is not used.
    if ((p->relatedEpoch.high != 0 || p->relatedEpoch.low != 0) &&
        !writeParameter(s, PRES_WHD_PID_RELATED_EPOCH, writeSn, &p->relatedEpoch)) {
        return failParameter(worker, "Sequence number of sample related epoch\n");
    }
    return true;
}

const char *const kAddWrite = "PRESWriterHistoryDriver_addWrite";
const char *const kInitializeSample = "PRESWriterHistoryDriver_initializeSample";

// Tells whether the caller left the instance handle open: a null pointer or 16 zero octets. A hash
// whose length is not 16 is not nil, so resolveKeyHash takes it over as a given handle even if its
// octets are zero.
bool isNilKeyHash(const MIGRtpsKeyHash *k)
{
    if (k == nullptr) return true;
    if (k->length != 16) return false;
    for (int i = 0; i < 16; ++i) {
        if (k->value[i] != 0) return false;
    }
    return true;
}

/* The sample's key hash and whether the plug-in may register its instance. */
bool resolveKeyHash(PRESWriterHistoryDriver *d, MIGRtpsKeyHash *keyHash, int32_t *registration,
                    const MIGRtpsKeyHash *handle, const void *sample, VRAKWorker *worker)
{
    // The hash is put into a defined state before any return: 16 zero octets with length 16. An
    // unkeyed writer hands this zero hash on to the history as it is.
    memset(keyHash, 0, sizeof(*keyHash));
    keyHash->length = 16;
    *registration = 0;
    // Key kind 0 is a writer without keys: there is no instance to find, so neither the handle nor
    // the sample is looked at and the registration flag stays 0.
    if (d->keyKind == 0) return true;
    // A handle given by the caller is trusted as the key hash and the sample's key is not compared
    // with it. Since the instance may be one the history does not know, the writer's property
    // decides whether it may be registered on the way.
    if (!isNilKeyHash(handle)) {
        *keyHash = *handle;
        *registration = d->property.registerUnknownInstanceOnWrite;
        return true;
    }
    // With no handle the hash is computed from the sample itself, using the writer's default
    // encapsulation. Such a hash may always register its instance. On failure the caller, runAdd,
    // refuses the add with the key-hash reason.
    const PRESTypePlugin *tp = d->typePlugin;
    const uint16_t id = d->encapsulations[d->defaultEncapsulationIndex].encapsulationId;
    if (tp->instanceToKeyHash == nullptr || !tp->instanceToKeyHash(d->typePluginEndpointData, keyHash, sample, id)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kAddWrite, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Key hash");
        return false;
    }
    *registration = 1;
    return true;
}

/* Replaces a serialized sample in its buffer by its compressed form when
 * the writer compresses and that form is smaller. Compression comes right
 * after serialization and before any encoding of the payload. The
 * compressed form is made in a second serialization buffer of the history
 * (encapsulation 0xFFFF, the transformation buffer) and copied back, so
 * the sample keeps the buffer it was given for its own encapsulation; the
 * second buffer is given back on every path. */
bool compressInPlace(PRESWriterHistoryDriver *d, VRAKBuffer *buffer, uint32_t capacity, VRAKWorker *worker)
{
    /* A writer without a compression plug-in (most) asks nothing per write. */
    if (d->compressionPlugin == nullptr) return true;
    // Kind 0 asks for the check by size. It comes before the second buffer is taken, so a sample
    // that is too small costs no buffer of the pool.
    if (!PRESWriterHistoryDriver_isCompressionNeeded(d, buffer->length, 0, worker)) return true;
    const PRESWriterHistoryDriverBufferParams params = {PRES_WHD_TRANSFORMATION_BUFFER_ENCAPSULATION, 0, 0};
    VRAKBuffer second = {0, nullptr};
    // The history takes the size as a signed 32-bit number, so a larger capacity is refused here
    // before the cast could turn it negative.
    if (capacity > (uint32_t)kInt32Max ||
        !PRESWriterHistoryDriver_getSerializationBufferWithParams(d, &second, (int32_t)capacity, &params, worker)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kSerialize, ORX_LOG_GET_FAILURE_s,
                "transformation sample buffer for compression/encryption");
        return false;
    }
    // The result is copied back into the sample's buffer, so it must fit both: a second buffer of
    // 2048 octets for a sample buffer of 1024 gives a room of 1024. A negative length from the
    // history falls back to the capacity asked for.
    const uint32_t room = second.length >= 0 && (uint32_t)second.length < capacity ? (uint32_t)second.length : capacity;
    // The compression changes the length of its output record. Working on a copy leaves the record
    // in second as the history filled it, for the return below.
    VRAKBuffer compressed = second;
    // The low two bits of the fourth octet, the end of the encapsulation header, hold the number
    // of padding octets. They are read now because the copy back overwrites this header.
    const uint32_t padding = (uint32_t)((unsigned char)buffer->pointer[3] & 0x3u);
    const int32_t rc = PRESWriterHistoryDriver_compressSerializedData(d, buffer, &compressed, room, padding, worker);
    // Three outcomes: done replaces the payload and its length, kept leaves the plain payload as
    // it is and still counts as success, and failed makes the whole serialization fail at the end,
    // after the second buffer is given back.
    if (rc == PRES_WHD_COMPRESS_DONE) {
        memcpy(buffer->pointer, compressed.pointer, (size_t)compressed.length);
        buffer->length = compressed.length;
    }
    /* A protected writer's plain data does not stay behind in the pool. */
    if (PRESWriterHistoryDriver_isPayloadProtected(d)) memset(second.pointer, 0, room);
    // A failed return is logged but does not fail the write: the payload is already complete in
    // the sample's own buffer.
    if (!PRESWriterHistoryDriver_returnSerializationBufferWithParams(d, &second, &params, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kSerialize, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                 "Serialization buffer\n");
    }
    return rc != PRES_WHD_COMPRESS_FAILED;
}

/* The security handle a write asks to be encoded with: the encoding data
 * of its write parameters (0: the writer's own). */
void *encodeHandleOf(const PRESWriterHistoryDriverWriteContext *context)
{
    if (context == nullptr || context->params == nullptr) return nullptr;
    // The write parameters carry the handle as an integer, so it is turned back into a pointer
    // here. An integer 0 gives null, the same answer as absent parameters.
    return reinterpret_cast<void *>((uintptr_t)context->params->encodingData);
}

/* PRESWriterHistoryDriver_serializeSampleToBuffer, in line in the
 * serialization of a write's payload. */
[[gnu::always_inline]] inline bool serializeToBuffer(PRESWriterHistoryDriver *driver, VRAKBuffer *buffer,
                                                     uint32_t capacity, const void *sample, uint16_t encapsulationId,
                                                     MIGRtpsKeyHash *keyHash, VRAKWorker *worker) noexcept
{
    ORXCdrStream stream;
    memset(&stream, 0, sizeof(stream));
    // The capacity bounds the stream, so a sample too large for the buffer makes the plug-in's
    // serialization fail rather than run past the end.
    ORXXCdrStream_initWithBuffer(&stream, buffer->pointer, capacity);
    /* The stream writes in the byte order the encapsulation names: a type
     * plug-in that writes its encapsulation from the stream's order (the
     * builtin data's parameter lists) then agrees with the id. */
    stream.endianness =
        ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(encapsulationId) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    // Derived from the order set just above, so it must follow it. A big-endian encapsulation on a
    // little-endian machine needs the swap; a little-endian one there does not.
    stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
    stream.encapsulationId = encapsulationId;
    // Gaps left by alignment are filled with zeros unless the writer has turned this off. Left
    // unset, they keep whatever octets the buffer held before, and those travel with the sample.
    stream.zeroOnAlign = driver->property.leavePaddingUnset ? 0 : 1;
    const PRESTypePlugin *tp = driver->typePlugin;
    if (tp == nullptr || tp->serialize == nullptr ||
        !tp->serialize(driver->typePluginEndpointData, sample, &stream, 1, encapsulationId, 1,
                       driver->property.endpointPluginQos)) {
        // Both names may be null, and a null passed to "%s" is undefined, so the empty string
        // takes their place.
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kSerialize, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE,
                 "Sample in topic %s with type '%s' and encapsulation ID %d",
                 driver->property.topicName != nullptr ? driver->property.topicName : "",
                 driver->property.typeName != nullptr ? driver->property.typeName : "", (int)encapsulationId);
        return false;
    }
    uint8_t padding = 0;
    // Finishing the stream closes the payload with its padding. Bit 0x8 of the compliance mask is
    // handed on here, and compressSerializedData tests the same bit before it reports the padding
    // of the plain form, so the two must change together.
    if (!ORXXCdrStream_finish(&stream, &padding, (driver->property.xtypesComplianceMask & 0x8u) != 0 ? 1 : 0)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kSerialize, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s",
                 "Adding padding bytes");
        return false;
    }
    // Measured after the finishing step, so the length takes in the 4-octet encapsulation header,
    // the data and the padding.
    const uint32_t length = (uint32_t)(stream.cursor - buffer->pointer);
    // The hash covers everything after the encapsulation header, so a caller that passes keyHash
    // must be serializing a key and not a whole sample. The payload path, serializeItem, passes
    // null.
    if (keyHash != nullptr) {
        const VRAKBuffer serialized = {(int32_t)length, buffer->pointer};
        PRESWriterHistoryDriver_computeKeyHashFromSerializedKey(keyHash, &serialized);
    }
    // On entry the record's length may have stood for the room of the buffer; from here on it is
    // the length of the content. A caller that still needs the room must have saved it.
    buffer->length = (int32_t)length;
    return true;
}

/* One payload: serialized into the item's buffer (its length the
 * capacity), compressed, and encoded for a protected writer. Logged. In
 * line in the loop over a write's payloads. */
[[gnu::always_inline]] inline bool serializeItem(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_SerializedData *item,
                                                 const ZEPH_WriterHistory_Sample *sample, const void *userData,
                                                 void *encodeHandle, VRAKWorker *worker)
{
    const bool protectedPayload = PRESWriterHistoryDriver_isPayloadProtected(d) != 0;
    // Must be read before the serialization, which overwrites the length. The compression and the
    // encoding below both need the full room of the buffer, not the length of the content. A
    // length of zero or less counts as no room.
    const uint32_t capacity = item->buffer.length > 0 ? (uint32_t)item->buffer.length : 0u;
    // The order matters: encoded data hardly compresses, so the compression has to see the plain
    // payload. The || stops at the first step that fails, and the encoding is skipped for a writer
    // whose payload is not protected.
    if (!serializeToBuffer(d, &item->buffer, capacity, userData, item->encapsulationId, nullptr, worker) ||
        !compressInPlace(d, &item->buffer, capacity, worker) ||
        (protectedPayload && !PRESWriterHistoryDriver_encodeSerializedBuffer(d, &item->buffer, capacity, &sample->sn,
                                                                             encodeHandle, worker))) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kInitializeSample, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE,
                 "Sample with sequence number (%d, %u) in encapsulation %d.", (int)sample->sn.high,
                 (unsigned)sample->sn.low, (int)item->encapsulationId);
        return false;
    }
    return true;
}

/* Serializes the application sample into every eagerly allocated
 * encapsulation buffer of the session sample, compresses it and, for a
 * protected writer, encodes it with encodeHandle (null: the writer's own
 * handle), stamping the sample's SN with the active key revision. */
bool serializePayloads(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *sample, const void *userData,
                       void *encodeHandle, VRAKWorker *worker)
{
    // A sample without serialized-data entries has nothing to fill, which counts as success.
    ZEPH_WriterHistory_SerializedData *items = WriterHistorySessionSample_serializedData(sample);
    if (items == nullptr) return true;
    for (uint32_t i = 0; i < d->encapsulationCount; ++i) {
        ZEPH_WriterHistory_SerializedData *item = &items[i];
        // Entries run parallel to the driver's encapsulations, index by index. A lazily served
        // encapsulation has no buffer at this point; PRESWriterHistoryDriver_serializeSample gets
        // a buffer for a single entry and fills it.
        if (d->encapsulations[i].lazyBufferGet != 0 || item->buffer.pointer == nullptr) continue;
        // The first failure ends the loop. Entries already filled stay with the sample, and
        // initializeSample reports the failure to the history.
        if (!serializeItem(d, item, sample, userData, encodeHandle, worker)) return false;
    }
    return true;
}

/* The payload of a dispose: the instance's serialized key of each
 * encapsulation (its keyData), copied raw; nothing when keys stay out of
 * disposes or there is no instance or key data. */
bool copyKeyPayloads(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *sample,
                     const PRESWriterHistoryDriverInstance *instance, VRAKWorker *worker)
{
    ZEPH_WriterHistory_SerializedData *items = WriterHistorySessionSample_serializedData(sample);
    if (items == nullptr) return true;
    // With no instance there are no keys, and the loop then sets each entry's length to 0. The key
    // buffers run parallel to the encapsulations, like the entries.
    const VRAKBuffer *keys = instance != nullptr ? instance->keyData : nullptr;
    for (uint32_t i = 0; i < d->encapsulationCount; ++i) {
        ZEPH_WriterHistory_SerializedData *item = &items[i];
        const VRAKBuffer *key = keys != nullptr ? &keys[i] : nullptr;
        // Any of these cases means a dispose without a payload for this encapsulation. The length
        // must be set to 0 explicitly: until now it holds the room of the buffer and would
        // otherwise be read as the length of a payload.
        if (d->property.disableSerializeKeyInDispose || d->encapsulations[i].lazyBufferGet != 0 || key == nullptr ||
            key->pointer == nullptr || key->length <= 0) {
            item->buffer.length = 0;
            continue;
        }
        // A key that does not fit fails the whole dispose; it is not cut short, since a truncated
        // key would name another instance or none.
        if (item->buffer.pointer == nullptr || item->buffer.length < key->length) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kInitializeSample, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s",
                     "Sample key\n");
            return false;
        }
        // Saved before the length is overwritten, because the encoding may make the key longer and
        // has to know the room it has.
        const uint32_t capacity = (uint32_t)item->buffer.length;
        memcpy(item->buffer.pointer, key->pointer, (size_t)key->length);
        item->buffer.length = key->length;
        /* A protected writer's instance keys are kept plain: the copy in
         * the dispose is encoded and stamped like a written sample. */
        if (PRESWriterHistoryDriver_isPayloadProtected(d) &&
            !PRESWriterHistoryDriver_encodeSerializedBuffer(d, &item->buffer, capacity, &sample->sn, nullptr, worker)) {
            // The encoding above was given a null handle, so a dispose uses the writer's own. Only
            // the payload of a write follows the encoding data of its write parameters.
            return false;
        }
    }
    return true;
}

/* The bits of a GUID folded into one word: zero only for the zero GUID
 * (two loads and an or, where four compares take a branch each). */
uint64_t guidBits(const MIGRtpsGuid &g)
{
    // Keeps the two-word copy below honest: if a GUID grew, words beyond the second would go
    // unread and a non-zero GUID could pass for zero.
    static_assert(sizeof(MIGRtpsGuid) == 16, "a GUID is two words");
    uint64_t words[2];
    // A copy rather than a pointer cast, since the GUID is made of 32-bit fields and need not be
    // aligned for 64-bit loads.
    memcpy(words, &g, sizeof(words));
    return words[0] | words[1];
}

/* Whether a write's parameters name a related reader, a source, a related
 * source, a topic query or a related epoch: one test of every write. */
bool hasRouting(const PRESWriterHistoryDriverHistoryWriteParams &p)
{
    // Covers the fields of the write parameters that writeInstanceAndRouting turns into inline
    // QoS. The topic query's sample count has no term of its own, since it is written only beside
    // a non-zero query GUID.
    return (guidBits(p.relatedReaderGuid) | guidBits(p.sourceGuid) | guidBits(p.relatedSourceGuid) |
            guidBits(p.topicQueryGuid) | (uint32_t)p.relatedEpoch.high | p.relatedEpoch.low) != 0;
}

/* Whether the sample's inline-QoS list holds anything but the sentinel. */
bool inlineQosNeeded(const PRESWriterHistoryDriverInlineQosInput &in)
{
    // The answer may be yes for a list that ends up with the sentinel alone: an original writer
    // equal to the driver's virtual GUID counts here, yet writeIdentityAndCoherence leaves it out.
    if (in.originalWriterInfo != nullptr || in.relatedOriginalWriterInfo != nullptr || in.keyHash != nullptr ||
        !isNoSn(in.coherentSetSn) || isEndCoherentKind(in.kind) || in.statusInfo != 0 || !isZeroGuid(in.readerGuid)) {
        return true;
    }
    return in.params != nullptr && hasRouting(*in.params);
}

/* Sets up the stream of an inline-QoS list over room octets at buffer. */
void initInlineQosStream(ORXCdrStream *stream, char *buffer, uint32_t room)
{
    ORXXCdrStream_initWithBuffer(stream, buffer, room);
    // The list is built in the machine's own order, so no swap is set. Values with a fixed order,
    // such as the big-endian GUIDs, are handled by their own writers.
    stream->endianness = ORX_CDR_NATIVE_ENDIANNESS;
    stream->needByteSwap = 0;
    stream->zeroOnAlign = 1;
}

/* Writes the inline-QoS list into the sample's buffer of the history's
 * one pool, taking one when the sample has none: a history without short
 * buffers (the durable history hands its samples over with the buffer of
 * their record). */
bool writeInlineQosInPlace(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *sample,
                           const PRESWriterHistoryDriverInlineQosInput &in, VRAKWorker *worker)
{
    // Set first, so a sample that needs no list, or whose list fails below, reports a length of 0
    // even if it keeps its buffer.
    sample->inlineQosLength = 0;
    if (!inlineQosNeeded(in)) return true;
    if (d->sampleInlineQosPool == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kInitializeSample, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Inline QoS buffer\n");
        return false;
    }
    // A sample that already holds a buffer reuses it. One taken here stays with the sample even if
    // the serialization then fails, so nothing is given back in this function.
    if (sample->inlineQos == nullptr) {
        sample->inlineQos = (char *)VRAKFastBufferPool_getBuffer(d->sampleInlineQosPool);
        if (sample->inlineQos == nullptr) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kInitializeSample, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                     "Inline QoS buffer\n");
            return false;
        }
    }
    ORXCdrStream stream;
    // The stream gets the full size of a pool buffer as its room, so a list that is too long fails
    // in the serialization.
    initInlineQosStream(&stream, sample->inlineQos, (uint32_t)VRAKFastBufferPool_getBufferSize(d->sampleInlineQosPool));
    int32_t withoutSentinel = 0;
    if (!PRESWriterHistoryDriver_serializeInlineQos(d, &stream, &in, &withoutSentinel, worker)) return false;
    /* Within the pool's buffer, which the history keeps to 16 bits. */
    sample->inlineQosLength = (uint16_t)(stream.cursor - sample->inlineQos);
    return true;
}

/* The longest inline QoS a write serializes, with a signature: the room
 * of the scratch it is serialized into before it takes a buffer. */
constexpr uint32_t kInlineQosScratch = PRES_WRITER_HISTORY_DRIVER_INLINE_QOS_SIZE_WITH_SIGNATURE;

/* Writes the inline-QoS list into a buffer of the sample's pool. With
 * short buffers (the in-memory history) the list is serialized into a
 * scratch of the full pool's room first and then copied into a buffer of
 * the pool its length names: most keyed samples carry a key hash alone,
 * which a short buffer holds, so a held sample keeps no more than its
 * inline QoS needs. */
bool writeSampleInlineQos(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *sample,
                          const PRESWriterHistoryDriverInlineQosInput &in, VRAKWorker *worker)
{
    // Without a short pool there is one kind of buffer and no choice by length, so the list can be
    // written straight into it.
    if (d->sampleShortInlineQosPool == nullptr) return writeInlineQosInPlace(d, sample, in, worker);
    /* A new sample has none; one it had goes back to its pool first. */
    VRAKFastBufferPool *held = ZEPH_WriterHistory_inlineQosPoolFor(d->sampleInlineQosPool, d->sampleShortInlineQosPool,
                                                                   sample->inlineQosLength);
    // The pool a buffer belongs to is not stored; it is worked out from the length. That is why
    // the pool is looked up above while inlineQosLength still has its old value, and why the
    // length is cleared only after the return.
    if (sample->inlineQos != nullptr) VRAKFastBufferPool_returnBuffer(held, sample->inlineQos);
    sample->inlineQos = nullptr;
    sample->inlineQosLength = 0;
    // Leaving here, the sample holds neither a buffer nor a length, the same state as a new sample
    // without inline QoS.
    if (!inlineQosNeeded(in)) return true;
    // Size of the full pool's buffers, the larger of the two kinds. It must fit the scratch on the
    // stack, which the check below makes sure of.
    const int32_t room = VRAKFastBufferPool_getBufferSize(d->sampleInlineQosPool);
    /* (A larger room than any list the driver writes would break the rule
     * by which the history gives the buffers back.) */
    if (room <= 0 || (uint32_t)room > kInlineQosScratch) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kInitializeSample, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Inline QoS buffer\n");
        return false;
    }
    alignas(8) char scratch[kInlineQosScratch];
    ORXCdrStream stream;
    // The room is that of a pool buffer and not of the scratch, which may be larger. A list that
    // no pool buffer could hold thus fails here and not at the copy.
    initInlineQosStream(&stream, scratch, (uint32_t)room);
    int32_t withoutSentinel = 0;
    if (!PRESWriterHistoryDriver_serializeInlineQos(d, &stream, &in, &withoutSentinel, worker)) return false;
    // The length includes the sentinel. The pool is chosen by it, so it has to be known before a
    // buffer is taken.
    const uint32_t length = (uint32_t)(stream.cursor - scratch);
    char *buffer = (char *)VRAKFastBufferPool_getBuffer(
        ZEPH_WriterHistory_inlineQosPoolFor(d->sampleInlineQosPool, d->sampleShortInlineQosPool, length));
    // Nothing is stored in the sample yet, so a failed request leaves it with a null buffer and
    // length 0.
    if (buffer == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kInitializeSample, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Inline QoS buffer\n");
        return false;
    }
    memcpy(buffer, scratch, length);
    sample->inlineQos = buffer;
    // Must be the same length the pool was chosen by: whoever gives the buffer back finds its pool
    // from this value. Changing the length without changing the buffer could send the buffer to
    // the wrong pool.
    sample->inlineQosLength = (uint16_t)length;
    return true;
}

// Writes octet by octet, so the result depends neither on the machine's byte order nor on the
// alignment of p. Bits above the low 16 are dropped: 0x12345678 stores 56 78.
void storeBigEndian16(unsigned char *p, uint32_t value)
{
    p[0] = (unsigned char)(value >> 8);
    p[1] = (unsigned char)value;
}

// The high half goes first: 0x00000400 stores 00 00 04 00.
void storeBigEndian32(unsigned char *p, uint32_t value)
{
    storeBigEndian16(p, value >> 16);
    storeBigEndian16(p + 2, value);
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

void PRESWriterHistoryDriver_buildHistoryWriteParams(PRESWriterHistoryDriverHistoryWriteParams *out,
                                                     const PRESWriterHistoryDriverWriteParams *params) noexcept
{
    memset(out, 0, sizeof(*out));
    // Zero would be a real count and would be sent, so "not given" needs its own value. The
    // caller's parameters are not asked for a count below, so it stays -1 in the records built
    // here.
    out->topicQuerySampleCount = -1;
    if (params == nullptr) return;
    out->relatedReaderGuid = params->relatedReaderGuid;
    out->sourceGuid = params->sourceGuid;
    out->relatedSourceGuid = params->relatedSourceGuid;
    out->topicQueryGuid = params->topicQueryGuid;
    out->relatedEpoch = params->relatedEpoch;
    memcpy(out->destinationVersion, params->destinationVersion, sizeof(out->destinationVersion));
    out->encodingData = params->encodingData;
}

// Answers 1 when the reader GUID of a directed write goes out in native order and 0 for big-endian
// words. A guidSerialization of 1 or 2 settles it; any other value, such as the 0 initializeSample
// passes, leaves it to the destination's version.
int32_t PRESWriterHistoryDriver_isReaderGuidNativeOrder(int32_t guidSerialization, const uint8_t version[4]) noexcept
{
    if (guidSerialization == 1) return 0;
    if (guidSerialization == 2) return 1;
    // The first two octets are compared as signed numbers and the last two as unsigned ones, so a
    // first octet of 200 reads as -56 and falls below 6.
    const int8_t v1 = (int8_t)version[0];
    const int8_t v2 = (int8_t)version[1];
    const uint8_t v3 = version[2];
    const uint8_t v4 = version[3];
    // A leading zero with anything else set counts as native, while the all-zero version, used
    // when none is known, counts as big-endian.
    if (v1 == 0) return (v2 != 0 || v3 != 0 || v4 != 0) ? 1 : 0;
    if (v1 < 6) return 1;
    if (v1 > 6) return 0;
    if (v2 < 1) return 1;
    if (v2 > 1) return 0;
    if (v3 == 0 && v4 == 0) return 0;
    return ((v3 != 0 ? v3 : v4) & 0x80u) != 0 ? 1 : 0;
}

// Writes the whole list or nothing: on any failure the cursor goes back to where it stood on entry
// and lengthWithoutSentinel is left alone. The identity and coherence parameters come first, then
// the instance and routing ones, then the sentinel.
int32_t PRESWriterHistoryDriver_serializeInlineQos(const PRESWriterHistoryDriver *driver, ORXCdrStream *stream,
                                                   const PRESWriterHistoryDriverInlineQosInput *input,
                                                   int32_t *lengthWithoutSentinel, VRAKWorker *worker) noexcept
{
    char *const start = stream->cursor;
    if (!writeIdentityAndCoherence(driver, stream, input, worker) || !writeInstanceAndRouting(stream, input, worker)) {
        stream->cursor = start;
        return 0;
    }
    // Taken before the sentinel is written, for callers that reckon with the parameters alone, as
    // computeEncodedBatchMaxSize does with its inline-QoS argument.
    const int32_t withoutSentinel = (int32_t)(stream->cursor - start);
    if (!PRESTypePlugin_serializeParameterSequenceEnd(stream)) {
        stream->cursor = start;
        failParameter(worker, "Sentinel\n");
        return 0;
    }
    *lengthWithoutSentinel = withoutSentinel;
    return 1;
}

// Callable form of the inline helper. On success buffer->length becomes the length of the content,
// so the room is passed separately as capacity.
int32_t PRESWriterHistoryDriver_serializeSampleToBuffer(PRESWriterHistoryDriver *driver, VRAKBuffer *buffer,
                                                        uint32_t capacity, const void *sample, uint16_t encapsulationId,
                                                        MIGRtpsKeyHash *keyHash, VRAKWorker *worker) noexcept
{
    return serializeToBuffer(driver, buffer, capacity, sample, encapsulationId, keyHash, worker) ? 1 : 0;
}

// Answers in a fixed order of precedence: no plug-in means no, a forced compression means yes, a
// threshold of 0 means yes, and only then do the kind and the size count. A forced writer
// therefore compresses samples below its threshold too.
int32_t PRESWriterHistoryDriver_isCompressionNeeded(const PRESWriterHistoryDriver *driver, int32_t size, int32_t kind,
                                                    VRAKWorker *worker) noexcept
{
    if (driver->compressionPlugin == nullptr) return 0;
    if (driver->compressionForced) return 1;
    const int32_t threshold = driver->property.compressionThreshold;
    if (threshold == 0) return 1;
    if (kind == 0) {
        // A size equal to the threshold is eligible: with a threshold of 512, 511 octets stay
        // plain and 512 go on to the next test.
        if (size < threshold) {
            WHD_PLOG(ORX_LOG_BIT_LOCAL, worker, kCompressionNeeded, ORX_LOG_EMPTY_TEMPLATE,
                     "The sample was not eligible to be compressed since the serialized sample size is smaller "
                     "(%d) than the writer compression threshold (%d)\n",
                     (int)size, (int)threshold);
            return 0;
        }
        // The 4-octet encapsulation header is not compressed, so it is taken off first. What is
        // left must exceed the algorithm's fixed overhead plus 4 octets. With an overhead of 20, a
        // size of 28 leaves 24 and is refused, while 29 is accepted. The 64-bit sums keep a large
        // overhead from wrapping.
        if ((int64_t)size - 4 <= (int64_t)driver->compressionPlugin->fixedOverhead + 4) {
            WHD_PLOG(ORX_LOG_BIT_LOCAL, worker, kCompressionNeeded, ORX_LOG_EMPTY_TEMPLATE, "%s",
                     "The sample/batch was not eligible to be compressed since it's expected to increase his size "
                     "under the current compression algorithm\n");
            return 0;
        }
        return 1;
    }
    // These two kinds are accepted without a look at the size. Any other kind is logged as a
    // broken precondition, yet still answered with 1.
    if (kind == 5 || kind == 6) return 1;
    WHD_LOG(ORX_LOG_BIT_FATAL, worker, kCompressionNeeded, ORX_LOG_PRECONDITION_FAILURE);
    return 1;
}

// Writes the header of a compressed payload: the encapsulation id, the options and the
// uncompressed length, 8 octets in big-endian order. buffer->length must already be set, because
// it is what the room is judged by.
int32_t PRESWriterHistoryDriver_setCompressionHeader(const PRESWriterHistoryDriver *driver, VRAKBuffer *buffer,
                                                     uint16_t encapsulationId, uint32_t uncompressedLength,
                                                     uint32_t uncompressedPadding, uint32_t compressedPadding) noexcept
{
    if (buffer->pointer == nullptr || buffer->length < 4) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kCompressionHeader, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "encapsulation");
        return 0;
    }
    if (buffer->length < PRES_WHD_COMPRESSION_HEADER_SIZE) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kCompressionHeader, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "uncompressed length");
        return 0;
    }
    // Layout of the options: bits 0 and 1 the padding of the compressed form, bits 2 to 4 the
    // plug-in's id, bits 5 and 6 the padding of the plain form. A compressed padding of 1, id 2
    // and plain padding of 3 give 1 + 8 + 96 = 105, or 0x69.
    uint32_t options = compressedPadding & 0x3u;
    if (driver->compressionPlugin != nullptr) {
        options |= ((uint32_t)driver->compressionPlugin->pluginId & 0x7u) << 2;
        options |= (uncompressedPadding & 0x3u) << 5;
    } else {
        // Without a plug-in the plain form's padding takes the low two bits, the place it has in
        // an ordinary encapsulation header.
        options = uncompressedPadding & 0x3u;
    }
    unsigned char *p = (unsigned char *)buffer->pointer;
    storeBigEndian16(p, encapsulationId);
    storeBigEndian16(p + 2, options);
    storeBigEndian32(p + 4, uncompressedLength);
    return 1;
}

// Compresses the data behind the encapsulation header into output as header, compressed data and
// padding. The input is not changed, and output->length is set only once the result is accepted,
// so a caller may use output only when the answer is "done".
int32_t PRESWriterHistoryDriver_compressSerializedData(PRESWriterHistoryDriver *driver, const VRAKBuffer *serialized,
                                                       VRAKBuffer *output, uint32_t capacity,
                                                       uint32_t uncompressedPadding, VRAKWorker *worker) noexcept
{
    const ORXOsapiCompressionPlugin *plugin = driver->compressionPlugin;
    if (plugin == nullptr || serialized->length < 4 || output->pointer == nullptr) return PRES_WHD_COMPRESS_KEPT;
    // Keeps 11 octets back: 8 for the compression header and up to 3 for padding. With a capacity
    // of 100 the plug-in may produce 89 octets, and 8 + 89 + 3 fills the buffer exactly. Below 12
    // nothing is left and the plug-in is offered 0.
    int32_t produced = capacity >= 12 ? (int32_t)(capacity - 11) : 0;
    const int32_t rc =
        plugin->compress(plugin, output->pointer + PRES_WHD_COMPRESSION_HEADER_SIZE, &produced, serialized->pointer + 4,
                         (uint32_t)serialized->length - 4u, driver->property.compressionLevel);
    // Running out of room is not an error: it shows that the compressed form would be too large,
    // and is handled below by keeping the plain one. Any other non-zero code fails the sample.
    if (rc == ORX_OSAPI_COMPRESSION_RETCODE_ERROR ||
        (rc != 0 && rc != ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kCompress, ORX_LOG_ANY_s, "error compressing serialized data");
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kCompress, ORX_LOG_FAILURE_TEMPLATE, "%s", "Compress serialized data\n");
        return PRES_WHD_COMPRESS_FAILED;
    }
    // The plain form is kept unless the gain covers the header and the padding. For 100 serialized
    // octets a result of 85 is refused, since 85 + 15 reaches 100, while 84 is accepted and takes
    // 92 octets in all. An accepted result saves at least 5 octets.
    if (rc == ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL ||
        (int64_t)produced + 15 >= (int64_t)serialized->length) {
        WHD_LOG(ORX_LOG_BIT_LOCAL, worker, kCompress, PRES_LOG_PRES_WRITER_HISTORY_COMPRESSED_SAMPLE_SIZE_INCREASED_ss,
                driver->property.topicName != nullptr ? driver->property.topicName : "",
                driver->property.typeName != nullptr ? driver->property.typeName : "");
        return PRES_WHD_COMPRESS_KEPT;
    }
    // Rounds the total up to a multiple of 4 and takes off the data and the 8-octet header. For 81
    // produced octets, 92 - 81 - 8 gives 3; for 82 it gives 2 and for 84 it gives 0.
    const int32_t pad = ((produced + 11) & ~3) - produced - 8;
    if (!driver->property.leavePaddingUnset) {
        memset(output->pointer + PRES_WHD_COMPRESSION_HEADER_SIZE + produced, 0, (size_t)pad);
    }
    // Set before the header is written, since setCompressionHeader refuses a buffer whose length
    // is below the header's size.
    output->length = produced + pad + PRES_WHD_COMPRESSION_HEADER_SIZE;
    const unsigned char *header = (const unsigned char *)serialized->pointer;
    // The id is read from the plain payload, high octet first, so the new header keeps the
    // encapsulation the data was serialized in.
    const uint16_t id = (uint16_t)((header[0] << 8) | header[1]);
    // The plain form's padding is reported only under the compliance bit that also went into the
    // finishing of the stream; otherwise the field is 0. The uncompressed length passed below
    // leaves out the 4 octets of the old header.
    const uint32_t reportedPadding = (driver->property.xtypesComplianceMask & 0x8u) != 0 ? uncompressedPadding : 0;
    if (!PRESWriterHistoryDriver_setCompressionHeader(driver, output, id, (uint32_t)serialized->length - 4u,
                                                      reportedPadding, (uint32_t)pad)) {
        return PRES_WHD_COMPRESS_FAILED;
    }
    return PRES_WHD_COMPRESS_DONE;
}

// Hashes the serialized key with MD5, whose 16-octet digest fills the hash exactly; a short key is
// hashed as well and not copied. The first 4 octets, the encapsulation header, are skipped. A null
// key or one of 4 octets or fewer gives the zero hash, which isNilKeyHash reads as nil.
void PRESWriterHistoryDriver_computeKeyHashFromSerializedKey(MIGRtpsKeyHash *keyHash, const VRAKBuffer *key) noexcept
{
    memset(keyHash->value, 0, sizeof(keyHash->value));
    if (key != nullptr && key->pointer != nullptr && key->length > 4) {
        ORXOsapiMD5_computeMD5(keyHash->value, key->pointer + 4, (size_t)key->length - 4u);
    }
    keyHash->length = 16;
}

// The listener call that fills a sample: payload first, then inline QoS. Answers 0 on success, 1
// for a kind it does not know and 2 when a payload or the inline QoS fails. The driver is found
// through the listener's owner.
int32_t PRESWriterHistoryDriver_initializeSample(ZEPH_WriterHistory_Listener *listener,
                                                 ZEPH_WriterHistory_Sample *sample, void *instance, int32_t prepare,
                                                 void *userData, const void *originalWriterInfo,
                                                 const void *relatedWriterInfo, void *extra, void *workerValue) noexcept
{
    auto *d = (PRESWriterHistoryDriver *)listener->owner;
    auto *worker = (VRAKWorker *)workerValue;
    // For an add, runAdd hands the history a context that lives on its own stack, so the context
    // must not be kept after the call. With no context given, the driver's historicalWriteContext
    // is used, which may itself be null.
    const auto *context =
        extra != nullptr ? (const PRESWriterHistoryDriverWriteContext *)extra : d->historicalWriteContext;
    uint32_t status = 0;
    // Starts from "keyed writer", and the kinds below can only take the hash away. An unregister
    // has no property to turn it off, so for a keyed writer its hash is sent in every case.
    bool inlineKeyHash = d->keyKind != 0;
    switch (sample->kind) {
    case ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE:
        inlineKeyHash = inlineKeyHash && !d->property.disableInlineKeyHash;
        break;
    case ZEPH_WRITER_HISTORY_SAMPLE_KIND_UNREGISTER: status = 2; break;
    case ZEPH_WRITER_HISTORY_SAMPLE_KIND_DISPOSE:
    case ZEPH_WRITER_HISTORY_SAMPLE_KIND_DISPOSE_UNREGISTER:
        status = sample->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_DISPOSE ? 1u : 3u;
        inlineKeyHash = inlineKeyHash && !d->property.disableInlineKeyHashInDispose;
        break;
    case ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET:
    case ZEPH_WRITER_HISTORY_SAMPLE_KIND_BATCH:
    // The markers of a coherent set and batches do not belong to one instance, so they carry no
    // key hash of their own.
    case ZEPH_WRITER_HISTORY_SAMPLE_KIND_BATCH_END_COHERENT_SET: inlineKeyHash = false; break;
    default: WHD_LOG(ORX_LOG_BIT_FATAL, worker, kInitializeSample, ORX_LOG_PRECONDITION_FAILURE); return 1;
    }
    // Without prepare the call only checks the kind: neither the buffers nor the inline QoS are
    // touched.
    if (!prepare) return 0;
    // A write without application data leaves the payload buffers as they are and goes on to the
    // inline QoS.
    if (sample->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE && userData != nullptr &&
        !serializePayloads(d, sample, userData, encodeHandleOf(context), worker)) {
        return 2;
    }
    if ((sample->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_DISPOSE ||
         sample->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_DISPOSE_UNREGISTER) &&
        !copyKeyPayloads(d, sample, (const PRESWriterHistoryDriverInstance *)instance, worker)) {
        return 2;
    }
    /* The key hash sent inline: the write's own, else the sample's (copied
     * only when it is sent). */
    MIGRtpsKeyHash keyHash;
    // Points either into the caller's context or at the local copy above, so the copy must live
    // until the list is written at the end of this function.
    const MIGRtpsKeyHash *inlineHash = nullptr;
    if (inlineKeyHash) {
        if (context != nullptr && context->keyHash != nullptr) {
            inlineHash = context->keyHash;
        } else {
            keyHash = WriterHistorySessionSample_keyHash(sample);
            // The list is written from a 16-octet hash, so the length is set here whatever the
            // sample's stored hash says.
            keyHash.length = 16;
            inlineHash = &keyHash;
        }
    }
    /* Read before the record is built, so that it is built of plain stores. */
    const VRAKSequenceNumber coherentSetSn = *WriterHistorySessionSample_coherentSetSn(sample);
    // Only the end marker of a set asks the sample for a count; -1 makes the inline QoS leave the
    // parameter out.
    const int32_t endCoherentSetSampleCount = sample->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET
                                                  ? WriterHistorySessionSample_coherentSetSampleCount(sample)
                                                  : -1;
    /* Fields named here, the rest value-initialised: a few stores instead
     * of a zero-fill of the whole record. The reader of a directed write
     * is the one its history sample keeps (all zero: every reader). */
    const PRESWriterHistoryDriverInlineQosInput in = {
        .kind = sample->kind,
        .originalWriterInfo = (const PRESWriterHistoryDriverOriginalWriterInfo *)originalWriterInfo,
        .relatedOriginalWriterInfo = (const PRESWriterHistoryDriverOriginalWriterInfo *)relatedWriterInfo,
        .coherentSetSn = coherentSetSn,
        .groupCoherentSetSn = {-1, 0xFFFFFFFFu},
        .endCoherentSetSampleCount = endCoherentSetSampleCount,
        .keyHash = inlineHash,
        .statusInfo = status,
        .readerGuid = WriterHistorySessionSample_readerGuid(sample),
        .guidSerialization = 0,
        .params = context != nullptr ? context->params : nullptr,
    };
    return writeSampleInlineQos(d, sample, in, worker) ? 0 : 2;
}

namespace zeph::pres::detail {
namespace {

/* What makes one add a write, an unregister or a dispose: the history
 * sample kind, the name the add logs under and the registration flag
 * (-1: the rule of a write). The arguments are the caller's record. */
struct AddKind {
    uint32_t kind;
    const char *method;
    // Zero or more overrides what resolveKeyHash found; a negative value keeps it.
    int32_t registrationFlag;
};

using AddCall = PRESWriterHistoryDriverAddWriteCall;

// Logs a sample the history refused. made is null when the history failed before it had made a
// sample, so the sequence number is printed only when there is one. The failure is a warning; the
// reason for it is logged separately by the caller.
void logAddFailure(const AddCall &c, const AddKind &k, const ZEPH_WriterHistory_Sample *made,
                   const MIGRtpsKeyHash &keyHash)
{
    char text[64];
    MIGRtpsCharBuffer buffer = {sizeof(text), text};
    const char *printed = MIGRtpsKeyHash_toString(&keyHash, &buffer);
    if (printed == nullptr) printed = "?";
    if (k.kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_UNREGISTER) {
        if (made != nullptr) {
            WHD_PLOG(ORX_LOG_BIT_WARNING, c.worker, k.method, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                     "Unregister sample with sequence number (%d, %u) to instance with key hash %s.",
                     (int)made->sn.high, (unsigned)made->sn.low, printed);
        } else {
            WHD_PLOG(ORX_LOG_BIT_WARNING, c.worker, k.method, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                     "Unregister sample to instance with key hash %s\n", printed);
        }
    } else if (k.kind != ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, c.worker, k.method, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                 "Dispose sample to instance\n");
    } else if (made != nullptr) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, c.worker, k.method, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                 "Sample with sequence number (%d, %u) to the queue.", (int)made->sn.high, (unsigned)made->sn.low);
    } else {
        WHD_PLOG(ORX_LOG_BIT_WARNING, c.worker, k.method, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "Sample\n");
    }
}

/* The DEBUG line of a sample the history took (a write's only). */
void logAdded(const PRESWriterHistoryDriver *d, const AddCall &c, const AddKind &k,
              const ZEPH_WriterHistory_Sample *made, const MIGRtpsKeyHash &keyHash)
{
    // Nothing to report when no sample came back, and disposes and unregisters are not logged
    // here.
    if (made == nullptr || k.kind != ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE) return;
    /* The key hash is printed only for a line that goes out. */
    if (!ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_DEBUG,
                     PRES_SUBMODULE_MASK_WRITER_HISTORY_DRIVER, c.worker)) {
        return;
    }
    if (d->keyKind == 0) {
        WHD_PLOG(ORX_LOG_BIT_DEBUG, c.worker, k.method, ORX_LOG_ADDED_TEMPLATE,
                 "The sample with sequence number (%d, %u) has been added successfully to the queue.",
                 (int)made->sn.high, (unsigned)made->sn.low);
        return;
    }
    char text[64];
    MIGRtpsCharBuffer buffer = {sizeof(text), text};
    const char *printed = MIGRtpsKeyHash_toString(&keyHash, &buffer);
    WHD_PLOG(ORX_LOG_BIT_DEBUG, c.worker, k.method, ORX_LOG_ADDED_TEMPLATE,
             "The sample with sequence number (%d, %u) from instance with keyhash %s has been added successfully to "
             "the queue.",
             (int)made->sn.high, (unsigned)made->sn.low, printed != nullptr ? printed : "?");
}

// The one path of writes, disposes and unregisters. It settles the identity, then checks the send
// window, the key hash and the topic query, then calls the history, and moves the virtual SNs on
// only after the history has taken the sample. The checks come first so that a refused add leaves
// the numbering as it was. Answers 1 for a sample taken, or discarded for want of a matching
// session, and 0 otherwise.
int32_t runAdd(PRESWriterHistoryDriver *driver, const AddCall &c, const AddKind &k)
{
    const DriverActivity activity("ADD TO WRITER QUEUE", driver->property.topicName);
    /* A write without parameters hands none on: the inline QoS and the
     * encoding read absent parameters as the all-zero record that would be
     * built for it, so it is built only for a write that has them. */
    PRESWriterHistoryDriverHistoryWriteParams params;
    const PRESWriterHistoryDriverHistoryWriteParams *handedOn = nullptr;
    if (c.writeParams != nullptr) {
        PRESWriterHistoryDriver_buildHistoryWriteParams(&params, c.writeParams);
        handedOn = &params;
    }
    // The null test must come first: params is left uninitialised when the call has no write
    // parameters.
    const bool topicQueryAnswer = handedOn != nullptr && !isZeroGuid(params.topicQueryGuid);
    // Cleared before the first return, so that each refusal below leaves the caller with no sample
    // and a count of 0 rather than old values.
    c.sampleOut[0] = nullptr;
    *c.countOut = 0;
    /* A sample written for another writer is numbered in that writer's
     * entry, which must not go backwards. */
    PRESWriterHistoryDriverOriginalWriterInfo resolved;
    PRESWriterHistoryDriverVirtualWriterInfo *original = nullptr;
    if (c.originalWriterInfo != nullptr) {
        // Resolved on a copy, since the caller's record is const and the history and the caller
        // are to see the resolved identity. A null result is a refusal; the failure reason was
        // handed to the check.
        resolved = *c.originalWriterInfo;
        original =
            PRESWriterHistoryDriver_resolveAndCheckOriginalWriterInfo(driver, c.failReason, &resolved, 0, c.worker);
        if (original == nullptr) return 0;
    } else {
        // The driver's own entry holds the number this sample is to take. It is moved on after
        // success, so for an entry at 7 the sample gets 7 and the next one 8.
        resolved.guid = driver->virtualWriterInfo->guid;
        resolved.sn = driver->virtualWriterInfo->sn;
    }
    // Reported before the remaining checks, so the caller may find an identity here even when the
    // add is then refused. It is in use only if the call answers 1.
    if (c.originalWriterInfoOut != nullptr) *c.originalWriterInfoOut = resolved;
    /* A reliable writer's full send window refuses the sample (reason 15). */
    if (!c.skipSendWindowCheck &&
        !PRESWriterHistoryDriver_checkSendWindowHeld(driver, c.failReason, c.largestSessionHeld, c.worker)) {
        return 0;
    }
    MIGRtpsKeyHash keyHash;
    int32_t registration = 0;
    if (!resolveKeyHash(driver, &keyHash, &registration, c.instanceHandle, c.applicationSample, c.worker)) {
        if (c.failReason != nullptr) *c.failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_KEY_HASH;
        return 0;
    }
    // Comes after the key hash is resolved, which also sets the flag. Disposes and unregisters
    // bring their own value; a write passes -1 and keeps the one just found.
    if (k.registrationFlag >= 0) registration = k.registrationFlag;
    /* An answer to a topic query is counted for its snapshot and goes to the
     * history's historical-data session, which the identity block's
     * topic-query GUID selects. */
    ZEPH_WriterHistory_SampleIdentity identity; /* set and passed for an answer only */
    if (topicQueryAnswer) {
        memset(&identity, 0, sizeof(identity));
        // A driver without a snapshot list has nothing to count, and the answer goes straight on
        // to the history.
        if (driver->snapshotTopicQueryInfoList != nullptr &&
            !PRESWriterHistoryDriver_updateSnapshotTopicQueryInfo(driver, c.failReason, &params, &params.topicQueryGuid,
                                                                  &params.sourceGuid, c.callerFlag, c.worker)) {
            const MIGRtpsGuid &q = params.topicQueryGuid, &g = params.sourceGuid;
            WHD_PLOG(ORX_LOG_BIT_ERROR, c.worker, k.method, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                     "TopicQueryInfo for TopicQuery (0x%08X,0x%08X,0x%08X:0x%08X) and Source Guid "
                     "(0x%08X,0x%08X,0x%08X:0x%08X)",
                     q.hostId, q.appId, q.instanceId, q.objectId, g.hostId, g.appId, g.instanceId, g.objectId);
            return 0;
        }
        identity.topicQueryGuid = params.topicQueryGuid;
    }
    // Lives on this stack frame and points to other locals, so it is valid during the addSample
    // call only. The key hash is null for an unkeyed writer.
    const PRESWriterHistoryDriverWriteContext context = {handedOn, c.callerValueC,
                                                         driver->keyKind != 0 ? &keyHash : nullptr};
    // The plug-in stores its functions under a general type. The type cast to here must match the
    // real function argument for argument, as the compiler cannot check the call against it.
    const auto addSample =
        reinterpret_cast<AddSampleFunction>(reinterpret_cast<void (*)(void)>(driver->plugin->addSample));
    /* The history takes the sample's buffers inside the call. */
    driver->sampleForBuffer = c.applicationSample;
    // Set for a write only; a dispose or an unregister also passes an application sample, but its
    // buffers are not to be sized by it.
    driver->sizedBufferSample = k.kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE ? c.applicationSample : nullptr;
    const int32_t rc = addSample(
        driver->plugin, c.countOut, c.sampleOut, c.sessionArray, c.firstSnOut, c.secondSnOut, driver->_whHnd, k.kind,
        &keyHash, c.sourceTimestamp, driver->property.addSampleValue, c.applicationSample, c.callerValueD,
        (void *)&context, c.callerValueA, original != nullptr ? &resolved : nullptr, c.relatedOriginalWriterInfo,
        c.callerValueB, c.callerValueE, registration, c.callerFlag, topicQueryAnswer ? &identity : nullptr, c.worker);
    // Both are cleared on success and failure alike. The sample belongs to the application and may
    // be gone after this call, so a later buffer request must not find it here.
    driver->sampleForBuffer = nullptr;
    driver->sizedBufferSample = nullptr;
    // sampleOut is read only when the history reports a sample; it may report one even with a
    // failing code, and the logs below then give its number.
    ZEPH_WriterHistory_Sample *made = *c.countOut > 0 ? c.sampleOut[0] : nullptr;
    // No session wants the sample. That is not an error to the writer, so the answer is 1, but the
    // function leaves before the SNs are moved on and the number stays free for the next sample.
    if (rc == ZEPH_WRITERHISTORY_RETCODE_NO_MATCHING_SESSION) {
        if (made != nullptr && k.kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE) {
            WHD_PLOG(ORX_LOG_BIT_WARNING, c.worker, k.method, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                     "Sample with sequence number (%d, %u) discarded (no matching sessions).", (int)made->sn.high,
                     (unsigned)made->sn.low);
        } else {
            WHD_PLOG(ORX_LOG_BIT_WARNING, c.worker, k.method,
                     k.kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE ? ORX_LOG_FAILED_TO_FIND_TEMPLATE
                                                                     : ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                     "%s", "Sample discarded (no matching sessions)\n");
        }
        return 1;
    }
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        // Turns the history's code into the driver's reason and logs it, so it is called even when
        // the caller gave no place for the reason.
        const uint32_t reason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, c.worker);
        logAddFailure(c, k, made, keyHash);
        if (c.failReason != nullptr) *c.failReason = reason;
        return 0;
    }
    logAdded(driver, c, k, made, keyHash);
    // An answer to a topic query is sent beside the ordinary flow of samples and must not use up a
    // number of the virtual writer.
    if (!topicQueryAnswer) {
        incrementSn(&driver->virtualWriterInfo->sn);
        // A sample written for another writer moves both entries on. The second test keeps the
        // number from moving twice when the original writer resolves to the driver's own entry.
        if (original != nullptr && original != driver->virtualWriterInfo) incrementSn(&original->sn);
    }
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESWriterHistoryDriver_addWrite(
    PRESWriterHistoryDriver *driver, uint32_t *failReason,
    PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfoOut, VRAKSequenceNumber *firstSnOut,
    VRAKSequenceNumber *secondSnOut, ZEPH_WriterHistory_Sample **sampleOut, int32_t *countOut, int32_t *sessionArray,
    const MIGRtpsGuid *callerValueA, const PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo,
    const PRESWriterHistoryDriverOriginalWriterInfo *relatedOriginalWriterInfo, void *applicationSample,
    const MIGRtpsKeyHash *instanceHandle, const ORXNtpTime *sourceTimestamp, const ORXNtpTime *callerValueB,
    void *callerValueC, const VRAKBuffer *callerValueD, int32_t skipSendWindowCheck, int32_t callerValueE,
    int32_t callerFlag, const PRESWriterHistoryDriverWriteParams *writeParams, VRAKWorker *worker) noexcept
{
    // Filled by position, in the order of the record's fields. Neighbours of the same type, such
    // as the two SN outputs, would change places without a word from the compiler, so a new field
    // means a look at each of these lists.
    const AddCall c = {failReason,
                       originalWriterInfoOut,
                       firstSnOut,
                       secondSnOut,
                       sampleOut,
                       countOut,
                       sessionArray,
                       callerValueA,
                       originalWriterInfo,
                       relatedOriginalWriterInfo,
                       applicationSample,
                       instanceHandle,
                       sourceTimestamp,
                       callerValueB,
                       callerValueC,
                       callerValueD,
                       skipSendWindowCheck,
                       callerValueE,
                       callerFlag,
                       writeParams,
                       worker,
                       nullptr};
    return runAdd(driver, c, AddKind{ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE, kAddWrite, -1});
}

// Takes the caller's record as it is, which spares the copying of the long argument list and lets
// the caller set the record's last field, which the other entry points leave null.
int32_t PRESWriterHistoryDriver_addWriteCall(PRESWriterHistoryDriver *driver,
                                             const PRESWriterHistoryDriverAddWriteCall *call) noexcept
{
    return runAdd(driver, *call, AddKind{ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE, kAddWrite, -1});
}

// Adds an unregister through the same path as a write. registrationFlag decides whether an unknown
// instance may be registered; a negative value falls back to the rule of a write. Note that the
// key hash stands before the original writer's identity in this signature, while addDispose has it
// after.
int32_t PRESWriterHistoryDriver_unregisterInstance(
    PRESWriterHistoryDriver *driver, uint32_t *failReason, PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
    VRAKSequenceNumber *firstSnOut, VRAKSequenceNumber *secondSnOut, ZEPH_WriterHistory_Sample **sampleOut,
    int32_t *countOut, int32_t *sessionArray, const MIGRtpsGuid *callerValueA, void *sample,
    const MIGRtpsKeyHash *keyHash, const PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo,
    const PRESWriterHistoryDriverOriginalWriterInfo *relatedSampleIdentity, const ORXNtpTime *sourceTimestamp,
    const ORXNtpTime *callerValueB, int32_t skipSendWindowCheck, int32_t callerValueE, int32_t registrationFlag,
    int32_t callerFlag, const PRESWriterHistoryDriverWriteParams *writeParams, VRAKWorker *worker) noexcept
{
    const AddCall c = {failReason,
                       sampleIdentity,
                       firstSnOut,
                       secondSnOut,
                       sampleOut,
                       countOut,
                       sessionArray,
                       callerValueA,
                       originalWriterInfo,
                       relatedSampleIdentity,
                       sample,
                       keyHash,
                       sourceTimestamp,
                       callerValueB,
                       nullptr,
                       nullptr,
                       skipSendWindowCheck,
                       callerValueE,
                       callerFlag,
                       writeParams,
                       worker,
                       nullptr};
    return runAdd(driver, c,
                  AddKind{ZEPH_WRITER_HISTORY_SAMPLE_KIND_UNREGISTER, "PRESWriterHistoryDriver_unregisterInstance",
                          registrationFlag});
}

int32_t PRESWriterHistoryDriver_addDispose(
    PRESWriterHistoryDriver *driver, uint32_t *failReason, PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
    VRAKSequenceNumber *firstSnOut, VRAKSequenceNumber *secondSnOut, ZEPH_WriterHistory_Sample **sampleOut,
    int32_t *countOut, int32_t *sessionArray, const MIGRtpsGuid *callerValueA,
    const PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo,
    const PRESWriterHistoryDriverOriginalWriterInfo *relatedSampleIdentity, void *sample, const MIGRtpsKeyHash *keyHash,
    const ORXNtpTime *sourceTimestamp, const ORXNtpTime *callerValueB, int32_t skipSendWindowCheck,
    int32_t callerValueE, int32_t callerFlag, const PRESWriterHistoryDriverWriteParams *writeParams,
    VRAKWorker *worker) noexcept
{
    // Preset so that a refusal that sets no reason of its own still leaves one. Success does not
    // clear it here, so the reason means something only when the call answers 0.
    if (failReason != nullptr) *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ERROR;
    // The writer's property turns each of its disposes into one that also unregisters the
    // instance. The choice shows in the inline QoS as status 3 instead of 1.
    const uint32_t kind = driver->property.disposeValue != 0 ? ZEPH_WRITER_HISTORY_SAMPLE_KIND_DISPOSE_UNREGISTER
                                                             : ZEPH_WRITER_HISTORY_SAMPLE_KIND_DISPOSE;
    /* A computed key hash lets the history create the instance; a given
     * one follows the writer's setting. */
    const int32_t registration = isNilKeyHash(keyHash) ? 1 : driver->property.registerUnknownInstanceOnWrite;
    const AddCall c = {failReason,
                       sampleIdentity,
                       firstSnOut,
                       secondSnOut,
                       sampleOut,
                       countOut,
                       sessionArray,
                       callerValueA,
                       originalWriterInfo,
                       relatedSampleIdentity,
                       sample,
                       keyHash,
                       sourceTimestamp,
                       callerValueB,
                       nullptr,
                       nullptr,
                       skipSendWindowCheck,
                       callerValueE,
                       callerFlag,
                       writeParams,
                       worker,
                       nullptr};
    // The flag goes along explicitly and overrides the one resolveKeyHash works out.
    return runAdd(driver, c, AddKind{kind, "PRESWriterHistoryDriver_addDispose", registration});
}

/* ---- Largest wire size of a batch ------------------------------------------------ */

namespace zeph::pres::detail {
namespace {

/* How many messages RTPS protection may have to cover. */
int64_t protectedMessageCount(const PRESWriterHistoryDriver *d, const PRESWriterHistoryDriverWireOverheads &o,
                              int32_t participantLimit)
{
    // kInt32Max stands for "no limit known". Without a participant the size-based bound below is
    // not applied, so the caller sees this value itself.
    if (d->security.participant == nullptr) return kInt32Max;
    const int64_t own = d->property.messageCountLimit > 0 ? d->property.messageCountLimit : kInt32Max;
    // The smaller of the two limits wins, and a value of zero or less is no limit: a participant
    // limit of 8 and an own limit of 32 give 8, as do 0 and 8.
    int64_t count = participantLimit > 0 && participantLimit < own ? participantLimit : own;
    // With no limit on the count, the sizes bound it. For a maxMessageSize of 2000, a protection
    // of 60 and 16 for each further message, the smaller of 100 and 60 is divided by 16, giving 3,
    // and 1 is added for the first message: 4. The test for zero guards the division.
    if (count == kInt32Max && o.perFurtherMessage != 0) {
        const int64_t bySize = d->property.maxMessageSize / 20;
        count = (bySize < o.rtpsProtection ? bySize : o.rtpsProtection) / o.perFurtherMessage + 1;
    }
    return count;
}

} // namespace
} // namespace zeph::pres::detail

// Adds up the worst case of a batch on the wire from the fixed overheads, the largest payload, its
// inline QoS and the protections in force. The result is both returned and kept in the driver,
// always between 0 and kInt32Max.
int32_t PRESWriterHistoryDriver_computeEncodedBatchMaxSize(PRESWriterHistoryDriver *driver,
                                                           const PRESWriterHistoryDriverWireOverheads *overheads,
                                                           int32_t largestSerializedLength,
                                                           int32_t inlineQosLengthWithoutSentinel,
                                                           int32_t participantMessageLimit) noexcept
{
    const PRESWriterHistoryDriverWireOverheads &o = *overheads;
    const PRESWriterHistoryDriverSecurity &security = driver->security;
    // The cast of the first term makes the whole sum 64-bit. A headerSize of 20, a payload of 1000
    // and 24 octets of inline QoS give 20 + 12 + 1000 + 24 + 40 = 1096.
    int64_t size = (int64_t)o.headerSize + 12 + largestSerializedLength + inlineQosLengthWithoutSentinel + 40;
    if (security.rtpsProtected) {
        const int64_t count = protectedMessageCount(driver, o, participantMessageLimit);
        // The base protection is charged once and covers the first message. With nothing to add
        // for further messages, or a count below 1, that is the whole cost, and the division below
        // is not reached with a zero divisor.
        if (o.perFurtherMessage == 0 || count < 1) {
            size += o.rtpsProtection;
        } else if (count <= (kInt32Max - o.rtpsProtection) / o.perFurtherMessage + 1) {
            // The test above checks by division that this amount stays within 32 bits. With a
            // protection of 60, 16 for each further message and 4 messages, it adds 60 + 48 = 108,
            // so 1096 becomes 1204.
            size += (int64_t)o.rtpsProtection + (int64_t)o.perFurtherMessage * (count - 1);
        } else {
            size = kInt32Max;
        }
    } else if (security.thirdProtection) {
        // Counts only when RTPS protection is off, while the submessage protection below is added
        // in either case.
        size += o.thirdProtection;
    }
    if (security.submessageProtected) size += o.submessageProtection;
    // Clamped after all the additions: a size already at kInt32Max may have grown further by the
    // submessage protection. The lower bound catches negative inputs.
    if (size > kInt32Max) size = kInt32Max;
    if (size < 0) size = 0;
    driver->encodedBatchMaxSize = (int32_t)size;
    return driver->encodedBatchMaxSize;
}

/* ---- Serialization buffers of the history ------------------------------------------ */

int32_t PRESWriterHistoryDriver_getSerializationBufferWithParams(PRESWriterHistoryDriver *driver, VRAKBuffer *buffer,
                                                                 int32_t size,
                                                                 const PRESWriterHistoryDriverBufferParams *params,
                                                                 VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "PRESWriterHistoryDriver_getSerializationBufferWithParams";
    buffer->pointer = nullptr;
    buffer->length = size;
    // slot turns the plug-in's stored entry into a function of the named type, which must match
    // the history's function. The record's length goes in as the size asked for, and the history
    // may change it.
    const int32_t rc = slot<PRESWriterHistoryDriverGetSerializationBufferFunction>(
        driver->plugin->getSerializationBufferWithParams)(driver->plugin, buffer, driver->_whHnd, size, params);
    // Success takes both a good code and a buffer. The history may answer OK and still leave the
    // pointer null, which is logged apart from a failing code.
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK && buffer->pointer != nullptr) return 1;
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "buffer from TypePlugin");
    } else {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Serialization buffer\n");
    }
    // Cleared on failure, so that a caller who passes the record on to the return function has
    // nothing returned: a null pointer is skipped there.
    buffer->pointer = nullptr;
    buffer->length = 0;
    return 0;
}

// Gets a buffer for one entry and fills it with the sample in that entry's encapsulation. On
// failure the buffer goes back to the history and the entry is left empty, so the caller has
// nothing to undo.
int32_t PRESWriterHistoryDriver_serializeSample(PRESWriterHistoryDriver *driver,
                                                ZEPH_WriterHistory_SerializedData *entry,
                                                const ZEPH_WriterHistory_Sample *sample, const void *data,
                                                VRAKWorker *worker) noexcept
{
    const PRESWriterHistoryDriverBufferParams params = {entry->encapsulationId, 0, 0};
    // The request below asks for size 0, and the sample stands in the driver for the length of
    // that call. It is cleared before the result is looked at, so that no path leaves the pointer
    // behind.
    driver->sampleForBuffer = data;
    const int32_t got =
        PRESWriterHistoryDriver_getSerializationBufferWithParams(driver, &entry->buffer, 0, &params, worker);
    driver->sampleForBuffer = nullptr;
    if (!got) {
        return 0;
    }
    // The null handle selects the writer's own encoding handle; encoding data from a write's
    // parameters does not reach this path.
    if (serializeItem(driver, entry, sample, data, nullptr, worker)) return 1;
    (void)PRESWriterHistoryDriver_returnSerializationBufferWithParams(driver, &entry->buffer, &params, worker);
    return 0;
}

// Gives a buffer back under the same params it was taken with. An empty record counts as returned
// and answers 1, so the call can follow a failed request.
int32_t PRESWriterHistoryDriver_returnSerializationBufferWithParams(PRESWriterHistoryDriver *driver, VRAKBuffer *buffer,
                                                                    const PRESWriterHistoryDriverBufferParams *params,
                                                                    VRAKWorker *worker) noexcept
{
    int32_t ok = 1;
    if (buffer->pointer != nullptr) {
        const int32_t rc = slot<PRESWriterHistoryDriverReturnSerializationBufferFunction>(
            driver->plugin->returnSerializationBufferWithParams)(driver->plugin, buffer, driver->_whHnd, params);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
            WHD_PLOG(ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_returnSerializationBufferWithParams",
                     ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s", "Serialization buffer\n");
            ok = 0;
        }
    }
    // The record is emptied even when the history refuses the buffer. The caller can no longer use
    // it or return it a second time, and learns of the refusal from the answer alone.
    buffer->pointer = nullptr;
    buffer->length = 0;
    return ok;
}
