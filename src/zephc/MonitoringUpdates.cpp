/* Status changes of monitored entities to the monitoring library's update
 * slot (see zephc/MonitoringUpdates.h). */
#include "zephc/MonitoringUpdates.h"

#include <algorithm>
#include <mutex>

#include "pres/psService/localEndpoint/PsEndpointListener.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/DdsMonitoringUpdate.h"
#include "zephc/Zephc.h"
#include "zephc/ZephcSupport.h"

namespace zeph::zephc::detail {

namespace {

struct UpdatedResource {
    const void *entity;
    const void *core;
    ORX_MonitoringResource *resource;
    uint32_t concurrencyIndex;
};

/* Guards g_resources; the innermost lock (see the header). */
std::mutex g_updateLock;
std::vector<UpdatedResource> g_resources;

template <typename Match>
const UpdatedResource *findLocked(Match match)
{
    auto it = std::find_if(g_resources.begin(), g_resources.end(), match);
    return it == g_resources.end() ? nullptr : &*it;
}

/* The slot for each group of one change, under the event lock of the
 * resource's index; nothing when the resource is not (or no longer)
 * reported or monitoring is being disabled. */
template <typename Match>
void postUpdates(Match match, ORX_MonitoringEntityUpdate *update, const uint32_t *groups, int groupCount)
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
        const UpdatedResource *r = findLocked(match);
        auto *head = static_cast<ORX_MonitoringClassHead *>(ORX_MonitoringGlobals_get_instance()->monitoringClass);
        if (r != nullptr && head != nullptr) {
            auto *self = reinterpret_cast<ORX_MonitoringClassImpl *>(head);
            for (int i = 0; i < groupCount; ++i)
                (void)head->ops.postEventUpdateTask(self, update, r->resource, groups[i]);
        }
    }
    (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1);
}

/* A matched update the hook kept for the end of the thread's zephc call. */
struct PendingUpdate {
    const void *core;
    ORX_MonitoringEntityUpdate update;
    uint32_t groups[2];
};
thread_local int t_deferDepth = 0;
thread_local std::vector<PendingUpdate> t_pending;

void postMatched(const void *core, ORX_MonitoringEntityUpdate *update, const uint32_t groups[2])
{
    postUpdates([core](const UpdatedResource &r) { return r.core == core; }, update, groups, 2);
}

template <typename Status>
ORX_MonitoringMatchedUpdate matchedOf(const Status &s)
{
    return {s.total_count, s.total_count_change, s.current_count, s.current_count_peak, s.current_count_change};
}

} // namespace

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
        g_resources.push_back({entity, core, resource, concurrencyIndex});
    } catch (...) {
        /* Without memory the entity's updates are not reported. */
    }
}

void forgetUpdatedResource(const void *entity) noexcept
{
    std::lock_guard<std::mutex> hold(g_updateLock);
    g_resources.erase(std::remove_if(g_resources.begin(), g_resources.end(),
                                     [entity](const UpdatedResource &r) { return r.entity == entity; }),
                      g_resources.end());
}

void forgetAllUpdatedResources() noexcept
{
    std::lock_guard<std::mutex> hold(g_updateLock);
    g_resources.clear();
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
    PendingUpdate p{entity, ORX_MONITORING_ENTITY_UPDATE_INITIALIZER, {0, 0}};
    p.update.kind = ORX_MONITORING_ENTITY_UPDATE_MATCHED;
    /* Both groups of a matched status carry it. */
    if (entityClass == PRES_MONITORING_WRITER_CLASS_CODE && metric == PRES_MONITORING_METRIC_PUBLICATION_MATCHED) {
        p.update.matched = matchedOf(*static_cast<const PRESPublicationMatchStatus *>(value));
        p.groups[0] = ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED;
        p.groups[1] = ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED_1;
    } else if (entityClass == PRES_MONITORING_READER_CLASS_CODE &&
               metric == PRES_MONITORING_METRIC_SUBSCRIPTION_MATCHED) {
        p.update.matched = matchedOf(*static_cast<const PRESSubscriptionMatchStatus *>(value));
        p.groups[0] = ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED;
        p.groups[1] = ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED_1;
    } else {
        return; /* other changes have no update group of zephc's yet */
    }
    if (t_deferDepth == 0) {
        postMatched(p.core, &p.update, p.groups);
        return;
    }
    try {
        t_pending.push_back(p);
    } catch (...) {
        /* Without memory the update is lost; the next snapshot has it. */
    }
}

void postCurrentMatched(void *endpoint, bool writer) noexcept
{
    if (endpoint == nullptr) return;
    PendingUpdate p{coreEndpointOf(endpoint, writer), ORX_MONITORING_ENTITY_UPDATE_INITIALIZER, {0, 0}};
    p.update.kind = ORX_MONITORING_ENTITY_UPDATE_MATCHED;
    const ::zephc::MatchedStatus m = writer ? static_cast<::zephc::Writer *>(endpoint)->publicationMatched()
                                            : static_cast<::zephc::Reader *>(endpoint)->subscriptionMatched();
    /* Nothing to tell of an endpoint that has never matched. */
    if (m.current < 0 || m.total <= 0) return;
    p.update.matched.current_count = m.current;
    p.update.matched.total_count = m.total;
    p.groups[0] =
        writer ? ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED : ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED;
    p.groups[1] =
        writer ? ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED_1 : ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED_1;
    postMatched(p.core, &p.update, p.groups);
}

DeferredUpdates::DeferredUpdates() noexcept { ++t_deferDepth; }

DeferredUpdates::~DeferredUpdates()
{
    if (--t_deferDepth > 0) return;
    std::vector<PendingUpdate> pending;
    pending.swap(t_pending);
    for (PendingUpdate &p : pending) postMatched(p.core, &p.update, p.groups);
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
