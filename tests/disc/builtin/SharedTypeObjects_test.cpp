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

    /* One share as the reader does it: a hit, or fresh held on a miss. */
    struct Held {
        ORXCdrTypeObject *typeObject;
        DISCSharedTypeObject *entry;
    };
    Held share(uint32_t context, const void *bytes, uint32_t length)
    {
        const DISCSharedTypeObjectKey key = DISCSharedTypeObjects_makeKey(&table_, context, bytes, length);
        DISCSharedTypeObject *entry = DISCSharedTypeObjects_find(&table_, &key);
        if (entry != nullptr) {
            return {DISCSharedTypeObject_getTypeObject(entry), entry};
        }
        ORXCdrTypeObject *t = fresh();
        return {t, DISCSharedTypeObjects_add(&table_, &key, t)};
    }
    void release(const Held &h) { DISCSharedTypeObjects_release(&table_, factory_, h.entry, h.typeObject); }

    ORXCdrTypeObjectFactory *factory_ = nullptr;
    ORXCdrTypeCode *tc_ = nullptr;
    DISCSharedTypeObjects table_{};
};

TEST_F(SharedTypeObjectsTest, EqualBytesInOneContextShareOneTypeObjectUntilItsLastUse)
{
    const unsigned char a[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const unsigned char b[] = {1, 2, 3, 4, 5, 6, 7, 9};
    const Held first = share(1, a, sizeof(a));
    ASSERT_NE(first.entry, nullptr);
    /* The same bytes again: the held one; other bytes, a prefix of them or
     * another context: their own. */
    EXPECT_EQ(share(1, a, sizeof(a)).entry, first.entry);
    const Held others[] = {share(1, b, sizeof(b)), share(1, a, sizeof(a) - 1), share(2, a, sizeof(a))};
    for (const Held &h : others) {
        EXPECT_NE(h.entry, first.entry);
        EXPECT_NE(h.typeObject, first.typeObject);
        EXPECT_EQ(DISCSharedTypeObject_getUseCount(h.entry), 1);
    }
    EXPECT_EQ(share(1, a, sizeof(a)).typeObject, first.typeObject);
    EXPECT_EQ(DISCSharedTypeObject_getUseCount(first.entry), 3);
    EXPECT_EQ(table_.entryCount, 4);
    /* Given back one by one: the entry stays until its third use goes. */
    for (int32_t left : {2, 1}) {
        release(first);
        EXPECT_EQ(DISCSharedTypeObject_getUseCount(first.entry), left);
    }
    release(first);
    EXPECT_EQ(table_.entryCount, 3);
    /* The others, out of their order of arrival. */
    for (int i : {1, 2, 0}) {
        release(others[i]);
    }
    EXPECT_EQ(table_.entryCount, 0);
}

/* Many distinct keys spread over grown buckets: each is found again, and
 * they go back in any order without leaving an entry behind. */
TEST_F(SharedTypeObjectsTest, ManyKeysAreFoundAfterTheBucketsGrow)
{
    std::vector<std::vector<unsigned char>> keys;
    std::vector<Held> held;
    for (uint32_t i = 0; i < 300; ++i) {
        keys.push_back({(unsigned char)i, (unsigned char)(i >> 8), 7, 7});
        held.push_back(share(0, keys.back().data(), 4));
        ASSERT_NE(held.back().entry, nullptr);
    }
    EXPECT_EQ(table_.entryCount, 300);
    EXPECT_GE(table_.bucketCount, 300u);
    for (uint32_t i = 0; i < 300; i += 7) {
        const Held again = share(0, keys[i].data(), 4);
        EXPECT_EQ(again.entry, held[i].entry);
        release(again);
    }
    for (size_t i = 0; i < held.size(); i += 2) release(held[i]);
    for (size_t i = 1; i < held.size(); i += 2) release(held[i]);
    EXPECT_EQ(table_.entryCount, 0);
}

TEST_F(SharedTypeObjectsTest, WhatTheTableDoesNotHoldIsDeletedOnRelease)
{
    /* No bytes to compare: kept unshared; released (under ASan: freed). */
    const Held unshared = share(0, nullptr, 0);
    ASSERT_NE(unshared.typeObject, nullptr);
    EXPECT_EQ(unshared.entry, nullptr);
    release(unshared);
    /* An entry that does not hold the TypeObject given back: that one is
     * deleted, the entry keeps its use. */
    const unsigned char bytes[] = {3, 1, 4, 1};
    const Held h = share(0, bytes, sizeof(bytes));
    DISCSharedTypeObjects_release(&table_, factory_, h.entry, fresh());
    EXPECT_EQ(DISCSharedTypeObject_getUseCount(h.entry), 1);
    release(h);
    DISCSharedTypeObjects_release(&table_, factory_, nullptr, nullptr);
    const DISCSharedTypeObjectKey key = DISCSharedTypeObjects_makeKey(&table_, 0, "x", 1);
    EXPECT_EQ(DISCSharedTypeObjects_add(&table_, &key, nullptr), nullptr);
    EXPECT_EQ(table_.entryCount, 0);
}

/* An entry the heap refuses leaves the announcement
 * a TypeObject of its own (none lost, nothing leaked), and the table as it
 * was. */
TEST_F(SharedTypeObjectsTest, ARefusedEntryKeepsTheTypeObjectUnsharedAndLeaksNothing)
{
    const unsigned char bytes[] = {9, 8, 7, 6};
    const Held held = share(0, bytes, 1);
    ASSERT_NE(held.entry, nullptr);
    const allocwalk::Result r = allocwalk::walk([&] {
        const Held h = share(0, bytes, sizeof(bytes));
        if (h.typeObject == nullptr) return false;
        EXPECT_NE(h.typeObject, held.typeObject);
        EXPECT_EQ(table_.entryCount, h.entry != nullptr ? 2 : 1);
        release(h);
        EXPECT_EQ(table_.entryCount, 1);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GE(r.toleratedFailures, 1);
    release(held);
    EXPECT_EQ(table_.entryCount, 0);
}

} // namespace sharedTypeObjectsTest
