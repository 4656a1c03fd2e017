/* The mock clock: wraps a system, monotonic or high-resolution clock and can
 * be stopped, set and advanced, for tests and simulations.
 *
 * Record fields and who touches them:
 *   - slots, innerClock, innerKind: set at creation, read-only afterwards;
 *   - stopped: changed only by atomic exchange (any thread);
 *   - frozenTime and offset: changed by one controlling thread (stop,
 *     advance, setTime), read by every reader;
 *   - sequence: odd while the controlling thread changes frozenTime and
 *     offset, even otherwise.
 * frozenTime, offset and sequence are only ever accessed through
 * std::atomic_ref: readers copy both values between two equal, even reads of
 * the sequence, so they never see half of a change.
 *
 * Lifecycle: ORXMockClock_new, reads from any thread, control from one,
 * ORXMockClock_delete once no reader is left.
 */
#include "clock/Clock.h"

#include <atomic>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"

namespace {

struct MockValues {
    struct ORXNtpTime frozenTime;
    struct ORXNtpTime offset;
};

inline struct ORXMockClock *asMock(struct ORXClock *clock) noexcept
{
    return reinterpret_cast<struct ORXMockClock *>(clock);
}

/* The sequence lock needs no fences: values are loaded with acquire (the
 * sequence's re-read stays after them) and stored with release (the odd
 * sequence stays before them), so a reader that sees any part of a change
 * sees the odd or a later sequence when it re-reads. */
struct ORXNtpTime loadTime(struct ORXNtpTime &t) noexcept
{
    return {std::atomic_ref<int64_t>(t.sec).load(std::memory_order_acquire),
            std::atomic_ref<uint32_t>(t.frac).load(std::memory_order_acquire)};
}

void storeTime(struct ORXNtpTime &t, const struct ORXNtpTime &value) noexcept
{
    std::atomic_ref<int64_t>(t.sec).store(value.sec, std::memory_order_release);
    std::atomic_ref<uint32_t>(t.frac).store(value.frac, std::memory_order_release);
}

MockValues readValues(struct ORXMockClock *mock) noexcept
{
    std::atomic_ref<uint32_t> sequence(mock->sequence);
    for (;;) {
        const uint32_t before = sequence.load(std::memory_order_acquire);
        MockValues v = {loadTime(mock->frozenTime), loadTime(mock->offset)};
        if ((before & 1u) == 0 && sequence.load(std::memory_order_relaxed) == before) {
            return v;
        }
    }
}

/* Only the controlling thread writes, so the sequence needs no exchange. */
void writeValues(struct ORXMockClock *mock, const MockValues &v) noexcept
{
    std::atomic_ref<uint32_t> sequence(mock->sequence);
    const uint32_t s = sequence.load(std::memory_order_relaxed);
    sequence.store(s + 1u, std::memory_order_relaxed);
    storeTime(mock->frozenTime, v.frozenTime);
    storeTime(mock->offset, v.offset);
    sequence.store(s + 2u, std::memory_order_release);
}

int32_t exchangeStopped(struct ORXMockClock *mock, int32_t value) noexcept
{
    return std::atomic_ref<int32_t>(mock->stopped).exchange(value, std::memory_order_acq_rel);
}

int32_t mockGetTime(struct ORXClock *clock, struct ORXNtpTime *time) noexcept
{
    struct ORXMockClock *mock = asMock(clock);
    if (std::atomic_ref<int32_t>(mock->stopped).load(std::memory_order_acquire)) {
        *time = readValues(mock).frozenTime;
        return 1;
    }
    struct ORXNtpTime inner;
    if (!ORXClock_getTime(mock->innerClock, &inner)) {
        /* The inner clock has logged why; its output is not a time. */
        return 0;
    }
    const struct ORXNtpTime offset = readValues(mock).offset;
    ORXNtpTime_add(time, &inner, &offset);
    return 1;
}

struct ORXClock *newInnerClock(int32_t kind) noexcept
{
    switch (kind) {
    case ORX_MOCK_CLOCK_KIND_SYSTEM: return ORXSystemClock_new();
    case ORX_MOCK_CLOCK_KIND_MONOTONIC: return ORXMonotonicClock_new();
    case ORX_MOCK_CLOCK_KIND_HIGH_RESOLUTION: return ORXHighResolutionClock_new();
    default: return nullptr;
    }
}

void deleteInnerClock(int32_t kind, struct ORXClock *inner) noexcept
{
    switch (kind) {
    case ORX_MOCK_CLOCK_KIND_SYSTEM: ORXSystemClock_delete(inner); break;
    case ORX_MOCK_CLOCK_KIND_MONOTONIC: ORXMonotonicClock_delete(inner); break;
    case ORX_MOCK_CLOCK_KIND_HIGH_RESOLUTION: ORXHighResolutionClock_delete(inner); break;
    default: break;
    }
}

} // namespace

extern "C" {

struct ORXClock *ORXMockClock_new(const struct ORXMockClockProperty *property) noexcept
{
    const struct ORXMockClockProperty defaults = {0, ORX_MOCK_CLOCK_KIND_SYSTEM};
    if (property == nullptr) {
        property = &defaults;
    }
    struct ORXMockClock *mock = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&mock, struct ORXMockClock)) {
        ORXLog_paramMsg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_SYSTEM, nullptr,
                        __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "mock clock");
        return nullptr;
    }
    mock->parent.getTime = mockGetTime;
    mock->parent.getResolution = nullptr;
    mock->parent.reset = nullptr;
    mock->stopped = property->stopped != 0 ? 1 : 0;
    ORXNtpTime_setZero(&mock->offset);
    mock->innerKind = property->kind;
    mock->sequence = 0;
    mock->innerClock = newInnerClock(property->kind);
    if (mock->innerClock == nullptr) {
        /* An unknown kind has no clock to wrap: refused like a failed one. */
        ORXLog_paramMsg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_SYSTEM, nullptr,
                        __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "mock clock's internal clock");
        ORXMockClock_delete(&mock->parent);
        return nullptr;
    }
    if (!ORXClock_getTime(mock->innerClock, &mock->frozenTime)) {
        ORXLog_msg(ORXClockLog, ORX_LOG_MODULE_CLOCK, ORX_LOG_BIT_ERROR, ORX_CLOCK_SUBMODULE_MASK_SYSTEM, nullptr,
                   __func__, ORX_CLOCK_LOG_GET_TIME_FAILURE);
        ORXMockClock_delete(&mock->parent);
        return nullptr;
    }
    return &mock->parent;
}

void ORXMockClock_delete(struct ORXClock *clock) noexcept
{
    if (clock == nullptr) {
        return;
    }
    struct ORXMockClock *mock = asMock(clock);
    deleteInnerClock(mock->innerKind, mock->innerClock);
    *mock = ORXMockClock{};
    ORXOsapiHeap_freeStructure(mock);
}

int32_t ORXMockClock_start(struct ORXClock *clock) noexcept { return exchangeStopped(asMock(clock), 0) != 0 ? 1 : 0; }

int32_t ORXMockClock_stop(struct ORXClock *clock) noexcept
{
    struct ORXMockClock *mock = asMock(clock);
    struct ORXNtpTime now;
    if (mockGetTime(clock, &now)) {
        MockValues v = readValues(mock);
        v.frozenTime = now;
        writeValues(mock, v);
    }
    return exchangeStopped(mock, 1);
}

int32_t ORXMockClock_advance(struct ORXClock *clock, const struct ORXNtpTime *delta) noexcept
{
    struct ORXMockClock *mock = asMock(clock);
    int32_t wasRunning = 0;
    if (!std::atomic_ref<int32_t>(mock->stopped).load(std::memory_order_acquire)) {
        /* Freeze first, so that readers see either the old time or the
         * advanced one, never the inner clock with half of the change. */
        struct ORXNtpTime now;
        if (mockGetTime(clock, &now)) {
            MockValues v = readValues(mock);
            v.frozenTime = now;
            writeValues(mock, v);
        }
        wasRunning = exchangeStopped(mock, 1) == 0 ? 1 : 0;
    }
    MockValues v = readValues(mock);
    ORXNtpTime_add(&v.offset, &v.offset, delta);
    ORXNtpTime_add(&v.frozenTime, &v.frozenTime, delta);
    writeValues(mock, v);
    if (wasRunning) {
        exchangeStopped(mock, 0);
    }
    return 1;
}

int32_t ORXMockClock_advanceSeconds(struct ORXClock *clock, int64_t seconds) noexcept
{
    const struct ORXNtpTime delta = {seconds, 0};
    return ORXMockClock_advance(clock, &delta);
}

int32_t ORXMockClock_setTime(struct ORXClock *clock, const struct ORXNtpTime *time) noexcept
{
    struct ORXMockClock *mock = asMock(clock);
    if (!std::atomic_ref<int32_t>(mock->stopped).load(std::memory_order_acquire)) {
        return 0;
    }
    const struct ORXNtpTime frozen = readValues(mock).frozenTime;
    struct ORXNtpTime delta;
    ORXNtpTime_subtract(&delta, time, &frozen);
    return ORXMockClock_advance(clock, &delta);
}

} /* extern "C" */
