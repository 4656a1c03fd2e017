// Time arithmetic of the collator: sums and differences at the edges of the
// seconds range under each saturation mode.
#include <gtest/gtest.h>

#include "pres/collator/CollatorTime.h"

namespace {

// Seconds at kMax together with the fraction at kFracMax are the infinite time in the cases below;
// kMax with fraction 0 is the largest clamped result and still finite.
constexpr int64_t kMax = ORX_NTP_TIME_SEC_MAX;
constexpr int64_t kMin = ORX_NTP_TIME_SEC_MIN;
constexpr uint32_t kFracMax = ORX_NTP_TIME_FRAC_MAX;

struct Case {
    const char *name;
    ORXNtpTime a;
    ORXNtpTime b;
    // Non-zero asks for a - b, zero for a + b.
    int32_t subtract;
    int32_t mode;
    ORXNtpTime expected;
};

TEST(CollatorTimeTest, CombinesAndSaturatesByMode)
{
    const int32_t CLAMP = PRES_CST_READER_COLLATOR_TIME_CLAMP;
    const int32_t ABSORB = PRES_CST_READER_COLLATOR_TIME_INFINITE_ABSORBS;
    const int32_t FLOOR = PRES_CST_READER_COLLATOR_TIME_FLOOR_ZERO;
    // The first case shows the borrow: for {10, 1} - {3, 2} the fraction 1 - 2 wraps to 0xFFFFFFFF
    // and takes one second, so 10 - 3 - 1 leaves 6. The cases near kMin and kMax check that such a
    // carry or borrow cannot slip past the clamp.
    const Case cases[] = {
        {"plain difference with borrow", {10, 1}, {3, 2}, 1, CLAMP, {6, 0xFFFFFFFFu}},
        {"plain sum with carry", {1, 0x80000000u}, {2, 0x80000000u}, 0, CLAMP, {4, 0}},
        {"difference below the range clamps", {-kMax + 1, 0}, {5, 0}, 1, CLAMP, {kMin, 0}},
        {"borrow at the lower clamp leaves fraction 0", {kMin, 0}, {0, 1}, 1, CLAMP, {kMin, 0}},
        {"borrow one above the clamp takes a second", {kMin + 1, 0}, {0, 1}, 1, CLAMP, {kMin, 0xFFFFFFFFu}},
        {"infinite tolerance borrows below the source time", {100, 0}, {kMax, kFracMax}, 1, CLAMP, {100 - kMax - 1, 1}},
        {"64-bit overflow still clamps", {INT64_MAX, 0}, {-1, 0}, 1, CLAMP, {kMax, 0}},
        {"sum above the range clamps", {kMax - 1, 0}, {5, 0}, 0, CLAMP, {kMax, 0}},
        {"carry at the upper clamp keeps the fraction maximal",
         {kMax, 0xF0000000u},
         {0, 0x20000000u},
         0,
         CLAMP,
         {kMax, kFracMax}},
        {"infinite lifespan makes an infinite sum", {50, 7}, {kMax, kFracMax}, 0, ABSORB, {kMax, kFracMax}},
        {"infinite minuend stays infinite", {kMax, kFracMax}, {50, 0}, 1, ABSORB, {kMax, kFracMax}},
        {"finite sum is plain when absorbing", {50, 0}, {10, 5}, 0, ABSORB, {60, 5}},
        {"infinite subtrahend is not absorbed", {50, 0}, {kMax, 0}, 1, ABSORB, {-kMax + 50, 0}},
        {"negative elapsed time floors to zero", {5, 0}, {7, 0}, 1, FLOOR, {0, 0}},
        {"negative fraction-only elapsed time floors to zero", {5, 0}, {5, 1}, 1, FLOOR, {0, 0}},
        {"positive elapsed time is exact", {7, 3}, {5, 1}, 1, FLOOR, {2, 2}},
        {"unknown mode acts as clamp", {-kMax + 1, 0}, {5, 0}, 1, 99, {kMin, 0}},
    };
    for (const Case &c : cases) {
        // Starts with values that no case expects, so a result left unwritten fails the
        // comparison.
        ORXNtpTime r{123, 456};
        PRESCstReaderCollatorTime_combine(&r, &c.a, &c.b, c.subtract, c.mode);
        EXPECT_EQ(r.sec, c.expected.sec) << c.name;
        EXPECT_EQ(r.frac, c.expected.frac) << c.name;
    }
}

// The borrow must be settled before the answer overwrites the operand. Here the fraction becomes
// 0xFFFFFFFF and the seconds 10 - 1 - 1 = 8; if the new fraction were stored first and then
// compared with b's, no borrow would be seen and the seconds would come out as 9.
TEST(CollatorTimeTest, AnswerMayAliasAnOperand)
{
    ORXNtpTime a{10, 0x80000000u};
    const ORXNtpTime b{1, 0x80000001u};
    PRESCstReaderCollatorTime_combine(&a, &a, &b, 1, PRES_CST_READER_COLLATOR_TIME_CLAMP);
    EXPECT_EQ(a.sec, 8);
    EXPECT_EQ(a.frac, 0xFFFFFFFFu);
}

} // namespace
