/* A keyed write of an application writer with monitoring enabled against
 * the same write of a writer whose participant has monitoring off, in
 * alternated batches of one benchmark (one process, Release build): both
 * writers are reliable, keep last 1, with no reader, and write the keyed
 * Message of the examples over 16 instances. The monitored writer's
 * participant brings up the monitoring library (its own participant,
 * writers and threads) and is a resource of it, so the ratio shows what
 * monitoring adds to a write of the application: nothing on the write path
 * itself, only the library's threads sharing the machine.
 */
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "AlternatedBatches.h"
#include "ExampleTypes.h"
#include "monitoring/monitoringClass/MonitoringClass.h"
#include "zephc/MonitoringStart.h"
#include "zephc/Zephc.h"

namespace {

/* A participant (monitored or not) without discovery, with one writer of
 * the keyed Message. */
struct MessageWriter {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Writer *writer = nullptr;

    MessageWriter(int32_t domain, ORX_MonitoringProperty_t *monitoring)
    {
        zephc::ParticipantOptions options;
        options.domainId = domain;
        options.discovery = zephc::DiscoveryMode::Manual;
        options.monitoring = monitoring;
        participant = zephc::Participant::create(options);
        if (participant == nullptr || !participant->registerType("Message", examples::messagePlugin())) return;
        zephc::Topic *topic = participant->createTopic("BenchMessages", "Message");
        zephc::EndpointQos qos;
        qos.reliability = zephc::Reliability::Reliable;
        if (topic != nullptr) writer = participant->createWriter(topic, qos);
    }
};

void BM_MonitoredKeyedWrite(benchmark::State &state)
{
    ORX_Monitoring_setEntryPointI(ORX_Monitoring_initialize);
    ORX_MonitoringProperty_t property;
    ORX_MonitoringProperty_t_initialize(&property);
    property.domain_id = 41;
    {
        MessageWriter monitored(40, &property);
        MessageWriter plain(42, nullptr);
        if (monitored.writer == nullptr || plain.writer == nullptr ||
            ORX_MonitoringGlobals_get_instance()->monitoringClass == nullptr) {
            state.SkipWithError("no writers");
        } else {
            examples::Message a;
            examples::Message b;
            strcpy(a.text, "monitored");
            strcpy(b.text, "plain");
            bool failed = false;
            zeph::bench::runAlternated(
                state,
                [&] {
                    a.id = (int32_t)(++a.count % 16);
                    failed |= !monitored.writer->write(&a);
                },
                [&] {
                    b.id = (int32_t)(++b.count % 16);
                    failed |= !plain.writer->write(&b);
                },
                "monitored_ns", "plain_ns");
            if (failed) state.SkipWithError("a write failed");
            state.SetItemsProcessed(state.iterations());
        }
    }
    ORX_MonitoringProperty_t_finalize_ex(&property);
    ORX_Monitoring_setEntryPointI(nullptr);
}
BENCHMARK(BM_MonitoredKeyedWrite)->UseManualTime();

} // namespace
