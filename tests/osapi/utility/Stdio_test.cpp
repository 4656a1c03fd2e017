/* Bounded formatting, strict number conversion and number-to-text, with
 * printf and strtod as the judges where they can be. */
#include <gtest/gtest.h>

#include <float.h>
#include <stdarg.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "support/LogFixture.h"
#include "support/ParamName.h"
#include "osapi/utility/Stdio.h"

namespace {

using logtest::captured;

/* Conversion failures are warnings: switch them on and capture them. */
class ConvertLog : public logtest::LogFixture {
protected:
    // The warning bit is ORed in after the base set-up, so the mask it finds is widened and no bit
    // already set is lost.
    void SetUp() override
    {
        LogFixture::SetUp();
        ORXOsapiLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    }
    // Searches the captured lines for a substring, not a whole-line match. A line stays findable
    // until the log is cleared, so a test that must tie a message to one call clears captured()
    // first.
    bool logged(const std::string &text) const
    {
        for (const auto &c : captured()) {
            if (c.line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

/* ---- Formatting ------------------------------------------------------------ */

TEST(Snprintf, TruncationReturnsMinusOne)
{
    // Room for three characters and the terminator. A cut text is still terminated, but the result
    // is -1, not the full length that the C snprintf would return.
    char four[4];
    EXPECT_EQ(ORXOsapiUtility_snprintf(four, sizeof(four), "%s", "abcdef"), -1);
    EXPECT_STREQ(four, "abc");
    char seven[7];
    EXPECT_EQ(ORXOsapiUtility_snprintf(seven, sizeof(seven), "%s", "abcdef"), 6);
    EXPECT_STREQ(seven, "abcdef");
    /* Exactly one short: the terminator does not fit. */
    char six[6];
    EXPECT_EQ(ORXOsapiUtility_snprintf(six, sizeof(six), "%s", "abcdef"), -1);
    EXPECT_STREQ(six, "abcde");
    // A null buffer with size 0 is a measuring call: it returns 6, the length without the
    // terminator. A real buffer with size 0 counts as a truncation instead, as the -1 for seven
    // shows below.
    EXPECT_EQ(ORXOsapiUtility_snprintf(nullptr, 0, "%s", "abcdef"), 6);
    EXPECT_EQ(ORXOsapiUtility_snprintfAdv(seven, sizeof(seven), 0xFF, "%d-%d", 12, 345), 6);
    EXPECT_STREQ(seven, "12-345");
    EXPECT_EQ(ORXOsapiUtility_snprintf(seven, 0, "x"), -1);
    // Seventeen significant decimal digits are enough to tell any two doubles apart, which the
    // round-trip tests further down rely on.
    EXPECT_EQ(ORXOsapiUtility_get_double_precision(), 17);
}

/* The argument-list forms, as a caller's own printf-like wrapper uses them. */
int32_t viaVsnprintf(bool adv, char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Just one of the two forms runs per call. Passing args to both would need a second va_start,
    // since a va_list is used up by the function that reads it.
    const int32_t n = adv ? ORXOsapiUtility_vsnprintfAdv(buffer, size, 0, format, args)
                          : ORXOsapiUtility_vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

TEST(Snprintf, ArgumentListFormsTruncateTheSameWay)
{
    for (bool adv : {false, true}) {
        // "abc7" needs five bytes with its terminator. Four bytes therefore lose the digit and
        // give -1, while eight hold the text and give its length, 4.
        char four[4];
        EXPECT_EQ(viaVsnprintf(adv, four, sizeof(four), "%s%d", "abc", 7), -1);
        EXPECT_STREQ(four, "abc");
        char eight[8];
        EXPECT_EQ(viaVsnprintf(adv, eight, sizeof(eight), "%s%d", "abc", 7), 4);
        EXPECT_STREQ(eight, "abc7");
        EXPECT_EQ(viaVsnprintf(adv, nullptr, 0, "%s%d", "abc", 1234), 7);
    }
}

/* ---- Text to number -------------------------------------------------------- */

struct Int32Case {
    // ok is the expected return value. value and endOffset are compared only when ok is 1, so the
    // zeros in the failing rows are fillers. endOffset counts from the start of text to the first
    // character not consumed.
    const char *text;
    int32_t ok;
    int32_t value;
    int endOffset;
};

class Strtol : public ConvertLog, public ::testing::WithParamInterface<Int32Case> {};

TEST_P(Strtol, Base0)
{
    const Int32Case &c = GetParam();
    // A sentinel that no row expects as a result, so the failure branch can prove that the output
    // was left alone.
    int32_t value = -777;
    const char *end = nullptr;
    // Base 0 lets the prefix choose: "0x1F" is read as 31 and "017" as octal 15. The final 1 asks
    // for a log line on failure; StrtolMessages passes 0 there and expects silence.
    EXPECT_EQ(ORXOsapiUtility_strtolWithBase(c.text, &end, &value, 0, 1), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(end, c.text + c.endOffset) << c.text;
    } else {
        EXPECT_EQ(value, -777) << "value written on failure: " << c.text;
        EXPECT_EQ(captured().size(), 1u) << c.text;
    }
}

// The rows sit on both sides of each int32 limit. "99999999999" still fits 64 bits, while the row
// of twenty-three nines does not, so the range check has to hold for both. In "  -42 " the end
// offset is 5: two blanks and three characters are consumed, the trailing blank is not. Trailing
// text is no error here, as "12abc" shows.
INSTANTIATE_TEST_SUITE_P(Cases, Strtol,
                         ::testing::Values(Int32Case{"12abc", 1, 12, 2}, Int32Case{"abc", 0, 0, 0},
                                           Int32Case{"", 0, 0, 0}, Int32Case{"99999999999", 0, 0, 0},
                                           Int32Case{"2147483647", 1, INT32_MAX, 10}, Int32Case{"2147483648", 0, 0, 0},
                                           Int32Case{"-2147483648", 1, INT32_MIN, 11},
                                           Int32Case{"-2147483649", 0, 0, 0}, Int32Case{"+7", 1, 7, 2},
                                           Int32Case{"-", 0, 0, 0}, Int32Case{"  -42 ", 1, -42, 5},
                                           Int32Case{"0x1F", 1, 31, 4}, Int32Case{"017", 1, 15, 3},
                                           Int32Case{"99999999999999999999999", 0, 0, 0}),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.text); });

TEST_F(ConvertLog, StrtolMessages)
{
    int32_t v = 0;
    EXPECT_EQ(ORXOsapiUtility_strtol("abc", &v), 0);
    EXPECT_TRUE(logged("FAILED TO CONVERT"));
    EXPECT_TRUE(logged("error in string to int32 conversion (str='abc')"));
    EXPECT_EQ(VRAKString_strToLong("99999999999", &v), 0);
    EXPECT_TRUE(logged("invalid range in string to int32 conversion (str='99999999999'); value "
                       "exceeds limit"));
    // Drops the warnings of the calls above; otherwise the check for an empty log would fail on
    // them.
    captured().clear();
    EXPECT_EQ(ORXOsapiUtility_strtolWithBase("zz", nullptr, &v, 10, 0), 0);
    EXPECT_TRUE(captured().empty());
    // In base 36 the letter z is the digit 35, so the text refused in base 10 is now valid: 35 *
    // 36 + 35 = 1295.
    EXPECT_EQ(ORXOsapiUtility_strtolWithBase("zz", nullptr, &v, 36, 0), 1);
    EXPECT_EQ(v, 35 * 36 + 35);
}

TEST_F(ConvertLog, Strtoul)
{
    // "-1" must be refused although the C strtoul would wrap it to a large value, yet "-0" is
    // plain zero and passes. The last row is 2^64, one more than even a 64-bit unsigned value can
    // hold. A trailing blank, as in "12 ", is accepted.
    struct {
        const char *text;
        int32_t ok;
        uint32_t value;
    } cases[] = {{"4294967295", 1, UINT32_MAX},
                 {"4294967296", 0, 0},
                 {"0xFFFFFFFF", 1, UINT32_MAX},
                 {"-1", 0, 0},
                 {"-0", 1, 0},
                 {"12 ", 1, 12},
                 {"", 0, 0},
                 {"x", 0, 0},
                 {"18446744073709551616", 0, 0}};
    for (const auto &c : cases) {
        // Set afresh for each row, so a failed conversion that wrote its output would show up in
        // the comparison below.
        uint32_t v = 0xDEAD;
        EXPECT_EQ(ORXOsapiUtility_strtoul(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 0xDEADu) << c.text;
    }
    EXPECT_TRUE(logged("error in string to uint32 conversion (str='x')"));
    EXPECT_TRUE(logged("invalid range in string to uint32 conversion (str='-1'); value exceeds limit"));
    uint32_t v = 0;
    const char *end = nullptr;
    // The digits end at the comma, so end is text + 2. With an explicit base of 16 no "0x" prefix
    // is needed.
    const char *text = "ff,";
    EXPECT_EQ(ORXOsapiUtility_strtoulWithBase(text, &end, &v, 16), 1);
    EXPECT_EQ(v, 255u);
    EXPECT_EQ(end, text + 2);
    // This entry point takes no base and goes by the prefix: the leading zero makes "010" octal,
    // hence 8 and not 10.
    EXPECT_EQ(VRAKString_strToUnsignedLong("010", &v), 1);
    EXPECT_EQ(v, 8u);
}

TEST_F(ConvertLog, Strtoll)
{
    // Both int64 limits and their nearest neighbours outside. A text of blanks alone fails like an
    // empty one, since no digit follows the blanks.
    struct {
        const char *text;
        int32_t ok;
        int64_t value;
    } cases[] = {{"9223372036854775807", 1, INT64_MAX},
                 {"9223372036854775808", 0, 0},
                 {"-9223372036854775808", 1, INT64_MIN},
                 {"-9223372036854775809", 0, 0},
                 {"0x7fffffffffffffff", 1, INT64_MAX},
                 {"", 0, 0},
                 {"  ", 0, 0},
                 {"12x", 1, 12}};
    for (const auto &c : cases) {
        int64_t v = 55;
        EXPECT_EQ(ORXOsapiUtility_strtoll(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 55) << c.text;
    }
    // The int64 range message puts the bare text in parentheses, without the str='...' that the
    // int32 and uint32 messages use.
    EXPECT_TRUE(logged("invalid range in string to int64 conversion (9223372036854775808); value "
                       "exceeds limit"));
    EXPECT_TRUE(logged("error in string to int64 conversion (str='')"));

    int64_t v = 0;
    // The number must be followed by the separator or by the end of the string: "12,34" stops at
    // the comma and gives 12, and "-5" needs no separator at all.
    EXPECT_EQ(ORXOsapiUtility_strtollWithEndSeparator("12,34", &v, ','), 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(ORXOsapiUtility_strtollWithEndSeparator("-5", &v, ','), 1);
    EXPECT_EQ(v, -5);
    captured().clear();
    // The digits 12 are readable, but the ';' after them makes the whole call fail, and v must
    // keep the 1 set here.
    v = 1;
    EXPECT_EQ(ORXOsapiUtility_strtollWithEndSeparator("12;34", &v, ','), 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(logged("unexpected trailing character ';'"));

    const char *text = "77 rest";
    const char *end = nullptr;
    EXPECT_EQ(ORXOsapiUtility_strtollWithEndPtr(text, &end, &v), 1);
    EXPECT_EQ(end, text + 2);
}

TEST(Strtoull, AlwaysWritesNoRangeCheck)
{
    // Starts at 1 so that the 0 after "abc" proves a write on failure. This differs from the other
    // integer conversions above, which leave the output untouched when they fail.
    uint64_t v = 1;
    EXPECT_EQ(ORXOsapiUtility_strtoull("abc", &v, 10), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(ORXOsapiUtility_strtoull("18446744073709551615", &v, 10), 1);
    EXPECT_EQ(v, UINT64_MAX);
    EXPECT_EQ(ORXOsapiUtility_strtoull("99999999999999999999", &v, 10), 1);
    EXPECT_EQ(v, UINT64_MAX); /* clamped by the routine, not refused */
    EXPECT_EQ(ORXOsapiUtility_strtoull("ff", &v, 16), 1);
    EXPECT_EQ(v, 255u);

    // A zero address reports 0, the same result as the unreadable "zz", so the return value alone
    // does not separate the two. Digits are read as hexadecimal with or without the "0x" prefix.
    EXPECT_EQ(ORXOsapiUtility_strtoptr("0", &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(ORXOsapiUtility_strtoptr("7ff6a000", &v), 1);
    EXPECT_EQ(v, 0x7ff6a000u);
    EXPECT_EQ(ORXOsapiUtility_strtoptr("0x7ff6a000", &v), 1);
    EXPECT_EQ(v, 0x7ff6a000u);
    EXPECT_EQ(ORXOsapiUtility_strtoptr("zz", &v), 0);
}

TEST_F(ConvertLog, StrtodAndStrtof)
{
    // Overflow is refused for either sign, but a value too small for a double is accepted as zero
    // or as a subnormal. "0x1p-3" is a hexadecimal float, 1 * 2^-3 = 0.125. For "-0" the
    // comparison cannot see the sign, because -0.0 == 0.0.
    struct {
        const char *text;
        int32_t ok;
        double value;
    } doubles[] = {{"1.5", 1, 1.5},
                   {"-0", 1, -0.0},
                   {"1e308", 1, 1e308},
                   {"1e309", 0, 0},
                   {"-1e309", 0, 0},
                   {"1e-400", 1, 0.0},                                      /* underflow to zero accepted */
                   {"4.9406564584124654e-324", 1, 4.9406564584124654e-324}, /* subnormal */
                   {"2.2250738585072009e-308", 1, 2.2250738585072009e-308},
                   {"0x1p-3", 1, 0.125},
                   {"", 0, 0},
                   {"abc", 0, 0},
                   {"3.25xyz", 1, 3.25}};
    for (const auto &c : doubles) {
        double v = 99.0;
        EXPECT_EQ(ORXOsapiUtility_strtod(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 99.0) << c.text;
    }
    EXPECT_TRUE(logged("invalid range in string to double conversion (str='1e309'); overflow or "
                       "underflow detected"));
    EXPECT_TRUE(logged("error in string to double conversion (str='abc')"));

    // The same rules at the float limits: 1e39 is above FLT_MAX and is refused, 1e-46 is below
    // half the smallest subnormal and becomes 0, and 1e-40 is kept as a subnormal.
    struct {
        const char *text;
        int32_t ok;
        float value;
    } floats[] = {{"1.5", 1, 1.5f},  {"3.4028235e38", 1, FLT_MAX}, {"1e39", 0, 0},
                  {"1e-46", 1, 0.f}, {"1e-40", 1, 1e-40f},         {"", 0, 0}};
    for (const auto &c : floats) {
        float v = 99.f;
        EXPECT_EQ(ORXOsapiUtility_strtof(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 99.f) << c.text;
    }
    EXPECT_TRUE(logged("invalid range in string to float conversion (str='1e39')"));
}

TEST_F(ConvertLog, ParseHexString)
{
    uint8_t bytes[8] = {};
    // A start value that no call below should produce, so the first check shows that count was
    // written. "0A1b3" gives two bytes; the odd digit at the end is dropped without an error.
    size_t count = 99;
    EXPECT_EQ(ORXOsapiUtility_parseHexString("0A1b3", bytes, sizeof(bytes), &count), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0x1B);
    EXPECT_EQ(ORXOsapiUtility_parseHexString("", bytes, sizeof(bytes), &count), 1);
    EXPECT_EQ(count, 0u);
    // Three pairs meet room for two bytes. The call stops when the room is used up and still
    // succeeds, so the return value does not reveal the cut.
    EXPECT_EQ(ORXOsapiUtility_parseHexString("010203", bytes, 2, &count), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ORXOsapiUtility_parseHexString(nullptr, bytes, 2, &count), 0);
    EXPECT_EQ(ORXOsapiUtility_parseHexString("01zz", bytes, sizeof(bytes), &count), 0);
    EXPECT_TRUE(logged("error in string to uint32 conversion (str='zz')"));
    /* A pair with one bad digit is refused, not read as one digit. */
    EXPECT_EQ(ORXOsapiUtility_parseHexString("7G", bytes, sizeof(bytes), &count), 0);
    EXPECT_EQ(ORXOsapiUtility_parseHexString(" 7", bytes, sizeof(bytes), &count), 0);
}

/* ---- Number to text -------------------------------------------------------- */

TEST(IntToStr, ByteTablesMatchPrintf)
{
    for (int i = 0; i < 256; ++i) {
        char want[12];
        snprintf(want, sizeof(want), "%d", i);
        EXPECT_STREQ(ORXOsapiUtility_uint8ToStr((uint8_t)i), want);
        // The cast maps the upper half of the loop to negative values, for example 200 to -56, so
        // one loop covers both byte types completely.
        snprintf(want, sizeof(want), "%d", (int)(int8_t)i);
        EXPECT_STREQ(ORXOsapiUtility_int8ToStr((int8_t)i), want);
    }
}

TEST(IntToStr, RightAlignedWithMinimumSize)
{
    char buffer[32];
    // The text is placed at the end of the given size, and the returned pointer is where it
    // starts. With size 12 the terminator sits at index 11 and "-5" at 9 and 10. Callers must use
    // the result, not the start of the buffer.
    char *p = ORXOsapiUtility_int32ToStr(buffer, 12, -5);
    EXPECT_EQ(p, buffer + 9);
    EXPECT_STREQ(p, "-5");
    // The minimum size depends on the type, not on the value: "-2147483648" is 11 characters plus
    // the terminator, so 11 bytes are refused even for "-5".
    EXPECT_EQ(ORXOsapiUtility_int32ToStr(buffer, 11, -5), nullptr);

    // got is a std::string because the rows share one buffer. Each text is copied before the next
    // row's call overwrites it; plain pointers would end up showing later texts.
    struct {
        std::string got;
        const char *want;
    } cases[] = {
        {ORXOsapiUtility_int16ToStr(buffer, 7, INT16_MIN), "-32768"},
        {ORXOsapiUtility_int16ToStr(buffer, 7, INT16_MAX), "32767"},
        {ORXOsapiUtility_uint16ToStr(buffer, 6, UINT16_MAX), "65535"},
        {ORXOsapiUtility_int32ToStr(buffer, 12, INT32_MIN), "-2147483648"},
        {ORXOsapiUtility_uint32ToStr(buffer, 11, UINT32_MAX), "4294967295"},
        {ORXOsapiUtility_int64ToStr(buffer, 21, INT64_MIN), "-9223372036854775808"},
        {ORXOsapiUtility_int64ToStr(buffer, 21, 0), "0"},
        {ORXOsapiUtility_uint64ToStr(buffer, 21, UINT64_MAX), "18446744073709551615"},
        {ORXOsapiUtility_uint64ToStr(buffer, 32, 42), "42"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
    // Each size here is one below the minimum of its type. The value 1 would fit easily, so null
    // can come only from the size rule.
    EXPECT_EQ(ORXOsapiUtility_int16ToStr(buffer, 6, 1), nullptr);
    EXPECT_EQ(ORXOsapiUtility_uint16ToStr(buffer, 5, 1), nullptr);
    EXPECT_EQ(ORXOsapiUtility_uint32ToStr(buffer, 10, 1), nullptr);
    EXPECT_EQ(ORXOsapiUtility_int64ToStr(buffer, 20, 1), nullptr);
    EXPECT_EQ(ORXOsapiUtility_uint64ToStr(buffer, 20, 1), nullptr);
}

// size is what the formatter is told and must not exceed the 64 bytes really there. The check is
// an EXPECT because the ASSERT macros cannot be used in a function that returns a value.
std::string floatText(float v, size_t size = 64)
{
    char buffer[64];
    EXPECT_EQ(ORXOsapiUtility_floatToStr(buffer, size, v), 1);
    return buffer;
}

std::string doubleText(double v, size_t size = 64)
{
    char buffer[64];
    EXPECT_EQ(ORXOsapiUtility_doubleToStr(buffer, size, v), 1);
    return buffer;
}

TEST(RealToStr, DocumentedTexts)
{
    // Float texts carry up to nine significant digits, so 0.1f shows its stored value and
    // 123456789 its nearest float, 123456792. The exponent is the rounded log10: for 9.5e-6 that
    // is -5, so the leading digits become 0.94999996. The exponent has no padding zero, unlike
    // printf's.
    struct {
        float in;
        const char *want;
    } floats[] = {{1.0f, "1"},
                  {0.5f, "0.5"},
                  {1e-8f, "0"},
                  {0.1f, "0.100000001"},
                  {123456789.0f, "123456792"},
                  {1e9f, "1.00000000e+9"},
                  {9.5e-6f, "0.94999996e-5"},
                  {-2.5f, "-2.5"},
                  {0.0f, "0"}};
    for (const auto &c : floats) {
        EXPECT_EQ(floatText(c.in), c.want) << c.in;
    }
    // The switch to scientific form lies between 1e16 and 1e17. Negative zero loses its sign, and
    // the literal with seventeen nines is already 1.0 once it is stored in a double.
    struct {
        double in;
        const char *want;
    } doubles[] = {{0.1, "0.10000000000000001"},
                   {2.5, "2.5"},
                   {1e-5, "1.0000000000000000e-5"},
                   {1e16, "10000000000000000"},
                   {1e17, "1.0000000000000000e+17"},
                   {-0.0, "0"},
                   {4.9406564584124654e-324, "0"}, /* subnormals are below the cut-off */
                   {-2.2250738585072009e-308, "0"},
                   {0.99999999999999999, "1"},
                   {NAN, "nan"},
                   {INFINITY, "inf"},
                   {-INFINITY, "-inf"}};
    for (const auto &c : doubles) {
        EXPECT_EQ(doubleText(c.in), c.want) << c.in;
    }
    EXPECT_EQ(floatText(NAN), "nan");
    EXPECT_EQ(floatText(-INFINITY), "-inf");
}

TEST(RealToStr, ShortBufferCutsText)
{
    // Here a cut text still counts as success, since doubleText expects 1: five bytes hold "0.10"
    // and the terminator. Only size 0 is refused below, and then nothing is written.
    EXPECT_EQ(doubleText(0.1, 5), "0.10");
    EXPECT_EQ(doubleText(-INFINITY, 3), "-i");
    EXPECT_EQ(floatText(1e9f, 1), "");
    char untouched[2] = "x";
    EXPECT_EQ(ORXOsapiUtility_doubleToStr(untouched, 0, 1.0), 0);
    EXPECT_STREQ(untouched, "x");
}

/* Values at or below 2^-52 print as 0 by design. The fixed form with a
 * whole part carries all 17 significant digits,
 * rounded exactly, so strtod gives back the same double, as for printf's
 * "%.17g". Elsewhere (scientific form, leading "0.") the digits come from
 * repeated multiplication or fewer significant places: there the text must
 * agree with "%.17g" to a few units in the last place. */
void checkAgainstPrintf(double x)
{
    char reference[64];
    snprintf(reference, sizeof(reference), "%.17g", x);
    // Checks the judge first: if the printf text did not read back as x, a mismatch below would
    // say nothing about the formatter.
    ASSERT_EQ(strtod(reference, nullptr), x) << "printf reference " << reference;

    const std::string text = doubleText(x);
    char *end = nullptr;
    const double back = strtod(text.c_str(), &end);
    ASSERT_EQ(*end, '\0') << text;
    const double ax = fabs(x);
    if (ax <= DBL_EPSILON) {
        EXPECT_EQ(text, "0"); /* the formatter's cut-off, subnormals included */
        return;
    }
    // Rounded to nearest, not down, so the branches below split where the formatter changes form.
    // 5e16 has a log10 of about 16.7, so p is 17 and the value is judged as scientific; 5e-5 has
    // about -4.3, so p is -4 and it counts as fixed.
    const long p = lround(log10(ax));
    if (ax >= 1.0 && p < 17) {
        EXPECT_EQ(back, x) << text << " vs " << reference;
    } else if (ax < 1.0 && p >= -4) {
        /* 17 places after the point, rounded exactly. */
        EXPECT_LE(fabs(back - x), 0.5e-17 + ax * DBL_EPSILON) << text << " vs " << reference;
    } else {
        /* Scientific form: the digits come from repeated multiplication. */
        EXPECT_LE(fabs(back - x), ax * 1e-15) << text << " vs " << reference;
    }
}

class DoubleRoundTrip : public ::testing::TestWithParam<double> {};

TEST_P(DoubleRoundTrip, AgainstPrintf) { checkAgainstPrintf(GetParam()); }

/* A deterministic spread over every decade of the double range. */
TEST(DoubleRoundTripSweep, AgainstPrintf)
{
    uint64_t state = 0x9E3779B97F4A7C15u;
    // An ASSERT inside checkAgainstPrintf leaves just that function, so the loop tests HasFailure
    // itself and stops at the first bad value instead of printing thousands.
    for (int i = 0; i < 20000 && !HasFailure(); ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The shift leaves 53 bits, and the divisor is 2^53, so the fraction lies in [0, 1) and
        // the mantissa runs from 1 to 2.
        const double mantissa = 1.0 + (double)(state >> 11) / 9007199254740992.0;
        // Gives -1000 to 999, which keeps ldexp clear of overflow and of subnormals. Exponents of
        // -53 and below, 948 of the 2000, land under the cut-off and test the plain "0".
        const int exponent = (int)((state >> 3) % 2000) - 1000;
        const double x = ldexp(mantissa, exponent) * ((state & 1) ? -1.0 : 1.0);
        checkAgainstPrintf(x);
    }
}

// 2.220446049250313e-16 is DBL_EPSILON itself and must print as 0, while the next row is the
// double just above it and must print its digits. 31622776601683792 has a log10 of about 16.5,
// right at the change from fixed to scientific form.
INSTANTIATE_TEST_SUITE_P(Values, DoubleRoundTrip,
                         ::testing::Values(1.0, 3.141592653589793, 2.718281828459045, 123456.789, 1e15 + 0.3,
                                           9007199254740993.0, 31622776601683792.0, 0.1, 0.3, 1.0 / 3.0, 0.000123456789,
                                           2.2250738585072014e-308, 4.9406564584124654e-324, 2.220446049250313e-16,
                                           2.2204460492503136e-16, 1.7976931348623157e308, 1e-300, 6.02214076e23,
                                           -42.125, -1e-10, 5e-5, 0.9999999999999999, 1e100 / 3.0),
                         [](const auto &caseInfo) {
                             char text[32];
                             // Seventeen digits keep neighbouring values apart. A shorter format
                             // would turn both 1.0 and 0.9999999999999999 into "1", and test names
                             // within a suite must be unique.
                             snprintf(text, sizeof(text), "%.17g", caseInfo.param);
                             return testsupport::paramName(text);
                         });

} // namespace
