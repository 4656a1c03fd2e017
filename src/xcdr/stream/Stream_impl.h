/* What the stream operations of this module share: byte-order reads and
 * writes at the cursor and alignment with an explicit zero-fill choice.
 *
 * Every helper here assumes its caller has already checked that the bytes
 * fit (ORXCdrStream_xcdrFits); they never check bounds themselves.
 */
#ifndef xcdr_stream_Stream_impl_h
#define xcdr_stream_Stream_impl_h

#include <stdint.h>
#include <string.h>

#include "xcdr/stream/Stream.h"

namespace zeph::xcdr::detail {

inline uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t swap64(uint64_t v) { return __builtin_bswap64(v); }

/* Values in the data's byte order (the host is little-endian). */
inline void putU16(ORXCdrStream *s, uint16_t v)
{
    if (s->needByteSwap) v = swap16(v);
    memcpy(s->cursor, &v, 2);
    s->cursor += 2;
}
inline void putU32(ORXCdrStream *s, uint32_t v)
{
    if (s->needByteSwap) v = swap32(v);
    memcpy(s->cursor, &v, 4);
    s->cursor += 4;
}
inline uint16_t getU16(ORXCdrStream *s)
{
    uint16_t v;
    memcpy(&v, s->cursor, 2);
    s->cursor += 2;
    return s->needByteSwap ? swap16(v) : v;
}
inline uint32_t getU32(ORXCdrStream *s)
{
    uint32_t v;
    memcpy(&v, s->cursor, 4);
    s->cursor += 4;
    return s->needByteSwap ? swap32(v) : v;
}
/* A 32-bit value at an arbitrary position (patching a length placeholder). */
inline void storeU32At(const ORXCdrStream *s, char *at, uint32_t v)
{
    if (s->needByteSwap) v = swap32(v);
    memcpy(at, &v, 4);
}
inline void storeU16At(const ORXCdrStream *s, char *at, uint16_t v)
{
    if (s->needByteSwap) v = swap16(v);
    memcpy(at, &v, 2);
}

/* Big-endian 16-bit values (the encapsulation header). */
inline void storeBE16(char *at, uint16_t v)
{
    at[0] = (char)(v >> 8);
    at[1] = (char)(v & 0xFF);
}
inline uint16_t loadBE16(const char *at)
{
    return (uint16_t)(((uint16_t)(uint8_t)at[0] << 8) | (uint16_t)(uint8_t)at[1]);
}

/* Cursor offset from bufferStart, as the bounds rule takes it. */
inline uint32_t cursorOffset(const ORXCdrStream *s) { return (uint32_t)(uintptr_t)(s->cursor - s->bufferStart); }

/* The bounds rule for a byte count that may exceed 32 bits (a product of
 * element size and count): never fits when it does. */
inline bool fits64(const ORXCdrStream *s, uint64_t n)
{
    return n <= s->length && cursorOffset(s) <= s->length - (uint32_t)n;
}

/* Padding that aligning the cursor to alignment (counted from
 * alignmentOrigin) needs; 0 for alignments 0 and 1. */
inline uint32_t paddingFor(const ORXCdrStream *s, uint32_t alignment)
{
    if (alignment <= 1) return 0;
    const uint64_t offset = (uint32_t)(uintptr_t)(s->cursor - s->alignmentOrigin);
    return (uint32_t)((offset + alignment - 1) / alignment * alignment - offset);
}

/* Aligns and checks that n more bytes follow, as one test: on failure the
 * cursor has not moved and no padding was written. Padding is zeroed when
 * zeroOnAlign is set. */
inline bool alignAndReserve(ORXCdrStream *s, uint32_t alignment, uint64_t n)
{
    const uint32_t padding = paddingFor(s, alignment);
    if (!fits64(s, (uint64_t)padding + n)) return false;
    if (padding != 0) {
        if (s->zeroOnAlign) memset(s->cursor, 0, padding);
        s->cursor += padding;
    }
    return true;
}

/* XCDR alignment (see ORXXCdrStream_align) with the zero-fill choice given
 * explicitly instead of read from the stream. */
uint8_t alignWithZeroFill(ORXCdrStream *s, uint32_t alignment, bool zeroFill) noexcept;

/* Narrows the stream to [cursor, cursor + length) after saving the outer
 * window. The caller has checked that length bytes fit. */
inline void narrowToCursor(ORXCdrStream *s, ORXCdrStreamWindow *window, uint32_t length)
{
    window->bufferStart = s->bufferStart;
    window->alignmentOrigin = s->alignmentOrigin;
    window->length = s->length;
    s->bufferStart = s->cursor;
    s->alignmentOrigin = s->cursor;
    s->length = length;
}

} // namespace zeph::xcdr::detail

#endif /* xcdr_stream_Stream_impl_h */
