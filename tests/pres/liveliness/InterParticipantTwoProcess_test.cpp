/* The liveliness channel end to end between two processes. Each side is a
 * participant with its service and an enabled liveliness channel on its
 * own UDPv4 builtin port on loopback; discovery is left out: each side
 * knows the other's participant (a remote participant row, as discovery
 * leaves it) and asserts its liveliness endpoints through the channel.
 * Both send automatic liveliness every 125 ms; the messages reach the
 * other side's liveliness reader, whose data-available listener refreshes
 * the sender's remote participant row, and keep a 3 s lease fresh. The
 * peer then sends messages whose key names a third participant (dropped:
 * refreshes nothing) and manual assertions (the manual time stamp moves). */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <set>
#include <string>

#include "LivelinessTwoProcessSide.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "pres/liveliness/InterParticipantChannel.h"
#include "pres/participant/InterParticipantData.h"
#include "pres/participant/Participant.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/psService/PsServiceFixture.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "transport/common/VendorId.h"
#include "vrak/worker/Worker.h"

namespace {

constexpr const char *IP2P_ENV_ROLE = "ZEPH_IP2P_ROLE";
constexpr const char *IP2P_ENV_OWN_PORT = "ZEPH_IP2P_OWN_PORT";
constexpr const char *IP2P_ENV_OTHER_PORT = "ZEPH_IP2P_OTHER_PORT";

const MIGRtpsGuid IP2P_FIRST = {0x01C5AA01u, 2, 3, 0x000001C1u};
const MIGRtpsGuid IP2P_PEER = {0x01C5E2F6u, 0x00000041u, 0x00000001u, 0x000001C1u};
/* Known to the first side only: the peer's forged messages name it. */
const MIGRtpsGuidPrefix IP2P_THIRD = {0x01C5C0C0u, 7u, 7u};

const ORXNtpTime IP2P_PERIOD = {0, 0x20000000u}; /* 125 ms */
/* Room for a side starved of the processor on a loaded machine. */
const ORXNtpTime IP2P_LEASE = {3, 0};
constexpr int IP2P_DISTINCT_REFRESHES = 4;

/* Exit codes of the peer. */
constexpr int IP2P_EXIT_OK = 0;
constexpr int IP2P_EXIT_NOT_REFRESHED = 3; /* the first side's liveliness did not arrive, or went stale */
constexpr int IP2P_EXIT_NO_END = 4;        /* the first side never stopped */

MIGRtpsGuidPrefix ip2pPrefixOf(const MIGRtpsGuid &g) { return MIGRtpsGuidPrefix{g.hostId, g.appId, g.instanceId}; }

class InterParticipantTwoProcess : public LivelinessTwoProcessSide {
protected:
    /* A participant of own with its service and its enabled channel on
     * ownPort, automatic liveliness running, the other side (prefix other)
     * known and its liveliness endpoints (on otherPort) asserted. */
    void startSide(const MIGRtpsGuid &own, uint32_t ownPort, const MIGRtpsGuid &other, uint32_t otherPort)
    {
        lease_ = IP2P_LEASE;
        ASSERT_NO_FATAL_FAILURE(startChannelSide(own, ownPort, IP2P_PERIOD));
        otherPrefix_ = ip2pPrefixOf(other);
        ASSERT_TRUE(addRemoteParticipant(otherPrefix_));
        assertOtherSide(otherPort);
    }

    /* The other side's liveliness endpoints, as discovery asserts them. */
    void assertOtherSide(uint32_t otherPort)
    {
        const ORXNetioLocator unicast = beparticipant::udpv4Locator("127.0.0.1", otherPort);
        PRESInterParticipantRemoteInfo info{};
        info.vendorId = MIG_RTPS_VENDOR_OWN;
        info.builtinEndpointQos = 0x80000000u | PRES_INTER_PARTICIPANT_BUILTIN_QOS_BEST_EFFORT_READER;
        info.metatrafficUnicastCount = 1;
        info.metatrafficUnicast = &unicast;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        ASSERT_EQ(PRESInterParticipant_assertRemoteParticipant(channel_, &reason, &otherPrefix_, &info, worker_), 1)
            << logtest::allLogged();
    }

    /* Writes one manual message whose key names prefix, inside the
     * channel's area so the automatic event does not write meanwhile. */
    void writeNaming(const MIGRtpsGuidPrefix &prefix)
    {
        ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, channel_->ea));
        uint32_t own[3];
        memcpy(own, channel_->localGuidPrefix, sizeof(own));
        channel_->localGuidPrefix[0] = prefix.hostId;
        channel_->localGuidPrefix[1] = prefix.appId;
        channel_->localGuidPrefix[2] = prefix.instanceId;
        EXPECT_EQ(PRESInterParticipant_write(channel_, 1, 0, PRES_INTER_PARTICIPANT_KIND_MANUAL, nullptr, 0, worker_),
                  1);
        memcpy(channel_->localGuidPrefix, own, sizeof(own));
        ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, channel_->ea));
    }
};

/* The peer: selected by the first side's test through its environment,
 * skipped otherwise. Exits with one of the codes above. */
TEST_F(InterParticipantTwoProcess, peer)
{
    const char *role = getenv(IP2P_ENV_ROLE);
    if (role == nullptr || strcmp(role, "peer") != 0) GTEST_SKIP() << "run by the first side's test";
    const uint32_t ownPort = ltpNumber(IP2P_ENV_OWN_PORT);
    const uint32_t otherPort = ltpNumber(IP2P_ENV_OTHER_PORT);
    ASSERT_NE(ownPort, 0u);
    ASSERT_NE(otherPort, 0u);
    ASSERT_NO_FATAL_FAILURE(startSide(IP2P_PEER, ownPort, IP2P_FIRST, otherPort));
    int code = IP2P_EXIT_OK;
    if (!otherKeepsRefreshing(IP2P_DISTINCT_REFRESHES)) code = IP2P_EXIT_NOT_REFRESHED;
    /* Forged messages first, then manual assertions: the first side sees
     * the forged ones dropped before the manual time stamp moves. Sent
     * until the first side stops (its lease then runs out). */
    for (int i = 0; i < 3; ++i) writeNaming(IP2P_THIRD);
    if (code == IP2P_EXIT_OK && !assertManuallyUntilTheOtherStops()) code = IP2P_EXIT_NO_END;
    /* The exit leaves teardown to the system: the first side judges by
     * the code alone. */
    fflush(nullptr);
    _exit(code);
}

TEST_F(InterParticipantTwoProcess, automaticLivelinessKeepsThePeersLeaseFreshAndForgedKeysRefreshNothing)
{
    const uint32_t ownPort = facadetest::freeLoopbackPort();
    const uint32_t peerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(ownPort, 0u);
    ASSERT_NE(peerPort, 0u);
    ASSERT_NE(ownPort, peerPort);
    ASSERT_NO_FATAL_FAILURE(startSide(IP2P_FIRST, ownPort, IP2P_PEER, peerPort));
    ASSERT_TRUE(addRemoteParticipant(IP2P_THIRD));
    const pid_t peer = peerprocess::spawnSelf("InterParticipantTwoProcess.peer",
                                              {std::string(IP2P_ENV_ROLE) + "=peer",
                                               std::string(IP2P_ENV_OWN_PORT) + "=" + std::to_string(peerPort),
                                               std::string(IP2P_ENV_OTHER_PORT) + "=" + std::to_string(ownPort)});
    ASSERT_GT(peer, 0);
    LtpPeerGuard guard{peer};

    /* Both sides' liveliness endpoints match through the service. */
    EXPECT_TRUE(channelMatched()) << logtest::allLogged();
    EXPECT_TRUE(otherKeepsRefreshing(IP2P_DISTINCT_REFRESHES)) << logtest::allLogged();
    /* The peer's manual assertions move the manual time stamp to the
     * automatic one; its forged messages were dropped on the way. */
    EXPECT_TRUE(testsupport::pollUntil([&] {
        const PRESRemoteParticipantRW rw = readRemote(otherPrefix_);
        return !ltpIsZero(rw.manualLivelinessTs) && logtest::logged("written by another participant");
    })) << logtest::allLogged();
    const PRESRemoteParticipantRW third = readRemote(IP2P_THIRD);
    EXPECT_TRUE(ltpIsZero(third.autoLivelinessTs));
    EXPECT_TRUE(ltpIsZero(third.manualLivelinessTs));
    const PRESRemoteParticipantRW peerRow = readRemote(otherPrefix_);
    EXPECT_TRUE(ltpIsZero(peerRow.secureAutoLivelinessTs)) << "nothing came over a secure channel";

    /* The first side stops sending: the peer sees its lease run out. */
    stopChannel();
    const int exitCode = guard.wait(std::chrono::seconds(30));
    EXPECT_EQ(exitCode, IP2P_EXIT_OK) << "3 not refreshed, 4 no end";
}

} // namespace
