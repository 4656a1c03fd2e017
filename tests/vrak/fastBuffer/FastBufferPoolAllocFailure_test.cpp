/* Every allocation failure while a fast buffer pool is made, grown and
 * deleted: nothing leaks and a failed growth leaves the pool usable. */
#include "vrak/fastBuffer/FastBufferPool.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/AllocFailureWalk.h"

namespace {

// One pool configuration; the fields from alignment to flags go unchanged into the pool's
// creation.
struct WalkCase {
    const char *name;
    VRAKFastBufferPoolProperty property;
    int32_t alignment;
    const char *typeName;
    uint32_t flags;
};

// Writes an int at the start of the buffer, so buffers must hold at least that. The nonzero return
// accepts the buffer; 0 would refuse it.
int32_t initializeBuffer(void *, void *buffer)
{
    *(int *)buffer = 7;
    return 1;
}

// False means only that creation failed. A refused growth still gives true, and each run starts
// from a new pool, so no state carries over.
bool buildAndGrow(const WalkCase &c)
{
    VRAKFastBufferPool *pool = VRAKFastBufferPool_newWithParams(24, c.alignment, initializeBuffer, nullptr, nullptr,
                                                                nullptr, &c.property, c.typeName, c.flags);
    if (pool == nullptr) {
        return false;
    }
    /* Growth allocates as well; a refused growth only refuses the get. */
    std::vector<void *> taken;
    // Nine gets force repeated growth: doubling from 2 gives counts 2, 6, 14, so the third and
    // seventh get grow the pool. After a null the loop goes on, so later gets try again.
    for (int i = 0; i < 9; ++i) {
        void *b = VRAKFastBufferPool_getBuffer(pool);
        if (b != nullptr) {
            taken.push_back(b);
        }
    }
    // Everything must be back before the delete, since a dynamic pool refuses deletion while a
    // buffer is out.
    for (void *b : taken) {
        VRAKFastBufferPool_returnBuffer(pool, b);
    }
    VRAKFastBufferPool_delete(pool);
    return true;
}

class FastBufferPoolAllocFailure : public ::testing::TestWithParam<WalkCase> {};

TEST_P(FastBufferPoolAllocFailure, EveryFailureUnwinds)
{
    const WalkCase c = GetParam();
    const allocwalk::Result r = allocwalk::walk([&c] { return buildAndGrow(c); });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 1);
}

// The case names become test name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Pools, FastBufferPoolAllocFailure,
                         ::testing::Values(WalkCase{"Pooled", {{2, -1, -1}, 0, 0, 0, 0}, 8, nullptr, 0},
                                           WalkCase{"PooledLocked", {{2, 16, 3}, 1, 0, 0, 2}, 64, "struct Foo", 0},
                                           WalkCase{"PooledParsedName",
                                                    {{1, -1, -1}, 1, 0, 0, 0},
                                                    16,
                                                    "struct Foo",
                                                    VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME},
                                           WalkCase{"Dynamic", {{2, -1, -1}, 1, 0, 0, 1}, 8, nullptr, 0}),
                         [](const ::testing::TestParamInfo<WalkCase> &caseInfo) { return caseInfo.param.name; });

} // namespace
