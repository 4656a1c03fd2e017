/* The engine's array of records (RECARRAY), with elements that own
 * memory: each element is initialized, copied and finalized as an inline
 * record, in the heap forms and the inline-memory forms, and the array
 * goes through the interpreter in both encodings. State's five pairs are
 * such an array of plain records; this holder's elements carry strings so
 * that a walk that skipped an element, or copied it shallowly, shows
 * (LeakSanitizer, a double free, or a pointer shared between copies). */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "dist_logger/dataModel/DistLogger_impl.h"
#include "support/GeneratedFixtureType.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

// clang-format off
#define ORX_DL_TestTexts_MEMBERS(M) M(STRING, word, 6, _, 0) M(USTRING, note, _, _, 0) M(PLAIN, count, int32_t, long, 0)
// A plain member stands on each side of the array, so a walk that took a wrong size or stride for
// the three records would show in the member after them.
#define ORX_DL_TestArrayHolder_MEMBERS(M)                                                                              \
    M(PLAIN, before, int32_t, long, 0) M(RECARRAY, items, (ORX_DL_TestTexts, 3), _, 0) M(PLAIN, after, int32_t, long, 0)
// clang-format on
ORX_GENTYPE_STRUCT_RECORD(ORX_DL_, TestTexts)
ORX_GENTYPE_DECLARE_OPERATIONS(ORX_DL_, TestTexts)
ORX_GENTYPE_STRUCT_RECORD(ORX_DL_, TestArrayHolder)
ORX_GENTYPE_DECLARE_OPERATIONS(ORX_DL_, TestArrayHolder)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(ORX_DL_, TestTexts, "ORX::DL::Test::Texts", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT_WITH_FLAGS(ORX_DL_, TestArrayHolder, "ORX::DL::Test::ArrayHolder", ORX_CDR_TYPE_FLAG_MUTABLE,
                                     zeph::xcdr::detail::TYPE_TOP_LEVEL)

namespace {

// Gives each element its own values, so a mixed-up index shows: the words are "aa", "bbb" and
// "cccc", the notes 20 'p', 40 'q' and 60 'r', the counts 10, 11 and 12. The holder must have been
// initialized first.
void fill(ORX_DL_TestArrayHolder *h)
{
    h->before = 1;
    h->after = 2;
    for (int i = 0; i < 3; ++i) {
        // strcpy writes into the buffer that initialization gave the element, so word must not be
        // null. The longest text here has 4 characters, inside the bound of 6.
        strcpy(h->items[i].word, std::string(2 + i, (char)('a' + i)).c_str());
        // An unbounded string has no room set aside for these lengths, so the pointer itself is
        // replaced, which is why its address is passed.
        DDS_String_replace(&h->items[i].note, std::string(20 * (i + 1), (char)('p' + i)).c_str());
        h->items[i].count = 10 + i;
    }
}

TEST(RecordArray, TypeCodeIsAnArrayOfTheElementType)
{
    const ORXCdrTypeCode *tc = ORX_DL_TestArrayHolder_get_typecode();
    ASSERT_EQ(tc->memberCount, 3u);
    const ORXCdrTypeCode *array = tc->members[1].type;
    EXPECT_EQ(array->kind & 0xFFu, ORX_CDR_TK_ARRAY);
    EXPECT_EQ(array->length, 3u);
    EXPECT_EQ(array->dimensionCount, 1u);
    // Compares pointers, not contents: the array must refer to the very record that the element
    // type's own getter returns.
    EXPECT_EQ(array->contentType, ORX_DL_TestTexts_get_typecode());
    // The array takes a single member id whatever its length, so the member after it has id 2.
    EXPECT_EQ(tc->members[2].id, 2u);
}

TEST(RecordArray, HeapFormsWalkEveryElement)
{
    ORX_DL_TestArrayHolder h;
    ASSERT_TRUE(ORX_DL_TestArrayHolder_initialize(&h));
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(h.items[i].word, nullptr) << i;
        ASSERT_NE(h.items[i].note, nullptr) << i;
        EXPECT_STREQ(h.items[i].word, "");
    }
    fill(&h);
    ORX_DL_TestArrayHolder c;
    ASSERT_TRUE(ORX_DL_TestArrayHolder_initialize(&c));
    ASSERT_TRUE(ORX_DL_TestArrayHolder_copy(&c, &h));
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(c.items[i].word, h.items[i].word);
        EXPECT_STREQ(c.items[i].note, h.items[i].note);
        // Equal text at a different address: a shallow copy would pass the string comparisons
        // above and be freed twice at the end.
        EXPECT_NE(c.items[i].note, h.items[i].note) << "a deep copy";
        EXPECT_EQ(c.items[i].count, 10 + i);
    }
    EXPECT_EQ(c.after, 2);
    /* One element's text past its bound fails the copy. */
    char longer[] = "seven77";
    // The element's own buffer is kept aside because longer lies on the stack. It must be back in
    // place before h is finalized, or finalize would be handed stack memory and the real buffer
    // would leak.
    char *const own = h.items[2].word;
    h.items[2].word = longer;
    // "seven77" has 7 characters against a bound of 6. It sits in the last element, so the failure
    // has to come back out of the walk after two elements that copy well.
    EXPECT_FALSE(ORX_DL_TestArrayHolder_copy(&c, &h));
    h.items[2].word = own;
    ORX_DL_TestArrayHolder_finalize(&c);
    // Finalize leaves null pointers behind, in the last element as in the first.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.items[i].word, nullptr) << i;
    ORX_DL_TestArrayHolder_finalize(&h);
}

TEST(RecordArray, InlineMemoryFormsWalkEveryElement)
{
    VRAKInlineMemory *area = zephtest::newChainedArea();
    ASSERT_NE(area, nullptr);
    ORX_DL_TestArrayHolder h;
    ASSERT_TRUE(ORX_DL_TestArrayHolder_initialize(&h));
    fill(&h);
    ORX_DL_TestArrayHolder a;
    ASSERT_TRUE(ORX_DL_TestArrayHolder_initialize_w_memory_manager(&a, area));
    for (int i = 0; i < 3; ++i) ASSERT_NE(a.items[i].word, nullptr) << i;
    // The source is held on the heap and the destination in the area, so this copy crosses from
    // one kind of memory to the other.
    ASSERT_TRUE(ORX_DL_TestArrayHolder_copy_w_memory_manager(&a, area, &h));
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(a.items[i].word, h.items[i].word);
        EXPECT_STREQ(a.items[i].note, h.items[i].note);
        EXPECT_EQ(a.items[i].count, 10 + i);
    }
    ORX_DL_TestArrayHolder_finalize_w_memory_manager(&a);
    ORX_DL_TestArrayHolder_finalize(&h);
    // The area goes last, since a was initialized from it and must be finalized while it still
    // exists.
    VRAKInlineMemory_delete(area);
}

TEST(RecordArray, EveryElementTravelsInBothEncodings)
{
    ORX_DL_TestArrayHolder h;
    ASSERT_TRUE(ORX_DL_TestArrayHolder_initialize(&h));
    fill(&h);
    xtypestest::Programs programs(ORX_DL_TestArrayHolder_get_typecode());
    // The holder is mutable, so both encodings are parameter lists: the first is XCDR1, the second
    // XCDR2, both little-endian.
    for (uint16_t id : {(uint16_t)ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE, (uint16_t)ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE}) {
        SCOPED_TRACE(id);
        const std::vector<uint8_t> bytes = programs.serialize(&h, id);
        ASSERT_FALSE(bytes.empty());
        ORX_DL_TestArrayHolder back;
        // A fresh holder each round, so values decoded in the first encoding cannot stand in for
        // ones lost in the second.
        ASSERT_TRUE(ORX_DL_TestArrayHolder_initialize(&back));
        ASSERT_TRUE(programs.deserialize(bytes, &back));
        for (int i = 0; i < 3; ++i) {
            EXPECT_STREQ(back.items[i].word, h.items[i].word);
            EXPECT_STREQ(back.items[i].note, h.items[i].note);
            EXPECT_EQ(back.items[i].count, 10 + i);
        }
        // This member follows the array in the stream, so it comes out right when the reader
        // leaves the array at the correct place.
        EXPECT_EQ(back.after, 2);
        ORX_DL_TestArrayHolder_finalize(&back);
    }
    ORX_DL_TestArrayHolder_finalize(&h);
}

} // namespace
