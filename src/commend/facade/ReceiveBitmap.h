/* The receive window of a reliable reader (COMMENDBitmap); the per-sample
 * content-filter outcome by reader index (COMMENDFilterStatus) comes from
 * commend/common/FilterStatus.h, below both the protocol services
 * and the writer histories that keep it with each sample.
 *
 * COMMENDBitmap: one bit per sequence number from base. Its words come from
 * a caller's fast buffer pool and form a ring of 32 x capacityWords bits:
 * bit i of the window (the number base + i) is ring bit (startBit + i) mod
 * the ring's size, and ring bit p is bit 31 - p mod 32 of word p / 32 (most
 * significant first). Moving the base moves startBit and clears only the
 * bits it leaves, so a move costs what it passes over that was set, never
 * the window's length. Bits outside the window are kept 0, and bitCount
 * never exceeds the ring (a larger request is clamped). usedBits bounds the
 * set bits (every window bit from usedBits on is 0) and setCount counts
 * them, so that the counts of clear bits up to a number at or past the
 * highest set one take no word walk, and in-order traffic, whose set bits
 * sit at the base, touches one word.
 *
 * The record does not lock: its owner serializes access.
 */
#ifndef commend_facade_ReceiveBitmap_h
#define commend_facade_ReceiveBitmap_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "commend/common/FilterStatus.h"

ORX_EXTERN_C_BEGIN

struct MIGRtpsBitmap;
struct VRAKFastBufferPool;
struct VRAKInlineList;

struct COMMENDBitmap {
    struct VRAKSequenceNumber base; /* the number of bit 0 */
    int32_t bitCount;               /* window length, at most 32 x capacityWords */
    uint32_t *words;                /* from pool: the ring */
    int32_t capacityWords;
    int32_t startBit; /* ring bit of the window's bit 0: 0 .. 32 x capacityWords - 1 (0 without words) */
    int32_t usedBits; /* window bits from here on are 0; 0 .. bitCount */
    int32_t setCount; /* set bits of the window */
    /* State of the reader service, reset with the window. */
    int64_t serviceValue64;          /* 0 */
    int32_t serviceValue32;          /* 0 */
    int32_t serviceIndex;            /* -1 */
    int64_t serviceValue64b;         /* 0 */
    struct VRAKFastBufferPool *pool; /* where words go back */
};

/* ---- Receive bitmap ------------------------------------------------------------ */
/* Takes capacityWords words from the pool (a buffer of at least 4 x
 * capacityWords octets); an empty window at 0. 0 (logged) on failure. */
ORXDllExport int32_t COMMENDBitmap_init(struct COMMENDBitmap *bitmap, int32_t capacityWords,
                                        struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
/* Gives the words back to the pool, which then gives a burst's excess back
 * (VRAKFastBufferPool_trimExcessAfterRemoval); accepts a zero-filled record. */
ORXDllExport void COMMENDBitmap_finalize(struct COMMENDBitmap *bitmap) ORX_NOEXCEPT;
/* Zeroes the words, sets base and bitCount (clamped to 0..32 x capacity). */
ORXDllExport void COMMENDBitmap_reset(struct COMMENDBitmap *bitmap, const struct VRAKSequenceNumber *base,
                                      int32_t bitCount) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBitmap_getBit(const struct COMMENDBitmap *bitmap, int32_t *valueOut,
                                          const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBitmap_setBit(struct COMMENDBitmap *bitmap, const struct VRAKSequenceNumber *sn,
                                          int32_t value) ORX_NOEXCEPT;
/* *snOut = base + the first clear index (1), or base + bitCount (0). */
ORXDllExport int32_t COMMENDBitmap_getFirstUnsetSn(const struct COMMENDBitmap *bitmap, struct VRAKSequenceNumber *snOut,
                                                   void *ignored) ORX_NOEXCEPT;
/* 0 (unchanged) when newBase is below base; else 1. */
ORXDllExport int32_t COMMENDBitmap_shiftToSn(struct COMMENDBitmap *bitmap,
                                             const struct VRAKSequenceNumber *newBase) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDBitmap_countUnsetBits(const struct COMMENDBitmap *bitmap,
                                                  const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
/* Whether the base's bit (bit 0 of the window) is set; 0 for an empty
 * window. */
static inline int32_t COMMENDBitmap_isBaseBitSet(const struct COMMENDBitmap *bitmap) ORX_NOEXCEPT
{
    if (bitmap->usedBits <= 0) return 0;
    const uint32_t p = (uint32_t)bitmap->startBit;
    return (bitmap->words[p >> 5] & (0x80000000u >> (p & 31u))) != 0 ? 1 : 0;
}
/* Whether the base's bit (bit 0) is set and bit 1 of a window of more
 * than one bit is clear, as the in-order DATA of a flow with nothing missing
 * and each repair of the first missing number leave it: base + 1 is then
 * the first clear number. */
static inline int32_t COMMENDBitmap_isBaseBitRun(const struct COMMENDBitmap *bitmap) ORX_NOEXCEPT
{
    if (bitmap->bitCount <= 1 || !COMMENDBitmap_isBaseBitSet(bitmap)) return 0;
    if (bitmap->usedBits <= 1) return 1;
    uint32_t p = (uint32_t)bitmap->startBit + 1u;
    if (p == (uint32_t)bitmap->capacityWords * 32u) p = 0;
    return (bitmap->words[p >> 5] & (0x80000000u >> (p & 31u))) == 0 ? 1 : 0;
}
/* The next expected number of a flow with nothing missing: when sn is the
 * base and the base's bit is clear (bit 0 of a window of at least one bit),
 * sets that bit and returns 1, the unset count up to sn
 * (COMMENDBitmap_countUnsetBits) before the set. 0 otherwise, nothing
 * changed; the caller takes the general count and set then. */
static inline int32_t COMMENDBitmap_setBaseBit(struct COMMENDBitmap *bitmap,
                                               const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    if (sn->high != bitmap->base.high || sn->low != bitmap->base.low || bitmap->bitCount <= 0) return 0;
    if (COMMENDBitmap_isBaseBitSet(bitmap)) return 0;
    const uint32_t p = (uint32_t)bitmap->startBit;
    bitmap->words[p >> 5] |= 0x80000000u >> (p & 31u);
    if (bitmap->usedBits < 1) bitmap->usedBits = 1;
    ++bitmap->setCount;
    return 1;
}
/* The same flow after its next expected number was set: when
 * COMMENDBitmap_isBaseBitRun holds, moves the base one on, exactly as
 * COMMENDBitmap_shiftToSn to base + 1 would, and returns 1. 0 otherwise,
 * nothing changed; the caller takes the general search and shift then. */
static inline int32_t COMMENDBitmap_shiftPastBaseBit(struct COMMENDBitmap *bitmap) ORX_NOEXCEPT
{
    if (!COMMENDBitmap_isBaseBitRun(bitmap)) return 0;
    uint32_t p = (uint32_t)bitmap->startBit;
    bitmap->words[p >> 5] &= ~(0x80000000u >> (p & 31u));
    bitmap->setCount -= 1;
    bitmap->usedBits = bitmap->setCount == 0 ? 0 : bitmap->usedBits - 1;
    ++p;
    bitmap->startBit = p == (uint32_t)bitmap->capacityWords * 32u ? 0 : (int32_t)p;
    bitmap->base = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&bitmap->base) + 1u);
    return 1;
}
/* The 32 window bits from bit index (not below 0), bit index first (most
 * significant); bits past the window are 0. */
ORXDllExport uint32_t COMMENDBitmap_getWord(const struct COMMENDBitmap *bitmap, int32_t index) ORX_NOEXCEPT;
ORXDllExport void COMMENDBitmap_copyToRtpsBitmap(const struct COMMENDBitmap *bitmap,
                                                 struct MIGRtpsBitmap *rtpsBitmapOut, int32_t count) ORX_NOEXCEPT;
ORXDllExport void COMMENDBitmap_setBitsFromRtpsBitmap(struct COMMENDBitmap *bitmap,
                                                      const struct MIGRtpsBitmap *rtpsBitmap) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_facade_ReceiveBitmap_h */
