/* The Periodic topic type over a real participant: registered through its
 * type support under the library's name, a sample assembled the library's
 * way (group copies in one area, hung in by the set handlers) written on
 * "DCPSPeriodicStatusMonitoring" through the typed writer and taken through
 * the typed reader with the collected members present and the others
 * absent. */
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <memory>

#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "support/GeneratedFixtureType.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;

// Runs one Periodic sample through the whole path inside a single participant: register the type,
// create topic, writer and reader, build the sample, write it, take it back. The metric table
// supplies the handlers that build the sample, and its periodic rows stand in the order of the
// members of ApplicationPeriodic. The sample borrows its member values from an inline memory area,
// so the area has to outlive the write but not the take. The fixture holds the participant,
// because a failed ASSERT leaves the test body early and TearDown still runs.
class PeriodicTypedEntities : public logtest::LogFixture {
protected:
    void TearDown() override
    {
        // The participant goes first, while the base fixture is still set up; the base class tears
        // down only after that.
        participant_.reset();
        logtest::LogFixture::TearDown();
    }
    std::unique_ptr<zephc::Participant> participant_;
};

TEST_F(PeriodicTypedEntities, SampleBuiltFromAnAreaTravelsWithItsCollectedMembers)
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    participant_ = zephc::Participant::create(options);
    ASSERT_NE(participant_, nullptr);
    DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant_.get());
    ASSERT_EQ(DDS_Monitoring_PeriodicTypeSupport_register_type(p, DDS_MONITORING_PERIODIC_TYPE_NAME), DDS_RETCODE_OK);
    zephc::Topic *topic =
        participant_->createTopic(DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME);
    ASSERT_NE(topic, nullptr) << logtest::allLogged();
    zephc::EndpointQos qos;
    qos.history = zephc::HistoryKind::KeepAll;
    DDS_DataWriter *writer = DDS_DataWriter_of(participant_->createWriter(topic, qos));
    DDS_DataReader *reader = DDS_DataReader_of(participant_->createReader(topic, qos));
    ASSERT_TRUE(writer != nullptr && reader != nullptr) << logtest::allLogged();
    // Both sides must report their match before anything is written, so that the sample already
    // has a reader to go to.
    ASSERT_TRUE(reinterpret_cast<zephc::Reader *>(reader)->waitForMatch(1, 30s));
    ASSERT_TRUE(reinterpret_cast<zephc::Writer *>(writer)->waitForMatch(1, 30s));
    DDS_Monitoring_PeriodicDataWriter *typedWriter = DDS_Monitoring_PeriodicDataWriter_narrow(writer);
    DDS_Monitoring_PeriodicDataReader *typedReader = DDS_Monitoring_PeriodicDataReader_narrow(reader);
    ASSERT_TRUE(typedWriter != nullptr && typedReader != nullptr);

    /* The application's uptime and process memory, as the collector sets
     * them. */
    VRAKInlineMemory *area = zephtest::newChainedArea(256);
    ASSERT_NE(area, nullptr);
    DDS_Monitoring_Periodic *sample = DDS_Monitoring_PeriodicTypeSupport_create_data();
    ASSERT_NE(sample, nullptr);
    const DDS_Monitoring_ResourceInfo *info = DDS_Monitoring_Application_get_resource_info();
    // Skipping the event rows makes rows[0] the first periodic group, so an index here equals the
    // member's position: three CPU members, one memory member and 4 * 3 network members put the
    // host uptime at 16.
    const DDS_Monitoring_MetricGroupInfo *rows =
        DDS_Monitoring_Application_get_metric_group_info() + info->event_group_count;
    const int32_t uptime = 3600;
    const DDS_Monitoring_ProcessMemoryUtilization memory = {1u << 20, 1u << 24};
    // copy places the value in the area and returns the reference that set then hangs into the
    // sample, so the area owns the value and the sample only points to it.
    rows[16].set(sample, rows[16].copy(&uptime, area)); /* host_utilization_uptime_sec */
    rows[20].set(sample, rows[20].copy(&memory, area)); /* process_utilization_memory_usage */
    memset(sample->resource_guid, 0x42, sizeof(sample->resource_guid));
    ASSERT_EQ(DDS_Monitoring_PeriodicDataWriter_write(typedWriter, sample, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    /* Cleared, not finalized: its references point into the area. */
    memset(sample, 0, sizeof(*sample));
    // The area may go now because the write has returned and the sample no longer refers to it;
    // what the reader takes below must therefore have travelled with the write.
    VRAKInlineMemory_delete(area);
    DDS_Monitoring_PeriodicTypeSupport_delete_data(sample);

    DDS_Monitoring_PeriodicSeq seq{};
    DDS_SampleInfoSeq infos{};
    // Delivery is not immediate, so take is repeated until it returns exactly one sample.
    ASSERT_TRUE(testsupport::pollUntil([&] {
        const DDS_ReturnCode_t rc =
            DDS_Monitoring_PeriodicDataReader_take(typedReader, &seq, &infos, DDS_LENGTH_UNLIMITED,
                                                   DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
        return rc == DDS_RETCODE_OK && DDS_Monitoring_PeriodicSeq_get_length(&seq) == 1;
    }));
    const DDS_Monitoring_Periodic *taken = DDS_Monitoring_PeriodicSeq_get_reference(&seq, 0);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->resource_guid[15], 0x42);
    // The test never assigns the discriminator itself. 0xFD57636 is 265647670, the label of the
    // union's application branch, so the read of _u.application below is valid.
    EXPECT_EQ(taken->value._d, 0xFD57636);
    const DDS_Monitoring_ApplicationPeriodic &app = taken->value._u.application;
    ASSERT_NE(app.host_utilization_uptime_sec, nullptr);
    EXPECT_EQ(*app.host_utilization_uptime_sec, 3600);
    ASSERT_NE(app.process_utilization_memory_usage, nullptr);
    EXPECT_EQ(app.process_utilization_memory_usage->virtual_memory_bytes, 1u << 24);
    // Two members that no handler set: they must arrive as null, not as zero values.
    EXPECT_EQ(app.process_utilization_uptime_sec, nullptr);
    EXPECT_EQ(app.host_utilization_cpu_percent_2, nullptr);
    // The loan goes back last, since taken and app point into the sequence.
    EXPECT_EQ(DDS_Monitoring_PeriodicDataReader_return_loan(typedReader, &seq, &infos), DDS_RETCODE_OK);
}

} // namespace
