/* What the periodic collector's tests share: data-writer resources whose
 * metric callbacks hand out a cache and a protocol status and count the
 * values they give and get back, a recording Periodic writer, and a
 * fixture with a registry, an application root and a collector. */
#ifndef tests_monitoring_collector_CollectorTestSupport_h
#define tests_monitoring_collector_CollectorTestSupport_h

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string.h>
#include <vector>

#include "clock/Clock.h"
#include "monitoring/application/ApplicationMetrics.h"
#include "monitoring/collector/ActiveServiceList.h"
#include "monitoring/collector/PeriodicMetricCollector.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "vrak/worker/Worker.h"

namespace collectortest {

constexpr uint32_t WRITER = ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER;

/* The periodic group indexes of the data-writer class. */
inline uint32_t cacheGroup() { return ORX_Monitoring_getResourceInfo(WRITER)->event_group_count + 0; }
inline uint32_t protocolGroup() { return ORX_Monitoring_getResourceInfo(WRITER)->event_group_count + 3; }

/* An entity as the callbacks see it. result: what get_metric_group answers
 * for a group (0 when absent); nullValue: groups answered 0 with no value,
 * which the copy refuses. */
struct FakeWriter {
    DDS_Monitoring_DataWriterCacheStatus cache{};
    DDS_Monitoring_DataWriterProtocolStatus protocol{};
    std::map<uint32_t, int32_t> result;
    std::set<uint32_t> nullValue;
    /* fills the values before they are handed out; null: as they are */
    std::function<void(FakeWriter *)> refresh;
};

/* Values handed out and given back, over all entities. */
inline std::atomic<int> &valuesOut()
{
    static std::atomic<int> n{0};
    return n;
}
inline std::atomic<int> &valuesBack()
{
    static std::atomic<int> n{0};
    return n;
}
inline std::atomic<int> &getCalls()
{
    static std::atomic<int> n{0};
    return n;
}

inline int32_t getGroup(void **value, void *entity, void *, uint32_t index) noexcept
{
    auto *w = static_cast<FakeWriter *>(entity);
    getCalls()++;
    auto it = w->result.find(index);
    const int32_t rc = it != w->result.end() ? it->second : 0;
    if (rc != 0) return rc;
    if (w->refresh) w->refresh(w);
    *value = w->nullValue.count(index) ? nullptr
             : index == cacheGroup()   ? static_cast<void *>(&w->cache)
                                       : static_cast<void *>(&w->protocol);
    valuesOut()++;
    return 0;
}

inline void returnGroup(void *, uint32_t) noexcept { valuesBack()++; }

inline const ORX_MonitoringResourceMetricCallbacks kWriterCallbacks = {
    .begin_metric_collection = nullptr,
    .get_metric_group = getGroup,
    .return_metric_group = returnGroup,
    .end_metric_collection = nullptr,
};

/* One written Periodic sample. */
struct Written {
    uint8_t guid[16];
    int32_t classId;
    int64_t sampleCount; /* -1: no cache group */
    int64_t pushedCount; /* -1: no protocol group */
};

struct Recorder {
    std::mutex mutex;
    std::vector<Written> samples;

    static DDS_ReturnCode_t write(void *param, const DDS_Monitoring_Periodic *sample) noexcept
    {
        auto *self = static_cast<Recorder *>(param);
        Written w{};
        memcpy(w.guid, sample->resource_guid, 16);
        w.classId = sample->value._d;
        const DDS_Monitoring_DataWriterPeriodic &dw = sample->value._u.data_writer;
        w.sampleCount = dw.status_cache != nullptr ? dw.status_cache->sample_count : -1;
        w.pushedCount = dw.status_protocol != nullptr ? dw.status_protocol->pushed_sample_count : -1;
        std::lock_guard<std::mutex> g(self->mutex);
        self->samples.push_back(w);
        return DDS_RETCODE_OK;
    }
    std::vector<Written> copy()
    {
        std::lock_guard<std::mutex> g(mutex);
        return samples;
    }
    int countFor(const ORX_MonitoringResource *r)
    {
        std::lock_guard<std::mutex> g(mutex);
        int n = 0;
        for (const Written &w : samples) n += memcmp(w.guid, r->guid, 16) == 0 ? 1 : 0;
        return n;
    }
};

/* A registry with an application root (no metrics) and a collector on a
 * system clock. */
class CollectorFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        valuesOut() = 0;
        valuesBack() = 0;
        getCalls() = 0;
        VRAKInlineList_init(&metricSelections_);
        VRAKInlineList_init(&observableSelections_);
        registry_ = ORX_MonitoringResourceRegistry_new(&metricSelections_, &observableSelections_, nullptr, nullptr);
        ASSERT_NE(registry_, nullptr);
        root_ = ORX_MonitoringResource_createRoot(registry_, "app", nullptr);
        ASSERT_NE(root_, nullptr);
        clock_ = ORXSystemClock_new();
        factory_ = VRAKWorkerFactory_new(16);
        ASSERT_TRUE(clock_ != nullptr && factory_ != nullptr);
        ASSERT_EQ(DDS_Monitoring_ThreadSettings_t_initialize(&settings_.thread_settings), 1);
        settings_.thread_settings.stack_size = -1;
        settings_.publication_period = {1, 0};
        ASSERT_EQ(ORX_ActiveGathrelServiceInfoList_initialize(&services_), 1);
    }
    void TearDown() override
    {
        if (collector_ != nullptr) {
            EXPECT_EQ(ORX_MonitoringPeriodicMetricCollector_delete(collector_), 1);
        }
        ORX_ActiveGathrelServiceInfoList_finalize(&services_);
        DDS_Monitoring_ThreadSettings_t_finalize(&settings_.thread_settings);
        ORX_MonitoringResourceRegistry_delete(registry_);
        VRAKWorkerFactory_delete(factory_);
        ORXSystemClock_delete(clock_);
        logtest::LogFixture::TearDown();
    }
    /* The collector, writing to recorder_ (or through writer when given);
     * services null: no list. */
    ORX_MonitoringPeriodicMetricCollector *start(ORX_ActiveGathrelServiceInfoList *services,
                                                 DDS_DataWriter *writer = nullptr)
    {
        collector_ = ORX_MonitoringPeriodicMetricCollector_new(&settings_, writer, factory_, clock_, nullptr, registry_,
                                                               services);
        if (collector_ != nullptr && writer == nullptr) {
            /* Before enable: nothing is written until then. */
            collector_->sampleWriter.write = Recorder::write;
            collector_->sampleWriter.param = &recorder_;
        }
        return collector_;
    }
    /* A data writer resource publishing the given periodic groups. */
    ORX_MonitoringResource *addWriter(const char *name, FakeWriter *entity, const std::vector<uint32_t> &groups,
                                      const ORX_MonitoringResourceMetricCallbacks *callbacks = &kWriterCallbacks)
    {
        ORX_MonitoringResource *r = ORX_MonitoringResourceRegistry_assertResource(
            registry_, nullptr, WRITER, name, entity, root_, nullptr, callbacks, 0, root_, nullptr);
        EXPECT_NE(r, nullptr);
        if (r == nullptr) return nullptr;
        for (uint32_t g : groups) {
            EXPECT_EQ(DDS_UnsignedLongSeq_assertElement(&r->periodic_metric_group_indexes, g), 1);
        }
        return r;
    }
    uint64_t firings() const { return __atomic_load_n(&collector_->firings, __ATOMIC_RELAXED); }

    VRAKInlineList metricSelections_{};
    VRAKInlineList observableSelections_{};
    ORX_MonitoringResourceRegistry *registry_ = nullptr;
    ORX_MonitoringResource *root_ = nullptr;
    ORXClock *clock_ = nullptr;
    VRAKWorkerFactory *factory_ = nullptr;
    ORX_MonitoringPeriodicSettings settings_{};
    ORX_ActiveGathrelServiceInfoList services_{};
    ORX_MonitoringPeriodicMetricCollector *collector_ = nullptr;
    Recorder recorder_;
};

} // namespace collectortest

#endif /* tests_monitoring_collector_CollectorTestSupport_h */
