/* The distributed logger's singleton over a participant the test gives:
 * creation, the log path with its filter and echo, the State, remote
 * commands, middleware lines, disable and finalization. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dist_logger/dataModel/DistLoggerTestSupport.h"
#include "dist_logger/logger/DistLogger_impl.h"
#include "dist_logger/logger/LoggerTestSupport.h"
#include "dist_logger/logger/MessageQueue.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "zephc/DdsConfigLogger.h"

namespace dlsingleton {
namespace {

using namespace std::chrono_literals;

/* What a reader of one of the logger's topics took, as text. */
struct Taken {
    std::mutex lock;
    std::vector<std::string> items;
    void add(const std::string &s)
    {
        std::lock_guard<std::mutex> hold(lock);
        items.push_back(s);
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> hold(lock);
        return items;
    }
    bool contains(const std::string &s)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string &i : items) {
            if (i == s) return true;
        }
        return false;
    }
};

std::string logText(const ORX_DL_LogMessage &m) { return std::to_string(m.level) + "|" + m.category + "|" + m.message; }

std::string stateText(const ORX_DL_ADMIN_State &s)
{
    std::string t = std::to_string((int)s.state) + "|" + std::to_string(s.filterLevel) + "|" + s.applicationKind;
    for (const auto &p : s.orxLoggerVerbosities) t += "|" + std::to_string((int)p.verbosity);
    return t + "|pf" + std::to_string((int)s.orxLoggerPrintFormat);
}

class DistLoggerSingleton : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        /* Silent before any thread runs: the logger's own silencing then
         * changes no mask while the participant's threads read them. */
        (void)ZEPH_Config_Logger_set_verbosity(ZEPH_Config_Logger_get_instance(), ZEPH_CONFIG_LOG_VERBOSITY_SILENT);
        participant_ = dllogtest::localParticipant();
        ASSERT_NE(participant_, nullptr);
        options_ = ORX_DL_Options_createDefault();
        ASSERT_NE(options_, nullptr);
        options_->domainParticipant = DDS_DomainParticipant_of(participant_.get());
        options_->echoToStdout = 0;
        options_->logInfrastructureMessages = 0;
        options_->remoteAdministrationEnabled = 1;
        ASSERT_EQ(ORX_DL_Options_setApplicationKind(options_, "sensor"), DDS_RETCODE_OK);
    }
    void TearDown() override
    {
        for (zephc::Reader *r : readers_) participant_->deleteReader(r);
        if (tool_ != nullptr) participant_->deleteWriter(tool_);
        EXPECT_EQ(ORX_DL_DistLogger_finalizeInstance(), DDS_RETCODE_OK);
        EXPECT_EQ(ORX_DL_DistLogger_isDistLoggerRunning(), 0);
        (void)ORX_DL_Options_delete(options_);
        participant_.reset();
        logtest::LogFixture::TearDown();
    }

    ORX_DL_DistLogger *start()
    {
        EXPECT_EQ(ORX_DL_DistLogger_setOptions(options_), 1);
        testing::internal::CaptureStdout();
        ORX_DL_DistLogger *dl = ORX_DL_DistLogger_getInstance();
        printed_ = testing::internal::GetCapturedStdout();
        return dl;
    }

    zephc::Topic *topic(const char *name) { return participant_->lookupTopicDescription(name).topic; }

    /* A keep-all transient-local reader of the topic adding what it takes. */
    template <typename T>
    void read(const char *name, Taken *taken, std::string (*text)(const T &),
              zephc::Durability durability = zephc::Durability::TransientLocal)
    {
        zephc::EndpointQos qos;
        qos.history = zephc::HistoryKind::KeepAll;
        qos.durability = durability;
        qos.dataRepresentation = {zephc::DataRepresentation::Xcdr1, zephc::DataRepresentation::Xcdr2};
        zephc::Reader *r = participant_->createReader(topic(name), qos, [taken, text](zephc::Reader &reader) {
            reader.take([&](const zephc::SampleInfo &info, const void *data) {
                if (info.validData) taken->add(text(*static_cast<const T *>(data)));
            });
        });
        ASSERT_NE(r, nullptr);
        readers_.push_back(r);
    }

    void command(int32_t kind, int32_t invocation, void (*fill)(ORX_DL_ADMIN_CommandRequest *), int32_t host,
                 int32_t app)
    {
        if (tool_ == nullptr) {
            zephc::EndpointQos qos;
            qos.history = zephc::HistoryKind::KeepAll;
            tool_ = participant_->createWriter(topic(ORX_DL_COMMAND_REQUEST_TOPIC_NAME), qos);
            ASSERT_NE(tool_, nullptr);
            ASSERT_TRUE(tool_->waitForMatch(1, 30s));
        }
        dltest::CommandRequest q;
        ASSERT_TRUE(q.ok());
        q->targetHostAndAppId = {host, app};
        q->originatorHostAndAppId = {77, 88};
        q->invocation = invocation;
        q->command._d = kind;
        if (fill != nullptr) fill(q.get());
        ASSERT_TRUE(tool_->write(q.get()));
    }

    std::unique_ptr<zephc::Participant> participant_;
    ORX_DL_Options *options_ = nullptr;
    std::string printed_;
    std::vector<zephc::Reader *> readers_;
    zephc::Writer *tool_ = nullptr;
};

TEST_F(DistLoggerSingleton, OneLoggerPerLifeAndItsOptionsAreFixed)
{
    ORX_DL_DistLogger *dl = start();
    ASSERT_NE(dl, nullptr) << printed_;
    EXPECT_EQ(ORX_DL_DistLogger_getInstance(), dl);
    EXPECT_EQ(ORX_DL_DistLogger_isDistLoggerRunning(), 1);
    EXPECT_NE(ORX_DL_DistLogger_getOptions(), nullptr);
    EXPECT_EQ(dl->options, ORX_DL_DistLogger_getOptions());
    testing::internal::CaptureStdout();
    EXPECT_EQ(ORX_DL_DistLogger_setOptions(options_), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DL Warning: ORX_DL_DistLogger_setOptions: Distributed logger instance already created \n");
    /* A new life after finalization, with the defaults unless set anew. */
    EXPECT_EQ(ORX_DL_DistLogger_finalizeInstance(), DDS_RETCODE_OK);
    EXPECT_EQ(ORX_DL_DistLogger_getOptions(), nullptr);
    EXPECT_EQ(ORX_DL_DistLogger_setOptions(options_), 1);
    ORX_DL_DistLogger *again = ORX_DL_DistLogger_getInstance();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ORX_DL_DistLogger_isDistLoggerRunning(), 1);
}

TEST_F(DistLoggerSingleton, AFailedCreationLeavesNothingAndTheNextOneTriesAgain)
{
    /* Each a creation step that fails: the write thread's queue, the
     * State's application kind. */
    const auto breakQueue = [](ORX_DL_Options *o) { o->queueSize = 0; };
    const auto breakKind = [](ORX_DL_Options *o) {
        DDS_String_free(o->applicationKind);
        o->applicationKind = DDS_String_dup(dltest::text(257).c_str());
    };
    for (void (*breakIt)(ORX_DL_Options *) : {+breakQueue, +breakKind}) {
        ORX_DL_Options *broken = ORX_DL_Options_createDefault();
        ASSERT_EQ(ORX_DL_Options_copy(broken, options_), 1);
        breakIt(broken);
        ASSERT_EQ(ORX_DL_DistLogger_setOptions(broken), 1);
        (void)ORX_DL_Options_delete(broken);
        testing::internal::CaptureStdout();
        EXPECT_EQ(ORX_DL_DistLogger_getInstance(), nullptr);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("Unable to create DistLogger singleton!"), std::string::npos) << printed;
        EXPECT_EQ(ORX_DL_DistLogger_isDistLoggerRunning(), 0);
        /* Nothing of it is left in the participant. */
        EXPECT_EQ(topic(ORX_DL_LOG_TOPIC_NAME), nullptr);
        EXPECT_EQ(topic(ORX_DL_STATE_TOPIC_NAME), nullptr);
    }
    ORX_DL_DistLogger *dl = start();
    EXPECT_NE(dl, nullptr) << printed_;
}

TEST_F(DistLoggerSingleton, MessagesArePublishedUpToTheFilterLevel)
{
    ORX_DL_DistLogger *dl = start();
    ASSERT_NE(dl, nullptr) << printed_;
    Taken logged;
    read<ORX_DL_LogMessage>(ORX_DL_LOG_TOPIC_NAME, &logged, logText);
    ASSERT_TRUE(readers_.back()->waitForMatch(1, 30s));
    ORX_DL_DistLogger_info(dl, "info line");
    ORX_DL_DistLogger_debug(dl, "debug line");
    ORX_DL_DistLogger_logMessageWithLevelCategory(dl, 300, "with category", "cat.egory");
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged.get().size() == 2; })) << logged.get().size();
    EXPECT_TRUE(logged.contains("600||info line"));
    EXPECT_TRUE(logged.contains("300|cat.egory|with category"));
    EXPECT_EQ(ORX_DL_DistLogger_setFilterLevel(dl, -1), 1);
    EXPECT_EQ(ORX_DL_DistLogger_setFilterLevel(dl, 600), 0);
    EXPECT_EQ(ORX_DL_DistLogger_setFilterLevel(dl, 800), 0);
    ORX_DL_DistLogger_debug(dl, "debug now");
    ORX_DL_DistLogger_trace(dl, "trace too");
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged.get().size() == 4; }));
    EXPECT_TRUE(logged.contains("700||debug now"));
    EXPECT_TRUE(logged.contains("800||trace too"));
    EXPECT_FALSE(logged.contains("700||debug line"));
}

TEST_F(DistLoggerSingleton, BadParametersArePrintedAndNothingIsQueued)
{
    ORX_DL_DistLogger *dl = start();
    ASSERT_NE(dl, nullptr) << printed_;
    const ORX_DL_DistLogger_MessageParams negative = {600, "m", "", {-1, 0}};
    const ORX_DL_DistLogger_MessageParams noMessage = {600, nullptr, "", {1, 0}};
    testing::internal::CaptureStdout();
    ORX_DL_DistLogger_logMessageWithParams(dl, &negative);
    ORX_DL_DistLogger_logMessageWithParams(dl, &noMessage);
    ORX_DL_DistLogger_logMessageWithParams(dl, nullptr);
    ORX_DL_DistLogger_info(nullptr, "x");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Invalid message timestamp"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Message to be logged is NULL"), std::string::npos);
    EXPECT_NE(printed.find("Message params is NULL"), std::string::npos);
    EXPECT_NE(printed.find("self is NULL"), std::string::npos);
    EXPECT_EQ(ORX_DL_MessageQueue_size(dl->messageQueue), 0);
}

TEST_F(DistLoggerSingleton, OnlyEchoOneEchoesAndTheCategoryIsNotPrinted)
{
    options_->echoToStdout = 1;
    ORX_DL_DistLogger *dl = start();
    ASSERT_NE(dl, nullptr) << printed_;
    testing::internal::CaptureStdout();
    ORX_DL_DistLogger_logMessageWithLevelCategory(dl, 700, "not published, echoed", "cat");
    ORX_DL_DistLogger_log(dl, 450, "odd level\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DL Debug: : not published, echoed\nDL Silent: : odd level\n");
    ORX_DL_DistLogger_getOptions()->echoToStdout = 2;
    testing::internal::CaptureStdout();
    ORX_DL_DistLogger_info(dl, "quiet");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(DistLoggerSingleton, TheStateFollowsTheLoggerAndIsFirstWrittenOnAMatch)
{
    ORX_DL_DistLogger *dl = start();
    ASSERT_NE(dl, nullptr) << printed_;
    EXPECT_FALSE(zeph::dist_logger::detail::initialStateWritten()) << "no State reader yet";
    Taken states;
    read<ORX_DL_ADMIN_State>(ORX_DL_STATE_TOPIC_NAME, &states, stateText);
    ASSERT_TRUE(testsupport::pollUntil([&] { return !states.get().empty(); }));
    const std::string operational = states.get().front();
    EXPECT_EQ(operational.substr(0, operational.find("|", 6)), "1|600|sensor");
    EXPECT_EQ(dl->state->hostAndAppId.rtps_host_id, (int32_t)participant_->guidPrefix().hostId);
    EXPECT_EQ(dl->state->administrationDomainId, participant_->domainId());
    ORX_DL_DistLogger_disable();
    EXPECT_EQ(ORX_DL_DistLogger_isDistLoggerRunning(), 1);
    ASSERT_TRUE(testsupport::pollUntil([&] { return states.get().back().rfind("2|", 0) == 0; }));
    ORX_DL_DistLogger_error(dl, "after disable");
    EXPECT_EQ(ORX_DL_MessageQueue_size(dl->messageQueue), 0);
}

void setLevel300(ORX_DL_ADMIN_CommandRequest *q) { q->command._u.filterLevel = 300; }
void setLevelNegative(ORX_DL_ADMIN_CommandRequest *q) { q->command._u.filterLevel = -5; }
void setMinimal(ORX_DL_ADMIN_CommandRequest *q)
{
    q->command._u.printFormat = ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL;
}
void setTwoPairs(ORX_DL_ADMIN_CommandRequest *q)
{
    ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq *s = &q->command._u.categoryAndVerbosity;
    ASSERT_EQ(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_ensure_length(s, 2, 5), 1);
    *ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_reference(s, 0) = {ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_PLATFORM,
                                                                          ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_ALL};
    *ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_reference(s, 1) = {ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_API,
                                                                          ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_SILENT};
}

std::string responseText(const ORX_DL_ADMIN_CommandResponse &r)
{
    return std::to_string(r.invocation) + "|" + std::to_string((int)r.commandResult) + "|" + r.message + "|" +
           std::to_string(r.originatorHostAndAppId.rtps_host_id);
}

TEST_F(DistLoggerSingleton, CommandsChangeTheLoggerAndAreAnswered)
{
    ORX_DL_DistLogger *dl = start();
    ASSERT_NE(dl, nullptr) << printed_;
    Taken responses;
    Taken states;
    read<ORX_DL_ADMIN_CommandResponse>(ORX_DL_COMMAND_RESPONSE_TOPIC_NAME, &responses, responseText,
                                       zephc::Durability::Volatile);
    ASSERT_TRUE(readers_.back()->waitForMatch(1, 30s));
    read<ORX_DL_ADMIN_State>(ORX_DL_STATE_TOPIC_NAME, &states, stateText);
    ASSERT_TRUE(testsupport::pollUntil([&] { return !states.get().empty(); }));
    const int32_t host = dl->entities->hostId;
    const int32_t app = dl->entities->appId;
    testing::internal::CaptureStdout();
    command(ORX_DL_SET_LOG_LEVEL, 1, setLevel300, host, app);
    command(ORX_DL_SET_LOG_LEVEL, 2, setLevelNegative, host, app);
    command(ORX_DL_SET_ORX_LOGGER_LEVEL, 4, setTwoPairs, host, app);
    command(ORX_DL_SET_ORX_LOGGER_PRINT_FORMAT, 5, setMinimal, host, app);
    command(ORX_DL_SET_LOG_LEVEL, 6, setLevel300, host, app + 1); /* another application's */
    /* What a writer cannot send (a discriminator of no branch, a verbosity
     * of no enumerator), handed to the logger as received. */
    dltest::CommandRequest unknown;
    unknown->originatorHostAndAppId = {77, 88};
    unknown->invocation = 3;
    unknown->command._d = 3;
    ORX_DL_DistLogger_processCommand(dl, unknown.get());
    const bool answered = testsupport::pollUntil([&] { return responses.get().size() == 5; });
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered) << responses.get().size() << printed;
    std::vector<std::string> got = responses.get();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"1|0||77", "2|2|DistLogger: Trouble setting new Filter Level.|77",
                                             "3|1||77", "4|0||77", "5|0||77"}));
    EXPECT_EQ(zeph::dist_logger::detail::filterLevelOf(dl), 300);
    ZEPH_Config_Logger *l = ZEPH_Config_Logger_get_instance();
    EXPECT_EQ(ZEPH_Config_Logger_get_verbosity_by_category(l, ZEPH_CONFIG_LOG_CATEGORY_PLATFORM), 63);
    EXPECT_EQ(ZEPH_Config_Logger_get_verbosity_by_category(l, ZEPH_CONFIG_LOG_CATEGORY_API), 0);
    /* A verbosity of no enumerator sets WARNING. */
    EXPECT_EQ(ORX_DL_ORXLoggerVerbosity_toLoggerVerbosity((ORX_DL_ADMIN_ORXLoggerVerbosity)9), 7);
    EXPECT_EQ(ZEPH_Config_Logger_get_print_format(l), ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL);
    EXPECT_NE(printed.find("DL Info: ORX_DL_DistLogger_processCommand: command 0 (invocation 1) from host 77 app 88"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("DL Warning: ORX_DL_DistLogger_processCommand: DistLogger: Trouble setting new Filter "
                           "Level."),
              std::string::npos);
    EXPECT_EQ(printed.find("invocation 6"), std::string::npos) << "another application's command reached us";
    /* The last State shows the level, the pairs and the format. */
    ASSERT_TRUE(testsupport::pollUntil([&] { return states.get().back().find("|pf5") != std::string::npos; }));
    const std::string last = states.get().back();
    EXPECT_EQ(last.rfind("1|300|sensor|5|", 0), 0u) << last;
    EXPECT_EQ(last.substr(last.size() - 6), "|0|pf5") << last;
    (void)ZEPH_Config_Logger_set_print_format(l, ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT);
}

TEST_F(DistLoggerSingleton, MiddlewareLinesArePublishedWithTheirCategoryOrPrintedRaw)
{
    ZEPH_Config_LoggerDevice device = {nullptr, ORX_DL_DistLogger_loggerDeviceWrite, nullptr};
    ZEPH_Config_LogMessage line = {};
    line.text = "middleware line";
    line.level = ORX_LOG_BIT_DEBUG;
    testing::internal::CaptureStdout();
    ORX_DL_DistLogger_loggerDeviceWrite(&device, &line);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "middleware line\n");
    options_->logInfrastructureMessages = 1;
    options_->filterLevel = 700;
    ORX_DL_DistLogger *dl = start();
    ASSERT_NE(dl, nullptr) << printed_;
    EXPECT_NE(dl->loggerDevice, nullptr);
    Taken logged;
    read<ORX_DL_LogMessage>(ORX_DL_LOG_TOPIC_NAME, &logged, logText);
    ASSERT_TRUE(readers_.back()->waitForMatch(1, 30s));
    ORX_DL_DistLogger_loggerDeviceWrite(&device, &line);
    ASSERT_TRUE(
        testsupport::pollUntil([&] { return logged.contains("700|com.orx.zeph.config.Logger|middleware line"); }));
}

TEST_F(DistLoggerSingleton, AReaderThatDoesNotTakeNeitherBlocksNorBreaksTheAccounting)
{
    /* Room for every message, so that a drop could only come from the
     * writer side. */
    options_->queueSize = 1024;
    ORX_DL_DistLogger *dl = start();
    ASSERT_NE(dl, nullptr) << printed_;
    /* A reader of three samples per instance that takes nothing until the
     * end. */
    zephc::EndpointQos qos;
    qos.history = zephc::HistoryKind::KeepLast;
    qos.historyDepth = 3;
    qos.dataRepresentation = {zephc::DataRepresentation::Xcdr1, zephc::DataRepresentation::Xcdr2};
    zephc::Reader *stalled = participant_->createReader(topic(ORX_DL_LOG_TOPIC_NAME), qos);
    ASSERT_NE(stalled, nullptr);
    readers_.push_back(stalled);
    ASSERT_TRUE(stalled->waitForMatch(1, 30s));
    constexpr int32_t ROUNDS = 300;
    const int32_t levels[] = {ORX_DL_LEVEL_ERROR, ORX_DL_LEVEL_WARNING, ORX_DL_LEVEL_INFO};
    for (int32_t i = 0; i < ROUNDS; ++i) {
        for (int32_t level : levels) ORX_DL_DistLogger_log(dl, level, ("m" + std::to_string(i)).c_str());
    }
    /* The application was never held: every call returned, and the write
     * thread emptied the queue with the reader still not taking. Every
     * call took an id and none was dropped. */
    ASSERT_TRUE(testsupport::pollUntil([&] { return ORX_DL_MessageQueue_size(dl->messageQueue) == 0; }));
    EXPECT_EQ(dl->messageQueue->messageCounter, (uint64_t)(ROUNDS * 3));
    /* The writer keeps the last ten of each level and the reader its last
     * three: the reader, taking only now, ends with the last three of each
     * level, the very last among them. Samples still on their way when it
     * starts to take are taken as they come, so it takes until those last
     * three of each level are there. */
    std::vector<std::string> expected;
    for (int32_t level : levels) {
        for (int32_t i = ROUNDS - 3; i < ROUNDS; ++i)
            expected.push_back(std::to_string(level) + "||m" + std::to_string(i));
    }
    std::set<std::string> got;
    const auto hasAll = [&] {
        for (const std::string &e : expected) {
            if (got.count(e) == 0) return false;
        }
        return true;
    };
    ASSERT_TRUE(testsupport::pollUntil([&] {
        stalled->take([&](const zephc::SampleInfo &info, const void *data) {
            if (info.validData) got.insert(logText(*static_cast<const ORX_DL_LogMessage *>(data)));
        });
        return hasAll();
    })) << got.size()
        << " messages taken";
}

/* The write thread's round hook logs a line on every round. */
std::atomic<int32_t> g_rounds{0};
void logFromWriteThread(void *logger)
{
    ORX_DL_DistLogger_info(static_cast<ORX_DL_DistLogger *>(logger), "from the write thread");
    g_rounds.fetch_add(1);
}

TEST_F(DistLoggerSingleton, TheWriteThreadsLinesNeverWaitForTheLock)
{
    ORX_DL_DistLogger *dl = start();
    ASSERT_NE(dl, nullptr) << printed_;
    LogMessageWriteThread_setRoundHook(dl->writeThread, logFromWriteThread, dl);
    /* While another thread holds the logger's lock, the write thread's
     * lines go on (dropped before the lock). */
    ASSERT_EQ(zeph::dist_logger::detail::lockLogger(), 1);
    const int32_t before = g_rounds.load();
    const bool going = testsupport::pollUntil([&] { return g_rounds.load() >= before + 2; });
    (void)zeph::dist_logger::detail::unlockLogger();
    EXPECT_TRUE(going);
    EXPECT_EQ(ORX_DL_MessageQueue_size(dl->messageQueue), 0);
    /* Finalization stops and joins it with the hook still logging. */
    EXPECT_EQ(ORX_DL_DistLogger_finalizeInstance(), DDS_RETCODE_OK);
}

TEST(DistLoggerHelpers, LevelsVersionsAndSleep)
{
    EXPECT_EQ(ORX_DL_DistLogger_get_fatal_log_level(), 100);
    EXPECT_EQ(ORX_DL_DistLogger_get_debug_log_level(), 700);
    EXPECT_EQ(ORX_DL_DistLogger_get_version()[0], 7);
    EXPECT_EQ(ORX_DL_DistLogger_get_version()[3], 1);
    EXPECT_STREQ(ORX_DL_DistLogger_get_api_version_string(), ORX_DL_DistLogger_get_api_build_version());
    EXPECT_EQ(ORX_DL_Utility_sleep(15), DDS_RETCODE_OK);
    EXPECT_EQ(ORX_DL_ORXLoggerVerbosity_fromLoggerVerbosity(1), ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_WARNING);
    EXPECT_EQ(ORX_DL_ORXLoggerPrintFormat_fromLoggerPrintFormat(5), ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT);
    EXPECT_EQ(ORX_DL_ORXLoggerPrintFormat_toLoggerPrintFormat((ORX_DL_ADMIN_ORXLoggerPrintFormat)40), 13330);
    EXPECT_EQ(ORX_DL_ORXLoggerCategory_toLoggerCategory(ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_API), 4);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ORX_DL_DistLogger_printMessage("", "c", 600), 3);
    EXPECT_EQ(ORX_DL_DistLogger_printMessage(nullptr, "c", 600), 4);
    EXPECT_EQ(ORX_DL_DistLogger_printMessage("t", "c", 200), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DL Error: ORX_DL_DistLogger_printMessage: Message to print is empty.\n"
              "DL Error: ORX_DL_DistLogger_printMessage: String passed as parameter is NULL.\n"
              "DL Severe: c: t\n");
}

} // namespace
} // namespace dlsingleton
