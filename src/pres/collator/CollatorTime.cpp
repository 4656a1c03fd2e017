/* Time arithmetic of the collator (see CollatorTime.h). */
#include "pres/collator/CollatorTime.h"

extern "C" {

void PRESCstReaderCollatorTime_combine(struct ORXNtpTime *answer, const struct ORXNtpTime *a,
                                       const struct ORXNtpTime *b, int32_t subtract, int32_t mode) noexcept
{
    // When subtracting, an infinite b does not absorb; it goes through the ordinary clamped
    // arithmetic.
    if (mode == PRES_CST_READER_COLLATOR_TIME_INFINITE_ABSORBS &&
        (ORXNtpTime_isInfinite(a) || (!subtract && ORXNtpTime_isInfinite(b)))) {
        ORXNtpTime_setInfinite(answer);
        return;
    }
    // Built in a local because answer may alias a or b, whose fractions are still read after the
    // seconds are set.
    struct ORXNtpTime result;
    result.sec = ORXNtpTime_clampSeconds(a->sec, b->sec, subtract);
    if (subtract) {
        result.frac = a->frac - b->frac;
        // The fraction has wrapped: 5.25 - 2.5 gives seconds 3 and fraction .75, so one second is
        // taken back for 2.75.
        if (a->frac < b->frac) { /* borrow */
            if (result.sec <= ORX_NTP_TIME_SEC_MIN) {
                result.frac = 0;
            } else {
                --result.sec;
            }
        }
    } else {
        result.frac = a->frac + b->frac;
        if (result.frac < a->frac) { /* carry */
            if (result.sec >= ORX_NTP_TIME_SEC_MAX) {
                result.frac = ORX_NTP_TIME_FRAC_MAX;
            } else {
                ++result.sec;
            }
        }
    }
    // Testing seconds is enough, since a borrow makes any negative result's seconds negative: 1.25
    // - 1.5 is held as -1 plus .75.
    if (mode == PRES_CST_READER_COLLATOR_TIME_FLOOR_ZERO && result.sec < 0) {
        ORXNtpTime_setZero(&result);
    }
    *answer = result;
}

} // extern "C"
