/* Receive threads parse at the same time, each with its own worker and
 * context, while listeners are asserted and removed; the per-id counters and
 * messageCount stay exact. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mig/interpreter/InterpreterTestSupport.h"

using namespace interptest;
using gentest::LOCAL_PREFIX;

namespace {

std::atomic<int> g_calls{0};

int32_t countCall(MIGInterpreterListener *, MIGInterpreterContext *c, const ORXNtpTime *,
                  const MIGInterpreterListenerStorage *, int32_t, VRAKWorker *) noexcept
{
    if (c->submessageLength != 8 + 28) std::abort(); /* sequence number and payload */
    g_calls.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

std::atomic<int> g_churnCalls{0};

int32_t countChurnCall(MIGInterpreterListener *, MIGInterpreterContext *, const ORXNtpTime *,
                       const MIGInterpreterListenerStorage *, int32_t, VRAKWorker *) noexcept
{
    g_churnCalls.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

class InterpreterThreadsTest : public InterpreterFixture {};

/* The DATA names the stable row's reader, or no reader (then every row of
 * the writer is called, and each thread's context keeps the range while the
 * stable row is its only one): either way the stable row is called once per
 * message while the second row joins and leaves. */
class InterpreterThreadsDispatch : public InterpreterFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(InterpreterThreadsDispatch, ThreadsParseWhileListenersChange)
{
    const uint32_t readerId = GetParam();
    g_calls = 0; /* a repeated run starts from zero */
    g_churnCalls = 0;
    ASSERT_NE(makeInterpreter(), nullptr);
    MIGInterpreterListener listener = {countCall};
    MIGInterpreterListener churnListener = {countChurnCall};
    MIGInterpreterListenerStorage storage{};
    const MIGInterpreterListenerKey stable = key(LOCAL_PREFIX, WRITER_OID, READER_OID);
    ASSERT_EQ(MIGInterpreter_assertListener(interpreter, &stable, &listener, &storage, worker), 1);

    const Bytes message = cat({header(), infoTs(10, 0), data(readerId, WRITER_OID, true, -1, 16, Bytes(28, 0x11))});
    const int threads = 3, perThread = 400;
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            VRAKWorker *w = VRAKWorkerFactory_createWorker(factory, "receive");
            ASSERT_NE(w, nullptr);
            std::vector<uint32_t> aligned((message.size() + 3) / 4);
            std::memcpy(aligned.data(), message.data(), message.size());
            const VRAKBuffer buffer = {static_cast<int32_t>(message.size()), reinterpret_cast<char *>(aligned.data())};
            const ORXNtpTime receivedAt = {t, 0};
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < perThread; ++i) {
                MIGInterpreterContext *c = MIGInterpreter_getContext(interpreter, 1, w);
                ASSERT_NE(c, nullptr);
                MIGInterpreter_parse(interpreter, c, &buffer, &receivedAt, nullptr, w);
            }
            VRAKWorkerFactory_destroyWorkerEx(factory, w, nullptr);
        });
    }
    go = true;
    /* A second reader of the same writer comes and goes meanwhile, and the
     * statistics are read: the counts never go back, whatever context comes
     * or goes. */
    const MIGInterpreterListenerKey churn = key(LOCAL_PREFIX, WRITER_OID, READER2_OID);
    uint32_t seen = 0;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(MIGInterpreter_assertListener(interpreter, &churn, &churnListener, &storage, worker), 1);
        EXPECT_EQ(MIGInterpreter_removeListener(interpreter, &churn, worker), 1);
        const uint32_t now = stats().messageCount;
        EXPECT_GE(now, seen);
        seen = now;
    }
    for (std::thread &t : pool) t.join();
    const MIGInterpreterStatistics s = stats();
    EXPECT_EQ(s.messageCount, static_cast<uint32_t>(threads * perThread));
    EXPECT_EQ(s.submessageCount[MIG_RTPS_DATA], static_cast<uint32_t>(threads * perThread));
    EXPECT_EQ(s.submessageCount[MIG_RTPS_INFO_TS], static_cast<uint32_t>(threads * perThread));
    EXPECT_EQ(g_calls.load(), threads * perThread) << "the stable row once per message";
    if (readerId != 0) {
        EXPECT_EQ(g_churnCalls.load(), 0) << "the DATA names its reader: only the stable row is called";
    } else {
        EXPECT_LE(g_churnCalls.load(), threads * perThread);
    }
}

INSTANTIATE_TEST_SUITE_P(NamedOrAnyReader, InterpreterThreadsDispatch, ::testing::Values(READER_OID, 0u),
                         [](const ::testing::TestParamInfo<uint32_t> &i) { return i.param != 0 ? "named" : "any"; });

/* The counts of a context stay in the statistics while it lives and after
 * its worker is gone; each context counts only what was parsed with it. */
TEST_F(InterpreterThreadsTest, CountsOfLiveAndDestroyedContextsAddUp)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    const Bytes message = cat({header(), infoTs(10, 0), data(READER_OID, WRITER_OID, true, -1, 16, Bytes(28, 0x11))});
    std::vector<uint32_t> aligned((message.size() + 3) / 4);
    std::memcpy(aligned.data(), message.data(), message.size());
    const VRAKBuffer buffer = {static_cast<int32_t>(message.size()), reinterpret_cast<char *>(aligned.data())};
    const ORXNtpTime receivedAt = {1, 0};
    auto parseWith = [&](VRAKWorker *w, int times) {
        for (int i = 0; i < times; ++i) {
            MIGInterpreterContext *c = MIGInterpreter_getContext(interpreter, 1, w);
            ASSERT_NE(c, nullptr);
            MIGInterpreter_parse(interpreter, c, &buffer, &receivedAt, nullptr, w);
        }
    };
    VRAKWorker *other = VRAKWorkerFactory_createWorker(factory, "other");
    ASSERT_NE(other, nullptr);
    parseWith(worker, 3);
    parseWith(other, 5);
    MIGInterpreterStatistics s = stats();
    EXPECT_EQ(s.messageCount, 8u);
    EXPECT_EQ(s.submessageCount[MIG_RTPS_DATA], 8u);
    EXPECT_EQ(s.submessageCount[MIG_RTPS_INFO_TS], 8u);
    EXPECT_EQ(s.submessageCount[MIG_RTPS_HEARTBEAT], 0u);

    VRAKWorkerFactory_destroyWorkerEx(factory, other, nullptr);
    s = stats();
    EXPECT_EQ(s.messageCount, 8u) << "a destroyed context's counts stay";
    EXPECT_EQ(s.submessageCount[MIG_RTPS_DATA], 8u);

    parseWith(worker, 1);
    s = stats();
    EXPECT_EQ(s.messageCount, 9u);
    EXPECT_EQ(s.submessageCount[MIG_RTPS_INFO_TS], 9u);
}

} // namespace
