/* First plug-in calls of a type from eight threads at once: each thread's
 * serialization asks the TypeCode factory for the type's program set,
 * which is generated once and handed to every thread (run under TSan: the
 * set is published with its list node). This program calls nothing else,
 * so the calls below are the first. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/GeneratedFixtureType.h"

namespace {

TEST(GeneratedPluginThreads, FirstSerializationsFromEightThreads)
{
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::vector<std::vector<char>> bytes(kThreads);
    std::vector<ORXXCdrInterpreterPrograms *> sets(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ZephTest_Inner *x = ZephTest_InnerPluginSupport_create_data();
            if (x == nullptr) {
                return;
            }
            x->count = 5;
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            uint32_t size = 0;
            if (ZephTest_InnerPlugin_serialize_to_cdr_buffer(nullptr, &size, x)) {
                bytes[t].resize(size);
                if (!ZephTest_InnerPlugin_serialize_to_cdr_buffer(bytes[t].data(), &size, x)) {
                    bytes[t].clear();
                }
            }
            sets[t] = ZephTest_InnerPlugin_get_programs();
            ZephTest_InnerPluginSupport_destroy_data(x);
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    ASSERT_NE(sets[0], nullptr);
    ASSERT_FALSE(bytes[0].empty());
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(sets[t], sets[0]) << "one set for the process";
        EXPECT_EQ(bytes[t], bytes[0]);
    }
}

} // namespace
