/* Tests of the pools of a builtin endpoint: their growth (the name pools
 * lend two buffers per parameter), the pools made from the limits, and the
 * buffers a parameter borrows and gives back. */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "disc/builtin/EndpointDataPool.h"
#include "disc/builtin/EndpointBuiltinData.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/LogFixture.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// A pool whose limit is 0 is not created, so a null pool counts as nothing in use. That lets
// inUse() add up the whole set without knowing which pools exist.
int32_t buffersInUse(VRAKFastBufferPool *pool)
{
    if (pool == nullptr) {
        return 0;
    }
    VRAKFastBufferPoolInfo info{};
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

/* A pool set configured from name/value pairs and made for M samples. */
class EndpointPoolSet : public logtest::ModuleLogFixture<DISCLog_g_instrumentationMask, DISCLog_g_submoduleMask> {
protected:
    void TearDown() override
    {
        // Runs after every test, including one that has already deleted its pools and one whose
        // configuration failed, so deletePools has to accept a set with null pools.
        DISCBuiltinTopicEndpointDataPool_deletePools(&pool_);
        ModuleLogFixture::TearDown();
    }
    // Configuration comes first because it reads the limits that decide which pools createPools
    // makes. The list only points into attributes_, which is why the pairs are kept in a member. A
    // failed ASSERT leaves this helper but not the calling test.
    void make(std::vector<PRESProperty> attributes, int32_t maxSamples)
    {
        attributes_ = std::move(attributes);
        PRESTypePluginAttributeList list{(uint32_t)attributes_.size(), attributes_.data()};
        ASSERT_TRUE(DISCBuiltinTopicEndpointDataPool_configureWithProperty(&pool_, &list));
        PRESTypePluginEndpointInfo info{};
        info.initialSamples = maxSamples;
        info.maxSamples = maxSamples;
        ASSERT_TRUE(DISCBuiltinTopicEndpointDataPool_createPools(&pool_, &info, nullptr, 1));
    }
    // All twelve pools of the set are listed. A new pool has to be added here, or inUse() would
    // miss its leaks.
    std::vector<VRAKFastBufferPool *> pools() const
    {
        return {pool_.parameterPool,       pool_.topicNamePool, pool_.typeNamePool,  pool_.userDataPool,
                pool_.topicDataPool,       pool_.groupDataPool, pool_.partitionPool, pool_.typeCodePool,
                pool_.typeInformationPool, pool_.propertyPool,  pool_.dataTagPool,   pool_.namePool};
    }
    int32_t inUse() const
    {
        int32_t n = 0;
        for (VRAKFastBufferPool *p : pools()) n += buffersInUse(p);
        return n;
    }

    DISCBuiltinTopicEndpointDataPool pool_{};
    std::vector<PRESProperty> attributes_;
    PRESPsPublicationParameter parameter_{};
};

// Without properties the defaults apply, and only the pools for parameters and names exist, since
// the optional limits are 0.
TEST_F(EndpointPoolSet, NoPropertiesGiveTheBasePoolsAndLendNamesOnly)
{
    make({}, 1);
    EXPECT_EQ(pool_.limits.lbSerializationClassId, 1);
    EXPECT_EQ(pool_.limits.topicAliasMaximumCount, 1);
    EXPECT_EQ(pool_.limits.typeAliasMaximumCount, 1);
    EXPECT_NE(pool_.parameterPool, nullptr);
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(pool_.parameterPool) >= (int32_t)sizeof(PRESPsPublicationParameter),
              true);
    EXPECT_NE(pool_.typeObjectFactory, nullptr);   /* the serialization threshold is 0, not -1 */
    EXPECT_EQ(pool_.typeInformationPool, nullptr); /* no participant with TypeObject v2 */
    EXPECT_EQ(pool_.typeInformationEnabled, 0);
    EXPECT_NE(pool_.namePool, nullptr);
    EXPECT_NE(pool_.topicNamePool, nullptr);
    EXPECT_NE(pool_.typeNamePool, nullptr);
    for (VRAKFastBufferPool *p : {pool_.userDataPool, pool_.topicDataPool, pool_.groupDataPool, pool_.partitionPool,
                                  pool_.typeCodePool, pool_.propertyPool, pool_.dataTagPool}) {
        EXPECT_EQ(p, nullptr);
    }

    DISCBuiltinEndpointParameter &c = parameter_.common;
    // Lending takes the aliases and the entity names only. The topic and type name pools exist,
    // but their buffers are left for the code that fills the parameter.
    ASSERT_TRUE(DISCBuiltinTopicEndpointDataPool_getBuffers(&pool_, &c, nullptr));
    EXPECT_EQ(c.topicAliasNames.maximum, 256u);
    EXPECT_EQ(c.typeAliasNames.maximum, 256u);
    EXPECT_NE(c.entityName.name, nullptr);
    EXPECT_NE(c.entityName.roleName, nullptr);
    EXPECT_EQ(c.userDataQosPolicy.buffer, nullptr);
    EXPECT_EQ(c.partitionQosPolicy.buffer, nullptr);
    EXPECT_EQ(c.propertyQosPolicy.value.items, nullptr);
    EXPECT_EQ(inUse(), 4); /* two aliases, two names */
    // Besides giving the buffers back, the return clears pointers and maxima, so a second return
    // of the same parameter cannot give a buffer back twice.
    DISCBuiltinTopicEndpointDataPool_returnBuffers(&pool_, &c);
    EXPECT_EQ(inUse(), 0);
    EXPECT_EQ(c.entityName.name, nullptr);
    EXPECT_EQ(c.topicAliasNames.buffer, nullptr);
    EXPECT_EQ(c.topicAliasNames.maximum, 0u);

    // Deleting also sets the pointers to null, which makes the second deletion in TearDown
    // harmless.
    DISCBuiltinTopicEndpointDataPool_deletePools(&pool_);
    for (VRAKFastBufferPool *p : pools()) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(pool_.typeObjectFactory, nullptr);
}

TEST_F(EndpointPoolSet, EveryLimitLendsItsBufferAndEveryBufferGoesBack)
{
    // Every optional limit is set, so each optional buffer is lent. The partition limit is written
    // in hexadecimal to show that this form is accepted: 0x20 gives a maximum of 32.
    make({{(char *)"DiscBuiltinUserDataMaxLength", (char *)"16", 0},
          {(char *)"DiscBuiltinTopicDataMaxLength", (char *)"8", 0},
          {(char *)"DiscBuiltinTopicGroupDataMaxLength", (char *)"12", 0},
          {(char *)"DiscBuiltinPartitionMaxLength", (char *)"0x20", 0},
          {(char *)"DiscBuiltinTypeCodeMaxLength", (char *)"64", 0},
          {(char *)"DiscBuiltinPropertyListMaxLength", (char *)"3", 0},
          {(char *)"DiscBuiltinPropertyStringMaxLength", (char *)"40", 0},
          {(char *)"DiscBuiltinDataTagListMaxLength", (char *)"2", 0},
          {(char *)"DiscBuiltinDataTagStringMaxLength", (char *)"20", 0},
          {(char *)"DiscBTOLST", (char *)"-1", 0}},
         2);
    EXPECT_EQ(pool_.typeObjectFactory, nullptr); /* deserialized length 0 and threshold -1 */
    DISCBuiltinEndpointParameter &c = parameter_.common;
    ASSERT_TRUE(DISCBuiltinTopicEndpointDataPool_getBuffers(&pool_, &c, nullptr));
    EXPECT_EQ(c.userDataQosPolicy.maximum, 16u);
    EXPECT_EQ(c.userDataQosPolicy.length, 0u);
    EXPECT_EQ(c.topicDataQosPolicy.maximum, 8u);
    EXPECT_EQ(c.groupDataQosPolicy.maximum, 12u);
    EXPECT_EQ(c.partitionQosPolicy.maximum, 32u);
    EXPECT_EQ(c.propertyQosPolicy.value.maximum, 3u);
    EXPECT_EQ(c.propertyQosPolicy.value.stringCapacity, 40u);
    EXPECT_EQ(c.dataTagQosPolicy.tags.maximum, 2u);
    EXPECT_EQ(c.dataTagQosPolicy.tags.stringCapacity, 20u);
    /* What a parameter-list reader takes while it reads. */
    c.topic = (char *)VRAKFastBufferPool_getBuffer(pool_.topicNamePool);
    c.typeName = (char *)VRAKFastBufferPool_getBuffer(pool_.typeNamePool);
    c.typeCode = (ORXCdrTypeCode *)VRAKFastBufferPool_getBuffer(pool_.typeCodePool);
    ASSERT_NE(c.typeCode, nullptr);
    c.dataRepresentationQosPolicy.length = 2;
    // The ten are user, topic and group data, partition, properties and data tags, then two
    // aliases and two entity names. Topic, type name and type code make it 13.
    EXPECT_EQ(inUse(), 13); /* ten lent, three taken by the reader */
    DISCBuiltinTopicEndpointDataPool_returnBuffers(&pool_, &c);
    EXPECT_EQ(inUse(), 0);
    EXPECT_EQ(c.typeCode, nullptr);
    EXPECT_EQ(c.topic, nullptr);
    EXPECT_EQ(c.dataRepresentationQosPolicy.length, 0u);
    EXPECT_EQ(c.propertyQosPolicy.value.maximum, 0u);
    EXPECT_EQ(c.userDataQosPolicy.maximum, 0u);
    /* A parameter that holds nothing only has its representations emptied. */
    c.dataRepresentationQosPolicy.length = 1;
    // The second return finds only null pointers. It must leave the pool counts at 0 and still
    // reset the representation length, which has no pool buffer behind it.
    DISCBuiltinTopicEndpointDataPool_returnBuffers(&pool_, &c);
    EXPECT_EQ(c.dataRepresentationQosPolicy.length, 0u);
    EXPECT_EQ(inUse(), 0);
}

TEST_F(EndpointPoolSet, MissingBufferFailsNamingItWithTheLentOnesGivenBack)
{
    // M = 0 allows one parameter and so two names. With one name taken below, the entity name gets
    // the last buffer and the role name finds none.
    make({{(char *)"DiscBuiltinUserDataMaxLength", (char *)"16", 0}}, 0); /* one parameter, two names */
    void *taken = VRAKFastBufferPool_getBuffer(pool_.namePool);
    ASSERT_NE(taken, nullptr);
    DISCBuiltinEndpointParameter &c = parameter_.common;
    EXPECT_FALSE(DISCBuiltinTopicEndpointDataPool_getBuffers(&pool_, &c, nullptr));
    EXPECT_TRUE(logtest::logged("role name")) << logtest::allLogged();
    // The user data buffer and the entity name had been lent before the failure. A count of 1
    // shows that both went back and only the test's own buffer is out.
    EXPECT_EQ(inUse(), 1); /* only the one taken here */
    EXPECT_EQ(c.userDataQosPolicy.buffer, nullptr);
    EXPECT_EQ(c.entityName.name, nullptr);
    VRAKFastBufferPool_returnBuffer(pool_.namePool, taken);
}

TEST_F(EndpointPoolSet, LimitThatIsNoNumberFailsTheConfiguration)
{
    std::vector<PRESProperty> attributes = {{(char *)"DiscBuiltinUserDataMaxLength", (char *)"abc", 0}};
    PRESTypePluginAttributeList list{1, attributes.data()};
    // The configuration fails before createPools is called, so no pool exists and the message
    // names the field, not the property.
    EXPECT_FALSE(DISCBuiltinTopicEndpointDataPool_configureWithProperty(&pool_, &list));
    EXPECT_TRUE(logtest::logged("userDataMaximumLength")) << logtest::allLogged();
}

// Checks the calculation alone, without creating a pool. In the results -1 means no upper limit.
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
    // The maximal is M + 1 and the name maximal twice that: M = 10 gives 11 and 22. For M =
    // INT32_MAX - 1 the doubled value would be 4294967294, too large for int32_t, so it becomes
    // -1.
    for (const Case &c : cases) {
        PRESTypePluginEndpointInfo info{};
        info.initialSamples = c.initialSamples;
        info.maxSamples = c.maxSamples;
        VRAKFastBufferPoolGrowthProperty growth{}, names{};
        DISCBuiltinTopicEndpointDataPool_getGrowth(&info, &growth, &names);
        EXPECT_EQ(growth.initial, c.initial) << c.initialSamples << "/" << c.maxSamples;
        EXPECT_EQ(growth.maximal, c.maximal) << c.initialSamples << "/" << c.maxSamples;
        EXPECT_EQ(growth.increment, -1);
        // The initial count of names is not doubled. With I = 2 and M = 10 both pools start with 2
        // buffers, and the name pool grows to its higher maximal when needed.
        EXPECT_EQ(names.initial, c.initial);
        EXPECT_EQ(names.maximal, c.nameMaximal) << c.initialSamples << "/" << c.maxSamples;
        EXPECT_EQ(names.increment, -1);
    }
}

TEST(EndpointDataPool, NamePoolsLendANameAndAnAliasToEveryParameter)
{
    /* Every parameter of a full parameter pool gets both its names. */
    PRESTypePluginEndpointInfo info{};
    // Equal counts of 3 give a parameter maximal of 4 and a name maximal of 8.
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
    // Four parameters with two names each take all 8 buffers. The request after the loop is the
    // ninth and must fail, which shows that the maximal is exact and not merely large enough.
    for (int32_t parameter = 0; parameter < growth.maximal; ++parameter) {
        for (int name = 0; name < 2; ++name) {
            void *buffer = VRAKFastBufferPool_getBuffer(pool);
            ASSERT_NE(buffer, nullptr) << "parameter " << parameter;
            lent.push_back(buffer);
        }
    }
    EXPECT_EQ(VRAKFastBufferPool_getBuffer(pool), nullptr);
    // All buffers are given back before the pool is deleted, since they belong to it.
    for (void *buffer : lent) VRAKFastBufferPool_returnBuffer(pool, buffer);
    VRAKFastBufferPool_delete(pool);
}

} // namespace
