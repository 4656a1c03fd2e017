/* A remote writer's liveliness across processes: the test process is the
 * reader, a participant with its service whose reader is created and
 * enabled through the service; the peer process (this program again, the
 * writer peer selected) writes through a MANUAL_BY_TOPIC writer with a
 * one-second lease until it is killed. Discovery is left out: each side
 * asserts the other's endpoint through the service. Once the reader sees
 * the writer alive, the peer is killed with SIGKILL: the reader's
 * liveliness check reports the writer NOT_ALIVE after the lease. A new
 * peer with the same writer GUID then makes it alive again. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "PsTwoProcessSide.h"
#include "commend/FacadeTestSupport.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/psService/localEndpoint/PsWriterLiveliness.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

namespace {

/* ROLE, READER_PORT, WRITER_PORT and READER_OID of the writer peer. */
const pstwoside::PeerEnv PSLK_ENV{"ZEPH_PSLK"};
constexpr const char *PSLK_TOPIC = "LivelinessKill";

const MIGRtpsGuid PSLK_WRITER_PARTICIPANT = {0x01C5AA71u, 7, 3, 0x000001C1u};
const MIGRtpsGuid PSLK_READER_PARTICIPANT = {0x01C5E271u, 0x00000071u, 0x00000001u, 0x000001C1u};
/* The object id a fresh process's service gives its first writer (the
 * peer checks it); the reader's is handed to the peer. */
constexpr uint32_t PSLK_WRITER_OID = 0x80000003u;
const unsigned char PSLK_SAMPLE[6] = {0x2A, 'l', 'i', 'v', 'e', 0x7F};

/* Exit codes of the writer peer (it is normally killed). */
constexpr int PSLK_EXIT_SETUP = 3;
constexpr int PSLK_EXIT_UNKILLED = 4;

/* The lease both sides agree on. */
PRESLivelinessQosPolicy pslkLiveliness() { return pstwoside::manualByTopic({1, 0}); }

class PsServiceLivelinessKill : public PsTwoProcessSide {
protected:
    PRESLivelinessChangedStatus liveliness(PRESPsReader *reader)
    {
        PRESLivelinessChangedStatus s{};
        (void)PRESPsReader_getLivelinessChangedStatus(reader, &s, 0, worker_);
        return s;
    }

    pid_t spawnWriter(uint32_t readerPort, uint32_t readerOid)
    {
        const uint32_t writerPort = facadetest::freeLoopbackPort();
        return peerprocess::spawnSelf("PsServiceLivelinessKill.writerPeer",
                                      {PSLK_ENV.assign("ROLE", "writer"), PSLK_ENV.assign("READER_PORT", readerPort),
                                       PSLK_ENV.assign("WRITER_PORT", writerPort),
                                       PSLK_ENV.assign("READER_OID", readerOid)});
    }
};

/* The writer peer: selected by the reader's test through its environment,
 * skipped otherwise. Writes every 20 ms until killed. */
TEST_F(PsServiceLivelinessKill, writerPeer)
{
    const char *role = PSLK_ENV.text("ROLE");
    if (role == nullptr || strcmp(role, "writer") != 0) GTEST_SKIP() << "run by the reader's test";
    const uint32_t readerPort = PSLK_ENV.number("READER_PORT");
    const uint32_t writerPort = PSLK_ENV.number("WRITER_PORT");
    ASSERT_NO_FATAL_FAILURE(startSide(PSLK_WRITER_PARTICIPANT, writerPort, PSLK_TOPIC, [] {}));
    const PRESLivelinessQosPolicy lease = pslkLiveliness();
    PRESPsWriter *writer = enabledWriter(PRES_RELIABILITY_KIND_BEST_EFFORT, false, &lease);
    if (writer == nullptr || writer->guid.objectId != PSLK_WRITER_OID ||
        !addRemoteParticipant(pstwoside::prefixOf(PSLK_READER_PARTICIPANT))) {
        fprintf(stderr, "writer peer: set-up failed\n%s", logtest::allLogged().c_str());
        fflush(nullptr);
        _exit(PSLK_EXIT_SETUP);
    }
    PRESPsRemoteReaderParameter remote =
        pstwoside::remoteReaderAt(PSLK_TOPIC, "Six", readerPort, PRES_RELIABILITY_KIND_BEST_EFFORT);
    remote.endpoint.livelinessQosPolicy = lease;
    const MIGRtpsGuid readerGuid = {PSLK_READER_PARTICIPANT.hostId, PSLK_READER_PARTICIPANT.appId,
                                    PSLK_READER_PARTICIPANT.instanceId, PSLK_ENV.number("READER_OID")};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (PRESPsService_assertRemoteEndpointEx(service_, &reason, &readerGuid, &remote, 0, 0, worker_) != 1) {
        fflush(nullptr);
        _exit(PSLK_EXIT_SETUP);
    }
    (void)testsupport::pollUntil([&] { return publicationMatched(writer) == 1; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        (void)PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)PSLK_SAMPLE, nullptr,
                                         worker_);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fflush(nullptr);
    _exit(PSLK_EXIT_UNKILLED);
}

/* The reader: NOT_ALIVE after the lease once the writer's process is
 * killed, alive again when a writer with the same GUID comes back. */
TEST_F(PsServiceLivelinessKill, aKilledWritersLivelinessIsLostAndComesBackWithTheSameGuid)
{
    const uint32_t readerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(readerPort, 0u);
    ASSERT_NO_FATAL_FAILURE(startSide(PSLK_READER_PARTICIPANT, readerPort, PSLK_TOPIC, [] {}));
    const PRESLivelinessQosPolicy lease = pslkLiveliness();
    PRESPsReader *reader = enabledReader(PRES_RELIABILITY_KIND_BEST_EFFORT, false, &lease);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();

    ASSERT_TRUE(addRemoteParticipant(pstwoside::prefixOf(PSLK_WRITER_PARTICIPANT)));
    const MIGRtpsGuid writerGuid = {PSLK_WRITER_PARTICIPANT.hostId, PSLK_WRITER_PARTICIPANT.appId,
                                    PSLK_WRITER_PARTICIPANT.instanceId, PSLK_WRITER_OID};
    PRESPsRemoteWriterParameter w =
        pstwoside::remoteWriterAt(PSLK_TOPIC, "Six", readerPort + 1, PRES_RELIABILITY_KIND_BEST_EFFORT);
    w.endpoint.livelinessQosPolicy = lease;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &writerGuid, &w, 0, 0, worker_), 1)
        << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return subscriptionMatched(reader) == 1; })) << logtest::allLogged();

    const auto within = std::chrono::seconds(20);
    /* Matched without a sample yet: the check finds no sign of life after
     * the lease and reports the writer lost first. */
    pid_t peer = spawnWriter(readerPort, reader->guid.objectId);
    ASSERT_GT(peer, 0);
    EXPECT_TRUE(testsupport::pollUntil([&] { return liveliness(reader).alive_count == 1; }, within))
        << logtest::allLogged();
    const PRESLivelinessChangedStatus before = liveliness(reader);

    ASSERT_EQ(kill(peer, SIGKILL), 0);
    EXPECT_EQ(peerprocess::waitFor(peer, std::chrono::seconds(10)), -1);
    EXPECT_TRUE(testsupport::pollUntil([&] { return liveliness(reader).alive_count == 0; }, within))
        << logtest::allLogged();
    const PRESLivelinessChangedStatus lost = liveliness(reader);
    EXPECT_EQ(lost.not_alive_count, before.not_alive_count + 1);

    peer = spawnWriter(readerPort, reader->guid.objectId);
    ASSERT_GT(peer, 0);
    EXPECT_TRUE(testsupport::pollUntil([&] { return liveliness(reader).alive_count == 1; }, within))
        << logtest::allLogged();
    EXPECT_EQ(liveliness(reader).not_alive_count, lost.not_alive_count - 1);
    kill(peer, SIGKILL);
    (void)peerprocess::waitFor(peer, std::chrono::seconds(10));
}

} // namespace
