/* The reusable barrier. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "osapi/concurrency/Barrier.h"
#include "support/OsapiLogFixture.h"
#include "osapi/concurrency/Semaphore.h"

namespace {

class BarrierTest : public osapitest::LogCaptureTest {};

TEST_F(BarrierTest, SizesBelowTwoAreRefused)
{
    for (uint32_t size : {0u, 1u}) {
        clearLines();
        EXPECT_EQ(ORXOsapiBarrier_new(size), nullptr);
        EXPECT_EQ(countLines(0x3000021u, "barrier size. It must be a number >= 2"), 1u);
        EXPECT_EQ(countLines(0x300001Eu, "ORXOsapiBarrier"), 1u);
    }
    ORXOsapiBarrier_delete(nullptr);
}

/* Every thread records its arrival for the round before it waits, and after
 * the wait checks that all threads of that round have arrived: a thread let
 * through early, or a round mixed with the next, breaks the count. */
TEST_F(BarrierTest, ReleasesAllThreadsTogetherRoundAfterRound)
{
    for (int threads : {2, 3, 5}) {
        constexpr int kRounds = 300;
        ORXOsapiBarrier *barrier = ORXOsapiBarrier_new((uint32_t)threads);
        ASSERT_NE(barrier, nullptr);
        std::vector<std::atomic<int>> arrived(kRounds);
        std::atomic<int> early{0}, failures{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                for (int r = 0; r < kRounds; ++r) {
                    arrived[r].fetch_add(1);
                    if (ORXOsapiBarrier_wait(barrier) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
                        failures.fetch_add(1);
                    }
                    if (arrived[r].load() != threads) {
                        early.fetch_add(1);
                    }
                }
            });
        }
        for (auto &t : pool) {
            t.join();
        }
        EXPECT_EQ(early.load(), 0) << threads << " threads";
        EXPECT_EQ(failures.load(), 0) << threads << " threads";
        EXPECT_EQ(barrier->count, 0);
        ORXOsapiBarrier_delete(barrier);
    }
    EXPECT_TRUE(lines().empty());
}

} // namespace
