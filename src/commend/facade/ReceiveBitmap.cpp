/* Receive window.
 *
 * COMMENDBitmap: words owned through the pool given at init, given back at
 * finalize. The words are a ring (see the header); window bit i is ring bit
 * ringBit(i). Invariant: ring bits outside the window are 0, bitCount <= 32 x
 * capacityWords, window bits at or past usedBits are 0, and setCount is the
 * number of set window bits (a set raises usedBits to the bit + 1; a shift
 * clears the bits it leaves and lowers usedBits by its distance; a reset
 * clears the used bits). When setCount equals usedBits the set bits are
 * exactly the first usedBits, so the first clear bit and every count are
 * known without a word walk. Offsets from the base are 64-bit
 * (offsetFromBase), the merge's range arithmetic 128-bit, so no base near
 * the ends of the 64-bit range overflows.
 *
 * Bit counts over words use the CPU's popcnt instruction where it has one
 * (chosen once at load, as the hash module picks its instructions); the
 * build targets baseline x86-64, whose popcount is a library call.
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
inline uint32_t count(const COMMENDBitmap *b) { return b->bitCount > 0 ? (uint32_t)b->bitCount : 0u; }
inline uint32_t used(const COMMENDBitmap *b) { return b->usedBits > 0 ? (uint32_t)b->usedBits : 0u; }
inline uint32_t ringSize(const COMMENDBitmap *b) { return (uint32_t)b->capacityWords * 32u; }
inline bool bitAt(const uint32_t *words, uint32_t p) { return (words[p >> 5] & (0x80000000u >> (p & 31u))) != 0; }
/* The ring bit of window bit i (i below the ring's size). */
inline uint32_t ringBit(const COMMENDBitmap *b, uint32_t i)
{
    const uint32_t p = (uint32_t)b->startBit + i;
    const uint32_t ring = ringSize(b);
    return p >= ring ? p - ring : p;
}
/* The set bits are exactly the first usedBits. */
inline bool isPrefixRun(const COMMENDBitmap *b) { return b->setCount == b->usedBits; }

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

/* Sets window bit i (in the window), keeping the bound and the count. */
inline void setWindowBit(COMMENDBitmap *b, uint32_t i)
{
    const uint32_t p = ringBit(b, i);
    const uint32_t mask = 0x80000000u >> (p & 31u);
    if ((b->words[p >> 5] & mask) != 0) return;
    b->words[p >> 5] |= mask;
    ++b->setCount;
    if ((int32_t)i >= b->usedBits) b->usedBits = (int32_t)i + 1;
}

/* The 32 ring bits from ring bit p, p first. */
inline uint32_t ringWord(const COMMENDBitmap *b, uint32_t p)
{
    const uint32_t w = p >> 5, shift = p & 31u;
    const uint32_t hi = b->words[w];
    if (shift == 0) return hi;
    const uint32_t next = w + 1 == (uint32_t)b->capacityWords ? 0 : w + 1;
    return (hi << shift) | (b->words[next] >> (32u - shift));
}

/* Calls f(word index, mask) for every word of ring bits [p, q) (q at most
 * the ring's size, p below q), the mask selecting the range's bits. */
template <class F>
inline void forEachWordOf(uint32_t p, uint32_t q, F &&f)
{
    const uint32_t first = p >> 5, last = (q - 1) >> 5;
    const uint32_t head = 0xFFFFFFFFu >> (p & 31u);
    const uint32_t tail = leadingMask(((q - 1) & 31u) + 1u);
    if (first == last) {
        f(first, head & tail);
        return;
    }
    f(first, head);
    for (uint32_t w = first + 1; w < last; ++w) f(w, 0xFFFFFFFFu);
    f(last, tail);
}

/* Calls forEachWordOf over the ring bits of window bits [0, n), n at
 * most the ring's size: one range, or two when it wraps. */
template <class F>
inline void forEachWordOfWindow(const COMMENDBitmap *b, uint32_t n, F &&f)
{
    if (n == 0) return;
    const uint32_t p = (uint32_t)b->startBit;
    const uint32_t ring = ringSize(b);
    if (n <= ring - p) {
        forEachWordOf(p, p + n, f);
        return;
    }
    forEachWordOf(p, ring, f);
    forEachWordOf(0, n - (ring - p), f);
}

[[gnu::always_inline]] inline uint32_t countOnesBody(const COMMENDBitmap *b, uint32_t n)
{
    uint32_t ones = 0;
    forEachWordOfWindow(b, n,
                        [&](uint32_t w, uint32_t mask) { ones += (uint32_t)__builtin_popcount(b->words[w] & mask); });
    return ones;
}
uint32_t countOnesPlain(const COMMENDBitmap *b, uint32_t n) { return countOnesBody(b, n); }
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) uint32_t countOnesPopcnt(const COMMENDBitmap *b, uint32_t n)
{
    return countOnesBody(b, n);
}
#endif

typedef uint32_t (*CountOnes)(const COMMENDBitmap *, uint32_t);
CountOnes pickCountOnes()
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("popcnt")) return countOnesPopcnt;
#endif
    return countOnesPlain;
}
const CountOnes g_countOnes = pickCountOnes();

/* The set bits of one word, in line (the baseline build's popcount is a
 * library call). */
inline uint32_t onesOf(uint32_t v)
{
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

/* Set bits among window bits [0, n), n at most the window's length. */
inline uint32_t onesBelow(const COMMENDBitmap *b, uint32_t n)
{
    if (n >= used(b)) return (uint32_t)b->setCount;
    if (isPrefixRun(b)) return n;
    if (n <= 32u) return onesOf(ringWord(b, (uint32_t)b->startBit) & leadingMask(n));
    return g_countOnes(b, n);
}

/* Clears window bits [0, n), n at most the window's length, and lowers the
 * count by the set bits among them; the bound is the caller's. */
void clearBelow(COMMENDBitmap *b, uint32_t n)
{
    const uint32_t m = n < used(b) ? n : used(b);
    if (m == 0) return;
    b->setCount -= (int32_t)onesBelow(b, m);
    forEachWordOfWindow(b, m, [b](uint32_t w, uint32_t mask) { b->words[w] &= ~mask; });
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

/* The word search of getFirstUnsetSn below the bound, out of line so that
 * its first-bit check stays a short leaf: the bound is inside the window
 * and not every bit below it is set. */
[[gnu::noinline]] uint32_t firstUnsetBelowBound(const COMMENDBitmap *b)
{
    const uint32_t bound = used(b);
    for (uint32_t i = 0; i < bound; i += 32u) {
        const uint32_t clear = ~ringWord(b, ringBit(b, i)) & leadingMask(bound - i);
        if (clear != 0) return i + (uint32_t)__builtin_clz(clear);
    }
    return bound;
}

} // namespace

/* ---- Receive bitmap ------------------------------------------------------------ */

int32_t COMMENDBitmap_init(struct COMMENDBitmap *bitmap, int32_t capacityWords,
                           struct VRAKFastBufferPool *pool) ORX_NOEXCEPT
{
    memset(bitmap, 0, sizeof(*bitmap));
    if (capacityWords < 0 || pool == nullptr) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, nullptr, COMMEND_SUBMODULE_MASK_FACADE, __func__,
                              ORX_LOG_INIT_FAILURE_s, "bitmap");
        return 0;
    }
    bitmap->words = (uint32_t *)VRAKFastBufferPool_getBufferWithSize(pool, -1);
    if (bitmap->words == nullptr || (int64_t)VRAKFastBufferPool_getBufferSize(pool) < (int64_t)capacityWords * 4) {
        if (bitmap->words != nullptr) VRAKFastBufferPool_returnBuffer(pool, bitmap->words);
        bitmap->words = nullptr;
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, nullptr, COMMEND_SUBMODULE_MASK_FACADE, __func__,
                              ORX_LOG_INIT_FAILURE_s, "bitmap");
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
    bitmap->startBit = 0;
    bitmap->usedBits = 0;
    bitmap->setCount = 0;
}

void COMMENDBitmap_reset(struct COMMENDBitmap *bitmap, const struct VRAKSequenceNumber *base,
                         int32_t bitCount) ORX_NOEXCEPT
{
    /* Only the used bits can be set: the rest of the ring is 0 already. */
    if (bitmap->words != nullptr) clearBelow(bitmap, used(bitmap));
    bitmap->bitCount = clampCount(bitmap, bitCount);
    bitmap->startBit = 0;
    bitmap->usedBits = 0;
    bitmap->setCount = 0;
    bitmap->base = *base;
    resetServiceState(bitmap);
}

int32_t COMMENDBitmap_getBit(const struct COMMENDBitmap *bitmap, int32_t *valueOut,
                             const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    uint32_t i;
    if (!indexIn(bitmap, *sn, &i)) return 0;
    *valueOut = i < used(bitmap) && bitAt(bitmap->words, ringBit(bitmap, i)) ? 1 : 0;
    return 1;
}

int32_t COMMENDBitmap_setBit(struct COMMENDBitmap *bitmap, const struct VRAKSequenceNumber *sn,
                             int32_t value) ORX_NOEXCEPT
{
    uint32_t i;
    if (!indexIn(bitmap, *sn, &i)) return 0;
    if (value) {
        setWindowBit(bitmap, i);
        return 1;
    }
    if (i >= used(bitmap)) return 1; /* clear already */
    const uint32_t p = ringBit(bitmap, i);
    const uint32_t mask = 0x80000000u >> (p & 31u);
    if ((bitmap->words[p >> 5] & mask) != 0) {
        bitmap->words[p >> 5] &= ~mask;
        if (--bitmap->setCount == 0) bitmap->usedBits = 0;
    }
    return 1;
}

int32_t COMMENDBitmap_getFirstUnsetSn(const struct COMMENDBitmap *bitmap, struct VRAKSequenceNumber *snOut,
                                      void *) ORX_NOEXCEPT
{
    const uint32_t n = count(bitmap);
    /* The base's bit clear, as in-order traffic leaves it right after the
     * base moved (or nothing set at all). */
    if (n != 0 && !COMMENDBitmap_isBaseBitSet(bitmap)) {
        *snOut = bitmap->base;
        return 1;
    }
    const uint32_t first = isPrefixRun(bitmap) ? used(bitmap) : firstUnsetBelowBound(bitmap);
    *snOut = snPlus(bitmap->base, first < n ? first : n);
    return first < n ? 1 : 0;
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
    /* The bits the window leaves become the ring's bits past its new end,
     * which must be 0: cleared, and only those below the bound can be set. */
    const uint32_t distance = (uint32_t)d;
    clearBelow(bitmap, distance);
    const uint32_t bound = used(bitmap);
    bitmap->usedBits = bitmap->setCount == 0 || bound <= distance ? 0 : (int32_t)(bound - distance);
    bitmap->startBit = (int32_t)ringBit(bitmap, distance);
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
    return (int32_t)(upTo - onesBelow(bitmap, upTo));
}

uint32_t COMMENDBitmap_getWord(const struct COMMENDBitmap *bitmap, int32_t index) ORX_NOEXCEPT
{
    const uint32_t n = count(bitmap);
    if (index < 0 || (uint32_t)index >= n || (uint32_t)index >= used(bitmap)) return 0;
    return ringWord(bitmap, ringBit(bitmap, (uint32_t)index)) & leadingMask(n - (uint32_t)index);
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
    for (uint32_t w = 0; w * 32u < outBits; ++w) {
        const uint32_t start = w * 32u;
        out->bits[w] = limit <= start ? 0u : COMMENDBitmap_getWord(bitmap, (int32_t)start) & leadingMask(limit - start);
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
        if (bitAt(set->bits, si)) setWindowBit(bitmap, (uint32_t)(s - base));
    }
}
