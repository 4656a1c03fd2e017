/* Stream set-up, the encapsulation header, XCDR alignment and the end of a
 * sample.
 *
 * The stream is a caller-owned record over a caller-owned buffer; nothing
 * here allocates or keeps state. Each operation checks that its bytes fit in
 * the window before it writes or reads any of them, so a failed call leaves
 * the buffer untouched (the header operations also leave the cursor).
 */
#include "xcdr/stream/Stream.h"

#include "xcdr/infrastructure/Log.h"
#include "xcdr/stream/Stream_impl.h"

using namespace zeph::xcdr::detail;

namespace zeph::xcdr::detail {

uint8_t alignWithZeroFill(ORXCdrStream *s, uint32_t alignment, bool zeroFill) noexcept
{
    if (alignment <= 1) {
        return 1;
    }
    /* 64-bit arithmetic: rounding an offset near 2^32 up must not wrap and
     * move the cursor backwards. */
    const uint64_t offset = (uint32_t)(uintptr_t)(s->cursor - s->alignmentOrigin);
    /* Powers of two (every alignment CDR knows) by mask, without a division. */
    const uint64_t aligned = (alignment & (alignment - 1)) == 0 ? (offset + alignment - 1) & ~(uint64_t)(alignment - 1)
                                                                : (offset + alignment - 1) / alignment * alignment;
    if (aligned > offset) {
        const uint32_t padding = (uint32_t)(aligned - offset);
        if (!ORXCdrStream_xcdrFits(s, padding)) {
            return 0;
        }
        if (zeroFill) {
            memset(s->cursor, 0, padding);
        }
        s->cursor += padding;
    }
    return 1;
}

} // namespace zeph::xcdr::detail

namespace {

/* Sets id, byte order and swap flag as a header operation does. */
void setEncapsulation(ORXCdrStream *s, uint16_t id, bool littleEndian)
{
    s->encapsulationId = id;
    s->endianness = littleEndian ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    s->needByteSwap = ORXCdrStream_needByteSwapFor(s->endianness, s->nativeEndianness);
}

/* Writes a 4-byte header (big-endian id and options) when it fits. */
uint8_t writeHeader(ORXCdrStream *s, uint16_t id, uint16_t options)
{
    if (!ORXCdrStream_xcdrFits(s, ORX_CDR_ENCAPSULATION_HEADER_SIZE)) {
        return 0;
    }
    storeBE16(s->cursor, id);
    storeBE16(s->cursor + 2, options);
    s->cursor += ORX_CDR_ENCAPSULATION_HEADER_SIZE;
    return 1;
}

} // namespace

extern "C" {

void ORXXCdrStream_init(struct ORXCdrStream *stream) noexcept
{
    stream->nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
    stream->zeroOnAlign = 0;
}

void ORXXCdrStream_initWithBuffer(struct ORXCdrStream *stream, char *buffer, uint32_t size) noexcept
{
    ORXXCdrStream_init(stream);
    stream->bufferStart = buffer;
    stream->alignmentOrigin = buffer;
    stream->cursor = buffer;
    stream->length = size;
}

uint8_t ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(struct ORXCdrStream *stream, uint16_t id,
                                                                    uint8_t littleEndian) noexcept
{
    /* The byte order comes from the flag, not from bit 0 of the id. */
    setEncapsulation(stream, id, littleEndian != 0);
    return writeHeader(stream, id, 0);
}

uint8_t ORXXCdrStream_serializeAndSetCdrEncapsulationFromHeader(struct ORXCdrStream *stream,
                                                                const char *header) noexcept
{
    if (header == nullptr) {
        return 0;
    }
    const uint16_t id = loadBE16(header);
    setEncapsulation(stream, id, ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(id));
    /* The header's own options (padding of another sample) are not copied. */
    return writeHeader(stream, id, 0);
}

uint8_t ORXXCdrStream_deserializeAndSetCdrEncapsulation(struct ORXCdrStream *stream) noexcept
{
    if (!ORXCdrStream_xcdrFits(stream, ORX_CDR_ENCAPSULATION_HEADER_SIZE)) {
        return 0;
    }
    const uint16_t id = loadBE16(stream->cursor);
    stream->encapsulationOptions = loadBE16(stream->cursor + 2);
    setEncapsulation(stream, id, ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(id));
    stream->cursor += ORX_CDR_ENCAPSULATION_HEADER_SIZE;
    return 1;
}

uint8_t ORXXCdrStream_serializeCdrEncapsulationDefault(struct ORXCdrStream *stream) noexcept
{
    return writeHeader(stream, stream->encapsulationId, stream->encapsulationOptions);
}

uint16_t ORXCdrEncapsulation_getNativeCdrEncapsulationId(void) noexcept { return ORX_CDR_ENCAPSULATION_ID_CDR_LE; }

uint8_t ORXXCdrStream_align(struct ORXCdrStream *stream, uint32_t alignment) noexcept
{
    return alignWithZeroFill(stream, alignment, stream->zeroOnAlign != 0);
}

uint8_t ORXXCdrStream_finish(struct ORXCdrStream *stream, uint8_t *paddingOut, uint8_t recordPadding) noexcept
{
    const uint32_t start = cursorOffset(stream);
    /* The padding ends the sample on the wire, so it is always zeroed. */
    if (!alignWithZeroFill(stream, 4, true)) {
        ORXXCdrLogParam param = {};
        param.kind = ORX_XCDR_LOG_PARAM_STRING;
        param.stringValue = "aligning to a 4-byte boundary";
        ORXXCdrLog_logWithParams(__FILE__, __func__, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                 ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, 1, &param);
        return 0;
    }
    const uint8_t padding = (uint8_t)(cursorOffset(stream) - start);
    /* The options live in the encapsulation header at the start of the
     * buffer: a window too short to hold one cannot take them. */
    if (stream->length < ORX_CDR_ENCAPSULATION_HEADER_SIZE) {
        ORXXCdrLogParam param = {};
        param.kind = ORX_XCDR_LOG_PARAM_STRING;
        param.stringValue = "writing the encapsulation options";
        ORXXCdrLog_logWithParams(__FILE__, __func__, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                 ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, 1, &param);
        return 0;
    }
    if (paddingOut != nullptr) {
        *paddingOut = padding;
    }
    stream->encapsulationOptions = recordPadding ? (uint16_t)(padding & ORX_CDR_ENCAPSULATION_OPTIONS_PADDING_MASK) : 0;
    storeBE16(stream->bufferStart + 2, stream->encapsulationOptions);
    return 1;
}

} // extern "C"
