/* Token buckets and the token distribution.
 *
 * A bucket's tokens, property and agents skiplist belong to its mutex; its
 * carry-over belongs to the dispatcher's group mutex (execution threads add
 * to it without holding the bucket). The distribution runs with the bucket
 * mutex held and takes the agents' thread mutexes one at a time.
 *
 * Token counts are kept below INT32_MAX: with no cap, refills and returned
 * tokens saturate there instead of wrapping (possibly into -1, "unlimited").
 */
#include <string.h>

#include "event/jobDispatcher/JobDispatcher_impl.h"
#include "osapi/concurrency/Semaphore.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::event::detail;

extern "C" {
const struct ORXLogMessage ORXEVENT_LOG_JOB_DISPATCHER_AGENT_SET_PRIORITY_pd[1] = {
    {0x2067000u, "agent:%p priority set to %d\n"}};
const struct ORXLogMessage ORXEVENT_LOG_JOB_DISPATCHER_AGENTS_AT_PRIORITY_dd[1] = {
    {0x2067001u, " %d agents at priority %d\n"}};
}

namespace {

// A missing attribute logs as -1, so an agent without a priority still prints something in the
// debug messages. A real first value of -1 looks the same there.
int32_t firstPriority(const struct ORXEventJobDispatcherPriority *p) noexcept
{
    return p != nullptr ? p->value[0] : -1;
}

/* Units per token is -1 or positive; anything else would divide by zero. */
bool propertyIsValid(const struct ORXEventJobDispatcherTokenBucketProperty *p) noexcept
{
    return p->unitsPerToken == -1 || p->unitsPerToken > 0;
}

// Decides where one priority level ends in the distribution. Without a compare function all agents
// form a single level. An agent without an attribute equals another without one and differs from
// one that has it; both tests come before the call, so the compare function is not handed a null.
bool samePriority(const struct ORXEventJobDispatcherTokenBucket *b, const struct ORXEventJobDispatcherAgent *x,
                  const struct ORXEventJobDispatcherAgent *y) noexcept
{
    if (b->agentPriorityCompareFnc == nullptr) {
        return true;
    }
    if (x->priorityAttribute == nullptr || y->priorityAttribute == nullptr) {
        return x->priorityAttribute == nullptr && y->priorityAttribute == nullptr;
    }
    return b->agentPriorityCompareFnc(x->priorityAttribute, y->priorityAttribute) == 0;
}

// The sums are made in 64 bits and clamped here. A grant of 2000000000 units raised by 500000000
// stays at INT32_MAX instead of turning negative, which would make a served agent look as if it
// still wanted units.
int32_t saturateUnits(int64_t v) noexcept
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int32_t)v);
}

// Rounds up for a >= 0 and b > 0; callers pass a positive need and a positive units per token. A
// need of 5 units at 4 units per token gives (5 + 4 - 1) / 4 = 2 tokens.
int64_t ceilDiv(int64_t a, int64_t b) noexcept { return (a + b - 1) / b; }

/* The thread whose mutex the distribution holds, and whether it must wake. */
struct HeldThread {
    struct ORXEventJobDispatcherThread *thread = nullptr;
    bool wake = false;
};

// Ends a hold. The mutex is given before the thread is woken, so the woken thread does not run
// straight into a mutex still held here. However many of its agents were served during the hold,
// the thread is woken once. Clearing both fields makes a second call do nothing.
void releaseThread(HeldThread *h, const char *method) noexcept
{
    if (h->thread == nullptr) {
        return;
    }
    leave(h->thread->mutex, method);
    if (h->wake && ORXOsapiSemaphore_give(h->thread->unblockSem) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        JDLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_GIVE_FAILURE);
    }
    h->thread = nullptr;
    h->wake = false;
}

// Agents that follow each other on the same thread share one hold. For another thread the old
// mutex is given first, so the distribution holds one thread mutex at a time and cannot deadlock
// on two of them. On false nothing is held and the caller must leave that agent's units alone.
bool holdThread(HeldThread *h, struct ORXEventJobDispatcherThread *t, const char *method) noexcept
{
    if (h->thread == t) {
        return true;
    }
    releaseThread(h, method);
    if (!enter(t->mutex, method, "entering thread EA")) {
        return false;
    }
    h->thread = t;
    return true;
}

/* Refill steps: add, distribute, leak. With the bucket mutex held. */
void refill(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherTokenBucket *b) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_onAddTokens";
    const struct ORXEventJobDispatcherTokenBucketProperty *p = &b->property;
    // With -1 the bucket jumps straight to its cap. When the cap is -1 too, the tokens become -1,
    // which the distribution takes as unlimited.
    if (p->tokensAddedPerPeriod == -1) {
        setTokens(b, p->maxTokens);
    } else {
        int64_t tokens = (int64_t)b->tokens + p->tokensAddedPerPeriod;
        // The group mutex is taken while the bucket mutex is held, just long enough to move the
        // carry-over. If it cannot be taken, the carry-over is not cleared and waits for a later
        // refill.
        if (enter(d->groupMutex, METHOD_NAME, "entering group EA")) {
            tokens += b->carryOver;
            b->carryOver = 0;
            leave(d->groupMutex, METHOD_NAME);
        }
        // The cap applies to the sum with the carry-over in it: 3 tokens, 5 added and 4 carried
        // over make 12, and a cap of 10 drops 2 of them.
        if (p->maxTokens != -1 && tokens > p->maxTokens) {
            tokens = p->maxTokens;
        }
        // A sum below zero must not be stored, because -1 would read as unlimited.
        if (tokens < 0) {
            tokens = 0;
        }
        setTokens(b, saturateTokens(tokens));
    }
    // Agents are served between the adding and the leaking, so tokens leak away just when no agent
    // could use them in this refill.
    distributeTokens(d, b);
    // A leak of -1 empties the bucket, an unlimited one included. A finite leak leaves unlimited
    // tokens as they are and otherwise stops at 0: 7 left with a leak of 3 gives 4, with a leak of
    // 10 gives 0.
    if (p->tokensLeakedPerPeriod == -1) {
        setTokens(b, 0);
    } else if (b->tokens != -1) {
        int64_t tokens = (int64_t)b->tokens - p->tokensLeakedPerPeriod;
        setTokens(b, tokens < 0 ? 0 : saturateTokens(tokens));
    }
}

// Unlinks the bucket before the buffer can be handed out again. The callers here hold the
// dispatcher mutex, which guards the list, and have already given the bucket's own mutex. That
// mutex and the agents skiplist are not torn down, since a new bucket expects to find both in its
// pooled buffer.
void freeBucket(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherTokenBucket *b) noexcept
{
    VRAKInlineList_removeNodeEA(&d->tokenBucketList, &b->node);
    VRAKFastBufferPool_returnBuffer(d->tokenBucketPool, b);
}

} // namespace

namespace zeph::event::detail {

// Gives each agent marked for re-sorting the priority of the first job in its scheduled list, then
// moves it to its new place. The caller holds the bucket mutex for the agents list; each agent's
// thread mutex is taken in turn for its jobs and its mark, so the caller must hold no thread
// mutex.
void updateAgentPriorities(struct ORXEventJobDispatcherTokenBucket *b) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_updateAgentPriorities";
    if (b->agentPriorityCompareFnc == nullptr) {
        return;
    }
    /* A re-sorted agent may land anywhere, also ahead of the walk, where it
     * is met again with its word cleared; the walk still reaches every agent
     * behind it, and ends because each agent is re-sorted at most once. */
    struct VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&b->agents);
    while (n != nullptr) {
        struct ORXEventJobDispatcherAgent *a = (struct ORXEventJobDispatcherAgent *)n->userData;
        // The next node is fetched first because removeNode frees the current one.
        n = VRAKSkiplistNode_getNext(n);
        // An agent whose mutex cannot be taken keeps its mark and its old place, and is tried
        // again at the next update.
        if (!enter(a->thread->mutex, METHOD_NAME, "entering thread EA")) {
            continue;
        }
        if (a->resortNeeded) {
            // The agent leaves the list before its priority and sequence number change. Changed
            // while it is still linked, it would no longer fit the order by which the list is
            // searched.
            if (!removeNode(&b->agents, a)) {
                JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "could not remove re-sorting agent");
            } else {
                struct VRAKSkiplistNode *first = VRAKSkiplist_getFirstNode(&a->scheduledJobs);
                struct ORXEventJobDispatcherScheduledJob *job =
                    first != nullptr ? (struct ORXEventJobDispatcherScheduledJob *)first->userData : nullptr;
                // The priority is copied into the agent and the attribute points at that copy, so
                // it stays readable after the job is released and its record goes back to the
                // pool. With no job, or a job without a priority, the agent has none either.
                if (job != nullptr && job->priorityAttribute != nullptr) {
                    a->priority = *job->priorityAttribute;
                    a->priorityAttribute = &a->priority;
                } else {
                    a->priorityAttribute = nullptr;
                }
                a->sequenceNumber = ++b->agentSequence;
                if (insertNode(&b->agents, a) != 1) {
                    JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "re-sorted job agent already exists");
                }
                JDLOG(ORX_LOG_BIT_DEBUG, METHOD_NAME, ORXEVENT_LOG_JOB_DISPATCHER_AGENT_SET_PRIORITY_pd, (void *)a,
                      firstPriority(a->priorityAttribute));
            }
            // Cleared even when the removal failed. Otherwise an agent met again further along the
            // walk would be handled twice.
            a->resortNeeded = 0;
        }
        leave(a->thread->mutex, METHOD_NAME);
    }
}

// Serves the agents level by level from the front of the list, and lower levels get what the
// levels before them leave. Within a level the tokens are shared out in rounds. Take 7 tokens, one
// unit per token and needs of 1, 5 and 5: the first round grants 1, 2 and 2, and the second splits
// the remaining 2 tokens between the two agents still wanting, ending at 1, 3 and 3.
void distributeTokens(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherTokenBucket *b,
                      struct ORXEventJobDispatcherThread *heldThread) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_distributeTokens";
    (void)d;
    HeldThread held;
    // The handed-over thread starts with no wake due, so it is woken only if an agent of it is put
    // on the ready list below.
    held.thread = heldThread;
    if (b->agentPriorityCompareFnc != nullptr) {
        /* The priority update takes every agent's thread mutex itself. */
        releaseThread(&held, METHOD_NAME);
        updateAgentPriorities(b);
    }
    // The early return must still give back the mutex the caller handed over. Priorities have been
    // brought up to date by now, even with nothing to distribute.
    if (b->tokens == 0) {
        releaseThread(&held, METHOD_NAME);
        return;
    }
    const int64_t u = b->property.unitsPerToken;
    struct VRAKSkiplistNode *levelFirst = VRAKSkiplist_getFirstNode(&b->agents);
    while (levelFirst != nullptr && b->tokens != 0) {
        struct ORXEventJobDispatcherAgent *first = (struct ORXEventJobDispatcherAgent *)levelFirst->userData;
        int32_t levelCount = 1;
        struct VRAKSkiplistNode *levelLast = levelFirst;
        // Measures the level before anything is granted. This works because agents of equal
        // priority stand next to each other; the bounds found here hold for all rounds of the
        // level.
        for (struct VRAKSkiplistNode *n = VRAKSkiplistNode_getNext(levelFirst); n != nullptr;
             n = VRAKSkiplistNode_getNext(n)) {
            if (!samePriority(b, first, (struct ORXEventJobDispatcherAgent *)n->userData)) {
                break;
            }
            levelLast = n;
            ++levelCount;
        }
        struct VRAKSkiplistNode *afterLevel = VRAKSkiplistNode_getNext(levelLast);
        // Remembered as an agent and not as a node, because the rotation below changes the list.
        // The walk goes on from a fresh lookup of this agent.
        struct ORXEventJobDispatcherAgent *nextLevelAgent =
            afterLevel != nullptr ? (struct ORXEventJobDispatcherAgent *)afterLevel->userData : nullptr;
        JDLOG(ORX_LOG_BIT_DEBUG, METHOD_NAME, ORXEVENT_LOG_JOB_DISPATCHER_AGENTS_AT_PRIORITY_dd, levelCount,
              firstPriority(first->priorityAttribute));
        bool rotate = false;
        int32_t n = levelCount;
        // Each round divides what is left among the agents the last round could not satisfy. It
        // ends when the tokens are gone or nobody is left wanting; unlimited tokens or unlimited
        // units per token satisfy each agent they reach, so one round is enough.
        while (b->tokens != 0 && n != 0) {
            int64_t share = 0;
            int64_t extra = 0;
            if (b->tokens != -1) {
                share = b->tokens / n;
                extra = b->tokens % n;
                // With fewer tokens than agents, some may get nothing this time. With 2 tokens for
                // A, B and C, share is 0 and extra is 2, so A and B get one each and C none. A
                // then moves back in the level, so that the same agents do not win each time.
                if (b->tokens < n) {
                    rotate = true;
                }
            }
            int32_t j = 0;
            int32_t leftWanting = 0;
            for (struct VRAKSkiplistNode *node = levelFirst; node != nullptr;
                 node = node == levelLast ? nullptr : VRAKSkiplistNode_getNext(node)) {
                struct ORXEventJobDispatcherAgent *a = (struct ORXEventJobDispatcherAgent *)node->userData;
                /* Wanted and granted units belong to the agent's thread mutex. */
                if (!holdThread(&held, a->thread, METHOD_NAME)) {
                    continue;
                }
                // Satisfied agents are passed over without counting in j, so they do not use up
                // one of the extra tokens.
                if (a->grantedUnits >= a->wantedUnits) {
                    continue;
                }
                int64_t need = (int64_t)a->wantedUnits - a->grantedUnits;
                if (b->tokens == -1) {
                    // Unlimited tokens still grant whole tokens' worth of units: a need of 5 at 4
                    // units per token grants 8, as in the counted case.
                    a->grantedUnits = u == -1 ? a->wantedUnits : saturateUnits(a->grantedUnits + u * ceilDiv(need, u));
                } else if (u == -1) {
                    // One token covers the agent's whole need, however large, so the computed
                    // share plays no part here.
                    a->grantedUnits = a->wantedUnits;
                    setTokens(b, b->tokens - 1);
                } else {
                    // The first extra agents served get one token more, which hands out the
                    // remainder: 7 tokens for 3 agents give 3, 2 and 2.
                    int64_t f = j < extra ? share + 1 : share;
                    if (need > f * u) {
                        setTokens(b, saturateTokens(b->tokens - f));
                        a->grantedUnits = saturateUnits(a->grantedUnits + f * u);
                        ++leftWanting;
                    } else {
                        // The need fits in the agent's share, so it takes just the tokens it needs
                        // and the rest stays for later rounds. As need <= f * u, c is at most f
                        // and the count cannot fall below 0 into -1. Rounding up can leave granted
                        // above wanted: a need of 5 at 4 units per token costs 2 tokens and grants
                        // 8.
                        int64_t c = ceilDiv(need, u);
                        setTokens(b, saturateTokens(b->tokens - c));
                        a->grantedUnits = saturateUnits(a->grantedUnits + c * u);
                    }
                }
                // A null inlineList means the agent is not queued yet. The test keeps it from
                // being linked twice, and an agent already on the ready list causes no further
                // wake.
                if (a->node.inlineList == nullptr) {
                    VRAKInlineList_addNodeToBackEA(&a->thread->readyList, &a->node);
                    held.wake = true;
                }
                ++j;
                if (b->tokens == 0) {
                    break;
                }
            }
            if (j == 0) {
                break; /* nobody could be served: no progress is possible */
            }
            n = leftWanting;
        }
        // The first agent is taken out and put back with a new sequence number, which is how it
        // moves behind its equals. A level of one has nobody to change places with.
        if (rotate && levelCount > 1) {
            if (!removeNode(&b->agents, first)) {
                JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_REMOVE_FAILURE_s, "agent");
            } else {
                first->sequenceNumber = ++b->agentSequence;
                if (insertNode(&b->agents, first) != 1) {
                    JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ALREADY_CREATED_s, "agent");
                }
            }
        }
        levelFirst = nextLevelAgent != nullptr ? VRAKSkiplist_findNodeEA(&b->agents, nextLevelAgent) : nullptr;
    }
    releaseThread(&held, METHOD_NAME);
}

int32_t postRefillEvent(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherTokenBucket *b,
                        const struct ORXNtpTime *time) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_wakeupTokenBucket";
    /* period / 8 on the 64.32 value: the seconds' low three bits become the
     * top bits of the fraction. */
    struct ORXNtpTime snooze;
    // The snooze is an eighth of the period. For 10 seconds, 10 >> 3 is 1 and the low bits, 2,
    // shifted by 29 are a quarter of a second, so it is 1.25 seconds.
    snooze.sec = b->property.period.sec >> 3;
    snooze.frac = (uint32_t)(((uint64_t)b->property.period.sec & 7u) << 29) | (b->property.period.frac >> 3);
    /* The dispatcher and the bucket identify the event (16 bytes); the serial
     * behind them is copied into a matching pending event on re-posting. */
    struct ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    cookie.u.pointers[0] = d;
    cookie.u.pointers[1] = b;
    cookie.u.words[2] = b->refillSerial;
    struct ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.activityResource.resource.kind = 4;
    info.activityResource.resource.format = "WAKEUP TOKEN BUCKET";
    if (!ORXEventGenerator_postEvent(d->generator, time, &snooze, &d->tokenListener, &cookie, 16, &info)) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "update token event");
        return 0;
    }
    return 1;
}

// The dispatcher mutex is held by the caller. A bucket that still has agents is refused. A passive
// bucket is freed here; any other is just marked dead, because its pending refill event still
// carries its address. That event frees it when it next fires, or releaseBucketsOfStoppedGenerator
// does so once the generator has stopped.
int32_t destroyTokenBucket(struct ORXEventJobDispatcher *d, struct ORXEventJobDispatcherTokenBucket *b) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_destroyTokenBucket";
    if (!enter(b->mutex, METHOD_NAME, "entering bucket EA")) {
        return 0;
    }
    if (VRAKSkiplist_getNodeCount(&b->agents) != 0) {
        JDLOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
              "token bucket must contain no agents when deleting");
        leave(b->mutex, METHOD_NAME);
        return 0;
    }
    b->alive = 0;
    // Read while the mutex is held and kept for after it: the mutex is part of the bucket and must
    // be given before the bucket returns to the pool.
    const bool passive = b->property.isPassive != 0;
    leave(b->mutex, METHOD_NAME);
    if (passive) {
        freeBucket(d, b);
    }
    return 1;
}

} // namespace zeph::event::detail

// Finds a live bucket with matching parameters or creates one, under the dispatcher mutex
// throughout, so two callers cannot both create the same bucket. Without params or a match
// function a new one is made each time. A bucket that is found keeps its own property and
// callbacks; those passed in are not applied. Each successful call adds a reference that
// removeTokenBucket gives back.
struct ORXEventJobDispatcherTokenBucket *
ORXEventJobDispatcher_assertTokenBucket(struct ORXEventJobDispatcher *d, ORXEventJobDispatcherMatchFnc agentMatchFnc,
                                        ORXEventJobDispatcherPriorityCompareFnc agentPriorityCompareFnc,
                                        ORXEventJobDispatcherPriorityCompareFnc jobPriorityCompareFnc,
                                        ORXEventJobDispatcherJobPriorityAttributeFnc jobPriorityAttributeFnc,
                                        const void *params,
                                        const struct ORXEventJobDispatcherTokenBucketProperty *property) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_assertTokenBucket";
    static const char *const CREATE_NAME = "ORXEventJobDispatcher_createTokenBucket";
    if (d == nullptr || property == nullptr) {
        return nullptr;
    }
    if (!propertyIsValid(property)) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "units per token must be -1 or greater than zero");
        return nullptr;
    }
    if (!takeDispatcher(d, METHOD_NAME)) {
        return nullptr;
    }
    struct ORXEventJobDispatcherTokenBucket *b = nullptr;
    if (d->tokenBucketMatchFnc != nullptr && params != nullptr) {
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&d->tokenBucketList); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            struct ORXEventJobDispatcherTokenBucket *x = (struct ORXEventJobDispatcherTokenBucket *)n;
            // Dead buckets stay in the list until their refill event frees them and must not be
            // revived, so they are skipped. A match is a result of 0.
            if (x->alive && d->tokenBucketMatchFnc(&x->parameters, params) == 0) {
                ++x->referenceCount;
                b = x;
                break;
            }
        }
    }
    if (b == nullptr) {
        b = (struct ORXEventJobDispatcherTokenBucket *)VRAKFastBufferPool_getBuffer(d->tokenBucketPool);
        if (b == nullptr) {
            JDLOG(ORX_LOG_BIT_ERROR, CREATE_NAME, ORX_LOG_CREATION_FAILURE_s, "bucket get buffer from pool");
        } else if (b->agents.magic != VRAK_SKIPLIST_MAGIC || b->mutex == nullptr) {
            JDLOG(ORX_LOG_BIT_ERROR, CREATE_NAME, ORX_LOG_CREATION_FAILURE_s, "bucket buffer badly initialized");
            VRAKFastBufferPool_returnBuffer(d->tokenBucketPool, b);
            b = nullptr;
        } else {
            b->property = *property;
            b->referenceCount = 1;
            b->alive = 1;
            // A bucket starts empty. Its first tokens come with the first refill, which is posted
            // as due at once for a bucket that is not passive; a passive one is filled through
            // addTokens.
            setTokens(b, 0);
            b->carryOver = 0;
            b->agentSequence = 0;
            memset(&b->parameters, 0, sizeof(b->parameters));
            if (params != nullptr) {
                // Copies the full size of the bucket's parameters field, so params must point to
                // at least that many bytes.
                memcpy(&b->parameters, params, sizeof(b->parameters));
            }
            b->agentMatchFnc = agentMatchFnc;
            b->agentPriorityCompareFnc = agentPriorityCompareFnc;
            b->jobPriorityCompareFnc = jobPriorityCompareFnc;
            b->jobPriorityAttributeFnc = jobPriorityAttributeFnc;
            b->refillSerial = 0;
            if (!property->isPassive) {
                const struct ORXNtpTime dueAtOnce = {0, 0};
                // Posted before the bucket is linked, so a failure has just the buffer to give
                // back. The event cannot overtake the linking: onAddTokens takes the dispatcher
                // mutex first, and that is held here until the bucket is in the list.
                if (d->generator == nullptr || !postRefillEvent(d, b, &dueAtOnce)) {
                    JDLOG(ORX_LOG_BIT_ERROR, CREATE_NAME, ORX_LOG_CREATION_FAILURE_s, "post token event");
                    VRAKFastBufferPool_returnBuffer(d->tokenBucketPool, b);
                    b = nullptr;
                }
            }
            if (b != nullptr) {
                VRAKInlineList_addNodeToFrontEA(&d->tokenBucketList, &b->node);
            }
        }
    }
    leave(d->mutex, METHOD_NAME);
    return b;
}

int32_t ORXEventJobDispatcher_removeTokenBucket(struct ORXEventJobDispatcher *d,
                                                struct ORXEventJobDispatcherTokenBucket *b) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_removeTokenBucket";
    if (d == nullptr || b == nullptr || !takeDispatcher(d, METHOD_NAME)) {
        return 0;
    }
    int32_t ok = 1;
    // Destruction is tried when the last reference goes. If it is refused, for instance because
    // agents remain, the reference is put back, so the caller still owns it and can try again
    // later.
    if (--b->referenceCount == 0) {
        ok = destroyTokenBucket(d, b);
        if (!ok) {
            ++b->referenceCount;
        }
    }
    leave(d->mutex, METHOD_NAME);
    return ok;
}

// Copies the property under the bucket mutex, so a reader does not get a mix of old and new values
// from a concurrent change.
int32_t ORXEventJobDispatcher_getTokenBucketProperty(struct ORXEventJobDispatcher *,
                                                     struct ORXEventJobDispatcherTokenBucket *b,
                                                     struct ORXEventJobDispatcherTokenBucketProperty *property) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_getTokenBucketProperty";
    if (b == nullptr || property == nullptr || !enter(b->mutex, METHOD_NAME, "entering bucket EA")) {
        return 0;
    }
    *property = b->property;
    leave(b->mutex, METHOD_NAME);
    return 1;
}

// Replaces the property but leaves the tokens alone. New amounts count from the next refill, and a
// new period from the next time the refill event sets its time; an event already pending keeps its
// due time.
int32_t
ORXEventJobDispatcher_setTokenBucketProperty(struct ORXEventJobDispatcher *, struct ORXEventJobDispatcherTokenBucket *b,
                                             const struct ORXEventJobDispatcherTokenBucketProperty *property) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_setTokenBucketProperty";
    if (b == nullptr || property == nullptr) {
        return 0;
    }
    if (!propertyIsValid(property)) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "units per token must be -1 or greater than zero");
        return 0;
    }
    if (!enter(b->mutex, METHOD_NAME, "entering bucket EA")) {
        return 0;
    }
    int32_t ok = 1;
    // Compared as truth values, so 1 and 2 count as equal. The flag cannot change because it
    // decided at creation whether a refill event was posted, and decides at removal whether that
    // event must do the freeing.
    if ((property->isPassive != 0) != (b->property.isPassive != 0)) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "isPassive is immutable");
        ok = 0;
    } else {
        /* Execution threads read units per token without the bucket mutex
         * (they may not take it: they hold their thread mutex). */
        b->property.isPassive = property->isPassive;
        b->property.maxTokens = property->maxTokens;
        b->property.tokensAddedPerPeriod = property->tokensAddedPerPeriod;
        b->property.tokensLeakedPerPeriod = property->tokensLeakedPerPeriod;
        b->property.period = property->period;
        __atomic_store_n(&b->property.unitsPerToken, property->unitsPerToken, __ATOMIC_RELAXED);
    }
    leave(b->mutex, METHOD_NAME);
    return ok;
}

// Runs one full refill at once, including the distribution and the leak. It takes the bucket mutex
// itself, so the caller must not hold it, nor the group mutex or a thread mutex.
int32_t ORXEventJobDispatcher_addTokens(struct ORXEventJobDispatcher *d,
                                        struct ORXEventJobDispatcherTokenBucket *b) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_addTokens";
    if (d == nullptr || b == nullptr || !enter(b->mutex, METHOD_NAME, "entering bucket EA")) {
        return 0;
    }
    refill(d, b);
    leave(b->mutex, METHOD_NAME);
    return 1;
}

void *ORXEventJobDispatcher_getJobPriorityAttribute(struct ORXEventJobDispatcher *,
                                                    struct ORXEventJobDispatcherAgent *agent, void *arg1,
                                                    void *arg2) noexcept
{
    if (agent == nullptr || agent->bucket == nullptr || agent->bucket->jobPriorityAttributeFnc == nullptr) {
        return nullptr;
    }
    return agent->bucket->jobPriorityAttributeFnc(arg1, arg2);
}

// Orders by the five integers in the sequence listed, then by the period's seconds and fraction.
// Values are compared and not subtracted, so large differences cannot overflow. Here isPassive
// counts by its number, so 1 and 2 differ, unlike in setTokenBucketProperty.
int32_t
ORXEventJobDispatcherTokenBucketProperty_compare(const struct ORXEventJobDispatcherTokenBucketProperty *l,
                                                 const struct ORXEventJobDispatcherTokenBucketProperty *r) noexcept
{
    const int32_t a[5] = {l->isPassive, l->unitsPerToken, l->maxTokens, l->tokensAddedPerPeriod,
                          l->tokensLeakedPerPeriod};
    const int32_t b[5] = {r->isPassive, r->unitsPerToken, r->maxTokens, r->tokensAddedPerPeriod,
                          r->tokensLeakedPerPeriod};
    for (int i = 0; i < 5; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    if (l->period.sec != r->period.sec) {
        return l->period.sec < r->period.sec ? -1 : 1;
    }
    if (l->period.frac != r->period.frac) {
        return l->period.frac < r->period.frac ? -1 : 1;
    }
    return 0;
}

// Handles the refill event. Returning 1 keeps it going at newTime and returning 0 ends it. The
// dispatcher mutex is taken first, to check the serial and whether the bucket is alive; the bucket
// mutex comes second, the same order as in removeTokenBucket.
int32_t ORXEventJobDispatcher_onAddTokens(const struct ORXEventListener *, struct ORXNtpTime *newTime,
                                          struct ORXNtpTime *newSnooze, const struct ORXNtpTime *now,
                                          const struct ORXNtpTime *due, const struct ORXNtpTime *snooze,
                                          const struct ORXEventCookie *cookie, struct VRAKWorker *) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_onAddTokens";
    struct ORXEventJobDispatcher *d = (struct ORXEventJobDispatcher *)cookie->u.pointers[0];
    struct ORXEventJobDispatcherTokenBucket *b = (struct ORXEventJobDispatcherTokenBucket *)cookie->u.pointers[1];
    if (!takeDispatcher(d, METHOD_NAME)) {
        return 0;
    }
    if (cookie->u.words[2] != b->refillSerial) {
        /* Replaced while gathered for this cycle: the newer event, which can
         * fire only after this cycle, owns the bucket now. */
        leave(d->mutex, METHOD_NAME);
        return 0;
    }
    if (b->alive == 0) {
        /* Only pre-shutdown leaves a dead bucket with agents or with owners
         * that still hold it (and may still remove it); shutdown takes the
         * agents and the references away and then wants this event to fire
         * again. */
        int32_t inUse = b->referenceCount > 0 ? 1 : 0;
        if (enter(b->mutex, METHOD_NAME, "entering bucket EA")) {
            inUse += VRAKSkiplist_getNodeCount(&b->agents);
            leave(b->mutex, METHOD_NAME);
        } else {
            // When the agents cannot be counted, the bucket is treated as in use and looked at
            // again one period later.
            inUse = 1;
        }
        if (inUse == 0) {
            freeBucket(d, b);
            leave(d->mutex, METHOD_NAME);
            return 0;
        }
        ORXNtpTime_add(newTime, now, &b->property.period);
        if (snooze != nullptr) {
            *newSnooze = *snooze;
        }
        leave(d->mutex, METHOD_NAME);
        return 1;
    }
    // The refill runs without the dispatcher mutex. If the bucket is removed in between,
    // destroyTokenBucket only marks it dead, because it is not passive, and the next firing deals
    // with it.
    leave(d->mutex, METHOD_NAME);
    if (!enter(b->mutex, METHOD_NAME, "entering bucket EA")) {
        return 1;
    }
    refill(d, b);
    /* The next refill is one period after this one was due, not after it
     * fired: the generator may fire up to the snooze late, and counting
     * from the firing would slow the bucket by that much every period. A
     * refill more than a period late starts afresh from now. */
    if (due != nullptr) ORXNtpTime_add(newTime, due, &b->property.period);
    // With a period of 10, an event due at 100 and fired at 101 is next due at 110. Fired at 115,
    // the sum of 110 is already past, so the next is due at 125. The period is read with the
    // bucket mutex still held, since setTokenBucketProperty may change it.
    if (due == nullptr || ORXNtpTime_compare(newTime, now) <= 0) ORXNtpTime_add(newTime, now, &b->property.period);
    if (snooze != nullptr) {
        *newSnooze = *snooze;
    }
    leave(b->mutex, METHOD_NAME);
    return 1;
}

// Once the generator has stopped, no refill event will come to free the dead buckets, so this does
// it for them. It requires the shut-down state. Buckets still in use stay in the list and are
// counted in keptOut; the result is 1 even then, so a caller who needs an empty list must look at
// the count.
int32_t ORXEventJobDispatcher_releaseBucketsOfStoppedGenerator(struct ORXEventJobDispatcher *d,
                                                               int32_t *keptOut) noexcept
{
    static const char *const METHOD_NAME = "ORXEventJobDispatcher_releaseBucketsOfStoppedGenerator";
    if (keptOut != nullptr) {
        *keptOut = 0;
    }
    if (d == nullptr || !takeDispatcher(d, METHOD_NAME)) {
        return 0;
    }
    if (d->state != ORX_EVENT_JOB_DISPATCHER_STATE_SHUT_DOWN) {
        JDLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "wrong state");
        leave(d->mutex, METHOD_NAME);
        return 0;
    }
    int32_t kept = 0;
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&d->tokenBucketList);
    while (n != nullptr) {
        // Fetched before freeBucket unlinks the node and returns its memory to the pool.
        struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
        struct ORXEventJobDispatcherTokenBucket *b = (struct ORXEventJobDispatcherTokenBucket *)n;
        /* The same test as the refill event's own: a dead bucket nobody holds
         * and with no agents is what that event would free. */
        bool inUse = b->alive != 0 || b->referenceCount > 0;
        if (!inUse) {
            if (enter(b->mutex, METHOD_NAME, "entering bucket EA")) {
                inUse = VRAKSkiplist_getNodeCount(&b->agents) != 0;
                leave(b->mutex, METHOD_NAME);
            } else {
                // A bucket whose agents cannot be counted is kept, and so appears in the count.
                inUse = true;
            }
        }
        if (inUse) {
            ++kept;
        } else {
            freeBucket(d, b);
        }
        n = next;
    }
    leave(d->mutex, METHOD_NAME);
    if (keptOut != nullptr) {
        *keptOut = kept;
    }
    return 1;
}
