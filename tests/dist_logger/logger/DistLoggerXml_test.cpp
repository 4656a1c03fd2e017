/* The logger started from a "distributed_logger" element of a configuration
 * file: the element's options in force, the refusals and notices of the
 * start, and a save while the logger runs writing the level in force. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "dist_logger/logger/DistLoggerXml.h"
#include "dist_logger/logger/DistLogger_impl.h"
#include "dist_logger/logger/LoggerTestSupport.h"
#include "dist_logger/logger/MessageQueue.h"
#include "dist_logger/options/XmlConfig.h"
#include "support/LogFixture.h"
#include "xml/Infrastructure.h"
#include "zephc/DdsConfigLogger.h"
#include "zephc/DdsXmlConfiguration.h"

namespace dlxmlstart {
namespace {

/* A configuration file of the test's own, removed at the end. */
class ConfigFile {
public:
    explicit ConfigFile(const std::string &text)
    {
        const int fd = mkstemp(path_);
        if (fd < 0) return;
        ok_ = write(fd, text.data(), text.size()) == (ssize_t)text.size();
        close(fd);
    }
    ~ConfigFile() { unlink(path_); }
    ConfigFile(const ConfigFile &) = delete;
    ConfigFile &operator=(const ConfigFile &) = delete;
    bool ok() const { return ok_; }
    const char *path() const { return path_; }

private:
    char path_[32] = "/tmp/dl_start_XXXXXX";
    bool ok_ = false;
};

std::string g_parseErrors;
void recordParseError(const char *message, const char *function, int32_t line)
{
    g_parseErrors += std::string(function) + ":" + std::to_string(line) + ": " + message + "\n";
}

std::string element(const std::string &children)
{
    return "<?xml version=\"1.0\"?>\n<dds>\n  <distributed_logger>\n" + children + "  </distributed_logger>\n</dds>\n";
}

const char *const ENABLED_ELEMENT = "    <filter_level>WARNING</filter_level>\n    <enabled>true</enabled>\n"
                                    "    <echo_to_stdout>false</echo_to_stdout>\n"
                                    "    <log_infrastructure_messages>false</log_infrastructure_messages>\n"
                                    "    <thread><priority>THREAD_PRIORITY_BELOW_NORMAL</priority></thread>\n"
                                    "    <queue_size>0x20</queue_size>\n";

class DistLoggerXmlStart : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        (void)ZEPH_Config_Logger_set_verbosity(ZEPH_Config_Logger_get_instance(), ZEPH_CONFIG_LOG_VERBOSITY_SILENT);
        participant_ = dllogtest::localParticipant();
        ASSERT_NE(participant_, nullptr);
        extension_ = {ORX_DL_XMLConfig_createXMLExtensionClass(recordParseError), ORX_DL_XMLConfig_save};
        ASSERT_NE(extension_.extensionClass, nullptr);
        g_parseErrors.clear();
    }
    void TearDown() override
    {
        EXPECT_EQ(ORX_DL_DistLogger_finalizeInstance(), DDS_RETCODE_OK);
        DDS_XMLConfiguration_delete(configuration_);
        (void)ORX_DL_XMLConfig_destroyXMLExtensionClass(extension_.extensionClass);
        participant_.reset();
        logtest::LogFixture::TearDown();
    }

    /* The options of the file's element (owned by the loaded configuration). */
    ORX_DL_Options *load(const std::string &text)
    {
        ConfigFile file(text);
        EXPECT_TRUE(file.ok());
        configuration_ = DDS_XMLConfiguration_load_file(file.path(), &extension_, 1);
        EXPECT_NE(configuration_, nullptr) << g_parseErrors << logtest::allLogged();
        if (configuration_ == nullptr) return nullptr;
        return ORX_DL_XMLConfig_getDLOptions(
            ORX_DL_XMLConfig_getDLXMLObjectFromRoot(DDS_XMLConfiguration_get_root(configuration_)));
    }

    std::string saved()
    {
        ORXXMLSaveContext context;
        ORXXMLSaveContext_initialize(&context);
        (void)DDS_XMLConfiguration_save(configuration_, &context);
        std::string text(context.length + 1, '\0');
        ORXXMLSaveContext_initialize(&context);
        context.buffer = text.data();
        context.bufferSize = (int32_t)text.size();
        EXPECT_EQ(DDS_XMLConfiguration_save(configuration_, &context), DDS_RETCODE_OK);
        text.resize(context.length);
        return text;
    }

    DDS_DomainParticipant *participant() { return DDS_DomainParticipant_of(participant_.get()); }

    std::unique_ptr<zephc::Participant> participant_;
    DDS_XMLExtension extension_{};
    DDS_XMLConfiguration *configuration_ = nullptr;
};

TEST_F(DistLoggerXmlStart, AnEnabledElementStartsTheLoggerWithItsOptions)
{
    ORX_DL_Options *options = load(element(ENABLED_ELEMENT));
    ASSERT_NE(options, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ORX_DL_XMLConfig_startWithXMLConfiguration(participant(), options, "from-xml"), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(ORX_DL_DistLogger_isDistLoggerRunning(), 1) << printed;
    ORX_DL_DistLogger *dl = ORX_DL_DistLogger_getInstance();
    ASSERT_NE(dl, nullptr);
    /* The participant and the kind went into the element's options, and the
     * logger runs on a copy of them. */
    EXPECT_EQ(options->domainParticipant, participant());
    EXPECT_STREQ(options->applicationKind, "from-xml");
    EXPECT_NE(dl->options, options);
    EXPECT_TRUE(ORX_DL_Options_equals(dl->options, options));
    EXPECT_EQ(zeph::dist_logger::detail::filterLevelOf(dl), 400);
    EXPECT_EQ(dl->messageQueue->capacity, 32);
    EXPECT_EQ(dl->options->threadSettings.priority, -2);
    EXPECT_EQ(dl->entities->participant, participant());
    EXPECT_STREQ(dl->state->applicationKind, "from-xml");
    /* A second start leaves the running logger. */
    testing::internal::CaptureStdout();
    EXPECT_EQ(ORX_DL_XMLConfig_startWithXMLConfiguration(participant(), options, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DL Info: ORX_DL_XMLConfig_startWithXMLConfiguration: DL already running. XML Options don't apply\n");
    EXPECT_EQ(ORX_DL_DistLogger_getInstance(), dl);
}

TEST_F(DistLoggerXmlStart, TheSaveOfARunningLoggerWritesTheLevelInForce)
{
    ORX_DL_Options *options = load(element(ENABLED_ELEMENT));
    ASSERT_NE(options, nullptr);
    EXPECT_NE(saved().find("<filter_level>WARNING</filter_level>"), std::string::npos);
    testing::internal::CaptureStdout();
    ASSERT_EQ(ORX_DL_XMLConfig_startWithXMLConfiguration(participant(), options, nullptr), 1);
    ORX_DL_DistLogger *dl = ORX_DL_DistLogger_getInstance();
    (void)testing::internal::GetCapturedStdout();
    ASSERT_NE(dl, nullptr);
    /* As a remote command would: the level in force differs from the
     * options'. */
    EXPECT_EQ(ORX_DL_DistLogger_setFilterLevel(dl, 650), 0);
    EXPECT_EQ(options->filterLevel, 400);
    const std::string running = saved();
    EXPECT_NE(running.find("        <filter_level>650</filter_level>\n"), std::string::npos) << running;
    /* Once the logger is gone, the options' level again. */
    EXPECT_EQ(ORX_DL_DistLogger_finalizeInstance(), DDS_RETCODE_OK);
    const std::string stopped = saved();
    EXPECT_NE(stopped.find("<filter_level>WARNING</filter_level>"), std::string::npos) << stopped;
}

struct StartCase {
    const char *name;
    const char *children; /* of the element; null: no options at all */
    bool withParticipant;
    const char *kind;
    int32_t result;
    const char *printed; /* a line the start prints */
};

const std::string OVERLONG_KIND(257, 'k');

const StartCase START_CASES[] = {
    {"NotEnabled", "    <filter_level>ERROR</filter_level>\n", true, nullptr, 1,
     "DL Info: ORX_DL_XMLConfig_startWithXMLConfiguration: DL not enabled in XML Options. It won't be created\n"},
    {"NoOptions", nullptr, true, nullptr, 0,
     "DL Error: ORX_DL_XMLConfig_startWithXMLConfiguration: no options found in XML configuration\n"},
    {"NoParticipant", "    <enabled>true</enabled>\n", false, nullptr, 0,
     "DL Error: ORX_DL_XMLConfig_startWithXMLConfiguration: invalid DomainParticipant\n"},
    {"OverlongKind", "    <enabled>true</enabled>\n", true, OVERLONG_KIND.c_str(), 0,
     "DL Error: ORX_DL_XMLConfig_startWithXMLConfiguration: could not set the application kind\n"},
};

class DistLoggerXmlStartRefusal : public DistLoggerXmlStart, public testing::WithParamInterface<StartCase> {};

TEST_P(DistLoggerXmlStartRefusal, StartsNothingAndPrintsWhy)
{
    const StartCase &c = GetParam();
    ORX_DL_Options *options = c.children != nullptr ? load(element(c.children)) : nullptr;
    if (c.children != nullptr) {
        ASSERT_NE(options, nullptr);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(ORX_DL_XMLConfig_startWithXMLConfiguration(c.withParticipant ? participant() : nullptr, options, c.kind),
              c.result);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    EXPECT_EQ(ORX_DL_DistLogger_isDistLoggerRunning(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DistLoggerXmlStartRefusal, testing::ValuesIn(START_CASES),
                         [](const testing::TestParamInfo<StartCase> &i) { return std::string(i.param.name); });

} // namespace
} // namespace dlxmlstart
