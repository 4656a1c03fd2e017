/* The first match with a remote participant that announces itself and, at
 * once, sends a HEARTBEAT of its publications announcer, and that answers
 * an empty ACKNACK with nothing (as some other implementations do): the
 * remote participant is a scripted peer, a plain UDP socket on loopback
 * that sends its DATA(p) and that HEARTBEAT, then answers only an ACKNACK
 * asking for its announcement (sequence number 1) with the DATA(w) of one
 * writer. The HEARTBEAT arrives before the participant's detectors are
 * matched with the announcer: our participant still learns of the writer
 * without another HEARTBEAT.
 *
 * The measured time from the first datagram to the writer being known is
 * printed, and so is the time until our participant's announcement
 * reached the peer. With FIRST_MATCH_RUNS=n in the environment, the timing
 * test runs n times against a peer that repeats its HEARTBEAT once a
 * second (as that implementation's periodic HEARTBEAT does) and prints the
 * medians; it is skipped otherwise. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "disc/builtin/CycloneSedp.h"
#include "support/CraftedSpdpPeer.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "support/ZephcRemoteEndpoints.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;
using craftedpeer::Bytes;
using ms = std::chrono::duration<double, std::milli>;

constexpr uint32_t ANNOUNCED_WRITER_OID = 0x00000B02u; /* the writer of the captured DATA(w) */

/* The scripted peer's GUID prefix: the captured DATA(w)'s sender. */
MIGRtpsGuidPrefix peerPrefix()
{
    const uint32_t *p = disctest::kCycloneDataWHeader.guidPrefix;
    return MIGRtpsGuidPrefix{p[0], p[1], p[2]};
}

uint32_t load32(const uint8_t *p, bool little)
{
    return little ? (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24)
                  : ((uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

/* What a message of ours says to the peer: whether it holds our
 * participant announcement, and what its ACKNACKs to the publications
 * announcer ask for (`asksForFirst` when one has sequence number 1 in its
 * set, `empty` counts those with an empty set). */
struct Verdict {
    bool participantAnnouncement = false;
    bool asksForFirst = false;
    int32_t empty = 0;
};
Verdict readMessage(const uint8_t *m, size_t size)
{
    Verdict v;
    if (size < 20 || memcmp(m, "RTPS", 4) != 0) return v;
    for (size_t at = 20; at + 4 <= size;) {
        const bool little = (m[at + 1] & 1) != 0;
        const size_t length = little ? (size_t)(m[at + 2] | m[at + 3] << 8) : (size_t)(m[at + 2] << 8 | m[at + 3]);
        const uint8_t *b = m + at + 4;
        if (at + 4 + length > size) break;
        v.participantAnnouncement |= m[at] == 0x15 && length >= 12 && load32(b + 8, false) == 0x000100C2u;
        if (m[at] == 0x06 && length >= 24 && load32(b + 4, false) == DISC_SEDP_PUBLICATION_WRITER_OID) {
            const uint64_t base = (uint64_t)load32(b + 8, little) << 32 | load32(b + 12, little);
            const uint32_t bits = load32(b + 16, little);
            if (bits == 0) ++v.empty;
            if (bits > 0 && base <= 1 && 1 < base + bits && length >= 24 + 4 * ((bits + 31) / 32)) {
                const uint32_t offset = (uint32_t)(1 - base);
                v.asksForFirst |= (load32(b + 20 + 4 * (offset / 32), little) >> (31 - offset % 32) & 1) != 0;
            }
        }
        at += 4 + length;
    }
    return v;
}

/* The scripted peer: a crafted peer on an ephemeral loopback port (its
 * announcement: its port as the metatraffic and default unicast locator,
 * the participant and endpoint announcers and detectors, a 100 s lease)
 * and a thread that answers the ACKNACKs that reach it. */
class ScriptedPeer {
public:
    /* heartbeatPeriod 0: the one HEARTBEAT after the announcement only. */
    explicit ScriptedPeer(std::chrono::milliseconds heartbeatPeriod) : period_(heartbeatPeriod), peer_(peerPrefix()) {}
    ~ScriptedPeer()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return peer_.socket().port(); }

    /* The announcement, at once the HEARTBEAT, then the answers. */
    void start(int32_t domain, uint16_t participantPort)
    {
        (void)peer_.target("127.0.0.1", participantPort);
        started_ = std::chrono::steady_clock::now();
        (void)peer_.announce(peer_.announcement(domain));
        send(craftedpeer::publicationsHeartbeat(peer_.identity(), 1, ++heartbeats_));
        thread_ = std::thread([this] { answer(); });
    }
    int32_t emptyAcknacks() const { return empty_.load(); }
    /* Milliseconds from the peer's announcement to the first of ours that
     * reached it; negative while none has. */
    double answeredAfter() const { return answeredAfter_.load(); }
    bool announced() const { return announced_.load(); }

private:
    void send(const Bytes &m) { (void)peer_.socket().send(m); }
    void sendAnnouncement()
    {
        const MIGRtpsGuidPrefix p = peerPrefix();
        const MIGRtpsGuid writer = {p.hostId, p.appId, p.instanceId, ANNOUNCED_WRITER_OID};
        const craftedpeer::Announcement a = {
            p, true, writer, 1, 0, disctest::kCycloneDataW, sizeof(disctest::kCycloneDataW)};
        send(craftedpeer::message(a));
        announced_ = true;
    }
    void answer()
    {
        auto nextHeartbeat = std::chrono::steady_clock::now() + period_;
        Bytes received;
        while (!stop_) {
            if (peer_.socket().receive(received, 5)) {
                const Verdict v = readMessage(received.data(), received.size());
                if (v.participantAnnouncement && answeredAfter_ < 0) {
                    answeredAfter_ = ms(std::chrono::steady_clock::now() - started_).count();
                }
                empty_ += v.empty;
                if (v.asksForFirst) sendAnnouncement();
            }
            if (period_.count() > 0 && std::chrono::steady_clock::now() >= nextHeartbeat) {
                send(craftedpeer::publicationsHeartbeat(peer_.identity(), 1, ++heartbeats_));
                nextHeartbeat += period_;
            }
        }
    }

    std::chrono::milliseconds period_;
    craftedpeer::CraftedSpdpPeer peer_;
    uint32_t heartbeats_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> announced_{false};
    std::atomic<int32_t> empty_{0};
    std::chrono::steady_clock::time_point started_;
    std::atomic<double> answeredAfter_{-1};
};

std::unique_ptr<zephc::Participant> participant(int32_t domain)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    options.transports = zephc::TRANSPORT_UDPV4;
    options.serviceRequestChannel = false;
    return zephc::Participant::create(options);
}

/* One run's figures, in milliseconds from the peer's first datagram:
 * until the announced writer was known and until our announcement reached
 * the peer (negative: not by the deadline); the empty ACKNACKs the peer
 * left unanswered. */
struct FirstMatch {
    double matched = -1;
    double answered = -1;
    int32_t emptyAcknacks = 0;
};

/* Ours is created, `startAfter` later the peer starts (heartbeatPeriod as
 * ScriptedPeer takes it). */
FirstMatch firstMatch(std::chrono::milliseconds heartbeatPeriod, std::chrono::milliseconds startAfter)
{
    FirstMatch result;
    const int32_t domain = testsupport::claimedDomain();
    std::unique_ptr<zephc::Participant> ours = participant(domain);
    EXPECT_NE(ours, nullptr) << logtest::allLogged();
    if (ours == nullptr) return result;
    ScriptedPeer peer(heartbeatPeriod);
    EXPECT_NE(peer.port(), 0);
    std::this_thread::sleep_for(startAfter);
    const uint32_t port = zephc::wellKnownPorts(domain, ours->participantId()).metatrafficUnicast;
    const auto started = std::chrono::steady_clock::now();
    peer.start(domain, (uint16_t)port);
    const bool known =
        testsupport::pollUntil([&] { return testsupport::remoteUserEndpointsOf(*ours, true) >= 1; }, 20s, 1ms);
    if (known) result.matched = ms(std::chrono::steady_clock::now() - started).count();
    (void)testsupport::pollUntil([&] { return peer.answeredAfter() >= 0; }, 20s, 1ms);
    result.answered = peer.answeredAfter();
    result.emptyAcknacks = peer.emptyAcknacks();
    EXPECT_TRUE(known) << "the peer sent its DATA(w): " << peer.announced() << logtest::allLogged();
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? -1 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class SedpFirstMatchTest : public logtest::LogFixture {};

/* The HEARTBEAT that came before the match is answered once the match is
 * made, with an ACKNACK that asks for the announcement: the peer sends no
 * second HEARTBEAT, so without that answer the writer stays unknown. */
TEST_F(SedpFirstMatchTest, AHeartbeatBeforeTheMatchIsAnsweredOnceTheMatchIsMade)
{
    const FirstMatch m = firstMatch(0ms, 0ms);
    printf("first match with the scripted peer: %.2f ms (%d empty ACKNACKs unanswered), our announcement reached "
           "it after %.2f ms\n",
           m.matched, (int)m.emptyAcknacks, m.answered);
}

/* The figures for a report: FIRST_MATCH_RUNS runs against a peer that
 * repeats its HEARTBEAT once a second and starts 100 ms after ours, while
 * our start-up announcements still go out; the medians. */
TEST_F(SedpFirstMatchTest, MedianOfRunsWithAPeriodicHeartbeat)
{
    const char *runs = getenv("FIRST_MATCH_RUNS");
    if (runs == nullptr || atoi(runs) <= 0) GTEST_SKIP() << "set FIRST_MATCH_RUNS to measure";
    std::vector<double> matched, answered;
    for (int32_t i = 0; i < atoi(runs); ++i) {
        const FirstMatch m = firstMatch(1000ms, 100ms);
        printf("run %d: matched %.2f ms, answered %.2f ms\n", (int)i, m.matched, m.answered);
        matched.push_back(m.matched);
        answered.push_back(m.answered);
    }
    printf("median of %zu runs: matched %.2f ms, answered %.2f ms\n", matched.size(), median(matched),
           median(answered));
}

} // namespace
