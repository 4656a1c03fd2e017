/* The hash stream: an incremental CRC-32C or MD5, and hashing of whole files.
 *
 * Record: ORXOsapiHashStream, caller memory; a zero-filled record is a valid
 * stream in state 0. It owns only the MD5 state of an MD5 stream (allocated
 * at initialize, freed at finalize). One stream is used by one thread at a
 * time; the CRC tables are constants computed at compile time.
 *
 * Lifecycle: initialize (0 -> 1) -> hashStart (1/2/3 -> 2) -> hashUpdate* ->
 * hashFinish (2 -> 3) -> ... -> finalize (any -> 0). A refused call logs,
 * returns 0 and leaves the stream as it was.
 *
 * CRC-32C is kept finished (complemented) and big-endian in value bytes 0..3
 * between updates, so any split of the input gives the same checksum.
 */
#include "osapi/hash/Hash.h"
#include "osapi/hash/Hash_impl.h"

#include <stdio.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"

namespace {

/* Slicing-by-8: table 0 is the classic byte-at-a-time table of the reflected
 * Castagnoli polynomial; table k advances a byte that sits k positions
 * further back, so eight input bytes cost eight independent lookups (still
 * one lookup per byte) instead of a chain of eight dependent ones. */
struct Crc32cTables {
    // t[k][b] is what byte b contributes to the register once k more bytes have been shifted in
    // after it.
    uint32_t t[8][256];
};

// Table 0 has to be complete before the others are built, because each further entry looks up an
// arbitrary entry of table 0.
constexpr Crc32cTables makeCrc32cTables()
{
    Crc32cTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            // In the reflected form the lowest bit leaves the register first, so the shift goes
            // right and the polynomial is applied when a 1 drops out. For i = 128 seven plain
            // shifts leave 1, and the eighth step gives 0x82F63B78.
            c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        }
        tables.t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k) {
            const uint32_t prev = tables.t[k - 1][i];
            // Advances the entry of the previous table by one zero byte, the same step as the byte
            // loop in crc32cUpdate with a data byte of 0. Row k - 1 must therefore be filled
            // before row k, which the inner loop's order ensures.
            tables.t[k][i] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
        }
    }
    return tables;
}

constexpr Crc32cTables CRC32C = makeCrc32cTables();
// Entry 1 passes through all eight bit steps, so a changed polynomial or shift direction stops the
// build here.
static_assert(CRC32C.t[0][1] == 0xF26B8303u, "CRC-32C table");

// Assembles the checksum by shifts, so the result does not depend on the host's byte order: bytes
// E3 06 92 83 give 0xE3069283.
uint32_t readValueCrc(const struct ORXOsapiHash *value)
{
    return ((uint32_t)value->value[0] << 24) | ((uint32_t)value->value[1] << 16) | ((uint32_t)value->value[2] << 8) |
           (uint32_t)value->value[3];
}

// Inverse of readValueCrc. Only the first four value bytes change; length and flags are left to
// the callers.
void writeValueCrc(struct ORXOsapiHash *value, uint32_t crc)
{
    value->value[0] = (uint8_t)(crc >> 24);
    value->value[1] = (uint8_t)(crc >> 16);
    value->value[2] = (uint8_t)(crc >> 8);
    value->value[3] = (uint8_t)crc;
}

} // namespace

namespace zeph::osapi::detail {

uint32_t crc32cUpdate(uint32_t finishedCrc, const void *bytes, size_t length) noexcept
{
    // Asked on every call, so the path may change in the middle of a message: both paths take and
    // return the finished form and can continue each other's result.
    if (crc32cHardwareUsable()) {
        return crc32cHardware(finishedCrc, bytes, length);
    }
    const uint8_t *p = (const uint8_t *)bytes;
    // Takes the final complement back to get the raw register. A new checksum passes 0 and so
    // starts from 0xFFFFFFFF; with length 0 the two complements cancel and the input value comes
    // back.
    uint32_t crc = ~finishedCrc;
    // Single bytes up to the next 8-byte boundary: an address ending in 5 takes three of them.
    // This affects only how the words below are loaded, not the checksum, and a short input may
    // end here.
    while (length > 0 && ((uintptr_t)p & 7) != 0) {
        crc = (crc >> 8) ^ CRC32C.t[0][(crc ^ *p++) & 0xFF];
        --length;
    }
    while (length >= 8) {
        uint32_t lo, hi;
        // memcpy loads the words without casting the byte pointer to another type.
        memcpy(&lo, p, 4);
        memcpy(&hi, p + 4, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        // The lookups below expect the earliest byte in the low 8 bits, which is the little-endian
        // layout.
        lo = __builtin_bswap32(lo);
        hi = __builtin_bswap32(hi);
#endif
        // The register is 32 bits wide, so it overlaps only the first four of the eight bytes; hi
        // goes into the lookups unchanged.
        lo ^= crc;
        // The earliest byte, lo & 0xFF, has seven bytes after it and uses table 7; the last, hi >>
        // 24, has none and uses table 0. The old register needs no term of its own, as it is
        // already mixed into lo.
        crc = CRC32C.t[7][lo & 0xFF] ^ CRC32C.t[6][(lo >> 8) & 0xFF] ^ CRC32C.t[5][(lo >> 16) & 0xFF] ^
              CRC32C.t[4][lo >> 24] ^ CRC32C.t[3][hi & 0xFF] ^ CRC32C.t[2][(hi >> 8) & 0xFF] ^
              CRC32C.t[1][(hi >> 16) & 0xFF] ^ CRC32C.t[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    // At most seven bytes remain. An aligned input of 21 bytes takes two rounds above and five
    // steps here.
    while (length > 0) {
        crc = (crc >> 8) ^ CRC32C.t[0][(crc ^ *p++) & 0xFF];
        --length;
    }
    return ~crc;
}

} // namespace zeph::osapi::detail

// The state is read before anything is written, so the record must be zero-filled or finalized
// beforehand. The fields change only once nothing can fail any more.
int32_t ORXOsapiHashStream_initialize(struct ORXOsapiHashStream *stream, ORXOsapiHashAlgorithmKind kind) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXOsapiHashStream_initialize";
    if (stream->state != ORX_OSAPI_HASH_STREAM_STATE_NOT_INITIALIZED) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_HASH, nullptr,
                        METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE,
                        "unexpected state %u: expecting %u. The HashStream is already "
                        "initialized. To initialize it again, call finalize first.",
                        (unsigned)stream->state, 0u);
        return 0;
    }
    switch (kind) {
    case ORX_OSAPI_HASH_ALGORITHM_KIND_CRC32C:
        stream->md5State = nullptr;
        // Set here for CRC-32C because hashFinish sets a length only for MD5.
        stream->value.length = ORX_OSAPI_HASH_LENGTH_CRC32C;
        break;
    case ORX_OSAPI_HASH_ALGORITHM_KIND_MD5: {
        struct ORXOsapiMD5State *md5 = nullptr;
        // Allocates into a local pointer, so a failure leaves the stream's own pointer untouched.
        if (!ORXOsapiHeap_allocateStructure(&md5, struct ORXOsapiMD5State)) {
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_HASH,
                            nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                            "'ORXOsapiMD5State' with length %zu characters.", sizeof(struct ORXOsapiMD5State));
            return 0;
        }
        stream->md5State = md5;
        break;
    }
    default:
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_HASH, nullptr,
                        METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "unexpected algorithm kind %u.",
                        (unsigned)kind);
        return 0;
    }
    stream->algorithmKind = kind;
    stream->state = ORX_OSAPI_HASH_STREAM_STATE_INITIALIZED;
    return 1;
}

// Also accepted while hashing or after a finish: the message so far is dropped and the same
// stream, with its MD5 state, is used again.
int32_t ORXOsapiHashStream_hashStart(struct ORXOsapiHashStream *stream) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXOsapiHashStream_hashStart";
    if (stream->state == ORX_OSAPI_HASH_STREAM_STATE_NOT_INITIALIZED) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_HASH, nullptr,
                        METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "unexpected state %u.", (unsigned)stream->state);
        return 0;
    }
    if (stream->algorithmKind == ORX_OSAPI_HASH_ALGORITHM_KIND_CRC32C) {
        // 0 is the finished CRC-32C of an empty message, so the first update continues from it
        // like any other.
        writeValueCrc(&stream->value, 0);
    } else if (stream->algorithmKind == ORX_OSAPI_HASH_ALGORITHM_KIND_MD5 && stream->md5State != nullptr) {
        ORXOsapiMD5State_start(stream->md5State);
    } else {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_HASH, nullptr,
                        METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "unexpected algorithm kind %u.",
                        (unsigned)stream->algorithmKind);
        return 0;
    }
    stream->state = ORX_OSAPI_HASH_STREAM_STATE_HASHING;
    return 1;
}

int32_t ORXOsapiHashStream_hashUpdate(struct ORXOsapiHashStream *stream, const void *bytes, size_t length) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXOsapiHashStream_hashUpdate";
    if (stream->state != ORX_OSAPI_HASH_STREAM_STATE_HASHING) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_HASH, nullptr,
                        METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "unexpected state %u: expecting %u.",
                        (unsigned)stream->state, (unsigned)ORX_OSAPI_HASH_STREAM_STATE_HASHING);
        return 0;
    }
    if (stream->algorithmKind == ORX_OSAPI_HASH_ALGORITHM_KIND_CRC32C) {
        // The value bytes are the whole running state: they are decoded, continued and stored
        // again, and hold a complete checksum of the input so far after each update.
        writeValueCrc(&stream->value, zeph::osapi::detail::crc32cUpdate(readValueCrc(&stream->value), bytes, length));
        return 1;
    }
    if (stream->algorithmKind == ORX_OSAPI_HASH_ALGORITHM_KIND_MD5 && stream->md5State != nullptr) {
        /* Any length: the bytes reach the 32-bit MD5 update in pieces. */
        zeph::osapi::detail::md5UpdateAny(stream->md5State, bytes, length);
        return 1;
    }
    // Reached when the kind is neither of the two, or is MD5 without a state; a successful
    // initialize leaves neither case behind.
    ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_HASH, nullptr,
                    METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "unexpected algorithm kind %u.",
                    (unsigned)stream->algorithmKind);
    return 0;
}

int32_t ORXOsapiHashStream_hashFinish(struct ORXOsapiHashStream *stream) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXOsapiHashStream_hashFinish";
    if (stream->state != ORX_OSAPI_HASH_STREAM_STATE_HASHING) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_HASH, nullptr,
                        METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "unexpected state %u: expecting %u.",
                        (unsigned)stream->state, (unsigned)ORX_OSAPI_HASH_STREAM_STATE_HASHING);
        return 0;
    }
    if (stream->algorithmKind == ORX_OSAPI_HASH_ALGORITHM_KIND_MD5 && stream->md5State != nullptr) {
        // The digest fills the first 16 of the 32 value bytes, and the length set next marks where
        // it ends.
        ORXOsapiMD5State_finish(stream->md5State, stream->value.value);
        stream->value.length = ORX_OSAPI_HASH_LENGTH_MD5;
    } else if (stream->algorithmKind != ORX_OSAPI_HASH_ALGORITHM_KIND_CRC32C) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_HASH, nullptr,
                        METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "unexpected algorithm kind %u.",
                        (unsigned)stream->algorithmKind);
        return 0;
    }
    stream->value.flags |= ORX_OSAPI_HASH_FLAG_COMPUTED;
    // From here updates are refused until the next hashStart, while the value stays readable.
    stream->state = ORX_OSAPI_HASH_STREAM_STATE_FINISHED;
    return 1;
}

// Accepts any state and null. The pointer is freed whenever it is non-null, so a record that was
// never zero-filled or initialized must not be passed.
void ORXOsapiHashStream_finalize(struct ORXOsapiHashStream *stream) ORX_NOEXCEPT
{
    if (stream == nullptr) {
        return;
    }
    if (stream->md5State != nullptr) {
        ORXOsapiHeap_freeStructure(stream->md5State);
    }
    // Clears the pointer along with the state, so a second finalize frees nothing. The hash value
    // is wiped too and must be copied out before.
    memset(stream, 0, sizeof(*stream));
}

// Needs an initialized stream and leaves the result in stream->value. The stream ends up finished,
// not finalized, so it can take the next file directly. logFailures silences only the messages of
// this function; the stream calls it makes still log their own refusals.
int32_t ORXOsapiHashStream_hashFileWithParams(struct ORXOsapiHashStream *stream, const char *path,
                                              int32_t logFailures) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXOsapiHashStream_hashFileWithParams";
// Uses logFailures, METHOD_NAME and path of the enclosing function, so each TEXT needs exactly one
// %s for the path.
#define HASH_FILE_FAILURE(TEXT)                                                                                        \
    do {                                                                                                               \
        if (logFailures) {                                                                                             \
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_HASH,       \
                            nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, TEXT, path);                         \
        }                                                                                                              \
    } while (0)

    // Opened before hashStart, so a file that cannot be opened leaves the stream and its earlier
    // result as they were. Binary mode keeps line ends from being translated.
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        HASH_FILE_FAILURE("open file %s.");
        return 0;
    }
    if (!ORXOsapiHashStream_hashStart(stream)) {
        HASH_FILE_FAILURE("start hashing file %s.");
        fclose(file);
        return 0;
    }
    int32_t ok = 1;
    unsigned char buffer[1024];
    for (;;) {
        const size_t got = fread(buffer, 1, sizeof(buffer), file);
        // A short count means either end of file or an error, and only ferror tells them apart.
        // The bytes of a failed read are not hashed.
        if (got < sizeof(buffer) && ferror(file)) {
            HASH_FILE_FAILURE("read from file %s.");
            ok = 0;
            break;
        }
        // The last, short piece is hashed before the loop ends: 2500 bytes arrive as 1024, 1024
        // and 452. A file of 2048 bytes needs a third read of 0 bytes, which adds nothing to the
        // hash.
        if (!ORXOsapiHashStream_hashUpdate(stream, buffer, got)) {
            HASH_FILE_FAILURE("update hashing file %s.");
            ok = 0;
            break;
        }
        if (got < sizeof(buffer)) {
            break;
        }
    }
    // Also runs after a failed read, which takes the stream out of the hashing state. The value
    // then covers only the pieces hashed before the failure, so callers must go by the returned 0
    // and not by the computed flag.
    if (!ORXOsapiHashStream_hashFinish(stream)) {
        HASH_FILE_FAILURE("finish hashing file %s.");
        ok = 0;
    }
    fclose(file);
    return ok;
#undef HASH_FILE_FAILURE
}

int32_t ORXOsapiHashStream_hashFile(struct ORXOsapiHashStream *stream, const char *path) ORX_NOEXCEPT
{
    return ORXOsapiHashStream_hashFileWithParams(stream, path, 1);
}
