/* The receive window of a reliable reader (COMMENDBitmap); the per-sample
 * content-filter outcome by reader index (COMMENDFilterStatus) comes from
 * writer_history/common/FilterStatus.h, below both the protocol services
 * and the writer histories that keep it with each sample.
 *
 * COMMENDBitmap: one bit per sequence number from base, most significant bit
 * first (bit i is bit 31 - i mod 32 of word i / 32). Its words come from a
 * caller's fast buffer pool; bits at or past bitCount are kept 0 (every
 * operation that moves bits clears what it vacates), and bitCount never
 * exceeds the words held (32 x capacityWords): a larger request is clamped.
 * usedWords bounds the words that may hold a set bit (every word from
 * usedWords on is 0), so that a window of in-order traffic, whose set bits sit
 * in its first word, is shifted, counted and searched in that word alone.
 *
 * The record does not lock: its owner serializes access.
 */
#ifndef commend_facade_ReceiveBitmap_h
#define commend_facade_ReceiveBitmap_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "writer_history/common/FilterStatus.h"

ORX_EXTERN_C_BEGIN

struct MIGRtpsBitmap;
struct VRAKFastBufferPool;
struct VRAKInlineList;

struct COMMENDBitmap {
    struct VRAKSequenceNumber base; /* the number of bit 0 */
    int32_t bitCount;               /* window length, at most 32 x capacityWords */
    uint32_t *words;                /* from pool */
    int32_t capacityWords;
    int32_t usedWords; /* words from here on are 0; at most the words of bitCount */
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
/* The next expected number of a flow with nothing missing: when sn is the
 * base and the base's bit is clear (bit 0 of a window of at least one bit),
 * sets that bit and returns 1, the unset count up to sn
 * (COMMENDBitmap_countUnsetBits) before the set. 0 otherwise, nothing
 * changed; the caller takes the general count and set then. */
static inline int32_t COMMENDBitmap_setBaseBit(struct COMMENDBitmap *bitmap,
                                               const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    if (sn->high != bitmap->base.high || sn->low != bitmap->base.low || bitmap->bitCount <= 0) return 0;
    if (bitmap->usedWords > 0 && (bitmap->words[0] & 0x80000000u) != 0) return 0;
    bitmap->words[0] |= 0x80000000u;
    if (bitmap->usedWords < 1) bitmap->usedWords = 1;
    return 1;
}
/* The same flow after its next expected number was set: when the base's
 * bit is the only one set and the window has more than one bit, moves the
 * base one on, exactly as COMMENDBitmap_shiftToSn to base + 1 would, and
 * returns 1. 0 otherwise, nothing changed; the caller takes the general
 * search and shift then. */
static inline int32_t COMMENDBitmap_shiftPastBaseBit(struct COMMENDBitmap *bitmap) ORX_NOEXCEPT
{
    if (bitmap->usedWords != 1 || bitmap->words[0] != 0x80000000u || bitmap->bitCount <= 1) return 0;
    bitmap->words[0] = 0;
    bitmap->usedWords = 0;
    bitmap->base = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&bitmap->base) + 1u);
    return 1;
}
ORXDllExport void COMMENDBitmap_copyToRtpsBitmap(const struct COMMENDBitmap *bitmap,
                                                 struct MIGRtpsBitmap *rtpsBitmapOut, int32_t count) ORX_NOEXCEPT;
ORXDllExport void COMMENDBitmap_setBitsFromRtpsBitmap(struct COMMENDBitmap *bitmap,
                                                      const struct MIGRtpsBitmap *rtpsBitmap) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_facade_ReceiveBitmap_h */
