/* Shared between the job dispatcher's source files. */
#ifndef event_jobDispatcher_JobDispatcher_impl_h
#define event_jobDispatcher_JobDispatcher_impl_h

#include "event/EventLog.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "log/common/LogTemplates.h"
#include "osapi/concurrency/Semaphore.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/skiplist/Skiplist.h"

#define JDLOG(LEVEL, METHOD, ...)                                                                                      \
    ORXEventLog_msg((LEVEL), ORX_EVENT_SUBMODULE_MASK_JOB_DISPATCHER, NULL, (METHOD), __VA_ARGS__)

/* The "_TEMPLATE" words take the caller's format and arguments. */
#define JDPLOG(LEVEL, METHOD, TMPL, ...)                                                                               \
    ORXEventLog_paramMsg((LEVEL), ORX_EVENT_SUBMODULE_MASK_JOB_DISPATCHER, NULL, (METHOD), (TMPL), __VA_ARGS__)

namespace zeph::event::detail {

/* The failure logging of enter, out of the inlined fast path. */
[[gnu::cold, gnu::noinline]] void logEnterFailure(const char *method, const char *text) noexcept;

/* The contended path of enter(): a bounded spin, then the sleeping take. */
[[gnu::noinline]] int32_t enterContended(struct ORXOsapiSemaphore *mutex, const char *method,
                                         const char *text) noexcept;

/* 1 when the mutex was taken; logs the given text otherwise. Inline: the
 * job path takes several mutexes per job. A mutex found held is tried again
 * for a short while before the take sleeps (enterContended). */
inline int32_t enter(struct ORXOsapiSemaphore *mutex, const char *method, const char *text) noexcept
{
    if (ORXOsapiSemaphore_tryTake(mutex) == ORX_OSAPI_SEMAPHORE_STATUS_OK) [[likely]] {
        return 1;
    }
    return enterContended(mutex, method, text);
}

/* A failed give is logged and passed over (ORXOsapiSemaphore_giveHeld). */
inline void leave(struct ORXOsapiSemaphore *mutex, const char *method) noexcept
{
    (void)ORXOsapiSemaphore_giveHeld(mutex, method);
}
/* ---- The end of a defined job -------------------------------------------
 * The defined-job pool hands out this record: the public record, then one
 * word that holds the job's scheduled count (times two) and its finalized
 * flag (bit 0). A job ends when it is finalized and its count is 0, and the
 * two facts are changed by different threads: the owner finalizes, the
 * execution threads sweep the last instances. Kept in one word and changed
 * by atomic read-modify-writes only, they let finalizing a job that still
 * has scheduled instances do without the group mutex: whichever of the
 * finalize and the last sweep comes second sees both facts and destroys the
 * job (the sweep under the group mutex; a finalize that finds no instance
 * takes it). The count rises under the agent's thread mutex (scheduling)
 * and falls under the group mutex (sweeps, removals), so a decision to
 * destroy is always taken under the group mutex; the public scheduledCount
 * and finalized fields follow the word for readers. */
struct DefinedJobRecord {
    struct ORXEventJobDispatcherDefinedJob job;
    uint32_t life;
};

constexpr uint32_t kLifeFinalized = 1u;
constexpr uint32_t kLifeOneScheduled = 2u;

inline uint32_t *lifeWord(struct ORXEventJobDispatcherDefinedJob *job) noexcept
{
    return &reinterpret_cast<DefinedJobRecord *>(job)->life;
}

inline uint32_t loadLife(struct ORXEventJobDispatcherDefinedJob *job) noexcept
{
    return __atomic_load_n(lifeWord(job), __ATOMIC_ACQUIRE);
}

inline bool lifeEnded(uint32_t life) noexcept { return life == kLifeFinalized; }

/* The public fields from the word. Scheduling (under a thread mutex) and
 * the sweeps of other threads change the word without a common lock, so a
 * copy written from an older word is written again: the last writer leaves
 * the copies of the word's last value. */
inline void mirrorLife(struct ORXEventJobDispatcherDefinedJob *job, uint32_t life) noexcept
{
    for (;;) {
        __atomic_store_n(&job->scheduledCount, (int32_t)(life >> 1), __ATOMIC_RELAXED);
        /* A full barrier (the exchange) puts the stores before the look: a
         * writer that then finds its own value wrote after every change it
         * did not see. */
        (void)__atomic_exchange_n(&job->finalized, (int32_t)(life & kLifeFinalized), __ATOMIC_SEQ_CST);
        const uint32_t now = __atomic_load_n(lifeWord(job), __ATOMIC_SEQ_CST);
        if (now == life) {
            return;
        }
        life = now;
    }
}

/* A new job: not scheduled, not finalized (no other thread sees it yet). */
inline void resetLife(struct ORXEventJobDispatcherDefinedJob *job) noexcept
{
    __atomic_store_n(lifeWord(job), 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&job->scheduledCount, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&job->finalized, 0, __ATOMIC_RELAXED);
}

/* One scheduled instance more; with the agent's thread mutex held. */
inline void addScheduled(struct ORXEventJobDispatcherDefinedJob *job) noexcept
{
    mirrorLife(job, __atomic_add_fetch(lifeWord(job), kLifeOneScheduled, __ATOMIC_ACQ_REL));
}

/* One scheduled instance less (never below 0); with the group mutex held.
 * true when that was the last instance of a finalized job, which the caller
 * then destroys. */
inline bool removeScheduled(struct ORXEventJobDispatcherDefinedJob *job) noexcept
{
    uint32_t life = __atomic_load_n(lifeWord(job), __ATOMIC_RELAXED);
    while (life >= kLifeOneScheduled && !__atomic_compare_exchange_n(lifeWord(job), &life, life - kLifeOneScheduled,
                                                                     true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {}
    if (life < kLifeOneScheduled) {
        return false;
    }
    life -= kLifeOneScheduled;
    mirrorLife(job, life);
    return lifeEnded(life);
}

/* Sets (or clears) the finalized flag; with the group mutex held. The new
 * word. */
inline uint32_t setFinalized(struct ORXEventJobDispatcherDefinedJob *job, bool finalized) noexcept
{
    const uint32_t life = finalized ? __atomic_or_fetch(lifeWord(job), kLifeFinalized, __ATOMIC_ACQ_REL)
                                    : __atomic_and_fetch(lifeWord(job), ~kLifeFinalized, __ATOMIC_ACQ_REL);
    mirrorLife(job, life);
    return life;
}

/* ---- What an execution thread keeps for scheduling ----------------------
 * The thread pool hands out this record: the public record, then what lets
 * scheduling and the sweep work under the thread mutex alone. The nodes of
 * the scheduled-job lists of the thread's agents come from the thread's own
 * allocator (an agent's list is switched to it while the agent lives), and,
 * when the dispatcher's scheduled-job pool is unbounded, their records from
 * the thread's own pool, grown as that pool would be. Both belong to the
 * thread mutex and are made on the buffer's first use. A bounded pool keeps
 * its bound across all threads: its records still come from the
 * dispatcher's pool, under the group mutex. */
struct ThreadRecord {
    struct ORXEventJobDispatcherThread thread;
    struct VRAKSkiplistDescription jobNodes; /* createNodeFnc null until made */
    struct VRAKFastBufferPool *jobPool;      /* null until made, or when bounded */
};

inline struct ThreadRecord *threadRecord(struct ORXEventJobDispatcherThread *t) noexcept
{
    return reinterpret_cast<ThreadRecord *>(t);
}

/* Whether scheduled-job records come from the dispatcher's pool (bounded)
 * rather than from each thread's own. */
inline bool scheduledJobsBounded(const struct ORXEventJobDispatcher *d) noexcept
{
    return d->property.scheduledJobPool.maximal != -1;
}

/* The bounded pool's take and give, under the group mutex. */
[[gnu::noinline]] struct ORXEventJobDispatcherScheduledJob *
takeBoundedScheduledRecord(struct ORXEventJobDispatcher *d) noexcept;
[[gnu::noinline]] void giveBoundedScheduledRecord(struct ORXEventJobDispatcher *d,
                                                  struct ORXEventJobDispatcherScheduledJob *s, bool groupHeld) noexcept;

/* A scheduled-job record for an agent of thread t, with t's mutex held (and
 * the group mutex taken for a bounded pool); null when there is none. */
inline struct ORXEventJobDispatcherScheduledJob *takeScheduledRecord(struct ORXEventJobDispatcher *d,
                                                                     struct ORXEventJobDispatcherThread *t) noexcept
{
    if (scheduledJobsBounded(d)) [[unlikely]] {
        return takeBoundedScheduledRecord(d);
    }
    /* The records travel between the scheduling threads and this thread's
     * sweep: the next ones are fetched while this one is filled, and the
     * sweep's returns fetch the next stack slots (the list nodes come from
     * a hand-over allocator for the same reason). */
    struct VRAKFastBufferPool *pool = threadRecord(t)->jobPool;
    void *s = VRAKFastBufferPool_getBufferInline(pool);
    VRAKFastBufferPool_prefetchTopEA(pool);
    return (struct ORXEventJobDispatcherScheduledJob *)s;
}

/* Gives a scheduled-job record back, with t's mutex held; groupHeld: the
 * caller holds the group mutex too (else it is taken when the record goes
 * back to the dispatcher's pool). */
inline void giveScheduledRecord(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherThread *t,
                                struct ORXEventJobDispatcherScheduledJob *s, bool groupHeld) noexcept
{
    if (scheduledJobsBounded(d)) [[unlikely]] {
        giveBoundedScheduledRecord(d, s, groupHeld);
        return;
    }
    struct VRAKFastBufferPool *pool = threadRecord(t)->jobPool;
    VRAKFastBufferPool_returnBufferInline(pool, s);
    VRAKFastBufferPool_prefetchReturnSlotsEA(pool);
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
void distributeTokens(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherTokenBucket *bucket,
                      struct ORXEventJobDispatcherThread *heldThread = nullptr) noexcept;
void updateAgentPriorities(struct ORXEventJobDispatcherTokenBucket *bucket) noexcept;
/* Posts (or re-times) the bucket's refill event at time, with the bucket's
 * current refill serial. Under the dispatcher mutex. */
int32_t postRefillEvent(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherTokenBucket *b,
                        const struct ORXNtpTime *time) noexcept;
int32_t destroyTokenBucket(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherTokenBucket *bucket) noexcept;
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

} // namespace zeph::event::detail

#endif
