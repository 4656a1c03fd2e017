/* The string toolbox: comparisons, lists, names, parsing and Unicode
 * normalisation (checked against utf8proc's own results). */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <utf8proc.h>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "osapi/memory/Heap.h"
#include "vrak/string/String.h"

namespace {

using logtest::allLogged;

class StringTest : public logtest::LogFixture {};

TEST_F(StringTest, Comparisons)
{
    EXPECT_EQ(0, VRAKString_inCompare("ABCx", "abcy", 3));
    EXPECT_NE(0, VRAKString_inCompare("ABCx", "abcy", 0));
    EXPECT_EQ(0, VRAKString_iCompareTrimmed("  abc ", "ABC"));
    EXPECT_EQ(1, VRAKString_iCompareTrimmed("abcd", "abc"));
    EXPECT_EQ(-1, VRAKString_iCompareTrimmed("ab", "abc"));
    EXPECT_EQ(-1, VRAKString_compare(nullptr, ""));
    EXPECT_EQ(0, VRAKString_compare(nullptr, nullptr));
    EXPECT_EQ(1, VRAKString_compare("\xff", "a")); /* unsigned bytes */
    EXPECT_EQ(0, VRAKString_strcmp(nullptr, ""));
    EXPECT_LT(VRAKString_iCompare("abc", "ABD"), 0);
    EXPECT_EQ(0, VRAKString_iCompare("abc", "ABC"));
    EXPECT_STREQ("rest", VRAKString_skipWord("  SELECT rest", "select ") == nullptr
                             ? "x"
                             : VRAKString_skipWord("  SELECT rest", "select "));
    EXPECT_EQ(nullptr, VRAKString_skipWord("   ", "a"));
    const char *t = "ab  ";
    EXPECT_EQ(t + 2, VRAKString_skipTailSpaces(t));
    const char *blank = "   ";
    EXPECT_EQ(blank, VRAKString_skipTailSpaces(blank));
    EXPECT_EQ(nullptr, VRAKString_skipSpaces(nullptr));
}

TEST_F(StringTest, Searches)
{
    const char *text = "abcabcab";
    EXPECT_EQ(text + 6, VRAKString_strstrLast(text, "ab"));
    EXPECT_EQ(text + 3, VRAKString_strstrnLast(text, 6, "abc"));
    EXPECT_EQ(text, VRAKString_strstrnLast(text, 3, ""));
    EXPECT_EQ(nullptr, VRAKString_strstrnLast(text, 2, "abc"));
    EXPECT_EQ(nullptr, VRAKString_strstrnLast(text, 100, "a"));
    EXPECT_NE(std::string::npos, allLogged().find("length provided is longer than actual"));
    EXPECT_EQ(text + 1, VRAKString_iFindSubString(text, "BCA"));
    EXPECT_EQ(nullptr, VRAKString_iFindSubString(text, "x"));
    EXPECT_EQ(text, VRAKString_iFindSubString(text, ""));
}

TEST_F(StringTest, TokensAndLists)
{
    const char *list = "a,b,c";
    EXPECT_STREQ("c", VRAKString_getLastToken(list, ','));
    EXPECT_EQ(nullptr, VRAKString_getLastToken("abc", ','));
    EXPECT_EQ(1, VRAKString_hasCommonElement("a,b", "c,b", ','));
    EXPECT_EQ(0, VRAKString_hasCommonElement("a,b", "c,d", ','));
    EXPECT_EQ(1, VRAKString_iHasCommonElementTrimmed(" A ,b", "c, a", ','));
    EXPECT_EQ(1, VRAKString_hasMatchingElement("a*,b", "abc", ','));
    EXPECT_EQ(0, VRAKString_hasMatchingElement("a*", "a?", ','));   /* two patterns */
    EXPECT_EQ(1, VRAKString_hasMatchingElement("'x,y'", "y", ',')); /* quotes stripped */

    /* Quoted list walked with flag 0x80: elements x* and y. */
    int32_t result = -1;
    EXPECT_EQ(1, VRAKString_hasMatchingElementX(&result, "xa", "'x*,y'", ',', 0x80, 0, 1));
    EXPECT_EQ(1, result);
    EXPECT_EQ(1, VRAKString_hasMatchingElementX(&result, "y", "'x*,y'", ',', 0x80, 0, 1));
    EXPECT_EQ(1, result);
    /* Without 0x80 the quote stays part of the first element. */
    EXPECT_EQ(1, VRAKString_hasMatchingElementX(&result, "xa", "'x*,y'", ',', 0, 0, 1));
    EXPECT_EQ(0, result);
    /* Escaped delimiter: "a\,b" and "c" are the two elements. */
    EXPECT_EQ(1, VRAKString_hasMatchingElementX(&result, "a,b", "a\\,b,c", ',', 0, 0, 0));
    EXPECT_EQ(1, result);
    EXPECT_EQ(1, VRAKString_hasMatchingElementX(&result, "c", "a\\,b,c", ',', 0, 0, 1));
    EXPECT_EQ(1, result);
    EXPECT_EQ(1, VRAKString_hasMatchingElementX(&result, "b", "a\\,b,c", ',', 0, 0, 1));
    EXPECT_EQ(0, result);

    int32_t flags = 0;
    EXPECT_EQ(1, VRAKString_hasIntersectingPattern("x,a*", "ab*", ',', &flags));
    EXPECT_EQ(0, VRAKString_hasIntersectingPattern("x,a*", "b*", ',', &flags));

    EXPECT_EQ(0, VRAKString_hasPatternsOnly("", ','));
    EXPECT_EQ(1, VRAKString_hasPatternsOnly("a*,b?", ','));
    EXPECT_EQ(0, VRAKString_hasPatternsOnly("a*,b", ','));
}

TEST_F(StringTest, LongElementsUseTheHeap)
{
    const std::string longName(1000, 'n');
    const std::string list = "short," + longName;
    EXPECT_EQ(1, VRAKString_hasCommonElement(list.c_str(), longName.c_str(), ','));
    VRAKThresholdString s;
    s.capacity = VRAK_THRESHOLD_STRING_INLINE_SIZE;
    s.heapBuffer = nullptr;
    s.current = s.inlineBuffer;
    ASSERT_EQ(1, VRAKThresholdString_copyInto(&s, longName.c_str(), 600));
    EXPECT_EQ(601u, s.capacity);
    EXPECT_EQ(s.heapBuffer, s.current);
    EXPECT_EQ(600u, strlen(s.current));
    ASSERT_EQ(1, VRAKThresholdString_copyInto(&s, "ab", 10)); /* stops at the NUL */
    EXPECT_STREQ("ab", s.current);
    EXPECT_EQ(0, VRAKThresholdString_copyInto(&s, "x", (size_t)-1)); /* n + 1 would wrap */
    ORXOsapiHeap_freeString(s.heapBuffer);
}

TEST_F(StringTest, IsPattern)
{
    EXPECT_EQ(0, VRAKString_isPattern("a\\*"));
    EXPECT_EQ(1, VRAKString_isPattern("a\\\\*"));
    EXPECT_EQ(1, VRAKString_isPattern("a!"));
    EXPECT_EQ(0, VRAKString_isPattern("abc"));
    EXPECT_EQ(0, VRAKString_isPattern(nullptr));
}

TEST_F(StringTest, ValidateName)
{
    const char *candidates[] = {"color", "colours", ""};
    int32_t index = -1;
    int32_t distance = -1;
    EXPECT_EQ(0, VRAKString_validateName(&index, &distance, "colour", candidates, 1));
    EXPECT_EQ(0, index);
    EXPECT_EQ(1, distance);
    EXPECT_EQ(1, VRAKString_validateName(&index, &distance, "color", candidates, 1));
    EXPECT_EQ(0, distance);
    EXPECT_EQ(1, VRAKString_validateName(&index, &distance, "COLOURS", candidates, 0));
    EXPECT_EQ(1, index);
    EXPECT_EQ(0, VRAKString_validateName(&index, &distance, "COLOURS", candidates, 1));
    EXPECT_EQ(0, VRAKString_validateName(&index, &distance, "color", candidates, 7));
    EXPECT_EQ(5, distance); /* under another mode no characters are equal */
    const char *none[] = {""};
    index = 42;
    EXPECT_EQ(0, VRAKString_validateName(&index, nullptr, "x", none, 1));
    EXPECT_EQ(42, index);
}

TEST_F(StringTest, EscapedNames)
{
    char buffer[8];
    EXPECT_EQ(nullptr, VRAKString_getEscapedName(buffer, 3, "\"abcd\""));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ(buffer, VRAKString_getEscapedName(buffer, 3, "\"ab\""));
    EXPECT_STREQ("ab", buffer);
    const char *plain = "abcd";
    EXPECT_EQ(plain, VRAKString_getEscapedName(buffer, 3, plain));
    EXPECT_EQ(nullptr, VRAKString_getEscapedName(buffer, 3, "\"ab"));

    EXPECT_EQ(0, VRAKString_strcmpEscaped("\"ab\"", "ab"));
    EXPECT_EQ(0, VRAKString_strcmpEscaped("\"ab\"", "\"ab\""));
    EXPECT_NE(0, VRAKString_strcmpEscaped("\"ab", "ab"));
    EXPECT_NE(0, VRAKString_strcmpEscaped("\"ab\"", "abc"));
    EXPECT_STREQ("b\"x", VRAKString_strstrEscaped("\"a.b\"x", "\"x") - 1);
}

TEST_F(StringTest, Parsing)
{
    int32_t b = -1;
    EXPECT_EQ(1, VRAKString_strToBoolean("On", &b));
    EXPECT_EQ(1, b);
    EXPECT_EQ(1, VRAKString_strToBoolean("FALSE", &b));
    EXPECT_EQ(0, b);
    b = 7;
    EXPECT_EQ(0, VRAKString_strToBoolean("maybe", &b));
    EXPECT_EQ(7, b);

    uint16_t u = 0;
    EXPECT_EQ(0, VRAKString_strToUnsignedShort("65536", &u));
    EXPECT_EQ(0, VRAKString_strToUnsignedShort("-1", &u));
    EXPECT_EQ(0, VRAKString_strToUnsignedShort("x", &u));
    EXPECT_EQ(0, VRAKString_strToUnsignedShort("4294967301", &u)); /* not cut to 5 */
    EXPECT_EQ(1, VRAKString_strToUnsignedShort("65535", &u));
    EXPECT_EQ(0xFFFF, u);

    int32_t mark = 0;
    EXPECT_EQ(1, VRAKString_isNumeric("12.5e-3", &mark));
    EXPECT_EQ(1, mark);
    EXPECT_EQ(1, VRAKString_isNumeric("1+2", nullptr));
    EXPECT_EQ(1, VRAKString_isNumeric("", nullptr));
    EXPECT_EQ(0, VRAKString_isNumeric("-1e-5", nullptr));
    EXPECT_EQ(0, VRAKString_isNumeric("1.2.3", nullptr));
    EXPECT_EQ(0, VRAKString_isNumeric("0x10", nullptr));
    mark = 0;
    EXPECT_EQ(1, VRAKString_isNumeric("12", &mark));
    EXPECT_EQ(0, mark);
    EXPECT_EQ(1, VRAKString_isNumeric("1.5", &mark));
    EXPECT_EQ(1, mark);

    EXPECT_EQ(VRAK_CHARACTER_ENCODING_UTF8, VRAKCharacterEncodingKind_fromString("UTF-8"));
    EXPECT_EQ(VRAK_CHARACTER_ENCODING_ISO_8859_1, VRAKCharacterEncodingKind_fromString("ISO-8859-1"));
    EXPECT_EQ(VRAK_CHARACTER_ENCODING_UNKNOWN, VRAKCharacterEncodingKind_fromString("utf-8"));
    EXPECT_EQ(VRAK_CHARACTER_ENCODING_UNKNOWN, VRAKCharacterEncodingKind_fromString(nullptr));
    EXPECT_EQ(6, VRAKUnicodeNormalizationKind_fromString("nfc"));
    EXPECT_EQ(2, VRAKUnicodeNormalizationKind_fromString("NFC"));
    EXPECT_EQ(5, VRAKUnicodeNormalizationKind_fromString("NFKC_CASEFOLD"));

    char *copy = VRAKString_nDuplicate("abcdef", 3);
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("abc", copy);
    ORXOsapiHeap_freeString(copy);
    EXPECT_EQ(nullptr, VRAKString_nDuplicate("abc", 0));
}

TEST_F(StringTest, Printing)
{
    logtest::clearCaptured();
    VRAKString_printIndent(2);
    EXPECT_EQ(std::string(6, ' '), allLogged());
    logtest::clearCaptured();
    const unsigned char bytes[] = {0x01, 0xAB};
    VRAKString_printBytes(bytes, 2);
    EXPECT_EQ("0x01ab", allLogged());
}

/* Expected results are utf8proc's documented normal forms. */
struct NormalizeCase {
    VRAKUnicodeNormalizationKind kind;
    const char *input;
    const char *expected;
};

TEST_F(StringTest, NormalizationForms)
{
    const NormalizeCase cases[] = {
        {VRAK_UNICODE_NORMALIZATION_NFC, "e\xCC\x81", "\xC3\xA9"}, /* e + U+0301 -> U+00E9 */
        {VRAK_UNICODE_NORMALIZATION_NFD, "\xC3\xA9", "e\xCC\x81"},
        {VRAK_UNICODE_NORMALIZATION_NFKC, "\xEF\xAC\x81", "fi"}, /* U+FB01 ligature */
        {VRAK_UNICODE_NORMALIZATION_NFC, "\xEF\xAC\x81", "\xEF\xAC\x81"},
        {VRAK_UNICODE_NORMALIZATION_NFKD, "\xE2\x91\xA0", "1"}, /* circled one */
        {VRAK_UNICODE_NORMALIZATION_NFKD, "\xC3\x85", "A\xCC\x8A"},
        {VRAK_UNICODE_NORMALIZATION_NFKC_CASEFOLD,
         "Stra\xC3\x9F"
         "e",
         "strasse"},
        {VRAK_UNICODE_NORMALIZATION_NFKC_CASEFOLD,
         "\xC3\x84"
         "B",
         "\xC3\xA4"
         "b"},
        {VRAK_UNICODE_NORMALIZATION_NFKC_CASEFOLD, "ABC", "ABC"}, /* ASCII is never folded */
        {VRAK_UNICODE_NORMALIZATION_OFF, "e\xCC\x81", "e\xCC\x81"},
        {VRAK_UNICODE_NORMALIZATION_UNKNOWN, "plain", "plain"},
    };
    for (const NormalizeCase &c : cases) {
        char buffer[64];
        uint32_t length = sizeof(buffer) - 1;
        ASSERT_EQ(0, VRAKString_utf8Normalize(c.input, buffer, &length, c.kind)) << c.input;
        EXPECT_STREQ(c.expected, buffer) << "kind " << c.kind;
        EXPECT_EQ(strlen(c.expected), length);
    }
    /* And the same as calling utf8proc directly for the non-ASCII inputs. */
    const char *samples[] = {"e\xCC\x81", "\xEF\xAC\x81",
                             "Stra\xC3\x9F"
                             "e",
                             "\xE2\x84\xAB"};
    for (const char *s : samples) {
        char buffer[64];
        uint32_t length = 63;
        ASSERT_EQ(0, VRAKString_utf8Normalize(s, buffer, &length, VRAK_UNICODE_NORMALIZATION_NFKC_CASEFOLD));
        utf8proc_uint8_t *direct = utf8proc_NFKC_Casefold((const utf8proc_uint8_t *)s);
        EXPECT_STREQ((const char *)direct, buffer);
        free(direct);
        length = 63;
        ASSERT_EQ(0, VRAKString_utf8Normalize(s, buffer, &length, VRAK_UNICODE_NORMALIZATION_NFD));
        direct = utf8proc_NFD((const utf8proc_uint8_t *)s);
        EXPECT_STREQ((const char *)direct, buffer);
        free(direct);
    }
}

TEST_F(StringTest, NormalizationFailuresAndSizes)
{
    uint32_t length = 0;
    EXPECT_EQ(-3, VRAKString_utf8Normalize("\xC3", nullptr, &length, VRAK_UNICODE_NORMALIZATION_NFC));
    EXPECT_EQ(-3, VRAKString_utf8Normalize("\xC3\xA9", nullptr, &length, VRAK_UNICODE_NORMALIZATION_UNKNOWN));
    EXPECT_EQ(-3, VRAKString_utf8Normalize("\xC3\xA9", nullptr, &length, 99));
    EXPECT_NE(std::string::npos, allLogged().find("normalization kind. Unexpected value: 99"));
    length = 0;
    EXPECT_EQ(0, VRAKString_utf8Normalize("e\xCC\x81", nullptr, &length, VRAK_UNICODE_NORMALIZATION_NFC));
    EXPECT_EQ(2u, length);
    char small[2] = {'x', 'x'};
    length = 1;
    EXPECT_EQ(-2, VRAKString_utf8Normalize("e\xCC\x81", small, &length, VRAK_UNICODE_NORMALIZATION_NFC));
    EXPECT_EQ(2u, length);
    EXPECT_EQ('x', small[0]);

    char buffer[VRAK_STRING_NORMALIZE_BUFFER_SIZE];
    std::string longText;
    for (int i = 0; i < 100; ++i) {
        longText += "\xC3\xA9"; /* 200 bytes */
    }
    char *r = VRAKString_utf8NormalizeI(longText.c_str(), buffer, VRAK_UNICODE_NORMALIZATION_NFD);
    ASSERT_NE(nullptr, r);
    EXPECT_NE(buffer, r);
    EXPECT_EQ(300u, strlen(r));
    ORXOsapiHeap_freeString(r);
    EXPECT_EQ(buffer, VRAKString_utf8NormalizeI("\xC3\xA9", buffer, VRAK_UNICODE_NORMALIZATION_NFC));
}

TEST_F(StringTest, CaseInsensitiveUnicodeComparison)
{
    int32_t order = 7;
    EXPECT_EQ(0, VRAKString_utf8Compare(&order,
                                        "\xC3\x84"
                                        "bc",
                                        "\xC3\xA4"
                                        "BC",
                                        VRAK_UNICODE_NORMALIZATION_NFKC_CASEFOLD));
    EXPECT_EQ(0, order);
    EXPECT_EQ(0, VRAKString_utf8Compare(&order, "e\xCC\x81", "\xC3\xA9", VRAK_UNICODE_NORMALIZATION_NFC));
    EXPECT_EQ(0, order);
    EXPECT_EQ(0, VRAKString_utf8Compare(&order, "e\xCC\x81", "\xC3\xA9", VRAK_UNICODE_NORMALIZATION_OFF));
    EXPECT_EQ(-1, order);
    EXPECT_EQ(0, VRAKString_utf8Compare(&order, "\xC3\x84", "\xC3\xA4", VRAK_UNICODE_NORMALIZATION_NFC));
    EXPECT_EQ(-1, order);
    order = 7;
    EXPECT_EQ(-3, VRAKString_utf8Compare(&order, "\xC3", "a", VRAK_UNICODE_NORMALIZATION_NFC));
    EXPECT_EQ(7, order);
    EXPECT_EQ(0, VRAKString_utf8Compare(&order, nullptr, "a", VRAK_UNICODE_NORMALIZATION_OFF));
    EXPECT_EQ(-1, order);

    /* Matching with normalisation: a decomposed pattern finds a composed name. */
    int32_t result = 0;
    EXPECT_EQ(1, VRAKString_hasMatchingElementX(&result, "caf\xC3\xA9", "cafe\xCC\x81*", ',', VRAK_STRING_FNM_UTF8,
                                                VRAK_UNICODE_NORMALIZATION_NFC, 1));
    EXPECT_EQ(1, result);
    EXPECT_EQ(0, VRAKString_hasMatchingElementX(&result, "\xC3", "x", ',', VRAK_STRING_FNM_UTF8,
                                                VRAK_UNICODE_NORMALIZATION_NFC, 1));
}

} // namespace
