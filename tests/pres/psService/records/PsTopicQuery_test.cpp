/* Topic-query selections and the text both sides read: copies that never
 * leave half a selection behind, the alive-instance condition over a table
 * of spellings, and the parameters of a peer's buffer read within bounds. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "pres/psService/records/PsTopicQuery.h"
#include "support/LogFixture.h"

namespace {

// The two selections are destinations of copies and own what they hold. Finalizing them in
// TearDown frees the strings even when an assertion ends a test early.
class TopicQuerySelectionTest : public logtest::LogFixture {
protected:
    void TearDown() override
    {
        // Both are finalized after every test, including one that never used b_. That works from
        // the zeroed state the members start in.
        PRESTopicQuerySelection_finalize(&a_);
        PRESTopicQuerySelection_finalize(&b_);
        logtest::LogFixture::TearDown();
    }
    PRESTopicQuerySelection a_{};
    PRESTopicQuerySelection b_{};
};

TEST_F(TopicQuerySelectionTest, CopyOwnsItsStringsAndKeepsNullsNull)
{
    char expression[] = "x > %0";
    // The array is 8 bytes long: "5" and its NUL, then "seven" and the closing NUL that the
    // compiler adds. sizeof counts them all, so the last string is complete.
    char parameters[] = "5\0seven";
    PRESTopicQuerySelection source{};
    PRESTopicQuerySelection_initialize(&source);
    // The source only borrows arrays on the stack, so unlike a_ and b_ it is not finalized.
    source.filterExpression = expression;
    source.filterParameters = {sizeof(parameters), sizeof(parameters), parameters};
    source.kind = PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS;

    PRESTopicQuerySelection_initialize(&a_);
    ASSERT_EQ(PRESTopicQuerySelection_copy(&a_, &source), 1);
    EXPECT_EQ(a_.filterClassName, nullptr);
    ASSERT_NE(a_.filterExpression, nullptr);
    // Equal text at a different address shows that the string was duplicated and not just pointed
    // to.
    EXPECT_NE(a_.filterExpression, expression);
    EXPECT_STREQ(a_.filterExpression, "x > %0");
    ASSERT_NE(a_.filterParameters.buffer, parameters);
    // The bytes are compared with memcmp because a string comparison would stop at the NUL after
    // "5" and miss "seven".
    EXPECT_EQ(memcmp(a_.filterParameters.buffer, parameters, sizeof(parameters)), 0);
    EXPECT_EQ(a_.kind, PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS);

    /* A second copy replaces the first whole (null source strings clear). */
    PRESTopicQuerySelection_initialize(&b_);
    // Copying a freshly initialized selection also resets the kind, so nothing of the earlier
    // continuous query stays behind.
    ASSERT_EQ(PRESTopicQuerySelection_copy(&a_, &b_), 1);
    EXPECT_EQ(a_.filterExpression, nullptr);
    EXPECT_EQ(a_.filterParameters.length, 0u);
    EXPECT_EQ(a_.kind, PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT);
}

TEST_F(TopicQuerySelectionTest, ParametersWithoutTheirNulAreRefusedAndLeaveTheDestinationEmpty)
{
    char expression[] = "a = 1";
    char parameters[] = {'1', '\0', 'x'}; /* the last string runs to the end */
    PRESTopicQuerySelection source{};
    PRESTopicQuerySelection_initialize(&source);
    source.filterExpression = expression;
    source.filterParameters = {sizeof(parameters), sizeof(parameters), parameters};

    /* The destination held an earlier copy: it ends empty, not mixed. */
    char earlier[] = "b = 2";
    PRESTopicQuerySelection good{};
    PRESTopicQuerySelection_initialize(&good);
    good.filterExpression = earlier;
    PRESTopicQuerySelection_initialize(&a_);
    ASSERT_EQ(PRESTopicQuerySelection_copy(&a_, &good), 1);
    // The expression in the source is fine and only the parameters are refused. The destination
    // still loses its earlier "b = 2", so a failed copy must not be taken to leave the old
    // selection in place.
    EXPECT_EQ(PRESTopicQuerySelection_copy(&a_, &source), 0);
    EXPECT_EQ(a_.filterExpression, nullptr);
    EXPECT_EQ(a_.filterParameters.buffer, nullptr);
}

TEST(TopicQuerySelectionParameters, CountsStringsUpToTheFirstEmptyOneAndNeverPastTheLength)
{
    struct Case {
        std::string bytes;
        // The length the selection claims, which may be shorter than the bytes present. The reader
        // has to stop at it even when a NUL follows further on.
        uint32_t length;
        int32_t expected;
    };
    // The strings are built with an explicit size, because construction from a plain literal would
    // end at the first NUL. In the second case "a" is counted, the empty string at offset 2 ends
    // the list, and "bc" is not reached.
    const Case cases[] = {
        {std::string("a\0bc\0", 5), 5, 2}, {std::string("a\0\0bc\0", 6), 6, 1}, /* an empty string ends the list */
        {std::string("a\0bc", 4), 4, 1},                                        /* no NUL before the length: not read */
        {std::string("abc\0", 4), 2, 0},                                        /* the length cuts the first string */
        {std::string("", 0), 0, 0},
    };
    for (const Case &c : cases) {
        std::string bytes = c.bytes;
        PRESTopicQuerySelection s{};
        PRESTopicQuerySelection_initialize(&s);
        // A zero length goes with a null buffer, so the empty case also checks that the buffer is
        // not read.
        s.filterParameters = {c.length, c.length, c.length > 0 ? bytes.data() : nullptr};
        const char *found[4] = {};
        EXPECT_EQ(PRESTopicQuerySelection_getParameters(&s, found, 4), c.expected) << c.length;
        if (c.expected == 2) {
            EXPECT_STREQ(found[0], "a");
            EXPECT_STREQ(found[1], "bc");
        }
    }
}

struct AliveCase {
    const char *expression;
    const char *rest; /* null: not alive-only */
};

class AliveConditionTest : public ::testing::TestWithParam<AliveCase> {};

TEST_P(AliveConditionTest, StripsOnlyALeadingAliveCondition)
{
    const AliveCase &c = GetParam();
    // The result has two different empty forms. An empty string means the expression was the alive
    // condition alone, while null means the condition does not lead the expression or cannot be
    // split off.
    const char *rest = PRESTopicQuery_stripAliveInstanceStateCondition(c.expression);
    if (c.rest == nullptr) {
        EXPECT_EQ(rest, nullptr) << c.expression;
    } else {
        ASSERT_NE(rest, nullptr) << c.expression;
        EXPECT_STREQ(rest, c.rest) << c.expression;
    }
}

// Case and the spaces around the equals sign do not matter. The joining "and" is removed but the
// text after it is kept as it stands, hence the leading space in " x > 3". A parenthesis may
// follow "and" directly, while "andx" and "alivex" are longer words and do not match. With "or",
// instances that are not alive could also be selected, so the condition cannot be split off.
INSTANTIATE_TEST_SUITE_P(Spellings, AliveConditionTest,
                         ::testing::Values(AliveCase{"@instance_state = alive", ""},
                                           AliveCase{"@INSTANCE_STATE=ALIVE", ""},
                                           AliveCase{"  @Instance_State =Alive  ", ""},
                                           AliveCase{"@instance_state = alive and x > 3", " x > 3"},
                                           AliveCase{"@instance_state = alive AND(x > 3)", "(x > 3)"},
                                           AliveCase{"@instance_state = alive or x > 3", nullptr},
                                           AliveCase{"@instance_state = alive andx", nullptr},
                                           AliveCase{"@instance_state = alivex", nullptr},
                                           AliveCase{"@instance_state <> alive", nullptr},
                                           AliveCase{"x > 3 and @instance_state = alive", nullptr},
                                           AliveCase{"@instance_stat", nullptr}, AliveCase{"", nullptr}));

TEST(AliveCondition, NullExpressionIsNotAliveOnly)
{
    // A missing expression sets no condition at all, so it gives the same answer as one that is
    // not alive-only.
    EXPECT_EQ(PRESTopicQuery_stripAliveInstanceStateCondition(nullptr), nullptr);
}

} // namespace
