/* Log lines of four threads through the monitoring library's logging
 * capture (the advanced logger's monitoring device, the queues of the
 * logging executor, one Logging update sample per queue visit) against the
 * plain alternative: each logging thread writes every line as a Logging
 * sample of its own. Both end in the same writer of the logging topic
 * (reliable, keep last 1, no reader), so each side pays the same DDS
 * write per sample; the capture's side also pays the log call and the
 * advanced logger's routing, which the plain side skips (it is handed the
 * text). One iteration is one round of each side, in turn; a capture round
 * ends when the executor has written every line of it. The counters are
 * the median lines per second of each side over the rounds. */
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log/common/Log.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/logging/MonitoringLogging.h"
#include "support/ZephcStandIn.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/Zephc.h"

namespace {

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 2000;
const uint8_t kRoot[16] = {1};

struct Rig {
    std::unique_ptr<zephc::Participant> participant;
    DDS_DataWriter *writer = nullptr;
    ORX_MonitoringLogging *capture = nullptr;
    std::atomic<int64_t> written{0};

    static DDS_ReturnCode_t countingWrite(void *param, const DDS_Monitoring_Logging *sample) noexcept
    {
        auto *rig = static_cast<Rig *>(param);
        const DDS_ReturnCode_t rc =
            DDS_DataWriter_write_untyped_generalI(rig->writer, nullptr, nullptr, sample, &DDS_HANDLE_NIL);
        rig->written.fetch_add(DDS_Monitoring_LogReferenceSeq_get_length(sample->update));
        return rc;
    }

    bool start()
    {
        zephc::ParticipantOptions options;
        options.domainId = 0;
        options.discovery = zephc::DiscoveryMode::Manual;
        participant = zephc::Participant::create(options);
        if (participant == nullptr ||
            DDS_Monitoring_LoggingTypeSupport_register_type(DDS_DomainParticipant_of(participant.get()),
                                                            DDS_MONITORING_LOGGING_TYPE_NAME) != DDS_RETCODE_OK) {
            return false;
        }
        zephc::Topic *topic =
            participant->createTopic(DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME);
        zephc::Writer *w = topic != nullptr ? participant->createWriter(topic, zephc::EndpointQos()) : nullptr;
        if (w == nullptr || !zephc_standin::start() || !ORX_MonitoringGlobals_enableI(1, kThreads)) return false;
        writer = DDS_DataWriter_of(w);
        ORX_MonitoringLoggingCaptureSettings property;
        ORX_MonitoringLoggingCaptureSettings_initialize(&property);
        property.executor_period.sec = 0;
        capture =
            ORX_MonitoringLogging_new(&property, writer, &ORX_MonitoringGlobals_get_instance()->loggingLocks, kRoot);
        ORX_MonitoringLoggingCaptureSettings_finalize(&property);
        if (capture == nullptr) return false;
        capture->sampleWriter.write = countingWrite;
        capture->sampleWriter.param = this;
        return true;
    }
    void stop()
    {
        if (capture != nullptr) ORX_MonitoringLogging_delete(capture);
        ORX_MonitoringGlobals_disableI();
        zephc_standin::stop();
        participant.reset();
    }
};

template <class Line>
double runThreads(Line line)
{
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&line, t] {
            for (int i = 0; i < kLinesPerThread; ++i) line(t, i);
        });
    }
    for (std::thread &t : threads) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

/* The plain side's sample: one message, as the capture makes it. */
struct OwnSample {
    DDS_Monitoring_Logging *sample = DDS_Monitoring_LoggingPluginSupport_create_data();
    DDS_Monitoring_LogReferenceSeq updates{};
    DDS_Monitoring_LoggingMessage message{};
    DDS_Monitoring_LogReference reference = &message;

    OwnSample()
    {
        DDS_Monitoring_LoggingMessage_initialize(&message);
        DDS_Monitoring_LogReferenceSeq_set_element_pointers_allocation(&updates, 0);
        DDS_Monitoring_LogReferenceSeq_loan_contiguous(&updates, &reference, 1, 1);
        sample->update = &updates;
    }
    ~OwnSample()
    {
        sample->update = nullptr;
        DDS_Monitoring_LogReferenceSeq_unloan(&updates);
        DDS_Monitoring_LoggingMessage_finalize(&message);
        DDS_Monitoring_LoggingPluginSupport_destroy_data(sample);
    }
};

void BM_LoggingCaptureFourThreads(benchmark::State &state)
{
    Rig rig;
    if (!rig.start()) {
        state.SkipWithError("no participant, logger or capture");
        rig.stop();
        return;
    }
    std::vector<double> capture;
    std::vector<double> direct;
    const int64_t lines = (int64_t)kThreads * kLinesPerThread;
    std::atomic<uint64_t> sn{0};
    for (auto _ : state) {
        const int64_t before = rig.written.load();
        const auto begin = std::chrono::steady_clock::now();
        runThreads([](int t, int i) {
            ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_WARNING, ORX_LOG_MODULE_PRES,
                                              __FILE__, __LINE__, "bench", "line %d of thread %d\n", i, t);
        });
        while (rig.written.load() < before + lines) std::this_thread::yield();
        const double captureSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(captureSeconds);
        capture.push_back((double)lines / captureSeconds);

        const double directSeconds = runThreads([&](int t, int i) {
            thread_local OwnSample own;
            char text[64];
            snprintf(text, sizeof(text), "line %d of thread %d\n", i, t);
            DDS_String_replace(&own.message.message, text);
            own.message.sn = sn.fetch_add(1);
            DDS_DataWriter_write_untyped_generalI(rig.writer, nullptr, nullptr, own.sample, &DDS_HANDLE_NIL);
        });
        direct.push_back((double)lines / directSeconds);
    }
    std::sort(capture.begin(), capture.end());
    std::sort(direct.begin(), direct.end());
    state.counters["capture_lines_per_s"] = capture[capture.size() / 2];
    state.counters["direct_lines_per_s"] = direct[direct.size() / 2];
    state.counters["ratio"] = capture[capture.size() / 2] / direct[direct.size() / 2];
    state.SetItemsProcessed(state.iterations() * lines);
    rig.stop();
}
BENCHMARK(BM_LoggingCaptureFourThreads)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
