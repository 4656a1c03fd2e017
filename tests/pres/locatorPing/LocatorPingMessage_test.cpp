// The locator ping message: its bytes in both byte orders, the encapsulation
// ids it takes and refuses, cut messages, the key hash, the sizes, the
// plug-in's pools and slots, and tshark's reading of the 40-byte payload.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "cdr/stream/Stream.h"
#include "mig/rtps/Rtps.h"
#include "pres/locatorPing/LocatorPingMessage.h"
#include "pres/locatorPing/LocatorPingTestSupport.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"
#include "transport/common/VendorId.h"
#include "vrak/buffer/Buffer.h"
#include "xcdr/stream/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* The GUID 0x0A000001,0x0000002A,0x00000003:0x000001C1 and the UDPv4
 * locator 127.0.0.1:7411. */
PRESLocatorPingMessage ping()
{
    // The initializer runs first, so whatever is not set below keeps its default; other tests here
    // rely on that default locator kind being the invalid one. The IPv4 address goes into the last
    // four of the 16 address bytes, and the rest stay zero.
    PRESLocatorPingMessage m;
    PRESLocatorPingMessage_initialize(&m);
    m.guid = {0x0A000001u, 0x2Au, 3u, 0x1C1u};
    m.locator.kind = 1;
    m.locator.port = 7411;
    m.locator.address[12] = 127;
    m.locator.address[15] = 1;
    return m;
}

// Each of the four GUID words is written most significant byte first. The same 16 bytes are
// expected in little-endian and big-endian messages alike, which is why this constant, unlike
// locatorBytes, takes no byte order.
const Bytes kGuidBytes = {0x0A, 0, 0, 1, 0, 0, 0, 0x2A, 0, 0, 0, 3, 0, 0, 1, 0xC1};

// Kind and port are 4-byte words in the stream's byte order, while the 16 address bytes never
// swap, giving 24 bytes in total. Port 7411 is 0x1CF3, so it reads F3 1C 00 00 in little-endian
// and 00 00 1C F3 in big-endian.
Bytes locatorBytes(bool littleEndian)
{
    Bytes b = littleEndian ? Bytes{1, 0, 0, 0, 0xF3, 0x1C, 0, 0} : Bytes{0, 0, 0, 1, 0, 0, 0x1C, 0xF3};
    Bytes address(16, 0);
    address[12] = 127;
    address[15] = 1;
    b.insert(b.end(), address.begin(), address.end());
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The stream points into the caller's buffer and does not own it, so the buffer must outlive the
// stream and must not be resized while the stream is in use. The size is narrowed to 32 bits.
ORXCdrStream streamOver(void *buffer, size_t size)
{
    ORXCdrStream stream;
    memset(&stream, 0, sizeof(stream));
    ORXXCdrStream_initWithBuffer(&stream, static_cast<char *>(buffer), (uint32_t)size);
    return stream;
}

Bytes serialize(const PRESLocatorPingMessage &m, int32_t header, uint16_t id, int32_t *ok = nullptr)
{
    // 64 bytes leave room beyond the 44 of a full message. The 0xEE filler makes a byte that the
    // serializer skips without writing show up in the comparison, where a zero fill could hide it.
    Bytes out(64, 0xEE);
    ORXCdrStream stream = streamOver(out.data(), out.size());
    const int32_t result = PRESLocatorPingMessage_serialize(&m, &stream, header, id, 1);
    if (ok != nullptr) *ok = result;
    // The cursor tells how far the serializer got. After a refusal the result is whatever lies
    // before the cursor, so callers that expect refusals must look at ok and not at the bytes.
    out.resize((size_t)(stream.cursor - stream.bufferStart));
    return out;
}

// The wire bytes are taken by value, because the stream needs writable memory and callers go on
// using their own copy afterwards.
int32_t deserialize(Bytes wire, PRESLocatorPingMessage *out, int32_t header)
{
    ORXCdrStream stream = streamOver(wire.data(), wire.size());
    return PRESLocatorPingMessage_deserialize(out, &stream, header, 1);
}

class LocatorPingMessageTest : public logtest::LogFixture {
protected:
    pingtest::AttachedPingPlugin reader_;
};

TEST_F(LocatorPingMessageTest, BothByteOrdersGiveTheDocumentedBytesAndReadBack)
{
    PRESLocatorPingMessage m = ping();
    /* Never sent: a host name, encapsulations, the disabled flag. */
    char host[] = "peer";
    m.locator.hostname = host;
    m.locator.encapsulationCount = 2;
    m.locator.encapsulations[0] = 1;
    m.locator.disabled = 1;
    const Bytes le = serialize(m, 1, ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    const Bytes be = serialize(m, 1, ORX_CDR_ENCAPSULATION_ID_CDR_BE);
    // The encapsulation header holds the id in big-endian order whatever the byte order of the
    // data: 00 01 announces little-endian, 00 00 big-endian. Between the two messages, only that
    // id and the locator's kind and port differ.
    EXPECT_EQ(le, concat({{0, 1, 0, 0}, kGuidBytes, locatorBytes(true)}));
    EXPECT_EQ(be, concat({{0, 0, 0, 0}, kGuidBytes, locatorBytes(false)}));
    ASSERT_EQ(le.size(), 4u + PRES_LOCATOR_PING_MESSAGE_SIZE);

    for (const Bytes *wire : {&le, &be}) {
        PRESLocatorPingMessage back;
        // The target is filled with 0x5A so that the unsent fields start out nonzero. Host name,
        // encapsulation count and disabled flag can then come out as null and zero below only if
        // deserializing resets them.
        memset(&back, 0x5A, sizeof(back));
        ASSERT_TRUE(deserialize(*wire, &back, 1));
        const PRESLocatorPingMessage expected = ping();
        EXPECT_EQ(memcmp(&back.guid, &expected.guid, sizeof(back.guid)), 0);
        EXPECT_EQ(back.locator.kind, 1);
        EXPECT_EQ(back.locator.port, 7411u);
        EXPECT_EQ(memcmp(back.locator.address, expected.locator.address, 16), 0);
        EXPECT_EQ(back.locator.hostname, nullptr);
        EXPECT_EQ(back.locator.encapsulationCount, 0u);
        EXPECT_EQ(back.locator.disabled, 0);
    }
}

/* Ids 0 to 3 and 6 to 11 in and out; 4, 5 and 12 neither, and the sizes
 * answer 1 for them. */
class LocatorPingEncapsulationTest : public LocatorPingMessageTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(LocatorPingEncapsulationTest, KnownIdsAreTakenAndOthersRefused)
{
    const uint16_t id = GetParam();
    const bool known = id <= 11 && id != 4 && id != 5;
    int32_t ok = 0;
    const Bytes written = serialize(ping(), 1, id, &ok);
    EXPECT_EQ(ok != 0, known);
    // The message is built by hand, so refused ids also get a complete payload and the id is the
    // one thing wrong with it. The lowest bit of the id picks the byte order: id 7 gives
    // little-endian locator words, id 6 big-endian ones.
    Bytes wire = concat({{(uint8_t)(id >> 8), (uint8_t)id, 0, 0}, kGuidBytes, locatorBytes((id & 1u) != 0)});
    if (known) {
        EXPECT_EQ(written, wire);
    }
    PRESLocatorPingMessage back;
    EXPECT_EQ(deserialize(wire, &back, 1) != 0, known);
    if (known) {
        EXPECT_EQ(back.locator.port, 7411u);
    }
    // 44 is the 4-byte header plus 40 bytes of message, and 20 is the header plus the 16 bytes of
    // the GUID.
    EXPECT_EQ(PRESLocatorPingMessage_getSerializedSampleMaxSize(1, id, 0), known ? 44u : 1u);
    EXPECT_EQ(PRESLocatorPingMessage_getSerializedKeyMaxSize(1, id, 0), known ? 20u : 1u);
}

// 0x8001 has the low byte of the accepted id 1, so a check that looked at the low byte alone would
// take it and fail this case.
INSTANTIATE_TEST_SUITE_P(Ids, LocatorPingEncapsulationTest,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x8001));

TEST_F(LocatorPingMessageTest, AMessageCutAnywhereIsRefused)
{
    // No header is included, and deserialize is called with header 0 to match. The whole message
    // is 40 bytes, so the cuts run from 0 to 39 bytes.
    const Bytes whole = concat({kGuidBytes, locatorBytes(true)});
    /* Every cut, including right after the GUID (no locator at all) and
     * with fewer than 4 locator bytes left: a ping that names no locator
     * is not taken in. */
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        PRESLocatorPingMessage back;
        EXPECT_FALSE(deserialize(Bytes(whole.begin(), whole.begin() + (long)cut), &back, 0)) << cut;
    }
    /* A header alone, or a short header. */
    PRESLocatorPingMessage back;
    EXPECT_FALSE(deserialize({0, 1, 0, 0}, &back, 1));
    EXPECT_FALSE(deserialize({0, 1}, &back, 1));
    /* Trailing bytes beyond the message are left unread. */
    Bytes longer = whole;
    longer.insert(longer.end(), {9, 9, 9});
    EXPECT_TRUE(deserialize(longer, &back, 0));
}

TEST_F(LocatorPingMessageTest, SerializeRefusesAStreamTooShortForTheMessage)
{
    const PRESLocatorPingMessage m = ping();
    // The sizes sit at the edges of the layout: nothing, a header one byte short, the header
    // alone, a GUID one byte short, header and GUID without a locator, and one byte less than the
    // full 44.
    for (size_t room : {0u, 3u, 4u, 19u, 20u, 43u}) {
        // The extra byte keeps the vector from being empty when room is 0, so data() points to
        // real storage. The stream is still told the smaller size.
        Bytes out(room + 1, 0);
        ORXCdrStream stream = streamOver(out.data(), room);
        EXPECT_FALSE(PRESLocatorPingMessage_serialize(&m, &stream, 1, ORX_CDR_ENCAPSULATION_ID_CDR_LE, 1)) << room;
    }
}

TEST_F(LocatorPingMessageTest, KeyHashIsTheGuidWhateverTheLocator)
{
    PRESTypePlugin *p = reader_.plugin();
    ASSERT_NE(reader_.endpoint(), nullptr);
    PRESLocatorPingMessage a = ping();
    PRESLocatorPingMessage b = ping();
    // The two pings now differ in port and address but share the GUID, so equal hashes show that
    // the locator takes no part in the key.
    b.locator.port = 9999;
    b.locator.address[15] = 2;
    MIGRtpsKeyHash ha{}, hb{}, fromWire{};
    ASSERT_TRUE(p->instanceToKeyHash(reader_.endpoint(), &ha, &a, 0));
    ASSERT_TRUE(p->instanceToKeyHash(reader_.endpoint(), &hb, &b, 0));
    EXPECT_EQ(ha.length, 16u);
    EXPECT_EQ(Bytes(ha.value, ha.value + 16), kGuidBytes);
    EXPECT_EQ(Bytes(hb.value, hb.value + 16), kGuidBytes);

    // The serialized path is fed b, whose locator was changed, and must arrive at the same 16
    // bytes as hashing the sample in memory.
    Bytes wire = serialize(b, 1, ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    ORXCdrStream stream = streamOver(wire.data(), wire.size());
    ASSERT_TRUE(p->serializedSampleToKeyHash(reader_.endpoint(), &stream, &fromWire, 1, nullptr));
    EXPECT_EQ(Bytes(fromWire.value, fromWire.value + 16), kGuidBytes);
    /* No stream: nothing to hash, success. */
    EXPECT_TRUE(p->serializedSampleToKeyHash(reader_.endpoint(), nullptr, &fromWire, 1, nullptr));
    /* A GUID cut short is refused. */
    Bytes cut = {0, 1, 0, 0, 0x0A, 0, 0};
    // Seven bytes are left here: the complete 4-byte header and three of the 16 GUID bytes.
    stream = streamOver(cut.data(), cut.size());
    EXPECT_FALSE(p->serializedSampleToKeyHash(reader_.endpoint(), &stream, &fromWire, 1, nullptr));
}

TEST_F(LocatorPingMessageTest, KeyOperationsCarryOnlyTheGuid)
{
    PRESTypePlugin *p = reader_.plugin();
    const PRESLocatorPingMessage m = ping();
    Bytes out(32, 0);
    ORXCdrStream stream = streamOver(out.data(), out.size());
    ASSERT_TRUE(p->serializeKey(nullptr, &m, &stream, 1, ORX_CDR_ENCAPSULATION_ID_CDR_BE, 1, nullptr));
    out.resize((size_t)(stream.cursor - stream.bufferStart));
    EXPECT_EQ(out, concat({{0, 0, 0, 0}, kGuidBytes}));

    PRESLocatorPingMessage holder;
    PRESLocatorPingMessage_initialize(&holder);
    void *holderPtr = &holder;
    int32_t drop = 0;
    // The key written above is read back from the same buffer, which was trimmed to 20 bytes, so a
    // stream one byte shorter ends inside the GUID.
    stream = streamOver(out.data(), out.size());
    ASSERT_TRUE(p->deserializeKey(nullptr, &holderPtr, &drop, &stream, 1, 1, nullptr));
    EXPECT_EQ(holder.guid.objectId, 0x1C1u);
    // The key bytes carry no locator, so the holder keeps the invalid kind its initializer gave
    // it. A valid kind here would mean that reading a key touches more than the key.
    EXPECT_EQ(holder.locator.kind, ORX_NETIO_LOCATOR_KIND_INVALID);
    stream = streamOver(out.data(), out.size() - 1);
    EXPECT_FALSE(p->deserializeKey(nullptr, &holderPtr, &drop, &stream, 1, 1, nullptr));

    PRESLocatorPingMessage copy;
    PRESLocatorPingMessage_initialize(&copy);
    // The destination comes before the source, and m has a valid UDPv4 locator that must not reach
    // the copy.
    ASSERT_TRUE(p->instanceToKey(nullptr, &copy, &m));
    EXPECT_EQ(memcmp(&copy.guid, &m.guid, sizeof(m.guid)), 0);
    EXPECT_EQ(copy.locator.kind, ORX_NETIO_LOCATOR_KIND_INVALID);
}

TEST_F(LocatorPingMessageTest, SizesFollowTheAlignment)
{
    struct Case {
        uint32_t alignment;
        uint32_t withHeader;
        uint32_t without;
        uint32_t keyWithHeader;
        uint32_t keyWithout;
    };
    // With a header, the start is padded to 2 bytes and the payload is then aligned from the end
    // of the header: alignment 1 gives 1 + 4 + 40 = 45. Without one, the start is padded to 4
    // bytes: alignment 1 gives 3 + 40 = 43. The key columns follow the same sums with 16 in place
    // of 40.
    const Case cases[] = {{0, 44, 40, 20, 16}, {1, 45, 43, 21, 19}, {2, 44, 42, 20, 18}, {3, 45, 41, 21, 17}};
    for (const Case &c : cases) {
        EXPECT_EQ(PRESLocatorPingMessage_getSerializedSampleMaxSize(1, 1, c.alignment), c.withHeader) << c.alignment;
        EXPECT_EQ(PRESLocatorPingMessage_getSerializedSampleMaxSize(0, 1, c.alignment), c.without) << c.alignment;
        EXPECT_EQ(PRESLocatorPingMessage_getSerializedKeyMaxSize(1, 1, c.alignment), c.keyWithHeader);
        EXPECT_EQ(PRESLocatorPingMessage_getSerializedKeyMaxSize(0, 1, c.alignment), c.keyWithout);
    }
    /* Near the top of the range the header padding saturates instead of
     * wrapping. */
    EXPECT_EQ(PRESLocatorPingMessage_getSerializedSampleMaxSize(1, 1, 0xFFFFFFFFu), 40u);
    // From 0xFFFFFFF0 there are just 0x0F steps left to the top of the 32-bit range, so a larger
    // answer would mean that the position had wrapped around.
    EXPECT_LE(PRESLocatorPingMessage_getSerializedSampleMaxSize(0, 1, 0xFFFFFFF0u), 0x0Fu);
    PRESTypePlugin *p = reader_.plugin();
    const PRESLocatorPingMessage m = ping();
    EXPECT_EQ(p->getSerializedSampleSize(nullptr, 1, 1, 0, &m), 44u);
    EXPECT_EQ(p->getSerializedSampleSize(nullptr, 1, 1, 0, nullptr), 0u);
    // The minimum equals the maximum because the message has a fixed length: nothing in it varies
    // with the sample's content.
    EXPECT_EQ(p->getSerializedSampleMinSize(nullptr, 1, 1, 0), 44u);
}

TEST_F(LocatorPingMessageTest, PluginRecordAndPools)
{
    PRESTypePlugin *p = reader_.plugin();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getKeyKind(), PRES_TYPEPLUGIN_USER_KEY);
    EXPECT_EQ(p->typePluginKind, PRES_TYPEPLUGIN_KIND_DEFAULT);
    EXPECT_STREQ(p->endpointTypeName, "PRESLocatorPingMessage");
    EXPECT_EQ(p->typeCode, nullptr);

    void *handle = nullptr;
    // The handle filled in here belongs to this loan and has to go back together with the sample
    // in returnSample.
    void *sample = p->getSample(reader_.endpoint(), &handle);
    ASSERT_NE(sample, nullptr);
    const auto *fresh = static_cast<PRESLocatorPingMessage *>(sample);
    EXPECT_EQ(fresh->locator.kind, ORX_NETIO_LOCATOR_KIND_INVALID);
    EXPECT_EQ(fresh->guid.hostId, 0u);
    const PRESLocatorPingMessage m = ping();
    ASSERT_TRUE(p->copySample(reader_.endpoint(), sample, &m));
    // The comparison covers the whole struct, so it also checks fields that a trip over the wire
    // would drop, such as the host name and the encapsulations.
    EXPECT_EQ(memcmp(sample, &m, sizeof(m)), 0);
    p->returnSample(reader_.endpoint(), sample, handle);

    /* A writer endpoint also gets its serialized-sample buffers. */
    pingtest::AttachedPingPlugin writer(PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
    ASSERT_NE(writer.endpoint(), nullptr);
    VRAKBuffer buffer = {0, nullptr};
    ASSERT_TRUE(writer.plugin()->getBuffer(writer.endpoint(), &buffer, ORX_CDR_ENCAPSULATION_ID_CDR_LE, &m));
    ASSERT_NE(buffer.pointer, nullptr);
    // The buffer may be longer than this message, so the check sets a lower bound: the 4-byte
    // header and the 40 bytes of payload must fit.
    EXPECT_GE(buffer.length, 44);
    writer.plugin()->returnBuffer(writer.endpoint(), &buffer);
}

/* An RTPS message from the participant of ping() carrying one DATA from
 * the locator ping writer to the locator ping reader. */
std::string rtpsWithPing(const Bytes &payload)
{
    Bytes m = {'R',
               'T',
               'P',
               'S',
               2,
               5,
               MIG_RTPS_VENDOR_OCTET_0(MIG_RTPS_VENDOR_OWN),
               MIG_RTPS_VENDOR_OCTET_1(MIG_RTPS_VENDOR_OWN)};
    // The RTPS header carries the 12-byte participant prefix alone, so the last four GUID bytes,
    // the object id, are left out.
    m.insert(m.end(), kGuidBytes.begin(), kGuidBytes.begin() + 12);
    // The 20 bytes are what precedes the payload inside the submessage: 2 of extra flags, 2 of
    // offset to the inline QoS, two 4-byte entity ids and an 8-byte sequence number. A 44-byte
    // payload therefore gives a length of 64.
    const uint16_t length = (uint16_t)(20 + payload.size());
    // The flags 0x05 mean little-endian with data present, and they govern the submessage's own
    // fields. A big-endian ping can be carried unchanged, since its encapsulation header states
    // the payload's order. The entity ids, reader first and then writer, are big-endian
    // regardless.
    const Bytes header = {0x15,
                          0x05,
                          (uint8_t)length,
                          (uint8_t)(length >> 8),
                          0,
                          0,
                          16,
                          0,
                          0x00,
                          0x02,
                          0x01,
                          0x87,
                          0x00,
                          0x02,
                          0x01,
                          0x82,
                          0,
                          0,
                          0,
                          0,
                          1,
                          0,
                          0,
                          0};
    m.insert(m.end(), header.begin(), header.end());
    m.insert(m.end(), payload.begin(), payload.end());
    return std::string(m.begin(), m.end());
}

// The digits are lower case to match tshark's output, which the caller searches as plain text.
std::string hex(const Bytes &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST_F(LocatorPingMessageTest, TsharkShowsTheFortyPayloadBytes)
{
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed";
    const Bytes le = serialize(ping(), 1, ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    // Both messages hold the same ping, so each decoded line below is expected exactly twice, once
    // per byte order. A byte order read wrongly would change the port or the locator kind and
    // lower the count.
    const Bytes be = serialize(ping(), 1, ORX_CDR_ENCAPSULATION_ID_CDR_BE);
    const std::string out = pcaptest::dissectRtps({rtpsWithPing(le), rtpsWithPing(be)}, 7410);
    EXPECT_EQ(out.find("Malformed"), std::string::npos) << out;
    EXPECT_GE(pcaptest::countOf(out, "DATA"), 2u) << out;
    /* tshark knows the locator ping entities and reads the GUID and the
     * locator out of both byte orders. */
    EXPECT_EQ(pcaptest::countOf(out, "Locator Ping Message (LOCATOR_KIND_UDPV4, 127.0.0.1:7411)"), 2u) << out;
    // The first GUID word is taken from the bytes and becomes 0a000001. The other three are
    // spelled out as tshark prints them, in groups of eight digits.
    EXPECT_EQ(
        pcaptest::countOf(out, "Source Participant GUID: " + hex(Bytes(kGuidBytes.begin(), kGuidBytes.begin() + 4)) +
                                   " 0000002a 00000003 000001c1"),
        2u)
        << out;
}

} // namespace
