/* Writer-side filtering in the writer-history driver. */
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "commend/common/FilterStatus.h"
#include "writer_history/common/SampleFilterContext.h"
#include "writer_history/session/SessionManager.h"
#include "xcdr/stream/Stream.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"

// Decides whether a stored sample passes a reader's filter or a session's filter, and records
// reader results as bits in filter statuses. For a reader, refreshFilterStatus consults the
// sample's cached bits and otherwise runs evaluateFilter, which builds the sample info from the
// inline QoS and calls the filter on either the serialized stream or an application sample. The
// stream may come from the stored payload, from decoding or decompressing it, or from serializing
// the application sample, so a stream taken with getSerializedSampleStreamForFilter has to go back
// through returnSerializedSampleStreamForFilter. The driver's decodeBuffer and filterSample are
// shared between evaluations. Session filters take a separate path through evaluateSample, which
// works from the history's context instead of the inline QoS and touches no status bits.
ORX_EXTERN_C_BEGIN
extern const struct ORXLogMessage PRES_LOG_PRES_WRITER_HISTORY_DRIVER_DESERIALIZE_sss[1];
// The extern declaration before this definition matters: a const object at namespace scope has
// internal linkage in C++ unless it was declared extern first. The suffix letters follow the
// format's arguments, here three strings: the item, the topic and the type.
const struct ORXLogMessage PRES_LOG_PRES_WRITER_HISTORY_DRIVER_DESERIALIZE_sss[1] = {
    {0x20D1441u, "deserialize %s error in topic '%s' with type '%s'\n"}};
extern const struct ORXLogMessage PRES_LOG_PRES_WRITER_HISTORY_DRIVER_SERIALIZE_sssd[1];
const struct ORXLogMessage PRES_LOG_PRES_WRITER_HISTORY_DRIVER_SERIALIZE_sssd[1] = {
    {0x20D1442u, "serialize %s error in topic '%s' with type '%s' and encapsulationId %d\n"}};
ORX_EXTERN_C_END

namespace zeph::pres::detail {
namespace {

// Method names handed to the log macros. The parsing helpers below log under kReadInfo, so a
// truncated parameter is reported under the name of the method that starts from a sample, even
// when readFilterSampleInfo was called directly.
const char *const kReadInfo = "PRESWriterHistoryDriver_initializeFilterSampleInfoFromSample";
const char *const kGetStream = "PRESWriterHistoryDriver_getSerializedSampleStreamForFilter";
const char *const kReturnStream = "PRESWriterHistoryDriver_returnSerializedSampleStreamForFilter";
const char *const kDecode = "PRESWriterHistoryDriver_decode";
const char *const kEvaluate = "PRESWriterHistoryDriver_evaluateFilter";

/* ---- Inline-QoS reading ---------------------------------------------------------- */

struct ParameterReader {
    const unsigned char *data;
    // End position counted from data, not the number of bytes left. The reads compute length - at
    // in unsigned arithmetic, so at must not exceed length; otherwise the difference wraps to a
    // huge value and the bounds test passes.
    uint32_t length;
    // Byte order of the values: the bytes 61 00 read as 0x0061 when this is set and as 0x6100 when
    // it is not.
    bool little;
    uint32_t at;

    // Assembles the value byte by byte, so data needs no alignment and the host's byte order plays
    // no part. On a short read neither the output nor the position changes, which lets callers
    // keep a default value after a failure.
    bool u16(uint16_t *out)
    {
        if (length - at < 2) return false;
        const unsigned char *p = data + at;
        *out = little ? (uint16_t)(p[0] | (p[1] << 8)) : (uint16_t)((p[0] << 8) | p[1]);
        at += 2;
        return true;
    }
    bool u32(uint32_t *out)
    {
        if (length - at < 4) return false;
        const unsigned char *p = data + at;
        *out = little ? ((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24))
                      : (((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3]);
        at += 4;
        return true;
    }
    // Reads 16 bytes as four words in the list's byte order and stops at the first short one, so a
    // failed read can leave the leading words of g filled.
    bool guid(MIGRtpsGuid *g) { return u32(&g->hostId) && u32(&g->appId) && u32(&g->instanceId) && u32(&g->objectId); }
    bool sn(PRESSequenceNumber *s)
    {
        uint32_t high = 0;
        if (!u32(&high) || !u32(&s->low)) return false;
        s->high = (int32_t)high;
        return true;
    }
};

/* What the parameters of one list give. */
struct FoundIdentities {
    // Identities that the list does not carry stay zero and are passed on that way. The original
    // writer is the exception: when it is absent, readFilterSampleInfo puts the driver's own
    // identity in its place.
    MIGRtpsGuid related{}, relatedSource{}, relatedReader{}, original{}, source{};
    PRESSequenceNumber relatedSn{}, originalSn{};
    // Tells an absent original writer from one whose GUID happens to be zero, so the fallback does
    // not depend on the GUID's value.
    bool hasOriginal = false;
};

// Returns false so that a caller can log and fail in one return statement; the lenient case in
// readParameter discards that result.
bool failItem(const char *item, VRAKWorker *worker)
{
    WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kReadInfo, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", item);
    return false;
}

/* Reads one recognised parameter's value; false on a truncated one. */
bool readParameter(ParameterReader &r, uint16_t id, FoundIdentities &f, VRAKWorker *worker)
{
    // Both ids of the first case fill the same related identity, so if a list holds both, the
    // later one wins. That value is a GUID followed by the sequence number, 16 + 4 + 4 = 24 bytes,
    // with the high word first. The three cases after it hold a bare GUID of 16 bytes.
    switch (id) {
    case 0x0083:
    case 0x800F:
        if (!r.guid(&f.related)) return failItem("related original writer guid", worker);
        {
            uint32_t high = 0;
            if (!r.u32(&high)) return failItem("related original sequence number high", worker);
            if (!r.u32(&f.relatedSn.low)) return failItem("related original sequence number low", worker);
            f.relatedSn.high = (int32_t)high;
        }
        return true;
    case 0x8012: return r.guid(&f.relatedSource) || failItem("related source guid", worker);
    case 0x8010: return r.guid(&f.relatedReader) || failItem("related reader guid", worker);
    case 0x8011: return r.guid(&f.source) || failItem("source guid", worker);
    case 0x0061:
        if (!r.guid(&f.original)) return failItem("original writer guid", worker);
        // Set before the sequence number is read, so a value cut off after its GUID still counts
        // as an original writer. The sequence number then stays 0/0 and is not replaced by the
        // sample's own.
        f.hasOriginal = true;
        {
            uint32_t high = 0;
            /* A truncated original sequence number is logged but not fatal. */
            if (!r.u32(&high)) {
                (void)failItem("original sequence number high", worker);
            } else if (!r.u32(&f.originalSn.low)) {
                (void)failItem("original sequence number low", worker);
            } else {
                // Stored after both words were read, so a value that ends inside the number does
                // not leave a high word paired with a zero low word.
                f.originalSn.high = (int32_t)high;
            }
        }
        return true;
    default: return true;
    }
}

// Must list the same ids as the switch in readParameter. An id added to the switch alone would be
// skipped by readList without its value being read.
bool isRecognised(uint16_t id)
{
    return id == 0x0083 || id == 0x800F || id == 0x8012 || id == 0x8010 || id == 0x8011 || id == 0x0061;
}

/* Walks the list; false on a truncated parameter. */
bool readList(ParameterReader &r, FoundIdentities &f, VRAKWorker *worker)
{
    int recognised = 0;
    // Five is the number of distinct identities, since 0x0083 and 0x800F give the same one. Once
    // five recognised parameters are read the rest of the list is skipped, and a repeated
    // parameter counts towards the five as well.
    while (recognised < 5) {
        // A list that ends without a sentinel is accepted with a warning, and what was found so
        // far is used.
        if (r.at >= r.length) {
            WHD_LOG(ORX_LOG_BIT_WARNING, worker, kReadInfo, ORX_LOG_ANY_s, "sentinel not found in inline params");
            return true;
        }
        const uint32_t start = r.at;
        uint16_t id = 0;
        uint16_t size = 0;
        if (!r.u16(&id)) return failItem("param id", worker);
        if (!r.u16(&size)) return failItem("param length", worker);
        // Clears the flag bit 0x4000 before the id is compared, so 0x4061 is handled as 0x0061.
        id = (uint16_t)(id & ~0x4000u);
        // Id 1 is the RTPS sentinel that closes a parameter list. It is tested before the size
        // check, so the length field of a sentinel has to be present but its value is ignored.
        if (id == 1) return true;
        // Computed in 64 bits so that the sum cannot wrap. With start 8 and size 24 the parameter
        // ends at 8 + 4 + 24 = 36, so a list of 36 bytes is accepted and one of 35 is refused. It
        // also keeps r.at within r.length for the next round.
        if ((uint64_t)start + 4u + size > r.length) return failItem("param length", worker);
        // A second reader over the same bytes, ending where this parameter ends. A value shorter
        // than its type needs therefore fails instead of reading into the next parameter.
        ParameterReader value = {r.data, start + 4u + size, r.little, r.at};
        if (isRecognised(id)) {
            if (!readParameter(value, id, f, worker)) return false;
            ++recognised;
        }
        // Advances by the declared size and not by what was read, so unknown parameters and values
        // with trailing bytes are stepped over correctly.
        r.at = start + 4u + size;
    }
    return true;
}

/* ---- Streams --------------------------------------------------------------------- */

PRESWriterHistoryDriverBufferParams cdrParams(const PRESWriterHistoryDriver *d)
{
    // Kept in one place so that getting and returning a buffer use identical parameters. The
    // encapsulation is the default one, the same index that selects the payload slot elsewhere in
    // this code.
    return {d->encapsulations[d->defaultEncapsulationIndex].encapsulationId, 0, 1};
}

bool returnCdrBuffer(PRESWriterHistoryDriver *d, VRAKBuffer *buffer, VRAKWorker *worker)
{
    const PRESWriterHistoryDriverBufferParams params = cdrParams(d);
    return PRESWriterHistoryDriver_returnSerializationBufferWithParams(d, buffer, &params, worker) != 0;
}

/* The buffer getter of the decompression: a CDR serialization buffer. */
int32_t getCdrBuffer(void *owner, VRAKBuffer *output, uint32_t size, void *worker)
{
    // The owner is the driver that getSerializedSampleStreamForFilter hands to the decompression.
    // The untyped owner and worker exist to fit that callback's signature; decode and
    // serializeIntoSlot call the method directly.
    auto *d = (PRESWriterHistoryDriver *)owner;
    const PRESWriterHistoryDriverBufferParams params = cdrParams(d);
    return PRESWriterHistoryDriver_getSerializationBufferWithParams(d, output, (int32_t)size, &params,
                                                                    (VRAKWorker *)worker);
}

// Sets the stream up as plain CDR, id 1 for little endian and 0 for big endian. This is
// provisional: on the serialized path readEncapsulation replaces it with the id found in the
// payload's header. The stream borrows the buffer; who gives it back is recorded separately in
// stateWord1.
void pointAt(ORXCdrStream *stream, char *buffer, int32_t length, bool little)
{
    ORXXCdrStream_initWithBuffer(stream, buffer, (uint32_t)length);
    stream->endianness = little ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    stream->needByteSwap = little ? 0 : 1;
    stream->encapsulationId = little ? 1 : 0;
}

bool storedIsLittleEndian(const ZEPH_WriterHistory_SerializedData &slot)
{
    // The payload starts with a two-byte encapsulation id in big-endian order, and odd ids mean
    // little-endian data. The bytes 00 01 thus give true and 00 00 false, and a payload too short
    // to hold an id counts as big endian.
    return slot.buffer.length >= 2 && (slot.buffer.pointer[1] & 1) != 0;
}

/* The owner's application sample of a stored sample, or null. */
void *requestData(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *sample,
                  const PRESWriterHistoryDriverReaderFilter *filter, VRAKWorker *worker)
{
    // Without a listener operation there is no application sample to be had. Callers treat the
    // null as nothing to filter on, not as an error. The filter argument may itself be null, as it
    // is when serializeIntoSlot asks.
    if (d->listener.onDataRequest == nullptr) return nullptr;
    return reinterpret_cast<PRESWriterHistoryDriverOnDataRequestFunction>(d->listener.onDataRequest)(
        &d->listener, WriterHistorySessionSample_cookie(sample), &d->listenerContext, filter, worker);
}

void returnData(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *sample, void *data, VRAKWorker *worker)
{
    // Ignores null, so callers can pass whatever they obtained without testing it. Data that came
    // from sample->userData must not be passed here, because it was not requested from the
    // listener.
    if (data != nullptr && d->listener.onDataReturn != nullptr) {
        reinterpret_cast<PRESWriterHistoryDriverOnDataReturnFunction>(d->listener.onDataReturn)(
            &d->listener, data, WriterHistorySessionSample_cookie(sample), &d->listenerContext, worker);
    }
}

/* No stored payload: the application sample serialized into the slot. */
bool serializeIntoSlot(PRESWriterHistoryDriver *d, ORXCdrStream *stream, ZEPH_WriterHistory_Sample *sample,
                       VRAKWorker *worker)
{
    ZEPH_WriterHistory_SerializedData &slot =
        WriterHistorySessionSample_serializedData(sample)[d->defaultEncapsulationIndex];
    void *obtained = nullptr;
    void *data = sample->userData;
    // Only data requested here is kept in obtained and returned at the end. When evaluateFilter is
    // the caller it has already put its data in userData, so the listener is not asked a second
    // time.
    if (data == nullptr) data = obtained = requestData(d, sample, nullptr, worker);
    // With no application sample the call succeeds and leaves the stream without a buffer.
    // evaluateSerialized recognises the null bufferStart and lets the sample pass.
    if (data == nullptr) return true;
    bool ok = false;
    if (getCdrBuffer(d, &slot.buffer, 0, worker)) {
        // The length is read before serialization as the capacity of the buffer just obtained;
        // afterwards the same field is used as the length of the payload.
        const uint32_t capacity = (uint32_t)slot.buffer.length;
        ok = PRESWriterHistoryDriver_serializeSampleToBuffer(d, &slot.buffer, capacity, data, slot.encapsulationId,
                                                             nullptr, worker) != 0;
        if (!ok) (void)returnCdrBuffer(d, &slot.buffer, worker);
    }
    if (!ok) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kGetStream, ORX_LOG_ANY_FAILURE_s, "serialize sample");
    } else {
        slot.ownership = 0;
        pointAt(stream, slot.buffer.pointer, slot.buffer.length, storedIsLittleEndian(slot));
        // Marks the buffer for return. The slot and the stream now refer to the same memory, and
        // returnSerializedSampleStreamForFilter clears the slot when it gives that memory back, so
        // this serialization lasts for one evaluation.
        stream->stateWord1 = PRES_WHD_STREAM_OWNS_BUFFER;
    }
    returnData(d, sample, obtained, worker);
    return ok;
}

/* Gives back the decoded copy, clearing decodeBuffer. */
void releaseDecodeBuffer(PRESWriterHistoryDriver *d, VRAKWorker *worker)
{
    // Does nothing for an empty decodeBuffer. The pointer is cleared even when the return fails,
    // so the driver does not keep a reference to a buffer it has already tried to give back.
    if (d->security.decodeBuffer.pointer != nullptr && !returnCdrBuffer(d, &d->security.decodeBuffer, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kDecode, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                 "Decoded serialized sample buffer.\n");
    }
    d->security.decodeBuffer.pointer = nullptr;
    d->security.decodeBuffer.length = 0;
}

// Consumes the four header bytes of a payload before a serialized filter sees it. The bytes 00 07
// 00 03 give id 7, little endian because the id is odd, and options 3.
bool readEncapsulation(ORXCdrStream *stream, VRAKWorker *worker)
{
    if (stream->length < 4) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kEvaluate, ORX_LOG_ANY_FAILURE_s, "deserialize encapsulation");
        return false;
    }
    const unsigned char *p = (const unsigned char *)stream->bufferStart;
    const uint16_t id = (uint16_t)((p[0] << 8) | p[1]);
    // Refuses ids 4, 5 and those above 11. The evaluation then fails, so no result is written for
    // the sample.
    if (id == 4 || id == 5 || id > 11) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kEvaluate, ORX_LOG_ANY_FAILURE_s, "deserialize encapsulation");
        return false;
    }
    const bool little = (id & 1) != 0;
    stream->endianness = little ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    stream->needByteSwap = little ? 0 : 1;
    stream->encapsulationId = id;
    stream->encapsulationOptions = (uint16_t)((p[2] << 8) | p[3]);
    stream->cursor = stream->bufferStart + 4;
    // CDR alignment is counted from the first byte after the header, so the origin moves together
    // with the cursor. Leaving it at the buffer's start would tie alignment to the header as well.
    stream->alignmentOrigin = stream->cursor;
    return true;
}

// A given application sample goes straight to the filter. With null, the stored payload is
// deserialized into the driver's shared filterSample first. The result is written only when the
// evaluation succeeded.
bool evaluateDeserialized(PRESWriterHistoryDriver *d, int32_t *result, ZEPH_WriterHistory_Sample *sample,
                          const void *application, const PRESWriterHistoryDriverReaderFilter *filter,
                          const PRESFilterSampleInfo &info, VRAKWorker *worker)
{
    const void *data = application;
    ORXCdrStream stream;
    memset(&stream, 0, sizeof(stream));
    bool haveStream = false;
    bool ok = true;
    if (data == nullptr) {
        const PRESTypePlugin *tp = d->typePlugin;
        ok = PRESWriterHistoryDriver_getSerializedSampleStreamForFilter(d, &stream, sample, worker) != 0;
        // Remembers that the stream was obtained, apart from ok, because later steps can fail and
        // the stream must still be given back.
        haveStream = ok;
        if (!ok)
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, kEvaluate, ORX_LOG_GET_FAILURE_s, "serialized sample stream for filter");
        // Created on first use and kept in the driver, so later evaluations reuse it. Since it is
        // shared, its contents hold only until the next deserialization, and two evaluations on
        // one driver must not overlap.
        if (ok && d->filterSample == nullptr) {
            d->filterSample = tp->createSample != nullptr ? tp->createSample(d->typePluginEndpointData) : nullptr;
            if (d->filterSample == nullptr) {
                WHD_LOG(ORX_LOG_BIT_ERROR, worker, kEvaluate, ORX_LOG_CREATION_FAILURE_s,
                        "shared sample to deserialize data");
                ok = false;
            }
        }
        if (ok) {
            // The reused sample may still carry optional members from the previous payload, so
            // they are finalized before the next one is read into it.
            if (tp->finalizeOptionalMembers != nullptr) {
                tp->finalizeOptionalMembers(d->typePluginEndpointData, d->filterSample, 1);
            }
            void *target = d->filterSample;
            // The stream still contains its encapsulation header here: this path does not call
            // readEncapsulation, unlike the serialized one.
            if (tp->deserialize == nullptr || !tp->deserialize(d->typePluginEndpointData, &target, nullptr, &stream, 1,
                                                               1, d->property.endpointPluginQos)) {
                WHD_LOG(ORX_LOG_BIT_ERROR, worker, kEvaluate, PRES_LOG_PRES_WRITER_HISTORY_DRIVER_DESERIALIZE_sss,
                        "sample", d->property.topicName != nullptr ? d->property.topicName : "",
                        d->property.typeName != nullptr ? d->property.typeName : "");
                ok = false;
            }
            data = d->filterSample;
        }
    }
    // Any non-zero answer of the filter is normalised to 1, meaning that the sample passes.
    if (ok) *result = filter->evaluate(filter->id, filter->userData, filter->compiledData, data, &info) != 0;
    // Runs after the filter, and also when creating the sample or deserializing failed, so that a
    // decoded or decompressed buffer is not lost.
    if (haveStream) (void)PRESWriterHistoryDriver_returnSerializedSampleStreamForFilter(d, &stream, sample, worker);
    return ok;
}

bool evaluateSerialized(PRESWriterHistoryDriver *d, int32_t *result, ZEPH_WriterHistory_Sample *sample,
                        const PRESWriterHistoryDriverReaderFilter *filter, const PRESFilterSampleInfo &info,
                        VRAKWorker *worker)
{
    // Checked before the stream is taken, so this early return has nothing to give back.
    if (!d->hasPlainCdrEncapsulation) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kEvaluate, ORX_LOG_ANY_s,
                "CDR encapsulation support is required to filter on serialized data");
        return false;
    }
    ORXCdrStream stream;
    if (!PRESWriterHistoryDriver_getSerializedSampleStreamForFilter(d, &stream, sample, worker)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kEvaluate, ORX_LOG_GET_FAILURE_s, "serialized sample stream for filter");
        return false;
    }
    bool ok = true;
    // No buffer means that neither a payload nor an application sample was available; such a
    // sample passes, as it does in evaluateFilter.
    if (stream.bufferStart == nullptr) {
        *result = 1;
    } else if (readEncapsulation(&stream, worker)) {
        *result = filter->evaluateSerialized(filter->id, filter->userData, filter->compiledData, &stream, &info) != 0;
    } else {
        ok = false;
    }
    (void)PRESWriterHistoryDriver_returnSerializedSampleStreamForFilter(d, &stream, sample, worker);
    return ok;
}

/* Filter-status bits of one index: inline below 32, else in the extension. */
COMMENDFilterStatusEx *pairOf(COMMENDFilterStatus *status, int32_t index, uint32_t *bit)
{
    *bit = 1u << (index & 31);
    // The inline pair is viewed through the extension's type, which relies on the status beginning
    // with the same result and validity words.
    if (index < 32) return reinterpret_cast<COMMENDFilterStatusEx *>(status);
    const int32_t pair = index / 32;
    // Pair 0 is held inline, so the result field of extension[0] is free to hold the number of
    // pairs. Index 37 gives pair 37 / 32 = 1 and bit 37 & 31 = 5, and needs a count of at least 2.
    // Otherwise null is returned and the index has no storage.
    if (status->extension == nullptr || (int32_t)status->extension[0].result <= pair) return nullptr;
    return &status->extension[pair];
}

// The flag named result selects the word. A set result bit means the sample is filtered out; a set
// validity bit means the cached result is stale and must be computed again. An index without
// storage is ignored.
void setBit(COMMENDFilterStatus *status, int32_t index, bool result, bool set)
{
    uint32_t bit = 0;
    COMMENDFilterStatusEx *pair = pairOf(status, index, &bit);
    if (pair == nullptr) return;
    uint32_t &word = result ? pair->result : pair->validity;
    word = set ? (word | bit) : (word & ~bit);
}

bool getBit(COMMENDFilterStatus *status, int32_t index, bool result)
{
    uint32_t bit = 0;
    COMMENDFilterStatusEx *pair = pairOf(status, index, &bit);
    // For the validity word this yields true, which forces an evaluation; for the result word it
    // yields false, which means not filtered out.
    if (pair == nullptr) return !result; /* an index the status does not hold is stale */
    return ((result ? pair->result : pair->validity) & bit) != 0;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESWriterHistoryDriver_filtersOnSerializedData(const PRESWriterHistoryDriver *driver) noexcept
{
    // Without a type plug-in the kind becomes 0, which matches none of the kinds below, so the
    // driver's filterOnSerializedData flag alone decides.
    const int32_t kind = driver->typePlugin != nullptr ? driver->typePlugin->typePluginKind : 0;
    return kind == 0x4644 || kind == 0x44594E || kind == 0x982467 || kind == 0x4A415641 ||
           driver->filterOnSerializedData != 0;
}

int32_t PRESWriterHistoryDriver_readFilterSampleInfo(const PRESWriterHistoryDriver *driver, PRESFilterSampleInfo *info,
                                                     const VRAKBuffer *inlineQos, int32_t littleEndian,
                                                     const VRAKSequenceNumber *ownSn, int32_t priority,
                                                     VRAKWorker *worker) noexcept
{
    // Cleared before the list is read, so a truncated list returns 0 with the info zeroed rather
    // than half filled.
    memset(info, 0, sizeof(*info));
    FoundIdentities f;
    if (inlineQos != nullptr && inlineQos->pointer != nullptr && inlineQos->length > 0) {
        ParameterReader r = {(const unsigned char *)inlineQos->pointer, (uint32_t)inlineQos->length, littleEndian != 0,
                             0};
        if (!readList(r, f, worker)) return 0;
    }
    // A sample that names no original writer is its own original: it gets the driver's GUID and
    // its own sequence number, or 0/0 when ownSn is null. This keeps filters on the writer's
    // identity working for ordinary samples.
    if (!f.hasOriginal) {
        f.original = driver->guid;
        f.originalSn.high = ownSn != nullptr ? ownSn->high : 0;
        f.originalSn.low = ownSn != nullptr ? ownSn->low : 0;
    }
    PRESFilterSampleInfo_initialize(info, &f.original, &f.originalSn, &f.related, &f.relatedSn, &f.relatedSource,
                                    &f.relatedReader, &f.source, priority);
    return 1;
}

int32_t PRESWriterHistoryDriver_initializeFilterSampleInfoFromSample(const PRESWriterHistoryDriver *driver,
                                                                     const ZEPH_WriterHistory_Sample *sample,
                                                                     PRESFilterSampleInfo *info,
                                                                     VRAKWorker *worker) noexcept
{
    const VRAKBuffer inlineQos = WriterHistorySessionSample_inlineQos(sample);
    // The inline QoS of a sample in the history is read in the host's byte order, independently of
    // the payload's encapsulation. Callers holding a list in another order use
    // readFilterSampleInfo directly.
    return PRESWriterHistoryDriver_readFilterSampleInfo(
        driver, info, &inlineQos, ORX_CDR_NATIVE_ENDIANNESS == ORX_CDR_LITTLE_ENDIAN,
        WriterHistorySessionSample_writerSn(sample), WriterHistorySessionSample_priority(sample), worker);
}

// Decodes input into the driver's single decodeBuffer and points stream at the result. The decoded
// stream must be given back before the next decode, which reuses the same field. On failure the
// buffer is returned here and the caller has nothing to release.
int32_t PRESWriterHistoryDriver_decode(PRESWriterHistoryDriver *driver, ORXCdrStream *stream, const ORXCdrStream *input,
                                       VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *d = driver;
    const PRESSecurityInterceptor *interceptor = d->security.interceptor;
    if (!getCdrBuffer(d, &d->security.decodeBuffer, input->length, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kDecode, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Decoded serialized sample buffer.\n");
        return 0;
    }
    VRAKBuffer &out = d->security.decodeBuffer;
    // The length field serves first as the size of the buffer and then as the decoded size, so the
    // first value is saved for the check and for the failure path.
    const int32_t room = out.length;
    out.length = 0;
    const VRAKBuffer in = {(int32_t)input->length, input->bufferStart};
    // A missing interceptor or decode operation counts as a decoding failure; a protected payload
    // is not handed on undecoded.
    bool ok = interceptor != nullptr && interceptor->decodeSerializedData != nullptr &&
              interceptor->decodeSerializedData(d->security.participant, &out, &in, d->security.writerHandle,
                                                d->security.writerHandle, worker);
    if (!ok) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kDecode, ORX_LOG_FAILED_TO_DECODE_TEMPLATE, "%s", "Serialized data.\n");
    } else if (out.length < 0 || (uint32_t)out.length > input->length || out.length > room) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kDecode, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                 "Decoded serialized data size (%u bytes) exceeds max. buffer size (%u bytes).\n", (unsigned)out.length,
                 (unsigned)input->length);
        ok = false;
    }
    if (!ok) {
        // Puts back the length the buffer was obtained with before it is returned, in place of the
        // decoded size.
        out.length = room;
        releaseDecodeBuffer(d, worker);
        return 0;
    }
    ORXXCdrStream_initWithBuffer(stream, out.pointer, (uint32_t)out.length);
    // The byte order and encapsulation come from the encoded input's stream. They are copied after
    // the initialization, which would otherwise overwrite them.
    stream->endianness = input->endianness;
    stream->needByteSwap = input->needByteSwap;
    stream->encapsulationId = input->encapsulationId;
    stream->encapsulationOptions = input->encapsulationOptions;
    // decode claims no ownership for the stream; its caller decides that once it knows whether
    // decompression has replaced the buffer.
    stream->stateWord1 = PRES_WHD_STREAM_OWNS_NOTHING;
    return 1;
}

// Leaves in stream a view of the sample's payload after decoding and decompression, in that order.
// On success the caller must pass the stream to returnSerializedSampleStreamForFilter; on failure
// nothing is left to return.
int32_t PRESWriterHistoryDriver_getSerializedSampleStreamForFilter(PRESWriterHistoryDriver *driver,
                                                                   ORXCdrStream *stream,
                                                                   ZEPH_WriterHistory_Sample *sample,
                                                                   VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *d = driver;
    ORXXCdrStream_init(stream);
    stream->stateWord1 = PRES_WHD_STREAM_OWNS_NOTHING;
    ZEPH_WriterHistory_SerializedData *items = WriterHistorySessionSample_serializedData(sample);
    // A sample without payload slots gives a stream with a null buffer and still counts as
    // success.
    if (items == nullptr) return 1;
    ZEPH_WriterHistory_SerializedData &slot = items[d->defaultEncapsulationIndex];
    if (slot.buffer.pointer == nullptr || slot.buffer.length <= 0) {
        return serializeIntoSlot(d, stream, sample, worker) ? 1 : 0;
    }
    pointAt(stream, slot.buffer.pointer, slot.buffer.length, storedIsLittleEndian(slot));
    const bool protectedPayload = d->security.writerHandle != nullptr;
    if (protectedPayload) {
        // A copy is needed because decode reinitialises the stream it writes to and afterwards
        // still reads the input's byte order and encapsulation.
        ORXCdrStream stored = *stream;
        if (!PRESWriterHistoryDriver_decode(d, stream, &stored, worker)) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kGetStream, ORX_LOG_FAILED_TO_DECODE_TEMPLATE, "%s",
                     "Serialized sample stream.");
            return 0;
        }
    }
    VRAKBuffer output = {0, nullptr};
    if (!ORXCdrStream_uncompress(stream, getCdrBuffer, d, &output, 0xFFFFFFFFu, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kGetStream, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                 "Failed to decompress serialized sample stream.");
        /* Nothing taken stays taken: the decompression's buffer and the
         * decoded copy go back. */
        if (output.pointer != nullptr) (void)returnCdrBuffer(d, &output, worker);
        if (protectedPayload) releaseDecodeBuffer(d, worker);
        return 0;
    }
    // Decompression is recognised by its effect: a buffer was obtained and the stream now points
    // at it. If the payload was not compressed, the stream still refers to the stored or decoded
    // bytes.
    const bool decompressed = output.pointer != nullptr && stream->bufferStart == output.pointer;
    if (decompressed) {
        stream->stateWord1 = PRES_WHD_STREAM_OWNS_BUFFER;
        /* The decoded copy was only the decompression's input. */
        if (protectedPayload) releaseDecodeBuffer(d, worker);
    } else if (protectedPayload) {
        // Here the stream refers to decodeBuffer itself, so the later return has to give back the
        // decoded copy and clear that field.
        stream->stateWord1 = PRES_WHD_STREAM_OWNS_BUFFER;
    }
    return 1;
}

int32_t PRESWriterHistoryDriver_returnSerializedSampleStreamForFilter(PRESWriterHistoryDriver *driver,
                                                                      ORXCdrStream *stream,
                                                                      ZEPH_WriterHistory_Sample *sample,
                                                                      VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *d = driver;
    // A stream that merely borrows the stored payload ends here, and so does one already returned.
    if (stream->stateWord1 == PRES_WHD_STREAM_OWNS_NOTHING) return 1;
    if (stream->stateWord1 != PRES_WHD_STREAM_OWNS_BUFFER) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kReturnStream, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                 "serialization buffer used for filtering has an unexpected ownership kind.");
        return 1;
    }
    VRAKBuffer buffer = {(int32_t)stream->length, stream->bufferStart};
    ZEPH_WriterHistory_SerializedData *items =
        sample != nullptr ? WriterHistorySessionSample_serializedData(sample) : nullptr;
    if (items != nullptr) {
        VRAKBuffer &slot = items[d->defaultEncapsulationIndex].buffer;
        // The slot was filled by serializeIntoSlot with this same buffer. Leaving the pointer
        // there would make the next evaluation take returned memory for a stored payload.
        if (slot.pointer == buffer.pointer) {
            slot.pointer = nullptr;
            slot.length = 0;
        }
    }
    // The same for a decoded copy: decodeBuffer is cleared so that the memory is not returned
    // twice.
    if (d->security.decodeBuffer.pointer == buffer.pointer) {
        d->security.decodeBuffer.pointer = nullptr;
        d->security.decodeBuffer.length = 0;
    }
    // Set before the buffer is given back, so a repeated call on this stream does nothing even if
    // the return below fails.
    stream->stateWord1 = PRES_WHD_STREAM_OWNS_NOTHING;
    if (!returnCdrBuffer(d, &buffer, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kReturnStream, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                 "serialization buffer used for filtering");
        return 0;
    }
    return 1;
}

// Sets passes to 1 when the reader should get the sample and 0 when it is filtered out. On
// failure, reported as 0, passes keeps the caller's value, so callers have to initialise it.
int32_t PRESWriterHistoryDriver_evaluateFilter(PRESWriterHistoryDriver *driver, int32_t *passes,
                                               ZEPH_WriterHistory_Sample *sample,
                                               const PRESWriterHistoryDriverReaderFilter *filter,
                                               VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *d = driver;
    // Filters look at written data, so a sample of another kind passes without being evaluated.
    if (sample->kind != ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE) {
        *passes = 1;
        return 1;
    }
    const ZEPH_WriterHistory_SerializedData *items = WriterHistorySessionSample_serializedData(sample);
    const ZEPH_WriterHistory_SerializedData *slot = items != nullptr ? &items[d->defaultEncapsulationIndex] : nullptr;
    const bool stored = slot != nullptr && slot->buffer.pointer != nullptr && slot->buffer.length > 0;
    void *obtained = nullptr;
    // The owner is asked when there is neither a stored payload nor application data. If it has
    // none to give, the sample passes.
    if (!stored && sample->userData == nullptr) {
        obtained = requestData(d, sample, filter, worker);
        if (obtained == nullptr) {
            *passes = 1;
            return 1;
        }
        // Lent to the sample for the length of this call, so that serializeIntoSlot finds the data
        // there on the serialized path.
        sample->userData = obtained;
    }
    PRESFilterSampleInfo info;
    bool ok = PRESWriterHistoryDriver_initializeFilterSampleInfoFromSample(d, sample, &info, worker) != 0;
    int32_t result = 0;
    if (!ok) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kEvaluate, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                 "filter sample info");
    } else if (PRESWriterHistoryDriver_filtersOnSerializedData(d) && filter->serializedSupported &&
               filter->evaluateSerialized != nullptr) {
        ok = evaluateSerialized(d, &result, sample, filter, info, worker);
    } else if (filter->evaluate != nullptr) {
        // A stored payload takes precedence over userData: passing null makes the evaluation
        // deserialize it. Without one, the application sample is filtered directly and no stream
        // is taken.
        ok = evaluateDeserialized(d, &result, sample, stored ? nullptr : sample->userData, filter, info, worker);
    } else {
        ok = false;
    }
    if (ok) *passes = result;
    if (obtained != nullptr) {
        // Cleared before the data goes back to the owner, so the sample does not keep a pointer to
        // something already returned. Data that was in userData on entry is left untouched.
        sample->userData = nullptr;
        returnData(d, sample, obtained, worker);
    }
    return ok ? 1 : 0;
}

// Brings the result bit of one filter index up to date in sendStatus. With the cache enabled the
// sample's own status is consulted first and receives new results too; without it, sendStatus
// takes both the result and the validity bit.
void PRESWriterHistoryDriver_refreshFilterStatus(PRESWriterHistoryDriver *driver, COMMENDFilterStatus *sendStatus,
                                                 ZEPH_WriterHistory_Sample *sample, int32_t index,
                                                 const PRESWriterHistoryDriverReaderFilter *filter,
                                                 VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *d = driver;
    if (index == PRES_WHD_NO_FILTER_INDEX || index < 0) return;
    COMMENDFilterStatus *cached =
        d->filterStatusCacheEnabled != 0 ? WriterHistorySessionSample_filterStatus(sample) : nullptr;
    const bool cache = cached != nullptr;
    // A clear validity bit means that the cached result still holds, so it is copied and no filter
    // is run. That is why a valid entry needs no filter argument, while a stale one does.
    if (cache && !getBit(cached, index, false)) {
        setBit(sendStatus, index, true, getBit(cached, index, true));
        return;
    }
    COMMENDFilterStatus *target = cache ? cached : sendStatus;
    if (filter == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_refreshFilterStatus", ORX_LOG_ANY_s,
                "no policy to refilter in onDataRequest");
        return;
    }
    int32_t passes = 1;
    if (!PRESWriterHistoryDriver_evaluateFilter(d, &passes, sample, filter, worker)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_refreshFilterStatus", ORX_LOG_ANY_FAILURE_s,
                "evaluate filter");
        // A failed evaluation leaves the result bits alone and marks the entry stale, so in the
        // cache the next refresh tries again.
        setBit(target, index, false, true);
        return;
    }
    // The bit records rejection, so it is the inverse of passes: passes 0 sets it and passes 1
    // clears it.
    setBit(target, index, true, passes == 0);
    if (cache) setBit(sendStatus, index, true, passes == 0);
    /* Only a result of serialized evaluation is kept valid: one obtained on
     * the deserialized sample is computed again next time. */
    const bool serialized = PRESWriterHistoryDriver_filtersOnSerializedData(d) && filter->serializedSupported &&
                            filter->evaluateSerialized != nullptr;
    // The condition above repeats the one by which evaluateFilter chooses its serialized branch,
    // and the two have to change together. When it is false the entry stays stale although its
    // result was just written.
    setBit(target, index, false, !serialized);
}

void PRESWriterHistoryDriver_invalidateSampleIndex(ZEPH_WriterHistory_Sample *sample, int32_t index) noexcept
{
    // Marks the entry stale and leaves its result bit as it was. The next refresh evaluates the
    // filter again, which is needed once the filter behind an index has changed.
    COMMENDFilterStatus *cached = WriterHistorySessionSample_filterStatus(sample);
    if (cached != nullptr && index >= 0 && index != PRES_WHD_NO_FILTER_INDEX) setBit(cached, index, false, true);
}

namespace zeph::pres::detail {
namespace {

using BeginSampleIterationFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history, int32_t session,
                                                 const VRAKSequenceNumber *startSn, void *ignored, VRAKWorker *worker);
using NextSampleFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, ZEPH_WriterHistory_Sample **sample,
                                       void *history, int32_t session);
using EndSampleIterationFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history, int32_t session);

const char *const kInvalidate = "PRESWriterHistoryDriver_invalidateIndex";

/* One session's samples; false when the walk failed. */
bool invalidateSession(PRESWriterHistoryDriver *d, int32_t index, int32_t session, VRAKWorker *worker)
{
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    if (slot<BeginSampleIterationFunction>(plugin->beginSampleIteration)(plugin, d->_whHnd, session, nullptr, nullptr,
                                                                         worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kInvalidate, ORX_LOG_ANY_FAILURE_s, "begin_sample_iteration");
    }
    bool ok = true;
    for (;;) {
        ZEPH_WriterHistory_Sample *sample = nullptr;
        if (slot<NextSampleFunction>(plugin->nextSample)(plugin, &sample, d->_whHnd, session) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, kInvalidate, ORX_LOG_ANY_FAILURE_s, "next_sample");
            ok = false;
            break;
        }
        // A successful call that yields no sample marks the end of the session.
        if (sample == nullptr) break;
        PRESWriterHistoryDriver_invalidateSampleIndex(sample, index);
    }
    if (slot<EndSampleIterationFunction>(plugin->endSampleIteration)(plugin, d->_whHnd, session) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kInvalidate, ORX_LOG_ANY_FAILURE_s, "end_sample_iteration");
    }
    return ok;
}

} // namespace
} // namespace zeph::pres::detail

void PRESWriterHistoryDriver_invalidateIndex(PRESWriterHistoryDriver *driver, int32_t index, int32_t sessionCount,
                                             const int32_t *sessions, VRAKWorker *worker) noexcept
{
    // Without the cache no sample keeps a result between refreshes, so there is nothing to
    // invalidate and the histories are not walked.
    if (!driver->filterStatusCacheEnabled) return;
    for (int32_t k = 0; k < sessionCount; ++k) {
        // A failed walk ends the loop, so the sessions after it in the array are not visited.
        if (!invalidateSession(driver, index, sessions[k], worker)) return;
    }
}

/* ---- Session filters ----------------------------------------------------------------- */

namespace zeph::pres::detail {
namespace {

const char *const kEvaluateSample = "PRESWriterHistoryDriver_evaluateSample";

const PRESWriterHistoryDriverSessionFilter *sessionEntry(const PRESWriterHistoryDriverSessionFilterList *list,
                                                         int32_t session)
{
    // A missing list and an index outside 0 to count - 1 both give null, which evaluateSample
    // reports as not evaluable rather than as a failure.
    if (list == nullptr || list->entries == nullptr || session < 0 || session >= list->count) return nullptr;
    return &list->entries[session];
}

/* The filter sample info of what the history knows (host byte order). */
void infoFromContext(PRESFilterSampleInfo *info, const ZEPH_WriterHistory_SampleFilterContext *context)
{
    const MIGRtpsGuid zero = {0, 0, 0, 0};
    PRESSequenceNumber originalSn = {0, 0};
    PRESSequenceNumber relatedSn = {0, 0};
    // Point at the zero GUID or into the caller's context, so they are used only until the
    // initialization below. Unlike readFilterSampleInfo, an absent context leaves the original
    // writer zero instead of substituting the driver's GUID. The related source, related reader
    // and source GUIDs and the priority are zero in both cases.
    const MIGRtpsGuid *original = &zero;
    const MIGRtpsGuid *related = &zero;
    if (context != nullptr) {
        original = &context->originalWriterGuid;
        related = &context->relatedWriterGuid;
        originalSn.high = context->originalWriterSn.high;
        originalSn.low = context->originalWriterSn.low;
        relatedSn.high = context->relatedWriterSn.high;
        relatedSn.low = context->relatedWriterSn.low;
    }
    memset(info, 0, sizeof(*info));
    PRESFilterSampleInfo_initialize(info, original, &originalSn, related, &relatedSn, &zero, &zero, &zero, 0);
}

/* The serialized form of an application sample for the session filter:
 * in place for a type that hands its samples over serialized, else into
 * a buffer of serializedSampleAllocator (*taken, returned by the caller). */
bool serializeForSessionFilter(PRESWriterHistoryDriver *d, const void *sample, ORXCdrStream *stream, void **taken,
                               VRAKWorker *worker)
{
    const PRESTypePlugin *tp = d->typePlugin;
    const uint16_t id = d->encapsulations[d->defaultEncapsulationIndex].encapsulationId;
    // The largest size for the default encapsulation, or 0 when no buffer properties are set. It
    // serves as the stream's bound for in-place samples and as a cap on the stream's length for
    // serialized ones.
    const int32_t maxSize =
        d->sampleBufferProperty != nullptr ? d->sampleBufferProperty[d->defaultEncapsulationIndex].size : 0;
    const bool little = (id & 1) != 0;
    // For this kind the stream is laid over the sample's own memory, starting 4 bytes in: a
    // maximum of 100 gives a stream of 96 bytes. Nothing is allocated and taken stays null.
    if (tp->typePluginKind == 0x4644) {
        pointAt(stream, (char *)sample + 4, maxSize > 4 ? maxSize - 4 : 0, little);
        return true;
    }
    VRAKPluggableMemoryAllocator *allocator = d->serializedSampleAllocator;
    int32_t size = 0;
    // A fixed-size allocator hands out buffers of one size, so that size is used without measuring
    // the sample. Otherwise the type plug-in computes the size for this sample.
    if (allocator != nullptr && VRAKPluggableMemoryAllocator_isFixedSize(allocator)) {
        size = VRAKPluggableMemoryAllocator_getMaxBufferSize(allocator);
    } else if (tp->getSerializedSampleSize != nullptr) {
        size = (int32_t)tp->getSerializedSampleSize(d->typePluginEndpointData, 1, id, 0, sample);
    } else {
        size = maxSize; /* a type that cannot size one sample: the largest */
    }
    *taken = allocator != nullptr && size > 0 ? VRAKPluggableMemoryAllocator_getBuffer(allocator, size) : nullptr;
    if (*taken == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kEvaluateSample, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                 "serialized buffer for sample evaluation");
        return false;
    }
    /* The buffer holds size bytes: never let the stream run past them. */
    const int32_t length = maxSize > 0 && maxSize < size ? maxSize : size;
    pointAt(stream, (char *)*taken, length, little);
    // If this fails, taken still holds the buffer; evaluateSample returns it on the failure path
    // as well.
    if (tp->serialize == nullptr ||
        !tp->serialize(d->typePluginEndpointData, sample, stream, 0, id, 1, d->property.endpointPluginQos)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kEvaluateSample, PRES_LOG_PRES_WRITER_HISTORY_DRIVER_SERIALIZE_sssd,
                "sample", d->property.topicName != nullptr ? d->property.topicName : "",
                d->property.typeName != nullptr ? d->property.typeName : "", (int)id);
        return false;
    }
    // Serialization moves the cursor forward, so it is set back for the filter to read from the
    // first byte.
    stream->cursor = stream->bufferStart;
    return true;
}

} // namespace
} // namespace zeph::pres::detail

// Evaluates one session's filter on an application sample, or on the sample info alone. Not
// evaluable means that no decision could be made and the outputs are untouched; it is distinct
// from failed, which reports an error during serialization.
int32_t PRESWriterHistoryDriver_evaluateSample(PRESWriterHistoryDriver *driver, const void *sample,
                                               const ZEPH_WriterHistory_SampleFilterContext *info, int32_t session,
                                               int32_t *passes, int32_t *cacheable, VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *d = driver;
    const PRESWriterHistoryDriverSessionFilterList *list = d->property.writerSideFilterList;
    const PRESWriterHistoryDriverSessionFilter *entry = sessionEntry(list, session);
    if (entry == nullptr) return PRES_WHD_SESSION_FILTER_NOT_EVALUABLE;
    // Without a sample the evaluation is possible only if the filter can work from the info and
    // the info is there.
    if (sample == nullptr && (info == nullptr || !entry->infoOnly)) return PRES_WHD_SESSION_FILTER_NOT_EVALUABLE;
    // Tested before the info is built or the sample serialized, so an entry that passes everything
    // costs no filter call.
    if (entry->passAlways) {
        *passes = 1;
        return PRES_WHD_SESSION_FILTER_EVALUATED;
    }
    PRESFilterSampleInfo filterInfo;
    infoFromContext(&filterInfo, info);
    // The serialized form needs a sample, so an evaluation from the info alone goes to the
    // evaluate operation, which then receives a null sample.
    const bool serialized = sample != nullptr && PRESWriterHistoryDriver_filtersOnSerializedData(d) &&
                            list->serializedSupported && list->evaluateSerialized != nullptr;
    int32_t result = 0;
    int32_t rc = PRES_WHD_SESSION_FILTER_EVALUATED;
    void *taken = nullptr;
    if (serialized) {
        ORXCdrStream stream;
        if (!d->hasPlainCdrEncapsulation) {
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, kEvaluateSample, ORX_LOG_ANY_s,
                    "CDR encapsulation support is required to filter on serialized data");
            rc = PRES_WHD_SESSION_FILTER_FAILED;
        } else if (!serializeForSessionFilter(d, sample, &stream, &taken, worker)) {
            rc = PRES_WHD_SESSION_FILTER_FAILED;
        } else {
            result = list->evaluateSerialized(list->id, list->userData, entry->filter, &stream, &filterInfo);
        }
    } else if (list->evaluate != nullptr) {
        result = list->evaluate(list->id, list->userData, entry->filter, sample, &filterInfo);
    } else {
        result = 1; /* a list without a filter operation filters nothing out */
    }
    // Returned only after the filter has read the stream, and before the failure return, so both
    // outcomes release it.
    if (taken != nullptr) VRAKPluggableMemoryAllocator_returnBuffer(taken);
    if (rc != PRES_WHD_SESSION_FILTER_EVALUATED) return rc;
    *passes = result != 0 ? 1 : 0;
    *cacheable = entry->cacheable;
    return PRES_WHD_SESSION_FILTER_EVALUATED;
}

// Adapts evaluateSample to the history's listener callback. The return convention is turned round:
// 0 is success and 1 is failure, while most methods here return 1 for success. No worker comes
// with the callback, so null is passed for logging.
int32_t PRESWriterHistoryDriver_evaluateSampleForHistory(ZEPH_WriterHistory_Listener *listener, void *sample,
                                                         const ZEPH_WriterHistory_SampleFilterContext *info,
                                                         int32_t session, int32_t *accepted,
                                                         int32_t *cacheable) noexcept
{
    auto *d = (PRESWriterHistoryDriver *)listener->owner;
    *accepted = 0;
    *cacheable = 0;
    const int32_t rc = PRESWriterHistoryDriver_evaluateSample(d, sample, info, session, accepted, cacheable, nullptr);
    // A session without a usable filter accepts the sample but does not cache it. After a failure,
    // by contrast, the caller gets 1 and both outputs are left at 0.
    if (rc == PRES_WHD_SESSION_FILTER_NOT_EVALUABLE) {
        *accepted = 1;
        *cacheable = 0;
        return 0;
    }
    return rc == PRES_WHD_SESSION_FILTER_EVALUATED ? 0 : 1;
}
