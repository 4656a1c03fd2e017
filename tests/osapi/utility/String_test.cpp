/* String utilities: tokenisers, trimming, replacing, bounded copies, and
 * UTF-8/UTF-16 validation and conversion. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "support/ParamName.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/String.h"

namespace {

using logtest::captured;

class StringLog : public logtest::LogFixture {};

// Runs one of the two tokenisers to its end and returns the tokens in order. quotes and escapes
// matter only when extended is true.
std::vector<std::string> tokens(const char *text, const char *delimiters, const char *quotes, const char *escapes,
                                bool extended, std::string *rest = nullptr)
{
    // The tokenisers take a writable string, so the literal is copied first, with the + 1 for its
    // terminator.
    std::vector<char> buffer(text, text + strlen(text) + 1);
    std::vector<std::string> out;
    char *save = nullptr;
    char *s = buffer.data();
    for (;;) {
        char *t = extended ? ORXOsapiUtility_strTokenEx(s, delimiters, quotes, escapes, &save)
                           : ORXOsapiUtility_strToken(s, delimiters, &save);
        // The text is passed on the first call only. From then on a null argument makes the
        // tokeniser go on from save; passing the text again would start over.
        s = nullptr;
        if (t == nullptr) {
            break;
        }
        // Stores a copy as a std::string, so the tokens outlive the local buffer they point into.
        out.push_back(t);
    }
    if (rest != nullptr) {
        *rest = save != nullptr ? save : "<null>";
    }
    /* The save pointer always ends at the terminating zero. */
    EXPECT_EQ(save, buffer.data() + strlen(text));
    return out;
}

using Tokens = std::vector<std::string>;

// The plain rows set quotes and escapes to null, as the plain tokeniser takes neither. want holds
// the tokens as they must come out, with quote and escape characters still in them.
struct TokenCase {
    const char *text, *delimiters, *quotes, *escapes;
    bool extended;
    Tokens want;
};

class Tokeniser : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokeniser, Splits)
{
    const TokenCase &c = GetParam();
    EXPECT_EQ(tokens(c.text, c.delimiters, c.quotes, c.escapes, c.extended), c.want) << c.text;
}

// Runs of delimiters give no empty tokens: "a,,b;c" yields three. With null delimiters the whole
// text is one token. Quotes protect the blanks between them but are not stripped, so "x='a b'"
// comes back complete.
INSTANTIATE_TEST_SUITE_P(Cases, Tokeniser,
                         ::testing::Values(TokenCase{"  a b", " ", nullptr, nullptr, false, Tokens{"a", "b"}},
                                           TokenCase{"", " ", nullptr, nullptr, false, Tokens{}},
                                           TokenCase{"   ", " ", nullptr, nullptr, false, Tokens{}},
                                           TokenCase{"a,,b;c", ",;", nullptr, nullptr, false, Tokens{"a", "b", "c"}},
                                           TokenCase{"abc", nullptr, nullptr, nullptr, false, Tokens{"abc"}},
                                           TokenCase{"x='a b' y", " ", "'", nullptr, true, Tokens{"x='a b'", "y"}},
                                           TokenCase{"a\\ b c", " ", nullptr, "\\", true, Tokens{"a\\ b", "c"}},
                                           /* Several quote characters share one state: " opens, ' closes. */
                                           TokenCase{"p=\"a b' c d", " ", "'\"", nullptr, true,
                                                     Tokens{"p=\"a b'", "c", "d"}},
                                           /* An unclosed quote runs to the end. */
                                           TokenCase{"a 'b c", " ", "'", nullptr, true, Tokens{"a", "'b c"}},
                                           /* An escape only protects the delimiter right after it. */
                                           TokenCase{"a\\b c", " ", nullptr, "\\", true, Tokens{"a\\b", "c"}},
                                           /* A leading delimiter is skipped, not escaped by nothing. */
                                           TokenCase{",a\\,b,c", ",", "'", "\\", true, Tokens{"a\\,b", "c"}}),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.text); });

TEST(StringToken, GetTokenAndCount)
{
    size_t length = 99;
    const char *text = "ab,cd";
    // The result points behind the delimiter, where the next token starts, and length covers the
    // token before it. Nothing is written into the text, so the caller must go by the length.
    EXPECT_EQ(ORXOsapiUtility_strGetToken(&length, text, ','), text + 3);
    EXPECT_EQ(length, 2u);
    // Without a delimiter the result is null, but length is still set, to the full 5. A loop that
    // stops on null before using length would lose the last token.
    EXPECT_EQ(ORXOsapiUtility_strGetToken(&length, text, ';'), nullptr);
    EXPECT_EQ(length, 5u);

    // Empty tokens count here, unlike in the tokenisers above: "a,,b" has three. A delimiter at
    // the end closes its token and opens no further one, so "a,b," has two and "," has one.
    struct {
        const char *text;
        int32_t want;
    } counts[] = {{"a,b", 2}, {"a,b,", 2}, {",a", 2}, {"a,,b", 3}, {"", 0}, {"a", 1}, {",", 1}};
    for (const auto &c : counts) {
        EXPECT_EQ(ORXOsapiUtility_strGetTokenCount(c.text, ','), c.want) << c.text;
    }
    EXPECT_EQ(ORXOsapiUtility_strGetTokenCount(nullptr, ','), 0);
}

TEST(StringTrim, Cases)
{
    char a[] = "  ab \t";
    // Trimming works in place: the result points into a, behind the leading blanks, and the
    // trailing ones are cut off. A caller that got the string from the heap must keep the original
    // pointer for freeing it.
    char *r = ORXOsapiUtility_strTrim(a);
    EXPECT_STREQ(r, "ab");
    EXPECT_EQ(r, a + 2);
    char blanks[] = "   ";
    r = ORXOsapiUtility_strTrim(blanks);
    EXPECT_STREQ(r, "");
    // With nothing but blanks the result is the terminator of the same string, not null.
    EXPECT_EQ(r, blanks + 3);
    // Vertical tab, form feed, carriage return and newline count as blanks too.
    char controls[] = "\x0b\x0c\r\nz\r\n";
    EXPECT_STREQ(ORXOsapiUtility_strTrim(controls), "z");
    EXPECT_EQ(ORXOsapiUtility_strTrim(nullptr), nullptr);

    const char *text = "\t x ";
    EXPECT_EQ(ORXOsapiUtility_strTrimStart(text), text + 2);
    EXPECT_EQ(ORXOsapiUtility_strTrimStart(nullptr), nullptr);
    // The second argument is a set of characters, not a prefix: x, x and y are each skipped as
    // members of "xy". Comparing with a std::string checks the contents instead of the address.
    EXPECT_EQ(ORXOsapiUtility_strTrimStartEx("xxyz", "xy"), std::string("z"));
    const char *same = "abc";
    // A null set trims nothing, and the very same pointer comes back.
    EXPECT_EQ(ORXOsapiUtility_strTrimStartEx(same, nullptr), same);
    EXPECT_EQ(ORXOsapiUtility_strTrimStartEx("", "a"), std::string(""));
}

TEST(StringReplace, ReplaceString)
{
    const char *text = "aXbXc";
    char small[5] = "";
    // size goes both ways: it holds the capacity on entry, and after a call that lacks room it
    // holds the bytes needed. "aYYbYYc" takes seven characters and the terminator, hence 8.
    size_t size = sizeof(small);
    EXPECT_EQ(ORXOsapiUtility_strReplaceString(small, &size, text, "X", "YY"), 0);
    EXPECT_EQ(size, 8u);

    char fits[8];
    size = sizeof(fits);
    EXPECT_EQ(ORXOsapiUtility_strReplaceString(fits, &size, text, "X", "YY"), 1);
    EXPECT_STREQ(fits, "aYYbYYc");

    // With no match the result is 0 and the source is not copied, so a caller that wants the text
    // anyway has to copy it itself.
    char untouched[16] = "keep";
    size = sizeof(untouched);
    EXPECT_EQ(ORXOsapiUtility_strReplaceString(untouched, &size, text, "Z", "Q"), 0);
    EXPECT_STREQ(untouched, "keep");

    // A null buffer with size 0 asks for the size alone. The result is 0 although nothing went
    // wrong, so size has to be read. A null replacement deletes the matches.
    size = 0;
    EXPECT_EQ(ORXOsapiUtility_strReplaceString(nullptr, &size, text, "X", nullptr), 0);
    EXPECT_EQ(size, 4u); /* "abc" and the terminator */
    // An empty or null search text is refused, as there would be nothing to step over between
    // matches.
    EXPECT_EQ(ORXOsapiUtility_strReplaceString(fits, &size, text, "", "a"), 0);
    EXPECT_EQ(ORXOsapiUtility_strReplaceString(fits, &size, text, nullptr, "a"), 0);

    /* In place: shrinking works, growing is refused. */
    char inPlace[] = "one--two--three";
    size = sizeof(inPlace);
    EXPECT_EQ(ORXOsapiUtility_strReplaceString(inPlace, &size, inPlace, "--", "+"), 1);
    EXPECT_STREQ(inPlace, "one+two+three");
    size = sizeof(inPlace);
    // The longer text "one++two++three" needs 16 bytes, exactly what the array has. The refusal is
    // therefore due to source and destination being the same, not to a lack of room.
    EXPECT_EQ(ORXOsapiUtility_strReplaceString(inPlace, &size, inPlace, "+", "++"), 0);
    EXPECT_STREQ(inPlace, "one+two+three");

    /* Occurrences are counted from the left without overlap. */
    char overlap[8];
    size = sizeof(overlap);
    // The first two letters are replaced and the search goes on behind them, where the single a
    // left over is no match. The result is "ba", not "ab" or "bb".
    EXPECT_EQ(ORXOsapiUtility_strReplaceString(overlap, &size, "aaa", "aa", "b"), 1);
    EXPECT_STREQ(overlap, "ba");
}

TEST(StringReplace, ReplaceSized)
{
    // Starting from null is allowed; the first call creates the string. Since a call may move the
    // string, s must be read again afterwards and older copies of the pointer must not be used.
    char *s = nullptr;
    ASSERT_EQ(ORXOsapiUtility_strReplaceSized(&s, "hello world", 5), 1);
    EXPECT_STREQ(s, "hello");
    ASSERT_EQ(ORXOsapiUtility_strReplaceSized(&s, "a much longer replacement", 25), 1);
    EXPECT_STREQ(s, "a much longer replacement");
    /* The source may be a part of the string itself. */
    ASSERT_EQ(ORXOsapiUtility_strReplaceSized(&s, s + 7, 6), 1);
    // "a much " is seven characters, so s + 7 was the word "longer" inside the old string. Its
    // characters must be copied before the old storage is given up or overwritten.
    EXPECT_STREQ(s, "longer");
    ASSERT_EQ(ORXOsapiUtility_strReplaceSized(&s, "", 0), 1);
    // A length of 0 leaves an empty string, not a null pointer, so there is still something to
    // free.
    EXPECT_STREQ(s, "");
    // The caller owns the string left in s and gives it back through the heap's own string
    // function, not through free.
    ORXOsapiHeap_freeString(s);
}

TEST(StringCopy, BoundedCopies)
{
    // The bound in these calls counts characters without the terminator, so a bound of 3 writes up
    // to four bytes. The array must be at least one byte larger than the bound.
    char d[8];
    EXPECT_EQ(ORXOsapiUtility_strcpy(d, 3, "abcdef"), nullptr);
    EXPECT_STREQ(d, "abc");
    // The same text in d as above, but a different result: a full fit returns d, a cut returns
    // null. The return value is the one sign of truncation.
    EXPECT_EQ(ORXOsapiUtility_strcpy(d, 3, "abc"), d);
    EXPECT_STREQ(d, "abc");
    EXPECT_EQ(ORXOsapiUtility_strcpy(d, 0, ""), d);
    EXPECT_EQ(ORXOsapiUtility_strncpy(d, 3, "abcdef", 2), d);
    EXPECT_STREQ(d, "ab");
    // The smaller of count and bound decides. A count of 5 asks for "abcde", the bound of 3 leaves
    // "abc", and null reports the cut.
    EXPECT_EQ(ORXOsapiUtility_strncpy(d, 3, "abcdef", 5), nullptr);
    EXPECT_STREQ(d, "abc");
    EXPECT_EQ(ORXOsapiUtility_strncpy(d, 7, "ab", 5), d);
    EXPECT_STREQ(d, "ab");

    strcpy(d, "xy");
    // For appending, the bound is the total length, not the room left: "xy" and one more character
    // stay within 4. Three further ones would make six, so the next call keeps just b and returns
    // null.
    EXPECT_EQ(ORXOsapiUtility_strncat(d, 4, "abc", 1), d);
    EXPECT_STREQ(d, "xya");
    EXPECT_EQ(ORXOsapiUtility_strncat(d, 4, "bcd", 3), nullptr);
    EXPECT_STREQ(d, "xyab");
    /* A destination without a terminator inside its bound is cut, not overrun. */
    char unterminated[6] = {'1', '2', '3', '4', '5', '6'};
    // No terminator lies within the first three bytes, so they count as a full string. The
    // terminator goes to index 3, over the '4', and null reports that the z found no room.
    EXPECT_EQ(ORXOsapiUtility_strncat(unterminated, 3, "z", 1), nullptr);
    EXPECT_STREQ(unterminated, "123");
    EXPECT_EQ(ORXOsapiUtility_strlenFnc(nullptr), 0u);
    EXPECT_EQ(ORXOsapiUtility_strlenFnc("abc"), 3u);
}

TEST_F(StringLog, StrcatCutsAndLogs)
{
    char d[8] = "xy";
    EXPECT_EQ(ORXOsapiUtility_strcat(d, 4, "abc"), nullptr);
    EXPECT_STREQ(d, "xyab");
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].messageId, 0x2021012u);
    // The message is built after the cut: it quotes the destination as "xyab", not as the "xy"
    // that came in.
    EXPECT_NE(captured()[0].line.find("strcat(dest xyab, max size 4, src abc) returned NULL"), std::string::npos)
        << captured()[0].line;

    // Clears the first warning so that the empty check below speaks for the fitting call alone.
    // "xy" and "ab" fill the bound of 4 exactly, which is no truncation.
    captured().clear();
    strcpy(d, "xy");
    EXPECT_EQ(ORXOsapiUtility_strcat(d, 4, "ab"), d);
    EXPECT_STREQ(d, "xyab");
    EXPECT_TRUE(captured().empty());
}

TEST_F(StringLog, DelimitedString)
{
    const char *ab[] = {"a", "b"};
    char buffer[8];
    // The delimiter follows each item, the last one included, so the text ends in a comma. Two
    // items of one character take four characters and the terminator.
    EXPECT_EQ(ORXOsapiUtility_stringArrayToDelimitedString(buffer, sizeof(buffer), ',', ab, 2), 1);
    EXPECT_STREQ(buffer, "a,b,");
    EXPECT_EQ(ORXOsapiUtility_stringArrayToDelimitedString(buffer, sizeof(buffer), ',', ab, 0), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(captured().empty());

    const char *abc[] = {"abc"};
    // Filled with x so that the zero found at index 3 after the refusal must have been written by
    // the call. "abc," and its terminator need five bytes, the 5 in the message.
    char four[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(ORXOsapiUtility_stringArrayToDelimitedString(four, sizeof(four), ',', abc, 1), 0);
    EXPECT_EQ(four[3], '\0');
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_NE(captured()[0].line.find("available space 4 < 5"), std::string::npos) << captured()[0].line;
    /* Exactly fitting: "abc," and the terminator. */
    char five[5];
    EXPECT_EQ(ORXOsapiUtility_stringArrayToDelimitedString(five, sizeof(five), ',', abc, 1), 1);
    EXPECT_STREQ(five, "abc,");
}

TEST(StringOther, DuplicateReverseSearchHex)
{
    char *copy = ORXOsapiUtility_strDuplicate("text");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "text");
    // The duplicate belongs to the caller and goes back through the heap's string function. A null
    // source gives null and leaves nothing to free.
    ORXOsapiHeap_freeString(copy);
    EXPECT_EQ(ORXOsapiUtility_strDuplicate(nullptr), nullptr);

    const char *abab = "abab";
    EXPECT_EQ(ORXOsapiUtility_strrstr(abab, "ab"), abab + 2);
    const char *aaa = "aaa";
    // Overlapping matches do not count: the pair at index 0 uses up two letters, so the result is
    // 0 and not 1. An empty search text is found at the terminator, aaa + 3.
    EXPECT_EQ(ORXOsapiUtility_strrstr(aaa, "aa"), aaa);
    EXPECT_EQ(ORXOsapiUtility_strrstr(aaa, "b"), nullptr);
    EXPECT_EQ(ORXOsapiUtility_strrstr(nullptr, "b"), nullptr);
    EXPECT_EQ(ORXOsapiUtility_strrstr(aaa, ""), aaa + 3);

    const unsigned char bytes[] = {0x01, 0xAB};
    // Two digits per byte and the terminator: 2 * 2 + 1 = 5. With four bytes the call is refused
    // outright, and no input at all gives an empty string.
    char hex[5];
    EXPECT_EQ(ORXOsapiUtility_hexEncode(hex, sizeof(hex), bytes, 2), 1);
    EXPECT_STREQ(hex, "01AB");
    EXPECT_EQ(ORXOsapiUtility_hexEncode(hex, 4, bytes, 2), 0);
    EXPECT_EQ(ORXOsapiUtility_hexEncode(hex, sizeof(hex), bytes, 0), 1);
    EXPECT_STREQ(hex, "");
}

TEST(StringByteOrder, Conversions)
{
    // These constants hold on a little-endian host, where network order means swapped bytes. On a
    // big-endian one the values would stay as they are and the checks would fail.
    EXPECT_EQ(ORXOsapiUtility_htons(0x1234), 0x3412);
    EXPECT_EQ(ORXOsapiUtility_ntohl(0x12345678u), 0x78563412u);
    EXPECT_EQ(ORXOsapiUtility_ntohs(ORXOsapiUtility_htons(0xBEEF)), 0xBEEF);
    EXPECT_EQ(ORXOsapiUtility_htonl(1u), 0x01000000u);
    // The bytes count up from the most significant one, so in network order out[i] must be i + 1.
    const uint64_t value = 0x0102030405060708u;
    unsigned char out[8];
    ORXOsapiUtility_hostToNetworkByteOrder(out, &value, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i], i + 1);
    }
    // The integer is widened with zeros: 0xFFFFFFFF must not turn into a pointer with its upper
    // bits set. The way back drops the upper half and keeps the low 32 bits, 0x87654321.
    void *p = ORXOsapiUtility_intToPointer(0xFFFFFFFFu);
    EXPECT_EQ((uintptr_t)p, (uintptr_t)0xFFFFFFFFu);
    EXPECT_EQ(ORXOsapiUtility_pointerToInt((void *)(uintptr_t)0x1234567887654321u), 0x87654321u);
}

/* ---- UTF-8 ------------------------------------------------------------------ */

struct Utf8Case {
    // name is used as the test name as it stands, so it must be unique and made of letters and
    // digits. want is the length of the sequence in bytes, or -1 for an invalid one.
    const char *name;
    const char *bytes;
    int32_t want;
};

class Utf8Validate : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validate, Char) { EXPECT_EQ(ORXOsapiUtility_stringUtf8ValidateChar(GetParam().bytes), GetParam().want); }

// The overlong rows spell a small code point with too many bytes, such as C0 AF for U+002F.
// surrogateLow and surrogateHigh are the two ends of the surrogate range, U+D800 and U+DFFF. In
// the truncated rows the string's terminator stands where a continuation byte should be, and that
// alone must stop the reading.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Validate,
    ::testing::Values(Utf8Case{"ascii", "A", 1}, Utf8Case{"twoBytes", "\xC3\xA9", 2},
                      Utf8Case{"threeBytes", "\xE2\x82\xAC", 3}, Utf8Case{"fourBytes", "\xF0\x9F\x98\x80", 4},
                      Utf8Case{"maxCodepoint", "\xF4\x8F\xBF\xBF", 4},
                      Utf8Case{"lastBeforeSurrogates", "\xED\x9F\xBF", 3}, Utf8Case{"overlong3", "\xE0\x80\x80", -1},
                      Utf8Case{"overlong2", "\xC0\xAF", -1}, Utf8Case{"overlongC1", "\xC1\xBF", -1},
                      Utf8Case{"overlong4", "\xF0\x8F\xBF\xBF", -1}, Utf8Case{"surrogateLow", "\xED\xA0\x80", -1},
                      Utf8Case{"surrogateHigh", "\xED\xBF\xBF", -1}, Utf8Case{"aboveMax", "\xF4\x90\x80\x80", -1},
                      Utf8Case{"leadF5", "\xF5\x80\x80\x80", -1}, Utf8Case{"leadFF", "\xFF", -1},
                      Utf8Case{"loneContinuation", "\x80", -1}, Utf8Case{"truncated2", "\xC3", -1},
                      Utf8Case{"truncated3", "\xE2\x82", -1}, Utf8Case{"truncated4", "\xF0\x9F\x98", -1},
                      Utf8Case{"badContinuation", "\xE2\x28\xA1", -1}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

/* Judge every lead byte against canonical re-encoding: a sequence is
 * accepted exactly when it is the one UTF-8 form of a valid code point. */
TEST(Utf8, AcceptsExactlyCanonicalForms)
{
    // The values lie on both sides of the limits that matter: 80 and BF bound the continuation
    // bytes, while 8F/90 and 9F/A0 are where the second byte is restricted after F4, F0, ED and
    // E0.
    const unsigned char tails[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned char b1 : tails) {
            for (unsigned char b2 : tails) {
                for (unsigned char b3 : tails) {
                    const char seq[5] = {(char)lead, (char)b1, (char)b2, (char)b3, 0};
                    uint32_t cp = 0;
                    const int32_t n = ORXOsapiUtility_stringUtf8ToCodepoint(&cp, seq);
                    EXPECT_EQ(n, ORXOsapiUtility_stringUtf8ValidateChar(seq));
                    if (n < 0) {
                        continue;
                    }
                    // Four bytes suffice because the encoder adds no terminator. An overlong form
                    // that slipped through would come back shorter than n here, and a surrogate
                    // would be refused.
                    char again[4];
                    ASSERT_EQ(ORXOsapiUtility_stringUtf8FromCodepoint(again, sizeof(again), cp), n)
                        << std::hex << lead << " " << (int)b1;
                    EXPECT_EQ(memcmp(again, seq, (size_t)n), 0);
                }
            }
        }
    }
}

TEST(Utf8, CodepointRoundTrip)
{
    // Covers each code point below 0x20000, then one in 97, which keeps the run short while still
    // reaching into the high planes.
    for (uint32_t cp = 0; cp <= 0x10FFFFu; cp += (cp < 0x20000u ? 1u : 97u)) {
        // The encoder is told 4 of the 5 zeroed bytes, so a zero remains behind even the longest
        // sequence. The decoder takes no length and relies on it.
        char buffer[5] = {};
        const int32_t n = ORXOsapiUtility_stringUtf8FromCodepoint(buffer, 4, cp);
        if (cp >= 0xD800u && cp <= 0xDFFFu) {
            EXPECT_EQ(n, -5);
            continue;
        }
        ASSERT_GT(n, 0) << cp;
        EXPECT_EQ(ORXOsapiUtility_stringUtf8FromCodepoint(nullptr, 0, cp), n);
        if (cp == 0) {
            continue; /* a zero byte is the terminator */
        }
        uint32_t back = 0;
        EXPECT_EQ(ORXOsapiUtility_stringUtf8ToCodepoint(&back, buffer), n);
        EXPECT_EQ(back, cp);
    }
    char two[2];
    // A lack of room is reported as minus the bytes needed: -3 for the euro sign, -1 for a letter,
    // -4 beyond U+FFFF. -5 means that the value has no UTF-8 form, and it wins over the size, as
    // the last two calls show.
    EXPECT_EQ(ORXOsapiUtility_stringUtf8FromCodepoint(two, sizeof(two), 0x20AC), -3);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8FromCodepoint(two, 0, 0x41), -1);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8FromCodepoint(two, sizeof(two), 0x10000), -4);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8FromCodepoint(two, sizeof(two), 0x110000), -5);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8FromCodepoint(two, sizeof(two), 0xD800), -5);
}

TEST(Utf8, ValidateString)
{
    EXPECT_EQ(ORXOsapiUtility_stringUtf8ValidateString(""), 1);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8ValidateString("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), 1);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8ValidateString("ok\xC3"), 0);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8ValidateString("ok\xED\xA0\x80ok"), 0);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8ValidateString(nullptr), 0);
}

TEST(Utf16, SurrogatePairs)
{
    uint16_t hi = 0, lo = 0;
    // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower
    // ten, 0x200, to 0xDE00's base 0xDC00. Values up to 0xFFFF need no pair and are refused.
    EXPECT_EQ(ORXOsapiUtility_stringUtf16ToSurrogatePair(&hi, &lo, 0x1F600), 1);
    EXPECT_EQ(hi, 0xD83D);
    EXPECT_EQ(lo, 0xDE00);
    EXPECT_EQ(ORXOsapiUtility_stringUtf16ToSurrogatePair(&hi, &lo, 0xFFFF), 0);
    EXPECT_EQ(ORXOsapiUtility_stringUtf16ToSurrogatePair(&hi, &lo, 0x110000), 0);
    for (uint32_t cp : {0x10000u, 0x1F600u, 0x10FFFFu}) {
        uint32_t back = 0;
        ASSERT_EQ(ORXOsapiUtility_stringUtf16ToSurrogatePair(&hi, &lo, cp), 1);
        ASSERT_EQ(ORXOsapiUtility_stringUtf16FromSurrogatePair(&back, hi, lo), 1);
        EXPECT_EQ(back, cp);
    }
    uint32_t cp = 0;
    // The order counts: a low surrogate in first place fails, and so does a high one in second
    // place.
    EXPECT_EQ(ORXOsapiUtility_stringUtf16FromSurrogatePair(&cp, 0xDC00, 0xDC00), 0);
    EXPECT_EQ(ORXOsapiUtility_stringUtf16FromSurrogatePair(&cp, 0xD800, 0xD800), 0);
}

class Utf16RoundTrip : public ::testing::TestWithParam<const char *> {};

TEST_P(Utf16RoundTrip, Utf8ToUtf16AndBack)
{
    const char *text = GetParam();
    // A null destination measures first. The count leaves out the terminator, which is why the
    // vectors below are one element larger.
    const int32_t units = ORXOsapiUtility_stringUtf8ToUtf16(nullptr, 0, text);
    ASSERT_GE(units, 0);
    // Filled with 0xFFFF so that the zero checked at the end must come from the conversion.
    std::vector<uint16_t> wide((size_t)units + 1, 0xFFFF);
    ASSERT_EQ(ORXOsapiUtility_stringUtf8ToUtf16(wide.data(), wide.size(), text), units);
    EXPECT_EQ(wide[(size_t)units], 0);
    const int32_t bytes = ORXOsapiUtility_stringUtf16ToUtf8(nullptr, 0, wide.data(), (size_t)units);
    ASSERT_EQ(bytes, (int32_t)strlen(text));
    std::vector<char> narrow((size_t)bytes + 1, 'x');
    ASSERT_EQ(ORXOsapiUtility_stringUtf16ToUtf8(narrow.data(), narrow.size(), wide.data(), (size_t)units), bytes);
    EXPECT_STREQ(narrow.data(), text);
}

// The texts sit at the length borders of UTF-8: U+007F and U+0080, U+07FF and U+0800, then U+FFFF,
// and U+D7FF and U+E000 around the surrogates. Nothing above U+FFFF appears, since that conversion
// is refused.
INSTANTIATE_TEST_SUITE_P(Texts, Utf16RoundTrip,
                         ::testing::Values("", "plain ascii", "caf\xC3\xA9", "\xE2\x82\xAC 5",
                                           "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", "\xED\x9F\xBF\xEE\x80\x80",
                                           "\x7F\xC2\x80"),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param); });

TEST_F(StringLog, Utf16ConversionErrors)
{
    uint16_t wide[4];
    /* Room for the characters and the terminator. */
    EXPECT_EQ(ORXOsapiUtility_stringUtf8ToUtf16(wide, 3, "abc"), -1);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8ToUtf16(wide, 4, "abc"), 3);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8ToUtf16(wide, 0, ""), -1);
    // The codes tell the causes apart: -1 is too little room, -2 is invalid input and -3 is a
    // valid character that would need a surrogate pair. The last two are also found while
    // measuring with a null destination.
    EXPECT_EQ(ORXOsapiUtility_stringUtf8ToUtf16(wide, 4, "a\xC3"), -2);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8ToUtf16(nullptr, 0, "\xED\xA0\x80"), -2);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8ToUtf16(wide, 4, "\xF0\x9F\x98\x80"), -3);
    EXPECT_EQ(ORXOsapiUtility_stringUtf8ToUtf16(nullptr, 0, "\xF0\x9F\x98\x80"), -3);

    // The letter converts, but the lone surrogate behind it makes the whole call fail with -2.
    const uint16_t surrogate[] = {0x41, 0xD800};
    char narrow[8];
    EXPECT_EQ(ORXOsapiUtility_stringUtf16ToUtf8(narrow, sizeof(narrow), surrogate, 2), -2);
    const uint16_t euro[] = {0x20AC};
    EXPECT_EQ(ORXOsapiUtility_stringUtf16ToUtf8(narrow, 3, euro, 1), -1);
    EXPECT_EQ(ORXOsapiUtility_stringUtf16ToUtf8(narrow, 4, euro, 1), 3);
    EXPECT_STREQ(narrow, "\xE2\x82\xAC");

    // The flags collect over the whole log, so they show that both kinds of message appeared, not
    // which call wrote them.
    bool sawInvalid = false, sawSpace = false;
    for (const auto &c : captured()) {
        sawInvalid |= c.line.find("UTF-8 string") != std::string::npos;
        sawSpace |= c.line.find("available space") != std::string::npos;
    }
    EXPECT_TRUE(sawInvalid);
    EXPECT_TRUE(sawSpace);
}

} // namespace
