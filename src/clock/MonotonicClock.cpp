/* The monotonic clock: a 32-bit millisecond tick count, extended past its
 * wrap every 2^32 ms (about 49.7 days) by a rollover offset.
 *
 * Record fields and who touches them:
 *   - slots, epochRange, resolution, frequency, mutex, tickFunction/Param:
 *     set at creation, read-only afterwards;
 *   - rolloverOffset and rolloverGeneration: written only under the mutex,
 *     read by every reader without it;
 *   - lastSeconds: written by every reader.
 * The last three are only ever accessed through std::atomic_ref.
 *
 * Reads are a sequence lock on the generation, without fences: a reader
 * takes the generation (acquire), the last seconds, the tick count and the
 * offset (acquire loads, so the generation's re-read cannot move before
 * them), and keeps the result only if the generation is unchanged and not -1
 * (the writer's "busy" mark). The writer sets -1, then stores the new offset
 * with release (so a reader that sees any part of it also sees -1 or later
 * when it re-reads), then the next generation (release). A reader that saw
 * the same generation before and after therefore read one consistent offset.
 *
 * A time below the last seconds returned can only come from a wrap of the
 * tick count: the reader loads lastSeconds (acquire) before it reads the
 * tick count, and whoever stored it read its tick count before the store, so
 * without a wrap the count read now is the later one. The reader that sees
 * it takes the mutex, and adds one epoch range to the offset only if the
 * generation is still the one its time was computed with: of several readers
 * seeing the same wrap, the first applies it and the others only correct
 * their own value.
 *
 * Lifecycle: ORXMonotonicClock_new, any number of concurrent reads,
 * ORXMonotonicClock_delete once no reader is left.
 */
#include "clock/Clock.h"

#include <time.h>

#include <atomic>

#include "clock/Clock_impl.h"
#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"

namespace {

constexpr int32_t kGenerationBusy = -1;

const struct ORXNtpTime kEpochRange = {ORX_MONOTONIC_CLOCK_EPOCH_RANGE_SEC, ORX_MONOTONIC_CLOCK_EPOCH_RANGE_FRAC};

int32_t monotonicGetResolution(struct ORXClock *, struct ORXNtpTime *) noexcept { return 0; }

int32_t monotonicReset(struct ORXClock *clock) noexcept
{
    struct ORXMonotonicClock *mc = reinterpret_cast<struct ORXMonotonicClock *>(clock);
    std::atomic_ref<int64_t>(mc->rolloverOffset.sec).store(0, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(mc->rolloverOffset.frac).store(0, std::memory_order_relaxed);
    std::atomic_ref<int64_t>(mc->lastSeconds).store(0, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(mc->rolloverGeneration).store(0, std::memory_order_release);
    return 1;
}

} // namespace

namespace zeph::clock::detail {

uint32_t systemTickCount(void *) noexcept
{
    struct timespec now = {0, 0};
    /* CLOCK_MONOTONIC cannot fail for a valid clock id and buffer. */
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms); /* wraps every 2^32 ms, as a tick count does */
}

} // namespace zeph::clock::detail

extern "C" {

int32_t ORXMonotonicClockUtility_isSupported(void) noexcept { return 1; }

struct ORXClock *ORXMonotonicClock_new(void) noexcept
{
    struct ORXMonotonicClock *clock = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&clock, struct ORXMonotonicClock)) {
        ORXLog_paramMsg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_MONOTONIC,
                        nullptr, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "ORXMonotonicClock (%zu bytes)",
                        sizeof(struct ORXMonotonicClock));
        return nullptr;
    }
    clock->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (clock->mutex == nullptr) {
        ORXLog_paramMsg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_MONOTONIC,
                        nullptr, __func__, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Clock mutex");
        ORXMonotonicClock_delete(&clock->parent);
        return nullptr;
    }
    clock->parent.getTime = ORXMonotonicClock_getTime;
    clock->parent.getResolution = monotonicGetResolution;
    clock->parent.reset = monotonicReset;
    clock->epochRange = kEpochRange;
    clock->resolution.sec = 0;
    clock->resolution.frac = ORX_NTP_TIME_FRAC_PER_MSEC;
    clock->frequency = 1000;
    clock->tickFunction = zeph::clock::detail::systemTickCount;
    clock->tickParam = nullptr;
    ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_LOCAL, ORX_CLOCK_SUBMODULE_MASK_MONOTONIC, nullptr,
               __func__, CLOCK_LOG_INIT_xXd, static_cast<unsigned>(clock->epochRange.sec), clock->epochRange.frac,
               static_cast<int>(clock->frequency));
    return &clock->parent;
}

void ORXMonotonicClock_delete(struct ORXClock *clock) noexcept
{
    if (clock == nullptr) {
        return;
    }
    struct ORXMonotonicClock *mc = reinterpret_cast<struct ORXMonotonicClock *>(clock);
    ORXOsapiSemaphore_delete(mc->mutex);
    *mc = ORXMonotonicClock{};
    ORXOsapiHeap_freeStructure(mc);
}

int32_t ORXMonotonicClock_getTime(struct ORXClock *clock, struct ORXNtpTime *time) noexcept
{
    struct ORXMonotonicClock *mc = reinterpret_cast<struct ORXMonotonicClock *>(clock);
    std::atomic_ref<int32_t> generation(mc->rolloverGeneration);
    std::atomic_ref<int64_t> lastSeconds(mc->lastSeconds);
    std::atomic_ref<int64_t> offsetSec(mc->rolloverOffset.sec);
    std::atomic_ref<uint32_t> offsetFrac(mc->rolloverOffset.frac);

    int32_t g;
    int64_t last;
    struct ORXNtpTime t;
    for (;;) {
        g = generation.load(std::memory_order_acquire);
        last = lastSeconds.load(std::memory_order_acquire);
        const uint32_t ms = mc->tickFunction(mc->tickParam);
        /* Acquire loads keep the generation re-read below after them. */
        const struct ORXNtpTime offset = {offsetSec.load(std::memory_order_acquire),
                                          offsetFrac.load(std::memory_order_acquire)};
        if (g != kGenerationBusy && generation.load(std::memory_order_relaxed) == g) {
            ORXNtpTime_packFromMillisec(&t, ms);
            ORXNtpTime_add(&t, &t, &offset);
            break;
        }
    }

    if (t.sec < last) {
        /* The tick count wrapped since the last time returned. */
        if (ORXOsapiSemaphore_take(mc->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            ORXLog_paramMsg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_MONOTONIC,
                            nullptr, __func__, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Clock mutex");
            return 0;
        }
        if (generation.load(std::memory_order_relaxed) == g) {
            generation.store(kGenerationBusy, std::memory_order_relaxed);
            struct ORXNtpTime offset = {offsetSec.load(std::memory_order_relaxed),
                                        offsetFrac.load(std::memory_order_relaxed)};
            ORXNtpTime_add(&offset, &offset, &kEpochRange);
            /* Release stores: the busy mark above is visible to any reader
             * that sees either half of the new offset. */
            offsetSec.store(offset.sec, std::memory_order_release);
            offsetFrac.store(offset.frac, std::memory_order_release);
            /* Never -1 again, even after 2^32 wraps. */
            int32_t next = static_cast<int32_t>(static_cast<uint32_t>(g) + 1u);
            if (next == kGenerationBusy) {
                next = 0;
            }
            generation.store(next, std::memory_order_release);
            ORXLog_paramMsg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_DEBUG, ORX_CLOCK_SUBMODULE_MASK_MONOTONIC,
                            nullptr, __func__, ORX_LOG_EMPTY_TEMPLATE, "Clock rollover (%llu, %u) + (%llu, %u)",
                            static_cast<unsigned long long>(t.sec), t.frac,
                            static_cast<unsigned long long>(kEpochRange.sec), kEpochRange.frac);
        }
        ORXNtpTime_add(&t, &t, &kEpochRange);
        if (ORXOsapiSemaphore_give(mc->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            ORXLog_paramMsg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_MONOTONIC,
                            nullptr, __func__, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Clock mutex");
            return 0;
        }
    }

    lastSeconds.store(t.sec, std::memory_order_release);
    if (t.sec < 0) {
        ORXLog_paramMsg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_MONOTONIC,
                        nullptr, __func__, ORX_LOG_FAILURE_TEMPLATE, "Time is negative (%llu, %u)",
                        static_cast<unsigned long long>(t.sec), t.frac);
        return 0;
    }
    *time = t;
    return 1;
}

} /* extern "C" */
