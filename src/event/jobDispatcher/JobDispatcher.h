/* Job dispatcher: execution threads, agents, token buckets, groups, defined
 * and scheduled jobs.
 *
 * A dispatcher runs asynchronous work under flow control. Token buckets
 * receive tokens (periodically through an event generator, or by hand when
 * passive) and grant them as units of work to their agents in priority
 * order; each agent belongs to one execution thread, which wakes and runs
 * the agents that hold granted units. Work is described by defined jobs of
 * groups, scheduled on agents as scheduled jobs.
 *
 * Lock order: dispatcher mutex, bucket mutexes, thread mutexes, group mutex.
 */
#ifndef event_jobDispatcher_JobDispatcher_h
#define event_jobDispatcher_JobDispatcher_h

#include <stdint.h>

#include "clock/Clock.h"
#include "event/generator/Generator.h"
#include "log/Export.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Time.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/skiplist/Skiplist.h"

#define ORX_EVENT_JOB_DISPATCHER_PARAMETER_SIZE 64

/* Dispatcher states. */
#define ORX_EVENT_JOB_DISPATCHER_STATE_RUNNING 1
#define ORX_EVENT_JOB_DISPATCHER_STATE_PRE_SHUTDOWN 2
#define ORX_EVENT_JOB_DISPATCHER_STATE_SHUT_DOWN 4

/* Group notification kinds (bits of the notification mask). */
#define ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_DESTROYED 1
#define ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_CANCELLED 2
#define ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_PRUNED 4
#define ORX_EVENT_JOB_DISPATCHER_NOTIFY_GROUP_EMPTY 8

/* Group prune policies. */
#define ORX_EVENT_JOB_DISPATCHER_PRUNE_OLDEST_UNSTARTED 0
#define ORX_EVENT_JOB_DISPATCHER_PRUNE_WAIT_TIMEOUT 1

/* Result codes of defineJob and scheduleJob. */
#define ORX_EVENT_JOB_DISPATCHER_RESULT_OK 0
#define ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE 1
#define ORX_EVENT_JOB_DISPATCHER_RESULT_EXISTS 2

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct ORXOsapiThreadFactory;
struct VRAKExclusiveArea;
struct VRAKFastBufferPool;
struct VRAKWorker;
struct VRAKWorkerFactory;
struct ORXEventJobDispatcher;
struct ORXEventJobDispatcherGroup;

/* 64-byte parameter block, kept as a copy and used as a match key. */
struct ORXEventJobDispatcherParameters {
    union {
        unsigned char bytes[ORX_EVENT_JOB_DISPATCHER_PARAMETER_SIZE];
        void *pointers[ORX_EVENT_JOB_DISPATCHER_PARAMETER_SIZE / sizeof(void *)];
        uint64_t words[ORX_EVENT_JOB_DISPATCHER_PARAMETER_SIZE / 8];
    } u;
};

/* Priority of an agent or job: the dispatcher reads only value[0]. */
struct ORXEventJobDispatcherPriority {
    int32_t value[3];
};

struct ORXEventJobDispatcherPoolGrowth {
    int32_t initial;
    int32_t maximal; /* -1: unlimited */
    int32_t increment;
};

struct ORXEventJobDispatcherProperty {
    int32_t leadingWord;                                   /* kept, not read */
    struct ORXEventJobDispatcherPoolGrowth definedJobPool; /* maximal != -1 bounds defined jobs */
    /* maximal != -1 bounds scheduled jobs across all execution threads;
     * unbounded, each execution thread has a pool of its own with this
     * growth (scheduling then takes no dispatcher-wide lock), and the
     * dispatcher's pool keeps only its initial buffers. */
    struct ORXEventJobDispatcherPoolGrowth scheduledJobPool;
    struct ORXEventJobDispatcherPoolGrowth agentPool;
    struct ORXEventJobDispatcherPoolGrowth groupPool;
    struct ORXEventJobDispatcherPoolGrowth threadPool;
    struct ORXEventJobDispatcherPoolGrowth tokenBucketPool;
    char threadNameIdentifier[8];
    int32_t threadDestructionTimeout; /* seconds */
};

typedef void (*ORXEventJobDispatcherThreadNotifyFnc)(struct ORXEventJobDispatcher *dispatcher, void *param,
                                                     struct VRAKWorker *worker);

struct ORXEventJobDispatcherThreadListener {
    ORXEventJobDispatcherThreadNotifyFnc onThreadStarted;
    void *onThreadStartedParam;
    ORXEventJobDispatcherThreadNotifyFnc onThreadStopped;
    void *onThreadStoppedParam;
};

/* (stored 64-byte data, key) -> 0 when the same. */
typedef int32_t (*ORXEventJobDispatcherMatchFnc)(const void *stored, const void *key);
typedef int32_t (*ORXEventJobDispatcherPriorityCompareFnc)(const void *left, const void *right);
typedef void *(*ORXEventJobDispatcherJobPriorityAttributeFnc)(void *arg1, void *arg2);

struct ORXEventJobDispatcherThreadProperty {
    int32_t noOsThread;
    int32_t priority;
    int32_t stackSize;
    int32_t options;
    struct ORXOsapiCpuBitmap cpuBitmap;
    int32_t unused;
};

struct ORXEventJobDispatcherTokenBucketProperty {
    int32_t isPassive;
    int32_t unitsPerToken;         /* -1: one token buys an agent's whole need; else > 0 */
    int32_t maxTokens;             /* -1: no cap */
    int32_t tokensAddedPerPeriod;  /* -1: refill sets tokens to maxTokens */
    int32_t tokensLeakedPerPeriod; /* -1: all remaining tokens leak */
    struct ORXNtpTime period;
};

struct ORXEventJobDispatcher {
    struct ORXEventJobDispatcherProperty property;
    struct ORXEventListener tokenListener;
    struct ORXEventGenerator *generator;
    struct ORXOsapiThreadFactory *threadFactory;
    int32_t ownsThreadFactory;
    struct VRAKWorkerFactory *workerFactory;
    struct ORXClock *clock;
    ORXEventJobDispatcherMatchFnc tokenBucketMatchFnc;
    ORXEventJobDispatcherMatchFnc threadMatchFnc;
    ORXEventJobDispatcherMatchFnc groupMatchFnc;
    int32_t state;
    struct ORXEventJobDispatcherThreadListener *threadListener;
    struct VRAKInlineList threadList;
    struct VRAKInlineList tokenBucketList;
    struct VRAKInlineList groupList;
    struct VRAKFastBufferPool *threadPool;
    struct VRAKFastBufferPool *tokenBucketPool;
    struct VRAKFastBufferPool *groupPool;
    struct VRAKFastBufferPool *agentPool;
    struct VRAKFastBufferPool *definedJobPool;
    struct VRAKFastBufferPool *scheduledJobPool;
    struct VRAKSkiplistDescription agentsDescription;
    struct VRAKSkiplistDescription scheduledJobsDescription;
    struct ORXOsapiSemaphore *jobsCountSem;
    struct ORXOsapiSemaphore *mutex;
    struct ORXOsapiSemaphore *groupMutex;
};

struct ORXEventJobDispatcherThread {
    struct VRAKInlineListNode node;
    struct ORXEventJobDispatcherThreadProperty property;
    int32_t attachCount;
    int32_t detachCount;
    volatile int32_t valid; /* written with atomics */
    int32_t agentCount;
    struct ORXEventJobDispatcherParameters parameters;
    struct VRAKWorker *worker;
    struct VRAKExclusiveArea *eaBeforeAgentFncs;
    void *osThread;
    struct ORXOsapiSemaphore *unblockSem;
    struct VRAKInlineList readyList;
    struct ORXEventJobDispatcher *dispatcher;
    struct ORXOsapiSemaphore *mutex;
    volatile int32_t finished; /* written with atomics */
};

typedef int32_t (*ORXEventJobDispatcherAgentFnc)(void *bucketParameters, void *threadParameters, void *agentParameters,
                                                 int32_t grantedUnits, struct VRAKSkiplist *scheduledJobs,
                                                 struct VRAKWorker *worker);

struct ORXEventJobDispatcherTokenBucket;

struct ORXEventJobDispatcherAgent {
    struct VRAKInlineListNode node;
    void *callerWord;
    int32_t referenceCount;
    struct ORXEventJobDispatcherParameters parameters;
    struct ORXEventJobDispatcherPriority *priorityAttribute;
    struct ORXEventJobDispatcherPriority priority;
    int32_t priorityPad;
    struct ORXEventJobDispatcherThread *thread;
    struct ORXEventJobDispatcherTokenBucket *bucket;
    int32_t wantedUnits;
    int32_t grantedUnits;
    int32_t jobSequenceHigh;
    uint32_t jobSequenceLow;
    int32_t resortNeeded;
    struct VRAKSkiplist scheduledJobs;
    ORXEventJobDispatcherAgentFnc agentFnc;
    uint64_t sequenceNumber;
};

struct ORXEventJobDispatcherTokenBucket {
    struct VRAKInlineListNode node;
    struct ORXEventJobDispatcherTokenBucketProperty property;
    int32_t referenceCount;
    int32_t alive;
    struct ORXEventJobDispatcherParameters parameters;
    ORXEventJobDispatcherMatchFnc agentMatchFnc;
    ORXEventJobDispatcherPriorityCompareFnc agentPriorityCompareFnc;
    ORXEventJobDispatcherPriorityCompareFnc jobPriorityCompareFnc;
    ORXEventJobDispatcherJobPriorityAttributeFnc jobPriorityAttributeFnc;
    int32_t tokens;
    int32_t carryOver;
    struct VRAKSkiplist agents;
    struct ORXOsapiSemaphore *mutex;
    uint64_t agentSequence;
    /* Serial of the bucket's newest refill event, carried in the event's
     * cookie after the identifying bytes. A refill event with another serial
     * was replaced while it was being fired and leaves the bucket alone.
     * Under the dispatcher mutex. */
    uint64_t refillSerial;
};

struct ORXEventJobDispatcherGroupProperty {
    int32_t maxJobs; /* -1: unbounded */
    int32_t prunePolicy;
    int32_t notificationMask;
};

/* (group, group data, job data or null, kind, worker). */
typedef void (*ORXEventJobDispatcherGroupListenerFnc)(struct ORXEventJobDispatcherGroup *group, void *groupData,
                                                      void *jobData, int32_t kind, struct VRAKWorker *worker);

struct ORXEventJobDispatcherGroup {
    struct VRAKInlineListNode node;
    int32_t referenceCount;
    struct ORXEventJobDispatcherParameters data;
    struct ORXEventJobDispatcherGroupProperty property;
    ORXEventJobDispatcherMatchFnc jobMatchFnc;
    struct VRAKInlineList definedJobs; /* front: oldest */
    ORXEventJobDispatcherGroupListenerFnc listener;
    struct ORXOsapiSemaphore *maxJobsSem;
};

/* scheduledCount and finalized are copies, kept up to date by the
 * dispatcher, of one internal atomic word that decides when the job ends
 * (a finalize with instances still scheduled takes no mutex): read them, never
 * write them. */
struct ORXEventJobDispatcherDefinedJob {
    struct VRAKInlineListNode node;
    int32_t scheduledCount;
    struct ORXEventJobDispatcherParameters data;
    struct ORXEventJobDispatcherGroup *group;
    int32_t units;
    int32_t started;
    int32_t finalized;
    int32_t cancelled;
};

struct ORXEventJobDispatcherScheduledJob {
    void *groupData;
    void *jobData;
    void *scheduleInfo;
    int32_t remainingUnits; /* lowered by the agent function; finished at <= 0 */
    struct ORXEventJobDispatcherParameters scheduleInformation;
    struct ORXEventJobDispatcherAgent *agent;
    struct ORXEventJobDispatcherDefinedJob *definedJob;
    struct ORXEventJobDispatcherPriority *priorityAttribute;
    struct ORXEventJobDispatcherPriority priority;
    int32_t sequenceHigh;
    uint32_t sequenceLow;
    int32_t unitsAtScheduling;
};

/* ---- Dispatcher, threads, agents ---------------------------------------- */
ORXDllExport struct ORXEventJobDispatcher *
ORXEventJobDispatcher_new(struct ORXClock *clock, struct ORXEventGenerator *generator,
                          struct VRAKWorkerFactory *workerFactory, struct ORXOsapiThreadFactory *threadFactory,
                          ORXEventJobDispatcherMatchFnc tokenBucketMatchFnc,
                          ORXEventJobDispatcherMatchFnc threadMatchFnc, ORXEventJobDispatcherMatchFnc groupMatchFnc,
                          struct ORXEventJobDispatcherThreadListener *threadListener,
                          const struct ORXEventJobDispatcherProperty *property) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcher_preShutdownWakeup(struct ORXEventJobDispatcher *dispatcher) ORX_NOEXCEPT;
/* From the pre-shutdown state only. When an execution thread has not ended
 * within threadDestructionTimeout, the result is 0, and shutdown then waits
 * for that thread's end without bound (its pools and semaphores must outlive
 * it) before the dispatcher is left shut down. */
ORXDllExport int32_t ORXEventJobDispatcher_shutdown(struct ORXEventJobDispatcher *dispatcher,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Refuses (0) while an execution thread has not finished or a token
 * bucket's refill event is still pending on the generator: shut the
 * dispatcher down while its generator still runs, or, once its generator
 * has stopped for good, release those buckets first (below). */
ORXDllExport int32_t ORXEventJobDispatcher_delete(struct ORXEventJobDispatcher *dispatcher) ORX_NOEXCEPT;
/* For an owner whose generator has stopped for good (its firing thread has
 * ended, so it fires none of its pending events again): frees at once every
 * token bucket of a shut-down dispatcher that only waits for its refill
 * event, which would otherwise keep delete refusing. The generator's events
 * then still point at the freed buckets: the generator may only be deleted
 * afterwards, never run again. 0 outside the shut-down state; the result is
 * the number of buckets still kept (those with agents left behind). */
ORXDllExport int32_t ORXEventJobDispatcher_releaseBucketsOfStoppedGenerator(struct ORXEventJobDispatcher *dispatcher,
                                                                            int32_t *keptOut) ORX_NOEXCEPT;
ORXDllExport struct ORXEventJobDispatcherThread *
ORXEventJobDispatcher_assertThread(struct ORXEventJobDispatcher *dispatcher, const void *threadParameters,
                                   struct VRAKExclusiveArea *eaBeforeAgentFncs,
                                   const struct ORXEventJobDispatcherThreadProperty *property) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcher_detachThread(struct ORXEventJobDispatcher *dispatcher,
                                                        struct ORXEventJobDispatcherThread *thread) ORX_NOEXCEPT;
/* The last detach destroys the thread. When the wait for it to end runs
 * out, the result is 0 and the record is kept (still attached when it has
 * agents), so that the owner may remove it again. */
ORXDllExport int32_t ORXEventJobDispatcher_removeThread(struct ORXEventJobDispatcher *dispatcher,
                                                        struct ORXEventJobDispatcherThread *thread) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcher_executeThreadAgentsTestOnly(struct ORXEventJobDispatcher *dispatcher,
                                                                       struct ORXEventJobDispatcherThread *thread,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct ORXEventJobDispatcherAgent *
ORXEventJobDispatcher_assertAgent(struct ORXEventJobDispatcher *dispatcher,
                                  struct ORXEventJobDispatcherTokenBucket *bucket,
                                  struct ORXEventJobDispatcherThread *thread, ORXEventJobDispatcherAgentFnc agentFnc,
                                  const void *agentParameters, void *const *callerWordHolder) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcher_removeAgent(struct ORXEventJobDispatcher *dispatcher,
                                                       struct ORXEventJobDispatcherAgent *agent,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Token buckets --------------------------------------------------------- */
ORXDllExport struct ORXEventJobDispatcherTokenBucket *ORXEventJobDispatcher_assertTokenBucket(
    struct ORXEventJobDispatcher *dispatcher, ORXEventJobDispatcherMatchFnc agentMatchFnc,
    ORXEventJobDispatcherPriorityCompareFnc agentPriorityCompareFnc,
    ORXEventJobDispatcherPriorityCompareFnc jobPriorityCompareFnc,
    ORXEventJobDispatcherJobPriorityAttributeFnc jobPriorityAttributeFnc, const void *bucketParameters,
    const struct ORXEventJobDispatcherTokenBucketProperty *property) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcher_removeTokenBucket(
    struct ORXEventJobDispatcher *dispatcher, struct ORXEventJobDispatcherTokenBucket *bucket) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcher_getTokenBucketProperty(
    struct ORXEventJobDispatcher *dispatcher, struct ORXEventJobDispatcherTokenBucket *bucket,
    struct ORXEventJobDispatcherTokenBucketProperty *property) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcher_setTokenBucketProperty(
    struct ORXEventJobDispatcher *dispatcher, struct ORXEventJobDispatcherTokenBucket *bucket,
    const struct ORXEventJobDispatcherTokenBucketProperty *property) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcher_addTokens(struct ORXEventJobDispatcher *dispatcher,
                                                     struct ORXEventJobDispatcherTokenBucket *bucket) ORX_NOEXCEPT;
ORXDllExport void *ORXEventJobDispatcher_getJobPriorityAttribute(struct ORXEventJobDispatcher *dispatcher,
                                                                 struct ORXEventJobDispatcherAgent *agent, void *arg1,
                                                                 void *arg2) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcherTokenBucketProperty_compare(
    const struct ORXEventJobDispatcherTokenBucketProperty *left,
    const struct ORXEventJobDispatcherTokenBucketProperty *right) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcher_onAddTokens(const struct ORXEventListener *listener,
                                                       struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                       const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                       const struct ORXNtpTime *snooze,
                                                       const struct ORXEventCookie *cookie,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Groups and jobs --------------------------------------------------------- */
ORXDllExport struct ORXEventJobDispatcherGroup *
ORXEventJobDispatcher_assertGroup(struct ORXEventJobDispatcher *dispatcher, ORXEventJobDispatcherMatchFnc jobMatchFnc,
                                  ORXEventJobDispatcherGroupListenerFnc listener, const void *groupData,
                                  const struct ORXEventJobDispatcherGroupProperty *property) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcher_removeGroup(struct ORXEventJobDispatcher *dispatcher,
                                                       struct ORXEventJobDispatcherGroup *group,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct ORXEventJobDispatcherDefinedJob *ORXEventJobDispatcher_defineJob(
    struct ORXEventJobDispatcher *dispatcher, int32_t *resultCode, struct ORXEventJobDispatcherGroup *group,
    int32_t units, const struct ORXNtpTime *timeout, const void *jobData, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void ORXEventJobDispatcher_scheduleJob(struct ORXEventJobDispatcher *dispatcher, int32_t *resultCode,
                                                    struct ORXEventJobDispatcherAgent *agent,
                                                    struct ORXEventJobDispatcherDefinedJob *definedJob,
                                                    const struct ORXEventJobDispatcherPriority *priority,
                                                    int32_t allowDuplicates, const int32_t *units,
                                                    const void *scheduleInformation) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcher_finalizeJob(struct ORXEventJobDispatcher *dispatcher,
                                                       struct ORXEventJobDispatcherDefinedJob *job,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventJobDispatcher_retrieveJobInfo(struct ORXEventJobDispatcher *dispatcher, int32_t *found,
                                                           int32_t *units, void *jobData,
                                                           struct ORXEventJobDispatcherGroup *group, int32_t flag,
                                                           int32_t groupMutexHeld) ORX_NOEXCEPT;

/* Module templates. */
extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_JOB_DISPATCHER_AGENT_SET_PRIORITY_pd[1];
extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_JOB_DISPATCHER_AGENTS_AT_PRIORITY_dd[1];
extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_JOB_DISPATCHER_SCHEDULE_JOB_ppd[1];
extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_JOB_DISPATCHER_REPRIORITIZE_JOB_ppd[1];

ORX_EXTERN_C_END

#endif /* event_jobDispatcher_JobDispatcher_h */
