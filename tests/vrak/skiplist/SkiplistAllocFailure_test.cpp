/* Every allocation failure while node allocators, skiplists and managed
 * skiplists are made, filled and finalized: nothing leaks, and a refused
 * node leaves the list as it was. */
#include "vrak/skiplist/Skiplist.h"

#include <gtest/gtest.h>

#include "support/AllocFailureWalk.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// Compares instead of subtracting, as x - y would overflow for INT32_MIN and 1.
int compareInt32(const void *a, const void *b) noexcept
{
    const int32_t x = *(const int32_t *)a;
    const int32_t y = *(const int32_t *)b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The nodes point at these keys and do not copy them, so the array must outlive every list that is
// filled from it.
int32_t g_keys[40];

/* Fills the list; a refused node must leave the count unchanged. */
void fill(VRAKSkiplist *list)
{
    for (int32_t i = 0; i < 40; ++i) {
        // 17 and 40 share no factor, so the 40 keys are all different (0, 17, 34, 11, ...) and
        // arrive out of order. Each insert therefore needs a new node.
        g_keys[i] = (i * 17) % 40;
        const int32_t before = list->nodeCount;
        if (VRAKSkiplist_assertNodeEA(list, nullptr, &g_keys[i], 0, 0) == nullptr) {
            EXPECT_EQ(before, list->nodeCount);
        }
    }
}

// Returns false only when the allocator or the list could not be made; nodes refused during the
// fill still end in true.
bool buildSkiplist(bool safe, bool heapList)
{
    VRAKSkiplistDescription d;
    const int32_t made =
        safe ? VRAKSkiplist_newDefaultAllocatorSafe(&d, 8, 8) : VRAKSkiplist_newDefaultAllocator(&d, 8, 8);
    if (!made) {
        return false;
    }
    VRAKSkiplist local;
    VRAKSkiplist *list = heapList ? VRAKSkiplist_new(&d, compareInt32, nullptr, 0, 0) : &local;
    // Here the list was not made, so only the allocator is left to release.
    if (list == nullptr || (!heapList && !VRAKSkiplist_init(list, &d, compareInt32, nullptr, 0, 0))) {
        safe ? VRAKSkiplist_deleteDefaultAllocatorSafe(&d) : VRAKSkiplist_deleteDefaultAllocator(&d);
        return false;
    }
    fill(list);
    VRAKSkiplist_clearEA(list);
    if (heapList) {
        VRAKSkiplist_delete(list);
    } else {
        VRAKSkiplist_finalize(list);
    }
    // The allocator goes last, because the list gives its nodes and its head back to it while it
    // is being destroyed.
    safe ? VRAKSkiplist_deleteDefaultAllocatorSafe(&d) : VRAKSkiplist_deleteDefaultAllocator(&d);
    return true;
}

TEST(SkiplistAllocFailure, DefaultAllocatorAndInitializedList)
{
    EXPECT_TRUE(allocwalk::walk([] { return buildSkiplist(false, false); }).completed);
}

TEST(SkiplistAllocFailure, SafeAllocatorAndNewList)
{
    EXPECT_TRUE(allocwalk::walk([] { return buildSkiplist(true, true); }).completed);
}

TEST(SkiplistAllocFailure, ManagedSkiplist)
{
    for (int32_t useMutex : {0, 1}) {
        SCOPED_TRACE(useMutex);
        const allocwalk::Result r = allocwalk::walk([useMutex] {
            VRAKManagedSkiplist managed;
            VRAKManagedSkiplistProperty property = VRAK_MANAGED_SKIPLIST_PROPERTY_DEFAULT;
            property.useMutex = useMutex;
            if (!VRAKManagedSkiplist_initializeWithParams(&managed, "int32_t", 4, 4, compareInt32, &property)) {
                return false;
            }
            for (int32_t v = 0; v < 20; ++v) {
                int32_t *record = (int32_t *)VRAKFastBufferPool_getBuffer(managed.userDataPool);
                if (record == nullptr) {
                    // A refused record costs only this value; the loop goes on, so the managed
                    // list may end up with gaps.
                    continue;
                }
                *record = v;
                if (VRAKSkiplist_assertNodeEA(&managed.skiplist, nullptr, record, 0, 0) == nullptr) {
                    // Without a node the list does not hold the record, so the finalize below
                    // would not find it there; it goes back to the pool by hand. The values 0 to
                    // 19 are distinct, so null here never means a duplicate.
                    VRAKFastBufferPool_returnBuffer(managed.userDataPool, record);
                }
            }
            VRAKManagedSkiplist_finalize(&managed);
            return true;
        });
        EXPECT_TRUE(r.completed);
        EXPECT_GT(r.failurePoints, 2);
    }
}

} // namespace
