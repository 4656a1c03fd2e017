/* Sequence-number and fragment-number sets. No state beyond the caller's
 * record; indexes are computed in 64 bits from the record's base, so no
 * sequence number, however far from the base, wraps into the window. */
#include "mig/rtps/Bitmap.h"

#include <string.h>

#include "mig/MigLog.h"
#include "mig/rtps/Rtps.h"
#include "mig/rtps/Rtps_impl.h"

using namespace zeph::mig::detail;

namespace {

/* bitCount clamped to 0..256. */
inline uint32_t validBits(const MIGRtpsBitmap *b)
{
    if (b->bitCount <= 0) return 0;
    return b->bitCount > MIG_RTPS_BITMAP_BITS_MAX ? MIG_RTPS_BITMAP_BITS_MAX : (uint32_t)b->bitCount;
}
// Rounds up to whole words: 0 bits need 0 words, 1 to 32 need one, 33 need two. Since the counts
// passed in are at most 256, the result never exceeds the eight words of the record.
inline uint32_t wordsFor(uint32_t bits) { return (bits + 31u) / 32u; }
// Index 35, for example, lies in word 1 under the mask 0x80000000 >> 3, which is 0x10000000.
// Neither this nor putBit checks the index, so callers must first bring it below 256.
inline bool bitAt(const MIGRtpsBitmap *b, uint32_t i) { return (b->bits[i >> 5] & (0x80000000u >> (i & 31u))) != 0; }
inline void putBit(MIGRtpsBitmap *b, uint32_t i, bool value)
{
    const uint32_t mask = 0x80000000u >> (i & 31u);
    if (value)
        b->bits[i >> 5] |= mask;
    else
        b->bits[i >> 5] &= ~mask;
}
/* Mask of the first n bits (MSB first) of a word, n in 0..32. */
inline uint32_t leadingMask(uint32_t n) { return n == 0 ? 0u : (n >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> n)); }

/* The index of sn relative to base when sn >= base (exact, unsigned). */
inline bool indexOf(const MIGRtpsBitmap *b, const VRAKSequenceNumber &sn, uint64_t *index)
{
    // The comparison has to come before the subtraction: the difference is unsigned, so a number
    // before the base would otherwise turn into a huge index. There is no upper limit here; each
    // caller compares the index with the valid bits itself.
    if (snCompare(sn, b->base) < 0) return false;
    *index = (uint64_t)snToInt64(sn) - (uint64_t)snToInt64(b->base);
    return true;
}

/* Valid bits only: invalid bits cleared, so word operations may use them. */
inline void clearInvalid(MIGRtpsBitmap *b)
{
    const uint32_t n = validBits(b);
    for (uint32_t w = 0; w < MIG_RTPS_BITMAP_WORDS_MAX; ++w) {
        const uint32_t start = w * 32u;
        // The n <= start test keeps n - start from wrapping. With n = 40, word 0 keeps all its
        // bits, word 1 keeps its top 8 and words 2 to 7 become 0.
        b->bits[w] &= n <= start ? 0u : leadingMask(n - start);
    }
}

/* Range arithmetic in 128 bits: a base near the largest sequence number
 * plus a count must not overflow. */
typedef __int128 Wide;
/* The last number of a set (base + count - 1). */
inline Wide lastOf(const MIGRtpsBitmap *b) { return (Wide)snToInt64(b->base) + (Wide)validBits(b) - 1; }

} // namespace

int32_t MIGRtpsBitmap_setBit(struct MIGRtpsBitmap *bitmap, const struct VRAKSequenceNumber *sn,
                             int32_t value) ORX_NOEXCEPT
{
    uint64_t i;
    // The 64-bit index is compared before it is narrowed, so a number more than 2^32 past the base
    // is refused instead of landing on a low bit.
    if (!indexOf(bitmap, *sn, &i) || i >= validBits(bitmap)) return 0;
    putBit(bitmap, (uint32_t)i, value != 0);
    return 1;
}

int32_t MIGRtpsBitmap_getBit(const struct MIGRtpsBitmap *bitmap, int32_t *valueOut,
                             const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    uint64_t i;
    // On failure *valueOut is left as it was, so the caller must look at the return value first.
    if (!indexOf(bitmap, *sn, &i) || i >= validBits(bitmap)) return 0;
    *valueOut = bitAt(bitmap, (uint32_t)i) ? 1 : 0;
    return 1;
}

int32_t MIGRtpsBitmap_getFirstBit(const struct MIGRtpsBitmap *bitmap, struct VRAKSequenceNumber *snOut,
                                  int32_t value) ORX_NOEXCEPT
{
    const uint32_t n = validBits(bitmap);
    for (uint32_t w = 0; w < wordsFor(n); ++w) {
        // A search for a clear bit is turned into a search for a set one by inverting the word.
        // The mask must follow the inversion, or invalid bits that were 0 would show up as
        // matches.
        uint32_t word = value ? bitmap->bits[w] : ~bitmap->bits[w];
        word &= leadingMask(n - w * 32u);
        // Also guards __builtin_clz, whose result is undefined for 0. Because bit 0 is the most
        // significant, the count of leading zeros is directly the index within the word.
        if (word != 0) {
            *snOut = snAdd(bitmap->base, (int64_t)(w * 32u + (uint32_t)__builtin_clz(word)));
            return 1;
        }
    }
    *snOut = snAdd(bitmap->base, (int64_t)n);
    return 0;
}

int32_t MIGRtpsBitmap_getLastBit(const struct MIGRtpsBitmap *bitmap, struct VRAKSequenceNumber *snOut,
                                 int32_t value) ORX_NOEXCEPT
{
    const uint32_t n = validBits(bitmap);
    // Tests w before decrementing it, so the unsigned counter runs from the last used word down to
    // 0 and an empty set skips the loop.
    for (uint32_t w = wordsFor(n); w-- > 0;) {
        uint32_t word = value ? bitmap->bits[w] : ~bitmap->bits[w];
        word &= leadingMask(n - w * 32u);
        // __builtin_ctz is undefined for 0 as well. It counts from the least significant end, so
        // 31 minus its result is the index: a word of 0x00000100 has 8 trailing zeros and gives
        // index 23.
        if (word != 0) {
            *snOut = snAdd(bitmap->base, (int64_t)(w * 32u + 31u - (uint32_t)__builtin_ctz(word)));
            return 1;
        }
    }
    *snOut = snAdd(bitmap->base, -1);
    return 0;
}

int32_t MIGRtpsBitmap_getSetBitCount(const struct MIGRtpsBitmap *bitmap, int32_t value) ORX_NOEXCEPT
{
    if (bitmap->bitCount <= 0 || bitmap->bitCount > 0x7FFFFFE0) return 0;
    const uint32_t n = validBits(bitmap);
    int32_t count = 0;
    for (uint32_t w = 0; w < wordsFor(n); ++w) {
        count += __builtin_popcount(bitmap->bits[w] & leadingMask(n - w * 32u));
    }
    // Clear bits are what remains of the valid bits, so bits beyond the count are never taken for
    // zeros.
    return value ? count : (int32_t)n - count;
}

uint32_t MIGRtpsBitmap_getZeroCount(const struct MIGRtpsBitmap *bitmap,
                                    const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    uint64_t i;
    if (!indexOf(bitmap, *sn, &i)) return 0;
    if (i >= validBits(bitmap)) return 0xFFFFFFFFu;
    // The bit of sn itself is included, hence the + 1. With bits 0 1 0 and sn = base + 2, upTo is
    // 3, one bit is set and the result is 2.
    const uint32_t upTo = (uint32_t)i + 1u;
    uint32_t ones = 0;
    for (uint32_t w = 0; w < wordsFor(upTo); ++w) {
        ones += (uint32_t)__builtin_popcount(bitmap->bits[w] & leadingMask(upTo - w * 32u));
    }
    return upTo - ones;
}

int32_t MIGRtpsBitmap_fill(struct MIGRtpsBitmap *bitmap, const struct VRAKSequenceNumber *first,
                           const struct VRAKSequenceNumber *last, int32_t value) ORX_NOEXCEPT
{
    if (snCompare(*last, *first) < 0) return 0;
    const Wide base = snToInt64(bitmap->base);
    const Wide end = lastOf(bitmap);
    Wide from = snToInt64(*first);
    Wide to = snToInt64(*last);
    // Clipping to the set's own range keeps s - base within 0 to 255, which the narrowing in the
    // loop relies on. A range wholly outside the set, or an empty set (end is base - 1), leaves
    // from above to: nothing changes and the result is still 1.
    if (from < base) from = base;
    if (to > end) to = end;
    for (Wide s = from; s <= to; ++s) putBit(bitmap, (uint32_t)(s - base), value != 0);
    return 1;
}

void MIGRtpsBitmap_copy(struct MIGRtpsBitmap *destination, const struct MIGRtpsBitmap *source,
                        int32_t bitCount) ORX_NOEXCEPT
{
    const uint32_t sourceBits = validBits(source);
    // The masked words are collected here before the destination is written, so source and
    // destination may be the same record.
    uint32_t sourceWords[MIG_RTPS_BITMAP_WORDS_MAX];
    for (uint32_t w = 0; w < MIG_RTPS_BITMAP_WORDS_MAX; ++w) {
        const uint32_t start = w * 32u;
        sourceWords[w] = sourceBits <= start ? 0u : source->bits[w] & leadingMask(sourceBits - start);
    }
    destination->base = source->base;
    // The new count comes from the caller, not from the source. If it is larger than the source's,
    // the added bits read as 0; if smaller, the surplus bits stay in the words but are no longer
    // valid.
    destination->bitCount =
        bitCount < 0 ? 0 : (bitCount > MIG_RTPS_BITMAP_BITS_MAX ? MIG_RTPS_BITMAP_BITS_MAX : bitCount);
    memcpy(destination->bits, sourceWords, sizeof(sourceWords));
}

int32_t MIGRtpsBitmap_equals(const struct MIGRtpsBitmap *a, const struct MIGRtpsBitmap *b) ORX_NOEXCEPT
{
    if (snCompare(a->base, b->base) != 0 || a->bitCount != b->bitCount) return 0;
    const uint32_t n = validBits(a);
    for (uint32_t w = 0; w < wordsFor(n); ++w) {
        // Masking makes two sets equal even when the unused bits of their last words differ.
        const uint32_t mask = leadingMask(n - w * 32u);
        if ((a->bits[w] & mask) != (b->bits[w] & mask)) return 0;
    }
    return 1;
}

void MIGRtpsBitmap_invert(struct MIGRtpsBitmap *bitmap) ORX_NOEXCEPT
{
    if (bitmap->bitCount <= 0 || bitmap->bitCount > 0x7FFFFFE0) return;
    const uint32_t bits = validBits(bitmap);
    // Whole words are flipped first and the tail is cleared afterwards. With 40 bits, word 1 then
    // keeps only its top 8; with 256 there is no partial word, and the remainder test below also
    // prevents an access to bits[8].
    for (uint32_t w = 0; w < wordsFor(bits); ++w) bitmap->bits[w] = ~bitmap->bits[w];
    /* Only the bits within the count flip: the rest of the last word stays
     * clear, as the wire wants it. */
    if (bits % 32u != 0) bitmap->bits[bits / 32u] &= ~(0xFFFFFFFFu >> (bits % 32u));
}

void MIGRtpsBitmap_truncate(struct MIGRtpsBitmap *bitmap, const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    uint64_t i;
    if (!indexOf(bitmap, *sn, &i)) {
        // A cut before the base leaves nothing. Otherwise sn becomes the last number kept: base
        // 10, 8 bits and sn 12 give a count of 3, for 10 to 12. A cut at or past the end changes
        // nothing, so the set never grows.
        bitmap->bitCount = 0;
    } else if (i < validBits(bitmap)) {
        bitmap->bitCount = (int32_t)i + 1;
    }
}

void MIGRtpsBitmap_truncateToZeroCount(struct MIGRtpsBitmap *bitmap, const struct VRAKSequenceNumber *sn,
                                       uint32_t zeroCount) ORX_NOEXCEPT
{
    uint64_t i = 0;
    // A number before the base starts the count at bit 0. Clear bits that lie before the start do
    // not count towards zeroCount.
    if (!indexOf(bitmap, *sn, &i)) i = 0;
    const uint32_t n = validBits(bitmap);
    if (i >= n) return;
    const uint32_t start = (uint32_t)i;
    if (zeroCount == 0) {
        // With no zeros allowed the set ends just before sn, so the bit of sn is dropped too, even
        // if it is set.
        bitmap->bitCount = (int32_t)start;
        return;
    }
    // The remaining bits cannot hold more zeros than there are bits, and if they hold exactly that
    // many the last one is the final bit, so no cut is needed.
    if (zeroCount >= n - start) return;
    uint32_t seen = 0;
    for (uint32_t k = start; k < n; ++k) {
        // The set is cut right after the wanted zero. With bits 0 1 0 0, sn at the base and
        // zeroCount 2, the second zero is at index 2 and the count becomes 3.
        if (!bitAt(bitmap, k) && ++seen == zeroCount) {
            bitmap->bitCount = (int32_t)k + 1;
            return;
        }
    }
}

int32_t MIGRtpsBitmap_shift(struct MIGRtpsBitmap *bitmap, const struct VRAKSequenceNumber *newBase) ORX_NOEXCEPT
{
    const int c = snCompare(*newBase, bitmap->base);
    if (c < 0) return 0;
    if (c == 0) return 1;
    // The distance must be taken before the base is replaced on the next line.
    const uint32_t d = MIGRtpsSequenceNumber_getDistance(newBase, &bitmap->base);
    bitmap->base = *newBase;
    // No old bit remains in the window, so all words are cleared. The bit count stays as it is
    // here and in the shift below: the window slides, and the numbers that enter at its end start
    // out clear.
    if (d >= validBits(bitmap)) {
        memset(bitmap->bits, 0, sizeof(bitmap->bits));
        return 1;
    }
    // Without this, leftover bits beyond the count would be moved into the valid range and appear
    // as set.
    clearInvalid(bitmap);
    const uint32_t wordShift = d / 32u;
    const uint32_t bitShift = d % 32u;
    // Shifts in place, which works because word w is built only from words w and later, not yet
    // overwritten. For d = 40, wordShift is 1 and bitShift 8, so word 0 becomes bits[1] << 8 |
    // bits[2] >> 24. A bitShift of 0 is handled apart because shifting a 32-bit value by 32 is
    // undefined.
    for (uint32_t w = 0; w < MIG_RTPS_BITMAP_WORDS_MAX; ++w) {
        const uint32_t from = w + wordShift;
        const uint32_t hi = from < MIG_RTPS_BITMAP_WORDS_MAX ? bitmap->bits[from] : 0u;
        const uint32_t lo = from + 1 < MIG_RTPS_BITMAP_WORDS_MAX ? bitmap->bits[from + 1] : 0u;
        bitmap->bits[w] = bitShift == 0 ? hi : (hi << bitShift) | (lo >> (32u - bitShift));
    }
    return 1;
}

void MIGRtpsBitmap_merge(struct MIGRtpsBitmap *bitmap, const struct MIGRtpsBitmap *other) ORX_NOEXCEPT
{
    if (validBits(bitmap) == 0 || validBits(other) == 0) return;
    const Wide base = snToInt64(bitmap->base);
    const Wide otherBase = snToInt64(other->base);
    const Wide end = lastOf(bitmap);
    Wide otherEnd = lastOf(other);
    if (base > otherEnd || otherBase > end) return;
    // The receiving set is never extended: numbers of the other set past its end are ignored. Bits
    // are only ever set here, so what was set before stays set.
    if (otherEnd > end) otherEnd = end;
    for (Wide s = otherBase > base ? otherBase : base; s <= otherEnd; ++s) {
        const uint32_t oi = (uint32_t)(s - otherBase);
        // The skip applies only at the start of a word of the other set. With base 100 and other
        // base 90, the walk starts at oi 10 and goes bit by bit to oi 32 (s = 122); if that word
        // is 0, s becomes 153 and the loop's own step makes it 154, which is oi 64.
        if ((oi & 31u) == 0 && other->bits[oi >> 5] == 0) {
            s += 31; /* a whole zero word of the other set */
            continue;
        }
        if (bitAt(other, oi)) putBit(bitmap, (uint32_t)(s - base), true);
    }
}

void MIGRtpsBitmap_combineFragments(struct MIGRtpsBitmap *bitmap, const struct MIGRtpsBitmap *other) ORX_NOEXCEPT
{
    if (validBits(bitmap) == 0 || validBits(other) == 0) return;
    const Wide base = snToInt64(bitmap->base);
    const Wide otherBase = snToInt64(other->base);
    Wide end = lastOf(bitmap);
    Wide otherEnd = lastOf(other);
    // Disjoint sets are left alone. Past this test the other set starts no later than end, so
    // growing the set below cannot open a gap of unassigned bits.
    if (base > otherEnd || end < otherBase) return;
    if (otherEnd > end) {
        const Wide grown = otherEnd - base + 1;
        // Growth is all or nothing. Base 1 with 10 bits and another set covering 5 to 24 grow to
        // 24 bits; if the result would exceed 256, the count stays and the other set is cut at the
        // present end.
        if (grown <= MIG_RTPS_BITMAP_BITS_MAX) {
            bitmap->bitCount = (int32_t)grown;
            end = otherEnd;
        } else {
            otherEnd = end;
        }
    }
    for (Wide s = otherBase > base ? otherBase : base; s <= otherEnd; ++s) {
        // Unlike merge, this copies the other set's value, clear as well as set, over the whole
        // overlap. It also gives every newly added bit a value, replacing whatever the unused bits
        // held.
        putBit(bitmap, (uint32_t)(s - base), bitAt(other, (uint32_t)(s - otherBase)));
    }
}

void MIGRtpsBitmap_compressTrailingOnes(struct MIGRtpsBitmap *bitmap) ORX_NOEXCEPT
{
    uint32_t n = validBits(bitmap);
    if (n == 0) return;
    // A partly used last word is dropped only when all its valid bits are set; a single clear bit
    // there ends the work with the count unchanged.
    if (n % 32u != 0) {
        const uint32_t start = n & ~31u;
        const uint32_t mask = leadingMask(n - start);
        if ((bitmap->bits[start / 32u] & mask) != mask) return;
        n = start;
    }
    while (n != 0) {
        const uint32_t start = n - 32u;
        const uint32_t word = bitmap->bits[start / 32u];
        if (word == 0xFFFFFFFFu) {
            n = start;
            continue;
        }
        // Within the last word that is not all ones, the cut goes by whole octets, so a shorter
        // run of ones stays. With 40 bits, word 1 starting with 0xFF and word 0 equal to
        // 0xFFFF00FF, the count drops to 32 and then to 24. A set of nothing but ones ends at 0.
        if ((word & 0xFFFFu) == 0xFFFFu) {
            n = start + ((word & 0xFFFFFFu) == 0xFFFFFFu ? 8u : 16u);
        } else if ((word & 0xFFu) == 0xFFu) {
            n = start + 24u;
        }
        break;
    }
    bitmap->bitCount = (int32_t)n;
}

/* ---- Wire form ------------------------------------------------------------------ */

namespace {

inline uint32_t readWord(const char *at, int32_t byteSwap)
{
    const uint32_t v = load32(at);
    return byteSwap ? __builtin_bswap32(v) : v;
}
inline void writeWord(char *at, uint32_t v, int32_t byteSwap)
{
    if (byteSwap) v = __builtin_bswap32(v);
    // Copied as octets because out need not be aligned for a 32-bit store.
    memcpy(at, &v, 4);
}

/* Both readers: the fixed part (headerSize octets, the base first, the bit
 * count last), then the words; every count checked against available. */
int32_t readSet(MIGRtpsBitmap *bitmap, char **cursor, uint32_t available, int32_t byteSwap, uint32_t headerSize,
                const char *method)
{
    if (available < headerSize) {
        MIGLog_msg(ORX_LOG_BIT_WARNING, MIG_SUBMODULE_MASK_RTPS, method, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd,
                   (int)available, (int)headerSize);
        return 0;
    }
    const char *at = *cursor;
    // The header size selects the form: 12 octets carry both halves of the base, 8 only the low
    // half. The base is stored before the bit count is checked, so a read that fails later has
    // already replaced it.
    if (headerSize == MIG_RTPS_BITMAP_HEADER_SIZE) {
        bitmap->base.high = (int32_t)readWord(at, byteSwap);
        bitmap->base.low = readWord(at + 4, byteSwap);
    } else {
        bitmap->base.high = 0;
        bitmap->base.low = readWord(at, byteSwap);
    }
    const uint32_t bitCount = readWord(at + headerSize - 4, byteSwap);
    // The count is compared as unsigned, so a wire value with the top bit set is refused as too
    // large and cannot become negative. The limit also ensures that the loop below stays within
    // the eight words.
    if (bitCount > MIG_RTPS_BITMAP_BITS_MAX) {
        bitmap->bitCount = 0;
        return 0;
    }
    const uint32_t words = wordsFor(bitCount);
    // Subtracting cannot wrap, as available was checked against headerSize above. A count of 33
    // needs two words, so 8 octets must remain after the fixed part.
    if (available - headerSize < words * 4u) {
        MIGLog_msg(ORX_LOG_BIT_WARNING, MIG_SUBMODULE_MASK_RTPS, method, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd,
                   (int)(available - headerSize), (int)(words * 4u));
        return 0;
    }
    bitmap->bitCount = (int32_t)bitCount;
    for (uint32_t w = 0; w < words; ++w) bitmap->bits[w] = readWord(at + headerSize + 4u * w, byteSwap);
    *cursor += headerSize + 4u * words;
    return 1;
}

uint32_t writeSet(const MIGRtpsBitmap *bitmap, char *out, uint32_t capacity, int32_t byteSwap, uint32_t headerSize)
{
    const uint32_t n = validBits(bitmap);
    const uint32_t size = headerSize + 4u * wordsFor(n);
    // Checked before the first write, so out is untouched when the set does not fit.
    if (capacity < size) return 0;
    if (headerSize == MIG_RTPS_BITMAP_HEADER_SIZE) {
        writeWord(out, (uint32_t)bitmap->base.high, byteSwap);
        writeWord(out + 4, bitmap->base.low, byteSwap);
    } else {
        writeWord(out, bitmap->base.low, byteSwap);
    }
    // Writes the clamped count, not the record's own, so that it agrees with the number of words
    // that follow.
    writeWord(out + headerSize - 4, n, byteSwap);
    for (uint32_t w = 0; w < wordsFor(n); ++w) writeWord(out + headerSize + 4u * w, bitmap->bits[w], byteSwap);
    return size;
}

} // namespace

int32_t MIGRtpsBitmap_deserialize(struct MIGRtpsBitmap *bitmap, char **cursor, uint32_t available,
                                  int32_t byteSwap) ORX_NOEXCEPT
{
    return readSet(bitmap, cursor, available, byteSwap, MIG_RTPS_BITMAP_HEADER_SIZE, __func__);
}

int32_t MIGRtpsFragmentBitmap_deserialize(struct MIGRtpsBitmap *bitmap, char **cursor, uint32_t available,
                                          int32_t byteSwap) ORX_NOEXCEPT
{
    // Set here so that the high half is 0 even when readSet returns before it reaches the base.
    bitmap->base.high = 0;
    return readSet(bitmap, cursor, available, byteSwap, MIG_RTPS_FRAGMENT_BITMAP_HEADER_SIZE, __func__);
}

uint32_t MIGRtpsBitmap_getSerializedSize(const struct MIGRtpsBitmap *bitmap) ORX_NOEXCEPT
{
    // The same sum that writeSet checks the capacity against, so a buffer of this size is enough
    // for MIGRtpsBitmap_serialize. An empty set still takes the 12 octets of the fixed part.
    return MIG_RTPS_BITMAP_HEADER_SIZE + 4u * wordsFor(validBits(bitmap));
}

uint32_t MIGRtpsFragmentBitmap_getSerializedSize(const struct MIGRtpsBitmap *bitmap) ORX_NOEXCEPT
{
    return MIG_RTPS_FRAGMENT_BITMAP_HEADER_SIZE + 4u * wordsFor(validBits(bitmap));
}

uint32_t MIGRtpsBitmap_serialize(const struct MIGRtpsBitmap *bitmap, char *out, uint32_t capacity,
                                 int32_t byteSwap) ORX_NOEXCEPT
{
    return writeSet(bitmap, out, capacity, byteSwap, MIG_RTPS_BITMAP_HEADER_SIZE);
}

uint32_t MIGRtpsFragmentBitmap_serialize(const struct MIGRtpsBitmap *bitmap, char *out, uint32_t capacity,
                                         int32_t byteSwap) ORX_NOEXCEPT
{
    return writeSet(bitmap, out, capacity, byteSwap, MIG_RTPS_FRAGMENT_BITMAP_HEADER_SIZE);
}
