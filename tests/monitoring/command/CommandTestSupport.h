/* What the command dispatcher's tests and fuzz target share: a registry
 * with an application, a participant, a publisher and a data writer; the
 * persisted selections; an owner that records what the handlers change
 * (snapshots, logger and forwarding verbosities, the logging publication
 * and whether it ran under the event lock of index 0); the dispatcher over
 * them; a monitoring class stand-in whose dispatch-command slot feeds the
 * dispatcher; and the requests of the remote-administration client. */
#ifndef tests_monitoring_command_CommandTestSupport_h
#define tests_monitoring_command_CommandTestSupport_h

#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "monitoring/command/CommandDispatcher.h"
#include "monitoring/remoteAdmin/MonitoringCommandClient.h"
#include "monitoring/remoteAdmin/MonitoringCommandHelper.h"
#include "monitoring/resource/MonitoringSelection.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/DdsServiceRequest.h"

namespace cmdtest {

using Setting = ORX_MonitoringLoggingVerbositySetting_t;

/* Counts every post of the resources, by kind. */
struct Posts {
    std::atomic<int> creations{0};
    std::atomic<int> snapshots{0};
    std::atomic<int> deletions{0};
    std::atomic<int> changes{0};
    static Posts *of(void *e) { return static_cast<Posts *>(e); }
    static int32_t creation(void *e, ORX_MonitoringResource *, ORX_MonitoringResource *) noexcept
    {
        return ++of(e)->creations, 1;
    }
    static int32_t snapshot(void *e, ORX_MonitoringResource *) noexcept { return ++of(e)->snapshots, 1; }
    static int32_t deletion(void *e, const DDS_Monitoring_ResourceUpdate *, ORX_MonitoringResource *, uint32_t) noexcept
    {
        return ++of(e)->deletions, 1;
    }
    static int32_t change(void *e, ORX_MonitoringResource *, ORX_MonitoringResource *) noexcept
    {
        return ++of(e)->changes, 1;
    }
};

inline const ORX_MonitoringEventPostInterface kPosts = {
    .post_resource_creation = Posts::creation,
    .post_event_metric_snapshot = Posts::snapshot,
    .post_resource_deletion = Posts::deletion,
    .post_resource_change = Posts::change,
};

inline bool eventLockHeld()
{
    const DDS_Duration_t none{0, 0};
    if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 0, 0, &none) != ORX_MONITORING_LOCK_OK) return true;
    (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 0);
    return false;
}

/* The monitoring class as the dispatcher sees it. */
struct Owner {
    std::mutex participant;
    std::atomic<int> initialSnapshots{0};
    std::atomic<int> collectionChanges{0};
    std::atomic<int> changesOutsideEventLock{0};
    std::atomic<int> loggerSets{0};
    std::atomic<int> forwardingSets{0};
    std::mutex settings;
    Setting collection{};
    Setting logger{};
    Setting forwarding{};

    static Owner *of(void *o) { return static_cast<Owner *>(o); }
    static int32_t lock(void *o) noexcept { return of(o)->participant.lock(), 1; }
    static int32_t unlock(void *o) noexcept { return of(o)->participant.unlock(), 1; }
    static int32_t snapshots(void *o) noexcept { return ++of(o)->initialSnapshots, 1; }
    static int32_t getCollection(void *o, Setting *out) noexcept
    {
        std::lock_guard<std::mutex> g(of(o)->settings);
        return *out = of(o)->collection, 1;
    }
    static int32_t setLogger(void *o, int32_t facility, DDS_Monitoring_SyslogVerbosity v) noexcept
    {
        std::lock_guard<std::mutex> g(of(o)->settings);
        Setting &s = of(o)->logger;
        ++of(o)->loggerSets;
        switch (facility) {
        case 23: s.middleware = v; return 1;
        case 10: s.security_event = v; return 1;
        case 22: s.service = v; return 1;
        case 1: s.user = v; return 1;
        default: return 0;
        }
    }
    static int32_t collectionChanged(void *o) noexcept
    {
        if (!eventLockHeld()) ++of(o)->changesOutsideEventLock;
        std::lock_guard<std::mutex> g(of(o)->settings);
        of(o)->collection = of(o)->logger;
        return ++of(o)->collectionChanges, 1;
    }
    static int32_t getForwarding(void *o, Setting *out) noexcept
    {
        std::lock_guard<std::mutex> g(of(o)->settings);
        return *out = of(o)->forwarding, 1;
    }
    static void setForwarding(void *o, const Setting *s) noexcept
    {
        std::lock_guard<std::mutex> g(of(o)->settings);
        of(o)->forwarding = *s;
        ++of(o)->forwardingSets;
    }
};

inline const ORX_MonitoringCommandOwnerInterface kOwnerOps = {
    .lock_participant = Owner::lock,
    .unlock_participant = Owner::unlock,
    .post_initial_snapshots = Owner::snapshots,
    .get_collection_verbosity = Owner::getCollection,
    .set_logger_verbosity = Owner::setLogger,
    .on_logging_collection_change = Owner::collectionChanged,
    .get_forwarding_verbosity = Owner::getForwarding,
    .set_forwarding_verbosity = Owner::setForwarding,
};

inline int32_t lockEvent(void *, uint32_t index) noexcept
{
    return ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1, 1, nullptr) == ORX_MONITORING_LOCK_OK;
}
inline int32_t unlockEvent(void *, uint32_t index) noexcept
{
    return ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1) == ORX_MONITORING_LOCK_OK;
}

inline int g_handleOwner = 0;

/* The registry, selections, owner and dispatcher of one application "App"
 * with a participant "P", a publisher "Pub" and a data writer "W". The
 * monitoring globals must be enabled while it lives. */
struct Application {
    ORX_MonitoringResourceGlobals globals{};
    ORX_MonitoringSelections selections{};
    ORX_MonitoringResourceRegistry *registry = nullptr;
    ORX_MonitoringResource *root = nullptr;
    ORX_MonitoringResource *writer = nullptr;
    Posts posts;
    ORX_MonitoringEventPoster poster{&kPosts, &posts};
    Owner owner;
    ORX_MonitoringCommandDispatcher *dispatcher = nullptr;
    int entities[3] = {0, 0, 0};

    bool build(DDS_DataWriter *serviceRequestWriter, const ORX_MonitoringCommandDispatcherSettings &property)
    {
        globals.concurrency_level = 1;
        globals.handle_owner = &g_handleOwner;
        globals.lock_event = lockEvent;
        globals.unlock_event = unlockEvent;
        if (!ORX_MonitoringSelections_initialize(&selections, nullptr, &ORX_MonitoringResource_g_navigation)) {
            return false;
        }
        registry =
            ORX_MonitoringResourceRegistry_new(&selections.metric_list, &selections.observable_list, &globals, nullptr);
        if (registry == nullptr) return false;
        root = ORX_MonitoringResource_createRoot(registry, "App", nullptr);
        if (root == nullptr) return false;
        globals.application_root = root;
        selections.root = root;
        ORX_MonitoringResource *p = add(ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT, "P", root, &entities[0]);
        ORX_MonitoringResource *pub = add(ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER, "Pub", p, &entities[1]);
        writer = add(ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, "W", pub, &entities[2]);
        if (writer == nullptr) return false;
        const ORX_MonitoringCommandOwner o{&kOwnerOps, &owner, registry, root, &selections, &poster};
        dispatcher = ORX_MonitoringCommandDispatcher_new(&o, serviceRequestWriter, &property);
        return dispatcher != nullptr;
    }
    ORX_MonitoringResource *add(uint32_t classId, const char *name, ORX_MonitoringResource *parent, void *entity)
    {
        if (parent == nullptr) return nullptr;
        return ORX_MonitoringResourceRegistry_assertResource(registry, nullptr, classId, name, entity, parent, nullptr,
                                                             nullptr, 1, root, &poster);
    }
    ORX_MonitoringCommandDispatcherCounts counts() const
    {
        ORX_MonitoringCommandDispatcherCounts c{};
        ORX_MonitoringCommandDispatcher_getCounts(dispatcher, &c);
        return c;
    }
    ~Application()
    {
        ORX_MonitoringCommandDispatcher_delete(dispatcher);
        ORX_MonitoringResourceRegistry_delete(registry);
        ORX_MonitoringSelections_finalize(&selections);
    }
};

/* A monitoring class object for zephc: the class head (its operations
 * table), the dispatch-command operation feeding the dispatcher. */
struct ClassStandIn {
    ORX_MonitoringClassHead head = {};
    ORX_MonitoringCommandDispatcher *dispatcher = nullptr;

    static int32_t dispatch(ORX_MonitoringClassImpl *cls, const void *sample, const void *info)
    {
        return ORX_MonitoringCommandDispatcher_dispatchCommand(reinterpret_cast<ClassStandIn *>(cls)->dispatcher,
                                                               static_cast<const DDS_ServiceRequest *>(sample),
                                                               static_cast<const DDS_ServiceRequestSampleInfo *>(info));
    }
    explicit ClassStandIn(ORX_MonitoringCommandDispatcher *d) : dispatcher(d) { head.ops.dispatchCommand = &dispatch; }
};
static_assert(offsetof(ClassStandIn, head) == 0, "the head begins the class object");

/* Requests and their selectors, as a requester builds them. */
using Request = zeph::monitoring::CommandRequest;
using zeph::monitoring::addString;
using zeph::monitoring::addMetricSelector;

inline void addLoggingGroup(DDS_Monitoring_LoggingGroupSeq *groups, const char *selector,
                            const std::vector<std::pair<uint8_t, DDS_Monitoring_SyslogVerbosity>> &settings)
{
    const int32_t n = DDS_Monitoring_LoggingGroupSeq_get_length(groups);
    DDS_Monitoring_LoggingGroupSeq_ensure_length(groups, n + 1, n + 1);
    DDS_Monitoring_LoggingGroup *g = DDS_Monitoring_LoggingGroupSeq_get_reference(groups, n);
    DDS_String_replace(&g->application_selector, selector);
    DDS_Monitoring_LoggingSettingSeq_ensure_length(&g->logging_settings, (int32_t)settings.size(),
                                                   (int32_t)settings.size());
    for (size_t i = 0; i < settings.size(); ++i) {
        DDS_Monitoring_LoggingSetting *s =
            DDS_Monitoring_LoggingSettingSeq_get_reference(&g->logging_settings, (int32_t)i);
        s->facility = settings[i].first;
        s->verbosity = settings[i].second;
    }
}

inline void addObservableSelector(DDS_Monitoring_ObservableSelectorSeq *seq, const char *selector, uint32_t id)
{
    const int32_t n = DDS_Monitoring_ObservableSelectorSeq_get_length(seq);
    DDS_Monitoring_ObservableSelectorSeq_ensure_length(seq, n + 1, n + 1);
    DDS_Monitoring_ObservableSelector *o = DDS_Monitoring_ObservableSelectorSeq_get_reference(seq, n);
    DDS_String_replace(&o->resource_selector, selector);
    DDS_UnsignedLongSeq_ensure_length(&o->subscribe_observable_selector, 1, 1);
    *DDS_UnsignedLongSeq_get_reference(&o->subscribe_observable_selector, 0) = id;
}

inline DDS_GUID_t guidOf(uint8_t tag)
{
    DDS_GUID_t g = DDS_GUID_UNKNOWN;
    for (int i = 0; i < 16; ++i) g.value[i] = (uint8_t)(tag + i);
    return g;
}

/* A received sample of a request body from writer `from` (no network). */
struct Delivered {
    DDS_ServiceRequest sample = DDS_SERVICE_REQUEST_DEFAULT;
    DDS_ServiceRequestSampleInfo info{};
    std::vector<uint8_t> body;
    Delivered(std::vector<uint8_t> bytes, const DDS_GUID_t &instance, const DDS_GUID_t &uuid, const DDS_GUID_t &from)
        : body(std::move(bytes))
    {
        sample.service_id = DDS_MONITORING_SERVICE_REQUEST_ID;
        sample.instance_id = instance;
        if (!body.empty()) {
            DDS_UInt8Seq_loan_contiguous(&sample.request_body, body.data(), (int32_t)body.size(), (int32_t)body.size());
        }
        info.valid_data = 1;
        info.related_source_guid = uuid;
        DDS_GUID_to_instance_handle(&from, &info.publication_handle);
    }
    ~Delivered() { DDS_UInt8Seq_unloan(&sample.request_body); }
    Delivered(const Delivered &) = delete;
    Delivered &operator=(const Delivered &) = delete;
};

} // namespace cmdtest

#endif /* tests_monitoring_command_CommandTestSupport_h */
