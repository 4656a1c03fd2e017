/* Large-page advice changes no byte and ignores blocks it cannot use. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "osapi/memory/LargePage.h"

namespace {

std::vector<unsigned char> pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = (unsigned char)((i * 131 + seed) & 0xFF);
    return bytes;
}

TEST(LargePage, LargePageAdviceKeepsTheBytes)
{
    /* A block not on a 2 MiB boundary, larger than the minimum: the advice
     * covers only the large pages inside it. */
    const size_t size = ORX_OSAPI_LARGE_PAGE_MINIMUM + (3 << 20) + 123;
    unsigned char *block = (unsigned char *)malloc(size + 4096);
    ASSERT_NE(block, nullptr);
    unsigned char *start = block + 4096 - ((uintptr_t)block & 4095) + 64;
    const std::vector<unsigned char> bytes = pattern(size, 7);
    memcpy(start, bytes.data(), size / 2); /* half written before the advice */
    ORXOsapiLargePage_advise(start, size);
    memcpy(start + size / 2, bytes.data() + size / 2, size - size / 2);
    EXPECT_EQ(memcmp(start, bytes.data(), size), 0);
    /* Blocks it ignores: none, and one under the minimum. */
    ORXOsapiLargePage_advise(nullptr, size);
    ORXOsapiLargePage_advise(start, ORX_OSAPI_LARGE_PAGE_MINIMUM - 1);
    EXPECT_EQ(memcmp(start, bytes.data(), size), 0);
    free(block);
}

} // namespace
