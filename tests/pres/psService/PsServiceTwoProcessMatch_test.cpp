/* Matches that change across two processes, each side a participant with
 * its service on its own UDPv4 port on loopback (PsTwoProcessSide.h). The
 * test process holds a best-effort writer, the peer process (this program
 * again, the reader peer selected) a best-effort reader; each side asserts
 * the other's endpoint by hand, and the two exchange orders over pipes.
 * - The writer is destroyed: once the reader's side removes the remote
 *   writer (as discovery would on the writer's disposal), the reader's
 *   subscription-matched count drops to 0 (its total stays 1).
 * - The reader is announced in another partition: the writer's
 *   publication-matched count drops, and nothing written meanwhile
 *   reaches the reader's protocol reader; announced back, it matches again
 *   and samples flow. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "PsTwoProcessSide.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "support/Poll.h"

namespace {

/* ROLE, READER_PORT, WRITER_PORT, WRITER_OID, ORDERS_IN and ORDERS_OUT of
 * the reader peer. */
const pstwoside::PeerEnv PSTM_ENV{"ZEPH_PSTM"};
constexpr const char *PSTM_TOPIC = "TwoProcessMatch";

const MIGRtpsGuid PSTM_WRITER_PARTICIPANT = {0x01C5AA01u, 2, 3, 0x000001C1u};
const MIGRtpsGuid PSTM_READER_PARTICIPANT = {0x01C5E2F5u, 0x00000031u, 0x00000001u, 0x000001C1u};
const unsigned char PSTM_MATCHED_SAMPLE[6] = {0x2A, 'm', 'a', 't', 'c', 0x7F};
const unsigned char PSTM_UNMATCHED_SAMPLE[6] = {0x2B, 'g', 'o', 'n', 'e', 0x7E};

/* Orders: the writer's test to the peer, and the peer's answers. */
constexpr char PSTM_PEER_RECEIVING = 'M'; /* matched, and a sample arrived */
constexpr char PSTM_WRITER_DESTROYED = 'D';
constexpr char PSTM_UNMATCHED_AFTER_DESTROY = 'd';
constexpr char PSTM_AWAIT_SAMPLES = 'W';
constexpr char PSTM_SAMPLES_CAME = 'w';
constexpr char PSTM_END = 'E';

/* Exit codes of the reader peer. */
constexpr int PSTM_EXIT_OK = 0;
constexpr int PSTM_EXIT_NOT_MATCHED = 10;
constexpr int PSTM_EXIT_NOTHING_ARRIVED = 11;
constexpr int PSTM_EXIT_STILL_MATCHED = 12;
constexpr int PSTM_EXIT_NO_SAMPLES_AGAIN = 13;
constexpr int PSTM_EXIT_UNMATCHED_ARRIVED = 14;
constexpr int PSTM_EXIT_NO_ORDERS = 15;

/* What the reader peer's protocol reader handed the service. */
struct PstmIntake {
    COMMENDReaderSampleListenerOnNewDataFnc serviceOnNewData = nullptr;
    std::atomic<uint32_t> matched{0};
    std::atomic<uint32_t> unmatched{0};
    std::atomic<uint32_t> handed{0};
};
PstmIntake g_pstmIntake;

int32_t pstmCountingOnNewData(const COMMENDReaderSampleListener *l, const void *first, void *second, void *third,
                              const MIGGeneratorSample *sample, int32_t reserved, const ORXNtpTime *reception,
                              const void *remoteWriter, VRAKWorker *worker) noexcept
{
    PstmIntake &in = g_pstmIntake;
    const auto &b = sample->dataBuffer;
    in.handed.fetch_add(1);
    /* After the four-byte encapsulation header. */
    if (b.length >= 10 && memcmp(b.pointer + 4, PSTM_MATCHED_SAMPLE, 6) == 0) in.matched.fetch_add(1);
    if (b.length >= 10 && memcmp(b.pointer + 4, PSTM_UNMATCHED_SAMPLE, 6) == 0) in.unmatched.fetch_add(1);
    return in.serviceOnNewData(l, first, second, third, sample, reserved, reception, remoteWriter, worker);
}

class PsServiceTwoProcessMatch : public PsReaderPeerWriterSide {
protected:
    /* Writes matched samples until the peer answers with the order. */
    bool writeUntilAnswered(char answer)
    {
        return PsReaderPeerWriterSide::writeUntilAnswered([&] { return writeSample(PSTM_MATCHED_SAMPLE); }, answer);
    }

    /* The writer's side up to the reader peer receiving: writer, peer,
     * remote reader asserted and matched, samples arriving. */
    void startWriterAndPeer(const char *role)
    {
        uint32_t writerPort = 0, readerPort = 0;
        ASSERT_NO_FATAL_FAILURE(freePorts(&writerPort, &readerPort));
        ASSERT_NO_FATAL_FAILURE(startSide(PSTM_WRITER_PARTICIPANT, writerPort, PSTM_TOPIC, [] {}));
        writer_ = enabledWriter(PRES_RELIABILITY_KIND_BEST_EFFORT);
        ASSERT_NE(writer_, nullptr) << logtest::allLogged();
        ASSERT_NO_FATAL_FAILURE(
            spawnReaderPeer("PsServiceTwoProcessMatch.readerPeer", PSTM_ENV, role, readerPort, writerPort));
        ASSERT_TRUE(addRemoteParticipant(pstwoside::prefixOf(PSTM_READER_PARTICIPANT)));
        remote_ = pstwoside::remoteReaderAt(PSTM_TOPIC, "Six", readerPort, PRES_RELIABILITY_KIND_BEST_EFFORT);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &readerGuid_, &remote_, 0, 0, worker_), 1)
            << logtest::allLogged();
        ASSERT_TRUE(testsupport::pollUntil([&] { return publicationMatched(writer_) == 1; })) << logtest::allLogged();
        ASSERT_TRUE(writeUntilAnswered(PSTM_PEER_RECEIVING)) << logtest::allLogged();
    }

    /* The reader peer's announcement, in a partition ("" the default);
     * a known reader is re-evaluated by the modify event. */
    void announceReader(const char *partition)
    {
        remote_.endpoint.partition = partition;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &readerGuid_, &remote_, 1, 0, worker_), 1)
            << logtest::allLogged();
    }

    /* Ends the peer and gives its exit code. */
    int endPeer() { return PsReaderPeerWriterSide::endPeer(PSTM_END, std::chrono::seconds(30)); }

    PRESPsRemoteReaderParameter remote_{};
    const MIGRtpsGuid readerGuid_ = {PSTM_READER_PARTICIPANT.hostId, PSTM_READER_PARTICIPANT.appId,
                                     PSTM_READER_PARTICIPANT.instanceId, pstwoside::FIRST_READER_OID};
};

/* ---- The reader peer ---- */

/* Removes the remote writer by hand; its match goes. */
int pstmWriterGone(PRESPsService *service, PRESPsReader *reader, const MIGRtpsGuid &writerGuid, VRAKWorker *worker)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESPsService_removeRemoteEndpoint(service, &reason, &writerGuid, worker)) return PSTM_EXIT_STILL_MATCHED;
    const bool dropped = testsupport::pollUntil([&] {
        PRESSubscriptionMatchStatus m{};
        return PRESPsReader_getSubscriptionMatchStatus(reader, &m, 0, worker) == 1 && m.current_count == 0 &&
               m.total_count == 1;
    });
    return dropped ? PSTM_EXIT_OK : PSTM_EXIT_STILL_MATCHED;
}

/* Runs the orders of the writer's test until the end; the exit code. */
int pstmFollowOrders(PRESPsService *service, PRESPsReader *reader, const MIGRtpsGuid &writerGuid,
                     const pstwoside::Orders &orders, VRAKWorker *worker)
{
    for (;;) {
        const char order = orders.receive(std::chrono::milliseconds(60000));
        int code = PSTM_EXIT_OK;
        switch (order) {
        case PSTM_WRITER_DESTROYED:
            code = pstmWriterGone(service, reader, writerGuid, worker);
            if (code == PSTM_EXIT_OK && !orders.send(PSTM_UNMATCHED_AFTER_DESTROY)) code = PSTM_EXIT_NO_ORDERS;
            break;
        case PSTM_AWAIT_SAMPLES: {
            const uint32_t before = g_pstmIntake.matched.load();
            if (!testsupport::pollUntil([&] { return g_pstmIntake.matched.load() > before; })) {
                code = PSTM_EXIT_NO_SAMPLES_AGAIN;
            } else if (!orders.send(PSTM_SAMPLES_CAME)) {
                code = PSTM_EXIT_NO_ORDERS;
            }
            break;
        }
        case PSTM_END: return g_pstmIntake.unmatched.load() == 0 ? PSTM_EXIT_OK : PSTM_EXIT_UNMATCHED_ARRIVED;
        default: return PSTM_EXIT_NO_ORDERS;
        }
        if (code != PSTM_EXIT_OK) return code;
    }
}

/* Selected by the writer's tests through its environment, skipped
 * otherwise. Exits with one of the codes above. */
TEST_F(PsServiceTwoProcessMatch, readerPeer)
{
    const char *role = PSTM_ENV.text("ROLE");
    if (role == nullptr) GTEST_SKIP() << "run by the writer's tests";
    pstwoside::Orders orders;
    PRESPsReader *reader = nullptr;
    ASSERT_NO_FATAL_FAILURE(startBestEffortReaderPeer(
        PSTM_ENV, PSTM_READER_PARTICIPANT, PSTM_WRITER_PARTICIPANT, PSTM_TOPIC,
        [&] {
            g_pstmIntake.serviceOnNewData = service_->core.protocolListeners.readerSample.onNewData;
            service_->core.protocolListeners.readerSample.onNewData = pstmCountingOnNewData;
        },
        &reader, &orders));
    const MIGRtpsGuid writerGuid = {PSTM_WRITER_PARTICIPANT.hostId, PSTM_WRITER_PARTICIPANT.appId,
                                    PSTM_WRITER_PARTICIPANT.instanceId, PSTM_ENV.number("WRITER_OID")};
    int code = PSTM_EXIT_OK;
    if (!testsupport::pollUntil([&] {
            PRESSubscriptionMatchStatus m{};
            return PRESPsReader_getSubscriptionMatchStatus(reader, &m, 0, worker_) == 1 && m.current_count == 1;
        })) {
        code = PSTM_EXIT_NOT_MATCHED;
    } else if (!testsupport::pollUntil([&] { return g_pstmIntake.matched.load() > 0; })) {
        code = PSTM_EXIT_NOTHING_ARRIVED;
    } else if (!orders.send(PSTM_PEER_RECEIVING)) {
        code = PSTM_EXIT_NO_ORDERS;
    } else {
        code = pstmFollowOrders(service_, reader, writerGuid, orders, worker_);
    }
    if (code != PSTM_EXIT_OK) {
        fprintf(stderr, "reader peer: code %d handed %u matched samples %u unmatched %u\n%s", code,
                g_pstmIntake.handed.load(), g_pstmIntake.matched.load(), g_pstmIntake.unmatched.load(),
                logtest::allLogged().c_str());
    }
    /* The exit leaves teardown to the system: the writer's test judges by
     * the code alone. */
    fflush(nullptr);
    _exit(code);
}

/* ---- The writer's tests ---- */

TEST_F(PsServiceTwoProcessMatch, destroyingTheWriterDropsTheReadersMatchInTheOtherProcess)
{
    ASSERT_NO_FATAL_FAILURE(startWriterAndPeer("destroy"));
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, writer_, worker_), 1)
        << logtest::allLogged();
    writer_ = nullptr;
    ASSERT_TRUE(pipes_.mine.send(PSTM_WRITER_DESTROYED));
    EXPECT_EQ(pipes_.mine.receive(std::chrono::milliseconds(60000)), PSTM_UNMATCHED_AFTER_DESTROY);
    EXPECT_EQ(endPeer(), PSTM_EXIT_OK) << "10 not matched, 11 nothing arrived, 12 still matched";
}

TEST_F(PsServiceTwoProcessMatch, aReaderInAnotherPartitionUnmatchesAndMatchesAgainAcrossProcesses)
{
    ASSERT_NO_FATAL_FAILURE(startWriterAndPeer("partition"));
    ASSERT_NO_FATAL_FAILURE(announceReader("elsewhere"));
    ASSERT_TRUE(testsupport::pollUntil([&] { return publicationMatched(writer_) == 0; })) << logtest::allLogged();
    PRESPublicationMatchStatus status{};
    ASSERT_EQ(PRESPsWriter_getPublicationMatchStatus(writer_, &status, 0, worker_), 1);
    EXPECT_EQ(status.total_count, 1);
    /* Sent to nobody: the peer never sees them, even once the match is
     * back and later samples reach it. */
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(writeSample(PSTM_UNMATCHED_SAMPLE));

    ASSERT_NO_FATAL_FAILURE(announceReader(""));
    ASSERT_TRUE(testsupport::pollUntil([&] { return publicationMatched(writer_) == 1; })) << logtest::allLogged();
    ASSERT_TRUE(pipes_.mine.send(PSTM_AWAIT_SAMPLES));
    EXPECT_TRUE(writeUntilAnswered(PSTM_SAMPLES_CAME)) << logtest::allLogged();
    EXPECT_EQ(endPeer(), PSTM_EXIT_OK) << "13 no samples after the match came back, 14 an unmatched sample arrived";
}

} // namespace
