/* The monitoring globals and their locks (see DdsMonitoring.h).
 *
 * Every lock is a binary semaphore, so that a take can be bounded by a
 * time-out (the osapi mutex kind waits for ever). The state and the user
 * count share one atomic word; the sets change only in enable and
 * disable, while the state is busy, which no lock call passes. */
#include "zephc/DdsMonitoring.h"
#include "zephc/ZephcSupport.h"

#include <atomic>

#include "log/common/LogTemplates.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Time.h"
#include "pres/PresLog.h"

namespace {

constexpr uint32_t STATE_OFF = 0;
constexpr uint32_t STATE_ON = 1;
constexpr uint32_t STATE_DISABLING = 2;
constexpr uint32_t STATE_BUSY = 3; /* the sets being made or freed */
constexpr uint32_t STATE_SHIFT = 24;
constexpr uint32_t USERS_MASK = (1u << STATE_SHIFT) - 1;
constexpr uint32_t LOCK_SET_MAX = 1024;

ORX_MonitoringGlobals g_globals{};

std::atomic_ref<uint32_t> accessOf(ORX_MonitoringGlobals *g) { return std::atomic_ref<uint32_t>(g->access); }

constexpr uint32_t word(uint32_t state, uint32_t users) { return state << STATE_SHIFT | users; }

/* Counts the caller in when the state lets it take a lock. */
bool enter(ORX_MonitoringGlobals *g, bool requireEnabled)
{
    uint32_t w = accessOf(g).load();
    for (;;) {
        const uint32_t state = w >> STATE_SHIFT;
        const bool open = state == STATE_ON || (state == STATE_DISABLING && !requireEnabled);
        if (!open || (w & USERS_MASK) == USERS_MASK) return false;
        if (accessOf(g).compare_exchange_weak(w, w + 1)) return true;
    }
}

void leave(ORX_MonitoringGlobals *g) { accessOf(g).fetch_sub(1); }

void freeLockSet(ORX_MonitoringLockSet *set)
{
    if (set->locks != nullptr) {
        for (uint32_t i = 0; i < set->count; ++i) ORXOsapiSemaphore_delete(set->locks[i]);
        ORXOsapiHeap_freeArray(set->locks);
    }
    set->locks = nullptr;
    set->count = 0;
}

struct ORXOsapiSemaphore *newLock()
{
    ORXOsapiSemaphoreProperty property{0, 1}; /* available */
    return ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, &property);
}

bool makeLockSet(ORX_MonitoringLockSet *set, uint32_t count)
{
    if (!ORXOsapiHeap_allocateArray(&set->locks, count, struct ORXOsapiSemaphore *)) return false;
    /* Counted as made, so that a failure frees only what exists. */
    for (set->count = 0; set->count < count; ++set->count) {
        set->locks[set->count] = newLock();
        if (set->locks[set->count] == nullptr) return false;
    }
    return true;
}

/* The lock of kind and index, or null (an unknown kind or index). */
struct ORXOsapiSemaphore *lockOf(ORX_MonitoringGlobals *g, int32_t kind, uint32_t index)
{
    switch (kind) {
    case ORX_MONITORING_LOCK_KIND_LIBRARY: return index == 0 ? g->libraryLock : nullptr;
    case ORX_MONITORING_LOCK_KIND_EVENT: return index < g->eventLocks.count ? g->eventLocks.locks[index] : nullptr;
    case ORX_MONITORING_LOCK_KIND_LOGGING:
        return index < g->loggingLocks.count ? g->loggingLocks.locks[index] : nullptr;
    default: return nullptr;
    }
}

bool isInfinite(const DDS_Duration_t *d)
{
    return d->sec == DDS_DURATION_INFINITE_SEC || d->nanosec == DDS_DURATION_INFINITE_NSEC || d->nanosec == 0xFFFFFFFFu;
}

} // namespace

/* The duration as the semaphore's time-out; false for for ever. */
bool zeph::zephc::detail::ntpOfDuration(const DDS_Duration_t *d, ORXNtpTime *out)
{
    if (d == nullptr || isInfinite(d)) return false;
    const uint32_t nanosec = d->nanosec < 1000000000u ? d->nanosec : 999999999u;
    out->sec = d->sec < 0 ? 0 : d->sec;
    out->frac = ORXNtpTime_fracFromNanosec(nanosec);
    return true;
}

namespace {

void logLockFailure(int32_t kind, uint32_t index, const char *what)
{
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, "ORX_Monitoring_lockI",
                     ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "monitoring lock of kind %d, index %u (%s)", (int)kind, index,
                     what);
}

} // namespace

ORX_EXTERN_C_BEGIN

struct ORX_MonitoringGlobals *ORX_MonitoringGlobals_get_instance(void) ORX_NOEXCEPT { return &g_globals; }

int32_t ORX_MonitoringGlobals_enableI(uint32_t concurrencyLevel, uint32_t loggingLockCount) ORX_NOEXCEPT
{
    ORX_MonitoringGlobals *g = &g_globals;
    if (concurrencyLevel == 0 || concurrencyLevel > LOCK_SET_MAX || loggingLockCount == 0 ||
        loggingLockCount > LOCK_SET_MAX) {
        return 0;
    }
    uint32_t expected = word(STATE_OFF, 0);
    /* Claimed as busy: no lock call passes until the sets are complete. */
    if (!accessOf(g).compare_exchange_strong(expected, word(STATE_BUSY, 0))) return 0;
    g->libraryLock = newLock();
    if (g->libraryLock == nullptr || !makeLockSet(&g->eventLocks, concurrencyLevel) ||
        !makeLockSet(&g->loggingLocks, loggingLockCount)) {
        freeLockSet(&g->eventLocks);
        freeLockSet(&g->loggingLocks);
        if (g->libraryLock != nullptr) ORXOsapiSemaphore_delete(g->libraryLock);
        g->libraryLock = nullptr;
        accessOf(g).store(word(STATE_OFF, 0));
        return 0;
    }
    g->concurrencyLevel = concurrencyLevel;
    accessOf(g).store(word(STATE_ON, 0));
    return 1;
}

void ORX_MonitoringGlobals_disableI(void) ORX_NOEXCEPT
{
    ORX_MonitoringGlobals *g = &g_globals;
    uint32_t w = accessOf(g).load();
    do {
        if (w >> STATE_SHIFT != STATE_ON) return;
    } while (!accessOf(g).compare_exchange_weak(w, word(STATE_DISABLING, w & USERS_MASK)));
    /* Holders give their locks back in their own time; 1 ms steps. Busy
     * once the count is 0: from then on nobody enters. */
    ORXNtpTime step{};
    ORXNtpTime_packFromMillisec(&step, 1);
    for (;;) {
        uint32_t idle = word(STATE_DISABLING, 0);
        if (accessOf(g).compare_exchange_strong(idle, word(STATE_BUSY, 0))) break;
        (void)ORXOsapiThread_sleep(&step);
    }
    freeLockSet(&g->eventLocks);
    freeLockSet(&g->loggingLocks);
    ORXOsapiSemaphore_delete(g->libraryLock);
    g->libraryLock = nullptr;
    g->concurrencyLevel = 0;
    accessOf(g).store(word(STATE_OFF, 0));
}

int32_t ORX_Monitoring_lockI(int32_t kind, uint32_t index, int32_t requireEnabled, int32_t logFailure,
                             const DDS_Duration_t *timeout) ORX_NOEXCEPT
{
    ORX_MonitoringGlobals *g = &g_globals;
    if (!enter(g, requireEnabled != 0)) return ORX_MONITORING_LOCK_NOT_ENABLED;
    struct ORXOsapiSemaphore *lock = lockOf(g, kind, index);
    if (lock == nullptr) {
        leave(g);
        if (logFailure) logLockFailure(kind, index, "no such lock");
        return ORX_MONITORING_LOCK_ERROR;
    }
    ORXNtpTime bound{};
    const int32_t status =
        ORXOsapiSemaphore_take(lock, zeph::zephc::detail::ntpOfDuration(timeout, &bound) ? &bound : nullptr);
    if (status == ORX_OSAPI_SEMAPHORE_STATUS_OK) return ORX_MONITORING_LOCK_OK;
    leave(g);
    if (status == ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
        if (logFailure) logLockFailure(kind, index, "timed out");
        return ORX_MONITORING_LOCK_TIMEOUT;
    }
    if (logFailure) logLockFailure(kind, index, "error");
    return ORX_MONITORING_LOCK_ERROR;
}

int32_t ORX_Monitoring_unlockI(int32_t kind, uint32_t index, int32_t logFailure) ORX_NOEXCEPT
{
    ORX_MonitoringGlobals *g = &g_globals;
    struct ORXOsapiSemaphore *lock = lockOf(g, kind, index);
    if (lock == nullptr || ORXOsapiSemaphore_give(lock) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        if (logFailure) {
            PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, "ORX_Monitoring_unlockI",
                             ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "monitoring lock of kind %d, index %u", (int)kind,
                             index);
        }
        return ORX_MONITORING_LOCK_ERROR;
    }
    leave(g);
    return ORX_MONITORING_LOCK_OK;
}

ORX_EXTERN_C_END
