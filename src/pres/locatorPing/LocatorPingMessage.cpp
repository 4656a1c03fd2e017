/* The locator ping message codec, key hash and sizes; see
 * LocatorPingMessage.h. */
#include "pres/locatorPing/LocatorPingMessage.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "mig/rtps/RtpsLocator.h"
#include "pres/participant/InterParticipantData.h"

namespace {

/* Kind, port and the 16 address bytes. */
const uint32_t LPM_LOCATOR_SIZE = 24u;

// Clamps a 64-bit sum to 32 bits, so an oversized total comes out as 0xFFFFFFFF instead of
// wrapping to a small size.
uint32_t lpmSaturate(uint64_t value) noexcept { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)value; }

// Widens before adding, so a value near the 32-bit limit rounds up without wrapping: 5 gives 8,
// and 0xFFFFFFFE gives 0x100000000.
uint64_t lpmAlign4(uint32_t value) noexcept { return ((uint64_t)value + 3u) & ~(uint64_t)3u; }

// The id is tested first, so an unknown one fails before anything is written to the stream.
bool lpmWriteHeader(ORXCdrStream *stream, uint16_t id) noexcept
{
    return PRESBuiltinChannelEncapsulation_isKnownId(id) && PRESBuiltinChannelEncapsulation_serialize(stream, id);
}

// All four words, the object id included, go through the host id routine, which keeps them in one
// byte order. A failure part way leaves the earlier words in the stream.
bool lpmWriteGuid(const MIGRtpsGuid &guid, ORXCdrStream *stream) noexcept
{
    return MIGRtpsHostId_serialize(&guid.hostId, stream) && MIGRtpsHostId_serialize(&guid.appId, stream) &&
           MIGRtpsHostId_serialize(&guid.instanceId, stream) && MIGRtpsHostId_serialize(&guid.objectId, stream);
}

/* The whole GUID must be there: nothing is read from a shorter stream. */
bool lpmReadGuid(MIGRtpsGuid *guid, ORXCdrStream *stream) noexcept
{
    if (!ORXCdrStream_xcdrFits(stream, PRES_LOCATOR_PING_KEY_SIZE)) return false;
    return MIGRtpsHostId_deserialize(&guid->hostId, stream) && MIGRtpsHostId_deserialize(&guid->appId, stream) &&
           MIGRtpsHostId_deserialize(&guid->instanceId, stream) && MIGRtpsHostId_deserialize(&guid->objectId, stream);
}

/* The whole locator must be there, so the locator reader never sees a
 * short address (which it would log per message). */
bool lpmReadLocator(ORXNetioLocator *locator, ORXCdrStream *stream) noexcept
{
    // Aligning comes first because padding uses up stream bytes too; the 24 bytes must fit after
    // it.
    if (!ORXCdrStream_align(stream, 4) || !ORXCdrStream_xcdrFits(stream, LPM_LOCATOR_SIZE)) return false;
    return MIGRtps_deserializeIpv6Locator(locator, stream) != 0;
}

// Without the header, the result is the padding plus the body: alignment 5 with a body of 40 gives
// 8 + 40 - 5 = 43. The clamped sum is never below alignment, so the subtraction cannot wrap.
uint32_t lpmMaxSize(int32_t includeEncapsulation, uint16_t id, uint32_t alignment, uint32_t body) noexcept
{
    if (includeEncapsulation) {
        if (!PRESBuiltinChannelEncapsulation_isKnownId(id)) return 1u;
        return lpmSaturate((uint64_t)PRESBuiltinChannelEncapsulation_getHeaderSize(alignment) + body);
    }
    return lpmSaturate(lpmAlign4(alignment) + body) - alignment;
}

} // namespace

void PRESLocatorPingMessage_initialize(struct PRESLocatorPingMessage *message) noexcept
{
    memset(message, 0, sizeof(*message));
    // Must follow the memset, since a zero kind is not the invalid one;
    // PRESLocatorPingChannel_onPing ignores a ping whose locator still has this kind.
    message->locator.kind = ORX_NETIO_LOCATOR_KIND_INVALID;
}

int32_t PRESLocatorPingMessage_serialize(const struct PRESLocatorPingMessage *message, struct ORXCdrStream *stream,
                                         int32_t serializeEncapsulation, uint16_t encapsulationId,
                                         int32_t serializeSample) noexcept
{
    // The id matters only when the header is asked for; otherwise it is not checked.
    if (serializeEncapsulation && !lpmWriteHeader(stream, encapsulationId)) return 0;
    if (!serializeSample) return 1;
    if (!lpmWriteGuid(message->guid, stream)) return 0;
    return MIGRtps_serializeIpv6Locator(nullptr, &message->locator, stream) ? 1 : 0;
}

int32_t PRESLocatorPingMessage_deserialize(struct PRESLocatorPingMessage *message, struct ORXCdrStream *stream,
                                           int32_t deserializeEncapsulation, int32_t deserializeSample) noexcept
{
    if (deserializeEncapsulation && !PRESBuiltinChannelEncapsulation_deserialize(stream)) return 0;
    if (!deserializeSample) return 1;
    // Runs only once the header is accepted and a sample is wanted, so message is untouched on the
    // earlier returns. With a 30-byte body the GUID is read, the remaining 14 bytes are too few
    // for the locator, and its kind stays invalid.
    PRESLocatorPingMessage_initialize(message);
    return lpmReadGuid(&message->guid, stream) && lpmReadLocator(&message->locator, stream) ? 1 : 0;
}

int32_t PRESLocatorPingMessage_serializeKey(const struct PRESLocatorPingMessage *message, struct ORXCdrStream *stream,
                                            int32_t serializeEncapsulation, uint16_t encapsulationId,
                                            int32_t serializeKey) noexcept
{
    if (serializeEncapsulation && !lpmWriteHeader(stream, encapsulationId)) return 0;
    return !serializeKey || lpmWriteGuid(message->guid, stream) ? 1 : 0;
}

int32_t PRESLocatorPingMessage_deserializeKey(struct PRESLocatorPingMessage *keyHolder, struct ORXCdrStream *stream,
                                              int32_t deserializeEncapsulation, int32_t deserializeKey) noexcept
{
    if (deserializeEncapsulation && !PRESBuiltinChannelEncapsulation_deserialize(stream)) return 0;
    // Unlike the full read, this does not reset the holder: only guid is written, and the locator
    // keeps its old content.
    return !deserializeKey || lpmReadGuid(&keyHolder->guid, stream) ? 1 : 0;
}

void PRESLocatorPingMessage_guidToKeyHash(struct MIGRtpsKeyHash *keyHash, const struct MIGRtpsGuid *guid) noexcept
{
    /* The liveliness key has the same four words and the same hash. */
    const PRESInterParticipantKey words = {guid->hostId, guid->appId, guid->instanceId, guid->objectId};
    // The initializer of words is positional and must keep the order lpmWriteGuid uses, or the
    // hash would no longer match the serialized key.
    PRESInterParticipantData_keyToKeyHash(keyHash, &words);
}

uint32_t PRESLocatorPingMessage_getSerializedSampleMaxSize(int32_t includeEncapsulation, uint16_t encapsulationId,
                                                           uint32_t currentAlignment) noexcept
{
    // The size constant must stay equal to what PRESLocatorPingMessage_serialize writes: four
    // 4-byte GUID words and the 24-byte locator.
    return lpmMaxSize(includeEncapsulation, encapsulationId, currentAlignment, PRES_LOCATOR_PING_MESSAGE_SIZE);
}

uint32_t PRESLocatorPingMessage_getSerializedKeyMaxSize(int32_t includeEncapsulation, uint16_t encapsulationId,
                                                        uint32_t currentAlignment) noexcept
{
    // Only the body differs from the sample size: from alignment 6 without the header, 8 + 16 - 6
    // = 18.
    return lpmMaxSize(includeEncapsulation, encapsulationId, currentAlignment, PRES_LOCATOR_PING_KEY_SIZE);
}
