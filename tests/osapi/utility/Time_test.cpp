/* Time values: saturating arithmetic, conversions, and the UTC text checked
 * against coreutils' date. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "osapi/utility/Time.h"

namespace {

// Both tables clamp seconds to -kMax..kMax. {kMax, kFull} is the infinite value, and {kMax, 0}
// going into an addition or a halving already counts as infinite.
constexpr int64_t kMax = INT64_C(0xFFFFFFFF);
constexpr uint32_t kFull = 0xFFFFFFFFu;

// The value is sec + frac / 2^32. The fraction counts upward below zero too, so minus half a
// second is T(-1, 0x80000000u).
ORXNtpTime T(int64_t sec, uint32_t frac) { return ORXNtpTime{sec, frac}; }

::testing::AssertionResult sameTime(const ORXNtpTime &got, const ORXNtpTime &want)
{
    if (got.sec == want.sec && got.frac == want.frac) {
        return ::testing::AssertionSuccess();
    }
    // std::hex stays in force on the stream, so std::dec has to come before the second sec or it
    // would print in hexadecimal.
    return ::testing::AssertionFailure() << "got {" << got.sec << ", 0x" << std::hex << got.frac << "} want {"
                                         << std::dec << want.sec << ", 0x" << std::hex << want.frac << "}";
}

struct ArithmeticCase {
    const char *name;
    ORXNtpTime a, b, want;
};

// Addition and subtraction share the case type but need separate suites, because each table holds
// results for one operation only.
class NtpTimeAdd : public ::testing::TestWithParam<ArithmeticCase> {};
class NtpTimeSubtract : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(NtpTimeAdd, Saturates)
{
    const ArithmeticCase &c = GetParam();
    ORXNtpTime r{};
    ORXNtpTime_add(&r, &c.a, &c.b);
    EXPECT_TRUE(sameTime(r, c.want));
    /* Commutative, and the answer may alias an operand. */
    ORXNtpTime aliased = c.b;
    // The result overwrites the second operand here, so an addition that stored one field before
    // it had read both operands could give a wrong sum.
    ORXNtpTime_add(&aliased, &c.a, &aliased);
    EXPECT_TRUE(sameTime(aliased, c.want));
}

// In "carry" the fractions add up to 0x140000000, which leaves 0x40000000 and takes 5 + 1 to 7
// seconds. An infinite operand gives {kMax, kFull}, and so does a carry when the seconds already
// sum to kMax. A plain clamp, high or low, keeps the summed fraction: 5 + 6 stays 11 in
// "clampHigh". The INT64_MIN pair would overflow a direct 64-bit sum.
INSTANTIATE_TEST_SUITE_P(
    Cases, NtpTimeAdd,
    ::testing::Values(ArithmeticCase{"carry", T(5, 0xC0000000u), T(1, 0x80000000u), T(7, 0x40000000u)},
                      ArithmeticCase{"plain", T(1, 1), T(2, 2), T(3, 3)},
                      ArithmeticCase{"infiniteLeft", T(kMax, 0), T(1, 0), T(kMax, kFull)},
                      ArithmeticCase{"infiniteRight", T(0, 0), T(kMax + 7, 3), T(kMax, kFull)},
                      ArithmeticCase{"carryIntoLastSecond", T(kMax - 1, kFull), T(0, 1), T(kMax, 0)},
                      ArithmeticCase{"carryAtClamp", T(kMax - 1, 0x80000000u), T(1, 0x80000000u), T(kMax, kFull)},
                      ArithmeticCase{"clampHigh", T(kMax - 1, 5), T(kMax - 1, 6), T(kMax, 11)},
                      ArithmeticCase{"clampLow", T(-kMax, 0), T(-5, 0), T(-kMax, 0)},
                      ArithmeticCase{"hugeNegative", T(INT64_MIN, 0), T(INT64_MIN, 0), T(-kMax, 0)},
                      ArithmeticCase{"negativePlusFraction", T(-1, 0x80000000u), T(0, 0x80000000u), T(0, 0)}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST_P(NtpTimeSubtract, Saturates)
{
    const ArithmeticCase &c = GetParam();
    ORXNtpTime r{};
    ORXNtpTime_subtract(&r, &c.a, &c.b);
    EXPECT_TRUE(sameTime(r, c.want));
}

// A borrow takes one second and wraps the fraction: 0 - 0.25 s is {-1, 0xC0000000}, that is -1 +
// 0.75. At -kMax there is nothing left to borrow, so the fraction stays 0, while one second above
// it the borrow still happens. Unlike addition, a high clamp here leaves the fraction at 0 and
// does not turn into {kMax, kFull}.
INSTANTIATE_TEST_SUITE_P(
    Cases, NtpTimeSubtract,
    ::testing::Values(ArithmeticCase{"borrow", T(1, 0), T(0, 1), T(0, kFull)},
                      ArithmeticCase{"plain", T(5, 7), T(2, 3), T(3, 4)},
                      ArithmeticCase{"clampHigh", T(kMax, 0), T(-5, 0), T(kMax, 0)},
                      ArithmeticCase{"clampLow", T(-kMax + 1, 0), T(10, 0), T(-kMax, 0)},
                      ArithmeticCase{"noBorrowAtLowClamp", T(-kMax, 0), T(0, 1), T(-kMax, 0)},
                      ArithmeticCase{"borrowIntoLowClamp", T(-kMax + 1, 0), T(0, 1), T(-kMax, kFull)},
                      ArithmeticCase{"hugeOperands", T(INT64_MAX, 0), T(INT64_MIN, 0), T(kMax, 0)},
                      ArithmeticCase{"negativeResult", T(0, 0), T(0, 0x40000000u), T(-1, 0xC0000000u)}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

struct HalfCase {
    const char *name;
    ORXNtpTime t;
    ORXNtpTime want;
};
class NtpTimeHalf : public ::testing::TestWithParam<HalfCase> {};

TEST_P(NtpTimeHalf, HalvesExactlyAndKeepsInfinity)
{
    const HalfCase &c = GetParam();
    ORXNtpTime r{};
    ORXNtpTime_half(&r, &c.t);
    EXPECT_TRUE(sameTime(r, c.want));
    ORXNtpTime aliased = c.t;
    ORXNtpTime_half(&aliased, &aliased);
    EXPECT_TRUE(sameTime(aliased, c.want));
    // Negative and infinite values are left out, since doubling an infinite half just gives
    // infinity again.
    if (!ORXNtpTime_isInfinite(&c.t) && c.t.sec >= 0) { /* twice the half is the value, to the last fraction bit */
        ORXNtpTime twice{};
        ORXNtpTime_add(&twice, &r, &r);
        // Halving drops the lowest fraction bit, so {0, 1} doubles back to {0, 0}, a difference of
        // 1. The subtraction is unsigned: a doubled fraction above the original would wrap to a
        // huge number and fail as well.
        EXPECT_LE(c.t.frac - twice.frac, 1u);
        EXPECT_EQ(twice.sec, c.t.sec);
    }
}

// An odd second moves into the top fraction bit: 3 s becomes {1, 0x80000000}. Negative seconds
// round down, so -1 s becomes {-1, 0x80000000}. INT64_MIN is first clamped to -kMax, whose half is
// -2147483647.5, stored as -2147483648 plus half a second.
INSTANTIATE_TEST_SUITE_P(
    Cases, NtpTimeHalf,
    ::testing::Values(HalfCase{"zero", T(0, 0), T(0, 0)}, HalfCase{"oddSecond", T(3, 0), T(1, 0x80000000u)},
                      HalfCase{"fractionOnly", T(0, 1), T(0, 0)}, HalfCase{"fullFraction", T(1, kFull), T(0, kFull)},
                      HalfCase{"largestFinite", T(kMax - 1, kFull), T((kMax - 1) / 2, 0x7FFFFFFFu)},
                      HalfCase{"infinite", T(kMax, 0), T(kMax, kFull)},
                      HalfCase{"beyondInfinite", T(kMax + 9, 3), T(kMax, kFull)},
                      HalfCase{"minusOne", T(-1, 0), T(-1, 0x80000000u)},
                      HalfCase{"lowestClamp", T(INT64_MIN, 0), T(-kMax / 2 - 1, 0x80000000u)}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST(NtpTime, CompareAndSign)
{
    // n lies just 2^-32 s below zero and f just as far above it, so the sign has to come from both
    // fields and not from the seconds alone.
    ORXNtpTime a = T(1, 5), b = T(1, 6), c = T(2, 0), z = T(0, 0), n = T(-1, kFull), f = T(0, 1);
    EXPECT_EQ(ORXNtpTime_compare(&a, &b), -1);
    EXPECT_EQ(ORXNtpTime_compare(&c, &b), 1);
    EXPECT_EQ(ORXNtpTime_compare(&a, &a), 0);
    EXPECT_TRUE(ORXNtpTime_isGreaterOrEqual(&b, &a));
    EXPECT_TRUE(ORXNtpTime_isGreaterOrEqual(&a, &a));
    EXPECT_FALSE(ORXNtpTime_isGreaterOrEqual(&n, &z));
    EXPECT_EQ(ORXNtpTime_sign(&z), 0);
    EXPECT_EQ(ORXNtpTime_sign(&f), 1);
    EXPECT_EQ(ORXNtpTime_sign(&n), -1);
    EXPECT_EQ(ORXNtpTime_sign(&c), 1);
}

TEST(NtpTime, MillisecondConstant)
{
    ORXNtpTime t{};
    ORXNtpTime_packFromMillisec(&t, 999);
    // One millisecond is 0x418900 = 4294912 fraction units, a little under 2^32 / 1000, so 999 of
    // them make 4290617088 and still fit in 32 bits.
    EXPECT_TRUE(sameTime(t, T(0, 4290617088u)));
    ORXNtpTime_packFromMillisec(&t, 12345);
    EXPECT_TRUE(sameTime(t, T(12, 345u * 0x418900u)));
    /* 1 ms comes back as 1000 us but as 999988 ns. */
    EXPECT_EQ(ORXNtpTime_fracToMicrosec(0x418900u), 1000u);
    EXPECT_EQ(ORXNtpTime_fracToNanosec(0x418900u), 999988u);
    EXPECT_EQ(ORXNtpTime_fracToNanosec(0), 0u);
    // The largest fraction rounds up to a full 1000000 us, so code that prints microseconds must
    // carry it into the seconds.
    EXPECT_EQ(ORXNtpTime_fracToMicrosec(kFull), 1000000u);
}

/* The approximate conversions stay within about one unit of the exact value. */
TEST(NtpTime, FractionConversionsStayClose)
{
    // The counter is 64 bits wide because a 32-bit one would wrap and never exceed the limit. The
    // odd step varies the low bits over some 65550 samples.
    for (uint64_t f = 0; f <= 0xFFFFFFFFu; f += 0x00FFF1u) {
        const double exactUs = (double)f * 1e6 / 4294967296.0;
        const double exactNs = (double)f * 1e9 / 4294967296.0;
        EXPECT_LE(std::fabs(ORXNtpTime_fracToMicrosec((uint32_t)f) - exactUs), 1.0) << f;
        /* rounding up, with a divisor 2e-10 short of 2^32 / 10^9 */
        EXPECT_LE(std::fabs(ORXNtpTime_fracToNanosec((uint32_t)f) - exactNs), 1.25) << f;
    }
}

TEST(NtpTime, PackFromDouble)
{
    struct Case {
        double in;
        ORXNtpTime want;
    } cases[] = {
        {2.5, T(2, 0x80000000u)},
        {0.0, T(0, 0)},
        {1.0 / 1024.0, T(0, 0x00400000u)},
        {4294967295.75, T(kMax, 0xC0000000u)},
        {-2.5, T(-3, 0x80000000u)},
        {1e20, T(kMax, kFull)},
        {-1e20, T(-kMax, 0)},
        {NAN, T(0, 0)},
        {-1e-30, T(-1, kFull)},
    };
    // Negative input is split by rounding down: -2.5 gives -3 s plus one half. For -1e-30 the
    // fraction would round to a whole 2^32, so it is held at kFull. Input beyond the range
    // saturates and NaN becomes zero, but 4294967295.75 still fits and keeps its fraction.
    for (const Case &c : cases) {
        ORXNtpTime t{};
        ORXNtpTime_packFromDouble(&t, c.in);
        EXPECT_TRUE(sameTime(t, c.want)) << c.in;
    }
}

TEST(OsapiTime, WallClockHasMillisecondFraction)
{
    ORXNtpTime t{};
    /* time() may read a coarse clock that lags the precise one by a tick, so the
       bounds come from the same clock the call reads. */
    struct timespec before;
    struct timespec after;
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &before), 0);
    ASSERT_EQ(ORXOsapiUtility_getTime(&t), 1);
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &after), 0);
    // The second may roll over between the readings, so the result is held between two bounds
    // instead of being compared with one.
    EXPECT_GE(t.sec, (int64_t)before.tv_sec);
    EXPECT_LE(t.sec, (int64_t)after.tv_sec);
    EXPECT_EQ(t.frac % 0x418900u, 0u);
    EXPECT_LE(t.frac / 0x418900u, 999u);
}

TEST(OsapiTime, HighResolutionCounter)
{
    const uint64_t a = ORXOsapiUtility_gethrtime();
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const uint64_t b = ORXOsapiUtility_gethrtime();
    ASSERT_NE(a, 0u);
    // The counter is in nanoseconds but moves in whole microseconds. The 5 ms pause is a whole
    // number of microseconds, so cutting both readings down to that unit cannot bring the
    // difference below 5000000.
    EXPECT_EQ(a % 1000u, 0u);
    EXPECT_GE(b - a, UINT64_C(5000000));
}

TEST(OsapiTime, CalendarConversions)
{
    struct tm calendar;
    // 951782400 is 2000-02-29 00:00:00 UTC, a leap day in a century year. tm_year counts from 1900
    // and tm_mon from 0, hence 100 and 1.
    ASSERT_EQ(ORXOsapiUtility_gmtime(951782400, &calendar), &calendar);
    EXPECT_EQ(calendar.tm_year, 100);
    EXPECT_EQ(calendar.tm_mon, 1);
    EXPECT_EQ(calendar.tm_mday, 29);
    EXPECT_EQ(ORXOsapiUtility_gmtime(0, nullptr), nullptr);
    // Only the returned pointer is checked, because the fields depend on the time zone of the
    // machine.
    EXPECT_EQ(ORXOsapiUtility_localtime(0, &calendar), &calendar);
}

// Returns the printed text, or "<failed>" when the call refuses, so that a refusal shows up in a
// text comparison. size must not exceed 64, the real size of the buffer.
std::string utc(const ORXNtpTime &t, int withDate, int withFraction, int withSeparators, size_t size = 64)
{
    char buffer[64];
    // The filler leaves no stray zero byte that could stand in for a terminator the call failed to
    // write.
    memset(buffer, 'x', sizeof(buffer));
    if (!ORXOsapiUtility_getUtcTime(buffer, size, &t, withDate, withFraction, withSeparators)) {
        return "<failed>";
    }
    return buffer;
}

TEST(OsapiUtcTime, RefusesShortBufferAndNull)
{
    char buffer[28] = "untouched";
    ORXNtpTime t = T(0, 0);
    // The full text takes 26 characters and a terminator, so it would fit in 28 bytes. The refusal
    // rests on a fixed minimum size, not on the length of the text.
    EXPECT_EQ(ORXOsapiUtility_getUtcTime(buffer, sizeof(buffer), &t, 1, 1, 1), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(ORXOsapiUtility_getUtcTime(nullptr, 64, &t, 1, 1, 1), 0);
    EXPECT_EQ(ORXOsapiUtility_getUtcTime(buffer, 64, nullptr, 1, 1, 1), 0);
    /* The logging form empties the buffer on failure. */
    EXPECT_EQ(ORXOsapiUtility_getUtcTimeForLogging(buffer, sizeof(buffer), &t), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(OsapiUtcTime, FractionAndRounding)
{
    /* A fraction close to a whole second converts to 1000000 us and carries. */
    EXPECT_EQ(utc(T(0, kFull), 1, 1, 1), "1970-01-01 00:00:01.000000");
    /* Without the fraction the nearest second is printed. */
    EXPECT_EQ(utc(T(10, 0x80000000u), 1, 0, 1), "1970-01-01 00:00:11");
    // 0x7FF00000 is just under half a second and rounds down, while exactly half, in the line
    // before, rounds up.
    EXPECT_EQ(utc(T(10, 0x7FF00000u), 1, 0, 1), "1970-01-01 00:00:10");
    ORXNtpTime t = T(1714571107, 0x20000000u);
    // This is the smallest size the call accepts, so the test also pins the lower bound. The
    // fraction 0x20000000 is one eighth of a second, printed as .125000.
    char buffer[ORX_OSAPI_UTILITY_UTC_TIME_BUFFER_MIN];
    ASSERT_EQ(ORXOsapiUtility_getUtcTimeForLogging(buffer, sizeof(buffer), &t), 1);
    EXPECT_STREQ(buffer, "2024-05-01 13:45:07.125000");
}

struct UtcFormat {
    int withDate, withSeparators;
    const char *dateFormat;
};

// Returns the first line date prints, without its newline, or an empty string on failure. The
// single quotes keep a format with a space in it as one shell argument.
std::string runDate(int64_t seconds, const char *format)
{
    std::string command = "date -u -d @" + std::to_string(seconds) + " '+" + format + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    char line[128] = "";
    if (fgets(line, sizeof(line), pipe) == nullptr) {
        line[0] = '\0';
    }
    pclose(pipe);
    std::string text = line;
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

/* Every flag combination over dates that test calendar edges (epoch, leap
 * day, before 1970, the top of the seconds range), judged by date -u. */
TEST(OsapiUtcTime, MatchesCoreutilsDate)
{
    if (access("/bin/date", X_OK) != 0 && access("/usr/bin/date", X_OK) != 0) {
        GTEST_SKIP() << "date is not installed";
    }
    // Among these, 86399 is the last second of the first day, 2147483648 is one past the signed
    // 32-bit range, 4294967295 equals kMax, and -2208988800 is the start of 1900.
    const int64_t stamps[] = {0, 86399, 951782400, 1714571107, 2147483648, 4294967295, -1, -2208988800};
    const UtcFormat formats[] = {
        {1, 1, "%Y-%m-%d %H:%M:%S"}, {1, 0, "%Y%m%d%H%M%S"}, {0, 1, "%H:%M:%S"}, {0, 0, "%H%M%S"}};
    for (int64_t s : stamps) {
        for (const UtcFormat &f : formats) {
            const std::string want = runDate(s, f.dateFormat);
            ASSERT_FALSE(want.empty()) << "date failed for " << s;
            EXPECT_EQ(utc(T(s, 0), f.withDate, 0, f.withSeparators), want) << s;
            // The fraction 0x40000000 is a quarter second and is printed with its dot even when
            // separators are off. It counts forward from the second below, so {-1, 0x40000000}
            // reads 23:59:59.250000.
            EXPECT_EQ(utc(T(s, 0x40000000u), f.withDate, 1, f.withSeparators), want + ".250000") << s;
        }
    }
}

} // namespace
