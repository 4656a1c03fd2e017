/* Bulk XCDR operations: primitive arrays and sequences, wide-string skips.
 *
 * Sizes are element size x count computed in 64 bits and checked against
 * the window before a byte is copied; a sequence's length word is read from
 * the data and checked the same way. Stateless.
 */
#include "xcdr/stream/Bulk.h"

#include "xcdr/infrastructure/Log.h"
#include "xcdr/stream/ByteSwap.h"
#include "xcdr/stream/Stream_impl.h"

using namespace zeph::xcdr::detail;

namespace {

bool swappableElementSize(uint32_t elementSize)
{
    return elementSize == 1 || elementSize == 2 || elementSize == 4 || elementSize == 8 || elementSize == 16;
}

/* Copies count elements between the data and memory (either direction:
 * reversing bytes is its own inverse). The caller has checked room and the
 * element size. */
void copyElements(const ORXCdrStream *s, char *to, const char *from, uint32_t elementSize, uint32_t count)
{
    const size_t total = (size_t)elementSize * count;
    if (!s->needByteSwap || elementSize == 1) {
        memcpy(to, from, total);
        return;
    }
    reverseElements(to, from, elementSize, count);
}

bool copyAllowed(const ORXCdrStream *s, uint32_t elementSize)
{
    return !s->needByteSwap || swappableElementSize(elementSize);
}

/* Bytes of the elements of a sequence/array; false when over 32 bits. */
bool elementBytes(uint32_t elementSize, uint32_t count, uint64_t *bytes)
{
    *bytes = (uint64_t)elementSize * count;
    return *bytes <= 0xFFFFFFFFull;
}

uint32_t paddingAfter(const ORXCdrStream *s, uint32_t extra, uint32_t alignment)
{
    /* Padding needed at cursor + extra (extra bytes about to be written). */
    if (alignment <= 1) return 0;
    const uint64_t offset = (uint64_t)(uint32_t)(uintptr_t)(s->cursor - s->alignmentOrigin) + extra;
    if ((alignment & (alignment - 1)) == 0) {
        return (uint32_t)((0 - offset) & (alignment - 1));
    }
    return (uint32_t)((offset + alignment - 1) / alignment * alignment - offset);
}

} // namespace

extern "C" {

uint8_t ORXXCdrStream_serializePrimitiveArray(struct ORXCdrStream *stream, const void *source, uint8_t alignFirst,
                                              uint32_t alignment, uint32_t elementSize, uint32_t count) noexcept
{
    uint64_t bytes;
    if (!elementBytes(elementSize, count, &bytes) || !copyAllowed(stream, elementSize) ||
        (source == nullptr && bytes != 0)) {
        return 0;
    }
    if (!alignAndReserve(stream, alignFirst ? alignment : 1, bytes)) {
        return 0;
    }
    if (bytes != 0) {
        copyElements(stream, stream->cursor, (const char *)source, elementSize, count);
        stream->cursor += bytes;
    }
    return 1;
}

uint8_t ORXXCdrStream_deserializePrimitiveArray(struct ORXCdrStream *stream, void *destination, uint8_t alignFirst,
                                                uint32_t alignment, uint32_t elementSize, uint32_t count) noexcept
{
    uint64_t bytes;
    if (!elementBytes(elementSize, count, &bytes) || !copyAllowed(stream, elementSize) ||
        (destination == nullptr && bytes != 0)) {
        return 0;
    }
    if (!alignAndReserve(stream, alignFirst ? alignment : 1, bytes)) {
        return 0;
    }
    if (bytes != 0) {
        copyElements(stream, (char *)destination, stream->cursor, elementSize, count);
        stream->cursor += bytes;
    }
    return 1;
}

uint8_t ORXXCdrStream_skipPrimitiveArray(struct ORXCdrStream *stream, uint8_t alignFirst, uint32_t alignment,
                                         uint32_t elementSize, uint32_t count) noexcept
{
    uint64_t bytes;
    if (!elementBytes(elementSize, count, &bytes) || !alignAndReserve(stream, alignFirst ? alignment : 1, bytes)) {
        return 0;
    }
    stream->cursor += bytes;
    return 1;
}

uint8_t ORXXCdrStream_serializePrimitiveSequence(struct ORXCdrStream *stream, const void *source, uint32_t length,
                                                 uint32_t maximum, uint32_t alignment, uint32_t elementSize) noexcept
{
    if (length > maximum) {
        ORXXCdrLogParam params[2] = {};
        params[0].kind = ORX_XCDR_LOG_PARAM_INT32;
        params[0].int32Value = (int32_t)length;
        params[1].kind = ORX_XCDR_LOG_PARAM_INT32;
        params[1].int32Value = (int32_t)maximum;
        ORXXCdrLog_logWithParams(__FILE__, __func__, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                                 ORX_XCDR_LOG_MSG_EXCEED_SEQ_MAX_LENGTH_dd, 2, params);
        return 0;
    }
    uint64_t bytes;
    if (!elementBytes(elementSize, length, &bytes) || !copyAllowed(stream, elementSize) ||
        (source == nullptr && bytes != 0)) {
        return 0;
    }
    /* Length word, then (for a non-empty sequence) padding to an alignment
     * above 4 and the elements: all checked before the first write. */
    const uint32_t lengthPadding = paddingFor(stream, 4);
    const uint32_t elementPadding =
        (length != 0 && alignment > 4) ? paddingAfter(stream, lengthPadding + 4, alignment) : 0;
    if (!fits64(stream, (uint64_t)lengthPadding + 4 + elementPadding + (length != 0 ? bytes : 0))) {
        return 0;
    }
    alignWithZeroFill(stream, 4, stream->zeroOnAlign != 0);
    putU32(stream, length);
    if (length == 0) {
        return 1;
    }
    if (alignment > 4) {
        alignWithZeroFill(stream, alignment, stream->zeroOnAlign != 0);
    }
    copyElements(stream, stream->cursor, (const char *)source, elementSize, length);
    stream->cursor += bytes;
    return 1;
}

uint8_t ORXXCdrStream_deserializePrimitiveSequence(struct ORXCdrStream *stream, void *destination, uint32_t *lengthOut,
                                                   uint32_t maximum, uint32_t alignment, uint32_t elementSize) noexcept
{
    if (lengthOut != nullptr) *lengthOut = 0;
    if (!alignAndReserve(stream, 4, 4)) {
        return 0;
    }
    const uint32_t length = getU32(stream);
    if (length > maximum) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    uint64_t bytes;
    if (!elementBytes(elementSize, length, &bytes) || !copyAllowed(stream, elementSize) || destination == nullptr) {
        return 0;
    }
    if (!alignAndReserve(stream, alignment > 4 ? alignment : 1, bytes)) {
        return 0;
    }
    copyElements(stream, (char *)destination, stream->cursor, elementSize, length);
    stream->cursor += bytes;
    if (lengthOut != nullptr) *lengthOut = length;
    return 1;
}

uint8_t ORXXCdrStream_skipPrimitiveSequence(struct ORXCdrStream *stream, uint32_t *lengthOut, uint32_t alignment,
                                            uint32_t elementSize) noexcept
{
    if (!alignAndReserve(stream, 4, 4)) {
        if (lengthOut != nullptr) *lengthOut = 0;
        return 0;
    }
    const uint32_t length = getU32(stream);
    if (lengthOut != nullptr) *lengthOut = length;
    if (length == 0) {
        return 1;
    }
    uint64_t bytes;
    if (!elementBytes(elementSize, length, &bytes) || !alignAndReserve(stream, alignment > 4 ? alignment : 1, bytes)) {
        return 0;
    }
    stream->cursor += bytes;
    return 1;
}

uint8_t ORXXCdrStream_skipWString(struct ORXCdrStream *stream) noexcept
{
    if (!alignAndReserve(stream, 4, 4)) {
        return 0;
    }
    const uint32_t word = getU32(stream);
    if (word == 0) {
        return 1;
    }
    /* XCDR2 counts bytes, XCDR1 4-byte characters. */
    const uint64_t bytes = ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(stream->encapsulationId) ? word : 4ull * word;
    if (!fits64(stream, bytes)) {
        return 0;
    }
    stream->cursor += bytes;
    return 1;
}

uint8_t ORXXCdrStream_skipWStringArray(struct ORXCdrStream *stream, uint32_t count) noexcept
{
    for (uint32_t i = 0; i < count; ++i) {
        if (!ORXXCdrStream_skipWString(stream)) {
            return 0;
        }
    }
    return 1;
}

uint8_t ORXXCdrStream_skipWStringSequence(struct ORXCdrStream *stream, uint32_t *lengthOut) noexcept
{
    if (!alignAndReserve(stream, 4, 4)) {
        if (lengthOut != nullptr) *lengthOut = 0;
        return 0;
    }
    const uint32_t count = getU32(stream);
    if (lengthOut != nullptr) *lengthOut = count;
    /* Each string takes at least its 4-byte length word, so a count from
     * the data ends in a failure after at most length / 4 steps. */
    return ORXXCdrStream_skipWStringArray(stream, count);
}

} // extern "C"
