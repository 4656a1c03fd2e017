/*
 * Tests a growable sequence of name and value attributes, looked up by name without regard to
 * case. Asserting an attribute either replaces the value of the first match or appends a new
 * element, and a copy argument decides whether the strings are duplicated or merely pointed to.
 * That choice is kept per element in its owned flag, which later replacements and the final
 * release depend on. The tests follow this through lookup, growth, ownership changes, comparison
 * and release, and end with a walk over failing allocations.
 */
#include "writer_history/common/Attribute.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "support/AllocFailureWalk.h"

namespace {

// Gives each test an empty sequence and finalizes it afterwards. Tests that finalize it themselves
// rely on a repeated finalize being harmless.
class AttributeSeqTest : public ::testing::Test {
protected:
    void TearDown() override { ZEPH_WriterHistory_AttributeSeq_finalize(&seq_); }
    struct ZEPH_WriterHistory_AttributeSeq seq_ = ZEPH_WRITER_HISTORY_ATTRIBUTE_SEQ_INITIALIZER;
};

TEST_F(AttributeSeqTest, NamesMatchWithoutCaseAndWhole)
{
    ASSERT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq_, 1, "dsn", "one"), 1);
    // The second assert finds the element under its other spelling and replaces the value, which
    // is why the length stays 1.
    ASSERT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq_, 1, "DSN", "two"), 1);
    EXPECT_EQ(seq_.length, 1u) << "DSN is the same attribute as dsn";
    EXPECT_STREQ(ZEPH_WriterHistory_AttributeSeq_get_attribute_value(&seq_, "Dsn"), "two");
    // A prefix, a longer name and an empty name all miss, so the match covers the whole name and
    // not just its beginning.
    EXPECT_EQ(ZEPH_WriterHistory_AttributeSeq_get_attribute_value(&seq_, "ds"), nullptr);
    EXPECT_EQ(ZEPH_WriterHistory_AttributeSeq_get_attribute_value(&seq_, "dsnx"), nullptr);
    EXPECT_EQ(ZEPH_WriterHistory_AttributeSeq_get_attribute_value(&seq_, ""), nullptr);
    EXPECT_EQ(ZEPH_WriterHistory_AttributeSeq_get_attribute(&seq_, "DSN"), &seq_.buffer[0]);
}

TEST_F(AttributeSeqTest, FirstOfTwoCaseVariantsWins)
{
    /* Borrowed names can hold case variants the assert would merge. */
    struct ZEPH_WriterHistory_Attribute elements[2] = {{(char *)"Timeout", (char *)"5", 0},
                                                       {(char *)"timeout", (char *)"7", 0}};
    // Length and maximum are both 2 over an array on the stack. The sequence borrows that array
    // and is not passed to finalize.
    struct ZEPH_WriterHistory_AttributeSeq borrowed = {2, 2, elements};
    EXPECT_STREQ(ZEPH_WriterHistory_AttributeSeq_get_attribute_value(&borrowed, "TIMEOUT"), "5");
    // The search stops at the first match, so only elements[0] changes and the later variant keeps
    // its 7.
    EXPECT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&borrowed, 0, "timeout", "9"), 1);
    EXPECT_STREQ(elements[0].value, "9");
    EXPECT_STREQ(elements[1].value, "7");
}

TEST_F(AttributeSeqTest, GrowthDoubles)
{
    // Expected maximum after each append. Capacity doubles only when the sequence is full: the
    // third element finds 2 places taken and raises the maximum to 4, the fourth still fits, and
    // the ninth raises 8 to 16.
    const uint32_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (uint32_t i = 0; i < 9; ++i) {
        const std::string name = "n" + std::to_string(i);
        ASSERT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq_, 1, name.c_str(), "v"), 1);
        EXPECT_EQ(seq_.length, i + 1);
        EXPECT_EQ(seq_.maximum, expected[i]) << "after element " << i + 1;
    }
}

TEST_F(AttributeSeqTest, CopyAndBorrowSemantics)
{
    char name[] = "driver";
    char value[] = "libodbc.so.2";
    // With copy clear the element keeps the caller's pointers, so both arrays must live as long as
    // the element refers to them.
    ASSERT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq_, 0, name, value), 1);
    EXPECT_EQ(seq_.buffer[0].name, name);
    EXPECT_EQ(seq_.buffer[0].value, value);
    EXPECT_EQ(seq_.buffer[0].owned, 0);
    /* Borrowed, copy clear: only the pointer moves. */
    char other[] = "odbc";
    // The name is matched without case here too, so this replaces the value of the existing
    // element instead of adding one.
    ASSERT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq_, 0, "DRIVER", other), 1);
    EXPECT_EQ(seq_.buffer[0].value, other);
    /* Borrowed, copy set: both strings become the attribute's own. */
    ASSERT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq_, 1, "driver", value), 1);
    EXPECT_EQ(seq_.buffer[0].owned, 1);
    EXPECT_NE(seq_.buffer[0].name, name);
    EXPECT_NE(seq_.buffer[0].value, value);
    EXPECT_STREQ(seq_.buffer[0].name, "driver");
    /* Owned: the value is overwritten in place, a null value as an empty text. */
    ASSERT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq_, 0, "driver", nullptr), 1);
    EXPECT_STREQ(seq_.buffer[0].value, "");
    EXPECT_EQ(seq_.buffer[0].owned, 1);
    /* A borrowed null value stays null. */
    ASSERT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq_, 0, "restore", nullptr), 1);
    EXPECT_EQ(ZEPH_WriterHistory_AttributeSeq_get_attribute_value(&seq_, "restore"), nullptr);
    // A lookup returns null both for a missing attribute and for one whose value is null, so the
    // length is what shows that the element was added.
    EXPECT_EQ(seq_.length, 2u);
}

TEST_F(AttributeSeqTest, CompareByLengthThenBytes)
{
    struct ZEPH_WriterHistory_AttributeSeq other = ZEPH_WRITER_HISTORY_ATTRIBUTE_SEQ_INITIALIZER;
    EXPECT_EQ(ZEPH_WriterHistory_AttributeSeq_compare(&seq_, &other), 0);
    ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq_, 1, "b", "1");
    ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq_, 1, "c", "1");
    ZEPH_WriterHistory_AttributeSeq_assert_attribute(&other, 1, "a", "1");
    ZEPH_WriterHistory_AttributeSeq_assert_attribute(&other, 1, "a2", "1");
    ZEPH_WriterHistory_AttributeSeq_assert_attribute(&other, 1, "a3", "1");
    // Two elements against three: the length decides, although "b" sorts after "a".
    EXPECT_EQ(ZEPH_WriterHistory_AttributeSeq_compare(&seq_, &other), -1) << "shorter, whatever the names";
    EXPECT_EQ(ZEPH_WriterHistory_AttributeSeq_compare(&other, &seq_), 1);
    // Finalizing leaves an empty sequence that can be filled again, here with two elements so that
    // the content decides.
    ZEPH_WriterHistory_AttributeSeq_finalize(&other);
    ZEPH_WriterHistory_AttributeSeq_assert_attribute(&other, 1, "b", "1");
    ZEPH_WriterHistory_AttributeSeq_assert_attribute(&other, 1, "c", "\xE9");
    // As a signed char 0xE9 would be -23 and sort before '1', which is 49. As an unsigned byte it
    // is 233 and sorts after it, so seq_ is the smaller one.
    EXPECT_EQ(ZEPH_WriterHistory_AttributeSeq_compare(&seq_, &other), -1) << "bytes are unsigned";
    ZEPH_WriterHistory_AttributeSeq_assert_attribute(&other, 1, "c", "1");
    EXPECT_EQ(ZEPH_WriterHistory_AttributeSeq_compare(&seq_, &other), 0);
    ZEPH_WriterHistory_AttributeSeq_finalize(&other);
}

TEST_F(AttributeSeqTest, FinalizeFreesOnlyOwnedStringsAndEmpties)
{
    // The strings of this element are literals. Releasing them as if they were owned would be a
    // heap error, so the mix with an owned element exercises the flag.
    ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq_, 0, "borrowed", "x");
    ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq_, 1, "owned", "y");
    ZEPH_WriterHistory_AttributeSeq_finalize(&seq_);
    EXPECT_EQ(seq_.buffer, nullptr);
    EXPECT_EQ(seq_.maximum, 0u);
    EXPECT_EQ(seq_.length, 0u);
    ZEPH_WriterHistory_AttributeSeq_finalize(&seq_);
    EXPECT_EQ(seq_.buffer, nullptr);
}

/* Every allocation failure leaves the content as it was and nothing leaks. */
TEST(AttributeSeqAllocFailure, AssertLeavesContentUnchanged)
{
    const allocwalk::Result r = allocwalk::walk([] {
        // The sequence is built anew inside the body, so each run starts empty and does not depend
        // on how far an earlier one got.
        struct ZEPH_WriterHistory_AttributeSeq seq = ZEPH_WRITER_HISTORY_ATTRIBUTE_SEQ_INITIALIZER;
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            const std::string name = "n" + std::to_string(i);
            const uint32_t before = seq.length;
            ok = ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq, 1, name.c_str(), "v") == 1;
            if (!ok) {
                EXPECT_EQ(seq.length, before);
                // A failed append must not leave a half-made element that a lookup could find.
                EXPECT_EQ(ZEPH_WriterHistory_AttributeSeq_get_attribute(&seq, name.c_str()), nullptr);
            }
        }
        if (ok) {
            // Replaces the one-character value of an owned element with a longer one. If that
            // fails, the old "v" has to be still in place.
            ok = ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq, 1, "n0", "a longer value") == 1;
            EXPECT_STREQ(ZEPH_WriterHistory_AttributeSeq_get_attribute_value(&seq, "n0"), ok ? "a longer value" : "v");
        }
        // Runs after success and failure alike, since elements added before the failing one still
        // own their strings.
        ZEPH_WriterHistory_AttributeSeq_finalize(&seq);
        return ok;
    });
    EXPECT_TRUE(r.completed);
}

} // namespace
