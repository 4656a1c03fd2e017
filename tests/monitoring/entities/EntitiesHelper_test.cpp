/* The enforced QoS rules of monitoring writers and readers, one table of
 * configured QoS per topic with the settings that must come out and the
 * warnings that must be logged; and the topic assertion's refusal of a
 * type outside the three monitoring types. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "monitoring/entities/EntitiesHelper.h"
#include "support/LogFixture.h"
#include "support/TestDomain.h"

namespace entitieshelpertest {
namespace {

// Checks how the helper forces fixed QoS on monitoring writers and readers, and how it makes and
// deletes their topics and publishers. QoS tests pass a configured QoS, or null for the profile's,
// and compare the output and the captured log. The writer rules run from a table of cases; the
// entity tests use a real participant made for each test. All share the log capture set up by this
// fixture, so a body that counts messages relies on having logged nothing else that matches.
class QuietMonitoringLog : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        // The masks are set after the base fixture's own setup so that they are in force when the
        // test body runs. They let fatal, error and warning messages through from all submodules;
        // without the warning bit the counts of broken rules would stay at zero.
        logtest::LogFixture::SetUp();
        ORX_MonitoringLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        ORX_MonitoringLog_g_submoduleMask = 0xFFFFFFFFu;
    }
    /* The warnings logged, each by its first words. */
    static int warnings(const std::string &fragment) { return logtest::countLogged(fragment); }
};

/* A configured writer QoS: what differs from a conforming one. */
struct WriterCase {
    // Becomes the suffix of the test name, so it must be unique in the table and made only of
    // letters, digits and underscores, as gtest requires.
    const char *name;
    // Chooses the rule for reliability: best effort for the periodic topic, reliable for the other
    // two. The remaining rules are the same for each topic.
    const char *topic;
    DDS_ReliabilityQosPolicyKind reliability;
    DDS_DurabilityQosPolicyKind durability;
    DDS_HistoryQosPolicyKind history;
    DDS_PublishModeQosPolicyKind publishMode;
    // Unlimited is the conforming value; the rows with 5 and 7 expect a warning that quotes the
    // number.
    int32_t heartbeatRetries;
    /* The warnings expected, by a fragment each. */
    std::vector<std::string> warnings;
};

// Lets gtest print a failing case by its name instead of as raw bytes.
std::ostream &operator<<(std::ostream &os, const WriterCase &c) { return os << c.name; }

// Short names for topics and QoS kinds, so that a row of the table below reads at a glance.
const char *const EVENT = DDS_MONITORING_EVENT_TOPIC_NAME;
const char *const PERIODIC = DDS_MONITORING_PERIODIC_TOPIC_NAME;
const char *const LOGGING = DDS_MONITORING_LOGGING_TOPIC_NAME;
const auto R = DDS_RELIABLE_RELIABILITY_QOS;
const auto BE = DDS_BEST_EFFORT_RELIABILITY_QOS;
const auto VOL = DDS_VOLATILE_DURABILITY_QOS;
const auto TL = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
const auto ALL = DDS_KEEP_ALL_HISTORY_QOS;
const auto LAST = DDS_KEEP_LAST_HISTORY_QOS;
const auto ASYNC = DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS;
const auto SYNC = DDS_SYNCHRONOUS_PUBLISH_MODE_QOS;
const int32_t UNLIMITED = DDS_LENGTH_UNLIMITED;

// Fragments are matched against the logged text, so they must follow the messages exactly. This
// one includes the required value, to show that the periodic topic is held to best effort.
const std::string RELIABILITY_PERIODIC =
    "The reliability kind Qos of the DCPSPeriodicStatusMonitoring DataWriter must be 'best effort'";
const std::string RELIABILITY_EVENT = "The reliability kind Qos of the DCPSEventStatusMonitoring DataWriter";
// Stops before the topic name so that it fits the logging and the periodic rows alike. The next
// two start after the topic name for the same reason.
const std::string DURABILITY = "The durability kind Qos of the";
const std::string HISTORY = "must be 'KEEP_ALL'";
const std::string PUBLISH_MODE = "must be 'DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS'";
const std::string RETRIES_5 = "max heartbeat retries Qos of the DCPSLoggingStatusMonitoring DataWriter must be "
                              "DDS_LENGTH_UNLIMITED.The value (5)";

// Joins the log fixture with the table, so each row runs as a test of its own with its own setup.
class WriterQosRules : public QuietMonitoringLog, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(WriterQosRules, ConfiguredQosIsOverwrittenWithOneWarningPerBrokenRule)
{
    const WriterCase &c = GetParam();
    // Only the five settings of the row are changed; the others keep their initialized values. The
    // helper reads this QoS and writes its result to a separate one, so the checks below are on
    // the output.
    DDS_DataWriterQos given;
    DDS_DataWriterQos_initialize(&given);
    given.reliability.kind = c.reliability;
    given.durability.kind = c.durability;
    given.history.kind = c.history;
    given.publish_mode.kind = c.publishMode;
    given.protocol.rtps_reliable_writer.max_heartbeat_retries = c.heartbeatRetries;
    DDS_DataWriterQos out;
    DDS_DataWriterQos_initialize(&out);
    ASSERT_EQ(MonitoringEntitiesHelper_getMonitoringWriterQos(&out, DDS_DomainParticipantFactory_get_instance(), &given,
                                                              c.topic),
              1);
    // Wrapping the topic in a string compares the characters; comparing two plain pointers would
    // compare addresses.
    EXPECT_EQ(out.reliability.kind, std::string(c.topic) == PERIODIC ? BE : R);
    EXPECT_EQ(out.durability.kind, VOL);
    EXPECT_EQ(out.history.kind, ALL);
    EXPECT_EQ(out.publish_mode.kind, ASYNC);
    EXPECT_EQ(out.protocol.rtps_reliable_writer.max_heartbeat_retries, UNLIMITED);
    // Expected for each row, although no row lists a warning for it: this flag is set without a
    // message.
    EXPECT_EQ(out.protocol.vendor_specific_entity, DDS_BOOLEAN_TRUE);
    // The total and the loop below work together. The total catches a warning the row does not
    // list, and the loop catches a listed one that is missing or logged twice. For EverythingWrong
    // five rules are broken, so there must be five messages, one per fragment.
    EXPECT_EQ((size_t)logtest::countLogged("overwritten"), c.warnings.size()) << logtest::allLogged();
    for (const std::string &w : c.warnings) EXPECT_EQ(warnings(w), 1) << w << "\n" << logtest::allLogged();
    /* Every warning at warning level. */
    for (uint32_t level : logtest::loggedLevels()) EXPECT_EQ(level, 2u);
    DDS_DataWriterQos_finalize(&out);
    DDS_DataWriterQos_finalize(&given);
}

// The first two rows conform and expect silence. The next two break reliability alone, in opposite
// directions: reliable is wrong for the periodic topic and right for the event topic. The last row
// breaks all five rules at once, to show that one broken rule does not hide the next. A new rule
// in the helper needs a value in each row, and a fragment where the row breaks it.
INSTANTIATE_TEST_SUITE_P(
    Topics, WriterQosRules,
    ::testing::Values(
        WriterCase{"ConformingEvent", EVENT, R, VOL, ALL, ASYNC, UNLIMITED, {}},
        WriterCase{"ConformingPeriodic", PERIODIC, BE, VOL, ALL, ASYNC, UNLIMITED, {}},
        WriterCase{"ReliablePeriodicTurnedBestEffort", PERIODIC, R, VOL, ALL, ASYNC, UNLIMITED, {RELIABILITY_PERIODIC}},
        WriterCase{"BestEffortEventTurnedReliable", EVENT, BE, VOL, ALL, ASYNC, UNLIMITED, {RELIABILITY_EVENT}},
        WriterCase{"TransientLocalKeepLastSynchronous",
                   LOGGING,
                   R,
                   TL,
                   LAST,
                   SYNC,
                   UNLIMITED,
                   {DURABILITY, HISTORY, PUBLISH_MODE}},
        WriterCase{"FiveHeartbeatRetries", LOGGING, R, VOL, ALL, ASYNC, 5, {RETRIES_5}},
        WriterCase{"EverythingWrong",
                   PERIODIC,
                   R,
                   TL,
                   LAST,
                   SYNC,
                   7,
                   {RELIABILITY_PERIODIC, DURABILITY, HISTORY, PUBLISH_MODE, "The value (7)"}}),
    [](const ::testing::TestParamInfo<WriterCase> &p) { return std::string(p.param.name); });

/* Without a configured QoS the profile's is taken and the rules applied
 * silently. */
TEST_F(QuietMonitoringLog, ProfileWriterQosConformsWithoutWarning)
{
    // Null in place of a configured QoS makes the helper look the settings up by topic name, so
    // each of the three names must be known to the profile.
    for (const char *topic : {EVENT, PERIODIC, LOGGING}) {
        DDS_DataWriterQos out;
        DDS_DataWriterQos_initialize(&out);
        ASSERT_EQ(MonitoringEntitiesHelper_getMonitoringWriterQos(&out, DDS_DomainParticipantFactory_get_instance(),
                                                                  nullptr, topic),
                  1)
            << logtest::allLogged();
        EXPECT_EQ(out.reliability.kind, std::string(topic) == PERIODIC ? BE : R) << topic;
        EXPECT_EQ(out.history.kind, ALL);
        EXPECT_EQ(out.durability.kind, VOL);
        EXPECT_EQ(out.protocol.rtps_reliable_writer.max_heartbeat_retries, UNLIMITED);
        DDS_DataWriterQos_finalize(&out);
    }
    // Checked once after the loop, since the log gathers the messages of all three topics.
    EXPECT_EQ(logtest::countLogged("overwritten"), 0) << logtest::allLogged();
}

/* Readers: three rules, no publish mode or heartbeat setting. */
TEST_F(QuietMonitoringLog, ReaderQosHasThreeRules)
{
    DDS_DataReaderQos given;
    DDS_DataReaderQos_initialize(&given);
    // Reliable breaks the rule only because the topic is the periodic one. With the durability and
    // history below, all three reader rules are broken.
    given.reliability.kind = R;
    given.durability.kind = TL;
    given.history.kind = LAST;
    DDS_DataReaderQos out;
    DDS_DataReaderQos_initialize(&out);
    ASSERT_EQ(MonitoringEntitiesHelper_getMonitoringReaderQos(&out, DDS_DomainParticipantFactory_get_instance(), &given,
                                                              PERIODIC),
              1);
    EXPECT_EQ(out.reliability.kind, BE);
    EXPECT_EQ(out.durability.kind, VOL);
    EXPECT_EQ(out.history.kind, ALL);
    EXPECT_EQ(out.protocol.vendor_specific_entity, DDS_BOOLEAN_TRUE);
    // The fragment names the reader, so a message worded for a writer would not be counted. One
    // message per broken rule makes three.
    EXPECT_EQ(logtest::countLogged("DataReader must be"), 3) << logtest::allLogged();
    DDS_DataReaderQos_finalize(&out);
    DDS_DataReaderQos_finalize(&given);
}

// With no configured QoS a topic the profile does not know has nothing to fall back on: the call
// returns 0 and logs the topic together with the profile it searched. The output QoS is still
// finalized after the failure.
TEST_F(QuietMonitoringLog, UnknownTopicOfTheProfileFails)
{
    DDS_DataWriterQos out;
    DDS_DataWriterQos_initialize(&out);
    EXPECT_EQ(MonitoringEntitiesHelper_getMonitoringWriterQos(&out, DDS_DomainParticipantFactory_get_instance(),
                                                              nullptr, "NotAMonitoringTopic"),
              0);
    EXPECT_TRUE(logtest::logged("Monitoring NotAMonitoringTopic DataWriter 'ZephBuiltinQosLib:Generic.Monitoring2'"))
        << logtest::allLogged();
    DDS_DataWriterQos_finalize(&out);
}

/* On a real participant: a type outside the three fails before any topic
 * exists; deleting publisher entities without a publisher deletes the
 * topic alone. */
class TopicEntitiesTest : public QuietMonitoringLog {
protected:
    void SetUp() override
    {
        QuietMonitoringLog::SetUp();
        DDS_DomainParticipantQos qos;
        DDS_DomainParticipantQos_initialize(&qos);
        // The participant is created disabled, on a domain supplied by the test support.
        participant_ = DDS_DomainParticipantFactory_create_participant_disabled(
            DDS_DomainParticipantFactory_get_instance(), testsupport::claimedDomain(), &qos, nullptr, 0);
        // Finalized before the assertion, which leaves the function when it fails and would
        // otherwise skip this.
        DDS_DomainParticipantQos_finalize(&qos);
        ASSERT_NE(participant_, nullptr) << logtest::allLogged();
    }
    void TearDown() override
    {
        // gtest runs the teardown even when the setup failed, so the participant can still be null
        // here.
        if (participant_ != nullptr) {
            // A participant that still contains topics or publishers cannot be deleted in DDS, so
            // this also checks that each test removed what it made.
            EXPECT_EQ(DDS_DomainParticipantFactory_delete_participant(DDS_DomainParticipantFactory_get_instance(),
                                                                      participant_),
                      DDS_RETCODE_OK);
        }
        QuietMonitoringLog::TearDown();
    }
    DDS_DomainParticipant *participant_ = nullptr;
};

TEST_F(TopicEntitiesTest, TypeOutsideTheMonitoringTypesIsAPrecondition)
{
    // A made-up non-null pointer, never dereferenced. It shows that the failing call itself writes
    // null to the output; starting from null would prove nothing.
    DDS_Topic *topic = reinterpret_cast<DDS_Topic *>(0x1);
    EXPECT_EQ(MonitoringEntitiesHelper_assertMonitoringTopic(&topic, participant_, "T", "dds::monitoring::Other"), 0);
    EXPECT_EQ(topic, nullptr);
    // Exactly one message, and at level 0. The size is checked first, and at() reports an empty
    // list as an exception instead of reading past its end.
    EXPECT_EQ(logtest::loggedLevels().size(), 1u);
    EXPECT_EQ(logtest::loggedLevels().at(0), 0u) << "fatal level: " << logtest::allLogged();
    /* Nothing was made: the topic name is still free. */
    DDS_Topic *made = nullptr;
    // The same name "T" with an accepted type must now succeed. Had the refused call left a topic
    // behind, the name would be taken.
    ASSERT_EQ(MonitoringEntitiesHelper_assertMonitoringTopic(&made, participant_, "T", DDS_MONITORING_EVENT_TYPE_NAME),
              1)
        << logtest::allLogged();
    EXPECT_STREQ(DDS_TopicDescription_get_name(DDS_Topic_as_topicdescription(made)), "T");
    // There is no publisher to delete, but the topic must go before the teardown deletes the
    // participant.
    EXPECT_EQ(MonitoringEntitiesHelper_deletePublisherEntities(nullptr, made, participant_), 1);
}

TEST_F(TopicEntitiesTest, PublisherEntitiesMadeAndDeleted)
{
    DDS_PublisherQos pubQos;
    DDS_PublisherQos_initialize(&pubQos);
    DDS_DataWriterQos writerQos;
    DDS_DataWriterQos_initialize(&writerQos);
    // The writer's QoS comes from the profile for the logging topic, the same topic that the
    // entities are made for below.
    ASSERT_EQ(MonitoringEntitiesHelper_getMonitoringWriterQos(&writerQos, DDS_DomainParticipantFactory_get_instance(),
                                                              nullptr, LOGGING),
              1);
    DDS_Publisher *pub = nullptr;
    DDS_Topic *topic = nullptr;
    DDS_DataWriter *writer = nullptr;
    ASSERT_EQ(MonitoringEntitiesHelper_assertPublisherEntities(&pub, &topic, &writer, participant_, &pubQos, &writerQos,
                                                               LOGGING, DDS_MONITORING_LOGGING_TYPE_NAME),
              1)
        << logtest::allLogged();
    // Shows that the writer was made inside the returned publisher, and the next check that it
    // carries the logging type.
    EXPECT_EQ(DDS_Publisher_get_writer_countI(pub), 1);
    EXPECT_EQ(DDS_DataWriter_compare_typeI(writer, DDS_MONITORING_LOGGING_TYPE_NAME), 1);
    /* A second assert of the same topic fails and leaves null outputs. */
    DDS_Publisher *pub2 = nullptr;
    DDS_Topic *topic2 = nullptr;
    DDS_DataWriter *writer2 = nullptr;
    // Same participant, QoS, topic and type as before, so the only thing that can make this fail
    // is that the entities already exist.
    EXPECT_EQ(MonitoringEntitiesHelper_assertPublisherEntities(&pub2, &topic2, &writer2, participant_, &pubQos,
                                                               &writerQos, LOGGING, DDS_MONITORING_LOGGING_TYPE_NAME),
              0);
    EXPECT_TRUE(pub2 == nullptr && topic2 == nullptr && writer2 == nullptr);
    // The writer is not passed: it has to go along with its publisher. It must also go before the
    // topic, which DDS does not let go while a writer still uses it.
    EXPECT_EQ(MonitoringEntitiesHelper_deletePublisherEntities(pub, topic, participant_), 1) << logtest::allLogged();
    DDS_DataWriterQos_finalize(&writerQos);
    DDS_PublisherQos_finalize(&pubQos);
}

} // namespace
} // namespace entitieshelpertest
