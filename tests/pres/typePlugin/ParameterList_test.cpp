/* Parameter-list writers and reader: known byte vectors, the extended form,
 * the sentinel, the 16-bit length limit and the reader's checks. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pres/typePlugin/ParameterList.h"
#include "support/LogFixture.h"
#include "xcdr/stream/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* A stream over an owned buffer, little- or big-endian data. */
struct TestStream {
    // The 0xEE fill differs from the zero padding the vectors expect, so a padding byte that a
    // writer forgets to set is noticed.
    explicit TestStream(size_t size, bool bigEndian = false) : buffer(size, 0xEE)
    {
        ORXXCdrStream_initWithBuffer(&stream, reinterpret_cast<char *>(buffer.data()), (uint32_t)size);
        stream.endianness = bigEndian ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
        // The swap flag is derived from the byte order, so it has to be computed again after the
        // line above changes that order.
        stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
    }
    // Builds the stream through the size constructor, then copies the bytes into the buffer it
    // already points at. Nothing is resized, so the stream's pointers stay valid.
    explicit TestStream(const Bytes &bytes, bool bigEndian = false) : TestStream(bytes.size(), bigEndian)
    {
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) {
            std::memcpy(buffer.data(), bytes.data(), bytes.size());
        }
    }
    size_t offset() const { return (size_t)(stream.cursor - stream.bufferStart); }
    // Covers the bytes in front of the cursor, so moving the cursor back by hand shortens the
    // result.
    Bytes written() const { return Bytes(buffer.begin(), buffer.begin() + (long)offset()); }
    // The stream keeps raw pointers into this vector. Resizing it would leave them dangling, and a
    // copied TestStream would still point at the original's bytes.
    std::vector<uint8_t> buffer;
    ORXCdrStream stream{};
};

class ParameterListTest : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {};

TEST_F(ParameterListTest, StringParameterKnownVectorBothByteOrders)
{
    TestStream little(64);
    ASSERT_EQ(PRESTypePlugin_serializeStringParameter(&little.stream, "abc", 255, 5), 1);
    // Id 5, then length 8, then the value: a 4-byte count of 4 (three letters and the NUL)
    // followed by the characters. The length leaves out the 4-byte header.
    EXPECT_EQ(little.written(), (Bytes{0x05, 0x00, 0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0x00}));

    TestStream big(64, true);
    ASSERT_EQ(PRESTypePlugin_serializeStringParameter(&big.stream, "abc", 255, 5), 1);
    // The integers are swapped, while the characters keep their order.
    EXPECT_EQ(big.written(), (Bytes{0x00, 0x05, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 'a', 'b', 'c', 0x00}));

    // Continues the little-endian stream at offset 12. The sentinel is a bare header with id 1 and
    // length 0, which brings the offset to 16.
    ASSERT_EQ(PRESTypePlugin_serializeParameterSequenceEnd(&little.stream), 1);
    EXPECT_EQ(little.offset(), 16u);
    EXPECT_EQ(Bytes(little.buffer.begin() + 12, little.buffer.begin() + 16), (Bytes{0x01, 0x00, 0x00, 0x00}));
}

TEST_F(ParameterListTest, PrimitiveValuesAreAlignedToTheValueStart)
{
    TestStream s(64);
    const int32_t four = 0x11223344;
    const int64_t eight = 0x0102030405060708LL;
    ASSERT_EQ(PRESTypePlugin_serializePrimitiveParameter(&s.stream, &four, ORX_CDR_PRIMITIVE_TYPE_LONG, 0x10), 1);
    /* The second header ends at offset 12, which is not 8-aligned in the
     * message; the value is aligned to its own start, so no padding. */
    ASSERT_EQ(PRESTypePlugin_serializePrimitiveParameter(&s.stream, &eight, ORX_CDR_PRIMITIVE_TYPE_LONGLONG, 0x11), 1);
    EXPECT_EQ(s.written(), (Bytes{0x10, 0x00, 0x04, 0x00, 0x44, 0x33, 0x22, 0x11, 0x11, 0x00,
                                  0x08, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    // A 2-byte wide character travels as 4 bytes, so the parameter length is 4. It starts at 20,
    // behind the 8 and 12 bytes of the two parameters above.
    const uint16_t wide = 0x0041;
    ASSERT_EQ(PRESTypePlugin_serializePrimitiveParameter(&s.stream, &wide, ORX_CDR_PRIMITIVE_TYPE_WCHAR, 0x12), 1);
    EXPECT_EQ(Bytes(s.buffer.begin() + 20, s.buffer.begin() + 28),
              (Bytes{0x12, 0x00, 0x04, 0x00, 0x41, 0x00, 0x00, 0x00}));

    // Kinds the writer does not support must fail before anything is left in the stream, with one
    // message for each attempt.
    for (ORXCdrPrimitiveType kind : {3u, 4u, 16u}) {
        logtest::clearCaptured();
        const size_t before = s.offset();
        EXPECT_EQ(PRESTypePlugin_serializePrimitiveParameter(&s.stream, &four, kind, 0x13), 0);
        EXPECT_EQ(s.offset(), before);
        EXPECT_EQ(logtest::countLogged("Unexpected type"), 1) << kind;
    }
}

// Value writer handed to the non-primitive parameter functions: userData points to the number of
// bytes to produce. It advances the cursor past what it wrote, from which the caller can work out
// the value's length.
int32_t writeBytes(void *userData, const void *, ORXCdrStream *stream, int32_t, uint16_t, int32_t, void *)
{
    const uint32_t count = *static_cast<const uint32_t *>(userData);
    // Checked before the fill, so a small stream makes the callback fail instead of writing past
    // its end.
    if (!ORXCdrStream_xcdrFits(stream, count)) {
        return 0;
    }
    std::memset(stream->cursor, 0x5A, count);
    stream->cursor += count;
    return 1;
}

TEST_F(ParameterListTest, ExtendedHeaderAndTheShortLengthLimit)
{
    uint32_t count = 5;
    TestStream s(32);
    ASSERT_EQ(PRESTypePlugin_serializeNonPrimitiveParameterExtended(&s.stream, nullptr, writeBytes, 0x12345, 0, 1, 1,
                                                                    &count, nullptr),
              1);
    // The short header carries id 0x3F01 and length 8, which covers the two words behind it: the
    // real id 0x12345 and the value length. The 5 value bytes are padded with zeros to 8, and the
    // length word counts that padding.
    EXPECT_EQ(s.written(), (Bytes{0x01, 0x3F, 0x08, 0x00, 0x45, 0x23, 0x01, 0x00, 0x08, 0x00,
                                  0x00, 0x00, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x00, 0x00, 0x00}));

    /* A value of 65,536 bytes: the short header cannot hold its length, so the
     * parameter fails and leaves the cursor at its header; the extended form
     * carries it. */
    TestStream big(0x10000 + 64);
    count = 0x10000;
    // Starting at 4 tells a rewind to the parameter's header apart from a rewind to the start of
    // the buffer.
    big.stream.cursor += 4; /* something before the parameter */
    EXPECT_EQ(
        PRESTypePlugin_serializeNonPrimitiveParameter(&big.stream, nullptr, writeBytes, 7, 0, 1, 1, &count, nullptr),
        0);
    EXPECT_EQ(big.offset(), 4u);
    // 0xFFFC is 65,532; the next multiple of 4 is 65,536, one more than 16 bits can hold.
    count = 0xFFFC; /* the largest 4-aligned value that fits */
    ASSERT_EQ(
        PRESTypePlugin_serializeNonPrimitiveParameter(&big.stream, nullptr, writeBytes, 7, 0, 1, 1, &count, nullptr),
        1);
    // The header starts at offset 4, so its length field sits at 6 and 7, low byte first.
    EXPECT_EQ(big.buffer[6], 0xFC);
    EXPECT_EQ(big.buffer[7], 0xFF);
    // Goes back over the parameter just written, because the buffer has room for one value of this
    // size but not for two.
    big.stream.cursor = big.stream.bufferStart + 4;
    count = 0x10000;
    ASSERT_EQ(PRESTypePlugin_serializeNonPrimitiveParameterExtended(&big.stream, nullptr, writeBytes, 7, 0, 1, 1,
                                                                    &count, nullptr),
              1);
    uint32_t length = 0;
    // Behind the header at 4 come the short id and length (4 bytes) and the long id (4 bytes), so
    // the long length is at 12.
    std::memcpy(&length, &big.buffer[4 + 8], 4);
    EXPECT_EQ(length, 0x10000u);

    /* A sequence whose value reaches 65,536 bytes fails at its header. */
    std::vector<uint8_t> octets(0x10000 - 4, 1);
    // The value is a 4-byte element count plus the octets: 4 + 65,532 = 65,536, too long for the
    // short header. The second call drops four octets and reaches 65,532, which fits.
    big.stream.cursor = big.stream.bufferStart + 8;
    EXPECT_EQ(PRESTypePlugin_serializePrimitiveSequenceParameter(&big.stream, octets.data(), (uint32_t)octets.size(),
                                                                 (uint32_t)octets.size(), ORX_CDR_PRIMITIVE_TYPE_OCTET,
                                                                 9),
              0);
    EXPECT_EQ(big.offset(), 8u);
    EXPECT_EQ(PRESTypePlugin_serializePrimitiveSequenceParameter(&big.stream, octets.data(),
                                                                 (uint32_t)octets.size() - 4, (uint32_t)octets.size(),
                                                                 ORX_CDR_PRIMITIVE_TYPE_OCTET, 9),
              1);
}

TEST_F(ParameterListTest, FailedWritesLeaveTheCursorAtTheHeader)
{
    // Nine bytes pad to 12, so with its header the parameter needs 16, more than the largest
    // stream below. The sizes make the write fail at different points, in the id, in the length or
    // in the value.
    uint32_t count = 9;
    for (uint32_t size : {0u, 1u, 2u, 3u, 4u, 8u, 12u}) {
        TestStream s(size);
        EXPECT_EQ(
            PRESTypePlugin_serializeNonPrimitiveParameter(&s.stream, nullptr, writeBytes, 3, 0, 1, 1, &count, nullptr),
            0)
            << size;
        EXPECT_EQ(s.offset(), 0u) << size;
        EXPECT_EQ(PRESTypePlugin_serializeStringParameter(&s.stream, "abcdefgh", 255, 5), 0) << size;
        EXPECT_EQ(s.offset(), 0u) << size;
    }
    TestStream s(64);
    // The 64-byte stream has ample room, so the maximum of 3 characters is what makes this fail.
    EXPECT_EQ(PRESTypePlugin_serializeStringParameter(&s.stream, "abcdef", 3, 5), 0); /* over its maximum */
    EXPECT_EQ(s.offset(), 0u);
    uint32_t position = 0;
    // 0x10000 needs 17 bits and cannot go into the 16-bit id field.
    EXPECT_EQ(PRESTypePlugin_serializeParameterHeader(&s.stream, &position, 0x10000, 0), 0);
    ASSERT_EQ(PRESTypePlugin_serializeParameterHeader(&s.stream, &position, 0x20, 0), 1);
    // Takes the position that the header call stored. When it fails it must also take back the
    // header written by that earlier call, so the offset is 0 and not 4.
    EXPECT_EQ(PRESTypePlugin_serializeParameterLength(&s.stream, position, 0, 0, 0), 0);
    EXPECT_EQ(s.offset(), 0u);
    // One byte short of the 4 that the sentinel needs.
    TestStream tiny(3);
    EXPECT_EQ(PRESTypePlugin_serializeParameterSequenceEnd(&tiny.stream), 0);
    EXPECT_EQ(tiny.offset(), 0u);
}

/* What the reader's callback saw. */
struct Seen {
    // These three vectors run in parallel, with one entry per callback, in list order.
    std::vector<uint32_t> ids;
    std::vector<uint32_t> lengths;
    std::vector<std::string> values;
    // This field and defaultsResult are set by a test before reading and steer the callbacks; the
    // others record what happened.
    int32_t accept = 1;
    int32_t defaultsResult = 1;
    int defaultsCalls = 0;
};

int32_t defaults(void *sample, void *)
{
    Seen *seen = static_cast<Seen *>(sample);
    ++seen->defaultsCalls;
    return seen->defaultsResult;
}

// Checks the window the reader sets up for a value: start, cursor and alignment origin coincide,
// and the stream's length is the value's own. EXPECT is used because gtest's ASSERT macros cannot
// be used in a function that returns a value. The cursor is left unmoved, so advancing is up to
// the reader.
int32_t readParameter(void *, int32_t *accepted, void *sample, ORXCdrStream *stream, uint32_t id, uint32_t length,
                      int32_t, int32_t, void *)
{
    Seen *seen = static_cast<Seen *>(sample);
    EXPECT_EQ(stream->bufferStart, stream->cursor);
    EXPECT_EQ(stream->alignmentOrigin, stream->cursor);
    EXPECT_EQ(stream->length, length);
    seen->ids.push_back(id);
    seen->lengths.push_back(length);
    // Copies the bytes, because the stream buffer is local to readList and is gone when the test
    // looks at them.
    seen->values.emplace_back(stream->cursor, stream->cursor + length);
    *accepted = seen->accept;
    return 1;
}

// Reads one list from a fresh stream. The final offset is reported through an optional pointer,
// since the stream does not outlive the call.
int32_t readList(const Bytes &bytes, Seen *seen, bool bigEndian = false, size_t *offsetAfter = nullptr)
{
    TestStream s(bytes, bigEndian);
    const int32_t ok =
        PRESTypePlugin_deserializeParameterSequence(seen, &s.stream, defaults, readParameter, 0, 1, nullptr, nullptr);
    if (offsetAfter) {
        *offsetAfter = s.offset();
    }
    return ok;
}

TEST_F(ParameterListTest, ReadsBackTheKnownVectorInBothByteOrders)
{
    Seen seen;
    size_t after = 0;
    ASSERT_EQ(
        readList({0x05, 0x00, 0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF},
                 &seen, false, &after),
        1);
    EXPECT_EQ(after, 16u); /* just behind the sentinel */
    EXPECT_EQ(seen.defaultsCalls, 1);
    ASSERT_EQ(seen.ids, (std::vector<uint32_t>{5}));
    // The length 8 is given explicitly, as the literal contains NULs and would otherwise end after
    // its first byte. The callback receives the raw value, with the string's count word still in
    // front.
    EXPECT_EQ(seen.values[0], std::string("\x04\0\0\0abc\0", 8));

    Seen bigSeen;
    ASSERT_EQ(readList({0x00, 0x05, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 'a', 'b', 'c', 0x00, 0x00, 0x01, 0x00, 0x00},
                       &bigSeen, true),
              1);
    EXPECT_EQ(bigSeen.ids, (std::vector<uint32_t>{5}));
}

TEST_F(ParameterListTest, FlagBitsAndExtendedHeaders)
{
    Seen seen;
    ASSERT_EQ(readList(
                  {
                      0x05, 0x40, 0x00, 0x00,                         /* 0x4005, empty */
                      0x06, 0x80, 0x04, 0x00, 1,    2,    3,    4,    /* 0x8006 */
                      0x01, 0x7F, 0x08, 0x00, 0x44, 0x33, 0x22, 0x11, /* 0x3F01 with 0x4000 */
                      0x04, 0x00, 0x00, 0x00, 9,    9,    9,    9,    /* id 0x11223344, 4 bytes */
                      0x01, 0x3F, 0x0C, 0x00, 0x07, 0x00, 0x00, 0x00, /* extended, 16-bit length 12 */
                      0x00, 0x00, 0x00, 0x00, 0xAB, 0xAB, 0xAB, 0xAB, /* 4 bytes skipped */
                      0x01, 0x00, 0x00, 0x00,
                  },
                  &seen),
              1);
    // The top two bits of a 16-bit id move to the top of the 32-bit id, so 0x4005 becomes
    // 0x40000005. In an extended header the flag does not hide the 0x3F01 marker, and the long id
    // is passed on as it stands.
    EXPECT_EQ(seen.ids, (std::vector<uint32_t>{0x40000005u, 0x80000006u, 0x11223344u, 7u}));
    // The last entry is 0 because the long length word says 0. The 16-bit length of 12 only tells
    // where the value starts: 8 bytes for the two words and 4 more to skip.
    EXPECT_EQ(seen.lengths, (std::vector<uint32_t>{0, 4, 4, 0}));
    EXPECT_EQ(seen.values[2], "\x09\x09\x09\x09");
}

TEST_F(ParameterListTest, ReaderRefusesBadLists)
{
    struct Case {
        const char *what;
        Bytes bytes;
        // Number of parameters delivered before the list is refused; a fault in a later header
        // does not prevent the earlier callbacks.
        size_t callbacks;
        bool alignmentWarning;
    };
    // In "misaligned next" the length 3 is accepted and the value delivered, but the next header
    // would then start at offset 7. In "negative extended length" the word is 0x80000000, negative
    // as a signed 32-bit number.
    const std::vector<Case> cases = {
        {"no sentinel", {0x05, 0x00, 0x04, 0x00, 1, 2, 3, 4}, 1, false},
        {"empty", {}, 0, false},
        {"truncated id", {0x05}, 0, false},
        {"truncated length", {0x05, 0x00, 0x04}, 0, false},
        {"length beyond the stream", {0x05, 0x00, 0x0C, 0x00, 1, 2, 3, 4, 0x01, 0x00, 0x00, 0x00}, 0, false},
        {"misaligned next", {0x05, 0x00, 0x03, 0x00, 1, 2, 3, 0x01, 0x00, 0x00, 0x00, 0}, 1, true},
        {"negative extended length",
         {0x01, 0x3F, 0x08, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00},
         0,
         false},
        {"truncated extended", {0x01, 0x3F, 0x08, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04, 0x00}, 0, false},
        {"extended skip beyond the stream",
         {0x01, 0x3F, 0x40, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
         0,
         false},
        {"sentinel with a length beyond the stream", {0x01, 0x00, 0x08, 0x00, 1, 2, 3, 4}, 0, false},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        Seen seen;
        size_t after = 99;
        EXPECT_EQ(readList(c.bytes, &seen, false, &after), 0) << c.what;
        // The cursor returns to the start of the list even when a value was already delivered, as
        // in "no sentinel".
        EXPECT_EQ(after, 0u) << c.what;
        EXPECT_EQ(seen.ids.size(), c.callbacks) << c.what;
        EXPECT_EQ(logtest::countLogged("parameter not aligned to 4"), c.alignmentWarning ? 1 : 0) << c.what;
    }

    Seen refusing;
    // The list is well formed and the callback returns 1, so clearing the accepted flag is by
    // itself enough to fail the read.
    refusing.accept = 0;
    EXPECT_EQ(readList({0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, &refusing), 0);
    EXPECT_EQ(refusing.ids.size(), 1u);

    logtest::clearCaptured();
    Seen noDefaults;
    // The list is just a sentinel and would otherwise be accepted, so the failing defaults
    // callback is the sole cause.
    noDefaults.defaultsResult = 0;
    EXPECT_EQ(readList({0x01, 0x00, 0x00, 0x00}, &noDefaults), 0);
    EXPECT_TRUE(noDefaults.ids.empty());
    EXPECT_EQ(logtest::countLogged("default parameters"), 1) << logtest::allLogged();
}

/* The callback may leave part of the value unread: the reader moves on to
 * exactly the value's end. */
int32_t readNothing(void *, int32_t *accepted, void *sample, ORXCdrStream *, uint32_t id, uint32_t, int32_t, int32_t,
                    void *)
{
    static_cast<Seen *>(sample)->ids.push_back(id);
    *accepted = 1;
    return 1;
}

TEST_F(ParameterListTest, WrittenListsReadBack)
{
    TestStream s(128);
    const int32_t value = 42;
    ASSERT_EQ(PRESTypePlugin_serializeStringParameter(&s.stream, "topic", 255, 0x05), 1);
    ASSERT_EQ(PRESTypePlugin_serializePrimitiveParameter(&s.stream, &value, ORX_CDR_PRIMITIVE_TYPE_LONG, 0x4010), 1);
    uint32_t count = 3;
    // Id 0x50000 does not fit in 16 bits, so it needs the extended header.
    ASSERT_EQ(PRESTypePlugin_serializeNonPrimitiveParameterExtended(&s.stream, nullptr, writeBytes, 0x50000, 0, 1, 1,
                                                                    &count, nullptr),
              1);
    ASSERT_EQ(PRESTypePlugin_serializeParameterSequenceEnd(&s.stream), 1);
    Seen seen;
    // The second stream is exactly as long as the written list, so a reader that needs bytes
    // behind the sentinel would fail.
    TestStream r(s.written());
    ASSERT_EQ(
        PRESTypePlugin_deserializeParameterSequence(&seen, &r.stream, defaults, readNothing, 0, 1, nullptr, nullptr),
        1);
    EXPECT_EQ(seen.ids, (std::vector<uint32_t>{0x05, 0x40000010u, 0x50000}));
    // Both end at 44: 16 for the padded string parameter, 8 for the long, 16 for the extended one
    // and 4 for the sentinel. This holds although readNothing consumes no value bytes.
    EXPECT_EQ(r.offset(), s.offset());
}

} // namespace
