/* Receive window.
 *
 * COMMENDBitmap: words owned through the pool given at init, given back at
 * finalize. Invariant: bits at or past bitCount are 0, bitCount <= 32 x
 * capacityWords, and words at or past usedWords are 0 (a set bit raises
 * usedWords to its word + 1; a shift lowers it to the words it left
 * non-zero; a reset clears it). Offsets from the base are 64-bit
 * (offsetFromBase), the merge's range arithmetic 128-bit, so no base near
 * the ends of the 64-bit range overflows.
 */
#include "commend/facade/ReceiveBitmap.h"

#include <string.h>

#include "commend/CommendServiceLog_impl.h"
#include "log/common/Log.h"
#include "mig/rtps/Bitmap.h"
#include "mig/rtps/Rtps.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

typedef __int128 Wide;

inline Wide wide(const VRAKSequenceNumber &sn) { return (Wide)(int64_t)VRAKSequenceNumber_toBits(&sn); }
inline VRAKSequenceNumber snPlus(const VRAKSequenceNumber &sn, uint64_t n)
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + n);
}
inline uint32_t leadingMask(uint32_t n) { return n == 0 ? 0u : (n >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> n)); }
inline uint32_t wordsFor(uint32_t bits) { return (bits + 31u) / 32u; }
inline uint32_t count(const COMMENDBitmap *b) { return b->bitCount > 0 ? (uint32_t)b->bitCount : 0u; }
inline bool bitAt(const uint32_t *words, uint32_t i) { return (words[i >> 5] & (0x80000000u >> (i & 31u))) != 0; }
/* The words that may hold a set bit, of the first `words`. */
inline uint32_t usedOf(const COMMENDBitmap *b, uint32_t words)
{
    const uint32_t used = b->usedWords > 0 ? (uint32_t)b->usedWords : 0u;
    return used < words ? used : words;
}
/* Bit i (set) lies in a used word. */
inline void noteSet(COMMENDBitmap *b, uint32_t i)
{
    if ((int32_t)(i >> 5) >= b->usedWords) b->usedWords = (int32_t)(i >> 5) + 1;
}

/* sn - base into *offset when sn is not below base. The difference of two
 * 64-bit values the first of which is not below the second fits in 64
 * unsigned bits. */
inline bool offsetFromBase(const COMMENDBitmap *b, const VRAKSequenceNumber &sn, uint64_t *offset)
{
    const uint64_t at = VRAKSequenceNumber_toBits(&sn);
    const uint64_t base = VRAKSequenceNumber_toBits(&b->base);
    if ((int64_t)at < (int64_t)base) return false;
    *offset = at - base;
    return true;
}

/* Index of sn in the window, when it lies in it. */
inline bool indexIn(const COMMENDBitmap *b, const VRAKSequenceNumber &sn, uint32_t *index)
{
    uint64_t d;
    if (!offsetFromBase(b, sn, &d) || d >= count(b)) return false;
    *index = (uint32_t)d;
    return true;
}

void resetServiceState(COMMENDBitmap *b)
{
    b->serviceValue64 = 0;
    b->serviceValue32 = 0;
    b->serviceIndex = -1;
    b->serviceValue64b = 0;
}

int32_t clampCount(const COMMENDBitmap *b, int32_t bitCount)
{
    const int64_t max = (int64_t)(b->capacityWords > 0 ? b->capacityWords : 0) * 32;
    if (bitCount < 0) return 0;
    return (int64_t)bitCount > max ? (int32_t)max : bitCount;
}

/* The word search of getFirstUnsetSn, out of line so that its first-word
 * check stays a short leaf. */
[[gnu::noinline]] int32_t firstUnsetInWords(const COMMENDBitmap *b, uint32_t n, VRAKSequenceNumber *snOut)
{
    const uint32_t used = usedOf(b, wordsFor(n));
    for (uint32_t w = 0; w < used; ++w) {
        const uint32_t clear = ~b->words[w] & leadingMask(n - w * 32u);
        if (clear != 0) {
            *snOut = snPlus(b->base, w * 32u + (uint32_t)__builtin_clz(clear));
            return 1;
        }
    }
    if (used < wordsFor(n)) { /* the first unused word is 0 and inside the window */
        *snOut = snPlus(b->base, used * 32u);
        return 1;
    }
    *snOut = snPlus(b->base, n);
    return 0;
}

/* The words of a window of n bits moved towards bit 0 by distance (0 <
 * distance < n), usedWords lowered to the words left non-zero; out of line
 * so that shiftToSn's one-word move stays a short leaf. */
[[gnu::noinline]] void shiftWords(COMMENDBitmap *b, uint32_t n, uint32_t distance)
{
    const uint32_t words = wordsFor(n);
    const uint32_t wordShift = distance / 32u;
    const uint32_t bitShift = distance % 32u;
    /* Words from used on are 0 and take only 0s from beyond them, so they
     * stay as they are. */
    const uint32_t used = usedOf(b, words);
    uint32_t *v = b->words;
    uint32_t stillUsed = 0; /* past the last word left non-zero */
    for (uint32_t w = 0; w < used; ++w) {
        const uint32_t from = w + wordShift;
        const uint32_t hi = from < used ? v[from] : 0u;
        const uint32_t lo = from + 1 < used ? v[from + 1] : 0u;
        v[w] = bitShift == 0 ? hi : (hi << bitShift) | (lo >> (32u - bitShift));
        if (v[w] != 0) stillUsed = w + 1;
    }
    /* Vacated bits past the new end were shifted in as 0, except within the
     * last word, which the mask below settles. */
    v[words - 1] &= leadingMask(n - (words - 1) * 32u);
    b->usedWords = (int32_t)stillUsed;
}

} // namespace

/* ---- Receive bitmap ------------------------------------------------------------ */

int32_t COMMENDBitmap_init(struct COMMENDBitmap *bitmap, int32_t capacityWords,
                           struct VRAKFastBufferPool *pool) ORX_NOEXCEPT
{
    memset(bitmap, 0, sizeof(*bitmap));
    if (capacityWords < 0 || pool == nullptr) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, NULL, COMMEND_SUBMODULE_MASK_FACADE, __func__, ORX_LOG_INIT_FAILURE_s,
                              "bitmap");
        return 0;
    }
    bitmap->words = (uint32_t *)VRAKFastBufferPool_getBufferWithSize(pool, -1);
    if (bitmap->words == nullptr || (int64_t)VRAKFastBufferPool_getBufferSize(pool) < (int64_t)capacityWords * 4) {
        if (bitmap->words != nullptr) VRAKFastBufferPool_returnBuffer(pool, bitmap->words);
        bitmap->words = nullptr;
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, NULL, COMMEND_SUBMODULE_MASK_FACADE, __func__, ORX_LOG_INIT_FAILURE_s,
                              "bitmap");
        return 0;
    }
    bitmap->pool = pool;
    bitmap->capacityWords = capacityWords;
    memset(bitmap->words, 0, (size_t)capacityWords * 4u);
    resetServiceState(bitmap);
    return 1;
}

void COMMENDBitmap_finalize(struct COMMENDBitmap *bitmap) ORX_NOEXCEPT
{
    if (bitmap->words != nullptr && bitmap->pool != nullptr) {
        VRAKFastBufferPool_returnBuffer(bitmap->pool, bitmap->words);
        (void)VRAKFastBufferPool_trimExcessAfterRemoval(bitmap->pool);
    }
    bitmap->words = nullptr;
    bitmap->capacityWords = 0;
    bitmap->bitCount = 0;
}

void COMMENDBitmap_reset(struct COMMENDBitmap *bitmap, const struct VRAKSequenceNumber *base,
                         int32_t bitCount) ORX_NOEXCEPT
{
    if (bitmap->words != nullptr) memset(bitmap->words, 0, (size_t)bitmap->capacityWords * 4u);
    bitmap->bitCount = clampCount(bitmap, bitCount);
    bitmap->usedWords = 0;
    bitmap->base = *base;
    resetServiceState(bitmap);
}

int32_t COMMENDBitmap_getBit(const struct COMMENDBitmap *bitmap, int32_t *valueOut,
                             const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    uint32_t i;
    if (!indexIn(bitmap, *sn, &i)) return 0;
    *valueOut = bitAt(bitmap->words, i) ? 1 : 0;
    return 1;
}

int32_t COMMENDBitmap_setBit(struct COMMENDBitmap *bitmap, const struct VRAKSequenceNumber *sn,
                             int32_t value) ORX_NOEXCEPT
{
    uint32_t i;
    if (!indexIn(bitmap, *sn, &i)) return 0;
    const uint32_t mask = 0x80000000u >> (i & 31u);
    if (value) {
        bitmap->words[i >> 5] |= mask;
        noteSet(bitmap, i);
    } else {
        bitmap->words[i >> 5] &= ~mask;
    }
    return 1;
}

int32_t COMMENDBitmap_getFirstUnsetSn(const struct COMMENDBitmap *bitmap, struct VRAKSequenceNumber *snOut,
                                      void *) ORX_NOEXCEPT
{
    const uint32_t n = count(bitmap);
    /* A clear bit in the first word, as in-order traffic leaves right after
     * the base (or at it, when nothing is set). */
    if (n != 0) {
        const uint32_t clear = ~bitmap->words[0] & leadingMask(n);
        if (clear != 0) {
            *snOut = snPlus(bitmap->base, (uint32_t)__builtin_clz(clear));
            return 1;
        }
    }
    return firstUnsetInWords(bitmap, n, snOut);
}

int32_t COMMENDBitmap_shiftToSn(struct COMMENDBitmap *bitmap, const struct VRAKSequenceNumber *newBase) ORX_NOEXCEPT
{
    uint64_t d;
    if (!offsetFromBase(bitmap, *newBase, &d)) return 0;
    if (d == 0) return 1;
    const uint32_t n = count(bitmap);
    if (d >= n) {
        COMMENDBitmap_reset(bitmap, newBase, bitmap->bitCount);
        return 1;
    }
    const uint32_t distance = (uint32_t)d;
    if (bitmap->usedWords <= 1 && distance < 32u) {
        /* Set bits in the first word alone, as in-order traffic leaves them:
         * the bits it takes in come from the zero second word (or from past
         * the window's end), so a shift of that word is the whole move. */
        bitmap->words[0] <<= distance;
        bitmap->usedWords = bitmap->words[0] != 0 ? 1 : 0;
        bitmap->base = *newBase;
        return 1;
    }
    shiftWords(bitmap, n, distance);
    bitmap->base = *newBase;
    return 1;
}

int32_t COMMENDBitmap_countUnsetBits(const struct COMMENDBitmap *bitmap,
                                     const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    const uint32_t n = count(bitmap);
    uint64_t d;
    if (n == 0 || !offsetFromBase(bitmap, *sn, &d)) return 0;
    const uint32_t upTo = d >= n ? n : (uint32_t)d + 1u;
    const uint32_t used = usedOf(bitmap, wordsFor(upTo));
    uint32_t ones = 0;
    for (uint32_t w = 0; w < used; ++w) {
        ones += (uint32_t)__builtin_popcount(bitmap->words[w] & leadingMask(upTo - w * 32u));
    }
    return (int32_t)(upTo - ones);
}

void COMMENDBitmap_copyToRtpsBitmap(const struct COMMENDBitmap *bitmap, struct MIGRtpsBitmap *out,
                                    int32_t bitCount) ORX_NOEXCEPT
{
    const uint32_t outBits =
        bitCount <= 0 ? 0u : (bitCount > MIG_RTPS_BITMAP_BITS_MAX ? MIG_RTPS_BITMAP_BITS_MAX : (uint32_t)bitCount);
    uint32_t limit = count(bitmap);
    if (limit > MIG_RTPS_BITMAP_BITS_MAX) limit = MIG_RTPS_BITMAP_BITS_MAX;
    out->base = bitmap->base;
    out->bitCount = (int32_t)outBits;
    for (uint32_t w = 0; w < wordsFor(outBits); ++w) {
        const uint32_t start = w * 32u;
        out->bits[w] = limit <= start ? 0u : bitmap->words[w] & leadingMask(limit - start);
    }
}

void COMMENDBitmap_setBitsFromRtpsBitmap(struct COMMENDBitmap *bitmap, const struct MIGRtpsBitmap *set) ORX_NOEXCEPT
{
    const uint32_t n = count(bitmap);
    const uint32_t setBits = set->bitCount <= 0 ? 0u
                                                : (set->bitCount > MIG_RTPS_BITMAP_BITS_MAX ? MIG_RTPS_BITMAP_BITS_MAX
                                                                                            : (uint32_t)set->bitCount);
    if (n == 0 || setBits == 0) return;
    const Wide base = wide(bitmap->base);
    const Wide setBase = wide(set->base);
    const Wide from = base > setBase ? base : setBase;
    const Wide setEnd = setBase + setBits - 1;
    const Wide end = base + n - 1;
    const Wide to = setEnd < end ? setEnd : end;
    for (Wide s = from; s <= to; ++s) {
        const uint32_t si = (uint32_t)(s - setBase);
        if ((si & 31u) == 0 && set->bits[si >> 5] == 0) {
            s += 31; /* a zero word of the set */
            continue;
        }
        if (bitAt(set->bits, si)) {
            const uint32_t i = (uint32_t)(s - base);
            bitmap->words[i >> 5] |= 0x80000000u >> (i & 31u);
            noteSet(bitmap, i);
        }
    }
}
