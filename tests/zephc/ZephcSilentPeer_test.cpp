/* What our participant sends, unprompted, to a remote participant that
 * announces itself once and then never answers anything: a crafted peer on
 * a loopback socket sends one DATA(p) naming that socket as its
 * metatraffic and default unicast locator and the usual builtin endpoints,
 * and only counts the datagrams that reach it. Such a peer is either dead or a
 * forged announcement aimed at a third party's address; past its first
 * seconds it must not draw more than a trickle of traffic (every reliable
 * builtin writer backs off its heartbeats towards a reader that does not
 * answer them).
 *
 * The participant runs with the production settings, with one reliable
 * writer and one reader of its own, so that its endpoint announcers have
 * samples the silent peer never acknowledges. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mig/rtps/RtpsTestSupport.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "transport/common/VendorId.h"
#include "ZephcSixTopic.h"

namespace {

using namespace std::chrono_literals;
using rtpstest::append16;
using rtpstest::append32;
using rtpstest::Bytes;
using Clock = std::chrono::steady_clock;

/* The silent peer's GUID prefix. */
constexpr MIGRtpsGuidPrefix kSilentPrefix = {0x5111E470u, 0x0000BEEFu, 0x00000001u};

void appendParameter(Bytes &b, uint16_t id, const Bytes &value)
{
    append16(b, id, true);
    append16(b, (uint16_t)value.size(), true);
    b.insert(b.end(), value.begin(), value.end());
}

Bytes word(uint32_t v)
{
    Bytes b;
    append32(b, v, true);
    return b;
}

Bytes loopbackLocator(uint16_t port)
{
    Bytes b;
    append32(b, 1, true); /* UDPv4 */
    append32(b, port, true);
    b.insert(b.end(), 12, 0);
    b.insert(b.end(), {127, 0, 0, 1});
    return b;
}

/* The peer's one DATA(p): its socket as metatraffic and default unicast
 * locator; the participant announcer and detector, the publications and
 * subscriptions announcers and detectors and the participant message
 * writer and reader, and the service request and locator ping channels;
 * a 100 s lease (longer than the test). */
Bytes silentAnnouncement(int32_t domain, uint16_t port)
{
    Bytes payload = {0x00, 0x03, 0x00, 0x00}; /* PL_CDR_LE */
    appendParameter(payload, 0x0015, {2, 3, 0, 0});
    /* Our own vendor id, so that the vendor builtin endpoints count too. */
    appendParameter(payload, 0x0016,
                    {MIG_RTPS_VENDOR_OCTET_0(MIG_RTPS_VENDOR_OWN), MIG_RTPS_VENDOR_OCTET_1(MIG_RTPS_VENDOR_OWN), 0, 0});
    appendParameter(payload, 0x000F, word((uint32_t)domain));
    Bytes guid;
    rtpstest::appendGuid(guid, kSilentPrefix.hostId, kSilentPrefix.appId, kSilentPrefix.instanceId, 0x000001C1u);
    appendParameter(payload, 0x0050, guid);
    appendParameter(payload, 0x0032, loopbackLocator(port));
    appendParameter(payload, 0x0031, loopbackLocator(port));
    Bytes lease = word(100);
    append32(lease, 0, true);
    appendParameter(payload, 0x0002, lease);
    appendParameter(payload, 0x0058, word(0x00000C3Fu));
    appendParameter(payload, 0x8017, word(0x0000000Fu));
    appendParameter(payload, 0x0001, {});
    Bytes body;
    append16(body, 0, true);  /* extra flags */
    append16(body, 16, true); /* octets to inline QoS */
    append32(body, 0x000100C7u, false);
    append32(body, 0x000100C2u, false);
    rtpstest::appendSn(body, 0, 1, true);
    body.insert(body.end(), payload.begin(), payload.end());
    Bytes m = {'R',
               'T',
               'P',
               'S',
               2,
               3,
               MIG_RTPS_VENDOR_OCTET_0(MIG_RTPS_VENDOR_OWN),
               MIG_RTPS_VENDOR_OCTET_1(MIG_RTPS_VENDOR_OWN)};
    append32(m, kSilentPrefix.hostId, false);
    append32(m, kSilentPrefix.appId, false);
    append32(m, kSilentPrefix.instanceId, false);
    m.insert(m.end(), {0x15, 0x05}); /* DATA: little-endian, data */
    append16(m, (uint16_t)body.size(), true);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

uint32_t loadBig32(const uint8_t *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

/* What a datagram is, for the report of a failure: the first submessage
 * other than INFO_*, with the writer's entity id ("HEARTBEAT 0x000003c2"). */
std::string kindOf(const uint8_t *m, size_t size)
{
    if (size < 20 || memcmp(m, "RTPS", 4) != 0) return "not RTPS";
    for (size_t at = 20; at + 4 <= size;) {
        const bool little = (m[at + 1] & 1) != 0;
        const size_t length = little ? (size_t)(m[at + 2] | m[at + 3] << 8) : (size_t)(m[at + 2] << 8 | m[at + 3]);
        const uint8_t *b = m + at + 4;
        if (at + 4 + length > size) break;
        char text[64];
        switch (m[at]) {
        case 0x15: /* DATA */
        case 0x16: /* DATA_FRAG */
            snprintf(text, sizeof text, "DATA 0x%08x", length >= 12 ? loadBig32(b + 8) : 0u);
            return text;
        case 0x07: /* HEARTBEAT */
        case 0x08: /* GAP */
            snprintf(text, sizeof text, "%s 0x%08x", m[at] == 0x07 ? "HEARTBEAT" : "GAP",
                     length >= 8 ? loadBig32(b + 4) : 0u);
            return text;
        case 0x06: /* ACKNACK */
            snprintf(text, sizeof text, "ACKNACK 0x%08x", length >= 4 ? loadBig32(b) : 0u);
            return text;
        default:
            if (m[at] < 0x09 || m[at] > 0x0E) {
                snprintf(text, sizeof text, "submessage 0x%02x", m[at]);
                return text;
            }
        }
        at += 4 + length;
    }
    return "INFO only";
}

/* The crafted peer: a loopback socket on an ephemeral port and a thread
 * that takes every datagram and notes when it came and what it was. */
class SilentPeer {
public:
    SilentPeer()
    {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(a);
        if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr *>(&a), &size) != 0) {
            return;
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { receive(); });
    }
    ~SilentPeer()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (socket_ >= 0) close(socket_);
    }
    uint16_t port() const { return port_; }

    /* The one announcement, to our participant's metatraffic port. */
    void announce(int32_t domain, uint16_t participantPort)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(participantPort);
        const Bytes m = silentAnnouncement(domain, port_);
        (void)sendto(socket_, m.data(), m.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
    }
    int32_t received() const { return count_.load(); }
    /* The datagrams that came in [from, to), by kind. */
    std::map<std::string, int32_t> kindsBetween(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::map<std::string, int32_t> kinds;
        for (const auto &a : arrivals_) {
            if (a.first >= from && a.first < to) ++kinds[a.second];
        }
        return kinds;
    }

private:
    void receive()
    {
        uint8_t buffer[65536];
        while (!stop_) {
            pollfd p = {socket_, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) continue;
            const ssize_t n = recv(socket_, buffer, sizeof(buffer), 0);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> hold(lock_);
            arrivals_.emplace_back(Clock::now(), kindOf(buffer, (size_t)n));
            ++count_;
        }
    }

    int socket_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int32_t> count_{0};
    std::mutex lock_;
    std::vector<std::pair<Clock::time_point, std::string>> arrivals_;
};

std::string describe(const std::map<std::string, int32_t> &kinds)
{
    std::string text;
    for (const auto &k : kinds) text += "  " + k.first + ": " + std::to_string(k.second) + "\n";
    return text;
}

class ZephcSilentPeerTest : public logtest::LogFixture {};

/* After the peer's first 5 s, at most 10 datagrams a second reach it,
 * counted over a window of several seconds. A busy machine only makes our
 * participant send later, never more. */
TEST_F(ZephcSilentPeerTest, APeerThatNeverAnswersDrawsAtMostTenDatagramsASecondAfterItsFirstFiveSeconds)
{
    constexpr auto kGrace = 5s;
    constexpr auto kWindow = 6s;
    constexpr int32_t kPerSecond = 10;
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    std::unique_ptr<zephc::Participant> ours = zephc::Participant::create(options);
    ASSERT_NE(ours, nullptr) << logtest::allLogged();
    ASSERT_TRUE(ours->registerType("Six", sixPlugin()));
    zephc::Topic *topic = ours->createTopic("Silence", "Six");
    ASSERT_NE(topic, nullptr);
    zephc::EndpointQos qos;
    ASSERT_NE(ours->createWriter(topic, qos), nullptr);
    ASSERT_NE(ours->createReader(topic, qos), nullptr);

    SilentPeer peer;
    ASSERT_NE(peer.port(), 0);
    const uint32_t port = zephc::wellKnownPorts(options.domainId, ours->participantId()).metatrafficUnicast;
    const Clock::time_point announced = Clock::now();
    peer.announce(options.domainId, (uint16_t)port);
    /* Accepted: our participant sends to the peer's own locators. */
    ASSERT_TRUE(testsupport::pollUntil([&] { return peer.received() > 0; }, 20s, 1ms)) << logtest::allLogged();

    const Clock::time_point from = announced + kGrace;
    std::this_thread::sleep_until(from + kWindow);
    const Clock::time_point to = Clock::now();
    const auto kinds = peer.kindsBetween(from, to);
    int32_t inWindow = 0;
    for (const auto &k : kinds) inWindow += k.second;
    const double seconds = std::chrono::duration<double>(to - from).count();
    EXPECT_LE(inWindow, (int32_t)(kPerSecond * seconds))
        << inWindow << " datagrams in " << seconds << " s after the first " << kGrace.count() << " s:\n"
        << describe(kinds) << "in the first " << kGrace.count() << " s:\n"
        << describe(peer.kindsBetween(announced, from));
    printf("silent peer: %d datagrams in %.1f s after its first %d s\n%s", (int)inWindow, seconds, (int)kGrace.count(),
           describe(kinds).c_str());
}

} // namespace
