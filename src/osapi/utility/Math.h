/* Small numeric utilities of the OS layer: powers and logarithms of two,
 * pseudo-random and secure random numbers, random UUID text, floating-point
 * classification, linear range mapping, saturating arithmetic, CRC-32,
 * Base64, and the unlink step of the OS layer's intrusive lists.
 *
 * The pseudo-random generator keeps its state per thread: a sequence drawn
 * in one thread is neither disturbed nor repeated by another thread.
 */
#ifndef osapi_utility_Math_h
#define osapi_utility_Math_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

/* Largest value the pseudo-random generator draws (and the largest result
 * of ORXOsapiUtility_rand). */
#define ORX_OSAPI_UTILITY_RAND_MAX 32767

/* Characters of a UUID in text form, and the buffer it needs. */
#define ORX_OSAPI_UTILITY_UUID_STRING_LENGTH 36
#define ORX_OSAPI_UTILITY_UUID_STRING_SIZE 37

ORX_EXTERN_C_BEGIN

/* Node and list record of the OS layer's intrusive doubly linked lists.
 * A node record begins with these two links. */
struct ORXOsapiListNode {
    struct ORXOsapiListNode *next;
    struct ORXOsapiListNode *previous;
};

struct ORXOsapiList {
    struct ORXOsapiListNode *head;
    struct ORXOsapiListNode *tail;
};

/* ---- Powers and logarithms ---------------------------------------------- */

/* 2^n: 1 for n <= 0, 0 from n = 32 on. */
ORXDllExport uint32_t ORXOsapiUtility_pow2(int32_t n) ORX_NOEXCEPT;
/* Ceiling of log2(value), or the floor when roundDown is non-zero.
 * log2(0) is logged as a precondition failure and gives 0. */
ORXDllExport uint32_t ORXOsapiUtility_log2(uint32_t value, int32_t roundDown) ORX_NOEXCEPT;
/* The lowest set bit of x (0 for 0). */
ORXDllExport uint32_t ORXOsapiUtility_getLeastSignificantEnabledBit(uint32_t x) ORX_NOEXCEPT;

/* ---- Random numbers ------------------------------------------------------ */

/* Seeds the calling thread's pseudo-random generator. */
ORXDllExport void ORXOsapiUtility_srandWithSeed(uint32_t seed) ORX_NOEXCEPT;
/* Seeds the calling thread's generator from the current time (mixed with
 * the thread's identity, so threads seeded in the same second differ). */
ORXDllExport void ORXOsapiUtility_srand(void) ORX_NOEXCEPT;
/* 1 to 32767; seeds the calling thread's generator on first use. */
ORXDllExport int32_t ORXOsapiUtility_rand(void) ORX_NOEXCEPT;
/* minimum + round(r / 32767.0 * (maximum - minimum)) with r from
 * ORXOsapiUtility_rand. */
ORXDllExport int32_t ORXOsapiUtility_randRange(int32_t minimum, int32_t maximum) ORX_NOEXCEPT;
/* count bytes of the kernel's secure random source into bytes: 1, or 0 when
 * the source fails or, with nonBlocking set, is not yet initialised (nothing
 * is logged: the caller decides what a failure means). */
ORXDllExport int32_t ORXOsapiUtility_getRandomBytes(void *bytes, size_t count, int32_t nonBlocking) ORX_NOEXCEPT;
/* One 32-bit value of the kernel's secure random source: 0, or -1 on failure. */
ORXDllExport int32_t ORXOsapiUtility_randSecure(uint32_t *value) ORX_NOEXCEPT;
/* Random (version 4) UUID as 36 characters and a terminator; size must be
 * at least 37. Not cryptographically random. Returns 1, or 0 when it does
 * not fit. */
ORXDllExport int32_t ORXOsapiUtility_getRandomUUID(char *buffer, size_t size) ORX_NOEXCEPT;

/* ---- Floating point ------------------------------------------------------ */

ORXDllExport int32_t ORXOsapiUtility_isnan(double value) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_isnanf(float value) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_isinf(double value) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_isinff(float value) ORX_NOEXCEPT;
/* False for not-a-number and for magnitudes outside the normal float range
 * (0 included). */
ORXDllExport int32_t ORXOsapiUtility_isDoubleToFloatSafe(double value) ORX_NOEXCEPT;

/* ---- Linear mapping ------------------------------------------------------ */

/* Maps value from [inMinimum, inMaximum] onto [outMinimum, outMaximum] in
 * 16.16 fixed-point steps; an empty or missed input range gives the middle
 * of the output range. */
ORXDllExport int64_t ORXOsapiUtility_linearNormalization(int64_t value, int64_t inMinimum, int64_t inMaximum,
                                                         int64_t outMinimum, int64_t outMaximum) ORX_NOEXCEPT;

/* ---- Saturating arithmetic ----------------------------------------------- */

ORXDllExport uint32_t ORXOsapiUtility_uInt32PlusN(uint32_t a, uint32_t b) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXOsapiUtility_uInt32MinusN(uint32_t a, uint32_t b) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_int32PlusN(int32_t a, int32_t b) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_int32MinusN(int32_t a, int32_t b) ORX_NOEXCEPT;
ORXDllExport int64_t ORXOsapiUtility_int64PlusN(int64_t a, int64_t b) ORX_NOEXCEPT;
ORXDllExport int64_t ORXOsapiUtility_int64MinusN(int64_t a, int64_t b) ORX_NOEXCEPT;

/* ---- CRC-32 -------------------------------------------------------------- */

/* CRC-32 of IEEE 802.3 (as zlib's crc32) of length bytes, continued from
 * previous (0 for a new checksum). */
ORXDllExport uint32_t ORXOsapiUtility_crc32(const void *data, uint32_t length, uint32_t previous) ORX_NOEXCEPT;

/* ---- Base64 (RFC 4648) --------------------------------------------------- */

/* 4 * ceiling(n / 3): characters the encoders write (no terminator). */
ORXDllExport uint32_t ORXOsapiUtility_getEncodedBase64Length(uint32_t n) ORX_NOEXCEPT;
/* n * 3 / 4: the output room ORXOsapiUtility_base64Decode needs for n characters. */
ORXDllExport uint32_t ORXOsapiUtility_getDecodedBase64MaxLength(uint32_t n) ORX_NOEXCEPT;
/* Standard alphabet, "=" padding, no terminator; returns 1. */
ORXDllExport int32_t ORXOsapiUtility_base64Encode(char *text, const void *data, uint32_t length) ORX_NOEXCEPT;
/* URL-safe alphabet ("-" and "_"), padded too; returns 1. */
ORXDllExport int32_t ORXOsapiUtility_base64UrlEncode(char *text, const void *data, uint32_t length) ORX_NOEXCEPT;
/* Decodes up to length characters of either alphabet (mixed), ending early at
 * the first "=" or at NUL; the output needs
 * ORXOsapiUtility_getDecodedBase64MaxLength(length) bytes. Returns the bytes
 * written, or -1 (nothing meaningful written) when the text holds a character
 * of neither alphabet or ends with a lone character of a group. */
ORXDllExport int32_t ORXOsapiUtility_base64Decode(void *data, const char *text, uint32_t length) ORX_NOEXCEPT;

/* ---- Intrusive lists ----------------------------------------------------- */

/* Unlinks node from list and clears the node's links; a node that is not
 * linked in the list is left alone. */
ORXDllExport void ORXOsapiList_unlink(struct ORXOsapiList *list, struct ORXOsapiListNode *node) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_utility_Math_h */
