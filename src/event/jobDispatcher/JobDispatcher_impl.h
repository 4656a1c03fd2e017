/* Shared between the job dispatcher's source files. */
#ifndef event_jobDispatcher_JobDispatcher_impl_h
#define event_jobDispatcher_JobDispatcher_impl_h

#include "event/EventLog.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "log/common/LogTemplates.h"
#include "osapi/concurrency/Semaphore.h"

#define JDLOG(LEVEL, METHOD, ...) \
    ORXEventLog_msg((LEVEL), ORX_EVENT_SUBMODULE_MASK_JOB_DISPATCHER, NULL, (METHOD), __VA_ARGS__)

/* The "_TEMPLATE" words take the caller's format and arguments. */
#define JDPLOG(LEVEL, METHOD, TMPL, ...)                                                   \
    ORXEventLog_paramMsg((LEVEL), ORX_EVENT_SUBMODULE_MASK_JOB_DISPATCHER, NULL, (METHOD), \
                         (TMPL), __VA_ARGS__)

namespace orx_job_dispatcher {

/* The failure logging of enter and leave, out of the inlined fast path. */
[[gnu::cold, gnu::noinline]] void logEnterFailure(const char *method, const char *text) noexcept;
[[gnu::cold, gnu::noinline]] void logLeaveFailure(const char *method) noexcept;

/* 1 when the mutex was taken; logs the given text otherwise. Inline: the
 * job path takes several mutexes per job. */
inline int32_t enter(struct ORXOsapiSemaphore *mutex, const char *method, const char *text) noexcept
{
    if (ORXOsapiSemaphore_take(mutex, NULL) == ORX_OSAPI_SEMAPHORE_STATUS_OK) [[likely]] {
        return 1;
    }
    logEnterFailure(method, text);
    return 0;
}

inline void leave(struct ORXOsapiSemaphore *mutex, const char *method) noexcept
{
    if (ORXOsapiSemaphore_give(mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) [[unlikely]] {
        logLeaveFailure(method);
    }
}
/* enter() on the dispatcher mutex, logging a mutex failure. */
int32_t takeDispatcher(struct ORXEventJobDispatcher *d, const char *method) noexcept;

/* Token arithmetic that never reaches INT32_MAX nor wraps into -1. */
int32_t saturateTokens(int64_t value) noexcept;

/* A bucket's tokens change only under its mutex, but scheduling reads them
 * without it (to skip the bucket when there is nothing to distribute): so
 * every store is atomic. Reads under the mutex stay plain. */
inline void setTokens(struct ORXEventJobDispatcherTokenBucket *bucket, int32_t tokens) noexcept
{
    __atomic_store_n(&bucket->tokens, tokens, __ATOMIC_RELAXED);
}

inline int32_t peekTokens(const struct ORXEventJobDispatcherTokenBucket *bucket) noexcept
{
    return __atomic_load_n(&bucket->tokens, __ATOMIC_RELAXED);
}

/* With the bucket mutex held. heldThread: a thread whose mutex the caller
 * holds and hands over (given back, and its thread woken when it got work,
 * by the distribution), or null. */
void distributeTokens(struct ORXEventJobDispatcher *d,
                      struct ORXEventJobDispatcherTokenBucket *bucket,
                      struct ORXEventJobDispatcherThread *heldThread = nullptr) noexcept;
void updateAgentPriorities(struct ORXEventJobDispatcherTokenBucket *bucket) noexcept;
/* Posts (or re-times) the bucket's refill event at time, with the bucket's
 * current refill serial. Under the dispatcher mutex. */
int32_t postRefillEvent(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherTokenBucket *b,
                        const struct ORXNtpTime *time) noexcept;
int32_t destroyTokenBucket(struct ORXEventJobDispatcher *d,
                           struct ORXEventJobDispatcherTokenBucket *bucket) noexcept;
int32_t destroyAgent(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherAgent *agent,
                     struct VRAKWorker *worker) noexcept;
int32_t destroyGroup(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherGroup *group,
                     struct VRAKWorker *worker) noexcept;
/* With the group mutex held. */
int32_t destroyJob(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherDefinedJob *job,
                   struct VRAKWorker *worker) noexcept;
/* With the agent's thread mutex held; takes the group mutex. */
void findFinishedJobs(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherAgent *agent,
                      struct VRAKWorker *worker) noexcept;
int32_t agentOrder(const void *left, const void *right, void *bucket) noexcept;
int32_t scheduledJobOrder(const void *left, const void *right, void *agent) noexcept;
/* A scheduled job leaves its agent: its defined job counts one scheduling
 * less (and is destroyed when that was the last one of a finalized job), the
 * node leaves the agent's list and the record returns to the pool. With the
 * agent's thread mutex and the group mutex held. 0 (logged, the record kept)
 * when the node was not in the list. */
int32_t releaseScheduledJob(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherAgent *agent,
                            struct ORXEventJobDispatcherScheduledJob *job, struct VRAKWorker *worker,
                            const char *method) noexcept;
/* Removes and frees the skiplist node of userData; 1 when it was there. */
int32_t removeNode(struct VRAKSkiplist *list, void *userData) noexcept;
/* 1 when inserted, 0 on failure, 2 when it existed. */
int32_t insertNode(struct VRAKSkiplist *list, void *userData) noexcept;

}  // namespace orx_job_dispatcher

#endif
