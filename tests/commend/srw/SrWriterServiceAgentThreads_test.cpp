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

#include "SrWriterServiceDispatcherFixture.h"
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
    static int32_t send(MIGGeneratorSendPort *p, void *, const void *, int32_t, const VRAKBuffer *buffers,
                        int32_t count, int32_t, const MIGGeneratorCaptureInfo *, VRAKWorker *) noexcept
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

class SrWriterServiceAgentThreads : public AgentFixture {
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        if (HasFatalFailure()) return;
        shared_ = MIGGenerator_new(&prefix_, &port_.port, nullptr, nullptr, nullptr, factory_);
        ASSERT_NE(shared_, nullptr);
        facade()->generator = shared_;
        makeDispatcher(true, 250);
    }

    void TearDown() override
    {
        stopAgents();
        stopService();
        if (shared_ != nullptr) MIGGenerator_delete(shared_, worker_);
        AgentFixture::TearDown();
    }

    MIGRtpsGuidPrefix prefix_ = localPrefix();
    SeenPort port_;
    MIGGenerator *shared_ = nullptr;
};

TEST_F(SrWriterServiceAgentThreads, RepairsGoOutOnceFromTheAgentThread)
{
    constexpr uint32_t kSamples = 40;
    createAsyncWriter(kSamples);
    announced_ = kSamples;
    keep(1, kSamples, 100);
    const VRAKWeakReference reader = addAgentReader();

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
    stopAgents();

    std::lock_guard<std::mutex> lock(port_.mutex);
    ASSERT_EQ(kSamples, port_.data.size());
    for (uint32_t sn = 1; sn <= kSamples; ++sn) EXPECT_EQ(1u, port_.data.count(sn)) << sn;
    EXPECT_EQ(0, loansOut());
}

} // namespace
