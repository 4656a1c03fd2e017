/* The logger's lock, the State copies, the initial-State flag and the
 * levelled diagnostic print (DistLogger_impl.h).
 *
 * The lock is the logger's own process lock of the OS layer (recursive,
 * built on first use), so it is private to the logger. */
#include <stdarg.h>
#include <stdio.h>

#include <atomic>

#include "dist_logger/logger/DistLogger_impl.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"

namespace zeph::dist_logger::detail {
namespace {

// Holds the process-wide state that the logger's sources share: the lock and the flag telling that
// the first State went out. Writers of the State get a private copy, filled under the lock, and
// hand it back for release. The filter level is accessed atomically instead, so it can be read
// without the lock.
ORXOsapiGlobalLock g_loggerLock = ORX_OSAPI_GLOBAL_LOCK_INITIALIZER;
std::atomic<bool> g_initialStateWritten{false};

} // namespace

int32_t lockLogger() noexcept { return ORXOsapi_globalLock(&g_loggerLock) == 0 ? 1 : 0; }
int32_t unlockLogger() noexcept { return ORXOsapi_globalUnlock(&g_loggerLock) == 0 ? 1 : 0; }

// The caller owns the result and gives it to releaseStateCopy; null means that no copy could be
// made.
ORX_DL_ADMIN_State *copyStateLocked(ORX_DL_DistLogger *logger) noexcept
{
    static const char *const METHOD_NAME = "ORX_DL_DDSEntities_stateWriterOnDataRequest";
    if (logger == nullptr || logger->state == nullptr) return nullptr;
    ORX_DL_ADMIN_State *copy = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&copy, ORX_DL_ADMIN_State)) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Unable to allocate the State to write");
        return nullptr;
    }
    // A record that failed to initialize is only freed, not finalized.
    if (ORX_DL_ADMIN_State_initialize(copy) == 0) {
        ORXOsapiHeap_freeStructure(copy);
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Unable to initialize the State to write");
        return nullptr;
    }
    int32_t copied = 0;
    {
        // The scope covers the copy alone, so printing and releasing happen after it ends. A lock
        // that could not be taken counts as a failed copy.
        LoggerLockScope hold;
        copied = hold.held() ? ORX_DL_ADMIN_State_copy(copy, logger->state) : 0;
    }
    if (copied == 0) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Unable to copy the State to write");
        releaseStateCopy(copy);
        return nullptr;
    }
    return copy;
}

void releaseStateCopy(ORX_DL_ADMIN_State *copy) noexcept
{
    if (copy == nullptr) return;
    ORX_DL_ADMIN_State_finalize(copy);
    ORXOsapiHeap_freeStructure(copy);
}

// Acquire pairs with the release store below: a thread that sees true also sees the instance
// handle marked valid before it.
bool initialStateWritten() noexcept { return g_initialStateWritten.load(std::memory_order_acquire); }
void setInitialStateWritten(bool written) noexcept { g_initialStateWritten.store(written, std::memory_order_release); }

int32_t filterLevelOf(const ORX_DL_DistLogger *logger) noexcept
{
    // Relaxed order is enough because no other data is published through the level.
    return std::atomic_ref<const int32_t>(logger->filterLevel).load(std::memory_order_relaxed);
}

void storeFilterLevel(ORX_DL_DistLogger *logger, int32_t level) noexcept
{
    std::atomic_ref<int32_t>(logger->filterLevel).store(level, std::memory_order_relaxed);
}

void printLevel(int32_t level, const char *operation, const char *format, ...) noexcept
{
    // Longer text is cut to 1023 characters and the terminator.
    char text[1024];
    va_list args;
    va_start(args, format);
    (void)vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    (void)ORX_DL_DistLogger_printMessage(text, operation, level);
}

} // namespace zeph::dist_logger::detail
