/* Logging samples written through the typed writer
 * (DDS_Monitoring_LoggingDataWriter_write) against the same samples
 * written through the zephc writer itself (zephc::Writer::write, the
 * untyped write the typed one calls through DDS_DataWriter_write_untyped_
 * generalI), on one writer of the logging topic with production settings
 * (reliable, keep last 1) and no reader, in alternated batches of one
 * benchmark. Each write serializes the sample into the writer's history:
 * an update of three references (the first message with every optional
 * string and structured data), 1 KiB or so. The ratio shows what the typed
 * layer adds to a write. */
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <memory>
#include <string>

#include "AlternatedBatches.h"
#include "monitoring/dataModel/LoggingTestSamples.h"
#include "zephc/Zephc.h"

namespace {

struct LoggingWriter {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Writer *writer = nullptr;
    DDS_Monitoring_LoggingDataWriter *typed = nullptr;

    LoggingWriter()
    {
        zephc::ParticipantOptions options;
        options.domainId = 0;
        options.discovery = zephc::DiscoveryMode::Manual;
        participant = zephc::Participant::create(options);
        if (participant == nullptr) return;
        if (DDS_Monitoring_LoggingTypeSupport_register_type(DDS_DomainParticipant_of(participant.get()),
                                                            DDS_MONITORING_LOGGING_TYPE_NAME) != DDS_RETCODE_OK) {
            return;
        }
        zephc::Topic *topic =
            participant->createTopic(DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME);
        if (topic == nullptr) return;
        writer = participant->createWriter(topic, zephc::EndpointQos());
        if (writer != nullptr) typed = DDS_Monitoring_LoggingDataWriter_narrow(DDS_DataWriter_of(writer));
    }
};

void BM_TypedLoggingWrite(benchmark::State &state)
{
    LoggingWriter w;
    DDS_Monitoring_Logging *sample = loggingtest::newLogging(false, 3, 1);
    if (w.typed == nullptr || sample == nullptr) {
        state.SkipWithError("no writer of the logging topic");
        return;
    }
    bool failed = false;
    zeph::bench::runAlternated(
        state,
        [&] { failed |= DDS_Monitoring_LoggingDataWriter_write(w.typed, sample, &DDS_HANDLE_NIL) != DDS_RETCODE_OK; },
        [&] { failed |= !w.writer->write(sample); }, "typed_ns", "untyped_ns");
    if (failed) state.SkipWithError("a write failed");
    state.SetItemsProcessed(state.iterations());
    DDS_Monitoring_LoggingPluginSupport_destroy_data(sample);
}
BENCHMARK(BM_TypedLoggingWrite)->UseManualTime();

} // namespace
