/* A custom flow controller paces a writer's asynchronous publication end
 * to end: samples written through PRESPsWriter_writeInternal on a writer
 * (the service rig) whose protocol writer is the real best-effort writer
 * service on the participant's facade, bound to the controller's bucket
 * and a publication thread of the facade's job dispatcher, reach a UDPv4
 * socket on loopback at the rate the bucket grants. */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "ParticipantLifecycleFixture.h"
#include "commend/BeParticipant.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "pres/participant/FlowController.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/RigWriterSampleListener.h"
#include "support/PcapTestSupport.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t WRITER_OID = 0x102;
/* Serialized: the four-octet encapsulation header and 60 octets, so one
 * sample costs 64 units of the bucket and needs no padding on the wire. */
constexpr int32_t PAYLOAD = 60;
constexpr int32_t SAMPLE_UNITS = 4 + PAYLOAD;
/* 10 samples each 100 ms: 100 samples a second. */
constexpr int32_t SAMPLES_PER_PERIOD = 10;
constexpr double SAMPLES_PER_SECOND = 100.0;
constexpr int WRITTEN = 320;

int32_t serializeSixty(void *, const void *sample, ORXCdrStream *stream, int32_t, uint16_t encapsulationId, int32_t,
                       void *)
{
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, encapsulationId, 1)) return 0;
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + (uint32_t)PAYLOAD) return 0;
    memset(stream->cursor, *static_cast<const unsigned char *>(sample), PAYLOAD);
    stream->cursor += PAYLOAD;
    return 1;
}

/* DATA submessages in one RTPS message (0 when it is not one). */
int dataSubmessages(const unsigned char *m, ssize_t length)
{
    if (length < 20 || memcmp(m, "RTPS", 4) != 0) return 0;
    int count = 0;
    for (ssize_t at = 20; at + 4 <= length;) {
        const bool little = (m[at + 1] & 1) != 0;
        const uint16_t octets =
            little ? (uint16_t)(m[at + 2] | m[at + 3] << 8) : (uint16_t)(m[at + 2] << 8 | m[at + 3]);
        count += m[at] == 0x15 ? 1 : 0;
        if (octets == 0) break;
        at += 4 + octets;
    }
    return count;
}

/* What arrives at the socket: when, and how many samples. */
class Arrivals {
public:
    struct Arrival {
        SteadyClock::time_point at;
        int samples;
    };
    explicit Arrivals(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~Arrivals()
    {
        stop_ = true;
        thread_.join();
    }
    int samples() const { return samples_.load(); }
    std::vector<Arrival> copy()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

private:
    void run()
    {
        unsigned char buffer[65536];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
            const int count = n > 0 ? dataSubmessages(buffer, n) : 0;
            if (count == 0) continue;
            const SteadyClock::time_point now = SteadyClock::now();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                arrivals_.push_back({now, count});
            }
            samples_ += count;
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<int> samples_{0};
    std::mutex mutex_;
    std::vector<Arrival> arrivals_;
    std::thread thread_;
};

class FlowControllerWriterPacing : public ParticipantLifecycleTest {
protected:
    void SetUp() override
    {
        ParticipantLifecycleTest::SetUp();
        tablesEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 2, "service tables", worker_);
        recordEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 4, "service records", worker_);
        ASSERT_NE(tablesEa_, nullptr);
        ASSERT_NE(recordEa_, nullptr);
    }
    void TearDown() override
    {
        VRAKDatabase_destroyExclusiveArea(database_, recordEa_);
        VRAKDatabase_destroyExclusiveArea(database_, tablesEa_);
        ParticipantLifecycleTest::TearDown();
    }
    VRAKExclusiveArea *tablesEa_ = nullptr;
    VRAKExclusiveArea *recordEa_ = nullptr;
};

TEST_F(FlowControllerWriterPacing, TheReceivedRateOfAnAsynchronousWriterFollowsItsControllersBucket)
{
    pcaptest::LoopbackSink sink;
    ASSERT_NO_FATAL_FAILURE(sink.open());
    ASSERT_NE(create(&participantProperty_), nullptr) << logtest::allLogged();
    ORXEventJobDispatcher *dispatcher = participant_->facade->jobDispatcher;
    ASSERT_NE(dispatcher, nullptr);

    PRESFlowControllerProperty property{};
    property.scheduling_policy = 0;
    property.token_bucket.isPassive = 0;
    property.token_bucket.unitsPerToken = SAMPLE_UNITS;
    property.token_bucket.maxTokens = SAMPLES_PER_PERIOD;
    property.token_bucket.tokensAddedPerPeriod = SAMPLES_PER_PERIOD;
    property.token_bucket.tokensLeakedPerPeriod = -1;
    property.token_bucket.period = {0, 0x1999999Au}; /* 100 ms */
    PRESReturnCode_t reason = 0;
    PRESFlowController *fc =
        PRESParticipant_createFlowController(participant_, &reason, "writerPaced", 0, &property, worker_);
    ASSERT_NE(fc, nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESFlowController_changeLocalWriterCount(fc, 1, worker_), 1);
    /* The publication thread enters the writer's area before its agents. */
    ORXEventJobDispatcherThreadProperty tp{};
    ORXEventJobDispatcherThread *thread = ORXEventJobDispatcher_assertThread(dispatcher, nullptr, recordEa_, &tp);
    ASSERT_NE(thread, nullptr);

    COMMENDBeWriterService *bew =
        COMMENDBeWriterService_new(database_, participant_->facade, nullptr, tablesEa_, worker_);
    ASSERT_NE(bew, nullptr) << logtest::allLogged();
    {
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        settings.serialize = serializeSixty;
        ASSERT_TRUE(rig.startIn(settings, factory_, database_, worker_, recordEa_));
        psrig::WriterSampleListener sampleListener(&rig);
        VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        const MIGRtpsGuid reader = {0x0C0Cu, 0x0C0Cu, 0x0C0Cu, 0x107};
        ASSERT_TRUE(beparticipant::createWriterWithReaders(
            &bew->parent, &writerWR, WRITER_OID, udp_, &reader, 1,
            beparticipant::udpv4Locator("127.0.0.1", sink.port()), recordEa_, worker_,
            const_cast<COMMENDWriterSampleListener *>(sampleListener.listener()),
            [&](COMMENDSrWriterServiceWriterProperty &wp) {
                wp.tokenBucket = PRESFlowController_getTokenBucket(fc);
                wp.publicationThread = thread;
                wp.outstandingAsynchronousSampleAllocation = WRITTEN + 16;
            }))
            << logtest::allLogged();
        rig.service.bestEffortWriterService = &bew->parent;
        rig.commendRefs[0].bestEffort = writerWR;
        ASSERT_TRUE(rig.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->flowController = fc; }));

        Arrivals arrivals(sink.fd());
        for (int i = 0; i < WRITTEN; ++i) {
            const unsigned char sample[6] = {(unsigned char)i, 'p', 'a', 'c', 'e', 0};
            PRESReturnCode_t writeReason = PRES_RETURN_ERROR;
            ASSERT_EQ(PRESPsWriter_writeInternal(&rig.writer, nullptr, &writeReason, nullptr, nullptr, (void *)sample,
                                                 nullptr, worker_),
                      1)
                << logtest::allLogged();
        }
        /* The bucket sends 100 a second: 320 take about three seconds. The
         * measurement starts at the first arrival and spans two seconds. */
        ASSERT_TRUE(pollUntil([&] { return arrivals.samples() > 0; }, std::chrono::seconds(10)))
            << logtest::allLogged();
        const SteadyClock::time_point first = arrivals.copy().front().at;
        EXPECT_TRUE(pollUntil(
            [&] {
                const std::vector<Arrivals::Arrival> a = arrivals.copy();
                return a.back().at - first >= std::chrono::seconds(2) || arrivals.samples() >= WRITTEN;
            },
            std::chrono::seconds(30)));
        std::vector<Arrivals::Arrival> window = arrivals.copy();
        while (window.size() > 1 && window.back().at - first > std::chrono::milliseconds(2100)) window.pop_back();
        /* The rate between the first and the last arrival in the window:
         * the samples of every arrival after the first over the time they
         * took (the first carries what the full bucket held). */
        ASSERT_GE(window.size(), 10u);
        int64_t samples = 0;
        for (size_t i = 1; i < window.size(); ++i) samples += window[i].samples;
        const double seconds = std::chrono::duration<double>(window.back().at - window.front().at).count();
        const double rate = (double)samples / seconds;
        /* Never faster than the bucket grants; slower only as far as a busy
         * machine delays the refills (a loose floor: the writer moves). */
        EXPECT_LE(rate, SAMPLES_PER_SECOND * 1.2)
            << samples << " samples in " << seconds << " s, " << window.size() << " datagrams";
        EXPECT_GE(rate, SAMPLES_PER_SECOND * 0.3)
            << samples << " samples in " << seconds << " s, " << window.size() << " datagrams";

        /* In use by the writer: the controller stays. */
        PRESReturnCode_t destroyReason = 0;
        EXPECT_EQ(PRESParticipant_destroyFlowController(participant_, &destroyReason, fc, worker_), 0);
        EXPECT_EQ(destroyReason, PRES_RETURN_ENTITY_NOT_EMPTY);
        /* The protocol writer goes (with its pending jobs) before the
         * listener and the rig it lends from. */
        EXPECT_EQ(bew->parent.destroyWriter(&bew->parent, WRITER_OID, worker_), 1) << logtest::allLogged();
        rig.finish();
    }
    EXPECT_EQ(ORXEventJobDispatcher_removeThread(dispatcher, thread), 1);
    bew->parent.shutdown(&bew->parent, worker_);
    settle();
    bew->parent.deleteService(&bew->parent, worker_);
    ASSERT_EQ(PRESFlowController_changeLocalWriterCount(fc, -1, worker_), 1);
    PRESReturnCode_t destroyReason = 0;
    EXPECT_EQ(PRESParticipant_destroyFlowController(participant_, &destroyReason, fc, worker_), 1)
        << logtest::allLogged();
}

} // namespace
