/* Groups, defined jobs and scheduled jobs.
 *
 * Groups, defined jobs, their counters and the job pools belong to the
 * dispatcher's group mutex; an agent's scheduled-job list belongs to its
 * execution thread's mutex. So do the nodes of that list, which come from
 * the thread's own allocator, and (unless the dispatcher bounds them) the
 * scheduled-job records, from the thread's own pool (ThreadRecord):
 * scheduling then takes no group mutex.
 * Semaphore waits of defineJob happen before any mutex is taken. A defined
 * job lives until it is finalized and its last scheduled instance is gone
 * (or it is pruned while unstarted).
 */
#include <string.h>

#include "event/jobDispatcher/JobDispatcher_impl.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Cache.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::event::detail;

extern "C" {
const struct ORXLogMessage ORXEVENT_LOG_JOB_DISPATCHER_SCHEDULE_JOB_ppd[1] = {
    {0x2067002u, "agent:%p job:%p scheduled at priority %d\n"}};
const struct ORXLogMessage ORXEVENT_LOG_JOB_DISPATCHER_REPRIORITIZE_JOB_ppd[1] = {
    {0x2067003u, "agent:%p job:%p reprioritize priority %d\n"}};
}

namespace {

void notify(struct ORXEventJobDispatcherGroup *g, void *jobData, int32_t kind, struct VRAKWorker *worker) noexcept
{
    if ((g->property.notificationMask & kind) != 0 && g->listener != nullptr) {
        g->listener(g, &g->data, jobData, kind, worker);
    }
}

void giveJobUnits(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherGroup *g) noexcept
{
    if (g->maxJobsSem != nullptr) {
        ORXOsapiSemaphore_give(g->maxJobsSem);
    }
    if (d->jobsCountSem != nullptr) {
        ORXOsapiSemaphore_give(d->jobsCountSem);
    }
}

int32_t readClock(struct ORXEventJobDispatcher *d, struct ORXNtpTime *t) noexcept
{
    return d->clock != nullptr && d->clock->getTime != nullptr && d->clock->getTime(d->clock, t);
}

/* Admission of one more defined job: the group's and the dispatcher's job
 * counts, waiting up to timeout (null: not at all). true when admitted; the
 * caller then owns one unit of each (giveJobUnits returns them). */
bool admitJob(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherGroup *g,
              const struct ORXNtpTime *timeout) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_pruneJobTimeout";
    const struct ORXNtpTime zero = {0, 0};
    const struct ORXNtpTime *wait = timeout != nullptr ? timeout : &zero;
    struct ORXNtpTime start;
    const bool timed =
        timeout != nullptr && ORXNtpTime_compare(timeout, &zero) > 0 && timeout->sec < INT64_C(0xFFFFFFFF);
    if (timed && !readClock(d, &start)) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "could not get time");
        return false;
    }
    if (g->maxJobsSem != nullptr && ORXOsapiSemaphore_take(g->maxJobsSem, wait) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        return false;
    }
    struct ORXNtpTime remaining = *wait;
    if (timed) {
        struct ORXNtpTime now;
        if (!readClock(d, &now)) {
            if (g->maxJobsSem != nullptr) {
                ORXOsapiSemaphore_give(g->maxJobsSem);
            }
            JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "could not get time");
            return false;
        }
        struct ORXNtpTime end;
        ORXNtpTime_add(&end, &start, timeout);
        ORXNtpTime_subtract(&remaining, &end, &now);
        if (remaining.sec < 0) {
            remaining = zero;
        }
    }
    if (d->jobsCountSem != nullptr &&
        ORXOsapiSemaphore_take(d->jobsCountSem, &remaining) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        if (g->maxJobsSem != nullptr) {
            ORXOsapiSemaphore_give(g->maxJobsSem);
        }
        return false;
    }
    return true;
}

/* A defined-job record for an admitted job, under the group mutex. The
 * records are defined on one thread and destroyed by the sweeps of the
 * execution threads: the next ones are fetched while this one is filled. */
struct ORXEventJobDispatcherDefinedJob *takeDefinedJobRecord(struct ORXEventJobDispatcher *d) noexcept
{
    struct ORXEventJobDispatcherDefinedJob *job =
        (struct ORXEventJobDispatcherDefinedJob *)VRAKFastBufferPool_getBuffer(d->definedJobPool);
    VRAKFastBufferPool_prefetchTopEA(d->definedJobPool);
    if (job == nullptr) {
        JDLOG(ORX_LOG_BIT_ERROR, "ORXEventJobDispatcher_pruneJobTimeout", ORX_LOG_CREATION_FAILURE_s,
              "defined job get buffer from pool");
    }
    return job;
}

/* Removes every scheduled instance of `job` (or, with job null, of every
 * job of group `g`) from the agent's list. With the agent's thread mutex
 * held; the group mutex is taken for the pool. */
void removeScheduledOf(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherAgent *a,
                       struct ORXEventJobDispatcherDefinedJob *job, struct ORXEventJobDispatcherGroup *g, bool cancel,
                       bool groupHeld) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_destroyGroup";
    struct VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&a->scheduledJobs);
    bool first = true;
    while (n != nullptr) {
        struct ORXEventJobDispatcherScheduledJob *s = (struct ORXEventJobDispatcherScheduledJob *)n->userData;
        n = VRAKSkiplistNode_getNext(n);
        const bool match = job != nullptr ? s->definedJob == job : s->definedJob->group == g;
        if (!match) {
            first = false;
            continue;
        }
        if (cancel) {
            s->definedJob->cancelled = 1;
        }
        if (s->remainingUnits > 0) {
            a->wantedUnits -= s->remainingUnits;
            if (a->wantedUnits < 0) {
                a->wantedUnits = 0;
            }
        }
        if (first) {
            a->resortNeeded = 1;
        }
        /* The count falls under the group mutex. A finalized job left without
         * instances is not destroyed here: the caller destroys the group's
         * jobs or reuses the pruned one. */
        if (groupHeld || enter(d->groupMutex, METHOD_NAME, "entering group EA")) {
            removeScheduled(s->definedJob);
            removeNode(&a->scheduledJobs, s);
            giveScheduledRecord(d, a->thread, s, true);
            if (!groupHeld) {
                leave(d->groupMutex, METHOD_NAME);
            }
        }
    }
    if (VRAKSkiplist_getNodeCount(&a->scheduledJobs) == 0 && a->node.inlineList != nullptr) {
        VRAKInlineList_removeNodeEA(&a->thread->readyList, &a->node);
    }
}

/* Links a new scheduled job into its agent's list; as insertNode. Without a
 * job priority compare function the list is ordered by the agent's job
 * sequence alone, which only grows: the new job then goes to the end
 * without a comparison call (a wrapped sequence takes the ordered insert). */
int32_t insertScheduledJob(struct ORXEventJobDispatcherAgent *a, struct ORXEventJobDispatcherScheduledJob *s) noexcept
{
    if (a->bucket == nullptr || a->bucket->jobPriorityCompareFnc == nullptr) {
        const struct VRAKSkiplistNode *lastNode = VRAKSkiplist_getLastNode(&a->scheduledJobs);
        const struct ORXEventJobDispatcherScheduledJob *last =
            lastNode != nullptr ? (const struct ORXEventJobDispatcherScheduledJob *)lastNode->userData : nullptr;
        if (last == nullptr || last->sequenceHigh < s->sequenceHigh ||
            (last->sequenceHigh == s->sequenceHigh && last->sequenceLow < s->sequenceLow)) {
            return VRAKSkiplist_addNonExistingNodeAtEndEA(&a->scheduledJobs, s, 0, 0) != nullptr ? 1 : 0;
        }
    }
    return insertNode(&a->scheduledJobs, s);
}

struct ORXEventJobDispatcherDefinedJob *pruneJobOldestUnstarted(struct ORXEventJobDispatcher *d,
                                                                struct ORXEventJobDispatcherGroup *g,
                                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_pruneJobOldestUnstarted";
    struct ORXEventJobDispatcherDefinedJob *job = nullptr;
    if (!takeDispatcher(d, METHOD_NAME)) {
        return nullptr;
    }
    /* Lock order: every bucket, then every thread, then the group mutex. */
    struct VRAKInlineListNode *bEnd = nullptr;
    struct VRAKInlineListNode *tEnd = nullptr;
    bool ok = true;
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&d->tokenBucketList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        if (!enter(((struct ORXEventJobDispatcherTokenBucket *)n)->mutex, METHOD_NAME, "entering bucket EA")) {
            bEnd = n;
            ok = false;
            break;
        }
    }
    if (ok) {
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&d->threadList); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            if (!enter(((struct ORXEventJobDispatcherThread *)n)->mutex, METHOD_NAME, "entering thread EA")) {
                tEnd = n;
                ok = false;
                break;
            }
        }
    }
    bool groupHeld = ok && enter(d->groupMutex, METHOD_NAME, "entering group EA");
    if (groupHeld) {
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&g->definedJobs); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            struct ORXEventJobDispatcherDefinedJob *x = (struct ORXEventJobDispatcherDefinedJob *)n;
            if (!x->started && (loadLife(x) & kLifeFinalized) != 0) {
                job = x;
                break;
            }
        }
        if (job != nullptr) {
            for (struct VRAKInlineListNode *bn = VRAKInlineList_getFirst(&d->tokenBucketList); bn != nullptr;
                 bn = VRAKInlineListNode_getNext(bn)) {
                struct ORXEventJobDispatcherTokenBucket *b = (struct ORXEventJobDispatcherTokenBucket *)bn;
                for (struct VRAKSkiplistNode *an = VRAKSkiplist_getFirstNode(&b->agents); an != nullptr;
                     an = VRAKSkiplistNode_getNext(an)) {
                    removeScheduledOf(d, (struct ORXEventJobDispatcherAgent *)an->userData, job, g, false, true);
                }
            }
            notify(g, &job->data, ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_PRUNED, worker);
            VRAKInlineList_removeNodeEA(&g->definedJobs, &job->node);
        }
        leave(d->groupMutex, METHOD_NAME);
    }
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&d->threadList);
         n != nullptr && n != tEnd && (ok || tEnd != nullptr); n = VRAKInlineListNode_getNext(n)) {
        leave(((struct ORXEventJobDispatcherThread *)n)->mutex, METHOD_NAME);
    }
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&d->tokenBucketList); n != nullptr && n != bEnd;
         n = VRAKInlineListNode_getNext(n)) {
        leave(((struct ORXEventJobDispatcherTokenBucket *)n)->mutex, METHOD_NAME);
    }
    leave(d->mutex, METHOD_NAME);
    return job;
}

} // namespace

namespace zeph::event::detail {

struct ORXEventJobDispatcherScheduledJob *takeBoundedScheduledRecord(struct ORXEventJobDispatcher *d) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_scheduleJob";
    if (!enter(d->groupMutex, METHOD_NAME, "entering group EA")) {
        return nullptr;
    }
    void *s = VRAKFastBufferPool_getBufferInline(d->scheduledJobPool);
    leave(d->groupMutex, METHOD_NAME);
    return (struct ORXEventJobDispatcherScheduledJob *)s;
}

void giveBoundedScheduledRecord(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherScheduledJob *s,
                                bool groupHeld) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_findFinishedJobs";
    if (!groupHeld && !enter(d->groupMutex, METHOD_NAME, "entering group EA")) {
        return; /* kept out of the pool: better lost than handed out twice */
    }
    VRAKFastBufferPool_returnBufferInline(d->scheduledJobPool, s);
    if (!groupHeld) {
        leave(d->groupMutex, METHOD_NAME);
    }
}

int32_t releaseScheduledJob(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherAgent *a,
                            struct ORXEventJobDispatcherScheduledJob *s, struct VRAKWorker *worker,
                            const char *method) noexcept
{
    struct ORXEventJobDispatcherDefinedJob *j = s->definedJob;
    if (removeScheduled(j) && !destroyJob(d, j, worker)) {
        JDLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "could not destroy defined job");
    }
    if (!removeNode(&a->scheduledJobs, s)) {
        JDLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "could not remove scheduled job");
        return 0;
    }
    giveScheduledRecord(d, a->thread, s, true);
    return 1;
}

int32_t destroyJob(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherDefinedJob *job,
                   struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_destroyJob";
    if (!lifeEnded(loadLife(job))) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "definedJob still executing");
        return 0;
    }
    struct ORXEventJobDispatcherGroup *g = job->group;
    notify(g, &job->data,
           job->cancelled ? ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_CANCELLED
                          : ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_DESTROYED,
           worker);
    VRAKInlineList_removeNodeEA(&g->definedJobs, &job->node);
    VRAKFastBufferPool_returnBufferInline(d->definedJobPool, job);
    VRAKFastBufferPool_prefetchReturnSlotsEA(d->definedJobPool);
    giveJobUnits(d, g);
    if (VRAKInlineList_getSize(&g->definedJobs) == 0) {
        notify(g, nullptr, ORX_EVENT_JOB_DISPATCHER_NOTIFY_GROUP_EMPTY, worker);
    }
    return 1;
}

/* How many jobs ahead a sweep fetches the defined jobs. */
constexpr int kSweepLookahead = 4;

inline void prefetchSweep(const struct VRAKSkiplistNode *n) noexcept
{
    ORXOsapiCache_prefetchForWrite(n);
    ORXOsapiCache_prefetchBlockForWrite(((const struct ORXEventJobDispatcherScheduledJob *)n->userData)->definedJob,
                                        sizeof(struct DefinedJobRecord));
}

void findFinishedJobs(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherAgent *a,
                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_findFinishedJobs";
    if (!enter(d->groupMutex, METHOD_NAME, "entering group EA")) {
        return;
    }
    int64_t wanted = 0;
    bool first = true;
    struct VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&a->scheduledJobs);
    /* The defined jobs were last written by the thread that scheduled them,
     * and the sweep writes each finished one (its count lowered, perhaps
     * destroyed and unlinked from its group); the agent function has just
     * read the nodes and scheduled records. Fetched a few jobs ahead, the
     * defined jobs travel while the jobs before them are swept. */
    struct VRAKSkiplistNode *ahead = n;
    for (int i = 0; i < kSweepLookahead && ahead != nullptr; ++i) {
        prefetchSweep(ahead);
        ahead = VRAKSkiplistNode_getNext(ahead);
    }
    while (n != nullptr) {
        struct ORXEventJobDispatcherScheduledJob *s = (struct ORXEventJobDispatcherScheduledJob *)n->userData;
        n = VRAKSkiplistNode_getNext(n);
        if (ahead != nullptr) {
            prefetchSweep(ahead);
            ahead = VRAKSkiplistNode_getNext(ahead);
        }
        /* An overdone job (negative remainder) must not lower the others' need. */
        if (s->remainingUnits > 0) {
            wanted += s->remainingUnits;
            if (wanted > INT32_MAX) {
                wanted = INT32_MAX;
            }
        }
        if (s->remainingUnits != s->unitsAtScheduling) {
            struct ORXEventJobDispatcherDefinedJob *j = s->definedJob;
            j->started = 1;
            if (s->remainingUnits <= 0) {
                releaseScheduledJob(d, a, s, worker, METHOD_NAME);
                if (first) {
                    a->resortNeeded = 1;
                }
            }
        }
        first = false;
    }
    a->wantedUnits = (int32_t)wanted;
    leave(d->groupMutex, METHOD_NAME);
}

namespace {

/* Removes the group's scheduled jobs from every agent of one bucket, under
 * the bucket's mutex and each agent's thread mutex in turn; the bucket's
 * mutex is given back at the one exit. False: a mutex could not be taken. */
bool removeGroupFromBucket(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherTokenBucket *b,
                           struct ORXEventJobDispatcherGroup *g, const char *methodName) noexcept
{
    if (!enter(b->mutex, methodName, "entering bucket EA")) {
        return false;
    }
    bool removed = true;
    for (struct VRAKSkiplistNode *an = VRAKSkiplist_getFirstNode(&b->agents); an != nullptr && removed;
         an = VRAKSkiplistNode_getNext(an)) {
        struct ORXEventJobDispatcherAgent *a = (struct ORXEventJobDispatcherAgent *)an->userData;
        removed = enter(a->thread->mutex, methodName, "entering thread EA");
        if (removed) {
            removeScheduledOf(d, a, nullptr, g, true, false);
            leave(a->thread->mutex, methodName);
        }
    }
    leave(b->mutex, methodName);
    return removed;
}

} // namespace

int32_t destroyGroup(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherGroup *g,
                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_destroyGroup";
    for (struct VRAKInlineListNode *bn = VRAKInlineList_getFirst(&d->tokenBucketList); bn != nullptr;
         bn = VRAKInlineListNode_getNext(bn)) {
        if (!removeGroupFromBucket(d, (struct ORXEventJobDispatcherTokenBucket *)bn, g, METHOD_NAME)) {
            return 0;
        }
    }
    if (!enter(d->groupMutex, METHOD_NAME, "entering group EA")) {
        return 0;
    }
    struct VRAKInlineListNode *n;
    while ((n = VRAKInlineList_getFirst(&g->definedJobs)) != nullptr) {
        struct ORXEventJobDispatcherDefinedJob *j = (struct ORXEventJobDispatcherDefinedJob *)n;
        setFinalized(j, true);
        if (!destroyJob(d, j, worker)) {
            JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "could not destroy definedJob");
            break;
        }
    }
    leave(d->groupMutex, METHOD_NAME);
    ORXOsapiSemaphore_delete(g->maxJobsSem);
    g->maxJobsSem = nullptr;
    VRAKInlineList_removeNodeEA(&d->groupList, &g->node);
    VRAKFastBufferPool_returnBuffer(d->groupPool, g);
    return 1;
}

} // namespace zeph::event::detail

struct ORXEventJobDispatcherGroup *
ORXEventJobDispatcher_assertGroup(struct ORXEventJobDispatcher *d, ORXEventJobDispatcherMatchFnc jobMatchFnc,
                                  ORXEventJobDispatcherGroupListenerFnc listener, const void *groupData,
                                  const struct ORXEventJobDispatcherGroupProperty *property) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_assertGroup";
    static const char *const CREATE_NAME = "ORXEventJobDispatcher_createGroup";
    if (d == nullptr || property == nullptr || !takeDispatcher(d, METHOD_NAME)) {
        return nullptr;
    }
    struct ORXEventJobDispatcherGroup *g = nullptr;
    if (d->groupMatchFnc != nullptr && groupData != nullptr) {
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&d->groupList); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            struct ORXEventJobDispatcherGroup *x = (struct ORXEventJobDispatcherGroup *)n;
            if (d->groupMatchFnc(&x->data, groupData) == 0) {
                ++x->referenceCount;
                g = x;
                break;
            }
        }
    }
    if (g == nullptr) {
        g = (struct ORXEventJobDispatcherGroup *)VRAKFastBufferPool_getBuffer(d->groupPool);
        if (g == nullptr) {
            JDLOG(ORX_LOG_BIT_ERROR, CREATE_NAME, ORX_LOG_CREATION_FAILURE_s, "group get buffer from pool");
        } else {
            g->property = *property;
            g->referenceCount = 1;
            g->jobMatchFnc = jobMatchFnc;
            g->listener = listener;
            memset(&g->data, 0, sizeof(g->data));
            if (groupData != nullptr) {
                memcpy(&g->data, groupData, sizeof(g->data));
            }
            g->maxJobsSem = nullptr;
            if (property->maxJobs != -1) {
                struct ORXOsapiSemaphoreProperty sp = {0, property->maxJobs};
                g->maxJobsSem = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_COUNTING, &sp);
                if (g->maxJobsSem == nullptr) {
                    JDLOG(ORX_LOG_BIT_ERROR, CREATE_NAME, ORX_LOG_CREATION_FAILURE_s, "max jobs count sem");
                    VRAKFastBufferPool_returnBuffer(d->groupPool, g);
                    g = nullptr;
                }
            }
            if (g != nullptr) {
                VRAKInlineList_init(&g->definedJobs);
                memset(&g->node, 0, sizeof(g->node));
                VRAKInlineList_addNodeToFrontEA(&d->groupList, &g->node);
            }
        }
    }
    leave(d->mutex, METHOD_NAME);
    return g;
}

int32_t ORXEventJobDispatcher_removeGroup(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherGroup *g,
                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_removeGroup";
    if (d == nullptr || g == nullptr || !takeDispatcher(d, METHOD_NAME)) {
        return 0;
    }
    int32_t ok = 1;
    if (--g->referenceCount == 0) {
        ok = destroyGroup(d, g, worker);
    }
    leave(d->mutex, METHOD_NAME);
    return ok;
}

struct ORXEventJobDispatcherDefinedJob *
ORXEventJobDispatcher_defineJob(struct ORXEventJobDispatcher *d, int32_t *resultCode,
                                struct ORXEventJobDispatcherGroup *g, int32_t units, const struct ORXNtpTime *timeout,
                                const void *jobData, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_defineJob";
    int32_t dummy;
    int32_t *result = resultCode != nullptr ? resultCode : &dummy;
    *result = ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE;
    if (d == nullptr || g == nullptr) {
        return nullptr;
    }
    /* Admission and the record's allocation share the group mutex section
     * that links the job: one lock pair on the common path. A group that
     * prunes its oldest unstarted job does so (under every lock, group last)
     * only when no new job can be admitted or allocated. */
    const int32_t policy = g->property.prunePolicy;
    bool admitted = false;
    if (policy == ORX_EVENT_JOB_DISPATCHER_PRUNE_OLDEST_UNSTARTED) {
        admitted = admitJob(d, g, nullptr);
    } else if (policy == ORX_EVENT_JOB_DISPATCHER_PRUNE_WAIT_TIMEOUT) {
        admitted = admitJob(d, g, timeout);
    }
    struct ORXEventJobDispatcherDefinedJob *job = nullptr;
    bool groupHeld = false;
    if (admitted) {
        groupHeld = enter(d->groupMutex, METHOD_NAME, "entering group EA") != 0;
        job = groupHeld ? takeDefinedJobRecord(d) : nullptr;
        if (job == nullptr) {
            if (groupHeld) {
                leave(d->groupMutex, METHOD_NAME);
                groupHeld = false;
            }
            giveJobUnits(d, g);
        }
    }
    if (job == nullptr && policy == ORX_EVENT_JOB_DISPATCHER_PRUNE_OLDEST_UNSTARTED) {
        job = pruneJobOldestUnstarted(d, g, worker);
    }
    if (job == nullptr) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "defined job pruning");
        return nullptr;
    }
    if (!groupHeld && !enter(d->groupMutex, METHOD_NAME, "entering group EA")) {
        return nullptr;
    }
    if (g->jobMatchFnc != nullptr && jobData != nullptr) {
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&g->definedJobs); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            struct ORXEventJobDispatcherDefinedJob *x = (struct ORXEventJobDispatcherDefinedJob *)n;
            if (g->jobMatchFnc(&x->data, jobData) == 0) {
                setFinalized(x, false);
                VRAKFastBufferPool_returnBuffer(d->definedJobPool, job);
                giveJobUnits(d, g);
                *result = ORX_EVENT_JOB_DISPATCHER_RESULT_EXISTS;
                leave(d->groupMutex, METHOD_NAME);
                return x;
            }
        }
    }
    memset(job, 0, sizeof(*job));
    resetLife(job);
    if (jobData != nullptr) {
        memcpy(&job->data, jobData, sizeof(job->data));
    }
    job->group = g;
    job->units = units;
    VRAKInlineList_addNodeToBackEA(&g->definedJobs, &job->node);
    *result = ORX_EVENT_JOB_DISPATCHER_RESULT_OK;
    leave(d->groupMutex, METHOD_NAME);
    return job;
}

namespace {

const char *const SCHEDULE_METHOD = "ORXEventJobDispatcher_scheduleJob";

/* What a caller asks of one scheduling besides the agent and the job. */
struct ScheduleRequest {
    const struct ORXEventJobDispatcherPriority *priority; /* null: none */
    const int32_t *units;                                 /* null: the job's own */
    const void *scheduleInformation;                      /* null: zeroed */
};

/* The mutexes a scheduling holds: the agent's thread mutex, and the
 * bucket's when it had tokens at the start (the lock order takes it
 * first). release() is the one exit that gives them back; a linked job
 * with the bucket held and tokens left hands the thread mutex to the token
 * distribution instead, which gives it back itself. */
struct ScheduleLocks {
    struct ORXEventJobDispatcher *d;
    struct ORXEventJobDispatcherTokenBucket *b;
    struct ORXEventJobDispatcherThread *t;
    bool bucketHeld;

    void release(bool linked) const noexcept
    {
        if (bucketHeld && linked && b->tokens != 0) {
            distributeTokens(d, b, t);
        } else {
            leave(t->mutex, SCHEDULE_METHOD);
        }
        if (bucketHeld) {
            leave(b->mutex, SCHEDULE_METHOD);
        }
    }
};

bool alreadyScheduled(const struct ORXEventJobDispatcherAgent *a,
                      const struct ORXEventJobDispatcherDefinedJob *job) noexcept
{
    for (struct VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&a->scheduledJobs); n != nullptr;
         n = VRAKSkiplistNode_getNext(n)) {
        if (((struct ORXEventJobDispatcherScheduledJob *)n->userData)->definedJob == job) {
            return true;
        }
    }
    return false;
}

void fillScheduledJob(struct ORXEventJobDispatcherScheduledJob *s, struct ORXEventJobDispatcherAgent *a,
                      struct ORXEventJobDispatcherDefinedJob *job, const ScheduleRequest &request) noexcept
{
    s->agent = a;
    s->definedJob = job;
    s->remainingUnits = request.units != nullptr ? *request.units : job->units;
    s->unitsAtScheduling = s->remainingUnits;
    s->groupData = &job->group->data;
    s->jobData = &job->data;
    s->scheduleInfo = &s->scheduleInformation;
    s->sequenceHigh = a->jobSequenceHigh;
    s->sequenceLow = a->jobSequenceLow;
    if (++a->jobSequenceLow == 0) {
        ++a->jobSequenceHigh;
    }
    if (request.scheduleInformation != nullptr) {
        memcpy(&s->scheduleInformation, request.scheduleInformation, sizeof(s->scheduleInformation));
    } else {
        memset(&s->scheduleInformation, 0, sizeof(s->scheduleInformation));
    }
    if (request.priority != nullptr) {
        s->priority = *request.priority;
        s->priorityAttribute = &s->priority;
    } else {
        s->priorityAttribute = nullptr;
    }
}

/* A new scheduled job, linked into the agent's list; null (the result set)
 * when no record was left or the link failed. The record (from the
 * thread's pool), the agent's list and its nodes (from the thread's
 * allocator) belong to the thread mutex, held throughout, so a sweep or a
 * prune (which take the thread mutex too) sees the new job only once it is
 * complete. The defined job's count is raised atomically: it falls only
 * under the group mutex, where the end of a job is decided, and a job being
 * scheduled is not finalized yet. */
struct ORXEventJobDispatcherScheduledJob *linkScheduledJob(struct ORXEventJobDispatcher *d,
                                                           struct ORXEventJobDispatcherAgent *a,
                                                           struct ORXEventJobDispatcherDefinedJob *job,
                                                           const ScheduleRequest &request, int32_t *result) noexcept
{
    struct ORXEventJobDispatcherThread *t = a->thread;
    struct ORXEventJobDispatcherScheduledJob *s = takeScheduledRecord(d, t);
    if (s == nullptr) {
        JDLOG(ORX_LOG_BIT_ERROR, SCHEDULE_METHOD, ORX_LOG_CREATION_FAILURE_s, "scheduled job get buffer from pool");
        return nullptr;
    }
    addScheduled(job);
    fillScheduledJob(s, a, job, request);
    JDLOG(ORX_LOG_BIT_DEBUG, SCHEDULE_METHOD, ORXEVENT_LOG_JOB_DISPATCHER_SCHEDULE_JOB_ppd, (void *)a, (void *)job,
          request.priority != nullptr ? request.priority->value[0] : -1);
    const int32_t r = insertScheduledJob(a, s);
    if (r == 1) {
        return s;
    }
    JDLOG(ORX_LOG_BIT_ERROR, SCHEDULE_METHOD, ORX_LOG_ANY_FAILURE_s,
          r == 0 ? "new scheduled job failed assertion" : "new scheduled job already exists");
    *result = r == 0 ? ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE : ORX_EVENT_JOB_DISPATCHER_RESULT_EXISTS;
    if (enter(d->groupMutex, SCHEDULE_METHOD, "entering group EA")) {
        removeScheduled(job);
        giveScheduledRecord(d, t, s, true);
        leave(d->groupMutex, SCHEDULE_METHOD);
    }
    return nullptr;
}

/* Older jobs of the same group take the new job's priority so that none of
 * them falls behind it. */
void raiseGroupPriority(struct ORXEventJobDispatcherAgent *a, struct ORXEventJobDispatcherScheduledJob *s,
                        const struct ORXEventJobDispatcherDefinedJob *job) noexcept
{
    struct VRAKSkiplistNode *keep = VRAKSkiplist_findNodeEA(&a->scheduledJobs, s);
    int32_t limit = VRAKSkiplist_getNodeCount(&a->scheduledJobs);
    for (int32_t i = 0; keep != nullptr && i < limit; ++i) {
        struct VRAKSkiplistNode *n = VRAKSkiplistNode_getNext(keep);
        if (n == nullptr) {
            break;
        }
        struct ORXEventJobDispatcherScheduledJob *x = (struct ORXEventJobDispatcherScheduledJob *)n->userData;
        if (x->definedJob->group != job->group) {
            keep = n;
            continue;
        }
        if (!removeNode(&a->scheduledJobs, x)) {
            JDLOG(ORX_LOG_BIT_ERROR, SCHEDULE_METHOD, ORX_LOG_ANY_FAILURE_s,
                  "could not remove re-sorting scheduled job");
            break;
        }
        if (s->priorityAttribute != nullptr) {
            x->priority = s->priority;
            x->priorityAttribute = &x->priority;
        } else {
            x->priorityAttribute = nullptr;
        }
        JDLOG(ORX_LOG_BIT_DEBUG, SCHEDULE_METHOD, ORXEVENT_LOG_JOB_DISPATCHER_REPRIORITIZE_JOB_ppd, (void *)a,
              (void *)job, s->priorityAttribute != nullptr ? s->priority.value[0] : -1);
        int32_t r = insertNode(&a->scheduledJobs, x);
        if (r != 1) {
            JDLOG(ORX_LOG_BIT_ERROR, SCHEDULE_METHOD, ORX_LOG_ANY_FAILURE_s,
                  r == 0 ? "re-sorted scheduled job failed assertion" : "re-sorted scheduled job already exists");
        }
        const struct VRAKSkiplistNode *firstNode = VRAKSkiplist_getFirstNode(&a->scheduledJobs);
        if (firstNode != nullptr && firstNode->userData == x) {
            a->resortNeeded = 1;
        }
    }
}

/* The agent's bookkeeping of a newly linked job: its wanted units, a
 * resort when it came first, and the priorities of its group. */
void noteLinkedJob(struct ORXEventJobDispatcherAgent *a, struct ORXEventJobDispatcherScheduledJob *s,
                   const struct ORXEventJobDispatcherDefinedJob *job) noexcept
{
    if (s->remainingUnits > 0) {
        int64_t w = (int64_t)a->wantedUnits + s->remainingUnits;
        a->wantedUnits = w > INT32_MAX ? INT32_MAX : (int32_t)w;
    }
    const struct VRAKSkiplistNode *firstNode = VRAKSkiplist_getFirstNode(&a->scheduledJobs);
    if (!a->resortNeeded && firstNode != nullptr && firstNode->userData == s) {
        a->resortNeeded = 1;
    }
    if (a->bucket->jobPriorityCompareFnc != nullptr) {
        raiseGroupPriority(a, s, job);
    }
}

} // namespace

void ORXEventJobDispatcher_scheduleJob(struct ORXEventJobDispatcher *d, int32_t *resultCode,
                                       struct ORXEventJobDispatcherAgent *a,
                                       struct ORXEventJobDispatcherDefinedJob *job,
                                       const struct ORXEventJobDispatcherPriority *priority, int32_t allowDuplicates,
                                       const int32_t *units, const void *scheduleInformation) noexcept
{
    int32_t dummy;
    int32_t *result = resultCode != nullptr ? resultCode : &dummy;
    *result = ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE;
    if (d == nullptr || a == nullptr || job == nullptr) {
        return;
    }
    struct ORXEventJobDispatcherTokenBucket *b = a->bucket;
    struct ORXEventJobDispatcherThread *t = a->thread;
    /* The bucket mutex is needed only for a distribution. A bucket with
     * tokens is taken first (the lock order), and the distribution then
     * takes over the thread mutex held for the new job; a bucket without
     * tokens is left alone, and looked at again once the job is linked (see
     * the end). Everything else belongs to the thread and group mutexes. */
    const bool bucketHeld = peekTokens(b) != 0 && enter(b->mutex, SCHEDULE_METHOD, "entering bucket EA") != 0;
    if (!enter(t->mutex, SCHEDULE_METHOD, "entering thread EA")) {
        if (bucketHeld) {
            leave(b->mutex, SCHEDULE_METHOD);
        }
        return;
    }
    const ScheduleLocks locks{d, b, t, bucketHeld};
    struct ORXEventJobDispatcherScheduledJob *s = nullptr;
    if (!allowDuplicates && alreadyScheduled(a, job)) {
        *result = ORX_EVENT_JOB_DISPATCHER_RESULT_EXISTS;
    } else {
        s = linkScheduledJob(d, a, job, ScheduleRequest{priority, units, scheduleInformation}, result);
    }
    if (s != nullptr) {
        noteLinkedJob(a, s, job);
    }
    locks.release(s != nullptr);
    if (s == nullptr) {
        return;
    }
    *result = ORX_EVENT_JOB_DISPATCHER_RESULT_OK;
    /* Tokens become non-zero only in a refill, which distributes them in the
     * same bucket-mutex section and reaches this agent under the thread
     * mutex released above: either it comes later and sees the new job, or
     * its store of the tokens happened before that mutex was ours and is
     * read here. So a bucket seen without tokens needs no distribution, and
     * its mutex is not taken (the common case of a bucket that releases jobs
     * once per refill). */
    if (!bucketHeld && peekTokens(b) != 0 && enter(b->mutex, SCHEDULE_METHOD, "entering bucket EA")) {
        if (b->tokens != 0) {
            distributeTokens(d, b);
        }
        leave(b->mutex, SCHEDULE_METHOD);
    }
}

int32_t ORXEventJobDispatcher_finalizeJob(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherDefinedJob *job,
                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_finalizeJob";
    if (d == nullptr || job == nullptr) {
        return 0;
    }
    /* A job with scheduled instances is only marked: the sweep of its last
     * instance sees the mark in the same word and destroys it, so no mutex
     * is needed (the job may be gone as soon as the mark is set). The public
     * field is set first, while the job surely lives. */
    uint32_t life = loadLife(job);
    if (life >= kLifeOneScheduled) {
        __atomic_store_n(&job->finalized, 1, __ATOMIC_RELAXED);
        while (life >= kLifeOneScheduled && !__atomic_compare_exchange_n(lifeWord(job), &life, life | kLifeFinalized,
                                                                         true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {}
        if (life >= kLifeOneScheduled) {
            return 1;
        }
    }
    /* No instance left: destroyed now, under the group mutex. */
    if (!enter(d->groupMutex, METHOD_NAME, "entering group EA")) {
        return 0;
    }
    life = setFinalized(job, true);
    int32_t ok = (life >> 1) == 0 ? destroyJob(d, job, worker) : 1;
    leave(d->groupMutex, METHOD_NAME);
    return ok;
}

int32_t ORXEventJobDispatcher_retrieveJobInfo(struct ORXEventJobDispatcher *d, int32_t *found, int32_t *units,
                                              void *jobData, struct ORXEventJobDispatcherGroup *g, int32_t flag,
                                              int32_t groupMutexHeld) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_retrieveJobInfo";
    if (d == nullptr || g == nullptr || found == nullptr) {
        return 0;
    }
    if (!groupMutexHeld && !enter(d->groupMutex, METHOD_NAME, "entering group EA")) {
        return 0;
    }
    *found = 0;
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&g->definedJobs);
    if (flag == 0 && n != nullptr) {
        struct ORXEventJobDispatcherDefinedJob *j = (struct ORXEventJobDispatcherDefinedJob *)n;
        *found = 1;
        if (units != nullptr) {
            *units = j->units;
        }
        if (jobData != nullptr) {
            memcpy(jobData, &j->data, sizeof(j->data));
        }
    }
    if (!groupMutexHeld) {
        leave(d->groupMutex, METHOD_NAME);
    }
    return 1;
}
