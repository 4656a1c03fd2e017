/* The malformed-input rate limiter: burst per window, the count of refused
 * lines handed to the next admitted one, and the window count under
 * threads. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "osapi/utility/RateLimiter.h"

namespace {

TEST(RateLimiter, BurstPerWindowAndRefusedCount)
{
    ORXOsapiRateLimiter limiter = ORX_OSAPI_RATE_LIMITER_INITIALIZER(3, 1000);
    uint64_t refused = 99;
    const uint64_t t0 = 5000;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(1, ORXOsapiRateLimiter_admitAt(&limiter, t0 + (uint64_t)i, &refused)) << i;
        EXPECT_EQ(0u, refused);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(0, ORXOsapiRateLimiter_admitAt(&limiter, t0 + 999, &refused));
    }
    EXPECT_EQ(5u, limiter.refused);
    /* the next window admits again and hands over what was refused */
    EXPECT_EQ(1, ORXOsapiRateLimiter_admitAt(&limiter, t0 + 1000, &refused));
    EXPECT_EQ(5u, refused);
    EXPECT_EQ(0u, limiter.refused);
    EXPECT_EQ(1, ORXOsapiRateLimiter_admitAt(&limiter, t0 + 1001, nullptr));
    /* a window far later, and one that goes back (another thread's clock
     * read) both count as new windows without harm */
    EXPECT_EQ(1, ORXOsapiRateLimiter_admitAt(&limiter, t0 + 1000000, &refused));
    EXPECT_EQ(1, ORXOsapiRateLimiter_admitAt(&limiter, t0, &refused));
}

TEST(RateLimiter, DegenerateSettingsAdmitNothing)
{
    ORXOsapiRateLimiter none = ORX_OSAPI_RATE_LIMITER_INITIALIZER(0, 1000);
    EXPECT_EQ(0, ORXOsapiRateLimiter_admitAt(&none, 1, nullptr));
    EXPECT_EQ(0, ORXOsapiRateLimiter_admitAt(&none, 100000, nullptr));
    EXPECT_EQ(2u, none.refused);
    ORXOsapiRateLimiter noPeriod = ORX_OSAPI_RATE_LIMITER_INITIALIZER(5, 0);
    EXPECT_EQ(0, ORXOsapiRateLimiter_admitAt(&noPeriod, 1, nullptr));
    EXPECT_EQ(0, ORXOsapiRateLimiter_admitAt(nullptr, 1, nullptr));
    EXPECT_EQ(ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST, ORXOsapiRateLimiter_g_malformedInput.burst);
    EXPECT_EQ(ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_PERIOD_NS, ORXOsapiRateLimiter_g_malformedInput.periodNs);
}

/* Threads racing in one window: exactly the burst is admitted, and every
 * call is either admitted or counted. A line refused while another thread
 * is between its admission and taking the count is handed to that thread,
 * so the refused lines are those handed over plus those still counted. */
TEST(RateLimiter, ThreadsShareOneBudget)
{
    ORXOsapiRateLimiter limiter = ORX_OSAPI_RATE_LIMITER_INITIALIZER(100, 1000000000);
    std::atomic<int> admitted{0};
    std::atomic<uint64_t> handedOver{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                uint64_t refused = 0;
                if (ORXOsapiRateLimiter_admitAt(&limiter, 42, &refused)) {
                    admitted.fetch_add(1);
                    handedOver.fetch_add(refused);
                }
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(100, admitted.load());
    EXPECT_EQ(40000u - 100u, limiter.refused + handedOver.load());
}

} // namespace
