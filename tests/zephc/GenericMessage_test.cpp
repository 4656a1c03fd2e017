/* The participant generic message's CDR form, class ids and type plug-in:
 * the bytes as DDS-Security lays them out, both byte orders, sizes, and
 * every lying length, count and cut refused without taking memory for it. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/participant/ParticipantEvents.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "support/AttachedTypePlugin.h"
#include "support/StreamOverBuffer.h"
#include "xcdr/stream/Stream.h"
#include "zephc/GenericMessage.h"

namespace {

using Bytes = std::vector<char>;

// Builds the message most tests here write. Its values reach the awkward spots of the layout: a
// property with empty name and value, binary values of 3 and 33 bytes that need padding before the
// next length word, and a second data holder with nothing in it. destinationEndpoint and
// sourceEndpoint keep their defaults.
zephc::GenericMessage handshakeMessage()
{
    zephc::GenericMessage m;
    m.messageIdentity = {{0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000201C3u}, 7};
    // More than 32 bits, so both halves are in use: high word 1, low word 2. The layout test looks
    // for each half at its own offset.
    m.relatedMessageIdentity = {{0x11111111u, 2u, 3u, 0x000201C3u}, 0x100000002ll};
    m.destinationParticipant = {0x11111111u, 2u, 3u, 0x000001C1u};
    m.messageClassId = "dds.sec.auth";
    zephc::DataHolder token;
    token.classId = "DDS:Auth:PKI-DH:1.0+Req";
    token.properties = {{"c.dsign_algo", "ECDSA-SHA256", true}, {"", "", true}};
    token.binaryProperties = {{"c.id", {1, 2, 3}}, {"challenge1", std::vector<uint8_t>(33, 0xAB)}};
    m.messageData = {token, zephc::DataHolder()};
    return m;
}

// Returns the message with its header, cut to the computed size. The 16 spare bytes let a size
// computed too small show as a cursor mismatch instead of a refused write. The 0x55 fill makes
// padding that was skipped, not zeroed, visible when the bytes are compared with those of a
// zero-filled buffer.
Bytes serialize(const zephc::GenericMessage &m, uint16_t id)
{
    const uint32_t size = zephc::genericMessageSerializedSize(m, 1, 0);
    Bytes out(size + 16, '\x55');
    ORXCdrStream stream = typeplugintest::streamOverBuffer(out.data(), (uint32_t)out.size());
    EXPECT_EQ(zephc::serializeGenericMessage(m, &stream, 1, id, 1), 1);
    EXPECT_EQ((uint32_t)(stream.cursor - out.data()), size) << "the size is the bytes written";
    out.resize(size);
    return out;
}

// Takes the bytes by value, so the stream gets a writable buffer of its own and the caller's bytes
// can be used again for the next case.
bool deserialize(Bytes bytes, zephc::GenericMessage *m)
{
    ORXCdrStream stream = typeplugintest::streamOverBuffer(bytes.data(), (uint32_t)bytes.size());
    return zephc::deserializeGenericMessage(m, &stream, 1, 1) == 1;
}

// The sizes are asserted before the loops because b is indexed by a's counts. A failed ASSERT
// leaves this helper only, and the calling test goes on. The propagate flag is not compared here;
// the layout test looks at it on the first property.
void expectSame(const zephc::GenericMessage &a, const zephc::GenericMessage &b)
{
    EXPECT_EQ(memcmp(&a.messageIdentity.source, &b.messageIdentity.source, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(a.messageIdentity.sequenceNumber, b.messageIdentity.sequenceNumber);
    EXPECT_EQ(memcmp(&a.relatedMessageIdentity.source, &b.relatedMessageIdentity.source, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(a.relatedMessageIdentity.sequenceNumber, b.relatedMessageIdentity.sequenceNumber);
    EXPECT_EQ(memcmp(&a.destinationParticipant, &b.destinationParticipant, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(memcmp(&a.destinationEndpoint, &b.destinationEndpoint, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(memcmp(&a.sourceEndpoint, &b.sourceEndpoint, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(a.messageClassId, b.messageClassId);
    ASSERT_EQ(a.messageData.size(), b.messageData.size());
    for (size_t i = 0; i < a.messageData.size(); ++i) {
        const zephc::DataHolder &x = a.messageData[i], &y = b.messageData[i];
        EXPECT_EQ(x.classId, y.classId);
        ASSERT_EQ(x.properties.size(), y.properties.size());
        for (size_t j = 0; j < x.properties.size(); ++j) {
            EXPECT_EQ(x.properties[j].name, y.properties[j].name);
            EXPECT_EQ(x.properties[j].value, y.properties[j].value);
        }
        ASSERT_EQ(x.binaryProperties.size(), y.binaryProperties.size());
        for (size_t j = 0; j < x.binaryProperties.size(); ++j) {
            EXPECT_EQ(x.binaryProperties[j].name, y.binaryProperties[j].name);
            EXPECT_EQ(x.binaryProperties[j].value, y.binaryProperties[j].value);
        }
    }
}

uint32_t le32(const Bytes &b, size_t at)
{
    // Each byte goes through uint8_t first: where char is signed, 0xC3 would otherwise widen to
    // 0xFFFFFFC3 and spoil the upper bytes of the result.
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

void putLe32(Bytes *b, size_t at, uint32_t v)
{
    // Overwrites four bytes in place, low byte first, so the sample keeps its length and just the
    // one field changes: 12 becomes 0C 00 00 00.
    for (int i = 0; i < 4; ++i) (*b)[at + i] = (char)(v >> (8 * i));
}

/* Offsets in a serialized message with header: header 4, two identities
 * of 24, three GUIDs of 16, then the class id's length word. */
constexpr size_t HEADER = 4;
// That is byte 100, with the characters from byte 104. These offsets count from the start of the
// buffer, while alignment counts from the body, 4 bytes later.
constexpr size_t CLASS_ID_LENGTH = HEADER + 48 + 48;
constexpr size_t CLASS_ID = CLASS_ID_LENGTH + 4;

TEST(GenericMessageTest, LaysTheMessageOutAsDdsSecurityDoesInBothByteOrders)
{
    const zephc::GenericMessage m = handshakeMessage();
    const Bytes le = serialize(m, ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    ASSERT_GT(le.size(), CLASS_ID + 13);
    // The explicit length 4 is needed because the literal starts with a zero byte, which would
    // otherwise end the string at once. The encapsulation id stands high byte first in either byte
    // order.
    EXPECT_EQ(std::string(le.data(), 4), std::string("\x00\x01\x00\x00", 4));
    /* GUIDs are octets (each word big-endian); the sequence number is an
     * int64 of the stream's order, aligned 8 from the body's start. */
    EXPECT_EQ(std::string(le.data() + HEADER, 4), std::string("\x01\x02\x03\x04", 4));
    // The fourth GUID word, 0x000201C3, keeps its high byte first in the little-endian form too;
    // swapping it with the stream would give C3 01 02 00.
    EXPECT_EQ(std::string(le.data() + HEADER + 12, 4), std::string("\x00\x02\x01\xC3", 4));
    // Byte 20 of the buffer is no multiple of 8, but offset 16 of the body is, so no padding
    // follows the GUID. Aligning from the header would push the number to byte 24.
    EXPECT_EQ(le32(le, HEADER + 16), 7u);
    EXPECT_EQ(le32(le, HEADER + 24 + 16), 2u);
    EXPECT_EQ(le32(le, HEADER + 24 + 20), 1u) << "the high half of the related sequence number";
    EXPECT_EQ(le32(le, CLASS_ID_LENGTH), 13u) << "the length counts the terminator";
    EXPECT_EQ(std::string(le.data() + CLASS_ID), "dds.sec.auth");
    // The 13 bytes of the class id end at 117, and the count needs an alignment of 4, so three
    // padding bytes take it to 120, which is CLASS_ID + 16.
    EXPECT_EQ(le32(le, CLASS_ID + 16), 2u) << "two data holders";

    const Bytes be = serialize(m, ORX_CDR_ENCAPSULATION_ID_CDR_BE);
    ASSERT_EQ(be.size(), le.size());
    EXPECT_EQ(std::string(be.data(), 4), std::string("\x00\x00\x00\x00", 4));
    EXPECT_EQ(std::string(be.data() + HEADER + 16, 8), std::string("\0\0\0\0\0\0\0\x07", 8));
    EXPECT_EQ(std::string(be.data() + CLASS_ID_LENGTH, 4), std::string("\0\0\0\x0D", 4));

    // The reading call is not told the byte order. It has to take it from the header, so the same
    // call must read both forms.
    for (const Bytes *bytes : {&le, &be}) {
        zephc::GenericMessage back;
        ASSERT_TRUE(deserialize(*bytes, &back));
        expectSame(m, back);
        EXPECT_TRUE(back.messageData[0].properties[0].propagate);
    }
}

TEST(GenericMessageTest, AlignsFromTheBodyWhateverTheStreamOrigin)
{
    /* A stream whose origin lies 4 bytes before the header (as in a larger
     * buffer) still writes the sequence number 8-aligned from the body. */
    const zephc::GenericMessage m = handshakeMessage();
    const Bytes plain = serialize(m, ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    Bytes buffer(plain.size() + 4, '\0');
    ORXCdrStream stream = typeplugintest::streamOverBuffer(buffer.data(), (uint32_t)buffer.size());
    // Only the cursor moves. alignmentOrigin still points at the first byte of the buffer, so the
    // call starts with the two 4 bytes apart.
    stream.cursor += 4;
    ASSERT_EQ(zephc::serializeGenericMessage(m, &stream, 1, ORX_CDR_ENCAPSULATION_ID_CDR_LE, 1), 1);
    // plain was written over 0x55 and this buffer over zeros, so they match only if padding, such
    // as the three bytes after the class id, is really written.
    EXPECT_EQ(Bytes(buffer.begin() + 4, buffer.end()), plain);
    EXPECT_EQ(stream.alignmentOrigin, buffer.data()) << "the caller's origin is put back";
}

TEST(GenericMessageTest, RefusesEveryCutAndEveryOtherEncapsulation)
{
    const zephc::GenericMessage m = handshakeMessage();
    const Bytes whole = serialize(m, ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    // Runs from empty input to a sample that lacks just its last byte. The target starts out
    // filled, so finding it empty afterwards shows that the refusal cleared it.
    for (size_t n = 0; n < whole.size(); ++n) {
        zephc::GenericMessage back = handshakeMessage();
        EXPECT_FALSE(deserialize(Bytes(whole.begin(), whole.begin() + (long)n), &back)) << n;
        EXPECT_TRUE(back.messageClassId.empty() && back.messageData.empty()) << "reset after a refusal, " << n;
    }
    for (uint16_t id : {2, 3, 6, 7, 10, 0x4000}) {
        Bytes other = whole;
        // The id goes in high byte first, so 0x4000 becomes 40 00. The list leaves out 0 and 1,
        // the plain CDR ids the other tests use.
        other[0] = (char)(id >> 8), other[1] = (char)id;
        zephc::GenericMessage back;
        EXPECT_FALSE(deserialize(other, &back)) << id;
        Bytes out(whole.size());
        ORXCdrStream stream = typeplugintest::streamOverBuffer(out.data(), (uint32_t)out.size());
        // The buffer has room for the whole message, so the 0 comes from the id and not from a
        // lack of space.
        EXPECT_EQ(zephc::serializeGenericMessage(m, &stream, 1, id, 1), 0) << id;
    }
}

TEST(GenericMessageTest, LyingLengthsAndCountsAreRefused)
{
    zephc::GenericMessage m;
    m.messageClassId = "dds.sec.auth";
    m.messageData.resize(1);
    m.messageData[0].classId = "c";
    m.messageData[0].binaryProperties = {{"b", {9, 9}}};
    const Bytes whole = serialize(m, ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    // The offsets work out as holders 120, holder class length 124, properties 132, binaries 136
    // and binary value length 148. "c" and "b" each take 8 bytes: a length word, two bytes with
    // the terminator, two of padding. The asserts below check both ends of this chain before a
    // case relies on it.
    const size_t holders = CLASS_ID + 16;
    const size_t holderClassLength = holders + 4;
    const size_t properties = holderClassLength + 8;
    const size_t binaries = properties + 4;
    const size_t binaryValueLength = binaries + 4 + 8;
    ASSERT_EQ(le32(whole, holders), 1u);
    ASSERT_EQ(le32(whole, binaryValueLength), 2u);
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
    };
    // Each case falsifies one field. With length 12 the last counted byte is the h of "auth" where
    // a zero must stand. The values near 0xFFFFFFFF wrap in 32 bits once an offset or padding is
    // added, so a length must be held against the bytes left before any such sum.
    const Case cases[] = {
        {"class id longer than the sample", CLASS_ID_LENGTH, 0x7FFFFFF0u},
        {"class id of the largest length", CLASS_ID_LENGTH, 0xFFFFFFFFu},
        {"class id without its terminator", CLASS_ID_LENGTH, 12u},
        {"data holders that cannot fit", holders, 0xFFFFFFFFu},
        {"one data holder more than there are", holders, 2u},
        {"a holder class id past the end", holderClassLength, 0x10000u},
        {"properties that cannot fit", properties, 0x40000000u},
        {"binary properties that cannot fit", binaries, 0xFFFFFFFFu},
        {"binary value longer than the sample", binaryValueLength, 0xFFFFFFF0u},
    };
    for (const Case &c : cases) {
        Bytes lie = whole;
        putLe32(&lie, c.at, c.value);
        zephc::GenericMessage back;
        EXPECT_FALSE(deserialize(lie, &back)) << c.what;
    }
    Bytes empty = whole;
    // The reader then takes the characters "dds." for the number of data holders, 0x2E736464, far
    // more than the remaining bytes can hold.
    putLe32(&empty, CLASS_ID_LENGTH, 0); /* zero length: an empty string, then the rest misread */
    zephc::GenericMessage back;
    EXPECT_FALSE(deserialize(empty, &back));
}

TEST(GenericMessageTest, ClassIdsNameTheSecurityChannelKinds)
{
    // Goes past both ends of the named range, 1 to 11, and over the gap at 8. Kinds without a name
    // must give an empty string, and the named ones must map back to the same number.
    for (int32_t kind = -1; kind <= 13; ++kind) {
        const std::string classId = zephc::genericMessageClassIdOf(kind);
        const bool named = kind >= 1 && kind <= 11 && kind != 8;
        EXPECT_EQ(!classId.empty(), named) << kind;
        if (!named) continue;
        EXPECT_EQ(classId, PRESParticipant_getSecurityServiceName((uint32_t)kind));
        EXPECT_EQ(zephc::genericMessageKindOf(classId), kind);
    }
    EXPECT_EQ(zephc::genericMessageKindOf("dds.sec.auth"), PRES_PS_GENERIC_MESSAGE_HANDSHAKE);
    EXPECT_EQ(zephc::genericMessageKindOf("dds.sec.auth_request"), PRES_PS_GENERIC_MESSAGE_AUTH_REQUEST_SECOND);
    EXPECT_EQ(zephc::genericMessageKindOf("UNKNOWN"), 0);
    EXPECT_EQ(zephc::genericMessageKindOf(""), 0);
    // The whole string must match: a known class id with one more character is unknown and gives
    // 0.
    EXPECT_EQ(zephc::genericMessageKindOf("dds.sec.auth2"), 0);
}

TEST(GenericMessageTest, PluginSerializesThroughAWriterAndReadsThroughAReader)
{
    typeplugintest::AttachedTypePlugin writer(zephc::newGenericMessageTypePlugin(),
                                              zephc::deleteGenericMessageTypePlugin,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
    typeplugintest::AttachedTypePlugin reader(zephc::newGenericMessageTypePlugin(),
                                              zephc::deleteGenericMessageTypePlugin,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_READER);
    ASSERT_NE(writer.endpoint(), nullptr);
    ASSERT_NE(reader.endpoint(), nullptr);
    PRESTypePlugin *p = writer.plugin();
    EXPECT_STREQ(p->endpointTypeName, "ParticipantGenericMessage");
    EXPECT_EQ(p->getKeyKind(), PRES_TYPEPLUGIN_NO_KEY);

    const zephc::GenericMessage m = handshakeMessage();
    const uint32_t size = p->getSerializedSampleSize(writer.endpoint(), 1, 0, 0, &m);
    EXPECT_EQ(size, zephc::genericMessageSerializedSize(m, 1, 0));
    EXPECT_LE(p->getSerializedSampleMinSize(writer.endpoint(), 1, 0, 0), size);
    // No spare bytes this time: the plug-in must manage with exactly the size it reported.
    Bytes out(size);
    ORXCdrStream stream = typeplugintest::streamOverBuffer(out.data(), size);
    ASSERT_EQ(p->serialize(writer.endpoint(), &m, &stream, 1, ORX_CDR_ENCAPSULATION_ID_CDR_LE, 1, nullptr), 1);

    PRESTypePlugin *r = reader.plugin();
    void *handle = nullptr;
    void *sample = r->getSample(reader.endpoint(), &handle);
    ASSERT_NE(sample, nullptr);
    // Serializing left the cursor at the end, so the stream is set up afresh over the same bytes.
    stream = typeplugintest::streamOverBuffer(out.data(), size);
    int32_t drop = 0;
    ASSERT_EQ(r->deserialize(reader.endpoint(), &sample, &drop, &stream, 1, 1, nullptr), 1);
    expectSame(m, *static_cast<zephc::GenericMessage *>(sample));
    MIGRtpsKeyHash hash;
    // The plug-in reports no key, yet the call must still succeed and give a hash of 16 bytes.
    EXPECT_EQ(r->instanceToKeyHash(reader.endpoint(), &hash, sample, 0), 1);
    EXPECT_EQ(hash.length, 16u);
    zephc::GenericMessage copy;
    EXPECT_EQ(r->copySample(nullptr, &copy, sample), 1);
    expectSame(m, copy);
    // The sample goes back with the handle getSample gave for it, and only after its last use
    // above.
    r->returnSample(reader.endpoint(), sample, handle);
}

} // namespace
