/* The locator ping channel between two processes on loopback. Each side is
 * a participant with its service and its locator ping channel (ping and
 * check every 100 ms), its own UDPv4 port, and the other side asserted in
 * the channel with a 1 s reachability lease; the reports each side's check
 * sends are kept by a stand-in of the forwarder. Both ping each other's
 * locators and stamp each other's records. When the peer is stopped
 * (SIGSTOP) its records on the first side run out and the first side's
 * report to it lists no locator; when it goes on (SIGCONT) its pings bring
 * the record back and the next report lists the locator again. The peer
 * ends once the first side has stopped pinging. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LocatorPingWireSupport.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/participant/Participant.h"
#include "pres/psService/PsServiceFixture.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

namespace {

constexpr const char *LP2P_ENV_ROLE = "ZEPH_LP2P_ROLE";
constexpr const char *LP2P_ENV_OWN_PORT = "ZEPH_LP2P_OWN_PORT";
constexpr const char *LP2P_ENV_OTHER_PORT = "ZEPH_LP2P_OTHER_PORT";

const MIGRtpsGuid LP2P_FIRST = {0x01C5AB01u, 2, 3, 0x000001C1u};
const MIGRtpsGuid LP2P_PEER = {0x01C5AB02u, 4, 5, 0x000001C1u};
const ORXNtpTime LP2P_PERIOD = {0, 0x1999999Au}; /* 100 ms */
const ORXNtpTime LP2P_LEASE = {1, 0};
/* How long the peer's record of the first side must stay unstamped before
 * the peer takes the first side as gone. */
constexpr auto LP2P_QUIET = std::chrono::seconds(3);

constexpr int LP2P_EXIT_OK = 0;
constexpr int LP2P_EXIT_NOT_PINGED = 3; /* the first side's pings never stamped the peer's record */
constexpr int LP2P_EXIT_NO_END = 4;     /* the first side never stopped pinging */

/* One report as the forwarder stand-in saw it: the remote prefix and the
 * ports of the listed local locators. Filled on the event thread. */
struct Lp2pReport {
    MIGRtpsGuidPrefix prefix;
    std::vector<uint32_t> ports;
};
std::mutex g_lp2pMutex;
std::vector<Lp2pReport> g_lp2pReports;

int32_t lp2pTransform(const PRESPsServiceBuiltinChannelForwarder *, const char *topic, int32_t kind,
                      const MIGRtpsGuid *, void *, const void *request)
{
    if (strcmp(topic, PRES_SERVICE_REQUEST_TOPIC_NAME) != 0 || kind != PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY)
        return 0;
    const auto *r = static_cast<const PRESLocatorReachabilityRequest *>(request);
    Lp2pReport report{*r->remotePrefix, {}};
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(r->list); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
        report.ports.push_back(reinterpret_cast<const ORXNetioLocator *>(n + 1)->port);
    }
    const std::lock_guard<std::mutex> lock(g_lp2pMutex);
    g_lp2pReports.push_back(report);
    return 1;
}

int32_t lp2pWrite(PRESLocatorPingChannel *, PRESPsWriter *, const MIGRtpsGuid *target, void *, VRAKWorker *)
{
    return target->objectId == PRES_SERVICE_REQUEST_READER_OID ? 1 : 0;
}

uint32_t lp2pNumber(const char *name)
{
    const char *value = getenv(name);
    return value != nullptr ? (uint32_t)strtoul(value, nullptr, 10) : 0u;
}

MIGRtpsGuidPrefix lp2pPrefixOf(const MIGRtpsGuid &g) { return MIGRtpsGuidPrefix{g.hostId, g.appId, g.instanceId}; }

class LocatorPingTwoProcess : public PsServiceTest {
protected:
    void SetUp() override
    {
        const std::lock_guard<std::mutex> lock(g_lp2pMutex);
        g_lp2pReports.clear();
    }

    void TearDown() override
    {
        if (channel_ != nullptr) {
            channel_->forwarder = nullptr; /* the stand-in has no deleteSample */
            EXPECT_EQ(PRESLocatorPingChannel_shutdown(channel_, worker_), 1) << logtest::allLogged();
        }
        if (database_ != nullptr) PsServiceTest::TearDown();
        PRESLocatorPingChannel_delete(channel_);
        channel_ = nullptr;
    }

    /* A participant of own on ownPort with its service and its running
     * channel, the other side (on otherPort) asserted in it. */
    void startSide(const MIGRtpsGuid &own, uint32_t ownPort, const MIGRtpsGuid &other, uint32_t otherPort)
    {
        participantGuid_ = own;
        PsServiceTest::SetUp();
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        ownPort_ = ownPort;
        PRESParticipantProperty &p = participant_->property;
        p.builtinUnicastLocators.count = 1;
        p.builtinUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", ownPort);
        p.defaultUnicastLocators.count = 0;
        p.builtinMulticastLocators.count = 0;
        p.defaultMulticastLocators.count = 0;
        PRESLocatorPingChannelProperty property{};
        property.pingPeriod = LP2P_PERIOD;
        property.checkPeriod = LP2P_PERIOD;
        channel_ = PRESLocatorPingChannel_new(participant_, participant_->facade, participantEa_, &property, worker_);
        ASSERT_NE(channel_, nullptr) << logtest::allLogged();
        forwarder_.transformSampleFromPres = lp2pTransform;
        channel_->forwarder = &forwarder_;
        channel_->serviceRequestSample = &sample_;
        channel_->serviceRequestWriter = reinterpret_cast<PRESPsWriter *>(&sample_);
        channel_->writeReport = lp2pWrite;
        otherPrefix_ = lp2pPrefixOf(other);
        otherLocator_ = beparticipant::udpv4Locator("127.0.0.1", otherPort);
        PRESLocatorPingRemoteInfo info{};
        info.reachabilityLeaseDuration = LP2P_LEASE;
        info.metatrafficUnicast = {1, &otherLocator_};
        ASSERT_EQ(PRESLocatorPingChannel_assertRemoteParticipant(channel_, &otherPrefix_, &info, nullptr, worker_), 1)
            << logtest::allLogged();
        ASSERT_NO_FATAL_FAILURE(pingwire::enableEndpoints(service_, channel_, true, worker_));
    }

    ORXNtpTime otherStamp() { return pingwire::stampOf(participant_, otherPrefix_, ownPort_, worker_); }

    /* Reports to the other side from index from on: the index of the first
     * whose list is (empty: has no locator; else: has this side's port),
     * or -1. */
    int reportIndex(size_t from, bool empty)
    {
        const std::lock_guard<std::mutex> lock(g_lp2pMutex);
        for (size_t i = from; i < g_lp2pReports.size(); ++i) {
            const Lp2pReport &r = g_lp2pReports[i];
            if (r.prefix.hostId != otherPrefix_.hostId) continue;
            const bool listed = r.ports.size() == 1 && r.ports[0] == ownPort_;
            if (empty ? r.ports.empty() : listed) return (int)i;
        }
        return -1;
    }

    /* Until the other side's stamp moves past before. */
    bool stampMovesPast(ORXNtpTime before, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const ORXNtpTime now = otherStamp();
            if (ORXNtpTime_compare(&before, &now) < 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    PRESLocatorPingChannel *channel_ = nullptr;
    PRESPsServiceBuiltinChannelForwarder forwarder_{};
    int sample_ = 0;
    uint32_t ownPort_ = 0;
    MIGRtpsGuidPrefix otherPrefix_{};
    ORXNetioLocator otherLocator_{};
};

/* The peer: run by the first side's test through its environment, skipped
 * otherwise. Exits with one of the codes above. */
TEST_F(LocatorPingTwoProcess, peer)
{
    const char *role = getenv(LP2P_ENV_ROLE);
    if (role == nullptr || strcmp(role, "peer") != 0) GTEST_SKIP() << "run by the first side's test";
    const uint32_t ownPort = lp2pNumber(LP2P_ENV_OWN_PORT);
    const uint32_t otherPort = lp2pNumber(LP2P_ENV_OTHER_PORT);
    ASSERT_NE(ownPort, 0u);
    ASSERT_NE(otherPort, 0u);
    ASSERT_NO_FATAL_FAILURE(startSide(LP2P_PEER, ownPort, LP2P_FIRST, otherPort));
    int code = LP2P_EXIT_OK;
    const ORXNtpTime created = otherStamp();
    if (!stampMovesPast(created, std::chrono::seconds(30))) code = LP2P_EXIT_NOT_PINGED;
    /* Pinged until the first side stops: then the stamp stays. */
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (code == LP2P_EXIT_OK) {
        if (std::chrono::steady_clock::now() > deadline) {
            code = LP2P_EXIT_NO_END;
            break;
        }
        if (!stampMovesPast(otherStamp(), LP2P_QUIET)) break;
    }
    /* The first side judges by the code alone. */
    fflush(nullptr);
    _exit(code);
}

TEST_F(LocatorPingTwoProcess, aStoppedPeerIsReportedUnreachableAndReachableAgainWhenItGoesOn)
{
    const uint32_t ownPort = facadetest::freeLoopbackPort();
    const uint32_t peerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(ownPort, 0u);
    ASSERT_NE(peerPort, 0u);
    ASSERT_NE(ownPort, peerPort);
    ASSERT_NO_FATAL_FAILURE(startSide(LP2P_FIRST, ownPort, LP2P_PEER, peerPort));
    const ORXNtpTime created = otherStamp();
    const pid_t peer = peerprocess::spawnSelf("LocatorPingTwoProcess.peer",
                                              {std::string(LP2P_ENV_ROLE) + "=peer",
                                               std::string(LP2P_ENV_OWN_PORT) + "=" + std::to_string(peerPort),
                                               std::string(LP2P_ENV_OTHER_PORT) + "=" + std::to_string(ownPort)});
    ASSERT_GT(peer, 0);
    peerprocess::StoppablePeerGuard guard{peer};

    /* The peer's pings stamp its record here. */
    ASSERT_TRUE(stampMovesPast(created, std::chrono::seconds(30))) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return reportIndex(0, false) >= 0; })) << logtest::allLogged();

    /* Stopped, the peer pings no more: its record runs out and the report
     * lists nothing. */
    ASSERT_EQ(kill(peer, SIGSTOP), 0);
    size_t mark = 0;
    {
        const std::lock_guard<std::mutex> lock(g_lp2pMutex);
        mark = g_lp2pReports.size();
    }
    int lost = -1;
    EXPECT_TRUE(testsupport::pollUntil([&] { return (lost = reportIndex(mark, true)) >= 0; }))
        << "no report without the locator\n"
        << logtest::allLogged();

    /* Going on, it pings again: the record is back in the next report. */
    ASSERT_EQ(kill(peer, SIGCONT), 0);
    if (lost >= 0) {
        EXPECT_TRUE(testsupport::pollUntil([&] { return reportIndex((size_t)lost + 1, false) >= 0; }))
            << "no report with the locator again\n"
            << logtest::allLogged();
    }

    /* This side stops pinging: the peer sees it and ends. */
    EXPECT_EQ(PRESLocatorPingChannel_suspendPingI(channel_), 1);
    EXPECT_EQ(guard.wait(std::chrono::seconds(60)), LP2P_EXIT_OK) << "3 not pinged, 4 no end";
}

} // namespace
