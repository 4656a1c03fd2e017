/* The event generator's thread and the job dispatcher's execution threads
 * with the advanced logger installed (through the test stand-in for the API
 * library): each thread associates its worker, so its log lines carry the
 * thread's name in their prefix and reach the devices with its worker. */
#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "advlog/logger/Logger.h"
#include "support/ZephcStandIn.h"
#include "clock/Clock.h"
#include "event/EventLog.h"
#include "event/activeGenerator/ActiveGenerator.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "event/timer/Timer.h"
#include "log/common/LogTemplates.h"
#include "vrak/worker/Worker.h"

namespace {

using namespace std::chrono_literals;

struct Line {
    VRAKWorker *worker;
    std::string text;
};

struct RecordingDevice {
    ADVLOGLoggerDevice head;
    std::mutex mutex;
    std::vector<Line> lines;
};

void recordLine(ADVLOGLoggerDevice *device, VRAKWorker *worker, const ADVLOGMessageInfo *info)
{
    RecordingDevice *self = (RecordingDevice *)device;
    std::lock_guard<std::mutex> lock(self->mutex);
    self->lines.push_back({worker, info->text});
}

void closeDevice(ADVLOGLoggerDevice *, void *) {}

/* The line containing `probe`, waiting for it to arrive. */
bool findLine(RecordingDevice *device, const char *probe, Line *out)
{
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> lock(device->mutex);
            for (const Line &l : device->lines) {
                if (l.text.find(probe) != std::string::npos) {
                    *out = l;
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

int32_t logFromGenerator(const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *, const ORXNtpTime *,
                         const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *worker)
{
    ORXEventLog_msg(ORX_LOG_BIT_ERROR, ORX_EVENT_SUBMODULE_MASK_GENERATOR, worker, "probeListener",
                    ORX_LOG_ANY_FAILURE_s, "generator probe");
    return 0;
}

int32_t logFromAgent(void *, void *, void *, int32_t granted, VRAKSkiplist *jobs, VRAKWorker *worker)
{
    ORXEventLog_msg(ORX_LOG_BIT_ERROR, ORX_EVENT_SUBMODULE_MASK_JOB_DISPATCHER, worker, "probeAgent",
                    ORX_LOG_ANY_FAILURE_s, "agent probe");
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(jobs); n != nullptr; n = VRAKSkiplistNode_getNext(n)) {
        ((ORXEventJobDispatcherScheduledJob *)n->userData)->remainingUnits = 0;
    }
    return granted;
}

uint32_t everyWorkerIsUser(const void *) { return ORX_LOG_CATEGORY_USER; }

/* The advanced logger with a recording device, the event log's masks
 * opened for `levels` and closed for `closed` of the generator and job
 * dispatcher submodules (and, when asked, debug lines opened for every
 * worker by its category), and a generator thread on a mock clock; all
 * set before the thread starts and put back by TearDown after it ends. */
class EventThreadsLogging : public ::testing::Test {
protected:
    void open(uint32_t levels, uint32_t closed = 0, bool debugByWorkerCategory = false)
    {
        savedMask_ = ORXEventLog_g_instrumentationMask;
        savedSubmask_ = ORXEventLog_g_submoduleMask;
        savedCategories_ = ORXLog_g_categoryMask[ORX_LOG_BIT_DEBUG];
        savedCategoriesMethod_ = ORXLog_g_workerCategoriesMethod;
        if (debugByWorkerCategory) {
            ORXLog_g_categoryMask[ORX_LOG_BIT_DEBUG] = ORX_LOG_CATEGORY_USER;
            ORXLog_g_workerCategoriesMethod = everyWorkerIsUser;
        }
        ORXEventLog_g_instrumentationMask |= levels;
        ORXEventLog_g_instrumentationMask &= ~closed;
        ORXEventLog_g_submoduleMask |= ORX_EVENT_SUBMODULE_MASK_GENERATOR | ORX_EVENT_SUBMODULE_MASK_JOB_DISPATCHER;
        opened_ = true;
        ASSERT_TRUE(zephc_standin::start());
        savedPrint_ = ADVLOGLogger_getPrintMask(nullptr, 0);
        ASSERT_TRUE(ADVLOGLogger_setPrintMask(0x2000 | 0x200, nullptr, 0)); /* level, thread name */
        device_.head = {100, recordLine, closeDevice};
        ASSERT_TRUE(ADVLOGLogger_setDevice(5, &device_.head, nullptr, 0));
        const ORXMockClockProperty clockProperty = {1, ORX_MOCK_CLOCK_KIND_MONOTONIC};
        clock_ = ORXMockClock_new(&clockProperty);
        timer_ = ORXEventSmartTimer_new();
        generator_ = ORXEventActiveGenerator_new(nullptr, zephc_standin::factory(), clock_, &timer_->parent,
                                                 &generatorListener_, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(generator_, nullptr);
    }

    void TearDown() override
    {
        if (generator_ != nullptr && ORXEventActiveGenerator_shutdown(generator_, nullptr)) {
            for (int i = 0; i < 500 && __atomic_load_n(&generator_->state, __ATOMIC_ACQUIRE) !=
                                           ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED;
                 ++i) {
                std::this_thread::sleep_for(10ms);
            }
            ORXEventActiveGenerator_delete(generator_);
        }
        if (timer_ != nullptr) ORXEventSmartTimer_delete(timer_);
        if (clock_ != nullptr) ORXMockClock_delete(clock_);
        if (!opened_) return;
        ADVLOGLogger_setDevice(5, nullptr, nullptr, 0);
        ADVLOGLogger_setPrintMask(savedPrint_, nullptr, 0);
        zephc_standin::stop();
        ORXEventLog_g_instrumentationMask = savedMask_;
        ORXEventLog_g_submoduleMask = savedSubmask_;
        ORXLog_g_categoryMask[ORX_LOG_BIT_DEBUG] = savedCategories_;
        ORXLog_g_workerCategoriesMethod = savedCategoriesMethod_;
    }

    /* Posts an event `seconds` ahead; the mock clock stands still, so the
     * thread sleeps the whole time up to the event and says so. */
    void expectSleepLineFor(int64_t seconds, const char *text)
    {
        ORXNtpTime now;
        ASSERT_TRUE(ORXClock_getTime(clock_, &now));
        const ORXNtpTime ahead = {seconds, 0};
        ORXNtpTime due;
        ORXNtpTime_add(&due, &now, &ahead);
        const ORXNtpTime zero = {0, 0};
        ORXEventCookie cookie{};
        ASSERT_TRUE(ORXEventGenerator_postEvent(&generator_->parent, &due, &zero, &sleepProbe_, &cookie, 0, nullptr));
        Line line;
        EXPECT_TRUE(findLine(&device_, text, &line)) << text;
    }

    RecordingDevice device_;
    ORXEventListener sleepProbe_ = {logFromGenerator}; /* outlives the generator's events */
    ORXClock *clock_ = nullptr;
    ORXEventSmartTimer *timer_ = nullptr;
    ORXEventActiveGeneratorThreadListener generatorListener_{};
    ORXEventActiveGenerator *generator_ = nullptr;

private:
    bool opened_ = false;
    uint32_t savedMask_ = 0;
    uint32_t savedSubmask_ = 0;
    uint32_t savedPrint_ = 0;
    uint32_t savedCategories_ = 0;
    ORXLogWorkerCategoriesMethod savedCategoriesMethod_ = nullptr;
};

TEST_F(EventThreadsLogging, LinesCarryTheThreadNameAndWorker)
{
    open(ORX_LOG_BIT_ERROR);
    if (HasFatalFailure()) return;
    ORXEventActiveGenerator *generator = generator_;
    ORXClock *clock = clock_;
    VRAKWorker *generatorWorker = generator->threadRecord->worker;

    ORXEventListener probe = {logFromGenerator};
    const ORXNtpTime zero = {0, 0};
    ORXEventCookie cookie{};
    ASSERT_TRUE(ORXEventGenerator_postEvent(&generator->parent, &zero, &zero, &probe, &cookie, 0, nullptr));
    Line line;
    ASSERT_TRUE(findLine(&device_, "generator probe", &line));
    EXPECT_EQ(line.worker, generatorWorker);
    EXPECT_EQ(line.text.rfind("ERROR qCo#########Evt probeListener", 0), 0u) << line.text;

    ORXEventJobDispatcherProperty p{};
    const ORXEventJobDispatcherPoolGrowth g = {4, -1, 4};
    p.definedJobPool = p.scheduledJobPool = p.agentPool = p.groupPool = p.threadPool = p.tokenBucketPool = g;
    strcpy(p.threadNameIdentifier, "ab123");
    p.threadDestructionTimeout = 2;
    ORXEventJobDispatcher *d = ORXEventJobDispatcher_new(clock, &generator->parent, zephc_standin::factory(), nullptr,
                                                         nullptr, nullptr, nullptr, nullptr, &p);
    ASSERT_NE(d, nullptr);
    ORXEventJobDispatcherThreadProperty tp{};
    ORXEventJobDispatcherThread *t = ORXEventJobDispatcher_assertThread(d, nullptr, nullptr, &tp);
    ASSERT_NE(t, nullptr);
    ORXEventJobDispatcherTokenBucketProperty bp{};
    bp.isPassive = 1;
    bp.unitsPerToken = 1;
    bp.maxTokens = -1;
    bp.tokensAddedPerPeriod = -1; /* unlimited */
    bp.tokensLeakedPerPeriod = 0;
    bp.period.sec = 1;
    ORXEventJobDispatcherTokenBucket *b =
        ORXEventJobDispatcher_assertTokenBucket(d, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
    ASSERT_NE(b, nullptr);
    ORXEventJobDispatcherAgent *agent = ORXEventJobDispatcher_assertAgent(d, b, t, logFromAgent, nullptr, nullptr);
    ASSERT_NE(agent, nullptr);
    const ORXEventJobDispatcherGroupProperty gp = {-1, 1, 0};
    ORXEventJobDispatcherGroup *group = ORXEventJobDispatcher_assertGroup(d, nullptr, nullptr, nullptr, &gp);
    ASSERT_NE(group, nullptr);
    int32_t result = -1;
    ORXEventJobDispatcherDefinedJob *job =
        ORXEventJobDispatcher_defineJob(d, &result, group, 3, nullptr, nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    ORXEventJobDispatcher_scheduleJob(d, &result, agent, job, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(ORXEventJobDispatcher_addTokens(d, b));
    ASSERT_TRUE(findLine(&device_, "agent probe", &line));
    EXPECT_EQ(line.worker, t->worker);
    const std::string prefix = std::string("ERROR ") + t->worker->name + " probeAgent";
    EXPECT_EQ(line.text.rfind(prefix, 0), 0u) << line.text;
    EXPECT_EQ(strncmp(t->worker->name, "qCoab123", 8), 0) << t->worker->name;
    EXPECT_NE(t->worker, generatorWorker);

    ASSERT_TRUE(ORXEventJobDispatcher_removeAgent(d, agent, nullptr));
    ASSERT_TRUE(ORXEventJobDispatcher_preShutdownWakeup(d));
    ASSERT_TRUE(ORXEventJobDispatcher_shutdown(d, nullptr));
    ASSERT_TRUE(ORXEventJobDispatcher_delete(d));
}

/* The generator thread formats the length of its sleep only while its
 * debug lines can print; when they do, the line carries it. */
TEST_F(EventThreadsLogging, SleepLineCarriesTheSleepWhileDebugLinesPrint)
{
    open(ORX_LOG_BIT_ERROR | ORX_LOG_BIT_DEBUG);
    if (HasFatalFailure()) return;
    expectSleepLineFor(2, "sleeping {00000002,00000000}");
}

/* A debug line opened only by the worker's category, with the module's
 * error and debug levels masked off, still carries the sleep's length: the
 * length is formatted by the same gate that lets the line print. */
TEST_F(EventThreadsLogging, SleepLineOpenedByTheWorkersCategoryCarriesTheSleep)
{
    open(0, ORX_LOG_BIT_ERROR | ORX_LOG_BIT_DEBUG, true);
    if (HasFatalFailure()) return;
    expectSleepLineFor(3, "sleeping {00000003,00000000}");
}

} // namespace
