/* Address parsing and printing, checked against inet_pton/inet_ntop where
 * the two agree. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>

#include <string>

#include "transport/TransportLogTest.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"

namespace {

using logtest::captured;

using AddressTest = transporttest::TransportLogTest;

// Parses address texts into 16 network-ordered bytes, prints them back in the dotted, IPv6 and WAN
// forms, and checks comparison by bits and multicast detection. Most tests get their input through
// this helper, so a parser fault can surface in tests of printing or comparing too. Where the
// rules agree, inet_pton and inet_ntop act as an independent judge; elsewhere the expected bytes
// or text are spelled out.
ZEPH_Transport_Address parsed(const char *text)
{
    ZEPH_Transport_Address a;
    // The 0x5A fill makes a byte the parser forgets to write differ from the zeros expected later.
    memset(&a, 0x5A, sizeof(a));
    // An ASSERT macro returns without a value and so cannot be used in a function that returns
    // one. After a failure here the calling test goes on with whatever the parser left.
    EXPECT_EQ(ZEPH_Transport_Address_from_string(&a, text), 1) << text;
    return a;
}

// The valid field is checked for every row; likeInetPton false only drops the comparison with the
// system parser, for texts the two may judge differently.
struct V4Case {
    const char *text;
    bool valid;
    bool likeInetPton; /* inet_pton gives the same verdict (and bytes) */
};

const V4Case V4_CASES[] = {
    {"1.2.3.4", true, true},
    {"0.0.0.0", true, true},
    {"255.255.255.255", true, true},
    {"127.0.0.1", true, true},
    {"010.0.0.1", true, false}, /* leading zeros read as decimal */
    {"1.2.3.4.", false, true},
    {"1..2.3.4", false, true},
    {"256.0.0.1", false, true},
    {"1.2.3", false, true},
    {"1.2.3.4.5", false, true},
    {".1.2.3", false, true},
    {"", false, true},
    {"1.2.3.4 ", false, true},
    {"a.b.c.d", false, true},
    {"1.2.3.-4", false, true},
    {"99999999999.1.1.1", false, true},
};

TEST_F(AddressTest, V4ParseTableAgainstInetPton)
{
    for (const V4Case &c : V4_CASES) {
        // 0xEE marks the output as untouched, so the check after a refusal can tell that nothing
        // was stored. No valid row starts with 238, the same value.
        unsigned char ours[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        // Success is a result above zero, not merely a non-zero one.
        const bool ok = ZEPH_Transport_v4Address_from_string(c.text, ours) > 0;
        EXPECT_EQ(ok, c.valid) << c.text;
        unsigned char theirs[4];
        const bool theirOk = inet_pton(AF_INET, c.text, theirs) == 1;
        if (c.likeInetPton) {
            EXPECT_EQ(ok, theirOk) << c.text;
            if (ok) {
                EXPECT_EQ(memcmp(ours, theirs, 4), 0) << c.text;
            }
        }
        if (!ok) {
            EXPECT_EQ(ours[0], 0xEE) << "output written on failure: " << c.text;
        }
    }
    unsigned char leading[4];
    ASSERT_GT(ZEPH_Transport_v4Address_from_string("010.0.0.1", leading), 0);
    // Read as octal, "010" would give 8.
    EXPECT_EQ(leading[0], 10);
}

struct V6Case {
    const char *text;
    bool valid;
    bool likeInetPton;
};

const V6Case V6_CASES[] = {
    {"::1", true, true},
    {"::", true, true},
    {"fe80::1", true, true},
    {"FE80::A:b", true, true},
    {"1:2:3:4:5:6:7:8", true, true},
    {"1:2:3:4:5:6:7::", true, true},
    {"::2:3:4:5:6:7:8", true, true},
    {"1::8", true, true},
    {"::ffff:10.0.0.1", true, true},
    {"64:ff9b::192.0.2.33", true, true},
    {"1:2:3:4:5:6:1.2.3.4", true, true},
    {"2001:db8:0:0:1:0:0:1", true, true},
    {"00001::", true, false}, /* more than four digits of leading zeros */
    {"1::2::3", false, true},
    {":1::2", false, true},
    {"1:::2", false, true},
    {"12345::", false, true},
    {"g::1", false, true},
    {"1:2:3:4:5:6:7", false, true},
    {"", false, true},
    {"fe80::1%eth0", false, true},
    {"::ffff:1.2.3", false, true},
    {"1:2:3:4:5:6:7:1.2.3.4", false, true},
    /* refused since the room check: nine groups, and "::" standing for none */
    {"1:2:3:4:5:6:7:8:9", false, true},
    {"1:2:3:4:5:6:7:8:9:a:b:c", false, true},
    {"1:2:3:4::5:6:7:8", false, true},
    {"::1:2:3:4:5:6:7:8", false, true},
    {"1:2:3:4:5:6:7:8::", false, true},
};

TEST_F(AddressTest, V6ParseTableAgainstInetPton)
{
    for (const V6Case &c : V6_CASES) {
        unsigned char ours[16];
        memset(ours, 0xEE, sizeof(ours));
        const bool ok = ZEPH_Transport_v6Address_from_string(c.text, ours) != 0;
        EXPECT_EQ(ok, c.valid) << c.text;
        unsigned char theirs[16];
        const bool theirOk = inet_pton(AF_INET6, c.text, theirs) == 1;
        if (c.likeInetPton) {
            EXPECT_EQ(ok, theirOk) << c.text;
            if (ok) {
                EXPECT_EQ(memcmp(ours, theirs, 16), 0) << c.text;
            }
        }
        if (!ok) {
            EXPECT_EQ(ours[0], 0xEE) << "output written on failure: " << c.text;
        }
    }
}

TEST_F(AddressTest, NineGroupsNeverWritePastSixteenBytes)
{
    // Four bytes more than an address holds, so a ninth group written at offset 16 would land in
    // the array and be seen. All 20 must keep the fill, which also rules out a partial result on
    // refusal.
    unsigned char bytes[20];
    memset(bytes, 0xEE, sizeof(bytes));
    EXPECT_EQ(ZEPH_Transport_v6Address_from_string("1:2:3:4:5:6:7:8:9", bytes), 0);
    for (unsigned char b : bytes) {
        EXPECT_EQ(b, 0xEE);
    }
}

TEST_F(AddressTest, AddressFromStringPlacesBothForms)
{
    ZEPH_Transport_Address a = parsed("1.2.3.4");
    // An IPv4 address takes the last four bytes after twelve zeros.
    const unsigned char v4[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(memcmp(a.network_ordered_value, v4, 16), 0);

    a = parsed("::1");
    const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(memcmp(a.network_ordered_value, loopback, 16), 0);

    a = parsed("::ffff:10.0.0.1");
    // The mapped form keeps its FF FF at bytes 10 and 11, so it does not equal plain 10.0.0.1.
    const unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1};
    EXPECT_EQ(memcmp(a.network_ordered_value, mapped, 16), 0);

    ZEPH_Transport_Address b;
    memset(&b, 0x5A, sizeof(b));
    EXPECT_EQ(ZEPH_Transport_Address_from_string(&b, "not an address"), 0);
    // Unlike the two family parsers, which leave their output alone on failure, this one replaces
    // the old contents even when it refuses the text.
    EXPECT_EQ(memcmp(&b, &ZEPH_TRANSPORT_ADDRESS_INVALID, sizeof(b)), 0) << "zeroed first";
    EXPECT_EQ(ZEPH_Transport_Address_from_string(&b, nullptr), 0);
}

TEST_F(AddressTest, TextFormsAndBufferSizes)
{
    ZEPH_Transport_Address a = parsed("192.168.1.200");
    char text[80];
    memset(text, 'x', sizeof(text));
    EXPECT_EQ(ZEPH_Transport_v4Address_to_string(&a, text, 15), 0);
    EXPECT_EQ(text[0], 'x') << "no output below 16 bytes";
    ASSERT_EQ(ZEPH_Transport_v4Address_to_string(&a, text, 16), 1);
    char theirs[INET_ADDRSTRLEN];
    // The IPv4 part starts at byte 12, so inet_ntop must be given that offset.
    ASSERT_NE(inet_ntop(AF_INET, a.network_ordered_value + 12, theirs, sizeof(theirs)), nullptr);
    EXPECT_STREQ(text, theirs);

    /* The longest IPv4 text fills a 16-byte buffer exactly. */
    a = parsed("255.255.255.255");
    memset(text, 'x', sizeof(text));
    ASSERT_EQ(ZEPH_Transport_v4Address_to_string(&a, text, 16), 1);
    EXPECT_STREQ(text, "255.255.255.255");
    EXPECT_EQ(text[16], 'x');

    a = parsed("::1");
    memset(text, 'x', sizeof(text));
    // 72 bytes are demanded although the text takes 39 characters and a terminator.
    EXPECT_EQ(ZEPH_Transport_v6Address_to_string(&a, text, 71), 0);
    EXPECT_EQ(text[0], 'x');
    ASSERT_EQ(ZEPH_Transport_v6Address_to_string(&a, text, 72), 1);
    EXPECT_STREQ(text, "0000:0000:0000:0000:0000:0000:0000:0001");
    EXPECT_EQ(text[72], 'x');
    // ::1 also begins with twelve zero bytes, as an IPv4 address does, yet the general printer
    // gives the IPv6 form and not 0.0.0.1.
    ASSERT_EQ(ZEPH_Transport_Address_to_string(&a, text, 72), 1);
    EXPECT_STREQ(text, "0000:0000:0000:0000:0000:0000:0000:0001");
}

TEST_F(AddressTest, V6TextRoundTripsThroughInetPton)
{
    for (const char *t : {"fe80::1:a", "2001:db8:85a3::8a2e:370:7334", "ff02::fb", "::ffff:1.2.3.4",
                          "abcd:ef01:2345:6789:abcd:ef01:2345:6789"}) {
        ZEPH_Transport_Address a = parsed(t);
        char text[72];
        ASSERT_EQ(ZEPH_Transport_v6Address_to_string(&a, text, sizeof(text)), 1);
        // Eight groups of four digits and seven colons make 39; zeros are never shortened, and the
        // mapped address is written in hex too.
        EXPECT_EQ(strlen(text), 39u);
        for (const char *p = text; *p; ++p) {
            EXPECT_FALSE(*p >= 'a' && *p <= 'f') << "upper case: " << text;
        }
        unsigned char back[16];
        // Reading the text back with inet_pton keeps an error shared by our own printer and parser
        // from cancelling out.
        ASSERT_EQ(inet_pton(AF_INET6, text, back), 1) << text;
        EXPECT_EQ(memcmp(back, a.network_ordered_value, 16), 0) << t;
    }
}

TEST_F(AddressTest, ClassIdAndFamilyFormats)
{
    ZEPH_Transport_Address a = parsed("10.1.2.3");
    char text[72];
    struct Case {
        int32_t classId;
        const char *expected;
    };
    const Case cases[] = {
        {ZEPH_TRANSPORT_CLASSID_UDPv4, "10.1.2.3"},
        {ZEPH_TRANSPORT_CLASSID_TCPV4_LAN, "10.1.2.3"},
        {ZEPH_TRANSPORT_CLASSID_TLSV4_LAN, "10.1.2.3"},
        {ZEPH_TRANSPORT_CLASSID_UDPv6, "0000:0000:0000:0000:0000:0000:0A01:0203"},
        {ZEPH_TRANSPORT_CLASSID_SHMEM, "0000:0000:0000:0000:0000:0000:0A01:0203"},
        {ZEPH_TRANSPORT_CLASSID_UDPv4_WAN, "f=,u={00,00,00,00,00,00,00,00,00},p=10.1.2.3:0"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(ZEPH_Transport_Address_to_string_with_class_id(&a, text, sizeof(text), c.classId), 1) << c.classId;
        EXPECT_STREQ(text, c.expected) << c.classId;
    }

    ASSERT_EQ(ZEPH_Transport_Address_to_string_with_protocol_family_format(&a, text, 72, 1), 1);
    EXPECT_STREQ(text, "10.1.2.3");
    ASSERT_EQ(ZEPH_Transport_Address_to_string_with_protocol_family_format(&a, text, 72, 2), 1);
    EXPECT_STREQ(text, "0000:0000:0000:0000:0000:0000:0A01:0203");
    // Format 1 is dotted and 2 is IPv6; any other value used here, 3, is refused and leaves "<>"
    // in place of the previous text.
    EXPECT_EQ(ZEPH_Transport_Address_to_string_with_protocol_family_format(&a, text, 72, 3), 0);
    EXPECT_STREQ(text, "<>");
    bool found = false;
    for (const auto &c : captured()) {
        found = found || c.line.find("family not supported") != std::string::npos;
    }
    EXPECT_TRUE(found);
    /* Too small for the IPv6 form: "<>" stays. */
    EXPECT_EQ(ZEPH_Transport_Address_to_string_with_protocol_family_format(&a, text, 20, 2), 0);
    EXPECT_STREQ(text, "<>");
    // "<>" needs three bytes with its terminator, so with two not even the placeholder is written.
    char tiny[2] = {'x', 'x'};
    EXPECT_EQ(ZEPH_Transport_Address_to_string_with_protocol_family_format(&a, tiny, 2, 1), 0);
    EXPECT_EQ(tiny[0], 'x');
}

TEST_F(AddressTest, WanTextForm)
{
    ZEPH_Transport_Address a{};
    // Byte 0 holds the flags, one letter a bit: the low three set print as BPU, all eight as
    // XXXXRBPU. Bytes 1 to 9 are the u part, 10 and 11 the port, 12 to 15 the IPv4 address.
    a.network_ordered_value[0] = 0x07;
    for (int i = 1; i <= 9; ++i) {
        a.network_ordered_value[i] = (unsigned char)i;
    }
    // The port is stored high byte first: 7400 is 0x1CE8, so 0x1C and then 0xE8.
    a.network_ordered_value[10] = 7400 >> 8;
    a.network_ordered_value[11] = 7400 & 0xFF;
    const unsigned char ip[4] = {203, 0, 113, 5};
    memcpy(a.network_ordered_value + 12, ip, 4);
    char text[72];
    ASSERT_EQ(ZEPH_Transport_UDPv4_WAN_Address_toStringI(&a, text, sizeof(text)), 1);
    EXPECT_STREQ(text, "f=BPU,u={01,02,03,04,05,06,07,08,09},p=203.0.113.5:7400");
    a.network_ordered_value[0] = 0xFF;
    ASSERT_EQ(ZEPH_Transport_UDPv4_WAN_Address_toStringI(&a, text, sizeof(text)), 1);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(std::string(text).rfind("f=XXXXRBPU,", 0), 0u);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_toStringI(&a, text, 20), 0);
}

TEST_F(AddressTest, Ipv4HostOrderRoundTrip)
{
    ZEPH_Transport_Address a;
    // The whole structure is compared below, so the conversion must also clear the twelve bytes
    // before the IPv4 part.
    memset(&a, 0x77, sizeof(a));
    ZEPH_Transport_Address_from_ipv4_host_byte(&a, 0x7F000001u);
    ZEPH_Transport_Address expected = parsed("127.0.0.1");
    EXPECT_EQ(memcmp(&a, &expected, sizeof(a)), 0);
    EXPECT_EQ(ZEPH_Transport_Address_to_ipv4_host_byte(&a), 0x7F000001u);
}

TEST_F(AddressTest, BitsAreEqual)
{
    const ZEPH_Transport_Address a = parsed("1:2:3:4:5:6:7:8");
    struct Case {
        const char *other;
        int32_t bits;
        bool equal;
    };
    // Bits are counted from the low end of byte 15. With 112 bits the first two bytes, where ffff
    // differs, are left out. 0x18 and 0x08 agree in their low four bits and differ in the fifth,
    // so 4 is equal and 5 is not. Zero or a negative count compares nothing and gives equal.
    const Case cases[] = {
        {"1:2:3:4:5:6:7:8", 128, true},
        {"ffff:2:3:4:5:6:7:8", 128, false},
        {"ffff:2:3:4:5:6:7:8", 112, true},
        {"1:2:3:4:5:6:ff07:8", 32, false},
        {"1:2:3:4:5:6:ff07:8", 24, true}, /* the low three bytes */
        {"1:2:3:4:5:6:7:18", 4, true},    /* the low four bits of byte 15 */
        {"1:2:3:4:5:6:7:9", 4, false},
        {"1:2:3:4:5:6:7:18", 5, false},
        {"ffff::", 0, true},
        {"ffff::", -96, true},
        {"ffff::", -128, true},
        {"ffff:2:3:4:5:6:7:8", 200, false}, /* above 128: the whole address */
        {"1:2:3:4:5:6:7:8", 200, true},
    };
    for (const Case &c : cases) {
        const ZEPH_Transport_Address b = parsed(c.other);
        EXPECT_EQ(ZEPH_Transport_Address_bits_are_equal(&a, &b, c.bits), c.equal ? 1 : 0) << c.other << " / " << c.bits;
    }
}

TEST_F(AddressTest, MulticastTest)
{
    struct Case {
        const char *text;
        bool multicast;
    };
    const Case cases[] = {{"224.0.0.1", true},
                          {"239.255.0.1", true},
                          {"223.1.1.1", false},
                          {"240.0.0.1", false},
                          {"ff02::1", true},
                          {"fe80::1", false},
                          {"::ffff:224.0.0.1", false},
                          /* one non-zero octet in the first twelve, each half: not an IPv4 group */
                          {"0:0:0:1::e000:1", false},
                          {"0:0:0:0:1::e000:1", false},
                          {"::e000:1", true}};
    for (const Case &c : cases) {
        const ZEPH_Transport_Address a = parsed(c.text);
        EXPECT_EQ(ZEPH_Transport_Address_is_multicast(&a), c.multicast ? 1 : 0) << c.text;
    }
}

TEST_F(AddressTest, PrintUsesTheIpv6Form)
{
    // With the module's lines switched off the text must still appear, so printing does not depend
    // on this mask. SetUp sets the mask again for the next test.
    ZEPH_Transport_Log_g_instrumentationMask = 0;
    const ZEPH_Transport_Address a = parsed("10.0.0.1");
    ZEPH_Transport_Address_print(&a, "peer", 0);
    // Joining the captured lines lets the check hold however the output is split among them.
    std::string all = allText();
    EXPECT_NE(all.find("peer: "), std::string::npos);
    EXPECT_NE(all.find("0000:0000:0000:0000:0000:0000:0A00:0001\n"), std::string::npos);
}

} // namespace
