/*
 * Exercises sequences whose storage comes out of fast buffer pool buffers, then the copy limit of
 * entity names and some participant policy comparisons. The fixture holds one pool per test: the
 * test body creates it and TearDown deletes it. A sequence takes its buffer at initialization, is
 * filled by a copy that its maximum and string room bound, and gives the buffer back before the
 * pool goes away.
 */
#include "pres/common/PoolSequence.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "osapi/memory/Heap.h"
#include "pres/common/PresCommonTestSupport.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// A test that creates no pool, such as the entity name one, leaves pool_ null, and TearDown then
// hands that null to the delete call.
class PoolSequenceTest : public prestest::PresLogTest {
protected:
    void TearDown() override
    {
        VRAKFastBufferPool_delete(pool_);
        PresLogTest::TearDown();
    }
    struct VRAKFastBufferPool *pool_ = nullptr;
};

TEST_F(PoolSequenceTest, PropertyListLivesInOnePoolBufferAndCopiesRespectIt)
{
    const struct VRAKFastBufferPoolGrowthProperty growth = {1, 2, 1};
    pool_ = PRESParticipant_createSequencePropertyBufferPool(2, 16, &growth);
    ASSERT_NE(pool_, nullptr);
    struct PRESSequenceProperty list = {};
    ASSERT_EQ(PRESParticipant_initializePropertySequenceFromPool(2, 16, &list, pool_), 1);
    EXPECT_EQ(list.maximum, 2u);
    EXPECT_EQ(list.stringCapacity, 16u);
    // Items and strings share one buffer: the string area starts right behind room for 2 items, so
    // a single return gives back both.
    EXPECT_EQ((char *)list.items + 2 * sizeof(PRESProperty), list.stringArea);

    prestest::OwnedList src(4, 128, {{"a", "1"}, {"bb", "22"}, {"c", "3"}});
    // dst gets a shallow copy of list, so both name the same pool buffer. From here on dst.value
    // is the one to use and return; returning list too would hand the buffer back twice.
    struct PRESPropertyQosPolicy dst = {list};
    // Three source items against a maximum of 2: the copy refuses and the length stays 0.
    EXPECT_EQ(PRESPropertyQosPolicy_copy(&dst, src.policy()), 0);
    EXPECT_EQ(dst.value.length, 0u);

    /* A list asking for more than the pool's buffers hold takes none. */
    struct PRESSequenceProperty tooBig = {};
    EXPECT_EQ(PRESParticipant_initializePropertySequenceFromPool(3, 16, &tooBig, pool_), 0);
    EXPECT_EQ(tooBig.items, nullptr);
    EXPECT_TRUE(logged("pool buffer size exceed maximum count"));

    PRESParticipant_returnPropertyQosBuffer(pool_, &dst.value);
    // Returning clears the struct that was passed in. The separate struct list still holds the old
    // address.
    EXPECT_EQ(dst.value.items, nullptr);
}

TEST_F(PoolSequenceTest, OctetAndEndpointGroupSequencesFromPool)
{
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    pool_ = VRAKFastBufferPool_newWithParams(64, 8, nullptr, nullptr, nullptr, nullptr, &property, "bytes", 0);
    ASSERT_NE(pool_, nullptr);
    struct PRESSequenceOctet octets = {};
    ASSERT_EQ(PRESParticipant_initializeSequenceOctetFromPool(&octets, pool_), 1);
    // Octets need no separate item or string area, so the whole buffer becomes the maximum.
    EXPECT_EQ(octets.maximum, (uint32_t)VRAKFastBufferPool_getBufferSize(pool_));
    EXPECT_EQ(PRESParticipant_finalizeSequenceOctetToPool(&octets, pool_), 1);
    EXPECT_EQ(octets.maximum, 0u);

    struct PRESSequenceEndpointGroup groups = {};
    // The refused request for 8 groups and 64 string bytes leaves groups fit for the smaller
    // request that follows.
    EXPECT_EQ(PRESParticipant_initializeEndpointGroupSequenceFromPool(8, 64, &groups, pool_), 0);
    ASSERT_EQ(PRESParticipant_initializeEndpointGroupSequenceFromPool(2, 32, &groups, pool_), 1);
    struct PRESEndpointGroup items[] = {{(char *)"role", 3}};
    struct PRESSequenceEndpointGroup src = {1, 1, items, 0, 0, nullptr};
    EXPECT_EQ(PRESSequenceEndpointGroup_copy(&groups, &src), PRES_RETURN_OK);
    EXPECT_STREQ(groups.items[0].roleName, "role");
    EXPECT_EQ(PRESParticipant_finalizeEndpointGroupSequenceToPool(&groups, pool_), 1);
    EXPECT_EQ(groups.items, nullptr);

    struct PRESTransportInfoSeq infos = {};
    ASSERT_EQ(PRESParticipant_initializeTransportInfoSequenceFromPool(4, &infos, pool_), 1);
    struct PRESTransportInfo three[] = {{1, 2}, {3, 4}, {5, 6}};
    struct PRESTransportInfoSeq src3 = {3, 3, three};
    // Lowering the maximum by hand makes the three source items too many while the buffer stays as
    // it is. This copy reports 1 or 0, unlike the endpoint group copy above, which returns a
    // PRES_RETURN code.
    infos.maximum = 2;
    EXPECT_EQ(PRESTransportInfoSeq_copy(&infos, &src3), 0);
    EXPECT_EQ(infos.length, 0u);
    infos.maximum = 4;
    EXPECT_EQ(PRESTransportInfoSeq_copy(&infos, &src3), 1);
    EXPECT_EQ(infos.items[2].messageSizeMax, 6);
    VRAKFastBufferPool_returnBuffer(pool_, infos.items);
}

TEST_F(PoolSequenceTest, EntityNamesUpTo255Characters)
{
    // One byte more than the longest name, for the terminator: 255 characters pass and 256 are
    // refused.
    char nameBuffer[PRES_ENTITY_NAME_MAX + 1] = "";
    char roleBuffer[PRES_ENTITY_NAME_MAX + 1] = "";
    struct PRESEntityNameQosPolicy dst = {nameBuffer, roleBuffer};
    const std::string longest(255, 'n');
    struct PRESEntityNameQosPolicy src = {(char *)longest.c_str(), (char *)"role"};
    EXPECT_EQ(PRESEntityNameQosPolicy_copyI(&dst, &src, 0), 1);
    EXPECT_EQ(std::string(dst.name), longest);
    EXPECT_STREQ(dst.roleName, "role");
    const std::string tooLong(256, 'n');
    src.name = (char *)tooLong.c_str();
    EXPECT_EQ(PRESEntityNameQosPolicy_copyI(&dst, &src, 0), 0);
    EXPECT_TRUE(logged("!copy sequence for Entity name"));
    // A null name is copied as null, so dst.name no longer points to nameBuffer. The cases that
    // write through dst.name therefore have to come first.
    src.name = nullptr;
    EXPECT_EQ(PRESEntityNameQosPolicy_copyI(&dst, &src, 0), 1);
    EXPECT_EQ(dst.name, nullptr);
}

TEST(ParticipantPolicies, EqualityAndWordComparisons)
{
    struct PRESTypeSupportQosPolicy a = {nullptr, 1};
    struct PRESTypeSupportQosPolicy b = {nullptr, 2};
    EXPECT_EQ(PRESTypeSupportQosPolicy_equal(nullptr, nullptr), 1);
    EXPECT_EQ(PRESTypeSupportQosPolicy_equal(&a, nullptr), 0);
    EXPECT_EQ(PRESTypeSupportQosPolicy_equal(&a, &b), 0);
    struct PRESParticipantSecurityAlgorithmInfo x = {};
    struct PRESParticipantSecurityAlgorithmInfo y = {};
    // Words 0 to 8 are equal, so the comparison has to reach word 9. There 0x80000000 ranks above
    // 0, which holds for unsigned words; read as signed it would be negative and the signs below
    // would swap.
    y.value[9] = 0x80000000u;
    EXPECT_EQ(PRESParticipantSecurityAlgorithmInfo_compare(&x, &y), -1);
    EXPECT_EQ(PRESParticipantSecurityAlgorithmInfo_compare(&y, &x), 1);
    struct PRESParticipantSecurityVendorProtectionInfo v1 = {{1, 2}};
    struct PRESParticipantSecurityVendorProtectionInfo v2 = {{1, 2}};
    EXPECT_EQ(PRESParticipantSecurityVendorProtectionInfo_compare(&v1, &v2), 0);
}

} // namespace
