/* What the event tests share: a real participant with the Event type, an
 * Event writer and a typed Event reader; the monitoring globals enabled
 * with their event locks; a registry with an application root; the event
 * task executor over all of it; stand-in entities whose metric callbacks
 * give fixed values; and a summary of every Event the reader takes. */
#ifndef tests_monitoring_event_EventTestSupport_h
#define tests_monitoring_event_EventTestSupport_h

#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/event/EventSnapshotThread.h"
#include "monitoring/event/EventTaskExecutor.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/Zephc.h"

namespace eventtest {

using namespace std::chrono_literals;

constexpr uint32_t APP = ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
constexpr uint32_t PART = ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT;
constexpr uint32_t PUB = ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER;

/* A stand-in DDS entity: its address is its identity. */
struct FakeEntity {
    int32_t domainId = 7;
};

/* The fixed values the callbacks give. */
struct FakeValues {
    DDS_Monitoring_GUID_t guid = {0xAB};
    const char *platform = "linux";
    DDS_Monitoring_ProductVersion_t version = {1, 2, 3, 4};
    const char *hostname = "host";
    uint64_t processId = 42;
    DDS_Monitoring_LoggingConfig logging{};
};
inline FakeValues &fakeValues()
{
    static FakeValues *values = [] {
        auto *v = new FakeValues;
        DDS_Monitoring_LoggingConfig_initialize(&v->logging);
        return v;
    }();
    return *values;
}

/* Application groups for the root (entity null), participant and
 * publisher groups for the others; 1 for any group it does not know. */
inline int32_t fakeGetGroup(void **value, void *entity, void *, uint32_t group) noexcept
{
    FakeValues &v = fakeValues();
    if (entity == nullptr) {
        switch (group) {
        case 2: *value = const_cast<char *>(v.hostname); return 0;
        case 3: *value = &v.processId; return 0;
        case 5: *value = &v.logging; return 0;
        default: return 1;
        }
    }
    switch (group) {
    case 0: *value = v.guid; return 0;
    case 1: *value = &static_cast<FakeEntity *>(entity)->domainId; return 0;
    case 2: *value = &v.version; return 0;
    case 3: *value = const_cast<char *>(v.platform); return 0;
    default: return 1;
    }
}
inline const ORX_MonitoringResourceMetricCallbacks kFakeCallbacks = {nullptr, fakeGetGroup, nullptr, nullptr};

/* What one received Event carried. */
struct Seen {
    uint32_t d = 0;
    uint8_t resourceGuid[16] = {0};
    uint64_t epochResource = 0;
    uint64_t epochMetric = 0;
    bool snapshot = false;
    int updateKind = -1;          /* resource_update's kind, -1 without one */
    uint8_t updateGuid[16] = {0}; /* the resource it is about */
    uint8_t ownerGuid[16] = {0};
    bool hasRegistry = false;
    std::vector<std::string> registryNames;
    std::vector<std::string> properties; /* a participant's qos_property names */
    bool hasProperties = false;
    int32_t domainId = -1; /* a participant's domain_id, -1 without */
    bool hasPlatform = false;
};

inline Seen summarize(const DDS_Monitoring_Event &e)
{
    Seen s;
    s.d = (uint32_t)e.value._d;
    memcpy(s.resourceGuid, e.resource_guid, 16);
    s.epochResource = e.info.epoch_resource;
    s.epochMetric = e.info.epoch_metric;
    s.snapshot = e.info.is_snapshot != 0;
    if (s.d == APP) {
        const DDS_Monitoring_ApplicationEvent &a = e.value._u.application;
        if (a.resource_update != nullptr) {
            s.updateKind = (int)a.resource_update->_d;
            const auto &u = a.resource_update->_u;
            const uint8_t *g = s.updateKind == 0   ? u.new_resource.guid
                               : s.updateKind == 1 ? u.delete_resource.guid
                                                   : u.change_resource.guid;
            memcpy(s.updateGuid, g, 16);
            if (s.updateKind == 0) memcpy(s.ownerGuid, u.new_resource.owner_guid, 16);
        }
        if (a.resource_registry != nullptr) {
            s.hasRegistry = true;
            auto *seq = const_cast<DDS_Monitoring_ResourceReferenceSeq *>(&a.resource_registry->resources);
            for (int32_t i = 0; i < DDS_Monitoring_ResourceReferenceSeq_get_length(seq); ++i) {
                const DDS_Monitoring_Resource *r = *DDS_Monitoring_ResourceReferenceSeq_get_reference(seq, i);
                s.registryNames.push_back(r != nullptr && r->name != nullptr ? r->name : "");
            }
        }
    } else if (s.d == PART) {
        const DDS_Monitoring_ParticipantEvent &p = e.value._u.domain_participant;
        if (p.qos_property != nullptr) {
            s.hasProperties = true;
            auto *seq = const_cast<DDS_Monitoring_Property_tSeq *>(&p.qos_property->value);
            for (int32_t i = 0; i < DDS_Monitoring_Property_tSeq_get_length(seq); ++i) {
                s.properties.push_back(DDS_Monitoring_Property_tSeq_get_reference(seq, i)->name);
            }
        }
        if (p.domain_id != nullptr) s.domainId = *p.domain_id;
        s.hasPlatform = p.platform != nullptr;
    }
    return s;
}

/* Event locks of the globals as the registry's pause takes them. */
inline int32_t lockEventOfGlobals(void *, uint32_t index) noexcept
{
    return ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1, 1, nullptr) == ORX_MONITORING_LOCK_OK;
}
inline int32_t unlockEventOfGlobals(void *, uint32_t index) noexcept
{
    return ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1) == ORX_MONITORING_LOCK_OK;
}
inline int g_handleOwner = 0;

/* The whole road in one process. Subclasses set level_ and waitPeriod_
 * before SetUp. */
class EventFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ASSERT_EQ(1, ORX_MonitoringGlobals_enableI(level_, 1));
        zephc::ParticipantOptions options;
        options.domainId = testsupport::claimedDomain();
        options.discovery = zephc::DiscoveryMode::Manual;
        participant_ = zephc::Participant::create(options);
        ASSERT_NE(participant_, nullptr) << logtest::allLogged();
        DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant_.get());
        ASSERT_EQ(DDS_Monitoring_EventTypeSupport_register_type(p, DDS_MONITORING_EVENT_TYPE_NAME), DDS_RETCODE_OK);
        topic_ = participant_->createTopic(DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME);
        ASSERT_NE(topic_, nullptr);
        qos_.history = zephc::HistoryKind::KeepAll;
        writerEntity_ = participant_->createWriter(topic_, qos_);
        ASSERT_NE(writerEntity_, nullptr);
        reader_ = addReader();
        ASSERT_NE(reader_, nullptr);

        resourceGlobals_.concurrency_level = level_;
        resourceGlobals_.handle_owner = &g_handleOwner;
        resourceGlobals_.lock_event = lockEventOfGlobals;
        resourceGlobals_.unlock_event = unlockEventOfGlobals;
        VRAKInlineList_init(&metricSelections_);
        VRAKInlineList_init(&observableSelections_);
        registry_ =
            ORX_MonitoringResourceRegistry_new(&metricSelections_, &observableSelections_, &resourceGlobals_, nullptr);
        ASSERT_NE(registry_, nullptr);
        root_ = ORX_MonitoringResource_createRoot(registry_, "A", &kFakeCallbacks);
        ASSERT_NE(root_, nullptr);
        resourceGlobals_.application_root = root_;

        DDS_Monitoring_ThreadSettings_t_initialize(&settings_.thread_settings);
        settings_.thread_settings.stack_size = -1;
        settings_.wait_period = waitPeriod_;
        settings_.task_memory_size = 1024;
        settings_.cleanup_threshold = 1;
        executor_ = ORX_MonitoringEventTaskExecutor_new(&settings_, DDS_DataWriter_of(writerEntity_),
                                                        &ORX_MonitoringGlobals_get_instance()->eventLocks, root_);
        ASSERT_NE(executor_, nullptr) << logtest::allLogged();
        poster_ = ORX_MonitoringEventTaskExecutor_getPoster(executor_);
    }
    void TearDown() override
    {
        if (snapshotThread_ != nullptr) {
            EXPECT_EQ(1, ORX_MonitoringEventSnapshotThread_delete(snapshotThread_));
        }
        if (executor_ != nullptr) {
            EXPECT_EQ(1, ORX_MonitoringEventTaskExecutor_delete(executor_));
        }
        if (registry_ != nullptr) ORX_MonitoringResourceRegistry_delete(registry_);
        DDS_Monitoring_ThreadSettings_t_finalize(&settings_.thread_settings);
        participant_.reset();
        ORX_MonitoringGlobals_disableI();
        logtest::LogFixture::TearDown();
    }

    /* A typed reader of the Event topic, matched with the writer. */
    DDS_Monitoring_EventDataReader *addReader()
    {
        zephc::Reader *r = participant_->createReader(topic_, qos_);
        if (r == nullptr || !r->waitForMatch(1, 30s)) return nullptr;
        return DDS_Monitoring_EventDataReader_narrow(DDS_DataReader_of(r));
    }

    ORX_MonitoringResource *add(uint32_t classId, const char *name, ORX_MonitoringResource *parent, FakeEntity *entity)
    {
        return ORX_MonitoringResourceRegistry_assertResource(registry_, nullptr, classId, name, entity, parent, nullptr,
                                                             &kFakeCallbacks, 1, root_, poster_);
    }

    /* Takes what reader holds into seen. */
    static void takeInto(DDS_Monitoring_EventDataReader *reader, std::vector<Seen> *seen)
    {
        DDS_Monitoring_EventSeq seq{};
        DDS_SampleInfoSeq infos{};
        if (DDS_Monitoring_EventDataReader_take(reader, &seq, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
            return;
        }
        for (int32_t i = 0; i < DDS_Monitoring_EventSeq_get_length(&seq); ++i) {
            if (DDS_SampleInfoSeq_get_reference(&infos, i)->valid_data) {
                seen->push_back(summarize(*DDS_Monitoring_EventSeq_get_reference(&seq, i)));
            }
        }
        DDS_Monitoring_EventDataReader_return_loan(reader, &seq, &infos);
    }
    /* Polls until done(seen) holds; the events taken so far stay in seen. */
    template <typename Done>
    bool receive(DDS_Monitoring_EventDataReader *reader, std::vector<Seen> *seen, Done &&done)
    {
        return testsupport::pollUntil([&] {
            takeInto(reader, seen);
            return done(*seen);
        });
    }

    uint32_t level_ = 2;
    DDS_Monitoring_Duration_t waitPeriod_ = {0, 0u};
    std::unique_ptr<zephc::Participant> participant_;
    zephc::Topic *topic_ = nullptr;
    zephc::EndpointQos qos_;
    zephc::Writer *writerEntity_ = nullptr;
    DDS_Monitoring_EventDataReader *reader_ = nullptr;
    ORX_MonitoringResourceGlobals resourceGlobals_{};
    VRAKInlineList metricSelections_{};
    VRAKInlineList observableSelections_{};
    ORX_MonitoringResourceRegistry *registry_ = nullptr;
    ORX_MonitoringResource *root_ = nullptr;
    ORX_MonitoringEventTaskExecutorSettings settings_{};
    ORX_MonitoringEventTaskExecutor *executor_ = nullptr;
    const ORX_MonitoringEventPoster *poster_ = nullptr;
    ORX_MonitoringEventSnapshotThread *snapshotThread_ = nullptr;
};

inline int countIf(const std::vector<Seen> &seen, bool (*pred)(const Seen &))
{
    int n = 0;
    for (const Seen &s : seen) n += pred(s) ? 1 : 0;
    return n;
}

} // namespace eventtest

#endif /* tests_monitoring_event_EventTestSupport_h */
