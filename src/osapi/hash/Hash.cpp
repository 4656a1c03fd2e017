/* The hash value record: digests and HMACs stored with their length, copy,
 * text and print.
 *
 * An ORXOsapiHash is caller memory with no lifecycle. Every operation that
 * stores a result sets its length and the computed flag; nothing clears the
 * flag. HMAC keeps its pads and states on the stack and allocates nothing.
 */
#include "osapi/hash/Hash.h"
#include "osapi/hash/Hash_impl.h"

#include <stddef.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/utility/Stdio.h"

namespace {

constexpr size_t HMAC_BLOCK = 64;

void markComputed(struct ORXOsapiHash *hash, uint8_t length)
{
    hash->length = length;
    hash->flags |= ORX_OSAPI_HASH_FLAG_COMPUTED;
}

/* RFC 2104 over one digest. STATE has start/update/finish over 32-bit
 * lengths; keys longer than the block are replaced by their digest. */
template <typename STATE, size_t DIGEST, void (*START)(STATE *), void (*UPDATE)(STATE *, const void *, uint32_t),
          void (*FINISH)(STATE *, uint8_t *)>
void hmac(uint8_t out[DIGEST], const void *key, uint32_t keyLength, const void *data, uint32_t dataLength)
{
    uint8_t keyBlock[HMAC_BLOCK];
    memset(keyBlock, 0, sizeof(keyBlock));
    STATE state;
    if (keyLength > HMAC_BLOCK) {
        START(&state);
        UPDATE(&state, key, keyLength);
        FINISH(&state, keyBlock);
    } else if (keyLength > 0) {
        memcpy(keyBlock, key, keyLength);
    }

    uint8_t pad[HMAC_BLOCK];
    for (size_t i = 0; i < HMAC_BLOCK; ++i) {
        pad[i] = (uint8_t)(keyBlock[i] ^ 0x36);
    }
    uint8_t inner[DIGEST];
    START(&state);
    UPDATE(&state, pad, HMAC_BLOCK);
    UPDATE(&state, data, dataLength);
    FINISH(&state, inner);

    for (size_t i = 0; i < HMAC_BLOCK; ++i) {
        pad[i] = (uint8_t)(keyBlock[i] ^ 0x5c);
    }
    START(&state);
    UPDATE(&state, pad, HMAC_BLOCK);
    UPDATE(&state, inner, DIGEST);
    FINISH(&state, out);

    /* The key material should not outlive the call on the stack. */
    volatile uint8_t *wipe = keyBlock;
    for (size_t i = 0; i < HMAC_BLOCK; ++i) {
        wipe[i] = 0;
    }
}

void sha1Finish(struct ORXOsapiSHA1State *state, uint8_t *digest) { ORXOsapiSHA1State_finish(state, digest); }

void sha256Finish(struct ORXOsapiSHA256State *state, uint8_t *digest) { ORXOsapiSHA256State_finish(state, digest); }

} // namespace

void ORXOsapiHash_computeMd5(struct ORXOsapiHash *hash, const void *bytes, size_t length) ORX_NOEXCEPT
{
    ORXOsapiMD5_computeMD5(hash->value, bytes, length);
    markComputed(hash, ORX_OSAPI_HASH_LENGTH_MD5);
}

void ORXOsapiHash_computeScatterMd5(struct ORXOsapiHash *hash, const void *const *buffers, size_t count,
                                    const size_t *lengths) ORX_NOEXCEPT
{
    struct ORXOsapiMD5State state;
    ORXOsapiMD5State_start(&state);
    for (size_t i = 0; i < count; ++i) {
        zeph::osapi::detail::md5UpdateAny(&state, buffers[i], lengths[i]);
    }
    ORXOsapiMD5State_finish(&state, hash->value);
    markComputed(hash, ORX_OSAPI_HASH_LENGTH_MD5);
}

void ORXOsapiHash_computeSHA1(struct ORXOsapiHash *hash, const void *bytes, size_t length) ORX_NOEXCEPT
{
    ORXOsapiSHA1_computeSHA1(hash->value, bytes, length);
    markComputed(hash, ORX_OSAPI_HASH_LENGTH_SHA1);
}

void ORXOsapiHash_computeSHA256(struct ORXOsapiHash *hash, const void *bytes, size_t length) ORX_NOEXCEPT
{
    ORXOsapiSHA256_computeSHA256(hash->value, bytes, length);
    markComputed(hash, ORX_OSAPI_HASH_LENGTH_SHA256);
}

void ORXOsapiHash_computeHmacSha1(struct ORXOsapiHash *hash, const void *key, uint32_t keyLength, const void *data,
                                  uint32_t dataLength) ORX_NOEXCEPT
{
    hmac<struct ORXOsapiSHA1State, ORX_OSAPI_HASH_LENGTH_SHA1, ORXOsapiSHA1State_start, ORXOsapiSHA1State_update,
         sha1Finish>(hash->value, key, keyLength, data, dataLength);
    markComputed(hash, ORX_OSAPI_HASH_LENGTH_SHA1);
}

void ORXOsapiHash_computeHmacSha256(struct ORXOsapiHash *hash, const void *key, uint32_t keyLength, const void *data,
                                    uint32_t dataLength) ORX_NOEXCEPT
{
    hmac<struct ORXOsapiSHA256State, ORX_OSAPI_HASH_LENGTH_SHA256, ORXOsapiSHA256State_start,
         ORXOsapiSHA256State_update, sha256Finish>(hash->value, key, keyLength, data, dataLength);
    markComputed(hash, ORX_OSAPI_HASH_LENGTH_SHA256);
}

void ORXOsapiHash_copy(struct ORXOsapiHash *destination, const struct ORXOsapiHash *source) ORX_NOEXCEPT
{
    /* A length beyond the value array cannot be produced here, but a record
     * read from elsewhere may carry one: never copy past the array. */
    const uint8_t length =
        source->length <= ORX_OSAPI_HASH_VALUE_MAX_LENGTH ? source->length : (uint8_t)ORX_OSAPI_HASH_VALUE_MAX_LENGTH;
    destination->length = length;
    memmove(destination->value, source->value, length);
    destination->flags = source->flags;
}

int32_t ORXOsapiHash_toString(const struct ORXOsapiHash *hash, char *buffer, size_t *size,
                              int32_t lowercase) ORX_NOEXCEPT
{
    const size_t length =
        hash->length <= ORX_OSAPI_HASH_VALUE_MAX_LENGTH ? hash->length : (size_t)ORX_OSAPI_HASH_VALUE_MAX_LENGTH;
    const size_t needed = 2 * length + 1;
    if (buffer == nullptr) {
        *size = needed;
        return 1;
    }
    if (*size < needed) {
        *size = needed;
        return 0;
    }
    const char *format = lowercase ? "%02x" : "%02X";
    for (size_t i = 0; i < length; ++i) {
        if (ORXOsapiUtility_snprintf(buffer + 2 * i, 3, format, hash->value[i]) != 2) {
            return 0;
        }
    }
    buffer[2 * length] = '\0';
    return 1;
}

void ORXOsapiHash_print(const struct ORXOsapiHash *hash) ORX_NOEXCEPT
{
    const size_t length =
        hash->length <= ORX_OSAPI_HASH_VALUE_MAX_LENGTH ? hash->length : (size_t)ORX_OSAPI_HASH_VALUE_MAX_LENGTH;
    for (size_t i = 0; i < length; ++i) {
        ORXLog_plainText("%02X", hash->value[i]);
    }
    ORXLog_plainText("\n");
}

/* Other modules store and copy these records; keep their layouts fixed. */
static_assert(sizeof(struct ORXOsapiHash) == 34, "ORXOsapiHash layout");
static_assert(offsetof(struct ORXOsapiHash, length) == 32, "ORXOsapiHash layout");
static_assert(sizeof(struct ORXOsapiMD5State) == 88, "ORXOsapiMD5State layout");
static_assert(offsetof(struct ORXOsapiSHA1State, bitCountLow) == 20, "ORXOsapiSHA1State layout");
static_assert(offsetof(struct ORXOsapiSHA256State, bufferedCount) == 40, "ORXOsapiSHA256State layout");
static_assert(offsetof(struct ORXOsapiHashStream, value) == 10, "ORXOsapiHashStream layout");
