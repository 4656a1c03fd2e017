#include <gtest/gtest.h>

#include <string.h>

#include "log/common/Log.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "vrak/utils/BitVector.h"

TEST(BitVector, SizesOneAndCompare)
{
    VRAKBitVector *v9 = VRAKBitVector_new(9);
    ASSERT_NE(v9, nullptr);
    EXPECT_EQ(v9->byteCount, 2);
    VRAKBitVector_one(v9);
    EXPECT_EQ(v9->data[0], 0xFF);
    EXPECT_EQ(v9->data[1], 0xFF);
    VRAKBitVector *v8 = VRAKBitVector_new(8);
    VRAKBitVector *v16 = VRAKBitVector_new(16);
    VRAKBitVector_one(v16);
    EXPECT_EQ(VRAKBitVector_compare(v8, v16), -8);
    EXPECT_FALSE(VRAKBitVector_equals(v8, v16));
    ASSERT_TRUE(VRAKBitVector_copy(v8, v16));
    EXPECT_TRUE(VRAKBitVector_equals(v8, v16));
    EXPECT_EQ(VRAKBitVector_size(v8), 16);
    VRAKBitVector_zero(v8);
    v8->data[1] = 0x0F;
    VRAKBitVector_and(v16, v8);
    EXPECT_EQ(v16->data[0], 0);
    EXPECT_EQ(v16->data[1], 0x0F);
    VRAKBitVector_or(v16, v9);
    EXPECT_EQ(v16->data[0], 0xFF);
    EXPECT_EQ(VRAKBitVector_new(0), nullptr);
    EXPECT_EQ(VRAKBitVector_new(-1), nullptr);
    ASSERT_TRUE(VRAKBitVector_resize(v9, 100));
    EXPECT_EQ(v9->data[1], 0xFF);
    EXPECT_EQ(v9->byteCount, 13);
    VRAKBitVector_delete(v9);
    VRAKBitVector_delete(v8);
    VRAKBitVector_delete(v16);
}

TEST(Vector, CapacityAndCount)
{
    VRAKPluggableMemoryAllocator *heap = ORXOsapiHeap_newPluggableMemoryAllocator();
    VRAKVector v;
    ASSERT_TRUE(VRAKVector_initialize(&v, 4, sizeof(int32_t), heap));
    ASSERT_TRUE(VRAKVector_setCount(&v, 3));
    int32_t *d = static_cast<int32_t *>(v.data);
    d[0] = 10;
    d[1] = 11;
    d[2] = 12;
    ASSERT_TRUE(VRAKVector_setCount(&v, 10));
    EXPECT_EQ(v.capacity, 10);
    d = static_cast<int32_t *>(v.data);
    EXPECT_EQ(d[2], 12);
    d[9] = 99;
    ASSERT_TRUE(VRAKVector_setCount(&v, 3));
    ASSERT_TRUE(VRAKVector_setCapacity(&v, 2));
    EXPECT_EQ(v.count, 2);
    EXPECT_EQ(static_cast<int32_t *>(v.data)[1], 11);
    ASSERT_TRUE(VRAKVector_setCapacity(&v, 0));
    EXPECT_EQ(v.data, nullptr);
    VRAKVector_finalize(&v);
    VRAKPluggableMemoryAllocator_delete(heap);
}
