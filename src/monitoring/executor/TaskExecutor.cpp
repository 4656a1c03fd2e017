/* The task executor (TaskExecutor.h).
 *
 * Records: the executor (its owner's), the queue array, the new-task
 * semaphore, the all-queues post lock and the worker thread (the
 * executor's); each queue's inline memory, which holds the task nodes and
 * the states of all-queues tasks homed there (the queue's, used only under
 * the queue's mutex); the queue mutexes and the payloads (the caller's).
 *
 * Who touches what:
 *   - posters append at a queue's tail under its mutex, filling the node
 *     whole before the atomic stores that link it;
 *   - the worker reads a list without the mutex, from its last visited task
 *     up to the tail it loaded when the batch began. Posters only append
 *     after that tail and only the worker unlinks, so the part it walks does
 *     not change under it; the acquire loads of tail and next pair with the
 *     posters' release stores, so a linked node is seen filled;
 *   - visit counts, last visited tasks, task states and the pending-cleanup
 *     flag are the worker's alone; its cleanup unlinks under the mutex and
 *     keeps the unlinked nodes on the queue's free list for later posts;
 *   - the running flag is written by finalization and read by the worker
 *     between tasks and while it waits for a queue mutex.
 *
 * All-queues tasks: the copy that the worker reaches first runs (state 0 to
 * 1). The cleanup of the home queue then marks the state 2 and raises the
 * pending-cleanup flag, which makes every queue the worker visits run a
 * cleanup until it is back at the home queue, whose next cleanup releases
 * payload and state. The copies were linked before the marking (the post
 * holds the home mutex throughout, the marking takes it), so each other
 * queue's visit after the marking reaches its copy and its cleanup unlinks
 * it before the release.
 *
 * Lifecycle: new/initialize (queues, memories, semaphores, thread) -> posts
 * -> finalize (running 0, wake, join, then release) -> free.
 */
#include "monitoring/executor/TaskExecutor.h"

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "vrak/inlineMemory/InlineMemory.h"

#include <string.h>

#define TASK_EXECUTOR_SUBMODULE 0x20u

#define TASK_EXECUTOR_LOG(LEVEL, METHOD, TMPL, ...)                                                                    \
    ORXLog_paramMsg(ORX_MonitoringLog, ORX_LOG_MODULE_MONITORING, (LEVEL), TASK_EXECUTOR_SUBMODULE, nullptr, (METHOD), \
                    (TMPL), __VA_ARGS__)
#define TASK_EXECUTOR_ERROR(METHOD, TMPL, ...) TASK_EXECUTOR_LOG(ORX_LOG_BIT_ERROR, METHOD, TMPL, __VA_ARGS__)

namespace zeph::monitoring::detail {
namespace {

/* Growth of a queue's memory: percent of its size, never beyond 2^31 - 1. */
constexpr int32_t kTaskMemoryGrowthPercent = 50;
constexpr int32_t kTaskMemoryMaximum = 0x7FFFFFFF;
/* A cleanup that finds the queue mutex held checks the running flag this
 * often (the OS mutex has no timed take). */
constexpr uint32_t kMutexPollFraction = ORX_NTP_TIME_FRAC_PER_MSEC / 5u; /* 200 us */
constexpr uint32_t kCpuBitCount = 32u * 32u;
/* Nodes a queue takes from its memory at once when its free list is empty:
 * one search of the memory's blocks for this many posts. */
constexpr uint32_t kNodesPerReserve = 32;
constexpr int32_t kDurationInfiniteSec = 0x7FFFFFFF;
constexpr uint32_t kDurationInfiniteNsec = 0x7FFFFFFFu;

using Task = ORX_MonitoringTaskExecutorTask;
using Queue = ORX_MonitoringTaskExecutorTaskQueue;
using Executor = ORX_MonitoringTaskExecutor;

Task *loadAcquire(Task *const *link) { return __atomic_load_n(link, __ATOMIC_ACQUIRE); }
void storeRelease(Task **link, Task *value) { __atomic_store_n(link, value, __ATOMIC_RELEASE); }
int32_t isRunning(const Executor *executor) { return __atomic_load_n(&executor->running, __ATOMIC_ACQUIRE); }

/* ---- Initialization steps ------------------------------------------------- */

int32_t taskMemorySizeOf(int32_t requested)
{
    int64_t size = requested < VRAK_INLINE_MEMORY_MIN_SIZE ? VRAK_INLINE_MEMORY_MIN_SIZE : requested;
    size = (size + 7) & ~INT64_C(7);
    return size > kTaskMemoryMaximum - 7 ? kTaskMemoryMaximum - 7 : (int32_t)size;
}

int32_t queueInitialize(Queue *queue, uint32_t index, struct ORXOsapiSemaphore *mutex, int32_t memorySize)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutorTaskQueue_initialize";
    memset(queue, 0, sizeof(*queue));
    queue->mutex = mutex;
    queue->index = index;
    struct VRAKInlineMemoryProperty property = {};
    property.size = memorySize;
    property.maximal = kTaskMemoryMaximum;
    property.growthPercent = kTaskMemoryGrowthPercent;
    property.relocate = 0; /* nodes are linked by address: grow by chaining */
    property.allocate = VRAKInlineMemoryLowerLevelAllocator_mallocAllocate;
    property.release = VRAKInlineMemoryLowerLevelAllocator_mallocFree;
    queue->taskMemory = VRAKInlineMemory_new(&property);
    if (queue->taskMemory == nullptr) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                            "Monitoring executor queue memory manager\n");
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_INITIALIZE_TEMPLATE, "Executor Task Queue in position %u\n",
                            (unsigned)index);
        return 0;
    }
    return 1;
}

/* The wait period: 1 when it is valid. Zero and infinite periods make every
 * post wake the worker (an infinite sleep that posts did not interrupt would
 * never run a task). */
int32_t convertWaitPeriod(Executor *executor, const DDS_Monitoring_Duration_t *period)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_initialize";
    const int32_t zero = period->sec == 0 && period->nanosec == 0;
    const int32_t infinite = period->sec == kDurationInfiniteSec && period->nanosec == kDurationInfiniteNsec;
    if (zero || infinite) {
        executor->wakeOnPost = 1;
        ORXNtpTime_setZero(&executor->waitPeriod);
        return 1;
    }
    if (period->sec < 0 || period->nanosec >= (uint32_t)ORX_NTP_TIME_NSEC_PER_SEC) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "wait period {%d, %u}\n",
                            (int)period->sec, (unsigned)period->nanosec);
        return 0;
    }
    executor->waitPeriod.sec = period->sec;
    executor->waitPeriod.frac = ORXNtpTime_fracFromNanosec(period->nanosec);
    return 1;
}


int32_t copyProperty(Executor *executor, const ORX_MonitoringTaskExecutorProperty *property)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_initialize";
    if (property->queueCount == 0 || property->queueMutexes == nullptr) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "queue count %u or mutexes\n",
                            (unsigned)property->queueCount);
        return 0;
    }
    for (uint32_t i = 0; i < property->queueCount; ++i) {
        if (property->queueMutexes[i] == nullptr) {
            TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "mutex of queue %u\n",
                                (unsigned)i);
            return 0;
        }
    }
    executor->queueCount = property->queueCount;
    executor->threadPriority = property->threadSettings.priority;
    executor->threadStackSize = property->threadSettings.stack_size;
    executor->taskMemorySize = taskMemorySizeOf(property->taskMemorySize);
    executor->cleanupThreshold = property->cleanupThreshold;
    return ORX_MonitoringThreadSettings_toCpuBitmap(&executor->threadCpuBitmap, &property->threadSettings) &&
           convertWaitPeriod(executor, &property->waitPeriod);
}

int32_t createQueues(Executor *executor, const ORX_MonitoringTaskExecutorProperty *property)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_initialize";
    if (!ORXOsapiHeap_allocateStructureAligned(&executor->queues, struct ORX_MonitoringTaskExecutorTaskQueue,
                                               sizeof(Queue) * executor->queueCount, ORX_OSAPI_CACHE_LINE_SIZE)) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                            "Array of %u Executor Task Queues for the Monitoring Executor\n",
                            (unsigned)executor->queueCount);
        return 0;
    }
    memset(executor->queues, 0, sizeof(*executor->queues) * executor->queueCount);
    for (uint32_t i = 0; i < executor->queueCount; ++i) {
        if (!queueInitialize(&executor->queues[i], i, property->queueMutexes[i], executor->taskMemorySize)) {
            return 0;
        }
    }
    return 1;
}

int32_t createSemaphores(Executor *executor)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_initialize";
    executor->newTask = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_COUNTING, nullptr);
    if (executor->newTask == nullptr) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Executor new task signal semaphore.");
        return 0;
    }
    executor->allQueuesPost = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (executor->allQueuesPost == nullptr) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Executor all-queues post mutex.");
        return 0;
    }
    return 1;
}

/* ---- The worker ------------------------------------------------------------ */

enum class MutexOutcome { TAKEN, STOPPED, FAILED };

/* Takes the queue mutex for a cleanup, giving up when finalization clears
 * the running flag meanwhile. */
MutexOutcome takeQueueMutexForCleanup(Executor *executor, Queue *queue)
{
    static const struct ORXNtpTime kPoll = {0, kMutexPollFraction};
    for (;;) {
        const int32_t status = ORXOsapiSemaphore_tryTake(queue->mutex);
        if (status == ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            return MutexOutcome::TAKEN;
        }
        if (status != ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
            return MutexOutcome::FAILED;
        }
        if (!isRunning(executor)) {
            return MutexOutcome::STOPPED;
        }
        ORXOsapiThread_sleep(&kPoll);
    }
}

/* A node for a post on queue: a kept one, else the first of a run of nodes
 * reserved from the memory at once (the others go to the free list), else,
 * when the memory cannot give a whole run, a single node. The nodes stay the
 * queue's until finalization deletes its memory. Entry and exit: the
 * queue's mutex held. */
Task *reserveTask(Queue *queue)
{
    Task *task = queue->freeNodes;
    if (task != nullptr) {
        queue->freeNodes = task->next;
        return task;
    }
    Task *run =
        (Task *)VRAKInlineMemory_reserveBufferI(&queue->taskMemory, (int32_t)(sizeof(Task) * kNodesPerReserve), 0);
    if (run == nullptr) {
        return (Task *)VRAKInlineMemory_reserveBufferI(&queue->taskMemory, (int32_t)sizeof(Task), 0);
    }
    for (uint32_t i = 1; i + 1 < kNodesPerReserve; ++i) {
        run[i].next = &run[i + 1];
    }
    run[kNodesPerReserve - 1].next = nullptr;
    queue->freeNodes = &run[1];
    return &run[0];
}

/* What the walk of a cleanup leaves: the tasks that stay linked, in list
 * order, and the unlinked ones, each a chain through `next`. Runs of
 * neighbours keep the links they have, so a cleanup that keeps nothing
 * writes no node but the last. */
struct Sweep {
    Task *keptHead = nullptr;
    Task *keptTail = nullptr;
    Task *freedHead = nullptr;
    Task *freedTail = nullptr;
    uint32_t freed = 0;
};

void appendToChain(Task **head, Task **tail, Task *task)
{
    if (*tail == nullptr) {
        *head = task;
    } else if (loadAcquire(&(*tail)->next) != task) {
        storeRelease(&(*tail)->next, task);
    }
    *tail = task;
}

/* One visited task of a cleanup: 1 when it stays linked (an all-queues task
 * on its home queue that ran since the last cleanup, now marked for release
 * at the next one). Entry and exit: the queue's mutex held. */
int32_t cleanupTask(Executor *executor, Queue *queue, Task *task)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_deleteTasksFromQueue";
    if (task->homeIndex != queue->index) {
        return 0; /* a copy: payload and state are its home queue's */
    }
    if (task->state != nullptr && *task->state == ORX_MONITORING_TASK_EXECUTOR_TASK_STATE_RUN) {
        *task->state = ORX_MONITORING_TASK_EXECUTOR_TASK_STATE_RELEASABLE;
        executor->pendingCleanup = 1;
        executor->pendingCleanupIndex = queue->index;
        return 1;
    }
    if (task->release != nullptr && !task->release(task->payload)) {
        TASK_EXECUTOR_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                          "Task payload of queue with index %u\n", (unsigned)queue->index);
    }
    if (task->state != nullptr && !VRAKInlineMemBuffer_release((VRAKInlineMemBuffer *)task->state)) {
        TASK_EXECUTOR_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                          "Task state of queue with index %u\n", (unsigned)queue->index);
    }
    return 0;
}

/* Walks the queue from its head to its last visited task, then links what
 * stays before the tasks not yet visited and keeps the unlinked nodes for
 * later posts (a free list costs a store where the memory's reserve
 * searches its blocks). Entry and exit: the queue's mutex held. */
void sweepVisitedTasks(Executor *executor, Queue *queue)
{
    Task *const last = queue->lastVisited;
    Task *const rest = loadAcquire(&last->next);
    Sweep sweep;
    for (Task *task = loadAcquire(&queue->head);;) {
        Task *const next = loadAcquire(&task->next);
        if (queue->visitCount > 0) {
            --queue->visitCount;
        }
        if (cleanupTask(executor, queue, task)) {
            appendToChain(&sweep.keptHead, &sweep.keptTail, task);
        } else {
            appendToChain(&sweep.freedHead, &sweep.freedTail, task);
            ++sweep.freed;
        }
        if (task == last || next == nullptr) {
            break;
        }
        task = next;
    }
    if (sweep.keptTail != nullptr) {
        storeRelease(&sweep.keptTail->next, rest);
    }
    storeRelease(&queue->head, sweep.keptHead != nullptr ? sweep.keptHead : rest);
    if (rest == nullptr) {
        storeRelease(&queue->tail, sweep.keptTail);
    }
    if (sweep.freedTail != nullptr) {
        storeRelease(&sweep.freedTail->next, queue->freeNodes);
        queue->freeNodes = sweep.freedHead;
    }
    queue->count -= sweep.freed;
    queue->lastVisited = nullptr;
}

/* Unlinks the visited tasks of queue `index` and releases those homed there.
 * Entry and exit: no queue mutex held (the worker's own thread). */
int32_t deleteTasksFromQueue(Executor *executor, uint32_t index)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_deleteTasksFromQueue";
    Queue *queue = &executor->queues[index];
    const MutexOutcome taken = takeQueueMutexForCleanup(executor, queue);
    if (taken == MutexOutcome::STOPPED) {
        return 1;
    }
    if (taken == MutexOutcome::FAILED) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Taking queue mutex\n");
        return 0;
    }
    if (queue->count > 0 && queue->lastVisited != nullptr) {
        if (executor->pendingCleanup && executor->pendingCleanupIndex == index) {
            executor->pendingCleanup = 0;
        }
        sweepVisitedTasks(executor, queue);
    }
    if (ORXOsapiSemaphore_give(queue->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Giving queue mutex\n");
        return 0;
    }
    return 1;
}

/* Decides whether a visited task runs: a copy of an all-queues task runs only
 * while its shared state says nobody has run it yet. */
int32_t claimTask(Task *task)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_run";
    if (task->state == nullptr) {
        return 1;
    }
    if (*task->state == ORX_MONITORING_TASK_EXECUTOR_TASK_STATE_NOT_RUN) {
        *task->state = ORX_MONITORING_TASK_EXECUTOR_TASK_STATE_RUN;
        return 1;
    }
    if (*task->state != ORX_MONITORING_TASK_EXECUTOR_TASK_STATE_RUN &&
        *task->state != ORX_MONITORING_TASK_EXECUTOR_TASK_STATE_RELEASABLE) {
        TASK_EXECUTOR_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "task state %d\n",
                          (int)*task->state);
    }
    return 0;
}

/* Runs the tasks of queue `index` posted since the last visit. */
void runBatch(Executor *executor, Queue *queue)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_run";
    Task *const end = loadAcquire(&queue->tail);
    Task *task = queue->lastVisited != nullptr ? loadAcquire(&queue->lastVisited->next) : loadAcquire(&queue->head);
    if (end == nullptr || task == nullptr || queue->lastVisited == end) {
        return;
    }
    Task *visited = nullptr;
    for (;;) {
        ++queue->visitCount;
        visited = task;
        if (claimTask(task) && !executor->listener.onTask(executor->listener.listenerData, task)) {
            TASK_EXECUTOR_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                              "A task of the concurrencyIndex %u could not be processed and it will be dropped\n",
                              (unsigned)queue->index);
        }
        if (task == end || !isRunning(executor)) {
            break;
        }
        task = loadAcquire(&task->next);
    }
    if (executor->listener.onBatchEnd != nullptr) {
        executor->listener.onBatchEnd(executor->listener.listenerData);
    }
    queue->lastVisited = visited;
}

/* One wake-up: every queue in index order. 0 when a cleanup failed. */
int32_t visitQueues(Executor *executor)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_run";
    for (uint32_t i = 0; i < executor->queueCount && isRunning(executor); ++i) {
        Queue *queue = &executor->queues[i];
        runBatch(executor, queue);
        if ((executor->pendingCleanup || queue->visitCount >= executor->cleanupThreshold) &&
            !deleteTasksFromQueue(executor, i)) {
            TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                "Nodes of the task queue with index %u\n", (unsigned)i);
            return 0;
        }
    }
    return 1;
}

void *run(void *param)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_run";
    Executor *executor = (Executor *)param;
    const uint32_t id = ORXOsapiThread_getCurrentThreadID();
    if (id == 0) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Thread ID\n");
        return nullptr;
    }
    __atomic_store_n(&executor->threadId, id, __ATOMIC_RELEASE);
    const struct ORXNtpTime *timeout = executor->wakeOnPost ? nullptr : &executor->waitPeriod;
    for (;;) {
        const int32_t status = ORXOsapiSemaphore_take(executor->newTask, timeout);
        if ((status != ORX_OSAPI_SEMAPHORE_STATUS_OK && status != ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) ||
            isRunning(executor) != 1) {
            return nullptr;
        }
        if (!visitQueues(executor)) {
            return nullptr;
        }
    }
}

int32_t startThread(Executor *executor, const char *threadName)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_initialize";
    __atomic_store_n(&executor->running, 1, __ATOMIC_RELEASE);
    executor->thread = ORXOsapiJoinableThread_new(
        threadName, executor->threadPriority, 0, executor->threadStackSize,
        executor->threadCpuBitmap.count > 0 ? &executor->threadCpuBitmap : nullptr, run, executor);
    if (executor->thread == nullptr) {
        __atomic_store_n(&executor->running, 0, __ATOMIC_RELEASE);
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Monitoring Executor thread with name %s\n",
                            threadName != nullptr ? threadName : "");
        return 0;
    }
    return 1;
}

int32_t wakeWorker(Executor *executor, const char *method)
{
    if (executor->wakeOnPost && ORXOsapiSemaphore_give(executor->newTask) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TASK_EXECUTOR_ERROR(method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Signaling executor new task semaphore.");
        return 0;
    }
    return 1;
}

/* Stops and joins the worker. 1 when no worker runs any more. */
int32_t stopThread(Executor *executor)
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_finalize";
    if (executor->thread == nullptr) {
        return 1;
    }
    __atomic_store_n(&executor->threadId, 0u, __ATOMIC_RELEASE);
    __atomic_store_n(&executor->running, 0, __ATOMIC_RELEASE);
    if (ORXOsapiSemaphore_give(executor->newTask) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Signaling executor new task semaphore.");
        return 0;
    }
    if (!ORXOsapiJoinableThread_stopAndDelete(executor->thread, ORX_MONITORING_TASK_EXECUTOR_JOIN_TIMEOUT_MS)) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "Monitoring Executor thread\n");
        return 0;
    }
    executor->thread = nullptr;
    return 1;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

/* ---- Lifecycle ------------------------------------------------------------------ */

int32_t ORX_MonitoringThreadSettings_toCpuBitmap(struct ORXOsapiCpuBitmap *bitmap,
                                                 const DDS_Monitoring_ThreadSettings_t *settings) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringThreadSettings_toCpuBitmap";
    memset(bitmap, 0, sizeof(*bitmap));
    DDS_LongSeq *list = const_cast<DDS_LongSeq *>(&settings->cpu_list);
    const int32_t length = DDS_LongSeq_get_length(list);
    for (int32_t i = 0; i < length; ++i) {
        const int32_t *cpu = DDS_LongSeq_get_reference(list, i);
        if (cpu == nullptr || *cpu < 0 || (uint32_t)*cpu >= kCpuBitCount) {
            TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "CPU %d of the thread settings\n",
                                cpu == nullptr ? -1 : (int)*cpu);
            return 0;
        }
        const uint32_t bit = (uint32_t)*cpu;
        if ((bitmap->words[bit / 32u] & (1u << (bit % 32u))) == 0) {
            bitmap->words[bit / 32u] |= 1u << (bit % 32u);
            ++bitmap->count;
        }
    }
    return 1;
}

int32_t ORX_MonitoringTaskExecutor_initialize(struct ORX_MonitoringTaskExecutor *executor,
                                              const struct ORX_MonitoringTaskExecutorProperty *property,
                                              const struct ORX_MonitoringTaskExecutorListener *listener,
                                              const char *threadName) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_initialize";
    if (executor == nullptr) {
        return 0;
    }
    memset(executor, 0, sizeof(*executor));
    if (property == nullptr || listener == nullptr || listener->onTask == nullptr) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s\n", "property or listener");
        return 0;
    }
    executor->listener = *listener;
    if (!copyProperty(executor, property) || !createQueues(executor, property) || !createSemaphores(executor) ||
        !startThread(executor, threadName)) {
        ORX_MonitoringTaskExecutor_finalize(executor);
        return 0;
    }
    return 1;
}

struct ORX_MonitoringTaskExecutor *
ORX_MonitoringTaskExecutor_new(const struct ORX_MonitoringTaskExecutorProperty *property,
                               const struct ORX_MonitoringTaskExecutorListener *listener,
                               const char *threadName) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_new";
    struct ORX_MonitoringTaskExecutor *executor = nullptr;
    if (!ORXOsapiHeap_allocateStructureAligned(&executor, struct ORX_MonitoringTaskExecutor,
                                               sizeof(struct ORX_MonitoringTaskExecutor), ORX_OSAPI_CACHE_LINE_SIZE)) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                            "'struct ORX_MonitoringTaskExecutor' with size %u\n",
                            (unsigned)sizeof(struct ORX_MonitoringTaskExecutor));
        return nullptr;
    }
    if (!ORX_MonitoringTaskExecutor_initialize(executor, property, listener, threadName)) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_INITIALIZE_TEMPLATE, "Monitoring executor\n");
        ORXOsapiHeap_freeStructureAligned(executor);
        return nullptr;
    }
    return executor;
}

int32_t ORX_MonitoringTaskExecutor_finalize(struct ORX_MonitoringTaskExecutor *executor) noexcept
{
    if (executor == nullptr) {
        return 1;
    }
    if (!stopThread(executor)) {
        return 0;
    }
    if (executor->newTask != nullptr) {
        ORXOsapiSemaphore_delete(executor->newTask);
        executor->newTask = nullptr;
    }
    if (executor->allQueuesPost != nullptr) {
        ORXOsapiSemaphore_delete(executor->allQueuesPost);
        executor->allQueuesPost = nullptr;
    }
    if (executor->queues != nullptr) {
        for (uint32_t i = 0; i < executor->queueCount; ++i) {
            if (executor->queues[i].taskMemory != nullptr) {
                VRAKInlineMemory_delete(executor->queues[i].taskMemory);
            }
            executor->queues[i].taskMemory = nullptr;
            executor->queues[i].mutex = nullptr; /* the caller's */
        }
        ORXOsapiHeap_freeStructureAligned(executor->queues);
        executor->queues = nullptr;
    }
    executor->queueCount = 0;
    return 1;
}

int32_t ORX_MonitoringTaskExecutor_delete(struct ORX_MonitoringTaskExecutor *executor) noexcept
{
    if (executor == nullptr) {
        return 1;
    }
    if (!ORX_MonitoringTaskExecutor_finalize(executor)) {
        return 0;
    }
    ORXOsapiHeap_freeStructureAligned(executor);
    return 1;
}

/* ---- Posts ------------------------------------------------------------------------ */

int32_t ORX_MonitoringTaskExecutor_postTaskWithParams(struct ORX_MonitoringTaskExecutor *executor, int32_t *posted,
                                                      uint32_t index, void *payload,
                                                      ORX_MonitoringTaskExecutorReleaseFunction release, uint32_t home,
                                                      int32_t *state, int32_t held) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_postTaskWithParams";
    if (executor == nullptr || executor->queues == nullptr || index >= executor->queueCount ||
        home >= executor->queueCount) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "concurrency index %u\n",
                            (unsigned)index);
        return 0;
    }
    Queue *queue = &executor->queues[index];
    if (!held && ORXOsapiSemaphore_take(queue->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Taking mutex with index %u\n",
                            (unsigned)index);
        return 0;
    }
    Task *task = reserveTask(queue);
    if (task == nullptr) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                            "'struct ORX_MonitoringTaskExecutorTask' with size %u\n, in the memory manager with "
                            "index %u.\n",
                            (unsigned)sizeof(Task), (unsigned)index);
    } else {
        Task *tail = loadAcquire(&queue->tail);
        task->owner = queue;
        task->next = nullptr;
        task->release = release;
        task->payload = payload;
        task->state = state;
        task->homeIndex = home;
        /* Linking publishes the filled node: next of the old tail (or the
         * head) first, then the tail the worker bounds its batch with. */
        storeRelease(tail != nullptr ? &tail->next : &queue->head, task);
        storeRelease(&queue->tail, task);
        ++queue->count;
        if (posted != nullptr) {
            *posted = 1;
        }
    }
    if (!held && ORXOsapiSemaphore_give(queue->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Giving mutex with index %u\n",
                            (unsigned)index);
        return 0;
    }
    return task != nullptr;
}

int32_t ORX_MonitoringTaskExecutor_postTask(struct ORX_MonitoringTaskExecutor *executor, int32_t *posted,
                                            uint32_t index, void *payload,
                                            ORX_MonitoringTaskExecutorReleaseFunction release) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_postTask";
    if (!ORX_MonitoringTaskExecutor_postTaskWithParams(executor, posted, index, payload, release, index, nullptr, 1)) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE, "Task in concurrency queue with index %u\n",
                            (unsigned)index);
        return 0;
    }
    return wakeWorker(executor, METHOD_NAME);
}

int32_t ORX_MonitoringTaskExecutor_postTaskAllQueues(struct ORX_MonitoringTaskExecutor *executor, int32_t *posted,
                                                     uint32_t home, void *payload,
                                                     ORX_MonitoringTaskExecutorReleaseFunction release) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_postTaskAllQueues";
    int32_t homePosted = 0;
    if (posted != nullptr) {
        *posted = 0;
    }
    if (executor == nullptr || executor->queues == nullptr || home >= executor->queueCount) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "home concurrency index %u\n",
                            (unsigned)home);
        return 0;
    }
    Queue *homeQueue = &executor->queues[home];
    int32_t *state = (int32_t *)VRAKInlineMemory_reserveBufferI(&homeQueue->taskMemory, (int32_t)sizeof(int32_t), 0);
    if (state == nullptr) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                            "'ORX_MonitoringTaskExecutorTaskState' with size %u\n, in the memory manager with index "
                            "%u.\n",
                            (unsigned)sizeof(int32_t), (unsigned)home);
        return 0;
    }
    *state = ORX_MONITORING_TASK_EXECUTOR_TASK_STATE_NOT_RUN;
    if (!ORX_MonitoringTaskExecutor_postTaskWithParams(executor, &homePosted, home, payload, release, home, state, 1)) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE, "Task in concurrency queue with index %u\n",
                            (unsigned)home);
        if (!homePosted) {
            VRAKInlineMemBuffer_release((VRAKInlineMemBuffer *)state);
        }
        return 0;
    }
    if (posted != nullptr) {
        *posted = 1;
    }
    for (uint32_t step = 1; step < executor->queueCount; ++step) {
        const uint32_t index = (home + step) % executor->queueCount;
        if (!ORX_MonitoringTaskExecutor_postTaskWithParams(executor, nullptr, index, payload, release, home, state,
                                                           0)) {
            TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                                "Task in concurrency queue with index %u\n", (unsigned)index);
            return 0;
        }
    }
    return wakeWorker(executor, METHOD_NAME);
}

int32_t ORX_MonitoringTaskExecutor_lockAllQueuesPosts(struct ORX_MonitoringTaskExecutor *executor) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_lockAllQueuesPosts";
    if (executor == nullptr || executor->allQueuesPost == nullptr ||
        ORXOsapiSemaphore_take(executor->allQueuesPost, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s\n", "All-queues post mutex");
        return 0;
    }
    return 1;
}

int32_t ORX_MonitoringTaskExecutor_unlockAllQueuesPosts(struct ORX_MonitoringTaskExecutor *executor) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringTaskExecutor_unlockAllQueuesPosts";
    if (executor == nullptr || executor->allQueuesPost == nullptr ||
        ORXOsapiSemaphore_give(executor->allQueuesPost) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TASK_EXECUTOR_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s\n", "All-queues post mutex");
        return 0;
    }
    return 1;
}

struct VRAKInlineMemory **ORX_MonitoringTaskExecutor_getTaskMemory(struct ORX_MonitoringTaskExecutor *executor,
                                                                   uint32_t index) noexcept
{
    if (executor == nullptr || executor->queues == nullptr || index >= executor->queueCount) {
        return nullptr;
    }
    return &executor->queues[index].taskMemory;
}
