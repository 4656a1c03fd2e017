/* Parameter-list writers and reader. Stateless; a stream is used by one
 * thread at a time. */
#include "pres/typePlugin/ParameterList.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/typePlugin/TypePluginLogTemplates.h"
#include "xcdr/stream/Stream.h"

namespace zeph::pres::detail {
namespace {

/* The saved outer window of a stream narrowed to one value. */
struct Window {
    // Three of the four stream fields that describe position; the cursor is left out on purpose,
    // because its movement inside the narrowed window is the result that must survive the restore.
    char *bufferStart;
    char *alignmentOrigin;
    uint32_t length;
};

// Counts from bufferStart, not from the alignment origin, so the result is only meaningful
// together with the window in which it was taken. The cursor must not lie before bufferStart.
uint32_t cursorOffset(const ORXCdrStream *stream)
{
    return (uint32_t)(uintptr_t)(stream->cursor - stream->bufferStart);
}

/* Makes the value at the cursor (of at most the window's remaining bytes)
 * the buffer start and alignment origin. */
Window narrowToCursor(ORXCdrStream *stream, uint32_t valueLength)
{
    // The outer values must be copied before the next three assignments overwrite them; the caller
    // has to hand this copy to restoreWindow on success and failure alike.
    const Window saved = {stream->bufferStart, stream->alignmentOrigin, stream->length};
    stream->bufferStart = stream->cursor;
    // Padding inside the value is now counted from its own first byte: a field aligned to 8 that
    // follows 4 bytes of value goes to value offset 8, wherever the value lies in the outer
    // buffer.
    stream->alignmentOrigin = stream->cursor;
    // Keeps a writer or reader inside the value. With an outer length of 100 and the cursor at
    // offset 12, narrowToRest passes 88 here.
    stream->length = valueLength;
    return saved;
}

/* Narrows to everything from the cursor to the end of the window. */
Window narrowToRest(ORXCdrStream *stream) { return narrowToCursor(stream, stream->length - cursorOffset(stream)); }

// Leaves the cursor where the value's code put it. Offsets taken inside the narrowed window are
// invalid afterwards, since bufferStart moves back.
void restoreWindow(ORXCdrStream *stream, const Window &saved)
{
    stream->bufferStart = saved.bufferStart;
    stream->alignmentOrigin = saved.alignmentOrigin;
    stream->length = saved.length;
}

// Copies in memory order and then reverses the bytes in place when the stream's byte order
// differs. The size must be at least 1, because size - 1 is unsigned; callers pass 2, 4 or a
// primitive size already checked to be nonzero. Neither room nor alignment is checked here.
void storeBytes(const ORXCdrStream *stream, char *destination, const void *source, size_t size)
{
    memcpy(destination, source, size);
    if (stream->needByteSwap) {
        unsigned char *p = (unsigned char *)destination;
        for (size_t i = 0, j = size - 1; i < j; ++i, --j) {
            const unsigned char t = p[i];
            p[i] = p[j];
            p[j] = t;
        }
    }
}

// Counterpart of storeBytes: the reversal happens in the destination, so the stream's own bytes
// stay unchanged and can be read again. The caller checks the room first.
void loadBytes(const ORXCdrStream *stream, void *destination, const char *source, size_t size)
{
    memcpy(destination, source, size);
    if (stream->needByteSwap) {
        unsigned char *p = (unsigned char *)destination;
        for (size_t i = 0, j = size - 1; i < j; ++i, --j) {
            const unsigned char t = p[i];
            p[i] = p[j];
            p[j] = t;
        }
    }
}

/* The two 16-bit fields of a short header from its four bytes. */
void loadHalves(const ORXCdrStream *stream, const char *source, uint16_t *first, uint16_t *second)
{
    // Each half is swapped on its own, as the id and the length are separate 16-bit fields; one
    // 32-bit swap would also exchange the two. The memcpy avoids any alignment demand on the
    // source pointer.
    uint16_t halves[2];
    memcpy(halves, source, sizeof(halves));
    if (stream->needByteSwap) {
        halves[0] = __builtin_bswap16(halves[0]);
        halves[1] = __builtin_bswap16(halves[1]);
    }
    *first = halves[0];
    *second = halves[1];
}

// Pads to 2 before writing. When the padding succeeds but the room check fails, the cursor is not
// put back here, so a caller that builds a header from several writes has to remember its own
// start.
bool writeU16(ORXCdrStream *stream, uint16_t value)
{
    if (!ORXCdrStream_align_ex(stream, 2, 1) || !ORXCdrStream_xcdrFits(stream, 2)) {
        return false;
    }
    storeBytes(stream, stream->cursor, &value, 2);
    stream->cursor += 2;
    return true;
}

// Same contract as writeU16 with an alignment of 4; in an extended header this can insert 2 bytes
// of padding when the header itself is only 2-aligned.
bool writeU32(ORXCdrStream *stream, uint32_t value)
{
    if (!ORXCdrStream_align_ex(stream, 4, 1) || !ORXCdrStream_xcdrFits(stream, 4)) {
        return false;
    }
    storeBytes(stream, stream->cursor, &value, 4);
    stream->cursor += 4;
    return true;
}

/* Reads at the cursor without aligning: the reader has checked that the
 * parameter starts 4-aligned, so every header field is aligned already. */
bool readU32(ORXCdrStream *stream, uint32_t *value)
{
    if (!ORXCdrStream_xcdrFits(stream, 4)) {
        return false;
    }
    loadBytes(stream, value, stream->cursor, 4);
    stream->cursor += 4;
    return true;
}

// Moves the cursor without touching the bytes. Writers use it to reserve a length field that is
// filled in later, the reader uses it to pass over surplus header bytes.
bool skipBytes(ORXCdrStream *stream, uint32_t count)
{
    if (!ORXCdrStream_xcdrFits(stream, count)) {
        return false;
    }
    stream->cursor += count;
    return true;
}

/* Offset of a header's first byte (after its alignment to 2) from the header
 * position, relative to the alignment origin. */
char *alignedHeaderStart(const ORXCdrStream *stream, uint32_t headerPosition)
{
    // The recorded position is the cursor before writeU16 padded it, so the same padding has to be
    // worked out again. A header recorded 5 bytes from the alignment origin really starts at 6.
    char *header = stream->bufferStart + headerPosition;
    const uintptr_t fromOrigin = (uintptr_t)(header - stream->alignmentOrigin);
    return header + (fromOrigin & 1u);
}

/* Where the length field of a header lies. */
char *lengthFieldOf(const ORXCdrStream *stream, uint32_t headerPosition, int32_t extended)
{
    char *header = alignedHeaderStart(stream, headerPosition);
    // Short form: a 2-byte id, then the 2-byte length.
    if (!extended) {
        return header + 2;
    }
    // Extended form: short id, short length and 32-bit id take 8 bytes, plus padding if the start
    // is only 2-aligned. From origin offset 4 the length lies at 12; from offset 2 the id is
    // pushed to 8, and 2 + 8 = 10 is rounded up to 12, which matches what the header writer
    // reserved.
    char *field = header + 8;
    const uintptr_t fromOrigin = (uintptr_t)(field - stream->alignmentOrigin);
    return field + ((4u - (fromOrigin & 3u)) & 3u);
}

/* The value that a writer puts into a narrowed stream. */
struct ValueWriter {
    // Returns nonzero on success. The context is a local of the calling function, so it is valid
    // only for the duration of writeParameter and must not be kept by the writer.
    int32_t (*write)(ORXCdrStream *stream, const void *context);
    const void *context;
};

/* Header, value in a narrowed window, padding to 4, length. */
int32_t writeParameter(ORXCdrStream *stream, uint32_t parameterId, int32_t extended, const ValueWriter &writer)
{
    // Set by the header writer and needed again for the length, which is unknown until the value
    // has been written.
    uint32_t headerPosition = 0;
    if (!PRESTypePlugin_serializeParameterHeader(stream, &headerPosition, parameterId, extended)) {
        return 0;
    }
    char *const valueStart = stream->cursor;
    // The header is finished at this point, so the value cannot reach it through the narrowed
    // window. The restore comes before the result is looked at, so a failed writer does not leave
    // the stream narrowed.
    const Window saved = narrowToRest(stream);
    const int32_t written = writer.write(stream, writer.context);
    restoreWindow(stream, saved);
    // Runs in the outer window, so the padding is counted from the outer origin. It belongs to the
    // length: after a 4-aligned header, a 5-byte value is padded to 8 and 8 is stored, which keeps
    // the next header 4-aligned as the reader demands.
    const int32_t aligned = written && ORXCdrStream_align_ex(stream, 4, 1);
    const uint64_t length = (uint64_t)(stream->cursor - valueStart);
    const int32_t fits = aligned && length <= UINT32_MAX;
    // Called on failure too: with fits at 0 it stores nothing and moves the cursor back to the
    // header, which is the only rollback for the value written above.
    return PRESTypePlugin_serializeParameterLength(stream, headerPosition, fits ? (uint32_t)length : 0, extended, fits);
}

// Bundles the arguments of a serialize callback so that they pass through the single context
// pointer of ValueWriter. In the array and sequence functions value is null, because the element
// addresses come from ArrayValue instead.
struct CallbackValue {
    const void *value;
    ORXCdrStreamSerializeFunction serialize;
    int32_t serializeEncapsulation;
    uint16_t encapsulationId;
    int32_t serializeSample;
    void *userData;
    void *endpointPluginQos;
};

int32_t writeCallbackValue(ORXCdrStream *stream, const void *context)
{
    const CallbackValue *c = (const CallbackValue *)context;
    // The comparison reduces any nonzero answer of the callback to 1.
    return c->serialize(c->userData, c->value, stream, c->serializeEncapsulation, c->encapsulationId,
                        c->serializeSample, c->endpointPluginQos) != 0;
}

struct PrimitiveValue {
    const void *value;
    ORXCdrPrimitiveType kind;
};

/* Wire size of one primitive, and the room its writer asks for; 0 for a
 * kind that a parameter cannot hold. */
uint32_t primitiveSize(ORXCdrPrimitiveType kind, uint32_t *room)
{
    // Size 0 marks an unsupported kind and is what both callers test for. The room equals the size
    // except for a wide character.
    uint32_t size = 0;
    switch (kind) {
    case ORX_CDR_PRIMITIVE_TYPE_CHAR:
    case ORX_CDR_PRIMITIVE_TYPE_OCTET:
    case ORX_CDR_PRIMITIVE_TYPE_UINT8: size = 1; break;
    // Writes 2 bytes but asks for 4, so a wide character is refused when only 2 or 3 bytes remain
    // in the window.
    case ORX_CDR_PRIMITIVE_TYPE_WCHAR: *room = 4; return 2;
    case ORX_CDR_PRIMITIVE_TYPE_SHORT:
    case ORX_CDR_PRIMITIVE_TYPE_USHORT: size = 2; break;
    case ORX_CDR_PRIMITIVE_TYPE_LONG:
    case ORX_CDR_PRIMITIVE_TYPE_ULONG:
    case ORX_CDR_PRIMITIVE_TYPE_FLOAT:
    case ORX_CDR_PRIMITIVE_TYPE_ENUM: size = 4; break;
    case ORX_CDR_PRIMITIVE_TYPE_LONGLONG:
    case ORX_CDR_PRIMITIVE_TYPE_ULONGLONG:
    case ORX_CDR_PRIMITIVE_TYPE_DOUBLE: size = 8; break;
    case ORX_CDR_PRIMITIVE_TYPE_LONGDOUBLE: size = 16; break;
    default: size = 0; break;
    }
    *room = size;
    return size;
}

// Does no aligning of its own: writeParameter has made the cursor the alignment origin, so the
// value starts at offset 0, which suits every size. Calling it on a stream that was not narrowed
// would lose that guarantee.
int32_t writePrimitiveValue(ORXCdrStream *stream, const void *context)
{
    const PrimitiveValue *c = (const PrimitiveValue *)context;
    uint32_t room = 0;
    const uint32_t size = primitiveSize(c->kind, &room);
    // The room is checked before anything is stored, so a refusal leaves both the buffer and the
    // cursor alone.
    if (size == 0 || !ORXCdrStream_xcdrFits(stream, room)) {
        return 0;
    }
    storeBytes(stream, stream->cursor, c->value, size);
    stream->cursor += size;
    return 1;
}

// One description for four cases: sequence selects between array and sequence, callback between
// non-primitive and primitive elements. For primitives elementSize is unused and set to 0; with a
// callback kind is unused and set to 0; for arrays maximum repeats count.
struct ArrayValue {
    const void *elements;
    uint32_t count;
    uint32_t maximum;
    uint32_t elementSize;
    ORXCdrPrimitiveType kind;
    int32_t sequence;
    const CallbackValue *callback; /* null for primitives */
};

int32_t writeArrayValue(ORXCdrStream *stream, const void *context)
{
    const ArrayValue *c = (const ArrayValue *)context;
    const CallbackValue *cb = c->callback;
    // A null callback is the only mark of primitive elements, so kind must be valid in that case.
    if (cb == nullptr) {
        return c->sequence ? ORXCdrStream_serializePrimitiveSequence(stream, c->elements, c->count, c->maximum, c->kind)
                           : ORXCdrStream_serializePrimitiveArray(stream, c->elements, c->count, c->kind);
    }
    // The maximum is handed on only for sequences; an array's count is fixed by its type.
    if (c->sequence) {
        return ORXCdrStream_serializeNonPrimitiveSequence(
            stream, c->elements, c->count, c->maximum, c->elementSize, cb->serialize, cb->serializeEncapsulation,
            cb->encapsulationId, cb->serializeSample, cb->userData, cb->endpointPluginQos);
    }
    return ORXCdrStream_serializeNonPrimitiveArray(stream, c->elements, c->count, c->elementSize, cb->serialize,
                                                   cb->serializeEncapsulation, cb->encapsulationId, cb->serializeSample,
                                                   cb->userData, cb->endpointPluginQos);
}

/* The header of one parameter read from a list. */
struct ReadHeader {
    // Holds the id widened to 32 bits, so short and extended headers look the same to the code
    // that follows.
    uint32_t id;
    uint32_t length;
};

/* The extended header after its short part: the 32-bit id and length, then
 * whatever the short length says lies beyond those eight bytes. */
bool readExtendedHeader(ORXCdrStream *stream, uint16_t shortLength, ReadHeader *header)
{
    // Both fields replace those of the short part. A short length of 8 covers exactly these two
    // fields; with 12, another 4 bytes are skipped so that the cursor ends at the value.
    if (!readU32(stream, &header->id) || !readU32(stream, &header->length)) {
        return false;
    }
    return shortLength <= 8 || skipBytes(stream, (uint32_t)shortLength - 8u);
}

bool readParameterHeader(ORXCdrStream *stream, ReadHeader *header)
{
    // Covers both halves at once, as loadHalves reads 4 bytes without any check.
    if (!ORXCdrStream_xcdrFits(stream, 4)) {
        return false;
    }
    uint16_t shortId = 0;
    uint16_t shortLength = 0;
    loadHalves(stream, stream->cursor, &shortId, &shortLength);
    stream->cursor += 4;
    // The top two bits are flags and are masked off before the comparison, so the extended form is
    // recognised with any combination of them.
    if ((shortId & 0x3FFFu) == PRES_TYPEPLUGIN_PID_EXTENDED) {
        return readExtendedHeader(stream, shortLength, header);
    }
    // Keeps the 14 id bits and moves the two flag bits to the top of the 32-bit id: 0x8015 becomes
    // 0x80000015. The callback therefore receives the flags as part of the id.
    header->id = (uint32_t)(shortId & 0x3FFFu) | ((uint32_t)(shortId & 0xC000u) << 16);
    header->length = shortLength;
    return true;
}

// The arguments that stay the same for the whole list; the id, the length and the accepted flag
// are supplied anew for each parameter.
struct ReadContext {
    void *sample;
    PRESTypePluginDeserializeParameterFunction deserializeParameter;
    int32_t deserializeEncapsulation;
    int32_t deserializeSample;
    void *userData;
    void *endpointPluginQos;
};

void warnMisaligned()
{
    PRESLog_msg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_TYPE_PLUGIN, "PRESTypePlugin_deserializeParameterSequence",
                PRES_LOG_PRES_TYPE_PLUGIN_BAD_ALIGNMENT_d, 4);
}

/* Reads parameters up to the sentinel. The outer window stays in the stream
 * while a header is read and is put back after each value. */
bool readParameters(ORXCdrStream *stream, const ReadContext &c)
{
    // Taken once, since the window is back to these values at the start of each pass.
    const Window outer = {stream->bufferStart, stream->alignmentOrigin, stream->length};
    // Each pass consumes at least the 4 header bytes, so the loop ends at the sentinel or when no
    // header fits any more. A list without a sentinel is therefore a failure, even if its
    // parameters were all read.
    for (;;) {
        // Checked for each parameter because the stored length decides where the next one starts:
        // after a 4-aligned value, a length of 6 leaves the next header 2 bytes off and the list
        // is refused.
        if (((uintptr_t)(stream->cursor - outer.alignmentOrigin) & 3u) != 0) {
            warnMisaligned();
            return false;
        }
        ReadHeader header = {0, 0};
        if (!readParameterHeader(stream, &header)) {
            return false;
        }
        /* The header fitted, so the cursor offset is at most the length. */
        const uint32_t left = outer.length - cursorOffset(stream);
        // Refuses lengths from 0x80000000 up and values that run past the outer window, for
        // example 24 with 20 bytes left. It must come before the narrowing, which takes the length
        // on trust, and it applies to the sentinel's length as well.
        if ((int32_t)header.length < 0 || header.length > left) {
            return false;
        }
        // The cursor stays directly behind the sentinel's header; a length given there is not
        // skipped.
        if (header.id == PRES_TYPEPLUGIN_PID_SENTINEL) {
            return true;
        }
        char *const valueStart = stream->cursor;
        // The callback sees a buffer of exactly header.length bytes with its own alignment origin,
        // the same view the value had when it was written.
        stream->bufferStart = valueStart;
        stream->alignmentOrigin = valueStart;
        stream->length = header.length;
        // Starts at 0, so a callback that returns success without setting the flag still ends the
        // reading with a failure.
        int32_t accepted = 0;
        const int32_t ok = c.deserializeParameter(c.userData, &accepted, c.sample, stream, header.id, header.length,
                                                  c.deserializeEncapsulation, c.deserializeSample, c.endpointPluginQos);
        // Done before the results are tested, so the caller gets its window back on each way out.
        restoreWindow(stream, outer);
        if (!ok || !accepted) {
            return false;
        }
        // Follows the length in the header and not the callback's cursor, so a callback may read
        // only part of a value, or none of it, and the next parameter is still found.
        stream->cursor = valueStart + header.length;
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// The position handed out is the offset before any alignment padding and is written only on
// success. It has to be given to PRESTypePlugin_serializeParameterLength with the same window and
// the same extended flag.
int32_t PRESTypePlugin_serializeParameterHeader(struct ORXCdrStream *stream, uint32_t *headerPosition,
                                                uint32_t parameterId, int32_t extended) noexcept
{
    const uint32_t position = cursorOffset(stream);
    bool ok;
    if (extended) {
        // The short length of 8 counts the 32-bit id and the 32-bit length behind it. The last 4
        // bytes are only reserved; their content is undefined until the length is stored.
        ok = writeU16(stream, (uint16_t)PRES_TYPEPLUGIN_PID_EXTENDED) && writeU16(stream, 8) &&
             writeU32(stream, parameterId) && ORXCdrStream_align_ex(stream, 4, 1) && skipBytes(stream, 4);
    } else {
        // An id above 0xFFFF needs the extended form; it is refused before anything is written.
        // The 2 bytes after the id are reserved for the length.
        ok = parameterId <= 0xFFFFu && writeU16(stream, (uint16_t)parameterId) && skipBytes(stream, 2);
    }
    if (!ok) {
        // Drops a half-written header together with its padding, so the caller can try again from
        // the same place.
        stream->cursor = stream->bufferStart + position;
        return 0;
    }
    *headerPosition = position;
    return 1;
}

// Second half of a parameter: fills in the reserved field, or with success 0 withdraws the
// parameter. The stream's window must be the one in which the header was written, because
// headerPosition counts from bufferStart.
int32_t PRESTypePlugin_serializeParameterLength(struct ORXCdrStream *stream, uint32_t headerPosition, uint32_t length,
                                                int32_t extended, int32_t success) noexcept
{
    char *const header = stream->bufferStart + headerPosition;
    const uint32_t fieldSize = extended ? 4u : 2u;
    char *const end = stream->cursor;
    // The header must not lie before the alignment origin, since lengthFieldOf works with unsigned
    // distances from it.
    bool ok = success && header >= stream->alignmentOrigin && headerPosition <= stream->length;
    char *field = nullptr;
    if (ok) {
        field = lengthFieldOf(stream, headerPosition, extended);
        // Added in 64 bits, so the bounds test cannot be defeated by a 32-bit wrap. It keeps the
        // store below inside the window.
        const uint64_t fieldEnd = (uint64_t)(field - stream->bufferStart) + fieldSize;
        // A value too long for the 16-bit field fails here, after it has been written; only the
        // extended form can carry it.
        ok = fieldEnd <= stream->length && (extended || length <= PRES_TYPEPLUGIN_PARAMETER_SHORT_LENGTH_MAX);
    }
    if (!ok) {
        // Goes back to the recorded position, so the header and the value are given up and the
        // next write replaces them.
        stream->cursor = header;
        return 0;
    }
    if (extended) {
        storeBytes(stream, field, &length, 4);
    } else {
        const uint16_t shortLength = (uint16_t)length;
        storeBytes(stream, field, &shortLength, 2);
    }
    stream->cursor = end;
    return 1;
}

// The callback runs on a stream narrowed to the value, so it must not rely on bufferStart or
// offsets of the surrounding stream.
int32_t PRESTypePlugin_serializeParameter(struct ORXCdrStream *stream, const void *value,
                                          ORXCdrStreamSerializeFunction serialize, uint32_t parameterId,
                                          int32_t serializeEncapsulation, uint16_t encapsulationId,
                                          int32_t serializeSample, int32_t extended, void *userData,
                                          void *endpointPluginQos) noexcept
{
    const CallbackValue callback = {value,           serialize, serializeEncapsulation, encapsulationId,
                                    serializeSample, userData,  endpointPluginQos};
    return writeParameter(stream, parameterId, extended, ValueWriter{writeCallbackValue, &callback});
}

int32_t PRESTypePlugin_serializeNonPrimitiveParameter(struct ORXCdrStream *stream, const void *value,
                                                      ORXCdrStreamSerializeFunction serialize, uint32_t parameterId,
                                                      int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                      int32_t serializeSample, void *userData,
                                                      void *endpointPluginQos) noexcept
{
    // The 0 selects the short header, so the id must fit 16 bits and the padded value the short
    // length.
    return PRESTypePlugin_serializeParameter(stream, value, serialize, parameterId, serializeEncapsulation,
                                             encapsulationId, serializeSample, 0, userData, endpointPluginQos);
}

int32_t PRESTypePlugin_serializeNonPrimitiveParameterExtended(struct ORXCdrStream *stream, const void *value,
                                                              ORXCdrStreamSerializeFunction serialize,
                                                              uint32_t parameterId, int32_t serializeEncapsulation,
                                                              uint16_t encapsulationId, int32_t serializeSample,
                                                              void *userData, void *endpointPluginQos) noexcept
{
    // The 1 selects the extended header, at the cost of 8 more bytes per parameter.
    return PRESTypePlugin_serializeParameter(stream, value, serialize, parameterId, serializeEncapsulation,
                                             encapsulationId, serializeSample, 1, userData, endpointPluginQos);
}

int32_t PRESTypePlugin_serializePrimitiveParameter(struct ORXCdrStream *stream, const void *value,
                                                   ORXCdrPrimitiveType kind, uint32_t parameterId) noexcept
{
    // Tested before the header is written, so an unsupported kind is logged with the stream
    // untouched. The room is not needed here; writePrimitiveValue asks for it again.
    uint32_t room = 0;
    if (primitiveSize(kind, &room) == 0) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, __func__, ORX_LOG_ANY_FAILURE_s,
                    "Unexpected type");
        return 0;
    }
    const PrimitiveValue primitive = {value, kind};
    return writeParameter(stream, parameterId, 0, ValueWriter{writePrimitiveValue, &primitive});
}

int32_t PRESTypePlugin_serializePrimitiveArrayParameter(struct ORXCdrStream *stream, const void *array, uint32_t count,
                                                        ORXCdrPrimitiveType kind, uint32_t parameterId) noexcept
{
    // A null callback marks the elements as primitive, and the count doubles as the maximum.
    const ArrayValue value = {array, count, count, 0, kind, 0, nullptr};
    return writeParameter(stream, parameterId, 0, ValueWriter{writeArrayValue, &value});
}

int32_t PRESTypePlugin_serializePrimitiveSequenceParameter(struct ORXCdrStream *stream, const void *elements,
                                                           uint32_t length, uint32_t maximum, ORXCdrPrimitiveType kind,
                                                           uint32_t parameterId) noexcept
{
    const ArrayValue value = {elements, length, maximum, 0, kind, 1, nullptr};
    return writeParameter(stream, parameterId, 0, ValueWriter{writeArrayValue, &value});
}

int32_t PRESTypePlugin_serializeNonPrimitiveArrayParameter(struct ORXCdrStream *stream, const void *array,
                                                           uint32_t count, uint32_t elementSize,
                                                           ORXCdrStreamSerializeFunction serialize,
                                                           uint32_t parameterId, int32_t serializeEncapsulation,
                                                           uint16_t encapsulationId, int32_t serializeSample,
                                                           void *userData, void *endpointPluginQos) noexcept
{
    // No single value is given, as the array serializer walks the elements itself and needs only
    // the callback and its settings.
    const CallbackValue callback = {nullptr,         serialize, serializeEncapsulation, encapsulationId,
                                    serializeSample, userData,  endpointPluginQos};
    const ArrayValue value = {array, count, count, elementSize, 0, 0, &callback};
    return writeParameter(stream, parameterId, 0, ValueWriter{writeArrayValue, &value});
}

int32_t PRESTypePlugin_serializeNonPrimitiveSequenceParameter(struct ORXCdrStream *stream, const void *elements,
                                                              uint32_t count, uint32_t maximum, uint32_t elementSize,
                                                              ORXCdrStreamSerializeFunction serialize,
                                                              uint32_t parameterId, int32_t serializeEncapsulation,
                                                              uint16_t encapsulationId, int32_t serializeSample,
                                                              void *userData, void *endpointPluginQos) noexcept
{
    const CallbackValue callback = {nullptr,         serialize, serializeEncapsulation, encapsulationId,
                                    serializeSample, userData,  endpointPluginQos};
    // The 1 marks a sequence, so count and maximum are both handed on.
    const ArrayValue value = {elements, count, maximum, elementSize, 0, 1, &callback};
    return writeParameter(stream, parameterId, 0, ValueWriter{writeArrayValue, &value});
}

int32_t PRESTypePlugin_serializeStringParameter(struct ORXCdrStream *stream, const char *string, uint32_t maximum,
                                                uint32_t parameterId) noexcept
{
    // The terminating zero is part of the value: "abc" has length 4 and an empty string 1. The
    // string must not be null. The maximum is passed on unchanged next to this length.
    const size_t length = strlen(string) + 1u;
    // Guards the cast to 32 bits below, which would otherwise cut the length short.
    if (length > UINT32_MAX) {
        return 0;
    }
    return PRESTypePlugin_serializePrimitiveSequenceParameter(stream, string, (uint32_t)length, maximum,
                                                              ORX_CDR_PRIMITIVE_TYPE_CHAR, parameterId);
}

int32_t PRESTypePlugin_serializeWstringParameter(struct ORXCdrStream *stream, const ORXCdrWchar *string,
                                                 uint32_t length, uint32_t maximum, uint32_t parameterId) noexcept
{
    // Unlike the narrow string, the length is the caller's and counts wide characters; no
    // terminator is looked for or added.
    return PRESTypePlugin_serializePrimitiveSequenceParameter(stream, string, length, maximum,
                                                              ORX_CDR_PRIMITIVE_TYPE_WCHAR, parameterId);
}

int32_t PRESTypePlugin_serializeParameterSequenceEnd(struct ORXCdrStream *stream) noexcept
{
    char *const start = stream->cursor;
    // A header with length 0 and no value. The reader stops only here, so it must come after the
    // last parameter.
    if (!writeU16(stream, (uint16_t)PRES_TYPEPLUGIN_PID_SENTINEL) || !writeU16(stream, 0)) {
        stream->cursor = start;
        return 0;
    }
    return 1;
}

// The callback writes the parameters one after another in the unnarrowed stream, and the sentinel
// follows once it succeeds. A failure in either step discards the whole list by putting the cursor
// back.
int32_t PRESTypePlugin_serializeParameterSequence(struct ORXCdrStream *stream, const void *sample,
                                                  ORXCdrStreamSerializeFunction serialize,
                                                  int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                  int32_t serializeSample, void *userData,
                                                  void *endpointPluginQos) noexcept
{
    char *const start = stream->cursor;
    if (!serialize(userData, sample, stream, serializeEncapsulation, encapsulationId, serializeSample,
                   endpointPluginQos) ||
        !PRESTypePlugin_serializeParameterSequenceEnd(stream)) {
        stream->cursor = start;
        return 0;
    }
    return 1;
}

int32_t PRESTypePlugin_deserializeParameterSequence(void *sample, struct ORXCdrStream *stream,
                                                    PRESTypePluginParameterDefaultsFunction defaults,
                                                    PRESTypePluginDeserializeParameterFunction deserializeParameter,
                                                    int32_t deserializeEncapsulation, int32_t deserializeSample,
                                                    void *userData, void *endpointPluginQos) noexcept
{
    char *const start = stream->cursor;
    // Must run before the reading: parameters absent from the list keep the defaults, and doing it
    // later would wipe values already read. A failure here leaves the cursor unmoved.
    if (!defaults(sample, stream->callerContext)) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, __func__,
                         ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "default parameters");
        return 0;
    }
    const ReadContext context = {sample,   deserializeParameter, deserializeEncapsulation, deserializeSample,
                                 userData, endpointPluginQos};
    // Only the cursor is put back. The sample may already hold defaults and some of the
    // parameters, so its content must not be used after a 0.
    if (!readParameters(stream, context)) {
        stream->cursor = start;
        return 0;
    }
    return 1;
}
