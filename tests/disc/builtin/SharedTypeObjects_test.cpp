/* The shared TypeObjects of received announcements: one entry per byte
 * string and context, counted uses, entries given back in any order, and a
 * refused entry that leaves the announcement its own TypeObject. */
#include "disc/builtin/SharedTypeObjects.h"

#include <gtest/gtest.h>

#include <vector>

#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "support/AllocFailureWalk.h"
#include "support/TypeCodeBuilder.h"

namespace sharedTypeObjectsTest {

/* A factory and a TypeObject maker: every object it makes is a fresh copy
 * of the same type, as a read of an announcement gives. */
class SharedTypeObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        factory_ = ORXCdrTypeObjectFactory_new(4096, 8192, -1, 1024, nullptr);
        ASSERT_NE(factory_, nullptr);
        tc_ = tcb::structType("Telemetry", 1);
        tcb::member(tc_, 0, "reading", tcb::c(ORXCdr_g_tc_double));
    }
    void TearDown() override
    {
        DISCSharedTypeObjects_finalize(&table_, factory_);
        ORXXCdrTypeCode_destroyTypeCode(tc_);
        ORXCdrTypeObjectFactory_delete(factory_);
    }
    ORXCdrTypeObject *fresh() { return ORXCdrTypeObjectFactory_createTypeObjectFromTypeCode(factory_, tc_); }

    ORXCdrTypeObjectFactory *factory_ = nullptr;
    ORXCdrTypeCode *tc_ = nullptr;
    DISCSharedTypeObjects table_{};
};

TEST_F(SharedTypeObjectsTest, EqualBytesInOneContextShareOneTypeObjectUntilItsLastUse)
{
    const unsigned char a[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const unsigned char b[] = {1, 2, 3, 4, 5, 6, 7, 9};
    ORXCdrTypeObject *first = DISCSharedTypeObjects_share(&table_, factory_, 1, a, sizeof(a), fresh());
    ASSERT_NE(first, nullptr);
    /* The same bytes again: the held one; other bytes, a prefix of them or
     * another context: their own. */
    EXPECT_EQ(DISCSharedTypeObjects_share(&table_, factory_, 1, a, sizeof(a), fresh()), first);
    ORXCdrTypeObject *otherBytes = DISCSharedTypeObjects_share(&table_, factory_, 1, b, sizeof(b), fresh());
    ORXCdrTypeObject *prefix = DISCSharedTypeObjects_share(&table_, factory_, 1, a, sizeof(a) - 1, fresh());
    ORXCdrTypeObject *otherContext = DISCSharedTypeObjects_share(&table_, factory_, 2, a, sizeof(a), fresh());
    for (ORXCdrTypeObject *t : {otherBytes, prefix, otherContext}) {
        EXPECT_NE(t, first);
        EXPECT_EQ(DISCSharedTypeObjects_getUseCount(&table_, t), 1);
    }
    EXPECT_EQ(DISCSharedTypeObjects_share(&table_, factory_, 1, a, sizeof(a), fresh()), first);
    EXPECT_EQ(DISCSharedTypeObjects_getUseCount(&table_, first), 3);
    EXPECT_EQ(table_.entryCount, 4);
    /* Given back one by one: the entry stays until its third use goes. */
    for (int32_t left : {2, 1}) {
        DISCSharedTypeObjects_release(&table_, factory_, first);
        EXPECT_EQ(DISCSharedTypeObjects_getUseCount(&table_, first), left);
    }
    DISCSharedTypeObjects_release(&table_, factory_, first);
    EXPECT_EQ(table_.entryCount, 3);
    /* The others, out of their order of arrival. */
    for (ORXCdrTypeObject *t : {prefix, otherContext, otherBytes}) {
        DISCSharedTypeObjects_release(&table_, factory_, t);
    }
    EXPECT_EQ(table_.entryCount, 0);
    EXPECT_EQ(table_.first, nullptr);
}

TEST_F(SharedTypeObjectsTest, WhatTheTableDoesNotHoldIsDeletedOnRelease)
{
    /* No bytes to compare: kept unshared; released (under ASan: freed). */
    ORXCdrTypeObject *unshared = DISCSharedTypeObjects_share(&table_, factory_, 0, nullptr, 0, fresh());
    ASSERT_NE(unshared, nullptr);
    EXPECT_EQ(DISCSharedTypeObjects_getUseCount(&table_, unshared), 0);
    DISCSharedTypeObjects_release(&table_, factory_, unshared);
    DISCSharedTypeObjects_release(&table_, factory_, nullptr);
    EXPECT_EQ(DISCSharedTypeObjects_share(&table_, factory_, 0, "x", 1, nullptr), nullptr);
    EXPECT_EQ(table_.entryCount, 0);
}

/* An entry the heap refuses leaves the announcement a TypeObject of its
 * own (none lost, nothing leaked), and the table as it was. */
TEST_F(SharedTypeObjectsTest, ARefusedEntryKeepsTheTypeObjectUnsharedAndLeaksNothing)
{
    const unsigned char bytes[] = {9, 8, 7, 6};
    ORXCdrTypeObject *held = DISCSharedTypeObjects_share(&table_, factory_, 0, bytes, 1, fresh());
    ASSERT_NE(held, nullptr);
    const allocwalk::Result r = allocwalk::walk([&] {
        ORXCdrTypeObject *t = fresh();
        if (t == nullptr) return false;
        ORXCdrTypeObject *kept = DISCSharedTypeObjects_share(&table_, factory_, 0, bytes, sizeof(bytes), t);
        EXPECT_NE(kept, nullptr);
        EXPECT_NE(kept, held);
        EXPECT_EQ(table_.entryCount, kept == t && DISCSharedTypeObjects_getUseCount(&table_, t) == 1 ? 2 : 1);
        DISCSharedTypeObjects_release(&table_, factory_, kept);
        EXPECT_EQ(table_.entryCount, 1);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GE(r.toleratedFailures, 1);
    DISCSharedTypeObjects_release(&table_, factory_, held);
    EXPECT_EQ(table_.entryCount, 0);
}

} // namespace sharedTypeObjectsTest
