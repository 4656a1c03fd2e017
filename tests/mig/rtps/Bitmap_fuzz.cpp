/* Fuzz target: sequence-number and fragment-number sets from peer bytes.
 * Octet 0 picks the form and byte order; the rest is one set, then a second
 * one that the range operations combine with the first. Whatever parses
 * must write back to the same octets and keep its count within 256. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mig/rtps/Bitmap.h"
#include "support/Fuzz.h"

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
    return 0;
}
