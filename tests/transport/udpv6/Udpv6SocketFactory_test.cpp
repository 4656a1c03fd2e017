/* The IPv6 socket factory, judged by the system: options read back with
 * getsockopt, joins read from /proc/net/igmp6. */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/SocketTestSupport.h"
#include "transport/TransportLogTest.h"
#include "support/UdpSocketTestSupport.h"
#include "transport/udpv6/Udpv6.h"
#include "transport/udpv6/Udpv6SocketFactory.h"

namespace {

using udpsocktest::address;
using udpsocktest::FakeTransport;
using udpsocktest::intOption;
using udpsocktest::nonBlocking;

// The factory is a table of function pointers, and each call takes the table itself as first
// argument, hence the repeated F in F->create_send_socket(F, ...).
const ZEPH_Transport_UDP_SocketFactory *const F = &ZEPH_Transport_UDPv6_g_socketFactory;
constexpr uint32_t MCAST = ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST;

class Udpv6SocketFactoryTest : public transporttest::TransportLogTest {
protected:
    // Probes for IPv6 by opening a datagram socket. GTEST_SKIP in SetUp keeps the test body from
    // running, so a host without IPv6 reports a skip and not a failure.
    void SetUp() override
    {
        TransportLogTest::SetUp();
        const int s = socket(AF_INET6, SOCK_DGRAM, 0);
        if (s < 0) {
            GTEST_SKIP() << "no IPv6 on this host";
        }
        close(s);
    }
};

/* Unicast send sockets stay unbound; multicast ones are bound and carry
 * the interface index, hop limit and loopback; the blocking rule has no
 * WAN exception here. */
TEST_F(Udpv6SocketFactoryTest, SendSockets)
{
    FakeTransport t(ZEPH_TRANSPORT_CLASSID_UDPv6);
    // With the value 2 the unicast socket blocks and the multicast one does not; both are checked
    // below.
    t.property().send_blocking = 2;
    t.property().multicast_ttl = 7;
    t.property().multicast_loopback_disabled = 1;
    t.property().send_socket_buffer_size = 100000;
    t.addInterface("::1", "lo", MCAST, 1);
    // Starts non-zero so that the 0 expected after the unicast call proves the factory wrote it.
    uint16_t port = 1234;
    const int32_t unicast = F->create_send_socket(F, &port, t.get(), nullptr, nullptr);
    ASSERT_GE(unicast, 0) << allText();
    EXPECT_EQ(port, 0);
    EXPECT_FALSE(nonBlocking(unicast));
    // Linux doubles the size given to SO_SNDBUF for its own bookkeeping, so 100000 reads back as
    // 200000. This needs net.core.wmem_max to be at least 100000.
    EXPECT_EQ(intOption(unicast, SOL_SOCKET, SO_SNDBUF), 200000);
    struct sockaddr_in6 local {};
    socklen_t length = sizeof(local);
    ASSERT_EQ(getsockname(unicast, (struct sockaddr *)&local, &length), 0);
    EXPECT_EQ(local.sin6_port, 0) << "a unicast send socket is not bound";

    // Passing an interface address and an index selects the multicast path; index 1 must come back
    // from IPV6_MULTICAST_IF.
    const uint32_t index = 1;
    const int32_t multicast = F->create_send_socket(F, &port, t.get(), &t.interfaces[0].address, &index);
    ASSERT_GE(multicast, 0) << allText();
    EXPECT_NE(port, 0);
    EXPECT_TRUE(nonBlocking(multicast));
    EXPECT_EQ(intOption(multicast, IPPROTO_IPV6, IPV6_MULTICAST_IF), 1);
    EXPECT_EQ(intOption(multicast, IPPROTO_IPV6, IPV6_MULTICAST_HOPS), 7);
    EXPECT_EQ(intOption(multicast, IPPROTO_IPV6, IPV6_MULTICAST_LOOP), 0);
    EXPECT_EQ(F->destroy_socket(F, unicast), 1);
    EXPECT_EQ(F->destroy_socket(F, multicast), 1);
}

TEST_F(Udpv6SocketFactoryTest, MulticastReceiveSocketJoins)
{
    FakeTransport t(ZEPH_TRANSPORT_CLASSID_UDPv6);
    t.addInterface("::1", "lo", MCAST, 1);
    const ZEPH_Transport_Address group = address("ff15::7a:41");
    uint16_t port = 0;
    const int32_t s = F->create_receive_socket(F, &port, t.get(), &group);
    ASSERT_GE(s, 0) << allText();
    EXPECT_NE(port, 0);
    EXPECT_EQ(intOption(s, SOL_SOCKET, SO_REUSEADDR), 1);
    // With this option at 0 the socket receives only from groups it joined itself, not from those
    // joined by other sockets on the host.
    EXPECT_EQ(intOption(s, IPPROTO_IPV6, IPV6_MULTICAST_ALL), 0);
    // The kernel prints each group as 32 hex digits without colons, so ff15::7a:41 is searched for
    // as ff15, twenty zeros, then 007a0041.
    std::string igmp6 = sockettest::runCommand("cat /proc/net/igmp6");
    EXPECT_NE(igmp6.find("ff150000000000000000000000"
                         "7a0041"),
              std::string::npos)
        << igmp6;
    F->destroy_socket(F, s);
    // Closing the last member socket drops the membership, so the entry must be gone from a fresh
    // read.
    igmp6 = sockettest::runCommand("cat /proc/net/igmp6");
    EXPECT_EQ(igmp6.find("ff150000000000000000000000"
                         "7a0041"),
              std::string::npos);
}

TEST_F(Udpv6SocketFactoryTest, PortsAndBinding)
{
    FakeTransport t(ZEPH_TRANSPORT_CLASSID_UDPv6);
    uint16_t port = 0;
    const int32_t s = F->create_receive_socket(F, &port, t.get(), nullptr);
    ASSERT_GE(s, 0);
    // A copy is passed to the second call, so port still holds the taken number for the message
    // check.
    uint16_t same = port;
    EXPECT_EQ(F->create_receive_socket(F, &same, t.get(), nullptr), -1);
    EXPECT_TRUE(logged("Port " + std::to_string(port) + " in use"));
    F->destroy_socket(F, s);
    const int raw = socket(AF_INET6, SOCK_DGRAM, 0);
    // 70000 does not fit in 16 bits and would wrap to 4464 if narrowed, so the range must be
    // checked on the wider value. 0 is the failure result here, unlike the -1 of the create calls.
    EXPECT_EQ(ZEPH_Transport_UDPv6_Socket_bind(raw, 70000), 0u);
    EXPECT_TRUE(logged("Port 70000 is higher than max allowed in UDPv6 (65535)"));
    close(raw);
}

} // namespace
