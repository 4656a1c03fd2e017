/* The per-type operations of the prefixed generated-type families, on a
 * fixture type with a member of every kind: one table of edge cases run in
 * the heap form and in the inline-memory form (each area form case ends
 * with every buffer back in its area), the fixture's TypeCode, and a
 * sample released with its area alone. Run under ASan and LeakSanitizer. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "support/GeneratedFixtureType.h"
#include "support/LogCapture.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeObject/AreaString.h"

namespace {

/* One form of the operations: heap, or inline memory from `memory`. */
struct Form {
    const char *name;
    // Null selects the heap form. The form only borrows the area: the test that made it also
    // checks and deletes it.
    VRAKInlineMemory *memory;

    bool inArea() const { return memory != nullptr; }
    int32_t initialize(ZephTest_Fixture *x) const
    {
        return inArea() ? ZephTest_Fixture_initialize_w_memory_manager(x, memory) : ZephTest_Fixture_initialize(x);
    }
    int32_t initializeEx(ZephTest_Fixture *x, int32_t pointers, int32_t memoryToo) const
    {
        // `pointers` 0 leaves the ref and parent members null; `memoryToo` 0 asks for a reset of a
        // sample that is already initialized instead of fresh memory.
        return inArea() ? ZephTest_Fixture_initialize_ex_w_memory_manager(x, memory, pointers, memoryToo)
                        : ZephTest_Fixture_initialize_ex(x, pointers, memoryToo);
    }
    int32_t initializeWithParams(ZephTest_Fixture *x, const TypeAllocationParams &p) const
    {
        return inArea() ? ZephTest_Fixture_initialize_w_params_w_memory_manager(x, memory, &p)
                        : ZephTest_Fixture_initialize_w_params(x, &p);
    }
    void finalize(ZephTest_Fixture *x) const
    {
        // Finalizing takes no area in either form, so only the choice of function depends on
        // `memory`.
        inArea() ? ZephTest_Fixture_finalize_w_memory_manager(x) : ZephTest_Fixture_finalize(x);
    }
    void finalizeWithParams(ZephTest_Fixture *x, const TypeDeallocationParams &p) const
    {
        inArea() ? ZephTest_Fixture_finalize_w_params_w_memory_manager(x, &p)
                 : ZephTest_Fixture_finalize_w_params(x, &p);
    }
    int32_t copy(ZephTest_Fixture *dst, const ZephTest_Fixture *src) const
    {
        return inArea() ? ZephTest_Fixture_copy_w_memory_manager(dst, memory, src) : ZephTest_Fixture_copy(dst, src);
    }
    /* A string of this form holding text (room for exactly its length). */
    char *string(const char *text) const
    {
        const uint32_t n = (uint32_t)strlen(text);
        // The length passed does not count the terminator, for which there is room besides. Bounds
        // are not looked at, so a case can build a string longer than its member allows.
        char *s = inArea() ? ORXXCdrAreaString_new(memory, n) : DDS_String_alloc(n);
        if (s != nullptr) {
            // Copies the terminator too: "abc" has n = 3 and moves four bytes.
            memcpy(s, text, n + 1);
        }
        return s;
    }
    void release(char **s) const
    {
        // A string must go back the way it was made, to its area or to the heap. Either way the
        // caller's pointer ends up null, which several cases rely on to stand for a null string;
        // the heap free gets only the value, so the null is written by hand.
        if (inArea()) {
            ORXXCdrAreaBuffer_release((void **)s);
        } else {
            DDS_String_free(*s);
            *s = nullptr;
        }
    }
    void replace(char **s, const char *text) const
    {
        // The old buffer goes first, or its only pointer would be overwritten. If the new string
        // cannot be made, the member is left null.
        release(s);
        *s = string(text);
    }
    int32_t copyLongs(DDS_LongSeq *dst, const DDS_LongSeq *src) const
    {
        // The copy returns a pointer, null on failure; it is turned into the 1 or 0 the other
        // operations give.
        return (inArea() ? DDS_LongSeq_copy_w_memory_manager(dst, memory, src) : DDS_LongSeq_copy(dst, src)) != nullptr;
    }
};

// One row of the tables below. The name appears in the trace of a failing check, and run is called
// once per form. A failed ASSERT leaves only that row's function, so later rows still run, but the
// row's own cleanup is skipped and may show up as a second failure.
struct EdgeCase {
    const char *name;
    std::function<void(const Form &)> run;
};

// Allocates the optional members note and extra as well, which the plain initialize leaves null.
const TypeAllocationParams kWithOptionals = {1, 1, 1};

// Rows about a single sample: what initialize sets, what finalize clears and what a reset keeps.
// The table is built on the first call and returned by reference, so callers must copy it before
// changing it.
const std::vector<EdgeCase> &lifecycleCases()
{
    static const std::vector<EdgeCase> cases = {
        {"initialize gives every member its default",
         [](const Form &f) {
             ZephTest_Fixture x;
             // Garbage in every byte shows up any member that initialize forgets to set.
             memset(&x, 0x5A, sizeof(x));
             ASSERT_EQ(f.initialize(&x), 1);
             EXPECT_EQ(x.id, 0);
             EXPECT_EQ(x.color, ZephTest_RED);
             for (uint8_t b : x.guid) {
                 EXPECT_EQ(b, 0);
             }
             ASSERT_NE(x.name, nullptr);
             EXPECT_STREQ(x.name, "");
             ASSERT_NE(x.text, nullptr);
             EXPECT_STREQ(x.text, "");
             EXPECT_EQ(x.note, nullptr) << "the default allocation has no optional members";
             EXPECT_EQ(x.extra, nullptr);
             ASSERT_NE(x.ref, nullptr) << "initialize allocates pointers";
             EXPECT_STREQ(x.ref->label, "");
             // An unbounded sequence starts with no buffer and a default ceiling, whereas the
             // bounded few below has its two records built at once, although its length is still
             // 0.
             EXPECT_EQ(x.items.absolute_maximum, ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT);
             EXPECT_EQ(x.items.maximum, 0u);
             EXPECT_EQ(x.few.absolute_maximum, 2u);
             EXPECT_EQ(x.few.maximum, 2u) << "a bounded sequence gets room for its bound";
             ASSERT_NE(x.few.contiguous_buffer, nullptr);
             // Reads the second record before any length is set, which works only because all
             // records within the bound are initialized up front.
             EXPECT_STREQ(x.few.contiguous_buffer[1].label, "");
             EXPECT_EQ(x.octets.maximum, 4u);
             EXPECT_EQ(x.longs.maximum, 0u);
             EXPECT_EQ(x.choice._d, 0);
             // The discriminator is 0, yet the strings of the other branches exist too, so a later
             // change of discriminator finds its branch ready to use.
             ASSERT_NE(x.choice._u.text, nullptr) << "every branch is initialized";
             ASSERT_NE(x.choice._u.inner.label, nullptr);
             ASSERT_NE(x.label, nullptr) << "a string alias is its string";
             EXPECT_STREQ(x.label, "");
             ASSERT_NE(x.parent, nullptr) << "a pointer alias is allocated with the pointers";
             EXPECT_EQ(x.bytes.maximum, 24u) << "a bounded sequence alias";
             f.finalize(&x);
         }},
        {"finalize leaves every owned pointer null, and again does nothing",
         [](const Form &f) {
             ZephTest_Fixture x;
             // Optional members are included so that finalize has something to release behind each
             // pointer checked below.
             ASSERT_EQ(f.initializeWithParams(&x, kWithOptionals), 1);
             f.finalize(&x);
             EXPECT_EQ(x.name, nullptr);
             EXPECT_EQ(x.text, nullptr);
             EXPECT_EQ(x.note, nullptr);
             EXPECT_EQ(x.extra, nullptr);
             EXPECT_EQ(x.ref, nullptr);
             EXPECT_EQ(x.choice._u.text, nullptr);
             EXPECT_EQ(x.few.contiguous_buffer, nullptr);
             EXPECT_EQ(x.label, nullptr);
             EXPECT_EQ(x.parent, nullptr);
             // The nulls left by the first call are what make a second one harmless.
             f.finalize(&x);
             EXPECT_EQ(ZephTest_Fixture_finalize_w_return(nullptr), 1);
         }},
        {"a reset keeps a null string null and empties the sequences",
         [](const Form &f) {
             ZephTest_Fixture x;
             ASSERT_EQ(f.initialize(&x), 1);
             // Makes text null while the sample is otherwise intact, the state the reset below has
             // to respect.
             f.release(&x.text);
             DDS_LongSeq values;
             DDS_LongSeq_initialize(&values);
             const int32_t two[] = {7, 8};
             ASSERT_TRUE(DDS_LongSeq_from_array(&values, two, 2));
             // The values are built on the heap and copied through the form, so an area sample
             // gets its buffer from its own area.
             ASSERT_TRUE(f.copyLongs(&x.longs, &values));
             ASSERT_EQ(x.longs.length, 2u);
             // Pointers 1 and memory 0 make this a reset: text stays null since no string is
             // created for it, longs drops from length 2 to 0, and name is an empty string.
             EXPECT_EQ(f.initializeEx(&x, 1, 0), 1);
             EXPECT_EQ(x.text, nullptr);
             EXPECT_EQ(x.longs.length, 0u);
             EXPECT_STREQ(x.name, "");
             f.finalize(&x);
             DDS_LongSeq_finalize(&values);
         }},
    };
    return cases;
}

// Rows that copy one sample into another: null strings, bounds, optional members, pointer aliases
// and union branches. Both samples are initialized first, because copy reuses or releases what the
// destination already holds.
const std::vector<EdgeCase> &copyCases()
{
    static const std::vector<EdgeCase> cases = {
        {"a null unbounded string fails the heap copy and nulls the area copy",
         [](const Form &f) {
             ZephTest_Fixture src, dst;
             ASSERT_EQ(f.initialize(&src), 1);
             ASSERT_EQ(f.initialize(&dst), 1);
             f.release(&src.text);
             src.id = 4;
             // The two forms differ here. The heap copy reports failure for a null unbounded
             // string, while the area copy succeeds and passes the null on.
             EXPECT_EQ(f.copy(&dst, &src), f.inArea() ? 1 : 0);
             // Holds in both forms, as id is copied before text is reached. The destination of the
             // failed copy can still be finalized normally.
             EXPECT_EQ(dst.id, 4) << "members before the failing one stay copied";
             if (f.inArea()) {
                 EXPECT_EQ(dst.text, nullptr);
             }
             f.finalize(&src);
             f.finalize(&dst);
         }},
        {"a bounded string copies at its bound and fails one past it",
         [](const Form &f) {
             ZephTest_Fixture src, dst;
             ASSERT_EQ(f.initialize(&src), 1);
             ASSERT_EQ(f.initialize(&dst), 1);
             // Eight characters are exactly the bound and copy; the ninth below makes the whole
             // copy return 0.
             f.replace(&src.name, "12345678");
             EXPECT_EQ(f.copy(&dst, &src), 1);
             EXPECT_STREQ(dst.name, "12345678");
             f.replace(&src.name, "123456789");
             EXPECT_EQ(f.copy(&dst, &src), 0);
             f.finalize(&src);
             f.finalize(&dst);
         }},
        {"a bounded string destination too small for the source gets room",
         [](const Form &f) {
             ZephTest_Fixture src, dst;
             ASSERT_EQ(f.initialize(&src), 1);
             ASSERT_EQ(f.initialize(&dst), 1);
             f.replace(&src.name, "abcdefgh");
             // Leaves the destination with a buffer for the terminator alone, so the eight
             // characters fit only if copy provides a larger one.
             f.replace(&dst.name, "");
             ASSERT_EQ(f.copy(&dst, &src), 1);
             EXPECT_STREQ(dst.name, "abcdefgh");
             f.finalize(&src);
             f.finalize(&dst);
         }},
        {"optional members absent by default are allocated by a copy",
         [](const Form &f) {
             ZephTest_Fixture src, dst;
             // Only the source has its optional members; the destination's are null, so copy must
             // allocate note and extra before it can fill them.
             ASSERT_EQ(f.initializeWithParams(&src, kWithOptionals), 1);
             ASSERT_EQ(f.initialize(&dst), 1);
             ASSERT_NE(src.extra, nullptr);
             src.extra->count = 5;
             f.replace(&src.note, "n");
             ASSERT_EQ(f.copy(&dst, &src), 1);
             ASSERT_NE(dst.note, nullptr);
             EXPECT_STREQ(dst.note, "n");
             ASSERT_NE(dst.extra, nullptr);
             EXPECT_EQ(dst.extra->count, 5);
             f.finalize(&src);
             f.finalize(&dst);
         }},
        {"copying absent optional members releases the destination's",
         [](const Form &f) {
             ZephTest_Fixture src, dst;
             ASSERT_EQ(f.initialize(&src), 1);
             // The reverse of the row above: the destination holds optional members that the
             // source lacks, and copy must release them before nulling the pointers or they would
             // leak.
             ASSERT_EQ(f.initializeWithParams(&dst, kWithOptionals), 1);
             ASSERT_EQ(f.copy(&dst, &src), 1);
             EXPECT_EQ(dst.note, nullptr);
             EXPECT_EQ(dst.extra, nullptr);
             f.finalize(&src);
             f.finalize(&dst);
         }},
        {"a pointer alias copies only between two held records",
         [](const Form &f) {
             ZephTest_Fixture held, none;
             ASSERT_EQ(f.initialize(&held), 1);
             // Pointers 0 gives a sample whose ref and parent are null. Unlike an absent optional
             // member, a null pointer member is not created or cleared by copy: it fails in both
             // directions.
             ASSERT_EQ(f.initializeEx(&none, 0, 1), 1);
             EXPECT_EQ(none.ref, nullptr);
             EXPECT_EQ(f.copy(&none, &held), 0);
             EXPECT_EQ(f.copy(&held, &none), 0);
             EXPECT_EQ(none.parent, nullptr) << "the pointer alias member follows allocate_pointers too";
             held.ref->count = 3;
             ZephTest_Fixture other;
             ASSERT_EQ(f.initialize(&other), 1);
             ASSERT_EQ(f.copy(&other, &held), 1);
             EXPECT_EQ(other.ref->count, 3);
             // Equal counts in distinct records show that the pointed record itself was copied, so
             // each sample can release its own.
             EXPECT_NE(other.ref, held.ref);
             f.finalize(&held);
             f.finalize(&none);
             f.finalize(&other);
         }},
        {"a union copies its discriminator and only the selected branch",
         [](const Form &f) {
             ZephTest_Fixture src, dst;
             ASSERT_EQ(f.initialize(&src), 1);
             ASSERT_EQ(f.initialize(&dst), 1);
             src.choice._d = 7;
             src.choice._u.number = 5;
             // The source has 5 here and the destination 3, so the check after the copy tells
             // whether the branch was touched: with discriminator 7 it stays 3.
             dst.choice._u.number = 3;
             ASSERT_EQ(f.copy(&dst, &src), 1);
             EXPECT_EQ(dst.choice._d, 7);
             EXPECT_EQ(dst.choice._u.number, 3) << "7 selects no branch";
             // 2 selects the text branch, so this time the string travels along with the
             // discriminator.
             src.choice._d = 2;
             f.replace(&src.choice._u.text, "hi");
             ASSERT_EQ(f.copy(&dst, &src), 1);
             EXPECT_STREQ(dst.choice._u.text, "hi");
             f.finalize(&src);
             f.finalize(&dst);
         }},
    };
    return cases;
}

// Rows about who releases what: partial finalizing, sequences with contents of their own, and null
// arguments.
const std::vector<EdgeCase> &releaseCases()
{
    static const std::vector<EdgeCase> cases = {
        {"finalize without delete_optional_members keeps them for a later release",
         [](const Form &f) {
             ZephTest_Fixture x;
             ASSERT_EQ(f.initializeWithParams(&x, kWithOptionals), 1);
             // The 0 holds back the optional members only. They now outlive the rest of the sample
             // and need the second release below, through a different call in each form.
             f.finalizeWithParams(&x, TypeDeallocationParams{1, 0});
             EXPECT_NE(x.extra, nullptr);
             EXPECT_NE(x.note, nullptr);
             if (f.inArea()) {
                 f.finalizeWithParams(&x, TypeDeallocationParams{1, 1});
             } else {
                 ZephTest_Fixture_finalize_optional_members(&x, 1);
             }
             EXPECT_EQ(x.extra, nullptr);
             EXPECT_EQ(x.note, nullptr);
         }},
        {"finalize without delete_pointers leaves the pointed record",
         [](const Form &f) {
             ZephTest_Fixture x;
             ASSERT_EQ(f.initialize(&x), 1);
             // Saved beforehand, so the checks below can tell that finalize neither released nor
             // changed the two pointers.
             ZephTest_Inner *held[] = {x.ref, x.parent};
             f.finalizeWithParams(&x, TypeDeallocationParams{0, 1});
             ASSERT_EQ(x.ref, held[0]);
             ASSERT_EQ(x.parent, held[1]);
             // Having kept the records back, the row now has to release them itself. Contents go
             // before the record: freeing the record first would lose the only pointer to its
             // label.
             for (ZephTest_Inner *ref : held) {
                 if (f.inArea()) {
                     ZephTest_Inner_finalize_w_memory_manager(ref);
                     // Clears the loop's copy only. The sample's own ref and parent now point at
                     // released memory and are not used again.
                     ORXXCdrAreaBuffer_release((void **)&ref);
                 } else {
                     ZephTest_Inner_finalize(ref);
                     ORXOsapiHeap_freeStructure(ref);
                 }
             }
         }},
        {"sequences of strings and records copy element by element",
         [](const Form &f) {
             ZephTest_Fixture src, dst;
             ASSERT_EQ(f.initialize(&src), 1);
             ASSERT_EQ(f.initialize(&dst), 1);
             /* The few sequence holds its two records from initialization. */
             f.replace(&src.few.contiguous_buffer[0].label, "first");
             ASSERT_TRUE(DDS_StringSeq_set_length(&src.words, 0));
             // Built on the heap, then copied through the form, because an area sample must hold
             // only strings of its own area.
             DDS_StringSeq words;
             DDS_StringSeq_initialize(&words);
             ASSERT_TRUE(DDS_StringSeq_set_length(&words, 2));
             ASSERT_NE(DDS_String_replace(&words.contiguous_buffer[1], "two"), nullptr);
             ASSERT_NE(f.inArea() ? DDS_StringSeq_copy_w_memory_manager(&src.words, f.memory, &words)
                                  : DDS_StringSeq_copy(&src.words, &words),
                       nullptr);
             // The label was written while the length was still 0. Raising the length to 2 exposes
             // the records already there, so "first" is kept and reaches the destination.
             ASSERT_TRUE(ZephTest_InnerSeq_set_length(&src.few, 2));
             ASSERT_EQ(f.copy(&dst, &src), 1);
             ASSERT_EQ(dst.words.length, 2u);
             EXPECT_STREQ(dst.words.contiguous_buffer[0], "");
             EXPECT_STREQ(dst.words.contiguous_buffer[1], "two");
             // Each string is duplicated, not shared, so finalizing words leaves the destination's
             // strings alone.
             EXPECT_NE(dst.words.contiguous_buffer[1], words.contiguous_buffer[1]);
             ASSERT_EQ(dst.few.length, 2u);
             EXPECT_STREQ(dst.few.contiguous_buffer[0].label, "first");
             DDS_StringSeq_finalize(&words);
             f.finalize(&src);
             f.finalize(&dst);
         }},
        {"null arguments fail or do nothing",
         [](const Form &f) {
             ZephTest_Fixture x;
             EXPECT_EQ(f.initialize(nullptr), 0);
             EXPECT_EQ(f.initializeWithParams(nullptr, kWithOptionals), 0);
             ASSERT_EQ(f.initialize(&x), 1);
             EXPECT_EQ(f.copy(nullptr, &x), 0);
             EXPECT_EQ(f.copy(&x, nullptr), 0);
             // These two call the area functions directly, so a null area is refused in the heap
             // run as well.
             EXPECT_EQ(ZephTest_Fixture_initialize_w_memory_manager(&x, nullptr), 0);
             EXPECT_EQ(ZephTest_Fixture_copy_w_memory_manager(&x, nullptr, &x), 0);
             // Finalizing null does nothing, and x, which went through all the refused calls
             // above, is finalized normally after it.
             f.finalize(nullptr);
             f.finalize(&x);
         }},
    };
    return cases;
}

// The parameter chooses the form: false for the heap, true for an area.
class GeneratedFixtureForms : public ::testing::TestWithParam<bool> {};

TEST_P(GeneratedFixtureForms, EdgeCases)
{
    // The first table is copied and the other two appended to the copy, which leaves the static
    // tables as they are.
    std::vector<EdgeCase> table = lifecycleCases();
    table.insert(table.end(), copyCases().begin(), copyCases().end());
    table.insert(table.end(), releaseCases().begin(), releaseCases().end());
    for (const EdgeCase &c : table) {
        SCOPED_TRACE(c.name);
        // A new area for each row, so a buffer left behind is charged to the row that left it and
        // no row inherits another's chain.
        VRAKInlineMemory *area = GetParam() ? zephtest::newChainedArea(256) : nullptr;
        const Form form = {GetParam() ? "area" : "heap", area};
        c.run(form);
        if (area != nullptr) {
            // Asked before the delete, while the area can still be read. The heap form has no such
            // count and relies on LeakSanitizer.
            EXPECT_TRUE(VRAKInlineMemory_allBuffersReturned(area)) << "every buffer went back to the area";
            VRAKInlineMemory_delete(area);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HeapAndArea, GeneratedFixtureForms, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &caseInfo) {
                             return caseInfo.param ? "Area" : "Heap";
                         });

/* Nothing of an area sample is on the heap: dropping the area alone leaves
 * nothing behind (LeakSanitizer). */
TEST(GeneratedFixtureArea, SampleReleasedWithItsArea)
{
    VRAKInlineMemory *area = zephtest::newChainedArea(128);
    ASSERT_NE(area, nullptr);
    ZephTest_Fixture heap, sample;
    ASSERT_EQ(ZephTest_Fixture_initialize_w_params(&heap, &kWithOptionals), 1);
    ASSERT_NE(DDS_String_replace(&heap.text, "a text longer than the first area"), nullptr);
    // The three strings give the copy more separate buffers to place in the area, besides the long
    // text.
    ASSERT_TRUE(DDS_StringSeq_set_length(&heap.words, 3));
    ASSERT_EQ(ZephTest_Fixture_initialize_w_memory_manager(&sample, area), 1);
    // The sample began without optional members and the source has them, so this copy also makes
    // note and extra inside the area.
    ASSERT_EQ(ZephTest_Fixture_copy_w_memory_manager(&sample, area, &heap), 1);
    EXPECT_NE(area->next, nullptr) << "the area grew by chaining";
    EXPECT_STREQ(sample.text, "a text longer than the first area");
    EXPECT_EQ(sample.words.length, 3u);
    // Only the heap sample is finalized. The area sample is deliberately left as it is, since the
    // delete takes all its buffers at once.
    ZephTest_Fixture_finalize(&heap);
    VRAKInlineMemory_delete(area);
}

/* The aliases' own operations act on a record that is the held value. */
TEST(GeneratedFixtureAliases, OperateOnTheHeldValue)
{
    // The alias is itself a pointer to a record, so its operations take the pointer's address:
    // initialize stores a new record there and finalize sets it to null.
    ZephTest_InnerRef ref = nullptr, other = nullptr;
    ASSERT_EQ(ZephTest_InnerRef_initialize(&ref), 1);
    ASSERT_NE(ref, nullptr);
    ref->count = 9;
    // The destination is still null at this point. Copy does not allocate the record, so it has to
    // be initialized first, as the next lines do.
    EXPECT_EQ(ZephTest_InnerRef_copy(&other, &ref), 0) << "a pointer alias copies only into a held record";
    ASSERT_EQ(ZephTest_InnerRef_initialize(&other), 1);
    ASSERT_EQ(ZephTest_InnerRef_copy(&other, &ref), 1);
    EXPECT_EQ(other->count, 9);
    ZephTest_InnerRef_finalize_ex(&ref, 0);
    EXPECT_NE(ref, nullptr) << "without delete_pointers the record stays";
    // The record kept by the call above is released only now, as this form also deletes the
    // pointer.
    ZephTest_InnerRef_finalize(&ref);
    ZephTest_InnerRef_finalize(&other);
    EXPECT_EQ(ref, nullptr);

    ZephTest_Label label = nullptr;
    ASSERT_EQ(ZephTest_Label_initialize(&label), 1);
    // Room for nine characters and the terminator, one more than the alias allows.
    ZephTest_Label longer = DDS_String_alloc(9);
    strcpy(longer, "123456789");
    EXPECT_EQ(ZephTest_Label_copy(&label, &longer), 0);
    // Cuts the text to eight characters in the same buffer. The copy now succeeds, so what counts
    // is the length of the text and not the size of its buffer.
    longer[8] = '\0';
    EXPECT_EQ(ZephTest_Label_copy(&label, &longer), 1);
    EXPECT_STREQ(label, "12345678");
    ZephTest_Label_finalize(&label);
    DDS_String_free(longer);
}

/* A reset whose fresh string finds no room leaves the member null: the old
 * buffer came from another area and went back there first. */
TEST(GeneratedFixtureArea, ResetWithoutRoomLeavesTheStringNull)
{
    // The refused reservation below is expected, so its log output is kept out of the test run.
    logtest::ScopedSilence quiet;
    VRAKInlineMemory *home = zephtest::newChainedArea(256);
    VRAKInlineMemory *full = zephtest::newChainedArea(128, 128);
    ASSERT_NE(home, nullptr);
    ASSERT_NE(full, nullptr);
    ZephTest_Inner inner;
    ASSERT_EQ(ZephTest_Inner_initialize_w_memory_manager(&inner, home), 1);
    // The label's buffer belongs to `home`, while the reset further down is given `full`. That
    // mismatch is what forces a new string instead of emptying the old one in place.
    ASSERT_TRUE(ORXXCdrAreaString_copy(&inner.label, home, "old", 0, 1));
    std::vector<void *> filler;
    // Takes buffers until none can be had, leaving no room for even a short string. The loop works
    // on its own pointer `m`, as the call receives its address and may change it, and `full` is
    // still needed below.
    for (VRAKInlineMemory *m = full; void *b = VRAKInlineMemory_reserveBufferI(&m, 8, 0);) {
        filler.push_back(b);
    }
    // The last 0 makes this a reset. The old label goes back to `home`, the new one finds no room
    // in `full`, and the call fails.
    EXPECT_EQ(ZephTest_Inner_initialize_ex_w_memory_manager(&inner, full, 1, 0), 0);
    // Null and not a stale pointer: the buffer it pointed to has already been returned.
    EXPECT_EQ(inner.label, nullptr);
    EXPECT_TRUE(VRAKInlineMemory_allBuffersReturned(home));
    // The test took these buffers itself, so it hands them back before their area is deleted.
    for (void *b : filler) {
        VRAKInlineMemBuffer_release(static_cast<VRAKInlineMemBuffer *>(b));
    }
    VRAKInlineMemory_delete(full);
    VRAKInlineMemory_delete(home);
}

/* The fixture through the interpreter: what its TypeCode and sample access
 * information describe is read back, except the member that is not
 * serialized, which keeps what initialization gave it. */
std::vector<char> serializeFixture(const ORXXCdrInterpreterPrograms *set, const ZephTest_Fixture *x, uint16_t id)
{
    // The call without a buffer sets this to the size needed, and the second call uses it as the
    // room available. A failure of either gives an empty vector.
    uint32_t size = 0;
    if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &size, set, x, id)) {
        return {};
    }
    std::vector<char> bytes(size);
    if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer(bytes.data(), &size, set, x, id)) {
        return {};
    }
    bytes.resize(size);
    return bytes;
}

TEST(GeneratedFixtureTypeCode, RoundTripsThroughTheInterpreter)
{
    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    ORXXCdrInterpreterPrograms *set = ORXXCdrInterpreterPrograms_new(
        ZephTest_Fixture_get_typecode(), &props,
        ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE | ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE);
    ASSERT_NE(set, nullptr);
    ZephTest_Fixture x, y;
    // With optional members allocated, so that note exists and its presence can be checked on the
    // other side.
    ASSERT_EQ(ZephTest_Fixture_initialize_w_params(&x, &kWithOptionals), 1);
    x.id = 11;
    // Set to something other than the initial 0: if scratch were serialized after all, the reader
    // would show 99.
    x.scratch = 99;
    x.color = ZephTest_BLUE;
    x.guid[15] = 0xAB;
    // Written in place, which relies on initialize giving a bounded string room for its whole
    // bound: five characters fit in eight.
    strcpy(x.name, "eight");
    ASSERT_NE(DDS_String_replace(&x.text, "text"), nullptr);
    ASSERT_NE(DDS_String_replace(&x.note, "note"), nullptr);
    x.ref->count = 5;
    x.parent->count = 6;
    ASSERT_TRUE(DDS_StringSeq_set_length(&x.words, 2));
    ASSERT_NE(DDS_String_replace(&x.words.contiguous_buffer[1], "w"), nullptr);
    ASSERT_TRUE(DDS_UInt8Seq_set_length(&x.bytes, 3));
    x.bytes.contiguous_buffer[2] = 7;
    // 2 selects the text branch, the one filled on the next line. Under another discriminator that
    // text would not be serialized.
    x.choice._d = 2;
    ASSERT_NE(DDS_String_replace(&x.choice._u.text, "branch"), nullptr);
    for (uint16_t id : {(uint16_t)ORX_CDR_ENCAPSULATION_ID_CDR_LE, (uint16_t)ORX_CDR_ENCAPSULATION_ID_CDR2_LE}) {
        SCOPED_TRACE(id);
        const std::vector<char> bytes = serializeFixture(set, &x, id);
        ASSERT_FALSE(bytes.empty());
        // Made afresh on each pass and finalized at its end, so the second encoding cannot pass on
        // values left by the first.
        ASSERT_EQ(ZephTest_Fixture_initialize_w_params(&y, &kWithOptionals), 1);
        ASSERT_EQ(ORXXCdrInterpreter_deserializeFromCdrBuffer(set, &y, bytes.data(), (uint32_t)bytes.size()), 1);
        EXPECT_EQ(y.id, 11);
        EXPECT_EQ(y.scratch, 0) << "not serialized";
        EXPECT_EQ(y.color, ZephTest_BLUE);
        EXPECT_EQ(y.guid[15], 0xAB);
        EXPECT_STREQ(y.name, "eight");
        EXPECT_STREQ(y.text, "text");
        ASSERT_NE(y.note, nullptr);
        EXPECT_STREQ(y.note, "note");
        EXPECT_EQ(y.ref->count, 5);
        EXPECT_EQ(y.parent->count, 6);
        ASSERT_EQ(y.words.length, 2u);
        EXPECT_STREQ(y.words.contiguous_buffer[1], "w");
        ASSERT_EQ(y.bytes.length, 3u);
        EXPECT_EQ(y.bytes.contiguous_buffer[2], 7);
        EXPECT_EQ(y.choice._d, 2);
        EXPECT_STREQ(y.choice._u.text, "branch");
        ZephTest_Fixture_finalize(&y);
    }
    ZephTest_Fixture_finalize(&x);
    ORXXCdrInterpreterPrograms_delete(set);
}

uint32_t hashedId(const char *name)
{
    ORXOsapiMD5State md5;
    uint8_t d[ORX_OSAPI_HASH_LENGTH_MD5];
    ORXOsapiMD5State_start(&md5);
    ORXOsapiMD5State_update(&md5, name, (uint32_t)strlen(name));
    ORXOsapiMD5State_finish(&md5, d);
    // The member id is the first four digest bytes read as a little-endian number, with the top
    // four bits cleared. For example, the bytes 78 56 34 F2 give 0xF2345678 and then the id
    // 0x02345678.
    return ((uint32_t)d[0] | (uint32_t)d[1] << 8 | (uint32_t)d[2] << 16 | (uint32_t)d[3] << 24) & 0x0FFFFFFFu;
}

// Looks members up by name, so the expectations below do not depend on their position. An unknown
// name records a failure and returns the first member, which lets the remaining checks run but
// needs a type with at least one member.
const ORXCdrTypeCodeMember &member(const ORXCdrTypeCode *tc, const char *name)
{
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        if (strcmp(tc->members[i].name, name) == 0) {
            return tc->members[i];
        }
    }
    ADD_FAILURE() << "no member " << name;
    return tc->members[0];
}

TEST(GeneratedFixtureTypeCode, DescribesEveryMemberKind)
{
    ORXCdrTypeCode *tc = ZephTest_Fixture_get_typecode();
    // A second call gives the same object, which is why nested TypeCodes can be compared by
    // address below.
    ASSERT_EQ(tc, ZephTest_Fixture_get_typecode());
    EXPECT_STREQ(tc->name, "ZephTest::Fixture");
    EXPECT_EQ(tc->memberCount, 20u);
    EXPECT_EQ(tc->annotations.allowedRepresentationMask, 5u);
    EXPECT_EQ(tc->annotations.isNested, 1u);
    EXPECT_EQ(tc->annotations.isAutoidHash, 1u);
    EXPECT_EQ(tc->sampleAccessInfo, ZephTest_Fixture_get_sample_access_info());
    // The ids are computed here again from the names, so renaming a member changes its id and
    // thereby its identity on the wire.
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        EXPECT_EQ(tc->members[i].id, hashedId(tc->members[i].name)) << tc->members[i].name;
    }
    /* A key carries the key flag alone (a key is always present), as the
     * TypeCodes made from TypeObjects have it. */
    EXPECT_EQ(member(tc, "id").flags, ORX_CDR_MEMBER_FLAG_KEY);
    // Three cases of flags: a key has the key flag, an ordinary member is required, and the
    // optional note has neither.
    EXPECT_EQ(member(tc, "flag").flags, ORX_CDR_MEMBER_FLAG_REQUIRED);
    EXPECT_EQ(member(tc, "note").flags, 0u);
    // The setting behind the round trip above, where scratch keeps its initial value.
    EXPECT_EQ(member(tc, "scratch").annotations.memberSetting, 0u) << "not serialized";
    EXPECT_NE(member(tc, "flag").annotations.memberSetting, 0u);
    EXPECT_EQ(member(tc, "color").type, ZephTest_Color_get_typecode());
    EXPECT_EQ(member(tc, "color").annotations.defaultValue.kind, ORX_CDR_TK_ENUM);
    EXPECT_EQ(member(tc, "inner").type, ZephTest_Inner_get_typecode());
    // A plain pointer member refers directly to the record's TypeCode and carries the pointer mark
    // itself. The alias member parent, further down, refers to the alias instead.
    EXPECT_EQ(member(tc, "ref").isPointer, 1u);
    EXPECT_EQ(member(tc, "ref").type, ZephTest_Inner_get_typecode());
    EXPECT_EQ(member(tc, "choice").type, ZephTest_Choice_get_typecode());
    const ORXCdrTypeCode *guid = member(tc, "guid").type;
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(guid), ORX_CDR_TK_ARRAY);
    EXPECT_EQ(guid->length, 16u);
    EXPECT_EQ(member(tc, "name").type->length, (uint32_t)ZEPH_TEST_NAME_BOUND);
    // The length of a sequence type is its bound: 2 for few. The unbounded items carries the
    // default ceiling, the same value initialize puts into absolute_maximum.
    EXPECT_EQ(member(tc, "few").type->length, 2u);
    EXPECT_EQ(member(tc, "few").type->contentType, ZephTest_Inner_get_typecode());
    EXPECT_EQ(member(tc, "items").type->length, ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT);
    EXPECT_EQ(member(tc, "items").type->sampleAccessInfo, &DDS_g_sai_seq);
    EXPECT_EQ(member(tc, "longs").type->contentType, &DDS_g_tc_long);
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(member(tc, "words").type->contentType), ORX_CDR_TK_STRING);

    const ORXCdrTypeCode *inner = ZephTest_Inner_get_typecode();
    // Inner counts its ids by position, in contrast to the hashed ids of the fixture around it.
    EXPECT_EQ(inner->members[1].id, 1u) << "a numbered struct";
    EXPECT_EQ(inner->annotations.isAutoidHash, 0u);
    EXPECT_EQ(inner->kind, ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);

    const ORXCdrTypeCode *parent = member(tc, "parent").type;
    EXPECT_EQ(parent, ZephTest_InnerRef_get_typecode());
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(parent), ORX_CDR_TK_ALIAS);
    // The pointer mark is on the alias as well as on the member, since the alias is what
    // introduces the pointer.
    EXPECT_EQ(parent->isPointer, 1u);
    EXPECT_EQ(member(tc, "parent").isPointer, 1u) << "a member of a pointer alias is held through the pointer";
    EXPECT_EQ(parent->contentType, ZephTest_Inner_get_typecode());
    // An alias has no members of its own; what it stands for is reached through contentType.
    EXPECT_EQ(parent->memberCount, 0u);
    EXPECT_EQ(ZephTest_Label_get_typecode()->contentType->length, 8u);
    EXPECT_EQ(member(tc, "label").annotations.defaultValue.kind, ORX_CDR_TK_STRING);
    EXPECT_EQ(ZephTest_Bytes_get_typecode()->contentType->length, 24u);
    // The first type size is that of the value in memory, here the sequence structure and not its
    // elements.
    EXPECT_EQ(ZephTest_Bytes_get_sample_access_info()->typeSizes[0], sizeof(DDS_UInt8Seq));

    const ORXCdrTypeCode *color = ZephTest_Color_get_typecode();
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(color), ORX_CDR_TK_ENUM);
    ASSERT_EQ(color->memberCount, 3u);
    EXPECT_STREQ(color->members[2].name, "BLUE");
    // The ordinal is the enumerator's value, which need not equal its index, though for BLUE both
    // are 2.
    EXPECT_EQ(color->members[2].ordinal, 2);
    EXPECT_EQ(ZephTest_Color_get_sample_access_info()->typeSizes[0], 4u);

    const ORXCdrTypeCode *choice = ZephTest_Choice_get_typecode();
    EXPECT_EQ(choice->contentType, &DDS_g_tc_long) << "a 32-bit discriminator";
    // The same label the union copy row uses to select the text branch.
    EXPECT_EQ(choice->members[1].label, 2);
    // Agrees with the discriminator that initialize gives the fixture's choice member.
    EXPECT_EQ(ZephTest_Choice_getDefaultDiscriminator(), 0);
}

} // namespace
