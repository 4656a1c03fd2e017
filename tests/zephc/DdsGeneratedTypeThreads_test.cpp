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
    std::vector<const ORXCdrTypeCode *> choiceMember(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            /* Half the threads first reach the nested union. */
            if (t % 2 == 1) {
                ZephTest_Choice_get_typecode();
            }
            seen[t] = ZephTest_Fixture_get_typecode();
            /* The completed record, read without the completion lock. */
            choiceMember[t] = seen[t]->members[16].type;
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    ORXCdrTypeCode *fixture = ZephTest_Fixture_get_typecode();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], fixture);
        EXPECT_EQ(choiceMember[t], ZephTest_Choice_get_typecode());
    }
    EXPECT_EQ(fixture->memberCount, 20u);
    EXPECT_STREQ(fixture->members[16].name, "choice");
    EXPECT_EQ(fixture->sampleAccessInfo, ZephTest_Fixture_get_sample_access_info());
}

} // namespace
