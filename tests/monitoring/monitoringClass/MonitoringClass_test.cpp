/* The monitoring class over a real participant factory: creation brings up
 * the library's participant with its three writers; a creation that fails
 * at each step in turn returns null and leaves no thread and no heap
 * block; prefinalize and delete take a whole class down. */
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <thread>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "monitoring/monitoringClass/MonitoringClass_impl.h"
#include "osapi/memory/Heap.h"
#include "osapi/memory/Heap_impl.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "support/ZephcStandIn.h"

namespace monitoringclasstest {
namespace {

using zeph::monitoring::detail::CreateOptions;
using zeph::monitoring::detail::CreateStep;

int threadCount()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

class MonitoringClassTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ORX_MonitoringLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR;
        ORX_MonitoringLog_g_submoduleMask = 0xFFFFFFFFu;
        ASSERT_EQ(ORX_MonitoringGlobals_enableI(1, 1), 1);
        ORX_MonitoringProperty_t_initialize(&property_);
        property_.domain_id = testsupport::claimedDomain();
        ASSERT_EQ(DDS_String_replace(&property_.application_name, "classTest") != nullptr, true);
    }
    void TearDown() override
    {
        ORX_MonitoringProperty_t_finalize_ex(&property_);
        ORX_MonitoringGlobals_disableI();
        if (advancedLogger_) zephc_standin::stop();
        logtest::LogFixture::TearDown();
    }
    ORX_MonitoringClassImpl *create(CreateStep failAt)
    {
        const CreateOptions options = {failAt};
        return zeph::monitoring::detail::createClass(DDS_DomainParticipantFactory_get_instance(), &property_, options);
    }
    /* The advanced logger routes the log from here on (the class then makes
     * its logging capture); the log lines no longer reach the fixture. */
    bool startAdvancedLogger() { return advancedLogger_ = zephc_standin::start(); }
    /* Each creation step failing in turn: null, the step's own line (when
     * the fixture sees the log), and no thread or heap block left. */
    void walkFailingSteps(bool checkLines);
    ORX_MonitoringProperty_t property_;
    bool advancedLogger_ = false;
};

TEST_F(MonitoringClassTest, CreationBringsUpTheParticipantAndItsThreeWriters)
{
    ORX_MonitoringClassImpl *c = create(CreateStep::None);
    ASSERT_NE(c, nullptr) << logtest::allLogged();
    const ORX_MonitoringLibraryEntities *e = c->library_entities;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->participant_given, 0);
    EXPECT_EQ(DDS_DataWriter_compare_typeI(e->event_writer, DDS_MONITORING_EVENT_TYPE_NAME), 1);
    EXPECT_EQ(DDS_DataWriter_compare_typeI(e->periodic_writer, DDS_MONITORING_PERIODIC_TYPE_NAME), 1);
    EXPECT_EQ(DDS_DataWriter_compare_typeI(e->logging_writer, DDS_MONITORING_LOGGING_TYPE_NAME), 1);
    EXPECT_EQ(e->writers_by_kind[0], e->event_writer);
    EXPECT_EQ(e->writers_by_kind[1], e->periodic_writer);
    EXPECT_EQ(e->writers_by_kind[2], e->logging_writer);
    /* One publisher per topic. */
    EXPECT_TRUE(e->event_publisher != e->periodic_publisher && e->periodic_publisher != e->logging_publisher);
    /* The participant is the library's own, with the service-request
     * channel on. */
    DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    ASSERT_EQ(DDS_DomainParticipant_get_qos(e->participant, &qos), DDS_RETCODE_OK);
    const DDS_Property_t *marker =
        DDS_PropertyQosPolicyHelper_lookup_property(&qos.property, "orx.monitoring2.participant");
    ASSERT_NE(marker, nullptr);
    EXPECT_STREQ(marker->value, "true");
    EXPECT_NE(qos.discovery_config.enabled_builtin_channels & 0x3u, 0u);
    DDS_DomainParticipantQos_finalize(&qos);
    EXPECT_NE(c->application_root, nullptr);
    EXPECT_NE(c->event_task_executor, nullptr);
    EXPECT_NE(c->event_snapshot_thread, nullptr) << "3 s snapshot period";
    EXPECT_NE(c->periodic_metric_collector, nullptr);
    EXPECT_EQ(c->logging, nullptr) << "no advanced logger routes the log";
    EXPECT_NE(c->command_dispatcher, nullptr);
    EXPECT_EQ(c->ops.getProperty(c)->domain_id, property_.domain_id);
    EXPECT_EQ(c->ops.isSharedLibrary(), 1);
    EXPECT_EQ(ORX_Monitoring_lockMonitoringParticipant(c), 1);
    EXPECT_EQ(ORX_Monitoring_unlockMonitoringParticipant(c), 1);
    EXPECT_EQ(c->ops.prefinalize(c), 1);
    /* After prefinalize no command is dispatched. */
    EXPECT_EQ(c->ops.dispatchCommand(c, nullptr, nullptr), 1);
    c->ops.deleteClass(c);
}

TEST_F(MonitoringClassTest, InfiniteSnapshotPeriodMakesNoSnapshotThread)
{
    for (const DDS_Duration_t period :
         {DDS_Duration_t{DDS_DURATION_INFINITE_SEC, 0}, DDS_Duration_t{1, DDS_DURATION_INFINITE_NSEC},
          DDS_Duration_t{1, 0xFFFFFFFFu}}) {
        property_.event.snapshot_period = period;
        ORX_MonitoringClassImpl *c = create(CreateStep::None);
        ASSERT_NE(c, nullptr) << logtest::allLogged();
        EXPECT_EQ(c->event_snapshot_thread, nullptr);
        EXPECT_EQ(ORX_Monitoring_prefinalize(c), 1);
        ORX_Monitoring_delete(c);
    }
}

TEST_F(MonitoringClassTest, NullClassIsRefusedQuietly)
{
    EXPECT_EQ(ORX_Monitoring_prefinalize(nullptr), 0);
    ORX_Monitoring_delete(nullptr);
    EXPECT_EQ(logtest::captured().size(), 0u);
}

TEST_F(MonitoringClassTest, InitializeStoresTheCreateHook)
{
    ORX_MonitoringGlobals *g = ORX_Monitoring_initialize();
    EXPECT_EQ(ORX_Monitoring_initialize(), g);
    ASSERT_NE(g->createHook, nullptr);
    auto *c =
        static_cast<ORX_MonitoringClassImpl *>(g->createHook(DDS_DomainParticipantFactory_get_instance(), &property_));
    ASSERT_NE(c, nullptr) << logtest::allLogged();
    EXPECT_EQ(ORX_Monitoring_prefinalize(c), 1);
    ORX_Monitoring_delete(c);
}

void MonitoringClassTest::walkFailingSteps(bool checkLines)
{
    /* Lazily made state (the thread's workers, type programs) in place
     * before the counts are taken. */
    ORX_MonitoringClassImpl *warm = create(CreateStep::None);
    ASSERT_NE(warm, nullptr) << logtest::allLogged();
    ORX_Monitoring_prefinalize(warm);
    ORX_Monitoring_delete(warm);
    const char *const expected[] = {
        "",
        "'struct ORX_MonitoringClass' with size",
        "disableSelection",
        "property",
        "Monitoring library entities",
        "Worker factory",
        "Monitoring resource registry",
        "Monitoring resource application root",
        "Monitoring event metric thread with name qMo#######Event",
        "Monitoring Event Snapshot Thread with name qMo###EventSnap",
        "Monitoring Participant GUID",
        "Monitoring periodic event thread with name qMo###Periodic",
        "Monitoring logging thread with name qMo#####Logging",
        "Monitoring Library Entities",
        "Built-in DataWriter for replier DomainParticipant.",
        "Monitoring Command dispatcher with thread name qMo###Command",
        "Monitoring periodic metric collector state",
    };
    static_assert(sizeof(expected) / sizeof(expected[0]) == (size_t)CreateStep::Count);
    for (int32_t s = 1; s < (int32_t)CreateStep::Count; ++s) {
        logtest::clearCaptured();
        const int threads = threadCount();
        const int64_t blocks = ORXOsapiHeap_getOutstandingBlockCount();
        EXPECT_EQ(create(static_cast<CreateStep>(s)), nullptr) << "step " << s;
        if (checkLines) {
            EXPECT_TRUE(logtest::logged(expected[s])) << "step " << s << ": " << logtest::allLogged();
        }
        /* Participant threads end within the deletion; allow the system a
         * moment to reap them. */
        EXPECT_TRUE(testsupport::pollUntil([&] { return threadCount() <= threads; }, std::chrono::seconds(10)))
            << "step " << s << ": " << threadCount() << " threads, " << threads << " before";
        EXPECT_EQ(ORXOsapiHeap_getOutstandingBlockCount(), blocks) << "step " << s;
    }
}

TEST_F(MonitoringClassTest, EachFailingStepLeavesNothing) { walkFailingSteps(true); }

/* With the advanced logger the logging capture is a real part of the walk. */
TEST_F(MonitoringClassTest, EachFailingStepLeavesNothingWithTheLoggingCapture)
{
    ASSERT_TRUE(startAdvancedLogger());
    ORX_MonitoringClassImpl *c = create(CreateStep::None);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->logging, nullptr);
    EXPECT_EQ(ORX_Monitoring_prefinalize(c), 1);
    ORX_Monitoring_delete(c);
    walkFailingSteps(false);
}

} // namespace
} // namespace monitoringclasstest
