/* Topic queries across two processes, each side a participant with its
 * service on its own UDPv4 port on loopback (PsTwoProcessSide.h). The test
 * process holds a best-effort transient-local writer that dispatches topic
 * queries, two answers per publication pass, and has written its first
 * samples before the reader exists. The peer process (this program again,
 * the reader peer selected) is the late-joining reader: it asserts the
 * writer with its topic-query session, creates its topic queries through
 * its service and, as the API library would on the enable notification,
 * sends each query to the writer's side, here over the order pipe; the
 * writer's side hands it to its service as the builtin channel delivers a
 * received query (TopicQueryRequestStandIn.h).
 *
 * The peer reads the answers through its reader like its other data, by
 * the topic query each sample names: a history snapshot gets the history,
 * paced; a continuous query the history and then every new sample, until
 * its cancellation; deleting a query takes its reader queue and its
 * remote-writer queue away. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "PsServiceTables.h"
#include "PsTwoProcessSide.h"
#include "TopicQueryRequestStandIn.h"
#include "TopicQueryWriterSide.h"
#include "commend/FacadeTestSupport.h"
#include "pres/psService/endpointOps/PsRemoteTopicQuery.h"
#include "pres/psService/records/PsTopicQuery.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "support/Poll.h"

namespace {

/* ROLE, READER_PORT, WRITER_PORT, WRITER_OID, ORDERS_IN and ORDERS_OUT of
 * the reader peer. */
const pstwoside::PeerEnv TQ2_ENV{"ZEPH_TQ2"};
constexpr const char *TQ2_TOPIC = "TopicQueryTwoProcess";

const MIGRtpsGuid TQ2_WRITER_PARTICIPANT = {0x01C5AA21u, 2, 3, 0x000001C1u};
const MIGRtpsGuid TQ2_READER_PARTICIPANT = {0x01C5E2F7u, 0x00000031u, 0x00000001u, 0x000001C1u};
const MIGRtpsGuid TQ2_READER = {TQ2_READER_PARTICIPANT.hostId, TQ2_READER_PARTICIPANT.appId,
                                TQ2_READER_PARTICIPANT.instanceId, pstwoside::FIRST_READER_OID};
const MIGRtpsGuid TQ2_SNAPSHOT = {TQ2_READER.hostId, TQ2_READER.appId, TQ2_READER.instanceId, 0xC1000001u};
const MIGRtpsGuid TQ2_CONTINUOUS = {TQ2_READER.hostId, TQ2_READER.appId, TQ2_READER.instanceId, 0xC1000002u};

/* Samples written before the reader joins, and in each later batch. */
constexpr int TQ2_HISTORY = 5;
constexpr int TQ2_BATCH = 3;
/* Answers per publication pass; the passes are two seconds apart, so that
 * a reader slowed down by a loaded machine still takes the first pass
 * before the second arrives. */
constexpr int32_t TQ2_BUDGET = 2;
const ORXNtpTime TQ2_PERIOD = {2, 0};
constexpr std::chrono::milliseconds TQ2_PERIOD_MS{2000};

/* Orders: the peer's (a query or cancellation sent, a batch asked for,
 * done) and the writer's side's answer to each. */
constexpr char TQ2_SNAPSHOT_SENT = 'S';
constexpr char TQ2_CONTINUOUS_SENT = 'C';
constexpr char TQ2_CANCEL_SENT = 'X';
constexpr char TQ2_WRITE_BATCH = 'W';
constexpr char TQ2_DONE = 'd';
constexpr char TQ2_END = 'E';

/* Exit codes of the reader peer. */
constexpr int TQ2_EXIT_OK = 0;
constexpr int TQ2_EXIT_NOT_MATCHED = 20;
constexpr int TQ2_EXIT_QUERY_REFUSED = 21; /* a topic query not created or enabled */
constexpr int TQ2_EXIT_NO_ANSWERS = 22;    /* the snapshot's answers did not all arrive */
constexpr int TQ2_EXIT_NOT_PACED = 23;     /* the whole history came at once */
constexpr int TQ2_EXIT_WRONG_ANSWERS = 24; /* answers not the history, in order */
constexpr int TQ2_EXIT_NOT_CONTINUED = 25; /* the continuous query missed new samples */
constexpr int TQ2_EXIT_NOT_CANCELLED = 26; /* answers after the cancellation */
constexpr int TQ2_EXIT_QUEUES_LEFT = 27;   /* a deleted query's queues stayed */
constexpr int TQ2_EXIT_NO_ORDERS = 28;
constexpr int TQ2_EXIT_WRITER_SESSION = 29; /* the writer's topic-query session not matched */

/* Samples the peer's protocol readers handed its service, answers or not
 * (for the report of a failed run). */
COMMENDReaderSampleListenerOnNewDataFnc g_tq2ServiceOnNewData = nullptr;
std::atomic<uint32_t> g_tq2Handed{0};

int32_t tq2CountingOnNewData(const COMMENDReaderSampleListener *l, const void *first, void *second, void *third,
                             const MIGGeneratorSample *sample, int32_t reserved, const ORXNtpTime *reception,
                             const void *remoteWriter, VRAKWorker *worker) noexcept
{
    g_tq2Handed.fetch_add(1);
    return g_tq2ServiceOnNewData(l, first, second, third, sample, reserved, reception, remoteWriter, worker);
}

/* The peer's selection: what the writer's side hands its service. */
char g_tq2Expression[] = "@instance_state = ALIVE AND x > %0";

class PsTopicQueryTwoProcess : public PsReaderPeerWriterSide {
protected:
    /* ---- The writer's side ---- */

    void startWriterAndPeer()
    {
        uint32_t writerPort = 0, readerPort = 0;
        ASSERT_NO_FATAL_FAILURE(freePorts(&writerPort, &readerPort));
        ASSERT_NO_FATAL_FAILURE(startSide(TQ2_WRITER_PARTICIPANT, writerPort, TQ2_TOPIC,
                                          [&] { service_->core.builtinChannelForwarder = &tqstandin::FORWARDER; }));
        ASSERT_TRUE(tqwriter::prepare(participant_, &side_.plugin, worker_)) << logtest::allLogged();
        PRESPsWriterProperty property = tqwriter::servingProperty(TQ2_BUDGET, TQ2_PERIOD);
        writer_ = enabledWriterWith(property, 0x03);
        ASSERT_NE(writer_, nullptr) << logtest::allLogged();
        ASSERT_NO_FATAL_FAILURE(write(TQ2_HISTORY));
        ASSERT_NO_FATAL_FAILURE(
            spawnReaderPeer("PsTopicQueryTwoProcess.readerPeer", TQ2_ENV, "reader", readerPort, writerPort));
        const PRESPsRemoteReaderParameter remote =
            pstwoside::remoteReaderAt(TQ2_TOPIC, "Six", readerPort, PRES_RELIABILITY_KIND_BEST_EFFORT);
        ASSERT_TRUE(assertPeerEndpoint(TQ2_READER_PARTICIPANT, TQ2_READER.objectId, remote)) << logtest::allLogged();
        ASSERT_TRUE(testsupport::pollUntil([&] { return publicationMatched(writer_) == 1; })) << logtest::allLogged();
    }

    /* Samples {n, 1, 2, 3, 4, 5}, n counting on from the last written. */
    void write(int count)
    {
        for (int i = 0; i < count; ++i, ++written_) {
            const unsigned char sample[6] = {(unsigned char)written_, 1, 2, 3, 4, 5};
            PRESReturnCode_t reason = PRES_RETURN_ERROR;
            ASSERT_EQ(PRESPsWriter_writeInternal(writer_, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr,
                                                 worker_),
                      1)
                << logtest::allLogged();
        }
    }

    /* The query (alive) or its cancellation as the builtin channel
     * delivers it from the reader's participant. */
    int32_t deliver(const MIGRtpsGuid &query, int32_t kind, bool alive)
    {
        PRESTopicQueryRequest r;
        memset(&r, 0, sizeof(r));
        PRESTopicQuerySelection_initialize(&r.selection);
        r.selection.filterExpression = g_tq2Expression;
        r.selection.kind = kind;
        r.topicQueryGuid = query;
        r.readerGuid = TQ2_READER;
        return tqstandin::deliver(service_, r, pstwoside::prefixOf(TQ2_READER_PARTICIPANT), alive, nullptr, worker_);
    }

    /* The writer's active topic queries; -1 when its row cannot be read. */
    int32_t activeQueries()
    {
        int32_t active = -1;
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor, &cursor, nullptr, worker_)) return -1;
        if (VRAKCursor_gotoWeakReference(cursor, nullptr, &writer_->writerRef)) {
            auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) {
                active = rw->activeTopicQueryCount;
                VRAKCursor_finishReadWriteArea(cursor);
            }
        }
        VRAKCursor_finish(cursor);
        return active;
    }

    /* Does what the peer asks until it is done; false (a failure
     * recorded) when an order cannot be carried out. */
    void serveThePeer()
    {
        for (;;) {
            const char order = pipes_.mine.receive(std::chrono::milliseconds(60000));
            switch (order) {
            case TQ2_SNAPSHOT_SENT:
                ASSERT_EQ(deliver(TQ2_SNAPSHOT, PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT, true), 1)
                    << logtest::allLogged();
                break;
            case TQ2_CONTINUOUS_SENT:
                ASSERT_EQ(deliver(TQ2_CONTINUOUS, PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS, true), 1)
                    << logtest::allLogged();
                break;
            case TQ2_CANCEL_SENT:
                ASSERT_EQ(deliver(TQ2_CONTINUOUS, PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS, false), 1)
                    << logtest::allLogged();
                EXPECT_EQ(activeQueries(), 0) << "the cancelled query is no longer served";
                break;
            case TQ2_WRITE_BATCH: ASSERT_NO_FATAL_FAILURE(write(TQ2_BATCH)); break;
            case TQ2_END: return;
            default: FAIL() << "no order from the peer: exit code " << endPeer();
            }
            ASSERT_TRUE(pipes_.mine.send(TQ2_DONE));
        }
    }

    int endPeer() { return PsReaderPeerWriterSide::endPeer(0, std::chrono::seconds(60)); }

    void TearDown() override
    {
        if (participant_ != nullptr && service_ != nullptr) {
            PRESReturnCode_t reason = PRES_RETURN_OK;
            (void)PRESParticipant_unregisterContentFilterType(participant_, &reason, "DDSSQL", nullptr, worker_);
        }
        PsReaderPeerWriterSide::TearDown();
    }

    int written_ = 0;
};

/* ---- The reader peer ---- */

/* What the API library is told of an enabled topic query: it sends the
 * query to the writers (the user object is the order that says so). */
int32_t tq2SendOnEnable(void *orders, void *userObject, VRAKWorker *)
{
    const char order = (char)(uintptr_t)userObject;
    return static_cast<pstwoside::Orders *>(orders)->send(order) ? 1 : 0;
}

/* The answers the peer's application took, by topic query, and the live
 * samples (first bytes, in arrival order). */
struct Tq2Taken {
    std::vector<int> snapshot, continuous, live;
    size_t firstSnapshotSeen = 0; /* the snapshot's count at the first take that found any */

    void count(const PRESSampleInfo &info, const void *data)
    {
        const int first = static_cast<const psreaderpeer::ReaderSample *>(data)->bytes[0];
        if (isFrom(info, TQ2_SNAPSHOT)) {
            snapshot.push_back(first);
        } else if (isFrom(info, TQ2_CONTINUOUS)) {
            continuous.push_back(first);
        } else {
            live.push_back(first);
        }
    }

    static bool isFrom(const PRESSampleInfo &info, const MIGRtpsGuid &query)
    {
        const uint32_t words[4] = {htonl(query.hostId), htonl(query.appId), htonl(query.instanceId),
                                   htonl(query.objectId)};
        return memcmp(info.topicQueryGuid, words, sizeof(words)) == 0;
    }
};

/* A writer as discovery announces one that dispatches topic queries: a
 * data session and its topic-query session. */
PRESPsRemoteWriterParameter tq2ServingWriterAt(uint32_t port)
{
    PRESPsRemoteWriterParameter w =
        pstwoside::remoteWriterAt(TQ2_TOPIC, "Six", port, PRES_RELIABILITY_KIND_BEST_EFFORT);
    static const VRAKSequenceNumber nothingAnnounced[2] = {};
    w.topicQueryPublicationProperty.enable = 1;
    w.topicQueryPublicationProperty.sessionDepth = 1;
    w.sessionCount = 2;
    w.sessionSns = nothingAnnounced;
    return w;
}

/* 0, 1, ... count - 1 from first on. */
std::vector<int> tq2Run(int first, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i);
    return v;
}

class Tq2Peer {
public:
    Tq2Peer(PRESPsService *service, PRESPsReader *reader, const pstwoside::Orders &orders, uint32_t writerOid,
            VRAKWorker *worker)
        : service_(service), reader_(reader), orders_(orders), worker_(worker)
    {
        session_ = {TQ2_WRITER_PARTICIPANT.hostId, TQ2_WRITER_PARTICIPANT.appId, TQ2_WRITER_PARTICIPANT.instanceId,
                    writerOid + 256u};
    }

    int run()
    {
        if (queuesOfSession() != 0) return TQ2_EXIT_WRITER_SESSION;
        int code = snapshot();
        if (code == TQ2_EXIT_OK) code = continuous();
        if (code == TQ2_EXIT_OK) code = cancel();
        if (code == TQ2_EXIT_OK) code = deleteQueries();
        if (code == TQ2_EXIT_OK && !orders_.send(TQ2_END)) code = TQ2_EXIT_NO_ORDERS;
        return code;
    }

    void report(int code) const
    {
        fprintf(stderr,
                "reader peer: code %d; %u samples handed; snapshot %zu (first seen %zu), continuous %zu, live %zu\n%s",
                code, g_tq2Handed.load(), taken_.snapshot.size(), taken_.firstSnapshotSeen, taken_.continuous.size(),
                taken_.live.size(), logtest::allLogged().c_str());
        for (int b : taken_.snapshot) fprintf(stderr, "snapshot answer %d\n", b);
    }

private:
    /* The queues the match with the writer's topic-query session holds; -1
     * when there is no such match. */
    int32_t queuesOfSession()
    {
        PRESPsServiceMatchingRW match{};
        if (!pstables::readReaderMatch(service_, session_, TQ2_READER.objectId, &match, worker_)) return -1;
        return match.writerQueues.count;
    }

    bool take()
    {
        const bool ok = pstwoside::takeAll(
            reader_, worker_, [&](const PRESSampleInfo &info, const void *data) { taken_.count(info, data); });
        if (taken_.firstSnapshotSeen == 0) taken_.firstSnapshotSeen = taken_.snapshot.size();
        return ok;
    }

    /* Takes until the lists reach the sizes; false at the deadline. */
    bool takeUntil(size_t snapshot, size_t continuous, size_t live)
    {
        return testsupport::pollUntil([&] {
            return take() && taken_.snapshot.size() >= snapshot && taken_.continuous.size() >= continuous &&
                   taken_.live.size() >= live;
        });
    }

    /* A topic query created and enabled; its enabling sends it. */
    PRESTopicQuery *query(const MIGRtpsGuid &guid, int32_t kind, char order)
    {
        PRESTopicQuerySelection selection;
        PRESTopicQuerySelection_initialize(&selection);
        selection.filterExpression = g_tq2Expression;
        selection.kind = kind;
        PRESTopicQuery *tq = PRESPsReader_createTopicQuery(reader_, &guid, &selection, worker_);
        if (tq == nullptr) return nullptr;
        PRESTopicQuery_setUserObject(tq, (void *)(uintptr_t)order);
        if (!PRESTopicQuery_enable(tq, worker_)) return nullptr;
        return orders_.receive(std::chrono::milliseconds(60000)) == TQ2_DONE ? tq : nullptr;
    }

    bool order(char o) { return orders_.send(o) && orders_.receive(std::chrono::milliseconds(60000)) == TQ2_DONE; }

    int snapshot()
    {
        snapshot_ = query(TQ2_SNAPSHOT, PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT, TQ2_SNAPSHOT_SENT);
        if (snapshot_ == nullptr) return TQ2_EXIT_QUERY_REFUSED;
        if (queuesOfSession() != 1) return TQ2_EXIT_WRITER_SESSION;
        if (!takeUntil(TQ2_HISTORY, 0, 0)) return TQ2_EXIT_NO_ANSWERS;
        if (taken_.firstSnapshotSeen > (size_t)TQ2_BUDGET) return TQ2_EXIT_NOT_PACED;
        return taken_.snapshot == tq2Run(0, TQ2_HISTORY) && taken_.live.empty() ? TQ2_EXIT_OK : TQ2_EXIT_WRONG_ANSWERS;
    }

    /* The history, then a new batch. */
    int continuous()
    {
        continuous_ = query(TQ2_CONTINUOUS, PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS, TQ2_CONTINUOUS_SENT);
        if (continuous_ == nullptr) return TQ2_EXIT_QUERY_REFUSED;
        if (queuesOfSession() != 2) return TQ2_EXIT_WRITER_SESSION;
        if (!takeUntil(TQ2_HISTORY, TQ2_HISTORY, 0)) return TQ2_EXIT_NO_ANSWERS;
        if (!order(TQ2_WRITE_BATCH)) return TQ2_EXIT_NO_ORDERS;
        if (!takeUntil(TQ2_HISTORY, TQ2_HISTORY + TQ2_BATCH, TQ2_BATCH)) return TQ2_EXIT_NOT_CONTINUED;
        if (taken_.continuous != tq2Run(0, TQ2_HISTORY + TQ2_BATCH)) return TQ2_EXIT_WRONG_ANSWERS;
        return taken_.snapshot.size() == (size_t)TQ2_HISTORY ? TQ2_EXIT_OK : TQ2_EXIT_WRONG_ANSWERS;
    }

    /* After the cancellation a batch reaches the reader live only. */
    int cancel()
    {
        if (!order(TQ2_CANCEL_SENT) || !order(TQ2_WRITE_BATCH)) return TQ2_EXIT_NO_ORDERS;
        if (!takeUntil(TQ2_HISTORY, 0, 2 * TQ2_BATCH)) return TQ2_EXIT_NOT_CONTINUED;
        /* A pass would have come one period after the batch. */
        const auto until = std::chrono::steady_clock::now() + TQ2_PERIOD_MS + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < until) {
            if (!take()) return TQ2_EXIT_WRONG_ANSWERS;
        }
        return taken_.continuous.size() == (size_t)(TQ2_HISTORY + TQ2_BATCH) ? TQ2_EXIT_OK : TQ2_EXIT_NOT_CANCELLED;
    }

    /* Each deletion takes the query's reader queue and its remote-writer
     * queue in the match with the writer's topic-query session. */
    int deleteQueries()
    {
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (pstables::topicQueryQueueCount(service_, reader_, worker_) != 2 || queuesOfSession() != 2) {
            return TQ2_EXIT_QUEUES_LEFT;
        }
        if (!PRESPsReader_deleteTopicQuery(reader_, &reason, continuous_, worker_)) return TQ2_EXIT_QUEUES_LEFT;
        if (pstables::topicQueryQueueCount(service_, reader_, worker_) != 1 || queuesOfSession() != 1) {
            return TQ2_EXIT_QUEUES_LEFT;
        }
        if (!PRESPsReader_deleteTopicQuery(reader_, &reason, snapshot_, worker_)) return TQ2_EXIT_QUEUES_LEFT;
        if (pstables::topicQueryQueueCount(service_, reader_, worker_) != 0 || queuesOfSession() != 0) {
            return TQ2_EXIT_QUEUES_LEFT;
        }
        return TQ2_EXIT_OK;
    }

    PRESPsService *service_;
    PRESPsReader *reader_;
    const pstwoside::Orders &orders_;
    VRAKWorker *worker_;
    MIGRtpsGuid session_{};
    PRESTopicQuery *snapshot_ = nullptr;
    PRESTopicQuery *continuous_ = nullptr;
    Tq2Taken taken_;
};

/* Selected by the writer's test through its environment, skipped
 * otherwise. Exits with one of the codes above. */
TEST_F(PsTopicQueryTwoProcess, readerPeer)
{
    if (TQ2_ENV.text("ROLE") == nullptr) GTEST_SKIP() << "run by the writer's test";
    static pstwoside::Orders orders;
    orders.in = (int)TQ2_ENV.number("ORDERS_IN");
    orders.out = (int)TQ2_ENV.number("ORDERS_OUT");
    static const PRESTopicQueryNotifications notifications = {
        .onEnable = tq2SendOnEnable,
        .enableData = &orders,
        .onDelete = nullptr,
        .deleteData = nullptr,
    };
    ASSERT_NO_FATAL_FAILURE(startSide(TQ2_READER_PARTICIPANT, TQ2_ENV.number("READER_PORT"), TQ2_TOPIC, [&] {
        service_->core.topicQueryEnableNotification = &notifications;
        g_tq2ServiceOnNewData = service_->core.protocolListeners.readerSample.onNewData;
        service_->core.protocolListeners.readerSample.onNewData = tq2CountingOnNewData;
    }));
    takeSamplesAsSixBytes(false);
    /* Keeps the last 32: every answer of a pass until the application
     * takes it. */
    PRESPsReaderProperty property = pstwoside::readerProperty(PRES_RELIABILITY_KIND_BEST_EFFORT, false, nullptr);
    property.historyQosPolicy.kind = 0;
    property.historyQosPolicy.depth = 32;
    PRESPsReader *reader = enabledReaderWith(property, 0x04);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_EQ(reader->guid.objectId, TQ2_READER.objectId);
    const PRESPsRemoteWriterParameter w = tq2ServingWriterAt(TQ2_ENV.number("WRITER_PORT"));
    ASSERT_TRUE(assertPeerEndpoint(TQ2_WRITER_PARTICIPANT, TQ2_ENV.number("WRITER_OID"), w)) << logtest::allLogged();
    Tq2Peer peer(service_, reader, orders, TQ2_ENV.number("WRITER_OID"), worker_);
    int code = TQ2_EXIT_NOT_MATCHED;
    if (testsupport::pollUntil([&] { return subscriptionMatched(reader) == 1; })) code = peer.run();
    if (code != TQ2_EXIT_OK) peer.report(code);
    /* The exit leaves teardown to the system: the writer's test judges by
     * the code alone. */
    fflush(nullptr);
    _exit(code);
}

/* ---- The writer's test ---- */

TEST_F(PsTopicQueryTwoProcess, aLateReadersQueriesAreAnsweredPacedContinuedCancelledAndDeleted)
{
    ASSERT_NO_FATAL_FAILURE(startWriterAndPeer());
    ASSERT_NO_FATAL_FAILURE(serveThePeer());
    EXPECT_EQ(tqwriter::g_compiled.expression, " x > %0") << "the alive condition is the writer's own check";
    EXPECT_EQ(endPeer(), TQ2_EXIT_OK)
        << "20 not matched, 21 query refused, 22 answers missing, 23 not paced, 24 wrong answers, "
           "25 not continued, 26 answers after the cancellation, 27 queues left, 28 no orders, "
           "29 the writer's topic-query session not matched\n"
        << logtest::allLogged();
}

/* ---- In one process: the queues of a reader's topic queries ---- */

TEST_F(PsTopicQueryTwoProcess, eachQueryGetsAQueueFromTheTopicQuerySessionOnlyAndDeletingItReturnsIt)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    ASSERT_NO_FATAL_FAILURE(startSide(TQ2_READER_PARTICIPANT, port, TQ2_TOPIC, [] {}));
    takeSamplesAsSixBytes(false);
    PRESPsReader *reader = enabledReader(PRES_RELIABILITY_KIND_BEST_EFFORT);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    /* A writer with a topic-query session, and one without. */
    constexpr uint32_t SERVING = 0x80000103u, PLAIN = 0x80000503u; /* sessions 256 apart */
    ASSERT_TRUE(assertPeerEndpoint(TQ2_WRITER_PARTICIPANT, SERVING, tq2ServingWriterAt(port + 1)));
    ASSERT_TRUE(
        assertPeerEndpoint(TQ2_WRITER_PARTICIPANT, PLAIN,
                           pstwoside::remoteWriterAt(TQ2_TOPIC, "Six", port + 1, PRES_RELIABILITY_KIND_BEST_EFFORT)));
    const MIGRtpsGuid serving = {TQ2_WRITER_PARTICIPANT.hostId, TQ2_WRITER_PARTICIPANT.appId,
                                 TQ2_WRITER_PARTICIPANT.instanceId, SERVING};
    MIGRtpsGuid session = serving;
    session.objectId += 256u;
    MIGRtpsGuid plain = serving;
    plain.objectId = PLAIN;
    auto queues = [&](const MIGRtpsGuid &remote) {
        PRESPsServiceMatchingRW m{};
        return pstables::readReaderMatch(service_, remote, reader->guid.objectId, &m, worker_) ? m.writerQueues.count
                                                                                               : -1;
    };
    ASSERT_TRUE(testsupport::pollUntil([&] { return queues(serving) == 1 && queues(plain) == 1; }))
        << queues(serving) << " " << queues(plain) << " " << queues(session) << logtest::allLogged();
    EXPECT_EQ(queues(serving), 1) << "the data session feeds the reader's own queue";
    EXPECT_EQ(queues(session), 0) << "the topic-query session feeds no queue of the reader's own";
    EXPECT_EQ(queues(plain), 1);
    PRESPsServiceMatchingRO ro{};
    ASSERT_TRUE(pstables::readReaderMatchRO(service_, session, reader->guid.objectId, &ro, worker_));
    EXPECT_EQ(ro.topicQuerySession, 1);
    EXPECT_EQ(ro.excludedFromHistoricalWait, 1) << "no historical data comes from the topic-query session";
    ASSERT_TRUE(pstables::readReaderMatchRO(service_, serving, reader->guid.objectId, &ro, worker_));
    EXPECT_EQ(ro.topicQuerySession, 0);
    EXPECT_EQ(ro.excludedFromHistoricalWait, 0);

    PRESTopicQuerySelection selection;
    PRESTopicQuerySelection_initialize(&selection);
    selection.filterExpression = g_tq2Expression;
    selection.kind = PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS;
    PRESTopicQuery *a = PRESPsReader_createTopicQuery(reader, &TQ2_CONTINUOUS, &selection, worker_);
    selection.kind = PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT;
    PRESTopicQuery *b = PRESPsReader_createTopicQuery(reader, &TQ2_SNAPSHOT, &selection, worker_);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(PRESTopicQuery_enable(a, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(PRESTopicQuery_enable(a, worker_), 1) << "a second enable makes nothing more";
    ASSERT_EQ(PRESTopicQuery_enable(b, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(queues(session), 2) << "one per topic query";
    EXPECT_EQ(queues(serving), 1);
    EXPECT_EQ(queues(plain), 1) << "a writer without a topic-query session serves no query";
    EXPECT_EQ(pstables::topicQueryQueueCount(service_, reader, worker_), 2);

    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(PRESPsReader_deleteTopicQuery(reader, &reason, a, worker_), 1) << logtest::allLogged();
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(pstables::readReaderMatch(service_, session, reader->guid.objectId, &m, worker_));
    ASSERT_EQ(m.writerQueues.count, 1);
    EXPECT_EQ(static_cast<PRESPsReaderQueueRemoteWriterQueue *>(m.writerQueues.entries[0])->queue, b->readerQueue)
        << "the other query's queue stays";
    EXPECT_EQ(pstables::topicQueryQueueCount(service_, reader, worker_), 1);
    ASSERT_EQ(PRESPsReader_deleteTopicQuery(reader, &reason, b, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(queues(session), 0);
    EXPECT_EQ(queues(serving), 1) << "the reader's own queue keeps its writer";
    EXPECT_EQ(pstables::topicQueryQueueCount(service_, reader, worker_), 0);
}

} // namespace
