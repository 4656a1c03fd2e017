/* The Event topic type over a real participant, the way the monitoring
 * library writes it: the type registered through its type support under
 * "dds::monitoring::Event", a data writer's metric groups copied into one
 * area and hung into the Event by their set handlers, the sample written
 * through the typed writer, its value cleared without releasing anything,
 * the area dropped; the typed reader takes the same discriminator and
 * members. */
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <memory>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/MetricTables.h"
#include "support/GeneratedFixtureType.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;

class EventTypedEntitiesTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        zephc::ParticipantOptions options;
        options.domainId = testsupport::claimedDomain();
        options.discovery = zephc::DiscoveryMode::Manual;
        participant_ = zephc::Participant::create(options);
        ASSERT_NE(participant_, nullptr) << logtest::allLogged();
        DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant_.get());
        ASSERT_EQ(DDS_Monitoring_EventTypeSupport_register_type(p, DDS_MONITORING_EVENT_TYPE_NAME), DDS_RETCODE_OK);
        zephc::Topic *topic =
            participant_->createTopic(DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME);
        ASSERT_NE(topic, nullptr);
        zephc::EndpointQos qos;
        qos.history = zephc::HistoryKind::KeepAll;
        DDS_DataWriter *writer = DDS_DataWriter_of(participant_->createWriter(topic, qos));
        DDS_DataReader *reader = DDS_DataReader_of(participant_->createReader(topic, qos));
        ASSERT_TRUE(writer != nullptr && reader != nullptr) << logtest::allLogged();
        ASSERT_TRUE(reinterpret_cast<zephc::Reader *>(reader)->waitForMatch(1, 30s));
        ASSERT_TRUE(reinterpret_cast<zephc::Writer *>(writer)->waitForMatch(1, 30s));
        writer_ = DDS_Monitoring_EventDataWriter_narrow(writer);
        reader_ = DDS_Monitoring_EventDataReader_narrow(reader);
        ASSERT_TRUE(writer_ != nullptr && reader_ != nullptr);
    }
    void TearDown() override
    {
        participant_.reset();
        logtest::LogFixture::TearDown();
    }

    std::unique_ptr<zephc::Participant> participant_;
    DDS_Monitoring_EventDataWriter *writer_ = nullptr;
    DDS_Monitoring_EventDataReader *reader_ = nullptr;
};

TEST_F(EventTypedEntitiesTest, SampleBuiltFromMetricGroupsTravels)
{
    /* The values of three groups: the GUID, the topic name and the maximum
     * serialized size (groups 0, 7 and 44 of the data writer). */
    const DDS_Monitoring_MetricGroupInfo *groups = DDS_Monitoring_DataWriter_get_metric_group_info();
    DDS_Monitoring_GUID_t guid = {};
    guid[15] = 0x0F;
    const char *topicName = "a monitored topic";
    const DDS_Long maxSize = 65536;

    VRAKInlineMemory *area = zephtest::newChainedArea(256);
    ASSERT_NE(area, nullptr);
    DDS_Monitoring_Event *event = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
    ASSERT_NE(event, nullptr);
    event->resource_guid[0] = 0xAA;
    event->info.epoch_metric = 1;
    const struct {
        uint32_t group;
        const void *value;
    } reported[] = {{0, guid}, {7, topicName}, {44, &maxSize}};
    for (const auto &r : reported) {
        void *copy = groups[r.group].copy(r.value, area);
        ASSERT_NE(copy, nullptr);
        groups[r.group].set(event, copy);
    }
    ASSERT_EQ(DDS_Monitoring_EventDataWriter_write(writer_, event, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    /* The sample never owned the copies: cleared, not released; the area
     * goes with them. */
    memset(&event->value, 0, sizeof(event->value));
    VRAKInlineMemory_delete(area);

    DDS_Monitoring_EventSeq seq{};
    DDS_SampleInfoSeq infos{};
    ASSERT_TRUE(testsupport::pollUntil([&] {
        const DDS_ReturnCode_t rc =
            DDS_Monitoring_EventDataReader_take(reader_, &seq, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
        if (rc != DDS_RETCODE_OK) return false;
        if (DDS_Monitoring_EventSeq_get_length(&seq) == 1) return true;
        DDS_Monitoring_EventDataReader_return_loan(reader_, &seq, &infos);
        return false;
    }));
    const DDS_Monitoring_Event &got = *DDS_Monitoring_EventSeq_get_reference(&seq, 0);
    EXPECT_EQ(got.resource_guid[0], 0xAA);
    EXPECT_EQ(got.info.epoch_metric, 1u);
    EXPECT_EQ(got.value._d, 0x87D172C);
    const DDS_Monitoring_DataWriterEvent &w = got.value._u.data_writer;
    ASSERT_NE(w.dds_guid, nullptr);
    EXPECT_EQ((*w.dds_guid)[15], 0x0F);
    EXPECT_STREQ(w.topic_name, topicName);
    ASSERT_NE(w.max_sample_serialized_size, nullptr);
    EXPECT_EQ(*w.max_sample_serialized_size, maxSize);
    EXPECT_EQ(w.registered_type_name, nullptr);
    EXPECT_EQ(w.qos_history, nullptr);
    EXPECT_EQ(DDS_Monitoring_EventDataReader_return_loan(reader_, &seq, &infos), DDS_RETCODE_OK);
    DDS_Monitoring_EventPluginSupport_destroy_data(event);
}

} // namespace
