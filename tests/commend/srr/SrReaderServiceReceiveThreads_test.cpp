/* Two receive threads deliver one writer's submessages to one reliable
 * reader at once (as a unicast and a multicast receive resource do): one
 * sends its DATA in order, the other its HEARTBEATs, whose answers are
 * built and sent on that thread, while the test thread fires the reader's
 * due events. The reader record's area serialises them all, so every
 * sample is delivered once and in order and the counters are exact. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "commend/srr/SrReaderService.h"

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

/* Receive threads deliver DATA and HEARTBEATs while the test thread takes
 * away the records they name (the writer's, or the reader's with its
 * writers) and asserts them again, and the active database's clean-up frees
 * what was removed. A submessage that reaches a removed record is dropped:
 * the reader's record reopened by its reference under the writer's area
 * either is the record the reference was read from or is refused, and a
 * refused one goes to the cursor path. A sample is never delivered twice or
 * out of order, and the last writer record serves the next sample. */
struct RemovalCase {
    const char *name;
    bool destroyReader; /* else the writer alone is removed */
};

class SrReaderReceiveRemoval : public SrReaderReceiveThreads, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(SrReaderReceiveRemoval, RecordsRemovedWhileSubmessagesArrive)
{
    const RemovalCase &c = GetParam();
    const COMMENDSrReaderServiceReaderProperty readerProp = receiveProperty();
    start(readerProp);
    recorder_.delayAnswers = false;
    VRAKWorker *dataWorker = VRAKWorkerFactory_createWorker(factory_, "receive data");
    VRAKWorker *heartbeatWorker = VRAKWorkerFactory_createWorker(factory_, "receive heartbeats");
    ASSERT_NE(dataWorker, nullptr);
    ASSERT_NE(heartbeatWorker, nullptr);
    constexpr uint32_t ROUNDS = 40;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> parsed{0};
    std::thread data([&] {
        for (uint32_t sn = 1; !done.load(); ++sn) {
            receiveWith(dataWorker, message({srrtest::data(sn)}));
            parsed.fetch_add(1);
        }
    });
    /* Each change waits for a few more DATA to pass, so that removals meet
     * submessages in flight; a stuck receive thread fails at the deadline. */
    const auto waitForData = [&] {
        const uint32_t target = parsed.load() + 3;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (parsed.load() < target && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return parsed.load() >= target;
    };
    std::thread heartbeats([&] {
        for (uint32_t count = 1; !done.load(); ++count) {
            receiveWith(heartbeatWorker, message({heartbeat(1, count, count)}));
        }
    });
    for (uint32_t round = 0; round < ROUNDS; ++round) {
        ASSERT_TRUE(waitForData()) << "round " << round;
        if (c.destroyReader) {
            ASSERT_EQ(COMMENDSrReaderService_destroyReader(&service_->parent, READER_ID, worker_), 1);
            ASSERT_TRUE(waitForData()) << "round " << round;
            ASSERT_EQ(service_->parent.createReader(&service_->parent, &readerWR_, READER_ID, nullptr,
                                                    &recorder_.sample, &recorder_.activity, nullptr, &readerProp,
                                                    readerEa_, worker_),
                      1);
        } else {
            ASSERT_EQ(COMMENDSrReaderService_removeRemoteWriter(&service_->parent, READER_ID, &WRITER, worker_), 1);
            ASSERT_TRUE(waitForData()) << "round " << round;
        }
        ASSERT_EQ(assertWriter(1, writerProperty()), 1);
    }
    done = true;
    data.join();
    heartbeats.join();

    for (size_t i = 1; i < recorder_.delivered.size(); ++i) {
        ASSERT_LT(recorder_.delivered[i - 1].sn.low, recorder_.delivered[i].sn.low) << "at " << i;
    }
    /* The last writer record serves the next submessages. */
    const size_t before = recorder_.delivered.size();
    const COMMENDSrReaderServiceRemoteWriterRW w = writer();
    const uint64_t next = w.receivedBitmap.base.low;
    deliver({srrtest::data(next)});
    ASSERT_EQ(recorder_.delivered.size(), before + 1);
    EXPECT_EQ(recorder_.delivered.back().sn.low, next);
    VRAKWorkerFactory_destroyWorkerEx(factory_, dataWorker, nullptr);
    VRAKWorkerFactory_destroyWorkerEx(factory_, heartbeatWorker, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SrReaderReceiveRemoval,
                         ::testing::Values(RemovalCase{"writerRemoved", false}, RemovalCase{"readerDestroyed", true}),
                         [](const ::testing::TestParamInfo<RemovalCase> &caseInfo) { return caseInfo.param.name; });

} // namespace
