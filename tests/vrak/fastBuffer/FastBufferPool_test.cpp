/* Fast buffer pool: growth per policy, limits, modes, deferred delete and
 * concurrent use. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "osapi/context/Context.h"
#include "osapi/context/HeapContext.h"
#include "osapi/memory/HeapMonitoring.h"
#include "vrak/VrakLog.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

using logtest::allLogged;
using logtest::loggedLevels;

class FastBufferPoolTest : public logtest::LogFixture {
protected:
    static VRAKFastBufferPoolProperty property(int32_t initial, int32_t maximal, int32_t increment)
    {
        VRAKFastBufferPoolProperty p = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        p.growth.initial = initial;
        p.growth.maximal = maximal;
        p.growth.increment = increment;
        return p;
    }
};

/* Takes buffers until the pool grows `growths` times (or stops growing) and
 * records the count after each growth. */
std::vector<int32_t> growthSteps(VRAKFastBufferPool *pool, int growths, std::vector<void *> *taken)
{
    std::vector<int32_t> counts{VRAKFastBufferPool_getBufferCount(pool)};
    while ((int)counts.size() <= growths) {
        void *b = VRAKFastBufferPool_getBuffer(pool);
        if (b == nullptr) {
            break;
        }
        taken->push_back(b);
        if (VRAKFastBufferPool_getBufferCount(pool) != counts.back()) {
            counts.push_back(VRAKFastBufferPool_getBufferCount(pool));
        }
    }
    return counts;
}

struct GrowthCase {
    int32_t initial, maximal, increment, ignoreMaximal;
    std::vector<int32_t> expectedCounts;
};

TEST_F(FastBufferPoolTest, GrowthPolicies)
{
    const GrowthCase cases[] = {
        {2, -1, -1, 0, {2, 6, 14, 30, 62}}, /* doubling: +4, +8, +16, +32 */
        {60, -1, -2, 0, {60, 180}},         /* proportional below 100: x2 */
        {100, -1, -2, 0, {100, 150}},       /* 5% but at least 50 */
        {2000, -1, -2, 0, {2000, 2100}},    /* 5% */
        {4, 10, 4, 0, {4, 8, 10}},          /* tail of 2 taken at once */
        {4, 10, 6, 0, {4, 10}},
        {3, -1, 5, 0, {3, 8, 13, 18}}, /* fixed increment */
        {3, -1, 0, 0, {3}},            /* no growth */
        {3, -1, 0, 1, {3, 9, 21}},     /* 0 + ignoreMaximal doubles */
        {0, -1, -1, 0, {0, 1, 3, 7}},  /* initial 0: first growth makes 1 */
        {2, 3, -1, 1, {2, 6, 14}},     /* ignoreMaximal lifts the limit */
    };
    for (const GrowthCase &c : cases) {
        VRAKFastBufferPoolProperty p = property(c.initial, c.maximal, c.increment);
        p.ignoreMaximal = c.ignoreMaximal;
        VRAKFastBufferPool *pool =
            VRAKFastBufferPool_newWithParams(16, 8, nullptr, nullptr, nullptr, nullptr, &p, nullptr, 0);
        ASSERT_NE(nullptr, pool);
        std::vector<void *> taken;
        std::vector<int32_t> counts = growthSteps(pool, (int)c.expectedCounts.size() - 1, &taken);
        EXPECT_EQ(c.expectedCounts, counts) << "initial " << c.initial << " increment " << c.increment;
        /* At the maximal, or without growth, a get fails silently. */
        if (c.maximal >= 0 && !c.ignoreMaximal) {
            logtest::clearCaptured();
            void *b;
            while ((b = VRAKFastBufferPool_getBuffer(pool)) != nullptr) {
                taken.push_back(b);
            }
            EXPECT_EQ(c.expectedCounts.back(), VRAKFastBufferPool_getBufferCount(pool));
            EXPECT_EQ((size_t)c.expectedCounts.back(), taken.size());
            EXPECT_EQ("", allLogged());
        }
        for (void *b : taken) {
            VRAKFastBufferPool_returnBuffer(pool, b);
        }
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(pool, &info);
        EXPECT_EQ(0, info.buffersInUse);
        VRAKFastBufferPool_delete(pool);
    }
}

/* Doubling and proportional growth stop at blocks of 64 KiB (8 buffers of
 * 8 KiB, 64 of 1 KiB) and go on in blocks of that size; a fixed increment
 * is taken as given, and a buffer beyond 64 KiB gets a block of its own. */
TEST_F(FastBufferPoolTest, GrowthBlocksStopAt64KiB)
{
    struct Case {
        int32_t bufferSize, initial, increment;
        std::vector<int32_t> expectedCounts;
    } const cases[] = {
        {8192, 2, -1, {2, 6, 14, 22, 30}},
        {1024, 60, -2, {60, 124, 174}},
        {8192, 2, 20, {2, 22, 42}},
        {100000, 2, -1, {2, 3, 4}},
    };
    for (const Case &c : cases) {
        VRAKFastBufferPoolProperty p = property(c.initial, -1, c.increment);
        VRAKFastBufferPool *pool =
            VRAKFastBufferPool_newWithParams(c.bufferSize, 8, nullptr, nullptr, nullptr, nullptr, &p, nullptr, 0);
        ASSERT_NE(nullptr, pool);
        std::vector<void *> taken;
        EXPECT_EQ(c.expectedCounts, growthSteps(pool, (int)c.expectedCounts.size() - 1, &taken))
            << "buffers of " << c.bufferSize << ", increment " << c.increment;
        for (void *b : taken) VRAKFastBufferPool_returnBuffer(pool, b);
        VRAKFastBufferPool_delete(pool);
    }
}

/* After a burst of 2,000 buffers of 1 KiB (2,046 made: 62 in the first
 * blocks, then blocks of 64), one in every 200 still out: a trim frees every
 * block but the ten that hold one (doubling blocks would keep 1,920), the
 * pool's free stack shrinks with it, and the buffers still out go back and
 * the pool hands out and grows as before, with nothing logged. */
TEST_F(FastBufferPoolTest, BurstWithFewSurvivorsIsMostlyTrimmed)
{
    for (uint32_t flags : {0u, (uint32_t)VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS}) {
        VRAKFastBufferPoolProperty p = property(2, -1, -1);
        VRAKFastBufferPool *pool =
            VRAKFastBufferPool_newWithParams(1024, 8, nullptr, nullptr, nullptr, nullptr, &p, nullptr, flags);
        ASSERT_NE(nullptr, pool);
        std::vector<void *> survivors;
        std::vector<void *> burst;
        for (int i = 0; i < 2000; ++i) burst.push_back(VRAKFastBufferPool_getBuffer(pool));
        const int32_t grown = VRAKFastBufferPool_getBufferCount(pool);
        for (size_t i = 0; i < burst.size(); ++i) {
            if (i % 200 == 199) {
                survivors.push_back(burst[i]);
            } else {
                VRAKFastBufferPool_returnBuffer(pool, burst[i]);
            }
        }
        logtest::clearCaptured();
        const int64_t released = VRAKFastBufferPool_trim(pool, 0);
        EXPECT_EQ(10 * 64, VRAKFastBufferPool_getBufferCount(pool)) << "flags " << flags << ": a block per survivor";
        EXPECT_EQ((int64_t)(grown - 10 * 64) * 1024, released);
        for (void *b : survivors) VRAKFastBufferPool_returnBuffer(pool, b);
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(pool, &info);
        EXPECT_EQ(0, info.buffersInUse);
        std::set<void *> again;
        for (int i = 0; i < 1000; ++i) again.insert(VRAKFastBufferPool_getBuffer(pool));
        EXPECT_EQ(1000u, again.size());
        EXPECT_EQ(0u, again.count(nullptr));
        for (void *b : again) VRAKFastBufferPool_returnBuffer(pool, b);
        EXPECT_EQ("", allLogged());
        VRAKFastBufferPool_delete(pool);
    }
}

TEST_F(FastBufferPoolTest, BuffersAreDistinctAlignedAndAscending)
{
    VRAKFastBufferPoolProperty p = property(4, -1, -1);
    VRAKFastBufferPool *pool =
        VRAKFastBufferPool_newWithParams(10, 8, nullptr, nullptr, nullptr, nullptr, &p, nullptr, 0);
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(16, VRAKFastBufferPool_getBufferSize(pool));
    EXPECT_EQ((const void *)pool, (const void *)VRAKFastBufferPool_getProperty(pool));
    std::set<uintptr_t> seen;
    uintptr_t previous = 0;
    for (int i = 0; i < 4; ++i) {
        uintptr_t b = (uintptr_t)VRAKFastBufferPool_getBuffer(pool);
        EXPECT_EQ(0u, b % 8);
        EXPECT_GT(b, previous); /* one block handed out in ascending order */
        previous = b;
        seen.insert(b);
        memset((void *)b, 0xAB, 16);
    }
    EXPECT_EQ(4u, seen.size());
    EXPECT_EQ(nullptr, VRAKFastBufferPool_getBufferNoMalloc(pool)); /* empty: no growth */
    EXPECT_EQ(4, VRAKFastBufferPool_getBufferCount(pool));
    for (uintptr_t b : seen) {
        VRAKFastBufferPool_returnBuffer(pool, (void *)b);
    }
    VRAKFastBufferPool_returnBuffer(pool, nullptr);
    VRAKFastBufferPool_delete(pool);
    VRAKFastBufferPool_delete(nullptr);
}

TEST_F(FastBufferPoolTest, CreationPreconditions)
{
    VRAKFastBufferPoolProperty p = property(2, -1, -1);
    EXPECT_EQ(nullptr, VRAKFastBufferPool_newWithParams(0, 8, nullptr, nullptr, nullptr, nullptr, &p, nullptr, 0));
    EXPECT_EQ(nullptr, VRAKFastBufferPool_newWithParams(10, 12, nullptr, nullptr, nullptr, nullptr, &p, nullptr, 0));
    EXPECT_NE(std::string::npos, allLogged().find("invalid bufferAlignment"));
    /* An aligned size that no longer fits is refused, never cut. */
    EXPECT_EQ(nullptr,
              VRAKFastBufferPool_newWithParams(0x7FFFFFF0, 64, nullptr, nullptr, nullptr, nullptr, &p, nullptr, 0));
    EXPECT_NE(std::string::npos, allLogged().find("aligned to 64 bytes is less than 1"));
    VRAKFastBufferPoolProperty bad = property(5, 3, -1);
    EXPECT_EQ(0, VRAKFastBufferPoolProperty_isConsistent(&bad));
    EXPECT_NE(std::string::npos, allLogged().find("exceeded max entries"));
    bad = property(-1, -1, -1);
    EXPECT_EQ(0, VRAKFastBufferPoolProperty_isConsistent(&bad));
    p.zeroBufferContent = 1;
    auto init = [](void *, void *) noexcept -> int32_t { return 1; };
    EXPECT_EQ(nullptr, VRAKFastBufferPool_newWithParams(8, 8, init, nullptr, nullptr, nullptr, &p, nullptr, 0));
}

TEST_F(FastBufferPoolTest, SizeRequestsAndZeroFill)
{
    VRAKFastBufferPoolProperty p = property(1, -1, -1);
    p.zeroBufferContent = 1;
    VRAKFastBufferPool *pool =
        VRAKFastBufferPool_newWithParams(16, 8, nullptr, nullptr, nullptr, nullptr, &p, nullptr, 0);
    unsigned char *b = (unsigned char *)VRAKFastBufferPool_getBufferWithSize(pool, 16);
    ASSERT_NE(nullptr, b);
    memset(b, 0xFF, 16);
    VRAKFastBufferPool_returnBuffer(pool, b);
    b = (unsigned char *)VRAKFastBufferPool_getBuffer(pool);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(0, b[i]);
    }
    EXPECT_EQ(nullptr, VRAKFastBufferPool_getBufferWithSize(pool, 17));
    EXPECT_NE(std::string::npos, allLogged().find("pool->property.dynamicAlloc IS DISABLED"));
    EXPECT_EQ(nullptr, VRAKFastBufferPool_getBufferWithSize(pool, -2));
    VRAKFastBufferPool_returnBuffer(pool, b);
    /* A return beyond what was taken is refused, not written past the array. */
    VRAKFastBufferPool_returnBuffer(pool, b);
    EXPECT_NE(std::string::npos, allLogged().find("more buffers returned than taken"));
    VRAKFastBufferPool_delete(pool);

    p = property(0, 2, -1);
    p.dynamicAlloc = VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_ENABLED;
    pool = VRAKFastBufferPool_newWithParams(16, 8, nullptr, nullptr, nullptr, nullptr, &p, nullptr, 0);
    void *big = VRAKFastBufferPool_getBufferWithSize(pool, 17);
    ASSERT_NE(nullptr, big);
    memset(big, 1, 17);
    void *second = VRAKFastBufferPool_getBufferWithSize(pool, 1000);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(nullptr, VRAKFastBufferPool_getBuffer(pool)); /* maximal 2 outstanding */
    EXPECT_EQ(2, VRAKFastBufferPool_getBufferCount(pool));
    VRAKFastBufferPool_returnBuffer(pool, second);
    EXPECT_EQ(1, VRAKFastBufferPool_getBufferCount(pool));
    logtest::clearCaptured();
    VRAKFastBufferPool_delete(pool); /* refused: one buffer out */
    EXPECT_NE(std::string::npos, allLogged().find("pool->bufferCount: expected 0, got 1"));
    VRAKFastBufferPool_returnBuffer(pool, big);
    VRAKFastBufferPool_delete(pool);
}

struct Counters {
    int initialized = 0;
    int finalized = 0;
    int failAt = -1;
};

int32_t countInit(void *param, void *) noexcept
{
    Counters *c = (Counters *)param;
    if (c->initialized == c->failAt) {
        return 0;
    }
    ++c->initialized;
    return 1;
}

void countFinalize(void *param, void *) noexcept { ++((Counters *)param)->finalized; }

TEST_F(FastBufferPoolTest, CallbacksAndFailedGrowth)
{
    Counters c;
    VRAKFastBufferPoolProperty p = property(3, -1, 2);
    VRAKFastBufferPool *pool = VRAKFastBufferPool_newWithParams(8, 8, countInit, &c, countFinalize, &c, &p, nullptr, 0);
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(3, c.initialized);
    std::vector<void *> taken;
    for (int i = 0; i < 3; ++i) {
        taken.push_back(VRAKFastBufferPool_getBuffer(pool));
    }
    c.failAt = 4; /* the second buffer of the next growth fails */
    EXPECT_EQ(nullptr, VRAKFastBufferPool_getBuffer(pool));
    EXPECT_EQ(1, c.finalized); /* the one initialized buffer of that growth */
    EXPECT_EQ(3, VRAKFastBufferPool_getBufferCount(pool));
    c.failAt = -1;
    taken.push_back(VRAKFastBufferPool_getBuffer(pool)); /* the pool stays usable */
    EXPECT_EQ(5, VRAKFastBufferPool_getBufferCount(pool));
    for (void *b : taken) {
        VRAKFastBufferPool_returnBuffer(pool, b);
    }
    c.finalized = 0;
    VRAKFastBufferPool_delete(pool);
    EXPECT_EQ(5, c.finalized);
}

/* A pooled delete with a buffer still out goes ahead (the block goes with it)
 * but a pool with a finalize function warns, at the warning level; in dynamic
 * mode a refused initialize frees the buffer again and reports it, and
 * zero-filling covers the requested bytes. */
TEST_F(FastBufferPoolTest, DeleteWarningAndDynamicModeFailures)
{
    VRAKLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING; /* off by default; the fixture restores it */
    Counters c;
    VRAKFastBufferPoolProperty p = property(2, -1, -1);
    VRAKFastBufferPool *pool =
        VRAKFastBufferPool_newWithParams(8, 8, nullptr, nullptr, countFinalize, &c, &p, nullptr, 0);
    ASSERT_NE(nullptr, pool);
    (void)VRAKFastBufferPool_getBuffer(pool);
    logtest::clearCaptured();
    VRAKFastBufferPool_delete(pool);
    EXPECT_EQ(1, c.finalized); /* only the free buffer */
    EXPECT_NE(std::string::npos, allLogged().find("all buffers returned"));
    EXPECT_EQ(std::vector<uint32_t>{ORX_LOG_INDEX_WARNING}, loggedLevels());

    c = Counters();
    c.failAt = 1; /* the second buffer's initialize fails */
    p = property(0, 3, -1);
    p.dynamicAlloc = VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_ENABLED;
    pool = VRAKFastBufferPool_newWithParams(8, 8, countInit, &c, nullptr, nullptr, &p, nullptr, 0);
    ASSERT_NE(nullptr, pool);
    void *first = VRAKFastBufferPool_getBuffer(pool);
    ASSERT_NE(nullptr, first);
    logtest::clearCaptured();
    EXPECT_EQ(nullptr, VRAKFastBufferPool_getBuffer(pool));
    EXPECT_NE(std::string::npos, allLogged().find("init newly allocated buffer"));
    EXPECT_EQ(std::vector<uint32_t>{ORX_LOG_INDEX_ERROR}, loggedLevels());
    EXPECT_EQ(1, VRAKFastBufferPool_getBufferCount(pool)); /* the refused one is not counted */
    VRAKFastBufferPool_returnBuffer(pool, first);
    VRAKFastBufferPool_delete(pool);

    p.zeroBufferContent = 1;
    pool = VRAKFastBufferPool_newWithParams(8, 8, nullptr, nullptr, nullptr, nullptr, &p, nullptr, 0);
    ASSERT_NE(nullptr, pool);
    unsigned char *b = (unsigned char *)VRAKFastBufferPool_getBufferWithSize(pool, 40);
    ASSERT_NE(nullptr, b);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(0, b[i]) << i;
    }
    EXPECT_EQ(nullptr, VRAKFastBufferPool_getBufferNoMalloc(pool)); /* never in dynamic mode */
    VRAKFastBufferPool_returnBuffer(pool, b);
    VRAKFastBufferPool_delete(pool);
}

TEST_F(FastBufferPoolTest, DeferredDeleteCompletesOnLastReturn)
{
    Counters c;
    VRAKFastBufferPoolProperty p = property(2, -1, -1);
    VRAKFastBufferPool *pool = VRAKFastBufferPool_newWithParams(8, 8, nullptr, nullptr, countFinalize, &c, &p, nullptr,
                                                                VRAK_FAST_BUFFER_POOL_FLAG_DEFERRED_DELETE);
    void *a = VRAKFastBufferPool_getBuffer(pool);
    void *b = VRAKFastBufferPool_getBuffer(pool);
    VRAKFastBufferPool_delete(pool);
    EXPECT_EQ(0, c.finalized); /* still alive */
    EXPECT_NE(0u, pool->flags & VRAK_FAST_BUFFER_POOL_FLAG_DELETE_PENDING);
    VRAKFastBufferPool_returnBuffer(pool, a);
    EXPECT_EQ(0, c.finalized);
    VRAKFastBufferPool_returnBuffer(pool, b); /* frees the pool (ASan checks) */
    EXPECT_EQ(2, c.finalized);

    /* Dynamic mode too. */
    p.dynamicAlloc = VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_ENABLED;
    pool = VRAKFastBufferPool_newWithParams(8, 8, nullptr, nullptr, nullptr, nullptr, &p, nullptr,
                                            VRAK_FAST_BUFFER_POOL_FLAG_DEFERRED_DELETE);
    a = VRAKFastBufferPool_getBuffer(pool);
    logtest::clearCaptured();
    VRAKFastBufferPool_delete(pool);
    EXPECT_EQ("", allLogged());
    VRAKFastBufferPool_returnBuffer(pool, a);
}

/* A pool that keeps its free list in its buffers behaves as one with the
 * stack: ascending first takes, the last buffer returned taken first,
 * growth, the refusal of a return beyond the buffers taken, buffersInUse,
 * finalize calls for exactly the free buffers at delete and a deferred
 * delete. Too small a buffer (or dynamic mode) keeps the stack. The
 * buffers have an alignment below a pointer's, so the links are not
 * aligned. */
struct FreeListCase {
    const char *name;
    uint32_t flags;
    int32_t size;
    bool listInBuffers; /* expected */
};

TEST_F(FastBufferPoolTest, FreeListInBuffersBehavesAsTheStack)
{
    const FreeListCase cases[] = {
        {"stack", 0, 12, false},
        {"list", VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS, 12, true},
        {"list too small for a pointer", VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS, 6, false},
    };
    for (const FreeListCase &c : cases) {
        SCOPED_TRACE(c.name);
        Counters counters;
        VRAKFastBufferPoolProperty p = property(3, -1, -1);
        VRAKFastBufferPool *pool = VRAKFastBufferPool_newWithParams(c.size, 2, nullptr, nullptr, countFinalize,
                                                                    &counters, &p, nullptr, c.flags);
        ASSERT_NE(nullptr, pool);
        EXPECT_EQ(c.listInBuffers, (pool->flags & VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS) != 0);
        EXPECT_EQ(c.listInBuffers, pool->base == nullptr);
        std::vector<char *> taken;
        for (int i = 0; i < 3; ++i) {
            taken.push_back((char *)VRAKFastBufferPool_getBuffer(pool));
            ASSERT_NE(nullptr, taken.back());
            if (i > 0) {
                EXPECT_EQ(taken[i - 1] + c.size, taken[i]); /* the block in ascending order */
            }
            memset(taken.back(), 0xC5, (size_t)c.size);
        }
        /* Empty: the next take grows the pool (3 + 6). */
        taken.push_back((char *)VRAKFastBufferPool_getBuffer(pool));
        ASSERT_NE(nullptr, taken.back());
        EXPECT_EQ(9, VRAKFastBufferPool_getBufferCount(pool));
        /* Last in, first out, on the inline path and the exported one. */
        VRAKFastBufferPool_returnBufferInline(pool, taken[1]);
        VRAKFastBufferPool_returnBuffer(pool, taken[2]);
        EXPECT_EQ(taken[2], VRAKFastBufferPool_getBuffer(pool));
        EXPECT_EQ(taken[1], VRAKFastBufferPool_getBufferNoMalloc(pool));
        /* The rest of a buffer is left as its user wrote it. */
        VRAKFastBufferPool_returnBuffer(pool, taken[0]);
        char *again = (char *)VRAKFastBufferPool_getBuffer(pool);
        ASSERT_EQ(taken[0], again);
        EXPECT_EQ((char)0xC5, again[c.size - 1]);
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(pool, &info);
        EXPECT_EQ(4, info.buffersInUse);
        for (char *b : taken) VRAKFastBufferPool_returnBuffer(pool, b);
        VRAKFastBufferPool_getInfo(pool, &info);
        EXPECT_EQ(0, info.buffersInUse);
        /* Every buffer is back: one more return is refused, and logged. */
        logtest::clearCaptured();
        VRAKFastBufferPool_returnBuffer(pool, taken[3]);
        EXPECT_NE(std::string::npos, allLogged().find("more buffers returned than taken"));
        VRAKFastBufferPool_getInfo(pool, &info);
        EXPECT_EQ(0, info.buffersInUse);
        /* Each buffer is handed out once before any comes again. */
        std::set<void *> all;
        for (int i = 0; i < 9; ++i) all.insert(VRAKFastBufferPool_getBufferNoMalloc(pool));
        EXPECT_EQ(9u, all.size());
        EXPECT_EQ(0u, all.count(nullptr));
        EXPECT_EQ(nullptr, VRAKFastBufferPool_getBufferNoMalloc(pool));
        /* Two out at delete: the seven free ones are finalized. */
        auto it = all.begin();
        for (int i = 0; i < 7; ++i, ++it) VRAKFastBufferPool_returnBuffer(pool, *it);
        counters.finalized = 0;
        VRAKFastBufferPool_delete(pool);
        EXPECT_EQ(7, counters.finalized);

        /* A deferred delete waits for the last return. */
        counters.finalized = 0;
        pool = VRAKFastBufferPool_newWithParams(c.size, 2, nullptr, nullptr, countFinalize, &counters, &p, nullptr,
                                                c.flags | VRAK_FAST_BUFFER_POOL_FLAG_DEFERRED_DELETE);
        ASSERT_NE(nullptr, pool);
        void *a = VRAKFastBufferPool_getBuffer(pool);
        VRAKFastBufferPool_delete(pool);
        EXPECT_NE(0u, pool->flags & VRAK_FAST_BUFFER_POOL_FLAG_DELETE_PENDING);
        EXPECT_EQ(0, counters.finalized);
        VRAKFastBufferPool_returnBuffer(pool, a); /* frees the pool (ASan checks) */
        EXPECT_EQ(3, counters.finalized);
    }
    /* Dynamic mode ignores the flag. */
    VRAKFastBufferPoolProperty d = property(0, -1, -1);
    d.dynamicAlloc = VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_ENABLED;
    VRAKFastBufferPool *pool = VRAKFastBufferPool_newWithParams(16, 8, nullptr, nullptr, nullptr, nullptr, &d, nullptr,
                                                                VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS);
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(0u, pool->flags & VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS);
    void *b = VRAKFastBufferPool_getBuffer(pool);
    ASSERT_NE(nullptr, b);
    VRAKFastBufferPool_returnBuffer(pool, b);
    EXPECT_EQ(0, VRAKFastBufferPool_getBufferCount(pool));
    VRAKFastBufferPool_delete(pool);
}

/* A large block gives its pages back as it is made unless something wrote
 * its buffers first: an initializer's marks and the links of a free list in
 * the buffers survive, untouched buffers read as zeros and, on Linux, take
 * no memory before they go out. */
int32_t markBuffer(void *, void *buffer) noexcept
{
    memset(buffer, 0x5A, 1024);
    return 1;
}

struct LargeBlockCase {
    const char *name;
    VRAKFastBufferPoolBufferInitializeFunction init;
    uint32_t flags;
    unsigned char content;
    bool pagesGivenBack;
};

/* How many of the whole pages inside [first, first + size) are resident. */
size_t residentPages(const void *first, size_t size)
{
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t start = ((uintptr_t)first + page - 1) & ~(page - 1);
    const uintptr_t end = ((uintptr_t)first + size) & ~(page - 1);
    if (end <= start) return 0;
    std::vector<unsigned char> in((end - start) / page);
    if (mincore((void *)start, end - start, in.data()) != 0) return in.size();
    return (size_t)std::count_if(in.begin(), in.end(), [](unsigned char v) { return (v & 1) != 0; });
}

TEST_F(FastBufferPoolTest, LargeBlocksKeepWhatTheirBuffersHold)
{
    const LargeBlockCase cases[] = {
        {"stack, nothing written", nullptr, 0, 0x00, true},
        {"stack, initializer", markBuffer, 0, 0x5A, false},
        {"list in buffers", nullptr, VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS, 0x00, false},
    };
    constexpr int32_t kBuffers = 64;
    for (const LargeBlockCase &c : cases) {
        SCOPED_TRACE(c.name);
        VRAKFastBufferPoolProperty p = property(kBuffers, kBuffers, 0);
        VRAKFastBufferPool *pool =
            VRAKFastBufferPool_newWithParams(1024, 8, c.init, nullptr, nullptr, nullptr, &p, nullptr, c.flags);
        ASSERT_NE(nullptr, pool);
        const char *block = (const char *)pool->storage->block;
        if (c.pagesGivenBack) {
            EXPECT_EQ(0u, residentPages(block, (size_t)kBuffers * 1024));
        }
        std::set<char *> seen;
        for (int32_t i = 0; i < kBuffers; ++i) {
            char *b = (char *)VRAKFastBufferPool_getBuffer(pool);
            ASSERT_NE(nullptr, b);
            EXPECT_TRUE(seen.insert(b).second);
            /* A list in the buffers used their first bytes for its links. */
            const size_t from = (c.flags & VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS) != 0 ? sizeof(void *) : 0;
            for (size_t k = from; k < 1024; ++k) {
                if ((unsigned char)b[k] != c.content) {
                    ADD_FAILURE() << "buffer " << i << " byte " << k;
                    break;
                }
            }
        }
        EXPECT_EQ(nullptr, VRAKFastBufferPool_getBuffer(pool));
        for (char *b : seen) VRAKFastBufferPool_returnBuffer(pool, b);
        VRAKFastBufferPool_delete(pool);
    }
}

TEST_F(FastBufferPoolTest, TypeNameExpressionIsParsedOrIgnored)
{
    VRAKFastBufferPoolProperty p = property(1, -1, -1);
    VRAKFastBufferPool *pool = VRAKFastBufferPool_newWithParams(8, 8, nullptr, nullptr, nullptr, nullptr, &p,
                                                                "ORXOsapiAlignment_getAlignmentOf( struct Foo)",
                                                                VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME);
    ASSERT_NE(nullptr, pool);
    /* Without heap monitoring no type name is kept. */
    EXPECT_EQ(nullptr, pool->typeName);
    VRAKFastBufferPool_delete(pool);
}

/* With heap monitoring on, the type name of an alignment expression is kept and
 * each growth's block is recorded as a pool allocation of the pool's new
 * buffer count and size. Monitoring is process-wide and may only be switched on
 * while nothing counted is allocated, so the case frees all it made. */
TEST_F(FastBufferPoolTest, GrowthUnderHeapMonitoringIsRecordedAsPoolAllocation)
{
    ASSERT_EQ(1, ORXOsapiHeap_enableMonitoring());
    ASSERT_EQ(1, ORXOsapiContextSupport_enable(nullptr));
    ORXOsapiHeapContextScope_enterTestFunction("poolGrowth");
    VRAKFastBufferPoolProperty p = property(2, -1, -1);
    VRAKFastBufferPool *pool = VRAKFastBufferPool_newWithParams(12, 8, nullptr, nullptr, nullptr, nullptr, &p,
                                                                "ORXOsapiAlignment_getAlignmentOf( struct Probe)",
                                                                VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME);
    ASSERT_NE(nullptr, pool);
    ASSERT_NE(nullptr, pool->typeName);
    EXPECT_STREQ("struct Probe", pool->typeName);
    std::vector<void *> taken;
    for (int i = 0; i < 3; ++i) { /* the third get grows the pool by 4 */
        taken.push_back(VRAKFastBufferPool_getBuffer(pool));
        ASSERT_NE(nullptr, taken.back());
    }
    char path[] = "/tmp/zeph_fastpool_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(1, ORXOsapiHeap_snapshot(path, 1, nullptr));
    std::string text;
    if (FILE *f = fopen(path, "rb")) {
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0) {
            text.append(chunk, got);
        }
        fclose(f);
    }
    unlink(path);
    EXPECT_NE(std::string::npos, text.find(", 32, ORXOsapiHeap_allocateBufferAligned, struct Probe, POOL, 16, 2, "))
        << text;
    EXPECT_NE(std::string::npos, text.find(", 64, ORXOsapiHeap_allocateBufferAligned, struct Probe, POOL, 16, 6, "))
        << text;

    for (void *b : taken) {
        VRAKFastBufferPool_returnBuffer(pool, b);
    }
    VRAKFastBufferPool_delete(pool);
    ORXOsapiHeapContextScope_leaveTestFunction();
    ORXOsapiHeapContextScope_finalizeTestSupport();
    ORXOsapiContextSupport_finalizeContextTss();
    ORXOsapiContextSupport_disable();
    struct ORXOsapiHeapStatistics stats;
    ORXOsapiHeap_statGet(&stats);
    EXPECT_EQ(0, stats.currentUsage);
    ORXOsapiHeap_disableMonitoring();
}

TEST_F(FastBufferPoolTest, MultiThreadedPoolHandsEachBufferToOneThread)
{
    for (uint32_t flags : {0u, (uint32_t)VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS}) {
        SCOPED_TRACE(flags);
        VRAKFastBufferPoolProperty p = property(8, -1, -1);
        p.multiThreadedAccess = 1;
        VRAKFastBufferPool *pool = VRAKFastBufferPool_newWithParams(sizeof(uint64_t), 8, nullptr, nullptr, nullptr,
                                                                    nullptr, &p, nullptr, flags);
        ASSERT_NE(nullptr, pool);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([pool, t] {
                std::vector<uint64_t *> mine;
                for (int round = 0; round < 2000; ++round) {
                    uint64_t *b = (uint64_t *)VRAKFastBufferPool_getBuffer(pool);
                    ASSERT_NE(nullptr, b);
                    *b = (uint64_t)t << 32 | (uint64_t)round;
                    mine.push_back(b);
                    if (mine.size() > 16) {
                        for (uint64_t *m : mine) {
                            ASSERT_EQ((uint64_t)t, *m >> 32); /* nobody else wrote it */
                            VRAKFastBufferPool_returnBuffer(pool, m);
                        }
                        mine.clear();
                    }
                }
                for (uint64_t *m : mine) {
                    VRAKFastBufferPool_returnBuffer(pool, m);
                }
            });
        }
        for (std::thread &t : threads) {
            t.join();
        }
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(pool, &info);
        EXPECT_EQ(0, info.buffersInUse);
        VRAKFastBufferPool_delete(pool);
    }
}

} // namespace

namespace {

/* ---- Trim: wholly free blocks go back to the heap beyond the reserve ---- */

struct TrimCase {
    const char *name;
    uint32_t flags;
};

class FastBufferPoolTrimTest : public FastBufferPoolTest, public ::testing::WithParamInterface<TrimCase> {
protected:
    /* A pool of 16-byte buffers growing 4, 8, 16, 32 (doubling), all taken. */
    void SetUp() override
    {
        FastBufferPoolTest::SetUp();
        VRAKFastBufferPoolProperty p = property(4, -1, -1);
        pool_ = VRAKFastBufferPool_newWithParams(16, 8, nullptr, nullptr, countFinalize, &counters_, &p, nullptr,
                                                 GetParam().flags);
        ASSERT_NE(nullptr, pool_);
        while (VRAKFastBufferPool_getBufferCount(pool_) < 60 || taken_.size() < 60) {
            taken_.push_back((char *)VRAKFastBufferPool_getBuffer(pool_));
        }
        ASSERT_EQ(60, VRAKFastBufferPool_getBufferCount(pool_));
    }
    void TearDown() override
    {
        for (char *b : taken_) VRAKFastBufferPool_returnBuffer(pool_, b);
        VRAKFastBufferPool_delete(pool_);
        FastBufferPoolTest::TearDown();
    }
    /* Returns the taken buffers for which keep() is false. */
    template <typename Keep>
    void giveBackUnless(Keep keep)
    {
        std::vector<char *> kept;
        for (char *b : taken_) {
            if (keep(b)) {
                kept.push_back(b);
            } else {
                VRAKFastBufferPool_returnBuffer(pool_, b);
            }
        }
        taken_ = kept;
    }
    int32_t inUse()
    {
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(pool_, &info);
        return info.buffersInUse;
    }
    Counters counters_;
    VRAKFastBufferPool *pool_ = nullptr;
    std::vector<char *> taken_;
};

/* All returned: the largest blocks go first while the reserve stays; the
 * buffers of the freed blocks are finalized; what is left is handed out
 * again, and the pool grows again past it. */
TEST_P(FastBufferPoolTrimTest, FreeBlocksGoBeyondTheReserve)
{
    giveBackUnless([](char *) { return false; });
    EXPECT_EQ(32 * 16 + 16 * 16, VRAKFastBufferPool_trim(pool_, 10)) << "the 32 and the 16 go, 4 + 8 stay";
    EXPECT_EQ(12, VRAKFastBufferPool_getBufferCount(pool_));
    EXPECT_EQ(48, counters_.finalized);
    EXPECT_EQ(0, VRAKFastBufferPool_trim(pool_, 10)) << "nothing more above the reserve";
    EXPECT_EQ(0, inUse());
    std::set<char *> again;
    for (int i = 0; i < 12; ++i) again.insert((char *)VRAKFastBufferPool_getBuffer(pool_));
    EXPECT_EQ(12u, again.size());
    EXPECT_EQ(12, VRAKFastBufferPool_getBufferCount(pool_)) << "the kept buffers are reused first";
    taken_.assign(again.begin(), again.end());
    taken_.push_back((char *)VRAKFastBufferPool_getBuffer(pool_));
    EXPECT_EQ(12 + 16, VRAKFastBufferPool_getBufferCount(pool_)) << "growth goes on from the newest block kept";
    EXPECT_EQ(13, inUse());
}

/* A block with one buffer still out stays whole; a reserve of 0 frees every
 * other wholly free block. */
TEST_P(FastBufferPoolTrimTest, BlocksInUseStay)
{
    char *const lastOfBiggest = taken_.back(); /* in the 32-buffer block */
    giveBackUnless([&](char *b) { return b == lastOfBiggest; });
    EXPECT_EQ((4 + 8 + 16) * 16, VRAKFastBufferPool_trim(pool_, 0));
    EXPECT_EQ(32, VRAKFastBufferPool_getBufferCount(pool_));
    EXPECT_EQ(1, inUse());
    std::set<char *> handedOut;
    for (int i = 0; i < 31; ++i) {
        char *b = (char *)VRAKFastBufferPool_getBuffer(pool_);
        EXPECT_TRUE(b >= lastOfBiggest - 31 * 16 && b < lastOfBiggest) << "from the block kept";
        handedOut.insert(b);
    }
    EXPECT_EQ(31u, handedOut.size());
    taken_.insert(taken_.end(), handedOut.begin(), handedOut.end());
    EXPECT_EQ(32, inUse());
}

/* Nothing to give back: a reserve above the free buffers, or none free. */
TEST_P(FastBufferPoolTrimTest, NothingFreeNothingTrimmed)
{
    EXPECT_EQ(0, VRAKFastBufferPool_trim(pool_, 0));
    giveBackUnless([](char *) { return false; });
    EXPECT_EQ(0, VRAKFastBufferPool_trim(pool_, 60));
    EXPECT_EQ(60, VRAKFastBufferPool_getBufferCount(pool_));
    EXPECT_EQ(0, counters_.finalized);
}

/* trimExcess walks the pool only once its free buffers doubled since the
 * last trim (a free block in between waits); buffers taken since lower that
 * mark, so a pool emptied and filled again is trimmed again. The blocks
 * were taken in order: taken_[0] is in the 4-buffer block, [4] in the 8,
 * [12] in the 16 and [28] in the 32. */
TEST_P(FastBufferPoolTrimTest, TrimExcessWaitsForTheFreeBuffersToDouble)
{
    char *const inBlock[4] = {taken_[0], taken_[4], taken_[12], taken_[28]};
    giveBackUnless([&](char *b) { return std::find(inBlock, inBlock + 4, b) != inBlock + 4; });
    EXPECT_EQ(0, VRAKFastBufferPool_trimExcess(pool_, 0)) << "56 free, no block wholly free";
    giveBackUnless([&](char *b) { return b != inBlock[0]; });
    EXPECT_EQ(0, VRAKFastBufferPool_trimExcess(pool_, 0)) << "57 free: not twice the 56 the walk left";
    EXPECT_EQ(60, VRAKFastBufferPool_getBufferCount(pool_));
    EXPECT_EQ(4 * 16, VRAKFastBufferPool_trim(pool_, 0)) << "the plain trim walks at once";

    std::vector<char *> again;
    for (int i = 0; i < 53; ++i) again.push_back((char *)VRAKFastBufferPool_getBuffer(pool_));
    EXPECT_EQ(56, VRAKFastBufferPool_getBufferCount(pool_)) << "the free buffers of the blocks kept";
    EXPECT_EQ(0, VRAKFastBufferPool_trimExcess(pool_, 0)) << "none free: the mark goes to 0";
    for (char *b : again) VRAKFastBufferPool_returnBuffer(pool_, b);
    giveBackUnless([&](char *b) { return b != inBlock[1]; });
    EXPECT_EQ(8 * 16, VRAKFastBufferPool_trimExcess(pool_, 0)) << "54 free, the 8-buffer block wholly";
    EXPECT_EQ(48, VRAKFastBufferPool_getBufferCount(pool_));
    EXPECT_EQ(2, inUse());
}

/* The tail of a removal: the free buffers no longer double, but once the
 * buffers in use halved since the last walk trimExcess walks again, and
 * then only after the next halving. Blocks as above. */
TEST_P(FastBufferPoolTrimTest, TrimExcessWalksAgainOnceTheUseHalved)
{
    char *const inBlock[4] = {taken_[0], taken_[4], taken_[12], taken_[28]};
    const auto inRange = [&](char *b, int from, int to) {
        return std::find(&taken_[from], &taken_[to], b) != &taken_[to];
    };
    giveBackUnless([&](char *b) { return b == inBlock[3] || !inRange(b, 28, 60); });
    EXPECT_EQ(0, VRAKFastBufferPool_trimExcess(pool_, 0)) << "31 free, 29 in use: the first walk, no block wholly free";
    giveBackUnless([&](char *b) { return b == inBlock[2] || !inRange(b, 4, 28); });
    EXPECT_EQ(8 * 16, VRAKFastBufferPool_trimExcess(pool_, 0)) << "54 free (not doubled), 6 in use (halved)";
    giveBackUnless([&](char *b) { return b != inBlock[3] && b != inBlock[2]; });
    EXPECT_EQ(0, VRAKFastBufferPool_trimExcess(pool_, 0)) << "4 in use: not half of the 6 of the last walk";
    giveBackUnless([&](char *b) { return b != inBlock[0]; });
    EXPECT_EQ((32 + 16) * 16, VRAKFastBufferPool_trimExcess(pool_, 0)) << "3 in use";
    EXPECT_EQ(4, VRAKFastBufferPool_getBufferCount(pool_));
}

/* Records removed one by one, each followed by the trim after a removal:
 * the blocks a burst grew go as they empty, newest last, and the pool keeps
 * its initial buffers; nothing is given back while the use stays. */
TEST_P(FastBufferPoolTrimTest, TrimAfterEachRemovalKeepsTheInitialBuffers)
{
    EXPECT_EQ(0, VRAKFastBufferPool_trimExcessAfterRemoval(nullptr));
    EXPECT_EQ(0, VRAKFastBufferPool_trimExcessAfterRemoval(pool_)) << "nothing free";
    int64_t given = 0;
    while (!taken_.empty()) {
        VRAKFastBufferPool_returnBuffer(pool_, taken_.back());
        taken_.pop_back();
        given += VRAKFastBufferPool_trimExcessAfterRemoval(pool_);
    }
    EXPECT_EQ((8 + 16 + 32) * 16, given);
    EXPECT_EQ(4, VRAKFastBufferPool_getBufferCount(pool_));
}

/* A wholly free block of more than twice the reserve and more than the
 * initial buffers goes even if fewer than reserve free buffers stay; a
 * block of the initial size stays for the reserve. */
TEST_P(FastBufferPoolTrimTest, LargeFreeBlockGoesBelowTheReserve)
{
    const auto inRange = [&](char *b, int from, int to) {
        return std::find(&taken_[from], &taken_[to], b) != &taken_[to];
    };
    giveBackUnless([&](char *b) { return inRange(b, 4, 28); }); /* the 4 and the 32 block free */
    EXPECT_EQ(32 * 16, VRAKFastBufferPool_trim(pool_, 14)) << "4 free stay of a reserve of 14";
    EXPECT_EQ(28, VRAKFastBufferPool_getBufferCount(pool_));
    giveBackUnless([](char *) { return false; });
    EXPECT_EQ((16 + 8) * 16, VRAKFastBufferPool_trim(pool_, 1)) << "the initial 4 stay";
    EXPECT_EQ(4, VRAKFastBufferPool_getBufferCount(pool_));
}

INSTANTIATE_TEST_SUITE_P(FreeStackAndFreeList, FastBufferPoolTrimTest,
                         ::testing::Values(TrimCase{"stack", 0},
                                           TrimCase{"list", VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS}),
                         [](const ::testing::TestParamInfo<TrimCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* A dynamic pool has nothing to trim; a pool with a mutex trims under it. */
TEST_F(FastBufferPoolTest, TrimOfDynamicAndLockedPools)
{
    VRAKFastBufferPoolProperty dynamic = property(0, -1, -1);
    dynamic.dynamicAlloc = VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_ENABLED;
    VRAKFastBufferPool *pool =
        VRAKFastBufferPool_newWithParams(16, 8, nullptr, nullptr, nullptr, nullptr, &dynamic, nullptr, 0);
    ASSERT_NE(nullptr, pool);
    VRAKFastBufferPool_returnBuffer(pool, VRAKFastBufferPool_getBuffer(pool));
    EXPECT_EQ(0, VRAKFastBufferPool_trim(pool, 0));
    VRAKFastBufferPool_delete(pool);

    VRAKFastBufferPoolProperty locked = property(2, -1, -1);
    locked.multiThreadedAccess = 1;
    pool = VRAKFastBufferPool_newWithParams(16, 8, nullptr, nullptr, nullptr, nullptr, &locked, nullptr, 0);
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(2 * 16, VRAKFastBufferPool_trim(pool, 0));
    EXPECT_EQ(0, VRAKFastBufferPool_getBufferCount(pool));
    void *b = VRAKFastBufferPool_getBuffer(pool);
    EXPECT_NE(nullptr, b);
    EXPECT_EQ(2, VRAKFastBufferPool_getBufferCount(pool)) << "an emptied pool starts over as a new one";
    VRAKFastBufferPool_returnBuffer(pool, b);
    VRAKFastBufferPool_delete(pool);
}

} // namespace
