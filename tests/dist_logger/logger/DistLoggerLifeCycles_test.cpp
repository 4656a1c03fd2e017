/* The logger created and finalized again and again while application
 * threads log through whatever logger they last saw (a logger being
 * finalized, or one already gone, among them) and the write thread logs on
 * every round of its loop. Run under ThreadSanitizer, it shows the life
 * cycle free of races; every finalization returns, and the longest is
 * reported. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dist_logger/logger/LoggerTestSupport.h"
#include "dist_logger/logger/MessageQueue.h"
#include "support/LogFixture.h"
#include "zephc/DdsConfigLogger.h"

namespace dllifecycles {
namespace {

using Clock = std::chrono::steady_clock;

/* The logger the application threads log through: the last one created,
 * left in place while it is finalized and after. */
std::atomic<ORX_DL_DistLogger *> g_lastLogger{nullptr};
std::atomic<bool> g_stop{false};
std::atomic<int64_t> g_calls{0};

void logFromWriteThread(void *logger)
{
    ORX_DL_DistLogger_warning(static_cast<ORX_DL_DistLogger *>(logger), "from the write thread");
}

void applicationThread(int index)
{
    const std::string text = "application thread " + std::to_string(index);
    while (!g_stop.load()) {
        ORX_DL_DistLogger *logger = g_lastLogger.load();
        if (logger != nullptr) {
            ORX_DL_DistLogger_info(logger, text.c_str());
            ORX_DL_DistLogger_logMessageWithLevelCategory(logger, 300, text.c_str(), "life.cycles");
            g_calls.fetch_add(2, std::memory_order_relaxed);
        }
        std::this_thread::yield();
    }
}

int32_t rounds()
{
    const char *override = getenv("ZEPH_DL_LIFE_CYCLES");
    return override != nullptr ? atoi(override) : 1000;
}

class DistLoggerLifeCycles : public logtest::LogFixture {};

TEST_F(DistLoggerLifeCycles, CreateAndFinalizeWhileThreadsLog)
{
    (void)ZEPH_Config_Logger_set_verbosity(ZEPH_Config_Logger_get_instance(), ZEPH_CONFIG_LOG_VERBOSITY_SILENT);
    std::unique_ptr<zephc::Participant> participant = dllogtest::localParticipant();
    ASSERT_NE(participant, nullptr);
    ORX_DL_Options *options = ORX_DL_Options_createDefault();
    ASSERT_NE(options, nullptr);
    options->domainParticipant = DDS_DomainParticipant_of(participant.get());
    options->echoToStdout = 0;
    options->logInfrastructureMessages = 0;
    options->queueSize = 16;
    g_stop = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back(applicationThread, i);
    const int32_t total = rounds();
    Clock::duration longest{0};
    int32_t done = 0;
    for (; done < total; ++done) {
        ASSERT_EQ(ORX_DL_DistLogger_setOptions(options), 1);
        testing::internal::CaptureStdout();
        ORX_DL_DistLogger *dl = ORX_DL_DistLogger_getInstance();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_NE(dl, nullptr) << "round " << done << ": " << printed;
        LogMessageWriteThread_setRoundHook(dl->writeThread, logFromWriteThread, dl);
        g_lastLogger.store(dl);
        /* Something queued, and the threads logging, when it goes. */
        for (int i = 0; i < 20; ++i) ORX_DL_DistLogger_error(dl, "before the finalization");
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(ORX_DL_DistLogger_finalizeInstance(), DDS_RETCODE_OK) << "round " << done;
        longest = std::max(longest, Clock::now() - start);
        ASSERT_EQ(ORX_DL_DistLogger_isDistLoggerRunning(), 0);
    }
    g_stop = true;
    for (std::thread &t : threads) t.join();
    g_lastLogger.store(nullptr);
    (void)ORX_DL_Options_delete(options);
    participant.reset();
    const double longestMs = std::chrono::duration<double, std::milli>(longest).count();
    RecordProperty("longest_finalize_ms", std::to_string(longestMs));
    printf("%d rounds, %lld log calls meanwhile, longest finalization %.1f ms\n", done, (long long)g_calls.load(),
           longestMs);
    EXPECT_EQ(done, total);
}

} // namespace
} // namespace dllifecycles
