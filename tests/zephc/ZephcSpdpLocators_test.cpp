/* One participant announced with 2,200 locators (half metatraffic, half
 * default unicast, each a socket of its own on a loopback port): the
 * participant it reaches sends to at most the locator cap's worth of them
 * and says once that it dropped the rest (at least one log line, at most a
 * few). */
#include <gtest/gtest.h>

#include <poll.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

#include "log/common/Log.h"
#include "support/CraftedSpdpPeer.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;
using craftedpeer::Bytes;

constexpr int32_t ANNOUNCED_LOCATORS = 2200;
/* The most locators of one list a participant may keep of a peer's: the
 * cap's default is one of the usual small figures (16 or 32). */
constexpr size_t LOCATOR_CAP_BOUND = 32;
/* Datagrams a second the participant may send the peer (its announcements,
 * HEARTBEATs and reachability pings to the locators it kept). */
constexpr double DATAGRAMS_PER_SECOND_MAX = 1000;
constexpr int64_t LOCATOR_LOG_LINES_MAX = 10;

std::atomic<int64_t> g_ownLogLines{0};

int32_t countOwnLine(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char *) noexcept
{
    g_ownLogLines.fetch_add(1);
    return 0;
}

/* Counts the lines this process logs while it lives (printing none). */
class OwnLogCount {
public:
    OwnLogCount() : saved_(ORXLog_getDefaultOnMessageMethod()), savedDiscMask_(DISCLog_g_instrumentationMask)
    {
        g_ownLogLines = 0;
        ORXLog_registerOnMessageMethod(countOwnLine);
        /* Discovery's warnings are where dropped input is said. */
        DISCLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    }
    ~OwnLogCount()
    {
        DISCLog_g_instrumentationMask = savedDiscMask_;
        ORXLog_registerOnMessageMethod(saved_);
    }
    int64_t lines() const { return g_ownLogLines.load(); }

private:
    ORXLogOnMessageMethod saved_;
    uint32_t savedDiscMask_;
};

/* One socket per announced locator, each on its own ephemeral loopback
 * port (the transport delivers every 127/8 destination to 127.0.0.1, so
 * the port tells the locators apart): which of them received anything. */
class LocatorSockets {
public:
    /* false when the descriptor limit cannot hold n more. */
    bool open(int32_t n)
    {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < (rlim_t)n + 256) return false;
        if (limit.rlim_cur < (rlim_t)n + 256) {
            limit.rlim_cur = (rlim_t)n + 256;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        }
        for (int32_t k = 0; k < n; ++k) {
            sockets_.push_back(std::make_unique<craftedpeer::Socket>());
            if (!sockets_.back()->ok()) return false;
            polled_.push_back(pollfd{sockets_.back()->fd(), POLLIN, 0});
        }
        return true;
    }
    craftedpeer::Locator locator(size_t k) const { return sockets_[k]->locator(); }
    /* Reads what came within timeoutMs; the datagrams read. */
    int32_t drain(int timeoutMs)
    {
        if (poll(polled_.data(), polled_.size(), timeoutMs) <= 0) return 0;
        int32_t n = 0;
        Bytes received;
        for (size_t k = 0; k < polled_.size(); ++k) {
            if ((polled_[k].revents & POLLIN) == 0) continue;
            while (sockets_[k]->receive(received, 0)) {
                reached_.insert(k);
                ++n;
            }
        }
        return n;
    }
    size_t reached() const { return reached_.size(); }

private:
    std::vector<std::unique_ptr<craftedpeer::Socket>> sockets_;
    std::vector<pollfd> polled_;
    std::set<size_t> reached_;
};

/* Half the locators metatraffic, half default unicast, in one DATA(p) sent
 * once a second; for 4 s the locators' sockets note which of them our
 * participant sends to. */
TEST(ZephcSpdpLocatorsTest, AParticipantWith2200LocatorsIsSentToAtMostTheCap)
{
    LocatorSockets locators;
    if (!locators.open(ANNOUNCED_LOCATORS)) GTEST_SKIP() << "no room for " << ANNOUNCED_LOCATORS << " sockets";
    OwnLogCount logs;
    const int32_t domain = testsupport::claimedDomain();
    zephc::ParticipantOptions options;
    options.domainId = domain;
    std::unique_ptr<zephc::Participant> ours = zephc::Participant::create(options);
    ASSERT_NE(ours, nullptr);
    craftedpeer::CraftedSpdpPeer peer(MIGRtpsGuidPrefix{0xF100D001u, (uint32_t)getpid(), 1});
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.target("127.0.0.1", craftedpeer::metatrafficUnicastPort(domain, ours->participantId())));
    craftedpeer::ParticipantAnnouncement a = peer.announcement(domain);
    a.metatrafficUnicast.clear();
    a.defaultUnicast.clear();
    for (int32_t k = 0; k < ANNOUNCED_LOCATORS; ++k) {
        (k % 2 == 0 ? a.metatrafficUnicast : a.defaultUnicast).push_back(locators.locator((size_t)k));
    }
    const Bytes m = craftedpeer::participantMessage(a);
    ASSERT_LT(m.size(), 65507u) << "one datagram";

    int64_t datagrams = 0;
    const auto start = std::chrono::steady_clock::now();
    auto nextAnnouncement = start;
    while (std::chrono::steady_clock::now() < start + 4s) {
        if (std::chrono::steady_clock::now() >= nextAnnouncement) {
            EXPECT_TRUE(peer.socket().send(m));
            nextAnnouncement += 1s;
        }
        datagrams += locators.drain(10);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(locators.reached(), 1u) << "our participant never sent to the peer";
    EXPECT_LE(locators.reached(), LOCATOR_CAP_BOUND) << "locators sent to, of " << ANNOUNCED_LOCATORS;
    EXPECT_LE(datagrams / seconds, DATAGRAMS_PER_SECOND_MAX) << datagrams << " datagrams in " << seconds << " s";
    ours.reset();
    EXPECT_GE(logs.lines(), 1) << "the locators beyond the cap were dropped without a word";
    EXPECT_LE(logs.lines(), LOCATOR_LOG_LINES_MAX) << "the dropped locators are said once, not per announcement";
    printf("2,200 locators: %zu sent to, %lld datagrams in %.1f s, %lld log lines\n", locators.reached(),
           (long long)datagrams, seconds, (long long)logs.lines());
}

} // namespace
