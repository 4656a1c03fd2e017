/* Interface changes of the UDP transport, driven through the OS layer's fake
 * interfaces and the tracker's callback: multicast send sockets re-created,
 * group memberships dropped and rejoined (with the retries of a join whose
 * address is not yet assignable), the receive-interface list following, and
 * sends running on other threads meanwhile.
 *
 * The fakes stand on the loopback device (index 1) and the allow list keeps
 * the host's real interfaces out; the test's socket factory gives multicast
 * send sockets the loopback device by index only (their fake addresses are
 * not this host's), so no datagram and no group report leaves the host.
 * Group options of the core go through a recording hook. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osapi/socket/InterfaceTracker.h"
#include "osapi/socket/Interfaces.h"
#include "transport/TransportLogTest.h"
#include "transport/udp/UdpIoSupport.h"
#include "transport/udp/UdpWanSupport.h"
#include "transport/udp/Udp_impl.h"
#include "transport/udpv4/Udpv4.h"
#include "transport/udpv4/Udpv4SocketFactory.h"

namespace {

constexpr uint32_t UP = ORX_OSAPI_SOCKET_INTERFACE_UP;
constexpr uint32_t RUNNING = ORX_OSAPI_SOCKET_INTERFACE_RUNNING;
constexpr uint32_t MCAST = ORX_OSAPI_SOCKET_INTERFACE_MULTICAST;
constexpr uint32_t LOOPBACK_INDEX = 1;

struct GroupCall {
    int option;
    uint32_t interfaceWord; /* network order */
};

std::mutex g_callsMutex;
std::vector<GroupCall> g_calls;
std::atomic<bool> g_failAdd{false};

int recordGroupOption(int, int, int option, const void *value, unsigned int) noexcept
{
    GroupCall c{option, 0};
    if (option == IP_ADD_MEMBERSHIP || option == IP_DROP_MEMBERSHIP) {
        c.interfaceWord = static_cast<const ip_mreqn *>(value)->imr_address.s_addr;
    }
    {
        std::lock_guard<std::mutex> lock(g_callsMutex);
        g_calls.push_back(c);
    }
    if (option == IP_ADD_MEMBERSHIP && g_failAdd.load()) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    return 0;
}

size_t callsOf(int option, const char *interfaceText)
{
    const uint32_t word = inet_addr(interfaceText);
    std::lock_guard<std::mutex> lock(g_callsMutex);
    size_t n = 0;
    for (const GroupCall &c : g_calls) {
        n += c.option == option && c.interfaceWord == word ? 1 : 0;
    }
    return n;
}

/* The IPv4 factory, but multicast send sockets choose their device by
 * index alone; sockets it closes are counted. */
std::atomic<int> g_destroyed{0};
std::mutex g_sendSocketsMutex;
std::vector<std::string> g_sendSocketInterfaces; /* the interface each multicast send socket was made for */
int32_t sendSocketByIndex(const ZEPH_Transport_UDP_SocketFactory *f, uint16_t *port, ZEPH_Transport_UDP *t,
                          const ZEPH_Transport_Address *address, const uint32_t *index) noexcept
{
    if (address != nullptr) {
        char text[64] = "";
        ZEPH_Transport_v4Address_to_string(address, text, sizeof(text));
        std::lock_guard<std::mutex> lock(g_sendSocketsMutex);
        g_sendSocketInterfaces.emplace_back(text);
    }
    return ZEPH_Transport_UDPv4_SocketFactory_create_send_socket(f, port, t, nullptr, index);
}
int32_t countedDestroy(const ZEPH_Transport_UDP_SocketFactory *f, int32_t socket) noexcept
{
    g_destroyed += socket != -1 ? 1 : 0;
    return ZEPH_Transport_UDPv4_SocketFactory_destroy_socket(f, socket);
}
const ZEPH_Transport_UDP_SocketFactory BY_INDEX = {
    sendSocketByIndex, ZEPH_Transport_UDPv4_SocketFactory_create_receive_socket, countedDestroy};

/* Two fake interfaces on the loopback device, both multicast-capable. */
class FakeInterfaces {
public:
    FakeInterfaces()
    {
        const char *addresses[2] = {"198.18.0.2", "198.18.0.3"};
        for (int i = 0; i < 2; ++i) {
            memset(&fakes_[i], 0, sizeof(fakes_[i]));
            sa_[i] = sockaddr_in{};
            sa_[i].sin_family = AF_INET;
            inet_pton(AF_INET, addresses[i], &sa_[i].sin_addr);
            snprintf(fakes_[i].nameBuffer, sizeof(fakes_[i].nameBuffer), "fake%d", i);
            fakes_[i].name = fakes_[i].nameBuffer;
            fakes_[i].index = LOOPBACK_INDEX;
            fakes_[i].flags = UP | RUNNING | MCAST;
            fakes_[i].address = (sockaddr *)&sa_[i];
        }
        ORXOsapiTestHelper_setFakeInterfaces(fakes_, 2);
    }
    ~FakeInterfaces()
    {
        ORXOsapiTestHelper_disableAllFakeInterfaces();
        ORXOsapiTestHelper_setFakeInterfaces(nullptr, 0);
    }
    /* Switches fake i on or off and tells the transport, as the tracker does. */
    void set(ZEPH_Transport_Plugin *p, int i, bool on)
    {
        if (on) {
            ORXOsapiTestHelper_enableFakeInterface((uint32_t)i);
        } else {
            ORXOsapiTestHelper_disableFakeInterface((uint32_t)i);
        }
        ORXOsapiInterfaceTrackerEvent event{};
        event.kind = on ? ORX_OSAPI_INTERFACE_TRACKER_EVENT_ADDED : ORX_OSAPI_INTERFACE_TRACKER_EVENT_REMOVED;
        event.description = &fakes_[i];
        ZEPH_Transport_UDP_OnInterfaceChangeCallback(p, nullptr, &event);
    }

private:
    ORXOsapiSocket_InterfaceDescription fakes_[2];
    sockaddr_in sa_[2];
};

struct ListenerCalls {
    std::atomic<int> count{0};
    std::atomic<int> lastStatus{-1};
};

void onChange(void *context, ZEPH_Transport_Plugin *, const ZEPH_Transport_Interface *changed, int32_t) noexcept
{
    ListenerCalls *c = static_cast<ListenerCalls *>(context);
    c->lastStatus = changed->status;
    ++c->count;
}

class UdpInterfaceChangeTest : public transporttest::TransportLogTest {
protected:
    void SetUp() override
    {
        TransportLogTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(g_callsMutex);
            g_calls.clear();
        }
        g_failAdd = false;
        ZEPH_Transport_UDP_Tester_setGroupOptionHook(recordGroupOption);
        property_ = udpio::propertyOf(udpio::FAMILIES[0]);
        property_.parent.allow_interfaces_list = allow_;
        property_.parent.allow_interfaces_list_length = 2;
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
        ZEPH_Transport_UDP_Tester_setGroupOptionHook(nullptr);
        TransportLogTest::TearDown();
    }
    void make()
    {
        plugin_ = ZEPH_Transport_UDPv4_newI(&property_, &BY_INDEX, nullptr);
        ASSERT_NE(plugin_, nullptr) << allText();
        me_ = udpio::udpOf(plugin_);
        recv_.reserve(4);
        send_.reserve(4);
    }
    ZEPH_Transport_SendResource *multicastSender(int32_t priority)
    {
        send_.push_back(nullptr);
        const ZEPH_Transport_Address group = udpio::address("239.255.0.9");
        EXPECT_EQ(ZEPH_Transport_Plugin_createSendResource(plugin_, &send_.back(), &group, 7400, priority), 1)
            << allText();
        return &send_.back();
    }
    std::vector<std::string> receiveInterfaces()
    {
        ZEPH_Transport_Interface list[8];
        int32_t overflow = 0, count = 0;
        EXPECT_EQ(ZEPH_Transport_Plugin_getReceiveInterfaces(plugin_, &overflow, &count, list, 8), 1);
        std::vector<std::string> out;
        for (int32_t i = 0; i < count; ++i) {
            char text[64];
            ZEPH_Transport_v4Address_to_string(&list[i].address, text, sizeof(text));
            out.push_back(text);
        }
        return out;
    }

    char a_[16] = "198.18.0.2";
    char b_[16] = "198.18.0.3";
    char *allow_[2] = {a_, b_};
    FakeInterfaces fakes_;
    ZEPH_Transport_UDP_Property property_{};
    ZEPH_Transport_Plugin *plugin_ = nullptr;
    ZEPH_Transport_UDP *me_ = nullptr;
    std::vector<ZEPH_Transport_RecvResource> recv_;
    std::vector<ZEPH_Transport_SendResource> send_;
};

TEST_F(UdpInterfaceChangeTest, SocketsMembershipsAndInterfaceListFollowTheInterfaces)
{
    ORXOsapiTestHelper_enableFakeInterface(0);
    make();
    ASSERT_EQ(me_->_interfaceCount, 1);
    multicastSender(0);
    ASSERT_EQ(me_->_multisocketCount, 1);
    const int32_t socketA = me_->_multisocket[0];
    ASSERT_GE(socketA, 0);
    recv_.push_back(nullptr);
    uint32_t port = 0;
    const ZEPH_Transport_Address group = udpio::address("239.255.0.9");
    ASSERT_EQ(ZEPH_Transport_Plugin_createRecvResource(plugin_, &recv_.back(), &port, &group, 0), 1) << allText();
    EXPECT_EQ(receiveInterfaces(), std::vector<std::string>{"198.18.0.2"});
    g_destroyed = 0;
    ListenerCalls calls;
    const ZEPH_Transport_NetworkListener listener = {&calls, onChange};
    ZEPH_Transport_Plugin_setNetworkListener(plugin_, &listener);

    {
        std::lock_guard<std::mutex> lock(g_sendSocketsMutex);
        g_sendSocketInterfaces.clear();
    }
    fakes_.set(plugin_, 1, true);
    EXPECT_EQ(me_->_interfaceCount, 2);
    {
        /* The one new socket is made for the interface that came. */
        std::lock_guard<std::mutex> lock(g_sendSocketsMutex);
        EXPECT_EQ(g_sendSocketInterfaces, std::vector<std::string>{"198.18.0.3"});
    }
    ASSERT_EQ(me_->_multisocketCount, 2);
    EXPECT_GE(me_->_multisocket[0], 0);
    EXPECT_GE(me_->_multisocket[1], 0);
    EXPECT_EQ(me_->_sendView->multisocket.count, 2);
    EXPECT_EQ(callsOf(IP_ADD_MEMBERSHIP, "198.18.0.3"), 1u) << "the group is joined on the new interface";
    EXPECT_EQ(calls.count.load(), 1);
    EXPECT_EQ(calls.lastStatus.load(), 1);
    EXPECT_EQ(receiveInterfaces(), (std::vector<std::string>{"198.18.0.2", "198.18.0.3"}));

    fakes_.set(plugin_, 0, false);
    EXPECT_EQ(me_->_interfaceCount, 1);
    EXPECT_EQ(me_->_multisocketCount, 1);
    EXPECT_EQ(me_->_sendView->multisocket.count, 1);
    EXPECT_EQ(callsOf(IP_DROP_MEMBERSHIP, "198.18.0.2"), 1u);
    EXPECT_EQ(fcntl(socketA, F_GETFD), -1) << "the vanished interface's socket is closed";
    EXPECT_GE(g_destroyed.load(), 1);
    EXPECT_EQ(calls.count.load(), 2);
    EXPECT_EQ(receiveInterfaces(), std::vector<std::string>{"198.18.0.3"});

    /* An event that leaves the list as it is tells nobody. */
    fakes_.set(plugin_, 1, true);
    EXPECT_EQ(calls.count.load(), 2);
}

/* A join refused because the address is not assignable yet is retried
 * join_multicast_group_timeout / 250 times, then dropped and tried once
 * more. */
TEST_F(UdpInterfaceChangeTest, JoinIsRetriedWhileTheAddressIsNotAssignable)
{
    property_.join_multicast_group_timeout = 1000;
    ORXOsapiTestHelper_enableFakeInterface(0);
    make();
    recv_.push_back(nullptr);
    uint32_t port = 0;
    const ZEPH_Transport_Address group = udpio::address("239.255.0.10");
    ASSERT_EQ(ZEPH_Transport_Plugin_createRecvResource(plugin_, &recv_.back(), &port, &group, 0), 1);
    g_failAdd = true;
    fakes_.set(plugin_, 1, true);
    EXPECT_EQ(callsOf(IP_ADD_MEMBERSHIP, "198.18.0.3"), 1u + 4u + 1u);
    EXPECT_EQ(callsOf(IP_DROP_MEMBERSHIP, "198.18.0.3"), 1u);
    EXPECT_TRUE(logged("Retrying..."));
    EXPECT_TRUE(logged("timeout when trying to ADD_MEMBERSHIP"));
    EXPECT_TRUE(logged("failed to join multicast group (239.255.0.10"));
}

/* Sends on other threads while interfaces come and go: every send finds a
 * live socket array (the sanitizers see any use of a freed one) and no
 * send hits a closed socket, which would show as a short send. */
TEST_F(UdpInterfaceChangeTest, SendStormDuringInterfaceChanges)
{
    property_.transport_priority_mask = 0xFF;
    ORXOsapiTestHelper_enableFakeInterface(0);
    make();
    ZEPH_Transport_SendResource *shared = multicastSender(0);
    ZEPH_Transport_SendResource *own = multicastSender(7);
    ASSERT_NE(*own, nullptr);
    ZEPH_Transport_Log_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR;
    const ZEPH_Transport_Address group = udpio::address("239.255.0.9");
    const std::string bytes[3] = {udpio::pattern(64, 0), udpio::pattern(64, 1), udpio::pattern(64, 2)};
    const udpio::StormCounts counts = udpio::sendStorm(
        3, 100,
        [&](int t, uint64_t) {
            VRAKBuffer b = {(int32_t)bytes[t].size(), const_cast<char *>(bytes[t].data())};
            ZEPH_Transport_SendResource *r = t == 0 ? own : shared;
            return ZEPH_Transport_Plugin_send(plugin_, r, &group, 7401, 0, &b, 1, nullptr) == 1;
        },
        [&](int round) { fakes_.set(plugin_, 1, round % 2 == 0); });
    EXPECT_GT(counts.sends, 0u);
    EXPECT_EQ(counts.failures, 0u) << allText();
}

/* ---- The WAN class across interface changes ------------------------------
 *
 * A WAN transport announces one address (and UUID) per interface; a send
 * resource towards this participant's UUID on another interface turns into
 * a local destination when that interface appears and back into a remote
 * one when it goes. */

constexpr uint32_t WAN_RTPS_PORT = 7410;
constexpr uint32_t GUID_PREFIX[3] = {0x11111111, 0x22222222, 0x33333333};

class WanInterfaceChangeTest : public UdpInterfaceChangeTest {
protected:
    void makeWan()
    {
        ZEPH_Transport_UDP_Property p;
        ASSERT_EQ(ZEPH_Transport_UDP_Property_get_default(&p, ZEPH_TRANSPORT_CLASSID_UDPv4_WAN), 1);
        p.disable_interface_tracking = 1;
        p.parent.allow_interfaces_list = allow_;
        p.parent.allow_interfaces_list_length = 2;
        memcpy(p.parent.participant_guid_prefix, GUID_PREFIX, sizeof(GUID_PREFIX));
        plugin_ = ZEPH_Transport_UDPv4_WAN_newI(&p, nullptr, nullptr);
        ASSERT_NE(plugin_, nullptr) << allText();
        me_ = udpio::udpOf(plugin_);
        state_ = me_->_wanState;
        ASSERT_NE(state_, nullptr);
        send_.reserve(4);
    }
    static ZEPH_Transport_UDP_WAN_UUID uuidOf(const char *interfaceText)
    {
        ZEPH_Transport_UDP_WAN_UUID u{};
        ZEPH_Transport_UDP_WAN_UUID_populate(&u, GUID_PREFIX, ntohl(inet_addr(interfaceText)));
        return u;
    }
    /* A WAN address: flags, UUID (zero for none), public port and IPv4. */
    static ZEPH_Transport_Address wanAddress(uint8_t flags, const ZEPH_Transport_UDP_WAN_UUID *uuid, uint16_t port,
                                             const char *ip)
    {
        ZEPH_Transport_Address a{};
        a.network_ordered_value[0] = flags;
        if (uuid != nullptr) {
            memcpy(&a.network_ordered_value[1], uuid->value, sizeof(uuid->value));
        }
        ZEPH_Transport_UDPv4_WAN_Address_set_public_port(&a, port);
        ZEPH_Transport_UDPv4_WAN_Address_set_public_address(&a, ntohl(inet_addr(ip)));
        return a;
    }
    ZEPH_Transport_UDP_SendResource_t *sender(const ZEPH_Transport_Address &to)
    {
        send_.push_back(nullptr);
        EXPECT_EQ(ZEPH_Transport_Plugin_createSendResource(plugin_, &send_.back(), &to, WAN_RTPS_PORT, 0), 1)
            << allText();
        return static_cast<ZEPH_Transport_UDP_SendResource_t *>(send_.back());
    }
    /* IPv4 text and port of the resource's send target, "" while unresolved. */
    static std::string target(const ZEPH_Transport_UDP_SendResource_t *r)
    {
        const uint64_t word = __atomic_load_n(&r->wanTarget, __ATOMIC_ACQUIRE);
        if (word == 0) {
            return "";
        }
        in_addr a{};
        a.s_addr = htonl((uint32_t)(word >> 16));
        return std::string(inet_ntoa(a)) + ":" + std::to_string((unsigned)(word & 0xFFFFu));
    }
    /* The interfaces this host's WAN addresses stand for, sorted. */
    std::vector<std::string> wanInterfaces() const
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < state_->localAddresses.count; ++i) {
            in_addr a{};
            a.s_addr = htonl(state_->localAddresses.records[i].hostAddress);
            out.push_back(inet_ntoa(a));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    const ZEPH_Transport_UDPv4_WAN_PingeableDestination *pingable(const ZEPH_Transport_UDP_WAN_UUID &u)
    {
        return ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_findDestination(&state_->pingeableDestinations,
                                                                                 WAN_RTPS_PORT, &u, 0, 0);
    }
    ZEPH_Transport_UDP_WAN_State *state_ = nullptr;
};

TEST_F(WanInterfaceChangeTest, OwnDestinationsFollowTheInterfaces)
{
    ORXOsapiTestHelper_enableFakeInterface(0);
    makeWan();
    EXPECT_EQ(wanInterfaces(), std::vector<std::string>{"198.18.0.2"});
    uint32_t localPort = 0;
    ASSERT_EQ(ZEPH_Transport_UDP_getAutoUdpPortForRtpsPort(me_, &localPort, WAN_RTPS_PORT), 1);
    const std::string localTarget = "198.18.0.3:" + std::to_string(localPort);

    /* Towards this participant on the second interface, announced with a
     * public address (loopback: its pings stay on the host). */
    const ZEPH_Transport_UDP_WAN_UUID own = uuidOf("198.18.0.3");
    const uint8_t UPB = ZEPH_TRANSPORT_UDP_WAN_FLAG_UUID | ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC |
                        ZEPH_TRANSPORT_UDP_WAN_FLAG_BIDIRECTIONAL;
    ZEPH_Transport_UDP_SendResource_t *toOwn = sender(wanAddress(UPB, &own, 7499, "127.0.0.1"));
    /* A plain public address that is the second interface's. */
    ZEPH_Transport_UDP_SendResource_t *toAddress =
        sender(wanAddress(ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC, nullptr, 7498, "198.18.0.3"));
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(toOwn->destinationKind, 0);
    EXPECT_EQ(toAddress->destinationKind, 1);
    EXPECT_EQ(target(toOwn), "127.0.0.1:7499");
    ASSERT_NE(pingable(own), nullptr);
    EXPECT_EQ(pingable(own)->pingKind, 2);
    EXPECT_EQ(pingable(own)->references, 1);

    ListenerCalls calls;
    const ZEPH_Transport_NetworkListener listener = {&calls, onChange};
    ZEPH_Transport_Plugin_setNetworkListener(plugin_, &listener);

    struct Step {
        bool on;
        std::vector<std::string> interfaces;
        int32_t ownKind;
        int32_t addressKind;
        int32_t pingKind;
        std::string ownTarget;
    };
    const Step steps[] = {
        {true, {"198.18.0.2", "198.18.0.3"}, 3, 2, 1, localTarget},
        {false, {"198.18.0.2"}, 0, 1, 2, "127.0.0.1:7499"},
        {true, {"198.18.0.2", "198.18.0.3"}, 3, 2, 1, localTarget},
    };
    int expectedCalls = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.on ? "second interface up" : "second interface down");
        fakes_.set(plugin_, 1, s.on);
        EXPECT_EQ(calls.count.load(), ++expectedCalls);
        EXPECT_EQ(wanInterfaces(), s.interfaces) << "the WAN addresses are published again";
        EXPECT_EQ(toOwn->destinationKind, s.ownKind);
        EXPECT_EQ(toAddress->destinationKind, s.addressKind);
        EXPECT_EQ(target(toOwn), s.ownTarget);
        ASSERT_NE(pingable(own), nullptr);
        EXPECT_EQ(pingable(own)->pingKind, s.pingKind);
        EXPECT_EQ(pingable(own)->references, 1) << "the refresh takes no reference of its own";
        ZEPH_Transport_Address mapped{};
        ASSERT_EQ(ZEPH_Transport_UDP_get_binding_ping_mapping(plugin_, &mapped, WAN_RTPS_PORT, &own), 1);
    }
    EXPECT_FALSE(logged("pingeable destination")) << allText();
    EXPECT_FALSE(logged("public address mapping")) << allText();

    /* Destroying the resources leaves no pingable destination and no
     * mapping behind. */
    for (auto &r : send_) {
        ZEPH_Transport_Plugin_destroySendResource(plugin_, &r);
    }
    send_.clear();
    EXPECT_EQ(state_->pingeableDestinations.count, 0);
    ZEPH_Transport_Address mapped{};
    EXPECT_EQ(ZEPH_Transport_UDP_get_binding_ping_mapping(plugin_, &mapped, WAN_RTPS_PORT, &own), 0);
}

/* A send resource refused after its bidirectional destination was made
 * pingable gives the destination back. */
TEST_F(WanInterfaceChangeTest, RefusedSendResourceReleasesItsPingableDestination)
{
    ORXOsapiTestHelper_enableFakeInterface(0);
    makeWan();
    /* Public and bidirectional without an address: pingable at first, then
     * refused for want of a send target. */
    const ZEPH_Transport_Address unresolved = wanAddress(
        ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC | ZEPH_TRANSPORT_UDP_WAN_FLAG_BIDIRECTIONAL, nullptr, 7499, "0.0.0.0");
    ZEPH_Transport_SendResource r = nullptr;
    EXPECT_EQ(ZEPH_Transport_Plugin_createSendResource(plugin_, &r, &unresolved, WAN_RTPS_PORT, 0), 0);
    EXPECT_EQ(state_->pingeableDestinations.count, 0) << allText();
}

/* Sends towards an own-UUID destination while the interface carrying it
 * comes and goes: the kind and target they read change under them. */
TEST_F(WanInterfaceChangeTest, SendsDuringInterfaceChanges)
{
    ORXOsapiTestHelper_enableFakeInterface(0);
    makeWan();
    const ZEPH_Transport_UDP_WAN_UUID own = uuidOf("198.18.0.3");
    const ZEPH_Transport_Address to =
        wanAddress(ZEPH_TRANSPORT_UDP_WAN_FLAG_UUID | ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC, &own, 7499, "127.0.0.1");
    sender(to);
    ASSERT_FALSE(HasFailure());
    ZEPH_Transport_SendResource *resource = &send_.back();
    ZEPH_Transport_Log_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sends{0};
    std::thread sender([&] {
        const std::string bytes = udpio::pattern(64, 1);
        VRAKBuffer b = {(int32_t)bytes.size(), const_cast<char *>(bytes.data())};
        while (!stop.load(std::memory_order_relaxed)) {
            ZEPH_Transport_Plugin_send(plugin_, resource, &to, WAN_RTPS_PORT, 0, &b, 1, nullptr);
            ++sends;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sends.load() < 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    const uint64_t before = sends.load();
    for (int round = 0; round < 20 || (sends.load() < before + 50 && std::chrono::steady_clock::now() < deadline);
         ++round) {
        fakes_.set(plugin_, 1, round % 2 == 0);
    }
    stop = true;
    sender.join();
    EXPECT_GT(sends.load(), before);
}

} // namespace
