/* Monitoring resources (MonitoringResource.h).
 *
 * Records: an ORX_MonitoringResource is allocated, linked and freed by its
 * registry; this file computes what it holds: names, metric support, the
 * subscription lists from the selections, pauses and locks, and the tree
 * navigation that path-expression matching uses.
 *
 * Threads and locks: the subscription lists are written here only at
 * creation (by the registry, before the resource is listed) or inside a
 * pause (modify*); pause takes the registry mutex, then the event lock of
 * the resource's concurrency index; paused_count is changed atomically;
 * lock and unlock run with the registry mutex held by the caller.
 */
#include "monitoring/resource/MonitoringResource.h"

#include <stdio.h>
#include <string.h>

#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "monitoring/resource/Resource_impl.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/process/Host.h"
#include "osapi/thread/Thread.h"
#include "vrak/string/String.h"

namespace zeph::monitoring::detail {
namespace {

using Resource = ORX_MonitoringResource;


bool hasPrefix(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

const char *metricShortName(const ORX_MonitoringMetricSupportContext *c, const char *name)
{
    const ORX_MonitoringResourceClass *cls = ORX_MonitoringResourceClass_find(c->class_id);
    const size_t prefix = cls != nullptr ? cls->metric_prefix_length : 0;
    return strnlen(name, prefix) == prefix ? name + prefix : "";
}

/* The root that a resource's selections are matched from. */
Resource *matchingRoot(Resource *resource)
{
    const ORX_MonitoringResourceGlobals *g = resource->registry != nullptr ? resource->registry->globals : nullptr;
    return (g != nullptr && g->application_root != nullptr) ? g->application_root : resource;
}

bool matchesSelector(Resource *resource, const char *selector, Resource *root, bool *match)
{
    int32_t m = 0;
    if (!ORX_Monitoring_isResourceMatchingPathExpression(&m, resource, selector, &ORX_MonitoringResource_g_navigation,
                                                         root)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                      "It was not possible to check if the resource matches the resource_selection "
                                      "expression.");
        return false;
    }
    *match = m != 0;
    return true;
}

bool anyGlobMatches(DDS_StringSeq *globs, const char *name)
{
    const int32_t n = DDS_StringSeq_get_length(globs);
    for (int32_t i = 0; i < n; ++i) {
        const char *glob = *DDS_StringSeq_get_reference(globs, i);
        if (glob != nullptr && VRAKString_fnmatch(glob, name, 0) == VRAK_STRING_FNM_MATCH) {
            return true;
        }
    }
    return false;
}

/* The support of each metric, computed when first needed. */
struct SupportCache {
    ORX_MonitoringMetricSupportContext context;
    const DDS_Monitoring_MetricInfo *info;
    uint8_t *known; /* 0 unknown, 1 supported, 2 not supported */

    bool supported(uint32_t i)
    {
        if (known[i] == 0) {
            known[i] = ORX_MonitoringResource_isMetricSupported(&context, &info[i]) ? 1 : 2;
        }
        return known[i] == 1;
    }
};

/* One entry's enable or disable walk over the class's metrics. */
bool applyGlobs(Resource *resource, SupportCache *cache, uint32_t count, DDS_StringSeq *globs, bool enable)
{
    if (DDS_StringSeq_get_length(globs) == 0) {
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const char *name = cache->info[i].name;
        if (!anyGlobMatches(globs, name)) {
            continue;
        }
        if (!cache->supported(i)) {
            ORX_MONITORING_LOG(ORX_LOG_BIT_LOCAL, ORX_MONITORING_SUBMODULE_MASK_RESOURCE, __func__,
                               ORX_LOG_NOT_SUPPORTED_TEMPLATE,
                               "Metric '%s' is not supported for resource '%s', so it won't be %s. This can happen if "
                               "your platform does not support the functionality for getting the value of that metric "
                               "or if, for example, the metric is an UDPv4 metric and that transport is not enabled "
                               "for your DDS Entity.",
                               name, resource->name != nullptr ? resource->name : "", enable ? "enabled" : "disabled");
            continue;
        }
        if (enable && !DDS_UnsignedLongSeq_assertElement(&resource->metric_info_indexes, i)) {
            ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                          "Metric index %u into monitored metric info index sequence", i);
            return false;
        }
        if (!enable && !DDS_UnsignedLongSeq_removeElement(&resource->metric_info_indexes, i)) {
            ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                          "Metric index %u from monitored metric info index sequence", i);
            return false;
        }
    }
    return true;
}

bool setLength(DDS_UnsignedLongSeq *seq, int32_t length, const char *text)
{
    if (!DDS_UnsignedLongSeq_set_length(seq, length)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, text, length);
        return false;
    }
    return true;
}

bool isSentinel(const char *name) { return strstr(name, "orx_sentinel") != nullptr; }

/* Groups and ids of the enabled metrics. */
bool fillFromMetricInfo(Resource *resource, const DDS_Monitoring_MetricInfo *info)
{
    const bool observablesInConfig = resource->registry != nullptr && resource->registry->observables_in_configuration;
    const int32_t n = DDS_UnsignedLongSeq_get_length(&resource->metric_info_indexes);
    int32_t ids = 0;
    for (int32_t k = 0; k < n; ++k) {
        const DDS_Monitoring_MetricInfo *m =
            &info[*DDS_UnsignedLongSeq_get_reference(&resource->metric_info_indexes, k)];
        const bool sentinel = isSentinel(m->name);
        if (sentinel && !observablesInConfig) {
            continue;
        }
        DDS_UnsignedLongSeq *groups = m->kind != DDS_MONITORING_METRIC_KIND_PERIODIC
                                          ? &resource->event_metric_group_indexes
                                          : &resource->periodic_metric_group_indexes;
        if (!DDS_UnsignedLongSeq_assertElement(groups, m->group_index)) {
            ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                          "Metric group index %u into monitored metric group index sequence",
                                          m->group_index);
            return false;
        }
        if (!sentinel) {
            *DDS_UnsignedLongSeq_get_reference(&resource->metric_ids, ids++) = m->metric_id;
        }
    }
    return setLength(&resource->metric_ids, ids, "Metric IDs sequence length to %d");
}

void logApplyFailure(const Resource *r, const char *what)
{
    const bool named = r->name != nullptr && r->name[0] != '\0';
    ORX_MONITORING_RESOURCE_ERROR(
        "ORX_MonitoringResource_applyMetricSelectionList", ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
        "It was not possible to %s for resource (GUID " ORX_MONITORING_GUID_TEXT_FORMAT "%s%s)", what,
        ORX_MONITORING_GUID_TEXT_ARGS(r->guid), named ? ", name: " : "", named ? r->name : "");
}

/* The pause, update, post and resume around a change of a live
 * resource's subscriptions. */
int32_t modifyWithPause(Resource *resource, const ORX_MonitoringEventPoster *event_executor, Resource *root,
                        bool (*update)(Resource *, VRAKInlineList *), VRAKInlineList *list, const char *updateText)
{
    static const char *const METHOD = "ORX_MonitoringResource_modify";
    if (!ORX_MonitoringResource_pauseMetrics(resource)) {
        ORX_MONITORING_RESOURCE_ERROR(METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s", "Pause resource");
        return 0;
    }
    int32_t result = 1;
    if (!update(resource, list)) {
        ORX_MONITORING_RESOURCE_ERROR(METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s", updateText);
        result = 0;
    } else if (event_executor != nullptr && event_executor->ops != nullptr &&
               event_executor->ops->post_resource_change != nullptr &&
               !event_executor->ops->post_resource_change(event_executor->executor, resource, root)) {
        ORX_MONITORING_RESOURCE_ERROR(METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Resource change task");
        result = 0;
    }
    if (!ORX_MonitoringResource_resumeMetrics(resource, event_executor)) {
        ORX_MONITORING_RESOURCE_ERROR(METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s", "Resume resource");
        result = 0;
    }
    return result;
}

bool updateMetricSequences(Resource *r, VRAKInlineList *)
{
    return ORX_MonitoringResource_updateMetricSubscriptionSequences(r) != 0;
}

bool updateObservableSequences(Resource *r, VRAKInlineList *list)
{
    return ORX_MonitoringResource_updateObservableSubscriptionSequences(r, list) != 0;
}

bool takeRegistryMutex(Resource *r)
{
    if (r->registry == nullptr || !ORX_MonitoringResourceRegistry_takeMutex(r->registry)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                      "Taking resources mutex in the resource list");
        return false;
    }
    return true;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

static_assert(offsetof(ORX_MonitoringResource, guid) == offsetof(DDS_Monitoring_Resource, guid));
static_assert(offsetof(ORX_MonitoringResource, user_resource_guid) ==
              offsetof(DDS_Monitoring_Resource, user_resource_guid));
static_assert(offsetof(ORX_MonitoringResource, class_id) == offsetof(DDS_Monitoring_Resource, class_id));
static_assert(offsetof(ORX_MonitoringResource, name) == offsetof(DDS_Monitoring_Resource, name));
static_assert(offsetof(ORX_MonitoringResource, owner_guid) == offsetof(DDS_Monitoring_Resource, owner_guid));
static_assert(offsetof(ORX_MonitoringResource, children_guids) == offsetof(DDS_Monitoring_Resource, children_guids));
static_assert(offsetof(ORX_MonitoringResource, required_guids) == offsetof(DDS_Monitoring_Resource, required_guids));
static_assert(offsetof(ORX_MonitoringResource, metric_ids) == offsetof(DDS_Monitoring_Resource, metric_ids));

const ORX_MonitoringOpaqueResourceInterface ORX_MonitoringResource_g_navigation = {
    .get_next_sibling = ORX_MonitoringResource_getNextSibling,
    .get_first_child = ORX_MonitoringResource_getFirstChild,
    .get_parent = ORX_MonitoringResource_getParent,
    .find_by_guid = ORX_MonitoringResource_findByGuid,
    .get_description = ORX_MonitoringResource_getDescription,
};

/* ---- Names ------------------------------------------------------------------ */

size_t ORX_MonitoringResource_addStrToFullyQualifiedNameI(char *buffer, size_t size, const char *text) noexcept
{
    const size_t used = strnlen(buffer, size);
    const size_t add = strlen(text);
    if (size == 0 || used + add >= size) {
        ORX_MONITORING_LOG(ORX_LOG_BIT_WARNING, ORX_MONITORING_SUBMODULE_MASK_RESOURCE, __func__,
                           ORX_LOG_FAILED_TO_ADD_TEMPLATE, "'%.64s' into fully qualified name\n", text);
        return 0;
    }
    memcpy(buffer + used, text, add + 1);
    return add;
}

size_t ORX_MonitoringResource_getFullyQualifiedNameI(char *buffer, size_t size, const ORX_MonitoringResource *parent,
                                                     const uint8_t *user_guid, const char *name,
                                                     uint32_t class_id) noexcept
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    size_t written = 0;
    if (parent != nullptr) {
        /* the tree's depth is fixed by the entity kinds (at most five) */
        written = ORX_MonitoringResource_getFullyQualifiedNameI(
            buffer, size, parent->parent, parent->user_resource_guid, parent->name, parent->class_id);
        if (written == 0) {
            return 0;
        }
    }
    written += ORX_MonitoringResource_addStrToFullyQualifiedNameI(buffer, size, "/");
    const size_t path = ORX_MonitoringResource_addStrToFullyQualifiedNameI(
        buffer, size, ORX_Monitoring_resourceClassIdToPathName(class_id));
    written += path;
    written += ORX_MonitoringResource_addStrToFullyQualifiedNameI(buffer, size, "/");
    if (name != nullptr && name[0] != '\0') {
        const size_t n = ORX_MonitoringResource_addStrToFullyQualifiedNameI(buffer, size, name);
        return n == 0 || path == 0 ? 0 : written + n;
    }
    static const uint8_t kZero[16] = {0};
    const uint8_t *g = user_guid != nullptr ? user_guid : kZero;
    char text[ORX_MONITORING_GUID_TEXT_SIZE];
    snprintf(text, sizeof text, ORX_MONITORING_GUID_TEXT_FORMAT, ORX_MONITORING_GUID_TEXT_ARGS(g));
    const size_t used = strnlen(buffer, size);
    if (used + strlen(text) >= size) {
        ORX_MONITORING_LOG(ORX_LOG_BIT_WARNING, ORX_MONITORING_SUBMODULE_MASK_RESOURCE, __func__,
                           ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                           "GUID " ORX_MONITORING_GUID_TEXT_FORMAT " into fully qualified name '%.64s'\n",
                           ORX_MONITORING_GUID_TEXT_ARGS(g), buffer);
        return 0;
    }
    memcpy(buffer + used, text, strlen(text) + 1);
    return path == 0 ? 0 : written + strlen(text);
}

int32_t ORX_MonitoringResource_getRootResourceName(char *buffer, const char *application_name) noexcept
{
    if (buffer == nullptr) {
        return 0;
    }
    if (application_name != nullptr) {
        if (snprintf(buffer, ORX_MONITORING_RESOURCE_FQN_SIZE, "%s", application_name) >=
            ORX_MONITORING_RESOURCE_FQN_SIZE) {
            ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "'%.64s' into root resource name\n",
                                          application_name);
            return 0;
        }
        return 1;
    }
    if (ORXOsapiHost_getHostName(buffer, ORX_MONITORING_RESOURCE_FQN_SIZE) != 0) { /* 0 is success */
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                      "Host name for the root resource name\n");
        return 0;
    }
    uint8_t uuid[12];
    ORXOsapiHost_generate_uuid(uuid);
    uint32_t w[3];
    memcpy(w, uuid, sizeof w);
    const unsigned long long pid = ORXOsapiProcess_getId();
    const size_t used = strnlen(buffer, ORX_MONITORING_RESOURCE_FQN_SIZE);
    const int n = snprintf(buffer + used, ORX_MONITORING_RESOURCE_FQN_SIZE - used, ":%llu:0x%08X,0x%08X,0x%08X", pid,
                           w[0], w[1], w[2]);
    if (n < 0 || (size_t)n >= ORX_MONITORING_RESOURCE_FQN_SIZE - used) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                      "':%llu:0x%08X,0x%08X,0x%08X' into root resource name\n", pid, w[0], w[1], w[2]);
        return 0;
    }
    return 1;
}

/* ---- Metric support ------------------------------------------------------------ */

void ORX_MonitoringResource_prepareSupportContext(ORX_MonitoringMetricSupportContext *c,
                                                  const ORX_MonitoringResource *resource) noexcept
{
    memset(c, 0, sizeof *c);
    c->class_id = resource->class_id;
    if (c->class_id == ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION) {
        c->flag1 = 1; /* /proc/self/statm is readable on Linux */
        return;
    }
    const ORX_MonitoringResourceGlobals *g = resource->registry != nullptr ? resource->registry->globals : nullptr;
    if (c->class_id == ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT && resource->entity != nullptr && g != nullptr &&
        g->is_transport_enabled != nullptr) {
        c->flag1 = g->is_transport_enabled(resource->entity, ORX_MONITORING_TRANSPORT_UDPV4) ? 1 : 0;
        c->flag2 = g->is_transport_enabled(resource->entity, ORX_MONITORING_TRANSPORT_UDPV6) ? 1 : 0;
    }
}

/* The application's host metrics and its process CPU, network and uptime
 * metrics have no collector on this platform and stay unsupported; the
 * process memory usage is read from /proc (getProcessMemoryUsage). */
int32_t ORX_MonitoringResource_isMetricSupported(const ORX_MonitoringMetricSupportContext *c,
                                                 const DDS_Monitoring_MetricInfo *info) noexcept
{
    if (c == nullptr || info == nullptr || info->name == nullptr) {
        return 0;
    }
    const char *name = metricShortName(c, info->name);
    if (c->class_id == ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION) {
        if (hasPrefix(name, "process_memory_usage")) {
            return c->flag1 ? 1 : 0;
        }
        static const char *const kUnsupported[] = {"host_resources", "host", "process_cpu_usage_percent",
                                                   "process_network_usage", "process_uptime_sec"};
        for (const char *p : kUnsupported) {
            if (hasPrefix(name, p)) {
                return 0;
            }
        }
        return 1;
    }
    if (c->class_id == ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT) {
        if (hasPrefix(name, "udpv4_usage")) {
            return c->flag1 ? 1 : 0;
        }
        if (hasPrefix(name, "udpv6_usage")) {
            return c->flag2 ? 1 : 0;
        }
        return hasPrefix(name, "send") || hasPrefix(name, "receive") ? 0 : 1;
    }
    return 1;
}

int32_t ORX_MonitoringResource_getProcessMemoryUsage(DDS_Monitoring_ProcessMemoryUtilization *out) noexcept
{
    if (out == nullptr) {
        return 0;
    }
    ORXOsapiProcessMemoryInfo info = {0, 0};
    const int32_t ok = ORXOsapiProcess_getMemoryInfo(&info);
    out->resident_memory_bytes = ok ? info.physicalBytes : 0;
    out->virtual_memory_bytes = ok ? info.virtualBytes : 0;
    return ok ? 1 : 0;
}

/* ---- Sequences of unsigned values ----------------------------------------------- */

int32_t DDS_UnsignedLongSeq_assertElement(DDS_UnsignedLongSeq *seq, uint32_t value) noexcept
{
    const int32_t n = DDS_UnsignedLongSeq_get_length(seq);
    for (int32_t i = 0; i < n; ++i) {
        if (*DDS_UnsignedLongSeq_get_reference(seq, i) == value) {
            return 1;
        }
    }
    if (!DDS_UnsignedLongSeq_ensure_length(
            seq, n + 1, n + 1 > DDS_UnsignedLongSeq_get_maximum(seq) ? n + 1 : DDS_UnsignedLongSeq_get_maximum(seq))) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "Sequence length and maximum to %d",
                                      n + 1);
        return 0;
    }
    *DDS_UnsignedLongSeq_get_reference(seq, n) = value;
    return 1;
}

int32_t DDS_UnsignedLongSeq_removeElement(DDS_UnsignedLongSeq *seq, uint32_t value) noexcept
{
    const int32_t n = DDS_UnsignedLongSeq_get_length(seq);
    for (int32_t i = 0; i < n; ++i) {
        uint32_t *e = DDS_UnsignedLongSeq_get_reference(seq, i);
        if (*e == value) {
            *e = *DDS_UnsignedLongSeq_get_reference(seq, n - 1);
            if (!DDS_UnsignedLongSeq_set_length(seq, n - 1)) {
                ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "Sequence length to %d", n - 1);
                return 0;
            }
            return 1;
        }
    }
    return 1;
}

/* ---- Subscriptions ----------------------------------------------------------------- */

int32_t ORX_MonitoringResource_computeMetricInfoIndexList(ORX_MonitoringResource *resource,
                                                          VRAKInlineList *selections) noexcept
{
    static const char *const METHOD = "ORX_MonitoringResource_computeMetricInfoIndexList";
    if (resource == nullptr) {
        return 0;
    }
    const ORX_MonitoringResourceClass *cls = ORX_MonitoringResourceClass_find(resource->class_id);
    if (cls == nullptr) {
        ORX_MONITORING_RESOURCE_ERROR(METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Resource info");
        return 0;
    }
    const uint32_t count = cls->get_resource_info()->metric_count;
    uint8_t known[1024] = {0};
    if (count > sizeof known) {
        ORX_MONITORING_RESOURCE_ERROR(METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Resource info");
        return 0;
    }
    SupportCache cache{{0, 0, 0}, cls->get_metric_info(), known};
    ORX_MonitoringResource_prepareSupportContext(&cache.context, resource);
    Resource *root = matchingRoot(resource);
    for (VRAKInlineListNode *n = selections != nullptr ? VRAKInlineList_getFirst(selections) : nullptr; n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        DDS_MonitoringMetricSelection *sel = &((ORX_MonitoringMetricSelectionNode *)n)->selection;
        bool match = false;
        if (!matchesSelector(resource, sel->resource_selection, root, &match)) {
            return 0;
        }
        if (match && (!applyGlobs(resource, &cache, count, &sel->enabled_metrics_selection, true) ||
                      !applyGlobs(resource, &cache, count, &sel->disabled_metrics_selection, false))) {
            return 0;
        }
    }
    return 1;
}

int32_t ORX_MonitoringResource_registerLabelMetrics(ORX_MonitoringResource *resource) noexcept
{
    const ORX_MonitoringResourceClass *cls = ORX_MonitoringResourceClass_find(resource->class_id);
    if (cls == nullptr) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s", "Unknown self class ID");
        return 0;
    }
    for (uint32_t i = 0; i < cls->label_group_count; ++i) {
        if (!DDS_UnsignedLongSeq_assertElement(&resource->event_metric_group_indexes, cls->label_groups[i])) {
            ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                          "Metric group index %lu into monitored event metric group index sequence",
                                          (unsigned long)cls->label_groups[i]);
            return 0;
        }
    }
    return 1;
}

int32_t ORX_MonitoringResource_deDuplicateMonitoredEventGroupIndex(ORX_MonitoringResource *resource) noexcept
{
    if (DDS_UnsignedLongSeq_copy(&resource->event_group_send_indexes, &resource->event_metric_group_indexes) ==
        nullptr) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                      "Monitored event group send index sequence length and maximum to %d",
                                      DDS_UnsignedLongSeq_get_length(&resource->event_metric_group_indexes));
        return 0;
    }
    const int32_t n = DDS_UnsignedLongSeq_get_length(&resource->event_observable_group_indexes);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t g = *DDS_UnsignedLongSeq_get_reference(&resource->event_observable_group_indexes, i);
        if (!DDS_UnsignedLongSeq_assertElement(&resource->event_group_send_indexes, g)) {
            ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                          "Group index %u into monitored group send index sequence", g);
            return 0;
        }
    }
    return 1;
}

int32_t ORX_MonitoringResource_updateMetricSubscriptionSequences(ORX_MonitoringResource *resource) noexcept
{
    if (resource == nullptr) {
        return 0;
    }
    const ORX_MonitoringResourceClass *cls = ORX_MonitoringResourceClass_find(resource->class_id);
    if (cls == nullptr) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Resource info");
        return 0;
    }
    const int32_t n = DDS_UnsignedLongSeq_get_length(&resource->metric_info_indexes);
    if (!setLength(&resource->metric_ids, n, "Metric IDs sequence length to %d") ||
        !setLength(&resource->event_metric_group_indexes, 0,
                   "Monitored event metric group index sequence length to %d") ||
        !setLength(&resource->periodic_metric_group_indexes, 0,
                   "Monitored periodic metric group index sequence length to %d") ||
        !fillFromMetricInfo(resource, cls->get_metric_info())) {
        return 0;
    }
    if (!ORX_MonitoringResource_registerLabelMetrics(resource)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, "%s", "Resource label metrics");
        return 0;
    }
    return ORX_MonitoringResource_deDuplicateMonitoredEventGroupIndex(resource);
}

int32_t ORX_MonitoringResource_applyMetricSelectionList(ORX_MonitoringResource *resource,
                                                        VRAKInlineList *selections) noexcept
{
    if (resource == nullptr) {
        return 0;
    }
    if (!ORX_MonitoringResource_computeMetricInfoIndexList(resource, selections)) {
        logApplyFailure(resource, "compute the metric info index list");
        return 0;
    }
    if (!ORX_MonitoringResource_updateMetricSubscriptionSequences(resource)) {
        logApplyFailure(resource, "update the metric subscription sequences");
        return 0;
    }
    return 1;
}

int32_t ORX_MonitoringResource_updateObservableSubscriptionSequences(ORX_MonitoringResource *resource,
                                                                     VRAKInlineList *selections) noexcept
{
    static const char *const METHOD = "ORX_MonitoringResource_updateObservableSubscriptionSequences";
    if (resource == nullptr) {
        return 0;
    }
    const ORX_MonitoringResourceClass *cls = ORX_MonitoringResourceClass_find(resource->class_id);
    if (cls == nullptr) {
        ORX_MONITORING_RESOURCE_ERROR(METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Resource info");
        return 0;
    }
    const DDS_Monitoring_MetricGroupInfo *groups = cls->get_metric_group_info();
    const uint32_t eventGroups = cls->get_resource_info()->event_group_count;
    if (!setLength(&resource->event_observable_group_indexes, 0,
                   "Monitored event observable group index sequence length to %d")) {
        return 0;
    }
    Resource *root = matchingRoot(resource);
    for (VRAKInlineListNode *n = selections != nullptr ? VRAKInlineList_getFirst(selections) : nullptr; n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        DDS_Monitoring_ObservableSelector *sel = &((ORX_MonitoringObservableSelectionNode *)n)->selector;
        bool match = false;
        if (!matchesSelector(resource, sel->resource_selector, root, &match)) {
            return 0;
        }
        const int32_t ids = match ? DDS_UnsignedLongSeq_get_length(&sel->subscribe_observable_selector) : 0;
        for (uint32_t i = 0; i < eventGroups; ++i) {
            for (int32_t k = 0; k < ids; ++k) {
                if (groups[i].group_id == *DDS_UnsignedLongSeq_get_reference(&sel->subscribe_observable_selector, k) &&
                    !DDS_UnsignedLongSeq_assertElement(&resource->event_observable_group_indexes, i)) {
                    ORX_MONITORING_RESOURCE_ERROR(METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                                  "Observable index %u into monitored event observable index sequence",
                                                  i);
                    return 0;
                }
            }
        }
    }
    return ORX_MonitoringResource_deDuplicateMonitoredEventGroupIndex(resource);
}

int32_t ORX_MonitoringResource_modifyMetricSelection(ORX_MonitoringResource *resource,
                                                     const ORX_MonitoringEventPoster *event_executor,
                                                     VRAKInlineList *selections, ORX_MonitoringResource *root,
                                                     int32_t update_flag) noexcept
{
    if (resource == nullptr) {
        return 0;
    }
    if (!update_flag &&
        !setLength(&resource->metric_info_indexes, 0, "Monitored metric info index sequence length to %d")) {
        return 0;
    }
    if (!ORX_MonitoringResource_computeMetricInfoIndexList(resource, selections)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s", "Metric info index list");
        return 0;
    }
    return modifyWithPause(resource, event_executor, root, updateMetricSequences, selections,
                           "Metric subscription sequences");
}

int32_t ORX_MonitoringResource_modifyObservableSelection(ORX_MonitoringResource *resource,
                                                         const ORX_MonitoringEventPoster *event_executor,
                                                         VRAKInlineList *selections,
                                                         ORX_MonitoringResource *root) noexcept
{
    if (resource == nullptr) {
        return 0;
    }
    return modifyWithPause(resource, event_executor, root, updateObservableSequences, selections,
                           "Observable subscription sequence");
}

/* ---- Pause, resume, lock ----------------------------------------------------------- */

/* On entry nothing is held; on exit the registry mutex and the event lock
 * are given back. */
int32_t ORX_MonitoringResource_pauseMetrics(ORX_MonitoringResource *resource) noexcept
{
    if (resource == nullptr || !takeRegistryMutex(resource)) {
        return 0;
    }
    ORX_MonitoringResourceRegistry *registry = resource->registry;
    while (resource->lock_count != 0 && (resource->lock_owners & ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC) != 0) {
        ORX_MonitoringResourceRegistry_giveMutex(registry);
        ORXOsapiThread_sleep(&kLockWaitStep);
        if (!takeRegistryMutex(resource)) {
            return 0;
        }
    }
    const ORX_MonitoringResourceGlobals *g = registry->globals;
    const uint32_t index = resource->concurrency_index;
    int32_t ok = 1;
    if (g != nullptr && g->lock_event != nullptr && !g->lock_event(g->lock_param, index)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                                      "Monitoring event metric lock with concurrency index %u", index);
        ok = 0;
    } else {
        __atomic_add_fetch(&resource->paused_count, 1, __ATOMIC_SEQ_CST);
        if (g != nullptr && g->unlock_event != nullptr && !g->unlock_event(g->lock_param, index)) {
            ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                                          "Giving Monitoring event metric lock with concurrency index %u", index);
            ok = 0;
        }
    }
    if (!ORX_MonitoringResourceRegistry_giveMutex(registry)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                      "Giving resources mutex in the resource list");
        ok = 0;
    }
    return ok;
}

int32_t ORX_MonitoringResource_resumeMetrics(ORX_MonitoringResource *resource,
                                             const ORX_MonitoringEventPoster *event_executor) noexcept
{
    if (resource == nullptr) {
        return 0;
    }
    int32_t current = __atomic_load_n(&resource->paused_count, __ATOMIC_SEQ_CST);
    while (!__atomic_compare_exchange_n(&resource->paused_count, &current, current > 0 ? current - 1 : 0, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {}
    if (event_executor != nullptr && event_executor->ops != nullptr &&
        event_executor->ops->post_event_metric_snapshot != nullptr &&
        !event_executor->ops->post_event_metric_snapshot(event_executor->executor, resource)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Event metric snapshot task");
        return 0;
    }
    return 1;
}

int32_t ORX_MonitoringResource_lock(ORX_MonitoringResource *resource, uint32_t owner) noexcept
{
    if ((resource->lock_owners & owner) != 0) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                      "Resource. The resource is already locked by the current thread");
        return 0;
    }
    ++resource->lock_count;
    resource->lock_owners |= owner;
    return 1;
}

void ORX_MonitoringResource_unlock(ORX_MonitoringResource *resource, uint32_t owner) noexcept
{
    if ((resource->lock_owners & owner) != 0 && resource->lock_count > 0) {
        --resource->lock_count;
        resource->lock_owners &= ~owner;
    }
}

/* ---- Navigation -------------------------------------------------------------------- */

void *ORX_MonitoringResource_getNextSibling(void *resource) noexcept
{
    return resource != nullptr ? ((Resource *)resource)->next_sibling : nullptr;
}

void *ORX_MonitoringResource_getFirstChild(void *resource) noexcept
{
    return resource != nullptr ? ((Resource *)resource)->first_child : nullptr;
}

void *ORX_MonitoringResource_getParent(void *resource) noexcept
{
    return resource != nullptr ? ((Resource *)resource)->parent : nullptr;
}

void *ORX_MonitoringResource_findByGuid(void *resource, const uint8_t guid[16]) noexcept
{
    Resource *r = (Resource *)resource;
    return r != nullptr && r->registry != nullptr ? ORX_MonitoringResourceRegistry_findResource(r->registry, guid)
                                                  : nullptr;
}

void ORX_MonitoringResource_getDescription(void *resource, ORX_MonitoringOpaqueResourceDescription *out) noexcept
{
    const Resource *r = (const Resource *)resource;
    memset(out, 0, sizeof *out);
    if (r->name != nullptr) {
        strncpy(out->name, r->name, sizeof out->name - 1);
    }
    memcpy(out->guid, r->guid, 16);
    out->class_id = r->class_id;
}
