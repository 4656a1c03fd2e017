/* The UDP property: the defaults of each class and the verification table. */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "transport/TransportLogTest.h"
#include "transport/common/TransportLog.h"
#include "transport/udp/UdpProperty.h"

namespace {

using logtest::captured;

class UdpPropertyTest : public transporttest::TransportLogTest {
protected:
    static ZEPH_Transport_UDP_Property defaults(int32_t classId)
    {
        ZEPH_Transport_UDP_Property p;
        EXPECT_EQ(ZEPH_Transport_UDP_Property_get_default(&p, classId), 1);
        return p;
    }
};

TEST_F(UdpPropertyTest, DefaultsOfEachClassVerify)
{
    for (int32_t classId :
         {ZEPH_TRANSPORT_CLASSID_UDPv4, ZEPH_TRANSPORT_CLASSID_UDPv4_WAN, ZEPH_TRANSPORT_CLASSID_UDPv6}) {
        captured().clear();
        const ZEPH_Transport_UDP_Property p = defaults(classId);
        EXPECT_EQ(ZEPH_Transport_UDP_Property_verify(&p), 1) << classId;
        EXPECT_TRUE(captured().empty()) << classId;
    }
    const ZEPH_Transport_UDP_Property wan = defaults(ZEPH_TRANSPORT_CLASSID_UDPv4_WAN);
    EXPECT_EQ(wan.parent.message_size_max, 1400);
    EXPECT_EQ(wan.multicast_enabled, 0);
    EXPECT_EQ(wan.port_offset, 125);
    EXPECT_EQ(wan.binding_ping_period, 1000);
    const ZEPH_Transport_UDP_Property v6 = defaults(ZEPH_TRANSPORT_CLASSID_UDPv6);
    EXPECT_EQ(v6.parent.message_size_max, 65487);
    EXPECT_EQ(v6.use_checksum, 0);
    EXPECT_EQ(v6.protocol_overhead_max, 48);
    const ZEPH_Transport_UDP_Property v4 = defaults(ZEPH_TRANSPORT_CLASSID_UDPv4);
    EXPECT_EQ(v4.parent.address_bit_count, 32);
    EXPECT_EQ(v4.send_socket_buffer_size, 2097152);
    EXPECT_EQ(v4.interface_poll_period, 500);
    EXPECT_EQ(v4.join_multicast_group_timeout, 5000);
    ZEPH_Transport_UDP_Property none;
    EXPECT_EQ(ZEPH_Transport_UDP_Property_get_default(&none, 3), 0);
}

struct VerifyCase {
    const char *what;
    int32_t classId;
    std::function<void(ZEPH_Transport_UDP_Property &)> change;
    bool valid;
    const char *line; /* a line the verification must write, or null */
};

TEST_F(UdpPropertyTest, VerificationTable)
{
    using P = ZEPH_Transport_UDP_Property;
    const int32_t V4 = ZEPH_TRANSPORT_CLASSID_UDPv4;
    const int32_t V6 = ZEPH_TRANSPORT_CLASSID_UDPv6;
    const int32_t WAN = ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
    const VerifyCase cases[] = {
        {"ttl 256 on v4", V4, [](P &p) { p.multicast_ttl = 256; }, true, nullptr},
        {"ttl 257 on v4", V4, [](P &p) { p.multicast_ttl = 257; }, false, "multicast_ttl invalid"},
        {"ttl 257 on v6", V6, [](P &p) { p.multicast_ttl = 257; }, true, nullptr},
        {"ttl -1 on v6", V6, [](P &p) { p.multicast_ttl = -1; }, false, "multicast_ttl invalid"},
        {"send buffer -1", V4, [](P &p) { p.send_socket_buffer_size = -1; }, true, nullptr},
        {"send buffer 1000", V4, [](P &p) { p.send_socket_buffer_size = 1000; }, false,
         "send_socket_buffer_size (1000) cannot be smaller than the message_size_max (65507)"},
        {"recv buffer 1000", V4, [](P &p) { p.recv_socket_buffer_size = 1000; }, false,
         "recv_socket_buffer_size (1000)"},
        {"buffer -2 is only noted", V4, [](P &p) { p.recv_socket_buffer_size = -2; }, true,
         "SOCKET_BUFFER_SIZE_OS_MAX cannot be used"},
        {"class id 3", V4, [](P &p) { p.parent.classid = 3; }, false, "classid is incorrect"},
        {"old v6 class id 5", V6, [](P &p) { p.parent.classid = 5; }, true, nullptr},
        {"bits 128 on v4", V4, [](P &p) { p.parent.address_bit_count = 128; }, false,
         "address_bit_count is incorrect. The accepted value is 32"},
        {"unicast 2", V4, [](P &p) { p.unicast_enabled = 2; }, false, "unicast_enabled invalid"},
        {"multicast on WAN", WAN, [](P &p) { p.multicast_enabled = 1; }, false,
         "multicast is not supported by UDPv4_WAN transport"},
        {"neither", V4,
         [](P &p) {
             p.unicast_enabled = 0;
             p.multicast_enabled = 0;
         },
         false, "Neither unicast or multicast enabled for plugin"},
        {"ignore loopback 2", V4, [](P &p) { p.ignore_loopback_interface = 2; }, false,
         "ignore_loopback_interface invalid"},
        {"no_zero_copy -1", V4, [](P &p) { p.no_zero_copy = -1; }, false, "no_zero_copy invalid"},
        {"send_blocking 3", V4, [](P &p) { p.send_blocking = 3; }, false, "send_blocking invalid"},
        {"send_blocking 0 on WAN is only reported", WAN, [](P &p) { p.send_blocking = 0; }, true,
         "dds.transport.UDPv4_WAN.builtin.send_blocking"},
        {"v4mapped on v4", V4, [](P &p) { p.enable_v4mapped = 1; }, false, "enable_v4mapped invalid"},
        {"v4mapped on v6", V6, [](P &p) { p.enable_v4mapped = 1; }, true, nullptr},
        {"priority high below low", V4, [](P &p) { p.transport_priority_mapping_low = 300; }, false,
         "transport_priority_mapping_high is below"},
        {"poll period 0", V4, [](P &p) { p.interface_poll_period = 0; }, false, "interface_poll_period invalid"},
        {"overhead 65536", V4, [](P &p) { p.protocol_overhead_max = 65536; }, false, "protocol_overhead_max invalid"},
        {"overhead -1", V4, [](P &p) { p.protocol_overhead_max = -1; }, false, "protocol_overhead_max invalid"},
        {"tracking 2", V4, [](P &p) { p.disable_interface_tracking = 2; }, false, "disable_interface_tracking invalid"},
        {"common rules count", V4, [](P &p) { p.parent.gather_send_buffer_count_max = 2; }, false,
         "gather_send_buffer_count_max 2 < min 3"},
    };
    for (const VerifyCase &c : cases) {
        captured().clear();
        ZEPH_Transport_UDP_Property p = defaults(c.classId);
        c.change(p);
        EXPECT_EQ(ZEPH_Transport_UDP_Property_verify(&p), c.valid ? 1 : 0) << c.what;
        if (c.line != nullptr) {
            EXPECT_TRUE(logged(c.line)) << c.what;
        }
    }
}

TEST_F(UdpPropertyTest, EveryFaultIsReported)
{
    ZEPH_Transport_UDP_Property p = defaults(ZEPH_TRANSPORT_CLASSID_UDPv4);
    p.multicast_ttl = 300;
    p.send_ping = 5;
    p.reuse_multicast_receive_resource = 7;
    EXPECT_EQ(ZEPH_Transport_UDP_Property_verify(&p), 0);
    EXPECT_TRUE(logged("multicast_ttl invalid"));
    EXPECT_TRUE(logged("send_ping invalid"));
    EXPECT_TRUE(logged("reuse_multicast_receive_resource invalid"));
}

} // namespace
