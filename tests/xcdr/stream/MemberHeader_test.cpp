/* DHEADER, EMHEADER and XCDR1 parameter headers, the fast-forward and the
 * member search, against hand-built byte vectors (truncated, malformed and
 * overlong headers included). */
#include "xcdr/stream/MemberHeader.h"

#include <gtest/gtest.h>

#include "xcdr/stream/StreamTestSupport.h"

using xcdrtest::Bytes;
using xcdrtest::TestStream;

namespace {

constexpr uint16_t LE2 = ORX_CDR_ENCAPSULATION_ID_CDR2_LE;
constexpr uint16_t BE2 = ORX_CDR_ENCAPSULATION_ID_CDR2_BE;
constexpr uint16_t LE1 = ORX_CDR_ENCAPSULATION_ID_CDR_LE;

void expectWindowIs(const TestStream &t, const ORXCdrStream &s, uint32_t start, uint32_t origin, uint32_t length)
{
    const char *base = reinterpret_cast<const char *>(t.buffer.data());
    EXPECT_EQ(start, (uint32_t)(s.bufferStart - base));
    EXPECT_EQ(origin, (uint32_t)(s.alignmentOrigin - base));
    EXPECT_EQ(length, s.length);
}

/* ---- EMHEADER writing ----------------------------------------------------- */

TEST(XCdrEmHeader, WritesWordInDataByteOrder)
{
    TestStream le(8, 0xAA, LE2);
    uint8_t failed = 9;
    EXPECT_EQ(nullptr, ORXXCdrStream_serializeV2ParameterHeader(&le.s, &failed, 0x10, 1, 2));
    EXPECT_EQ(0, failed) << "no NEXTINT is not a failure";
    EXPECT_EQ((Bytes{0x10, 0x00, 0x00, 0xA0}), le.written());

    TestStream be(8, 0xAA, BE2);
    EXPECT_EQ(nullptr, ORXXCdrStream_serializeV2ParameterHeader(&be.s, &failed, 0x0ABCDEF, 0, 3));
    EXPECT_EQ((Bytes{0x30, 0xAB, 0xCD, 0xEF}), be.written());
}

TEST(XCdrEmHeader, LengthCodeFourReturnsTheNextIntToPatch)
{
    TestStream t(16, 0xAA, LE2);
    t.s.cursor = t.at(1);
    t.s.zeroOnAlign = 1;
    uint8_t failed = 9;
    char *nextInt = ORXXCdrStream_serializeV2ParameterHeader(&t.s, &failed, 7, 0, 4);
    ASSERT_NE(nullptr, nextInt);
    EXPECT_EQ(0, failed);
    EXPECT_EQ(t.at(8), nextInt);
    EXPECT_EQ((Bytes{0xAA, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00}), t.written());
}

TEST(XCdrEmHeader, NoRoomFailsWithoutTouchingTheBuffer)
{
    /* LC 4 needs 8 bytes after the padding; 7 remain. */
    TestStream t(8, 0xAA, LE2);
    t.s.cursor = t.at(1);
    t.s.zeroOnAlign = 1;
    uint8_t failed = 0;
    EXPECT_EQ(nullptr, ORXXCdrStream_serializeV2ParameterHeader(&t.s, &failed, 7, 0, 4));
    EXPECT_EQ(1, failed);
    EXPECT_EQ(1u, t.offset());
    EXPECT_EQ(Bytes(8, 0xAA), t.buffer);
}

TEST(XCdrEmHeader, SizePassReservesHeaderAndNextInt)
{
    TestStream t(32, 0xAA, LE2);
    t.s.cursor = t.at(2);
    t.s.zeroOnAlign = 1;
    ASSERT_EQ(1, ORXXCdrStream_incrementV2ParameterHeaderSize(&t.s, 2));
    EXPECT_EQ(8u, t.offset());
    ASSERT_EQ(1, ORXXCdrStream_incrementV2ParameterHeaderSize(&t.s, 4));
    EXPECT_EQ(16u, t.offset());
    EXPECT_EQ(Bytes(32, 0xAA), t.buffer) << "a size pass writes nothing";
    t.s.length = 19;
    EXPECT_EQ(0, ORXXCdrStream_incrementV2ParameterHeaderSize(&t.s, 4));
    EXPECT_EQ(16u, t.offset());
}

/* ---- EMHEADER reading ----------------------------------------------------- */

struct EmCase {
    const char *name;
    Bytes bytes; /* little-endian */
    bool ok;
    uint32_t id;
    uint32_t length;
    bool mustUnderstand;
    uint32_t cursorAfter;
};

class XCdrEmHeaderRead : public ::testing::TestWithParam<EmCase> {};

TEST_P(XCdrEmHeaderRead, WithoutWindow)
{
    const EmCase &c = GetParam();
    TestStream t(c.bytes, LE2);
    uint32_t id = 0xDEAD, length = 0xDEAD;
    uint8_t mu = 9;
    ASSERT_EQ(c.ok ? 1 : 0, ORXXCdrStream_deserializeV2ParameterHeader(&t.s, nullptr, &id, &length, &mu));
    if (c.ok) {
        EXPECT_EQ(c.id, id);
        EXPECT_EQ(c.length, length);
        EXPECT_EQ(c.mustUnderstand ? 1 : 0, mu);
        EXPECT_EQ(c.cursorAfter, t.offset());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XCdrEmHeaderRead,
    ::testing::Values(
        EmCase{"Lc0", {0x01, 0x00, 0x00, 0x00}, true, 1, 1, false, 4},
        EmCase{"Lc1MustUnderstand", {0x02, 0x00, 0x00, 0x90}, true, 2, 2, true, 4},
        EmCase{"Lc2", {0x03, 0x00, 0x00, 0x20}, true, 3, 4, false, 4},
        EmCase{"Lc3MaxId", {0xFF, 0xFF, 0xFF, 0x3F}, true, 0x0FFFFFFF, 8, false, 4},
        EmCase{"Lc4NextIntNotPartOfMember", {0x05, 0, 0, 0x40, 0x09, 0, 0, 0}, true, 5, 9, false, 8},
        EmCase{"Lc5", {0x05, 0, 0, 0x50, 0x03, 0, 0, 0}, true, 5, 7, false, 4},
        EmCase{"Lc6NextInt3Gives16", {0x06, 0, 0, 0x60, 0x03, 0, 0, 0}, true, 6, 16, false, 4},
        EmCase{"Lc7", {0x07, 0, 0, 0xF0, 0x02, 0, 0, 0}, true, 7, 20, true, 4},
        EmCase{"TruncatedHeader", {0x01, 0x00, 0x00}, false, 0, 0, false, 0},
        EmCase{"Lc4MissingNextInt", {0x05, 0, 0, 0x40, 0x09, 0}, false, 0, 0, false, 0},
        EmCase{"Lc6LengthWrapsIsRefused", {0x06, 0, 0, 0x60, 0xFF, 0xFF, 0xFF, 0x3F}, false, 0, 0, false, 0},
        EmCase{"Lc7LengthWrapsIsRefused", {0x07, 0, 0, 0x70, 0x00, 0x00, 0x00, 0x20}, false, 0, 0, false, 0},
        EmCase{"Lc5LengthWrapsIsRefused", {0x05, 0, 0, 0x50, 0xFD, 0xFF, 0xFF, 0xFF}, false, 0, 0, false, 0}),
    [](const ::testing::TestParamInfo<EmCase> &i) { return std::string(i.param.name); });

TEST(XCdrEmHeader, WindowNarrowsToTheMemberIncludingItsNextInt)
{
    /* LC 6, NEXTINT 3: 16 bytes starting at the NEXTINT. */
    Bytes bytes = {0x06, 0, 0, 0x60, 0x03, 0, 0, 0};
    bytes.resize(20, 0x11);
    TestStream t(bytes, LE2);
    ORXCdrStreamWindow w{};
    uint32_t id = 0, length = 0;
    uint8_t mu = 0;
    ASSERT_EQ(1, ORXXCdrStream_deserializeV2ParameterHeader(&t.s, &w, &id, &length, &mu));
    EXPECT_EQ(16u, length);
    expectWindowIs(t, t.s, 4, 4, 16);
    EXPECT_EQ(t.at(0), w.bufferStart);
    EXPECT_EQ(t.at(0), w.alignmentOrigin);
    EXPECT_EQ(20u, w.length);
    EXPECT_EQ(4u, t.offset());
}

TEST(XCdrEmHeader, MemberRunningPastTheWindowIsRefused)
{
    /* LC 6, NEXTINT 3 needs 16 bytes; 15 remain. */
    Bytes bytes = {0x06, 0, 0, 0x60, 0x03, 0, 0, 0};
    bytes.resize(19, 0x11);
    TestStream t(bytes, LE2);
    ORXCdrStreamWindow w{};
    uint32_t id = 0, length = 0;
    uint8_t mu = 0;
    EXPECT_EQ(0, ORXXCdrStream_deserializeV2ParameterHeader(&t.s, &w, &id, &length, &mu));
    expectWindowIs(t, t.s, 0, 0, 19);

    /* LC 4 with a NEXTINT of 0xFFFFFFFF. */
    TestStream u(Bytes{0x01, 0, 0, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, LE2);
    EXPECT_EQ(0, ORXXCdrStream_deserializeV2ParameterHeader(&u.s, &w, &id, &length, &mu));
    expectWindowIs(u, u.s, 0, 0, 12);
}

TEST(XCdrEmHeader, BigEndianHeaderIsReadInDataOrder)
{
    TestStream t(Bytes{0xC0, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x05}, BE2);
    uint32_t id = 0, length = 0;
    uint8_t mu = 0;
    ASSERT_EQ(1, ORXXCdrStream_deserializeV2ParameterHeader(&t.s, nullptr, &id, &length, &mu));
    EXPECT_EQ(0x102u, id);
    EXPECT_EQ(5u, length);
    EXPECT_EQ(1, mu);
}

/* ---- DHEADER -------------------------------------------------------------- */

TEST(XCdrDHeader, WritesPlaceholderAndPatchesLength)
{
    TestStream t(16, 0xAA, LE2);
    t.s.cursor = t.at(2);
    char *position = ORXXCdrStream_serializeDHeader(&t.s);
    ASSERT_EQ(t.at(4), position);
    std::memset(t.s.cursor, 0x11, 5);
    t.s.cursor += 5;
    ASSERT_EQ(1, ORXXCdrStream_serializeDHeaderLength(&t.s, position));
    EXPECT_EQ((Bytes{0x05, 0x00, 0x00, 0x00}), Bytes(t.buffer.begin() + 4, t.buffer.begin() + 8));
    EXPECT_EQ(13u, t.offset()) << "the cursor stays at the end of the object";
}

TEST(XCdrDHeader, EmptyObjectGetsLengthZeroBigEndianToo)
{
    TestStream t(8, 0xAA, BE2);
    char *position = ORXXCdrStream_serializeDHeader(&t.s);
    ASSERT_NE(nullptr, position);
    ASSERT_EQ(1, ORXXCdrStream_serializeDHeaderLength(&t.s, position));
    EXPECT_EQ((Bytes{0, 0, 0, 0}), t.written());

    TestStream b(12, 0xAA, BE2);
    position = ORXXCdrStream_serializeDHeader(&b.s);
    b.s.cursor += 3;
    ASSERT_EQ(1, ORXXCdrStream_serializeDHeaderLength(&b.s, position));
    EXPECT_EQ((Bytes{0, 0, 0, 3}), Bytes(b.buffer.begin(), b.buffer.begin() + 4));
}

TEST(XCdrDHeader, PatchOutsideTheWindowOrAfterTheCursorIsRefused)
{
    TestStream t(16, 0xAA, LE2);
    t.s.cursor = t.at(6);
    EXPECT_EQ(0, ORXXCdrStream_serializeDHeaderLength(&t.s, nullptr));
    EXPECT_EQ(0, ORXXCdrStream_serializeDHeaderLength(&t.s, t.at(4))) << "cursor inside the DHEADER";
    EXPECT_EQ(0, ORXXCdrStream_serializeDHeaderLength(&t.s, t.at(8))) << "position after the cursor";
    t.s.bufferStart = t.at(4);
    t.s.length = 12;
    t.s.cursor = t.at(12);
    EXPECT_EQ(0, ORXXCdrStream_serializeDHeaderLength(&t.s, t.at(0))) << "before the window";
    EXPECT_EQ(Bytes(16, 0xAA), t.buffer);
}

TEST(XCdrDHeader, WriteWithoutRoomLeavesBufferAlone)
{
    TestStream t(7, 0xAA, LE2);
    t.s.cursor = t.at(1);
    t.s.zeroOnAlign = 1;
    EXPECT_EQ(nullptr, ORXXCdrStream_serializeDHeader(&t.s));
    EXPECT_EQ(Bytes(7, 0xAA), t.buffer);
    EXPECT_EQ(1u, t.offset());
}

TEST(XCdrDHeader, ReadWithWindowNarrowsToTheObject)
{
    Bytes bytes = {0x08, 0, 0, 0};
    bytes.resize(16, 0x11);
    TestStream t(bytes, LE2);
    uint8_t invalid = 9;
    uint32_t length = 0;
    char *after = nullptr;
    ORXCdrStreamWindow w{};
    ASSERT_EQ(1, ORXXCdrStream_deserializeDHeader(&t.s, &invalid, &length, &after, &w));
    EXPECT_EQ(0, invalid);
    EXPECT_EQ(8u, length);
    EXPECT_EQ(t.at(4), after);
    expectWindowIs(t, t.s, 4, 4, 8);
    EXPECT_EQ(16u, w.length);
}

TEST(XCdrDHeader, LengthPastTheWindowIsMalformed)
{
    /* DHEADER 100 with 50 bytes left after it. */
    Bytes bytes = {100, 0, 0, 0};
    bytes.resize(54, 0x11);
    TestStream t(bytes, LE2);
    uint8_t invalid = 0;
    uint32_t length = 0;
    char *after = t.at(0);
    ORXCdrStreamWindow w{};
    EXPECT_EQ(0, ORXXCdrStream_deserializeDHeader(&t.s, &invalid, &length, &after, &w));
    EXPECT_EQ(1, invalid);
    EXPECT_EQ(nullptr, after);
    expectWindowIs(t, t.s, 0, 0, 54);

    TestStream u(bytes, LE2);
    invalid = 0;
    EXPECT_EQ(0, ORXXCdrStream_skipDHeader(&u.s, &invalid));
    EXPECT_EQ(1, invalid);

    /* The largest length and the exact fit. */
    TestStream v(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0}, LE2);
    EXPECT_EQ(0, ORXXCdrStream_skipDHeader(&v.s, &invalid));
    EXPECT_EQ(1, invalid);
    bytes[0] = 50;
    TestStream x(bytes, LE2);
    EXPECT_EQ(1, ORXXCdrStream_skipDHeader(&x.s, &invalid));
    EXPECT_EQ(0, invalid);
    EXPECT_EQ(54u, x.offset());
}

TEST(XCdrDHeader, TruncatedHeaderIsAnEarlyEndNotMalformed)
{
    TestStream t(Bytes{0x08, 0x00}, LE2);
    uint8_t invalid = 9;
    uint32_t length = 0;
    ORXCdrStreamWindow w{};
    EXPECT_EQ(0, ORXXCdrStream_deserializeDHeader(&t.s, &invalid, &length, nullptr, &w));
    EXPECT_EQ(0, invalid);
    invalid = 9;
    EXPECT_EQ(0, ORXXCdrStream_skipDHeader(&t.s, &invalid));
    EXPECT_EQ(0, invalid);
    EXPECT_EQ(0u, t.offset());
}

/* ---- XCDR1 parameter headers: writing ------------------------------------- */

TEST(XCdrV1Header, ShortFormWithWindowAndLengthPatch)
{
    TestStream t(16, 0xAA, LE1);
    t.s.cursor = t.at(2);
    t.s.zeroOnAlign = 1;
    ORXCdrStreamWindow w{};
    char *lengthPosition = ORXXCdrStream_serializeV1ParameterHeader(&t.s, &w, 0, 5, 1);
    ASSERT_EQ(t.at(6), lengthPosition);
    expectWindowIs(t, t.s, 8, 8, 8);
    /* A 3-byte value, then the length with the trailing alignment. */
    std::memset(t.s.cursor, 0x11, 3);
    t.s.cursor += 3;
    t.s.zeroOnAlign = 0;
    ASSERT_EQ(1, ORXXCdrStream_serializeV1ParameterLength(&t.s, &w, 0, 1, lengthPosition));
    EXPECT_EQ((Bytes{0xAA, 0xAA, 0x00, 0x00, 0x05, 0x40, 0x04, 0x00, 0x11, 0x11, 0x11, 0x00}), t.written());
    expectWindowIs(t, t.s, 0, 8, 16);
    EXPECT_EQ(0, t.s.zeroOnAlign);
}

TEST(XCdrV1Header, ExtendedFormBigEndian)
{
    TestStream t(32, 0xAA, ORX_CDR_ENCAPSULATION_ID_CDR_BE);
    ORXCdrStreamWindow w{};
    char *lengthPosition = ORXXCdrStream_serializeV1ParameterHeader(&t.s, &w, 1, 0x123456, 1);
    ASSERT_EQ(t.at(8), lengthPosition);
    expectWindowIs(t, t.s, 12, 12, 20);
    t.s.cursor += 8;
    ASSERT_EQ(1, ORXXCdrStream_serializeV1ParameterLength(&t.s, &w, 1, 1, lengthPosition));
    EXPECT_EQ((Bytes{0x7F, 0x01, 0x00, 0x08, 0x40, 0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x08}),
              Bytes(t.buffer.begin(), t.buffer.begin() + 12));
    expectWindowIs(t, t.s, 0, 12, 32);
}

TEST(XCdrV1Header, WithoutWindowOnlyTheOriginMoves)
{
    TestStream t(16, 0xAA, LE1);
    char *lengthPosition = ORXXCdrStream_serializeV1ParameterHeader(&t.s, nullptr, 0, 9, 0);
    ASSERT_EQ(t.at(2), lengthPosition);
    EXPECT_EQ(t.at(0), t.s.savedOrigin);
    expectWindowIs(t, t.s, 0, 4, 16);
    t.s.cursor += 2;
    ASSERT_EQ(1, ORXXCdrStream_serializeV1ParameterLength(&t.s, nullptr, 0, 0, lengthPosition));
    EXPECT_EQ((Bytes{0x09, 0x00, 0x02, 0x00}), Bytes(t.buffer.begin(), t.buffer.begin() + 4));
}

TEST(XCdrV1Header, AlignOnlyRestoreDoesNotZeroPadding)
{
    TestStream t(16, 0xAA, LE1);
    ORXCdrStreamWindow w{};
    ASSERT_NE(nullptr, ORXXCdrStream_serializeV1ParameterHeader(&t.s, &w, 0, 9, 0));
    t.s.cursor += 1;
    t.s.zeroOnAlign = 1;
    ASSERT_EQ(1, ORXXCdrStream_serializeV1ParameterLength(&t.s, &w, 0, 1, nullptr));
    EXPECT_EQ(8u, t.offset());
    EXPECT_EQ(0xAA, t.buffer[5]);
    expectWindowIs(t, t.s, 0, 4, 16);
}

TEST(XCdrV1Header, ShortLengthThatDoesNotFitSixteenBitsIsRefused)
{
    TestStream t(0x10010, 0xAA, LE1);
    ORXCdrStreamWindow w{};
    char *lengthPosition = ORXXCdrStream_serializeV1ParameterHeader(&t.s, &w, 0, 9, 0);
    ASSERT_NE(nullptr, lengthPosition);
    t.s.cursor += 0x10000;
    EXPECT_EQ(0, ORXXCdrStream_serializeV1ParameterLength(&t.s, &w, 0, 0, lengthPosition));
    EXPECT_EQ(0x00, t.buffer[2]) << "the placeholder stays";
    EXPECT_EQ(0x00, t.buffer[3]);
    EXPECT_EQ(0, ORXXCdrStream_serializeV1ParameterLength(&t.s, &w, 0, 0, t.at(0x10008)))
        << "a position after the cursor";
    expectWindowIs(t, t.s, 0, 4, 0x10010);
}

TEST(XCdrV1Header, HeaderWithoutRoomFailsUntouched)
{
    TestStream t(11, 0xAA, LE1);
    ORXCdrStreamWindow w{};
    EXPECT_EQ(nullptr, ORXXCdrStream_serializeV1ParameterHeader(&t.s, &w, 1, 9, 0));
    EXPECT_EQ(Bytes(11, 0xAA), t.buffer);
    expectWindowIs(t, t.s, 0, 0, 11);
    EXPECT_EQ(0u, t.offset());
}

TEST(XCdrV1Header, SizePassNarrowsOrMovesOriginLikeTheWriter)
{
    TestStream t(32, 0xAA, LE1);
    t.s.cursor = t.at(1);
    ORXCdrStreamWindow w{};
    ASSERT_EQ(1, ORXXCdrStream_incrementV1ParameterHeaderSize(&t.s, &w, 1));
    expectWindowIs(t, t.s, 16, 16, 16);
    EXPECT_EQ(32u, w.length);
    TestStream u(32, 0xAA, LE1);
    ASSERT_EQ(1, ORXXCdrStream_incrementV1ParameterHeaderSize(&u.s, nullptr, 0));
    expectWindowIs(u, u.s, 0, 4, 32);
    EXPECT_EQ(u.at(0), u.s.savedOrigin);
    EXPECT_EQ(Bytes(32, 0xAA), t.buffer);
    u.s.length = 7;
    EXPECT_EQ(0, ORXXCdrStream_incrementV1ParameterHeaderSize(&u.s, nullptr, 0));
}

/* ---- XCDR1 parameter headers: reading ------------------------------------- */

struct V1Case {
    const char *name;
    Bytes bytes; /* little-endian */
    bool ok;
    uint32_t id;
    uint32_t length;
    bool extended;
    bool mustUnderstand;
    uint32_t valueStart;
};

class XCdrV1HeaderRead : public ::testing::TestWithParam<V1Case> {};

TEST_P(XCdrV1HeaderRead, Case)
{
    const V1Case &c = GetParam();
    TestStream t(c.bytes, LE1);
    ORXCdrStreamWindow w{};
    uint32_t id = 0, length = 0;
    uint8_t extended = 9, mu = 9;
    ASSERT_EQ(c.ok ? 1 : 0, ORXXCdrStream_deserializeV1ParameterHeader(&t.s, &w, &id, &length, &extended, &mu));
    if (c.ok) {
        EXPECT_EQ(c.id, id);
        EXPECT_EQ(c.length, length);
        EXPECT_EQ(c.extended ? 1 : 0, extended);
        EXPECT_EQ(c.mustUnderstand ? 1 : 0, mu);
        expectWindowIs(t, t.s, c.valueStart, c.valueStart, c.length);
        EXPECT_EQ((uint32_t)c.bytes.size(), w.length);
    } else {
        expectWindowIs(t, t.s, 0, 0, (uint32_t)c.bytes.size());
    }
}

Bytes withValue(Bytes header, size_t valueBytes)
{
    header.resize(header.size() + valueBytes, 0x11);
    return header;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XCdrV1HeaderRead,
    ::testing::Values(
        V1Case{"ShortMustUnderstand", withValue({0x05, 0x40, 0x04, 0x00}, 4), true, 5, 4, false, true, 4},
        V1Case{"ShortBit15Ignored", withValue({0x05, 0xC0, 0x04, 0x00}, 4), true, 5, 4, false, true, 4},
        V1Case{"ShortEmptyValue", {0x07, 0x00, 0x00, 0x00}, true, 7, 0, false, false, 4},
        V1Case{"Sentinel", {0x02, 0x3F, 0x00, 0x00}, true, 0x3F02, 0, false, false, 4},
        V1Case{"ShortValuePastWindow", withValue({0x05, 0x00, 0x08, 0x00}, 7), false, 0, 0, false, false, 0},
        V1Case{"TruncatedShort", {0x05, 0x00, 0x08}, false, 0, 0, false, false, 0},
        V1Case{"Extended", withValue({0x01, 0x7F, 0x08, 0x00, 0x56, 0x34, 0x12, 0x40, 0x03, 0, 0, 0}, 3), true,
               0x123456, 3, true, true, 12},
        V1Case{"ExtendedMarkerWithoutMustUnderstandBit",
               withValue({0x01, 0x3F, 0x08, 0x00, 0x56, 0x34, 0x12, 0x00, 0x03, 0, 0, 0}, 3), true, 0x123456, 3, true,
               false, 12},
        V1Case{"ExtendedLongerHeaderSkipsExtraBytes",
               withValue({0x01, 0x7F, 0x0C, 0x00, 0x09, 0, 0, 0, 0x02, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}, 2), true, 9, 2,
               true, false, 16},
        V1Case{"ExtendedExtraBytesPastWindow", withValue({0x01, 0x7F, 0x10, 0x00, 0x09, 0, 0, 0, 0x00, 0, 0, 0}, 7),
               false, 0, 0, true, false, 0},
        V1Case{"ExtendedLengthAbove31Bits", withValue({0x01, 0x7F, 0x08, 0x00, 0x09, 0, 0, 0, 0x00, 0, 0, 0x80}, 8),
               false, 0, 0, true, false, 0},
        V1Case{"ExtendedLengthPastWindow", withValue({0x01, 0x7F, 0x08, 0x00, 0x09, 0, 0, 0, 0x05, 0, 0, 0}, 4), false,
               0, 0, true, false, 0},
        V1Case{"TruncatedExtended", {0x01, 0x7F, 0x08, 0x00, 0x09, 0, 0, 0}, false, 0, 0, true, false, 0}),
    [](const ::testing::TestParamInfo<V1Case> &i) { return std::string(i.param.name); });

TEST(XCdrV1Header, ReadingNeedsAWindow)
{
    TestStream t(Bytes{0x05, 0x00, 0x00, 0x00}, LE1);
    uint32_t id = 0, length = 0;
    uint8_t extended = 0;
    EXPECT_EQ(0, ORXXCdrStream_deserializeV1ParameterHeader(&t.s, nullptr, &id, &length, &extended, nullptr));
    EXPECT_EQ(0u, t.offset());
}

TEST(XCdrV1Header, SkipMovesPastValueAndReportsSentinel)
{
    Bytes bytes = {0x05, 0x00, 0x03, 0x00, 0x11, 0x11, 0x11, 0x00, 0x02, 0x3F, 0x00, 0x00};
    TestStream t(bytes, LE1);
    uint8_t sentinel = 9;
    ASSERT_EQ(1, ORXXCdrStream_skipV1ParameterHeader(&t.s, &sentinel));
    EXPECT_EQ(0, sentinel);
    EXPECT_EQ(7u, t.offset());
    expectWindowIs(t, t.s, 0, 4, 12);
    ASSERT_EQ(1, ORXXCdrStream_skipV1ParameterHeader(&t.s, &sentinel));
    EXPECT_EQ(1, sentinel);
    EXPECT_EQ(12u, t.offset());
    expectWindowIs(t, t.s, 0, 12, 12);
    EXPECT_EQ(0, ORXXCdrStream_skipV1ParameterHeader(&t.s, &sentinel)) << "end of data";
    EXPECT_EQ(0, sentinel);
}

/* ---- Fast-forward --------------------------------------------------------- */

struct Sizer {
    uint32_t alignment;
    uint32_t size;
};

/* Sizes count like elements the way the size pass does: align, then the
 * element's bytes; calls the fast-forward before each element. Returns the
 * final cursor offset, or -1 on failure; *calls counts fast-forward calls. */
int64_t sizeRun(TestStream &t, Sizer e, uint32_t count, uint32_t *calls)
{
    ORXXCdrFastForwardState state;
    ORXXCdrFastForwardState_initialize(&state);
    *calls = 0;
    /* Like the size pass: visit elements until the fast-forward says done. */
    for (uint32_t i = 0; i < count + 20; ++i) {
        uint8_t done = 0;
        ++*calls;
        if (!ORXXCdrStream_fastForwardRepeatedElements(&state, &t.s, &done, count)) {
            return -1;
        }
        if (done) return t.offset();
        if (!ORXXCdrStream_align(&t.s, e.alignment)) return -1;
        t.s.cursor += e.size;
    }
    return -2; /* never done */
}

int64_t sizeNaive(TestStream &t, Sizer e, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (!ORXXCdrStream_align(&t.s, e.alignment)) return -1;
        t.s.cursor += e.size;
    }
    return t.offset();
}

TEST(XCdrFastForward, ThousandTwelveByteElementsJumpAtTheThirdCall)
{
    TestStream t(16384, 0, LE1);
    uint32_t calls = 0;
    EXPECT_EQ(12000, sizeRun(t, Sizer{4, 12}, 1000, &calls));
    EXPECT_EQ(3u, calls);
}

TEST(XCdrFastForward, ThreeEightByteElementsDoneAtSecondCall)
{
    TestStream t(64, 0, LE1);
    ORXXCdrFastForwardState state;
    ORXXCdrFastForwardState_initialize(&state);
    uint8_t done = 9;
    ASSERT_EQ(1, ORXXCdrStream_fastForwardRepeatedElements(&state, &t.s, &done, 3));
    EXPECT_EQ(0, done);
    t.s.cursor += 8;
    ASSERT_EQ(1, ORXXCdrStream_fastForwardRepeatedElements(&state, &t.s, &done, 3));
    EXPECT_EQ(1, done);
    EXPECT_EQ(24u, t.offset()) << "moved by 16 bytes in one step";
}

TEST(XCdrFastForward, MatchesElementByElementSizing)
{
    const Sizer sizers[] = {{1, 1}, {4, 12}, {8, 8}, {8, 12}, {2, 3}, {4, 5}, {8, 1}, {4, 7}};
    const uint32_t counts[] = {0, 1, 2, 3, 7, 8, 9, 100, 101};
    const uint16_t ids[] = {LE1, LE2};
    const uint32_t starts[] = {0, 1, 3, 5};
    for (uint16_t id : ids) {
        for (const Sizer &e : sizers) {
            if (id == LE2 && e.alignment > 4) {
                continue; /* XCDR2 never aligns beyond 4 */
            }
            for (uint32_t count : counts) {
                for (uint32_t start : starts) {
                    TestStream a(4096, 0, id), b(4096, 0, id);
                    a.s.cursor = a.at(start);
                    b.s.cursor = b.at(start);
                    uint32_t calls = 0;
                    EXPECT_EQ(sizeNaive(b, e, count), sizeRun(a, e, count, &calls))
                        << "id " << id << " align " << e.alignment << " size " << e.size << " count " << count
                        << " start " << start;
                    EXPECT_LE(calls, 18u);
                }
            }
        }
    }
}

TEST(XCdrFastForward, JumpPastTheWindowFails)
{
    TestStream t(64, 0, LE1);
    uint32_t calls = 0;
    EXPECT_EQ(-1, sizeRun(t, Sizer{4, 8}, 100, &calls));
}

/* ---- Member search -------------------------------------------------------- */

/* A mutable object: DHEADER, then id 1 (LC 2, 4 bytes), id 2 (LC 4, 3 bytes
 * and a pad), id 3 (LC 6, NEXTINT 2: 12 bytes). */
Bytes mutableObject()
{
    Bytes body = {
        0x01, 0, 0, 0x20, 0xA1, 0xA1, 0xA1, 0xA1,                                                 /* id 1 */
        0x02, 0, 0, 0x40, 0x03, 0,    0,    0,    0xB2, 0xB2, 0xB2, 0,                            /* id 2 */
        0x03, 0, 0, 0x60, 0x02, 0,    0,    0,    0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, /* id 3 */
    };
    Bytes object = {(unsigned char)body.size(), 0, 0, 0};
    object.insert(object.end(), body.begin(), body.end());
    return object;
}

TEST(XCdrFindMember, FindsEachMemberAndKeepsTheWindow)
{
    const struct {
        uint32_t id;
        uint32_t length;
        uint32_t cursor;
    } expected[] = {{1, 4, 8}, {2, 3, 20}, {3, 12, 28}};
    for (const auto &e : expected) {
        TestStream t(mutableObject(), LE2);
        uint32_t length = 99;
        ASSERT_EQ(1, ORXXCdrStream_findV2MutableSampleMember(&t.s, e.id, &length)) << e.id;
        EXPECT_EQ(e.length, length);
        EXPECT_EQ(e.cursor, t.offset());
        expectWindowIs(t, t.s, 0, 0, (uint32_t)t.buffer.size());
    }
}

TEST(XCdrFindMember, AbsentMemberFailsWithLengthZero)
{
    TestStream t(mutableObject(), LE2);
    uint32_t length = 99;
    EXPECT_EQ(0, ORXXCdrStream_findV2MutableSampleMember(&t.s, 4, &length));
    EXPECT_EQ(0u, length);
    expectWindowIs(t, t.s, 0, 0, (uint32_t)t.buffer.size());
}

TEST(XCdrFindMember, MalformedObjectsFail)
{
    uint32_t length = 99;
    /* The DHEADER claims more than the data holds. */
    Bytes tooLong = mutableObject();
    tooLong[0] += 1;
    TestStream a(tooLong, LE2);
    EXPECT_EQ(0, ORXXCdrStream_findV2MutableSampleMember(&a.s, 3, &length));
    /* The DHEADER ends inside member 3: its length runs past the object. */
    Bytes cut = mutableObject();
    cut[0] -= 4;
    TestStream b(cut, LE2);
    EXPECT_EQ(0, ORXXCdrStream_findV2MutableSampleMember(&b.s, 3, &length));
    EXPECT_EQ(0u, length);
    expectWindowIs(b, b.s, 0, 0, (uint32_t)cut.size());
    /* A member before the wanted one runs past the object. */
    Bytes bad = mutableObject();
    bad[16] = 0xFF; /* NEXTINT of member 2 */
    TestStream c(bad, LE2);
    EXPECT_EQ(0, ORXXCdrStream_findV2MutableSampleMember(&c.s, 3, &length));
    /* Truncated DHEADER. */
    TestStream d(Bytes{0x04, 0x00}, LE2);
    EXPECT_EQ(0, ORXXCdrStream_findV2MutableSampleMember(&d.s, 1, &length));
    /* An empty object. */
    TestStream e(Bytes{0, 0, 0, 0, 0x01, 0, 0, 0x20, 1, 1, 1, 1}, LE2);
    EXPECT_EQ(0, ORXXCdrStream_findV2MutableSampleMember(&e.s, 1, &length));
}

} // namespace

namespace {

/* What the writers produce, the readers take back: an XCDR1 list with a
 * short and an extended parameter and the sentinel, and an XCDR2 mutable
 * object with an LC 4 member, in both byte orders. */
TEST(XCdrHeaderRoundTrip, V1ListAndV2ObjectReadBackWhatWasWritten)
{
    for (uint16_t id : {ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE, ORX_CDR_ENCAPSULATION_ID_PL_CDR_BE}) {
        TestStream t(64, 0xAA, id);
        t.s.zeroOnAlign = 1;
        ORXCdrStreamWindow w{};
        char *len = ORXXCdrStream_serializeV1ParameterHeader(&t.s, &w, 0, 0x21, 0);
        ASSERT_NE(nullptr, len);
        *t.s.cursor++ = 0x55;
        ASSERT_EQ(1, ORXXCdrStream_serializeV1ParameterLength(&t.s, &w, 0, 1, len));
        len = ORXXCdrStream_serializeV1ParameterHeader(&t.s, &w, 1, 0x4567, 1);
        ASSERT_NE(nullptr, len);
        t.s.cursor += 6;
        ASSERT_EQ(1, ORXXCdrStream_serializeV1ParameterLength(&t.s, &w, 1, 1, len));
        ASSERT_NE(nullptr, ORXXCdrStream_serializeV1ParameterHeader(&t.s, &w, 0, ORX_XCDR1_PID_LIST_END, 0));
        ASSERT_EQ(1, ORXXCdrStream_serializeV1ParameterLength(&t.s, &w, 0, 0, nullptr));
        const uint32_t end = t.offset();

        TestStream r(Bytes(t.buffer.begin(), t.buffer.begin() + end), id);
        uint32_t pid = 0, length = 0;
        uint8_t extended = 0, mu = 0;
        ASSERT_EQ(1, ORXXCdrStream_deserializeV1ParameterHeader(&r.s, &w, &pid, &length, &extended, &mu));
        EXPECT_EQ(0x21u, pid);
        EXPECT_EQ(4u, length);
        EXPECT_EQ(0x55, (unsigned char)*r.s.cursor);
        r.s.cursor += length;
        r.s.bufferStart = w.bufferStart;
        r.s.length = w.length;
        ASSERT_EQ(1, ORXXCdrStream_deserializeV1ParameterHeader(&r.s, &w, &pid, &length, &extended, &mu));
        EXPECT_EQ(0x4567u, pid);
        EXPECT_EQ(8u, length);
        EXPECT_EQ(1, extended);
        EXPECT_EQ(1, mu);
        r.s.cursor += length;
        r.s.bufferStart = w.bufferStart;
        r.s.length = w.length;
        uint8_t sentinel = 0;
        ASSERT_EQ(1, ORXXCdrStream_skipV1ParameterHeader(&r.s, &sentinel));
        EXPECT_EQ(1, sentinel);
        EXPECT_EQ(end, r.offset());
    }
    for (uint16_t id : {LE2, BE2}) {
        TestStream t(64, 0xAA, id);
        char *dheader = ORXXCdrStream_serializeDHeader(&t.s);
        uint8_t failed = 1;
        char *nextInt = ORXXCdrStream_serializeV2ParameterHeader(&t.s, &failed, 0x77, 1, 4);
        ASSERT_NE(nullptr, nextInt);
        std::memcpy(t.s.cursor, "abc", 3);
        t.s.cursor += 3;
        /* The NEXTINT counts the bytes after it, as a DHEADER does. */
        ASSERT_EQ(1, ORXXCdrStream_serializeDHeaderLength(&t.s, nextInt));
        ASSERT_EQ(1, ORXXCdrStream_serializeDHeaderLength(&t.s, dheader));

        TestStream r(t.written(), id);
        uint32_t length = 0;
        ASSERT_EQ(1, ORXXCdrStream_findV2MutableSampleMember(&r.s, 0x77, &length));
        EXPECT_EQ(3u, length);
        EXPECT_EQ(0, std::memcmp(r.s.cursor, "abc", 3));
    }
}

} // namespace
