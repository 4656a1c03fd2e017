/* Skiplist: order, level caps and iteration under insert/remove tables
 * (checked against std::set), the level hook, the default allocators, the
 * inline comparisons and the managed skiplist. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/skiplist/Skiplist.h"

namespace {

int compareInt32(const void *a, const void *b) noexcept
{
    const int32_t x = *(const int32_t *)a;
    const int32_t y = *(const int32_t *)b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

/* Level hook: replays a scripted list of levels. */
struct Script {
    std::vector<uint8_t> levels;
    size_t next = 0;
    std::vector<int32_t> seenCounts;
};

uint8_t scriptedLevel(void *param, uint8_t maximumLevel, int32_t nodeCount) noexcept
{
    Script *s = (Script *)param;
    s->seenCounts.push_back(nodeCount);
    uint8_t l = s->levels.empty() ? 0 : s->levels[s->next++ % s->levels.size()];
    return l > maximumLevel ? maximumLevel : l;
}

/* The log is captured (and so silenced) by the fixture. */
class SkiplistTest : public logtest::LogFixture {};

/* Walks level 0 forwards and backwards and checks every structural rule. */
void checkList(const VRAKSkiplist *list, const std::set<int32_t> &expected)
{
    std::vector<int32_t> forward;
    const VRAKSkiplistNode *prev = list->head;
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(list); n != nullptr; n = VRAKSkiplistNode_getNext(n)) {
        forward.push_back(*(int32_t *)n->userData);
        ASSERT_EQ(prev, n->backward);
        ASSERT_LE(n->level, list->currentLevel);
        prev = n;
    }
    ASSERT_EQ(std::vector<int32_t>(expected.begin(), expected.end()), forward);
    ASSERT_EQ((int32_t)expected.size(), VRAKSkiplist_getNodeCount(list));
    if (expected.empty()) {
        ASSERT_EQ(nullptr, VRAKSkiplist_getLastNode(list));
    } else {
        ASSERT_EQ(*expected.rbegin(), *(int32_t *)VRAKSkiplist_getLastNode(list)->userData);
        ASSERT_EQ(nullptr, VRAKSkiplistNode_getPrev(VRAKSkiplist_getFirstNode(list)));
    }
    /* Every higher level is an ordered sub-list of level 0. */
    for (int k = 1; k <= list->currentLevel; ++k) {
        int32_t last = INT32_MIN;
        for (VRAKSkiplistNode *n = list->head->forward[k]; n != nullptr; n = n->forward[k]) {
            ASSERT_GE(n->level, k);
            ASSERT_GT(*(int32_t *)n->userData, last);
            last = *(int32_t *)n->userData;
        }
    }
    if (list->currentLevel > 0) {
        ASSERT_NE(nullptr, list->head->forward[list->currentLevel]);
    }
}

/* The default allocators: the plain one, the one for lists handed between
 * threads (the same pools, with hints on every get and return), and the
 * plain one whose pools keep their free lists in the free nodes. */
enum class Allocator { Plain, HandOver, FreeListInNodes };

class SkiplistAllocatorTest : public SkiplistTest, public ::testing::WithParamInterface<Allocator> {};

INSTANTIATE_TEST_SUITE_P(Allocators, SkiplistAllocatorTest,
                         ::testing::Values(Allocator::Plain, Allocator::HandOver, Allocator::FreeListInNodes),
                         [](const ::testing::TestParamInfo<Allocator> &caseInfo) {
                             return caseInfo.param == Allocator::Plain      ? "Plain"
                                    : caseInfo.param == Allocator::HandOver ? "HandOver"
                                                                            : "FreeListInNodes";
                         });

int32_t newAllocator(Allocator kind, VRAKSkiplistDescription *d, uint8_t maximumLevel, uint32_t expectedCount)
{
    switch (kind) {
    case Allocator::HandOver: return VRAKSkiplist_newHandOverAllocator(d, maximumLevel, expectedCount);
    case Allocator::FreeListInNodes:
        return VRAKSkiplist_newDefaultAllocatorWithPoolFlags(d, maximumLevel, expectedCount,
                                                             VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS);
    default: return VRAKSkiplist_newDefaultAllocator(d, maximumLevel, expectedCount);
    }
}

TEST_P(SkiplistAllocatorTest, RandomInsertRemoveTableAgreesWithSet)
{
    VRAKSkiplistDescription d;
    ASSERT_EQ(1, newAllocator(GetParam(), &d, 10, 64));
    VRAKSkiplist list;
    ASSERT_EQ(1, VRAKSkiplist_init(&list, &d, compareInt32, nullptr, 0, 0));
    std::vector<int32_t> keys(4000);
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i] = (int32_t)i * 7 - 9000;
    }
    std::set<int32_t> model;
    std::mt19937 rng(99);
    for (int step = 0; step < 20000; ++step) {
        int32_t *key = &keys[rng() % keys.size()];
        if (rng() % 3 != 0) {
            int32_t existed = -1;
            VRAKSkiplistNode *n = VRAKSkiplist_assertNodeEA(&list, &existed, key, 0, 0);
            ASSERT_NE(nullptr, n);
            ASSERT_EQ(model.count(*key) ? 1 : 0, existed);
            ASSERT_EQ(key, n->userData);
            model.insert(*key);
        } else {
            VRAKSkiplistNode *n = VRAKSkiplist_removeNodeEA(&list, key);
            ASSERT_EQ(model.count(*key) != 0, n != nullptr);
            VRAKSkiplist_deleteNode(&list, n);
            model.erase(*key);
        }
        if (step % 2000 == 0) {
            checkList(&list, model);
        }
        /* A list of n nodes never gains a level above floor(log2 n). */
        if (list.nodeCount > 1) {
            int floorLog = 31 - __builtin_clz((unsigned)list.nodeCount);
            ASSERT_LE(list.currentLevel, std::max(floorLog, 0) + 1);
        }
    }
    checkList(&list, model);
    for (int32_t k : model) {
        ASSERT_NE(nullptr, VRAKSkiplist_findNodeEA(&list, &k));
    }
    int32_t absent = 1;
    EXPECT_EQ(nullptr, VRAKSkiplist_findNodeEA(&list, &absent));
    VRAKSkiplist_clearEA(&list);
    checkList(&list, {});
    EXPECT_EQ(0, list.currentLevel);
    VRAKSkiplist_clearEA(nullptr);
    VRAKSkiplist_finalize(&list);
    VRAKSkiplist_finalize(&list); /* harmless: magic is 0 */
    VRAKSkiplist_deleteDefaultAllocator(&d);
}

/* A record that sorts last is appended from the end of the list: the
 * positions are found walking back from the last node, or from the head when
 * that walk runs long (a tall node far from the end). A queue - appended at
 * the end, taken from the front - and the odd tall node keep every
 * structural rule. */
uint8_t queueLevels(void *param, uint8_t maximumLevel, int32_t) noexcept
{
    uint32_t *serial = (uint32_t *)param;
    ++*serial;
    if (*serial % 500 == 1) {
        return maximumLevel; /* tall, and soon far from the end */
    }
    return (uint8_t)(__builtin_ctz(*serial | 0x100u) % (maximumLevel + 1u));
}

TEST_F(SkiplistTest, AppendFromTheEndKeepsTheStructure)
{
    for (int hooked = 0; hooked < 2; ++hooked) {
        VRAKSkiplistDescription d;
        ASSERT_EQ(1, VRAKSkiplist_newDefaultAllocator(&d, 10, 64));
        uint32_t serial = 0;
        if (hooked) {
            d.chooseLevelFnc = queueLevels;
            d.chooseLevelParam = &serial;
        }
        VRAKSkiplist list;
        ASSERT_EQ(1, VRAKSkiplist_init(&list, &d, compareInt32, nullptr, 0, 0));
        std::vector<int32_t> keys(6000);
        std::set<int32_t> model;
        size_t front = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            keys[i] = (int32_t)i;
            int32_t existed = -1;
            ASSERT_NE(nullptr, VRAKSkiplist_assertNodeEA(&list, &existed, &keys[i], 0, 0));
            ASSERT_EQ(0, existed);
            model.insert(keys[i]);
            if (i % 3 == 2) {
                /* taken from the front, as a queue is */
                VRAKSkiplistNode *n = VRAKSkiplist_removeNodeEA(&list, &keys[front]);
                ASSERT_NE(nullptr, n);
                VRAKSkiplist_deleteNode(&list, n);
                model.erase(keys[front++]);
            }
            if (i % 997 == 0) {
                checkList(&list, model);
            }
        }
        checkList(&list, model);
        for (int32_t k : model) {
            ASSERT_NE(nullptr, VRAKSkiplist_findNodeEA(&list, &k));
        }
        VRAKSkiplist_finalize(&list);
        VRAKSkiplist_deleteDefaultAllocator(&d);
    }
}

TEST_F(SkiplistTest, LevelHookMakesLevelsDeterministic)
{
    Script script;
    script.levels = {0, 3, 1, 2, 0, 5};
    VRAKSkiplistDescription d;
    ASSERT_EQ(1, VRAKSkiplist_newDefaultAllocator(&d, 4, 8));
    d.chooseLevelFnc = scriptedLevel;
    d.chooseLevelParam = &script;
    VRAKSkiplist *list = VRAKSkiplist_new(&d, compareInt32, nullptr, 0, 0);
    ASSERT_NE(nullptr, list);
    int32_t keys[] = {50, 10, 40, 20, 30, 60};
    for (int32_t &k : keys) {
        VRAKSkiplist_assertNodeEA(list, nullptr, &k, 0, 0);
    }
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5}), script.seenCounts);
    /* Node levels as scripted; the 5 is capped at the maximum level 4. */
    std::vector<int> levels;
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(list); n; n = VRAKSkiplistNode_getNext(n)) {
        levels.push_back(n->level);
    }
    EXPECT_EQ((std::vector<int>{3, 2, 0, 1, 0, 4}), levels); /* keys 10,20,30,40,50,60 */
    EXPECT_EQ(4, list->currentLevel);
    checkList(list, {10, 20, 30, 40, 50, 60});

    /* Removing the tallest node lowers the current level. */
    int32_t sixty = 60;
    VRAKSkiplist_deleteNode(list, VRAKSkiplist_removeNodeEA(list, &sixty));
    EXPECT_EQ(3, list->currentLevel);
    EXPECT_EQ(50, *(int32_t *)VRAKSkiplist_getLastNode(list)->userData);
    checkList(list, {10, 20, 30, 40, 50});

    /* So does removing the first node (by its own record, which skips the
     * search) when it is the tallest left; a shorter first node leaves it
     * alone. */
    VRAKSkiplist_deleteNode(list, VRAKSkiplist_removeNodeEA(list, &keys[1]));
    EXPECT_EQ(2, list->currentLevel);
    checkList(list, {20, 30, 40, 50});
    VRAKSkiplist_deleteNode(list, VRAKSkiplist_removeNodeEA(list, &keys[3]));
    EXPECT_EQ(1, list->currentLevel);
    checkList(list, {30, 40, 50});
    VRAKSkiplist_deleteNode(list, VRAKSkiplist_removeNodeEA(list, &keys[4]));
    EXPECT_EQ(1, list->currentLevel);
    checkList(list, {40, 50});
    VRAKSkiplist_delete(list);
    VRAKSkiplist_deleteDefaultAllocator(&d);
}

TEST_F(SkiplistTest, RandomLevelsRespectSmallLists)
{
    VRAKSkiplistDescription d;
    ASSERT_EQ(1, VRAKSkiplist_newDefaultAllocator(&d, 16, 4));
    VRAKSkiplist list;
    ASSERT_EQ(1, VRAKSkiplist_init(&list, &d, compareInt32, nullptr, 0, 0));
    /* Empty and one-node lists always give level 0. */
    for (int round = 0; round < 200; ++round) {
        int32_t a = 1, b = 2;
        ASSERT_EQ(0, VRAKSkiplist_assertNodeEA(&list, nullptr, &a, 0, 0)->level);
        ASSERT_EQ(0, VRAKSkiplist_assertNodeEA(&list, nullptr, &b, 0, 0)->level);
        VRAKSkiplist_clearEA(&list);
    }
    VRAKSkiplist_finalize(&list);
    VRAKSkiplist_deleteDefaultAllocator(&d);
}

TEST_F(SkiplistTest, RemoveEdgesAndAppend)
{
    VRAKSkiplistDescription d;
    ASSERT_EQ(1, VRAKSkiplist_newDefaultAllocatorSafe(&d, 6, 16));
    VRAKSkiplist list;
    ASSERT_EQ(1, VRAKSkiplist_init(&list, &d, compareInt32, nullptr, 0, 0));
    int32_t keys[] = {1, 2, 3, 4};
    VRAKSkiplist_assertNodeEA(&list, nullptr, &keys[0], 0, 0);
    VRAKSkiplist_deleteNode(&list, VRAKSkiplist_removeNodeEA(&list, &keys[0]));
    EXPECT_EQ(nullptr, list.last);
    EXPECT_EQ(0, list.nodeCount);
    EXPECT_EQ(0, list.currentLevel);
    for (int32_t &k : keys) {
        ASSERT_NE(nullptr, VRAKSkiplist_addNonExistingNodeAtEndEA(&list, &k, 7, 9));
    }
    EXPECT_EQ(9, VRAKSkiplist_getFirstNode(&list)->userFlag);
    EXPECT_EQ(7, VRAKSkiplist_getFirstNode(&list)->bucketIndex);
    checkList(&list, {1, 2, 3, 4});
    VRAKSkiplist_deleteNode(&list, VRAKSkiplist_removeNodeEA(&list, &keys[3]));
    EXPECT_EQ(3, *(int32_t *)list.last->userData);
    int32_t absent = 10;
    EXPECT_EQ(nullptr, VRAKSkiplist_removeNodeEA(&list, &absent));
    checkList(&list, {1, 2, 3});
    VRAKSkiplist_deleteNode(&list, nullptr);
    VRAKSkiplist_finalize(&list);
    VRAKSkiplist_deleteDefaultAllocator(&d); /* not this allocator: left alone */
    EXPECT_NE(nullptr, d.createNodeFnc);
    VRAKSkiplist_deleteDefaultAllocatorSafe(&d);
    EXPECT_EQ(nullptr, d.createNodeFnc);
    VRAKSkiplist_deleteDefaultAllocatorSafe(nullptr);
}

/* Appending at the end of an empty (or emptied) list, then taller nodes
 * behind it: the first node hangs behind the head, and the walk back from
 * the end for a taller node passes it to the head. */
TEST_F(SkiplistTest, AppendToAnEmptiedListThenTallerNodes)
{
    Script script;
    script.levels = {0, 2, 0, 1};
    VRAKSkiplistDescription d;
    ASSERT_EQ(1, VRAKSkiplist_newDefaultAllocator(&d, 4, 8));
    d.chooseLevelFnc = scriptedLevel;
    d.chooseLevelParam = &script;
    VRAKSkiplist list;
    ASSERT_EQ(1, VRAKSkiplist_init(&list, &d, compareInt32, nullptr, 0, 0));
    int32_t keys[] = {1, 2, 3, 4};
    for (int round = 0; round < 2; ++round) {
        for (int32_t &k : keys) {
            ASSERT_NE(nullptr, VRAKSkiplist_addNonExistingNodeAtEndEA(&list, &k, 0, 0));
            checkList(&list, std::set<int32_t>(keys, &k + 1));
        }
        EXPECT_EQ(2, list.currentLevel);
        for (int32_t &k : keys) EXPECT_EQ(&k, VRAKSkiplist_findNodeEA(&list, &k)->userData);
        for (int32_t &k : keys) VRAKSkiplist_deleteNode(&list, VRAKSkiplist_removeNodeEA(&list, &k));
        checkList(&list, {});
    }
    VRAKSkiplist_finalize(&list);
    VRAKSkiplist_deleteDefaultAllocator(&d);
}

/* Removing a node the caller holds: its predecessors come from a walk back
 * from it, or from the search for its record when a tall node stands behind
 * a long run of short ones. Nodes of every level, in the middle, first and
 * last, taken out in a shuffled order, keep every structural rule; null and
 * the head are refused. */
TEST_F(SkiplistTest, RemovingAGivenNodeKeepsTheStructure)
{
    /* Levels by key: tall nodes at 0 and 150, level-0 runs between with a
     * level-1 node every 30, levels 0 to 2 after 150: the walks back fit
     * their budget but the one from 150 for its level 2 (past 120 nodes to
     * 0). */
    struct Case {
        const char *name;
        uint32_t seed;
        bool appendOnly;
    };
    const Case cases[] = {{"appended", 3, true}, {"asserted in random order", 8, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> keys(200);
        for (size_t i = 0; i < keys.size(); ++i) keys[i] = (int32_t)i;
        std::vector<uint8_t> levelOf(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            levelOf[i] = (i == 0 || i == 150) ? 4 : i < 150 ? (i % 30 == 0 ? 1 : 0) : (uint8_t)(i % 3);
        }
        std::vector<size_t> order(keys.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::mt19937 rng(c.seed);
        if (!c.appendOnly) std::shuffle(order.begin(), order.end(), rng);
        Script script;
        for (size_t i : order) script.levels.push_back(levelOf[i]);
        VRAKSkiplistDescription d;
        ASSERT_EQ(1, VRAKSkiplist_newDefaultAllocator(&d, 4, 16));
        d.chooseLevelFnc = scriptedLevel;
        d.chooseLevelParam = &script;
        VRAKSkiplist list;
        ASSERT_EQ(1, VRAKSkiplist_init(&list, &d, compareInt32, nullptr, 0, 0));
        for (size_t i : order) {
            VRAKSkiplistNode *n = c.appendOnly ? VRAKSkiplist_addNonExistingNodeAtEndEA(&list, &keys[i], 0, 0)
                                               : VRAKSkiplist_assertNodeEA(&list, nullptr, &keys[i], 0, 0);
            ASSERT_NE(nullptr, n);
        }
        std::set<int32_t> model(keys.begin(), keys.end());
        checkList(&list, model);
        EXPECT_EQ(nullptr, VRAKSkiplist_removeGivenNodeEA(&list, nullptr));
        EXPECT_EQ(nullptr, VRAKSkiplist_removeGivenNodeEA(&list, list.head));
        /* The tall node behind the long run first, then the last node, then
         * the rest shuffled (the first node among them). */
        std::vector<int32_t> removals = {150, 199};
        std::vector<int32_t> rest;
        for (int32_t k : keys) {
            if (k != 150 && k != 199) rest.push_back(k);
        }
        std::shuffle(rest.begin(), rest.end(), rng);
        removals.insert(removals.end(), rest.begin(), rest.end());
        for (int32_t k : removals) {
            VRAKSkiplistNode *n = VRAKSkiplist_findNodeEA(&list, &k);
            ASSERT_NE(nullptr, n);
            ASSERT_EQ(n, VRAKSkiplist_removeGivenNodeEA(&list, n));
            EXPECT_EQ(nullptr, VRAKSkiplist_findNodeEA(&list, &k));
            VRAKSkiplist_deleteNode(&list, n);
            model.erase(k);
            checkList(&list, model);
        }
        EXPECT_EQ(0, list.currentLevel);
        VRAKSkiplist_finalize(&list);
        VRAKSkiplist_deleteDefaultAllocator(&d);
    }
}

TEST_F(SkiplistTest, OptimumLevels)
{
    const int32_t counts[] = {0, -5, 1, 2, 3, 4, 5, 100, 1000};
    const int expected[] = {31, 31, 1, 1, 2, 2, 3, 7, 10};
    for (size_t i = 0; i < sizeof(counts) / sizeof(counts[0]); ++i) {
        EXPECT_EQ(expected[i], VRAKSkiplist_getOptimumMaximumLevel(counts[i])) << counts[i];
    }
    EXPECT_EQ(4, VRAKSkiplist_getOptimumMaximumLevelWithLimit(1000, 16));
    EXPECT_EQ(4, VRAKSkiplist_getOptimumMaximumLevelWithLimit(10, 0));
    EXPECT_EQ(3, VRAKSkiplist_getOptimumMaximumLevelWithLimit(-1, 8));
}

TEST_F(SkiplistTest, DefaultAllocatorCreatesPoolsLazily)
{
    VRAKSkiplistDescription d;
    ASSERT_EQ(1, VRAKSkiplist_newDefaultAllocator(&d, 5, 4));
    VRAKFastBufferPool **pools = (VRAKFastBufferPool **)d.createNodeParam;
    const int expectedInitial[] = {4, 2, 1, -1, -1, 1};
    for (int l = 0; l <= 5; ++l) {
        if (expectedInitial[l] < 0) {
            EXPECT_EQ(nullptr, pools[l]) << l;
        } else {
            ASSERT_NE(nullptr, pools[l]) << l;
            EXPECT_EQ(expectedInitial[l], pools[l]->property.growth.initial) << l;
            EXPECT_EQ(VRAK_SKIPLIST_NODE_SIZE(l), VRAKFastBufferPool_getBufferSize(pools[l]));
            EXPECT_EQ(40 + 8 * l, VRAK_SKIPLIST_NODE_SIZE(l));
        }
    }
    VRAKSkiplistNode *n = VRAKSkiplistDefaultAllocator_createSkiplistNode(3, 40, pools);
    ASSERT_NE(nullptr, pools[3]);
    EXPECT_EQ(5, pools[3]->property.growth.initial); /* 40 / 2^3 */
    n->level = 3;
    VRAKSkiplistDefaultAllocator_destroySkiplistNode(pools, n);
    n = VRAKSkiplistDefaultAllocator_createSkiplistNode(4, 3, pools);
    EXPECT_EQ(2, pools[4]->property.growth.initial); /* raised to 2 */
    n->level = 4;
    VRAKSkiplistDefaultAllocator_destroySkiplistNode(pools, n);
    VRAKSkiplist_deleteDefaultAllocator(&d);
    EXPECT_EQ(nullptr, d.createNodeFnc);
}

/* With the free list in the nodes, every level pool keeps it, those the
 * expected count calls for and those made later alike; level 0 is made at
 * once even when nothing is expected, and other flags are not passed on. */
TEST_F(SkiplistTest, PoolFlagsReachEveryLevelPool)
{
    struct Case {
        const char *name;
        uint32_t expectedCount;
        uint32_t flags;
        int expectedInitial[6]; /* -1: made later */
        bool freeList;
    };
    const Case cases[] = {
        {"four expected", 4, VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS, {4, 2, 1, -1, -1, 1}, true},
        {"none expected", 0, VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS, {1, -1, -1, -1, -1, 1}, true},
        {"other flags only", 4, VRAK_FAST_BUFFER_POOL_FLAG_DEFERRED_DELETE, {4, 2, 1, -1, -1, 1}, false},
        {"no flags, none expected", 0, 0, {-1, -1, -1, -1, -1, 1}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VRAKSkiplistDescription d;
        ASSERT_EQ(1, VRAKSkiplist_newDefaultAllocatorWithPoolFlags(&d, 5, c.expectedCount, c.flags));
        VRAKFastBufferPool **pools = (VRAKFastBufferPool **)d.createNodeParam;
        for (int l = 0; l <= 5; ++l) {
            if (c.expectedInitial[l] < 0) {
                ASSERT_EQ(nullptr, pools[l]) << l;
                VRAKSkiplistNode *n = VRAKSkiplistDefaultAllocator_createSkiplistNode((uint8_t)l, 64, pools);
                ASSERT_NE(nullptr, n) << l;
                n->level = (uint8_t)l;
                VRAKSkiplistDefaultAllocator_destroySkiplistNode(pools, n);
            } else {
                ASSERT_NE(nullptr, pools[l]) << l;
                EXPECT_EQ(c.expectedInitial[l], pools[l]->property.growth.initial) << l;
            }
            EXPECT_EQ(0u, pools[l]->flags & VRAK_FAST_BUFFER_POOL_FLAG_DEFERRED_DELETE) << l;
            EXPECT_EQ(c.freeList, (pools[l]->flags & VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS) != 0) << l;
        }
        VRAKSkiplist_deleteDefaultAllocator(&d);
    }
}

/* The inline comparisons of the search give exactly the function results. */
TEST_F(SkiplistTest, KnownComparisonsAgreeWithFunctions)
{
    const VRAKOrderedDataTypeCompareFunction fns[] = {
        VRAKOrderedDataType_compareUInt,       VRAKOrderedDataType_compareDoubleUInt,
        VRAKOrderedDataType_compareTripleUInt, VRAKOrderedDataType_compareQuadUInt,
        VRAKOrderedDataType_compareFiveUInt,   VRAKOrderedDataType_compareSixUInt,
        VRAKOrderedDataType_comparePointer,    VRAKOrderedDataType_compareQuadPointer};
    std::mt19937 rng(5);
    const uint32_t interesting[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (VRAKOrderedDataTypeCompareFunction f : fns) {
        const int kind = VRAKOrderedDataType_getKnownCompareKind(f);
        ASSERT_NE(VRAK_ORDERED_DATA_TYPE_KNOWN_NONE, kind);
        for (int i = 0; i < 2000; ++i) {
            uint64_t a[6], b[6];
            uint32_t *aw = (uint32_t *)a, *bw = (uint32_t *)b;
            for (int w = 0; w < 12; ++w) {
                aw[w] = interesting[rng() % 5];
                bw[w] = (rng() % 2) ? aw[w] : interesting[rng() % 5];
            }
            ASSERT_EQ(f(a, b), VRAKOrderedDataType_compareKnownInline(kind, a, b));
        }
    }
    EXPECT_EQ(VRAK_ORDERED_DATA_TYPE_KNOWN_NONE,
              VRAKOrderedDataType_getKnownCompareKind(VRAKOrderedDataType_compareInt));

    /* A skiplist keyed with compareUInt orders by unsigned value. */
    VRAKSkiplistDescription d;
    ASSERT_EQ(1, VRAKSkiplist_newDefaultAllocator(&d, 4, 8));
    VRAKSkiplist list;
    ASSERT_EQ(1, VRAKSkiplist_init(&list, &d, VRAKOrderedDataType_compareUInt, nullptr, 0, 0));
    EXPECT_EQ(1, list.hasKnownCompare);
    uint32_t keys[] = {0xFFFFFFFFu, 1u, 0x80000000u};
    for (uint32_t &k : keys) {
        VRAKSkiplist_assertNodeEA(&list, nullptr, &k, 0, 0);
    }
    std::vector<uint32_t> order;
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&list); n; n = VRAKSkiplistNode_getNext(n)) {
        order.push_back(*(uint32_t *)n->userData);
    }
    EXPECT_EQ((std::vector<uint32_t>{1u, 0x80000000u, 0xFFFFFFFFu}), order);
    VRAKSkiplist_finalize(&list);
    VRAKSkiplist_deleteDefaultAllocator(&d);
}

/* The search compares a known kind's key prefix in the node (the first
 * two 32-bit words, or the first pointer) and reads the record only on
 * equal prefixes: keys that agree on their prefix and differ later, and keys
 * that differ only in the high or low half of the prefix, must order, find
 * and remove exactly as the comparison function says. */
TEST_F(SkiplistTest, KeyPrefixInTheNodeOrdersAsTheComparison)
{
    const VRAKOrderedDataTypeCompareFunction fns[] = {
        VRAKOrderedDataType_compareUInt,       VRAKOrderedDataType_compareDoubleUInt,
        VRAKOrderedDataType_compareTripleUInt, VRAKOrderedDataType_compareQuadUInt,
        VRAKOrderedDataType_compareFiveUInt,   VRAKOrderedDataType_compareSixUInt,
        VRAKOrderedDataType_comparePointer,    VRAKOrderedDataType_compareQuadPointer};
    const uint32_t words[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    std::mt19937 rng(11);
    for (VRAKOrderedDataTypeCompareFunction f : fns) {
        /* Few distinct word values: many keys share a prefix. */
        std::vector<std::array<uint64_t, 6>> records(300);
        for (auto &r : records) {
            uint32_t *w = (uint32_t *)r.data();
            for (int i = 0; i < 12; ++i) {
                w[i] = words[rng() % 3 == 0 ? rng() % 5 : 0];
            }
        }
        VRAKSkiplistDescription d;
        ASSERT_EQ(1, VRAKSkiplist_newDefaultAllocator(&d, 9, 300));
        VRAKSkiplist list;
        ASSERT_EQ(1, VRAKSkiplist_init(&list, &d, f, nullptr, 0, 0));
        std::vector<const void *> distinct;
        for (auto &r : records) {
            int32_t existed = -1;
            VRAKSkiplistNode *n = VRAKSkiplist_assertNodeEA(&list, &existed, r.data(), 0, 0);
            ASSERT_NE(nullptr, n);
            bool seen = false;
            for (const void *x : distinct) {
                seen = seen || f(x, r.data()) == 0;
            }
            EXPECT_EQ(seen ? 1 : 0, existed);
            EXPECT_EQ(0, f(n->userData, r.data()));
            if (!seen) {
                distinct.push_back(r.data());
            }
        }
        ASSERT_EQ((int32_t)distinct.size(), VRAKSkiplist_getNodeCount(&list));
        std::sort(distinct.begin(), distinct.end(), [f](const void *a, const void *b) { return f(a, b) < 0; });
        size_t at = 0;
        for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&list); n; n = VRAKSkiplistNode_getNext(n)) {
            ASSERT_LT(at, distinct.size());
            EXPECT_EQ(0, f(n->userData, distinct[at++]));
        }
        for (auto &r : records) {
            VRAKSkiplistNode *n = VRAKSkiplist_findNodeEA(&list, r.data());
            ASSERT_NE(nullptr, n);
            EXPECT_EQ(0, f(n->userData, r.data()));
        }
        std::array<uint64_t, 6> absent;
        memset(absent.data(), 0xAB, sizeof absent);
        EXPECT_EQ(nullptr, VRAKSkiplist_findNodeEA(&list, absent.data()));
        for (const void *x : distinct) {
            VRAKSkiplistNode *n = VRAKSkiplist_removeNodeEA(&list, x);
            ASSERT_NE(nullptr, n);
            VRAKSkiplist_deleteNode(&list, n);
            EXPECT_EQ(nullptr, VRAKSkiplist_findNodeEA(&list, x));
        }
        EXPECT_EQ(0, VRAKSkiplist_getNodeCount(&list));
        VRAKSkiplist_finalize(&list);
        VRAKSkiplist_deleteDefaultAllocator(&d);
    }
}

int compareEx(const void *a, const void *b, void *param) noexcept
{
    ++*(int *)param;
    return compareInt32(a, b);
}

TEST_F(SkiplistTest, ExtendedComparisonAndFailingAllocator)
{
    VRAKSkiplistDescription d;
    ASSERT_EQ(1, VRAKSkiplist_newDefaultAllocator(&d, 4, 8));
    int calls = 0;
    VRAKSkiplist *list = VRAKSkiplist_new_ex(&d, compareEx, &calls, nullptr, 0, 0);
    ASSERT_NE(nullptr, list);
    int32_t a = 1, b = 2;
    VRAKSkiplist_assertNodeEA(list, nullptr, &a, 0, 0);
    VRAKSkiplist_assertNodeEA(list, nullptr, &b, 0, 0);
    EXPECT_GT(calls, 0);
    VRAKSkiplist_delete(list);
    VRAKSkiplist_deleteDefaultAllocator(&d);

    VRAKSkiplistDescription failing;
    VRAKSkiplistDescription_init(
        &failing, 4, [](uint8_t, int32_t, void *) noexcept -> VRAKSkiplistNode * { return nullptr; }, nullptr,
        [](void *, VRAKSkiplistNode *) noexcept {}, nullptr, nullptr, nullptr);
    EXPECT_EQ(nullptr, VRAKSkiplist_new(&failing, compareInt32, nullptr, 0, 0));
}

TEST_F(SkiplistTest, ManagedSkiplistAndIterator)
{
    VRAKManagedSkiplist managed;
    VRAKManagedSkiplistProperty property = VRAK_MANAGED_SKIPLIST_PROPERTY_DEFAULT;
    property.useMutex = 1;
    ASSERT_EQ(1, VRAKManagedSkiplist_initializeWithParams(&managed, "int32_t", 4, 4, compareInt32, &property));
    ASSERT_NE(nullptr, managed.userDataPool);
    EXPECT_EQ(7, managed.description.maximumLevel); /* for 100 expected elements */
    for (int32_t v : {30, 10, 20}) {
        int32_t *record = (int32_t *)VRAKFastBufferPool_getBuffer(managed.userDataPool);
        *record = v;
        VRAKSkiplist_assertNodeEA(&managed.skiplist, nullptr, record, 0, 0);
    }
    VRAKManagedSkiplistIterator it;
    VRAKManagedSkiplistIterator_initialize(&it, &managed);
    EXPECT_EQ(3, VRAKManagedSkiplistIterator_getElementCount(&it));
    EXPECT_EQ(0, VRAKManagedSkiplistIterator_prev(&it));
    VRAKManagedSkiplistIterator_initialize(&it, &managed);
    std::vector<int32_t> seen;
    while (VRAKManagedSkiplistIterator_next(&it)) {
        seen.push_back(*(int32_t *)it.userData);
    }
    EXPECT_EQ((std::vector<int32_t>{10, 20, 30}), seen);
    VRAKManagedSkiplistIterator_initialize(&it, &managed);
    ASSERT_EQ(1, VRAKManagedSkiplistIterator_next(&it));
    EXPECT_EQ(0, VRAKManagedSkiplistIterator_prev(&it)); /* from the first node */
    VRAKManagedSkiplistIterator_finalize(&it);
    VRAKManagedSkiplist_finalize(&managed); /* returns records; ASan checks leaks */
    EXPECT_EQ(nullptr, managed.userDataPool);
    VRAKManagedSkiplist_finalize(nullptr);
}

} // namespace

namespace {

/* Position of the first error line holding `text` at or after `from`; -1 when none. */
int findErrorLine(const std::string &text, size_t from)
{
    const std::vector<logtest::Captured> &lines = logtest::captured();
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].line.find(text) != std::string::npos) {
            return lines[i].levelIndex == ORX_LOG_INDEX_ERROR ? (int)i : -1;
        }
    }
    return -1;
}

/* Creates nodes until `failAfter` have been made, then returns NULL. */
struct FailingNodes {
    int made = 0;
    int failAfter = 0;
    std::vector<VRAKSkiplistNode *> live;
};

VRAKSkiplistNode *createFailingNode(uint8_t level, int32_t, void *param) noexcept
{
    FailingNodes *f = (FailingNodes *)param;
    if (f->made >= f->failAfter) {
        return nullptr;
    }
    ++f->made;
    VRAKSkiplistNode *n = (VRAKSkiplistNode *)calloc(1, (size_t)VRAK_SKIPLIST_NODE_SIZE(level));
    f->live.push_back(n);
    return n;
}

void destroyFailingNode(void *param, VRAKSkiplistNode *node) noexcept
{
    FailingNodes *f = (FailingNodes *)param;
    f->live.erase(std::find(f->live.begin(), f->live.end(), node));
    free(node);
}

/* Each failed node creation is reported by the step that failed and by the
 * operation, at the error level, and leaves the list as it was. */
TEST_F(SkiplistTest, FailedNodeCreationIsLoggedAndChangesNothing)
{
    FailingNodes f;
    VRAKSkiplistDescription d;

    /* No head: init reports "head", new reports "list". */
    f.failAfter = 0;
    VRAKSkiplistDescription_init(&d, 3, createFailingNode, &f, destroyFailingNode, &f, nullptr, nullptr);
    logtest::clearCaptured();
    EXPECT_EQ(nullptr, VRAKSkiplist_new(&d, compareInt32, nullptr, 0, 0));
    const int head = findErrorLine("head", 0);
    EXPECT_GE(head, 0);
    EXPECT_GT(findErrorLine("list", (size_t)head + 1), head);

    /* Head and two nodes, then nothing. */
    f.failAfter = 3;
    VRAKSkiplist list;
    ASSERT_EQ(1, VRAKSkiplist_init(&list, &d, compareInt32, nullptr, 0, 0));
    int32_t keys[] = {10, 20, 5, 30};
    ASSERT_NE(nullptr, VRAKSkiplist_assertNodeEA(&list, nullptr, &keys[0], 0, 0));
    ASSERT_NE(nullptr, VRAKSkiplist_addNonExistingNodeAtEndEA(&list, &keys[1], 0, 0));

    struct Case {
        bool append;
        const char *second; /* the operation's own message */
    };
    const Case cases[] = {{false, "Skiplist node"}, {true, "Node"}};
    for (const Case &c : cases) {
        logtest::clearCaptured();
        int32_t existed = -1;
        VRAKSkiplistNode *n = c.append ? VRAKSkiplist_addNonExistingNodeAtEndEA(&list, &keys[3], 0, 0)
                                       : VRAKSkiplist_assertNodeEA(&list, &existed, &keys[2], 0, 0);
        EXPECT_EQ(nullptr, n);
        if (!c.append) {
            EXPECT_EQ(0, existed);
        }
        const int first = findErrorLine("Node", 0);
        EXPECT_GE(first, 0) << c.second;
        EXPECT_GT(findErrorLine(c.second, (size_t)first + 1), first) << c.second;
        /* Only currentLevel may have been raised, over empty head links. */
        std::vector<int32_t> keysSeen;
        for (VRAKSkiplistNode *k = VRAKSkiplist_getFirstNode(&list); k != nullptr; k = VRAKSkiplistNode_getNext(k)) {
            keysSeen.push_back(*(int32_t *)k->userData);
        }
        EXPECT_EQ((std::vector<int32_t>{10, 20}), keysSeen);
        EXPECT_EQ(2, VRAKSkiplist_getNodeCount(&list));
        EXPECT_EQ(&keys[1], VRAKSkiplist_getLastNode(&list)->userData);
    }
    /* An existing key needs no node. */
    int32_t existed = -1;
    EXPECT_EQ(&keys[0], VRAKSkiplist_assertNodeEA(&list, &existed, &keys[0], 0, 0)->userData);
    EXPECT_EQ(1, existed);
    VRAKSkiplist_finalize(&list);
    EXPECT_TRUE(f.live.empty());
}

/* An allocator that counts what it hands out and takes back. */
struct CountingAllocator {
    int created = 0;
    int destroyed = 0;
};

VRAKSkiplistNode *countingCreate(uint8_t level, int32_t, void *param) noexcept
{
    ++((CountingAllocator *)param)->created;
    return (VRAKSkiplistNode *)calloc(1, (size_t)VRAK_SKIPLIST_NODE_SIZE(level));
}

void countingDestroy(void *param, VRAKSkiplistNode *node) noexcept
{
    ++((CountingAllocator *)param)->destroyed;
    free(node);
}

/* A switched list takes its nodes from, and gives them back to, the new
 * allocator, while its head goes back to the one that made it; a list with
 * nodes, or a description of another maximum level, is refused unchanged. */
TEST_F(SkiplistTest, SwitchedListUsesTheNewAllocatorForItsNodesOnly)
{
    CountingAllocator first, second, other;
    VRAKSkiplistDescription a, b, c;
    VRAKSkiplistDescription_init(&a, 8, countingCreate, &first, countingDestroy, &first, nullptr, nullptr);
    VRAKSkiplistDescription_init(&b, 8, countingCreate, &second, countingDestroy, &second, nullptr, nullptr);
    VRAKSkiplistDescription_init(&c, 9, countingCreate, &other, countingDestroy, &other, nullptr, nullptr);
    VRAKSkiplist list;
    ASSERT_TRUE(VRAKSkiplist_init(&list, &a, compareInt32, nullptr, 0, 0));
    EXPECT_EQ(first.created, 1); /* the head */

    EXPECT_FALSE(VRAKSkiplist_switchNodeAllocatorEA(&list, &c));
    EXPECT_FALSE(VRAKSkiplist_switchNodeAllocatorEA(&list, nullptr));
    EXPECT_FALSE(VRAKSkiplist_switchNodeAllocatorEA(nullptr, &b));
    ASSERT_TRUE(VRAKSkiplist_switchNodeAllocatorEA(&list, &b));
    int32_t keys[3] = {3, 1, 2};
    for (int32_t &k : keys) {
        int32_t existed = 0;
        ASSERT_NE(VRAKSkiplist_assertNodeEA(&list, &existed, &k, 0, 0), nullptr);
    }
    checkList(&list, {1, 2, 3});
    EXPECT_EQ(second.created, 3);
    EXPECT_FALSE(VRAKSkiplist_switchNodeAllocatorEA(&list, &a)); /* not empty */
    for (int32_t &k : keys) {
        VRAKSkiplistNode *n = VRAKSkiplist_removeNodeEA(&list, &k);
        ASSERT_NE(n, nullptr);
        VRAKSkiplist_deleteNode(&list, n);
    }
    EXPECT_EQ(second.destroyed, 3);

    ASSERT_TRUE(VRAKSkiplist_switchNodeAllocatorEA(&list, &a));
    VRAKSkiplist_finalize(&list);
    EXPECT_EQ(first.created, 1);
    EXPECT_EQ(first.destroyed, 1);
    EXPECT_EQ(second.created, second.destroyed);
    EXPECT_EQ(other.created, 0);
    EXPECT_FALSE(VRAKSkiplist_switchNodeAllocatorEA(&list, &a)); /* finalized */
}

} // namespace
