/* Tests of the growth of the pools of a builtin endpoint: the common pools
 * and the name pools, which lend two buffers per parameter. */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "disc/builtin/EndpointDataPool.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

TEST(EndpointDataPool, GrowthFollowsTheSampleCounts)
{
    struct Case {
        int32_t initialSamples, maxSamples;
        int32_t initial, maximal, nameMaximal;
    } const cases[] = {
        {5, 5, 6, 6, 12},                     /* equal counts: M + 1 parameters, two names each */
        {1, -1, 1, -1, -1},                   /* unlimited */
        {-1, -1, -1, -1, -1},                 /* both unlimited */
        {2, 10, 2, 11, 22},                   /* I below M */
        {0, 0, 1, 1, 2},                      /* M of 0 still lends one parameter */
        {1, INT32_MAX - 1, 1, INT32_MAX, -1}, /* a name maximal beyond 32 bits is unlimited */
    };
    for (const Case &c : cases) {
        PRESTypePluginEndpointInfo info{};
        info.initialSamples = c.initialSamples;
        info.maxSamples = c.maxSamples;
        VRAKFastBufferPoolGrowthProperty growth{}, names{};
        DISCBuiltinTopicEndpointDataPool_getGrowth(&info, &growth, &names);
        EXPECT_EQ(growth.initial, c.initial) << c.initialSamples << "/" << c.maxSamples;
        EXPECT_EQ(growth.maximal, c.maximal) << c.initialSamples << "/" << c.maxSamples;
        EXPECT_EQ(growth.increment, -1);
        EXPECT_EQ(names.initial, c.initial);
        EXPECT_EQ(names.maximal, c.nameMaximal) << c.initialSamples << "/" << c.maxSamples;
        EXPECT_EQ(names.increment, -1);
    }
}

TEST(EndpointDataPool, NamePoolsLendANameAndAnAliasToEveryParameter)
{
    /* Every parameter of a full parameter pool gets both its names. */
    PRESTypePluginEndpointInfo info{};
    info.initialSamples = 3;
    info.maxSamples = 3;
    VRAKFastBufferPoolGrowthProperty growth{}, names{};
    DISCBuiltinTopicEndpointDataPool_getGrowth(&info, &growth, &names);
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth = names;
    VRAKFastBufferPool *pool =
        VRAKFastBufferPool_newWithParams(256, 1, nullptr, nullptr, nullptr, nullptr, &property, "names", 0);
    ASSERT_NE(pool, nullptr);
    std::vector<void *> lent;
    for (int32_t parameter = 0; parameter < growth.maximal; ++parameter) {
        for (int name = 0; name < 2; ++name) {
            void *buffer = VRAKFastBufferPool_getBuffer(pool);
            ASSERT_NE(buffer, nullptr) << "parameter " << parameter;
            lent.push_back(buffer);
        }
    }
    EXPECT_EQ(VRAKFastBufferPool_getBuffer(pool), nullptr);
    for (void *buffer : lent) VRAKFastBufferPool_returnBuffer(pool, buffer);
    VRAKFastBufferPool_delete(pool);
}

} // namespace
