/* Monitoring through zephc: a participant created without monitoring calls
 * nothing of the library; one created with it brings up the library's
 * participant with its three writers, and on the wire (tshark on
 * loopback) the Periodic writer is best effort (no HEARTBEAT) while the
 * Event and Logging writers are reliable. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "monitoring/dataModel/EntityStatusTypes.h"
#include "monitoring/monitoringClass/MonitoringClass.h"
#include "support/LiveCapture.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "pres/participant/Topic.h"
#include "pres/psService/localEndpoint/PsEndpointListener.h"
#include "zephc/DdsMonitoringUpdate.h"
#include "zephc/MonitoringStart.h"
#include "zephc/MonitoringUpdates.h"
#include "zephc/Zephc.h"

namespace monitoringenabledtest {
namespace {

using namespace std::chrono_literals;

// Shared between the counting entry point and the tests. It is atomic, so the count holds
// whichever thread makes the call, and SetUp sets it back to zero so that a test sees only its own
// calls.
std::atomic<int> g_initializeCalls{0};

// Counts the call and then forwards to the real initialize, so a monitored participant still runs
// against the real library and the tests can tell how often it was brought up.
ORX_MonitoringGlobals *countingInitialize()
{
    ++g_initializeCalls;
    return ORX_Monitoring_initialize();
}

// Puts the counting entry point in place for the length of one test. The two methods mirror each
// other: the log fixture's base part is set up first and torn down last.
class MonitoringEnabledTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        // Only the fatal and error bits are on, so the library's warnings and lower levels do not
        // fill the log that failed assertions print.
        ORX_MonitoringLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR;
        g_initializeCalls = 0;
        // Has to happen before a test creates its first monitored participant, since the call is
        // counted only if creation finds this entry point.
        ORX_Monitoring_setEntryPointI(countingInitialize);
    }
    void TearDown() override
    {
        // The entry point is global to the process and would outlive the test, so it is taken out
        // again here.
        ORX_Monitoring_setEntryPointI(nullptr);
        logtest::LogFixture::TearDown();
    }
};

// Base options for applications and subscriber alike. With loopback as the only initial peer and
// no multicast address, discovery is unicast on this host, which is also where the capture
// listens. Callers add monitoring, a service kind or transports to the copy they get.
zephc::ParticipantOptions options(int32_t domain)
{
    zephc::ParticipantOptions o;
    o.domainId = domain;
    o.initialPeers = {"127.0.0.1"};
    o.multicastAddress.clear();
    return o;
}

TEST_F(MonitoringEnabledTest, WithoutMonitoringNothingOfTheLibraryIsCalled)
{
    auto participant = zephc::Participant::create(options(testsupport::claimedDomain()));
    ASSERT_NE(participant, nullptr);
    EXPECT_EQ(g_initializeCalls.load(), 0);
    EXPECT_EQ(ORX_MonitoringGlobals_get_instance()->monitoringClass, nullptr);
    // With no class set the lock answers NOT_ENABLED, as distinct from the OK that the entity
    // update test gets once a monitored participant exists.
    EXPECT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 0, nullptr),
              ORX_MONITORING_LOCK_NOT_ENABLED);
}

/* A collecting service's subscriber of the three monitoring topics on the
 * monitoring domain (any other participant the library's ignores). */
struct MonitoringSubscriber {
    // The readers below are made from this participant and belong to it, so their pointers must
    // not be used once it is reset.
    std::unique_ptr<zephc::Participant> participant;
    // Index 0 is Event, 1 Periodic and 2 Logging, the order of the topics table in start and of
    // the taken counters in the test.
    zephc::Reader *readers[3] = {};

    // Stops at the first step that fails and returns false. The readers not yet made are then
    // null, so the array may be used only after a true result.
    bool start(int32_t domain)
    {
        zephc::ParticipantOptions o = options(domain);
        o.serviceKind = zephc::SERVICE_KIND_COLLECTING;
        /* UDP alone, so that the library's writers reach it over loopback
         * (where the capture sees them) rather than within the process. */
        o.transports = zephc::TRANSPORT_UDPV4;
        participant = zephc::Participant::create(o);
        if (participant == nullptr) return false;
        DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant.get());
        // The types are registered on the DDS handle of the same participant, and before the
        // topics, because createTopic below refers to them by name.
        if (DDS_Monitoring_EventTypeSupport_register_type(p, DDS_MONITORING_EVENT_TYPE_NAME) != DDS_RETCODE_OK ||
            DDS_Monitoring_PeriodicTypeSupport_register_type(p, DDS_MONITORING_PERIODIC_TYPE_NAME) != DDS_RETCODE_OK ||
            DDS_Monitoring_LoggingTypeSupport_register_type(p, DDS_MONITORING_LOGGING_TYPE_NAME) != DDS_RETCODE_OK) {
            return false;
        }
        const struct {
            const char *topic;
            const char *type;
            // A reliable reader does not match a best effort writer in DDS. Asking for Reliable on
            // the Periodic topic would therefore leave its reader unmatched until waitForMatch
            // runs out.
            zephc::Reliability reliability;
        } topics[3] = {
            {DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME, zephc::Reliability::Reliable},
            {DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME, zephc::Reliability::BestEffort},
            {DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME, zephc::Reliability::Reliable}};
        for (int i = 0; i < 3; ++i) {
            zephc::Topic *t = participant->createTopic(topics[i].topic, topics[i].type);
            if (t == nullptr) return false;
            zephc::EndpointQos qos;
            qos.reliability = topics[i].reliability;
            // Keeps each sample until it is taken, so later writes of the polling loop do not
            // replace earlier ones.
            qos.history = zephc::HistoryKind::KeepAll;
            readers[i] = participant->createReader(t, qos);
            if (readers[i] == nullptr) return false;
        }
        return true;
    }
};

// Lays the four words of the guid out as 16 octets, most significant first. Shifts are used
// instead of a memory copy, so the result is the same on hosts of either byte order.
std::array<uint8_t, 16> guidOctets(const zephc::Guid &g)
{
    std::array<uint8_t, 16> out{};
    const uint32_t words[4] = {g.hostId, g.appId, g.instanceId, g.objectId};
    // i / 4 picks the word and i % 4 the octet in it. For objectId 0x000001C1, i = 12 to 15 shift
    // by 24, 16, 8 and 0 and give 00, 00, 01, C1.
    for (int i = 0; i < 16; ++i) out[(size_t)i] = (uint8_t)(words[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

/* The resource standing for entity, or null (the registry's list, walked
 * while only this thread changes it). */
const ORX_MonitoringResource *resourceOf(ORX_MonitoringClassImpl *c, const void *entity)
{
    // A linear search by address. The entity is only compared and not followed, so a test can also
    // ask for one it has just deleted and expect null. The result points into the registry and is
    // good only while that resource exists.
    for (ORX_MonitoringResource *r = ORX_MonitoringResourceRegistry_getFirstResource(c->resource_registry, 0, 0);
         r != nullptr; r = ORX_MonitoringResourceRegistry_getNextResource(c->resource_registry, r, 0, 0, 0)) {
        if (r->entity == entity) return r;
    }
    return nullptr;
}

// Builds the tshark display filter for one writer from the last four octets of its guid, the
// entity id: octets 00 00 01 C1 would give 0x000001c1. The guid prefix is not compared. The writer
// must still exist when this is called.
std::string writerFilter(DDS_DataWriter *writer)
{
    DDS_GUID_t guid;
    if (DDS_Entity_get_guid(DDS_DataWriter_as_entity(writer), &guid) != DDS_RETCODE_OK) return "false";
    // The fixed text is 24 characters and the id 8 hex digits, so with the terminator 33 of the 64
    // bytes are used.
    char text[64];
    snprintf(text, sizeof(text), "rtps.sm.wrEntityId == 0x%02x%02x%02x%02x", guid.value[12], guid.value[13],
             guid.value[14], guid.value[15]);
    return text;
}

TEST_F(MonitoringEnabledTest, MonitoredParticipantBringsUpTheLibrarysWriters)
{
    const int32_t monitoringDomain = testsupport::claimedDomain(1);
    // The default RTPS port mapping starts at 7400 and gives each domain 250 ports. Domain 3, for
    // example, gets 8150 to 8399, so the range captured below holds the monitoring domain and not
    // its neighbours.
    const int32_t base = 7400 + 250 * monitoringDomain;
    pcaptest::LiveCapture capture;
    // Started before any participant exists, so that the first packets are in the file too. A
    // failed start does not end the test; it only leaves out the checks on the wire at the end.
    const bool capturing =
        capture.start("lo", "udp portrange " + std::to_string(base) + "-" + std::to_string(base + 249));

    ORX_MonitoringProperty_t property;
    // Paired with finalize_ex at the end of the test. The options hold only a pointer to the
    // property, so it has to stay alive and initialized while participants are created from them.
    ORX_MonitoringProperty_t_initialize(&property);
    property.domain_id = monitoringDomain;
    zephc::ParticipantOptions monitored = options(testsupport::claimedDomain());
    monitored.monitoring = &property;
    auto application = zephc::Participant::create(monitored);
    ASSERT_NE(application, nullptr) << logtest::allLogged();
    EXPECT_EQ(g_initializeCalls.load(), 1);
    /* A second monitored participant shares the library. */
    auto second = zephc::Participant::create(monitored);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(g_initializeCalls.load(), 1);
    // The second participant goes while the first is still there. The class must survive this,
    // which the null check below shows.
    second.reset();

    // The implementation type gives access to the registry and the library's own entities. The
    // pointer is good only while a monitored participant lives: after application.reset() the
    // global one is null.
    auto *c = static_cast<ORX_MonitoringClassImpl *>(ORX_MonitoringGlobals_get_instance()->monitoringClass);
    ASSERT_NE(c, nullptr);
    /* The participant and its writer are resources of the registry, the
     * writer gone with its deletion. */
    const zephc::GuidPrefix prefix = application->guidPrefix();
    const ORX_MonitoringResource *participantResource = resourceOf(c, application.get());
    ASSERT_NE(participantResource, nullptr) << logtest::allLogged();
    EXPECT_EQ(participantResource->class_id, 0x05EA8ECBu);
    // The expected guid is the participant's own prefix followed by 0x000001C1, the entity id RTPS
    // gives to participants. All 16 octets are compared.
    EXPECT_EQ(memcmp(participantResource->user_resource_guid,
                     guidOctets({prefix.hostId, prefix.appId, prefix.instanceId, 0x000001C1u}).data(), 16),
              0);
    // The application borrows the Logging type for its own topic, which saves defining one for the
    // test. Registering it also makes the type resource looked up further down.
    ASSERT_EQ(DDS_Monitoring_LoggingTypeSupport_register_type(DDS_DomainParticipant_of(application.get()),
                                                              DDS_MONITORING_LOGGING_TYPE_NAME),
              DDS_RETCODE_OK);
    zephc::Topic *appTopic = application->createTopic("appTopic", DDS_MONITORING_LOGGING_TYPE_NAME);
    ASSERT_NE(appTopic, nullptr);
    zephc::Writer *appWriter = application->createWriter(appTopic, zephc::EndpointQos{});
    ASSERT_NE(appWriter, nullptr);
    const ORX_MonitoringResource *writerResource = resourceOf(c, appWriter);
    ASSERT_NE(writerResource, nullptr);
    EXPECT_EQ(writerResource->class_id, 0x087D172Cu);
    /* Under the publisher zephc made for it alone, itself under the
     * participant: .../domain_participants/P/publishers/B/data_writers/W. */
    ASSERT_NE(writerResource->parent, nullptr);
    EXPECT_EQ(writerResource->parent->class_id, 0x06EDAD52u);
    EXPECT_EQ(writerResource->parent->parent, participantResource);
    const ORX_MonitoringResource *typeResource = nullptr;
    // The participant's children are of mixed classes, the publisher checked above being one of
    // them, so the type has to be picked out by its class id.
    for (const ORX_MonitoringResource *child = participantResource->first_child; child != nullptr;
         child = child->next_sibling) {
        if (child->class_id == 0x02CC9D59u) typeResource = child;
    }
    ASSERT_NE(typeResource, nullptr) << "the registered type";
    EXPECT_STREQ(typeResource->name, DDS_MONITORING_LOGGING_TYPE_NAME);
    // Saved before the writer is deleted, because the writer's resource and its parent can no
    // longer be read afterwards. Only the address is needed for the later lookup.
    const void *publisherEntity = writerResource->parent->entity;
    /* The class gives zephc's writers callbacks that read the core's
     * counts, on any thread (the periodic collector's is not zephc's). */
    ASSERT_NE(writerResource->callbacks.get_metric_group, nullptr);
    // Event groups are numbered first, so their count is the index of the first group after them,
    // here the cache status. With five event groups, for example, they would be 0 to 4 and this
    // one 5.
    const uint32_t cacheGroup = ORX_Monitoring_getResourceInfo(0x087D172Cu)->event_group_count;
    // Both start at values that cannot pass for a result: success is 0 and a sample count is not
    // negative. A callback that stored nothing therefore fails the checks.
    int32_t rc = -1;
    int64_t sampleCount = -2;
    // Joining at once means the captured variables are read only after the thread has ended. The
    // count is copied out before return_metric_group gives the value back, and that call is made
    // after a failed get too.
    std::thread([&] {
        void *value = nullptr;
        rc = writerResource->callbacks.get_metric_group(&value, writerResource->entity, nullptr, cacheGroup);
        if (rc == 0) sampleCount = static_cast<DDS_Monitoring_DataWriterCacheStatus *>(value)->sample_count;
        writerResource->callbacks.return_metric_group(value, cacheGroup);
    }).join();
    EXPECT_EQ(rc, 0);
    // Nothing has been written or deleted since the callback ran, so both ways of reading the
    // count must agree.
    EXPECT_EQ(sampleCount, appWriter->counts().sampleCount);
    ASSERT_NE(resourceOf(c, appTopic), nullptr);
    EXPECT_EQ(resourceOf(c, appTopic)->class_id, 0x0C689B9Du);
    // From here on appWriter and writerResource are dangling. The lookups that follow use the old
    // addresses as search keys only.
    EXPECT_TRUE(application->deleteWriter(appWriter));
    EXPECT_EQ(resourceOf(c, appWriter), nullptr);
    EXPECT_EQ(resourceOf(c, publisherEntity), nullptr) << "its publisher went with it";
    ORX_MonitoringLibraryEntities *e = c->library_entities;
    ASSERT_NE(e, nullptr);
    // The test writes through the library's own three writers, so their reliability is seen on the
    // wire without waiting for the library to have something to report.
    ASSERT_TRUE(e->event_writer && e->periodic_writer && e->logging_writer);

    MonitoringSubscriber subscriber;
    ASSERT_TRUE(subscriber.start(monitoringDomain)) << logtest::allLogged();
    // All three readers must match before writing begins. Each may take up to 60 seconds.
    for (zephc::Reader *r : subscriber.readers) ASSERT_TRUE(r->waitForMatch(1, 60s)) << logtest::allLogged();
    /* Samples on each topic until one of each arrived: a volatile writer
     * drops what it writes before it has matched the reader (the reader
     * may match first). */
    DDS_Monitoring_Event *event = DDS_Monitoring_EventTypeSupport_create_data();
    DDS_Monitoring_Periodic *periodic = DDS_Monitoring_PeriodicTypeSupport_create_data();
    DDS_Monitoring_Logging *logging = DDS_Monitoring_LoggingTypeSupport_create_data();
    ASSERT_TRUE(event && periodic && logging);
    int taken[3] = {};
    // Each round writes only to the topics that have delivered nothing yet, waits 50 ms and takes
    // from all three readers. A topic that is done is not written again, and the loop ends when
    // all have delivered or after 30 seconds.
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            if (taken[0] == 0) {
                // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which a
                // lambda yielding bool cannot do.
                EXPECT_EQ(DDS_Monitoring_EventDataWriter_write(e->event_writer, event, &DDS_HANDLE_NIL),
                          DDS_RETCODE_OK);
            }
            if (taken[1] == 0) {
                EXPECT_EQ(DDS_Monitoring_PeriodicDataWriter_write(e->periodic_writer, periodic, &DDS_HANDLE_NIL),
                          DDS_RETCODE_OK);
            }
            if (taken[2] == 0) {
                EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_write(e->logging_writer, logging, &DDS_HANDLE_NIL),
                          DDS_RETCODE_OK);
            }
            std::this_thread::sleep_for(50ms);
            for (int i = 0; i < 3; ++i) {
                // take adds the number of samples it handed to the callback, which can stay empty
                // because the contents are not examined.
                taken[i] += subscriber.readers[i]->take([](const zephc::SampleInfo &, const void *) {});
            }
            return taken[0] > 0 && taken[1] > 0 && taken[2] > 0;
        },
        30s))
        << taken[0] << " " << taken[1] << " " << taken[2];
    DDS_Monitoring_EventTypeSupport_delete_data(event);
    DDS_Monitoring_PeriodicTypeSupport_delete_data(periodic);
    DDS_Monitoring_LoggingTypeSupport_delete_data(logging);
    // The filters are built now because they read the guids from the writers, which are gone once
    // the application is reset below.
    const std::string eventWriter = writerFilter(e->event_writer);
    const std::string periodicWriter = writerFilter(e->periodic_writer);
    const std::string loggingWriter = writerFilter(e->logging_writer);

    // The subscriber is not monitored, so its going leaves the library up. The application is the
    // last monitored participant, and with it the class has to disappear.
    subscriber.participant.reset();
    application.reset();
    EXPECT_EQ(ORX_MonitoringGlobals_get_instance()->monitoringClass, nullptr);
    ORX_MonitoringProperty_t_finalize_ex(&property);
    // Comes after the checks within the process and the cleanup, so a host without a working
    // tshark still runs those and skips only the packet counts.
    if (!capturing) GTEST_SKIP() << "no live capture here (tshark absent or cannot capture)";
    // The capture is ended before its file is read for the counts below.
    capture.stop();
    /* HEARTBEAT 0x07, DATA 0x15. */
    EXPECT_GT(pcaptest::packetsMatching(capture.file, "rtps.sm.id == 0x15 && " + periodicWriter), 0u) << periodicWriter;
    EXPECT_EQ(pcaptest::packetsMatching(capture.file, "rtps.sm.id == 0x07 && " + periodicWriter), 0u);
    EXPECT_GT(pcaptest::packetsMatching(capture.file, "rtps.sm.id == 0x07 && " + eventWriter), 0u) << eventWriter;
    EXPECT_GT(pcaptest::packetsMatching(capture.file, "rtps.sm.id == 0x07 && " + loggingWriter), 0u);
}

/* zephc's update records reach the update slot only for the class and
 * group whose value they make; any other pairing is refused (a value
 * copied as another group's type would be garbage). */
TEST_F(MonitoringEnabledTest, EntityUpdatesAreTakenOnlyForTheirClassAndGroup)
{
    ORX_MonitoringProperty_t property;
    ORX_MonitoringProperty_t_initialize(&property);
    property.domain_id = testsupport::claimedDomain(1);
    zephc::ParticipantOptions monitored = options(testsupport::claimedDomain());
    monitored.monitoring = &property;
    auto application = zephc::Participant::create(monitored);
    ASSERT_NE(application, nullptr) << logtest::allLogged();
    // Creating the monitored participant must have put zephc's function into the core's hook,
    // through which the core's status changes arrive.
    EXPECT_EQ(PRESMonitoring_getPushEventMetricToDdsFunction(), &zeph::zephc::detail::pushEventMetric);
    ASSERT_EQ(DDS_Monitoring_LoggingTypeSupport_register_type(DDS_DomainParticipant_of(application.get()),
                                                              DDS_MONITORING_LOGGING_TYPE_NAME),
              DDS_RETCODE_OK);
    zephc::Topic *topic = application->createTopic("updatedTopic", DDS_MONITORING_LOGGING_TYPE_NAME);
    ASSERT_NE(topic, nullptr);
    zephc::Writer *writer = application->createWriter(topic, zephc::EndpointQos{});
    ASSERT_NE(writer, nullptr);
    auto *c = static_cast<ORX_MonitoringClassImpl *>(ORX_MonitoringGlobals_get_instance()->monitoringClass);
    ASSERT_NE(c, nullptr);
    // The lookup returns const for the tests that only read, while posting an update takes a
    // resource it may change.
    ORX_MonitoringResource *writerResource = const_cast<ORX_MonitoringResource *>(resourceOf(c, writer));
    ASSERT_NE(writerResource, nullptr);
    ORX_MonitoringResource *publisherResource = writerResource->parent;
    ASSERT_NE(publisherResource, nullptr);
    zephc::Reader *reader = application->createReader(topic, zephc::EndpointQos{});
    ASSERT_NE(reader, nullptr);
    ORX_MonitoringResource *readerResource = const_cast<ORX_MonitoringResource *>(resourceOf(c, reader));
    ORX_MonitoringResource *topicResource = const_cast<ORX_MonitoringResource *>(resourceOf(c, topic));
    ASSERT_TRUE(readerResource != nullptr && topicResource != nullptr);

    // Two names, to agree with the partition_count of 2 that the loop sets.
    const char *names[] = {"a", "b"};
    // Each row pairs a resource, an update kind and a group; expected is 1 when the post is taken
    // and 0 when it is refused. Most refusals differ from an accepted row in one respect, such as
    // a writer where the publisher is needed, or the COUNT kind for a group that takes
    // INCOMPATIBLE_QOS.
    const struct {
        const char *what;
        ORX_MonitoringResource *resource;
        int32_t kind;
        uint32_t group;
        const char *const *names;
        int32_t expected;
    } cases[] = {
        {"matched, writer's group", writerResource, ORX_MONITORING_ENTITY_UPDATE_MATCHED,
         ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED_1, nullptr, 1},
        {"matched, another writer group", writerResource, ORX_MONITORING_ENTITY_UPDATE_MATCHED, 2u, nullptr, 0},
        {"matched, a reader's group index", writerResource, ORX_MONITORING_ENTITY_UPDATE_MATCHED,
         ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED_1, nullptr, 0},
        {"partition, writer", writerResource, ORX_MONITORING_ENTITY_UPDATE_PARTITION,
         ORX_MONITORING_GROUP_GROUP_PARTITION, names, 0},
        {"partition, publisher", publisherResource, ORX_MONITORING_ENTITY_UPDATE_PARTITION,
         ORX_MONITORING_GROUP_GROUP_PARTITION, names, 1},
        {"partition without names", publisherResource, ORX_MONITORING_ENTITY_UPDATE_PARTITION,
         ORX_MONITORING_GROUP_GROUP_PARTITION, nullptr, 0},
        {"matched, publisher", publisherResource, ORX_MONITORING_ENTITY_UPDATE_MATCHED,
         ORX_MONITORING_GROUP_GROUP_PARTITION, nullptr, 0},
        {"no kind", publisherResource, ORX_MONITORING_ENTITY_UPDATE_NONE, ORX_MONITORING_GROUP_GROUP_PARTITION, nullptr,
         0},
        {"count, liveliness lost", writerResource, ORX_MONITORING_ENTITY_UPDATE_COUNT,
         ORX_MONITORING_WRITER_GROUP_LIVELINESS_LOST, nullptr, 1},
        {"count, offered deadline missed", writerResource, ORX_MONITORING_ENTITY_UPDATE_COUNT,
         ORX_MONITORING_WRITER_GROUP_OFFERED_DEADLINE_MISSED, nullptr, 1},
        {"incompatible, offered", writerResource, ORX_MONITORING_ENTITY_UPDATE_INCOMPATIBLE_QOS,
         ORX_MONITORING_WRITER_GROUP_OFFERED_INCOMPATIBLE_QOS, nullptr, 1},
        {"count, the writer's incompatible group", writerResource, ORX_MONITORING_ENTITY_UPDATE_COUNT,
         ORX_MONITORING_WRITER_GROUP_OFFERED_INCOMPATIBLE_QOS, nullptr, 0},
        {"liveliness changed, a writer", writerResource, ORX_MONITORING_ENTITY_UPDATE_LIVELINESS_CHANGED,
         ORX_MONITORING_READER_GROUP_LIVELINESS_CHANGED, nullptr, 0},
        {"count, sample rejected", readerResource, ORX_MONITORING_ENTITY_UPDATE_COUNT,
         ORX_MONITORING_READER_GROUP_SAMPLE_REJECTED, nullptr, 1},
        {"liveliness changed, reader", readerResource, ORX_MONITORING_ENTITY_UPDATE_LIVELINESS_CHANGED,
         ORX_MONITORING_READER_GROUP_LIVELINESS_CHANGED, nullptr, 1},
        {"count, the reader's liveliness group", readerResource, ORX_MONITORING_ENTITY_UPDATE_COUNT,
         ORX_MONITORING_READER_GROUP_LIVELINESS_CHANGED, nullptr, 0},
        {"count, requested deadline missed", readerResource, ORX_MONITORING_ENTITY_UPDATE_COUNT,
         ORX_MONITORING_READER_GROUP_REQUESTED_DEADLINE_MISSED, nullptr, 1},
        {"incompatible, requested", readerResource, ORX_MONITORING_ENTITY_UPDATE_INCOMPATIBLE_QOS,
         ORX_MONITORING_READER_GROUP_REQUESTED_INCOMPATIBLE_QOS, nullptr, 1},
        {"count, sample lost", readerResource, ORX_MONITORING_ENTITY_UPDATE_COUNT,
         ORX_MONITORING_READER_GROUP_SAMPLE_LOST, nullptr, 1},
        {"matched, reader", readerResource, ORX_MONITORING_ENTITY_UPDATE_MATCHED,
         ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED, nullptr, 1},
        {"matched, a writer's group index on a reader", readerResource, ORX_MONITORING_ENTITY_UPDATE_MATCHED,
         ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED, nullptr, 0},
        {"count, inconsistent topic", topicResource, ORX_MONITORING_ENTITY_UPDATE_COUNT,
         ORX_MONITORING_TOPIC_GROUP_INCONSISTENT_TOPIC, nullptr, 1},
        {"matched, topic", topicResource, ORX_MONITORING_ENTITY_UPDATE_MATCHED,
         ORX_MONITORING_TOPIC_GROUP_INCONSISTENT_TOPIC, nullptr, 0},
    };
    // The operations sit in the head, and this cast relies on the head being at the very start of
    // the implementation object.
    auto *head = reinterpret_cast<ORX_MonitoringClassHead *>(c);
    for (const auto &k : cases) {
        // A fresh record for each row. The matched and partition fields are filled whatever the
        // kind, so in the row without names a count of 2 meets a null list and must be refused.
        ORX_MonitoringEntityUpdate u = ORX_MONITORING_ENTITY_UPDATE_INITIALIZER;
        u.kind = k.kind;
        u.matched.current_count = 1;
        u.partition_count = 2;
        u.partition_names = k.names;
        const uint32_t index = k.resource->concurrency_index;
        // The post is made under the event lock of the resource's own concurrency index, and the
        // unlock uses the same kind and index. The check in between is an EXPECT, so a failing row
        // still reaches the unlock and cannot block the next one.
        ASSERT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1, 1, nullptr), ORX_MONITORING_LOCK_OK);
        EXPECT_EQ(head->ops.postEventUpdateTask(c, &u, k.resource, k.group), k.expected) << k.what;
        (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1);
    }
    /* A partition change of the writer goes the same way, from zephc. */
    EXPECT_TRUE(writer->setPartition({"moved"}));
    application.reset();
    EXPECT_EQ(ORX_MonitoringGlobals_get_instance()->monitoringClass, nullptr);
    ORX_MonitoringProperty_t_finalize_ex(&property);
}

/* The core's statuses as the hook gets them become zephc's update record
 * of the right kind and groups; metrics without a group of zephc's
 * entities are not reported. */
TEST(MonitoringHookMetrics, EachStatusBecomesItsUpdateAndGroups)
{
    // Needs no participant or fixture, since the conversion works on plain values. The totals run
    // from 3 to 13 without repeats, 8 being an alive count, so a record filled from the wrong
    // status shows up by its number.
    PRESPublicationMatchStatus published{};
    published.total_count = 3;
    published.current_count = 2;
    PRESLivelinessLostStatus livelinessLost{4, 1};
    PRESOfferedDeadlineMissedStatus offeredDeadline{};
    offeredDeadline.total_count = 5;
    offeredDeadline.total_count_change = 2;
    PRESOfferedIncompatibleQosStatus offeredQos{};
    offeredQos.total_count = 6;
    offeredQos.last_policy_id = PRES_QOS_POLICY_ID_RELIABILITY;
    PRESSampleRejectedStatus rejected{};
    rejected.total_count = 7;
    PRESLivelinessChangedStatus livelinessChanged{};
    livelinessChanged.alive_count = 8;
    livelinessChanged.not_alive_count = 1;
    PRESRequestedDeadlineMissedStatus requestedDeadline{};
    requestedDeadline.total_count = 9;
    PRESRequestedIncompatibleQosStatus requestedQos{};
    requestedQos.total_count = 10;
    requestedQos.last_policy_id = 2;
    PRESSampleLostStatus lost{11, 1, 0};
    PRESSubscriptionMatchStatus subscribed{};
    subscribed.total_count = 12;
    PRESInconsistentTopicStatus inconsistent{13, 1};
    constexpr uint32_t W = PRES_MONITORING_WRITER_CLASS_CODE;
    constexpr uint32_t R = PRES_MONITORING_READER_CLASS_CODE;
    constexpr uint32_t T = PRES_MONITORING_TOPIC_CLASS;
    const struct {
        const char *what;
        const void *value;
        // Class and metric choose the conversion together: the last row passes the same status and
        // metric as the first, but under a class that is not known, and must not be reported.
        uint32_t entityClass;
        int32_t metric;
        int32_t kind; /* NONE: not reported */
        // A match status goes to two groups, the other reported ones to one. Where groupCount is 1
        // the second entry is filler and is not compared.
        uint32_t groups[2];
        int groupCount;
        int32_t total; /* the record's total count of its kind */
    } cases[] = {
        {"publication matched",
         &published,
         W,
         PRES_MONITORING_METRIC_PUBLICATION_MATCHED,
         ORX_MONITORING_ENTITY_UPDATE_MATCHED,
         {ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED, ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED_1},
         2,
         3},
        {"liveliness lost",
         &livelinessLost,
         W,
         PRES_MONITORING_METRIC_LIVELINESS_LOST,
         ORX_MONITORING_ENTITY_UPDATE_COUNT,
         {ORX_MONITORING_WRITER_GROUP_LIVELINESS_LOST, 0},
         1,
         4},
        {"offered deadline missed",
         &offeredDeadline,
         W,
         PRES_MONITORING_METRIC_OFFERED_DEADLINE_MISSED,
         ORX_MONITORING_ENTITY_UPDATE_COUNT,
         {ORX_MONITORING_WRITER_GROUP_OFFERED_DEADLINE_MISSED, 0},
         1,
         5},
        {"offered incompatible QoS",
         &offeredQos,
         W,
         PRES_MONITORING_METRIC_OFFERED_INCOMPATIBLE_QOS,
         ORX_MONITORING_ENTITY_UPDATE_INCOMPATIBLE_QOS,
         {ORX_MONITORING_WRITER_GROUP_OFFERED_INCOMPATIBLE_QOS, 0},
         1,
         6},
        {"a writer's liveliness changed",
         &livelinessChanged,
         W,
         PRES_MONITORING_METRIC_WRITER_LIVELINESS_CHANGED,
         ORX_MONITORING_ENTITY_UPDATE_NONE,
         {0, 0},
         0,
         0},
        {"sample rejected",
         &rejected,
         R,
         PRES_MONITORING_METRIC_SAMPLE_REJECTED,
         ORX_MONITORING_ENTITY_UPDATE_COUNT,
         {ORX_MONITORING_READER_GROUP_SAMPLE_REJECTED, 0},
         1,
         7},
        {"liveliness changed",
         &livelinessChanged,
         R,
         PRES_MONITORING_METRIC_READER_LIVELINESS_CHANGED,
         ORX_MONITORING_ENTITY_UPDATE_LIVELINESS_CHANGED,
         {ORX_MONITORING_READER_GROUP_LIVELINESS_CHANGED, 0},
         1,
         8},
        {"requested deadline missed",
         &requestedDeadline,
         R,
         PRES_MONITORING_METRIC_REQUESTED_DEADLINE_MISSED,
         ORX_MONITORING_ENTITY_UPDATE_COUNT,
         {ORX_MONITORING_READER_GROUP_REQUESTED_DEADLINE_MISSED, 0},
         1,
         9},
        {"requested incompatible QoS",
         &requestedQos,
         R,
         PRES_MONITORING_METRIC_REQUESTED_INCOMPATIBLE_QOS,
         ORX_MONITORING_ENTITY_UPDATE_INCOMPATIBLE_QOS,
         {ORX_MONITORING_READER_GROUP_REQUESTED_INCOMPATIBLE_QOS, 0},
         1,
         10},
        {"sample lost",
         &lost,
         R,
         PRES_MONITORING_METRIC_SAMPLE_LOST,
         ORX_MONITORING_ENTITY_UPDATE_COUNT,
         {ORX_MONITORING_READER_GROUP_SAMPLE_LOST, 0},
         1,
         11},
        {"subscription matched",
         &subscribed,
         R,
         PRES_MONITORING_METRIC_SUBSCRIPTION_MATCHED,
         ORX_MONITORING_ENTITY_UPDATE_MATCHED,
         {ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED, ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED_1},
         2,
         12},
        {"inconsistent topic",
         &inconsistent,
         T,
         PRES_MONITORING_TOPIC_INCONSISTENT_TOPIC_STATUS,
         ORX_MONITORING_ENTITY_UPDATE_COUNT,
         {ORX_MONITORING_TOPIC_GROUP_INCONSISTENT_TOPIC, 0},
         1,
         13},
        {"a topic's deadline",
         &offeredDeadline,
         T,
         PRES_MONITORING_TOPIC_DEADLINE,
         ORX_MONITORING_ENTITY_UPDATE_NONE,
         {0, 0},
         0,
         0},
        {"another class",
         &published,
         0x12345678u,
         PRES_MONITORING_METRIC_PUBLICATION_MATCHED,
         ORX_MONITORING_ENTITY_UPDATE_NONE,
         {0, 0},
         0,
         0},
    };
    for (const auto &k : cases) {
        ORX_MonitoringEntityUpdate u = ORX_MONITORING_ENTITY_UPDATE_INITIALIZER;
        // 99 and -1 are not expected in any row, so an output the conversion left unset cannot
        // pass for a valid group index or count.
        uint32_t groups[2] = {99, 99};
        int groupCount = -1;
        const bool reported =
            zeph::zephc::detail::updateOfHookMetric(k.value, k.entityClass, k.metric, &u, groups, &groupCount);
        EXPECT_EQ(reported, k.kind != ORX_MONITORING_ENTITY_UPDATE_NONE) << k.what;
        // When nothing is reported the outputs mean nothing, so they are not looked at.
        if (!reported) continue;
        EXPECT_EQ(u.kind, k.kind) << k.what;
        // An ASSERT, because the count bounds the loop below: with more than 2 it would read past
        // the end of both arrays.
        ASSERT_EQ(groupCount, k.groupCount) << k.what;
        for (int i = 0; i < groupCount; ++i) EXPECT_EQ(groups[i], k.groups[i]) << k.what;
        // Only the part of the record that belongs to its kind is read. Liveliness is what
        // remains, as NONE was left above, and its alive count stands in for a total: 8 in the
        // table.
        const int32_t total = u.kind == ORX_MONITORING_ENTITY_UPDATE_MATCHED            ? u.matched.total_count
                              : u.kind == ORX_MONITORING_ENTITY_UPDATE_COUNT            ? u.count.total_count
                              : u.kind == ORX_MONITORING_ENTITY_UPDATE_INCOMPATIBLE_QOS ? u.incompatible.total_count
                                                                                        : u.liveliness.alive_count;
        EXPECT_EQ(total, k.total) << k.what;
    }
    /* The fields besides the totals. */
    ORX_MonitoringEntityUpdate u = ORX_MONITORING_ENTITY_UPDATE_INITIALIZER;
    // The record and the outputs are reused for the calls below without being reset, so each call
    // has to fill in what belongs to its own kind.
    uint32_t groups[2];
    int groupCount = 0;
    ASSERT_TRUE(zeph::zephc::detail::updateOfHookMetric(&offeredQos, W, PRES_MONITORING_METRIC_OFFERED_INCOMPATIBLE_QOS,
                                                        &u, groups, &groupCount));
    EXPECT_EQ(u.incompatible.last_policy_id, PRES_QOS_POLICY_ID_RELIABILITY);
    ASSERT_TRUE(zeph::zephc::detail::updateOfHookMetric(&published, W, PRES_MONITORING_METRIC_PUBLICATION_MATCHED, &u,
                                                        groups, &groupCount));
    EXPECT_EQ(u.matched.current_count, 2);
    ASSERT_TRUE(zeph::zephc::detail::updateOfHookMetric(
        &livelinessChanged, R, PRES_MONITORING_METRIC_READER_LIVELINESS_CHANGED, &u, groups, &groupCount));
    EXPECT_EQ(u.liveliness.not_alive_count, 1);
    // A null status is refused even though the class and metric are a pair that the table shows as
    // reported.
    EXPECT_FALSE(zeph::zephc::detail::updateOfHookMetric(nullptr, W, PRES_MONITORING_METRIC_LIVELINESS_LOST, &u, groups,
                                                         &groupCount));
}

} // namespace
} // namespace monitoringenabledtest
