/* Re-offering a received Event sample to a reader of the collecting
 * service, the forwarder's feed: the sample added to an isolated cache
 * reader through its writer's remote-writer queue
 * (DDS_DataReader_add_sample_to_remote_writer_queue_untypedI) and taken
 * back, against the plain alternative of the same participant writing it
 * with a writer of its own to a matched reader of the topic (reliable,
 * keep all, within the process) and taking it there once it arrived. Both
 * sides run in alternated batches of one benchmark; the ratio shows what
 * the feed saves per sample (no serialization, no transport, no receive
 * thread).
 *
 * BM_TwoApplicationsThroughForwarder: two applications (participants of
 * their own in this process, over loopback) each write one Periodic
 * sample per round; the measured side waits until the forwarder's
 * Periodic cache reader holds both and takes them, the baseline until a
 * plain reader of the topic (a participant of its own) does. Both
 * receivers get every sample of every round (the other side drains what
 * it got); samples per second = 2 / round time. */
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <memory>

#include "AlternatedBatches.h"
#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "monitoring/forwarder/MonitoringForwarder.h"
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

/* The domain of the two-application rig; away from the tests' domains. */
constexpr int32_t kFeedDomain = 97;

zephc::ParticipantOptions loopbackOptions()
{
    zephc::ParticipantOptions options;
    options.domainId = kFeedDomain;
    options.initialPeers = {"127.0.0.1"};
    return options;
}

struct TwoApplicationsRig {
    std::unique_ptr<zephc::Participant> apps[2];
    zephc::Writer *writers[2] = {nullptr, nullptr};
    std::unique_ptr<zephc::Participant> plain;
    zephc::Reader *plainReader = nullptr;
    zephc::ParticipantOptions forwarderOptions = loopbackOptions();
    ORX_MonitoringForwarder *forwarder = nullptr;
    zephc::Reader *cache = nullptr;
    bool ready = false;

    static zephc::Topic *periodicTopic(zephc::Participant *p)
    {
        if (DDS_Monitoring_PeriodicTypeSupport_register_type(DDS_DomainParticipant_of(p),
                                                             DDS_MONITORING_PERIODIC_TYPE_NAME) != DDS_RETCODE_OK) {
            return nullptr;
        }
        return p->createTopic(DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME);
    }

    TwoApplicationsRig()
    {
        ORX_MonitoringForwarderProperty_t property;
        ORX_MonitoringForwarderProperty_t_finalize(&property);
        property.domain_id = kFeedDomain;
        property.participant_qos = &forwarderOptions;
        property.enable_logging = 0;
        const zephc::EndpointQos qos = keepAll();
        property.periodic_reader_qos = &qos;
        forwarder = ORX_MonitoringForwarder_new(&property);
        plain = zephc::Participant::create(loopbackOptions());
        if (forwarder == nullptr || plain == nullptr) return;
        cache = reinterpret_cast<zephc::Reader *>(ORX_MonitoringForwarder_get_periodic_cache_reader(forwarder));
        zephc::Topic *plainTopic = periodicTopic(plain.get());
        plainReader = plainTopic != nullptr ? plain->createReader(plainTopic, qos) : nullptr;
        for (int i = 0; i < 2; ++i) {
            apps[i] = zephc::Participant::create(loopbackOptions());
            zephc::Topic *t = apps[i] != nullptr ? periodicTopic(apps[i].get()) : nullptr;
            writers[i] = t != nullptr ? apps[i]->createWriter(t, qos) : nullptr;
            if (writers[i] == nullptr || !writers[i]->waitForMatch(2, std::chrono::seconds(30))) return;
        }
        ready = cache != nullptr && plainReader != nullptr;
    }
    ~TwoApplicationsRig()
    {
        for (auto &a : apps) a.reset();
        ORX_MonitoringForwarder_delete(forwarder);
        plain.reset();
    }
};

/* Takes from `reader` until `count` samples came (the other reader drained). */
bool takeAll(zephc::Reader *reader, zephc::Reader *other, int32_t count)
{
    const auto ignore = [](const zephc::SampleInfo &, const void *) {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int32_t got = 0;
    while (got < count) {
        got += reader->take(ignore);
        (void)other->take(ignore);
        if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
}

void BM_TwoApplicationsThroughForwarder(benchmark::State &state)
{
    TwoApplicationsRig rig;
    DDS_Monitoring_Periodic *sample = DDS_Monitoring_PeriodicPluginSupport_create_data_ex(1);
    if (!rig.ready || sample == nullptr) {
        state.SkipWithError("no forwarder, applications or plain reader");
        if (sample != nullptr) DDS_Monitoring_PeriodicPluginSupport_destroy_data(sample);
        return;
    }
    bool failed = false;
    const auto round = [&](zephc::Reader *measured, zephc::Reader *other) {
        failed |= !rig.writers[0]->write(sample);
        failed |= !rig.writers[1]->write(sample);
        failed |= !takeAll(measured, other, 2);
    };
    zeph::bench::runAlternated(
        state, [&] { round(rig.cache, rig.plainReader); }, [&] { round(rig.plainReader, rig.cache); },
        "forwarder_round_ns", "plain_round_ns");
    if (failed) state.SkipWithError("a write or a take failed");
    state.SetItemsProcessed(2 * state.iterations());
    DDS_Monitoring_PeriodicPluginSupport_destroy_data(sample);
}
BENCHMARK(BM_TwoApplicationsThroughForwarder)->UseManualTime();

} // namespace
