// Walking the instances in turn: every instance holding samples once, in
// list order across buckets, then the nil handle.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "pres/collator/CollatorRead.h"
#include "CollatorTestSupport.h"

namespace {

using collatortest::CollatorFixture;

class CollatorNextInstanceTest : public CollatorFixture {
protected:
    std::vector<uint8_t> walk()
    {
        std::vector<uint8_t> seen;
        PRESInstanceHandle h;
        setHandle(&h, 0, PRES_INSTANCE_HANDLE_KIND_NONE);
        for (int guard = 0; guard < 64; ++guard) {
            PRESInstanceHandle next;
            PRESCstReaderCollator_getNextInstanceHandle(c_, &next, &h);
            if (next.kind == PRES_INSTANCE_HANDLE_KIND_NONE) {
                EXPECT_EQ(next.length, 16);
                EXPECT_EQ(std::vector<uint8_t>(next.keyHash, next.keyHash + 16), std::vector<uint8_t>(16, 0));
                break;
            }
            EXPECT_EQ(next.kind, PRES_INSTANCE_HANDLE_KIND_XCDR);
            seen.push_back(next.keyHash[0]);
            h = next;
        }
        return seen;
    }
};

class CollatorNextInstanceBuckets : public CollatorNextInstanceTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CollatorNextInstanceBuckets, EveryInstanceWithSamplesComesOnceThenTheNilHandle)
{
    property_.childProperty.instanceHashBuckets = GetParam();
    property_.childProperty.instanceCount = {2, -1, 1};
    property_.childProperty.totalInstanceCount = {2, -1, 1};
    property_.childProperty.sampleCount = {4, -1, 1};
    ASSERT_NE(create(), nullptr);
    for (uint8_t key : {5, 2, 9, 7}) ASSERT_NE(commit(key), nullptr);
    const std::vector<uint8_t> seen = walk();
    EXPECT_EQ(std::multiset<uint8_t>(seen.begin(), seen.end()), (std::multiset<uint8_t>{2, 5, 7, 9}));
    if (GetParam() != 1) return;
    EXPECT_EQ(seen, (std::vector<uint8_t>{2, 5, 7, 9})) << "one bucket: key-hash order";
    /* A handle no instance has starts at the next one of its bucket. */
    PRESInstanceHandle between;
    setHandle(&between, 6, PRES_INSTANCE_HANDLE_KIND_XCDR);
    PRESInstanceHandle next;
    PRESCstReaderCollator_getNextInstanceHandle(c_, &next, &between);
    EXPECT_EQ(next.keyHash[0], 7);
}

INSTANTIATE_TEST_SUITE_P(Buckets, CollatorNextInstanceBuckets, ::testing::Values(1, 3, 16));

TEST_F(CollatorNextInstanceTest, InstancesWithoutSamplesAreSkipped)
{
    ASSERT_NE(create(), nullptr);
    for (uint8_t key : {1, 2, 3}) ASSERT_NE(commit(key), nullptr);
    PRESCstReaderCollatorKeyedEntry *k = find(2);
    ASSERT_NE(k, nullptr);
    /* Seen as if its samples were gone: an empty entry list. */
    VRAKInlineList saved = k->registered->entries;
    k->registered->entries.size = 0;
    EXPECT_EQ(walk(), (std::vector<uint8_t>{1, 3}));
    k->registered->entries = saved;
    EXPECT_EQ(walk(), (std::vector<uint8_t>{1, 2, 3}));
}

} // namespace
