/* The service request sample's codec, sizes and the locator reachability
 * body; see ServiceRequestSample.h. */
#include "pres/serviceRequest/ServiceRequestSample.h"

#include <stdlib.h>
#include <string.h>

#include "cdr/stream/Stream.h"
#include "netio/common/LocatorInlineList.h"
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/participant/InterParticipantData.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/records/PsServiceCore.h"
#include "xcdr/stream/Stream.h"

namespace {

// Converts service request samples to and from their CDR stream form, and packs two kinds of
// request into the sample's opaque body. Sending runs from a from... function, which sets service
// id, key and body, to the serializer; receiving runs from the deserializer to the matching to...
// function, which checks service id and body length before reading any field. The codec writes its
// own two words in the stream's byte order, while body words are big-endian, because the codec
// copies the body without looking inside. The functions share no state beyond the sample and
// stream passed in.
uint32_t srsSaturate(uint64_t value) noexcept { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)value; }

// Widening to 64 bits first keeps the addition from wrapping near the top of the range: 5 gives 8,
// and 0xFFFFFFFE gives 0x100000000 instead of 0.
uint64_t srsAlign4(uint32_t value) noexcept { return ((uint64_t)value + 3u) & ~(uint64_t)3u; }

// Without the header the result is the padding up to the next multiple of 4 plus the body:
// alignment 6 with a 16-byte body gives 8 + 16 - 6 = 18.
uint32_t srsMaxSize(int32_t includeEncapsulation, uint16_t id, uint32_t alignment, uint32_t body) noexcept
{
    if (includeEncapsulation) {
        if (!PRESBuiltinChannelEncapsulation_isKnownId(id)) return 1u;
        return srsSaturate((uint64_t)PRESBuiltinChannelEncapsulation_getHeaderSize(alignment) + body);
    }
    // Saturating before the subtraction keeps the result from going below zero, since the
    // saturated sum is at least the alignment.
    return srsSaturate(srsAlign4(alignment) + body) - alignment;
}

// The id is tested first, so an unknown one fails before anything is written to the stream.
bool srsWriteHeader(ORXCdrStream *stream, uint16_t id) noexcept
{
    return PRESBuiltinChannelEncapsulation_isKnownId(id) && PRESBuiltinChannelEncapsulation_serialize(stream, id);
}

// Stops at the first word that fails; words already written are not taken back, so after a failure
// the stream's contents must not be used.
bool srsWriteGuid(const MIGRtpsGuid &guid, ORXCdrStream *stream) noexcept
{
    return MIGRtpsHostId_serialize(&guid.hostId, stream) && MIGRtpsHostId_serialize(&guid.appId, stream) &&
           MIGRtpsHostId_serialize(&guid.instanceId, stream) && MIGRtpsHostId_serialize(&guid.objectId, stream);
}

bool srsReadGuid(MIGRtpsGuid *guid, ORXCdrStream *stream) noexcept
{
    // Asking for all 16 bytes up front means a cut key is refused before any word of the GUID is
    // overwritten.
    if (!ORXCdrStream_xcdrFits(stream, PRES_SERVICE_REQUEST_KEY_SIZE)) return false;
    return MIGRtpsHostId_deserialize(&guid->hostId, stream) && MIGRtpsHostId_deserialize(&guid->appId, stream) &&
           MIGRtpsHostId_deserialize(&guid->instanceId, stream) && MIGRtpsHostId_deserialize(&guid->objectId, stream);
}

/* A 32-bit word in the stream's byte order; the caller checked the room. */
void srsPutWord(ORXCdrStream *stream, uint32_t value) noexcept
{
    // The swap acts on the local copy, and memcpy is used because the cursor need not be aligned
    // for a 32-bit access.
    if (stream->needByteSwap) value = __builtin_bswap32(value);
    memcpy(stream->cursor, &value, sizeof(value));
    stream->cursor += sizeof(value);
}

// Counterpart of srsPutWord: it too leaves the room check to the caller and moves the cursor by 4.
uint32_t srsTakeWord(ORXCdrStream *stream) noexcept
{
    uint32_t value = 0;
    memcpy(&value, stream->cursor, sizeof(value));
    stream->cursor += sizeof(value);
    return stream->needByteSwap ? __builtin_bswap32(value) : value;
}

// Shifts make the byte order independent of the host: 0x00000102 is stored as 00 00 01 02. Used
// for body words, which get no swap from the codec.
void srsStoreBigEndian(uint8_t *to, uint32_t value) noexcept
{
    to[0] = (uint8_t)(value >> 24);
    to[1] = (uint8_t)(value >> 16);
    to[2] = (uint8_t)(value >> 8);
    to[3] = (uint8_t)value;
}

uint32_t srsLoadBigEndian(const uint8_t *from) noexcept
{
    // The bytes are widened to unsigned before shifting; otherwise a first byte of 0x80 or more
    // would be shifted into the sign bit of an int.
    return ((uint32_t)from[0] << 24) | ((uint32_t)from[1] << 16) | ((uint32_t)from[2] << 8) | from[3];
}

} // namespace

void PRESServiceRequestSample_initialize(struct PRESServiceRequestSample *sample) noexcept
{
    memset(sample, 0, sizeof(*sample));
}

int32_t PRESServiceRequestSample_serialize(const struct PRESServiceRequestSample *sample, struct ORXCdrStream *stream,
                                           int32_t serializeEncapsulation, uint16_t encapsulationId,
                                           int32_t serializeSample) noexcept
{
    if (serializeEncapsulation && !srsWriteHeader(stream, encapsulationId)) return 0;
    if (!serializeSample) return 1;
    // The length is tested before the GUID is written, so an oversized sample adds nothing after
    // the header. It also bounds the sum in the room check below to 8 + 1024 = 1032, which cannot
    // wrap.
    if (sample->bodyLength > PRES_SERVICE_REQUEST_BODY_MAX || !srsWriteGuid(sample->instanceId, stream)) return 0;
    // Room is measured after aligning, because padding moves the cursor. This one check covers
    // both words and the body, none of which is checked again below.
    if (!ORXCdrStream_align(stream, 4) || !ORXCdrStream_xcdrFits(stream, 8u + sample->bodyLength)) return 0;
    srsPutWord(stream, (uint32_t)sample->serviceId);
    srsPutWord(stream, sample->bodyLength);
    if (sample->bodyLength != 0) memcpy(stream->cursor, sample->body, sample->bodyLength);
    // The cursor stops right after the last body byte; no padding follows the body.
    stream->cursor += sample->bodyLength;
    return 1;
}

int32_t PRESServiceRequestSample_deserialize(struct PRESServiceRequestSample *sample, struct ORXCdrStream *stream,
                                             int32_t deserializeEncapsulation, int32_t deserializeSample) noexcept
{
    if (deserializeEncapsulation && !PRESBuiltinChannelEncapsulation_deserialize(stream)) return 0;
    // A header-only call leaves the sample as it was; the reset happens only when the sample
    // itself is read.
    if (!deserializeSample) return 1;
    PRESServiceRequestSample_initialize(sample);
    if (!srsReadGuid(&sample->instanceId, stream)) return 0;
    // Only the two fixed words can be checked here, as the body's length is not known until the
    // second one is read.
    if (!ORXCdrStream_align(stream, 4) || !ORXCdrStream_xcdrFits(stream, 8u)) return 0;
    sample->serviceId = (int32_t)srsTakeWord(stream);
    const uint32_t length = srsTakeWord(stream);
    // The length comes from the stream and must pass two limits: the size of the body array and
    // the bytes left in the stream. It is stored only afterwards, so a refused sample keeps the
    // body length 0 from the reset.
    if (length > PRES_SERVICE_REQUEST_BODY_MAX || !ORXCdrStream_xcdrFits(stream, length)) return 0;
    sample->bodyLength = length;
    if (length != 0) memcpy(sample->body, stream->cursor, length);
    stream->cursor += length;
    return 1;
}

int32_t PRESServiceRequestSample_serializeKey(const struct PRESServiceRequestSample *sample,
                                              struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                              uint16_t encapsulationId, int32_t serializeKey) noexcept
{
    if (serializeEncapsulation && !srsWriteHeader(stream, encapsulationId)) return 0;
    // The conditional applies to the whole expression: 1 when no key is asked for or the key was
    // written, otherwise 0.
    return !serializeKey || srsWriteGuid(sample->instanceId, stream) ? 1 : 0;
}

int32_t PRESServiceRequestSample_deserializeKey(struct PRESServiceRequestSample *keyHolder, struct ORXCdrStream *stream,
                                                int32_t deserializeEncapsulation, int32_t deserializeKey) noexcept
{
    if (deserializeEncapsulation && !PRESBuiltinChannelEncapsulation_deserialize(stream)) return 0;
    // Only the GUID is written. Unlike the full deserializer this does not reset the holder, so
    // its service id and body keep their earlier values.
    return !deserializeKey || srsReadGuid(&keyHolder->instanceId, stream) ? 1 : 0;
}

uint32_t PRESServiceRequestSample_getSerializedSampleMaxSize(int32_t includeEncapsulation, uint16_t encapsulationId,
                                                             uint32_t currentAlignment) noexcept
{
    // The body is counted at its maximum, 24 + 1024 = 1048 bytes: without the header, alignment 0
    // gives 1048 and alignment 2 gives 4 + 1048 - 2 = 1050.
    return srsMaxSize(includeEncapsulation, encapsulationId, currentAlignment,
                      PRES_SERVICE_REQUEST_FIXED_SIZE + PRES_SERVICE_REQUEST_BODY_MAX);
}

uint32_t PRESServiceRequestSample_getSerializedKeyMaxSize(int32_t includeEncapsulation, uint16_t encapsulationId,
                                                          uint32_t currentAlignment) noexcept
{
    return srsMaxSize(includeEncapsulation, encapsulationId, currentAlignment, PRES_SERVICE_REQUEST_KEY_SIZE);
}

/* ---- Locator reachability body ------------------------------------------------------ */

int32_t PRESServiceRequestSample_fromReachability(struct PRESServiceRequestSample *sample,
                                                  const struct PRESLocatorReachabilityRequest *request) noexcept
{
    sample->serviceId = PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY;
    sample->instanceId = *request->participantGuid;
    // Set to zero before the walk so that the early return for too many locators leaves an empty
    // body, even though locator bytes have been stored by then.
    sample->bodyLength = 0;
    uint32_t count = 0;
    // The first 4 bytes are left for the count, which is known only after the walk.
    uint8_t *at = sample->body + 4;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(request->list); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        // The limit is (1024 - 4) / 24 = 42 locators, filling 4 + 42 * 24 = 1012 bytes. Testing
        // before the stores keeps a 43rd locator from running past the array.
        if (count == PRES_SERVICE_REQUEST_MAX_LOCATORS) return 0;
        /* Each node is directly followed by its record's locator. */
        const auto *locator = reinterpret_cast<const ORXNetioLocator *>(n + 1);
        srsStoreBigEndian(at, (uint32_t)locator->kind);
        srsStoreBigEndian(at + 4, locator->port);
        memcpy(at + 8, locator->address, 16);
        at += PRES_SERVICE_REQUEST_LOCATOR_SIZE;
        ++count;
    }
    srsStoreBigEndian(sample->body, count);
    // Two locators give 4 + 2 * 24 = 52 bytes; an empty list gives a valid body of 4 bytes with
    // count 0.
    sample->bodyLength = 4u + count * PRES_SERVICE_REQUEST_LOCATOR_SIZE;
    return 1;
}

int32_t PRESServiceRequestSample_toReachability(struct PRESPsServiceLocatorReachability *report,
                                                const struct PRESServiceRequestSample *sample) noexcept
{
    // Done before any test, so the list is empty on each failing return.
    VRAKInlineList_init(&report->reachable);
    if (sample->serviceId != PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY || sample->bodyLength < 4u ||
        sample->bodyLength > PRES_SERVICE_REQUEST_BODY_MAX) {
        return 0;
    }
    const uint32_t count = srsLoadBigEndian(sample->body);
    // The count must be bounded before it is multiplied. A count of 0x20000000 times 24 wraps to 0
    // in 32 bits, so a 4-byte body would otherwise match the length test and the loop would read
    // far past it.
    if (count > PRES_SERVICE_REQUEST_MAX_LOCATORS ||
        sample->bodyLength != 4u + count * PRES_SERVICE_REQUEST_LOCATOR_SIZE) {
        return 0;
    }
    if (count == 0) return 1;
    // One block holds all the nodes, so they are released together and never one by one. The
    // locators are copied into it, so the report does not depend on the sample afterwards.
    auto *nodes = static_cast<ORXNetioLocatorInlineNode *>(calloc(count, sizeof(ORXNetioLocatorInlineNode)));
    if (nodes == nullptr) return 0;
    const uint8_t *at = sample->body + 4;
    for (uint32_t i = 0; i < count; ++i, at += PRES_SERVICE_REQUEST_LOCATOR_SIZE) {
        ORXNetioLocator &locator = nodes[i].locator;
        locator.kind = (int32_t)srsLoadBigEndian(at);
        locator.port = srsLoadBigEndian(at + 4);
        memcpy(locator.address, at + 8, 16);
        // Adding at the back keeps the list in the order of the body.
        VRAKInlineList_addNodeToBackEA(&report->reachable, &nodes[i].node);
    }
    // Keeps the start of the block, the pointer that must later be passed to free.
    report->reachable.userField = nodes;
    return 1;
}

void PRESServiceRequestSample_returnReachability(struct PRESPsServiceLocatorReachability *report) noexcept
{
    free(report->reachable.userField);
    // Resetting the list drops its links to the nodes just freed.
    VRAKInlineList_init(&report->reachable);
}

int32_t PRESServiceRequestSample_fromInstanceStateRequest(struct PRESServiceRequestSample *sample,
                                                          const struct MIGRtpsGuid *readerGuid,
                                                          const struct PRESInstanceStateRequest *request) noexcept
{
    const MIGRtpsGuid &w = request->writerGuid;
    // The order of this array is the wire order and must match the indexes in
    // PRESServiceRequestSample_toInstanceStateRequest. Word i lands at byte 4 * i, so the session,
    // word 8, takes bytes 32 to 35 of the 36. Signed fields travel as their bit pattern: -1 is
    // sent as 0xFFFFFFFF and converted back on reading.
    const uint32_t words[PRES_SERVICE_REQUEST_INSTANCE_STATE_BODY_SIZE / 4] = {(uint32_t)request->sequenceNumber.high,
                                                                               request->sequenceNumber.low,
                                                                               w.hostId,
                                                                               w.appId,
                                                                               w.instanceId,
                                                                               w.objectId,
                                                                               request->writerGroupId,
                                                                               request->readerGroupId,
                                                                               (uint32_t)request->session};
    sample->serviceId = PRES_PS_SERVICE_REQUEST_INSTANCE_STATE;
    sample->instanceId = *readerGuid;
    for (size_t i = 0; i < sizeof(words) / sizeof(words[0]); ++i) srsStoreBigEndian(sample->body + 4 * i, words[i]);
    sample->bodyLength = PRES_SERVICE_REQUEST_INSTANCE_STATE_BODY_SIZE;
    return 1;
}

int32_t PRESServiceRequestSample_toInstanceStateRequest(struct PRESInstanceStateRequest *request,
                                                        const struct PRESServiceRequestSample *sample) noexcept
{
    memset(request, 0, sizeof(*request));
    // The length must match exactly, so that all nine words read below lie within the body that
    // was received.
    if (sample->serviceId != PRES_PS_SERVICE_REQUEST_INSTANCE_STATE ||
        sample->bodyLength != PRES_SERVICE_REQUEST_INSTANCE_STATE_BODY_SIZE) {
        return 0;
    }
    uint32_t words[PRES_SERVICE_REQUEST_INSTANCE_STATE_BODY_SIZE / 4];
    for (size_t i = 0; i < sizeof(words) / sizeof(words[0]); ++i) words[i] = srsLoadBigEndian(sample->body + 4 * i);
    request->sequenceNumber = {(int32_t)words[0], words[1]};
    request->writerGuid = {words[2], words[3], words[4], words[5]};
    request->writerGroupId = words[6];
    request->readerGroupId = words[7];
    request->session = (int32_t)words[8];
    // The reader's GUID is not in the body; it comes from the sample's key, where the sending side
    // put it.
    request->readerGuid = sample->instanceId;
    return 1;
}
