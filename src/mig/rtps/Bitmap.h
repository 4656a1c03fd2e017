/* Sequence-number sets (MIGRtpsBitmap) and fragment-number sets
 * (MIGRtpsFragmentBitmap) as ACKNACK, GAP and NACK_FRAG carry them.
 *
 * Bit i (0 <= i < bitCount) stands for base + i and lies in word i / 32
 * under the mask 0x80000000 >> (i mod 32): most significant bit first. Bits
 * at or beyond bitCount mean nothing and may hold anything; every operation
 * looks only at valid bits. A bitCount outside 0..256 in a record is treated
 * as 0..256 clamped, so no operation reads past the eight words.
 *
 * Wire form of a sequence-number set: base (high half, low half), bit count,
 * then (bit count + 31) / 32 words, each 32 bits in the submessage's byte
 * order. A fragment-number set has a 32-bit base (the low half; the high
 * half is 0 in the record).
 */
#ifndef mig_rtps_Bitmap_h
#define mig_rtps_Bitmap_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

#define MIG_RTPS_BITMAP_BITS_MAX 256
#define MIG_RTPS_BITMAP_WORDS_MAX 8
/* Octets of the fixed part on the wire. */
#define MIG_RTPS_BITMAP_HEADER_SIZE 12
#define MIG_RTPS_FRAGMENT_BITMAP_HEADER_SIZE 8

ORX_EXTERN_C_BEGIN

struct MIGRtpsBitmap {
    struct VRAKSequenceNumber base; /* the number of bit 0 */
    int32_t bitCount;               /* valid bits, 0 to 256 */
    uint32_t bits[MIG_RTPS_BITMAP_WORDS_MAX];
};

/* The same record; base.high is 0 and base.low the first fragment number. */
typedef struct MIGRtpsBitmap MIGRtpsFragmentBitmap;

/* 0 when sn is before base or its index is not below bitCount. */
ORXDllExport int32_t MIGRtpsBitmap_setBit(struct MIGRtpsBitmap *bitmap, const struct VRAKSequenceNumber *sn,
                                          int32_t value) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsBitmap_getBit(const struct MIGRtpsBitmap *bitmap, int32_t *valueOut,
                                          const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
/* Lowest index whose bit equals value: *snOut = base + index, 1; none:
 * *snOut = base + bitCount, 0. */
ORXDllExport int32_t MIGRtpsBitmap_getFirstBit(const struct MIGRtpsBitmap *bitmap, struct VRAKSequenceNumber *snOut,
                                               int32_t value) ORX_NOEXCEPT;
/* Highest such index: *snOut = base + index, 1; none: base - 1, 0. */
ORXDllExport int32_t MIGRtpsBitmap_getLastBit(const struct MIGRtpsBitmap *bitmap, struct VRAKSequenceNumber *snOut,
                                              int32_t value) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsBitmap_getSetBitCount(const struct MIGRtpsBitmap *bitmap, int32_t value) ORX_NOEXCEPT;
/* 0 before base; 0xFFFFFFFF at or past the end; else the clear bits from
 * index 0 through sn's index. */
ORXDllExport uint32_t MIGRtpsBitmap_getZeroCount(const struct MIGRtpsBitmap *bitmap,
                                                 const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
/* 0 when last is before first; else every valid bit in [first, last] set or
 * cleared, 1. */
ORXDllExport int32_t MIGRtpsBitmap_fill(struct MIGRtpsBitmap *bitmap, const struct VRAKSequenceNumber *first,
                                        const struct VRAKSequenceNumber *last, int32_t value) ORX_NOEXCEPT;
/* bitCount is clamped to 0..256; words past the source's valid bits are 0. */
ORXDllExport void MIGRtpsBitmap_copy(struct MIGRtpsBitmap *destination, const struct MIGRtpsBitmap *source,
                                     int32_t bitCount) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsBitmap_equals(const struct MIGRtpsBitmap *a, const struct MIGRtpsBitmap *b) ORX_NOEXCEPT;
/* Flips the bits within the count; the bits after it in the last word are
 * left clear (they were flipped too before, and went on the wire set). */
ORXDllExport void MIGRtpsBitmap_invert(struct MIGRtpsBitmap *bitmap) ORX_NOEXCEPT;
ORXDllExport void MIGRtpsBitmap_truncate(struct MIGRtpsBitmap *bitmap,
                                         const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
ORXDllExport void MIGRtpsBitmap_truncateToZeroCount(struct MIGRtpsBitmap *bitmap, const struct VRAKSequenceNumber *sn,
                                                    uint32_t zeroCount) ORX_NOEXCEPT;
/* 0 (nothing changed) when newBase is before base; else 1. */
ORXDllExport int32_t MIGRtpsBitmap_shift(struct MIGRtpsBitmap *bitmap,
                                         const struct VRAKSequenceNumber *newBase) ORX_NOEXCEPT;
ORXDllExport void MIGRtpsBitmap_merge(struct MIGRtpsBitmap *bitmap, const struct MIGRtpsBitmap *other) ORX_NOEXCEPT;
ORXDllExport void MIGRtpsBitmap_combineFragments(struct MIGRtpsBitmap *bitmap,
                                                 const struct MIGRtpsBitmap *other) ORX_NOEXCEPT;
ORXDllExport void MIGRtpsBitmap_compressTrailingOnes(struct MIGRtpsBitmap *bitmap) ORX_NOEXCEPT;

/* Reads a set from peer bytes at *cursor, of which available octets belong
 * to the submessage body. 1 with *cursor past the set; 0 with *cursor
 * unchanged when the fixed part or the words do not fit (a warning) or the
 * bit count is above 256 (bitCount becomes 0). byteSwap: the body's order
 * differs from the host's. */
ORXDllExport int32_t MIGRtpsBitmap_deserialize(struct MIGRtpsBitmap *bitmap, char **cursor, uint32_t available,
                                               int32_t byteSwap) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsFragmentBitmap_deserialize(struct MIGRtpsBitmap *bitmap, char **cursor, uint32_t available,
                                                       int32_t byteSwap) ORX_NOEXCEPT;

/* Wire size of a set: the fixed part plus 4 per word. */
ORXDllExport uint32_t MIGRtpsBitmap_getSerializedSize(const struct MIGRtpsBitmap *bitmap) ORX_NOEXCEPT;
ORXDllExport uint32_t MIGRtpsFragmentBitmap_getSerializedSize(const struct MIGRtpsBitmap *bitmap) ORX_NOEXCEPT;
/* Writes the wire form into out (capacity octets); the octets written, or 0
 * when they do not fit. byteSwap as for the readers. */
ORXDllExport uint32_t MIGRtpsBitmap_serialize(const struct MIGRtpsBitmap *bitmap, char *out, uint32_t capacity,
                                              int32_t byteSwap) ORX_NOEXCEPT;
ORXDllExport uint32_t MIGRtpsFragmentBitmap_serialize(const struct MIGRtpsBitmap *bitmap, char *out, uint32_t capacity,
                                                      int32_t byteSwap) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* mig_rtps_Bitmap_h */
