/* Glob matching and pattern intersection: the documented tables, a
 * differential run against the C library's fnmatch(3), and the cost of
 * hostile patterns. */
#include <fnmatch.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/common/Log.h"
#include "support/CounterScope.h"
#include "support/LogFixture.h"
#include "vrak/string/Glob_impl.h"
#include "vrak/string/String.h"

namespace {

/* The log is captured (and so silenced) by the fixture. */
class GlobTest : public logtest::LogFixture {};

struct MatchCase {
    const char *pattern;
    const char *text;
    int32_t flags;
    int32_t expected; /* 0 match, 1 no match */
};

constexpr int32_t P = VRAK_STRING_FNM_PATHNAME;
constexpr int32_t NOESC = VRAK_STRING_FNM_NOESCAPE;
constexpr int32_t PERIOD = VRAK_STRING_FNM_PERIOD;
constexpr int32_t LEAD = VRAK_STRING_FNM_LEADING_DIR;
constexpr int32_t FOLD = VRAK_STRING_FNM_CASEFOLD;
constexpr int32_t UTF8 = VRAK_STRING_FNM_UTF8;

TEST_F(GlobTest, MatchTable)
{
    const MatchCase cases[] = {
        {"a*", "abc", 0, 0},
        {"a*", "a", 0, 0},
        {"a*", "ba", 0, 1},
        {"a*/b", "ax/b", P, 0},
        {"a*/b", "ax/y/b", P, 1},
        {"a*/b", "ax/b", 0, 0},
        {"a*/b", "ax/y/b", 0, 0},
        /* dot separator: flags 0x22 use ".", 0x26 go back to "/" */
        {"a*", "ab", 0x22, 0},
        {"a*", "ab.c", 0x22, 1},
        {"a*", "ab.c", 0x26, 0},
        {"a*", "ab/c", 0x26, 1},
        {"[!a]bc", "xbc", 0, 0},
        {"[!a]bc", "abc", 0, 1},
        {"[]x]y", "]y", 0, 0},
        {"[]x]y", "xy", 0, 0},
        {"a[b", "a[b", 0, 0},
        {"a[b", "axb", 0, 1},
        {"a\\*", "a*", 0, 0},
        {"a\\*", "ab", 0, 1},
        {"a\\*", "a\\xyz", NOESC, 0},
        {"a\\*", "a\\", NOESC, 0},
        {"a\\", "a\\", 0, 0}, /* a trailing backslash stands for itself */
        {"ABC", "abc", FOLD, 0},
        {"ABC", "abc", 0, 1},
        {"\xC3\x84", "\xC3\xA4", UTF8 | FOLD, 0}, /* U+00C4 vs U+00E4 */
        {"\xC3\x84", "\xC3\xA4", UTF8, 1},
        {"?", "\xC3\xA4", UTF8, 0}, /* one code point */
        {"?", "\xC3\xA4", 0, 1},    /* two bytes */
        {"??", "\xC3\xA4", 0, 0},
        {"[\xC3\xA0-\xC3\xBF]x", "\xC3\xA4x", UTF8, 0},
        {"*x", ".x", PERIOD, 1},
        {"?x", ".x", PERIOD, 1},
        {".x", ".x", PERIOD, 0},
        {"[.]x", ".x", PERIOD, 1},
        {"a/*", "a/.x", P | PERIOD, 1},
        {"a/.*", "a/.x", P | PERIOD, 0},
        {"*x", ".x", 0, 0},
        {"a", "a/b", LEAD, 0},
        {"a", "a/b", 0, 1},
        {"a*", "ab/c", P | LEAD, 0},
        {"a*", "ab/c", P, 1},
        {"*", "", 0, 0},
        {"", "", 0, 0},
        {"", "a", 0, 1},
        {"?", "", 0, 1},
        {"*a*b*c", "xaybzc", 0, 0},
        {"*a*b*c", "xaybz", 0, 1},
        {"a?c", "a/c", P, 1},
        {"a[/]c", "a/c", P, 1},
        {"a[/]c", "a/c", 0, 0},
        {"[a-c]", "b", 0, 0},
        {"[a-c]", "d", 0, 1},
        {"[A-C]", "b", FOLD, 0},
        {"[a-]", "-", 0, 0},
        {"[\\]]", "]", 0, 0},
        {"[!]]", "a", 0, 0},
        {"[!]]", "]", 0, 1},
        /* 0x26 (path name, period, dot separator): the separator is "/"
         * before a star and after it, so "." stays an ordinary member */
        {"a[.]x", "a.x", 0x26, 0},
        {"*[.]x", "a.x", 0x26, 0},
        {"*[/]x", "a/x", 0x26, 1},
        {"*.x", "a.x", 0x26, 0},
        {".*[.]x", ".a.x", 0x26, 0},
        {"*x", ".x", 0x26, 1},
    };
    for (const MatchCase &c : cases) {
        EXPECT_EQ(c.expected, VRAKString_fnmatch(c.pattern, c.text, c.flags))
            << "pattern '" << c.pattern << "' text '" << c.text << "' flags 0x" << std::hex << c.flags;
    }
}

TEST_F(GlobTest, RangeMatchReportsPositionAndUnterminated)
{
    const char *body = "a-c]rest";
    const char *after = nullptr;
    EXPECT_EQ(1, VRAKString_rangeMatch(body, 'b', 0, &after));
    EXPECT_STREQ("rest", after);
    EXPECT_EQ(0, VRAKString_rangeMatch(body, 'x', 0, &after));
    EXPECT_EQ(-1, VRAKString_rangeMatch("abc", 'a', 0, &after));
    EXPECT_EQ(1, VRAKString_rangeMatch("!a]", 'b', 0, &after));
    EXPECT_EQ(0, VRAKString_rangeMatch("/]", '/', P, &after));
}

/* Maps our flag bits to the C library's. */
int libcFlags(int32_t f)
{
    int r = 0;
    if (f & NOESC) r |= FNM_NOESCAPE;
    if (f & P) r |= FNM_PATHNAME;
    if (f & LEAD) r |= FNM_LEADING_DIR;
    if (f & FOLD) r |= FNM_CASEFOLD;
    return r;
}

/* Random ASCII patterns over a small alphabet (so that matches happen),
 * against random texts, under every combination of the flags both
 * implementations give the same meaning. Character classes ("[:"), the
 * period flag (which the C library applies after every "/" even past a
 * star) and reversed ranges (locale collation) are left out. */
TEST_F(GlobTest, AgreesWithLibcFnmatch)
{
    std::mt19937 rng(12345);
    const char patternAlphabet[] = {'a', 'b', '/', '*', '?', '[', ']', '!', '-', '\\', 'A'};
    const char textAlphabet[] = {'a', 'b', '/', '-', ']', '[', '\\', 'A', '*'};
    const int32_t flagSets[] = {0, NOESC, P, FOLD, LEAD, P | LEAD, P | NOESC, FOLD | P, NOESC | FOLD | P | LEAD};
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string pattern;
        const int plen = (int)(rng() % 7);
        for (int k = 0; k < plen; ++k) {
            pattern += patternAlphabet[rng() % sizeof(patternAlphabet)];
        }
        if (pattern.find("[:") != std::string::npos || pattern.find("[!:") != std::string::npos ||
            pattern.find("[^:") != std::string::npos) {
            continue;
        }
        /* Skip reversed ranges such as "b-a", compared by collation there. */
        bool reversed = false;
        for (size_t k = 0; k + 2 < pattern.size(); ++k) {
            if (pattern[k + 1] == '-' && pattern[k + 2] != ']' && pattern[k] > pattern[k + 2]) {
                reversed = true;
            }
        }
        /* A trailing backslash stands for itself here; the C library
         * rejects the pattern. */
        /* A star before an escaped separator: the C library stops its tries
         * before the separator, the classic rule tries it too. */
        if (reversed || (!pattern.empty() && pattern.back() == '\\') || pattern.find("\\/") != std::string::npos) {
            continue;
        }
        std::string text;
        const int tlen = (int)(rng() % 6);
        for (int k = 0; k < tlen; ++k) {
            text += textAlphabet[rng() % sizeof(textAlphabet)];
        }
        /* Under path name a separator inside a bracket refuses the whole
         * bracket here (the classic rule); the C library just never lets it
         * match. */
        const size_t bracket = pattern.find('[');
        const bool separatorMayBeInBracket =
            bracket != std::string::npos && pattern.find('/', bracket) != std::string::npos;
        for (int32_t f : flagSets) {
            if ((f & P) != 0 && separatorMayBeInBracket) {
                continue;
            }
            const int ours = VRAKString_fnmatch(pattern.c_str(), text.c_str(), f);
            const int theirs = fnmatch(pattern.c_str(), text.c_str(), libcFlags(f)) == 0 ? 0 : 1;
            ASSERT_EQ(theirs, ours) << "pattern '" << pattern << "' text '" << text << "' flags 0x" << std::hex << f;
            ++compared;
        }
    }
    EXPECT_GT(compared, 50000);
}

/* "*a*a*a...*b" against a long run of "a" is exponential for a naive
 * recursive matcher; ours is O(pattern x text). */
TEST_F(GlobTest, HostilePatternsStayPolynomial)
{
    std::string pattern;
    for (int i = 0; i < 200; ++i) {
        pattern += "*a";
    }
    pattern += "*b";
    /* The steps for a text 16 times longer: a cost linear in the text grows
     * 16 times, one quadratic in it 256 times, beyond the margin of 32; an
     * exponential matcher does not finish at all. */
    auto stepsFor = [&](size_t length) {
        const std::string text(length, 'a');
        testsupport::CounterScope counted(zeph::vrak::detail::globStepCounter);
        EXPECT_EQ(1, VRAKString_fnmatch(pattern.c_str(), text.c_str(), 0));
        EXPECT_EQ(1, VRAKString_fnmatch(pattern.c_str(), text.c_str(), P));
        EXPECT_EQ(0, VRAKString_fnmatch(pattern.c_str(), (text + "b").c_str(), 0));
        return counted.count();
    };
    const uint64_t shortText = stepsFor(1250);
    const uint64_t longText = stepsFor(20000);
    EXPECT_GT(shortText, 0u);
    EXPECT_LT(longText, 32 * shortText) << shortText << " steps for 1250 bytes, " << longText << " for 20000";

    std::string stars(100000, '*');
    EXPECT_EQ(0, VRAKString_fnmatch(stars.c_str(), std::string(20000, 'a').c_str(), 0));
}

struct CommonCase {
    const char *p;
    const char *q;
    int32_t flags;
    int32_t expected; /* 0 may share a text, 1 cannot */
};

TEST_F(GlobTest, CommonPatternTable)
{
    const CommonCase cases[] = {
        {"a*", "ab*", 0, 0},
        {"a*", "b*", 0, 1},
        {"a*c", "ab*d", 0, 1},
        {"part/a*", "part/ab", 0, 0},
        /* Separators divide segments only under the path-name flag, as in
         * fnmatch. */
        {"a/b", "*", 0, 0},
        {"a/b", "*", P, 1},
        {"a/b", "a?b", 0, 0},
        {"a/b", "a?b", P, 1},
        {"abc", "abc?", 0, 0},
        {"[a-c]x", "bx", 0, 0},
        {"[a-c]x", "dx", 0, 1},
        {"[ab]", "[bc]", 0, 0},
        {"[!ab]", "[a]", 0, 1},
        {"[!ab]", "[c]", 0, 0},
        {"[a-c]", "[x-z]", 0, 1},
        {"[c-a]", "[a-z]", 0, 1},
        {"ABC", "abc", FOLD, 0},
        {"ABC", "abc", 0, 1},
        {"?", "/", 0, 0},
        {"/", "?", 0, 0},
        {"/", "?", P, 1},
        /* A backslash escapes the next character, as in fnmatch. */
        {"\\a", "a", 0, 0},
        {"a", "\\a", 0, 0},
        {"\\a", "a", NOESC, 1},
        {"\\*", "a", 0, 1},
        {"\\*", "*", 0, 0},
        {"\\?x", "?x", 0, 0},
        {"\\?x", "ax", 0, 1},
        {"a\\/b", "a/b", P, 0},
        {"a\\/b", "a/c", P, 1},
        {"x\\", "x\\", 0, 0},
        {"a*x", "*x", 0, 0},
        {"*x", "a*x", 0, 0},
        {"[ab]c", "?c", 0, 0},
        {"x*", "*", 0, 0},
        {"", "", 0, 0},
        {"", "*", 0, 0},
        {"a.b", "a.*", 0x22, 0},
        {"a.b.c", "a.*", 0x22, 1},
        /* both accept a text: never "disjoint" */
        {"a[bc]", "a*c", 0, 0},
        {"a*c", "a[bc]", 0, 0},
        {"a/b", "a*/b", 0, 0},
        {"a*/b", "a/b", 0, 0},
        {"A**", "A", 0, 0},
        {"A", "A**", 0, 0},
        {"a**b", "ab", 0, 0},
        {"[!c-a]", "[x]", 0, 0},
        {"[x]", "[!c-a]", 0, 0},
        {"[*]", "?", 0, 0},
        {"?", "[*]", 0, 0},
        {"[?]x", "?x", 0, 0},
        {"x[[]", "x[", 0, 0},
        {"a[b", "a[b", 0, 0},
        {"[]]", "]", 0, 0},
        /* still disjoint where they are */
        {"a*/b", "a/c", 0, 1},
        {"a*x/b", "a/b", 0, 1},
        {"[*]", "a", 0, 1},
        {"A**", "B", 0, 1},
    };
    for (const CommonCase &c : cases) {
        int32_t f = c.flags;
        EXPECT_EQ(c.expected, VRAKString_isCommonPattern(c.p, c.q, &f))
            << "'" << c.p << "' vs '" << c.q << "' flags 0x" << std::hex << c.flags;
        /* Where one side has no wildcard, fnmatch is the judge. */
        if (VRAKString_isPattern(c.q) == 0 && VRAKString_fnmatch(c.p, c.q, c.flags) == VRAK_STRING_FNM_MATCH) {
            EXPECT_EQ(0, VRAKString_isCommonPattern(c.p, c.q, &f)) << "'" << c.p << "' matches '" << c.q << "'";
        }
    }
}

/* Against a plain text (no wildcard on the other side), for patterns whose
 * stars stand alone inside a segment, the intersection never denies a text
 * the pattern matches (it may accept more: a trailing "?" counts as
 * optional there). */
TEST_F(GlobTest, CommonPatternAgreesWithMatchingAPlainText)
{
    std::mt19937 rng(777);
    const char alphabet[] = {'a', 'b', '/', '*', '?'};
    const char textAlphabet[] = {'a', 'b', '/'};
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string p, t;
        for (int k = (int)(rng() % 6); k > 0; --k) p += alphabet[rng() % sizeof(alphabet)];
        for (int k = (int)(rng() % 6); k > 0; --k) t += textAlphabet[rng() % sizeof(textAlphabet)];
        /* One star per segment, not next to a separator or another star. */
        bool simple = true;
        int starsInSegment = 0;
        for (size_t k = 0; k < p.size(); ++k) {
            if (p[k] == '/') {
                starsInSegment = 0;
            } else if (p[k] == '*') {
                if (++starsInSegment > 1 || k == 0 || p[k - 1] == '/' || (k + 1 < p.size() && p[k + 1] == '/')) {
                    simple = false;
                }
            }
        }
        if (!simple) {
            continue;
        }
        int32_t f = 0;
        if (VRAKString_fnmatch(p.c_str(), t.c_str(), P) == 0) {
            EXPECT_EQ(0, VRAKString_isCommonPattern(p.c_str(), t.c_str(), &f)) << "'" << p << "' vs text '" << t << "'";
            ++compared;
        }
    }
    EXPECT_GT(compared, 100);
}

/* MATCH lists of a remote filter: each list is cut once, duplicates are
 * dropped, and past a cap of compared pairs the answer is "may intersect". */
TEST_F(GlobTest, PatternListsAreCappedAndDeduplicated)
{
    int32_t f = 0;
    EXPECT_EQ(1, VRAKString_hasIntersectingPattern("a*,b*", "x*,b?", ',', &f));
    EXPECT_EQ(0, VRAKString_hasIntersectingPattern("a*,b*", "x*,y?", ',', &f));
    EXPECT_EQ(0, VRAKString_hasIntersectingPattern("", "x", ',', &f));
    EXPECT_EQ(1, VRAKString_hasIntersectingPattern("", "", ',', &f));
    /* 16,000 copies of one pattern are one pattern: an exact answer */
    std::string same;
    for (int i = 0; i < 16000; ++i) {
        same += i == 0 ? "a*" : ",a*";
    }
    EXPECT_EQ(1, VRAKString_hasIntersectingPattern(same.c_str(), same.c_str(), ',', &f));
    EXPECT_EQ(0, VRAKString_hasIntersectingPattern(same.c_str(), "b*,c*", ',', &f));
    /* 16,000 distinct patterns a side, none in common: too many pairs to
     * compare, so "may intersect" */
    std::string left;
    std::string right;
    for (int i = 0; i < 16000; ++i) {
        left += (i == 0 ? "a" : ",a") + std::to_string(i);
        right += (i == 0 ? "b" : ",b") + std::to_string(i);
    }
    EXPECT_EQ(1, VRAKString_hasIntersectingPattern(left.c_str(), right.c_str(), ',', &f));
    /* a common pattern beyond the cap is still found in a small list */
    EXPECT_EQ(1, VRAKString_hasIntersectingPattern(left.c_str(), "a15999", ',', &f));
    EXPECT_EQ(0, VRAKString_hasIntersectingPattern(left.c_str(), "c1", ',', &f));
}

TEST_F(GlobTest, RangeIntersectMovesPastBrackets)
{
    const char *a = "[a-f]x";
    const char *b = "[!a-e]y";
    EXPECT_EQ(1, VRAKString_rangeIntersect(&a, &b, 0));
    EXPECT_STREQ("x", a);
    EXPECT_STREQ("y", b);
    const char *c = "[abc";
    const char *d = "[a]";
    EXPECT_EQ(0, VRAKString_rangeIntersect(&c, &d, 0));
    /* With UTF-8 the domain reaches far beyond 255. */
    const char *e = "[!\xC3\xA4]";
    const char *g = "[!a]";
    EXPECT_EQ(1, VRAKString_rangeIntersect(&e, &g, UTF8));
}

} // namespace
