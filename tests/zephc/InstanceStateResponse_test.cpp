/* The instance-state response's CDR form and type plug-in: the bytes of a
 * response in both byte orders, sizes, a round trip through the plug-in's
 * samples, and every lying count, flag and cut refused without taking
 * memory for it and leaving the sample empty. */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "support/AttachedTypePlugin.h"
#include "support/StreamOverBuffer.h"
#include "xcdr/stream/Stream.h"
#include "zephc/InstanceStateResponse.h"

namespace {

using Bytes = std::vector<char>;
using Response = ZEPH_WriterHistory_InstanceStateDataResponse;
using Seq = ZEPH_WriterHistory_InstanceUpdateDataSeq;

// Pairs newInstanceStateResponse with its own delete function, which a plain delete would bypass.
// Since the pointer owns the response, it is also released when a failed ASSERT leaves a test
// early.
struct ResponseDeleter {
    void operator()(Response *r) const { zephc::deleteInstanceStateResponse(r); }
};
using ResponsePtr = std::unique_ptr<Response, ResponseDeleter>;

ResponsePtr fresh()
{
    ResponsePtr r(zephc::newInstanceStateResponse());
    EXPECT_NE(r, nullptr);
    return r;
}

// Appends one update: the old length n is the index of the new element, so the list must grow to n
// + 1 before the element is fetched. The response's lists have to exist already.
void add(Seq *list, int32_t snLow, bool withKey, uint8_t keyByte)
{
    const int32_t n = ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(list);
    ASSERT_TRUE(ZEPH_WriterHistory_InstanceUpdateDataSeq_ensure_length(list, n + 1, n + 1));
    ZEPH_WriterHistory_KeyHashValue key;
    memset(key.value, keyByte, sizeof(key.value));
    // The members run key, time, then sequence number, while the wire has the sequence number
    // before the time. The key lies on this stack frame, so the copy below must duplicate it:
    // serialize reads it long after this function has returned.
    ZEPH_WriterHistory_InstanceUpdateData u = {withKey ? &key : nullptr, 0x11223344, 0x55667788u, 0, (uint32_t)snLow};
    ASSERT_TRUE(ZEPH_WriterHistory_InstanceUpdateData_copy(
        ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(list, n), &u));
}

/* One alive instance with a key hash, two disposed ones (the second
 * without), no unregistered one; writer 01..10, reader 21..30, group 0x309. */
ResponsePtr sampleResponse()
{
    ResponsePtr r = fresh();
    add(r->aliveInstances, 5, true, 0xA1);
    add(r->disposedInstances, 6, true, 0xD1);
    add(r->disposedInstances, 7, false, 0);
    uint8_t writer[16], reader[16];
    for (int i = 0; i < 16; ++i) writer[i] = (uint8_t)(1 + i), reader[i] = (uint8_t)(0x21 + i);
    // The two members together hold 16 raw octets, not two numbers. The big-endian test expects
    // them back as 01 to 10 in this order, whatever the byte order of the host.
    memcpy(&r->driverValue1, writer, 8);
    memcpy(&r->driverValue2, writer + 8, 8);
    memcpy(r->driverValue128, reader, 16);
    r->driverValue32 = 0x309;
    r->fullResponse = 1;
    return r;
}

// The spare 16 bytes let a wrong size show up in the cursor check instead of as a refused write;
// the result is then cut to the computed size.
Bytes serialize(const Response &r, uint16_t id)
{
    const uint32_t size = zephc::instanceStateResponseSerializedSize(r, 1, 0);
    Bytes out(size + 16, '\x55');
    ORXCdrStream stream = typeplugintest::streamOverBuffer(out.data(), (uint32_t)out.size());
    EXPECT_EQ(zephc::serializeInstanceStateResponse(r, &stream, 1, id, 1), 1);
    EXPECT_EQ((uint32_t)(stream.cursor - out.data()), size) << "the size is the bytes written";
    out.resize(size);
    return out;
}

bool deserialize(Bytes bytes, Response *r)
{
    ORXCdrStream stream = typeplugintest::streamOverBuffer(bytes.data(), (uint32_t)bytes.size());
    return zephc::deserializeInstanceStateResponse(r, &stream, 1, 1) == 1;
}

int32_t lengthOf(Seq *s) { return ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(s); }

// Checks the plain members as well as the lists, because input can be refused at its very last
// octet, when everything before it was well formed.
void expectEmpty(const Response &r)
{
    EXPECT_EQ(lengthOf(r.aliveInstances), 0);
    EXPECT_EQ(lengthOf(r.disposedInstances), 0);
    EXPECT_EQ(lengthOf(r.unregisteredInstances), 0);
    EXPECT_EQ(r.driverValue1, 0);
    EXPECT_EQ(r.driverValue2, 0);
    EXPECT_EQ(r.driverValue32, 0);
    EXPECT_EQ(r.fullResponse, 0);
    const uint8_t zeros[16] = {};
    EXPECT_EQ(memcmp(r.driverValue128, zeros, 16), 0);
}

// Builds the expected bytes by hand instead of reading them back, so an error made alike in
// writing and reading cannot hide.
TEST(InstanceStateResponseCodec, theBigEndianBytesAreTheDocumentedLayout)
{
    ResponsePtr r = sampleResponse();
    const Bytes bytes = serialize(*r, ORX_CDR_ENCAPSULATION_ID_CDR_BE);
    Bytes expected = {0, 0, 0, 0};
    auto octets = [&](std::initializer_list<int> v) {
        for (int b : v) expected.push_back((char)b);
    };
    auto word = [&](uint32_t w) {
        octets({(int)(w >> 24), (int)(w >> 16 & 0xFF), (int)(w >> 8 & 0xFF), (int)(w & 0xFF)});
    };
    // An update with a key takes 1 + 16 octets, 3 of padding and four words, 36 bytes in all; one
    // without takes 1 + 3 + 16 = 20. The first of the four words is the high half of the sequence
    // number, 0 here.
    auto update = [&](bool key, int keyByte, uint32_t sn) {
        octets({key ? 1 : 0});
        if (key)
            for (int i = 0; i < 16; ++i) octets({keyByte});
        while ((expected.size() - 4) % 4 != 0) octets({0});
        word(0), word(sn), word(0x11223344u), word(0x55667788u);
    };
    // A list is a presence octet, padding to 4, a count and its updates. The alive list thus fills
    // body offsets 0 to 43, and the disposed one, with 36 + 20 bytes of updates, 44 to 107.
    octets({1, 0, 0, 0}), word(1), update(true, 0xA1, 5);                      // alive
    octets({1, 0, 0, 0}), word(2), update(true, 0xD1, 6), update(false, 0, 7); // disposed
    octets({0});                                                               // unregistered: absent
    for (int i = 0; i < 16; ++i) octets({1 + i});
    for (int i = 0; i < 16; ++i) octets({0x21 + i});
    // The lone octet of the absent list and the two 16-octet values end at body offset 141, so
    // three zeros bring the word to 144. The body is 149 bytes long, 153 with the header.
    octets({0, 0, 0}), word(0x309), octets({1});
    EXPECT_EQ(bytes, expected);
}

TEST(InstanceStateResponseCodec, bothByteOrdersReadBackAsTheSameResponse)
{
    ResponsePtr r = sampleResponse();
    for (uint16_t id : {ORX_CDR_ENCAPSULATION_ID_CDR_BE, ORX_CDR_ENCAPSULATION_ID_CDR_LE}) {
        SCOPED_TRACE(id);
        const Bytes bytes = serialize(*r, id);
        ResponsePtr back = fresh();
        ASSERT_TRUE(deserialize(bytes, back.get()));
        ASSERT_EQ(lengthOf(back->aliveInstances), 1);
        ASSERT_EQ(lengthOf(back->disposedInstances), 2);
        EXPECT_EQ(lengthOf(back->unregisteredInstances), 0);
        const auto *d0 = ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(back->disposedInstances, 0);
        const auto *d1 = ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(back->disposedInstances, 1);
        ASSERT_NE(d0->keyHash, nullptr);
        EXPECT_EQ(d0->keyHash->value[15], 0xD1);
        EXPECT_EQ(d0->snLow, 6u);
        EXPECT_EQ(d0->snHigh, 0);
        EXPECT_EQ(d0->timeSeconds, 0x11223344);
        EXPECT_EQ(d0->timeFraction, 0x55667788u);
        EXPECT_EQ(d1->keyHash, nullptr) << "an absent key hash stays absent";
        EXPECT_EQ(back->driverValue1, r->driverValue1);
        EXPECT_EQ(back->driverValue2, r->driverValue2);
        EXPECT_EQ(memcmp(back->driverValue128, r->driverValue128, 16), 0);
        EXPECT_EQ(back->driverValue32, 0x309);
        EXPECT_EQ(back->fullResponse, 1);
        // Also covers what is not compared one by one above, such as the contents of the alive
        // update.
        EXPECT_EQ(serialize(*back, id), bytes) << "what was read writes back alike";
    }
}

/* Every refused input leaves the sample empty, even one that held a
 * response before. */
TEST(InstanceStateResponseCodec, lyingCountsFlagsAndCutsAreRefused)
{
    ResponsePtr r = sampleResponse();
    const Bytes good = serialize(*r, ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    struct Case {
        const char *what;
        size_t at;
        std::vector<char> bytes;
    };
    // Offsets count from the start of the buffer: 1 is the low byte of the encapsulation id, 4 the
    // alive list's presence octet, 8 its count and 12 the key presence octet of its first update.
    // The first case makes the count 0x7FFFFFFF with 141 bytes left after it. Presence octets may
    // be 0 or 1 and nothing else.
    const Case cases[] = {
        {"alive count far beyond the bytes", 8, {'\xFF', '\xFF', '\xFF', '\x7F'}},
        {"alive count of one more than fit", 8, {'\x20', 0, 0, 0}},
        {"presence octet of 2", 4, {2}},
        {"key hash presence octet of 7", 12, {7}},
        {"encapsulation id of XCDR2", 1, {0x07}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        memcpy(bad.data() + c.at, c.bytes.data(), c.bytes.size());
        ResponsePtr back = sampleResponse();
        EXPECT_FALSE(deserialize(bad, back.get()));
        expectEmpty(*back);
    }
    // The longest cut lacks only the final octet, so all three lists have been read by then and
    // must still be emptied again.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        ResponsePtr back = sampleResponse();
        EXPECT_FALSE(deserialize(Bytes(good.begin(), good.begin() + (long)cut), back.get())) << "cut at " << cut;
        expectEmpty(*back);
    }
    Bytes badFlag = good;
    // The last octet of the sample is fullResponse, which like the presence octets must be 0 or 1.
    badFlag.back() = 2;
    ResponsePtr back = fresh();
    EXPECT_FALSE(deserialize(badFlag, back.get())) << "complete_snapshot of 2";
}

TEST(InstanceStateResponseCodec, aResponseWithoutListsWritesThemAbsentAndReadsBackEmpty)
{
    // Zeroing leaves the three list pointers null, which the writer must treat as absent lists.
    // There is nothing to free, so no ResponsePtr is needed.
    Response none;
    memset(&none, 0, sizeof(none));
    none.driverValue32 = 9;
    const Bytes bytes = serialize(none, ORX_CDR_ENCAPSULATION_ID_CDR_BE);
    // Header 4, three absent lists of one octet, 32 octets of identities, one of padding from body
    // offset 35 to 36, the word and the final flag: 45 bytes.
    EXPECT_EQ(bytes.size(), 4u + 3 + 32 + 1 + 4 + 1);
    // The target holds a response beforehand, so the zero lengths show that an absent list empties
    // the one already there.
    ResponsePtr back = sampleResponse();
    ASSERT_TRUE(deserialize(bytes, back.get()));
    EXPECT_EQ(lengthOf(back->aliveInstances), 0);
    EXPECT_EQ(lengthOf(back->disposedInstances), 0);
    EXPECT_EQ(back->driverValue32, 9);
    /* A list that must hold elements and does not exist refuses the input. */
    const Bytes full = serialize(*sampleResponse(), ORX_CDR_ENCAPSULATION_ID_CDR_BE);
    // Its list pointers are null, so the alive update in the input has nowhere to go; the reader
    // must refuse instead of writing through them.
    Response bare;
    memset(&bare, 0, sizeof(bare));
    EXPECT_FALSE(deserialize(full, &bare));
}

TEST(InstanceStateResponseTypePlugin, samplesOfThePluginCopySerializeAndReadBack)
{
    typeplugintest::AttachedTypePlugin writer(zephc::newInstanceStateResponseTypePlugin,
                                              zephc::deleteInstanceStateResponseTypePlugin,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
    ASSERT_NE(writer.endpoint(), nullptr);
    PRESTypePlugin *p = writer.plugin();
    EXPECT_STREQ(p->endpointTypeName, "DDS::InstanceStateDataResponse");
    EXPECT_EQ(p->getKeyKind(), PRES_TYPEPLUGIN_NO_KEY);
    EXPECT_EQ(p->getSerializedSampleMaxSize(writer.endpoint(), 1, 0, 0),
              zephc::INSTANCE_STATE_RESPONSE_MAX_SERIALIZED_SIZE);
    ResponsePtr sample = fresh();
    ResponsePtr r = sampleResponse();
    // The target already has its own empty lists. Comparing the bytes of the copy with those of
    // the original further down covers the elements too, including the disposed one without a key
    // hash.
    ASSERT_TRUE(p->copySample(writer.endpoint(), sample.get(), r.get()));
    const uint32_t size = p->getSerializedSampleSize(writer.endpoint(), 1, 0, 0, sample.get());
    Bytes bytes(size);
    ORXCdrStream stream = typeplugintest::streamOverBuffer(bytes.data(), size);
    ASSERT_TRUE(p->serialize(writer.endpoint(), sample.get(), &stream, 1, ORX_CDR_ENCAPSULATION_ID_CDR_LE, 1, nullptr));
    EXPECT_EQ(bytes, serialize(*r, ORX_CDR_ENCAPSULATION_ID_CDR_LE));

    typeplugintest::AttachedTypePlugin reader(zephc::newInstanceStateResponseTypePlugin,
                                              zephc::deleteInstanceStateResponseTypePlugin);
    ASSERT_NE(reader.endpoint(), nullptr);
    void *handle = nullptr;
    void *received = reader.plugin()->getSample(reader.endpoint(), &handle);
    ASSERT_NE(received, nullptr);
    stream = typeplugintest::streamOverBuffer(bytes.data(), size);
    int32_t drop = 0;
    // Reads into the sample the reader's endpoint handed out, whose address is passed, so the
    // pointer is read again afterwards.
    ASSERT_TRUE(reader.plugin()->deserialize(reader.endpoint(), &received, &drop, &stream, 1, 1, nullptr));
    EXPECT_EQ(lengthOf(static_cast<Response *>(received)->disposedInstances), 2);
    // The sample is returned with the handle from getSample while the reader that supplied it
    // still exists.
    reader.plugin()->returnSample(reader.endpoint(), received, handle);
}

} // namespace
