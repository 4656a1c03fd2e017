/* First calls of get_typecode from eight threads at once: every thread
 * gets the one completed TypeCode, with the member TypeCodes its nested
 * types give (run under TSan: the completion is published once). This
 * program calls nothing else, so the calls below are the first. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/GeneratedFixtureType.h"

namespace {

TEST(GeneratedFixtureThreads, FirstGetTypecodeFromEightThreads)
{
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::vector<ORXCdrTypeCode *> seen(kThreads, nullptr);
    std::vector<const ORXCdrTypeCode *> innerOfChoice(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            ORXCdrTypeCode *tc = (t % 2 == 0) ? ZephTest_Fixture_get_typecode() : ZephTest_Choice_get_typecode();
            seen[t] = ZephTest_Fixture_get_typecode();
            /* Read the completed records without the completion lock. */
            innerOfChoice[t] = tc->memberCount > 0 ? seen[t]->members[seen[t]->memberCount - 1].type : nullptr;
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    ORXCdrTypeCode *fixture = ZephTest_Fixture_get_typecode();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], fixture);
        EXPECT_EQ(innerOfChoice[t], ZephTest_Choice_get_typecode());
    }
    EXPECT_EQ(fixture->memberCount, 17u);
    EXPECT_EQ(fixture->sampleAccessInfo, ZephTest_Fixture_get_sample_access_info());
}

} // namespace
