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
#include <vector>

#include "RemoteParticipantTwoProcessSide.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "disc/remoteParticipant/IgnoredRemoteParticipants.h"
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
#include "transport/udp/Udp.h"
#include "vrak/fastBuffer/FastBufferPool.h"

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

/* The four loopback ports of a run, seen from one side: its own builtin
 * and user ports and the other side's. */
struct CtpPorts {
    uint32_t own;
    uint32_t other;
    uint32_t ownUser;
    uint32_t otherUser;
};

bool ctpFreePorts(CtpPorts *p)
{
    *p = {facadetest::freeLoopbackPort(), facadetest::freeLoopbackPort(), facadetest::freeLoopbackPort(),
          facadetest::freeLoopbackPort()};
    const std::set<uint32_t> distinct = {p->own, p->other, p->ownUser, p->otherUser};
    return distinct.size() == 4 && distinct.count(0) == 0;
}

/* The ports the first side handed the peer (all non-zero). */
bool ctpPortsFromEnvironment(CtpPorts *p)
{
    *p = {ltpNumber(CTP_ENV_OWN_PORT), ltpNumber(CTP_ENV_OTHER_PORT), ltpNumber(CTP_ENV_OWN_USER_PORT),
          ltpNumber(CTP_ENV_OTHER_USER_PORT)};
    return p->own != 0 && p->other != 0 && p->ownUser != 0 && p->otherUser != 0;
}

/* The peer's environment: its role and the ports, seen from its side,
 * then extra. */
std::vector<std::string> ctpPeerEnvironment(const char *role, const CtpPorts &p, std::vector<std::string> extra)
{
    std::vector<std::string> env = {std::string(CTP_ENV_ROLE) + "=" + role,
                                    std::string(CTP_ENV_OWN_PORT) + "=" + std::to_string(p.other),
                                    std::string(CTP_ENV_OTHER_PORT) + "=" + std::to_string(p.own),
                                    std::string(CTP_ENV_OWN_USER_PORT) + "=" + std::to_string(p.otherUser),
                                    std::string(CTP_ENV_OTHER_USER_PORT) + "=" + std::to_string(p.ownUser)};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

/* A temporary file the peer writes its object ids to, removed at the end
 * of the test. */
struct CtpTempFile {
    char path[32] = "/tmp/zeph-ctp-oid-XXXXXX";
    bool made = false;
    CtpTempFile()
    {
        const int fd = mkstemp(path);
        made = fd >= 0;
        if (made) close(fd);
    }
    ~CtpTempFile()
    {
        if (made) unlink(path);
    }
    CtpTempFile(const CtpTempFile &) = delete;
    CtpTempFile &operator=(const CtpTempFile &) = delete;
    /* Polls until the file holds count numbers, the first not zero. */
    bool read(uint32_t *numbers, int count) const
    {
        return testsupport::pollUntil([&] {
            FILE *in = fopen(path, "r");
            if (in == nullptr) return false;
            int got = 0;
            while (got < count && fscanf(in, "%u", &numbers[got]) == 1) ++got;
            fclose(in);
            return got == count && numbers[0] != 0;
        });
    }
};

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

    /* One side of a run: its participant with the channel on its builtin
     * port, and the user side on its user port. */
    void startSide(const MIGRtpsGuid &own, const CtpPorts &ports)
    {
        lease_ = CTP_LEASE;
        ASSERT_NO_FATAL_FAILURE(startChannelSide(own, ports.own, CTP_PERIOD));
        ASSERT_NO_FATAL_FAILURE(startUserSide(ports.ownUser, CTP_TOPIC));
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
    CtpPorts ports;
    const uint32_t writerOid = ltpNumber(CTP_ENV_WRITER_OID);
    ASSERT_TRUE(ctpPortsFromEnvironment(&ports) && writerOid != 0);
    ASSERT_NO_FATAL_FAILURE(startSide(CTP_PEER, ports));
    psreaderpeer::takeAsSixBytes(side_.plugin);
    PRESPsReader *reader =
        pstwoside::enabledReader(service_, side_, PRES_RELIABILITY_KIND_BEST_EFFORT, false, nullptr, worker_);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(writeObjectId(getenv(CTP_ENV_READER_OID_FILE), reader->guid.objectId));
    int code = CTP_EXIT_OK;
    if (!assertOther(CTP_FIRST, ports.other, ports.otherUser)) code = CTP_EXIT_NOT_ASSERTED;
    if (code == CTP_EXIT_OK && !otherKeepsRefreshing(CTP_DISTINCT_REFRESHES)) code = CTP_EXIT_NOT_REFRESHED;
    /* The first side's writer, asserted by hand once its participant is
     * known: it matches and its samples arrive. */
    if (code == CTP_EXIT_OK &&
        (!assertOtherEndpoint(writerOid, pstwoside::remoteWriterAt(CTP_TOPIC, "Six", ports.otherUser,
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
    CtpPorts ports;
    ASSERT_TRUE(ctpFreePorts(&ports));
    ASSERT_NO_FATAL_FAILURE(startSide(CTP_FIRST, ports));
    PRESPsWriter *writer =
        pstwoside::enabledWriter(service_, side_, PRES_RELIABILITY_KIND_BEST_EFFORT, false, nullptr, worker_);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_EQ(assertOther(CTP_PEER, ports.other, ports.otherUser), 1) << logtest::allLogged();
    const CtpTempFile oidFile;
    ASSERT_TRUE(oidFile.made);
    const pid_t peer = peerprocess::spawnSelf(
        "ConfiguredTwoProcess.peer",
        ctpPeerEnvironment("peer", ports,
                           {std::string(CTP_ENV_WRITER_OID) + "=" + std::to_string(writer->guid.objectId),
                            std::string(CTP_ENV_READER_OID_FILE) + "=" + oidFile.path}));
    ASSERT_GT(peer, 0);
    LtpPeerGuard guard{peer};

    /* The liveliness endpoints the configuration asserted match through
     * the service. */
    EXPECT_TRUE(channelMatched()) << logtest::allLogged();
    EXPECT_TRUE(otherKeepsRefreshing(CTP_DISTINCT_REFRESHES)) << logtest::allLogged();
    /* The peer's reader, asserted by hand, matches; samples are written
     * until the peer, having received one, asserts manually (a datagram
     * sent before the peer listens is lost). */
    uint32_t readerOid = 0;
    EXPECT_TRUE(oidFile.read(&readerOid, 1));
    EXPECT_TRUE(assertOtherEndpoint(
        readerOid, pstwoside::remoteReaderAt(CTP_TOPIC, "Six", ports.otherUser, PRES_RELIABILITY_KIND_BEST_EFFORT)))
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

/* ---- ignoring the other side ---- */

/* Exit codes of the ignored peer beyond the ones above. */
constexpr int CTP_EXIT_STILL_REFRESHED = 6; /* the first side's liveliness kept arriving after the ignore */
constexpr const char *CTP_ENV_READER_OID = "ZEPH_CTP_READER_OID";
/* Where the ignored peer leaves its reader's and writer's object ids. */
constexpr const char *CTP_ENV_OIDS_FILE = "ZEPH_CTP_OIDS_FILE";

/* Buffers of the participant's remote participant pools in use. */
int32_t ctpRemotePoolBuffersInUse(PRESParticipant *participant)
{
    VRAKFastBufferPool *const pools[] = {
        participant->remoteParticipantUserDataPool, participant->remoteParticipantPropertyListPool,
        participant->remoteParticipantNamePool, participant->remoteParticipantTransportInfoPool};
    int32_t inUse = 0;
    for (VRAKFastBufferPool *pool : pools) {
        if (pool == nullptr) continue;
        VRAKFastBufferPoolInfo info{};
        VRAKFastBufferPool_getInfo(pool, &info);
        inUse += info.buffersInUse;
    }
    return inUse;
}

int64_t ctpReaderSamples(PRESPsReader *reader, VRAKWorker *worker)
{
    PRESPsDataReaderCacheStatus cache{};
    return PRESPsReader_getDataReaderCacheStatus(reader, &cache, worker) == 1 ? (int64_t)cache.sampleCount : -1;
}

/* The ignored peer: a reader and a writer on the user topic, matched with
 * the first side's; it writes until the first side's lease runs out here,
 * which happens once the first side ignored it (no liveliness message is
 * sent to an ignored participant). */
TEST_F(ConfiguredTwoProcess, ignoredPeer)
{
    const char *role = getenv(CTP_ENV_ROLE);
    if (role == nullptr || strcmp(role, "ignored") != 0) GTEST_SKIP() << "run by the first side's test";
    CtpPorts ports;
    const uint32_t writerOid = ltpNumber(CTP_ENV_WRITER_OID);
    const uint32_t readerOid = ltpNumber(CTP_ENV_READER_OID);
    ASSERT_TRUE(ctpPortsFromEnvironment(&ports) && writerOid != 0 && readerOid != 0);
    ASSERT_NO_FATAL_FAILURE(startSide(CTP_PEER, ports));
    psreaderpeer::takeAsSixBytes(side_.plugin);
    PRESPsReader *reader =
        pstwoside::enabledReader(service_, side_, PRES_RELIABILITY_KIND_BEST_EFFORT, false, nullptr, worker_);
    PRESPsWriter *writer =
        pstwoside::enabledWriter(service_, side_, PRES_RELIABILITY_KIND_BEST_EFFORT, false, nullptr, worker_);
    ASSERT_TRUE(reader != nullptr && writer != nullptr) << logtest::allLogged();
    const char *oidsFile = getenv(CTP_ENV_OIDS_FILE);
    ASSERT_NE(oidsFile, nullptr);
    FILE *out = fopen(oidsFile, "w");
    ASSERT_NE(out, nullptr);
    fprintf(out, "%u %u\n", reader->guid.objectId, writer->guid.objectId);
    fclose(out);
    int code = CTP_EXIT_OK;
    if (!assertOther(CTP_FIRST, ports.other, ports.otherUser)) code = CTP_EXIT_NOT_ASSERTED;
    if (code == CTP_EXIT_OK && !otherKeepsRefreshing(CTP_DISTINCT_REFRESHES)) code = CTP_EXIT_NOT_REFRESHED;
    if (code == CTP_EXIT_OK &&
        (!assertOtherEndpoint(writerOid, pstwoside::remoteWriterAt(CTP_TOPIC, "Six", ports.otherUser,
                                                                   PRES_RELIABILITY_KIND_BEST_EFFORT)) ||
         !assertOtherEndpoint(readerOid, pstwoside::remoteReaderAt(CTP_TOPIC, "Six", ports.otherUser,
                                                                   PRES_RELIABILITY_KIND_BEST_EFFORT)) ||
         !readerReceives(reader))) {
        code = CTP_EXIT_NO_SAMPLE;
    }
    /* One manual assertion tells the first side that its samples arrive;
     * then this side writes until the first side, done counting, removes
     * the file, and sees the first side's lease run out. */
    if (code == CTP_EXIT_OK) {
        PRESInterParticipant_changeManualLivelinessAsserted(channel_, worker_);
        bool done = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            PRESReturnCode_t reason = PRES_RETURN_OK;
            (void)PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)CTP_SAMPLE, nullptr,
                                             worker_);
            done = testsupport::pollUntil([&] { return access(oidsFile, F_OK) != 0; }, std::chrono::milliseconds(20));
        }
        const bool ranOut = done && testsupport::pollUntil([&] {
                                ORXNtpTime stamp{};
                                return !otherFresh(&stamp);
                            });
        if (!ranOut) code = CTP_EXIT_STILL_REFRESHED;
    }
    fflush(nullptr);
    _exit(code);
}

TEST_F(ConfiguredTwoProcess, ignoringThePeerStopsSamplesBothWaysAndLeavesNothingOfIt)
{
    CtpPorts ports;
    ASSERT_TRUE(ctpFreePorts(&ports));
    ASSERT_NO_FATAL_FAILURE(startSide(CTP_FIRST, ports));
    psreaderpeer::takeAsSixBytes(side_.plugin);
    PRESPsWriter *writer =
        pstwoside::enabledWriter(service_, side_, PRES_RELIABILITY_KIND_BEST_EFFORT, false, nullptr, worker_);
    PRESPsReader *reader =
        pstwoside::enabledReader(service_, side_, PRES_RELIABILITY_KIND_BEST_EFFORT, false, nullptr, worker_);
    ASSERT_TRUE(writer != nullptr && reader != nullptr) << logtest::allLogged();
    const int32_t poolsBefore = ctpRemotePoolBuffersInUse(participant_);
    ASSERT_EQ(assertOther(CTP_PEER, ports.other, ports.otherUser), 1) << logtest::allLogged();
    const CtpTempFile oidsFile;
    ASSERT_TRUE(oidsFile.made);
    const pid_t peer = peerprocess::spawnSelf(
        "ConfiguredTwoProcess.ignoredPeer",
        ctpPeerEnvironment("ignored", ports,
                           {std::string(CTP_ENV_WRITER_OID) + "=" + std::to_string(writer->guid.objectId),
                            std::string(CTP_ENV_READER_OID) + "=" + std::to_string(reader->guid.objectId),
                            std::string(CTP_ENV_OIDS_FILE) + "=" + oidsFile.path}));
    ASSERT_GT(peer, 0);
    LtpPeerGuard guard{peer};

    /* Matched both ways; samples flow both ways. */
    EXPECT_TRUE(channelMatched()) << logtest::allLogged();
    uint32_t peerOids[2] = {0, 0};
    EXPECT_TRUE(oidsFile.read(peerOids, 2));
    const uint32_t peerReaderOid = peerOids[0];
    const uint32_t peerWriterOid = peerOids[1];
    EXPECT_TRUE(assertOtherEndpoint(peerReaderOid, pstwoside::remoteReaderAt(CTP_TOPIC, "Six", ports.otherUser,
                                                                             PRES_RELIABILITY_KIND_BEST_EFFORT)));
    EXPECT_TRUE(assertOtherEndpoint(peerWriterOid, pstwoside::remoteWriterAt(CTP_TOPIC, "Six", ports.otherUser,
                                                                             PRES_RELIABILITY_KIND_BEST_EFFORT)));
    EXPECT_TRUE(testsupport::pollUntil([&] {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        (void)PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)CTP_SAMPLE, nullptr,
                                         worker_);
        return !ltpIsZero(readRemote(otherPrefix_).manualLivelinessTs) && ctpReaderSamples(reader, worker_) > 0;
    })) << "our samples reach the peer and its reach us"
        << logtest::allLogged();

    /* Ignored: every match goes, and so does the record with its pool
     * buffers. */
    ASSERT_EQ(PRESParticipant_ignoreRemoteParticipant(participant_, &otherPrefix_, worker_), 1) << logtest::allLogged();
    /* Counted on the sockets (the transport's counters split user and
     * builtin traffic by port parity, so both are added): the peer's
     * datagrams keep arriving but reach no reader; nothing of ours goes
     * out, neither user data nor liveliness. */
    auto sent = [](const ZEPH_Transport_UDP_Statistics &t) { return t.user_packets_sent + t.builtin.packets_sent; };
    auto received = [](const ZEPH_Transport_UDP_Statistics &t) {
        return t.user_packets_received + t.builtin.packets_received;
    };
    /* Ten of the peer's datagrams go by first: a liveliness message the
     * event thread was sending while the ignore ran is out by then. */
    auto peerSendsTen = [&](ZEPH_Transport_UDP_Statistics *at) {
        ZEPH_Transport_UDP_Statistics start{};
        ZEPH_Transport_UDP_get_statistics(udp_, &start);
        return testsupport::pollUntil([&] {
            PRESReturnCode_t r = PRES_RETURN_OK;
            (void)PRESPsWriter_writeInternal(writer, nullptr, &r, nullptr, nullptr, (void *)CTP_SAMPLE, nullptr,
                                             worker_);
            ZEPH_Transport_UDP_get_statistics(udp_, at);
            return received(*at) >= received(start) + 10;
        });
    };
    ZEPH_Transport_UDP_Statistics before{};
    ZEPH_Transport_UDP_Statistics after{};
    EXPECT_TRUE(peerSendsTen(&before)) << "the peer kept writing";
    const int64_t samplesBefore = ctpReaderSamples(reader, worker_);
    EXPECT_TRUE(peerSendsTen(&after)) << "the peer kept writing";
    EXPECT_EQ(sent(after), sent(before)) << "nothing of ours went out";
    EXPECT_EQ(ctpReaderSamples(reader, worker_), samplesBefore) << "nothing of the peer's was taken";

    EXPECT_TRUE(testsupport::pollUntil([&] { return pstwoside::publicationMatched(writer, worker_) == 0; }));
    EXPECT_EQ(pstwoside::subscriptionMatched(reader, worker_), 0);
    PRESPublicationMatchStatus livelinessMatched{};
    ASSERT_EQ(PRESPsWriter_getPublicationMatchStatus(channel_->writer->writer, &livelinessMatched, 0, worker_), 1);
    EXPECT_EQ(livelinessMatched.current_count, 0);
    int32_t ignored = 0;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESParticipant_assertConfiguredRemoteParticipant(participant_, &reason, nullptr, nullptr, &otherData_,
                                                                nullptr, nullptr, &otherPrefix_, 0, worker_),
              0);
    EXPECT_EQ(reason, PRES_RETURN_IGNORED) << "its configuration is refused";
    EXPECT_EQ(PRESParticipant_isRemoteParticipantIgnored(participant_, &ignored, &reason, &otherPrefix_, &otherData_,
                                                         worker_),
              1);
    EXPECT_EQ(ignored, 1);
    EXPECT_FALSE(rbeRecordExists(participant_->remoteParticipantCursor, otherPrefix_, worker_)) << "no record left";
    EXPECT_TRUE(testsupport::pollUntil([&] {
        cleanup();
        return ctpRemotePoolBuffersInUse(participant_) == poolsBefore;
    })) << ctpRemotePoolBuffersInUse(participant_)
        << " buffers, " << poolsBefore << " before";

    /* Done counting: the peer stops writing and sees this side's lease
     * run out (no liveliness goes to an ignored participant). */
    unlink(oidsFile.path);
    const int exitCode = guard.wait(std::chrono::seconds(30));
    EXPECT_EQ(exitCode, CTP_EXIT_OK) << "2 not asserted, 3 not refreshed, 5 no sample, 6 still refreshed";
    stopChannel();
}

} // namespace
