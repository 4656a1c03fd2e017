/* The hand-written plug-ins of the examples' types: what they write reads
 * back, in either byte order, and a received sample whose lengths do not
 * fit is refused; Message's bytes are those of the engine-declared one. */
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExampleMessage.h"
#include "ExampleTypes.h"
#include "mig/rtps/Rtps.h"
#include "xcdr/stream/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the plug-in's writer over a buffer of its own maximum size and trims the result; an empty
// vector means the writer refused. The endpoint data can be null because these plug-ins ignore
// that argument.
Bytes serialized(const PRESTypePlugin &plugin, const void *sample, uint16_t encapsulationId = 1, bool key = false)
{
    Bytes buffer(plugin.getSerializedSampleMaxSize(nullptr, 1, encapsulationId, 0));
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, reinterpret_cast<char *>(buffer.data()), (uint32_t)buffer.size());
    const auto write = key ? plugin.serializeKey : plugin.serialize;
    if (!write(nullptr, sample, &stream, 1, encapsulationId, 1, nullptr)) return {};
    // The cursor moves past the body only when the write succeeds, so this difference is the whole
    // length, header included: 4 + 12 + 1 = 17 bytes for a Message with empty text.
    buffer.resize((size_t)(stream.cursor - stream.bufferStart));
    return buffer;
}

// Takes the bytes by value, since the stream wants a mutable buffer and callers go on using
// theirs.
template <typename T>
bool deserialized(const PRESTypePlugin &plugin, Bytes bytes, T *out, bool key = false)
{
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, reinterpret_cast<char *>(bytes.data()), (uint32_t)bytes.size());
    void *sample = out;
    // Starts at 1 so that the final check proves the plug-in cleared it.
    int32_t drop = 1;
    const auto read = key ? plugin.deserializeKey : plugin.deserialize;
    return read(nullptr, &sample, &drop, &stream, 1, 1, nullptr) == 1 && drop == 0;
}

// Text longer than 63 characters would be cut by snprintf, which also writes the terminating NUL.
examples::Message message(int32_t id, uint32_t count, const char *text)
{
    examples::Message m;
    m.id = id;
    m.count = count;
    snprintf(m.text, sizeof(m.text), "%s", text);
    return m;
}

TEST(ExampleTypes, MessageReadsBackInEitherByteOrderAndVersionWithItsKeyHash)
{
    const PRESTypePlugin plugin = examples::messagePlugin();
    EXPECT_EQ(plugin.getKeyKind(), PRES_TYPEPLUGIN_USER_KEY);
    const std::string longest(examples::MESSAGE_TEXT_MAX, 'x');
    // The low bit of the id selects the byte order: 0 and 6 are written big-endian, 1 and 7
    // little-endian.
    for (uint16_t encapsulation : {uint16_t{0}, uint16_t{1}, uint16_t{6}, uint16_t{7}}) {
        // A negative id goes through the unsigned casts, 0x01020304 has four different bytes so a
        // swapped order shows, and the 63-character text fills the bound exactly (length 64 on the
        // wire with its NUL).
        for (const examples::Message &m :
             {message(-7, 1, ""), message(0x01020304, 99, "hello 99"), message(3, 0xFFFFFFFFu, longest.c_str())}) {
            const Bytes bytes = serialized(plugin, &m, encapsulation);
            ASSERT_FALSE(bytes.empty());
            // The announced size must equal what was written: "hello 99" gives 4 + 12 + 8 + 1 =
            // 25.
            EXPECT_EQ(bytes.size(), plugin.getSerializedSampleSize(nullptr, 1, encapsulation, 0, &m));
            EXPECT_EQ(bytes[1], encapsulation) << "the header names the byte order written";
            examples::Message back;
            ASSERT_TRUE(deserialized(plugin, bytes, &back)) << m.text;
            EXPECT_EQ(back.id, m.id);
            EXPECT_EQ(back.count, m.count);
            EXPECT_STREQ(back.text, m.text);
            /* The hash of the sample and of its serialized form agree. */
            MIGRtpsKeyHash fromSample{}, fromBytes{};
            ASSERT_EQ(plugin.instanceToKeyHash(nullptr, &fromSample, &m, encapsulation), 1);
            Bytes copy = bytes;
            ORXCdrStream stream;
            ORXXCdrStream_initWithBuffer(&stream, reinterpret_cast<char *>(copy.data()), (uint32_t)copy.size());
            // Hashing a full sample works because id is the first member: the key-only read stops
            // after those 4 bytes.
            ASSERT_EQ(plugin.serializedSampleToKeyHash(nullptr, &stream, &fromBytes, 1, nullptr), 1);
            EXPECT_EQ(memcmp(fromSample.value, fromBytes.value, 16), 0);
            // Holds for little-endian bodies too, as the hash is built from the decoded id: -7 is
            // 0xFFFFFFF9, so the first byte is 0xFF.
            EXPECT_EQ(fromSample.value[0], (uint8_t)((uint32_t)m.id >> 24)) << "big-endian key";
        }
    }
    /* A serialized key (of a dispose) gives the key back. */
    const examples::Message m = message(42, 5, "gone");
    examples::Message key;
    // The serialized key is 8 bytes, header and id, so count and text of the result keep their
    // initial values.
    ASSERT_TRUE(deserialized(plugin, serialized(plugin, &m, 1, true), &key, true));
    EXPECT_EQ(key.id, 42);
}

/* The engine-declared Message (examples/ExampleMessage.h) writes the
 * bytes of the hand-written plug-in. */
TEST(ExampleTypes, MessageIsWhatTheEngineDeclaredMessageWrites)
{
    examples_Message *engine = examples_MessageTypeSupport_create_data();
    ASSERT_NE(engine, nullptr);
    engine->id = 0x0A0B0C0D;
    engine->count = 77;
    snprintf(engine->text, EXAMPLES_MESSAGE_TEXT_MAX + 1, "%s", "same bytes");
    uint8_t engineBytes[128];
    // Passed in as the capacity and used afterwards as the number of bytes written.
    uint32_t engineLength = sizeof engineBytes;
    ASSERT_EQ(examples_MessageTypeSupport_serialize_data_to_cdr_buffer(reinterpret_cast<char *>(engineBytes),
                                                                       &engineLength, engine),
              DDS_RETCODE_OK);
    // Copies the text, so the engine's sample can be deleted before the comparison.
    const examples::Message m = message(engine->id, engine->count, engine->text);
    examples_MessageTypeSupport_delete_data(engine);
    uint8_t out[128];
    uint32_t length = 0;
    ASSERT_TRUE(examples::encodeMessage(m, out, sizeof out, &length));
    EXPECT_EQ(Bytes(engineBytes, engineBytes + engineLength), Bytes(out, out + length));
}

TEST(ExampleTypes, MessageRefusesLengthsThatDoNotFit)
{
    uint8_t good[128];
    uint32_t length = 0;
    ASSERT_TRUE(examples::encodeMessage(message(1, 2, "abc"), good, sizeof(good), &length));
    examples::Message out;
    ASSERT_TRUE(examples::decodeMessage(good, length, &out));
    struct Case {
        const char *what;
        Bytes bytes;
    };
    // 20 bytes: header at 0, id at 4, count at 8, the string's length at 12, then "abc" and its
    // NUL at 16.
    const Bytes whole(good, good + length);
    auto withLength = [&](uint32_t textLength) {
        Bytes b = whole;
        memcpy(&b[12], &textLength, 4);
        return b;
    };
    Bytes noNul = whole;
    noNul.back() = 'x';
    // Each case stops at a different check. A length of 65 exceeds the limit of 64 (63 and the
    // NUL), while 40 is within it but only 4 bytes remain. Cut to 10 bytes, the sample still
    // yields its id, then has 2 bytes left for a 4-byte count.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"header only", Bytes(whole.begin(), whole.begin() + 4)},
        {"not plain CDR (delimited XCDR2)",
         [&] {
             Bytes b = whole;
             b[1] = 9;
             return b;
         }()},
        {"cut in the count", Bytes(whole.begin(), whole.begin() + 10)},
        {"string length 0", withLength(0)},
        {"string longer than the bound", withLength(examples::MESSAGE_TEXT_MAX + 2)},
        {"string past the end", withLength(40)},
        {"string length huge", withLength(0xFFFFFFF0u)},
        {"no terminating NUL", noNul},
    };
    for (const Case &c : cases) {
        examples::Message untouched = message(9, 9, "kept");
        EXPECT_FALSE(examples::decodeMessage(c.bytes.data(), (uint32_t)c.bytes.size(), &untouched)) << c.what;
        // getMessage reads into locals and assigns the members only after its last check, so a
        // refused sample leaves the target as it was.
        EXPECT_EQ(untouched.id, 9) << c.what << ": nothing read on failure";
        EXPECT_STREQ(untouched.text, "kept") << c.what;
    }
    // After the header and id, 2 of the 10 bytes are left, too few for the count.
    EXPECT_FALSE(examples::encodeMessage(message(1, 2, "abc"), good, 10, &length)) << "too small a buffer";
}

TEST(ExampleTypes, PerfSampleCarriesItsPayloadInEitherByteOrderAndRefusesAnOversizedOne)
{
    const PRESTypePlugin plugin = examples::perfSamplePlugin();
    EXPECT_EQ(plugin.getKeyKind(), PRES_TYPEPLUGIN_NO_KEY);
    // On the heap, as the sample holds 64 KiB of payload.
    auto sample = std::make_unique<examples::PerfSample>();
    sample->seq = 0x0102030405060708ull;
    sample->stampNs = -5;
    sample->size = 1000;
    for (uint32_t i = 0; i < sample->size; ++i) sample->payload[i] = (uint8_t)i;
    for (const uint16_t encapsulationId : {uint16_t{0}, uint16_t{1}, uint16_t{6}, uint16_t{7}}) {
        const bool little = (encapsulationId & 1u) != 0;
        SCOPED_TRACE("encapsulation " + std::to_string(encapsulationId));
        const Bytes bytes = serialized(plugin, sample.get(), encapsulationId);
        ASSERT_EQ(bytes.size(), 4u + 20u + 1000u);
        EXPECT_EQ(bytes[4], little ? 0x08 : 0x01) << "seq's first byte on the wire";
        // The length field follows seq and stampNs, at offset 20. 1000 is 0x3E8, so 0xE8 lies at
        // 20 in little-endian order and at 23 in big-endian.
        EXPECT_EQ(bytes[4 + 16 + (little ? 0 : 3)], 1000u & 0xFFu) << "the payload length's low byte";
        auto back = std::make_unique<examples::PerfSample>();
        ASSERT_TRUE(deserialized(plugin, bytes, back.get()));
        EXPECT_EQ(back->seq, sample->seq);
        EXPECT_EQ(back->stampNs, -5);
        ASSERT_EQ(back->size, 1000u);
        EXPECT_EQ(memcmp(back->payload, sample->payload, 1000), 0);

        // One byte less leaves 999 for a payload that claims 1000.
        Bytes cut(bytes.begin(), bytes.end() - 1);
        EXPECT_FALSE(deserialized(plugin, cut, back.get())) << "payload past the end";
        Bytes oversized = bytes;
        const uint32_t tooBig = examples::PERF_PAYLOAD_MAX + 1;
        for (uint32_t i = 0; i < 4; ++i) {
            // Patches the length in the order the header names: the first byte takes shift 0 when
            // little, 24 when big.
            oversized[4 + 16 + i] = (uint8_t)(tooBig >> (8 * (little ? i : 3 - i)));
        }
        EXPECT_FALSE(deserialized(plugin, oversized, back.get())) << "payload above the bound";
    }
    // The writer has the same bound. putPerf compares size with the array before putting anything,
    // so the payload is never read past its end.
    sample->size = examples::PERF_PAYLOAD_MAX + 1;
    Bytes nothing(64);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, reinterpret_cast<char *>(nothing.data()), (uint32_t)nothing.size());
    EXPECT_EQ(plugin.serialize(nullptr, sample.get(), &stream, 1, 1, 1, nullptr), 0);
}

/* A sample given back is handed out again with its members as their
 * initializers give them: on the same thread from that thread's own, and,
 * once that thread has ended, on another thread from the shared ones (the
 * last given back first). */
TEST(ExampleTypes, GivenBackSamplesAreHandedOutAgainOnTheThreadAndAfterItEnds)
{
    const PRESTypePlugin plugin = examples::messagePlugin();
    void *kept = nullptr;
    std::thread first([&] {
        void *handle = nullptr;
        void *sample = plugin.getSample(nullptr, &handle);
        ASSERT_NE(sample, nullptr);
        // Changed so that the zero expected below can only come from getSample constructing the
        // sample anew.
        static_cast<examples::Message *>(sample)->count = 9;
        plugin.returnSample(nullptr, sample, handle);
        void *again = plugin.getSample(nullptr, &handle);
        // The thread's own samples are handed out last in, first out, so the same address returns.
        EXPECT_EQ(again, sample);
        EXPECT_EQ(static_cast<examples::Message *>(again)->count, 0u);
        plugin.returnSample(nullptr, again, handle);
        kept = again;
    });
    // Joining first matters: the thread's kept samples move to the shared ones as it ends, and the
    // second thread must not ask before that. It also makes kept readable here.
    first.join();
    void *handedOut = nullptr;
    std::thread second([&] {
        void *handle = nullptr;
        // This thread has no samples of its own yet, so the request goes to the shared ones.
        handedOut = plugin.getSample(nullptr, &handle);
        plugin.returnSample(nullptr, handedOut, handle);
    });
    second.join();
    // Compares addresses only; the sample itself belongs to the pool again.
    EXPECT_EQ(handedOut, kept);
}

} // namespace
