/* The most-recently-used sample hash list: order, eviction at ten, the
 * comparison rules and a pool that runs dry. */
#include "pres/security/SampleHashList.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "support/LogFixture.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

class SampleHashListTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        VRAKInlineList_init(&list_);
        pool_ = newPool(-1);
        ASSERT_NE(nullptr, pool_);
    }
    void TearDown() override
    {
        PRESSampleHashList_clear(&list_, pool_);
        VRAKFastBufferPool_delete(pool_);
        LogFixture::TearDown();
    }

    static VRAKFastBufferPool *newPool(int32_t maximal)
    {
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        property.growth = {maximal < 0 ? 2 : maximal, maximal, maximal < 0 ? -1 : 0};
        return VRAKFastBufferPool_newWithParams(64, 8, nullptr, nullptr, nullptr, nullptr, &property, "hashes", 0);
    }

    static PRESSampleHash hash(uint8_t seed, uint8_t length = 32, uint8_t flags = PRES_SAMPLE_HASH_FLAG_PRESENT)
    {
        PRESSampleHash h;
        memset(&h, 0, sizeof(h));
        for (uint8_t i = 0; i < length; ++i) h.value[i] = (uint8_t)(seed + i);
        h.length = length;
        h.flags = flags;
        return h;
    }

    /* The first byte of each hash, newest first. */
    std::vector<int> seeds() const
    {
        std::vector<int> out;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list_); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
            out.push_back(reinterpret_cast<PRESSampleHashNode *>(n)->hash.value[0]);
        }
        return out;
    }

    VRAKInlineList list_;
    VRAKFastBufferPool *pool_ = nullptr;
};

TEST_F(SampleHashListTest, KeepsTheNewestTenAndReaddsAnEvictedHash)
{
    int32_t found = -1;
    for (uint8_t i = 1; i <= 11; ++i) {
        const PRESSampleHash h = hash(i);
        ASSERT_EQ(1, PRESSampleHashList_assertSampleHash(&list_, &found, pool_, &h));
        EXPECT_EQ(0, found);
    }
    EXPECT_EQ((std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}), seeds());
    const PRESSampleHash first = hash(1);
    EXPECT_EQ(nullptr, PRESSampleHashList_findSampleHash(&list_, &first));
    ASSERT_EQ(1, PRESSampleHashList_assertSampleHash(&list_, &found, pool_, &first));
    EXPECT_EQ(0, found);
    EXPECT_EQ((std::vector<int>{1, 11, 10, 9, 8, 7, 6, 5, 4, 3}), seeds());
    EXPECT_EQ(10, VRAKInlineList_getSize(&list_));
}

TEST_F(SampleHashListTest, AssertingAKnownHashMovesItToTheHead)
{
    int32_t found = -1;
    for (uint8_t i = 1; i <= 3; ++i) {
        const PRESSampleHash h = hash(i);
        ASSERT_EQ(1, PRESSampleHashList_assertSampleHash(&list_, &found, pool_, &h));
    }
    const PRESSampleHash oldest = hash(1);
    ASSERT_EQ(1, PRESSampleHashList_assertSampleHash(&list_, &found, pool_, &oldest));
    EXPECT_EQ(1, found);
    EXPECT_EQ((std::vector<int>{1, 3, 2}), seeds());
    EXPECT_EQ(0u, reinterpret_cast<PRESSampleHashNode *>(VRAKInlineList_getFirst(&list_))->userWord);
}

TEST_F(SampleHashListTest, FindComparesPresenceLengthThenBytes)
{
    const PRESSampleHash stored = hash(5, 16);
    ASSERT_NE(nullptr, PRESSampleHashList_addSampleHash(&list_, pool_, &stored));
    const PRESSampleHash absent = hash(5, 16, 0);
    const PRESSampleHash shorter = hash(5, 15);
    PRESSampleHash otherByte = hash(5, 16);
    otherByte.value[15] ^= 1;
    PRESSampleHash tailDiffers = hash(5, 16);
    tailDiffers.value[20] = 0x77; /* beyond the length: ignored */
    EXPECT_EQ(nullptr, PRESSampleHashList_findSampleHash(&list_, &absent));
    EXPECT_EQ(nullptr, PRESSampleHashList_findSampleHash(&list_, &shorter));
    EXPECT_EQ(nullptr, PRESSampleHashList_findSampleHash(&list_, &otherByte));
    EXPECT_NE(nullptr, PRESSampleHashList_findSampleHash(&list_, &tailDiffers));

    const PRESSampleHash emptyA = hash(1, 0);
    const PRESSampleHash emptyB = hash(9, 0);
    ASSERT_NE(nullptr, PRESSampleHashList_addSampleHash(&list_, pool_, &emptyA));
    EXPECT_NE(nullptr, PRESSampleHashList_findSampleHash(&list_, &emptyB)) << "two empty hashes are equal";
}

/* A pool that has no buffer left: the add fails (logged) and the list
 * keeps what it held. */
TEST_F(SampleHashListTest, DryPoolFailsTheAdd)
{
    int32_t found = 0;
    for (uint8_t i = 1; i <= 10; ++i) {
        const PRESSampleHash h = hash(i);
        ASSERT_EQ(1, PRESSampleHashList_assertSampleHash(&list_, &found, pool_, &h));
    }
    VRAKFastBufferPool *dry = newPool(1);
    ASSERT_NE(nullptr, dry);
    void *held = VRAKFastBufferPool_getBuffer(dry);
    ASSERT_NE(nullptr, held);
    ASSERT_EQ(nullptr, VRAKFastBufferPool_getBuffer(dry)) << "the pool has one buffer";
    /* Nine nodes: the add evicts nothing. */
    VRAKInlineListNode *oldest = VRAKInlineList_getLast(&list_);
    VRAKInlineList_removeNodeEA(&list_, oldest);
    VRAKFastBufferPool_returnBuffer(pool_, oldest);
    const PRESSampleHash h = hash(20);
    EXPECT_EQ(nullptr, PRESSampleHashList_addSampleHash(&list_, dry, &h));
    EXPECT_EQ(0, PRESSampleHashList_assertSampleHash(&list_, &found, dry, &h));
    EXPECT_EQ(0, found);
    EXPECT_EQ(2, logtest::countLogged("!get buffer for sampleHashBuffer")) << logtest::allLogged();
    EXPECT_EQ(1, logtest::countLogged("!addSampleHash"));
    EXPECT_EQ((std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2}), seeds());
    VRAKFastBufferPool_returnBuffer(dry, held);
    VRAKFastBufferPool_delete(dry);
}

TEST_F(SampleHashListTest, RefusesAHashLongerThanItsArray)
{
    PRESSampleHash h = hash(1);
    h.length = 33;
    EXPECT_EQ(nullptr, PRESSampleHashList_addSampleHash(&list_, pool_, &h));
    EXPECT_EQ(0, VRAKInlineList_getSize(&list_));
    EXPECT_EQ(nullptr, PRESSampleHashList_findSampleHash(&list_, &h));
}

} // namespace
