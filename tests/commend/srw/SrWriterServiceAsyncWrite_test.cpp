/* The asynchronous write of the reliable writer on a real job dispatcher:
 * the write defines one job of the writer's sample group and schedules it
 * on the agent of every destination, and the agent sends the sample when it
 * runs; a write that fails leaves no job behind. Readers are asserted
 * through the service, which makes their records' agents. */
#include <gtest/gtest.h>

#include <string.h>

#include "SrWriterServiceDispatcherFixture.h"
#include "commend/facade/ReceiveBitmap.h"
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
        COMMENDLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
    }

    /* The dispatcher (room for scheduledJobsMax queued jobs, -1 unbounded)
     * and the asynchronous writer whose groups admit `outstanding` jobs. */
    void start(int32_t outstanding = 64, int32_t scheduledJobsMax = -1,
               ORXEventJobDispatcherJobPriorityAttributeFnc jobPriority = nullptr)
    {
        makeDispatcher(false, 100000, scheduledJobsMax, jobPriority);
        ASSERT_FALSE(HasFatalFailure());
        createAsyncWriterOverTransport(0, outstanding);
    }

    /* Writes history sample sn as the presentation layer does. */
    int32_t write(uint32_t sn, const COMMENDFilterStatus *filter = nullptr)
    {
        const ORXNtpTime at = now();
        const ORXNtpTime noWait = {0, 0};
        COMMENDSrWriterServiceWriteFurther further = {&at, nullptr, nullptr};
        return COMMENDSrWriterService_write(&service_->base, nullptr, &writerWR_, nullptr, nullptr,
                                            &history_.at(sn)->sample, &further, &noWait, filter, worker_);
    }
    ORXEventJobDispatcherGroup *sampleGroup() { return writerCopy().jobGroup; }
    /* What the reader's first ACKNACK taken leaves behind. */
    void heardFrom(const VRAKWeakReference &reader)
    {
        changeReader(reader, [](COMMENDSrWriterServiceRemoteReaderRW *r) { r->awaitingFirstAck = 0; });
        changeWriter([](COMMENDSrWriterServiceWriterRW *w) { --w->readersAwaitingFirstAck; });
    }
    uint32_t highestSnSent(const VRAKWeakReference &reader)
    {
        return locatorCopy(readerCopy(reader).unicastLocatorWR[0]).highestSnSent.low;
    }
};

/* The job carries the sample's number and the write's heartbeat flags, is
 * queued with the writer's priority and the sample's size as its cost, and
 * names no reader; the write moves only highestSnSent and starts the
 * record's lazy-GAP range. The agent's run sends the sample with its
 * piggyback HEARTBEAT and retires the job. */
TEST_F(SrWriterServiceAsyncWrite, JobIsQueuedAndTheAgentSendsTheSample)
{
    start();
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

/* The job carries whether a piggyback HEARTBEAT and a HEARTBEAT_VIRTUAL are
 * due after the sample, as the writer's cadence decides them for this
 * write (the third of its writes). */
struct FlagsCase {
    const char *name;
    int32_t samplesPerPiggyback;
    int32_t samplesPerVirtual; /* -1: no virtual heartbeats */
    int32_t piggybackDue;
    int32_t virtualDue;
};
inline void PrintTo(const FlagsCase &c, std::ostream *os) { *os << c.name; }

class SrWriterServiceAsyncFlags : public SrWriterServiceAsyncWrite, public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(SrWriterServiceAsyncFlags, JobCarriesTheWritesHeartbeatFlags)
{
    const FlagsCase &c = GetParam();
    start();
    changeWriter([&](COMMENDSrWriterServiceWriterRW *w) {
        w->samplesPerPiggybackHeartbeat = c.samplesPerPiggyback;
        w->samplesPerVirtualHeartbeat = c.samplesPerVirtual;
    });
    const VRAKWeakReference reader = assertReader(READER, 7400);
    heardFrom(reader);
    keep(1, 3);
    for (uint32_t sn = 1; sn <= 3; ++sn) ASSERT_EQ(1, write(sn)) << logtest::allLogged();
    const std::vector<QueuedJob> queued = scheduled(agentOf(reader));
    ASSERT_EQ(3u, queued.size());
    EXPECT_EQ(3u, queued[2].parameters.sn.low);
    EXPECT_EQ(c.piggybackDue, queued[2].parameters.first);
    EXPECT_EQ(c.virtualDue, queued[2].parameters.second);
}

/* Until a reader asserted through the service is heard from, every sample
 * carries a HEARTBEAT whatever the cadence (a writer whose cadence sends
 * none keeps sending none); the reader's removal ends it as an answer
 * does, and the cadence counts on from there. */
TEST_F(SrWriterServiceAsyncWrite, EverySampleCarriesAHeartbeatUntilTheReaderIsHeardFrom)
{
    start();
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->samplesPerPiggybackHeartbeat = 3; });
    const VRAKWeakReference reader = assertReader(READER, 7400);
    EXPECT_EQ(1, writerCopy().readersAwaitingFirstAck);
    EXPECT_EQ(1, readerCopy(reader).awaitingFirstAck);
    keep(1, 6);
    for (uint32_t sn = 1; sn <= 2; ++sn) ASSERT_EQ(1, write(sn)) << logtest::allLogged();
    std::vector<QueuedJob> queued = scheduled(agentOf(reader));
    ASSERT_EQ(2u, queued.size());
    EXPECT_EQ(1, queued[0].parameters.first);
    EXPECT_EQ(1, queued[1].parameters.first);

    (void)assertReader(READER_B, 7401);
    EXPECT_EQ(2, writerCopy().readersAwaitingFirstAck);
    heardFrom(reader);
    ASSERT_EQ(1, service_->base.removeRemoteReader(&service_->base, OID, &READER_B, worker_)) << logtest::allLogged();
    EXPECT_EQ(0, writerCopy().readersAwaitingFirstAck) << "a reader removed unheard is not waited for";
    for (uint32_t sn = 3; sn <= 5; ++sn) ASSERT_EQ(1, write(sn)) << logtest::allLogged();
    queued = scheduled(agentOf(reader));
    ASSERT_EQ(5u, queued.size());
    EXPECT_EQ(0, queued[2].parameters.first);
    EXPECT_EQ(0, queued[3].parameters.first);
    EXPECT_EQ(1, queued[4].parameters.first) << "the cadence's third sample";

    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->samplesPerPiggybackHeartbeat = 0; });
    (void)assertReader(READER_B, 7401);
    ASSERT_EQ(1, write(6));
    queued = scheduled(agentOf(reader));
    ASSERT_EQ(6u, queued.size());
    EXPECT_EQ(0, queued[5].parameters.first) << "no piggy-backed HEARTBEATs at all: none for a new reader either";
}

INSTANTIATE_TEST_SUITE_P(Cases, SrWriterServiceAsyncFlags,
                         ::testing::Values(FlagsCase{"EveryWrite", 1, -1, 1, 0}, FlagsCase{"EveryThird", 3, -1, 1, 0},
                                           FlagsCase{"EverySecond", 2, -1, 0, 0}, FlagsCase{"Never", 0, -1, 0, 0},
                                           FlagsCase{"VirtualEveryThird", 0, 3, 0, 1},
                                           FlagsCase{"VirtualEverySecond", 0, 2, 0, 0}),
                         [](const ::testing::TestParamInfo<FlagsCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* A bucket that orders its jobs by time (a flow controller's) gives the
 * job the write's time as its priority instead of the writer's priority. */
TEST_F(SrWriterServiceAsyncWrite, BucketWithAPriorityFunctionSetsTheJobsPriority)
{
    start(64, -1, COMMENDFlowControllerJob_getTimeKey);
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->publicationPriority = 7; });
    const VRAKWeakReference reader = assertReader(READER, 7400);
    keep(1, 1);
    ASSERT_EQ(1, write(1));
    const std::vector<QueuedJob> queued = scheduled(agentOf(reader));
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ((int32_t)now().sec, queued[0].priority);
}

/* ---- What a failed write leaves ------------------------------------------------ */

/* A group that admits one job and still holds one: the next write cannot
 * define its job; it warns, returns 0 and schedules nothing. Once the agent
 * has sent the first sample the group admits a job again. */
TEST_F(SrWriterServiceAsyncWrite, FullGroupRefusesTheJobAndSchedulesNothing)
{
    start(1);
    const VRAKWeakReference reader = assertReader(READER, 7400);
    ORXEventJobDispatcherAgent *agent = agentOf(reader);
    keep(1, 3);
    ASSERT_EQ(1, write(1));
    logtest::clearCaptured();

    EXPECT_EQ(0, write(2));
    EXPECT_TRUE(logtest::logged("define new job. Increase outstanding_asynchronous_sample_allocation."));
    ASSERT_EQ(1u, scheduled(agent).size());
    EXPECT_EQ(1u, scheduled(agent)[0].parameters.sn.low);
    EXPECT_EQ(1u, highestSnSent(reader)) << "no record is touched without a job";
    EXPECT_EQ(1, definedJobs(sampleGroup()));

    refillAndRun();
    EXPECT_EQ(0, definedJobs(sampleGroup()));
    ASSERT_EQ(1, write(3)) << logtest::allLogged();
    EXPECT_EQ(3u, scheduled(agent).at(0).parameters.sn.low);
}

/* One queued job fills the dispatcher: the next write defines its job but
 * cannot queue it, so the job is finalized away and its admission comes
 * back; with a group of two, a third write still defines its job and fails
 * only at the queue again. */
TEST_F(SrWriterServiceAsyncWrite, UnqueuedJobIsGoneAndItsAdmissionReturned)
{
    start(2, 1);
    const VRAKWeakReference reader = assertReader(READER, 7400);
    keep(1, 3);
    sent().clear();
    ASSERT_EQ(1, write(1));
    for (uint32_t sn = 2; sn <= 3; ++sn) {
        logtest::clearCaptured();
        EXPECT_EQ(0, write(sn));
        EXPECT_TRUE(logtest::logged("schedule job. Increase outstanding_asynchronous_sample_allocation."))
            << logtest::allLogged();
        EXPECT_FALSE(logtest::logged("define new job")) << "sample " << sn;
        EXPECT_EQ(1, definedJobs(sampleGroup())) << "only sample 1's job is left";
        EXPECT_EQ(1u, scheduled(agentOf(reader)).size());
    }
    refillAndRun();
    EXPECT_EQ(1u, sent().size());
    EXPECT_EQ(0, definedJobs(sampleGroup()));
}

/* Two destinations and room for one scheduled job: the first agent keeps
 * its job and sends the sample, the write reports the failure, and once
 * that agent is done nothing of the job is left. */
TEST_F(SrWriterServiceAsyncWrite, JobScheduledBeforeAFailureStillGoesOutAndIsThenGone)
{
    start(64, 1);
    const VRAKWeakReference a = assertReader(READER, 7400);
    const VRAKWeakReference b = assertReader(READER_B, 7401);
    keep(1, 1);
    sent().clear();

    EXPECT_EQ(0, write(1));
    EXPECT_EQ(1u, scheduled(agentOf(a)).size() + scheduled(agentOf(b)).size());
    EXPECT_EQ(1, definedJobs(sampleGroup()));
    refillAndRun();
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ(data(1), messages()[0].at(0));
    EXPECT_EQ(0, definedJobs(sampleGroup()));
    EXPECT_EQ(0, loansOut());
}

/* ---- Content filters ------------------------------------------------------------ */

/* Three readers behind one destination whose filters were evaluated; some
 * drop the sample. */
struct FilterCase {
    const char *name;
    uint32_t droppedMask; /* filter indices 0..2 that dropped the sample */
    bool virtualHeartbeats;
    bool jobQueued;
    bool gapSent;       /* at once, by the writing thread */
    uint32_t announced; /* the record's highestSnAnnounced after the write */
};

inline void PrintTo(const FilterCase &c, std::ostream *os) { *os << c.name; }

class SrWriterServiceAsyncFilter : public SrWriterServiceAsyncWrite,
                                   public ::testing::WithParamInterface<FilterCase> {};

/* An asynchronous writer schedules the job only where some reader takes
 * the sample. Where every reader dropped it, the record gets nothing, or,
 * with virtual heartbeats, a GAP announcing the number. The readers that
 * dropped it are counted as filtered in every case. */
TEST_P(SrWriterServiceAsyncFilter, JobOnlyWhereSomeReaderTakesTheSample)
{
    const FilterCase &c = GetParam();
    start();
    if (c.virtualHeartbeats) changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->samplesPerVirtualHeartbeat = 5; });
    COMMENDFilterStatus status{};
    ASSERT_EQ(1, COMMENDFilterStatus_init(&status, 4));
    const MIGRtpsGuid guids[3] = {READER, READER_B, {0x01010101u, 0x02020202u, 0x03030303u, 0x000003C7u}};
    VRAKWeakReference readers[3];
    for (int i = 0; i < 3; ++i) {
        readers[i] = assertReader(guids[i], 7400, COMMENDFilterStatus_allocateIndex(&status, 4), (uint8_t)(i + 1));
    }
    status.result = c.droppedMask;
    keep(1, 1, 50);
    sent().clear();

    ASSERT_EQ(1, write(1, &status)) << logtest::allLogged();
    ORXEventJobDispatcherAgent *agent = agentOf(readers[0]);
    EXPECT_EQ(c.jobQueued ? 1u : 0u, scheduled(agent).size());
    EXPECT_EQ(c.jobQueued ? 1 : 0, definedJobs(sampleGroup()));
    ASSERT_EQ(c.gapSent ? 1u : 0u, sent().size());
    if (c.gapSent) {
        EXPECT_EQ(MIG_RTPS_GAP, messages()[0].at(0).id);
    }
    EXPECT_EQ(c.announced, locatorCopy(readerCopy(readers[0]).unicastLocatorWR[0]).highestSnAnnounced.low);
    int64_t filtered = 0;
    for (int i = 0; i < 3; ++i) {
        const int64_t expected = (c.droppedMask >> i) & 1u;
        EXPECT_EQ(expected, readerCopy(readers[i]).matchedStatistics.filtered_sample_count) << "reader " << i;
        filtered += expected;
    }
    EXPECT_EQ(filtered, writerCopy().statistics->filtered_sample_count);

    refillAndRun();
    EXPECT_EQ(c.jobQueued ? 1u : 0u, sent().size() - (c.gapSent ? 1u : 0u)) << "the agent sends what was queued";
    EXPECT_EQ(0, definedJobs(sampleGroup()));
    COMMENDFilterStatus_finalize(&status);
}

INSTANTIATE_TEST_SUITE_P(Cases, SrWriterServiceAsyncFilter,
                         ::testing::Values(FilterCase{"OneOfThreeDrops", 0x2u, false, true, false, 0},
                                           FilterCase{"AllDrop", 0x7u, false, false, false, 0},
                                           FilterCase{"AllDropWithVirtualHeartbeats", 0x7u, true, false, true, 1},
                                           FilterCase{"NoneDrops", 0x0u, false, true, false, 0}),
                         [](const ::testing::TestParamInfo<FilterCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* ---- Directed samples ----------------------------------------------------------- */

/* A directed sample's job goes to its reader's destination only and names
 * that reader, so the agent addresses the DATA to it. */
TEST_F(SrWriterServiceAsyncWrite, DirectedSampleJobNamesItsReader)
{
    start();
    const VRAKWeakReference a = assertReader(READER, 7400);
    const VRAKWeakReference b = assertReader(READER_B, 7401);
    keep(1, 1);
    history_[1]->sample.readerGuid = READER_B;
    sent().clear();

    ASSERT_EQ(1, write(1)) << logtest::allLogged();
    EXPECT_TRUE(scheduled(agentOf(a)).empty()) << "the other reader's destination is not walked";
    const std::vector<QueuedJob> queued = scheduled(agentOf(b));
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(0, VRAKWeakReference_compare(&b, &queued[0].info.remoteReaderWR));

    refillAndRun();
    ASSERT_EQ(1u, sent().size());
    const std::vector<reliabilitytest::Submessage> subs = reliabilitytest::submessagesOf(sent()[0].bytes);
    const reliabilitytest::Submessage *d = nullptr;
    for (const auto &sm : subs) {
        if (sm.id == MIG_RTPS_DATA) d = &sm;
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(reliabilitytest::be32(READER_B.objectId), d->bytes.substr(8, 4)) << "readerId of the DATA";
}

/* A directed sample whose reader is gone: no destination is walked, and
 * the job the write defined is finalized away. */
TEST_F(SrWriterServiceAsyncWrite, DirectedSampleOfAGoneReaderLeavesNoJob)
{
    start();
    assertReader(READER, 7400);
    keep(1, 1);
    history_[1]->sample.readerGuid = READER;
    ASSERT_EQ(1, COMMENDSrWriterService_removeRemoteReader(&service_->base, OID, &READER, worker_));
    sent().clear();
    EXPECT_EQ(1, write(1)) << logtest::allLogged();
    EXPECT_EQ(0, definedJobs(sampleGroup()));
    EXPECT_TRUE(sent().empty());
}

/* ---- Fragments ------------------------------------------------------------------ */

/* A sample too large for one message goes to the agent as a fragmented job
 * (next fragment 1, the sample's fragment size), and the agent sends it in
 * DATA_FRAGs. */
TEST_F(SrWriterServiceAsyncWrite, SampleThatMustBeFragmentedIsQueuedAsFragments)
{
    start();
    changeWriterRO([](COMMENDSrWriterServiceWriterRO *ro) { ro->localWriter.fragmentationThreshold = 1000; });
    const VRAKWeakReference reader = assertReader(READER, 7400);
    keep(1, 1, 4000);
    history_[1]->sample.fragmentSize = 1000;
    sent().clear();

    ASSERT_EQ(1, write(1)) << logtest::allLogged();
    const std::vector<QueuedJob> queued = scheduled(agentOf(reader));
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(1u, queued[0].info.nextFragment);
    EXPECT_EQ(1000u, queued[0].info.fragmentSize);
    EXPECT_EQ(4000, queued[0].remainingUnits);

    refillAndRun();
    uint32_t fragments = 0;
    for (const auto &m : messages()) {
        for (const Seen &s : m) {
            EXPECT_NE(MIG_RTPS_DATA, s.id) << "never the whole sample";
            if (s.id == MIG_RTPS_DATA_FRAG) fragments += s.c;
        }
    }
    EXPECT_EQ(4u, fragments);
    EXPECT_EQ(0, definedJobs(sampleGroup()));
}

} // namespace
