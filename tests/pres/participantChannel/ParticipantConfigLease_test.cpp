/* The configuration writers' lease: 200 % of the liveliness period as the
 * time arithmetic scales by a percentage (655/65536 for the division by
 * 100), so a little under twice the period. */
#include <gtest/gtest.h>

#include "pres/participantChannel/ParticipantConfigChannel.h"

namespace {

TEST(ParticipantConfigLease, IsTwoHundredPercentAsTheTimeScalingComputesIt)
{
    struct Case {
        ORXNtpTime period;
        double seconds; /* exact in binary */
    };
    const Case cases[] = {
        {{30, 0}, 59.967041015625},
        {{1, 0}, 1.9989013671875},
        {{0, 0}, 0.0},
        {{0, 0x80000000u}, 0.99945068359375}, /* half a second */
    };
    for (const Case &c : cases) {
        ORXNtpTime lease = {-5, 7};
        PRESParticipantConfigChannel_computeLease(&lease, &c.period);
        EXPECT_EQ(c.seconds, ORXNtpTime_toDouble(&lease)) << c.period.sec << "." << c.period.frac;
    }
}

TEST(ParticipantConfigLease, InfiniteStaysInfiniteAndOutOfRangeSaturates)
{
    ORXNtpTime period;
    ORXNtpTime_setInfinite(&period);
    ORXNtpTime lease = {0, 0};
    PRESParticipantConfigChannel_computeLease(&lease, &period);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&lease));

    period = ORXNtpTime{ORX_NTP_TIME_SEC_FINITE_MAX, 0};
    PRESParticipantConfigChannel_computeLease(&lease, &period);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&lease)) << "twice the largest finite time is not finite";

    period = ORXNtpTime{-1, 0};
    PRESParticipantConfigChannel_computeLease(&lease, &period);
    EXPECT_EQ(0, lease.sec);
    EXPECT_EQ(0u, lease.frac);
}

} // namespace
