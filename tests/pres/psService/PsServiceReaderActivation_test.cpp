/* A reader of the service sees a writer in another process come back to
 * life before its data. The test process is the reader: a participant
 * with its service whose reader (best-effort or reliable) is created and
 * enabled through the service, with a listener for liveliness changes and
 * a wait set on its status condition (enabled for data available alone),
 * as an application waits. The peer process (this program again, the
 * writer peer selected) writes through a MANUAL_BY_TOPIC writer with a
 * one-second lease only when told to. Discovery is left out: each side
 * asserts the other's endpoint through the service (PsTwoProcessSide.h).
 *
 * Matched but silent, the writer is found NOT_ALIVE after its lease; the
 * wait set then times out (no data). Told to write, the writer's first
 * sample makes its match alive again: the liveliness listener hears
 * BECAME_ACTIVE (alive count 1) while data available is not yet raised,
 * then the status condition triggers and the waiting application wakes,
 * with the reader's read state showing unread data. Taking the samples
 * clears the condition and the read state, and the next wait times out
 * again. A read condition on the reader's unread samples, attached to a
 * wait set of its own, wakes that wait with the data and is reset by the
 * take. With a subscriber listening for data on readers, its call
 * follows the writer's return and takes the place of data available. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stddef.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "PsTwoProcessSide.h"
#include "commend/FacadeTestSupport.h"
#include "pres/ConditionWaitset/WaitSet.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/localEndpoint/PsReaderConditions.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "pres/readCondition/ReadCondition.h"
#include "pres/psService/records/PsWriter.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

namespace {

/* ROLE, READER_PORT, WRITER_PORT, READER_OID, RELIABILITY, ORDERS_IN and
 * ORDERS_OUT of the writer peer. */
const pstwoside::PeerEnv PSRA_ENV{"ZEPH_PSRA"};
constexpr const char *PSRA_TOPIC = "ReaderActivation";

const MIGRtpsGuid PSRA_WRITER_PARTICIPANT = {0x01C5AA31u, 0x00000031u, 0x00000003u, 0x000001C1u};
const MIGRtpsGuid PSRA_READER_PARTICIPANT = {0x01C5E231u, 0x00000032u, 0x00000001u, 0x000001C1u};
/* The object id a fresh process's service gives its first writer (the
 * peer checks it). */
constexpr uint32_t PSRA_WRITER_OID = 0x80000003u;
const unsigned char PSRA_SAMPLE[6] = {0x2A, 'a', 'c', 't', 'v', 0x7F};
constexpr int32_t PSRA_BURST = 3;

/* Orders: the test to the peer, and the peer's answers. */
constexpr char PSRA_MATCHED = 'M';
constexpr char PSRA_WRITE = 'W';
constexpr char PSRA_WRITTEN = 'w';
constexpr char PSRA_END = 'E';

constexpr int PSRA_EXIT_OK = 0;
constexpr int PSRA_EXIT_SETUP = 3;
constexpr int PSRA_EXIT_NOT_MATCHED = 4;
constexpr int PSRA_EXIT_WRITE = 5;
constexpr int PSRA_EXIT_NO_ORDERS = 6;

/* The lease both sides agree on. */
PRESLivelinessQosPolicy psraLiveliness() { return pstwoside::manualByTopic({1, 0}); }

/* What the reader's liveliness listener heard, with whether data
 * available was already raised on the reader at the time. */
struct PsraLivelinessHeard {
    PRESLivelinessChangedStatus status;
    bool dataAvailableRaised;
};

/* The reader's listener and the subscriber's. Every call joins one
 * ordered log: 'A' liveliness changed with a writer back to life, 'L'
 * another liveliness change, 'O' data on readers, 'D' data available. */
struct PsraListener {
    PRESPsReaderListener listener{}; /* first member */
    PRESPsReaderListener subscriber{};
    std::mutex mutex;
    std::vector<PsraLivelinessHeard> heard;
    std::string log;

    PsraListener()
    {
        listener.onLivelinessChanged = [](PRESPsReaderListener *l, PRESPsReader *reader,
                                          const PRESLivelinessChangedStatus *status, VRAKWorker *) {
            auto *self = reinterpret_cast<PsraListener *>(l);
            const uint32_t active = std::atomic_ref<uint32_t>(reader->statusCondition.activeStatuses).load();
            std::lock_guard<std::mutex> lock(self->mutex);
            self->heard.push_back({*status, (active & PRES_PS_STATUS_DATA_AVAILABLE) != 0});
            self->log += status->alive_count_change > 0 ? 'A' : 'L';
        };
        listener.onDataAvailable = [](PRESPsReaderListener *l, PRESPsReader *, VRAKWorker *) {
            auto *self = reinterpret_cast<PsraListener *>(l);
            std::lock_guard<std::mutex> lock(self->mutex);
            self->log += 'D';
        };
        subscriber.onDataOnReaders = [](PRESPsReaderListener *l, PRESPsReaderGroup *, VRAKWorker *) {
            auto *self =
                reinterpret_cast<PsraListener *>(reinterpret_cast<char *>(l) - offsetof(PsraListener, subscriber));
            std::lock_guard<std::mutex> lock(self->mutex);
            self->log += 'O';
        };
    }
    std::string logSoFar()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    std::vector<PsraLivelinessHeard> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return heard;
    }
    /* The last change heard: not alive (alive count 0 after a loss). */
    bool lastIsNotAlive()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return !heard.empty() && heard.back().status.alive_count == 0 && heard.back().status.not_alive_count > 0;
    }
};

class PsServiceReaderActivation : public PsTwoProcessSide, public ::testing::WithParamInterface<int32_t> {
protected:
    void TearDown() override
    {
        if (peer_ > 0) {
            (void)pipes_.mine.send(PSRA_END);
            (void)peerprocess::waitFor(peer_, std::chrono::seconds(10));
        }
        if (notRead_ != nullptr) {
            EXPECT_EQ(PRESPsReader_deleteReadCondition(reader_, notRead_, worker_), PRES_RETURN_OK);
        }
        if (conditionWaitset_ != nullptr) {
            EXPECT_EQ(PRESWaitSet_delete(conditionWaitset_, worker_), 1);
        }
        if (waitset_ != nullptr) {
            (void)PRESWaitSet_detach_condition(waitset_, &reader_->statusCondition.parent, worker_);
            EXPECT_EQ(PRESWaitSet_delete(waitset_, worker_), 1);
        }
        if (waitsetEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(database_, waitsetEa_);
        PsTwoProcessSide::TearDown();
    }

    /* The application's wait: OK when the status condition (or, on
     * conditionWaitset_, the read condition) woke it. */
    PRESReturnCode_t waitForData(const ORXNtpTime &limit, PRESWaitSet *waitset = nullptr)
    {
        if (waitset == nullptr) waitset = waitset_;
        const PRESReturnCode_t waited = PRESWaitSet_wait(waitset, &limit, worker_);
        if (waited == PRES_RETURN_OK) PRESWaitSet_end_wait(waitset, worker_);
        return waited;
    }

    /* The reader's read state as its queue computed it last. */
    uint32_t readState()
    {
        VRAKCursor *cursor = nullptr;
        PRESPsServiceReaderRW *rw = PRESPsReader_lockReader(reader_, &cursor, worker_);
        const uint32_t state = rw != nullptr ? rw->readConditionState.current : 0xFFFFFFFFu;
        (void)PRESPsReader_unlockReader(cursor);
        return state;
    }

    /* Data available left for the application (read in the reader's area,
     * where the receive threads write it). */
    int32_t dataAvailablePending()
    {
        VRAKCursor *cursor = nullptr;
        PRESPsServiceReaderRW *rw = PRESPsReader_lockReader(reader_, &cursor, worker_);
        const int32_t pending = rw != nullptr ? reader_->dataAvailablePending : -1;
        (void)PRESPsReader_unlockReader(cursor);
        return pending;
    }

    /* Takes until the writer's burst is in (or a take fails, or the poll's
     * limit passes); the samples with data taken. */
    int32_t takeBurst()
    {
        int32_t took = 0;
        (void)testsupport::pollUntil([&] {
            const int32_t now = takeAll();
            took += now > 0 ? now : 0;
            return now < 0 || took >= PSRA_BURST;
        });
        return took;
    }

    /* Takes what the reader holds; the count of samples with data, -1 when
     * a take failed. */
    int32_t takeAll()
    {
        int32_t took = 0;
        for (;;) {
            PRESReturnCode_t reason = PRES_RETURN_OK;
            void **data = nullptr;
            void **infos = nullptr;
            int32_t dataCount = 0, infoCount = 0;
            if (!PRESPsReader_take(reader_, &reason, &data, &dataCount, &infos, &infoCount, 64, -1, -1, -1, worker_))
                return -1;
            if (infoCount == 0) return took;
            for (int32_t i = 0; i < infoCount; ++i) {
                took += static_cast<const PRESLoanedSampleInfo *>(infos[i])->info.validData != 0 ? 1 : 0;
            }
            PRESPsReader_finish(reader_, data, infos, infoCount, 0, worker_);
        }
    }

    /* The reader (keep all, listener for the mask, a wait set on its
     * status condition) matched with the writer peer, which is matched
     * and waits for orders. */
    void readerWithWriterPeer(PsraListener &heard, int32_t listenerMask);

    /* The listeners given to the reader and the subscriber: the fixture's,
     * so they outlive the event threads, which may still report a change
     * (the writer lost again after its lease) until TearDown stops them. */
    PsraListener heard_;
    PRESPsReader *reader_ = nullptr;
    VRAKExclusiveArea *waitsetEa_ = nullptr;
    PRESWaitSet *waitset_ = nullptr;
    /* A second application thread's wait on the reader's unread samples. */
    PRESWaitSet *conditionWaitset_ = nullptr;
    PRESCondition *notRead_ = nullptr;
    pstwoside::OrderPipes pipes_;
    pid_t peer_ = -1;
};

void PsServiceReaderActivation::readerWithWriterPeer(PsraListener &heard, int32_t listenerMask)
{
    signal(SIGPIPE, SIG_IGN);
    const uint32_t readerPort = facadetest::freeLoopbackPort();
    const uint32_t writerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(readerPort, 0u);
    ASSERT_NE(writerPort, 0u);
    ASSERT_NO_FATAL_FAILURE(startSide(PSRA_READER_PARTICIPANT, readerPort, PSRA_TOPIC, [] {}));
    takeSamplesAsSixBytes(false);
    PRESPsReaderProperty property;
    PRESPsSrReaderProperty_initialize(&property);
    property.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
    property.parameter.common.reliabilityQosPolicy.kind = GetParam();
    property.parameter.common.livelinessQosPolicy = psraLiveliness();
    property.parameter.multicastLocator.kind = -1;
    property.historyQosPolicy.kind = 1; /* keep all: the whole burst waits for the take */
    reader_ = enabledReaderWith(property, 0x04, &heard.listener, listenerMask);
    ASSERT_NE(reader_, nullptr) << logtest::allLogged();

    /* The application waits for data alone (enabled before any status
     * changes). */
    waitsetEa_ = VRAKDatabase_createExclusiveAreaEx(database_, PRES_WAITSET_EA_LEVEL, "waitset", worker_);
    ASSERT_NE(waitsetEa_, nullptr);
    waitset_ = PRESWaitSet_new(waitsetEa_, worker_);
    ASSERT_NE(waitset_, nullptr);
    ASSERT_EQ(
        PRESStatusCondition_set_enabled_statuses(&reader_->statusCondition, PRES_PS_STATUS_DATA_AVAILABLE, 0, worker_),
        PRES_RETURN_OK);
    ASSERT_EQ(PRESWaitSet_attach_condition(waitset_, &reader_->statusCondition.parent, worker_, nullptr),
              PRES_RETURN_OK);
    conditionWaitset_ = PRESWaitSet_new(waitsetEa_, worker_);
    ASSERT_NE(conditionWaitset_, nullptr);
    notRead_ = PRESPsReader_createReadCondition(reader_, 2, -1, -1, -1, worker_);
    ASSERT_NE(notRead_, nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESWaitSet_attach_condition(conditionWaitset_, notRead_, worker_, nullptr), PRES_RETURN_OK);

    PRESPsRemoteWriterParameter w = pstwoside::remoteWriterAt(PSRA_TOPIC, "Six", writerPort, GetParam());
    w.endpoint.livelinessQosPolicy = psraLiveliness();
    ASSERT_TRUE(assertPeerEndpoint(PSRA_WRITER_PARTICIPANT, PSRA_WRITER_OID, w)) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return subscriptionMatched(reader_) == 1; })) << logtest::allLogged();

    ASSERT_TRUE(pipes_.open());
    /* Only this row's peer: a skipped row in the peer's output would mark
     * this test skipped. */
    const std::string peerRow = std::string("ReliabilityKinds/PsServiceReaderActivation.writerPeer/") +
                                (GetParam() == PRES_RELIABILITY_KIND_RELIABLE ? "reliable" : "bestEffort");
    peer_ = peerprocess::spawnSelf(
        peerRow.c_str(),
        {PSRA_ENV.assign("ROLE", "writer"), PSRA_ENV.assign("READER_PORT", readerPort),
         PSRA_ENV.assign("WRITER_PORT", writerPort), PSRA_ENV.assign("READER_OID", reader_->guid.objectId),
         PSRA_ENV.assign("RELIABILITY", (uint32_t)GetParam()), PSRA_ENV.assign("ORDERS_IN", (uint32_t)pipes_.peerIn),
         PSRA_ENV.assign("ORDERS_OUT", (uint32_t)pipes_.peerOut)});
    pipes_.closePeerEnds();
    ASSERT_GT(peer_, 0);
    ASSERT_EQ(pipes_.mine.receive(std::chrono::seconds(30)), PSRA_MATCHED) << "the writer peer never matched";
}

/* The writer peer: selected by the reader's test through its environment,
 * skipped otherwise; writes a burst per order. */
TEST_P(PsServiceReaderActivation, writerPeer)
{
    const char *role = PSRA_ENV.text("ROLE");
    if (role == nullptr || strcmp(role, "writer") != 0) GTEST_SKIP() << "run by the reader's test";
    if (GetParam() != (int32_t)PSRA_ENV.number("RELIABILITY")) GTEST_SKIP() << "another row's peer";
    pstwoside::Orders orders;
    orders.in = (int)PSRA_ENV.number("ORDERS_IN");
    orders.out = (int)PSRA_ENV.number("ORDERS_OUT");
    ASSERT_NO_FATAL_FAILURE(startSide(PSRA_WRITER_PARTICIPANT, PSRA_ENV.number("WRITER_PORT"), PSRA_TOPIC, [] {}));
    const PRESLivelinessQosPolicy lease = psraLiveliness();
    PRESPsWriter *writer = enabledWriter(GetParam(), false, &lease);
    PRESPsRemoteReaderParameter remote =
        pstwoside::remoteReaderAt(PSRA_TOPIC, "Six", PSRA_ENV.number("READER_PORT"), GetParam());
    remote.endpoint.livelinessQosPolicy = lease;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int code = PSRA_EXIT_OK;
    if (writer == nullptr || writer->guid.objectId != PSRA_WRITER_OID ||
        !assertPeerEndpoint(PSRA_READER_PARTICIPANT, PSRA_ENV.number("READER_OID"), remote)) {
        fprintf(stderr, "writer peer: set-up failed\n%s", logtest::allLogged().c_str());
        code = PSRA_EXIT_SETUP;
    } else if (!testsupport::pollUntil([&] { return publicationMatched(writer) == 1; })) {
        code = PSRA_EXIT_NOT_MATCHED;
    }
    if (code == PSRA_EXIT_OK) (void)orders.send(PSRA_MATCHED);
    for (char order = 0; code == PSRA_EXIT_OK && (order = orders.receive(std::chrono::seconds(60))) != PSRA_END;) {
        if (order != PSRA_WRITE) {
            code = PSRA_EXIT_NO_ORDERS;
            break;
        }
        for (int32_t i = 0; i < PSRA_BURST && code == PSRA_EXIT_OK; ++i) {
            if (PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)PSRA_SAMPLE, nullptr,
                                           worker_) != 1) {
                code = PSRA_EXIT_WRITE;
            }
        }
        (void)orders.send(PSRA_WRITTEN);
    }
    fflush(nullptr);
    _exit(code);
}

TEST_P(PsServiceReaderActivation, aWriterBackToLifeIsReportedActiveBeforeItsDataWakesTheApplication)
{
    if (PSRA_ENV.text("ROLE") != nullptr) GTEST_SKIP() << "not inside a peer";
    PsraListener &heard = heard_;
    ASSERT_NO_FATAL_FAILURE(readerWithWriterPeer(heard, PRES_PS_STATUS_READER_LIVELINESS_CHANGED));


    /* Silent past its lease: NOT_ALIVE. The application takes what that
     * announced (no sample with data), and nothing wakes it any more. */
    ASSERT_TRUE(testsupport::pollUntil([&] { return heard.lastIsNotAlive(); })) << logtest::allLogged();
    const size_t heardBefore = heard.snapshot().size();
    EXPECT_EQ(takeAll(), 0);
    const ORXNtpTime shortWait = {0, 0x20000000u}; /* 1/8 s */
    EXPECT_EQ(waitForData(shortWait), PRES_RETURN_TIMEOUT);
    EXPECT_EQ(waitForData(shortWait, conditionWaitset_), PRES_RETURN_TIMEOUT);
    EXPECT_EQ(__atomic_load_n(&reader_->statusCondition.parent.triggerValue, __ATOMIC_ACQUIRE), 0);
    EXPECT_EQ(readState() & PRES_READ_CONDITION_MASK_NOT_READ, 0u);

    /* The writer writes: alive again before its data is announced. */
    ASSERT_TRUE(pipes_.mine.send(PSRA_WRITE));
    ASSERT_EQ(pipes_.mine.receive(std::chrono::seconds(30)), PSRA_WRITTEN);
    const ORXNtpTime longWait = {20, 0};
    ASSERT_EQ(waitForData(longWait), PRES_RETURN_OK) << logtest::allLogged();
    const std::vector<PsraLivelinessHeard> after = heard.snapshot();
    ASSERT_GT(after.size(), heardBefore) << "no liveliness change before the data woke the application";
    const PsraLivelinessHeard &back = after[heardBefore];
    EXPECT_EQ(back.status.alive_count, 1);
    EXPECT_EQ(back.status.alive_count_change, 1);
    EXPECT_EQ(back.status.not_alive_count, 0);
    EXPECT_FALSE(back.dataAvailableRaised) << "data available was raised before BECAME_ACTIVE was reported";
    EXPECT_NE(readState() & PRES_READ_CONDITION_MASK_NOT_READ & PRES_READ_CONDITION_MASK_ALIVE, 0u)
        << "the read state shows no unread data of an alive writer";
    EXPECT_NE(__atomic_load_n(&reader_->statusCondition.parent.triggerValue, __ATOMIC_ACQUIRE), 0);
    EXPECT_EQ(waitForData(longWait, conditionWaitset_), PRES_RETURN_OK) << "the read condition did not wake its wait";
    EXPECT_EQ(__atomic_load_n(&notRead_->triggerValue, __ATOMIC_ACQUIRE), 1);

    /* Taken: the condition and the read state clear, the next wait times
     * out. */
    EXPECT_EQ(takeBurst(), PSRA_BURST);
    EXPECT_EQ(__atomic_load_n(&reader_->statusCondition.parent.triggerValue, __ATOMIC_ACQUIRE), 0);
    EXPECT_EQ(readState() & PRES_READ_CONDITION_MASK_NOT_READ, 0u);
    EXPECT_EQ(waitForData(shortWait), PRES_RETURN_TIMEOUT);
    EXPECT_EQ(__atomic_load_n(&notRead_->triggerValue, __ATOMIC_ACQUIRE), 0);
    EXPECT_EQ(waitForData(shortWait, conditionWaitset_), PRES_RETURN_TIMEOUT);
    /* Silent again, the writer may be lost again after its lease: once
     * back to life, whatever came later. */
    const std::vector<PsraLivelinessHeard> end = heard.snapshot();
    int32_t becameAlive = 0;
    for (size_t i = heardBefore; i < end.size(); ++i) becameAlive += end[i].status.alive_count_change > 0 ? 1 : 0;
    EXPECT_EQ(becameAlive, 1) << "one liveliness change for the writer's return";
}

/* With a subscriber listening for data on readers: the writer's return
 * reaches the reader's liveliness listener first, then the subscriber's
 * data on readers, which takes the place of the reader's data available
 * (left pending on the reader for the application to take). */
TEST_P(PsServiceReaderActivation, dataOnReadersFollowsTheWritersReturnInPlaceOfDataAvailable)
{
    if (PSRA_ENV.text("ROLE") != nullptr) GTEST_SKIP() << "not inside a peer";
    PsraListener &heard = heard_;
    subscriberListener_ = &heard.subscriber;
    subscriberListenerMask_ = PRES_PS_STATUS_DATA_ON_READERS;
    ASSERT_NO_FATAL_FAILURE(
        readerWithWriterPeer(heard, PRES_PS_STATUS_READER_LIVELINESS_CHANGED | PRES_PS_STATUS_DATA_AVAILABLE));

    ASSERT_TRUE(testsupport::pollUntil([&] { return heard.lastIsNotAlive(); })) << logtest::allLogged();
    EXPECT_EQ(takeAll(), 0);
    const size_t before = heard.logSoFar().size();
    ASSERT_TRUE(pipes_.mine.send(PSRA_WRITE));
    ASSERT_EQ(pipes_.mine.receive(std::chrono::seconds(30)), PSRA_WRITTEN);
    /* Everything from the writer's return on. */
    auto fromReturn = [&] {
        const std::string log = heard.logSoFar();
        const size_t back = log.find('A', before);
        return back == std::string::npos ? std::string() : log.substr(back);
    };
    EXPECT_TRUE(testsupport::pollUntil([&] { return fromReturn().find('O') != std::string::npos; }))
        << "heard " << heard.logSoFar();
    const std::string log = heard.logSoFar();
    EXPECT_EQ(fromReturn().substr(0, 2), "AO") << "heard " << log;
    EXPECT_EQ(log.find_first_of("OD", before), log.find('A', before) + 1)
        << "data announced before the writer's return: " << log;
    EXPECT_EQ(log.find('D', before), std::string::npos) << "data on readers takes the place of data available";
    EXPECT_EQ(dataAvailablePending(), 1);
    EXPECT_EQ(takeBurst(), PSRA_BURST);
}

INSTANTIATE_TEST_SUITE_P(ReliabilityKinds, PsServiceReaderActivation,
                         ::testing::Values(PRES_RELIABILITY_KIND_BEST_EFFORT, PRES_RELIABILITY_KIND_RELIABLE),
                         [](const ::testing::TestParamInfo<int32_t> &i) {
                             return std::string(i.param == PRES_RELIABILITY_KIND_RELIABLE ? "reliable" : "bestEffort");
                         });

} // namespace
