/* Streams over byte vectors and byte-vector literals for the RTPS tests. */
#ifndef tests_mig_rtps_RtpsTestSupport_h
#define tests_mig_rtps_RtpsTestSupport_h

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "mig/rtps/Bitmap.h"
#include "xcdr/stream/Stream.h"

namespace rtpstest {

using Bytes = std::vector<uint8_t>;

/* A stream over bytes in the given order, every other field zero. */
struct StreamOver {
    // Owns the octets that stream points into. After a change that moves or resizes them, such as
    // bytes.resize, call reset before using the stream again.
    Bytes bytes;
    ORXCdrStream stream{};
    // The fill makes octets that a writer did not touch easy to recognise.
    StreamOver(size_t size, bool littleEndian, uint8_t fill = 0xEE) : bytes(size, fill) { reset(littleEndian); }
    StreamOver(Bytes b, bool littleEndian) : bytes(std::move(b)) { reset(littleEndian); }
    // Starts again at offset 0 and clears all stream settings, so a test sets options such as
    // zeroOnAlign afterwards.
    void reset(bool littleEndian)
    {
        std::memset(&stream, 0, sizeof(stream));
        stream.bufferStart = reinterpret_cast<char *>(bytes.data());
        // Alignment is counted from the first octet, so a cursor moved to 1 is padded to 4 for a
        // 32-bit value.
        stream.alignmentOrigin = stream.bufferStart;
        stream.cursor = stream.bufferStart;
        stream.length = static_cast<uint32_t>(bytes.size());
        stream.endianness = littleEndian ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        stream.nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
        stream.needByteSwap = littleEndian ? 0 : 1;
    }
    size_t offset() const { return static_cast<size_t>(stream.cursor - stream.bufferStart); }
    // Runs from the first octet to the cursor, including octets passed over by moving the cursor
    // by hand.
    Bytes written() const { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(offset())); }
};

inline void append32(Bytes &b, uint32_t v, bool littleEndian)
{
    // 0x01020304 becomes 04 03 02 01 in little-endian form, where the shifts go 0, 8, 16, 24, and
    // 01 02 03 04 in big-endian form, where they go down from 24.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(littleEndian ? v >> (8 * i) : v >> (24 - 8 * i)));
}
inline void append16(Bytes &b, uint16_t v, bool littleEndian)
{
    b.push_back(static_cast<uint8_t>(littleEndian ? v : v >> 8));
    b.push_back(static_cast<uint8_t>(littleEndian ? v >> 8 : v));
}
inline void appendSn(Bytes &b, int32_t high, uint32_t low, bool littleEndian)
{
    // The high half comes first in both orders; only the octets within each half change places.
    append32(b, static_cast<uint32_t>(high), littleEndian);
    append32(b, low, littleEndian);
}
inline void appendGuid(Bytes &b, uint32_t h, uint32_t a, uint32_t i, uint32_t o)
{
    // The four words are big-endian whatever the order of the surrounding message.
    append32(b, h, false);
    append32(b, a, false);
    append32(b, i, false);
    append32(b, o, false);
}

/* A bitmap from its base, its bit count and its leading words (the rest zero). */
inline MIGRtpsBitmap bitmap(VRAKSequenceNumber base, int32_t bitCount, std::initializer_list<uint32_t> words)
{
    MIGRtpsBitmap b{};
    b.base = base;
    b.bitCount = bitCount;
    size_t i = 0;
    for (uint32_t w : words) {
        // Words beyond the record's array are dropped. The bit count is taken as given and not
        // checked against the number of words.
        if (i == MIG_RTPS_BITMAP_WORDS_MAX) break;
        b.bits[i++] = w;
    }
    return b;
}

} // namespace rtpstest

#endif /* tests_mig_rtps_RtpsTestSupport_h */
