/* The asynchronous publication agent of the reliable writer on a real job
 * dispatcher with a passive token bucket whose thread the test runs by
 * hand: tokens are bytes, a fragmented sample moves on with the tokens it
 * accumulates, at most 32 samples a message, repairs of gone samples get
 * a one-number GAP, a writer being destroyed sends nothing; and the
 * asynchronous repair that defines the jobs. */
#include <gtest/gtest.h>

#include <algorithm>

#include "SrWriterServiceDispatcherFixture.h"
#include "SrWriterServiceReaderRecordSupport.h"
#include "event/jobDispatcher/JobDispatcher.h"

namespace {

using namespace srwrepairtest;

class SrWriterServiceAgent : public AgentFixture {
protected:
    /* The DATA_FRAG fragments of the messages sent since `from`. */
    std::vector<uint32_t> fragmentsSince(size_t from)
    {
        std::vector<uint32_t> out;
        const auto all = messages();
        for (size_t i = from; i < all.size(); ++i) {
            for (const Seen &s : all[i]) {
                for (uint32_t k = 0; s.id == MIG_RTPS_DATA_FRAG && k < s.c; ++k) out.push_back(s.b + k);
            }
        }
        return out;
    }

    /* A job of the writer's group of `kind` for sn, scheduled on `agent`
     * (the reader's record's by default) with its cost: a new sample as the
     * write schedules it (heartbeat flags in the parameters), or a repair
     * aimed at `target`. */
    void scheduleJob(int32_t kind, uint32_t sn, int32_t cost, const VRAKWeakReference *target = nullptr,
                     int32_t heartbeatDue = 0, int32_t virtualDue = 0, ORXEventJobDispatcherAgent *agent = nullptr)
    {
        const COMMENDSrWriterServiceWriterRW w = writerCopy();
        ORXEventJobDispatcherGroup *group = kind == 0 ? w.jobGroup : w.repairSampleJobGroup;
        ASSERT_NE(group, nullptr);
        COMMENDSrWriterServiceJobParameters parameters;
        memset(&parameters, 0, sizeof parameters);
        parameters.sn = VRAKSequenceNumber{0, sn};
        parameters.first = heartbeatDue;
        parameters.second = virtualDue;
        ORXEventJobDispatcherParameters data;
        memset(&data, 0, sizeof data);
        memcpy(data.u.bytes, &parameters, sizeof parameters);
        int32_t result = ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE;
        ORXEventJobDispatcherDefinedJob *job =
            ORXEventJobDispatcher_defineJob(dispatcher_, &result, group, 1, nullptr, &data, worker_);
        ASSERT_NE(job, nullptr);
        COMMENDSrWriterServiceJobInfo info;
        memset(&info, 0, sizeof info);
        if (target != nullptr) {
            info.remoteReaderWR = *target;
        } else {
            COMMENDSrWriterService_clearWeakReference(&info.remoteReaderWR);
        }
        ORXEventJobDispatcherParameters block;
        memset(&block, 0, sizeof block);
        memcpy(block.u.bytes, &info, sizeof info);
        const ORXEventJobDispatcherPriority priority = {{0, 0, 0}};
        ORXEventJobDispatcher_scheduleJob(dispatcher_, &result, agent != nullptr ? agent : agent_, job, &priority, 1,
                                          &cost, &block);
        ASSERT_NE(ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE, result);
        ASSERT_EQ(1, ORXEventJobDispatcher_finalizeJob(dispatcher_, job, worker_));
    }
    void scheduleNewSample(uint32_t sn, int32_t cost) { scheduleJob(0, sn, cost); }

    /* An asynchronous writer with samples first..last (100 bytes each by
     * default) and a reader linked to its record, whose agent gets `tokens`
     * (by default enough for all) whenever the test refills the bucket. */
    VRAKWeakReference linkedReader(uint32_t first, uint32_t last, size_t size = 100, int32_t tokens = 100000)
    {
        makeDispatcher(false, tokens);
        createAsyncWriter(last);
        keep(first, last, size);
        const VRAKWeakReference reader = addAgentReader();
        linkToRecords(reader);
        return reader;
    }

    /* The agent of a writer-locator record as the remote-reader side asserts
     * it (the dispatcher copies a whole parameter block), set on the record. */
    ORXEventJobDispatcherAgent *assertRecordAgent(const VRAKWeakReference &record)
    {
        COMMENDSrWriterServiceAgentParameters params;
        memset(&params, 0, sizeof params);
        params.service = service_;
        params.locatorWR = record;
        ORXEventJobDispatcherParameters block;
        memset(&block, 0, sizeof block);
        memcpy(block.u.bytes, &params, sizeof params);
        ORXEventJobDispatcherAgent *agent = ORXEventJobDispatcher_assertAgent(
            dispatcher_, bucket_, thread_, COMMENDSrWriterService_agentFunction, &block, nullptr);
        EXPECT_NE(agent, nullptr);
        changeLocator(record, [&](COMMENDWriterServiceLocatorRW *l) { l->asynchPubAgent = agent; });
        return agent;
    }

    /* Sample sn of ten fragments of 1000 bytes in the history, and the
     * reader that will ask for some of them. */
    VRAKWeakReference fragmentedSampleFor(uint32_t sn)
    {
        keep(sn, sn, 10000);
        history_[sn]->sample.fragmentSize = 1000;
        return addAgentReader();
    }

    /* A NACK_FRAG of the reader for fragments first..last (counting from
     * 0) of sample sn, answered at once as the receive thread does. */
    int32_t repairFragments(const VRAKWeakReference &reader, uint32_t sn, uint32_t first, uint32_t last)
    {
        int32_t handled = 0;
        int64_t bytes = 0;
        int32_t result = 0;
        MIGRtpsBitmap set;
        memset(&set, 0, sizeof set);
        set.base = VRAKSequenceNumber{0, first};
        set.bitCount = (int32_t)(last - first + 1);
        const VRAKSequenceNumber lastNumber = {0, last};
        MIGRtpsBitmap_fill(&set, &set.base, &lastNumber, 1);
        const VRAKSequenceNumber number = {0, sn};
        const ORXNtpTime t = now();
        changeReader(reader, [&](COMMENDSrWriterServiceRemoteReaderRW *r) {
            changeWriter([&](COMMENDSrWriterServiceWriterRW *w) {
                VRAKCursor *c = nullptr;
                ASSERT_EQ(1,
                          VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor[0], &c, nullptr, worker_));
                ASSERT_EQ(1, VRAKCursor_gotoKeyEqual(c, nullptr, &OID));
                const auto *ro = (const COMMENDSrWriterServiceWriterRO *)VRAKCursor_getReadOnlyAreaFnc(c);
                COMMENDSrWriterServiceRemoteReaderRO rro;
                memset(&rro, 0, sizeof rro);
                const COMMENDSrWriterServiceRemoteReaderKey key = {OID, READER};
                result = COMMENDSrWriterService_sendRepairDataFragments(
                    service_, &handled, w, r, &set, zeph::commend::detail::destinationArray(service_, 0, worker_),
                    &bytes, nullptr, ro, &rro, &reader, &key, &number, &t, worker_);
                VRAKCursor_finish(c);
            });
        });
        return result;
    }

    template <typename F>
    void changeLocator(const VRAKWeakReference &wr, F change)
    {
        reliabilitytest::modifyRecord<COMMENDWriterServiceLocatorRW>(
            service_->locatorCursor[2], wr, worker_,
            [&](COMMENDWriterServiceLocatorRW *l, VRAKCursor *) { change(l); });
    }

    /* The destination statistics of a stats-locator record. */
    COMMENDWriterServiceMatchedDestinationStatistics *destinationStatistics(const VRAKWeakReference &statsWR)
    {
        VRAKCursor *c = nullptr;
        EXPECT_EQ(1,
                  VRAKCursorPerWorker_assertAndStartCursorFnc(service_->statsLocatorCursor[2], &c, nullptr, worker_));
        EXPECT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &statsWR));
        auto *rw = (COMMENDSrWriterServiceStatsLocatorRW *)VRAKCursor_modifyReadWriteArea(c, nullptr);
        VRAKCursor_finish(c);
        return rw != nullptr ? &rw->statistics : nullptr;
    }

    /* The reader joins its unicast records as the remote-reader side
     * leaves them: in the reader slots and list (so destination GAPs and
     * statistics reach it), with each record's destination statistics. */
    void linkToRecords(const VRAKWeakReference &reader)
    {
        const COMMENDSrWriterServiceRemoteReaderRW r = readerCopy(reader);
        for (uint32_t i = 0; i < r.unicastLocatorCount; ++i) {
            COMMENDWriterServiceMatchedDestinationStatistics *stats = destinationStatistics(r.unicastStatsLocatorWR[i]);
            changeLocator(r.unicastLocatorWR[i], [&](COMMENDWriterServiceLocatorRW *l) {
                l->remoteReaderWR[l->remoteReaderCount++] = reader;
                l->statsLocator = stats;
                auto *node = (VRAKInlineListWRNode *)VRAKFastBufferPool_getBuffer(service_->weakReferencePool);
                ASSERT_NE(node, nullptr);
                memset(node, 0, sizeof *node);
                node->weakReference = reader;
                VRAKInlineList_addNodeToBackEA(&l->remoteReaderList, &node->node);
            });
        }
    }
};

/* A repair of ten fragments of 1000 bytes with 2500 tokens a run: 2
 * fragments (500 carried over), 3, 2, then the last 3 once the tokens cover
 * what is left. The repair itself (the resend event) sends nothing. Once
 * all went, the sample counts as one repaired sample for the reader and
 * the destination besides its fragments. */
TEST_F(SrWriterServiceAgent, FragmentsAdvanceWithAccumulatedTokens)
{
    makeDispatcher(false, 2500);
    createAsyncWriter(10);
    keep(5, 5, 10000);
    history_[5]->sample.fragmentSize = 1000;
    const VRAKWeakReference reader = addAgentReader();
    linkToRecords(reader);
    requestRange(reader, 5, 5, false);
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->maxBytesPerNackResponse = 100000; });

    fireResend(reader);
    ASSERT_TRUE(sent().empty()) << "the agent sends, not the event";

    const std::vector<std::vector<uint32_t>> expected = {{1, 2}, {3, 4, 5}, {6, 7}, {8, 9, 10}};
    for (const auto &run : expected) {
        const size_t before = sent().size();
        refillAndRun();
        EXPECT_EQ(run, fragmentsSince(before));
    }
    const size_t before = sent().size();
    refillAndRun();
    EXPECT_EQ(before, sent().size()) << "the job is done";
    EXPECT_EQ(0, loansOut());
    const COMMENDSrWriterServiceRemoteReaderRW r = readerCopy(reader);
    EXPECT_EQ(1, r.matchedStatistics.pulled_sample_count);
    EXPECT_EQ(10, r.matchedStatistics.pulled_fragment_count);
    const COMMENDWriterServiceLocatorRW l = locatorCopy(r.unicastLocatorWR[0]);
    ASSERT_NE(l.statsLocator, nullptr);
    EXPECT_EQ(1, l.statsLocator->samplesPulledCount);
}

/* A grant below a whole sample's cost leaves the job with a smaller cost;
 * the next grant that covers the rest sends it. */
TEST_F(SrWriterServiceAgent, WholeSampleWaitsForEnoughTokens)
{
    makeDispatcher(false, 600);
    createAsyncWriter(10);
    keep(5, 5, 1000);
    const VRAKWeakReference reader = addAgentReader();
    requestRange(reader, 5, 5, false);
    fireResend(reader);

    refillAndRun();
    EXPECT_TRUE(sent().empty());
    refillAndRun();
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((std::vector<Seen>{data(5), heartbeat(1, 10)}), messages()[0])
        << "the last repair of the queue carries the heartbeat";
    EXPECT_EQ(0, loansOut());
}

/* A repair for a sample the history no longer holds: a GAP of that one
 * number to the reader. */
TEST_F(SrWriterServiceAgent, RepairOfAGoneSampleSendsAOneNumberGap)
{
    makeDispatcher(false, 5000);
    createAsyncWriter(10);
    keep(5, 5, 100);
    const VRAKWeakReference reader = addAgentReader();
    requestRange(reader, 5, 5, false);
    fireResend(reader);
    forget(5);

    refillAndRun();

    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ(gap(5, 6, 0), messages()[0].front());
}

/* A held sample that cannot be serialized for the moment, when the repair
 * schedules its job or when the job runs, gets no GAP: the reader asks
 * again and the next repair sends it. */
TEST_F(SrWriterServiceAgent, RepairOfAnUnserializedSampleSendsNoGapAndComesLater)
{
    static int failuresLeft;
    listener_.mutableSample()->onSerializeSample = [](const COMMENDWriterSampleListener *, const void *,
                                                      MIGGeneratorSample *sample, uint16_t, VRAKWorker *) -> int32_t {
        if (failuresLeft > 0) {
            --failuresLeft;
            return 0;
        }
        sample->serializedData[0].buffer.pointer = sample->serializedData[1].buffer.pointer;
        return 1;
    };
    makeDispatcher(false, 5000);
    createAsyncWriter(10);
    keep(5, 7, 100);
    const VRAKWeakReference reader = addAgentReader();
    for (const bool whenScheduled : {true, false}) {
        SCOPED_TRACE(whenScheduled ? "fails when scheduled" : "fails when the job runs");
        const size_t before = sent().size();
        failuresLeft = whenScheduled ? 1 : 0;
        history_[6]->serialized[0].buffer.pointer = nullptr; /* serialized on demand */
        requestRange(reader, 5, 7, false);
        fireResend(reader);
        if (!whenScheduled) {
            failuresLeft = 1;
            history_[6]->serialized[0].buffer.pointer = nullptr;
        }
        refillAndRun();

        std::vector<Seen> seen;
        for (size_t i = before; i < sent().size(); ++i) {
            for (const Seen &x : seenIn(sent()[i].bytes)) seen.push_back(x);
        }
        for (const Seen &x : seen) EXPECT_NE(MIG_RTPS_GAP, x.id) << x;
        EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), data(5)));
        EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), data(7)));
        EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), data(6)));

        const size_t again = sent().size();
        requestRange(reader, 6, 6, false);
        fireResend(reader);
        refillAndRun();
        ASSERT_LT(again, sent().size());
        EXPECT_EQ(data(6), seenIn(sent()[again].bytes).front());
        EXPECT_EQ(0, loansOut());
    }
}

/* 33 new samples with tokens for all: one message of 32, the 33rd in the
 * next; the record's announcement state follows. The full message counts
 * a heartbeat in the writer's, the destination's and the reader's
 * statistics although none was piggy-backed; the last one does not. */
TEST_F(SrWriterServiceAgent, ThirtyThreeNewSamplesGoThirtyTwoAndOne)
{
    sendPort().setGatherBufferCount(MIG_GENERATOR_GATHER_BUFFER_COUNT_MAX_DEFAULT);
    const VRAKWeakReference reader = linkedReader(11, 43, 50);
    const int64_t heartbeatsBefore = writerCopy().writerStatistics.sent_heartbeat_count;
    for (uint32_t sn = 11; sn <= 43; ++sn) scheduleNewSample(sn, 50);

    refillAndRun();

    const auto all = messages();
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(32u, all[0].size());
    EXPECT_EQ(data(11), all[0].front());
    EXPECT_EQ((std::vector<Seen>{data(43)}), all[1]);
    EXPECT_EQ(0, loansOut());
    VRAKSequenceNumber highest = {0, 0};
    VRAKCursor *c = nullptr;
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->locatorCursor[2], &c, nullptr, worker_));
    const VRAKWeakReference locatorWR = readerCopy(reader).unicastLocatorWR[0];
    ASSERT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &locatorWR));
    highest = ((const COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(c, nullptr))->highestSnAnnounced;
    VRAKCursor_finish(c);
    EXPECT_EQ(43u, highest.low);
    const COMMENDSrWriterServiceWriterRW w = writerCopy();
    EXPECT_EQ(heartbeatsBefore + 1, w.writerStatistics.sent_heartbeat_count);
    const COMMENDWriterServiceLocatorRW l = locatorCopy(locatorWR);
    ASSERT_NE(l.statsLocator, nullptr);
    EXPECT_EQ(1, l.statsLocator->heartbeatsSentCount);
    EXPECT_EQ(COMMEND_SRW_STATS_HEARTBEAT_BYTES, l.statsLocator->heartbeatsSentBytes);
    EXPECT_EQ(33, l.statsLocator->samplesPushedCount);
    EXPECT_EQ(1, readerCopy(reader).matchedStatistics.sent_heartbeat_count);
    EXPECT_EQ(0, memcmp(&READER, &w.writerStatistics.first_unacknowledged_sample_subscription_handle, sizeof READER))
        << "the first reader reached is named";
}

/* The jobs of a writer being destroyed end without sending. */
TEST_F(SrWriterServiceAgent, WriterBeingDestroyedSendsNothing)
{
    makeDispatcher(false, 5000);
    createAsyncWriter(10);
    keep(5, 5, 100);
    const VRAKWeakReference reader = addAgentReader();
    requestRange(reader, 5, 5, false);
    fireResend(reader);
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->activityListener = nullptr; });

    refillAndRun();
    refillAndRun();

    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(0, loansOut());
}

/* A NACK_FRAG for fragments first..last (counting from 0) of sample 5, of
 * ten fragments of 1000 bytes, answered as an asynchronous writer does:
 * a fragment-repair job, nothing sent yet. */
TEST_F(SrWriterServiceAgent, FragmentRepairJobStartsAtItsFirstFragment)
{
    makeDispatcher(false, 100000);
    createAsyncWriter(10);
    const VRAKWeakReference reader = fragmentedSampleFor(5);
    ASSERT_EQ(1, repairFragments(reader, 5, 4, 5)) << "fragments 5 and 6 on the wire";
    EXPECT_TRUE(sent().empty());
    refillAndRun();
    EXPECT_EQ((std::vector<uint32_t>{5, 6}), fragmentsSince(0));
    EXPECT_EQ(0, loansOut());
}

/* A fragment-repair job paid over several runs goes on from the fragment
 * after the last one sent, not again from its first. */
TEST_F(SrWriterServiceAgent, FragmentRepairJobResumesAfterWhatWent)
{
    makeDispatcher(false, 2500);
    createAsyncWriter(10);
    const VRAKWeakReference reader = fragmentedSampleFor(5);
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->maxBytesPerNackResponse = 100000; });
    ASSERT_EQ(1, repairFragments(reader, 5, 4, 9));
    const std::vector<std::vector<uint32_t>> expected = {{5, 6}, {7, 8, 9}, {10}};
    for (const auto &run : expected) {
        const size_t before = sent().size();
        refillAndRun();
        EXPECT_EQ(run, fragmentsSince(before));
    }
    EXPECT_EQ(0, loansOut());
}

/* A reader that asks for nothing missing but wants a heartbeat gets one
 * from an asynchronous writer at once, as from a synchronous one; without
 * the wish nothing goes. */
TEST_F(SrWriterServiceAgent, HeartbeatWishWithNothingToRepairIsAnswered)
{
    makeDispatcher(false, 5000);
    createAsyncWriter(10);
    keep(1, 10, 100);
    const VRAKWeakReference reader = addAgentReader();
    const int32_t countBefore = writerCopy().heartbeatCount;
    for (const bool wanted : {false, true}) {
        changeReader(reader, [&](COMMENDSrWriterServiceRemoteReaderRW *r) {
            memset(&r->nackBitmap, 0, sizeof r->nackBitmap);
            r->nackBitmap.base = VRAKSequenceNumber{0, 11};
            if (wanted) r->readerStateFlags |= COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED;
        });
        fireResend(reader);
    }

    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((std::vector<Seen>{heartbeat(1, 10)}), messages()[0]);
    const reliabilitytest::Submessage hb = reliabilitytest::submessagesOf(sent()[0].bytes).back();
    EXPECT_EQ(reliabilitytest::be32(READER.objectId), hb.bytes.substr(4, 4)) << "to the reader";
    EXPECT_EQ(countBefore + 1, writerCopy().heartbeatCount);
    refillAndRun();
    EXPECT_EQ(1u, sent().size()) << "no job was queued";
}

/* Job keys: samples by sequence number; fragment runs of one sample are
 * equal when they overlap. */
TEST(SrWriterServiceJobKeys, SampleAndFragmentOrders)
{
    const COMMENDSrWriterServiceJobParameters a = {{0, 5}, 0, 9}, b = {{0, 5}, 9, 20}, c = {{0, 5}, 10, 20},
                                              d = {{0, 6}, 0, 0}, e = {{-1, 7}, 0, 0};
    EXPECT_EQ(0, COMMENDSrWriterService_compareSampleJobKey(&a, &b));
    EXPECT_NE(0, COMMENDSrWriterService_compareSampleJobKey(&a, &d));
    EXPECT_EQ(0, COMMENDSrWriterService_compareFragmentJobKey(&a, &b)) << "9 is in both";
    EXPECT_EQ(1, COMMENDSrWriterService_compareFragmentJobKey(&a, &c));
    EXPECT_EQ(1, COMMENDSrWriterService_compareFragmentJobKey(&c, &a));
    EXPECT_EQ(-1, COMMENDSrWriterService_compareFragmentJobKey(&a, &d));
    EXPECT_EQ(1, COMMENDSrWriterService_compareFragmentJobKey(&d, &a));
    EXPECT_EQ(-1, COMMENDSrWriterService_compareFragmentJobKey(&e, &a)) << "high halves compare signed";
}

/* An asynchronous repair that begins a message for a GAP and then runs out
 * of job resources finishes that message: the GAP goes out at once instead
 * of staying in an open message. */
TEST_F(SrWriterServiceAgent, ExhaustedJobsStillSendTheBegunGap)
{
    makeDispatcher(false, 5000);
    createAsyncWriter(10, 1);
    keep(4, 6, 100);
    const VRAKWeakReference reader = addAgentReader();
    requestRange(reader, 3, 6, false);

    fireResend(reader);

    ASSERT_EQ(1u, sent().size()) << "the GAP of 3 went out";
    EXPECT_EQ(gap(3, 4, 0), messages()[0].front());
    refillAndRun();
    const auto all = messages();
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(data(4), all[1].front()) << "the one job admitted";
    EXPECT_EQ(0, loansOut());
}

} // namespace

namespace {

using namespace srwrepairtest;

constexpr uint32_t UNKNOWN = 0xFFFFFFFFu;

/* One queued job of a walk: a new sample (N) or a repair for the reader (R). */
struct WalkJob {
    char kind;
    uint32_t sn;
};

/* A walk over the queue with some tokens, and where the record's lazy-GAP
 * start is left: it names the first new sample still queued after a
 * completed one, or nothing once every queued sample went; a walk that
 * completed no new sample leaves it alone. Every job costs 100 tokens and
 * the start is 7 before the walk. */
struct LazyStartCase {
    const char *name;
    std::vector<WalkJob> queue;
    int32_t tokens;
    uint32_t expectedStart;
};

inline void PrintTo(const LazyStartCase &c, std::ostream *os) { *os << c.name; }

class SrWriterServiceAgentLazyStart : public SrWriterServiceAgent,
                                      public ::testing::WithParamInterface<LazyStartCase> {};

TEST_P(SrWriterServiceAgentLazyStart, FollowsTheWalk)
{
    const LazyStartCase &c = GetParam();
    const VRAKWeakReference reader = linkedReader(5, 20, 100, c.tokens);
    const VRAKWeakReference record = readerCopy(reader).unicastLocatorWR[0];
    changeLocator(record, [](COMMENDWriterServiceLocatorRW *l) { l->lazyGapStartSn = VRAKSequenceNumber{0, 7}; });
    for (const WalkJob &j : c.queue) {
        if (j.kind == 'N') {
            scheduleJob(0, j.sn, 100);
        } else {
            scheduleJob(1, j.sn, 100, &reader);
        }
    }

    refillAndRun();

    const VRAKSequenceNumber start = locatorCopy(record).lazyGapStartSn;
    if (c.expectedStart == UNKNOWN) {
        EXPECT_EQ(-1, start.high);
        EXPECT_EQ(UNKNOWN, start.low);
    } else {
        EXPECT_EQ(0, start.high);
        EXPECT_EQ(c.expectedStart, start.low);
    }
    EXPECT_EQ(0, loansOut());
}

INSTANTIATE_TEST_SUITE_P(
    Walks, SrWriterServiceAgentLazyStart,
    ::testing::Values(LazyStartCase{"EverySampleSent", {{'N', 11}, {'N', 12}, {'N', 13}}, 1000, UNKNOWN},
                      LazyStartCase{"TokensEndAfterASentSample", {{'N', 11}, {'N', 12}, {'N', 13}}, 200, 13},
                      LazyStartCase{"LastSamplePartlyPaid", {{'N', 11}, {'N', 12}, {'N', 13}}, 250, 13},
                      LazyStartCase{"FirstSamplePartlyPaid", {{'N', 11}, {'N', 12}}, 50, 7},
                      LazyStartCase{"RepairAfterASentSample", {{'N', 11}, {'R', 5}, {'N', 12}}, 200, 12},
                      LazyStartCase{"RepairBetweenSentSamples", {{'N', 11}, {'R', 5}, {'N', 12}}, 1000, UNKNOWN},
                      LazyStartCase{"OnlyARepairSent", {{'R', 5}, {'N', 11}}, 100, 7}),
    [](const ::testing::TestParamInfo<LazyStartCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* The start is what keeps a reader joining the destination mid-queue
 * from costing the readers already there their queued samples: the
 * destination's announcement state jumps to the writer's last sample, but
 * the GAP they get ends before the first sample still queued, which then
 * goes as DATA. */
TEST_F(SrWriterServiceAgent, ReaderJoiningMidQueueLeavesQueuedSamplesToTheAgent)
{
    const VRAKWeakReference reader = linkedReader(11, 13, 100, 100);
    const VRAKWeakReference record = readerCopy(reader).unicastLocatorWR[0];
    changeLocator(record, [](COMMENDWriterServiceLocatorRW *l) { l->lazyGapStartSn = VRAKSequenceNumber{0, 11}; });
    for (uint32_t sn = 11; sn <= 13; ++sn) scheduleJob(0, sn, 100);
    refillAndRun();
    ASSERT_EQ(1u, sent().size());

    COMMENDSrWriterServiceRemoteReaderRW joining;
    memset(&joining, 0, sizeof joining);
    joining.unicastLocatorCount = 1;
    joining.unicastLocatorWR[0] = record;
    const MIGRtpsGuid joiningGuid = {0x0D0D0D0Du, 0x0E0E0E0Eu, 0x0F0F0F0Fu, 0x000001C7u};
    changeWriter([&](COMMENDSrWriterServiceWriterRW *w) {
        VRAKCursor *writers = nullptr;
        VRAKCursor *locators = nullptr;
        ASSERT_EQ(1,
                  VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor[0], &writers, nullptr, worker_));
        ASSERT_EQ(1, VRAKCursor_gotoKeyEqual(writers, nullptr, &OID));
        const auto *ro = (const COMMENDSrWriterServiceWriterRO *)VRAKCursor_getReadOnlyAreaFnc(writers);
        ASSERT_EQ(1,
                  VRAKCursorPerWorker_assertAndStartCursorFnc(service_->locatorCursor[2], &locators, nullptr, worker_));
        EXPECT_EQ(1,
                  COMMENDSrWriterService_resetHighestSnAnnounced(
                      locators, &joiningGuid, &joining,
                      COMMENDSrWriterServiceOpenedWriter_in(
                          {.service = service_, .writerOid = OID, .writerRO = ro, .writerRW = w, .worker = worker_})));
        VRAKCursor_finish(locators);
        VRAKCursor_finish(writers);
    });
    EXPECT_EQ(1u, sent().size()) << "12 and 13 are still queued: no GAP for them";
    EXPECT_EQ(13u, locatorCopy(record).highestSnAnnounced.low);

    refillAndRun();
    refillAndRun();
    const auto all = messages();
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ((std::vector<Seen>{data(12)}), all[1]);
    EXPECT_EQ((std::vector<Seen>{data(13)}), all[2]);
    EXPECT_EQ(0, loansOut());
}

/* Before the first new sample of a walk that is not next to what the
 * destination was told, its lazy GAP goes to the record's readers in a
 * message of its own (the repair already added goes out first); the next
 * sample follows on without one, and the record then announces the last. */
TEST_F(SrWriterServiceAgent, LazyGapGoesAheadOfNewSamplesOnly)
{
    const VRAKWeakReference reader = linkedReader(5, 14);
    scheduleJob(1, 5, 100, &reader);
    scheduleJob(0, 13, 100);
    scheduleJob(0, 14, 100);

    refillAndRun();

    const auto all = messages();
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ((std::vector<Seen>{data(5)}), all[0]);
    EXPECT_EQ((std::vector<Seen>{gap(11, 13, 0)}), all[1]) << "11 and 12 never went to this destination";
    EXPECT_EQ((std::vector<Seen>{data(13), data(14)}), all[2]);
    const COMMENDWriterServiceLocatorRW l = locatorCopy(readerCopy(reader).unicastLocatorWR[0]);
    EXPECT_EQ(14u, l.highestSnAnnounced.low);
    EXPECT_EQ(14u, l.highestSnSent.low);
    EXPECT_EQ(0, loansOut());
}

} // namespace

namespace {

using namespace srwrepairtest;

/* The writer-info list the presentation layer hands out: one writer with
 * one virtual writer. */
struct VirtualWriters {
    VRAKInlineList writers;
    VRAKInlineList virtuals;
    MIGRtpsWriterInfo writer;
    MIGRtpsVirtualWriterInfo virtualWriter;
    int32_t answer = 1;
    int calls = 0;
};
VirtualWriters g_virtualWriters;

int32_t srwAgentTestWriterInfo(const COMMENDWriterSampleListener *, const void *, MIGRtpsWriterInfoList *list,
                               VRAKWorker *)
{
    VirtualWriters &v = g_virtualWriters;
    ++v.calls;
    VRAKInlineList_init(&v.writers);
    VRAKInlineList_init(&v.virtuals);
    memset(&v.virtualWriter.node, 0, sizeof v.virtualWriter.node);
    VRAKInlineList_addNodeToBackEA(&v.virtuals, &v.virtualWriter.node);
    v.writer.virtualWriterInfos = &v.virtuals;
    MIGRtpsWriterInfoList_initFromInlineList(list, &v.writers);
    memset(&v.writer.node, 0, sizeof v.writer.node);
    (void)MIGRtpsWriterInfoList_addWriterInfo(list, &v.writer);
    return v.answer;
}

class SrWriterServiceAgentVirtual : public SrWriterServiceAgent {
protected:
    void SetUp() override
    {
        SrWriterServiceAgent::SetUp();
        g_virtualWriters = VirtualWriters{};
        g_virtualWriters.writer.writerGuid = MIGRtpsGuid{0x0A0A0A0Au, 0x0B0B0B0Bu, 0x0C0C0C0Cu, OID};
        g_virtualWriters.virtualWriter.virtualGuid = MIGRtpsGuid{0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF01u};
        g_virtualWriters.virtualWriter.lastReceivedVirtualSn = VRAKSequenceNumber{0, 3};
        g_virtualWriters.virtualWriter.lastAvailableVirtualSn = VRAKSequenceNumber{0, 11};
        g_virtualWriters.virtualWriter.lastReceivedRtpsSn = VRAKSequenceNumber{1, 4};
        g_virtualWriters.virtualWriter.lastAvailableRtpsSn = VRAKSequenceNumber{0, 12};
        listener_.mutableSample()->onWriterInfoListRequest = srwAgentTestWriterInfo;
    }

    /* Sample 11 queued with a job that asks for both heartbeats, on a
     * record with `virtualReaders` readers expecting virtual heartbeats. */
    VRAKWeakReference queueWithVirtualHeartbeat(int32_t virtualReaders)
    {
        const VRAKWeakReference reader = linkedReader(11, 11);
        changeLocator(readerCopy(reader).unicastLocatorWR[0],
                      [&](COMMENDWriterServiceLocatorRW *l) { l->virtualHeartbeatReaderCount = virtualReaders; });
        scheduleJob(0, 11, 100, nullptr, 1, 1);
        return reader;
    }
};

/* A HEARTBEAT_VIRTUAL after the sample and its piggy-back HEARTBEAT,
 * octet for octet: one writer with one virtual writer of a common GUID
 * (flags E only), the reader id of the record's readers (unknown), the
 * four sequence numbers and the next epoch. Its time is the heartbeat's. */
TEST_F(SrWriterServiceAgentVirtual, FollowsTheSampleOctetForOctet)
{
    const VRAKWeakReference reader = queueWithVirtualHeartbeat(1);
    const VRAKWeakReference record = readerCopy(reader).unicastLocatorWR[0];
    const int32_t epochBefore = writerCopy().virtualHeartbeatEpoch;

    refillAndRun();

    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((std::vector<Seen>{data(11), heartbeat(1, 11)}), messages()[0]);
    const std::vector<reliabilitytest::Submessage> subs = reliabilitytest::submessagesOf(sent()[0].bytes);
    ASSERT_FALSE(subs.empty());
    const reliabilitytest::Submessage &last = subs.back();
    ASSERT_EQ(MIG_RTPS_HEARTBEAT_VIRTUAL, last.id);
    const int32_t epoch = writerCopy().virtualHeartbeatEpoch;
    EXPECT_EQ(epochBefore + 1, epoch);
    using reliabilitytest::be32;
    using reliabilitytest::le32;
    const std::string expected = std::string("\x1e\x01\x40\x00", 4) + be32(0) + be32(OID) + be32(0x11223344u) +
                                 be32(0x55667788u) + be32(0x99AABBCCu) + be32(0xDDEEFF01u) + le32({1}) +
                                 le32({0, 3, 0, 11, 1, 4, 0, 12}) + le32({(uint32_t)epoch});
    EXPECT_EQ(reliabilitytest::hex(expected), reliabilitytest::hex(last.bytes));
    const COMMENDWriterServiceLocatorRW l = locatorCopy(record);
    EXPECT_EQ(0, ORXNtpTime_compare(&l.lastHeartbeatTime, &l.lastVirtualHeartbeatTime));
    const COMMENDSrWriterServiceRemoteReaderRW r = readerCopy(reader);
    EXPECT_EQ(0, ORXNtpTime_compare(&l.lastVirtualHeartbeatTime, &r.timeOfLastVirtualHeartbeat))
        << "the record's readers learn when it went";
    EXPECT_EQ(1, g_virtualWriters.calls);
    EXPECT_EQ(0, loansOut());
}

/* Without readers expecting them the flag of the job sends no virtual
 * heartbeat. */
TEST_F(SrWriterServiceAgentVirtual, NeedsRecordReadersExpectingIt)
{
    queueWithVirtualHeartbeat(0);
    refillAndRun();
    ASSERT_EQ(1u, sent().size());
    for (const auto &s : reliabilitytest::submessagesOf(sent()[0].bytes)) EXPECT_NE(MIG_RTPS_HEARTBEAT_VIRTUAL, s.id);
    EXPECT_EQ(0, g_virtualWriters.calls);
}

/* A presentation layer that cannot give the list ends the run after the
 * sample and its heartbeat were added; the begun message still goes. */
TEST_F(SrWriterServiceAgentVirtual, AMissingListEndsTheRunAfterTheSample)
{
    g_virtualWriters.answer = 0;
    queueWithVirtualHeartbeat(1);
    refillAndRun();
    ASSERT_EQ(1u, sent().size()) << "the begun message is finished";
    EXPECT_EQ((std::vector<Seen>{data(11), heartbeat(1, 11)}), messages()[0]);
    for (const auto &s : reliabilitytest::submessagesOf(sent()[0].bytes)) EXPECT_NE(MIG_RTPS_HEARTBEAT_VIRTUAL, s.id);
    EXPECT_EQ(0, loansOut());
}

/* A sample filtered out for the reader of an asynchronous repair counts
 * once per locator record of the reader, with its size for that record's
 * encapsulation, in the writer's, the reader's and that record's
 * destination statistics; the reader gets a GAP for it (widened over the
 * gone 7). */
TEST_F(SrWriterServiceAgent, FilteredRepairCountsPerRecord)
{
    makeDispatcher(false, 100000);
    createAsyncWriter(10);
    keep(5, 6, 100);
    history_[6]->serialized[1].buffer.length = 60;
    const VRAKWeakReference reader = addReader({0, 1});
    linkToRecords(reader);
    filteredOut_.insert(6);
    requestRange(reader, 6, 6, false);
    const COMMENDSrWriterServiceWriterStatistics before = writerCopy().writerStatistics;

    fireResend(reader);

    const COMMENDSrWriterServiceWriterStatistics after = writerCopy().writerStatistics;
    EXPECT_EQ(before.filtered_sample_count + 2, after.filtered_sample_count);
    EXPECT_EQ(before.filtered_sample_bytes + 160, after.filtered_sample_bytes);
    const COMMENDSrWriterServiceRemoteReaderRW r = readerCopy(reader);
    EXPECT_EQ(2, r.matchedStatistics.filtered_sample_count);
    EXPECT_EQ(160, r.matchedStatistics.filtered_sample_bytes);
    const int64_t sizes[2] = {100, 60};
    for (uint32_t i = 0; i < 2; ++i) {
        const COMMENDWriterServiceLocatorRW l = locatorCopy(r.unicastLocatorWR[i]);
        ASSERT_NE(l.statsLocator, nullptr);
        EXPECT_EQ(1, l.statsLocator->samplesFilteredCount) << "record " << i;
        EXPECT_EQ(sizes[i], l.statsLocator->samplesFilteredBytes) << "record " << i;
    }
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ(gap(6, 8, 0), messages()[0].front());
    EXPECT_EQ(0, loansOut());
}

} // namespace

namespace {

using namespace srwrepairtest;

/* Two readers of one multicast group behind one multicast writer-locator
 * record with its own agent. */
class SrWriterServiceAgentGroup : public SrWriterServiceAgent {
protected:
    void makeGroup()
    {
        makeDispatcher(false, 100000);
        createAsyncWriter(10);
        keep(1, 10, 100);
        groupDestination_ = destination(7500, &groupStats_);
        COMMENDWriterServiceLocatorKey key;
        memset(&key, 0, sizeof key);
        key.writerOid = OID;
        key.locatorWR = groupDestination_;
        key.isMulticast = 1;
        COMMENDWriterServiceLocatorRW rw;
        memset(&rw, 0, sizeof rw);
        rw.refcount = -2;
        rw.designatedEncapsulation = 1;
        rw.destinationMessageSizeMax = 65000;
        rw.highestSnAnnounced = VRAKSequenceNumber{0, 10};
        rw.highestSnSent = rw.highestSnAnnounced;
        rw.lazyGapStartSn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
        for (auto &r : rw.remoteReaderWR) COMMENDSrWriterService_clearWeakReference(&r);
        record_ = insert(service_->locatorCursor[2], key, rw);
        srwtest::adoptLocatorRecord(service_, record_, worker_);
        agent_ = assertRecordAgent(record_);
        COMMENDWriterServiceMatchedDestinationStatistics *stats = destinationStatistics(groupStats_);
        changeLocator(record_, [&](COMMENDWriterServiceLocatorRW *l) { l->statsLocator = stats; });
        COMMENDWriterServiceGroupKey groupKey;
        memset(&groupKey, 0, sizeof groupKey);
        groupKey.writerOid = OID;
        groupKey.destinationMessageSizeMax = 65000;
        groupKey.destination = groupDestination_;
        groupKey.multicast = 1;
        COMMENDSrWriterServiceGroupRW group;
        memset(&group, 0, sizeof group);
        group.groupNackBitmap.base = VRAKSequenceNumber{0, 1};
        group.groupNackBitmap.bitCount = MIG_RTPS_BITMAP_BITS_MAX;
        COMMENDSrWriterService_clearWeakReference(&group.firstRequestingReader);
        group_ = insert(service_->groupCursor, groupKey, group);
        first_ = addGroupReader(MIGRtpsGuid{0x01010101u, 0x02020202u, 0x03030303u, 0x000001C7u});
        second_ = addGroupReader(MIGRtpsGuid{0x04040404u, 0x05050505u, 0x06060606u, 0x000001C7u});
    }

    VRAKWeakReference addGroupReader(const MIGRtpsGuid &guid)
    {
        COMMENDSrWriterServiceRemoteReaderRW rw;
        memset(&rw, 0, sizeof rw);
        rw.readerStateFlags = COMMEND_SRW_READER_STATE_ASSERTED | COMMEND_SRW_READER_STATE_ACTIVE;
        rw.filterIndex = COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE;
        rw.lowestUnackedSn = VRAKSequenceNumber{0, 1};
        rw.nackBitmap.base = rw.lowestUnackedSn;
        rw.nackBitmap.bitCount = MIG_RTPS_BITMAP_BITS_MAX;
        rw.groupWR = group_;
        rw.multicastLocatorWR = record_;
        rw.multicastDestinationWR = groupDestination_;
        rw.multicastStatsLocatorWR = groupStats_;
        rw.multicastMessageSizeMax = 65000;
        rw.multicastEncapsulation = 1;
        const COMMENDSrWriterServiceRemoteReaderKey key = {OID, guid};
        COMMENDSrWriterServiceRemoteReaderRO ro;
        memset(&ro, 0, sizeof ro);
        ro.serviceKind = -1;
        const VRAKWeakReference wr = insert(service_->remoteReaderCursor[3], key, rw, &ro);
        changeReader(wr, [](COMMENDSrWriterServiceRemoteReaderRW *r) { r->statistics = &r->matchedStatistics; });
        changeLocator(record_,
                      [&](COMMENDWriterServiceLocatorRW *l) { l->remoteReaderWR[l->remoteReaderCount++] = wr; });
        return wr;
    }

    /* What the acknowledgement side leaves after both readers' NACKs were
     * merged: the union in the group's bitmap, a heartbeat wanted. */
    void mergedNack(uint32_t first, uint32_t last)
    {
        VRAKCursor *c = nullptr;
        ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->groupCursor, &c, nullptr, worker_));
        ASSERT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &group_));
        auto *g = (COMMENDSrWriterServiceGroupRW *)VRAKCursor_modifyReadWriteArea(c, nullptr);
        ASSERT_NE(g, nullptr);
        const VRAKSequenceNumber from = {0, first};
        const VRAKSequenceNumber to = {0, last};
        MIGRtpsBitmap_fill(&g->groupNackBitmap, &from, &to, 1);
        g->groupFlags = 0x3u;
        VRAKCursor_finish(c);
    }

    void TearDown() override
    {
        if (dispatcher_ != nullptr && unicastAgent_ != nullptr) {
            ORXEventJobDispatcher_removeAgent(dispatcher_, unicastAgent_, worker_);
        }
        unicastAgent_ = nullptr;
        SrWriterServiceAgent::TearDown();
    }

    /* The reader's own unicast destination, its record and the record's
     * agent, as a reader of a multicast group also has them. */
    VRAKWeakReference addUnicastRecord(const VRAKWeakReference &reader)
    {
        VRAKWeakReference stats = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        const VRAKWeakReference destinationWR = destination(7401, &stats);
        const VRAKWeakReference record = addLocator(destinationWR, 0);
        unicastAgent_ = assertRecordAgent(record);
        changeReader(reader, [&](COMMENDSrWriterServiceRemoteReaderRW *r) {
            r->unicastLocatorCount = 1;
            r->unicastLocatorWR[0] = record;
            r->unicastDestinationWR[0] = destinationWR;
            r->unicastStatsLocatorWR[0] = stats;
            r->unicastEncapsulation[0] = 1;
            r->unicastMessageSizeMax = 65000;
        });
        return destinationWR;
    }

    ORXEventJobDispatcherAgent *unicastAgent_ = nullptr;
    VRAKWeakReference groupDestination_ = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    VRAKWeakReference groupStats_ = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    VRAKWeakReference record_ = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    VRAKWeakReference group_ = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    VRAKWeakReference first_ = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    VRAKWeakReference second_ = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
};

/* The merged NACK of a group's readers is repaired once, to the group's
 * destination and the unknown reader: the GAP of the gone 6 by the event
 * itself, the samples and the heartbeat that follows them by the group
 * record's agent; the second reader's resend finds the repair done. */
TEST_F(SrWriterServiceAgentGroup, MergedNackRepairedOnceToTheGroup)
{
    makeGroup();
    mergedNack(5, 7);
    forget(6);

    fireResend(first_);
    fireResend(second_);
    ASSERT_EQ(1u, sent().size()) << "only the GAP goes from the event";
    refillAndRun();
    refillAndRun();

    ASSERT_EQ(2u, sent().size());
    EXPECT_EQ((std::vector<Seen>{gap(6, 7, 0)}), messages()[0]);
    EXPECT_EQ((std::vector<Seen>{data(5), data(7), heartbeat(1, 10)}), messages()[1]);
    for (const reliabilitytest::SentMessage &m : sent()) {
        ASSERT_EQ(1u, m.destinations.size());
        EXPECT_EQ(0, VRAKWeakReference_compare(&groupDestination_, &m.destinations[0]));
        for (const auto &s : reliabilitytest::submessagesOf(m.bytes)) {
            if (s.id == MIG_RTPS_DATA || s.id == MIG_RTPS_GAP || s.id == MIG_RTPS_HEARTBEAT) {
                const size_t readerId = s.id == MIG_RTPS_DATA ? 8 : 4;
                EXPECT_EQ(0u, le32At(s.bytes, readerId))
                    << "to the unknown reader, submessage 0x" << std::hex << (int)s.id;
            }
        }
    }
    const COMMENDWriterServiceLocatorRW l = locatorCopy(record_);
    ASSERT_NE(l.statsLocator, nullptr);
    EXPECT_EQ(2, l.statsLocator->samplesPulledCount);
    EXPECT_EQ(0, loansOut());
}

/* A group reader's own NACK (the group has nothing merged) is repaired
 * through the reader's unicast record, to the reader itself: its agent
 * sends, the group record's does not. */
TEST_F(SrWriterServiceAgentGroup, OwnNackOfAGroupReaderGoesThroughItsUnicastRecord)
{
    makeGroup();
    const VRAKWeakReference unicastDestination = addUnicastRecord(first_);
    requestRange(first_, 3, 3, false);

    fireResend(first_);
    refillAndRun();

    ASSERT_EQ(1u, sent().size());
    const reliabilitytest::SentMessage &m = sent()[0];
    ASSERT_EQ(1u, m.destinations.size());
    EXPECT_EQ(0, VRAKWeakReference_compare(&unicastDestination, &m.destinations[0]));
    EXPECT_EQ((std::vector<Seen>{data(3), heartbeat(1, 10)}), messages()[0]);
    for (const auto &sub : reliabilitytest::submessagesOf(m.bytes)) {
        if (sub.id == MIG_RTPS_DATA) {
            EXPECT_EQ(reliabilitytest::be32(READER.objectId), sub.bytes.substr(8, 4)) << "to the reader itself";
        }
    }
    EXPECT_EQ(0, loansOut());
}

} // namespace
