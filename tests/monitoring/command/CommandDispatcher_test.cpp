/* The command dispatcher end to end: a requester participant sends
 * remote-administration requests on its builtin service-request writer to
 * the application participant, whose channel hands them to the monitoring
 * class's dispatch-command slot (a stand-in feeding the dispatcher); each
 * reply comes back on the requester's channel and is checked with the
 * effect of its command on the registry, the selections and the logging
 * settings. */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "CommandTestSupport.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "support/ServiceRequestGuids.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;
using cmdtest::Request;

/* What a reply said. */
struct ReplySeen {
    int32_t hash = 0;
    int32_t resultLabel = 0;
    int32_t code = -1;
    std::string message;
    DDS_GUID_t instance{};
    bool headerZero = false;
};

std::string key(const DDS_GUID_t &g) { return std::string(reinterpret_cast<const char *>(g.value), 16); }

/* The requester's side: every reply it receives, by related source GUID. */
struct Replies {
    std::mutex lock;
    std::map<std::string, ReplySeen> byUuid;
    int count = 0;

    static void onSample(void *self, const DDS_ServiceRequest *sample, const DDS_ServiceRequestSampleInfo *info)
    {
        auto *r = static_cast<Replies *>(self);
        if (!info->valid_data || sample->service_id != DDS_MONITORING_SERVICE_REPLY_ID) return;
        DDS_Monitoring_MonitoringService_Reply reply;
        DDS_Monitoring_MonitoringService_Reply_initialize(&reply);
        if (ORX_MonitoringCommandHelper_octetSeqToReply(&reply, &sample->request_body)) {
            ReplySeen seen;
            seen.hash = reply.data._d;
            /* every Result union has one layout: read the first command's */
            const auto *result =
                reinterpret_cast<const DDS_Monitoring_MonitoringService_set_metric_subscription_state_Result *>(
                    findResult(reply));
            if (result != nullptr) {
                seen.resultLabel = result->_d;
                seen.code = (int32_t)result->_u.monitoringcommanderror_ex.ret_code;
                const char *m = result->_u.monitoringcommanderror_ex.error_message;
                seen.message = m != nullptr ? m : "";
            }
            seen.instance = sample->instance_id;
            const uint8_t *h = reinterpret_cast<const uint8_t *>(&reply.header);
            seen.headerZero = true;
            for (size_t i = 0; i < sizeof(reply.header); ++i) seen.headerZero = seen.headerZero && h[i] == 0;
            std::lock_guard<std::mutex> g(r->lock);
            r->byUuid[key(info->related_source_guid)] = seen;
            ++r->count;
        }
        DDS_Monitoring_MonitoringService_Reply_finalize(&reply);
    }
    static const void *findResult(const DDS_Monitoring_MonitoringService_Reply &reply)
    {
#define CMDTEST_RESULT(X, CMD, LABEL)                                                                                  \
    if (reply.data._d == (int32_t)(LABEL)) return &reply.data._u.CMD;
        DDS_Monitoring_COMMANDS(CMDTEST_RESULT, _)
#undef CMDTEST_RESULT
            return nullptr;
    }
    bool has(const DDS_GUID_t &uuid)
    {
        std::lock_guard<std::mutex> g(lock);
        return byUuid.count(key(uuid)) != 0;
    }
    ReplySeen of(const DDS_GUID_t &uuid)
    {
        std::lock_guard<std::mutex> g(lock);
        return byUuid[key(uuid)];
    }
};

zephc::ParticipantOptions loopback(int32_t domain)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.discovery = zephc::DiscoveryMode::Simple;
    options.address = "127.0.0.1";
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    options.leaseSeconds = 5;
    return options;
}

DDS_GUID_t readerGuidOf(const zephc::Participant &p)
{
    return servicerequestguids::serviceReaderGuidOf(p.guidPrefix());
}

ORX_MonitoringCommandDispatcherSettings testProperty()
{
    ORX_MonitoringCommandDispatcherSettings p = ORX_MONITORING_COMMAND_DISPATCHER_SETTINGS_DEFAULT;
    p.acknowledgment_timeout = DDS_Duration_t{2, 0};
    p.library_lock_timeout = DDS_Duration_t{0, 100000000};
    p.stop_timeout = DDS_Duration_t{10, 0};
    return p;
}

class RemoteAdministration : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ASSERT_EQ(ORX_MonitoringGlobals_enableI(1, 1), 1);
        const int32_t domain = testsupport::claimedDomain();
        application_ = zephc::Participant::create(loopback(domain));
        requester_ = zephc::Participant::create(loopback(domain));
        ASSERT_NE(application_, nullptr);
        ASSERT_NE(requester_, nullptr);
        appWriter_ = DDS_DomainParticipant_get_builtin_datawriterI(DDS_DomainParticipant_of(application_.get()),
                                                                   DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
        requesterWriter_ = DDS_DomainParticipant_get_builtin_datawriterI(DDS_DomainParticipant_of(requester_.get()),
                                                                         DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
        ASSERT_NE(appWriter_, nullptr);
        ASSERT_NE(requesterWriter_, nullptr);
        DDS_GUID_t target = readerGuidOf(*application_);
        DDS_GUID_to_instance_handle(&target, &target_);
        listener_ = DDS_ServiceRequestListener{Replies::onSample, &replies_};
        ASSERT_EQ(
            DDS_DomainParticipant_set_service_request_listenerI(DDS_DomainParticipant_of(requester_.get()), &listener_),
            DDS_RETCODE_OK);
    }
    void TearDown() override
    {
        if (application_ != nullptr) {
            (void)DDS_DomainParticipant_set_monitoring_classI(DDS_DomainParticipant_of(application_.get()), nullptr);
        }
        if (app_ != nullptr) (void)ORX_MonitoringCommandDispatcher_prefinalize(app_->dispatcher);
        requester_.reset();
        application_.reset();
        app_.reset();
        stand_.reset();
        ORX_MonitoringGlobals_disableI();
        LogFixture::TearDown();
    }

    /* The application side with the property, routed from the channel. */
    void startApplication(const ORX_MonitoringCommandDispatcherSettings &property = testProperty())
    {
        app_ = std::make_unique<cmdtest::Application>();
        ASSERT_TRUE(app_->build(appWriter_, property));
        stand_ = std::make_unique<cmdtest::ClassStandIn>(app_->dispatcher);
        ASSERT_EQ(
            DDS_DomainParticipant_set_monitoring_classI(DDS_DomainParticipant_of(application_.get()), stand_.get()),
            DDS_RETCODE_OK);
    }

    bool send(const std::vector<uint8_t> &body, const DDS_GUID_t &uuid, const DDS_GUID_t &instance)
    {
        DDS_ServiceRequest sample = DDS_SERVICE_REQUEST_DEFAULT;
        sample.service_id = DDS_MONITORING_SERVICE_REQUEST_ID;
        sample.instance_id = instance;
        std::vector<uint8_t> copy = body;
        if (!copy.empty()) {
            DDS_UInt8Seq_loan_contiguous(&sample.request_body, copy.data(), (int32_t)copy.size(), (int32_t)copy.size());
        }
        DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
        params.related_source_guid = uuid;
        /* The channel's writer never blocks: with its history full of
         * requests not yet acknowledged it refuses at once (TIMEOUT). */
        DDS_ReturnCode_t rc = DDS_RETCODE_ERROR;
        (void)testsupport::pollUntil([&] {
            rc = DDS_DataWriter_write_w_params_untyped_generalI(requesterWriter_, &target_, &sample, &params);
            return rc != DDS_RETCODE_TIMEOUT;
        });
        DDS_UInt8Seq_unloan(&sample.request_body);
        return rc == DDS_RETCODE_OK;
    }

    /* Sends until the first reply arrives: the two channels have matched. */
    bool sendUntilReplied(const Request &request, const DDS_GUID_t &uuid, const DDS_GUID_t &instance)
    {
        const std::vector<uint8_t> body = request.bytes();
        return testsupport::pollUntil([&] {
            if (!send(body, uuid, instance)) return false;
            return testsupport::pollUntil([&] { return replies_.has(uuid); }, 300ms);
        });
    }

    /* The requester's side of a finished exchange: its request instance
     * is unregistered, as the reply's is. */
    void finish(const DDS_GUID_t &instance)
    {
        DDS_ServiceRequest sample = DDS_SERVICE_REQUEST_DEFAULT;
        sample.service_id = DDS_MONITORING_SERVICE_REQUEST_ID;
        sample.instance_id = instance;
        ASSERT_EQ(DDS_DataWriter_unregister_instance_w_params_untyped_generalI(requesterWriter_, &DDS_HANDLE_NIL,
                                                                               &sample, nullptr),
                  DDS_RETCODE_OK);
    }

    ReplySeen exchange(const Request &request, uint8_t tag)
    {
        const DDS_GUID_t uuid = cmdtest::guidOf(tag);
        const DDS_GUID_t instance = cmdtest::guidOf((uint8_t)(tag + 100));
        EXPECT_TRUE(send(request.bytes(), uuid, instance));
        EXPECT_TRUE(testsupport::pollUntil([&] { return replies_.has(uuid); })) << "no reply for tag " << (int)tag;
        finish(instance);
        return replies_.of(uuid);
    }

    /* A command the application answers, sent until the channels match. */
    void warmUp()
    {
        Request ping(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
        ASSERT_TRUE(sendUntilReplied(ping, cmdtest::guidOf(200), cmdtest::guidOf(201)));
        finish(cmdtest::guidOf(201));
        app_->owner.initialSnapshots = 0;
    }

    std::unique_ptr<zephc::Participant> application_;
    std::unique_ptr<zephc::Participant> requester_;
    DDS_DataWriter *appWriter_ = nullptr;
    DDS_DataWriter *requesterWriter_ = nullptr;
    DDS_InstanceHandle_t target_ = DDS_HANDLE_NIL;
    Replies replies_;
    DDS_ServiceRequestListener listener_{};
    std::unique_ptr<cmdtest::Application> app_;
    std::unique_ptr<cmdtest::ClassStandIn> stand_;
};

TEST_F(RemoteAdministration, RequestResourceRegistryRepublishesOnlyWhenTheApplicationMatches)
{
    startApplication();
    warmUp();
    const struct {
        std::vector<const char *> applications;
        int32_t code;
        int snapshots;
    } cases[] = {
        {{"/applications/App"}, DDS_MONITORING_COMMAND_NO_ERROR, 1},
        {{"/applications/Other", "/applications/App"}, DDS_MONITORING_COMMAND_NO_ERROR, 1},
        {{"/applications/Other"}, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR, 0},
        {{}, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR, 0},
    };
    uint8_t tag = 1;
    for (const auto &c : cases) {
        Request r(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
        for (const char *a : c.applications) cmdtest::addString(&r.call().request_resource_registry.applications, a);
        app_->owner.initialSnapshots = 0;
        const ReplySeen seen = exchange(r, tag++);
        EXPECT_EQ(seen.hash, DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
        EXPECT_EQ(seen.resultLabel, DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL);
        EXPECT_EQ(seen.code, c.code);
        EXPECT_EQ(seen.message, "");
        EXPECT_TRUE(seen.headerZero);
        EXPECT_EQ(app_->owner.initialSnapshots.load(), c.snapshots);
    }
}

TEST_F(RemoteAdministration, ReplyEchoesTheInstanceAndNamesItWhenTheRequestHasNoUuid)
{
    startApplication();
    warmUp();
    Request r(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
    const DDS_GUID_t instance = cmdtest::guidOf(60);
    ASSERT_TRUE(send(r.bytes(), DDS_GUID_UNKNOWN, instance));
    ASSERT_TRUE(testsupport::pollUntil([&] { return replies_.has(instance); }));
    const ReplySeen seen = replies_.of(instance);
    EXPECT_TRUE(DDS_GUID_equals(&seen.instance, &instance));
    /* every reply was disposed after its acknowledgement */
    EXPECT_TRUE(testsupport::pollUntil([&] { return app_->counts().replied == app_->counts().processed; }));
}

TEST_F(RemoteAdministration, MetricSubscriptionsChangeTheMatchingResourcesAndArePersisted)
{
    startApplication();
    warmUp();
    Request enable(DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash);
    cmdtest::addMetricSelector(&enable.call().set_metric_subscription_state.metrics, "//data_writers/*", "*", nullptr);
    EXPECT_EQ(exchange(enable, 1).code, DDS_MONITORING_COMMAND_NO_ERROR);
    EXPECT_GT(DDS_UnsignedLongSeq_get_length(&app_->writer->metric_ids), 0);
    EXPECT_GE(VRAKInlineList_getSize(&app_->selections.metric_list), 1);

    Request disable(DDS_Monitoring_MonitoringService_update_metric_subscription_state_Hash);
    cmdtest::addMetricSelector(&disable.call().update_metric_subscription_state.metrics, "//data_writers/*", nullptr,
                               "*");
    EXPECT_EQ(exchange(disable, 2).code, DDS_MONITORING_COMMAND_NO_ERROR);
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&app_->writer->metric_ids), 0);

    /* selectors that match no resource are still processed */
    Request none(DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash);
    cmdtest::addMetricSelector(&none.call().set_metric_subscription_state.metrics, "/applications/Other//*", "*",
                               nullptr);
    const int32_t before = VRAKInlineList_getSize(&app_->selections.metric_list);
    const ReplySeen seen = exchange(none, 3);
    const bool persisted = VRAKInlineList_getSize(&app_->selections.metric_list) != before;
    EXPECT_TRUE(seen.code == DDS_MONITORING_COMMAND_NO_ERROR ||
                seen.code == DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR)
        << seen.code << " persisted " << persisted;
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&app_->writer->metric_ids), 0);
}

/* The requester client over the same channels: a request directed to a
 * participant that does not exist is taken by no reader, so the
 * application neither runs nor answers it; the client, which counts a
 * reply only when the participant it asked wrote it, sees none for it. */
TEST_F(RemoteAdministration, ClientTakesTheReplyOfTheParticipantAskedOnly)
{
    startApplication();
    warmUp();
    zeph::monitoring::CommandClient client;
    ASSERT_TRUE(client.start(DDS_DomainParticipant_of(requester_.get())));
    Request enable(DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash);
    ASSERT_TRUE(zeph::monitoring::addMetricSelector(&enable.call().set_metric_subscription_state.metrics,
                                                    "//data_writers/*", "*", nullptr));
    ASSERT_TRUE(testsupport::pollUntil([&] { return app_->counts().processed == app_->counts().queued; }));
    const uint64_t queuedBefore = app_->counts().queued;
    const zephc::GuidPrefix app = application_->guidPrefix();
    const uint32_t elsewhere[3] = {app.hostId, app.appId, app.instanceId + 1000};
    const DDS_GUID_t stray = cmdtest::guidOf(40);
    ASSERT_TRUE(client.send(enable, elsewhere, stray, cmdtest::guidOf(140)));

    /* The request asked of the application follows the stray one on the
     * same reliable writer: once it is answered, the stray one has reached
     * the application's reader and been dropped there. */
    const uint32_t asked[3] = {app.hostId, app.appId, app.instanceId};
    const DDS_GUID_t uuid = cmdtest::guidOf(41);
    uint64_t askedSends = 0;
    EXPECT_TRUE(testsupport::pollUntil([&] {
        if (client.send(enable, asked, uuid, cmdtest::guidOf(141))) ++askedSends;
        return testsupport::pollUntil(
            [&] { return client.replyCode(uuid) != zeph::monitoring::CommandClient::kNoReply; }, 300ms);
    }));
    EXPECT_EQ(client.replyCode(uuid), DDS_MONITORING_COMMAND_NO_ERROR);
    EXPECT_EQ(client.replyCode(stray), zeph::monitoring::CommandClient::kNoReply);
    /* Every request sent has reached the application's reader and every
     * one it took has been run: it took the asked ones only. */
    const DDS_Duration_t timeout{30, 0};
    EXPECT_EQ(DDS_DataWriter_wait_for_acknowledgments(requesterWriter_, &timeout), DDS_RETCODE_OK);
    EXPECT_TRUE(testsupport::pollUntil([&] { return app_->counts().processed == app_->counts().queued; }));
    EXPECT_EQ(app_->counts().queued - queuedBefore, askedSends) << "the application took the stray request";
    client.stop();
}

TEST_F(RemoteAdministration, ObservableSubscriptionIsAppliedAndPersisted)
{
    startApplication();
    warmUp();
    const int changes = app_->posts.changes.load();
    Request r(DDS_Monitoring_MonitoringService_set_observable_subscription_state_Hash);
    cmdtest::addObservableSelector(&r.call().set_observable_subscription_state.observables, "//data_writers/*", 1);
    const ReplySeen seen = exchange(r, 1);
    EXPECT_EQ(seen.code, DDS_MONITORING_COMMAND_NO_ERROR) << seen.message;
    EXPECT_GE(VRAKInlineList_getSize(&app_->selections.observable_list), 1);
    EXPECT_GE(app_->posts.changes.load(), changes);
}

TEST_F(RemoteAdministration, LoggingCollectionLevelSetsTheLoggerAndPublishesUnderTheEventLock)
{
    startApplication();
    warmUp();
    using V = DDS_Monitoring_SyslogVerbosity;
    const V info = DDS_Monitoring_SYSLOG_VERBOSITY_INFORMATIONAL;
    app_->owner.collection = cmdtest::Setting{info, info, info, info};
    Request r(DDS_Monitoring_MonitoringService_set_logging_collection_level_Hash);
    auto *groups = &r.call().set_logging_collection_level.logging_groups;
    cmdtest::addLoggingGroup(groups, "/applications/App",
                             {{23, DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG}, {1, DDS_Monitoring_SYSLOG_VERBOSITY_ERROR}});
    cmdtest::addLoggingGroup(groups, "/applications/Other", {{22, DDS_Monitoring_SYSLOG_VERBOSITY_EMERGENCY}});
    cmdtest::addLoggingGroup(groups, "/applications/App", {{1, DDS_Monitoring_SYSLOG_VERBOSITY_WARNING}});
    EXPECT_EQ(exchange(r, 1).code, DDS_MONITORING_COMMAND_NO_ERROR);
    EXPECT_EQ(app_->owner.logger.middleware, DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG);
    EXPECT_EQ(app_->owner.logger.security_event, info);
    EXPECT_EQ(app_->owner.logger.service, info);
    EXPECT_EQ(app_->owner.logger.user, DDS_Monitoring_SYSLOG_VERBOSITY_WARNING);
    EXPECT_EQ(app_->owner.collectionChanges.load(), 1);
    EXPECT_EQ(app_->owner.changesOutsideEventLock.load(), 0);
    EXPECT_EQ(app_->owner.forwardingSets.load(), 0);
}

TEST_F(RemoteAdministration, LoggingForwardingLevelChangesOnlyWhatIsPublished)
{
    startApplication();
    warmUp();
    Request r(DDS_Monitoring_MonitoringService_set_logging_forwarding_level_Hash);
    cmdtest::addLoggingGroup(&r.call().set_logging_forwarding_level.logging_groups, "/applications/App",
                             {{22, DDS_Monitoring_SYSLOG_VERBOSITY_CRITICAL}});
    EXPECT_EQ(exchange(r, 1).code, DDS_MONITORING_COMMAND_NO_ERROR);
    EXPECT_EQ(app_->owner.forwarding.service, DDS_Monitoring_SYSLOG_VERBOSITY_CRITICAL);
    EXPECT_EQ(app_->owner.forwardingSets.load(), 1);
    EXPECT_EQ(app_->owner.loggerSets.load(), 0);
}

TEST_F(RemoteAdministration, LoggingCommandsWithoutAMatchingGroupOrWithABadFacility)
{
    startApplication();
    warmUp();
    Request miss(DDS_Monitoring_MonitoringService_set_logging_collection_level_Hash);
    cmdtest::addLoggingGroup(&miss.call().set_logging_collection_level.logging_groups, "/applications/Other",
                             {{23, DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG}});
    EXPECT_EQ(exchange(miss, 1).code, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR);
    EXPECT_EQ(app_->owner.loggerSets.load(), 0);

    Request bad(DDS_Monitoring_MonitoringService_set_logging_forwarding_level_Hash);
    cmdtest::addLoggingGroup(&bad.call().set_logging_forwarding_level.logging_groups, "/applications/App",
                             {{7, DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG}});
    const ReplySeen seen = exchange(bad, 2);
    EXPECT_EQ(seen.code, DDS_MONITORING_COMMAND_INTERNAL_ERROR);
    EXPECT_EQ(seen.message, "Unexpected facility");
    EXPECT_EQ(app_->owner.forwardingSets.load(), 0);
}

TEST_F(RemoteAdministration, UnsupportedCommandsAreAnsweredWithTheirMessage)
{
    startApplication();
    warmUp();
    const struct {
        int32_t hash;
        const char *name;
    } cases[] = {
        {DDS_Monitoring_MonitoringService_subscribe_Hash, "subscribe"},
        {DDS_Monitoring_MonitoringService_unsubscribe_Hash, "unsubscribe"},
        {DDS_Monitoring_MonitoringService_request_logging_snapshot_Hash, "request_logging_snapshot"},
        {DDS_Monitoring_MonitoringService_request_snapshot_Hash, "request_snapshot"},
    };
    uint8_t tag = 1;
    for (const auto &c : cases) {
        Request r(c.hash);
        const ReplySeen seen = exchange(r, tag++);
        EXPECT_EQ(seen.hash, c.hash);
        EXPECT_EQ(seen.code, DDS_MONITORING_COMMAND_INTERNAL_ERROR);
        EXPECT_EQ(seen.message, std::string("The ") + c.name + " command is not supported by this instance of Velmora");
    }
}

TEST_F(RemoteAdministration, RejectedAndMalformedRequestsGetNoReply)
{
    startApplication();
    warmUp();
    const int32_t rejected[] = {DDS_Monitoring_MonitoringService_pause_subscription_Hash,
                                DDS_Monitoring_MonitoringService_resume_subscription_Hash,
                                DDS_Monitoring_MonitoringService_request_event_subscription_snapshot_Hash, 0x1234567};
    uint8_t tag = 1;
    for (int32_t hash : rejected) {
        Request r(hash);
        ASSERT_TRUE(send(r.bytes(), cmdtest::guidOf(tag), cmdtest::guidOf((uint8_t)(tag + 100))));
        ++tag;
    }
    const std::vector<uint8_t> garbage = {0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x01};
    ASSERT_TRUE(send(garbage, cmdtest::guidOf(tag), cmdtest::guidOf((uint8_t)(tag + 100))));
    /* requests run in arrival order: once the next one is answered, the
     * earlier ones would have been */
    Request next(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
    exchange(next, 50);
    for (uint8_t t = 1; t <= tag; ++t) EXPECT_FALSE(replies_.has(cmdtest::guidOf(t))) << (int)t;
    EXPECT_EQ(app_->counts().rejected, 4u);
    EXPECT_EQ(app_->counts().malformed, 1u);
}

TEST_F(RemoteAdministration, SwitchedOffNoRequestRuns)
{
    ORX_MonitoringCommandDispatcherSettings property = testProperty();
    property.remote_administration_enabled = 0;
    startApplication(property);
    Request r(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
    cmdtest::addString(&r.call().request_resource_registry.applications, "/applications/App");
    ASSERT_TRUE(testsupport::pollUntil([&] {
        (void)send(r.bytes(), cmdtest::guidOf(1), cmdtest::guidOf(2));
        return testsupport::pollUntil([&] { return app_->counts().disabled > 0; }, 300ms);
    }));
    EXPECT_EQ(app_->counts().queued, 0u);
    EXPECT_EQ(app_->owner.initialSnapshots.load(), 0);
    EXPECT_FALSE(replies_.has(cmdtest::guidOf(1)));
}

TEST_F(RemoteAdministration, MoreCommandsThanTheChannelHoldsInstances)
{
    startApplication();
    warmUp();
    for (int i = 0; i < 100; ++i) {
        Request r(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
        cmdtest::addString(&r.call().request_resource_registry.applications, "/applications/App");
        ASSERT_EQ(exchange(r, (uint8_t)(i + 1)).code, DDS_MONITORING_COMMAND_NO_ERROR) << i;
    }
}

TEST_F(RemoteAdministration, RequesterGuidIsLogged)
{
    ORX_MonitoringLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    ORX_MonitoringLog_g_submoduleMask |= ORX_MONITORING_SUBMODULE_MASK_REMOTE_ADMIN;
    startApplication();
    warmUp();
    const zephc::GuidPrefix prefix = requester_->guidPrefix();
    char text[16];
    snprintf(text, sizeof(text), "0x%02X%02X%02X%02X", (prefix.hostId >> 24) & 0xFF, (prefix.hostId >> 16) & 0xFF,
             (prefix.hostId >> 8) & 0xFF, prefix.hostId & 0xFF);
    EXPECT_TRUE(logtest::logged(std::string("from writer (") + text)) << logtest::allLogged();
}

/* ---- Without the network: the queue bound, the pool and the list under
 * concurrent deliveries, and prefinalize with commands queued. ---- */

class CommandQueue : public RemoteAdministration {
protected:
    /* The library lock held by the test: the command thread waits for it
     * and so takes nothing off the pending list. */
    void holdLibrary()
    {
        ASSERT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 1, nullptr), ORX_MONITORING_LOCK_OK);
        held_ = true;
    }
    void releaseLibrary()
    {
        if (held_) (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1);
        held_ = false;
    }
    void TearDown() override
    {
        if (app_ != nullptr) (void)ORX_MonitoringCommandDispatcher_prefinalize(app_->dispatcher);
        releaseLibrary();
        RemoteAdministration::TearDown();
    }
    bool held_ = false;
};

TEST_F(CommandQueue, TenThousandRequestsStayWithinTheCap)
{
    ORX_MonitoringCommandDispatcherSettings property = testProperty();
    property.max_pending_commands = 64;
    startApplication(property);
    holdLibrary();
    Request r(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
    const std::vector<uint8_t> body = r.bytes();
    int accepted = 0;
    for (int i = 0; i < 10000; ++i) {
        cmdtest::Delivered d(body, cmdtest::guidOf(1), cmdtest::guidOf(2), cmdtest::guidOf(3));
        accepted += ORX_MonitoringCommandDispatcher_dispatchCommand(app_->dispatcher, &d.sample, &d.info);
    }
    EXPECT_EQ(accepted, 64);
    EXPECT_EQ(app_->counts().queued, 64u);
    EXPECT_EQ(app_->counts().overCap, 10000u - 64u);
    EXPECT_LE(VRAKInlineList_getSize(&app_->dispatcher->pending), 64);
    /* queued commands are neither run nor answered after prefinalize; the
     * delete frees them */
    EXPECT_EQ(ORX_MonitoringCommandDispatcher_prefinalize(app_->dispatcher), 1);
    releaseLibrary();
    EXPECT_EQ(app_->counts().replied, 0u);
    EXPECT_EQ(app_->owner.initialSnapshots.load(), 0);
}

TEST_F(CommandQueue, ConcurrentDeliveriesShareThePoolAndTheQueue)
{
    ORX_MonitoringCommandDispatcherSettings property = testProperty();
    property.max_pending_commands = 100000;
    startApplication(property);
    holdLibrary();
    Request r(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
    const std::vector<uint8_t> body = r.bytes();
    const std::vector<uint8_t> garbage = {0x00, 0x01, 0x00, 0x00, 0x01};
    constexpr int THREADS = 4;
    constexpr int EACH = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i) {
                cmdtest::Delivered d(i % 2 == 0 ? body : garbage, cmdtest::guidOf((uint8_t)t), cmdtest::guidOf(9),
                                     cmdtest::guidOf(3));
                (void)ORX_MonitoringCommandDispatcher_dispatchCommand(app_->dispatcher, &d.sample, &d.info);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(app_->counts().queued, (uint64_t)(THREADS * EACH / 2));
    EXPECT_EQ(app_->counts().malformed, (uint64_t)(THREADS * EACH / 2));
    EXPECT_EQ(VRAKInlineList_getSize(&app_->dispatcher->pending), THREADS * EACH / 2);
}

TEST_F(CommandQueue, WhileTheLibraryIsNotEnabledACommandWaitsUnanswered)
{
    startApplication();
    holdLibrary();
    Request r(DDS_Monitoring_MonitoringService_request_resource_registry_Hash);
    cmdtest::Delivered d(r.bytes(), cmdtest::guidOf(1), cmdtest::guidOf(2), cmdtest::guidOf(3));
    ASSERT_EQ(ORX_MonitoringCommandDispatcher_dispatchCommand(app_->dispatcher, &d.sample, &d.info), 1);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(app_->counts().processed, 0u);
    EXPECT_EQ(VRAKInlineList_getSize(&app_->dispatcher->pending), 1);
    /* a sample without valid data is ignored and reported as handled */
    d.info.valid_data = 0;
    EXPECT_EQ(ORX_MonitoringCommandDispatcher_dispatchCommand(app_->dispatcher, &d.sample, &d.info), 1);
    EXPECT_EQ(app_->counts().queued, 1u);
}

} // namespace
