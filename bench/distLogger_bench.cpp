/* Log calls of four application threads through the distributed logger
 * (filter under the logger's lock, a copy into the pooled queue, the write
 * thread's publication of one LogMessage per call) against the plain
 * alternative: the same four threads writing the same LogMessages through
 * the typed writer directly, each call a DDS write. Both sides use the
 * logger's own log-message writer (reliable, keep last 10 per level) with a
 * reader of the same participant taking what reaches it, so each pays the
 * same write and delivery per message. A logger round ends when the write
 * thread has written every message of it (the queue is empty again and its
 * counter moved by the round's calls), so its rate counts the publication
 * too; the queue holds a whole round, so none can be dropped, and each
 * round checks that every call was accepted. (The reader may miss some
 * messages of either side: keep last 10 lets a writer replace samples a
 * reader has not acknowledged yet.) Beside them, the rate of calls the level filter
 * drops (debug lines at the default filter level). One iteration is one
 * round of each side, in turn; the counters are the medians over the
 * rounds (rates, and the nanoseconds per message of each side). */
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "dist_logger/dataModel/DistLoggerPlugin.h"
#include "dist_logger/logger/DDSEntities.h"
#include "dist_logger/logger/DistLogger.h"
#include "dist_logger/logger/MessageQueue.h"
#include "zephc/DdsConfigLogger.h"
#include "zephc/Zephc.h"

namespace {

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 2000;
constexpr int64_t kLines = (int64_t)kThreads * kLinesPerThread;

struct Rig {
    std::unique_ptr<zephc::Participant> participant;
    ORX_DL_DistLogger *logger = nullptr;
    ORX_DL_LogMessageDataWriter *writer = nullptr;
    zephc::Reader *reader = nullptr;
    std::atomic<int64_t> read{0};

    bool start()
    {
        (void)ZEPH_Config_Logger_set_verbosity(ZEPH_Config_Logger_get_instance(), ZEPH_CONFIG_LOG_VERBOSITY_SILENT);
        zephc::ParticipantOptions options;
        options.domainId = 0;
        options.discovery = zephc::DiscoveryMode::Manual;
        participant = zephc::Participant::create(options);
        if (participant == nullptr) return false;
        ORX_DL_Options *o = ORX_DL_Options_createDefault();
        if (o == nullptr) return false;
        o->domainParticipant = DDS_DomainParticipant_of(participant.get());
        o->echoToStdout = 0;
        o->logInfrastructureMessages = 0;
        o->queueSize = (int32_t)kLines;
        const int32_t set = ORX_DL_DistLogger_setOptions(o);
        (void)ORX_DL_Options_delete(o);
        if (set != 1) return false;
        logger = ORX_DL_DistLogger_getInstance();
        if (logger == nullptr) return false;
        writer = ORX_DL_LogMessageDataWriter_narrow(logger->entities->logMessageWriter);
        zephc::EndpointQos qos;
        qos.history = zephc::HistoryKind::KeepAll;
        reader = participant->createReader(
            participant->lookupTopicDescription(ORX_DL_LOG_TOPIC_NAME).topic, qos,
            [this](zephc::Reader &r) { read.fetch_add(r.take([](const zephc::SampleInfo &, const void *) {})); });
        return writer != nullptr && reader != nullptr && reader->waitForMatch(1, std::chrono::seconds(10));
    }
    void stop()
    {
        if (reader != nullptr) participant->deleteReader(reader);
        (void)ORX_DL_DistLogger_finalizeInstance();
        participant.reset();
    }
    /* Waits until the write thread has written every queued message and
     * count messages were queued since before (the queue's counter); false
     * after 30 s or when a call was not accepted. */
    bool awaitPublished(uint64_t before, uint64_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ORX_DL_MessageQueue_size(logger->messageQueue) != 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return queuedSince(before) == count;
    }
    /* Read by the test's thread only once the log calls returned. */
    uint64_t queuedSince(uint64_t before) const { return logger->messageQueue->messageCounter - before; }
};

template <class Line>
void runThreads(Line line)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&line, t] {
            for (int i = 0; i < kLinesPerThread; ++i) line(t, i);
        });
    }
    for (std::thread &t : threads) t.join();
}

double secondsSince(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

/* The direct side's sample: what the logger's queue element holds. */
struct DirectSample {
    ORX_DL_LogMessage sample{};
    char text[64];
    char category[1] = {'\0'};
};

void BM_DistLoggerFourThreads(benchmark::State &state)
{
    Rig rig;
    if (!rig.start()) {
        state.SkipWithError("no participant, logger or reader");
        rig.stop();
        return;
    }
    std::vector<double> logged, direct, filtered;
    std::atomic<uint64_t> id{0};
    std::atomic<int64_t> failedWrites{0};
    const int32_t host = rig.logger->entities->hostId;
    const int32_t app = rig.logger->entities->appId;
    for (auto _ : state) {
        const uint64_t queued = rig.queuedSince(0);
        auto begin = std::chrono::steady_clock::now();
        runThreads([&](int t, int i) {
            char text[64];
            snprintf(text, sizeof(text), "line %d of thread %d", i, t);
            ORX_DL_DistLogger_info(rig.logger, text);
        });
        if (!rig.awaitPublished(queued, (uint64_t)kLines)) {
            state.SkipWithError("a log call was not accepted or its message not written");
            break;
        }
        const double loggedSeconds = secondsSince(begin);
        state.SetIterationTime(loggedSeconds);
        logged.push_back((double)kLines / loggedSeconds);

        begin = std::chrono::steady_clock::now();
        runThreads([&](int t, int i) {
            thread_local DirectSample d;
            snprintf(d.text, sizeof(d.text), "line %d of thread %d", i, t);
            d.sample.hostAndAppId = {host, app};
            d.sample.level = ORX_DL_LEVEL_INFO;
            d.sample.category = d.category;
            d.sample.message = d.text;
            d.sample.messageId = id.fetch_add(1) + 1;
            if (ORX_DL_LogMessageDataWriter_write(rig.writer, &d.sample, &DDS_HANDLE_NIL) != DDS_RETCODE_OK) {
                failedWrites.fetch_add(1);
            }
        });
        direct.push_back((double)kLines / secondsSince(begin));

        begin = std::chrono::steady_clock::now();
        runThreads([&](int t, int i) {
            char text[64];
            snprintf(text, sizeof(text), "line %d of thread %d", i, t);
            ORX_DL_DistLogger_debug(rig.logger, text);
        });
        filtered.push_back((double)kLines / secondsSince(begin));
    }
    if (!logged.empty() && !direct.empty()) {
        const double l = zeph::bench::medianOf(logged);
        const double d = zeph::bench::medianOf(direct);
        state.counters["logger_messages_per_s"] = l;
        state.counters["direct_writes_per_s"] = d;
        state.counters["logger_ns"] = 1e9 / l;
        state.counters["direct_ns"] = 1e9 / d;
        state.counters["ratio"] = l / d;
        state.counters["filtered_calls_per_s"] = zeph::bench::medianOf(filtered);
        state.counters["direct_failed_writes"] = (double)failedWrites.load();
        state.SetItemsProcessed(state.iterations() * kLines);
    }
    rig.stop();
}
BENCHMARK(BM_DistLoggerFourThreads)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
