/* The security interceptor: the record of operations through which the
 * writer-history driver and the reader queues reach the security plug-ins
 * that protect serialized data (signing, encoding, decoding, crypto tokens).
 * The plug-ins and the interceptor lie outside this system; the record is
 * filled by the application-facing library when it installs them, and the
 * participant keeps its address. This header fixes only the calls, what
 * passes in them and what the callers rely on.
 *
 * Every operation takes the participant first and the calling worker last,
 * and answers non-zero on success and 0 on failure (getEncodedSize answers a
 * length). A byte buffer is a VRAKBuffer: for an output the caller sets the
 * length to the capacity (or 0 where said) and the operation sets it to the
 * bytes written. A security handle is the opaque pointer the plug-ins gave
 * an endpoint; an endpoint without one never reaches these operations. A
 * generic message holds crypto tokens in the plug-ins' own layout.
 */
#ifndef pres_typePlugin_SecurityInterceptor_h
#define pres_typePlugin_SecurityInterceptor_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/buffer/Buffer.h"

/* Callers cap each length at this before rounding up to 4 ... */
#define PRES_SECURITY_INTERCEPTOR_LENGTH_CAP 2147482623u
/* ... and the rounded result at this. */
#define PRES_SECURITY_INTERCEPTOR_ROUNDED_CAP 2147482620u
/* Capacity of a sample signature. */
#define PRES_SECURITY_INTERCEPTOR_SIGNATURE_CAPACITY 512
/* The object id of the GUID handed to createLocalWriterTokens. */
#define PRES_SECURITY_INTERCEPTOR_TOKEN_GUID_OBJECT_ID 2u

ORX_EXTERN_C_BEGIN

struct MIGRtpsGuid;
struct VRAKWorker;
struct PRESSecurityGenericMessage; /* layout of the plug-ins */

typedef void *PRESSecurityHandle;

/* Key material: length counts the terminating zero of value. */
struct PRESSecurityKeyMaterial {
    int32_t length;
    const char *value;
};

/* Signs the marshalled signature data into signature (capacity
 * PRES_SECURITY_INTERCEPTOR_SIGNATURE_CAPACITY in, length out). */
typedef int32_t (*PRESSecurityInterceptorSignFunction)(void *participant, struct VRAKBuffer *signature,
                                                       const struct VRAKBuffer *signatureData,
                                                       struct VRAKWorker *worker);
/* Fills tokens with the writer's crypto tokens. The handle comes twice, the
 * GUID (participant prefix, object id 2) twice, then 0. */
typedef int32_t (*PRESSecurityInterceptorCreateLocalWriterTokensFunction)(
    void *participant, struct PRESSecurityGenericMessage *tokens, PRESSecurityHandle writer,
    PRESSecurityHandle sameWriter, const struct MIGRtpsGuid *guid, const struct MIGRtpsGuid *sameGuid, int32_t zero,
    struct VRAKWorker *worker);
/* The length of the encoded form of plainLength bytes. */
typedef uint32_t (*PRESSecurityInterceptorGetEncodedSizeFunction)(void *participant, uint32_t plainLength,
                                                                  struct VRAKWorker *worker);
/* Encodes input into output (capacity in, length out; never above the
 * capacity). The first four output bytes carry the key revision in their
 * upper 24 bits, most significant byte first. one is 1. */
typedef int32_t (*PRESSecurityInterceptorEncodeFunction)(void *participant, struct VRAKBuffer *output,
                                                         const struct VRAKBuffer *input, int32_t one,
                                                         PRESSecurityHandle writer, struct VRAKWorker *worker);
/* Decodes input into output (length 0 in, room for input->length bytes);
 * the decoded length comes back in output->length, and a length above the
 * room is a failure for the caller. receiver: a reader's handle, the
 * writer's own or null. */
typedef int32_t (*PRESSecurityInterceptorDecodeFunction)(void *participant, struct VRAKBuffer *output,
                                                         const struct VRAKBuffer *input, PRESSecurityHandle receiver,
                                                         PRESSecurityHandle sendingWriter, struct VRAKWorker *worker);
/* From now on the writer's data is encoded and decoded with tokens. */
typedef int32_t (*PRESSecurityInterceptorSetLocalWriterTokensFunction)(void *participant, PRESSecurityHandle writer,
                                                                       const struct PRESSecurityGenericMessage *tokens,
                                                                       struct VRAKWorker *worker);
/* The byte form of tokens under keyMaterial; an output of capacity 0 only
 * reports the length needed. */
typedef int32_t (*PRESSecurityInterceptorSerializeTokensFunction)(void *participant, struct VRAKBuffer *output,
                                                                  const struct PRESSecurityGenericMessage *tokens,
                                                                  const struct PRESSecurityKeyMaterial *keyMaterial,
                                                                  struct VRAKWorker *worker);
/* The tokens back from their byte form; fails for wrong key material or
 * altered bytes. */
typedef int32_t (*PRESSecurityInterceptorDeserializeTokensFunction)(void *participant, const struct VRAKBuffer *stored,
                                                                    struct PRESSecurityGenericMessage *tokens,
                                                                    const struct PRESSecurityKeyMaterial *keyMaterial,
                                                                    struct VRAKWorker *worker);
/* Re-encodes data (in and out) under the active key revision; scratch is
 * as large as the data. */
typedef int32_t (*PRESSecurityInterceptorRetransformFunction)(void *participant, struct VRAKBuffer *data,
                                                              PRESSecurityHandle writer, struct VRAKBuffer *scratch,
                                                              struct VRAKWorker *worker);
/* As retransform, decoding data of an earlier run with the restored tokens
 * (may be null). */
typedef int32_t (*PRESSecurityInterceptorRetransformDurableFunction)(
    void *participant, struct VRAKBuffer *data, PRESSecurityHandle writer, struct VRAKBuffer *scratch,
    const struct PRESSecurityGenericMessage *restoredTokens, int32_t restored, struct VRAKWorker *worker);

/* The key of the express signature (an HMAC over the signature data),
 * which the plug-ins distribute to the participants that check it: key
 * receives a pointer to the plug-ins' bytes and their length (valid while
 * the participant lives). The library holds no such key of its own. */
typedef int32_t (*PRESSecurityInterceptorGetExpressSignatureKeyFunction)(void *participant, struct VRAKBuffer *key,
                                                                         struct VRAKWorker *worker);

/* The operations this system calls, in the order they stand in the record
 * that the application-facing library fills. */
struct PRESSecurityInterceptor {
    PRESSecurityInterceptorSignFunction sign;
    PRESSecurityInterceptorCreateLocalWriterTokensFunction createLocalWriterTokens;
    PRESSecurityInterceptorGetEncodedSizeFunction getEncodedSize;
    PRESSecurityInterceptorEncodeFunction encodeSerializedData;
    PRESSecurityInterceptorDecodeFunction decodeSerializedData;
    PRESSecurityInterceptorSetLocalWriterTokensFunction setLocalWriterTokens;
    PRESSecurityInterceptorSerializeTokensFunction serializeTokens;
    PRESSecurityInterceptorDeserializeTokensFunction deserializeTokens;
    PRESSecurityInterceptorRetransformFunction retransform;
    PRESSecurityInterceptorRetransformDurableFunction retransformDurable;
    PRESSecurityInterceptorGetExpressSignatureKeyFunction getExpressSignatureKey; /* null: no express signature */
};

/* The buffer size callers reserve for the encoded form of plainLength
 * bytes: the larger of the encoded and plain lengths, each capped, rounded
 * up to 4 and capped again. */
static inline uint32_t PRESSecurityInterceptor_encodedBufferSize(const struct PRESSecurityInterceptor *interceptor,
                                                                 void *participant, uint32_t plainLength,
                                                                 struct VRAKWorker *worker)
{
    uint32_t encoded = interceptor->getEncodedSize(participant, plainLength, worker);
    uint32_t plain = plainLength;
    if (encoded > PRES_SECURITY_INTERCEPTOR_LENGTH_CAP) {
        encoded = PRES_SECURITY_INTERCEPTOR_LENGTH_CAP;
    }
    if (plain > PRES_SECURITY_INTERCEPTOR_LENGTH_CAP) {
        plain = PRES_SECURITY_INTERCEPTOR_LENGTH_CAP;
    }
    uint32_t size = encoded > plain ? encoded : plain;
    size = (size + 3u) & ~3u;
    return size > PRES_SECURITY_INTERCEPTOR_ROUNDED_CAP ? PRES_SECURITY_INTERCEPTOR_ROUNDED_CAP : size;
}

/* The key revision carried by encoded data of at least 4 bytes. */
static inline uint32_t PRESSecurityInterceptor_getKeyRevision(const unsigned char *encoded)
{
    return ((uint32_t)encoded[0] << 16) | ((uint32_t)encoded[1] << 8) | (uint32_t)encoded[2];
}

ORX_EXTERN_C_END

#endif /* pres_typePlugin_SecurityInterceptor_h */
