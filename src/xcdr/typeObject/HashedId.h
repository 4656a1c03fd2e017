/* The DDS-XTypes hashed id of a name (member ids with the autoid hash,
 * resource class ids, metric group and metric ids): the first four bytes
 * of the MD5 digest of the name's characters (no terminating NUL), read as
 * a little-endian 32-bit number, top four bits cleared. Evaluated at
 * compile time where the name is a constant (the monitoring metric
 * tables), at run time elsewhere (the engine's member ids). */
#ifndef xcdr_typeObject_HashedId_h
#define xcdr_typeObject_HashedId_h

#ifndef __cplusplus
#error "xcdr/typeObject/HashedId.h is C++ only: a constexpr function"
#endif

#include <stddef.h>
#include <stdint.h>

namespace zeph::xcdr::detail {

inline constexpr uint32_t kMd5Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
inline constexpr uint32_t kMd5Sine[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu, 0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u};

inline constexpr size_t md5TextLength(const char *text)
{
    size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

/* Byte i of the MD5-padded message of the n characters of text. */
inline constexpr uint8_t md5PaddedByte(const char *text, size_t n, size_t total, size_t i)
{
    if (i < n) {
        return (uint8_t)text[i];
    }
    if (i == n) {
        return 0x80u;
    }
    if (i >= total - 8) {
        return (uint8_t)(((uint64_t)n * 8u) >> (8u * (i - (total - 8))));
    }
    return 0;
}

inline constexpr uint32_t md5RotateLeft(uint32_t x, uint32_t s) { return (x << s) | (x >> (32u - s)); }

/* The first word of the MD5 digest of the text (no terminating NUL). */
inline constexpr uint32_t md5FirstWord(const char *text)
{
    const size_t n = md5TextLength(text);
    const size_t total = ((n + 8u) / 64u + 1u) * 64u;
    uint32_t h[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    for (size_t block = 0; block < total; block += 64u) {
        uint32_t m[16] = {};
        for (size_t w = 0; w < 16; ++w) {
            for (size_t b = 0; b < 4; ++b) {
                m[w] |= (uint32_t)md5PaddedByte(text, n, total, block + w * 4u + b) << (8u * b);
            }
        }
        uint32_t a = h[0], bb = h[1], c = h[2], d = h[3];
        for (uint32_t i = 0; i < 64; ++i) {
            uint32_t f = 0, g = 0;
            if (i < 16) {
                f = (bb & c) | (~bb & d), g = i;
            } else if (i < 32) {
                f = (d & bb) | (~d & c), g = (5u * i + 1u) % 16u;
            } else if (i < 48) {
                f = bb ^ c ^ d, g = (3u * i + 5u) % 16u;
            } else {
                f = c ^ (bb | ~d), g = (7u * i) % 16u;
            }
            f = f + a + kMd5Sine[i] + m[g];
            a = d, d = c, c = bb;
            bb = bb + md5RotateLeft(f, kMd5Shift[i]);
        }
        h[0] += a, h[1] += bb, h[2] += c, h[3] += d;
    }
    return h[0];
}

/* The DDS-XTypes hashed id of a text: the digest's first four bytes,
 * little-endian, top four bits cleared. */
inline constexpr uint32_t hashedId(const char *text) { return md5FirstWord(text) & 0x0FFFFFFFu; }

} // namespace zeph::xcdr::detail

#endif /* xcdr_typeObject_HashedId_h */
