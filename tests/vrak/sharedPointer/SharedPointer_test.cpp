/*
 * Checks a counter that stays at zero once it gets there, first alone and then as the count inside
 * a shared pointer that eight threads decrease at once. The value read back is not the raw field,
 * which holds special marks once the count is zero.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "osapi/memory/Heap.h"
#include "vrak/sharedPointer/SharedPointer.h"

TEST(StickyCounter, ZeroIsSticky)
{
    VRAKStickyCounter c = {1};
    EXPECT_TRUE(VRAKStickyCounter_decrease(&c));
    EXPECT_EQ(c.value, VRAK_STICKY_COUNTER_ZERO);
    EXPECT_EQ(VRAKStickyCounter_get(&c), 0);
    // A get is not a pure read: on a raw 0 it returns 0 but leaves the claimed mark in the field.
    VRAKStickyCounter unused = {0};
    EXPECT_EQ(VRAKStickyCounter_get(&unused), 0);
    EXPECT_EQ(unused.value, VRAK_STICKY_COUNTER_CLAIMED);
    VRAKStickyCounter three = {3};
    EXPECT_FALSE(VRAKStickyCounter_decrease(&three));
    EXPECT_EQ(VRAKStickyCounter_get(&three), 2);
}

TEST(StickyCounter, ExactlyOneWinnerAcrossThreads)
{
    for (int round = 0; round < 50; ++round) {
        VRAKSharedPointer *sp = VRAKSharedPointer_makeShared(nullptr, 42);
        ASSERT_NE(sp, nullptr);
        EXPECT_EQ(sp->value, 42);
        // One count for each thread, so exactly one decrease of the eight may return true.
        sp->count.value = 8;
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                VRAKStickyCounter_get(&sp->count);
                winners += VRAKStickyCounter_decrease(&sp->count);
            });
        }
        for (auto &t : threads) {
            t.join();
        }
        EXPECT_EQ(winners.load(), 1);
        EXPECT_EQ(VRAKStickyCounter_get(&sp->count), 0);
        ORXOsapiHeap_freeStructure(sp);
    }
}
