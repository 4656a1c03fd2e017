/* Status changes of monitored entities to the monitoring library's update
 * slot (see zephc/MonitoringUpdates.h). */
#include "zephc/MonitoringUpdates.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "pres/participant/Topic.h"
#include "pres/psService/localEndpoint/PsEndpointListener.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/DdsMonitoringUpdate.h"
#include "zephc/Zephc.h"
#include "zephc/ZephcSupport.h"

namespace zeph::zephc::detail {

namespace {

/* The update kinds, ORX_MONITORING_ENTITY_UPDATE_NONE to _INCOMPATIBLE_QOS. */
constexpr int32_t KIND_COUNT = ORX_MONITORING_ENTITY_UPDATE_INCOMPATIBLE_QOS + 1;

struct UpdatedResource {
    const void *entity;
    const void *core;
    ORX_MonitoringResource *resource;
    uint32_t concurrencyIndex;
    /* The updates of the hook posted so far, by kind: a catch-up of a
     * kind that finds its count moved since it read the status is older
     * than what went out, and is dropped. */
    uint64_t hookPosts[KIND_COUNT];
};

/* Guards g_resources and g_coreIndex; the innermost lock (see the
 * header). The hook finds its endpoint by the core's record through the
 * index (it runs for every lost or rejected sample); the rest walk. */
std::mutex g_updateLock;
std::vector<UpdatedResource> g_resources;
std::unordered_map<const void *, size_t> g_coreIndex;

template <typename Match>
UpdatedResource *findLocked(Match match)
{
    auto it = std::find_if(g_resources.begin(), g_resources.end(), match);
    return it == g_resources.end() ? nullptr : &*it;
}

/* The endpoint whose core record is `core`. */
struct ByCore {
    const void *core;
};
UpdatedResource *findLocked(ByCore key)
{
    auto it = g_coreIndex.find(key.core);
    return it == g_coreIndex.end() ? nullptr : &g_resources[it->second];
}

/* The index anew from g_resources; false (and empty) without memory. */
bool reindexLocked() noexcept
{
    g_coreIndex.clear();
    try {
        for (size_t i = 0; i < g_resources.size(); ++i) {
            if (g_resources[i].core != nullptr) g_coreIndex.emplace(g_resources[i].core, i);
        }
        return true;
    } catch (...) {
        g_coreIndex.clear();
        return false;
    }
}

/* Who posts an update: the hook (a change as it happens), or the
 * catch-up of a new endpoint's status, read after its resource came and
 * after the hook had posted `seen` updates of its kind. */
struct UpdateOrder {
    bool catchUp;
    uint64_t seen;
};
constexpr UpdateOrder FROM_HOOK{false, 0};

/* One change's update and the groups it fills (at most two). */
struct PendingUpdate {
    const void *core;
    ORX_MonitoringEntityUpdate update;
    uint32_t groups[2];
    int groupCount;
};

/* The slot for each group of one change, under the event lock of the
 * resource's index; nothing when the resource is not (or no longer)
 * reported or monitoring is being disabled. A catch-up that finds an
 * update of its kind posted by the hook since it read the status posts
 * nothing: the core changes a status and calls the hook in one step
 * (inside the endpoint's area), so that update's value is at least as new
 * as the one the catch-up read. One the hook posts later comes after the
 * catch-up's in the queue, as it should. */
template <typename Match>
void postUpdates(Match match, ORX_MonitoringEntityUpdate *update, const uint32_t *groups, int groupCount,
                 UpdateOrder order = FROM_HOOK)
{
    uint32_t index = 0;
    {
        std::lock_guard<std::mutex> hold(g_updateLock);
        const UpdatedResource *r = findLocked(match);
        if (r == nullptr) return;
        index = r->concurrencyIndex;
    }
    if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1, 0, nullptr) != ORX_MONITORING_LOCK_OK) return;
    {
        std::lock_guard<std::mutex> hold(g_updateLock);
        UpdatedResource *r = findLocked(match);
        auto *head = static_cast<ORX_MonitoringClassHead *>(ORX_MonitoringGlobals_get_instance()->monitoringClass);
        const bool known = update->kind >= 0 && update->kind < KIND_COUNT;
        const bool stale = r != nullptr && order.catchUp && (!known || r->hookPosts[update->kind] != order.seen);
        if (r != nullptr && head != nullptr && !stale) {
            auto *self = reinterpret_cast<ORX_MonitoringClassImpl *>(head);
            for (int i = 0; i < groupCount; ++i)
                (void)head->ops.postEventUpdateTask(self, update, r->resource, groups[i]);
            if (known && !order.catchUp) ++r->hookPosts[update->kind];
        }
    }
    (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1);
}

/* An update the hook kept for the end of the thread's zephc call. */
thread_local int t_deferDepth = 0;
thread_local std::vector<PendingUpdate> t_pending;

void postPending(PendingUpdate &p, UpdateOrder order)
{
    postUpdates(ByCore{p.core}, &p.update, p.groups, p.groupCount, order);
}

/* Posts the updates the thread's zephc call kept so far (called with no
 * entity lock of zephc held). */
void postKeptUpdates()
{
    std::vector<PendingUpdate> pending;
    pending.swap(t_pending);
    for (PendingUpdate &p : pending) postPending(p, FROM_HOOK);
}

/* The hook's posts of the kind for the endpoint so far (0 when it is not
 * reported). */
uint64_t hookPostsOf(const void *core, int32_t kind)
{
    std::lock_guard<std::mutex> hold(g_updateLock);
    const UpdatedResource *r = findLocked(ByCore{core});
    return r != nullptr && kind >= 0 && kind < KIND_COUNT ? r->hookPosts[kind] : 0;
}

/* The endpoint's matched status as it is now, unless it never matched. */
void postCurrentMatched(void *endpoint, bool writer, const void *core)
{
    PendingUpdate p{core, ORX_MONITORING_ENTITY_UPDATE_INITIALIZER, {0, 0}, 2};
    p.update.kind = ORX_MONITORING_ENTITY_UPDATE_MATCHED;
    const UpdateOrder order{true, hookPostsOf(core, p.update.kind)};
    const ::zephc::MatchedStatus m = writer ? static_cast<::zephc::Writer *>(endpoint)->publicationMatched()
                                            : static_cast<::zephc::Reader *>(endpoint)->subscriptionMatched();
    if (m.current < 0 || m.total <= 0) return;
    p.update.matched.current_count = m.current;
    p.update.matched.total_count = m.total;
    p.groups[0] =
        writer ? ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED : ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED;
    p.groups[1] =
        writer ? ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED_1 : ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED_1;
    postPending(p, order);
}

/* The endpoint's offered (requested) incompatible QoS status as it is
 * now, unless it never met an incompatible endpoint. */
void postCurrentIncompatible(void *endpoint, bool writer, const void *core)
{
    PendingUpdate p{core, ORX_MONITORING_ENTITY_UPDATE_INITIALIZER, {0, 0}, 1};
    p.update.kind = ORX_MONITORING_ENTITY_UPDATE_INCOMPATIBLE_QOS;
    const UpdateOrder order{true, hookPostsOf(core, p.update.kind)};
    const ::zephc::IncompatibleQosStatus q = writer
                                                 ? static_cast<::zephc::Writer *>(endpoint)->offeredIncompatibleQos()
                                                 : static_cast<::zephc::Reader *>(endpoint)->requestedIncompatibleQos();
    if (q.total <= 0) return;
    p.update.incompatible.total_count = q.total;
    p.update.incompatible.last_policy_id = q.lastPolicyId;
    p.groups[0] = writer ? ORX_MONITORING_WRITER_GROUP_OFFERED_INCOMPATIBLE_QOS
                         : ORX_MONITORING_READER_GROUP_REQUESTED_INCOMPATIBLE_QOS;
    postPending(p, order);
}

/* ---- The core's statuses as update records, one converter per status ---- */

template <typename Status>
void fillMatched(const void *value, ORX_MonitoringEntityUpdate *u)
{
    const Status &s = *static_cast<const Status *>(value);
    u->matched = {s.total_count, s.total_count_change, s.current_count, s.current_count_peak, s.current_count_change};
}

template <typename Status>
void fillCount(const void *value, ORX_MonitoringEntityUpdate *u)
{
    const Status &s = *static_cast<const Status *>(value);
    u->count = {s.total_count, s.total_count_change};
}

void fillInconsistentTopic(const void *value, ORX_MonitoringEntityUpdate *u)
{
    const auto &s = *static_cast<const PRESInconsistentTopicStatus *>(value);
    u->count = {s.totalCount, s.totalCountChange};
}

void fillLivelinessChanged(const void *value, ORX_MonitoringEntityUpdate *u)
{
    const auto &s = *static_cast<const PRESLivelinessChangedStatus *>(value);
    u->liveliness = {s.alive_count, s.not_alive_count, s.alive_count_change, s.not_alive_count_change};
}

template <typename Status>
void fillIncompatible(const void *value, ORX_MonitoringEntityUpdate *u)
{
    const Status &s = *static_cast<const Status *>(value);
    u->incompatible = {s.total_count, s.total_count_change, s.last_policy_id};
}

/* Which of the core's metrics becomes which update and groups. The
 * metrics the core pushes that have no row (a writer's liveliness
 * changed, a topic's QoS changes, the endpoints' property and locator
 * changes) have no group of zephc's entities in the data model, or none
 * that zephc fills, and are not reported. */
struct HookMetric {
    uint32_t entityClass;
    int32_t metric;
    int32_t kind;
    void (*fill)(const void *value, ORX_MonitoringEntityUpdate *u);
    uint32_t groups[2];
    int groupCount;
};

constexpr uint32_t HOOK_WRITER = PRES_MONITORING_WRITER_CLASS_CODE;
constexpr uint32_t HOOK_READER = PRES_MONITORING_READER_CLASS_CODE;

// clang-format off
const HookMetric HOOK_METRICS[] = {
    {HOOK_WRITER, PRES_MONITORING_METRIC_PUBLICATION_MATCHED, ORX_MONITORING_ENTITY_UPDATE_MATCHED,
     fillMatched<PRESPublicationMatchStatus>,
     {ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED, ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED_1}, 2},
    {HOOK_WRITER, PRES_MONITORING_METRIC_LIVELINESS_LOST, ORX_MONITORING_ENTITY_UPDATE_COUNT,
     fillCount<PRESLivelinessLostStatus>, {ORX_MONITORING_WRITER_GROUP_LIVELINESS_LOST, 0}, 1},
    {HOOK_WRITER, PRES_MONITORING_METRIC_OFFERED_DEADLINE_MISSED, ORX_MONITORING_ENTITY_UPDATE_COUNT,
     fillCount<PRESOfferedDeadlineMissedStatus>, {ORX_MONITORING_WRITER_GROUP_OFFERED_DEADLINE_MISSED, 0}, 1},
    {HOOK_WRITER, PRES_MONITORING_METRIC_OFFERED_INCOMPATIBLE_QOS, ORX_MONITORING_ENTITY_UPDATE_INCOMPATIBLE_QOS,
     fillIncompatible<PRESOfferedIncompatibleQosStatus>,
     {ORX_MONITORING_WRITER_GROUP_OFFERED_INCOMPATIBLE_QOS, 0}, 1},
    {HOOK_READER, PRES_MONITORING_METRIC_SUBSCRIPTION_MATCHED, ORX_MONITORING_ENTITY_UPDATE_MATCHED,
     fillMatched<PRESSubscriptionMatchStatus>,
     {ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED, ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED_1}, 2},
    {HOOK_READER, PRES_MONITORING_METRIC_SAMPLE_REJECTED, ORX_MONITORING_ENTITY_UPDATE_COUNT,
     fillCount<PRESSampleRejectedStatus>, {ORX_MONITORING_READER_GROUP_SAMPLE_REJECTED, 0}, 1},
    {HOOK_READER, PRES_MONITORING_METRIC_READER_LIVELINESS_CHANGED, ORX_MONITORING_ENTITY_UPDATE_LIVELINESS_CHANGED,
     fillLivelinessChanged, {ORX_MONITORING_READER_GROUP_LIVELINESS_CHANGED, 0}, 1},
    {HOOK_READER, PRES_MONITORING_METRIC_REQUESTED_DEADLINE_MISSED, ORX_MONITORING_ENTITY_UPDATE_COUNT,
     fillCount<PRESRequestedDeadlineMissedStatus>, {ORX_MONITORING_READER_GROUP_REQUESTED_DEADLINE_MISSED, 0}, 1},
    {HOOK_READER, PRES_MONITORING_METRIC_REQUESTED_INCOMPATIBLE_QOS, ORX_MONITORING_ENTITY_UPDATE_INCOMPATIBLE_QOS,
     fillIncompatible<PRESRequestedIncompatibleQosStatus>,
     {ORX_MONITORING_READER_GROUP_REQUESTED_INCOMPATIBLE_QOS, 0}, 1},
    {HOOK_READER, PRES_MONITORING_METRIC_SAMPLE_LOST, ORX_MONITORING_ENTITY_UPDATE_COUNT,
     fillCount<PRESSampleLostStatus>, {ORX_MONITORING_READER_GROUP_SAMPLE_LOST, 0}, 1},
    {PRES_MONITORING_TOPIC_CLASS, PRES_MONITORING_TOPIC_INCONSISTENT_TOPIC_STATUS, ORX_MONITORING_ENTITY_UPDATE_COUNT,
     fillInconsistentTopic, {ORX_MONITORING_TOPIC_GROUP_INCONSISTENT_TOPIC, 0}, 1},
};
// clang-format on

const HookMetric *hookMetricOf(uint32_t entityClass, int32_t metric)
{
    for (const HookMetric &m : HOOK_METRICS) {
        if (m.entityClass == entityClass && m.metric == metric) return &m;
    }
    return nullptr;
}

} // namespace

bool updateOfHookMetric(const void *value, uint32_t entityClass, int32_t metric, ORX_MonitoringEntityUpdate *update,
                        uint32_t groups[2], int *groupCount) noexcept
{
    const HookMetric *m = value != nullptr ? hookMetricOf(entityClass, metric) : nullptr;
    if (m == nullptr) return false;
    *update = ORX_MONITORING_ENTITY_UPDATE_INITIALIZER;
    update->kind = m->kind;
    m->fill(value, update);
    groups[0] = m->groups[0];
    groups[1] = m->groups[1];
    *groupCount = m->groupCount;
    return true;
}

void installMonitoringHook() noexcept
{
    /* Fails only when it is set already (ours, or a test's own). */
    (void)PRESMonitoring_setPushEventMetricToDdsFunction(pushEventMetric);
}

void rememberUpdatedResource(const void *entity, const void *core, ORX_MonitoringResource *resource,
                             uint32_t concurrencyIndex) noexcept
{
    std::lock_guard<std::mutex> hold(g_updateLock);
    try {
        g_resources.push_back({entity, core, resource, concurrencyIndex, {}});
        if (core != nullptr) g_coreIndex.emplace(core, g_resources.size() - 1);
    } catch (...) {
        /* Without memory the entity's updates are not reported. */
        if (!g_resources.empty() && g_resources.back().entity == entity) g_resources.pop_back();
        (void)reindexLocked();
    }
}

void forgetUpdatedResource(const void *entity) noexcept
{
    std::lock_guard<std::mutex> hold(g_updateLock);
    g_resources.erase(std::remove_if(g_resources.begin(), g_resources.end(),
                                     [entity](const UpdatedResource &r) { return r.entity == entity; }),
                      g_resources.end());
    if (!reindexLocked()) g_resources.clear(); /* nothing reported rather than a wrong index */
}

void forgetAllUpdatedResources() noexcept
{
    std::lock_guard<std::mutex> hold(g_updateLock);
    g_resources.clear();
    g_coreIndex.clear();
}

const void *coreEndpointOf(const void *endpoint, bool writer) noexcept
{
    if (endpoint == nullptr) return nullptr;
    return writer ? ::zephc::EndpointRecords::coreOf(*static_cast<const ::zephc::Writer *>(endpoint))
                  : ::zephc::EndpointRecords::coreOf(*static_cast<const ::zephc::Reader *>(endpoint));
}

void pushEventMetric(const void *value, const void *entity, uint32_t entityClass, int32_t metric) noexcept
{
    if (value == nullptr || entity == nullptr) return;
    PendingUpdate p{entity, ORX_MONITORING_ENTITY_UPDATE_INITIALIZER, {0, 0}, 0};
    if (!updateOfHookMetric(value, entityClass, metric, &p.update, p.groups, &p.groupCount)) return;
    if (t_deferDepth == 0) {
        postPending(p, FROM_HOOK);
        return;
    }
    try {
        t_pending.push_back(p);
    } catch (...) {
        /* Without memory the update is lost; the next snapshot has it. */
    }
}

void postCurrentStatuses(void *endpoint, bool writer) noexcept
{
    if (endpoint == nullptr) return;
    /* What the creating call kept (older than the statuses read below)
     * goes first; then each status, unless the hook overtakes it. */
    postKeptUpdates();
    const void *core = coreEndpointOf(endpoint, writer);
    postCurrentMatched(endpoint, writer, core);
    postCurrentIncompatible(endpoint, writer, core);
}

DeferredUpdates::DeferredUpdates() noexcept { ++t_deferDepth; }

DeferredUpdates::~DeferredUpdates()
{
    if (--t_deferDepth > 0) return;
    postKeptUpdates();
}

void postMonitoredPartition(const void *group, const std::vector<std::string> &names) noexcept
{
    if (group == nullptr) return;
    std::vector<const char *> texts;
    try {
        texts.reserve(names.size());
        for (const std::string &n : names) texts.push_back(n.c_str());
    } catch (...) {
        return;
    }
    ORX_MonitoringEntityUpdate update = ORX_MONITORING_ENTITY_UPDATE_INITIALIZER;
    update.kind = ORX_MONITORING_ENTITY_UPDATE_PARTITION;
    update.partition_count = (uint32_t)texts.size();
    update.partition_names = texts.data();
    const uint32_t groups[] = {ORX_MONITORING_GROUP_GROUP_PARTITION};
    postUpdates([group](const UpdatedResource &r) { return r.entity == group; }, &update, groups, 1);
}

} // namespace zeph::zephc::detail
