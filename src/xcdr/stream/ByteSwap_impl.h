/* Byte reversal of runs of fixed-size elements, shared by the CDR and XCDR
 * bulk array/sequence copies.
 *
 * Whole-word swaps instead of an element-by-element byte loop: this is the
 * only per-element work a swapped-order run has, and the compiler can
 * vectorise these loops (a byte-at-a-time loop it does not).
 */
#ifndef xcdr_stream_ByteSwap_impl_h
#define xcdr_stream_ByteSwap_impl_h

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace orx_xcdr_detail {

/* count elements of one machine word each, byte-reversed as whole words. */
template <typename Word>
inline void reverseWords(char *to, const char *from, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        Word v;
        memcpy(&v, from + (size_t)i * sizeof(Word), sizeof(Word));
        if constexpr (sizeof(Word) == 2) {
            v = __builtin_bswap16(v);
        } else if constexpr (sizeof(Word) == 4) {
            v = __builtin_bswap32(v);
        } else {
            v = __builtin_bswap64(v);
        }
        memcpy(to + (size_t)i * sizeof(Word), &v, sizeof(Word));
    }
}

/* count elements of elementSize bytes (2, 4, 8 or 16), each with its bytes
 * reversed, from `from` to `to` (which do not overlap). Any other size is
 * treated as 16; callers check the size first. */
inline void reverseElements(char *to, const char *from, size_t elementSize, uint32_t count)
{
    switch (elementSize) {
    case 2: reverseWords<uint16_t>(to, from, count); break;
    case 4: reverseWords<uint32_t>(to, from, count); break;
    case 8: reverseWords<uint64_t>(to, from, count); break;
    default:
        /* 16 bytes: each 8-byte half reversed, and the halves exchanged. */
        for (uint32_t i = 0; i < count; ++i, to += 16, from += 16) {
            uint64_t low, high;
            memcpy(&low, from, 8);
            memcpy(&high, from + 8, 8);
            low = __builtin_bswap64(low);
            high = __builtin_bswap64(high);
            memcpy(to, &high, 8);
            memcpy(to + 8, &low, 8);
        }
        break;
    }
}

} // namespace orx_xcdr_detail

#endif
