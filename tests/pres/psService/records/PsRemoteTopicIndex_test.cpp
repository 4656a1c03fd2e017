/* The remote rows by topic name: what a lookup gives after rows come and
 * go under one or two names, that a name's node goes with its last row,
 * that many names and many rows of a name are all kept, and the copy's
 * growth. The references are made up: the index compares them and never
 * resolves them. */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "osapi/memory/Heap.h"
#include "pres/psService/records/PsRemoteTopicIndex_impl.h"

namespace {

using namespace zeph::pres::detail;

VRAKWeakReferenceManager *const TOPIC_INDEX_NAMES = reinterpret_cast<VRAKWeakReferenceManager *>(0x1000);
VRAKWeakReferenceManager *const TOPIC_INDEX_ROWS = reinterpret_cast<VRAKWeakReferenceManager *>(0x2000);

VRAKWeakReference topicIndexName(uint32_t slot) { return VRAKWeakReference{TOPIC_INDEX_NAMES, slot, 1}; }
VRAKWeakReference topicIndexRow(uint32_t slot, uint32_t generation = 1)
{
    return VRAKWeakReference{TOPIC_INDEX_ROWS, slot, generation};
}

class RemoteTopicIndex : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(index_, nullptr); }
    void TearDown() override
    {
        if (rows_ != nullptr) ORXOsapiHeap_freeArray(rows_);
        remoteTopicIndexDelete(index_);
    }
    /* The row slots under name, sorted; -1 alone when the lookup refused. */
    std::vector<int64_t> slotsUnder(const VRAKWeakReference &name)
    {
        int32_t count = -1;
        if (!remoteTopicIndexRows(index_, name, &rows_, &capacity_, &count)) return {-1};
        std::vector<int64_t> slots;
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(rows_[i].manager, TOPIC_INDEX_ROWS);
            slots.push_back(rows_[i].slot * 100 + rows_[i].generation);
        }
        std::sort(slots.begin(), slots.end());
        return slots;
    }

    PRESPsServiceRemoteTopicIndex *index_ = remoteTopicIndexNew();
    VRAKWeakReference *rows_ = nullptr;
    int32_t capacity_ = 0;
};

TEST_F(RemoteTopicIndex, ListsEachRowUnderItsNamesUntilRemoved)
{
    const VRAKWeakReference a = topicIndexName(1), b = topicIndexName(2), alias = topicIndexName(3);
    const VRAKWeakReference both[2] = {b, alias};
    remoteTopicIndexAdd(index_, &a, 1, topicIndexRow(10));
    remoteTopicIndexAdd(index_, &a, 1, topicIndexRow(11));
    remoteTopicIndexAdd(index_, both, 2, topicIndexRow(12));
    /* A row whose slot came back with a new generation is another row. */
    remoteTopicIndexAdd(index_, &a, 1, topicIndexRow(10, 2));
    EXPECT_EQ(slotsUnder(a), (std::vector<int64_t>{1001, 1002, 1101}));
    EXPECT_EQ(slotsUnder(b), (std::vector<int64_t>{1201}));
    EXPECT_EQ(slotsUnder(alias), (std::vector<int64_t>{1201}));
    EXPECT_EQ(slotsUnder(topicIndexName(4)), (std::vector<int64_t>{}));

    remoteTopicIndexRemove(index_, &a, 1, topicIndexRow(10));
    remoteTopicIndexRemove(index_, &a, 1, topicIndexRow(99)); /* never listed */
    remoteTopicIndexRemove(index_, both, 2, topicIndexRow(12));
    EXPECT_EQ(slotsUnder(a), (std::vector<int64_t>{1002, 1101}));
    EXPECT_EQ(slotsUnder(b), (std::vector<int64_t>{}));
    EXPECT_EQ(slotsUnder(alias), (std::vector<int64_t>{}));
    /* The emptied names' nodes are gone: listing under them again starts
     * afresh. */
    remoteTopicIndexAdd(index_, &b, 1, topicIndexRow(13));
    EXPECT_EQ(slotsUnder(b), (std::vector<int64_t>{1301}));
}

TEST_F(RemoteTopicIndex, ANameGivenTwiceListsTheRowOnce)
{
    const VRAKWeakReference twice[2] = {topicIndexName(1), topicIndexName(1)};
    remoteTopicIndexAdd(index_, twice, 2, topicIndexRow(10));
    EXPECT_EQ(slotsUnder(topicIndexName(1)), (std::vector<int64_t>{1001}));
    remoteTopicIndexRemove(index_, twice, 2, topicIndexRow(10));
    EXPECT_EQ(slotsUnder(topicIndexName(1)), (std::vector<int64_t>{}));
}

/* Many names (the buckets grow several times) and many rows of one name
 * (its array and the caller's copy grow): nothing is lost, and removing
 * every other row leaves exactly the others. */
TEST_F(RemoteTopicIndex, KeepsManyNamesAndManyRows)
{
    constexpr uint32_t NAME_COUNT = 1000, ROW_COUNT = 3000;
    for (uint32_t i = 0; i < NAME_COUNT; ++i) {
        const VRAKWeakReference n = topicIndexName(100 + i);
        remoteTopicIndexAdd(index_, &n, 1, topicIndexRow(i));
    }
    const VRAKWeakReference crowded = topicIndexName(1);
    for (uint32_t i = 0; i < ROW_COUNT; ++i) remoteTopicIndexAdd(index_, &crowded, 1, topicIndexRow(i));
    for (uint32_t i = 0; i < NAME_COUNT; ++i) {
        ASSERT_EQ(slotsUnder(topicIndexName(100 + i)), (std::vector<int64_t>{int64_t(i) * 100 + 1})) << i;
    }
    for (uint32_t i = 0; i < ROW_COUNT; i += 2) remoteTopicIndexRemove(index_, &crowded, 1, topicIndexRow(i));
    std::vector<int64_t> odd;
    for (uint32_t i = 1; i < ROW_COUNT; i += 2) odd.push_back(int64_t(i) * 100 + 1);
    EXPECT_EQ(slotsUnder(crowded), odd);
    EXPECT_GE(capacity_, int32_t(ROW_COUNT / 2));
}

/* A name's rows that grew in a burst shrink as the rows go (their array
 * halves each time it is a quarter used): at every step down to the last
 * rows the lookup lists exactly those left, and the node grows again. */
TEST_F(RemoteTopicIndex, RowsOfABurstStayListedWhileTheyGo)
{
    constexpr uint32_t ROW_COUNT = 4000;
    const VRAKWeakReference name = topicIndexName(1);
    for (uint32_t i = 0; i < ROW_COUNT; ++i) remoteTopicIndexAdd(index_, &name, 1, topicIndexRow(i));
    std::vector<int64_t> left;
    for (uint32_t i = 0; i < ROW_COUNT; ++i) left.push_back(int64_t(i) * 100 + 1);
    /* From the front, so that each removal moves the last row into the gap. */
    for (uint32_t i = 0; i + 3 < ROW_COUNT; ++i) {
        remoteTopicIndexRemove(index_, &name, 1, topicIndexRow(i));
        left.erase(left.begin());
        if (left.size() % 499 == 0 || left.size() < 20) {
            ASSERT_EQ(slotsUnder(name), left) << left.size();
        }
    }
    for (uint32_t i = 0; i < 100; ++i) {
        remoteTopicIndexAdd(index_, &name, 1, topicIndexRow(ROW_COUNT + i));
        left.push_back(int64_t(ROW_COUNT + i) * 100 + 1);
    }
    EXPECT_EQ(slotsUnder(name), left);
}

TEST(RemoteTopicIndexNull, ANullIndexRefusesLookupsAndIgnoresChanges)
{
    const VRAKWeakReference n = topicIndexName(1);
    remoteTopicIndexAdd(nullptr, &n, 1, topicIndexRow(1));
    remoteTopicIndexRemove(nullptr, &n, 1, topicIndexRow(1));
    VRAKWeakReference *rows = nullptr;
    int32_t capacity = 0, count = 7;
    EXPECT_FALSE(remoteTopicIndexRows(nullptr, n, &rows, &capacity, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rows, nullptr);
    remoteTopicIndexDelete(nullptr);
}

} // namespace
