/* The event task executor: everything the monitoring library publishes on
 * the Event topic ("DCPSEventStatusMonitoring") passes through it.
 *
 *     ORX_MonitoringEventTaskExecutor *x =
 *         ORX_MonitoringEventTaskExecutor_new(&settings, eventWriter, &globals->eventLocks, root);
 *     registry calls through ORX_MonitoringEventTaskExecutor_getPoster(x)   // creation, removal, ...
 *     zephc, with the event lock of the resource's index held:
 *         ORX_MonitoringEventTaskExecutor_postEventUpdateTask(x, value, resource, groupIndex);
 *     ORX_MonitoringEventTaskExecutor_delete(x);
 *
 * A post copies what it must publish into a task, at once, so the caller
 * may change or free its data as soon as the post returns. Tasks go on one
 * queue per concurrency index (the queue's mutex is that index's event lock
 * of the monitoring globals); one worker thread ("qMo#######Event") turns
 * them into DDS_Monitoring_Event samples and writes them through the typed
 * Event writer:
 *   - creation and removal of a resource: an application Event under the
 *     root's GUID whose resource_update has creation or deletion kind, and
 *     epoch_resource one higher than the previous one (the first is 1);
 *   - a change of a resource's enabled metrics: change kind, the current
 *     epoch_resource;
 *   - a registry snapshot (is_snapshot, the current epochs), posted on all
 *     queues so that it comes after every task posted before it on any
 *     queue;
 *   - a metric update: one metric group of one resource; consecutive updates
 *     of one resource within one batch of a queue are merged into one sample
 *     (epoch_metric one higher);
 *   - an event-metric snapshot: every send group of one resource
 *     (is_snapshot), written at once.
 *
 * Property lists. Decision: a property group (qos_property of a
 * participant, data writer or data reader) is published with its
 * propagated properties only, and never with a property of the security
 * namespace ("dds.sec.") or one whose name contains "password" or
 * "private_key" (case ignored): the wire form of a property has no
 * propagate flag, so without this every local property, secrets and key
 * locations included, would leave the process in clear.
 *
 * Samples and copies. The Event sample never owns what its union points to:
 * the copies belong to the tasks, and the sample's value is zeroed after
 * each write, and also before the sample is finalized (a sample gathered and
 * never written at finalization), so a task-owned copy is never freed
 * through the sample.
 *
 * Locks: the event lock of an index guards that index's queue and is the
 * lock zephc holds when it reports a resource's metric changes. All-queues
 * posts take the task executor's all-queues post lock before the home
 * event lock; a thread that holds an event lock never makes an all-queues
 * post. The event-metric snapshot takes the resource's DDS entity lock (the
 * optional entity lock hooks) before the event lock.
 *
 * Thread: the sample and cached_kind are the worker's alone.
 */
#ifndef monitoring_event_EventTaskExecutor_h
#define monitoring_event_EventTaskExecutor_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/QosThreadPolicies.h"
#include "monitoring/resource/MonitoringResource.h"

ORX_EXTERN_C_BEGIN

struct ORX_MonitoringTaskExecutor;
struct ORX_MonitoringTaskExecutorTask;
struct ORX_MonitoringResourceRegistry;
struct ORX_MonitoringLockSet;
struct VRAKInlineMemory;

/* Task kinds. */
#define ORX_MONITORING_EVENT_TASK_KIND_NONE 0
#define ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_CREATION 1
#define ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_REMOVAL 2
#define ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_CHANGE 3
#define ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_SNAPSHOT 4
#define ORX_MONITORING_EVENT_TASK_KIND_METRIC 5
#define ORX_MONITORING_EVENT_TASK_KIND_METRIC_SNAPSHOT 6

/* Groups of the application's Event structure that carry the resource
 * updates and the registry. */
#define ORX_MONITORING_EVENT_GROUP_RESOURCE_UPDATE 0u
#define ORX_MONITORING_EVENT_GROUP_RESOURCE_REGISTRY 1u

/* The thread name of the worker. */
#define ORX_MONITORING_EVENT_THREAD_NAME "qMo#######Event"

/* The event settings of the monitoring property. */
struct ORX_MonitoringEventTaskExecutorSettings {
    /* how long the worker sleeps between visits; zero: until a post wakes it */
    DDS_Monitoring_Duration_t wait_period;
    DDS_Monitoring_ThreadSettings_t thread_settings; /* copied */
    int32_t task_memory_size;                        /* initial bytes of each queue's task memory */
    uint32_t cleanup_threshold;                      /* task visits after which a queue's tasks are released */
};

/* The DDS entity lock of a resource's entity, taken around an event-metric
 * snapshot of a participant, topic, publisher, subscriber, data writer or
 * data reader resource (before the event lock). Both 1 or 0. Null hooks:
 * no entity lock is taken. */
struct ORX_MonitoringEventEntityLock {
    int32_t (*lock)(void *param, void *entity);
    int32_t (*unlock)(void *param, void *entity);
    void *param;
};

/* One metric group of a snapshot: its index and its value (a copy in the
 * task's memory, or while the snapshot is gathered the entity's value, null
 * when it could not be read). */
struct ORX_MonitoringEventTaskExecutorSnapshotMetric {
    uint32_t metric_group_index;
    void *value;
};
struct ORX_MonitoringEventTaskExecutorSnapshotMetricSeq {
    uint32_t length;
    struct ORX_MonitoringEventTaskExecutorSnapshotMetric *elements;
};

/* A task, reserved from the task memory of the queue of its concurrency
 * index, with a memory of its own (blocks of the same queue memory) that
 * holds the copies. */
struct ORX_MonitoringEventTask {
    DDS_Monitoring_GUID_t resource_guid; /* the sample's resource_guid */
    uint32_t metric_group_index;
    uint32_t class_id; /* selects the metric-group information */
    int32_t kind;
    struct VRAKInlineMemory *memory;
    /* the group value's copy, or for a metric snapshot a
     * ORX_MonitoringEventTaskExecutorSnapshotMetricSeq in memory */
    void *data;
    uint32_t home_index; /* the queue whose memory holds the task */
};

struct ORX_MonitoringEventTaskExecutor {
    struct ORX_MonitoringTaskExecutor *executor; /* owned */
    DDS_Monitoring_EventDataWriter *writer;      /* not owned */
    DDS_Monitoring_Event *sample;                /* owned; the worker's */
    int32_t cached_kind;                         /* kind of the pending sample; 0: none; the worker's */
    uint32_t queue_count;
    DDS_Monitoring_GUID_t root_guid; /* set by initialize; what registry snapshots are about */
    struct ORX_MonitoringEventEntityLock entity_lock;
    /* this executor as the registry and the resources post to it */
    struct ORX_MonitoringEventPoster poster;
};

/* The name of a kind as messages print it ("..._NONE" for 0, 3 and any
 * unknown value). */
ORXDllExport const char *ORX_MonitoringEventTaskExecutor_kindName(int32_t kind) ORX_NOEXCEPT;

/* writer is the library's Event writer (an Event data writer); lock_set the
 * event locks of the monitoring globals (one per concurrency index, alive
 * until finalization); root the application root. Null on failure. */
ORXDllExport struct ORX_MonitoringEventTaskExecutor *
ORX_MonitoringEventTaskExecutor_new(const struct ORX_MonitoringEventTaskExecutorSettings *settings,
                                    DDS_DataWriter *writer, const struct ORX_MonitoringLockSet *lock_set,
                                    const struct ORX_MonitoringResource *root) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_initialize(
    struct ORX_MonitoringEventTaskExecutor *executor, const struct ORX_MonitoringEventTaskExecutorSettings *settings,
    DDS_DataWriter *writer, const struct ORX_MonitoringLockSet *lock_set,
    const struct ORX_MonitoringResource *root) ORX_NOEXCEPT;
/* Stops the worker and releases the queues and the sample; accepts a
 * zero-filled record. 0 when the worker did not stop (nothing released;
 * the record must then be kept). */
ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_finalize(struct ORX_MonitoringEventTaskExecutor *executor)
    ORX_NOEXCEPT;
/* Finalizes and frees a record of _new; null is ignored; 0 (record kept)
 * when finalization failed. */
ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_delete(struct ORX_MonitoringEventTaskExecutor *executor)
    ORX_NOEXCEPT;
/* Optional entity lock hooks; set before the first post. */
ORXDllExport void
ORX_MonitoringEventTaskExecutor_setEntityLock(struct ORX_MonitoringEventTaskExecutor *executor,
                                              const struct ORX_MonitoringEventEntityLock *lock) ORX_NOEXCEPT;
/* The executor as the registry's and the resources' event poster. */
ORXDllExport const struct ORX_MonitoringEventPoster *
ORX_MonitoringEventTaskExecutor_getPoster(struct ORX_MonitoringEventTaskExecutor *executor) ORX_NOEXCEPT;

/* ---- Posts ----------------------------------------------------------------------- */

/* One task on the queue of concurrency_index, for resource (whose GUID the
 * sample carries), of the class's group metric_group_index, data copied
 * now. lock_held: the caller holds that index's event lock. 1 or 0
 * (nothing queued). */
ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_postTask(struct ORX_MonitoringEventTaskExecutor *executor,
                                                              const struct ORX_MonitoringResource *resource,
                                                              uint32_t metric_group_index, uint32_t class_id,
                                                              const void *data, uint32_t concurrency_index,
                                                              int32_t kind, int32_t lock_held) ORX_NOEXCEPT;
/* One task of the application class on every queue, home first, run once;
 * the caller holds no event lock. 1 or 0. */
ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_postTaskAllQueues(struct ORX_MonitoringEventTaskExecutor *executor,
                                                                       const struct ORX_MonitoringResource *resource,
                                                                       uint32_t metric_group_index, const void *data,
                                                                       uint32_t concurrency_index,
                                                                       int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_postResourceCreationTask(
    struct ORX_MonitoringEventTaskExecutor *executor, struct ORX_MonitoringResource *resource,
    struct ORX_MonitoringResource *root) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_postResourceChangeTask(
    struct ORX_MonitoringEventTaskExecutor *executor, struct ORX_MonitoringResource *resource,
    struct ORX_MonitoringResource *root) ORX_NOEXCEPT;
/* update: deletion kind with the removed resource's GUID. */
ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_postDeletionResourceTask(
    struct ORX_MonitoringEventTaskExecutor *executor, const DDS_Monitoring_ResourceUpdate *update,
    struct ORX_MonitoringResource *root, uint32_t concurrency_index) ORX_NOEXCEPT;
/* Refreshes the registry's sample (its snapshot_epoch goes up by one) and
 * posts it on all queues. The caller serialises it with tree changes (the
 * library lock). */
ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_postResourceSnapshotTask(
    struct ORX_MonitoringEventTaskExecutor *executor, struct ORX_MonitoringResourceRegistry *registry) ORX_NOEXCEPT;
/* Every send group of the resource, read through its metric callbacks. A
 * paused resource: a warning, nothing posted, 1. */
ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_postEventMetricSnapshotTask(
    struct ORX_MonitoringEventTaskExecutor *executor, struct ORX_MonitoringResource *resource) ORX_NOEXCEPT;
/* The registry snapshot, then an event-metric snapshot of every resource
 * that is not paused, in registry order. 0 at the first failure. */
ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_postInitialSnapshots(
    struct ORX_MonitoringEventTaskExecutor *executor, struct ORX_MonitoringResourceRegistry *registry) ORX_NOEXCEPT;
/* A metric update reported by zephc, with the event lock of the resource's
 * concurrency index held: dropped (1) while the resource is paused or when
 * the group is not one of its event_group_send_indexes. */
ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_postEventUpdateTask(
    struct ORX_MonitoringEventTaskExecutor *executor, const void *update_data, struct ORX_MonitoringResource *resource,
    uint32_t metric_group_index) ORX_NOEXCEPT;

/* ---- The worker's callbacks -------------------------------------------------------- */

ORXDllExport int32_t ORX_MonitoringEventTaskExecutor_onTaskAvailable(
    void *executor, struct ORX_MonitoringTaskExecutorTask *node) ORX_NOEXCEPT;
ORXDllExport void ORX_MonitoringEventTaskExecutor_onAfterProcessedQueue(void *executor) ORX_NOEXCEPT;
/* The release callback of every event task. */
ORXDllExport int32_t ORX_MonitoringEventTask_deleteCallback(void *task) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_event_EventTaskExecutor_h */
