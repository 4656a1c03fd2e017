/* Time arithmetic of the collator: one routine for every sum and difference
 * of times and durations the collator clamps, with the clamp named by a mode.
 *
 * Seconds always stay within -0xFFFFFFFF .. 0xFFFFFFFF (the range of a time
 * value); the modes say what happens at the edges:
 * - CLAMP: plain clamp of the seconds; a fraction borrow at the lower clamp
 *   leaves the fraction 0, a carry at the upper clamp leaves it at its
 *   maximum. Used for a source timestamp minus its tolerance and for the
 *   time a remote writer has been inactive.
 * - INFINITE_ABSORBS: as CLAMP, but an infinite operand (seconds above
 *   0xFFFFFFFF - 1, see ORXNtpTime_isInfinite) makes an infinite result. Used
 *   for reception time plus lifespan, where an infinite lifespan never ends.
 * - FLOOR_ZERO: as CLAMP, but a negative result becomes zero. Used for
 *   elapsed times, so a clock stepping back never yields a negative age.
 */
#ifndef pres_collator_CollatorTime_h
#define pres_collator_CollatorTime_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

#define PRES_CST_READER_COLLATOR_TIME_CLAMP 0
#define PRES_CST_READER_COLLATOR_TIME_INFINITE_ABSORBS 1
#define PRES_CST_READER_COLLATOR_TIME_FLOOR_ZERO 2

/* answer = a + b, or a - b with `subtract`, under `mode`. answer may alias a
 * or b. An unknown mode acts as CLAMP. */
ORXDllExport void PRESCstReaderCollatorTime_combine(struct ORXNtpTime *answer, const struct ORXNtpTime *a,
                                                    const struct ORXNtpTime *b, int32_t subtract,
                                                    int32_t mode) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorTime_h */
