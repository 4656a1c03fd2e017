/* IPv6 locators on the wire: byte-exact forms in both byte orders, with and
 * without encapsulations, padding, short streams and the limits. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "log/common/Log.h"
#include "mig/MigLog.h"
#include "mig/rtps/Rtps.h"
#include "mig/rtps/RtpsLocator.h"
#include "mig/rtps/RtpsTestSupport.h"
#include "netio/common/Locator.h"
#include "support/LogFixture.h"

using rtpstest::Bytes;
using rtpstest::StreamOver;

namespace {

// Writes and reads IPv6 locators through streams that are exactly as long as needed, too long or
// cut short, and compares octets, cursor positions and warnings. sample and plain give the same
// locator as a struct and as its 24 octets, so most tests go from one to the other. Encapsulation
// ids follow those octets as a 32-bit count and 16-bit values. Failure is checked as closely as
// success: a writer must leave buffer and cursor alone, and the reader with encapsulations must
// leave a count of 0.
class RtpsLocatorTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        // Several tests search the captured log for warnings or expect it to be empty, so warnings
        // must be enabled for either check to mean anything. Setting the masks after the base
        // class has run makes these values the ones in force.
        MIGLog_g_instrumentationMask = ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        MIGLog_g_submoduleMask = 0xFFFFFFFFu;
    }
};

/* kind 2 (UDPv6), port 7400, address fe80::1. */
ORXNetioLocator sample()
{
    ORXNetioLocator l;
    ORXNetioLocator_initialize(&l);
    l.kind = 2;
    l.port = 7400;
    l.address[0] = 0xFE;
    l.address[1] = 0x80;
    l.address[15] = 0x01;
    return l;
}

// Shared by both byte orders: an address is a row of octets and is not swapped.
const Bytes ADDRESS = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

Bytes plain(bool little)
{
    // Kind and port are 32 bits each and follow the byte order. 7400 is 0x1CE8, so it reads E8 1C
    // 00 00 in little-endian form and 00 00 1C E8 in big-endian form.
    Bytes b = little ? Bytes{0x02, 0, 0, 0, 0xE8, 0x1C, 0, 0} : Bytes{0, 0, 0, 0x02, 0, 0, 0x1C, 0xE8};
    b.insert(b.end(), ADDRESS.begin(), ADDRESS.end());
    return b;
}

bool locatorsEqual(const ORXNetioLocator &a, const ORXNetioLocator &b)
{
    // The counts are compared before the ids, so the last comparison runs over a length that holds
    // for both. Ids beyond the count and the host name are ignored.
    return a.kind == b.kind && a.port == b.port && memcmp(a.address, b.address, 16) == 0 &&
           a.encapsulationCount == b.encapsulationCount &&
           memcmp(a.encapsulations, b.encapsulations, 2 * a.encapsulationCount) == 0;
}

TEST_F(RtpsLocatorTest, PlainLocatorInBothByteOrders)
{
    const ORXNetioLocator l = sample();
    for (bool little : {true, false}) {
        // 4 octets of kind, 4 of port and 16 of address fill the stream exactly.
        StreamOver s(24, little);
        ASSERT_EQ(MIGRtps_serializeIpv6Locator(nullptr, &l, &s.stream), 1);
        EXPECT_EQ(s.written(), plain(little)) << (little ? "little" : "big");
        StreamOver r(plain(little), little);
        ORXNetioLocator back;
        ORXNetioLocator_initialize(&back);
        ASSERT_EQ(MIGRtps_deserializeIpv6Locator(&back, &r.stream), 1);
        EXPECT_TRUE(locatorsEqual(back, l));
        EXPECT_EQ(r.offset(), 24u);
        StreamOver k(plain(little), little);
        ASSERT_EQ(MIGRtps_skipIpv6Locator(&k.stream), 1);
        EXPECT_EQ(k.offset(), 24u);
    }
}

TEST_F(RtpsLocatorTest, AlignedFromAnOddOffset)
{
    const ORXNetioLocator l = sample();
    // From offset 1, 3 octets of padding lead to offset 4, and 24 more end at 28. With zeroOnAlign
    // set the padding is written as zeros; octet 0 lies before the cursor and keeps its 0xEE.
    StreamOver s(28, true, 0xEE);
    s.stream.cursor += 1;
    s.stream.zeroOnAlign = 1;
    ASSERT_EQ(MIGRtps_serializeIpv6Locator(nullptr, &l, &s.stream), 1);
    Bytes expected = {0xEE, 0, 0, 0};
    const Bytes p = plain(true);
    expected.insert(expected.end(), p.begin(), p.end());
    EXPECT_EQ(s.written(), expected);

    Bytes wire = {0xAA, 0xBB, 0xCC, 0xDD};
    wire.insert(wire.end(), p.begin(), p.end());
    StreamOver r(wire, true);
    // The reader starts at 3 and skips one octet, the skip below starts at 2 and passes two. Both
    // reach the locator at offset 4.
    r.stream.cursor += 3;
    ORXNetioLocator back;
    ORXNetioLocator_initialize(&back);
    ASSERT_EQ(MIGRtps_deserializeIpv6Locator(&back, &r.stream), 1);
    EXPECT_TRUE(locatorsEqual(back, l));
    StreamOver k(wire, true);
    k.stream.cursor += 2;
    ASSERT_EQ(MIGRtps_skipIpv6Locator(&k.stream), 1);
    EXPECT_EQ(k.offset(), 28u);
    // The argument is the current offset: at 1 the size includes 3 octets of padding, at 0 none.
    EXPECT_EQ(MIGRtps_getIpv6LocatorMaxSizeSerialized(1), 27u);
    EXPECT_EQ(MIGRtps_getIpv6LocatorMaxSizeSerialized(0), 24u);
}

TEST_F(RtpsLocatorTest, NoRoomWritesNothing)
{
    const ORXNetioLocator l = sample();
    // One octet short. Room has to be checked for the whole locator before the first write, or
    // kind and port would already be in the buffer.
    StreamOver s(23, true, 0xEE);
    EXPECT_EQ(MIGRtps_serializeIpv6Locator(nullptr, &l, &s.stream), 0);
    EXPECT_EQ(s.offset(), 0u);
    EXPECT_EQ(s.bytes, Bytes(23, 0xEE));
    EXPECT_EQ(MIGRtps_skipIpv6Locator(&s.stream), 0);
    EXPECT_EQ(s.offset(), 0u);
    /* The padding counts. */
    StreamOver p(26, true);
    // 25 octets remain, enough for the locator itself, but with 3 of padding it needs 27.
    p.stream.cursor += 1;
    EXPECT_EQ(MIGRtps_serializeIpv6Locator(nullptr, &l, &p.stream), 0);
    EXPECT_EQ(p.offset(), 1u);
}

TEST_F(RtpsLocatorTest, AShortAddressIsReadAsFarAsItGoesAndWarned)
{
    Bytes wire = plain(true);
    // Keeps kind, port and the first five address octets. The 0x11 filled in below shows which
    // octets the reader stored.
    wire.resize(8 + 5);
    StreamOver r(wire, true);
    ORXNetioLocator back;
    ORXNetioLocator_initialize(&back);
    memset(back.address, 0x11, 16);
    EXPECT_EQ(MIGRtps_deserializeIpv6Locator(&back, &r.stream), 0);
    // The call fails, yet what was read before the end stays in the locator, so a caller must not
    // take the fields as unchanged.
    EXPECT_EQ(back.kind, 2);
    EXPECT_EQ(back.port, 7400u);
    EXPECT_EQ(back.address[0], 0xFE);
    EXPECT_EQ(back.address[4], 0x00);
    EXPECT_EQ(back.address[5], 0x11) << "the missing octets are left";
    // The index in the warning is that of the first missing octet.
    EXPECT_TRUE(logtest::logged("address.network_ordered_value[5]."));

    /* Short before the address: no warning. */
    logtest::captured().clear();
    // The port is cut after one octet, so the address is never reached and nothing is logged.
    StreamOver shortPort(Bytes{2, 0, 0, 0, 0xE8}, true);
    EXPECT_EQ(MIGRtps_deserializeIpv6Locator(&back, &shortPort.stream), 0);
    EXPECT_TRUE(logtest::captured().empty());
    StreamOver empty(Bytes{}, true);
    EXPECT_EQ(MIGRtps_deserializeIpv6Locator(&back, &empty.stream), 0);
    /* Exactly the port, no address octet. */
    StreamOver noAddress(Bytes{2, 0, 0, 0, 0xE8, 0x1C, 0, 0}, true);
    EXPECT_EQ(MIGRtps_deserializeIpv6Locator(&back, &noAddress.stream), 0);
    EXPECT_TRUE(logtest::logged("address.network_ordered_value[0]."));
}

TEST_F(RtpsLocatorTest, EncapsulationsInBothByteOrders)
{
    ORXNetioLocator l = sample();
    l.encapsulationCount = 3;
    l.encapsulations[0] = 0x0001;
    l.encapsulations[1] = 0x0003;
    // The two octets differ, so a swap that is missing or done twice would show: 02 01 in
    // little-endian form, 01 02 in big-endian form.
    l.encapsulations[2] = 0x0102;
    for (bool little : {true, false}) {
        Bytes expected = plain(little);
        rtpstest::append32(expected, 3, little);
        rtpstest::append16(expected, 0x0001, little);
        rtpstest::append16(expected, 0x0003, little);
        rtpstest::append16(expected, 0x0102, little);
        StreamOver s(36, little);
        ASSERT_EQ(MIGRtps_serializeIpv6LocatorWithEncapsulations(nullptr, &l, &s.stream), 1);
        EXPECT_EQ(s.written(), expected);
        // 24 for the locator, 4 for the count and 3 times 2 for the ids make 34; the last two
        // octets of the stream stay unused.
        EXPECT_EQ(s.offset(), 34u);
        StreamOver r(expected, little);
        ORXNetioLocator back;
        ORXNetioLocator_initialize(&back);
        ASSERT_EQ(MIGRtps_deserializeIpv6LocatorWithEncapsulations(&back, &r.stream), 1);
        EXPECT_TRUE(locatorsEqual(back, l));
    }
    /* Little-endian vector spelled out. */
    StreamOver s(36, true);
    ASSERT_EQ(MIGRtps_serializeIpv6LocatorWithEncapsulations(nullptr, &l, &s.stream), 1);
    const Bytes tail(s.bytes.begin() + 24, s.bytes.begin() + 34);
    EXPECT_EQ(tail, (Bytes{0x03, 0, 0, 0, 0x01, 0x00, 0x03, 0x00, 0x02, 0x01}));
    // The largest form has four ids: 24 + 4 + 8 = 36.
    EXPECT_EQ(MIGRtps_getIpv6LocatorMaxSizeSerializedWithEncapsulations(0), 36u);
}

TEST_F(RtpsLocatorTest, NoEncapsulationsWritesThePlainLocatorButTheReaderWantsTheCount)
{
    const ORXNetioLocator l = sample();
    StreamOver s(24, true);
    ASSERT_EQ(MIGRtps_serializeIpv6LocatorWithEncapsulations(nullptr, &l, &s.stream), 1);
    EXPECT_EQ(s.written(), plain(true));

    ORXNetioLocator back;
    ORXNetioLocator_initialize(&back);
    // A stale count shows that the reader clears it even when it fails.
    back.encapsulationCount = 2;
    StreamOver r(plain(true), true);
    EXPECT_EQ(MIGRtps_deserializeIpv6LocatorWithEncapsulations(&back, &r.stream), 0) << "the count is required";
    EXPECT_EQ(back.encapsulationCount, 0u);

    Bytes zero = plain(true);
    rtpstest::append32(zero, 0, true);
    StreamOver z(zero, true);
    back.encapsulationCount = 2;
    // An explicit 0 is accepted and adds its 4 octets. Writer and reader thus differ for a locator
    // without ids: what the writer produces has no count and cannot be read back by this reader.
    ASSERT_EQ(MIGRtps_deserializeIpv6LocatorWithEncapsulations(&back, &z.stream), 1);
    EXPECT_EQ(back.encapsulationCount, 0u);
    EXPECT_EQ(z.offset(), 28u);
}

TEST_F(RtpsLocatorTest, CountsAboveFourAndIdsThatDoNotFit)
{
    ORXNetioLocator l = sample();
    l.encapsulationCount = 5;
    // Five ids would need 38 octets and 40 are there, so it is the limit of four that stops the
    // writer.
    StreamOver s(40, true, 0xEE);
    EXPECT_EQ(MIGRtps_serializeIpv6LocatorWithEncapsulations(nullptr, &l, &s.stream), 0);
    EXPECT_EQ(s.offset(), 0u);
    EXPECT_EQ(s.bytes, Bytes(40, 0xEE)) << "nothing written";
    EXPECT_TRUE(logtest::logged("5")) << "the count is named";

    l.encapsulationCount = 4;
    // Four ids need 36 octets, one more than there is. The whole size must be checked before the
    // locator is written.
    StreamOver tight(35, true, 0xEE);
    EXPECT_EQ(MIGRtps_serializeIpv6LocatorWithEncapsulations(nullptr, &l, &tight.stream), 0);
    EXPECT_EQ(tight.offset(), 0u) << "the ids do not fit: not even the locator is written";
    EXPECT_EQ(tight.bytes, Bytes(35, 0xEE));

    ORXNetioLocator back;
    ORXNetioLocator_initialize(&back);
    // All five ids are present, so the count alone is the reason for the refusal.
    Bytes five = plain(false);
    rtpstest::append32(five, 5, false);
    for (int i = 0; i < 5; ++i) rtpstest::append16(five, 1, false);
    StreamOver r5(five, false);
    EXPECT_EQ(MIGRtps_deserializeIpv6LocatorWithEncapsulations(&back, &r5.stream), 0);
    EXPECT_EQ(back.encapsulationCount, 0u);

    Bytes cut = plain(false);
    // Two ids are announced and one follows. The first could be read, but the count must still end
    // at 0.
    rtpstest::append32(cut, 2, false);
    rtpstest::append16(cut, 7, false);
    StreamOver rc(cut, false);
    EXPECT_EQ(MIGRtps_deserializeIpv6LocatorWithEncapsulations(&back, &rc.stream), 0);
    EXPECT_EQ(back.encapsulationCount, 0u);

    Bytes huge = plain(true);
    // Taken as a signed number this count is -1, which would pass a test for more than four.
    rtpstest::append32(huge, 0xFFFFFFFFu, true);
    StreamOver rh(huge, true);
    EXPECT_EQ(MIGRtps_deserializeIpv6LocatorWithEncapsulations(&back, &rh.stream), 0);
    EXPECT_EQ(back.encapsulationCount, 0u);
}

TEST_F(RtpsLocatorTest, TheHostNameIsNotTouched)
{
    ORXNetioLocator back;
    ORXNetioLocator_initialize(&back);
    char name[] = "kept";
    back.hostname = name;
    StreamOver r(plain(true), true);
    ASSERT_EQ(MIGRtps_deserializeIpv6Locator(&back, &r.stream), 1);
    // Compares the pointers, not the text: the reader must neither replace nor clear the name.
    EXPECT_EQ(back.hostname, name);
}

} // namespace
