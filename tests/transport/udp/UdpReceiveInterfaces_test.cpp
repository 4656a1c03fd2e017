/* Slots 13 and 15 of the UDP core: the class name, and the receive
 * interfaces as network I/O reads them (capacity, overflow, the public
 * address, statuses the user changed, the fake interface). */
#include <gtest/gtest.h>

#include <string.h>

#include "transport/TransportLogTest.h"
#include "transport/common/Address.h"
#include "transport/udp/Udp.h"
#include "transport/udpv4/Udpv4.h"
#include "transport/udpv6/Udpv6.h"

namespace udp_receive_interfaces_test {

namespace {

ZEPH_Transport_UDP *udpOf(ZEPH_Transport_Plugin *p) { return reinterpret_cast<ZEPH_Transport_UDP *>(p); }

class UdpReceiveInterfacesTest : public transporttest::TransportLogTest {
protected:
    void TearDown() override
    {
        if (plugin_ != nullptr) {
            ZEPH_Transport_Plugin_delete(plugin_, nullptr);
        }
        TransportLogTest::TearDown();
    }
    ZEPH_Transport_Plugin *plugin_ = nullptr;
};

TEST_F(UdpReceiveInterfacesTest, ClassNamesOfTheFrontEnds)
{
    plugin_ = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
    ASSERT_NE(plugin_, nullptr);
    EXPECT_STREQ(ZEPH_Transport_Plugin_getClassName(plugin_), "udpv4");
    ZEPH_Transport_Plugin *v6 = ZEPH_Transport_UDPv6_newI(nullptr, nullptr, nullptr);
    ASSERT_NE(v6, nullptr);
    EXPECT_STREQ(ZEPH_Transport_Plugin_getClassName(v6), "udpv6");
    ZEPH_Transport_Plugin_delete(v6, nullptr);
}

TEST_F(UdpReceiveInterfacesTest, SelectedInterfacesUpToTheCapacity)
{
    plugin_ = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
    ASSERT_NE(plugin_, nullptr);
    ZEPH_Transport_UDP *me = udpOf(plugin_);
    ZEPH_Transport_Interface out[64];
    int32_t overflow = -1, count = -1;
    ASSERT_EQ(ZEPH_Transport_Plugin_getReceiveInterfaces(plugin_, &overflow, &count, out, 64), 1);
    EXPECT_EQ(overflow, 0);
    ASSERT_EQ(count, me->_interfaceCount);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(out[i].transport_classid, ZEPH_TRANSPORT_CLASSID_UDPv4);
        EXPECT_EQ(memcmp(&out[i].address, &me->_interfaces[i].address, 16), 0);
        EXPECT_EQ(out[i].allow_position, me->_interfaces[i].allow_position);
    }
    if (me->_interfaceCount > 1) {
        overflow = 0;
        count = 0;
        ASSERT_EQ(ZEPH_Transport_Plugin_getReceiveInterfaces(plugin_, &overflow, &count, out, 1), 1);
        EXPECT_EQ(overflow, 1);
        EXPECT_EQ(count, 1);
    }
    /* Capacity 0: only the overflow flag. */
    overflow = 0;
    count = 7;
    ASSERT_EQ(ZEPH_Transport_Plugin_getReceiveInterfaces(plugin_, &overflow, &count, out, 0), 1);
    EXPECT_EQ(overflow, 1);
    EXPECT_EQ(count, 7);
}

TEST_F(UdpReceiveInterfacesTest, UserStatusesAndTheFakeInterface)
{
    plugin_ = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
    ASSERT_NE(plugin_, nullptr);
    ZEPH_Transport_UDP *me = udpOf(plugin_);
    if (me->_interfaceCount < 1) {
        GTEST_SKIP() << "no IPv4 interface selected on this host";
    }
    const int32_t selected = me->_interfaceCount;
    me->_interfacesChangedByUser = 1;
    me->_interfaces[0].status = 0;
    me->_fakeAddressAsserted = 1;
    ZEPH_Transport_Address_from_string(&me->_fakeInterface.address, "10.9.8.7");
    ZEPH_Transport_Interface out[64];
    int32_t overflow = 0, count = 0;
    ASSERT_EQ(ZEPH_Transport_Plugin_getReceiveInterfaces(plugin_, &overflow, &count, out, 64), 1);
    ASSERT_EQ(count, selected) << "one left out, the fake one added";
    EXPECT_EQ(out[count - 1].address.network_ordered_value[12], 10);
    EXPECT_EQ(out[count - 1].address.network_ordered_value[15], 7);
    me->_interfaces[0].status = 1;
    me->_fakeAddressAsserted = 0;
}

TEST_F(UdpReceiveInterfacesTest, APublicAddressIsTheOnlyInterface)
{
    plugin_ = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
    ASSERT_NE(plugin_, nullptr);
    ZEPH_Transport_UDP *me = udpOf(plugin_);
    ZEPH_Transport_Address_from_string(&me->_publicAddress, "203.0.113.4");
    ZEPH_Transport_Interface out[4];
    int32_t overflow = 0, count = 0;
    ASSERT_EQ(ZEPH_Transport_Plugin_getReceiveInterfaces(plugin_, &overflow, &count, out, 4), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(out[0].transport_classid, ZEPH_TRANSPORT_CLASSID_UDPv4);
    EXPECT_EQ(memcmp(&out[0].address, &me->_publicAddress, 16), 0);
    memset(&me->_publicAddress, 0, sizeof(me->_publicAddress));
}

/* Destination kinds: loopback, a selected interface's address, the public
 * address and the rest of the world; is_local_address agrees. */
TEST_F(UdpReceiveInterfacesTest, DestinationKindsOfV4AndV6)
{
    plugin_ = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
    ASSERT_NE(plugin_, nullptr);
    ZEPH_Transport_UDP *me = udpOf(plugin_);
    struct Case {
        const char *address;
        int32_t kind;
    };
    for (const Case &c : {Case{"127.0.0.1", 2}, Case{"127.45.6.7", 2}, Case{"192.0.2.77", 1}, Case{"0.0.0.0", 1}}) {
        ZEPH_Transport_Address a;
        ASSERT_EQ(ZEPH_Transport_Address_from_string(&a, c.address), 1);
        EXPECT_EQ(ZEPH_Transport_UDP_getDestinationKind(me, &a, 7400, 1), c.kind) << c.address;
        EXPECT_EQ(ZEPH_Transport_UDP_getDestinationKind(me, &a, 7400, 0), c.kind) << c.address;
        EXPECT_EQ(ZEPH_Transport_UDP_is_local_address(plugin_, &a), c.kind == 2 ? 1 : 0) << c.address;
    }
    for (int32_t i = 0; i < me->_interfaceCount; ++i) {
        EXPECT_EQ(ZEPH_Transport_UDP_getDestinationKind(me, &me->_interfaces[i].address, 0, 1), 2);
    }
    ZEPH_Transport_Address pub;
    ASSERT_EQ(ZEPH_Transport_Address_from_string(&pub, "198.51.100.9"), 1);
    me->_publicAddress = pub;
    EXPECT_EQ(ZEPH_Transport_UDP_getDestinationKind(me, &pub, 0, 1), 2);
    memset(&me->_publicAddress, 0, sizeof(me->_publicAddress));
    EXPECT_EQ(ZEPH_Transport_UDP_getDestinationKind(me, &pub, 0, 1), 1);

    ZEPH_Transport_Plugin *v6 = ZEPH_Transport_UDPv6_newI(nullptr, nullptr, nullptr);
    ASSERT_NE(v6, nullptr);
    ZEPH_Transport_Address loop6, remote6;
    ASSERT_EQ(ZEPH_Transport_Address_from_string(&loop6, "::1"), 1);
    ASSERT_EQ(ZEPH_Transport_Address_from_string(&remote6, "2001:db8::1"), 1);
    EXPECT_EQ(ZEPH_Transport_UDP_getDestinationKind(udpOf(v6), &loop6, 0, 1), 2);
    EXPECT_EQ(ZEPH_Transport_UDP_getDestinationKind(udpOf(v6), &remote6, 0, 1), 1);
    /* An IPv4 loopback word in the last four bytes is not local to IPv6. */
    ZEPH_Transport_Address v4InV6;
    ASSERT_EQ(ZEPH_Transport_Address_from_string(&v4InV6, "127.0.0.1"), 1);
    EXPECT_EQ(ZEPH_Transport_UDP_getDestinationKind(udpOf(v6), &v4InV6, 0, 1), 1);
    EXPECT_EQ(ZEPH_Transport_UDP_isUdpPlugin(v6), 1);
    EXPECT_EQ(ZEPH_Transport_UDP_isUdpPlugin(plugin_), 1);
    EXPECT_EQ(ZEPH_Transport_UDP_isUdpPlugin(nullptr), 0);
    ZEPH_Transport_Plugin_delete(v6, nullptr);
}

/* Combining the public information of WAN addresses: flags ORed, bytes 10
 * to 15 from b when b has P, else from a when a has P, else out's own. */
TEST(UdpCombineAddresses, FlagsAndPublicPart)
{
    auto wan = [](uint8_t flags, uint8_t fill) {
        ZEPH_Transport_Address a;
        for (int i = 0; i < 16; ++i) {
            a.network_ordered_value[i] = static_cast<uint8_t>(fill + i);
        }
        a.network_ordered_value[0] = flags;
        return a;
    };
    struct Case {
        const char *name;
        uint8_t flagsA, flagsB;
        int publicFrom; /* 'a', 'b' or 'o' (out unchanged) */
    };
    for (const Case &c : {Case{"both public: b wins", 0x03, 0x06, 'b'}, Case{"only b public", 0x01, 0x02, 'b'},
                          Case{"only a public", 0x03, 0x01, 'a'}, Case{"neither public", 0x01, 0x08, 'o'},
                          Case{"no flags at all", 0x00, 0x00, 'o'}}) {
        const ZEPH_Transport_Address a = wan(c.flagsA, 0x10);
        const ZEPH_Transport_Address b = wan(c.flagsB, 0x40);
        ZEPH_Transport_Address out = wan(0x80, 0x70);
        ZEPH_Transport_UDP_combine_addresses(nullptr, &out, &a, &b);
        EXPECT_EQ(out.network_ordered_value[0], c.flagsA | c.flagsB) << c.name;
        const uint8_t base = c.publicFrom == 'a' ? 0x10 : c.publicFrom == 'b' ? 0x40 : 0x70;
        for (int i = 1; i < 16; ++i) {
            const uint8_t expected = static_cast<uint8_t>((i >= 10 ? base : 0x70) + i);
            EXPECT_EQ(out.network_ordered_value[i], expected) << c.name << " byte " << i;
        }
    }
    /* out may be a or b. */
    ZEPH_Transport_Address a = wan(0x01, 0x10);
    const ZEPH_Transport_Address b = wan(0x02, 0x40);
    ZEPH_Transport_UDP_combine_addresses(nullptr, &a, &a, &b);
    EXPECT_EQ(a.network_ordered_value[0], 0x03);
    EXPECT_EQ(a.network_ordered_value[9], 0x10 + 9);
    EXPECT_EQ(a.network_ordered_value[10], 0x40 + 10);
    ZEPH_Transport_Address b2 = wan(0x02, 0x40);
    const ZEPH_Transport_Address a2 = wan(0x02, 0x10);
    ZEPH_Transport_UDP_combine_addresses(nullptr, &b2, &a2, &b2);
    EXPECT_EQ(b2.network_ordered_value[15], 0x40 + 15);
}

} // namespace

} // namespace udp_receive_interfaces_test
