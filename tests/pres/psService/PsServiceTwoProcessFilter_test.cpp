/* A reader's content filter changes across two processes, each side a
 * participant with its service on its own UDPv4 port on loopback
 * (PsTwoProcessSide.h). The test process holds a best-effort writer whose
 * participant knows the filter class "PARITY" (a sample passes "even" or
 * "odd" by its first byte); the peer process (this program again, the
 * reader peer selected) a best-effort reader that filters "even". Each side
 * asserts the other's endpoint by hand; the writer's side asserts the
 * reader with its filter, so the writer evaluates it and sends only what
 * passes.
 *
 * The reader then changes its filter to "odd" (its own service is told),
 * and the writer's side asserts it again with the new expression, as
 * discovery would on the new announcement. The writer compiles the new
 * filter under the same filter index, and from then on the reader's
 * protocol reader receives exactly the samples "odd" passes: the peer
 * counts every sample by parity and phase (the second byte) and fails when
 * one arrives that the filter in force at its writing drops. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "PsServiceTables.h"
#include "PsTwoProcessSide.h"
#include "pres/participant/ContentFilterPolicy.h"
#include "pres/participant/ContentFilterType.h"
#include "pres/psService/events/PsContentFilterChange.h"
#include "pres/psService/records/PsReaderContentFilter.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/records/PsWriter.h"
#include "support/Poll.h"

namespace {

/* ROLE, READER_PORT, WRITER_PORT, WRITER_OID, ORDERS_IN and ORDERS_OUT of
 * the reader peer. */
const pstwoside::PeerEnv PSTF_ENV{"ZEPH_PSTF"};
constexpr const char *PSTF_TOPIC = "TwoProcessFilter";
constexpr const char *PSTF_CLASS = "PARITY";

const MIGRtpsGuid PSTF_WRITER_PARTICIPANT = {0x01C5AA11u, 2, 3, 0x000001C1u};
const MIGRtpsGuid PSTF_READER_PARTICIPANT = {0x01C5E2F6u, 0x00000031u, 0x00000001u, 0x000001C1u};

/* Samples: first byte even or odd, second byte the phase (1 while the
 * reader filters "even", 2 once it filters "odd"). */
const unsigned char PSTF_EVEN_1[6] = {0x2A, 1, 'e', 'v', 'e', 'n'};
const unsigned char PSTF_ODD_1[6] = {0x2B, 1, 'o', 'd', 'd', '!'};
const unsigned char PSTF_EVEN_2[6] = {0x2C, 2, 'e', 'v', 'e', 'n'};
const unsigned char PSTF_ODD_2[6] = {0x2D, 2, 'o', 'd', 'd', '!'};

/* Orders: the writer's test to the peer, and the peer's answers. */
constexpr char PSTF_EVEN_CAME = 'e';  /* matched, and an "even" sample arrived */
constexpr char PSTF_FILTER_ODD = 'F'; /* change your filter to "odd" */
constexpr char PSTF_FILTER_SET = 'f'; /* done */
constexpr char PSTF_AWAIT_ODD = 'O';  /* wait for a phase-2 "odd" sample */
constexpr char PSTF_ODD_CAME = 'o';
constexpr char PSTF_END = 'E';

/* Exit codes of the reader peer. */
constexpr int PSTF_EXIT_OK = 0;
constexpr int PSTF_EXIT_NOT_MATCHED = 10;
constexpr int PSTF_EXIT_NOTHING_ARRIVED = 11;
constexpr int PSTF_EXIT_FILTER_REFUSED = 12;
constexpr int PSTF_EXIT_NO_ODD = 13;
constexpr int PSTF_EXIT_FILTERED_OUT_ARRIVED = 14;
constexpr int PSTF_EXIT_NO_ORDERS = 15;

/* ---- The filter class: "even" / "odd" on the first byte ---- */

const int PSTF_PARITY[2] = {0, 1};
std::atomic<int> g_pstfCompiled{0};
std::atomic<int> g_pstfFinalized{0};

void *pstfCompile(int32_t, void *, const char *expression, const char **, int32_t, const void *, void *, void *,
                  int32_t *error)
{
    *error = 0;
    g_pstfCompiled.fetch_add(1);
    return (void *)&PSTF_PARITY[strcmp(expression, "odd") == 0 ? 1 : 0];
}
int32_t pstfEvaluate(int32_t, void *, void *compiled, const void *sample, const void *)
{
    return *static_cast<const unsigned char *>(sample) % 2 == *static_cast<const int *>(compiled) ? 1 : 0;
}
void pstfFinalize(int32_t, void *, void *) { g_pstfFinalized.fetch_add(1); }

/* ---- What the reader peer's protocol reader handed the service ---- */

struct PstfIntake {
    COMMENDReaderSampleListenerOnNewDataFnc serviceOnNewData = nullptr;
    /* [parity][phase - 1] */
    std::atomic<uint32_t> counts[2][2] = {};
};
PstfIntake g_pstfIntake;

int32_t pstfCountingOnNewData(const COMMENDReaderSampleListener *l, const void *first, void *second, void *third,
                              const MIGGeneratorSample *sample, int32_t reserved, const ORXNtpTime *reception,
                              const void *remoteWriter, VRAKWorker *worker) noexcept
{
    const auto &b = sample->dataBuffer;
    /* After the four-byte encapsulation header. */
    if (b.length >= 10 && (b.pointer[5] == 1 || b.pointer[5] == 2)) {
        g_pstfIntake.counts[b.pointer[4] % 2][b.pointer[5] - 1].fetch_add(1);
    }
    return g_pstfIntake.serviceOnNewData(l, first, second, third, sample, reserved, reception, remoteWriter, worker);
}

uint32_t pstfCount(int parity, int phase) { return g_pstfIntake.counts[parity][phase - 1].load(); }

class PsServiceTwoProcessFilter : public PsReaderPeerWriterSide {
protected:
    /* Writes dropped, then passed, until the peer answers. Loopback keeps
     * the order of one sender's datagrams: a dropped sample the writer
     * sent would reach the peer before the passed one it answers to. */
    bool writeUntilAnswered(const unsigned char *dropped, const unsigned char *passed, char answer)
    {
        return PsReaderPeerWriterSide::writeUntilAnswered([&] { return writeSample(dropped) && writeSample(passed); },
                                                          answer);
    }

    /* The reader as the writer's side knows it, filtering expression. */
    void announceReader(const char *expression, int32_t modify)
    {
        ASSERT_TRUE(pstwoside::announceFilter(&remote_, filterBlock_, PSTF_TOPIC, PSTF_CLASS, expression));
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &readerGuid_, &remote_, modify, 0, worker_),
                  1)
            << logtest::allLogged();
    }

    /* The writer's match with the reader; false when there is none. */
    bool readMatch(PRESPsServiceMatchingRW *out)
    {
        return pstables::readWriterMatch(service_, readerGuid_, writer_->guid.objectId, out, worker_);
    }

    void startWriterAndPeer()
    {
        uint32_t writerPort = 0, readerPort = 0;
        ASSERT_NO_FATAL_FAILURE(freePorts(&writerPort, &readerPort));
        ASSERT_NO_FATAL_FAILURE(startSide(PSTF_WRITER_PARTICIPANT, writerPort, PSTF_TOPIC, [] {}));
        PRESContentFilterType type;
        memset(&type, 0, sizeof(type));
        type.compile = pstfCompile;
        type.evaluate = pstfEvaluate;
        type.finalize = pstfFinalize;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerContentFilterType(participant_, &reason, PSTF_CLASS, &type, 0, worker_), 1);
        writer_ = enabledWriter(PRES_RELIABILITY_KIND_BEST_EFFORT);
        ASSERT_NE(writer_, nullptr) << logtest::allLogged();
        ASSERT_NO_FATAL_FAILURE(
            spawnReaderPeer("PsServiceTwoProcessFilter.readerPeer", PSTF_ENV, "filter", readerPort, writerPort));
        ASSERT_TRUE(addRemoteParticipant(pstwoside::prefixOf(PSTF_READER_PARTICIPANT)));
        remote_ = pstwoside::remoteReaderAt(PSTF_TOPIC, "Six", readerPort, PRES_RELIABILITY_KIND_BEST_EFFORT);
        ASSERT_NO_FATAL_FAILURE(announceReader("even", 0));
        ASSERT_TRUE(testsupport::pollUntil([&] { return publicationMatched(writer_) == 1; })) << logtest::allLogged();
    }

    int endPeer() { return PsReaderPeerWriterSide::endPeer(PSTF_END, std::chrono::seconds(30)); }

    void TearDown() override
    {
        if (participant_ != nullptr && service_ != nullptr) {
            PRESReturnCode_t reason = PRES_RETURN_OK;
            (void)PRESParticipant_unregisterContentFilterType(participant_, &reason, PSTF_CLASS, nullptr, worker_);
        }
        PsReaderPeerWriterSide::TearDown();
    }

    PRESPsRemoteReaderParameter remote_{};
    char filterBlock_[64] = {};
    const MIGRtpsGuid readerGuid_ = {PSTF_READER_PARTICIPANT.hostId, PSTF_READER_PARTICIPANT.appId,
                                     PSTF_READER_PARTICIPANT.instanceId, pstwoside::FIRST_READER_OID};
};

/* ---- The reader peer ---- */

/* The peer reader's own filter becomes "odd": its service stores it and its
 * queue filters with it. */
int pstfFilterOdd(PRESPsService *service, PRESPsReader *reader, VRAKWorker *worker)
{
    PRESPsRemoteReaderParameter holder{};
    char block[64] = {};
    if (!pstwoside::announceFilter(&holder, block, PSTF_TOPIC, PSTF_CLASS, "odd")) return PSTF_EXIT_FILTER_REFUSED;
    PRESContentFilteredTopicPolicy policy{};
    policy.doFilter = 1;
    policy.evaluate = pstfEvaluate;
    policy.finalize = pstfFinalize;
    policy.handle = (void *)&PSTF_PARITY[1];
    PRESContentFilterProperty_computeSignatures(&holder.contentFilterProperty, &policy);
    return PRESPsService_notifyOfContentFilterPolicyChange(service, reader, 1, &policy, &holder.contentFilterProperty,
                                                           worker) == 1
               ? PSTF_EXIT_OK
               : PSTF_EXIT_FILTER_REFUSED;
}

int pstfFollowOrders(PRESPsService *service, PRESPsReader *reader, const pstwoside::Orders &orders, VRAKWorker *worker)
{
    for (;;) {
        const char order = orders.receive(std::chrono::milliseconds(60000));
        int code = PSTF_EXIT_OK;
        switch (order) {
        case PSTF_FILTER_ODD:
            code = pstfFilterOdd(service, reader, worker);
            if (code == PSTF_EXIT_OK && !orders.send(PSTF_FILTER_SET)) code = PSTF_EXIT_NO_ORDERS;
            break;
        case PSTF_AWAIT_ODD:
            if (!testsupport::pollUntil([] { return pstfCount(1, 2) > 0; })) {
                code = PSTF_EXIT_NO_ODD;
            } else if (!orders.send(PSTF_ODD_CAME)) {
                code = PSTF_EXIT_NO_ORDERS;
            }
            break;
        case PSTF_END:
            /* "odd" while "even" was in force, "even" once "odd" was. */
            return pstfCount(1, 1) == 0 && pstfCount(0, 2) == 0 ? PSTF_EXIT_OK : PSTF_EXIT_FILTERED_OUT_ARRIVED;
        default: return PSTF_EXIT_NO_ORDERS;
        }
        if (code != PSTF_EXIT_OK) return code;
    }
}

/* Selected by the writer's test through its environment, skipped
 * otherwise. Exits with one of the codes above. */
TEST_F(PsServiceTwoProcessFilter, readerPeer)
{
    if (PSTF_ENV.text("ROLE") == nullptr) GTEST_SKIP() << "run by the writer's test";
    pstwoside::Orders orders;
    PRESPsReader *reader = nullptr;
    ASSERT_NO_FATAL_FAILURE(startBestEffortReaderPeer(
        PSTF_ENV, PSTF_READER_PARTICIPANT, PSTF_WRITER_PARTICIPANT, PSTF_TOPIC,
        [&] {
            g_pstfIntake.serviceOnNewData = service_->core.protocolListeners.readerSample.onNewData;
            service_->core.protocolListeners.readerSample.onNewData = pstfCountingOnNewData;
        },
        &reader, &orders));
    int code = PSTF_EXIT_OK;
    if (!testsupport::pollUntil([&] { return subscriptionMatched(reader) == 1; })) {
        code = PSTF_EXIT_NOT_MATCHED;
    } else if (!testsupport::pollUntil([] { return pstfCount(0, 1) > 0; })) {
        code = PSTF_EXIT_NOTHING_ARRIVED;
    } else if (!orders.send(PSTF_EVEN_CAME)) {
        code = PSTF_EXIT_NO_ORDERS;
    } else {
        code = pstfFollowOrders(service_, reader, orders, worker_);
    }
    if (code != PSTF_EXIT_OK) {
        fprintf(stderr, "reader peer: code %d even/odd phase 1: %u/%u phase 2: %u/%u\n%s", code, pstfCount(0, 1),
                pstfCount(1, 1), pstfCount(0, 2), pstfCount(1, 2), logtest::allLogged().c_str());
    }
    /* The exit leaves teardown to the system: the writer's test judges by
     * the code alone. */
    fflush(nullptr);
    _exit(code);
}

/* ---- The writer's test ---- */

TEST_F(PsServiceTwoProcessFilter, theWriterFiltersWithTheExpressionTheReaderChangedToInTheOtherProcess)
{
    g_pstfCompiled = 0;
    g_pstfFinalized = 0;
    ASSERT_NO_FATAL_FAILURE(startWriterAndPeer());
    PRESPsServiceMatchingRW match{};
    ASSERT_TRUE(readMatch(&match));
    ASSERT_NE(match.filterIndex, PRES_PS_FILTER_INDEX_NONE) << "the writer evaluates the reader's filter";
    const int32_t index = match.filterIndex;
    EXPECT_EQ(g_pstfCompiled.load(), 1);
    if (!writeUntilAnswered(PSTF_ODD_1, PSTF_EVEN_1, PSTF_EVEN_CAME)) {
        FAIL() << "the peer did not receive: exit code " << endPeer() << "\n" << logtest::allLogged();
    }

    /* The reader changes its filter in its process; its new announcement
     * reaches the writer's side, asserted by hand. */
    ASSERT_TRUE(pipes_.mine.send(PSTF_FILTER_ODD));
    ASSERT_EQ(pipes_.mine.receive(std::chrono::milliseconds(60000)), PSTF_FILTER_SET);
    ASSERT_NO_FATAL_FAILURE(announceReader("odd", 1));
    ASSERT_TRUE(testsupport::pollUntil([] { return g_pstfCompiled.load() == 2 && g_pstfFinalized.load() == 1; }))
        << "the new filter compiled, the old one finalized\n"
        << logtest::allLogged();
    ASSERT_TRUE(readMatch(&match));
    EXPECT_EQ(match._state, PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_EQ(match.filterIndex, index) << "the index stays with the match";
    EXPECT_EQ(publicationMatched(writer_), 1) << "still the same match";

    ASSERT_TRUE(pipes_.mine.send(PSTF_AWAIT_ODD));
    EXPECT_TRUE(writeUntilAnswered(PSTF_EVEN_2, PSTF_ODD_2, PSTF_ODD_CAME)) << logtest::allLogged();
    EXPECT_EQ(endPeer(), PSTF_EXIT_OK) << "10 not matched, 11 nothing arrived, 12 filter change refused, "
                                          "13 no odd sample after the change, 14 a filtered-out sample arrived, "
                                          "16 the peer's reader has another object id";
}

} // namespace
