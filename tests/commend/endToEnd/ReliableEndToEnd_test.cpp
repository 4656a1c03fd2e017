/* Samples from a reliable writer to a reliable reader, each on a whole
 * participant (the active facade over a real transport, the reliable
 * writer or reader service on it):
 * - in two processes on UDPv4 loopback: a 100 KiB sample, fragmented by
 *   the writer and reassembled by the reader, then a run of small samples
 *   with a large one every FRAGMENTED_EVERY, each committed once, intact
 *   and in order, none reported lost, and every sample acknowledged back to
 *   the writer, whose history ends empty;
 * - the same inside a network namespace whose input hook drops a fifth of
 *   the datagrams at random: repairs (NACKs answered with DATA, DATA_FRAG
 *   and GAP) carry every sample across with at most 1.5 sends a sample, and
 *   the same run without losses gives the reference time (skipped where
 *   namespaces or nftables are not to be had);
 * - on loopback, one hostile datagram as if from the writer in the middle
 *   of a run: the reader warns and the run stays as clean as without it;
 * - the same in one process, writer and reader on one participant over the
 *   intra-process transport, whose one bounded queue refuses what does not
 *   fit (the repairs make up for it);
 * - the same in two processes over the shared-memory transport, on ports
 *   of this run whose segments and semaphores are removed at the end
 *   whatever happened.
 *
 * The writer keeps a window on what the reader committed, as the
 * best-effort runs do, and lends its samples to the writer's repairs from a
 * simple history that gives them up as the reader acknowledges them, or,
 * in the runs that say so, from the real in-memory writer history (keep
 * all through the lossy namespace, keep last on loopback), which holds
 * none of them once all are acknowledged. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdio.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commend/SrParticipant.h"
#include "commend/facade/ReceiveBitmap.h"
#include "commend/endToEnd/EndToEndSupport.h"
#include "commend/endToEnd/HistoryBackedStore.h"
#include "support/ParamName.h"
#include "support/PcapTestSupport.h"

namespace {
using namespace e2e;

/* The runs' timing is the production one (SrParticipant.h). */
/* Samples of a run through the lossy namespace: AddressSanitizer slows both
 * peers about threefold, so its builds run a quarter of it (ThreadSanitizer
 * builds already have a shorter RUN); the long form runs in the plain
 * build. */
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t LOSSY_RUN = RUN / 4;
#else
constexpr uint32_t LOSSY_RUN = RUN;
#endif
/* Large samples of a run, after the first: every FRAGMENTED_EVERY-th. */
constexpr uint32_t FRAGMENTED_EVERY = 5000;
constexpr const char *ENV_LOSSY = "ZEPH_E2E_LOSSY";

/* The octets of sample sn of a reliable run: the best-effort run's, but
 * every FRAGMENTED_EVERY-th sample of the run is large too. */
std::string reliablePayloadOf(uint32_t sn)
{
    if (sn < 2 || (sn - 1) % FRAGMENTED_EVERY != 0) return payloadOf(sn);
    std::string data = payloadOf(1);
    for (size_t i = 4; i < data.size(); ++i) data[i] = (char)(i * 7 + i / 251 + sn * 13);
    return data;
}

/* A hostile datagram sent to the reader in the middle of a run (its name,
 * see hostileSubmessage). */
constexpr const char *ENV_HOSTILE = "ZEPH_E2E_HOSTILE";

/* Little-endian submessage pieces, as the writer's own submessages are. */
std::string hostileLe32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back((char)((v >> (8 * i)) & 0xFFu));
    return s;
}
std::string hostileBe32(uint32_t v)
{
    std::string s;
    for (int i = 3; i >= 0; --i) s.push_back((char)((v >> (8 * i)) & 0xFFu));
    return s;
}
std::string hostileSn(uint64_t sn) { return hostileLe32((uint32_t)(sn >> 32)) + hostileLe32((uint32_t)sn); }

/* One submessage as the run's writer would send it to the run's reader,
 * with a far sequence number: "far data" a well-formed DATA of 2^40,
 * "fragment size" a DATA_FRAG whose fragment size passes its sample size,
 * "sample size" a DATA_FRAG of a 4 GiB sample, "no sentinel" a DATA whose
 * inline QoS never ends. */
std::string hostileSubmessage(const std::string &kind)
{
    const uint64_t far = 1ull << 40;
    const std::string ids = hostileBe32(readerOid(0)) + hostileBe32(WRITER_GUID.objectId);
    std::string id, flags, body;
    if (kind == "far data") {
        id = "\x15";
        flags = "\x05";
        body = std::string(2, '\0') + std::string("\x10\x00", 2) + ids + hostileSn(far) + payloadOf(2);
    } else if (kind == "no sentinel") {
        id = "\x15";
        flags = "\x03";
        body = std::string(2, '\0') + std::string("\x10\x00", 2) + ids + hostileSn(far) +
               std::string("\x70\x00\x04\x00", 4) + hostileLe32(0);
    } else {
        const bool bigFragment = kind == "fragment size";
        const uint32_t sampleSize = bigFragment ? 100u : 0xFFFFFFFFu;
        const uint16_t fragmentSize = bigFragment ? 200 : 100;
        body = std::string(2, '\0') + std::string("\x1C\x00", 2) + ids + hostileSn(far) + hostileLe32(1) +
               std::string("\x01\x00", 2) + std::string(1, (char)(fragmentSize & 0xFF)) +
               std::string(1, (char)(fragmentSize >> 8)) + hostileLe32(sampleSize) + std::string(fragmentSize, 'x');
        id = "\x16";
        flags = "\x01";
    }
    return id + flags + std::string(1, (char)(body.size() & 0xFF)) + std::string(1, (char)(body.size() >> 8)) + body;
}

/* The whole RTPS message of hostileSubmessage(kind), from the writer's
 * participant. */
std::string hostileMessage(const std::string &kind)
{
    std::string m = std::string("RTPS") + (char)2 + (char)5 + (char)0x01 + (char)0xC5;
    m += hostileBe32(WRITER_PREFIX.hostId) + hostileBe32(WRITER_PREFIX.appId) + hostileBe32(WRITER_PREFIX.instanceId);
    return m + hostileSubmessage(kind);
}

/* Sends bytes to 127.0.0.1:port from a socket of its own; false when it
 * cannot. */
bool sendDatagram(const std::string &bytes, uint32_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const ssize_t n = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
    close(fd);
    return n == (ssize_t)bytes.size();
}

/* Checks every sample the reliable reader hands up: each new one intact and
 * never seen before. A sample is committed once every sample before it has
 * come: below the first clear bit of the receive bitmap when a sample is
 * handed up (its own bit already set), below the bitmap's base on a commit.
 * Each commit must cover only samples that came, in order. */
struct ReliableCheckingListener {
    COMMENDReaderSampleListener sample;
    Shared *shared;
    std::mutex mutex;
    std::set<uint32_t> received; /* not yet committed */
    uint32_t nextCommit = 1;

    explicit ReliableCheckingListener(Shared *s)
        : sample{onNewData, onLostData, onCommit, nullptr, nullptr, nullptr, nullptr, this}, shared(s)
    {}

    void broken(uint32_t sn, BrokenWhy why)
    {
        uint32_t none = 0;
        if (shared->firstBroken.compare_exchange_strong(none, sn == 0 ? UINT32_MAX : sn)) shared->brokenWhy.store(why);
    }

    /* Caller holds mutex. */
    void commitBelow(const VRAKSequenceNumber &firstMissing)
    {
        if (firstMissing.high != 0) {
            broken(0, BROKEN_BEYOND_32_BITS);
            return;
        }
        for (; nextCommit < firstMissing.low; ++nextCommit) {
            const uint32_t sn = nextCommit;
            if (received.erase(sn) == 0) {
                broken(sn, BROKEN_NEVER_CAME);
                return;
            }
            if (sn == 1) {
                shared->largeIntact[0].store(1);
            } else {
                shared->delivered[0].fetch_add(1);
            }
        }
    }

    static int32_t onNewData(const COMMENDReaderSampleListener *l, const void *position, void *, void *,
                             const MIGGeneratorSample *s, int32_t, const ORXNtpTime *, const void *,
                             VRAKWorker *) noexcept
    {
        auto *self = static_cast<ReliableCheckingListener *>(l->userData);
        const uint32_t sn = s->sn.low;
        const std::string expected = reliablePayloadOf(sn);
        const bool intact = s->sn.high == 0 && s->dataBuffer.length == (int32_t)expected.size() &&
                            memcmp(s->dataBuffer.pointer, expected.data(), expected.size()) == 0;
        const auto *bitmap = static_cast<const COMMENDBitmap *>(position);
        VRAKSequenceNumber firstMissing = bitmap->base;
        (void)COMMENDBitmap_getFirstUnsetSn(bitmap, &firstMissing, nullptr);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (!intact || sn < self->nextCommit || !self->received.insert(sn).second) {
            self->broken(sn, !intact ? BROKEN_CHANGED : sn < self->nextCommit ? BROKEN_LATE : BROKEN_TWICE);
            return 1;
        }
        self->commitBelow(firstMissing);
        return 1;
    }

    static int32_t onCommit(const COMMENDReaderSampleListener *l, const void *position, int32_t, const ORXNtpTime *,
                            const void *, VRAKWorker *) noexcept
    {
        auto *self = static_cast<ReliableCheckingListener *>(l->userData);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->commitBelow(static_cast<const COMMENDBitmap *>(position)->base);
        return 1;
    }

    static int32_t onLostData(const COMMENDReaderSampleListener *l, const void *, int32_t, const ORXNtpTime *,
                              int32_t count, const void *, VRAKWorker *) noexcept
    {
        static_cast<ReliableCheckingListener *>(l->userData)->shared->lostReported.fetch_add((uint32_t)count);
        return 1;
    }
};

/* Where a run's reliable writer and reader meet: the transport, the
 * address (UDPv4 only), the reader's and the writer's entry ports and the
 * two GUIDs. */
struct ReliableRoute {
    beparticipant::TransportKind kind = beparticipant::TransportKind::UDPv4;
    std::string address;
    uint32_t readerPort = 0;
    uint32_t writerPort = 0;
    MIGRtpsGuid writerGuid = WRITER_GUID;
    MIGRtpsGuid readerGuid = e2e::readerGuid(0);

    ORXNetioLocator readerLocator() const { return beparticipant::locatorOf(kind, address.c_str(), readerPort); }
    ORXNetioLocator writerLocator() const { return beparticipant::locatorOf(kind, address.c_str(), writerPort); }
};

/* The reliable reader service on the participant (in *serviceOut once
 * made, for the fixture to shut down) and the route's reader on it (its
 * reference in *readerWR when given). */
bool startReliableReader(beparticipant::Runtime &rt, const ReliableRoute &route, ReliableCheckingListener &listener,
                         COMMENDSrReaderService **serviceOut, VRAKWeakReference *readerWR = nullptr)
{
    COMMENDSrReaderService *service =
        COMMENDSrReaderService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
    *serviceOut = service;
    return service != nullptr && srparticipant::createReliableReader(
                                     service, route.readerGuid.objectId, &listener.sample, route.writerGuid,
                                     route.readerLocator(), route.writerLocator(), rt.recordEa, rt.worker, readerWR);
}

/* The reliable writer service on the participant (in *serviceOut once
 * made) and the route's writer on it, lending its samples from store. */
bool startReliableWriter(beparticipant::Runtime &rt, const ReliableRoute &route, srparticipant::SampleSource &store,
                         COMMENDSrWriterService **serviceOut, VRAKWeakReference *writer)
{
    const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
    COMMENDSrWriterService *service =
        COMMENDSrWriterService_new(rt.database, &rt.facade->head, &property, rt.tablesEa, rt.worker);
    *serviceOut = service;
    return service != nullptr &&
           srparticipant::createReliableWriter(&service->base, writer, route.writerGuid.objectId, store.listener(),
                                               rt.transport, route.readerGuid, route.readerLocator(),
                                               route.writerLocator(), rt.recordEa, rt.worker);
}

/* The reader's side of a run once its reader is up: waits until it
 * committed the whole run and the writer is done (or something broke or
 * stopped moving), then checks what it saw. */
void awaitReliableRun(Shared *shared, uint32_t runLength)
{
    const bool finished = waitWhileMoving(
        [&] {
            return (shared->delivered[0].load() == runLength && shared->writerDone.load() == 1) ||
                   shared->firstBroken.load() != 0;
        },
        [&] { return shared->delivered[0].load() + shared->writerDone.load(); });
    EXPECT_TRUE(finished) << "committed " << shared->delivered[0].load() << " of " << runLength << "\n"
                          << logtest::allLogged();
    EXPECT_EQ(shared->firstBroken.load(), 0u)
        << brokenWhyName(shared->brokenWhy.load()) << "; lost reported " << shared->lostReported.load() << "\n"
        << logtest::allLogged();
    EXPECT_EQ(shared->lostReported.load(), 0u);
}

/* The writer's side of a run once its writer is up and the reader is
 * ready: the large sample, then the run, never more than WINDOW ahead of
 * what the reader committed; then every sample must come back
 * acknowledged (the history ends empty). Sets writerDone. */
void writeReliableRun(COMMENDWriterService *s, VRAKWeakReference *writer, srparticipant::SampleSource &store,
                      Shared *shared, uint32_t runLength, bool lossy, VRAKWorker *worker)
{
    auto committed = [shared] { return shared->delivered[0].load(); };
    auto write = [&](uint32_t sn) {
        return store.write(sn, reliablePayloadOf(sn), [&](MIGGeneratorSample *sample, const VRAKSequenceNumber &first) {
            return s->write(s, nullptr, writer, &first, nullptr, sample, nullptr, nullptr, nullptr, worker) == 1;
        });
    };

    ASSERT_TRUE(write(1)) << logtest::allLogged();
    ASSERT_TRUE(waitWhileMoving([&] { return shared->largeIntact[0].load() == 1 || shared->firstBroken.load() != 0; },
                                [] { return 0; }))
        << "the large sample did not arrive\n"
        << logtest::allLogged();
    for (uint32_t k = 1; k <= runLength && shared->firstBroken.load() == 0; ++k) {
        if (k > committed() + WINDOW &&
            !waitWhileMoving([&] { return k <= committed() + WINDOW || shared->firstBroken.load() != 0; }, committed)) {
            ADD_FAILURE() << "the reader stopped at " << committed() << "\n" << logtest::allLogged();
            break;
        }
        ASSERT_TRUE(write(k + 1)) << "write of " << k + 1 << " failed\n" << logtest::allLogged();
    }
    EXPECT_TRUE(waitWhileMoving([&] { return store.held() == 0; }, [&] { return store.acknowledged(); }))
        << store.held() << " samples never acknowledged, first unacknowledged " << store.acknowledged();
    if (auto *history = dynamic_cast<HistoryBackedStore *>(&store)) {
        EXPECT_EQ(history->nonReclaimable(), 0) << "the history counts every sample reclaimable";
        ::testing::Test::RecordProperty("replacedUnacknowledged", std::to_string(history->replacedUnacknowledged()));
    }
    if (auto *driven = dynamic_cast<DriverBackedStore *>(&store)) {
        EXPECT_EQ(driven->nonReclaimable(), 0) << "the driver counts every sample reclaimable";
        EXPECT_EQ(driven->views(), 0u) << "every acknowledged sample's view went once its loans ended";
    }
    shared->writerDone.store(1);
    COMMENDWriterServiceLocalWriterStatistics statistics{};
    ASSERT_EQ(s->getLocalWriterStatistics(s, &statistics, writer, 0, worker), 1);
    EXPECT_EQ(statistics.samplesPushedCount, (int64_t)runLength + 1);
    EXPECT_GE(statistics.fragmentsPushedCount, 2);
    shared->samplesSent.store(statistics.samplesPushedCount + statistics.samplesPulledCount);
    shared->gapsSent.store(statistics.gapsSentCount);
    if (lossy) {
        EXPECT_GT(store.lent(), 0u) << "a lossy run needs repairs";
    }
}

class ReliablePeer : public EndToEndPeer {
protected:
    /* What the facade's threads call back: it outlives the participant. */
    std::unique_ptr<ReliableCheckingListener> listener_;
    /* The writer's sample source, as the run chooses (ENV_HISTORY). */
    std::unique_ptr<srparticipant::SampleSource> store_;

    bool lossy() const { return getenv(ENV_LOSSY) != nullptr; }
    ReliableRoute route() const
    {
        ReliableRoute r;
        r.kind = transport_.kind;
        r.address = address_;
        r.readerPort = port_;
        r.writerPort = writerPort_;
        return r;
    }
};

TEST_F(ReliablePeer, Reader)
{
    if (role_ != "reader") GTEST_SKIP() << "the writer's run";
    ASSERT_NO_FATAL_FAILURE(startParticipant(READER_PREFIX, "e2eR"));
    listener_ = std::make_unique<ReliableCheckingListener>(shared_);
    COMMENDSrReaderService *service = nullptr;
    VRAKWeakReference readerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    const bool started = startReliableReader(rt_, route(), *listener_, &service, &readerWR);
    if (service != nullptr) {
        serviceShutdown_ = [service](VRAKWorker *w) { service->parent.shutdown(&service->parent, w); };
        serviceDelete_ = [service](VRAKWorker *w) { service->parent.deleteService(&service->parent, w); };
    }
    ASSERT_TRUE(started) << logtest::allLogged();
    shared_->readerReady.store(1);
    awaitReliableRun(shared_, run_);
    COMMENDLocalReaderStatistics statistics{};
    EXPECT_EQ(COMMENDSrReaderService_getLocalReaderStatistics(&service->parent, &statistics, &readerWR, 0, worker_), 1);
    shared_->samplesReceivedAgain.store(statistics.duplicate_sample_count.total);
    EXPECT_EQ(service->parent.destroyReader(&service->parent, readerOid(0), worker_), 1);
    if (getenv(ENV_HOSTILE) != nullptr) {
        EXPECT_NE(logtest::allLogged(), "") << "the hostile datagram is dropped with a warning";
    } else {
        EXPECT_EQ(logtest::allLogged(), "") << "nothing is logged at warning level or above";
    }
}

TEST_F(ReliablePeer, Writer)
{
    if (role_ != "writer") GTEST_SKIP() << "the reader's run";
    ASSERT_NO_FATAL_FAILURE(startParticipant(WRITER_PREFIX, "e2eW"));
    store_ = chooseSampleSource(WRITER_GUID, std::max(largeSize, SMALL));
    ASSERT_NE(store_, nullptr) << "the writer history could not be made\n" << logtest::allLogged();
    COMMENDSrWriterService *service = nullptr;
    VRAKWeakReference writer = VRAK_WEAK_REFERENCE_INITIALIZER;
    const bool started = startReliableWriter(rt_, route(), *store_, &service, &writer);
    if (service != nullptr) {
        serviceShutdown_ = [service](VRAKWorker *w) { service->base.shutdown(&service->base, w); };
        serviceDelete_ = [service](VRAKWorker *w) { service->base.deleteService(&service->base, w); };
    }
    ASSERT_TRUE(started) << logtest::allLogged();
    ASSERT_TRUE(facadetest::pollUntil([&] { return shared_->readerReady.load() == 1; }, std::chrono::seconds(60)))
        << "the reader did not start";
    COMMENDWriterService *s = &service->base;
    writeReliableRun(s, &writer, *store_, shared_, run_, lossy(), worker_);
    EXPECT_EQ(s->destroyWriter(s, facadetest::WRITER_OID, worker_), 1);
    EXPECT_EQ(logtest::allLogged(), "") << "nothing is logged at warning level or above";
}

/* Writer and reader on one participant over the intra-process transport:
 * both entry ports share the transport's one queue, so every message
 * either way goes through it, and the writer's bursts (a large sample is
 * a dozen fragments) overflow it now and then. */
class ReliableIntraRun : public ParticipantFixture {
protected:
    void SetUp() override
    {
        if (getenv(ENV_ROLE) != nullptr) GTEST_SKIP() << "not inside a peer";
        transport_.kind = beparticipant::TransportKind::INTRA;
        ParticipantFixture::SetUp();
    }

    /* A run of runLength samples after the large one, committed whole and
     * acknowledged; what the queue refused must have been repaired. The
     * reader's and the writer's entry ports are given (the same port puts
     * both on one receive queue). */
    void runOnOneParticipant(uint32_t runLength, uint32_t readerPort = 7411, uint32_t writerPort = 7412)
    {
        ASSERT_NO_FATAL_FAILURE(startParticipant(WRITER_PREFIX, "e2eI"));
        ReliableRoute route;
        route.kind = transport_.kind;
        route.readerPort = readerPort;
        route.writerPort = writerPort;
        /* One participant: the reader has the writer's prefix. */
        route.readerGuid = {WRITER_PREFIX.hostId, WRITER_PREFIX.appId, WRITER_PREFIX.instanceId, readerOid(0)};

        COMMENDSrReaderService *readerService = nullptr;
        COMMENDSrWriterService *writerService = nullptr;
        VRAKWeakReference writer = VRAK_WEAK_REFERENCE_INITIALIZER;
        const bool readerStarted = startReliableReader(rt_, route, listener_, &readerService);
        const bool writerStarted = readerStarted && startReliableWriter(rt_, route, store_, &writerService, &writer);
        serviceShutdown_ = [readerService, writerService](VRAKWorker *w) {
            if (writerService != nullptr) writerService->base.shutdown(&writerService->base, w);
            if (readerService != nullptr) readerService->parent.shutdown(&readerService->parent, w);
        };
        serviceDelete_ = [readerService, writerService](VRAKWorker *w) {
            if (writerService != nullptr) writerService->base.deleteService(&writerService->base, w);
            if (readerService != nullptr) readerService->parent.deleteService(&readerService->parent, w);
        };
        ASSERT_TRUE(readerStarted && writerStarted) << logtest::allLogged();

        COMMENDWriterService *s = &writerService->base;
        ASSERT_NO_FATAL_FAILURE(writeReliableRun(s, &writer, store_, &shared_, runLength, false, worker_));
        awaitReliableRun(&shared_, runLength);
        EXPECT_EQ(s->destroyWriter(s, facadetest::WRITER_OID, worker_), 1);
        EXPECT_EQ(readerService->parent.destroyReader(&readerService->parent, readerOid(0), worker_), 1);
        /* A full queue refuses the send with a logged error, as the transport
         * does; nothing else is logged. */
        const std::string refused = "Starting 'write' in concurrent queue";
        std::string other;
        for (const logtest::Captured &c : logtest::captured()) {
            if (c.line.find(refused) == std::string::npos && c.line.find_first_not_of("\n") != std::string::npos) {
                other += c.line;
            }
        }
        EXPECT_EQ(other, "") << "nothing but the queue's refusals is logged at warning level or above";
        const int refusals = logtest::countLogged(refused);
        if (refusals > 0) {
            EXPECT_GT(store_.lent(), 0u) << "what the queue refused must have been repaired";
        }
        RecordProperty("refusedSends", refusals);
    }

    /* What the facade's threads call back: it outlives the participant. */
    Shared shared_{};
    ReliableCheckingListener listener_{&shared_};
    srparticipant::SampleStore store_;
};

TEST_F(ReliableIntraRun, RunIsCommittedWholeAndAcknowledged) { runOnOneParticipant(RUN); }

/* The smallest queue the transport accepts holds one message, which the
 * receive thread has on loan while it answers a HEARTBEAT with an ACKNACK
 * or a NACK with a repair: the answers must still get through. Every burst
 * beyond one message is refused, so the run is short. */
class ReliableIntraOneMessageRun : public ReliableIntraRun {
protected:
    void SetUp() override
    {
        ZEPH_Transport_Intra_Property_get_default(&intra_);
        intra_.received_message_count_max = 1;
        transport_.intra = &intra_;
        ReliableIntraRun::SetUp();
    }

    ZEPH_Transport_Intra_Property intra_{};
};

TEST_F(ReliableIntraOneMessageRun, AnswersFromTheReceiveThreadGetThrough) { runOnOneParticipant(2000); }

/* The same over shared memory: the reader and the writer of one
 * participant share one port, whose queue holds one message (the smallest
 * the transport accepts); the receive thread answers while it holds what it
 * received, into that same queue. */
class ReliableShmemOneMessageRun : public ReliableIntraRun {
protected:
    void SetUp() override
    {
        ZEPH_Transport_Shmem_Property_setDefault(&shmem_);
        shmem_.received_message_count_max = 1;
        transport_.shmem = &shmem_;
        ReliableIntraRun::SetUp();
        transport_.kind = beparticipant::TransportKind::SHMEM;
    }

    ZEPH_Transport_Shmem_Property shmem_{};
};

TEST_F(ReliableShmemOneMessageRun, AnswersFromTheReceiveThreadGetThrough)
{
    const uint32_t port = 0x60000u + ((uint32_t)getpid() & 0xFFFFu);
    runOnOneParticipant(2000, port, port);
}

class ReliableEndToEnd : public EndToEndRun {
protected:
    static Run reliableRun(const std::string &address, uint32_t port, uint32_t writerPort, uint32_t runLength)
    {
        Run r;
        r.address = address;
        r.port = port;
        r.writerPort = writerPort;
        r.peerSuite = "ReliablePeer";
        r.runLength = runLength;
        return r;
    }

    /* A run of 20000 samples on loopback, with `env` for both peers. */
    void runLoopback(const std::vector<std::string> &env)
    {
        const uint32_t port = facadetest::freeLoopbackPort();
        const uint32_t writerPort = facadetest::freeLoopbackPort();
        ASSERT_NE(port, 0u);
        ASSERT_NE(writerPort, 0u);
        ASSERT_NE(port, writerPort);
        Run r = reliableRun("127.0.0.1", port, writerPort, 20000);
        r.extraEnv = env;
        runPeers(r);
    }

    /* One namespace with its loopback up; the input hook drops `percent`
     * (a fifth unless said) of the datagrams to either peer's port at random
     * (the output hook would fail the send instead of losing the datagram).
     * Both peers run inside it, with `env` besides. The writer's sends of
     * samples (DATA or DATA_FRAG, first sends and repairs) stay within 1.5
     * a sample. */
    void runLossy(const std::vector<std::string> &env, uint32_t percent = 20)
    {
        const std::string ns = "zeR" + std::to_string(getpid());
        const std::string in = "ip netns exec " + ns + " ";
        const std::string setUp = "ip netns add " + ns + " && ip -n " + ns + " link set lo up && " + in +
                                  "nft add table inet zl && " + in +
                                  "nft add chain inet zl in '{ type filter hook input priority 0; }' && " + in +
                                  "nft add rule inet zl in udp dport '{ 7411, 7412 }' numgen random mod 100 '<' " +
                                  std::to_string(percent) + " drop";
        const std::string made = pcaptest::run("(" + setUp + ") >/dev/null 2>&1 && echo made");
        if (made.find("made") == std::string::npos) {
            pcaptest::run("ip netns del " + ns + " 2>/dev/null");
            GTEST_SKIP() << "a network namespace with an nftables drop rule cannot be made here (needs ip, nft and "
                            "root; scripts/setup.sh installs nftables)";
        }
        Run r = reliableRun("127.0.0.1", 7411, 7412, LOSSY_RUN);
        r.readerWrapper = {"ip", "netns", "exec", ns};
        r.writerWrapper = r.readerWrapper;
        if (percent > 0) r.extraEnv = {std::string(ENV_LOSSY) + "=1"};
        r.extraEnv.insert(r.extraEnv.end(), env.begin(), env.end());
        const auto started = std::chrono::steady_clock::now();
        runPeers(r);
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        const std::string counted = pcaptest::run(in + "nft list chain inet zl in 2>&1");
        pcaptest::run("ip netns del " + ns + " 2>/dev/null");
        RecordProperty("nftables", counted);
        RecordProperty("milliseconds", (int)millis);
        /* With a fifth of the datagrams lost, 1.25 sends a sample is the
         * least possible; repairs must stay near it, not repeat each lost
         * sample dozens of times. */
        const int64_t samples = (int64_t)LOSSY_RUN + 1;
        const int64_t sent = shared_->samplesSent.load();
        RecordProperty("samplesSent", std::to_string(sent));
        printf("run losing %u%%: %lld sends for %lld samples (%.3f a sample) in %lld ms\n", percent, (long long)sent,
               (long long)samples, (double)sent / (double)samples, (long long)millis);
        EXPECT_GE(sent, samples);
        EXPECT_LE(sent * 2, samples * 3) << sent << " DATA or DATA_FRAG for " << samples << " samples";
    }
};

TEST_F(ReliableEndToEnd, LoopbackRunIsCommittedWholeAndAcknowledged) { runLoopback({}); }

/* Keep last over eight instances, 16 deep: samples the reader already
 * has are replaced before they are acknowledged. */
TEST_F(ReliableEndToEnd, LoopbackRunServedFromKeepLastHistory)
{
    runLoopback({std::string(ENV_HISTORY) + "=keep_last:16"});
}

/* The writer's samples written, lent and reclaimed through the
 * writer-history driver. */
TEST_F(ReliableEndToEnd, LoopbackRunServedThroughTheWriterHistoryDriver)
{
    runLoopback({std::string(ENV_HISTORY) + "=driver"});
}

/* Two processes over the shared-memory transport, on ports of this run
 * (so on segment, semaphore and mutex names of its own); whatever the
 * peers left, every object named for those ports is removed before and
 * after the run. */
class ReliableShmemRun : public ReliableEndToEnd {
protected:
    void SetUp() override
    {
        ReliableEndToEnd::SetUp();
        const uint32_t base = 0x50000u + ((uint32_t)getpid() & 0xFFFFu) * 4u;
        readerPort_ = base;
        writerPort_ = base + 1;
        removePortObjects();
    }
    void TearDown() override
    {
        removePortObjects();
        ReliableEndToEnd::TearDown();
    }

    /* Removes the shared-memory objects named for either port's keys
     * (/dev/shm/<name>-<key in hex>); how many there were. */
    int removePortObjects() const
    {
        const ZEPH_Transport_Shmem_Property p = shmemProperty();
        std::set<std::string> suffixes;
        for (const uint32_t port : {readerPort_, writerPort_}) {
            for (const int32_t kind : {ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEGMENT, ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEMAPHORE,
                                       ZEPH_TRANSPORT_SHMEM_KEY_KIND_MUTEX}) {
                char suffix[16];
                snprintf(suffix, sizeof(suffix), "-%x", (unsigned)ZEPH_Transport_Shmem_computeKey(&p, port, kind));
                suffixes.insert(suffix);
            }
        }
        DIR *dir = opendir("/dev/shm");
        if (dir == nullptr) return 0;
        std::vector<std::string> doomed;
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            for (const std::string &suffix : suffixes) {
                if (name.size() > suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                    doomed.push_back("/dev/shm/" + name);
                }
            }
        }
        closedir(dir);
        for (const std::string &path : doomed) unlink(path.c_str());
        return (int)doomed.size();
    }

    uint32_t readerPort_ = 0;
    uint32_t writerPort_ = 0;

    /* The run over the transport named `transport` (ENV_TRANSPORT), with
     * `env` besides. */
    void runOverShmem(const std::string &transport, uint32_t runLength, const std::vector<std::string> &env = {})
    {
        Run r = reliableRun("", readerPort_, writerPort_, runLength);
        r.extraEnv = {std::string(ENV_TRANSPORT) + "=" + transport};
        r.extraEnv.insert(r.extraEnv.end(), env.begin(), env.end());
        /* While the peers run, a plug-in of this process sees both ports
         * served over shared memory: the samples and the acknowledgements
         * go that way. */
        const ZEPH_Transport_Shmem_Property p = shmemProperty();
        ZEPH_Transport_Plugin *probe = ZEPH_Transport_Shmem_newI(&p);
        ASSERT_NE(probe, nullptr);
        bool served[2] = {false, false};
        runPeers(r, [&] {
            const uint32_t ports[2] = {readerPort_, writerPort_};
            for (int i = 0; i < 2; ++i) {
                int32_t isServed = 0;
                ZEPH_Transport_Address any{};
                if (!served[i])
                    ZEPH_Transport_Shmem_check_locator_reachability(probe, &isServed, nullptr, &any, ports[i]);
                served[i] = served[i] || isServed == 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        ZEPH_Transport_Plugin_delete(probe, nullptr);
        EXPECT_TRUE(served[0]) << "the reader's port was never served";
        EXPECT_TRUE(served[1]) << "the writer's port was never served";
        EXPECT_EQ(removePortObjects(), 0) << "the peers left shared-memory objects of their ports behind";
    }
};

TEST_F(ReliableShmemRun, TwoProcessRunIsCommittedWholeAndAcknowledged) { runOverShmem("shmem", RUN); }

/* Ports whose queues hold four messages: the writer's bursts (the window,
 * the fragments of a large sample) overflow the reader's queue, and the
 * reader's answers may find the writer's full; what the transport refused
 * comes across through repairs. */
TEST_F(ReliableShmemRun, SmallQueuesRefusalsAreRepaired) { runOverShmem("shmem:4", 20000); }

TEST_F(ReliableShmemRun, TwoProcessRunServedThroughTheWriterHistoryDriver)
{
    runOverShmem("shmem", 20000, {std::string(ENV_HISTORY) + "=driver"});
}

/* A hostile sender on the link: in the middle of a loopback run, one
 * datagram with a far or forged sequence number, as if from the writer.
 * The run is committed whole and in order and the reader warns. What the
 * writer sent that no loss asked for (samples the reader already had,
 * GAPs for numbers it never wrote) stays within a tenth of the samples.
 * Repairs of samples loopback really dropped (a full socket buffer on a
 * loaded machine) are the protocol's work, not the datagram's: they are
 * recorded, not bounded. */
class ReliableHostileRun : public ReliableEndToEnd, public ::testing::WithParamInterface<const char *> {};

TEST_P(ReliableHostileRun, RunStaysCleanAndTheReaderWarns)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    const uint32_t writerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    ASSERT_NE(writerPort, 0u);
    ASSERT_NE(port, writerPort);
    const uint32_t runLength = 20000;
    Run r = reliableRun("127.0.0.1", port, writerPort, runLength);
    r.extraEnv = {std::string(ENV_HOSTILE) + "=1"};
    const std::string datagram = hostileMessage(GetParam());
    bool sent = false;
    const auto started = std::chrono::steady_clock::now();
    runPeers(r, [&] {
        if (!sent && shared_->delivered[0].load() > runLength / 4) sent = sendDatagram(datagram, port);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(sent) << "the hostile datagram was never sent";
    const int64_t samples = (int64_t)runLength + 1;
    const int64_t sends = shared_->samplesSent.load();
    const int64_t again = shared_->samplesReceivedAgain.load();
    const int64_t gaps = shared_->gapsSent.load();
    RecordProperty("milliseconds", (int)millis);
    RecordProperty("samplesSent", std::to_string(sends));
    RecordProperty("samplesReceivedAgain", std::to_string(again));
    RecordProperty("gapsSent", std::to_string(gaps));
    EXPECT_GE(sends, samples);
    EXPECT_LE((again + gaps) * 10, samples) << again << " samples received again and " << gaps << " GAPs in " << sends
                                            << " sends for " << samples << " samples";
}

INSTANTIATE_TEST_SUITE_P(Datagrams, ReliableHostileRun,
                         ::testing::Values("far data", "fragment size", "sample size", "no sentinel"),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param); });

TEST_F(ReliableEndToEnd, LossyNamespaceRunIsRepairedWhole) { runLossy({}); }

/* The same namespace and run without losses: the time the lossy run is
 * compared with (both are recorded as the property "milliseconds"). */
TEST_F(ReliableEndToEnd, LossFreeNamespaceRunIsTheReference) { runLossy({}, 0); }

/* The whole lossy run, its samples kept in and repaired from a keep-all
 * in-memory writer history that ends empty. */
TEST_F(ReliableEndToEnd, LossyNamespaceRunServedFromKeepAllHistory)
{
    runLossy({std::string(ENV_HISTORY) + "=keep_all"});
}

TEST_F(ReliableEndToEnd, LossyNamespaceRunServedThroughTheWriterHistoryDriver)
{
    runLossy({std::string(ENV_HISTORY) + "=driver"});
}

} // namespace
