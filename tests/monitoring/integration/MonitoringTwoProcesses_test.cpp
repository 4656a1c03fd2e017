/* The monitoring library through its class, across two processes: an
 * application process whose participant has monitoring enabled (with the
 * advanced logger routing the log), and this process as a collecting
 * service (announcing the collecting kind) with typed readers of the
 * Event, Periodic and Logging topics on the monitoring domain.
 *
 * What arrives: the collector writes nothing while no collecting service
 * is listed; once this process appears, Periodic samples arrive each
 * period; the late reader gets the registry sample and the resources'
 * snapshot; a writer created afterwards gives its creation Event (under
 * its participant's resource) and its deletion one removal Event; a
 * reader matching it gives one update Event of the writer carrying both
 * groups of its matched status (the two updates of one change merged), and
 * the writer's setPartition one of its publisher's partition; a
 * best-effort writer that the reliable reader does not match one update
 * Event of its offered incompatible QoS status; a
 * warning the application logs arrives as a Logging sample; the
 * application's participant goes away cleanly (prefinalize and delete of
 * the class in the peer, whose exit status says so). */
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "log/common/Log.h"
#include "monitoring/collector/PeriodicMetricCollector.h"
#include "monitoring/command/CommandTestSupport.h"
#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/monitoringClass/MonitoringClass.h"
#include "monitoring/remoteAdmin/MonitoringCommandClient.h"
#include "support/LogFixture.h"
#include "support/PeerPipes.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "support/ZephcStandIn.h"
#include "zephc/DdsMonitoringUpdate.h"
#include "zephc/MonitoringStart.h"
#include "zephc/Zephc.h"

namespace monitoringtwoprocesses_test {
namespace {

using namespace std::chrono_literals;

const char *const kWarning = "monitored application warning 4711";
/* The Event union's branch of the application class. */
constexpr int32_t kApplicationLabel = (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;

zephc::ParticipantOptions discoveryOptions(int32_t domain)
{
    zephc::ParticipantOptions o;
    o.domainId = domain;
    o.initialPeers = {"127.0.0.1"};
    o.transports = zephc::TRANSPORT_UDPV4;
    return o;
}

zephc::Topic *loggingTypedTopic(zephc::Participant &p, const char *name)
{
    if (DDS_Monitoring_LoggingTypeSupport_register_type(DDS_DomainParticipant_of(&p),
                                                        DDS_MONITORING_LOGGING_TYPE_NAME) != DDS_RETCODE_OK) {
        return nullptr;
    }
    return p.createTopic(name, DDS_MONITORING_LOGGING_TYPE_NAME);
}

/* ---- The application process -------------------------------------------------- */

uint64_t periodicSamplesWritten()
{
    auto *c = static_cast<ORX_MonitoringClassImpl *>(ORX_MonitoringGlobals_get_instance()->monitoringClass);
    if (c == nullptr || c->periodic_metric_collector == nullptr) return ~0ull;
    return __atomic_load_n(&c->periodic_metric_collector->samplesWritten, __ATOMIC_ACQUIRE);
}

class MonitoredApplication : public logtest::LogFixture {};

TEST_F(MonitoredApplication, Peer)
{
    if (!peerprocess::playsRole("application")) GTEST_SKIP() << "a peer of MonitoringTwoProcesses";
    const int answer = peerprocess::answerFd();
    const int order = peerprocess::orderFd();
    if (!zephc_standin::start()) _exit(2);
    ORX_MonitoringLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
    ORX_MonitoringLog_g_submoduleMask = 0xFFFFFFFFu;
    ORX_Monitoring_setEntryPointI(ORX_Monitoring_initialize);
    ORX_MonitoringProperty_t property;
    ORX_MonitoringProperty_t_initialize(&property);
    property.domain_id = peerprocess::peerDomain();
    property.periodic.publication_period = {1, 0};
    property.event.snapshot_period = {1, 0};
    property.logging.executor_period = {0, 100000000u};
    (void)DDS_String_replace(&property.application_name, "monitoredApp");
    /* The application's own participant discovers nothing: only the
     * library's participant meets the collecting service. */
    zephc::ParticipantOptions options = discoveryOptions(peerprocess::peerDomain());
    options.discovery = zephc::DiscoveryMode::Manual;
    options.monitoring = &property;
    std::unique_ptr<zephc::Participant> participant = zephc::Participant::create(options);
    zephc::Topic *topic = participant != nullptr ? loggingTypedTopic(*participant, "appTopic") : nullptr;
    zephc::Writer *first = topic != nullptr ? participant->createWriter(topic, zephc::EndpointQos{}) : nullptr;
    /* A reader of the participant's own writer on a topic of their own:
     * the samples it holds and received, counted by the core. */
    zephc::Topic *readTopic =
        first != nullptr ? participant->createTopic("appReadTopic", DDS_MONITORING_LOGGING_TYPE_NAME) : nullptr;
    zephc::EndpointQos keepAll;
    keepAll.history = zephc::HistoryKind::KeepAll;
    zephc::Writer *feeder = readTopic != nullptr ? participant->createWriter(readTopic, keepAll) : nullptr;
    zephc::Reader *held = feeder != nullptr ? participant->createReader(readTopic, keepAll) : nullptr;
    /* Both sides matched: a sample written before the writer knows the
     * (volatile) reader does not reach it. */
    if (held == nullptr || !held->waitForMatch(1, 60s) || !feeder->waitForMatch(1, 60s)) _exit(3);
    /* Samples in the first writer's history and the reader's queue. */
    DDS_Monitoring_Logging *sample = DDS_Monitoring_LoggingTypeSupport_create_data();
    for (int i = 0; i < 3; ++i) {
        if (sample == nullptr || !first->write(sample) || !feeder->write(sample)) _exit(5);
    }
    DDS_Monitoring_LoggingTypeSupport_delete_data(sample);
    /* Settled: the reader holds the three, and the writer's volatile
     * history has let them go once the reader acknowledged them. */
    if (!testsupport::pollUntil([&] { return held->counts().sampleCount == 3; }, 60s) ||
        !testsupport::pollUntil([&] { return feeder->counts().sampleCount == 0; }, 60s)) {
        _exit(7);
    }
    const zephc::WriterCounts counts = first->counts();
    const zephc::WriterCounts feederCounts = feeder->counts();
    const zephc::ReaderCounts readerCounts = held->counts();
    /* Two periods without any collecting service. */
    std::this_thread::sleep_for(2500ms);
    auto *c = static_cast<ORX_MonitoringClassImpl *>(ORX_MonitoringGlobals_get_instance()->monitoringClass);
    if (c == nullptr) _exit(4);
    const uint32_t *w = c->participant_guid.words;
    peerprocess::answerLine(
        answer, "ready " + std::to_string(periodicSamplesWritten()) + " " + std::to_string(w[0]) + " " +
                    std::to_string(w[1]) + " " + std::to_string(w[2]) + " " + std::to_string(counts.sampleCount) + " " +
                    std::to_string(counts.pushedSampleCount) + " " + std::to_string(feederCounts.sampleCount) + " " +
                    std::to_string(feederCounts.pushedSampleCount) + " " + std::to_string(readerCounts.sampleCount) +
                    " " + std::to_string(readerCounts.receivedSampleCount));
    zephc::Writer *second = nullptr;
    for (;;) {
        const std::string what = peerprocess::readLine(order, 120s);
        if (what == "writer") {
            second = participant->createWriter(topic, zephc::EndpointQos{});
            peerprocess::answerLine(answer, second != nullptr ? "created" : "failed");
        } else if (what == "reader") {
            zephc::Reader *reader = participant->createReader(topic, zephc::EndpointQos{});
            peerprocess::answerLine(answer, reader != nullptr && reader->waitForMatch(2, 60s) ? "matched" : "failed");
        } else if (what == "partition") {
            peerprocess::answerLine(answer, second != nullptr && second->setPartition({"elsewhere"}) ? "moved" : "no");
        } else if (what == "incompatible") {
            /* A best-effort writer: the reliable reader does not match it. */
            zephc::EndpointQos bestEffort;
            bestEffort.reliability = zephc::Reliability::BestEffort;
            zephc::Writer *offering = participant->createWriter(topic, bestEffort);
            const bool seen = offering != nullptr &&
                              testsupport::pollUntil([&] { return offering->offeredIncompatibleQos().total > 0; }, 60s);
            peerprocess::answerLine(answer, seen ? "offered " + std::to_string(offering->offeredIncompatibleQos().total)
                                                 : "failed");
        } else if (what == "log") {
            ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_WARNING, ORX_LOG_MODULE_PRES,
                                              __FILE__, __LINE__, "application", "%s\n", kWarning);
            peerprocess::answerLine(answer, "logged");
        } else if (what == "delete") {
            peerprocess::answerLine(answer, second != nullptr && participant->deleteWriter(second) ? "deleted" : "no");
        } else {
            break;
        }
    }
    participant.reset();
    const bool gone = ORX_MonitoringGlobals_get_instance()->monitoringClass == nullptr;
    ORX_MonitoringProperty_t_finalize_ex(&property);
    ORX_Monitoring_setEntryPointI(nullptr);
    zephc_standin::stop();
    _exit(gone ? 0 : 6);
}

/* ---- The collecting service (this process) -------------------------------------- */

/* The application's "ready" line: the Periodic samples written so far,
 * the monitoring participant's GUID prefix, and the core's counts of its
 * first writer (samples, pushed), of the feeding writer (the same) and of
 * its reader (samples, received). */
struct ReadyAnswer {
    unsigned long long written = ~0ull;
    uint32_t prefix[3] = {};
    long long writer[2] = {-2, -2};
    long long feeder[2] = {-2, -2};
    long long reader[2] = {-2, -2};

    bool parse(const std::string &line)
    {
        return sscanf(line.c_str(), "ready %llu %u %u %u %lld %lld %lld %lld %lld %lld", &written, &prefix[0],
                      &prefix[1], &prefix[2], &writer[0], &writer[1], &feeder[0], &feeder[1], &reader[0],
                      &reader[1]) == 10;
    }
};

/* What the readers took so far. */
struct Seen {
    std::vector<DDS_Monitoring_Event *> events; /* owned copies */
    int registrySamples = 0;
    int snapshots = 0;
    std::set<std::string> periodicResources;
    int periodicSamples = 0;
    /* The last data writer Periodic values (sample count, pushed count) by
     * resource GUID. */
    std::map<std::string, std::pair<int64_t, int64_t>> writerCounts;
    /* The last data reader Periodic values (sample count, received count). */
    int64_t readerSampleCount = -1;
    int64_t readerReceivedCount = -1;
    std::vector<std::string> logLines;
    ~Seen()
    {
        for (DDS_Monitoring_Event *e : events) DDS_Monitoring_EventTypeSupport_delete_data(e);
    }
};

class MonitoringTwoProcesses : public logtest::LogFixture {
protected:
    void TearDown() override
    {
        if (order_ >= 0) close(order_);
        if (answer_ >= 0) close(answer_);
        if (peer_ > 0) (void)peerprocess::waitFor(peer_, 60s);
        client_.stop();
        service_.reset();
        logtest::LogFixture::TearDown();
    }
    /* The collecting service's participant and its three typed readers. */
    bool startService(int32_t domain)
    {
        zephc::ParticipantOptions o = discoveryOptions(domain);
        o.serviceKind = zephc::SERVICE_KIND_COLLECTING;
        service_ = zephc::Participant::create(o);
        if (service_ == nullptr) return false;
        DDS_DomainParticipant *p = DDS_DomainParticipant_of(service_.get());
        if (DDS_Monitoring_EventTypeSupport_register_type(p, DDS_MONITORING_EVENT_TYPE_NAME) != DDS_RETCODE_OK ||
            DDS_Monitoring_PeriodicTypeSupport_register_type(p, DDS_MONITORING_PERIODIC_TYPE_NAME) != DDS_RETCODE_OK ||
            DDS_Monitoring_LoggingTypeSupport_register_type(p, DDS_MONITORING_LOGGING_TYPE_NAME) != DDS_RETCODE_OK) {
            return false;
        }
        const char *topics[3][2] = {{DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME},
                                    {DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME},
                                    {DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME}};
        for (int i = 0; i < 3; ++i) {
            zephc::Topic *t = service_->createTopic(topics[i][0], topics[i][1]);
            if (t == nullptr) return false;
            zephc::EndpointQos qos;
            qos.reliability = i == 1 ? zephc::Reliability::BestEffort : zephc::Reliability::Reliable;
            qos.history = zephc::HistoryKind::KeepAll;
            readers_[i] = service_->createReader(t, qos);
            if (readers_[i] == nullptr) return false;
        }
        return true;
    }
    /* Takes what arrived on the three readers into seen_. */
    void takeAll()
    {
        takeEvents();
        auto *periodic = DDS_Monitoring_PeriodicDataReader_narrow(DDS_DataReader_of(readers_[1]));
        DDS_Monitoring_PeriodicSeq ps{};
        DDS_SampleInfoSeq pinfos{};
        if (DDS_Monitoring_PeriodicDataReader_take(periodic, &ps, &pinfos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                   DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) == DDS_RETCODE_OK) {
            for (int32_t i = 0; i < DDS_Monitoring_PeriodicSeq_get_length(&ps); ++i) {
                const DDS_Monitoring_Periodic *s = DDS_Monitoring_PeriodicSeq_get_reference(&ps, i);
                seen_.periodicResources.insert(std::string((const char *)s->resource_guid, 16));
                ++seen_.periodicSamples;
                if (s->value._d == (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER) {
                    const DDS_Monitoring_DataWriterPeriodic &dw = s->value._u.data_writer;
                    std::pair<int64_t, int64_t> values(-1, -1);
                    /* The groups of the series that the metrics subscribed. */
                    for (const DDS_Monitoring_DataWriterCacheStatus *c :
                         {dw.status_cache, dw.status_cache_1, dw.status_cache_2}) {
                        if (c != nullptr) values.first = c->sample_count;
                    }
                    for (const DDS_Monitoring_DataWriterProtocolStatus *p :
                         {dw.status_protocol, dw.status_protocol_1, dw.status_protocol_2}) {
                        if (p != nullptr) values.second = p->pushed_sample_count;
                    }
                    seen_.writerCounts[std::string((const char *)s->resource_guid, 16)] = values;
                } else if (s->value._d == (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER) {
                    const DDS_Monitoring_DataReaderPeriodic &dr = s->value._u.data_reader;
                    for (const DDS_Monitoring_DataReaderCacheStatus *c :
                         {dr.status_cache, dr.status_cache_1, dr.status_cache_2}) {
                        if (c != nullptr) seen_.readerSampleCount = c->sample_count;
                    }
                    for (const DDS_Monitoring_DataReaderProtocolStatus *p :
                         {dr.status_protocol, dr.status_protocol_1, dr.status_protocol_2}) {
                        if (p != nullptr) seen_.readerReceivedCount = p->received_sample_count;
                    }
                }
            }
            DDS_Monitoring_PeriodicDataReader_return_loan(periodic, &ps, &pinfos);
        }
        auto *logging = DDS_Monitoring_LoggingDataReader_narrow(DDS_DataReader_of(readers_[2]));
        DDS_Monitoring_LoggingSeq ls{};
        DDS_SampleInfoSeq linfos{};
        if (DDS_Monitoring_LoggingDataReader_take(logging, &ls, &linfos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                  DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) == DDS_RETCODE_OK) {
            for (int32_t i = 0; i < DDS_Monitoring_LoggingSeq_get_length(&ls); ++i) {
                const DDS_Monitoring_Logging *s = DDS_Monitoring_LoggingSeq_get_reference(&ls, i);
                for (int32_t j = 0; s->update != nullptr && j < DDS_Monitoring_LogReferenceSeq_get_length(s->update);
                     ++j) {
                    const DDS_Monitoring_LoggingMessage *m =
                        *DDS_Monitoring_LogReferenceSeq_get_reference(s->update, j);
                    if (m != nullptr && m->message != nullptr) seen_.logLines.emplace_back(m->message);
                }
            }
            DDS_Monitoring_LoggingDataReader_return_loan(logging, &ls, &linfos);
        }
    }
    void takeEvents()
    {
        auto *events = DDS_Monitoring_EventDataReader_narrow(DDS_DataReader_of(readers_[0]));
        DDS_Monitoring_EventSeq es{};
        DDS_SampleInfoSeq infos{};
        if (DDS_Monitoring_EventDataReader_take(events, &es, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
            return;
        }
        for (int32_t i = 0; i < DDS_Monitoring_EventSeq_get_length(&es); ++i) {
            const DDS_Monitoring_Event *s = DDS_Monitoring_EventSeq_get_reference(&es, i);
            if (s->info.is_snapshot) ++seen_.snapshots;
            if (s->value._d == kApplicationLabel && s->value._u.application.resource_registry != nullptr) {
                ++seen_.registrySamples;
            }
            DDS_Monitoring_Event *copy = DDS_Monitoring_EventTypeSupport_create_data();
            if (copy != nullptr && DDS_Monitoring_Event_copy(copy, s)) seen_.events.push_back(copy);
        }
        DDS_Monitoring_EventDataReader_return_loan(events, &es, &infos);
    }
    /* The metric Events of a resource of the class, in arrival order. */
    std::vector<const DDS_Monitoring_Event *> metricEvents(uint32_t classId, const std::string &guid) const
    {
        std::vector<const DDS_Monitoring_Event *> out;
        for (const DDS_Monitoring_Event *e : seen_.events) {
            if (e->value._d == (int32_t)classId && !e->info.is_snapshot &&
                std::string((const char *)e->resource_guid, 16) == guid) {
                out.push_back(e);
            }
        }
        return out;
    }
    /* The resource updates of one kind for a class, in arrival order. */
    std::vector<const DDS_Monitoring_ResourceUpdate *> updates(int32_t kind) const
    {
        std::vector<const DDS_Monitoring_ResourceUpdate *> out;
        for (const DDS_Monitoring_Event *e : seen_.events) {
            if (e->value._d != kApplicationLabel) continue;
            const DDS_Monitoring_ResourceUpdate *u = e->value._u.application.resource_update;
            if (u != nullptr && u->_d == kind) out.push_back(u);
        }
        return out;
    }
    /* A best-effort writer that the application's reliable reader does
     * not match: one update Event of the new writer with its offered
     * incompatible QoS status. */
    void expectOneIncompatibleUpdate()
    {
        ASSERT_EQ(ask("incompatible"), "offered 1");
        std::string offeringGuid;
        for (const DDS_Monitoring_ResourceUpdate *u : updates(DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND)) {
            if (u->_u.new_resource.class_id == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER) {
                offeringGuid.assign((const char *)u->_u.new_resource.guid, 16);
            }
        }
        const auto incompatibleEvents = [&] {
            std::vector<const DDS_Monitoring_OfferedIncompatibleQosStatus *> out;
            for (const DDS_Monitoring_Event *e :
                 metricEvents(ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, offeringGuid)) {
                const auto *s = e->value._u.data_writer.status_offered_incompatible_qos;
                if (s != nullptr) out.push_back(s);
            }
            return out;
        };
        EXPECT_TRUE(testsupport::pollUntil(
            [&] {
                takeAll();
                for (const DDS_Monitoring_ResourceUpdate *u : updates(DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND)) {
                    if (u->_u.new_resource.class_id == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER) {
                        offeringGuid.assign((const char *)u->_u.new_resource.guid, 16);
                    }
                }
                return !incompatibleEvents().empty();
            },
            60s));
        std::this_thread::sleep_for(500ms);
        takeAll();
        const auto offered = incompatibleEvents();
        ASSERT_EQ(offered.size(), 1u);
        /* The total alone is published (the policy ids are not). */
        EXPECT_EQ(offered[0]->total_count, 1);
    }
    std::string ask(const char *what)
    {
        peerprocess::answerLine(order_, what);
        return peerprocess::readLine(answer_, 120s);
    }

    std::unique_ptr<zephc::Participant> service_;
    zephc::Reader *readers_[3] = {};
    /* Sends the request to the monitoring participant whose GUID prefix is
     * given until its reply arrives; the reply's code, -1 without one. */
    int32_t command(const cmdtest::Request &request, const uint32_t prefix[3], uint8_t uuidTag = 7)
    {
        if (!client_.start(DDS_DomainParticipant_of(service_.get()))) return -1;
        const DDS_GUID_t uuid = cmdtest::guidOf(uuidTag);
        (void)testsupport::pollUntil(
            [&] {
                (void)client_.send(request, prefix, uuid, cmdtest::guidOf(107));
                return testsupport::pollUntil([&] { return client_.replyCode(uuid) >= 0; }, 500ms);
            },
            60s);
        return client_.replyCode(uuid);
    }

    Seen seen_;
    /* Stopped before service_ goes. */
    zeph::monitoring::CommandClient client_;
    pid_t peer_ = -1;
    int answer_ = -1;
    int order_ = -1;
};

TEST_F(MonitoringTwoProcesses, ResourcesMetricsAndLogLinesReachACollectingService)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain();
    peer_ = peerprocess::spawnPeer("MonitoredApplication.Peer", "application", domain, &answer_, &order_);
    ASSERT_GT(peer_, 0);
    /* No collecting service yet: no Periodic sample was written. The
     * answer carries the monitoring participant's GUID prefix. */
    const std::string ready = peerprocess::readLine(answer_, 120s);
    ReadyAnswer answer;
    ASSERT_TRUE(answer.parse(ready)) << "'" << ready << "', the application " << peerprocess::howItEnded(peer_);
    const uint32_t *prefix = answer.prefix;
    EXPECT_EQ(answer.written, 0u);

    ASSERT_TRUE(startService(domain)) << logtest::allLogged();
    for (zephc::Reader *r : readers_) ASSERT_TRUE(r->waitForMatch(1, 60s));
    /* The late reader: the registry sample, then the resources' snapshot. */
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            takeAll();
            return seen_.registrySamples > 0 && seen_.snapshots > 1;
        },
        60s))
        << seen_.registrySamples << " registry samples, " << seen_.snapshots << " snapshots";
    /* Remote administration: every metric of every resource subscribed,
     * answered with code 0; now listed, the collector writes the Periodic
     * samples of the application and of its writer each period. */
    cmdtest::Request enable(DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash);
    cmdtest::addMetricSelector(&enable.call().set_metric_subscription_state.metrics, "//*", "*", nullptr);
    EXPECT_EQ(command(enable, prefix), DDS_MONITORING_COMMAND_NO_ERROR);
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            takeAll();
            return seen_.periodicSamples >= 8 && seen_.writerCounts.size() == 2 && seen_.readerSampleCount >= 0 &&
                   seen_.readerReceivedCount >= 0;
        },
        60s))
        << seen_.periodicSamples << " Periodic samples of " << seen_.periodicResources.size() << " resources";
    EXPECT_EQ(seen_.periodicResources.size(), 4u) << "the application, its two writers and its reader";
    /* The writers' and the reader's counts are the core's. */
    std::multiset<std::pair<int64_t, int64_t>> writerValues;
    for (const auto &entry : seen_.writerCounts) writerValues.insert(entry.second);
    EXPECT_EQ(writerValues, (std::multiset<std::pair<int64_t, int64_t>>{{answer.writer[0], answer.writer[1]},
                                                                        {answer.feeder[0], answer.feeder[1]}}));
    EXPECT_EQ(answer.reader[0], 3);
    EXPECT_EQ(seen_.readerSampleCount, answer.reader[0]);
    EXPECT_EQ(seen_.readerReceivedCount, answer.reader[1]);

    /* A new writer: the creation Event of the publisher zephc makes for it,
     * then the writer's under that publisher (parents first). */
    const size_t creationsBefore = updates(DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND).size();
    ASSERT_EQ(ask("writer"), "created");
    const DDS_Monitoring_NewResourceUpdate *created = nullptr;
    const DDS_Monitoring_NewResourceUpdate *publisher = nullptr;
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            takeAll();
            const auto all = updates(DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND);
            for (size_t i = creationsBefore; i < all.size(); ++i) {
                const DDS_Monitoring_NewResourceUpdate *n = &all[i]->_u.new_resource;
                if (n->class_id == ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER && created == nullptr) publisher = n;
                if (n->class_id == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER) created = n;
            }
            return created != nullptr;
        },
        60s));
    ASSERT_NE(created, nullptr);
    ASSERT_NE(publisher, nullptr) << "the publisher's creation comes before its writer's";
    EXPECT_EQ(memcmp(created->owner_guid, publisher->guid, 16), 0);
    EXPECT_NE(std::string((const char *)publisher->owner_guid, 16), std::string(16, '\0'));
    const std::string writerGuid((const char *)created->guid, 16);

    /* A reader of the application matching both its writers: the new
     * writer's matched status as one update Event holding both groups of
     * the status (posted together, merged into one sample), its metric
     * epoch one higher than before. */
    /* The writers' status_publication_matched group and the publishers'
     * qos_partition carry no metric but a sentinel: observed, they are
     * published too. */
    cmdtest::Request observe(DDS_Monitoring_MonitoringService_set_observable_subscription_state_Hash);
    cmdtest::addObservableSelector(
        &observe.call().set_observable_subscription_state.observables, "//data_writers/*",
        DDS_Monitoring_DataWriter_get_metric_group_info()[ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED].group_id);
    cmdtest::addObservableSelector(
        &observe.call().set_observable_subscription_state.observables, "//data_writers/*",
        DDS_Monitoring_DataWriter_get_metric_group_info()[ORX_MONITORING_WRITER_GROUP_OFFERED_INCOMPATIBLE_QOS]
            .group_id);
    cmdtest::addObservableSelector(
        &observe.call().set_observable_subscription_state.observables, "//publishers/*",
        DDS_Monitoring_Publisher_get_metric_group_info()[ORX_MONITORING_GROUP_GROUP_PARTITION].group_id);
    EXPECT_EQ(command(observe, prefix, 9), DDS_MONITORING_COMMAND_NO_ERROR);
    const size_t readersBefore = updates(DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND).size();
    ASSERT_EQ(ask("reader"), "matched");
    const DDS_Monitoring_DataWriterEvent *matched = nullptr;
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            takeAll();
            for (const DDS_Monitoring_Event *e :
                 metricEvents(ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, writerGuid)) {
                const DDS_Monitoring_DataWriterEvent &dw = e->value._u.data_writer;
                if (dw.status_publication_matched_1 != nullptr || dw.status_publication_matched != nullptr) {
                    matched = &dw;
                    return true;
                }
            }
            return false;
        },
        60s));
    ASSERT_NE(matched, nullptr);
    ASSERT_NE(matched->status_publication_matched_1, nullptr);
    EXPECT_EQ(matched->status_publication_matched_1->current_count, 1);
    EXPECT_EQ(matched->status_publication_matched_1->total_count, 1);
    ASSERT_NE(matched->status_publication_matched, nullptr) << "the two groups of one change in one sample";
    EXPECT_EQ(matched->status_publication_matched->current_count, 1);
    /* The reader matched both writers while it was being created, before
     * its resource came: its matched status is reported once it has one. */
    std::string readerGuid;
    for (const DDS_Monitoring_ResourceUpdate *u : updates(DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND)) {
        if (u->_u.new_resource.class_id == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER) {
            readerGuid.assign((const char *)u->_u.new_resource.guid, 16);
        }
    }
    EXPECT_GT(updates(DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND).size(), readersBefore);
    ASSERT_FALSE(readerGuid.empty());
    int32_t readerMatches = -1;
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            takeAll();
            for (const DDS_Monitoring_Event *e :
                 metricEvents(ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER, readerGuid)) {
                const DDS_Monitoring_SubscriptionMatchedStatus *m =
                    e->value._u.data_reader.status_subscription_matched_1;
                if (m != nullptr) readerMatches = m->current_count;
            }
            return readerMatches == 2;
        },
        60s))
        << readerMatches;

    /* The writer moves to another partition: its publisher's update Event
     * with the new name. */
    ASSERT_EQ(ask("partition"), "moved");
    const std::string publisherGuid((const char *)publisher->guid, 16);
    const DDS_Monitoring_PartitionQosPolicy *partition = nullptr;
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            takeAll();
            for (const DDS_Monitoring_Event *e :
                 metricEvents(ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER, publisherGuid)) {
                if (e->value._u.publisher.qos_partition != nullptr) partition = e->value._u.publisher.qos_partition;
            }
            return partition != nullptr;
        },
        60s));
    ASSERT_NE(partition, nullptr);
    ASSERT_EQ(DDS_StringSeq_get_length(const_cast<DDS_StringSeq *>(&partition->name)), 1);
    EXPECT_STREQ(*DDS_StringSeq_get_reference(const_cast<DDS_StringSeq *>(&partition->name), 0), "elsewhere");

    expectOneIncompatibleUpdate();

    /* A warning of the application: a Logging sample. */
    ASSERT_EQ(ask("log"), "logged");
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            takeAll();
            for (const std::string &line : seen_.logLines) {
                if (line.find(kWarning) != std::string::npos) return true;
            }
            return false;
        },
        60s))
        << seen_.logLines.size() << " log lines";

    /* Its deletion: one removal Event of that resource. */
    ASSERT_EQ(ask("delete"), "deleted");
    int removals = 0;
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            takeAll();
            removals = 0;
            for (const DDS_Monitoring_ResourceUpdate *u : updates(DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND)) {
                removals += std::string((const char *)u->_u.delete_resource.guid, 16) == writerGuid;
            }
            return removals > 0;
        },
        60s));
    std::this_thread::sleep_for(500ms);
    takeAll();
    removals = 0;
    for (const DDS_Monitoring_ResourceUpdate *u : updates(DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND)) {
        removals += std::string((const char *)u->_u.delete_resource.guid, 16) == writerGuid;
    }
    EXPECT_EQ(removals, 1);

    /* The application ends: its class prefinalized and deleted. */
    peerprocess::answerLine(order_, "quit");
    EXPECT_EQ(peerprocess::waitFor(peer_, 60s), 0) << peerprocess::howItEnded(peer_);
    peer_ = -1;
}

} // namespace
} // namespace monitoringtwoprocesses_test
