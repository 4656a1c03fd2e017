/* Reassembly of fragmented samples: order, bitmaps across nodes, the header
 * checks, resource limits and hostile fragment ranges and bodies. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "commend/CommendLog.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "osapi/memory/Cache.h"
#include "osapi/utility/RateLimiter.h"
#include "support/AllocFailureWalk.h"
#include "support/LargePages.h"
#include "support/LogFixture.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// Builds a number with a high part of 0, which is enough because the tests compare and print just
// the low part.
VRAKSequenceNumber sn(uint32_t low) { return VRAKSequenceNumber{0, low}; }

// Makes repeatable test octets. Since 31 is odd, the values run through all 256 octets before they
// repeat, so a fragment copied to the wrong offset shows up unless it is off by a multiple of 256.
// Two seeds that differ modulo 256 give a different octet at every index, and the tests use this
// to tell new data from old.
std::vector<char> pattern(size_t size, unsigned seed)
{
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = (char)((i * 31 + seed) & 0xFF);
    return bytes;
}

// Gives small limits that each test adjusts. The pool may hold 4 entries but a table just 3, so
// with one table the table limit is reached before the pool runs out. With
// dynamicSampleDataAllocation at 0, samples use pooled buffers of sampleDataSize, so 4097 octets
// are refused.
COMMENDFragmentedSampleTableResourcePoolProperty defaultProperty()
{
    COMMENDFragmentedSampleTableResourcePoolProperty p{};
    p.initialCount = 2;
    p.maxCount = 4;
    p.maxFragmentedSamplesPerTable = 3;
    p.maxFragmentsPerSample = 1024;
    p.sampleDataSize = 4096;
    p.sampleParamsSize = 64;
    p.dynamicSampleDataAllocation = 0;
    p.name = "test";
    // A value of 0 leaves the byte budget to the pool, which works out a finite default that has
    // room for at least one largest sample.
    p.maxBytesPerTable = 0;
    return p;
}

class FragmentedSampleTable : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // Turns on every log bit, because several tests check the text of the messages logged when
        // a call is refused.
        COMMENDLog_setBitmaps(0xFFFFFFFFu, 0xFFFFFFFFu);
    }
    // The table goes before the pool, because deleting a pool that still has tables is refused.
    // The null checks serve tests that delete both themselves and then clear the pointers.
    void TearDown() override
    {
        if (table != nullptr) COMMENDFragmentedSampleTable_delete(table);
        if (pool != nullptr) COMMENDFragmentedSampleTableResourcePool_delete(pool);
        LogFixture::TearDown();
    }
    // Overwrites both pointers without releasing what they held, so a test that needs a second
    // pool deletes the table, then the pool, and then calls this again.
    void make(const COMMENDFragmentedSampleTableResourcePoolProperty &property, VRAKFastBufferPool *external = nullptr)
    {
        pool = COMMENDFragmentedSampleTableResourcePool_new(&property, external);
        ASSERT_NE(pool, nullptr);
        table = COMMENDFragmentedSampleTable_new(pool);
        ASSERT_NE(table, nullptr);
    }
    // Asserts a sample with the given sizes. An empty params string is passed as a null buffer,
    // meaning the sample brings no params. The buffer points into the argument's own memory, yet
    // the params are read back long after the call, so the table has to keep a copy.
    int32_t assertSample(uint32_t number, uint32_t sampleSize, uint32_t fragmentSize, const std::string &params = "")
    {
        VRAKBuffer p{(int32_t)params.size(), const_cast<char *>(params.data())};
        // Reset to a value outside the expected reasons, so a refusal that set no reason could not
        // pass on the one left by an earlier call.
        reason = -1;
        const VRAKSequenceNumber s = sn(number);
        return COMMENDFragmentedSampleTable_assertSample(table, &s, sampleSize, fragmentSize,
                                                         params.empty() ? nullptr : &p, &reason);
    }
    /* Fragments [start, start + count) (1-based) of sample, cut from whole. */
    int32_t add(uint32_t number, const std::vector<char> &whole, uint32_t fragmentSize, uint32_t start, uint32_t count,
                int32_t bodyDelta = 0)
    {
        // The offset is computed in 64 bits and limited to the sample's end. Start 11 with
        // fragments of 100 in 1001 octets gives 1000 to 1001, a body of one octet. Start
        // 0xFFFFFFFF is limited to the end and gives an empty body, so hostile ranges can be sent
        // without reading outside whole. A start of 0 must not be passed here, because start - 1
        // would wrap.
        const size_t from = std::min(whole.size(), (size_t)((uint64_t)start - 1) * fragmentSize);
        const size_t to = std::max(from, std::min(whole.size(), (size_t)((uint64_t)start - 1 + count) * fragmentSize));
        std::vector<char> body(whole.begin() + (ptrdiff_t)from, whole.begin() + (ptrdiff_t)to);
        // A negative bodyDelta cuts octets off the end and a positive one appends 'X'. The size
        // stops at 0, so an empty body stays empty.
        body.resize((size_t)std::max<int64_t>(0, (int64_t)body.size() + bodyDelta), 'X');
        VRAKBuffer data{(int32_t)body.size(), body.data()};
        unsigned char info[16];
        // A recognisable value that complete() looks for, which shows that the info passed with a
        // fragment is the one handed back with the sample.
        memset(info, 0xA5, sizeof(info));
        const VRAKSequenceNumber s = sn(number);
        return COMMENDFragmentedSampleTable_addFragments(table, &s, start, count, &data, info);
    }
    // Returns false while getData has no whole sample to give, be it that fragments are missing or
    // that the number is not held. On success it copies data and params out, because the returned
    // buffers still belong to the table's entry. It also expects info to be present, so it suits
    // samples whose fragments came through add().
    bool complete(uint32_t number, std::vector<char> *dataOut = nullptr, std::string *paramsOut = nullptr)
    {
        VRAKBuffer data{}, params{};
        int32_t hasParams = -1, hasInfo = -1;
        unsigned char info[16] = {};
        const VRAKSequenceNumber s = sn(number);
        if (!COMMENDFragmentedSampleTable_getData(table, &s, &data, &hasParams, &params, &hasInfo, info)) return false;
        if (dataOut != nullptr) dataOut->assign(data.pointer, data.pointer + data.length);
        if (paramsOut != nullptr) *paramsOut = hasParams ? std::string(params.pointer, (size_t)params.length) : "";
        EXPECT_EQ(hasInfo, 1);
        EXPECT_EQ(info[0], 0xA5);
        return true;
    }
    // Shows the missing fragments as "base:bits". The base is a zero-based index, one less than
    // the fragment number, and a '1' marks a missing fragment. So "3:1001" means that indices 3
    // and 6, fragments 4 and 7, have not arrived. "none" stands for a complete sample as well as
    // for a number not held.
    std::string missing(uint32_t number)
    {
        MIGRtpsBitmap bitmap{};
        const VRAKSequenceNumber s = sn(number);
        if (!COMMENDFragmentedSampleTable_getMissingFragments(table, &s, &bitmap)) return "none";
        std::string text = std::to_string(bitmap.base.low) + ":";
        // Bits are stored from the top of each 32-bit word, so index 0 is 0x80000000 of the first
        // word and index 33 is 0x40000000 of the second.
        for (int32_t i = 0; i < bitmap.bitCount; ++i)
            text += (bitmap.bits[i / 32] & (0x80000000u >> (i % 32))) ? '1' : '0';
        return text;
    }

    // Both start as null, so TearDown copes with a test that stopped before or during make().
    COMMENDFragmentedSampleTableResourcePool *pool = nullptr;
    COMMENDFragmentedSampleTable *table = nullptr;
    int32_t reason = -1;
};

TEST_F(FragmentedSampleTable, ReassemblesInAnyOrderWithShortLastFragment)
{
    make(defaultProperty());
    /* 1001 octets in fragments of 100: 11 fragments, the last of 1 octet. */
    const std::vector<char> whole = pattern(1001, 7);
    ASSERT_EQ(assertSample(5, 1001, 100, "inline-qos"), 1);
    // Start and count pairs that together cover fragments 1 to 11 once each: 1-2, 3, 4-6, 7-8, 9
    // and 10-11. With no overlap, the sample can be complete only after the last pair, whatever
    // the order.
    std::vector<std::pair<uint32_t, uint32_t>> pieces = {{1, 2}, {3, 1}, {4, 3}, {7, 2}, {9, 1}, {10, 2}};
    // A fixed seed repeats the same order on each run, so a failure can be reproduced.
    std::mt19937 rng(3);
    std::shuffle(pieces.begin(), pieces.end(), rng);
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Checked before each piece is added, so completion reported even one piece too early
        // would fail.
        EXPECT_FALSE(complete(5));
        ASSERT_EQ(add(5, whole, 100, pieces[i].first, pieces[i].second), 1);
    }
    std::vector<char> data;
    std::string params;
    ASSERT_TRUE(complete(5, &data, &params));
    EXPECT_EQ(data, whole);
    EXPECT_EQ(params, "inline-qos");
    EXPECT_EQ(missing(5), "none");
    /* The entry stays until removed; removing a number not held is harmless. */
    EXPECT_EQ(table->sampleCount, 1);
    const VRAKSequenceNumber other = sn(6), five = sn(5);
    // Removing number 6, which is not held, also returns 1, so the return value does not tell
    // whether an entry was removed. The sampleCount checks do.
    EXPECT_EQ(COMMENDFragmentedSampleTable_removeSample(table, &other, 1), 1);
    EXPECT_EQ(table->sampleCount, 1);
    EXPECT_EQ(COMMENDFragmentedSampleTable_removeSample(table, &five, 1), 1);
    EXPECT_EQ(table->sampleCount, 0);
    EXPECT_EQ(table->bytesHeld, 0);
}

TEST_F(FragmentedSampleTable, BitmapNodesAndMissingFragmentIteration)
{
    auto property = defaultProperty();
    // Fragments of one octet make the fragment count equal the sample size, so 600 leaves room for
    // both samples here.
    property.sampleDataSize = 600;
    make(property);
    /* 256 fragments make one node, 257 two; the second node counts only its
     * first bit. */
    ASSERT_EQ(assertSample(1, 256, 1), 1);
    ASSERT_EQ(assertSample(2, 257, 1), 1);
    int nodes1 = 0, nodes2 = 0;
    // The list is in descending order by number, so the first node is sample 2 and the last is
    // sample 1. The cast relies on the list node standing at the start of the entry.
    for (auto *n = ((COMMENDFragmentedSampleInfo *)table->samplesBySn.sentinel.next)->bitmapNodes; n; n = n->next)
        ++nodes2;
    for (auto *n = ((COMMENDFragmentedSampleInfo *)table->samplesBySn.last)->bitmapNodes; n; n = n->next) ++nodes1;
    EXPECT_EQ(nodes1, 1);
    EXPECT_EQ(nodes2, 2);

    const std::vector<char> whole = pattern(257, 1);
    ASSERT_EQ(add(2, whole, 1, 1, 255), 1); /* index 255 and 256 missing */
    // Fragments 256 and 257 are both missing but lie in different nodes. One call reports the
    // first node that has a gap, so index 256 appears only after fragment 256 has arrived.
    EXPECT_EQ(missing(2), "255:1");
    ASSERT_EQ(add(2, whole, 1, 256, 1), 1);
    EXPECT_EQ(missing(2), "256:1");
    // Together these runs bring 1-3, 5-6 and 8-256 and leave out fragments 4 and 7. The bitmap
    // starts at the first gap and ends at the last one, which gives "3:1001".
    ASSERT_EQ(add(1, whole, 1, 1, 3), 1);
    ASSERT_EQ(add(1, whole, 1, 5, 2), 1);
    ASSERT_EQ(add(1, whole, 1, 8, 249), 1);
    EXPECT_EQ(missing(1), "3:1001");

    /* Iteration: lowest number first, one node at a time; without advancing
     * the same node comes again. */
    COMMENDFragmentedSampleInfoIterator it{};
    int32_t found = 0;
    ASSERT_EQ(COMMENDFragmentedSampleTable_getFirstMissingFragments(table, &it, &found), 1);
    ASSERT_EQ(found, 1);
    EXPECT_EQ(it.sn.low, 1u);
    EXPECT_EQ(it.missing.base.low, 3u);
    // The iterator was not advanced, so this call has to find sample 1 again. A caller can
    // therefore repeat a request before moving on.
    COMMENDFragmentedSampleTable_getNextMissingFragments(&it, &found);
    ASSERT_EQ(found, 1);
    EXPECT_EQ(it.sn.low, 1u);
    // Sample 1 has a single node, so advancing leads to sample 2. The first node of sample 2 is
    // full by now and is passed over, which is why the next base is 256.
    COMMENDFragmentedSampleTable_advanceIterator(&it);
    COMMENDFragmentedSampleTable_getNextMissingFragments(&it, &found);
    ASSERT_EQ(found, 1);
    EXPECT_EQ(it.sn.low, 2u);
    EXPECT_EQ(it.missing.base.low, 256u);
    EXPECT_EQ(it.missing.bitCount, 1);
    COMMENDFragmentedSampleTable_advanceIterator(&it);
    COMMENDFragmentedSampleTable_getNextMissingFragments(&it, &found);
    EXPECT_EQ(found, 0);

    // The last gap of sample 2 closes, while sample 1 in the same table still lacks two fragments
    // and must stay incomplete.
    ASSERT_EQ(add(2, whole, 1, 257, 1), 1);
    EXPECT_TRUE(complete(2));
    EXPECT_FALSE(complete(1));
}

// One set of header values and the expected outcome. A null logText means that nothing at all may
// be logged. The fragment size and count are 16 bits wide while the sizes and the start are 32, so
// their products can exceed 32 bits.
struct CheckCase {
    const char *name;
    uint32_t sampleSize;
    uint32_t maxSampleSize;
    uint16_t fragmentSize;
    uint16_t fragments;
    uint32_t start;
    int32_t ok;
    const char *logText;
};

class FragmentedSampleTableCheck : public FragmentedSampleTable, public ::testing::WithParamInterface<CheckCase> {};

// No sample is asserted first, because checkSizes judges the header values against the table's
// limits and needs no entry.
TEST_P(FragmentedSampleTableCheck, RefusesHostileHeaders)
{
    make(defaultProperty());
    const CheckCase &c = GetParam();
    // Drops whatever setting up the pool and table logged, so the check for an empty log covers
    // this call alone.
    logtest::clearCaptured();
    EXPECT_EQ(COMMENDFragmentedSampleTable_checkSizes(table, c.sampleSize, c.maxSampleSize, c.fragmentSize, c.fragments,
                                                      c.start),
              c.ok);
    if (c.logText != nullptr) {
        EXPECT_TRUE(logtest::logged(c.logText)) << logtest::allLogged();
    } else {
        EXPECT_EQ(logtest::allLogged(), "");
    }
}

// The cases sit on either side of each limit. 1000 octets in fragments of 100 are 10 fragments, so
// 9-10 passes and 9-11 does not; 1001 octets are 11, so 10-11 passes. StartAtEnd begins at (11 -
// 1) * 100 = 1000, the sample's end. StartWrapsIn32Bits begins at 16777216 * 256 = 4294967296,
// which would be 0 in 32 bits. ProductOverflow multiplies 65535 by 65535, giving 4294836225.
// AbovePooledBuffer is within the endpoint's 8192 but above the pool's 4096.
INSTANTIATE_TEST_SUITE_P(
    Cases, FragmentedSampleTableCheck,
    ::testing::Values(
        CheckCase{"Valid", 1000, 4096, 100, 2, 9, 1, nullptr},
        CheckCase{"LastFragmentShort", 1001, 4096, 100, 1, 11, 1, nullptr},
        CheckCase{"ZeroSample", 0, 4096, 100, 1, 1, 0, "sampleSize is 0"},
        CheckCase{"HugeSample", 0x80000000u, 0xFFFFFFFFu, 100, 1, 1, 0, "sampleSize is more than 2147483647"},
        CheckCase{"ZeroFragmentSize", 1000, 4096, 0, 1, 1, 0, "fragmentSize is 0"},
        CheckCase{"FragmentLargerThanSample", 10, 4096, 100, 1, 1, 0, "fragmentSize is more than sampleSize"},
        CheckCase{"NoFragments", 1000, 4096, 100, 0, 1, 0, "numFragmentsInSubmessage is 0"},
        CheckCase{"ProductOverflow", 2000000000u, 0xFFFFFFFFu, 65535, 65535, 1, 0,
                  "numFragmentsInSubmessage * fragmentSize is more than 2147483647"},
        CheckCase{"AboveEndpointMax", 3000, 2000, 100, 1, 1, 0, "Possible data corruption"},
        CheckCase{"StartZero", 1000, 4096, 100, 1, 0, 0, "fragmentStartingNumber * fragmentSize"},
        CheckCase{"StartAtEnd", 1000, 4096, 100, 1, 11, 0, "fragmentStartingNumber * fragmentSize"},
        CheckCase{"StartWrapsIn32Bits", 1000, 4096, 256, 1, 16777217u, 0, "fragmentStartingNumber * fragmentSize"},
        CheckCase{"RangePastLastFragment", 1000, 4096, 100, 3, 9, 0, "more than the fragment count"},
        CheckCase{"RangeEndsAtLastFragment", 1000, 4096, 100, 2, 9, 1, nullptr},
        CheckCase{"RangePastShortLastFragment", 1001, 4096, 100, 2, 11, 0, "more than the fragment count"},
        CheckCase{"RangeEndsAtShortLastFragment", 1001, 4096, 100, 2, 10, 1, nullptr},
        CheckCase{"AbovePooledBuffer", 5000, 8192, 100, 1, 1, 0, "is more than maxSampleSize (4096)"}),
    [](const ::testing::TestParamInfo<CheckCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* A sample of several bitmap nodes, its fragments in random runs that cross
 * node boundaries and overlap: every fragment lands in its own node, the
 * missing ones are reported per node, and a second sample reassembled in the
 * same (unzeroed) pooled buffer comes out exactly as sent. */
/* Samples large enough for large pages, pooled and allocated per sample,
 * and an odd fragment size, so fragments start at every alignment: the
 * reassembled bytes are the sent ones, the second time over a reused
 * buffer too. */
TEST_F(FragmentedSampleTable, LargeSamplesReassembleInRandomOrder)
{
    // 5242957 octets. In fragments of 60013 that makes 88, of which 87 are full and the last has
    // 21826 octets.
    constexpr uint32_t kSize = (5u << 20) + 77u;
    constexpr uint32_t kFragment = 60013u; /* odd: fragments at every alignment */
    constexpr uint32_t kFragments = (kSize + kFragment - 1) / kFragment;
    /* Pooled or allocated buffers, each written with memcpy and with
     * streaming stores (the threshold moved so this size takes either). */
    for (const int32_t variant : {0, 1, 2, 3}) {
        // The two bits of variant give the four combinations: 0 is pooled with memcpy, 1 allocated
        // with memcpy, 2 pooled with streaming and 3 allocated with streaming.
        const int32_t dynamic = variant & 1, stream = variant >> 1;
        SCOPED_TRACE(std::string(dynamic ? "allocated per sample" : "pooled") + (stream ? ", streamed" : ""));
        auto property = defaultProperty();
        property.sampleDataSize = kSize;
        // Allows exactly the number of fragments the sample has, so the limit itself must be
        // accepted.
        property.maxFragmentsPerSample = (int32_t)kFragments;
        property.dynamicSampleDataAllocation = dynamic;
        make(property);
        // A new pool takes its threshold from the cache settings. This is checked before the next
        // line replaces it.
        EXPECT_EQ(pool->streamingCopyFrom, (uint64_t)ORXOsapiCache_getStreamingCopyThreshold());
        // The threshold counts as reached when the size equals it, so kSize selects streaming for
        // this sample and kSize + 1 selects memcpy.
        pool->streamingCopyFrom = stream ? kSize : (uint64_t)kSize + 1;
        // The second round runs after the first sample's buffer was given back. Seeds 21 and 22
        // differ at every index, so an octet left over from the first round would be noticed.
        for (const unsigned seed : {21u, 22u}) {
            const std::vector<char> whole = pattern(kSize, seed);
            ASSERT_EQ(assertSample(seed, kSize, kFragment), 1);
            std::vector<uint32_t> order(kFragments);
            for (uint32_t f = 0; f < kFragments; ++f) order[f] = f + 1;
            std::shuffle(order.begin(), order.end(), std::mt19937(seed));
            for (const uint32_t f : order) ASSERT_EQ(add(seed, whole, kFragment, f, 1), 1);
            std::vector<char> data;
            ASSERT_TRUE(complete(seed, &data));
            EXPECT_TRUE(data == whole);
            const VRAKSequenceNumber s = sn(seed);
            /* A streamed sample's buffer is advised for large pages. */
            if (stream && testsupport::largePagesAvailable()) {
                VRAKBuffer held{}, params{};
                int32_t hasParams = 0, hasInfo = 0;
                ASSERT_EQ(
                    COMMENDFragmentedSampleTable_getData(table, &s, &held, &hasParams, &params, &hasInfo, nullptr), 1);
                // Rounds the pointer up to the next large page boundary, since the buffer need not
                // start on one. The negated address masked with the page size less one is the
                // distance to go: for a page size of 16 and address 20 it is 12, giving 32, and
                // for an aligned address it is 0. The page size has to be a power of two.
                const char *firstWhole =
                    held.pointer + (-(uintptr_t)held.pointer & (ORX_OSAPI_CACHE_LARGE_PAGE_SIZE - 1));
                EXPECT_EQ(testsupport::largePagesAdvised(firstWhole), 1);
            }
            COMMENDFragmentedSampleTable_removeSample(table, &s, 1);
        }
        // Each variant needs its own pool, so both are released here, table first. The pointers
        // are then cleared so that TearDown does not delete them again.
        COMMENDFragmentedSampleTable_delete(table);
        COMMENDFragmentedSampleTableResourcePool_delete(pool);
        table = nullptr;
        pool = nullptr;
    }
}

TEST_F(FragmentedSampleTable, ManyNodesInRandomOrderOverAReusedBuffer)
{
    auto property = defaultProperty();
    // Exactly the size of the sample, so the last fragment ends at the end of the pooled buffer's
    // configured size.
    property.sampleDataSize = 4000;
    make(property);
    const uint32_t fragments = 1000; /* 4 octets each: nodes of 256, 256, 256, 232 */
    // The table stays the same for both rounds while the number and the octets change, so nothing
    // from sample 11 may show up in sample 12.
    for (const unsigned seed : {11u, 12u}) {
        const uint32_t number = seed;
        const std::vector<char> whole = pattern(4000, seed);
        ASSERT_EQ(assertSample(number, 4000, 4), 1);
        /* The pooled buffer counts whole (its size rounded to a cache line). */
        EXPECT_EQ(table->bytesHeld, (int64_t)VRAKFastBufferPool_getBufferSize(pool->sampleDataPool) +
                                        4 * (int64_t)sizeof(COMMENDFragmentedSampleTableBitmapNode) +
                                        4 * (int64_t)sizeof(void *));
        std::vector<std::pair<uint32_t, uint32_t>> pieces;
        // Cuts 1 to 1000 into neighbouring runs of 1 to 40 fragments, with no gap or overlap, the
        // last one shortened to fit. For seed 11 the first run has 1 + (7 + 11) % 40 = 19
        // fragments, and the next starts at 20 and has 32.
        for (uint32_t start = 1; start <= fragments;) {
            const uint32_t count = std::min<uint32_t>(1 + (start * 7 + seed) % 40, fragments - start + 1);
            pieces.push_back({start, count});
            start += count;
        }
        std::mt19937 rng(seed);
        std::shuffle(pieces.begin(), pieces.end(), rng);
        /* Hold back the run with fragment 600 (node 2) and repeat some runs
         * with other octets, which must not overwrite the first ones. */
        auto held = std::find_if(pieces.begin(), pieces.end(),
                                 [](auto &p) { return p.first <= 600 && 600 < p.first + p.second; });
        ASSERT_NE(held, pieces.end());
        // Copied before the erase, which makes the iterator invalid. The run is needed again to
        // check the gap and to fill it.
        const auto last = *held;
        pieces.erase(held);
        // The seed is 100 higher, so every octet differs from whole and a single overwritten one
        // would break the final comparison.
        const std::vector<char> other = pattern(4000, seed + 100);
        for (size_t i = 0; i < pieces.size(); ++i) {
            ASSERT_EQ(add(number, whole, 4, pieces[i].first, pieces[i].second), 1);
            // The repeated run is accepted with 1 although its octets are not stored. A duplicate
            // is no error for the sender.
            if (i % 5 == 0) {
                ASSERT_EQ(add(number, other, 4, pieces[i].first, pieces[i].second), 1);
            }
        }
        EXPECT_FALSE(complete(number));
        const std::string gap = missing(number);
        // With the other runs in place, the gap is exactly the held-back run. It has at most 40
        // fragments and contains number 600, so it lies between 561 and 639, inside the node for
        // 513 to 768. One bitmap can therefore describe it whole, with a base one below its first
        // number and one '1' per fragment.
        EXPECT_EQ(gap.substr(0, gap.find(':')), std::to_string(last.first - 1));
        EXPECT_EQ(gap.substr(gap.find(':') + 1), std::string(last.second, '1'));
        ASSERT_EQ(add(number, whole, 4, last.first, last.second), 1);
        std::vector<char> data;
        ASSERT_TRUE(complete(number, &data));
        EXPECT_EQ(data, whole);
        const VRAKSequenceNumber s = sn(number);
        COMMENDFragmentedSampleTable_removeSample(table, &s, 1);
        EXPECT_EQ(table->bytesHeld, 0);
    }
}

TEST_F(FragmentedSampleTable, AssertRefusalsLeaveTheTableAsItWas)
{
    make(defaultProperty());
    ASSERT_EQ(assertSample(10, 1000, 100), 1);
    // The refusals that follow have to leave this figure unchanged, so memory taken on the way to
    // a refusal must be given back and uncounted.
    const int64_t held = table->bytesHeld;

    /* Same number, other sizes: inconsistent, the entry untouched. */
    EXPECT_EQ(assertSample(10, 1000, 50), 0);
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_INCONSISTENT);
    EXPECT_EQ(assertSample(10, 900, 100), 0);
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_INCONSISTENT);
    /* Same sizes again: the same entry. */
    EXPECT_EQ(assertSample(10, 1000, 100), 1);
    EXPECT_EQ(table->sampleCount, 1);

    // 4096 octets in fragments of 2 are 2048 fragments, above the 1024 allowed, although the size
    // itself just fits the buffer.
    EXPECT_EQ(assertSample(11, 4096, 2), 0);
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_TOO_MANY_FRAGMENTS);
    // One octet more than a pooled buffer holds. The reason is INVALID, unlike a lack of room,
    // which removing other samples could cure.
    EXPECT_EQ(assertSample(11, 4097, 100), 0);
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_INVALID);
    EXPECT_EQ(assertSample(11, 0, 100), 0);
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_INVALID);
    /* Params larger than a params buffer are refused, not copied past it. */
    EXPECT_EQ(assertSample(11, 1000, 100, std::string(65, 'p')), 0);
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_TOO_LARGE) << "no eviction makes room for it";
    EXPECT_EQ(table->sampleCount, 1);
    EXPECT_EQ(table->bytesHeld, held);

    /* Table full at maxFragmentedSamplesPerTable (3). */
    ASSERT_EQ(assertSample(12, 100, 10), 1);
    ASSERT_EQ(assertSample(8, 100, 10), 1);
    EXPECT_EQ(assertSample(9, 100, 10), 0);
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES);
    EXPECT_TRUE(logtest::logged("maxFragmentedSamplesPerTable exceeded"));
    /* Descending order by number. */
    std::vector<uint32_t> order;
    for (VRAKInlineListNode *n = table->samplesBySn.sentinel.next; n; n = n->next)
        order.push_back(((COMMENDFragmentedSampleInfo *)n)->sn.low);
    EXPECT_EQ(order, (std::vector<uint32_t>{12, 10, 8}));

    const VRAKSequenceNumber ten = sn(10);
    // The limit is exclusive: 8 goes while 10 itself stays with 12. The freed place is what lets
    // sample 9 in below.
    COMMENDFragmentedSampleTable_removeSamplesBeforeSn(table, &ten);
    EXPECT_EQ(table->sampleCount, 2);
    EXPECT_EQ(assertSample(9, 100, 10), 1);
}

/* The table keeps the entry it found last: what a later call of the same
 * sample may still change (params, a refusal) goes past it. */
TEST_F(FragmentedSampleTable, KeptEntryStillTakesParamsAndRefusals)
{
    make(defaultProperty());
    const std::vector<char> whole = pattern(1000, 3);
    ASSERT_EQ(assertSample(5, 1000, 100), 1);
    ASSERT_EQ(add(5, whole, 100, 1, 1), 1);
    const int64_t held = table->bytesHeld;
    /* Params that come with a later fragment are attached once. */
    ASSERT_EQ(assertSample(5, 1000, 100, "qos"), 1);
    // The three octets of "qos" are added to the byte count, without a terminator.
    EXPECT_EQ(table->bytesHeld, held + 3);
    // Accepted, yet the count stays the same: the params already attached are kept and the new
    // ones ignored.
    EXPECT_EQ(assertSample(5, 1000, 100, "other"), 1);
    EXPECT_EQ(table->bytesHeld, held + 3);
    // One has a negative length, the other a length of 4 without memory behind it. Both must be
    // refused even though the entry already has params and would ignore good ones.
    VRAKBuffer negative{-1, nullptr}, dangling{4, nullptr};
    const VRAKSequenceNumber five = sn(5);
    for (const VRAKBuffer *bad : {&negative, &dangling}) {
        reason = -1;
        EXPECT_EQ(COMMENDFragmentedSampleTable_assertSample(table, &five, 1000, 100, bad, &reason), 0);
        EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_INVALID);
    }
    ASSERT_EQ(add(5, whole, 100, 2, 9), 1);
    std::string params;
    ASSERT_TRUE(complete(5, nullptr, &params));
    EXPECT_EQ(params, "qos");
}

/* Every way an entry leaves the table while it is the one found last: the
 * number is no longer held, and asserting it again makes a fresh entry. */
enum class Removal { Sample, SampleKeepingBuffer, BeforeSn, OldestEntry };

std::string removalName(Removal removal)
{
    // Indexed by the enum's value, so the names have to stay in the order in which Removal
    // declares them.
    static const char *const names[] = {"Sample", "SampleKeepingBuffer", "BeforeSn", "OldestEntry"};
    return names[(int)removal];
}

class FragmentedSampleTableRemoval : public FragmentedSampleTable, public ::testing::WithParamInterface<Removal> {};

TEST_P(FragmentedSampleTableRemoval, RemovedEntryIsNotFoundAgain)
{
    make(defaultProperty());
    const std::vector<char> whole = pattern(1000, 9);
    ASSERT_EQ(assertSample(5, 1000, 100), 1);
    // Sample 4 is created second and has the lower number, so 5 is both the oldest entry and the
    // first in the list by number. The removals below rely on both.
    ASSERT_EQ(assertSample(4, 1000, 100), 1);
    ASSERT_EQ(add(5, whole, 100, 1, 1), 1);
    EXPECT_FALSE(complete(5)); /* sample 5 is the one found last */
    const VRAKSequenceNumber five = sn(5), six = sn(6);
    char *buffer = nullptr;
    switch (GetParam()) {
    case Removal::Sample: COMMENDFragmentedSampleTable_removeSample(table, &five, 1); break;
    case Removal::SampleKeepingBuffer:
        // The pointer is read before the removal, because the entry may not be used afterwards.
        // With 0 as the last argument the buffer is left to the caller, who has to return it to
        // the pool at the end.
        buffer = ((COMMENDFragmentedSampleInfo *)table->samplesBySn.sentinel.next)->sampleData;
        COMMENDFragmentedSampleTable_removeSample(table, &five, 0);
        break;
    // Everything below 6 goes, so sample 4 leaves too and the table ends up empty.
    case Removal::BeforeSn: COMMENDFragmentedSampleTable_removeSamplesBeforeSn(table, &six); break;
    case Removal::OldestEntry: {
        /* An eviction as the readers make it: the oldest, 5, goes. */
        VRAKInlineListNode *oldest = VRAKInlineList_getLast(&table->samplesByCreation);
        // The creation node is not at the start of the entry, so its offset is subtracted to get
        // from the node back to the entry.
        COMMENDFragmentedSampleTable_removeEntry(
            table,
            (COMMENDFragmentedSampleInfo *)((char *)oldest - offsetof(COMMENDFragmentedSampleInfo, byCreationNode)), 1);
        break;
    }
    }
    const int32_t left = GetParam() == Removal::BeforeSn ? 0 : 1;
    EXPECT_EQ(table->sampleCount, left);
    EXPECT_FALSE(complete(5));
    EXPECT_EQ(missing(5), "none");
    logtest::clearCaptured();
    // Fragments for a number no longer held are refused. Had the removed entry still been found,
    // this call would have completed the sample.
    EXPECT_EQ(add(5, whole, 100, 2, 9), 0);
    EXPECT_TRUE(logtest::logged("Fragment bitmap")) << logtest::allLogged();

    ASSERT_EQ(assertSample(5, 1000, 100), 1);
    EXPECT_EQ(table->sampleCount, left + 1);
    // All ten bits are set again, so the new entry does not remember that fragment 1 had arrived
    // before the removal.
    EXPECT_EQ(missing(5), "0:1111111111");
    ASSERT_EQ(add(5, whole, 100, 1, 10), 1);
    std::vector<char> data;
    ASSERT_TRUE(complete(5, &data));
    EXPECT_EQ(data, whole);
    // Hands the kept buffer back while its pool still exists, since TearDown deletes the pool
    // after this.
    if (buffer != nullptr) VRAKFastBufferPool_returnBuffer(pool->sampleDataPool, buffer);
}

INSTANTIATE_TEST_SUITE_P(Ways, FragmentedSampleTableRemoval,
                         ::testing::Values(Removal::Sample, Removal::SampleKeepingBuffer, Removal::BeforeSn,
                                           Removal::OldestEntry),
                         [](const ::testing::TestParamInfo<Removal> &caseInfo) { return removalName(caseInfo.param); });

TEST_F(FragmentedSampleTable, PoolExhaustionAndByteBudgetGiveOutOfResources)
{
    auto property = defaultProperty();
    // The table limit of 10 is out of reach with two pool entries, so the refusal below comes from
    // the pool and not from the table.
    property.maxCount = 2;
    property.maxFragmentedSamplesPerTable = 10;
    make(property);
    COMMENDFragmentedSampleTable *second = COMMENDFragmentedSampleTable_new(pool);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(assertSample(1, 100, 10), 1);
    ASSERT_EQ(assertSample(2, 100, 10), 1);
    /* Pool of two entries spent across tables. */
    int32_t r = -1;
    const VRAKSequenceNumber three = sn(3);
    EXPECT_EQ(COMMENDFragmentedSampleTable_assertSample(second, &three, 100, 10, nullptr, &r), 0);
    EXPECT_EQ(r, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES);
    /* Deleting the pool while tables exist is refused and changes nothing. */
    logtest::clearCaptured();
    COMMENDFragmentedSampleTableResourcePool_delete(pool);
    EXPECT_TRUE(logtest::logged("!delete COMMENDFragmentedSampleTableResourcePool"));
    // Sample 3 is refused before this and accepted after it with the same arguments, so deleting a
    // table must return its entries to the shared pool.
    COMMENDFragmentedSampleTable_delete(table); /* returns both entries */
    table = nullptr;
    EXPECT_EQ(COMMENDFragmentedSampleTable_assertSample(second, &three, 100, 10, nullptr, &r), 1);
    COMMENDFragmentedSampleTable_delete(second);
    // With no table left, the pool may be deleted, unlike in the attempt above.
    EXPECT_EQ(pool->tableCount, 0);

    /* A byte budget per table: dynamic buffers of any size up to it. */
    COMMENDFragmentedSampleTableResourcePool_delete(pool);
    property = defaultProperty();
    property.dynamicSampleDataAllocation = 1;
    // Room for one sample of 60000 octets with its bitmap, but not for two, which need 120000 for
    // their data alone.
    property.maxBytesPerTable = 100000;
    property.maxFragmentedSamplesPerTable = 10;
    make(property);
    ASSERT_EQ(assertSample(1, 60000, 1000), 1);
    EXPECT_EQ(assertSample(2, 60000, 1000), 0);
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES);
    EXPECT_TRUE(logtest::logged("maxBytesPerTable exceeded"));
    /* One sample above the whole budget never fits, whatever is evicted. */
    EXPECT_EQ(assertSample(3, 150000, 1000), 0);
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_TOO_LARGE);
    const VRAKSequenceNumber one = sn(1);
    // Once the first sample is gone the same request succeeds, which is the difference between
    // OUT_OF_RESOURCES and TOO_LARGE: one can be cured by removing entries, the other cannot.
    COMMENDFragmentedSampleTable_removeSample(table, &one, 1);
    EXPECT_EQ(assertSample(2, 60000, 1000), 1);
}

/* A pooled buffer is charged at its full size: a writer announcing many
 * tiny fragmented samples holds no more buffers than its byte budget pays
 * for, and another writer's table still gets room from the pool. */
TEST_F(FragmentedSampleTable, PooledBuffersChargeTheirFullSize)
{
    constexpr uint32_t kBound = 1u << 20;
    auto property = defaultProperty();
    property.initialCount = 0;
    // More entries than the byte budget pays for, so the loop below ends on the budget and leaves
    // pool entries for the second table.
    property.maxCount = 16;
    property.maxFragmentedSamplesPerTable = 1024;
    property.sampleDataSize = kBound;
    property.maxBytesPerTable = 8 * (int64_t)kBound;
    make(property);
    // Samples of just 200 octets, each charged a buffer of 1 MiB. Seven of them and their bitmap
    // nodes fit into 8 MiB. An eighth would use up the budget with its buffer alone, leaving
    // nothing for the nodes.
    uint32_t held = 0;
    while (held < 16 && assertSample(held + 1, 200, 100) == 1) ++held;
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES);
    EXPECT_EQ(held, 7u); /* 8 buffers would exceed the budget by their bitmap nodes */
    EXPECT_LE(table->bytesHeld, property.maxBytesPerTable);
    EXPECT_GE(table->bytesHeld, (int64_t)held * kBound);

    COMMENDFragmentedSampleTable *second = COMMENDFragmentedSampleTable_new(pool);
    ASSERT_NE(second, nullptr);
    int32_t r = -1;
    const VRAKSequenceNumber one = sn(1);
    EXPECT_EQ(COMMENDFragmentedSampleTable_assertSample(second, &one, 200, 100, nullptr, &r), 1);
    // Deleted here because TearDown knows only the first table, and the pool could not be deleted
    // while this one exists.
    COMMENDFragmentedSampleTable_delete(second);
}

/* Sample buffers start on a cache line, pooled or made to the sample's size,
 * and a sample reassembled from fragments of odd size and alignment comes
 * out whole. */
TEST_F(FragmentedSampleTable, SampleBuffersStartOnACacheLine)
{
    for (const int32_t dynamic : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "dynamic " << dynamic);
        auto property = defaultProperty();
        property.dynamicSampleDataAllocation = dynamic;
        property.maxFragmentedSamplesPerTable = 10;
        make(property);
        // 997 octets in fragments of 13 are 77 fragments, the last with 997 - 76 * 13 = 9 octets.
        const std::vector<char> whole = pattern(997, 5);
        // Three samples are held at once, so the alignment is checked on three different buffers
        // and not on one that is reused.
        for (uint32_t number = 1; number <= 3; ++number) {
            ASSERT_EQ(assertSample(number, 997, 13), 1);
            const VRAKSequenceNumber s = sn(number);
            const COMMENDFragmentedSampleInfo *entry = nullptr;
            // Looks the entry up in the list itself, since the address of the buffer is needed
            // before the sample is complete and getData would still refuse.
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&table->samplesBySn); n != nullptr; n = n->next) {
                const auto *e = reinterpret_cast<const COMMENDFragmentedSampleInfo *>(n);
                if (VRAKSequenceNumber_compareValues(&e->sn, &s) == 0) entry = e;
            }
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ((uintptr_t)entry->sampleData % 64, 0u);
        }
        // Last fragment first, so the short one arrives before the table has seen a full one.
        for (uint32_t f = 77; f >= 1; --f) ASSERT_EQ(add(2, whole, 13, f, 1), 1);
        std::vector<char> data;
        ASSERT_TRUE(complete(2, &data));
        EXPECT_EQ(data, whole);
        COMMENDFragmentedSampleTable_delete(table);
        table = nullptr;
        COMMENDFragmentedSampleTableResourcePool_delete(pool);
        pool = nullptr;
    }
}

TEST_F(FragmentedSampleTable, UnlimitedFragmentsMeansAFiniteDefault)
{
    auto property = defaultProperty();
    property.maxFragmentsPerSample = -1;
    property.dynamicSampleDataAllocation = 1;
    // A budget of 4 GiB, so the first two refusals below come from the fragment limit and not from
    // the bytes.
    property.maxBytesPerTable = (int64_t)1 << 32;
    make(property);
    /* A 2 GiB sample in fragments of one octet would need 2^31 bits. */
    EXPECT_EQ(assertSample(1, 0x7FFFFFFFu, 1), 0);
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_TOO_MANY_FRAGMENTS);
    EXPECT_EQ(assertSample(1, COMMEND_FRAGMENTED_SAMPLE_TABLE_FRAGMENTS_PER_SAMPLE_DEFAULT + 1, 1), 0);
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_TOO_MANY_FRAGMENTS);
    // 4096 fragments of 256 octets, within the default limit and above the 1024 that the other
    // tests set.
    EXPECT_EQ(assertSample(1, 1 << 20, 1 << 8), 1);
    /* The default budget never refuses one largest sample. */
    COMMENDFragmentedSampleTable_delete(table);
    table = nullptr;
    COMMENDFragmentedSampleTableResourcePool_delete(pool);
    property = defaultProperty();
    property.maxFragmentsPerSample = -1;
    property.sampleDataSize = 70u << 20;
    property.dynamicSampleDataAllocation = 1;
    make(property);
    // No budget was given, so the pool derives it from sampleDataSize, and it must not fall below
    // that size.
    EXPECT_GE(pool->property.maxBytesPerTable, (int64_t)(70u << 20));
    EXPECT_EQ(assertSample(1, 70u << 20, 65000), 1);
    /* Nor one that uses every fragment the pool allows: its bitmap nodes
     * and their index count too. */
    COMMENDFragmentedSampleTable_delete(table);
    table = nullptr;
    COMMENDFragmentedSampleTableResourcePool_delete(pool);
    property = defaultProperty();
    property.sampleDataSize = 70u << 20;
    // 71680 fragments of 1024 octets need 280 bitmap nodes of 256. Their memory comes on top of
    // the 70 MiB of data, so a budget of just the data size would refuse this sample.
    property.maxFragmentsPerSample = (70 << 20) / 1024;
    property.dynamicSampleDataAllocation = 1;
    make(property);
    EXPECT_EQ(assertSample(1, 70u << 20, 1024), 1);
}

TEST_F(FragmentedSampleTable, HostileFragmentsAreDroppedWithoutChange)
{
    make(defaultProperty());
    const std::vector<char> whole = pattern(1000, 9);
    ASSERT_EQ(assertSample(3, 1000, 100), 1);
    const std::string before = missing(3);

    /* A short body for fragments that are not the last: dropped. */
    EXPECT_EQ(add(3, whole, 100, 2, 2, -1), 0);
    /* A body shorter than the real last fragment: dropped. */
    EXPECT_EQ(add(3, whole, 100, 10, 1, -1), 0);
    /* A range past the last fragment, a start of 0, no fragments. */
    EXPECT_EQ(add(3, whole, 100, 10, 2), 0);
    // In 32 bits the end of this range would wrap around to a small number and look valid, so the
    // check has to hold without wrapping.
    EXPECT_EQ(add(3, whole, 100, 0xFFFFFFFFu, 2), 0);
    const VRAKSequenceNumber three = sn(3);
    VRAKBuffer empty{0, nullptr};
    // Called directly, because add() works out its body from start - 1 and cannot express a start
    // of 0.
    EXPECT_EQ(COMMENDFragmentedSampleTable_addFragments(table, &three, 0, 1, &empty, nullptr), 0);
    EXPECT_EQ(COMMENDFragmentedSampleTable_addFragments(table, &three, 1, 0, &empty, nullptr), 0);
    /* A number not held. */
    EXPECT_EQ(add(4, whole, 100, 1, 1), 0);
    EXPECT_EQ(missing(3), before);
    EXPECT_TRUE(logtest::logged("is shorter than fragments"));

    /* A body longer than its fragments writes only them; a fragment sent
     * again with other octets keeps its first data. */
    ASSERT_EQ(add(3, whole, 100, 3, 8), 1);
    // The body has 250 octets for one fragment of 100. The 150 'X' octets behind it must not reach
    // the buffer or mark fragment 2 as received, which the next step depends on.
    ASSERT_EQ(add(3, whole, 100, 1, 1, +150), 1);
    std::vector<char> forged(200, 'Z');
    VRAKBuffer forgedBody{(int32_t)forged.size(), forged.data()};
    // The range covers fragment 2, still missing, and fragment 3, already held. The call succeeds
    // and takes 2 while 3 keeps its octets, so 'Z' ends up at 100 to 199 and nowhere else.
    ASSERT_EQ(COMMENDFragmentedSampleTable_addFragments(table, &three, 2, 2, &forgedBody, nullptr), 1);
    std::vector<char> data;
    ASSERT_TRUE(complete(3, &data));
    std::vector<char> expected = whole;
    std::fill(expected.begin() + 100, expected.begin() + 200, 'Z'); /* fragment 2 was new */
    EXPECT_EQ(data, expected);
}

TEST_F(FragmentedSampleTable, ExternalDataPoolBufferHandedOn)
{
    VRAKFastBufferPoolProperty p = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    VRAKFastBufferPool *external =
        VRAKFastBufferPool_newWithParams(512, 8, nullptr, nullptr, nullptr, nullptr, &p, nullptr, 0);
    ASSERT_NE(external, nullptr);
    auto property = defaultProperty();
    // With -1 the params have no fixed size, so 100 octets are accepted where the default of 64
    // would refuse them.
    property.sampleParamsSize = -1;
    make(property, external);
    const std::vector<char> whole = pattern(300, 2);
    ASSERT_EQ(assertSample(1, 300, 100, std::string(100, 'q')), 1);
    // The limit comes from the external pool's 512 octets, although sampleDataSize still says
    // 4096.
    EXPECT_EQ(assertSample(2, 513, 100), 0); /* larger than the caller's buffers */
    EXPECT_EQ(reason, COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_INVALID);
    ASSERT_EQ(add(1, whole, 100, 1, 3), 1);
    VRAKBuffer data{}, params{};
    int32_t hasParams = 0, hasInfo = 0;
    const VRAKSequenceNumber one = sn(1);
    ASSERT_EQ(COMMENDFragmentedSampleTable_getData(table, &one, &data, &hasParams, &params, &hasInfo, nullptr), 1);
    EXPECT_EQ(hasParams, 1);
    EXPECT_EQ(params.length, 100);
    char *handedOn = data.pointer;
    // With 0 the entry leaves the table but the data buffer does not go back to its pool. From
    // here on the caller owns it and has to return it, as done below.
    COMMENDFragmentedSampleTable_removeSample(table, &one, 0);
    EXPECT_EQ(memcmp(handedOn, whole.data(), whole.size()), 0); /* still the caller's */
    VRAKFastBufferPool_returnBuffer(external, handedOn);
    COMMENDFragmentedSampleTable_delete(table);
    table = nullptr;
    COMMENDFragmentedSampleTableResourcePool_delete(pool);
    pool = nullptr;
    // Deleted last, after the table and the resource pool that took buffers from it. The caller
    // made this pool, so the caller deletes it.
    VRAKFastBufferPool_delete(external); /* the pool left it alone */
}

TEST(FragmentedSampleTableAlloc, CreationFailuresLeakNothing)
{
    // The body creates and deletes everything it uses and returns true only if each step worked.
    // On a failure it first releases what exists by then, so memory still held afterwards would
    // come from the failed call itself.
    const allocwalk::Result r = allocwalk::walk([] {
        COMMENDFragmentedSampleTableResourcePoolProperty property = defaultProperty();
        property.sampleParamsSize = -1;
        COMMENDFragmentedSampleTableResourcePool *pool =
            COMMENDFragmentedSampleTableResourcePool_new(&property, nullptr);
        if (pool == nullptr) return false;
        COMMENDFragmentedSampleTable *table = COMMENDFragmentedSampleTable_new(pool);
        if (table == nullptr) {
            COMMENDFragmentedSampleTableResourcePool_delete(pool);
            return false;
        }
        int32_t reason = -1;
        const VRAKSequenceNumber one{0, 1};
        char params[8] = "abcdefg";
        VRAKBuffer p{8, params};
        // 400 fragments of 10 octets need two bitmap nodes, and the params need memory of their
        // own, so this call has several places to fail. The result is kept until both deletions
        // are done, so a refused sample is followed by the same cleanup as an accepted one.
        const int32_t ok = COMMENDFragmentedSampleTable_assertSample(table, &one, 4000, 10, &p, &reason);
        COMMENDFragmentedSampleTable_delete(table);
        COMMENDFragmentedSampleTableResourcePool_delete(pool);
        return ok == 1;
    });
    EXPECT_TRUE(r.completed);
}

} // namespace
