/* Stream set-up, encapsulation header, XCDR alignment and finishing a sample,
 * against hand-built byte vectors. */
#include "xcdr/stream/Stream.h"

#include <gtest/gtest.h>

#include "support/LogFixture.h"
#include "xcdr/stream/StreamTestSupport.h"

using xcdrtest::Bytes;
using xcdrtest::TestStream;

namespace {

// Pre-filling the struct with a known pattern separates fields that the function sets from fields
// it leaves alone. An untouched 16-bit encapsulationId must still read 0x5A5A, while the window,
// the cursor and the two flags must not show the pattern.
TEST(XCdrStreamInit, InitWithBufferSetsWindowAndLeavesOtherFields)
{
    char buffer[8];
    ORXCdrStream s;
    std::memset(&s, 0x5A, sizeof(s));
    ORXXCdrStream_initWithBuffer(&s, buffer, sizeof(buffer));
    EXPECT_EQ(buffer, s.bufferStart);
    EXPECT_EQ(buffer, s.alignmentOrigin);
    EXPECT_EQ(buffer, s.cursor);
    EXPECT_EQ(8u, s.length);
    EXPECT_EQ(1, s.nativeEndianness);
    EXPECT_EQ(0, s.zeroOnAlign);
    /* Nothing else is the business of this initialisation. */
    EXPECT_EQ(0x5A5A, s.encapsulationId);
}

/* ---- Alignment ------------------------------------------------------------ */

struct AlignCase {
    const char *name;
    // The origin may lie after bufferStart. Padding is counted from the origin, while the room
    // left is judged against the window that starts at bufferStart.
    uint32_t originOffset; /* origin relative to bufferStart */
    uint32_t cursorOffset; /* cursor relative to bufferStart */
    uint32_t length;
    uint32_t alignment;
    int32_t zeroOnAlign;
    bool ok;
    // Compared when ok is true. For a failing case the test expects the cursor still at
    // cursorOffset and does not look at this value.
    uint32_t cursorAfter;
};

class XCdrStreamAlign : public ::testing::TestWithParam<AlignCase> {};

// Sets up one row of the table by hand and checks three things: the return value, the cursor and
// the content of the whole buffer.
TEST_P(XCdrStreamAlign, Case)
{
    const AlignCase &c = GetParam();
    Bytes bytes(16, 0xAA);
    TestStream t(bytes);
    // The window shrinks but the buffer keeps its 16 bytes, so a write past the window still lands
    // in memory that the byte loop below inspects.
    t.s.length = c.length;
    t.s.alignmentOrigin = t.at(c.originOffset);
    t.s.cursor = t.at(c.cursorOffset);
    t.s.zeroOnAlign = c.zeroOnAlign;
    EXPECT_EQ(c.ok ? 1 : 0, ORXXCdrStream_align(&t.s, c.alignment));
    EXPECT_EQ(c.ok ? c.cursorAfter : c.cursorOffset, t.offset());
    /* Padding bytes are zero exactly when asked and the alignment succeeded;
     * nothing else is touched. */
    for (uint32_t i = 0; i < 16; ++i) {
        const bool padded = c.ok && c.zeroOnAlign && i >= c.cursorOffset && i < c.cursorAfter;
        EXPECT_EQ(padded ? 0x00 : 0xAA, t.buffer[i]) << "byte " << i;
    }
}

// Two rows traced: origin 1 and cursor 3 are 2 bytes apart, so alignment 4 needs 2 more and the
// cursor ends at 5. With cursor 4, length 7 and alignment 8, 4 bytes are needed and 3 are left, so
// the call fails and the cursor stays. The last row starts with the cursor at 9 in a window of 8,
// where an unsigned 8 - 9 would wrap to a huge amount of room. The names become test names, so
// they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, XCdrStreamAlign,
                         ::testing::Values(AlignCase{"AlignOneWithEmptyWindow", 0, 0, 0, 1, 1, true, 0},
                                           AlignCase{"AlreadyAlignedEmptyWindow", 0, 0, 0, 8, 1, true, 0},
                                           AlignCase{"AlreadyAlignedAtEnd", 0, 8, 8, 8, 1, true, 8},
                                           AlignCase{"FourToEightThreeLeft", 0, 4, 7, 8, 1, false, 4},
                                           AlignCase{"FourToEightExactlyFourLeftZeroed", 0, 4, 8, 8, 1, true, 8},
                                           AlignCase{"FourToEightExactlyFourLeftNotZeroed", 0, 4, 8, 8, 0, true, 8},
                                           AlignCase{"CountsFromOriginNotBufferStart", 1, 3, 16, 4, 1, true, 5},
                                           AlignCase{"OriginAfterStartAlreadyAligned", 3, 7, 16, 4, 1, true, 7},
                                           AlignCase{"TwoFromOne", 0, 1, 16, 2, 1, true, 2},
                                           AlignCase{"CursorPastWindowNeedsPadding", 0, 9, 8, 4, 1, false, 9}),
                         [](const ::testing::TestParamInfo<AlignCase> &i) { return std::string(i.param.name); });

/* ---- Encapsulation header ------------------------------------------------- */

TEST(XCdrStreamEncapsulation, FromHeaderTakesIdAndByteOrderButNotOptions)
{
    // The source header carries options 3, but the written header must have options 0. The odd id
    // 7 selects little endian.
    const unsigned char le[4] = {0x00, 0x07, 0x00, 0x03};
    TestStream t(8, 0xAA);
    ASSERT_EQ(1, ORXXCdrStream_serializeAndSetCdrEncapsulationFromHeader(&t.s, reinterpret_cast<const char *>(le)));
    EXPECT_EQ((Bytes{0x00, 0x07, 0x00, 0x00}), t.written());
    EXPECT_EQ(7, t.s.encapsulationId);
    EXPECT_EQ(ORX_CDR_LITTLE_ENDIAN, t.s.endianness);
    EXPECT_EQ(0, t.s.needByteSwap);

    const unsigned char be[4] = {0x00, 0x06, 0x00, 0x00};
    // Starts as little endian, so the switch to big endian for the even id 6 is visible in both
    // endianness and needByteSwap.
    TestStream u(8, 0xAA, ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    ASSERT_EQ(1, ORXXCdrStream_serializeAndSetCdrEncapsulationFromHeader(&u.s, reinterpret_cast<const char *>(be)));
    EXPECT_EQ((Bytes{0x00, 0x06, 0x00, 0x00}), u.written());
    EXPECT_EQ(ORX_CDR_BIG_ENDIAN, u.s.endianness);
    EXPECT_EQ(1, u.s.needByteSwap);
}

// Id 7 is odd and would mean little endian, yet the flag 0 must win. The header bytes for the
// options become zero while the options field of the stream keeps 0x1234, so the two differ after
// this call.
TEST(XCdrStreamEncapsulation, WithEndiannessTakesOrderFromFlagNotFromId)
{
    TestStream t(8, 0xAA);
    t.s.encapsulationOptions = 0x1234;
    ASSERT_EQ(1, ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(&t.s, 7, 0));
    EXPECT_EQ((Bytes{0x00, 0x07, 0x00, 0x00}), t.written());
    EXPECT_EQ(7, t.s.encapsulationId);
    EXPECT_EQ(ORX_CDR_BIG_ENDIAN, t.s.endianness);
    EXPECT_EQ(1, t.s.needByteSwap);
    EXPECT_EQ(0x1234, t.s.encapsulationOptions);
}

TEST(XCdrStreamEncapsulation, ReadsIdOptionsAndByteOrderBigEndian)
{
    // The stream begins with a big endian id, so the change to little endian has to come from the
    // header that is read. The fifth byte lies behind the header and must stay unread, hence
    // offset 4 at the end.
    TestStream t(Bytes{0x00, 0x0B, 0x00, 0x02, 0xFF}, ORX_CDR_ENCAPSULATION_ID_CDR_BE);
    ASSERT_EQ(1, ORXXCdrStream_deserializeAndSetCdrEncapsulation(&t.s));
    EXPECT_EQ(11, t.s.encapsulationId);
    EXPECT_EQ(2, t.s.encapsulationOptions);
    EXPECT_EQ(ORX_CDR_LITTLE_ENDIAN, t.s.endianness);
    EXPECT_EQ(0, t.s.needByteSwap);
    EXPECT_EQ(4u, t.offset());

    // Id and options are read high byte first whatever byte order the id selects: 0x01, 0x00 gives
    // 0x0100, not 1.
    TestStream b(Bytes{0x00, 0x0A, 0x01, 0x00});
    ASSERT_EQ(1, ORXXCdrStream_deserializeAndSetCdrEncapsulation(&b.s));
    EXPECT_EQ(10, b.s.encapsulationId);
    EXPECT_EQ(0x0100, b.s.encapsulationOptions);
    EXPECT_EQ(1, b.s.needByteSwap);
}

TEST(XCdrStreamEncapsulation, DefaultWritesCurrentIdAndOptions)
{
    TestStream t(4, 0xAA);
    // Four different byte values make a swapped write show up, for example as 02 01 04 03. The
    // buffer holds exactly one header, so the smallest window that suffices is covered too.
    t.s.encapsulationId = 0x0102;
    t.s.encapsulationOptions = 0x0304;
    ASSERT_EQ(1, ORXXCdrStream_serializeCdrEncapsulationDefault(&t.s));
    EXPECT_EQ((Bytes{0x01, 0x02, 0x03, 0x04}), t.written());
}

TEST(XCdrStreamEncapsulation, EveryHeaderOperationFailsInAWindowShorterThanFour)
{
    const unsigned char header[4] = {0x00, 0x01, 0x00, 0x00};
    for (uint32_t size = 0; size < 4; ++size) {
        TestStream t(4, 0xAA);
        // The buffer has four real bytes and the window has fewer, so a write that ignores the
        // window would show in the buffer comparison at the end of the loop.
        t.s.length = size;
        t.s.encapsulationId = 3;
        EXPECT_EQ(0, ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(&t.s, 1, 1));
        EXPECT_EQ(
            0, ORXXCdrStream_serializeAndSetCdrEncapsulationFromHeader(&t.s, reinterpret_cast<const char *>(header)));
        EXPECT_EQ(0, ORXXCdrStream_serializeCdrEncapsulationDefault(&t.s));
        // Taken after the failed writes, so the check that follows covers the read alone and says
        // nothing about the id after a failed write.
        const uint16_t id = t.s.encapsulationId;
        EXPECT_EQ(0, ORXXCdrStream_deserializeAndSetCdrEncapsulation(&t.s));
        EXPECT_EQ(id, t.s.encapsulationId) << "a failed read changes nothing";
        EXPECT_EQ(0u, t.offset());
        EXPECT_EQ(Bytes(4, 0xAA), t.buffer) << "size " << size;
    }
}

TEST(XCdrStreamEncapsulation, HeaderAfterCursorMovedPastWindowFails)
{
    // The window of 8 is long enough for a header, but 2 bytes are left behind the cursor. The
    // room must be measured from the cursor, not from the window length.
    TestStream t(8, 0xAA);
    t.s.cursor = t.at(6);
    EXPECT_EQ(0, ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(&t.s, 1, 1));
    EXPECT_EQ(Bytes(8, 0xAA), t.buffer);
}

/* ---- Finishing a sample --------------------------------------------------- */

class XCdrStreamFinish : public logtest::LogFixture {};

/* A sample of bodyBytes after its header, origin past the header as the
 * type plug-ins set it. */
TestStream sampleWithBody(uint32_t bodyBytes, uint32_t capacity)
{
    // The caller must keep 4 + bodyBytes within capacity, since memset does not check it. EXPECT
    // is used because a fatal ASSERT cannot return from a function with a result. The stream holds
    // pointers into the vector's heap block; they stay valid on return because the vector is moved
    // or built in place, whereas a copy would leave them aimed at the old block.
    TestStream t(capacity, 0xAA);
    EXPECT_EQ(1, ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(&t.s, 7, 1));
    t.s.alignmentOrigin = t.s.cursor;
    std::memset(t.s.cursor, 0x11, bodyBytes);
    t.s.cursor += bodyBytes;
    return t;
}

TEST_F(XCdrStreamFinish, AlignedSampleNeedsNoPadding)
{
    TestStream t = sampleWithBody(4, 16);
    t.s.cursor = t.at(8);
    // Starts at 9, so the expected 0 proves that the function writes the count even when there is
    // nothing to pad.
    uint8_t padding = 9;
    ASSERT_EQ(1, ORXXCdrStream_finish(&t.s, &padding, 1));
    EXPECT_EQ(0, padding);
    EXPECT_EQ(0, t.s.encapsulationOptions);
    EXPECT_EQ((Bytes{0x00, 0x07, 0x00, 0x00}), Bytes(t.buffer.begin(), t.buffer.begin() + 4));
    EXPECT_EQ(8u, t.offset());
}

TEST_F(XCdrStreamFinish, PaddingIsZeroedAndRecordedInTheHeader)
{
    // Traced: the header takes 4 bytes and the body 5, so the cursor is at 9 and 5 bytes past the
    // origin. Reaching a multiple of 4 takes 3 bytes, which end at offset 12 and appear as the
    // options value 3 in the header.
    TestStream t(16, 0xAA);
    ASSERT_EQ(1, ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(&t.s, 7, 1));
    t.s.alignmentOrigin = t.s.cursor;
    std::memset(t.s.cursor, 0x11, 5);
    t.s.cursor += 5;
    // Zero-filling is switched off on the stream, yet the padding must still come out as zeros
    // instead of the 0xAA fill.
    t.s.zeroOnAlign = 0;
    uint8_t padding = 0;
    ASSERT_EQ(1, ORXXCdrStream_finish(&t.s, &padding, 1));
    EXPECT_EQ(3, padding);
    EXPECT_EQ(3, t.s.encapsulationOptions);
    EXPECT_EQ(0, t.s.zeroOnAlign) << "the forced zero-fill is put back";
    EXPECT_EQ((Bytes{0x00, 0x07, 0x00, 0x03, 0x11, 0x11, 0x11, 0x11, 0x11, 0x00, 0x00, 0x00}), t.written());
    // The first byte after the padding keeps its fill, so the zeroing stops at offset 12.
    EXPECT_EQ(0xAA, t.buffer[12]);
}

TEST_F(XCdrStreamFinish, WithoutRecordingTheOptionsBecomeZero)
{
    TestStream t(16, 0xAA);
    ASSERT_EQ(1, ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(&t.s, 7, 1));
    t.s.encapsulationOptions = 0x0102;
    // Non-zero options are planted in both the stream and the header bytes, so the zeros expected
    // later must have been written by the call.
    t.buffer[2] = 0x01;
    t.buffer[3] = 0x02;
    t.s.alignmentOrigin = t.s.cursor;
    t.s.cursor += 5;
    t.s.zeroOnAlign = 1;
    uint8_t padding = 0;
    ASSERT_EQ(1, ORXXCdrStream_finish(&t.s, &padding, 0));
    EXPECT_EQ(3, padding);
    EXPECT_EQ(0, t.s.encapsulationOptions);
    EXPECT_EQ(0x00, t.buffer[2]);
    EXPECT_EQ(0x00, t.buffer[3]);
    EXPECT_EQ(1, t.s.zeroOnAlign);
}

TEST_F(XCdrStreamFinish, PaddingThatDoesNotFitFailsAndLogs)
{
    TestStream t(10, 0xAA);
    ASSERT_EQ(1, ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(&t.s, 7, 1));
    t.s.alignmentOrigin = t.s.cursor;
    t.s.cursor += 5; /* offset 9 of 10: 3 bytes of padding needed, 1 left */
    // The value 7 must survive, as a failed call leaves the output alone. The cursor and the last
    // byte must be unchanged as well.
    uint8_t padding = 7;
    EXPECT_EQ(0, ORXXCdrStream_finish(&t.s, &padding, 1));
    EXPECT_EQ(7, padding);
    EXPECT_EQ(9u, t.offset());
    EXPECT_EQ(0xAA, t.buffer[9]);
    ASSERT_EQ(1u, logtest::captured().size());
    EXPECT_NE(std::string::npos, logtest::captured()[0].line.find("aligning to a 4-byte boundary serialization error"))
        << logtest::captured()[0].line;
}

TEST_F(XCdrStreamFinish, WindowWithoutRoomForAHeaderFails)
{
    /* An empty, aligned window: nothing to pad, but no header to hold the
     * options either; the byte past the window must stay untouched. */
    TestStream t(4, 0xAA);
    t.s.length = 0;
    uint8_t padding = 7;
    EXPECT_EQ(0, ORXXCdrStream_finish(&t.s, &padding, 1));
    EXPECT_EQ(Bytes(4, 0xAA), t.buffer);
}

} // namespace
