#include "event/activeGenerator/ActiveGenerator.h"

#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "clock/Clock.h"
#include "event/timer/Timer.h"
#include "osapi/concurrency/Semaphore.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"
#include "EventGeneratorTestSupport.h"
#include "support/EventTestSupport.h"

namespace {

using eventtest::plus;
using eventtest::seconds;
using generatortest::cookieOf;
using namespace std::chrono_literals;

/* Records firings; the test thread waits for a number of them. */
struct Recorder {
    struct ORXEventListener parent;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> fired;
    std::vector<std::thread::id> threads;
    int32_t keep = 0;
    struct ORXNtpTime rearmDelta = {0, 0};

    bool waitFor(size_t count, std::chrono::milliseconds limit = 5000ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return fired.size() >= count; });
    }
    std::vector<int> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return fired;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        fired.clear();
        threads.clear();
    }
};

int32_t recordEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *,
                    const struct ORXNtpTime *now, const struct ORXNtpTime *, const struct ORXNtpTime *,
                    const struct ORXEventCookie *cookie, struct VRAKWorker *)
{
    Recorder *self = (Recorder *)listener;
    std::lock_guard<std::mutex> lock(self->mutex);
    self->fired.push_back(cookie->u.bytes[0]);
    self->threads.push_back(std::this_thread::get_id());
    *newTime = plus(*now, self->rearmDelta);
    self->changed.notify_all();
    return self->keep;
}

/* Thread listener: counts starts and stops; the stop callback lingers and
 * then uses the worker, so a delete that did not wait for it would free
 * memory still in use (caught by ASan). */
struct ThreadEvents {
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    std::atomic<int> lingerMs{0};
};

void onStarted(struct ORXEventActiveGenerator *, void *param, struct VRAKWorker *)
{
    ((ThreadEvents *)param)->started.fetch_add(1);
}

void onStopped(struct ORXEventActiveGenerator *, void *param, struct VRAKWorker *worker)
{
    ThreadEvents *events = (ThreadEvents *)param;
    std::this_thread::sleep_for(std::chrono::milliseconds(events->lingerMs.load()));
    EXPECT_NE(worker->name, nullptr);
    events->stopped.fetch_add(1);
}

int32_t stateOf(const struct ORXEventActiveGenerator *generator)
{
    return __atomic_load_n(&generator->state, __ATOMIC_ACQUIRE);
}

bool waitForState(const struct ORXEventActiveGenerator *generator, int32_t state)
{
    for (int i = 0; i < 500; ++i) {
        if (stateOf(generator) == state) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class ActiveGeneratorTest : public generatortest::MockClockFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MockClockFixture::SetUp());
        timer_ = ORXEventSmartTimer_new();
        ASSERT_NE(timer_, nullptr);
        workerFactory_ = VRAKWorkerFactory_new(16);
        ASSERT_NE(workerFactory_, nullptr);
        threadListener_.onThreadStarted = onStarted;
        threadListener_.onThreadStartedParam = &threadEvents_;
        threadListener_.onThreadStopped = onStopped;
        threadListener_.onThreadStoppedParam = &threadEvents_;
        recorder_.parent.onEvent = recordEvent;
    }
    void TearDown() override
    {
        if (generator_ != nullptr) {
            ORXEventActiveGenerator_shutdown(generator_, nullptr);
            ASSERT_TRUE(waitForState(generator_, ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED));
            ORXEventActiveGenerator_delete(generator_);
        }
        VRAKWorkerFactory_delete(workerFactory_);
        ORXEventSmartTimer_delete(timer_);
        MockClockFixture::TearDown();
    }
    struct ORXEventActiveGenerator *create(const struct ORXEventActiveGeneratorProperty *property = nullptr,
                                           const char *name = nullptr)
    {
        return ORXEventActiveGenerator_new(name, workerFactory_, clock_, &timer_->parent, &threadListener_, property,
                                           nullptr, nullptr, nullptr);
    }
    int32_t post(int id, int64_t offsetSec, int32_t cookieLength = 1)
    {
        const struct ORXNtpTime time = plus(t0_, seconds(offsetSec));
        const struct ORXNtpTime snooze = {0, 0};
        const struct ORXEventCookie cookie = cookieOf(id);
        return ORXEventGenerator_postEvent(&generator_->parent, &time, &snooze, &recorder_.parent, &cookie,
                                           cookieLength, nullptr);
    }
    /* Moves the mock clock and lets the thread look at it. */
    void advance(int64_t sec)
    {
        ORXMockClock_advanceSeconds(clock_, sec);
        ORXEventTimer_wakeup(&timer_->parent);
    }
    /* Pending list size and one event's time, read under the generator's mutex. */
    int32_t pendingCount(struct ORXNtpTime *firstTime = nullptr)
    {
        EXPECT_EQ(ORXOsapiSemaphore_take(generator_->mutex, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        const int32_t count = VRAKInlineList_getSize(&generator_->pendingList);
        if (firstTime != nullptr && count > 0) {
            *firstTime = ((struct ORXEvent *)VRAKInlineList_getFirst(&generator_->pendingList))->time;
        }
        ORXOsapiSemaphore_give(generator_->mutex);
        return count;
    }

    eventtest::LogCapture log_;
    struct ORXEventSmartTimer *timer_ = nullptr;
    struct VRAKWorkerFactory *workerFactory_ = nullptr;
    ThreadEvents threadEvents_;
    struct ORXEventActiveGeneratorThreadListener threadListener_ = {};
    Recorder recorder_;
    struct ORXEventActiveGenerator *generator_ = nullptr;
};

TEST_F(ActiveGeneratorTest, FiresInDeadlineOrderOnItsOwnThread)
{
    generator_ = create();
    ASSERT_NE(generator_, nullptr);
    EXPECT_EQ(stateOf(generator_), ORX_EVENT_ACTIVE_GENERATOR_STATE_RUNNING);
    /* onThreadStarted runs after new has returned. */
    for (int i = 0; i < 500 && threadEvents_.started.load() == 0; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(threadEvents_.started.load(), 1);
    ASSERT_EQ(post(3, 3), 1);
    ASSERT_EQ(post(1, 1), 1);
    ASSERT_EQ(post(2, 2), 1);
    for (int step = 1; step <= 3; ++step) {
        advance(1);
        ASSERT_TRUE(recorder_.waitFor((size_t)step));
    }
    EXPECT_EQ(recorder_.snapshot(), std::vector<int>({1, 2, 3}));
    EXPECT_NE(recorder_.threads[0], std::this_thread::get_id());
}

TEST_F(ActiveGeneratorTest, ListenerResultReArmsOrDrops)
{
    generator_ = create();
    ASSERT_NE(generator_, nullptr);
    recorder_.keep = 1;
    recorder_.rearmDelta = seconds(10);
    ASSERT_EQ(post(5, 0), 1);
    ASSERT_TRUE(recorder_.waitFor(1));
    {
        std::lock_guard<std::mutex> lock(recorder_.mutex);
        recorder_.keep = 0;
    }
    advance(10);
    ASSERT_TRUE(recorder_.waitFor(2));
    /* Dropped now: once the cycle is over nothing is pending. */
    for (int i = 0; i < 200 && pendingCount() != 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(pendingCount(), 0);
}

/* A timer that records each requested sleep and then sleeps on the smart
 * timer, so wake-ups and shutdown still reach the thread. */
struct RecordingTimer {
    struct ORXEventTimer parent;
    struct ORXEventTimer *inner;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<struct ORXNtpTime> sleeps;

    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 5000ms, [&] { return sleeps.size() >= count; });
    }
    struct ORXNtpTime at(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sleeps.at(i);
    }
};

int32_t recordingStart(struct ORXEventTimer *timer)
{
    RecordingTimer *self = (RecordingTimer *)timer;
    return ORXEventTimer_start(self->inner);
}

int32_t recordingSleep(struct ORXEventTimer *timer, const struct ORXNtpTime *duration)
{
    RecordingTimer *self = (RecordingTimer *)timer;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        self->sleeps.push_back(*duration);
        self->changed.notify_all();
    }
    return ORXEventTimer_sleep(self->inner, duration);
}

int32_t recordingWakeup(struct ORXEventTimer *timer)
{
    RecordingTimer *self = (RecordingTimer *)timer;
    return ORXEventTimer_wakeup(self->inner);
}

/* The sleep is planned from the deadlines and the cycle's own clock
 * reading (the mock clock stands still): with nothing pending it is
 * INFINITE - now, cut to the property's maximum sleep; an event five
 * seconds ahead shortens it to exactly five seconds. */
TEST_F(ActiveGeneratorTest, SleepIsPlannedFromDeadlinesAndCutToMaximumSleep)
{
    struct TimerCase {
        bool capped;
    };
    for (const TimerCase c : {TimerCase{false}, TimerCase{true}}) {
        SCOPED_TRACE(c.capped ? "maximum sleep 60 s" : "default maximum sleep");
        RecordingTimer timer;
        timer.parent.start = recordingStart;
        timer.parent.sleep = recordingSleep;
        timer.parent.wakeup = recordingWakeup;
        timer.inner = &timer_->parent;
        struct ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
        if (c.capped) {
            property.maximumSleep = seconds(60);
        }
        generator_ = ORXEventActiveGenerator_new(nullptr, workerFactory_, clock_, &timer.parent, &threadListener_,
                                                 &property, nullptr, nullptr, nullptr);
        ASSERT_NE(generator_, nullptr);
        ASSERT_TRUE(timer.waitFor(1));
        struct ORXNtpTime expected = seconds(60);
        if (!c.capped) {
            const struct ORXNtpTime infinite = ORX_NTP_TIME_INFINITE_INITIALIZER;
            ORXNtpTime_subtract(&expected, &infinite, &t0_);
        }
        EXPECT_EQ(timer.at(0).sec, expected.sec);
        EXPECT_EQ(timer.at(0).frac, expected.frac);

        ASSERT_EQ(post(1, 5), 1); /* earlier than the planned wake: wakes the thread */
        ASSERT_TRUE(timer.waitFor(2));
        EXPECT_EQ(timer.at(1).sec, 5);
        EXPECT_EQ(timer.at(1).frac, 0u);

        ORXEventActiveGenerator_shutdown(generator_, nullptr);
        ASSERT_TRUE(waitForState(generator_, ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED));
        ORXEventActiveGenerator_delete(generator_);
        generator_ = nullptr;
    }
}

/* On the millisecond clock, an event whose period is not whole ticks ends
 * between two readings: every exact 2 ms a little after the reading two
 * ticks later, every 2 1/3 ms a third of a tick after it (as a third of a
 * second does). Each firing takes one sleep, to the tick that reads it
 * due; a sleep to the event's time itself woke to a clock short of it and
 * slept again, two sleeps per firing. No posting wakes the thread here, so
 * the count holds however late the machine lets it run. */
TEST_F(ActiveGeneratorTest, PeriodBetweenClockTicksFiresAfterOneSleepOnTheMillisecondClock)
{
    constexpr uint64_t kMillisecond = UINT64_C(0x100000000) / 1000u; /* exact, not a tick */
    const struct {
        const char *name;
        struct ORXNtpTime period;
    } cases[] = {
        {"2 ms", {0, (uint32_t)(2u * kMillisecond)}},
        {"2 1/3 ms", {0, (uint32_t)(7u * kMillisecond / 3u)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        struct ORXClock *clock = ORXMonotonicClock_new();
        ASSERT_NE(clock, nullptr);
        RecordingTimer timer;
        timer.parent.start = recordingStart;
        timer.parent.sleep = recordingSleep;
        timer.parent.wakeup = recordingWakeup;
        timer.inner = &timer_->parent;
        generator_ = ORXEventActiveGenerator_new(nullptr, workerFactory_, clock, &timer.parent, &threadListener_,
                                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(generator_, nullptr);
        recorder_.clear();
        recorder_.keep = 1;
        recorder_.rearmDelta = c.period;
        struct ORXNtpTime now;
        ASSERT_EQ(ORXClock_getTime(clock, &now), 1);
        const struct ORXNtpTime snooze = {0, 0};
        const struct ORXEventCookie cookie = cookieOf(1);
        ASSERT_EQ(
            ORXEventGenerator_postEvent(&generator_->parent, &now, &snooze, &recorder_.parent, &cookie, 1, nullptr), 1);
        ASSERT_TRUE(recorder_.waitFor(1));
        size_t sleepsAtFirst = 0;
        {
            std::lock_guard<std::mutex> lock(timer.mutex);
            sleepsAtFirst = timer.sleeps.size();
        }
        ASSERT_TRUE(recorder_.waitFor(21));
        size_t sleeps = 0;
        {
            std::lock_guard<std::mutex> lock(timer.mutex);
            sleeps = timer.sleeps.size();
        }
        ORXEventActiveGenerator_shutdown(generator_, nullptr);
        ASSERT_TRUE(waitForState(generator_, ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED));
        ORXEventActiveGenerator_delete(generator_);
        generator_ = nullptr;
        ORXMonotonicClock_delete(clock);
        /* 20 firings after the first; one more sleep may have begun. */
        EXPECT_LE(sleeps - sleepsAtFirst, 21u);
    }
}

TEST_F(ActiveGeneratorTest, EarlierPostingWakesTheSleepingThread)
{
    generator_ = create();
    ASSERT_NE(generator_, nullptr);
    ASSERT_EQ(post(1, 1000), 1); /* the thread sleeps towards t0 + 1000 s */
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(post(2, 0), 1); /* due now: must wake the thread */
    /* Without the wake-up the thread sleeps 1000 s; a minute's margin is for load. */
    ASSERT_TRUE(recorder_.waitFor(1, 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_EQ(recorder_.snapshot(), std::vector<int>({2}));
}

TEST_F(ActiveGeneratorTest, MatchingCookieReTimesAndPolicyOneOnlyMovesEarlier)
{
    struct ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
    property.retimePolicy = 1;
    generator_ = create(&property);
    ASSERT_NE(generator_, nullptr);
    struct ORXNtpTime time;
    ASSERT_EQ(post(4, 100), 1);
    ASSERT_EQ(post(4, 50), 1);
    EXPECT_EQ(pendingCount(&time), 1);
    EXPECT_EQ(time.sec, t0_.sec + 50);
    ASSERT_EQ(post(4, 80), 1); /* later: kept at 50 under policy 1 */
    EXPECT_EQ(pendingCount(&time), 1);
    EXPECT_EQ(time.sec, t0_.sec + 50);
    advance(50);
    ASSERT_TRUE(recorder_.waitFor(1));
}

TEST_F(ActiveGeneratorTest, DefaultPolicyAlwaysReTimes)
{
    generator_ = create();
    ASSERT_NE(generator_, nullptr);
    struct ORXNtpTime time;
    ASSERT_EQ(post(4, 50), 1);
    ASSERT_EQ(post(4, 80), 1);
    EXPECT_EQ(pendingCount(&time), 1);
    EXPECT_EQ(time.sec, t0_.sec + 80);
}

TEST_F(ActiveGeneratorTest, StateWordsThroughShutdownAndDelete)
{
    generator_ = create();
    ASSERT_NE(generator_, nullptr);
    EXPECT_EQ(stateOf(generator_), ORX_EVENT_ACTIVE_GENERATOR_STATE_RUNNING);
    ORXEventActiveGenerator_delete(generator_); /* refused while running */
    EXPECT_TRUE(log_.contains("!precondition"));
    EXPECT_EQ(stateOf(generator_), ORX_EVENT_ACTIVE_GENERATOR_STATE_RUNNING);
    ASSERT_EQ(post(1, 1000), 1);
    EXPECT_EQ(ORXEventActiveGenerator_shutdown(generator_, nullptr), 1);
    ASSERT_TRUE(waitForState(generator_, ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED));
    EXPECT_EQ(ORXEventActiveGenerator_shutdown(generator_, nullptr), 1); /* stopped: true */
    ORXEventActiveGenerator_delete(generator_);                          /* returns the pending event too */
    EXPECT_EQ(threadEvents_.stopped.load(), 1);
    generator_ = nullptr;
    EXPECT_EQ(VRAKWorkerFactory_getWorkerCount(workerFactory_), 0);
    EXPECT_EQ(ORXEventActiveGenerator_shutdown(nullptr, nullptr), 0);
    ORXEventActiveGenerator_delete(nullptr);
}

TEST_F(ActiveGeneratorTest, DeleteRightAfterStateEightWaitsForTheThread)
{
    /* The thread reports state 8 before its stop callback has finished
     * with the worker; delete must wait rather than free it under it. */
    threadEvents_.lingerMs = 100;
    generator_ = create();
    ASSERT_NE(generator_, nullptr);
    ASSERT_EQ(ORXEventActiveGenerator_shutdown(generator_, nullptr), 1);
    ASSERT_TRUE(waitForState(generator_, ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED));
    ORXEventActiveGenerator_delete(generator_);
    EXPECT_EQ(threadEvents_.stopped.load(), 1);
    generator_ = nullptr;
}

TEST_F(ActiveGeneratorTest, ThreadNameLengthAndRequiredArguments)
{
    struct ORXEventActiveGenerator *generator = create(nullptr, "abcdefghijklmnop"); /* 16 */
    ASSERT_NE(generator, nullptr);
    ORXEventActiveGenerator_shutdown(generator, nullptr);
    ASSERT_TRUE(waitForState(generator, ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED));
    ORXEventActiveGenerator_delete(generator);
    EXPECT_EQ(create(nullptr, "abcdefghijklmnopq"), nullptr); /* 17 */
    EXPECT_TRUE(log_.contains("thread name"));
    EXPECT_EQ(ORXEventActiveGenerator_new(nullptr, workerFactory_, nullptr, &timer_->parent, &threadListener_, nullptr,
                                          nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(ORXEventActiveGenerator_new(nullptr, workerFactory_, clock_, nullptr, &threadListener_, nullptr, nullptr,
                                          nullptr, nullptr),
              nullptr);
    EXPECT_EQ(VRAKWorkerFactory_getWorkerCount(workerFactory_), 0);
}

/* A burst of events grows the pool in doubling blocks; once they fired,
 * the few long-lived events posted among them (in its largest block) would
 * keep those blocks from any trim. They move to a pool of their own size:
 * the pool shrinks, and each still fires once, at its time, with its
 * cookie and its activity's parameters. */
TEST_F(ActiveGeneratorTest, ABurstsBlocksGoWhileTheEventsPostedAmongThemStillFire)
{
    generator_ = create();
    ASSERT_NE(generator_, nullptr);
    constexpr int BURST = 20000, KEPT = 5;
    const struct ORXNtpTime snooze = {0, 0};
    for (int i = 0; i < BURST; ++i) {
        struct ORXEventCookie cookie = cookieOf(1);
        memcpy(&cookie.u.bytes[1], &i, sizeof(i));
        const bool kept = i >= BURST - 1000 && i % 200 == 0 && i < BURST - 1000 + 200 * KEPT;
        const int id = kept ? 100 + (i - (BURST - 1000)) / 200 : 1;
        cookie.u.bytes[0] = (unsigned char)id;
        const struct ORXNtpTime time = plus(t0_, seconds(kept ? 100 : 1));
        struct ORXEventActivityInfo activity;
        memset(&activity, 0, sizeof(activity));
        activity.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FORMATTED;
        activity.activityResource.resource.format = "EVENT %d";
        activity.activityResource.parameterStorage[0] = (uint64_t)id;
        ASSERT_EQ(ORXEventGenerator_postEvent(&generator_->parent, &time, &snooze, &recorder_.parent, &cookie, 5,
                                              kept ? &activity : nullptr),
                  1);
    }
    const auto poolCount = [&] {
        EXPECT_EQ(ORXOsapiSemaphore_take(generator_->mutex, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(generator_->eventPool, &info);
        ORXOsapiSemaphore_give(generator_->mutex);
        return info.bufferCount;
    };
    EXPECT_GE(poolCount(), BURST);

    advance(2);
    ASSERT_TRUE(recorder_.waitFor(BURST - KEPT, 30000ms));
    for (int i = 0; i < 20 && poolCount() >= 4096; ++i) {
        advance(1);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_LT(poolCount(), 4096);
    ASSERT_EQ(pendingCount(), KEPT);
    ASSERT_EQ(ORXOsapiSemaphore_take(generator_->mutex, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&generator_->pendingList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const auto *event = (const struct ORXEvent *)n;
        EXPECT_EQ(event->activityInfo.activityResource.resource.params,
                  event->activityInfo.activityResource.parameterStorage);
        EXPECT_EQ(event->activityInfo.activityResource.parameterStorage[0], (uint64_t)event->cookie.u.bytes[0]);
    }
    ORXOsapiSemaphore_give(generator_->mutex);
    /* Moved, each is still found by its cookie: a posting re-times it in place. */
    for (int k = 0; k < KEPT; ++k) {
        const int i = BURST - 1000 + 200 * k;
        struct ORXEventCookie cookie = cookieOf(100 + k);
        memcpy(&cookie.u.bytes[1], &i, sizeof(i));
        const struct ORXNtpTime time = plus(t0_, seconds(100));
        ASSERT_EQ(
            ORXEventGenerator_postEvent(&generator_->parent, &time, &snooze, &recorder_.parent, &cookie, 5, nullptr),
            1);
    }
    EXPECT_EQ(pendingCount(), KEPT);

    advance(100);
    ASSERT_TRUE(recorder_.waitFor(BURST));
    std::vector<int> late = recorder_.snapshot();
    late.erase(late.begin(), late.end() - KEPT);
    EXPECT_EQ(late, std::vector<int>({100, 101, 102, 103, 104}));
    EXPECT_EQ(pendingCount(), 0);
}

/* Events still pending when the burst's pool is compacted (the timers of
 * peers that have not gone yet, posted among the burst's) move to a pool
 * grown in blocks; once most of them fired too, those blocks go as well,
 * whereas one block of room for all of them would stay with the few events
 * that remain. */
TEST_F(ActiveGeneratorTest, ThePoolTheEventsMovedToShrinksAsTheyFire)
{
    generator_ = create();
    ASSERT_NE(generator_, nullptr);
    constexpr int BURST = 6000, LATER = 600, KEPT = 5;
    constexpr int64_t LATER_AT = 6;
    /* Each event a cookie of its own. */
    const auto postNumbered = [&](int id, int i, int64_t offsetSec) {
        const struct ORXNtpTime time = plus(t0_, seconds(offsetSec));
        const struct ORXNtpTime snooze = {0, 0};
        struct ORXEventCookie cookie = cookieOf(id);
        memcpy(&cookie.u.bytes[1], &i, sizeof(i));
        return ORXEventGenerator_postEvent(&generator_->parent, &time, &snooze, &recorder_.parent, &cookie, 5, nullptr);
    };
    /* The later and the kept events among the burst's, so that they hold
     * every block the burst grew. */
    for (int i = 0; i < BURST; ++i) {
        ASSERT_EQ(postNumbered(1, i, 1), 1);
        if (i % (BURST / LATER) == 0) {
            ASSERT_EQ(postNumbered(2, i, LATER_AT), 1);
        }
        if (i % (BURST / KEPT) == 0) {
            ASSERT_EQ(postNumbered(3, i, 100), 1);
        }
    }
    const auto poolCount = [&] {
        EXPECT_EQ(ORXOsapiSemaphore_take(generator_->mutex, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(generator_->eventPool, &info);
        ORXOsapiSemaphore_give(generator_->mutex);
        return info.bufferCount;
    };
    advance(2);
    int64_t elapsed = 2;
    ASSERT_TRUE(recorder_.waitFor(BURST, 30000ms));
    /* The compaction comes with a trim, at most one a clock second. */
    for (int i = 0; i < 300 && poolCount() > 2 * (LATER + KEPT); ++i) {
        if (i % 100 == 99 && elapsed < LATER_AT - 1) {
            advance(1);
            ++elapsed;
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_LE(poolCount(), 2 * (LATER + KEPT));
    advance(LATER_AT - elapsed);
    ASSERT_TRUE(recorder_.waitFor(BURST + LATER, 30000ms));
    /* Fewer than the later events: a pool of room for them all in one
     * block would keep it. */
    for (int i = 0; i < 20 && poolCount() >= LATER; ++i) {
        advance(1);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_LT(poolCount(), LATER);
    EXPECT_EQ(pendingCount(), KEPT);
}

TEST_F(ActiveGeneratorTest, DefaultThreadNameAndPoolExhaustion)
{
    struct ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
    property.eventPoolInitialCount = 1;
    property.eventPoolMaximalCount = 1;
    property.eventPoolIncrement = 0;
    generator_ = create(&property);
    ASSERT_NE(generator_, nullptr);
    EXPECT_STREQ(generator_->threadRecord->worker->name, "qCo#########Evt");
    EXPECT_EQ(post(1, 100), 1);
    EXPECT_EQ(post(2, 100), 0); /* no record: reported, not swallowed */
}

} // namespace
