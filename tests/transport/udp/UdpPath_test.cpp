/* The UDP send and receive paths on loopback, in one process: gathered
 * sends, the unblock, the drop of oversized and unknown short datagrams,
 * port sharing, dropped destinations, the destination a send keeps, the
 * connected sockets of unicast destinations, statistics, priority mapping. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "transport/TransportLogTest.h"
#include "transport/udp/UdpIoSupport.h"
#include "transport/udp/Udp_impl.h"
#include "vrak/worker/Worker.h"

namespace {

using udpio::Family;

class UdpPathTest : public transporttest::TransportLogTest, public ::testing::WithParamInterface<Family> {
protected:
    void SetUp() override
    {
        TransportLogTest::SetUp();
        property_ = udpio::propertyOf(GetParam());
        property_.multicast_enabled = 0; /* nothing here may leave the host */
    }
    void TearDown() override
    {
        for (auto &r : recv_) {
            ZEPH_Transport_Plugin_destroyRecvResource(plugin_, &r);
        }
        for (auto &s : send_) {
            ZEPH_Transport_Plugin_destroySendResource(plugin_, &s);
        }
        if (plugin_ != nullptr) {
            ZEPH_Transport_Plugin_delete(plugin_, nullptr);
        }
        TransportLogTest::TearDown();
    }
    void make()
    {
        plugin_ = udpio::create(GetParam(), property_);
        ASSERT_NE(plugin_, nullptr) << allText();
    }
    ZEPH_Transport_RecvResource *receiver(uint32_t *port)
    {
        recv_.push_back(nullptr);
        EXPECT_EQ(ZEPH_Transport_Plugin_createRecvResource(plugin_, &recv_.back(), port, nullptr, 0), 1) << allText();
        return &recv_.back();
    }
    ZEPH_Transport_SendResource *sender(const char *to, uint32_t port, int32_t priority = 0)
    {
        send_.push_back(nullptr);
        const ZEPH_Transport_Address a = udpio::address(to);
        EXPECT_EQ(ZEPH_Transport_Plugin_createSendResource(plugin_, &send_.back(), &a, port, priority), 1) << allText();
        return &send_.back();
    }

    ZEPH_Transport_UDP_Property property_{};
    ZEPH_Transport_Plugin *plugin_ = nullptr;
    std::vector<ZEPH_Transport_RecvResource> recv_;
    std::vector<ZEPH_Transport_SendResource> send_;
};

/* Three buffers leave as one datagram and arrive whole; the counters of an
 * odd (user) port grow by one packet and its bytes on both sides. */
TEST_P(UdpPathTest, GatheredSendArrivesAsOneMessage)
{
    make();
    uint32_t port = 0;
    recv_.reserve(4);
    send_.reserve(4);
    ZEPH_Transport_RecvResource *r = receiver(&port);
    ASSERT_NE(port, 0u);
    ZEPH_Transport_SendResource *s = sender(GetParam().loopback, port);
    const std::string a = "RTPS-part-one:", b = udpio::pattern(1000, 3), c = "-end";
    VRAKBuffer buffers[3] = {{(int32_t)a.size(), const_cast<char *>(a.data())},
                             {(int32_t)b.size(), const_cast<char *>(b.data())},
                             {(int32_t)c.size(), const_cast<char *>(c.data())}};
    ZEPH_Transport_UDP_Statistics before, after;
    ZEPH_Transport_UDP_get_statistics(plugin_, &before);
    const ZEPH_Transport_Address to = udpio::address(GetParam().loopback);
    ASSERT_EQ(ZEPH_Transport_Plugin_send(plugin_, s, &to, port, 0, buffers, 3, nullptr), 1) << allText();
    const udpio::Received got = udpio::receive(plugin_, r);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.bytes, a + b + c);
    ZEPH_Transport_UDP_get_statistics(plugin_, &after);
    const uint64_t size = a.size() + b.size() + c.size();
    if (port % 2 == 1) {
        EXPECT_EQ(ZEPH_Transport_UDP_get_packets_sent(&before, &after), 1u);
        EXPECT_EQ(ZEPH_Transport_UDP_get_bytes_sent(&before, &after), size);
        EXPECT_EQ(ZEPH_Transport_UDP_get_packets_received(&before, &after), 1u);
        EXPECT_EQ(ZEPH_Transport_UDP_get_bytes_received(&before, &after), size);
    } else {
        EXPECT_EQ(after.builtin.packets_sent - before.builtin.packets_sent, 1u);
        EXPECT_EQ(after.builtin.bytes_received - before.builtin.bytes_received, size);
    }
}

/* The debug traces of sending, blocking, receiving and unblocking name the
 * worker that does each. */
TEST_P(UdpPathTest, TracesNameTheirWorker)
{
    ZEPH_Transport_Log_g_instrumentationMask |= ORX_LOG_BIT_DEBUG;
    make();
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(8);
    ASSERT_NE(factory, nullptr);
    VRAKWorker *tx = VRAKWorkerFactory_createWorker(factory, "tx-worker");
    VRAKWorker *rx = VRAKWorkerFactory_createWorker(factory, "rx-worker");
    VRAKWorker *waker = VRAKWorkerFactory_createWorker(factory, "waker-worker");
    ASSERT_TRUE(tx != nullptr && rx != nullptr && waker != nullptr);
    uint32_t port = 0;
    recv_.reserve(2);
    ZEPH_Transport_RecvResource *r = receiver(&port);
    ZEPH_Transport_SendResource *s = sender(GetParam().loopback, port);
    const std::string text = udpio::pattern(40, 2);
    VRAKBuffer b = {(int32_t)text.size(), const_cast<char *>(text.data())};
    const ZEPH_Transport_Address to = udpio::address(GetParam().loopback);
    /* A ping first: the receive wakes for it and goes on to the message. */
    ASSERT_TRUE(udpio::rawSend(GetParam(), port, std::string(16, 'p')));
    ASSERT_EQ(ZEPH_Transport_Plugin_send(plugin_, s, &to, port, 0, &b, 1, tx), 1) << allText();
    char bytes[65536];
    VRAKBuffer buffer = {(int32_t)sizeof(bytes), bytes};
    ZEPH_Transport_Message m;
    EXPECT_EQ(ZEPH_Transport_Plugin_receive(plugin_, &m, &buffer, r, rx), 1);
    ASSERT_EQ(ZEPH_Transport_Plugin_unblockReceive(plugin_, r, waker), 1) << allText();
    EXPECT_EQ(ZEPH_Transport_Plugin_receive(plugin_, &m, &buffer, r, rx), -1);
    const std::string all = allText();
    EXPECT_NE(all.find("40 bytes from tx-worker to "), std::string::npos) << all;
    EXPECT_NE(all.find("rx-worker blocking on "), std::string::npos) << all;
    EXPECT_NE(all.find("rx-worker received 40 bytes "), std::string::npos) << all;
    EXPECT_NE(all.find("waker-worker signalling "), std::string::npos) << all;
    EXPECT_NE(all.find("rx-worker woke up"), std::string::npos) << all;
    VRAKWorkerFactory_destroyWorkerEx(factory, waker, nullptr);
    VRAKWorkerFactory_destroyWorkerEx(factory, rx, nullptr);
    VRAKWorkerFactory_destroyWorkerEx(factory, tx, nullptr);
    VRAKWorkerFactory_delete(factory);
}

/* A receive blocked on an empty port returns -1 soon after the unblock. */
TEST_P(UdpPathTest, UnblockWakesABlockedReceive)
{
    make();
    uint32_t port = 0;
    ZEPH_Transport_RecvResource *r = receiver(&port);
    std::atomic<int32_t> result{100};
    std::thread t([&] { result = udpio::receive(plugin_, r).result; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), 100) << "nothing was sent: the receive is blocked";
    ASSERT_EQ(ZEPH_Transport_Plugin_unblockReceive(plugin_, r, nullptr), 1) << allText();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (result.load() == 100 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (result.load() == 100) {
        /* Free the thread before failing. */
        udpio::rawSend(GetParam(), port, std::string(16, 'x'));
        udpio::rawSend(GetParam(), port, udpio::pattern(40, 1));
    }
    t.join();
    EXPECT_EQ(result.load(), -1);
}

/* A datagram larger than the caller's buffer is dropped and counted, never
 * handed on cut short; the next one that fits arrives. */
TEST_P(UdpPathTest, OversizedDatagramIsDropped)
{
    make();
    uint32_t port = 0;
    ZEPH_Transport_RecvResource *r = receiver(&port);
    ASSERT_TRUE(udpio::rawSend(GetParam(), port, udpio::pattern(300, 1)));
    ASSERT_TRUE(udpio::rawSend(GetParam(), port, udpio::pattern(100, 2)));
    const udpio::Received got = udpio::receive(plugin_, r, 200);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.bytes, udpio::pattern(100, 2));
    EXPECT_EQ(udpio::udpOf(plugin_)->_oversizedDatagrams, 1u);
    EXPECT_TRUE(logged("dropped a datagram of 300 bytes (buffer 200)")) << allText();
}

/* Short datagrams of strangers are counted; the warning about them is
 * written once for a burst. A 16-byte ping is discarded silently and the
 * receive goes on to the real message. */
TEST_P(UdpPathTest, ShortDatagramsAreCountedAndTheWarningRateLimited)
{
    make();
    uint32_t port = 0;
    ZEPH_Transport_RecvResource *r = receiver(&port);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(udpio::rawSend(GetParam(), port, "short-one"));
    }
    ASSERT_TRUE(udpio::rawSend(GetParam(), port, "RTPS\x02\x05\x01\xC5ZEPHPING"));
    ASSERT_TRUE(udpio::rawSend(GetParam(), port, udpio::pattern(64, 9)));
    const udpio::Received got = udpio::receive(plugin_, r);
    EXPECT_EQ(got.bytes, udpio::pattern(64, 9));
    EXPECT_EQ(udpio::udpOf(plugin_)->_unknownDatagrams, 5u);
    size_t lines = 0;
    for (const auto &c : logtest::captured()) {
        lines += c.line.find("got unknown message") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1u) << allText();
}

/* A unicast port is exclusive to its resource; the resource serves its own
 * port only. */
TEST_P(UdpPathTest, UnicastPortIsExclusive)
{
    make();
    uint32_t port = 0;
    ZEPH_Transport_RecvResource *r = receiver(&port);
    uint32_t again = port;
    ZEPH_Transport_RecvResource second = nullptr;
    EXPECT_EQ(ZEPH_Transport_Plugin_createRecvResource(plugin_, &second, &again, nullptr, 0), 0);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(ZEPH_Transport_Plugin_shareRecvResource(plugin_, r, port, nullptr, 0), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_shareRecvResource(plugin_, r, port + 1, nullptr, 0), 0);
}

/* Destinations that cannot be addressed are dropped with result 1. */
TEST_P(UdpPathTest, UnaddressableDestinationsAreDroppedAsSent)
{
    property_.ignore_loopback_interface = 1;
    property_.port_offset = 60000;
    make();
    ZEPH_Transport_SendResource *s = sender(GetParam().loopback, 7400);
    ZEPH_Transport_UDP_Statistics before, after;
    ZEPH_Transport_UDP_get_statistics(plugin_, &before);
    EXPECT_EQ(udpio::sendBytes(plugin_, s, udpio::address(GetParam().loopback), 7401, "local"), 1);
    ZEPH_Transport_UDP_get_statistics(plugin_, &after);
    EXPECT_EQ(after.user_packets_sent, before.user_packets_sent) << "a local destination is ignored";
    EXPECT_FALSE(logged("outside the valid UDP port range"));
    udpio::udpOf(plugin_)->_ignoreLoopback = 0;
    EXPECT_EQ(udpio::sendBytes(plugin_, s, udpio::address(GetParam().loopback), 7400, "far"), 1);
    EXPECT_TRUE(logged("The UDP port calculated from your configuration (67400) is outside the valid "
                       "UDP port range [0, 65535]"))
        << allText();
}

/* A plain socket of the family bound on `at` (port 0: any) standing for a
 * receiver; next() polls to a deadline, so a datagram that went elsewhere
 * shows as an empty string. */
struct PlainReceiver {
    int fd = -1;
    uint32_t port = 0;
    PlainReceiver(int domain, const char *at, uint32_t wanted)
    {
        fd = socket(domain, SOCK_DGRAM, 0);
        sockaddr_storage a{};
        socklen_t length = 0;
        if (domain == AF_INET) {
            auto *v4 = reinterpret_cast<sockaddr_in *>(&a);
            v4->sin_family = AF_INET;
            v4->sin_port = htons((uint16_t)wanted);
            inet_pton(AF_INET, at, &v4->sin_addr);
            length = sizeof(*v4);
        } else {
            auto *v6 = reinterpret_cast<sockaddr_in6 *>(&a);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons((uint16_t)wanted);
            inet_pton(AF_INET6, at, &v6->sin6_addr);
            length = sizeof(*v6);
        }
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), length), 0) << at;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
        port = ntohs(domain == AF_INET ? reinterpret_cast<sockaddr_in *>(&a)->sin_port
                                       : reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port);
    }
    ~PlainReceiver() { close(fd); }
    PlainReceiver(const PlainReceiver &) = delete;
    PlainReceiver &operator=(const PlainReceiver &) = delete;
    std::string next(int limitMs)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, limitMs) != 1) return {};
        char buffer[256];
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        return n > 0 ? std::string(buffer, (size_t)n) : std::string();
    }
};

/* A thread's unicast sends reuse the system address prepared last only for
 * the same transport and destination port: sends that alternate ports, and
 * a second transport whose port offset maps the same port elsewhere, each
 * reach their own receiver. */
TEST_P(UdpPathTest, PreparedDestinationIsKeptPerTransportAndPort)
{
    PlainReceiver low(GetParam().domain, GetParam().loopback, 0), high(GetParam().domain, GetParam().loopback, 0);
    ASSERT_NE(low.port, 0u);
    ASSERT_NE(high.port, 0u);
    PlainReceiver *first = low.port < high.port ? &low : &high;
    PlainReceiver *second = first == &low ? &high : &low;
    make();
    send_.reserve(1);
    ZEPH_Transport_SendResource *s = sender(GetParam().loopback, first->port);
    property_.port_offset = (int32_t)(second->port - first->port);
    ZEPH_Transport_Plugin *shifted = udpio::create(GetParam(), property_);
    ASSERT_NE(shifted, nullptr) << allText();
    ZEPH_Transport_SendResource shiftedSend = nullptr;
    const ZEPH_Transport_Address to = udpio::address(GetParam().loopback);
    ASSERT_EQ(ZEPH_Transport_Plugin_createSendResource(shifted, &shiftedSend, &to, first->port, 0), 1);
    struct Step {
        ZEPH_Transport_Plugin *plugin;
        ZEPH_Transport_SendResource *resource;
        uint32_t port;
        PlainReceiver *expected;
        const char *text;
    };
    const Step steps[] = {
        {plugin_, s, first->port, first, "first"},       {plugin_, s, second->port, second, "second"},
        {plugin_, s, first->port, first, "first again"}, {shifted, &shiftedSend, first->port, second, "shifted"},
        {plugin_, s, first->port, first, "unshifted"},
    };
    for (const Step &step : steps) {
        EXPECT_EQ(udpio::sendBytes(step.plugin, step.resource, to, step.port, step.text), 1) << step.text;
        EXPECT_EQ(step.expected->next(5000), step.text);
        PlainReceiver *other = step.expected == first ? second : first;
        EXPECT_EQ(other->next(0), "") << step.text << " also reached the other receiver";
    }
    ZEPH_Transport_Plugin_destroySendResource(shifted, &shiftedSend);
    ZEPH_Transport_Plugin_delete(shifted, nullptr);
}

/* A new send view (an interface change) is never served from what a send
 * prepared under the old one: a local destination follows the view's
 * local delivery address from one send to the next. */
TEST(UdpPreparedDestination, NewSendViewMovesTheLocalDelivery)
{
    PlainReceiver one(AF_INET, "127.0.0.1", 0);
    ASSERT_NE(one.port, 0u);
    PlainReceiver two(AF_INET, "127.0.0.2", one.port);
    ZEPH_Transport_UDP_Property property = udpio::propertyOf(udpio::FAMILIES[0]);
    property.multicast_enabled = 0;
    ZEPH_Transport_Plugin *plugin = udpio::create(udpio::FAMILIES[0], property);
    ASSERT_NE(plugin, nullptr);
    ZEPH_Transport_SendResource resource = nullptr;
    const ZEPH_Transport_Address to = udpio::address("127.0.0.1");
    ASSERT_EQ(ZEPH_Transport_Plugin_createSendResource(plugin, &resource, &to, one.port, 0), 1);
    ZEPH_Transport_UDP *me = udpio::udpOf(plugin);
    const struct {
        const char *delivery;
        PlainReceiver *expected;
    } steps[] = {{"127.0.0.1", &one}, {"127.0.0.2", &two}, {"127.0.0.1", &one}};
    for (const auto &step : steps) {
        me->_localDeliveryAddress = udpio::address(step.delivery);
        ASSERT_EQ(ZEPH_Transport_UDP_publishSendView(me), 1);
        EXPECT_EQ(udpio::sendBytes(plugin, &resource, to, one.port, step.delivery), 1);
        EXPECT_EQ(step.expected->next(5000), step.delivery);
        PlainReceiver *other = step.expected == &one ? &two : &one;
        EXPECT_EQ(other->next(0), "") << step.delivery;
    }
    ZEPH_Transport_Plugin_destroySendResource(plugin, &resource);
    ZEPH_Transport_Plugin_delete(plugin, nullptr);
}

/* The process's open descriptors. */
int openDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        n += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    }
    return n;
}

/* Unicast destinations sent to in runs get sockets connected to them, as
 * many as the view holds, the others share the unicast socket: more
 * destinations than that each receive their own run of datagrams, in order
 * and nothing else. A new send view closes the old one's connected sockets
 * and connects again; deleting the transport closes the rest. */
TEST_P(UdpPathTest, DestinationsSentToInRunsAllReceiveTheirDatagrams)
{
    constexpr int DESTINATIONS = ZEPH_TRANSPORT_UDP_CONNECTED_MAX + 3;
    constexpr int RUN = 3;
    std::vector<std::unique_ptr<PlainReceiver>> receivers;
    for (int i = 0; i < DESTINATIONS; ++i) {
        receivers.push_back(std::make_unique<PlainReceiver>(GetParam().domain, GetParam().loopback, 0));
        ASSERT_NE(receivers.back()->port, 0u);
    }
    const int beforeTransport = openDescriptors();
    make();
    send_.reserve(1);
    ZEPH_Transport_SendResource *s = sender(GetParam().loopback, receivers[0]->port);
    const int withTransport = openDescriptors();
    const ZEPH_Transport_Address to = udpio::address(GetParam().loopback);
    auto sendRuns = [&](int count, const char *round) {
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < RUN; ++k) {
                const std::string text = std::string(round) + "-" + std::to_string(i) + "-" + std::to_string(k);
                EXPECT_EQ(udpio::sendBytes(plugin_, s, to, receivers[(size_t)i]->port, text), 1) << text;
            }
        }
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < RUN; ++k) {
                const std::string text = std::string(round) + "-" + std::to_string(i) + "-" + std::to_string(k);
                EXPECT_EQ(receivers[(size_t)i]->next(5000), text);
            }
            EXPECT_EQ(receivers[(size_t)i]->next(0), "") << round << " " << i << " received more";
        }
    };
    sendRuns(DESTINATIONS, "first");
    EXPECT_GT(openDescriptors(), withTransport) << "no destination got a connected socket";
    ASSERT_EQ(ZEPH_Transport_UDP_publishSendView(udpio::udpOf(plugin_)), 1);
    EXPECT_EQ(openDescriptors(), withTransport) << "the old view's connected sockets stay open";
    sendRuns(2, "again");
    ZEPH_Transport_Plugin_destroySendResource(plugin_, s);
    ZEPH_Transport_Plugin_delete(plugin_, nullptr);
    plugin_ = nullptr;
    send_.clear();
    EXPECT_EQ(openDescriptors(), beforeTransport);
    EXPECT_FALSE(logged("failure")) << allText();
}

/* Threads that send to the same destinations at once make and use their
 * connected sockets while new send views replace the old ones (and close
 * their sockets): every send succeeds, none on a closed socket (the
 * sanitizers see a slot read before it was filled or after it was freed). */
TEST_P(UdpPathTest, ConcurrentSendsWhileSendViewsChange)
{
    PlainReceiver a(GetParam().domain, GetParam().loopback, 0), b(GetParam().domain, GetParam().loopback, 0);
    ASSERT_NE(a.port, 0u);
    ASSERT_NE(b.port, 0u);
    make();
    send_.reserve(1);
    ZEPH_Transport_SendResource *s = sender(GetParam().loopback, a.port);
    const ZEPH_Transport_Address to = udpio::address(GetParam().loopback);
    const udpio::StormCounts counts = udpio::sendStorm(
        3, 200,
        [&](int t, uint64_t k) {
            const uint32_t port = (k / 4 + (uint64_t)t) % 2 == 0 ? a.port : b.port; /* runs of four */
            return udpio::sendBytes(plugin_, s, to, port, "storm") == 1;
        },
        [&](int) { ASSERT_EQ(ZEPH_Transport_UDP_publishSendView(udpio::udpOf(plugin_)), 1); });
    EXPECT_GE(counts.sendsDuringChanges, 200u);
    EXPECT_EQ(counts.failures, 0u) << allText();
}

/* A destination without a receiver answers with port-unreachable, which a
 * connected socket reports by failing a later send: every send still goes
 * out and succeeds, as over the shared unicast socket. */
TEST_P(UdpPathTest, ARefusingDestinationStillTakesEverySend)
{
    uint32_t dead = 0;
    {
        PlainReceiver gone(GetParam().domain, GetParam().loopback, 0);
        dead = gone.port;
    }
    ASSERT_NE(dead, 0u);
    make();
    send_.reserve(1);
    ZEPH_Transport_SendResource *s = sender(GetParam().loopback, dead);
    const ZEPH_Transport_Address to = udpio::address(GetParam().loopback);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(udpio::sendBytes(plugin_, s, to, dead, "to nobody " + std::to_string(i)), 1) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(logged("sendmsg() failure")) << allText();
}

/* Sharing a send resource: any unicast destination with the same priority;
 * a resource with a priority of its own refuses another priority. */
TEST_P(UdpPathTest, SendResourceSharing)
{
    make();
    send_.reserve(2);
    ZEPH_Transport_SendResource *plain = sender(GetParam().loopback, 7400);
    const ZEPH_Transport_Address other = udpio::address(GetParam().loopback);
    EXPECT_EQ(ZEPH_Transport_Plugin_shareSendResource(plugin_, plain, &other, 7500, 0), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_shareSendResource(plugin_, plain, &other, 7500, 3), 0);
    if (GetParam().domain == AF_INET) {
        ZEPH_Transport_SendResource *prioritized = sender(GetParam().loopback, 7400, 3);
        EXPECT_EQ(ZEPH_Transport_Plugin_shareSendResource(plugin_, prioritized, &other, 7400, 3), 1);
        EXPECT_EQ(ZEPH_Transport_Plugin_shareSendResource(plugin_, prioritized, &other, 7400, 4), 0);
    } else {
        const ZEPH_Transport_Address mapped = udpio::address("::ffff:10.0.0.1");
        ZEPH_Transport_SendResource refused = nullptr;
        EXPECT_EQ(ZEPH_Transport_Plugin_createSendResource(plugin_, &refused, &mapped, 7400, 0), 0);
    }
}

/* The receive resource's capture information names the last sender. */
TEST_P(UdpPathTest, CaptureInfoNamesTheSender)
{
    make();
    uint32_t port = 0;
    ZEPH_Transport_RecvResource *r = receiver(&port);
    ASSERT_TRUE(udpio::rawSend(GetParam(), port, udpio::pattern(40, 4)));
    ASSERT_EQ(udpio::receive(plugin_, r).result, 1);
    ZEPH_Transport_CaptureInfo info{};
    ZEPH_Transport_UDP_get_receive_resource_capture_info(plugin_, &info, r, nullptr);
    EXPECT_EQ(info.destination_port, port);
    EXPECT_NE(info.source_port, 0u);
    const ZEPH_Transport_Address loop = udpio::address(GetParam().loopback);
    EXPECT_EQ(memcmp(&info.source_address, &loop, sizeof(loop)), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, UdpPathTest, ::testing::ValuesIn(udpio::FAMILIES),
                         [](const ::testing::TestParamInfo<Family> &i) { return i.param.name; });

/* The priority mapping's table: mask, bounds, priority, mapped value. */
TEST(UdpPriority, MappingTable)
{
    struct Row {
        uint32_t mask;
        int32_t low, high, priority, expected;
    };
    const Row rows[] = {
        {0xFFFFF, 0, 255, 0xFFFFF, 255}, {0xFFFFF, 0, 255, 0x10, 0},
        {0xFF, 0, 255, 0x80, 128},       {0xFF, 10, 20, 0xFF, 20},
        {0xFF, 10, 20, 0, 10},           {0xF0, 0, 15, 0x1F0, 15},
        {0xFFFFFFFF, 0, 100, -1, 100},   {0xFFFF, 0, 0x7FFFFFFF, 0xFFFF, 0x7FFFFFFF},
    };
    for (const Row &r : rows) {
        ZEPH_Transport_UDP_Property p{};
        p.transport_priority_mask = r.mask;
        p.transport_priority_mapping_low = r.low;
        p.transport_priority_mapping_high = r.high;
        EXPECT_EQ(ZEPH_Transport_UDP_map_transport_priority(&p, r.priority), r.expected)
            << std::hex << r.mask << " " << r.priority;
    }
}

/* ---- Classification of RTPS messages for the detailed statistics ---------- */

std::string rtpsHeader(uint32_t a = 1, uint32_t b = 2, uint32_t c = 3)
{
    std::string h = "RTPS\x02\x05\x01\xC5";
    for (uint32_t w : {a, b, c}) {
        h += (char)(w >> 24);
        h += (char)(w >> 16);
        h += (char)(w >> 8);
        h += (char)w;
    }
    return h;
}

/* A little-endian DATA submessage from writer, with body bytes after the
 * writer id (padded to a multiple of 4). */
std::string data(uint32_t writer, const std::string &after = std::string(8, '\0'))
{
    std::string body = std::string(4, '\0') + std::string(4, '\0');
    body += (char)(writer >> 24);
    body += (char)(writer >> 16);
    body += (char)(writer >> 8);
    body += (char)writer;
    body += after;
    while (body.size() % 4 != 0) {
        body += '\0';
    }
    std::string s = "\x15\x01";
    s += (char)(body.size() & 0xFF);
    s += (char)(body.size() >> 8);
    return s + body;
}

std::string participantMessage(uint32_t kind)
{
    std::string after(48, '\0');
    after += (char)(kind >> 24);
    after += (char)(kind >> 16);
    after += (char)(kind >> 8);
    after += (char)kind;
    return data(0x000200C2, after);
}

ZEPH_Transport_UDP_Statistics classify(const std::string &m, int32_t direction, uint64_t multiplier, uint32_t port,
                                       uint64_t bytes = UINT64_MAX, int split = 0)
{
    ZEPH_Transport_UDP_Statistics s{};
    ZEPH_Transport_UDP_Property p{};
    p.gather_detailed_statistics = 1;
    VRAKBuffer buffers[2];
    int32_t count = 1;
    buffers[0] = {(int32_t)m.size(), const_cast<char *>(m.data())};
    if (split > 0 && (size_t)split < m.size()) {
        buffers[0].length = split;
        buffers[1] = {(int32_t)(m.size() - (size_t)split), const_cast<char *>(m.data()) + split};
        count = 2;
    }
    ZEPH_Transport_UDP_parseMessageI(&s, nullptr, buffers, count, &p,
                                     bytes == UINT64_MAX ? m.size() * multiplier : bytes, multiplier, port, direction);
    return s;
}

TEST(UdpClassification, CategoriesAndByteCountsAddedOnce)
{
    const std::string spdp = rtpsHeader() + data(0x000100C2);
    /* Sent over three sockets: the bytes are the total, counted once. */
    ZEPH_Transport_UDP_Statistics s = classify(spdp, 1, 3, 7400);
    EXPECT_EQ(s.participant_discovery.bytes_sent, spdp.size() * 3);
    EXPECT_EQ(s.participant_discovery.packets_sent, 3u);
    s = classify(rtpsHeader() + data(0x000003C2), 0, 1, 7410);
    EXPECT_EQ(s.endpoint_discovery.packets_received, 1u);
    s = classify(rtpsHeader() + participantMessage(2), 1, 2, 7401);
    EXPECT_EQ(s.manual_liveliness.packets_sent, 1u);
    s = classify(rtpsHeader() + participantMessage(1), 0, 1, 7401, UINT64_MAX, 30);
    EXPECT_EQ(s.automatic_liveliness.packets_received, 1u) << "read across the buffers";
    s = classify(rtpsHeader() + data(0xFF0200C2), 0, 1, 7401);
    EXPECT_EQ(s.automatic_liveliness.packets_received, 1u);
    s = classify(rtpsHeader() + data(0x12345678), 1, 2, 7400);
    EXPECT_EQ(s.other_builtin.packets_sent, 2u);
    EXPECT_EQ(s.other_builtin.bytes_sent, (rtpsHeader() + data(0x12345678)).size() * 2);
    s = classify(rtpsHeader() + data(0x12345678), 1, 1, 7401);
    EXPECT_EQ(s.other_builtin.packets_sent, 0u) << "user ports are not builtin traffic";
}

/* Reads stop at the bytes received: a participant message whose kind lies
 * past them is not classified, and a submessage running past the end ends
 * the walk. */
TEST(UdpClassification, ReadsStayInsideTheReceivedBytes)
{
    const std::string m = rtpsHeader() + participantMessage(2);
    ZEPH_Transport_UDP_Statistics s = classify(m, 0, 1, 7401, m.size() - 4);
    EXPECT_EQ(s.manual_liveliness.packets_received, 0u);
    std::string broken = rtpsHeader() + data(0x000100C2);
    broken[22] = (char)0xF0; /* length far beyond the message */
    s = classify(broken, 0, 1, 7400);
    EXPECT_EQ(s.participant_discovery.packets_received, 0u);
    EXPECT_EQ(s.other_builtin.packets_received, 1u);
    s = classify("RTP", 0, 1, 7400);
    EXPECT_EQ(s.other_builtin.packets_received, 0u);
}

TEST(UdpClassification, OwnParticipantMessagesAreFlagged)
{
    ZEPH_Transport_UDP_Statistics s{};
    ZEPH_Transport_UDP_Property p{};
    p.ignore_own_participant_messages = 1;
    p.own_participant_guid_prefix[0] = 1;
    p.own_participant_guid_prefix[1] = 2;
    p.own_participant_guid_prefix[2] = 3;
    const std::string own = rtpsHeader(1, 2, 3) + data(0x000100C2);
    const std::string other = rtpsHeader(1, 2, 4) + data(0x000100C2);
    int32_t drop = 0;
    VRAKBuffer b = {(int32_t)own.size(), const_cast<char *>(own.data())};
    ZEPH_Transport_UDP_parseMessageI(&s, &drop, &b, 1, &p, own.size(), 1, 7400, 0);
    EXPECT_EQ(drop, 1);
    drop = 0;
    b = {(int32_t)other.size(), const_cast<char *>(other.data())};
    ZEPH_Transport_UDP_parseMessageI(&s, &drop, &b, 1, &p, other.size(), 1, 7400, 0);
    EXPECT_EQ(drop, 0);
}

} // namespace
