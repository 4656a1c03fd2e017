/* Socket utilities: conversions, and datagrams over loopback (IPv4 and IPv6,
 * port 0 always). */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "osapi/socket/Socket.h"
#include "transport/TransportLogTest.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"
#include "transport/socketutil/SocketUtil.h"
#include "vrak/buffer/Buffer.h"

namespace {

using logtest::captured;

// Runs the socket utilities against real loopback sockets and checks both their return values and
// the log text they leave. The two datagram tests create a receiver and a sender on port 0, read
// the receiver's chosen port back, pass a message through exchange(), and then decode the sender
// address that the receive call filled in. The remaining tests cover refused input, default option
// values, name lookup and text conversion. Log output gathers in captured(), so a test clears it
// wherever an earlier message could satisfy a later check.
const unsigned char IN6_LOOPBACK[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

class SocketUtilTest : public transporttest::TransportLogTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the zero mask set below is what the test starts with,
        // whatever the base does to the logging state.
        TransportLogTest::SetUp();
        ORXOsapiLog_g_instrumentationMask = 0;
    }
    // Binds to ::1 instead of only opening a socket, because a host can support AF_INET6 and still
    // have no IPv6 address on its loopback interface. The probe socket is closed before returning,
    // so it holds no port during the test.
    static bool ipv6Available()
    {
        const int s = socket(AF_INET6, SOCK_DGRAM, 0);
        if (s < 0) {
            return false;
        }
        // Zero initialisation leaves sin6_port at 0, so the bind can fail for lack of the address
        // but not because a fixed port is taken.
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        memcpy(&a.sin6_addr, IN6_LOOPBACK, 16);
        const bool ok = bind(s, (sockaddr *)&a, sizeof(a)) == 0;
        close(s);
        return ok;
    }
};

/* Sends the payload from sender to `to` and receives it on receiver; the
 * sender's address comes back in from. */
void exchange(int32_t sender, int32_t receiver, const sockaddr *to, const std::string &payload, sockaddr_storage *from)
{
    // The buffer is built from a non-const pointer, hence the cast; the payload string has to
    // outlive the send call.
    VRAKBuffer out{(int32_t)payload.size(), const_cast<char *>(payload.data())};
    // A failed ASSERT returns from this function only, so callers have to test HasFatalFailure()
    // before they use from.
    ASSERT_EQ(ZEPH_Transport_SocketUtil_send_message(sender, &out, to), 1);
    char bytes[256];
    // The length goes in as the capacity and comes out as the datagram size: 256 becomes 20 for
    // "RTPS hello over IPv4". A payload therefore has to fit in 256 bytes.
    VRAKBuffer in{(int32_t)sizeof(bytes), bytes};
    ASSERT_EQ(ZEPH_Transport_SocketUtil_receive_message(receiver, &in, from), 1);
    ASSERT_EQ(in.length, (int32_t)payload.size());
    // The received bytes carry no terminating null, so the string is built with an explicit
    // length.
    EXPECT_EQ(std::string(bytes, payload.size()), payload);
}

TEST_F(SocketUtilTest, DatagramOverIpv4Loopback)
{
    // The address is passed in host byte order, unlike sin_addr below, which needs htonl(). The
    // receiver sets only the last size and the sender only the one before it; -1 leaves a size at
    // the system default.
    const int32_t receiver = ZEPH_Transport_SocketUtil_create(INADDR_LOOPBACK, 0, -1, 65536);
    ASSERT_GE(receiver, 0);
    const int32_t sender = ZEPH_Transport_SocketUtil_create(INADDR_LOOPBACK, 0, 65536, -1);
    ASSERT_GE(sender, 0);
    // With port 0 the system picks the port at bind time, so it has to be read back before
    // anything can be sent there. A result of 0 means failure.
    const uint32_t port = ZEPH_Transport_SocketUtil_socket_to_port(receiver);
    ASSERT_NE(port, 0u);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_storage from{};
    exchange(sender, receiver, (const sockaddr *)&to, "RTPS hello over IPv4", &from);
    // Without this return, a failed exchange would go on to decode an address that was possibly
    // never filled in.
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(from.ss_family, AF_INET);
    uint32_t fromPort = 0;
    // The final argument is the library's own family number, 1 for IPv4 and 2 for IPv6, not an AF_
    // constant.
    ZEPH_Transport_SocketUtil_Address_to_transportPort(&fromPort, (const sockaddr *)&from, 1);
    EXPECT_EQ(fromPort, ZEPH_Transport_SocketUtil_socket_to_port(sender));
    ZEPH_Transport_Address source;
    ZEPH_Transport_SocketUtil_Address_to_transportAddress((const sockaddr *)&from, &source, 1);
    EXPECT_EQ(ZEPH_Transport_Address_to_ipv4_host_byte(&source), (uint32_t)INADDR_LOOPBACK);

    char text[80];
    ZEPH_Transport_SocketUtil_sockaddrV4_to_string((const sockaddr_in *)&from, text);
    EXPECT_EQ(std::string(text), "[0000:0000:0000:0000:0000:0000:7F00:0001," + std::to_string(fromPort) + "]");

    EXPECT_EQ(ZEPH_Transport_SocketUtil_destroy(sender), 1);
    EXPECT_EQ(ZEPH_Transport_SocketUtil_destroy(receiver), 1);
    // A successful round trip, including both destroy calls, has to leave no log message.
    EXPECT_TRUE(captured().empty());
}

TEST_F(SocketUtilTest, DatagramOverIpv6Loopback)
{
    if (!ipv6Available()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    // The IPv6 address is given as 16 bytes in network order, so it needs no conversion, while the
    // port is still a plain host-order number.
    const int32_t receiver = ZEPH_Transport_SocketUtil_create6(IN6_LOOPBACK, 0, -1, -1);
    ASSERT_GE(receiver, 0);
    const int32_t sender = ZEPH_Transport_SocketUtil_create6(IN6_LOOPBACK, 0, -1, -1);
    ASSERT_GE(sender, 0);
    const uint32_t port = ZEPH_Transport_SocketUtil_socket_to_port(receiver);
    ASSERT_NE(port, 0u);

    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons((uint16_t)port);
    memcpy(&to.sin6_addr, IN6_LOOPBACK, 16);
    sockaddr_storage from{};
    exchange(sender, receiver, (const sockaddr *)&to, "RTPS hello over IPv6", &from);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(from.ss_family, AF_INET6);
    ZEPH_Transport_Address source;
    ZEPH_Transport_SocketUtil_Address_to_transportAddress((const sockaddr *)&from, &source, 2);
    EXPECT_EQ(memcmp(source.network_ordered_value, IN6_LOOPBACK, 16), 0);
    char text[80];
    ZEPH_Transport_SocketUtil_sockaddrV6_to_string((const sockaddr_in6 *)&from, text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the port after the comma is not compared.
    EXPECT_EQ(std::string(text).rfind("[0000:0000:0000:0000:0000:0000:0000:0001,", 0), 0u);

    EXPECT_EQ(ZEPH_Transport_SocketUtil_destroy(sender), 1);
    EXPECT_EQ(ZEPH_Transport_SocketUtil_destroy(receiver), 1);
}

TEST_F(SocketUtilTest, DatagramLargerThanTheBufferIsRefused)
{
    const int32_t receiver = ZEPH_Transport_SocketUtil_create(INADDR_LOOPBACK, 0, -1, -1);
    const int32_t sender = ZEPH_Transport_SocketUtil_create(INADDR_LOOPBACK, 0, -1, -1);
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)ZEPH_Transport_SocketUtil_socket_to_port(receiver));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char payload[64] = {1};
    VRAKBuffer out{(int32_t)sizeof(payload), payload};
    // Sending 64 bytes succeeds; the size conflict shows up only on the receiving side.
    ASSERT_EQ(ZEPH_Transport_SocketUtil_send_message(sender, &out, (const sockaddr *)&to), 1);
    char small[16];
    VRAKBuffer in{(int32_t)sizeof(small), small};
    // A datagram of 64 bytes for a 16-byte buffer counts as a failure, not as a shortened message.
    // Passing a null source address is accepted here.
    EXPECT_EQ(ZEPH_Transport_SocketUtil_receive_message(receiver, &in, nullptr), 0);
    // The failure replaces the capacity with -1, so the length has to be set again before this
    // buffer can serve another receive.
    EXPECT_EQ(in.length, -1);
    EXPECT_TRUE(logged("error receiving socket message"));
    ZEPH_Transport_SocketUtil_destroy(sender);
    ZEPH_Transport_SocketUtil_destroy(receiver);
}

TEST_F(SocketUtilTest, BindingAPortInUseWarnsOnly)
{
    const int32_t first = ZEPH_Transport_SocketUtil_create(INADDR_LOOPBACK, 0, -1, -1);
    ASSERT_GE(first, 0);
    const uint32_t port = ZEPH_Transport_SocketUtil_socket_to_port(first);
    // Made through the OS layer directly, which gives an open socket that is not yet bound;
    // create() would have bound it already.
    const int32_t second = ORXOsapiSocket_create(ORX_OSAPI_SOCKET_KIND_UDPV4);
    ASSERT_GE(second, 0);
    // A taken port gives 0 and its own message with the port number, kept apart from the general
    // bind failure text checked below.
    EXPECT_EQ(ZEPH_Transport_SocketUtil_bind(second, INADDR_LOOPBACK, (int32_t)port), 0u);
    EXPECT_TRUE(logged(std::to_string(port) + " port in use"));
    EXPECT_FALSE(logged("OS bind() failure"));
    /* Creation on the taken port fails and says so. */
    captured().clear();
    // Creation reports the same conflict as -1, so there is no descriptor to destroy afterwards.
    EXPECT_EQ(ZEPH_Transport_SocketUtil_create(INADDR_LOOPBACK, (int32_t)port, -1, -1), -1);
    EXPECT_TRUE(logged("error binding socket"));
    close(second);
    ZEPH_Transport_SocketUtil_destroy(first);
}

TEST_F(SocketUtilTest, DefaultBufferSizesAreLeftAlone)
{
    // The defaults differ between systems, so they are read from an untouched socket instead of
    // being written here as numbers.
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    int defaultReceive = 0;
    int defaultSend = 0;
    socklen_t n = sizeof(int);
    getsockopt(probe, SOL_SOCKET, SO_RCVBUF, &defaultReceive, &n);
    getsockopt(probe, SOL_SOCKET, SO_SNDBUF, &defaultSend, &n);
    close(probe);
    const int32_t s = ZEPH_Transport_SocketUtil_create(INADDR_LOOPBACK, 0, -1, -1);
    ASSERT_GE(s, 0);
    int receive = 0;
    int send = 0;
    getsockopt(s, SOL_SOCKET, SO_RCVBUF, &receive, &n);
    getsockopt(s, SOL_SOCKET, SO_SNDBUF, &send, &n);
    EXPECT_EQ(receive, defaultReceive);
    EXPECT_EQ(send, defaultSend);
    ZEPH_Transport_SocketUtil_destroy(s);
}

TEST_F(SocketUtilTest, SocketToPortAndDestroyOfNone)
{
    // A descriptor of -1 stands for no socket: its port is 0 and destroying it succeeds, both
    // without a log message.
    EXPECT_EQ(ZEPH_Transport_SocketUtil_socket_to_port(-1), 0u);
    EXPECT_EQ(ZEPH_Transport_SocketUtil_destroy(-1), 1);
    EXPECT_TRUE(captured().empty());
    // A non-negative number that is not an open descriptor does reach the system call, so its
    // failure is logged although the result is the same 0.
    EXPECT_EQ(ZEPH_Transport_SocketUtil_socket_to_port(1 << 30), 0u);
    EXPECT_TRUE(logged("getsockname"));
}

TEST_F(SocketUtilTest, StringToAddressResults)
{
    ZEPH_Transport_Address a;
    // Results across these tests: 1 for numeric text, 0 for malformed text or an unknown family, 3
    // for a name that was resolved and 2 for one that was not. Numeric text of either kind is
    // accepted under both families.
    EXPECT_EQ(ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(&a, "10.0.0.1", 1), 1);
    EXPECT_EQ(ZEPH_Transport_Address_to_ipv4_host_byte(&a), 0x0A000001u);
    EXPECT_EQ(ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(&a, "10.0.0.1", 2), 1);
    EXPECT_EQ(ZEPH_Transport_Address_to_ipv4_host_byte(&a), 0x0A000001u);
    EXPECT_EQ(ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(&a, "fe80::1", 1), 1);
    EXPECT_EQ(a.network_ordered_value[0], 0xFE);
    EXPECT_EQ(ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(&a, "::1", 2), 1);
    EXPECT_TRUE(captured().empty());

    // A colon followed by something other than a port number makes the text malformed, whereas
    // "host:7400" in a later test goes on to the resolver.
    for (const char *bad : {"host:abc", "a/b", "host:"}) {
        captured().clear();
        EXPECT_EQ(ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(&a, bad, 1), 0) << bad;
        EXPECT_TRUE(logged(std::string("malformed address: ") + bad)) << bad;
    }
    captured().clear();
    // The family is checked even though the text itself is valid.
    EXPECT_EQ(ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(&a, "10.0.0.1", 3), 0);
    EXPECT_TRUE(logged("family parameter not valid"));
}

/* A resolver that records what it was asked and answers for one name. */
std::string g_asked;
// Returns 0 after writing four address bytes in network order, or -1 for other names. The name is
// stored before the comparison, so a failed lookup can be inspected too.
int32_t fakeResolver(void *address, const char *name)
{
    g_asked = name;
    if (g_asked == "peer.test") {
        const unsigned char ip[4] = {192, 0, 2, 7};
        memcpy(address, ip, 4);
        return 0;
    }
    return -1;
}

TEST_F(SocketUtilTest, Ipv4NamesGoWholeToTheResolver)
{
    ORXOsapiSocket_setGetHostByName(fakeResolver);
    ZEPH_Transport_Address a;
    EXPECT_EQ(ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(&a, "peer.test", 1), 3);
    EXPECT_EQ(ZEPH_Transport_Address_to_ipv4_host_byte(&a), 0xC0000207u);
    /* host:7400 is not malformed: it reaches the resolver, port included. */
    EXPECT_EQ(ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(&a, "host:7400", 1), 2);
    EXPECT_EQ(g_asked, "host:7400");
    EXPECT_TRUE(logged("!ORXOsapiSocket_getHostByName"));
    // The resolver hook outlives the test, so the fake is taken out again before other tests look
    // up names.
    ORXOsapiSocket_setGetHostByName(nullptr);
}

TEST_F(SocketUtilTest, Ipv6NullTextResolvesTheLocalHostName)
{
    ZEPH_Transport_Address a;
    const int32_t result = ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(&a, nullptr, 2);
    /* Whether the host name has an IPv6 address depends on the machine; it
     * must have been looked up, not taken as malformed or numeric. */
    EXPECT_TRUE(result == 0 || result == 2 || result == 3) << result;
}

TEST_F(SocketUtilTest, AddressTextWriters)
{
    char text[72];
    const uint32_t v4 = htonl(0xC0A80101u);
    ZEPH_Transport_SocketUtil_V4Address_to_string(v4, text);
    EXPECT_STREQ(text, "0000:0000:0000:0000:0000:0000:C0A8:0101");
    ZEPH_Transport_SocketUtil_V6Address_to_string(IN6_LOOPBACK, text);
    EXPECT_STREQ(text, "0000:0000:0000:0000:0000:0000:0000:0001");
    ZEPH_Transport_Address a;
    ZEPH_Transport_SocketUtil_V4Address_to_transportAddress(v4, &a);
    EXPECT_EQ(ZEPH_Transport_Address_to_ipv4_host_byte(&a), 0xC0A80101u);

    // A known fill pattern makes it visible that an unsupported family, here 7, leaves the output
    // untouched.
    memset(&a, 0x33, sizeof(a));
    sockaddr_in sa{};
    ZEPH_Transport_SocketUtil_Address_to_transportAddress((const sockaddr *)&sa, &a, 7);
    EXPECT_EQ(a.network_ordered_value[0], 0x33) << "left unchanged";
    EXPECT_TRUE(logged("family parameter not valid"));
}

} // namespace
