/* MD5, SHA-1 and SHA-256: incremental states and one-shot forms.
 *
 * The states are caller memory with no lifecycle: start, update any number
 * of times, finish. The rounds, constants and padding are those of RFC 1321
 * and FIPS 180-4. Bit counts are kept in 64 bits (two words for MD5 and
 * SHA-1), so an update accepts any 32-bit length and a one-shot of any
 * size_t length is fed through the update in pieces: no input is ever
 * silently skipped or refused.
 */
#include "osapi/hash/Hash.h"
#include "osapi/hash/Hash_impl.h"

#include <string.h>

namespace {

// Valid for n from 1 to 31 only: at n = 0 the other shift would be by 32, which is undefined for a
// 32-bit value. The counts passed here are constants within that range.
inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

/* One 64-byte block as sixteen words: a single copy (one bounds check under
 * the sanitizers) and a byte swap where the host order differs. */
inline void loadBlockLe(uint32_t x[16], const uint8_t *p)
{
    // Going through memcpy lets p have any alignment, which matters because whole blocks are read
    // straight from the caller's bytes.
    memcpy(x, p, 64);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // MD5 reads its words low byte first, so the bytes 01 02 03 04 must become 0x04030201. A
    // little-endian host has that value after the copy alone.
    for (int i = 0; i < 16; ++i) {
        x[i] = __builtin_bswap32(x[i]);
    }
#endif
}

// The SHA counterpart, high byte first: the bytes 61 62 63 80 become 0x61626380. Exactly sixteen
// words are written, so a longer schedule array such as the 80 words of SHA-1 has the rest still
// to be filled.
inline void loadBlockBe(uint32_t x[16], const uint8_t *p)
{
    memcpy(x, p, 64);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (int i = 0; i < 16; ++i) {
        x[i] = __builtin_bswap32(x[i]);
    }
#endif
}

// Shifting rather than copying makes the result independent of the host order: 0x67452301 is
// stored as 01 23 45 67 everywhere.
inline void storeLe32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// High byte first: 0x67452301 is stored as 67 45 23 01.
inline void storeBe32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

/* Largest piece a one-shot hands to an update in one call. */
constexpr size_t ONE_SHOT_PIECE = (size_t)1 << 30;

/* ---- MD5 ------------------------------------------------------------------ */

#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                               \
    do {                                                                                                               \
        (a) += f((b), (c), (d)) + (x) + (t);                                                                           \
        (a) = rotl((a), (s)) + (b);                                                                                    \
    } while (0)
// A bitwise choice: y where the bit of x is set, z where it is clear. It equals (x & y) | (~x & z)
// with one operation less. The round macros repeat their arguments, so pass only expressions
// without side effects.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same choice with z as the selector: x where the bit of z is set, y where it is clear.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Runs whole blocks only and knows nothing of buffering or padding; the callers below supply both.
// With blocks = 0 the chain is stored back unchanged.
void md5Blocks(uint32_t chain[4], const uint8_t *p, size_t blocks)
{
    // The working values stay in locals across all blocks and reach chain only after the last one,
    // so chain is not current while the loop runs.
    uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3];
    for (; blocks > 0; --blocks, p += 64) {
        uint32_t x[16];
        loadBlockLe(x, p);
        // The values before the block are needed again after step 64, when they are added to the
        // result.
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        // Each step changes only its first variable. Instead of moving four values along, the next
        // step names them one place further on, so a, d, c, b take turns and every fourth step
        // starts with a again. Steps depend on the one before and cannot be reordered. In this
        // round the words are taken in order, 0 to 15.
        MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

        // Second round: the word index starts at 1 and advances by 5 modulo 16, giving 1, 6, 11,
        // 0, 5 and so on, so each word is used once.
        MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

        // Third round: the index starts at 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
        MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

        // Fourth round: the index starts at 0 and advances by 7 modulo 16: 0, 7, 14, 5, 12.
        MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

        // Adding the earlier values keeps the block function from being run backwards, since the
        // steps alone are reversible. The sums, modulo 2^32, are the starting values of the next
        // block.
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    chain[0] = a;
    chain[1] = b;
    chain[2] = c;
    chain[3] = d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

/* ---- SHA-1 ---------------------------------------------------------------- */

void sha1Blocks(uint32_t chain[5], const uint8_t *p, size_t blocks)
{
    // Unlike the MD5 loop, chain is reloaded and updated for each block, so it is current after
    // every pass.
    for (; blocks > 0; --blocks, p += 64) {
        uint32_t w[80];
        loadBlockBe(w, p);
        for (int i = 16; i < 80; ++i) {
            // Each word needs the sixteen before it, hence the ascending order from 16. For
            // example w[16] = rotl(w[13] ^ w[8] ^ w[2] ^ w[0], 1).
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        }
        uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3], e = chain[4];
        /* Four loops of twenty rounds, one per round function. */
#define SHA1_ROUNDS(FIRST, F, K)                                                                                       \
    for (int i = (FIRST); i < (FIRST) + 20; ++i) {                                                                     \
        const uint32_t t = rotl(a, 5) + (F) + e + (K) + w[i];                                                          \
        e = d;                                                                                                         \
        d = c;                                                                                                         \
        c = rotl(b, 30);                                                                                               \
        b = a;                                                                                                         \
        a = t;                                                                                                         \
    }
        // The four expansions share a to e and must run in this order. The index i is the absolute
        // round number, so the second loop goes on with w[20]. The first function picks c where
        // the bit of b is set and d elsewhere; the third is the majority of b, c and d; the second
        // and fourth are plain parity with different constants.
        SHA1_ROUNDS(0, d ^ (b & (c ^ d)), 0x5a827999u)
        SHA1_ROUNDS(20, b ^ c ^ d, 0x6ed9eba1u)
        SHA1_ROUNDS(40, (b & c) | (d & (b | c)), 0x8f1bbcdcu)
        SHA1_ROUNDS(60, b ^ c ^ d, 0xca62c1d6u)
#undef SHA1_ROUNDS
        chain[0] += a;
        chain[1] += b;
        chain[2] += c;
        chain[3] += d;
        chain[4] += e;
    }
}

/* ---- SHA-256 -------------------------------------------------------------- */

constexpr uint32_t SHA256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

/* The 64 rounds with the working variables renamed instead of shifted
 * (eight rounds per pass) and the message schedule kept in a 16-word ring,
 * computed as it is consumed. */
#define SHA256_BSIG0(x) (rotr((x), 2) ^ rotr((x), 13) ^ rotr((x), 22))
#define SHA256_BSIG1(x) (rotr((x), 6) ^ rotr((x), 11) ^ rotr((x), 25))
// The last term is a shift, not a rotation: its low bits are dropped. This differs from the two
// BSIG macros, which rotate in all three terms.
#define SHA256_SSIG0(x) (rotr((x), 7) ^ rotr((x), 18) ^ ((x) >> 3))
#define SHA256_SSIG1(x) (rotr((x), 17) ^ rotr((x), 19) ^ ((x) >> 10))
// Writes only d and h: d becomes the next round's e and h the next round's a once the names are
// moved by one. The argument w must be expanded exactly once, because the schedule form passed for
// it changes the ring.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, j, w)                                                                     \
    do {                                                                                                               \
        const uint32_t t1 = (h) + SHA256_BSIG1(e) + ((g) ^ ((e) & ((f) ^ (g)))) + SHA256_K[(j)] + (w);                 \
        (d) += t1;                                                                                                     \
        (h) = t1 + SHA256_BSIG0(a) + (((a) & (b)) | ((c) & ((a) | (b))));                                              \
    } while (0)
// Before the addition the slot j & 15 still holds word j - 16, which is the remaining term of the
// sum, so += both completes the word and replaces the one no longer needed. For j = 16: w[0] +=
// SSIG1(w[14]) + w[9] + SSIG0(w[1]). It must be evaluated once for each j, in ascending order; a
// repeat or a skip would corrupt all later words.
#define SHA256_SCHEDULE(j)                                                                                             \
    (w[(j)&15] += SHA256_SSIG1(w[((j)-2) & 15]) + w[((j)-7) & 15] + SHA256_SSIG0(w[((j)-15) & 15]))
// Each round moves the names one place to the right, and after eight rounds they are back where
// they began, so passes can follow one another without copying. W is the name of a macro that
// yields the word for an absolute round number.
#define SHA256_EIGHT(j, W)                                                                                             \
    do {                                                                                                               \
        SHA256_ROUND(a, b, c, d, e, f, g, h, (j) + 0, W((j) + 0));                                                     \
        SHA256_ROUND(h, a, b, c, d, e, f, g, (j) + 1, W((j) + 1));                                                     \
        SHA256_ROUND(g, h, a, b, c, d, e, f, (j) + 2, W((j) + 2));                                                     \
        SHA256_ROUND(f, g, h, a, b, c, d, e, (j) + 3, W((j) + 3));                                                     \
        SHA256_ROUND(e, f, g, h, a, b, c, d, (j) + 4, W((j) + 4));                                                     \
        SHA256_ROUND(d, e, f, g, h, a, b, c, (j) + 5, W((j) + 5));                                                     \
        SHA256_ROUND(c, d, e, f, g, h, a, b, (j) + 6, W((j) + 6));                                                     \
        SHA256_ROUND(b, c, d, e, f, g, h, a, (j) + 7, W((j) + 7));                                                     \
    } while (0)
// For rounds 0 to 15, whose words come directly from the block. The index is not masked, so it
// must stay below 16.
#define SHA256_LOADED(j) (w[(j)])

// The portable form, with the same arguments as the hardware one so that either can serve
// sha256Blocks.
void sha256BlocksSoftware(uint32_t chain[8], const uint8_t *p, size_t blocks)
{
    for (; blocks > 0; --blocks, p += 64) {
        uint32_t w[16];
        loadBlockBe(w, p);
        uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3];
        uint32_t e = chain[4], f = chain[5], g = chain[6], h = chain[7];
        // The first two passes use up the loaded words without changing them; from round 16 on
        // each word is derived in the ring just before its use. The passes must run in ascending
        // order.
        SHA256_EIGHT(0, SHA256_LOADED);
        SHA256_EIGHT(8, SHA256_LOADED);
        SHA256_EIGHT(16, SHA256_SCHEDULE);
        SHA256_EIGHT(24, SHA256_SCHEDULE);
        SHA256_EIGHT(32, SHA256_SCHEDULE);
        SHA256_EIGHT(40, SHA256_SCHEDULE);
        SHA256_EIGHT(48, SHA256_SCHEDULE);
        SHA256_EIGHT(56, SHA256_SCHEDULE);
        chain[0] += a;
        chain[1] += b;
        chain[2] += c;
        chain[3] += d;
        chain[4] += e;
        chain[5] += f;
        chain[6] += g;
        chain[7] += h;
    }
}

// Single entry for SHA-256 blocks: buffered updates, direct runs and padding all come through
// here. The choice is made on each call and nothing about it is kept in the state, so both forms
// have to leave the same chain values.
void sha256Blocks(uint32_t chain[8], const uint8_t *p, size_t blocks)
{
    if (zeph::osapi::detail::sha256HardwareUsable()) {
        zeph::osapi::detail::sha256BlocksHardware(chain, p, blocks);
    } else {
        sha256BlocksSoftware(chain, p, blocks);
    }
}

#undef SHA256_BSIG0
#undef SHA256_BSIG1
#undef SHA256_SSIG0
#undef SHA256_SSIG1
#undef SHA256_ROUND
#undef SHA256_SCHEDULE
#undef SHA256_EIGHT
#undef SHA256_LOADED

/* Shared buffering of MD5 and SHA-1, whose held byte count follows from the
 * bit count: fill the partial block, run whole blocks straight from the
 * caller's bytes, keep the tail. */
template <void (*BLOCKS)(uint32_t *, const uint8_t *, size_t)>
void bufferedUpdate(uint32_t *chain, uint32_t *bitLow, uint32_t *bitHigh, uint8_t buffer[64], const uint8_t *p,
                    uint32_t length)
{
    // Must be read before the bit count is advanced. After 70 bytes the count is 560, 560 >> 3 is
    // 70 and 70 & 63 gives 6 bytes held. The low word is enough, since only bits 3 to 8 matter.
    size_t held = (*bitLow >> 3) & 63;
    // The length is widened before the shift: 0x20000000 bytes are 2^32 bits, which a 32-bit shift
    // would turn into 0. The 64-bit sum also carries from the low word into the high one.
    const uint64_t bits = (((uint64_t)*bitHigh << 32) | *bitLow) + ((uint64_t)length << 3);
    *bitLow = (uint32_t)bits;
    *bitHigh = (uint32_t)(bits >> 32);

    size_t rest = length;
    if (held != 0) {
        // Takes what completes the block or all there is, whichever is less. With 60 bytes held
        // and 10 given, 4 are taken and 6 remain.
        const size_t take = (64 - held < rest) ? 64 - held : rest;
        memcpy(buffer + held, p, take);
        held += take;
        p += take;
        rest -= take;
        // Still not a full block, so the input is used up and there is nothing to compress.
        if (held < 64) {
            return;
        }
        BLOCKS(chain, buffer, 1);
    }
    if (rest >= 64) {
        // For rest = 150 this runs two blocks, advances p by 128 and leaves 22 bytes.
        BLOCKS(chain, p, rest / 64);
        p += rest & ~(size_t)63;
        rest &= 63;
    }
    if (rest != 0) {
        // The tail goes to the start of the buffer, which holds nothing pending here: it was
        // either empty on entry or has just been compressed.
        memcpy(buffer, p, rest);
    }
}

/* Padding of MD5 and SHA-1/SHA-256: 0x80, zeros, then the 64-bit bit count in
 * the last 8 bytes (little-endian for MD5, big-endian for the SHAs). */
template <void (*BLOCKS)(uint32_t *, const uint8_t *, size_t)>
void padAndFinish(uint32_t *chain, uint8_t buffer[64], size_t held, uint64_t bitCount, bool bigEndian)
{
    // There is room for the marker because a full block is never left waiting: held is at most 63
    // on entry.
    buffer[held++] = 0x80;
    // The count needs bytes 56 to 63. With 55 bytes held the marker makes 56 and one block is
    // enough; with 56 held it makes 57, so this block is filled with zeros and run, and the count
    // goes into a further one.
    if (held > 56) {
        memset(buffer + held, 0, 64 - held);
        BLOCKS(chain, buffer, 1);
        held = 0;
    }
    memset(buffer + held, 0, 56 - held);
    for (int i = 0; i < 8; ++i) {
        // Byte i of the count, lowest first, lands at 56 + i or, for big-endian, at 63 - i. A
        // three-byte message has 24 bits, so the 24 is put in buffer[56] for MD5 and in buffer[63]
        // for the SHAs.
        buffer[bigEndian ? 63 - i : 56 + i] = (uint8_t)(bitCount >> (8 * i));
    }
    BLOCKS(chain, buffer, 1);
}

} // namespace

/* ---- MD5 state ---------------------------------------------------------------- */

void ORXOsapiMD5State_start(struct ORXOsapiMD5State *state) ORX_NOEXCEPT
{
    // A zero count also means an empty buffer, as the held bytes are derived from it. The buffer
    // itself is left as it is, because bytes in it are read only after they have been written.
    state->bitCountLow = 0;
    state->bitCountHigh = 0;
    state->chain[0] = 0x67452301;
    state->chain[1] = 0xefcdab89;
    state->chain[2] = 0x98badcfe;
    state->chain[3] = 0x10325476;
}

void ORXOsapiMD5State_update(struct ORXOsapiMD5State *state, const void *bytes, uint32_t length) ORX_NOEXCEPT
{
    // With no length the bytes pointer is never used, so it may be null.
    if (length == 0) {
        return;
    }
    bufferedUpdate<md5Blocks>(state->chain, &state->bitCountLow, &state->bitCountHigh, state->buffer,
                              (const uint8_t *)bytes, length);
}

void ORXOsapiMD5State_finish(struct ORXOsapiMD5State *state, uint8_t digest[16]) ORX_NOEXCEPT
{
    // Taken before padding, and the padding bypasses the update, so the count covers the message
    // alone.
    const uint64_t bits = ((uint64_t)state->bitCountHigh << 32) | state->bitCountLow;
    // Padding overwrites the buffer and advances the chain while the counts stay as they were. The
    // state must therefore be started again before it takes another message.
    padAndFinish<md5Blocks>(state->chain, state->buffer, (size_t)((bits >> 3) & 63), bits, false);
    for (int i = 0; i < 4; ++i) {
        storeLe32(digest + 4 * i, state->chain[i]);
    }
}

/* ---- SHA-1 state -------------------------------------------------------------- */

void ORXOsapiSHA1State_start(struct ORXOsapiSHA1State *state) ORX_NOEXCEPT
{
    state->chain[0] = 0x67452301;
    state->chain[1] = 0xefcdab89;
    state->chain[2] = 0x98badcfe;
    state->chain[3] = 0x10325476;
    state->chain[4] = 0xc3d2e1f0;
    state->bitCountLow = 0;
    state->bitCountHigh = 0;
}

void ORXOsapiSHA1State_update(struct ORXOsapiSHA1State *state, const void *bytes, uint32_t length) ORX_NOEXCEPT
{
    if (length == 0) {
        return;
    }
    bufferedUpdate<sha1Blocks>(state->chain, &state->bitCountLow, &state->bitCountHigh, state->buffer,
                               (const uint8_t *)bytes, length);
}

void ORXOsapiSHA1State_finish(struct ORXOsapiSHA1State *state, uint8_t digest[20]) ORX_NOEXCEPT
{
    const uint64_t bits = ((uint64_t)state->bitCountHigh << 32) | state->bitCountLow;
    // Same path as MD5 except for the block function and the big-endian count; the digest words
    // below are big-endian too.
    padAndFinish<sha1Blocks>(state->chain, state->buffer, (size_t)((bits >> 3) & 63), bits, true);
    for (int i = 0; i < 5; ++i) {
        storeBe32(digest + 4 * i, state->chain[i]);
    }
}

/* ---- SHA-256 state ------------------------------------------------------------ */

void ORXOsapiSHA256State_start(struct ORXOsapiSHA256State *state) ORX_NOEXCEPT
{
    static const uint32_t INITIAL[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Here bitCount covers only bytes already compressed; those waiting in the buffer are counted
    // by bufferedCount alone. After 100 bytes the two are 512 and 36.
    state->bitCount = 0;
    memcpy(state->chain, INITIAL, sizeof(INITIAL));
    state->bufferedCount = 0;
}

void ORXOsapiSHA256State_update(struct ORXOsapiSHA256State *state, const void *bytes, uint32_t length) ORX_NOEXCEPT
{
    /* A count outside 0..63 can only come from a state that was never started. */
    if (state->bufferedCount >= 64 || length == 0) {
        // Leaving here keeps bufferedCount a valid index into the 64-byte buffer for the copy
        // below.
        return;
    }
    const uint8_t *p = (const uint8_t *)bytes;
    size_t rest = length;
    if (state->bufferedCount != 0) {
        const size_t room = 64 - state->bufferedCount;
        const size_t take = room < rest ? room : rest;
        memcpy(state->buffer + state->bufferedCount, p, take);
        state->bufferedCount += (uint32_t)take;
        p += take;
        rest -= take;
        if (state->bufferedCount < 64) {
            return;
        }
        sha256Blocks(state->chain, state->buffer, 1);
        // The whole block is counted now, including bytes that came with earlier calls, as they
        // were not added when they were buffered.
        state->bitCount += 512;
        state->bufferedCount = 0;
    }
    if (rest >= 64) {
        const size_t blocks = rest / 64;
        sha256Blocks(state->chain, p, blocks);
        // Widened before multiplying: where size_t has 32 bits, a large update could have more
        // bits than it can hold.
        state->bitCount += (uint64_t)blocks * 512;
        p += blocks * 64;
        rest &= 63;
    }
    if (rest != 0) {
        memcpy(state->buffer, p, rest);
        // If no tail remains, bufferedCount is already 0: it was so on entry or was reset after
        // the buffered block.
        state->bufferedCount = (uint32_t)rest;
    }
}

void ORXOsapiSHA256State_finish(struct ORXOsapiSHA256State *state, uint8_t digest[32]) ORX_NOEXCEPT
{
    // The counterpart of the check in the update: an out-of-range count yields an all-zero digest,
    // so the output is written on every path.
    if (state->bufferedCount >= 64) {
        memset(digest, 0, 32);
        return;
    }
    // Joins the two counts: after 100 bytes, 512 + 36 * 8 = 800 bits.
    const uint64_t bits = state->bitCount + (uint64_t)state->bufferedCount * 8;
    padAndFinish<sha256Blocks>(state->chain, state->buffer, state->bufferedCount, bits, true);
    for (int i = 0; i < 8; ++i) {
        storeBe32(digest + 4 * i, state->chain[i]);
    }
}

/* ---- Feeding any length ------------------------------------------------------- */

namespace zeph::osapi::detail {

// Bridges size_t lengths to the 32-bit length of the state's update. It neither starts nor
// finishes the state, so it can be called repeatedly for one message held in several buffers. A
// zero length leaves the state untouched.
void md5UpdateAny(struct ORXOsapiMD5State *state, const void *bytes, size_t length) noexcept
{
    const uint8_t *p = (const uint8_t *)bytes;
    while (length > 0) {
        // A piece is at most 2^30 bytes, so the cast below loses nothing. That is also a multiple
        // of 64, so a full piece leaves the number of held bytes as it was, and a message that
        // began with an empty buffer is compressed straight from the caller's memory.
        const size_t piece = length < ONE_SHOT_PIECE ? length : ONE_SHOT_PIECE;
        ORXOsapiMD5State_update(state, p, (uint32_t)piece);
        p += piece;
        length -= piece;
    }
}

void sha1UpdateAny(struct ORXOsapiSHA1State *state, const void *bytes, size_t length) noexcept
{
    const uint8_t *p = (const uint8_t *)bytes;
    while (length > 0) {
        const size_t piece = length < ONE_SHOT_PIECE ? length : ONE_SHOT_PIECE;
        ORXOsapiSHA1State_update(state, p, (uint32_t)piece);
        p += piece;
        length -= piece;
    }
}

void sha256UpdateAny(struct ORXOsapiSHA256State *state, const void *bytes, size_t length) noexcept
{
    const uint8_t *p = (const uint8_t *)bytes;
    while (length > 0) {
        const size_t piece = length < ONE_SHOT_PIECE ? length : ONE_SHOT_PIECE;
        ORXOsapiSHA256State_update(state, p, (uint32_t)piece);
        p += piece;
        length -= piece;
    }
}

} // namespace zeph::osapi::detail

/* ---- One-shot digests --------------------------------------------------------- */

void ORXOsapiMD5_computeMD5(uint8_t digest[16], const void *bytes, size_t length) ORX_NOEXCEPT
{
    // The state is local and digest is written only in the finish, after all input has been read,
    // so digest may overlap the input bytes.
    struct ORXOsapiMD5State state;
    ORXOsapiMD5State_start(&state);
    zeph::osapi::detail::md5UpdateAny(&state, bytes, length);
    ORXOsapiMD5State_finish(&state, digest);
}

void ORXOsapiSHA1_computeSHA1(uint8_t digest[20], const void *bytes, size_t length) ORX_NOEXCEPT
{
    struct ORXOsapiSHA1State state;
    ORXOsapiSHA1State_start(&state);
    zeph::osapi::detail::sha1UpdateAny(&state, bytes, length);
    ORXOsapiSHA1State_finish(&state, digest);
}

void ORXOsapiSHA256_computeSHA256(uint8_t digest[32], const void *bytes, size_t length) ORX_NOEXCEPT
{
    struct ORXOsapiSHA256State state;
    ORXOsapiSHA256State_start(&state);
    zeph::osapi::detail::sha256UpdateAny(&state, bytes, length);
    ORXOsapiSHA256State_finish(&state, digest);
}
