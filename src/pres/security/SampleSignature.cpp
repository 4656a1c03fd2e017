/* Sample signatures: wire form, print, express signature and the signature
 * data. See SampleSignature.h.
 *
 * The stream operations follow the CDR bounds rule of the stream module:
 * each item is aligned from the stream's alignment origin and must fit in
 * the bytes left in the window before it is touched. Lengths read from the
 * wire are compared in 64-bit arithmetic, so no sum of them can wrap.
 */
#include "pres/security/SampleSignature.h"

#include <string.h>

#include "cdr/print/CdrPrint.h"
#include "cdr/stream/Stream.h"
#include "log/common/LogTemplates.h"
#include "osapi/hash/Hash.h"
#include "pres/PresLog.h"
#include "vrak/buffer/Buffer.h"
#include "xcdr/stream/Stream.h"

namespace {

// Moves sample signatures between their struct and a CDR stream, computes and checks the keyed
// digest they may carry, and lays out the bytes that signature data is made of. Stream functions
// go through the aligned put and get helpers, which swap bytes on request and advance the cursor,
// while the marshalling functions write fixed big-endian fields straight into a buffer. A zero
// express signature length means that there is none: the serializer then omits the field, and the
// deserializer infers its absence from the bytes left in the parameter. Multi-field stream
// operations stop at the first item that fails and log its name.
const char *const SERIALIZE = "PRESSampleSignature_serialize";
const char *const DESERIALIZE = "PRESSampleSignature_deserialize";
const char *const MARSHALL = "PRESSampleSignatureUtil_marshallSampleSignatureDataI";
const char *const MARSHALL_TRUSTED_STATE = "PRESTrustedState_marshallSignatureDataI";
const char *const SERIALIZE_RELATED_EPOCH = "PRESRelatedEpoch_serialize";

// Fixes the error level and the security submodule for the logs that have no worker. The ## before
// __VA_ARGS__ drops the comma when a template takes no arguments.
#define SIGNATURE_LOG(METHOD, TMPL, ...)                                                                               \
    PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_SECURITY, (METHOD), (TMPL), ##__VA_ARGS__)
#define SIGNATURE_PARAM_LOG(METHOD, TMPL, FORMAT, ...)                                                                 \
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_SECURITY, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* ---- Stream items ------------------------------------------------------ */

bool alignedFits(ORXCdrStream *stream, uint32_t alignment, uint32_t size) noexcept
{
    // Alignment has to come first, as the room needed is measured from the aligned cursor. A false
    // result does not take back padding already skipped.
    return ORXXCdrStream_align(stream, alignment) != 0 && ORXCdrStream_xcdrFits(stream, size) != 0;
}

// Unchecked: the caller must have made sure that size bytes fit. Size must also be at least 1,
// because size - 1 would wrap for 0.
void storeSwapped(ORXCdrStream *stream, const void *value, size_t size) noexcept
{
    memcpy(stream->cursor, value, size);
    if (stream->needByteSwap) {
        unsigned char *p = reinterpret_cast<unsigned char *>(stream->cursor);
        // Swapping happens in the stream, so the caller's value stays untouched. For 8 bytes the
        // pairs are 0-7, 1-6, 2-5 and 3-4, then i passes j and the loop ends.
        for (size_t i = 0, j = size - 1; i < j; ++i, --j) {
            const unsigned char t = p[i];
            p[i] = p[j];
            p[j] = t;
        }
    }
    stream->cursor += size;
}

// Mirror of storeSwapped with the same preconditions, except that the swap is done in the
// destination so the received bytes stay as they came.
void loadSwapped(ORXCdrStream *stream, void *value, size_t size) noexcept
{
    memcpy(value, stream->cursor, size);
    if (stream->needByteSwap) {
        unsigned char *p = static_cast<unsigned char *>(value);
        for (size_t i = 0, j = size - 1; i < j; ++i, --j) {
            const unsigned char t = p[i];
            p[i] = p[j];
            p[j] = t;
        }
    }
    stream->cursor += size;
}

/* Writes an integer of size bytes aligned to its size. */
bool putInteger(ORXCdrStream *stream, const void *value, uint32_t size) noexcept
{
    if (!alignedFits(stream, size, size)) return false;
    storeSwapped(stream, value, size);
    return true;
}

// On false the value is not written, so callers must not read it.
bool getInteger(ORXCdrStream *stream, void *value, uint32_t size) noexcept
{
    if (!alignedFits(stream, size, size)) return false;
    loadSwapped(stream, value, size);
    return true;
}

// Octets need neither alignment nor swapping, so this starts right at the cursor. A size of 0
// succeeds without touching the source pointer.
bool putBytes(ORXCdrStream *stream, const uint8_t *bytes, uint32_t size) noexcept
{
    if (!ORXCdrStream_xcdrFits(stream, size)) return false;
    if (size > 0) memcpy(stream->cursor, bytes, size);
    stream->cursor += size;
    return true;
}

// The bound here is the stream window alone; a caller that must stay within a parameter checks
// that separately before calling.
bool getBytes(ORXCdrStream *stream, uint8_t *bytes, uint32_t size) noexcept
{
    if (!ORXCdrStream_xcdrFits(stream, size)) return false;
    if (size > 0) memcpy(bytes, stream->cursor, size);
    stream->cursor += size;
    return true;
}

// Guards the fixed signature arrays before the serializer reads from them, and logs the refusal
// itself so that the caller just returns 0.
bool lengthAllowed(uint32_t length, const char *method) noexcept
{
    if (length <= PRES_SAMPLE_SIGNATURE_MAX_LENGTH) return true;
    SIGNATURE_LOG(method, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_uu, (unsigned)PRES_SAMPLE_SIGNATURE_MAX_LENGTH,
                  (unsigned)length);
    return false;
}

/* Bytes of the parameter consumed since its start (entry). */
uint64_t consumedSince(const ORXCdrStream *stream, const char *entry) noexcept
{
    // Alignment padding is included, since this is a distance between cursor positions and not a
    // sum of field sizes.
    return (uint64_t)(stream->cursor - entry);
}

/* ---- Big-endian marshalling -------------------------------------------- */

void putBigEndian(uint8_t *out, uint64_t value, uint32_t size) noexcept
{
    // The most significant byte goes first whatever the host's byte order. With value 0x0102 and
    // size 4 the shifts are 24, 16, 8 and 0, giving 00 00 01 02.
    for (uint32_t i = 0; i < size; ++i) out[i] = (uint8_t)(value >> (8u * (size - 1u - i)));
}

// Accepts null as absent, so an optional hash pointer can be passed straight in. hashLength does
// not, and is called only once this has returned true.
bool hashPresent(const PRESSampleHash *hash) noexcept
{
    return hash != nullptr && (hash->flags & PRES_SAMPLE_HASH_FLAG_PRESENT) != 0;
}

/* The hash length as far as it may be copied: at most the array. */
uint32_t hashLength(const PRESSampleHash *hash) noexcept
{
    return hash->length <= PRES_SAMPLE_HASH_MAX_LENGTH ? hash->length : PRES_SAMPLE_HASH_MAX_LENGTH;
}

void computeExpressDigest(ORXOsapiHash *digest, const VRAKBuffer *buffer, const void *key, uint32_t keyLength) noexcept
{
    // A null buffer or a length of zero or below is digested as an empty message. Testing the sign
    // before the cast keeps a negative length from becoming a huge unsigned one.
    const uint32_t length = buffer != nullptr && buffer->length > 0 ? (uint32_t)buffer->length : 0;
    // Gives the digest function a valid address even when there are no bytes to read.
    static const uint8_t EMPTY = 0;
    ORXOsapiHash_computeHmacSha1(digest, key, keyLength, length > 0 ? buffer->pointer : (const void *)&EMPTY, length);
}

// Adapts the typed octet printer to the untyped element callback that the array printer takes.
int32_t printOctetElement(const void *element, const char *name, uint32_t depth) noexcept
{
    return ORXCdrType_printOctet(static_cast<const uint8_t *>(element), name, depth);
}

} // namespace

int32_t PRESSampleSignature_serialize(void *, const struct PRESSampleSignature *signature,
                                      struct ORXCdrStream *stream) noexcept
{
    // Both lengths are checked before the first write, so an oversized signature leaves the stream
    // untouched. A later failure for lack of room leaves the earlier fields in it.
    if (!lengthAllowed(signature->length, SERIALIZE) || !lengthAllowed(signature->expressSignatureLength, SERIALIZE)) {
        return 0;
    }
    const char *failed = nullptr;
    if (!putInteger(stream, &signature->epoch, 8)) {
        failed = "sampleSignature epoch";
    } else if (!putInteger(stream, &signature->nonce, 4)) {
        failed = "sampleSignature nonce";
    } else if (!putInteger(stream, &signature->length, 4)) {
        failed = "sampleSignature length";
    } else if (!putBytes(stream, signature->signature, signature->length)) {
        // From an 8-aligned start the value begins at offset 16. With 5 value bytes it ends at 21,
        // and the express length that follows is padded to 24; with 20 bytes it ends at 36 and
        // needs no padding.
        failed = "sampleSignature value";
    } else if (signature->expressSignatureLength != 0) {
        if (!putInteger(stream, &signature->expressSignatureLength, 4)) {
            failed = "sampleSignature expressSignatureLength";
        } else if (!putBytes(stream, signature->expressSignature, signature->expressSignatureLength)) {
            failed = "sampleSignature Express Signature value";
        }
    }
    if (failed != nullptr) {
        SIGNATURE_LOG(SERIALIZE, ORX_CDR_LOG_SERIALIZE_FAILURE_s, failed);
        return 0;
    }
    return 1;
}

namespace {

/* Reads the express signature that may follow the value; entry is where
 * the parameter starts. */
const char *readExpressSignature(PRESSampleSignature *signature, ORXCdrStream *stream, const char *entry,
                                 uint32_t parameterLength, bool *tooLong) noexcept
{
    // Cleared first so that a signature struct being reused does not keep an express length from
    // an earlier read.
    signature->expressSignatureLength = 0;
    const uint64_t used = consumedSince(stream, entry);
    // The caller has already checked that the value ends inside the parameter, so this subtraction
    // cannot wrap. Up to 3 bytes left over are taken as padding: with 21 used of 24, no express
    // signature is read.
    if ((uint64_t)parameterLength - used < 4) return nullptr; /* no express signature */
    uint32_t length = 0;
    if (!getInteger(stream, &length, 4)) return "sampleSignature expressSignatureLength";
    if (length > PRES_SAMPLE_SIGNATURE_MAX_LENGTH) {
        *tooLong = true;
        // Stored only so that the caller can log it. Null is returned because tooLong, not a field
        // name, reports this failure.
        signature->expressSignatureLength = length;
        return nullptr;
    }
    // Checked again after the length was read, because its alignment may have used up more than 4
    // bytes. With 21 used of 26, the length field ends at 28 and the read is refused even for a
    // length of 0.
    if (consumedSince(stream, entry) + length > parameterLength ||
        !getBytes(stream, signature->expressSignature, length)) {
        return "sampleSignature Express Signature value";
    }
    // Set only after the bytes have arrived, so a truncated express signature leaves the length at
    // 0.
    signature->expressSignatureLength = length;
    return nullptr;
}

} // namespace

// On a 0 return the struct may be partly filled and either length may exceed its array, so its
// contents must not be used. The cursor is not put back either.
int32_t PRESSampleSignature_deserialize(struct PRESSampleSignature *signature, struct ORXCdrStream *stream,
                                        uint32_t parameterLength) noexcept
{
    const char *entry = stream->cursor;
    const char *failed = nullptr;
    bool tooLong = false;
    if (!getInteger(stream, &signature->epoch, 8)) {
        failed = "sampleSignature epoch";
    } else if (!getInteger(stream, &signature->nonce, 4)) {
        failed = "sampleSignature nonce";
    } else if (!getInteger(stream, &signature->length, 4)) {
        failed = "sampleSignature length";
    } else if (signature->length > PRES_SAMPLE_SIGNATURE_MAX_LENGTH) {
        // Kept apart from the failed names because an excessive length is logged with the limit
        // and the actual number.
        tooLong = true;
    } else if (consumedSince(stream, entry) + signature->length > parameterLength ||
               !getBytes(stream, signature->signature, signature->length)) {
        /* The value must end inside the parameter: what follows it belongs
         * to the next parameter. */
        failed = "sampleSignature value";
    } else {
        failed = readExpressSignature(signature, stream, entry, parameterLength, &tooLong);
    }
    if (tooLong) {
        // The value length is tested first because the express length is set only once the value
        // has been read. If the value length is within bounds, the express one must be what was
        // too long.
        const uint32_t length = signature->length > PRES_SAMPLE_SIGNATURE_MAX_LENGTH
                                    ? signature->length
                                    : signature->expressSignatureLength;
        SIGNATURE_LOG(DESERIALIZE, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_uu, (unsigned)PRES_SAMPLE_SIGNATURE_MAX_LENGTH,
                      (unsigned)length);
        return 0;
    }
    if (failed != nullptr) {
        SIGNATURE_LOG(DESERIALIZE, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, failed);
        return 0;
    }
    // This field is not carried on the wire, so a successful read gives it a defined value.
    signature->flag = 0;
    return 1;
}

int32_t PRESSampleSignature_print(const struct PRESSampleSignature *signature, const char *name,
                                  uint32_t indent) noexcept
{
    if (ORXCdrType_printPreamble(signature, name, indent) == nullptr) return 0;
    const uint32_t depth = indent + 1;
    // Both lengths are capped for the array dumps, so a struct with an excessive length does not
    // make the printer run past the arrays. The length lines still show the uncapped numbers.
    const uint32_t length =
        signature->length <= PRES_SAMPLE_SIGNATURE_MAX_LENGTH ? signature->length : PRES_SAMPLE_SIGNATURE_MAX_LENGTH;
    const uint32_t expressLength = signature->expressSignatureLength <= PRES_SAMPLE_SIGNATURE_MAX_LENGTH
                                       ? signature->expressSignatureLength
                                       : PRES_SAMPLE_SIGNATURE_MAX_LENGTH;
    (void)ORXCdrType_printUnsignedLongLong(&signature->epoch, "Epoch", depth);
    (void)ORXCdrType_printUnsignedLong(&signature->nonce, "Nonce", depth);
    (void)ORXCdrType_printUnsignedLong(&signature->length, "Length", depth);
    (void)ORXCdrType_printArray(signature->signature, length, 1, printOctetElement, "Signature", depth);
    (void)ORXCdrType_printUnsignedLong(&signature->expressSignatureLength, "Express Signature Length", depth);
    (void)ORXCdrType_printArray(signature->expressSignature, expressLength, 1, printOctetElement, "Express Signature",
                                depth);
    return 1;
}

int32_t PRESSampleSignature_computeHmac(struct PRESSampleSignature *signature, const struct VRAKBuffer *buffer,
                                        const void *key, uint32_t keyLength) noexcept
{
    // Clearing the length before the key check means that a refused call leaves no stale express
    // signature for the serializer to send.
    signature->expressSignatureLength = 0;
    if (key == nullptr || keyLength == 0) return 0;
    ORXOsapiHash digest;
    computeExpressDigest(&digest, buffer, key, keyLength);
    // The digest covers the buffer's current length, so the signature data must be marshalled into
    // it beforehand. The main signature, epoch and nonce are left alone.
    memcpy(signature->expressSignature, digest.value, PRES_SAMPLE_SIGNATURE_HMAC_SHA1_LENGTH);
    signature->expressSignatureLength = PRES_SAMPLE_SIGNATURE_HMAC_SHA1_LENGTH;
    return 1;
}

int32_t PRESSampleSignature_expressSignatureMatches(const struct PRESSampleSignature *signature,
                                                    const struct VRAKBuffer *buffer, const void *key,
                                                    uint32_t keyLength) noexcept
{
    // The exact length is required because the loop below compares that many bytes; a shorter
    // stored signature would otherwise be compared against leftover array contents.
    if (key == nullptr || keyLength == 0 ||
        signature->expressSignatureLength != PRES_SAMPLE_SIGNATURE_HMAC_SHA1_LENGTH) {
        return 0;
    }
    ORXOsapiHash digest;
    computeExpressDigest(&digest, buffer, key, keyLength);
    uint8_t difference = 0;
    // Differences are gathered over the whole digest instead of stopping at the first, so the
    // running time does not tell where a mismatch lies. One pair such as 0x5A and 0x5B leaves bit
    // 0 set, and the result is 0.
    for (uint32_t i = 0; i < PRES_SAMPLE_SIGNATURE_HMAC_SHA1_LENGTH; ++i) {
        difference |= (uint8_t)(digest.value[i] ^ signature->expressSignature[i]);
    }
    return difference == 0 ? 1 : 0;
}

int32_t PRESSampleSignatureUtil_marshallSampleSignatureDataI(struct VRAKBuffer *buffer, uint64_t epoch, uint32_t nonce,
                                                             uint32_t statusInfo, const struct PRESSampleHash *hash,
                                                             struct VRAKWorker *worker) noexcept
{
    // On entry the buffer's length is its capacity; a null pointer or a length of zero or below
    // counts as no room.
    const int64_t room = buffer->length > 0 && buffer->pointer != nullptr ? buffer->length : 0;
    // The checks follow the field order so that the log names the first field that does not fit.
    // All of them precede the first write, so a failure changes neither the bytes nor the length.
    if (room < 8) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_SECURITY, worker, MARSHALL,
                               ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "Epoch (%llu).\n", (unsigned long long)epoch);
        return 0;
    }
    if (room < 12) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_SECURITY, worker, MARSHALL,
                               ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "Nonce (%u).\n", (unsigned)nonce);
        return 0;
    }
    if (room < 16) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_SECURITY, worker, MARSHALL,
                               ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "Status info (%u).\n", (unsigned)statusInfo);
        return 0;
    }
    const uint32_t extra = hashPresent(hash) ? hashLength(hash) : 0;
    // A present 32-byte hash needs 16 + 32 = 48 bytes, so a capacity of 47 fails here while 48
    // passes.
    if (room < 16 + (int64_t)extra) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_SECURITY, worker, MARSHALL,
                               ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "Sample hash array with length %u.\n",
                               (unsigned)extra);
        return 0;
    }
    uint8_t *out = reinterpret_cast<uint8_t *>(buffer->pointer);
    // Offsets are fixed: epoch at 0, nonce at 8, status info at 12, hash at 16. Signer and checker
    // must produce identical bytes, so any change here changes the digests.
    putBigEndian(out, epoch, 8);
    putBigEndian(out + 8, nonce, 4);
    putBigEndian(out + 12, statusInfo, 4);
    if (extra > 0) memcpy(out + 16, hash->value, extra);
    // The length now tells how many bytes were written, ready for the digest functions. A caller
    // reusing the buffer must restore its capacity first, or a longer hash may no longer fit.
    buffer->length = (int32_t)(16 + extra);
    return 1;
}

// Uses the buffer as marshallSampleSignatureDataI does, capacity in and written length out, but
// has no status info: the hash starts at 12, and a 32-byte one gives 44 bytes.
int32_t PRESTrustedState_marshallSignatureDataI(const struct PRESTrustedState *state,
                                                struct VRAKBuffer *buffer) noexcept
{
    const int64_t room = buffer->length > 0 && buffer->pointer != nullptr ? buffer->length : 0;
    const uint32_t extra = hashPresent(&state->sampleHash) ? hashLength(&state->sampleHash) : 0;
    // The first test that holds names the field; without a present hash the last one repeats the
    // limit of 12 and cannot hold.
    const char *failed = room < 8                     ? "epoch"
                         : room < 12                  ? "nonce"
                         : room < 12 + (int64_t)extra ? "sample hash value"
                                                      : nullptr;
    if (failed != nullptr) {
        SIGNATURE_LOG(MARSHALL_TRUSTED_STATE, ORX_CDR_LOG_SERIALIZE_FAILURE_s, failed);
        return 0;
    }
    uint8_t *out = reinterpret_cast<uint8_t *>(buffer->pointer);
    putBigEndian(out, state->epoch, 8);
    putBigEndian(out + 8, state->nonce, 4);
    if (extra > 0) memcpy(out + 12, state->sampleHash.value, extra);
    buffer->length = (int32_t)(12 + extra);
    return 1;
}

// Writes high before low, each aligned to 4 and in the stream's byte order, unlike the fixed
// big-endian marshalling. If low does not fit, high stays in the stream, so a 0 return means the
// output is incomplete.
int32_t PRESRelatedEpoch_serialize(void *, const struct PRESRelatedEpoch *epoch, struct ORXCdrStream *stream) noexcept
{
    if (!putInteger(stream, &epoch->high, 4)) {
        SIGNATURE_LOG(SERIALIZE_RELATED_EPOCH, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "relatedEpoch.high");
        return 0;
    }
    if (!putInteger(stream, &epoch->low, 4)) {
        SIGNATURE_LOG(SERIALIZE_RELATED_EPOCH, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "relatedEpoch.low");
        return 0;
    }
    return 1;
}
