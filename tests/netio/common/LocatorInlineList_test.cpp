/* Inline locator lists over a fast buffer pool. */
#include <gtest/gtest.h>

#include <string.h>

#include "netio/common/LocatorInlineList.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// Exercises an inline locator list whose nodes come from a pool made before each fixture test and
// deleted after it. Locators built on the stack go in through the add calls and are read back
// through the links or the find call. The list has to be finalized with its pool before that pool
// is deleted. The second test makes a list and pool of its own on every pass, so that pool
// creation falls under the failing allocations too.
ORXNetioLocator v4(uint8_t last, uint32_t port)
{
    ORXNetioLocator l;
    ORXNetioLocator_initialize(&l);
    l.kind = 1;
    l.address[15] = last;
    l.port = port;
    return l;
}

class LocatorInlineListTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        // A buffer has to hold a whole node, link and locator together, hence the size of the node
        // type.
        pool = VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORXNetioLocatorInlineNode), 8, nullptr, nullptr,
                                                nullptr, nullptr, &property, nullptr, 0);
        ASSERT_NE(pool, nullptr);
        VRAKInlineList_init(&list);
    }
    void TearDown() override
    {
        ORXNetioLocatorInlineList_finalizeEA(&list, pool);
        EXPECT_EQ(VRAKInlineList_getSize(&list), 0);
        VRAKFastBufferPool_delete(pool);
        LogFixture::TearDown();
    }
    VRAKFastBufferPool *pool = nullptr;
    VRAKInlineList list;
};

TEST_F(LocatorInlineListTest, AddFindRemoveInOrder)
{
    ORXNetioLocator a = v4(1, 10), b = v4(2, 10), c = v4(3, 10);
    char name[] = "host-b";
    b.hostname = name;
    // b goes in first, then c behind it and a before it, so the order 1, 2, 3 comes from the
    // insertion positions and not from the order of the calls.
    ORXNetioLocatorInlineNode *nb = ORXNetioLocatorInlineList_addToFrontEA(&list, pool, &b);
    ASSERT_NE(nb, nullptr);
    EXPECT_NE(nb->locator.hostname, name) << "the node owns a copy";
    ASSERT_NE(ORXNetioLocatorInlineList_addNodeToBackEA(&list, pool, &c), nullptr);
    ASSERT_NE(ORXNetioLocatorInlineList_addNodeBeforeEA(&list, pool, &a, nb), nullptr);
    ASSERT_EQ(VRAKInlineList_getSize(&list), 3);

    // The loop does not check i against these three slots; the size assertion above bounds it.
    uint8_t order[3];
    int i = 0;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
        order[i++] = ((ORXNetioLocatorInlineNode *)n)->locator.address[15];
    }
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 3);

    /* Found under the default options: the host name does not count. */
    ORXNetioLocator plainB = v4(2, 10);
    EXPECT_EQ(ORXNetioLocatorInlineList_findEA(&list, &plainB), nb);
    ORXNetioLocator other = v4(2, 11);
    EXPECT_EQ(ORXNetioLocatorInlineList_findEA(&list, &other), nullptr);
    ORXNetioLocatorInlineList_removeEA(&list, pool, &other);
    EXPECT_EQ(VRAKInlineList_getSize(&list), 3);
    // Removal goes by comparison: plainB has no host name, yet it takes out nb, which must not be
    // used afterwards.
    ORXNetioLocatorInlineList_removeEA(&list, pool, &plainB);
    EXPECT_EQ(VRAKInlineList_getSize(&list), 2);
    EXPECT_EQ(ORXNetioLocatorInlineList_findEA(&list, &plainB), nullptr);
}

TEST_F(LocatorInlineListTest, FailedNodeLeavesNothingBehind)
{
    ORXNetioLocator a = v4(1, 10);
    char name[] = "peer";
    a.hostname = name;
    const allocwalk::Result r = allocwalk::walk([&] {
        VRAKInlineList local;
        VRAKInlineList_init(&local);
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        VRAKFastBufferPool *p = VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORXNetioLocatorInlineNode), 8, nullptr,
                                                                 nullptr, nullptr, nullptr, &property, nullptr, 0);
        if (p == nullptr) {
            return false;
        }
        const bool ok = ORXNetioLocatorInlineList_addNodeToBackEA(&local, p, &a) != nullptr;
        // A node whose set-up failed must not stay linked, so the size is 0 then.
        EXPECT_EQ(VRAKInlineList_getSize(&local), ok ? 1 : 0);
        ORXNetioLocatorInlineList_finalizeEA(&local, p);
        VRAKFastBufferPool_delete(p);
        return ok;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GE(r.failurePoints, 1);
}

} // namespace
