/* What the files of the clock module share, and the pieces its tests reach. */
#ifndef clock_Clock_impl_h
#define clock_Clock_impl_h

#include <stdint.h>

namespace zeph::clock::detail {

/* 31 minus the number of significant bits of frequency (31 for 0): the
 * shift that brings a remainder below frequency close to the top of 32 bits. */
int32_t precisionShift(uint32_t frequency) noexcept;

/* The 2^-32 fraction of remainder / frequency (remainder < frequency) by the
 * clock's restoring division: the divisor is halved each step instead of the
 * remainder doubled, so the result can differ from the exact quotient by a
 * few units (1 / 10^7 gives 436, not 429). */
uint32_t restoringFraction(uint32_t remainder, uint32_t frequency, int32_t shift) noexcept;

/* The system's 32-bit millisecond tick count (CLOCK_MONOTONIC, wrapping
 * every 2^32 ms); the monotonic clock's default tick source. */
uint32_t systemTickCount(void *param) noexcept;

} // namespace zeph::clock::detail

#endif /* clock_Clock_impl_h */
