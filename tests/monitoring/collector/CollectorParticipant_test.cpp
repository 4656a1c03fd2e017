/* The collector over a real participant: a data writer's resource, whose
 * metric callbacks (standing for the API library's) read the core's
 * counts of that writer, is published on "DCPSPeriodicStatusMonitoring"
 * through the Periodic writer, and the sample a Periodic reader takes
 * carries the counts the core's statuses report. */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "monitoring/collector/CollectorTestSupport.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace collectorparticipant_test {

using namespace std::chrono_literals;
using collectortest::cacheGroup;
using collectortest::protocolGroup;

/* The API library's callbacks of a data writer resource: the core's counts. */
static int32_t getWriterGroup(void **value, void *entity, void *, uint32_t index) noexcept
{
    // *value still points here after the callback has returned, so this cannot be an automatic
    // variable. One copy per thread keeps collecting threads apart, and the value stays good until
    // the same thread asks for the same group again. That is why no return_metric_group is needed.
    thread_local DDS_Monitoring_DataWriterCacheStatus cache;
    thread_local DDS_Monitoring_DataWriterProtocolStatus protocol;
    // entity is the zephc::Writer the test passed to addWriter under a cast, so this cast restores
    // its real type. Each call takes a new snapshot: the two groups of one sample agree only while
    // the writer is idle.
    const zephc::WriterCounts counts = static_cast<zephc::Writer *>(entity)->counts();
    if (index == cacheGroup()) {
        // Clears what an earlier call on this thread left, so the fields not set here read as
        // zero.
        cache = {};
        cache.sample_count = counts.sampleCount;
        *value = &cache;
        // A count of 0 is a valid answer and returns 0; a negative one returns 1, which leaves the
        // group out of the sample.
        return counts.sampleCount >= 0 ? 0 : 1;
    }
    protocol = {};
    protocol.pushed_sample_count = counts.pushedSampleCount;
    *value = &protocol;
    return counts.pushedSampleCount >= 0 ? 0 : 1;
}

const ORX_MonitoringResourceMetricCallbacks kCoreWriterCallbacks = {
    .begin_metric_collection = nullptr,
    .get_metric_group = getWriterGroup,
    .return_metric_group = nullptr,
    .end_metric_collection = nullptr,
};

class CollectorParticipant : public collectortest::CollectorFixture {
protected:
    // The collector goes first because it publishes through a writer of the participant and reads
    // another one as a resource. Setting collector_ to null keeps the base TearDown from deleting
    // it a second time.
    void TearDown() override
    {
        if (collector_ != nullptr) {
            EXPECT_EQ(ORX_MonitoringPeriodicMetricCollector_delete(collector_), 1);
            collector_ = nullptr;
        }
        participant_.reset();
        collectortest::CollectorFixture::TearDown();
    }
    std::unique_ptr<zephc::Participant> participant_;
};

TEST_F(CollectorParticipant, AWritersCountsTravelAsTheCoreReportsThem)
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    participant_ = zephc::Participant::create(options);
    ASSERT_NE(participant_, nullptr);
    DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant_.get());
    ASSERT_EQ(DDS_Monitoring_PeriodicTypeSupport_register_type(p, DDS_MONITORING_PERIODIC_TYPE_NAME), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_Monitoring_LoggingTypeSupport_register_type(p, DDS_MONITORING_LOGGING_TYPE_NAME), DDS_RETCODE_OK);
    zephc::Topic *periodic =
        participant_->createTopic(DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME);
    // The watched writer has a topic of its own, so the samples the collector publishes do not
    // change the counts being compared.
    zephc::Topic *watched = participant_->createTopic("WatchedTopic", DDS_MONITORING_LOGGING_TYPE_NAME);
    ASSERT_TRUE(periodic != nullptr && watched != nullptr) << logtest::allLogged();
    zephc::EndpointQos qos;
    qos.history = zephc::HistoryKind::KeepAll;
    zephc::Writer *periodicWriter = participant_->createWriter(periodic, qos);
    zephc::Reader *periodicReader = participant_->createReader(periodic, qos);
    zephc::Writer *subject = participant_->createWriter(watched, qos);
    zephc::Reader *subjectReader = participant_->createReader(watched, qos);
    ASSERT_TRUE(periodicWriter && periodicReader && subject && subjectReader) << logtest::allLogged();
    // Both pairs must be matched before anything is written: a volatile writer does not keep
    // samples for a reader that matches later.
    ASSERT_TRUE(periodicWriter->waitForMatch(1, 30s) && periodicReader->waitForMatch(1, 30s));
    ASSERT_TRUE(subject->waitForMatch(1, 30s));

    /* three samples of the watched writer, all taken by its reader */
    for (int i = 0; i < 3; ++i) {
        DDS_Monitoring_Logging *x = DDS_Monitoring_LoggingPluginSupport_create_data();
        x->info.epoch = (uint64_t)i;
        ASSERT_TRUE(subject->write(x));
        DDS_Monitoring_LoggingPluginSupport_destroy_data(x);
    }
    // One take may return fewer than three samples, so the number is summed over the polls.
    int taken = 0;
    ASSERT_TRUE(testsupport::pollUntil([&] {
        taken += subjectReader->take([](const zephc::SampleInfo &, const void *) {});
        return taken == 3;
    }));
    /* A volatile writer's cache gives back acknowledged samples: its counts
     * are compared once every sample is acknowledged and they hold still. */
    ASSERT_TRUE(testsupport::pollUntil([&] { return subject->counts().sampleCount == 0; }));
    // The snapshot holds sampleCount 0 and pushedSampleCount 3, the values the published sample
    // has to carry.
    const zephc::WriterCounts expected = subject->counts();
    ASSERT_EQ(expected.pushedSampleCount, 3);

    // addWriter only passes the pointer on as the opaque entity. The cast holds only together with
    // kCoreWriterCallbacks, since the default callbacks would read the object as a FakeWriter.
    ORX_MonitoringResource *r = addWriter("WatchedWriter", reinterpret_cast<collectortest::FakeWriter *>(subject),
                                          {cacheGroup(), protocolGroup()}, &kCoreWriterCallbacks);
    ASSERT_NE(r, nullptr);
    // With a writer given, start leaves the Recorder out and samples go through DDS. The null
    // service list means collection is not held back.
    ASSERT_NE(start(nullptr, DDS_DataWriter_of(periodicWriter)), nullptr);
    ASSERT_EQ(ORX_MonitoringPeriodicMetricCollector_enable(collector_), 1);

    DDS_Monitoring_PeriodicDataReader *reader =
        DDS_Monitoring_PeriodicDataReader_narrow(DDS_DataReader_of(periodicReader));
    ASSERT_NE(reader, nullptr);
    // Kept outside the polled lambda: it ends the loop at the first match, so the expectations run
    // once even if several periods' samples have arrived.
    bool found = false;
    ASSERT_TRUE(testsupport::pollUntil([&] {
        DDS_Monitoring_PeriodicSeq seq{};
        DDS_SampleInfoSeq infos{};
        if (DDS_Monitoring_PeriodicDataReader_take(reader, &seq, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                   DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
            return false;
        }
        for (int32_t i = 0; i < DDS_Monitoring_PeriodicSeq_get_length(&seq) && !found; ++i) {
            const DDS_Monitoring_Periodic *s = DDS_Monitoring_PeriodicSeq_get_reference(&seq, i);
            if (memcmp(s->resource_guid, r->guid, 16) != 0) continue;
            found = true;
            EXPECT_EQ(s->value._d, (int32_t)collectortest::WRITER);
            const DDS_Monitoring_DataWriterPeriodic &dw = s->value._u.data_writer;
            EXPECT_NE(dw.status_cache, nullptr);
            EXPECT_NE(dw.status_protocol, nullptr);
            // EXPECT_NE does not stop the test, and ASSERT cannot be used in a lambda that returns
            // bool, so the pointer is tested again before use.
            if (dw.status_cache != nullptr) {
                EXPECT_EQ(dw.status_cache->sample_count, expected.sampleCount);
            }
            if (dw.status_protocol != nullptr) {
                EXPECT_EQ(dw.status_protocol->pushed_sample_count, expected.pushedSampleCount);
            }
            EXPECT_EQ(dw.status_reliable_cache_changed, nullptr) << "not subscribed";
        }
        // s and dw point into the loaned sequence, so the loan goes back only after the checks,
        // and also when no sample matched.
        EXPECT_EQ(DDS_Monitoring_PeriodicDataReader_return_loan(reader, &seq, &infos), DDS_RETCODE_OK);
        return found;
    }));
}

} // namespace collectorparticipant_test
