/* Byte reversal of runs of 2-, 4-, 8- and 16-byte elements.
 *
 * This is the only per-element work a run in the other byte order has. The
 * loops reverse whole words, which the compiler turns into byte shuffles;
 * the build targets baseline x86-64, which has no byte shuffle, so each loop
 * is also compiled for SSSE3 (16-byte shuffles) and AVX2 (32-byte shuffles)
 * and the loader picks the best one the CPU runs (target_clones: one
 * indirect-function resolution per process, then direct calls).
 */
#include "xcdr/stream/ByteSwap.h"

#include <string.h>

/* Not under ThreadSanitizer: the loader runs the clones' resolver while it
 * relocates the shared library, before the sanitizer's runtime is set up,
 * and the instrumented resolver crashes every program that loads it. */
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ORX_XCDR_SWAP_CLONES __attribute__((target_clones("avx2", "ssse3", "default")))
#else
#define ORX_XCDR_SWAP_CLONES
#endif

namespace {

template <typename Word>
inline Word reverseWord(Word v)
{
    if constexpr (sizeof(Word) == 2) {
        return __builtin_bswap16(v);
    } else if constexpr (sizeof(Word) == 4) {
        return __builtin_bswap32(v);
    } else {
        return __builtin_bswap64(v);
    }
}

template <typename Word>
inline void reverseWords(char *__restrict to, const char *__restrict from, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        Word v;
        memcpy(&v, from + (size_t)i * sizeof(Word), sizeof(Word));
        v = reverseWord(v);
        memcpy(to + (size_t)i * sizeof(Word), &v, sizeof(Word));
    }
}

ORX_XCDR_SWAP_CLONES void reverse16(char *__restrict to, const char *__restrict from, uint32_t count)
{
    reverseWords<uint16_t>(to, from, count);
}

ORX_XCDR_SWAP_CLONES void reverse32(char *__restrict to, const char *__restrict from, uint32_t count)
{
    reverseWords<uint32_t>(to, from, count);
}

ORX_XCDR_SWAP_CLONES void reverse64(char *__restrict to, const char *__restrict from, uint32_t count)
{
    reverseWords<uint64_t>(to, from, count);
}

/* 16 bytes: each 8-byte half reversed, and the halves exchanged. */
ORX_XCDR_SWAP_CLONES void reverse128(char *__restrict to, const char *__restrict from, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t low, high;
        memcpy(&low, from + (size_t)i * 16, 8);
        memcpy(&high, from + (size_t)i * 16 + 8, 8);
        low = __builtin_bswap64(low);
        high = __builtin_bswap64(high);
        memcpy(to + (size_t)i * 16, &high, 8);
        memcpy(to + (size_t)i * 16 + 8, &low, 8);
    }
}

} // namespace

namespace zeph::xcdr::detail {

void reverseElements(char *to, const char *from, size_t elementSize, uint32_t count) noexcept
{
    switch (elementSize) {
    case 2: reverse16(to, from, count); break;
    case 4: reverse32(to, from, count); break;
    case 8: reverse64(to, from, count); break;
    default: reverse128(to, from, count); break;
    }
}

} // namespace zeph::xcdr::detail
