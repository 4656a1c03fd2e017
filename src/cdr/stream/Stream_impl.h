/* What the CDR stream files share: the CDR bounds rule, byte-order aware
 * loads and stores, and the log gate of the CDR module.
 *
 * Every helper works on a caller-owned stream; none allocates. Offsets are
 * computed as 64-bit pointer differences so that no bounds arithmetic can
 * wrap; the comparisons then follow the CDR rule (signed 32-bit window).
 */
#ifndef cdr_stream_Stream_impl_h
#define cdr_stream_Stream_impl_h

#include <stdint.h>
#include <string.h>

#include "cdr/stream/Stream.h"
#include "log/common/Log.h"
#include "osapi/utility/RateLimiter.h"
#include "xcdr/stream/Stream.h"

#define ORXCdrStream_logError(METHOD, TMPL, ...)                                                                       \
    ORXLog_msg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_ERROR, ORX_CDR_SUBMODULE_MASK_STREAM, NULL, (METHOD),        \
               (TMPL), ##__VA_ARGS__)
#define ORXCdrStream_logWarning(METHOD, TMPL, ...)                                                                     \
    ORXLog_msg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_WARNING, ORX_CDR_SUBMODULE_MASK_STREAM, NULL, (METHOD),      \
               (TMPL), ##__VA_ARGS__)

/* Lines about a received sample that cannot be read: one per sample would
 * let a peer flood the log, so they share the malformed-input limiter. */
#define ORXCdrStream_logMalformed(LEVEL, METHOD, TMPL, ...)                                                            \
    ORXLog_malformedInputMsg(ORXCdrLog, ORX_LOG_MODULE_CDR, (LEVEL), ORX_CDR_SUBMODULE_MASK_STREAM, NULL, (METHOD),    \
                             (TMPL), ##__VA_ARGS__)

namespace zeph::cdr::detail {

/* cursor - bufferStart. */
static inline int64_t offset(const ORXCdrStream *s) { return (int64_t)(s->cursor - s->bufferStart); }

/* The window length as the CDR operations see it: signed 32-bit, so a window
 * of 2 GiB or more holds nothing. */
static inline int64_t windowLength(const ORXCdrStream *s) { return (int64_t)(int32_t)s->length; }

/* Bytes from the cursor to the end of the window (negative when the cursor
 * lies outside it). */
static inline int64_t remaining(const ORXCdrStream *s) { return windowLength(s) - offset(s); }

/* The CDR bounds rule: n more bytes fit when length >= n and the cursor
 * offset is at most length - n. A cursor before bufferStart never fits:
 * reading there would leave the window. */
static inline bool fits(const ORXCdrStream *s, uint64_t n)
{
    const int64_t off = offset(s);
    const int64_t len = windowLength(s);
    return off >= 0 && len >= 0 && n <= (uint64_t)len && off <= len - (int64_t)n;
}

static inline void reverseBytes(unsigned char *p, size_t n)
{
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        const unsigned char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

/* Stores n bytes of a host value at dst in the stream's byte order. */
static inline void storeValue(const ORXCdrStream *s, void *dst, const void *src, size_t n)
{
    memcpy(dst, src, n);
    if (s->needByteSwap && n > 1) {
        reverseBytes((unsigned char *)dst, n);
    }
}

static inline void loadValue(const ORXCdrStream *s, void *dst, const void *src, size_t n)
{
    memcpy(dst, src, n);
    if (s->needByteSwap && n > 1) {
        reverseBytes((unsigned char *)dst, n);
    }
}

/* Unchecked writes and reads at the cursor; the caller has checked room. */
static inline void putU16(ORXCdrStream *s, uint16_t v)
{
    storeValue(s, s->cursor, &v, 2);
    s->cursor += 2;
}
static inline void putU32(ORXCdrStream *s, uint32_t v)
{
    storeValue(s, s->cursor, &v, 4);
    s->cursor += 4;
}
static inline uint16_t getU16(ORXCdrStream *s)
{
    uint16_t v;
    loadValue(s, &v, s->cursor, 2);
    s->cursor += 2;
    return v;
}
static inline uint32_t getU32(ORXCdrStream *s)
{
    uint32_t v;
    loadValue(s, &v, s->cursor, 4);
    s->cursor += 4;
    return v;
}

static inline uint16_t loadBigEndian16(const char *p)
{
    const unsigned char *u = (const unsigned char *)p;
    return (uint16_t)((u[0] << 8) | u[1]);
}

static inline uint32_t loadBigEndian32(const char *p)
{
    const unsigned char *u = (const unsigned char *)p;
    return ((uint32_t)u[0] << 24) | ((uint32_t)u[1] << 16) | ((uint32_t)u[2] << 8) | u[3];
}

static inline void storeBigEndian16(char *p, uint16_t v)
{
    p[0] = (char)(v >> 8);
    p[1] = (char)(v & 0xFF);
}

/* Aligns to 4 and reads a 32-bit word (a length or a count). */
static inline bool readLengthWord(ORXCdrStream *s, uint32_t *value)
{
    if (!ORXCdrStream_align(s, 4) || !fits(s, 4)) {
        return false;
    }
    *value = getU32(s);
    return true;
}

/* Aligns to 4 and writes a 32-bit word. */
static inline bool writeLengthWord(ORXCdrStream *s, uint32_t value)
{
    if (!ORXCdrStream_align(s, 4) || !fits(s, 4)) {
        return false;
    }
    putU32(s, value);
    return true;
}

} // namespace zeph::cdr::detail

#endif /* cdr_stream_Stream_impl_h */
