/* Samples cross two processes through the presentation layer. One process
 * (this program again, the writer peer selected) writes a keyed type
 * through PRESPsWriter_writeInternal on the real writer-history driver and
 * the real best-effort or reliable writer service; the other (the reader
 * peer) receives through the real reader service of the same kind, whose
 * sample listener hands every DATA to a keyed reader's collator in the
 * reader's exclusive area, as the service core does, and takes through
 * the reader endpoint. Peers are configured by hand (no discovery).
 *
 * The runs: UDPv4 on loopback, shared memory, and a veth pair between two
 * network namespaces whose input hooks drop a fifth of the datagrams.
 * - Reliable: 64 instances are written in turn for some rounds, a quarter
 *   of them disposed and a quarter unregistered; the reader takes once
 *   everything is acknowledged and finds every instance in its state with
 *   view state NEW, the newest sample per instance under keep last 1 and
 *   every sample in order under keep all. One more round then shows the
 *   alive instances NOT_NEW and the reborn ones NEW. Before the reader
 *   exists the acknowledgement wait times out; at the end it returns OK;
 *   the matched destination is the reader's locator; the reader queue
 *   status counts the samples with data the take then takes.
 * - Best effort: the reader takes as samples come; every sample it did not
 *   take between the first and the last it received was reported lost.
 * - Application acknowledgement (reliable, keep all): after the first take
 *   the reader acknowledges explicitly, first up through a sample in the
 *   middle of the run, then everything it read; each time the queue's
 *   acknowledgement state goes out as an APP_ACK through the reliable
 *   reader, the writer's history then holds exactly those samples as
 *   acknowledged (the disposes and the unregisters, whose no-writers
 *   samples carry no number, with the acknowledgement of everything
 *   read), the writer's wait for acknowledgements returns OK, and
 *   the writer's APP_ACK_CONF reaches the collator. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "commend/SrParticipant.h"
#include "pres/psService/PsKeyedReaderPeer.h"
#include "pres/psService/access/PsMatchedDestinations.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "pres/psService/RigWriterSampleListener.h"
#include "support/LogFixture.h"
#include "support/LossyVethPair.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

namespace {

using psreaderpeer::KeyedReader;
using psreaderpeer::Taken;

constexpr const char *ENV_ROLE = "ZEPH_PS2_ROLE";
constexpr const char *ENV_SHARED = "ZEPH_PS2_SHARED";
constexpr const char *ENV_TRANSPORT = "ZEPH_PS2_TRANSPORT"; /* "udpv4" or "shmem" */
constexpr const char *ENV_READER_ADDRESS = "ZEPH_PS2_READER_ADDRESS";
constexpr const char *ENV_WRITER_ADDRESS = "ZEPH_PS2_WRITER_ADDRESS";
constexpr const char *ENV_READER_PORT = "ZEPH_PS2_READER_PORT";
constexpr const char *ENV_WRITER_PORT = "ZEPH_PS2_WRITER_PORT";
constexpr const char *ENV_RELIABLE = "ZEPH_PS2_RELIABLE";
constexpr const char *ENV_KEEP_ALL = "ZEPH_PS2_KEEP_ALL";
constexpr const char *ENV_APP_ACK = "ZEPH_PS2_APP_ACK";
constexpr const char *ENV_SERVICE = "ZEPH_PS2_SERVICE"; /* 1: the service's reader listeners */

/* The writer rig's history names its writer {1, 2, 3, oid}: the
 * participant's prefix is the same, so the reader's virtual writer is the
 * history's. */
const MIGRtpsGuidPrefix WRITER_PREFIX = {1u, 2u, 3u};
const MIGRtpsGuidPrefix READER_PREFIX = {0x01C5E2E3u, 0x00000022u, 0x00000001u};
constexpr uint32_t WRITER_OID = 0x102; /* keyed writer */
constexpr uint32_t READER_OID = 0x107; /* keyed reader */
constexpr int INSTANCES = 64;
/* Reliable runs: rounds of all instances before the states are checked;
 * the first quarter of the instances is then disposed, the second
 * unregistered. */
constexpr uint32_t ROUNDS = 4;
constexpr int DISPOSED_UP_TO = 16;
constexpr int UNREGISTERED_UP_TO = 32;
/* Best-effort runs: samples of the run (then more until the reader saw one
 * past it). */
constexpr uint32_t BEST_EFFORT_RUN = 400;
/* Application acknowledgement: the writes of the reliable run (the rounds,
 * then one dispose or unregister per instance of the first half), and the
 * last one the reader's first acknowledgement covers. */
constexpr uint32_t RUN_WRITES = ROUNDS * INSTANCES + UNREGISTERED_UP_TO;
constexpr uint32_t ACKED_UP_THROUGH = 100;
constexpr uint32_t LAST_DATA = ROUNDS * INSTANCES; /* the run's last write with data */
constexpr uint32_t FIRST_DISPOSE = LAST_DATA + 1;  /* the disposes follow, then the unregisters */

MIGRtpsGuid guidOf(const MIGRtpsGuidPrefix &prefix, uint32_t oid)
{
    return MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId, oid};
}

/* The six bytes of write k (1-based) of instance key: the key first (the
 * writer's type hashes it), then k, then a mark. */
void sampleOf(uint8_t key, uint32_t k, unsigned char out[6])
{
    out[0] = key;
    out[1] = (unsigned char)(k >> 24);
    out[2] = (unsigned char)(k >> 16);
    out[3] = (unsigned char)(k >> 8);
    out[4] = (unsigned char)k;
    out[5] = 0x5A;
}

/* The key of write k of a run: the instances in turn. */
uint8_t keyOfWrite(uint32_t k) { return (uint8_t)((k - 1) % INSTANCES + 1); }

/* What the two processes share. */
struct Shared {
    std::atomic<uint32_t> readerReady; /* the reader's participant and queue are up */
    std::atomic<uint32_t> go;          /* a reliable reader may create its protocol reader */
    std::atomic<uint32_t> phase;       /* writer: 1 the run acknowledged, 2 the last round acknowledged */
    std::atomic<uint32_t> readerPhase; /* reader: 1 checked the run, 2 checked the last round */
    std::atomic<uint32_t> pastRun;     /* best effort: the reader took a sample past the run */
    std::atomic<uint32_t> writesDone;  /* best effort: the writer wrote its last sample */
    std::atomic<uint32_t> writerFailed;
    std::atomic<uint32_t> readerFailed;
    std::atomic<uint32_t> writerExited; /* set by the test once the writer's process ended */
    std::atomic<uint32_t> appAckSeen;   /* writer: 1 the range acknowledged, 2 everything acknowledged */
};

Shared *mapShared(const char *path)
{
    const int fd = open(path, O_RDWR);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, sizeof(Shared)) != 0) {
        close(fd);
        return nullptr;
    }
    void *p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<Shared *>(p);
}

/* The orders of a peer, from its environment. */
struct Orders {
    beparticipant::TransportKind transport = beparticipant::TransportKind::UDPv4;
    std::string readerAddress = "127.0.0.1", writerAddress = "127.0.0.1";
    uint32_t readerPort = 0, writerPort = 0;
    bool reliable = false;
    bool keepAll = false;
    bool appAck = false;
    bool viaService = false;

    /* A number of the environment; 0 when absent. */
    static int number(const char *name)
    {
        const char *value = getenv(name);
        return value != nullptr ? atoi(value) : 0;
    }
    static Orders fromEnvironment()
    {
        Orders o;
        const char *t = getenv(ENV_TRANSPORT);
        if (t != nullptr && strcmp(t, "shmem") == 0) o.transport = beparticipant::TransportKind::SHMEM;
        if (getenv(ENV_READER_ADDRESS) != nullptr) o.readerAddress = getenv(ENV_READER_ADDRESS);
        if (getenv(ENV_WRITER_ADDRESS) != nullptr) o.writerAddress = getenv(ENV_WRITER_ADDRESS);
        o.readerPort = (uint32_t)number(ENV_READER_PORT);
        o.writerPort = (uint32_t)number(ENV_WRITER_PORT);
        o.reliable = number(ENV_RELIABLE) != 0;
        o.keepAll = number(ENV_KEEP_ALL) != 0;
        o.appAck = number(ENV_APP_ACK) != 0;
        o.viaService = number(ENV_SERVICE) != 0;
        return o;
    }
    ORXNetioLocator readerLocator() const
    {
        return beparticipant::locatorOf(transport, readerAddress.c_str(), readerPort);
    }
    ORXNetioLocator writerLocator() const
    {
        return beparticipant::locatorOf(transport, writerAddress.c_str(), writerPort);
    }
    beparticipant::TransportChoice choice(ZEPH_Transport_Shmem_Property *shmem) const
    {
        beparticipant::TransportChoice c;
        c.kind = transport;
        if (transport == beparticipant::TransportKind::SHMEM) {
            ZEPH_Transport_Shmem_Property_setDefault(shmem);
            c.shmem = shmem;
        }
        return c;
    }
};


/* The writer failed or its process ended: nothing more will come. */
bool writerGone(const Shared *shared) { return shared->writerFailed.load() != 0 || shared->writerExited.load() != 0; }

/* What the reader expects of an instance after the run. */
int32_t expectedState(uint8_t key)
{
    if (key <= DISPOSED_UP_TO) return PRES_INSTANCE_STATE_DISPOSED;
    if (key <= UNREGISTERED_UP_TO) return PRES_INSTANCE_STATE_NO_WRITERS;
    return PRES_INSTANCE_STATE_ALIVE;
}

/* The reliable run's checks of the first take (everything acknowledged). */
void checkRun(const std::vector<Taken> &taken, bool keepAll)
{
    std::map<uint8_t, std::vector<Taken>> byKey;
    for (const Taken &t : taken) byKey[t.key].push_back(t);
    ASSERT_EQ(byKey.size(), (size_t)INSTANCES);
    for (const auto &[key, samples] : byKey) {
        std::vector<uint32_t> valid;
        for (const Taken &t : samples) {
            EXPECT_EQ(t.instanceState, expectedState(key)) << "instance " << (int)key;
            EXPECT_EQ(t.viewState, PRES_VIEW_STATE_NEW) << "instance " << (int)key;
            EXPECT_EQ(t.sampleState, PRES_SAMPLE_STATE_NOT_READ) << "instance " << (int)key;
            if (t.valid) valid.push_back(t.k);
        }
        std::vector<uint32_t> expected;
        for (uint32_t round = keepAll ? 0 : ROUNDS - 1; round < ROUNDS; ++round) {
            expected.push_back(round * INSTANCES + key);
        }
        EXPECT_EQ(valid, expected) << "instance " << (int)key;
    }
}

/* The checks of the round written after the first take: an alive instance
 * read before is NOT_NEW, a reborn one NEW; all alive again. */
void checkLastRound(const std::vector<Taken> &taken)
{
    ASSERT_EQ(taken.size(), (size_t)INSTANCES);
    for (const Taken &t : taken) {
        ASSERT_TRUE(t.valid);
        EXPECT_EQ(t.k, ROUNDS * INSTANCES + t.key);
        EXPECT_EQ(t.instanceState, PRES_INSTANCE_STATE_ALIVE) << "instance " << (int)t.key;
        EXPECT_EQ(t.viewState, t.key <= UNREGISTERED_UP_TO ? PRES_VIEW_STATE_NEW : PRES_VIEW_STATE_NOT_NEW)
            << "instance " << (int)t.key;
    }
}

/* Takes once the writer reached phase, after the queue status counted
 * what is there. */
std::vector<Taken> takeAtPhase(Shared *shared, KeyedReader &reader, uint32_t phase, size_t expected)
{
    std::vector<Taken> taken;
    EXPECT_TRUE(testsupport::pollUntil([&] { return shared->phase.load() >= phase || writerGone(shared); },
                                       std::chrono::seconds(120)));
    /* Acknowledged is received; the commit may still be on its way. */
    int32_t status[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(testsupport::pollUntil([&] { return reader.queueStatus(status) && status[2] >= (int32_t)expected; },
                                       std::chrono::seconds(10)))
        << "counted " << status[2] << " of " << expected << " entries " << status[0] << " held " << status[1];
    EXPECT_TRUE(reader.takeAll(&taken));
    int32_t stored = 0, valid = 0;
    for (const Taken &t : taken) {
        stored += t.stored ? 1 : 0;
        valid += t.valid ? 1 : 0;
    }
    EXPECT_EQ(valid, status[2]) << "the queue status counts the samples with data the take takes";
    EXPECT_EQ(stored, status[0]) << "stored " << stored << " counted " << status[2] << " held " << status[1];
    int32_t after[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(reader.queueStatus(after));
    EXPECT_EQ(after[2], 0);
    return taken;
}

/* Sends the writer queue's acknowledgement state as an APP_ACK through the
 * reliable reader until the writer saw it (seen reaches phase). */
void sendAppAckUntilSeen(Shared *shared, COMMENDSrReaderService *service, const VRAKWeakReference *readerWR,
                         KeyedReader &reader, uint32_t phase, VRAKWorker *worker)
{
    MIGRtpsGuid writer = guidOf(WRITER_PREFIX, WRITER_OID);
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            if (shared->appAckSeen.load() >= phase || writerGone(shared)) return true;
            psreaderpeer::AppAckMessage message;
            EXPECT_TRUE(reader.appAckMessage(&message));
            EXPECT_EQ(MIGRtpsAppAck_getVirtualWriterCount(&message.appAck), 1u) << "the writer's own virtual writer";
            int32_t failure = -1;
            EXPECT_EQ(COMMENDSrReaderService_sendAppAck(&service->parent, &failure, readerWR, &writer, &message.appAck,
                                                        worker),
                      1);
            EXPECT_EQ(failure, 0);
            return false;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(200)))
        << "the writer never saw acknowledgement " << phase;
}

/* The reader's explicit acknowledgements across the processes: up through
 * a sample of the run, then everything read; the writer confirms each
 * APP_ACK. */
void acknowledgeAcrossProcesses(Shared *shared, COMMENDSrReaderService *service, const VRAKWeakReference *readerWR,
                                KeyedReader &reader, VRAKWorker *worker)
{
    const MIGRtpsGuid writer = guidOf(WRITER_PREFIX, WRITER_OID);
    const VRAKSequenceNumber upThrough = {0, ACKED_UP_THROUGH};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsReader_acknowledgeUpThroughSample(reader.endpoint(), &reason, &writer, &upThrough, nullptr, worker),
              1);
    sendAppAckUntilSeen(shared, service, readerWR, reader, 1, worker);
    ASSERT_EQ(PRESPsReader_acknowledgeAll(reader.endpoint(), &reason, nullptr, worker), 1);
    sendAppAckUntilSeen(shared, service, readerWR, reader, 2, worker);
    EXPECT_TRUE(testsupport::pollUntil([&] { return reader.intake.confirmations.load() > 0 || writerGone(shared); },
                                       std::chrono::seconds(30)))
        << "no APP_ACK_CONF reached the collator";
    EXPECT_GT(reader.intake.confirmations.load(), 0);
}

void runReliableReader(Shared *shared, beparticipant::Runtime &rt, KeyedReader &reader, const Orders &o)
{
    COMMENDSrReaderService *service =
        COMMENDSrReaderService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
    ASSERT_NE(service, nullptr);
    shared->readerReady.store(1);
    EXPECT_TRUE(
        testsupport::pollUntil([&] { return shared->go.load() != 0 || writerGone(shared); }, std::chrono::seconds(60)));
    VRAKWeakReference readerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    const bool created = srparticipant::createReliableReader(
        service, READER_OID, o.viaService ? reader.serviceSampleListener() : &reader.intake.listener,
        guidOf(WRITER_PREFIX, WRITER_OID), o.readerLocator(), o.writerLocator(), rt.recordEa, rt.worker, &readerWR,
        o.viaService ? reader.cookie() : nullptr, o.viaService ? reader.serviceActivityListener() : nullptr);
    EXPECT_TRUE(created);
    if (created) {
        /* Keep last 1: the newest sample per instance; keep all: each one. */
        const size_t expected = o.keepAll ? (size_t)ROUNDS * INSTANCES : (size_t)INSTANCES;
        const std::vector<Taken> run = takeAtPhase(shared, reader, 1, expected);
        checkRun(run, o.keepAll);
        if (o.appAck) acknowledgeAcrossProcesses(shared, service, &readerWR, reader, rt.worker);
        shared->readerPhase.store(1);
        checkLastRound(takeAtPhase(shared, reader, 2, INSTANCES));
        EXPECT_EQ(reader.lostCount(), 0);
        if (o.viaService) {
            EXPECT_GT(reader.dataAvailableCalls(), 0);
            EXPECT_EQ(reader.matchState(), PRES_PS_MATCH_STATE_ALIVE);
        }
        shared->readerPhase.store(2);
        EXPECT_EQ(service->parent.destroyReader(&service->parent, READER_OID, rt.worker), 1);
    }
    reader.finish();
    EXPECT_TRUE(rt.stopWithService(&service->parent));
}

void runBestEffortReader(Shared *shared, beparticipant::Runtime &rt, KeyedReader &reader, const Orders &o)
{
    COMMENDBeReaderService *service =
        COMMENDBeReaderService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
    ASSERT_NE(service, nullptr);
    const bool created = beparticipant::createReaderOf(
        &service->base, READER_OID, o.viaService ? reader.serviceSampleListener() : &reader.intake.listener,
        guidOf(WRITER_PREFIX, WRITER_OID), o.readerLocator(), rt.recordEa, rt.worker, beparticipant::REASSEMBLY_SIZE,
        o.viaService ? reader.serviceActivityListener() : nullptr, o.viaService ? reader.cookie() : nullptr);
    EXPECT_TRUE(created);
    shared->readerReady.store(1);
    if (created) {
        std::vector<Taken> taken;
        EXPECT_TRUE(testsupport::pollUntil(
            [&] {
                EXPECT_TRUE(reader.takeAll(&taken));
                for (const Taken &t : taken) {
                    if (t.k > BEST_EFFORT_RUN) return true;
                }
                return writerGone(shared);
            },
            std::chrono::seconds(60)));
        shared->pastRun.store(1);
        /* The writer's last samples, written while the reader was taking,
         * may still arrive, and a loss among them adds to the lost count:
         * the counts are compared once the writer has stopped and three
         * takes in a row, 50 ms apart, found no new sample and no new loss. */
        int64_t lost = reader.lostCount();
        size_t takenBefore = taken.size();
        int quiet = 0;
        EXPECT_TRUE(testsupport::pollUntil(
            [&] {
                if (shared->writesDone.load() == 0 && !writerGone(shared)) return false;
                EXPECT_TRUE(reader.takeAll(&taken));
                const int64_t lostNow = reader.lostCount();
                quiet = taken.size() == takenBefore && lostNow == lost ? quiet + 1 : 0;
                takenBefore = taken.size();
                lost = lostNow;
                return quiet >= 3;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(50)));
        /* Every write from the first to the last taken was taken once or
         * reported lost. */
        uint32_t first = UINT32_MAX, last = 0;
        std::vector<bool> seen;
        for (const Taken &t : taken) {
            ASSERT_TRUE(t.valid);
            ASSERT_NE(t.k, UINT32_MAX) << "a changed sample";
            EXPECT_EQ(t.key, keyOfWrite(t.k));
            first = std::min(first, t.k);
            last = std::max(last, t.k);
            if (seen.size() <= t.k) seen.resize(t.k + 1);
            EXPECT_FALSE(seen[t.k]) << "write " << t.k << " taken twice";
            seen[t.k] = true;
        }
        if (o.viaService) {
            EXPECT_GT(reader.dataAvailableCalls(), 0);
        }
        printf("best effort: taken %zu, lost %lld, writes %u..%u\n", taken.size(), (long long)lost, first, last);
        EXPECT_EQ((int64_t)taken.size() + lost, (int64_t)last - first + 1);
        EXPECT_EQ(reader.intake.refused.load(), 0);
        EXPECT_EQ(service->base.destroyReader(&service->base, READER_OID, rt.worker), 1);
    }
    reader.finish();
    EXPECT_TRUE(rt.stopWithService(&service->base));
}

TEST(PsTwoProcessPeer, Reader)
{
    const char *role = getenv(ENV_ROLE);
    if (role == nullptr || std::string(role) != "reader") GTEST_SKIP() << "only inside the reader process";
    Shared *shared = mapShared(getenv(ENV_SHARED));
    ASSERT_NE(shared, nullptr);
    const Orders o = Orders::fromEnvironment();
    ZEPH_Transport_Shmem_Property shmem;
    beparticipant::Runtime rt;
    bool ok = rt.start(READER_PREFIX, "ps2R", o.choice(&shmem));
    EXPECT_TRUE(ok);
    if (ok) {
        KeyedReader reader;
        ok =
            reader.start(rt, READER_OID, guidOf(WRITER_PREFIX, WRITER_OID), o.reliable, o.keepAll, INSTANCES, o.appAck);
        if (ok && o.viaService) ok = reader.useService(o.reliable);
        EXPECT_TRUE(ok);
        if (ok && o.reliable) runReliableReader(shared, rt, reader, o);
        if (ok && !o.reliable) runBestEffortReader(shared, rt, reader, o);
    }
    if (::testing::Test::HasFailure() || !ok) shared->readerFailed.store(1);
    munmap(shared, sizeof(Shared));
}

/* ---- The writer peer ------------------------------------------------------------------------ */

/* The keyed writer of a rig inside the writer peer's runtime. */
struct KeyedWriter {
    psrig::Rig rig;

    bool start(beparticipant::Runtime &rt, bool reliable, bool appAck = false)
    {
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        settings.keyKind = PRES_TYPEPLUGIN_USER_KEY;
        settings.reliabilityKind = reliable ? PRES_PS_RELIABILITY_RELIABLE : 1;
        settings.maxBlockingTime = {30, 0};
        settings.acknowledgmentKind = appAck ? 1 : 0;
        return rig.startIn(settings, rt.factory, rt.database, rt.worker, rt.recordEa);
    }
    int32_t write(uint8_t key, uint32_t k, VRAKWorker *worker)
    {
        unsigned char sample[6];
        sampleOf(key, k, sample);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsWriter_writeInternal(&rig.writer, nullptr, &reason, nullptr, nullptr, sample, nullptr, worker);
    }
    int32_t dispose(uint8_t key, VRAKWorker *worker)
    {
        unsigned char sample[6];
        sampleOf(key, 0, sample);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsWriter_disposeInternal(&rig.writer, &reason, nullptr, nullptr, sample, nullptr, worker);
    }
    int32_t unregister(uint8_t key, VRAKWorker *worker)
    {
        unsigned char sample[6];
        sampleOf(key, 0, sample);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsWriter_unregisterInstanceInternal(&rig.writer, &reason, nullptr, sample, nullptr, nullptr, worker);
    }
    /* Rounds from..to of all instances, in turn. */
    bool writeRounds(uint32_t from, uint32_t to, VRAKWorker *worker)
    {
        for (uint32_t round = from; round <= to; ++round) {
            for (int i = 1; i <= INSTANCES; ++i) {
                if (write((uint8_t)i, round * INSTANCES + (uint32_t)i, worker) != 1) return false;
            }
        }
        return true;
    }
};

/* The matched destinations of the writer: the reader's locator alone. */
void checkDestinations(PRESPsWriter *writer, const ORXNetioLocator &expected, VRAKWorker *worker)
{
    const int32_t count = PRESPsWriter_getMatchedDestinations(writer, nullptr, 0, worker);
    ASSERT_EQ(count, 1);
    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    ASSERT_EQ(PRESPsWriter_getMatchedDestinations(writer, &locator, 1, worker), 1);
    EXPECT_EQ(locator.kind, expected.kind);
    EXPECT_EQ(locator.port, expected.port);
    EXPECT_EQ(memcmp(locator.address, expected.address, sizeof(expected.address)), 0);
    ORXNetioLocator_finalize(&locator);
}

/* The reader acknowledging by application: a remote reader of the writer's
 * history that acknowledges samples. */
bool assertAppAckReader(KeyedWriter &w, VRAKWorker *worker)
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, w.rig.writerEa)) return false;
    const MIGRtpsGuid reader = guidOf(READER_PREFIX, READER_OID);
    const int32_t asserted =
        PRESWriterHistoryDriver_assertRemoteReader(w.rig.driver, &reader, nullptr, 1, 0, 0, worker);
    (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, w.rig.writerEa);
    return asserted == 1;
}

/* The writer's history sees the reader's acknowledgements: first the
 * samples up through ACKED_UP_THROUGH alone, then every sample read. */
void checkAppAcks(Shared *shared, KeyedWriter &w, const psrig::WriterSampleListener &listener, VRAKWorker *worker)
{
    auto acknowledged = [&](uint32_t sn) {
        PRESWriterHistoryDriverOriginalWriterInfo identity{};
        identity.guid = w.rig.writer.guid;
        identity.sn = {0, sn};
        int32_t isAppAck = -1;
        EXPECT_EQ(PRESWriter_isSampleAppAck(&w.rig.writer, &isAppAck, &identity, worker), PRES_RETURN_OK);
        return isAppAck == 1;
    };
    EXPECT_TRUE(testsupport::pollUntil([&] { return acknowledged(ACKED_UP_THROUGH) || shared->readerFailed.load(); },
                                       std::chrono::seconds(60)))
        << logtest::allLogged();
    EXPECT_TRUE(acknowledged(1));
    EXPECT_FALSE(acknowledged(ACKED_UP_THROUGH + 1)) << "only the range was acknowledged yet";
    EXPECT_FALSE(acknowledged(LAST_DATA));
    EXPECT_FALSE(acknowledged(FIRST_DISPOSE)) << "a dispose the reader presents waits for its application";
    /* Nothing presents an unregister but the instance's no-writers sample,
     * which carries no number: it goes with the acknowledgement of
     * everything read. */
    EXPECT_FALSE(acknowledged(RUN_WRITES));
    shared->appAckSeen.store(1);
    EXPECT_TRUE(testsupport::pollUntil([&] { return acknowledged(RUN_WRITES) || shared->readerFailed.load(); },
                                       std::chrono::seconds(60)))
        << logtest::allLogged();
    for (uint32_t sn :
         {ACKED_UP_THROUGH + 1, LAST_DATA, FIRST_DISPOSE, FIRST_DISPOSE + DISPOSED_UP_TO - 1, RUN_WRITES}) {
        EXPECT_TRUE(acknowledged(sn)) << "write " << sn;
    }
    EXPECT_GE(listener.appAcks(), 2u);
    shared->appAckSeen.store(2);
}

void runReliableWriter(Shared *shared, beparticipant::Runtime &rt, const Orders &o)
{
    const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
    COMMENDSrWriterService *srw =
        COMMENDSrWriterService_new(rt.database, &rt.facade->head, &property, rt.tablesEa, rt.worker);
    ASSERT_NE(srw, nullptr);
    COMMENDWriterService *s = &srw->base;
    {
        KeyedWriter w;
        ASSERT_TRUE(w.start(rt, true, o.appAck));
        psrig::WriterSampleListener sampleListener(&w.rig);
        bool destroyed = false;
        struct EarlyEnd {
            std::function<void()> run;
            ~EarlyEnd() { run(); }
        } earlyEnd{[&] {
            if (!destroyed) (void)s->destroyWriter(s, WRITER_OID, rt.worker);
        }};
        VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_TRUE(srparticipant::createReliableWriter(s, &writerWR, WRITER_OID, sampleListener.listener(),
                                                        rt.transport, guidOf(READER_PREFIX, READER_OID),
                                                        o.readerLocator(), o.writerLocator(), rt.recordEa, rt.worker));
        w.rig.service.reliableWriterService = s;
        w.rig.commendRefs[0].reliable = writerWR;
        ASSERT_TRUE(w.rig.matchReader(guidOf(READER_PREFIX, READER_OID), PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 1,
                                      nullptr, false, o.appAck ? 1 : 0));
        if (o.appAck) {
            ASSERT_TRUE(assertAppAckReader(w, rt.worker));
        }
        ASSERT_TRUE(w.rig.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->bestEffortServiceBypass = 1; }));
        ASSERT_TRUE(testsupport::pollUntil(
            [&] { return shared->readerReady.load() != 0 || shared->readerFailed.load(); }, std::chrono::seconds(60)));

        /* The first round goes out before the reader exists: it comes by
         * repair, and nobody acknowledges it yet. */
        ASSERT_TRUE(w.writeRounds(0, 0, rt.worker)) << logtest::allLogged();
        const ORXNtpTime shortWait = {0, 0x20000000u};
        EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&w.rig.writer, &shortWait, rt.worker), PRES_RETURN_TIMEOUT);
        checkDestinations(&w.rig.writer, o.readerLocator(), rt.worker);
        shared->go.store(1);

        ASSERT_TRUE(w.writeRounds(1, ROUNDS - 1, rt.worker)) << logtest::allLogged();
        for (int i = 1; i <= DISPOSED_UP_TO; ++i) ASSERT_EQ(w.dispose((uint8_t)i, rt.worker), 1);
        for (int i = DISPOSED_UP_TO + 1; i <= UNREGISTERED_UP_TO; ++i) {
            ASSERT_EQ(w.unregister((uint8_t)i, rt.worker), 1);
        }
        const ORXNtpTime longWait = {60, 0};
        if (o.appAck) {
            /* Kept until the reader's application acknowledges them: once
             * the protocol acknowledged everything the reader takes and
             * acknowledges. */
            EXPECT_TRUE(testsupport::pollUntil([&] { return sampleListener.firstUnackedLow() > RUN_WRITES; },
                                               std::chrono::seconds(60)));
            shared->phase.store(1);
            checkAppAcks(shared, w, sampleListener, rt.worker);
            /* Every write of the run, disposes and unregisters too, is
             * acknowledged by the reader's application now. */
            EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&w.rig.writer, &longWait, rt.worker), PRES_RETURN_OK);
        } else {
            EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&w.rig.writer, &longWait, rt.worker), PRES_RETURN_OK);
            EXPECT_EQ(w.rig.held(), 0) << "samples never acknowledged";
            shared->phase.store(1);
        }

        ASSERT_TRUE(testsupport::pollUntil(
            [&] { return shared->readerPhase.load() >= 1 || shared->readerFailed.load(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(w.writeRounds(ROUNDS, ROUNDS, rt.worker)) << logtest::allLogged();
        if (!o.appAck) {
            EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&w.rig.writer, &longWait, rt.worker), PRES_RETURN_OK);
        }
        shared->phase.store(2);
        EXPECT_TRUE(testsupport::pollUntil(
            [&] { return shared->readerPhase.load() >= 2 || shared->readerFailed.load(); }, std::chrono::seconds(60)));
        EXPECT_GT(sampleListener.lent(), 0u) << "the first round came by repair";
        EXPECT_EQ(s->destroyWriter(s, WRITER_OID, rt.worker), 1);
        destroyed = true;
        EXPECT_EQ(sampleListener.openLoans(), 0u);
    }
    EXPECT_TRUE(rt.stopWithService(s));
}

void runBestEffortWriter(Shared *shared, beparticipant::Runtime &rt, const Orders &o)
{
    COMMENDBeWriterService *bew =
        COMMENDBeWriterService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
    ASSERT_NE(bew, nullptr);
    const MIGRtpsGuid readerGuid = guidOf(READER_PREFIX, READER_OID);
    VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(beparticipant::createWriterWithReaders(&bew->parent, &writerWR, WRITER_OID, rt.transport, &readerGuid,
                                                       1, o.readerLocator(), rt.recordEa, rt.worker));
    {
        KeyedWriter w;
        ASSERT_TRUE(w.start(rt, false));
        w.rig.service.bestEffortWriterService = &bew->parent;
        w.rig.commendRefs[0].bestEffort = writerWR;
        ASSERT_TRUE(w.rig.matchReader(readerGuid));
        checkDestinations(&w.rig.writer, o.readerLocator(), rt.worker);
        ASSERT_TRUE(testsupport::pollUntil(
            [&] { return shared->readerReady.load() != 0 || shared->readerFailed.load(); }, std::chrono::seconds(60)));
        uint32_t k = 1;
        for (; k <= BEST_EFFORT_RUN; ++k) ASSERT_EQ(w.write(keyOfWrite(k), k, rt.worker), 1);
        /* Then more, paced, until the reader took one past the run: the
         * run's last losses fall between samples it received. */
        EXPECT_TRUE(testsupport::pollUntil(
            [&] {
                EXPECT_EQ(w.write(keyOfWrite(k), k, rt.worker), 1);
                ++k;
                return shared->pastRun.load() != 0 || shared->readerFailed.load() != 0;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(5)));
        shared->writesDone.store(1);
        w.rig.finish();
    }
    EXPECT_EQ(bew->parent.destroyWriter(&bew->parent, WRITER_OID, rt.worker), 1);
    EXPECT_TRUE(rt.stopWithService(&bew->parent));
}

TEST(PsTwoProcessPeer, Writer)
{
    const char *role = getenv(ENV_ROLE);
    if (role == nullptr || std::string(role) != "writer") GTEST_SKIP() << "only inside the writer process";
    Shared *shared = mapShared(getenv(ENV_SHARED));
    ASSERT_NE(shared, nullptr);
    const Orders o = Orders::fromEnvironment();
    ZEPH_Transport_Shmem_Property shmem;
    beparticipant::Runtime rt;
    const bool ok = rt.start(WRITER_PREFIX, "ps2W", o.choice(&shmem));
    EXPECT_TRUE(ok);
    if (ok && o.reliable) runReliableWriter(shared, rt, o);
    if (ok && !o.reliable) runBestEffortWriter(shared, rt, o);
    if (::testing::Test::HasFailure() || !ok) shared->writerFailed.store(1);
    munmap(shared, sizeof(Shared));
}

/* ---- The runs -------------------------------------------------------------------------------- */

class PsTwoProcess : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        if (getenv(ENV_ROLE) != nullptr) GTEST_SKIP() << "not inside a peer";
        char path[] = "/dev/shm/zeph_ps2_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = path;
        shared_ = mapShared(path);
        ASSERT_NE(shared_, nullptr);
    }
    void TearDown() override
    {
        if (shared_ != nullptr) munmap(shared_, sizeof(Shared));
        if (!path_.empty()) unlink(path_.c_str());
        LogFixture::TearDown();
    }

    struct Run {
        std::string transport = "udpv4";
        std::string readerAddress = "127.0.0.1", writerAddress = "127.0.0.1";
        uint32_t readerPort = 0, writerPort = 0;
        bool reliable = false;
        bool keepAll = false;
        bool appAck = false;
        bool viaService = false;
        std::vector<std::string> readerWrapper, writerWrapper;
    };

    /* Loopback ports (free now) for a run on this host. */
    static bool loopbackPorts(Run *r)
    {
        r->readerPort = facadetest::freeLoopbackPort();
        r->writerPort = facadetest::freeLoopbackPort();
        for (int i = 0; i < 10 && r->writerPort == r->readerPort; ++i) r->writerPort = facadetest::freeLoopbackPort();
        return r->readerPort != 0 && r->writerPort != 0 && r->readerPort != r->writerPort;
    }

    void runPeers(const Run &r)
    {
        const std::vector<std::string> common = {std::string(ENV_SHARED) + "=" + path_,
                                                 std::string(ENV_TRANSPORT) + "=" + r.transport,
                                                 std::string(ENV_READER_ADDRESS) + "=" + r.readerAddress,
                                                 std::string(ENV_WRITER_ADDRESS) + "=" + r.writerAddress,
                                                 std::string(ENV_READER_PORT) + "=" + std::to_string(r.readerPort),
                                                 std::string(ENV_WRITER_PORT) + "=" + std::to_string(r.writerPort),
                                                 std::string(ENV_RELIABLE) + "=" + (r.reliable ? "1" : "0"),
                                                 std::string(ENV_KEEP_ALL) + "=" + (r.keepAll ? "1" : "0"),
                                                 std::string(ENV_APP_ACK) + "=" + (r.appAck ? "1" : "0"),
                                                 std::string(ENV_SERVICE) + "=" + (r.viaService ? "1" : "0")};
        std::vector<std::string> env = common;
        env.push_back(std::string(ENV_ROLE) + "=reader");
        const pid_t reader = peerprocess::spawnSelf("PsTwoProcessPeer.Reader", env, r.readerWrapper);
        ASSERT_GT(reader, 0);
        env = common;
        env.push_back(std::string(ENV_ROLE) + "=writer");
        const pid_t writer = peerprocess::spawnSelf("PsTwoProcessPeer.Writer", env, r.writerWrapper);
        if (writer <= 0) {
            shared_->writerFailed.store(1);
            (void)peerprocess::waitFor(reader, std::chrono::seconds(60));
            FAIL() << "the writer did not start";
        }
        EXPECT_EQ(peerprocess::waitFor(writer, std::chrono::seconds(240)), 0) << "the writer failed (output above)";
        shared_->writerExited.store(1);
        EXPECT_EQ(peerprocess::waitFor(reader, std::chrono::seconds(60)), 0) << "the reader failed (output above)";
        EXPECT_EQ(shared_->readerFailed.load(), 0u);
    }

    std::string path_;
    Shared *shared_ = nullptr;
};

TEST_F(PsTwoProcess, LoopbackReliableKeepLastOneKeepsTheNewestPerInstanceWithItsStates)
{
    Run r;
    ASSERT_TRUE(loopbackPorts(&r));
    r.reliable = true;
    runPeers(r);
}

TEST_F(PsTwoProcess, LoopbackReliableKeepAllDeliversEverySampleInOrder)
{
    Run r;
    ASSERT_TRUE(loopbackPorts(&r));
    r.reliable = true;
    r.keepAll = true;
    runPeers(r);
}

TEST_F(PsTwoProcess, LoopbackExplicitAcknowledgementsReachTheWriterAsAppAckAndComeBackConfirmed)
{
    Run r;
    ASSERT_TRUE(loopbackPorts(&r));
    r.reliable = true;
    r.keepAll = true;
    r.appAck = true;
    runPeers(r);
}

TEST_F(PsTwoProcess, LoopbackBestEffortTakenPlusLostIsWritten)
{
    Run r;
    ASSERT_TRUE(loopbackPorts(&r));
    r.keepAll = true;
    runPeers(r);
}

/* The same runs with the service's reader listeners between the protocol
 * reader and the collator. */
TEST_F(PsTwoProcess, LoopbackReliableKeepAllThroughTheServiceListeners)
{
    Run r;
    ASSERT_TRUE(loopbackPorts(&r));
    r.reliable = true;
    r.keepAll = true;
    r.viaService = true;
    runPeers(r);
}

TEST_F(PsTwoProcess, LoopbackBestEffortThroughTheServiceListeners)
{
    Run r;
    ASSERT_TRUE(loopbackPorts(&r));
    r.keepAll = true;
    r.viaService = true;
    runPeers(r);
}

TEST_F(PsTwoProcess, SharedMemoryReliableKeepLastOne)
{
    Run r;
    ASSERT_TRUE(loopbackPorts(&r));
    r.transport = "shmem";
    r.reliable = true;
    runPeers(r);
}

TEST_F(PsTwoProcess, SharedMemoryBestEffortTakenPlusLostIsWritten)
{
    Run r;
    ASSERT_TRUE(loopbackPorts(&r));
    r.transport = "shmem";
    r.keepAll = true;
    runPeers(r);
}

/* Two namespaces joined by a veth pair; each one's input hook drops a
 * fifth of the datagrams to the peers' ports. */
class PsTwoProcessLossy : public PsTwoProcess {
protected:
    void SetUp() override
    {
        PsTwoProcess::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!link_.make({7411, 7412}, 20)) GTEST_SKIP() << testsupport::LossyVethPair::SKIP_REASON;
    }
    void TearDown() override
    {
        const std::string rules = link_.ruleListing();
        if (!rules.empty()) RecordProperty("nftables", rules);
        link_.remove();
        PsTwoProcess::TearDown();
    }
    Run lossyRun() const
    {
        Run r;
        r.readerAddress = testsupport::LossyVethPair::ADDRESS_B;
        r.writerAddress = testsupport::LossyVethPair::ADDRESS_A;
        r.readerPort = 7411;
        r.writerPort = 7412;
        r.readerWrapper = link_.wrapperB();
        r.writerWrapper = link_.wrapperA();
        return r;
    }
    testsupport::LossyVethPair link_;
};

TEST_F(PsTwoProcessLossy, VethReliableRepairsEverySample)
{
    Run r = lossyRun();
    r.reliable = true;
    r.keepAll = true;
    runPeers(r);
}

TEST_F(PsTwoProcessLossy, VethBestEffortReportsTheMissingSamplesLost)
{
    Run r = lossyRun();
    r.keepAll = true;
    runPeers(r);
}

TEST_F(PsTwoProcessLossy, VethReliableThroughTheServiceListenersRepairsEverySample)
{
    Run r = lossyRun();
    r.reliable = true;
    r.keepAll = true;
    r.viaService = true;
    runPeers(r);
}

TEST_F(PsTwoProcessLossy, VethBestEffortThroughTheServiceListenersReportsTheMissingSamplesLost)
{
    Run r = lossyRun();
    r.keepAll = true;
    r.viaService = true;
    runPeers(r);
}

} // namespace
