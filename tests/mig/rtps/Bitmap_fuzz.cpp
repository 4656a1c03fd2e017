/* Fuzz target: sequence-number and fragment-number sets from peer bytes.
 * Octet 0 picks the form and byte order; the rest is one set, then a second
 * one that the range operations combine with the first, and a reliable
 * reader's receive window takes both. Whatever parses must write back to
 * the same octets and keep its count within 256. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commend/facade/ReceiveBitmap.h"
#include "mig/rtps/Bitmap.h"
#include "support/Fuzz.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

void check(const MIGRtpsBitmap &b)
{
    if (b.bitCount < 0 || b.bitCount > MIG_RTPS_BITMAP_BITS_MAX) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const bool fragment = (data[0] & 1) != 0;
    const int32_t swap = (data[0] >> 1) & 1;
    std::vector<char> bytes(data + 1, data + size);
    char *const start = bytes.data();
    char *cursor = start;
    const uint32_t available = static_cast<uint32_t>(bytes.size());
    MIGRtpsBitmap a{}, b{};
    const int32_t ok = fragment ? MIGRtpsFragmentBitmap_deserialize(&a, &cursor, available, swap)
                                : MIGRtpsBitmap_deserialize(&a, &cursor, available, swap);
    if (!ok) {
        if (cursor != start) std::abort();
        return 0;
    }
    check(a);
    const uint32_t used = static_cast<uint32_t>(cursor - start);
    if (used > available) std::abort();
    char out[MIG_RTPS_BITMAP_HEADER_SIZE + 4 * MIG_RTPS_BITMAP_WORDS_MAX];
    const uint32_t written = fragment ? MIGRtpsFragmentBitmap_serialize(&a, out, sizeof out, swap)
                                      : MIGRtpsBitmap_serialize(&a, out, sizeof out, swap);
    if (written != used || std::memcmp(out, start, used) != 0) std::abort();

    /* A second set from what follows, then every operation between them. */
    const int32_t second = MIGRtpsBitmap_deserialize(&b, &cursor, available - used, swap);
    if (!second) {
        b = a;
        b.base.low += 3;
    }
    check(b);
    MIGRtpsBitmap c = a;
    MIGRtpsBitmap_merge(&c, &b);
    check(c);
    MIGRtpsBitmap_combineFragments(&c, &b);
    check(c);
    VRAKSequenceNumber sn{};
    MIGRtpsBitmap_getFirstBit(&c, &sn, 1);
    MIGRtpsBitmap_getLastBit(&c, &sn, 0);
    (void)MIGRtpsBitmap_getZeroCount(&c, &b.base);
    (void)MIGRtpsBitmap_getSetBitCount(&c, 1);
    MIGRtpsBitmap_fill(&c, &b.base, &sn, 1);
    MIGRtpsBitmap_shift(&c, &b.base);
    check(c);
    MIGRtpsBitmap_truncateToZeroCount(&c, &a.base, static_cast<uint32_t>(b.bitCount));
    MIGRtpsBitmap_compressTrailingOnes(&c);
    check(c);
    MIGRtpsBitmap_invert(&c);
    MIGRtpsBitmap_truncate(&c, &b.base);
    MIGRtpsBitmap_copy(&c, &b, a.bitCount);
    check(c);
    (void)MIGRtpsBitmap_equals(&c, &b);

    /* A reliable reader's window fed from the peer's sets. */
    static VRAKFastBufferPool *pool = [] {
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        return VRAKFastBufferPool_newWithParams(4 * 16, 8, nullptr, nullptr, nullptr, nullptr, &property, nullptr, 0);
    }();
    COMMENDBitmap window{};
    if (pool == nullptr || !COMMENDBitmap_init(&window, 16, pool)) std::abort();
    COMMENDBitmap_reset(&window, &b.base, a.bitCount * 2);
    COMMENDBitmap_setBitsFromRtpsBitmap(&window, &a);
    COMMENDBitmap_shiftToSn(&window, &a.base);
    (void)COMMENDBitmap_countUnsetBits(&window, &b.base);
    COMMENDBitmap_getFirstUnsetSn(&window, &sn, nullptr);
    COMMENDBitmap_copyToRtpsBitmap(&window, &c, b.bitCount + 100);
    check(c);
    COMMENDBitmap_finalize(&window);
    return 0;
}
