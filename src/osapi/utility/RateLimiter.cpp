/* Fixed-window rate limiter (see RateLimiter.h).
 *
 * state packs the window number (nowNs / periodNs) above 24 bits of count.
 * A caller reads the word; in a later window it installs (window, 1), in
 * the same window it adds 1 while the count is below the burst; either by
 * compare-and-swap, retrying when another thread changed the word. So the
 * count of a window only grows, by one per admitted line, and never passes
 * the burst. A window number runs past 40 bits only after 2^40 periods
 * (35,000 years of 1 s), and a burst is at most 2^24 - 1.
 */
#include "osapi/utility/RateLimiter.h"

#include <atomic>

#include "osapi/utility/Time.h"

namespace {

constexpr unsigned kCountBits = 24;
constexpr uint64_t kCountMask = (UINT64_C(1) << kCountBits) - 1;

} // namespace

struct ORXOsapiRateLimiter ORXOsapiRateLimiter_g_malformedInput = ORX_OSAPI_RATE_LIMITER_INITIALIZER(
    ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST, ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_PERIOD_NS);

int32_t ORXOsapiRateLimiter_admitAt(struct ORXOsapiRateLimiter *self, uint64_t nowNs, uint64_t *refusedOut) noexcept
{
    if (self == nullptr || self->periodNs == 0) {
        return 0;
    }
    const uint64_t burst = self->burst < kCountMask ? self->burst : kCountMask;
    const uint64_t window = (nowNs / self->periodNs) << kCountBits;
    std::atomic_ref<uint64_t> state(self->state);
    std::atomic_ref<uint64_t> refused(self->refused);
    uint64_t seen = state.load(std::memory_order_relaxed);
    for (;;) {
        uint64_t next;
        if ((seen & ~kCountMask) != window) {
            if (burst == 0) {
                break;
            }
            next = window | 1u;
        } else if ((seen & kCountMask) < burst) {
            next = seen + 1;
        } else {
            break;
        }
        if (state.compare_exchange_weak(seen, next, std::memory_order_relaxed)) {
            const uint64_t left = refused.exchange(0, std::memory_order_relaxed);
            if (refusedOut != nullptr) {
                *refusedOut = left;
            }
            return 1;
        }
    }
    refused.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int32_t ORXOsapiRateLimiter_admit(struct ORXOsapiRateLimiter *self, uint64_t *refusedOut) noexcept
{
    return ORXOsapiRateLimiter_admitAt(self, ORXOsapiUtility_gethrtime(), refusedOut);
}
