/* The asynchronous write of the reliable writer on a real job dispatcher:
 * the write defines one job of the writer's sample group and schedules it
 * on the agent of every destination, and the agent sends the sample when it
 * runs; a write that fails leaves no job behind. Readers are asserted
 * through the service, which makes their records' agents. */
#include <gtest/gtest.h>

#include <string.h>

#include "SrWriterServiceDispatcherFixture.h"
#include "support/LogCapture.h"

namespace {

using namespace srwrepairtest;

constexpr MIGRtpsGuid READER_B = {0x01010101u, 0x02020202u, 0x03030303u, 0x000002C7u};

class SrWriterServiceAsyncWrite : public AgentFixture {
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        if (HasFatalFailure()) return;
        makeDispatcher(false, 100000);
    }

    /* Writes history sample sn as the presentation layer does. */
    int32_t write(uint32_t sn, const COMMENDFilterStatus *filter = nullptr)
    {
        const ORXNtpTime at = now();
        const ORXNtpTime noWait = {0, 0};
        return COMMENDSrWriterService_write(&service_->base, nullptr, &writerWR_, nullptr, nullptr,
                                            &history_.at(sn)->sample, const_cast<ORXNtpTime *>(&at), &noWait, filter,
                                            worker_);
    }
    ORXEventJobDispatcherGroup *sampleGroup() { return writerCopy().jobGroup; }
};

/* The job carries the sample's number and the write's heartbeat flags, is
 * queued with the writer's priority and the sample's size as its cost, and
 * names no reader; the write moves only highestSnSent and starts the
 * record's lazy-GAP range. The agent's run sends the sample with its
 * piggyback HEARTBEAT and retires the job. */
TEST_F(SrWriterServiceAsyncWrite, JobIsQueuedAndTheAgentSendsTheSample)
{
    COMMENDSrWriterServiceWriterProperty p = asyncProperty(8);
    (void)p;
    createAsyncWriterOverTransport(0);
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) {
        w->samplesPerPiggybackHeartbeat = 1;
        w->publicationPriority = 7;
    });
    const VRAKWeakReference reader = assertReader(READER, 7400);
    ORXEventJobDispatcherAgent *agent = agentOf(reader);
    ASSERT_NE(agent, nullptr);
    keep(1, 1, 120);
    sent().clear();

    ASSERT_EQ(1, write(1));
    EXPECT_TRUE(sent().empty()) << "an asynchronous writer sends nothing on the writing thread";
    const std::vector<QueuedJob> queued = scheduled(agent);
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(1u, queued[0].parameters.sn.low);
    EXPECT_EQ(1, queued[0].parameters.first) << "piggyback HEARTBEAT due";
    EXPECT_EQ(0, queued[0].parameters.second) << "no virtual HEARTBEAT";
    EXPECT_FALSE(COMMENDSrWriterService_isValidWeakReference(&queued[0].info.remoteReaderWR));
    EXPECT_EQ(120, queued[0].remainingUnits);
    EXPECT_EQ(7, queued[0].priority);
    EXPECT_EQ(sampleGroup(), queued[0].group);
    const COMMENDSrWriterServiceRemoteReaderRW r = readerCopy(reader);
    const COMMENDWriterServiceLocatorRW before = locatorCopy(r.unicastLocatorWR[0]);
    EXPECT_EQ(1u, before.highestSnSent.low);
    EXPECT_EQ(0u, before.highestSnAnnounced.low) << "the agent announces when it sends";
    EXPECT_EQ(1u, before.lazyGapStartSn.low);
    EXPECT_EQ(1, definedJobs(sampleGroup())) << "finalized, still queued";

    refillAndRun();
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((std::vector<Seen>{data(1), heartbeat(1, 1)}), messages()[0]);
    EXPECT_TRUE(scheduled(agent).empty());
    EXPECT_EQ(0, definedJobs(sampleGroup())) << "done everywhere: the job is gone";
    EXPECT_EQ(1u, locatorCopy(r.unicastLocatorWR[0]).highestSnAnnounced.low);
    EXPECT_EQ(0, loansOut());
}

} // namespace
