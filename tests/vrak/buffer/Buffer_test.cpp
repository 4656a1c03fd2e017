/* Buffers and the two bump allocators. */
#include <stdint.h>

#include <gtest/gtest.h>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "vrak/buffer/Buffer.h"

namespace {

/* The log is captured (and so silenced) by the fixture. */
class BufferTest : public logtest::LogFixture {};

// Walks a 16 byte buffer to its exact end: ten bytes at offset 0, an empty piece at 10, then four
// bytes moved up from 10 to the aligned offset 12.
TEST_F(BufferTest, ManagerHandsOutAlignedPieces)
{
    VRAKBufferManager m;
    ASSERT_EQ(1, VRAKBufferManager_createBuffer(&m, 16));
    EXPECT_EQ(0u, (uintptr_t)m.buffer % 8);
    EXPECT_EQ(m.buffer, VRAKBufferManager_getBuffer(&m, 10, 1));
    EXPECT_EQ(m.buffer + 10, VRAKBufferManager_getBuffer(&m, 0, 4)); /* size 0: not aligned */
    EXPECT_EQ(m.buffer + 12, VRAKBufferManager_getBuffer(&m, 4, 4));
    // Offset 12 plus 4 is 16, so the buffer is full and even one byte fails. Each refusal returns
    // null and adds one to the error count.
    EXPECT_EQ(nullptr, VRAKBufferManager_getBuffer(&m, 1, 1));
    EXPECT_EQ(1, VRAKBufferManager_getErrorCount(&m));
    // A size close to INT32_MAX must not wrap when added to the current position and so pass for a
    // fitting one.
    EXPECT_EQ(nullptr, VRAKBufferManager_getBuffer(&m, 0x7FFFFFFF, 1));
    EXPECT_EQ(2, VRAKBufferManager_getErrorCount(&m));
    // Rewinds current to the start and clears the errors, but keeps the memory; only the delete
    // below gives it up.
    VRAKBufferManager_reset(&m, 1);
    EXPECT_EQ(0, VRAKBufferManager_getErrorCount(&m));
    EXPECT_EQ(m.buffer, m.current);
    VRAKBufferManager_deleteBuffer(&m);
    EXPECT_EQ(nullptr, m.buffer);
    EXPECT_EQ(0, m.length);
}

TEST_F(BufferTest, EnsureLength)
{
    VRAKBuffer b = {0, nullptr};
    ASSERT_EQ(1, VRAKBuffer_ensureLengthWithAlignment(&b, 32, 16));
    EXPECT_EQ(32, b.length);
    EXPECT_EQ(0u, (uintptr_t)b.pointer % 16);
    char *same = b.pointer;
    // 20 bytes fit in the 32 already held at the same alignment, so the pointer must not change.
    ASSERT_EQ(1, VRAKBuffer_ensureLengthWithAlignment(&b, 20, 16));
    EXPECT_EQ(same, b.pointer);
    ASSERT_EQ(1, VRAKBuffer_ensureLengthWithAlignment(&b, 64, 8));
    EXPECT_EQ(64, b.length);
    /* A failed allocation leaves no bytes and length 0. */
    ASSERT_EQ(0, VRAKBuffer_ensureLengthWithAlignment(&b, 100, 3));
    EXPECT_EQ(nullptr, b.pointer);
    EXPECT_EQ(0, b.length);
    // Wraps the buffer in a manager to delete it. After the failed call it is empty, so this also
    // passes a null pointer and length 0 to the delete.
    VRAKBufferManager m = {b.length, b.pointer, b.pointer, 0};
    VRAKBufferManager_deleteBuffer(&m);
}

TEST_F(BufferTest, DynamicManagerKeepingTheInitialBuffer)
{
    VRAKDynamicBufferManager d;
    // The second field set to 1 keeps the 100 byte initial buffer while a larger one is in use, so
    // a later small request can fall back to it.
    VRAKDynamicBufferManagerProperty p = {100, 1};
    ASSERT_EQ(1, VRAKDynamicBufferManager_initialize(&d, &p));
    char *initial = d.manager.buffer;
    ASSERT_EQ(1, VRAKDynamicBufferManager_ensureCapacity(&d, 200));
    EXPECT_EQ(200, VRAKDynamicBufferManager_getCapacity(&d));
    EXPECT_NE(nullptr, VRAKDynamicBufferManager_getBuffer(&d, 150, 8));
    // 50 fits the initial buffer, so the 200 byte dynamic one is released and the capacity drops
    // to 100, not to 50.
    ASSERT_EQ(1, VRAKDynamicBufferManager_ensureCapacity(&d, 50));
    EXPECT_EQ(100, VRAKDynamicBufferManager_getCapacity(&d));
    EXPECT_EQ(initial, d.manager.buffer);
    EXPECT_EQ(nullptr, d.dynamicBuffer.pointer);
    ASSERT_EQ(1, VRAKDynamicBufferManager_ensureCapacity(&d, 300));
    VRAKDynamicBufferManager_trim(&d);
    EXPECT_EQ(100, VRAKDynamicBufferManager_getCapacity(&d));
    // 0x80000000 is one more than a signed 32 bit length can hold and must be refused, not turned
    // negative.
    EXPECT_EQ(0, VRAKDynamicBufferManager_ensureCapacity(&d, 0x80000000u));
    VRAKDynamicBufferManager_finalize(&d);
}

TEST_F(BufferTest, DynamicManagerReplacingTheInitialBuffer)
{
    VRAKDynamicBufferManager d;
    // With 0 the grown buffer takes the place of the initial one. There is nothing to fall back
    // to, so the capacity stays at 200 when 50 is asked for.
    VRAKDynamicBufferManagerProperty p = {100, 0};
    ASSERT_EQ(1, VRAKDynamicBufferManager_initialize(&d, &p));
    ASSERT_EQ(1, VRAKDynamicBufferManager_ensureCapacity(&d, 50));
    EXPECT_EQ(100, VRAKDynamicBufferManager_getCapacity(&d));
    ASSERT_EQ(1, VRAKDynamicBufferManager_ensureCapacity(&d, 200));
    EXPECT_EQ(nullptr, d.initialBuffer.pointer);
    ASSERT_EQ(1, VRAKDynamicBufferManager_ensureCapacity(&d, 50));
    EXPECT_EQ(200, VRAKDynamicBufferManager_getCapacity(&d));
    VRAKDynamicBufferManager_trim(&d); /* nothing to do */
    EXPECT_EQ(200, VRAKDynamicBufferManager_getCapacity(&d));
    VRAKDynamicBufferManager_finalize(&d);

    // A negative initial size fails the initialize. d was finalized just above, so it holds
    // nothing that this second call could lose.
    VRAKDynamicBufferManagerProperty bad = {-1, 0};
    EXPECT_EQ(0, VRAKDynamicBufferManager_initialize(&d, &bad));
}

} // namespace
