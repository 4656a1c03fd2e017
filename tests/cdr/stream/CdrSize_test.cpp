/*
 * Checks the calculations that predict serialized sizes: maximums worked out from bounds alone,
 * and actual sizes worked out from sample data. Elements that are not strings are sized through
 * the small callbacks defined here, some with a fixed result and one that depends on the offset it
 * is given. Alignment padding is part of each total, so the starting offset matters as much as the
 * count. A shared call counter also checks that long arrays are not walked element by element.
 */
#include "CdrTestSupport.h"

namespace {

int maxCalls = 0;

uint32_t fiveBytes(void *, int32_t, uint16_t, uint32_t) noexcept
{
    ++maxCalls;
    return 5;
}

uint32_t eightBytes(void *, void *context, int32_t, uint16_t, uint32_t) noexcept
{
    ++maxCalls;
    // The counter's own address doubles as the context value, which shows that the Ex form hands
    // its first argument on to the callback.
    EXPECT_EQ(context, &maxCalls);
    return 8;
}

/* An element of a 4-byte field then a 1-byte field: size depends on phase. */
uint32_t sizeOfElement(void *, int32_t, uint16_t, uint32_t offset, const void *element) noexcept
{
    // The outer mask turns a pad of 4 into 0 at aligned offsets: offset 5 gives 3, offset 8 gives
    // 0. The element's own byte is then added as the length of its tail.
    const uint32_t pad = (4 - (offset & 3)) & 3;
    return pad + 4 + *static_cast<const uint8_t *>(element);
}

TEST(CdrSize, PeriodicMaximumOfComplexArrays)
{
    maxCalls = 0;
    // Five bytes move the phase by 5 modulo 8, so it takes 8 elements, or 40 bytes, to return to
    // the starting phase. Twelve such periods make 480 bytes and the 4 elements left over add 20.
    EXPECT_EQ(ORXCdrType_getNonPrimitiveArrayMaxSizeSerialized(0, 100, fiveBytes, 0, 1, nullptr), 500u);
    EXPECT_EQ(maxCalls, 12); // 8 phases, then the 4-element tail
    maxCalls = 0;
    // Eight bytes leave the phase as it was, so a single callback run settles a million elements.
    EXPECT_EQ(ORXCdrType_getNonPrimitiveArrayMaxSizeSerializedEx(&maxCalls, 0, 1000000, eightBytes, 0, 1, nullptr),
              8000000u);
    EXPECT_EQ(maxCalls, 1);
    maxCalls = 0;
    // An empty sequence still has its length word: 2 bytes of padding from offset 6, then 4.
    EXPECT_EQ(ORXCdrType_getNonPrimitiveSequenceMaxSizeSerialized(6, 0, fiveBytes, 0, 1, nullptr), 6u);
    EXPECT_EQ(ORXCdrType_getNonPrimitiveSequenceMaxSizeSerialized(1, 3, fiveBytes, 0, 1, nullptr), 3u + 4u + 15u);
}

TEST(CdrSize, StringMaximums)
{
    // From offset 1 the first string takes 3 + 4 + 10 and ends at 18; the next two take 2 + 4 + 10
    // each and end at 50, and 50 - 1 is 49.
    EXPECT_EQ(ORXCdrType_getStringArrayMaxSizeSerialized(1, 3, 10, 0), 49u);
    EXPECT_EQ(ORXCdrType_getStringArrayMaxSizeSerialized(0, 2, 5, 1), 48u);
    EXPECT_EQ(ORXCdrType_getStringArrayMaxSizeSerialized(0, 0, 5, 0), 0u);
    // With the length word the total is 0x7FFFFFF4, which still fits in 32 bits, so the cap
    // applies well before the arithmetic would wrap.
    EXPECT_EQ(ORXCdrType_getStringArrayMaxSizeSerialized(0, 1, 0x7FFFFFF0u, 0), ORX_CDR_MAX_SERIALIZED_SIZE);
    EXPECT_EQ(ORXCdrType_getStringSequenceMaxSizeSerialized(2, 0, 10, 0), 6u);
    /* 4 + (4 + 10) + (2 + 4 + 10): the second string starts at offset 18. */
    EXPECT_EQ(ORXCdrType_getStringSequenceMaxSizeSerialized(0, 2, 10, 0), 34u);
    EXPECT_EQ(ORXCdrType_getStringSequenceMaxSizeSerialized(0, 2, 5, 1), 4u + 48u);
}

TEST(CdrSize, ActualSizes)
{
    const char *strings[2] = {"ab", nullptr};
    // "ab" takes 4 + 3 bytes, then 1 byte of padding, and the null string is a bare length word of
    // 4.
    EXPECT_EQ(ORXCdrType_getStringArraySerializedSize(0, 2, strings, 0), 12u);
    const char *const *slots[2] = {&strings[0], &strings[1]};
    EXPECT_EQ(ORXCdrType_getStringPointerArraySerializedSize(0, 2, slots, 0), 12u);
    EXPECT_EQ(ORXCdrStream_getStringSequenceSerializedSize(0, strings, 2, 0), 4u + 12u);
    const ORXCdrWchar hi[3] = {'h', 'i', 0};
    const ORXCdrWchar *wide[2] = {hi, nullptr};
    // A null wide string counts 8 bytes, a length word and one 4-byte terminator, whereas a null
    // narrow string counts only its length word.
    EXPECT_EQ(ORXCdrStream_getStringSequenceSerializedSize(3, wide, 2, 1), 1u + 4u + 16u + 8u);
    EXPECT_EQ(ORXCdrType_getStringArraySerializedSize(0, 0, strings, 0), 0u);

    const uint8_t tails[3] = {1, 3, 0};
    // The tails of 1, 3 and 0 bytes end the elements at offsets 5, 15 and 20, so the second
    // element needs 3 bytes of padding and the third needs 1.
    EXPECT_EQ(ORXCdrType_getNonPrimitiveArraySerializedSize(0, 3, 1, sizeOfElement, 0, 1, tails, nullptr),
              5u + 3u + 7u + 1u + 4u);
    const void *pointers[3] = {&tails[0], &tails[1], &tails[2]};
    EXPECT_EQ(ORXCdrStream_getNonPrimitivePointerArraySerializedSize(0, 3, 0, sizeOfElement, 0, 1, pointers, nullptr),
              20u);
    EXPECT_EQ(ORXCdrStream_getNonPrimitiveSequenceSerializedSize(6, 0, 1, sizeOfElement, 0, 1, tails, nullptr), 6u);
    // The length word moves the elements to offset 4, which has the same phase as 0, so they still
    // take 20 bytes.
    EXPECT_EQ(ORXCdrStream_getNonPrimitivePointerSequenceSerializedSize(0, 3, sizeOfElement, 0, 1, pointers, nullptr),
              24u);
}

} // namespace

namespace {

uint32_t bigElement(void *, int32_t, uint16_t, uint32_t) noexcept { return 0x10000u; }

uint32_t bigSample(void *, int32_t, uint16_t, uint32_t, const void *) noexcept { return 0x40000000u; }

} // namespace

/* Sizes that pass 32 bits saturate at the cap instead of wrapping into a
 * small number that a caller would take for a buffer size. */
TEST(CdrSize, SizesSaturateInsteadOfWrapping)
{
    const uint32_t CAP = ORX_CDR_MAX_SERIALIZED_SIZE;
    // 0x10000 elements of 0x10000 bytes are exactly 2^32, which would wrap to 0.
    EXPECT_EQ(ORXCdrType_getNonPrimitiveArrayMaxSizeSerialized(0, 0x10000, bigElement, 0, 1, nullptr), CAP);
    EXPECT_EQ(ORXCdrType_getNonPrimitiveSequenceMaxSizeSerialized(0, 0x10001, bigElement, 0, 1, nullptr), CAP);
    EXPECT_EQ(ORXCdrType_getStringArrayMaxSizeSerialized(0, 0x10000, 0x10000, ORX_CDR_STRING_KIND_NARROW), CAP);
    // Wide characters take 4 bytes, so a quarter of the narrow case's count is enough to pass 32
    // bits.
    EXPECT_EQ(ORXCdrType_getStringArrayMaxSizeSerialized(0, 0x4000, 0x10000, ORX_CDR_STRING_KIND_WIDE), CAP);
    EXPECT_EQ(ORXCdrType_getStringSequenceMaxSizeSerialized(0, 0x10000, 0x10000, ORX_CDR_STRING_KIND_NARROW), CAP);
    EXPECT_EQ(ORXCdrType_getStringSequenceMaxSizeSerialized(0, 0x4000, 0x10000, ORX_CDR_STRING_KIND_WIDE), CAP);
    const uint8_t elements[8] = {};
    EXPECT_EQ(ORXCdrType_getNonPrimitiveArraySerializedSize(0, 8, 1, bigSample, 0, 1, elements, nullptr), CAP);
    EXPECT_EQ(ORXCdrStream_getNonPrimitiveSequenceSerializedSize(0, 8, 1, bigSample, 0, 1, elements, nullptr), CAP);
    /* Below the cap nothing changes. */
    EXPECT_EQ(ORXCdrType_getStringArrayMaxSizeSerialized(0, 2, 10, ORX_CDR_STRING_KIND_WIDE), 2u * (4u + 40u));
}
