/* Sample signatures and the byte strings they are computed over.
 *
 * A signed sample carries a PRESSampleSignature as an inline parameter: the
 * writer-history driver fills and serializes it, the reader queues
 * deserialize it, and the security plug-ins sign and verify it. Nothing
 * here interprets a signature; these operations only move it between its
 * record and its wire form and lay out the bytes to sign.
 *
 * The express signature is an HMAC-SHA1 over the signature data. Its key
 * comes from the security plug-ins (the caller passes it); the library
 * holds no key of its own. The express signature is a cheap pre-check at
 * most: a sample is accepted only when its signature verifies with the
 * plug-ins, never on the express signature alone.
 *
 * Results: 1 success, 0 failure (logged at ERROR) unless said otherwise.
 * None of these operations locks or allocates.
 */
#ifndef pres_security_SampleSignature_h
#define pres_security_SampleSignature_h

#include <stdint.h>

#include "log/Export.h"

#define PRES_SAMPLE_SIGNATURE_MAX_LENGTH 512
#define PRES_SAMPLE_HASH_MAX_LENGTH 32
/* Bit 0 of PRESSampleHash.flags: the hash is present. */
#define PRES_SAMPLE_HASH_FLAG_PRESENT 0x1u
/* The bytes of a serialized signature before its value: epoch, nonce,
 * length. */
#define PRES_SAMPLE_SIGNATURE_HEADER_SIZE 16u
/* Signature data: epoch, nonce, status info, then the hash bytes. */
#define PRES_SAMPLE_SIGNATURE_DATA_FIXED_SIZE 16
#define PRES_SAMPLE_SIGNATURE_DATA_MAX_SIZE (PRES_SAMPLE_SIGNATURE_DATA_FIXED_SIZE + PRES_SAMPLE_HASH_MAX_LENGTH)
/* The length of an HMAC-SHA1 express signature. */
#define PRES_SAMPLE_SIGNATURE_HMAC_SHA1_LENGTH 20u

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct VRAKBuffer;
struct VRAKWorker;

struct PRESSampleHash {
    uint8_t value[PRES_SAMPLE_HASH_MAX_LENGTH];
    uint8_t length; /* valid bytes of value, at most 32 */
    uint8_t flags;  /* PRES_SAMPLE_HASH_FLAG_PRESENT */
};

struct PRESSampleSignature {
    uint64_t epoch;
    uint32_t nonce;
    uint32_t length; /* valid bytes of signature, at most 512 */
    uint8_t signature[PRES_SAMPLE_SIGNATURE_MAX_LENGTH];
    uint32_t expressSignatureLength; /* valid bytes of expressSignature; 0: none */
    uint8_t expressSignature[PRES_SAMPLE_SIGNATURE_MAX_LENGTH];
    uint8_t flag; /* cleared by deserialization; the verifier's */
};

/* The part of a participant's trusted state that is signed. */
struct PRESTrustedState {
    uint64_t epoch;
    uint32_t nonce;
    struct PRESSampleHash sampleHash;
};

struct PRESRelatedEpoch {
    int32_t high;
    uint32_t low;
};

/* Writes the wire form in the stream's byte order: epoch (aligned to 8),
 * nonce and length (aligned to 4), the length signature bytes, then, only
 * when the express signature length is not 0, that length (aligned to 4)
 * and its bytes. owner is not used. A signature whose length or express
 * length exceeds 512 is refused. The stream position after a failure is
 * not restored. */
ORXDllExport int32_t PRESSampleSignature_serialize(void *owner, const struct PRESSampleSignature *signature,
                                                   struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* Reads the wire form from a received inline parameter of parameterLength
 * bytes that starts at the stream's cursor. Every length is checked before
 * use, against 512, against the stream and against the parameter: the
 * signature value must end inside the parameter (in 64-bit arithmetic, so
 * no length can wrap the check), and an express signature is read only
 * when at least 4 bytes of the parameter remain after the value, and must
 * end inside the parameter as well. Success clears the flag. On failure
 * the record may hold part of the input and the stream position is not
 * restored. */
ORXDllExport int32_t PRESSampleSignature_deserialize(struct PRESSampleSignature *signature, struct ORXCdrStream *stream,
                                                     uint32_t parameterLength) ORX_NOEXCEPT;

/* Prints the members under a preamble named name at indent. 0 when the
 * preamble fails. */
ORXDllExport int32_t PRESSampleSignature_print(const struct PRESSampleSignature *signature, const char *name,
                                               uint32_t indent) ORX_NOEXCEPT;

/* Computes the express signature: HMAC-SHA1 under key (keyLength bytes,
 * the security plug-ins' express-signature key) over buffer's bytes, stored
 * as the express signature length (20) and value. Without a key (null or
 * keyLength 0) there is no express signature: its length becomes 0 and the
 * result is 0. The library keeps no key of its own, so an express
 * signature proves only what the plug-ins' key distribution proves. */
ORXDllExport int32_t PRESSampleSignature_computeHmac(struct PRESSampleSignature *signature,
                                                     const struct VRAKBuffer *buffer, const void *key,
                                                     uint32_t keyLength) ORX_NOEXCEPT;

/* 1 when signature carries an express signature equal (compared in
 * constant time) to the HMAC-SHA1 under key over buffer's bytes. A match
 * only lets a receiver skip work on a sample that fails it; the sample is
 * accepted only once its signature verifies with the plug-ins. */
ORXDllExport int32_t PRESSampleSignature_expressSignatureMatches(const struct PRESSampleSignature *signature,
                                                                 const struct VRAKBuffer *buffer, const void *key,
                                                                 uint32_t keyLength) ORX_NOEXCEPT;

/* Lays out the bytes to sign for a sample, big-endian: epoch (8), nonce
 * (4), status info (4), then the hash's length bytes when the hash is
 * present (hash may be null: absent). buffer->length is the room on entry
 * and the bytes written on success; on failure (too little room) it is
 * left as it was. */
ORXDllExport int32_t PRESSampleSignatureUtil_marshallSampleSignatureDataI(struct VRAKBuffer *buffer, uint64_t epoch,
                                                                          uint32_t nonce, uint32_t statusInfo,
                                                                          const struct PRESSampleHash *hash,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The same for a trusted state: epoch (8), nonce (4), then the hash bytes
 * when present. */
ORXDllExport int32_t PRESTrustedState_marshallSignatureDataI(const struct PRESTrustedState *state,
                                                             struct VRAKBuffer *buffer) ORX_NOEXCEPT;

/* Writes high then low, each aligned to 4 in the stream's byte order.
 * owner is not used. */
ORXDllExport int32_t PRESRelatedEpoch_serialize(void *owner, const struct PRESRelatedEpoch *epoch,
                                                struct ORXCdrStream *stream) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_security_SampleSignature_h */
