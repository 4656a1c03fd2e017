/* A peer killed in the middle of an exchange leaves nothing behind in the
 * service once its endpoints are removed. Two processes, each a
 * participant with its service on its own UDPv4 port on loopback
 * (PsTwoProcessSide.h), each with a reliable writer and a reliable reader
 * of one topic created and enabled through the service; each side asserts
 * the other's endpoints by hand (no discovery), so samples flow both ways,
 * acknowledged. The peer process is then killed (SIGKILL) while both sides
 * write, and this side writes on to the dead reader. When the participant
 * removes the peer's endpoints (as it does once the peer's lease ran out),
 * both matched statuses are down, and every table of the service holds
 * as many records, and every pool lends as many buffers, as before the
 * peer's endpoints were asserted. */
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "PsServiceHoldings.h"
#include "PsTwoProcessSide.h"
#include "commend/FacadeTestSupport.h"
#include "pres/participant/ParticipantService.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

namespace {

/* ROLE, OWN_PORT, PEER_PORT, ORDERS_IN and ORDERS_OUT of the peer. */
const pstwoside::PeerEnv PSTK_ENV{"ZEPH_PSTK"};
constexpr const char *PSTK_TOPIC = "TwoProcessKill";

const MIGRtpsGuid PSTK_SIDE_PARTICIPANT = {0x01C5AA41u, 0x00000041u, 0x00000001u, 0x000001C1u};
const MIGRtpsGuid PSTK_PEER_PARTICIPANT = {0x01C5E241u, 0x00000042u, 0x00000001u, 0x000001C1u};
/* The first byte of each side's samples: whose they are. */
constexpr unsigned char PSTK_FROM_SIDE = 0x51;
constexpr unsigned char PSTK_FROM_PEER = 0x52;

/* The peer's orders to the test process. */
constexpr char PSTK_MATCHED = 'M'; /* both endpoints matched */
constexpr char PSTK_TOOK = 'T';    /* a sample of the side was taken */

/* Exit codes of the peer (it is killed before it exits in a good run). */
constexpr int PSTK_EXIT_SETUP = 3;
constexpr int PSTK_EXIT_NOT_MATCHED = 4;
constexpr int PSTK_EXIT_FAILED = 5;
constexpr int PSTK_EXIT_NOT_KILLED = 6;

class PsServiceTwoProcessKill : public PsTwoProcessSide {
protected:
    /* The side of own on port: a reliable writer, then a reliable reader
     * (both sides make them in this order, so both have the same object
     * ids), and the other side's endpoints asserted at peerPort. */
    void startEndpoints(const MIGRtpsGuid &own, const MIGRtpsGuid &other, uint32_t ownPort, uint32_t peerPort)
    {
        ASSERT_NO_FATAL_FAILURE(startSide(own, ownPort, PSTK_TOPIC, [] {}));
        takeSamplesAsSixBytes(false);
        writer_ = enabledWriter(PRES_RELIABILITY_KIND_RELIABLE);
        ASSERT_NE(writer_, nullptr) << logtest::allLogged();
        reader_ = enabledReader(PRES_RELIABILITY_KIND_RELIABLE);
        ASSERT_NE(reader_, nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESParticipant_setService(participant_, &service_->core.functionTable, worker_), 1);
        ASSERT_TRUE(addRemoteParticipant(pstwoside::prefixOf(other)));
        before_ = psholdings::of(service_, database_, worker_);
        const PRESPsRemoteReaderParameter r =
            pstwoside::remoteReaderAt(PSTK_TOPIC, "Six", peerPort, PRES_RELIABILITY_KIND_RELIABLE);
        const PRESPsRemoteWriterParameter w =
            pstwoside::remoteWriterAt(PSTK_TOPIC, "Six", peerPort, PRES_RELIABILITY_KIND_RELIABLE);
        ASSERT_TRUE(assertPeerEndpoint(other, reader_->guid.objectId, r)) << logtest::allLogged();
        ASSERT_TRUE(assertPeerEndpoint(other, writer_->guid.objectId, w)) << logtest::allLogged();
    }

    bool write(unsigned char from, uint32_t k)
    {
        const unsigned char sample[6] = {
            from, (unsigned char)(k >> 24), (unsigned char)(k >> 16), (unsigned char)(k >> 8), (unsigned char)k, 0x5A};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsWriter_writeInternal(writer_, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr,
                                          worker_) == 1;
    }

    /* Takes what the reader holds; the samples from the other side in
     * *took. False when a take failed. */
    bool takeFrom(unsigned char from, uint32_t *took)
    {
        return pstwoside::takeAll(reader_, worker_, [&](const PRESSampleInfo &, void *data) {
            *took += static_cast<const psreaderpeer::ReaderSample *>(data)->bytes[0] == from ? 1u : 0u;
        });
    }

    bool bothMatchedAre(int32_t current)
    {
        return testsupport::pollUntil([&] {
            PRESPublicationMatchStatus published{};
            PRESSubscriptionMatchStatus subscribed{};
            return PRESPsWriter_getPublicationMatchStatus(writer_, &published, 0, worker_) == 1 &&
                   PRESPsReader_getSubscriptionMatchStatus(reader_, &subscribed, 0, worker_) == 1 &&
                   published.current_count == current && subscribed.current_count == current &&
                   published.total_count == 1 && subscribed.total_count == 1;
        });
    }

    void TearDown() override
    {
        if (peer_ > 0) {
            kill(peer_, SIGKILL);
            (void)peerprocess::waitFor(peer_, std::chrono::seconds(30));
        }
        PsTwoProcessSide::TearDown();
    }

    PRESPsWriter *writer_ = nullptr;
    PRESPsReader *reader_ = nullptr;
    psholdings::Holdings before_;
    pid_t peer_ = -1;
};

/* The peer: selected by the test through its environment, skipped
 * otherwise. Writes and takes until it is killed. */
TEST_F(PsServiceTwoProcessKill, peer)
{
    const char *role = PSTK_ENV.text("ROLE");
    if (role == nullptr || strcmp(role, "peer") != 0) GTEST_SKIP() << "run by the kill test";
    pstwoside::Orders orders;
    orders.in = (int)PSTK_ENV.number("ORDERS_IN");
    orders.out = (int)PSTK_ENV.number("ORDERS_OUT");
    startEndpoints(PSTK_PEER_PARTICIPANT, PSTK_SIDE_PARTICIPANT, PSTK_ENV.number("OWN_PORT"),
                   PSTK_ENV.number("PEER_PORT"));
    if (HasFatalFailure()) _exit(PSTK_EXIT_SETUP);
    if (!bothMatchedAre(1)) _exit(PSTK_EXIT_NOT_MATCHED);
    (void)orders.send(PSTK_MATCHED);
    uint32_t took = 0;
    bool told = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (uint32_t k = 1; std::chrono::steady_clock::now() < deadline; ++k) {
        if (!write(PSTK_FROM_PEER, k) || !takeFrom(PSTK_FROM_SIDE, &took)) _exit(PSTK_EXIT_FAILED);
        if (took > 0 && !told) told = orders.send(PSTK_TOOK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    _exit(PSTK_EXIT_NOT_KILLED);
}

TEST_F(PsServiceTwoProcessKill, aKilledPeersRemovedEndpointsLeaveNoRecordAndNoPoolBufferBehind)
{
    if (PSTK_ENV.text("ROLE") != nullptr) GTEST_SKIP() << "not inside a peer";
    /* An order to a peer that already exited must fail, not end the test. */
    signal(SIGPIPE, SIG_IGN);
    const auto [ownPort, peerPort] = facadetest::freeLoopbackPortPair();
    ASSERT_NE(ownPort, 0u);
    ASSERT_NO_FATAL_FAILURE(startEndpoints(PSTK_SIDE_PARTICIPANT, PSTK_PEER_PARTICIPANT, ownPort, peerPort));
    pstwoside::OrderPipes pipes;
    ASSERT_TRUE(pipes.open());
    peer_ = peerprocess::spawnSelf(
        "PsServiceTwoProcessKill.peer",
        {PSTK_ENV.assign("ROLE", "peer"), PSTK_ENV.assign("OWN_PORT", peerPort), PSTK_ENV.assign("PEER_PORT", ownPort),
         PSTK_ENV.assign("ORDERS_IN", (uint32_t)pipes.peerIn), PSTK_ENV.assign("ORDERS_OUT", (uint32_t)pipes.peerOut)});
    pipes.closePeerEnds();
    ASSERT_GT(peer_, 0);
    ASSERT_EQ(pipes.mine.receive(std::chrono::seconds(60)), PSTK_MATCHED) << "the peer never matched";
    ASSERT_TRUE(bothMatchedAre(1)) << logtest::allLogged();

    /* Samples both ways: until the peer took one of ours and we took some
     * of its. */
    uint32_t took = 0;
    bool peerTook = false;
    uint32_t k = 1;
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            EXPECT_TRUE(write(PSTK_FROM_SIDE, k++));
            EXPECT_TRUE(takeFrom(PSTK_FROM_PEER, &took));
            peerTook = peerTook || pipes.mine.receive(std::chrono::milliseconds(0)) == PSTK_TOOK;
            return peerTook && took > 0;
        },
        testsupport::POLL_LIMIT, std::chrono::milliseconds(1)))
        << "took " << took << (peerTook ? ", the peer took" : ", the peer took nothing");
    ASSERT_FALSE(psholdings::of(service_, database_, worker_) == before_) << "the peer's records are counted";

    /* Killed in the middle; this side writes on to the dead reader. */
    ASSERT_EQ(kill(peer_, SIGKILL), 0);
    EXPECT_EQ(peerprocess::waitFor(peer_, std::chrono::seconds(30)), -1) << "the peer exited before it was killed";
    peer_ = -1;
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(write(PSTK_FROM_SIDE, k++));
    EXPECT_TRUE(takeFrom(PSTK_FROM_PEER, &took));

    const MIGRtpsGuidPrefix peerPrefix = pstwoside::prefixOf(PSTK_PEER_PARTICIPANT);
    ASSERT_EQ(PRESParticipant_removeRemoteEndpointsOfRemoteParticipant(participant_, &peerPrefix, 0, worker_), 1)
        << logtest::allLogged();
    EXPECT_TRUE(bothMatchedAre(0)) << logtest::allLogged();
    psholdings::Holdings after;
    EXPECT_TRUE(testsupport::pollUntil([&] {
        after = psholdings::of(service_, database_, worker_);
        return after == before_;
    }));
    for (size_t i = 0; i < before_.records.size(); ++i) {
        EXPECT_EQ(after.records[i], before_.records[i]) << "table " << i;
    }
    for (size_t i = 0; i < before_.buffers.size(); ++i) {
        EXPECT_EQ(after.buffers[i], before_.buffers[i]) << "pool " << i;
    }
    EXPECT_TRUE(write(PSTK_FROM_SIDE, k++)) << "the writer writes on without the peer";
}

} // namespace
