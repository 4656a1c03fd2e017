// The liveliness message: its byte form in both byte orders, the key hash,
// refused encapsulations and data lengths, the endpoint's data pool and
// property, the maximum sizes, and tshark's reading of the message as the
// RTPS participant-message data.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "cdr/stream/Stream.h"
#include "mig/rtps/Rtps.h"
#include "pres/participant/InterParticipantData.h"
#include "pres/participant/InterParticipantTestSupport.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"
#include "transport/common/VendorId.h"
#include "xcdr/stream/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* The automatic message of the participant 258, 772, 1286. */
const Bytes kAutomaticLe = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x03, 0x04,
                            0x00, 0x00, 0x05, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};

// The three numbers are 0x0102, 0x0304 and 0x0506, which makes their octets easy to spot in the
// expected bytes. m{} leaves the data empty.
PRESInterParticipantData message(uint32_t kind)
{
    PRESInterParticipantData m{};
    m.key = {258, 772, 1286, kind};
    return m;
}

// The stream borrows the buffer, so the buffer must outlive it and must not be resized while the
// stream is in use. Clearing the whole structure first gives the fields that the initialisation
// may not touch a known value.
ORXCdrStream streamOver(void *buffer, size_t size)
{
    ORXCdrStream stream;
    memset(&stream, 0, sizeof(stream));
    ORXXCdrStream_initWithBuffer(&stream, static_cast<char *>(buffer), (uint32_t)size);
    return stream;
}

// Returns just the octets up to the stream's cursor. The buffer is filled with 0xEE beforehand, so
// a position that was skipped and not written would show up in a comparison.
Bytes serialize(const PRESInterParticipantData &m, uint16_t id, size_t room = 64, int32_t *ok = nullptr)
{
    Bytes out(room, 0xEE);
    ORXCdrStream stream = streamOver(out.data(), out.size());
    const int32_t result = PRESInterParticipantData_serialize(&m, &stream, 1, id, 1);
    if (ok != nullptr) *ok = result;
    out.resize((size_t)(stream.cursor - stream.bufferStart));
    return out;
}

class InterParticipantDataTest : public logtest::LogFixture {
protected:
    livelinesstest::AttachedPlugin plugin_;
};

TEST_F(InterParticipantDataTest, BothByteOrdersGiveTheDocumentedBytesAndReadBack)
{
    ASSERT_EQ(serialize(message(1), ORX_CDR_ENCAPSULATION_ID_CDR_LE), kAutomaticLe);
    Bytes bigEndian = kAutomaticLe;
    // Octet 1 is the low part of the encapsulation id. Nothing else differs, because the key has
    // the same octets in both orders and a length of 0 reads the same either way.
    bigEndian[1] = 0x00;
    ASSERT_EQ(serialize(message(1), ORX_CDR_ENCAPSULATION_ID_CDR_BE), bigEndian);

    /* With data, the length follows the stream's byte order; the key does not. */
    uint8_t octets[3] = {7, 8, 9};
    PRESInterParticipantData withData = message(2);
    // The order is maximum, length, buffer, so 3 octets in a buffer with room for 3.
    withData.data = {3, 3, octets};
    const Bytes le = serialize(withData, ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    const Bytes be = serialize(withData, ORX_CDR_ENCAPSULATION_ID_CDR_BE);
    // 4 octets of encapsulation header, 16 of key, 4 of length and 3 of data make 27; no padding
    // is added at the end.
    ASSERT_EQ(le.size(), 27u);
    EXPECT_EQ(Bytes(le.begin() + 20, le.begin() + 24), (Bytes{3, 0, 0, 0}));
    EXPECT_EQ(Bytes(be.begin() + 20, be.begin() + 24), (Bytes{0, 0, 0, 3}));
    EXPECT_EQ(Bytes(le.begin() + 4, le.begin() + 20), Bytes(be.begin() + 4, be.begin() + 20));

    for (const Bytes *wire : {&le, &be}) {
        uint8_t room[8] = {};
        PRESInterParticipantData back{};
        // The reader supplies the memory: room for 8 octets, none used yet. Deserialization must
        // set the length to 3 and fill this buffer, which is compared below.
        back.data = {sizeof(room), 0, room};
        // The stream takes a writable buffer, so each input is read from a copy.
        Bytes copy = *wire;
        ORXCdrStream stream = streamOver(copy.data(), copy.size());
        ASSERT_EQ(PRESInterParticipantData_deserialize(&back, nullptr, &stream, 1, 1), 1);
        EXPECT_EQ(back.key.hostId, 258u);
        EXPECT_EQ(back.key.appId, 772u);
        EXPECT_EQ(back.key.instanceId, 1286u);
        EXPECT_EQ(back.key.kind, 2u);
        ASSERT_EQ(back.data.length, 3u);
        EXPECT_EQ(memcmp(room, octets, 3), 0);
    }
}

TEST_F(InterParticipantDataTest, KeyHashIsTheSixteenKeyBytes)
{
    // These are octets 4 to 19 of the automatic message: the key in big-endian order, whatever the
    // byte order of the stream.
    const Bytes expected = {0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x03, 0x04,
                            0x00, 0x00, 0x05, 0x06, 0x00, 0x00, 0x00, 0x01};
    PRESInterParticipantData m = message(1);
    MIGRtpsKeyHash hash{};
    // The endpoint data may be null here, since the key is taken straight from the sample.
    ASSERT_EQ(plugin_.plugin()->instanceToKeyHash(nullptr, &hash, &m, 0), 1);
    EXPECT_EQ(hash.length, 16u);
    EXPECT_EQ(Bytes(hash.value, hash.value + 16), expected);

    /* From the serialized sample, through the endpoint's scratch sample. */
    livelinesstest::AttachedEndpoint endpoint(plugin_.plugin(), plugin_.participantData(), "");
    ASSERT_NE(endpoint.data(), nullptr) << logtest::allLogged();
    Bytes wire = kAutomaticLe;
    ORXCdrStream stream = streamOver(wire.data(), wire.size());
    MIGRtpsKeyHash fromWire{};
    ASSERT_EQ(plugin_.plugin()->serializedSampleToKeyHash(endpoint.data(), &stream, &fromWire, 1, nullptr), 1);
    EXPECT_EQ(Bytes(fromWire.value, fromWire.value + 16), expected);
}

TEST_F(InterParticipantDataTest, RefusedInputLeavesNoDataBehind)
{
    struct Case {
        const char *what;
        Bytes wire;
    };
    Bytes id4 = kAutomaticLe;
    id4[1] = 0x04;
    Bytes id12 = kAutomaticLe;
    id12[1] = 0x0C;
    Bytes longLength = kAutomaticLe;
    longLength[20] = 0x01; /* one octet announced, none there */
    Bytes huge = kAutomaticLe;
    huge[23] = 0xFF; /* length 0xFF000000 */
    const Case cases[] = {
        {"encapsulation 4", id4},
        {"encapsulation 12", id12},
        {"short key", Bytes(kAutomaticLe.begin(), kAutomaticLe.begin() + 15)},
        {"no length", Bytes(kAutomaticLe.begin(), kAutomaticLe.begin() + 22)},
        {"length beyond the stream", longLength},
        {"huge length", huge},
        {"empty", Bytes()},
    };
    // The truncated inputs end inside a field: 15 octets stop within the third word of the key,
    // and 22 leave two of the four length octets. For the single announced octet the sample has
    // ample room, so the end of the stream must be what refuses it.
    for (const Case &c : cases) {
        uint8_t room[64] = {};
        PRESInterParticipantData back{};
        back.data = {sizeof(room), 0, room};
        Bytes copy = c.wire;
        ORXCdrStream stream = streamOver(copy.data(), copy.size());
        EXPECT_EQ(PRESInterParticipantData_deserialize(&back, nullptr, &stream, 1, 1), 0) << c.what;
        // Whatever point the reading reached, the sample must not claim octets that were not read.
        EXPECT_EQ(back.data.length, 0u) << c.what;
    }
    /* A sample with more data than its maximum is refused on the way out. */
    uint8_t octets[4] = {};
    PRESInterParticipantData overfull = message(1);
    overfull.data = {2, 4, octets};
    // Starts at 1, so the 0 checked below has to come from the serialization.
    int32_t ok = 1;
    (void)serialize(overfull, ORX_CDR_ENCAPSULATION_ID_CDR_LE, 64, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(logtest::logged("sequence length (4) exceeds maximum (2)")) << logtest::allLogged();
    /* Too little room anywhere fails. */
    for (size_t room = 0; room < kAutomaticLe.size(); ++room) {
        (void)serialize(message(1), ORX_CDR_ENCAPSULATION_ID_CDR_LE, room, &ok);
        // The complete message takes 24 octets, so room for 0 to 23 must fail, wherever in the
        // header, key or length the space runs out.
        EXPECT_EQ(ok, 0) << room;
    }
}

TEST_F(InterParticipantDataTest, DataLengthFollowsTheEndpointProperty)
{
    /* 8 data octets: refused without a pool or with 7, kept with 8. */
    Bytes wire = kAutomaticLe;
    // Octet 20 is the lowest of the little-endian length. The loop then appends 'A' to 'H', 8
    // octets, for a message of 32.
    wire[20] = 8;
    for (char c = 'A'; c < 'I'; ++c) wire.push_back((uint8_t)c);
    struct Case {
        const char *property;
        int32_t accepted;
        int32_t dataMaxLength;
    };
    // The property accepts C notation: "0x10" is 16 and "010" is octal, hence 8, which is just
    // enough. An empty value gives a maximum of 0 and so no room for data.
    const Case cases[] = {{"", 0, 0}, {"7", 0, 7}, {"8", 1, 8}, {"0x10", 1, 16}, {"010", 1, 8}};
    PRESTypePlugin *p = plugin_.plugin();
    for (const Case &c : cases) {
        livelinesstest::AttachedEndpoint endpoint(p, plugin_.participantData(), c.property);
        ASSERT_NE(endpoint.data(), nullptr) << c.property << logtest::allLogged();
        EXPECT_EQ(endpoint.pool()->dataMaxLength, c.dataMaxLength) << c.property;
        void *handle = nullptr;
        void *sample = p->getSample(endpoint.data(), &handle);
        ASSERT_NE(sample, nullptr);
        Bytes copy = wire;
        ORXCdrStream stream = streamOver(copy.data(), copy.size());
        int32_t drop = 0;
        EXPECT_EQ(p->deserialize(endpoint.data(), &sample, &drop, &stream, 1, 1, nullptr), c.accepted) << c.property;
        // Taken after the call, because deserialize receives the address of the sample pointer.
        auto *m = static_cast<PRESInterParticipantData *>(sample);
        if (c.accepted) {
            ASSERT_EQ(m->data.length, 8u);
            EXPECT_EQ(memcmp(m->data.buffer, "ABCDEFGH", 8), 0);
        }
        p->returnSample(endpoint.data(), sample, handle);
        // The sample structure can still be read after its return; what it gave up is the data
        // buffer. This holds for the refused cases as well, so a failed deserialization does not
        // keep a buffer.
        EXPECT_EQ(m->data.buffer, nullptr) << "the octets went back to the pool";
    }
    /* A message without data gives its pool buffer back at once. */
    livelinesstest::AttachedEndpoint endpoint(p, plugin_.participantData(), "8");
    void *handle = nullptr;
    void *sample = p->getSample(endpoint.data(), &handle);
    Bytes empty = kAutomaticLe;
    ORXCdrStream stream = streamOver(empty.data(), empty.size());
    int32_t drop = 0;
    ASSERT_EQ(p->deserialize(endpoint.data(), &sample, &drop, &stream, 1, 1, nullptr), 1);
    // Null even before the sample is returned, so a stream of messages without data does not tie
    // up the pool.
    EXPECT_EQ(static_cast<PRESInterParticipantData *>(sample)->data.buffer, nullptr);
    p->returnSample(endpoint.data(), sample, handle);
}

TEST_F(InterParticipantDataTest, MalformedDataMaxLengthFailsTheEndpoint)
{
    for (const char *value : {"abc", "8x", "-"}) {
        // The log is emptied for each value, so the message found below cannot be left over from
        // the one before.
        logtest::clearCaptured();
        livelinesstest::AttachedEndpoint endpoint(plugin_.plugin(), plugin_.participantData(), value);
        EXPECT_EQ(endpoint.data(), nullptr) << value;
        EXPECT_TRUE(logtest::logged("!parse 'interParticipantDataMaximumLength': failed numeric conversion from '" +
                                    std::string(value) + "'"))
            << logtest::allLogged();
    }
    /* A writer endpoint also gets its serialization buffers. */
    livelinesstest::AttachedEndpoint writer(plugin_.plugin(), plugin_.participantData(), "4",
                                            PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
    EXPECT_NE(writer.data(), nullptr) << logtest::allLogged();
}

TEST_F(InterParticipantDataTest, MaximumSizes)
{
    struct Case {
        int32_t dataMaxLength;
        int32_t header;
        uint32_t alignment;
        uint32_t sample;
        uint32_t key;
    };
    const Case cases[] = {
        {0, 1, 0, 24, 20}, {0, 0, 0, 20, 16},           {8, 1, 1, 33, 21}, {8, 0, 1, 31, 19},
        {5, 0, 3, 26, 17}, {0, 1, 0xFFFFFFFFu, 20, 16}, /* the header padding saturates at 0xFFFFFFFF - a = 0 */
    };
    // With a header, 8 octets of data and a start at 1: 1 of padding, 4 of header, 16 of key, 4 of
    // length and 8 of data give 33. Without the header the key itself needs 3 of padding: 3 + 16 +
    // 4 + 8 = 31. Starting at 3 with 5 octets, 1 + 16 + 4 + 5 = 26.
    for (const Case &c : cases) {
        EXPECT_EQ(PRESInterParticipantData_getSerializedSampleMaxSize(c.dataMaxLength, c.header, c.alignment), c.sample)
            << c.dataMaxLength << "/" << c.header << "/" << c.alignment;
        EXPECT_EQ(PRESInterParticipantData_getSerializedKeyMaxSize(c.header, c.alignment), c.key)
            << c.header << "/" << c.alignment;
    }
    // From offset 2, two octets of padding come before the 16 of the key.
    EXPECT_EQ(PRESInterParticipantKey_getMaxSizeSerialized(2), 18u);
    // From offset 1, 3 octets of padding, 4 of length and 10 of data make 17.
    EXPECT_EQ(PRESSequenceOctet_getMaxSizeSerialized(1, 10), 17u);
    EXPECT_EQ(plugin_.plugin()->getKeyKind(), PRES_TYPEPLUGIN_USER_KEY);
    EXPECT_EQ(plugin_.plugin()->typePluginKind, PRES_TYPEPLUGIN_KIND_DEFAULT);
    EXPECT_STREQ(plugin_.plugin()->endpointTypeName, "PRESInterParticipant");
}

/* An RTPS message from 258/772/1286 carrying one DATA on the builtin
 * participant-message writer. */
std::string rtpsWithLiveliness(const Bytes &payload)
{
    Bytes m = {'R',
               'T',
               'P',
               'S',
               2,
               5,
               MIG_RTPS_VENDOR_OCTET_0(MIG_RTPS_VENDOR_OWN),
               MIG_RTPS_VENDOR_OCTET_1(MIG_RTPS_VENDOR_OWN),
               0,
               0,
               1,
               2,
               0,
               0,
               3,
               4,
               0,
               0,
               5,
               6};
    // The submessage length leaves out its own first 4 octets. The header below has 24, so 20 of
    // them count, plus the payload: 44 for the automatic message of 24, written low octet first.
    const uint16_t length = (uint16_t)(20 + payload.size());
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
                          0x00,
                          0xC7,
                          0x00,
                          0x02,
                          0x00,
                          0xC2,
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

TEST_F(InterParticipantDataTest, TsharkReadsTheParticipantMessageData)
{
    // The reading depends on an external program, so its absence skips the test and does not fail
    // it.
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed";
    Bytes bigEndian = kAutomaticLe;
    // Changing the id alone is enough for a message without data, since a zero length has no byte
    // order to get wrong.
    bigEndian[1] = 0x00;
    Bytes manual = serialize(message(2), ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    /* A big-endian message with data: its length in that byte order. */
    uint8_t octets[4] = {7, 8, 9, 10};
    PRESInterParticipantData withData = message(2);
    withData.data = {4, 4, octets};
    const Bytes manualBe = serialize(withData, ORX_CDR_ENCAPSULATION_ID_CDR_BE);
    // Two automatic and two manual messages, one of each pair in either byte order. That is where
    // the lower bounds of 4, 2 and 2 below come from; they are bounds because the text may name a
    // kind more than once.
    const std::string out = pcaptest::dissectRtps({rtpsWithLiveliness(kAutomaticLe), rtpsWithLiveliness(bigEndian),
                                                   rtpsWithLiveliness(manual), rtpsWithLiveliness(manualBe)},
                                                  7410);
    EXPECT_EQ(out.find("Malformed"), std::string::npos) << out;
    EXPECT_GE(pcaptest::countOf(out, "ParticipantMessageData"), 4u) << out;
    EXPECT_GE(pcaptest::countOf(out, "AUTOMATIC"), 2u) << out;
    EXPECT_GE(pcaptest::countOf(out, "MANUAL"), 2u) << out;
    // The four data octets 7, 8, 9, 10 as hexadecimal text. They come from the big-endian message,
    // so its length must have been read in that order too.
    EXPECT_NE(out.find("0708090a"), std::string::npos) << out;
    // The first key word, 258, in hexadecimal.
    EXPECT_NE(out.find("00000102"), std::string::npos) << out;
}

} // namespace
