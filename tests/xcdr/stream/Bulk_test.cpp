/* Bulk operations on primitive arrays and sequences and wide-string skips. */
#include "xcdr/stream/Bulk.h"

#include <gtest/gtest.h>

#include "support/LogFixture.h"
#include "xcdr/stream/StreamTestSupport.h"

namespace bulk_test {

namespace {

using xcdrtest::Bytes;
using xcdrtest::TestStream;

constexpr uint16_t LE1 = ORX_CDR_ENCAPSULATION_ID_CDR_LE;
constexpr uint16_t BE1 = ORX_CDR_ENCAPSULATION_ID_CDR_BE;
constexpr uint16_t LE2 = ORX_CDR_ENCAPSULATION_ID_CDR2_LE;

class XCdrBulk : public logtest::LogFixture {};

TEST_F(XCdrBulk, ArrayIsSwappedPerElementForBigEndianData)
{
    const uint32_t words[2] = {1, 0x0A0B0C0D};
    TestStream t(16, 0xAA, BE1);
    t.s.cursor = t.at(1);
    t.s.zeroOnAlign = 1;
    ASSERT_EQ(1, ORXXCdrStream_serializePrimitiveArray(&t.s, words, 1, 4, 4, 2));
    EXPECT_EQ((Bytes{0xAA, 0, 0, 0, 0, 0, 0, 1, 0x0A, 0x0B, 0x0C, 0x0D}), t.written());

    TestStream le(16, 0xAA, LE1);
    ASSERT_EQ(1, ORXXCdrStream_serializePrimitiveArray(&le.s, words, 0, 4, 4, 2));
    EXPECT_EQ((Bytes{1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A}), le.written());
}

TEST_F(XCdrBulk, ArraysRoundTripForEverySwappableSize)
{
    const uint32_t sizes[] = {1, 2, 4, 8, 16};
    for (uint16_t id : {BE1, LE1}) {
        for (uint32_t size : sizes) {
            Bytes source(size * 3);
            for (size_t i = 0; i < source.size(); ++i) source[i] = (unsigned char)(i + 1);
            TestStream t(64, 0xAA, id);
            ASSERT_EQ(1, ORXXCdrStream_serializePrimitiveArray(&t.s, source.data(), 0, 1, size, 3));
            if (id == BE1 && size > 1) {
                EXPECT_EQ(source[size - 1], t.buffer[0]) << "first element reversed";
            }
            t.s.cursor = t.s.bufferStart;
            Bytes back(source.size(), 0);
            ASSERT_EQ(1, ORXXCdrStream_deserializePrimitiveArray(&t.s, back.data(), 0, 1, size, 3));
            EXPECT_EQ(source, back) << "size " << size << " id " << id;
        }
    }
}

/* Swapped data: each element's bytes reversed as a whole, for every size. */
TEST_F(XCdrBulk, SwappedElementsAreReversedWhole)
{
    for (uint32_t size : {2u, 4u, 8u, 16u}) {
        Bytes source(size * 3);
        for (size_t i = 0; i < source.size(); ++i) source[i] = (unsigned char)(i + 1);
        Bytes expected;
        for (size_t e = 0; e < 3; ++e) {
            expected.insert(expected.end(), source.rbegin() + (2 - e) * size, source.rbegin() + (3 - e) * size);
        }
        TestStream t(64, 0xAA, BE1);
        ASSERT_EQ(1, ORXXCdrStream_serializePrimitiveArray(&t.s, source.data(), 0, 1, size, 3));
        EXPECT_EQ(expected, t.written()) << "size " << size;
        t.s.cursor = t.s.bufferStart;
        Bytes back(source.size(), 0);
        ASSERT_EQ(1, ORXXCdrStream_deserializePrimitiveArray(&t.s, back.data(), 0, 1, size, 3));
        EXPECT_EQ(source, back) << "size " << size;
    }
}

TEST_F(XCdrBulk, OddElementSizesCopyOnlyWithoutSwap)
{
    const unsigned char source[6] = {1, 2, 3, 4, 5, 6};
    TestStream le(8, 0xAA, LE1);
    ASSERT_EQ(1, ORXXCdrStream_serializePrimitiveArray(&le.s, source, 0, 1, 3, 2));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), le.written());
    TestStream be(8, 0xAA, BE1);
    EXPECT_EQ(0, ORXXCdrStream_serializePrimitiveArray(&be.s, source, 0, 1, 3, 2));
    EXPECT_EQ(Bytes(8, 0xAA), be.buffer);
    unsigned char back[6] = {};
    be.buffer.assign(8, 1);
    EXPECT_EQ(0, ORXXCdrStream_deserializePrimitiveArray(&be.s, back, 0, 1, 3, 2));
    EXPECT_EQ(0u, be.offset());
}

TEST_F(XCdrBulk, ArrayWithoutRoomOrWithAnOverflowingSizeFails)
{
    const uint32_t words[2] = {1, 2};
    TestStream t(8, 0xAA, LE1);
    t.s.cursor = t.at(1);
    t.s.zeroOnAlign = 1;
    /* 3 bytes of padding + 8 do not fit in the 7 left. */
    EXPECT_EQ(0, ORXXCdrStream_serializePrimitiveArray(&t.s, words, 1, 4, 4, 2));
    EXPECT_EQ(Bytes(8, 0xAA), t.buffer);
    EXPECT_EQ(1u, t.offset());
    /* 8 x 0x20000000 is 2^32: no wrap to a small size. */
    EXPECT_EQ(0, ORXXCdrStream_skipPrimitiveArray(&t.s, 0, 1, 8, 0x20000000));
    EXPECT_EQ(0, ORXXCdrStream_skipPrimitiveArray(&t.s, 0, 1, 0x10000, 0x10000));
    EXPECT_EQ(1u, t.offset());
    ASSERT_EQ(1, ORXXCdrStream_skipPrimitiveArray(&t.s, 1, 2, 2, 3));
    EXPECT_EQ(8u, t.offset());
}

TEST_F(XCdrBulk, SequenceWritesLengthPaddingAndElements)
{
    const uint64_t values[2] = {0x0102030405060708ull, 9};
    TestStream t(32, 0xAA, LE1);
    t.s.cursor = t.at(2);
    t.s.zeroOnAlign = 1;
    ASSERT_EQ(1, ORXXCdrStream_serializePrimitiveSequence(&t.s, values, 2, 2, 8, 8));
    /* pad 2, length at 4, pad to 8 (under XCDR1 the elements align to 8) */
    Bytes expected = {0xAA, 0xAA, 0, 0, 2, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 9, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, t.written());

    TestStream u(32, 0xAA, LE1);
    u.s.cursor = u.at(4);
    u.s.zeroOnAlign = 1;
    ASSERT_EQ(1, ORXXCdrStream_serializePrimitiveSequence(&u.s, values, 2, 2, 8, 8));
    EXPECT_EQ(24u, u.offset());
    EXPECT_EQ(8, u.buffer[8]) << "already aligned after the length word: no padding";
}

TEST_F(XCdrBulk, EmptySequenceWritesOnlyItsLength)
{
    TestStream t(8, 0xAA, LE2);
    ASSERT_EQ(1, ORXXCdrStream_serializePrimitiveSequence(&t.s, nullptr, 0, 4, 8, 8));
    EXPECT_EQ((Bytes{0, 0, 0, 0}), t.written());
    EXPECT_TRUE(logtest::captured().empty());
}

TEST_F(XCdrBulk, SequenceOverItsMaximumLogsAndFails)
{
    const uint8_t values[5] = {};
    TestStream t(16, 0xAA, LE2);
    EXPECT_EQ(0, ORXXCdrStream_serializePrimitiveSequence(&t.s, values, 5, 4, 1, 1));
    EXPECT_EQ(Bytes(16, 0xAA), t.buffer);
    ASSERT_EQ(1u, logtest::captured().size());
    EXPECT_NE(std::string::npos, logtest::captured()[0].line.find("sequence length (5) exceeds maximum (4)"))
        << logtest::captured()[0].line;
}

TEST_F(XCdrBulk, SequenceThatDoesNotFitWritesNothing)
{
    const uint32_t values[3] = {1, 2, 3};
    TestStream t(15, 0xAA, LE2);
    EXPECT_EQ(0, ORXXCdrStream_serializePrimitiveSequence(&t.s, values, 3, 3, 4, 4));
    EXPECT_EQ(Bytes(15, 0xAA), t.buffer) << "not even the length word";
    EXPECT_EQ(0u, t.offset());
}

TEST_F(XCdrBulk, SequenceReadChecksMaximumAndWindow)
{
    uint16_t out[4] = {};
    uint32_t length = 99;
    /* Two big-endian 16-bit elements. */
    TestStream t(Bytes{0, 0, 0, 2, 0x01, 0x02, 0x03, 0x04}, ORX_CDR_ENCAPSULATION_ID_CDR2_BE);
    ASSERT_EQ(1, ORXXCdrStream_deserializePrimitiveSequence(&t.s, out, &length, 4, 2, 2));
    EXPECT_EQ(2u, length);
    EXPECT_EQ(0x0102, out[0]);
    EXPECT_EQ(0x0304, out[1]);

    TestStream over(Bytes{5, 0, 0, 0, 1, 1, 1, 1, 1}, LE2);
    length = 99;
    EXPECT_EQ(0, ORXXCdrStream_deserializePrimitiveSequence(&over.s, out, &length, 4, 1, 1));
    EXPECT_EQ(0u, length);

    /* Length within the maximum but past the data. */
    TestStream cut(Bytes{4, 0, 0, 0, 1, 1, 1}, LE2);
    length = 99;
    EXPECT_EQ(0, ORXXCdrStream_deserializePrimitiveSequence(&cut.s, out, &length, 4, 1, 1));
    EXPECT_EQ(0u, length);

    TestStream empty(Bytes{0, 0, 0, 0}, LE2);
    length = 99;
    EXPECT_EQ(1, ORXXCdrStream_deserializePrimitiveSequence(&empty.s, nullptr, &length, 4, 1, 1));
    EXPECT_EQ(0u, length);

    TestStream truncated(Bytes{4, 0}, LE2);
    length = 99;
    EXPECT_EQ(0, ORXXCdrStream_deserializePrimitiveSequence(&truncated.s, out, &length, 4, 1, 1));
    EXPECT_EQ(0u, length);
}

TEST_F(XCdrBulk, SequenceSkipReportsLengthAndChecksTheElements)
{
    uint32_t length = 0;
    TestStream t(Bytes{3, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3},
                 LE1);
    ASSERT_EQ(1, ORXXCdrStream_skipPrimitiveSequence(&t.s, &length, 8, 8));
    EXPECT_EQ(3u, length);
    EXPECT_EQ(32u, t.offset());

    TestStream huge(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, LE2);
    EXPECT_EQ(0, ORXXCdrStream_skipPrimitiveSequence(&huge.s, &length, 4, 8));
    EXPECT_EQ(0xFFFFFFFFu, length);
    EXPECT_EQ(4u, huge.offset());
}

struct WStringCase {
    const char *name;
    uint16_t id;
    Bytes bytes;
    bool ok;
    uint32_t cursorAfter;
};

class XCdrSkipWString : public ::testing::TestWithParam<WStringCase> {};

TEST_P(XCdrSkipWString, Case)
{
    const WStringCase &c = GetParam();
    TestStream t(c.bytes, c.id);
    ASSERT_EQ(c.ok ? 1 : 0, ORXXCdrStream_skipWString(&t.s));
    if (c.ok) {
        EXPECT_EQ(c.cursorAfter, t.offset());
    }
}

Bytes wordThen(uint32_t word, size_t bytes)
{
    Bytes b = {(unsigned char)word, (unsigned char)(word >> 8), (unsigned char)(word >> 16),
               (unsigned char)(word >> 24)};
    b.resize(4 + bytes, 0x11);
    return b;
}

INSTANTIATE_TEST_SUITE_P(Cases, XCdrSkipWString,
                         ::testing::Values(WStringCase{"Xcdr2CountsBytes", LE2, wordThen(3, 12), true, 7},
                                           WStringCase{"Xcdr1CountsFourByteCharacters", LE1, wordThen(3, 12), true, 16},
                                           WStringCase{"Empty", LE1, wordThen(0, 0), true, 4},
                                           WStringCase{"Xcdr1PastData", LE1, wordThen(3, 11), false, 0},
                                           WStringCase{"Xcdr1CharacterCountWouldWrap", LE1, wordThen(0x40000001, 8),
                                                       false, 0},
                                           WStringCase{"Xcdr2PastData", LE2, wordThen(0xFFFFFFFF, 8), false, 0},
                                           WStringCase{"TruncatedLength", LE2, Bytes{3, 0, 0}, false, 0}),
                         [](const ::testing::TestParamInfo<WStringCase> &i) { return std::string(i.param.name); });

TEST(XCdrSkipWStrings, ArraysAndSequences)
{
    /* Two wide strings under XCDR2: 2 bytes, then 1 byte. */
    Bytes two = {2, 0, 0, 0, 0x41, 0, 0xEE, 0xEE, 1, 0, 0, 0, 0x42};
    TestStream a(two, LE2);
    ASSERT_EQ(1, ORXXCdrStream_skipWStringArray(&a.s, 2));
    EXPECT_EQ(13u, a.offset());
    TestStream a3(two, LE2);
    EXPECT_EQ(0, ORXXCdrStream_skipWStringArray(&a3.s, 3));

    Bytes seq = {2, 0, 0, 0};
    seq.insert(seq.end(), two.begin(), two.end());
    TestStream s(seq, LE2);
    uint32_t count = 0;
    ASSERT_EQ(1, ORXXCdrStream_skipWStringSequence(&s.s, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(17u, s.offset());

    /* A count far beyond the data fails after the data runs out. */
    Bytes bogus = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    TestStream b(bogus, LE2);
    EXPECT_EQ(0, ORXXCdrStream_skipWStringSequence(&b.s, &count));
    EXPECT_EQ(0xFFFFFFFFu, count);
}

} // namespace

} // namespace bulk_test
