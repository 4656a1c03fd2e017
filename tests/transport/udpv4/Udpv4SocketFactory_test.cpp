/* The IPv4 socket factory, judged by the system: options read back with
 * getsockopt, joins read from /proc/net/igmp, delivery between sockets of a
 * network namespace made by the test. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/SocketTestSupport.h"
#include "transport/TransportLogTest.h"
#include "support/UdpSocketTestSupport.h"
#include "transport/udpv4/Udpv4.h"
#include "transport/udpv4/Udpv4SocketFactory.h"

namespace {

using udpsocktest::address;
using udpsocktest::FakeTransport;
using udpsocktest::intOption;
using udpsocktest::nonBlocking;

// The factory is used through its table of functions, as the transport does, and is also passed as
// the first argument of each call.
const ZEPH_Transport_UDP_SocketFactory *const F = &ZEPH_Transport_UDPv4_g_socketFactory;
constexpr uint32_t UP = ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP;
constexpr uint32_t MCAST = ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST;

class Udpv4SocketFactoryTest : public transporttest::TransportLogTest {};

/* Blocking mode of send sockets per class and send_blocking; the WAN class
 * always blocks. */
TEST_F(Udpv4SocketFactoryTest, SendSocketBlockingRules)
{
    // Worked through for plain UDPv4, send_blocking 1 blocks always, 0 never, and 2 blocks for
    // unicast but not for multicast. The WAN rows repeat 0 and 2 to show that neither makes the
    // socket non-blocking.
    struct Case {
        int32_t classId;
        int32_t sendBlocking;
        bool multicast;
        bool expectNonBlocking;
    };
    const Case cases[] = {
        {ZEPH_TRANSPORT_CLASSID_UDPv4, 1, false, false},    {ZEPH_TRANSPORT_CLASSID_UDPv4, 1, true, false},
        {ZEPH_TRANSPORT_CLASSID_UDPv4, 0, false, true},     {ZEPH_TRANSPORT_CLASSID_UDPv4, 2, false, false},
        {ZEPH_TRANSPORT_CLASSID_UDPv4, 2, true, true},      {ZEPH_TRANSPORT_CLASSID_UDPv4_WAN, 0, false, false},
        {ZEPH_TRANSPORT_CLASSID_UDPv4_WAN, 2, true, false},
    };
    for (const Case &c : cases) {
        FakeTransport t(c.classId);
        t.property().send_blocking = c.sendBlocking;
        t.addInterface("127.0.0.1", "lo", UP | MCAST, 1);
        const uint32_t index = 1;
        // An interface address and index together ask for a multicast send socket on that
        // interface; null for both asks for a unicast one. The index is passed by pointer so that
        // it can be left out.
        const int32_t s = F->create_send_socket(F, nullptr, t.get(), c.multicast ? &t.interfaces[0].address : nullptr,
                                                c.multicast ? &index : nullptr);
        ASSERT_GE(s, 0) << allText();
        EXPECT_EQ(nonBlocking(s), c.expectNonBlocking)
            << "class " << c.classId << " send_blocking " << c.sendBlocking << " multicast " << c.multicast;
        EXPECT_EQ(F->destroy_socket(F, s), 1);
    }
}

/* Checksums off, buffer sizes, multicast interface, time-to-live and
 * loopback, all as the system reports them. */
TEST_F(Udpv4SocketFactoryTest, SendSocketOptionsReadBack)
{
    FakeTransport t(ZEPH_TRANSPORT_CLASSID_UDPv4);
    t.property().use_checksum = 0;
    // Linux doubles the size it is given to allow for its own bookkeeping, so 100000 reads back as
    // 200000. That larger figure must not be reported as a mismatch.
    t.property().send_socket_buffer_size = 100000;
    t.property().multicast_ttl = 5;
    t.property().multicast_loopback_disabled = 1;
    t.addInterface("127.0.0.1", "lo", UP | MCAST, 1);
    // The port is both input and output: 0 lets the system choose, and the number chosen is
    // written back.
    uint16_t port = 0;
    const uint32_t index = 1;
    const int32_t s = F->create_send_socket(F, &port, t.get(), &t.interfaces[0].address, &index);
    ASSERT_GE(s, 0) << allText();
    EXPECT_NE(port, 0);
    // The option has the opposite sense to the property: SO_NO_CHECK is 1 when use_checksum is 0.
    EXPECT_EQ(intOption(s, SOL_SOCKET, SO_NO_CHECK), 1);
    EXPECT_EQ(intOption(s, SOL_SOCKET, SO_SNDBUF), 200000);
    EXPECT_FALSE(logged("The actual send socket buffer size"));
    EXPECT_EQ(intOption(s, IPPROTO_IP, IP_MULTICAST_TTL), 5);
    // Starts at 1, so reading 0 proves the call wrote it. The option is read here as a single
    // byte.
    unsigned char loop = 1;
    socklen_t length = sizeof(loop);
    ASSERT_EQ(getsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, &length), 0);
    EXPECT_EQ(loop, 0);
    struct in_addr chosen {};
    // getsockopt overwrites the length with the size it returned, so it is set again for the
    // larger structure.
    length = sizeof(chosen);
    ASSERT_EQ(getsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &chosen, &length), 0);
    EXPECT_EQ(ntohl(chosen.s_addr), 0x7F000001u);
    F->destroy_socket(F, s);

    /* 256 passes verification; the system takes at most 255. */
    t.property().multicast_ttl = 256;
    // Turned back on so the second socket also covers the opposite checksum setting.
    t.property().use_checksum = 1;
    const int32_t s2 = F->create_send_socket(F, nullptr, t.get(), &t.interfaces[0].address, &index);
    ASSERT_GE(s2, 0);
    EXPECT_EQ(intOption(s2, IPPROTO_IP, IP_MULTICAST_TTL), 255);
    EXPECT_EQ(intOption(s2, SOL_SOCKET, SO_NO_CHECK), 0);
    F->destroy_socket(F, s2);
}

TEST_F(Udpv4SocketFactoryTest, CappedBufferIsReported)
{
    FakeTransport t(ZEPH_TRANSPORT_CLASSID_UDPv4);
    // 1 << 30 is 1073741824 bytes, far above the usual system limit. Linux does not refuse such a
    // request but quietly caps it, so only reading the size back reveals the difference.
    t.property().send_socket_buffer_size = 1 << 30;
    const int32_t s = F->create_send_socket(F, nullptr, t.get(), nullptr, nullptr);
    ASSERT_GE(s, 0);
    EXPECT_TRUE(logged("The actual send socket buffer size is '"));
    EXPECT_TRUE(logged("The configured value is 1073741824 bytes"));
    F->destroy_socket(F, s);
}

/* A requested port is used; without one the test send port is. */
TEST_F(Udpv4SocketFactoryTest, SendSocketPorts)
{
    FakeTransport t(ZEPH_TRANSPORT_CLASSID_UDPv4);
    uint16_t any = 0;
    // This socket only serves to find a free port; it is closed so that the same number can then
    // be asked for by name.
    const int32_t probe = F->create_send_socket(F, &any, t.get(), nullptr, nullptr);
    ASSERT_GE(probe, 0);
    ASSERT_NE(any, 0);
    F->destroy_socket(F, probe);
    // A copy is passed because the call may write to its port argument, while any must keep the
    // number for the later comparisons.
    uint16_t asked = any;
    const int32_t s = F->create_send_socket(F, &asked, t.get(), nullptr, nullptr);
    ASSERT_GE(s, 0) << allText();
    EXPECT_EQ(asked, any);
    /* The same port again is busy. */
    uint16_t again = any;
    EXPECT_EQ(F->create_send_socket(F, &again, t.get(), nullptr, nullptr), -1);
    EXPECT_TRUE(logged("Invalid port"));
    F->destroy_socket(F, s);

    ZEPH_Transport_UDPv4_Tester_setSendSocketPort(any);
    uint16_t chosen = 0;
    const int32_t s2 = F->create_send_socket(F, &chosen, t.get(), nullptr, nullptr);
    // The test port is process-wide, so it is reset before the fatal check; a failure would
    // otherwise leave it set for later tests.
    ZEPH_Transport_UDPv4_Tester_setSendSocketPort(0);
    ASSERT_GE(s2, 0) << allText();
    EXPECT_EQ(chosen, any);
    F->destroy_socket(F, s2);
}

/* The local port of socket s, 0 when it has none. */
uint32_t localPort(int32_t s)
{
    sockaddr_in a{};
    socklen_t length = sizeof(a);
    // The port comes back in network order and is converted. A socket that is not bound yet
    // reports port 0, the same answer as a failed call.
    return getsockname(s, reinterpret_cast<sockaddr *>(&a), &length) == 0 ? ntohs(a.sin_port) : 0;
}

/* With the whole ephemeral range avoided, every port the system chooses
 * falls in it: each send socket is moved next to it, and stays usable; a
 * port asked for inside the range is left alone. */
TEST_F(Udpv4SocketFactoryTest, SendSocketsLeaveTheAvoidedRange)
{
    uint32_t low = 32768, high = 60999;
    if (FILE *f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
        // A partial read may already have changed low, so both limits are restored together to the
        // usual Linux range.
        if (fscanf(f, "%u %u", &low, &high) != 2) low = 32768, high = 60999;
        fclose(f);
    }
    FakeTransport t(ZEPH_TRANSPORT_CLASSID_UDPv4);
    // Avoiding exactly the range the system picks from makes the outcome certain: without the
    // move, every socket would land inside it.
    t.property().send_port_avoid_min = low;
    t.property().send_port_avoid_max = high;
    int32_t sockets[8];
    // Taken by reference so that each descriptor is kept. All eight stay open together, so each
    // has to find a different port outside the range.
    for (int32_t &s : sockets) {
        uint16_t chosen = 0;
        s = F->create_send_socket(F, &chosen, t.get(), nullptr, nullptr);
        ASSERT_GE(s, 0) << allText();
        const uint32_t port = localPort(s);
        // With the range 32768 to 60999, for example, 32767 and 61000 pass while both limits
        // themselves fail. Port 0 is ruled out separately, because it is below the range too.
        EXPECT_TRUE(port != 0 && (port < low || port > high)) << "port " << port;
        // The port reported to the caller must be the one after the move, not the system's first
        // choice.
        EXPECT_EQ(chosen, port);
    }
    /* The moved socket still sends. */
    const int32_t receiver = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(to);
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr *>(&to), sizeof(to)), 0);
    // The receiver was bound to port 0, so its real port has to be read back into the address
    // before anything can be sent to it.
    ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr *>(&to), &length), 0);
    ASSERT_EQ(sendto(sockets[0], "x", 1, 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)), 1);
    char byte = 0;
    sockaddr_in from{};
    length = sizeof(from);
    EXPECT_EQ(recvfrom(receiver, &byte, 1, 0, reinterpret_cast<sockaddr *>(&from), &length), 1);
    // The receiver sees the moved port as the sender, so replies to it would reach the socket.
    EXPECT_EQ(ntohs(from.sin_port), localPort(sockets[0]));
    close(receiver);
    for (const int32_t s : sockets) F->destroy_socket(F, s);
}

TEST_F(Udpv4SocketFactoryTest, ReceiveSocketOnBusyPortFails)
{
    FakeTransport t(ZEPH_TRANSPORT_CLASSID_UDPv4);
    uint16_t port = 0;
    const int32_t s = F->create_receive_socket(F, &port, t.get(), nullptr);
    ASSERT_GE(s, 0);
    // A port is needed for the second attempt and for the expected messages, so the test stops
    // here if none was reported.
    ASSERT_NE(port, 0);
    /* No address reuse on a unicast socket. */
    EXPECT_EQ(intOption(s, SOL_SOCKET, SO_REUSEADDR), 0);
    uint16_t same = port;
    EXPECT_EQ(F->create_receive_socket(F, &same, t.get(), nullptr), -1);
    EXPECT_TRUE(logged("Port " + std::to_string(port) + " in use"));
    EXPECT_TRUE(logged("Invalid port " + std::to_string(port)));
    F->destroy_socket(F, s);
}

TEST_F(Udpv4SocketFactoryTest, BindAboveThePortRange)
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    // The function takes a wider number than a port can hold. Cut to 16 bits, 70000 would become
    // 4464 and the bind could succeed on the wrong port; 0 is the failure result.
    EXPECT_EQ(ZEPH_Transport_UDPv4_Socket_bind(s, 70000), 0u);
    EXPECT_TRUE(logged("Port 70000  with error"));
    EXPECT_TRUE(logged("Port 70000 is higher than max allowed in UDPv4 (65535)"));
    close(s);
    // Closing -1 counts as success, so callers can release a slot that never held a socket.
    EXPECT_EQ(F->destroy_socket(F, -1), 1);
}

TEST_F(Udpv4SocketFactoryTest, PolledTransportGetsNonBlockingReceiveSockets)
{
    FakeTransport t(ZEPH_TRANSPORT_CLASSID_UDPv4);
    uint16_t port = 0;
    const int32_t blocking = F->create_receive_socket(F, &port, t.get(), nullptr);
    // The mode is read when a socket is made: the first socket, created before the bit was set,
    // must stay blocking.
    t.property().parent.properties_bitmap = ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED;
    // The first call wrote its port here; without the reset the second would ask for that same
    // busy port.
    port = 0;
    const int32_t polled = F->create_receive_socket(F, &port, t.get(), nullptr);
    ASSERT_GE(blocking, 0);
    ASSERT_GE(polled, 0);
    EXPECT_FALSE(nonBlocking(blocking));
    EXPECT_TRUE(nonBlocking(polled));
    F->destroy_socket(F, blocking);
    F->destroy_socket(F, polled);
}

/* A group socket: address reuse, its own joins only, one membership per
 * up and multicast-capable interface (seen by the kernel), a second join of
 * the same interface taken as already done. */
TEST_F(Udpv4SocketFactoryTest, MulticastReceiveSocketJoins)
{
    FakeTransport t(ZEPH_TRANSPORT_CLASSID_UDPv4);
    t.addInterface("127.0.0.1", "lo", UP | MCAST, 1);
    // The same interface again, so the second join meets a membership that already exists; this
    // must be logged and must not fail the socket.
    t.addInterface("127.0.0.1", "lo", UP | MCAST, 1);
    // Multicast-capable but not up, so it must be passed over; its address is not expected to
    // exist on the host.
    t.addInterface("10.9.9.9", "down0", MCAST, 77);
    // The bytes 239, 255, 77 and 41 are EF, FF, 4D and 29 in hex; reversed they give the 294DFFEF
    // looked for below.
    const ZEPH_Transport_Address group = address("239.255.77.41");
    uint16_t port = 0;
    const int32_t s = F->create_receive_socket(F, &port, t.get(), &group);
    ASSERT_GE(s, 0) << allText();
    EXPECT_NE(port, 0);
    EXPECT_EQ(intOption(s, SOL_SOCKET, SO_REUSEADDR), 1);
    // By default Linux also hands a socket the datagrams of groups that other sockets on the host
    // have joined. Turning this off limits it to its own joins.
    EXPECT_EQ(intOption(s, IPPROTO_IP, IP_MULTICAST_ALL), 0);
    EXPECT_TRUE(logged("Multicast address may have alreadybeen added to interface."));
    /* 239.255.77.41 as the kernel prints it (little-endian hex). */
    EXPECT_NE(udpsocktest::igmpBlock("lo").find("294DFFEF"), std::string::npos)
        << sockettest::runCommand("cat /proc/net/igmp");
    F->destroy_socket(F, s);
    // The kernel drops a membership when its last socket closes, so the group must be gone from
    // the list.
    EXPECT_EQ(udpsocktest::igmpBlock("lo").find("294DFFEF"), std::string::npos);
}

TEST_F(Udpv4SocketFactoryTest, MulticastReceiveSocketWithoutInterfaces)
{
    FakeTransport t(ZEPH_TRANSPORT_CLASSID_UDPv4);
    // The interface is up but lacks the multicast flag, so there is nothing to join on. The socket
    // is still made, and only a message tells of it.
    t.addInterface("127.0.0.1", "lo", UP, 1);
    const ZEPH_Transport_Address group = address("239.255.77.42");
    uint16_t port = 0;
    const int32_t s = F->create_receive_socket(F, &port, t.get(), &group);
    ASSERT_GE(s, 0);
    EXPECT_TRUE(logged("A multicast-enabled interface"));
    F->destroy_socket(F, s);
}

/* In a namespace with one multicast interface: a transport made by the
 * front end selects it, a receive socket joins the group there, and two
 * sockets on one port that joined different groups each get only their own
 * group's datagrams. */
TEST_F(Udpv4SocketFactoryTest, JoinsStayPerSocketInANetworkNamespace)
{
    std::string report;
    const int rc = sockettest::runInNetworkNamespace(
        [](const std::function<void(const std::string &)> &say) {
            if (!sockettest::addMulticastInterface("10.77.0.5/24") ||
                system("ip route add 239.0.0.0/8 dev zt0 >/dev/null 2>&1") != 0) {
                say("cannot make a multicast interface");
                return sockettest::CHILD_SKIP;
            }
            ZEPH_Transport_Plugin *p = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
            // Results leave the lambda as a return code and a text passed to say, so each step has
            // its own number and the outer check can show which one failed.
            if (p == nullptr) {
                say("no transport");
                return 1;
            }
            ZEPH_Transport_UDP *me = reinterpret_cast<ZEPH_Transport_UDP *>(p);
            // The name is read only once the count is known to be 1, so the first entry exists.
            if (me->_interfaceCount != 1 || strcmp(me->_interfaces[0].name, "zt0") != 0 ||
                p->multicastInterfaceAvailable != 1) {
                say("interfaces not selected: " + std::to_string(me->_interfaceCount));
                return 2;
            }
            const ZEPH_Transport_Address a = address("239.255.0.1");
            const ZEPH_Transport_Address b = address("239.255.0.2");
            uint16_t port = 0;
            const int32_t sa = F->create_receive_socket(F, &port, me, &a);
            // Starting from the first socket's port asks for the same one; the address reuse on
            // group sockets is what allows both to bind it.
            uint16_t samePort = port;
            const int32_t sb = F->create_receive_socket(F, &samePort, me, &b);
            uint16_t sendPort = 0;
            const int32_t tx =
                F->create_send_socket(F, &sendPort, me, &me->_interfaces[0].address, &me->_interfaces[0].index);
            if (sa < 0 || sb < 0 || tx < 0 || samePort != port) {
                say("sockets not made");
                return 3;
            }
            const std::string igmp = udpsocktest::igmpBlock("zt0");
            if (igmp.find("0100FFEF") == std::string::npos || igmp.find("0200FFEF") == std::string::npos) {
                say("joins not seen by the kernel: " + sockettest::runCommand("cat /proc/net/igmp"));
                return 4;
            }
            struct sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(0xEFFF0001u);
            const char text[] = "to-a";
            if (sendto(tx, text, sizeof(text), 0, (struct sockaddr *)&to, sizeof(to)) < 0) {
                say(std::string("send failed: ") + strerror(errno));
                return 5;
            }
            char buffer[16];
            // A two-second limit turns a lost datagram into a failed step instead of a test that
            // hangs.
            struct timeval wait = {2, 0};
            setsockopt(sa, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
            // The terminating null is sent as well, so five bytes are expected.
            if (recv(sa, buffer, sizeof(buffer), 0) != (ssize_t)sizeof(text)) {
                say("the joined socket got nothing");
                return 6;
            }
            // Here failure is the good outcome: a result of 0 or more means sb received something.
            // It is asked without waiting, after sa already has its datagram.
            if (recv(sb, buffer, sizeof(buffer), MSG_DONTWAIT) >= 0) {
                say("a socket got a group it did not join");
                return 7;
            }
            // These sockets were made directly through the factory and never stored in the
            // transport, so they have to be closed here; deleting the transport would not do it.
            F->destroy_socket(F, sa);
            F->destroy_socket(F, sb);
            F->destroy_socket(F, tx);
            ZEPH_Transport_Plugin_delete(p, nullptr);
            return 0;
        },
        &report);
    // The skip code is told apart from the failure codes, so a machine that cannot make the
    // interface reports a skip with the reason.
    if (rc == sockettest::CHILD_SKIP) {
        GTEST_SKIP() << report;
    }
    EXPECT_EQ(rc, 0) << report;
}

} // namespace
