/* The liveliness message codec, key hash and maximum sizes; see
 * InterParticipantData.h. */
#include "pres/participant/InterParticipantData.h"

#include <stdio.h>
#include <string.h>

#include "cdr/stream/Stream.h"
#include "mig/rtps/Rtps.h"
#include "pres/PresLog.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/stream/Stream.h"

namespace {

// Encodes and decodes the liveliness message: an optional 4-byte encapsulation header, four key
// words, a 4-byte length and that many octets. The serializer and deserializer walk these parts in
// the same order, and the key-only variants stop after the key. Decoding may borrow the octet
// buffer from a pool, and PRESInterParticipantData_returnOctets gives it back. The size functions
// add up the same layout, with padding, and clamp at the 32-bit maximum.
const uint32_t IPD_HEADER_SIZE = 4u;

// The mask works only for a power of two. With alignment 4, 13 becomes 16 and 16 stays 16. The sum
// is 64-bit, so 0xFFFFFFFE rounds to 0x100000000 and is clamped to 0xFFFFFFFF instead of wrapping
// to 0.
uint32_t ipdAlignUp(uint64_t value, uint32_t alignment) noexcept
{
    const uint64_t aligned = (value + alignment - 1u) & ~(uint64_t)(alignment - 1u);
    return aligned > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)aligned;
}

// Clamps instead of wrapping, so an oversized total does not come out as a small buffer size.
uint32_t ipdSaturatingAdd(uint32_t a, uint64_t b) noexcept
{
    const uint64_t sum = (uint64_t)a + b;
    return sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)sum;
}

/* The 4-byte length in the stream's byte order. */
void ipdPutLength(ORXCdrStream *stream, uint32_t value) noexcept
{
    // Swaps the local copy only. There is no bounds check here: the caller must have made sure
    // that 4 bytes fit.
    if (stream->needByteSwap) value = __builtin_bswap32(value);
    memcpy(stream->cursor, &value, 4);
    stream->cursor += 4;
}

// Counterpart of ipdPutLength, with the same precondition that 4 bytes are left.
uint32_t ipdGetLength(ORXCdrStream *stream) noexcept
{
    uint32_t value = 0;
    memcpy(&value, stream->cursor, 4);
    stream->cursor += 4;
    return stream->needByteSwap ? __builtin_bswap32(value) : value;
}

bool ipdPutBigEndian(ORXCdrStream *stream, uint32_t value) noexcept
{
    return MIGRtpsHostId_serialize(&value, stream) != 0;
}

/* Takes the data buffer of the octet pool for sample, when there is a pool. */
bool ipdTakePoolBuffer(PRESInterParticipantData *sample, PRESInterParticipantDataPool *pool) noexcept
{
    // Having no pool is a success: the sample then decodes into whatever buffer it brought,
    // bounded by its own maximum.
    if (pool == nullptr || pool->octetPool == nullptr) return true;
    // A buffer already held is kept with its maximum, so decoding into the same sample again does
    // not take a second one from the pool.
    if (sample->data.buffer == nullptr) {
        void *buffer = VRAKFastBufferPool_getBuffer(pool->octetPool);
        if (buffer == nullptr) return false;
        sample->data.buffer = static_cast<uint8_t *>(buffer);
        sample->data.maximum = (uint32_t)VRAKFastBufferPool_getBufferSize(pool->octetPool);
    }
    return true;
}

int32_t ipdReadData(PRESInterParticipantData *sample, ORXCdrStream *stream) noexcept
{
    if (!ORXCdrStream_align(stream, 4) || !ORXCdrStream_xcdrFits(stream, 4)) return 0;
    const uint32_t length = ipdGetLength(stream);
    // The length comes from the message, so it is checked against both the buffer and the
    // remaining stream before the copy. With maximum 64, a length of 65 is refused and the sample
    // is left with length 0.
    if (length > sample->data.maximum || !ORXCdrStream_xcdrFits(stream, length)) {
        sample->data.length = 0;
        return 0;
    }
    sample->data.length = length;
    // Returns before memcpy, as the buffer may be null when there is no pool.
    if (length == 0) return 1;
    memcpy(sample->data.buffer, stream->cursor, length);
    stream->cursor += length;
    return 1;
}

} // namespace

// Accepts 0 to 3 and 6 to 11.
int32_t PRESBuiltinChannelEncapsulation_isKnownId(uint16_t id) noexcept { return id <= 11u && id != 4u && id != 5u; }

int32_t PRESBuiltinChannelEncapsulation_deserialize(struct ORXCdrStream *stream) noexcept
{
    if (!ORXCdrStream_xcdrFits(stream, IPD_HEADER_SIZE)) return 0;
    // Peeks at the id, high byte first, without moving the cursor, because the call below reads
    // the header itself. Bytes 0x00 0x03 give 3. The casts keep a byte of 0x80 or more from being
    // sign-extended.
    const uint16_t id = (uint16_t)(((uint8_t)stream->cursor[0] << 8) | (uint8_t)stream->cursor[1]);
    if (!PRESBuiltinChannelEncapsulation_isKnownId(id)) return 0;
    return ORXXCdrStream_deserializeAndSetCdrEncapsulation(stream) ? 1 : 0;
}

int32_t PRESBuiltinChannelEncapsulation_serialize(struct ORXCdrStream *stream, uint16_t id) noexcept
{
    // The byte order is derived from the id, so the two cannot disagree.
    return ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, id,
                                                                       ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(id))
               ? 1
               : 0;
}

uint32_t PRESBuiltinChannelEncapsulation_getHeaderSize(uint32_t alignment) noexcept
{
    // Counts the padding to an even offset as part of the header: from offset 5 it is 6 + 4 - 5 =
    // 5 bytes, from offset 8 it is 4.
    const uint64_t end = (uint64_t)ipdAlignUp(alignment, 2u) + IPD_HEADER_SIZE;
    // Near the 32-bit limit the result is what remains up to 0xFFFFFFFF, so offset plus size does
    // not wrap.
    if (end > 0xFFFFFFFFull) return 0xFFFFFFFFu - alignment;
    return (uint32_t)(end - alignment);
}

int32_t PRESInterParticipantKey_serialize(const struct PRESInterParticipantKey *key,
                                          struct ORXCdrStream *stream) noexcept
{
    static const char *const FAILURES[3] = {"PRESInterParticipantKey_serialize: Host id failed\n",
                                            "PRESInterParticipantKey_serialize: App id failed\n",
                                            "PRESInterParticipantKey_serialize: Instance id failed\n"};
    // This order is the wire order; PRESInterParticipantKey_deserialize must read the words in the
    // same one.
    const uint32_t ids[3] = {key->hostId, key->appId, key->instanceId};
    for (int i = 0; i < 3; ++i) {
        if (!ipdPutBigEndian(stream, ids[i])) {
            PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, "PRESInterParticipantKey_serialize",
                        ORX_LOG_ANY_s, FAILURES[i]);
            return 0;
        }
    }
    return ipdPutBigEndian(stream, key->kind) ? 1 : 0;
}

int32_t PRESInterParticipantKey_deserialize(struct PRESInterParticipantKey *key, struct ORXCdrStream *stream) noexcept
{
    // Stops at the first word that fails, so the words before it have already been overwritten in
    // key.
    return MIGRtpsHostId_deserialize(&key->hostId, stream) && MIGRtpsHostId_deserialize(&key->appId, stream) &&
                   MIGRtpsHostId_deserialize(&key->instanceId, stream) && MIGRtpsHostId_deserialize(&key->kind, stream)
               ? 1
               : 0;
}

uint32_t PRESInterParticipantKey_getMaxSizeSerialized(uint32_t currentAlignment) noexcept
{
    // Three words, then the aligned fourth. From offset 0 this is 12 + 4 = 16; from offset 1 it is
    // 16 + 4 - 1 = 19, which includes 3 bytes of padding.
    return ipdSaturatingAdd(ipdAlignUp((uint64_t)currentAlignment + 12u, 4u), 4u) - currentAlignment;
}

void PRESInterParticipantKey_print(const struct PRESInterParticipantKey *key, const char *name,
                                   uint32_t indent) noexcept
{
    // Three blanks per level. Capping at 64 levels before the multiplication keeps the width at
    // 192 or less, so it fits an int.
    const int pad = (int)(indent > 64u ? 64u : indent) * 3;
    printf("%*s%s:\n", pad, "", name != nullptr ? name : "");
    printf("%*s   Host Id: %lu\n", pad, "", (unsigned long)key->hostId);
    printf("%*s   App Id: %lu\n", pad, "", (unsigned long)key->appId);
    printf("%*s   Instance Id: %lu\n", pad, "", (unsigned long)key->instanceId);
    printf("%*s   Kind: %lu\n", pad, "", (unsigned long)key->kind);
}

int32_t PRESInterParticipantKey_copy(struct PRESInterParticipantKey *destination,
                                     const struct PRESInterParticipantKey *source) noexcept
{
    *destination = *source;
    return 1;
}

uint32_t PRESSequenceOctet_getMaxSizeSerialized(uint32_t currentAlignment, uint32_t maximum) noexcept
{
    // Padding, the length word and the octets: from offset 5 with maximum 10 it is 8 + 14 - 5 =
    // 17. The 4ull makes the sum 64-bit, so a maximum near the 32-bit limit cannot wrap.
    return ipdSaturatingAdd(ipdAlignUp(currentAlignment, 4u), 4ull + maximum) - currentAlignment;
}

int32_t PRESInterParticipantData_serialize(const struct PRESInterParticipantData *sample, struct ORXCdrStream *stream,
                                           int32_t serializeEncapsulation, uint16_t encapsulationId,
                                           int32_t serializeSample) noexcept
{
    // The header comes first, as it sets the stream's encapsulation for what follows. With both
    // flags 0 nothing is written and the result is 1.
    if (serializeEncapsulation && !PRESBuiltinChannelEncapsulation_serialize(stream, encapsulationId)) return 0;
    if (!serializeSample) return 1;
    if (!PRESInterParticipantKey_serialize(&sample->key, stream)) return 0;
    // Keeps the copy below from reading past the buffer. The key is already in the stream at this
    // point, so after a 0 the stream holds a partial message.
    if (sample->data.length > sample->data.maximum) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, "PRESInterParticipantData_serialize",
                    ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, (int)sample->data.length, (int)sample->data.maximum);
        return 0;
    }
    if (!ORXCdrStream_align(stream, 4) || !ORXCdrStream_xcdrFits(stream, 4)) return 0;
    ipdPutLength(stream, sample->data.length);
    if (sample->data.length == 0) return 1;
    if (!ORXCdrStream_xcdrFits(stream, sample->data.length)) return 0;
    memcpy(stream->cursor, sample->data.buffer, sample->data.length);
    stream->cursor += sample->data.length;
    return 1;
}

int32_t PRESInterParticipantData_deserialize(struct PRESInterParticipantData *sample,
                                             struct PRESInterParticipantDataPool *pool, struct ORXCdrStream *stream,
                                             int32_t deserializeEncapsulation, int32_t deserializeSample) noexcept
{
    if (deserializeEncapsulation && !PRESBuiltinChannelEncapsulation_deserialize(stream)) return 0;
    if (!deserializeSample) return 1;
    if (!PRESInterParticipantKey_deserialize(&sample->key, stream)) return 0;
    // Must come before ipdReadData, which measures the incoming length against data.maximum; a
    // sample without a buffer gets its maximum here. If the read then fails, the buffer stays with
    // the sample until PRESInterParticipantData_returnOctets is called.
    if (!ipdTakePoolBuffer(sample, pool)) return 0;
    if (!ipdReadData(sample, stream)) return 0;
    // The buffer was taken before the length was known. An empty message has no use for it, so it
    // goes back at once.
    if (sample->data.length == 0 && pool != nullptr && pool->octetPool != nullptr) {
        PRESInterParticipantData_returnOctets(sample, pool);
    }
    return 1;
}

void PRESInterParticipantData_returnOctets(struct PRESInterParticipantData *sample,
                                           struct PRESInterParticipantDataPool *pool) noexcept
{
    // Without a pool the pointer is only dropped, not freed, so a buffer from elsewhere must be
    // released by its owner. Clearing the fields afterwards means a second call returns nothing
    // twice.
    if (sample->data.buffer != nullptr && pool != nullptr && pool->octetPool != nullptr) {
        VRAKFastBufferPool_returnBuffer(pool->octetPool, sample->data.buffer);
    }
    sample->data.buffer = nullptr;
    sample->data.maximum = 0;
    sample->data.length = 0;
}

int32_t PRESInterParticipantData_copy(struct PRESInterParticipantData *destination,
                                      const struct PRESInterParticipantData *source) noexcept
{
    destination->key = source->key;
    // An empty source needs no destination buffer; one that is there is kept for later copies.
    if (source->data.length == 0) {
        destination->data.length = 0;
        return 1;
    }
    // The copy does not allocate: the destination must bring a large enough buffer. On failure its
    // key has already been replaced and its length is 0.
    if (destination->data.buffer == nullptr || source->data.length > destination->data.maximum) {
        destination->data.length = 0;
        return 0;
    }
    memcpy(destination->data.buffer, source->data.buffer, source->data.length);
    destination->data.length = source->data.length;
    return 1;
}

void PRESInterParticipantData_keyToKeyHash(struct MIGRtpsKeyHash *keyHash,
                                           const struct PRESInterParticipantKey *key) noexcept
{
    // Shifts put the high byte first on every host: 0x01020304 becomes 01 02 03 04. Equal keys
    // therefore hash alike whatever the machine's byte order.
    const uint32_t words[4] = {key->hostId, key->appId, key->instanceId, key->kind};
    for (int i = 0; i < 4; ++i) {
        keyHash->value[4 * i] = (uint8_t)(words[i] >> 24);
        keyHash->value[4 * i + 1] = (uint8_t)(words[i] >> 16);
        keyHash->value[4 * i + 2] = (uint8_t)(words[i] >> 8);
        keyHash->value[4 * i + 3] = (uint8_t)words[i];
    }
    keyHash->length = PRES_INTER_PARTICIPANT_KEY_SIZE;
}

int32_t PRESInterParticipantData_serializeKey(const struct PRESInterParticipantData *sample,
                                              struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                              uint16_t encapsulationId, int32_t serializeKey) noexcept
{
    if (serializeEncapsulation && !PRESBuiltinChannelEncapsulation_serialize(stream, encapsulationId)) return 0;
    // The octets are not looked at, so a sample with only its key filled in will do.
    return serializeKey ? PRESInterParticipantKey_serialize(&sample->key, stream) : 1;
}

int32_t PRESInterParticipantData_deserializeKey(struct PRESInterParticipantData *sample, struct ORXCdrStream *stream,
                                                int32_t deserializeEncapsulation, int32_t deserializeKey) noexcept
{
    if (deserializeEncapsulation && !PRESBuiltinChannelEncapsulation_deserialize(stream)) return 0;
    // Leaves the sample's data untouched and needs no pool.
    return deserializeKey ? PRESInterParticipantKey_deserialize(&sample->key, stream) : 1;
}

uint32_t PRESInterParticipantData_getSerializedSampleMaxSize(int32_t dataMaxLength, int32_t includeEncapsulation,
                                                             uint32_t currentAlignment) noexcept
{
    // A negative length counts as no data; a direct cast would turn it into a huge size.
    const uint64_t data = dataMaxLength > 0 ? (uint64_t)dataMaxLength : 0u;
    if (includeEncapsulation) {
        // 20 is the 16 key bytes plus the length word, with no padding between them after the
        // header. From offset 0 with 100 octets the result is 4 + 120 = 124.
        return ipdSaturatingAdd(PRESBuiltinChannelEncapsulation_getHeaderSize(currentAlignment), 20u + data);
    }
    // Without a header the padding depends on the offset: from 2 with 10 octets, 18 rounds up to
    // 20, the end is 34 and the size 32. The clamped end is not below the offset, so the
    // subtraction cannot wrap.
    const uint32_t end = ipdSaturatingAdd(ipdAlignUp((uint64_t)currentAlignment + 16u, 4u), 4u + data);
    return end - currentAlignment;
}

uint32_t PRESInterParticipantData_getSerializedKeyMaxSize(int32_t includeEncapsulation,
                                                          uint32_t currentAlignment) noexcept
{
    // With a header, only the padding in front of it depends on the offset; without one, the key's
    // own padding does.
    if (includeEncapsulation)
        return ipdSaturatingAdd(PRESBuiltinChannelEncapsulation_getHeaderSize(currentAlignment),
                                PRES_INTER_PARTICIPANT_KEY_SIZE);
    return PRESInterParticipantKey_getMaxSizeSerialized(currentAlignment);
}
