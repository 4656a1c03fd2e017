/* Arrays and sequences of complex elements (framed around the element
 * type's callbacks), booleans whose in-memory unit is 1, 2 or 4 bytes, and
 * sequence storage laid out in a caller's deserialization buffer.
 *
 * A sequence length read from the stream is checked against the maximum
 * (and, where storage is taken for it, against the room of the buffer)
 * before any element callback runs.
 */
#include "cdr/stream/CdrArray.h"

#include <string.h>

#include "cdr/stream/CdrArray_impl.h"
#include "cdr/stream/Stream_impl.h"

using namespace zeph::cdr::detail;

namespace {

// Always returns false, so a caller can log and fail in one return statement. The method argument
// is the caller's `__func__`, which makes the log entry carry the public function's name rather
// than this helper's.
bool logExceeded(const char *method, uint32_t length, uint32_t maximum)
{
    ORXCdrStream_logError(method, ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, (int)length, (int)maximum);
    return false;
}

// Common loop behind the four non-primitive serializers. Elements come either from a contiguous
// block walked by stride or, when pointers is non-null, from a table of addresses, in which case
// elements and stride are ignored. It stops at the first failing element, and whatever the earlier
// callbacks wrote stays in the stream, since the cursor is not restored here.
bool serializeElements(ORXCdrStream *s, const void *elements, const void *const *pointers, uint32_t count,
                       uint32_t stride, ORXCdrStreamSerializeFunction serialize, int32_t serializeEncapsulation,
                       uint16_t encapsulationId, int32_t serializeSample, void *endpointData, void *endpointPluginQos)
{
    // The callback and the source are required only when there is something to write. A count of
    // zero succeeds even if all of them are null.
    if (count > 0 && (serialize == nullptr || (pointers == nullptr && elements == nullptr))) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The index is widened to size_t before the multiplication so that the offset is not
        // computed in 32 bits. With 64-bit size_t, i = 0x10000 and stride 0x10000 give
        // 0x100000000, where a uint32_t product would wrap to 0 and address the first element
        // again.
        const void *element = pointers != nullptr ? pointers[i] : (const char *)elements + (size_t)i * stride;
        // A null entry in a pointer table fails the whole call; it is not skipped, because the
        // reader expects exactly count elements.
        if (element == nullptr || !serialize(endpointData, element, s, serializeEncapsulation, encapsulationId,
                                             serializeSample, endpointPluginQos)) {
            return false;
        }
    }
    return true;
}

// Reading counterpart of serializeElements, with the same choice between block and pointer table.
// The destination elements must already exist, as nothing is allocated here. After a failure the
// elements before the failing one have already been overwritten.
bool deserializeElements(ORXCdrStream *s, void *elements, void *const *pointers, uint32_t count, uint32_t stride,
                         ORXCdrStreamDeserializeFunction deserialize, int32_t deserializeEncapsulation,
                         int32_t deserializeSample, void *endpointData, void *endpointPluginQos)
{
    if (count > 0 && (deserialize == nullptr || (pointers == nullptr && elements == nullptr))) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        void *element = pointers != nullptr ? pointers[i] : (char *)elements + (size_t)i * stride;
        // The null test comes first, so the callback is never handed a null destination.
        if (element == nullptr ||
            !deserialize(endpointData, element, s, deserializeEncapsulation, deserializeSample, endpointPluginQos)) {
            return false;
        }
    }
    return true;
}

// Advances past count elements by running the element type's skip callback on each, because their
// encoded sizes may differ and cannot be multiplied out. The count can come straight from the
// stream, which is why the remaining data is tested before each callback.
bool skipElements(ORXCdrStream *s, uint32_t count, ORXCdrStreamSkipFunction skip, int32_t skipEncapsulation,
                  int32_t skipSample, void *endpointData, void *endpointPluginQos)
{
    if (count > 0 && skip == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        /* Each element takes at least one byte: a count beyond the data left
         * is malformed, however cheap the element's skip would be. */
        if (!fits(s, 1) && i < count) {
            return false;
        }
        if (!skip(endpointData, s, skipEncapsulation, skipSample, endpointPluginQos)) {
            return false;
        }
    }
    return true;
}

/* Reads a sequence length, reports it, and checks it against the maximum. */
bool readSequenceLength(ORXCdrStream *s, uint32_t *lengthOut, uint32_t maximum, uint32_t *length)
{
    // The reported length is cleared before the read, so a caller whose length word cannot be read
    // sees 0 and not a stale value. A null lengthOut is accepted and means the caller does not
    // want the length.
    if (lengthOut != nullptr) {
        *lengthOut = 0;
    }
    if (!readLengthWord(s, length)) {
        return false;
    }
    // Stored before the maximum is tested: for a stream length of 12 and a maximum of 10 the call
    // fails, yet lengthOut holds 12. Callers must therefore go by the return value before using
    // the length as an element count.
    if (lengthOut != nullptr) {
        *lengthOut = *length;
    }
    // Equality is allowed, so a sequence may be exactly full. Unlike the serializers, this check
    // does not log when it fails.
    return *length <= maximum;
}

} // namespace

// The null passed for pointers selects the contiguous form, where element i is at elements + i *
// stride. No length goes on the wire, so the reader has to know count by other means.
int32_t ORXCdrStream_serializeNonPrimitiveArray(struct ORXCdrStream *stream, const void *elements, uint32_t count,
                                                uint32_t stride, ORXCdrStreamSerializeFunction serialize,
                                                int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                int32_t serializeSample, void *endpointData,
                                                void *endpointPluginQos) ORX_NOEXCEPT
{
    return serializeElements(stream, elements, nullptr, count, stride, serialize, serializeEncapsulation,
                             encapsulationId, serializeSample, endpointData, endpointPluginQos)
               ? 1
               : 0;
}

// Elements are reached through a table, so no stride is needed and 0 is passed on. The ignored
// parameter has no effect on the result.
int32_t ORXCdrStream_serializeNonPrimitivePointerArray(struct ORXCdrStream *stream, const void *const *elementPointers,
                                                       uint32_t count, uint32_t ignored,
                                                       ORXCdrStreamSerializeFunction serialize,
                                                       int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                       int32_t serializeSample, void *endpointData,
                                                       void *endpointPluginQos) ORX_NOEXCEPT
{
    (void)ignored;
    if (count > 0 && elementPointers == nullptr) {
        return 0;
    }
    return serializeElements(stream, nullptr, elementPointers, count, 0, serialize, serializeEncapsulation,
                             encapsulationId, serializeSample, endpointData, endpointPluginQos)
               ? 1
               : 0;
}

int32_t ORXCdrStream_deserializeNonPrimitiveArray(struct ORXCdrStream *stream, void *elements, uint32_t count,
                                                  uint32_t stride, ORXCdrStreamDeserializeFunction deserialize,
                                                  int32_t deserializeEncapsulation, int32_t deserializeSample,
                                                  void *endpointData, void *endpointPluginQos) ORX_NOEXCEPT
{
    return deserializeElements(stream, elements, nullptr, count, stride, deserialize, deserializeEncapsulation,
                               deserializeSample, endpointData, endpointPluginQos)
               ? 1
               : 0;
}

// Each table entry must point to storage for one element; a null entry stops the read at that
// index with a result of 0.
int32_t ORXCdrStream_deserializeNonPrimitivePointerArray(struct ORXCdrStream *stream, void *const *elementPointers,
                                                         uint32_t count, uint32_t ignored,
                                                         ORXCdrStreamDeserializeFunction deserialize,
                                                         int32_t deserializeEncapsulation, int32_t deserializeSample,
                                                         void *endpointData, void *endpointPluginQos) ORX_NOEXCEPT
{
    (void)ignored;
    if (count > 0 && elementPointers == nullptr) {
        return 0;
    }
    return deserializeElements(stream, nullptr, elementPointers, count, 0, deserialize, deserializeEncapsulation,
                               deserializeSample, endpointData, endpointPluginQos)
               ? 1
               : 0;
}

// The count is supplied by the caller here and is not read from the stream. A zero count succeeds
// without a callback and leaves the stream untouched.
int32_t ORXCdrStream_skipNonPrimitiveArray(struct ORXCdrStream *stream, uint32_t count, ORXCdrStreamSkipFunction skip,
                                           int32_t skipEncapsulation, int32_t skipSample, void *endpointData,
                                           void *endpointPluginQos) ORX_NOEXCEPT
{
    if (count > 0 && skip == nullptr) {
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!skip(endpointData, stream, skipEncapsulation, skipSample, endpointPluginQos)) {
            return 0;
        }
    }
    return 1;
}

int32_t ORXCdrStream_serializeNonPrimitiveSequence(struct ORXCdrStream *stream, const void *elements, uint32_t length,
                                                   uint32_t maximum, uint32_t stride,
                                                   ORXCdrStreamSerializeFunction serialize,
                                                   int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                   int32_t serializeSample, void *endpointData,
                                                   void *endpointPluginQos) ORX_NOEXCEPT
{
    // Tested before anything is written, so a sequence that is too long leaves the stream as it
    // was.
    if (length > maximum) {
        return logExceeded(__func__, length, maximum) ? 1 : 0;
    }
    // The length word has to precede the elements, since the reader needs it to know how many
    // follow. The && keeps the element callbacks from running when the word could not be written.
    // If an element fails later, the length word is already in the stream, so the caller must
    // discard or rewind the output.
    return (writeLengthWord(stream, length) &&
            serializeElements(stream, elements, nullptr, length, stride, serialize, serializeEncapsulation,
                              encapsulationId, serializeSample, endpointData, endpointPluginQos))
               ? 1
               : 0;
}

int32_t ORXCdrStream_serializeNonPrimitivePointerSequence(struct ORXCdrStream *stream,
                                                          const void *const *elementPointers, uint32_t length,
                                                          uint32_t maximum, ORXCdrStreamSerializeFunction serialize,
                                                          int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                          int32_t serializeSample, void *endpointData,
                                                          void *endpointPluginQos) ORX_NOEXCEPT
{
    if (length > maximum) {
        return logExceeded(__func__, length, maximum) ? 1 : 0;
    }
    // Checked ahead of the length word, so a missing table fails with nothing written. An empty
    // sequence needs no table and is encoded as the length word alone.
    if (length > 0 && elementPointers == nullptr) {
        return 0;
    }
    return (writeLengthWord(stream, length) &&
            serializeElements(stream, nullptr, elementPointers, length, 0, serialize, serializeEncapsulation,
                              encapsulationId, serializeSample, endpointData, endpointPluginQos))
               ? 1
               : 0;
}

int32_t ORXCdrStream_deserializeNonPrimitiveSequence(struct ORXCdrStream *stream, void *elements, uint32_t *lengthOut,
                                                     uint32_t maximum, uint32_t stride,
                                                     ORXCdrStreamDeserializeFunction deserialize,
                                                     int32_t deserializeEncapsulation, int32_t deserializeSample,
                                                     void *endpointData, void *endpointPluginQos) ORX_NOEXCEPT
{
    uint32_t length;
    // The length is validated before deserializeElements uses it as a loop bound. The elements
    // block must have room for maximum elements of stride bytes, because any length up to maximum
    // is accepted.
    if (!readSequenceLength(stream, lengthOut, maximum, &length)) {
        return 0;
    }
    return deserializeElements(stream, elements, nullptr, length, stride, deserialize, deserializeEncapsulation,
                               deserializeSample, endpointData, endpointPluginQos)
               ? 1
               : 0;
}

int32_t ORXCdrStream_deserializeNonPrimitivePointerSequence(struct ORXCdrStream *stream, void *const *elementPointers,
                                                            uint32_t *lengthOut, uint32_t maximum,
                                                            ORXCdrStreamDeserializeFunction deserialize,
                                                            int32_t deserializeEncapsulation, int32_t deserializeSample,
                                                            void *endpointData, void *endpointPluginQos) ORX_NOEXCEPT
{
    uint32_t length;
    if (!readSequenceLength(stream, lengthOut, maximum, &length)) {
        return 0;
    }
    // The table is needed only once the stream turns out to hold elements, so this test has to
    // follow the length read. At this point the length word has been consumed.
    if (length > 0 && elementPointers == nullptr) {
        return 0;
    }
    return deserializeElements(stream, nullptr, elementPointers, length, 0, deserialize, deserializeEncapsulation,
                               deserializeSample, endpointData, endpointPluginQos)
               ? 1
               : 0;
}

int32_t ORXCdrStream_skipNonPrimitiveSequence(struct ORXCdrStream *stream, uint32_t *lengthOut,
                                              ORXCdrStreamSkipFunction skip, int32_t skipEncapsulation,
                                              int32_t skipSample, void *endpointData,
                                              void *endpointPluginQos) ORX_NOEXCEPT
{
    uint32_t length;
    // No elements are stored, so no capacity applies: 0xFFFFFFFF is the largest uint32_t and lets
    // every length pass. The bound comes instead from skipElements, which stops when the data runs
    // out.
    if (!readSequenceLength(stream, lengthOut, 0xFFFFFFFFu, &length)) {
        return 0;
    }
    return skipElements(stream, length, skip, skipEncapsulation, skipSample, endpointData, endpointPluginQos) ? 1 : 0;
}

/* ---- Booleans -------------------------------------------------------------------------
 * One byte per boolean on the wire, 1 or 0 from (value != 0) whatever the
 * unit size and byte order: a unit is true when any of its bytes is
 * non-zero, and it is read back as the value 0 or 1. */

int32_t ORXCdrStream_serializeVariableSizedBooleanArray(struct ORXCdrStream *stream, const void *values, uint32_t count,
                                                        uint32_t unitSize) ORX_NOEXCEPT
{
    // The room test uses count and not count * unitSize because each boolean takes one wire byte.
    // Three booleans of unit size 4 occupy 12 bytes in memory but need only 3 in the stream.
    if ((unitSize != 1 && unitSize != 2 && unitSize != 4) || !fits(stream, count)) {
        return 0;
    }
    const unsigned char *src = (const unsigned char *)values;
    /* Every unit size, 1 included, goes on the wire as (value != 0). */
    for (uint32_t i = 0; i < count; ++i) {
        // OR-ing all bytes of the unit makes the result independent of byte order. The 2-byte
        // value 0x0100 is stored as 00 01 or 01 00, and both give a non-zero result and a wire
        // byte of 1; looking at a single byte would miss one of them.
        unsigned char any = 0;
        for (uint32_t b = 0; b < unitSize; ++b) {
            any |= src[(size_t)i * unitSize + b];
        }
        stream->cursor[i] = any != 0 ? 1 : 0;
    }
    // The cursor moves once, after all bytes are stored by index from it. A call refused by the
    // check above leaves it where it was.
    stream->cursor += count;
    return 1;
}

int32_t ORXCdrStream_deserializeVariableSizedBooleanArray(struct ORXCdrStream *stream, void *values, uint32_t count,
                                                          uint32_t unitSize) ORX_NOEXCEPT
{
    // Only the stream side is checked. The caller must supply count * unitSize writable bytes at
    // values.
    if ((unitSize != 1 && unitSize != 2 && unitSize != 4) || !fits(stream, count)) {
        return 0;
    }
    unsigned char *dst = (unsigned char *)values;
    if (unitSize == 1) {
        for (uint32_t i = 0; i < count; ++i) {
            // Any non-zero wire byte becomes 1, so a received 0x7F does not reach memory as an
            // out-of-range boolean.
            dst[i] = stream->cursor[i] != 0 ? 1 : 0;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            if (unitSize == 2) {
                const uint16_t v = stream->cursor[i] != 0 ? 1 : 0;
                // The value is built in a properly typed local and copied bytewise, which gives it
                // native byte order and puts no alignment demand on the destination.
                memcpy(dst + (size_t)i * 2, &v, 2);
            } else {
                const uint32_t v = stream->cursor[i] != 0 ? 1 : 0;
                memcpy(dst + (size_t)i * 4, &v, 4);
            }
        }
    }
    stream->cursor += count;
    return 1;
}

int32_t ORXCdrStream_serializeVariableSizedBooleanSequence(struct ORXCdrStream *stream, const void *values,
                                                           uint32_t length, uint32_t maximum,
                                                           uint32_t unitSize) ORX_NOEXCEPT
{
    if (length > maximum) {
        return logExceeded(__func__, length, maximum) ? 1 : 0;
    }
    // The length word counts booleans, not bytes, so it is the same for every unit size.
    return (writeLengthWord(stream, length) &&
            ORXCdrStream_serializeVariableSizedBooleanArray(stream, values, length, unitSize))
               ? 1
               : 0;
}

int32_t ORXCdrStream_deserializeVariableSizedBooleanSequence(struct ORXCdrStream *stream, void *values,
                                                             uint32_t *lengthOut, uint32_t maximum,
                                                             uint32_t unitSize) ORX_NOEXCEPT
{
    uint32_t length;
    if (!readSequenceLength(stream, lengthOut, maximum, &length)) {
        return 0;
    }
    // The length has passed the maximum check, and the array reader then tests it against the data
    // left before it writes to values.
    return ORXCdrStream_deserializeVariableSizedBooleanArray(stream, values, length, unitSize);
}

/* ---- Deserialization buffers ------------------------------------------------------------ */

namespace {

/* Takes bytes from the buffer's next free position rounded up to 8. */
char *takeFromBuffer(ORXCdrDeserializationBuffer *buffer, uint64_t bytes)
{
    // An unusable buffer is refused without counting an overflow. The sign of size must be tested
    // here, since the cast to uint64_t below would turn a negative size into a huge one.
    if (buffer == nullptr || buffer->base == nullptr || buffer->nextFree == nullptr || buffer->size < 0) {
        return nullptr;
    }
    const uint64_t used = (uint64_t)(buffer->nextFree - buffer->base);
    // Rounding applies to the offset from base, so the block is 8-byte aligned in memory only if
    // base is. With 13 bytes used, start is 16; a request for 24 bytes then ends at 40, which fits
    // a size of 40 but not of 39.
    const uint64_t start = (used + 7u) & ~(uint64_t)7u;
    // If nextFree lies before base, used has wrapped, but the first test rejects that case before
    // the value matters. Both callers cap bytes at 0xFFFFFFFF, so the 64-bit sum cannot wrap. On
    // refusal nextFree stays put and only the overflow count changes.
    if (buffer->nextFree < buffer->base || start + bytes > (uint64_t)buffer->size) {
        ++buffer->overflowCount;
        return nullptr;
    }
    buffer->nextFree = buffer->base + start + bytes;
    return buffer->base + start;
}

} // namespace

// Lays out storage for a sequence whose length is next in the stream and lets a callback prepare
// each element. Both output pointers are required. The length is stored even if a later step
// fails, and bufferOut stays null until the block has been taken.
int32_t ORXCdrStream_initializeDesBufferPointersFromStreamInNonPrimitiveSeq(
    void *endpointData, void **bufferOut, uint32_t *lengthOut,
    ORXCdrStreamInitializeElementFromStreamFunction initializeElement, uint32_t stride,
    struct ORXCdrDeserializationBuffer *deserializationBuffer, struct ORXCdrStream *stream, void *userData) ORX_NOEXCEPT
{
    uint32_t length;
    if (!readLengthWord(stream, &length)) {
        return 0;
    }
    *lengthOut = length;
    *bufferOut = nullptr;
    // An empty sequence takes nothing from the buffer, not even alignment padding, and needs no
    // callback.
    if (length == 0) {
        return 1;
    }
    // Multiplied in 64 bits so that an oversized length is caught: 0x20000000 elements of 16 bytes
    // make 0x200000000, which would be 0 in 32 bits and pass as a tiny request.
    const uint64_t bytes = (uint64_t)length * stride;
    if (bytes > 0xFFFFFFFFu || initializeElement == nullptr) {
        return 0;
    }
    // The whole element block is reserved before any callback runs. The callbacks receive the same
    // buffer, so storage they take for nested members lands after the block and the elements stay
    // contiguous.
    char *position = takeFromBuffer(deserializationBuffer, bytes);
    if (position == nullptr) {
        return 0;
    }
    *bufferOut = position;
    for (uint32_t i = 0; i < length; ++i) {
        // The stream is passed along, positioned after the length word for the first element; each
        // later callback continues from where the previous one left it. A failure here does not
        // return the reserved space to the buffer.
        if (!initializeElement(endpointData, position + (size_t)i * stride, 0, 1, deserializationBuffer, stream,
                               userData)) {
            return 0;
        }
    }
    return 1;
}

// Same layout as the stream-driven variant, but the count is given by the caller and each element
// is prepared from a sample in memory. Source and destination elements share one stride.
int32_t ORXCdrStream_initializeDesBufferPointersFromSampleInNonPrimitiveSeq(
    void *endpointData, void **bufferOut, const void *sourceElements, uint32_t count,
    ORXCdrStreamInitializeElementFromSampleFunction initializeElement, uint32_t stride,
    struct ORXCdrDeserializationBuffer *deserializationBuffer) ORX_NOEXCEPT
{
    *bufferOut = nullptr;
    if (count == 0) {
        return 1;
    }
    const uint64_t bytes = (uint64_t)count * stride;
    if (bytes > 0xFFFFFFFFu || initializeElement == nullptr) {
        return 0;
    }
    char *position = takeFromBuffer(deserializationBuffer, bytes);
    if (position == nullptr) {
        return 0;
    }
    *bufferOut = position;
    for (uint32_t i = 0; i < count; ++i) {
        // A null sourceElements is allowed: each callback then gets a null source, so the callback
        // in use must be able to handle one.
        const void *source = sourceElements != nullptr ? (const char *)sourceElements + (size_t)i * stride : nullptr;
        if (!initializeElement(endpointData, position + (size_t)i * stride, deserializationBuffer, source)) {
            return 0;
        }
    }
    return 1;
}

// Computes how many buffer bytes the sequence adds to currentSize, including alignment padding,
// the element block and whatever the elements need besides. The rounding mirrors takeFromBuffer,
// so the two must change together. On failure sizeOut is left at 0.
int32_t ORXCdrStream_getNonPrimitiveSequenceDeserializedSize(void *endpointData, uint32_t *sizeOut,
                                                             ORXCdrStreamGetElementDeserializedSizeFunction elementSize,
                                                             uint32_t stride, uint32_t currentSize,
                                                             struct ORXCdrStream *stream, void *userData) ORX_NOEXCEPT
{
    *sizeOut = 0;
    uint32_t length;
    if (!readLengthWord(stream, &length)) {
        return 0;
    }
    // Returns a size of 0 with no padding, in line with the initializers, which take nothing for
    // an empty sequence.
    if (length == 0) {
        return 1;
    }
    const uint64_t rounded = ((uint64_t)currentSize + 7u) & ~(uint64_t)7u;
    const uint64_t elements = (uint64_t)length * stride;
    // Each term is checked as well as the sum. Rounding alone can leave the 32-bit range: a
    // currentSize of 0xFFFFFFF9 rounds up to 0x100000000.
    if (rounded > 0xFFFFFFFFu || elements > 0xFFFFFFFFu || elements + rounded > 0xFFFFFFFFu || elementSize == nullptr) {
        return 0;
    }
    // With currentSize 13 and three elements of 12 bytes, rounded is 16 and total starts at 52. If
    // the elements add nothing, the result is 52 - 13 = 39: 3 bytes of padding and 36 of elements.
    uint64_t total = elements + rounded;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t extra = 0;
        // Each callback is given the running total as its current size, so padding for nested
        // storage is worked out from the position that storage would have. extra must be only the
        // bytes beyond the element's own stride, which is already counted.
        if (!elementSize(endpointData, &extra, 0, 1, (uint32_t)total, 1, stream, userData)) {
            return 0;
        }
        total += extra;
        // Tested after every addition, which keeps the cast of total to uint32_t lossless both in
        // the next callback and in the final result.
        if (total > 0xFFFFFFFFu) {
            return 0;
        }
    }
    *sizeOut = (uint32_t)(total - currentSize);
    return 1;
}
