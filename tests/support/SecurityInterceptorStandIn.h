/* A stand-in for the security interceptor (the ten operations the
 * writer-history driver and the reader queues call), with a toy encoding,
 * so that tests can drive every protected path and read back what passed.
 * Not security: the "cipher" is an XOR with one key byte.
 *
 * Writers: a security handle is a WriterKey*; the writer encodes with its
 * active key (revision, key byte) and decodes with any key the stand-in has
 * issued or restored (its key ring).
 * Encoded data: revision (24 bits, most significant byte first) | key byte |
 *               plain bytes XOR key byte. Encoded size = plain + 4.
 * Tokens (this stand-in's generic message): 'T' 'K' revision(3) key(1).
 * Serialized tokens: the six token bytes XOR the key material's hash byte,
 *               then one check byte over tokens and key material.
 * Signature: the 8-byte FNV-1a-64 of the signed data.
 *
 * Every call is recorded; a slot named in failing() answers 0 without
 * touching its outputs. One stand-in is active at a time (its constructor
 * installs it); the participant argument is recorded, not used. */
#ifndef tests_support_SecurityInterceptorStandIn_h
#define tests_support_SecurityInterceptorStandIn_h

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mig/rtps/Rtps.h"
#include "osapi/context/Context.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/worker/Worker.h"

/* The stand-in's layout of the plug-ins' generic message. */
struct PRESSecurityGenericMessage {
    uint8_t bytes[6];
    // Set to 6 by the slots that fill a message. setLocalWriterTokens and serializeTokens refuse
    // tokens of another length, except that a size query to serializeTokens does not look at it.
    uint32_t length;
};

namespace interceptorstandin {

const uint32_t TOKEN_LENGTH = 6;
const uint32_t SERIALIZED_TOKEN_LENGTH = TOKEN_LENGTH + 1;
const uint32_t ENCODING_OVERHEAD = 4;
const int32_t SIGNATURE_LENGTH = 8;

// What a writer's security handle points to. The slots cast the handle to this type without a
// check, so a test must pass the address of a WriterKey that outlives its use as a handle.
struct WriterKey {
    uint32_t revision; /* 24 bits */
    uint8_t key;
};

// One recorded call. Pointers are kept as addresses only, so what they point to may have changed
// or gone by the time a test looks; compare them, but do not rely on their contents. A length of
// -1 means that the slot did not set it.
struct Call {
    std::string slot;
    void *participant = nullptr;
    void *worker = nullptr;
    void *handle = nullptr;  /* the writer's (or receiver's) handle */
    void *handle2 = nullptr; /* the second handle where there is one */
    // For serializeTokens and deserializeTokens this holds the key material's length instead, or
    // -1 when the material is null.
    int32_t value = 0;       /* the plain int argument, if any */
    int32_t lengthIn = -1;   /* the input's length */
    int32_t capacity = -1;   /* the output's length on entry */
    // Stays -1 when the slot fails, because leave() is reached with a real length only on success.
    int32_t lengthOut = -1;  /* the output's length on return */
    MIGRtpsGuid guid{};
    MIGRtpsGuid guid2{};
    std::string keyMaterial;
    const void *tokens = nullptr;
    /* The log categories of the caller's activity context (the worker's,
     * else the calling thread's) during the call. */
    uint32_t categories = 0;
};

// Folds key material into one byte, starting from 0x5C, which is also the result for null or empty
// material. The last counted byte is left out, so a length that includes a terminator hashes the
// text alone: "a" with length 2 gives (0x5C ^ 0x61) * 31 + 7 = 1898, which is 0x6A in eight bits.
inline uint8_t materialByte(const PRESSecurityKeyMaterial *material)
{
    uint8_t h = 0x5C;
    for (int32_t i = 0; material != nullptr && material->value != nullptr && i + 1 < material->length; ++i) {
        h = (uint8_t)((h ^ (uint8_t)material->value[i]) * 31u + 7u);
    }
    return h;
}

// Holds the function table given to the core together with the state behind it. The slots are
// static functions without an instance argument, so they reach the call log, the failing set and
// the key ring through active(), and a StandIn must exist whenever one of them runs. Nothing here
// is locked.
struct StandIn {
    PRESSecurityInterceptor interceptor{};
    std::vector<Call> calls;
    // Holds slot names as the slots record them, which are the table's member names:
    // "encodeSerializedData" makes encode fail, whereas "encode" has no effect.
    std::set<std::string> failing;
    // Entries are added or replaced but not removed by the slots, so data encoded under an earlier
    // revision still decodes after a writer has moved to a new key.
    std::map<uint32_t, uint8_t> keyRing; /* revision -> key byte */
    /* The express-signature key the plug-ins hand out (empty: none). */
    std::string expressSignatureKey = "stand-in express key";
    // The next revision to issue; its low 24 bits are used. A test may set it to choose the
    // revision that createLocalWriterTokens gives out.
    uint32_t nextRevision = 0x010203;

    static StandIn *&active()
    {
        static StandIn *current = nullptr;
        return current;
    }

    StandIn()
    {
        active() = this;
        interceptor.sign = sign;
        interceptor.createLocalWriterTokens = createLocalWriterTokens;
        interceptor.getEncodedSize = getEncodedSize;
        interceptor.encodeSerializedData = encode;
        interceptor.decodeSerializedData = decode;
        interceptor.setLocalWriterTokens = setLocalWriterTokens;
        interceptor.serializeTokens = serializeTokens;
        interceptor.deserializeTokens = deserializeTokens;
        interceptor.retransform = retransform;
        interceptor.retransformDurable = retransformDurable;
        interceptor.getExpressSignatureKey = getExpressSignatureKey;
    }
    ~StandIn() { active() = nullptr; }
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    // Needs at least one recorded call, and the reference is good only until the next call is
    // recorded, since the vector may then move its elements.
    const Call &last() const { return calls.back(); }

    /* Records a call; false when the slot is to fail. */
    static bool enter(Call &&call)
    {
        StandIn *self = active();
        // The worker's own context comes first; the thread's context is read only for calls made
        // without a worker.
        const ORXOsapiContext *context = call.worker != nullptr
                                             ? static_cast<VRAKWorker *>(call.worker)->activityContext
                                             : ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
        call.categories = context != nullptr ? context->categoryFlags : 0;
        self->calls.push_back(std::move(call));
        // The slot name is read back from the log because call has been moved from. The call is
        // logged before this test, so a slot made to fail still leaves its record.
        return self->failing.count(self->calls.back().slot) == 0;
    }
    // Completes the newest record, so it must follow the enter() of the same slot with no other
    // recorded call in between.
    static void leave(int32_t lengthOut) { active()->calls.back().lengthOut = lengthOut; }

    static int32_t sign(void *participant, VRAKBuffer *signature, const VRAKBuffer *data, VRAKWorker *worker)
    {
        Call c;
        c.slot = "sign";
        c.participant = participant;
        c.worker = worker;
        c.lengthIn = data->length;
        c.capacity = signature->length;
        // enter() stands first so that the call is recorded even when the signature buffer is too
        // short.
        if (!enter(std::move(c)) || signature->length < SIGNATURE_LENGTH) {
            return 0;
        }
        uint64_t h = 1469598103934665603ull;
        for (int32_t i = 0; i < data->length; ++i) {
            h = (h ^ (uint8_t)data->pointer[i]) * 1099511628211ull;
        }
        // Copies the hash in the machine's byte order, so a test that computes the expected
        // signature should compare it as a uint64_t or copy it the same way.
        memcpy(signature->pointer, &h, sizeof(h));
        signature->length = SIGNATURE_LENGTH;
        leave(signature->length);
        return 1;
    }

    // Issues a fresh revision and its key, but does not change the writer's active key; that
    // happens when the tokens reach setLocalWriterTokens. Both GUID pointers are dereferenced and
    // must not be null.
    static int32_t createLocalWriterTokens(void *participant, PRESSecurityGenericMessage *tokens,
                                           PRESSecurityHandle writer, PRESSecurityHandle sameWriter,
                                           const MIGRtpsGuid *guid, const MIGRtpsGuid *sameGuid, int32_t zero,
                                           VRAKWorker *worker)
    {
        Call c;
        c.slot = "createLocalWriterTokens";
        c.participant = participant;
        c.worker = worker;
        c.handle = writer;
        c.handle2 = sameWriter;
        c.guid = *guid;
        c.guid2 = *sameGuid;
        c.value = zero;
        if (!enter(std::move(c))) {
            return 0;
        }
        StandIn *self = active();
        // The mask keeps the revision within the three bytes that the encoding has for it; after
        // 0xFFFFFF it wraps to 0.
        const uint32_t revision = self->nextRevision++ & 0xFFFFFFu;
        // Derived from the revision so that runs repeat: for 0x010203 only the low byte 3 matters,
        // 3 * 37 + 11 = 122, and the tokens become 'T' 'K' 01 02 03 7A.
        const uint8_t key = (uint8_t)(revision * 37u + 11u);
        self->keyRing[revision] = key;
        const uint8_t bytes[TOKEN_LENGTH] = {
            'T', 'K', (uint8_t)(revision >> 16), (uint8_t)(revision >> 8), (uint8_t)revision, key};
        memcpy(tokens->bytes, bytes, TOKEN_LENGTH);
        tokens->length = TOKEN_LENGTH;
        return 1;
    }

    static uint32_t getEncodedSize(void *participant, uint32_t plainLength, VRAKWorker *worker)
    {
        Call c;
        c.slot = "getEncodedSize";
        c.participant = participant;
        c.worker = worker;
        c.lengthIn = (int32_t)plainLength;
        enter(std::move(c));
        return plainLength + ENCODING_OVERHEAD;
    }

    // Writes the four-byte header and the XORed bytes, with output->length as capacity on entry
    // and as used size on return. With revision 0x010203 and key 7A, the single byte 41 becomes 01
    // 02 03 7A 3B. Nothing is written when the room is too small.
    static bool encodeWith(const WriterKey &key, VRAKBuffer *output, const char *plain, int32_t length)
    {
        if (output->length < length + (int32_t)ENCODING_OVERHEAD) {
            return false;
        }
        unsigned char *out = (unsigned char *)output->pointer;
        out[0] = (uint8_t)(key.revision >> 16);
        out[1] = (uint8_t)(key.revision >> 8);
        out[2] = (uint8_t)key.revision;
        out[3] = key.key;
        for (int32_t i = 0; i < length; ++i) {
            out[ENCODING_OVERHEAD + i] = (uint8_t)plain[i] ^ key.key;
        }
        output->length = length + (int32_t)ENCODING_OVERHEAD;
        return true;
    }

    /* Decodes with the key ring; false for an unknown revision or short data. */
    static bool decodeWith(VRAKBuffer *output, int32_t room, const char *encoded, int32_t length)
    {
        // The room is a separate argument because output->length is only written here, on success,
        // and not read. Data of exactly four bytes is accepted and decodes to length 0.
        if (length < (int32_t)ENCODING_OVERHEAD || room < length - (int32_t)ENCODING_OVERHEAD) {
            return false;
        }
        const uint32_t revision = PRESSecurityInterceptor_getKeyRevision((const unsigned char *)encoded);
        auto found = active()->keyRing.find(revision);
        // The key byte in the header must also match the ring, so data whose revision was since
        // given another key is refused rather than decoded to garbage.
        if (found == active()->keyRing.end() || found->second != (uint8_t)encoded[3]) {
            return false;
        }
        for (int32_t i = 0; i < length - (int32_t)ENCODING_OVERHEAD; ++i) {
            output->pointer[i] = (char)((uint8_t)encoded[ENCODING_OVERHEAD + i] ^ found->second);
        }
        output->length = length - (int32_t)ENCODING_OVERHEAD;
        return true;
    }

    static int32_t encode(void *participant, VRAKBuffer *output, const VRAKBuffer *input, int32_t one,
                          PRESSecurityHandle writer, VRAKWorker *worker)
    {
        Call c;
        c.slot = "encodeSerializedData";
        c.participant = participant;
        c.worker = worker;
        c.handle = writer;
        c.value = one;
        c.lengthIn = input->length;
        // Taken before encoding, because encodeWith replaces output->length with the size used.
        c.capacity = output->length;
        if (!enter(std::move(c)) || writer == nullptr ||
            !encodeWith(*(const WriterKey *)writer, output, input->pointer, input->length)) {
            return 0;
        }
        leave(output->length);
        return 1;
    }

    static int32_t decode(void *participant, VRAKBuffer *output, const VRAKBuffer *input, PRESSecurityHandle receiver,
                          PRESSecurityHandle sendingWriter, VRAKWorker *worker)
    {
        Call c;
        c.slot = "decodeSerializedData";
        c.participant = participant;
        c.worker = worker;
        c.handle = receiver;
        c.handle2 = sendingWriter;
        c.lengthIn = input->length;
        c.capacity = output->length;
        if (!enter(std::move(c)) || !decodeWith(output, input->length, input->pointer, input->length)) {
            return 0;
        }
        leave(output->length);
        return 1;
    }

    // Makes the key in the tokens the writer's active one by writing through the handle, so later
    // encodings and retransformations with this handle use it.
    static int32_t setLocalWriterTokens(void *participant, PRESSecurityHandle writer,
                                        const PRESSecurityGenericMessage *tokens, VRAKWorker *worker)
    {
        Call c;
        c.slot = "setLocalWriterTokens";
        c.participant = participant;
        c.worker = worker;
        c.handle = writer;
        c.tokens = tokens;
        if (!enter(std::move(c)) || tokens->length != TOKEN_LENGTH || tokens->bytes[0] != 'T') {
            return 0;
        }
        WriterKey *key = (WriterKey *)writer;
        key->revision = ((uint32_t)tokens->bytes[2] << 16) | ((uint32_t)tokens->bytes[3] << 8) | tokens->bytes[4];
        key->key = tokens->bytes[5];
        active()->keyRing[key->revision] = key->key;
        return 1;
    }

    // Both the addition and the multiplication by the odd 13 can be undone modulo 256, so changing
    // a single token byte always changes the result.
    static uint8_t checkByte(const uint8_t *tokens, uint8_t material)
    {
        uint8_t h = material;
        for (uint32_t i = 0; i < TOKEN_LENGTH; ++i) {
            h = (uint8_t)((h + tokens[i]) * 13u);
        }
        return h;
    }

    static int32_t serializeTokens(void *participant, VRAKBuffer *output, const PRESSecurityGenericMessage *tokens,
                                   const PRESSecurityKeyMaterial *keyMaterial, VRAKWorker *worker)
    {
        Call c;
        c.slot = "serializeTokens";
        c.participant = participant;
        c.worker = worker;
        c.capacity = output->length;
        c.tokens = tokens;
        c.keyMaterial = keyMaterial != nullptr && keyMaterial->value != nullptr ? keyMaterial->value : "";
        c.value = keyMaterial != nullptr ? keyMaterial->length : -1;
        if (!enter(std::move(c))) {
            return 0;
        }
        // A zero length asks for the size: the caller gets 7 back and nothing is written to the
        // pointer, which may be null. The caller then calls again with a buffer of that size, so a
        // successful serialization may show up as two recorded calls.
        if (output->length == 0) {
            output->length = (int32_t)SERIALIZED_TOKEN_LENGTH;
            leave(output->length);
            return 1;
        }
        if (output->length < (int32_t)SERIALIZED_TOKEN_LENGTH || tokens->length != TOKEN_LENGTH) {
            return 0;
        }
        const uint8_t m = materialByte(keyMaterial);
        for (uint32_t i = 0; i < TOKEN_LENGTH; ++i) {
            output->pointer[i] = (char)(tokens->bytes[i] ^ m);
        }
        output->pointer[TOKEN_LENGTH] = (char)checkByte(tokens->bytes, m);
        output->length = (int32_t)SERIALIZED_TOKEN_LENGTH;
        leave(output->length);
        return 1;
    }

    static int32_t deserializeTokens(void *participant, const VRAKBuffer *stored, PRESSecurityGenericMessage *tokens,
                                     const PRESSecurityKeyMaterial *keyMaterial, VRAKWorker *worker)
    {
        Call c;
        c.slot = "deserializeTokens";
        c.participant = participant;
        c.worker = worker;
        c.lengthIn = stored->length;
        c.tokens = tokens;
        c.keyMaterial = keyMaterial != nullptr && keyMaterial->value != nullptr ? keyMaterial->value : "";
        c.value = keyMaterial != nullptr ? keyMaterial->length : -1;
        if (!enter(std::move(c)) || stored->length != (int32_t)SERIALIZED_TOKEN_LENGTH) {
            return 0;
        }
        const uint8_t m = materialByte(keyMaterial);
        uint8_t bytes[TOKEN_LENGTH];
        for (uint32_t i = 0; i < TOKEN_LENGTH; ++i) {
            bytes[i] = (uint8_t)stored->pointer[i] ^ m;
        }
        // Key material with a different hash byte turns the first byte into something other than
        // 'T' and is refused; different material that folds to the same byte passes. The check
        // byte covers changes to the stored bytes.
        if ((uint8_t)stored->pointer[TOKEN_LENGTH] != checkByte(bytes, m) || bytes[0] != 'T' || bytes[1] != 'K') {
            return 0;
        }
        // The output is written only after the checks have passed, so a refused input leaves the
        // caller's tokens as they were.
        memcpy(tokens->bytes, bytes, TOKEN_LENGTH);
        tokens->length = TOKEN_LENGTH;
        return 1;
    }

    /* Decode with the key ring into scratch, encode with the active key. */
    static bool reencode(VRAKBuffer *data, const WriterKey &key, VRAKBuffer *scratch)
    {
        // The plain bytes go through scratch so that data can be rewritten in place. Scratch needs
        // the encoded length less 4, for example 16 bytes for 20 bytes of data; its contents are
        // overwritten but its length field stays.
        VRAKBuffer plain = {0, scratch->pointer};
        if (!decodeWith(&plain, scratch->length, data->pointer, data->length)) {
            return false;
        }
        // The old encoded length serves as capacity and always suffices, since the overhead is the
        // same for each key; the data keeps its length and only header and body change.
        VRAKBuffer out = {data->length, data->pointer};
        if (!encodeWith(key, &out, plain.pointer, plain.length)) {
            return false;
        }
        data->length = out.length;
        return true;
    }

    // Moves already encoded data to the writer's active key. The key it was encoded with must be
    // in the ring; if not, the slot answers 0 and data is unchanged.
    static int32_t retransform(void *participant, VRAKBuffer *data, PRESSecurityHandle writer, VRAKBuffer *scratch,
                               VRAKWorker *worker)
    {
        Call c;
        c.slot = "retransform";
        c.participant = participant;
        c.worker = worker;
        c.handle = writer;
        c.lengthIn = data->length;
        c.capacity = scratch->length;
        if (!enter(std::move(c)) || !reencode(data, *(const WriterKey *)writer, scratch)) {
            return 0;
        }
        leave(data->length);
        return 1;
    }

    static int32_t getExpressSignatureKey(void *participant, VRAKBuffer *key, VRAKWorker *worker)
    {
        Call c;
        c.slot = "getExpressSignatureKey";
        c.participant = participant;
        c.worker = worker;
        StandIn *self = active();
        if (!enter(std::move(c)) || self->expressSignatureKey.empty()) {
            leave(-1);
            return 0;
        }
        key->pointer = self->expressSignatureKey.data();
        key->length = (int32_t)self->expressSignatureKey.size();
        leave(key->length);
        return 1;
    }

    static int32_t retransformDurable(void *participant, VRAKBuffer *data, PRESSecurityHandle writer,
                                      VRAKBuffer *scratch, const PRESSecurityGenericMessage *restoredTokens,
                                      int32_t restored, VRAKWorker *worker)
    {
        Call c;
        c.slot = "retransformDurable";
        c.participant = participant;
        c.worker = worker;
        c.handle = writer;
        c.lengthIn = data->length;
        c.capacity = scratch->length;
        c.tokens = restoredTokens;
        c.value = restored;
        if (!enter(std::move(c))) {
            return 0;
        }
        if (restored && restoredTokens != nullptr && restoredTokens->length == TOKEN_LENGTH) {
            const uint32_t revision = ((uint32_t)restoredTokens->bytes[2] << 16) |
                                      ((uint32_t)restoredTokens->bytes[3] << 8) | restoredTokens->bytes[4];
            active()->keyRing[revision] = restoredTokens->bytes[5];
        }
        if (!reencode(data, *(const WriterKey *)writer, scratch)) {
            return 0;
        }
        leave(data->length);
        return 1;
    }
};

} // namespace interceptorstandin

#endif /* tests_support_SecurityInterceptorStandIn_h */
