/* Context support lifecycle, the remote context and the heap context. */
#include "osapi/context/Context.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "support/LogFixture.h"
#include "osapi/context/HeapContext.h"
#include "osapi/memory/Heap_impl.h"
#include "osapi/thread/Tss.h"

namespace {


// Does not enable support itself: the tests count their own enable and disable calls and must end
// with support off, or the next one would start from a wrong count.
class ContextSupportTest : public logtest::TextLogFixture {};

TEST_F(ContextSupportTest, SupportOffGivesNoContexts)
{
    EXPECT_EQ(ORXOsapiContextSupport_getTssKey(), -1);
    EXPECT_EQ(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY), nullptr);
    EXPECT_EQ(ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY), 0u);
    // Starts as a non-null dummy so that the nullptr afterwards is known to have been written by
    // the call. The result is 1 although no record exists, so callers have to look at the pointer
    // too.
    struct ORXOsapiContextTss *tss = (struct ORXOsapiContextTss *)0x1;
    EXPECT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1, 32, 1), 1);
    EXPECT_EQ(tss, nullptr);
    struct ORXOsapiContext context = {};
    // With support off this returns 2, a value of its own, even though the context passed in is a
    // usable local one.
    EXPECT_EQ(ORXOsapiContext_associateThread(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, &context, 1), 2);
    ORXOsapiContextSupport_finalizeContextTss();
}

// The second enable is given a factory, but the key made by the first stays in use. It only raises
// the count, so two disables are needed before support goes away.
TEST_F(ContextSupportTest, EnableAndDisableAreCounted)
{
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    const int32_t key = ORXOsapiContextSupport_getTssKey();
    EXPECT_TRUE(ORXOsapiThread_isTssKeyValid(key));
    ASSERT_EQ(ORXOsapiContextSupport_enable(ORXOsapiThread_createTssFactory()), 1);
    EXPECT_EQ(ORXOsapiContextSupport_getTssKey(), key);

    struct ORXOsapiContextTss *tss = nullptr;
    ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_REMOTE, 1,
                                                      ORX_OSAPI_CONTEXT_REMOTE_CAPACITY, 1),
              1);
    ASSERT_NE(tss, nullptr);
    struct ORXOsapiContext *remote = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_REMOTE);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(tss->contexts[ORX_OSAPI_CONTEXT_INDEX_REMOTE], remote);
    EXPECT_EQ(remote->capacity, 1u);
    EXPECT_NE(remote->text, nullptr);
    /* A second assert hands out the same record and context. */
    struct ORXOsapiContextTss *again = nullptr;
    ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&again, ORX_OSAPI_CONTEXT_INDEX_REMOTE, 1,
                                                      ORX_OSAPI_CONTEXT_REMOTE_CAPACITY, 1),
              1);
    EXPECT_EQ(again, tss);
    EXPECT_EQ(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_REMOTE), remote);
    // The record exists by now, but a context is there only for an index that was asserted. Heap
    // was not, and 7 is outside the index range; both give nullptr rather than an error.
    EXPECT_EQ(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_HEAP), nullptr);
    EXPECT_EQ(ORXOsapiContextSupport_getContext(7), nullptr);

    // The results tell the cases apart: 2 while another enable is still open, 0 when the last one
    // is undone, and -1 for a call too many. After the 2, contexts must still be readable.
    EXPECT_EQ(ORXOsapiContextSupport_disable(), 2);
    EXPECT_EQ(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_REMOTE), remote);
    /* The last disable frees the tracked record of this thread (LeakSanitizer
     * would report it otherwise). */
    EXPECT_EQ(ORXOsapiContextSupport_disable(), 0);
    EXPECT_EQ(ORXOsapiContextSupport_getTssKey(), -1);
    EXPECT_EQ(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_REMOTE), nullptr);
    EXPECT_TRUE(logtest::captured().empty());
}

// The extra call must not push the count below zero. If it did, the following enable would only
// bring it back to 0 and support would not come on.
TEST_F(ContextSupportTest, DisableOnceTooOftenIsReportedAndChangesNothing)
{
    EXPECT_EQ(ORXOsapiContextSupport_disable(), -1);
    ASSERT_EQ(logtest::captured().size(), 1u);
    EXPECT_EQ(logtest::captured()[0].levelIndex, (uint32_t)ORX_LOG_INDEX_ERROR);
    EXPECT_NE(logtest::captured()[0].line.find("ORXOsapiContextSupport_disable should not be called more "
                                               "times than ORXOsapiContextSupport_enable"),
              std::string::npos)
        << logtest::captured()[0].line;

    /* Support still counts from zero: one enable, one disable. */
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    EXPECT_TRUE(ORXOsapiThread_isTssKeyValid(ORXOsapiContextSupport_getTssKey()));
    EXPECT_EQ(ORXOsapiContextSupport_disable(), 0);
    EXPECT_EQ(ORXOsapiContextSupport_disable(), -1);
}

// A context may be looked up between a failed system call and the report of its errno, so the
// lookup must leave errno alone. EADDRINUSE is set as a marker that the lookup has no reason to
// produce itself.
TEST_F(ContextSupportTest, ReadingContextsKeepsErrno)
{
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    // The record pointer is optional: passing null still makes the record, as the lookup two lines
    // down shows.
    ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(nullptr, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 0, 32, 1), 1);
    errno = EADDRINUSE;
    EXPECT_NE(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY), nullptr);
    EXPECT_EQ(errno, EADDRINUSE);
    ORXOsapiContextSupport_finalizeContextTss();
    EXPECT_EQ(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY), nullptr);
    EXPECT_EQ(ORXOsapiContextSupport_disable(), 0);
}

// Six threads cover the ways a record can end. Odd ones ask for a tracked record, even ones for an
// untracked one, and thread 0 finalizes its own before it exits. The log must stay empty in all of
// them.
TEST_F(ContextSupportTest, ThreadRecordsAreFreedAtExitOrByDisable)
{
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            for (int index = 0; index < ORX_OSAPI_CONTEXT_INDEX_COUNT; ++index) {
                // Text is requested for every index except 1. That is the heap context, whose text
                // is checked to be null just below.
                ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(nullptr, index, t % 2, 4, index != 1), 1);
            }
            struct ORXOsapiContext *heap = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_HEAP);
            ASSERT_NE(heap, nullptr);
            EXPECT_EQ(heap->text, nullptr);
            // Six pushes into a context of capacity 4: the depth counts all six, so pushes and
            // pops stay balanced even when entries no longer fit.
            for (int i = 0; i < 6; ++i) {
                ORXOsapiContext_pushEntry(heap, &t);
            }
            EXPECT_EQ(ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_HEAP), 6u);
            EXPECT_EQ(ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY), 0u);
            if (t == 0) {
                ORXOsapiContextSupport_finalizeContextTss();
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    // Depth belongs to the calling thread. This one made no record, so it reads 0 after the others
    // pushed six entries each.
    EXPECT_EQ(ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_HEAP), 0u);
    EXPECT_EQ(ORXOsapiContextSupport_disable(), 0);
    EXPECT_TRUE(logtest::captured().empty());
}

// Kept at namespace scope because the pause callback below has to be a lambda without captures to
// convert to a plain function pointer.
std::vector<int32_t> g_pauseCalls;

TEST_F(ContextSupportTest, MutexIsMadeWithHeapMonitoringPaused)
{
    // Just the pause callback is filled in. The other four are null, so this table may be
    // installed only around the enable call, where nothing but pausing is expected of it.
    static const zeph::osapi::detail::HeapMonitorOps ops = {
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        [](struct ORXOsapiHeapMonitor *, int32_t paused) noexcept -> int32_t {
            g_pauseCalls.push_back(paused);
            return paused ? 0 : 1;
        },
    };
    auto &state = zeph::osapi::detail::g_heapState;
    g_pauseCalls.clear();
    // The table is stored before the monitor and the monitor is cleared before the table, so a
    // monitor is not visible without its operations.
    state.monitorOps.store(&ops);
    // Any non-null address will do as a monitor: the callback ignores its argument, and the
    // pointer just marks monitoring as present.
    state.monitor.store((struct ORXOsapiHeapMonitor *)&g_pauseCalls);
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    state.monitor.store(nullptr);
    state.monitorOps.store(nullptr);
    // One pause (1) followed by one resume (0). A missing 0 would mean that monitoring stayed
    // paused after enable.
    EXPECT_EQ(g_pauseCalls, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(ORXOsapiContextSupport_disable(), 0);
}

/* ---- Remote context ---------------------------------------------------- */

std::string ipText(const unsigned char (&address)[16], int32_t *result = nullptr)
{
    // The context is put together by hand on the stack, with one slot, capacity 1 and depth 1, so
    // these tests need neither enabled support nor a thread record.
    struct ORXOsapiRemoteContextEntry entry = {};
    memcpy(entry.address, address, 16);
    struct ORXOsapiContextEntry slot = {&entry, nullptr, 0};
    struct ORXOsapiContext context = {&slot, 1, 1, nullptr, 0};
    char buffer[64] = "unchanged";
    const int32_t length = ORXOsapiRemoteContext_getIpStringFromContext(&context, buffer, sizeof(buffer));
    if (result != nullptr) {
        *result = length;
    }
    // A length of 0 or less gives an empty string, so the "unchanged" filler is not mistaken for
    // an address.
    return length > 0 ? std::string(buffer) : std::string();
}

TEST(RemoteContextTest, AddressForms)
{
    const struct {
        unsigned char address[16];
        const char *expected;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xC0, 0xA8, 0x01, 0x01}, "192.168.1.1"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 1}, "127.0.0.1"},
        {{'s', 'h', 'm', 'e', 'm', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "shmem"},
        {{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x1A, 0x2B, 0xFF, 0xFE, 0x3C, 0x4D, 0x5E},
         "FE80:0000:0000:0000:021A:2BFF:FE3C:4D5E"},
        /* 0xFFFF in the wrong place is not an IPv4-mapped address. */
        {{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 10, 0, 0, 1}, "0000:0000:0000:0000:FFFF:0000:0A00:0001"},
    };
    for (const auto &c : cases) {
        int32_t length = 0;
        EXPECT_EQ(ipText(c.address, &length), c.expected);
        EXPECT_EQ(length, (int32_t)strlen(c.expected));
    }
    const unsigned char zero[16] = {};
    // A start value the call cannot be expected to return, so the 0 must come from it: an address
    // of zeros has no text and is not an error.
    int32_t length = -5;
    EXPECT_EQ(ipText(zero, &length), "");
    EXPECT_EQ(length, 0);
}

TEST(RemoteContextTest, GuidPortAndEmptyContexts)
{
    struct ORXOsapiRemoteContextEntry entry = {{0x01020304, 0xA0B0C0D0, 0x7}, {}, 7410};
    entry.address[15] = 1;
    struct ORXOsapiContextEntry slot = {&entry, nullptr, 0};
    struct ORXOsapiContext context = {&slot, 1, 1, nullptr, 0};
    char buffer[64];
    // Four groups of eight digits and three dots make 35. The entry holds just the first three
    // words; the last group, 000001C1, is added by the call.
    EXPECT_EQ(ORXOsapiRemoteContext_getGuidStringFromContext(&context, buffer, sizeof(buffer)), 35);
    EXPECT_STREQ(buffer, "01020304.A0B0C0D0.00000007.000001C1");
    EXPECT_EQ(ORXOsapiRemoteContext_getPortFromContext(&context), 7410);
    /* Too small a buffer: cut, terminated, reported. */
    EXPECT_EQ(ORXOsapiRemoteContext_getGuidStringFromContext(&context, buffer, 10), -1);
    EXPECT_EQ(strlen(buffer), 9u);

    // The second number is the capacity, the third the depth. In the overfull context the depth of
    // 2 exceeds the capacity of 1, so the newest entry was counted but not stored. It is treated
    // like an empty or null context instead of reporting the older entry.
    struct ORXOsapiContext empty = {&slot, 1, 0, nullptr, 0};
    struct ORXOsapiContext overfull = {&slot, 1, 2, nullptr, 0};
    for (const struct ORXOsapiContext *c :
         {(const struct ORXOsapiContext *)nullptr, (const struct ORXOsapiContext *)&empty,
          (const struct ORXOsapiContext *)&overfull}) {
        EXPECT_EQ(ORXOsapiRemoteContext_getGuidStringFromContext(c, buffer, sizeof(buffer)), 0);
        EXPECT_EQ(ORXOsapiRemoteContext_getIpStringFromContext(c, buffer, sizeof(buffer)), 0);
        EXPECT_EQ(ORXOsapiRemoteContext_getPortFromContext(c), 0);
    }
}

/* ---- Heap context ------------------------------------------------------ */

class HeapContextTest : public logtest::TextLogFixture {
protected:
    // Support is switched on, but no heap context is made: one test needs it to be absent at
    // first, and another leaves its creation to the scope functions.
    void SetUp() override
    {
        TextLogFixture::SetUp();
        ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    }
    void TearDown() override
    {
        // Frees this thread's record before the last disable, which must return 0 to show that the
        // count is balanced.
        ORXOsapiContextSupport_finalizeContextTss();
        EXPECT_EQ(ORXOsapiContextSupport_disable(), 0);
        TextLogFixture::TearDown();
    }
};

TEST_F(HeapContextTest, MergeTakesLaterNonZeroParts)
{
    struct ORXOsapiHeapContextEntry out;
    // Without a heap context there is nothing to merge, and the call says so with 0.
    EXPECT_EQ(ORXOsapiHeapContext_mergeEntries(&out), 0);

    ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(nullptr, ORX_OSAPI_CONTEXT_INDEX_HEAP, 1,
                                                      ORX_OSAPI_CONTEXT_HEAP_CAPACITY, 0),
              1);
    struct ORXOsapiContext *heap = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_HEAP);
    // Walked from oldest to newest. The names are replaced one by one, by any later non-null
    // value, so f2 wins over f1 and topicA stays. The third entry replaces the pool triple as a
    // whole: its count of 0 overrides the 10.
    const struct ORXOsapiHeapContextEntry entries[] = {
        {1, 10, 100, nullptr, "f1"},
        {0, 0, 0, "topicA", nullptr},
        {2, 0, 200, nullptr, nullptr}, /* the pool values travel together */
        {0, 0, 0, nullptr, "f2"},
    };
    // Entries are pushed by address, so the array must stay in place until the last merge.
    for (const auto &e : entries) {
        ORXOsapiContext_pushEntry(heap, &e);
    }
    ASSERT_EQ(ORXOsapiHeapContext_mergeEntries(&out), 1);
    EXPECT_EQ(out.poolAlloc, 2);
    EXPECT_EQ(out.poolBufferCount, 0);
    EXPECT_EQ(out.poolBufferSize, 200);
    EXPECT_STREQ(out.topicName, "topicA");
    EXPECT_STREQ(out.functionName, "f2");

    // The two pops remove f2 and the second pool triple. The merge is worked out anew, so the
    // values 1, 10 and f1 of the first entry show through again.
    ORXOsapiContext_popEntry(heap);
    ORXOsapiContext_popEntry(heap);
    ASSERT_EQ(ORXOsapiHeapContext_mergeEntries(&out), 1);
    EXPECT_EQ(out.poolAlloc, 1);
    EXPECT_EQ(out.poolBufferCount, 10);
    EXPECT_STREQ(out.functionName, "f1");
}

// With monitoring off, enter reports the fact and pushes nothing. The leave after it therefore has
// no partner and is reported as well, which makes two messages and a depth of 0.
TEST_F(HeapContextTest, TestScopeNeedsHeapMonitoring)
{
    ORXOsapiHeapContextScope_enterTestFunction("label");
    ORXOsapiHeapContextScope_leaveTestFunction();
    ASSERT_EQ(logtest::captured().size(), 2u);
    EXPECT_EQ(logtest::captured()[0].line, "heap monitoring not enabled\n");
    EXPECT_EQ(logtest::captured()[1].line, "enterTestFunction must be called before leaveTestFunction\n");
    EXPECT_EQ(ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_HEAP), 0u);
}

// Enter makes the heap context by itself when the thread has none, since no assert call comes
// before it here.
TEST_F(HeapContextTest, TestScopeLabelsTheHeapContext)
{
    /* The monitoring flag alone (no monitor record): blocks get headers but
     * nothing is recorded. Everything made under it is freed under it. */
    auto &flag = zeph::osapi::detail::g_heapState.monitoringEnabled;
    flag.store(1);
    ORXOsapiHeapContextScope_enterTestFunction("myTest");
    EXPECT_EQ(ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_HEAP), 1u);
    struct ORXOsapiHeapContextEntry out;
    ASSERT_EQ(ORXOsapiHeapContext_mergeEntries(&out), 1);
    EXPECT_STREQ(out.functionName, "myTest");
    ORXOsapiHeapContextScope_leaveTestFunction();
    EXPECT_EQ(ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_HEAP), 0u);
    ORXOsapiHeapContextScope_leaveTestFunction(); /* no enter before it */
    // Done here instead of being left to TearDown, which runs after the flag is back at 0. Blocks
    // allocated with headers have to be released while the flag still says they have them.
    ORXOsapiContextSupport_finalizeContextTss();
    ORXOsapiHeapContextScope_finalizeTestSupport();
    flag.store(0);
    // The matched enter and leave are silent, so the single message belongs to the second leave.
    ASSERT_EQ(logtest::captured().size(), 1u);
    EXPECT_EQ(logtest::captured()[0].line, "enterTestFunction must be called before leaveTestFunction\n");
}

} // namespace
