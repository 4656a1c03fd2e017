/* The configured assertion end to end between two processes. Each side is
 * a participant with its service and an enabled liveliness channel on its
 * own UDPv4 builtin port on loopback. Discovery is left out: the test rig
 * hands each side the other's participant parameters (its GUID and port,
 * from which the side builds the parameters the other announces), and
 * each side asserts the other as discovery would - the bootstrap record,
 * then PRESParticipant_assertConfiguredRemoteParticipant. The liveliness
 * endpoints that assertion gives the channel then match through the
 * service, and automatic liveliness keeps the other side's lease fresh.
 * User endpoints asserted by hand then match (a writer on the first side,
 * a reader on the peer, each on its side's own user port) and samples
 * reach the peer's reader queue. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>

#include "RemoteParticipantTwoProcessSide.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "pres/liveliness/InterParticipantChannel.h"
#include "pres/liveliness/LivelinessTwoProcessSide.h"
#include "pres/psService/PsEndpointStatus.h"
#include "pres/psService/PsKeyedReaderPeer.h"
#include "pres/psService/PsServiceSideSetup.h"
#include "pres/psService/PsWriter.h"
#include "pres/psService/PsWriterStatus.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "transport/common/VendorId.h"

namespace {

constexpr const char *CTP_ENV_ROLE = "ZEPH_CTP_ROLE";
constexpr const char *CTP_ENV_OWN_PORT = "ZEPH_CTP_OWN_PORT";
constexpr const char *CTP_ENV_OTHER_PORT = "ZEPH_CTP_OTHER_PORT";
constexpr const char *CTP_ENV_OWN_USER_PORT = "ZEPH_CTP_OWN_USER_PORT";
constexpr const char *CTP_ENV_OTHER_USER_PORT = "ZEPH_CTP_OTHER_USER_PORT";
constexpr const char *CTP_ENV_WRITER_OID = "ZEPH_CTP_WRITER_OID";
/* Where the peer leaves its reader's object id for the first side. */
constexpr const char *CTP_ENV_READER_OID_FILE = "ZEPH_CTP_READER_OID_FILE";
constexpr const char *CTP_TOPIC = "ConfiguredSix";
const unsigned char CTP_SAMPLE[6] = {0x2A, 'c', 'o', 'n', 'f', 0x7F};

const MIGRtpsGuid CTP_FIRST = {0x01C5AB01u, 2, 3, 0x000001C1u};
const MIGRtpsGuid CTP_PEER = {0x01C5E3F6u, 0x00000042u, 0x00000001u, 0x000001C1u};

const ORXNtpTime CTP_PERIOD = {0, 0x20000000u}; /* 125 ms */
/* Assertions every 125 ms: three seconds leave room for a
 * side starved of the processor on a loaded machine (sanitizer builds run
 * in parallel) without the lease running out between two of them. */
const ORXNtpTime CTP_LEASE = {3, 0};
constexpr int CTP_DISTINCT_REFRESHES = 4;

/* Exit codes of the peer. */
constexpr int CTP_EXIT_OK = 0;
constexpr int CTP_EXIT_NOT_ASSERTED = 2;  /* the configured assertion failed */
constexpr int CTP_EXIT_NOT_REFRESHED = 3; /* the first side's liveliness did not arrive, or went stale */
constexpr int CTP_EXIT_NO_END = 4;        /* the first side never stopped */
constexpr int CTP_EXIT_NO_SAMPLE = 5;     /* the user endpoints did not match, or no sample arrived */

class ConfiguredTwoProcess : public RemoteParticipantTwoProcessSide {
protected:
    /* Asserts the other side as discovery does with its parameters: the
     * bootstrap record, then the configuration. 1 on success. */
    int32_t assertOther(const MIGRtpsGuid &other, uint32_t otherPort, uint32_t otherUserPort)
    {
        otherPrefix_ = {other.hostId, other.appId, other.instanceId};
        otherData_ = rptpAnnounced(otherPort, otherUserPort, otherName_, CTP_LEASE);
        if (!rbeBootstrapRecord(participant_, otherPrefix_, otherData_, worker_)) return 0;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        const int32_t ok = PRESParticipant_assertConfiguredRemoteParticipant(
            participant_, &reason, nullptr, nullptr, &otherData_, nullptr, nullptr, &otherPrefix_, 0, worker_);
        return ok == 1 && reason == PRES_RETURN_OK ? 1 : 0;
    }

    /* The peer: its reader matched with the first side's writer and a
     * sample in its queue. */
    bool readerReceives(PRESPsReader *reader)
    {
        return testsupport::pollUntil([&] {
            PRESPsDataReaderCacheStatus cache{};
            return pstwoside::subscriptionMatched(reader, worker_) == 1 &&
                   PRESPsReader_getDataReaderCacheStatus(reader, &cache, worker_) == 1 && cache.sampleCount > 0;
        });
    }
};

/* The peer: selected by the first side's test through its environment. */
TEST_F(ConfiguredTwoProcess, peer)
{
    const char *role = getenv(CTP_ENV_ROLE);
    if (role == nullptr || strcmp(role, "peer") != 0) GTEST_SKIP() << "run by the first side's test";
    RptpPeerArguments arguments{};
    ASSERT_TRUE(rptpPeerArguments("CTP", &arguments));
    const uint32_t otherPort = arguments.otherPort;
    const uint32_t otherUserPort = arguments.otherUserPort;
    const uint32_t writerOid = arguments.writerOid;
    lease_ = CTP_LEASE;
    PRESPsReader *reader = startPeerSide(CTP_PEER, arguments, CTP_PERIOD, CTP_TOPIC);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    int code = CTP_EXIT_OK;
    if (!assertOther(CTP_FIRST, otherPort, otherUserPort)) code = CTP_EXIT_NOT_ASSERTED;
    if (code == CTP_EXIT_OK && !otherKeepsRefreshing(CTP_DISTINCT_REFRESHES)) code = CTP_EXIT_NOT_REFRESHED;
    /* The first side's writer, asserted by hand once its participant is
     * known: it matches and its samples arrive. */
    if (code == CTP_EXIT_OK &&
        (!assertOtherEndpoint(writerOid, pstwoside::remoteWriterAt(CTP_TOPIC, "Six", otherUserPort,
                                                                   PRES_RELIABILITY_KIND_BEST_EFFORT)) ||
         !readerReceives(reader))) {
        code = CTP_EXIT_NO_SAMPLE;
        PRESPsDataReaderCacheStatus cache{};
        (void)PRESPsReader_getDataReaderCacheStatus(reader, &cache, worker_);
        fprintf(stderr, "peer: reader matched %d, samples %lld\n%s", pstwoside::subscriptionMatched(reader, worker_),
                (long long)cache.sampleCount, logtest::allLogged().c_str());
    }
    /* Manual assertions tell the first side that this one is done. */
    if (code == CTP_EXIT_OK && !assertManuallyUntilTheOtherStops()) code = CTP_EXIT_NO_END;
    fflush(nullptr);
    _exit(code);
}

TEST_F(ConfiguredTwoProcess, eachSideAssertsTheOtherLivelinessKeepsTheLeaseFreshAndUserSamplesFlow)
{
    const uint32_t ownPort = facadetest::freeLoopbackPort();
    const uint32_t peerPort = facadetest::freeLoopbackPort();
    const uint32_t ownUserPort = facadetest::freeLoopbackPort();
    const uint32_t peerUserPort = facadetest::freeLoopbackPort();
    const std::set<uint32_t> ports = {ownPort, peerPort, ownUserPort, peerUserPort};
    ASSERT_TRUE(ports.size() == 4 && ports.count(0) == 0);
    lease_ = CTP_LEASE;
    ASSERT_NO_FATAL_FAILURE(startChannelSide(CTP_FIRST, ownPort, CTP_PERIOD));
    ASSERT_NO_FATAL_FAILURE(startUserSide(ownUserPort, CTP_TOPIC));
    PRESPsWriter *writer =
        pstwoside::enabledWriter(service_, side_, PRES_RELIABILITY_KIND_BEST_EFFORT, false, nullptr, worker_);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_EQ(assertOther(CTP_PEER, peerPort, peerUserPort), 1) << logtest::allLogged();
    char oidFile[] = "/tmp/zeph-ctp-oid-XXXXXX";
    const int oidFd = mkstemp(oidFile);
    ASSERT_GE(oidFd, 0);
    close(oidFd);
    struct FileGuard {
        const char *path;
        ~FileGuard() { unlink(path); }
    } fileGuard{oidFile};
    const pid_t peer = peerprocess::spawnSelf(
        "ConfiguredTwoProcess.peer",
        {std::string(CTP_ENV_ROLE) + "=peer", std::string(CTP_ENV_OWN_PORT) + "=" + std::to_string(peerPort),
         std::string(CTP_ENV_OTHER_PORT) + "=" + std::to_string(ownPort),
         std::string(CTP_ENV_OWN_USER_PORT) + "=" + std::to_string(peerUserPort),
         std::string(CTP_ENV_OTHER_USER_PORT) + "=" + std::to_string(ownUserPort),
         std::string(CTP_ENV_WRITER_OID) + "=" + std::to_string(writer->guid.objectId),
         std::string(CTP_ENV_READER_OID_FILE) + "=" + oidFile});
    ASSERT_GT(peer, 0);
    LtpPeerGuard guard{peer};

    /* The liveliness endpoints the configuration asserted match through
     * the service. */
    EXPECT_TRUE(channelMatched()) << logtest::allLogged();
    EXPECT_TRUE(otherKeepsRefreshing(CTP_DISTINCT_REFRESHES)) << logtest::allLogged();
    /* The peer's reader, asserted by hand, matches; samples are written
     * until the peer, having received one, asserts manually (a datagram
     * sent before the peer listens is lost). */
    const uint32_t readerOid = readObjectId(oidFile);
    EXPECT_NE(readerOid, 0u);
    EXPECT_TRUE(assertOtherEndpoint(
        readerOid, pstwoside::remoteReaderAt(CTP_TOPIC, "Six", peerUserPort, PRES_RELIABILITY_KIND_BEST_EFFORT)))
        << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return pstwoside::publicationMatched(writer, worker_) == 1; }))
        << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        (void)PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)CTP_SAMPLE, nullptr,
                                         worker_);
        return !ltpIsZero(readRemote(otherPrefix_).manualLivelinessTs);
    })) << logtest::allLogged();

    /* This side stops sending: the peer sees its lease run out. */
    stopChannel();
    const int exitCode = guard.wait(std::chrono::seconds(30));
    EXPECT_EQ(exitCode, CTP_EXIT_OK) << "2 not asserted, 3 not refreshed, 4 no end, 5 no sample";
}

} // namespace
