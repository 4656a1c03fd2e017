/* Samples from a best-effort writer in one process to a best-effort reader
 * in another, each process a whole participant (the active facade over the
 * real UDPv4 transport, the writer or reader service on it):
 * - a 100 KiB sample, fragmented by the writer and reassembled by the
 *   reader, then a run of 100,000 small samples, each delivered once, intact
 *   and in order (the writer keeps a window on what the reader delivered, so
 *   nothing is lost to full socket buffers);
 * - the same between two network namespaces joined by a veth pair (skipped
 *   where namespaces cannot be made);
 * - two readers behind one locator: one destination group at the writer,
 *   each sample once on the wire, delivered to both;
 * - on loopback, the traffic is captured and read by tshark's RTPS
 *   dissector, which must find no malformed packet;
 * - an asynchronous writer paced by a token bucket: a 1 MiB sample arrives
 *   whole, no sooner than the bucket's rate allows.
 *
 * The two peers are this program again (EndToEndPeer.Writer and
 * EndToEndPeer.Reader), told their part through the environment; they share
 * a few counters in a memory-mapped file. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commend/BeParticipant.h"
#include "commend/endToEnd/EndToEndSupport.h"
#include "commend/FacadeTestSupport.h"
#include "commend/activeFacade/ActiveFacade.h"
#include "commend/ber/BeReaderService.h"
#include "commend/bew/BeWriterService.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/WriterServiceProperty.h"
#include "netio/common/LocatorInlineList.h"
#include "support/LossyVethPair.h"
#include "support/PcapTestSupport.h"
#include "support/PeerProcess.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common/WriterHistoryTypes.h"

namespace {
using namespace e2e;

/* The asynchronous writer's bucket refills every period; it holds at most
 * one period's tokens. */
constexpr int64_t BUCKET_PERIOD_MS = 20;

int32_t tokensPerPeriod(int64_t rate) { return (int32_t)(rate * BUCKET_PERIOD_MS / 1000); }

/* The least time from write to arrival that a bucket of `rate` octets per
 * second allows for `size` octets: it may hold one period's tokens when
 * the sample is written, and the refills that complete the sample come a
 * period apart, the first at once at the earliest. */
int64_t pacedMicrosAtLeast(size_t size, int64_t rate)
{
    const int64_t perPeriod = tokensPerPeriod(rate);
    const int64_t refills = ((int64_t)size - perPeriod + perPeriod - 1) / perPeriod;
    return refills <= 1 ? 0 : (refills - 1) * BUCKET_PERIOD_MS * 1000;
}

/* Checks every delivered sample against what the writer wrote. */
struct CheckingListener {
    COMMENDReaderSampleListener sample;
    Shared *shared;
    int index; /* the reader's */

    CheckingListener(Shared *s, int i)
        : sample{onNewData, onLostData, onCommit, nullptr, nullptr, nullptr, nullptr, this}, shared(s), index(i)
    {}

    static void broken(Shared *shared, uint32_t sn)
    {
        uint32_t none = 0;
        shared->firstBroken.compare_exchange_strong(none, sn == 0 ? UINT32_MAX : sn);
    }

    static int32_t onNewData(const COMMENDReaderSampleListener *l, const void *, void *, void *,
                             const MIGGeneratorSample *s, int32_t, const ORXNtpTime *, const void *,
                             VRAKWorker *) noexcept
    {
        const CheckingListener *self = static_cast<CheckingListener *>(l->userData);
        Shared *shared = self->shared;
        std::atomic<uint32_t> &delivered = shared->delivered[self->index];
        std::atomic<uint32_t> &largeIntact = shared->largeIntact[self->index];
        const uint32_t sn = s->sn.low;
        const std::string expected = payloadOf(sn);
        const bool intact = s->sn.high == 0 && s->dataBuffer.length == (int32_t)expected.size() &&
                            memcmp(s->dataBuffer.pointer, expected.data(), expected.size()) == 0;
        if (sn == 1) {
            if (intact && delivered.load() == 0) {
                largeIntact.store(1);
            } else {
                broken(shared, sn);
            }
        } else if (intact && largeIntact.load() == 1 && sn == delivered.load() + 2) {
            delivered.fetch_add(1);
        } else {
            broken(shared, sn);
        }
        return 1;
    }

    static int32_t onLostData(const COMMENDReaderSampleListener *l, const void *, int32_t, const ORXNtpTime *,
                              int32_t count, const void *, VRAKWorker *) noexcept
    {
        static_cast<CheckingListener *>(l->userData)->shared->lostReported.fetch_add((uint32_t)count);
        return 1;
    }

    static int32_t onCommit(const COMMENDReaderSampleListener *, const void *, int32_t, const ORXNtpTime *,
                            const void *, VRAKWorker *) noexcept
    {
        return 1;
    }
};

TEST_F(EndToEndPeer, Reader)
{
    if (role_ != "reader") GTEST_SKIP() << "the writer's run";
    ASSERT_NO_FATAL_FAILURE(startParticipant(READER_PREFIX, "e2eR"));
    COMMENDBeReaderService *service =
        COMMENDBeReaderService_new(database_, &facade_->head, nullptr, tablesEa_, worker_);
    ASSERT_NE(service, nullptr) << logtest::allLogged();
    serviceShutdown_ = [service](VRAKWorker *w) { service->base.shutdown(&service->base, w); };
    serviceDelete_ = [service](VRAKWorker *w) { service->base.deleteService(&service->base, w); };
    COMMENDReaderService *s = &service->base;

    /* Every reader opens its entry port on the same locator: they share it. */
    const ORXNetioLocator locator = beparticipant::udpv4Locator(address_.c_str(), port_);
    std::vector<std::unique_ptr<CheckingListener>> listeners;
    for (int i = 0; i < readers_; ++i) {
        listeners.push_back(std::make_unique<CheckingListener>(shared_, i));
        ASSERT_TRUE(beparticipant::createReaderOf(s, readerOid(i), &listeners.back()->sample, WRITER_GUID, locator,
                                                  recordEa_, worker_,
                                                  std::max(beparticipant::REASSEMBLY_SIZE, (int32_t)largeSize + 1024)))
            << logtest::allLogged();
    }
    shared_->readerReady.store(1);

    const bool finished =
        waitWhileMoving([&] { return (slowest() == run_ && allLargeIntact()) || shared_->firstBroken.load() != 0; },
                        [&] { return slowest() + shared_->writerDone.load(); });
    EXPECT_TRUE(finished) << "delivered " << slowest() << " of " << run_ << "\n" << logtest::allLogged();
    EXPECT_EQ(shared_->firstBroken.load(), 0u);
    EXPECT_EQ(shared_->lostReported.load(), 0u);
    for (int i = 0; i < readers_; ++i) EXPECT_EQ(s->destroyReader(s, readerOid(i), worker_), 1);
    EXPECT_EQ(logtest::allLogged(), "") << "nothing is logged at warning level or above";
}

/* The writer history of an asynchronous writer: the one sample it keeps,
 * loaned to the job agents, and the completions reported. */
struct AsyncHistory {
    COMMENDWriterSampleListener listener{};
    std::string data;
    MIGGeneratorSerializedData serialized[1];
    MIGGeneratorSample sample;
    std::atomic<int> loans{0};
    std::atomic<uint32_t> completedSn{0};

    AsyncHistory()
    {
        listener.userData = this;
        listener.onDataRequest = onDataRequest;
        listener.onDataLoanFinish = onDataLoanFinish;
        listener.onBeAsynchPubCompleted = onCompleted;
    }
    bool keep(uint32_t sn)
    {
        data = payloadOf(sn);
        return beparticipant::makeSample(&sample, serialized, sn, VRAKBuffer{(int32_t)data.size(), data.data()});
    }

    static int32_t onDataRequest(const COMMENDWriterSampleListener *l, MIGGeneratorSample **out, int32_t *found,
                                 const VRAKSequenceNumber *, VRAKSequenceNumber *sn, const VRAKSequenceNumber *,
                                 VRAKSequenceNumber *, void *, const void *, const VRAKSequenceNumber *,
                                 const MIGRtpsGuid *, int32_t, void *, void *, int32_t, VRAKWorker *)
    {
        auto *self = static_cast<AsyncHistory *>(l->userData);
        *found = sn->high == self->sample.sn.high && sn->low == self->sample.sn.low ? 1 : 0;
        *out = *found ? &self->sample : nullptr;
        if (*found) ++self->loans;
        return 1;
    }
    static int32_t onDataLoanFinish(const COMMENDWriterSampleListener *l, MIGGeneratorSample *, const void *,
                                    VRAKWorker *)
    {
        --static_cast<AsyncHistory *>(l->userData)->loans;
        return 1;
    }
    static int32_t onCompleted(const COMMENDWriterSampleListener *l, const void *, const VRAKSequenceNumber *sn,
                               int32_t, VRAKWorker *)
    {
        static_cast<AsyncHistory *>(l->userData)->completedSn.store(sn->low);
        return 1;
    }
};

TEST_F(EndToEndPeer, Writer)
{
    if (role_ != "writer") GTEST_SKIP() << "the reader's run";
    ASSERT_NO_FATAL_FAILURE(startParticipant(WRITER_PREFIX, "e2eW"));
    COMMENDBeWriterService *service =
        COMMENDBeWriterService_new(database_, &facade_->head, nullptr, tablesEa_, worker_);
    ASSERT_NE(service, nullptr) << logtest::allLogged();
    serviceShutdown_ = [service](VRAKWorker *w) { service->parent.shutdown(&service->parent, w); };
    serviceDelete_ = [service](VRAKWorker *w) { service->parent.deleteService(&service->parent, w); };
    COMMENDWriterService *s = &service->parent;

    VRAKWeakReference writer = VRAK_WEAK_REFERENCE_INITIALIZER;
    /* The readers as discovery would announce them: one unicast locator,
     * the same for all. */
    std::vector<MIGRtpsGuid> guids;
    for (int i = 0; i < readers_; ++i) guids.push_back(readerGuid(i));
    /* An asynchronous writer publishes on a dispatcher thread of its own,
     * paced by a bucket refilled every period. */
    ORXEventJobDispatcher *dispatcher = facade_->head.jobDispatcher;
    ORXEventJobDispatcherThread *thread = nullptr;
    ORXEventJobDispatcherTokenBucket *bucket = nullptr;
    AsyncHistory history;
    if (rate_ > 0) {
        ORXEventJobDispatcherThreadProperty tp{};
        thread = ORXEventJobDispatcher_assertThread(dispatcher, nullptr, recordEa_, &tp);
        ASSERT_NE(thread, nullptr) << logtest::allLogged();
        ORXEventJobDispatcherTokenBucketProperty bp{};
        bp.unitsPerToken = 1;
        bp.maxTokens = tokensPerPeriod(rate_);
        bp.tokensAddedPerPeriod = tokensPerPeriod(rate_);
        bp.tokensLeakedPerPeriod = 0;
        bp.period = {0, (uint32_t)(BUCKET_PERIOD_MS * 4294967296.0 / 1000)};
        bucket = ORXEventJobDispatcher_assertTokenBucket(dispatcher, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
        ASSERT_NE(bucket, nullptr) << logtest::allLogged();
    }
    ASSERT_TRUE(beparticipant::createWriterWithReaders(s, &writer, facadetest::WRITER_OID, plugin_, guids.data(),
                                                       readers_, beparticipant::udpv4Locator(address_.c_str(), port_),
                                                       recordEa_, worker_, rate_ > 0 ? &history.listener : nullptr,
                                                       [&](COMMENDSrWriterServiceWriterProperty &wp) {
                                                           wp.tokenBucket = bucket;
                                                           wp.publicationThread = thread;
                                                           wp.outstandingAsynchronousSampleAllocation =
                                                               rate_ > 0 ? 4
                                                                         : wp.outstandingAsynchronousSampleAllocation;
                                                       }))
        << logtest::allLogged();
    /* One destination group, however many readers share the locator. */
    int32_t groups = 0;
    ASSERT_EQ(s->getMatchedDestinations(s, &groups, nullptr, &writer, worker_), 1);
    EXPECT_EQ(groups, 1);

    ASSERT_TRUE(facadetest::pollUntil([&] { return shared_->readerReady.load() == 1; }, std::chrono::seconds(60)))
        << "the reader did not start";

    auto write = [&](uint32_t sn) {
        std::string data = payloadOf(sn);
        return beparticipant::writeSample(s, &writer, sn, VRAKBuffer{(int32_t)data.size(), data.data()}, worker_);
    };

    const auto written = std::chrono::steady_clock::now();
    if (rate_ > 0) {
        ASSERT_TRUE(history.keep(1));
        ASSERT_EQ(s->write(s, nullptr, &writer, nullptr, nullptr, &history.sample, nullptr, nullptr, nullptr, worker_),
                  1)
            << logtest::allLogged();
    } else {
        ASSERT_TRUE(write(1)) << logtest::allLogged();
    }
    ASSERT_TRUE(waitWhileMoving([&] { return allLargeIntact() || shared_->firstBroken.load() != 0; }, [] { return 0; }))
        << "the large sample did not arrive";
    shared_->largeMicros.store(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - written).count());
    if (rate_ > 0) {
        EXPECT_TRUE(facadetest::pollUntil([&] { return history.completedSn.load() == 1; }, std::chrono::seconds(30)))
            << "the completion was not reported";
    }
    for (uint32_t k = 1; k <= run_ && shared_->firstBroken.load() == 0; ++k) {
        if (k > slowest() + WINDOW &&
            !waitWhileMoving([&] { return k <= slowest() + WINDOW || shared_->firstBroken.load() != 0; },
                             [&] { return slowest(); })) {
            ADD_FAILURE() << "the readers stopped at " << slowest();
            break;
        }
        ASSERT_TRUE(write(k + 1)) << "write of " << k + 1 << " failed\n" << logtest::allLogged();
    }
    shared_->writerDone.store(1);
    COMMENDWriterServiceLocalWriterStatistics statistics{};
    ASSERT_EQ(s->getLocalWriterStatistics(s, &statistics, &writer, 0, worker_), 1);
    EXPECT_EQ(statistics.samplesPushedCount, (int64_t)run_ + 1);
    EXPECT_GE(statistics.fragmentsPushedCount, 2);
    EXPECT_EQ(s->destroyWriter(s, facadetest::WRITER_OID, worker_), 1);
    if (bucket != nullptr) {
        EXPECT_EQ(ORXEventJobDispatcher_removeTokenBucket(dispatcher, bucket), 1);
    }
    if (thread != nullptr) {
        EXPECT_EQ(ORXEventJobDispatcher_removeThread(dispatcher, thread), 1);
    }
    EXPECT_EQ(history.loans.load(), 0) << "every loaned sample went back";
    EXPECT_EQ(logtest::allLogged(), "") << "nothing is logged at warning level or above";
}

/* ---- The test runs ----------------------------------------------------- */

/* The UDP payloads sent to one port on the loopback interface, captured
 * with a packet socket (first `limit` RTPS messages). */
class LoopbackCapture {
public:
    LoopbackCapture(uint16_t port, size_t limit) : port_(port), limit_(limit)
    {
        /* No protocol until bind: nothing is queued before the filter. */
        fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        if (fd_ < 0) return;
        /* The buffer holds only UDP datagrams to port: every test on the
         * machine talks over loopback, and while the drain is kept off a CPU
         * their traffic would fill the buffer and push ours out. */
        if (!keepOnlyUdpTo(port)) {
            close(fd_);
            fd_ = -1;
            return;
        }
        /* A busy machine may leave the drain late: a buffer past the
         * system's cap where allowed, and no second copy of each packet. */
        const int size = 8 << 20;
        if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0) {
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        }
        const int ignoreOutgoing = 1;
        setsockopt(fd_, SOL_PACKET, PACKET_IGNORE_OUTGOING, &ignoreOutgoing, sizeof(ignoreOutgoing));
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_IP);
        at.sll_ifindex = (int)if_nametoindex("lo");
        if (at.sll_ifindex == 0 || bind(fd_, reinterpret_cast<sockaddr *>(&at), sizeof(at)) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~LoopbackCapture()
    {
        if (fd_ >= 0) close(fd_);
    }
    bool open() const { return fd_ >= 0; }
    /* Reads what is there, waiting up to a few milliseconds. */
    void drain()
    {
        if (fd_ < 0 || payloads.size() >= limit_) return;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) return;
        std::string packet(70000, '\0');
        for (;;) {
            sockaddr_ll from{};
            socklen_t length = sizeof(from);
            const ssize_t n = recvfrom(fd_, &packet[0], packet.size(), 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n <= 0) break;
            if (from.sll_pkttype == PACKET_OUTGOING) continue; /* loopback shows each packet twice */
            const auto *ip = reinterpret_cast<const uint8_t *>(packet.data());
            const size_t header = (size_t)(ip[0] & 0x0F) * 4;
            if ((size_t)n < header + 8 || ip[9] != IPPROTO_UDP) continue;
            const auto *udp = ip + header;
            if ((uint16_t)(udp[2] << 8 | udp[3]) != port_) continue;
            const std::string payload = packet.substr(header + 8, (size_t)n - header - 8);
            if (payload.size() >= 20 && payload.compare(0, 4, "RTPS") == 0 && fromOurWriter(payload) &&
                payloads.size() < limit_) {
                payloads.push_back(payload);
            }
        }
    }
    std::vector<std::string> payloads;

private:
    /* Attaches a socket filter passing whole IPv4 UDP datagrams to port
     * (offset 0 is the IP header) and nothing else. */
    bool keepOnlyUdpTo(uint16_t port)
    {
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9), /* the IP protocol */
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 4),
            BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), /* the IP header's length */
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),  /* the UDP destination port */
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        const sock_fprog program{(unsigned short)(sizeof(code) / sizeof(code[0])), code};
        return setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) == 0;
    }
    /* Another test's traffic may reach a recycled port: only the writer
     * participant's messages (its prefix in the RTPS header) count. */
    static bool fromOurWriter(const std::string &payload)
    {
        const uint32_t words[3] = {htonl(WRITER_PREFIX.hostId), htonl(WRITER_PREFIX.appId),
                                   htonl(WRITER_PREFIX.instanceId)};
        return memcmp(payload.data() + 8, words, sizeof(words)) == 0;
    }
    int fd_ = -1;
    uint16_t port_;
    size_t limit_;
};

class EndToEnd : public EndToEndRun {
protected:
    void run(const char *address, uint32_t port, const std::vector<std::string> &readerWrapper,
             const std::vector<std::string> &writerWrapper, LoopbackCapture *capture, int readers = 1,
             uint32_t runLength = RUN, const std::vector<std::string> &extraEnv = {})
    {
        Run r;
        r.address = address;
        r.port = port;
        r.readerWrapper = readerWrapper;
        r.writerWrapper = writerWrapper;
        r.readers = readers;
        r.runLength = runLength;
        r.extraEnv = extraEnv;
        runPeers(r,
                 capture != nullptr ? std::function<void()>([capture] { capture->drain(); }) : std::function<void()>());
    }
};


TEST_F(EndToEnd, LoopbackRunIsDeliveredWholeAndDissectedClean)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    /* The large sample's messages and a few hundred of the run. */
    LoopbackCapture capture((uint16_t)port, 300);
    ASSERT_NO_FATAL_FAILURE(run("127.0.0.1", port, {}, {}, capture.open() ? &capture : nullptr));

    if (!capture.open()) GTEST_SKIP() << "no packet socket here: the capture was not checked";
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    ASSERT_GE(capture.payloads.size(), 100u);
    const std::string verbose = pcaptest::dissectRtps(capture.payloads, (uint16_t)port);
    ASSERT_NE(verbose.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << verbose;
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_FALSE(pcaptest::hasExpertInfo(verbose)) << verbose;
    EXPECT_NE(verbose.find("sampleSize: 102400\n"), std::string::npos) << verbose;
    EXPECT_EQ(pcaptest::countOf(verbose, "fragmentStartingNum: 1\n"), 1u) << verbose;
    EXPECT_NE(verbose.find("DATA"), std::string::npos);
}

/* Two readers of one participant behind one locator: the writer keeps one
 * destination group for both, so each sample crosses the wire once, and
 * the reader's participant hands it to both readers. */
TEST_F(EndToEnd, ReadersSharingALocatorGetEachSampleFromOneMessage)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    constexpr uint32_t SHORT_RUN = 5000;
    LoopbackCapture capture((uint16_t)port, 400);
    ASSERT_NO_FATAL_FAILURE(run("127.0.0.1", port, {}, {}, capture.open() ? &capture : nullptr, 2, SHORT_RUN));

    if (!capture.open()) GTEST_SKIP() << "no packet socket here: the capture was not checked";
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const std::string path = pcaptest::writeUdpCapture(capture.payloads, 40000, (uint16_t)port);
    const std::string fields = pcaptest::run(
        "tshark -r " + path +
        " --enable-heuristic rtps_udp -o udp.try_heuristic_first:TRUE -T fields -e rtps.sm.seqNumber 2>&1");
    unlink(path.c_str());
    /* Sample 1 goes as fragments in several messages; every later one in one. */
    std::map<long, int> seen;
    std::istringstream lines(fields);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream numbers(line);
        for (std::string n; std::getline(numbers, n, ',');) {
            if (!n.empty()) ++seen[atol(n.c_str())];
        }
    }
    ASSERT_GE(seen.size(), 100u) << fields;
    for (const auto &[sn, count] : seen) {
        if (sn >= 2) {
            EXPECT_EQ(count, 1) << "sample " << sn;
        }
    }
}

/* An asynchronous writer whose bucket grants 4 MiB a second sends a 1 MiB
 * sample as fragments over many refills: it arrives whole, and no sooner
 * than the rate allows (the time it takes is measured in bench/, not
 * asserted here). */
TEST_F(EndToEnd, AsynchronousWriterPacedByATokenBucketDeliversALargeSample)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    constexpr size_t SIZE = 1024 * 1024;
    constexpr int64_t RATE = 4 * 1024 * 1024;
    ASSERT_NO_FATAL_FAILURE(
        run("127.0.0.1", port, {}, {}, nullptr, 1, 0,
            {std::string(ENV_LARGE) + "=" + std::to_string(SIZE), std::string(ENV_RATE) + "=" + std::to_string(RATE)}));
    EXPECT_GE(shared_->largeMicros.load(), pacedMicrosAtLeast(SIZE, RATE)) << "the bucket did not pace the sample";
}

/* Two namespaces, one end of a veth pair in each, both operationally up;
 * the reader listens on its end's address. */
TEST_F(EndToEnd, VethPairBetweenTwoNamespaces)
{
    const std::string tag = std::to_string(getpid());
    const std::string a = "zeA" + tag, b = "zeB" + tag;
    const std::string setUp = "ip netns add " + a + " && ip netns add " + b + " && ip -n " + a +
                              " link add zea0 type veth peer name zeb0 netns " + b + " && ip -n " + a +
                              " addr add 10.231.0.1/24 dev zea0 && ip -n " + b +
                              " addr add 10.231.0.2/24 dev zeb0 && ip -n " + a + " link set lo up && ip -n " + b +
                              " link set lo up && ip -n " + a + " link set zea0 up && ip -n " + b + " link set zeb0 up";
    const std::string made = pcaptest::run("(" + setUp + ") >/dev/null 2>&1 && echo made");
    if (made.find("made") == std::string::npos) {
        pcaptest::run("ip netns del " + a + " 2>/dev/null; ip netns del " + b + " 2>/dev/null");
        GTEST_SKIP() << "network namespaces with a veth pair cannot be made here";
    }
    EXPECT_TRUE(testsupport::awaitLinksUp({{a, "zea0"}, {b, "zeb0"}})) << "the veth pair never came up";
    run("10.231.0.2", 7411, {"ip", "netns", "exec", b}, {"ip", "netns", "exec", a}, nullptr);
    pcaptest::run("ip netns del " + a + " 2>/dev/null; ip netns del " + b + " 2>/dev/null");
}

} // namespace
