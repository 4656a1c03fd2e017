/* Asynchronous publication of the best-effort writer: jobs scheduled by
 * write, sent by the group agents with the tokens of a passive bucket, and
 * completions reported inside write or through the completion event. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "BeWriterServiceTestSupport.h"
#include "commend/bew/BeWriterService_impl.h"
#include "commend/facade/WriterServiceTables.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "osapi/context/Context.h"

namespace {

using namespace bewtest;
using namespace std::chrono_literals;

/* An event generator that keeps what is posted; the test fires it. */
struct RecordingGenerator {
    ORXEventGenerator parent{post};
    std::mutex mutex;
    std::vector<std::pair<ORXEventListener *, ORXEventCookie>> posted;

    static int32_t post(ORXEventGenerator *g, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *listener,
                        const ORXEventCookie *cookie, int32_t, const ORXEventActivityInfo *)
    {
        auto *self = reinterpret_cast<RecordingGenerator *>(g);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->posted.emplace_back(listener, *cookie);
        return 1;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return posted.size();
    }
    std::vector<std::pair<ORXEventListener *, ORXEventCookie>> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(posted, {});
    }
};

struct Completion {
    uint32_t sn;
    int32_t fromEventThread;
    bool operator==(const Completion &o) const { return sn == o.sn && fromEventThread == o.fromEventThread; }
};

class AsyncFixture : public BeWriterFixture {
protected:
    void SetUp() override
    {
        BeWriterFixture::SetUp();
        if (HasFatalFailure()) return;
        ORXEventJobDispatcherProperty p{};
        const ORXEventJobDispatcherPoolGrowth g = {4, -1, 4};
        p.definedJobPool = p.scheduledJobPool = p.agentPool = p.groupPool = p.threadPool = p.tokenBucketPool = g;
        strcpy(p.threadNameIdentifier, "bew");
        p.threadDestructionTimeout = 5;
        dispatcher_ = ORXEventJobDispatcher_new(clock_, &events_.parent, factory_, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, &p);
        ASSERT_NE(dispatcher_, nullptr);
        facade_.jobDispatcher = dispatcher_;
        facade_.eventGenerator = &events_.parent;
        sampleListener_.userData = this;
        sampleListener_.onDataRequest = onDataRequest;
        sampleListener_.onDataLoanFinish = onDataLoanFinish;
        sampleListener_.onBeAsynchPubCompleted = onCompleted;
        ASSERT_NO_FATAL_FAILURE(makeService());
    }

    /* A passive bucket granting `perRefill` units a refill, and the thread
     * its agents run on (an OS thread entering the writers' area first, or
     * one the test runs by hand); `order` orders its agents and jobs, and
     * `jobPriority` is its job-priority operation. */
    void makeBucket(int32_t perRefill, bool osThread = false, ORXEventJobDispatcherPriorityCompareFnc order = nullptr,
                    ORXEventJobDispatcherJobPriorityAttributeFnc jobPriority = nullptr)
    {
        ORXEventJobDispatcherThreadProperty tp{};
        tp.noOsThread = osThread ? 0 : 1;
        thread_ = ORXEventJobDispatcher_assertThread(dispatcher_, nullptr, osThread ? writerEa_ : nullptr, &tp);
        ASSERT_NE(thread_, nullptr);
        ORXEventJobDispatcherTokenBucketProperty bp{};
        bp.isPassive = 1;
        bp.unitsPerToken = 1;
        bp.maxTokens = -1;
        bp.tokensAddedPerPeriod = perRefill;
        bp.tokensLeakedPerPeriod = 0;
        bp.period.sec = 1;
        bucket_ =
            ORXEventJobDispatcher_assertTokenBucket(dispatcher_, nullptr, order, order, jobPriority, nullptr, &bp);
        ASSERT_NE(bucket_, nullptr);
    }

    VRAKWeakReference createAsyncWriter(int32_t outstanding = 16, int32_t priority = 0)
    {
        COMMENDSrWriterServiceWriterProperty p = writerProperty();
        p.publicationPriority = priority;
        p.tokenBucket = bucket_;
        p.publicationThread = thread_;
        p.outstandingAsynchronousSampleAllocation = outstanding;
        return createWriter(&p);
    }

    void TearDown() override
    {
        if (service_ != nullptr) {
            for (uint32_t oid : writers_)
                EXPECT_EQ(COMMENDBeWriterService_destroyWriter(&service_->parent, oid, worker_), 1);
            writers_.clear();
        }
        EXPECT_EQ(loans_.load(), 0) << "every loaned sample goes back";
        if (dispatcher_ != nullptr) {
            if (bucket_ != nullptr) ORXEventJobDispatcher_removeTokenBucket(dispatcher_, bucket_);
            if (thread_ != nullptr) ORXEventJobDispatcher_removeThread(dispatcher_, thread_);
            ORXEventJobDispatcher_preShutdownWakeup(dispatcher_);
            EXPECT_EQ(ORXEventJobDispatcher_shutdown(dispatcher_, worker_), 1);
            EXPECT_EQ(ORXEventJobDispatcher_delete(dispatcher_), 1);
        }
        BeWriterFixture::TearDown();
    }

    /* Keeps a sample in the history the agents loan from. */
    MIGGeneratorSample *keep(uint32_t sn, size_t size = 8)
    {
        history_[sn] = sample((int32_t)sn, size);
        return &history_[sn]->sample;
    }

    /* One refill, then the manual thread runs its ready agents. */
    void refillAndRun()
    {
        ASSERT_EQ(ORXEventJobDispatcher_addTokens(dispatcher_, bucket_), 1);
        ORXEventJobDispatcher_executeThreadAgentsTestOnly(dispatcher_, thread_, worker_);
    }

    /* Fires the completion events posted so far, as the event thread would. */
    void fireEvents()
    {
        for (auto &[listener, cookie] : events_.take()) {
            ORXNtpTime t{0, 0}, z{0, 0};
            EXPECT_EQ(listener->onEvent(listener, &t, &z, &t, &t, &z, &cookie, worker_), 0);
        }
    }

    std::vector<Completion> completions()
    {
        std::lock_guard<std::mutex> lock(completionMutex_);
        return completions_;
    }

    /* The DATA_FRAG starting fragment numbers sent so far, in order. */
    std::vector<uint32_t> fragmentStarts(uint32_t port, faketransport::Fake *f)
    {
        std::vector<uint32_t> starts;
        for (const std::string &m : sentTo(port, f)) {
            for (const Submessage &s : submessagesOf(m, MIG_RTPS_DATA_FRAG)) starts.push_back(s.u32(20));
        }
        return starts;
    }

    static int32_t onDataRequest(const COMMENDWriterSampleListener *l, MIGGeneratorSample **out, int32_t *found,
                                 const VRAKSequenceNumber *, VRAKSequenceNumber *sn, const VRAKSequenceNumber *,
                                 VRAKSequenceNumber *, void *, const void *, const VRAKSequenceNumber *,
                                 const MIGRtpsGuid *, int32_t, void *, void *, int32_t, VRAKWorker *)
    {
        auto *self = static_cast<AsyncFixture *>(l->userData);
        if (self->failRequests_) return 0;
        auto it = self->history_.find(sn->low);
        *found = it != self->history_.end() ? 1 : 0;
        *out = *found ? &it->second->sample : nullptr;
        if (*found) ++self->loans_;
        return 1;
    }
    static int32_t onDataLoanFinish(const COMMENDWriterSampleListener *l, MIGGeneratorSample *, const void *,
                                    VRAKWorker *)
    {
        --static_cast<AsyncFixture *>(l->userData)->loans_;
        return 1;
    }
    static int32_t onCompleted(const COMMENDWriterSampleListener *l, const void *, const VRAKSequenceNumber *sn,
                               int32_t fromEventThread, VRAKWorker *)
    {
        auto *self = static_cast<AsyncFixture *>(l->userData);
        std::lock_guard<std::mutex> lock(self->completionMutex_);
        self->completions_.push_back({sn->low, fromEventThread});
        return 1;
    }

    RecordingGenerator events_;
    ORXEventJobDispatcher *dispatcher_ = nullptr;
    ORXEventJobDispatcherThread *thread_ = nullptr;
    ORXEventJobDispatcherTokenBucket *bucket_ = nullptr;
    std::map<uint32_t, std::unique_ptr<Sample>> history_;
    std::atomic<int> loans_{0};
    bool failRequests_ = false; /* onDataRequest fails */
    std::mutex completionMutex_;
    std::vector<Completion> completions_;
};

/* Write only schedules; a grant that covers the sample's cost sends it and
 * the completion reaches the listener from the event, once. */
TEST_F(AsyncFixture, GrantedJobIsSentByTheAgentAndCompletedFromTheEvent)
{
    ASSERT_NO_FATAL_FAILURE(makeBucket(100));
    const VRAKWeakReference writer = createAsyncWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    ASSERT_TRUE(write(writer, keep(1)));
    EXPECT_TRUE(sentTo(7411).empty()) << "an asynchronous writer does not send in write";
    EXPECT_TRUE(completions().empty());

    ASSERT_NO_FATAL_FAILURE(refillAndRun());
    const auto messages = sentTo(7411);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(submessagesOf(messages[0], MIG_RTPS_DATA).size(), 1u);
    EXPECT_TRUE(completions().empty()) << "never reported from the dispatcher thread";
    fireEvents();
    EXPECT_EQ(completions(), (std::vector<Completion>{{1, 1}}));
    fireEvents();
    EXPECT_EQ(completions().size(), 1u);
    const auto st = writerStatistics(writer);
    EXPECT_EQ(st.samplesPushedCount, 1);
    EXPECT_GT(st.samplesPushedBytes, 8);
}

/* A bucket's job-priority operation of the test: ten times the job's
 * seconds plus the priority the writer gave it, so both inputs show. */
void *secondsThenPriority(void *attribute, void *job)
{
    const auto *j = static_cast<const COMMENDFlowControllerJob *>(job);
    static_cast<COMMENDJobPriorityKey *>(attribute)->priority = (int32_t)j->time.sec * 10 + j->priority;
    return attribute;
}

/* Two writers share one bucket and one dispatcher thread. Without a
 * job-priority operation both jobs have the writers' priority and the first
 * written goes out first; a bucket with one gives each job the priority it
 * computes from the write's job time, so the later job goes first, and the
 * trace line names that priority. (Jobs of one writer never overtake each
 * other: the dispatcher keeps them in order within a group.) */
TEST_F(AsyncFixture, BucketPriorityOperationDecidesWhichWriterGoesFirst)
{
    struct Case {
        const char *name;
        ORXEventJobDispatcherJobPriorityAttributeFnc priority;
        uint32_t firstPort;
        const char *traced;
    };
    const Case cases[] = {
        {"writer priority", nullptr, 7411, "sample priority 3"},
        {"bucket operation", secondsThenPriority, 7412, "sample priority 53"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(makeBucket(4000, false, COMMENDFlowControllerJob_comparePriority, c.priority));
        COMMENDSrWriterServiceWriterProperty p = writerProperty();
        p.tokenBucket = bucket_;
        p.publicationThread = thread_;
        p.outstandingAsynchronousSampleAllocation = 4;
        p.publicationPriority = 3;
        const VRAKWeakReference first = createWriter(&p, WRITER_OID);
        const VRAKWeakReference second = createWriter(&p, WRITER_OID + 0x100);
        ASSERT_TRUE(assertReader(first, readerGuid(1), readerProperty({7411})));
        ASSERT_TRUE(assertReader(second, readerGuid(2), readerProperty({7412})));
        COMMENDLog_g_instrumentationMask |= BEW_LOG_BIT_SAMPLE_PRIORITY;
        logtest::clearCaptured();
        const ORXNtpTime early{1, 0}, late{5, 0};
        history_[2] = sample(2, 1000);
        ASSERT_EQ(service_->parent.write(&service_->parent, nullptr, &first, nullptr, nullptr, &history_[2]->sample,
                                         nullptr, &early, nullptr, worker_),
                  1);
        ASSERT_EQ(service_->parent.write(&service_->parent, nullptr, &second, nullptr, nullptr, &history_[2]->sample,
                                         nullptr, &late, nullptr, worker_),
                  1);
        COMMENDLog_g_instrumentationMask &= ~BEW_LOG_BIT_SAMPLE_PRIORITY;
        EXPECT_TRUE(logtest::logged(c.traced)) << cfgtest::allLogged();

        ASSERT_NO_FATAL_FAILURE(refillAndRun());
        std::vector<uint32_t> ports;
        for (const auto &m : sent()) {
            if (!submessagesOf(m.bytes, MIG_RTPS_DATA).empty()) ports.push_back(m.port);
        }
        ASSERT_EQ(ports.size(), 2u) << "one grant covers both";
        EXPECT_EQ(ports[0], c.firstPort);
        fireEvents();

        for (uint32_t oid : writers_)
            EXPECT_EQ(COMMENDBeWriterService_destroyWriter(&service_->parent, oid, worker_), 1);
        writers_.clear();
        ORXEventJobDispatcher_removeTokenBucket(dispatcher_, bucket_);
        ORXEventJobDispatcher_removeThread(dispatcher_, thread_);
        bucket_ = nullptr;
        thread_ = nullptr;
        sent().clear();
    }
}

/* A job that no group scheduled (the sample is directed to an unknown
 * reader) completes inside write with flag 0; a second sequence number
 * written while an earlier job is pending is reported no lower. */
TEST_F(AsyncFixture, UnscheduledJobCompletesInsideWrite)
{
    ASSERT_NO_FATAL_FAILURE(makeBucket(100));
    const VRAKWeakReference writer = createAsyncWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    ASSERT_TRUE(write(writer, keep(1)));
    MIGGeneratorSample *directed = keep(2);
    directed->readerGuid = readerGuid(9);
    ASSERT_TRUE(write(writer, directed));
    EXPECT_EQ(completions(), (std::vector<Completion>{{2, 0}}));
    EXPECT_TRUE(events_.take().empty());

    /* A writer without groups defines no job: the sequence number comes
     * back at once. */
    const uint32_t lone = WRITER_OID + 1;
    COMMENDSrWriterServiceWriterProperty p = writerProperty();
    p.tokenBucket = bucket_;
    p.publicationThread = thread_;
    p.outstandingAsynchronousSampleAllocation = 4;
    const VRAKWeakReference loneWriter = createWriter(&p, lone);
    VRAKSequenceNumber noReaderSn{0, 0};
    ASSERT_EQ(service_->parent.write(&service_->parent, &noReaderSn, &loneWriter, nullptr, nullptr, keep(5), nullptr,
                                     nullptr, nullptr, worker_),
              1);
    EXPECT_EQ(noReaderSn.low, 5u);
}

/* A sample larger than one grant goes out as DATA_FRAGs spread over the
 * runs, each run going on at the next fragment; the last run completes it. */
TEST_F(AsyncFixture, FragmentsSpreadOverRunsContinueAtTheNextFragment)
{
    ASSERT_NO_FATAL_FAILURE(makeBucket(1500));
    const VRAKWeakReference writer = createAsyncWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411}, "10.0.0.1", SMALL_CLASS)));
    ASSERT_TRUE(write(writer, keep(1, 6000)));

    std::vector<uint32_t> starts;
    std::vector<size_t> perRun;
    for (int run = 0; run < 10 && completions().empty(); ++run) {
        ASSERT_NO_FATAL_FAILURE(refillAndRun());
        fireEvents();
        starts = fragmentStarts(7411, small_);
        perRun.push_back(starts.size());
    }
    ASSERT_EQ(completions(), (std::vector<Completion>{{1, 1}}));
    ASSERT_GE(perRun.size(), 3u) << "1500 units a run cannot pay 6000 octets at once";
    EXPECT_EQ(perRun[0], 1u) << "one grant pays one fragment";
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], i + 1) << "fragment numbers run on";
    const auto st = writerStatistics(writer);
    EXPECT_EQ(st.samplesPushedCount, 1);
    EXPECT_EQ(st.fragmentsPushedCount, (int64_t)starts.size());
}

/* A job whose sample the history dropped goes without a message, and
 * still completes. */
TEST_F(AsyncFixture, JobWhoseSampleIsGoneIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(makeBucket(100));
    const VRAKWeakReference writer = createAsyncWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    ASSERT_TRUE(write(writer, keep(1)));
    history_.erase(1);
    ASSERT_NO_FATAL_FAILURE(refillAndRun());
    EXPECT_TRUE(sentTo(7411).empty());
    fireEvents();
    EXPECT_EQ(completions(), (std::vector<Completion>{{1, 1}}));
}

/* The agent's lines are made for the worker it runs on (the dispatcher
 * thread's): with the COMMEND masks off, that worker's activity category
 * lets a failed sample request's line through where the category mask
 * allows it, and keeps it back where the mask does not. */
TEST_F(AsyncFixture, AgentLinesFollowTheRunningWorkersCategory)
{
    ASSERT_NO_FATAL_FAILURE(makeBucket(100));
    const VRAKWeakReference writer = createAsyncWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    ORXOsapiContext context{};
    worker_->activityContext = &context;
    COMMENDLog_g_instrumentationMask = 0;
    ORXLog_g_categoryMask[ORX_LOG_BIT_ERROR] = ORX_LOG_CATEGORY_USER;
    failRequests_ = true;
    struct Case {
        uint32_t category;
        int lines;
    };
    uint32_t sn = 0;
    for (const Case c : {Case{ORX_LOG_CATEGORY_USER, 1}, Case{ORX_LOG_CATEGORY_SECURITY, 0}}) {
        logtest::clearCaptured();
        context.categoryFlags = c.category;
        ASSERT_TRUE(write(writer, keep(++sn)));
        ASSERT_NO_FATAL_FAILURE(refillAndRun());
        EXPECT_EQ(logtest::countLogged("request data"), c.lines) << "category " << c.category << "\n"
                                                                 << logtest::allLogged();
    }
    worker_->activityContext = nullptr;
    EXPECT_TRUE(sentTo(7411).empty());
}

/* A full job group gives up its oldest job that has not started: that
 * sample is never sent, and the completion covers the newer one. */
TEST_F(AsyncFixture, FullJobGroupPrunesItsOldestUnstartedJob)
{
    ASSERT_NO_FATAL_FAILURE(makeBucket(100));
    const VRAKWeakReference writer = createAsyncWriter(1);
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    ASSERT_TRUE(write(writer, keep(1)));
    ASSERT_TRUE(write(writer, keep(2)));
    ASSERT_NO_FATAL_FAILURE(refillAndRun());
    fireEvents();
    std::vector<Submessage> data, gaps;
    for (const std::string &m : sentTo(7411)) {
        for (const Submessage &sub : submessagesOf(m, MIG_RTPS_DATA)) data.push_back(sub);
        for (const Submessage &sub : submessagesOf(m, MIG_RTPS_GAP)) gaps.push_back(sub);
    }
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].u32(16), 2u) << "the sequence number's low half";
    EXPECT_EQ(gaps.size(), 1u) << "the reader learns that sn 1 will not come";
    EXPECT_EQ(completions(), (std::vector<Completion>{{2, 1}}));
}

/* Destroying the writer with jobs pending: nothing is sent or reported
 * afterwards, and nothing leaks (the sanitizer builds check). */
TEST_F(AsyncFixture, WriterDestroyedWithJobsPendingSendsAndReportsNothing)
{
    ASSERT_NO_FATAL_FAILURE(makeBucket(100));
    const VRAKWeakReference writer = createAsyncWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    ASSERT_TRUE(assertReader(writer, readerGuid(2), readerProperty({7412})));
    for (uint32_t sn = 1; sn <= 3; ++sn) ASSERT_TRUE(write(writer, keep(sn)));
    ASSERT_EQ(COMMENDBeWriterService_destroyWriter(&service_->parent, WRITER_OID, worker_), 1);
    writers_.clear();
    ASSERT_NO_FATAL_FAILURE(refillAndRun());
    fireEvents();
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(completions().empty());
}

/* The last reader of a group goes while its job is pending: the agent
 * goes with it, nothing is sent, and the job's end is still reported. */
TEST_F(AsyncFixture, ReaderRemovedWithJobPendingEndsTheJob)
{
    ASSERT_NO_FATAL_FAILURE(makeBucket(100));
    const VRAKWeakReference writer = createAsyncWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    ASSERT_TRUE(write(writer, keep(1)));
    const MIGRtpsGuid guid = readerGuid(1);
    ASSERT_EQ(service_->parent.removeRemoteReader(&service_->parent, WRITER_OID, &guid, worker_), 1);
    ASSERT_NO_FATAL_FAILURE(refillAndRun());
    fireEvents();
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(completions(), (std::vector<Completion>{{1, 1}}));
}

/* On a dispatcher thread, a 1 MiB sample goes no faster than its grants:
 * after each refill the octets sent stay within the units granted. */
TEST_F(AsyncFixture, BucketLimitsTheRateOfALargeSample)
{
    constexpr int32_t PER_REFILL = 64 * 1024;
    constexpr size_t SIZE = 1024 * 1024;
    ASSERT_NO_FATAL_FAILURE(makeBucket(PER_REFILL, true));
    const VRAKWeakReference writer = createAsyncWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    std::atomic<int64_t> payload{0};
    MIGGeneratorListener counter{};
    counter.userData = &payload;
    counter.onBeforeSend = [](void *self, VRAKBuffer *buffers, int32_t count, const MIGRtpsGuid *) {
        int64_t n = 0;
        for (int32_t i = 0; i < count; ++i) n += buffers[i].length;
        *static_cast<std::atomic<int64_t> *>(self) += n;
    };
    MIGGenerator_setListener(generator_, &counter);
    ASSERT_TRUE(write(writer, keep(1, SIZE)));

    int refills = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (events_.count() == 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(ORXEventJobDispatcher_addTokens(dispatcher_, bucket_), 1);
        ++refills;
        std::this_thread::sleep_for(2ms);
        /* Message headers aside, no more than what was granted. */
        EXPECT_LE(payload.load(), (int64_t)refills * PER_REFILL + 64 * 1024) << "after " << refills << " refills";
    }
    MIGGenerator_setListener(generator_, nullptr);
    ASSERT_FALSE(events_.take().empty()) << "the sample completed before the deadline";
    EXPECT_GE(refills, (int)(SIZE / PER_REFILL)) << "a 1 MiB sample needs 16 grants of 64 KiB";
    EXPECT_GE(payload.load(), (int64_t)SIZE);
}

} // namespace
