/* The forwarder in this process, fed by two monitored-application
 * stand-ins in processes of their own: each writes what an application's
 * monitoring participant writes (an Application creation Event listing
 * its application, a Periodic sample, a Logging sample) through the typed
 * writers. The cache readers hold every sample under the writer that sent
 * it, the registry tracks both applications, and when one stand-in is
 * killed (kill -9) its application's deletion Event reaches the Event
 * cache reader from its writer, once discovery drops its participant,
 * while the other's stays. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/forwarder/ApplicationRegistry.h"
#include "monitoring/forwarder/Forwarder_impl.h"
#include "monitoring/forwarder/MonitoringForwarder.h"
#include "support/LogFixture.h"
#include "support/PeerPipes.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/DdsRemoteWriterQueues.h"
#include "zephc/Zephc.h"

namespace forwardertest {
namespace {

using namespace std::chrono_literals;

/* The stand-ins' participants announce a short lease, so that a killed
 * one is dropped within seconds. */
constexpr int32_t kStandInLeaseSeconds = 3;

zephc::ParticipantOptions peerOptions(int32_t domain)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.initialPeers = {"127.0.0.1"};
    return options;
}

zephc::EndpointQos keepAll()
{
    zephc::EndpointQos qos;
    qos.history = zephc::HistoryKind::KeepAll;
    return qos;
}

// Each call writes two digits and a terminator, and the next pair overwrites that terminator. The
// last one lands in text[32], hence the 33 bytes.
std::string hexOf(const uint8_t bytes[16])
{
    char text[33];
    for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02X", bytes[i]);
    return text;
}

// Prints each word with its most significant digit first, so a GUID gives the same 32 digits as
// its big-endian bytes do in the other overload: hostId 0x01020304 and bytes 01 02 03 04 both
// start "01020304". The tests rely on this when they compare a writer's own GUID with the key hash
// of a received sample.
std::string hexOf(const zephc::Guid &g)
{
    char text[33];
    snprintf(text, sizeof(text), "%08X%08X%08X%08X", g.hostId, g.appId, g.instanceId, g.objectId);
    return text;
}

/* What one stand-in reports once it wrote: its three writers. */
struct StandIn {
    pid_t pid = -1;
    int answer = -1;
    int order = -1;
    std::string eventWriter, periodicWriter, loggingWriter;
};

/* The stand-in's samples, written once the forwarder's readers matched. */
bool writeStandInSamples(zephc::Writer *event, zephc::Writer *periodic, zephc::Writer *logging, int index)
{
    DDS_Monitoring_Event *e = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
    e->resource_guid[15] = (uint8_t)(0x10 + index);
    e->value._d = (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
    DDS_Monitoring_ResourceRegistry *registry = DDS_Monitoring_ResourceRegistryPluginSupport_create_data_ex(1);
    // The registry hangs off the event from here on, and only the event is destroyed below.
    e->value._u.application.resource_registry = registry;
    bool ok = DDS_Monitoring_ResourceReferenceSeq_ensure_length(&registry->resources, 1, 1);
    if (ok) {
        // The sequence holds pointers, so the reference to an element is dereferenced once more to
        // reach the resource itself.
        DDS_Monitoring_Resource *r = *DDS_Monitoring_ResourceReferenceSeq_get_reference(&registry->resources, 0);
        // The same byte as in the event's own resource GUID: the application lists itself.
        r->guid[15] = (uint8_t)(0x10 + index);
        r->class_id = ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
        DDS_String_replace(&r->name, ("app" + std::to_string(index)).c_str());
        ok = event->write(e);
    }
    DDS_Monitoring_EventPluginSupport_destroy_data(e);
    DDS_Monitoring_Periodic *p = DDS_Monitoring_PeriodicPluginSupport_create_data_ex(1);
    // After a failure the remaining writes are skipped, but the samples are still created and
    // destroyed, and the result stays false.
    ok = ok && periodic->write(p);
    DDS_Monitoring_PeriodicPluginSupport_destroy_data(p);
    DDS_Monitoring_Logging *l = DDS_Monitoring_LoggingPluginSupport_create_data_ex(1);
    ok = ok && logging->write(l);
    DDS_Monitoring_LoggingPluginSupport_destroy_data(l);
    return ok;
}

/* ---- The stand-in process ---------------------------------------------------- */

TEST(ForwarderStandIn, MonitoredApplication)
{
    // In an ordinary run of the test binary this test is skipped. It does its work only in a
    // process that startStandIn spawned with this role.
    if (!peerprocess::playsRole("application")) GTEST_SKIP() << "a peer of MonitoringForwarderTwoProcesses";
    const int answer = peerprocess::answerFd();
    const int index = atoi(getenv("FORWARDER_STAND_IN_INDEX"));
    zephc::ParticipantOptions options = peerOptions(peerprocess::peerDomain());
    options.leaseSeconds = kStandInLeaseSeconds;
    auto participant = zephc::Participant::create(options);
    if (participant == nullptr) _exit(4);
    DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant.get());
    // The types have to be registered before the topics below can refer to them by name.
    if (DDS_Monitoring_EventTypeSupport_register_type(p, DDS_MONITORING_EVENT_TYPE_NAME) != DDS_RETCODE_OK ||
        DDS_Monitoring_PeriodicTypeSupport_register_type(p, DDS_MONITORING_PERIODIC_TYPE_NAME) != DDS_RETCODE_OK ||
        DDS_Monitoring_LoggingTypeSupport_register_type(p, DDS_MONITORING_LOGGING_TYPE_NAME) != DDS_RETCODE_OK) {
        _exit(5);
    }
    zephc::Writer *event = participant->createWriter(
        participant->createTopic(DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME), keepAll());
    zephc::Writer *periodic = participant->createWriter(
        participant->createTopic(DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME), keepAll());
    zephc::Writer *logging = participant->createWriter(
        participant->createTopic(DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME), keepAll());
    if (event == nullptr || periodic == nullptr || logging == nullptr) _exit(6);
    // Every writer waits for its match before anything is written, so the samples do not go out
    // ahead of the forwarder's readers being discovered.
    if (!event->waitForMatch(1, 60s) || !periodic->waitForMatch(1, 60s) || !logging->waitForMatch(1, 60s)) _exit(7);
    if (!writeStandInSamples(event, periodic, logging, index)) _exit(8);
    // Sent only after all three writes succeeded. The line is three GUIDs of 32 digits separated
    // by single blanks, the layout readWriters cuts apart.
    peerprocess::answerLine(answer,
                            hexOf(event->guid()) + " " + hexOf(periodic->guid()) + " " + hexOf(logging->guid()));
    peerprocess::awaitOrder(peerprocess::orderFd());
    // _exit runs no destructors of locals, so the participant is destroyed explicitly to leave the
    // domain in order.
    participant.reset();
    _exit(0);
}

/* ---- The forwarder's side ------------------------------------------------------ */

/* Every sample a cache reader holds now: its writer and, for Events, the
 * application GUID byte and whether it is a deletion. */
struct Taken {
    std::string writer;
    uint8_t resource = 0;
    bool deletion = false;
};

// Taking removes the samples from the cache reader, so each call returns only what came in since
// the last one, and callers that poll must accumulate. The result is empty when there is nothing
// to take.
std::vector<Taken> takeEvents(DDS_DataReader *cache)
{
    std::vector<Taken> out;
    DDS_Monitoring_EventDataReader *reader = DDS_Monitoring_EventDataReader_narrow(cache);
    // Empty sequences make the take lend the reader's own buffers, which is why a successful take
    // must be paired with return_loan.
    DDS_Monitoring_EventSeq samples{};
    DDS_SampleInfoSeq infos{};
    if (DDS_Monitoring_EventDataReader_take(reader, &samples, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                            DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
        return out;
    }
    for (int32_t i = 0; i < DDS_Monitoring_EventSeq_get_length(&samples); ++i) {
        const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
        const DDS_Monitoring_Event *e = DDS_Monitoring_EventSeq_get_reference(&samples, i);
        // Without valid data the sample only reports a change of instance state, and its event
        // fields mean nothing.
        if (!info->valid_data) continue;
        Taken t;
        t.writer = hexOf(info->publication_handle.keyHash);
        t.resource = e->resource_guid[15];
        const DDS_Monitoring_ResourceUpdate *u = e->value._u.application.resource_update;
        // A deletion must concern an application, carry an update of the deletion kind, and name
        // in that update the same GUID byte as the event itself. The null test stands before the
        // accesses through u.
        t.deletion = (uint32_t)e->value._d == ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION && u != nullptr &&
                     u->_d == DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND &&
                     u->_u.delete_resource.guid[15] == t.resource;
        out.push_back(t);
    }
    // The loan goes back only now, after the loop has copied what it needs into Taken; the sample
    // pointers are not to be used past this call.
    DDS_Monitoring_EventDataReader_return_loan(reader, &samples, &infos);
    return out;
}

/* The writers of what a Periodic or Logging cache reader holds. */
template <typename Seq, typename Take, typename Return, typename Length>
std::vector<std::string> takeWriters(DDS_DataReader *cache, Take take, Return giveBack, Length length)
{
    std::vector<std::string> out;
    Seq samples{};
    DDS_SampleInfoSeq infos{};
    if (take(cache, &samples, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
             DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
        return out;
    }
    for (int32_t i = 0; i < length(&samples); ++i) {
        const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
        if (info->valid_data) out.push_back(hexOf(info->publication_handle.keyHash));
    }
    giveBack(cache, &samples, &infos);
    return out;
}

/* The collecting service's subscription-matched callback: calls by
 * change. */
std::atomic<int> g_matchedUp{0};
// Both counters are atomic because the test thread reads them while the forwarder's callbacks may
// be changing them.
std::atomic<int> g_matchedDown{0};

// Adds one per call whatever the size of the change, so the expected totals also check that
// matches are not reported in batches.
void countMatches(DDS_DataReader *, const ORX_MonitoringForwarderSubscriptionMatchedStatus *status)
{
    if (status->current_count_change > 0) ++g_matchedUp;
    if (status->current_count_change < 0) ++g_matchedDown;
}

// Owns the forwarder and the spawned processes, so that a test stopped halfway by a failed ASSERT
// still leaves neither behind.
class MonitoringForwarderTwoProcesses : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ORX_MonitoringLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING);
    }
    void TearDown() override
    {
        ORX_MonitoringForwarder_delete(forwarder_);
        for (StandIn &s : standIns_) {
            if (s.order >= 0) close(s.order);
            if (s.answer >= 0) close(s.answer);
            if (s.pid > 0) {
                kill(s.pid, SIGKILL);
                (void)peerprocess::waitFor(s.pid, 30s);
            }
        }
        logtest::LogFixture::TearDown();
    }
    void startStandIn(int index, int32_t domain)
    {
        StandIn s;
        setenv("FORWARDER_STAND_IN_INDEX", std::to_string(index).c_str(), 1);
        s.pid =
            peerprocess::spawnPeer("ForwarderStandIn.MonitoredApplication", "application", domain, &s.answer, &s.order);
        standIns_.push_back(s);
    }
    bool readWriters(StandIn &s)
    {
        const std::string line = peerprocess::readLine(s.answer, 120s);
        if (line.size() != 3 * 32 + 2) return false;
        s.eventWriter = line.substr(0, 32);
        s.periodicWriter = line.substr(33, 32);
        s.loggingWriter = line.substr(66, 32);
        return true;
    }

    ORX_MonitoringForwarder *forwarder_ = nullptr;
    std::vector<StandIn> standIns_;
};

TEST_F(MonitoringForwarderTwoProcesses, CacheReadersRegistryAndDepartureOfOne)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain();
    zephc::ParticipantOptions options = peerOptions(domain);
    ORX_MonitoringForwarderProperty_t property;
    // Finalize also serves as the initialiser: it sets the defaults without relying on the
    // previous contents, as DefaultsAndNullDelete checks.
    ORX_MonitoringForwarderProperty_t_finalize(&property);
    property.domain_id = domain;
    property.participant_qos = &options;
    // Static because the listener has to outlive the test body: TearDown deletes the forwarder
    // after the body has returned.
    static const ORX_MonitoringForwarderSubscriptionMatchedListener listener = {countMatches};
    property.subscription_matched_listener = &listener;
    // Reset before the forwarder exists, so that no callback can be lost to the reset.
    g_matchedUp = 0;
    g_matchedDown = 0;
    forwarder_ = ORX_MonitoringForwarder_new(&property);
    ASSERT_NE(forwarder_, nullptr) << logtest::allLogged();
    ORX_MonitoringForwarderApplicationRegistry *registry = ORX_MonitoringForwarder_get_application_registry(forwarder_);

    startStandIn(1, domain);
    startStandIn(2, domain);
    for (StandIn &s : standIns_) {
        ASSERT_GT(s.pid, 0);
        ASSERT_TRUE(readWriters(s)) << peerprocess::howItEnded(s.pid) << logtest::allLogged();
    }
    ASSERT_TRUE(testsupport::pollUntil(
        [&] { return ORX_MonitoringForwarderApplicationRegistry_getApplicationCount(registry) == 2; }, 60s))
        << logtest::allLogged();

    /* Every sample under the writer that sent it. */
    std::vector<Taken> events;
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            for (const Taken &t : takeEvents(ORX_MonitoringForwarder_get_event_cache_reader(forwarder_))) {
                events.push_back(t);
            }
            return events.size() >= 2;
        },
        60s))
        << events.size() << logtest::allLogged();
    ASSERT_EQ(events.size(), 2u);
    for (const Taken &t : events) {
        EXPECT_FALSE(t.deletion);
        // For example, 0x12 gives index 2, whose writers are in standIns_[1].
        const int index = t.resource - 0x10;
        ASSERT_TRUE(index == 1 || index == 2);
        EXPECT_EQ(t.writer, standIns_[(size_t)index - 1].eventWriter);
    }
    std::vector<std::string> periodic, logging;
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            for (const std::string &w : takeWriters<DDS_Monitoring_PeriodicSeq>(
                     ORX_MonitoringForwarder_get_periodic_cache_reader(forwarder_),
                     DDS_Monitoring_PeriodicDataReader_take, DDS_Monitoring_PeriodicDataReader_return_loan,
                     DDS_Monitoring_PeriodicSeq_get_length)) {
                periodic.push_back(w);
            }
            for (const std::string &w : takeWriters<DDS_Monitoring_LoggingSeq>(
                     ORX_MonitoringForwarder_get_logging_cache_reader(forwarder_),
                     DDS_Monitoring_LoggingDataReader_take, DDS_Monitoring_LoggingDataReader_return_loan,
                     DDS_Monitoring_LoggingSeq_get_length)) {
                logging.push_back(w);
            }
            return periodic.size() >= 2 && logging.size() >= 2;
        },
        60s));
    for (const StandIn &s : standIns_) {
        EXPECT_NE(std::find(periodic.begin(), periodic.end(), s.periodicWriter), periodic.end());
        EXPECT_NE(std::find(logging.begin(), logging.end(), s.loggingWriter), logging.end());
    }

    /* Three readers, two writers each, one call per match. */
    EXPECT_EQ(g_matchedUp.load(), 6);

    /* The first stand-in dies without a word. */
    ASSERT_EQ(kill(standIns_[0].pid, SIGKILL), 0);
    (void)peerprocess::waitFor(standIns_[0].pid, 30s);
    // The process has been reaped and its number may be reused, so TearDown must not signal it.
    standIns_[0].pid = -1;
    // A killed process sends no farewell. The count drops only once its lease of 3 seconds has run
    // out, well within this limit.
    ASSERT_TRUE(testsupport::pollUntil(
        [&] { return ORX_MonitoringForwarderApplicationRegistry_getApplicationCount(registry) == 1; }, 60s))
        << logtest::allLogged();
    const uint8_t survivor[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12};
    EXPECT_NE(ORX_MonitoringForwarderApplicationRegistry_findApplicationResource(registry, nullptr, survivor), nullptr);
    std::vector<Taken> after;
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            for (const Taken &t : takeEvents(ORX_MonitoringForwarder_get_event_cache_reader(forwarder_))) {
                after.push_back(t);
            }
            return !after.empty();
        },
        30s));
    ASSERT_EQ(after.size(), 1u) << "one deletion Event per application";
    EXPECT_TRUE(after[0].deletion);
    EXPECT_EQ(after[0].resource, 0x11);
    EXPECT_EQ(after[0].writer, standIns_[0].eventWriter);
    /* Its queue went after the Event. */
    DDS_GUID_t gone{};
    // The reverse of hexOf: byte i comes from the two digits at 2 * i.
    for (int i = 0; i < 16; ++i)
        gone.value[i] = (uint8_t)std::stoul(standIns_[0].eventWriter.substr(2 * i, 2), nullptr, 16);
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            return DDS_DataReader_delete_remote_writer_queue(ORX_MonitoringForwarder_get_event_cache_reader(forwarder_),
                                                             &gone) == DDS_RETCODE_PRECONDITION_NOT_MET;
        },
        30s));

    ASSERT_TRUE(testsupport::pollUntil([&] { return g_matchedDown.load() == 3; }, 30s)) << g_matchedDown.load();

    /* The other ends in order. */
    close(standIns_[1].order);
    standIns_[1].order = -1;
    EXPECT_EQ(peerprocess::waitFor(standIns_[1].pid, 60s), 0);
    standIns_[1].pid = -1;
}

/* A forwarder alone: without logging it has no Logging entities, and the
 * feeding operations refuse a reader that is none of its own, changing
 * nothing. */
TEST_F(MonitoringForwarderTwoProcesses, WithoutLoggingAndForeignReaders)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    zephc::ParticipantOptions options = peerOptions(testsupport::claimedDomain());
    ORX_MonitoringForwarderProperty_t property;
    ORX_MonitoringForwarderProperty_t_finalize(&property);
    property.domain_id = options.domainId;
    property.participant_qos = &options;
    property.enable_logging = 0;
    forwarder_ = ORX_MonitoringForwarder_new(&property);
    ASSERT_NE(forwarder_, nullptr) << logtest::allLogged();
    EXPECT_EQ(ORX_MonitoringForwarder_get_logging_cache_reader(forwarder_), nullptr);
    EXPECT_NE(ORX_MonitoringForwarder_get_event_cache_reader(forwarder_), nullptr);
    zephc::Participant *p = reinterpret_cast<zephc::Participant *>(ORX_MonitoringForwarder_get_participant(forwarder_));
    EXPECT_TRUE(p->lookupTopicDescription(DDS_MONITORING_LOGGING_TOPIC_NAME).topic == nullptr);
    /* The cache reader itself is none of the three readers. */
    DDS_DataReader *foreign = ORX_MonitoringForwarder_get_event_cache_reader(forwarder_);
    DDS_SampleInfo info{};
    info.valid_data = 1;
    DDS_Monitoring_Event *e = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
    // The info claims valid data and the event is real, so the refusal is down to the reader
    // alone.
    EXPECT_FALSE(zeph::monitoring::detail::forwarderAddSampleToCacheReader(forwarder_->entities, foreign, e, &info));
    EXPECT_TRUE(logtest::logged("Monitoring Forwarder cache reader for")) << logtest::allLogged();
    DDS_Monitoring_EventPluginSupport_destroy_data(e);
    EXPECT_TRUE(takeEvents(foreign).empty());
    /* A sample info without valid data and alive adds nothing and
     * succeeds. */
    info.valid_data = 0;
    info.instance_state = DDS_ALIVE_INSTANCE_STATE;
    // The reader is one of the forwarder's own this time, and the sample may be null because there
    // is no data to add.
    EXPECT_TRUE(zeph::monitoring::detail::forwarderAddSampleToCacheReader(
        forwarder_->entities, forwarder_->entities->event_reader, nullptr, &info));
    EXPECT_TRUE(takeEvents(foreign).empty());
}

TEST(MonitoringForwarderProperty, DefaultsAndNullDelete)
{
    ORX_MonitoringForwarderProperty_t p;
    // A non-zero fill, so that the zero and null defaults checked below must have been written by
    // finalize and were not there by chance.
    memset(&p, 0x5A, sizeof(p));
    ORX_MonitoringForwarderProperty_t_finalize(&p);
    EXPECT_EQ(p.domain_id, 2);
    EXPECT_EQ(p.participant_qos, nullptr);
    EXPECT_EQ(p.event_reader_qos, nullptr);
    EXPECT_EQ(p.response_timeout.sec, 10);
    EXPECT_EQ(p.response_timeout.nanosec, 0u);
    EXPECT_TRUE(p.enable_logging);
    EXPECT_EQ(p.subscription_matched_listener, nullptr);
    // Deleting null must do nothing; the fixture's TearDown depends on it.
    ORX_MonitoringForwarder_delete(nullptr);
}

} // namespace
} // namespace forwardertest
