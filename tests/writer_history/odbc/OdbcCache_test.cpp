// The bounded record caches: a full cache evicts its smallest removable
// record through the removal callback (never a sample on loan, never an
// end-of-coherent-set sample), refuses when none qualifies, and keeps its
// count right when a callback fails; and the disposed-instance key cache.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/LogFixture.h"
#include "writer_history/odbc/OdbcCache.h"
#include "writer_history/odbc/OdbcRecords.h"

namespace {

// Passed to the cache as callback user data. With fail set, onRemove returns before recording, so
// sns lists successful removals alone.
struct Removals {
    std::vector<uint32_t> sns; /* low halves, in removal order */
    bool fail = false;
};

int32_t onRemove(void *record, void *userData, struct VRAKWorker *)
{
    Removals *r = (Removals *)userData;
    if (r->fail) return 0;
    r->sns.push_back(((struct WriterHistoryOdbcSample *)record)->sn.low);
    return 1;
}

class OdbcCacheTest : public logtest::LogFixture {
protected:
    void TearDown() override
    {
        // The cache holds plain pointers into samples_, so it is deleted here, while the fixture's
        // members and the samples they own are still alive.
        WriterHistoryOdbcCache_delete(&cache_);
        logtest::LogFixture::TearDown();
    }
    void make(int32_t maximum)
    {
        // The cache gets the address of removals_, so a test can set fail after creation and the
        // next callback sees it. A failed ASSERT here leaves make() but not the calling test.
        ASSERT_EQ(WriterHistoryOdbcCache_new(&cache_, WriterHistoryOdbcCache_compareSn,
                                             WriterHistoryOdbcCache_canRemoveSample, onRemove, &removals_, maximum),
                  1);
    }
    struct WriterHistoryOdbcSample *sample(uint32_t sn, int32_t kind = 0, int32_t loans = 0)
    {
        // Each sample has its own heap block, so its address stays valid in the cache when the
        // vector grows. Evicted samples stay here too, because onRemove frees nothing.
        samples_.push_back(std::make_unique<struct WriterHistoryOdbcSample>());
        struct WriterHistoryOdbcSample *s = samples_.back().get();
        *s = {};
        s->sn = {0, sn};
        s->kind = kind;
        s->loanCount = loans;
        // Comes after sn is assigned, since the header must carry that number before the sample is
        // added.
        WriterHistoryOdbcSample_fillHeader(s, 1); /* the cache orders by the header's SN */
        return s;
    }
    struct WriterHistoryOdbcCache cache_ = {};
    Removals removals_;
    std::vector<std::unique_ptr<struct WriterHistoryOdbcSample>> samples_;
};

TEST_F(OdbcCacheTest, EvictsTheSmallestRemovableSample)
{
    make(3);
    /* Added out of order; SN 2 is on loan and SN 3 ends a coherent set. */
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(3, WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET), nullptr),
              1);
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(2, 0, 1), nullptr), 1);
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(7), nullptr), 1);
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(9), nullptr), 1);
    // Adding 9 found 2, 3 and 7 in a full cache. 2 is smallest but on loan and 3 ends a coherent
    // set, so 7 went, leaving 2, 3 and 9.
    EXPECT_EQ(removals_.sns, std::vector<uint32_t>({7}));
    EXPECT_EQ(cache_.nodeCount, 3);

    /* Only unremovable records left besides 9: 9 goes next. */
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(1), nullptr), 1);
    // The candidates are the records already held: 9 is evicted although the incoming 1 is
    // smaller, leaving 1, 2 and 3.
    EXPECT_EQ(removals_.sns, std::vector<uint32_t>({7, 9}));

    /* 1 is removable and smallest. */
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(11), nullptr), 1);
    EXPECT_EQ(removals_.sns, std::vector<uint32_t>({7, 9, 1}));

    /* 2 on loan, 3 ends a coherent set, 11 free: after 11 the cache is full
     * of records that may not go. */
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(12), nullptr), 1);
    logtest::clearCaptured();
    // Adding 12 pushed out 11, and 13 now pushes out 12. The cache is left with 2 (on loan), 3
    // (end of a coherent set) and 13 (on loan), so the next add finds nothing to evict.
    EXPECT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(13, 0, 1), nullptr), 1);
    samples_.back()->loanCount = 1;
    EXPECT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(14), nullptr), 0);
    EXPECT_TRUE(logtest::logged("cache full"));
    // The refused 14 left the count at the maximum, and the walk below shows that the three
    // records held are unchanged.
    EXPECT_EQ(cache_.nodeCount, 3);

    /* The cache order is SN order. */
    WriterHistoryOdbcCache_rewind(&cache_);
    void *record = nullptr;
    std::vector<uint32_t> order;
    // nextNode continues from the position set by the rewind and returns 0 after the last record,
    // which ends the loop.
    while (WriterHistoryOdbcCache_nextNode(&record, &cache_)) {
        order.push_back(((struct WriterHistoryOdbcSample *)record)->sn.low);
    }
    EXPECT_EQ(order, std::vector<uint32_t>({2, 3, 13}));
}

TEST_F(OdbcCacheTest, MaximumOneEvictsTheSingleRecordUnlessOnLoan)
{
    make(1);
    struct WriterHistoryOdbcSample *first = sample(1);
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, first, nullptr), 1);
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(2), nullptr), 1);
    EXPECT_EQ(removals_.sns, std::vector<uint32_t>({1}));
    // Puts 2, the record now held, on loan. This must precede the next call to sample(), which
    // appends 3 and makes samples_.back() mean that one. The cache reads loanCount at eviction
    // time, so a change made after the add still counts.
    samples_.back()->loanCount = 1;
    EXPECT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(3), nullptr), 0);
    EXPECT_EQ(cache_.nodeCount, 1);
}

TEST_F(OdbcCacheTest, NegativeMaximumNeverEvicts)
{
    make(-5);
    // Negative maxima are stored as -1, the value for no limit; -5 is such a case.
    EXPECT_EQ(cache_.maxNodeCount, -1);
    for (uint32_t sn = 1; sn <= 100; ++sn) ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(sn), nullptr), 1);
    EXPECT_TRUE(removals_.sns.empty());
    EXPECT_EQ(cache_.nodeCount, 100);
}

TEST_F(OdbcCacheTest, ADuplicateKeyIsRefusedWithoutEviction)
{
    // With -1 there is no limit; with 2 the cache is already full when the duplicate arrives. The
    // second pass shows that a duplicate is refused without giving up 5 or 6 to make room for it.
    for (const int32_t maximum : {-1, 2}) {
        SCOPED_TRACE(maximum);
        // On the first pass cache_ is still zeroed and was never created, so delete has to accept
        // that state as well as a filled cache.
        WriterHistoryOdbcCache_delete(&cache_);
        removals_ = {};
        make(maximum);
        ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(5), nullptr), 1);
        ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(6), nullptr), 1);
        logtest::clearCaptured();
        // This is a new object with the same sequence number, so the match is made on the key, not
        // on the record's address.
        EXPECT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(5), nullptr), 0);
        EXPECT_TRUE(logtest::logged("node already in cache"));
        EXPECT_EQ(cache_.nodeCount, 2);
        EXPECT_TRUE(removals_.sns.empty());
    }
}

TEST_F(OdbcCacheTest, FindAndAFailedRemovalCallback)
{
    make(-1);
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&cache_, sample(4), nullptr), 1);
    struct VRAKSequenceNumber key = {0, 4};
    void *found = nullptr;
    EXPECT_EQ(WriterHistoryOdbcCache_findNode(&found, &cache_, &key), 1);
    EXPECT_EQ(found, samples_.back().get());
    key.low = 5;
    EXPECT_EQ(WriterHistoryOdbcCache_findNode(&found, &cache_, &key), 0);
    // A miss also clears the output pointer, which still held the record from the previous lookup.
    EXPECT_EQ(found, nullptr);

    removals_.fail = true;
    logtest::clearCaptured();
    EXPECT_EQ(WriterHistoryOdbcCache_removeNode(&cache_, samples_.back().get(), nullptr), 0);
    EXPECT_TRUE(logtest::logged("on remove callback function"));
    // After a failed callback nodeCount and the list disagree: the count stays 1 while the record
    // can no longer be found. Code that runs after such a failure can't take nodeCount as the
    // length of the list.
    EXPECT_EQ(cache_.nodeCount, 1) << "count unchanged";
    key.low = 4;
    EXPECT_EQ(WriterHistoryOdbcCache_findNode(&found, &cache_, &key), 0) << "but out of the list";
}

TEST(OdbcCacheKeyHash, LengthFirstThenBytesUnsigned)
{
    struct MIGRtpsKeyHash a = {}, b = {};
    a.length = 4;
    b.length = 16;
    // All value bytes are zero here, so the lengths 4 and 16 alone decide the order.
    EXPECT_LT(WriterHistoryOdbcCache_compareKeyHash(&a, &b), 0);
    b.length = 4;
    a.value[3] = 0x80;
    b.value[3] = 0x01;
    // As a signed byte 0x80 would be -128 and sort below 0x01; compared unsigned it is 128 and
    // sorts above.
    EXPECT_GT(WriterHistoryOdbcCache_compareKeyHash(&a, &b), 0);
    b.value[3] = 0x80;
    b.value[10] = 1; /* beyond the length */
    // Index 10 lies past the length of 4, so the differing byte there is ignored and the keys are
    // equal.
    EXPECT_EQ(WriterHistoryOdbcCache_compareKeyHash(&a, &b), 0);
}

TEST(OdbcDisposedInstanceCache, AddsWhileRoomAndRemovesByMovingTheLast)
{
    struct WriterHistoryOdbcDisposedInstanceCache cache;
    ASSERT_EQ(WriterHistoryOdbcDisposedInstanceCache_initialize(&cache, 2), 1);
    struct MIGRtpsKeyHash k[3] = {};
    for (int i = 0; i < 3; ++i) {
        k[i].value[0] = (uint8_t)i;
        k[i].length = 16;
        // The cache has room for two keys, so the third add stores nothing but still raises
        // disposedCount to 3.
        WriterHistoryOdbcDisposedInstanceCache_add(&cache, &k[i]);
    }
    EXPECT_EQ(cache.count, 2);
    EXPECT_EQ(cache.disposedCount, 3) << "counted though not held";
    WriterHistoryOdbcDisposedInstanceCache_remove(&cache, &k[0]);
    EXPECT_EQ(cache.count, 1);
    // Removing the first entry moves the last one, k[1], into slot 0, so entries do not keep their
    // insertion order.
    EXPECT_EQ(cache.entries[0].value[0], 1);
    EXPECT_EQ(cache.disposedCount, 2);
    cache.disposedCount = -1;
    // A disposedCount of -1 means unknown. An add must not increment it, or it would become 0 and
    // read as a real count.
    WriterHistoryOdbcDisposedInstanceCache_add(&cache, &k[2]);
    EXPECT_EQ(cache.disposedCount, -1) << "unknown stays unknown";
    WriterHistoryOdbcDisposedInstanceCache_finalize(&cache);
}

} // namespace
