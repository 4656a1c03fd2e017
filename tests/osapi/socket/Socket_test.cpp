/*
 * Drives the ORXOsapiSocket calls on real kernel sockets, mostly over loopback, and checks many of
 * their effects through plain system calls such as getsockopt, getsockname and poll, or through
 * /proc. The captured log lines are state shared by the steps of a test, so clearLines comes
 * before a step whose silence or message has to be told apart from earlier ones. The datagram
 * tests bind to ports the OS picks, send, wait in readable and then receive. Where the machine
 * refuses IPv6 loopback or a multicast join, the test closes its handle and skips.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/SocketTestSupport.h"
#include "support/TextTestSupport.h"
#include "osapi/socket/Socket.h"

using sockettest::LogCaptureTest;

namespace {

class SocketTest : public LogCaptureTest {
protected:
    /* Two UDPv4 handles bound to loopback ports; *txPort is the sender's. */
    void bindLoopbackPair(int32_t *rx, int32_t *tx, struct sockaddr_in *rxAddr, uint16_t *txPort)
    {
        *rx = ORXOsapiSocket_create(0);
        *tx = ORXOsapiSocket_create(0);
        // Filled by the bind but not handed out: callers need the sender's port alone, to compare
        // it with the source address of what they receive.
        struct sockaddr_in txAddr;
        // Port 0 lets the OS choose a free port, so parallel runs do not collide. The call returns
        // the chosen port, or 0 on failure, and fills rxAddr, which later serves as the
        // destination. A failed ASSERT leaves this helper but not the test, hence
        // ASSERT_NO_FATAL_FAILURE around the calls to it.
        ASSERT_NE(ORXOsapiSocket_bindWithIP(*rx, rxAddr, INADDR_LOOPBACK, 0), 0);
        *txPort = ORXOsapiSocket_bindWithIP(*tx, &txAddr, INADDR_LOOPBACK, 0);
        ASSERT_NE(*txPort, 0);
    }
};

// True when poll reports an event on fd within ms milliseconds; a timeout gives 0 and an error -1,
// and both read as false. Tests expecting silence pass a short ms, because they wait for the whole
// of it.
bool readable(int fd, int ms = 2000)
{
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// Asks the kernel for the flag, so that setBlocking is judged by its effect and not by its return
// value.
bool nonBlocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

TEST_F(SocketTest, CreateKinds)
{
    // Kinds 0 and 2 both give an IPv4 datagram socket, and 1 and 3 both an IPv4 stream; 16 and 17
    // are the IPv6 pair. In this table an even kind is a datagram socket and an odd one a stream.
    struct {
        int32_t kind;
        int family;
        int type;
    } cases[] = {{0, AF_INET, SOCK_DGRAM},  {1, AF_INET, SOCK_STREAM},  {2, AF_INET, SOCK_DGRAM},
                 {3, AF_INET, SOCK_STREAM}, {16, AF_INET6, SOCK_DGRAM}, {17, AF_INET6, SOCK_STREAM}};
    for (const auto &c : cases) {
        int32_t s = ORXOsapiSocket_create(c.kind);
        ASSERT_GE(s, 0) << c.kind;
        int value = 0;
        socklen_t len = sizeof(value);
        ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_DOMAIN, &value, &len), 0);
        EXPECT_EQ(value, c.family) << c.kind;
        // getsockopt writes the stored size back into len, so it is set again before the next
        // call.
        len = sizeof(value);
        ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_TYPE, &value, &len), 0);
        EXPECT_EQ(value, c.type) << c.kind;
        close(s);
    }
    // Checked before the bad kind is tried; otherwise the message expected after create(5) could
    // stem from one of the good kinds.
    EXPECT_FALSE(logged("!precondition"));
    EXPECT_EQ(ORXOsapiSocket_create(5), -1);
    EXPECT_TRUE(logged("!precondition"));
    EXPECT_EQ(ORXOsapiSocket_addressFamilyFromKind(1), AF_INET);
    // This function numbers its kinds differently from create: 2 means IPv6 here, while create(2)
    // makes an IPv4 socket. The two sets of numbers must not be mixed.
    EXPECT_EQ(ORXOsapiSocket_addressFamilyFromKind(2), AF_INET6);
    EXPECT_EQ(ORXOsapiSocket_addressFamilyFromKind(3), 0);
    EXPECT_TRUE(logged("family not supported"));
}

TEST_F(SocketTest, BlockingModeDirectAndThroughOption)
{
    int32_t s = ORXOsapiSocket_create(0);
    ASSERT_GE(s, 0);
    // The argument is not a plain truth value: 2 is refused, and 0 and 1 are accepted.
    EXPECT_EQ(ORXOsapiSocket_setBlocking(s, 2), -1);
    EXPECT_TRUE(logged("!precondition"));
    EXPECT_EQ(ORXOsapiSocket_setBlocking(s, 0), 0);
    EXPECT_TRUE(nonBlocking(s));
    EXPECT_EQ(ORXOsapiSocket_setBlocking(s, 1), 0);
    EXPECT_FALSE(nonBlocking(s));
    int32_t zero = 0;
    // The option value has the sense of setBlocking, not of the option's name: 0 makes the handle
    // non-blocking. The step before left the handle blocking, so the change is visible.
    EXPECT_EQ(ORXOsapiSocket_setOption(s, ORX_OSAPI_SOCKET_OPTION_NONBLOCK, &zero, 4), 0);
    EXPECT_TRUE(nonBlocking(s));
    /* The option is set-only. */
    int32_t len = 4;
    EXPECT_EQ(ORXOsapiSocket_getOption(s, ORX_OSAPI_SOCKET_OPTION_NONBLOCK, &zero, &len), -1);
    close(s);
}

TEST_F(SocketTest, OptionMapping)
{
    // One handle per family, because the same option number ends in a different OS option for
    // each: the multicast TTL set on s6 is read back below as IPV6_MULTICAST_HOPS.
    int32_t s4 = ORXOsapiSocket_create(0);
    int32_t s6 = ORXOsapiSocket_create(16);
    ASSERT_GE(s4, 0);
    ASSERT_GE(s6, 0);
    int32_t one = 1;
    int32_t value = 0;
    int32_t len = sizeof(value);

    /* IPv6-only is an IPv6 option. */
    EXPECT_EQ(ORXOsapiSocket_setOption(s4, ORX_OSAPI_SOCKET_OPTION_V6ONLY, &one, 4), -1);
    EXPECT_EQ(ORXOsapiSocket6_setOption(s6, ORX_OSAPI_SOCKET_OPTION_V6ONLY, &one, 4), 0);
    int os = 0;
    socklen_t osLen = sizeof(os);
    ASSERT_EQ(getsockopt(s6, IPPROTO_IPV6, IPV6_V6ONLY, &os, &osLen), 0);
    EXPECT_EQ(os, 1);

    /* Reuse address and the multicast TTL reach the OS options they name. */
    EXPECT_EQ(ORXOsapiSocket_setOption(s4, ORX_OSAPI_SOCKET_OPTION_REUSEADDR, &one, 4), 0);
    osLen = sizeof(os);
    ASSERT_EQ(getsockopt(s4, SOL_SOCKET, SO_REUSEADDR, &os, &osLen), 0);
    EXPECT_EQ(os, 1);
    // Linux starts multicast TTL and hop limit at 1, so reading back 7 here and 3 below shows that
    // the values were really set.
    int32_t ttl = 7;
    EXPECT_EQ(ORXOsapiSocket_setOption(s4, ORX_OSAPI_SOCKET_OPTION_MULTICAST_TTL, &ttl, 4), 0);
    len = sizeof(value);
    EXPECT_EQ(ORXOsapiSocket_getOption(s4, ORX_OSAPI_SOCKET_OPTION_MULTICAST_TTL, &value, &len), 0);
    EXPECT_EQ(value, 7);
    int32_t hops = 3;
    EXPECT_EQ(ORXOsapiSocket6_setOption(s6, ORX_OSAPI_SOCKET_OPTION_MULTICAST_TTL, &hops, 4), 0);
    osLen = sizeof(os);
    ASSERT_EQ(getsockopt(s6, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &os, &osLen), 0);
    EXPECT_EQ(os, 3);

    /* Exclusive address use has no Linux counterpart and is accepted. */
    EXPECT_EQ(ORXOsapiSocket_setOption(s4, ORX_OSAPI_SOCKET_OPTION_EXCLUSIVEADDRUSE, &one, 4), 0);
    /* IPv6 type of service maps to no OS option: the OS refuses it. */
    EXPECT_EQ(ORXOsapiSocket6_setOption(s6, ORX_OSAPI_SOCKET_OPTION_TOS, &one, 4), -1);

    // Shows that nothing so far has logged this text, so the line found below belongs to the
    // RECVTOS call.
    EXPECT_FALSE(logged("IP_RECVTOS not supported"));
    clearLines();
    EXPECT_EQ(ORXOsapiSocket_setOption(s4, ORX_OSAPI_SOCKET_OPTION_RECVTOS, &one, 4), -1);
    EXPECT_TRUE(logged("IP_RECVTOS not supported"));
    EXPECT_TRUE(logged("!precondition"));
    clearLines();
    // A number that the mapping does not know is refused with a precondition line and is not
    // passed on as a raw OS option.
    EXPECT_EQ(ORXOsapiSocket_setOption(s4, 0x400, &one, 4), -1);
    EXPECT_TRUE(logged("!precondition"));
    // The same handle, option and value were accepted by ORXOsapiSocket_setOption above, so the
    // refusal comes from the last argument, 3.
    EXPECT_EQ(ORXOsapiSocket46_setOption(s4, ORX_OSAPI_SOCKET_OPTION_REUSEADDR, &one, 4, 3), -1);
    close(s4);
    close(s6);
}

TEST_F(SocketTest, BindPortZeroAndAddressInUse)
{
    int32_t a = ORXOsapiSocket_create(0);
    int32_t b = ORXOsapiSocket_create(0);
    struct sockaddr_in addr;
    // The port comes back in host byte order, while addr.sin_port holds it in network order. Port
    // 5000, for instance, is 0x1388 and is stored as the bytes 13 88, which a little-endian
    // machine reads as 0x8813. Hence ntohs on one comparison below and none on the other.
    uint16_t port = ORXOsapiSocket_bindWithIP(a, &addr, INADDR_LOOPBACK, 0);
    ASSERT_NE(port, 0);
    struct sockaddr_in check;
    socklen_t len = sizeof(check);
    // getsockname gives the port the kernel really assigned, which checks both the returned port
    // and the address filled in by the call.
    ASSERT_EQ(getsockname(a, (struct sockaddr *)&check, &len), 0);
    EXPECT_EQ(ntohs(check.sin_port), port);
    EXPECT_EQ(addr.sin_port, check.sin_port);
    EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);

    clearLines();
    struct sockaddr_in other;
    // A port already in use is an ordinary outcome: the result is 0 and no line is logged. That is
    // why the lines were cleared just before and are counted just after.
    EXPECT_EQ(ORXOsapiSocket_bindWithIP(b, &other, INADDR_LOOPBACK, port), 0);
    EXPECT_EQ(lineCount(), 0u);
    // A null address also gives 0, the value for failure, since a successful bind returns a port
    // that is not 0.
    EXPECT_EQ(ORXOsapiSocket_bind(b, nullptr, 0), 0);
    close(a);
    close(b);
}

TEST_F(SocketTest, UdpV4SendReceiveAndGatherList)
{
    int32_t rx = -1, tx = -1;
    struct sockaddr_in rxAddr;
    uint16_t txPort = 0;
    ASSERT_NO_FATAL_FAILURE(bindLoopbackPair(&rx, &tx, &rxAddr, &txPort));

    // The array has 6 bytes with its terminator; the length 5 is passed by hand so that the
    // terminator is not sent.
    const char hello[] = "hello";
    EXPECT_EQ(ORXOsapiSocket_sendTo(tx, hello, 5, 0, (struct sockaddr *)&rxAddr, sizeof(rxAddr)), 5);
    ASSERT_TRUE(readable(rx));
    char buffer[64];
    struct sockaddr_in from;
    int32_t fromLen = sizeof(from);
    // Starts at 0 so that the -1 expected below must have been written by recvFrom.
    int32_t extra = 0;
    EXPECT_EQ(ORXOsapiSocket_recvFrom(rx, buffer, sizeof(buffer), 0, (struct sockaddr *)&from, &fromLen, &extra), 5);
    EXPECT_EQ(memcmp(buffer, hello, 5), 0);
    EXPECT_EQ(extra, -1);
    EXPECT_EQ(ntohs(from.sin_port), txPort);

    /* One gather list through the handles -1 and tx arrives once, joined. */
    char p1[] = "ab", p2[] = "cde", p3[] = "f";
    // The lengths leave out the terminators: 2 + 3 + 1 = 6 bytes, received as abcdef.
    struct iovec parts[3] = {{p1, 2}, {p2, 3}, {p3, 1}};
    // A handle of -1 marks an empty slot. It is passed over and does not turn the result into a
    // failure: the 6 below is the byte count of the send through tx.
    int32_t handles[2] = {-1, tx};
    EXPECT_EQ(ORXOsapiSocket_sendMessageN(handles, 2, 0, parts, 3, (struct sockaddr *)&rxAddr, sizeof(rxAddr)), 6);
    ASSERT_TRUE(readable(rx));
    EXPECT_EQ(recv(rx, buffer, sizeof(buffer), 0), 6);
    EXPECT_EQ(memcmp(buffer, "abcdef", 6), 0);
    // Waits 100 ms for a second datagram, which would show that the list was sent once per part or
    // per slot.
    EXPECT_FALSE(readable(rx, 100)) << "sent more than once";
    // With a count of 0 no slot is looked at, and the result is 0 although the array holds a
    // usable handle.
    EXPECT_EQ(ORXOsapiSocket_sendMessageN(handles, 0, 0, parts, 3, (struct sockaddr *)&rxAddr, sizeof(rxAddr)), 0);

    /* A failed send is logged and gives -1. */
    struct sockaddr_in bad = rxAddr;
    // The length of 3 passed below is shorter than an IPv4 socket address, so the kernel refuses
    // the send whatever the family says.
    bad.sin_family = AF_INET6;
    EXPECT_EQ(ORXOsapiSocket_sendTo(tx, hello, 5, 0, (struct sockaddr *)&bad, 3), -1);
    EXPECT_TRUE(logged("OS FAILURE"));
    close(rx);
    close(tx);
}

/* The datagram calls without a cancellation point: a gather message goes
 * out as one datagram; a receive gives its bytes and source, or with
 * MSG_TRUNC the whole length of a datagram larger than the buffer; a
 * failure gives -1 with errno and logs nothing. */
TEST_F(SocketTest, DatagramCallsWithoutCancellation)
{
    int32_t rx = -1, tx = -1;
    struct sockaddr_in rxAddr;
    uint16_t txPort = 0;
    ASSERT_NO_FATAL_FAILURE(bindLoopbackPair(&rx, &tx, &rxAddr, &txPort));
    // Non-blocking, so that the receives on an empty queue further down fail with EAGAIN instead
    // of hanging the test.
    ASSERT_EQ(ORXOsapiSocket_setBlocking(rx, 0), 0);

    char p1[] = "ab", p2[] = "cdef";
    struct iovec parts[2] = {{p1, 2}, {p2, 4}};
    // The braces zero the fields not set below, such as the control data, which the kernel would
    // otherwise read as garbage.
    struct msghdr message {};
    // The message holds pointers to rxAddr and parts. Both must outlive each send, including the
    // one made by the thread below, which is joined before they go out of scope.
    message.msg_name = &rxAddr;
    message.msg_namelen = sizeof(rxAddr);
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    char buffer[16];
    struct {
        size_t room;
        int32_t flags;
        int64_t result;
        size_t compared;
    } cases[] = {
        {sizeof(buffer), 0, 6, 6}, {3, MSG_TRUNC, 6, 3}, /* the datagram's length, its first bytes kept */
    };
    for (const auto &c : cases) {
        clearLines();
        EXPECT_EQ(ORXOsapiSocket_sendMessage(tx, &message, 0), 6);
        ASSERT_TRUE(readable(rx));
        struct sockaddr_in from {};
        // Goes in as the room available and comes back as the size of the source address, so it is
        // set anew in each round.
        uint32_t fromLength = sizeof(from);
        EXPECT_EQ(ORXOsapiSocket_receiveFrom(rx, buffer, c.room, c.flags, (struct sockaddr *)&from, &fromLength),
                  c.result);
        EXPECT_EQ(memcmp(buffer, "abcdef", c.compared), 0);
        EXPECT_EQ(fromLength, sizeof(from));
        EXPECT_EQ(ntohs(from.sin_port), txPort);
        // This holds for the cut datagram too: the kernel drops the tail that did not fit, so with
        // room for 3 bytes the remaining def does not turn up as a second read.
        EXPECT_FALSE(readable(rx, 50)) << "sent more than once";
    }
    // The loop has emptied the queue, so the call must fail. Address and length may both be null
    // when the source is of no interest. errno is checked at once, before another call can change
    // it.
    EXPECT_EQ(ORXOsapiSocket_receiveFrom(rx, buffer, sizeof(buffer), 0, nullptr, nullptr), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(ORXOsapiSocket_sendMessage(-1, &message, 0), -1);
    EXPECT_EQ(errno, EBADF);
    // Counts from the clearLines of the last round, so it covers that round's send and receive as
    // well as the two failures above.
    EXPECT_EQ(lineCount(), 0u);

    /* A thread with a cancellation pending passes both calls (the C
     * library's functions of these names would cancel it inside them, which
     * ends the process from their noexcept callers). */
    struct Probe {
        int32_t rx;
        int32_t tx;
        struct msghdr *message;
        int64_t received;
        int64_t sent;
    } probe = {rx, tx, &message, 0, 0};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void *argument) -> void * {
                      Probe *p = static_cast<Probe *>(argument);
                      char room[16];
                      // With the default deferred type this merely marks the thread: the request
                      // takes effect at the next cancellation point. The two calls that follow
                      // therefore run with it pending.
                      pthread_cancel(pthread_self());
                      // The queue of rx is empty and the handle non-blocking, so -1 is expected;
                      // the send after it must still give 6. The values are checked after the
                      // join, on the main thread.
                      p->received = ORXOsapiSocket_receiveFrom(p->rx, room, sizeof(room), 0, nullptr, nullptr);
                      p->sent = ORXOsapiSocket_sendMessage(p->tx, p->message, 0);
                      // Keeps the pending request from taking effect after the two calls, so that
                      // the thread can return its argument.
                      pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
                      return argument;
                  },
                  &probe),
              0);
    void *result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    // A cancelled thread would yield PTHREAD_CANCELED from the join; the probe's address shows
    // that the function ran to its return.
    EXPECT_EQ(result, &probe) << "the thread was cancelled";
    EXPECT_EQ(probe.received, -1);
    EXPECT_EQ(probe.sent, 6);
    close(rx);
    close(tx);
}

/* Failures of the single-call wrappers: recvFrom gives -1 and logs nothing;
 * a handle that cannot send is logged as a warning in sendMessageN and the
 * others still send, the result being the last successful count. */
TEST_F(SocketTest, ReceiveAndGatherSendFailures)
{
    int32_t rx = ORXOsapiSocket_create(0);
    int32_t tx = ORXOsapiSocket_create(0);
    int32_t tcp = ORXOsapiSocket_create(1); /* unconnected stream: sendmsg fails */
    ASSERT_GE(tcp, 0);
    struct sockaddr_in rxAddr;
    struct sockaddr_in txAddr;
    ASSERT_NE(ORXOsapiSocket_bindWithIP(rx, &rxAddr, INADDR_LOOPBACK, 0), 0);
    ASSERT_NE(ORXOsapiSocket_bindWithIP(tx, &txAddr, INADDR_LOOPBACK, 0), 0);
    ASSERT_EQ(ORXOsapiSocket_setBlocking(rx, 0), 0);

    char buffer[16];
    // Starts at a value other than -1, to show that a failed receive writes this output as well.
    int32_t extra = 5;
    clearLines();
    EXPECT_EQ(ORXOsapiSocket_recvFrom(rx, buffer, sizeof(buffer), 0, nullptr, nullptr, &extra), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(extra, -1);
    EXPECT_EQ(lineCount(), 0u);

    char p1[] = "xyz";
    struct iovec parts[1] = {{p1, 3}};
    // The result is the byte count of one send, neither a sum nor a number of handles: two sends
    // of xyz put 6 bytes on the wire and still give 3. In the row with count 2, the -1 lies beyond
    // the count.
    struct {
        int32_t handles[3];
        int32_t count;
        int32_t result;
        int received;
        bool warned;
    } cases[] = {
        {{tx, tcp, -1}, 3, 3, 1, true}, /* the failure after a success keeps its count */
        {{tcp, tx, tcp}, 3, 3, 1, true},
        {{tx, tx, -1}, 2, 3, 2, false}, /* one datagram per handle */
        {{tcp, -1, -1}, 3, 0, 0, true}, /* no send succeeded */
    };
    for (const auto &c : cases) {
        clearLines();
        EXPECT_EQ(
            ORXOsapiSocket_sendMessageN(c.handles, c.count, 0, parts, 1, (struct sockaddr *)&rxAddr, sizeof(rxAddr)),
            c.result);
        EXPECT_EQ(logged("OS sendmsg() failure"), c.warned);
        int received = 0;
        // Waits up to 2 s for a datagram still due and 50 ms for one too many. With two expected
        // the waits are 2000, 2000 and 50 ms. Reading until the queue is silent also keeps
        // leftovers out of the next case.
        while (readable(rx, received < c.received ? 2000 : 50) && recv(rx, buffer, sizeof(buffer), 0) == 3) {
            ++received;
        }
        EXPECT_EQ(received, c.received);
    }
    close(rx);
    close(tx);
    close(tcp);
}

/* Accepting on a listening handle gives a new handle and the client's
 * address; for a connected handle the peer address is read and the handle
 * itself returned; an accept on a handle that does not listen is logged. */
TEST_F(SocketTest, AcceptAndPeerAddress)
{
    int32_t listener = ORXOsapiSocket_create(1);
    int32_t client = ORXOsapiSocket_create(1);
    ASSERT_GE(listener, 0);
    ASSERT_GE(client, 0);
    struct sockaddr_in serverAddr;
    ASSERT_NE(ORXOsapiSocket_bindWithIP(listener, &serverAddr, INADDR_LOOPBACK, 0), 0);
    // The kernel completes a connect against the backlog before anyone accepts, so one thread can
    // play both sides.
    ASSERT_EQ(listen(listener, 1), 0);
    struct sockaddr_in clientAddr;
    // Binding the client before connecting fixes its port in advance, giving the test something to
    // compare with the address that accept reports.
    const uint16_t clientPort = ORXOsapiSocket_bindWithIP(client, &clientAddr, INADDR_LOOPBACK, 0);
    ASSERT_NE(clientPort, 0);
    ASSERT_EQ(connect(client, (struct sockaddr *)&serverAddr, sizeof(serverAddr)), 0);

    struct sockaddr_in peer;
    memset(&peer, 0, sizeof(peer));
    int32_t peerLength = sizeof(peer);
    // The last argument chooses the path: 0 accepts on the handle, 1 treats it as already
    // connected and reads its peer.
    const int32_t accepted =
        ORXOsapiSocket_getAcceptedSocketAndClientAddress((struct sockaddr *)&peer, &peerLength, listener, 0);
    ASSERT_GE(accepted, 0);
    EXPECT_NE(accepted, listener);
    EXPECT_EQ(peerLength, (int32_t)sizeof(peer));
    EXPECT_EQ(ntohs(peer.sin_port), clientPort);

    // Cleared so that the client's address left by the accept cannot be taken for the server's.
    memset(&peer, 0, sizeof(peer));
    peerLength = sizeof(peer);
    EXPECT_EQ(ORXOsapiSocket_getAcceptedSocketAndClientAddress((struct sockaddr *)&peer, &peerLength, client, 1),
              client);
    // Both sides are in network byte order, so they are compared without conversion.
    EXPECT_EQ(peer.sin_port, serverAddr.sin_port);

    clearLines();
    peerLength = sizeof(peer);
    EXPECT_EQ(ORXOsapiSocket_getAcceptedSocketAndClientAddress((struct sockaddr *)&peer, &peerLength, client, 0), -1);
    EXPECT_TRUE(logged("OS accept() failure"));
    clearLines();
    // A listening socket has no peer, so getpeername fails on it. Together with the call before,
    // this tries the wrong last argument for both sorts of handle.
    EXPECT_EQ(ORXOsapiSocket_getAcceptedSocketAndClientAddress((struct sockaddr *)&peer, &peerLength, listener, 1), -1);
    EXPECT_TRUE(logged("OS getpeername() failure"));
    close(accepted);
    close(client);
    close(listener);
}

TEST_F(SocketTest, UdpV6SendReceive)
{
    int32_t rx = ORXOsapiSocket_create(16);
    int32_t tx = ORXOsapiSocket_create(16);
    struct sockaddr_in6 rxAddr;
    struct sockaddr_in6 txAddr;
    // The address ::1, byte by byte in network order.
    const uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    uint16_t port = ORXOsapiSocket6_bindWithIP(rx, &rxAddr, loopback, 0);
    // A result of 0 is taken as a machine without IPv6 loopback, which is not a failure of the
    // code under test. The handles are closed first because GTEST_SKIP returns from the test.
    if (port == 0) {
        close(rx);
        close(tx);
        GTEST_SKIP() << "IPv6 loopback unavailable";
    }
    ASSERT_NE(ORXOsapiSocket6_bind(tx, &txAddr, 0), 0);
    EXPECT_EQ(rxAddr.sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(rxAddr.sin6_port), port);
    char p1[] = "v6", p2[] = "-gather";
    // 2 + 7 = 9 bytes, the result expected from both the send and the receive.
    struct iovec parts[2] = {{p1, 2}, {p2, 7}};
    int32_t handles[1] = {tx};
    EXPECT_EQ(ORXOsapiSocket_sendMessageN(handles, 1, 0, parts, 2, (struct sockaddr *)&rxAddr, sizeof(rxAddr)), 9);
    ASSERT_TRUE(readable(rx));
    char buffer[32];
    struct sockaddr_in6 from;
    int32_t fromLen = sizeof(from);
    // The last output, which the IPv4 tests read as -1, is optional: null is accepted.
    EXPECT_EQ(ORXOsapiSocket_recvFrom(rx, buffer, sizeof(buffer), 0, (struct sockaddr *)&from, &fromLen, nullptr), 9);
    EXPECT_EQ(memcmp(buffer, "v6-gather", 9), 0);
    EXPECT_EQ(fromLen, (int32_t)sizeof(from));
    close(rx);
    close(tx);
}

TEST_F(SocketTest, MulticastJoinsShowInProc)
{
    const unsigned lo = if_nametoindex("lo");
    ASSERT_NE(lo, 0u);
    /* IPv4 through the option numbers. */
    int32_t s4 = ORXOsapiSocket_create(0);
    struct ip_mreq request;
    request.imr_multiaddr.s_addr = inet_addr("239.255.42.99");
    // IPv4 selects the interface by its address, here loopback; the IPv6 calls below take the
    // interface index instead.
    request.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (ORXOsapiSocket_setOption(s4, ORX_OSAPI_SOCKET_OPTION_ADD_MEMBERSHIP, &request, sizeof(request)) != 0) {
        close(s4);
        GTEST_SKIP() << "IPv4 multicast join on lo refused: " << strerror(errno);
    }
    /* /proc/net/igmp prints the group as the in-memory 32-bit word in hex. */
    char group4[16];
    // The group's bytes in memory are EF FF 2A 63. Read as a word on a little-endian machine they
    // give 0x632AFFEF, so the text looked for is 632AFFEF.
    snprintf(group4, sizeof(group4), "%08X", (unsigned)request.imr_multiaddr.s_addr);
    EXPECT_NE(texttest::readWholeFile("/proc/net/igmp").find(group4), std::string::npos) << group4;
    EXPECT_EQ(ORXOsapiSocket_setOption(s4, ORX_OSAPI_SOCKET_OPTION_DROP_MEMBERSHIP, &request, sizeof(request)), 0);
    // The entry vanishes when the last member leaves, so this relies on no other socket in the
    // network namespace being in the group.
    EXPECT_EQ(texttest::readWholeFile("/proc/net/igmp").find(group4), std::string::npos);
    close(s4);

    /* IPv6 through multicastAdd/Drop. */
    int32_t s6 = ORXOsapiSocket_create(16);
    struct sockaddr_in6 group;
    memset(&group, 0, sizeof(group));
    group.sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, "ff02::4a:7e11", &group.sin6_addr), 1);
    if (ORXOsapiSocket_multicastAdd(s6, &group, lo) != 0) {
        close(s6);
        GTEST_SKIP() << "IPv6 multicast join on lo refused: " << strerror(errno);
    }
    // ff02::4a:7e11 written out in full, without colons: ff02, five groups of zeros, then 004a and
    // 7e11, 32 digits in all.
    const char *group6 = "ff0200000000000000000000004a7e11";
    EXPECT_NE(texttest::readWholeFile("/proc/net/igmp6").find(group6), std::string::npos);
    EXPECT_EQ(ORXOsapiSocket_multicastDrop(s6, &group, lo), 0);
    EXPECT_EQ(texttest::readWholeFile("/proc/net/igmp6").find(group6), std::string::npos);

    // A copy that differs in the family alone, so the refusal can have no other cause.
    struct sockaddr_in6 wrong = group;
    wrong.sin6_family = AF_INET;
    EXPECT_EQ(ORXOsapiSocket_multicastAdd(s6, &wrong, lo), -1);
    EXPECT_TRUE(logged("bad address family"));
    close(s6);
}

int32_t g_resolverCalls = 0;
int32_t fakeResolver(void *address, const char *name)
{
    ++g_resolverCalls;
    (void)name;
    struct in_addr a;
    a.s_addr = htonl(0x0A010203);
    memcpy(address, &a, sizeof(a));
    return 0;
}

TEST_F(SocketTest, HostNameResolution)
{
    struct in_addr address;
    EXPECT_EQ(ORXOsapiSocket_getHostByName(&address, nullptr), -1);
    EXPECT_EQ(ORXOsapiSocket_getHostByName(nullptr, "localhost"), -1);
    ASSERT_EQ(ORXOsapiSocket_getHostByName(&address, "localhost"), 0);
    // The shift leaves the first octet, so any 127.x.x.x address passes; hosts files differ in
    // what they give for localhost.
    EXPECT_EQ(ntohl(address.s_addr) >> 24, 127u);
    ASSERT_EQ(ORXOsapiSocket_getHostByName(&address, "127.0.0.9"), 0);
    EXPECT_EQ(ntohl(address.s_addr), 0x7F000009u);

    // The replacement is not tied to a handle, so it stays in force until it is taken back with
    // nullptr below; until then lookups would go on yielding 10.1.2.3.
    ORXOsapiSocket_setGetHostByName(fakeResolver);
    g_resolverCalls = 0;
    EXPECT_EQ(ORXOsapiSocket_getHostByName(&address, "no.such.host.invalid"), 0);
    EXPECT_EQ(g_resolverCalls, 1);
    EXPECT_EQ(ntohl(address.s_addr), 0x0A010203u);
    ORXOsapiSocket_setGetHostByName(nullptr);

    /* ".invalid" never resolves (RFC 6761); the failure carries the resolver's text. */
    EXPECT_NE(ORXOsapiSocket_getHostByName(&address, "no.such.host.invalid"), 0);
    EXPECT_TRUE(logged("getaddrinfo error"));
    EXPECT_TRUE(logged("for host no.such.host.invalid"));
}

TEST_F(SocketTest, Ipv4FromTextTakesDottedQuadsOnly)
{
    // Starts with bytes unlike the expected ones, so that the first comparison proves a write. The
    // result lands in the order of the text: 7F 00 00 09.
    uint8_t address[4] = {1, 2, 3, 4};
    ASSERT_EQ(ORXOsapiSocket_ipv4FromText(address, "127.0.0.9"), 1);
    EXPECT_EQ(memcmp(address, "\x7F\x00\x00\x09", 4), 0);
    // Among the refused texts are a host name, three octets, an octet above 255, an IPv6 address
    // and a quad followed by a blank: the whole text must be an address, not just its start.
    for (const char *bad : {"localhost", "127.0.0", "256.1.1.1", "::1", "", "1.2.3.4 "}) {
        EXPECT_EQ(ORXOsapiSocket_ipv4FromText(address, bad), 0) << bad;
    }
    EXPECT_EQ(ORXOsapiSocket_ipv4FromText(address, nullptr), 0);
    EXPECT_EQ(memcmp(address, "\x7F\x00\x00\x09", 4), 0) << "a refused text leaves the address as it was";
}

// stol stops at the newline that ends the file's number.
long readLimit(const char *path) { return std::stol(texttest::readWholeFile(path)); }

TEST_F(SocketTest, BufferSizeProbe)
{
    // -1 means leave this size alone: the call succeeds and hands -1 back. The -2 used further
    // down asks for the largest size up to 0x200000, which is 2 MiB.
    int32_t send = -1;
    int32_t receive = -1;
    EXPECT_EQ(ORXOsapiSocket_getSocketBufferSizes(0, &send, &receive), 1);
    EXPECT_EQ(send, -1);
    EXPECT_EQ(receive, -1);

    // The limits are read from the running kernel, so the expected sizes follow the machine and
    // are not fixed in the test.
    const long wmax = readLimit("/proc/sys/net/core/wmem_max");
    const long rmax = readLimit("/proc/sys/net/core/rmem_max");
    send = -2;
    receive = -2;
    clearLines();
    EXPECT_EQ(ORXOsapiSocket_getSocketBufferSizes(0, &send, &receive), 1);
    // With a limit of 212992 the result is 212992 and the warning is expected; with a limit of
    // 4194304 the result is 2097152 and no warning is.
    EXPECT_EQ(send, wmax >= 0x200000 ? 0x200000 : (int32_t)wmax);
    EXPECT_EQ(receive, rmax >= 0x200000 ? 0x200000 : (int32_t)rmax);
    EXPECT_EQ(logged("net.core.wmem_max"), wmax < 0x200000);

    /* A wish beyond the OS limit is capped at the limit, with the warning
     * naming the sysctl; a small wish is kept. */
    send = 0x7FFFFF00;
    // Kept as it is as long as the machine's receive limit is at least this large.
    receive = 65536;
    clearLines();
    EXPECT_EQ(ORXOsapiSocket_getSocketBufferSizes(16, &send, &receive), 1);
    EXPECT_EQ(send, (int32_t)wmax);
    EXPECT_EQ(receive, 65536);
    EXPECT_TRUE(logged("the send_socket_buffer_size cannot be set to 2147483392"));
    EXPECT_TRUE(logged("net.core.wmem_max"));
    // The receive size was not capped, so the warning must name the send side alone.
    EXPECT_FALSE(logged("recv_socket_buffer_size"));
}

} // namespace
