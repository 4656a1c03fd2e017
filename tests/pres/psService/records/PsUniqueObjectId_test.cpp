/* Object ids of new local entities: 24-bit keys for endpoints, 16-bit keys
 * for groups, blocks for multi-channel writer kinds, the wrap, a key in use
 * skipped once wrapped, and 0 when no key is free. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/psService/PsServiceFixture.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/UniqueObjectKeyGenerator.h"

namespace {

/* Counter slots, in the generator's order. */
constexpr int SLOT_02 = 0;
constexpr int SLOT_07 = 3;
constexpr int SLOT_09 = 19;

class UniqueObjectIdTest : public PsServiceTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        memset(&generator_, 0, sizeof(generator_));
        generator_.initialObjectId = 0x800000;
        for (uint32_t &k : generator_.nextKey) k = 0x800000;
    }
    uint32_t next(uint32_t kind, int32_t channelMax = 0, bool withService = true)
    {
        const MIGRtpsGuidPrefix prefix = {participant_->guid.hostId, participant_->guid.appId,
                                          participant_->guid.instanceId};
        return PRESPsService_getUniqueObjectId(withService ? service_ : nullptr, kind, channelMax, &prefix, &generator_,
                                               worker_);
    }
    PRESUniqueObjectKeyGenerator generator_;
};

TEST_F(UniqueObjectIdTest, endpointsTakeTwentyFourBitKeysAndMultiChannelWritersBlocks)
{
    ASSERT_NE(newService(), nullptr);
    EXPECT_EQ(next(0x07), 0x80000007u);
    EXPECT_EQ(next(0x07), 0x80000107u);
    EXPECT_EQ(next(0x02), 0x80000002u);
    EXPECT_EQ(next(0x02), 0x80000202u) << "no locator filters: blocks of 2";
    EXPECT_EQ(next(0x02, 3), 0x80000402u);
    EXPECT_EQ(next(0x02, 3), 0x80000802u) << "3 locator filters: blocks of 4";
    EXPECT_EQ(next(0x0A), 0u) << "not an entity kind";
    /* The last 24-bit key, then the wrap to the base value. */
    generator_.nextKey[SLOT_07] = 0xFFFFFF;
    EXPECT_EQ(next(0x07), 0xFFFFFF07u);
    EXPECT_EQ(generator_.keyState[SLOT_07], 1u);
    EXPECT_EQ(next(0x07), 0x80000007u);
    /* A block that would pass the limit starts again at the base. */
    generator_.nextKey[SLOT_02] = 0xFFFFFF;
    EXPECT_EQ(next(0x02), 0x80000002u);
}

TEST_F(UniqueObjectIdTest, groupsTakeSixteenBitKeysAndWrapToOne)
{
    ASSERT_NE(newService(), nullptr);
    generator_.nextKey[SLOT_09] = 0xFFFF;
    EXPECT_EQ(next(0x09), 0x00FFFF09u);
    EXPECT_EQ(next(0x09), 0x00000109u);
}

TEST_F(UniqueObjectIdTest, onceWrappedAKeyInUseIsSkipped)
{
    ASSERT_NE(newService(), nullptr);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *sub = static_cast<PRESPsReaderGroup *>(
        PRESPsService_createGroup(service_, &reason, nullptr, 0x09, nullptr, nullptr, 0, nullptr, worker_));
    ASSERT_NE(sub, nullptr);
    const uint32_t used = sub->guid.objectId >> 8;
    generator_.nextKey[SLOT_09] = used;
    generator_.keyState[SLOT_09] = 0;
    EXPECT_EQ(next(0x09), sub->guid.objectId) << "before the wrap a key is taken unchecked";
    generator_.nextKey[SLOT_09] = used;
    generator_.keyState[SLOT_09] = 1;
    EXPECT_EQ(next(0x09), ((used + 1) << 8) | 0x09u);
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, sub, worker_), 1);
}

TEST_F(UniqueObjectIdTest, whenNoKeyIsFreeTheResultIsZero)
{
    ASSERT_NE(newService(), nullptr);
    /* Wrapped and nothing to look keys up in: no key can be proven free. */
    generator_.nextKey[SLOT_09] = 7;
    generator_.keyState[SLOT_09] = 1;
    EXPECT_EQ(next(0x09, 0, false), 0u);
    EXPECT_EQ(generator_.nextKey[SLOT_09], 7u) << "the search ends where it began";
    generator_.nextKey[SLOT_07] = 0;
    EXPECT_EQ(next(0x07), 0u) << "a counter at 0 gives nothing";
}

} // namespace
