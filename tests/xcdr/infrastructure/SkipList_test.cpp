/* The interpreter's skip list (over the standard and a custom comparison),
 * its creation failures, and the pluggable-allocator wrapper. */
#include "xcdr/infrastructure/SkipList.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/LogFixture.h"
#include "support/AllocFailureWalk.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/infrastructure/SkipList_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/ProgramSkipList.h"

using zeph::xcdr::detail::newSkipList;
using zeph::xcdr::detail::skipListLevelFor;

namespace {

/* Orders by the second word, so that the inline fast path is not taken. */
int compareSecondWord(const void *a, const void *b) noexcept
{
    const uint32_t x = ((const uint32_t *)a)[1];
    const uint32_t y = ((const uint32_t *)b)[1];
    return x < y ? -1 : (x > y ? 1 : 0);
}

class XCdrSkipList : public logtest::LogFixture {};

TEST_F(XCdrSkipList, LevelFollowsTheExpectedCount)
{
    EXPECT_EQ(31, skipListLevelFor(0));
    EXPECT_EQ(1, skipListLevelFor(1));
    EXPECT_EQ(1, skipListLevelFor(2));
    EXPECT_EQ(10, skipListLevelFor(600));
    EXPECT_EQ(10, skipListLevelFor(1024));
    EXPECT_EQ(11, skipListLevelFor(1025));
    EXPECT_EQ(31, skipListLevelFor(0x7FFFFFFF));
}

void checkFind(VRAKSkiplistCompareFunction compare, int32_t expected)
{
    ORXXCdrSkipList *list = newSkipList(expected, compare, "test");
    ASSERT_NE(nullptr, list);
    uint8_t exact = 9;
    uint32_t key[2] = {0, 5};
    EXPECT_EQ(nullptr, ORXXCdrSkipList_findElement(list, &exact, key)) << "empty list";
    EXPECT_EQ(0, exact);

    /* Elements 10, 20, ..., 200 inserted out of order. */
    std::vector<std::array<uint32_t, 2>> elements(20);
    for (uint32_t i = 0; i < 20; ++i) {
        const uint32_t v = ((i * 7) % 20 + 1) * 10;
        elements[i] = {v, v};
        ASSERT_EQ(1, ORXXCdrSkipList_assertElement(list, elements[i].data()));
    }
    for (uint32_t v = 0; v <= 210; v += 5) {
        key[0] = key[1] = v;
        const uint32_t *found = (const uint32_t *)ORXXCdrSkipList_findElement(list, &exact, key);
        if (v > 200) {
            EXPECT_EQ(nullptr, found) << v;
            EXPECT_EQ(0, exact);
        } else {
            ASSERT_NE(nullptr, found) << v;
            const uint32_t want = v < 10 ? 10 : (v + 9) / 10 * 10;
            EXPECT_EQ(want, found[0]) << v;
            EXPECT_EQ(v % 10 == 0 && v != 0 ? 1 : 0, exact) << v;
        }
    }
    key[0] = key[1] = 20;
    EXPECT_NE(nullptr, ORXXCdrSkipList_findElement(list, nullptr, key));
    ORXXCdrSkipList_delete(list);
}

TEST_F(XCdrSkipList, FindsEqualOrNextLargerWithInlineComparison)
{
    checkFind(VRAKOrderedDataType_compareUInt, 20);
    checkFind(VRAKOrderedDataType_compareUInt, 0);
}

TEST_F(XCdrSkipList, FindsEqualOrNextLargerWithCustomComparison)
{
    checkFind(compareSecondWord, 1);
    checkFind(compareSecondWord, 600);
}

TEST_F(XCdrSkipList, CreationFailuresAreLogged)
{
    EXPECT_EQ(nullptr, ORXXCdrSkipList_new(nullptr, -1));
    ASSERT_EQ(1u, logtest::captured().size());
    EXPECT_NE(std::string::npos, logtest::captured()[0].line.find("bad param: expectedElementCount"));
    logtest::captured().clear();
    /* A list without a comparison cannot be ordered. */
    EXPECT_EQ(nullptr, newSkipList(4, nullptr, "test"));
    ASSERT_EQ(1u, logtest::captured().size());
    EXPECT_NE(std::string::npos, logtest::captured()[0].line.find("failure creating skiplist"));
    ORXXCdrSkipList_delete(nullptr);
}

TEST_F(XCdrSkipList, PublicListIsOrderedByTheProgramComparison)
{
    /* TypeCode address first, then kind, then keyOnly. */
    static const ORXCdrTypeCode tcs[2] = {};
    ORXXCdrProgram programs[5] = {};
    const struct {
        const ORXCdrTypeCode *tc;
        uint32_t kind;
        uint8_t keyOnly;
    } order[5] = {{&tcs[0], 1, 0}, {&tcs[0], 1, 1}, {&tcs[0], 2, 0}, {&tcs[1], 1, 0}, {&tcs[1], 4, 1}};
    for (int i = 0; i < 5; ++i) {
        programs[i].typeCode = order[i].tc;
        programs[i].kind = order[i].kind;
        programs[i].keyOnly = order[i].keyOnly;
    }
    ORXXCdrSkipList *list = ORXXCdrSkipList_new(nullptr, 4);
    ASSERT_NE(nullptr, list);
    for (int i : {3, 0, 4, 2, 1}) {
        ASSERT_EQ(1, ORXXCdrSkipList_assertElement(list, &programs[i]));
    }
    int i = 0;
    for (VRAKSkiplistNode *n = list->skiplist->head->forward[0]; n != nullptr; n = n->forward[0]) {
        ASSERT_LT(i, 5);
        EXPECT_EQ(&programs[i], n->userData) << i;
        ++i;
    }
    EXPECT_EQ(5, i);
    /* Between two programs the next larger answers. */
    ORXXCdrProgram key = {};
    key.typeCode = &tcs[0];
    key.kind = 3;
    uint8_t exact = 1;
    EXPECT_EQ(&programs[3], ORXXCdrSkipList_findElement(list, &exact, &key));
    EXPECT_EQ(0, exact);
    ORXXCdrSkipList_delete(list);
}

TEST_F(XCdrSkipList, EveryAllocationFailureOfCreationIsCleanedUp)
{
    static uint32_t values[4] = {3, 1, 2, 4};
    const allocwalk::Result r = allocwalk::walk([] {
        ORXXCdrSkipList *list = newSkipList(4, VRAKOrderedDataType_compareUInt, "test");
        if (list == nullptr) return false;
        for (uint32_t &v : values) {
            ORXXCdrSkipList_assertElement(list, &v);
        }
        ORXXCdrSkipList_delete(list);
        return true;
    });
    EXPECT_TRUE(r.completed);
}

TEST_F(XCdrSkipList, PluggableAllocatorWrapper)
{
    ORXXCdrPluggableMemoryAllocator *a = ORXXCdrUnboundedBufferPool_newPluggableMemoryAllocator(1, 1024);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, a->allocator);
    void *buffer = VRAKPluggableMemoryAllocator_getBuffer(a->allocator, 100);
    ASSERT_NE(nullptr, buffer);
    VRAKPluggableMemoryAllocator_returnBuffer(buffer);
    ORXXCdrPluggableMemoryAllocator_delete(a);
    ORXXCdrPluggableMemoryAllocator_delete(nullptr);

    const allocwalk::Result r = allocwalk::walk([] {
        ORXXCdrPluggableMemoryAllocator *p = ORXXCdrUnboundedBufferPool_newPluggableMemoryAllocator(1, 1024);
        if (p == nullptr) return false;
        ORXXCdrPluggableMemoryAllocator_delete(p);
        return true;
    });
    EXPECT_TRUE(r.completed);
}

} // namespace
