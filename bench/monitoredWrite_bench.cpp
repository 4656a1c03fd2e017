/* Two benchmarks of an application writer with monitoring enabled against
 * the same writer of a participant with monitoring off, each in alternated
 * batches of one run (Release build).
 *
 * BM_MonitoredKeyedWrite: a keyed write in one process; both
 * writers are reliable, keep last 1, with no reader, and write the keyed
 * Message of the examples over 16 instances. The monitored writer's
 * participant brings up the monitoring library (its own participant,
 * writers and threads) and is a resource of it, so the ratio shows what
 * monitoring adds to a write of the application: nothing on the write path
 * itself, only the library's threads sharing the machine.
 *
 * BM_MonitoredReliableFlow: 1 KiB reliable samples (PerfSample, 1,024
 * octets of payload) written to a reader in another process, in the
 * participants' default settings (discovery over loopback, the default
 * transports), each writer keeping at most the loopback window (64
 * samples) unreceived. The other process, this program started again with
 * PEER_ARGUMENT, holds a reader of each writer (reliable, keep all, one
 * participant each) and a collecting service's participant (announcing
 * the collecting kind, with readers of the Event and Periodic topics on
 * the monitoring domain), so that the monitoring library does its real
 * work: creation Events, Periodic samples, snapshots. Counters: each
 * side's samples per second (monitored_per_s, plain_per_s), the ratio of
 * the two (ratio: monitored over plain, the median over rounds), the
 * monitoring samples the service took (monitoring_samples). The flow's
 * window makes a side's rate that of its whole path: write, send, the
 * other process's receipt.
 */
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlternatedBatches.h"
#include "ExampleTypes.h"
#include "ProcessFlow.h"
#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "monitoring/monitoringClass/MonitoringClass.h"
#include "support/PeerProcess.h"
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

/* ---- The two-process flow --------------------------------------------------- */

constexpr const char *PEER_ARGUMENT = "--monitored-flow-peer";
/* The monitored side's domain, the plain side's, the monitoring domain. */
constexpr int32_t MONITORED_DOMAIN = 43;
constexpr int32_t PLAIN_DOMAIN = 44;
constexpr int32_t MONITORING_DOMAIN = 45;
constexpr uint32_t PAYLOAD = 1024;
constexpr const char *FLOW_TOPIC = "BenchFlow";

/* What the two processes share: each side's flow (the peer counts what
 * its reader took), the peer's state, the monitoring samples it took. */
struct FlowPair {
    zeph::bench::Flow monitored;
    zeph::bench::Flow plain;
    std::atomic<uint32_t> peerReady;
    std::atomic<uint32_t> peerFailed;
    std::atomic<uint32_t> stop;
    std::atomic<uint64_t> monitoringSamples;
};

zephc::ParticipantOptions flowOptions(int32_t domain)
{
    zephc::ParticipantOptions o;
    o.domainId = domain;
    o.initialPeers = {"127.0.0.1"};
    o.multicastAddress.clear();
    return o;
}

zephc::EndpointQos flowQos()
{
    zephc::EndpointQos qos;
    qos.reliability = zephc::Reliability::Reliable;
    qos.history = zephc::HistoryKind::KeepAll;
    return qos;
}

/* The peer's reader of one side: each sample taken counts in the flow. */
struct FlowReader {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Reader *reader = nullptr;

    bool start(int32_t domain, zeph::bench::Flow *flow)
    {
        participant = zephc::Participant::create(flowOptions(domain));
        if (participant == nullptr || !participant->registerType("PerfSample", examples::perfSamplePlugin())) {
            return false;
        }
        zephc::Topic *topic = participant->createTopic(FLOW_TOPIC, "PerfSample");
        if (topic == nullptr) return false;
        reader = participant->createReader(topic, flowQos(), [flow](zephc::Reader &r) {
            const int32_t n = r.take([](const zephc::SampleInfo &, const void *) {});
            if (n > 0) flow->received.fetch_add((uint64_t)n, std::memory_order_release);
        });
        return reader != nullptr;
    }
};

/* The collecting service of the peer: readers of the Event and Periodic
 * topics on the monitoring domain, taken now and then. */
struct CollectingService {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Reader *readers[2] = {};

    bool start()
    {
        zephc::ParticipantOptions o = flowOptions(MONITORING_DOMAIN);
        o.serviceKind = zephc::SERVICE_KIND_COLLECTING;
        participant = zephc::Participant::create(o);
        if (participant == nullptr) return false;
        DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant.get());
        if (DDS_Monitoring_EventTypeSupport_register_type(p, DDS_MONITORING_EVENT_TYPE_NAME) != DDS_RETCODE_OK ||
            DDS_Monitoring_PeriodicTypeSupport_register_type(p, DDS_MONITORING_PERIODIC_TYPE_NAME) != DDS_RETCODE_OK) {
            return false;
        }
        const char *topics[2][2] = {{DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME},
                                    {DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME}};
        for (int i = 0; i < 2; ++i) {
            zephc::Topic *t = participant->createTopic(topics[i][0], topics[i][1]);
            if (t == nullptr) return false;
            zephc::EndpointQos qos = flowQos();
            if (i == 1) qos.reliability = zephc::Reliability::BestEffort;
            readers[i] = participant->createReader(t, qos);
            if (readers[i] == nullptr) return false;
        }
        return true;
    }
    uint64_t takeAll()
    {
        uint64_t n = 0;
        for (zephc::Reader *r : readers) {
            const int32_t taken = r->take([](const zephc::SampleInfo &, const void *) {});
            if (taken > 0) n += (uint64_t)taken;
        }
        return n;
    }
};

/* PEER_ARGUMENT path: the readers and the collecting service until the
 * writer side says stop. */
int runFlowPeer(int argc, char **argv)
{
    if (argc < 3) return 2;
    FlowPair *shared = zeph::bench::mapShared<FlowPair>(argv[2]);
    if (shared == nullptr) return 3;
    int status = 0;
    {
        FlowReader monitored;
        FlowReader plain;
        CollectingService service;
        if (!monitored.start(MONITORED_DOMAIN, &shared->monitored) || !plain.start(PLAIN_DOMAIN, &shared->plain) ||
            !service.start()) {
            shared->peerFailed.store(1);
            status = 4;
        } else {
            shared->peerReady.store(1);
            while (shared->stop.load() == 0) {
                shared->monitoringSamples.fetch_add(service.takeAll());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    munmap(shared, sizeof(FlowPair));
    return status;
}

/* One side of the writer process: its participant and reliable writer of
 * the 1 KiB sample, and its flow. */
struct FlowWriter {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Writer *writer = nullptr;
    zeph::bench::Flow *flow = nullptr;
    uint64_t sent = 0;
    bool failed = false;

    FlowWriter(int32_t domain, ORX_MonitoringProperty_t *monitoring, zeph::bench::Flow *f) : flow(f)
    {
        zephc::ParticipantOptions options = flowOptions(domain);
        options.monitoring = monitoring;
        participant = zephc::Participant::create(options);
        if (participant == nullptr || !participant->registerType("PerfSample", examples::perfSamplePlugin())) return;
        zephc::Topic *topic = participant->createTopic(FLOW_TOPIC, "PerfSample");
        if (topic != nullptr) writer = participant->createWriter(topic, flowQos());
    }
    /* Waits for room in the window, then writes. */
    void writeOne(examples::PerfSample *sample)
    {
        if (failed) return;
        if (!flow->waitForRoom(sent, zeph::bench::windowFor(PAYLOAD))) {
            failed = true;
            return;
        }
        sample->seq = ++sent;
        failed = !writer->write(sample);
    }
    bool drained() const { return failed || flow->waitForRoom(sent, 1); }
};

/* The peer process of one run and its shared record; stops the peer at
 * the end. */
class FlowPeer {
public:
    explicit FlowPeer(benchmark::State &state) : state_(state)
    {
        if (file_.get() == nullptr) {
            state.SkipWithError("shared file");
            return;
        }
        peer_ = peerprocess::spawnSelfWith({PEER_ARGUMENT, file_.path()}, {});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (peer_ > 0 && file_.get()->peerReady.load() == 0 && file_.get()->peerFailed.load() == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (peer_ <= 0 || file_.get()->peerReady.load() == 0) state.SkipWithError("the peer did not come up");
    }
    ~FlowPeer()
    {
        if (file_.get() != nullptr) file_.get()->stop.store(1);
        if (peer_ > 0 && peerprocess::waitFor(peer_, std::chrono::seconds(30)) != 0 && !state_.error_occurred()) {
            state_.SkipWithError("the peer's process failed");
        }
    }
    FlowPeer(const FlowPeer &) = delete;
    FlowPeer &operator=(const FlowPeer &) = delete;

    bool up() const { return peer_ > 0 && !state_.error_occurred(); }
    FlowPair *shared() const { return file_.get(); }

private:
    benchmark::State &state_;
    zeph::bench::SharedFile<FlowPair> file_;
    pid_t peer_ = -1;
};

/* Until both writers matched their readers and the collecting service
 * took a monitoring sample (the library found it): false at the deadline. */
bool waitForFlowStart(FlowWriter &monitored, FlowWriter &plain, FlowPair *shared)
{
    if (!monitored.writer->waitForMatch(1, std::chrono::seconds(30)) ||
        !plain.writer->waitForMatch(1, std::chrono::seconds(30))) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shared->monitoringSamples.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return shared->monitoringSamples.load() > 0;
}

void runFlow(benchmark::State &state, FlowWriter &monitored, FlowWriter &plain, FlowPair *shared)
{
    auto a = std::make_unique<examples::PerfSample>();
    auto b = std::make_unique<examples::PerfSample>();
    a->size = b->size = PAYLOAD;
    memset(a->payload, 0x5A, PAYLOAD);
    memset(b->payload, 0xA5, PAYLOAD);
    zeph::bench::runAlternated(
        state, [&] { monitored.writeOne(a.get()); }, [&] { plain.writeOne(b.get()); }, "monitored_ns", "plain_ns");
    if (!monitored.drained() || !plain.drained() || monitored.failed || plain.failed) {
        state.SkipWithError("a write failed or a sample did not arrive");
        return;
    }
    const double monitoredNs = state.counters["monitored_ns"];
    const double plainNs = state.counters["plain_ns"];
    state.counters["monitored_per_s"] = monitoredNs > 0 ? 1e9 / monitoredNs : 0;
    state.counters["plain_per_s"] = plainNs > 0 ? 1e9 / plainNs : 0;
    /* The time ratio's median inverted: the rate ratio's median. */
    const double timeRatio = state.counters["ratio"];
    state.counters["ratio"] = timeRatio > 0 ? 1 / timeRatio : 0;
    state.counters["monitoring_samples"] = (double)shared->monitoringSamples.load();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * (int64_t)PAYLOAD);
}

void BM_MonitoredReliableFlow(benchmark::State &state)
{
    FlowPeer peer(state);
    ORX_Monitoring_setEntryPointI(ORX_Monitoring_initialize);
    ORX_MonitoringProperty_t property;
    ORX_MonitoringProperty_t_initialize(&property);
    property.domain_id = MONITORING_DOMAIN;
    if (peer.up()) {
        FlowWriter monitored(MONITORED_DOMAIN, &property, &peer.shared()->monitored);
        FlowWriter plain(PLAIN_DOMAIN, nullptr, &peer.shared()->plain);
        if (monitored.writer == nullptr || plain.writer == nullptr ||
            ORX_MonitoringGlobals_get_instance()->monitoringClass == nullptr) {
            state.SkipWithError("no writers");
        } else if (!waitForFlowStart(monitored, plain, peer.shared())) {
            state.SkipWithError("no match, or no monitoring sample reached the collecting service");
        } else {
            runFlow(state, monitored, plain, peer.shared());
        }
    }
    ORX_MonitoringProperty_t_finalize_ex(&property);
    ORX_Monitoring_setEntryPointI(nullptr);
}
BENCHMARK(BM_MonitoredReliableFlow)->UseManualTime()->MinTime(10.0);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], PEER_ARGUMENT) == 0) return runFlowPeer(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
