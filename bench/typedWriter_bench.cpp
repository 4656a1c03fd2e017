/* Samples of a monitoring topic type written through its typed writer
 * (DDS_Monitoring_EventDataWriter_write, DDS_Monitoring_LoggingDataWriter_
 * write) against the same samples written through the zephc writer itself
 * (zephc::Writer::write, the untyped write the typed one calls through
 * DDS_DataWriter_write_untyped_generalI), on one writer of the monitoring
 * library's topic with production settings (reliable, keep last 1) and no
 * reader, in alternated batches of one benchmark. Each write serializes
 * the sample into the writer's history:
 * - Event: one branch of the union with every optional member present
 *   (filled from the TypeCode, the tests' samples; counter sample_bytes);
 * - Logging: an update of three references (the first message with every
 *   optional string and structured data), 1 KiB or so.
 * The ratio shows what the typed layer adds to a write. */
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <memory>
#include <string>

#include "AlternatedBatches.h"
#include "monitoring/dataModel/LoggingTestSamples.h"
#include "monitoring/dataModel/MonitoringTopicSamples.h"
#include "zephc/Zephc.h"

namespace {

/* What differs per topic type: its registration, names and narrow. */
struct TopicType {
    DDS_ReturnCode_t (*registerType)(DDS_DomainParticipant *, const char *) noexcept;
    const char *topicName;
    const char *typeName;
};

/* A participant without discovery with one writer of the topic. */
struct TopicWriter {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Writer *writer = nullptr;

    explicit TopicWriter(const TopicType &type)
    {
        zephc::ParticipantOptions options;
        options.domainId = 0;
        options.discovery = zephc::DiscoveryMode::Manual;
        participant = zephc::Participant::create(options);
        if (participant == nullptr) return;
        if (type.registerType(DDS_DomainParticipant_of(participant.get()), type.typeName) != DDS_RETCODE_OK) return;
        zephc::Topic *topic = participant->createTopic(type.topicName, type.typeName);
        if (topic != nullptr) writer = participant->createWriter(topic, zephc::EndpointQos());
    }
};

void BM_TypedEventWrite(benchmark::State &state)
{
    TopicWriter w({DDS_Monitoring_EventTypeSupport_register_type, DDS_MONITORING_EVENT_TOPIC_NAME,
                   DDS_MONITORING_EVENT_TYPE_NAME});
    DDS_Monitoring_EventDataWriter *typed =
        w.writer != nullptr ? DDS_Monitoring_EventDataWriter_narrow(DDS_DataWriter_of(w.writer)) : nullptr;
    DDS_Monitoring_Event *sample = topicsamples::newEvent(2);
    uint32_t bytes = 0;
    if (typed == nullptr || sample == nullptr ||
        DDS_Monitoring_EventTypeSupport_serialize_data_to_cdr_buffer(nullptr, &bytes, sample) != DDS_RETCODE_OK) {
        state.SkipWithError("no writer of the event topic");
        return;
    }
    bool failed = false;
    zeph::bench::runAlternated(
        state,
        [&] { failed |= DDS_Monitoring_EventDataWriter_write(typed, sample, &DDS_HANDLE_NIL) != DDS_RETCODE_OK; },
        [&] { failed |= !w.writer->write(sample); }, "typed_ns", "untyped_ns");
    if (failed) state.SkipWithError("a write failed");
    state.SetItemsProcessed(state.iterations());
    state.counters["sample_bytes"] = bytes;
    DDS_Monitoring_EventPluginSupport_destroy_data(sample);
}
BENCHMARK(BM_TypedEventWrite)->UseManualTime();

void BM_TypedLoggingWrite(benchmark::State &state)
{
    TopicWriter w({DDS_Monitoring_LoggingTypeSupport_register_type, DDS_MONITORING_LOGGING_TOPIC_NAME,
                   DDS_MONITORING_LOGGING_TYPE_NAME});
    DDS_Monitoring_LoggingDataWriter *typed =
        w.writer != nullptr ? DDS_Monitoring_LoggingDataWriter_narrow(DDS_DataWriter_of(w.writer)) : nullptr;
    DDS_Monitoring_Logging *sample = loggingtest::newLogging(false, 3, 1);
    if (typed == nullptr || sample == nullptr) {
        state.SkipWithError("no writer of the logging topic");
        return;
    }
    bool failed = false;
    zeph::bench::runAlternated(
        state,
        [&] { failed |= DDS_Monitoring_LoggingDataWriter_write(typed, sample, &DDS_HANDLE_NIL) != DDS_RETCODE_OK; },
        [&] { failed |= !w.writer->write(sample); }, "typed_ns", "untyped_ns");
    if (failed) state.SkipWithError("a write failed");
    state.SetItemsProcessed(state.iterations());
    DDS_Monitoring_LoggingPluginSupport_destroy_data(sample);
}
BENCHMARK(BM_TypedLoggingWrite)->UseManualTime();

} // namespace
