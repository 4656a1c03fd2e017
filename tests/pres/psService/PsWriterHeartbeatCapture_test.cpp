/* A reliable writer created and enabled through the service, its remote
 * reader a plain UDP socket of this process that answers with ACKNACKs
 * built by hand (each HEARTBEAT answered at once, as a live reader does,
 * so that the writer keeps its period rather than backing off towards a
 * silent reader). The socket stamps every datagram with the time it came;
 * the datagrams go into a capture file and tshark gives the time of each
 * HEARTBEAT. The writer's queue (keep all) climbs to its high watermark:
 * the reliable-queue status reaches the writer's listener and the
 * HEARTBEATs come at the fast period; an ACKNACK that leaves one sample
 * unacknowledged makes the acknowledged samples reclaimable, the queue
 * falls to its low watermark and the HEARTBEATs return to the normal
 * period. Periods are compared with each other, never with a wall-clock
 * bound: the normal period is ten times the fast one. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PsServiceProcess.h"
#include "commend/FacadeTestSupport.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/protocol/PsWriterReliableQueue.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"
#include "support/Poll.h"

namespace {

const MIGRtpsGuid HBCAP_WRITER_PARTICIPANT = {0x01C5B4A1u, 1, 1, 0x000001C1u};
/* The remote reader: an unkeyed reader of the socket's participant. */
const MIGRtpsGuid HBCAP_READER = {0x01C5B4A1u, 2, 1, 0x00000304u};
constexpr const char *HBCAP_TOPIC = "HeartbeatCapture";
const unsigned char HBCAP_SAMPLE[6] = {0x2C, 'h', 'b', 'c', 'a', 0x7D};
constexpr int32_t HBCAP_LOW = 2;
constexpr int32_t HBCAP_HIGH = 5;
const ORXNtpTime HBCAP_NORMAL = {0, 0x9999999Au}; /* 600 ms */
const ORXNtpTime HBCAP_FAST = {0, 0x0F5C28F6u};   /* 60 ms */

/* What the writer's reliable-queue listener was given, in order. */
struct QueueReport {
    int32_t kind;
    int32_t unacknowledged;
    double at; /* seconds of the epoch */
};
std::mutex g_reportsMutex;
std::vector<QueueReport> g_reports;

double epochNow()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

void hbcapOnReliableQueue(PRESPsWriterListener *, PRESPsWriter *, const void *status, VRAKWorker *) noexcept
{
    const auto *s = static_cast<const PRESReliableQueueStatus *>(status);
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    g_reports.push_back(QueueReport{s->last_event_kind, s->unacknowledged_sample_count, epochNow()});
}

/* The first report of kind, or one of kind -1 (none) when there is
 * none. */
QueueReport firstReportOf(int32_t kind)
{
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    for (const QueueReport &r : g_reports) {
        if (r.kind == kind) return r;
    }
    return QueueReport{-1, -1, 0};
}

/* The kinds reported, in order, for a failure's message. */
std::string reportedKinds()
{
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    std::string kinds;
    for (const QueueReport &r : g_reports)
        kinds += std::to_string(r.kind) + "/" + std::to_string(r.unacknowledged) + " ";
    return kinds;
}

/* The remote reader's socket: every datagram it receives, stamped, until
 * stop(); it sends ACKNACKs to the writer's port from the same socket. */
class StampingReader {
public:
    ~StampingReader()
    {
        stop();
        if (fd_ >= 0) close(fd_);
    }
    /* Use with ASSERT_NO_FATAL_FAILURE. */
    void open()
    {
        sink_.open();
        fd_ = dup(sink_.fd());
        ASSERT_GE(fd_, 0);
        thread_ = std::thread([this] { receive(); });
    }
    uint32_t port() const { return sink_.port(); }
    void stop()
    {
        stopping_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    /* An ACKNACK (final) acknowledging every sample below base, asking
     * for none; from then on each HEARTBEAT is answered with the same. */
    void acknowledgeBelow(uint32_t writerPort, uint32_t writerOid, uint32_t base)
    {
        writerPort_.store(writerPort);
        writerOid_.store(writerOid);
        ASSERT_TRUE(sendAckNack(writerPort, writerOid, base));
    }
    /* Each HEARTBEAT from now on is answered with an ACKNACK that
     * acknowledges what the last acknowledgeBelow did (none before). */
    void answerHeartbeats(uint32_t writerPort, uint32_t writerOid)
    {
        writerPort_.store(writerPort);
        writerOid_.store(writerOid);
    }
    /* After stop(): what came, and when. */
    const std::vector<std::string> &payloads() const { return payloads_; }
    const std::vector<pcaptest::ArrivalTime> &arrivals() const { return arrivals_; }

private:
    /* base 0: the last one sent. Under a lock, so that the counts and
     * bases go out in order from both threads. */
    bool sendAckNack(uint32_t writerPort, uint32_t writerOid, uint32_t base)
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        if (base != 0) ackBase_ = base;
        std::string m = header();
        putU8(m, 0x06);
        putU8(m, 0x03); /* little-endian, final */
        putLe16(m, 24);
        putBe32(m, HBCAP_READER.objectId);
        putBe32(m, writerOid);
        putLe32(m, 0);        /* base, high word */
        putLe32(m, ackBase_); /* base, low word */
        putLe32(m, 0);        /* no bits: nothing missing */
        putLe32(m, (uint32_t)++ackNackCount_);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((uint16_t)writerPort);
        return sendto(fd_, m.data(), m.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) == (ssize_t)m.size();
    }
    /* Whether the datagram holds a HEARTBEAT submessage. */
    static bool holdsHeartbeat(const std::string &b)
    {
        size_t at = 20; /* past the RTPS header */
        while (at + 4 <= b.size()) {
            const auto id = (unsigned char)b[at];
            const bool little = ((unsigned char)b[at + 1] & 0x01) != 0;
            const auto lo = (unsigned char)b[at + 2], hi = (unsigned char)b[at + 3];
            const size_t length = little ? (size_t)(lo | (hi << 8)) : (size_t)((lo << 8) | hi);
            if (id == 0x07) return true;
            if (length == 0) return false; /* the last submessage */
            at += 4 + length;
        }
        return false;
    }
    static void putU8(std::string &m, uint32_t v) { m.push_back((char)v); }
    static void putLe16(std::string &m, uint32_t v)
    {
        putU8(m, v & 0xFF);
        putU8(m, (v >> 8) & 0xFF);
    }
    static void putLe32(std::string &m, uint32_t v)
    {
        putLe16(m, v & 0xFFFF);
        putLe16(m, v >> 16);
    }
    static void putBe32(std::string &m, uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8) putU8(m, (v >> shift) & 0xFF);
    }
    static std::string header()
    {
        std::string m = "RTPS";
        putU8(m, 2);
        putU8(m, 3);
        putU8(m, 0x01);
        putU8(m, 0xC5);
        for (uint32_t word : {HBCAP_READER.hostId, HBCAP_READER.appId, HBCAP_READER.instanceId}) putBe32(m, word);
        /* INFO_DST: the writer's participant. */
        putU8(m, 0x0E);
        putU8(m, 0x01);
        putLe16(m, 12);
        for (uint32_t word :
             {HBCAP_WRITER_PARTICIPANT.hostId, HBCAP_WRITER_PARTICIPANT.appId, HBCAP_WRITER_PARTICIPANT.instanceId}) {
            putBe32(m, word);
        }
        return m;
    }
    void receive()
    {
        while (!stopping_.load()) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            std::string b(65536, '\0');
            const ssize_t n = recv(fd_, &b[0], b.size(), 0);
            if (n < 20) continue; /* a transport's ping, or nothing */
            timespec t{};
            clock_gettime(CLOCK_REALTIME, &t);
            b.resize((size_t)n);
            const uint32_t writerPort = writerPort_.load();
            /* Best effort: a lost answer only backs the next HEARTBEAT off once. */
            if (writerPort != 0 && holdsHeartbeat(b)) (void)sendAckNack(writerPort, writerOid_.load(), 0);
            payloads_.push_back(std::move(b));
            arrivals_.push_back(pcaptest::ArrivalTime{(uint32_t)t.tv_sec, (uint32_t)(t.tv_nsec / 1000)});
        }
    }

    pcaptest::LoopbackSink sink_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint32_t> writerPort_{0}; /* 0: HEARTBEATs not answered */
    std::atomic<uint32_t> writerOid_{0};
    std::mutex sendMutex_;
    uint32_t ackBase_ = 1;     /* under sendMutex_ */
    int32_t ackNackCount_ = 0; /* under sendMutex_ */
    std::vector<std::string> payloads_;
    std::vector<pcaptest::ArrivalTime> arrivals_;
};

/* The times of the HEARTBEATs in the capture, as tshark reads them. */
std::vector<double> heartbeatTimes(const StampingReader &reader, uint32_t writerPort)
{
    const std::string path =
        pcaptest::writeUdpCapture(reader.payloads(), (uint16_t)writerPort, (uint16_t)reader.port(), &reader.arrivals());
    const std::string out =
        pcaptest::run("tshark -r " + path +
                      " --enable-heuristic rtps_udp -o udp.try_heuristic_first:TRUE -Y 'rtps.sm.id == 0x07' -T fields"
                      " -e frame.time_epoch 2>/dev/null");
    unlink(path.c_str());
    std::vector<double> times;
    std::istringstream lines(out);
    for (double t = 0; lines >> t;) times.push_back(t);
    return times;
}

/* The median spacing of the HEARTBEATs in [from, to); 0 with fewer than
 * two. */
double medianSpacing(const std::vector<double> &times, double from, double to, size_t *count)
{
    std::vector<double> in;
    for (double t : times) {
        if (t >= from && t < to) in.push_back(t);
    }
    *count = in.size();
    if (in.size() < 2) return 0;
    std::vector<double> gaps;
    for (size_t i = 1; i < in.size(); ++i) gaps.push_back(in[i] - in[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}

class PsWriterHeartbeatCapture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        std::lock_guard<std::mutex> lock(g_reportsMutex);
        g_reports.clear();
    }
};

/* A keep-all writer of 32 samples, watermarks 2 and 5, the two periods,
 * never giving up on a silent reader, its reliable-queue status taken by
 * listener. */
PRESPsWriter *watermarkWriter(pstwoside::ServiceProcess &side, PRESPsWriterListener *listener)
{
    PRESPsWriterProperty property = pstwoside::writerProperty(PRES_RELIABILITY_KIND_RELIABLE, false, nullptr);
    property.historyQosPolicy.kind = 1; /* keep all */
    property.resourceLimitsQosPolicy.maxSamples = 32;
    PRESPsWriterProtocolSettings &w = property.writerProtocol;
    w.lowWatermark = HBCAP_LOW;
    w.highWatermark = HBCAP_HIGH;
    w.heartbeatPeriod = HBCAP_NORMAL;
    w.fastHeartbeatPeriod = HBCAP_FAST;
    w.maxHeartbeatRetries = -1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *writer = static_cast<PRESPsWriter *>(PRESPsService_createLocalEndpointFromProperty(
        side.service(), &reason, nullptr, side.side.pub, &side.side.topic->localTopicWR, &side.side.plugin, 0x03,
        &property, listener, 0, (int32_t)PRES_PS_STATUS_RELIABLE_QUEUE, side.worker()));
    if (writer == nullptr || PRESPsService_enableLocalEndpoint(side.service(), &reason, writer, side.worker()) != 1) {
        return nullptr;
    }
    return writer;
}

TEST_F(PsWriterHeartbeatCapture, theHighWatermarkSwitchesToTheFastPeriodAndTheLowOneBack)
{
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const uint32_t writerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(writerPort, 0u);
    StampingReader socketReader;
    ASSERT_NO_FATAL_FAILURE(socketReader.open());
    pstwoside::ServiceProcess side;
    ASSERT_TRUE(side.start(HBCAP_WRITER_PARTICIPANT, writerPort, HBCAP_TOPIC, [](PRESPsService *) {}))
        << logtest::allLogged();
    PRESPsWriterListener listener;
    memset(&listener, 0, sizeof(listener));
    listener.onPublicationReliableQueue = hbcapOnReliableQueue;
    PRESPsWriter *writer = watermarkWriter(side, &listener);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_TRUE(side.addRemoteParticipant(pstwoside::prefixOf(HBCAP_READER)));
    PRESReturnCode_t reason = PRES_RETURN_OK;
    PRESPsRemoteReaderParameter r =
        pstwoside::remoteReaderAt(HBCAP_TOPIC, "Six", socketReader.port(), PRES_RELIABILITY_KIND_RELIABLE);
    ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(side.service(), &reason, &HBCAP_READER, &r, 0, 0, side.worker()), 1)
        << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return pstwoside::publicationMatched(writer, side.worker()) == 1; }))
        << logtest::allLogged();
    socketReader.answerHeartbeats(writerPort, writer->guid.objectId);
    auto write = [&] {
        return PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)HBCAP_SAMPLE, nullptr,
                                          side.worker()) == 1;
    };

    /* Below the high watermark: the normal period. */
    for (int i = 0; i < HBCAP_LOW; ++i) ASSERT_TRUE(write()) << logtest::allLogged();
    const double normalFrom = epochNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const double normalTo = epochNow();

    /* Up to the high watermark: the status, then the fast period. */
    for (int i = HBCAP_LOW; i < HBCAP_HIGH; ++i) ASSERT_TRUE(write()) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return firstReportOf(PRES_RELIABLE_QUEUE_EVENT_KIND_HIGH_WATERMARK).kind >= 0;
    })) << reportedKinds()
        << logtest::allLogged();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double fastTo = epochNow();

    /* Samples 1 to 4 acknowledged: one left, at the low watermark. */
    ASSERT_NO_FATAL_FAILURE(socketReader.acknowledgeBelow(writerPort, writer->guid.objectId, HBCAP_HIGH));
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return firstReportOf(PRES_RELIABLE_QUEUE_EVENT_KIND_LOW_WATERMARK).kind >= 0;
    })) << reportedKinds()
        << logtest::allLogged();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const double backTo = epochNow();
    ASSERT_NO_FATAL_FAILURE(socketReader.acknowledgeBelow(writerPort, writer->guid.objectId, HBCAP_HIGH + 1));
    socketReader.stop();

    const QueueReport high = firstReportOf(PRES_RELIABLE_QUEUE_EVENT_KIND_HIGH_WATERMARK);
    const QueueReport low = firstReportOf(PRES_RELIABLE_QUEUE_EVENT_KIND_LOW_WATERMARK);
    SCOPED_TRACE("reported (kind/unacknowledged): " + reportedKinds());
    EXPECT_EQ(high.unacknowledged, HBCAP_HIGH);
    EXPECT_EQ(low.unacknowledged, 1) << "the acknowledged samples are reclaimable";
    EXPECT_LT(high.at, low.at);

    const std::vector<double> times = heartbeatTimes(socketReader, writerPort);
    size_t normalCount = 0, fastCount = 0, backCount = 0;
    const double normal = medianSpacing(times, normalFrom, normalTo, &normalCount);
    const double fast = medianSpacing(times, high.at, fastTo, &fastCount);
    const double back = medianSpacing(times, low.at, backTo, &backCount);
    SCOPED_TRACE("spacing (s) normal " + std::to_string(normal) + " fast " + std::to_string(fast) + " back " +
                 std::to_string(back) + "; HEARTBEATs " + std::to_string(times.size()));
    RecordProperty("spacing_normal_s", std::to_string(normal));
    RecordProperty("spacing_fast_s", std::to_string(fast));
    RecordProperty("spacing_back_s", std::to_string(back));
    ASSERT_GE(normalCount, 2u);
    ASSERT_GE(fastCount, 2u);
    ASSERT_GE(backCount, 2u);
    /* The periods differ tenfold: the measured spacings at least threefold. */
    EXPECT_GT(fastCount, normalCount);
    EXPECT_LT(fast * 3, normal);
    EXPECT_LT(fast * 3, back);
    EXPECT_TRUE(side.stop());
}

} // namespace
