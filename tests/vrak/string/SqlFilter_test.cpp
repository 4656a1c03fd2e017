/* SQL filter intersection: the decision table, the per-field relations, the
 * disjunctive expansion of parenthesised groups and the refusal of
 * malformed or oversized expressions (run under ASan for the bounds). */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "vrak/string/SqlFilter.h"

namespace {

class SqlFilterTest : public logtest::ModuleLogFixture<VRAKLog_g_instrumentationMask, VRAKLog_g_submoduleMask> {
protected:
    static bool logged(const char *text) { return logtest::logged(text); }
};

const char *const OPS[] = {"=", "<>", ">", "<", ">=", "<=", "BETWEEN", "MATCH"};

/* "x=1&y=3|x=2&y=3": alternatives separated by '|', terms by '&'. */
std::string render(const VRAKStringSQLTerm *e)
{
    std::string s;
    for (const VRAKStringSQLTerm *a = e; a != nullptr; a = a->nextAlternative) {
        if (!s.empty()) {
            s += "|";
        }
        std::string alt;
        const VRAKStringSQLTerm *last = nullptr;
        for (const VRAKStringSQLTerm *t = a; t != nullptr; t = t->nextTerm) {
            if (!alt.empty()) {
                alt += "&";
            }
            alt += std::string(t->textBlock) + OPS[t->operatorCode] + t->value1;
            if (t->value2 != nullptr) {
                alt += std::string(":") + t->value2;
            }
            last = t;
        }
        EXPECT_EQ(last, a->lastTerm);
        s += alt;
    }
    return s;
}

std::string parse(const char *filter, const VRAKStringSQLParameterList *params = nullptr)
{
    VRAKStringSQLTerm *e = reinterpret_cast<VRAKStringSQLTerm *>(0x1);
    if (!VRAKString_parseSQLExpression(&e, filter, ' ', params)) {
        EXPECT_EQ(nullptr, e);
        return "FAIL";
    }
    std::string s = render(e);
    VRAKString_freeSQLExpression(e);
    return s;
}

int32_t intersects(const char *f1, const char *f2, const VRAKStringSQLParameterList *params = nullptr,
                   VRAKUnicodeNormalizationKind norm = VRAK_UNICODE_NORMALIZATION_NFC)
{
    return VRAKString_hasIntersectingFilter(f1, f2, ' ', params, VRAK_CHARACTER_ENCODING_UTF8, norm, 1);
}

struct Case {
    const char *f1;
    const char *f2;
    int32_t expected;
};

TEST_F(SqlFilterTest, IntersectionTable)
{
    const Case cases[] = {
        {"x > 5", "x < 3", 0},
        {"x > 5", "x < 7", 1},
        {"x > 5", "y < 3", 1},
        {"x BETWEEN 1 AND 5", "x BETWEEN 6 AND 9", 0},
        {"x BETWEEN 1 AND 5", "x = 5", 1},
        {"x = 1.0", "x = 1", 1},
        {"x = 010", "x = 8", 1},
        {"x = 010", "x = 10", 0},
        {"x = 'a'", "x = 'b'", 1},
        {"x = 1 AND NOT y = 2", "x = 3", 1},
        {"((x = 1) OR x = 2)", "x = 3", 1},
        {"x != 1", "x = 1", 1},
        {"x = 1 XOR x = 2", "x = 3", 1},
        {"(x = 1 OR x = 2) AND y = 3", "x = 2 AND y = 3", 1},
        {"(x = 1 OR x = 2) AND y = 3", "x = 4", 0},
        {"x MATCH 'a*'", "x MATCH 'b*'", 0},
        {"x MATCH 'a*'", "x MATCH 'b*,a?c'", 1},
        {"X = 1", "x = 2", 0},
        {"", "x = 2", 1},
        {"x = 1", "", 1},
        /* more of the relation table */
        {"x = 3", "x <> 3", 0},
        {"x = 3", "x <> 4", 1},
        {"x >= 5", "x <= 5", 1},
        {"x >= 5", "x <= 4", 0},
        {"x > 5", "x <= 5", 0},
        {"x < 5", "x >= 5", 0},
        {"x < 5", "x BETWEEN 5 AND 9", 0},
        {"x < 6", "x BETWEEN 5 AND 9", 1},
        {"x > 9", "x BETWEEN 5 AND 9", 0},
        {"x >= 9", "x BETWEEN 5 AND 9", 1},
        {"x <= 4", "x BETWEEN 5 AND 9", 0},
        {"x = 4", "x MATCH '4'", 1},
        {"x = 1e3", "x = 1000", 1},
        {"x = 1e3", "x > 1000", 0},
        {"x = 0x10", "x = 16", 1},
        /* OR alternatives, AND on both sides */
        {"x = 1 OR x = 5", "x > 4", 1},
        {"x = 1 OR x = 2", "x > 4", 0},
        {"x = 1 AND y = 2", "y = 3 OR x = 2", 0},
        {"x = 1 AND y = 2", "y = 3 OR x = 1", 1},
        /* every alternative of two groups is kept */
        {"(a = 1 OR a = 2) AND (b = 1 OR b = 2)", "a = 2 AND b = 2", 1},
        {"(a = 1 OR a = 2) AND (b = 1 OR b = 2)", "a = 2 AND b = 3", 0},
        {"a = 0 AND (b = 1 OR b = 2) AND c = 0", "b = 2 AND c = 0", 1},
        {"a = 0 AND (b = 1 OR b = 2) AND c = 0", "b = 2 AND c = 1", 0},
        /* case of keywords and a run of delimiters */
        {"x  between  1   and 5", "x = 7", 0},
        {"x > 1 and   x < 3", "x = 9", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, intersects(c.f1, c.f2)) << "'" << c.f1 << "' vs '" << c.f2 << "'";
        EXPECT_EQ(c.expected, intersects(c.f2, c.f1)) << "'" << c.f2 << "' vs '" << c.f1 << "'";
    }
}

TEST_F(SqlFilterTest, ParametersOfTheSecondFilter)
{
    const char block[] = "5\0"
                         "7";
    VRAKStringSQLParameterList params = {block, 2};
    EXPECT_EQ("x>7", parse("x > %1", &params));
    EXPECT_EQ("x>5", parse("x > %0", &params));
    EXPECT_EQ("x>5", parse("x > %-3", &params)); /* negative selects 0 */
    EXPECT_EQ("x>5", parse("x > %", &params));   /* no digits reads 0 */
    EXPECT_EQ("xBETWEEN5:7", parse("x BETWEEN %0 AND %1", &params));
    EXPECT_EQ("FAIL", parse("x > %2", &params));
    EXPECT_TRUE(logged("parameter index exceeds number of parameters"));
    EXPECT_EQ("FAIL", parse("x > %99999999999999999999", &params));
    EXPECT_EQ("FAIL", parse("x > %0"));
    EXPECT_TRUE(logged("publisher filter does not support parameters"));
    VRAKStringSQLParameterList none = {nullptr, 3};
    EXPECT_EQ("FAIL", parse("x > %0", &none));
    VRAKStringSQLParameterList negative = {block, -1};
    EXPECT_EQ("FAIL", parse("x > %0", &negative));

    EXPECT_EQ(0, intersects("x < 6", "x > %1", &params));
    EXPECT_EQ(1, intersects("x < 6", "x > %0", &params));
    EXPECT_EQ(1, intersects("x < 6", "x > %2", &params)); /* cannot decide */
    EXPECT_EQ(1, intersects("x < %0", "x > 7", &params)); /* publisher side has none */
}

TEST_F(SqlFilterTest, ExpansionIntoAlternatives)
{
    struct {
        const char *filter;
        const char *expected;
    } cases[] = {
        {"x = 1", "x=1"},
        {"X = 1 AND (a = 1 OR b = 2) AND Y = 2", "X=1&a=1&Y=2|X=1&b=2&Y=2"},
        {"(a = 1 OR b = 2) OR c = 3", "a=1|b=2|c=3"},
        {"a = 1 OR b = 2 AND (c = 3 OR d = 4)", "a=1|b=2&c=3|b=2&d=4"},
        {"(a = 1 OR b = 2) AND (c = 3 OR d = 4)", "a=1&c=3|a=1&d=4|b=2&c=3|b=2&d=4"},
        {"(a = 1 AND b = 2 OR c = 3) AND d = 4", "a=1&b=2&d=4|c=3&d=4"},
        {"x BETWEEN 1 AND 5) OR y = 1", "FAIL"},
        {"(x BETWEEN 1 AND 5) OR y = 1", "xBETWEEN1:5|y=1"},
        {"(x = 'a b')", "FAIL"},
        {"x MATCH 'a,b'", "xMATCH'a,b'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.expected, parse(c.filter)) << c.filter;
    }
}

TEST_F(SqlFilterTest, MalformedExpressionsFail)
{
    struct {
        const char *filter;
        const char *message;
    } cases[] = {
        {"", "syntax error partial term"},
        {"x", "syntax error partial term"},
        {"x =", "syntax error missing operand"},
        {"x = ", "syntax error missing operand"},
        {"x == 1", "syntax error no match for opcode"},
        {"x != 1", "syntax error no match for opcode"},
        {"x LIKE 1", "syntax error no match for opcode"},
        {"x BETWEEN 1 5", "syntax error missing AND from BETWEEN range"},
        {"x BETWEEN 1 AND", "syntax error missing AND from BETWEEN range"},
        {"x BETWEEN 1", "syntax error missing AND from BETWEEN range"},
        {"((x = 1) OR x = 2)", "parenthesis complexity exceeded for match"},
        {"x = 1)", "unmatched parenthesis"},
        {"(x = 1 OR x = 2", "unmatched parenthesis"},
        {"x = 1 NOT y = 2", "NOT connector unsupported"},
        {"x = 1 XOR y = 2", "no match for connector verb"},
        {"x = 1 OR", "no match for connector verb"},
        {"x = 1 OR ", "syntax error partial term"},
        {"x = 1 AND", "no match for connector verb"},
    };
    for (const auto &c : cases) {
        logtest::clearCaptured();
        EXPECT_EQ("FAIL", parse(c.filter)) << c.filter;
        EXPECT_TRUE(logged(c.message)) << c.filter << " -> " << c.message;
        EXPECT_EQ(1, intersects(c.filter, "x = 99")) << c.filter;
    }
}

TEST_F(SqlFilterTest, ExpansionIsBounded)
{
    /* eight groups of two alternatives: 256 alternatives, above the limit */
    std::string f = "(a = 1 OR a = 2)";
    for (int i = 0; i < 7; ++i) {
        f += " AND (a = 1 OR a = 2)";
    }
    EXPECT_EQ("FAIL", parse(f.c_str()));
    EXPECT_EQ(1, VRAKString_hasIntersectingFilter(f.c_str(), "a = 9", ' ', nullptr, VRAK_CHARACTER_ENCODING_UTF8,
                                                  VRAK_UNICODE_NORMALIZATION_OFF, 1));
    /* seven groups (128 alternatives) still expand */
    std::string g = "(a = 1 OR a = 2)";
    for (int i = 0; i < 6; ++i) {
        g += " AND (b = 1 OR b = 2)";
    }
    VRAKStringSQLTerm *e = nullptr;
    ASSERT_EQ(1, VRAKString_parseSQLExpression(&e, g.c_str(), ' ', nullptr));
    int alternatives = 0;
    for (VRAKStringSQLTerm *a = e; a != nullptr; a = a->nextAlternative) {
        ++alternatives;
    }
    EXPECT_EQ(128, alternatives);
    VRAKString_freeSQLExpression(e);
    /* a long flat conjunction hits the term limit */
    std::string h = "a = 1";
    for (int i = 0; i < VRAK_SQL_EXPRESSION_TERM_LIMIT; ++i) {
        h += " AND a = 1";
    }
    EXPECT_EQ("FAIL", parse(h.c_str()));
}

TEST_F(SqlFilterTest, NumericRelationDirectly)
{
    char b1[] = "x\0"
                "5";
    char b2[] = "x\0"
                "3";
    VRAKStringSQLTerm t1{};
    VRAKStringSQLTerm t2{};
    t1.textBlock = b1;
    t1.value1 = b1 + 2;
    t1.operatorCode = VRAK_SQL_OPERATOR_GREATER;
    t2.textBlock = b2;
    t2.value1 = b2 + 2;
    t2.operatorCode = VRAK_SQL_OPERATOR_LESS;
    EXPECT_EQ(0, VRAKString_isSQLNumericRelationshipIntersect(&t1, &t2));
    EXPECT_EQ(0, VRAKString_isSQLNumericRelationshipIntersect(&t2, &t1));
    t1.operatorCode = VRAK_SQL_OPERATOR_MATCH;
    t2.operatorCode = VRAK_SQL_OPERATOR_MATCH;
    logtest::clearCaptured();
    EXPECT_EQ(1, VRAKString_isSQLNumericRelationshipIntersect(&t1, &t2));
    EXPECT_TRUE(logged("Integer Comparison Intersection Logic Error"));
    /* values not read whole cannot be decided */
    char b3[] = "x\0"
                "08";
    t1.textBlock = b3;
    t1.value1 = b3 + 2;
    t1.operatorCode = VRAK_SQL_OPERATOR_EQUAL;
    t2.operatorCode = VRAK_SQL_OPERATOR_EQUAL;
    EXPECT_EQ(1, VRAKString_isSQLNumericRelationshipIntersect(&t1, &t2));
}

TEST_F(SqlFilterTest, NormalisationAndLongFilters)
{
    /* composed and decomposed forms of one MATCH pattern meet after NFC */
    EXPECT_EQ(1, intersects("x MATCH 'caf\xC3\xA9'", "x MATCH 'cafe\xCC\x81'"));
    /* a text beyond the normalisation buffer still gets an answer */
    std::string longFilter = "x = 1";
    for (int i = 0; i < 40; ++i) {
        longFilter += " AND y = 2";
    }
    EXPECT_EQ(1, intersects(longFilter.c_str(), "x = 1"));
    EXPECT_EQ(0, intersects(longFilter.c_str(), "x = 3", nullptr, VRAK_UNICODE_NORMALIZATION_OFF));
}

/* Every prefix of valid filters and random byte soup: the parse either fails
 * or succeeds, never reads past the text (ASan), never leaks. Each prefix is
 * copied into its own exact-size heap block so an overread is caught. */
TEST_F(SqlFilterTest, PrefixesAndRandomTextStayInBounds)
{
    const char *const seeds[] = {
        "(a = 1 OR b BETWEEN 1 AND 5) AND c MATCH 'x*,y' OR d <> %0",
        "x BETWEEN %0 AND %1) OR (y = 1",
        "a = 1 AND (b = 2 OR c = 3) AND (d = 4 OR e = 5)",
    };
    const char block[] = "1\0"
                         "2";
    VRAKStringSQLParameterList params = {block, 2};
    for (const char *seed : seeds) {
        const size_t n = strlen(seed);
        for (size_t len = 0; len <= n; ++len) {
            std::vector<char> *copy = new std::vector<char>(seed, seed + len);
            copy->push_back('\0');
            char *text = new char[len + 1];
            memcpy(text, copy->data(), len + 1);
            VRAKStringSQLTerm *e = nullptr;
            if (VRAKString_parseSQLExpression(&e, text, ' ', &params)) {
                VRAKString_freeSQLExpression(e);
            } else {
                EXPECT_EQ(nullptr, e);
            }
            (void)VRAKString_hasIntersectingFilter(text, text, ' ', &params, VRAK_CHARACTER_ENCODING_UTF8,
                                                   VRAK_UNICODE_NORMALIZATION_OFF, 1);
            delete[] text;
            delete copy;
        }
    }
    std::mt19937 rng(7);
    const char alphabet[] = " ()%=<>!'abANDORBETWEENMATCH0123456789.,*?";
    for (int i = 0; i < 2000; ++i) {
        const size_t len = rng() % 40;
        char *text = new char[len + 1];
        for (size_t k = 0; k < len; ++k) {
            text[k] = alphabet[rng() % (sizeof(alphabet) - 1)];
        }
        text[len] = '\0';
        VRAKStringSQLTerm *e = nullptr;
        if (VRAKString_parseSQLExpression(&e, text, ' ', &params)) {
            VRAKString_freeSQLExpression(e);
        }
        (void)VRAKString_hasIntersectingFilter(text, "a = 1", ' ', &params, VRAK_CHARACTER_ENCODING_UTF8,
                                               VRAK_UNICODE_NORMALIZATION_OFF, 1);
        delete[] text;
    }
}

} // namespace
