/* The heap: kinds and headers, refused frees, aligned blocks, reallocation,
 * overflow refusal, the monitoring seam, hexdump and isZero. */
#include "osapi/memory/Heap.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <unistd.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "log/common/Log.h"
#include "osapi/memory/Heap_impl.h"
#include "support/LogFixture.h"

namespace {

using zeph::osapi::detail::g_heapState;

using logtest::Captured;
using logtest::captured;

/* Captures the log lines as bare message text, so lines compare exactly. */
class HeapTest : public logtest::TextLogFixture {
protected:
    // Looks for the message id and not the text, for cases where the wording depends on the values
    // found in a header.
    static bool logged(uint32_t messageId)
    {
        for (const Captured &c : captured()) {
            if (c.messageId == messageId) {
                return true;
            }
        }
        return false;
    }
    static std::string allText() { return logtest::allLogged(); }
};

// The header occupies the 24 bytes just before the block. This holds only for blocks that have
// one: aligned blocks, those requested with the ALWAYS mode, and default ones while monitoring is
// on. For any other block it would read bytes that do not belong to it.
struct ORXOsapiHeapHeader *headerOf(void *block) { return (struct ORXOsapiHeapHeader *)((unsigned char *)block - 24); }

struct Foo {
    int32_t a;
    double b;
    char c[40];
};

TEST_F(HeapTest, NamedFormsGiveZeroFilledBlocksAndFreeNullIsIgnored)
{
    struct Foo *foo = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateStructure(&foo, struct Foo));
    // The check runs over the whole sizeof, so padding between the members has to be zero as well.
    EXPECT_TRUE(ORXOsapiMemory_isZero(foo, sizeof(*foo)));
    ORXOsapiHeap_freeStructure(foo);

    char *s = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateString(&s, 10));
    // A length of 10 means 11 bytes, the terminator included.
    EXPECT_TRUE(ORXOsapiMemory_isZero(s, 11));
    ORXOsapiHeap_freeString(s);

    int64_t *array = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateArray(&array, 100, int64_t));
    EXPECT_TRUE(ORXOsapiMemory_isZero(array, 100 * sizeof(int64_t)));
    ORXOsapiHeap_freeArray(array);

    void *raw = ORXOsapiHeap_calloc(3, 7);
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(ORXOsapiMemory_isZero(raw, 21));
    ORXOsapiHeap_free(raw);

    // All three ways of freeing accept null and log nothing, which the empty capture below
    // confirms.
    ORXOsapiHeap_freeStructure((struct Foo *)nullptr);
    ORXOsapiHeap_freeBufferAligned((void *)nullptr);
    ORXOsapiHeap_free(nullptr);
    EXPECT_TRUE(captured().empty());
}

TEST_F(HeapTest, OutstandingCountFollowsCountedAllocationsOnly)
{
    // Blocks may already be outstanding in the process, so the test looks only at the difference.
    const int64_t before = g_heapState.outstandingAllocations.load();
    void *counted = ORXOsapiHeap_malloc(16);
    void *aligned = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateBufferAligned(&aligned, 16, 64));
    void *uncounted = ORXOsapiHeap_mallocWithoutHeapHeader(16);
    ASSERT_NE(counted, nullptr);
    ASSERT_NE(uncounted, nullptr);
    // The plain and the aligned block count; the header-less one does not, hence two and not
    // three.
    EXPECT_EQ(g_heapState.outstandingAllocations.load(), before + 2);
    /* A reallocation is not a fresh allocation. */
    counted = ORXOsapiHeap_realloc(counted, 4096);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(g_heapState.outstandingAllocations.load(), before + 2);
    ORXOsapiHeap_free(counted);
    ORXOsapiHeap_freeBufferAligned(aligned);
    ORXOsapiHeap_freeWithoutHeapHeader(uncounted);
    EXPECT_EQ(g_heapState.outstandingAllocations.load(), before);
}

// Runs the same checks once for each alignment in the list below.
class AlignedTest : public HeapTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(AlignedTest, BlockIsAlignedUsableAndTagged)
{
    const int32_t alignment = GetParam();
    // Size 0 is included on purpose: it still has to give a distinct, aligned block that can be
    // freed.
    for (size_t size : {(size_t)0, (size_t)1, (size_t)100, (size_t)5000}) {
        unsigned char *block = nullptr;
        ASSERT_TRUE(ORXOsapiHeap_allocateBufferAligned(&block, size, alignment));
        ASSERT_NE(block, nullptr);
        // Requests below 8 are raised to 8, so alignments 1 and 4 are checked against 8, and 64
        // against 64.
        const uintptr_t expected = alignment < 8 ? 8 : (uintptr_t)alignment;
        EXPECT_EQ((uintptr_t)block % expected, 0u) << "alignment " << alignment;
        EXPECT_TRUE(ORXOsapiMemory_isZero(block, (uint32_t)size));
        const struct ORXOsapiHeapHeader *header = headerOf(block);
        EXPECT_EQ(header->tag, ORX_OSAPI_ALLOC_KIND_BUFFER_ALIGNED);
        // base is the start of the underlying allocation. Alignment padding may lie between it and
        // the header, so it can be equal to the header's address or below it, not above.
        EXPECT_LE((unsigned char *)header->base, (unsigned char *)header);
        // Monitoring is off, so the block has no record attached.
        EXPECT_EQ(header->blockInfo, nullptr);
        memset(block, 0xAB, size); /* the whole block is ours (ASan checks) */
        ORXOsapiHeap_freeBufferAligned(block);
    }
    EXPECT_TRUE(captured().empty());
}

// The generator turns each parameter into a case name such as align64; gtest accepts only letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Alignments, AlignedTest,
                         ::testing::Values(1, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096),
                         [](const auto &caseInfo) { return "align" + std::to_string(caseInfo.param); });

TEST_F(HeapTest, InvalidRequestsAreRefusedWithPointerUnchanged)
{
    // An address that is never dereferenced. It shows whether a refused request has written to the
    // output pointer, which a null start value could not tell from a pointer reset to null.
    void *const sentinel = (void *)0x1234;
    struct Case {
        const char *what;
        int32_t alignment;
        int32_t headerMode;
        const char *text;
    } cases[] = {
        {"alignment without header", 64, ORX_OSAPI_HEAP_HEADER_DEFAULT,
         "Invalid memory request: aligned allocation also requires a header.\n"},
        {"alignment 8 without header", 8, ORX_OSAPI_HEAP_HEADER_NEVER,
         "Invalid memory request: aligned allocation also requires a header.\n"},
        {"alignment not a power of two", 48, ORX_OSAPI_HEAP_HEADER_ALWAYS,
         "Invalid memory request: alignment is not a power of two.\n"},
        {"negative alignment", -64, ORX_OSAPI_HEAP_HEADER_ALWAYS,
         "Invalid memory request: alignment is not a power of two.\n"},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        void *block = sentinel;
        // The fourth argument, 0, asks for a fresh allocation, so the sentinel in block is not
        // taken for an old block to be moved. With 1 it would be.
        EXPECT_EQ(ORXOsapiHeap_reallocateMemoryInternal(&block, 32, c.alignment, 0, c.headerMode, "op",
                                                        ORX_OSAPI_ALLOC_KIND_BUFFER, "t"),
                  0)
            << c.what;
        EXPECT_EQ(block, sentinel) << c.what;
        // One refusal gives one error line. The capture is cleared before each case so that
        // messages do not add up.
        ASSERT_EQ(captured().size(), 1u) << c.what;
        EXPECT_EQ(captured()[0].levelIndex, (uint32_t)ORX_LOG_INDEX_ERROR);
        EXPECT_EQ(captured()[0].line, c.text) << c.what;
    }

    logtest::clearCaptured();
    // Without an output pointer there is nowhere to store the result, so the call must fail before
    // it allocates.
    EXPECT_EQ(ORXOsapiHeap_reallocateMemoryInternal(nullptr, 32, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,
                                                    ORX_OSAPI_HEAP_HEADER_DEFAULT, "op", ORX_OSAPI_ALLOC_KIND_STRUCTURE,
                                                    "t"),
              0);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].levelIndex, (uint32_t)ORX_LOG_INDEX_ERROR);
    EXPECT_EQ(captured()[0].line, "NULL pointer passed as output parameter.\n");
}

TEST_F(HeapTest, OverflowingRequestsAreRefused)
{
    void *const sentinel = (void *)0x1234;
    uint32_t *array = (uint32_t *)sentinel;
    // With a 64-bit size_t the count is 2^63, and times 4 bytes it wraps to 0. Unchecked, the
    // request would yield a tiny block for a huge array.
    EXPECT_FALSE(ORXOsapiHeap_allocateArray(&array, SIZE_MAX / 2 + 1, uint32_t));
    EXPECT_EQ((void *)array, sentinel);
    EXPECT_FALSE(ORXOsapiHeap_allocateArray(&array, SIZE_MAX, uint64_t));
    EXPECT_EQ((void *)array, sentinel);
    EXPECT_EQ(ORXOsapiHeap_calloc(SIZE_MAX / 3, 4), nullptr);

    char *s = (char *)sentinel;
    // Adding the terminator to SIZE_MAX wraps to 0, so the length has to be checked before the
    // addition.
    EXPECT_FALSE(ORXOsapiHeap_allocateString(&s, SIZE_MAX));
    EXPECT_FALSE(ORXOsapiHeap_allocateString(&s, -1));
    EXPECT_EQ((void *)s, sentinel);

    /* Header space and alignment padding on top of a huge size. */
    void *block = sentinel;
    // SIZE_MAX - 10 plus the 24 header bytes wraps to 13, even before the padding for 4096 is
    // added.
    EXPECT_FALSE(ORXOsapiHeap_reallocateMemoryInternal(&block, SIZE_MAX - 10, 4096, 0, ORX_OSAPI_HEAP_HEADER_ALWAYS,
                                                       "op", ORX_OSAPI_ALLOC_KIND_BUFFER_ALIGNED, "t"));
    EXPECT_EQ(block, sentinel);
    // Here the sum does not wrap, but it exceeds the largest size an object can have, so it still
    // has to fail.
    EXPECT_FALSE(ORXOsapiHeap_allocateBufferAligned(&block, (size_t)PTRDIFF_MAX, 4096));
    EXPECT_EQ(block, sentinel);

    /* A refused reallocation keeps the old array and its contents. */
    uint32_t *live = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateArray(&live, 4, uint32_t));
    live[3] = 77;
    uint32_t *kept = live;
    // The product wraps to just under SIZE_MAX. The check has to come before the old array is
    // touched, since live must still be valid afterwards.
    EXPECT_FALSE(ORXOsapiHeap_reallocateArray(&live, SIZE_MAX / 2, uint32_t));
    EXPECT_EQ(live, kept);
    EXPECT_EQ(live[3], 77u);
    ORXOsapiHeap_freeArray(live);

    for (const Captured &c : captured()) {
        EXPECT_EQ(c.levelIndex, (uint32_t)ORX_LOG_INDEX_ERROR) << c.line;
    }
    // Eight requests are refused above; the test asks for at least seven lines and leaves the
    // exact number open.
    EXPECT_GE(captured().size(), 7u);
}

/* Memory laid out as the heap lays a header before a block, owned by the
 * test: a refused free must not hand it to free() (ASan would report it). */
struct FakeBlock {
    // data has to follow the header directly, because the heap finds the header by stepping back a
    // fixed distance from the block pointer.
    struct ORXOsapiHeapHeader header;
    unsigned char data[32];
};

TEST_F(HeapTest, FreeOfFreedBlockIsReportedAsDoubleFreeAndNothingIsFreed)
{
    FakeBlock fake = {};
    // The mark stands where a live block has its kind, and that is how the free recognises a block
    // already released. base is not a real address; it is printed as the block id, so 0xABC0
    // appears as 0XABC0.
    fake.header.tag = (int32_t)ORX_OSAPI_ALLOC_FREED_MARK;
    fake.header.base = (void *)0xABC0;
    ORXOsapiHeap_freeBufferAligned(fake.data);
    ASSERT_EQ(captured().size(), 1u);
    // A refused free is logged as fatal, yet the call returns and the test goes on.
    EXPECT_EQ(captured()[0].levelIndex, (uint32_t)ORX_LOG_INDEX_FATAL);
    EXPECT_EQ(captured()[0].messageId, 0x2022006u);
    EXPECT_EQ(captured()[0].line, "possible double free: block id 0XABC0 being freed with "
                                  "\"ORXOsapiHeap_freeBufferAligned\" has already been freed\n");
    // The header is left as it was, so trying again would give the same report.
    EXPECT_EQ(fake.header.tag, (int32_t)ORX_OSAPI_ALLOC_FREED_MARK);
}

TEST_F(HeapTest, FreeOfForeignBlockIsReportedAndNothingIsFreed)
{
    FakeBlock fake = {};
    // A tag that is neither one of the heap's kinds nor the freed mark, so the block counts as
    // foreign.
    fake.header.tag = 0x11223344;
    fake.header.base = (void *)0x5000;
    ORXOsapiHeap_freeMemoryInternal(fake.data, ORX_OSAPI_HEAP_HEADER_ALWAYS, "myFree", ORX_OSAPI_ALLOC_KIND_STRING,
                                    (size_t)-1);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].levelIndex, (uint32_t)ORX_LOG_INDEX_FATAL);
    EXPECT_EQ(captured()[0].messageId, 0x2022004u);
    // The first name is the allocating function that belongs to the kind passed in, not the
    // "myFree" given as operation. The tag in the header matches no known kind, so the second name
    // is the unknown one.
    EXPECT_EQ(captured()[0].line, "inconsistent free/alloc: block id 0X5000 being freed with "
                                  "\"ORXOsapiHeap_allocateString\" and was allocated with "
                                  "\"ORXOsapiHeap_unknownFunction\"\n");
    EXPECT_EQ(fake.header.tag, 0x11223344);

    /* Reallocating it is refused the same way, and the pointer stays. */
    logtest::clearCaptured();
    void *block = fake.data;
    EXPECT_FALSE(ORXOsapiHeap_reallocateBufferAligned(&block, 64, 16));
    EXPECT_EQ(block, (void *)fake.data);
    ASSERT_EQ(captured().size(), 1u);
    // The refused reallocation is logged as an error, whereas the refused free above is fatal.
    EXPECT_EQ(captured()[0].levelIndex, (uint32_t)ORX_LOG_INDEX_ERROR);
    EXPECT_EQ(captured()[0].line, "inconsistent realloc/alloc: block id 0X5000 being realloced with "
                                  "\"ORXOsapiHeap_allocateBufferAligned\" and was allocated with "
                                  "\"ORXOsapiHeap_unknownFunction\"\n");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
/* A real second free reads the freed header; the system allocator may have
 * reused its bytes, so either report is right, but nothing may be freed. */
TEST_F(HeapTest, RealSecondFreeIsRefused)
{
    // Left out under the address and thread sanitizers, because the second free reads memory that
    // was already released and they would stop the test for it.
    void *block = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateBufferAligned(&block, 200, 64));
    ORXOsapiHeap_freeBufferAligned(block);
    EXPECT_TRUE(captured().empty());
    ORXOsapiHeap_freeBufferAligned(block);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].levelIndex, (uint32_t)ORX_LOG_INDEX_FATAL);
    // If the freed mark is still there the double-free message appears; if the bytes were reused,
    // the one about inconsistent kinds does.
    EXPECT_TRUE(logged(0x2022006u) || logged(0x2022004u));
}
#endif

TEST_F(HeapTest, FreeAcceptsAnyHeapTag)
{
    // The tag has to be one of the heap's own, but it need not match the kind named by the free.
    // Each block is allocated under one tag and released as a string, and nothing is logged.
    for (int32_t tag : {ORX_OSAPI_ALLOC_KIND_STRUCTURE, ORX_OSAPI_ALLOC_KIND_RAW, 0x5A504840, 0x5A50484F}) {
        void *block = nullptr;
        ASSERT_TRUE(ORXOsapiHeap_reallocateMemoryInternal(&block, 48, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,
                                                          ORX_OSAPI_HEAP_HEADER_ALWAYS, "alloc", tag, "struct Foo"));
        // The tag is stored as passed in, including the two values given as plain numbers.
        EXPECT_EQ(headerOf(block)->tag, tag);
        ORXOsapiHeap_freeMemoryInternal(block, ORX_OSAPI_HEAP_HEADER_ALWAYS, "ORXOsapiHeap_freeString",
                                        ORX_OSAPI_ALLOC_KIND_STRING, (size_t)-1);
    }
    EXPECT_TRUE(captured().empty());
}

TEST_F(HeapTest, ReallocationKeepsContentsKindAndAlignment)
{
    /* Default mode (no header while monitoring is off). */
    char *s = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateString(&s, 5));
    memcpy(s, "hello", 6);
    ASSERT_TRUE(ORXOsapiHeap_reallocateString(&s, 100000));
    EXPECT_STREQ(s, "hello");
    ASSERT_TRUE(ORXOsapiHeap_reallocateStringFunc(&s, 3));
    // Length 3 leaves four bytes, which now hold "hell" without a terminator, so the comparison
    // must be bounded and may not treat s as a C string.
    EXPECT_EQ(memcmp(s, "hel", 3), 0);
    ORXOsapiHeap_freeString(s);

    /* A null block makes the reallocation a fresh, zero-filled one. */
    char *fresh = nullptr;
    // Length 8 gives nine bytes, and all of them are checked for zero.
    ASSERT_TRUE(ORXOsapiHeap_reallocateStringFunc(&fresh, 8));
    EXPECT_TRUE(ORXOsapiMemory_isZero(fresh, 9));
    ORXOsapiHeap_freeString(fresh);

    /* With a header: kind, alignment and contents survive growth, shrinking
     * and a change of alignment (which moves the block within the new
     * allocation). */
    unsigned char *block = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_reallocateMemoryInternal((void **)&block, 100, 64, 0, ORX_OSAPI_HEAP_HEADER_ALWAYS,
                                                      "alloc", ORX_OSAPI_ALLOC_KIND_STRING, "char"));
    for (int i = 0; i < 100; ++i) {
        // Each byte holds its own index. As 100 values fit in a byte without repeating, contents
        // moved by the wrong offset would show.
        block[i] = (unsigned char)i;
    }
    const struct {
        size_t size;
        int32_t alignment;
    } steps[] = {{300000, 64}, {50, 64}, {3000, 4096}, {3000, 16}, {90, 256}};
    // The number of leading bytes that must still hold the pattern. It goes 100, 50, 50, 50, 50
    // over the steps: shrinking to 50 loses the rest for good, and growing to 3000 does not bring
    // it back.
    size_t kept = 100;
    for (const auto &step : steps) {
        // The 1 in fourth place marks a reallocation. block is both input and output, so each step
        // works on the result of the one before.
        ASSERT_TRUE(ORXOsapiHeap_reallocateMemoryInternal((void **)&block, step.size, step.alignment, 1,
                                                          ORX_OSAPI_HEAP_HEADER_ALWAYS, "realloc",
                                                          ORX_OSAPI_ALLOC_KIND_STRING, "char"));
        kept = kept < step.size ? kept : step.size;
        EXPECT_EQ((uintptr_t)block % (uintptr_t)step.alignment, 0u);
        // The tag has to be carried into the new header, also when a new alignment puts that
        // header at another offset.
        EXPECT_EQ(headerOf(block)->tag, ORX_OSAPI_ALLOC_KIND_STRING);
        for (size_t i = 0; i < kept; ++i) {
            ASSERT_EQ(block[i], (unsigned char)i) << "size " << step.size;
        }
        // When size equals kept the length is 0 and nothing is written. Otherwise the filler
        // overwrites everything past the kept bytes, so old pattern bytes there cannot be mistaken
        // for preserved ones.
        memset(block + kept, 0xEE, step.size - kept); /* all of it is usable */
    }
    ORXOsapiHeap_freeMemoryInternal(block, ORX_OSAPI_HEAP_HEADER_ALWAYS, "free", ORX_OSAPI_ALLOC_KIND_STRING,
                                    (size_t)-1);
    EXPECT_TRUE(captured().empty());
}

/* ---- The monitoring seam, driven by a stand-in monitor ---------------- */

struct FakeMonitorLog {
    // Counts the calls the heap makes to the monitor and keeps the arguments of the latest one, so
    // that a test can compare them afterwards.
    int reallocCalls = 0;
    int allocCalls = 0;
    int freeCalls = 0;
    int64_t approximate = 0;
    // Starts at -1 so that "no call yet" differs from the real values 0 and 1.
    int32_t lastWasRecorded = -1;
    uint64_t lastRecordedSize = 0;
    size_t lastSize = 0;
    std::string lastOperation;
    std::string lastType;
    int32_t failRealloc = 0;
};
// Global because the operations below are plain function pointers made from lambdas without
// captures, which can reach their log only this way.
FakeMonitorLog g_fake;
struct ORXOsapiHeapBlockInfo *const RECORD = (struct ORXOsapiHeapBlockInfo *)0x99;

// The slots are filled by position: reallocation, allocation, free, change of the approximate
// total, and one left null. Moving an entry would give the heap the wrong callback.
const zeph::osapi::detail::HeapMonitorOps g_fakeOps = {
    [](struct ORXOsapiHeapMonitor *, struct ORXOsapiHeapHeader *header, void *,
       uint64_t *recordedSize) noexcept -> int32_t {
        // The call is counted before the refusal, so a refused reallocation shows up in the count
        // but delivers no size.
        ++g_fake.reallocCalls;
        if (g_fake.failRealloc) {
            return 0;
        }
        EXPECT_EQ(header->blockInfo, RECORD);
        *recordedSize = 123;
        // A return of 1 lets the reallocation go on. The 123 set above is an arbitrary size that
        // has to come back in the allocation callback, which proves that the heap passes it
        // through.
        return 1;
    },
    [](struct ORXOsapiHeapMonitor *, struct ORXOsapiHeapHeader *header, void *, size_t size, const char *operationName,
       const char *typeName, int32_t wasRecorded, uint64_t recordedSize) noexcept {
        ++g_fake.allocCalls;
        g_fake.lastSize = size;
        g_fake.lastOperation = operationName;
        g_fake.lastType = typeName;
        g_fake.lastWasRecorded = wasRecorded;
        g_fake.lastRecordedSize = recordedSize;
        // Setting the record here is what makes the heap treat the block as recorded at its next
        // reallocation or free.
        header->blockInfo = RECORD;
    },
    [](struct ORXOsapiHeapMonitor *, struct ORXOsapiHeapHeader *header, void *, size_t size) noexcept {
        ++g_fake.freeCalls;
        EXPECT_EQ(header->blockInfo, RECORD);
        // Frees of blocks with a header pass no size of their own; (size_t)-1 stands in that
        // place.
        EXPECT_EQ(size, (size_t)-1);
    },
    [](struct ORXOsapiHeapMonitor *, int64_t delta) noexcept { g_fake.approximate += delta; },
    nullptr,
};

class HeapMonitorSeamTest : public HeapTest {
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        g_fake = FakeMonitorLog();
        // The operations and the monitor are stored before the flag is raised, so code that sees
        // the flag set finds both pointers. TearDown goes the other way and clears the flag first.
        g_heapState.monitorOps.store(&g_fakeOps);
        g_heapState.monitor.store((struct ORXOsapiHeapMonitor *)&g_fake);
        g_heapState.monitoringEnabled.store(1);
    }
    void TearDown() override
    {
        g_heapState.monitoringEnabled.store(0);
        g_heapState.monitor.store(nullptr);
        g_heapState.monitorOps.store(nullptr);
        HeapTest::TearDown();
    }
};

// One block passes through allocation, a successful reallocation, a refused one and its free. The
// counters add up over the whole test, so the expected numbers depend on the order of the steps.
TEST_F(HeapMonitorSeamTest, DefaultModeBlocksGetHeadersAndBookkeeping)
{
    struct Foo *foo = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateStructure(&foo, struct Foo));
    // The header exists because monitoring is on; in default mode without monitoring headerOf
    // would not be valid for this block.
    EXPECT_EQ(headerOf(foo)->tag, ORX_OSAPI_ALLOC_KIND_STRUCTURE);
    EXPECT_EQ(g_fake.allocCalls, 1);
    EXPECT_EQ(g_fake.lastSize, sizeof(struct Foo));
    EXPECT_EQ(g_fake.lastOperation, "ORXOsapiHeap_allocateStructure");
    EXPECT_EQ(g_fake.lastType, "struct Foo");
    // A fresh allocation has no earlier record, so the flag is 0. The reallocation that follows
    // passes 1 together with the old size.
    EXPECT_EQ(g_fake.lastWasRecorded, 0);

    /* A recorded block's reallocation forgets the record first and records
     * the moved block with the old size at hand. */
    ASSERT_TRUE(ORXOsapiHeap_reallocateMemoryInternal((void **)&foo, 5000, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 1,
                                                      ORX_OSAPI_HEAP_HEADER_DEFAULT, "grow",
                                                      ORX_OSAPI_ALLOC_KIND_STRUCTURE, "struct Foo"));
    EXPECT_EQ(g_fake.reallocCalls, 1);
    EXPECT_EQ(g_fake.allocCalls, 2);
    EXPECT_EQ(g_fake.lastWasRecorded, 1);
    EXPECT_EQ(g_fake.lastRecordedSize, 123u);

    /* A monitor failure fails the reallocation; the block stays allocated
     * (and no longer recorded). */
    g_fake.failRealloc = 1;
    struct Foo *kept = foo;
    EXPECT_FALSE(ORXOsapiHeap_reallocateMemoryInternal((void **)&foo, 9000, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 1,
                                                       ORX_OSAPI_HEAP_HEADER_DEFAULT, "grow",
                                                       ORX_OSAPI_ALLOC_KIND_STRUCTURE, "struct Foo"));
    // The refusal comes before the block is moved, so the pointer is unchanged and still has to be
    // freed.
    EXPECT_EQ(foo, kept);
    headerOf(foo)->blockInfo = RECORD;

    ORXOsapiHeap_freeStructure(foo);
    EXPECT_EQ(g_fake.freeCalls, 1);

    /* Header-less blocks only move the approximate total. */
    void *bare = ORXOsapiHeap_mallocWithoutHeapHeader(40);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(g_fake.approximate, 40);
    // Without a header the heap cannot look up how large the block is, so the caller has to pass
    // the 40 bytes for the total to return to 0.
    ORXOsapiHeap_freeMemoryInternal(bare, ORX_OSAPI_HEAP_HEADER_NEVER, "free", ORX_OSAPI_ALLOC_KIND_RAW, 40);
    EXPECT_EQ(g_fake.approximate, 0);
    // Still the two calls made for foo: header-less blocks skip the allocation callback.
    EXPECT_EQ(g_fake.allocCalls, 2);
    EXPECT_TRUE(captured().empty());
}

// Four threads mix aligned and plain blocks. Every successful allocation is paired with a free in
// the same round, so a lost update of the counter would leave a difference at the end.
TEST_F(HeapTest, ConcurrentAllocationsKeepTheCountExact)
{
    const int64_t before = g_heapState.outstandingAllocations.load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                void *a = nullptr;
                // The sizes run from 0 to 299 and repeat, so zero-sized aligned blocks are part of
                // the mix.
                if (ORXOsapiHeap_allocateBufferAligned(&a, (size_t)(i % 300), 32)) {
                    memset(a, 1, (size_t)(i % 300));
                    ORXOsapiHeap_freeBufferAligned(a);
                }
                void *b = ORXOsapiHeap_malloc((size_t)i);
                // No check is needed before this call, since freeing null does nothing.
                ORXOsapiHeap_free(b);
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(g_heapState.outstandingAllocations.load(), before);
    EXPECT_TRUE(captured().empty());
}

/* ---- hexdump and isZero ------------------------------------------------ */

TEST_F(HeapTest, HexdumpWritesExactLines)
{
    // Twenty bytes make one full line of sixteen and a second one of four, which covers the
    // padding of a short line.
    unsigned char bytes[20];
    for (int i = 0; i < 20; ++i) {
        bytes[i] = (unsigned char)(0x3E + i); /* '>' .. 'Q' */
    }
    // Four bytes that cannot be printed as they are. They appear as dots in the text column but
    // keep their values in the hex column.
    bytes[1] = 0x00;
    bytes[2] = 0x7F;
    bytes[3] = 0xFF;
    bytes[4] = '\n';
    ORXOsapiMemory_hexdump("buf", bytes, 20);
    ASSERT_EQ(captured().size(), 2u);
    EXPECT_EQ(captured()[0].line,
              "buf:00000000:  3e 00 7f ff 0a 43 44 45 46 47 48 49 4a 4b 4c 4d |>....CDEFGHIJKLM|\n");
    // The offset is hexadecimal, so the second line starts at 10. Both columns are padded to full
    // width, which keeps the bars aligned.
    EXPECT_EQ(captured()[1].line,
              "buf:00000010:  4e 4f 50 51                                     |NOPQ            |\n");

    logtest::clearCaptured();
    // Without a name the colon that follows it is dropped too, and the line begins with the
    // offset.
    ORXOsapiMemory_hexdump(nullptr, "A", 1);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].line, "00000000:  41                                              |A               |\n");

    logtest::clearCaptured();
    // A length of 0 logs nothing at all, not even an empty line.
    ORXOsapiMemory_hexdump("x", bytes, 0);
    EXPECT_TRUE(captured().empty());
}

TEST_F(HeapTest, IsZeroOverBlocksAndRemainder)
{
    unsigned char buffer[100] = {};
    EXPECT_TRUE(ORXOsapiMemory_isZero(buffer, 0));
    // With length 0 the pointer is not read, so null is allowed.
    EXPECT_TRUE(ORXOsapiMemory_isZero(nullptr, 0));
    // The lengths lie around multiples of 32, so ranges with and without a remainder are covered,
    // as well as ranges shorter than 32.
    for (uint32_t length : {1u, 31u, 32u, 33u, 64u, 65u, 100u}) {
        EXPECT_TRUE(ORXOsapiMemory_isZero(buffer, length)) << length;
        for (uint32_t at = 0; at < length; ++at) {
            // One non-zero byte visits every position and is cleared again, so each check depends
            // on that single byte. A gap between the blocks and the remainder would be found.
            buffer[at] = 1;
            EXPECT_FALSE(ORXOsapiMemory_isZero(buffer, length)) << length << " at " << at;
            buffer[at] = 0;
        }
    }
    /* A non-zero byte just past the range does not count. */
    buffer[33] = 9;
    // Length 33 covers indexes 0 to 32, so the 9 at index 33 lies just outside it.
    EXPECT_TRUE(ORXOsapiMemory_isZero(buffer, 33));
    // Starts just after the 9 and runs to the end of the buffer, 34 + 66 = 100.
    EXPECT_TRUE(ORXOsapiMemory_isZero(buffer + 34, 66));
}

/* The release to the system: at the threshold at once; below it once the
 * figure noted stays the same over two calls (the tail of a burst), if it
 * is at least a sixteenth of the threshold; a release starts the count
 * over. The test drains what others noted before it first. */
TEST_F(HeapTest, FreedMemoryIsReleasedAtTheThresholdOrAtTheQuietTail)
{
    // The threshold is 1048576 bytes, so a sixteenth is 65536. The steps below note 131072 (an
    // eighth, above that limit) and 32768 (a thirty-second, below it).
    const int64_t threshold = 1 << 20;
    // With a threshold of 1, any noted byte is released at once. The loop ends only after two
    // calls in a row had nothing to release, so the checks below start from an empty count.
    while (ORXOsapiHeap_releaseFreedMemory(1) || ORXOsapiHeap_releaseFreedMemory(1)) {}
    EXPECT_EQ(0, ORXOsapiHeap_releaseFreedMemory(threshold)) << "nothing noted";
    ORXOsapiHeap_noteReleasedBytes(threshold);
    EXPECT_EQ(1, ORXOsapiHeap_releaseFreedMemory(threshold)) << "at the threshold";
    EXPECT_EQ(0, ORXOsapiHeap_releaseFreedMemory(threshold)) << "the count started over";

    ORXOsapiHeap_noteReleasedBytes(threshold / 8);
    EXPECT_EQ(0, ORXOsapiHeap_releaseFreedMemory(threshold)) << "below it, first seen";
    ORXOsapiHeap_noteReleasedBytes(threshold / 8);
    // The figure has grown from 131072 to 262144 since the last call, so the burst is not over and
    // the wait starts again.
    EXPECT_EQ(0, ORXOsapiHeap_releaseFreedMemory(threshold)) << "more was noted since";
    // Nothing was noted between this call and the previous one, so the figure is unchanged, and
    // 262144 is above the limit of 65536.
    EXPECT_EQ(1, ORXOsapiHeap_releaseFreedMemory(threshold)) << "the quiet tail";
    EXPECT_EQ(0, ORXOsapiHeap_releaseFreedMemory(threshold));

    ORXOsapiHeap_noteReleasedBytes(threshold / 32);
    EXPECT_EQ(0, ORXOsapiHeap_releaseFreedMemory(threshold));
    // The figure is unchanged here too, but 32768 is less than 65536, so it is kept for later
    // instead of being released.
    EXPECT_EQ(0, ORXOsapiHeap_releaseFreedMemory(threshold)) << "a quiet tail below a sixteenth waits";
    ORXOsapiHeap_noteReleasedBytes(threshold);
    // The full threshold noted on top of the small rest releases at once, without a second call.
    EXPECT_EQ(1, ORXOsapiHeap_releaseFreedMemory(threshold));
}

/* Discarded pages read as zeros (on Linux) and stay usable; the bytes
 * before the first and after the last whole page of the range keep theirs,
 * and a range without a whole page changes nothing. */
TEST_F(HeapTest, DiscardedPagesReadAsZerosAndTheEdgesKeepTheirBytes)
{
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    // Six pages leave room for a range that starts 100 bytes in and is four pages long, with bytes
    // to check on both sides.
    const size_t size = 6 * page;
    unsigned char *block = static_cast<unsigned char *>(ORXOsapiHeap_malloc(size));
    ASSERT_NE(block, nullptr);
    memset(block, 0xAB, size);
    const uintptr_t at = (uintptr_t)block + 100;
    // Rounds the start up and the end down to page boundaries; the mask works because the page
    // size is a power of two. With 4096-byte pages and a block at 0x1010, the range starts at
    // 0x1074, first is 0x2000 and end is 0x5000, so three whole pages are discarded.
    const uintptr_t first = (at + page - 1) & ~(uintptr_t)(page - 1);
    const uintptr_t end = (at + 4 * page) & ~(uintptr_t)(page - 1);
    ORXOsapiHeap_discardPages(block + 100, 4 * page);
    // Walks the whole block and not only the range, so a discard that reached too far in either
    // direction would be noticed.
    for (uintptr_t p = (uintptr_t)block; p < (uintptr_t)block + size; ++p) {
        const unsigned char expected = (p >= first && p < end) ? 0 : 0xAB;
        ASSERT_EQ(*reinterpret_cast<unsigned char *>(p), expected) << "at " << p - (uintptr_t)block;
    }
    // A discarded page still belongs to the block and has to accept writes again.
    block[first - (uintptr_t)block] = 7;
    EXPECT_EQ(block[first - (uintptr_t)block], 7);

    memset(block, 0xCD, size);
    // Starts one byte after a page boundary and stops one byte before the next, so the range holds
    // no whole page and must leave every byte alone.
    ORXOsapiHeap_discardPages(block + first - (uintptr_t)block + 1, page - 2);
    // A null pointer is ignored even when the size is not zero.
    ORXOsapiHeap_discardPages(nullptr, size);
    EXPECT_TRUE(std::all_of(block, block + size, [](unsigned char c) { return c == 0xCD; }));
    ORXOsapiHeap_free(block);
}

} // namespace
