/* Two receive threads deliver one writer's submessages to one reliable
 * reader at once (as a unicast and a multicast receive resource do): one
 * sends its DATA in order, the other its HEARTBEATs, whose answers are
 * built and sent on that thread, while the test thread fires the reader's
 * due events. The reader record's area serialises them all, so every
 * sample is delivered once and in order and the counters are exact. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "commend/srr/SrReaderReceiveTestSupport.h"
#include "vrak/worker/Worker.h"

namespace {

using namespace srrtest;

constexpr uint32_t SAMPLES = 200;
constexpr uint32_t HEARTBEATS = 100;

class SrReaderReceiveThreads : public SrReaderReceiveTest {
protected:
    /* Hands a message to the interpreter with the given worker's context. */
    void receiveWith(VRAKWorker *worker, const std::string &bytes)
    {
        MIGInterpreterContext *context = MIGInterpreter_getContext(interpreter(), 1, worker);
        ASSERT_NE(context, nullptr);
        std::string copy = bytes;
        const VRAKBuffer buffer = {(int32_t)copy.size(), copy.data()};
        const ORXNtpTime t = {1000, 0};
        MIGInterpreter_parse(interpreter(), context, &buffer, &t, nullptr, worker);
    }
};

TEST_F(SrReaderReceiveThreads, DataAndHeartbeatsFromTwoThreadsSerialiseOnTheReader)
{
    start();
    recorder_.delayAnswers = false;
    VRAKWorker *dataWorker = VRAKWorkerFactory_createWorker(factory_, "receive data");
    VRAKWorker *heartbeatWorker = VRAKWorkerFactory_createWorker(factory_, "receive heartbeats");
    ASSERT_NE(dataWorker, nullptr);
    ASSERT_NE(heartbeatWorker, nullptr);
    std::atomic<bool> done{false};
    std::thread data([&] {
        for (uint32_t sn = 1; sn <= SAMPLES; ++sn) receiveWith(dataWorker, message({srrtest::data(sn)}));
    });
    std::thread heartbeats([&] {
        for (uint32_t count = 1; count <= HEARTBEATS; ++count) {
            receiveWith(heartbeatWorker, message({heartbeat(1, SAMPLES, count)}));
        }
    });
    std::thread events([&] {
        while (!done.load()) fireDue();
    });
    data.join();
    heartbeats.join();
    done = true;
    events.join();

    ASSERT_EQ(recorder_.delivered.size(), SAMPLES);
    for (uint32_t i = 0; i < SAMPLES; ++i) EXPECT_EQ(recorder_.delivered[i].sn.low, i + 1);
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    EXPECT_EQ(w.receivedBitmap.base.low, SAMPLES + 1);
    EXPECT_EQ(w.statistics.received_sample_count.total, (int64_t)SAMPLES);
    EXPECT_EQ(w.statistics.received_heartbeat_count.total, (int64_t)HEARTBEATS);
    EXPECT_EQ(reader().statistics.received_heartbeat_count.total, (int64_t)HEARTBEATS);
    EXPECT_FALSE(sent().empty()) << "the heartbeats were answered";
    VRAKWorkerFactory_destroyWorkerEx(factory_, dataWorker, nullptr);
    VRAKWorkerFactory_destroyWorkerEx(factory_, heartbeatWorker, nullptr);
}

} // namespace
