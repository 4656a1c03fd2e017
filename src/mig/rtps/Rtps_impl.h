/* What the files of the RTPS wire module share: bounds-checked reads and
 * writes at a stream cursor, and plain octet loads of peer bytes.
 *
 * The stream helpers follow the stream's bounds rule (ORXCdrStream_xcdrFits):
 * a caller asks `fits` (or `alignFits`) first, and only then moves the
 * cursor, so a failed call leaves the stream where it was. */
#ifndef mig_rtps_Rtps_impl_h
#define mig_rtps_Rtps_impl_h

#include <stdint.h>
#include <string.h>

#include "mig/rtps/Rtps.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "xcdr/stream/Stream.h"

namespace zeph::mig::detail {

inline uint32_t load32(const char *at)
{
    uint32_t v;
    memcpy(&v, at, 4);
    return v;
}
inline uint16_t load16(const char *at)
{
    uint16_t v;
    memcpy(&v, at, 2);
    return v;
}
inline uint32_t loadBE32(const char *at) { return __builtin_bswap32(load32(at)); }
inline uint16_t loadBE16(const char *at) { return __builtin_bswap16(load16(at)); }
inline uint32_t loadOrder32(const char *at, bool littleEndian) { return littleEndian ? load32(at) : loadBE32(at); }
inline uint16_t loadOrder16(const char *at, bool littleEndian) { return littleEndian ? load16(at) : loadBE16(at); }
inline void storeBE32(char *at, uint32_t v)
{
    v = __builtin_bswap32(v);
    memcpy(at, &v, 4);
}
inline void storeLE32(char *at, uint32_t v) { memcpy(at, &v, 4); }
inline void storeLE16(char *at, uint16_t v) { memcpy(at, &v, 2); }

/* Octets from the cursor to the end of the stream's window; 0 for a cursor
 * outside it. */
inline uint32_t remaining(const ORXCdrStream *s)
{
    const uint32_t offset = (uint32_t)(uintptr_t)(s->cursor - s->bufferStart);
    return offset <= s->length ? s->length - offset : 0;
}
inline bool fits(const ORXCdrStream *s, uint32_t n) { return ORXCdrStream_xcdrFits(s, n) != 0; }

/* Padding that aligning the cursor to 4 needs, counted from the origin. */
inline uint32_t padding4(const ORXCdrStream *s)
{
    const uint32_t offset = (uint32_t)(uintptr_t)(s->cursor - s->alignmentOrigin);
    return (4u - (offset & 3u)) & 3u;
}
/* Aligns to 4 when the padding and n more octets fit; false (cursor kept)
 * otherwise. Padding is zeroed when the stream asks for it. */
inline bool alignFits(ORXCdrStream *s, uint32_t n)
{
    const uint32_t pad = padding4(s);
    if (!fits(s, pad + n)) return false;
    if (pad != 0 && s->zeroOnAlign) memset(s->cursor, 0, pad);
    s->cursor += pad;
    return true;
}

/* Stream order. */
inline void put32(ORXCdrStream *s, uint32_t v)
{
    if (s->needByteSwap) v = __builtin_bswap32(v);
    memcpy(s->cursor, &v, 4);
    s->cursor += 4;
}
inline uint32_t get32(ORXCdrStream *s)
{
    uint32_t v = load32(s->cursor);
    s->cursor += 4;
    return s->needByteSwap ? __builtin_bswap32(v) : v;
}
inline uint16_t get16(ORXCdrStream *s)
{
    uint16_t v = load16(s->cursor);
    s->cursor += 2;
    return s->needByteSwap ? __builtin_bswap16(v) : v;
}
/* Big-endian whatever the stream's order. */
inline void putBE32(ORXCdrStream *s, uint32_t v)
{
    storeBE32(s->cursor, v);
    s->cursor += 4;
}
inline uint32_t getBE32(ORXCdrStream *s)
{
    const uint32_t v = loadBE32(s->cursor);
    s->cursor += 4;
    return v;
}

/* A sequence number as two halves in stream order; the caller checked 8. */
inline void getSn(ORXCdrStream *s, VRAKSequenceNumber *sn)
{
    sn->high = (int32_t)get32(s);
    sn->low = get32(s);
}

/* Signed 64-bit view of a sequence number (orders as the numbers do). */
inline int64_t snToInt64(const VRAKSequenceNumber &sn) { return (int64_t)VRAKSequenceNumber_toBits(&sn); }
/* a + delta with carry (wrapping on overflow of the 64-bit value). */
inline VRAKSequenceNumber snAdd(const VRAKSequenceNumber &a, int64_t delta)
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&a) + (uint64_t)delta);
}
inline int snCompare(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    return VRAKSequenceNumber_compareValues(&a, &b);
}

/* A GUID of four big-endian words. */
inline void loadGuidBE(MIGRtpsGuid *guid, const char *at)
{
    guid->hostId = loadBE32(at);
    guid->appId = loadBE32(at + 4);
    guid->instanceId = loadBE32(at + 8);
    guid->objectId = loadBE32(at + 12);
}
inline bool guidEqual(const MIGRtpsGuid &a, const MIGRtpsGuid &b)
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId && a.objectId == b.objectId;
}

/* A stream over [start, start + length) in the given byte order, every
 * other field zero. */
inline void initReadStream(ORXCdrStream *s, char *start, uint32_t length, bool littleEndian)
{
    memset(s, 0, sizeof(*s));
    s->bufferStart = start;
    s->alignmentOrigin = start;
    s->cursor = start;
    s->length = length;
    s->endianness = littleEndian ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    s->nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
    s->needByteSwap = ORXCdrStream_needByteSwapFor(s->endianness, s->nativeEndianness);
}

} // namespace zeph::mig::detail

#endif /* mig_rtps_Rtps_impl_h */
