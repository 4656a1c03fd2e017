/*
 * Tests the inline memory through its C interface and by reading the raw block headers inside its
 * areas. The fixed cases pin sizes, references, growth, refusals, copies and nesting to worked
 * numbers. Two growth modes run through the tests: with relocate 0 a further area is chained to
 * the first, with relocate 1 the manager may move, which is why reserving takes the address of the
 * manager pointer. The random test at the end drives both modes step by step against a model, and
 * its checkAgainst runs checkLayout before it follows any reference.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "vrak/inlineMemory/InlineMemory.h"

namespace {

typedef VRAKInlineMemory Mem;

using logtest::allLogged;

class InlineMemoryTest : public logtest::LogFixture {
protected:
    // The defaults give a malloc-backed memory that grows by half and has no upper limit.
    static VRAKInlineMemoryProperty prop(int32_t size, int32_t relocate, int32_t growth = 50,
                                         int32_t maximal = VRAK_INLINE_MEMORY_UNLIMITED)
    {
        // Value initialization zeroes what is not assigned below, such as userData, which the
        // nested memory test sets by hand.
        VRAKInlineMemoryProperty p{};
        p.size = size;
        p.maximal = maximal;
        p.growthPercent = growth;
        p.relocate = relocate;
        p.zeroBuffers = 0;
        p.allocate = VRAKInlineMemoryLowerLevelAllocator_mallocAllocate;
        p.release = VRAKInlineMemoryLowerLevelAllocator_mallocFree;
        return p;
    }
};

/* Walks every manager: blocks tile the area, the free list is in address
 * order with consistent back links, and every listed block is free. */
void checkLayout(const Mem *memory)
{
    // Offsets count from the start of their own area, so the walk begins afresh for each chained
    // manager. A failed ASSERT leaves just this helper, so a caller that must stop has to ask
    // HasFatalFailure.
    for (const Mem *m = memory; m != nullptr; m = m->next) {
        ASSERT_TRUE(VRAKInlineMemory_isAliveManager(m));
        const char *area = (const char *)m;
        // The manager header takes 80 bytes and a block at least 16, which makes 96 the smallest
        // area.
        int32_t off = 80;
        while (off + 16 <= m->areaSize) {
            // A block starts with two 32-bit words. The second is its size, 8-byte header
            // included. The first is the offset of the next free block, or a negative number while
            // the block is in use.
            const int32_t *h = (const int32_t *)(area + off);
            if (h[1] < 16) {
                break; /* trailing fragment left by an exact-size copy */
            }
            ASSERT_EQ(h[1] % 8, 0);
            ASSERT_LE(off + h[1], m->areaSize);
            if (h[0] < 0) {
                // A used block holds its own offset negated, so the first one holds -80. That
                // marks it as taken and also gives the distance back to the start of its area.
                ASSERT_EQ(-h[0], off);
            }
            off += h[1];
        }
        // The walk has to end less than 16 bytes before the end of the area, where no further
        // block could start.
        ASSERT_GT(off + 16, m->areaSize);
        int32_t prev = 0;
        for (int32_t f = m->firstFree; f != VRAK_INLINE_MEMORY_NO_BLOCK;) {
            // Strictly rising offsets also rule out a cycle, so the loop ends even when a link is
            // damaged.
            ASSERT_GT(f, prev);
            ASSERT_LT(f, m->areaSize);
            const int32_t *h = (const int32_t *)(area + f);
            ASSERT_GE(h[0], 0);
            // The back link is the third word, inside the space handed to the user, so it has a
            // meaning just while the block is free. The first free block has 0 here.
            ASSERT_EQ(h[2], prev);
            prev = f;
            f = h[0];
        }
        if (m->hint != 0) {
            ASSERT_GE(((const int32_t *)(area + m->hint))[0], 0) << "hint names a used block";
        }
    }
}

TEST_F(InlineMemoryTest, SizeHelpers)
{
    // The result is the 80-byte header plus the block, which is the request plus 8 rounded up to a
    // multiple of 8, at least 16. For 100 bytes that is 108, rounded to 112, and 80 + 112 = 192.
    EXPECT_EQ(VRAKInlineMemory_minManagerSizeToHoldBuffer(1), 96);
    EXPECT_EQ(VRAKInlineMemory_minManagerSizeToHoldBuffer(100), 192);
    // Near the top of the range the result saturates instead of wrapping. 0x7FFFFFA6 + 8 rounds up
    // to 0x7FFFFFB0, and 80 more would be 0x80000000. 0x7FFFFF9E still fits: it rounds to
    // 0x7FFFFFA8 and gives 0x7FFFFFF8.
    EXPECT_EQ(VRAKInlineMemory_minManagerSizeToHoldBuffer(0x7FFFFFA7), 0x7FFFFFFF);
    EXPECT_EQ(VRAKInlineMemory_minManagerSizeToHoldBuffer(0x7FFFFFA6), 0x7FFFFFFF);
    EXPECT_EQ(VRAKInlineMemory_minManagerSizeToHoldBuffer(0x7FFFFF9E), 0x7FFFFFF8);
    EXPECT_EQ(VRAKInlineMemory_minimumBlockSizeForBuffer(0), 16);
    EXPECT_EQ(VRAKInlineMemory_minimumBlockSizeForBuffer(7), 16);
    EXPECT_EQ(VRAKInlineMemory_minimumBlockSizeForBuffer(9), 24);
    EXPECT_EQ(VRAKInlineMemory_minimumBlockSizeForBuffer(0x7FFFFFFF), 0x7FFFFFFF);
}

TEST_F(InlineMemoryTest, SmallestMemoryAndFirstReference)
{
    VRAKInlineMemoryProperty p = prop(100, 0, 50, 1000);
    Mem *m = VRAKInlineMemory_new(&p);
    ASSERT_NE(m, nullptr);
    // The 100 bytes asked for are cut down to a multiple of 8. That leaves one 16-byte block after
    // the header, of which 8 bytes are usable.
    EXPECT_EQ(m->areaSize, 96);
    EXPECT_EQ(VRAKInlineMemory_size(m), 96);
    EXPECT_EQ(VRAKInlineMemory_userDataSize(m), 8);
    VRAKInlineMemoryStat st;
    VRAKInlineMemory_getStat(m, &st);
    EXPECT_EQ(st.freeBlocks, 1);
    EXPECT_EQ(st.freeBytes, 16);
    EXPECT_EQ(m->firstFree, 80);

    char *b = VRAKInlineMemory_reserveBufferI(&m, 8, 0);
    ASSERT_NE(b, nullptr);
    // The buffer begins 8 bytes into the block at offset 80. References start at 100 for that
    // block and grow with the distance from it.
    EXPECT_EQ(b, (char *)m + 88);
    EXPECT_EQ(VRAKInlineMemory_getReferenceFromBuffer(b), 100);
    EXPECT_EQ(VRAKInlineMemory_getBufferFromReference(m, 100), b);
    EXPECT_EQ(m->next, nullptr);
    EXPECT_TRUE(VRAKInlineMemBuffer_release(b));

    // 9 bytes need a block of 24, more than the 16 there are. Half of 96 is 48, which covers the
    // block, so the extension gets 96 + 48 = 144 bytes.
    char *c = VRAKInlineMemory_reserveBufferI(&m, 9, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(m->next, nullptr) << "9 bytes need a chained extension";
    EXPECT_EQ(m->next->areaSize, 144);
    // An extension continues the reference numbering where the previous area stops: 100 plus its
    // 96 - 80 = 16 bytes of block space.
    EXPECT_EQ(m->next->base, 116);
    EXPECT_EQ(VRAKInlineMemory_getReferenceFromBuffer(c), 116);
    /* A block larger than the growth gets an extension of last area + block. */
    char *d = VRAKInlineMemory_reserveBufferI(&m, 200, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(m->next->next, nullptr);
    EXPECT_EQ(m->next->next->areaSize, 144 + 208);
    EXPECT_EQ(VRAKInlineMemory_getReferenceFromBuffer(d), 116 + 64);
    EXPECT_EQ(VRAKInlineMemory_size(m), 96 + 144 + 352);
    checkLayout(m);
    VRAKInlineMemory_reset(m);
    // Reset empties the areas but keeps the chain and its reference bases.
    EXPECT_EQ(m->next->next->base, 180);
    EXPECT_TRUE(VRAKInlineMemory_allBuffersReturned(m));
    VRAKInlineMemory_delete(m);
}

/* A remainder too small to stay free goes with the block; with exactSize the
 * block is recorded at the size asked for (the last block of an area, where
 * the leftover bytes fall outside the tiling). */
TEST_F(InlineMemoryTest, ReserveBlockExactSize)
{
    for (int32_t exact = 0; exact <= 1; ++exact) {
        // 24 bytes follow the header and the block for 8 bytes takes 16. The 8 left over can't
        // form a block, so the buffer reports 24 - 8 = 16 bytes, or 8 with exact set.
        VRAKInlineMemoryProperty p = prop(104, 0, 50, 104);
        Mem *m = VRAKInlineMemory_new(&p);
        ASSERT_NE(m, nullptr);
        VRAKInlineMemBuffer *b = VRAKInlineMemory_reserveBlock(&m, 8, 0, exact);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(VRAKInlineMemBuffer_getSize(b), exact ? 8 : 16);
        EXPECT_EQ(VRAKInlineMemory_getReferenceFromBuffer(b), 100);
        // The maximal size equals the first size, so there is no growth to fall back on and even
        // one byte is refused.
        EXPECT_EQ(VRAKInlineMemory_reserveBlock(&m, 1, 0, exact), nullptr);
        EXPECT_EQ(VRAKInlineMemBuffer_release(b), 1);
        EXPECT_EQ(VRAKInlineMemory_allBuffersReturned(m), 1);
        VRAKInlineMemory_delete(m);
    }
}

TEST_F(InlineMemoryTest, ReserveRoundsAndReleaseMerges)
{
    VRAKInlineMemoryProperty p = prop(256, 0);
    Mem *m = VRAKInlineMemory_new(&p);
    ASSERT_NE(m, nullptr);
    char *a = VRAKInlineMemory_reserveBufferI(&m, 10, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(VRAKInlineMemBuffer_getSize(a), 16);
    EXPECT_EQ(((int32_t *)(a - 8))[1], 24);
    EXPECT_EQ(VRAKInlineMemory_reserveBufferI(&m, 0, 1), nullptr);
    EXPECT_EQ(VRAKInlineMemory_reserveBufferI(&m, -5, 1), nullptr);

    for (int order = 0; order < 2; ++order) {
        // Reset takes back the buffer still held from above, so x lands on reference 100 in both
        // rounds.
        VRAKInlineMemory_reset(m);
        char *x = VRAKInlineMemory_reserveBufferI(&m, 24, 0);
        char *y = VRAKInlineMemory_reserveBufferI(&m, 40, 0);
        char *z = VRAKInlineMemory_reserveBufferI(&m, 8, 0); /* keeps y from the tail */
        ASSERT_TRUE(x && y && z);
        EXPECT_EQ(VRAKInlineMemory_getReferenceFromBuffer(x), 100);
        // The rounds release the neighbours in opposite order, so a block is merged once with the
        // free one before it and once with the free one after it.
        EXPECT_TRUE(VRAKInlineMemBuffer_release(order ? y : x));
        EXPECT_TRUE(VRAKInlineMemBuffer_release(order ? x : y));
        VRAKInlineMemoryStat st;
        VRAKInlineMemory_getStat(m, &st);
        EXPECT_EQ(st.freeBlocks, 2);
        // The blocks take 32, 48 and 16 bytes, which leaves a tail of 80. The merged hole of x and
        // y is 80 bytes as well, so largest and smallest agree.
        EXPECT_EQ(st.largestFree, 256 - 80 - 32 - 48 - 16);
        EXPECT_EQ(st.smallestFree, 32 + 48) << "order " << order;
        EXPECT_EQ(st.usedBlocks, 1);
        checkLayout(m);
        // z sits between the hole and the tail, so its release has to merge on both sides: 80 + 16
        // + 80 = 176.
        EXPECT_TRUE(VRAKInlineMemBuffer_release(z));
        VRAKInlineMemory_getStat(m, &st);
        EXPECT_EQ(st.freeBlocks, 1);
        EXPECT_EQ(st.freeBytes, 176);
        EXPECT_TRUE(VRAKInlineMemory_allBuffersReturned(m));
    }
    VRAKInlineMemory_delete(m);
}

TEST_F(InlineMemoryTest, DoubleReleaseIsRefusedAndLogged)
{
    VRAKInlineMemoryProperty p = prop(256, 0);
    Mem *m = VRAKInlineMemory_new(&p);
    char *a = VRAKInlineMemory_reserveBufferI(&m, 10, 0);
    EXPECT_TRUE(VRAKInlineMemBuffer_isValid(a));
    EXPECT_TRUE(VRAKInlineMemBuffer_release(a));
    // The block lies inside an area that still exists, so its header can be read after the
    // release. Its used mark is gone, which makes the buffer invalid and its reference 0.
    EXPECT_FALSE(VRAKInlineMemBuffer_isValid(a));
    EXPECT_EQ(VRAKInlineMemory_getReferenceFromBuffer(a), 0);
    logtest::clearCaptured();
    EXPECT_FALSE(VRAKInlineMemoryAllocator_freeBuffer(nullptr, a));
    EXPECT_NE(allLogged().find("block already returned\n"), std::string::npos) << allLogged();
    EXPECT_FALSE(VRAKInlineMemBuffer_release(nullptr));
    VRAKInlineMemory_delete(m);
}

TEST_F(InlineMemoryTest, PropertyChecks)
{
    alignas(8) char area[256];
    // 88 would leave 8 bytes after the header, less than the smallest block.
    VRAKInlineMemoryProperty p = prop(88, 0);
    EXPECT_FALSE(VRAKInlineMemory_initialize(area, &p));
    EXPECT_NE(allLogged().find("minimal size: 96"), std::string::npos);
    EXPECT_EQ(VRAKInlineMemory_new(&p), nullptr);
    p = prop(200, 0, 50, 150);
    logtest::clearCaptured();
    EXPECT_FALSE(VRAKInlineMemory_initialize(area, &p));
    EXPECT_NE(allLogged().find("invalid initial or maximal properties"), std::string::npos);
    p = prop(200, 0);
    EXPECT_FALSE(VRAKInlineMemory_initialize(area + 4, &p));
    EXPECT_NE(allLogged().find("incorrect alignment"), std::string::npos);
    ASSERT_TRUE(VRAKInlineMemory_initialize(area, &p));
    Mem *m = (Mem *)area;
    VRAKInlineMemoryProperty back{};
    VRAKInlineMemory_getProperty(m, &back);
    EXPECT_EQ(back.size, 200);
    EXPECT_EQ(back.growthPercent, 50);
    /* Growth chains extensions onto caller memory; finalize releases them. */
    ASSERT_NE(VRAKInlineMemory_reserveBufferI(&m, 500, 1), nullptr);
    EXPECT_NE(m->next, nullptr);
    // Finalize is used instead of delete because the first area is an array on the stack, which
    // must not reach the release function.
    VRAKInlineMemory_finalize(m);
    EXPECT_FALSE(VRAKInlineMemory_isAliveManager(m));
    VRAKInlineMemory_finalize(nullptr);
    VRAKInlineMemory_delete(nullptr);
}

TEST_F(InlineMemoryTest, MaximalAndOverflowRefuseWithoutShrinking)
{
    VRAKInlineMemoryProperty p = prop(128, 1, 50, 256);
    Mem *m = VRAKInlineMemory_new(&p);
    ASSERT_NE(m, nullptr);
    // The block of 48 fills the area exactly, since 128 - 80 = 48, so each later request needs
    // growth.
    char *a = VRAKInlineMemory_reserveBufferI(&m, 40, 1);
    ASSERT_NE(a, nullptr);
    memset(a, 0x5A, 40);
    Mem *before = m;
    // 200 bytes need a block of 208, and 80 + 48 + 208 = 336 is over the maximal 256.
    EXPECT_EQ(VRAKInlineMemory_reserveBufferI(&m, 200, 1), nullptr);
    EXPECT_EQ(m, before);
    // Adding the 8-byte header to either size leaves the int32_t range, and a wrapped negative sum
    // must not pass for a small request.
    EXPECT_EQ(VRAKInlineMemory_reserveBufferI(&m, 0x7FFFFFFF, 1), nullptr);
    EXPECT_EQ(VRAKInlineMemory_reserveBufferI(&m, 0x7FFFFFF9, 1), nullptr);
    EXPECT_EQ(m, before);
    EXPECT_EQ(a[39], 0x5A);
    /* Relocation not allowed: a relocating memory does not grow. */
    EXPECT_EQ(VRAKInlineMemory_reserveBufferI(&m, 64, 0), nullptr);
    VRAKInlineMemory_delete(m);

    // The block of 0x7FFFFFF8 still fits int32_t, but not with the 96 bytes of the last area
    // added. The growth product 96 * 0x7FFFFFFF overflows 32 bits as well.
    VRAKInlineMemoryProperty c = prop(96, 0, 0x7FFFFFFF);
    Mem *big = VRAKInlineMemory_new(&c);
    EXPECT_EQ(VRAKInlineMemory_reserveBufferI(&big, 0x7FFFFFF0, 1), nullptr);
    EXPECT_EQ(big->next, nullptr);
    VRAKInlineMemory_delete(big);
}

TEST_F(InlineMemoryTest, RelocationKeepsReferences)
{
    VRAKInlineMemoryProperty p = prop(128, 1);
    Mem *m = VRAKInlineMemory_new(&p);
    char *a = VRAKInlineMemory_reserveBufferI(&m, 20, 1);
    strcpy(a, "first buffer");
    // The reference is taken before the growth, because the move makes the pointer stale. The old
    // manager is kept for comparison and isn't read again.
    int32_t ref = VRAKInlineMemory_getReferenceFromBuffer(a);
    Mem *old = m;
    // The first buffer takes 32 of the 48 bytes, so the 112-byte block needed here doesn't fit and
    // the memory moves to one larger area, without a chain.
    char *b = VRAKInlineMemoryAllocator_reserveBuffer(&m, 100);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(m, old);
    EXPECT_EQ(m->next, nullptr);
    EXPECT_TRUE(VRAKInlineMemory_isAliveManager(m));
    char *moved = VRAKInlineMemory_getBufferFromReference(m, ref);
    EXPECT_STREQ(moved, "first buffer");
    EXPECT_EQ(VRAKInlineMemory_getReferenceFromBuffer(moved), ref);
    checkLayout(m);
    VRAKInlineMemory_delete(m);
}

// Number of allocations failingAllocate still grants. It is shared and drops below zero once
// requests are refused, so it has to be set before a memory is made.
int g_allocationsLeft = 0;
void *failingAllocate(void *userData, int32_t size)
{
    if (g_allocationsLeft-- <= 0) {
        return nullptr;
    }
    return VRAKInlineMemoryLowerLevelAllocator_mallocAllocate(userData, size);
}

TEST_F(InlineMemoryTest, FailedGrowthLeavesMemoryAsItWas)
{
    for (int32_t relocate = 0; relocate < 2; ++relocate) {
        VRAKInlineMemoryProperty p = prop(128, relocate);
        p.allocate = failingAllocate;
        // One grant covers the first area, so growth is the first request to fail: the extension
        // with relocate 0, the larger new area with 1.
        g_allocationsLeft = 1;
        Mem *m = VRAKInlineMemory_new(&p);
        ASSERT_NE(m, nullptr);
        char *a = VRAKInlineMemory_reserveBufferI(&m, 20, 1);
        strcpy(a, "kept");
        Mem *before = m;
        EXPECT_EQ(VRAKInlineMemoryAllocator_reserveBuffer(&m, 100), nullptr);
        EXPECT_EQ(m, before);
        EXPECT_EQ(m->next, nullptr);
        EXPECT_TRUE(VRAKInlineMemory_isAliveManager(m));
        EXPECT_STREQ(VRAKInlineMemory_getBufferFromReference(m, 100), "kept");
        EXPECT_EQ(VRAKInlineMemory_clone(m), nullptr);
        checkLayout(m);
        VRAKInlineMemory_delete(m);
    }
}

TEST_F(InlineMemoryTest, CopyIntoSmallerRelocatingDestinationGrows)
{
    VRAKInlineMemoryProperty sp = prop(512, 0);
    Mem *src = VRAKInlineMemory_new(&sp);
    std::vector<char *> bufs;
    for (int i = 0; i < 6; ++i) {
        char *b = VRAKInlineMemory_reserveBufferI(&src, 30 + i, 1);
        snprintf(b, 30, "buffer %d", i);
        bufs.push_back(b);
    }
    // This leaves a hole in the middle, which the copy must keep in place so that the references
    // after it still match.
    VRAKInlineMemBuffer_release(bufs[2]);
    VRAKInlineMemoryProperty dp = prop(96, 1);
    Mem *dst = VRAKInlineMemory_new(&dp);
    ASSERT_TRUE(VRAKInlineMemory_copy(&dst, src));
    EXPECT_GE(dst->areaSize, 512);
    for (int i = 0; i < 6; ++i) {
        // The reference is worked out from the address, because asking for it gives 0 for the
        // released buffer 2. Buffer 1 follows a 40-byte block, so its reference is 140.
        int32_t ref = 100 + (int32_t)(bufs[i] - 8 - ((char *)src + 80));
        char *d = VRAKInlineMemory_getBufferFromReference(dst, ref);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(VRAKInlineMemBuffer_isValid(d), i != 2);
        if (i != 2) {
            EXPECT_STREQ(d, bufs[i]);
        }
    }
    VRAKInlineMemoryStat a, b;
    VRAKInlineMemory_getStat(src, &a);
    VRAKInlineMemory_getStat(dst, &b);
    EXPECT_EQ(a.usedBlocks, b.usedBlocks);
    EXPECT_EQ(a.usedBytes, b.usedBytes);
    checkLayout(dst);
    VRAKInlineMemory_delete(src);
    VRAKInlineMemory_delete(dst);
}

TEST_F(InlineMemoryTest, FastCopyRefusesSmallerDestination)
{
    VRAKInlineMemoryProperty sp = prop(256, 0), dp = prop(128, 0);
    Mem *src = VRAKInlineMemory_new(&sp);
    Mem *dst = VRAKInlineMemory_new(&dp);
    // The fast copy takes the manager itself and not its address, so it has no way to hand back a
    // larger replacement.
    EXPECT_FALSE(VRAKInlineMemory_fastCopy(dst, src));
    EXPECT_NE(allLogged().find("source too large for destination"), std::string::npos);
    EXPECT_TRUE(VRAKInlineMemory_fastCopy(src, dst));
    VRAKInlineMemoryStat st;
    VRAKInlineMemory_getStat(src, &st);
    EXPECT_EQ(st.freeBlocks, 1);
    // The destination keeps its own 256 bytes, and the room the smaller source doesn't have joins
    // the free block: 256 - 80 = 176.
    EXPECT_EQ(st.freeBytes, 176);
    EXPECT_EQ(VRAKInlineMemory_size(src), 256);
    VRAKInlineMemory_delete(src);
    VRAKInlineMemory_delete(dst);
}

TEST_F(InlineMemoryTest, MemoryInsideAnotherMemory)
{
    VRAKInlineMemoryProperty hp = prop(1024, 0);
    Mem *host = VRAKInlineMemory_new(&hp);
    VRAKInlineMemoryProperty ip = prop(200, 0);
    ip.allocate = VRAKInlineMemoryLowerLevelAllocator_memoryManagerAllocate;
    ip.release = VRAKInlineMemoryLowerLevelAllocator_memoryManagerRelease;
    ip.userData = &host;
    Mem *inner = VRAKInlineMemory_new(&ip);
    ASSERT_NE(inner, nullptr);
    char *b = VRAKInlineMemory_reserveBufferI(&inner, 300, 1); /* chains inside the host */
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(VRAKInlineMemory_allBuffersReturned(host));
    // The inner memory goes first, because its areas are buffers of the host.
    VRAKInlineMemory_delete(inner);
    EXPECT_TRUE(VRAKInlineMemory_allBuffersReturned(host));
    ip.userData = nullptr;
    EXPECT_EQ(VRAKInlineMemory_new(&ip), nullptr);
    VRAKInlineMemory_delete(host);
}

TEST_F(InlineMemoryTest, PrintShowsManagersAndBlocks)
{
    VRAKInlineMemoryProperty p = prop(96, 0);
    Mem *m = VRAKInlineMemory_new(&p);
    VRAKInlineMemory_reserveBufferI(&m, 8, 0);
    char *text = nullptr;
    size_t len = 0;
    // The text and its length are valid once the stream is flushed or closed, so they are read
    // after fclose, and the caller has to free the text.
    FILE *f = open_memstream(&text, &len);
    VRAKInlineMemory_printToFile(m, f);
    fclose(f);
    std::string s(text, len);
    free(text);
    // rfind with position 0 tests the start of the text. The manager line shows the area size and
    // the half-open reference range, 100 to 100 + 16.
    EXPECT_EQ(s.rfind("\nM[96,[100-116)] |(", 0), 0u) << s;
    // The block line shows the reference, the usable size and the used mark -80, then the bytes of
    // that mark, lowest first.
    EXPECT_NE(s.find("\n    B[100,8] |(-80) B0 FF FF FF "), std::string::npos) << s;
    EXPECT_EQ(s.back(), '\n');
    VRAKInlineMemory_delete(m);
}

/* ---- Property test against a reference model ------------------------------
 * The model maps each live reference to its requested size and contents. After
 * every step each reference must lead to a valid buffer of at least that size
 * holding those bytes, and the layout must be sound. Copies and clones are
 * checked against the same model. */
struct Model {
    std::map<int32_t, std::string> live;
};

void checkAgainst(Mem *m, const Model &model)
{
    checkLayout(m);
    // A damaged layout ends the check here, before references are followed through it.
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    for (const auto &[ref, bytes] : model.live) {
        char *b = VRAKInlineMemory_getBufferFromReference(m, ref);
        ASSERT_NE(b, nullptr) << "ref " << ref;
        ASSERT_TRUE(VRAKInlineMemBuffer_isValid(b)) << "ref " << ref;
        ASSERT_EQ(VRAKInlineMemory_getReferenceFromBuffer(b), ref);
        // Rounding and remainders too small to split can make the buffer larger than the request,
        // so equality would be too strict.
        ASSERT_GE(VRAKInlineMemBuffer_getSize(b), (int32_t)bytes.size());
        ASSERT_EQ(memcmp(b, bytes.data(), bytes.size()), 0) << "ref " << ref;
    }
    VRAKInlineMemoryStat st;
    VRAKInlineMemory_getStat(m, &st);
    // The count catches what the lookups can't: a block still in use that no live reference names.
    ASSERT_EQ(st.usedBlocks, (int32_t)model.live.size());
}

struct PropertyCase {
    int32_t relocate;
    int32_t size;
    int32_t growth;
    int32_t zero;
    uint32_t seed;
};

class InlineMemoryProperty : public InlineMemoryTest, public ::testing::WithParamInterface<PropertyCase> {};

std::string propertyName(const ::testing::TestParamInfo<PropertyCase> &info)
{
    // Test names may hold letters, digits and underscores, so the values are spelled out, for
    // example inPlace_size256_growth20_zeroed_seed2.
    const PropertyCase &c = info.param;
    return std::string(c.relocate ? "relocate" : "inPlace") + "_size" + std::to_string(c.size) + "_growth" +
           std::to_string(c.growth) + (c.zero ? "_zeroed" : "") + "_seed" + std::to_string(c.seed);
}

TEST_P(InlineMemoryProperty, RandomOperationsKeepReferences)
{
    const PropertyCase c = GetParam();
    std::mt19937 rng(c.seed);
    VRAKInlineMemoryProperty p = prop(c.size, c.relocate, c.growth);
    p.zeroBuffers = c.zero;
    Mem *m = VRAKInlineMemory_new(&p);
    ASSERT_NE(m, nullptr);
    Model model;
    // Picks a random live entry. The caller has to make sure there is one, as an empty model would
    // mean a remainder by zero.
    auto pick = [&]() {
        auto it = model.live.begin();
        std::advance(it, rng() % model.live.size());
        return it;
    };
    for (int step = 0; step < 600; ++step) {
        // Of 100 draws, 45 reserve, 35 release, 5 overwrite, 4 clone, 6 copy, 2 fast copy, 1
        // resets and 2 just check. While nothing is live, draws from 45 to 84 fall through to the
        // clone.
        unsigned op = rng() % 100;
        if (op < 45) {
            // About one request in eight is drawn from 1 to 400 bytes, the others from 1 to 40.
            int32_t size = 1 + (int32_t)(rng() % (rng() % 8 == 0 ? 400 : 40));
            char *b = VRAKInlineMemory_reserveBufferI(&m, size, 1);
            ASSERT_NE(b, nullptr);
            if (c.zero) {
                // Blocks are reused after holding random bytes, so this fails unless they are
                // zeroed again between uses.
                for (int32_t i = 0; i < size; ++i) {
                    ASSERT_EQ(b[i], 0);
                }
            }
            std::string bytes(size, '\0');
            for (auto &ch : bytes) {
                ch = (char)rng();
            }
            memcpy(b, bytes.data(), bytes.size());
            int32_t ref = VRAKInlineMemory_getReferenceFromBuffer(b);
            ASSERT_EQ(model.live.count(ref), 0u);
            model.live[ref] = bytes;
        } else if (op < 80 && !model.live.empty()) {
            auto it = pick();
            ASSERT_TRUE(VRAKInlineMemBuffer_release(VRAKInlineMemory_getBufferFromReference(m, it->first)));
            model.live.erase(it);
        } else if (op < 85 && !model.live.empty()) {
            auto it = pick();
            char *b = VRAKInlineMemory_getBufferFromReference(m, it->first);
            for (auto &ch : it->second) {
                ch = (char)rng();
            }
            memcpy(b, it->second.data(), it->second.size());
        } else if (op < 89) {
            Mem *clone = VRAKInlineMemory_clone(m);
            ASSERT_NE(clone, nullptr);
            // The clone is checked while the original exists and again at the end of the step,
            // after the original is gone, so it can't lean on the original's areas.
            checkAgainst(clone, model);
            VRAKInlineMemory_delete(m);
            m = clone; /* carry on in the clone */
        } else if (op < 95) {
            /* Copy into a destination of a random shape, then continue in it. */
            Mem *dst = nullptr;
            // In one case of four dst stays null, and the copy has to create the destination
            // itself.
            if (rng() % 4 != 0) {
                VRAKInlineMemoryProperty dp = prop(96 + 8 * (int32_t)(rng() % 80), (int32_t)(rng() % 2));
                dp.zeroBuffers = c.zero;
                dst = VRAKInlineMemory_new(&dp);
                ASSERT_NE(dst, nullptr);
                // This buffer must be gone after the copy, or the used count in checkAgainst would
                // be too high.
                VRAKInlineMemory_reserveBufferI(&dst, 30, 1); /* stale content */
            }
            if (!VRAKInlineMemory_copy(&dst, m)) {
                /* Only a chaining destination may refuse a layout it cannot
                 * reproduce; the source must be untouched. */
                ASSERT_FALSE(dst->relocate);
                VRAKInlineMemory_delete(dst);
                checkAgainst(m, model);
                continue;
            }
            checkAgainst(dst, model);
            // A failed ASSERT in the helper doesn't end this test, so both memories are printed
            // before the source is deleted.
            if (HasFatalFailure()) {
                VRAKInlineMemory_print(m);
                VRAKInlineMemory_print(dst);
            }
            VRAKInlineMemory_delete(m);
            m = dst;
        } else if (op < 97) {
            /* Fast copy into a larger chaining area of the same shape. */
            Mem *dst = VRAKInlineMemory_clone(m);
            ASSERT_NE(dst, nullptr);
            // The clone supplies areas of matching sizes. The reset empties them, so what is found
            // afterwards comes from the fast copy.
            VRAKInlineMemory_reset(dst);
            ASSERT_TRUE(VRAKInlineMemory_fastCopy(dst, m));
            checkAgainst(dst, model);
            VRAKInlineMemory_delete(dst);
        } else if (op < 98) {
            VRAKInlineMemory_reset(m);
            model.live.clear();
        }
        checkAgainst(m, model);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "step " << step << " op " << op;
            break;
        }
    }
    for (const auto &[ref, bytes] : model.live) {
        ASSERT_TRUE(VRAKInlineMemBuffer_release(VRAKInlineMemory_getBufferFromReference(m, ref)));
    }
    // Releasing what the model still holds must empty the memory, or a block has leaked along the
    // way.
    EXPECT_TRUE(VRAKInlineMemory_allBuffersReturned(m));
    VRAKInlineMemory_delete(m);
}

INSTANTIATE_TEST_SUITE_P(Seeds, InlineMemoryProperty,
                         ::testing::Values(PropertyCase{0, 96, 50, 0, 1}, PropertyCase{0, 256, 20, 1, 2},
                                           PropertyCase{0, 1024, 100, 0, 3}, PropertyCase{1, 96, 50, 0, 4},
                                           PropertyCase{1, 256, 10, 1, 5}, PropertyCase{1, 2048, 50, 0, 6},
                                           PropertyCase{0, 120, 0, 0, 7}, PropertyCase{1, 104, 0, 0, 8}),
                         propertyName);

/* A spread of shapes: both growth modes, odd first sizes, growth from 0 to
 * 100 percent, with and without zeroing; each with its own fixed seed. */
std::vector<PropertyCase> shapes()
{
    std::vector<PropertyCase> v;
    for (uint32_t i = 0; i < 64; ++i) {
        // The moduli 2, 37, 5 and 3 share no factor, so the settings don't move in step. Sizes run
        // from 96 to 96 + 8 * 36 = 384, and the seed keeps the test names unique.
        v.push_back(PropertyCase{(int32_t)(i % 2), 96 + 8 * (int32_t)(i % 37), (int32_t)(i % 5) * 25,
                                 (int32_t)(i % 3 == 0), 1000 + i});
    }
    return v;
}
INSTANTIATE_TEST_SUITE_P(Shapes, InlineMemoryProperty, ::testing::ValuesIn(shapes()), propertyName);

} // namespace
