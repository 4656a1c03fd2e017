/* Message digests, message authentication codes and checksums of the OS layer.
 *
 * MD5 (RFC 1321), SHA-1 and SHA-256 (FIPS 180-4) as incremental states and as
 * one-shot operations; HMAC-SHA1 and HMAC-SHA256 (RFC 2104); the hash value
 * record ORXOsapiHash that other modules store and copy; and the hash stream,
 * an incremental CRC-32C (RFC 3720) or MD5 that can also hash whole files.
 *
 * Every record here is plain caller-owned memory; only the MD5 state of an
 * MD5 hash stream is allocated (and freed by ORXOsapiHashStream_finalize).
 */
#ifndef osapi_hash_Hash_h
#define osapi_hash_Hash_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

#define ORX_OSAPI_HASH_VALUE_MAX_LENGTH 32

#define ORX_OSAPI_HASH_LENGTH_CRC32C 4
#define ORX_OSAPI_HASH_LENGTH_MD5 16
#define ORX_OSAPI_HASH_LENGTH_SHA1 20
#define ORX_OSAPI_HASH_LENGTH_SHA256 32

/* Bit 0 of ORXOsapiHash.flags: a result has been stored. */
#define ORX_OSAPI_HASH_FLAG_COMPUTED 0x01u

/* Algorithm kinds of the hash stream (ORXOsapiHashAlgorithmKind). Kind 2
 * (8-byte checksums) is reserved by callers and refused here. */
#define ORX_OSAPI_HASH_ALGORITHM_KIND_CRC32C 1
#define ORX_OSAPI_HASH_ALGORITHM_KIND_MD5 3

/* Hash stream states. */
#define ORX_OSAPI_HASH_STREAM_STATE_NOT_INITIALIZED 0
#define ORX_OSAPI_HASH_STREAM_STATE_INITIALIZED 1
#define ORX_OSAPI_HASH_STREAM_STATE_HASHING 2
#define ORX_OSAPI_HASH_STREAM_STATE_FINISHED 3

ORX_EXTERN_C_BEGIN

typedef uint8_t ORXOsapiHashAlgorithmKind;

struct ORXOsapiMD5State {
    uint32_t bitCountLow;  /* message length in bits, low word */
    uint32_t bitCountHigh; /* ... high word */
    uint32_t chain[4];     /* A, B, C, D */
    uint8_t buffer[64];    /* bytes of the incomplete block: (bitCount / 8) % 64 of them */
};

struct ORXOsapiSHA1State {
    uint32_t chain[5]; /* H0 to H4 */
    uint32_t bitCountLow;
    uint32_t bitCountHigh;
    uint8_t buffer[64]; /* (bitCount / 8) % 64 bytes are held */
};

struct ORXOsapiSHA256State {
    uint64_t bitCount;      /* bits of the completed (compressed) blocks */
    uint32_t chain[8];      /* H0 to H7 */
    uint32_t bufferedCount; /* 0 to 63 between calls; anything larger marks a never-started state */
    uint8_t buffer[64];
};

/* A hash value: any of the results above with its length. */
struct ORXOsapiHash {
    uint8_t value[ORX_OSAPI_HASH_VALUE_MAX_LENGTH]; /* the first `length` bytes are meaningful */
    uint8_t length;
    uint8_t flags; /* ORX_OSAPI_HASH_FLAG_COMPUTED once a result was stored */
};

/* An incremental CRC-32C or MD5. Zero-filled it is a valid stream in state 0. */
struct ORXOsapiHashStream {
    struct ORXOsapiMD5State *md5State; /* owned; non-null only for MD5 */
    uint8_t algorithmKind;
    uint8_t state;             /* ORX_OSAPI_HASH_STREAM_STATE_* */
    struct ORXOsapiHash value; /* running CRC-32C (big-endian) or the final MD5 */
};

/* ---- Incremental digests ---------------------------------------------------
 * finish does not reset the state: start it again before another message.
 * The updates accept any 32-bit length. */
ORXDllExport void ORXOsapiMD5State_start(struct ORXOsapiMD5State *state) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiMD5State_update(struct ORXOsapiMD5State *state, const void *bytes,
                                          uint32_t length) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiMD5State_finish(struct ORXOsapiMD5State *state, uint8_t digest[16]) ORX_NOEXCEPT;

ORXDllExport void ORXOsapiSHA1State_start(struct ORXOsapiSHA1State *state) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiSHA1State_update(struct ORXOsapiSHA1State *state, const void *bytes,
                                           uint32_t length) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiSHA1State_finish(struct ORXOsapiSHA1State *state, uint8_t digest[20]) ORX_NOEXCEPT;

ORXDllExport void ORXOsapiSHA256State_start(struct ORXOsapiSHA256State *state) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiSHA256State_update(struct ORXOsapiSHA256State *state, const void *bytes,
                                             uint32_t length) ORX_NOEXCEPT;
/* Writes zeros when the state was never started. */
ORXDllExport void ORXOsapiSHA256State_finish(struct ORXOsapiSHA256State *state, uint8_t digest[32]) ORX_NOEXCEPT;

/* ---- One-shot digests (any length; long inputs are fed in pieces) ------- */
ORXDllExport void ORXOsapiMD5_computeMD5(uint8_t digest[16], const void *bytes, size_t length) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiSHA1_computeSHA1(uint8_t digest[20], const void *bytes, size_t length) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiSHA256_computeSHA256(uint8_t digest[32], const void *bytes, size_t length) ORX_NOEXCEPT;

/* ---- Hash values ------------------------------------------------------------ */
ORXDllExport void ORXOsapiHash_computeMd5(struct ORXOsapiHash *hash, const void *bytes, size_t length) ORX_NOEXCEPT;
/* MD5 of count buffers taken in order as one message. */
ORXDllExport void ORXOsapiHash_computeScatterMd5(struct ORXOsapiHash *hash, const void *const *buffers, size_t count,
                                                 const size_t *lengths) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHash_computeSHA1(struct ORXOsapiHash *hash, const void *bytes, size_t length) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHash_computeSHA256(struct ORXOsapiHash *hash, const void *bytes, size_t length) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHash_computeHmacSha1(struct ORXOsapiHash *hash, const void *key, uint32_t keyLength,
                                               const void *data, uint32_t dataLength) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHash_computeHmacSha256(struct ORXOsapiHash *hash, const void *key, uint32_t keyLength,
                                                 const void *data, uint32_t dataLength) ORX_NOEXCEPT;
/* Copies length, the first length value bytes, then flags. */
ORXDllExport void ORXOsapiHash_copy(struct ORXOsapiHash *destination, const struct ORXOsapiHash *source) ORX_NOEXCEPT;
/* Hexadecimal text of the valid bytes. Needs 2 * length + 1 characters; with a
 * null buffer, or one too small (result 0), the needed size goes to *size. */
ORXDllExport int32_t ORXOsapiHash_toString(const struct ORXOsapiHash *hash, char *buffer, size_t *size,
                                           int32_t lowercase) ORX_NOEXCEPT;
/* Upper-case hexadecimal pairs and a newline, as plain log text. */
ORXDllExport void ORXOsapiHash_print(const struct ORXOsapiHash *hash) ORX_NOEXCEPT;

/* ---- Hash stream (results: 1 success, 0 failure) ----------------------------- */
ORXDllExport int32_t ORXOsapiHashStream_initialize(struct ORXOsapiHashStream *stream,
                                                   ORXOsapiHashAlgorithmKind kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHashStream_hashStart(struct ORXOsapiHashStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHashStream_hashUpdate(struct ORXOsapiHashStream *stream, const void *bytes,
                                                   size_t length) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHashStream_hashFinish(struct ORXOsapiHashStream *stream) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHashStream_finalize(struct ORXOsapiHashStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHashStream_hashFile(struct ORXOsapiHashStream *stream, const char *path) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHashStream_hashFileWithParams(struct ORXOsapiHashStream *stream, const char *path,
                                                           int32_t logFailures) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_hash_Hash_h */
