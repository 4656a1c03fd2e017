/* One collection period of the monitoring library's periodic metric
 * collector over 1,000 data-writer resources against writing 1,000
 * prebuilt Periodic samples of the same content through the typed
 * Periodic writer, in one process, alternated (Release build).
 *
 * The rig: one participant (no discovery) with 1,000 writers of the
 * examples' Message, each the entity of a data-writer resource of a
 * registry under an application root, with the metric callbacks the
 * monitoring class gives zephc's writers (the core's counts of the
 * writer). Every resource is subscribed as a collecting service's
 * set_metric_subscription_state of every metric ("*") of every data writer
 * leaves it: the selection is applied through the resource, which
 * subscribes the writer class's cache and protocol series (the reliable
 * cache groups are asked for and skipped, as the callbacks do not read
 * them). The Periodic writer is real, with no reader; both sides write
 * through it.
 *
 * The measured side is the collector's walk as a firing makes it
 * (ORX_MonitoringPeriodicMetricCollector_publishAll, called on the bench
 * thread with the collector running and its generator idle: the period is
 * an hour and the first firing has passed): per resource the registry
 * hand-over, the callbacks, the copies into the collection memory, one
 * write. The baseline writes the 1,000 samples that one such period wrote,
 * copied beforehand, with DDS_Monitoring_PeriodicDataWriter_write.
 *
 * One iteration is a period and then the baseline's 1,000 writes, each
 * timed with its own clock reads; the benchmark's (manual) time is the
 * period's. The counters are medians over the iterations: period_ns and
 * prebuilt_ns (each side's time for its 1,000 samples), ratio (period over
 * prebuilt within an iteration) and rounds; history_samples is the
 * Periodic writer's sample count at the end.
 *
 * The arguments: the Periodic writer's QoS (0: reliable, keep last 1;
 * 1: as the library entities make it, best effort, keep all, volatile) and
 * the resources' callbacks (0: the class's, reading the core's counts;
 * 1: values at hand, for the collector's own share of a period). */
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ExampleTypes.h"
#include "clock/Clock.h"
#include "monitoring/application/ApplicationMetrics.h"
#include "monitoring/collector/PeriodicMetricCollector.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/monitoringClass/MonitoringClass_impl.h"
#include "monitoring/resource/MonitoringSelection.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/worker/Worker.h"
#include "zephc/Zephc.h"

namespace {

constexpr int kResources = 1000;
constexpr uint32_t kWriterClass = ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER;

/* The variants the arguments choose. */
struct Variant {
    bool libraryQos;   /* the Periodic writer as the library entities make it */
    bool valuesAtHand; /* the resources' values ready, no core read */
};

/* Values at hand: the groups the class's callbacks read, answered with
 * fixed values (the cache and protocol series), the others skipped. */
namespace athand {

DDS_Monitoring_DataWriterCacheStatus g_cache{};
DDS_Monitoring_DataWriterProtocolStatus g_protocol{};

int32_t getGroup(void **value, void *, void *, uint32_t group) noexcept
{
    const uint32_t periodic = group - ORX_Monitoring_getResourceInfo(kWriterClass)->event_group_count;
    if (periodic < 3) {
        *value = &g_cache;
    } else if (periodic < 6) {
        *value = &g_protocol;
    } else {
        return 2; /* not read: skipped without a message */
    }
    return 0;
}

void returnGroup(void *, uint32_t) noexcept {}

const ORX_MonitoringResourceMetricCallbacks kCallbacks = {
    .begin_metric_collection = nullptr,
    .get_metric_group = getGroup,
    .return_metric_group = returnGroup,
    .end_metric_collection = nullptr,
};

} // namespace athand

/* The selection of a collecting service that subscribes every metric of
 * every data writer. */
class EveryWriterMetric {
public:
    EveryWriterMetric()
    {
        VRAKInlineList_init(&list);
        DDS_MonitoringMetricSelection_initialize(&node_.selection);
        DDS_String_replace(&node_.selection.resource_selection, "//data_writers/*");
        DDS_StringSeq_set_length(&node_.selection.enabled_metrics_selection, 1);
        DDS_String_replace(DDS_StringSeq_get_reference(&node_.selection.enabled_metrics_selection, 0), "*");
        VRAKInlineList_addNodeToBackEA(&list, &node_.node);
    }
    ~EveryWriterMetric() { DDS_MonitoringMetricSelection_finalize(&node_.selection); }
    EveryWriterMetric(const EveryWriterMetric &) = delete;
    EveryWriterMetric &operator=(const EveryWriterMetric &) = delete;

    VRAKInlineList list;

private:
    ORX_MonitoringMetricSelectionNode node_{};
};

/* Copies of the samples one period wrote, in the order written. */
struct Prebuilt {
    std::vector<DDS_Monitoring_Periodic *> samples;

    static DDS_ReturnCode_t keep(void *param, const DDS_Monitoring_Periodic *sample) noexcept
    {
        auto *self = static_cast<Prebuilt *>(param);
        DDS_Monitoring_Periodic *copy = DDS_Monitoring_PeriodicPluginSupport_create_data();
        if (copy == nullptr || !DDS_Monitoring_PeriodicPluginSupport_copy_data(copy, sample)) {
            if (copy != nullptr) DDS_Monitoring_PeriodicPluginSupport_destroy_data(copy);
            return DDS_RETCODE_ERROR;
        }
        self->samples.push_back(copy);
        return DDS_RETCODE_OK;
    }
    ~Prebuilt()
    {
        for (DDS_Monitoring_Periodic *s : samples) DDS_Monitoring_PeriodicPluginSupport_destroy_data(s);
    }
};

/* The participant, the subjects, the registry and the collector. */
class Rig {
public:
    ~Rig() { stop(); }

    /* null, or what could not be made */
    const char *start(const Variant &variant)
    {
        if (!startParticipant(variant)) return "no participant, Periodic writer or subject writers";
        if (!startRegistry(variant)) return "no registry or resources";
        if (!startCollector()) return "no collector";
        return nullptr;
    }
    /* One collection period; the samples written (-1 on failure). */
    int64_t period()
    {
        const uint64_t before = __atomic_load_n(&collector_->samplesWritten, __ATOMIC_RELAXED);
        if (!ORX_MonitoringPeriodicMetricCollector_publishAll(collector_)) return -1;
        return (int64_t)(__atomic_load_n(&collector_->samplesWritten, __ATOMIC_RELAXED) - before);
    }
    /* The samples of one period, copied; false unless there is one per resource. */
    bool capture(Prebuilt *out)
    {
        const ORX_MonitoringPeriodicSampleWriter kept = collector_->sampleWriter;
        collector_->sampleWriter = {Prebuilt::keep, out};
        const int32_t ok = ORX_MonitoringPeriodicMetricCollector_publishAll(collector_);
        collector_->sampleWriter = kept;
        return ok && out->samples.size() == (size_t)kResources;
    }
    /* Writes each sample through the typed Periodic writer; false on a failed write. */
    bool writeAll(const Prebuilt &prebuilt)
    {
        bool ok = true;
        for (const DDS_Monitoring_Periodic *s : prebuilt.samples) {
            ok &= DDS_Monitoring_PeriodicDataWriter_write(typedWriter_, s, &DDS_HANDLE_NIL) == DDS_RETCODE_OK;
        }
        return ok;
    }

    /* The Periodic writer's sample count (-1: unknown). */
    int64_t historySamples() { return periodicEntity_ != nullptr ? periodicEntity_->counts().sampleCount : -1; }

private:
    bool startParticipant(const Variant &variant)
    {
        zephc::ParticipantOptions options;
        options.domainId = 43;
        options.discovery = zephc::DiscoveryMode::Manual;
        participant_ = zephc::Participant::create(options);
        if (participant_ == nullptr || !participant_->registerType("Message", examples::messagePlugin()) ||
            DDS_Monitoring_PeriodicTypeSupport_register_type(DDS_DomainParticipant_of(participant_.get()),
                                                             DDS_MONITORING_PERIODIC_TYPE_NAME) != DDS_RETCODE_OK) {
            return false;
        }
        zephc::Topic *periodic =
            participant_->createTopic(DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME);
        zephc::Topic *subjects = participant_->createTopic("CollectedWriters", "Message");
        if (periodic == nullptr || subjects == nullptr) return false;
        zephc::EndpointQos periodicQos; /* reliable, keep last 1 */
        if (variant.libraryQos) {
            periodicQos.reliability = zephc::Reliability::BestEffort;
            periodicQos.history = zephc::HistoryKind::KeepAll;
        }
        periodicEntity_ = participant_->createWriter(periodic, periodicQos);
        if (periodicEntity_ == nullptr) return false;
        periodicWriter_ = DDS_DataWriter_of(periodicEntity_);
        typedWriter_ = DDS_Monitoring_PeriodicDataWriter_narrow(periodicWriter_);
        for (int i = 0; i < kResources; ++i) {
            zephc::Writer *subject = participant_->createWriter(subjects, zephc::EndpointQos());
            if (subject == nullptr) return false;
            subjects_.push_back(subject);
        }
        return typedWriter_ != nullptr;
    }

    bool startRegistry(const Variant &variant)
    {
        VRAKInlineList_init(&metricSelections_);
        VRAKInlineList_init(&observableSelections_);
        registry_ = ORX_MonitoringResourceRegistry_new(&metricSelections_, &observableSelections_, nullptr, nullptr);
        root_ = registry_ != nullptr ? ORX_MonitoringResource_createRoot(registry_, "app", nullptr) : nullptr;
        if (root_ == nullptr) return false;
        const ORX_MonitoringResourceMetricCallbacks *callbacks =
            variant.valuesAtHand ? &athand::kCallbacks : zeph::monitoring::detail::defaultEntityCallbacks(kWriterClass);
        EveryWriterMetric selection;
        for (int i = 0; i < kResources; ++i) {
            char name[32];
            snprintf(name, sizeof(name), "writer%d", i);
            ORX_MonitoringResource *r = ORX_MonitoringResourceRegistry_assertResource(
                registry_, nullptr, kWriterClass, name, subjects_[(size_t)i], root_, nullptr, callbacks, 0, root_,
                nullptr);
            if (r == nullptr || !ORX_MonitoringResource_modifyMetricSelection(r, nullptr, &selection.list, root_, 0) ||
                DDS_UnsignedLongSeq_get_length(&r->periodic_metric_group_indexes) == 0) {
                return false;
            }
        }
        return true;
    }

    bool startCollector()
    {
        clock_ = ORXSystemClock_new();
        factory_ = VRAKWorkerFactory_new(16);
        if (clock_ == nullptr || factory_ == nullptr ||
            DDS_Monitoring_ThreadSettings_t_initialize(&settings_.thread_settings) != 1) {
            return false;
        }
        settingsMade_ = true;
        settings_.thread_settings.stack_size = -1;
        settings_.publication_period = {3600, 0};
        collector_ = ORX_MonitoringPeriodicMetricCollector_new(&settings_, periodicWriter_, factory_, clock_, nullptr,
                                                               registry_, nullptr);
        if (collector_ == nullptr) return false;
        /* The first firing (at once, while created) collects nothing and
         * re-arms an hour later: after it the generator stays idle. */
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (__atomic_load_n(&collector_->firings, __ATOMIC_RELAXED) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ORX_MonitoringPeriodicMetricCollector_enable(collector_) == 1;
    }

    void stop()
    {
        if (collector_ != nullptr) (void)ORX_MonitoringPeriodicMetricCollector_delete(collector_);
        collector_ = nullptr;
        if (settingsMade_) DDS_Monitoring_ThreadSettings_t_finalize(&settings_.thread_settings);
        settingsMade_ = false;
        if (registry_ != nullptr) ORX_MonitoringResourceRegistry_delete(registry_);
        registry_ = nullptr;
        if (factory_ != nullptr) VRAKWorkerFactory_delete(factory_);
        factory_ = nullptr;
        if (clock_ != nullptr) ORXSystemClock_delete(clock_);
        clock_ = nullptr;
        subjects_.clear();
        periodicEntity_ = nullptr;
        participant_.reset();
    }

    std::unique_ptr<zephc::Participant> participant_;
    zephc::Writer *periodicEntity_ = nullptr;
    DDS_DataWriter *periodicWriter_ = nullptr;
    DDS_Monitoring_PeriodicDataWriter *typedWriter_ = nullptr;
    std::vector<zephc::Writer *> subjects_;
    VRAKInlineList metricSelections_{};
    VRAKInlineList observableSelections_{};
    ORX_MonitoringResourceRegistry *registry_ = nullptr;
    ORX_MonitoringResource *root_ = nullptr;
    ORXClock *clock_ = nullptr;
    VRAKWorkerFactory *factory_ = nullptr;
    ORX_MonitoringPeriodicSettings settings_{};
    bool settingsMade_ = false;
    ORX_MonitoringPeriodicMetricCollector *collector_ = nullptr;
};

template <class Body>
double secondsOf(Body body)
{
    const auto begin = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void BM_CollectionPeriodOverPrebuiltWrites(benchmark::State &state)
{
    const Variant variant{state.range(0) != 0, state.range(1) != 0};
    Rig rig;
    const char *missing = rig.start(variant);
    Prebuilt prebuilt;
    if (missing == nullptr && !rig.capture(&prebuilt)) missing = "a period did not give one sample per resource";
    if (missing != nullptr) {
        state.SkipWithError(missing);
        return;
    }
    std::vector<double> periods, writes, ratios;
    bool failed = false;
    for (auto _ : state) {
        int64_t written = 0;
        const double period = secondsOf([&] { written = rig.period(); });
        const double baseline = secondsOf([&] { failed |= !rig.writeAll(prebuilt); });
        failed |= written != kResources;
        state.SetIterationTime(period);
        periods.push_back(period);
        writes.push_back(baseline);
        ratios.push_back(baseline > 0 ? period / baseline : 0);
    }
    if (failed) state.SkipWithError("a period or a write failed");
    state.counters["period_ns"] = zeph::bench::medianOf(periods) * 1e9;
    state.counters["prebuilt_ns"] = zeph::bench::medianOf(writes) * 1e9;
    state.counters["ratio"] = zeph::bench::medianOf(ratios);
    state.counters["rounds"] = (double)ratios.size();
    state.counters["history_samples"] = (double)rig.historySamples();
    state.SetItemsProcessed(state.iterations() * kResources);
}
/* The library's QoS, over a fixed number of iterations (history_samples:
 * what its writer keeps). */
BENCHMARK(BM_CollectionPeriodOverPrebuiltWrites)
    ->ArgNames({"library_qos", "at_hand"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectionPeriodOverPrebuiltWrites)
    ->ArgNames({"library_qos", "at_hand"})
    ->Args({1, 0})
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
