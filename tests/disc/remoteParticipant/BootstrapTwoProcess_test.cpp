/* The bootstrap assertion and the purge end to end between two processes.
 * Each side is a participant with its service and an enabled liveliness
 * channel on its own UDPv4 builtin port on loopback; discovery is left
 * out: the test rig hands each side the other's announcement, which the
 * side asserts as discovery would (PRESParticipant_assertRemoteParticipant:
 * the bootstrap assertion, then the configuration). The first side runs
 * the purge with the stateless participant reader, so a peer that goes
 * silent is unregistered and removed once its lease has run out.
 *
 * The peer is killed (SIGKILL) once a user sample reached it: the first
 * side removes it after its lease, every match of its endpoints (builtin
 * liveliness and user) gone. The peer is started again with the same GUID
 * prefix: asserted again, its endpoints match again and samples flow. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "RemoteParticipantTwoProcessSide.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "disc/remoteParticipant/BootstrappedRemoteParticipant.h"
#include "disc/remoteParticipant/RemoteParticipantPurge.h"
#include "pres/liveliness/InterParticipantChannel.h"
#include "pres/liveliness/LivelinessTwoProcessSide.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/PsKeyedReaderPeer.h"
#include "pres/psService/PsServiceSideSetup.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "transport/common/VendorId.h"

namespace {

constexpr const char *BTP_ENV_ROLE = "ZEPH_BTP_ROLE";
constexpr const char *BTP_ENV_ROUND = "ZEPH_BTP_ROUND";
constexpr const char *BTP_ENV_OWN_PORT = "ZEPH_BTP_OWN_PORT";
constexpr const char *BTP_ENV_OTHER_PORT = "ZEPH_BTP_OTHER_PORT";
constexpr const char *BTP_ENV_OWN_USER_PORT = "ZEPH_BTP_OWN_USER_PORT";
constexpr const char *BTP_ENV_OTHER_USER_PORT = "ZEPH_BTP_OTHER_USER_PORT";
constexpr const char *BTP_ENV_WRITER_OID = "ZEPH_BTP_WRITER_OID";
constexpr const char *BTP_ENV_READER_OID_FILE = "ZEPH_BTP_READER_OID_FILE";
constexpr const char *BTP_TOPIC = "BootstrapSix";
const unsigned char BTP_SAMPLE[6] = {0x2A, 'b', 'o', 'o', 't', 0x7F};

const MIGRtpsGuid BTP_FIRST = {0x01C5AB02u, 2, 3, 0x000001C1u};
const MIGRtpsGuid BTP_PEER = {0x01C5E3F7u, 0x00000042u, 0x00000001u, 0x000001C1u};

const ORXNtpTime BTP_PERIOD = {0, 0x20000000u}; /* 125 ms */
/* Room for a side starved of the processor between two assertions. */
const ORXNtpTime BTP_LEASE = {3, 0};
const ORXNtpTime BTP_DETECTION = {0, 0x40000000u}; /* 250 ms */

constexpr int BTP_EXIT_OK = 0;
constexpr int BTP_EXIT_NOT_ASSERTED = 2;
constexpr int BTP_EXIT_NO_SAMPLE = 5;
constexpr int BTP_EXIT_NOT_KILLED = 6;

class BootstrapTwoProcess : public RemoteParticipantTwoProcessSide {
protected:
    /* Asserts the other side from the announcement the rig hands over. */
    int32_t assertOther(const MIGRtpsGuid &other, uint32_t otherPort, uint32_t otherUserPort)
    {
        otherPrefix_ = {other.hostId, other.appId, other.instanceId};
        otherData_ = rptpAnnounced(otherPort, otherUserPort, otherName_, BTP_LEASE);
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        const int32_t ok =
            PRESParticipant_assertRemoteParticipant(participant_, &reason, &otherPrefix_, &otherData_, worker_);
        return ok == 1 && reason == PRES_RETURN_OK ? 1 : 0;
    }

    bool otherKnown() { return rbeRecordExists(participant_->remoteParticipantCursor, otherPrefix_, worker_); }

    int32_t channelWriterMatches()
    {
        PRESPublicationMatchStatus matched{};
        return PRESPsWriter_getPublicationMatchStatus(channel_->writer->writer, &matched, 0, worker_) == 1
                   ? matched.current_count
                   : -1;
    }

    /* The purge of the first side: the stateless participant reader, so a
     * silent peer is unregistered, and removed once its lease ran out. */
    void startPurge()
    {
        participant_->property.remoteParticipantLivelinessCheck = 1;
        participant_->property.remoteParticipantLivelinessCheckPeriod = BTP_DETECTION;
        participant_->statelessDiscoveryReader = 1;
        ASSERT_EQ(PRESParticipant_startRemoteParticipantPurge(participant_, worker_), 1) << logtest::allLogged();
        purge_ = participant_->purgeListener;
    }

    pid_t spawnPeer(int round, uint32_t ownPort, uint32_t peerPort, uint32_t ownUserPort, uint32_t peerUserPort,
                    uint32_t writerOid, const char *oidFile)
    {
        return peerprocess::spawnSelf("BootstrapTwoProcess.peer",
                                      {std::string(BTP_ENV_ROLE) + "=peer",
                                       std::string(BTP_ENV_ROUND) + "=" + std::to_string(round),
                                       std::string(BTP_ENV_OWN_PORT) + "=" + std::to_string(peerPort),
                                       std::string(BTP_ENV_OTHER_PORT) + "=" + std::to_string(ownPort),
                                       std::string(BTP_ENV_OWN_USER_PORT) + "=" + std::to_string(peerUserPort),
                                       std::string(BTP_ENV_OTHER_USER_PORT) + "=" + std::to_string(ownUserPort),
                                       std::string(BTP_ENV_WRITER_OID) + "=" + std::to_string(writerOid),
                                       std::string(BTP_ENV_READER_OID_FILE) + "=" + oidFile});
    }

    /* Asserts the peer's reader, then writes until the peer, having
     * received a sample, asserts its liveliness manually. */
    bool samplesReachThePeer(PRESPsWriter *writer, uint32_t oid, uint32_t peerUserPort)
    {
        if (!assertOtherEndpoint(
                oid, pstwoside::remoteReaderAt(BTP_TOPIC, "Six", peerUserPort, PRES_RELIABILITY_KIND_BEST_EFFORT))) {
            return false;
        }
        if (!testsupport::pollUntil([&] { return pstwoside::publicationMatched(writer, worker_) == 1; })) return false;
        return testsupport::pollUntil([&] {
            PRESReturnCode_t reason = PRES_RETURN_OK;
            (void)PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)BTP_SAMPLE, nullptr,
                                             worker_);
            return otherKnown() && !ltpIsZero(readRemote(otherPrefix_).manualLivelinessTs);
        });
    }

    void TearDown() override
    {
        if (participant_ != nullptr && participant_->purgeListener == purge_) participant_->purgeListener = nullptr;
        RemoteParticipantTwoProcessSide::TearDown();
        PRESRemoteParticipantPurgeListener_delete(purge_);
        purge_ = nullptr;
    }

    PRESRemoteParticipantPurgeListener *purge_ = nullptr;
};

/* The peer: selected by the first side's test through its environment.
 * Round 1 waits to be killed once a sample arrived; round 2 ends. */
TEST_F(BootstrapTwoProcess, peer)
{
    const char *role = getenv(BTP_ENV_ROLE);
    if (role == nullptr || strcmp(role, "peer") != 0) GTEST_SKIP() << "run by the first side's test";
    const uint32_t round = ltpNumber(BTP_ENV_ROUND);
    RptpPeerArguments arguments{};
    ASSERT_TRUE(rptpPeerArguments("BTP", &arguments));
    const uint32_t otherPort = arguments.otherPort;
    const uint32_t otherUserPort = arguments.otherUserPort;
    const uint32_t writerOid = arguments.writerOid;
    lease_ = BTP_LEASE;
    PRESPsReader *reader = startPeerSide(BTP_PEER, arguments, BTP_PERIOD, BTP_TOPIC);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    int code = BTP_EXIT_OK;
    if (!assertOther(BTP_FIRST, otherPort, otherUserPort)) code = BTP_EXIT_NOT_ASSERTED;
    if (code == BTP_EXIT_OK &&
        (!assertOtherEndpoint(writerOid, pstwoside::remoteWriterAt(BTP_TOPIC, "Six", otherUserPort,
                                                                   PRES_RELIABILITY_KIND_BEST_EFFORT)) ||
         !testsupport::pollUntil([&] {
             PRESPsDataReaderCacheStatus cache{};
             return PRESPsReader_getDataReaderCacheStatus(reader, &cache, worker_) == 1 && cache.sampleCount > 0;
         }))) {
        code = BTP_EXIT_NO_SAMPLE;
    }
    /* A manual assertion tells the first side a sample arrived. */
    if (code == BTP_EXIT_OK) PRESInterParticipant_changeManualLivelinessAsserted(channel_, worker_);
    if (code == BTP_EXIT_OK && round == 1) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        code = BTP_EXIT_NOT_KILLED;
    } else if (code == BTP_EXIT_OK) {
        /* Gives the assertion time to travel before the process ends. */
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            PRESInterParticipant_changeManualLivelinessAsserted(channel_, worker_);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    fflush(nullptr);
    _exit(code);
}

TEST_F(BootstrapTwoProcess, AKilledPeerIsPurgedWithItsMatchesAndComesBackUnderTheSamePrefix)
{
    const uint32_t ownPort = facadetest::freeLoopbackPort();
    const uint32_t peerPort = facadetest::freeLoopbackPort();
    const uint32_t ownUserPort = facadetest::freeLoopbackPort();
    const uint32_t peerUserPort = facadetest::freeLoopbackPort();
    const std::set<uint32_t> ports = {ownPort, peerPort, ownUserPort, peerUserPort};
    ASSERT_TRUE(ports.size() == 4 && ports.count(0) == 0);
    lease_ = BTP_LEASE;
    ASSERT_NO_FATAL_FAILURE(startChannelSide(BTP_FIRST, ownPort, BTP_PERIOD));
    ASSERT_NO_FATAL_FAILURE(startUserSide(ownUserPort, BTP_TOPIC));
    ASSERT_NO_FATAL_FAILURE(startPurge());
    PRESPsWriter *writer =
        pstwoside::enabledWriter(service_, side_, PRES_RELIABILITY_KIND_BEST_EFFORT, false, nullptr, worker_);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    char oidFile[] = "/tmp/zeph-btp-oid-XXXXXX";
    const int oidFd = mkstemp(oidFile);
    ASSERT_GE(oidFd, 0);
    close(oidFd);
    struct FileGuard {
        const char *path;
        ~FileGuard() { unlink(path); }
    } fileGuard{oidFile};

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "first run of the peer" : "the peer started again");
        ASSERT_EQ(truncate(oidFile, 0), 0);
        const pid_t peer =
            spawnPeer(round, ownPort, peerPort, ownUserPort, peerUserPort, writer->guid.objectId, oidFile);
        ASSERT_GT(peer, 0);
        LtpPeerGuard guard{peer};
        /* The announcement is handed over once the peer is up (the purge
         * would take a participant that stays silent for its lease). */
        const uint32_t oid = readObjectId(oidFile);
        ASSERT_NE(oid, 0u);
        ASSERT_EQ(assertOther(BTP_PEER, peerPort, peerUserPort), 1) << logtest::allLogged();
        EXPECT_TRUE(channelMatched()) << logtest::allLogged();
        EXPECT_TRUE(otherKeepsRefreshing(3)) << logtest::allLogged();
        EXPECT_TRUE(samplesReachThePeer(writer, oid, peerUserPort)) << logtest::allLogged();
        if (round == 2) {
            EXPECT_EQ(guard.wait(std::chrono::seconds(30)), BTP_EXIT_OK) << "2 not asserted, 5 no sample";
            break;
        }
        /* Killed: silent from now on. Removed after its lease, with every
         * match of its endpoints. */
        EXPECT_EQ(guard.wait(std::chrono::seconds(0)), -1);
        EXPECT_TRUE(testsupport::pollUntil([&] { return !otherKnown(); }, std::chrono::seconds(20)))
            << logtest::allLogged();
        EXPECT_TRUE(testsupport::pollUntil([&] { return channelWriterMatches() == 0; })) << logtest::allLogged();
        EXPECT_TRUE(testsupport::pollUntil([&] { return pstwoside::publicationMatched(writer, worker_) == 0; }))
            << logtest::allLogged();
    }
}

} // namespace
