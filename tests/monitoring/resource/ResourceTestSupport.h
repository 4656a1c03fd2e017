/* What the resource tests share: a registry with the process values it
 * reads (concurrency level, handle owner, a recording event lock), an
 * event poster that records what is posted, and a small tree of an
 * application, a participant, a publisher and its writers. */
#ifndef tests_monitoring_resource_ResourceTestSupport_h
#define tests_monitoring_resource_ResourceTestSupport_h

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "log/common/Log.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "support/LogCapture.h"

namespace restest {

constexpr uint32_t APP = ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
constexpr uint32_t PART = ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT;
constexpr uint32_t PUB = ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER;
constexpr uint32_t SUB = ORX_MONITORING_RESOURCE_CLASS_ID_SUBSCRIBER;
constexpr uint32_t TOPIC = ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC;
constexpr uint32_t WRITER = ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER;

/* One posted event. */
struct Posted {
    std::string kind; /* "create", "snapshot", "delete", "change" */
    ORX_MonitoringResource *resource;
    uint8_t guid[16];
    uint32_t concurrencyIndex;
};

/* The event executor as the registry sees it: every post recorded;
 * failAt makes the n-th post of a kind fail. */
struct RecordingExecutor {
    std::mutex mutex;
    std::vector<Posted> posted;
    std::string failKind;

    void record(const char *kind, ORX_MonitoringResource *r, const uint8_t *guid, uint32_t index)
    {
        std::lock_guard<std::mutex> g(mutex);
        Posted p{kind, r, {0}, index};
        if (guid != nullptr) {
            memcpy(p.guid, guid, 16);
        }
        posted.push_back(p);
    }
    int count(const std::string &kind)
    {
        std::lock_guard<std::mutex> g(mutex);
        int n = 0;
        for (const Posted &p : posted) {
            n += p.kind == kind ? 1 : 0;
        }
        return n;
    }
    bool fails(const char *kind) { return failKind == kind; }

    static RecordingExecutor *of(void *e) { return static_cast<RecordingExecutor *>(e); }
    static int32_t creation(void *e, ORX_MonitoringResource *r, ORX_MonitoringResource *) noexcept
    {
        of(e)->record("create", r, r->guid, r->concurrency_index);
        return of(e)->fails("create") ? 0 : 1;
    }
    static int32_t snapshot(void *e, ORX_MonitoringResource *r) noexcept
    {
        of(e)->record("snapshot", r, r->guid, r->concurrency_index);
        return of(e)->fails("snapshot") ? 0 : 1;
    }
    static int32_t deletion(void *e, const DDS_Monitoring_ResourceUpdate *u, ORX_MonitoringResource *,
                            uint32_t index) noexcept
    {
        EXPECT_EQ(u->_d, DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND);
        of(e)->record("delete", nullptr, u->_u.delete_resource.guid, index);
        return of(e)->fails("delete") ? 0 : 1;
    }
    static int32_t change(void *e, ORX_MonitoringResource *r, ORX_MonitoringResource *) noexcept
    {
        of(e)->record("change", r, r->guid, r->concurrency_index);
        return of(e)->fails("change") ? 0 : 1;
    }
};

inline const ORX_MonitoringEventPostInterface kRecordingPosts = {
    .post_resource_creation = RecordingExecutor::creation,
    .post_event_metric_snapshot = RecordingExecutor::snapshot,
    .post_resource_deletion = RecordingExecutor::deletion,
    .post_resource_change = RecordingExecutor::change,
};

/* Event locks that count how often each index was taken. */
struct EventLocks {
    std::atomic<int> taken{0};
    std::atomic<int> held{0};
    static int32_t lock(void *p, uint32_t) noexcept
    {
        static_cast<EventLocks *>(p)->taken++;
        static_cast<EventLocks *>(p)->held++;
        return 1;
    }
    static int32_t unlock(void *p, uint32_t) noexcept
    {
        static_cast<EventLocks *>(p)->held--;
        return 1;
    }
};

inline int g_handleOwner = 0;

/* A registry with recording executor and locks; the log is captured. */
class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORX_MonitoringLog_getBitmaps(&savedSubmodules_, &savedInstrumentation_);
        globals_.concurrency_level = 4;
        globals_.handle_owner = &g_handleOwner;
        globals_.lock_event = EventLocks::lock;
        globals_.unlock_event = EventLocks::unlock;
        globals_.lock_param = &locks_;
        VRAKInlineList_init(&metricSelections_);
        VRAKInlineList_init(&observableSelections_);
        registry_ = ORX_MonitoringResourceRegistry_new(&metricSelections_, &observableSelections_, &globals_, nullptr);
        ASSERT_NE(registry_, nullptr);
        poster_.ops = &kRecordingPosts;
        poster_.executor = &executor_;
    }
    void TearDown() override
    {
        ORX_MonitoringResourceRegistry_delete(registry_);
        ORX_MonitoringLog_setBitmaps(savedSubmodules_, savedInstrumentation_);
    }

    ORX_MonitoringResource *makeRoot(const char *name = "A")
    {
        ORX_MonitoringResource *root = ORX_MonitoringResource_createRoot(registry_, name, nullptr);
        if (root != nullptr) {
            globals_.application_root = root;
        }
        return root;
    }
    ORX_MonitoringResource *add(uint32_t classId, const char *name, ORX_MonitoringResource *parent, void *entity,
                                const uint8_t *userGuid = nullptr)
    {
        return ORX_MonitoringResourceRegistry_assertResource(registry_, userGuid, classId, name, entity, parent,
                                                             nullptr, nullptr, 1, globals_.application_root, &poster_);
    }
    /* Names in list order. */
    std::vector<std::string> listNames()
    {
        std::vector<std::string> names;
        for (ORX_MonitoringResource *r = ORX_MonitoringResourceRegistry_getFirstResource(registry_, 0, 0); r != nullptr;
             r = ORX_MonitoringResourceRegistry_getNextResource(registry_, r, 0, 0, 0)) {
            names.push_back(r->name);
        }
        return names;
    }

    ORX_MonitoringResourceGlobals globals_{};
    EventLocks locks_;
    VRAKInlineList metricSelections_{};
    VRAKInlineList observableSelections_{};
    ORX_MonitoringResourceRegistry *registry_ = nullptr;
    RecordingExecutor executor_;
    ORX_MonitoringEventPoster poster_{};
    uint32_t savedSubmodules_ = 0;
    uint32_t savedInstrumentation_ = 0;
    /* entity stand-ins: only their addresses matter */
    char entities_[16] = {0};
};

} // namespace restest

#endif /* tests_monitoring_resource_ResourceTestSupport_h */
