/*
 * Exercises sequences of NUL-terminated strings packed in one byte buffer, the partition matching
 * built on them, and a generic sequence of typed elements. The tests build their input through a
 * small holder that keeps the bytes alive while the sequence points at them. Partition matching is
 * checked first against a table of hand-picked lists and then against fnmatch over a grid of names
 * and patterns. Each string of a sequence may itself be a comma-separated list, and both argument
 * orders must give the same answer.
 */
#include "pres/common/StringSequence.h"

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <string.h>

#include <string>

#include "pres/common/DDSSequence.h"
#include "pres/common/PresCommonTestSupport.h"

namespace {

class StringSequenceTest : public prestest::PresLogTest {};

/* A sequence over a copy of bytes (the final NUL counted in the length). */
struct Seq {
    // The sequence borrows the storage of text, and a short std::string keeps its characters
    // inside the object. A copied or moved holder would therefore point into the old one, so it
    // must be built in place and outlive the use of its sequence.
    explicit Seq(const std::string &bytes) : text(bytes)
    {
        seq.maximum = (uint32_t)text.size();
        seq.length = (uint32_t)text.size();
        seq.buffer = text.empty() ? nullptr : &text[0];
    }
    std::string text;
    struct PRESSequenceString seq {};
};

// Null and "" differ: null gives a sequence of length 0, while "" gives length 1, which is one
// empty string. For partitions that is no list at all against a list holding the empty name.
Seq list(const char *names) { return Seq(names == nullptr ? std::string() : std::string(names) + '\0'); }

TEST_F(StringSequenceTest, NextStringWalksWithinTheLength)
{
    // The explicit length 5 is needed because building from a plain literal would stop at the
    // first NUL. The bytes are a, NUL, b, c, NUL.
    Seq s(std::string("a\0bc\0", 5));
    const char *first = PRESSequenceString_getNextString(&s.seq, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "a");
    // The previous string is the position: the walk starts from null and goes on behind the NUL of
    // the string passed in.
    const char *second = PRESSequenceString_getNextString(&s.seq, first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second, "bc");
    EXPECT_EQ(PRESSequenceString_getNextString(&s.seq, second), nullptr);
    /* A tail without its NUL is not handed out. */
    Seq cut(std::string("a\0bcd", 5));
    EXPECT_EQ(PRESSequenceString_getNextString(&cut.seq, PRESSequenceString_getNextString(&cut.seq, nullptr)), nullptr);
    EXPECT_EQ(PRESSequenceString_isWellFormed(&cut.seq), 0);
    Seq empty("");
    EXPECT_EQ(PRESSequenceString_getNextString(&empty.seq, nullptr), nullptr);
    EXPECT_EQ(PRESSequenceString_isWellFormed(&empty.seq), 1);
}

TEST_F(StringSequenceTest, InitializeFromStringCountsTheNulWithinTheMaximum)
{
    struct PRESSequenceString s;
    // Three characters and the NUL make 4, well within 16. With a maximum of 3, as below, the NUL
    // is cut off and the sequence is no longer well formed.
    EXPECT_EQ(PRESSequenceString_initializeFromString(&s, 16, "abc"), 4u);
    EXPECT_EQ(PRESSequenceString_isWellFormed(&s), 1);
    EXPECT_EQ(PRESSequenceString_initializeFromString(&s, 3, "abc"), 3u);
    EXPECT_EQ(PRESSequenceString_isWellFormed(&s), 0);
    EXPECT_EQ(PRESSequenceString_initializeFromString(&s, 3, nullptr), 0u);
    PRESSequenceString_reset(&s);
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_EQ(s.maximum, 0u);
}

TEST_F(StringSequenceTest, CopyGrowsTheBufferAndCompareOrdersByLength)
{
    Seq src(std::string("ab\0cd\0", 6));
    struct PRESSequenceString dst;
    PRESSequenceString_initialize(&dst);
    ASSERT_EQ(PRESSequenceString_copy(&dst, &src.seq), 1);
    EXPECT_EQ(PRESSequenceString_equals(&dst, &src.seq), 1);
    Seq shorter(std::string("x\0", 2));
    // Copying a shorter value into a used sequence must shrink its length from 6 to 2, or old
    // bytes would take part in later comparisons.
    ASSERT_EQ(PRESSequenceString_copy(&dst, &shorter.seq), 1);
    EXPECT_EQ(dst.length, 2u);
    // Length 2 sorts before length 6 although "x" would follow "ab" alphabetically.
    EXPECT_EQ(PRESSequenceString_compare(&dst, &src.seq), -1);
    EXPECT_EQ(PRESPartitionQosPolicy_compare(&src.seq, &dst), 1);
    EXPECT_EQ(DISCBuiltin_comparePartitionQosPolicy(&dst, &shorter.seq), 0);
    PRESSequenceString_finalize(&dst);
    EXPECT_EQ(dst.buffer, nullptr);
    // A length of 4 with no buffer contradicts itself, and the copy refuses it instead of reading
    // from null.
    struct PRESSequenceString broken = {4, 4, nullptr};
    EXPECT_EQ(PRESSequenceString_copy(&dst, &broken), 0);
}

/* ---- Partition matching ------------------------------------------------ */

struct MatchCase {
    const char *a; /* null: the empty sequence */
    const char *b;
    // When 0, a list made only of patterns also stands for the empty name. That is why "A*" and
    // "B*" match each other with 0 and do not with 1.
    int32_t allowNoPartition;
    // When 1, a list that holds the empty name matches other names too: "A,,B" has an empty entry
    // between its commas and so matches "C", while "A" against "B" still fails.
    int32_t defaultMatchesAll;
    int32_t expected;
};

class PartitionMatch : public StringSequenceTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(PartitionMatch, FollowsTheListAndDefaultPartitionRules)
{
    const MatchCase &c = GetParam();
    Seq a = list(c.a);
    Seq b = list(c.b);
    EXPECT_EQ(PRESPartitionQosPolicy_hasMatchingElement(&a.seq, &b.seq, ',', c.allowNoPartition, c.defaultMatchesAll),
              c.expected)
        << (c.a ? c.a : "<empty>") << " / " << (c.b ? c.b : "<empty>");
}

INSTANTIATE_TEST_SUITE_P(Lists, PartitionMatch,
                         ::testing::Values(MatchCase{"A,B", "B", 0, 0, 1}, MatchCase{"A*", "AB", 0, 0, 1},
                                           MatchCase{"A*", "B*", 0, 0, 1}, MatchCase{"A*", "B*", 1, 0, 0},
                                           MatchCase{nullptr, "A", 0, 0, 0}, MatchCase{nullptr, "A", 0, 1, 1},
                                           MatchCase{"A*", nullptr, 0, 0, 1}, MatchCase{"A*", nullptr, 1, 0, 0},
                                           MatchCase{"A", "B", 0, 0, 0}, MatchCase{"A", "B", 0, 1, 0},
                                           MatchCase{"A,,B", "C", 0, 1, 1}, MatchCase{"A*", "B", 0, 0, 0},
                                           MatchCase{"A*", "B", 0, 1, 1}, MatchCase{nullptr, nullptr, 0, 0, 1}));

TEST_F(StringSequenceTest, AMalformedPartitionMatchesNothing)
{
    Seq a(std::string("A", 1)); /* no final NUL */
    Seq b = list("A");
    // The last argument is 1, the most generous setting, and the malformed side still prevents a
    // match in either position.
    EXPECT_EQ(PRESPartitionQosPolicy_hasMatchingElement(&a.seq, &b.seq, ',', 0, 1), 0);
    EXPECT_EQ(PRESPartitionQosPolicy_hasMatchingElement(&b.seq, &a.seq, ',', 0, 1), 0);
    EXPECT_TRUE(logged("partition sequence without its final NUL"));
}

TEST_F(StringSequenceTest, EveryStringOfASequenceIsAList)
{
    // Two strings, "X,Y" and "B". The match sits in the second one, so a search that stopped after
    // the first string would miss it.
    Seq a(std::string("X,Y\0B\0", 6));
    Seq b = list("B");
    EXPECT_EQ(PRESPartitionQosPolicy_hasMatchingElement(&a.seq, &b.seq, ',', 1, 0), 1);
}

/* The outside judge: fnmatch(3). A name and a pattern match exactly when
 * fnmatch says so, except where the default-partition rule applies: without
 * allow-no-partition a list of patterns only stands for the empty name. */
TEST_F(StringSequenceTest, NameAgainstPatternAgreesWithFnmatch)
{
    // Neither table may contain a comma, since the matcher would split the entry into several
    // names while fnmatch would take it whole.
    const char *const names[] = {"A",     "AB",    "ABC", "Ax",  "Bx",  "Cx", "b",
                                 "x.log", "a.b.c", "",    "abc", "a-b", "Z9", "AB.log"};
    const char *const patterns[] = {"A*",    "*",   "?",     "A?C",        "[AB]x", "[!A]x", "[a-c]*",
                                    "*.log", "a*c", "?.?.?", "[A-Z][0-9]", "*B*",   "??",    "[]a]*"};
    for (const char *name : names) {
        for (const char *pattern : patterns) {
            // With flags 0, fnmatch gives slashes and leading periods no special treatment.
            const bool judge = fnmatch(pattern, name, 0) == 0;
            for (int32_t allow = 0; allow <= 1; ++allow) {
                // For the empty name and allow 0 a match is expected whatever the pattern: "A?C"
                // does not match "" by itself, but its list also stands for the empty name.
                const bool expected = judge || (allow == 0 && name[0] == '\0');
                Seq a = list(name);
                Seq b = list(pattern);
                EXPECT_EQ(PRESPartitionQosPolicy_hasMatchingElement(&a.seq, &b.seq, ',', allow, 0), expected ? 1 : 0)
                    << "name '" << name << "' pattern '" << pattern << "' allow " << allow;
                EXPECT_EQ(PRESPartitionQosPolicy_hasMatchingElement(&b.seq, &a.seq, ',', allow, 0), expected ? 1 : 0)
                    << "pattern '" << pattern << "' name '" << name << "' allow " << allow;
            }
        }
    }
}

/* ---- The generic typed sequence ---------------------------------------- */

TEST_F(StringSequenceTest, SequenceGetOutOfRangeIsNullAndLogged)
{
    PRESDDSSequence seq = {};
    // A zeroed sequence has length 0, so even index 0 is out of range.
    EXPECT_EQ(PRESDDSSequence_get(&seq, 0, 4), nullptr);
    EXPECT_TRUE(logged("index out of bounds"));
    int32_t values[3] = {10, 20, 30};
    PRESDDSSequence_loanContiguous(&seq, values, 3);
    EXPECT_EQ(seq.owned, 0);
    // The element is found by index times element size, here 8 bytes into the loaned array; index
    // 3 equals the length and is refused.
    EXPECT_EQ(PRESDDSSequence_get(&seq, 2, sizeof(int32_t)), &values[2]);
    EXPECT_EQ(PRESDDSSequence_get(&seq, 3, sizeof(int32_t)), nullptr);
    void *pointers[2] = {&values[2], &values[0]};
    // Once set, the pointer table takes precedence over the loaned array: index 0 now leads to
    // values[2]. The length must shrink to the 2 entries of the table.
    seq.discontiguous_buffer = pointers;
    seq.length = 2;
    EXPECT_EQ(PRESDDSSequence_get(&seq, 0, sizeof(int32_t)), &values[2]);
}

} // namespace
