/* Wire primitives: byte-exact forms in both byte orders, special time
 * values, base-32 GUID text, key-hash text, parameter-list skipping. */
#include <string.h>

#include <gtest/gtest.h>

#include <string>

#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "support/LogFixture.h"
#include "mig/rtps/RtpsTestSupport.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

using rtpstest::Bytes;
using rtpstest::StreamOver;

namespace {

// Pins the byte-level behaviour of the RTPS primitives. Most tests write a value through a
// StreamOver of a chosen byte order, compare the octets with literals, then move the cursor back
// to bufferStart and read the same octets again. The fixture adds nothing to the log fixture, so
// the streams and values live inside the tests. Failure paths are pinned too: where room runs out,
// the tests check the zero result and what happened to the cursor or the output. Parameter-list
// skipping runs as a table of cases through its own parameterised suite.
class RtpsPrimitives : public logtest::LogFixture {};

TEST_F(RtpsPrimitives, VendorIdsAreTheFixedOctets)
{
    // Both ids share the first octet, so only the second one tells them apart.
    EXPECT_EQ(MIG_RTPS_VENDOR_OCTET_0(MIG_RTPS_VENDOR_OWN), 0x01);
    EXPECT_EQ(MIG_RTPS_VENDOR_OCTET_1(MIG_RTPS_VENDOR_OWN), 0xC5);
    EXPECT_EQ(MIG_RTPS_VENDOR_OCTET_0(MIG_RTPS_VENDOR_TAMRI), 0x01);
    EXPECT_EQ(MIG_RTPS_VENDOR_OCTET_1(MIG_RTPS_VENDOR_TAMRI), 0xC6);
}

TEST_F(RtpsPrimitives, SubmessageNames)
{
    EXPECT_STREQ(MIGRtpsSubmessageId_getName(MIG_RTPS_DATA), "DATA");
    EXPECT_STREQ(MIGRtpsSubmessageId_getName(MIG_RTPS_ACK), "ACK");
    // An unassigned id yields printable text and not null, so the result can go straight into a
    // log line. Code that must tell such ids apart uses the assigned-name function instead.
    EXPECT_STREQ(MIGRtpsSubmessageId_getName(0x04), "UNKNOWN");
    EXPECT_STREQ(MIGRtpsSubmessageId_getName(0x0B), "UNKNOWN");
    EXPECT_STREQ(MIGRtpsSubmessageId_getName(MIG_RTPS_HEARTBEAT_VIRTUAL), "HEARTBEAT_VIRTUAL");
    EXPECT_STREQ(MIGRtpsSubmessageId_getName(MIG_RTPS_SECURE_RTPS_PREFIX), "SECURE_RTPS_PREFIX");
    EXPECT_STREQ(MIGRtpsSubmessageId_getName(MIG_RTPS_DATA_FRAG_SESSION), "DATA_FRAG_SESSION");
    EXPECT_STREQ(MIGRtpsSubmessageId_getName(0x50), "UNKNOWN");
    EXPECT_STREQ(MIGRtpsSubmessageId_getName(0xFF), "UNKNOWN");
}

/* Every id either has its own name or is unassigned: the assigned name is
 * the name of an assigned id and null exactly where the name reads
 * "UNKNOWN", over the whole range. */
TEST_F(RtpsPrimitives, AssignedNamesLeaveOutUnassignedIds)
{
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would not
    // end.
    for (int id = 0; id <= 0xFF; ++id) {
        const char *name = MIGRtpsSubmessageId_getName((uint8_t)id);
        const char *assigned = MIGRtpsSubmessageId_getAssignedName((uint8_t)id);
        if (strcmp(name, "UNKNOWN") == 0) {
            EXPECT_EQ(assigned, nullptr) << id;
        } else {
            // EXPECT_EQ on two char pointers compares addresses, so both functions have to return
            // the same string object, not just equal text.
            EXPECT_EQ(assigned, name) << id;
        }
    }
    EXPECT_STREQ(MIGRtpsSubmessageId_getAssignedName(MIG_RTPS_HEARTBEAT), "HEARTBEAT");
    EXPECT_EQ(MIGRtpsSubmessageId_getAssignedName(0x05), nullptr);
}

/* Entity ids and GUIDs are big-endian whatever the stream's order. */
TEST_F(RtpsPrimitives, GuidIsBigEndianInEitherOrder)
{
    // The last word 0x1C1 fills two different octets, 01 and C1, so a swapped word would show in
    // the comparison.
    const MIGRtpsGuid guid = {1, 2, 3, 0x1C1};
    const Bytes expected = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 1, 0xC1};
    for (bool little : {true, false}) {
        StreamOver s(16, little);
        ASSERT_EQ(MIGRtpsGuid_serialize(nullptr, &guid, &s.stream), 1);
        EXPECT_EQ(s.written(), expected) << (little ? "little" : "big");
        s.stream.cursor = s.stream.bufferStart;
        MIGRtpsGuid back{};
        ASSERT_EQ(MIGRtpsGuid_deserialize(&back, &s.stream), 1);
        EXPECT_EQ(MIGRtpsGuid_compareFunction(&back, &guid), 0);
        s.stream.cursor = s.stream.bufferStart;
        // A prefix is the first three words of the GUID, so reading one from the same octets stops
        // at offset 12 and leaves the object id unread.
        MIGRtpsGuidPrefix prefix{};
        ASSERT_EQ(MIGRtpsGuidPrefix_deserialize(&prefix, &s.stream), 1);
        EXPECT_EQ(prefix.instanceId, 3u);
        EXPECT_EQ(s.offset(), 12u);
    }
    /* No room: nothing written. */
    StreamOver small(15, true, 0xEE);
    // 15 octets are one short of a GUID. The room check has to cover all four words before the
    // first goes out, otherwise the 0xEE filler at the start would be overwritten.
    EXPECT_EQ(MIGRtpsGuid_serialize(nullptr, &guid, &small.stream), 0);
    EXPECT_EQ(small.offset(), 0u);
    EXPECT_EQ(small.bytes[0], 0xEE);
}

TEST_F(RtpsPrimitives, GuidNativeEndiannessFollowsTheStreamAndAligns)
{
    const MIGRtpsGuid guid = {1, 2, 3, 0x1C1};
    StreamOver s(20, true);
    // From offset 1 the writer pads to 4, and the four words then fill octets 4 to 19, ending at
    // 20. In this little-endian stream the low octet of a word comes first, so the 1 of hostId is
    // at octet 4 and 0x1C1 reads C1 01 from octet 16.
    s.stream.cursor += 1;
    ASSERT_EQ(MIGRtpsGuid_serializeNativeEndianness(nullptr, &guid, &s.stream), 1);
    EXPECT_EQ(s.offset(), 20u);
    EXPECT_EQ(s.bytes[4], 1);
    EXPECT_EQ(s.bytes[17], 0x01);
    EXPECT_EQ(s.bytes[16], 0xC1);
    // Skipping has to apply the same alignment as writing, 1 to 4 and then 16 more, or it would
    // stop short of the end of the GUID.
    s.stream.cursor = s.stream.bufferStart + 1;
    ASSERT_EQ(MIGRtpsGuid_skip(&s.stream), 1);
    EXPECT_EQ(s.offset(), 20u);
    // Offset 2 aligns to the same 4, so the read still finds the GUID written from offset 1.
    s.stream.cursor = s.stream.bufferStart + 2;
    MIGRtpsGuid back{};
    ASSERT_EQ(MIGRtpsGuid_deserializeNativeEndianness(&back, &s.stream), 1);
    EXPECT_EQ(back.objectId, 0x1C1u);
    s.stream.cursor = s.stream.bufferStart + 5; /* aligns to 8: only 12 octets left */
    EXPECT_EQ(MIGRtpsGuid_skip(&s.stream), 0);
    // The failed skip leaves the cursor at 5 and not at the aligned 8, so the padding is not
    // consumed either.
    EXPECT_EQ(s.offset(), 5u);
}

TEST_F(RtpsPrimitives, TwoOctetsAndHostIdsAreBigEndian)
{
    // The stream is little-endian, yet both values come out high octet first. The status word
    // starts at offset 2 directly behind the two octets, so these writers add no alignment
    // padding: 2 + 4 gives 6 octets.
    StreamOver s(8, true);
    const uint16_t value = 0x1234;
    ASSERT_EQ(MIGRtps_serialize2Octets(nullptr, &value, &s.stream), 1);
    const MIGRtpsStatusInfo status = 0x01020304;
    ASSERT_EQ(MIGRtpsStatusInfo_serialize(nullptr, &status, &s.stream), 1);
    EXPECT_EQ(s.written(), (Bytes{0x12, 0x34, 1, 2, 3, 4}));
    s.stream.cursor = s.stream.bufferStart;
    uint16_t back16 = 0;
    MIGRtpsHostId back32 = 0;
    ASSERT_EQ(MIGRtps_deserialize2Octets(&back16, &s.stream), 1);
    ASSERT_EQ(MIGRtpsHostId_deserialize(&back32, &s.stream), 1);
    EXPECT_EQ(back16, 0x1234);
    EXPECT_EQ(back32, 0x01020304u);
    // From the odd offset 3 the answer is still 2, so no padding is counted for the two octets.
    EXPECT_EQ(MIGRtps_get2OctetsMaxSizeSerialized(3), 2u);
}

TEST_F(RtpsPrimitives, SequenceNumberHalvesAlignedInStreamOrder)
{
    const VRAKSequenceNumber sn = {1, 5};
    StreamOver le(12, true, 0);
    // From offset 2 the writer pads to 4 and then needs 8 octets, which just fills the 12. The
    // high half comes first in both orders; only the octets inside a half follow the stream.
    le.stream.cursor += 2;
    ASSERT_EQ(MIGRtps_serializeSequenceNumber(nullptr, &sn, &le.stream), 1);
    EXPECT_EQ(Bytes(le.bytes.begin() + 4, le.bytes.end()), (Bytes{1, 0, 0, 0, 5, 0, 0, 0}));
    StreamOver be(12, false, 0);
    be.stream.cursor += 2;
    ASSERT_EQ(MIGRtps_serializeSequenceNumber(nullptr, &sn, &be.stream), 1);
    EXPECT_EQ(Bytes(be.bytes.begin() + 4, be.bytes.end()), (Bytes{0, 0, 0, 1, 0, 0, 0, 5}));
    be.stream.cursor = be.stream.bufferStart + 1;
    VRAKSequenceNumber back{};
    ASSERT_EQ(MIGRtps_deserializeSequenceNumber(&back, &be.stream), 1);
    EXPECT_EQ(back.high, 1);
    EXPECT_EQ(back.low, 5u);
    be.stream.cursor = be.stream.bufferStart + 5; /* 8 after alignment does not fit */
    EXPECT_EQ(MIGRtps_deserializeSequenceNumber(&back, &be.stream), 0);
    EXPECT_EQ(be.offset(), 5u);
}

TEST_F(RtpsPrimitives, SequenceNumberDistance)
{
    struct Case {
        VRAKSequenceNumber a, b;
        uint32_t distance;
    };
    // The distance has no sign and saturates at 0x7FFFFFFF. {1, 0} to {0, 0xFFFFFFFF} has to
    // borrow across the halves to give 1, while {1, 0} to {0, 0} is 2^32 and is clamped. In the
    // last row the true difference would not fit a signed 64-bit subtraction either, so the clamp
    // must not depend on one.
    const Case cases[] = {
        {{0, 5}, {0, 3}, 2},
        {{0, 3}, {0, 5}, 2},
        {{1, 0}, {0, 0xFFFFFFFFu}, 1},
        {{1, 0}, {0, 0}, 0x7FFFFFFF},
        {{0, 0x7FFFFFFF}, {0, 0}, 0x7FFFFFFF},
        {{0, 0x7FFFFFFE}, {0, 0}, 0x7FFFFFFE},
        {{INT32_MAX, 0xFFFFFFFFu}, {INT32_MIN, 0}, 0x7FFFFFFF},
    };
    for (const Case &c : cases) EXPECT_EQ(MIGRtpsSequenceNumber_getDistance(&c.a, &c.b), c.distance);
}

TEST_F(RtpsPrimitives, DurationSpecialValues)
{
    struct Case {
        // When false, a null pointer is passed and the duration in that row is ignored.
        bool present;
        ORXNtpTime duration;
        Bytes wire; /* little-endian */
    };
    // Null and a second count one past the signed 32-bit maximum both go out as the infinite form,
    // 0x7FFFFFFF seconds with an all-ones fraction. Negative seconds are kept as they are, so {-1,
    // 0} stays distinct from infinite.
    const Case cases[] = {
        {false, {0, 0}, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
        {true, {INT64_C(0x80000000), 0}, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
        {true, {-1, 0xFFFFFFFFu}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {true, {-1, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {true, {3, 0x80000000u}, {3, 0, 0, 0, 0, 0, 0, 0x80}},
    };
    for (const Case &c : cases) {
        StreamOver s(8, true);
        ASSERT_EQ(MIGRtps_serializeDuration(nullptr, c.present ? &c.duration : nullptr, &s.stream), 1);
        EXPECT_EQ(s.written(), c.wire);
    }
    /* Read back: the saturated value is the infinite time; others keep a
     * signed 32-bit second count. */
    StreamOver inf(Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}, true);
    ORXNtpTime t{};
    ASSERT_EQ(MIGRtps_deserializeDuration(&t, &inf.stream), 1);
    // The second count has 64 bits, so 0xFFFFFFFF is a large positive number here and differs from
    // the -1 checked below.
    EXPECT_EQ(t.sec, INT64_C(0xFFFFFFFF));
    EXPECT_EQ(t.frac, 0xFFFFFFFFu);
    StreamOver neg(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, true);
    ASSERT_EQ(MIGRtps_deserializeDuration(&t, &neg.stream), 1);
    EXPECT_EQ(t.sec, -1);
    EXPECT_EQ(t.frac, 1u);
}

TEST_F(RtpsPrimitives, TimeReadAndWireRule)
{
    ORXNtpTime t{};
    // All-ones seconds have two meanings for a time, told apart by the fraction: 0xFFFFFFFE reads
    // as infinite, and 0xFFFFFFFF reads as -1 seconds, the invalid time.
    StreamOver inf(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}, true);
    ASSERT_EQ(MIGRtps_deserializeTime(&t, &inf.stream), 1);
    EXPECT_EQ(t.sec, INT64_C(0xFFFFFFFF));
    EXPECT_EQ(t.frac, 0xFFFFFFFFu);
    StreamOver invalid(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false);
    ASSERT_EQ(MIGRtps_deserializeTime(&t, &invalid.stream), 1);
    EXPECT_EQ(t.sec, -1);
    EXPECT_EQ(t.frac, 0xFFFFFFFFu);
    // Time seconds are read as unsigned: 0x80000000 stays positive, where a duration would take
    // the same word as negative.
    StreamOver big(Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}, false);
    ASSERT_EQ(MIGRtps_deserializeTime(&t, &big.stream), 1);
    EXPECT_EQ(t.sec, INT64_C(0x80000000));

    uint32_t sec = 0, frac = 0;
    // A null time is written as infinite, the same pair the first read above accepts.
    MIGRtps_timeToWire(nullptr, &sec, &frac);
    EXPECT_EQ(sec, 0xFFFFFFFFu);
    EXPECT_EQ(frac, 0xFFFFFFFEu);
    // These seconds need 33 bits. Cutting them to 32 would give 0xFFFFFFFF with fraction 7, so the
    // fraction has to be replaced as well to mark the time as infinite.
    const ORXNtpTime huge = {INT64_C(0x1FFFFFFFF), 7};
    MIGRtps_timeToWire(&huge, &sec, &frac);
    EXPECT_EQ(frac, 0xFFFFFFFEu);
    // For -1 seconds the fraction 0 is replaced by all ones, which makes the invalid pattern that
    // reads back as -1.
    const ORXNtpTime minusOne = {-1, 0};
    MIGRtps_timeToWire(&minusOne, &sec, &frac);
    EXPECT_EQ(sec, 0xFFFFFFFFu);
    EXPECT_EQ(frac, 0xFFFFFFFFu);
    const ORXNtpTime plain = {12, 34};
    MIGRtps_timeToWire(&plain, &sec, &frac);
    EXPECT_EQ(sec, 12u);
    EXPECT_EQ(frac, 34u);
}

TEST_F(RtpsPrimitives, BooleansAndIpv4Addresses)
{
    StreamOver s(2, true);
    // Being nonzero is not enough to be written as true: 2 goes out as 0, and 1 as 1.
    const int32_t two = 2, one = 1;
    ASSERT_EQ(MIGRtps_serializeOrxBool(nullptr, &two, &s.stream), 1);
    ASSERT_EQ(MIGRtps_serializeOrxBool(nullptr, &one, &s.stream), 1);
    EXPECT_EQ(s.written(), (Bytes{0, 1}));
    int32_t value = 7;
    // The two writes filled the stream and the cursor is not moved back, so this read starts at
    // the end.
    EXPECT_EQ(MIGRtps_deserializeOrxBool(&value, &s.stream), 0);
    EXPECT_EQ(value, 7) << "no octet left leaves the value";

    uint8_t address[16] = {};
    // The IPv4 address sits in the last four of the 16 octets; the first twelve are zero.
    address[12] = 0xC0, address[13] = 0xA8, address[14] = 1, address[15] = 2;
    for (bool little : {true, false}) {
        StreamOver a(4, little);
        ASSERT_EQ(MIGRtps_serializeIpv4Address(nullptr, address, &a.stream), 1);
        EXPECT_EQ(a.written(), (Bytes{2, 1, 0xA8, 0xC0}));
    }
    StreamOver le(Bytes{2, 1, 0xA8, 0xC0}, true);
    uint8_t back[16];
    // The filler shows that the reader also clears the first twelve octets. One that set only the
    // last four would fail the comparison.
    std::memset(back, 0xEE, sizeof back);
    ASSERT_EQ(MIGRtps_deserializeIpv4Address(back, &le.stream), 1);
    EXPECT_EQ(0, std::memcmp(back, address, 16));
    StreamOver be(Bytes{0xC0, 0xA8, 1, 2}, false);
    ASSERT_EQ(MIGRtps_deserializeIpv4Address(back, &be.stream), 1);
    EXPECT_EQ(0, std::memcmp(back, address, 16));
    // The argument acts as the current offset and the result includes padding: from 5 it takes 3
    // octets to reach 8 plus 4 of address, 7 in all. From 4 a sequence number needs no padding, so
    // its size is 8.
    EXPECT_EQ(MIGRtps_getIpv4AddressMaxSizeSerialized(5), 7u);
    EXPECT_EQ(MIGRtps_getSequenceNumberMaxSizeSerialized(4), 8u);
    EXPECT_EQ(MIGRtps_getIpv6LocatorMaxSizeSerializedWithEncapsulations(1), 39u);
}

TEST_F(RtpsPrimitives, Base32Words)
{
    char text[8] = {};
    MIGRtps_unsignedLongToBase32(0, text);
    EXPECT_EQ(std::string(text, 7), "0000000");
    // Seven digits of five bits give 35 bits for a 32-bit word, so the first digit carries only
    // the top two. All ones therefore reads 3 followed by six V, the digit for 31.
    MIGRtps_unsignedLongToBase32(0xFFFFFFFFu, text);
    EXPECT_EQ(std::string(text, 7), "3VVVVVV");
    EXPECT_EQ(MIGRtps_unsignedLongFromBase32("3VVVVVV"), 0xFFFFFFFFu);
    // The three parts land in separate digits: bit 30 makes the first digit 1, 10 shifted by 25
    // makes the second digit A, and the low five bits, 31, make the last digit V.
    MIGRtps_unsignedLongToBase32(0x40000000u | (10u << 25) | 31u, text);
    EXPECT_EQ(std::string(text, 7), "1A0000V");

    const MIGRtpsGuid guid = {0x01020304, 0xDEADBEEF, 0, 0x1C1};
    // The extra octet keeps its '#' as a guard that shows any write past the fixed length. The
    // text has no terminator, so the reader below has to go by that length too.
    char guidText[MIG_RTPS_GUID_BASE32_LENGTH + 1];
    std::memset(guidText, '#', sizeof guidText);
    MIGRtpsGuid_toBase32(&guid, guidText);
    EXPECT_EQ(guidText[MIG_RTPS_GUID_BASE32_LENGTH], '#') << "no terminator written";
    MIGRtpsGuid back{};
    MIGRtpsGuid_fromBase32(&back, guidText);
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&back, &guid), 0);
    /* Characters outside the alphabet give some word, never a fault. */
    (void)MIGRtps_unsignedLongFromBase32("\x01\xff zz~!");
}

TEST_F(RtpsPrimitives, KeyHashText)
{
    MIGRtpsKeyHash keyHash{};
    // 17 is 0x11, so octet i prints as the same hex digit twice, and the largest, 15 * 17 = 255,
    // still fits an octet.
    for (int i = 0; i < 16; ++i) keyHash.value[i] = static_cast<uint8_t>(i * 17);
    keyHash.length = 16;
    char text[64];
    // The text takes 4 characters for "(16)", 32 hex digits and a terminator, 37 in all, so a
    // capacity of 36 is refused.
    MIGRtpsCharBuffer buffer = {36, text};
    EXPECT_EQ(MIGRtpsKeyHash_toString(&keyHash, &buffer), nullptr);
    buffer.capacity = 37;
    ASSERT_EQ(MIGRtpsKeyHash_toString(&keyHash, &buffer), text);
    EXPECT_STREQ(text, "(16)00112233445566778899aabbccddeeff");
    EXPECT_EQ(buffer.capacity, 37u);
    keyHash.length = 4;
    buffer.capacity = 64;
    ASSERT_NE(MIGRtpsKeyHash_toString(&keyHash, &buffer), nullptr);
    EXPECT_STREQ(text, "(04)00112233");
    // On success the capacity becomes the space used, terminator included: 4 + 8 + 1 = 13. A
    // buffer used again needs its capacity set back first, as the tests do.
    EXPECT_EQ(buffer.capacity, 13u);
    keyHash.length = 17; /* more than a key hash holds */
    buffer.capacity = 64;
    EXPECT_EQ(MIGRtpsKeyHash_toString(&keyHash, &buffer), nullptr);

    StreamOver s(10, true);
    MIGRtpsKeyHash read{};
    EXPECT_EQ(MIGRtpsKeyHash_deserialize(&read, &s.stream), 0);
    // A length of 16 therefore does not show that the read succeeded; only the return value does.
    EXPECT_EQ(read.length, 16u) << "the length is set before the room check";

    MIGRtpsKeyHash net{};
    keyHash.length = 16;
    MIGRtpsKeyHash_htoncopy(&net, &keyHash);
    // Only the length word is byte-swapped, 0x00000010 to 0x10000000, while the value octets are
    // copied in order. The literal holds on a little-endian host.
    EXPECT_EQ(net.length, 0x10000000u);
    EXPECT_EQ(0, std::memcmp(net.value, keyHash.value, 16));
}

// One row of the skip table. consumed counts from the start offset and is compared only on
// success; cursorAfter counts from the beginning of the buffer and is compared on failure too.
// With start 4, a list of 8 octets gives consumed 8 and cursorAfter 12.
struct SkipCase {
    // Becomes part of the test name, so it has to be unique in the table and free of spaces and
    // punctuation.
    const char *name;
    Bytes bytes;
    bool bigEndian;
    uint32_t start;
    int32_t result;
    uint32_t consumed;
    uint32_t cursorAfter;
};

class ParameterListSkip : public ::testing::TestWithParam<SkipCase> {};

TEST_P(ParameterListSkip, Walk)
{
    const SkipCase &c = GetParam();
    Bytes bytes = c.bytes;
    // The cursor goes in at the beginning of the buffer while the list start is a separate
    // argument, so a cursor that still reads 0 afterwards was not moved.
    char *cursor = reinterpret_cast<char *>(bytes.data());
    uint32_t consumed = 0xDEAD;
    EXPECT_EQ(MIGRtpsParameterSequence_skip(&cursor, &consumed, reinterpret_cast<char *>(bytes.data()) + c.start,
                                            c.bigEndian ? 1 : 0, static_cast<uint32_t>(bytes.size())),
              c.result);
    if (c.result == 1) {
        EXPECT_EQ(consumed, c.consumed);
    }
    EXPECT_EQ(static_cast<uint32_t>(cursor - reinterpret_cast<char *>(bytes.data())), c.cursorAfter);
}

// An entry is a two-octet id, a two-octet length and that many octets; id 1 ends the list. In
// LittleEndianList that makes 4 + 4 + 4 = 12 octets. On failure the cursor stays at the last entry
// reached: 8 in NoSentinel, where the first entry was good, and 0 where the first is already bad.
// LargestLength, 0xFFFC, is a multiple of four, so the bounds check has to catch it.
INSTANTIATE_TEST_SUITE_P(
    Rtps, ParameterListSkip,
    ::testing::Values(SkipCase{"LittleEndianList", {2, 0, 4, 0, 9, 9, 9, 9, 1, 0, 0, 0}, false, 0, 1, 12, 12},
                      SkipCase{"BigEndianList", {0, 2, 0, 4, 9, 9, 9, 9, 0, 1, 0, 0}, true, 0, 1, 12, 12},
                      SkipCase{"FromAnOffset", {7, 7, 7, 7, 2, 0, 0, 0, 1, 0, 0, 0}, false, 4, 1, 8, 12},
                      SkipCase{
                          "LengthNotMultipleOfFour", {2, 0, 6, 0, 9, 9, 9, 9, 9, 9, 1, 0, 0, 0}, false, 0, 0, 0, 0},
                      SkipCase{"LengthPastTheEnd", {2, 0, 12, 0, 9, 9, 9, 9, 1, 0, 0, 0}, false, 0, 0, 0, 0},
                      SkipCase{"NoSentinel", {2, 0, 4, 0, 9, 9, 9, 9}, false, 0, 0, 0, 8},
                      SkipCase{"HeaderCutShort", {2, 0, 0, 0, 1, 0}, false, 0, 0, 0, 4},
                      SkipCase{"LargestLength", {2, 0, 0xFC, 0xFF, 1, 0, 0, 0}, false, 0, 0, 0, 0},
                      SkipCase{"StartPastTheEnd", {1, 0, 0, 0}, false, 8, 0, 0, 0}),
    [](const ::testing::TestParamInfo<SkipCase> &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(RtpsPrimitives, GuidOrderAndProxyTests)
{
    // The second word decides. Taken as signed, 0xFFFFFFFF would be -1 and the order would turn
    // round.
    const MIGRtpsGuid a = {1, 0xFFFFFFFFu, 0, 0};
    const MIGRtpsGuid b = {1, 2, 0, 0};
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&a, &b), 1) << "words compare unsigned";
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&b, &a), -1);
    // p and q differ in the low half of the second word and in the instance id, which gives 0. p
    // and r differ in its upper half, 2 against 3, which gives 1.
    const MIGRtpsGuidPrefix p = {1, 0x00020000u, 5};
    const MIGRtpsGuidPrefix q = {1, 0x0002FFFFu, 6};
    const MIGRtpsGuidPrefix r = {1, 0x00030000u, 5};
    EXPECT_EQ(MIGRtpsGuidPrefix_isProxy(&p, &q), 0);
    EXPECT_EQ(MIGRtpsGuidPrefix_isProxy(&p, &r), 1);
    // The zero GUID gives 0 against r although its words differ, while b, which differs as well,
    // gives 1. The zero case needs its own check.
    const MIGRtpsGuid zero = {0, 0, 0, 0};
    EXPECT_EQ(MIGRtpsGuid_isProxy(&zero, &r), 0);
    EXPECT_EQ(MIGRtpsGuid_isProxy(&b, &r), 1);

    MIGRtpsGuid swapped{};
    const MIGRtpsGuid guid = {0x01020304, 2, 3, 4};
    MIGRtpsGuid_htoncopy(&swapped, &guid);
    // This is the word as a little-endian host holds it after conversion. Swapping once more
    // restores the GUID, so the copy and the in-place swap reverse the same words.
    EXPECT_EQ(swapped.hostId, 0x04030201u);
    MIGRtpsGuid_swapEndianness(&swapped);
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&swapped, &guid), 0);
}

TEST_F(RtpsPrimitives, ProductVersions)
{
    const MIGRtpsProductVersion invalid = {0xFF, 0xFF, 0xFF, 0xFF};
    const MIGRtpsProductVersion zero = {0, 0, 0, 0};
    // Three of its four octets are zero, so a zero test that ignored the first octet would wrongly
    // accept it.
    const MIGRtpsProductVersion some = {7, 0, 0, 0};
    EXPECT_TRUE(MIGRtpsProductVersion_isInvalid(&invalid));
    EXPECT_FALSE(MIGRtpsProductVersion_isInvalid(&some));
    EXPECT_TRUE(MIGRtpsProductVersion_isZero(&zero));
    EXPECT_FALSE(MIGRtpsProductVersion_isZero(&some));
}

} // namespace
