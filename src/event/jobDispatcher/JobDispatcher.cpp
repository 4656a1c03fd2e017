/* Job dispatcher record, execution threads and agents.
 *
 * Ownership: the dispatcher owns six fast buffer pools from which every
 * thread, bucket, group, agent, defined job and scheduled job comes; the
 * lists (threads, buckets, groups) and reference counts belong to the
 * dispatcher mutex. A thread's ready list and the scheduled-job lists of the
 * agents on that thread belong to the thread mutex; agents run with it held.
 * The nodes of those lists come from the thread's own allocator, and their
 * records from the thread's own pool unless the dispatcher bounds them
 * (ThreadRecord, JobDispatcher_impl.h), both under the thread mutex; the
 * heads of the lists come from the dispatcher's allocator when an agent
 * buffer is made, under the group mutex, and a list uses the thread's
 * allocator only while its agent lives. Lock order: dispatcher, bucket,
 * thread, group.
 *
 * Life cycle: new -> (assertThread/assertTokenBucket/assertAgent/...) ->
 * preShutdownWakeup -> shutdown -> delete. A token bucket with a refill
 * event is freed only by that event (the generator holds pointers to the
 * bucket and the dispatcher until the event drops itself): shutdown makes
 * such events due at once, and delete waits for them, or fails and frees
 * nothing while one is still pending. An execution thread's record,
 * semaphores and worker stay alive until its thread function has returned:
 * destroying a thread that does not finish in time keeps the record and
 * reports failure, and shutdown waits for it without bound before anything
 * the thread uses is freed.
 */
#include "event/jobDispatcher/JobDispatcher.h"

#include <string.h>

#include "event/jobDispatcher/JobDispatcher_impl.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/threadFactory/ThreadFactory.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"

using namespace zeph::event::detail;

namespace zeph::event::detail {

void logEnterFailure(const char *method, const char *text) noexcept
{
    JDLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, text);
}


namespace {

// Tells the CPU that this is a wait loop. On other architectures the body is empty, so the spin in
// enterContended then runs without pauses and is bounded just by its clock and round limits.
inline void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

/* The bounded spin of a contended enter: rounds of pauses, each followed by
 * one attempt, for at most kSpinNanoseconds of the monotonic clock (a pause
 * lasts from a few to over a hundred cycles, depending on the CPU). That is
 * longer than the sections the job path holds (an agent run and its sweep
 * of a few hundred jobs), much shorter than a time slice. The round cap
 * ends the spin should the clock not move. */
constexpr uint64_t kSpinNanoseconds = 40000;
// A tryTake touches memory shared with the holder, so the taker waits 16 pauses between two
// attempts.
constexpr int32_t kPausesPerRound = 16;
// The clock is read on rounds 4, 8, 12 and so on, so the spin can run past kSpinNanoseconds by up
// to four rounds.
constexpr int32_t kRoundsPerClockLook = 4;
// With 16 pauses a round, this caps the spin at 4096 * 16 = 65536 pauses.
constexpr int32_t kSpinRoundsMax = 4096;

} // namespace

// Returns 1 with the mutex held, or 0 with a failure logged and the mutex not held. It spins with
// tryTake first and falls back to a blocking take when the time or the rounds run out.
int32_t enterContended(struct ORXOsapiSemaphore *mutex, const char *method, const char *text) noexcept
{
    /* Sleeping in the kernel costs both sides a system call (the holder
     * must wake the sleeper when it gives) and the sleeper a wake-up that
     * can take longer than the section it waited for; the job path's
     * sections are short, so the taker first waits on its CPU. */
    const uint64_t start = ORXOsapiUtility_gethrtime();
    // Rounds count from 1, so the clock is first looked at after four full rounds and not before
    // the first attempt.
    for (int32_t round = 1; round <= kSpinRoundsMax; ++round) {
        for (int32_t k = 0; k < kPausesPerRound; ++k) {
            cpuRelax();
        }
        // TIMEOUT means that somebody else holds the mutex and the spin goes on. Any other status
        // apart from OK is a real failure, which ends the call at once instead of going on to the
        // blocking take.
        const int32_t status = ORXOsapiSemaphore_tryTake(mutex);
        if (status == ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            return 1;
        }
        if (status != ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
            logEnterFailure(method, text);
            return 0;
        }
        // A start of 0 stands for a clock that gave no time. The spin then ends at the first look,
        // after 4 rounds or 64 pauses, because a difference from 0 would say nothing about the
        // time spent here.
        if (round % kRoundsPerClockLook == 0 &&
            (start == 0 || ORXOsapiUtility_gethrtime() - start >= kSpinNanoseconds)) {
            break;
        }
    }
    // Takes without a timeout, so from here on the caller sleeps until the holder gives the mutex
    // back.
    if (ORXOsapiSemaphore_take(mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        return 1;
    }
    logEnterFailure(method, text);
    return 0;
}

// The dispatcher mutex comes first in the lock order, so the caller must hold no bucket, thread or
// group mutex. It blocks directly, without the spin of enterContended. On 0 the error is logged
// and there is nothing to release; on 1 the caller must end with leave(d->mutex, ...).
int32_t takeDispatcher(struct ORXEventJobDispatcher *d, const char *method) noexcept
{
    if (ORXOsapiSemaphore_take(d->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        JDLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_TAKE_FAILURE);
        return 0;
    }
    return 1;
}

// Callers add in 64 bits and narrow the sum here, so the addition itself cannot overflow. For
// example 2147483000 + 1000 = 2147484000 comes back as 2147483646, and a sum below INT32_MIN comes
// back as INT32_MIN.
int32_t saturateTokens(int64_t value) noexcept
{
    /* INT32_MAX - 1 keeps one value of head room so that no later +1 wraps. */
    if (value > INT32_MAX - 1) {
        return INT32_MAX - 1;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return (int32_t)value;
}

// Takes out the node that refers to userData and gives the node back to the list's allocator; the
// record itself is left to the caller. Returns 0 if there is no such node. The list searches by
// its order function, so the fields which that function reads must still agree with the node's
// place in the list.
int32_t removeNode(struct VRAKSkiplist *list, void *userData) noexcept
{
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(list, userData);
    if (node == nullptr) {
        return 0;
    }
    VRAKSkiplist_deleteNode(list, node);
    return 1;
}

// Returns 1 for a new entry, 2 if the list already held an entry that compares equal, and 0 if no
// node could be had. With 2 the list still refers to the old record, so a caller that wants its
// own record listed has to test for exactly 1.
int32_t insertNode(struct VRAKSkiplist *list, void *userData) noexcept
{
    int32_t existed = 0;
    struct VRAKSkiplistNode *node = VRAKSkiplist_assertNodeEA(list, &existed, userData, 0, 0);
    if (node == nullptr) {
        return 0;
    }
    return existed ? 2 : 1;
}

// Sorts a bucket's agents by falling priority, then by age; param is the bucket. The user function
// returns a positive value when its left side ranks higher, and the sign is turned round because
// the skiplist puts smaller entries first: a result of 5 becomes -1 and a goes ahead of b.
int32_t agentOrder(const void *left, const void *right, void *param) noexcept
{
    const struct ORXEventJobDispatcherAgent *a = (const struct ORXEventJobDispatcherAgent *)left;
    const struct ORXEventJobDispatcherAgent *b = (const struct ORXEventJobDispatcherAgent *)right;
    const struct ORXEventJobDispatcherTokenBucket *bucket = (const struct ORXEventJobDispatcherTokenBucket *)param;
    if (bucket->agentPriorityCompareFnc != nullptr) {
        if (a->priorityAttribute != nullptr && b->priorityAttribute != nullptr) {
            int32_t c = bucket->agentPriorityCompareFnc(a->priorityAttribute, b->priorityAttribute);
            if (c != 0) {
                return c > 0 ? -1 : 1;
            }
        } else if (a->priorityAttribute != b->priorityAttribute) {
            // Exactly one attribute is null here, since two nulls fail the test and two non-nulls
            // took the branch above. Comparing the addresses puts the agent without an attribute
            // ahead of the one with it, which keeps the order consistent without calling the user
            // function on null.
            return (uintptr_t)a->priorityAttribute < (uintptr_t)b->priorityAttribute ? -1 : 1;
        }
    }
    // Equal priorities fall back to the creation number from the bucket's agentSequence, so the
    // older agent goes first. Distinct numbers also keep two agents of equal priority from being
    // taken for the same list entry.
    if (a->sequenceNumber != b->sequenceNumber) {
        return a->sequenceNumber < b->sequenceNumber ? -1 : 1;
    }
    return 0;
}

// Sorts the scheduled jobs of one agent, with the agent as param. Its bucket supplies the priority
// function, so the agent's bucket must be set before jobs are inserted; without a bucket or a
// function the order is plain sequence order. The attributes are handed to the function as they
// are, null included.
int32_t scheduledJobOrder(const void *left, const void *right, void *param) noexcept
{
    const struct ORXEventJobDispatcherScheduledJob *a = (const struct ORXEventJobDispatcherScheduledJob *)left;
    const struct ORXEventJobDispatcherScheduledJob *b = (const struct ORXEventJobDispatcherScheduledJob *)right;
    const struct ORXEventJobDispatcherAgent *agent = (const struct ORXEventJobDispatcherAgent *)param;
    if (agent->bucket != nullptr && agent->bucket->jobPriorityCompareFnc != nullptr) {
        int32_t c = agent->bucket->jobPriorityCompareFnc(a->priorityAttribute, b->priorityAttribute);
        if (c != 0) {
            return c > 0 ? -1 : 1;
        }
    }
    // The sequence number is one wide counter in two halves, so the high half decides first. For
    // example (high 1, low 900) goes before (high 2, low 3).
    if (a->sequenceHigh != b->sequenceHigh) {
        return a->sequenceHigh < b->sequenceHigh ? -1 : 1;
    }
    if (a->sequenceLow != b->sequenceLow) {
        return a->sequenceLow < b->sequenceLow ? -1 : 1;
    }
    return 0;
}

} // namespace zeph::event::detail

namespace {

// Gives scheduledJobOrder the plain signature the skiplist expects. The list hands back as p the
// parameter from its initialisation: the agent for a job list and, in agentOrderFnc, the bucket
// for an agent list.
int scheduledJobOrderFnc(const void *l, const void *r, void *p)
{
    return zeph::event::detail::scheduledJobOrder(l, r, p);
}

int agentOrderFnc(const void *l, const void *r, void *p) { return zeph::event::detail::agentOrder(l, r, p); }

// The count matters to the counting semaphore, which passes the bound of the defined-job pool; the
// mutexes and the binary semaphore pass 0. Returns null on failure, which the pool initialisers
// leave in the record for a later check.
struct ORXOsapiSemaphore *newSemaphore(int32_t kind, int32_t count) noexcept
{
    struct ORXOsapiSemaphoreProperty p = {0, count};
    return ORXOsapiSemaphore_new(kind, &p);
}

// Acquire pairs with the release in atomicStore: whoever reads finished as 1 also sees everything
// the execution thread wrote before it set the flag. The valid flag is handed over in the same
// way.
int32_t atomicLoad(const volatile int32_t *w) noexcept { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }

void atomicStore(volatile int32_t *w, int32_t v) noexcept { __atomic_store_n(w, v, __ATOMIC_RELEASE); }

/* ---- pool buffer initialisers ------------------------------------------- */

int32_t definedJobInit(void *, void *buffer) noexcept
{
    // The buffer is a DefinedJobRecord, the same size that the pool was created with, and not just
    // the public defined-job structure.
    memset(buffer, 0, sizeof(zeph::event::detail::DefinedJobRecord));
    return 1;
}

int32_t scheduledJobInit(void *, void *buffer) noexcept
{
    struct ORXEventJobDispatcherScheduledJob *j = (struct ORXEventJobDispatcherScheduledJob *)buffer;
    memset(j, 0, sizeof(*j));
    // The record points into itself, so a bytewise copy of it would still refer to the information
    // of the original.
    j->scheduleInfo = &j->scheduleInformation;
    return 1;
}

int32_t groupInit(void *, void *buffer) noexcept
{
    memset(buffer, 0, sizeof(struct ORXEventJobDispatcherGroup));
    return 1;
}

/* Named as the pool's initialiser; a missing skiplist is found at creation. */
int32_t ORXEventJobDispatcherAgent_initBufferPoolBuffer(void *param, void *buffer) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcherAgent_initBufferPoolBuffer";
    struct ORXEventJobDispatcher *d = (struct ORXEventJobDispatcher *)param;
    struct ORXEventJobDispatcherAgent *a = (struct ORXEventJobDispatcherAgent *)buffer;
    memset(a, 0, sizeof(*a));
    // The agent is given to the list as the order parameter, so scheduledJobOrder can reach the
    // bucket through it. The list is made once per buffer and then serves every agent that uses
    // the buffer.
    if (!VRAKSkiplist_init_ex(&a->scheduledJobs, &d->scheduledJobsDescription, scheduledJobOrderFnc, a, nullptr, 0,
                              0)) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "scheduled jobs list");
        // Clearing the list clears its magic. That is the mark by which assertAgent refuses the
        // buffer and agentFinalize leaves the list alone.
        memset(&a->scheduledJobs, 0, sizeof(a->scheduledJobs));
    }
    // Success is reported even without a list, so the pool keeps the buffer; the lack shows when
    // assertAgent takes the buffer out.
    return 1;
}

void agentFinalize(void *, void *buffer) noexcept
{
    struct ORXEventJobDispatcherAgent *a = (struct ORXEventJobDispatcherAgent *)buffer;
    // A buffer whose list could not be made has no magic and holds nothing to finalize.
    if (a->scheduledJobs.magic == VRAK_SKIPLIST_MAGIC) {
        VRAKSkiplist_finalize(&a->scheduledJobs);
    }
}

// Builds the worker, the wake-up semaphore and the mutex in this order and stops at the first
// failure. It still reports success to the pool: the parts not reached stay null from the memset,
// and createThread rejects a buffer with such a gap.
int32_t ORXEventJobDispatcherThread_initBufferPoolBuffer(void *param, void *buffer) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcherThread_initBufferPoolBuffer";
    struct ORXEventJobDispatcher *d = (struct ORXEventJobDispatcher *)param;
    struct ORXEventJobDispatcherThread *t = (struct ORXEventJobDispatcherThread *)buffer;
    // Clears the whole ThreadRecord, which also holds the node allocator and the record pool;
    // createThread reads their null state as not made yet.
    memset(buffer, 0, sizeof(zeph::event::detail::ThreadRecord));
    char name[64];
    // The buffer has no thread number yet, so the worker starts with index -1 in its name.
    // createThread renames it when an OS thread is started.
    ORXOsapiThread_createParticipantThreadName(name, "qCo", d->property.threadNameIdentifier, -1, "Dsp");
    t->worker = VRAKWorkerFactory_createWorker(d->workerFactory, name);
    if (t->worker == nullptr) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "worker");
        return 1;
    }
    t->unblockSem = newSemaphore(ORX_OSAPI_SEMAPHORE_KIND_BINARY, 0);
    if (t->unblockSem == nullptr) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "unblock sem");
        return 1;
    }
    t->mutex = newSemaphore(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, 0);
    if (t->mutex == nullptr) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "thread EA");
        return 1;
    }
    t->dispatcher = d;
    return 1;
}

void threadFinalize(void *param, void *buffer) noexcept
{
    struct ORXEventJobDispatcher *d = (struct ORXEventJobDispatcher *)param;
    struct ORXEventJobDispatcherThread *t = (struct ORXEventJobDispatcherThread *)buffer;
    if (t->worker != nullptr) {
        // The worker goes back to the factory given to ORXEventJobDispatcher_new, so that factory
        // has to outlive the dispatcher's pools.
        VRAKWorkerFactory_destroyWorkerEx(d->workerFactory, t->worker, nullptr);
    }
    ORXOsapiSemaphore_delete(t->unblockSem);
    ORXOsapiSemaphore_delete(t->mutex);
    /* Its agents gave their records and nodes back, and their lists left its
     * allocator, when they were destroyed. */
    struct zeph::event::detail::ThreadRecord *r = zeph::event::detail::threadRecord(t);
    VRAKFastBufferPool_delete(r->jobPool);
    // The create function doubles as the mark that an allocator exists. Buffers that the pool made
    // but that createThread did not use have none.
    if (r->jobNodes.createNodeFnc != nullptr) {
        VRAKSkiplist_deleteDefaultAllocator(&r->jobNodes);
    }
}

int32_t ORXEventJobDispatcherTokenBucket_initBufferPoolBuffer(void *param, void *buffer) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcherTokenBucket_initBufferPoolBuffer";
    struct ORXEventJobDispatcher *d = (struct ORXEventJobDispatcher *)param;
    struct ORXEventJobDispatcherTokenBucket *b = (struct ORXEventJobDispatcherTokenBucket *)buffer;
    memset(b, 0, sizeof(*b));
    // The list comes before the mutex and a failure returns early, so a buffer without a list has
    // no mutex either. The bucket is the order parameter through which agentOrder finds the
    // priority function.
    if (!VRAKSkiplist_init_ex(&b->agents, &d->agentsDescription, agentOrderFnc, b, nullptr, 0, 0)) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "bucket agents skiplist");
        memset(&b->agents, 0, sizeof(b->agents));
        return 1;
    }
    b->mutex = newSemaphore(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, 0);
    if (b->mutex == nullptr) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "bucket EA");
    }
    return 1;
}

void bucketFinalize(void *, void *buffer) noexcept
{
    struct ORXEventJobDispatcherTokenBucket *b = (struct ORXEventJobDispatcherTokenBucket *)buffer;
    // Without the magic the initialiser failed on the list, and there is nothing in it to
    // finalize.
    if (b->agents.magic == VRAK_SKIPLIST_MAGIC) {
        VRAKSkiplist_finalize(&b->agents);
    }
    ORXOsapiSemaphore_delete(b->mutex);
}

/* The expected node count of a scheduled-job node allocator. */
uint32_t jobNodesExpected(const struct ORXEventJobDispatcher *d) noexcept
{
    // An allocator is asked to expect at least one node: an initial size of 0 or below gives 1,
    // while 32 stays 32.
    return (uint32_t)(d->property.scheduledJobPool.initial > 0 ? d->property.scheduledJobPool.initial : 1);
}

// The dispatcher is the parameter of both the initialiser and the finaliser. They can run whenever
// the pool grows or is deleted, so the factory and list descriptions they read must be set before
// the pool is made and must live until it is gone.
struct VRAKFastBufferPool *newPool(struct ORXEventJobDispatcher *d,
                                   const struct ORXEventJobDispatcherPoolGrowth *growth, int32_t size,
                                   const char *typeName, VRAKFastBufferPoolBufferInitializeFunction init,
                                   VRAKFastBufferPoolBufferFinalizeFunction fini) noexcept
{
    struct VRAKFastBufferPoolProperty p = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    p.growth.initial = growth->initial;
    p.growth.maximal = growth->maximal;
    p.growth.increment = growth->increment;
    // Just the growth figures come from the caller; the other properties keep the pool's defaults.
    return VRAKFastBufferPool_newWithParams(size, 8, init, d, fini, d, &p, typeName,
                                            VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME);
}

/* The dispatcher's scheduled-job pool, and each thread's (whose growth is
 * the same, without a bound: the dispatcher's bound, when there is one,
 * keeps the records in its own pool). */
struct VRAKFastBufferPool *newScheduledJobPool(struct ORXEventJobDispatcher *d,
                                               const struct ORXEventJobDispatcherPoolGrowth *growth) noexcept
{
    return newPool(d, growth, sizeof(struct ORXEventJobDispatcherScheduledJob),
                   "ORXOsapiAlignment_getAlignmentOf(struct ORXEventJobDispatcherScheduledJob)", scheduledJobInit,
                   nullptr);
}

// Frees a dispatcher that is complete or was only partly built, as ORXEventJobDispatcher_new ends
// here on failure too. This relies on the record having been zeroed, so that a part not reached is
// null. The caller must make sure that no execution thread and no pending refill event still uses
// the record.
void deleteParts(struct ORXEventJobDispatcher *d) noexcept
{
    // The pools go before the allocators: deleting the agent and bucket pools runs finalisers that
    // end skiplists, and the heads of those lists belong to the allocators freed below.
    VRAKFastBufferPool_delete(d->scheduledJobPool);
    VRAKFastBufferPool_delete(d->definedJobPool);
    VRAKFastBufferPool_delete(d->agentPool);
    VRAKFastBufferPool_delete(d->groupPool);
    VRAKFastBufferPool_delete(d->tokenBucketPool);
    VRAKFastBufferPool_delete(d->threadPool);
    if (d->agentsDescription.createNodeFnc != nullptr) {
        VRAKSkiplist_deleteDefaultAllocatorSafe(&d->agentsDescription);
    }
    if (d->scheduledJobsDescription.createNodeFnc != nullptr) {
        VRAKSkiplist_deleteDefaultAllocator(&d->scheduledJobsDescription);
    }
    ORXOsapiSemaphore_delete(d->jobsCountSem);
    ORXOsapiSemaphore_delete(d->groupMutex);
    ORXOsapiSemaphore_delete(d->mutex);
    // A factory passed in by the creator belongs to the creator and is left alone.
    if (d->ownsThreadFactory) {
        ORXOsapiThreadFactory_delete(d->threadFactory);
    }
    ORXOsapiHeap_freeStructure(d);
}

/* ---- execution threads -------------------------------------------------- */

/* One run over the ready agents. Returns 0 when the thread mutex failed. */
int32_t runReadyAgents(struct ORXEventJobDispatcherThread *t, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcherThread_spawnedFnc";
    struct ORXEventJobDispatcher *d = t->dispatcher;
    if (!enter(t->mutex, METHOD_NAME, "entering thread EA")) {
        return 0;
    }
    struct VRAKInlineListNode *n;
    // Asks for the first agent anew on each turn, because the turn ends by taking that agent off
    // the list. The thread mutex stays held for the whole run, so destroyAgent, which needs it,
    // cannot free an agent while its function is running.
    while ((n = VRAKInlineList_getFirst(&t->readyList)) != nullptr) {
        struct ORXEventJobDispatcherAgent *a = (struct ORXEventJobDispatcherAgent *)n;
        struct ORXEventJobDispatcherTokenBucket *b = a->bucket;
        // The agent function gets the units granted to it and returns those it did not use. It may
        // work on its scheduled jobs directly, since the thread mutex that guards them is held.
        int32_t unused =
            a->agentFnc(&b->parameters, &t->parameters, &a->parameters, a->grantedUnits, &a->scheduledJobs, worker);
        // The grant is used up by this call; left in place it would be handed out a second time
        // when the agent is next made ready.
        a->grantedUnits = 0;
        /* Units per token is never 0: buckets refuse such properties. */
        int32_t u = __atomic_load_n(&b->property.unitsPerToken, __ATOMIC_RELAXED);
        if (u > 0) {
            // Units turn back into whole tokens, rounded towards zero. With 1000 units per token,
            // 2500 unused units return 2 tokens and 999 return none. A negative result of -1700
            // gives -1, which lowers the carry-over.
            int32_t back = unused / u;
            // The group mutex also guards the bucket's carry-over here, as agents on other threads
            // may share the bucket. It comes after the thread mutex in the lock order. If it
            // cannot be entered, the tokens are not given back.
            if (back != 0 && enter(d->groupMutex, METHOD_NAME, "entering group EA")) {
                b->carryOver = saturateTokens((int64_t)b->carryOver + back);
                leave(d->groupMutex, METHOD_NAME);
            }
        }
        // The sweep of finished jobs needs the thread mutex too, so it runs before the agent
        // leaves the ready list and the lock is released.
        findFinishedJobs(d, a, worker);
        // Without this removal the loop would find the same agent again and not end.
        VRAKInlineList_removeNodeEA(&t->readyList, &a->node);
    }
    leave(t->mutex, METHOD_NAME);
    return 1;
}

// Body of an execution thread: it sleeps on unblockSem, takes the optional exclusive area, runs
// the ready agents and sleeps again until valid is cleared. One wake-up serves all agents that are
// ready at that moment, so several gives that merge in the binary semaphore lose no work.
void *ORXEventJobDispatcherThread_spawnedFnc(void *param) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcherThread_spawnedFnc";
    struct ORXEventJobDispatcherThread *t = (struct ORXEventJobDispatcherThread *)param;
    struct ORXEventJobDispatcher *d = t->dispatcher;
    // The function itself is tested, so the association is skipped where the platform layer does
    // not provide it.
    if (ORXOsapiThread_associateWorker != nullptr) {
        ORXOsapiThread_associateWorker(t->worker);
    }
    if (d->threadListener != nullptr && d->threadListener->onThreadStarted != nullptr) {
        d->threadListener->onThreadStarted(d, d->threadListener->onThreadStartedParam, t->worker);
    }
    const struct ORXNtpTime oneSecond = {1, 0};
    while (atomicLoad(&t->valid)) {
        if (ORXOsapiSemaphore_take(t->unblockSem, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "taking unblock sem");
            break;
        }
        // invalidateThread clears valid before it gives the semaphore, so a wake-up meant to end
        // the thread is recognised here before any agent runs.
        if (!atomicLoad(&t->valid)) {
            break;
        }
        int32_t entered = 0;
        bool stop = false;
        bool skip = false;
        // The caller's exclusive area is taken before the thread mutex, which runReadyAgents
        // enters, and is left after it.
        if (t->eaBeforeAgentFncs != nullptr) {
            for (;;) {
                int32_t reason = 0;
                // Waits at most a second at a time so that valid is looked at again. A thread held
                // up by the owner of the area therefore notices its end within about a second.
                entered =
                    VRAKWorker_enterExclusiveAreaWithTimeout(t->worker, &reason, t->eaBeforeAgentFncs, &oneSecond);
                if (!atomicLoad(&t->valid)) {
                    if (!entered && reason != VRAK_EA_FAIL_REASON_TIMEOUT) {
                        JDPLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "eaBeforeAgentFncs EA");
                    }
                    // The area may just have been entered on this pass, so the thread cannot
                    // simply return; the stop branch below leaves it first.
                    stop = true;
                    break;
                }
                if (entered) {
                    break;
                }
                if (reason != VRAK_EA_FAIL_REASON_TIMEOUT) {
                    JDPLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "eaBeforeAgentFncs EA");
                    // An error other than a timeout gives up this wake-up. The agents stay in the
                    // ready list and are run on the next one.
                    skip = true;
                    break;
                }
            }
        }
        if (stop) {
            if (entered) {
                int32_t reason = 0;
                if (!VRAKWorker_leaveExclusiveArea(t->worker, &reason, t->eaBeforeAgentFncs)) {
                    JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "leaving eaBeforeAgentFncs EA");
                }
            }
            break;
        }
        if (skip) {
            continue;
        }
        runReadyAgents(t, t->worker);
        if (entered) {
            int32_t reason = 0;
            if (!VRAKWorker_leaveExclusiveArea(t->worker, &reason, t->eaBeforeAgentFncs)) {
                JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "leaving eaBeforeAgentFncs EA");
            }
        }
    }
    // The listener is told while the record and the worker are still in place; once finished is
    // set, destroyThread may reclaim both.
    if (d->threadListener != nullptr && d->threadListener->onThreadStopped != nullptr) {
        d->threadListener->onThreadStopped(d, d->threadListener->onThreadStoppedParam, t->worker);
    }
    // Must be the last use of t and d on this thread. A waiting destroyThread returns the record
    // to the pool as soon as it reads 1.
    atomicStore(&t->finished, 1);
    return nullptr;
}

void *threadSpawned(void *param) { return ORXEventJobDispatcherThread_spawnedFnc(param); }

// Takes a record from the pool, fills it and starts the OS thread unless the property says
// noOsThread. The caller holds the dispatcher mutex, which guards the pool and the thread list. On
// failure the buffer goes back to the pool, nothing is listed and null is returned.
struct ORXEventJobDispatcherThread *createThread(struct ORXEventJobDispatcher *d, const void *params,
                                                 struct VRAKExclusiveArea *ea,
                                                 const struct ORXEventJobDispatcherThreadProperty *property) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_createThread";
    struct ORXEventJobDispatcherThread *t =
        (struct ORXEventJobDispatcherThread *)VRAKFastBufferPool_getBuffer(d->threadPool);
    if (t == nullptr) {
        JDPLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Thread buffer from pool");
        return nullptr;
    }
    /* The thread's job-node allocator and record pool are made on the
     * buffer's first use (not when the pool grows: most buffers never run). */
    struct ThreadRecord *r = threadRecord(t);
    // The allocator stays with the buffer when the thread ends, so a reused buffer skips this
    // step. It takes its maximum level from the dispatcher's description, because agent lists move
    // between the two allocators.
    if (r->jobNodes.createNodeFnc == nullptr &&
        !VRAKSkiplist_newHandOverAllocator(&r->jobNodes, d->scheduledJobsDescription.maximumLevel,
                                           jobNodesExpected(d))) {
        // Leaves no half-made allocator behind: the create function is null again, which the check
        // below turns into a failure.
        memset(&r->jobNodes, 0, sizeof(r->jobNodes));
    }
    // With a bound on the scheduled jobs the thread has no pool of its own and its records come
    // from the dispatcher's pool, where they can be counted together.
    if (r->jobPool == nullptr && !scheduledJobsBounded(d)) {
        r->jobPool = newScheduledJobPool(d, &d->property.scheduledJobPool);
    }
    // Gathers the failures that the pool initialiser kept quiet about and those of the two steps
    // above. A missing record pool counts as a failure just when the jobs are not bounded.
    if (t->worker == nullptr || t->unblockSem == nullptr || t->mutex == nullptr ||
        r->jobNodes.createNodeFnc == nullptr || (r->jobPool == nullptr && !scheduledJobsBounded(d))) {
        JDPLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Thread buffer from pool");
        VRAKFastBufferPool_returnBuffer(d->threadPool, t);
        return nullptr;
    }
    t->property = *property;
    // A thread without an OS thread has no function to wait for, so it counts as finished from the
    // start; otherwise destroyThread and delete would wait for it in vain.
    t->finished = property->noOsThread ? 1 : 0;
    // The two counts rise together in assertThread but fall apart: the last detach stops the
    // thread, and the last remove destroys its record.
    t->attachCount = 1;
    t->detachCount = 1;
    // Must be set before the OS thread starts, as its loop tests the flag first and would end at
    // once on 0.
    t->valid = 1;
    t->agentCount = 0;
    t->osThread = nullptr;
    t->eaBeforeAgentFncs = ea;
    memset(&t->parameters, 0, sizeof(t->parameters));
    if (params != nullptr) {
        // Copies the full size of the parameter structure, so params must point to at least that
        // many bytes.
        memcpy(&t->parameters, params, sizeof(t->parameters));
    }
    VRAKInlineList_init(&t->readyList);
    /* A binary semaphore may hold a stale wake-up from the buffer's last life. */
    const struct ORXNtpTime zero = {0, 0};
    ORXOsapiSemaphore_take(t->unblockSem, &zero);
    if (!property->noOsThread) {
        char name[64];
        // The number is the current length of the thread list, in which this thread is not yet
        // counted, so the first thread gets 0. After a removal a number can come up again.
        ORXOsapiThread_createParticipantThreadName(name, "qCo", d->property.threadNameIdentifier,
                                                   VRAKInlineList_getSize(&d->threadList), "Dsp");
        if (!VRAKWorker_setName(t->worker, name)) {
            JDPLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "Worker name: %s", name);
        }
        ORXEventLog_paramMsg(ORX_LOG_BIT_LOCAL, ORX_EVENT_SUBMODULE_MASK_JOB_DISPATCHER, nullptr, METHOD_NAME,
                             ORX_LOG_EMPTY_TEMPLATE,
                             "Job dispatcher thread starting up: name=%s, priority=%d, stack=%dB", name,
                             property->priority, property->stackSize);
        // The new thread may run before this call returns, so all that its function reads is set
        // above. The list link is made later, because that function does not use it.
        t->osThread = ORXOsapiThreadFactory_createThread(d->threadFactory, name, property->priority, property->options,
                                                         property->stackSize, &property->cpuBitmap, threadSpawned, t);
        if (t->osThread == nullptr) {
            t->finished = 1;
            JDPLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Thread: %s", name);
            VRAKFastBufferPool_returnBuffer(d->threadPool, t);
            return nullptr;
        }
    }
    // Only a thread that was really created gets into the list, which is what shutdown walks to
    // end the threads.
    VRAKInlineList_addNodeToFrontEA(&d->threadList, &t->node);
    return t;
}

int32_t invalidateThread(struct ORXEventJobDispatcherThread *t) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_invalidateThread";
    // The flag has to be cleared before the give. The other way round the thread could wake, still
    // see valid set, and go back to sleep with no further wake-up on its way.
    atomicStore(&t->valid, 0);
    if (ORXOsapiSemaphore_give(t->unblockSem) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MUTEX_GIVE_FAILURE);
        return 0;
    }
    return 1;
}

/* Polls for the end of the thread at most `polls` times (negative: without
 * bound). A thread still running keeps its record: its semaphores, worker and
 * ready list stay in use until its function returns. */
int32_t destroyThread(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherThread *t, int64_t polls) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_destroyThread";
    // Agents hold a pointer to their thread and use its mutex and node allocator, so the record
    // cannot go while one of them is left.
    if (t->agentCount != 0) {
        JDLOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
              "thread must have no associated agents when deleting");
        return 0;
    }
    // A failed wake-up is logged but does not end the call, as the thread may have finished
    // already or may wake for another reason.
    if (!invalidateThread(t)) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "invalidate thread");
    }
    const struct ORXNtpTime tenMs = {0, 0x028F5A00u};
    // The flag is tested before the sleep, so a finished thread costs no delay. With polls = 0
    // there is a single look and no waiting, and a negative count keeps looking until the thread
    // ends.
    for (int64_t i = 0; !atomicLoad(&t->finished) && (polls < 0 || i < polls); ++i) {
        ORXOsapiThread_sleep(&tenMs);
    }
    if (!atomicLoad(&t->finished)) {
        JDLOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_TIMEOUT_EXPIRED_s, "thread destruction");
        return 0;
    }
    // The OS thread is destroyed after its function has reported its end, and before the record
    // that was its argument is reused.
    if (t->osThread != nullptr) {
        ORXOsapiThreadFactory_destroyThread(d->threadFactory, t->osThread);
        t->osThread = nullptr;
    }
    VRAKInlineList_removeNodeEA(&d->threadList, &t->node);
    t->attachCount = 0;
    t->detachCount = 0;
    // From here t belongs to the pool; a caller that walks the thread list must have read the next
    // node beforehand.
    VRAKFastBufferPool_returnBuffer(d->threadPool, t);
    return 1;
}

// Turns the timeout in seconds into looks 10 ms apart: 10 gives 1000, and 0 or a negative value
// gives 0, meaning no waiting. The product is made in 64 bits so that a large timeout does not
// overflow.
int64_t destructionPolls(const struct ORXEventJobDispatcher *d) noexcept
{
    int32_t s = d->property.threadDestructionTimeout;
    return s > 0 ? (int64_t)s * 100 : 0;
}

} // namespace

/* ---- dispatcher ------------------------------------------------------------ */

struct ORXEventJobDispatcher *ORXEventJobDispatcher_new(struct ORXClock *clock, struct ORXEventGenerator *generator,
                                                        struct VRAKWorkerFactory *workerFactory,
                                                        struct ORXOsapiThreadFactory *threadFactory,
                                                        ORXEventJobDispatcherMatchFnc tokenBucketMatchFnc,
                                                        ORXEventJobDispatcherMatchFnc threadMatchFnc,
                                                        ORXEventJobDispatcherMatchFnc groupMatchFnc,
                                                        struct ORXEventJobDispatcherThreadListener *threadListener,
                                                        const struct ORXEventJobDispatcherProperty *property) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_new";
    if (property == nullptr) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    struct ORXEventJobDispatcher *d = nullptr;
    ORXOsapiHeap_allocateStructure(&d, struct ORXEventJobDispatcher);
    if (d == nullptr) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
              (int)sizeof(struct ORXEventJobDispatcher));
        return nullptr;
    }
    // The zeroes are what lets deleteParts tell made parts from missing ones after a failure
    // halfway.
    memset(d, 0, sizeof(*d));
    d->property = *property;
    // The copied identifier may fill its array completely, so the last byte is forced to zero
    // before the name is used as a string.
    d->property.threadNameIdentifier[sizeof(d->property.threadNameIdentifier) - 1] = '\0';
    // Token refill events reach the dispatcher through this listener, which is part of the record;
    // that is why the record must outlive every posted event.
    d->tokenListener.onEvent = ORXEventJobDispatcher_onAddTokens;
    d->clock = clock;
    d->generator = generator;
    d->workerFactory = workerFactory;
    d->tokenBucketMatchFnc = tokenBucketMatchFnc;
    d->threadMatchFnc = threadMatchFnc;
    d->groupMatchFnc = groupMatchFnc;
    d->threadListener = threadListener;
    d->state = ORX_EVENT_JOB_DISPATCHER_STATE_RUNNING;
    VRAKInlineList_init(&d->threadList);
    VRAKInlineList_init(&d->tokenBucketList);
    VRAKInlineList_init(&d->groupList);
    const char *failed = nullptr;
    // A factory from the caller is borrowed. One made here is marked as owned so that deleteParts
    // frees it, and the mark is taken back if making it failed.
    if (threadFactory != nullptr) {
        d->threadFactory = threadFactory;
    } else {
        d->threadFactory = ORXOsapiThreadFactory_newDefault();
        d->ownsThreadFactory = 1;
        if (d->threadFactory == nullptr) {
            d->ownsThreadFactory = 0;
            failed = "thread factory";
        }
    }
    // From here each step runs only while failed is null, so the first failure skips the rest and
    // its name is the one logged.
    if (failed == nullptr && (d->mutex = newSemaphore(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, 0)) == nullptr) {
        failed = "dispatcher EA";
    }
    if (failed == nullptr && (d->groupMutex = newSemaphore(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, 0)) == nullptr) {
        failed = "group EA";
    }
    // A maximum of -1 means that defined jobs are not bounded, and then no counting semaphore
    // exists; code that uses jobsCountSem has to allow for null.
    if (failed == nullptr && property->definedJobPool.maximal != -1 &&
        (d->jobsCountSem = newSemaphore(ORX_OSAPI_SEMAPHORE_KIND_COUNTING, property->definedJobPool.maximal)) ==
            nullptr) {
        failed = "jobs count sem";
    }
    // One allocator serves the agent lists of all buckets, while a bucket mutex covers one bucket
    // alone, hence the variant with its own protection. The agent count is estimated as at least
    // 1.
    if (failed == nullptr &&
        !VRAKSkiplist_newDefaultAllocatorSafe(
            &d->agentsDescription, 20, (uint32_t)(property->agentPool.initial > 0 ? property->agentPool.initial : 1))) {
        memset(&d->agentsDescription, 0, sizeof(d->agentsDescription));
        failed = "agents skiplist description";
    }
    // This allocator has no protection of its own and relies on the group mutex. It must exist
    // before the agent pool, whose initialiser makes a list with it.
    if (failed == nullptr && !VRAKSkiplist_newDefaultAllocator(&d->scheduledJobsDescription, 20, jobNodesExpected(d))) {
        memset(&d->scheduledJobsDescription, 0, sizeof(d->scheduledJobsDescription));
        failed = "scheduled jobs skiplist description";
    }
    if (failed == nullptr &&
        (d->definedJobPool = newPool(d, &property->definedJobPool, sizeof(zeph::event::detail::DefinedJobRecord),
                                     "ORXOsapiAlignment_getAlignmentOf(struct ORXEventJobDispatcherDefinedJob)",
                                     definedJobInit, nullptr)) == nullptr) {
        failed = "defined jobs pool";
    }
    if (failed == nullptr && (d->scheduledJobPool = newScheduledJobPool(d, &property->scheduledJobPool)) == nullptr) {
        failed = "scheduled jobs pool";
    }
    if (failed == nullptr &&
        (d->groupPool = newPool(d, &property->groupPool, sizeof(struct ORXEventJobDispatcherGroup),
                                "ORXOsapiAlignment_getAlignmentOf(struct ORXEventJobDispatcherGroup)", groupInit,
                                nullptr)) == nullptr) {
        failed = "definedJob groups pool";
    }
    if (failed == nullptr &&
        (d->agentPool = newPool(d, &property->agentPool, sizeof(struct ORXEventJobDispatcherAgent),
                                "ORXOsapiAlignment_getAlignmentOf(struct ORXEventJobDispatcherAgent)",
                                ORXEventJobDispatcherAgent_initBufferPoolBuffer, agentFinalize)) == nullptr) {
        failed = "agents pool";
    }
    // Every buffer this pool makes carries a worker and two semaphores, so a large initial size
    // takes those resources even if few threads are ever asserted.
    if (failed == nullptr &&
        (d->threadPool = newPool(d, &property->threadPool, sizeof(zeph::event::detail::ThreadRecord),
                                 "ORXOsapiAlignment_getAlignmentOf(struct ORXEventJobDispatcherThread)",
                                 ORXEventJobDispatcherThread_initBufferPoolBuffer, threadFinalize)) == nullptr) {
        failed = "execution threads pool";
    }
    if (failed == nullptr && (d->tokenBucketPool = newPool(
                                  d, &property->tokenBucketPool, sizeof(struct ORXEventJobDispatcherTokenBucket),
                                  "ORXOsapiAlignment_getAlignmentOf(struct ORXEventJobDispatcherTokenBucket)",
                                  ORXEventJobDispatcherTokenBucket_initBufferPoolBuffer, bucketFinalize)) == nullptr) {
        failed = "token buckets pool";
    }
    if (failed != nullptr) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, failed);
        // Undoes whatever was built so far, including the record itself, so the caller gets null
        // and has nothing to free.
        deleteParts(d);
        return nullptr;
    }
    return d;
}

// First step of the end: marks the buckets as no longer alive and wakes the threads so that they
// can finish by themselves before shutdown waits for them. It works once, from the running state;
// a second call logs an error and returns 0.
int32_t ORXEventJobDispatcher_preShutdownWakeup(struct ORXEventJobDispatcher *d) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_preShutdownWakeup";
    if (d == nullptr || !takeDispatcher(d, METHOD_NAME)) {
        return 0;
    }
    int32_t ok = 0;
    if (d->state != ORX_EVENT_JOB_DISPATCHER_STATE_RUNNING) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "wrong state");
    } else {
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&d->tokenBucketList); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            ((struct ORXEventJobDispatcherTokenBucket *)n)->alive = 0;
        }
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&d->threadList); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            // The result is ignored on purpose of continuing with the other threads; shutdown
            // invalidates and wakes each of them again through destroyThread.
            invalidateThread((struct ORXEventJobDispatcherThread *)n);
        }
        d->state = ORX_EVENT_JOB_DISPATCHER_STATE_PRE_SHUTDOWN;
        ok = 1;
    }
    leave(d->mutex, METHOD_NAME);
    return ok;
}

// Takes down groups, then buckets with their agents, then threads, since agents refer to both a
// bucket and a thread. It holds the dispatcher mutex throughout, also while it waits for threads,
// so an agent function must not wait for that mutex meanwhile. Returns 0 if any step failed,
// though the later steps are still tried.
int32_t ORXEventJobDispatcher_shutdown(struct ORXEventJobDispatcher *d, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_shutdown";
    if (d == nullptr || !takeDispatcher(d, METHOD_NAME)) {
        return 0;
    }
    int32_t ok = 1;
    if (d->state != ORX_EVENT_JOB_DISPATCHER_STATE_PRE_SHUTDOWN) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "wrong state");
        leave(d->mutex, METHOD_NAME);
        return 0;
    }
    struct VRAKInlineListNode *n;
    while ((n = VRAKInlineList_getFirst(&d->groupList)) != nullptr) {
        // A group that cannot be destroyed stays first in the list, so going on would try the same
        // one without end.
        if (!destroyGroup(d, (struct ORXEventJobDispatcherGroup *)n, worker)) {
            JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "destroy group");
            ok = 0;
            break;
        }
    }
    n = VRAKInlineList_getFirst(&d->tokenBucketList);
    while (n != nullptr) {
        // Read before the bucket is destroyed, because its list node may be gone afterwards.
        struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
        struct ORXEventJobDispatcherTokenBucket *b = (struct ORXEventJobDispatcherTokenBucket *)n;
        /* Agents left behind by their owners go with their bucket. */
        struct VRAKSkiplistNode *an;
        while ((an = VRAKSkiplist_getFirstNode(&b->agents)) != nullptr) {
            // A failure leaves the agent first in the list, so the loop has to stop here or it
            // would repeat the same agent.
            if (!destroyAgent(d, (struct ORXEventJobDispatcherAgent *)an->userData, worker)) {
                break;
            }
        }
        /* An active bucket stays until its refill event has dropped itself:
         * the generator still holds that event, with pointers to the bucket
         * and to this dispatcher. It is re-timed to fire at once, under a new
         * serial so that a copy being fired right now leaves the bucket be. */
        const bool passive = b->property.isPassive != 0;
        b->referenceCount = 0; /* owners may not use it after shutdown */
        // A passive bucket may be freed by this call, which is why isPassive was read before it; b
        // is used further on just for active buckets.
        if (!destroyTokenBucket(d, b)) {
            JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "destroy token bucket");
            ok = 0;
        } else if (!passive) {
            // Time zero lies in the past for the clock, so the event is due as soon as the
            // generator looks at it.
            const struct ORXNtpTime dueAtOnce = {0, 0};
            ++b->refillSerial;
            if (!postRefillEvent(d, b, &dueAtOnce)) {
                /* The bucket then waits for an event that may never come:
                 * delete keeps the dispatcher rather than free under it. */
                JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "post token event");
                ok = 0;
            }
        }
        n = next;
    }
    n = VRAKInlineList_getFirst(&d->threadList);
    while (n != nullptr) {
        struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
        struct ORXEventJobDispatcherThread *t = (struct ORXEventJobDispatcherThread *)n;
        // destroyThread refuses a thread that still counts agents. The buckets and their agents
        // were dealt with above, so the count no longer holds the thread back.
        t->agentCount = 0;
        // The first call waits for the configured time and the second until the thread ends. With
        // a timeout of 2 that is up to 200 looks, about two seconds, and then an open wait. The
        // result is 0 in the second case even though the thread did end.
        if (!destroyThread(d, t, destructionPolls(d))) {
            JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "destroy thread");
            /* Its pools and semaphores must outlive it: wait for its end. */
            destroyThread(d, t, -1);
            ok = 0;
        }
        n = next;
    }
    // Set even when a step failed, so that delete can be called and can decide for itself whether
    // anything is still in use.
    d->state = ORX_EVENT_JOB_DISPATCHER_STATE_SHUT_DOWN;
    leave(d->mutex, METHOD_NAME);
    return ok;
}

// Null counts as deleted and gives 1. A return of 0 means that nothing was freed and the call may
// be repeated later, for instance once a late refill event has gone.
int32_t ORXEventJobDispatcher_delete(struct ORXEventJobDispatcher *d) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_delete";
    if (d == nullptr) {
        return 1;
    }
    if (d->state != ORX_EVENT_JOB_DISPATCHER_STATE_SHUT_DOWN) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "wrong state");
        return 0;
    }
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&d->threadList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        // The buffers of a running thread are in the pools that deleteParts frees, so a single
        // unfinished thread stops the deletion.
        if (!atomicLoad(&((struct ORXEventJobDispatcherThread *)n)->finished)) {
            JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "execution thread still running");
            return 0;
        }
    }
    /* Buckets left in the list wait for their refill events, which shutdown
     * made due at once; until the generator has dropped them it still holds
     * pointers into this record. */
    const struct ORXNtpTime tenMs = {0, 0x028F5A00u};
    /* At least a second: the wait is for a generator cycle, not a thread. */
    const int64_t polls = destructionPolls(d) < 100 ? 100 : destructionPolls(d);
    // Looks at the bucket list under the mutex but sleeps without it, so that the refill events
    // can enter the dispatcher and remove their buckets. The first look comes without delay; with
    // a timeout of 0 there are up to 100 sleeps of 10 ms before it gives up.
    for (int64_t i = 0;; ++i) {
        if (!takeDispatcher(d, METHOD_NAME)) {
            return 0;
        }
        const bool pending = VRAKInlineList_getFirst(&d->tokenBucketList) != nullptr;
        leave(d->mutex, METHOD_NAME);
        if (!pending) {
            break;
        }
        if (i >= polls) {
            JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "token bucket refill event still pending");
            return 0;
        }
        ORXOsapiThread_sleep(&tenMs);
    }
    // Runs without the mutex, which is itself deleted here, so no other caller may be using the
    // dispatcher any more.
    deleteParts(d);
    return 1;
}

struct ORXEventJobDispatcherThread *
ORXEventJobDispatcher_assertThread(struct ORXEventJobDispatcher *d, const void *params, struct VRAKExclusiveArea *ea,
                                   const struct ORXEventJobDispatcherThreadProperty *property) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_assertThread";
    if (d == nullptr || property == nullptr || !takeDispatcher(d, METHOD_NAME)) {
        return nullptr;
    }
    struct ORXEventJobDispatcherThread *found = nullptr;
    // Sharing needs both a match function and parameters; with either missing, every call makes a
    // new thread.
    if (d->threadMatchFnc != nullptr && params != nullptr) {
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&d->threadList); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            struct ORXEventJobDispatcherThread *t = (struct ORXEventJobDispatcherThread *)n;
            // A match function returns 0 for equal parameters. A detached thread can still be in
            // the list while it ends, so it is passed over. A thread found here keeps the property
            // and the exclusive area it was created with; those of this call are not used.
            if (atomicLoad(&t->valid) && d->threadMatchFnc(&t->parameters, params) == 0) {
                ++t->attachCount;
                ++t->detachCount;
                found = t;
                break;
            }
        }
    }
    if (found == nullptr) {
        found = createThread(d, params, ea, property);
    }
    leave(d->mutex, METHOD_NAME);
    return found;
}

int32_t ORXEventJobDispatcher_detachThread(struct ORXEventJobDispatcher *d,
                                           struct ORXEventJobDispatcherThread *t) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_detachThread";
    if (d == nullptr || t == nullptr || !takeDispatcher(d, METHOD_NAME)) {
        return 0;
    }
    // After shutdown the record may already be back in the pool, so the state is tested first and
    // t is then left untouched. At 0 the thread is told to end, while its record stays until
    // removeThread.
    if (d->state != ORX_EVENT_JOB_DISPATCHER_STATE_SHUT_DOWN && --t->detachCount == 0) {
        invalidateThread(t);
    }
    leave(d->mutex, METHOD_NAME);
    return 1;
}

int32_t ORXEventJobDispatcher_removeThread(struct ORXEventJobDispatcher *d,
                                           struct ORXEventJobDispatcherThread *t) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_removeThread";
    if (d == nullptr || t == nullptr || !takeDispatcher(d, METHOD_NAME)) {
        return 0;
    }
    int32_t ok = 1;
    // The test for a positive count makes a repeated remove harmless to the count: once it is 0
    // the call does nothing more and returns 1.
    if (d->state != ORX_EVENT_JOB_DISPATCHER_STATE_SHUT_DOWN && t->attachCount > 0 && --t->attachCount == 0) {
        ok = destroyThread(d, t, destructionPolls(d));
        // With agents left, the reference is given back so that the owner can remove the agents
        // and try again. After a mere timeout the count stays 0, and the invalidated thread
        // remains listed for shutdown to collect.
        if (!ok && t->agentCount != 0) {
            ++t->attachCount; /* kept in use: its owner may remove it again */
        }
    }
    leave(d->mutex, METHOD_NAME);
    return ok;
}

// Does one pass of the execution thread's loop on the calling thread and with the caller's worker,
// without unblockSem or the valid flag. It suits threads created with noOsThread, whose agents
// nobody else runs.
int32_t ORXEventJobDispatcher_executeThreadAgentsTestOnly(struct ORXEventJobDispatcher *d,
                                                          struct ORXEventJobDispatcherThread *t,
                                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_executeThreadAgentsTestOnly";
    if (d == nullptr || t == nullptr) {
        return 0;
    }
    int32_t reason = 0;
    if (t->eaBeforeAgentFncs != nullptr && !VRAKWorker_enterExclusiveArea(worker, &reason, t->eaBeforeAgentFncs)) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "entering eaBeforeAgentFncs EA");
        return 0;
    }
    int32_t ok = runReadyAgents(t, worker);
    // A failure to leave the area makes the result 0 although the agents have already run.
    if (t->eaBeforeAgentFncs != nullptr && !VRAKWorker_leaveExclusiveArea(worker, &reason, t->eaBeforeAgentFncs)) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "leaving eaBeforeAgentFncs EA");
        ok = 0;
    }
    return ok;
}

/* ---- agents ---------------------------------------------------------------- */

struct ORXEventJobDispatcherAgent *
ORXEventJobDispatcher_assertAgent(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherTokenBucket *b,
                                  struct ORXEventJobDispatcherThread *t, ORXEventJobDispatcherAgentFnc fnc,
                                  const void *params, void *const *callerWordHolder) noexcept
{
    // Finds or creates an agent under the dispatcher and bucket mutexes. Every new agent holds one
    // reference, which removeAgent gives up. On failure the buffer is returned to the pool and the
    // result is null.
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_assertAgent";
    static const char *const CREATE_NAME = "ORXEventJobDispatcher_createAgent";
    if (d == nullptr || b == nullptr || t == nullptr || fnc == nullptr || !takeDispatcher(d, METHOD_NAME)) {
        return nullptr;
    }
    if (!enter(b->mutex, METHOD_NAME, "entering bucket EA")) {
        leave(d->mutex, METHOD_NAME);
        return nullptr;
    }
    struct ORXEventJobDispatcherAgent *a = nullptr;
    // An agent with equal parameters is shared by raising its reference count; its function,
    // thread and caller word stay as they were created. Null parameters skip the search and give a
    // new agent.
    if (b->agentMatchFnc != nullptr && params != nullptr) {
        for (struct VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&b->agents); n != nullptr;
             n = VRAKSkiplistNode_getNext(n)) {
            struct ORXEventJobDispatcherAgent *x = (struct ORXEventJobDispatcherAgent *)n->userData;
            if (b->agentMatchFnc(&x->parameters, params) == 0) {
                ++x->referenceCount;
                a = x;
                break;
            }
        }
    }
    if (a == nullptr) {
        // Done before the list is searched by agentOrder, here for the insertion and in
        // destroyAgent for the removal, because a search needs the entries to be in order.
        updateAgentPriorities(b);
        /* A new agent buffer gets its list head from the scheduled-job node
         * allocator, which the group mutex guards. */
        if (enter(d->groupMutex, METHOD_NAME, "entering group EA")) {
            a = (struct ORXEventJobDispatcherAgent *)VRAKFastBufferPool_getBuffer(d->agentPool);
            leave(d->groupMutex, METHOD_NAME);
        }
        if (a == nullptr) {
            JDLOG(ORX_LOG_BIT_ERROR, CREATE_NAME, ORX_LOG_CREATION_FAILURE_s, "agent get buffer from pool");
        } else if (a->scheduledJobs.magic != VRAK_SKIPLIST_MAGIC ||
                   !VRAKSkiplist_switchNodeAllocatorEA(&a->scheduledJobs, &threadRecord(t)->jobNodes)) {
            /* Its jobs' nodes come from the thread's allocator while it lives. */
            JDLOG(ORX_LOG_BIT_ERROR, CREATE_NAME, ORX_LOG_CREATION_FAILURE_s, "agent buffer badly initialized");
            VRAKFastBufferPool_returnBuffer(d->agentPool, a);
            a = nullptr;
        } else {
            // Just the first word behind the holder is read, and a null holder stands for a null
            // word.
            a->callerWord = callerWordHolder != nullptr ? callerWordHolder[0] : nullptr;
            a->referenceCount = 1;
            // Needed before the first job is scheduled, since scheduledJobOrder takes the priority
            // function from the agent's bucket.
            a->bucket = b;
            a->thread = t;
            a->priorityAttribute = nullptr;
            a->wantedUnits = 0;
            a->grantedUnits = 0;
            a->jobSequenceHigh = 0;
            a->jobSequenceLow = 0;
            a->resortNeeded = 0;
            a->agentFnc = fnc;
            memset(&a->parameters, 0, sizeof(a->parameters));
            if (params != nullptr) {
                memcpy(&a->parameters, params, sizeof(a->parameters));
            }
            // A null list pointer in the node says that the agent is in no ready list;
            // destroyAgent relies on it.
            memset(&a->node, 0, sizeof(a->node));
            // Set before the insertion because agentOrder reads it. With the priority attribute
            // null at this point, a new agent goes after older agents without an attribute and, if
            // the bucket has a priority function, ahead of those with one.
            a->sequenceNumber = ++b->agentSequence;
            // A result of 2 means that an equal entry was there already and this record is not in
            // the list, so it is treated like a missing node.
            if (insertNode(&b->agents, a) != 1) {
                JDLOG(ORX_LOG_BIT_ERROR, CREATE_NAME, ORX_LOG_ALREADY_CREATED_s, "agent");
                // The buffer may next serve an agent on another thread, so its list must not stay
                // tied to this thread's allocator.
                VRAKSkiplist_switchNodeAllocatorEA(&a->scheduledJobs, &d->scheduledJobsDescription);
                VRAKFastBufferPool_returnBuffer(d->agentPool, a);
                a = nullptr;
            } else {
                // Keeps destroyThread from taking the thread away while this agent refers to it.
                ++t->agentCount;
            }
        }
    }
    leave(b->mutex, METHOD_NAME);
    leave(d->mutex, METHOD_NAME);
    return a;
}

namespace zeph::event::detail {

// Cancels and releases the agent's jobs, then takes the agent out of its bucket and returns its
// buffer. The dispatcher mutex is held by the caller; the thread and group mutexes are taken here
// in that order. On a return of 0 the buffer has not gone back to the pool, so a is still valid,
// but its jobs may already be released.
int32_t destroyAgent(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherAgent *a,
                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_destroyAgent";
    struct ORXEventJobDispatcherTokenBucket *b = a->bucket;
    struct ORXEventJobDispatcherThread *t = a->thread;
    updateAgentPriorities(b);
    // Waits for a running pass of the agent's thread to end, since runReadyAgents holds this mutex
    // while it calls agent functions.
    if (!enter(t->mutex, METHOD_NAME, "entering thread EA")) {
        return 0;
    }
    if (!enter(d->groupMutex, METHOD_NAME, "entering group EA")) {
        leave(t->mutex, METHOD_NAME);
        return 0;
    }
    struct VRAKSkiplistNode *n;
    while ((n = VRAKSkiplist_getFirstNode(&a->scheduledJobs)) != nullptr) {
        struct ORXEventJobDispatcherScheduledJob *s = (struct ORXEventJobDispatcherScheduledJob *)n->userData;
        // Marked before the release, after which the scheduled job may no longer be used to reach
        // its defined job.
        s->definedJob->cancelled = 1;
        // A job that cannot be released stays first in the list, so the loop ends here instead of
        // trying it again and again.
        if (!releaseScheduledJob(d, a, s, worker, METHOD_NAME)) {
            break;
        }
    }
    /* The buffer goes back with its list on the dispatcher's allocator, which
     * made its head. */
    if (!VRAKSkiplist_switchNodeAllocatorEA(&a->scheduledJobs, &d->scheduledJobsDescription)) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "could not remove scheduled job");
    }
    leave(d->groupMutex, METHOD_NAME);
    int32_t ok = 1;
    if (!removeNode(&b->agents, a)) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "could not remove job agent");
        ok = 0;
    } else {
        // The agent may have been made ready but not yet run. It has to leave the ready list
        // before its buffer is reused, or the thread would call through a record that belongs to
        // somebody else.
        if (a->node.inlineList != nullptr) {
            VRAKInlineList_removeNodeEA(&t->readyList, &a->node);
        }
        a->wantedUnits = 0;
        a->grantedUnits = 0;
        VRAKFastBufferPool_returnBuffer(d->agentPool, a);
        // Uses the thread pointer saved at the top, as the agent's fields may not be read once its
        // buffer is back in the pool.
        --t->agentCount;
    }
    leave(t->mutex, METHOD_NAME);
    return ok;
}

} // namespace zeph::event::detail

int32_t ORXEventJobDispatcher_removeAgent(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherAgent *a,
                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_removeAgent";
    if (d == nullptr || a == nullptr || !takeDispatcher(d, METHOD_NAME)) {
        return 0;
    }
    // Saved before the removal, because the bucket mutex must still be released when the agent no
    // longer exists.
    struct ORXEventJobDispatcherTokenBucket *b = a->bucket;
    int32_t ok = 0;
    if (enter(b->mutex, METHOD_NAME, "entering bucket EA")) {
        ok = 1;
        // Gives up one reference and destroys the agent with the last one. If three owners
        // asserted the same agent, the first two removals just count down from 3 to 1.
        if (--a->referenceCount == 0) {
            ok = destroyAgent(d, a, worker);
            if (!ok) {
                // The agent still exists after a failed destruction, so the reference is restored
                // and the owner can call again.
                ++a->referenceCount;
            }
        }
        leave(b->mutex, METHOD_NAME);
    }
    leave(d->mutex, METHOD_NAME);
    return ok;
}
