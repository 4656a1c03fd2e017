/* Property lists through the API: the participant's reach the core
 * participant's list (a list longer than the core's default room too),
 * a writer's name its writer history (the memory one by name works, an
 * unknown name fails creation and leaves nothing behind), and properties
 * without a name are refused. */
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "pres/common/PropertyList.h"
#include "pres/participant/Participant.h"
#include "pres/psService/records/WriterHistoryPluginList.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"
#include "ZephcServiceTables.h"
#include "ZephcSixTopic.h"

namespace {

using namespace std::chrono_literals;

zephc::ParticipantOptions propertyTestOptions(std::vector<zephc::Property> properties = {})
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    options.properties = std::move(properties);
    return options;
}

/* ---- Participant properties ------------------------------------------------------ */

struct ParticipantPropertyCase {
    const char *name;
    std::vector<zephc::Property> properties;
};
void PrintTo(const ParticipantPropertyCase &c, std::ostream *os) { *os << c.name; }

/* Beyond the 32 properties and 1 KiB of strings the core keeps room for
 * by default. */
std::vector<zephc::Property> manyLongProperties()
{
    std::vector<zephc::Property> list;
    for (int i = 0; i < 40; ++i)
        list.push_back({"zephc.test.long." + std::to_string(i), std::string(100, 'a' + i % 26)});
    return list;
}

class ZephcParticipantProperties : public logtest::LogFixture,
                                   public ::testing::WithParamInterface<ParticipantPropertyCase> {};

/* Every property, in its order, is in the core participant's list, and
 * the first of a name is the one read. */
TEST_P(ZephcParticipantProperties, ReachTheCoreParticipantsList)
{
    const std::vector<zephc::Property> &given = GetParam().properties;
    auto participant = zephc::Participant::create(propertyTestOptions(given));
    ASSERT_NE(participant, nullptr) << logtest::allLogged();
    const PRESSequenceProperty &list = participant->coreParticipant()->property.propertyList;
    ASSERT_EQ(list.length, given.size());
    for (size_t i = 0; i < given.size(); ++i) {
        EXPECT_STREQ(list.items[i].name, given[i].name.c_str()) << i;
        EXPECT_STREQ(list.items[i].value, given[i].value.c_str()) << i;
        EXPECT_EQ(list.items[i].propagate, 0) << i;
    }
    if (!given.empty()) {
        EXPECT_STREQ(PRESSequenceProperty_getValue(&list, given[0].name.c_str()), given[0].value.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ZephcParticipantProperties,
    ::testing::Values(ParticipantPropertyCase{"None", {}},
                      ParticipantPropertyCase{"Two", {{"zephc.test.first", "1"}, {"zephc.test.second", ""}}},
                      ParticipantPropertyCase{"SameNameTwice",
                                              {{"zephc.test.twice", "first"}, {"zephc.test.twice", "second"}}},
                      ParticipantPropertyCase{"BeyondTheDefaultRoom", manyLongProperties()}),
    [](const ::testing::TestParamInfo<ParticipantPropertyCase> &i) { return std::string(i.param.name); });

class ZephcProperties : public logtest::LogFixture {};

TEST_F(ZephcProperties, AParticipantPropertyWithoutANameFailsCreation)
{
    EXPECT_EQ(zephc::Participant::create(propertyTestOptions({{"zephc.test.named", "1"}, {"", "nameless"}})), nullptr);
    EXPECT_TRUE(logtest::logged("a property without a name")) << logtest::allLogged();
}

/* ---- Writer properties ------------------------------------------------------------- */

/* A participant with the six-byte type and a topic. */
struct PropertySide {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Topic *topic = nullptr;

    bool start()
    {
        participant = zephc::Participant::create(propertyTestOptions());
        if (participant == nullptr || !participant->registerType("Six", sixPlugin())) return false;
        topic = participant->createTopic("PropertySquares", "Six");
        return topic != nullptr;
    }
};

zephc::EndpointQos historyNamed(const char *plugin)
{
    zephc::EndpointQos qos = reliableKeepAll();
    qos.properties = {{PRES_WRITER_HISTORY_PROPERTY_PLUGIN_NAME, plugin}};
    return qos;
}

/* The memory history asked for by name is the writer's history: samples
 * written go to a reader of the participant. */
TEST_F(ZephcProperties, AWriterNamingTheMemoryHistoryWrites)
{
    PropertySide side;
    ASSERT_TRUE(side.start()) << logtest::allLogged();
    zephc::Writer *writer =
        side.participant->createWriter(side.topic, historyNamed(PRES_WRITER_HISTORY_MEMORY_PLUGIN_NAME));
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    zephc::Reader *reader = side.participant->createReader(side.topic, reliableKeepAll());
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 20s)) << logtest::allLogged();
    constexpr uint32_t COUNT = 50;
    for (uint32_t k = 1; k <= COUNT; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        ASSERT_TRUE(writer->write(sample)) << k << logtest::allLogged();
    }
    Taken taken;
    EXPECT_TRUE(testsupport::pollUntil([&] {
        reader->take([&](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
        return taken.hasAll(COUNT);
    })) << taken.distinct();
    EXPECT_TRUE(taken.eachOnce());
    EXPECT_EQ(taken.outOfOrderCount(), 0u);
}

struct RefusedWriterCase {
    const char *name;
    std::vector<zephc::Property> properties;
    const char *logged;
};
void PrintTo(const RefusedWriterCase &c, std::ostream *os) { *os << c.name; }

/* One more than the 32 properties a writer's list has room for. */
std::vector<zephc::Property> beyondTheWritersRoom()
{
    std::vector<zephc::Property> list;
    for (int i = 0; i < 33; ++i) list.push_back({"zephc.test.writer." + std::to_string(i), "1"});
    return list;
}

class ZephcRefusedWriterProperties : public logtest::LogFixture,
                                     public ::testing::WithParamInterface<RefusedWriterCase> {};

/* A writer whose properties cannot be used fails creation, logged, and
 * the service holds no record of it or its publisher; the same QoS
 * without those properties then makes a writer. */
TEST_P(ZephcRefusedWriterProperties, FailCreationAndLeaveNothingBehind)
{
    PropertySide side;
    ASSERT_TRUE(side.start()) << logtest::allLogged();
    const auto before = zephctest::writerRecords(*side.participant);
    zephc::EndpointQos qos = reliableKeepAll();
    qos.properties = GetParam().properties;
    EXPECT_EQ(side.participant->createWriter(side.topic, qos), nullptr);
    EXPECT_TRUE(logtest::logged(GetParam().logged)) << logtest::allLogged();
    EXPECT_EQ(zephctest::writerRecords(*side.participant), before);
    EXPECT_TRUE(side.participant->deleteTopic(side.topic)) << "the topic has no user";
    side.topic = side.participant->createTopic("PropertySquares", "Six");
    ASSERT_NE(side.topic, nullptr);
    EXPECT_NE(side.participant->createWriter(side.topic, reliableKeepAll()), nullptr) << logtest::allLogged();
}

INSTANTIATE_TEST_SUITE_P(
    Properties, ZephcRefusedWriterProperties,
    ::testing::Values(
        RefusedWriterCase{"UnknownHistory",
                          {{PRES_WRITER_HISTORY_PROPERTY_PLUGIN_NAME, "dds.data_writer.history.no_such_plugin"}},
                          "Requested plugin does not exists"},
        RefusedWriterCase{"DatabaseHistoryNotRegistered",
                          {{PRES_WRITER_HISTORY_PROPERTY_PLUGIN_NAME, PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME}},
                          "Requested plugin does not exists"},
        RefusedWriterCase{"NotABoolean", {{"dds.data_writer.enable_turbo_mode", "maybe"}}, "does not have a boolean"},
        RefusedWriterCase{"Nameless", {{"", "nameless"}}, "a property without a name"},
        RefusedWriterCase{"BeyondTheWritersRoom", beyondTheWritersRoom(), "copyPropertyPolicy"}),
    [](const ::testing::TestParamInfo<RefusedWriterCase> &i) { return std::string(i.param.name); });

} // namespace
