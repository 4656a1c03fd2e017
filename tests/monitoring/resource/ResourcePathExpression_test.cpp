/* Resource path expressions: the tokenizer's rewriting and refusals, the
 * GUID texts, and matching over a fixed tree, for the monitoring library's
 * resources and for the forwarder's applications. */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "monitoring/resource/ResourcePathExpression.h"
#include "osapi/utility/RateLimiter.h"
#include "support/LogCapture.h"
#include "PathTree.h"

namespace {

using pathtree::Tree;

// Checks path expressions from their text to the resources they select. The tokenizer tests turn
// an expression into a list of strings, with "<refused>" standing for a null tokenizer so that a
// refusal differs from an empty list. The GUID test converts in both directions. The matching
// fixture owns a tree, publishes it through Tree::current, and passes its two applications as
// roots; results come back as node paths, so the comparisons cover both the choice of resources
// and their order. The last test builds its own deep chain to reach the step limit.
std::vector<std::string> tokensOf(const char *expression)
{
    std::vector<std::string> out;
    ORX_MonitoringResourceTokenizer *t = ORX_MonitoringResourceTokenizer_new(expression);
    if (t == nullptr) {
        return {"<refused>"};
    }
    for (const char *tok = ORX_MonitoringResourceTokenizer_getFirstToken(t); tok != nullptr;
         tok = ORX_MonitoringResourceTokenizer_getNextToken(t)) {
        out.push_back(tok);
    }
    ORX_MonitoringResourceTokenizer_delete(t);
    return out;
}

struct TokenCase {
    const char *expression;
    std::vector<std::string> tokens;
};

class Tokenizer : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizer, RewritesAnyLevelAndSplits)
{
    EXPECT_EQ(tokensOf(GetParam().expression), GetParam().tokens) << GetParam().expression;
}

// "//" becomes "$". A component that stands alone after it, before the next "//" or the end, is
// taken as a name and gets "*" as its class: "//X" gives "$", "*", "X", while "//topics/T/"
// already has its pair and gives "$", "topics", "T". The leading slash is optional and a trailing
// one adds no token.
INSTANTIATE_TEST_SUITE_P(Expressions, Tokenizer,
                         ::testing::Values(TokenCase{"/applications/A/domain_participants/*",
                                                     {"applications", "A", "domain_participants", "*"}},
                                           TokenCase{"//domain_participants/*", {"$", "domain_participants", "*"}},
                                           TokenCase{"//X", {"$", "*", "X"}}, TokenCase{"//", {"$"}}, TokenCase{"", {}},
                                           TokenCase{"/applications/A//data_writers/W",
                                                     {"applications", "A", "$", "data_writers", "W"}},
                                           TokenCase{"/applications/A//W", {"applications", "A", "$", "*", "W"}},
                                           TokenCase{"//a//b", {"$", "*", "a", "$", "*", "b"}},
                                           TokenCase{"//topics/T/", {"$", "topics", "T"}},
                                           TokenCase{"applications/A", {"applications", "A"}}));

TEST(TokenizerLimits, RefusesLongExpressionsTripleSlashAndTooManyComponents)
{
    /* refusals share the process's malformed-input limiter: start a window */
    ORXOsapiRateLimiter_g_malformedInput.state = 0;
    ORXOsapiRateLimiter_g_malformedInput.refused = 0;
    logtest::ScopedCapture capture;
    // One slash and 1022 letters make 1023 characters, the longest accepted expression; the added
    // "b" makes 1024.
    const std::string longest = "/" + std::string(1022, 'a');
    EXPECT_EQ(tokensOf(longest.c_str()).size(), 1u);
    EXPECT_EQ(tokensOf((longest + "b").c_str()), std::vector<std::string>{"<refused>"});
    EXPECT_TRUE(logtest::logged("resource path expression length cannot be greater than 1023"));
    EXPECT_EQ(tokensOf("/applications///A"), std::vector<std::string>{"<refused>"});
    EXPECT_TRUE(logtest::logged("cannot have more than two consecutive '/'"));
    std::string components;
    for (int i = 0; i < 32; ++i) {
        components += "/c";
    }
    EXPECT_EQ(tokensOf(components.c_str()).size(), 32u);
    EXPECT_EQ(tokensOf((components + "/c").c_str()), std::vector<std::string>{"<refused>"});
    EXPECT_TRUE(logtest::logged("number of components in resource path expression cannot be greater than 32"));
    /* "//" rewriting may add components past 32 */
    std::string doubled;
    // Eleven components are few enough as written, but each "//x" turns into "$", "*", "x", so the
    // list would need 33 tokens.
    for (int i = 0; i < 11; ++i) {
        doubled += "//x";
    }
    EXPECT_EQ(tokensOf(doubled.c_str()), std::vector<std::string>{"<refused>"});

    /* a refused expression leaves no tokens in a tokenizer that had some */
    ORX_MonitoringResourceTokenizer *t = ORX_MonitoringResourceTokenizer_new("/a/b");
    ASSERT_NE(t, nullptr);
    // The call fails but the tokenizer object stays alive, so it can still be queried and must
    // still be deleted.
    EXPECT_FALSE(ORX_MonitoringResourceTokenizer_setExpression(t, "///"));
    EXPECT_EQ(ORX_MonitoringResourceTokenizer_getTokenCount(t), 0u);
    EXPECT_EQ(ORX_MonitoringResourceTokenizer_getCurrentToken(t), nullptr);
    ORX_MonitoringResourceTokenizer_delete(t);
}

TEST(TokenizerWalk, PositionMovesAndStopsAtTheEnds)
{
    ORX_MonitoringResourceTokenizer *t = ORX_MonitoringResourceTokenizer_new("/a/b/c");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(ORX_MonitoringResourceTokenizer_getLastToken(t), "c");
    // Stepping past an end returns null without moving: the current token is still "c", so the
    // next step back gives "b" and not "c" again. The same holds at "a".
    EXPECT_EQ(ORX_MonitoringResourceTokenizer_getNextToken(t), nullptr);
    EXPECT_STREQ(ORX_MonitoringResourceTokenizer_getCurrentToken(t), "c");
    EXPECT_STREQ(ORX_MonitoringResourceTokenizer_getPrevToken(t), "b");
    EXPECT_STREQ(ORX_MonitoringResourceTokenizer_getPrevToken(t), "a");
    EXPECT_EQ(ORX_MonitoringResourceTokenizer_getPrevToken(t), nullptr);
    EXPECT_STREQ(ORX_MonitoringResourceTokenizer_getCurrentToken(t), "a");
    ORX_MonitoringResourceTokenizer_delete(t);
}

TEST(GuidText, ExactTokenFormOnly)
{
    const uint8_t guid[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0, 1, 2, 3, 0xFE, 0xDC, 0xBA, 0x98};
    char text[ORX_MONITORING_GUID_TOKEN_SIZE];
    DDS_Monitoring_GUID_toStr(guid, text);
    EXPECT_STREQ(text, "GUID(01234567.89ABCDEF.00010203.FEDCBA98)");
    uint8_t back[16];
    ASSERT_TRUE(DDS_Monitoring_GUID_fromStr(back, text));
    EXPECT_EQ(memcmp(back, guid, 16), 0);
    ASSERT_TRUE(DDS_Monitoring_GUID_fromStr(back, "GUID(01234567.89abcdef.00010203.fedcba98)"));
    EXPECT_EQ(memcmp(back, guid, 16), 0);
    logtest::ScopedSilence quiet;
    // Each text breaks the form in one place: a digit short, a character too many, a space or a
    // sign where a digit belongs, a wrong separator, a non-hex letter, a lower-case prefix, or an
    // early end. The space and sign cases matter because the C number parsers would accept both.
    for (const char *bad : {"GUID(01234567.89ABCDEF.00010203.FEDCBA9)", "GUID(01234567.89ABCDEF.00010203.FEDCBA98)x",
                            "GUID( 1234567.89ABCDEF.00010203.FEDCBA98)", "GUID(+1234567.89ABCDEF.00010203.FEDCBA98)",
                            "GUID(01234567,89ABCDEF.00010203.FEDCBA98)", "GUID(0123456G.89ABCDEF.00010203.FEDCBA98)",
                            "guid(01234567.89ABCDEF.00010203.FEDCBA98)", "GUID(", ""}) {
        // The marker shows that a failed parse leaves the output alone. The first text is wrong
        // only in its last group, so a parser that stored bytes as it read would already have
        // replaced 0x55 with 0x01.
        uint8_t untouched[16] = {0x55};
        EXPECT_FALSE(DDS_Monitoring_GUID_fromStr(untouched, bad)) << bad;
        EXPECT_EQ(untouched[0], 0x55) << bad;
        EXPECT_FALSE(ORX_Monitoring_isTokenGuid(bad)) << bad;
    }
    EXPECT_TRUE(ORX_Monitoring_isTokenGuid(text));
    // Only the final component counts here, so the path in front of the GUID does not change the
    // answer.
    EXPECT_TRUE(ORX_Monitoring_isLastTokenGuid((std::string("/applications/A/domain_participants/") + text).c_str()));
    EXPECT_FALSE(ORX_Monitoring_isLastTokenGuid("/applications/A"));
}

/* ---- Matching over the fixed tree --------------------------------------- */

class PathMatching : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before any match runs, as the find_by_guid callback reads the tree through this
        // pointer.
        Tree::current = &tree;
        ORX_MonitoringOpaqueResourceSeq_initialize(&roots);
        ORX_MonitoringOpaqueResourceSeq_set_length(&roots, 2);
        *ORX_MonitoringOpaqueResourceSeq_get_reference(&roots, 0) = tree.apps[0];
        *ORX_MonitoringOpaqueResourceSeq_get_reference(&roots, 1) = tree.apps[1];
        ORX_MonitoringOpaqueResourceSeq_initialize(&out);
    }
    void TearDown() override
    {
        ORX_MonitoringOpaqueResourceSeq_finalize(&roots);
        ORX_MonitoringOpaqueResourceSeq_finalize(&out);
        // The tree is a member and is destroyed with the fixture, so the global pointer must not
        // outlive this test.
        Tree::current = nullptr;
    }
    std::vector<std::string> match(const std::string &expression, const ORX_MonitoringOpaqueResourceInterface *iface)
    {
        // Finding nothing still counts as success; only an error returns false. EXPECT is used
        // because the ASSERT macros need a function that returns void. The output sequence is
        // reused from call to call, and each successful match replaces the earlier result.
        EXPECT_TRUE(
            ORX_Monitoring_getMatchingResourcesToPathExpressionFromSequence(&out, expression.c_str(), iface, &roots));
        return names();
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> result;
        for (int32_t i = 0; i < ORX_MonitoringOpaqueResourceSeq_get_length(&out); ++i) {
            result.push_back(
                Tree::pathOf(static_cast<pathtree::Node *>(*ORX_MonitoringOpaqueResourceSeq_get_reference(&out, i))));
        }
        return result;
    }
    Tree tree;
    ORX_MonitoringOpaqueResourceSeq roots{};
    ORX_MonitoringOpaqueResourceSeq out{};
};

using Names = std::vector<std::string>;

TEST_F(PathMatching, ClassAndNamePairsFromTheRoots)
{
    const ORX_MonitoringOpaqueResourceInterface *nav = &pathtree::kTreeNavigation;
    EXPECT_EQ(match("/applications/A/domain_participants/*", nav), (Names{"A/P", "A/Q"}));
    // "?" stands for exactly one character, so "W?" selects W2 but not W. Q is left out because
    // the participant's name is fixed to P.
    EXPECT_EQ(match("/applications/*/domain_participants/P/publishers/Pub/data_writers/W?", nav),
              (Names{"A/P/Pub/W2", "B/P/Pub/W2"}));
    // A class without a name after it selects nothing, even though A has participants.
    EXPECT_EQ(match("/applications/A/domain_participants", nav), Names{});
    // The children of P are a publisher, a subscriber, a topic and a type. Writers and readers sit
    // one level lower, so "data_*" has nothing to match at this depth.
    EXPECT_EQ(match("/*/A/*/P/data_*/*", nav), Names{});
    EXPECT_EQ(match("/applications/A/domain_participants/P/*/*", nav),
              (Names{"A/P/Pub", "A/P/Sub", "A/P/T", "A/P/Ty"}));
    EXPECT_EQ(match("/applications/[AB]/domain_participants/Q/publishers/Pub/data_writers/W", nav),
              (Names{"A/Q/Pub/W", "B/Q/Pub/W"}));
    EXPECT_EQ(match("//", nav), Names{});
    EXPECT_EQ(match("", nav), Names{});
}

TEST_F(PathMatching, AnyLevelForms)
{
    const ORX_MonitoringOpaqueResourceInterface *nav = &pathtree::kTreeNavigation;
    /* //X: by name at any depth, the roots included */
    EXPECT_EQ(match("//W", nav), (Names{"A/P/Pub/W", "A/Q/Pub/W", "B/P/Pub/W", "B/Q/Pub/W"}));
    EXPECT_EQ(match("//B", nav), (Names{"B"}));
    EXPECT_EQ(match("//data_readers/*", nav), (Names{"A/P/Sub/R", "B/P/Sub/R"}));
    // "*" also matches no characters, so W is found along with W2. The walk starts below B, which
    // keeps A's writers out.
    EXPECT_EQ(match("/applications/B//data_writers/W*", nav), (Names{"B/P/Pub/W", "B/P/Pub/W2", "B/Q/Pub/W"}));
    EXPECT_EQ(match("/applications/A//W2", nav), (Names{"A/P/Pub/W2"}));
}

TEST_F(PathMatching, GuidTokensAreTextInPairsAndParsedInTheAnyLevelForm)
{
    const ORX_MonitoringOpaqueResourceInterface *nav = &pathtree::kTreeNavigation;
    // The token for A/Q is "GUID(A3AAB1B8.BFC6CDD4.DBE2E9F0.F7FE050C)". Its letters are what make
    // the lower-case form a different text for the same 16 bytes.
    const std::string upper = tree.guidToken("A/Q");
    const std::string lower = tree.guidToken("A/Q", true);
    EXPECT_EQ(match("/applications/A/domain_participants/" + upper, nav), Names{"A/Q"});
    EXPECT_EQ(match("/applications/A/domain_participants/" + lower, nav), Names{});
    /* with a find operation both cases find the one resource */
    EXPECT_EQ(match("//" + upper, nav), Names{"A/Q"});
    EXPECT_EQ(match("//" + lower, nav), Names{"A/Q"});
    /* without one, the walk compares the upper-case text */
    ORX_MonitoringOpaqueResourceInterface noFind = pathtree::kTreeNavigation;
    // Changed in a local copy, so the shared constant keeps its find operation for the other
    // tests.
    noFind.find_by_guid = nullptr;
    EXPECT_EQ(match("//" + upper, &noFind), Names{"A/Q"});
    EXPECT_EQ(match("//" + lower, &noFind), Names{});
    /* a malformed GUID token in the // form is an error */
    logtest::ScopedSilence quiet;
    EXPECT_FALSE(ORX_Monitoring_getMatchingResourcesToPathExpressionFromSequence(&out, "//GUID(zz)", nav, &roots));
    /* a GUID match ends the walk of the siblings */
    EXPECT_EQ(match("/applications/*/domain_participants/" + tree.guidToken("A/P") + "/publishers/Pub", nav),
              Names{"A/P/Pub"});
}

TEST_F(PathMatching, OneResourceClassShortcutsAndEverything)
{
    const ORX_MonitoringOpaqueResourceInterface *nav = &pathtree::kTreeNavigation;
    struct Case {
        const char *path;
        const char *expression;
        int32_t match;
    } cases[] = {
        {"A/P/T", "//*", 1},
        {"A/P/T", "//topics/*", 1},
        {"A/P/Ty", "//topics/*", 0},
        {"A/P/Ty", "//types/*", 1},
        {"B/P/Sub/R", "//data_readers/*", 1},
        {"B/P/Sub/R", "/applications/A//R", 0},
        {"B/P/Sub/R", "/applications/B//R", 1},
        {"B", "/applications/B", 1},
        {"B", "", 0},
    };
    for (const Case &c : cases) {
        pathtree::Node *n = tree.find(c.path);
        // Neither valid answer is -1, so a call that succeeds without storing a result fails the
        // comparison.
        int32_t m = -1;
        // The last argument is the application that owns the resource. Application names are one
        // letter, so the first character of the path finds it: "B/P/Sub/R" gives "B". A node
        // without a parent is its own application.
        ASSERT_TRUE(ORX_Monitoring_isResourceMatchingPathExpression(
            &m, n, c.expression, nav, n->parent != nullptr ? tree.find(std::string(1, c.path[0])) : n));
        EXPECT_EQ(m, c.match) << c.path << " " << c.expression;
    }
}

TEST_F(PathMatching, ForwarderApplications)
{
    const ORX_MonitoringOpaqueResourceInterface *apps = &pathtree::kApplicationNavigation;
    const auto addressed = [&](const std::string &expression) {
        EXPECT_TRUE(
            ORX_Monitoring_getMatchingApplicationToPathExpressionFromSequence(&out, expression.c_str(), apps, &roots));
        return names();
    };
    EXPECT_EQ(addressed("//data_writers/*"), (Names{"A", "B"}));
    EXPECT_EQ(addressed("/applications/A/domain_participants/*"), Names{"A"});
    EXPECT_EQ(addressed("/domain_participants/*"), Names{});
    EXPECT_EQ(addressed("//X"), (Names{"A", "B"}));
    EXPECT_EQ(addressed("//applications/B"), Names{"B"});
    EXPECT_EQ(addressed("//" + tree.guidToken("B")), Names{"B"});
    EXPECT_EQ(addressed("//"), Names{});
    // The starting 0 has to become 1 for B and then return to 0 for A, so both calls must store
    // their answer.
    int32_t m = 0;
    ASSERT_TRUE(ORX_Monitoring_isMatchingApplicationToPathExpression(&m, "/applications/B/x/y", apps, tree.apps[1]));
    EXPECT_EQ(m, 1);
    ASSERT_TRUE(ORX_Monitoring_isMatchingApplicationToPathExpression(&m, "/applications/B/x/y", apps, tree.apps[0]));
    EXPECT_EQ(m, 0);
}

TEST_F(PathMatching, EveryGuidOfTheExpressionMustExist)
{
    const ORX_MonitoringOpaqueResourceInterface *nav = &pathtree::kTreeNavigation;
    int32_t m = 0;
    ASSERT_TRUE(
        ORX_Monitoring_matchAllGuidInExpression(&m, "/applications/A/domain_participants/*", nav, tree.apps[0]));
    EXPECT_EQ(m, 1);
    const std::string real = "/applications/A/domain_participants/" + tree.guidToken("A/P") + "/publishers/*";
    ASSERT_TRUE(ORX_Monitoring_matchAllGuidInExpression(&m, real.c_str(), nav, tree.apps[0]));
    EXPECT_EQ(m, 1);
    // B/P exists in the tree, and the lookup by GUID can reach it, but it is not under A. A GUID
    // therefore counts only if it belongs to the application passed in.
    const std::string other = "/applications/A/domain_participants/" + tree.guidToken("B/P") + "/publishers/*";
    ASSERT_TRUE(ORX_Monitoring_matchAllGuidInExpression(&m, other.c_str(), nav, tree.apps[0]));
    EXPECT_EQ(m, 0);
    // An empty expression succeeds and leaves the output as it was, so a caller must give the
    // variable a value beforehand. The single-resource match differs: it stores 0 for an empty
    // expression.
    m = 7;
    ASSERT_TRUE(ORX_Monitoring_matchAllGuidInExpression(&m, "", nav, tree.apps[0]));
    EXPECT_EQ(m, 7);
}

TEST(PathMatchingLimit, NestedAnyLevelWalksStopAtTheStepLimit)
{
    /* a chain of 1200 nested resources: "//x//y//z" visits every ordered
     * triple of it, about 3 * 10^8 pairs: refused with an error instead */
    std::deque<pathtree::Node> chain;
    pathtree::Node *parent = nullptr;
    for (int i = 0; i < 1200; ++i) {
        chain.push_back(pathtree::Node{"n", ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC, {0}});
        pathtree::Node *n = &chain.back();
        // The loop index fills the first bytes and the rest stay zero, which gives each node its
        // own GUID.
        memcpy(n->guid, &i, sizeof i);
        n->parent = parent;
        if (parent != nullptr) {
            parent->firstChild = parent->lastChild = n;
        }
        parent = n;
    }
    ORX_MonitoringOpaqueResourceSeq out;
    ORX_MonitoringOpaqueResourceSeq_initialize(&out);
    logtest::ScopedCapture capture;
    // All nodes share the name "n", so no component narrows the search and each match opens
    // another walk below it: 1200 * 1199 * 1198 / 6 = 287,280,400 descending triples.
    // Tree::current is null in this test, so its expressions must not contain a GUID.
    EXPECT_FALSE(ORX_Monitoring_getMatchingResourcesToPathExpression(&out, "//n//n//n", &pathtree::kTreeNavigation,
                                                                     &chain.front()));
    EXPECT_TRUE(logtest::logged("resource path expression matching cannot visit more than 1000000 resources"));
    /* one any-level component over the same chain is well inside the limit */
    EXPECT_TRUE(
        ORX_Monitoring_getMatchingResourcesToPathExpression(&out, "//n", &pathtree::kTreeNavigation, &chain.front()));
    // The front node counts as a match too, which makes 1200 and not 1199. The sequence was also
    // used by the refused call, so the exact count shows that nothing from it remains.
    EXPECT_EQ(ORX_MonitoringOpaqueResourceSeq_get_length(&out), 1200);
    ORX_MonitoringOpaqueResourceSeq_finalize(&out);
}

} // namespace
