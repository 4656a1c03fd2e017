/* Samples written through PRESPsWriter_writeInternal on a reliable writer
 * travel through the real reliable writer service over UDPv4 on loopback
 * to a reliable reader service in another process (this program again,
 * the peer test selected). The writer's history is keep-all of four
 * samples: the first four are written before the reader exists, so they
 * reach it only by repair (lent from the writer history through the
 * rig's sample listener), and the history is then full; the next write
 * blocks until the reader's acknowledgements, received on the writer
 * service's receive thread, free space. The reader checks that every
 * sample comes once, intact and in order. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commend/FacadeTestSupport.h"
#include "commend/SrParticipant.h"
#include "commend/facade/ReceiveBitmap.h"
#include "pres/PresLog.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/access/PsMatchedDestinations.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "pres/psService/RigWriterSampleListener.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

namespace {

constexpr const char *ENV_ROLE = "ZEPH_PSWR_ROLE";
constexpr const char *ENV_SHARED = "ZEPH_PSWR_SHARED";
constexpr const char *ENV_READER_PORT = "ZEPH_PSWR_READER_PORT";
constexpr const char *ENV_WRITER_PORT = "ZEPH_PSWR_WRITER_PORT";

const MIGRtpsGuidPrefix WRITER_PREFIX = {0x01C5E2E1u, 0x00000011u, 0x00000001u};
const MIGRtpsGuidPrefix READER_PREFIX = {0x01C5E2E1u, 0x00000012u, 0x00000001u};
constexpr uint32_t WRITER_OID = 0x102;
constexpr uint32_t READER_OID = 0x107;
/* Samples of the run; the history holds HISTORY_DEPTH. */
constexpr uint32_t RUN = 300;
constexpr int32_t HISTORY_DEPTH = 4;

/* The six bytes of sample k (1-based): its number in the middle. */
void sampleOf(uint32_t k, unsigned char out[6])
{
    out[0] = 'r';
    out[1] = (unsigned char)(k >> 24);
    out[2] = (unsigned char)(k >> 16);
    out[3] = (unsigned char)(k >> 8);
    out[4] = (unsigned char)k;
    out[5] = 0x5A;
}

/* What the two processes share. */
struct Shared {
    std::atomic<uint32_t> ready;     /* the reader's participant is up */
    std::atomic<uint32_t> go;        /* the reader may create its reader */
    std::atomic<uint32_t> committed; /* samples committed in order */
    std::atomic<uint32_t> broken;    /* first sample out of order, twice or changed (0: none) */
    std::atomic<uint32_t> lost;      /* samples reported lost */
    std::atomic<uint32_t> writerDone;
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

/* Every sample handed up is new and intact; it is committed once every
 * sample before it came (the receive bitmap's first clear bit), and every
 * commit covers only samples that came, in order. */
struct CheckingListener {
    COMMENDReaderSampleListener sample;
    Shared *shared;
    std::mutex mutex;
    std::set<uint32_t> received; /* not yet committed */
    uint32_t nextCommit = 1;

    explicit CheckingListener(Shared *s)
        : sample{onNewData, onLostData, onCommit, nullptr, nullptr, nullptr, nullptr, this}, shared(s)
    {}

    void broken(uint32_t sn)
    {
        uint32_t none = 0;
        shared->broken.compare_exchange_strong(none, sn == 0 ? UINT32_MAX : sn);
    }
    /* Caller holds mutex. */
    void commitBelow(const VRAKSequenceNumber &firstMissing)
    {
        if (firstMissing.high != 0) {
            broken(0);
            return;
        }
        for (; nextCommit < firstMissing.low; ++nextCommit) {
            if (received.erase(nextCommit) == 0) {
                broken(nextCommit);
                return;
            }
            shared->committed.fetch_add(1);
        }
    }
    static int32_t onNewData(const COMMENDReaderSampleListener *l, const void *position, void *, void *,
                             const MIGGeneratorSample *s, int32_t, const ORXNtpTime *, const void *,
                             VRAKWorker *) noexcept
    {
        auto *self = static_cast<CheckingListener *>(l->userData);
        const uint32_t sn = s->sn.low;
        unsigned char expected[6];
        sampleOf(sn, expected);
        /* The payload follows its four-byte encapsulation header. */
        const bool intact = s->sn.high == 0 && s->dataBuffer.length >= 10 &&
                            memcmp(s->dataBuffer.pointer + 4, expected, sizeof(expected)) == 0;
        const auto *bitmap = static_cast<const COMMENDBitmap *>(position);
        VRAKSequenceNumber firstMissing = bitmap->base;
        (void)COMMENDBitmap_getFirstUnsetSn(bitmap, &firstMissing, nullptr);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (!intact || sn < self->nextCommit || !self->received.insert(sn).second) {
            self->broken(sn);
            return 1;
        }
        self->commitBelow(firstMissing);
        return 1;
    }
    static int32_t onCommit(const COMMENDReaderSampleListener *l, const void *position, int32_t, const ORXNtpTime *,
                            const void *, VRAKWorker *) noexcept
    {
        auto *self = static_cast<CheckingListener *>(l->userData);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->commitBelow(static_cast<const COMMENDBitmap *>(position)->base);
        return 1;
    }
    static int32_t onLostData(const COMMENDReaderSampleListener *l, const void *, int32_t, const ORXNtpTime *,
                              int32_t count, const void *, VRAKWorker *) noexcept
    {
        static_cast<CheckingListener *>(l->userData)->shared->lost.fetch_add((uint32_t)count);
        return 1;
    }
};

MIGRtpsGuid guidOf(const MIGRtpsGuidPrefix &prefix, uint32_t oid)
{
    return MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId, oid};
}

/* The readers the service core's writer status report is told of. */
std::vector<MIGRtpsGuid> g_trailing;
void recordTrailing(PRESPsService *, const PRESPsServiceWriterRW *, const MIGRtpsGuid *reader, int32_t,
                    VRAKWorker *) noexcept
{
    g_trailing.push_back(*reader);
}

TEST(PsWriterReliableLoopbackPeer, Reader)
{
    const char *role = getenv(ENV_ROLE);
    if (role == nullptr || std::string(role) != "reader") GTEST_SKIP() << "only inside the reader process";
    Shared *shared = mapShared(getenv(ENV_SHARED));
    ASSERT_NE(shared, nullptr);
    const uint32_t readerPort = (uint32_t)atoi(getenv(ENV_READER_PORT));
    const uint32_t writerPort = (uint32_t)atoi(getenv(ENV_WRITER_PORT));
    beparticipant::Runtime rt;
    ASSERT_TRUE(rt.start(READER_PREFIX, "pswrR"));
    COMMENDSrReaderService *service =
        COMMENDSrReaderService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
    ASSERT_NE(service, nullptr);
    CheckingListener listener(shared);
    shared->ready.store(1);
    EXPECT_TRUE(testsupport::pollUntil([&] { return shared->go.load() != 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(srparticipant::createReliableReader(
        service, READER_OID, &listener.sample, guidOf(WRITER_PREFIX, WRITER_OID),
        beparticipant::udpv4Locator("127.0.0.1", readerPort), beparticipant::udpv4Locator("127.0.0.1", writerPort),
        rt.recordEa, rt.worker));
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return (shared->committed.load() == RUN && shared->writerDone.load() != 0) || shared->broken.load(); },
        std::chrono::seconds(120)))
        << "committed " << shared->committed.load() << " of " << RUN;
    EXPECT_EQ(service->parent.destroyReader(&service->parent, READER_OID, rt.worker), 1);
    EXPECT_TRUE(rt.stopWithService(&service->parent));
    munmap(shared, sizeof(Shared));
}

class PsWriterReliableLoopback : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        if (getenv(ENV_ROLE) != nullptr) GTEST_SKIP() << "not inside a peer";
        char path[] = "/dev/shm/zeph_pswr_XXXXXX";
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
    std::string path_;
    Shared *shared_ = nullptr;
};

TEST_F(PsWriterReliableLoopback, EverySampleReachesAReaderProcessOnceAndInOrderReleasedByItsAcknowledgements)
{
    const uint32_t readerPort = facadetest::freeLoopbackPort();
    uint32_t writerPort = facadetest::freeLoopbackPort();
    for (int i = 0; i < 10 && writerPort == readerPort; ++i) writerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(readerPort, 0u);
    ASSERT_NE(writerPort, readerPort);
    const pid_t reader =
        peerprocess::spawnSelf("PsWriterReliableLoopbackPeer.Reader",
                               {std::string(ENV_ROLE) + "=reader", std::string(ENV_SHARED) + "=" + path_,
                                std::string(ENV_READER_PORT) + "=" + std::to_string(readerPort),
                                std::string(ENV_WRITER_PORT) + "=" + std::to_string(writerPort)});
    ASSERT_GT(reader, 0);
    ASSERT_TRUE(testsupport::pollUntil([&] { return shared_->ready.load() != 0; }));

    beparticipant::Runtime rt;
    ASSERT_TRUE(rt.start(WRITER_PREFIX, "pswrW"));
    const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
    COMMENDSrWriterService *srw =
        COMMENDSrWriterService_new(rt.database, &rt.facade->head, &property, rt.tablesEa, rt.worker);
    ASSERT_NE(srw, nullptr);
    COMMENDWriterService *s = &srw->base;
    {
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        settings.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
        settings.maxSamples = HISTORY_DEPTH;
        settings.maxBlockingTime = {30, 0};
        ASSERT_TRUE(rig.startIn(settings, rt.factory, rt.database, rt.worker, rt.recordEa));
        psrig::WriterSampleListener sampleListener(&rig);
        /* Whatever ends this scope early: the protocol writer goes before
         * the listener and the rig it calls into, and the peer stops. */
        bool writerDestroyed = false;
        struct EarlyEnd {
            std::function<void()> run;
            ~EarlyEnd() { run(); }
        } earlyEnd{[&] {
            if (!writerDestroyed) (void)s->destroyWriter(s, WRITER_OID, rt.worker);
            shared_->go.store(1);
            shared_->writerDone.store(1);
        }};
        VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_TRUE(srparticipant::createReliableWriter(
            s, &writerWR, WRITER_OID, sampleListener.listener(), rt.transport, guidOf(READER_PREFIX, READER_OID),
            beparticipant::udpv4Locator("127.0.0.1", readerPort), beparticipant::udpv4Locator("127.0.0.1", writerPort),
            rt.recordEa, rt.worker))
            << logtest::allLogged();
        rig.service.reliableWriterService = s;
        rig.commendRefs[0].reliable = writerWR;
        /* The match discovery would record for the reader. */
        ASSERT_TRUE(rig.matchReader(guidOf(READER_PREFIX, READER_OID)));
        ASSERT_TRUE(rig.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->bestEffortServiceBypass = 1; }));

        auto write = [&](uint32_t k, PRESReturnCode_t *reason) {
            unsigned char sample[6];
            sampleOf(k, sample);
            return PRESPsWriter_writeInternal(&rig.writer, nullptr, reason, nullptr, nullptr, sample, nullptr,
                                              rt.worker);
        };
        PRESReturnCode_t reason = PRES_RETURN_OK;
        for (uint32_t k = 1; k <= (uint32_t)HISTORY_DEPTH; ++k) ASSERT_EQ(write(k, &reason), 1) << logtest::allLogged();
        /* Nobody acknowledged them: the history is full, and the reader
         * that holds the writer back is named (at the REMOTE level). */
        ASSERT_TRUE(rig.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->maxBlockingTime = {0, 0}; }));
        g_trailing.clear();
        rig.service.logWriterStatusInfo = recordTrailing;
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
        EXPECT_EQ(write(HISTORY_DEPTH + 1, &reason), 0);
        PRESLog_g_instrumentationMask &= ~ORX_LOG_BIT_REMOTE;
        EXPECT_EQ(reason, PRES_RETURN_TIMEOUT);
        ASSERT_EQ(g_trailing.size(), 1u) << logtest::allLogged();
        const MIGRtpsGuid readerGuid = guidOf(READER_PREFIX, READER_OID);
        EXPECT_EQ(memcmp(&g_trailing[0], &readerGuid, sizeof(readerGuid)), 0);
        ASSERT_TRUE(rig.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->maxBlockingTime = {30, 0}; }));
        /* Nobody acknowledges yet: the acknowledgement wait times out. */
        const ORXNtpTime shortWait = {0, 0x20000000u};
        EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig.writer, &shortWait, rt.worker), PRES_RETURN_TIMEOUT);
        /* The matched destination is the reader's locator. */
        const int32_t destinations = PRESPsWriter_getMatchedDestinations(&rig.writer, nullptr, 0, rt.worker);
        ASSERT_EQ(destinations, 1) << logtest::allLogged();
        std::vector<ORXNetioLocator> locators((size_t)destinations);
        for (auto &l : locators) ORXNetioLocator_initialize(&l);
        ASSERT_EQ(PRESPsWriter_getMatchedDestinations(&rig.writer, locators.data(), destinations, rt.worker), 1);
        const ORXNetioLocator expected = beparticipant::udpv4Locator("127.0.0.1", readerPort);
        EXPECT_EQ(locators[0].kind, expected.kind);
        EXPECT_EQ(locators[0].port, expected.port);
        EXPECT_EQ(memcmp(locators[0].address, expected.address, sizeof(expected.address)), 0);
        for (auto &l : locators) ORXNetioLocator_finalize(&l);
        logtest::clearCaptured();

        /* The reader comes only once the next write waits on the full
         * history. */
        VRAKWorker *watcher = rig.newWorker("watcher");
        ASSERT_NE(watcher, nullptr);
        std::thread releaser([&] {
            const bool waiting = testsupport::pollUntil([&] {
                int32_t pending = 0;
                rig.withWriterRW(
                    [&](PRESPsServiceWriterRW *rw) {
                        pending = VRAKInlineList_getSize(&rw->writerHistoryDriver->unblockRequestList);
                    },
                    watcher);
                return pending > 0;
            });
            EXPECT_TRUE(waiting) << "the write did not block";
            shared_->go.store(1);
        });
        const int32_t blockedResult = write(HISTORY_DEPTH + 1, &reason);
        releaser.join();
        EXPECT_EQ(blockedResult, 1) << logtest::allLogged();
        EXPECT_GT(sampleListener.acknowledgements(), 0u);
        EXPECT_GT(sampleListener.lent(), 0u) << "the samples written before the reader came are repairs";

        for (uint32_t k = HISTORY_DEPTH + 2; k <= RUN && shared_->broken.load() == 0; ++k) {
            ASSERT_EQ(write(k, &reason), 1) << "write of " << k << "\n" << logtest::allLogged();
        }
        /* Returns once the reader acknowledged everything. */
        const ORXNtpTime longWait = {60, 0};
        EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig.writer, &longWait, rt.worker), PRES_RETURN_OK);
        EXPECT_EQ(rig.held(), 0) << "samples never acknowledged";
        EXPECT_EQ(shared_->broken.load(), 0u);
        shared_->writerDone.store(1);
        EXPECT_EQ(peerprocess::waitFor(reader, std::chrono::seconds(120)), 0)
            << "the reader failed (its output is above)";
        EXPECT_EQ(shared_->committed.load(), RUN);
        EXPECT_EQ(shared_->lost.load(), 0u);
        COMMENDWriterServiceLocalWriterStatistics statistics{};
        ASSERT_EQ(s->getLocalWriterStatistics(s, &statistics, &writerWR, 0, rt.worker), 1);
        EXPECT_EQ(statistics.samplesPushedCount, (int64_t)RUN);
        EXPECT_EQ(s->destroyWriter(s, WRITER_OID, rt.worker), 1);
        writerDestroyed = true;
        EXPECT_EQ(sampleListener.openLoans(), 0u);
        EXPECT_EQ(logtest::allLogged(), "") << "nothing is logged at warning level or above";
    }
    EXPECT_TRUE(rt.stopWithService(s));
}

} // namespace
