/* Two processes exchange datagrams through the UDP transports: unicast on
 * the host's loopback, multicast inside a network namespace that the test
 * makes (a veth pair: one end multicast-capable, the other with multicast
 * off, so a multicast send has a selected interface it must skip). The peer is this
 * program again, started with the peer's test selected and its orders in
 * the environment. */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/PeerProcess.h"
#include "transport/udp/UdpIoSupport.h"

namespace {

constexpr int MESSAGE_COUNT = 20;
constexpr const char *ENV_PORT = "ZEPH_UDP_PEER_PORT";
constexpr const char *ENV_FAMILY = "ZEPH_UDP_PEER_FAMILY";
constexpr const char *ENV_GROUP = "ZEPH_UDP_PEER_GROUP";
constexpr const char *ENV_INNER = "ZEPH_UDP_NETNS_INNER";

using peerprocess::selfPath;
using peerprocess::spawnSelf;
using peerprocess::waitFor;

/* Inside the namespace both processes select the veth pair's two ends:
 * zeph0 with multicast, zeph1 without. */
char g_v4a[] = "198.18.0.1";
char g_v4b[] = "198.18.1.1";
char g_v6a[] = "fd99::1";
char g_v6b[] = "fd98::1";
char *g_allowV4[] = {g_v4a, g_v4b};
char *g_allowV6[] = {g_v6a, g_v6b};

ZEPH_Transport_UDP_Property namespaceProperty(const udpio::Family &f, bool multicast)
{
    ZEPH_Transport_UDP_Property p = udpio::propertyOf(f);
    p.multicast_enabled = multicast ? 1 : 0;
    if (multicast) {
        p.parent.allow_interfaces_list = f.domain == AF_INET ? g_allowV4 : g_allowV6;
        p.parent.allow_interfaces_list_length = 2;
    }
    return p;
}

std::string messageOf(int seq, uint32_t replyPort)
{
    std::string m = "SEQ";
    m += (char)seq;
    m += std::to_string(replyPort) + ":";
    return m + udpio::pattern(100 + (size_t)seq * 37, (unsigned)seq);
}

/* Unblocks the resource when the test overruns, so no thread hangs. */
class Watchdog {
public:
    Watchdog(ZEPH_Transport_Plugin *p, ZEPH_Transport_RecvResource *r)
        : thread_([this, p, r] {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
              while (!done_.load() && std::chrono::steady_clock::now() < deadline) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              while (!done_.load()) {
                  fired_ = true;
                  ZEPH_Transport_Plugin_unblockReceive(p, r, nullptr);
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {}
    ~Watchdog()
    {
        done_ = true;
        thread_.join();
    }
    bool fired() const { return fired_.load(); }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

/* Receives the peer's messages on one or more resources (each must get
 * every one), replies to the port the peer named, waits for its exit. */
void exchangeWithPeer(const udpio::Family &f, ZEPH_Transport_Plugin *p,
                      std::vector<ZEPH_Transport_RecvResource> &resources, uint32_t port, const char *group)
{
    std::vector<std::string> extra = {std::string(ENV_PORT) + "=" + std::to_string(port),
                                      std::string(ENV_FAMILY) + "=" + f.name};
    if (group != nullptr) {
        extra.push_back(std::string(ENV_GROUP) + "=" + group);
    }
    const pid_t peer = spawnSelf("UdpPeer.Run", extra);
    ASSERT_GT(peer, 0);
    uint32_t replyPort = 0;
    for (auto &r : resources) {
        Watchdog watchdog(p, &r);
        for (int seq = 0; seq < MESSAGE_COUNT; ++seq) {
            const udpio::Received got = udpio::receive(p, &r);
            ASSERT_EQ(got.result, 1) << "message " << seq << (watchdog.fired() ? " (timed out)" : "");
            ASSERT_GE(got.bytes.size(), 5u);
            const int received = (unsigned char)got.bytes[3];
            replyPort = (uint32_t)atoi(got.bytes.c_str() + 4);
            EXPECT_EQ(got.bytes, messageOf(received, replyPort));
            EXPECT_EQ(received, seq) << "loopback keeps the order";
        }
    }
    ZEPH_Transport_SendResource reply = nullptr;
    const ZEPH_Transport_Address to = udpio::address(f.loopback);
    ASSERT_EQ(ZEPH_Transport_Plugin_createSendResource(p, &reply, &to, replyPort, 0), 1);
    EXPECT_EQ(udpio::sendBytes(p, &reply, to, replyPort, "ACK-from-the-receiver"), 1);
    ZEPH_Transport_Plugin_destroySendResource(p, &reply);
    EXPECT_EQ(waitFor(peer, std::chrono::seconds(60)), 0);
}

/* The peer: sends MESSAGE_COUNT messages to the port (or group) it was
 * given, naming its own receive port, and waits for the reply. Exit codes:
 * 0 done, 2 set-up, 3 send, 4 counters, 5 reply. */
TEST(UdpPeer, Run)
{
    const char *portText = getenv(ENV_PORT);
    const char *familyText = getenv(ENV_FAMILY);
    if (portText == nullptr || familyText == nullptr) {
        GTEST_SKIP() << "runs only as the peer of the two-process tests";
    }
    const char *group = getenv(ENV_GROUP);
    const udpio::Family &f = std::string(familyText) == "UDPv6" ? udpio::FAMILIES[1] : udpio::FAMILIES[0];
    ZEPH_Transport_UDP_Property property = namespaceProperty(f, group != nullptr);
    ZEPH_Transport_Plugin *p = udpio::create(f, property);
    if (p == nullptr) {
        _exit(2);
    }
    ZEPH_Transport_RecvResource mine = nullptr;
    uint32_t myPort = 0;
    const uint32_t port = (uint32_t)atoi(portText);
    const ZEPH_Transport_Address to = udpio::address(group != nullptr ? group : f.loopback);
    ZEPH_Transport_SendResource s = nullptr;
    if (!ZEPH_Transport_Plugin_createRecvResource(p, &mine, &myPort, nullptr, 0) ||
        !ZEPH_Transport_Plugin_createSendResource(p, &s, &to, port, 0)) {
        _exit(2);
    }
    ZEPH_Transport_UDP_Statistics before, after;
    ZEPH_Transport_UDP_get_statistics(p, &before);
    uint64_t bytes = 0;
    for (int seq = 0; seq < MESSAGE_COUNT; ++seq) {
        const std::string m = messageOf(seq, myPort);
        bytes += m.size();
        if (udpio::sendBytes(p, &s, to, port, m) != 1) {
            _exit(3);
        }
    }
    ZEPH_Transport_UDP_get_statistics(p, &after);
    const bool user = port % 2 == 1;
    const uint64_t packets = user ? after.user_packets_sent - before.user_packets_sent
                                  : after.builtin.packets_sent - before.builtin.packets_sent;
    const uint64_t sent =
        user ? after.user_bytes_sent - before.user_bytes_sent : after.builtin.bytes_sent - before.builtin.bytes_sent;
    /* One socket carries each message, even with a second, multicast-less
     * interface selected: one packet and its bytes once. */
    if (packets != (uint64_t)MESSAGE_COUNT || sent != bytes) {
        _exit(4);
    }
    const udpio::Received reply = udpio::receive(p, &mine);
    if (reply.bytes != "ACK-from-the-receiver") {
        _exit(5);
    }
    ZEPH_Transport_Plugin_destroySendResource(p, &s);
    ZEPH_Transport_Plugin_destroyRecvResource(p, &mine);
    ZEPH_Transport_Plugin_delete(p, nullptr);
    _exit(0);
}

class UdpTwoProcessTest : public ::testing::TestWithParam<udpio::Family> {};

TEST_P(UdpTwoProcessTest, UnicastOnLoopback)
{
    if (getenv(ENV_INNER) != nullptr) {
        GTEST_SKIP() << "not inside the namespace run";
    }
    const udpio::Family &f = GetParam();
    ZEPH_Transport_UDP_Property property = udpio::propertyOf(f);
    property.multicast_enabled = 0;
    ZEPH_Transport_Plugin *p = udpio::create(f, property);
    ASSERT_NE(p, nullptr);
    std::vector<ZEPH_Transport_RecvResource> resources(1, nullptr);
    uint32_t port = 0;
    ASSERT_EQ(ZEPH_Transport_Plugin_createRecvResource(p, &resources[0], &port, nullptr, 0), 1);
    exchangeWithPeer(f, p, resources, port, nullptr);
    ZEPH_Transport_Plugin_destroyRecvResource(p, &resources[0]);
    ZEPH_Transport_Plugin_delete(p, nullptr);
}

/* Runs inside the namespace only: two multicast resources share one port
 * and group, and each receives every message of the peer. */
TEST_P(UdpTwoProcessTest, MulticastInNamespaceInner)
{
    if (getenv(ENV_INNER) == nullptr) {
        GTEST_SKIP() << "runs inside the namespace made by MulticastInNamespace";
    }
    const udpio::Family &f = GetParam();
    ZEPH_Transport_UDP_Property property = namespaceProperty(f, true);
    ZEPH_Transport_Plugin *p = udpio::create(f, property);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->multicastInterfaceAvailable, 1);
    const char *groupText = f.domain == AF_INET ? "239.255.7.7" : "ff05::7:7";
    const ZEPH_Transport_Address group = udpio::address(groupText);
    std::vector<ZEPH_Transport_RecvResource> resources(2, nullptr);
    uint32_t port = 0;
    ASSERT_EQ(ZEPH_Transport_Plugin_createRecvResource(p, &resources[0], &port, &group, 0), 1);
    uint32_t again = port;
    ASSERT_EQ(ZEPH_Transport_Plugin_createRecvResource(p, &resources[1], &again, &group, 0), 1)
        << "a multicast port is shared";
    EXPECT_EQ(again, port);
    exchangeWithPeer(f, p, resources, port, groupText);
    for (auto &r : resources) {
        ZEPH_Transport_Plugin_destroyRecvResource(p, &r);
    }
    ZEPH_Transport_Plugin_delete(p, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Families, UdpTwoProcessTest, ::testing::ValuesIn(udpio::FAMILIES),
                         [](const ::testing::TestParamInfo<udpio::Family> &i) { return i.param.name; });

std::string run(const std::string &command, int *status)
{
    std::string out;
    FILE *f = popen((command + " 2>&1").c_str(), "r");
    if (f == nullptr) {
        *status = -1;
        return out;
    }
    char line[512];
    while (fgets(line, sizeof(line), f) != nullptr) {
        out += line;
    }
    const int rc = pclose(f);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

/* Makes a network namespace (a veth pair, one end without multicast) and
 * runs the inner tests there once both ends are operationally up. The
 * kernel reports a new link's carrier a moment after it is set up (later
 * on a busy machine, as other namespaces' link changes queue before it),
 * and until then the transports skip the link as not running, so the run
 * waits for it, up to a deadline. Skipped, with the reason, where
 * namespaces cannot be made. */
TEST(UdpMulticastNamespace, TwoProcesses)
{
    if (getenv(ENV_INNER) != nullptr || getenv(ENV_PORT) != nullptr) {
        GTEST_SKIP() << "the outer run only";
    }
    const std::string setUp =
        "ip link set lo up && ip link add zeph0 type veth peer name zeph1 && "
        "ip addr add 198.18.0.1/24 dev zeph0 && ip addr add 198.18.1.1/24 dev zeph1 && "
        "ip -6 addr add fd99::1/64 dev zeph0 nodad && ip -6 addr add fd98::1/64 dev zeph1 nodad && "
        "ip link set zeph1 multicast off && ip link set zeph0 up && ip link set zeph1 up && "
        "echo ZEPH_NETNS_READY && n=0 && "
        "until ip -o link show zeph0 | grep -q \"state UP\" && ip -o link show zeph1 | grep -q \"state UP\"; do "
        "n=$((n+1)); if [ $n -gt 1000 ]; then echo ZEPH_NETNS_LINKS_DOWN; ip -o link show; exit 1; fi; sleep 0.01; "
        "done && ";
    const std::string command = "unshare -n -- sh -c '" + setUp + std::string(ENV_INNER) + "=1 " + selfPath() +
                                " --gtest_filter=Families/UdpTwoProcessTest.MulticastInNamespaceInner/*'";
    int status = 0;
    const std::string out = run(command, &status);
    if (out.find("ZEPH_NETNS_READY") == std::string::npos) {
        GTEST_SKIP() << "network namespaces are not available here: " << out;
    }
    ASSERT_EQ(out.find("ZEPH_NETNS_LINKS_DOWN"), std::string::npos) << "the veth pair never came up: " << out;
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 2 tests"), std::string::npos) << out;
}

} // namespace
