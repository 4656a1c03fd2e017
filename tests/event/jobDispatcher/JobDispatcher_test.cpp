/*
 * Exercises the job dispatcher through its C interface and checks what it grants, runs, destroys
 * and reports. Work takes one path: a job is defined in a group and scheduled on an agent, a
 * refill of the agent's token bucket grants units, and the agent's thread calls a work function
 * that lowers the remaining units before a sweep ends finished jobs. Tests with passive buckets
 * and threads without an OS thread trigger refills and runs by hand, while the others use real
 * execution threads and poll against a limit. The fixture builds the dispatcher and takes it down
 * in the order pre-shutdown, shutdown, delete. Notifications and thread counts land in globals,
 * which set-up resets before each test.
 */
#include "event/jobDispatcher/JobDispatcher.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clock/Clock.h"
#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "support/LogFixture.h"
#include "vrak/worker/Worker.h"

namespace {

using logtest::logged;

/* Whether a line holding `text` went out at the level of index `levelIndex`. */
bool loggedAt(const char *text, uint32_t levelIndex)
{
    // Text and level have to match on the same line. The same wording logged at another level does
    // not count, so a test can tell a warning from an error.
    for (const logtest::Captured &l : logtest::capturedCopy()) {
        if (l.levelIndex == levelIndex && l.line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

/* A fake generator: records the refill postings so tests fire them by hand. */
struct FakeGenerator {
    // Must stay the first member: fakePost casts the ORXEventGenerator pointer it receives back to
    // FakeGenerator, which works only while both share one address.
    ORXEventGenerator head;
    // Lets a test check that creating an active bucket posts its refill event exactly once.
    int posts = 0;
    ORXNtpTime snooze{};
    // Kept so that a test can play the generator and call onEvent itself, at whatever time it
    // chooses.
    ORXEventListener *listener = nullptr;
    // Copied by value, so it can be handed back to the listener long after the post has returned.
    // The refill listener finds its bucket through it.
    ORXEventCookie cookie{};
    int32_t cookieLength = 0;
};

// Takes the place of the generator's postEvent. It stores the arguments and starts no timer, so no
// refill of an active bucket happens until a test fires the listener. The requested time is
// ignored, and 1 reports the post as accepted.
int32_t fakePost(ORXEventGenerator *g, const ORXNtpTime *, const ORXNtpTime *snooze, ORXEventListener *listener,
                 const ORXEventCookie *cookie, int32_t cookieLength, const ORXEventActivityInfo *)
{
    FakeGenerator *f = (FakeGenerator *)g;
    ++f->posts;
    // The snooze and the cookie are both dereferenced, so a poster has to supply both.
    f->snooze = *snooze;
    f->listener = listener;
    f->cookie = *cookie;
    f->cookieLength = cookieLength;
    return 1;
}

/* Agent work: consumes granted units from the agent's jobs in order. The
 * agent's parameters hold a pointer to a Recorder. */
struct Recorder {
    // The atomics are written by the work function, possibly on an execution thread, while the
    // test thread reads them.
    std::atomic<int> calls{0};
    // Starts at -1 so that an agent that never ran differs from one that ran with a grant of 0.
    std::atomic<int> lastGranted{-1};
    // A plain integer, so it is set while the agent cannot be running.
    int32_t returnUnused = -1; /* >= 0: returned instead of the real remainder */
    // While true, the work function stays inside its call. Together with `entered` it lets a test
    // hold an agent in the middle of a run.
    std::atomic<bool> block{false};
    std::atomic<bool> entered{false};
};

// Walks the jobs from the first node and takes the smaller of the job's need and what is left of
// the grant. With 4 granted and one job of 10, the job drops to 6 and 0 is returned; with 12
// granted, the job drops to 0 and 2 units come back as unused.
int32_t consumeFnc(void *, void *, void *agentParams, int32_t granted, VRAKSkiplist *jobs, VRAKWorker *)
{
    // agentParams points at the agent's parameter block, not at the Recorder. The first pointer in
    // that block, filled by agent(), is the Recorder, hence the double indirection.
    Recorder *r = *(Recorder **)agentParams;
    // Set ahead of the waiting loop: a test that sees `entered` knows the agent is inside its work
    // function and stays there until `block` is cleared.
    r->entered = true;
    while (r->block.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stored before the call count goes up, so a reader that sees the new count also sees a grant
    // at least as recent.
    r->lastGranted = granted;
    ++r->calls;
    int32_t left = granted;
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(jobs); n != nullptr && left > 0;
         n = VRAKSkiplistNode_getNext(n)) {
        ORXEventJobDispatcherScheduledJob *s = (ORXEventJobDispatcherScheduledJob *)n->userData;
        // Taking the minimum keeps remainingUnits from going below zero and lets one grant span
        // several jobs.
        int32_t use = s->remainingUnits < left ? s->remainingUnits : left;
        s->remainingUnits -= use;
        left -= use;
    }
    // The override can claim more than was really left over. That is how a test feeds a chosen
    // remainder to the carry-over calculation while the jobs still consume their units.
    return r->returnUnused >= 0 ? r->returnUnused : left;
}

// Orders by value[0] alone, with the larger number counting as the higher priority. Comparing
// instead of subtracting keeps the result right for values far apart, where a difference would
// overflow.
int32_t priorityCompare(const void *l, const void *r)
{
    int32_t a = ((const ORXEventJobDispatcherPriority *)l)->value[0];
    int32_t b = ((const ORXEventJobDispatcherPriority *)r)->value[0];
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Comparator for buckets whose jobs may carry no priority. A missing priority sorts below any
// given one and two missing ones are equal, so the order stays consistent and priorityCompare
// never sees a null from here.
int32_t jobPriorityCompare(const void *l, const void *r)
{
    if (l == nullptr || r == nullptr) {
        return l == r ? 0 : (l == nullptr ? -1 : 1);
    }
    return priorityCompare(l, r);
}

// Compares the first eight bytes, which is words[0] of a parameter block. Zero means a match, as
// with memcmp. Both arguments must therefore point to at least eight readable bytes.
int32_t matchFirstWord(const void *stored, const void *key) { return memcmp(stored, key, 8) == 0 ? 0 : 1; }

// One listener call. `kind` is one of the notification constants and jobWord is the job's key, or
// 0 when the notification carries no job data.
struct Notification {
    int32_t kind;
    uint64_t jobWord;
};
// Filled in the order of delivery, so tests check the sequence as well as the content, for
// instance that the group-empty note follows the job's own.
std::vector<Notification> g_notes;
std::mutex g_notesMutex; /* listeners also run on execution threads */

// Reads the size under the lock, which makes it fit for polling while execution threads are still
// adding notes.
size_t noteCount()
{
    std::lock_guard<std::mutex> lock(g_notesMutex);
    return g_notes.size();
}

// Takes the key out of the job data during the call. A job record can be reused for another job
// later, so keeping the pointer would not identify the job any more.
void groupListener(ORXEventJobDispatcherGroup *, void *, void *jobData, int32_t kind, VRAKWorker *)
{
    std::lock_guard<std::mutex> lock(g_notesMutex);
    g_notes.push_back({kind, jobData != nullptr ? *(uint64_t *)jobData : 0});
}

// Counts of the start and stop callbacks. They are atomic because the callbacks can come from
// execution threads while the test thread polls.
std::atomic<int> g_started{0};
std::atomic<int> g_stopped{0};
void onStarted(ORXEventJobDispatcher *, void *, VRAKWorker *) { ++g_started; }
void onStopped(ORXEventJobDispatcher *, void *, VRAKWorker *) { ++g_stopped; }

// Describes a bucket that is refilled only by explicit addTokens calls. In these tests -1 has a
// meaning of its own in each argument: a token buys an agent's whole need, the bucket has no cap,
// a refill gives unlimited tokens, and everything left after a distribution leaks.
ORXEventJobDispatcherTokenBucketProperty passiveBucket(int32_t units, int32_t max, int32_t added, int32_t leaked)
{
    ORXEventJobDispatcherTokenBucketProperty p{};
    // A passive bucket does not depend on refill events. Tests of the event path copy these
    // properties and clear this flag before creating the bucket.
    p.isPassive = 1;
    p.unitsPerToken = units;
    p.maxTokens = max;
    p.tokensAddedPerPeriod = added;
    p.tokensLeakedPerPeriod = leaked;
    // Matters to tests that clear isPassive and keep the period: a refill fired at 100 is then
    // expected to ask for 101.
    p.period.sec = 1;
    return p;
}

// Holds what a dispatcher needs around it: worker factory, worker, clock, fake generator and
// thread listener. The dispatcher itself is left to makeDispatcher, because its limits and
// time-out differ from test to test.
class JobDispatcherTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ORXEventLog_g_instrumentationMask = 0x3F; /* every level, so warnings can be checked */
        ORXEventLog_g_submoduleMask |= 0x40;
        // The globals outlive a fixture, so they are reset here, before a dispatcher exists that
        // could add to them.
        g_notes.clear();
        g_started = 0;
        g_stopped = 0;
        workerFactory_ = VRAKWorkerFactory_new(64);
        ASSERT_NE(workerFactory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(workerFactory_, "test");
        clock_ = ORXMonotonicClock_new();
        // Has to be in place before an active bucket is created, since creating one posts its
        // first refill at once.
        generator_.head.postEvent = fakePost;
    }

    // Finishes from whatever state the test left. An untouched dispatcher goes through all three
    // steps; one that the test already shut down is just deleted. The expectations here also make
    // each test check that its leftovers can be cleaned up.
    void TearDown() override
    {
        if (d_ != nullptr) {
            if (d_->state == ORX_EVENT_JOB_DISPATCHER_STATE_RUNNING) {
                EXPECT_TRUE(ORXEventJobDispatcher_preShutdownWakeup(d_));
            }
            // Reads the state again instead of using an else: the wake-up above has just moved a
            // running dispatcher into this state, and it must still be shut down before delete
            // accepts it.
            if (d_->state == ORX_EVENT_JOB_DISPATCHER_STATE_PRE_SHUTDOWN) {
                ORXEventJobDispatcher_shutdown(d_, worker_);
            }
            EXPECT_TRUE(ORXEventJobDispatcher_delete(d_));
        }
        // The clock and the worker factory were handed to the dispatcher, and shutdown still uses
        // the worker, so they go after it. The worker goes before the factory that made it.
        ORXMonotonicClock_delete(clock_);
        VRAKWorkerFactory_destroyWorkerEx(workerFactory_, worker_, nullptr);
        VRAKWorkerFactory_delete(workerFactory_);
        LogFixture::TearDown();
    }

    // A limit of -1 leaves that pool unbounded. The time-out goes to thread removal, where 0 means
    // that removal does not wait for a live thread.
    void makeDispatcher(int32_t destructionTimeout = 1, int32_t maxDefinedJobs = -1,
                        ORXEventJobDispatcherMatchFnc threadMatch = nullptr, int32_t maxScheduledJobs = -1)
    {
        ORXEventJobDispatcherProperty p{};
        const ORXEventJobDispatcherPoolGrowth g = {4, -1, 4};
        p.definedJobPool = g;
        p.definedJobPool.maximal = maxDefinedJobs;
        // Example: with maxDefinedJobs 1 the pool starts at 1 instead of 4. With -1, or a bound of
        // 4 or more, the initial size is left alone.
        if (maxDefinedJobs >= 0 && maxDefinedJobs < g.initial) {
            p.definedJobPool.initial = maxDefinedJobs; /* a pool never starts above its bound */
        }
        p.scheduledJobPool = g;
        p.scheduledJobPool.maximal = maxScheduledJobs;
        if (maxScheduledJobs >= 0 && maxScheduledJobs < g.initial) {
            p.scheduledJobPool.initial = maxScheduledJobs;
        }
        p.agentPool = g;
        p.groupPool = g;
        p.threadPool = g;
        p.tokenBucketPool = g;
        strcpy(p.threadNameIdentifier, "ab123");
        p.threadDestructionTimeout = destructionTimeout;
        // Kept in the fixture because the dispatcher receives a pointer to it. One test replaces
        // onThreadStarted after construction and relies on the new function being called, so this
        // object has to stay in place while the dispatcher lives.
        listener_ = {onStarted, nullptr, onStopped, nullptr};
        d_ = ORXEventJobDispatcher_new(clock_, &generator_.head, workerFactory_, nullptr, nullptr, threadMatch, nullptr,
                                       &listener_, &p);
        ASSERT_NE(d_, nullptr);
    }

    // Creates a thread record with no OS thread behind it. Its agents run on the calling thread,
    // when executeThreadAgentsTestOnly is called, which makes grants and sweeps repeatable.
    // `params` is what a thread match function compares; with none given to the dispatcher, each
    // call is expected to yield a separate thread.
    ORXEventJobDispatcherThread *manualThread(const void *params = nullptr)
    {
        ORXEventJobDispatcherThreadProperty tp{};
        tp.noOsThread = 1;
        return ORXEventJobDispatcher_assertThread(d_, params, nullptr, &tp);
    }

    // The zeroed properties leave noOsThread at 0, so a real execution thread starts. From then on
    // agents can run at any moment, and tests have to poll or synchronise before they read
    // results.
    ORXEventJobDispatcherThread *osThread()
    {
        ORXEventJobDispatcherThreadProperty tp{};
        return ORXEventJobDispatcher_assertThread(d_, nullptr, nullptr, &tp);
    }

    // Puts the Recorder's address into the first pointer of the agent's parameters, where
    // consumeFnc looks for it. The Recorder has to stay alive for as long as the agent can run.
    ORXEventJobDispatcherAgent *agent(ORXEventJobDispatcherTokenBucket *b, ORXEventJobDispatcherThread *t, Recorder *r)
    {
        ORXEventJobDispatcherParameters params{};
        params.u.pointers[0] = r;
        return ORXEventJobDispatcher_assertAgent(d_, b, t, consumeFnc, &params, nullptr);
    }

    ORXEventJobDispatcherGroup *group(int32_t max, int32_t policy, uint64_t key = 1)
    {
        // The last value is a mask of notification kinds: 0xF includes 1, 2 and 8, which the tests
        // compare by number. A maximum of -1 sets no limit for the group.
        ORXEventJobDispatcherGroupProperty gp = {max, policy, 0xF};
        ORXEventJobDispatcherParameters data{};
        data.u.words[0] = key;
        return ORXEventJobDispatcher_assertGroup(d_, matchFirstWord, groupListener, &data, &gp);
    }

    // The key goes into words[0], where matchFirstWord compares it: a second definition with the
    // same key in the group returns the existing job. *result becomes 0 for a new job, 2 for an
    // existing one and 1 when no job could be had. Without a time-out the call does not wait for
    // room.
    ORXEventJobDispatcherDefinedJob *define(ORXEventJobDispatcherGroup *g, uint64_t key, int32_t units, int32_t *result,
                                            const ORXNtpTime *timeout = nullptr)
    {
        ORXEventJobDispatcherParameters data{};
        data.u.words[0] = key;
        return ORXEventJobDispatcher_defineJob(d_, result, g, units, timeout, &data, worker_);
    }

    /* Defines a job of `units` and schedules it on the agent. */
    ORXEventJobDispatcherDefinedJob *give(ORXEventJobDispatcherAgent *a, ORXEventJobDispatcherGroup *g, uint64_t key,
                                          int32_t units, const ORXEventJobDispatcherPriority *prio = nullptr)
    {
        // Starts at a value that is no valid outcome, so a call that left it unwritten would fail
        // the check.
        int32_t result = -1;
        ORXEventJobDispatcherDefinedJob *j = define(g, key, units, &result);
        EXPECT_EQ(result, 0);
        // The 0 after the priority refuses a second instance of the same job on the same agent;
        // the call then answers 2. The definition's result was checked above because this call
        // overwrites it.
        ORXEventJobDispatcher_scheduleJob(d_, &result, a, j, prio, 0, nullptr, nullptr);
        EXPECT_EQ(result, 0);
        return j;
    }

    /* A dispatcher with one passive bucket (one token a refill), a thread
     * without an OS thread, two agents on them and one group. */
    struct TwoAgents {
        ORXEventJobDispatcherTokenBucket *bucket = nullptr;
        ORXEventJobDispatcherThread *thread = nullptr;
        Recorder r1, r2;
        ORXEventJobDispatcherAgent *a1 = nullptr;
        ORXEventJobDispatcherAgent *a2 = nullptr;
        ORXEventJobDispatcherGroup *group = nullptr;
    };

    TwoAgents &makeTwoAgents()
    {
        makeDispatcher();
        // One unit per token and, from the first refill on, unlimited tokens that do not leak.
        // Before that refill nothing is granted, so a test decides when jobs become runnable.
        ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, -1, -1, 0);
        two_.bucket = ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
        two_.thread = manualThread();
        two_.a1 = agent(two_.bucket, two_.thread, &two_.r1);
        // Both agents share one thread, so a single executeThreadAgentsTestOnly call runs and
        // sweeps both.
        two_.a2 = agent(two_.bucket, two_.thread, &two_.r2);
        two_.group = group(-1, 1);
        return two_;
    }

    VRAKWorkerFactory *workerFactory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
    ORXClock *clock_ = nullptr;
    FakeGenerator generator_;
    ORXEventJobDispatcherThreadListener listener_{};
    ORXEventJobDispatcher *d_ = nullptr;
    // A member rather than a local of the test, so its recorders are still alive while TearDown
    // shuts the dispatcher down.
    TwoAgents two_;
};

/* ---- life cycle and threads ---------------------------------------------- */

TEST_F(JobDispatcherTest, StatesAreEnforced)
{
    makeDispatcher();
    // Shutdown is accepted after pre-shutdown and not before. A refused call leaves the state as
    // it was, which is why the sequence below can go on with the same dispatcher.
    EXPECT_FALSE(ORXEventJobDispatcher_shutdown(d_, worker_));
    EXPECT_TRUE(logged("wrong state"));
    // Refused while running, and again below after pre-shutdown. The pointer remains valid after a
    // refusal.
    EXPECT_FALSE(ORXEventJobDispatcher_delete(d_));
    EXPECT_TRUE(ORXEventJobDispatcher_preShutdownWakeup(d_));
    // The first call already left the running state, so a repeat is refused rather than treated as
    // a success.
    EXPECT_FALSE(ORXEventJobDispatcher_preShutdownWakeup(d_));
    EXPECT_FALSE(ORXEventJobDispatcher_delete(d_));
    // Deletion is left to TearDown, which finds neither of the two earlier states and goes
    // straight to it.
    EXPECT_TRUE(ORXEventJobDispatcher_shutdown(d_, worker_));
}

TEST_F(JobDispatcherTest, MatchingThreadIsSharedAndRemovedAtLastReference)
{
    // Sharing needs a thread match function. Both requests carry 7 in words[0], so the second one
    // finds the thread made by the first.
    makeDispatcher(1, -1, matchFirstWord);
    ORXEventJobDispatcherParameters key{};
    key.u.words[0] = 7;
    ORXEventJobDispatcherThread *t1 = manualThread(&key);
    ORXEventJobDispatcherThread *t2 = manualThread(&key);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1, t2);
    // Each assert raises both counts, so every user that asserted the thread has to remove it
    // once.
    EXPECT_EQ(t1->attachCount, 2);
    EXPECT_EQ(t1->detachCount, 2);
    // The first removal gives back one of the two references and leaves the record listed. The
    // second, being the last, takes it off the list.
    EXPECT_TRUE(ORXEventJobDispatcher_removeThread(d_, t1));
    EXPECT_EQ(VRAKInlineList_getSize(&d_->threadList), 1);
    EXPECT_TRUE(ORXEventJobDispatcher_removeThread(d_, t1));
    EXPECT_EQ(VRAKInlineList_getSize(&d_->threadList), 0);
}

TEST_F(JobDispatcherTest, ThreadWithAgentsIsKept)
{
    makeDispatcher();
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, 10, 4, -1);
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ORXEventJobDispatcherThread *t = manualThread();
    Recorder r;
    ORXEventJobDispatcherAgent *a = agent(b, t, &r);
    ASSERT_NE(a, nullptr);
    // An agent refers to both its thread and its bucket, so either removal is refused while the
    // agent exists. The refusals change nothing, and the same calls succeed once the agent is
    // gone.
    EXPECT_FALSE(ORXEventJobDispatcher_removeThread(d_, t));
    EXPECT_TRUE(loggedAt("thread must have no associated agents when deleting", ORX_LOG_INDEX_WARNING));
    EXPECT_EQ(VRAKInlineList_getSize(&d_->threadList), 1);
    EXPECT_FALSE(ORXEventJobDispatcher_removeTokenBucket(d_, b));
    EXPECT_TRUE(loggedAt("token bucket must contain no agents when deleting", ORX_LOG_INDEX_WARNING));
    EXPECT_TRUE(ORXEventJobDispatcher_removeAgent(d_, a, worker_));
    EXPECT_TRUE(ORXEventJobDispatcher_removeThread(d_, t));
    EXPECT_TRUE(ORXEventJobDispatcher_removeTokenBucket(d_, b));
    EXPECT_EQ(VRAKInlineList_getSize(&d_->tokenBucketList), 0);
}

/* ---- token distribution ----------------------------------------------------- */

class DistributionTest : public JobDispatcherTest {
protected:
    // Makes a passive bucket, one manual thread, one unlimited group and the given number of
    // agents, with agent i reporting to rec_[i]. The number of agents must not exceed 5, the size
    // of rec_.
    void build(const ORXEventJobDispatcherTokenBucketProperty &bp, int agents,
               ORXEventJobDispatcherPriorityCompareFnc agentPrio = nullptr)
    {
        makeDispatcher();
        bucket_ = ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, agentPrio, nullptr, nullptr, nullptr, &bp);
        ASSERT_NE(bucket_, nullptr);
        thread_ = manualThread();
        group_ = group(-1, 2);
        // Replaces policy 2 in the record itself. A policy other than 0 or 1 makes definitions
        // fail, so without this line give() could not define a job in this group.
        group_->property.prunePolicy = 1;
        for (int i = 0; i < agents; ++i) {
            agents_.push_back(agent(bucket_, thread_, &rec_[i]));
        }
    }
    // Runs the agents that hold a grant and sweeps their jobs on the calling thread. Grants come
    // from addTokens, so a test refills first and then runs.
    void run() { ASSERT_TRUE(ORXEventJobDispatcher_executeThreadAgentsTestOnly(d_, thread_, worker_)); }

    ORXEventJobDispatcherTokenBucket *bucket_ = nullptr;
    ORXEventJobDispatcherThread *thread_ = nullptr;
    ORXEventJobDispatcherGroup *group_ = nullptr;
    // Plain pointers owned by the dispatcher. They have to be dropped when a test replaces the
    // dispatcher, or agents_[0] would still name an agent of the old one.
    std::vector<ORXEventJobDispatcherAgent *> agents_;
    Recorder rec_[5];
};

// A job of 10 units over refills of 4: the first grants 4 and leaves 6 wanted, the second grants 4
// and leaves 2, the third needs just 2 of its 4 tokens. The spare tokens leak at once, because a
// leak of -1 empties the bucket after each distribution.
TEST_F(DistributionTest, RefillAddsDistributesThenLeaksEverything)
{
    build(passiveBucket(1, 10, 4, -1), 1);
    give(agents_[0], group_, 1, 10);
    EXPECT_EQ(agents_[0]->wantedUnits, 10);
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, bucket_));
    EXPECT_EQ(agents_[0]->grantedUnits, 4);
    EXPECT_EQ(bucket_->tokens, 0);
    // The run uses up the grant, and wantedUnits falls by what was consumed, from 10 to 6. The
    // next refill works from that reduced need.
    run();
    EXPECT_EQ(rec_[0].lastGranted, 4);
    EXPECT_EQ(agents_[0]->wantedUnits, 6);
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, bucket_));
    run();
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, bucket_));
    EXPECT_EQ(agents_[0]->grantedUnits, 2);
    EXPECT_EQ(bucket_->tokens, 0); /* two left after the grant, leaked */
}

// A need is rounded up to whole tokens of 3 units: 10 units take 4 tokens and give 12, while 9
// units take exactly 3 tokens and give 9.
TEST_F(DistributionTest, UnlimitedTokensGrantWholeMultiplesOfUnitsPerToken)
{
    build(passiveBucket(3, -1, -1, 0), 2);
    give(agents_[0], group_, 1, 10);
    give(agents_[1], group_, 2, 9);
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, bucket_));
    // The value -1 marks an unlimited supply and is not counted down by the tokens handed out.
    EXPECT_EQ(bucket_->tokens, -1);
    EXPECT_EQ(agents_[0]->grantedUnits, 12);
    EXPECT_EQ(agents_[1]->grantedUnits, 9);
}

// Two tokens for three agents of equal priority. The first refill serves agents 0 and 1, and the
// list is then rotated so that the next one starts with agent 1 and reaches agent 2. Without the
// rotation agent 2 would get nothing as long as tokens stay short.
TEST_F(DistributionTest, EqualPrioritiesRotateWhenTokensRunShort)
{
    build(passiveBucket(1, 2, 2, -1), 3);
    for (int i = 0; i < 3; ++i) {
        give(agents_[i], group_, (uint64_t)i + 1, 10);
    }
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, bucket_));
    EXPECT_EQ(agents_[0]->grantedUnits, 1);
    EXPECT_EQ(agents_[1]->grantedUnits, 1);
    EXPECT_EQ(agents_[2]->grantedUnits, 0);
    /* The first agent moved behind the other two. */
    EXPECT_EQ(VRAKSkiplist_getLastNode(&bucket_->agents)->userData, agents_[0]);
    // Uses up the first grants. Otherwise agents 0 and 1 would still hold their earlier unit, and
    // the counts below would not show the second refill alone.
    run();
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, bucket_));
    EXPECT_EQ(agents_[1]->grantedUnits, 1);
    EXPECT_EQ(agents_[2]->grantedUnits, 1);
    EXPECT_EQ(agents_[0]->grantedUnits, 0);
}

// With unitsPerToken -1 the size of the need does not matter: five tokens satisfy five agents that
// want 10, 20, 30, 40 and 50 units.
TEST_F(DistributionTest, UnitsPerTokenMinusOneBuysWholeNeed)
{
    build(passiveBucket(-1, 5, 5, -1), 5);
    for (int i = 0; i < 5; ++i) {
        give(agents_[i], group_, (uint64_t)i + 1, 10 * (i + 1));
    }
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, bucket_));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(agents_[i]->grantedUnits, 10 * (i + 1)) << i;
    }
    // Each agent consumes its whole grant, so the sweep after the run unlinks the finished
    // instances and both the wanted units and the job lists end at zero.
    run();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(agents_[i]->wantedUnits, 0) << i;
        EXPECT_EQ(VRAKSkiplist_getNodeCount(&agents_[i]->scheduledJobs), 0) << i;
    }
}

// One token can serve one agent. Agent 1 wins it with priority 9 although agent 0 got its job
// first.
TEST_F(DistributionTest, HigherPriorityAgentIsServedFirst)
{
    build(passiveBucket(-1, 1, 1, -1), 2, priorityCompare);
    ORXEventJobDispatcherPriority low = {{1, 0, 0}};
    ORXEventJobDispatcherPriority high = {{9, 0, 0}};
    give(agents_[0], group_, 1, 5, &low);
    give(agents_[1], group_, 2, 5, &high);
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, bucket_));
    EXPECT_EQ(agents_[1]->grantedUnits, 5);
    EXPECT_EQ(agents_[0]->grantedUnits, 0);
    // The agents were created without a priority. The value comes from the agent's first job and
    // is applied during the refill, which also moves agent 1 to the front of the bucket's list.
    ASSERT_NE(agents_[1]->priorityAttribute, nullptr);
    EXPECT_EQ(agents_[1]->priorityAttribute->value[0], 9);
    EXPECT_EQ(VRAKSkiplist_getFirstNode(&bucket_->agents)->userData, agents_[1]);
}

// Unused units return as whole tokens, rounded down, with 100 units to a token: 250 gives 2, 99
// gives 0 and 100 gives 1. The next refill adds its own token, so a carry-over of 2 leads to a
// grant of 300.
TEST_F(DistributionTest, ReturnedUnitsBecomeWholeCarryOverTokens)
{
    struct Case {
        int32_t returned;
        int32_t carry;
    } cases[] = {{250, 2}, {99, 0}, {100, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.returned);
        build(passiveBucket(100, 10, 1, -1), 1);
        // The work function really consumes its 100 units, so 900 of the job's 1000 remain. That
        // is more than the largest second grant of 300, so the need does not limit the result.
        rec_[0].returnUnused = c.returned;
        give(agents_[0], group_, 1, 1000);
        ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, bucket_));
        run();
        EXPECT_EQ(bucket_->carryOver, c.carry);
        /* The next refill hands the carry-over out with the new token. */
        ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, bucket_));
        EXPECT_EQ(bucket_->carryOver, 0);
        EXPECT_EQ(agents_[0]->grantedUnits, 100 * (1 + c.carry));
        // Each case needs a fresh bucket, so the whole fixture is cycled by hand.
        TearDown();
        // SetUp does not reset d_. After the last case the framework calls TearDown once more, and
        // it must find null here to skip the dispatcher that was just deleted.
        d_ = nullptr;
        agents_.clear();
        // Also needed after the last case: it gives the framework's final TearDown a new clock,
        // worker and factory to destroy.
        SetUp();
    }
}

TEST_F(JobDispatcherTest, UnitsPerTokenMustBeMinusOneOrPositive)
{
    makeDispatcher();
    // Besides positive numbers -1 is the one value allowed. Zero and other negative numbers are
    // refused at creation, and no bucket comes back.
    for (int32_t bad : {0, -2, INT32_MIN}) {
        ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(bad, 10, 1, -1);
        EXPECT_EQ(ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp),
                  nullptr)
            << bad;
    }
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, 10, 1, -1);
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ASSERT_NE(b, nullptr);
    ORXEventJobDispatcherTokenBucketProperty bad = bp;
    bad.unitsPerToken = 0;
    EXPECT_FALSE(ORXEventJobDispatcher_setTokenBucketProperty(d_, b, &bad));
    // Starts from the accepted properties again, so that a single field differs and the refusal
    // can be put down to it.
    bad = bp;
    bad.isPassive = 0;
    EXPECT_FALSE(ORXEventJobDispatcher_setTokenBucketProperty(d_, b, &bad));
    EXPECT_TRUE(logged("isPassive is immutable"));
    ORXEventJobDispatcherTokenBucketProperty out{};
    // Reads the properties back to show that the two refused changes left no trace: a compare
    // result of 0 means equal.
    EXPECT_TRUE(ORXEventJobDispatcher_getTokenBucketProperty(d_, b, &out));
    EXPECT_EQ(ORXEventJobDispatcherTokenBucketProperty_compare(&out, &bp), 0);
    bad = bp;
    bad.unitsPerToken = 7;
    EXPECT_TRUE(ORXEventJobDispatcher_setTokenBucketProperty(d_, b, &bad));
    EXPECT_TRUE(ORXEventJobDispatcher_getTokenBucketProperty(d_, b, &out));
    EXPECT_EQ(out.unitsPerToken, 7);
    // The comparison also orders: with 1 against 7 units per token the first argument is the
    // smaller, giving -1.
    EXPECT_EQ(ORXEventJobDispatcherTokenBucketProperty_compare(&bp, &out), -1);
}

// Each refill adds INT32_MAX / 2, that is 1073741823. Two of them make 2147483646, which is
// exactly INT32_MAX - 1, and the third and fourth would overflow 32 bits. The count has to stay at
// that ceiling; wrapping round would make it negative, where -1 already means unlimited.
TEST_F(JobDispatcherTest, UncappedTokensSaturateBelowIntMax)
{
    makeDispatcher();
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, -1, INT32_MAX / 2, 0);
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, b));
        EXPECT_GT(b->tokens, 0);
    }
    EXPECT_EQ(b->tokens, INT32_MAX - 1);
}

TEST_F(JobDispatcherTest, ActiveBucketRefillEventRearmsAndFreesDeadBucket)
{
    makeDispatcher();
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, 10, 4, -1);
    // Clearing the flag makes the bucket refill itself through the event generator, so creating it
    // posts an event.
    bp.isPassive = 0;
    // The second number counts fractions of a second in units of 1/2^32, so 0x80000000 is one
    // half.
    bp.period = {9, 0x80000000u}; /* 9.5 s */
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(generator_.posts, 1);
    EXPECT_EQ(generator_.cookieLength, 16);
    // The snooze is one eighth of the period. The fraction .1875 times 2^32 is 0x30000000, checked
    // on the next line.
    EXPECT_EQ(generator_.snooze.sec, 1); /* 9.5 / 8 = 1.1875 */
    EXPECT_EQ(generator_.snooze.frac, 0x30000000u);
    ORXNtpTime now = {100, 0}, newTime = {0, 0}, newSnooze = {0, 0}, snooze = generator_.snooze;
    // The two equal times say that the event fires exactly when due. A true result asks the
    // generator to re-arm at newTime, here 100 + 9.5 = 109.5.
    EXPECT_TRUE(generator_.listener->onEvent(generator_.listener, &newTime, &newSnooze, &now, &now, &snooze,
                                             &generator_.cookie, worker_));
    EXPECT_EQ(newTime.sec, 109);
    EXPECT_EQ(newTime.frac, 0x80000000u);
    // The pending event still refers to the bucket through its cookie, so removal succeeds but
    // leaves the record listed.
    EXPECT_TRUE(ORXEventJobDispatcher_removeTokenBucket(d_, b));
    EXPECT_EQ(VRAKInlineList_getSize(&d_->tokenBucketList), 1); /* freed by its event */
    // The next firing finds the bucket dead, frees it and returns false so that it is not armed
    // again. After this the stored cookie must not be used.
    EXPECT_FALSE(generator_.listener->onEvent(generator_.listener, &newTime, &newSnooze, &now, &now, &snooze,
                                              &generator_.cookie, worker_));
    EXPECT_EQ(VRAKInlineList_getSize(&d_->tokenBucketList), 0);
}

/* A refill that fires late (within its snooze) does not push the next one
 * back: the next is one period after this one was due. One more than a
 * period late starts afresh from the firing. */
TEST_F(JobDispatcherTest, ALateRefillKeepsThePeriodFromWhenItWasDue)
{
    makeDispatcher();
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, 10, 4, -1);
    bp.isPassive = 0;
    bp.period = {2, 0};
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ASSERT_NE(b, nullptr);
    // The event is due at 100 and fires at 100.25, as 0x40000000 is a quarter of a second.
    // Counting from the due time gives 102.0; counting from the firing would give 102.25 and let
    // the schedule drift with each late event.
    ORXNtpTime due = {100, 0}, late = {100, 0x40000000u}, newTime = {0, 0}, newSnooze = {0, 0};
    ORXNtpTime snooze = generator_.snooze;
    EXPECT_TRUE(generator_.listener->onEvent(generator_.listener, &newTime, &newSnooze, &late, &due, &snooze,
                                             &generator_.cookie, worker_));
    EXPECT_EQ(newTime.sec, 102);
    EXPECT_EQ(newTime.frac, 0u);
    // Five seconds late with a period of two: the due time plus one period, 102, is already past.
    // The next refill is therefore set from the firing, 105 + 2 = 107.
    const ORXNtpTime muchLater = {105, 0};
    EXPECT_TRUE(generator_.listener->onEvent(generator_.listener, &newTime, &newSnooze, &muchLater, &due, &snooze,
                                             &generator_.cookie, worker_));
    EXPECT_EQ(newTime.sec, 107);
    EXPECT_TRUE(ORXEventJobDispatcher_removeTokenBucket(d_, b));
    // After the owner's removal one more firing is needed, because it is the event that releases
    // the record.
    EXPECT_FALSE(generator_.listener->onEvent(generator_.listener, &newTime, &newSnooze, &muchLater, &due, &snooze,
                                              &generator_.cookie, worker_));
}

/* Pre-shutdown kills every bucket, but a bucket that its owner still holds
 * stays until the owner removes it: its refill event re-arms meanwhile. */
TEST_F(JobDispatcherTest, PreShutdownRefillKeepsABucketItsOwnerStillHolds)
{
    makeDispatcher();
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, 10, 4, -1);
    bp.isPassive = 0;
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ASSERT_NE(b, nullptr);
    // Moves the dispatcher on while the test still holds its reference to the bucket.
    ASSERT_TRUE(ORXEventJobDispatcher_preShutdownWakeup(d_));
    ORXNtpTime now = {100, 0}, newTime = {0, 0}, newSnooze = {0, 0}, snooze = generator_.snooze;
    // True although shutdown has begun: if the event ended here, nothing would be left to free the
    // bucket once the owner lets go. The next firing is one period of 1 second later.
    EXPECT_TRUE(generator_.listener->onEvent(generator_.listener, &newTime, &newSnooze, &now, &now, &snooze,
                                             &generator_.cookie, worker_));
    EXPECT_EQ(newTime.sec, 101);
    ASSERT_EQ(VRAKInlineList_getSize(&d_->tokenBucketList), 1);
    // With the owner's reference gone, the following firing ends the event and empties the list.
    // TearDown then continues from the pre-shutdown state.
    EXPECT_TRUE(ORXEventJobDispatcher_removeTokenBucket(d_, b));
    EXPECT_FALSE(generator_.listener->onEvent(generator_.listener, &newTime, &newSnooze, &now, &now, &snooze,
                                              &generator_.cookie, worker_));
    EXPECT_EQ(VRAKInlineList_getSize(&d_->tokenBucketList), 0);
}

/* ---- groups and jobs ----------------------------------------------------------- */

TEST_F(JobDispatcherTest, WaitPolicyTimesOutWhenGroupIsFull)
{
    makeDispatcher();
    // The limit of 2 is on distinct jobs in the group. Keys 1 and 2 fill it, repeating key 1 takes
    // no further place, and key 3 has to wait.
    ORXEventJobDispatcherGroup *g = group(2, ORX_EVENT_JOB_DISPATCHER_PRUNE_WAIT_TIMEOUT);
    int32_t result = -1;
    ORXEventJobDispatcherDefinedJob *j1 = define(g, 1, 5, &result);
    ASSERT_EQ(result, 0);
    /* A matching definition revives the job and leaves the counts as they were. */
    EXPECT_EQ(define(g, 1, 5, &result), j1);
    EXPECT_EQ(result, 2);
    ASSERT_NE(define(g, 2, 5, &result), nullptr);
    // The fraction field holds the 100 milliseconds.
    const ORXNtpTime timeout = {0, 100 * ORX_NTP_TIME_FRAC_PER_MSEC};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(define(g, 3, 5, &result, &timeout), nullptr);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result, 1);
    // The lower bound shows that the call really waited instead of failing at once; it allows 20
    // ms less than the time-out.
    EXPECT_GE(ms, 80);
    EXPECT_LT(ms, 30000); /* it times out rather than waiting for ever; the margin is for loaded machines */
    // j1 has no scheduled instance, so finalizing it destroys it immediately and frees the place
    // that the next definition takes.
    EXPECT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, j1, worker_));
    EXPECT_NE(define(g, 3, 5, &result, &timeout), nullptr);
    EXPECT_EQ(result, 0);
}

TEST_F(JobDispatcherTest, PrunePolicyReusesOldestFinalizedUnstartedJob)
{
    makeDispatcher();
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, -1, -1, 0);
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ORXEventJobDispatcherThread *t = manualThread();
    Recorder r;
    ORXEventJobDispatcherAgent *a = agent(b, t, &r);
    ORXEventJobDispatcherGroup *g = group(2, ORX_EVENT_JOB_DISPATCHER_PRUNE_OLDEST_UNSTARTED);
    ORXEventJobDispatcherDefinedJob *j1 = give(a, g, 1, 5);
    ORXEventJobDispatcherDefinedJob *j2 = give(a, g, 2, 5);
    ASSERT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, j1, worker_));
    // Finalizing did not touch the pending instance, so both jobs of 5 units still count towards
    // the agent's need.
    EXPECT_EQ(a->wantedUnits, 10);
    int32_t result = -1;
    // The group is full with 2 jobs. j1 is the oldest that is finalized and not started, so it is
    // pruned: its instance leaves the agent, the wanted units fall from 10 to 5, and the listener
    // hears of key 1. j2 stays, as it has not been finalized.
    ORXEventJobDispatcherDefinedJob *j3 = define(g, 3, 5, &result);
    EXPECT_EQ(result, 0);
    // From here on j1 and j3 name the same record, so the old handle no longer stands for the job
    // with key 1.
    EXPECT_EQ(j3, j1); /* the pruned record is reused */
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].kind, ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_PRUNED);
    EXPECT_EQ(g_notes[0].jobWord, 1u);
    EXPECT_EQ(VRAKSkiplist_getNodeCount(&a->scheduledJobs), 1);
    EXPECT_EQ(a->wantedUnits, 5);
    /* Once every job has started, nothing can be pruned. */
    ORXEventJobDispatcher_scheduleJob(d_, &result, a, j3, nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, b));
    r.returnUnused = 0;
    std::vector<int> dummy;
    /* The agent uses 1 unit of each job: both start, none finishes. */
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&a->scheduledJobs); n != nullptr;
         n = VRAKSkiplistNode_getNext(n)) {
        ((ORXEventJobDispatcherScheduledJob *)n->userData)->remainingUnits -= 1;
    }
    // With the grant cleared, consumeFnc has no units with which to finish the jobs. Each keeps 4
    // of its 5 units, and the sweep after the run marks it as started without ending it.
    a->grantedUnits = 0;
    ASSERT_TRUE(ORXEventJobDispatcher_executeThreadAgentsTestOnly(d_, t, worker_));
    EXPECT_TRUE(j2->started);
    // Finalized but started, so j2 cannot be pruned, and j3 is not finalized. The group stays full
    // and the definition of key 4 fails.
    EXPECT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, j2, worker_));
    EXPECT_EQ(define(g, 4, 5, &result), nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(logged("defined job pruning"));
}

TEST_F(JobDispatcherTest, SameGroupJobsKeepOrderWhenReprioritised)
{
    makeDispatcher();
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, 10, 1, -1);
    // Two comparators: the first orders the agents within the bucket, the second orders the jobs
    // within an agent.
    ORXEventJobDispatcherTokenBucket *b = ORXEventJobDispatcher_assertTokenBucket(
        d_, nullptr, priorityCompare, jobPriorityCompare, nullptr, nullptr, &bp);
    ORXEventJobDispatcherThread *t = manualThread();
    Recorder r;
    ORXEventJobDispatcherAgent *a = agent(b, t, &r);
    ORXEventJobDispatcherGroup *g = group(-1, 1, 1);
    ORXEventJobDispatcherGroup *other = group(-1, 1, 2);
    ORXEventJobDispatcherPriority low = {{1, 0, 0}}, mid = {{5, 0, 0}}, high = {{9, 0, 0}};
    // Jobs of one group keep their scheduling order on an agent. When jb arrives with priority 9,
    // ja from the same group is lifted from 1 to 9 so that it still comes before jb. The job of
    // the other group keeps 5 and ends up last.
    ORXEventJobDispatcherDefinedJob *ja = give(a, g, 1, 5, &low);
    ORXEventJobDispatcherDefinedJob *jo = give(a, other, 2, 5, &mid);
    ORXEventJobDispatcherDefinedJob *jb = give(a, g, 3, 5, &high);
    std::vector<ORXEventJobDispatcherDefinedJob *> order;
    std::vector<int32_t> prio;
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&a->scheduledJobs); n != nullptr;
         n = VRAKSkiplistNode_getNext(n)) {
        ORXEventJobDispatcherScheduledJob *s = (ORXEventJobDispatcherScheduledJob *)n->userData;
        order.push_back(s->definedJob);
        // Uses -1 for a job without a priority, which none of these should be.
        prio.push_back(s->priorityAttribute ? s->priorityAttribute->value[0] : -1);
    }
    EXPECT_EQ(order, (std::vector<ORXEventJobDispatcherDefinedJob *>{ja, jb, jo}));
    EXPECT_EQ(prio, (std::vector<int32_t>{9, 9, 5}));
    int32_t result = -1;
    // ja already has an instance on this agent. With 0 as the argument after the priority the call
    // reports 2; with 1, as below, a further instance is accepted.
    ORXEventJobDispatcher_scheduleJob(d_, &result, a, ja, &low, 0, nullptr, nullptr);
    EXPECT_EQ(result, 2);
    ORXEventJobDispatcher_scheduleJob(d_, &result, a, ja, &low, 1, nullptr, nullptr);
    EXPECT_EQ(result, 0);
}

TEST_F(JobDispatcherTest, NotificationsOnDestroyCancelAndEmptyGroup)
{
    TwoAgents &two = makeTwoAgents();
    ORXEventJobDispatcherTokenBucket *b = two.bucket;
    ORXEventJobDispatcherThread *t = two.thread;
    ORXEventJobDispatcherAgent *a1 = two.a1;
    ORXEventJobDispatcherAgent *a2 = two.a2;
    ORXEventJobDispatcherGroup *g = two.group;
    /* Finalized with an instance pending: destroyed by the sweep (kind 1). */
    ORXEventJobDispatcherDefinedJob *j1 = give(a1, g, 11, 3);
    // The instance has not been swept, so the job lives on and nothing is reported yet.
    EXPECT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, j1, worker_));
    EXPECT_TRUE(g_notes.empty());
    ORXEventJobDispatcher_addTokens(d_, b);
    ASSERT_TRUE(ORXEventJobDispatcher_executeThreadAgentsTestOnly(d_, t, worker_));
    // The job's own note comes first, then kind 8 for the group that has become empty. The cases
    // below keep the same order.
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[0].kind, 1);
    EXPECT_EQ(g_notes[0].jobWord, 11u);
    EXPECT_EQ(g_notes[1].kind, 8);
    g_notes.clear();
    /* Removed with its agent: cancelled (kind 2). */
    ORXEventJobDispatcherDefinedJob *j2 = give(a2, g, 22, 3);
    EXPECT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, j2, worker_));
    // The job never runs here, as this manual thread is not executed again. Removing the agent
    // drops the last instance of a finalized job, and the note says cancelled instead of
    // destroyed.
    EXPECT_TRUE(ORXEventJobDispatcher_removeAgent(d_, a2, worker_));
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[0].kind, 2);
    EXPECT_EQ(g_notes[0].jobWord, 22u);
    EXPECT_EQ(g_notes[1].kind, 8);
    g_notes.clear();
    /* Removed with its group. */
    give(a1, g, 33, 3);
    int32_t found = 0, units = 0;
    ORXEventJobDispatcherParameters data{};
    // The call succeeds whether or not there is a job; `found` tells that. Index 0 is the group's
    // single job and index 1 is past the end.
    EXPECT_TRUE(ORXEventJobDispatcher_retrieveJobInfo(d_, &found, &units, &data, g, 0, 0));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(units, 3);
    EXPECT_EQ(data.u.words[0], 33u);
    EXPECT_TRUE(ORXEventJobDispatcher_retrieveJobInfo(d_, &found, &units, &data, g, 1, 0));
    EXPECT_EQ(found, 0);
    // The job with key 33 was never finalized, but removing its group cancels it anyway and takes
    // its instance off a1, so the agent wants nothing afterwards. The group must not be used after
    // this.
    EXPECT_TRUE(ORXEventJobDispatcher_removeGroup(d_, g, worker_));
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[0].kind, 2);
    EXPECT_EQ(g_notes[1].kind, 8);
    EXPECT_EQ(a1->wantedUnits, 0);
    EXPECT_EQ(VRAKSkiplist_getNodeCount(&a1->scheduledJobs), 0);
}

/* The end of a defined job whatever comes last: the finalize, the sweep of
 * its last instance (of several agents), or a new definition that revives
 * it in between. The public count and flag follow. */
TEST_F(JobDispatcherTest, AJobEndsWhenFinalizedAndItsLastInstanceIsSwept)
{
    TwoAgents &two = makeTwoAgents();
    ORXEventJobDispatcherTokenBucket *b = two.bucket;
    ORXEventJobDispatcherThread *t = two.thread;
    ORXEventJobDispatcherAgent *a1 = two.a1;
    ORXEventJobDispatcherAgent *a2 = two.a2;
    ORXEventJobDispatcherGroup *g = two.group;
    ORXEventJobDispatcher_addTokens(d_, b); /* tokens from now on: every job runs at once */

    /* Swept before it is finalized: the finalize destroys it. */
    ORXEventJobDispatcherDefinedJob *j = give(a1, g, 44, 2);
    // scheduledCount is the number of instances still linked to agents. The sweep takes it to 0,
    // but the job is not finalized, so it stays and j can still be read.
    EXPECT_EQ(j->scheduledCount, 1);
    ASSERT_TRUE(ORXEventJobDispatcher_executeThreadAgentsTestOnly(d_, t, worker_));
    EXPECT_EQ(j->scheduledCount, 0);
    EXPECT_EQ(j->finalized, 0);
    EXPECT_EQ(noteCount(), 0u);
    // No instance is left to sweep, so the finalize has to end the job itself and report both
    // notes.
    EXPECT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, j, worker_));
    ASSERT_EQ(noteCount(), 2u);
    EXPECT_EQ(g_notes[0].kind, ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_DESTROYED);
    EXPECT_EQ(g_notes[0].jobWord, 44u);
    g_notes.clear();

    /* Finalized, then revived by a matching definition: the sweep leaves it. */
    j = give(a1, g, 55, 2);
    EXPECT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, j, worker_));
    EXPECT_EQ(j->finalized, 1);
    int32_t result = -1;
    // The same key finds the job that is waiting for its last sweep and clears its finalized flag.
    // The sweep below therefore leaves it alive, and it takes a second finalize to end it.
    EXPECT_EQ(define(g, 55, 2, &result), j);
    EXPECT_EQ(result, ORX_EVENT_JOB_DISPATCHER_RESULT_EXISTS);
    EXPECT_EQ(j->finalized, 0);
    ASSERT_TRUE(ORXEventJobDispatcher_executeThreadAgentsTestOnly(d_, t, worker_));
    EXPECT_EQ(noteCount(), 0u);
    EXPECT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, j, worker_));
    ASSERT_EQ(noteCount(), 2u);
    EXPECT_EQ(g_notes[0].jobWord, 55u);
    g_notes.clear();

    /* On two agents and finalized first: destroyed once, with the last. */
    j = give(a1, g, 66, 2);
    // The second instance goes to another agent, so it is accepted without allowing repeats, and
    // the count becomes 2.
    ORXEventJobDispatcher_scheduleJob(d_, &result, a2, j, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(result, ORX_EVENT_JOB_DISPATCHER_RESULT_OK);
    EXPECT_EQ(j->scheduledCount, 2);
    EXPECT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, j, worker_));
    EXPECT_EQ(noteCount(), 0u);
    // One call sweeps both agents, since they share the thread. The first sweep lowers the count
    // to 1 and ends nothing; the second reaches 0 and destroys the job, which gives one destroy
    // note and not two.
    ASSERT_TRUE(ORXEventJobDispatcher_executeThreadAgentsTestOnly(d_, t, worker_));
    ASSERT_EQ(noteCount(), 2u);
    EXPECT_EQ(g_notes[0].kind, ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_DESTROYED);
    EXPECT_EQ(g_notes[0].jobWord, 66u);
    EXPECT_EQ(g_notes[1].kind, ORX_EVENT_JOB_DISPATCHER_NOTIFY_GROUP_EMPTY);
}

/* Agent work by the job's key: key % 3 == 0 left alone, 1 half done, 2
 * done. */
int32_t finishByKeyFnc(void *, void *, void *, int32_t granted, VRAKSkiplist *jobs, VRAKWorker *)
{
    // Ignores the grant as a limit and visits each job, so the state after the run depends on the
    // keys alone.
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(jobs); n != nullptr; n = VRAKSkiplistNode_getNext(n)) {
        ORXEventJobDispatcherScheduledJob *s = (ORXEventJobDispatcherScheduledJob *)n->userData;
        // The job data is the parameter block passed to define(), so its first word is the key.
        const uint64_t key = ((const ORXEventJobDispatcherParameters *)s->jobData)->u.words[0];
        // The second condition limits this to the first visit: a job of 2 units goes to 1 and
        // would stay there on another run instead of being finished.
        if (key % 3 == 1 && s->remainingUnits == s->unitsAtScheduling) {
            s->remainingUnits -= 1;
        } else if (key % 3 == 2) {
            s->remainingUnits = 0;
        }
    }
    return granted;
}

/* A sweep many jobs long (it fetches the jobs ahead of the one it ends)
 * ends exactly the finished ones, in order, and destroys exactly those
 * also finalized; the rest keep their instance and end later. */
TEST_F(JobDispatcherTest, ALongSweepEndsExactlyTheFinishedJobs)
{
    TwoAgents &two = makeTwoAgents();
    ORXEventJobDispatcherAgent *a =
        ORXEventJobDispatcher_assertAgent(d_, two.bucket, two.thread, finishByKeyFnc, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    // The keys run from 0 to 60, giving 20 keys with remainder 2, which finish, and 41 that do
    // not.
    constexpr uint64_t kJobs = 61;
    std::vector<ORXEventJobDispatcherDefinedJob *> jobs;
    for (uint64_t key = 0; key < kJobs; ++key) {
        jobs.push_back(give(a, two.group, key, 2));
        // Even keys are finalized before the run and odd ones after it, so the sweep meets both
        // kinds among the finished jobs.
        if (key % 2 == 0) {
            EXPECT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, jobs.back(), worker_));
        }
    }
    ORXEventJobDispatcher_addTokens(d_, two.bucket);
    ASSERT_TRUE(ORXEventJobDispatcher_executeThreadAgentsTestOnly(d_, two.thread, worker_));
    std::vector<uint64_t> destroyed;
    for (const Notification &n : g_notes) {
        EXPECT_EQ(n.kind, ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_DESTROYED);
        destroyed.push_back(n.jobWord);
    }
    std::vector<uint64_t> expected;
    for (uint64_t key = 0; key < kJobs; ++key) {
        // Destroyed by the sweep are the keys that are both finished and finalized: 2, 8, 14 and
        // so on up to 56, ten in all. The listener's order must match the scheduling order too.
        if (key % 3 == 2 && key % 2 == 0) {
            expected.push_back(key);
        }
    }
    EXPECT_EQ(destroyed, expected);
    for (uint64_t key = 0; key < kJobs; ++key) {
        if (key % 3 == 2 && key % 2 == 0) {
            // The handles of destroyed jobs are not read again, because their records are no
            // longer these jobs.
            continue; /* destroyed */
        }
        ORXEventJobDispatcherDefinedJob *j = jobs[key];
        // A finished job that was not finalized has lost its instance but still exists. Half-done
        // jobs keep theirs and count as started; untouched ones keep theirs and do not.
        EXPECT_EQ(j->scheduledCount, key % 3 == 2 ? 0 : 1) << key;
        EXPECT_EQ(j->started, key % 3 == 0 ? 0 : 1) << key;
    }
    // 61 - 20 = 41 instances remain on the agent.
    EXPECT_EQ(VRAKSkiplist_getNodeCount(&a->scheduledJobs), (int32_t)(kJobs - kJobs / 3));
    /* The rest: finished ones finalized now, the others swept once removed
     * with the agent. */
    g_notes.clear();
    for (uint64_t key = 1; key < kJobs; key += 2) {
        // For the odd keys that finished, such as 5, this destroys the job at once. The other odd
        // keys still have an instance and wait for the agent's removal.
        EXPECT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, jobs[key], worker_));
    }
    EXPECT_TRUE(ORXEventJobDispatcher_removeAgent(d_, a, worker_));
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(g_notes.back().kind, ORX_EVENT_JOB_DISPATCHER_NOTIFY_GROUP_EMPTY);
    // Each of the 51 jobs that survived the sweep is reported once, and the emptied group adds
    // one: 61 - 10 + 1 = 52.
    EXPECT_EQ(g_notes.size(), kJobs - expected.size() + 1);
}

/* A bounded scheduled-job pool bounds the scheduled jobs of all execution
 * threads together (unbounded, each thread schedules from a pool of its
 * own); a record freed by a sweep on one thread serves the others. */
TEST_F(JobDispatcherTest, ScheduledJobBoundHoldsAcrossThreads)
{
    // The last argument bounds the scheduled-job pool to 2, and its initial size is lowered to 2
    // with it. Defined jobs stay unbounded, so the third job can be defined but not scheduled.
    makeDispatcher(1, -1, nullptr, 2);
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, -1, -1, -1);
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ORXEventJobDispatcherThread *t1 = manualThread();
    ORXEventJobDispatcherThread *t2 = manualThread();
    Recorder r1, r2;
    ORXEventJobDispatcherAgent *a1 = agent(b, t1, &r1);
    ORXEventJobDispatcherAgent *a2 = agent(b, t2, &r2);
    ASSERT_TRUE(a1 != nullptr && a2 != nullptr);
    ORXEventJobDispatcherGroup *g = group(-1, 1);
    give(a1, g, 1, 1);
    give(a2, g, 2, 1);
    int32_t result = -1;
    ORXEventJobDispatcherDefinedJob *third = define(g, 3, 1, &result);
    ASSERT_NE(third, nullptr);
    // Tried on both threads: the bound is shared, so neither agent can get a record, although each
    // has just one job.
    for (ORXEventJobDispatcherAgent *a : {a1, a2}) {
        ORXEventJobDispatcher_scheduleJob(d_, &result, a, third, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(result, ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE);
    }
    EXPECT_TRUE(logged("scheduled job get buffer from pool"));
    // A failed scheduling must not leave the job's count raised, or a later finalize would wait
    // for an instance that does not exist.
    EXPECT_EQ(third->scheduledCount, 0);
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, b));
    // Runs t1 alone. Its job consumes its one unit and is swept, which returns one record to the
    // pool.
    ASSERT_TRUE(ORXEventJobDispatcher_executeThreadAgentsTestOnly(d_, t1, worker_));
    EXPECT_EQ(r1.calls.load(), 1);
    // a2 belongs to t2, whereas the free record came from the sweep on t1, so success shows that
    // records pass between threads.
    ORXEventJobDispatcher_scheduleJob(d_, &result, a2, third, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(result, ORX_EVENT_JOB_DISPATCHER_RESULT_OK);
    EXPECT_EQ(third->scheduledCount, 1);
}

/* ---- execution threads ------------------------------------------------------------- */

TEST_F(JobDispatcherTest, ExecutionThreadRunsGrantedAgentsAndIsDestroyed)
{
    makeDispatcher();
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, -1, -1, 0);
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ORXEventJobDispatcherThread *t = osThread();
    ASSERT_NE(t, nullptr);
    Recorder r;
    ORXEventJobDispatcherAgent *a = agent(b, t, &r);
    ORXEventJobDispatcherGroup *g = group(-1, 1);
    ORXEventJobDispatcherDefinedJob *j = give(a, g, 1, 7);
    // Finalized before any tokens exist, so the sweep that follows the run on the execution thread
    // is what destroys the job.
    ORXEventJobDispatcher_finalizeJob(d_, j, worker_);
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, b));
    // Waits up to 2.5 seconds for two notes, the destroyed job and the empty group. Waiting for
    // the notes also ensures that the run and its sweep are over before the agent is removed.
    for (int i = 0; i < 500 && noteCount() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(r.lastGranted, 7);
    EXPECT_EQ(g_started.load(), 1);
    EXPECT_TRUE(ORXEventJobDispatcher_removeAgent(d_, a, worker_));
    // On success the OS thread has ended, so the stop callback has been counted and the record is
    // already off the list.
    EXPECT_TRUE(ORXEventJobDispatcher_removeThread(d_, t));
    EXPECT_EQ(VRAKInlineList_getSize(&d_->threadList), 0);
    EXPECT_EQ(g_stopped.load(), 1);
    ASSERT_EQ(noteCount(), 2u);
    EXPECT_EQ(g_notes[0].kind, 1);
}

TEST_F(JobDispatcherTest, RunningThreadIsNeverFreedUnderIt)
{
    makeDispatcher(0); /* no wait at all */
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, -1, -1, 0);
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ORXEventJobDispatcherThread *t = osThread();
    Recorder r;
    // Set before the agent exists, so its first run is certain to be held.
    r.block = true;
    ORXEventJobDispatcherAgent *a = agent(b, t, &r);
    ORXEventJobDispatcherGroup *g = group(-1, 1);
    give(a, g, 1, 7);
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, b));
    // Waits up to 2 seconds for the agent to be inside its work function; the removal tests make
    // sense from that point on.
    for (int i = 0; i < 1000 && !r.entered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(r.entered);
    /* The agent is still running: it cannot be removed (its thread mutex is
     * held), so detach the bookkeeping the way its owner would after it. */
    std::thread release([&r] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        r.block = false;
    });
    // Called while the agent is still held for about 50 ms. The other thread has to lift the
    // block, because this one is waiting for the thread mutex.
    EXPECT_TRUE(ORXEventJobDispatcher_removeAgent(d_, a, worker_));
    release.join();
    r.block = true; /* nothing more will run: the agent is gone */
    /* Remove while the thread may still be finishing: with a time-out of 0 a
     * live thread reports failure and keeps its record. */
    int32_t ok = ORXEventJobDispatcher_removeThread(d_, t);
    if (!ok) {
        EXPECT_TRUE(logged("thread destruction"));
        EXPECT_EQ(VRAKInlineList_getSize(&d_->threadList), 1);
    }
    EXPECT_TRUE(ORXEventJobDispatcher_preShutdownWakeup(d_));
    // Unlike the removal with time-out 0, shutdown waits for the thread. The list is therefore
    // empty and the stop callback has run once, whichever way the removal went.
    ORXEventJobDispatcher_shutdown(d_, worker_);
    EXPECT_EQ(VRAKInlineList_getSize(&d_->threadList), 0); /* shutdown waited for it */
    EXPECT_EQ(g_stopped.load(), 1);
}

// -1 means the work function has not run, which keeps a missed run apart from an answer of 0.
std::atomic<int> g_inArea{-1};

int32_t areaCheckFnc(void *, void *, void *, int32_t granted, VRAKSkiplist *jobs, VRAKWorker *worker)
{
    // Asked from within the agent's run and on the worker passed to it, so it shows whether the
    // thread entered the area before calling its agents.
    g_inArea = VRAKWorker_isInExclusiveArea(worker, "jd before agents EA");
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(jobs); n != nullptr; n = VRAKSkiplistNode_getNext(n)) {
        ((ORXEventJobDispatcherScheduledJob *)n->userData)->remainingUnits = 0;
    }
    return granted;
}

TEST_F(JobDispatcherTest, AgentsRunInsideTheBeforeAgentsArea)
{
    makeDispatcher();
    VRAKExclusiveArea *ea = VRAKWorkerFactory_createExclusiveAreaEx(workerFactory_, 10, "jd before agents EA");
    ASSERT_NE(ea, nullptr);
    // One token is enough, because with unitsPerToken -1 it covers the agent's whole need of 4.
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(-1, 1, 1, -1);
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ORXEventJobDispatcherThreadProperty tp{};
    tp.noOsThread = 1;
    // The area is bound to the thread, not to the agent: it is entered around the run of the
    // thread's agents.
    ORXEventJobDispatcherThread *t = ORXEventJobDispatcher_assertThread(d_, nullptr, ea, &tp);
    ORXEventJobDispatcherAgent *a = ORXEventJobDispatcher_assertAgent(d_, b, t, areaCheckFnc, nullptr, nullptr);
    ORXEventJobDispatcherGroup *g = group(-1, 1);
    give(a, g, 1, 4);
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, b));
    EXPECT_TRUE(ORXEventJobDispatcher_executeThreadAgentsTestOnly(d_, t, worker_));
    EXPECT_EQ(g_inArea.load(), 1);
    // The area has to be left again when the run is over; otherwise the test's worker would still
    // be inside it here.
    EXPECT_EQ(VRAKWorker_isInExclusiveArea(worker_, "jd before agents EA"), 0);
    EXPECT_EQ(VRAKSkiplist_getNodeCount(&a->scheduledJobs), 0);
    // The thread record refers to the area, so the agent and then the thread are removed before
    // the area is destroyed.
    EXPECT_TRUE(ORXEventJobDispatcher_removeAgent(d_, a, worker_));
    EXPECT_TRUE(ORXEventJobDispatcher_removeThread(d_, t));
    VRAKWorkerFactory_destroyExclusiveArea(workerFactory_, ea);
}

TEST_F(JobDispatcherTest, DetachStopsTheThreadButKeepsItsRecord)
{
    makeDispatcher();
    ORXEventJobDispatcherThread *t = osThread();
    ASSERT_NE(t, nullptr);
    // Waits up to a second for the start callback, so that the detach below meets a thread that is
    // already running.
    for (int i = 0; i < 500 && g_started.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(ORXEventJobDispatcher_detachThread(d_, t));
    // The end of the thread is observed by polling the stop count, not taken from the return of
    // the detach.
    for (int i = 0; i < 500 && g_stopped.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(g_stopped.load(), 1);
    // Detaching ends the thread but leaves its record listed until removeThread is called.
    EXPECT_EQ(VRAKInlineList_getSize(&d_->threadList), 1);
    EXPECT_TRUE(ORXEventJobDispatcher_removeThread(d_, t));
    EXPECT_EQ(VRAKInlineList_getSize(&d_->threadList), 0);
}

/* Several user threads schedule and refill while two execution threads run
 * the agents: every job completes exactly once and the counters agree. */
TEST_F(JobDispatcherTest, ConcurrentSchedulingAndRefillsCompleteEveryJob)
{
    makeDispatcher(5);
    // A refill brings 8 tokens of 2 units, at most 16 units for 600 wanted (4 agents, 50 jobs of 3
    // units). At least 38 refills are needed, so scheduling, refilling and running overlap.
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(2, 8, 8, -1);
    ORXEventJobDispatcherTokenBucket *b = ORXEventJobDispatcher_assertTokenBucket(
        d_, nullptr, priorityCompare, jobPriorityCompare, nullptr, nullptr, &bp);
    ORXEventJobDispatcherThread *threads[2] = {osThread(), osThread()};
    Recorder recs[4];
    ORXEventJobDispatcherAgent *agents[4];
    for (int i = 0; i < 4; ++i) {
        // Agents 0 and 2 run on the first thread, 1 and 3 on the second, while one user thread
        // feeds each agent.
        agents[i] = agent(b, threads[i % 2], &recs[i]);
        ASSERT_NE(agents[i], nullptr);
    }
    ORXEventJobDispatcherGroup *g = group(-1, 1);
    constexpr int kJobsPerAgent = 50;
    std::vector<std::thread> users;
    for (int i = 0; i < 4; ++i) {
        users.emplace_back([&, i] {
            for (int k = 0; k < kJobsPerAgent; ++k) {
                int32_t result = -1;
                ORXEventJobDispatcherParameters data{};
                // The step of 1000 keeps the keys of the four users apart, as k stays below 50.
                // Two equal keys would match one job, and fewer jobs would be destroyed than were
                // counted.
                data.u.words[0] = (uint64_t)(i * 1000 + k + 1);
                ORXEventJobDispatcherDefinedJob *j =
                    ORXEventJobDispatcher_defineJob(d_, &result, g, 3, nullptr, &data, nullptr);
                ASSERT_NE(j, nullptr);
                // Cycles through 0, 1 and 2, so that new jobs keep changing the order within the
                // agents and between them.
                ORXEventJobDispatcherPriority p = {{k % 3, 0, 0}};
                ORXEventJobDispatcher_scheduleJob(d_, &result, agents[i], j, &p, 0, nullptr, nullptr);
                ASSERT_EQ(result, 0);
                // Finalized directly after scheduling. The job may have been run and swept
                // already, in which case this call destroys it; otherwise a later sweep does.
                ORXEventJobDispatcher_finalizeJob(d_, j, nullptr);
            }
        });
    }
    std::atomic<bool> stop{false};
    std::thread refiller([&] {
        while (!stop) {
            ORXEventJobDispatcher_addTokens(d_, b);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The users are joined before the group is polled. An empty group seen earlier could just mean
    // that the next job had not been defined yet.
    for (std::thread &u : users) {
        u.join();
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int32_t found = 1;
        // Asks for the job at index 0: when there is none, all jobs of the group have ended.
        ORXEventJobDispatcher_retrieveJobInfo(d_, &found, nullptr, nullptr, g, 0, 0);
        if (!found) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    refiller.join();
    // Asked once more after the loop, which also ends when the 10 seconds run out.
    int32_t found = 1;
    ORXEventJobDispatcher_retrieveJobInfo(d_, &found, nullptr, nullptr, g, 0, 0);
    EXPECT_EQ(found, 0);
    std::lock_guard<std::mutex> lock(g_notesMutex);
    int destroyed = 0;
    for (const Notification &n : g_notes) {
        destroyed += n.kind == ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_DESTROYED;
    }
    // 4 * 50 = 200 destroy notes: a lost job gives fewer, a job destroyed twice gives more.
    EXPECT_EQ(destroyed, 4 * kJobsPerAgent);
}

/* ---- distribution scenarios ------------------------------------------------------ */

/* One refill of a passive bucket over agents that each hold one job. A
 * priority of -1 schedules the job without a priority attribute. */
struct DistributionCase {
    // Becomes part of the test's name, so it has to be unique in the list and made of letters,
    // digits or underscores.
    const char *name;
    int32_t unitsPerToken, maxTokens, added, leaked;
    // needs, priorities and granted run in parallel, with one entry for each agent. There may be
    // at most four, the number of recorders in the test body.
    std::vector<int32_t> needs;
    std::vector<int32_t> priorities;
    std::vector<int32_t> granted;
    // Tokens in the bucket after the distribution and the leak that follows it; -1 when the supply
    // is unlimited.
    int32_t tokensAfter;
    std::vector<const char *> lines; /* debug lines of the distribution */
};

class DistributionScenario : public JobDispatcherTest, public ::testing::WithParamInterface<DistributionCase> {};

TEST_P(DistributionScenario, OneRefill)
{
    const DistributionCase &c = GetParam();
    makeDispatcher();
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(c.unitsPerToken, c.maxTokens, c.added, c.leaked);
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, priorityCompare, nullptr, nullptr, nullptr, &bp);
    ASSERT_NE(b, nullptr);
    ORXEventJobDispatcherThread *t = manualThread();
    ORXEventJobDispatcherGroup *g = group(-1, ORX_EVENT_JOB_DISPATCHER_PRUNE_WAIT_TIMEOUT);
    Recorder recs[4];
    std::vector<ORXEventJobDispatcherAgent *> agents;
    // Agents are created in the order of the table. Among equal priorities that order decides who
    // gets an odd token.
    for (size_t i = 0; i < c.needs.size(); ++i) {
        agents.push_back(agent(b, t, &recs[i]));
        ORXEventJobDispatcherPriority p = {{c.priorities[i], 0, 0}};
        give(agents.back(), g, i + 1, c.needs[i], c.priorities[i] >= 0 ? &p : nullptr);
    }
    // A single refill and no run, so grantedUnits still holds exactly what the distribution handed
    // out.
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, b));
    for (size_t i = 0; i < agents.size(); ++i) {
        EXPECT_EQ(agents[i]->grantedUnits, c.granted[i]) << "agent " << i;
    }
    EXPECT_EQ(b->tokens, c.tokensAfter);
    for (const char *line : c.lines) {
        EXPECT_TRUE(loggedAt(line, ORX_LOG_INDEX_DEBUG)) << line;
    }
}

// The values follow the field order: units per token, maximum, added, leaked, needs, priorities,
// grants, tokens left, log lines. In the leak case 10 tokens less 4 used and 3 leaked leave 3. In
// the surplus case needs of 3 and 4 cost 2 tokens each at 2 units a token, so both agents get 4
// units and 20 - 4 = 16 tokens stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, DistributionScenario,
    ::testing::Values(
        /* Pass 1: share 3 each, the first needs only 1 token; pass 2 gives the
         * 2 left to the one agent still wanting. */
        DistributionCase{
            "SecondPassServesAgentsLeftWanting", 1, 6, 6, 0, {1, 10}, {1, 1}, {1, 5}, 0, {" 2 agents at priority 1"}},
        /* The higher level takes its whole need; the lower level shares the
         * remaining 5 as 3 + 2 (share 2, one extra for the first). */
        DistributionCase{"LowerLevelSharesWhatTheHigherLeft",
                         1,
                         7,
                         7,
                         0,
                         {2, 10, 10},
                         {9, 1, 1},
                         {2, 3, 2},
                         0,
                         {" 1 agents at priority 9", " 2 agents at priority 1"}},
        /* A need is rounded up to whole tokens: 5 units cost 2 tokens of 4. */
        DistributionCase{"NeedsRoundUpToWholeTokens", 4, 3, 3, 0, {5, 3}, {1, 1}, {8, 4}, 0, {}},
        DistributionCase{"WhatIsLeftLeaksByTheLeakedCount", 1, 10, 10, 3, {4}, {1}, {4}, 3, {}},
        DistributionCase{"SurplusTokensStay", 2, 20, 20, 0, {3, 4}, {1, 1}, {4, 4}, 16, {}},
        DistributionCase{"UnlimitedTokensBuyWholeNeeds", -1, -1, -1, 0, {7, 3}, {1, 1}, {7, 3}, -1, {}},
        /* An agent without priority comes before agents with one. */
        DistributionCase{
            "AgentWithoutPriorityComesFirst", -1, 1, 1, -1, {5, 5}, {9, -1}, {0, 5}, 0, {" 1 agents at priority -1"}}),
    [](const ::testing::TestParamInfo<DistributionCase> &caseInfo) { return caseInfo.param.name; });

/* A re-sorted agent that moves behind agents not yet visited must not hide
 * the agents after it from the same priority update. */
TEST_F(JobDispatcherTest, EveryReSortedAgentTakesItsFirstJobsPriority)
{
    makeDispatcher();
    // With a maximum and an addition of 0 nothing is granted, so addTokens serves purely to apply
    // priorities and sort the agents.
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(1, 0, 0, -1); /* no tokens */
    ORXEventJobDispatcherTokenBucket *b = ORXEventJobDispatcher_assertTokenBucket(
        d_, nullptr, priorityCompare, jobPriorityCompare, nullptr, nullptr, &bp);
    ORXEventJobDispatcherThread *t = manualThread();
    Recorder r[3];
    ORXEventJobDispatcherAgent *a = agent(b, t, &r[0]);
    ORXEventJobDispatcherAgent *bAgent = agent(b, t, &r[1]);
    ORXEventJobDispatcherAgent *c = agent(b, t, &r[2]);
    ORXEventJobDispatcherGroup *g1 = group(-1, 1, 1);
    ORXEventJobDispatcherGroup *g2 = group(-1, 1, 2);
    const ORXEventJobDispatcherPriority p10 = {{10, 0, 0}}, p7 = {{7, 0, 0}}, p5 = {{5, 0, 0}}, p3 = {{3, 0, 0}},
                                        p1 = {{1, 0, 0}};
    give(a, g1, 1, 10, &p10);
    give(bAgent, g2, 2, 10, &p5);
    give(c, g2, 3, 10, &p1);
    // Lists the agents from first to last, each with its current priority, or -1 if it has none.
    auto order = [b] {
        std::vector<std::pair<ORXEventJobDispatcherAgent *, int32_t>> v;
        for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&b->agents); n != nullptr;
             n = VRAKSkiplistNode_getNext(n)) {
            ORXEventJobDispatcherAgent *x = (ORXEventJobDispatcherAgent *)n->userData;
            v.emplace_back(x, x->priorityAttribute != nullptr ? x->priorityAttribute->value[0] : -1);
        }
        return v;
    };
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, b)); /* runs the priority update */
    using Order = std::vector<std::pair<ORXEventJobDispatcherAgent *, int32_t>>;
    EXPECT_EQ(order(), (Order{{a, 10}, {bAgent, 5}, {c, 1}}));
    EXPECT_TRUE(loggedAt("priority set to 10", ORX_LOG_INDEX_DEBUG));
    /* a: its first job goes with its group, leaving priority 3 (a lands
     * between b and c); c: a new job of priority 7 becomes its first. */
    give(a, g2, 4, 10, &p3);
    // Takes away a's job of priority 10, so the job of priority 3 becomes its first and a has to
    // move down.
    ASSERT_TRUE(ORXEventJobDispatcher_removeGroup(d_, g1, worker_));
    give(c, g2, 5, 10, &p7);
    // A change of an agent's first job just sets this flag. The new priority and position are
    // applied at the next refill.
    EXPECT_TRUE(a->resortNeeded);
    EXPECT_TRUE(c->resortNeeded);
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, b));
    // The update starts from a, b, c. Handling a first moves it between b and c, behind agents
    // that were not visited yet. The walk must still reach c and give it 7, which puts it at the
    // front.
    EXPECT_EQ(order(), (Order{{c, 7}, {bAgent, 5}, {a, 3}}));
    EXPECT_FALSE(c->resortNeeded);
}

/* ---- thread destruction time-out ------------------------------------------------- */

bool atomicFinished(const ORXEventJobDispatcherThread *t)
{
    // Read atomically, because the execution thread may set the flag at the same moment.
    return __atomic_load_n(&t->finished, __ATOMIC_ACQUIRE) != 0;
}

// A handshake with the start callback: g_inStart says the thread has arrived, g_holdStart keeps it
// there.
std::atomic<bool> g_holdStart{false};
std::atomic<bool> g_inStart{false};

// Holds a new execution thread in its start notification. g_holdStart has to be cleared before
// shutdown is called, since shutdown waits for the thread to end.
void holdingStart(ORXEventJobDispatcher *, void *, VRAKWorker *)
{
    g_inStart = true;
    while (g_holdStart.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(JobDispatcherTest, TimeOutZeroNeverFreesALiveThread)
{
    makeDispatcher(0);
    /* Without an OS thread the record is finished from the start. */
    ORXEventJobDispatcherThread *manual = manualThread();
    ASSERT_NE(manual, nullptr);
    // Nothing has to be waited for, so the removal succeeds even with a time-out of 0.
    EXPECT_TRUE(ORXEventJobDispatcher_removeThread(d_, manual));
    EXPECT_EQ(VRAKInlineList_getSize(&d_->threadList), 0);
    /* An OS thread held in its start notification cannot have finished. */
    g_holdStart = true;
    g_inStart = false;
    // Replaced through the pointer the dispatcher already has, and before the OS thread is
    // created, so that thread is sure to call the holding version.
    listener_.onThreadStarted = holdingStart;
    ORXEventJobDispatcherThread *t = osThread();
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 1000 && !g_inStart; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(g_inStart);
    // The thread is known to be alive, so the removal has to fail and keep the record. That is
    // also why t can still be read below.
    EXPECT_FALSE(ORXEventJobDispatcher_removeThread(d_, t));
    EXPECT_TRUE(loggedAt("thread destruction timeout expired", ORX_LOG_INDEX_LOCAL));
    EXPECT_EQ(VRAKInlineList_getSize(&d_->threadList), 1);
    EXPECT_FALSE(atomicFinished(t));
    // Released before shutdown, which would otherwise wait for a thread that cannot leave its
    // callback.
    g_holdStart = false;
    EXPECT_TRUE(ORXEventJobDispatcher_preShutdownWakeup(d_));
    ORXEventJobDispatcher_shutdown(d_, worker_); /* waits for the thread's end */
    EXPECT_EQ(VRAKInlineList_getSize(&d_->threadList), 0);
    // Just the OS thread is counted: the manual record was removed without a stop notification.
    EXPECT_EQ(g_stopped.load(), 1);
}

/* ---- definition limits --------------------------------------------------------------- */

TEST_F(JobDispatcherTest, DefinitionsAreBoundedAcrossGroupsAndByPolicy)
{
    // The bound of 1 holds for both groups together, although neither group has a limit of its
    // own.
    makeDispatcher(1, 1); /* one defined job in the whole dispatcher */
    ORXEventJobDispatcherGroup *g1 = group(-1, ORX_EVENT_JOB_DISPATCHER_PRUNE_WAIT_TIMEOUT, 1);
    ORXEventJobDispatcherGroup *g2 = group(-1, ORX_EVENT_JOB_DISPATCHER_PRUNE_WAIT_TIMEOUT, 2);
    int32_t result = -1;
    ORXEventJobDispatcherDefinedJob *j1 = define(g1, 1, 5, &result);
    ASSERT_NE(j1, nullptr);
    EXPECT_EQ(result, 0);
    /* No time-out: the take of the dispatcher-wide count does not wait. */
    EXPECT_EQ(define(g2, 2, 5, &result), nullptr);
    // g2 is empty and unlimited, yet its definition fails, because the job in g1 takes the one
    // place in the dispatcher.
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(loggedAt("defined job pruning", ORX_LOG_INDEX_ERROR));
    /* Finalizing a job without scheduled instances destroys it at once. */
    EXPECT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, j1, worker_));
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[0].kind, ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_DESTROYED);
    EXPECT_EQ(g_notes[0].jobWord, 1u);
    EXPECT_EQ(g_notes[1].kind, ORX_EVENT_JOB_DISPATCHER_NOTIFY_GROUP_EMPTY);
    // Set to 1 first, so that the 0 checked below must come from the call.
    int32_t found = 1;
    EXPECT_TRUE(ORXEventJobDispatcher_retrieveJobInfo(d_, &found, nullptr, nullptr, g1, 0, 0));
    EXPECT_EQ(found, 0);
    // Ending the job in g1 gave back the shared place, which a different group can now use.
    EXPECT_NE(define(g2, 2, 5, &result), nullptr);
    EXPECT_EQ(result, 0);
    /* A prune policy other than 0 and 1 makes every definition fail. */
    ORXEventJobDispatcherGroup *odd = group(-1, 7, 3);
    EXPECT_EQ(define(odd, 3, 5, &result), nullptr);
    EXPECT_EQ(result, 1);
}

/* ---- wake-ups under load ------------------------------------------------------ */

/* Runs every granted job of its agent and counts it in the agent's counter. */
int32_t countingFnc(void *, void *, void *agentParams, int32_t granted, VRAKSkiplist *jobs, VRAKWorker *)
{
    // The counter's address is the first pointer in the agent's parameter block, put there by
    // countingAgent.
    std::atomic<int64_t> *done = *(std::atomic<int64_t> **)agentParams;
    // Jobs are finished whole, never in part. That suits buckets with unitsPerToken -1, where a
    // grant covers the agent's entire need.
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(jobs); n != nullptr && granted > 0;
         n = VRAKSkiplistNode_getNext(n)) {
        ORXEventJobDispatcherScheduledJob *s = (ORXEventJobDispatcherScheduledJob *)n->userData;
        // Skips a job that is already at zero, so it is not counted twice.
        if (s->remainingUnits > 0) {
            granted -= s->remainingUnits;
            s->remainingUnits = 0;
            // Relaxed order is enough, because the counter passes on nothing but its own value.
            done->fetch_add(1, std::memory_order_relaxed);
        }
    }
    return granted;
}

/* An agent of countingFnc that counts its finished jobs in *done (reset). */
ORXEventJobDispatcherAgent *countingAgent(ORXEventJobDispatcher *d, ORXEventJobDispatcherTokenBucket *b,
                                          ORXEventJobDispatcherThread *t, std::atomic<int64_t> *done)
{
    *done = 0;
    // The counter is reset before the agent exists, so no finished job can be wiped out. It has to
    // outlive the agent, which keeps its address.
    ORXEventJobDispatcherParameters params{};
    params.u.pointers[0] = done;
    return ORXEventJobDispatcher_assertAgent(d, b, t, countingFnc, &params, nullptr);
}

// The two cases differ in when jobs become runnable: at the refill, or already at scheduling once
// the first refill has been made.
struct WakeupCase {
    const char *name;
    int32_t leaked; /* -1: one release per refill; 0: tokens never run out */
};

class WakeupUnderLoad : public JobDispatcherTest, public ::testing::WithParamInterface<WakeupCase> {};

/* Batches of jobs on four execution threads, released by one refill (or
 * handed over at scheduling when tokens never run out): every batch must be
 * run, by threads that sleep on their semaphores in between. A lost wake-up
 * shows as a batch that stalls with granted work and idle threads. */
TEST_P(WakeupUnderLoad, EveryBatchRunsToTheEnd)
{
    // 4 agents with 16 jobs each make 64 jobs a round, 96000 over 1500 rounds. Between rounds the
    // threads run dry and go to sleep, which gives many chances for a wake-up to be missed.
    constexpr int kThreads = 4;
    constexpr int kBatch = 16;
    constexpr int kRounds = 1500;
    makeDispatcher(5);
    // With a leak of -1 the unlimited tokens vanish after each distribution, so a batch waits for
    // its refill. With 0 they stay, and from the second round on jobs are handed over as they are
    // scheduled.
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(-1, -1, -1, GetParam().leaked);
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ASSERT_NE(b, nullptr);
    std::atomic<int64_t> done[kThreads];
    ORXEventJobDispatcherAgent *agents[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        agents[i] = countingAgent(d_, b, osThread(), &done[i]);
        ASSERT_NE(agents[i], nullptr);
    }
    // With no listener and a mask of 0 the group sends no notifications. It has no match function
    // either, so each definition makes a new job.
    ORXEventJobDispatcherGroupProperty gp = {-1, ORX_EVENT_JOB_DISPATCHER_PRUNE_WAIT_TIMEOUT, 0};
    ORXEventJobDispatcherGroup *g = ORXEventJobDispatcher_assertGroup(d_, nullptr, nullptr, nullptr, &gp);
    ASSERT_NE(g, nullptr);
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kThreads; ++i) {
            for (int k = 0; k < kBatch; ++k) {
                int32_t result = -1;
                ORXEventJobDispatcherDefinedJob *j =
                    ORXEventJobDispatcher_defineJob(d_, &result, g, 1, nullptr, nullptr, nullptr);
                ASSERT_NE(j, nullptr);
                ORXEventJobDispatcher_scheduleJob(d_, &result, agents[i], j, nullptr, 1, nullptr, nullptr);
                ASSERT_EQ(result, 0);
                // Finalized at once, so the sweep after the run destroys the job and its record
                // can serve later rounds.
                ORXEventJobDispatcher_finalizeJob(d_, j, nullptr);
            }
        }
        ORXEventJobDispatcher_addTokens(d_, b);
        // The counters are never reset, so the target is cumulative: 16 after the first round, 32
        // after the second.
        const int64_t target = (int64_t)(round + 1) * kBatch;
        // One limit of 5 seconds for the whole round, shared by all four agents.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (int i = 0; i < kThreads; ++i) {
            while (done[i].load() < target && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            if (done[i].load() < target) {
                ORXEventJobDispatcherAgent *a = agents[i];
                // The thread mutex is held while the agent's fields are read, so the values in the
                // message belong to one moment. They tell whether work was granted and whether the
                // agent was queued to run.
                ASSERT_TRUE(ORXOsapiSemaphore_take(a->thread->mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK);
                const int32_t wanted = a->wantedUnits;
                const int32_t granted = a->grantedUnits;
                // A node that belongs to a list means the agent is waiting on its thread's ready
                // list.
                const bool ready = a->node.inlineList != nullptr;
                const int32_t queued = VRAKSkiplist_getNodeCount(&a->scheduledJobs);
                // Given back before the failure is raised, because FAIL returns from the test and
                // TearDown still has to shut the thread down.
                ORXOsapiSemaphore_give(a->thread->mutex);
                FAIL() << "round " << round << ": agent " << i << " ran " << done[i].load() << " of " << target
                       << " jobs; wanted " << wanted << ", granted " << granted << ", on the ready list " << ready
                       << ", jobs queued " << queued;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Buckets, WakeupUnderLoad,
                         ::testing::Values(WakeupCase{"ReleasedPerRefill", -1}, WakeupCase{"Streaming", 0}),
                         [](const ::testing::TestParamInfo<WakeupCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* Scheduling skips a bucket without tokens. A bucket's only refill, made
 * at a different point of a stream of schedulings each round, must still
 * reach every job: those linked before its distribution got to their agent
 * through that distribution, the later ones by seeing the tokens
 * themselves. Nothing refills again, so a job missed by both stays queued
 * and the round stalls. */
TEST_F(JobDispatcherTest, JobsScheduledAroundTheOnlyRefillAllRun)
{
    constexpr int kThreads = 2;
    constexpr int kJobs = 48;
    // One round for each possible refill point: the refill waits until at least 0, 1, 2 and so on
    // up to 47 jobs have been scheduled.
    constexpr int kRounds = kJobs;
    makeDispatcher(5);
    ORXEventJobDispatcherThread *threads[kThreads] = {osThread(), osThread()};
    ORXEventJobDispatcherGroupProperty gp = {-1, ORX_EVENT_JOB_DISPATCHER_PRUNE_WAIT_TIMEOUT, 0};
    ORXEventJobDispatcherGroup *g = ORXEventJobDispatcher_assertGroup(d_, nullptr, nullptr, nullptr, &gp);
    ASSERT_NE(g, nullptr);
    for (int round = 0; round < kRounds; ++round) {
        /* Unlimited tokens from the first refill on, none before it. */
        ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(-1, -1, -1, 0);
        // A new bucket each round, because an unlimited supply stays once it has been added, and
        // the round has to start without tokens.
        ORXEventJobDispatcherTokenBucket *b =
            ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
        ASSERT_NE(b, nullptr);
        std::atomic<int64_t> done[kThreads];
        ORXEventJobDispatcherAgent *agents[kThreads];
        for (int i = 0; i < kThreads; ++i) {
            agents[i] = countingAgent(d_, b, threads[i], &done[i]);
            ASSERT_NE(agents[i], nullptr);
        }
        std::atomic<int> scheduled{0};
        std::thread user([&] {
            for (int k = 0; k < kJobs; ++k) {
                int32_t result = -1;
                ORXEventJobDispatcherDefinedJob *j =
                    ORXEventJobDispatcher_defineJob(d_, &result, g, 1, nullptr, nullptr, nullptr);
                // Alternates between the agents, so each gets 24 of the 48 jobs.
                ORXEventJobDispatcher_scheduleJob(d_, &result, agents[k % kThreads], j, nullptr, 1, nullptr, nullptr);
                ORXEventJobDispatcher_finalizeJob(d_, j, nullptr);
                // Counted after the job has been scheduled, so the main thread never refills
                // earlier than the round asks for.
                scheduled.fetch_add(1);
            }
        });
        // The user thread goes on scheduling while the refill is made, so the distribution can
        // meet jobs in the middle of being linked.
        while (scheduled.load() < round) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, b));
        // From here on all jobs are scheduled, so each agent must reach its 24 without any further
        // help.
        user.join();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (int i = 0; i < kThreads; ++i) {
            while (done[i].load() < kJobs / kThreads && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            ASSERT_EQ(done[i].load(), kJobs / kThreads)
                << "round " << round << ": agent " << i << " has jobs left after the refill";
        }
        for (int i = 0; i < kThreads; ++i) {
            // The agents go before the counters they write to leave scope at the end of the round,
            // and before the bucket, which refuses removal while it has agents.
            ASSERT_TRUE(ORXEventJobDispatcher_removeAgent(d_, agents[i], worker_));
        }
        ASSERT_TRUE(ORXEventJobDispatcher_removeTokenBucket(d_, b));
    }
}

/* Jobs handed over at once to two execution threads and finalized while
 * those threads sweep them: every job is destroyed exactly once, by the
 * finalize or by the sweep of its last instance, never by both. */
TEST_F(JobDispatcherTest, FinalizingRacesTheSweepAndEveryJobEndsOnce)
{
    constexpr int kJobs = 3000;
    makeDispatcher(5);
    ORXEventJobDispatcherTokenBucketProperty bp = passiveBucket(-1, -1, -1, 0);
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    // Refilled before there are agents, so tokens are already unlimited and each scheduling hands
    // its job over directly.
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d_, b));
    std::atomic<int64_t> done[2];
    ORXEventJobDispatcherAgent *agents[2];
    for (int i = 0; i < 2; ++i) {
        agents[i] = countingAgent(d_, b, osThread(), &done[i]);
        ASSERT_NE(agents[i], nullptr);
    }
    ORXEventJobDispatcherGroup *g = group(-1, 1);
    for (int k = 1; k <= kJobs; ++k) {
        int32_t result = -1;
        // Keys start at 1, so they serve as indexes below and cannot be confused with the 0
        // recorded for notes without job data.
        ORXEventJobDispatcherDefinedJob *j = define(g, (uint64_t)k, 1, &result);
        ASSERT_NE(j, nullptr);
        // Key 3 gets two instances, key 4 gets one. With two, the sweeps on different threads can
        // also race each other for the last instance.
        for (int i = 0; i < 1 + k % 2; ++i) { /* odd keys on both agents */
            ORXEventJobDispatcher_scheduleJob(d_, &result, agents[i], j, nullptr, 0, nullptr, nullptr);
            ASSERT_EQ(result, ORX_EVENT_JOB_DISPATCHER_RESULT_OK);
        }
        if (k % 3 == 0) {
            std::this_thread::yield(); /* let a sweep get there first now and then */
        }
        // Finalized after all schedulings of the job. Earlier, a quick sweep of the first instance
        // could destroy the job while it is still to be scheduled on the second agent.
        ASSERT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, j, worker_));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int32_t found = 1;
    // Polls until the group is empty or 10 seconds have passed. A job that both the finalize and
    // the sweep left to the other would stay here for good.
    while (found && std::chrono::steady_clock::now() < deadline) {
        ORXEventJobDispatcher_retrieveJobInfo(d_, &found, nullptr, nullptr, g, 0, 0);
        std::this_thread::yield();
    }
    ASSERT_EQ(found, 0) << "a finalized job outlived its instances";
    std::lock_guard<std::mutex> lock(g_notesMutex);
    // One extra entry, so that keys 1 to 3000 can be used as indexes directly; entry 0 stays
    // unused.
    std::vector<int> destroyed(kJobs + 1, 0);
    for (const Notification &n : g_notes) {
        if (n.kind == ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_DESTROYED) {
            // Checked before the value is used as an index, so a wrong key fails the test instead
            // of writing outside the vector.
            ASSERT_TRUE(n.jobWord >= 1 && n.jobWord <= (uint64_t)kJobs);
            ++destroyed[n.jobWord];
        }
    }
    for (int k = 1; k <= kJobs; ++k) {
        // Exactly one: 0 would be a job that vanished without a note, 2 a job ended by both the
        // finalize and a sweep.
        ASSERT_EQ(destroyed[k], 1) << "job " << k;
    }
}

/* A listener that holds the group mutex (a destroy notification runs under
 * it) until the test lets it go. */
std::atomic<bool> g_listenerInside{false};
// Set by the test to let the listener return, and with it the group mutex.
std::atomic<bool> g_listenerRelease{false};

void blockingListener(ORXEventJobDispatcherGroup *, void *, void *, int32_t kind, VRAKWorker *)
{
    if (kind != ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_DESTROYED) {
        return;
    }
    // Tells the test that the notification is in progress, which means that the group mutex is
    // held.
    g_listenerInside = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The limit of 10 seconds lets the holding thread end even if the test never releases it.
    while (!g_listenerRelease.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

/* A taker that finds the group mutex held first spins, then sleeps: one
 * held far longer than the spin still hands the mutex over when it is given,
 * and not before. */
TEST_F(JobDispatcherTest, AMutexHeldPastTheSpinIsTakenOnceGiven)
{
    makeDispatcher();
    // Asks for the destroy notification alone, the one that blockingListener waits in.
    ORXEventJobDispatcherGroupProperty gp = {-1, 1, ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_DESTROYED};
    ORXEventJobDispatcherGroup *g = ORXEventJobDispatcher_assertGroup(d_, nullptr, blockingListener, nullptr, &gp);
    ASSERT_NE(g, nullptr);
    int32_t result = -1;
    ORXEventJobDispatcherDefinedJob *first =
        ORXEventJobDispatcher_defineJob(d_, &result, g, 1, nullptr, nullptr, worker_);
    ASSERT_NE(first, nullptr);
    // Both flags are reset before the holder thread starts, as they are globals.
    g_listenerInside = false;
    g_listenerRelease = false;
    /* Unscheduled: finalizing destroys it at once, under the group mutex. */
    std::thread holder([&] { EXPECT_TRUE(ORXEventJobDispatcher_finalizeJob(d_, first, nullptr)); });
    // Without this wait the taker could get the mutex before the holder and never meet any
    // contention.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_listenerInside.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(g_listenerInside.load());
    std::atomic<bool> defined{false};
    std::atomic<bool> definedBeforeRelease{false};
    std::thread taker([&] {
        int32_t r = -1;
        ORXEventJobDispatcherDefinedJob *j = ORXEventJobDispatcher_defineJob(d_, &r, g, 1, nullptr, nullptr, nullptr);
        // Evaluated as soon as the definition returns. If the release has not been given by then,
        // the taker got through while the mutex was still held.
        definedBeforeRelease = !g_listenerRelease.load();
        EXPECT_EQ(r, ORX_EVENT_JOB_DISPATCHER_RESULT_OK);
        EXPECT_NE(j, nullptr);
        defined = true;
    });
    /* Long past the spin: the taker is asleep in the take by now. */
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The definition needs the group mutex, so it cannot have returned yet.
    EXPECT_FALSE(defined.load());
    // Lets the listener return. The finalize then gives the mutex back, and the sleeping taker
    // gets it and completes its definition.
    g_listenerRelease = true;
    holder.join();
    taker.join();
    EXPECT_TRUE(defined.load());
    EXPECT_FALSE(definedBeforeRelease.load());
    // A long wait is not an error: the take must not have been logged as a failure to enter the
    // group.
    EXPECT_FALSE(logged("entering group EA"));
}

} // namespace
