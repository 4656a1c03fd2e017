/* Secure submessage framing: written layouts, output capacities, readers
 * over short or lying buffers, and the INFO_SRC of a protected message. */
#include <gtest/gtest.h>

#include <string>

#include "mig/MigLog.h"
#include "mig/rtps/Rtps.h"
#include "mig/rtps/RtpsTestSupport.h"
#include "mig/rtps/TrustSubmessage.h"
#include "support/LogFixture.h"

using rtpstest::Bytes;

namespace {

// Checks the secure submessage writers and readers against literal octets, at exact capacities and
// with damaged lengths. The writers append at buffer.length and advance it, so prefix, body and
// postfix calls build one message in sequence, and a test sets the length to 0 to start again.
// area receives the place of the variable content, both when writing and when reading. Readers
// work on views over byte vectors, so a test can change one octet and read again.
class RtpsTrust : public logtest::LogFixture {
protected:
    Bytes out = Bytes(256, 0xEE);
    // Points into out, so out has to be declared first, because members are initialised in
    // declaration order, and must not be resized afterwards.
    VRAKBuffer buffer{0, reinterpret_cast<char *>(out.data())};
    VRAKBuffer area{};
    // Makes a view without copying: later changes to the vector are visible through it, and n may
    // be shorter than the vector. The vector has to outlive the view.
    static VRAKBuffer over(Bytes &b, size_t n)
    {
        return VRAKBuffer{static_cast<int32_t>(n), reinterpret_cast<char *>(b.data())};
    }
};

TEST_F(RtpsTrust, PrefixBodyAndPostfixLayouts)
{
    const uint8_t keyId[4] = {0xA, 0xB, 0xC, 0xD};
    // The content size 5 is rounded up to 8. With 4 octets of header and 8 fixed ones that makes
    // 20, the length field holds 8 + 8 = 16, and area starts at 12. The flags 0x10 gain the
    // little-endian bit to become 0x11, and 0x123456 and 0x78 join into four octets, high octet
    // first.
    ASSERT_EQ(MIGRtpsTrustSubmessage_serializePrefix(&buffer, 256, &area, 0x10, 0x123456, 0x78, keyId, 5, 1), 1);
    EXPECT_EQ(buffer.length, 20);
    EXPECT_EQ(area.length, 8);
    EXPECT_EQ(area.pointer, buffer.pointer + 12);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12),
              (Bytes{MIG_RTPS_SECURE_RTPS_PREFIX, 0x11, 16, 0, 0x12, 0x34, 0x56, 0x78, 0xA, 0xB, 0xC, 0xD}));
    // 13 is rounded up to 16, so the body takes 4 + 16 octets behind the 20 already there.
    ASSERT_EQ(MIGRtpsTrustSubmessage_serializeBody(&buffer, 256, &area, 13), 1);
    EXPECT_EQ(buffer.length, 40);
    EXPECT_EQ(area.length, 16);
    EXPECT_EQ(Bytes(out.begin() + 20, out.begin() + 24), (Bytes{MIG_RTPS_SECURE_BODY, 0x01, 16, 0}));
    ASSERT_EQ(MIGRtpsTrustSubmessage_serializePostfix(&buffer, 256, &area, 16, 0), 1);
    EXPECT_EQ(Bytes(out.begin() + 40, out.begin() + 44), (Bytes{MIG_RTPS_SECURE_POSTFIX, 0x01, 16, 0}));
    EXPECT_EQ(buffer.length, 60);
    /* wholeMessage counts its low octet only. */
    buffer.length = 0;
    ASSERT_EQ(MIGRtpsTrustSubmessage_serializePrefix(&buffer, 256, &area, 0, 0, 0, keyId, 0, 0x100), 1);
    EXPECT_EQ(out[0], MIG_RTPS_SECURE_PREFIX);

    /* Read them back. */
    buffer.length = 0;
    // The call before this one overwrote the start of out, so the prefix has to be written again
    // before it is read.
    ASSERT_EQ(MIGRtpsTrustSubmessage_serializePrefix(&buffer, 256, &area, 0x10, 0x123456, 0x78, keyId, 5, 1), 1);
    VRAKBuffer in = over(out, 20);
    uint8_t transformation[8];
    uint8_t flags = 0;
    ASSERT_EQ(MIGRtpsTrustSubmessage_deserializePrefix(transformation, &flags, &area, &in, 1), 20);
    EXPECT_EQ(flags, 0x11);
    EXPECT_EQ(transformation[3], 0x78);
    EXPECT_EQ(area.length, 8);
    EXPECT_EQ(MIGRtpsTrustSubmessage_deserializePrefix(transformation, &flags, &area, &in, 0), 0) << "wrong id";
}

TEST_F(RtpsTrust, WritersRespectTheCapacity)
{
    const uint8_t keyId[4] = {};
    buffer.length = 10;
    // The 10 octets in use plus 4 of header and 16 of rounded content come to exactly 30, so 29
    // fails and 30 passes.
    EXPECT_EQ(MIGRtpsTrustSubmessage_serializeBody(&buffer, 29, &area, 13), 0) << "needs 20 after 10";
    EXPECT_EQ(buffer.length, 10);
    EXPECT_EQ(out[10], 0xEE) << "nothing written";
    EXPECT_EQ(MIGRtpsTrustSubmessage_serializeBody(&buffer, 30, &area, 13), 1);
    EXPECT_EQ(buffer.length, 30);
    EXPECT_EQ(MIGRtpsTrustSubmessage_serializePrefix(&buffer, 30, &area, 0, 0, 0, keyId, 0, 0), 0);
    // With 30 octets in use and a capacity of 20, an unsigned capacity minus length would wrap to
    // a huge amount of room, so the order of the two has to be checked first.
    EXPECT_EQ(MIGRtpsTrustSubmessage_serializePostfix(&buffer, 20, &area, 0, 0), 0)
        << "length already past the capacity";
    buffer.length = 0;
    // 0xFFFE rounds up to 0x10000, which a 16-bit field would store as 0. The huge capacity rules
    // out lack of room as the reason for the refusal.
    EXPECT_EQ(MIGRtpsTrustSubmessage_serializeBody(&buffer, 0xFFFFFFFFu, &area, 0xFFFE), 0)
        << "the rounded length does not fit 16 bits";
    // 0xFFF8 itself fits, but the 8 fixed octets of the prefix bring the length to 0x10000.
    EXPECT_EQ(MIGRtpsTrustSubmessage_serializePrefix(&buffer, 0xFFFFFFFFu, &area, 0, 0, 0, keyId, 0xFFF8, 0), 0);
    buffer.length = -1;
    EXPECT_EQ(MIGRtpsTrustSubmessage_serializeBody(&buffer, 256, &area, 4), 0);
}

TEST_F(RtpsTrust, ReadersCheckEveryLength)
{
    // The length 4 is less than the 8 octets of transformation id that the reader has to copy out.
    Bytes prefix = {MIG_RTPS_SECURE_PREFIX, 0x01, 4, 0, 1, 2, 3, 4};
    VRAKBuffer in = over(prefix, prefix.size());
    uint8_t transformation[8];
    EXPECT_EQ(MIGRtpsTrustSubmessage_deserializePrefix(transformation, nullptr, &area, &in, 0), 0) << "length 4";
    // Flags 0 make the length big-endian, so 0, 8 means 8 octets where only 4 follow the header.
    // Changing the last octet to 4 makes it fit.
    Bytes body = {MIG_RTPS_SECURE_BODY, 0x00, 0, 8, 1, 2, 3, 4};
    in = over(body, body.size());
    EXPECT_EQ(MIGRtpsTrustSubmessage_deserializeBody(&area, &in), 0) << "big-endian 8 runs past the end";
    body[3] = 4;
    // The result counts header and content, 4 + 4, so a caller can advance by it, while area
    // covers the content alone.
    ASSERT_EQ(MIGRtpsTrustSubmessage_deserializeBody(&area, &in), 8);
    EXPECT_EQ(area.pointer, in.pointer + 4);
    body[0] = MIG_RTPS_DATA;
    ASSERT_EQ(MIGRtpsTrustSubmessage_deserializeBody(&area, &in), 8);
    EXPECT_EQ(area.pointer, in.pointer) << "another submessage is given whole";
    EXPECT_EQ(area.length, 8);
    in.length = 3;
    uint8_t id, flags;
    uint16_t length;
    EXPECT_EQ(MIGRtpsTrustSubmessage_deserializeSubMsgHeader(&id, &flags, &length, &in), 0);
    EXPECT_EQ(MIGRtpsTrustSubmessage_deserializeBody(&area, &in), 0);
    Bytes postfix = {MIG_RTPS_SECURE_RTPS_POSTFIX, 0x01, 4, 0, 9, 9, 9, 9};
    in = over(postfix, postfix.size());
    // The whole-message argument decides which postfix id is accepted, so the same octets give 0
    // here and 8 with 1.
    EXPECT_EQ(MIGRtpsTrustSubmessage_deserializePostfix(&area, &in, 0), 0);
    EXPECT_EQ(MIGRtpsTrustSubmessage_deserializePostfix(&area, &in, 1), 8);
    ASSERT_EQ(MIGRtpsTrustSubmessage_deserializeSubMsgHeader(&id, &flags, &length, &in), 4);
    EXPECT_EQ(length, 4);
}

TEST_F(RtpsTrust, SkipToSubmessage)
{
    // The misaligned case below is recognised by its logged warning, which needs this bit set.
    MIGLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    // The first submessage is little-endian and takes 4 + 8 octets, which puts the second at
    // offset 12; that one is big-endian. The walk has to take the byte order from each header's
    // own flags.
    Bytes msg = {MIG_RTPS_INFO_TS, 0x01, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, MIG_RTPS_SECURE_BODY, 0x00, 0, 4, 1, 2, 3, 4};
    VRAKBuffer in = over(msg, msg.size());
    VRAKBuffer found{};
    // A result of 0 can be a match at the very start or a failure, so callers have to look at the
    // found pointer to tell them apart.
    EXPECT_EQ(MIGRtpsTrustSubmessage_skipToSubmessage(&found, &in, MIG_RTPS_INFO_TS), 0);
    EXPECT_EQ(found.pointer, in.pointer) << "found at offset 0";
    EXPECT_EQ(MIGRtpsTrustSubmessage_skipToSubmessage(&found, &in, MIG_RTPS_SECURE_BODY), 12);
    EXPECT_EQ(found.length, 8);
    EXPECT_EQ(MIGRtpsTrustSubmessage_skipToSubmessage(&found, &in, MIG_RTPS_DATA), 20);
    EXPECT_EQ(found.pointer, nullptr) << "not found: the offset reached, nothing found";
    msg[2] = 9; /* off the 4-octet grid */
    logtest::captured().clear();
    EXPECT_EQ(MIGRtpsTrustSubmessage_skipToSubmessage(&found, &in, MIG_RTPS_DATA), 0);
    ASSERT_EQ(logtest::captured().size(), 1u);
    EXPECT_NE(logtest::captured()[0].line.find("not aligned to 4 bytes"), std::string::npos);
    // 0xFC is 252, a multiple of four, so this length passes the alignment check and is refused by
    // the bounds check.
    msg[2] = 0xFC; /* past the end */
    EXPECT_EQ(MIGRtpsTrustSubmessage_skipToSubmessage(&found, &in, MIG_RTPS_DATA), 0);
    EXPECT_EQ(found.pointer, nullptr);
    in.length = 14; /* a header cut short */
    // With the good length back, the walk reaches offset 12 and finds only two octets there. The
    // result is then 0, not the 12 already passed.
    msg[2] = 8;
    EXPECT_EQ(MIGRtpsTrustSubmessage_skipToSubmessage(&found, &in, MIG_RTPS_DATA), 0);
}

TEST_F(RtpsTrust, InfoSourceOfAProtectedMessage)
{
    Bytes message = {'R', 'T', 'P', 'S', 2, 5, 0x01, 0xC5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Bytes infoSrc(24, 0xAB);
    VRAKBuffer src = over(infoSrc, infoSrc.size());
    VRAKBuffer msg = over(message, message.size());
    ASSERT_EQ(MIGRtpsTrustSubmessage_serializeInfoSrcFromRtpsBuffer(&src, &msg), 24);
    // The length octet 0x14 is 20: four octets that the writer leaves untouched, still 0xAB, and
    // the 16 copied from the message behind its "RTPS" mark. Validation passes whatever those four
    // hold here.
    EXPECT_EQ(Bytes(infoSrc.begin(), infoSrc.begin() + 8), (Bytes{0x0C, 0x01, 0x14, 0, 0xAB, 0xAB, 0xAB, 0xAB}));
    EXPECT_EQ(Bytes(infoSrc.begin() + 8, infoSrc.end()), Bytes(message.begin() + 4, message.end()));
    EXPECT_EQ(MIGRtpsTrustSubmessage_validateInfoSrc(&src, &msg), 1);
    // Flipping a bit in the last octet shows that the comparison runs to the end of the header.
    message[19] ^= 1;
    EXPECT_EQ(MIGRtpsTrustSubmessage_validateInfoSrc(&src, &msg), 0);
    // One octet short of the 20-octet header; further down, the output is one short of 24.
    msg.length = 19;
    EXPECT_EQ(MIGRtpsTrustSubmessage_validateInfoSrc(&src, &msg), 0);
    EXPECT_EQ(MIGRtpsTrustSubmessage_serializeInfoSrcFromRtpsBuffer(&src, &msg), 0);
    src.length = 23;
    msg.length = 20;
    EXPECT_EQ(MIGRtpsTrustSubmessage_serializeInfoSrcFromRtpsBuffer(&src, &msg), 0);
}

} // namespace
