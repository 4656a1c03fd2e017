/* The logging capture over a real participant: lines of the log module
 * leave through the capture's Logging writer on
 * "DCPSLoggingStatusMonitoring" and the typed Logging reader takes them
 * back as update samples, in order, with their root GUID. */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/logging/LoggingTestSupport.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace loggingparticipant_test {

using namespace std::chrono_literals;

// Runs log lines through a full loop inside one participant: logLine feeds the capture, the
// capture publishes through a real DataWriter, and a typed reader on the same topic takes the
// samples back. The participant lives in the fixture because the capture keeps using its writer
// until it is deleted. TearDown therefore deletes the capture first, then the participant, and
// only then lets the base fixture shut down the logging locks and the logger. Clearing capture_
// keeps the base TearDown from deleting it a second time.
class LoggingParticipant : public loggingtest::CaptureFixture {
protected:
    void TearDown() override
    {
        if (capture_ != nullptr) {
            EXPECT_EQ(ORX_MonitoringLogging_delete(capture_), 1);
            capture_ = nullptr;
        }
        participant_.reset();
        loggingtest::CaptureFixture::TearDown();
    }
    std::unique_ptr<zephc::Participant> participant_;
};

TEST_F(LoggingParticipant, LinesComeBackThroughTheTypedLoggingReader)
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    participant_ = zephc::Participant::create(options);
    ASSERT_NE(participant_, nullptr);
    DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant_.get());
    ASSERT_EQ(DDS_Monitoring_LoggingTypeSupport_register_type(p, DDS_MONITORING_LOGGING_TYPE_NAME), DDS_RETCODE_OK);
    zephc::Topic *topic =
        participant_->createTopic(DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME);
    ASSERT_NE(topic, nullptr);
    zephc::EndpointQos qos;
    // Keep-all history on both ends, so a later sample does not replace an earlier one that the
    // reader has not taken yet.
    qos.history = zephc::HistoryKind::KeepAll;
    zephc::Writer *writer = participant_->createWriter(topic, qos);
    zephc::Reader *reader = participant_->createReader(topic, qos);
    ASSERT_TRUE(writer != nullptr && reader != nullptr);
    // Matching comes before any logging, since a sample written to an unmatched reader might not
    // reach it.
    ASSERT_TRUE(writer->waitForMatch(1, 30s) && reader->waitForMatch(1, 30s));
    // Passing a writer makes start() leave the capture's own sample writer in place instead of
    // routing samples to recorder_.
    ASSERT_NE(start(DDS_DataWriter_of(writer)), nullptr);

    const std::vector<std::string> lines = {"line one", "line two", "line three"};
    for (const std::string &l : lines) logLine(ORX_LOG_BIT_WARNING, ORX_LOG_MODULE_PRES, "monitored " + l);

    DDS_Monitoring_LoggingDataReader *typed = DDS_Monitoring_LoggingDataReader_narrow(DDS_DataReader_of(reader));
    ASSERT_NE(typed, nullptr);
    std::vector<loggingtest::WrittenMessage> got;
    // Kept outside the polling lambda, so epochs are compared across takes too; starting at 0, it
    // requires the first epoch to be at least 1.
    uint64_t lastEpoch = 0;
    ASSERT_TRUE(testsupport::pollUntil([&] {
        DDS_Monitoring_LoggingSeq seq{};
        DDS_SampleInfoSeq infos{};
        if (DDS_Monitoring_LoggingDataReader_take(typed, &seq, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                  DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
            return false;
        }
        for (int32_t i = 0; i < DDS_Monitoring_LoggingSeq_get_length(&seq); ++i) {
            DDS_Monitoring_Logging *s = DDS_Monitoring_LoggingSeq_get_reference(&seq, i);
            EXPECT_EQ(memcmp(s->info.root_resource_guid, loggingtest::kRootGuid, 16), 0);
            EXPECT_FALSE(s->info.is_snapshot);
            EXPECT_EQ(s->snapshot, nullptr);
            EXPECT_GT(s->info.epoch, lastEpoch) << "epochs grow";
            lastEpoch = s->info.epoch;
            if (s->update == nullptr) continue;
            for (int32_t j = 0; j < DDS_Monitoring_LogReferenceSeq_get_length(s->update); ++j) {
                loggingtest::WrittenMessage m =
                    loggingtest::textOf(*DDS_Monitoring_LogReferenceSeq_get_reference(s->update, j));
                /* the participant's own lines may come too */
                if (m.message.find("monitored ") != std::string::npos) got.push_back(m);
            }
        }
        // The loan can go back here because textOf has already copied the strings into got.
        EXPECT_EQ(DDS_Monitoring_LoggingDataReader_return_loan(typed, &seq, &infos), DDS_RETCODE_OK);
        return got.size() >= lines.size();
    }));
    // Polling stops at three or more, so this exact count also catches a line delivered twice in
    // the last take.
    ASSERT_EQ(got.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(got[i].message.find(lines[i]), std::string::npos) << got[i].message;
        EXPECT_EQ(got[i].facility, 23);
        EXPECT_EQ(got[i].severity, 4);
        EXPECT_EQ(got[i].category, "N/A");
        // Strictly greater, not consecutive: other lines filtered out above may have taken numbers
        // in between.
        if (i > 0) {
            EXPECT_GT(got[i].sn, got[i - 1].sn);
        }
    }
}

} // namespace loggingparticipant_test
