/* Two UDPv4 WAN transports on loopback: they reach each other through
 * "address:port" initial peers, keep pinging, learn each other's public
 * mapping from the pings, send data to the learned address, and forget the
 * mapping once the pings stop. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osapi/concurrency/Semaphore.h"
#include "support/SocketTestSupport.h"
#include "transport/TransportLogTest.h"
#include "transport/udp/UdpIoSupport.h"
#include "transport/udp/Udp.h"
#include "transport/udp/UdpWanSupport.h"
#include "transport/udpv4/Udpv4.h"
#include "support/Poll.h"

namespace udp_wan_transport_test {

namespace {

using namespace std::chrono_literals;
using transporttest::TransportLogTest;

constexpr uint32_t LOOPBACK = 0x7F000001;

char g_wanLoopback[] = "127.0.0.1";
char *g_wanAllow[] = {g_wanLoopback};

using testsupport::pollUntil;

/* One WAN transport with one unicast receive resource and a thread that
 * keeps receiving (which is what lets it take in binding pings). */
struct WanNode {
    ZEPH_Transport_Plugin *plugin = nullptr;
    ZEPH_Transport_RecvResource recv = nullptr;
    uint32_t port = 0; /* UDP port, also the resource's RTPS port */
    ZEPH_Transport_UDP_WAN_UUID uuid{};
    std::thread receiver;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<std::string> data;

    bool start(uint32_t guidWord, const std::function<void(ZEPH_Transport_UDP_Property &)> &tweak = nullptr)
    {
        ZEPH_Transport_UDP_Property p;
        EXPECT_EQ(ZEPH_Transport_UDP_Property_get_default(&p, ZEPH_TRANSPORT_CLASSID_UDPv4_WAN), 1);
        p.disable_interface_tracking = 1;
        p.ignore_loopback_interface = 0;
        p.parent.allow_interfaces_list = g_wanAllow;
        p.parent.allow_interfaces_list_length = 1;
        p.parent.participant_guid_prefix[0] = guidWord;
        p.parent.participant_guid_prefix[1] = 0x22222222;
        p.parent.participant_guid_prefix[2] = 0x33333333;
        p.binding_ping_period = 100;
        p.binding_ping_mapping_expiration = 500;
        if (tweak) {
            tweak(p);
        }
        plugin = ZEPH_Transport_UDPv4_WAN_newI(&p, nullptr, nullptr);
        if (plugin == nullptr) {
            return false;
        }
        ZEPH_Transport_UDP_WAN_UUID_populate(&uuid, p.parent.participant_guid_prefix, LOOPBACK);
        return ZEPH_Transport_Plugin_createRecvResource(plugin, &recv, &port, nullptr, 0) == 1;
    }
    void run()
    {
        receiver = std::thread([this] {
            std::vector<char> storage(65536);
            while (!stop.load()) {
                VRAKBuffer buffer = {(int32_t)storage.size(), storage.data()};
                ZEPH_Transport_Message m{};
                const int32_t r = ZEPH_Transport_Plugin_receive(plugin, &m, &buffer, &recv, nullptr);
                if (r == 1 && m.buffer.length > 0) {
                    std::lock_guard<std::mutex> lock(mutex);
                    data.emplace_back(m.buffer.pointer, (size_t)m.buffer.length);
                }
            }
            stopped = true;
        });
    }
    bool received(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &d : data) {
            if (d == text) {
                return true;
            }
        }
        return false;
    }
    void finish()
    {
        if (plugin == nullptr) {
            return;
        }
        if (receiver.joinable()) {
            stop = true;
            /* Unblock until the thread has seen the stop. */
            while (!pollUntil([&] { return stopped.load(); }, 50ms)) {
                ZEPH_Transport_Plugin_unblockReceive(plugin, &recv, nullptr);
            }
            receiver.join();
        }
        ZEPH_Transport_Plugin_destroyRecvResource(plugin, &recv);
        ZEPH_Transport_Plugin_delete(plugin, nullptr);
        plugin = nullptr;
    }
    std::atomic<bool> stopped{false};
    /* The learned (or preferred) mapping of a peer's RTPS port and UUID. */
    bool mapping(uint32_t rtpsPort, const ZEPH_Transport_UDP_WAN_UUID &peer, ZEPH_Transport_Address *out)
    {
        return ZEPH_Transport_UDP_get_binding_ping_mapping(plugin, out, rtpsPort, &peer) == 1;
    }
};

std::string payload(const char *text)
{
    std::string m = "RTPS";
    m += std::string("\x02\x05\x01\xC5", 4);
    m += text;
    m.resize(64, '.');
    return m;
}

int32_t sendTo(ZEPH_Transport_Plugin *p, ZEPH_Transport_SendResource *r, const ZEPH_Transport_Address &to,
               uint32_t port, const std::string &bytes)
{
    VRAKBuffer b = {(int32_t)bytes.size(), const_cast<char *>(bytes.data())};
    return ZEPH_Transport_Plugin_send(p, r, &to, port, 0, &b, 1, nullptr);
}

class WanTransport : public TransportLogTest {
protected:
    void TearDown() override
    {
        for (auto &s : sends_) {
            ZEPH_Transport_Plugin_destroySendResource(s.first, &s.second);
        }
        a_.finish();
        b_.finish();
        TransportLogTest::TearDown();
    }
    ZEPH_Transport_SendResource send(WanNode &from, const ZEPH_Transport_Address &to, uint32_t port)
    {
        ZEPH_Transport_SendResource r = nullptr;
        EXPECT_EQ(ZEPH_Transport_Plugin_createSendResource(from.plugin, &r, &to, port, 0), 1) << allText();
        sends_.emplace_back(from.plugin, r);
        return r;
    }
    WanNode a_;
    WanNode b_;
    std::vector<std::pair<ZEPH_Transport_Plugin *, ZEPH_Transport_SendResource>> sends_;
};

TEST_F(WanTransport, InitialPeersPingLearnAndExpire)
{
    ASSERT_TRUE(a_.start(0x11111111));
    ASSERT_TRUE(b_.start(0x44444444));
    /* Each names the other as an initial peer. */
    ZEPH_Transport_Address peerOfA{};
    ZEPH_Transport_Address peerOfB{};
    const std::string textB = "127.0.0.1:" + std::to_string(b_.port);
    const std::string textA = "127.0.0.1:" + std::to_string(a_.port);
    ASSERT_EQ(ZEPH_Transport_Plugin_stringToAddress(a_.plugin, &peerOfA, textB.c_str()), 1);
    ASSERT_EQ(ZEPH_Transport_Plugin_stringToAddress(b_.plugin, &peerOfB, textA.c_str()), 1);
    EXPECT_EQ(peerOfA.network_ordered_value[0], 0x06);
    ZEPH_Transport_SendResource toB = send(a_, peerOfA, b_.port);
    ZEPH_Transport_SendResource toA = send(b_, peerOfB, a_.port);
    ASSERT_NE(toB, nullptr);
    ASSERT_NE(toA, nullptr);
    a_.run();
    b_.run();

    /* Each learns the other's mapping from its pings: the ping left the
     * shared socket, so the mapping is bidirectional. */
    ZEPH_Transport_Address learned{};
    ASSERT_TRUE(pollUntil([&] { return b_.mapping(a_.port, a_.uuid, &learned); })) << allText();
    EXPECT_EQ(learned.network_ordered_value[0], 0x07);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_address(&learned), LOOPBACK);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_port(&learned), a_.port);
    ASSERT_TRUE(pollUntil([&] { return a_.mapping(b_.port, b_.uuid, &learned); }));

    /* Data over the initial-peer resources. */
    ASSERT_EQ(sendTo(a_.plugin, &toB, peerOfA, b_.port, payload("a to b")), 1);
    EXPECT_TRUE(pollUntil([&] { return b_.received(payload("a to b")); }));

    /* A destination known only by its UUID goes to the learned address. */
    ZEPH_Transport_Address byUuid{};
    byUuid.network_ordered_value[0] = ZEPH_TRANSPORT_UDP_WAN_FLAG_UUID;
    memcpy(&byUuid.network_ordered_value[1], a_.uuid.value, 9);
    ZEPH_Transport_SendResource viaLearned = send(b_, byUuid, a_.port);
    ASSERT_NE(viaLearned, nullptr);
    ASSERT_EQ(sendTo(b_.plugin, &viaLearned, byUuid, a_.port, payload("b to a by uuid")), 1);
    EXPECT_TRUE(pollUntil([&] { return a_.received(payload("b to a by uuid")); }));

    /* Pings flow every period. */
    ZEPH_Transport_UDP_Statistics before{};
    ZEPH_Transport_UDP_get_statistics(b_.plugin, &before);
    ASSERT_TRUE(pollUntil([&] {
        ZEPH_Transport_UDP_Statistics now{};
        ZEPH_Transport_UDP_get_statistics(b_.plugin, &now);
        return now.binding_pings_received >= before.binding_pings_received + 3 &&
               now.binding_ping_sent[2] >= before.binding_ping_sent[2] + 3;
    }));

    /* A stops pinging and B no longer uses the mapping: it expires. */
    ZEPH_Transport_Plugin_destroySendResource(b_.plugin, &viaLearned);
    sends_.pop_back();
    ASSERT_EQ(ZEPH_Transport_UDP_change_binding_ping_generation(a_.plugin, 0), 1);
    EXPECT_TRUE(pollUntil([&] { return !b_.mapping(a_.port, a_.uuid, &learned); })) << allText();
}

/* The RTPS ports announced by the pings a peer receives within limit. */
std::vector<uint32_t> announcedPorts(udpio::LoopbackPeer &peer, std::chrono::milliseconds limit)
{
    std::vector<uint32_t> ports;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const std::string d = peer.next(10);
        const unsigned char *b = (const unsigned char *)d.data();
        if (d.size() != ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE || b[20] != ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_ID) {
            continue;
        }
        const uint32_t port =
            (uint32_t)b[24] | ((uint32_t)b[25] << 8) | ((uint32_t)b[26] << 16) | ((uint32_t)b[27] << 24);
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) {
            ports.push_back(port);
        }
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}

using PingWatcher = udpio::LoopbackPeer;

/* A UDP port free at the time of the call. */
uint16_t freeUdpPort()
{
    PingWatcher probe;
    return probe.port;
}

ZEPH_Transport_Address initialPeer(uint16_t port)
{
    ZEPH_Transport_Address a{};
    a.network_ordered_value[0] = ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC | ZEPH_TRANSPORT_UDP_WAN_FLAG_BIDIRECTIONAL;
    ZEPH_Transport_UDPv4_WAN_Address_set_public_port(&a, port);
    ZEPH_Transport_UDPv4_WAN_Address_set_public_address(&a, LOOPBACK);
    return a;
}

/* The pingable destinations of a node, copied under the semaphore. */
std::vector<ZEPH_Transport_UDPv4_WAN_PingeableDestination> pingables(ZEPH_Transport_Plugin *plugin)
{
    ZEPH_Transport_UDP *me = reinterpret_cast<ZEPH_Transport_UDP *>(plugin);
    ORXOsapiSemaphore_take(me->_semaphore, nullptr);
    const ZEPH_Transport_UDPv4_WAN_PingeableDestinationList &l = me->_wanState->pingeableDestinations;
    std::vector<ZEPH_Transport_UDPv4_WAN_PingeableDestination> copy(l.records, l.records + l.count);
    ORXOsapiSemaphore_give(me->_semaphore);
    return copy;
}

std::vector<ZEPH_Transport_Interface> receiveInterfaces(ZEPH_Transport_Plugin *plugin, int32_t capacity,
                                                        int32_t *overflow)
{
    std::vector<ZEPH_Transport_Interface> entries((size_t)(capacity > 0 ? capacity : 1));
    int32_t count = 0;
    *overflow = -1;
    EXPECT_EQ(ZEPH_Transport_Plugin_getReceiveInterfaces(plugin, overflow, &count, entries.data(), capacity), 1);
    entries.resize((size_t)count);
    return entries;
}

TEST_F(WanTransport, ReceiveInterfacesAreTheAnnouncedWanAddresses)
{
    ASSERT_TRUE(a_.start(0x12121212));
    int32_t overflow = -1;
    std::vector<ZEPH_Transport_Interface> got = receiveInterfaces(a_.plugin, 64, &overflow);
    EXPECT_EQ(overflow, 0);
    ASSERT_EQ(got.size(), 1u);
    /* No public address: the UUID form with the interface's own address. */
    EXPECT_EQ(got[0].transport_classid, ZEPH_TRANSPORT_CLASSID_UDPv4_WAN);
    EXPECT_EQ(got[0].address.network_ordered_value[0], ZEPH_TRANSPORT_UDP_WAN_FLAG_UUID);
    EXPECT_EQ(memcmp(&got[0].address.network_ordered_value[1], a_.uuid.value, 9), 0);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_port(&got[0].address), 0);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_address(&got[0].address), LOOPBACK);
    EXPECT_EQ(got[0].allow_position, 1);
    EXPECT_EQ(got[0].status, 1);
    /* No room: only the overflow flag. */
    EXPECT_TRUE(receiveInterfaces(a_.plugin, 0, &overflow).empty());
    EXPECT_EQ(overflow, 1);
    /* A fake address follows the WAN entries, with zero status. */
    ZEPH_Transport_Address fake{};
    ZEPH_Transport_UDPv4_WAN_Address_set_public_address(&fake, 0xC0000201);
    ZEPH_Transport_UDP_assert_fake_ip_address(a_.plugin, &fake);
    got = receiveInterfaces(a_.plugin, 64, &overflow);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].transport_classid, ZEPH_TRANSPORT_CLASSID_UDPv4_WAN);
    EXPECT_EQ(memcmp(&got[1].address, &fake, sizeof(fake)), 0);
    EXPECT_EQ(got[1].status, 0);
    /* An interface switched off by the user takes its WAN entries along. */
    ASSERT_EQ(ZEPH_Transport_UDP_change_interface_status(a_.plugin, "127.0.0.1", 0), 1);
    got = receiveInterfaces(a_.plugin, 64, &overflow);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(memcmp(&got[0].address, &fake, sizeof(fake)), 0);
    EXPECT_EQ(overflow, 0);

    /* Comm ports and a public address: one entry per mapping, in table
     * order, the default one bidirectional. */
    const uint16_t hostDefault = freeUdpPort();
    const uint16_t hostOther = freeUdpPort();
    const ZEPH_Transport_UDP_CommPortMapping ports[] = {{7411, hostOther, 40411}, {0, hostDefault, 40400}};
    char publicText[] = "203.0.113.5";
    ASSERT_TRUE(b_.start(0x34343434, [&](ZEPH_Transport_UDP_Property &p) {
        p.comm_ports = ports;
        p.comm_ports_count = 2;
        p.public_address = publicText;
    })) << allText();
    got = receiveInterfaces(b_.plugin, 64, &overflow);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(overflow, 0);
    EXPECT_EQ(got[0].address.network_ordered_value[0], 0x07); /* U, P, B: RTPS port 0 */
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_port(&got[0].address), 40400);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_address(&got[0].address), 0xCB007105u);
    EXPECT_EQ(got[1].address.network_ordered_value[0], 0x03); /* U, P */
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_port(&got[1].address), 40411);
    EXPECT_EQ(memcmp(&got[0].address.network_ordered_value[1], b_.uuid.value, 9), 0);
    EXPECT_EQ(memcmp(&got[1].address.network_ordered_value[1], b_.uuid.value, 9), 0);
    got = receiveInterfaces(b_.plugin, 1, &overflow);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(overflow, 1);
}

/* RTPS ports whose comm port is the shared socket's share the receive
 * resource on it; every shared port is announced in the pings until it is
 * unshared. */
TEST_F(WanTransport, PortsShareTheSharedUnicastSocket)
{
    const uint16_t shared = freeUdpPort();
    const uint16_t own = freeUdpPort();
    const ZEPH_Transport_UDP_CommPortMapping ports[] = {{0, shared, shared}, {7411, shared, shared}, {7412, own, own}};
    ASSERT_TRUE(b_.start(0x56565656, [&](ZEPH_Transport_UDP_Property &p) {
        p.comm_ports = ports;
        p.comm_ports_count = 3;
    })) << allText();
    ASSERT_EQ(b_.port, shared);
    EXPECT_EQ(ZEPH_Transport_Plugin_shareRecvResource(b_.plugin, &b_.recv, 7411, nullptr, 0), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_shareRecvResource(b_.plugin, &b_.recv, 7411, nullptr, 0), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_shareRecvResource(b_.plugin, &b_.recv, 7413, nullptr, 0), 1); /* default */
    EXPECT_EQ(ZEPH_Transport_Plugin_shareRecvResource(b_.plugin, &b_.recv, 7412, nullptr, 0), 0); /* own port */

    PingWatcher watcher;
    ZEPH_Transport_SendResource toWatcher = send(b_, initialPeer(watcher.port), 7410);
    ASSERT_NE(toWatcher, nullptr);
    const std::vector<uint32_t> all = {7411, 7413, shared};
    EXPECT_EQ(announcedPorts(watcher, 400ms), all);

    /* 7411 was shared twice: two unshares; a third is refused. */
    EXPECT_EQ(ZEPH_Transport_Plugin_unshareRecvResource(b_.plugin, &b_.recv, 7411, nullptr, 0), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_unshareRecvResource(b_.plugin, &b_.recv, 7411, nullptr, 0), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_unshareRecvResource(b_.plugin, &b_.recv, 7411, nullptr, 0), 0);
    EXPECT_TRUE(logged("port is not the resource's"));
    EXPECT_EQ(ZEPH_Transport_Plugin_unshareRecvResource(b_.plugin, &b_.recv, 7413, nullptr, 0), 1);
    std::this_thread::sleep_for(150ms); /* a cycle under way may still carry them */
    watcher.drain();
    const std::vector<uint32_t> left = {shared};
    EXPECT_EQ(announcedPorts(watcher, 400ms), left);
}

/* However often a WAN send resource is shared and its destination updated,
 * its one release at destruction leaves no pingable destination behind. */
TEST_F(WanTransport, SharedSendResourceReleasesItsPingableDestination)
{
    ASSERT_TRUE(a_.start(0x78787878));
    PingWatcher watcher;
    const ZEPH_Transport_Address peer = initialPeer(watcher.port);
    ZEPH_Transport_SendResource r = nullptr;
    ASSERT_EQ(ZEPH_Transport_Plugin_createSendResource(a_.plugin, &r, &peer, 7410, 0), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ZEPH_Transport_Plugin_shareSendResource(a_.plugin, &r, &peer, 7410, 0), 1);
        EXPECT_EQ(ZEPH_Transport_UDP_update_destination(a_.plugin, &peer, 7410), 1);
    }
    std::vector<ZEPH_Transport_UDPv4_WAN_PingeableDestination> now = pingables(a_.plugin);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].references, 1);
    /* The callers' pairing: an unshare per share, then one destroy. */
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ZEPH_Transport_Plugin_unshareSendResource(a_.plugin, &r, &peer, 7410, 0), 1);
    }
    ZEPH_Transport_Plugin_destroySendResource(a_.plugin, &r);
    EXPECT_TRUE(pingables(a_.plugin).empty());
    std::this_thread::sleep_for(150ms);
    watcher.drain();
    EXPECT_TRUE(announcedPorts(watcher, 300ms).empty());
}

/* Two send resources (two priorities) reach one UUID destination announced
 * at two addresses: the second moves the pingable destination, and both
 * releases still find it. */
TEST_F(WanTransport, MovedUuidDestinationIsReleasedByItsUuid)
{
    ASSERT_TRUE(a_.start(0x9A9A9A9A));
    PingWatcher first;
    PingWatcher second;
    const ZEPH_Transport_UDP_WAN_UUID remote = {{0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9}};
    auto announced = [&](uint16_t port) {
        ZEPH_Transport_Address d = initialPeer(port);
        d.network_ordered_value[0] |= ZEPH_TRANSPORT_UDP_WAN_FLAG_UUID;
        memcpy(&d.network_ordered_value[1], remote.value, 9);
        return d;
    };
    const ZEPH_Transport_Address atFirst = announced(first.port);
    const ZEPH_Transport_Address atSecond = announced(second.port);
    ZEPH_Transport_SendResource r1 = nullptr;
    ZEPH_Transport_SendResource r2 = nullptr;
    ASSERT_EQ(ZEPH_Transport_Plugin_createSendResource(a_.plugin, &r1, &atFirst, 7410, 0), 1);
    ASSERT_EQ(ZEPH_Transport_Plugin_createSendResource(a_.plugin, &r2, &atSecond, 7410, 1), 1);
    std::vector<ZEPH_Transport_UDPv4_WAN_PingeableDestination> now = pingables(a_.plugin);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].port, second.port);
    EXPECT_EQ(now[0].references, 2);
    logtest::captured().clear();
    ZEPH_Transport_Plugin_destroySendResource(a_.plugin, &r1);
    ZEPH_Transport_Plugin_destroySendResource(a_.plugin, &r2);
    EXPECT_TRUE(pingables(a_.plugin).empty());
    EXPECT_FALSE(logged("!remove")) << allText();
}

/* A send resource to a UUID made while only its announced address is known
 * turns to the learned address as soon as a ping teaches it. */
TEST_F(WanTransport, SendTargetFollowsTheLearnedMapping)
{
    ASSERT_TRUE(a_.start(0x13131313));
    ASSERT_TRUE(b_.start(0x24242424));
    PingWatcher stale; /* where A once announced itself */
    ZEPH_Transport_Address byUuid{};
    byUuid.network_ordered_value[0] = ZEPH_TRANSPORT_UDP_WAN_FLAG_UUID | ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC;
    memcpy(&byUuid.network_ordered_value[1], a_.uuid.value, 9);
    ZEPH_Transport_UDPv4_WAN_Address_set_public_port(&byUuid, stale.port);
    ZEPH_Transport_UDPv4_WAN_Address_set_public_address(&byUuid, LOOPBACK);
    ZEPH_Transport_SendResource waiting = send(b_, byUuid, a_.port);
    ASSERT_NE(waiting, nullptr);
    a_.run();
    b_.run();
    /* A pings B (B is its initial peer); B learns A's address. */
    ZEPH_Transport_Address peerOfA{};
    const std::string textB = "127.0.0.1:" + std::to_string(b_.port);
    ASSERT_EQ(ZEPH_Transport_Plugin_stringToAddress(a_.plugin, &peerOfA, textB.c_str()), 1);
    ASSERT_NE(send(a_, peerOfA, b_.port), nullptr);
    ZEPH_Transport_Address learned{};
    ASSERT_TRUE(pollUntil([&] { return b_.mapping(a_.port, a_.uuid, &learned); })) << allText();
    EXPECT_TRUE(pollUntil([&] {
        sendTo(b_.plugin, &waiting, byUuid, a_.port, payload("late target"));
        return a_.received(payload("late target"));
    })) << allText();
}

/* A protected message whose binding ping is a later submessage is decoded
 * and learned like any protected ping. */
int32_t unwrapProtected(void *, VRAKBuffer *out, const VRAKBuffer *in)
{
    /* The stand-in protection: header, a 4-byte 0x33 submessage, the ping's
     * submessage; decoding drops the 0x33 one. */
    if (in->length != 48 || out->length < 40) {
        return 0;
    }
    memcpy(out->pointer, in->pointer, 20);
    memcpy(out->pointer + 20, in->pointer + 28, 20);
    out->length = 40;
    return 1;
}
const ZEPH_Transport_ParticipantOps UNWRAP_OPS = {nullptr, nullptr, unwrapProtected};

TEST_F(WanTransport, ProtectedMessageCarryingAPingIsLearned)
{
    ASSERT_TRUE(a_.start(0x35353535, [](ZEPH_Transport_UDP_Property &p) { p.parent.participant_ops = &UNWRAP_OPS; }));
    PingWatcher peer;
    ASSERT_NE(send(a_, initialPeer(peer.port), 7410), nullptr); /* the receive resource takes the shared socket */
    a_.run();
    const ZEPH_Transport_UDP_WAN_UUID remote = {{0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9}};
    unsigned char ping[ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE];
    const uint32_t prefix[3] = {1, 2, 3};
    ZEPH_Transport_UDP_WAN_serializeBindingPing(ping, 0x01C5, prefix, 7420, &remote, 0);
    std::string wrapped((const char *)ping, 20);
    wrapped += std::string("\x33\x01\x04\x00\x00\x00\x00\x00", 8);
    wrapped += std::string((const char *)ping + 20, 20);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(LOOPBACK);
    to.sin_port = htons((uint16_t)a_.port);
    ZEPH_Transport_Address learned{};
    EXPECT_TRUE(pollUntil([&] {
        sendto(peer.fd, wrapped.data(), wrapped.size(), 0, (sockaddr *)&to, sizeof(to));
        return a_.mapping(7420, remote, &learned);
    })) << allText();
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_port(&learned), peer.port);
    /* Not delivered as data. */
    EXPECT_FALSE(a_.received(wrapped));
}

TEST_F(WanTransport, WanSlotsCompareAndCheckAddresses)
{
    ASSERT_TRUE(a_.start(0x55555555));
    ZEPH_Transport_Address x{};
    ZEPH_Transport_Address y{};
    x.network_ordered_value[0] = 0x07;
    y.network_ordered_value[0] = 0x01;
    memcpy(&x.network_ordered_value[1], a_.uuid.value, 9);
    memcpy(&y.network_ordered_value[1], a_.uuid.value, 9);
    ZEPH_Transport_UDPv4_WAN_Address_set_public_port(&x, 7400);
    EXPECT_EQ(ZEPH_Transport_UDP_are_addresses_equivalent(a_.plugin, &x, &y), 1); /* same UUID */
    y.network_ordered_value[1] ^= 1;
    EXPECT_EQ(ZEPH_Transport_UDP_are_addresses_equivalent(a_.plugin, &x, &y), 0);
    ZEPH_Transport_Address first{};
    ZEPH_Transport_UDP_get_equivalent_initial_peer_address(&first, &x);
    EXPECT_EQ(first.network_ordered_value[0], 0x06);
    EXPECT_EQ(first.network_ordered_value[1], 0);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_port(&first), 7400);
    /* The entry port: the host port of the resource's own mapping. */
    ZEPH_Transport_Address entry{};
    entry.network_ordered_value[0] = 0x01;
    ZEPH_Transport_UDPv4_WAN_Address_set_public_port(&entry, (uint16_t)a_.port);
    EXPECT_EQ(ZEPH_Transport_UDP_is_valid_entry_port(a_.plugin, &entry, a_.port), 1);
    ZEPH_Transport_UDPv4_WAN_Address_set_public_port(&entry, (uint16_t)(a_.port + 1));
    EXPECT_EQ(ZEPH_Transport_UDP_is_valid_entry_port(a_.plugin, &entry, a_.port), 0);
    /* Malformed initial peers. */
    ZEPH_Transport_Address out{};
    EXPECT_EQ(ZEPH_Transport_Plugin_stringToAddress(a_.plugin, &out, "127.0.0.1"), 0);
    EXPECT_EQ(ZEPH_Transport_Plugin_stringToAddress(a_.plugin, &out, "127.0.0.1:70000"), 0);
}

/* A ping from a forged source: a raw IPv4 datagram (the kernel fills the
 * checksum and the id). */
bool forgePing(int raw, uint32_t source, uint16_t sourcePort, uint16_t toPort, const std::string &ping)
{
    std::string d(28, '\0');
    d[0] = 0x45;
    const uint16_t total = (uint16_t)(28 + ping.size());
    d[2] = (char)(total >> 8);
    d[3] = (char)total;
    d[8] = 64;
    d[9] = 17;
    for (int i = 0; i < 4; ++i) {
        d[12 + i] = (char)(source >> (24 - 8 * i));
        d[16 + i] = (char)(LOOPBACK >> (24 - 8 * i));
    }
    d[20] = (char)(sourcePort >> 8);
    d[21] = (char)sourcePort;
    d[22] = (char)(toPort >> 8);
    d[23] = (char)toPort;
    d[24] = (char)((8 + ping.size()) >> 8);
    d[25] = (char)(8 + ping.size());
    d += ping;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(LOOPBACK);
    return sendto(raw, d.data(), d.size(), 0, (sockaddr *)&to, sizeof(to)) == (ssize_t)d.size();
}

std::string wanPing(uint32_t rtpsPort, const ZEPH_Transport_UDP_WAN_UUID &uuid)
{
    unsigned char b[ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE];
    const uint32_t prefix[3] = {7, 8, 9};
    ZEPH_Transport_UDP_WAN_serializeBindingPing(b, 0x01C5, prefix, rtpsPort, &uuid, 1);
    return std::string((const char *)b, sizeof(b));
}

/* Many forged senders flood a WAN transport in a network namespace: the
 * tables stay within their caps and the announced peer's mapping stands. */
TEST(WanFlood, ForgedSourcesStayWithinCaps)
{
    std::string report;
    const int rc = sockettest::runInNetworkNamespace(
        [](const std::function<void(const std::string &)> &say) {
            const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
            if (raw < 0) {
                say(std::string("no raw socket: ") + strerror(errno));
                return sockettest::CHILD_SKIP;
            }
            WanNode b;
            if (!b.start(0x66666666)) {
                say("transport");
                return 1;
            }
            /* The real peer: a plain socket, announced with its address. */
            const int peer = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(LOOPBACK);
            bind(peer, (sockaddr *)&at, sizeof(at));
            socklen_t l = sizeof(at);
            getsockname(peer, (sockaddr *)&at, &l);
            const uint16_t peerPort = ntohs(at.sin_port);
            const ZEPH_Transport_UDP_WAN_UUID real = {{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}};
            ZEPH_Transport_Address announced{};
            announced.network_ordered_value[0] = ZEPH_TRANSPORT_UDP_WAN_FLAG_UUID | ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC;
            memcpy(&announced.network_ordered_value[1], real.value, 9);
            ZEPH_Transport_UDPv4_WAN_Address_set_public_port(&announced, peerPort);
            ZEPH_Transport_UDPv4_WAN_Address_set_public_address(&announced, LOOPBACK);
            ZEPH_Transport_SendResource toPeer = nullptr;
            if (ZEPH_Transport_Plugin_createSendResource(b.plugin, &toPeer, &announced, 7410, 0) != 1) {
                say("send resource");
                return 2;
            }
            b.run();
            /* The peer pings from its own port: learned. */
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(LOOPBACK);
            to.sin_port = htons((uint16_t)b.port);
            const std::string realPing = wanPing(7410, real);
            ZEPH_Transport_Address mapped{};
            const bool learned = pollUntil([&] {
                sendto(peer, realPing.data(), realPing.size(), 0, (sockaddr *)&to, sizeof(to));
                return b.mapping(7410, real, &mapped) && mapped.network_ordered_value[0] == 0x07;
            });
            if (!learned) {
                say("the real ping was not learned");
                return 3;
            }
            /* 20000 forged senders: new UUIDs, and the real peer's UUID. */
            for (uint32_t i = 0; i < 20000; ++i) {
                const uint32_t source = 0x0A000000u + i + 1;
                ZEPH_Transport_UDP_WAN_UUID forged = {
                    {0xF0, (unsigned char)(i >> 16), (unsigned char)(i >> 8), (unsigned char)i, 0, 0, 0, 0, 0}};
                const std::string p = (i % 4 == 0) ? wanPing(7410, real) : wanPing(7411 + i % 7, forged);
                forgePing(raw, source, (uint16_t)(1024 + i % 50000), (uint16_t)b.port, p);
            }
            /* Until the receive thread and the event thread are through. */
            uint64_t last = 0;
            pollUntil(
                [&] {
                    ZEPH_Transport_UDP_Statistics st{};
                    ZEPH_Transport_UDP_get_statistics(b.plugin, &st);
                    const bool still = st.binding_pings_received == last;
                    last = st.binding_pings_received;
                    return still &&
                           __atomic_load_n(&reinterpret_cast<ZEPH_Transport_UDP *>(b.plugin)->_wanState->pendingPings,
                                           __ATOMIC_ACQUIRE) == 0;
                },
                20s);
            ZEPH_Transport_UDP *me = reinterpret_cast<ZEPH_Transport_UDP *>(b.plugin);
            int32_t learnedCount = 0;
            int32_t count = 0;
            ORXOsapiSemaphore_take(me->_semaphore, nullptr);
            learnedCount = me->_wanState->publicAddresses.learnedCount;
            count = me->_wanState->publicAddresses.count;
            ORXOsapiSemaphore_give(me->_semaphore);
            const bool intact = b.mapping(7410, real, &mapped) &&
                                ZEPH_Transport_UDPv4_WAN_Address_get_public_address(&mapped) == LOOPBACK &&
                                ZEPH_Transport_UDPv4_WAN_Address_get_public_port(&mapped) == peerPort;
            say("learned " + std::to_string(learnedCount) + ", records " + std::to_string(count));
            ZEPH_Transport_Plugin_destroySendResource(b.plugin, &toPeer);
            b.finish();
            close(peer);
            close(raw);
            if (learnedCount > ZEPH_TRANSPORT_UDP_WAN_LEARNED_MAPPINGS_MAX ||
                count > ZEPH_TRANSPORT_UDP_WAN_PUBLIC_MAPPINGS_MAX || learnedCount == 0) {
                return 4;
            }
            return intact ? 0 : 5;
        },
        &report);
    if (rc == sockettest::CHILD_SKIP) {
        GTEST_SKIP() << report;
    }
    EXPECT_EQ(rc, 0) << report;
}

} // namespace

} // namespace udp_wan_transport_test
