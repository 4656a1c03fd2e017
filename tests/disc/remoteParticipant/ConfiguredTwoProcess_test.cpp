/* The configured assertion end to end between two processes. Each side is
 * a participant with its service and an enabled liveliness channel on its
 * own UDPv4 builtin port on loopback. Discovery is left out: the test rig
 * hands each side the other's participant parameters (its GUID and port,
 * from which the side builds the parameters the other announces), and
 * each side asserts the other as discovery would - the bootstrap record,
 * then PRESParticipant_assertConfiguredRemoteParticipant. The liveliness
 * endpoints that assertion gives the channel then match through the
 * service, and automatic liveliness keeps the other side's lease fresh. */
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <string>

#include "RemoteParticipantFixture.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "pres/liveliness/InterParticipantChannel.h"
#include "pres/liveliness/LivelinessTwoProcessSide.h"
#include "pres/psService/PsEndpointStatus.h"
#include "pres/psService/PsWriterStatus.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "transport/common/VendorId.h"

namespace {

constexpr const char *CTP_ENV_ROLE = "ZEPH_CTP_ROLE";
constexpr const char *CTP_ENV_OWN_PORT = "ZEPH_CTP_OWN_PORT";
constexpr const char *CTP_ENV_OTHER_PORT = "ZEPH_CTP_OTHER_PORT";

const MIGRtpsGuid CTP_FIRST = {0x01C5AB01u, 2, 3, 0x000001C1u};
const MIGRtpsGuid CTP_PEER = {0x01C5E3F6u, 0x00000042u, 0x00000001u, 0x000001C1u};

const ORXNtpTime CTP_PERIOD = {0, 0x20000000u}; /* 125 ms */
const ORXNtpTime CTP_LEASE = {1, 0};
constexpr int CTP_DISTINCT_REFRESHES = 4;

/* Exit codes of the peer. */
constexpr int CTP_EXIT_OK = 0;
constexpr int CTP_EXIT_NOT_ASSERTED = 2;  /* the configured assertion failed */
constexpr int CTP_EXIT_NOT_REFRESHED = 3; /* the first side's liveliness did not arrive, or went stale */
constexpr int CTP_EXIT_NO_END = 4;        /* the first side never stopped */

/* The parameters a side announces: its builtin (and user) traffic on
 * port, automatic liveliness with a 1 s lease, the best-effort liveliness
 * reader. */
PRESParticipantParameter ctpAnnounced(uint32_t port, char *name)
{
    PRESParticipantParameter p;
    memset(&p, 0, sizeof(p));
    p.protocolVersion = 0x0205;
    p.vendorId = MIG_RTPS_VENDOR_OWN;
    p.leaseDuration = CTP_LEASE;
    p.productVersion = {6, 1, 0, 0};
    p.domainId = -1;
    p.builtinEndpointQos = 0x80000000u | PRES_INTER_PARTICIPANT_BUILTIN_QOS_BEST_EFFORT_READER;
    p.metatrafficUnicastLocators.count = 1;
    p.metatrafficUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port);
    p.defaultUnicastLocators.count = 1;
    p.defaultUnicastLocators.locators[0] = p.metatrafficUnicastLocators.locators[0];
    p.entityName.name = name;
    return p;
}

class ConfiguredTwoProcess : public LivelinessTwoProcessSide {
protected:
    /* Asserts the other side as discovery does with its parameters: the
     * bootstrap record, then the configuration. 1 on success. */
    int32_t assertOther(const MIGRtpsGuid &other, uint32_t otherPort)
    {
        otherPrefix_ = {other.hostId, other.appId, other.instanceId};
        otherData_ = ctpAnnounced(otherPort, otherName_);
        if (!rbeBootstrapRecord(participant_, otherPrefix_, otherData_, worker_)) return 0;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        const int32_t ok = PRESParticipant_assertConfiguredRemoteParticipant(
            participant_, &reason, nullptr, nullptr, &otherData_, nullptr, nullptr, &otherPrefix_, 0, worker_);
        return ok == 1 && reason == PRES_RETURN_OK ? 1 : 0;
    }

    PRESParticipantParameter otherData_{};
    char otherName_[16] = "other side";
};

/* The peer: selected by the first side's test through its environment. */
TEST_F(ConfiguredTwoProcess, peer)
{
    const char *role = getenv(CTP_ENV_ROLE);
    if (role == nullptr || strcmp(role, "peer") != 0) GTEST_SKIP() << "run by the first side's test";
    const uint32_t ownPort = ltpNumber(CTP_ENV_OWN_PORT);
    const uint32_t otherPort = ltpNumber(CTP_ENV_OTHER_PORT);
    ASSERT_NE(ownPort, 0u);
    ASSERT_NE(otherPort, 0u);
    ASSERT_NO_FATAL_FAILURE(startChannelSide(CTP_PEER, ownPort, CTP_PERIOD));
    int code = CTP_EXIT_OK;
    if (!assertOther(CTP_FIRST, otherPort)) code = CTP_EXIT_NOT_ASSERTED;
    if (code == CTP_EXIT_OK && !otherKeepsRefreshing(CTP_DISTINCT_REFRESHES)) code = CTP_EXIT_NOT_REFRESHED;
    /* Manual assertions tell the first side that this one is done. */
    if (code == CTP_EXIT_OK && !assertManuallyUntilTheOtherStops()) code = CTP_EXIT_NO_END;
    fflush(nullptr);
    _exit(code);
}

TEST_F(ConfiguredTwoProcess, eachSideAssertsTheOtherAndAutomaticLivelinessKeepsTheLeaseFresh)
{
    const uint32_t ownPort = facadetest::freeLoopbackPort();
    const uint32_t peerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(ownPort, 0u);
    ASSERT_NE(peerPort, 0u);
    ASSERT_NE(ownPort, peerPort);
    ASSERT_NO_FATAL_FAILURE(startChannelSide(CTP_FIRST, ownPort, CTP_PERIOD));
    ASSERT_EQ(assertOther(CTP_PEER, peerPort), 1) << logtest::allLogged();
    const pid_t peer = peerprocess::spawnSelf("ConfiguredTwoProcess.peer",
                                              {std::string(CTP_ENV_ROLE) + "=peer",
                                               std::string(CTP_ENV_OWN_PORT) + "=" + std::to_string(peerPort),
                                               std::string(CTP_ENV_OTHER_PORT) + "=" + std::to_string(ownPort)});
    ASSERT_GT(peer, 0);
    LtpPeerGuard guard{peer};

    /* The liveliness endpoints the configuration asserted match through
     * the service. */
    EXPECT_TRUE(channelMatched()) << logtest::allLogged();
    EXPECT_TRUE(otherKeepsRefreshing(CTP_DISTINCT_REFRESHES)) << logtest::allLogged();
    /* The peer asserts manually once it has seen this side's lease kept
     * fresh; only then does this side stop. */
    EXPECT_TRUE(testsupport::pollUntil([&] { return !ltpIsZero(readRemote(otherPrefix_).manualLivelinessTs); }))
        << logtest::allLogged();

    /* This side stops sending: the peer sees its lease run out. */
    stopChannel();
    const int exitCode = guard.wait(std::chrono::seconds(30));
    EXPECT_EQ(exitCode, CTP_EXIT_OK) << "2 not asserted, 3 not refreshed, 4 no end";
}

} // namespace
