/* The participant type plug-in records under concurrent asserts: each view
 * makes its record once whatever the number of threads asking. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "disc/builtin/ParticipantTypePlugin.h"
#include "pres/typePlugin/TypePlugin.h"

namespace {

TEST(ParticipantTypePluginThreads, ConcurrentAssertsMakeOneRecordPerView)
{
    for (auto assertFn :
         {DISCBuiltinTopicParticipantBootstrapDataPlugin_assert, DISCBuiltinTopicParticipantConfigDataPlugin_assert,
          DISCBuiltinTopicParticipantDataPlugin_assert}) {
        for (int round = 0; round < 20; ++round) {
            constexpr int kThreads = 8;
            std::atomic<int> ready{0};
            std::vector<PRESTypePlugin *> seen(kThreads, nullptr);
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i) {
                threads.emplace_back([&, i] {
                    ready.fetch_add(1);
                    while (ready.load() < kThreads) {}
                    PRESTypePlugin **location = assertFn(1);
                    seen[i] = location != nullptr ? *location : nullptr;
                });
            }
            for (auto &t : threads) t.join();
            ASSERT_NE(seen[0], nullptr);
            for (PRESTypePlugin *record : seen) EXPECT_EQ(record, seen[0]);
            /* Freed as the discovery plug-ins do; the next round makes it anew. */
            PRESTypePlugin **location = assertFn(0);
            DISCBuiltinTopicParticipantCommonDataPlugin_delete(*location);
            *location = nullptr;
        }
    }
}

} // namespace
