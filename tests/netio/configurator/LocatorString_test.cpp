/* Locator strings, address strings and address arithmetic. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "netio/configurator/LocatorString.h"
#include "support/LogFixture.h"

namespace {

using LocatorStringTest = logtest::LogFixture;

// A row with result 1 uses alias and address, a row with result 0 only log; the unused fields stay
// null.
struct SplitCase {
    const char *name;
    const char *text;
    int32_t result;
    const char *alias;   /* null: no alias */
    const char *address; /* expected address text on success */
    const char *log;     /* expected log fragment on failure */
};

class SplitTest : public logtest::LogFixture, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, Splits)
{
    const SplitCase &c = GetParam();
    ORXNetioAliasList buffer;
    // The non-null start value makes the null check below meaningful: the split itself has to
    // write null when there is no alias.
    const char *alias = "unset";
    const char *address = "unset";
    ASSERT_EQ(ORXNetioConfigurator_splitLocatorString(&alias, &address, &buffer, c.text, nullptr), c.result);
    // After a refusal only the log is examined, so these cases promise nothing about the output
    // pointers.
    if (c.result == 0) {
        EXPECT_TRUE(logtest::logged(c.log)) << c.log;
        return;
    }
    if (c.alias == nullptr) {
        EXPECT_EQ(alias, nullptr);
    } else {
        ASSERT_NE(alias, nullptr);
        EXPECT_STREQ(alias, c.alias);
    }
    EXPECT_STREQ(address, c.address);
}

// The cases below keep bare c_str() pointers into these strings, so they need static lifetime and
// must not be modified. The third puts one more 'a' before the separator, for an alias of 129
// characters.
const std::string ALIAS_128(128, 'a');
const std::string AT_LIMIT = ALIAS_128 + "://1.2.3.4";
const std::string OVER_LIMIT = ALIAS_128 + "a://1.2.3.4";

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(SplitCase{"AliasOnly", "udpv4://", 1, "udpv4", "", nullptr},
                      SplitCase{"AliasAndAddress", "udpv4://10.0.0.1", 1, "udpv4", "10.0.0.1", nullptr},
                      SplitCase{"PlainAddress", "10.0.0.1", 1, nullptr, "10.0.0.1", nullptr},
                      SplitCase{"FirstSeparatorWins", "a://b://c", 1, "a", "b://c", nullptr},
                      SplitCase{"SplitAddress", "lan://1.2.3.4#5.6.7.8", 1, "lan", "1.2.3.4#5.6.7.8", nullptr},
                      SplitCase{"AliasAtLimit", AT_LIMIT.c_str(), 1, ALIAS_128.c_str(), "1.2.3.4", nullptr},
                      SplitCase{"AliasOverLimit", OVER_LIMIT.c_str(), 0, nullptr, nullptr,
                                "alias length (129) exceeds maximum allowed length 128"},
                      SplitCase{"EmptyAlias", "://10.0.0.1", 0, nullptr, nullptr,
                                "Alias in locator string is empty: ://10.0.0.1"},
                      SplitCase{"Empty", "", 0, nullptr, nullptr, "Locator string is empty"}),
    [](const ::testing::TestParamInfo<SplitCase> &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(LocatorStringTest, SplitWithOwnSeparatorAndNullString)
{
    ORXNetioAliasList buffer;
    const char *alias = nullptr;
    const char *address = nullptr;
    // The given separator replaces "://" and may have another length: here the alias is the first
    // five characters and the address starts at offset 7, after both '@'.
    ASSERT_EQ(ORXNetioConfigurator_splitLocatorString(&alias, &address, &buffer, "shmem@@x", "@@"), 1);
    EXPECT_STREQ(alias, "shmem");
    EXPECT_STREQ(address, "x");
    EXPECT_EQ(ORXNetioConfigurator_splitLocatorString(&alias, &address, &buffer, nullptr, nullptr), 0);
}

TEST_F(LocatorStringTest, AddressStringForms)
{
    ORXNetioAddressStringParts parts;
    ASSERT_EQ(ORXNetioConfigurator_parseAddressString(&parts, "239.255.0.1", '#'), 1);
    EXPECT_EQ(parts.form, ORX_NETIO_ADDRESS_STRING_COMPLETE_ADDRESS);
    // An IPv4 address fills octets 12 to 15 and leaves the front zero, so 239 lands at index 12;
    // the IPv6 address below starts at index 0.
    EXPECT_EQ(parts.networkAddress[12], 239);
    EXPECT_EQ(parts.networkAddress[0], 0);

    ASSERT_EQ(ORXNetioConfigurator_parseAddressString(&parts, "FF02::1", '#'), 1);
    EXPECT_EQ(parts.form, ORX_NETIO_ADDRESS_STRING_COMPLETE_ADDRESS);
    EXPECT_EQ(parts.networkAddress[0], 0xFF);

    // Text that has no delimiter and is no IP address is not an error: it is handed on whole as
    // transport text.
    ASSERT_EQ(ORXNetioConfigurator_parseAddressString(&parts, "peer.example", '#'), 1);
    EXPECT_EQ(parts.form, ORX_NETIO_ADDRESS_STRING_TRANSPORT_TEXT);
    EXPECT_STREQ(parts.transportText, "peer.example");

    ASSERT_EQ(ORXNetioConfigurator_parseAddressString(&parts, "1.2.3.4#5.6.7.8", '#'), 1);
    EXPECT_EQ(parts.form, ORX_NETIO_ADDRESS_STRING_SPLIT);
    EXPECT_EQ(parts.hasNetworkAddress, 1);
    EXPECT_EQ(parts.networkAddress[15], 4);
    EXPECT_STREQ(parts.transportText, "5.6.7.8");

    ASSERT_EQ(ORXNetioConfigurator_parseAddressString(&parts, "#5.6.7.8", '#'), 1);
    EXPECT_EQ(parts.form, ORX_NETIO_ADDRESS_STRING_SPLIT);
    // An empty part before the delimiter is allowed, and this flag tells it from a network address
    // that was given.
    EXPECT_EQ(parts.hasNetworkAddress, 0);
    EXPECT_STREQ(parts.transportText, "5.6.7.8");
}

TEST_F(LocatorStringTest, MalformedAddressStringsAreRefused)
{
    struct Bad {
        std::string text;
        const char *log;
    };
    // Eight groups of four digits and seven colons make 39 characters; 33 blanks bring that to
    // exactly 72, and one more blank crosses the limit.
    const std::string network72 = "0000:0000:0000:0000:0000:0000:0000:0001" + std::string(33, ' ');
    const std::string network73 = network72 + " ";
    const Bad bad[] = {
        {"", "Address string is empty"},
        {"1.2.3.4#", "Transport address (), Network address (1.2.3.4)"},
        {"#", "Network address (null)"},
        {"host#5.6.7.8", "Network address is not valid (host)"},
        {network73 + "#5.6.7.8", "Network address length (73)"},
    };
    for (const Bad &b : bad) {
        // Clearing in each round keeps a message from an earlier case from satisfying this one.
        logtest::captured().clear();
        ORXNetioAddressStringParts parts;
        // 99 is a marker that shows whether a refused parse wrote to the result.
        parts.form = 99;
        EXPECT_EQ(ORXNetioConfigurator_parseAddressString(&parts, b.text.c_str(), '#'), 0) << b.text;
        EXPECT_EQ(parts.form, 99) << "left untouched on failure";
        EXPECT_TRUE(logtest::logged(b.log)) << b.text << " -> " << b.log;
    }
    // Only the last round's messages are still captured here, so the 73-character case has to stay
    // last in the array.
    EXPECT_TRUE(logtest::logged("maximum allowed length 72"));
    /* 72 characters reach the IP parser (which refuses the blanks). */
    logtest::captured().clear();
    ORXNetioAddressStringParts parts;
    // Getting the "not valid" message instead of the length message proves that 72 characters pass
    // the length check.
    EXPECT_EQ(ORXNetioConfigurator_parseAddressString(&parts, (network72 + "#x").c_str(), '#'), 0);
    EXPECT_TRUE(logtest::logged("Network address is not valid"));
    EXPECT_EQ(ORXNetioConfigurator_parseAddressString(&parts, nullptr, '#'), 0);
}

TEST_F(LocatorStringTest, AssembleFullyQualifiedAddress)
{
    uint8_t network[16], transport[16], out[16];
    // 0x11 and 0xEE differ in both halves of the octet, so every result shows which input each
    // half came from.
    memset(network, 0x11, 16);
    memset(transport, 0xEE, 16);
    ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(out, network, transport, 32);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(out[i], i < 12 ? 0x11 : 0xEE) << i;
    }
    // 36 bits are four whole octets plus four bits, so octet 11 keeps its upper half from the
    // network and takes its lower half from the transport: 0x1E.
    ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(out, network, transport, 36);
    EXPECT_EQ(out[11], 0x1E);
    // A negative count takes the transport bits from the front: -4 replaces the upper half of
    // octet 0, giving 0xE1, and leaves octet 1 alone.
    ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(out, network, transport, -4);
    EXPECT_EQ(out[0], 0xE1);
    EXPECT_EQ(out[1], 0x11);
    // At the limits one input supplies everything: 0 gives the network address, 128 and -128 both
    // give the transport address.
    ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(out, network, transport, 0);
    EXPECT_EQ(memcmp(out, network, 16), 0);
    ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(out, network, transport, 128);
    EXPECT_EQ(memcmp(out, transport, 16), 0);
    ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(out, network, transport, -128);
    EXPECT_EQ(memcmp(out, transport, 16), 0);
    /* In place, over the network address. */
    ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(network, network, transport, 32);
    // The call has overwritten the end of network, so checks that need its original contents
    // belong above it.
    EXPECT_EQ(network[15], 0xEE);
}

TEST_F(LocatorStringTest, DefaultNetworkAddressIsOctalDigits)
{
    uint8_t out[16];
    memset(out, 0x5A, sizeof(out));
    /* Intra-process class 3; first 01234 (octal), second 0567, third 6. */
    ORXNetioConfiguratorUtil_generateDefaultNetworkAddress96(out, 3, 01234, 0567, 6, 0);
    // The layout is two digits of the class id, four of the first number, three of the second, one
    // of the third and two of the fourth, one octal digit per octet.
    const uint8_t expected[12] = {0, 3, 1, 2, 3, 4, 5, 6, 7, 6, 0, 0};
    EXPECT_EQ(memcmp(out, expected, 12), 0);
    EXPECT_EQ(out[12], 0x5A) << "bytes 12-15 are not written";
    /* Only the lowest digits count; 077 for fourth. */
    ORXNetioConfiguratorUtil_generateDefaultNetworkAddress96(out, 0x1000000, 0xFFFFFFFFu, 8, 9, 077);
    // The two lowest octal digits of 0x1000000 are zero. Below, 8 is 010 in octal and gives 0, 1,
    // 0 in octets 6 to 8, while 9 is 011 and only its last digit, 1, fits in octet 9.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(out[8], 0);
    EXPECT_EQ(out[7], 1);
    EXPECT_EQ(out[9], 1);
    EXPECT_EQ(out[10], 7);
    EXPECT_EQ(out[11], 7);
    /* A negative class id still gives octal digits. */
    ORXNetioConfiguratorUtil_generateDefaultNetworkAddress96(out, -1, 0, 0, 0, 0);
    // Only the range is checked. A signed remainder would fail here: -1 % 8 is -1, which becomes
    // 255 in an octet.
    for (int i = 0; i < 12; ++i) {
        EXPECT_LE(out[i], 7) << i;
    }
}

} // namespace
