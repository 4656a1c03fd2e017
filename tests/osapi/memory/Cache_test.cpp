/* The cache helpers: the streaming copy against memcpy at every length up
 * to a few lines and every misalignment of both ends, the parse of the
 * system's cache size text, the shared size and threshold, and the
 * large-page advice. */
#include "osapi/memory/Cache.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "osapi/memory/Cache_impl.h"
#include "support/LargePages.h"

namespace {

using zeph::osapi::detail::parseCacheSizeText;

constexpr size_t kMaxLength = 200;
constexpr size_t kMisalignments = 32;
/* Room around the copied range; bytes there must stay as they were. */
constexpr size_t kGuard = 64;

typedef void (*CopyFunction)(void *, const void *, size_t);

/* The public copy and each variant it may choose; a variant the processor
 * lacks is skipped. */
struct CopyCase {
    const char *name;
    CopyFunction copy;
    bool needsWide;
};

class CacheCopyStreaming : public ::testing::TestWithParam<CopyCase> {
protected:
    void SetUp() override
    {
        if (GetParam().needsWide && !zeph::osapi::detail::wideStreamingSupported()) {
            GTEST_SKIP() << "no 32-byte streaming stores on this processor";
        }
    }
};

/* Every length 0..200 at every misalignment of source and destination
 * within a 32-byte unit: the copied bytes equal memcpy's, the bytes
 * around the destination are untouched (head, body and tail splits all land
 * on a boundary somewhere in this set). */
TEST_P(CacheCopyStreaming, MatchesMemcpyAtEveryLengthAndAlignment)
{
    const CopyFunction copy = GetParam().copy;
    alignas(64) unsigned char source[kMaxLength + kMisalignments + kGuard];
    for (size_t i = 0; i < sizeof(source); ++i) source[i] = (unsigned char)(i * 7 + 1);
    alignas(64) unsigned char got[kGuard + kMaxLength + kMisalignments + kGuard];
    alignas(64) unsigned char want[sizeof(got)];
    for (size_t length = 0; length <= kMaxLength; ++length) {
        for (size_t from = 0; from < kMisalignments; ++from) {
            for (size_t to = 0; to < kMisalignments; ++to) {
                memset(got, 0xA5, sizeof(got));
                memset(want, 0xA5, sizeof(want));
                memcpy(want + kGuard + to, source + from, length);
                copy(got + kGuard + to, source + from, length);
                ASSERT_EQ(0, memcmp(got, want, sizeof(got)))
                    << "length " << length << ", source offset " << from << ", destination offset " << to;
            }
        }
    }
}

/* A copy of many lines between buffers of their own, as a fragment into a
 * large sample. */
TEST_P(CacheCopyStreaming, CopiesALargeBlock)
{
    const CopyFunction copy = GetParam().copy;
    const size_t length = 64 * 1024 + 37;
    std::vector<unsigned char> source(length + 3), target(length + 64, 0);
    for (size_t i = 0; i < source.size(); ++i) source[i] = (unsigned char)(i ^ (i >> 8));
    copy(target.data() + 5, source.data() + 3, length);
    EXPECT_EQ(0, memcmp(target.data() + 5, source.data() + 3, length));
    EXPECT_EQ(0, target[4]);
    EXPECT_EQ(0, target[5 + length]);
}

INSTANTIATE_TEST_SUITE_P(Variants, CacheCopyStreaming,
                         ::testing::Values(CopyCase{"chosen", ORXOsapiCache_copyStreaming, false},
                                           CopyCase{"narrow", zeph::osapi::detail::copyStreamingNarrow, false}
#if defined(__x86_64__)
                                           ,
                                           CopyCase{"wide", zeph::osapi::detail::copyStreamingWide, true}
#endif
                                           ),
                         [](const ::testing::TestParamInfo<CopyCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

struct SizeTextCase {
    const char *text;
    size_t bytes;
};

class CacheSizeText : public ::testing::TestWithParam<SizeTextCase> {};

TEST_P(CacheSizeText, Parses)
{
    const SizeTextCase &c = GetParam();
    EXPECT_EQ(c.bytes, parseCacheSizeText(c.text, strlen(c.text))) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CacheSizeText,
    ::testing::Values(SizeTextCase{"32768K\n", (size_t)32 * 1024 * 1024}, SizeTextCase{"512K", 512 * 1024},
                      SizeTextCase{"8M\n", (size_t)8 * 1024 * 1024}, SizeTextCase{"1G", (size_t)1 << 30},
                      SizeTextCase{"3\n", 3}, SizeTextCase{"", 0}, SizeTextCase{"\n", 0}, SizeTextCase{"K", 0},
                      SizeTextCase{"12X", 0}, SizeTextCase{"12KB", 0}, SizeTextCase{"-1", 0}, SizeTextCase{" 12", 0},
                      SizeTextCase{"12\n\n", 0}, SizeTextCase{"99999999999999999999999", 0},
                      SizeTextCase{"17179869184G", 0}));

TEST(CacheSharedSize, IsReadOnceAndGivesTheThreshold)
{
    const size_t shared = ORXOsapiCache_getSharedSize();
    EXPECT_GT(shared, 0u);
    EXPECT_EQ(shared, ORXOsapiCache_getSharedSize());
    EXPECT_GT(ORXOsapiCache_getStreamingCopyThreshold(), 0u);
    EXPECT_LT(ORXOsapiCache_getStreamingCopyThreshold(), shared);
}

/* The whole large pages inside the range are advised, the partial ones at
 * its ends are not, and no byte changes; ranges holding no whole large page,
 * null and a range that wraps are left alone. */
TEST(CacheLargePages, AdvisesOnlyTheWholeLargePagesOfARange)
{
    if (!testsupport::largePagesAvailable()) GTEST_SKIP() << "no transparent huge pages in this kernel";
    constexpr size_t kPage = ORX_OSAPI_CACHE_LARGE_PAGE_SIZE;
    const size_t mapped = 6 * kPage;
    void *map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char *const base = (char *)map;
    char *const aligned = base + (-(uintptr_t)base & (kPage - 1)) + kPage; /* at least one page in */
    for (size_t i = 0; i < mapped; i += 4096) base[i] = (char)(i / 4096);

    /* Less than one whole large page: a range inside one page and one that
     * straddles a boundary without covering a page either side. */
    ORXOsapiCache_adviseLargePages(aligned + 1, kPage - 1);
    ORXOsapiCache_adviseLargePages(aligned - kPage / 2, kPage);
    ORXOsapiCache_adviseLargePages(nullptr, mapped);
    ORXOsapiCache_adviseLargePages(aligned, 0);
    ORXOsapiCache_adviseLargePages((void *)(UINTPTR_MAX - kPage), 2 * kPage);
    EXPECT_EQ(testsupport::largePagesAdvised(aligned), 0);
    EXPECT_EQ(testsupport::largePagesAdvised(aligned - 1), 0);

    /* From half a page before the boundary to two and a half after it:
     * exactly the two whole pages. */
    ORXOsapiCache_adviseLargePages(aligned - kPage / 2, 3 * kPage);
    EXPECT_EQ(testsupport::largePagesAdvised(aligned - 1), 0);
    EXPECT_EQ(testsupport::largePagesAdvised(aligned), 1);
    EXPECT_EQ(testsupport::largePagesAdvised(aligned + 2 * kPage - 1), 1);
    EXPECT_EQ(testsupport::largePagesAdvised(aligned + 2 * kPage), 0);
    for (size_t i = 0; i < mapped; i += 4096) ASSERT_EQ(base[i], (char)(i / 4096)) << i;
    munmap(map, mapped);
}

} // namespace
