/* Samples from a reliable writer in one process to a reliable reader in
 * another, each process a whole participant (the active facade over the
 * real UDPv4 transport, the reliable writer or reader service on it):
 * - on loopback: a 100 KiB sample, fragmented by the writer and reassembled
 *   by the reader, then a run of small samples, each committed once,
 *   intact and in order, none reported lost, and every sample acknowledged
 *   back to the writer, whose history ends empty;
 * - the same inside a network namespace whose input hook drops a fifth of
 *   the datagrams at random: repairs (NACKs answered with DATA, DATA_FRAG
 *   and GAP) carry every sample across (skipped where namespaces or
 *   nftables are not to be had).
 *
 * The writer keeps a window on what the reader committed, as the
 * best-effort runs do, and lends its samples to the writer's repairs from a
 * simple history that gives them up as the reader acknowledges them. */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

#include "commend/SrParticipant.h"
#include "commend/facade/ReceiveBitmap.h"
#include "commend/endToEnd/EndToEndSupport.h"
#include "support/PcapTestSupport.h"

namespace {
using namespace e2e;

/* Heartbeat and ACKNACK periods of the runs. */
constexpr uint32_t HEARTBEAT_MS = 20;
constexpr uint32_t NACK_MS = 50;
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
    {
    }

    void broken(uint32_t sn)
    {
        uint32_t none = 0;
        shared->firstBroken.compare_exchange_strong(none, sn == 0 ? UINT32_MAX : sn);
    }

    /* Caller holds mutex. */
    void commitBelow(const VRAKSequenceNumber &firstMissing)
    {
        if (firstMissing.high != 0) {
            broken(0);
            return;
        }
        for (; nextCommit < firstMissing.low; ++nextCommit) {
            const uint32_t sn = nextCommit;
            if (received.erase(sn) == 0) {
                broken(sn);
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
            self->broken(sn);
            return 1;
        }
        self->commitBelow(firstMissing);
        return 1;
    }

    static int32_t onCommit(const COMMENDReaderSampleListener *l, const void *position, int32_t,
                            const ORXNtpTime *, const void *, VRAKWorker *) noexcept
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

class ReliablePeer : public EndToEndPeer {
protected:
    bool lossy() const { return getenv(ENV_LOSSY) != nullptr; }
};

TEST_F(ReliablePeer, Reader)
{
    if (role_ != "reader") GTEST_SKIP() << "the writer's run";
    ASSERT_NO_FATAL_FAILURE(startParticipant(READER_PREFIX, "e2eR"));
    COMMENDSrReaderService *service = COMMENDSrReaderService_new(database_, &facade_->head, nullptr, tablesEa_, worker_);
    ASSERT_NE(service, nullptr) << logtest::allLogged();
    serviceShutdown_ = [service](VRAKWorker *w) { service->parent.shutdown(&service->parent, w); };
    serviceDelete_ = [service](VRAKWorker *w) { service->parent.deleteService(&service->parent, w); };

    ReliableCheckingListener listener(shared_);
    ASSERT_TRUE(srparticipant::createReliableReader(
        service, readerOid(0), &listener.sample, WRITER_GUID, beparticipant::udpv4Locator(address_.c_str(), port_),
        beparticipant::udpv4Locator(address_.c_str(), writerPort_), NACK_MS, recordEa_, worker_))
        << logtest::allLogged();
    shared_->readerReady.store(1);

    const bool finished =
        waitWhileMoving([&] { return (slowest() == run_ && shared_->writerDone.load() == 1) || shared_->firstBroken.load() != 0; },
                        [&] { return slowest() + shared_->writerDone.load(); });
    EXPECT_TRUE(finished) << "committed " << slowest() << " of " << run_ << "\n" << logtest::allLogged();
    EXPECT_EQ(shared_->firstBroken.load(), 0u);
    EXPECT_EQ(shared_->lostReported.load(), 0u);
    EXPECT_EQ(service->parent.destroyReader(&service->parent, readerOid(0), worker_), 1);
    EXPECT_EQ(logtest::allLogged(), "") << "nothing is logged at warning level or above";
}

TEST_F(ReliablePeer, Writer)
{
    if (role_ != "writer") GTEST_SKIP() << "the reader's run";
    ASSERT_NO_FATAL_FAILURE(startParticipant(WRITER_PREFIX, "e2eW"));
    const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
    COMMENDSrWriterService *service = COMMENDSrWriterService_new(database_, &facade_->head, &property, tablesEa_, worker_);
    ASSERT_NE(service, nullptr) << logtest::allLogged();
    serviceShutdown_ = [service](VRAKWorker *w) { service->base.shutdown(&service->base, w); };
    serviceDelete_ = [service](VRAKWorker *w) { service->base.deleteService(&service->base, w); };
    COMMENDWriterService *s = &service->base;

    srparticipant::SampleStore store;
    VRAKWeakReference writer = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(srparticipant::createReliableWriter(
        s, &writer, facadetest::WRITER_OID, store.listener(), udp_, readerGuid(0),
        beparticipant::udpv4Locator(address_.c_str(), port_), beparticipant::udpv4Locator(address_.c_str(), writerPort_),
        HEARTBEAT_MS, recordEa_, worker_))
        << logtest::allLogged();
    ASSERT_TRUE(facadetest::eventually([&] { return shared_->readerReady.load() == 1; }, 60))
        << "the reader did not start";

    const bool lossy = this->lossy();
    auto write = [&](uint32_t sn) {
        MIGGeneratorSample *sample = store.add(sn, reliablePayloadOf(sn));
        if (sample == nullptr) return false;
        const VRAKSequenceNumber first = store.first();
        return s->write(s, nullptr, &writer, &first, nullptr, sample, nullptr, nullptr, nullptr, worker_) == 1;
    };

    ASSERT_TRUE(write(1)) << logtest::allLogged();
    ASSERT_TRUE(waitWhileMoving([&] { return allLargeIntact() || shared_->firstBroken.load() != 0; },
                                [] { return 0; }))
        << "the large sample did not arrive";
    for (uint32_t k = 1; k <= run_ && shared_->firstBroken.load() == 0; ++k) {
        if (k > slowest() + WINDOW &&
            !waitWhileMoving([&] { return k <= slowest() + WINDOW || shared_->firstBroken.load() != 0; },
                             [&] { return slowest(); })) {
            ADD_FAILURE() << "the reader stopped at " << slowest() << "\n" << logtest::allLogged();
            break;
        }
        ASSERT_TRUE(write(k + 1)) << "write of " << k + 1 << " failed\n" << logtest::allLogged();
    }
    /* Every sample comes back acknowledged: the history ends empty. */
    EXPECT_TRUE(waitWhileMoving([&] { return store.held() == 0; }, [&] { return store.acknowledged(); }))
        << store.held() << " samples never acknowledged, first " << store.first().low;
    shared_->writerDone.store(1);
    COMMENDWriterServiceLocalWriterStatistics statistics{};
    ASSERT_EQ(s->getLocalWriterStatistics(s, &statistics, &writer, 0, worker_), 1);
    EXPECT_EQ(statistics.samplesPushedCount, (int64_t)run_ + 1);
    EXPECT_GE(statistics.fragmentsPushedCount, 2);
    if (lossy) {
        EXPECT_GT(store.lent(), 0u) << "a lossy run needs repairs";
    }
    EXPECT_EQ(s->destroyWriter(s, facadetest::WRITER_OID, worker_), 1);
    EXPECT_EQ(logtest::allLogged(), "") << "nothing is logged at warning level or above";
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
};

TEST_F(ReliableEndToEnd, LoopbackRunIsCommittedWholeAndAcknowledged)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    const uint32_t writerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    ASSERT_NE(writerPort, 0u);
    ASSERT_NE(port, writerPort);
    runPeers(reliableRun("127.0.0.1", port, writerPort, 20000));
}

/* One namespace with its loopback up; the input hook drops a fifth of the
 * datagrams to either peer's port at random (the output hook would fail
 * the send instead of losing the datagram). Both peers run inside it. */
TEST_F(ReliableEndToEnd, LossyNamespaceRunIsRepairedWhole)
{
    const std::string ns = "zeR" + std::to_string(getpid());
    const std::string in = "ip netns exec " + ns + " ";
    const std::string setUp =
        "ip netns add " + ns + " && ip -n " + ns + " link set lo up && " + in + "nft add table inet zl && " + in +
        "nft add chain inet zl in '{ type filter hook input priority 0; }' && " + in +
        "nft add rule inet zl in udp dport '{ 7411, 7412 }' numgen random mod 100 '<' 20 drop";
    const std::string made = pcaptest::run("(" + setUp + ") >/dev/null 2>&1 && echo made");
    if (made.find("made") == std::string::npos) {
        pcaptest::run("ip netns del " + ns + " 2>/dev/null");
        GTEST_SKIP() << "a network namespace with an nftables drop rule cannot be made here (needs ip, nft and "
                        "root; scripts/setup.sh installs nftables)";
    }
    Run r = reliableRun("127.0.0.1", 7411, 7412, RUN);
    r.readerWrapper = {"ip", "netns", "exec", ns};
    r.writerWrapper = r.readerWrapper;
    r.extraEnv = {std::string(ENV_LOSSY) + "=1"};
    runPeers(r);
    const std::string counted = pcaptest::run(in + "nft list chain inet zl in 2>&1");
    pcaptest::run("ip netns del " + ns + " 2>/dev/null");
    RecordProperty("nftables", counted);
}

} // namespace
