/* Re-offering a received Event sample to a reader of the collecting
 * service, the forwarder's feed: the sample added to an isolated cache
 * reader through its writer's remote-writer queue
 * (DDS_DataReader_add_sample_to_remote_writer_queue_untypedI) and taken
 * back, against the plain alternative of the same participant writing it
 * with a writer of its own to a matched reader of the topic (reliable,
 * keep all, within the process) and taking it there once it arrived. Both
 * sides run in alternated batches of one benchmark; the ratio shows what
 * the feed saves per sample (no serialization, no transport, no receive
 * thread). */
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <memory>

#include "AlternatedBatches.h"
#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "zephc/DdsRemoteWriterQueues.h"
#include "zephc/Zephc.h"

namespace {

zephc::EndpointQos keepAll()
{
    zephc::EndpointQos qos;
    qos.history = zephc::HistoryKind::KeepAll;
    return qos;
}

struct FeedRig {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Reader *cache = nullptr;
    zephc::Writer *writer = nullptr;
    zephc::Reader *reader = nullptr;
    DDS_GUID_t fed{};

    FeedRig()
    {
        zephc::ParticipantOptions options;
        options.domainId = 0;
        options.discovery = zephc::DiscoveryMode::Manual;
        options.sharedGroupAreas = true;
        participant = zephc::Participant::create(options);
        if (participant == nullptr) return;
        if (DDS_Monitoring_EventTypeSupport_register_type(DDS_DomainParticipant_of(participant.get()),
                                                          DDS_MONITORING_EVENT_TYPE_NAME) != DDS_RETCODE_OK) {
            return;
        }
        zephc::Topic *topic = participant->createTopic(DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME);
        if (topic == nullptr) return;
        zephc::EndpointQos isolated = keepAll();
        isolated.properties.push_back(zephc::Property{"dds.data_reader.is_isolated", "true"});
        cache = participant->createReader(topic, isolated);
        writer = participant->createWriter(topic, keepAll());
        reader = participant->createReader(topic, keepAll());
        fed.value[0] = 0x01;
        fed.value[15] = 0x03;
        if (cache == nullptr || writer == nullptr || reader == nullptr ||
            !reader->waitForMatch(1, std::chrono::seconds(10)) || !writer->waitForMatch(1, std::chrono::seconds(10)) ||
            DDS_DataReader_assert_remote_writer_queue(DDS_DataReader_of(cache), &fed,
                                                      &DDS_REMOTE_WRITER_QUEUE_QOS_DEFAULT) != DDS_RETCODE_OK) {
            cache = nullptr;
        }
    }
};

void BM_ForwarderFeed(benchmark::State &state)
{
    FeedRig rig;
    DDS_Monitoring_Event *sample = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
    if (rig.cache == nullptr || sample == nullptr) {
        state.SkipWithError("no participant with the Event topic");
        return;
    }
    sample->value._d = (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
    DDS_WriteParams_t params{};
    params.source_timestamp = {0, 1u};
    const auto ignore = [](const zephc::SampleInfo &, const void *) {};
    bool failed = false;
    zeph::bench::runAlternated(
        state,
        [&] {
            failed |= DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(DDS_DataReader_of(rig.cache), sample,
                                                                                &rig.fed, &params) != DDS_RETCODE_OK;
            failed |= rig.cache->take(ignore, 1) != 1;
        },
        [&] {
            failed |= !rig.writer->write(sample);
            while (rig.reader->take(ignore, 1) == 0) {}
        },
        "feed_ns", "write_ns");
    if (failed) state.SkipWithError("a feed or write failed");
    state.SetItemsProcessed(state.iterations());
    DDS_Monitoring_EventPluginSupport_destroy_data(sample);
}
BENCHMARK(BM_ForwarderFeed)->UseManualTime();

} // namespace
