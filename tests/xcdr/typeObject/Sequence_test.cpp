/* The typed sequence, instantiated here over a small record that owns a heap
 * string (so the element operations and their parameters matter) and over a
 * 14-byte array value (the form without `get`). */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/LogFixture.h"
#include "osapi/memory/Heap.h"
#include "osapi/memory/Heap_impl.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/SequenceTemplate.h"

/* ---- The test element type ---------------------------------------------- */
extern "C" {
// The sequence runs the three operations below on its elements, so `name` must be null or come
// from the ORXOsapiHeap string functions whenever an element can be copied into or finalized. Some
// tests point `name` at std::string storage instead; such items serve only as copy sources or as
// loaned elements that are merely read.
struct ZephTestItem {
    int32_t id;
    char *name; /* heap string, or null */
};
int32_t ZephTestItem_initialize_w_params(ZephTestItem *x, const TypeAllocationParams *p) noexcept;
int32_t ZephTestItem_copy(ZephTestItem *dst, const ZephTestItem *src) noexcept;
void ZephTestItem_finalize_w_params(ZephTestItem *x, const TypeDeallocationParams *p) noexcept;
// An array type cannot be returned by value in C++, which is why this element needs the sequence
// form without `get`; its elements are reached through `get_reference`, which yields a pointer to
// the whole array.
typedef uint8_t ZephTestHash[14];
}

namespace {
/* Element-operation doubles: fail the n-th call from now (0: never). */
int g_failInitAt = 0;
// Counts down in the same way for ZephTestItem_copy. Both countdowns are set just before the call
// under test, since every earlier element operation would use up a step.
int g_failCopyAt = 0;
int g_initCalls = 0;
int g_finalizeCalls = 0;
// Parameters of the latest successful entry into the operation. SetUp does not reset this pair, so
// read them only after a call in the same test has filled them.
TypeAllocationParams g_lastInitParams = {};
TypeDeallocationParams g_lastFinalizeParams = {};
// One-shot countdown. With 2 the first call lowers it to 1 and passes, the second reaches 0 and
// fails, and from then on the `counter > 0` test keeps it at 0, so later calls pass again.
bool failNow(int &counter) { return counter > 0 && --counter == 0; }
} // namespace

extern "C" int32_t ZephTestItem_initialize_w_params(ZephTestItem *x, const TypeAllocationParams *p) noexcept
{
    // The null checks come first, so a refused argument does not use up a step of the countdown. A
    // call refused here is not counted in g_initCalls either.
    if (x == nullptr || p == nullptr || failNow(g_failInitAt)) {
        return 0;
    }
    ++g_initCalls;
    g_lastInitParams = *p;
    x->id = 0;
    // With allocate_memory the record is treated as raw memory: the old pointer is overwritten
    // without being read or freed. Without it the record is one in use, so `name` is read and must
    // be valid or null, and an existing string is emptied in place.
    if (p->allocate_memory) {
        x->name = nullptr;
        if (!ORXOsapiHeap_allocateString(&x->name, 0)) {
            return 0;
        }
    } else if (x->name != nullptr) {
        x->name[0] = '\0';
    }
    return 1;
}

// Deep copy into an element whose `name` is null or a heap string. A null source name arrives as
// an empty string, not as null. The id is assigned before the string is resized, so a failed
// reallocation leaves the new id beside the old name.
extern "C" int32_t ZephTestItem_copy(ZephTestItem *dst, const ZephTestItem *src) noexcept
{
    if (dst == nullptr || src == nullptr || failNow(g_failCopyAt)) {
        return 0;
    }
    dst->id = src->id;
    const size_t n = src->name != nullptr ? strlen(src->name) : 0;
    // The length passed excludes the terminator, but the buffer has room for it: for "ab", n is 2
    // and the memcpy below moves 3 bytes.
    if (!ORXOsapiHeap_reallocateString(&dst->name, n)) {
        return 0;
    }
    memcpy(dst->name, src->name != nullptr ? src->name : "", n + 1);
    return 1;
}

// Releases the string but not the record, whose storage belongs to the sequence or the caller. The
// parameters are recorded and do not alter what is freed. Clearing `name` lets the same element be
// finalized twice, though each call still counts.
extern "C" void ZephTestItem_finalize_w_params(ZephTestItem *x, const TypeDeallocationParams *p) noexcept
{
    if (x == nullptr || p == nullptr) {
        return;
    }
    ++g_finalizeCalls;
    g_lastFinalizeParams = *p;
    if (x->name != nullptr) {
        ORXOsapiHeap_freeString(x->name);
        x->name = nullptr;
    }
}

// RECORD makes the sequence work through the ZephTestItem operations above, which is how the
// counters and the forced failures reach it. VALUE elements need no such functions: ZephTestHash
// has none, and its elements start as zero bytes and are copied as plain data.
ORX_XCDR_SEQUENCE_DECLARE(ZephTestItemSeq, ZephTestItem)
ORX_XCDR_SEQUENCE_DEFINE(ZephTestItemSeq, ZephTestItem, RECORD)
ORX_XCDR_SEQUENCE_DECLARE_NO_GET(ZephTestHashSeq, ZephTestHash)
ORX_XCDR_SEQUENCE_DEFINE_NO_GET(ZephTestHashSeq, ZephTestHash, VALUE)

static_assert(sizeof(ZephTestItemSeq) == 56, "record layout on LP64");
// absolute_maximum fills bytes 48 to 51, the deallocation parameters follow directly at 52, and
// the record ends at 56, a multiple of the 8-byte pointer alignment.
static_assert(offsetof(ZephTestItemSeq, absolute_maximum) == 48);
static_assert(offsetof(ZephTestItemSeq, element_deallocation_params) == 52);

namespace {

// Gives each test zeroed call counters, captured log lines and a heap block count to compare with
// at the end. Tests check both the result of a call and the text it logged, so the log masks are
// part of the setup.
class Sequence : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // Errors must be enabled for the sequence's messages to be captured at all. The masks are
        // assigned anew for each test, so the one NullSelfIsRefusedEverywhere changes does not
        // carry over.
        ORXXCdrLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR;
        ORXXCdrLog_g_submoduleMask = 0x1u;
        // Puts the function name into each error line; several tests look for names such as
        // ZephTestItemSeq_unloan there.
        ORXLog_printMask[ORX_LOG_INDEX_ERROR] |= ORX_LOG_PRINT_METHOD;
        g_failInitAt = g_failCopyAt = 0;
        g_initCalls = g_finalizeCalls = 0;
        // Baseline for expectNoLeak. Blocks allocated before this point do not count against the
        // test.
        outstanding_ = ORXOsapiHeap_getOutstandingBlockCount();
    }
    void TearDown() override
    {
        // A test that ends early through an ASSERT may leave an allocation failure armed; without
        // this it would hit the next test.
        zeph::osapi::detail::heapFaultDisarm();
        LogFixture::TearDown();
    }

    /* Fills s (owned) with n items named "item<i>". */
    static void fill(ZephTestItemSeq *s, int32_t n)
    {
        // On an empty sequence this grows the maximum to n and initializes n elements, so fill(&s,
        // 5) adds 5 to g_initCalls. A failed ASSERT here returns from `fill` only; the calling
        // test goes on.
        ASSERT_TRUE(ZephTestItemSeq_set_length(s, n));
        for (int32_t i = 0; i < n; ++i) {
            std::string name = "item" + std::to_string(i);
            // `src` borrows the std::string's characters for one iteration. That is enough because
            // ZephTestItem_copy duplicates them into the element's own heap string.
            ZephTestItem src{i, name.data()};
            ASSERT_TRUE(ZephTestItem_copy(ZephTestItemSeq_get_reference(s, i), &src));
        }
    }
    static std::string nameAt(ZephTestItemSeq *s, int32_t i)
    {
        ZephTestItem *e = ZephTestItemSeq_get_reference(s, i);
        return e != nullptr && e->name != nullptr ? e->name : "<none>";
    }
    /* The one captured line, or "" when there is not exactly one. */
    static std::string onlyLine()
    {
        // Searching the empty result for a message finds nothing, so a check through this helper
        // also fails when a call logs more lines than expected.
        return logtest::captured().size() == 1 ? logtest::captured()[0].line : std::string();
    }
    static std::string allLines()
    {
        std::string all;
        for (const logtest::Captured &c : logtest::captured()) all += c.line;
        return all;
    }
    // Looser than onlyLine: the text may be in any captured line. It serves the calls that report
    // a failure at more than one level.
    static bool has(const std::string &text) { return allLines().find(text) != std::string::npos; }
    // Call this after finalizing every sequence and element that owns memory; both element buffers
    // and name strings are counted.
    void expectNoLeak() const { EXPECT_EQ(ORXOsapiHeap_getOutstandingBlockCount(), outstanding_); }

    int64_t outstanding_ = 0;
};

TEST_F(Sequence, ZeroFilledRecordIsCompletedOnFirstUse)
{
    ZephTestItemSeq s;
    memset(&s, 0, sizeof(s));
    // Even a getter completes the record: a magic other than 0x7344 makes it write the magic and
    // the defaults checked below before it answers.
    EXPECT_EQ(ZephTestItemSeq_get_length(&s), 0);
    EXPECT_EQ(s.init_magic, 0x7344);
    EXPECT_EQ(s.absolute_maximum, 2147483647u);
    EXPECT_EQ(s.owned, 1);
    EXPECT_EQ(s.element_allocation_params.allocate_pointers, 1);
    EXPECT_EQ(s.element_allocation_params.allocate_optional_members, 0);
    EXPECT_EQ(s.element_allocation_params.allocate_memory, 1);
    EXPECT_EQ(s.element_deallocation_params.delete_pointers, 1);
    EXPECT_EQ(s.element_deallocation_params.delete_optional_members, 1);

    ZephTestItemSeq z;
    memset(&z, 0, sizeof(z));
    EXPECT_EQ(ZephTestItemSeq_has_ownership(&z), 1);
    // Zeroed again so that unloan is the first call to see the record. Completion makes it an
    // owned, empty sequence, and so there is no loan to return.
    memset(&z, 0, sizeof(z));
    EXPECT_EQ(ZephTestItemSeq_unloan(&z), 0);
    EXPECT_NE(onlyLine().find("failed to assert buffer must be loaned\n"), std::string::npos);
    EXPECT_NE(onlyLine().find("ZephTestItemSeq_unloan"), std::string::npos);
}

TEST_F(Sequence, FinalizeKeepsTheMagicAndOtherMagicsAreUninitialised)
{
    ZephTestItemSeq s;
    ASSERT_TRUE(ZephTestItemSeq_initialize(&s));
    fill(&s, 3);
    // The magic stays in place, so the finalized record is a valid empty sequence that can be used
    // again.
    ASSERT_TRUE(ZephTestItemSeq_finalize(&s));
    EXPECT_EQ(s.init_magic, 0x7344);
    EXPECT_EQ(s.maximum, 0u);
    EXPECT_EQ(s.contiguous_buffer, nullptr);
    expectNoLeak();

    /* A record marked 0x7345 (or anything but 0x7344) is taken as empty. */
    ZephTestItemSeq t;
    // Every pointer field now holds a non-null garbage value. Completion has to overwrite these
    // without following or freeing them, which the null buffer and token below confirm.
    memset(&t, 0xAB, sizeof(t));
    t.init_magic = 0x7345;
    EXPECT_EQ(ZephTestItemSeq_get_maximum(&t), 0);
    EXPECT_EQ(t.init_magic, 0x7344);
    EXPECT_EQ(t.contiguous_buffer, nullptr);
    EXPECT_EQ(t.read_token1, nullptr);
    EXPECT_TRUE(logtest::captured().empty());
}

TEST_F(Sequence, SetMaximumGrowsShrinksAndFrees)
{
    ZephTestItemSeq s;
    ZephTestItemSeq_initialize(&s);
    // A maximum of 0 on an empty sequence succeeds without allocating a buffer.
    EXPECT_TRUE(ZephTestItemSeq_set_maximum(&s, 0));
    EXPECT_EQ(s.contiguous_buffer, nullptr);
    expectNoLeak();

    fill(&s, 5);
    EXPECT_EQ(g_initCalls, 5);
    ZephTestItem *oldBuffer = s.contiguous_buffer;
    // Shrinking moves to a new buffer as well. The old one is held until the two surviving
    // elements are copied, so the addresses differ; then all 5 old elements are finalized, and the
    // length drops from 5 to 2 with the maximum.
    ASSERT_TRUE(ZephTestItemSeq_set_maximum(&s, 2));
    EXPECT_NE(s.contiguous_buffer, oldBuffer);
    EXPECT_EQ(ZephTestItemSeq_get_maximum(&s), 2);
    EXPECT_EQ(ZephTestItemSeq_get_length(&s), 2);
    EXPECT_EQ(nameAt(&s, 0), "item0");
    EXPECT_EQ(nameAt(&s, 1), "item1");
    EXPECT_EQ(g_finalizeCalls, 5); /* the whole old maximum */

    g_finalizeCalls = 0;
    // Down to 0 there is nothing to copy: the two remaining elements are finalized, the buffer is
    // freed and its pointer becomes null.
    ASSERT_TRUE(ZephTestItemSeq_set_maximum(&s, 0));
    EXPECT_EQ(g_finalizeCalls, 2);
    EXPECT_EQ(s.maximum, 0u);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.contiguous_buffer, nullptr);
    EXPECT_TRUE(logtest::captured().empty());
    expectNoLeak();
}

TEST_F(Sequence, SetMaximumFailuresKeepTheOldBuffer)
{
    ZephTestItemSeq s;
    ZephTestItemSeq_initialize(&s);
    fill(&s, 3);
    ZephTestItem *old = s.contiguous_buffer;
    // Each row makes one step of growing from 3 to 5 elements fail. The fourth of five
    // initializations fails in the first and the second of three copies in the next. The last
    // refuses the buffer itself: 5 elements of 16 bytes, a 4-byte id, 4 of padding and an 8-byte
    // pointer, make the 80 in its message.
    struct Case {
        const char *what;
        int init, copy, heap;
        const char *text;
    } cases[] = {
        {"init", 4, 0, 0, "!initialize_w_params\n"},
        {"copy", 0, 2, 0, "!copy contiguous buffer\n"},
        {"heap", 0, 0, 1, "!malloc 80 bytes\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        logtest::captured().clear();
        g_failInitAt = c.init;
        g_failCopyAt = c.copy;
        if (c.heap) zeph::osapi::detail::heapFailAllocation(c.heap, true, false);
        EXPECT_FALSE(ZephTestItemSeq_set_maximum(&s, 5));
        // Disarmed before the checks so that the failure can hit only the call under test.
        zeph::osapi::detail::heapFaultDisarm();
        EXPECT_TRUE(has(c.text)) << allLines();
        EXPECT_TRUE(has("ZephTestItemSeq_set_maximum")) << allLines();
        // The new buffer replaces the old one only after all its elements are ready, so every
        // failure leaves buffer, maximum, length and contents as they were.
        EXPECT_EQ(s.contiguous_buffer, old);
        EXPECT_EQ(s.maximum, 3u);
        EXPECT_EQ(s.length, 3u);
        EXPECT_EQ(nameAt(&s, 2), "item2");
    }
    ZephTestItemSeq_finalize(&s);
    // Also covers the three failed attempts: elements already initialized in a rejected buffer
    // must have been released with it.
    expectNoLeak();
}

TEST_F(Sequence, SetMaximumRules)
{
    ZephTestItemSeq s;
    ZephTestItemSeq_initialize(&s);
    struct Case {
        int32_t absMax;
        int32_t newMax;
        const char *text;
    } cases[] = {
        {2147483647, -1, "failed to assert max size must be positive\n"},
        {3, 4, "failed to assert new max cannot be larger than absolute maximum\n"},
    };
    for (const Case &c : cases) {
        logtest::captured().clear();
        // The limit stays on `s` after the loop. The last row leaves it at 3, so the
        // set_maximum(3) further down succeeds exactly at the limit, and lowering the limit to 2
        // is then refused.
        ASSERT_TRUE(ZephTestItemSeq_set_absolute_maximum(&s, c.absMax));
        EXPECT_FALSE(ZephTestItemSeq_set_maximum(&s, c.newMax));
        EXPECT_NE(onlyLine().find(c.text), std::string::npos) << allLines();
    }
    ASSERT_TRUE(ZephTestItemSeq_set_maximum(&s, 3));
    logtest::captured().clear();
    EXPECT_FALSE(ZephTestItemSeq_set_absolute_maximum(&s, 2));
    EXPECT_NE(onlyLine().find("failed to assert new absolute max cannot be smaller than max\n"), std::string::npos);

    // The last field is allocate_memory. The setter accepts 0, but growing is refused: in that
    // mode ZephTestItem_initialize_w_params reads `name`, which a new buffer has not set yet.
    TypeAllocationParams noMemory = {1, 0, 0};
    ZephTestItemSeq t;
    ZephTestItemSeq_initialize(&t);
    ASSERT_TRUE(ZephTestItemSeq_set_element_allocation_params(&t, &noMemory));
    logtest::captured().clear();
    EXPECT_FALSE(ZephTestItemSeq_set_maximum(&t, 1));
    EXPECT_NE(onlyLine().find("failed to assert allocate_memory must be true\n"), std::string::npos);

    logtest::captured().clear();
    EXPECT_FALSE(ZephTestItemSeq_set_maximum(nullptr, 1));
    EXPECT_NE(onlyLine().find("ERROR: Bad parameter: self\n"), std::string::npos);
    ZephTestItemSeq_finalize(&s);
    // `t` needs no finalize because its only attempt to grow was refused and it never held a
    // buffer.
    expectNoLeak();
}

TEST_F(Sequence, SetLengthAndEnsureLength)
{
    ZephTestItemSeq s;
    ZephTestItemSeq_initialize(&s);
    TypeAllocationParams params = {0, 1, 1};
    ASSERT_TRUE(ZephTestItemSeq_set_element_allocation_params(&s, &params));
    // From a maximum of 0, set_length grows the buffer to exactly the length asked for and hands
    // the sequence's allocation parameters to each of the ten initializations.
    ASSERT_TRUE(ZephTestItemSeq_set_length(&s, 10));
    EXPECT_EQ(s.maximum, 10u);
    EXPECT_EQ(s.length, 10u);
    EXPECT_EQ(g_initCalls, 10);
    EXPECT_EQ(g_lastInitParams.allocate_pointers, 0);
    EXPECT_EQ(g_lastInitParams.allocate_optional_members, 1);
    EXPECT_EQ(nameAt(&s, 9), "");
    /* Shrinking only moves the length. */
    ASSERT_TRUE(ZephTestItemSeq_set_length(&s, 4));
    EXPECT_EQ(s.maximum, 10u);

    logtest::captured().clear();
    // A negative length is refused by the same check as one that is too large, so the message
    // shows the absolute maximum as the available space.
    EXPECT_FALSE(ZephTestItemSeq_set_length(&s, -1));
    EXPECT_NE(onlyLine().find("available space 2147483647 < -1\n"), std::string::npos) << allLines();
    // Allowed because the limit equals the current maximum of 10; a length of 11 then exceeds it
    // and is refused.
    ASSERT_TRUE(ZephTestItemSeq_set_absolute_maximum(&s, 10));
    logtest::captured().clear();
    EXPECT_FALSE(ZephTestItemSeq_set_length(&s, 11));
    EXPECT_NE(onlyLine().find("available space 10 < 11\n"), std::string::npos);

    logtest::captured().clear();
    // The length is checked against the maximum passed in the same call, not against the buffer: 5
    // > 4 is refused although `s` has room for 10.
    EXPECT_FALSE(ZephTestItemSeq_ensure_length(&s, 5, 4));
    EXPECT_NE(onlyLine().find("available space 4 < 5\n"), std::string::npos);
    EXPECT_NE(onlyLine().find("ZephTestItemSeq_ensure_length"), std::string::npos);

    /* Growth past the absolute maximum: set_maximum's line, then ours. */
    ZephTestItemSeq g;
    ZephTestItemSeq_initialize(&g);
    ZephTestItemSeq_set_absolute_maximum(&g, 3);
    logtest::captured().clear();
    // The maximum of 6 exceeds the limit of 3, so set_maximum fails and logs first. The second
    // line gives the unchanged maximum, 0, against the 6 asked for.
    EXPECT_FALSE(ZephTestItemSeq_ensure_length(&g, 2, 6));
    ASSERT_EQ(logtest::captured().size(), 2u);
    EXPECT_NE(logtest::captured()[1].line.find("available space 0 < 6\n"), std::string::npos);

    ZephTestItemSeq_finalize(&s);
    expectNoLeak();
}

TEST_F(Sequence, LoanedContiguousBuffer)
{
    ZephTestItem items[4] = {};
    std::string names[4] = {"a", "b", "c", "d"};
    // The names point into std::string objects, not to heap strings. That works because the
    // sequence neither copies into nor finalizes loaned elements here.
    for (int i = 0; i < 4; ++i) items[i] = ZephTestItem{i, names[i].data()};
    ZephTestItemSeq s;
    memset(&s, 0, sizeof(s));
    ASSERT_TRUE(ZephTestItemSeq_loan_contiguous(&s, items, 2, 4));
    EXPECT_EQ(ZephTestItemSeq_has_ownership(&s), 0);
    EXPECT_EQ(ZephTestItemSeq_get_contiguous_buffer(&s), items);
    EXPECT_EQ(ZephTestItemSeq_get_contiguous_bufferI(&s), items);
    EXPECT_EQ(ZephTestItemSeq_get_reference(&s, 1), &items[1]);
    EXPECT_EQ(ZephTestItemSeq_get(&s, 1).name, items[1].name); /* shared, not duplicated */

    /* Growing a loan is refused with one line, nothing changes. */
    logtest::captured().clear();
    EXPECT_FALSE(ZephTestItemSeq_set_length(&s, 10));
    EXPECT_NE(onlyLine().find("ERROR: Sequence does not own element buffer\n"), std::string::npos) << allLines();
    EXPECT_EQ(s.length, 2u);
    EXPECT_EQ(s.maximum, 4u);
    // Within the loaned maximum the length may still change; elements 2 and 3 are the caller's and
    // already filled.
    EXPECT_TRUE(ZephTestItemSeq_set_length(&s, 4));

    logtest::captured().clear();
    // A loan has to be returned with unloan first; the refused finalize leaves the buffer in
    // place.
    EXPECT_FALSE(ZephTestItemSeq_finalize(&s));
    EXPECT_NE(onlyLine().find("failed to assert buffer must not be loaned\n"), std::string::npos);
    EXPECT_EQ(s.contiguous_buffer, items);

    logtest::captured().clear();
    // A loan is accepted only by a sequence whose maximum is 0, so a second loan cannot displace
    // the first.
    EXPECT_FALSE(ZephTestItemSeq_loan_contiguous(&s, items, 0, 1));
    EXPECT_NE(onlyLine().find("failed to assert max size must be 0\n"), std::string::npos);

    ASSERT_TRUE(ZephTestItemSeq_unloan(&s));
    EXPECT_EQ(s.owned, 1);
    EXPECT_EQ(s.contiguous_buffer, nullptr);
    EXPECT_EQ(s.maximum, 0u);
    EXPECT_EQ(items[3].name, names[3].data()); /* the caller's memory is untouched */
    EXPECT_EQ(g_finalizeCalls, 0);
}

TEST_F(Sequence, LoanRules)
{
    ZephTestItem one[1] = {};
    // An absMax of 0 keeps the default limit, and an empty text marks a row that must succeed.
    // Length equal to maximum (1 and 1) is accepted, 2 of 1 is not. A null buffer is accepted with
    // maximum 0 and still counts as a loan, so `owned` becomes 0.
    struct Case {
        ZephTestItem *buffer;
        int32_t length, max, absMax;
        const char *text;
    } cases[] = {
        {nullptr, 0, 1, 0, "failed to assert NULL buffer can't have non-zero maximum\n"},
        {one, -1, 1, 0, "failed to assert negative argument\n"},
        {one, 0, -1, 0, "failed to assert negative argument\n"},
        {one, 2, 1, 0, "available space 1 < 2\n"},
        {one, 1, 1, 0, ""},
        {one, 0, 5, 4, "failed to assert new max cannot be larger than absolute maximum\n"},
        {nullptr, 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ZephTestItemSeq s;
        ZephTestItemSeq_initialize(&s);
        if (c.absMax) ZephTestItemSeq_set_absolute_maximum(&s, c.absMax);
        logtest::captured().clear();
        const bool ok = ZephTestItemSeq_loan_contiguous(&s, c.buffer, c.length, c.max);
        EXPECT_EQ(ok, *c.text == '\0');
        if (!ok) {
            EXPECT_NE(onlyLine().find(c.text), std::string::npos) << allLines();
            EXPECT_NE(onlyLine().find("ZephTestItemSeq_loan_contiguous"), std::string::npos);
            EXPECT_EQ(s.owned, 1);
            EXPECT_EQ(s.maximum, 0u);
        } else {
            EXPECT_EQ(s.owned, 0);
        }
    }
}

TEST_F(Sequence, DiscontiguousLoanAndCopiesBetweenLayouts)
{
    std::string names[3] = {"x", "yy", "zzz"};
    ZephTestItem a{1, names[0].data()}, b{2, names[1].data()}, c{3, names[2].data()};
    ZephTestItem *ptrs[3] = {&a, &b, &c};
    ZephTestItemSeq loaned;
    ZephTestItemSeq_initialize(&loaned);
    // Here the buffer is an array of pointers, so elements may lie anywhere; get_reference(2)
    // returns the stored pointer itself, &c.
    ASSERT_TRUE(ZephTestItemSeq_loan_discontiguous(&loaned, ptrs, 3, 3));
    EXPECT_EQ(ZephTestItemSeq_get_discontiguous_buffer(&loaned), ptrs);
    EXPECT_EQ(ZephTestItemSeq_get_discontiguous_bufferI(&loaned), ptrs);
    EXPECT_EQ(ZephTestItemSeq_get_reference(&loaned, 2), &c);
    EXPECT_EQ(ZephTestItemSeq_get(&loaned, 1).id, 2);

    /* discontiguous -> owned contiguous: deep copies. */
    ZephTestItemSeq owned;
    memset(&owned, 0, sizeof(owned));
    ASSERT_EQ(ZephTestItemSeq_copy(&owned, &loaned), &owned);
    EXPECT_EQ(nameAt(&owned, 2), "zzz");
    EXPECT_NE(ZephTestItemSeq_get_reference(&owned, 2)->name, c.name);

    /* contiguous -> discontiguous loan (targets have their own strings). */
    ZephTestItem d[3] = {};
    ZephTestItem *dptrs[3] = {&d[0], &d[1], &d[2]};
    ZephTestItemSeq target;
    ZephTestItemSeq_initialize(&target);
    // Loaned with length 0 but room for 3; copy_no_alloc then sets the length to 3 by itself.
    ASSERT_TRUE(ZephTestItemSeq_loan_discontiguous(&target, dptrs, 0, 3));
    ASSERT_TRUE(ZephTestItemSeq_copy_no_alloc(&target, &owned));
    EXPECT_EQ(target.length, 3u);
    EXPECT_STREQ(d[1].name, "yy");
    /* discontiguous -> discontiguous. */
    ZephTestItemSeq_get_reference(&owned, 0)->id = 0;
    ASSERT_TRUE(ZephTestItemSeq_copy_no_alloc(&target, &loaned));
    EXPECT_EQ(d[0].id, 1);
    TypeDeallocationParams dp = {1, 1};
    // The sequence does not own loaned elements, so the strings that the copies allocated in them
    // are the test's to free.
    for (ZephTestItem &e : d) ZephTestItem_finalize_w_params(&e, &dp);

    /* A loan of maximum 0 with no buffer cannot receive elements. */
    ZephTestItemSeq empty;
    ZephTestItemSeq_initialize(&empty);
    ZephTestItemSeq_set_length(&empty, 0);
    ZephTestItemSeq broken;
    ZephTestItemSeq_initialize(&broken);
    broken.length = 1; /* a source claiming an element but holding no buffer */
    broken.maximum = 1;
    // Gives the target room for one element, so the copy gets past the capacity check and reaches
    // the source's missing buffer. With no contiguous buffer the source is taken as discontiguous,
    // hence the message.
    ZephTestItemSeq_set_maximum(&empty, 1);
    logtest::captured().clear();
    EXPECT_FALSE(ZephTestItemSeq_copy_no_allocI(&empty, &broken));
    EXPECT_NE(onlyLine().find("!Unexpected NULL discontiguous buffer in the sequence\n"), std::string::npos)
        << allLines();

    ZephTestItemSeq_finalize(&empty);
    ZephTestItemSeq_finalize(&owned);
    expectNoLeak();
}

TEST_F(Sequence, CopyRules)
{
    ZephTestItemSeq src;
    ZephTestItemSeq_initialize(&src);
    // The maximum is raised first and `fill` then sets only the length, which leaves maximum 8 and
    // length 2 for telling the two apart in the copy.
    ZephTestItemSeq_set_maximum(&src, 8);
    fill(&src, 2);

    ZephTestItemSeq dst;
    memset(&dst, 0, sizeof(dst));
    ASSERT_EQ(ZephTestItemSeq_copy(&dst, &src), &dst);
    EXPECT_EQ(dst.maximum, 8u); /* the source's maximum, not its length */
    EXPECT_EQ(dst.length, 2u);
    EXPECT_EQ(nameAt(&dst, 1), "item1");

    /* copy_no_alloc never grows: owned target too small. */
    ZephTestItemSeq small;
    ZephTestItemSeq_initialize(&small);
    ZephTestItemSeq_set_maximum(&small, 1);
    logtest::captured().clear();
    EXPECT_FALSE(ZephTestItemSeq_copy_no_alloc(&small, &src));
    EXPECT_TRUE(has("available space 1 < 2\n")) << allLines();
    EXPECT_EQ(small.maximum, 1u);

    /* loaned target too small. */
    ZephTestItem one[1] = {};
    ZephTestItemSeq loaned;
    ZephTestItemSeq_initialize(&loaned);
    ZephTestItemSeq_loan_contiguous(&loaned, one, 0, 1);
    logtest::captured().clear();
    EXPECT_FALSE(ZephTestItemSeq_copy_no_alloc(&loaned, &src));
    EXPECT_NE(onlyLine().find("ERROR: Sequence does not own element buffer\n"), std::string::npos);

    /* A failing element copy: earlier elements copied, length already set. */
    ZephTestItemSeq partial;
    ZephTestItemSeq_initialize(&partial);
    ZephTestItemSeq_set_maximum(&partial, 2);
    // Armed only after `src` and `partial` are prepared. The first element is copied, the second
    // call fails; the sequence does not undo the first copy and logs nothing of its own.
    g_failCopyAt = 2;
    logtest::captured().clear();
    EXPECT_FALSE(ZephTestItemSeq_copy_no_alloc(&partial, &src));
    EXPECT_TRUE(logtest::captured().empty());
    EXPECT_EQ(partial.length, 2u);
    EXPECT_EQ(nameAt(&partial, 0), "item0");

    logtest::captured().clear();
    // The result is the destination on success and null on failure, so it doubles as the success
    // flag.
    EXPECT_EQ(ZephTestItemSeq_copy(&dst, nullptr), nullptr);
    EXPECT_NE(onlyLine().find("ERROR: Bad parameter: src\n"), std::string::npos);
    EXPECT_NE(onlyLine().find("ZephTestItemSeq_copy"), std::string::npos);

    /* An uninitialised source counts as empty and is not completed. */
    ZephTestItemSeq garbage;
    // The magic becomes 0x5A5A5A5A, so none of the other fields is trusted. The source is only
    // read, which is why it keeps that value, while a destination would be completed.
    memset(&garbage, 0x5A, sizeof(garbage));
    ASSERT_EQ(ZephTestItemSeq_copy(&dst, &garbage), &dst);
    EXPECT_EQ(dst.length, 0u);
    EXPECT_EQ(garbage.init_magic, 0x5A5A5A5A);

    // `loaned` is left out because finalize refuses a loan, and `one` received no string since
    // that copy was refused before any element.
    for (ZephTestItemSeq *s : {&src, &dst, &small, &partial}) ZephTestItemSeq_finalize(s);
    expectNoLeak();
}

TEST_F(Sequence, GetAndGetReferenceBounds)
{
    ZephTestItemSeq s;
    ZephTestItemSeq_initialize(&s);
    fill(&s, 2);
    logtest::captured().clear();
    // Index 2 is just past the length. The error is logged, yet a value has to be returned, and it
    // is a shallow copy of element 0: `e.name` is still owned by the sequence and must not be
    // freed.
    ZephTestItem e = ZephTestItemSeq_get(&s, 2);
    EXPECT_EQ(e.id, 0);
    EXPECT_EQ(e.name, ZephTestItemSeq_get_reference(&s, 0)->name);
    EXPECT_NE(onlyLine().find("failed to assert index out of bounds\n"), std::string::npos);
    EXPECT_NE(onlyLine().find("ZephTestItemSeq_get"), std::string::npos);
    logtest::captured().clear();
    EXPECT_EQ(ZephTestItemSeq_get_reference(&s, 2), nullptr);
    EXPECT_EQ(ZephTestItemSeq_get_reference(&s, -1), nullptr);
    EXPECT_EQ(logtest::captured().size(), 2u);
    EXPECT_NE(logtest::captured()[0].line.find("failed to assert index out of bounds\n"), std::string::npos);

    /* No buffer at all: a zero-filled element, not a read through null. */
    ZephTestItemSeq none;
    ZephTestItemSeq_initialize(&none);
    ZephTestItem z = ZephTestItemSeq_get(&none, 0);
    EXPECT_EQ(z.name, nullptr);
    ZephTestItemSeq_finalize(&s);
    expectNoLeak();
}

TEST_F(Sequence, FromAndToArray)
{
    std::string names[3] = {"p", "q", "r"};
    ZephTestItem arr[3] = {{7, names[0].data()}, {8, names[1].data()}, {9, names[2].data()}};
    ZephTestItemSeq s;
    memset(&s, 0, sizeof(s));
    // The elements are deep-copied into a buffer the sequence owns, so `arr` may keep its borrowed
    // names.
    ASSERT_TRUE(ZephTestItemSeq_from_array(&s, arr, 3));
    EXPECT_EQ(s.owned, 1);
    EXPECT_EQ(s.length, 3u);
    EXPECT_EQ(nameAt(&s, 2), "r");
    ASSERT_TRUE(ZephTestItemSeq_from_array(&s, arr, 0));
    EXPECT_EQ(s.length, 0u);
    fill(&s, 3);

    // Zeroed for the element copies, which resize each name; the strings they allocate belong to
    // the caller and are finalized at the end.
    ZephTestItem out[3] = {};
    ASSERT_TRUE(ZephTestItemSeq_to_array(&s, out, 3));
    EXPECT_STREQ(out[1].name, "item1");
    ZephTestItem shortArr[2] = {};
    logtest::captured().clear();
    // The array is given room for 2 while the sequence holds 3. The capacity check logs first,
    // then to_array adds its own line.
    EXPECT_FALSE(ZephTestItemSeq_to_array(&s, shortArr, 2));
    ASSERT_EQ(logtest::captured().size(), 2u);
    EXPECT_NE(logtest::captured()[0].line.find("available space 2 < 3\n"), std::string::npos);
    EXPECT_NE(logtest::captured()[1].line.find("!set copying array sequence\n"), std::string::npos);
    EXPECT_NE(logtest::captured()[1].line.find("ZephTestItemSeq_to_array"), std::string::npos);

    logtest::captured().clear();
    // The array is first taken as a loan, and a null buffer with a maximum of 2 cannot be loaned.
    EXPECT_FALSE(ZephTestItemSeq_from_array(&s, nullptr, 2));
    EXPECT_TRUE(has("!loan contiguous array\n")) << allLines();

    /* A loaned target too small for the array cannot grow: the copy fails
     * and the loan stays. */
    ZephTestItem one[1] = {{1, nullptr}};
    ZephTestItemSeq loaned;
    memset(&loaned, 0, sizeof(loaned));
    ASSERT_TRUE(ZephTestItemSeq_loan_contiguous(&loaned, one, 0, 1));
    logtest::captured().clear();
    EXPECT_FALSE(ZephTestItemSeq_from_array(&loaned, arr, 2));
    EXPECT_TRUE(has("failed to assert buffer must not be loaned\n")) << allLines();
    EXPECT_TRUE(has("!copy array sequence\n")) << allLines();
    EXPECT_EQ(ZephTestItemSeq_get_contiguous_buffer(&loaned), one);
    EXPECT_TRUE(ZephTestItemSeq_unloan(&loaned));

    TypeDeallocationParams dp = {1, 1};
    for (ZephTestItem &e : out) ZephTestItem_finalize_w_params(&e, &dp);
    ZephTestItemSeq_finalize(&s);
    expectNoLeak();
}

TEST_F(Sequence, ElementParameters)
{
    ZephTestItemSeq s;
    ZephTestItemSeq_initialize(&s);
    // One call switches both directions, allocate_pointers and delete_pointers, so pointers that
    // were not allocated are not deleted either.
    ASSERT_TRUE(ZephTestItemSeq_set_element_pointers_allocation(&s, 0));
    EXPECT_EQ(s.element_allocation_params.allocate_pointers, 0);
    EXPECT_EQ(s.element_deallocation_params.delete_pointers, 0);
    EXPECT_EQ(ZephTestItemSeq_get_element_pointers_allocation(&s), 0);

    TypeDeallocationParams dp = {1, 0};
    ASSERT_TRUE(ZephTestItemSeq_set_element_deallocation_params(&s, &dp));
    // Raises the maximum to 1, which locks the allocation parameters: the elements now in the
    // buffer were initialized with the old ones.
    fill(&s, 1);
    logtest::captured().clear();
    TypeAllocationParams ap = {1, 1, 1};
    EXPECT_FALSE(ZephTestItemSeq_set_element_allocation_params(&s, &ap));
    EXPECT_NE(onlyLine().find("failed to assert Member allocation parameters can be configured only "
                              "when the maximum size of the sequence is 0\n"),
              std::string::npos);
    logtest::captured().clear();
    EXPECT_FALSE(ZephTestItemSeq_set_element_pointers_allocation(&s, 1));
    EXPECT_NE(onlyLine().find("failed to assert Pointers allocation policy can be configured only "
                              "when the maximum size of the sequence is 0\n"),
              std::string::npos);
    /* Deallocation parameters may change at any time and reach finalize. */
    TypeDeallocationParams later = {0, 1};
    ASSERT_TRUE(ZephTestItemSeq_set_element_deallocation_params(&s, &later));
    TypeDeallocationParams got = {};
    ZephTestItemSeq_get_element_deallocation_params(&s, &got);
    EXPECT_EQ(got.delete_pointers, 0);
    TypeAllocationParams gotA = {};
    ZephTestItemSeq_get_element_allocation_params(&s, &gotA);
    EXPECT_EQ(gotA.allocate_pointers, 0);
    ZephTestItemSeq_finalize(&s);
    EXPECT_EQ(g_lastFinalizeParams.delete_pointers, 0);
    EXPECT_EQ(g_lastFinalizeParams.delete_optional_members, 1);

    logtest::captured().clear();
    // The two getters return nothing, so the log is the only sign of the refusal: four calls, four
    // lines.
    EXPECT_FALSE(ZephTestItemSeq_set_element_allocation_params(&s, nullptr));
    ZephTestItemSeq_get_element_allocation_params(&s, nullptr);
    EXPECT_FALSE(ZephTestItemSeq_set_element_deallocation_params(&s, nullptr));
    ZephTestItemSeq_get_element_deallocation_params(&s, nullptr);
    ASSERT_EQ(logtest::captured().size(), 4u);
    for (const logtest::Captured &c : logtest::captured()) {
        EXPECT_NE(c.line.find("ERROR: Bad parameter: params\n"), std::string::npos);
    }

    /* Parameters set on a zero-filled record survive its completion. */
    ZephTestItemSeq z;
    memset(&z, 0, sizeof(z));
    TypeAllocationParams noPointers = {0, 0, 1};
    // The setter completes the record before storing. If it stored first, the next call would find
    // the wrong magic and write the defaults over the parameters.
    ASSERT_TRUE(ZephTestItemSeq_set_element_allocation_params(&z, &noPointers));
    ASSERT_TRUE(ZephTestItemSeq_set_length(&z, 1));
    EXPECT_EQ(g_lastInitParams.allocate_pointers, 0);
    ZephTestItemSeq_finalize(&z);
    expectNoLeak();
}

TEST_F(Sequence, ReadTokens)
{
    ZephTestItemSeq s;
    memset(&s, 0, sizeof(s));
    int a = 0, b = 0;
    ZephTestItemSeq_set_read_tokenI(&s, &a, &b);
    EXPECT_EQ(s.init_magic, 0x7344);
    void *t1 = nullptr, *t2 = nullptr;
    ZephTestItemSeq_get_read_tokenI(&s, &t1, &t2);
    EXPECT_EQ(t1, &a);
    EXPECT_EQ(t2, &b);
    ZephTestItemSeq_get_read_tokenI(&s, &t1, nullptr);
    EXPECT_NE(onlyLine().find("!get token (NULL)\n"), std::string::npos);
    // The tokens are bare addresses, here of two local ints; initialize clears them without
    // freeing anything.
    ZephTestItemSeq_initialize(&s);
    EXPECT_EQ(s.read_token1, nullptr);
    EXPECT_EQ(s.read_token2, nullptr);
}

TEST_F(Sequence, NullSelfIsRefusedEverywhere)
{
    EXPECT_FALSE(ZephTestItemSeq_initialize(nullptr));
    EXPECT_EQ(ZephTestItemSeq_get_maximum(nullptr), 0);
    EXPECT_EQ(ZephTestItemSeq_get_length(nullptr), 0);
    EXPECT_FALSE(ZephTestItemSeq_set_length(nullptr, 1));
    EXPECT_FALSE(ZephTestItemSeq_set_absolute_maximum(nullptr, 1));
    EXPECT_EQ(ZephTestItemSeq_get_reference(nullptr, 0), nullptr);
    // Both arguments are null, and `self` is the one reported, in a single line.
    EXPECT_FALSE(ZephTestItemSeq_copy_no_alloc(nullptr, nullptr));
    EXPECT_FALSE(ZephTestItemSeq_loan_discontiguous(nullptr, nullptr, 0, 0));
    EXPECT_FALSE(ZephTestItemSeq_unloan(nullptr));
    EXPECT_EQ(ZephTestItemSeq_get_contiguous_buffer(nullptr), nullptr);
    EXPECT_EQ(ZephTestItemSeq_get_discontiguous_bufferI(nullptr), nullptr);
    EXPECT_FALSE(ZephTestItemSeq_has_ownership(nullptr));
    // One line for each of the twelve calls above, in call order; add a call and both this count
    // and the last index have to change.
    ASSERT_EQ(logtest::captured().size(), 12u);
    EXPECT_NE(logtest::captured()[0].line.find("ZephTestItemSeq_initialize"), std::string::npos);
    EXPECT_NE(logtest::captured()[11].line.find("ZephTestItemSeq_has_ownership"), std::string::npos);
    for (const logtest::Captured &c : logtest::captured()) {
        EXPECT_NE(c.line.find("ERROR: Bad parameter: self\n"), std::string::npos);
        EXPECT_EQ(c.moduleWord & 0xFF0000u, ORX_LOG_MODULE_XCDR);
    }
    /* Masked off: no line. */
    logtest::captured().clear();
    // The sequence logs under bit 0x1. With only 0x2 set the call still fails, but silently.
    ORXXCdrLog_g_submoduleMask = 0x2u;
    EXPECT_FALSE(ZephTestItemSeq_unloan(nullptr));
    EXPECT_TRUE(logtest::captured().empty());
}

TEST_F(Sequence, ValueElementsOfArrayType)
{
    ZephTestHashSeq s;
    memset(&s, 0, sizeof(s));
    // Growing fills the new elements with zero bytes, compared over the full 14 below.
    ASSERT_TRUE(ZephTestHashSeq_set_length(&s, 2));
    uint8_t zero[14] = {};
    EXPECT_EQ(memcmp(ZephTestHashSeq_get_reference(&s, 1), zero, 14), 0);
    memset(ZephTestHashSeq_get_reference(&s, 1), 0x42, 14);
    ZephTestHash arr[2] = {};
    ASSERT_TRUE(ZephTestHashSeq_to_array(&s, arr, 2));
    EXPECT_EQ(arr[1][13], 0x42);
    ZephTestHashSeq t;
    ZephTestHashSeq_initialize(&t);
    ASSERT_EQ(ZephTestHashSeq_copy(&t, &s), &t);
    // get_reference returns a pointer to the 14-byte array, so it is dereferenced before indexing.
    EXPECT_EQ((*ZephTestHashSeq_get_reference(&t, 1))[0], 0x42);
    // Shrinking below the length of 2 cuts the length to 1, as it does for record elements.
    ASSERT_TRUE(ZephTestHashSeq_set_maximum(&t, 1));
    EXPECT_EQ(t.length, 1u);
    ZephTestHashSeq_finalize(&s);
    ZephTestHashSeq_finalize(&t);
    EXPECT_TRUE(logtest::captured().empty());
    expectNoLeak();
}

} // namespace
