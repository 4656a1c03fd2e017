/*
 * Checks how the buffer pools choose a size, mark their buffers, enforce limits and report misuse.
 * The pools place a header in front of the pointer they hand out, so many expectations are the
 * requested size plus that header, and some tests read the bytes before the pointer to see the
 * marker. Failures are judged by a null result together with the captured log text, counted with
 * countLogged. The last part runs one parameterized test over five allocator kinds behind a common
 * function table. Buffers go back to their pool before it is deleted, except where the leak
 * message is the point.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <string>
#include <vector>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "vrak/bufferPool/BufferPool.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"

namespace {

using logtest::countLogged;

// Hands the two VRAK log masks to the log fixture. Tests that need local messages set
// ORX_LOG_BIT_LOCAL in the first mask themselves.
class PoolTest : public logtest::ModuleLogFixture<VRAKLog_g_instrumentationMask, VRAKLog_g_submoduleMask> {
protected:
    // Builds the property most tests start from: no bucket limit and 8 byte alignment. The pool
    // property inside it is the default one and may be changed by the caller before the set is
    // made.
    static VRAKFastBufferPoolSetProperty setProperty(int32_t maxBucket = VRAK_FAST_BUFFER_POOL_SET_UNLIMITED_BUCKET,
                                                     int32_t alignment = 8)
    {
        VRAKFastBufferPoolSetProperty p = {VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT, maxBucket, alignment};
        return p;
    }
};

// Pins the rounding from size to bucket, with no header added. Small sizes go to a power of two
// (33 to 64), but steps get coarser above: 1025 goes to 4096, not 2048, and 65537 to 98304, which
// is three times 32768.
TEST_F(PoolTest, BucketTable)
{
    VRAKFastBufferPoolSetProperty p = setProperty();
    struct {
        int32_t size, bucket;
    } cases[] = {{1, 32},
                 {32, 32},
                 {33, 64},
                 {1000, 1024},
                 {1024, 1024},
                 {1025, 4096},
                 {65536, 65536},
                 {65537, 98304},
                 {1048577, 2097152},
                 {0x7FFFFFF0, 0x7FFFFFF0},
                 {0x7FFFFFEF, 0x7FFFFFF0}};
    for (auto &c : cases) {
        EXPECT_EQ(VRAKFastBufferPoolSet_getBufferSizeBucket(&p, c.size), c.bucket) << c.size;
    }
    // 0x7FFFFFF0 is the largest bucket, so one byte more has none and gives -1, as a negative size
    // does.
    EXPECT_EQ(VRAKFastBufferPoolSet_getBufferSizeBucket(&p, 0x7FFFFFF1), -1);
    EXPECT_EQ(VRAKFastBufferPoolSet_getBufferSizeBucket(&p, -5), -1);
    // 600 would round to 1024, which is above the maximum, so the maximum itself serves as bucket.
    // 1001 does not fit in it and is refused.
    p.maxBucket = 1000;
    EXPECT_EQ(VRAKFastBufferPoolSet_getBufferSizeBucket(&p, 600), 1000); /* clamped */
    EXPECT_EQ(VRAKFastBufferPoolSet_getBufferSizeBucket(&p, 1001), -1);
}

TEST_F(PoolTest, SetPicksBucketWithHeader)
{
    VRAKFastBufferPoolSetProperty p = setProperty();
    // The sizes are what callers will ask for, not bucket sizes: 16 + 8 = 24 gives bucket 32, and
    // 100 + 8 = 108 gives 128.
    int32_t sizes[] = {16, 100};
    VRAKFastBufferPoolSet *set = VRAKFastBufferPoolSet_new(2, sizes, &p);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->headerSize, 8);
    EXPECT_EQ(VRAKFastBufferPoolSet_getPoolCount(set), 2); /* buckets 32, 128 */
    // 24 + 8 fills bucket 32 exactly, while 25 + 8 = 33 needs bucket 64. That one does not exist
    // yet, so the set adds it between the other two and the info stays ordered by size.
    void *a = VRAKFastBufferPoolSet_getBuffer(set, 24);
    void *b = VRAKFastBufferPoolSet_getBuffer(set, 25);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Writing every requested byte lets a memory checker see a buffer that is shorter than
    // promised.
    memset(a, 1, 24);
    memset(b, 2, 25);
    VRAKFastBufferPoolSetInfo info;
    ASSERT_TRUE(VRAKFastBufferPoolSet_getInfo(set, &info));
    ASSERT_EQ(info.count, 3);
    EXPECT_EQ(info.poolInfo[0].bufferSize, 32);
    EXPECT_EQ(info.poolInfo[1].bufferSize, 64);
    EXPECT_EQ(info.poolInfo[2].bufferSize, 128);
    // The info owns its array, so each successful getInfo is paired with a returnInfo, which also
    // clears the pointer.
    VRAKFastBufferPoolSet_returnInfo(&info);
    EXPECT_EQ(info.poolInfo, nullptr);
    EXPECT_EQ(VRAKFastBufferPoolSet_getCurrentMaxBucket(set), 128);
    /* Sizes that cannot carry the header are refused, never served short. */
    EXPECT_EQ(VRAKFastBufferPoolSet_getBuffer(set, -1), nullptr);
    // Adding the 8 byte header to INT_MAX - 4 would overflow a signed 32 bit size.
    EXPECT_EQ(VRAKFastBufferPoolSet_getBuffer(set, INT_MAX - 4), nullptr);
    VRAKFastBufferPoolSet_returnBuffer(set, a);
    VRAKFastBufferPoolSet_returnBuffer(set, b);
    VRAKFastBufferPoolSet_delete(set);

    // Sizes must strictly increase, so a repeated value is refused just like a falling one.
    int32_t bad[] = {100, 100};
    EXPECT_EQ(VRAKFastBufferPoolSet_new(2, bad, &p), nullptr);
    EXPECT_EQ(countLogged("bufferSizes must be ordered by size"), 1);
    int32_t neg[] = {-1};
    EXPECT_EQ(VRAKFastBufferPoolSet_new(1, neg, &p), nullptr);
    EXPECT_EQ(countLogged("bufferSizes must be positive"), 1);
}

TEST_F(PoolTest, SetMaxBucketClampsAndRefuses)
{
    VRAKFastBufferPoolSetProperty p = setProperty(1000);
    VRAKFastBufferPoolSet *set = VRAKFastBufferPoolSet_new(0, nullptr, &p);
    ASSERT_NE(set, nullptr);
    // The configured maximum counts bytes for the caller. The set raises it by the header, 1000 +
    // 8 = 1008, so a request of 1000 is served and 1001 (1009 with header) is not.
    EXPECT_EQ(VRAKFastBufferPoolSet_getMaxBucket(set), 1008);
    char *big = static_cast<char *>(VRAKFastBufferPoolSet_getBuffer(set, 1000));
    ASSERT_NE(big, nullptr);
    memset(big, 3, 1000);
    EXPECT_EQ(VRAKFastBufferPoolSet_getBuffer(set, 1001), nullptr);
    VRAKFastBufferPoolSet_returnBuffer(set, big);
    VRAKFastBufferPoolSet_delete(set);
}

TEST_F(PoolTest, ThresholdTagsAndLazyDynamicPool)
{
    // Threshold 100, a dynamic pool made only when needed, and alignment -1, which selects the
    // default and yields an 8 byte header.
    VRAKThresholdBufferPoolProperty p = {100, VRAK_THRESHOLD_BUFFER_POOL_DYNAMIC_LAZY, -1,
                                         VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT};
    VRAKThresholdBufferPool *pool = VRAKThresholdBufferPool_new(&p);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->headerSize, 8);
    char *small = static_cast<char *>(VRAKThresholdBufferPool_getBuffer(pool, 100));
    ASSERT_NE(small, nullptr);
    uint32_t tag;
    // The tag fills the first four bytes of the header, so it lies 8 bytes before the pointer. It
    // records which inner pool must take the buffer back.
    memcpy(&tag, small - 8, 4);
    EXPECT_EQ(tag, VRAK_THRESHOLD_BUFFER_POOL_TAG_FIXED);
    // A request equal to the threshold still belongs to the fixed pool, so the lazy pool must not
    // exist yet; 101 is the first size that creates it.
    EXPECT_EQ(pool->dynamicPool, nullptr);
    char *large = static_cast<char *>(VRAKThresholdBufferPool_getBuffer(pool, 101));
    ASSERT_NE(large, nullptr);
    EXPECT_NE(pool->dynamicPool, nullptr);
    memcpy(&tag, large - 8, 4);
    EXPECT_EQ(tag, VRAK_THRESHOLD_BUFFER_POOL_TAG_DYNAMIC);
    memset(large, 9, 101);
    EXPECT_EQ(pool->buffersInUse, 2);
    VRAKThresholdBufferPool_returnBuffer(pool, small);
    // Reading after the return works here because the fixed pool still holds the memory. The tag
    // of the large buffer is not read again once it is returned.
    memcpy(&tag, small - 8, 4);
    EXPECT_EQ(tag, VRAK_THRESHOLD_BUFFER_POOL_TAG_RETURNED);
    VRAKThresholdBufferPool_returnBuffer(pool, large);
    EXPECT_EQ(pool->buffersInUse, 0);
    /* The fixed pool keeps its returned buffer: a second return is caught. */
    VRAKThresholdBufferPool_returnBuffer(pool, small);
    EXPECT_EQ(countLogged("double free"), 1);
    // The refused second return must not lower the count below zero.
    EXPECT_EQ(pool->buffersInUse, 0);
    // Zero is not a valid size for this pool, and INT_MAX leaves no room to add the header.
    EXPECT_EQ(VRAKThresholdBufferPool_getBuffer(pool, 0), nullptr);
    EXPECT_EQ(VRAKThresholdBufferPool_getBuffer(pool, INT_MAX), nullptr);
    VRAKThresholdBufferPool_delete(pool);

    // Threshold 0 turns the fixed pool off and the second 0 turns the dynamic one off, which
    // leaves no pool to serve from.
    VRAKThresholdBufferPoolProperty noPools = {0, 0, -1, VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT};
    EXPECT_EQ(VRAKThresholdBufferPool_new(&noPools), nullptr);
    EXPECT_EQ(countLogged("both the dynamic and fixed pool are disabled"), 1);
    // Without a dynamic pool the threshold becomes the hard limit, so 65 is refused. The alignment
    // of 16 also widens the header to 16.
    VRAKThresholdBufferPoolProperty fixedOnly = {64, 0, 16, VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT};
    pool = VRAKThresholdBufferPool_new(&fixedOnly);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->headerSize, 16);
    EXPECT_EQ(VRAKThresholdBufferPool_getBuffer(pool, 65), nullptr);
    EXPECT_EQ(countLogged("Reached max buffer size."), 1);
    VRAKThresholdBufferPool_delete(pool);
}

TEST_F(PoolTest, UnboundedMarkersAndLimits)
{
    // At most two buffers, with initial size 0, so no memory is set aside until a buffer is asked
    // for.
    VRAKUnboundedBufferPool *pool = VRAKUnboundedBufferPool_new(2, 0);
    ASSERT_NE(pool, nullptr);
    char *a = static_cast<char *>(VRAKUnboundedBufferPool_getBuffer(pool, 10));
    char *b = static_cast<char *>(VRAKUnboundedBufferPool_getBuffer(pool, 20));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The 8 bytes before the pointer hold a text marker that flips between USEDUSED and FREEFREE.
    // A return reads it to tell a valid buffer from a double free or a foreign one.
    EXPECT_EQ(memcmp(a - 8, "USEDUSED", 8), 0);
    EXPECT_EQ(VRAKUnboundedBufferPool_getBuffer(pool, 5), nullptr);
    EXPECT_EQ(countLogged("All buffers are already in use (2 allocated)"), 1);
    VRAKUnboundedBufferPool_returnBuffer(pool, a);
    EXPECT_EQ(memcmp(a - 8, "FREEFREE", 8), 0);
    VRAKUnboundedBufferPool_returnBuffer(pool, a);
    EXPECT_EQ(countLogged("Double free of VRAKUnboundedBufferPool buffer"), 1);
    // The array is aligned so that it gets past the alignment check, and the pointer is 8 bytes in
    // so that the marker is read from inside the array. Its zero bytes match neither marker.
    char foreign[16] __attribute__((aligned(8))) = {};
    VRAKUnboundedBufferPool_returnBuffer(pool, foreign + 8);
    EXPECT_EQ(countLogged("not from this VRAKUnboundedBufferPool"), 1);
    /* The free slot is too small for 100 bytes: it is enlarged. */
    char *c = static_cast<char *>(VRAKUnboundedBufferPool_getBuffer(pool, 100));
    ASSERT_NE(c, nullptr);
    memset(c, 7, 100);
    VRAKUnboundedBufferPoolStats stats;
    VRAKUnboundedBufferPool_getStats(pool, &stats);
    EXPECT_EQ(stats.inUse, 2u);
    EXPECT_EQ(stats.reallocations, 1u);
    EXPECT_EQ(stats.maxRequested, 100);
    // The total leaves headers out: 10 + 20 at first, then the first slot grows from 18 to 108
    // bytes with header, which adds 90. The result is 120, the same as 100 + 20.
    EXPECT_EQ(stats.totalBytes, 10u + 20u + (108u - 18u));
    EXPECT_EQ(VRAKUnboundedBufferPool_getBuffer(pool, -1), nullptr);
    // INT_MAX - 7 is the smallest size whose sum with the 8 byte header overflows.
    EXPECT_EQ(VRAKUnboundedBufferPool_getBuffer(pool, INT_MAX - 7), nullptr);
    VRAKUnboundedBufferPool_returnBuffer(pool, b);
    VRAKUnboundedBufferPool_returnBuffer(pool, c);
    VRAKUnboundedBufferPool_delete(pool);

    pool = VRAKUnboundedBufferPool_new(3, 64);
    ASSERT_NE(pool, nullptr);
    // A non-zero initial size makes all the buffers at once, here three of 64 bytes.
    EXPECT_EQ(pool->allocated, 3);
    EXPECT_EQ(VRAKUnboundedBufferPool_getCurrentMaxBuffer(pool), 64);
    VRAKUnboundedBufferPool_delete(pool);
}

TEST_F(PoolTest, SetPropertyAdjustments)
{
    // The local log bit is set before any set is made, because the loop counts messages logged
    // during creation.
    VRAKLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    /* alignment, given maxBucket -> header size, adjusted maxBucket */
    struct {
        // The adjusted maximum is maxBucket plus header, rounded up to the alignment: 1000 + 16 =
        // 1016 becomes 1024, and 100 + 64 = 164 becomes 192. 0x7FFFFFE9 + 8 is 0x7FFFFFF1, just
        // past the largest bucket, so the set falls back to unlimited.
        int32_t alignment, maxBucket, headerSize, adjustedMax;
        bool alignmentReplaced;
    } cases[] = {
        {8, 1000, 8, 1008, false},
        {16, 1000, 16, 1024, false},
        {64, 100, 64, 192, false},
        {0, 1000, 8, 1008, true}, /* not a power of two: 8 */
        {-8, 1000, 8, 1008, true},
        {12, 1000, 8, 1008, true},
        {8, VRAK_FAST_BUFFER_POOL_SET_UNLIMITED_BUCKET, 8, VRAK_FAST_BUFFER_POOL_SET_UNLIMITED_BUCKET, false},
        {8, 0x7FFFFFE0, 8, 0x7FFFFFE8, false},
        {8, 0x7FFFFFE9, 8, VRAK_FAST_BUFFER_POOL_SET_UNLIMITED_BUCKET, false}, /* header would pass the limit */
    };
    for (auto &c : cases) {
        // Captured text is dropped for each case, so the counts below belong to this case alone.
        logtest::clearCaptured();
        VRAKFastBufferPoolSetProperty p = setProperty(c.maxBucket, c.alignment);
        VRAKFastBufferPoolSet *set = VRAKFastBufferPoolSet_new(0, nullptr, &p);
        ASSERT_NE(set, nullptr) << c.alignment << " " << c.maxBucket;
        EXPECT_EQ(set->headerSize, c.headerSize) << c.alignment;
        EXPECT_EQ(VRAKFastBufferPoolSet_getMaxBucket(set), c.adjustedMax) << c.alignment << " " << c.maxBucket;
        EXPECT_EQ(countLogged("Invalid bufferAlignment provided, using default alignment for this architecture (8)"),
                  c.alignmentReplaced ? 1 : 0)
            << c.alignment;
        // No sizes were given, so the set starts without pools and the first request creates one.
        EXPECT_EQ(VRAKFastBufferPoolSet_getPoolCount(set), 0);
        EXPECT_EQ(VRAKFastBufferPoolSet_getCurrentMaxBucket(set), 0);
        char *b = static_cast<char *>(VRAKFastBufferPoolSet_getBuffer(set, 40));
        ASSERT_NE(b, nullptr);
        // The caller's memory starts right after the header, so a header as wide as the alignment
        // keeps the pointer aligned.
        EXPECT_EQ((uintptr_t)b % (uintptr_t)c.headerSize, 0u);
        memset(b, 1, 40);
        VRAKFastBufferPoolSet_returnBuffer(set, b);
        VRAKFastBufferPoolSet_delete(set);
    }
    // Neither 0 nor -1 stands for unlimited in maxBucket; only
    // VRAK_FAST_BUFFER_POOL_SET_UNLIMITED_BUCKET does.
    for (int32_t bad : {0, -1}) {
        logtest::clearCaptured();
        VRAKFastBufferPoolSetProperty p = setProperty(bad);
        EXPECT_EQ(VRAKFastBufferPoolSet_new(0, nullptr, &p), nullptr);
        EXPECT_EQ(countLogged("must be a positive integer"), 1) << bad;
    }
    VRAKFastBufferPoolSet_delete(nullptr);
}

TEST_F(PoolTest, BucketClampedAfterAlignmentIsLoggedLocally)
{
    VRAKLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    /* 40 -> 64, aligned to 128 passes the maximum of 100: the maximum is used */
    VRAKFastBufferPoolSetProperty p = setProperty(100, 128);
    EXPECT_EQ(VRAKFastBufferPoolSet_getBufferSizeBucket(&p, 40), 100);
    EXPECT_EQ(countLogged("Calculated bucket for buffer size 40 is 128, which exceeds the configured maximum "
                          "bucket of 100."),
              1);
    // Rounding 100 up also passes the maximum, but the size itself fits and so gets the maximum as
    // bucket. 101 is the first size that does not.
    EXPECT_EQ(VRAKFastBufferPoolSet_getBufferSizeBucket(&p, 100), 100);
    EXPECT_EQ(VRAKFastBufferPoolSet_getBufferSizeBucket(&p, 101), -1);
    EXPECT_EQ(countLogged("Requested buffer size (101) is bigger than configured max (100)"), 1);
}

TEST_F(PoolTest, SetPoolsMadeEagerlyOrOnFirstUse)
{
    int32_t sizes[] = {16, 100, 3000};
    // With growth.initial 0 a node only notes its bucket size and gets its pool on the first
    // request; with 2 the pools exist at once. Apart from that, both runs must behave alike.
    for (int32_t initial : {0, 2}) {
        VRAKFastBufferPoolSetProperty p = setProperty();
        p.poolProperty.growth.initial = initial;
        VRAKFastBufferPoolSet *set = VRAKFastBufferPoolSet_new(3, sizes, &p);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(VRAKFastBufferPoolSet_getPoolCount(set), 3);
        // 3000 + 8 = 3008 is above 1024, so it goes to bucket 4096.
        EXPECT_EQ(VRAKFastBufferPoolSet_getCurrentMaxBucket(set), 4096);
        VRAKFastBufferPoolSetInfo info;
        ASSERT_TRUE(VRAKFastBufferPoolSet_getInfo(set, &info));
        ASSERT_EQ(info.count, 3);
        const int32_t buckets[] = {32, 128, 4096};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(info.poolInfo[i].bufferSize, buckets[i]) << initial;
            /* a node without a pool has only its size filled in */
            EXPECT_EQ(info.poolInfo[i].pool == nullptr, initial == 0) << initial;
            if (initial == 0) {
                EXPECT_EQ(info.poolInfo[i].bufferCount, 0);
            }
        }
        VRAKFastBufferPoolSet_returnInfo(&info);
        /* a request of an existing bucket adds no node; a new bucket does */
        void *a = VRAKFastBufferPoolSet_getBuffer(set, 90);
        // 500 + 8 = 508 needs bucket 512, which is added between 128 and 4096 and so shows up at
        // index 2. The request for 90 (98 with header) uses the existing 128 at index 1.
        void *b = VRAKFastBufferPoolSet_getBuffer(set, 500);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(VRAKFastBufferPoolSet_getPoolCount(set), 4);
        ASSERT_TRUE(VRAKFastBufferPoolSet_getInfo(set, &info));
        EXPECT_EQ(info.poolInfo[1].buffersInUse, 1);
        EXPECT_EQ(info.poolInfo[2].bufferSize, 512);
        EXPECT_EQ(info.poolInfo[2].buffersInUse, 1);
        VRAKFastBufferPoolSet_returnInfo(&info);
        VRAKFastBufferPoolSet_returnBuffer(set, a);
        VRAKFastBufferPoolSet_returnBuffer(set, b);
        // Returning null is accepted and does nothing that the test would have to undo.
        VRAKFastBufferPoolSet_returnBuffer(set, nullptr);
        // The header counts here too: 20000 + 8 = 20008 rounds up to 20480, five times 4096.
        EXPECT_TRUE(VRAKFastBufferPoolSet_addPool(set, 20000));
        EXPECT_EQ(VRAKFastBufferPoolSet_getCurrentMaxBucket(set), 20480);
        EXPECT_FALSE(VRAKFastBufferPoolSet_addPool(set, -3));
        VRAKFastBufferPoolSet_delete(set);
    }
}

TEST_F(PoolTest, ThresholdPropertyChecks)
{
    const VRAKFastBufferPoolProperty def = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    VRAKFastBufferPoolProperty mt = def;
    mt.multiThreadedAccess = 1;
    // Each case breaks one rule of an otherwise usable property. Alignment -1 is the accepted
    // default marker, while -2, 0 and 12 are refused because they are neither that marker nor a
    // power of two.
    struct {
        VRAKThresholdBufferPoolProperty property;
        const char *why;
    } cases[] = {
        {{100, 1, -1, mt}, "multi threaded access not implemented in the threshold buffer pool yet!"},
        {{100, 1, 12, def}, "invalid bufferAlignment"},
        {{100, 1, 0, def}, "invalid bufferAlignment"},
        {{100, 1, -2, def}, "invalid bufferAlignment"},
        {{0, 0, -1, def}, "invalid settings, both the dynamic and fixed pool are disabled"},
        {{-5, 1, -1, def}, "The threshold must be a positive finite value."},
    };
    for (auto &c : cases) {
        logtest::clearCaptured();
        EXPECT_EQ(VRAKThresholdBufferPool_new(&c.property), nullptr) << c.why;
        EXPECT_EQ(countLogged(c.why), 1) << c.why;
        // A refusal logs twice: the exact reason, then the general message from the constructor.
        EXPECT_EQ(countLogged("inconsistent pool property"), 1) << c.why;
        // The allocator constructor must refuse the same property with a message of its own. The
        // log is not cleared in between, so the counts for the plain pool are taken before this
        // call.
        EXPECT_EQ(VRAKThresholdBufferPool_newPluggableMemoryAllocator(&c.property), nullptr) << c.why;
        EXPECT_EQ(countLogged("INCONSISTENT FAILURE | VRAKThresholdBufferPoolProperty"), 1) << c.why;
    }
    /* dynamic pool only: every size goes to it, made with the pool */
    VRAKThresholdBufferPoolProperty dynamicOnly = {0, VRAK_THRESHOLD_BUFFER_POOL_DYNAMIC_EAGER, 32, def};
    VRAKThresholdBufferPool *pool = VRAKThresholdBufferPool_new(&dynamicOnly);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->headerSize, 32);
    EXPECT_EQ(pool->fixedPool, nullptr);
    EXPECT_NE(pool->dynamicPool, nullptr);
    char *b = static_cast<char *>(VRAKThresholdBufferPool_getBuffer(pool, 1));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((uintptr_t)b % 32u, 0u);
    uint32_t tag;
    // The header has grown to 32 bytes with the alignment, so the tag is found 32 bytes before the
    // pointer and not 8.
    memcpy(&tag, b - 32, 4);
    EXPECT_EQ(tag, VRAK_THRESHOLD_BUFFER_POOL_TAG_DYNAMIC);
    VRAKThresholdBufferPool_returnBuffer(pool, b);
    VRAKThresholdBufferPool_delete(pool);
    VRAKThresholdBufferPool_delete(nullptr);
}

TEST_F(PoolTest, ThresholdLimitsAndForeignReturns)
{
    VRAKThresholdBufferPoolProperty p = {64, VRAK_THRESHOLD_BUFFER_POOL_DYNAMIC_NONE, -1,
                                         VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT};
    // Caps the pool at two buffers, which makes the third request below fail by count although its
    // size fits.
    p.poolProperty.growth.maximal = 2;
    VRAKThresholdBufferPool *pool = VRAKThresholdBufferPool_new(&p);
    ASSERT_NE(pool, nullptr);
    void *a = VRAKThresholdBufferPool_getBuffer(pool, 10);
    void *b = VRAKThresholdBufferPool_getBuffer(pool, 64);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(VRAKThresholdBufferPool_getBuffer(pool, 1), nullptr);
    EXPECT_EQ(countLogged("Reached max buffers in use (2)."), 1);
    /* a buffer whose tag is neither pool's is refused and left alone */
    alignas(8) char foreign[32] = {};
    // The pool looks for the tag 8 bytes before the pointer, so foreign + 8 makes it read the
    // zeroed start of the array.
    VRAKThresholdBufferPool_returnBuffer(pool, foreign + 8);
    EXPECT_EQ(countLogged("attempting to return a buffer to a pool that it was not allocated from."), 1);
    /* a dynamic tag while there is no dynamic pool is foreign too */
    const uint32_t dynamicTag = VRAK_THRESHOLD_BUFFER_POOL_TAG_DYNAMIC;
    // Forges a header with a valid tag. The tag alone must not be enough, since there is no
    // dynamic pool to take the buffer.
    memcpy(foreign, &dynamicTag, 4);
    VRAKThresholdBufferPool_returnBuffer(pool, foreign + 8);
    EXPECT_EQ(countLogged("attempting to return a buffer to a pool that it was not allocated from."), 2);
    // a and b are still out; the two refused returns must not have changed the count.
    EXPECT_EQ(pool->buffersInUse, 2);
    VRAKThresholdBufferPool_returnBuffer(pool, nullptr);
    VRAKThresholdBufferPool_returnBuffer(pool, a);
    /* deleting with a buffer out says so */
    VRAKThresholdBufferPool_delete(pool);
    // Two buffers were taken and only a came back, so b is the one reported. It must not be
    // touched after the delete.
    EXPECT_EQ(countLogged("finalizing pool with buffers still in use:"), 1);
    (void)b;
}

TEST_F(PoolTest, UnboundedReusesLongEnoughBuffers)
{
    VRAKUnboundedBufferPool *pool = VRAKUnboundedBufferPool_new(2, 64);
    ASSERT_NE(pool, nullptr);
    VRAKUnboundedBufferPoolStats stats;
    VRAKUnboundedBufferPool_getStats(pool, &stats);
    // Two buffers of 64 bytes are made up front, and the total again leaves out their headers.
    EXPECT_EQ(stats.totalBytes, 128u);
    EXPECT_EQ(stats.inUse, 0u);
    // The stored pointer is the start of the slot including its header, so the marker is read at
    // offset 0 here.
    EXPECT_EQ(memcmp(pool->buffers[0].pointer, "FREEFREE", 8), 0);
    char *a = static_cast<char *>(VRAKUnboundedBufferPool_getBuffer(pool, 64));
    // A size of 0 is served by this pool, unlike the threshold pool, and takes up one of the two
    // slots.
    char *b = static_cast<char *>(VRAKUnboundedBufferPool_getBuffer(pool, 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((uintptr_t)a % 8u, 0u);
    memset(a, 5, 64);
    VRAKUnboundedBufferPool_getStats(pool, &stats);
    EXPECT_EQ(stats.reallocations, 0u);
    EXPECT_EQ(stats.totalBytes, 128u);
    EXPECT_EQ(stats.inUse, 2u);
    EXPECT_EQ(VRAKUnboundedBufferPool_getBuffer(pool, 1), nullptr);
    EXPECT_EQ(countLogged("All buffers are already in use (2 allocated)"), 1);
    /* the freed slot is long enough again: the same bytes come back */
    VRAKUnboundedBufferPool_returnBuffer(pool, a);
    // b is still in use, so the slot of a is the only free one; 30 fits in its 64 bytes and no
    // reallocation is needed.
    EXPECT_EQ(VRAKUnboundedBufferPool_getBuffer(pool, 30), a);
    /* a misaligned pointer is refused before anything is read */
    VRAKUnboundedBufferPool_returnBuffer(pool, a + 1);
    EXPECT_EQ(countLogged("Returned buffer that is not properly aligned"), 1);
    VRAKUnboundedBufferPool_getStats(pool, &stats);
    // The refused misaligned return leaves both buffers in use. The largest request so far is
    // still the 64 from the start.
    EXPECT_EQ(stats.inUse, 2u);
    EXPECT_EQ(stats.maxRequested, 64);
    VRAKUnboundedBufferPool_returnBuffer(pool, a);
    VRAKUnboundedBufferPool_returnBuffer(pool, b);
    VRAKUnboundedBufferPool_delete(pool);
    VRAKUnboundedBufferPool_delete(nullptr);

    // A pool in the caller's own storage is set up with initialize and ended with finalize, in
    // place of the new and delete pair used for a heap one.
    VRAKUnboundedBufferPool inPlace;
    ASSERT_TRUE(VRAKUnboundedBufferPool_initialize(&inPlace, 1, 0));
    EXPECT_EQ(inPlace.allocated, 0);
    void *c = VRAKUnboundedBufferPool_getBuffer(&inPlace, 16);
    ASSERT_NE(c, nullptr);
    VRAKUnboundedBufferPool_returnBuffer(&inPlace, c);
    VRAKUnboundedBufferPool_finalize(&inPlace);
}

/* ---- One interface test over every allocator kind ---------------------- */

struct AllocatorCase {
    const char *name;
    // Number expected from getAllocatorKind; the test also uses it to decide which limits apply.
    uint32_t kind;
    // Makes a fresh allocator, which the test deletes itself.
    VRAKPluggableMemoryAllocator *(*make)();
    int32_t maxRequest; /* largest size the test asks for */
};

// One pool with a single buffer size of 256, so that is the largest request it can serve.
VRAKPluggableMemoryAllocator *makeFast()
{
    VRAKFastBufferPoolProperty p = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    return VRAKFastBufferPool_newPluggableMemoryAllocator(256, 8, &p);
}
VRAKPluggableMemoryAllocator *makeSet()
{
    // The maximum of 4096 excludes the header, so the test can ask for the full 4096.
    VRAKFastBufferPoolSetProperty p = {VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT, 4096, 8};
    int32_t sizes[] = {64, 512};
    return VRAKFastBufferPoolSet_newPluggableMemoryAllocator(2, sizes, &p);
}
// Eight buffers are enough for the five that the test holds at the same time.
VRAKPluggableMemoryAllocator *makeUnbounded() { return VRAKUnboundedBufferPool_newPluggableMemoryAllocator(8, 0); }
VRAKPluggableMemoryAllocator *makeThreshold()
{
    // Threshold 128 sends the sizes 1, 8 and 100 to the fixed pool and 5000 and 10000 to the
    // dynamic one, so both are used.
    VRAKThresholdBufferPoolProperty p = {128, VRAK_THRESHOLD_BUFFER_POOL_DYNAMIC_EAGER, -1,
                                         VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT};
    return VRAKThresholdBufferPool_newPluggableMemoryAllocator(&p);
}
VRAKPluggableMemoryAllocator *makeHeap() { return ORXOsapiHeap_newPluggableMemoryAllocator(); }

// Combines the log capture of PoolTest with a parameter that picks the allocator kind.
class AllocatorTest : public PoolTest, public ::testing::WithParamInterface<AllocatorCase> {};

// Goes through the generic calls only and holds all buffers until the end, so an overlap between
// any two would have a chance to show.
TEST_P(AllocatorTest, ServesThroughOneTable)
{
    const AllocatorCase &c = GetParam();
    VRAKPluggableMemoryAllocator *alloc = c.make();
    ASSERT_NE(alloc, nullptr);
    EXPECT_EQ(VRAKPluggableMemoryAllocator_getAllocatorKind(alloc), c.kind);
    EXPECT_EQ(alloc->magic, VRAK_PLUGGABLE_MEMORY_ALLOCATOR_MAGIC);
    // Kind 0 is the only one that hands out a single buffer size.
    EXPECT_EQ(VRAKPluggableMemoryAllocator_isFixedSize(alloc), c.kind == 0 ? 1 : 0);
    std::vector<std::pair<char *, int32_t>> held;
    for (int32_t size : {1, 8, 100, c.maxRequest / 2, c.maxRequest}) {
        char *buf = static_cast<char *>(VRAKPluggableMemoryAllocator_getBuffer(alloc, size));
        ASSERT_NE(buf, nullptr) << size;
        EXPECT_EQ((uintptr_t)buf % 8, 0u);
        memset(buf, size & 0xFF, (size_t)size); /* ASan: every asked byte is ours */
        held.push_back({buf, size});
    }
    // The first and last bytes are read back after all the buffers were filled, so a later fill
    // that reached into an earlier buffer is noticed when its pattern differs.
    for (auto &h : held) { /* no buffer overlaps another */
        EXPECT_EQ((unsigned char)h.first[h.second - 1], (unsigned char)(h.second & 0xFF));
        EXPECT_EQ((unsigned char)h.first[0], (unsigned char)(h.second & 0xFF));
    }
    EXPECT_EQ(VRAKPluggableMemoryAllocator_getBuffer(alloc, -1), nullptr);
    EXPECT_EQ(VRAKPluggableMemoryAllocator_getBuffer(alloc, INT_MAX), nullptr);
    int32_t max = VRAKPluggableMemoryAllocator_getMaxBufferSize(alloc);
    // Kinds 0 and 1 have a real upper limit, and one byte above it must fail. The others have none
    // to report and answer -1.
    if (c.kind <= 1) {
        EXPECT_GE(max, c.maxRequest);
        EXPECT_EQ(VRAKPluggableMemoryAllocator_getBuffer(alloc, max + 1), nullptr);
    } else {
        EXPECT_EQ(max, -1);
    }
    for (auto &h : held) {
        // Only the pointer is passed, so the owning allocator must be found from it. That is why
        // all buffers go back before the allocator is deleted.
        VRAKPluggableMemoryAllocator_returnBuffer(h.first);
    }
    VRAKPluggableMemoryAllocator_returnBuffer(nullptr);
    VRAKPluggableMemoryAllocator_delete(alloc);
    VRAKPluggableMemoryAllocator_delete(nullptr);
}

// The kind numbers must match those the constructors report. The lambda turns the name field into
// the test name suffix, so names must be unique and limited to letters and digits, as GoogleTest
// requires.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, AllocatorTest,
    ::testing::Values(AllocatorCase{"fastPool", 0, makeFast, 256}, AllocatorCase{"poolSet", 1, makeSet, 4096},
                      AllocatorCase{"unbounded", 2, makeUnbounded, 10000},
                      AllocatorCase{"threshold", 3, makeThreshold, 10000}, AllocatorCase{"heap", 4, makeHeap, 10000}),
    [](const ::testing::TestParamInfo<AllocatorCase> &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(PoolTest, UnknownKindIsReported)
{
    // Kind 9 is outside the range 0 to 4 used above and its function pointers are null. The
    // queries must therefore answer with fixed values and not call through the table.
    static const VRAKPluggableMemoryAllocatorOps bogus = {9, nullptr, nullptr, nullptr, nullptr, nullptr};
    VRAKPluggableMemoryAllocator *alloc = VRAKPluggableMemoryAllocator_new(nullptr, &bogus);
    ASSERT_NE(alloc, nullptr);
    EXPECT_EQ(VRAKPluggableMemoryAllocator_getMaxBufferSize(alloc), 0);
    EXPECT_EQ(VRAKPluggableMemoryAllocator_getCurrentMaxAllocatedBufferSize(alloc), -1);
    EXPECT_EQ(VRAKPluggableMemoryAllocator_isFixedSize(alloc), 0);
    // One message for each of the three queries, counted before the delete so that nothing logged
    // there can change the number.
    EXPECT_EQ(countLogged("!precondition"), 3);
    VRAKPluggableMemoryAllocator_delete(alloc);
}

} // namespace
