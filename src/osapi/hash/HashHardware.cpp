/* CRC-32C with the SSE4.2 crc32 instruction and SHA-256 block compression
 * with the SHA extensions, chosen at run time.
 *
 * The build targets baseline x86-64, so each routine is compiled for its
 * instruction set alone (target attributes) and only called after CPUID has
 * said the CPU has it. The portable code in HashStream.cpp and Digest.cpp
 * stays the fallback, and forceSoftware() sends every later call there so
 * the tests run both on the same vectors on any machine.
 */
#include "osapi/hash/Hash_impl.h"

#include <atomic>
#include <string.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define ORX_HASH_X86 1
#else
#define ORX_HASH_X86 0
#endif

namespace {

std::atomic<bool> g_forceSoftware{false};

struct CpuFeatures {
    bool sse42 = false;
    bool sha = false;

    CpuFeatures()
    {
#if ORX_HASH_X86
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d)) {
            const bool ssse3 = (c & bit_SSSE3) != 0;
            const bool sse41 = (c & bit_SSE4_1) != 0;
            sse42 = (c & bit_SSE4_2) != 0;
            if (ssse3 && sse41 && __get_cpuid_count(7, 0, &a, &b, &c, &d)) {
                sha = (b & bit_SHA) != 0;
            }
        }
#endif
    }
};

const CpuFeatures &cpu()
{
    static const CpuFeatures features;
    return features;
}

} // namespace

namespace zeph::osapi::detail {

void forceSoftware(bool on) noexcept { g_forceSoftware.store(on, std::memory_order_relaxed); }

bool crc32cHardwareUsable() noexcept { return cpu().sse42 && !g_forceSoftware.load(std::memory_order_relaxed); }

bool sha256HardwareUsable() noexcept { return cpu().sha && !g_forceSoftware.load(std::memory_order_relaxed); }

#if ORX_HASH_X86

__attribute__((target("sse4.2"))) uint32_t crc32cHardware(uint32_t finishedCrc, const void *bytes,
                                                          size_t length) noexcept
{
    const uint8_t *p = (const uint8_t *)bytes;
    uint32_t crc = ~finishedCrc;
    while (length > 0 && ((uintptr_t)p & 7) != 0) {
        crc = _mm_crc32_u8(crc, *p++);
        --length;
    }
    uint64_t wide = crc;
    while (length >= 8) {
        uint64_t word;
        memcpy(&word, p, 8);
        wide = _mm_crc32_u64(wide, word);
        p += 8;
        length -= 8;
    }
    crc = (uint32_t)wide;
    while (length > 0) {
        crc = _mm_crc32_u8(crc, *p++);
        --length;
    }
    return ~crc;
}

namespace {

alignas(16) const uint32_t SHA256_ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

} // namespace

/* The chain is kept as two registers, ABEF and CDGH, as sha256rnds2 wants
 * it; each group of four rounds adds the round constants to four schedule
 * words, runs two double rounds, and extends the schedule four words ahead
 * (msg1 on the words three groups back, msg2 with the previous group). */
__attribute__((target("sha,sse4.1,ssse3"))) void sha256BlocksHardware(uint32_t chain[8], const uint8_t *p,
                                                                      size_t blocks) noexcept
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128((const __m128i *)&chain[0]);
    __m128i hgfe = _mm_loadu_si128((const __m128i *)&chain[4]);
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks > 0; --blocks, p += 64) {
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;
        __m128i m[4];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            if (i < 4) {
                m[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(p + 16 * i)), byteSwap);
            }
            __m128i message = _mm_add_epi32(m[i & 3], _mm_load_si128((const __m128i *)&SHA256_ROUND_CONSTANTS[4 * i]));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            if (i >= 3 && i <= 14) {
                const __m128i carried = _mm_alignr_epi8(m[i & 3], m[(i + 3) & 3], 4);
                m[(i + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(i + 1) & 3], carried), m[i & 3]);
            }
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
            if (i >= 1 && i <= 12) {
                m[(i + 3) & 3] = _mm_sha256msg1_epu32(m[(i + 3) & 3], m[i & 3]);
            }
        }
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128((__m128i *)&chain[0], dcba);
    _mm_storeu_si128((__m128i *)&chain[4], hgfe);
}

#else

uint32_t crc32cHardware(uint32_t finishedCrc, const void *, size_t) noexcept
{
    return finishedCrc; /* never called: crc32cHardwareUsable() is false */
}

void sha256BlocksHardware(uint32_t *, const uint8_t *, size_t) noexcept {}

#endif

} // namespace zeph::osapi::detail
