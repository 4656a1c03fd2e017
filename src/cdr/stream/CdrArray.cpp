/* Primitive arrays and sequences, wide characters and doubles.
 *
 * One engine moves a run of primitive values between memory and a stream:
 * without byte swap (the common case on little-endian peers) a run is one
 * copy; with swap, and for wide characters whose memory and wire sizes
 * differ, it goes element by element. The size of a run is computed in 64
 * bits and checked against the bytes left before anything is copied, so a
 * length read from the network can never make a read leave the window.
 */
#include "cdr/stream/CdrArray.h"

#include <string.h>

#include "cdr/stream/CdrArray_impl.h"
#include "cdr/stream/Stream_impl.h"
#include "osapi/memory/Heap.h"
#include "xcdr/stream/ByteSwap.h"

using namespace zeph::cdr::detail;

namespace {

// Turns typed runs of values into wire bytes and back, and applies the same rules to skipping,
// comparing and copying between streams. Array calls go straight to a run helper; sequence calls
// first handle a 32-bit length word, check it against the caller's maximum, and then hand over the
// elements. The helpers take element sizes from one compile-time table indexed by the type code,
// so a code has to pass validCode before anything looks it up. Alignment comes before the room
// check, because padding uses up window bytes too. The stream's cursor is the shared state: each
// step continues where the last one left it.
struct CodeInfo {
    uint8_t memorySize;
    uint8_t wireSize;
    uint8_t alignment;
};

/* Per code: sizes from the shared size table (the wide character is 16-bit
 * in memory, 32-bit on the wire), alignment the wire size up to 8. */
struct CodeTable {
    CodeInfo entry[16];

    // Runs at compile time. The value-initialised array is needed because a constexpr constructor
    // must leave no entry uninitialised.
    constexpr CodeTable() : entry()
    {
        for (uint32_t code = 0; code < 16; ++code) {
            // Picks the code's four-bit log2 field and turns it into a size. For code 13 the shift
            // is 52 bits, the field is 4 and the wire size is 1 << 4 = 16; for code 5 the field is
            // 1 and the size is 2.
            const uint8_t wire = (uint8_t)(1u << ((ORX_CDR_PRIMITIVE_TYPE_SIZE_LOG2_TABLE >> (code * 4u)) & 0xFu));
            // Only the wide character differs between memory (2) and wire (4). The alignment cap
            // matters only for the 16-byte code, which becomes {16, 16, 8}.
            entry[code] = {code == ORX_CDR_PRIMITIVE_TYPE_WCHAR ? (uint8_t)2 : wire, wire,
                           wire > 8 ? (uint8_t)8 : wire};
        }
    }
    // Does no range check: an index of 16 or more would read past the table, which is why callers
    // run validCode first.
    constexpr const CodeInfo &operator[](uint32_t code) const { return entry[code]; }
};

constexpr CodeTable CODE_INFO;
// Samples each size class and both special cases, so an edit to the packed size table that shifts
// a field stops the build instead of changing the wire format.
static_assert(CODE_INFO[ORX_CDR_PRIMITIVE_TYPE_LONGDOUBLE].wireSize == 16 &&
                  CODE_INFO[ORX_CDR_PRIMITIVE_TYPE_LONGDOUBLE].alignment == 8 &&
                  CODE_INFO[ORX_CDR_PRIMITIVE_TYPE_WCHAR].wireSize == 4 &&
                  CODE_INFO[ORX_CDR_PRIMITIVE_TYPE_DOUBLE].wireSize == 8 &&
                  CODE_INFO[ORX_CDR_PRIMITIVE_TYPE_SHORT].wireSize == 2 &&
                  CODE_INFO[ORX_CDR_PRIMITIVE_TYPE_ENUM].wireSize == 4 &&
                  CODE_INFO[ORX_CDR_PRIMITIVE_TYPE_UINT8].wireSize == 1,
              "primitive size table");

// These are the codes whose wire size is 4. The CORBA wide-character loops use the answer as the
// width of a unit in memory: 4 bytes for these codes, 2 for the rest.
bool isFourByteCode(ORXCdrPrimitiveType code)
{
    return code == 1 || code == 7 || code == 8 || code == 11 || code == 15;
}

/* Bytes of a run on the wire, or false when the run exceeds 32 bits. */
bool runBytes(ORXCdrPrimitiveType code, uint32_t count, uint64_t *bytes)
{
    *bytes = (uint64_t)CODE_INFO[code].wireSize * count;
    // For an 8-byte code, 0x1FFFFFFF elements give 0xFFFFFFF8 and pass, while 0x20000000 elements
    // give 0x100000000 and fail. In 32-bit arithmetic the second product would wrap to 0 and look
    // like an empty run.
    return *bytes <= 0xFFFFFFFFu;
}

/* One element to the wire at the cursor (room checked by the caller). */
void putElement(ORXCdrStream *s, const unsigned char *src, ORXCdrPrimitiveType code)
{
    if (code == ORX_CDR_PRIMITIVE_TYPE_WCHAR) {
        uint16_t unit;
        // Copied through a local because the source is a plain byte pointer that need not be
        // aligned for a 16-bit load.
        memcpy(&unit, src, 2);
        // Widening fills the upper half with zeros, so the unit 0x0041 goes out as the 32-bit
        // value 0x00000041.
        putU32(s, unit);
        return;
    }
    if (code == ORX_CDR_PRIMITIVE_TYPE_DOUBLE) {
        double value;
        memcpy(&value, src, 8);
        ORXCdrStream_serializeDoubleFast(s, &value);
        return;
    }
    const size_t n = CODE_INFO[code].wireSize;
    storeValue(s, s->cursor, src, n);
    s->cursor += n;
}

// The inverse of putElement, with the same precondition: the caller has already checked that the
// element's wire bytes are in the window.
void getElement(ORXCdrStream *s, unsigned char *dst, ORXCdrPrimitiveType code)
{
    if (code == ORX_CDR_PRIMITIVE_TYPE_WCHAR) {
        // Keeps the low 16 bits only; a wire value of 0x00010041 arrives in memory as 0x0041.
        const uint16_t unit = (uint16_t)getU32(s);
        memcpy(dst, &unit, 2);
        return;
    }
    if (code == ORX_CDR_PRIMITIVE_TYPE_DOUBLE) {
        double value;
        ORXCdrStream_deserializeDoubleFast(s, &value);
        memcpy(dst, &value, 8);
        return;
    }
    const size_t n = CODE_INFO[code].wireSize;
    loadValue(s, dst, s->cursor, n);
    s->cursor += n;
}

/* Aligns to the code's alignment when it exceeds alignAbove. */
bool alignFor(ORXCdrStream *s, ORXCdrPrimitiveType code, uint32_t alignAbove)
{
    const uint32_t a = CODE_INFO[code].alignment;
    // alignAbove is the alignment the cursor is known to have already. With 1, every multi-byte
    // code aligns; with 4, used right after a length word, only the codes aligned to 8 do. The
    // cursor may move here even if a later check fails the call.
    return a <= alignAbove || ORXCdrStream_align(s, (int32_t)a);
}

} // namespace

namespace zeph::cdr::detail {

// The gate for every CODE_INFO lookup: the table has exactly 16 entries.
bool validCode(ORXCdrPrimitiveType code) { return code < 16; }

uint32_t codeAlignment(ORXCdrPrimitiveType code) { return CODE_INFO[code].alignment; }

// Writes count elements from contiguous memory. Every check runs before the first element is
// stored, so a failed call writes no element, though it may have moved the cursor over padding.
// alignAbove has no effect when doAlign is false.
bool writeRun(ORXCdrStream *s, const void *source, uint32_t count, ORXCdrPrimitiveType code, bool doAlign,
              uint32_t alignAbove)
{
    if (!validCode(code)) {
        return false;
    }
    uint64_t bytes;
    if (!runBytes(code, count, &bytes)) {
        return false;
    }
    if (doAlign && !alignFor(s, code, alignAbove)) {
        return false;
    }
    // Has to follow the alignment step: the run must fit from the padded cursor, not from the one
    // the caller passed in.
    if (!fits(s, bytes)) {
        return false;
    }
    // Returns before source is touched, so an empty run may come with a null pointer. Any padding
    // added above stays.
    if (bytes == 0) {
        return true;
    }
    // One-byte elements have no byte order, so they take the block copy even on a swapped stream.
    // The wide character is kept out because its memory run is half as long as its wire run.
    if (CODE_INFO[code].wireSize == 1 || (!s->needByteSwap && code != ORX_CDR_PRIMITIVE_TYPE_WCHAR)) {
        memcpy(s->cursor, source, (size_t)bytes);
        s->cursor += bytes;
        return true;
    }
    if (code != ORX_CDR_PRIMITIVE_TYPE_WCHAR) {
        /* Same size in memory and on the wire: a swapped run is a run of
         * reversed elements. */
        zeph::xcdr::detail::reverseElements(s->cursor, (const char *)source, CODE_INFO[code].wireSize, count);
        s->cursor += bytes;
        return true;
    }
    // Only wide characters get this far. The source advances 2 bytes per element while the cursor
    // advances 4, so three units read 6 bytes and write 12.
    const unsigned char *src = (const unsigned char *)source;
    for (uint32_t i = 0; i < count; ++i, src += CODE_INFO[code].memorySize) {
        putElement(s, src, code);
    }
    return true;
}

// The mirror of writeRun, with the same order of checks. The destination stays untouched unless
// the whole run lies inside the window; its capacity is not known here, so the caller must bound
// count.
bool readRun(ORXCdrStream *s, void *destination, uint32_t count, ORXCdrPrimitiveType code, bool doAlign,
             uint32_t alignAbove)
{
    if (!validCode(code)) {
        return false;
    }
    uint64_t bytes;
    if (!runBytes(code, count, &bytes)) {
        return false;
    }
    if (doAlign && !alignFor(s, code, alignAbove)) {
        return false;
    }
    if (!fits(s, bytes)) {
        return false;
    }
    if (bytes == 0) {
        return true;
    }
    if (CODE_INFO[code].wireSize == 1 || (!s->needByteSwap && code != ORX_CDR_PRIMITIVE_TYPE_WCHAR)) {
        memcpy(destination, s->cursor, (size_t)bytes);
        s->cursor += bytes;
        return true;
    }
    if (code != ORX_CDR_PRIMITIVE_TYPE_WCHAR) {
        zeph::xcdr::detail::reverseElements((char *)destination, s->cursor, CODE_INFO[code].wireSize, count);
        s->cursor += bytes;
        return true;
    }
    // Only wide characters remain: each takes 4 bytes from the stream and fills 2 in memory.
    unsigned char *dst = (unsigned char *)destination;
    for (uint32_t i = 0; i < count; ++i, dst += CODE_INFO[code].memorySize) {
        getElement(s, dst, code);
    }
    return true;
}

// Moves the cursor over a run without looking at the values. bytesOut may be null; it receives the
// element bytes without the alignment padding, and is left as it was on failure.
bool skipRun(ORXCdrStream *s, uint32_t count, ORXCdrPrimitiveType code, uint32_t alignAbove, uint32_t *bytesOut)
{
    if (!validCode(code)) {
        return false;
    }
    uint64_t bytes;
    // The order in this condition matters: the size is computed without side effects, then the
    // cursor is aligned, then room is measured from the aligned position.
    if (!runBytes(code, count, &bytes) || !alignFor(s, code, alignAbove) || !fits(s, bytes)) {
        return false;
    }
    s->cursor += bytes;
    if (bytesOut != nullptr) {
        *bytesOut = (uint32_t)bytes;
    }
    return true;
}

// Common body for writing a bounded sequence. The method name is passed in so that the log line
// names the exported function the caller used.
bool serializeSequenceChecked(ORXCdrStream *s, const void *source, uint32_t length, uint32_t maximum,
                              ORXCdrPrimitiveType code, const char *method)
{
    if (length > maximum) {
        ORXCdrStream_logError(method, ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, (int)length, (int)maximum);
        return false;
    }
    // The code is checked before the length word goes out, so an invalid one does not leave a
    // length with no elements behind it.
    if (!validCode(code) || !writeLengthWord(s, length)) {
        return false;
    }
    // An empty sequence ends at its length word, with no padding for a body. Otherwise, with the
    // length word at offset 0, 4-byte elements start at offset 4 and doubles at offset 8.
    return length == 0 || writeRun(s, source, length, code, true, 4);
}

} // namespace zeph::cdr::detail

/* ---- Single values ------------------------------------------------------------- */

int32_t ORXCdrStream_serializeWchar(struct ORXCdrStream *stream, ORXCdrWchar value) ORX_NOEXCEPT
{
    // On the wire a wide character is a 32-bit word just like a sequence length, so it goes
    // through the same writer.
    return writeLengthWord(stream, value) ? 1 : 0;
}

// On failure the value is left unchanged. On success the upper half of the wire word is dropped.
int32_t ORXCdrStream_deserializeWchar(struct ORXCdrStream *stream, ORXCdrWchar *value) ORX_NOEXCEPT
{
    uint32_t word;
    if (!readLengthWord(stream, &word)) {
        return 0;
    }
    *value = (ORXCdrWchar)word;
    return 1;
}

void ORXCdrStream_serializeWcharFast(struct ORXCdrStream *stream, ORXCdrWchar value) ORX_NOEXCEPT
{
    if (fits(stream, 4)) {
        putU32(stream, value);
    }
}

// Gives the unit both as the result and through value, which may be null. A result of 0 can mean
// either a zero unit or too little room; in the latter case the cursor does not move.
ORXCdrWchar ORXCdrStream_deserializeWcharFast(struct ORXCdrStream *stream, ORXCdrWchar *value) ORX_NOEXCEPT
{
    ORXCdrWchar unit = 0;
    if (fits(stream, 4)) {
        unit = (ORXCdrWchar)getU32(stream);
    }
    if (value != nullptr) {
        *value = unit;
    }
    return unit;
}

// memoryCode tells only how wide the value is in memory: 2 bytes for the unsigned short code, 4
// for any other. The wire form is one 32-bit word either way.
int32_t ORXCdrStream_serializeCORBAWChar(struct ORXCdrStream *stream, const void *value,
                                         ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT
{
    uint32_t word;
    if (memoryCode == ORX_CDR_PRIMITIVE_TYPE_USHORT) {
        uint16_t unit;
        memcpy(&unit, value, 2);
        word = unit;
    } else {
        memcpy(&word, value, 4);
    }
    return writeLengthWord(stream, word) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeCORBAWChar(struct ORXCdrStream *stream, void *value,
                                           ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT
{
    uint32_t word;
    if (!readLengthWord(stream, &word)) {
        return 0;
    }
    if (memoryCode == ORX_CDR_PRIMITIVE_TYPE_USHORT) {
        // A 2-byte destination takes the low half of the word; a 4-byte one keeps all of it.
        const uint16_t unit = (uint16_t)word;
        memcpy(value, &unit, 2);
    } else {
        memcpy(value, &word, 4);
    }
    return 1;
}

// Has no way to report a lack of room: it simply writes nothing. Callers that need to know must
// check the room first, as the run helpers do before they come here through putElement.
void ORXCdrStream_serializeDoubleFast(struct ORXCdrStream *stream, const double *value) ORX_NOEXCEPT
{
    if (fits(stream, 8)) {
        storeValue(stream, stream->cursor, value, 8);
        stream->cursor += 8;
    }
}

// Without room the cursor stays put and the value becomes 0.0, so the output is set on both paths.
void ORXCdrStream_deserializeDoubleFast(struct ORXCdrStream *stream, double *value) ORX_NOEXCEPT
{
    if (fits(stream, 8)) {
        loadValue(stream, value, stream->cursor, 8);
        stream->cursor += 8;
    } else {
        *value = 0.0;
    }
}

// Counts units before the terminator, not bytes: the units 'A', 'B', 0 give 2 in either width.
// Only the unsigned long code selects 4-byte units. A null string counts as empty; any other must
// end in a zero unit, as nothing else stops the scan.
uint32_t ORXCdrType_getCORBAWstringLength(const void *string, ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT
{
    uint32_t n = 0;
    if (string == nullptr) {
        return 0;
    }
    if (memoryCode == ORX_CDR_PRIMITIVE_TYPE_ULONG) {
        const uint32_t *p = (const uint32_t *)string;
        while (p[n] != 0) {
            ++n;
        }
    } else {
        const uint16_t *p = (const uint16_t *)string;
        while (p[n] != 0) {
            ++n;
        }
    }
    return n;
}

/* ---- Arrays ---------------------------------------------------------------------- */

int32_t ORXCdrStream_serializePrimitiveArray(struct ORXCdrStream *stream, const void *source, uint32_t count,
                                             ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return writeRun(stream, source, count, code, true, 1) ? 1 : 0;
}

// For callers that have already aligned the cursor. Size and room are still checked.
int32_t ORXCdrStream_serializePrimitiveArrayFast(struct ORXCdrStream *stream, const void *source, uint32_t count,
                                                 ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return writeRun(stream, source, count, code, false, 1) ? 1 : 0;
}

namespace {

// Gathers elements that each sit behind their own pointer, so no block copy is possible. One
// alignment at the start is enough, because every wire size is a multiple of its alignment. On
// failure the elements already written stay in the stream, with the cursor after them.
bool writePointerRun(ORXCdrStream *s, const void *const *pointers, uint32_t count, ORXCdrPrimitiveType code,
                     uint32_t alignAbove)
{
    if (!validCode(code) || !alignFor(s, code, alignAbove)) {
        return false;
    }
    // A null pointer table is accepted only for an empty run.
    if (count > 0 && pointers == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Room is checked element by element, since no total is computed here; putElement relies
        // on this check.
        if (pointers[i] == nullptr || !fits(s, CODE_INFO[code].wireSize)) {
            return false;
        }
        putElement(s, (const unsigned char *)pointers[i], code);
    }
    return true;
}

// Scatters a run to separate destinations. Unlike writePointerRun it checks the room for the whole
// run first, so a run that is too long stores nothing; a null entry stops it midway, after earlier
// destinations were filled.
bool readPointerRun(ORXCdrStream *s, void *const *pointers, uint32_t count, ORXCdrPrimitiveType code,
                    uint32_t alignAbove)
{
    if (!validCode(code) || !alignFor(s, code, alignAbove)) {
        return false;
    }
    if (count > 0 && pointers == nullptr) {
        return false;
    }
    uint64_t bytes;
    if (!runBytes(code, count, &bytes) || !fits(s, bytes)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (pointers[i] == nullptr) {
            return false;
        }
        getElement(s, (unsigned char *)pointers[i], code);
    }
    return true;
}

/* Element i of a run at p on a stream, as a host value of wire size n. */
void loadWire(const ORXCdrStream *s, unsigned char *out, const char *p, size_t n) { loadValue(s, out, p, n); }

} // namespace

int32_t ORXCdrStream_serializePrimitivePointerArray(struct ORXCdrStream *stream, const void *const *pointers,
                                                    uint32_t count, ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return writePointerRun(stream, pointers, count, code, 1) ? 1 : 0;
}

int32_t ORXCdrStream_deserializePrimitiveArray(struct ORXCdrStream *stream, void *destination, uint32_t count,
                                               ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return readRun(stream, destination, count, code, true, 1) ? 1 : 0;
}

int32_t ORXCdrStream_deserializePrimitiveArrayFast(struct ORXCdrStream *stream, void *destination, uint32_t count,
                                                   ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return readRun(stream, destination, count, code, false, 1) ? 1 : 0;
}

int32_t ORXCdrStream_deserializePrimitivePointerArray(struct ORXCdrStream *stream, void *const *pointers,
                                                      uint32_t count, ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return readPointerRun(stream, pointers, count, code, 1) ? 1 : 0;
}

// Copies wire form to wire form without going through memory form, so wide characters stay 4 bytes
// wide and no separate case is needed for them.
int32_t ORXCdrStream_serializePrimitiveArrayFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *source,
                                                       uint32_t count, ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    uint64_t bytes;
    if (!validCode(code) || !runBytes(code, count, &bytes)) {
        return 0;
    }
    // Each stream aligns from its own position, so the two paddings may differ. Both room checks
    // pass before a byte is copied, but on failure either cursor may have moved over padding.
    if (!alignFor(source, code, 1) || !alignFor(stream, code, 1) || !fits(source, bytes) || !fits(stream, bytes)) {
        return 0;
    }
    const size_t n = CODE_INFO[code].wireSize;
    // What counts is whether the two streams agree, not whether either one swaps: two swapped
    // streams hold the same byte order and can be copied as a block.
    if (n == 1 || stream->needByteSwap == source->needByteSwap) {
        memmove(stream->cursor, source->cursor, (size_t)bytes);
    } else {
        for (uint64_t at = 0; at < bytes; at += n) {
            memmove(stream->cursor + at, source->cursor + at, n);
            // Reverses the element in place after the move, so bytes 01 02 03 04 end up as 04 03
            // 02 01. The source stays as it was unless the ranges overlap.
            reverseBytes((unsigned char *)stream->cursor + at, n);
        }
    }
    stream->cursor += bytes;
    source->cursor += bytes;
    return 1;
}

// Compares bits, not numbers: 0.0 and -0.0 differ, and two NaNs with the same bits are equal. A
// result of 0 covers both a difference and a failed check. The cursors may be aligned but do not
// advance over the elements.
int32_t ORXCdrStream_equalPrimitiveArrayFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *other,
                                                   uint32_t count, ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    // Comes before the code check and any alignment, so two empty runs are equal and neither
    // cursor moves.
    if (count == 0) {
        return 1;
    }
    uint64_t bytes;
    if (!validCode(code) || !runBytes(code, count, &bytes)) {
        return 0;
    }
    if (!alignFor(stream, code, 1) || !alignFor(other, code, 1) || !fits(stream, bytes) || !fits(other, bytes)) {
        return 0;
    }
    const size_t n = CODE_INFO[code].wireSize;
    if (n == 1 || stream->needByteSwap == other->needByteSwap) {
        return memcmp(stream->cursor, other->cursor, (size_t)bytes) == 0 ? 1 : 0;
    }
    // Sized for the largest wire size, the 16-byte long double.
    unsigned char a[16];
    unsigned char b[16];
    for (uint64_t at = 0; at < bytes; at += n) {
        // Both elements are brought to host order first; comparing the raw bytes of streams with
        // opposite orders would report equal values as different.
        loadWire(stream, a, stream->cursor + at, n);
        loadWire(other, b, other->cursor + at, n);
        if (memcmp(a, b, n) != 0) {
            return 0;
        }
    }
    return 1;
}

// Needs no byte swap, since an all-zero element reads the same in either order. A floating-point
// -0.0 does not count as zero because its sign bit is set. The cursor is aligned but stays at the
// start of the run.
int32_t ORXCdrStream_equalZeroPrimitiveArray(struct ORXCdrStream *stream, uint32_t count,
                                             ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    uint64_t bytes;
    if (!validCode(code) || !runBytes(code, count, &bytes) || !alignFor(stream, code, 1) || !fits(stream, bytes)) {
        return 0;
    }
    const unsigned char *p = (const unsigned char *)stream->cursor;
    for (uint64_t i = 0; i < bytes; ++i) {
        if (p[i] != 0) {
            return 0;
        }
    }
    return 1;
}

int32_t ORXCdrStream_skipPrimitiveArray(struct ORXCdrStream *stream, uint32_t count,
                                        ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return skipRun(stream, count, code, 1, nullptr) ? 1 : 0;
}

int32_t ORXCdrStream_skipPrimitiveArrayAndGetLength(struct ORXCdrStream *stream, uint32_t count,
                                                    ORXCdrPrimitiveType code, uint32_t *bytes) ORX_NOEXCEPT
{
    return skipRun(stream, count, code, 1, bytes) ? 1 : 0;
}

namespace {

// Writes CORBA wide characters, whose units take 2 or 4 bytes in memory but 4 on the wire. The
// unit width is decided once, before the loop.
bool writeCorbaWchars(ORXCdrStream *s, const void *source, uint32_t count, ORXCdrPrimitiveType memoryCode)
{
    // The limit keeps the wire size within 32 bits: 0x3FFFFFFF units make 0xFFFFFFFC bytes. The
    // room for the whole run is checked here, so the loop can store words without further checks.
    if (count >= 0x40000000u || !ORXCdrStream_align(s, 4) || !fits(s, (uint64_t)count * 4)) {
        return false;
    }
    const bool wide = isFourByteCode(memoryCode);
    const unsigned char *src = (const unsigned char *)source;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word;
        if (wide) {
            memcpy(&word, src + (size_t)i * 4, 4);
        } else {
            uint16_t unit;
            memcpy(&unit, src + (size_t)i * 2, 2);
            word = unit;
        }
        putU32(s, word);
    }
    return true;
}

// The inverse of writeCorbaWchars, with the same limit and room check before the first unit is
// stored. With 2-byte units the upper half of each wire word is lost.
bool readCorbaWchars(ORXCdrStream *s, void *destination, uint32_t count, ORXCdrPrimitiveType memoryCode)
{
    if (count >= 0x40000000u || !ORXCdrStream_align(s, 4) || !fits(s, (uint64_t)count * 4)) {
        return false;
    }
    const bool wide = isFourByteCode(memoryCode);
    unsigned char *dst = (unsigned char *)destination;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = getU32(s);
        if (wide) {
            memcpy(dst + (size_t)i * 4, &word, 4);
        } else {
            const uint16_t unit = (uint16_t)word;
            memcpy(dst + (size_t)i * 2, &unit, 2);
        }
    }
    return true;
}

} // namespace

int32_t ORXCdrStream_serializeCORBAWCharArray(struct ORXCdrStream *stream, const void *source, uint32_t count,
                                              ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT
{
    return writeCorbaWchars(stream, source, count, memoryCode) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeCORBAWCharArray(struct ORXCdrStream *stream, void *destination, uint32_t count,
                                                ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT
{
    return readCorbaWchars(stream, destination, count, memoryCode) ? 1 : 0;
}

/* ---- Sequences ----------------------------------------------------------------- */

int32_t ORXCdrStream_serializePrimitiveSequence(struct ORXCdrStream *stream, const void *source, uint32_t length,
                                                uint32_t maximum, ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return serializeSequenceChecked(stream, source, length, maximum, code, __func__) ? 1 : 0;
}

// Skips only the alignment of the length word. The elements still align, because 8-byte types may
// need padding after the length.
int32_t ORXCdrStream_serializePrimitiveSequenceFast(struct ORXCdrStream *stream, const void *source, uint32_t length,
                                                    uint32_t maximum, ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    if (length > maximum) {
        ORXCdrStream_logError(__func__, ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, (int)length, (int)maximum);
        return 0;
    }
    /* The caller has aligned; the room is still checked. */
    if (!validCode(code) || !fits(stream, 4)) {
        return 0;
    }
    putU32(stream, length);
    return (length == 0 || writeRun(stream, source, length, code, true, 4)) ? 1 : 0;
}

int32_t ORXCdrStream_serializePrimitivePointerSequence(struct ORXCdrStream *stream, const void *const *pointers,
                                                       uint32_t length, uint32_t maximum,
                                                       ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    if (length > maximum) {
        ORXCdrStream_logError(__func__, ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, (int)length, (int)maximum);
        return 0;
    }
    if (!validCode(code) || !writeLengthWord(stream, length)) {
        return 0;
    }
    // An empty sequence does not look at the pointer table, so it may be null.
    return (length == 0 || writePointerRun(stream, pointers, length, code, 4)) ? 1 : 0;
}

int32_t ORXCdrStream_deserializePrimitiveSequence(struct ORXCdrStream *stream, void *destination, uint32_t *lengthOut,
                                                  uint32_t maximum, ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    uint32_t length = 0;
    // The chain stops at the first failure, so an over-long length is rejected before destination
    // is written.
    bool ok = validCode(code) && readLengthWord(stream, &length) && length <= maximum &&
              (length == 0 || readRun(stream, destination, length, code, true, 4));
    // Reports a length only when the whole call succeeded; an over-long or truncated sequence
    // gives 0. The fast and pointer forms below instead report the length found on the wire.
    if (lengthOut != nullptr) {
        *lengthOut = ok ? length : 0;
    }
    return ok ? 1 : 0;
}

// Once the length word has been read, lengthOut holds it even if it exceeds maximum or the
// elements do not fit. The caller must look at the result before using it as an element count.
int32_t ORXCdrStream_deserializePrimitiveSequenceFast(struct ORXCdrStream *stream, void *destination,
                                                      uint32_t *lengthOut, uint32_t maximum,
                                                      ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    if (!validCode(code) || !fits(stream, 4)) {
        if (lengthOut != nullptr) {
            *lengthOut = 0;
        }
        return 0;
    }
    const uint32_t length = getU32(stream);
    if (lengthOut != nullptr) {
        *lengthOut = length;
    }
    return (length <= maximum && (length == 0 || readRun(stream, destination, length, code, true, 4))) ? 1 : 0;
}

// As in the fast form, lengthOut may hold a rejected length when the result is 0.
int32_t ORXCdrStream_deserializePrimitivePointerSequence(struct ORXCdrStream *stream, void *const *pointers,
                                                         uint32_t *lengthOut, uint32_t maximum,
                                                         ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    uint32_t length = 0;
    if (!validCode(code) || !readLengthWord(stream, &length)) {
        if (lengthOut != nullptr) {
            *lengthOut = 0;
        }
        return 0;
    }
    if (lengthOut != nullptr) {
        *lengthOut = length;
    }
    return (length <= maximum && (length == 0 || readPointerRun(stream, pointers, length, code, 4))) ? 1 : 0;
}

int32_t ORXCdrStream_serializePrimitiveSequenceFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *source,
                                                          uint32_t *lengthOut, uint32_t maximum,
                                                          ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    uint32_t length = 0;
    if (lengthOut != nullptr) {
        *lengthOut = 0;
    }
    if (!validCode(code) || !readLengthWord(source, &length)) {
        return 0;
    }
    if (lengthOut != nullptr) {
        *lengthOut = length;
    }
    // The bound is tested before the length goes out, so an over-long source sequence leaves the
    // target stream unwritten, although the source has already moved past its length word.
    if (length > maximum || !writeLengthWord(stream, length)) {
        return 0;
    }
    // The array copy aligns both streams itself. For types of up to 4 bytes that adds no padding
    // right after an aligned length word.
    return (length == 0 || ORXCdrStream_serializePrimitiveArrayFromStream(stream, source, length, code)) ? 1 : 0;
}

// A look-ahead comparison: both cursors return to where they started whatever the outcome, so the
// caller can still read or skip either sequence afterwards.
int32_t ORXCdrStream_equalPrimitiveSequenceFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *other,
                                                      uint32_t *lengthOut, uint32_t maximum,
                                                      ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    char *const start = stream->cursor;
    char *const otherStart = other->cursor;
    uint32_t length = 0;
    uint32_t otherLength = 0;
    int32_t equal = 0;
    // Read apart from the combined condition below so that lengthOut gets the first stream's
    // length even when the sequences turn out to differ.
    const bool readFirst = readLengthWord(stream, &length);
    if (lengthOut != nullptr) {
        *lengthOut = readFirst ? length : 0;
    }
    // Lengths must match before elements are compared; two empty sequences then reach the array
    // comparison with a count of 0 and are equal.
    if (readFirst && validCode(code) && readLengthWord(other, &otherLength) && length == otherLength &&
        length <= maximum) {
        equal = ORXCdrStream_equalPrimitiveArrayFromStream(stream, other, length, code);
    }
    stream->cursor = start;
    other->cursor = otherStart;
    return equal;
}

int32_t ORXCdrStream_skipPrimitiveSequence(struct ORXCdrStream *stream, uint32_t *lengthOut,
                                           ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return ORXCdrStream_skipPrimitiveSequenceAndGetLength(stream, lengthOut, code, nullptr);
}

// Takes no maximum: the length is bounded only by the bytes left in the window. lengthOut is set
// as soon as the length is read, bytes only on success. bytes leaves out the length word and
// padding, so three doubles report 24.
int32_t ORXCdrStream_skipPrimitiveSequenceAndGetLength(struct ORXCdrStream *stream, uint32_t *lengthOut,
                                                       ORXCdrPrimitiveType code, uint32_t *bytes) ORX_NOEXCEPT
{
    uint32_t length = 0;
    uint32_t skipped = 0;
    if (!validCode(code) || !readLengthWord(stream, &length)) {
        return 0;
    }
    if (lengthOut != nullptr) {
        *lengthOut = length;
    }
    if (length != 0 && !skipRun(stream, length, code, 4, &skipped)) {
        return 0;
    }
    if (bytes != nullptr) {
        *bytes = skipped;
    }
    return 1;
}

// Two units take 4 bytes for the length and 8 for the characters, whatever their width in memory.
int32_t ORXCdrStream_serializeCORBAWCharSequence(struct ORXCdrStream *stream, const void *source, uint32_t length,
                                                 uint32_t maximum, ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT
{
    if (length > maximum) {
        ORXCdrStream_logError(__func__, ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, (int)length, (int)maximum);
        return 0;
    }
    if (!writeLengthWord(stream, length)) {
        return 0;
    }
    return writeCorbaWchars(stream, source, length, memoryCode) ? 1 : 0;
}

int32_t ORXCdrStream_deserializeCORBAWCharSequence(struct ORXCdrStream *stream, void *destination, uint32_t *lengthOut,
                                                   uint32_t maximum, ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT
{
    uint32_t length = 0;
    if (!readLengthWord(stream, &length)) {
        if (lengthOut != nullptr) {
            *lengthOut = 0;
        }
        return 0;
    }
    if (lengthOut != nullptr) {
        *lengthOut = length;
    }
    // The bound is checked before any unit is stored, as the destination has room for only maximum
    // units. On a failure here lengthOut still holds the length from the wire.
    return (length <= maximum && readCorbaWchars(stream, destination, length, memoryCode)) ? 1 : 0;
}
