/* The event task executor (EventTaskExecutor.h): its lifecycle, the two
 * posts, and the worker's side that turns tasks into Event samples.
 *
 * Records: the executor record (its owner's); the task executor and the
 * Event sample (the executor's); the Event writer and the event locks
 * (not owned). Tasks and their copies live in the task executor's queue
 * memories (EventTask.cpp).
 *
 * Threads: posts come from any thread and take (or find held) the event
 * lock of their index; the sample and cached_kind are touched by the
 * worker only (onTaskAvailable, onAfterProcessedQueue) and by finalization
 * after the worker has stopped.
 *
 * Lifecycle: new/initialize (sample, task executor with its worker) ->
 * posts -> finalize (worker stopped, sample's value zeroed, sample freed).
 */
#include "monitoring/event/EventTaskExecutor.h"

#include <string.h>

#include "monitoring/application/ApplicationMetrics.h"
#include "monitoring/event/Event_impl.h"
#include "monitoring/executor/TaskExecutor.h"
#include "osapi/memory/Heap.h"
#include "zephc/DdsMonitoring.h"

namespace zeph::monitoring::detail {
namespace {

using Executor = ORX_MonitoringEventTaskExecutor;
using Task = ORX_MonitoringEventTask;

// These two kinds are treated alike in three places: mustFlushBefore closes the pending sample
// ahead of them, applyTask sets is_snapshot for them, and onTaskAvailable writes them at once. A
// new snapshot kind has to be added here to get all three.
bool isSnapshot(int32_t kind)
{
    return kind == ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_SNAPSHOT ||
           kind == ORX_MONITORING_EVENT_TASK_KIND_METRIC_SNAPSHOT;
}

/* Whether the pending sample must be written before task is applied: only
 * consecutive metric updates of one resource share a sample. */
bool mustFlushBefore(const Executor *executor, const Task *task)
{
    // The last test matters once the kinds are equal: two creations in a row both carry the root's
    // GUID and the same kind, yet each needs a sample and an epoch of its own. With metric updates
    // for A, A, B the second merges (false) and the third flushes (true). The caller asks only
    // when something is pending.
    return isSnapshot(task->kind) || memcmp(task->resource_guid, executor->sample->resource_guid, 16) != 0 ||
           task->kind != executor->cached_kind || executor->cached_kind != ORX_MONITORING_EVENT_TASK_KIND_METRIC;
}

/* Writes the pending sample: the epochs first (they move even when the
 * write fails), then the write, then the value zeroed. 1 when written. */
int32_t sendSample(Executor *executor)
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_sendSample";
    DDS_Monitoring_EventInfo *info = &executor->sample->info;
    // Changes and both snapshot kinds match neither branch, so they go out with the current
    // epochs. Epochs count samples, not tasks: three merged metric updates raise epoch_metric by
    // one.
    if (executor->cached_kind == ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_CREATION ||
        executor->cached_kind == ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_REMOVAL) {
        ++info->epoch_resource;
    } else if (executor->cached_kind == ORX_MONITORING_EVENT_TASK_KIND_METRIC) {
        ++info->epoch_metric;
    }
    // The epochs are already raised at this point. If epoch_metric went from 4 to 5 and this write
    // fails, the next metric sample carries 6, so 5 is skipped instead of being used for other
    // content.
    const DDS_ReturnCode_t rc =
        DDS_DataWriter_write_untyped_generalI(executor->writer, nullptr, nullptr, executor->sample, &DDS_HANDLE_NIL);
    // A failed write is not retried. The lines below drop the value and the pending kind in either
    // case, so the worker can go on with the next task using an empty sample.
    if (rc != DDS_RETCODE_OK) {
        ORX_MONITORING_EVENT_WARN(METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                  "Event sample with epoch_resource (%llu) and epoch_metric (%llu)\n",
                                  (unsigned long long)info->epoch_resource, (unsigned long long)info->epoch_metric);
    }
    /* The value points into the tasks' copies: cleared, never released. */
    memset(&executor->sample->value, 0, sizeof executor->sample->value);
    // Resetting the kind is what marks the sample as empty. Without it, onAfterProcessedQueue or
    // the next task would write the zeroed value again and raise an epoch for it.
    executor->cached_kind = ORX_MONITORING_EVENT_TASK_KIND_NONE;
    return rc == DDS_RETCODE_OK ? 1 : 0;
}

/* Hangs the task's copies into the sample. */
void applyTask(Executor *executor, const Task *task, const DDS_Monitoring_MetricGroupInfo *groups)
{
    // For a merged metric update this rewrites the same GUID, since mustFlushBefore has already
    // compared the two. The value is not cleared here, because groups set by earlier tasks of the
    // same sample must stay in it until sendSample.
    memcpy(executor->sample->resource_guid, task->resource_guid, 16);
    // A metric snapshot has no single group: its data is a sequence whose elements name their own
    // group index, and the task's metric_group_index is not read. The other kinds carry one value
    // for that one index.
    if (task->kind == ORX_MONITORING_EVENT_TASK_KIND_METRIC_SNAPSHOT) {
        const auto *seq = static_cast<const ORX_MonitoringEventTaskExecutorSnapshotMetricSeq *>(task->data);
        for (uint32_t i = 0; i < seq->length; ++i) {
            // The index is a position in the metric group table that onTaskAvailable looked up for
            // the task's class_id, so the table and the task must belong together.
            groups[seq->elements[i].metric_group_index].set(executor->sample, seq->elements[i].value);
        }
    } else {
        groups[task->metric_group_index].set(executor->sample, task->data);
    }
    // sendSample chooses the epoch by this kind, and mustFlushBefore compares the next task with
    // it, so it must be set whenever the sample gets content.
    executor->cached_kind = task->kind;
    // The sample record is reused, so the flag is written for ordinary tasks too; otherwise a 1
    // left by a snapshot would go out with the next metric update.
    executor->sample->info.is_snapshot = isSnapshot(task->kind) ? 1 : 0;
}

// Runs as the last step of initialize, when the writer, the sample and the root GUID are in place,
// because the callbacks registered here receive this record and use them on the worker's thread.
int32_t buildTaskExecutor(Executor *executor, const ORX_MonitoringEventTaskExecutorSettings *settings,
                          const ORX_MonitoringLockSet *lockSet)
{
    // Messages carry the name of initialize, the function on whose behalf this helper works.
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_initialize";
    ORX_MonitoringTaskExecutorProperty property = {};
    // There are as many queues as event locks, and queue i is given lock i as its mutex. That is
    // why a caller holding the event lock of an index can post to that queue without taking
    // another lock.
    property.queueCount = lockSet->count;
    property.queueMutexes = lockSet->locks;
    // The copy is tried only after a successful initialize, and either failure leads to the same
    // finalize. The property starts zero-filled, so its fields have defined values even when the
    // first call fails.
    if (!DDS_Monitoring_ThreadSettings_t_initialize(&property.threadSettings) ||
        !DDS_Monitoring_ThreadSettings_t_copy(&property.threadSettings, &settings->thread_settings)) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Thread Settings\n");
        DDS_Monitoring_ThreadSettings_t_finalize(&property.threadSettings);
        return 0;
    }
    property.waitPeriod = settings->wait_period;
    property.taskMemorySize = settings->task_memory_size;
    property.cleanupThreshold = settings->cleanup_threshold;
    ORX_MonitoringTaskExecutorListener listener = {};
    listener.listenerData = executor;
    listener.onTask = ORX_MonitoringEventTaskExecutor_onTaskAvailable;
    listener.onBatchEnd = ORX_MonitoringEventTaskExecutor_onAfterProcessedQueue;
    executor->executor = ORX_MonitoringTaskExecutor_new(&property, &listener, ORX_MONITORING_EVENT_THREAD_NAME);
    // The thread settings in the property are a local copy, needed only for the call above. They
    // are released before the result is looked at, so the success and failure paths share this one
    // call.
    DDS_Monitoring_ThreadSettings_t_finalize(&property.threadSettings);
    if (executor->executor == nullptr) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                   "Task executor with thread name '%s'\n", ORX_MONITORING_EVENT_THREAD_NAME);
        return 0;
    }
    return 1;
}

/* ---- The executor as the registry's poster ---------------------------------------- */

int32_t posterCreation(void *x, ORX_MonitoringResource *resource, ORX_MonitoringResource *root) noexcept
{
    // The void pointer is poster.executor, which initialize sets to the record itself, so the cast
    // only restores the type. The other three adapters work the same way.
    return ORX_MonitoringEventTaskExecutor_postResourceCreationTask(static_cast<Executor *>(x), resource, root);
}
int32_t posterSnapshot(void *x, ORX_MonitoringResource *resource) noexcept
{
    return ORX_MonitoringEventTaskExecutor_postEventMetricSnapshotTask(static_cast<Executor *>(x), resource);
}
int32_t posterDeletion(void *x, const DDS_Monitoring_ResourceUpdate *update, ORX_MonitoringResource *root,
                       uint32_t index) noexcept
{
    return ORX_MonitoringEventTaskExecutor_postDeletionResourceTask(static_cast<Executor *>(x), update, root, index);
}
int32_t posterChange(void *x, ORX_MonitoringResource *resource, ORX_MonitoringResource *root) noexcept
{
    return ORX_MonitoringEventTaskExecutor_postResourceChangeTask(static_cast<Executor *>(x), resource, root);
}

// One constant table serves all executors; what differs between them is the record pointer kept
// next to it in the poster. The snapshot entry posts the event-metric snapshot of one resource,
// not the registry snapshot.
const ORX_MonitoringEventPostInterface kPosterOps = {
    .post_resource_creation = posterCreation,
    .post_event_metric_snapshot = posterSnapshot,
    .post_resource_deletion = posterDeletion,
    .post_resource_change = posterChange,
};

bool hasGroup(const DDS_UnsignedLongSeq *groups, uint32_t group)
{
    // The sequence accessors take a non-const pointer. The cast is for them only: the loop reads
    // the elements and changes nothing.
    DDS_UnsignedLongSeq *seq = const_cast<DDS_UnsignedLongSeq *>(groups);
    const int32_t n = DDS_UnsignedLongSeq_get_length(seq);
    // With an empty list the loop does not run and the answer is false, so postEventUpdateTask
    // drops the updates of a resource that has no send groups.
    for (int32_t i = 0; i < n; ++i) {
        if (*DDS_UnsignedLongSeq_get_reference(seq, i) == group) {
            return true;
        }
    }
    return false;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

// The returned strings are literals: callers must not free them and may keep the pointer.
const char *ORX_MonitoringEventTaskExecutor_kindName(int32_t kind) noexcept
{
    switch (kind) {
    case ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_CREATION: return "ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_CREATION";
    case ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_REMOVAL: return "ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_REMOVAL";
    case ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_SNAPSHOT: return "ORX_MONITORING_EVENT_TASK_KIND_RESOURCE_SNAPSHOT";
    case ORX_MONITORING_EVENT_TASK_KIND_METRIC: return "ORX_MONITORING_EVENT_TASK_KIND_METRIC";
    case ORX_MONITORING_EVENT_TASK_KIND_METRIC_SNAPSHOT: return "ORX_MONITORING_EVENT_TASK_KIND_METRIC_SNAPSHOT";
    default: return "ORX_MONITORING_EVENT_TASK_KIND_NONE";
    }
}

/* ---- Lifecycle ---------------------------------------------------------------------- */

int32_t ORX_MonitoringEventTaskExecutor_initialize(struct ORX_MonitoringEventTaskExecutor *executor,
                                                   const struct ORX_MonitoringEventTaskExecutorSettings *settings,
                                                   DDS_DataWriter *writer, const struct ORX_MonitoringLockSet *lock_set,
                                                   const struct ORX_MonitoringResource *root) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_initialize";
    if (executor == nullptr) {
        return 0;
    }
    // Whatever the record held is overwritten without being released, so it must not be a live
    // executor. The zeroes also let finalize run after a failure at any later step, since it skips
    // pointers that are null.
    memset(executor, 0, sizeof *executor);
    // The poster points back into this same record, so an initialized executor must not be copied
    // or moved to another address.
    executor->poster.ops = &kPosterOps;
    executor->poster.executor = executor;
    // A lock set with no locks is refused because posts accept only an index below queue_count;
    // with a count of 0 no index would be valid. Nothing has been acquired yet, so this path and
    // the next one return without finalize.
    if (settings == nullptr || writer == nullptr || lock_set == nullptr || lock_set->count == 0 ||
        lock_set->locks == nullptr) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                                   "settings, Event writer or event locks\n");
        return 0;
    }
    // Narrowing checks that the writer is of the Event type and yields null for another type. The
    // result is the same writer under a typed pointer, so there is nothing extra to release.
    executor->writer = DDS_Monitoring_EventDataWriter_narrow(writer);
    if (executor->writer == nullptr) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s", "Event writer\n");
        return 0;
    }
    // The upper bound for concurrency indexes in the posts: with 4 locks, 0 to 3 are accepted and
    // 4 is refused.
    executor->queue_count = lock_set->count;
    executor->sample = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
    if (executor->sample == nullptr) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "event sample\n");
        ORX_MonitoringEventTaskExecutor_finalize(executor);
        return 0;
    }
    // A missing root is logged but does not stop initialization. root_guid then keeps the zeroes
    // of the memset above, and the message prints a zero GUID.
    if (root == nullptr) {
        static const uint8_t kNone[16] = {0};
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                   "Root resource GUID " ORX_MONITORING_GUID_TEXT_FORMAT " \n",
                                   ORX_MONITORING_GUID_TEXT_ARGS(kNone));
    } else {
        memcpy(executor->root_guid, root->guid, 16);
        memcpy(executor->sample->info.root_resource_guid, root->guid, 16);
    }
    // On failure no task executor exists, so the finalize below has only the sample to free and
    // cannot fail on a worker that does not stop.
    if (!buildTaskExecutor(executor, settings, lock_set)) {
        ORX_MonitoringEventTaskExecutor_finalize(executor);
        return 0;
    }
    return 1;
}

struct ORX_MonitoringEventTaskExecutor *
ORX_MonitoringEventTaskExecutor_new(const struct ORX_MonitoringEventTaskExecutorSettings *settings,
                                    DDS_DataWriter *writer, const struct ORX_MonitoringLockSet *lock_set,
                                    const struct ORX_MonitoringResource *root) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_new";
    Executor *executor = nullptr;
    ORXOsapiHeap_allocateStructure(&executor, struct ORX_MonitoringEventTaskExecutor);
    if (executor == nullptr) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                   "'struct ORX_MonitoringEventTaskExecutor' with size %u\n",
                                   (unsigned)sizeof(Executor));
        return nullptr;
    }
    if (!ORX_MonitoringEventTaskExecutor_initialize(executor, settings, writer, lock_set, root)) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                                   "Monitoring event metric \n");
        // Only the memory is freed here: initialize has already released what it acquired before
        // it returned 0.
        ORXOsapiHeap_freeStructure(executor);
        return nullptr;
    }
    return executor;
}

int32_t ORX_MonitoringEventTaskExecutor_finalize(struct ORX_MonitoringEventTaskExecutor *executor) noexcept
{
    if (executor == nullptr) {
        return 1;
    }
    if (executor->executor != nullptr) {
        // The worker must be stopped before anything else is touched, because it uses the writer
        // and the sample without a lock. If it does not stop, the function leaves with both still
        // in place, and the call can be repeated later.
        if (!ORX_MonitoringTaskExecutor_delete(executor->executor)) {
            return 0;
        }
        // Together with the null set for the sample, this makes a second finalize do nothing and
        // return 1.
        executor->executor = nullptr;
    }
    executor->writer = nullptr;
    if (executor->sample != nullptr) {
        /* A sample gathered and never written points into task copies that
         * went with the queue memories: cleared first, so finalizing the
         * sample frees nothing it does not own. */
        memset(&executor->sample->value, 0, sizeof executor->sample->value);
        executor->cached_kind = ORX_MONITORING_EVENT_TASK_KIND_NONE;
        DDS_Monitoring_EventPluginSupport_destroy_data(executor->sample);
        executor->sample = nullptr;
    }
    return 1;
}

int32_t ORX_MonitoringEventTaskExecutor_delete(struct ORX_MonitoringEventTaskExecutor *executor) noexcept
{
    if (executor == nullptr) {
        return 1;
    }
    // The record is the listener data of the worker's callbacks, so freeing it while the worker
    // may still run would leave them with a dangling pointer.
    if (!ORX_MonitoringEventTaskExecutor_finalize(executor)) {
        return 0;
    }
    ORXOsapiHeap_freeStructure(executor);
    return 1;
}

void ORX_MonitoringEventTaskExecutor_setEntityLock(struct ORX_MonitoringEventTaskExecutor *executor,
                                                   const struct ORX_MonitoringEventEntityLock *lock) noexcept
{
    if (executor != nullptr) {
        // The hooks are copied, so the caller's structure may go away afterwards, but what param
        // points to must stay valid while the hooks are in use. A null lock clears hooks set
        // earlier.
        executor->entity_lock = lock != nullptr ? *lock : ORX_MonitoringEventEntityLock{};
    }
}

const struct ORX_MonitoringEventPoster *
ORX_MonitoringEventTaskExecutor_getPoster(struct ORX_MonitoringEventTaskExecutor *executor) noexcept
{
    // The poster is a member of the record, so the pointer is valid only as long as the executor
    // is.
    return executor != nullptr ? &executor->poster : nullptr;
}

/* ---- Posts ---------------------------------------------------------------------------- */

/* Entry: the event lock of concurrency_index held when lock_held, none
 * otherwise; exit: as on entry. */
namespace zeph::monitoring::detail {

// Works on a GUID alone. The public postTask passes null for a null resource, and the parameter
// check below turns that into a logged error and 0.
int32_t postTaskFor(ORX_MonitoringEventTaskExecutor *executor, const uint8_t *guid, uint32_t metric_group_index,
                    uint32_t class_id, const void *data, uint32_t concurrency_index, int32_t kind,
                    int32_t lock_held) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_postTask";
    if (executor == nullptr || executor->executor == nullptr || guid == nullptr ||
        concurrency_index >= executor->queue_count) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                   "executor, resource GUID or concurrency index %u\n", (unsigned)concurrency_index);
        return 0;
    }
    // The lock is taken before the task is created, not just around the post, because the task and
    // its copies are reserved from the memory of this queue, which the lock guards. A caller
    // passing lock_held must really hold it: nothing here checks.
    if (!lock_held && !takeEventLock(concurrency_index, METHOD_NAME)) {
        return 0;
    }
    int32_t ok = 0;
    Task *task = createEvent(executor, guid, metric_group_index, class_id, data, concurrency_index, kind);
    if (task == nullptr) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Event for concurrency index %u\n",
                                   (unsigned)concurrency_index);
    } else {
        // posted is reported apart from the result, since the post can fail after the queue has
        // accepted the task. It tells who owns the task from then on.
        int32_t posted = 0;
        ok = ORX_MonitoringTaskExecutor_postTask(executor->executor, &posted, concurrency_index, task,
                                                 ORX_MonitoringEventTask_deleteCallback);
        if (!ok) {
            ORX_MONITORING_EVENT_ERROR(
                METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                "Distribution data for event kind '%s' with metric group index %u in concurrency queue with index %u\n",
                ORX_MonitoringEventTaskExecutor_kindName(kind), (unsigned)metric_group_index,
                (unsigned)concurrency_index);
            // A task the queue did not take still belongs to this function and is released here,
            // while the lock of its memory is held. If posted is 1, the queue releases it through
            // the callback, and a second release here would free it twice.
            if (!posted) {
                ORX_MonitoringEventTask_deleteCallback(task);
            }
        }
    }
    // A lock the caller brought in is left held. A 0 caused by the unlock does not undo the post:
    // a task already queued stays queued.
    if (!lock_held && !giveEventLock(concurrency_index, METHOD_NAME)) {
        ok = 0;
    }
    return ok;
}

/* Entry: no event lock held. Exit: none held. */
int32_t postTaskAllQueuesFor(ORX_MonitoringEventTaskExecutor *executor, const uint8_t *guid,
                             uint32_t metric_group_index, const void *data, uint32_t concurrency_index,
                             int32_t kind) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_postTaskAllQueues";
    if (executor == nullptr || executor->executor == nullptr || guid == nullptr ||
        concurrency_index >= executor->queue_count) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                   "executor, resource GUID or concurrency index %u\n", (unsigned)concurrency_index);
        return 0;
    }
    // This lock comes before the home event lock. If one thread took them in the reverse order, it
    // could hold the event lock and wait here while another held this lock and waited for that
    // event lock, and neither would go on.
    if (!ORX_MonitoringTaskExecutor_lockAllQueuesPosts(executor->executor)) {
        return 0;
    }
    int32_t ok = 0;
    // When the event lock cannot be taken, ok stays 0 and control still reaches the unlock at the
    // end, so the all-queues lock is not left held.
    if (takeEventLock(concurrency_index, METHOD_NAME)) {
        // The class is fixed, so metric_group_index is an index into the application's groups. The
        // task is reserved from the memory of the home queue, even though it is posted on all of
        // them.
        Task *task = createEvent(executor, guid, metric_group_index, kApplicationClass, data, concurrency_index, kind);
        if (task == nullptr) {
            ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                       "Event for concurrency index %u\n", (unsigned)concurrency_index);
        } else {
            int32_t posted = 0;
            ok = ORX_MonitoringTaskExecutor_postTaskAllQueues(executor->executor, &posted, concurrency_index, task,
                                                              ORX_MonitoringEventTask_deleteCallback);
            if (!ok) {
                ORX_MONITORING_EVENT_ERROR(
                    METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                    "Distribution data for event kind '%s' with metric group index %u in all the queues\n",
                    ORX_MonitoringEventTaskExecutor_kindName(kind), (unsigned)metric_group_index);
                // The same ownership rule as in postTaskFor: released here only if no queue took
                // it, and before the home event lock is given back.
                if (!posted) {
                    ORX_MonitoringEventTask_deleteCallback(task);
                }
            }
        }
        if (!giveEventLock(concurrency_index, METHOD_NAME)) {
            ok = 0;
        }
    }
    // Reached on every path after the lock was taken, and released last, in the reverse of the
    // order of taking.
    if (!ORX_MonitoringTaskExecutor_unlockAllQueuesPosts(executor->executor)) {
        ok = 0;
    }
    return ok;
}

} // namespace zeph::monitoring::detail

int32_t ORX_MonitoringEventTaskExecutor_postTask(struct ORX_MonitoringEventTaskExecutor *executor,
                                                 const struct ORX_MonitoringResource *resource,
                                                 uint32_t metric_group_index, uint32_t class_id, const void *data,
                                                 uint32_t concurrency_index, int32_t kind, int32_t lock_held) noexcept
{
    return postTaskFor(executor, resource != nullptr ? resource->guid : nullptr, metric_group_index, class_id, data,
                       concurrency_index, kind, lock_held);
}

int32_t ORX_MonitoringEventTaskExecutor_postTaskAllQueues(struct ORX_MonitoringEventTaskExecutor *executor,
                                                          const struct ORX_MonitoringResource *resource,
                                                          uint32_t metric_group_index, const void *data,
                                                          uint32_t concurrency_index, int32_t kind) noexcept
{
    return postTaskAllQueuesFor(executor, resource != nullptr ? resource->guid : nullptr, metric_group_index, data,
                                concurrency_index, kind);
}

/* Entry: the event lock of the resource's concurrency index held. */
int32_t ORX_MonitoringEventTaskExecutor_postEventUpdateTask(struct ORX_MonitoringEventTaskExecutor *executor,
                                                            const void *update_data,
                                                            struct ORX_MonitoringResource *resource,
                                                            uint32_t metric_group_index) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_postEventUpdateTask";
    if (resource == nullptr) {
        return 0;
    }
    // Both checks come before the post, so a dropped update costs no task and no copy of its data.
    // The result is 1 because dropping is an expected outcome, not a failure the caller should
    // report.
    if (__atomic_load_n(&resource->paused_count, __ATOMIC_ACQUIRE) != 0 ||
        !hasGroup(&resource->event_group_send_indexes, metric_group_index)) {
        return 1;
    }
    // The final 1 tells postTask that the caller holds the event lock, so it neither takes nor
    // gives it. The resource supplies both class and queue index, which keeps its updates in order
    // on one queue.
    if (!ORX_MonitoringEventTaskExecutor_postTask(executor, resource, metric_group_index, resource->class_id,
                                                  update_data, resource->concurrency_index,
                                                  ORX_MONITORING_EVENT_TASK_KIND_METRIC, 1)) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                                   "Event update for metric group with index %u in concurrency queue with index %u.\n",
                                   (unsigned)metric_group_index, (unsigned)resource->concurrency_index);
        return 0;
    }
    return 1;
}

/* ---- The worker ------------------------------------------------------------------------ */

int32_t ORX_MonitoringEventTaskExecutor_onTaskAvailable(void *x, struct ORX_MonitoringTaskExecutorTask *node) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventTaskExecutor_onTaskAvailable";
    Executor *executor = static_cast<Executor *>(x);
    const Task *task = static_cast<const Task *>(node->payload);
    // Group indexes have meaning only within a class, so the table is looked up anew for each
    // task.
    const DDS_Monitoring_MetricGroupInfo *groups = ORX_Monitoring_getMetricGroupInfo(task->class_id);
    // Leaves before the pending sample is touched: what was gathered so far stays pending and is
    // written by a later task or at the end of the batch.
    if (groups == nullptr) {
        ORX_MONITORING_EVENT_WARN(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Metric group info of classId %u",
                                  (unsigned)task->class_id);
        return 0;
    }
    // Flushing must come before applyTask, which would overwrite the GUID and kind of the pending
    // sample. Take metric updates A group 1, A group 2, B group 1: the first two gather in one
    // sample, the third writes it and starts B's, and the batch end writes B's. A failed flush
    // only warns, because sendSample has emptied the sample anyway and the new task can still be
    // applied.
    if (executor->cached_kind != ORX_MONITORING_EVENT_TASK_KIND_NONE && mustFlushBefore(executor, task) &&
        !sendSample(executor)) {
        ORX_MONITORING_EVENT_WARN(METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "Cached sample\n");
    }
    applyTask(executor, task, groups);
    // Writing at once leaves cached_kind at none, so a snapshot is never the pending sample and
    // later updates cannot be merged into it.
    if (isSnapshot(task->kind) && !sendSample(executor)) {
        ORX_MONITORING_EVENT_WARN(METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "Snapshot sample\n");
        return 0;
    }
    return 1;
}

void ORX_MonitoringEventTaskExecutor_onAfterProcessedQueue(void *x) noexcept
{
    Executor *executor = static_cast<Executor *>(x);
    // Writes what the last tasks of the batch left pending. Its value points into the copies of
    // those tasks, so it must not wait until they are released. The result is not used: sendSample
    // logs a failure itself and empties the sample either way.
    if (executor->cached_kind != ORX_MONITORING_EVENT_TASK_KIND_NONE) {
        sendSample(executor);
    }
}
