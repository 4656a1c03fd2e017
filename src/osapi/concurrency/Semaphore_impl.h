/* What the OS layer's lock and thread code share: the conversion of a time
 * value into whole milliseconds, the monotonic deadline built from it, the
 * calling thread's kernel id, the text of an errno value, and the record
 * behind a binary or counting semaphore. */
#ifndef osapi_concurrency_Semaphore_impl_h
#define osapi_concurrency_Semaphore_impl_h

#include <stddef.h>
#include <stdint.h>
#include <time.h>

struct ORXNtpTime;

/* A binary or counting semaphore: one 64-bit word, changed only by atomic
 * read-modify-write operations. Its low 32 bits are the count (0 ..
 * maxCount) and the futex word that takers sleep on while it is 0; its high
 * 32 bits count the takers that are waiting, or about to wait, in the
 * kernel. Give sees in one compare-exchange both the count it raises and
 * whether anyone waits, and afterwards touches nothing but the word's
 * address (the wake-up): a woken taker may delete the semaphore at once. */
struct ORXOsapiSemaphoreHandle {
    uint64_t word;     /* count | waiters << 32 */
    uint32_t maxCount; /* 1 for binary, 0x7FFFFFFF for counting */
};

namespace zeph::osapi::detail {

constexpr uint64_t kSemaphoreWaiterOne = (uint64_t)1 << 32;

/* The futex word inside a semaphore's word: its low half, which is the count. */
inline uint32_t *semaphoreFutexWord(struct ORXOsapiSemaphoreHandle *handle) noexcept
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (uint32_t *)(void *)&handle->word + 1;
#else
    return (uint32_t *)(void *)&handle->word;
#endif
}

/* "Wait for ever" in milliseconds. */
constexpr uint32_t kMillisecInfinite = 0xFFFFFFFFu;

/* A fraction of a second as milliseconds, rounded, by shifts only:
 * f * 1000 / 2^32 = (f - f/128 - f/64) / 2^22 to within 0.01 %, and 2^21 is
 * half a millisecond. Fractions close to 1 s give 1000, which the caller
 * carries into the seconds. */
inline uint32_t fracToMillisecRounded(uint32_t f) noexcept { return (f - f / 128u - f / 64u + (1u << 21)) >> 22; }

/* A semaphore time-out in milliseconds: kMillisecInfinite for null, for
 * seconds of 0xFFFFFFFF and more, and for totals that reach 0xFFFFFFFF;
 * otherwise at least 1, so a zero or negative time-out still waits 1 ms. */
uint32_t timeoutToMillisec(const struct ORXNtpTime *timeout) noexcept;

/* The monotonic clock plus a number of milliseconds (below infinite). */
struct timespec monotonicDeadline(uint32_t milliseconds) noexcept;

/* The kernel id of the calling thread (cached per thread). */
uint32_t currentThreadId() noexcept;

/* The text of an errno value, into buffer (always terminated). */
const char *osErrorText(int code, char *buffer, size_t size) noexcept;

} // namespace zeph::osapi::detail

#endif /* osapi_concurrency_Semaphore_impl_h */
