/*
 * Checks how a content filter property is parsed out of one contiguous block and how it is then
 * copied into storage of its own. The fixture offers a destination pre-filled with marker values,
 * and sources are built from a byte string plus an announced parameter count, so a refused parse
 * shows by the markers that survive. Separate copies start from a parsed property and are balanced
 * against the heap's outstanding block count. The last test stands apart from the fixture and
 * checks which argument lands in which field of the filter sample info.
 */
#include "pres/common/ContentFilterProperty.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "mig/rtps/Rtps.h"
#include "osapi/memory/Heap.h"
#include "pres/common/PresCommonTestSupport.h"

namespace {

class ContentFilterTest : public prestest::PresLogTest {
protected:
    /* A contiguous source over bytes with the announced parameter count. */
    struct Source {
        // property.buffer points into bytes, so the two belong together. Returning or moving a
        // Source keeps the vector's storage and the pointer valid, whereas a copied Source would
        // still point at the original's bytes.
        std::vector<uint8_t> bytes;
        struct PRESContentFilterProperty property {};
    };
    static Source source(const std::string &block, int32_t count)
    {
        Source s;
        s.bytes.assign(block.begin(), block.end());
        s.property.maximum = (int32_t)s.bytes.size();
        s.property.length = (uint32_t)s.bytes.size();
        s.property.buffer = s.bytes.empty() ? nullptr : s.bytes.data();
        s.property.parameterCount = count;
        return s;
    }
    void SetUp() override
    {
        PresLogTest::SetUp();
        // Markers for the refusal tests: no source here has length 77 or count 5, so a write to
        // either field would show.
        memset(dstBytes_, 0xEE, sizeof(dstBytes_));
        dst_.maximum = sizeof(dstBytes_);
        dst_.buffer = dstBytes_;
        dst_.length = 77;
        dst_.parameterCount = 5;
    }
    uint8_t dstBytes_[64];
    struct PRESContentFilterProperty dst_ {};
};

// With terminators the four strings take 4 + 6 + 7 + 7 = 24 bytes and the parameter 3, giving 27.
// The explicit length keeps the embedded NULs. The literal is split because \0 directly followed
// by 42 would be read as the octal escape \042.
const std::string kBlock("cft\0Topic\0DDSSQL\0x > %0\0"
                         "42\0",
                         27);

TEST_F(ContentFilterTest, ContiguousBlockParsesIntoItsStringsAndParameters)
{
    Source s = source(kBlock, 1);
    ASSERT_EQ(PRESContentFilterProperty_copyContiguous(&dst_, &s.property), 1);
    EXPECT_EQ(dst_.length, 27u);
    EXPECT_STREQ(dst_.contentFilterName, "cft");
    EXPECT_STREQ(dst_.relatedTopicName, "Topic");
    EXPECT_STREQ(dst_.filterName, "DDSSQL");
    EXPECT_STREQ(dst_.filterExpression, "x > %0");
    EXPECT_STREQ((const char *)dst_.parameters, "42");
    EXPECT_EQ(dst_.parameterCount, 1);
    // The parsed strings are pointers into the destination's own block, so the first one starts at
    // its byte 0.
    EXPECT_EQ((const uint8_t *)dst_.contentFilterName, dstBytes_);
}

struct BadBlock {
    std::string block;
    int32_t count;
    const char *message;
};

class ContentFilterRefusal : public ContentFilterTest, public ::testing::WithParamInterface<BadBlock> {};

TEST_P(ContentFilterRefusal, RefusesAndLeavesTheDestinationAlone)
{
    Source s = source(GetParam().block, GetParam().count);
    EXPECT_EQ(PRESContentFilterProperty_copyContiguous(&dst_, &s.property), 0);
    EXPECT_TRUE(logged(GetParam().message));
    EXPECT_EQ(dst_.length, 77u);
    EXPECT_EQ(dst_.parameterCount, 5);
    EXPECT_EQ(dst_.contentFilterName, nullptr);
    EXPECT_EQ(dstBytes_[0], 0xEE);
}

// The first three blocks end inside a string: 22 bytes, for example, stop after "x > 1" without
// its NUL. "a\0b\0" ends exactly where the filter name should start. The last three disagree on
// parameters: kBlock holds one, and the appended "7" is a second without a terminator.
INSTANTIATE_TEST_SUITE_P(Blocks, ContentFilterRefusal,
                         ::testing::Values(BadBlock{std::string("cft\0Topic\0DDSSQL\0x > 1", 22), 0,
                                                    "filterExpression exceeds content filter length"},
                                           BadBlock{std::string("cft", 3), 0, "contentFilterName exceeds"},
                                           BadBlock{std::string("cft\0Top", 7), 0, "relatedTopicName exceeds"},
                                           BadBlock{std::string("a\0b\0", 4), 0, "filterName exceeds"},
                                           BadBlock{kBlock, 2, "parameter count (2) does not match"},
                                           BadBlock{kBlock, -1, "parameter count (-1) does not match"},
                                           BadBlock{kBlock + "7", 2, "does not match"}));

TEST_F(ContentFilterTest, SmallDestinationAndEmptySourceCases)
{
    Source s = source(kBlock, 1);
    // One byte less than the 27 the block needs.
    dst_.maximum = 26;
    EXPECT_EQ(PRESContentFilterProperty_copyContiguous(&dst_, &s.property), 0);
    EXPECT_TRUE(logged("dst max (26) < src length (27)"));
    // An empty source succeeds, and its announced count of 3 is not taken over: the destination
    // ends with length 0 and count 0.
    Source empty = source("", 3);
    EXPECT_EQ(PRESContentFilterProperty_copyContiguous(&dst_, &empty.property), 1);
    EXPECT_EQ(dst_.length, 0u);
    EXPECT_EQ(dst_.parameterCount, 0);
}

TEST_F(ContentFilterTest, SeparateCopyOwnsItsStringsAndChecksTheRemainder)
{
    Source s = source(kBlock, 1);
    struct PRESContentFilterProperty parsed = {};
    std::vector<uint8_t> room(64);
    parsed.maximum = 64;
    parsed.buffer = room.data();
    ASSERT_EQ(PRESContentFilterProperty_copyContiguous(&parsed, &s.property), 1);

    // Baseline for the leak check at the end. The parsed property lives in the vector, so only
    // what the copies allocate moves this count.
    const int64_t blocks = ORXOsapiHeap_getOutstandingBlockCount();
    struct PRESContentFilterProperty local = {};
    ASSERT_EQ(PRESContentFilterProperty_copy(&local, &parsed), 1);
    EXPECT_STREQ(local.filterExpression, "x > %0");
    EXPECT_NE(local.filterExpression, parsed.filterExpression);
    EXPECT_STREQ((const char *)local.parameters, "42");
    EXPECT_EQ(local.parameterCount, 1);
    /* A second copy replaces the strings without leaking. */
    ASSERT_EQ(PRESContentFilterProperty_copy(&local, &parsed), 1);

    /* A length below the four strings is refused, not allocated negative. */
    struct PRESContentFilterProperty shortLength = parsed;
    // The strings need 24 bytes, so a length of 10 would leave 10 - 24 = -14 for the parameters.
    // This struct shares its pointers with parsed and must not be finalized.
    shortLength.length = 10;
    EXPECT_EQ(PRESContentFilterProperty_copy(&local, &shortLength), 0);
    EXPECT_TRUE(logged("below its four strings"));
    /* A count that the parameter bytes do not hold is refused. */
    struct PRESContentFilterProperty badCount = parsed;
    badCount.parameterCount = 3;
    EXPECT_EQ(PRESContentFilterProperty_copy(&local, &badCount), 0);
    // A refused copy leaves the count of the earlier successful one in place.
    EXPECT_EQ(local.parameterCount, 1);
    struct PRESContentFilterProperty noParameters = parsed;
    noParameters.parameters = nullptr;
    EXPECT_EQ(PRESContentFilterProperty_copy(&local, &noParameters), 0);
    EXPECT_TRUE(logged("parameter count (1) without parameters"));

    PRESContentFilterProperty_finalize(&local);
    EXPECT_EQ(local.filterName, nullptr);
    EXPECT_EQ(local.parameters, nullptr);
    EXPECT_EQ(ORXOsapiHeap_getOutstandingBlockCount(), blocks);
}

TEST(FilterSampleInfo, FieldsInTheirOrderWithGuidsInNetworkOrder)
{
    const struct MIGRtpsGuid g[5] = {
        {1, 0, 0, 0x11}, {2, 0, 0, 0x22}, {3, 0, 0, 0x33}, {4, 0, 0, 0x44}, {5, 0, 0, 0x55}};
    const struct PRESSequenceNumber sn1 = {1, 10};
    const struct PRESSequenceNumber sn2 = {2, 20};
    struct PRESFilterSampleInfo info;
    PRESFilterSampleInfo_initialize(&info, &g[0], &sn1, &g[1], &sn2, &g[2], &g[3], &g[4], 9);
    // Each GUID has its own first and last word, so a swapped argument shows. In network order the
    // host word 2 is stored as 00 00 00 02, which puts the 2 at index 3, and the last word's low
    // byte is at index 15.
    EXPECT_EQ(info.relatedSourceGuid.value[3], 2);
    EXPECT_EQ(info.relatedSourceGuid.value[15], 0x22);
    EXPECT_EQ(info.relatedSourceSn.low, 20u);
    EXPECT_EQ(info.relatedReaderGuid.value[3], 3);
    EXPECT_EQ(info.sourceGuid.value[3], 4);
    EXPECT_EQ(info.writerGuid.value[3], 1);
    EXPECT_EQ(info.writerSn.low, 10u);
    EXPECT_EQ(info.relatedWriterGuid.value[15], 0x55);
    EXPECT_EQ(info.value, 9);
}

} // namespace
