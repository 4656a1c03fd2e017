/* CDR stream core: creation, positioning, CDR alignment, look-ahead reads,
 * parameter-list headers, decompression and the MD5 digest.
 *
 * Streams are caller-owned records over caller-owned buffers; the only
 * allocation here is the record of ORXCdrStream_new. A parameter header that
 * is read or written narrows the stream to the parameter's value and hands
 * the outer window to the caller (struct ORXCdrStreamWindow); the matching
 * moveToNextParameterHeader / serializeParameterLength puts it back.
 * Parameter lists arrive from the network (discovery data): every id,
 * length and offset read is checked against the bytes left in the window.
 */
#include "cdr/stream/Stream.h"

#include <string.h>

#include "cdr/stream/Stream_impl.h"
#include "osapi/compression/Compression.h"
#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/string/String.h"

using namespace zeph::cdr::detail;

extern "C" {
// The letters that end a template's name give its arguments in order: dd two signed integers, s
// one string, uu two unsigned integers. A changed format text needs the same change in the name
// and at the calls.
const struct ORXLogMessage ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd[1] = {
    {0x2071000, "sequence length (%d) exceeds maximum (%d)\n"}};
const struct ORXLogMessage ORX_CDR_LOG_SERIALIZE_FAILURE_s[1] = {{0x2071001, "serialization error: %s\n"}};
const struct ORXLogMessage ORX_CDR_LOG_DESERIALIZE_FAILURE_s[1] = {{0x2071002, "deserialization error: %s\n"}};
const struct ORXLogMessage ORX_CDR_LOG_DESERIALIZE_UNCOMPRESSED_LENGTH_FAILURE_uu[1] = {
    {0x2071003, "The uncompressed length (%u) for the received sample is larger than the maximum "
                "expected (%u)\n"}};
}

/* ---- Creation and positioning --------------------------------------------- */

void ORXCdrStream_init(struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    stream->needByteSwap = 0;
    stream->endianness = ORX_CDR_LITTLE_ENDIAN;
    stream->nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
    stream->encapsulationId = ORX_CDR_ENCAPSULATION_ID_CDR_LE;
    stream->encapsulationOptions = 0;
    stream->zeroOnAlign = 0;
    stream->callerContext = nullptr;
    stream->holdsUncompressedCopy = 0;
}

struct ORXCdrStream *ORXCdrStream_new(void) ORX_NOEXCEPT
{
    struct ORXCdrStream *stream = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&stream, struct ORXCdrStream)) {
        ORXCdrStream_logError(__func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(struct ORXCdrStream));
        return nullptr;
    }
    ORXCdrStream_init(stream);
    return stream;
}

// Takes records from ORXCdrStream_new only: the record itself goes back to the heap, so one that
// was set up in the caller's own storage with ORXCdrStream_init must not be passed. Null is
// accepted and does nothing.
void ORXCdrStream_delete(struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (stream == nullptr) {
        return;
    }
    memset(stream, 0, sizeof(*stream));
    ORXOsapiHeap_freeStructure(stream);
}

void ORXCdrStream_print(const struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    // Prints what lies before the cursor, not the whole window. The 64-bit offset is clamped to
    // 0..INT32_MAX because the print call is given a 32-bit count.
    const int64_t used = offset(stream);
    VRAKString_printBytes(stream->bufferStart, used < 0 ? 0 : (used > INT32_MAX ? INT32_MAX : (int32_t)used));
}

char *ORXCdrStream_resetPosition(struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    stream->cursor = stream->bufferStart;
    // The origin moves together with the cursor, so that alignment is counted from the buffer's
    // first byte again. The length is kept.
    stream->alignmentOrigin = stream->bufferStart;
    return stream->bufferStart;
}

char *ORXCdrStream_clearAndReset(struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    // Clears the whole window, not just the bytes before the cursor. A length of 0, or one that is
    // negative when read as signed, clears nothing, but the position is still reset.
    if ((int32_t)stream->length > 0) {
        memset(stream->bufferStart, 0, stream->length);
    }
    return ORXCdrStream_resetPosition(stream);
}

int32_t ORXCdrStream_setCurrentPositionOffset(struct ORXCdrStream *stream, int32_t offsetValue) ORX_NOEXCEPT
{
    // An offset equal to the window length is accepted and leaves the cursor at the end. The lower
    // limit is the alignment origin, not the buffer start: with the origin 4 bytes into the
    // buffer, 3 is refused and 4 is accepted.
    if ((int64_t)offsetValue > windowLength(stream)) {
        return 0;
    }
    /* Compared as offsets from bufferStart: no pointer is formed before the
     * test has passed. */
    if ((int64_t)offsetValue < (int64_t)(stream->alignmentOrigin - stream->bufferStart)) {
        return 0;
    }
    stream->cursor = stream->bufferStart + offsetValue;
    return 1;
}

int32_t ORXCdrStream_incrementCurrentPosition(struct ORXCdrStream *stream, int32_t delta) ORX_NOEXCEPT
{
    // The sum is 64-bit, so a large delta cannot wrap round into the valid range. Unlike
    // ORXCdrStream_setCurrentPositionOffset, the lower limit is bufferStart: from offset 10 a
    // delta of -10 succeeds and -11 fails.
    const int64_t target = offset(stream) + (int64_t)delta;
    if (target < 0 || target > windowLength(stream)) {
        return 0;
    }
    stream->cursor = stream->bufferStart + target;
    return 1;
}

int32_t ORXCdrStream_append(struct ORXCdrStream *stream, const struct ORXCdrStream *source, int32_t count) ORX_NOEXCEPT
{
    /* The bytes come from the source's window: a count beyond it would copy
     * whatever lies after the source buffer. */
    if (count < 0 || (uint32_t)count > source->length || !fits(stream, (uint64_t)count)) {
        return 0;
    }
    // Copying starts at the source's first byte, wherever its cursor is. memmove allows the two
    // ranges to overlap, as when a stream is appended to itself, and a count of 0 succeeds without
    // touching either buffer.
    if (count > 0) {
        memmove(stream->cursor, source->bufferStart, (size_t)count);
        stream->cursor += count;
    }
    return 1;
}

int32_t ORXCdrStream_appendFull(struct ORXCdrStream *stream, const struct ORXCdrStream *source) ORX_NOEXCEPT
{
    // The source's cursor marks the end of its content, so the bytes before it are appended. An
    // offset that does not fit the signed 32-bit count is refused rather than cut down.
    const int64_t used = offset(source);
    if (used < 0 || used > INT32_MAX) {
        return 0;
    }
    return ORXCdrStream_append(stream, source, (int32_t)used);
}

/* ---- Alignment and look-ahead --------------------------------------------- */

int32_t ORXCdrStream_align(struct ORXCdrStream *stream, int32_t alignment) ORX_NOEXCEPT
{
    if (alignment <= 1) {
        return 1;
    }
    if ((alignment & (alignment - 1)) != 0) {
        return 0; /* not a power of two */
    }
    const int64_t current = (int64_t)(int32_t)(stream->cursor - stream->alignmentOrigin);
    // Rounds up to the next multiple by adding alignment - 1 and clearing the low bits, which is
    // why only powers of two are allowed. Offset 5 with alignment 4 gives (5 + 3) & ~3 = 8, so 3
    // bytes of padding. The 64-bit sum cannot overflow for offsets near INT32_MAX.
    const int64_t aligned = (current + alignment - 1) & ~(int64_t)(alignment - 1);
    if (aligned <= current) {
        return 1;
    }
    const int64_t padding = aligned - current;
    if (!fits(stream, (uint64_t)padding)) {
        return 0;
    }
    // Without this flag the padding keeps whatever the buffer held before, and those bytes count
    // as content for ORXCdrStream_computeMD5 and ORXCdrStream_append.
    if (stream->zeroOnAlign) {
        memset(stream->cursor, 0, (size_t)padding);
    }
    stream->cursor += padding;
    return 1;
}

int32_t ORXCdrStream_align_ex(struct ORXCdrStream *stream, int32_t alignment, int32_t zeroPadding) ORX_NOEXCEPT
{
    // The stream's own setting is put back whether or not the alignment succeeds, so the override
    // lasts for this one call.
    const int32_t saved = stream->zeroOnAlign;
    stream->zeroOnAlign = zeroPadding;
    const int32_t ok = ORXCdrStream_align(stream, alignment);
    stream->zeroOnAlign = saved;
    return ok;
}

int32_t ORXCdrStream_lookUnsignedLong(struct ORXCdrStream *stream, uint32_t *value) ORX_NOEXCEPT
{
    char *const start = stream->cursor;
    int32_t ok = 0;
    if (ORXCdrStream_align(stream, 4) && fits(stream, 4)) {
        *value = getU32(stream);
        ok = 1;
    }
    // The cursor goes back on success and on failure alike, undoing both the alignment and the
    // read. *value is written only on success.
    stream->cursor = start;
    return ok;
}

int32_t ORXCdrStream_peekEncapsulationId(const struct ORXCdrStream *stream, uint16_t *id) ORX_NOEXCEPT
{
    // Read as big-endian whatever the stream's byte order is, since the encapsulation id is what
    // announces the order of the data after it. Neither the cursor nor the alignment changes.
    if (!fits(stream, 2)) {
        return 0;
    }
    *id = loadBigEndian16(stream->cursor);
    return 1;
}

/* ---- Parameter lists ------------------------------------------------------ */

int32_t ORXCdrStream_deserializeParameterHeader(struct ORXCdrStream *stream, struct ORXCdrStreamWindow *window,
                                                uint32_t *id, uint32_t *length, int32_t *extended,
                                                int32_t *mustUnderstand) ORX_NOEXCEPT
{
    // A failure anywhere in this function can leave the cursor moved and some results already
    // written, but the window is narrowed only after the last check. The sentinel gets no special
    // treatment: it comes back as an ordinary id, and the caller has to test for
    // ORX_CDR_PID_SENTINEL to end the list.
    if (!ORXCdrStream_align(stream, 4) || !ORXCdrStream_align(stream, 2) || !fits(stream, 2)) {
        return 0;
    }
    const uint16_t idWord = getU16(stream);
    if (mustUnderstand != nullptr) {
        *mustUnderstand = (idWord & ORX_CDR_PID_MUST_UNDERSTAND_FLAG) != 0 ? 1 : 0;
    }
    *id = idWord & ORX_CDR_PID_ID_MASK;
    if (!ORXCdrStream_align(stream, 2) || !fits(stream, 2)) {
        return 0;
    }
    const uint16_t shortLength = getU16(stream);
    *length = shortLength;
    *extended = 0;
    // In the extended form the 16-bit pair is only a prefix: the real id and length follow as two
    // 32-bit words. The must-understand flag and the id taken from the first word are therefore
    // replaced.
    if (*id == ORX_CDR_PID_EXTENDED) {
        *extended = 1;
        if (!ORXCdrStream_align(stream, 4) || !fits(stream, 4)) {
            return 0;
        }
        const uint32_t longId = getU32(stream);
        if (mustUnderstand != nullptr) {
            *mustUnderstand = (longId & 0x40000000u) != 0 ? 1 : 0;
        }
        *id = longId & 0x0FFFFFFFu;
        if (!ORXCdrStream_align(stream, 4) || !fits(stream, 4)) {
            return 0;
        }
        *length = getU32(stream);
        // The short length covers the extended header, whose two 32-bit words take 8 bytes.
        // Anything more is skipped so that the cursor reaches the value: a short length of 12
        // skips 4 bytes.
        if (shortLength > 8) {
            const uint32_t excess = shortLength - 8u;
            if (!fits(stream, excess)) {
                return 0;
            }
            stream->cursor += excess;
        }
    }
    // This has to pass before the narrowing, because the length becomes the new window and later
    // bounds checks rely on it.
    if (*length > 0x7FFFFFFFu || (int64_t)*length > remaining(stream)) {
        return 0;
    }
    // The outer window is saved before its fields are overwritten. With a 40-byte window and a
    // short header at offset 0 announcing 8 bytes, the stream then starts at byte 4 with length 8,
    // and alignment is counted from byte 4.
    window->bufferStart = stream->bufferStart;
    window->alignmentOrigin = stream->alignmentOrigin;
    window->length = stream->length;
    stream->length = *length;
    stream->bufferStart = stream->cursor;
    stream->alignmentOrigin = stream->cursor;
    return 1;
}

char *ORXCdrStream_moveToNextParameterHeader(struct ORXCdrStream *stream, const struct ORXCdrStreamWindow *window,
                                             uint32_t parameterLength) ORX_NOEXCEPT
{
    /* The narrowed window is the parameter; stepping beyond it would put the
     * cursor past data the header promised. */
    if (parameterLength > stream->length) {
        return nullptr;
    }
    // Computed while bufferStart is still the parameter's start, so it must come before the outer
    // values return. A value starting at outer offset 24 with length 16 leads to 40, however much
    // of it was read. The result is the outer buffer start, not the new cursor, and serves as the
    // success sign.
    stream->cursor = stream->bufferStart + parameterLength;
    stream->length = window->length;
    stream->bufferStart = window->bufferStart;
    return stream->bufferStart;
}

char *ORXCdrStream_serializeParameterHeader(struct ORXCdrStream *stream, struct ORXCdrStreamWindow *window,
                                            int32_t extended, uint32_t memberId, int32_t mustUnderstand) ORX_NOEXCEPT
{
    char *lengthPosition = nullptr;
    /* The whole header is checked before its first byte is written, so a
     * header without room leaves no partial id behind. */
    if (!ORXCdrStream_align(stream, 4) || !ORXCdrStream_align(stream, 2) || !fits(stream, extended ? 12 : 4)) {
        return nullptr;
    }
    if (extended) {
        // The prefix of an extended header is the fixed word 0x3F01 | 0x4000 = 0x7F01. The
        // member's own must-understand setting goes into bit 30 of the 32-bit id below, where
        // ORXCdrStream_deserializeParameterHeader looks for it.
        putU16(stream, (uint16_t)(ORX_CDR_PID_EXTENDED | ORX_CDR_PID_MUST_UNDERSTAND_FLAG));
    } else {
        putU16(stream, (uint16_t)(memberId | (mustUnderstand ? ORX_CDR_PID_MUST_UNDERSTAND_FLAG : 0u)));
        lengthPosition = stream->cursor;
    }
    if (!ORXCdrStream_align(stream, 2) || !fits(stream, 2)) {
        return nullptr;
    }
    // For the extended form 8 is final, the size of the two words that follow. For the short form
    // 0 is a placeholder that ORXCdrStream_serializeParameterLength overwrites at the returned
    // position once the value is written.
    putU16(stream, extended ? 8 : 0);
    if (extended) {
        if (!ORXCdrStream_align(stream, 4) || !fits(stream, 4)) {
            return nullptr;
        }
        putU32(stream, memberId | (mustUnderstand ? 0x40000000u : 0u));
        lengthPosition = stream->cursor;
        if (!ORXCdrStream_align(stream, 4) || !fits(stream, 4)) {
            return nullptr;
        }
        putU32(stream, 0);
    }
    if (window != nullptr) {
        window->bufferStart = stream->bufferStart;
        window->alignmentOrigin = stream->alignmentOrigin;
        window->length = stream->length;
        // The length must shrink before bufferStart moves, since the offset is measured from the
        // old start. In a 100-byte window with the header ending at offset 24, 76 bytes are left
        // for the value.
        stream->length -= (uint32_t)offset(stream);
        stream->bufferStart = stream->cursor;
    } else {
        // With no window to fill, the buffer start and length stay as they are, and only the old
        // alignment origin is kept, in the stream itself. A second header written this way
        // replaces the saved origin.
        stream->savedOrigin = stream->alignmentOrigin;
    }
    stream->alignmentOrigin = stream->cursor;
    return lengthPosition;
}

int32_t ORXCdrStream_serializeParameterLength(struct ORXCdrStream *stream, const struct ORXCdrStreamWindow *window,
                                              int32_t extended, char *lengthPosition) ORX_NOEXCEPT
{
    // The value is padded with zeros to a multiple of 4 while its narrowed window is still in
    // force, so the padding must fit there too. It counts as part of the length written below.
    if (!ORXCdrStream_align_ex(stream, 4, 1)) {
        return 0;
    }
    char *const end = stream->cursor;
    if (lengthPosition == nullptr) {
        /* nothing to patch: only the window goes back */
    } else if (extended) {
        stream->cursor = lengthPosition;
        // The position is that of the length field itself, so the field's own size is taken off: 4
        // bytes here, 2 in the short form. A short header with its length at offset 2 and a 5-byte
        // value from offset 4 ends at 12 after padding, giving 12 - 2 - 2 = 8.
        putU32(stream, (uint32_t)(end - lengthPosition - 4));
    } else {
        stream->cursor = lengthPosition;
        putU16(stream, (uint16_t)((end - lengthPosition - 2) & 0xFFFF));
    }
    // Patching the length moved the cursor back into the header, so it returns to the end of the
    // padded value, where the next parameter starts.
    stream->cursor = end;
    stream->length = window->length;
    stream->bufferStart = window->bufferStart;
    return 1;
}

int32_t ORXCdrStream_goToPid(struct ORXCdrStream *stream, uint16_t pid, uint16_t sentinelPid,
                             int32_t skipLength) ORX_NOEXCEPT
{
    for (;;) {
        if (!ORXCdrStream_align(stream, 2) || !fits(stream, 2)) {
            return 0;
        }
        const uint16_t idWord = getU16(stream);
        // The whole 16-bit word is compared, flag bits included. This test comes before the one
        // for the sentinel, so a search for the sentinel's own id succeeds.
        if (idWord == pid) {
            // With skipLength the cursor ends at the parameter's value, otherwise at its length
            // field. When the search fails, the cursor stays where the scan stopped.
            if (skipLength) {
                if (!ORXCdrStream_align(stream, 2) || !fits(stream, 2)) {
                    return 0;
                }
                stream->cursor += 2;
            }
            return 1;
        }
        if (idWord == sentinelPid) {
            return 0;
        }
        if (!ORXCdrStream_align(stream, 2) || !fits(stream, 2)) {
            return 0;
        }
        const uint16_t parameterLength = getU16(stream);
        // The length counts from just after its own field: with the cursor at 8 after the read, a
        // length of 12 leads to 20. Each round consumes at least the 4 header bytes, even for a
        // length of 0, so the loop ends at the window's end at the latest.
        const int64_t next = offset(stream) + parameterLength;
        if (next > windowLength(stream) || next < (int64_t)(stream->alignmentOrigin - stream->bufferStart)) {
            return 0;
        }
        stream->cursor = stream->bufferStart + next;
    }
}

/* ---- Compression and digest ----------------------------------------------- */

int32_t ORXCdrStream_uncompress(struct ORXCdrStream *stream, ORXCdrStreamGetBufferFnc getBuffer, void *bufferOwner,
                                struct VRAKBuffer *output, uint32_t maxUncompressedLength, void *userData) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXCdrStream_uncompress";
    char *const header = stream->cursor;
    if (!fits(stream, 4)) {
        ORXCdrStream_logMalformed(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "encapsulation");
        return 0;
    }
    // The header is read through a pointer and the cursor stays on it, so a failure leaves
    // position and window unchanged. The encapsulation fields may already hold the new values by
    // then.
    const uint16_t id = loadBigEndian16(header);
    const uint16_t options = loadBigEndian16(header + 2);
    const int32_t compressionId =
        (options & ORX_CDR_ENCAPSULATION_OPTIONS_COMPRESSION_MASK) >> ORX_CDR_ENCAPSULATION_OPTIONS_COMPRESSION_SHIFT;
    // An id of 0 means the sample is not compressed. That counts as success with the stream left
    // on its own buffer, and holdsUncompressedCopy tells the caller which of the two cases it got.
    if (compressionId == 0) {
        stream->holdsUncompressedCopy = 0;
        return 1;
    }
    if (id == 4 || id == 5 || id >= 12) {
        stream->endianness = ORX_CDR_LITTLE_ENDIAN;
        stream->needByteSwap = 0;
    }
    stream->encapsulationId = id;
    stream->encapsulationOptions = options;
    // The options of a compressed sample carry two paddings: the low two bits belong to the
    // compressed payload, and this field to the data after decompression. The latter becomes the
    // options of the rebuilt header.
    const uint16_t uncompressedPadding =
        (uint16_t)((options & ORX_CDR_ENCAPSULATION_OPTIONS_UNCOMPRESSED_PADDING_MASK) >>
                   ORX_CDR_ENCAPSULATION_OPTIONS_UNCOMPRESSED_PADDING_SHIFT);

    const struct ORXOsapiCompressionPlugin *plugin = nullptr;
    if (!ORXOsapiCompression_getCompressionPlugin(compressionId, &plugin) || plugin == nullptr) {
        ORXCdrStream_logMalformed(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "compression plugin Id");
        return 0;
    }

    uint32_t windowBytes = 0;
    // A buffer already present in output is taken as it stands: nothing is decompressed into it,
    // and its whole length becomes the window. A null pointer asks for a new buffer and a
    // decompression.
    if (output->pointer == nullptr) {
        if (!fits(stream, 8)) {
            ORXCdrStream_logMalformed(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_CDR_LOG_DESERIALIZE_FAILURE_s,
                                      "compression header");
            return 0;
        }
        const uint32_t uncompressedLength = loadBigEndian32(header + 4);
        /* The header's own 4 bytes go in front of the data: the total must
         * stay a valid buffer length. */
        if (uncompressedLength > maxUncompressedLength || uncompressedLength > (uint32_t)INT32_MAX - 4u) {
            ORXCdrStream_logMalformed(ORX_LOG_BIT_ERROR, METHOD_NAME,
                                      ORX_CDR_LOG_DESERIALIZE_UNCOMPRESSED_LENGTH_FAILURE_uu, uncompressedLength,
                                      maxUncompressedLength);
            return 0;
        }
        /* The payload runs from after the 8-byte compression header to the
         * end of the window, less the padding that ends it. */
        const int64_t compressedSize = remaining(stream) - (options & 3) - 8;
        if (compressedSize < 1) {
            ORXCdrStream_logMalformed(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_CDR_LOG_DESERIALIZE_FAILURE_s,
                                      "malformed compressed data");
            return 0;
        }
        // From here on a failure leaves the buffer in output. It is not given back here, so the
        // caller has to release it.
        if (!getBuffer(bufferOwner, output, uncompressedLength + 4u, userData) || output->pointer == nullptr) {
            ORXCdrStream_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "uncompressed sample buffer");
            return 0;
        }
        if (output->length < 4) {
            ORXCdrStream_logError(METHOD_NAME, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "cdr encapsulation");
            return 0;
        }
        /* A buffer shorter than promised must not be overrun. */
        if ((uint32_t)output->length - 4u < uncompressedLength) {
            ORXCdrStream_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "uncompressed sample buffer");
            return 0;
        }
        // Rebuilds a plain encapsulation header in front of the data: the id bytes are copied
        // unchanged, so the sample keeps its representation, and the options are replaced. Readers
        // can then treat the buffer like a sample that arrived uncompressed.
        output->pointer[0] = header[0];
        output->pointer[1] = header[1];
        storeBigEndian16(output->pointer + 2, uncompressedPadding);
        int32_t produced = (int32_t)uncompressedLength;
        if (plugin->uncompress(plugin, output->pointer + 4, &produced, header + 8, (uint32_t)compressedSize) != 0 ||
            produced != (int32_t)uncompressedLength) {
            /* Fewer bytes than the header announced is corrupt data too: the
             * rest of the buffer would be read as if it were the sample. */
            ORXCdrStream_logMalformed(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "uncompress sample");
            return 0;
        }
        windowBytes = uncompressedLength + 4u;
    } else {
        if (output->length < 4) {
            ORXCdrStream_logError(METHOD_NAME, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "cdr encapsulation");
            return 0;
        }
        windowBytes = (uint32_t)output->length;
    }

    // The stream switches to the output buffer only after everything has succeeded, with the
    // cursor on the 4-byte header. From now on it points into output's memory, which must outlive
    // its use through this stream.
    stream->bufferStart = output->pointer;
    stream->alignmentOrigin = output->pointer;
    stream->cursor = output->pointer;
    stream->length = windowBytes;
    stream->stateWord0 = nullptr;
    stream->stateWord1 = 0;
    stream->stateWord2 = nullptr;
    stream->stateWord3 = nullptr;
    stream->stateWord4 = 0;
    stream->encapsulationOptions = uncompressedPadding;
    stream->holdsUncompressedCopy = 1;
    return 1;
}

int32_t ORXCdrStream_computeMD5(const struct ORXCdrStream *stream, uint8_t digest[16]) ORX_NOEXCEPT
{
    // Covers the bytes from bufferStart to the cursor, so inside a narrowed parameter only that
    // parameter's bytes count. An offset of 0 yields the digest of empty input and succeeds; on
    // failure digest is not written.
    const int64_t used = offset(stream);
    if (used < 0 || used > (int64_t)UINT32_MAX) {
        return 0;
    }
    struct ORXOsapiMD5State state;
    ORXOsapiMD5State_start(&state);
    ORXOsapiMD5State_update(&state, stream->bufferStart, (uint32_t)used);
    ORXOsapiMD5State_finish(&state, digest);
    return 1;
}
