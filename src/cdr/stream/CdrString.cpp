/* Strings, wide strings, arrays and sequences of strings, and the memory of
 * string arrays (heap or inline memory).
 *
 * Wire forms: a narrow string is a 4-aligned length that counts the
 * terminating 0, then that many bytes; a wide string is a sequence of
 * wide characters (4 bytes each) whose length counts the terminator.
 * A received length is checked against the bound and the bytes left before
 * any byte is copied or any memory is taken for it.
 */
#include "cdr/stream/CdrArray.h"

#include <string.h>

#include "cdr/stream/CdrArray_impl.h"
#include "cdr/stream/Stream_impl.h"
#include "osapi/memory/Heap.h"
#include "vrak/inlineMemory/InlineMemory.h"
#include "xcdr/infrastructure/String.h"

using namespace zeph::cdr::detail;

namespace {

// Counts units before the terminator, so the string has to end with a 0 unit.
size_t wideLength(const ORXCdrWchar *s)
{
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

/* Looks at the length word ahead and checks that it and bytesPerUnit x
 * length bytes fit after it, without moving the cursor. */
bool peekLengthThatFits(ORXCdrStream *s, uint32_t *length, uint32_t bytesPerUnit)
{
    // The cursor is put back on success and on failure, because the reallocating readers use this
    // only to size their buffer and then read the same length word again.
    char *const start = s->cursor;
    // The product is formed in 64 bits; a large length times 4 would otherwise wrap to a small
    // number and seem to fit.
    bool ok = readLengthWord(s, length) && fits(s, (uint64_t)*length * bytesPerUnit);
    s->cursor = start;
    return ok;
}

bool writeWstring(ORXCdrStream *s, const ORXCdrWchar *string, uint32_t maxLength, const char *method)
{
    // A null string goes out as length 0 with no units, while an empty one goes out as length 1
    // with only the terminator.
    if (string == nullptr) {
        return writeLengthWord(s, 0);
    }
    const size_t units = wideLength(string);
    // One more unit, the terminator, is added to the count below, and that sum must not wrap to 0
    // in 32 bits.
    if (units >= 0xFFFFFFFFu) {
        return false;
    }
    return serializeSequenceChecked(s, string, (uint32_t)units + 1, maxLength, ORX_CDR_PRIMITIVE_TYPE_WCHAR, method);
}

bool writeString(ORXCdrStream *s, const char *string, uint32_t maxSize, const char *method)
{
    // Null is written as length 0 and an empty string as length 1 plus its terminator. The narrow
    // reader turns both into an empty string, so the difference does not survive a round trip into
    // a buffer.
    if (string == nullptr) {
        return writeLengthWord(s, 0);
    }
    // The bound counts the terminator: "abc" needs 4 bytes, so a maxSize of 3 refuses it. Passing
    // this test also means n fits in the 32-bit length word.
    const size_t n = strlen(string) + 1;
    if (n > maxSize) {
        ORXCdrStream_logError(method, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "Increase the bound of the string field.");
        return false;
    }
    // Room for the length word and the text is checked together, so a length is never written
    // without the bytes it announces.
    if (!ORXCdrStream_align(s, 4) || !fits(s, 4 + (uint64_t)n)) {
        return false;
    }
    putU32(s, (uint32_t)n);
    memcpy(s->cursor, string, n);
    s->cursor += n;
    return true;
}

/* Skips one wide string of an array: length word, then 4 bytes a unit. */
bool skipWideElement(ORXCdrStream *s, uint32_t *bytes)
{
    // From 0x40000000 units on, the byte count no longer fits in 32 bits: 0x40000000 * 4 is 2^32
    // and would be reported as 0.
    uint32_t length;
    if (!readLengthWord(s, &length) || length >= 0x40000000u || !fits(s, (uint64_t)length * 4)) {
        return false;
    }
    s->cursor += (size_t)length * 4;
    *bytes = length * 4;
    return true;
}

// Adds up the bytes of the strings themselves; length words and padding between elements are not
// included. The count is stored only after every element was skipped, so a failure leaves bytesOut
// untouched. The bound maxSize is applied to narrow elements.
bool skipElements(ORXCdrStream *s, uint32_t count, uint32_t maxSize, int32_t kind, uint32_t *bytesOut)
{
    // Summed in 64 bits and reported as 0xFFFFFFFF if it does not fit in 32.
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bytes = 0;
        const bool ok = kind == ORX_CDR_STRING_KIND_WIDE ? skipWideElement(s, &bytes)
                                                         : ORXCdrStream_skipStringAndGetLength(s, maxSize, &bytes) != 0;
        if (!ok) {
            return false;
        }
        total += bytes;
    }
    if (bytesOut != nullptr) {
        *bytesOut = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)total;
    }
    return true;
}

// Stops at the first element that fails; the elements before it are already in the stream, and the
// cursor is not put back here.
bool writeStrings(ORXCdrStream *s, const void *strings, bool throughPointers, uint32_t count, uint32_t maxSize,
                  int32_t kind, const char *method)
{
    if (count > 0 && strings == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const void *element;
        if (throughPointers) {
            const void *const *slot = ((const void *const *const *)strings)[i];
            // A missing slot is an error, unlike a slot that holds a null string, which is written
            // as length 0.
            if (slot == nullptr) {
                return false;
            }
            element = *slot;
        } else {
            element = ((const void *const *)strings)[i];
        }
        const bool ok = kind == ORX_CDR_STRING_KIND_WIDE
                            ? writeWstring(s, (const ORXCdrWchar *)element, maxSize, method)
                            : writeString(s, (const char *)element, maxSize, method);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Stops at the first failure and keeps the strings read so far in the caller's array. Without
// reallocation each entry must already point to a buffer with room for maxSize units, since only
// the bound is checked and not the real size of the buffer.
bool readStrings(ORXCdrStream *s, void *strings, bool throughPointers, uint32_t count, uint32_t maxSize, int32_t kind,
                 int32_t reallocate)
{
    if (count > 0 && strings == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The address of the string pointer is needed, not its value, because a reallocating read
        // replaces the pointer.
        void **slot;
        if (throughPointers) {
            slot = ((void **const *)strings)[i];
            if (slot == nullptr) {
                return false;
            }
        } else {
            slot = &((void **)strings)[i];
        }
        const int32_t ok = kind == ORX_CDR_STRING_KIND_WIDE
                               ? ORXCdrStream_deserializeWstringEx(s, (ORXCdrWchar **)slot, maxSize, reallocate)
                               : ORXCdrStream_deserializeStringEx(s, (char **)slot, maxSize, reallocate);
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool writeStringSequence(ORXCdrStream *s, const void *strings, bool throughPointers, uint32_t length, uint32_t maximum,
                         uint32_t maxSize, int32_t kind, const char *method)
{
    // Checked before the length word is written, so a sequence that is too long adds nothing to
    // the stream.
    if (length > maximum) {
        ORXCdrStream_logError(method, ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, (int)length, (int)maximum);
        return false;
    }
    // A null array is accepted for an empty sequence, which then consists of the length word
    // alone.
    if (length > 0 && strings == nullptr) {
        return false;
    }
    return writeLengthWord(s, length) && writeStrings(s, strings, throughPointers, length, maxSize, kind, method);
}

// lengthOut is cleared first, so it reads 0 if not even the length word can be read. Once it is
// read, the received length is stored, also when it is then refused for passing maximum, so a
// caller must check the result before using it as an element count.
bool readStringSequence(ORXCdrStream *s, void *strings, bool throughPointers, uint32_t *lengthOut, uint32_t maximum,
                        uint32_t maxSize, int32_t kind, int32_t reallocate)
{
    uint32_t length = 0;
    if (lengthOut != nullptr) {
        *lengthOut = 0;
    }
    if (!readLengthWord(s, &length)) {
        return false;
    }
    if (lengthOut != nullptr) {
        *lengthOut = length;
    }
    // The caller's array must have room for maximum entries; this test keeps a received length
    // from indexing past that.
    if (length > maximum || (length > 0 && strings == nullptr)) {
        return false;
    }
    return readStrings(s, strings, throughPointers, length, maxSize, kind, reallocate);
}

} // namespace

/* ---- Narrow strings ---------------------------------------------------------------- */

int32_t ORXCdrStream_serializeString(struct ORXCdrStream *stream, const char *string, uint32_t maxSize) ORX_NOEXCEPT
{
    return writeString(stream, string, maxSize, __func__) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeString(struct ORXCdrStream *stream, char *buffer, uint32_t maxSize) ORX_NOEXCEPT
{
    uint32_t n;
    // The text must lie wholly inside the stream before its last byte is looked at or copied.
    // After a failure the cursor is not moved back to the length word.
    if (buffer == nullptr || !readLengthWord(stream, &n) || !fits(stream, n)) {
        return 0;
    }
    // Length 0 is accepted as an empty string. The terminator is stored here because the stream
    // holds none, so the buffer needs room for one byte whatever maxSize is.
    if (n == 0) {
        buffer[0] = '\0';
        return 1;
    }
    // The received length counts the terminator, so maxSize is the full size of the buffer in
    // bytes.
    if (n > maxSize) {
        return 0;
    }
    /* The terminator is tested in the stream before anything is copied: a
     * failed read must not leave unterminated text in the buffer (with
     * reallocation the buffer is exactly n bytes, and a caller that kept it
     * would read past its end). */
    if (stream->cursor[n - 1] != '\0') {
        return 0;
    }
    memcpy(buffer, stream->cursor, n);
    stream->cursor += n;
    return 1;
}

// With reallocation the old string is replaced by one that fits exactly. If the length word cannot
// be read or the text does not fit in the stream, the old string is kept. From the release on, a
// failure loses it, and the pointer is then either null or the new allocation, so the caller can
// still free it.
int32_t ORXCdrStream_deserializeStringEx(struct ORXCdrStream *stream, char **stringPointer, uint32_t maxSize,
                                         int32_t reallocate) ORX_NOEXCEPT
{
    if (stringPointer == nullptr) {
        return 0;
    }
    if (reallocate) {
        uint32_t n;
        // Only peeks: the call at the end reads the length word again, and it must still be ahead
        // of the cursor.
        if (!peekLengthThatFits(stream, &n, 1)) {
            return 0;
        }
        ORXOsapiHeap_freeString(*stringPointer);
        *stringPointer = nullptr;
        /* A length above the bound fails before any memory is taken for it. */
        if (n > maxSize) {
            return 0;
        }
        // The allocation takes the length without the terminator: a received 5 for "abcd" asks for
        // 4. Length 0 also asks for 0, which avoids n - 1 wrapping and still leaves room for the
        // terminator.
        if (!ORXOsapiHeap_allocateString(stringPointer, n == 0 ? 0 : n - 1)) {
            return 0;
        }
    }
    return ORXCdrStream_deserializeString(stream, *stringPointer, maxSize);
}

int32_t ORXCdrStream_serializeStringFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *source,
                                               uint32_t maxSize) ORX_NOEXCEPT
{
    // A narrow string has the wire form of a sequence of characters whose length counts the
    // terminator, so the sequence function can copy it without a buffer in between. The bound
    // therefore counts the terminator too.
    return ORXCdrStream_serializePrimitiveSequenceFromStream(stream, source, nullptr, maxSize,
                                                             ORX_CDR_PRIMITIVE_TYPE_CHAR);
}

int32_t ORXCdrStream_equalStringFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *other,
                                           uint32_t maxSize) ORX_NOEXCEPT
{
    return ORXCdrStream_equalPrimitiveSequenceFromStream(stream, other, nullptr, maxSize, ORX_CDR_PRIMITIVE_TYPE_CHAR);
}

int32_t ORXCdrStream_skipString(struct ORXCdrStream *stream, uint32_t maxSize) ORX_NOEXCEPT
{
    uint32_t length;
    // The length is not needed here and is dropped.
    return ORXCdrStream_skipStringAndGetLength(stream, maxSize, &length);
}

int32_t ORXCdrStream_skipStringAndGetLength(struct ORXCdrStream *stream, uint32_t maxSize,
                                            uint32_t *length) ORX_NOEXCEPT
{
    uint32_t n;
    if (!readLengthWord(stream, &n)) {
        return 0;
    }
    // Length 0 has no bytes behind it and passes whatever the bound is. Otherwise bound and
    // remaining bytes are both checked before the cursor moves over the text.
    if (n != 0) {
        if (n > maxSize || !fits(stream, n)) {
            return 0;
        }
        stream->cursor += n;
    }
    // Reports the bytes needed to hold the string once it is read. A received length 0 becomes an
    // empty string, which still needs its terminator, so it counts as 1.
    if (length != nullptr) {
        *length = n == 0 ? 1 : n;
    }
    return 1;
}

/* ---- Wide strings -------------------------------------------------------------------- */

int32_t ORXCdrStream_serializeWstring(struct ORXCdrStream *stream, const ORXCdrWchar *string,
                                      uint32_t maxLength) ORX_NOEXCEPT
{
    return writeWstring(stream, string, maxLength, __func__) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeWstring(struct ORXCdrStream *stream, ORXCdrWchar *buffer,
                                        uint32_t maxLength) ORX_NOEXCEPT
{
    uint32_t n;
    // maxLength counts units with the terminator. It is compared before the buffer is touched, so
    // no more than maxLength units are stored.
    if (buffer == nullptr || !readLengthWord(stream, &n) || n > maxLength) {
        return 0;
    }
    if (n == 0) {
        return 1;
    }
    if (n >= 0x40000000u || !fits(stream, (uint64_t)n * 4)) {
        return 0;
    }
    /* The last unit must be the terminator: callers take the buffer's length
     * by scanning for it. */
    uint32_t last;
    loadValue(stream, &last, stream->cursor + (size_t)(n - 1) * 4, 4);
    // The loop below narrows each 4-byte unit in the same way, so the test looks at what the
    // buffer will really hold: a last unit of 0x00010000 is stored as 0 and does end the string.
    if ((uint16_t)last != 0) {
        return 0;
    }
    // The check above covered all n units, so the loop needs no test of its own. Units are
    // converted one by one because a unit takes 4 bytes in the stream and is narrower in memory.
    for (uint32_t i = 0; i < n; ++i) {
        buffer[i] = (ORXCdrWchar)getU32(stream);
    }
    return 1;
}

// Works like the narrow form: peek, release, allocate, then read from the unmoved length word. The
// old string survives only a failure of the peek; after the release the pointer is null or owns
// the new array.
int32_t ORXCdrStream_deserializeWstringEx(struct ORXCdrStream *stream, ORXCdrWchar **stringPointer, uint32_t maxLength,
                                          int32_t reallocate) ORX_NOEXCEPT
{
    if (stringPointer == nullptr) {
        return 0;
    }
    if (reallocate) {
        uint32_t n;
        if (!peekLengthThatFits(stream, &n, 4)) {
            return 0;
        }
        ORXOsapiHeap_freeArray(*stringPointer);
        *stringPointer = nullptr;
        // Checked before the allocation, so a length that the reader below would refuse does not
        // cost any memory.
        if (n > maxLength || n >= 0x40000000u) {
            return 0;
        }
        // Here the count includes the terminator, unlike the narrow allocation. Length 0 still
        // gets one unit, so the pointer handed to the reader is not null.
        if (!ORXOsapiHeap_allocateArray(stringPointer, n == 0 ? 1 : n, ORXCdrWchar)) {
            return 0;
        }
    }
    return ORXCdrStream_deserializeWstring(stream, *stringPointer, maxLength);
}

int32_t ORXCdrStream_serializeWstringFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *source,
                                                uint32_t maxLength) ORX_NOEXCEPT
{
    // On the wire a wide string is a sequence of wide characters, so the primitive sequence
    // function applies as it is.
    return ORXCdrStream_serializePrimitiveSequenceFromStream(stream, source, nullptr, maxLength,
                                                             ORX_CDR_PRIMITIVE_TYPE_WCHAR);
}

int32_t ORXCdrStream_equalWstringFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *other,
                                            uint32_t maxLength) ORX_NOEXCEPT
{
    return ORXCdrStream_equalPrimitiveSequenceFromStream(stream, other, nullptr, maxLength,
                                                         ORX_CDR_PRIMITIVE_TYPE_WCHAR);
}

// Accepts both forms an empty wide string can take: length 0, as written for a null string, and
// length 1 with only a terminator. A stream that is too short gives 0 as well, so that result does
// not tell a different string from unreadable data.
int32_t ORXCdrStream_equalZeroWstring(struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    char *const start = stream->cursor;
    int32_t zero = 0;
    uint32_t n;
    if (readLengthWord(stream, &n)) {
        if (n == 0) {
            zero = 1;
        } else if (n == 1 && fits(stream, 4)) {
            // Compares the low 16 bits only, the same part that the wide reader tests for the
            // terminator.
            zero = (uint16_t)getU32(stream) == 0 ? 1 : 0;
        }
    }
    // Put back in every case, so the string can still be read or skipped afterwards.
    stream->cursor = start;
    return zero;
}

int32_t ORXCdrStream_skipWstring(struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    return ORXCdrStream_skipPrimitiveSequence(stream, nullptr, ORX_CDR_PRIMITIVE_TYPE_WCHAR);
}

int32_t ORXCdrStream_skipWstringAndGetLength(struct ORXCdrStream *stream, uint32_t *bytes) ORX_NOEXCEPT
{
    return ORXCdrStream_skipPrimitiveSequenceAndGetLength(stream, nullptr, ORX_CDR_PRIMITIVE_TYPE_WCHAR, bytes);
}

/* ---- Arrays and sequences of strings --------------------------------------------------- */

int32_t ORXCdrStream_serializeStringArray(struct ORXCdrStream *stream, const void *strings, uint32_t count,
                                          uint32_t maxSize, int32_t kind) ORX_NOEXCEPT
{
    return writeStrings(stream, strings, false, count, maxSize, kind, __func__) ? 1 : 0;
}

int32_t ORXCdrStream_serializeStringPointerArray(struct ORXCdrStream *stream, const void *stringPointers,
                                                 uint32_t count, uint32_t maxSize, int32_t kind) ORX_NOEXCEPT
{
    return writeStrings(stream, stringPointers, true, count, maxSize, kind, __func__) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeStringArrayEx(struct ORXCdrStream *stream, void *strings, uint32_t count,
                                              uint32_t maxSize, int32_t kind, int32_t reallocate) ORX_NOEXCEPT
{
    return readStrings(stream, strings, false, count, maxSize, kind, reallocate) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeStringArray(struct ORXCdrStream *stream, void *strings, uint32_t count,
                                            uint32_t maxSize, int32_t kind) ORX_NOEXCEPT
{
    // Without reallocation: every entry must already point to a buffer of maxSize units, and a
    // null entry makes the read fail.
    return readStrings(stream, strings, false, count, maxSize, kind, 0) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeStringPointerArrayEx(struct ORXCdrStream *stream, void *stringPointers, uint32_t count,
                                                     uint32_t maxSize, int32_t kind, int32_t reallocate) ORX_NOEXCEPT
{
    return readStrings(stream, stringPointers, true, count, maxSize, kind, reallocate) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeStringPointerArray(struct ORXCdrStream *stream, void *stringPointers, uint32_t count,
                                                   uint32_t maxSize, int32_t kind) ORX_NOEXCEPT
{
    return readStrings(stream, stringPointers, true, count, maxSize, kind, 0) ? 1 : 0;
}

int32_t ORXCdrStream_skipStringArray(struct ORXCdrStream *stream, uint32_t count, uint32_t maxSize,
                                     int32_t kind) ORX_NOEXCEPT
{
    return skipElements(stream, count, maxSize, kind, nullptr) ? 1 : 0;
}

int32_t ORXCdrStream_skipStringArrayAndGetLength(struct ORXCdrStream *stream, uint32_t count, uint32_t maxSize,
                                                 int32_t kind, uint32_t *bytes) ORX_NOEXCEPT
{
    return skipElements(stream, count, maxSize, kind, bytes) ? 1 : 0;
}

int32_t ORXCdrStream_serializeStringSequence(struct ORXCdrStream *stream, const void *strings, uint32_t length,
                                             uint32_t maximum, uint32_t maxSize, int32_t kind) ORX_NOEXCEPT
{
    // length is the number of strings, maximum the bound of the sequence, and maxSize the bound of
    // one string with its terminator.
    return writeStringSequence(stream, strings, false, length, maximum, maxSize, kind, __func__) ? 1 : 0;
}

int32_t ORXCdrStream_serializeStringPointerSequence(struct ORXCdrStream *stream, const void *stringPointers,
                                                    uint32_t length, uint32_t maximum, uint32_t maxSize,
                                                    int32_t kind) ORX_NOEXCEPT
{
    return writeStringSequence(stream, stringPointers, true, length, maximum, maxSize, kind, __func__) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeStringSequenceEx(struct ORXCdrStream *stream, void *strings, uint32_t *lengthOut,
                                                 uint32_t maximum, uint32_t maxSize, int32_t kind,
                                                 int32_t reallocate) ORX_NOEXCEPT
{
    return readStringSequence(stream, strings, false, lengthOut, maximum, maxSize, kind, reallocate) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeStringSequence(struct ORXCdrStream *stream, void *strings, uint32_t *lengthOut,
                                               uint32_t maximum, uint32_t maxSize, int32_t kind) ORX_NOEXCEPT
{
    return readStringSequence(stream, strings, false, lengthOut, maximum, maxSize, kind, 0) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeStringPointerSequenceEx(struct ORXCdrStream *stream, void *stringPointers,
                                                        uint32_t *lengthOut, uint32_t maximum, uint32_t maxSize,
                                                        int32_t kind, int32_t reallocate) ORX_NOEXCEPT
{
    return readStringSequence(stream, stringPointers, true, lengthOut, maximum, maxSize, kind, reallocate) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeStringPointerSequence(struct ORXCdrStream *stream, void *stringPointers,
                                                      uint32_t *lengthOut, uint32_t maximum, uint32_t maxSize,
                                                      int32_t kind) ORX_NOEXCEPT
{
    return readStringSequence(stream, stringPointers, true, lengthOut, maximum, maxSize, kind, 0) ? 1 : 0;
}

int32_t ORXCdrStream_skipStringSequence(struct ORXCdrStream *stream, uint32_t *lengthOut, uint32_t maxSize,
                                        int32_t kind) ORX_NOEXCEPT
{
    // Passing null for the byte count makes the walk skip without reporting a total.
    return ORXCdrStream_skipStringSequenceAndGetLength(stream, lengthOut, maxSize, kind, nullptr);
}

int32_t ORXCdrStream_skipStringSequenceAndGetLength(struct ORXCdrStream *stream, uint32_t *lengthOut, uint32_t maxSize,
                                                    int32_t kind, uint32_t *bytes) ORX_NOEXCEPT
{
    uint32_t length;
    if (!readLengthWord(stream, &length)) {
        return 0;
    }
    // Stored before the count is tested, so it may be set even when the call fails.
    if (lengthOut != nullptr) {
        *lengthOut = length;
    }
    /* Every element takes at least its 4-byte length word: a count that
     * cannot fit is refused before the elements are walked. */
    if (!fits(stream, (uint64_t)length * 4)) {
        return 0;
    }
    return skipElements(stream, length, maxSize, kind, bytes) ? 1 : 0;
}

/* ---- String-array memory --------------------------------------------------------------- */

int32_t ORXCdrType_initStringArray(void *array, uint32_t count, uint32_t maxLength, int32_t kind) ORX_NOEXCEPT
{
    // All entries are cleared before the first allocation, so that the cleanup after a failure
    // half way meets either a string made here or null, never an old value of the caller's array.
    // Earlier contents are overwritten, not freed.
    void **entries = (void **)array;
    for (uint32_t i = 0; i < count; ++i) {
        entries[i] = nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        int32_t ok;
        if (kind == ORX_CDR_STRING_KIND_WIDE) {
            // For wide strings maxLength is the number of units to allocate, the terminator
            // included.
            ok = ORXOsapiHeap_allocateArray(&entries[i], maxLength, ORXCdrWchar);
        } else {
            /* A heap string of maxLength bytes (the size counts the terminator). */
            ok = maxLength > 0 && ORXOsapiHeap_allocateString(&entries[i], maxLength - 1);
        }
        if (!ok) {
            // Frees the entries made so far and sets the whole array to null, so the caller has
            // nothing to clean up.
            ORXCdrType_finalizeStringArray(array, count, kind);
            return 0;
        }
    }
    return 1;
}

// Unlike the heap version, a failure does not release the blocks reserved before it. They stay in
// the array with null in the entries behind them, a state that the matching finalize function can
// take.
int32_t ORXCdrType_initStringArrayWMemoryManager(void *array, struct VRAKInlineMemory *inlineMemory, uint32_t count,
                                                 uint32_t maxLength, int32_t kind) ORX_NOEXCEPT
{
    void **entries = (void **)array;
    for (uint32_t i = 0; i < count; ++i) {
        entries[i] = nullptr;
    }
    // A wide unit takes 2 bytes in memory, although it takes 4 in the stream: maxLength 10 gives a
    // block of 20 bytes.
    const uint64_t blockSize = kind == ORX_CDR_STRING_KIND_WIDE ? (uint64_t)maxLength * 2 : maxLength;
    // The block size is passed on as a signed 32-bit number, so anything above its maximum is
    // refused rather than turned negative.
    if (blockSize > 0x7FFFFFFFu) {
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The call takes the address of the pointer, so each entry starts from a fresh copy and
        // the caller's value is used every time.
        struct VRAKInlineMemory *memory = inlineMemory;
        char *block = VRAKInlineMemory_reserveBlock(&memory, (int32_t)blockSize, 0, 0);
        if (block == nullptr) {
            return 0;
        }
        // Zeroed so that the entry reads as an empty string of either kind as soon as it holds at
        // least one unit.
        memset(block, 0, (size_t)blockSize);
        entries[i] = block;
    }
    return 1;
}

// kind must be the one the array was made with, since narrow and wide strings go back through
// different heap calls. Entries become null, so a second call frees nothing.
void ORXCdrType_finalizeStringArray(void *array, uint32_t count, int32_t kind) ORX_NOEXCEPT
{
    void **entries = (void **)array;
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i] != nullptr) {
            if (kind == ORX_CDR_STRING_KIND_WIDE) {
                ORXOsapiHeap_freeArray(entries[i]);
            } else {
                ORXOsapiHeap_freeString(entries[i]);
            }
        }
        entries[i] = nullptr;
    }
}

void ORXCdrType_finalizeStringArrayWMemoryManager(void *array, uint32_t count, int32_t kind) ORX_NOEXCEPT
{
    (void)kind;
    void **entries = (void **)array;
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i] != nullptr) {
            // Blocks for narrow and wide strings were reserved by the same call, so both are
            // released alike and kind plays no part.
            VRAKInlineMemBuffer_release((VRAKInlineMemBuffer *)entries[i]);
        }
        entries[i] = nullptr;
    }
}

namespace {

/* The common copy into inline memory; unitSize 1 (bytes) or 2 (wide units). */
bool copyIntoInlineMemory(void **destination, struct VRAKInlineMemory *inlineMemory, const void *source, size_t units,
                          uint32_t maxUnits, size_t unitSize, size_t maxSourceUnits, int32_t reallocate)
{
    // The old block is released before the copy, so source must not point into it. If the release
    // fails, the destination pointer is left as it was.
    if (reallocate) {
        if (*destination != nullptr) {
            if (!VRAKInlineMemBuffer_release((VRAKInlineMemBuffer *)*destination)) {
                return false;
            }
            *destination = nullptr;
        }
        // With reallocation a null source is a valid value and leaves a null destination. Without
        // it, the same source fails at the test further down, because there is nothing to copy
        // into the existing buffer.
        if (source == nullptr) {
            return true;
        }
        // Keeps the block size within a signed 32-bit number: for bytes the largest is 0x7FFFFFFF,
        // for wide units (0x3FFFFFFE + 1) * 2 = 0x7FFFFFFE.
        if (units > maxSourceUnits) {
            return false;
        }
        struct VRAKInlineMemory *memory = inlineMemory;
        // The block is sized for the source and not for the bound: "abc" reserves 4 bytes even if
        // maxSize is 100.
        char *block = VRAKInlineMemory_reserveBlock(&memory, (int32_t)((units + 1) * unitSize), 0, 0);
        if (block == nullptr) {
            return false;
        }
        memset(block, 0, (units + 1) * unitSize);
        *destination = block;
    }
    // maxUnits counts the terminator, so "abc" needs at least 4. When this fails after a
    // reallocation, the destination already owns the zeroed block and reads as an empty string.
    if (source == nullptr || units + 1 > maxUnits || *destination == nullptr) {
        return false;
    }
    // Copies the terminator along with the text, hence units + 1.
    memcpy(*destination, source, (units + 1) * unitSize);
    return true;
}

} // namespace

int32_t ORXCdrType_copyStringExWMemoryManager(char **destinationPointer, struct VRAKInlineMemory *inlineMemory,
                                              const char *source, uint32_t maxSize, int32_t reallocate) ORX_NOEXCEPT
{
    // A null source is not measured; the common copy decides from reallocate whether it is
    // accepted.
    const size_t units = source != nullptr ? strlen(source) : 0;
    return copyIntoInlineMemory((void **)destinationPointer, inlineMemory, source, units, maxSize, 1, 0x7FFFFFFEu,
                                reallocate)
               ? 1
               : 0;
}

int32_t ORXCdrType_copyWstringExWMemoryManager(ORXCdrWchar **destinationPointer, struct VRAKInlineMemory *inlineMemory,
                                               const ORXCdrWchar *source, uint32_t maxLength,
                                               int32_t reallocate) ORX_NOEXCEPT
{
    const size_t units = source != nullptr ? wideLength(source) : 0;
    return copyIntoInlineMemory((void **)destinationPointer, inlineMemory, source, units, maxLength, 2, 0x3FFFFFFEu,
                                reallocate)
               ? 1
               : 0;
}

// Stops at the first string that cannot be copied. The entries before it keep their new values and
// the ones behind it their old ones. Null source strings are accepted only with reallocation.
int32_t ORXCdrType_copyStringArrayExWMemoryManager(void *destination, struct VRAKInlineMemory *inlineMemory,
                                                   const void *source, uint32_t count, uint32_t maxSize, int32_t kind,
                                                   int32_t reallocate) ORX_NOEXCEPT
{
    void **to = (void **)destination;
    const void *const *from = (const void *const *)source;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t ok =
            kind == ORX_CDR_STRING_KIND_WIDE
                ? ORXCdrType_copyWstringExWMemoryManager((ORXCdrWchar **)&to[i], inlineMemory,
                                                         (const ORXCdrWchar *)from[i], maxSize, reallocate)
                : ORXCdrType_copyStringExWMemoryManager((char **)&to[i], inlineMemory, (const char *)from[i], maxSize,
                                                        reallocate);
        if (!ok) {
            return 0;
        }
    }
    return 1;
}

// The heap counterpart: each string is handed to a library copy call for its kind. As in the
// inline form, a failure ends the loop and leaves the strings copied so far in the destination.
int32_t ORXCdrType_copyStringArrayEx(void *destination, const void *source, uint32_t count, uint32_t maxSize,
                                     int32_t kind, int32_t reallocate) ORX_NOEXCEPT
{
    void **to = (void **)destination;
    const void *const *from = (const void *const *)source;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t ok =
            kind == ORX_CDR_STRING_KIND_WIDE
                ? ORXXCdrType_copyWstringEx((ORXXCdrWchar **)&to[i], (const ORXXCdrWchar *)from[i], maxSize,
                                            reallocate ? 1 : 0)
                : ORXXCdrType_copyStringEx((char **)&to[i], (const char *)from[i], maxSize, reallocate ? 1 : 0);
        if (!ok) {
            return 0;
        }
    }
    return 1;
}

int32_t ORXCdrType_copyStringArray(void *destination, const void *source, uint32_t count, uint32_t maxSize,
                                   int32_t kind) ORX_NOEXCEPT
{
    // No reallocation is asked for, so the strings go into the buffers that the destination
    // entries already point to.
    return ORXCdrType_copyStringArrayEx(destination, source, count, maxSize, kind, 0);
}
