/* Event tasks (EventTaskExecutor.h): their creation with the copies of what
 * they publish, their deletion, and the property filter of the copies.
 *
 * Records: a task is a block of the task memory of the queue it was posted
 * on (its home index); its own memory is an inline memory whose areas are
 * blocks of that same queue memory, and it holds every copy the task makes
 * (group values, a snapshot's element array). Both are touched only under
 * the event lock of the home index: created by the poster, which holds it,
 * and deleted by the task executor's release callback, which runs under the
 * mutex of the home index (that same lock). The worker only reads the
 * copies.
 */
#include "monitoring/event/Event_impl.h"

#include <ctype.h>
#include <string.h>

#include "monitoring/application/ApplicationMetrics.h"
#include "monitoring/executor/TaskExecutor.h"
#include "osapi/memory/Heap.h"
#include "vrak/inlineMemory/InlineMemory.h"
#include "xcdr/typeObject/HashedId.h"
#include "zephc/DdsMonitoring.h"

namespace zeph::monitoring::detail {
namespace {

using Task = ORX_MonitoringEventTask;
using SnapshotMetric = ORX_MonitoringEventTaskExecutorSnapshotMetric;
using SnapshotMetricSeq = ORX_MonitoringEventTaskExecutorSnapshotMetricSeq;

const char *const kCreateMethod = "ORX_MonitoringEventTaskExecutor_createEvent";
/* The security namespace of property names. */
const char kSecurityPrefix[] = "dds.sec.";
/* The id of the property-list groups (participant, data writer, data
 * reader): the hashed id of their member name. */
constexpr uint32_t kPropertyGroupId = zeph::xcdr::detail::hashedId("qos_property");
/* What a snapshot's element array may take of a memory. */
constexpr uint64_t kSnapshotArrayMaximum = 0x7FFFFFFFu;

bool containsIgnoringCase(const char *text, const char *word)
{
    const size_t n = strlen(word);
    for (; *text != '\0'; ++text) {
        if (strncasecmp(text, word, n) == 0) {
            return true;
        }
    }
    return false;
}

/* A reservation of size bytes from memory (the address of its pointer). */
void *reserve(VRAKInlineMemory **memory, uint64_t size)
{
    if (memory == nullptr || *memory == nullptr || size == 0 || size > kSnapshotArrayMaximum) {
        return nullptr;
    }
    return VRAKInlineMemory_reserveBufferI(memory, (int32_t)size, 0);
}

/* The property group's copy of only the publishable properties of source:
 * a temporary list of them (shallow element copies, in memory) that the
 * group copies whole. */
void *copyPublishableProperties(const DDS_Monitoring_MetricGroupInfo *info,
                                const DDS_Monitoring_PropertyQosPolicy *source, VRAKInlineMemory *memory)
{
    DDS_Monitoring_Property_tSeq *all = const_cast<DDS_Monitoring_Property_tSeq *>(&source->value);
    const int32_t length = DDS_Monitoring_Property_tSeq_get_length(all);
    DDS_Monitoring_PropertyQosPolicy kept;
    memset(&kept, 0, sizeof kept);
    DDS_Monitoring_Property_tSeq_initialize(&kept.value);
    DDS_Monitoring_Property_t *elements = nullptr;
    int32_t count = 0;
    if (length > 0) {
        VRAKInlineMemory *from = memory;
        elements = static_cast<DDS_Monitoring_Property_t *>(
            reserve(&from, (uint64_t)length * sizeof(DDS_Monitoring_Property_t)));
        if (elements == nullptr) {
            return nullptr;
        }
        for (int32_t i = 0; i < length; ++i) {
            const DDS_Monitoring_Property_t *p = DDS_Monitoring_Property_tSeq_get_reference(all, i);
            if (p != nullptr && isPropertyPublishable(p)) {
                elements[count++] = *p;
            }
        }
    }
    if (count > 0 && !DDS_Monitoring_Property_tSeq_loan_contiguous(&kept.value, elements, count, count)) {
        return nullptr;
    }
    void *copy = info->copy(&kept, memory);
    if (count > 0) {
        DDS_Monitoring_Property_tSeq_unloan(&kept.value);
    }
    if (elements != nullptr) {
        VRAKInlineMemBuffer_release(reinterpret_cast<VRAKInlineMemBuffer *>(elements));
    }
    return copy;
}

/* The task's own memory, its areas taken from the queue's memory. */
VRAKInlineMemory *newTaskMemory(VRAKInlineMemory **queueMemory)
{
    VRAKInlineMemoryProperty property = {};
    property.size = kEventTaskMemorySize;
    property.maximal = VRAK_INLINE_MEMORY_UNLIMITED;
    property.growthPercent = kEventTaskMemoryGrowthPercent;
    property.relocate = 0; /* copies are referenced by address */
    property.allocate = VRAKInlineMemoryLowerLevelAllocator_memoryManagerAllocate;
    property.release = VRAKInlineMemoryLowerLevelAllocator_memoryManagerRelease;
    property.userData = queueMemory;
    return VRAKInlineMemory_new(&property);
}

/* The event groups of the class: the first rows of its group table. */
uint32_t eventGroupCount(uint32_t classId)
{
    const DDS_Monitoring_ResourceInfo *info = ORX_Monitoring_getResourceInfo(classId);
    return info != nullptr ? info->event_group_count : 0u;
}

/* A snapshot's copies: one element per group of source whose value was
 * read, each value copied into the task's memory. A group that could not
 * be read (a null value: its entity gives no callbacks, or the read
 * failed, already logged) is left out of the snapshot rather than failing
 * it, so a resource without metric callbacks still gets its creation
 * snapshot. */
SnapshotMetricSeq *copySnapshot(Task *task, const DDS_Monitoring_MetricGroupInfo *groups, uint32_t groupCount,
                                const SnapshotMetricSeq *source, uint32_t index)
{
    SnapshotMetricSeq *copy = static_cast<SnapshotMetricSeq *>(reserve(&task->memory, sizeof(SnapshotMetricSeq)));
    if (copy == nullptr) {
        ORX_MONITORING_EVENT_ERROR(kCreateMethod, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                   "'struct ORX_MonitoringEventTaskExecutorSnapshotMetricSeq' with size %u, in the "
                                   "memory manager with index %u.\n",
                                   (unsigned)sizeof(SnapshotMetricSeq), (unsigned)index);
        return nullptr;
    }
    memset(copy, 0, sizeof *copy);
    const uint64_t bytes = (uint64_t)source->length * sizeof(SnapshotMetric);
    if (bytes > kSnapshotArrayMaximum) {
        ORX_MONITORING_EVENT_ERROR(kCreateMethod, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                   "'ORX_MonitoringEventTaskExecutorSnapshotMetric array' with size %u, in the memory "
                                   "manager with index %u. The size exceeds the maximum size.\n",
                                   (unsigned)source->length, (unsigned)index);
        return nullptr;
    }
    if (source->length > 0) {
        copy->elements = static_cast<SnapshotMetric *>(reserve(&task->memory, bytes));
        if (copy->elements == nullptr) {
            ORX_MONITORING_EVENT_ERROR(kCreateMethod, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                       "'ORX_MonitoringEventTaskExecutorSnapshotMetric array' with size %u, in the "
                                       "memory manager with index %u.\n",
                                       (unsigned)source->length, (unsigned)index);
            return nullptr;
        }
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < source->length; ++i) {
        const SnapshotMetric &from = source->elements[i];
        if (from.value == nullptr) continue;
        void *value = nullptr;
        if (from.metric_group_index < groupCount) {
            value = copyGroupValue(&groups[from.metric_group_index], from.value, task->memory);
        }
        if (value == nullptr) {
            ORX_MONITORING_EVENT_ERROR(kCreateMethod, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                       "Distribution data for metric group index %u for resource "
                                       "(GUID: " ORX_MONITORING_GUID_TEXT_FORMAT ")\n",
                                       (unsigned)from.metric_group_index,
                                       ORX_MONITORING_GUID_TEXT_ARGS(task->resource_guid));
            return nullptr;
        }
        copy->elements[kept].metric_group_index = from.metric_group_index;
        copy->elements[kept].value = value;
        ++kept;
    }
    copy->length = kept;
    return copy;
}

/* The data of a task of any other kind: the group's copy of data. */
void *copySingleGroup(Task *task, const DDS_Monitoring_MetricGroupInfo *groups, uint32_t groupCount, const void *data)
{
    void *value = nullptr;
    if (task->metric_group_index < groupCount) {
        value = copyGroupValue(&groups[task->metric_group_index], data, task->memory);
    }
    if (value == nullptr) {
        ORX_MONITORING_EVENT_ERROR(kCreateMethod, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                   "Map Distribution data for metric group index %u\n",
                                   (unsigned)task->metric_group_index);
    }
    return value;
}

/* Gives back what a task reserved: its memory, then its block. */
void releaseTask(Task *task)
{
    if (task->memory != nullptr) {
        VRAKInlineMemory_delete(task->memory);
        task->memory = nullptr;
    }
    VRAKInlineMemBuffer_release(reinterpret_cast<VRAKInlineMemBuffer *>(task));
}

} // namespace

bool isPropertyPublishable(const DDS_Monitoring_Property_t *property) noexcept
{
    if (property == nullptr || !property->propagate || property->name == nullptr) {
        return false;
    }
    if (strncasecmp(property->name, kSecurityPrefix, sizeof(kSecurityPrefix) - 1) == 0) {
        return false;
    }
    return !containsIgnoringCase(property->name, "password") && !containsIgnoringCase(property->name, "private_key");
}

void *copyGroupValue(const DDS_Monitoring_MetricGroupInfo *info, const void *value, VRAKInlineMemory *memory) noexcept
{
    if (info == nullptr || info->copy == nullptr) {
        return nullptr;
    }
    if (info->group_id == kPropertyGroupId && value != nullptr) {
        return copyPublishableProperties(info, static_cast<const DDS_Monitoring_PropertyQosPolicy *>(value), memory);
    }
    return info->copy(value, memory);
}

/* Entry: the event lock of index held. */
ORX_MonitoringEventTask *createEvent(ORX_MonitoringEventTaskExecutor *executor, const uint8_t *resourceGuid,
                                     uint32_t groupIndex, uint32_t classId, const void *data, uint32_t index,
                                     int32_t kind) noexcept
{
    const DDS_Monitoring_MetricGroupInfo *groups = ORX_Monitoring_getMetricGroupInfo(classId);
    if (groups == nullptr) {
        ORX_MONITORING_EVENT_ERROR(kCreateMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Metric group info of classId %u",
                                   (unsigned)classId);
        return nullptr;
    }
    VRAKInlineMemory **queueMemory = ORX_MonitoringTaskExecutor_getTaskMemory(executor->executor, index);
    if (queueMemory == nullptr) {
        ORX_MONITORING_EVENT_ERROR(kCreateMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Memory manager for concurrency index %u\n", (unsigned)index);
        return nullptr;
    }
    Task *task = static_cast<Task *>(reserve(queueMemory, sizeof(Task)));
    if (task == nullptr) {
        ORX_MONITORING_EVENT_ERROR(kCreateMethod, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                   "'struct ORX_MonitoringEventTask' with size %u, in the memory manager with index "
                                   "%u.\n",
                                   (unsigned)sizeof(Task), (unsigned)index);
        return nullptr;
    }
    memset(task, 0, sizeof *task);
    memcpy(task->resource_guid, resourceGuid, sizeof task->resource_guid);
    task->metric_group_index = groupIndex;
    task->class_id = classId;
    task->kind = kind;
    task->home_index = index;
    task->memory = newTaskMemory(queueMemory);
    if (task->memory == nullptr) {
        ORX_MONITORING_EVENT_ERROR(kCreateMethod, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   "Distribution group memory manager\n");
        releaseTask(task);
        return nullptr;
    }
    const uint32_t groupCount = eventGroupCount(classId);
    if (kind == ORX_MONITORING_EVENT_TASK_KIND_METRIC_SNAPSHOT) {
        task->data = data != nullptr
                         ? copySnapshot(task, groups, groupCount, static_cast<const SnapshotMetricSeq *>(data), index)
                         : nullptr;
    } else {
        task->data = copySingleGroup(task, groups, groupCount, data);
    }
    if (task->data == nullptr) {
        releaseTask(task);
        return nullptr;
    }
    return task;
}

int32_t deleteEvent(ORX_MonitoringEventTask *task) noexcept
{
    if (task == nullptr) {
        return 0;
    }
    releaseTask(task);
    return 1;
}

int32_t takeEventLock(uint32_t index, const char *method) noexcept
{
    if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1, 1, nullptr) != ORX_MONITORING_LOCK_OK) {
        ORX_MONITORING_EVENT_ERROR(method, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                                   "Taking Monitoring event mutex with index %u\n", (unsigned)index);
        return 0;
    }
    return 1;
}

int32_t giveEventLock(uint32_t index, const char *method) noexcept
{
    if (ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1) != ORX_MONITORING_LOCK_OK) {
        ORX_MONITORING_EVENT_ERROR(method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                                   "Giving Monitoring event mutex with index %u\n", (unsigned)index);
        return 0;
    }
    return 1;
}

} // namespace zeph::monitoring::detail

int32_t ORX_MonitoringEventTask_deleteCallback(void *task) noexcept
{
    using namespace zeph::monitoring::detail;
    if (!deleteEvent(static_cast<ORX_MonitoringEventTask *>(task))) {
        ORX_MONITORING_EVENT_ERROR("ORX_MonitoringEventTaskExecutor_deleteEvent", ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                   "%s", "Event\n");
        return 0;
    }
    return 1;
}
