/* The heap's fault injection and the failure walk built on it: which
 * allocation fails, that it fails once and cleanly, the thread and header
 * filters, and that the walk notices a leaking failure path. */
#include "osapi/memory/Heap.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "osapi/memory/Heap_impl.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"

namespace {

using zeph::osapi::detail::heapFailAllocation;
using zeph::osapi::detail::heapFaultDescribeSite;
using zeph::osapi::detail::heapFaultDisarm;
using zeph::osapi::detail::heapFaultRecordSite;

// Pre-filling with 'x' means that an empty description has to write its own terminator: an
// untouched buffer would not read as "". The returned length has to equal strlen, so it leaves the
// terminator out.
std::string describedSite()
{
    char text[4096];
    memset(text, 'x', sizeof(text));
    const size_t length = heapFaultDescribeSite(text, sizeof(text));
    EXPECT_EQ(length, strlen(text));
    return std::string(text);
}

class HeapFaultInjectionTest : public logtest::LogFixture {
protected:
    // An ASSERT that fails leaves the test body at once and skips its own heapFaultDisarm, so
    // disarming is repeated here. Armed faults and recording reach across threads and tests; left
    // on, they could fail an allocation in a later test. Both are switched off before the log
    // fixture is taken down.
    void TearDown() override
    {
        heapFaultDisarm();
        heapFaultRecordSite(false);
        LogFixture::TearDown();
    }
};

// For each n, six allocations run under a countdown of n. With n = 2 the first succeeds, the
// second returns null and the third to sixth succeed again, which shows that the fault fires once
// and does not stick.
TEST_F(HeapFaultInjectionTest, FailsExactlyTheChosenAllocationOnce)
{
    for (int64_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        // The count is taken relative to whatever the process already holds, so blocks from
        // elsewhere do not disturb the comparison.
        const int64_t before = allocwalk::countedBlocks();
        heapFailAllocation(n, false, false);
        std::vector<void *> blocks;
        for (int i = 1; i <= 6; ++i) {
            blocks.push_back(ORXOsapiHeap_malloc(16));
            EXPECT_EQ(blocks.back() == nullptr, i == n) << "allocation " << i;
        }
        // Disarming reports whether the fault fired: 1 here, 0 where the countdown was not
        // reached.
        EXPECT_EQ(heapFaultDisarm(), 1);
        // Six requests less the failed one leave five counted blocks; a failed request must not
        // raise the count.
        EXPECT_EQ(allocwalk::countedBlocks(), before + 5);
        // One of the six entries is null, and the free call ignores it.
        for (void *b : blocks) {
            ORXOsapiHeap_free(b);
        }
        EXPECT_EQ(allocwalk::countedBlocks(), before);
    }
}

// The countdown is armed at 3, but one allocation is made before disarming. The two that follow
// would have been numbers 2 and 3, so a countdown that survived disarming would show up as a null
// c.
TEST_F(HeapFaultInjectionTest, DisarmedOrUnreachedMeansNoFailure)
{
    heapFailAllocation(3, false, false);
    void *a = ORXOsapiHeap_malloc(8);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(heapFaultDisarm(), 0);
    void *b = ORXOsapiHeap_malloc(8);
    void *c = ORXOsapiHeap_malloc(8);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(c, nullptr);
    ORXOsapiHeap_free(a);
    ORXOsapiHeap_free(b);
    ORXOsapiHeap_free(c);
}

TEST_F(HeapFaultInjectionTest, FailedReallocationKeepsTheOldBlock)
{
    char *text = nullptr;
    // A string of length 5 gets six bytes, so the copy below fits with its terminator.
    ASSERT_TRUE(ORXOsapiHeap_allocateString(&text, 5));
    memcpy(text, "hello", 6);
    heapFailAllocation(1, false, false);
    // The old block has to outlive the failure with both pointer and contents intact, because the
    // caller still owns it and will free it or try again.
    EXPECT_FALSE(ORXOsapiHeap_reallocateString(&text, 4000));
    EXPECT_EQ(heapFaultDisarm(), 1);
    EXPECT_STREQ(text, "hello");
    // The same request succeeds once disarmed, so the failed attempt left nothing behind that
    // blocks a retry.
    ASSERT_TRUE(ORXOsapiHeap_reallocateString(&text, 4000));
    EXPECT_STREQ(text, "hello");
    ORXOsapiHeap_freeString(text);
}

TEST_F(HeapFaultInjectionTest, AlignedBlocksFailToo)
{
    void *block = nullptr;
    heapFailAllocation(1, false, false);
    // The output pointer stays null on failure, so there is nothing to free here.
    EXPECT_FALSE(ORXOsapiHeap_allocateBufferAligned(&block, 100, 64));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(heapFaultDisarm(), 1);
}

TEST_F(HeapFaultInjectionTest, HeaderlessAllocationsOnlyWhenAsked)
{
    // Header-less blocks have a count of their own, read here because the counted-block figure
    // does not cover them.
    const int64_t headerless = allocwalk::headerlessBlocks();
    // With the third argument false, a header-less allocation neither fails nor uses up the
    // countdown; that is why the disarm at the end of this half returns 0.
    heapFailAllocation(1, false, false);
    void *block = ORXOsapiHeap_mallocWithoutHeapHeader(32);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(allocwalk::headerlessBlocks(), headerless + 1);
    ORXOsapiHeap_freeWithoutHeapHeader(block);
    EXPECT_EQ(allocwalk::headerlessBlocks(), headerless);
    EXPECT_EQ(heapFaultDisarm(), 0);

    // With the third argument true the same request becomes number 1 and fails, and the
    // header-less count stays where it was.
    heapFailAllocation(1, false, true);
    EXPECT_EQ(ORXOsapiHeap_mallocWithoutHeapHeader(32), nullptr);
    EXPECT_EQ(heapFaultDisarm(), 1);
    EXPECT_EQ(allocwalk::headerlessBlocks(), headerless);
}

TEST_F(HeapFaultInjectionTest, CallingThreadFilterIgnoresOtherThreads)
{
    // The second argument limits the fault to the thread that arms it. The other thread allocates
    // first and is joined before this one tries, so if its call were counted it would take the
    // failure and the main thread's malloc would succeed.
    heapFailAllocation(1, true, false);
    void *other = nullptr;
    std::thread([&other] { other = ORXOsapiHeap_malloc(8); }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(ORXOsapiHeap_malloc(8), nullptr);
    EXPECT_EQ(heapFaultDisarm(), 1);
    ORXOsapiHeap_free(other);
}

/* Many threads race through an armed countdown: exactly one allocation
 * fails. */
TEST_F(HeapFaultInjectionTest, RacingThreadsShareOneFailure)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    // The countdown is 8 * 200 / 2 = 800 of 1600 allocations, so it runs out in the middle of the
    // race, not at its edges.
    heapFailAllocation(kThreads * kEach / 2, false, false);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed; the sum is taken after the
    // joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kEach; ++i) {
                void *b = ORXOsapiHeap_malloc(24);
                if (b == nullptr) {
                    ++failures[t];
                }
                ORXOsapiHeap_free(b);
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    int total = 0;
    for (int f : failures) {
        total += f;
    }
    EXPECT_EQ(total, 1);
    EXPECT_EQ(heapFaultDisarm(), 1);
}

/* With recording on, the failing allocation notes its thread and frames;
 * re-arming forgets them, and without recording nothing is noted. */
TEST_F(HeapFaultInjectionTest, RecordedSiteNamesTheFailingThreadAndItsFrames)
{
    heapFailAllocation(1, false, false);
    EXPECT_EQ(ORXOsapiHeap_malloc(8), nullptr);
    EXPECT_EQ(heapFaultDisarm(), 1);
    EXPECT_EQ(describedSite(), "") << "recording is off by default";

    heapFaultRecordSite(true);
    heapFailAllocation(2, false, false);
    void *first = nullptr;
    void *second = nullptr;
    // The thread names itself before allocating, since the site is noted at the moment of failure.
    // The name has to stay within the 15 characters that Linux allows.
    std::thread([&] {
        pthread_setname_np(pthread_self(), "siteWorker");
        first = ORXOsapiHeap_malloc(8);
        second = ORXOsapiHeap_malloc(8);
    }).join();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(heapFaultDisarm(), 1);
    const std::string site = describedSite();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(site.rfind("thread \"siteWorker\" (id ", 0), 0u) << site;
    /* Frames name their object file and offset, the test program's own among them. */
    EXPECT_NE(site.find("\n\t#0\t"), std::string::npos) << site;
    // This is the name of the test executable, so renaming the test target breaks the expectation.
    EXPECT_NE(site.find("test_osapi_memory_allocFailure+0x"), std::string::npos) << site;
    ORXOsapiHeap_free(first);

    heapFailAllocation(1, false, false);
    EXPECT_EQ(describedSite(), "") << "arming forgets the last site";
    heapFaultDisarm();

    /* A small buffer gets a terminated prefix. */
    heapFailAllocation(1, false, false);
    EXPECT_EQ(ORXOsapiHeap_malloc(8), nullptr);
    EXPECT_EQ(heapFaultDisarm(), 1);
    char small[8];
    // Eight bytes hold seven characters and the terminator; the result is the length written, not
    // the length the full text would need.
    EXPECT_EQ(heapFaultDescribeSite(small, sizeof(small)), 7u);
    EXPECT_STREQ(small, "thread ");
    EXPECT_EQ(heapFaultDescribeSite(small, 0), 0u);
}

/* A two-allocation constructor, right and wrong. */
struct Pair {
    char *first;
    char *second;
};

// Builds and frees a Pair through three allocations: the structure and two strings. A false return
// reports the failed allocation to the walk.
bool buildPair(bool leakOnFailure)
{
    Pair *pair = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&pair, Pair)) {
        return false;
    }
    // The second string is requested only if the first succeeded, so a failure at either leaves at
    // most the structure and the first string to undo.
    if (!ORXOsapiHeap_allocateString(&pair->first, 10) || !ORXOsapiHeap_allocateString(&pair->second, 10)) {
        if (!leakOnFailure) {
            // The structure came zero-filled, so if the first string failed this pointer is still
            // null and freeing it does nothing.
            ORXOsapiHeap_freeString(pair->first);
            ORXOsapiHeap_freeStructure(pair);
        }
        return false;
    }
    ORXOsapiHeap_freeString(pair->second);
    ORXOsapiHeap_freeString(pair->first);
    ORXOsapiHeap_freeStructure(pair);
    return true;
}

TEST_F(HeapFaultInjectionTest, WalkVisitsEveryAllocation)
{
    // Three allocations give three failure points. buildPair returns false at each one, so no
    // failure counts as tolerated.
    const allocwalk::Result r = allocwalk::walk([] { return buildPair(false); });
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.failurePoints, 3);
    EXPECT_EQ(r.toleratedFailures, 0);
}

/* The leaked blocks stay reachable from here, so only the walk's own
 * count reports them (not the leak checker), and they are freed after. */
std::vector<void *> g_kept;

// Failing allocation 1 leaves nothing behind, while failing allocation 2 abandons the structure.
// The walk should therefore complain about number 2 only.
bool buildPairLeaking()
{
    Pair *pair = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&pair, Pair)) {
        return false;
    }
    if (!ORXOsapiHeap_allocateString(&pair->first, 10)) {
        g_kept.push_back(pair);
        return false;
    }
    ORXOsapiHeap_freeString(pair->first);
    ORXOsapiHeap_freeStructure(pair);
    return true;
}

TEST_F(HeapFaultInjectionTest, WalkReportsALeakingFailurePath)
{
    // The macro expects exactly one non-fatal failure containing this text, so a second complaint,
    // for instance about allocation 1, would fail the test too.
    EXPECT_NONFATAL_FAILURE(allocwalk::walk([] { return buildPairLeaking(); }),
                            "allocation 2 failed\nthe failed allocation was made by thread \"");
    // The blocks are released only after the walk, since freeing them earlier would hide the leak
    // from its count.
    for (void *p : g_kept) {
        ORXOsapiHeap_freeStructureFunc(p);
    }
    // Emptying the list keeps a repeated run in the same process from freeing these pointers
    // again.
    g_kept.clear();
}

} // namespace
