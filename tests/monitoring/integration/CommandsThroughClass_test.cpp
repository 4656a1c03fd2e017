/* Remote administration through the monitoring class itself: a participant
 * created with monitoring (the class, its library participant and its
 * command dispatcher, as zephc builds them) and a collecting service of
 * this process that sends requests over its service-request channel to
 * the library participant. Each supported command is answered with its
 * code and changes what it names (resources' metric subscriptions, the
 * persisted observable selection, the logger's collection verbosity, the
 * capture's forwarding verbosity); unsupported commands get code 2;
 * malformed bodies and commands without reply get none; with remote
 * administration switched off nothing runs; 10,000 requests delivered
 * through the class's dispatch slot while the command thread is held stay
 * within the pending-command cap. */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "monitoring/command/CommandDispatcher.h"
#include "monitoring/command/CommandTestSupport.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/logging/MonitoringLogging.h"
#include "monitoring/monitoringClass/MonitoringClass.h"
#include "monitoring/remoteAdmin/MonitoringCommandClient.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/MonitoringStart.h"
#include "zephc/Zephc.h"

namespace commandsthroughclass_test {
namespace {

using namespace std::chrono_literals;
using Request = zeph::monitoring::CommandRequest;

constexpr const char *kApplication = "/applications/commandedApp";

/* How the class is set up for one test. */
struct ClassSetup {
    bool remoteAdministration = true;
    int32_t maxPending = 64;
};

class ClassCommands : public logtest::LogFixture {
protected:
    void TearDown() override
    {
        client_.stop();
        service_.reset();
        application_.reset();
        if (propertyMade_) ORX_MonitoringProperty_t_finalize_ex(&property_);
        ORX_Monitoring_setEntryPointI(nullptr);
        logtest::LogFixture::TearDown();
    }

    /* The monitored participant with one writer, and the collecting service. */
    void start(const ClassSetup &setup = ClassSetup())
    {
        ORX_Monitoring_setEntryPointI(ORX_Monitoring_initialize);
        const int32_t domain = testsupport::claimedDomain();
        ORX_MonitoringProperty_t_initialize(&property_);
        propertyMade_ = true;
        property_.domain_id = domain;
        property_.periodic.publication_period = {1, 0};
        property_.remote_administration.remote_administration_enabled = setup.remoteAdministration ? 1 : 0;
        property_.remote_administration.max_pending_commands = setup.maxPending;
        (void)DDS_String_replace(&property_.application_name, kApplication + strlen("/applications/"));
        zephc::ParticipantOptions options;
        options.domainId = domain;
        options.initialPeers = {"127.0.0.1"};
        options.transports = zephc::TRANSPORT_UDPV4;
        zephc::ParticipantOptions app = options;
        app.discovery = zephc::DiscoveryMode::Manual;
        app.monitoring = &property_;
        application_ = zephc::Participant::create(app);
        ASSERT_NE(application_, nullptr);
        ASSERT_EQ(DDS_Monitoring_LoggingTypeSupport_register_type(DDS_DomainParticipant_of(application_.get()),
                                                                  DDS_MONITORING_LOGGING_TYPE_NAME),
                  DDS_RETCODE_OK);
        zephc::Topic *topic = application_->createTopic("commandedTopic", DDS_MONITORING_LOGGING_TYPE_NAME);
        ASSERT_NE(topic, nullptr);
        ASSERT_NE(application_->createWriter(topic, zephc::EndpointQos{}), nullptr);
        ORX_MonitoringClassImpl *c = monitoringClass();
        ASSERT_NE(c, nullptr);
        for (int i = 0; i < 3; ++i) prefix_[i] = c->participant_guid.words[i];
        zephc::ParticipantOptions service = options;
        service.serviceKind = zephc::SERVICE_KIND_COLLECTING;
        service_ = zephc::Participant::create(service);
        ASSERT_NE(service_, nullptr);
        ASSERT_TRUE(client_.start(DDS_DomainParticipant_of(service_.get())));
    }

    static ORX_MonitoringClassImpl *monitoringClass()
    {
        return static_cast<ORX_MonitoringClassImpl *>(ORX_MonitoringGlobals_get_instance()->monitoringClass);
    }
    static ORX_MonitoringCommandDispatcherCounts dispatcherCounts()
    {
        ORX_MonitoringCommandDispatcherCounts counts{};
        ORX_MonitoringCommandDispatcher_getCounts(monitoringClass()->command_dispatcher, &counts);
        return counts;
    }

    /* Sends until the reply comes (the channels match late); its code, or
     * kNoReply after the deadline. */
    int32_t command(const Request &request, uint8_t tag, std::chrono::milliseconds limit = 60s)
    {
        const DDS_GUID_t uuid = cmdtest::guidOf(tag);
        (void)testsupport::pollUntil(
            [&] {
                (void)client_.send(request, prefix_, uuid, cmdtest::guidOf((uint8_t)(tag + 100)));
                return testsupport::pollUntil([&] { return client_.replyCode(uuid) >= 0; }, 500ms);
            },
            limit);
        return client_.replyCode(uuid);
    }

    /* Writes a raw body to the library participant's service-request reader. */
    bool sendRaw(const std::vector<uint8_t> &body, uint8_t tag)
    {
        DDS_DataWriter *writer = DDS_DomainParticipant_get_builtin_datawriterI(DDS_DomainParticipant_of(service_.get()),
                                                                               DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
        if (writer == nullptr) return false;
        const uint32_t words[4] = {prefix_[0], prefix_[1], prefix_[2], DDS_SERVICE_REQUEST_READER_ENTITY_ID};
        DDS_GUID_t reader{};
        for (int w = 0; w < 4; ++w) {
            for (int b = 0; b < 4; ++b) reader.value[w * 4 + b] = (uint8_t)(words[w] >> (24 - 8 * b));
        }
        DDS_InstanceHandle_t target = DDS_HANDLE_NIL;
        DDS_GUID_to_instance_handle(&reader, &target);
        std::vector<uint8_t> copy = body;
        DDS_ServiceRequest sample = DDS_SERVICE_REQUEST_DEFAULT;
        sample.service_id = DDS_MONITORING_SERVICE_REQUEST_ID;
        sample.instance_id = cmdtest::guidOf((uint8_t)(tag + 100));
        DDS_UInt8Seq_loan_contiguous(&sample.request_body, copy.data(), (int32_t)copy.size(), (int32_t)copy.size());
        DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
        params.related_source_guid = cmdtest::guidOf(tag);
        const DDS_ReturnCode_t rc = DDS_DataWriter_write_w_params_untyped_generalI(writer, &target, &sample, &params);
        DDS_UInt8Seq_unloan(&sample.request_body);
        return rc == DDS_RETCODE_OK;
    }

    /* The enabled metric count of the first data-writer resource (-1:
     * none), read under the library lock the command thread changes it
     * under. */
    static int32_t writerMetricCount()
    {
        if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 1, nullptr) != ORX_MONITORING_LOCK_OK) {
            return -2;
        }
        ORX_MonitoringResourceRegistry *registry = monitoringClass()->resource_registry;
        int32_t count = -1;
        (void)ORX_MonitoringResourceRegistry_takeMutex(registry);
        for (ORX_MonitoringResource *r = ORX_MonitoringResourceRegistry_getFirstResource(registry, 0, 0); r != nullptr;
             r = ORX_MonitoringResourceRegistry_getNextResource(registry, r, 0, 0, 1)) {
            if (r->class_id == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER) {
                count = DDS_UnsignedLongSeq_get_length(&r->metric_ids);
                break;
            }
        }
        (void)ORX_MonitoringResourceRegistry_giveMutex(registry);
        (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1);
        return count;
    }

    /* The persisted observable selections, counted under the library lock
     * the command thread changes them under. */
    static int32_t observableSelections()
    {
        if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 1, nullptr) != ORX_MONITORING_LOCK_OK) {
            return -2;
        }
        const int32_t n = VRAKInlineList_getSize(&monitoringClass()->selections.observable_list);
        (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1);
        return n;
    }

    ORX_MonitoringProperty_t property_{};
    bool propertyMade_ = false;
    std::unique_ptr<zephc::Participant> application_;
    std::unique_ptr<zephc::Participant> service_;
    uint32_t prefix_[3] = {};
    /* Stopped before service_ goes. */
    zeph::monitoring::CommandClient client_;
};

TEST_F(ClassCommands, SupportedCommandsAreAnsweredAndTakeEffect)
{
    start();
    /* The resource registry: code 0 for this application, 3 for another. */
    Request registry(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
    cmdtest::addString(&registry.call().request_resource_registry.applications, kApplication);
    EXPECT_EQ(command(registry, 1), DDS_MONITORING_COMMAND_NO_ERROR);
    Request elsewhere(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
    cmdtest::addString(&elsewhere.call().request_resource_registry.applications, "/applications/Other");
    EXPECT_EQ(command(elsewhere, 2), DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR);

    /* Metric subscriptions: set, then every metric unsubscribed by update. */
    Request set(DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash);
    cmdtest::addMetricSelector(&set.call().set_metric_subscription_state.metrics, "//data_writers/*", "*", nullptr);
    EXPECT_EQ(command(set, 3), DDS_MONITORING_COMMAND_NO_ERROR);
    EXPECT_GT(writerMetricCount(), 0);
    Request update(DDS_Monitoring_MonitoringService_update_metric_subscription_state_Hash);
    cmdtest::addMetricSelector(&update.call().update_metric_subscription_state.metrics, "//data_writers/*", nullptr,
                               "*");
    EXPECT_EQ(command(update, 4), DDS_MONITORING_COMMAND_NO_ERROR);
    EXPECT_EQ(writerMetricCount(), 0);

    /* Observables: applied and persisted for resources created later. */
    const int32_t observablesBefore = observableSelections();
    Request observe(DDS_Monitoring_MonitoringService_set_observable_subscription_state_Hash);
    cmdtest::addObservableSelector(&observe.call().set_observable_subscription_state.observables, "//data_writers/*",
                                   1);
    EXPECT_EQ(command(observe, 5), DDS_MONITORING_COMMAND_NO_ERROR);
    EXPECT_GT(observableSelections(), observablesBefore);

    /* Logging levels: the collection level reaches the logger (read back
     * into the class), the forwarding level the capture only. */
    Request collection(DDS_Monitoring_MonitoringService_set_logging_collection_level_Hash);
    cmdtest::addLoggingGroup(&collection.call().set_logging_collection_level.logging_groups, kApplication,
                             {{23, DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG}});
    EXPECT_EQ(command(collection, 6), DDS_MONITORING_COMMAND_NO_ERROR);
    EXPECT_EQ(__atomic_load_n(&monitoringClass()->collection_verbosity.middleware, __ATOMIC_ACQUIRE),
              DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG);
    ORX_MonitoringLogging *capture = monitoringClass()->logging;
    ASSERT_NE(capture, nullptr) << "zephc routes the log through the advanced logger while monitored";
    Request forwarding(DDS_Monitoring_MonitoringService_set_logging_forwarding_level_Hash);
    cmdtest::addLoggingGroup(&forwarding.call().set_logging_forwarding_level.logging_groups, kApplication,
                             {{22, DDS_Monitoring_SYSLOG_VERBOSITY_CRITICAL}});
    EXPECT_EQ(command(forwarding, 7), DDS_MONITORING_COMMAND_NO_ERROR);
    ORX_MonitoringLoggingVerbositySetting_t forwarded{};
    ORX_MonitoringLogging_getForwardingVerbosity(capture, &forwarded);
    EXPECT_EQ(forwarded.service, DDS_Monitoring_SYSLOG_VERBOSITY_CRITICAL);
    EXPECT_EQ(__atomic_load_n(&monitoringClass()->collection_verbosity.middleware, __ATOMIC_ACQUIRE),
              DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG);
}

TEST_F(ClassCommands, UnsupportedMalformedAndReplylessRequests)
{
    start();
    const int32_t unsupported[] = {DDS_Monitoring_MonitoringService_subscribe_Hash,
                                   DDS_Monitoring_MonitoringService_unsubscribe_Hash,
                                   DDS_Monitoring_MonitoringService_request_logging_snapshot_Hash,
                                   DDS_Monitoring_MonitoringService_request_snapshot_Hash};
    uint8_t tag = 1;
    for (int32_t hash : unsupported) {
        EXPECT_EQ(command(Request(hash), tag++), DDS_MONITORING_COMMAND_INTERNAL_ERROR) << hash;
    }
    /* The channels have matched: what follows arrives. No reply for a body
     * that does not decode, nor for a command that has none. */
    /* The decoder's error is logged on the library participant's receive
     * thread through the advanced logger (with the logger's objects in that
     * thread's worker, the participant's teardown freed them as its own). */
    const uint8_t garbageTag = tag++;
    ASSERT_TRUE(sendRaw({0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}, garbageTag));
    const uint8_t pauseTag = tag++;
    ASSERT_TRUE(sendRaw(Request(DDS_Monitoring_MonitoringService_pause_subscription_Hash).bytes(), pauseTag));
    EXPECT_TRUE(testsupport::pollUntil([] {
        const ORX_MonitoringCommandDispatcherCounts counts = dispatcherCounts();
        return counts.malformed >= 1 && counts.rejected >= 1;
    }));
    /* Requests run in arrival order: once a later one is answered, the
     * earlier ones would have been. */
    Request registry(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
    EXPECT_GE(command(registry, tag++), 0);
    EXPECT_EQ(client_.replyCode(cmdtest::guidOf(garbageTag)), zeph::monitoring::CommandClient::kNoReply);
    EXPECT_EQ(client_.replyCode(cmdtest::guidOf(pauseTag)), zeph::monitoring::CommandClient::kNoReply);
}

TEST_F(ClassCommands, SwitchedOffNoRequestRuns)
{
    ClassSetup setup;
    setup.remoteAdministration = false;
    start(setup);
    const int32_t before = writerMetricCount();
    Request set(DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash);
    cmdtest::addMetricSelector(&set.call().set_metric_subscription_state.metrics, "//data_writers/*", "*", nullptr);
    const DDS_GUID_t uuid = cmdtest::guidOf(1);
    /* Sent until the dispatcher has seen (and dropped) it. */
    ASSERT_TRUE(testsupport::pollUntil([&] {
        (void)client_.send(set, prefix_, uuid, cmdtest::guidOf(101));
        return testsupport::pollUntil([] { return dispatcherCounts().disabled > 0; }, 300ms);
    }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(client_.replyCode(uuid), zeph::monitoring::CommandClient::kNoReply);
    EXPECT_EQ(dispatcherCounts().queued, 0u);
    EXPECT_EQ(writerMetricCount(), before);
}

TEST_F(ClassCommands, TenThousandDeliveredRequestsStayWithinTheCap)
{
    ClassSetup setup;
    setup.maxPending = 64;
    start(setup);
    ORX_MonitoringClassImpl *c = monitoringClass();
    const ORX_MonitoringCommandDispatcherCounts before = dispatcherCounts();
    /* The library lock held here: the command thread takes nothing off the
     * pending list meanwhile. */
    ASSERT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 1, nullptr), ORX_MONITORING_LOCK_OK);
    Request registry(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
    const std::vector<uint8_t> body = registry.bytes();
    int accepted = 0;
    for (int i = 0; i < 10000; ++i) {
        cmdtest::Delivered d(body, cmdtest::guidOf(1), cmdtest::guidOf(2), cmdtest::guidOf(3));
        accepted += c->ops.dispatchCommand(c, &d.sample, &d.info);
    }
    const ORX_MonitoringCommandDispatcherCounts held = dispatcherCounts();
    (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1);
    EXPECT_EQ(accepted, 64);
    EXPECT_EQ(held.queued - before.queued, 64u);
    EXPECT_EQ(held.overCap - before.overCap, 10000u - 64u);
    /* Released, the queued ones run. */
    EXPECT_TRUE(testsupport::pollUntil([&] { return dispatcherCounts().processed - before.processed == 64u; }));
}

} // namespace
} // namespace commandsthroughclass_test
