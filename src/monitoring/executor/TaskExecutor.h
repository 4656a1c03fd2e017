/* The task executor of the monitoring library: one worker thread that runs
 * tasks posted on a fixed number of queues, one queue per concurrency index.
 *
 *     struct ORX_MonitoringTaskExecutor *x = ORX_MonitoringTaskExecutor_new(&property, &listener, "qMo#######Event");
 *     take mutex i;  ORX_MonitoringTaskExecutor_postTask(x, NULL, i, payload, release);  give mutex i;
 *     ...
 *     ORX_MonitoringTaskExecutor_delete(x);   // stops the worker, frees what the executor owns
 *
 * Posters append a task at the tail of queue i under the caller's mutex of
 * index i. The worker visits the queues in index order and hands every task
 * posted since its last visit to the listener's on-task callback, then, once
 * a queue has been visited `cleanupThreshold` times (or when an all-queues
 * task asks for it), unlinks the visited tasks under the queue's mutex and
 * calls their release callbacks. Task nodes come from a per-queue inline
 * memory, not from the heap.
 *
 * An all-queues task is posted on every queue with one shared state, so
 * exactly one copy runs; its payload is released once, by the cleanup of
 * its home queue, after every other queue has unlinked its copy.
 *
 * Lock order: the all-queues post lock of the executor, then the mutex of
 * the home index, then the other queues' mutexes. An all-queues post takes
 * the other queues' mutexes while it holds the home mutex, so two such posts
 * with different homes would take them in crossing orders; callers therefore
 * take the executor's all-queues post lock (ORX_MonitoringTaskExecutor_lockAllQueuesPosts)
 * before the home mutex, and a thread that holds any queue mutex never
 * waits for that lock. Single-queue posts never wait for a second mutex and
 * need no such lock.
 *
 * Tasks still queued when the executor is finalized are not released one by
 * one: their nodes disappear with the queues' memories and their payloads
 * are the owner's (a payload reserved from ORX_MonitoringTaskExecutor_getTaskMemory
 * goes with it).
 */
#ifndef monitoring_executor_TaskExecutor_h
#define monitoring_executor_TaskExecutor_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/dataModel/BasicTypes.h"
#include "monitoring/dataModel/QosThreadPolicies.h"
#include "osapi/memory/Cache.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct ORXOsapiJoinableThread;
struct VRAKInlineMemory;
struct ORX_MonitoringTaskExecutorTask;

/* Values of a task state (shared by the copies of an all-queues task). */
#define ORX_MONITORING_TASK_EXECUTOR_TASK_STATE_NOT_RUN 0
#define ORX_MONITORING_TASK_EXECUTOR_TASK_STATE_RUN 1
#define ORX_MONITORING_TASK_EXECUTOR_TASK_STATE_RELEASABLE 2

/* The longest the finalization waits for the worker to end, in ms. */
#define ORX_MONITORING_TASK_EXECUTOR_JOIN_TIMEOUT_MS 20000u

/* Releases a task's payload; called once per task (once per all-queues task),
 * on the worker thread, under the mutex of the task's home index. 1 or 0. */
typedef int32_t (*ORX_MonitoringTaskExecutorReleaseFunction)(void *payload);
/* Runs one task, on the worker thread, without any queue mutex held; 0 drops
 * the task after a warning (it is released as usual). */
typedef int32_t (*ORX_MonitoringTaskExecutorOnTaskFunction)(void *listenerData,
                                                            struct ORX_MonitoringTaskExecutorTask *task);
/* Called on the worker thread after each non-empty batch of one queue. */
typedef void (*ORX_MonitoringTaskExecutorOnBatchEndFunction)(void *listenerData);

struct ORX_MonitoringTaskExecutorProperty {
    uint32_t queueCount; /* the concurrency level, at least 1; queue i serves index i */
    /* queueCount mutexes, the one of each concurrency index; the caller's,
     * never deleted here, and alive until the executor is finalized */
    struct ORXOsapiSemaphore *const *queueMutexes;
    /* priority, stack size and CPU list of the worker; the CPU list is read
     * by initialize only (CPUs 0 .. 1023); mask and rotation have no effect
     * on the one worker */
    DDS_Monitoring_ThreadSettings_t threadSettings;
    int32_t taskMemorySize; /* initial bytes of each queue's memory (rounded up to 8, at least 96) */
    /* how long the worker sleeps between visits when nobody wakes it; zero
     * (or infinite) means it sleeps until a post wakes it */
    DDS_Monitoring_Duration_t waitPeriod;
    uint32_t cleanupThreshold; /* task visits on one queue after which its visited tasks are released */
};

struct ORX_MonitoringTaskExecutorListener {
    void *listenerData;
    ORX_MonitoringTaskExecutorOnTaskFunction onTask;         /* required */
    ORX_MonitoringTaskExecutorOnBatchEndFunction onBatchEnd; /* may be null */
};

struct ORX_MonitoringTaskExecutorTaskQueue;

/* A node of a queue's list, reserved from the memory of the queue it is
 * posted on. The list is singly linked: tasks leave it only from the part a
 * cleanup walks from the head. `next` and the queue's head and tail are read by the worker
 * without the mutex and therefore stored and loaded atomically. */
struct ORX_MonitoringTaskExecutorTask {
    struct ORX_MonitoringTaskExecutorTaskQueue *owner;
    struct ORX_MonitoringTaskExecutorTask *next; /* atomic */
    ORX_MonitoringTaskExecutorReleaseFunction release;
    void *payload;
    int32_t *state; /* shared by the copies of an all-queues task; null otherwise */
    uint32_t homeIndex;
};

/* One cache line for what posters write and one for what the worker
 * alone writes, so that the posters of neighbouring queues and the worker
 * do not invalidate each other's lines; the queue array is allocated on a
 * cache-line boundary. */
struct ORX_MonitoringTaskExecutorTaskQueue {
    struct ORX_MonitoringTaskExecutorTask *head; /* atomic */
    struct ORX_MonitoringTaskExecutorTask *tail; /* atomic */
    uint32_t count;                              /* linked tasks; under the mutex */
    uint32_t index;
    struct VRAKInlineMemory *taskMemory; /* under the mutex */
    struct ORXOsapiSemaphore *mutex;     /* the caller's */
    /* under the mutex: nodes of this queue's memory that cleanups unlinked,
     * chained through `next`, for the next posts */
    struct ORX_MonitoringTaskExecutorTask *freeNodes;
    /* worker only: visits since the last cleanup */
    uint32_t visitCount __attribute__((aligned(ORX_OSAPI_CACHE_LINE_SIZE)));
    struct ORX_MonitoringTaskExecutorTask *lastVisited; /* worker only; null when none or after a cleanup */
} __attribute__((aligned(ORX_OSAPI_CACHE_LINE_SIZE)));

struct ORX_MonitoringTaskExecutor {
    struct ORX_MonitoringTaskExecutorTaskQueue *queues; /* queueCount of them */
    struct ORXOsapiJoinableThread *thread;
    uint32_t threadId; /* atomic; set by the worker when it starts, 0 after finalization */
    int32_t running;   /* atomic; 1 while the worker may run */
    uint32_t queueCount;
    int32_t threadPriority;
    int32_t threadStackSize;
    struct ORXOsapiCpuBitmap threadCpuBitmap;
    int32_t taskMemorySize;
    uint32_t cleanupThreshold;
    int32_t wakeOnPost; /* 1 when the wait period is zero (or infinite): every post gives newTask */
    struct ORX_MonitoringTaskExecutorListener listener;
    struct ORXOsapiSemaphore *newTask;       /* counting, initially 0 */
    struct ORXOsapiSemaphore *allQueuesPost; /* mutex serialising all-queues posts */
    struct ORXNtpTime waitPeriod;
    /* worker only, on a line of its own (posters read the fields above) */
    int32_t pendingCleanup __attribute__((aligned(ORX_OSAPI_CACHE_LINE_SIZE))); /* with pendingCleanupIndex */
    uint32_t pendingCleanupIndex;
};

/* Allocates and initializes an executor and starts its worker under the given
 * thread name (at most 15 characters); null on failure. */
ORXDllExport struct ORX_MonitoringTaskExecutor *
ORX_MonitoringTaskExecutor_new(const struct ORX_MonitoringTaskExecutorProperty *property,
                               const struct ORX_MonitoringTaskExecutorListener *listener,
                               const char *threadName) ORX_NOEXCEPT;
/* On caller memory. On failure the executor is left finalized (nothing held). */
ORXDllExport int32_t ORX_MonitoringTaskExecutor_initialize(struct ORX_MonitoringTaskExecutor *executor,
                                                           const struct ORX_MonitoringTaskExecutorProperty *property,
                                                           const struct ORX_MonitoringTaskExecutorListener *listener,
                                                           const char *threadName) ORX_NOEXCEPT;
/* Stops the worker (a task it is running is finished first) and releases the
 * queues; accepts a half-built, zero-filled record. 0 when the worker could
 * not be woken or did not end in time: then nothing is released and the
 * record must not be freed. */
ORXDllExport int32_t ORX_MonitoringTaskExecutor_finalize(struct ORX_MonitoringTaskExecutor *executor) ORX_NOEXCEPT;
/* Finalizes and frees a record of _new; a null executor is ignored. 0 when
 * finalization failed (the record is then kept). */
ORXDllExport int32_t ORX_MonitoringTaskExecutor_delete(struct ORX_MonitoringTaskExecutor *executor) ORX_NOEXCEPT;

/* Posts payload on queue `index`; the caller holds the mutex of that index.
 * posted (may be null) is set to 1 once the task is linked. */
ORXDllExport int32_t
ORX_MonitoringTaskExecutor_postTask(struct ORX_MonitoringTaskExecutor *executor, int32_t *posted, uint32_t index,
                                    void *payload, ORX_MonitoringTaskExecutorReleaseFunction release) ORX_NOEXCEPT;
/* Posts payload on every queue, home first, with one shared state. The caller
 * holds the all-queues post lock and then the mutex of `home`; the other
 * mutexes are taken here, in the order home+1, home+2, ... modulo the count.
 * posted is set to 1 once the home copy is linked: when it is 1 and the call
 * failed, some queues hold a copy and the payload will be released as usual;
 * when it is 0 nothing was linked and the payload is still the caller's. */
ORXDllExport int32_t ORX_MonitoringTaskExecutor_postTaskAllQueues(
    struct ORX_MonitoringTaskExecutor *executor, int32_t *posted, uint32_t home, void *payload,
    ORX_MonitoringTaskExecutorReleaseFunction release) ORX_NOEXCEPT;
/* The common step of both posts: links one node on queue `index`, taking its
 * mutex unless held. */
ORXDllExport int32_t ORX_MonitoringTaskExecutor_postTaskWithParams(struct ORX_MonitoringTaskExecutor *executor,
                                                                   int32_t *posted, uint32_t index, void *payload,
                                                                   ORX_MonitoringTaskExecutorReleaseFunction release,
                                                                   uint32_t home, int32_t *state,
                                                                   int32_t held) ORX_NOEXCEPT;

/* The lock that serialises all-queues posts (see the lock order above). 1 or 0. */
ORXDllExport int32_t ORX_MonitoringTaskExecutor_lockAllQueuesPosts(struct ORX_MonitoringTaskExecutor *executor)
    ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringTaskExecutor_unlockAllQueuesPosts(struct ORX_MonitoringTaskExecutor *executor)
    ORX_NOEXCEPT;

/* The memory of queue `index`, for payloads that live with the queue; use it
 * only while holding that index's mutex. Null for an index out of range. */
ORXDllExport struct VRAKInlineMemory **
ORX_MonitoringTaskExecutor_getTaskMemory(struct ORX_MonitoringTaskExecutor *executor, uint32_t index) ORX_NOEXCEPT;

/* The CPUs of a thread settings record as a bitmap (CPUs 0 .. 1023, each
 * counted once); the threads of the monitoring library take their CPU
 * lists through it. 0, logged, for a CPU out of that range. */
ORXDllExport int32_t ORX_MonitoringThreadSettings_toCpuBitmap(
    struct ORXOsapiCpuBitmap *bitmap, const DDS_Monitoring_ThreadSettings_t *settings) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_executor_TaskExecutor_h */
