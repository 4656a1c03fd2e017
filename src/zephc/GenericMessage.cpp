/* The participant generic message's CDR form and class ids; see
 * GenericMessage.h. */
#include "zephc/GenericMessage.h"

#include <string.h>

#include "cdr/stream/CdrArray.h"
#include "cdr/stream/Stream.h"
#include "pres/participant/InterParticipantData.h"
#include "pres/participant/ParticipantEvents.h"
#include "xcdr/stream/Stream.h"
#include "zephc/CdrBody.h"

namespace zephc {
namespace {

/* The kinds with a class id: 1 to 11 (8 has none). */
constexpr int32_t LAST_KIND = 11;
/* The least bytes an element of each sequence takes: its length words. */
constexpr uint32_t MIN_DATA_HOLDER_SIZE = 12;
// Name and value each start with a four-byte length word, in text and binary properties alike, so
// one minimum serves both lists.
constexpr uint32_t MIN_PROPERTY_SIZE = 8;
constexpr uint32_t GUID_SIZE = 16;
// Held in 64 bits so that the sums and products compared with it are worked out without wrapping
// at 32.
constexpr uint64_t SIZE_CAP = CDR_SIZE_CAP;

/* ---- writing ---- */

bool writeU32(ORXCdrStream *stream, uint32_t value) noexcept
{
    return ORXCdrStream_serializePrimitiveArray(stream, &value, 1, ORX_CDR_PRIMITIVE_TYPE_ULONG) != 0;
}

bool writeString(ORXCdrStream *stream, const std::string &text) noexcept
{
    /* The length counts the terminator; the string's own bytes are sent,
     * embedded zeros included, so that what was read writes back alike. */
    if (text.size() >= SIZE_CAP || !writeU32(stream, (uint32_t)text.size() + 1)) return false;
    // c_str() guarantees a zero after the last character, so size() + 1 octets may be read: "ab"
    // goes out as length 3 and three bytes.
    return ORXCdrStream_serializePrimitiveArray(stream, text.c_str(), (uint32_t)text.size() + 1,
                                                ORX_CDR_PRIMITIVE_TYPE_OCTET) != 0;
}

bool writeIdentity(ORXCdrStream *stream, const MessageIdentity &identity) noexcept
{
    return MIGRtpsGuid_serialize(nullptr, &identity.source, stream) &&
           ORXCdrStream_serializePrimitiveArray(stream, &identity.sequenceNumber, 1, ORX_CDR_PRIMITIVE_TYPE_LONGLONG);
}

bool writeHolder(ORXCdrStream *stream, const DataHolder &holder) noexcept
{
    if (!writeString(stream, holder.classId) || !writeU32(stream, (uint32_t)holder.properties.size())) return false;
    for (const MessageProperty &p : holder.properties) {
        if (!writeString(stream, p.name) || !writeString(stream, p.value)) return false;
    }
    if (!writeU32(stream, (uint32_t)holder.binaryProperties.size())) return false;
    for (const BinaryMessageProperty &p : holder.binaryProperties) {
        // A binary value carries its octet count and no terminator, unlike the strings; the size
        // serves as both length and maximum.
        if (!writeString(stream, p.name) ||
            !ORXCdrStream_serializePrimitiveSequence(stream, p.value.data(), (uint32_t)p.value.size(),
                                                     (uint32_t)p.value.size(), ORX_CDR_PRIMITIVE_TYPE_OCTET)) {
            return false;
        }
    }
    return true;
}

// The field order here is the wire format: readBody and genericMessageSerializedSize follow it
// step by step, so a change to one has to be made in all three. A failure midway leaves the fields
// already written in the stream.
bool writeBody(ORXCdrStream *stream, const GenericMessage &m) noexcept
{
    if (!writeIdentity(stream, m.messageIdentity) || !writeIdentity(stream, m.relatedMessageIdentity) ||
        !MIGRtpsGuid_serialize(nullptr, &m.destinationParticipant, stream) ||
        !MIGRtpsGuid_serialize(nullptr, &m.destinationEndpoint, stream) ||
        !MIGRtpsGuid_serialize(nullptr, &m.sourceEndpoint, stream) || !writeString(stream, m.messageClassId) ||
        !writeU32(stream, (uint32_t)m.messageData.size())) {
        return false;
    }
    for (const DataHolder &holder : m.messageData) {
        if (!writeHolder(stream, holder)) return false;
    }
    return true;
}

/* ---- reading ---- */

bool readU32(ORXCdrStream *stream, uint32_t *value) noexcept
{
    return ORXCdrStream_deserializePrimitiveArray(stream, value, 1, ORX_CDR_PRIMITIVE_TYPE_ULONG) != 0;
}

/* A count whose elements (at least minSize bytes each) fit in what is left. */
bool readCount(ORXCdrStream *stream, uint32_t minSize, uint32_t *count) noexcept
{
    if (!readU32(stream, count)) return false;
    // The product needs 64 bits: a count of 536870912 with 8 bytes each is 4294967296, which would
    // wrap to 0 in 32 bits and pass as fitting.
    const uint64_t least = (uint64_t)*count * minSize;
    return least <= SIZE_CAP && ORXCdrStream_xcdrFits(stream, (uint32_t)least);
}

/* The length word is looked at first, so that no memory is taken for a
 * length that the stream does not hold. */
bool readString(ORXCdrStream *stream, std::string *text) noexcept
{
    uint32_t n = 0;
    // The look does not consume the length word, since the deserialize call below reads it again;
    // hence n + 4 bytes must fit, word and content. For n near the 32-bit limit that sum would
    // wrap (4294967294 + 4 gives 2), so the cap is asked for instead.
    if (!ORXCdrStream_align(stream, 4) || !ORXCdrStream_lookUnsignedLong(stream, &n) ||
        !ORXCdrStream_xcdrFits(stream, n > SIZE_CAP - 4 ? (uint32_t)SIZE_CAP : n + 4)) {
        return false;
    }
    try {
        // A length word of 0, which counts not even a terminator, still gets a buffer of one byte.
        // The allocation may throw, and in a noexcept function that would end the process, so it
        // becomes a plain failure.
        text->assign(n > 0 ? n : 1, '\0');
    } catch (...) {
        return false;
    }
    if (!ORXCdrStream_deserializeString(stream, text->data(), n > 0 ? n : 1)) return false;
    // Cuts the terminator by count and not by looking for a zero: length 3 leaves two characters,
    // and length 0 gives an empty string.
    text->resize(n > 0 ? n - 1 : 0);
    return true;
}

// Works as readString does, but the length counts the octets alone, so nothing is cut off
// afterwards.
bool readOctets(ORXCdrStream *stream, std::vector<uint8_t> *octets) noexcept
{
    uint32_t n = 0;
    if (!ORXCdrStream_align(stream, 4) || !ORXCdrStream_lookUnsignedLong(stream, &n) ||
        !ORXCdrStream_xcdrFits(stream, n > SIZE_CAP - 4 ? (uint32_t)SIZE_CAP : n + 4)) {
        return false;
    }
    try {
        octets->resize(n);
    } catch (...) {
        return false;
    }
    uint32_t read = 0;
    // The count the call reports must equal the length looked at before, or part of the vector
    // would hold only the zeros from resize.
    return ORXCdrStream_deserializePrimitiveSequence(stream, octets->data(), &read, n, ORX_CDR_PRIMITIVE_TYPE_OCTET) &&
           read == n;
}

bool readGuid(ORXCdrStream *stream, MIGRtpsGuid *guid) noexcept
{
    return ORXCdrStream_xcdrFits(stream, GUID_SIZE) && MIGRtpsGuid_deserialize(guid, stream);
}

bool readIdentity(ORXCdrStream *stream, MessageIdentity *identity) noexcept
{
    return readGuid(stream, &identity->source) &&
           ORXCdrStream_deserializePrimitiveArray(stream, &identity->sequenceNumber, 1,
                                                  ORX_CDR_PRIMITIVE_TYPE_LONGLONG);
}

// Not noexcept, unlike the readers above: the resizes may throw, and deserializeGenericMessage
// catches that.
bool readProperties(ORXCdrStream *stream, DataHolder *holder)
{
    uint32_t count = 0;
    if (!readCount(stream, MIN_PROPERTY_SIZE, &count)) return false;
    // readCount has bounded the count by the bytes left, so a few bytes cannot claim a huge list.
    holder->properties.resize(count);
    for (MessageProperty &p : holder->properties) {
        if (!readString(stream, &p.name) || !readString(stream, &p.value)) return false;
    }
    if (!readCount(stream, MIN_PROPERTY_SIZE, &count)) return false;
    holder->binaryProperties.resize(count);
    for (BinaryMessageProperty &p : holder->binaryProperties) {
        if (!readString(stream, &p.name) || !readOctets(stream, &p.value)) return false;
    }
    return true;
}

bool readBody(ORXCdrStream *stream, GenericMessage *m)
{
    uint32_t count = 0;
    if (!readIdentity(stream, &m->messageIdentity) || !readIdentity(stream, &m->relatedMessageIdentity) ||
        !readGuid(stream, &m->destinationParticipant) || !readGuid(stream, &m->destinationEndpoint) ||
        !readGuid(stream, &m->sourceEndpoint) || !readString(stream, &m->messageClassId) ||
        !readCount(stream, MIN_DATA_HOLDER_SIZE, &count)) {
        return false;
    }
    // With 120 bytes left at most 10 holders are accepted, as 11 would need 132.
    m->messageData.resize(count);
    for (DataHolder &holder : m->messageData) {
        if (!readString(stream, &holder.classId) || !readProperties(stream, &holder)) return false;
    }
    return true;
}

/* ---- sizes ---- */

struct SizeCount {
    // Offset from the body's first byte, padding included.
    uint64_t at;
    // Rounds up to a multiple of a, which must be a power of two: 13 becomes 16 for a = 4, and 16
    // stays.
    void align(uint64_t a) { at = (at + a - 1) & ~(a - 1); }
    void word() { align(4), at += 4; }
    void string(const std::string &s) { word(), at += s.size() + 1; }
    void identity() { at += GUID_SIZE, align(8), at += 8; }
};

// The running count is shared, not summed per holder, because the padding before a length word
// depends on where the previous string or octets ended.
void countHolder(SizeCount &c, const DataHolder &holder)
{
    c.string(holder.classId);
    c.word();
    for (const MessageProperty &p : holder.properties) c.string(p.name), c.string(p.value);
    c.word();
    for (const BinaryMessageProperty &p : holder.binaryProperties) c.string(p.name), c.word(), c.at += p.value.size();
}

} // namespace

const char *genericMessageClassIdOf(int32_t kind) noexcept
{
    // Tested while still signed, before the cast turns a negative kind into a large number.
    if (kind < 1 || kind > LAST_KIND) return "";
    const char *name = PRESParticipant_getSecurityServiceName((uint32_t)kind);
    return strcmp(name, "UNKNOWN") == 0 ? "" : name;
}

int32_t genericMessageKindOf(const std::string &classId) noexcept
{
    // A kind without a class id yields "", so an empty id would otherwise match that kind in the
    // loop.
    if (classId.empty()) return 0;
    for (int32_t kind = 1; kind <= LAST_KIND; ++kind) {
        if (classId == genericMessageClassIdOf(kind)) return kind;
    }
    return 0;
}

int32_t serializeGenericMessage(const GenericMessage &message, ORXCdrStream *stream, int32_t serializeEncapsulation,
                                uint16_t encapsulationId, int32_t serializeSample) noexcept
{
    if (!writeBodyEncapsulation(stream, serializeEncapsulation, encapsulationId)) return 0;
    if (!serializeSample) return 1;
    // Made only after the encapsulation is written, as alignment counts from here, and kept alive
    // until the body is done.
    BodyOrigin origin(stream);
    return writeBody(stream, message) ? 1 : 0;
}

int32_t deserializeGenericMessage(GenericMessage *message, ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                  int32_t deserializeSample) noexcept
{
    // Clears what an earlier use left, so a failed encapsulation also gives an empty message. When
    // no sample is asked for, the message stays untouched.
    if (deserializeSample) *message = GenericMessage();
    if (!readBodyEncapsulation(stream, deserializeEncapsulation)) return 0;
    if (!deserializeSample) return 1;
    BodyOrigin origin(stream);
    bool ok = false;
    try {
        ok = readBody(stream, message);
    } catch (...) {
        ok = false;
    }
    // A body that broke off halfway is dropped whole, so the caller gets either a complete message
    // or an empty one.
    if (!ok) *message = GenericMessage();
    return ok ? 1 : 0;
}

uint32_t genericMessageSerializedSize(const GenericMessage &message, int32_t includeEncapsulation,
                                      uint32_t currentAlignment) noexcept
{
    /* The body aligns from its own first byte (BodyOrigin). */
    SizeCount c{0};
    // The two identities end at 24 and 48 and the three GUIDs at 96. An empty class id then ends
    // at 101 and the holder count at 108, the body size of an empty message.
    c.identity();
    c.identity();
    c.at += 3 * GUID_SIZE;
    c.string(message.messageClassId);
    c.word();
    for (const DataHolder &holder : message.messageData) countHolder(c, holder);
    const uint64_t total =
        (includeEncapsulation ? PRESBuiltinChannelEncapsulation_getHeaderSize(currentAlignment) : 0) + c.at;
    // An oversized total is held at the cap, where a bare cast could wrap it to a small, plausible
    // size.
    return total > SIZE_CAP ? (uint32_t)SIZE_CAP : (uint32_t)total;
}

} // namespace zephc
