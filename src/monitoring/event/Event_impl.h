/* What the files of the event module share: the log calls of its
 * submodule, the creation and deletion of event tasks, the group copy that
 * filters property lists, and the event lock calls. */
#ifndef monitoring_event_Event_impl_h
#define monitoring_event_Event_impl_h

#include "log/common/Log.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/event/EventTaskExecutor.h"

struct DDS_Monitoring_MetricGroupInfo;

#define ORX_MONITORING_EVENT_LOG(LEVEL, METHOD, TMPL, ...)                                                             \
    ORXLog_paramMsg(ORX_MonitoringLog, ORX_LOG_MODULE_MONITORING, (LEVEL), ORX_MONITORING_SUBMODULE_MASK_EVENT,        \
                    nullptr, (METHOD), (TMPL), __VA_ARGS__)
#define ORX_MONITORING_EVENT_ERROR(METHOD, TMPL, ...)                                                                  \
    ORX_MONITORING_EVENT_LOG(ORX_LOG_BIT_ERROR, METHOD, TMPL, __VA_ARGS__)
#define ORX_MONITORING_EVENT_WARN(METHOD, TMPL, ...)                                                                   \
    ORX_MONITORING_EVENT_LOG(ORX_LOG_BIT_WARNING, METHOD, TMPL, __VA_ARGS__)

namespace zeph::monitoring::detail {

/* The class of the resource updates and registry snapshots. */
inline constexpr uint32_t kApplicationClass = ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;

/* Initial size of a task's own memory and its growth, percent. */
inline constexpr int32_t kEventTaskMemorySize = 128;
inline constexpr int32_t kEventTaskMemoryGrowthPercent = 50;

/* Whether a property may be published: propagated, outside the security
 * namespace, and without "password" or "private_key" in its name (case
 * ignored). */
bool isPropertyPublishable(const DDS_Monitoring_Property_t *property) noexcept;

/* The group's copy of value into memory; a property group keeps only its
 * publishable properties. Null on failure. */
void *copyGroupValue(const DDS_Monitoring_MetricGroupInfo *info, const void *value, VRAKInlineMemory *memory) noexcept;

/* A task for the queue of index, its copies made; the caller holds the
 * event lock of index. Null on failure (logged). */
ORX_MonitoringEventTask *createEvent(ORX_MonitoringEventTaskExecutor *executor, const uint8_t *resourceGuid,
                                     uint32_t groupIndex, uint32_t classId, const void *data, uint32_t index,
                                     int32_t kind) noexcept;
/* Gives the task's memory and block back; with the event lock of its home
 * index held. 1 or 0. */
int32_t deleteEvent(ORX_MonitoringEventTask *task) noexcept;

/* The two posts, for the resource of GUID guid. */
int32_t postTaskFor(ORX_MonitoringEventTaskExecutor *executor, const uint8_t *guid, uint32_t metric_group_index,
                    uint32_t class_id, const void *data, uint32_t concurrency_index, int32_t kind,
                    int32_t lock_held) noexcept;
int32_t postTaskAllQueuesFor(ORX_MonitoringEventTaskExecutor *executor, const uint8_t *guid,
                             uint32_t metric_group_index, const void *data, uint32_t concurrency_index,
                             int32_t kind) noexcept;

/* The event lock of index: 1 taken or given, 0 failure (logged). */
int32_t takeEventLock(uint32_t index, const char *method) noexcept;
int32_t giveEventLock(uint32_t index, const char *method) noexcept;

/* " with name <name>" parts of the messages: the two strings. */
inline const char *namePrefix(const ORX_MonitoringResource *r) noexcept
{
    return r->name != nullptr ? "with name " : "";
}
inline const char *nameOf(const ORX_MonitoringResource *r) noexcept { return r->name != nullptr ? r->name : ""; }

} // namespace zeph::monitoring::detail

#endif /* monitoring_event_Event_impl_h */
