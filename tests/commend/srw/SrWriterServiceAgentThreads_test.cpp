/* The publication agent on the job dispatcher's own thread (entering the
 * writer's area before it runs, as a participant sets it up) while the
 * test thread keeps posting repairs and granting tokens: every repair goes
 * out once and every loan comes back. Run under the thread sanitizer. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "SrWriterServiceRepairTestSupport.h"
#include "event/jobDispatcher/JobDispatcher.h"

namespace {

using namespace srwrepairtest;

/* A send port safe from any thread: the DATA sequence numbers it saw. */
struct SeenPort {
    MIGGeneratorSendPort port;
    std::mutex mutex;
    std::multiset<uint32_t> data;
    static int32_t query(MIGGeneratorSendPort *, int32_t *size, int32_t *gather, void *, const void *, int32_t,
                         VRAKWorker *) noexcept
    {
        *size = 65000;
        *gather = 128;
        return 1;
    }
    static int32_t send(MIGGeneratorSendPort *p, void *, const void *, int32_t, const VRAKBuffer *buffers, int32_t count,
                        int32_t, const MIGGeneratorCaptureInfo *, VRAKWorker *) noexcept
    {
        auto *self = static_cast<SeenPort *>(p->userData);
        std::string bytes;
        for (int32_t i = 0; i < count; ++i) bytes.append(buffers[i].pointer, (size_t)buffers[i].length);
        std::lock_guard<std::mutex> lock(self->mutex);
        for (const Seen &s : seenIn(bytes)) {
            if (s.id == MIG_RTPS_DATA) self->data.insert(s.a);
        }
        return 1;
    }
    SeenPort() : port{query, send, nullptr, this} {}
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return data.size();
    }
};

class SrWriterServiceAgentThreads : public RepairFixture {
protected:
    void SetUp() override
    {
        RepairFixture::SetUp();
        if (HasFatalFailure()) return;
        shared_ = MIGGenerator_new(&prefix_, &port_.port, nullptr, nullptr, nullptr, factory_);
        ASSERT_NE(shared_, nullptr);
        facade()->generator = shared_;
        ORXEventJobDispatcherProperty p{};
        const ORXEventJobDispatcherPoolGrowth g = {4, -1, 4};
        p.definedJobPool = p.scheduledJobPool = p.agentPool = p.groupPool = p.threadPool = p.tokenBucketPool = g;
        strcpy(p.threadNameIdentifier, "srwT");
        p.threadDestructionTimeout = 5;
        dispatcher_ = ORXEventJobDispatcher_new(nullptr, events().generator(), factory_, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, &p);
        ASSERT_NE(dispatcher_, nullptr);
        facade()->jobDispatcher = dispatcher_;
        ORXEventJobDispatcherThreadProperty tp{};
        thread_ = ORXEventJobDispatcher_assertThread(dispatcher_, nullptr, readerEa_, &tp);
        ASSERT_NE(thread_, nullptr);
        ORXEventJobDispatcherTokenBucketProperty bp{};
        bp.isPassive = 1;
        bp.unitsPerToken = 1;
        bp.maxTokens = -1;
        bp.tokensAddedPerPeriod = 250;
        bp.tokensLeakedPerPeriod = -1;
        bp.period.sec = 1;
        bucket_ = ORXEventJobDispatcher_assertTokenBucket(dispatcher_, nullptr, nullptr, nullptr, nullptr, nullptr, &bp);
        ASSERT_NE(bucket_, nullptr);
    }

    void TearDown() override
    {
        if (dispatcher_ != nullptr) {
            if (agent_ != nullptr) ORXEventJobDispatcher_removeAgent(dispatcher_, agent_, worker_);
            if (thread_ != nullptr) ORXEventJobDispatcher_removeThread(dispatcher_, thread_);
        }
        stopService();
        if (dispatcher_ != nullptr) {
            if (bucket_ != nullptr) ORXEventJobDispatcher_removeTokenBucket(dispatcher_, bucket_);
            ORXEventJobDispatcher_preShutdownWakeup(dispatcher_);
            EXPECT_EQ(1, ORXEventJobDispatcher_shutdown(dispatcher_, worker_));
            EXPECT_EQ(1, ORXEventJobDispatcher_delete(dispatcher_));
        }
        if (shared_ != nullptr) MIGGenerator_delete(shared_, worker_);
        RepairFixture::TearDown();
    }

    MIGRtpsGuidPrefix prefix_ = localPrefix();
    SeenPort port_;
    MIGGenerator *shared_ = nullptr;
    ORXEventJobDispatcher *dispatcher_ = nullptr;
    ORXEventJobDispatcherThread *thread_ = nullptr;
    ORXEventJobDispatcherTokenBucket *bucket_ = nullptr;
    ORXEventJobDispatcherAgent *agent_ = nullptr;
};

TEST_F(SrWriterServiceAgentThreads, RepairsGoOutOnceFromTheAgentThread)
{
    constexpr uint32_t kSamples = 40;
    COMMENDSrWriterServiceWriterProperty p = writerProperty();
    p.tokenBucket = bucket_;
    p.publicationThread = thread_;
    p.outstandingAsynchronousSampleAllocation = 64;
    createWriter(p, kSamples);
    announced_ = kSamples;
    keep(1, kSamples, 100);
    const VRAKWeakReference reader = addReader();
    const COMMENDSrWriterServiceRemoteReaderRW r = readerCopy(reader);
    COMMENDSrWriterServiceAgentParameters params = {service_, r.unicastLocatorWR[0]};
    ORXEventJobDispatcherParameters block;
    memset(&block, 0, sizeof block);
    memcpy(block.u.bytes, &params, sizeof params);
    agent_ = ORXEventJobDispatcher_assertAgent(dispatcher_, bucket_, thread_, COMMENDSrWriterService_agentFunction,
                                               &block, nullptr);
    ASSERT_NE(agent_, nullptr);
    VRAKCursor *c = nullptr;
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->locatorCursor[2], &c, nullptr, worker_));
    ASSERT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &r.unicastLocatorWR[0]));
    ((COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(c, nullptr))->asynchPubAgent = agent_;
    VRAKCursor_finish(c);

    for (uint32_t sn = 1; sn <= kSamples; ++sn) {
        requestRange(reader, sn, sn, false);
        fireResend(reader);
        ASSERT_EQ(1, ORXEventJobDispatcher_addTokens(dispatcher_, bucket_));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (port_.count() < kSamples && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(1, ORXEventJobDispatcher_addTokens(dispatcher_, bucket_));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ORXEventJobDispatcher_removeAgent(dispatcher_, agent_, worker_);
    agent_ = nullptr;
    ORXEventJobDispatcher_removeThread(dispatcher_, thread_);
    thread_ = nullptr;

    std::lock_guard<std::mutex> lock(port_.mutex);
    ASSERT_EQ(kSamples, port_.data.size());
    for (uint32_t sn = 1; sn <= kSamples; ++sn) EXPECT_EQ(1u, port_.data.count(sn)) << sn;
    EXPECT_EQ(0, loansOut());
}

} // namespace
