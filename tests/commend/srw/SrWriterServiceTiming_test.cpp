/* Keep-duration, sample-separation and send-window arithmetic at the bounds
 * where narrow products used to wrap. */
#include <gtest/gtest.h>

#include <string>

#include "commend/srw/SrWriterServiceTiming.h"

namespace {

// Checks the pure arithmetic behind the writer's timing and window sizes against tables of exact
// expected values, with no service or database involved. Times are whole seconds plus a fraction
// in units of 2^-32 s, and factors are percentages. Each parameterized test calls its function
// once per table row, and the row's name becomes the test's name and the failure text. The rows
// sit around the limits: infinite, negative and zero input, products beyond 32 or 64 bits, and
// results that must be held at a bound.
ORXNtpTime t(int64_t sec, uint32_t frac) { return ORXNtpTime{sec, frac}; }
const ORXNtpTime kInfinite = ORX_NTP_TIME_INFINITE_INITIALIZER;
// 2^32 / 1000 is 4294967.296, cut to 4294967, which is 0x418937.
const ORXNtpTime kOneMs = {0, 0x418937};
/* The cases' own names are identifiers already. */
const auto byName = [](const auto &info) { return std::string(info.param.name); };

// The smallest separation the service gives. It uses the service's own constant, so the expected
// values follow if that changes.
const ORXNtpTime kHundredMicro = {0, COMMEND_SR_WRITER_SERVICE_SAMPLE_MIN_SEPARATION_FRACTION};

// Seconds and fraction are compared apart, so a failure shows which half is wrong.
void expectTime(const ORXNtpTime &expected, const ORXNtpTime &actual, const std::string &what)
{
    EXPECT_EQ(expected.sec, actual.sec) << what;
    EXPECT_EQ(expected.frac, actual.frac) << what;
}

struct KeepCase {
    const char *name;
    ORXNtpTime minimum;
    ORXNtpTime maximum;
    // With 0 the range is ignored and the minimum is the answer, even when the maximum is lower or
    // the minimum is infinite.
    int32_t adaptive;
    ORXNtpTime expected;
};

class InitialKeepDuration : public ::testing::TestWithParam<KeepCase> {};

// For 0 to 131071 s the middle is 65535.5 s, hence the fraction 0x80000000. An odd fraction loses
// its last bit when halved: 0xFFFFFFFF gives 0x7FFFFFFF. A maximum below the minimum, or an
// infinite one, leaves no usable midpoint, so the minimum is taken.
TEST_P(InitialKeepDuration, StartsAtTheMidpointOrTheMinimum)
{
    const KeepCase &c = GetParam();
    // A value no row expects, so a function that returns without storing its answer fails.
    ORXNtpTime answer = {-7, 7};
    COMMENDSrWriterService_initialKeepDuration(&answer, &c.minimum, &c.maximum, c.adaptive);
    expectTime(c.expected, answer, c.name);
}

/* Midpoints of 32.32 values: (max - min) / 2 exactly, added to min. The
 * 36-hour rows are where a 64-bit product with 50 x 655 used to wrap. */
const KeepCase kKeepCases[] = {
    {"defaults_1ms_1s", kOneMs, t(1, 0), 1, t(0, 0x418937u + (0xFFFFFFFFu - 0x418937u + 1u) / 2u)},
    {"not_adaptive_takes_minimum", kOneMs, t(1, 0), 0, kOneMs},
    {"equal_bounds", t(5, 0), t(5, 0), 1, t(5, 0)},
    {"maximum_below_minimum", t(5, 0), t(2, 0), 1, t(5, 0)},
    {"just_below_36h", t(0, 0), t(131071, 0), 1, t(65535, 0x80000000u)},
    {"at_36h", t(0, 0), t(131072, 0), 1, t(65536, 0)},
    {"forty_hours", t(0, 0), t(144000, 0), 1, t(72000, 0)},
    {"largest_finite", t(0, 0), t(0xFFFFFFFE, 0xFFFFFFFFu), 1, t(0x7FFFFFFF, 0x7FFFFFFFu)},
    {"long_bounds_both", t(100000, 0), t(300000, 0), 1, t(200000, 0)},
    {"infinite_maximum_starts_low", t(3, 0), kInfinite, 1, t(3, 0)},
    {"infinite_minimum", kInfinite, kInfinite, 1, kInfinite},
    {"infinite_minimum_not_adaptive", kInfinite, t(1, 0), 0, kInfinite},
};
// GoogleTest needs the generated names to be unique and made of letters, digits and underscores,
// so a new row's name must be too.
INSTANTIATE_TEST_SUITE_P(Bounds, InitialKeepDuration, ::testing::ValuesIn(kKeepCases), byName);

TEST(SrWriterServiceTiming, ScaleDurationSaturatesAndKeepsInfinite)
{
    ORXNtpTime out;
    // 150 % of 0xF0000000 s is 0x168000000 s, more than 32 bits of seconds can hold, so the result
    // becomes infinite instead of wrapping to a short time.
    const ORXNtpTime big = t(0xF0000000, 0);
    COMMENDSrWriterService_scaleDuration(&out, &big, 150);
    expectTime(kInfinite, out, "past the finite range is infinite");
    COMMENDSrWriterService_scaleDuration(&out, &kInfinite, 50);
    expectTime(kInfinite, out, "infinite stays infinite");
    const ORXNtpTime hundredThousand = t(100000, 0);
    COMMENDSrWriterService_scaleDuration(&out, &hundredThousand, 95);
    expectTime(t(95000, 0), out, "95 % of a long duration, no wrap");
    COMMENDSrWriterService_scaleDuration(&out, &hundredThousand, INT32_MAX);
    expectTime(kInfinite, out, "largest factor");
    // Negative factors and negative durations both end at zero, so no negative time comes out.
    COMMENDSrWriterService_scaleDuration(&out, &hundredThousand, -5);
    expectTime(t(0, 0), out, "negative factor");
    const ORXNtpTime negative = t(-3, 0);
    COMMENDSrWriterService_scaleDuration(&out, &negative, 150);
    expectTime(t(0, 0), out, "negative duration");
}

struct SeparationCase {
    const char *name;
    ORXNtpTime keep;
    // Zero and -1 both mean there is nothing to divide by, and the answer is the floor.
    int32_t maxSamples;
    ORXNtpTime expected;
};

class SampleMinSeparation : public ::testing::TestWithParam<SeparationCase> {};

// One second over 4 samples is 0x40000000, a quarter second. One millisecond over 1000 samples
// would be a microsecond, so the floor replaces it. Seconds and fraction are divided as one value:
// 0x30000 s over 2 is 0x18000 s, and low fraction bits survive. An infinite keep duration stays
// infinite.
TEST_P(SampleMinSeparation, DividesTheWholeValueWithAFloor)
{
    const SeparationCase &c = GetParam();
    ORXNtpTime answer = {-7, 7};
    COMMENDSrWriterService_sampleMinSeparation(&answer, &c.keep, c.maxSamples);
    expectTime(c.expected, answer, c.name);
}

const SeparationCase kSeparationCases[] = {
    {"unlimited", t(1, 0), -1, kHundredMicro},
    {"zero_samples", t(1, 0), 0, kHundredMicro},
    {"quotient_below_floor", kOneMs, 1000, kHundredMicro},
    {"quotient_at_floor", t(0, COMMEND_SR_WRITER_SERVICE_SAMPLE_MIN_SEPARATION_FRACTION * 4u), 4, kHundredMicro},
    {"one_second_by_four", t(1, 0), 4, t(0, 0x40000000u)},
    {"seconds_above_16_bits", t(0x30000, 0), 2, t(0x18000, 0)},
    {"fraction_bits_below_16_kept", t(0, 0x7FFFFFFEu), 2, t(0, 0x3FFFFFFFu)},
    {"one_sample", t(7, 5), 1, t(7, 5)},
    {"infinite_keep", kInfinite, 10, kInfinite},
};
INSTANTIATE_TEST_SUITE_P(Bounds, SampleMinSeparation, ::testing::ValuesIn(kSeparationCases), byName);

struct WindowCase {
    const char *name;
    int32_t size;
    int32_t factor;
    // One number serves both calls, as the ceiling when increasing and the floor when decreasing,
    // so many rows show a clamped value in one column.
    int32_t bound;
    int32_t increased; /* bound as maximum */
    int32_t decreased; /* bound as minimum */
};

class SendWindow : public ::testing::TestWithParam<WindowCase> {};

// 256 at 105 % is 268.8, cut to 268; the decrease is then raised to its floor of 1000. For 10 the
// cut result would be 10 again, so an increase adds at least one and gives 11, else a small window
// could never grow. At INT32_MAX that extra one must not overflow.
TEST_P(SendWindow, ScalesInSixtyFourBits)
{
    const WindowCase &c = GetParam();
    EXPECT_EQ(c.increased, COMMENDSrWriterService_increaseSendWindow(c.size, c.factor, c.bound)) << c.name;
    EXPECT_EQ(c.decreased, COMMENDSrWriterService_decreaseSendWindow(c.size, c.factor, c.bound)) << c.name;
}

/* 20452 x 105 and friends: 32-bit products wrapped above about 20 million. */
const WindowCase kWindowCases[] = {
    {"default_growth", 256, 105, 1000, 268, 1000},
    {"growth_at_least_one", 10, 105, 1000, 11, 1000},
    {"capped_at_maximum", 990, 105, 1000, 1000, 1039},
    {"twenty_million_grows", 21000000, 105, INT32_MAX, 22050000, INT32_MAX},
    {"thirty_million_halves", 30000000, 50, 1, 1, 15000000},
    {"product_past_int32_saturates", 1500000000, 200, INT32_MAX, INT32_MAX, INT32_MAX},
    {"largest_window_stays", INT32_MAX, 105, INT32_MAX, INT32_MAX, INT32_MAX},
    {"decrease_raised_to_minimum", 300, 50, 256, 256, 256},
};
INSTANTIATE_TEST_SUITE_P(Bounds, SendWindow, ::testing::ValuesIn(kWindowCases), byName);

TEST(SrWriterServiceTiming, ScaleSendWindowSaturatesBothWays)
{
    EXPECT_EQ(INT32_MAX, COMMENDSrWriterService_scaleSendWindow(INT32_MAX, INT32_MAX));
    EXPECT_EQ(INT32_MIN, COMMENDSrWriterService_scaleSendWindow(INT32_MIN, INT32_MAX));
    // The product is 2205000000, already above INT32_MAX, although the result after dividing by
    // 100 fits easily.
    EXPECT_EQ(22050000, COMMENDSrWriterService_scaleSendWindow(21000000, 105));
}

/* The window a sample size allows: 8 MiB of samples, within [64, 256]. */
TEST(SrWriterServiceTiming, SendWindowLimitHoldsTheBytesWithinTheBounds)
{
    const struct {
        int32_t bytes;
        int32_t limit;
    } cases[] = {
        {0, 256},        /* nothing written: the maximum */
        {-1, 256},       /* not a size */
        {64, 256},       /* small samples: the maximum */
        {32768, 256},    /* exactly the maximum's worth */
        {32769, 255},    /* just over: one fewer */
        {65536, 128},    /* halfway */
        {131072, 64},    /* exactly the minimum's worth */
        {1 << 20, 64},   /* never below the minimum */
        {INT32_MAX, 64}, /* no overflow */
    };
    for (const auto &c : cases) {
        // 8 MiB is 8388608 bytes: over 32768 that is 256, over 32769 it is cut to 255, and over 1
        // MiB it is 8, which the minimum raises to 64.
        EXPECT_EQ(c.limit, COMMENDSrWriterService_sendWindowLimit(64, 256, c.bytes)) << c.bytes;
    }
}

TEST(SrWriterServiceTiming, AddUnsignedCheckedStoresOnlyWhatFits)
{
    uint32_t sum = 77;
    // The largest sum that still fits; it also replaces the 77, showing that success stores.
    EXPECT_EQ(1, COMMENDSrWriterService_addUnsignedChecked(&sum, 0xFFFFFFFEu, 1u));
    EXPECT_EQ(0xFFFFFFFFu, sum);
    EXPECT_EQ(0, COMMENDSrWriterService_addUnsignedChecked(&sum, 0xFFFFFFFFu, 1u));
    // A wrapped sum would have left 0 here.
    EXPECT_EQ(0xFFFFFFFFu, sum) << "nothing stored on overflow";
}

} // namespace
