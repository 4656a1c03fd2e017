/* A sample written through PRESPsWriter_writeInternal travels through the
 * real best-effort writer service over UDPv4 on loopback to a best-effort
 * reader service in another process (this program again, the peer test
 * selected), and tshark dissects the datagrams with no malformed field. A
 * second remote reader of the writer is a plain socket of this process: it
 * collects the same messages for tshark. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "pres/collator/CollatorInlineQos.h"
#include "pres/psService/access/PsCoherentChanges.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/PsWriterGroupRig.h"
#include "pres/psService/localEndpoint/PsWriterBatch.h"
#include "pres/psService/localEndpoint/PsWriterLiveliness.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "event/activeGenerator/ActiveGenerator.h"
#include "event/timer/Timer.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

namespace {

constexpr const char *ENV_ROLE = "ZEPH_PSW_ROLE";
constexpr const char *ENV_SHARED = "ZEPH_PSW_SHARED";
constexpr const char *ENV_PORT = "ZEPH_PSW_PORT";

const MIGRtpsGuidPrefix WRITER_PREFIX = {0x01C5E2E1u, 0x00000001u, 0x00000001u};
const MIGRtpsGuidPrefix READER_PREFIX = {0x01C5E2E1u, 0x00000002u, 0x00000001u};
constexpr uint32_t WRITER_OID = 0x102;
constexpr uint32_t READER_OID = 0x107;
/* A second writer of the writer's group and its reader. */
constexpr uint32_t WRITER2_OID = 0x202;
constexpr uint32_t READER2_OID = 0x207;
const unsigned char SAMPLE[6] = {0x2A, 'p', 's', 'w', '!', 0x7F};

/* What the reader process reports. */
struct Shared {
    std::atomic<uint32_t> ready;
    std::atomic<uint32_t> received;
    std::atomic<uint32_t> intact; /* the payload was the sample's, after its encapsulation */
    std::atomic<uint32_t> done;   /* the writer side finished */
    /* DATA_BATCH: batches of three and of two samples whose count, offset
     * to the last number and payloads agree, and batches that disagree. */
    std::atomic<uint32_t> batchesOfThree;
    std::atomic<uint32_t> batchesOfTwo;
    std::atomic<uint32_t> badBatches;
    /* Liveliness heartbeats of the writer the reader service reported. */
    std::atomic<uint32_t> livelinessAsserted;
    /* Coherent sets as the reader's inline QoS reading sees them: sets of
     * two samples numbered by the first one's sequence number and closed
     * by an end marker that carries the same number; markers that closed
     * anything else (a set that lost a datagram, another shape). */
    std::atomic<uint32_t> coherentSetsOfTwo;
    std::atomic<uint32_t> otherMarkers;
    std::atomic<uint32_t> unreadableQos;
    std::atomic<uint32_t> samplesInSets;
    std::atomic<uint32_t> withoutData;
    /* Per reader (of the first writer, of the second): the last set of one
     * sample closed by its marker, as its coherent-set number (high 32
     * bits, the group's number under GROUP scope) and the sample's group
     * sequence number (low 32 bits). */
    std::atomic<uint64_t> groupSetClosed[2];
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

struct ReaderListener {
    COMMENDReaderSampleListener sample;
    Shared *shared;

    int index;

    explicit ReaderListener(Shared *s, int i = 0)
        : sample{onNewData, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, this}, shared(s), index(i)
    {}
    static int32_t onNewData(const COMMENDReaderSampleListener *l, const void *, void *, void *,
                             const MIGGeneratorSample *s, int32_t, const ORXNtpTime *, const void *,
                             VRAKWorker *) noexcept
    {
        Shared *shared = static_cast<ReaderListener *>(l->userData)->shared;
        if (s->batchSampleInfos != nullptr && s->batchSampleInfos[0].length > 0) {
            countBatch(shared, s);
            return 1;
        }
        static_cast<ReaderListener *>(l->userData)->followCoherentSet(s);
        const bool intact = s->dataBuffer.length >= 10 && memcmp(s->dataBuffer.pointer + 4, SAMPLE, 6) == 0;
        if (intact) shared->intact.store(1);
        if ((s->flags & MIG_RTPS_DATA_FLAG_D) != 0) shared->received.fetch_add(1);
        return 1;
    }
    /* Reads the inline QoS as a reader's collator does and follows the
     * open coherent set (the receive thread alone calls this). */
    void followCoherentSet(const MIGGeneratorSample *s) noexcept
    {
        if ((s->flags & MIG_RTPS_DATA_FLAG_D) == 0) shared->withoutData.fetch_add(1);
        if (s->inlineQosStream == nullptr) return;
        ORXCdrStream list = *static_cast<const ORXCdrStream *>(s->inlineQosStream);
        PRESCstReaderCollatorInlineQosContext context;
        memset(&context, 0, sizeof(context));
        context.readerGuid = s->readerGuid;
        context.writerGuid = s->writerGuid;
        context.topicName = "pswTopic";
        context.foreignPrefixAllowed = 1; /* the group's virtual GUID */
        PRESCstReaderCollatorInlineQos qos;
        if (!PRESCstReaderCollator_readInlineQos(&qos, &context, &list, s->inlineQos.length, nullptr)) {
            shared->unreadableQos.fetch_add(1);
            return;
        }
        if ((s->flags & MIG_RTPS_DATA_FLAG_D) != 0) {
            if ((qos.inlineQosFlags & PRES_INLINE_QOS_FLAG_COHERENT_SET) == 0) return;
            if (VRAKSequenceNumber_compareValues(&qos.coherentSetSn, &setSn) != 0) {
                setSn = qos.coherentSetSn;
                firstSn = s->sn;
                inSet = 0;
            }
            ++inSet;
            shared->samplesInSets.fetch_add(1);
            groupSample = (uint64_t)qos.coherentSetSn.low << 32 | qos.virtualSn.low;
            return;
        }
        /* The marker is outside every set for the reader (no coherent-set
         * parameter), which closes the open one; its end-of-set parameter
         * names the set it closes. */
        VRAKSequenceNumber ended{-1, 0xFFFFFFFFu};
        const bool closes = (qos.inlineQosFlags & PRES_INLINE_QOS_FLAG_COHERENT_SET) == 0 && endSetSnIn(s, &ended) &&
                            inSet > 0 && VRAKSequenceNumber_compareValues(&ended, &setSn) == 0;
        if (closes && inSet == 1) shared->groupSetClosed[index].store(groupSample);
        const bool whole = closes && inSet == 2 && VRAKSequenceNumber_compareValues(&setSn, &firstSn) == 0;
        (whole ? shared->coherentSetsOfTwo : shared->otherMarkers).fetch_add(1);
        inSet = 0;
        setSn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
    }
    /* The sequence number in the end-of-set parameter (0x8022) of a
     * marker's inline QoS, each parameter read inside the list. */
    static bool endSetSnIn(const MIGGeneratorSample *s, VRAKSequenceNumber *sn) noexcept
    {
        const auto *list = reinterpret_cast<const uint8_t *>(s->inlineQos.pointer);
        const bool little = (s->flags & MIG_RTPS_FLAG_E) != 0;
        auto u16 = [&](int32_t at) {
            return little ? (uint32_t)(list[at] | list[at + 1] << 8) : (uint32_t)(list[at] << 8 | list[at + 1]);
        };
        auto u32 = [&](int32_t at) { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
        for (int32_t at = 0; list != nullptr && at + 4 <= s->inlineQos.length;) {
            const uint32_t id = u16(at) & 0xBFFFu;
            const int32_t length = (int32_t)u16(at + 2);
            if (id == PRES_INLINE_QOS_PID_SENTINEL || at + 4 + length > s->inlineQos.length) return false;
            if (id == 0x8022u && length >= 8) {
                *sn = VRAKSequenceNumber{(int32_t)u32(at + 4), u32(at + 8)};
                return true;
            }
            at += 4 + length;
        }
        return false;
    }
    VRAKSequenceNumber setSn{-1, 0xFFFFFFFFu};
    VRAKSequenceNumber firstSn{-1, 0xFFFFFFFFu};
    int32_t inSet = 0;
    uint64_t groupSample = 0;
    /* A batch agrees when it holds as many marked payloads as samples,
     * its numbers run without a gap and the payloads are in write order. */
    static void countBatch(Shared *shared, const MIGGeneratorSample *s) noexcept
    {
        int32_t found = 0;
        int last = -1;
        bool ordered = true;
        for (int32_t i = 0; i + 6 <= s->dataBuffer.length; ++i) {
            const char *p = s->dataBuffer.pointer + i;
            if (memcmp(p, SAMPLE, 5) != 0) continue;
            ordered = ordered && (int)(unsigned char)p[5] > last;
            last = (unsigned char)p[5];
            ++found;
        }
        const bool agrees = found == s->batchSampleCount && s->batchLastSnOffset == s->batchSampleCount - 1 &&
                            ordered && s->dataBuffer.length >= 4;
        if (!agrees)
            shared->badBatches.fetch_add(1);
        else if (found == 3)
            shared->batchesOfThree.fetch_add(1);
        else if (found == 2)
            shared->batchesOfTwo.fetch_add(1);
        shared->received.fetch_add(1);
    }
};

/* The reader service reports the writer active on each newer liveliness
 * heartbeat. */
int32_t onWriterActive(const COMMENDReaderActivityListener *l, const void *, VRAKWorker *) noexcept
{
    static_cast<Shared *>(l->userData)->livelinessAsserted.fetch_add(1);
    return 1;
}

TEST(PsWriterLoopbackPeer, Reader)
{
    const char *role = getenv(ENV_ROLE);
    if (role == nullptr || std::string(role) != "reader") GTEST_SKIP() << "only inside the reader process";
    Shared *shared = mapShared(getenv(ENV_SHARED));
    ASSERT_NE(shared, nullptr);
    const uint32_t port = (uint32_t)atoi(getenv(ENV_PORT));
    beparticipant::Runtime rt;
    ASSERT_TRUE(rt.start(READER_PREFIX, "pswR"));
    COMMENDBeReaderService *service =
        COMMENDBeReaderService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
    ASSERT_NE(service, nullptr);
    ReaderListener listener(shared);
    const MIGRtpsGuid writer = {WRITER_PREFIX.hostId, WRITER_PREFIX.appId, WRITER_PREFIX.instanceId, WRITER_OID};
    COMMENDReaderActivityListener activity{nullptr, onWriterActive, nullptr, nullptr, shared};
    ASSERT_TRUE(beparticipant::createReaderOf(&service->base, READER_OID, &listener.sample, writer,
                                              beparticipant::udpv4Locator("127.0.0.1", port), rt.recordEa, rt.worker,
                                              beparticipant::REASSEMBLY_SIZE, &activity));
    ReaderListener listener2(shared, 1);
    const MIGRtpsGuid writer2 = {WRITER_PREFIX.hostId, WRITER_PREFIX.appId, WRITER_PREFIX.instanceId, WRITER2_OID};
    ASSERT_TRUE(beparticipant::createReaderOf(&service->base, READER2_OID, &listener2.sample, writer2,
                                              beparticipant::udpv4Locator("127.0.0.1", port), rt.recordEa, rt.worker));
    shared->ready.store(1);
    /* The writer's test may spend a whole polling limit on one delivery on
     * a busy machine: the reader waits well beyond that for the end. */
    EXPECT_TRUE(testsupport::pollUntil([&] { return shared->done.load() != 0; }, std::chrono::seconds(120)));
    EXPECT_EQ(service->base.destroyReader(&service->base, READER2_OID, rt.worker), 1);
    EXPECT_EQ(service->base.destroyReader(&service->base, READER_OID, rt.worker), 1);
    EXPECT_TRUE(rt.stopWithService(&service->base));
    munmap(shared, sizeof(Shared));
}

class PsWriterLoopback : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        if (getenv(ENV_ROLE) != nullptr) GTEST_SKIP() << "not inside a peer";
        char path[] = "/dev/shm/zeph_psw_XXXXXX";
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
    /* Starts the reader process listening on port and waits until it is
     * ready. */
    void startReaderPeer(uint32_t port)
    {
        reader_ = peerprocess::spawnSelf("PsWriterLoopbackPeer.Reader",
                                         {std::string(ENV_ROLE) + "=reader", std::string(ENV_SHARED) + "=" + path_,
                                          std::string(ENV_PORT) + "=" + std::to_string(port)});
        ASSERT_GT(reader_, 0);
        ASSERT_TRUE(testsupport::pollUntil([&] { return shared_->ready.load() != 0; }));
    }
    bool readerPeerSucceeded() { return peerprocess::waitFor(reader_, std::chrono::seconds(60)) == 0; }

    std::string path_;
    Shared *shared_ = nullptr;
    pid_t reader_ = -1;
};

/* The sink's remote reader, as discovery would announce it. */
bool assertSinkReader(COMMENDWriterService *s, const VRAKWeakReference *writer, uint32_t port, VRAKWorker *worker)
{
    VRAKFastBufferPool *pool = VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORXNetioLocatorInlineNode), 2, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr, "locator node", 0);
    if (pool == nullptr) return false;
    COMMENDBeWriterServiceRemoteReaderProperty rp;
    memset(&rp, 0, sizeof(rp));
    VRAKInlineList_init(&rp.unicastLocators);
    VRAKInlineList_init(&rp.multicastLocators);
    VRAKInlineList_init(&rp.preferredLocators);
    rp.filterIndex = COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE;
    const ORXNetioLocator locator = beparticipant::udpv4Locator("127.0.0.1", port);
    const MIGRtpsGuid sinkReader = {0x0BADu, 0x0BADu, 0x0BADu, READER_OID};
    VRAKWeakReference readerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    const bool ok = ORXNetioLocatorInlineList_addNodeToBackEA(&rp.unicastLocators, pool, &locator) != nullptr &&
                    s->assertRemoteReader(s, &readerWR, nullptr, writer, nullptr, &sinkReader, nullptr, nullptr,
                                          nullptr, &rp, worker) == 1;
    ORXNetioLocatorInlineList_finalizeEA(&rp.unicastLocators, pool);
    VRAKFastBufferPool_delete(pool);
    return ok;
}

TEST_F(PsWriterLoopback, WrittenSampleReachesAReaderProcessAndDissectsClean)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    pcaptest::LoopbackSink sink;
    ASSERT_NO_FATAL_FAILURE(sink.open());
    ASSERT_NO_FATAL_FAILURE(startReaderPeer(port));

    beparticipant::Runtime rt;
    ASSERT_TRUE(rt.start(WRITER_PREFIX, "pswW"));
    COMMENDBeWriterService *bew =
        COMMENDBeWriterService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
    ASSERT_NE(bew, nullptr);
    const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID};
    VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(beparticipant::createWriterWithReaders(&bew->parent, &writerWR, WRITER_OID, rt.transport, &readerGuid,
                                                       1, beparticipant::udpv4Locator("127.0.0.1", port), rt.recordEa,
                                                       rt.worker));
    ASSERT_TRUE(assertSinkReader(&bew->parent, &writerWR, sink.port(), rt.worker));
    {
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        ASSERT_TRUE(rig.startIn(settings, rt.factory, rt.database, rt.worker, rt.recordEa));
        rig.service.bestEffortWriterService = &bew->parent;
        rig.commendRefs[0].bestEffort = writerWR;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        /* Best effort: a datagram sent before the reader's port is open
         * may be lost, so write until one arrives. */
        const bool delivered = testsupport::pollUntil(
            [&] {
                EXPECT_EQ(PRESPsWriter_writeInternal(&rig.writer, nullptr, &reason, nullptr, nullptr, (void *)SAMPLE,
                                                     nullptr, rt.worker),
                          1);
                return shared_->received.load() > 0;
            },
            testsupport::POLL_LIMIT, std::chrono::milliseconds(20));
        EXPECT_TRUE(delivered) << logtest::allLogged();
        EXPECT_EQ(shared_->intact.load(), 1u);
        rig.finish();
    }
    shared_->done.store(1);
    EXPECT_TRUE(readerPeerSucceeded()) << "the reader failed (its output is above)";
    EXPECT_EQ(bew->parent.destroyWriter(&bew->parent, WRITER_OID, rt.worker), 1);
    EXPECT_TRUE(rt.stopWithService(&bew->parent));

    const std::vector<std::string> payloads = sink.receiveAll(200);
    ASSERT_FALSE(payloads.empty());
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const std::string verbose = pcaptest::dissectRtps(payloads, (uint16_t)sink.port());
    ASSERT_NE(verbose.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("DATA"), std::string::npos) << verbose;
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_FALSE(pcaptest::hasExpertInfo(verbose)) << verbose;
}

/* A batching writer over the real best-effort writer service in batch
 * mode: a full batch goes out as one DATA_BATCH, the API flush sends the
 * rest; the reader process gets every sample of both batches and tshark
 * dissects the DATA_BATCH submessages with no malformed field. */
TEST_F(PsWriterLoopback, BatchesReachAReaderProcessAsDataBatchAndDissectClean)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    pcaptest::LoopbackSink sink;
    ASSERT_NO_FATAL_FAILURE(sink.open());
    ASSERT_NO_FATAL_FAILURE(startReaderPeer(port));

    beparticipant::Runtime rt;
    ASSERT_TRUE(rt.start(WRITER_PREFIX, "pswW"));
    COMMENDBeWriterService *bew =
        COMMENDBeWriterService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
    ASSERT_NE(bew, nullptr);
    const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID};
    VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(beparticipant::createWriterWithReaders(
        &bew->parent, &writerWR, WRITER_OID, rt.transport, &readerGuid, 1,
        beparticipant::udpv4Locator("127.0.0.1", port), rt.recordEa, rt.worker, nullptr,
        [](COMMENDSrWriterServiceWriterProperty &wp) { wp.batchMode = 1; }));
    ASSERT_TRUE(assertSinkReader(&bew->parent, &writerWR, sink.port(), rt.worker));
    {
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        settings.batchMaxSamples = 3;
        ASSERT_TRUE(rig.startIn(settings, rt.factory, rt.database, rt.worker, rt.recordEa));
        rig.service.bestEffortWriterService = &bew->parent;
        rig.commendRefs[0].bestEffort = writerWR;
        /* Each round: three samples fill a batch, two more go out by the
         * API flush. Best effort: rounds go on until one of each kind has
         * arrived (a datagram may be lost before the reader is ready). */
        unsigned char marker = 0;
        const bool delivered = testsupport::pollUntil(
            [&] {
                PRESReturnCode_t reason = PRES_RETURN_ERROR;
                for (int i = 0; i < 5; ++i) {
                    unsigned char sample[6];
                    memcpy(sample, SAMPLE, 5);
                    sample[5] = marker;
                    marker = (unsigned char)(marker + 1);
                    EXPECT_EQ(PRESPsWriter_writeBatchInternal(&rig.writer, &reason, PRES_PS_BATCH_CHANGE_WRITE, nullptr,
                                                              nullptr, sample, nullptr, nullptr, rt.worker),
                              1);
                    EXPECT_EQ(reason, PRES_RETURN_OK);
                }
                EXPECT_EQ(PRESPsWriter_flushBatchInternal(&rig.writer, &reason, 1, rt.worker), 1);
                return shared_->batchesOfThree.load() > 0 && shared_->batchesOfTwo.load() > 0;
            },
            testsupport::POLL_LIMIT, std::chrono::milliseconds(20));
        EXPECT_TRUE(delivered) << logtest::allLogged();
        EXPECT_EQ(shared_->badBatches.load(), 0u);
        rig.finish();
    }
    shared_->done.store(1);
    EXPECT_TRUE(readerPeerSucceeded()) << "the reader failed (its output is above)";
    EXPECT_EQ(bew->parent.destroyWriter(&bew->parent, WRITER_OID, rt.worker), 1);
    EXPECT_TRUE(rt.stopWithService(&bew->parent));

    const std::vector<std::string> payloads = sink.receiveAll(200);
    ASSERT_FALSE(payloads.empty());
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const std::string verbose = pcaptest::dissectRtps(payloads, (uint16_t)sink.port());
    ASSERT_NE(verbose.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("DATA_BATCH"), std::string::npos) << verbose;
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_FALSE(pcaptest::hasExpertInfo(verbose)) << verbose;
}

/* The flush timer of the publisher group, on a real event thread: two
 * samples (a batch of three is not full) go out one max_flush_delay later
 * with no API flush, and the event stays dormant until a write re-arms it. */
TEST_F(PsWriterLoopback, TheGroupsFlushTimerSendsAnOpenBatch)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    ASSERT_NO_FATAL_FAILURE(startReaderPeer(port));

    beparticipant::Runtime rt;
    ASSERT_TRUE(rt.start(WRITER_PREFIX, "pswW"));
    COMMENDBeWriterService *bew =
        COMMENDBeWriterService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
    ASSERT_NE(bew, nullptr);
    const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID};
    VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(beparticipant::createWriterWithReaders(
        &bew->parent, &writerWR, WRITER_OID, rt.transport, &readerGuid, 1,
        beparticipant::udpv4Locator("127.0.0.1", port), rt.recordEa, rt.worker, nullptr,
        [](COMMENDSrWriterServiceWriterProperty &wp) { wp.batchMode = 1; }));
    {
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        settings.batchMaxSamples = 3;
        settings.maxFlushDelay = ORXNtpTime{0, 0x0CCCCCCCu}; /* 50 ms */
        ASSERT_TRUE(rig.startIn(settings, rt.factory, rt.database, rt.worker, rt.recordEa));
        rig.service.bestEffortWriterService = &bew->parent;
        rig.commendRefs[0].bestEffort = writerWR;
        ORXEventSmartTimer *timer = ORXEventSmartTimer_new();
        ASSERT_NE(timer, nullptr);
        ORXEventActiveGeneratorThreadListener threadListener{};
        const ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
        ORXEventActiveGenerator *generator = ORXEventActiveGenerator_new(
            "pswFlush", rt.factory, rig.clock, &timer->parent, &threadListener, &property, nullptr, nullptr, nullptr);
        ASSERT_NE(generator, nullptr);
        ORXEventListener flushListener{};
        flushListener.onEvent = PRESPsWriter_onFlushBatch;
        rig.group.eventGenerator = &generator->parent;
        rig.group.flushListener = &flushListener;
        /* Best effort: rounds of two samples until one batch of two came. */
        unsigned char marker = 0;
        const bool delivered = testsupport::pollUntil(
            [&] {
                const uint32_t before = shared_->batchesOfTwo.load();
                PRESReturnCode_t reason = PRES_RETURN_ERROR;
                for (int i = 0; i < 2; ++i) {
                    unsigned char sample[6];
                    memcpy(sample, SAMPLE, 5);
                    sample[5] = marker;
                    marker = (unsigned char)(marker + 1);
                    EXPECT_EQ(PRESPsWriter_writeBatchInternal(&rig.writer, &reason, PRES_PS_BATCH_CHANGE_WRITE, nullptr,
                                                              nullptr, sample, nullptr, nullptr, rt.worker),
                              1);
                }
                /* The timer flushes the round's batch: wait for it to close. */
                EXPECT_TRUE(testsupport::pollUntil([&] {
                    bool open = true;
                    rig.withWriterRW([&](PRESPsServiceWriterRW *rw) {
                        open = PRESWriterHistoryDriver_getBatchInProgress(rw->writerHistoryDriver, nullptr) != nullptr;
                    });
                    return !open;
                }));
                return testsupport::pollUntil([&] { return shared_->batchesOfTwo.load() > before; },
                                              std::chrono::milliseconds(500));
            },
            testsupport::POLL_LIMIT, std::chrono::milliseconds(20));
        EXPECT_TRUE(delivered) << logtest::allLogged();
        EXPECT_EQ(shared_->badBatches.load(), 0u);
        EXPECT_EQ(shared_->batchesOfThree.load(), 0u);
        EXPECT_EQ(ORXEventActiveGenerator_shutdown(generator, rt.worker), 1);
        /* Delete is refused until the thread has stopped. */
        EXPECT_TRUE(testsupport::pollUntil([&] {
            return __atomic_load_n(&generator->state, __ATOMIC_ACQUIRE) == ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED;
        }));
        ORXEventActiveGenerator_delete(generator);
        ORXEventSmartTimer_delete(timer);
        rig.finish();
    }
    shared_->done.store(1);
    EXPECT_TRUE(readerPeerSucceeded()) << "the reader failed (its output is above)";
    EXPECT_EQ(bew->parent.destroyWriter(&bew->parent, WRITER_OID, rt.worker), 1);
    EXPECT_TRUE(rt.stopWithService(&bew->parent));
}

/* A coherent set of a TOPIC-scope writer (the only writer of a publisher
 * with coherent access) travels through the real best-effort writer
 * service: begin, two writes and end reach the reader process as two
 * samples whose inline QoS names the set by the first one's sequence
 * number, then an end marker without data that carries the same number;
 * tshark dissects the coherent-set parameter with no malformed field. */
TEST_F(PsWriterLoopback, ACoherentSetReachesTheReaderProcessClosedByItsMarker)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    pcaptest::LoopbackSink sink;
    ASSERT_NO_FATAL_FAILURE(sink.open());
    ASSERT_NO_FATAL_FAILURE(startReaderPeer(port));

    beparticipant::Runtime rt;
    ASSERT_TRUE(rt.start(WRITER_PREFIX, "pswW"));
    COMMENDBeWriterService *bew =
        COMMENDBeWriterService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
    ASSERT_NE(bew, nullptr);
    const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID};
    VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(beparticipant::createWriterWithReaders(&bew->parent, &writerWR, WRITER_OID, rt.transport, &readerGuid,
                                                       1, beparticipant::udpv4Locator("127.0.0.1", port), rt.recordEa,
                                                       rt.worker));
    ASSERT_TRUE(assertSinkReader(&bew->parent, &writerWR, sink.port(), rt.worker));
    {
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        settings.accessScope = 1; /* TOPIC: the set has no group number */
        ASSERT_TRUE(rig.startIn(settings, rt.factory, rt.database, rt.worker, rt.recordEa));
        rig.service.bestEffortWriterService = &bew->parent;
        rig.commendRefs[0].bestEffort = writerWR;
        grouprig::GroupRow groupRow;
        ASSERT_TRUE(groupRow.create(rig, 1, 1));
        /* Best effort: sets go out until one arrived whole. */
        unsigned char marker = 0;
        const bool delivered = testsupport::pollUntil(
            [&] {
                PRESReturnCode_t reason = PRES_RETURN_ERROR;
                EXPECT_EQ(PRESPsWriterGroup_beginCoherentChanges(&rig.group, &reason, rt.worker), 1);
                EXPECT_EQ(reason, PRES_RETURN_OK);
                for (int i = 0; i < 2; ++i) {
                    unsigned char sample[6];
                    memcpy(sample, SAMPLE, 5);
                    sample[5] = marker;
                    marker = (unsigned char)(marker + 1);
                    EXPECT_EQ(PRESPsWriter_writeInternal(&rig.writer, nullptr, &reason, nullptr, nullptr, sample,
                                                         nullptr, rt.worker),
                              1);
                }
                EXPECT_EQ(PRESPsWriterGroup_endCoherentChanges(&rig.group, &reason, rt.worker), 1);
                EXPECT_EQ(reason, PRES_RETURN_OK);
                return shared_->coherentSetsOfTwo.load() > 0;
            },
            testsupport::POLL_LIMIT, std::chrono::milliseconds(20));
        EXPECT_TRUE(delivered) << "samples " << shared_->received.load() << ", other markers "
                               << shared_->otherMarkers.load() << ", in sets " << shared_->samplesInSets.load()
                               << ", without data " << shared_->withoutData.load() << "\n"
                               << logtest::allLogged();
        EXPECT_EQ(shared_->unreadableQos.load(), 0u);
        EXPECT_GE(shared_->received.load(), 2u);
        groupRow.destroy(rig);
        rig.finish();
    }
    shared_->done.store(1);
    EXPECT_TRUE(readerPeerSucceeded()) << "the reader failed (its output is above)";
    EXPECT_EQ(bew->parent.destroyWriter(&bew->parent, WRITER_OID, rt.worker), 1);
    EXPECT_TRUE(rt.stopWithService(&bew->parent));

    const std::vector<std::string> payloads = sink.receiveAll(200);
    ASSERT_FALSE(payloads.empty());
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const std::string verbose = pcaptest::dissectRtps(payloads, (uint16_t)sink.port());
    ASSERT_NE(verbose.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("PID_COHERENT_SET"), std::string::npos) << verbose;
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_FALSE(pcaptest::hasExpertInfo(verbose)) << verbose;
}

/* Two writers of a GROUP-scope publisher with coherent access, each over
 * its own best-effort writer: a set with one sample of each reaches the
 * reader process with one coherent-set number, the group's (the first
 * sample's group sequence number), and consecutive group sequence numbers
 * in the writers' key order, each writer's part closed by its marker. */
TEST_F(PsWriterLoopback, AGroupCoherentSetOfTwoWritersReachesTheReaderProcessAsOneSet)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    ASSERT_NO_FATAL_FAILURE(startReaderPeer(port));

    beparticipant::Runtime rt;
    ASSERT_TRUE(rt.start(WRITER_PREFIX, "pswW"));
    COMMENDBeWriterService *bew =
        COMMENDBeWriterService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
    ASSERT_NE(bew, nullptr);
    const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID};
    const MIGRtpsGuid reader2Guid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER2_OID};
    VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference writer2WR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(beparticipant::createWriterWithReaders(&bew->parent, &writerWR, WRITER_OID, rt.transport, &readerGuid,
                                                       1, beparticipant::udpv4Locator("127.0.0.1", port), rt.recordEa,
                                                       rt.worker));
    grouprig::ExtraWriter b;
    {
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        settings.accessScope = PRES_PS_ACCESS_SCOPE_GROUP;
        ASSERT_TRUE(rig.startIn(settings, rt.factory, rt.database, rt.worker, rt.recordEa));
        rig.service.bestEffortWriterService = &bew->parent;
        rig.commendRefs[0].bestEffort = writerWR;
        grouprig::GroupRow groupRow;
        ASSERT_TRUE(groupRow.create(rig, 1, 2));
        ASSERT_TRUE(grouprig::addWriter(rig, &b, &rig.group, WRITER2_OID, 0));
        ASSERT_TRUE(
            beparticipant::createWriterWithReaders(&bew->parent, &writer2WR, WRITER2_OID, rt.transport, &reader2Guid, 1,
                                                   beparticipant::udpv4Locator("127.0.0.1", port), b.area, rt.worker));
        b.refs[0].bestEffort = writer2WR;
        /* Best effort: sets go out until one arrived whole at both readers. */
        auto oneSet = [&](uint64_t closed[2]) {
            closed[0] = shared_->groupSetClosed[0].load();
            closed[1] = shared_->groupSetClosed[1].load();
            return closed[0] != 0 && closed[0] >> 32 == (uint32_t)closed[0] && closed[0] >> 32 == closed[1] >> 32 &&
                   (uint32_t)closed[1] == (uint32_t)closed[0] + 1;
        };
        uint64_t closed[2] = {0, 0};
        const bool delivered = testsupport::pollUntil(
            [&] {
                PRESReturnCode_t reason = PRES_RETURN_ERROR;
                EXPECT_EQ(PRESPsWriterGroup_beginCoherentChanges(&rig.group, &reason, rt.worker), 1);
                for (PRESPsWriter *w : {&rig.writer, &b.entity}) {
                    EXPECT_EQ(PRESPsWriter_writeInternal(w, nullptr, &reason, nullptr, nullptr, (void *)SAMPLE, nullptr,
                                                         rt.worker),
                              1);
                }
                EXPECT_EQ(PRESPsWriterGroup_endCoherentChanges(&rig.group, &reason, rt.worker), 1);
                EXPECT_EQ(reason, PRES_RETURN_OK);
                return testsupport::pollUntil([&] { return oneSet(closed); }, std::chrono::milliseconds(200));
            },
            testsupport::POLL_LIMIT, std::chrono::milliseconds(20));
        EXPECT_TRUE(delivered) << std::hex << closed[0] << " " << closed[1] << "\n" << logtest::allLogged();
        EXPECT_EQ(shared_->unreadableQos.load(), 0u);
        (void)PRESWriterHistoryDriver_preDelete(b.driver, rt.worker);
        PRESWriterHistoryDriver_delete(b.driver, rt.worker);
        groupRow.destroy(rig);
        rig.finish();
    }
    shared_->done.store(1);
    EXPECT_TRUE(readerPeerSucceeded()) << "the reader failed (its output is above)";
    EXPECT_EQ(bew->parent.destroyWriter(&bew->parent, WRITER2_OID, rt.worker), 1);
    EXPECT_EQ(bew->parent.destroyWriter(&bew->parent, WRITER_OID, rt.worker), 1);
    VRAKDatabase_destroyExclusiveArea(rt.database, b.area);
    EXPECT_TRUE(rt.stopWithService(&bew->parent));
}

/* A MANUAL_BY_TOPIC writer's assertion travels through the real
 * best-effort writer service as a liveliness HEARTBEAT to the reader
 * process, whose reader service reports the writer active; tshark
 * dissects the heartbeats with no malformed field. */
TEST_F(PsWriterLoopback, AManualLivelinessAssertionReachesTheReaderService)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    pcaptest::LoopbackSink sink;
    ASSERT_NO_FATAL_FAILURE(sink.open());
    ASSERT_NO_FATAL_FAILURE(startReaderPeer(port));

    beparticipant::Runtime rt;
    ASSERT_TRUE(rt.start(WRITER_PREFIX, "pswW"));
    COMMENDBeWriterService *bew =
        COMMENDBeWriterService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
    ASSERT_NE(bew, nullptr);
    const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID};
    VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(beparticipant::createWriterWithReaders(&bew->parent, &writerWR, WRITER_OID, rt.transport, &readerGuid,
                                                       1, beparticipant::udpv4Locator("127.0.0.1", port), rt.recordEa,
                                                       rt.worker));
    ASSERT_TRUE(assertSinkReader(&bew->parent, &writerWR, sink.port(), rt.worker));
    {
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        ASSERT_TRUE(rig.startIn(settings, rt.factory, rt.database, rt.worker, rt.recordEa));
        rig.service.bestEffortWriterService = &bew->parent;
        rig.commendRefs[0].bestEffort = writerWR;
        ASSERT_TRUE(rig.withWriterRW(
            [](PRESPsServiceWriterRW *rw) { rw->livelinessKind = PRES_PS_LIVELINESS_MANUAL_BY_TOPIC; }));
        /* Best effort: assert until one heartbeat arrived. */
        const bool delivered = testsupport::pollUntil(
            [&] {
                PRESReturnCode_t reason = PRES_RETURN_ERROR;
                EXPECT_EQ(PRESPsWriter_assertLiveliness(&rig.writer, &reason, rt.worker), 1);
                EXPECT_EQ(reason, PRES_RETURN_OK);
                return shared_->livelinessAsserted.load() > 0;
            },
            testsupport::POLL_LIMIT, std::chrono::milliseconds(20));
        EXPECT_TRUE(delivered) << logtest::allLogged();
        EXPECT_EQ(shared_->received.load(), 0u) << "an assertion carries no sample";
        rig.finish();
    }
    shared_->done.store(1);
    EXPECT_TRUE(readerPeerSucceeded()) << "the reader failed (its output is above)";
    EXPECT_EQ(bew->parent.destroyWriter(&bew->parent, WRITER_OID, rt.worker), 1);
    EXPECT_TRUE(rt.stopWithService(&bew->parent));

    const std::vector<std::string> payloads = sink.receiveAll(200);
    ASSERT_FALSE(payloads.empty());
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const std::string verbose = pcaptest::dissectRtps(payloads, (uint16_t)sink.port());
    ASSERT_NE(verbose.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("HEARTBEAT"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("Liveliness flag: Set"), std::string::npos) << verbose;
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_FALSE(pcaptest::hasExpertInfo(verbose)) << verbose;
}

} // namespace
