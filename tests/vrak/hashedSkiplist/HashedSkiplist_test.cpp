/* Hashed skiplist and simple hashes: bucket choice, walks and tables. */
#include <stdint.h>

#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/orderedDataType/OrderedDataType.h"

namespace {

class HashedSkiplistTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ASSERT_EQ(1, VRAKSkiplist_newDefaultAllocator(&description, 8, 64));
    }
    void TearDown() override
    {
        VRAKSkiplist_deleteDefaultAllocator(&description);
        LogFixture::TearDown();
    }
    VRAKSkiplistDescription description;
};

TEST_F(HashedSkiplistTest, SimpleHashes)
{
    const int32_t minusSeven = -7;
    EXPECT_EQ(3, VRAKHash_hashSimpleInt(&minusSeven, 4));
    const int32_t wraps[2] = {2147483647, 1};
    EXPECT_EQ(8, VRAKHash_hashSimpleDoubleInt(wraps, 10)); /* sum wraps to INT32_MIN */
    const int32_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(15 % 7, VRAKHash_hashSimpleFiveInt(five, 7));
    EXPECT_EQ(10 % 7, VRAKHash_hashSimpleQuadInt(five, 7));
    EXPECT_EQ(10 % 7, VRAKHash_hashWeakReference(five, 7));
    EXPECT_EQ(6 % 4, VRAKHash_hashSimpleTripleInt(five, 4));
    const int32_t minimum[1] = {INT32_MIN};
    EXPECT_EQ(8, VRAKHash_hashSimpleInt(minimum, 10)); /* |-2147483648 % 10| */

    /* The inline bucket choice equals the function for every simple hash. */
    VRAKHashFunction fns[] = {VRAKHash_hashSimpleInt, VRAKHash_hashSimpleDoubleInt, VRAKHash_hashSimpleTripleInt,
                              VRAKHash_hashSimpleQuadInt, VRAKHash_hashSimpleFiveInt};
    std::mt19937 rng(3);
    for (int w = 0; w < 5; ++w) {
        VRAKHashedSkiplist fake = {nullptr, fns[w], 13, 0};
        for (int i = 0; i < 1000; ++i) {
            int32_t key[5];
            for (int32_t &k : key) {
                k = (int32_t)rng();
            }
            ASSERT_EQ(fns[w](key, 13), VRAKHashedSkiplist_getBucketIndexInline(&fake, key));
        }
    }
}

TEST_F(HashedSkiplistTest, BucketCountBelowFourMeansOneBucket)
{
    VRAKHashedSkiplistProperty p = {VRAKHash_hashSimpleInt, 3};
    VRAKHashedSkiplist *h = VRAKHashedSkiplist_new(&description, VRAKOrderedDataType_compareInt, &p);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(1, h->bucketCount);
    EXPECT_EQ(nullptr, h->hashFnc);
    VRAKHashedSkiplist_delete(h);
    VRAKHashedSkiplist_delete(nullptr);
}

TEST_F(HashedSkiplistTest, InsertRemoveWalkTable)
{
    VRAKHashedSkiplistProperty p = {VRAKHash_hashSimpleInt, 8};
    VRAKHashedSkiplist *h = VRAKHashedSkiplist_new(&description, VRAKOrderedDataType_compareInt, &p);
    ASSERT_NE(nullptr, h);
    std::vector<int32_t> keys(500);
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i] = (int32_t)i - 250;
    }
    std::set<int32_t> model;
    std::mt19937 rng(11);
    for (int step = 0; step < 5000; ++step) {
        int32_t *k = &keys[rng() % keys.size()];
        if (rng() % 3) {
            int32_t existed = -1;
            VRAKSkiplistNode *n = VRAKHashedSkiplist_assertNodeEA(h, &existed, k, 0);
            ASSERT_NE(nullptr, n);
            ASSERT_EQ(model.count(*k) ? 1 : 0, existed);
            ASSERT_EQ(VRAKHash_hashSimpleInt(k, 8), n->bucketIndex);
            model.insert(*k);
        } else {
            VRAKSkiplistNode *n = VRAKHashedSkiplist_removeNodeEA(h, k);
            ASSERT_EQ(model.count(*k) != 0, n != nullptr);
            VRAKHashedSkiplist_deleteNode(h, n);
            model.erase(*k);
        }
    }
    EXPECT_EQ((int32_t)model.size(), h->nodeCount);
    /* Walk in bucket order: ordered within each bucket, every key once. */
    std::multiset<int32_t> walked;
    VRAKSkiplistNode *pos = h->buckets[0]->head;
    if (VRAKSkiplistNode_getNext(pos) == nullptr) {
        VRAKHashedSkiplist_gotoFirstNodeInNextBucketInternal(h, &pos);
    } else {
        pos = VRAKSkiplistNode_getNext(pos);
    }
    int32_t lastBucket = -1, lastKey = INT32_MIN;
    while (pos != nullptr) {
        const int32_t key = *(int32_t *)pos->userData;
        ASSERT_GE(pos->bucketIndex, lastBucket);
        if (pos->bucketIndex == lastBucket) {
            ASSERT_GT(key, lastKey);
        }
        lastBucket = pos->bucketIndex;
        lastKey = key;
        walked.insert(key);
        VRAKSkiplistNode *next = VRAKSkiplistNode_getNext(pos);
        if (next == nullptr) {
            VRAKHashedSkiplist_gotoFirstNodeInNextBucketInternal(h, &pos);
        } else {
            pos = next;
        }
    }
    EXPECT_EQ(std::multiset<int32_t>(model.begin(), model.end()), walked);
    for (int32_t k : model) {
        ASSERT_NE(nullptr, VRAKHashedSkiplist_findNodeEA(h, &k));
    }
    VRAKHashedSkiplist_clearEA(h);
    EXPECT_EQ(0, h->nodeCount);
    VRAKSkiplistNode *start = h->buckets[0]->head;
    EXPECT_EQ(0, VRAKHashedSkiplist_gotoFirstNodeInNextBucketInternal(h, &start));
    EXPECT_EQ(nullptr, start);
    VRAKHashedSkiplist_delete(h);
}

TEST_F(HashedSkiplistTest, WalkSkipsEmptyLeadingBuckets)
{
    VRAKHashedSkiplistProperty p = {VRAKHash_hashSimpleInt, 4};
    VRAKHashedSkiplist *h = VRAKHashedSkiplist_new(&description, VRAKOrderedDataType_compareInt, &p);
    int32_t two = 2, six = 6;
    VRAKHashedSkiplist_assertNodeEA(h, nullptr, &two, 0);
    VRAKHashedSkiplist_assertNodeEA(h, nullptr, &six, 0);
    VRAKSkiplistNode *pos = h->buckets[0]->head;
    ASSERT_EQ(1, VRAKHashedSkiplist_gotoFirstNodeInNextBucketInternal(h, &pos));
    EXPECT_EQ(2, pos->bucketIndex);
    EXPECT_EQ(2, *(int32_t *)pos->userData);
    VRAKHashedSkiplist_delete(h);
}

} // namespace
