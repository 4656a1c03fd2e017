/* Every allocation failure while a hashed skiplist (its buckets and nodes)
 * is made, filled and deleted: nothing leaks, and a refused node leaves the
 * count as it was. */
#include "vrak/hashedSkiplist/HashedSkiplist.h"

#include <gtest/gtest.h>

#include "support/AllocFailureWalk.h"
#include "vrak/orderedDataType/OrderedDataType.h"

namespace {

int32_t g_keys[30];

bool buildHashed(int32_t bucketCount)
{
    VRAKSkiplistDescription description;
    if (!VRAKSkiplist_newDefaultAllocator(&description, 6, 16)) {
        return false;
    }
    VRAKHashedSkiplistProperty p = {VRAKHash_hashSimpleInt, bucketCount};
    VRAKHashedSkiplist *h = VRAKHashedSkiplist_new(&description, VRAKOrderedDataType_compareInt, &p);
    if (h == nullptr) {
        VRAKSkiplist_deleteDefaultAllocator(&description);
        return false;
    }
    for (int32_t i = 0; i < 30; ++i) {
        g_keys[i] = i * 7 - 100;
        const int32_t before = h->nodeCount;
        if (VRAKHashedSkiplist_assertNodeEA(h, nullptr, &g_keys[i], 0) == nullptr) {
            EXPECT_EQ(before, h->nodeCount);
        }
    }
    VRAKSkiplistNode *n = VRAKHashedSkiplist_removeNodeEA(h, &g_keys[3]);
    VRAKHashedSkiplist_deleteNode(h, n);
    VRAKHashedSkiplist_delete(h);
    VRAKSkiplist_deleteDefaultAllocator(&description);
    return true;
}

TEST(HashedSkiplistAllocFailure, EveryFailureUnwinds)
{
    for (int32_t buckets : {1, 3, 16}) {
        SCOPED_TRACE(buckets);
        const allocwalk::Result r = allocwalk::walk([buckets] { return buildHashed(buckets); });
        EXPECT_TRUE(r.completed);
        EXPECT_GT(r.failurePoints, buckets);
    }
}

} // namespace
