/* What the parameter value serializers of the builtin topic data share: the
 * bounds rule on the parameter's window, byte-order aware 16- and 32-bit
 * reads and writes, and the module's log shorthands. */
#ifndef disc_builtin_ParameterCodec_impl_h
#define disc_builtin_ParameterCodec_impl_h

#include <stdint.h>
#include <string.h>

#include "cdr/stream/Stream.h"
#include "disc/DiscLog.h"
#include "transport/common/Transport.h"
#include "xcdr/stream/Stream.h"

#define DISCBuiltin_logError(METHOD, TMPL, ...)                                                                        \
    DISCLog_msg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), ##__VA_ARGS__)
#define DISCBuiltin_logWarning(METHOD, TMPL, ...)                                                                      \
    DISCLog_msg(ORX_LOG_BIT_WARNING, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), ##__VA_ARGS__)
#define DISCBuiltin_logLocal(METHOD, TMPL, ...)                                                                        \
    DISCLog_msg(ORX_LOG_BIT_LOCAL, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), ##__VA_ARGS__)
#define DISCBuiltin_paramError(METHOD, TMPL, FORMAT, ...)                                                              \
    DISCLog_paramMsg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)
#define DISCBuiltin_paramWarning(METHOD, TMPL, FORMAT, ...)                                                            \
    DISCLog_paramMsg(ORX_LOG_BIT_WARNING, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* Lines about a received value that is refused: rate limited (DiscLog.h). */
#define DISCBuiltin_inputError(METHOD, TMPL, ...)                                                                      \
    DISCLog_malformedMsg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), ##__VA_ARGS__)
#define DISCBuiltin_inputWarning(METHOD, TMPL, ...)                                                                    \
    DISCLog_malformedMsg(ORX_LOG_BIT_WARNING, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), ##__VA_ARGS__)
#define DISCBuiltin_inputParamError(METHOD, TMPL, FORMAT, ...)                                                         \
    DISCLog_malformedParamMsg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)
#define DISCBuiltin_inputParamWarning(METHOD, TMPL, FORMAT, ...)                                                       \
    DISCLog_malformedParamMsg(ORX_LOG_BIT_WARNING, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), (FORMAT),            \
                              ##__VA_ARGS__)

namespace zeph::disc::detail {

/* A locator kind some transport of this system has: the class ids of the
 * builtin transports and the range from 0x01000000 up that vendor and user
 * transport plug-ins take. Received locators of any other kind are skipped:
 * nothing can be sent to them. */
static inline bool knownLocatorKind(int32_t kind)
{
    switch (kind) {
    case ZEPH_TRANSPORT_CLASSID_UDPv4:
    case ZEPH_TRANSPORT_CLASSID_UDPv6:
    case ZEPH_TRANSPORT_CLASSID_INTRA:
    case ZEPH_TRANSPORT_CLASSID_UDPv6_510:
    case ZEPH_TRANSPORT_CLASSID_TCPV4_LAN:
    case ZEPH_TRANSPORT_CLASSID_TCPV4_WAN:
    case ZEPH_TRANSPORT_CLASSID_TLSV4_LAN:
    case ZEPH_TRANSPORT_CLASSID_TLSV4_WAN:
    case ZEPH_TRANSPORT_CLASSID_PCIE:
    case ZEPH_TRANSPORT_CLASSID_ITP:
    case ZEPH_TRANSPORT_CLASSID_TRACE: return true;
    default: return kind >= ZEPH_TRANSPORT_CLASSID_SHMEM;
    }
}

/* Properties a participant may announce at all when its pools name no
 * ceiling. */
constexpr uint32_t kPropertyCountCeilingDefault = 256;

/* The property count above which an announcement is refused: the pools'
 * ceiling (0: the default), never below the count they keep. */
static inline uint32_t propertyCountCeiling(int32_t ceiling, int32_t kept)
{
    const uint32_t c = ceiling > 0 ? (uint32_t)ceiling : kPropertyCountCeilingDefault;
    return kept > 0 && (uint32_t)kept > c ? (uint32_t)kept : c;
}

/* Bytes from the cursor to the end of the window; negative when the cursor
 * has left it. */
static inline int64_t remaining(const ORXCdrStream *s)
{
    return (int64_t)(int32_t)s->length - (int64_t)(s->cursor - s->bufferStart);
}

static inline bool fits(const ORXCdrStream *s, uint64_t n)
{
    const int64_t left = remaining(s);
    return left >= 0 && n <= (uint64_t)left && (s->cursor - s->bufferStart) >= 0;
}

/* A cursor already on the boundary (the common case) needs no call; the
 * alignment is a power of two. */
static inline bool alignFits(ORXCdrStream *s, int32_t alignment, uint64_t n)
{
    const bool aligned = alignment > 0 && (alignment & (alignment - 1)) == 0 &&
                         ((uintptr_t)(s->cursor - s->alignmentOrigin) & (uintptr_t)(alignment - 1)) == 0;
    return (aligned || ORXCdrStream_align(s, alignment)) && fits(s, n);
}

static inline void swapIfNeeded(const ORXCdrStream *s, unsigned char *p, size_t n)
{
    if (!s->needByteSwap) {
        return;
    }
    if (n == 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        v = __builtin_bswap16(v);
        memcpy(p, &v, 2);
        return;
    }
    if (n == 4) {
        uint32_t v;
        memcpy(&v, p, 4);
        v = __builtin_bswap32(v);
        memcpy(p, &v, 4);
        return;
    }
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        const unsigned char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

/* Aligned writes and reads of one value; false when it does not fit. */
static inline bool write32(ORXCdrStream *s, uint32_t v)
{
    if (!alignFits(s, 4, 4)) {
        return false;
    }
    memcpy(s->cursor, &v, 4);
    swapIfNeeded(s, (unsigned char *)s->cursor, 4);
    s->cursor += 4;
    return true;
}

static inline bool read32(ORXCdrStream *s, uint32_t *v)
{
    if (!alignFits(s, 4, 4)) {
        return false;
    }
    unsigned char b[4];
    memcpy(b, s->cursor, 4);
    swapIfNeeded(s, b, 4);
    memcpy(v, b, 4);
    s->cursor += 4;
    return true;
}

static inline bool write16(ORXCdrStream *s, uint16_t v)
{
    if (!alignFits(s, 2, 2)) {
        return false;
    }
    memcpy(s->cursor, &v, 2);
    swapIfNeeded(s, (unsigned char *)s->cursor, 2);
    s->cursor += 2;
    return true;
}

static inline bool read16(ORXCdrStream *s, uint16_t *v)
{
    if (!alignFits(s, 2, 2)) {
        return false;
    }
    unsigned char b[2];
    memcpy(b, s->cursor, 2);
    swapIfNeeded(s, b, 2);
    memcpy(v, b, 2);
    s->cursor += 2;
    return true;
}

static inline bool writeOctet(ORXCdrStream *s, uint8_t v)
{
    if (!fits(s, 1)) {
        return false;
    }
    *s->cursor++ = (char)v;
    return true;
}

static inline bool readOctet(ORXCdrStream *s, uint8_t *v)
{
    if (!fits(s, 1)) {
        return false;
    }
    *v = (uint8_t)*s->cursor++;
    return true;
}

/* A CDR string at the cursor, viewed in place: *n bytes with its NUL (a
 * length word of 0 reads as "" of 1 byte), at most bound bytes (so a bound
 * of 0 takes no string, not even that empty one), inside the window and
 * ending in its NUL; with noInnerNul, free of NULs before its end. The
 * cursor moves behind it only when it is accepted. */
static inline bool viewString(ORXCdrStream *s, uint32_t bound, bool noInnerNul, const char **text, uint32_t *n)
{
    char *const start = s->cursor;
    uint32_t length = 0;
    if (!read32(s, &length) || length > bound || bound == 0 || !fits(s, length)) {
        s->cursor = start;
        return false;
    }
    if (length == 0) {
        *text = "";
        *n = 1;
        return true;
    }
    const char *t = s->cursor;
    if (t[length - 1] != '\0' || (noInnerNul && memchr(t, '\0', length - 1) != NULL)) {
        s->cursor = start;
        return false;
    }
    *text = t;
    *n = length;
    s->cursor += length;
    return true;
}

/* ---- Finding one parameter in a serialized list ------------------------------------ */

static inline uint32_t loadListWord(const unsigned char *p, bool le, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v |= (uint32_t)p[le ? i : n - 1 - i] << (8 * i);
    }
    return v;
}

/* The id a parameter-list reader's id word (a short id's low 14 bits with
 * its vendor-specific bit as bit 31 and its must-understand bit as bit 30,
 * or an extended parameter's 32-bit id) stands for: the must-understand bit
 * removed, a short id's vendor-specific bit back at 0x8000. */
static inline uint32_t listParameterId(uint32_t word)
{
    word &= ~UINT32_C(0x40000000);
    return (word & 0x3FFFFFFFu) <= 0x3FFFu ? (word & 0x3FFFu) | ((word >> 16) & 0x8000u) : word;
}

/* Where the parameter pid sits in a list of size bytes (the bytes after the
 * encapsulation header, in the byte order le names). Ids are taken as the
 * parameter-list reader takes them: the sentinel is 0x0001 with no flag
 * bits, plain or as the 32-bit id of an extended header; a short id 0x3F01
 * with any flag bits is an extended header whose 32-bit id and length take
 * the next eight bytes (and its short length, when longer, what lies past
 * them); the must-understand bit (0x4000, or bit 30 of an extended id)
 * takes no part, and the vendor-specific bit (0x8000, or bit 31) does.
 * Every header and value is checked against what remains, and a parameter
 * that does not start on a 4-byte boundary ends the list, as it fails the
 * reader. 1: found, *value and *length give its value; 0: the list ends
 * without it. */
static inline int findListParameter(const unsigned char *list, size_t size, bool le, uint32_t pid,
                                    const unsigned char **value, uint32_t *length)
{
    size_t at = 0;
    while (size - at >= 4 && (at & 3u) == 0) {
        const uint32_t shortId = loadListWord(list + at, le, 2);
        uint32_t n = loadListWord(list + at + 2, le, 2);
        at += 4;
        if (shortId == 0x0001u) {
            return 0;
        }
        uint32_t word = (shortId & 0x3FFFu) | ((shortId & 0xC000u) << 16);
        if ((shortId & 0x3FFFu) == 0x3F01u) {
            const uint32_t headerBytes = n > 8u ? n : 8u;
            if (size - at < headerBytes) {
                return 0;
            }
            word = loadListWord(list + at, le, 4);
            const uint32_t extendedLength = loadListWord(list + at + 4, le, 4);
            at += headerBytes;
            n = extendedLength;
            if (word == 0x0001u) {
                return 0;
            }
        }
        if (size - at < n || (int32_t)n < 0) {
            return 0;
        }
        if (listParameterId(word) == pid) {
            *value = list + at;
            *length = n;
            return 1;
        }
        at += n;
    }
    return 0;
}

} // namespace zeph::disc::detail

#endif /* disc_builtin_ParameterCodec_impl_h */
