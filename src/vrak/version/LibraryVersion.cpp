/* Build identification of the core library.
 *
 * The version record is one process-wide record filled on first use. First
 * calls may race; every writer stores the same four values, and the stores
 * are relaxed atomics so the race is defined behaviour. */
#include <atomic>

#include "vrak/version/LibraryVersion.h"

namespace {

VERSLibraryVersion_t g_coreVersion = {0, 0, 0, 0};

void storeInt(int32_t *word, int32_t value) { std::atomic_ref<int32_t>(*word).store(value, std::memory_order_relaxed); }

} // namespace

const char *VERSLibraryVersion_getBuildNumberString(void) noexcept
{
    return "ZEPHCORE_BUILD_7.7.0.1_20260803T000000Z_ORX_REL";
}

const struct VERSLibraryVersion_t *VERSLibraryVersion_getCoreVersion(void) noexcept
{
    if (std::atomic_ref<int32_t>(g_coreVersion.major).load(std::memory_order_acquire) == 0) {
        /* The first number goes last so a reader that sees 7 there sees the rest. */
        storeInt(&g_coreVersion.minor, 7);
        storeInt(&g_coreVersion.release, 0);
        storeInt(&g_coreVersion.revision, 1);
        std::atomic_ref<int32_t>(g_coreVersion.major).store(7, std::memory_order_release);
    }
    return &g_coreVersion;
}

const char *VERSLibraryVersion_coreVersionToString(void) noexcept { return "zephcore7.7.0.1"; }
