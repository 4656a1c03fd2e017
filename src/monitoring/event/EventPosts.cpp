/* The posts of the event task executor that gather what they publish
 * (EventTaskExecutor.h): resource creation, change and removal updates,
 * the registry snapshot, the event-metric snapshot of one resource and the
 * initial snapshots.
 *
 * The resource updates are built on the stack and borrow the resource's
 * sequences (loans, returned before the call ends); the task copies them.
 * The event-metric snapshot holds the resource's DDS entity lock (when
 * hooks are set), then the event lock of its concurrency index, while it
 * reads the groups through the resource's callbacks; its element array is
 * a block of that index's queue memory, used and given back under the
 * same lock.
 */
#include "monitoring/event/EventTaskExecutor.h"

#include <string.h>

#include "monitoring/event/Event_impl.h"
#include "monitoring/executor/TaskExecutor.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "vrak/inlineMemory/InlineMemory.h"

namespace zeph::monitoring::detail {
namespace {

using Executor = ORX_MonitoringEventTaskExecutor;
using Resource = ORX_MonitoringResource;
using SnapshotMetric = ORX_MonitoringEventTaskExecutorSnapshotMetric;
using SnapshotMetricSeq = ORX_MonitoringEventTaskExecutorSnapshotMetricSeq;

/* A GUID sequence that borrows the buffer of source (length as maximum);
 * an empty source leaves it empty. 1 or 0. */
int32_t loanGuids(DDS_Monitoring_GUID_tSeq *loan, DDS_Monitoring_GUID_tSeq *source)
{
    DDS_Monitoring_GUID_tSeq_initialize(loan);
    const int32_t n = DDS_Monitoring_GUID_tSeq_get_length(source);
    return n == 0 ||
           DDS_Monitoring_GUID_tSeq_loan_contiguous(loan, DDS_Monitoring_GUID_tSeq_get_contiguous_buffer(source), n, n);
}

int32_t loanIds(DDS_UnsignedLongSeq *loan, DDS_UnsignedLongSeq *source)
{
    DDS_UnsignedLongSeq_initialize(loan);
    const int32_t n = DDS_UnsignedLongSeq_get_length(source);
    return n == 0 || DDS_UnsignedLongSeq_loan_contiguous(loan, DDS_UnsignedLongSeq_get_contiguous_buffer(source), n, n);
}

void unloanGuids(DDS_Monitoring_GUID_tSeq *loan)
{
    if (DDS_Monitoring_GUID_tSeq_get_maximum(loan) > 0) {
        DDS_Monitoring_GUID_tSeq_unloan(loan);
    }
}

void unloanIds(DDS_UnsignedLongSeq *loan)
{
    if (DDS_UnsignedLongSeq_get_maximum(loan) > 0) {
        DDS_UnsignedLongSeq_unloan(loan);
    }
}

/* Whether the resource stands for a DDS entity whose lock guards its
 * metric values (everything but the application and registered types). */
bool hasEntityLock(const Executor *executor, const Resource *resource)
{
    return executor->entity_lock.lock != nullptr && resource->class_id != kApplicationClass &&
           resource->class_id != ORX_MONITORING_RESOURCE_CLASS_ID_TYPE;
}

int32_t lockEntity(const Executor *executor, const Resource *resource, const char *method)
{
    if (resource->entity == nullptr) {
        ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_CLASS, method,
                                   ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "DDS Entity from Monitoring resource");
    } else if (executor->entity_lock.lock(executor->entity_lock.param, resource->entity)) {
        return 1;
    } else {
        ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_CLASS, method,
                                   ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "DDS Entity");
    }
    ORX_MONITORING_EVENT_ERROR(method, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "DDS entity associated to resource");
    return 0;
}

int32_t unlockEntity(const Executor *executor, const Resource *resource, const char *method)
{
    if (executor->entity_lock.unlock != nullptr &&
        !executor->entity_lock.unlock(executor->entity_lock.param, resource->entity)) {
        ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_CLASS, method,
                                   ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", "DDS Entity");
        ORX_MONITORING_EVENT_ERROR(method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                   "DDS entity associated to resource");
        return 0;
    }
    return 1;
}

/* Reads the send groups into elements (one per group, null where the value
 * could not be read); the caller gives them back with returnGroups. */
void readGroups(Resource *resource, void *context, SnapshotMetric *elements, uint32_t n, const char *method)
{
    const ORX_MonitoringResourceMetricCallbacks &cb = resource->callbacks;
    for (uint32_t i = 0; i < n; ++i) {
        elements[i].metric_group_index =
            *DDS_UnsignedLongSeq_get_reference(&resource->event_group_send_indexes, (int32_t)i);
        elements[i].value = nullptr;
        if (cb.get_metric_group == nullptr) {
            continue;
        }
        if (cb.get_metric_group(&elements[i].value, resource->entity, context, elements[i].metric_group_index) == 1) {
            ORX_MONITORING_EVENT_ERROR(method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                       "Metric group with index %u. For a snapshot for resource %s%s\n",
                                       (unsigned)elements[i].metric_group_index, namePrefix(resource),
                                       nameOf(resource));
            elements[i].value = nullptr;
        }
    }
}

void returnGroups(Resource *resource, SnapshotMetric *elements, uint32_t n)
{
    if (resource->callbacks.return_metric_group == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (elements[i].value != nullptr) {
            resource->callbacks.return_metric_group(elements[i].value, elements[i].metric_group_index);
        }
    }
}

/* Entry and exit: the event lock of the resource's index held, the
 * resource not paused. */
int32_t gatherAndPostSnapshot(Executor *executor, Resource *resource, const char *method)
{
    const uint32_t index = resource->concurrency_index;
    const int32_t length = DDS_UnsignedLongSeq_get_length(&resource->event_group_send_indexes);
    if (length <= 0) {
        return 1; /* no group to publish */
    }
    const uint32_t n = (uint32_t)length;
    VRAKInlineMemory **memory = ORX_MonitoringTaskExecutor_getTaskMemory(executor->executor, index);
    SnapshotMetric *elements = nullptr;
    if (memory != nullptr && (uint64_t)n * sizeof(SnapshotMetric) <= 0x7FFFFFFFu) {
        elements = reinterpret_cast<SnapshotMetric *>(
            VRAKInlineMemory_reserveBufferI(memory, (int32_t)(n * sizeof(SnapshotMetric)), 0));
    }
    if (elements == nullptr) {
        ORX_MONITORING_EVENT_ERROR(method, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                   "'ORX_MonitoringEventTaskExecutorSnapshotMetric array' with size %u, in the memory "
                                   "manager with index %u.\n",
                                   (unsigned)n, (unsigned)index);
        return 0;
    }
    const ORX_MonitoringResourceMetricCallbacks &cb = resource->callbacks;
    const bool collects = cb.begin_metric_collection != nullptr && cb.end_metric_collection != nullptr;
    void *context = nullptr;
    int32_t ok = 1;
    if (collects && !cb.begin_metric_collection(&context, resource->entity)) {
        ORX_MONITORING_EVENT_ERROR(method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Metric group collection. For a snapshot for resource %s%s\n", namePrefix(resource),
                                   nameOf(resource));
        ok = 0;
    } else {
        readGroups(resource, context, elements, n, method);
        const SnapshotMetricSeq seq = {n, elements};
        if (!postTaskFor(executor, resource->guid, 0, resource->class_id, &seq, index,
                         ORX_MONITORING_EVENT_TASK_KIND_METRIC_SNAPSHOT, 1)) {
            ORX_MONITORING_EVENT_ERROR(method, ORX_LOG_FAILED_TO_POST_TEMPLATE, "Task in queue with index %u.\n",
                                       (unsigned)index);
            ok = 0;
        }
        returnGroups(resource, elements, n);
        if (collects) {
            cb.end_metric_collection(context);
        }
    }
    VRAKInlineMemBuffer_release(reinterpret_cast<VRAKInlineMemBuffer *>(elements));
    return ok;
}

/* Entry: the entity lock (when any) held. Exit: as on entry. */
int32_t snapshotUnderEventLock(Executor *executor, Resource *resource, const char *method)
{
    const uint32_t index = resource->concurrency_index;
    if (index >= executor->queue_count || !takeEventLock(index, method)) {
        return 0;
    }
    int32_t ok = 1;
    if (__atomic_load_n(&resource->paused_count, __ATOMIC_ACQUIRE) != 0) {
        ORX_MONITORING_EVENT_WARN(method, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                                  "A metric snapshot was requested but resource %s%s is paused", namePrefix(resource),
                                  nameOf(resource));
    } else {
        ok = gatherAndPostSnapshot(executor, resource, method);
    }
    if (!giveEventLock(index, method)) {
        ok = 0;
    }
    return ok;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

int32_t ORX_MonitoringEventTaskExecutor_postResourceCreationTask(struct ORX_MonitoringEventTaskExecutor *executor,
                                                                 struct ORX_MonitoringResource *resource,
                                                                 struct ORX_MonitoringResource *root) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_postResourceCreationTask";
    if (executor == nullptr || resource == nullptr || root == nullptr) {
        return 0;
    }
    DDS_Monitoring_ResourceUpdate update;
    memset(&update, 0, sizeof update);
    update._d = DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND;
    DDS_Monitoring_NewResourceUpdate &created = update._u.new_resource;
    memcpy(created.guid, resource->guid, 16);
    memcpy(created.user_resource_guid, resource->user_resource_guid, 16);
    if (resource->parent != nullptr) {
        memcpy(created.owner_guid, resource->parent->guid, 16);
    }
    created.class_id = resource->class_id;
    created.name = resource->name;
    if (!loanGuids(&created.required_guids, &resource->required_guids)) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_LOAN_TEMPLATE,
                                   "Required guids sequence for resource (GUID: " ORX_MONITORING_GUID_TEXT_FORMAT ")",
                                   ORX_MONITORING_GUID_TEXT_ARGS(resource->guid));
        return 0;
    }
    int32_t ok = loanIds(&created.metric_ids, &resource->metric_ids);
    if (!ok) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_LOAN_TEMPLATE,
                                   "Metrics id sequence for resource (GUID: " ORX_MONITORING_GUID_TEXT_FORMAT ")",
                                   ORX_MONITORING_GUID_TEXT_ARGS(resource->guid));
    } else if (!postTaskAllQueuesFor(executor, root->guid, ORX_MONITORING_EVENT_GROUP_RESOURCE_UPDATE, &update,
                                     resource->concurrency_index, ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_CREATION)) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "Task in all the queues for the resource creation");
        ok = 0;
    }
    unloanIds(&created.metric_ids);
    unloanGuids(&created.required_guids);
    return ok;
}

int32_t ORX_MonitoringEventTaskExecutor_postResourceChangeTask(struct ORX_MonitoringEventTaskExecutor *executor,
                                                               struct ORX_MonitoringResource *resource,
                                                               struct ORX_MonitoringResource *root) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_postResourceChangeTask";
    if (executor == nullptr || resource == nullptr || root == nullptr) {
        return 0;
    }
    DDS_Monitoring_ResourceUpdate update;
    memset(&update, 0, sizeof update);
    update._d = DDS_Monitoring_RESOURCE_UPDATE_CHANGE_KIND;
    memcpy(update._u.change_resource.guid, resource->guid, 16);
    if (!loanIds(&update._u.change_resource.metric_ids, &resource->metric_ids)) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_LOAN_TEMPLATE,
                                   "Metrics id sequence for resource (GUID: " ORX_MONITORING_GUID_TEXT_FORMAT ")",
                                   ORX_MONITORING_GUID_TEXT_ARGS(resource->guid));
        return 0;
    }
    int32_t ok = postTaskFor(executor, root->guid, ORX_MONITORING_EVENT_GROUP_RESOURCE_UPDATE, kApplicationClass,
                             &update, resource->concurrency_index, ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_CHANGE, 0);
    if (!ok) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Task for resource change");
    }
    unloanIds(&update._u.change_resource.metric_ids);
    return ok;
}

int32_t ORX_MonitoringEventTaskExecutor_postDeletionResourceTask(struct ORX_MonitoringEventTaskExecutor *executor,
                                                                 const DDS_Monitoring_ResourceUpdate *update,
                                                                 struct ORX_MonitoringResource *root,
                                                                 uint32_t concurrency_index) noexcept
{
    if (executor == nullptr || update == nullptr || root == nullptr ||
        update->_d != DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND) {
        return 0;
    }
    return postTaskFor(executor, root->guid, ORX_MONITORING_EVENT_GROUP_RESOURCE_UPDATE, kApplicationClass, update,
                       concurrency_index, ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_REMOVAL, 0);
}

int32_t
ORX_MonitoringEventTaskExecutor_postResourceSnapshotTask(struct ORX_MonitoringEventTaskExecutor *executor,
                                                         struct ORX_MonitoringResourceRegistry *registry) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_postResourceSnapshotTask";
    if (executor == nullptr || executor->sample == nullptr || registry == nullptr) {
        return 0;
    }
    if (!ORX_MonitoringResourceRegistry_refreshSampleSequence(registry)) {
        ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_EVENT, METHOD_NAME,
                                   ORX_LOG_FAILED_TO_POPULATE_TEMPLATE, "%s", "resource registry\n");
        return 0;
    }
    if (!postTaskAllQueuesFor(executor, executor->root_guid, ORX_MONITORING_EVENT_GROUP_RESOURCE_REGISTRY,
                              &registry->registry_sample, 0, ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_SNAPSHOT)) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Task in all the queues\n");
        return 0;
    }
    return 1;
}

/* Entry: no event lock held (the entity lock comes first). */
int32_t ORX_MonitoringEventTaskExecutor_postEventMetricSnapshotTask(struct ORX_MonitoringEventTaskExecutor *executor,
                                                                    struct ORX_MonitoringResource *resource) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_postEventMetricSnapshotTask";
    if (executor == nullptr || executor->executor == nullptr || resource == nullptr) {
        return 0;
    }
    const bool entityLocked = hasEntityLock(executor, resource);
    if (entityLocked && !lockEntity(executor, resource, METHOD_NAME)) {
        return 0;
    }
    int32_t ok = snapshotUnderEventLock(executor, resource, METHOD_NAME);
    if (entityLocked && !unlockEntity(executor, resource, METHOD_NAME)) {
        ok = 0;
    }
    return ok;
}

int32_t ORX_MonitoringEventTaskExecutor_postInitialSnapshots(struct ORX_MonitoringEventTaskExecutor *executor,
                                                             struct ORX_MonitoringResourceRegistry *registry) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_postInitialSnapshots";
    if (!ORX_MonitoringEventTaskExecutor_postResourceSnapshotTask(executor, registry)) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Resource registry snapshot\n");
        return 0;
    }
    for (ORX_MonitoringResource *r = ORX_MonitoringResourceRegistry_getFirstResource(registry, 0, 0); r != nullptr;
         r = ORX_MonitoringResourceRegistry_getNextResource(registry, r, 0, 0, 0)) {
        if (__atomic_load_n(&r->paused_count, __ATOMIC_ACQUIRE) != 0) {
            continue;
        }
        if (!ORX_MonitoringEventTaskExecutor_postEventMetricSnapshotTask(executor, r)) {
            ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                                       "Event metric snapshot for resource %s%s\n", namePrefix(r), nameOf(r));
            return 0;
        }
    }
    return 1;
}
