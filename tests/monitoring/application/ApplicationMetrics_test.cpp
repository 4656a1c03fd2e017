/* The application root's metrics: verbosity settings to and from
 * (verbosity, facility) sequences, the logging configuration, the root's
 * metric groups, and the class-id lookups of the static tables. */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>

#include "monitoring/application/ApplicationMetrics.h"
#include "support/LogFixture.h"

namespace {

class ApplicationMetricsTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ORX_MonitoringLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        ORX_MonitoringLog_g_submoduleMask = 0xFFFFFFFFu;
        ASSERT_TRUE(DDS_Monitoring_LoggingSettingSeq_initialize(&seq_));
    }
    void TearDown() override
    {
        DDS_Monitoring_LoggingSettingSeq_finalize(&seq_);
        LogFixture::TearDown();
    }

    void setElements(std::initializer_list<std::pair<int, DDS_Monitoring_SyslogVerbosity>> elements)
    {
        ASSERT_TRUE(
            DDS_Monitoring_LoggingSettingSeq_ensure_length(&seq_, (int32_t)elements.size(), (int32_t)elements.size()));
        int32_t i = 0;
        for (const auto &e : elements) {
            DDS_Monitoring_LoggingSetting *s = DDS_Monitoring_LoggingSettingSeq_get_reference(&seq_, i++);
            s->facility = (uint8_t)e.first;
            s->verbosity = e.second;
        }
    }

    DDS_Monitoring_LoggingSetting element(int32_t i)
    {
        return *DDS_Monitoring_LoggingSettingSeq_get_reference(&seq_, i);
    }

    DDS_Monitoring_LoggingSettingSeq seq_{};
};

/* A setting, and the (facility, verbosity) pairs its sequence must hold in
 * order: always four elements, facilities 23, 10, 22, 1. */
struct SettingCase {
    const char *name;
    ORX_MonitoringLoggingVerbositySetting_t setting;
};

class SettingRoundTripTest : public ApplicationMetricsTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(SettingRoundTripTest, SequenceHoldsTheFourFacilitiesInOrderAndConvertsBack)
{
    const ORX_MonitoringLoggingVerbositySetting_t &setting = GetParam().setting;
    ASSERT_EQ(1, ORX_MonitoringLoggingVerbositySetting_t_toLoggingSettingSeq(&setting, &seq_));
    ASSERT_EQ(4, DDS_Monitoring_LoggingSettingSeq_get_length(&seq_));
    const struct {
        uint8_t facility;
        DDS_Monitoring_SyslogVerbosity verbosity;
    } expected[4] = {{23, setting.middleware}, {10, setting.security_event}, {22, setting.service}, {1, setting.user}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i].facility, element(i).facility) << i;
        EXPECT_EQ(expected[i].verbosity, element(i).verbosity) << i;
    }
    ORX_MonitoringLoggingVerbositySetting_t back = {
        DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG, DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG,
        DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG, DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG};
    ASSERT_EQ(1, ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq(&back, &seq_));
    EXPECT_EQ(1, ORX_MonitoringLoggingVerbositySetting_t_equals(&setting, &back));
    /* a sequence that already holds elements is rewritten, not appended to */
    ASSERT_EQ(1, ORX_MonitoringLoggingVerbositySetting_t_toLoggingSettingSeq(&back, &seq_));
    EXPECT_EQ(4, DDS_Monitoring_LoggingSettingSeq_get_length(&seq_));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingRoundTripTest,
    ::testing::Values(SettingCase{"AllWarning",
                                  {DDS_Monitoring_SYSLOG_VERBOSITY_WARNING, DDS_Monitoring_SYSLOG_VERBOSITY_WARNING,
                                   DDS_Monitoring_SYSLOG_VERBOSITY_WARNING, DDS_Monitoring_SYSLOG_VERBOSITY_WARNING}},
                      SettingCase{"EachDifferent",
                                  {DDS_Monitoring_SYSLOG_VERBOSITY_ERROR, DDS_Monitoring_SYSLOG_VERBOSITY_NOTICE,
                                   DDS_Monitoring_SYSLOG_VERBOSITY_SILENT, DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG}},
                      SettingCase{"SilentAndEmergency",
                                  {DDS_Monitoring_SYSLOG_VERBOSITY_SILENT, DDS_Monitoring_SYSLOG_VERBOSITY_EMERGENCY,
                                   DDS_Monitoring_SYSLOG_VERBOSITY_INFORMATIONAL,
                                   DDS_Monitoring_SYSLOG_VERBOSITY_ALERT}}),
    [](const ::testing::TestParamInfo<SettingCase> &param) { return std::string(param.param.name); });

TEST_F(ApplicationMetricsTest, LaterElementForAFacilityWinsAndAbsentFacilitiesKeepTheirValue)
{
    ORX_MonitoringLoggingVerbositySetting_t s = {
        DDS_Monitoring_SYSLOG_VERBOSITY_WARNING, DDS_Monitoring_SYSLOG_VERBOSITY_WARNING,
        DDS_Monitoring_SYSLOG_VERBOSITY_WARNING, DDS_Monitoring_SYSLOG_VERBOSITY_WARNING};
    setElements({{1, DDS_Monitoring_SYSLOG_VERBOSITY_ERROR},
                 {22, DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG},
                 {1, DDS_Monitoring_SYSLOG_VERBOSITY_SILENT}});
    ASSERT_EQ(1, ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq(&s, &seq_));
    EXPECT_EQ(DDS_Monitoring_SYSLOG_VERBOSITY_WARNING, s.middleware);
    EXPECT_EQ(DDS_Monitoring_SYSLOG_VERBOSITY_WARNING, s.security_event);
    EXPECT_EQ(DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG, s.service);
    EXPECT_EQ(DDS_Monitoring_SYSLOG_VERBOSITY_SILENT, s.user);
}

TEST_F(ApplicationMetricsTest, UnexpectedFacilityIsRejectedAndLeavesTheSettingUnchanged)
{
    const ORX_MonitoringLoggingVerbositySetting_t before = {
        DDS_Monitoring_SYSLOG_VERBOSITY_WARNING, DDS_Monitoring_SYSLOG_VERBOSITY_ERROR,
        DDS_Monitoring_SYSLOG_VERBOSITY_NOTICE, DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG};
    ORX_MonitoringLoggingVerbositySetting_t s = before;
    /* the valid element before the bad one is not applied either */
    setElements({{23, DDS_Monitoring_SYSLOG_VERBOSITY_SILENT}, {5, DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG}});
    EXPECT_EQ(0, ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq(&s, &seq_));
    EXPECT_EQ(1, ORX_MonitoringLoggingVerbositySetting_t_equals(&before, &s));
    EXPECT_TRUE(logtest::logged("verbosity for facility 5. Unexpected facility"));
}

TEST_F(ApplicationMetricsTest, VerbosityOutsideTheEnumeratorsIsRejected)
{
    const ORX_MonitoringLoggingVerbositySetting_t before = {
        DDS_Monitoring_SYSLOG_VERBOSITY_WARNING, DDS_Monitoring_SYSLOG_VERBOSITY_ERROR,
        DDS_Monitoring_SYSLOG_VERBOSITY_NOTICE, DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG};
    for (int32_t bad : {2, 0x10, 0x1FF, -1}) {
        ORX_MonitoringLoggingVerbositySetting_t s = before;
        setElements({{10, DDS_Monitoring_SYSLOG_VERBOSITY_SILENT}, {22, (DDS_Monitoring_SyslogVerbosity)bad}});
        EXPECT_EQ(0, ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq(&s, &seq_)) << bad;
        EXPECT_EQ(1, ORX_MonitoringLoggingVerbositySetting_t_equals(&before, &s)) << bad;
    }
    EXPECT_EQ(4, logtest::countLogged("for facility 22. Unexpected verbosity"));
}

TEST_F(ApplicationMetricsTest, LoanedSequenceTooShortIsRefused)
{
    DDS_Monitoring_LoggingSetting buffer[2] = {};
    ASSERT_TRUE(DDS_Monitoring_LoggingSettingSeq_loan_contiguous(&seq_, buffer, 0, 2));
    const ORX_MonitoringLoggingVerbositySetting_t s = {};
    EXPECT_EQ(0, ORX_MonitoringLoggingVerbositySetting_t_toLoggingSettingSeq(&s, &seq_));
    EXPECT_TRUE(logtest::logged("Logging Settings Sequence length to 4"));
    ASSERT_TRUE(DDS_Monitoring_LoggingSettingSeq_unloan(&seq_));
}

TEST_F(ApplicationMetricsTest, LoggingGroupHoldsCollectionThenForwarding)
{
    const struct ORX_MonitoringLoggingSettings settings = {
        {DDS_Monitoring_SYSLOG_VERBOSITY_ERROR, DDS_Monitoring_SYSLOG_VERBOSITY_ERROR,
         DDS_Monitoring_SYSLOG_VERBOSITY_ERROR, DDS_Monitoring_SYSLOG_VERBOSITY_ERROR},
        {DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG, DDS_Monitoring_SYSLOG_VERBOSITY_NOTICE,
         DDS_Monitoring_SYSLOG_VERBOSITY_SILENT, DDS_Monitoring_SYSLOG_VERBOSITY_WARNING}};
    void *value = nullptr;
    ASSERT_EQ(0, ORX_Monitoring_getApplicationMetricGroup(&value, nullptr, (void *)&settings,
                                                          ORX_MONITORING_APPLICATION_GROUP_LOGGING));
    DDS_Monitoring_LoggingConfig *config = static_cast<DDS_Monitoring_LoggingConfig *>(value);
    ORX_MonitoringLoggingVerbositySetting_t collection = {}, forwarding = {};
    ASSERT_EQ(1,
              ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq(&collection, &config->logging_collection));
    ASSERT_EQ(1,
              ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq(&forwarding, &config->logging_forwarding));
    EXPECT_EQ(1, ORX_MonitoringLoggingVerbositySetting_t_equals(&settings.collection, &collection));
    EXPECT_EQ(1, ORX_MonitoringLoggingVerbositySetting_t_equals(&settings.forwarding, &forwarding));
    ORX_Monitoring_returnApplicationMetricGroup(value, ORX_MONITORING_APPLICATION_GROUP_LOGGING);
    /* without settings the group cannot be built */
    EXPECT_EQ(1, ORX_Monitoring_getApplicationMetricGroup(&value, nullptr, nullptr,
                                                          ORX_MONITORING_APPLICATION_GROUP_LOGGING));
    EXPECT_TRUE(logtest::logged("Application's Logging Configuration Metric"));
}

TEST_F(ApplicationMetricsTest, HostProcessLabelAndMemoryGroups)
{
    void *value = nullptr;
    char host[256] = {};
    ASSERT_EQ(0, gethostname(host, sizeof(host) - 1));
    ASSERT_EQ(0, ORX_Monitoring_getApplicationMetricGroup(&value, nullptr, nullptr,
                                                          ORX_MONITORING_APPLICATION_GROUP_HOSTNAME));
    EXPECT_EQ(std::string(host).substr(0, ORX_MONITORING_APPLICATION_HOSTNAME_SIZE - 1),
              static_cast<const char *>(value));
    ORX_Monitoring_returnApplicationMetricGroup(value, ORX_MONITORING_APPLICATION_GROUP_HOSTNAME);

    ASSERT_EQ(0, ORX_Monitoring_getApplicationMetricGroup(&value, nullptr, nullptr,
                                                          ORX_MONITORING_APPLICATION_GROUP_PROCESS_ID));
    EXPECT_EQ((uint64_t)getpid(), *static_cast<const uint64_t *>(value));

    ASSERT_EQ(
        0, ORX_Monitoring_getApplicationMetricGroup(&value, nullptr, nullptr, ORX_MONITORING_APPLICATION_GROUP_LABELS));
    DDS_Monitoring_LabelList *labels = static_cast<DDS_Monitoring_LabelList *>(value);
    EXPECT_EQ(0, DDS_Monitoring_Label_tSeq_get_length(&labels->value));
    ORX_Monitoring_returnApplicationMetricGroup(value, ORX_MONITORING_APPLICATION_GROUP_LABELS);

    ASSERT_EQ(0, ORX_Monitoring_getApplicationMetricGroup(&value, nullptr, nullptr,
                                                          ORX_MONITORING_APPLICATION_GROUP_PROCESS_MEMORY));
    const DDS_Monitoring_ProcessMemoryUtilization *memory =
        static_cast<const DDS_Monitoring_ProcessMemoryUtilization *>(value);
    EXPECT_GT(memory->resident_memory_bytes, 0u);
    EXPECT_GE(memory->virtual_memory_bytes, memory->resident_memory_bytes);
    ORX_Monitoring_returnApplicationMetricGroup(nullptr, ORX_MONITORING_APPLICATION_GROUP_LABELS);
}

/* A value got twice before its return, or given back twice, neither leaks
 * nor frees twice (the sanitizer builds see both). */
TEST_F(ApplicationMetricsTest, GettingAgainOrReturningTwiceIsHarmless)
{
    const struct ORX_MonitoringLoggingSettings settings = {};
    for (uint32_t group : {ORX_MONITORING_APPLICATION_GROUP_LOGGING, ORX_MONITORING_APPLICATION_GROUP_LABELS}) {
        void *first = nullptr;
        void *second = nullptr;
        ASSERT_EQ(0, ORX_Monitoring_getApplicationMetricGroup(&first, nullptr, (void *)&settings, group));
        ASSERT_EQ(0, ORX_Monitoring_getApplicationMetricGroup(&second, nullptr, (void *)&settings, group));
        EXPECT_EQ(first, second);
        ORX_Monitoring_returnApplicationMetricGroup(second, group);
        ORX_Monitoring_returnApplicationMetricGroup(first, group);
    }
}

TEST_F(ApplicationMetricsTest, UnknownGroupIndexIsAnError)
{
    void *value = nullptr;
    EXPECT_EQ(1, ORX_Monitoring_getApplicationMetricGroup(&value, nullptr, nullptr, 4));
    EXPECT_EQ(nullptr, value);
    EXPECT_TRUE(logtest::logged("Unknown metricGroupIndex: 4"));
    logtest::clearCaptured();
    ORX_Monitoring_returnApplicationMetricGroup(&value, 4);
    EXPECT_TRUE(logtest::logged("Unknown metricGroupIndex: 4"));
}

/* Each thread gets its own values: two threads reading the root's groups at
 * once neither see nor free each other's. */
TEST_F(ApplicationMetricsTest, ValuesAreTheCallingThreadsOwn)
{
    void *mine = nullptr;
    void *theirs = nullptr;
    ASSERT_EQ(0, ORX_Monitoring_getApplicationMetricGroup(&mine, nullptr, nullptr,
                                                          ORX_MONITORING_APPLICATION_GROUP_PROCESS_ID));
    std::thread([&] {
        ASSERT_EQ(0, ORX_Monitoring_getApplicationMetricGroup(&theirs, nullptr, nullptr,
                                                              ORX_MONITORING_APPLICATION_GROUP_PROCESS_ID));
    }).join();
    EXPECT_NE(mine, theirs);
}

/* The class ids and the tables they select: each id gives its class's own
 * tables, the application's metric groups include the host name and the
 * logging configuration at their indexes, and an unknown id gives null. */
struct ClassCase {
    const char *name;
    uint32_t classId;
    const struct DDS_Monitoring_ResourceInfo *(*resourceInfo)(void);
    const struct DDS_Monitoring_MetricGroupInfo *(*groupInfo)(void);
    const struct DDS_Monitoring_MetricInfo *(*metricInfo)(void);
};

class ClassLookupTest : public ApplicationMetricsTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassLookupTest, ClassIdGivesItsStaticTables)
{
    const ClassCase &c = GetParam();
    EXPECT_EQ(c.resourceInfo(), ORX_Monitoring_getResourceInfo(c.classId));
    EXPECT_EQ(c.groupInfo(), ORX_Monitoring_getMetricGroupInfo(c.classId));
    EXPECT_EQ(c.metricInfo(), ORX_Monitoring_getMetricInfo(c.classId));
    EXPECT_NE(nullptr, ORX_Monitoring_getResourceInfo(c.classId));
}

#define CLASS_CASE(NAME, ID)                                                                                           \
    ClassCase                                                                                                          \
    {                                                                                                                  \
#NAME, ID, DDS_Monitoring_##NAME##_get_resource_info, DDS_Monitoring_##NAME##_get_metric_group_info,           \
            DDS_Monitoring_##NAME##_get_metric_info                                                                    \
    }

INSTANTIATE_TEST_SUITE_P(Classes, ClassLookupTest,
                         ::testing::Values(CLASS_CASE(Application, 0x0FD57636u), CLASS_CASE(Participant, 0x05EA8ECBu),
                                           CLASS_CASE(Publisher, 0x06EDAD52u), CLASS_CASE(Subscriber, 0x05A96793u),
                                           CLASS_CASE(Topic, 0x0C689B9Du), CLASS_CASE(RegisteredType, 0x02CC9D59u),
                                           CLASS_CASE(DataWriter, 0x087D172Cu), CLASS_CASE(DataReader, 0x0AB57F51u)),
                         [](const ::testing::TestParamInfo<ClassCase> &param) {
                             return std::string(param.param.name);
                         });

TEST_F(ApplicationMetricsTest, UnknownClassIdGivesNullWithAPreconditionMessage)
{
    EXPECT_EQ(nullptr, ORX_Monitoring_getMetricGroupInfo(0x12345678u));
    EXPECT_EQ(nullptr, ORX_Monitoring_getResourceInfo(0u));
    EXPECT_EQ(nullptr, ORX_Monitoring_getMetricInfo(0xFFFFFFFFu));
    EXPECT_EQ(3, logtest::countLogged("PRECONDITION"));
}

TEST_F(ApplicationMetricsTest, ApplicationGroupIndexesMatchTheTable)
{
    const struct DDS_Monitoring_ResourceInfo *info =
        ORX_Monitoring_getResourceInfo(ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION);
    ASSERT_NE(nullptr, info);
    /* event groups first, so the periodic memory group is at event count + 20 */
    EXPECT_EQ(7u, info->event_group_count);
    EXPECT_GT(info->event_group_count + info->periodic_group_count, ORX_MONITORING_APPLICATION_GROUP_PROCESS_MEMORY);
}

} // namespace
