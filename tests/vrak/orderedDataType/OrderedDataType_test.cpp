/* Ordered data types: comparisons, prints, text forms and binary search. */
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/orderedDataType/OrderedDataType.h"

namespace {

using logtest::allLogged;

class OrderedDataTypeTest : public logtest::LogFixture {};

TEST_F(OrderedDataTypeTest, Comparisons)
{
    // The same bits are the largest unsigned value and -1 as a signed one, so the two comparisons
    // must disagree.
    const uint32_t big = 0xFFFFFFFFu, one = 1;
    EXPECT_EQ(1, VRAKOrderedDataType_compareUInt(&big, &one));
    EXPECT_EQ(-1, VRAKOrderedDataType_compareInt(&big, &one));
    // The first word decides and the second breaks a tie: {1, 5} is below {1, 7}, while {2, 0} is
    // above both.
    const uint32_t a[2] = {1, 5}, b[2] = {1, 7}, c[2] = {2, 0};
    EXPECT_EQ(-1, VRAKOrderedDataType_compareDoubleUInt(a, b));
    EXPECT_EQ(1, VRAKOrderedDataType_compareDoubleUInt(c, b));
    EXPECT_EQ(0, VRAKOrderedDataType_compareDoubleUInt(a, a));
    // Just the ninth word differs, so a comparison that stops early would report equality. The
    // five words from index 4 end in the same pair.
    const uint32_t n1[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, n2[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    EXPECT_EQ(-1, VRAKOrderedDataType_compareNineUInt(n1, n2));
    EXPECT_EQ(1, VRAKOrderedDataType_compareFiveUInt(n2 + 4, n1 + 4));
    const int32_t s1[4] = {0, 0, 0, -1}, s2[4] = {0, 0, 0, 1};
    EXPECT_EQ(-1, VRAKOrderedDataType_compareQuadInt(s1, s2));
    EXPECT_EQ(1, VRAKOrderedDataType_compareQuadUInt(s1, s2));
    int x, y;
    void *px = &x, *py = &y;
    // Where the two variables lie is up to the compiler, so the expected sign is computed. The
    // function takes the addresses of the pointers.
    EXPECT_EQ(px < py ? -1 : 1, VRAKOrderedDataType_comparePointer(&px, &py));
    EXPECT_EQ(0, VRAKOrderedDataType_comparePointerNullness(nullptr, nullptr));
    // Two different pointers count as equal here, since nothing but null or not null is compared.
    EXPECT_EQ(0, VRAKOrderedDataType_comparePointerNullness(&x, &y));
    EXPECT_EQ(-1, VRAKOrderedDataType_comparePointerNullness(nullptr, &y));
    EXPECT_EQ(1, VRAKOrderedDataType_comparePointerNullness(&x, nullptr));

    EXPECT_EQ((void *)VRAKOrderedDataType_compareSixUInt, (void *)VRAKOrderedDataType_defineCompareFromSize(24));
    // 24 bytes are six words and have a comparison, 28 bytes are seven and have none. The result
    // is still a callable function, which logs and reports equality.
    VRAKOrderedDataTypeCompareFunction f = VRAKOrderedDataType_defineCompareFromSize(28);
    EXPECT_EQ((void *)VRAKOrderedDataType_compareUnsupported, (void *)f);
    EXPECT_NE(std::string::npos, allLogged().find("unsupported size"));
    EXPECT_EQ(0, f(a, c));
    EXPECT_NE(std::string::npos, allLogged().find("NULL VRAKOrderedDataType_compare - unsupported size"));

    VRAKOrderedDataType type = {4, 4, VRAKOrderedDataType_compareUInt, VRAKOrderedDataType_printInt};
    VRAKOrderedDataType_define(&type, -1, 8, nullptr, nullptr);
    EXPECT_EQ(4, type.size); /* refused */
    VRAKOrderedDataType_define(&type, 8, 8, VRAKOrderedDataType_compareDoubleUInt, nullptr);
    EXPECT_EQ(8, type.size);
}

TEST_F(OrderedDataTypeTest, PrintsAndTextForms)
{
    const uint32_t v[2] = {0x2A, 0xABCDEF};
    logtest::clearCaptured();
    VRAKOrderedDataType_printDoubleInt(v, "key", 1);
    EXPECT_EQ("   key: 0x0000002A,0x00ABCDEF\n", allLogged());
    logtest::clearCaptured();
    // With the compact sentinel as description the indent, the name and the line end are left out.
    VRAKOrderedDataType_printInt(v, ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL, 3);
    EXPECT_EQ("0x0000002A", allLogged());

    char text[128];
    VRAKBuffer buffer = {10, text};
    // The text has 10 characters and a terminator, so a length of 10 is refused and left as it
    // was, while 11 is enough.
    EXPECT_EQ(nullptr, VRAKOrderedDataType_toStringInt(v, &buffer));
    EXPECT_EQ(10, buffer.length);
    buffer.length = 11;
    EXPECT_EQ(text, VRAKOrderedDataType_toStringInt(v, &buffer));
    EXPECT_STREQ("0x0000002A", text);
    EXPECT_EQ(11, buffer.length);
    const uint32_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    buffer.length = 128;
    EXPECT_EQ(text, VRAKOrderedDataType_toStringNineInt(nine, &buffer));
    // Nine values of 10 characters, 8 separators and the terminator make 99. The length goes in as
    // capacity and comes out as bytes used.
    EXPECT_EQ(99, buffer.length);
    EXPECT_EQ(98u, strlen(text));
}

TEST_F(OrderedDataTypeTest, BinarySearch)
{
    const uint32_t values[] = {1, 3, 5};
    uint32_t index = 99;
    const uint32_t seven = 7, three = 3, zero = 0;
    EXPECT_EQ(nullptr,
              VRAKOrderedDataType_binarySearch(&index, &seven, values, 3, 4, nullptr, VRAKOrderedDataType_compareUInt));
    // When the key is absent, the index is the place where it would be inserted: 3 for a 7 after
    // {1, 3, 5}, and 0 for a 0.
    EXPECT_EQ(3u, index);
    EXPECT_EQ(&values[1],
              VRAKOrderedDataType_binarySearch(&index, &three, values, 3, 4, nullptr, VRAKOrderedDataType_compareUInt));
    EXPECT_EQ(1u, index);
    EXPECT_EQ(nullptr,
              VRAKOrderedDataType_binarySearch(&index, &zero, values, 3, 4, nullptr, VRAKOrderedDataType_compareUInt));
    EXPECT_EQ(0u, index);
    // The value 99 shows that the index is written even for an empty array.
    index = 99;
    EXPECT_EQ(nullptr,
              VRAKOrderedDataType_binarySearch(&index, &three, values, 0, 4, nullptr, VRAKOrderedDataType_compareUInt));
    EXPECT_EQ(0u, index);
}

} // namespace
