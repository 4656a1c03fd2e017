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

namespace {

ZEPH_Transport_UDP *udpOf(ZEPH_Transport_Plugin *p)
{
    return reinterpret_cast<ZEPH_Transport_UDP *>(p);
}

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

} // namespace
