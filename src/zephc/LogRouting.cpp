/* The advanced logger's routing for zephc (see zephc/LogRouting.h).
 *
 * Records: a LoggerWorkers per creator (zephc's own below, the tests'
 * stand-in has another); the provider functions reach it through the
 * provider's data. zephc's routing state (g_routing) is read and written
 * only with the monitoring start lock held; the forwarding device reads
 * the previous hook (atomic) on every logging thread, under the logger's
 * read lock.
 *
 * Lifecycle: route -> workers started, clock, masks saved and cleared,
 * forwarding device in the standard output slot, install; unroute -> the
 * previous hook back, device out, masks back, workers stopped, clock
 * deleted. */
#include "zephc/LogRouting.h"

#include "advlog/logger/Logger.h"
#include "clock/Clock.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "zephc/loggerWorkers/LoggerWorkers.h"
#include "zephc/ZephcLogger.h"

namespace zeph::zephc::detail {
namespace {

/* ---- zephc's routing ------------------------------------------------------ */

const char *const ROUTE = "zephc::routeLogForMonitoring";
/* Kind of the forwarding device among the advanced logger's devices. */
constexpr int32_t kForwardDeviceKind = 0x5A44;

struct Routing {
    bool owned; /* zephc installed the router and takes it down */
    struct ORXClock *clock;
    uint32_t savedMasks[ORX_LOG_LEVEL_COUNT];
};

LoggerWorkers g_workers = {nullptr, -1, {0}, {0}};
Routing g_routing = {false, nullptr, {}};
std::atomic<ORXLogOnMessageMethod> g_previousHook{nullptr};

/* Hands the line (the bare line: the print masks add nothing) to the hook
 * that printed it before the router took over. */
void forwardLine(ADVLOGLoggerDevice *, VRAKWorker *, const ADVLOGMessageInfo *info) noexcept
{
    const ORXLogOnMessageMethod output = g_previousHook.load(std::memory_order_acquire);
    if (output != nullptr) {
        (void)output(ORX_LOG_FORMAT_MASK_ALL, (uint32_t)info->levelIndex, info->moduleWord, info->messageId,
                     (uint32_t)info->facility, info->text);
    }
}

/* The device is static: nothing to free when it leaves its slot. */
void keepDevice(ADVLOGLoggerDevice *, void *) noexcept {}

ADVLOGLoggerDevice g_forwardDevice = {kForwardDeviceKind, forwardLine, keepDevice};

void saveAndClearMasks()
{
    for (uint32_t level = 0; level < ORX_LOG_LEVEL_COUNT; ++level) {
        g_routing.savedMasks[level] = ADVLOGLogger_getPrintMaskByLogLevel(level, nullptr, 0);
        (void)ADVLOGLogger_setPrintMaskByLogLevel(0, level, nullptr, 0);
    }
}

void restoreMasks()
{
    for (uint32_t level = 0; level < ORX_LOG_LEVEL_COUNT; ++level) {
        (void)ADVLOGLogger_setPrintMaskByLogLevel(g_routing.savedMasks[level], level, nullptr, 0);
    }
}

/* Undoes a route that failed after the workers started, or a whole route. */
void takeDown()
{
    (void)ADVLOGLogger_setDevice(ADVLOG_LOGGER_DEVICE_SLOT_STDIO, nullptr, nullptr, ADVLOG_LOGGER_DEVICE_SCOPE_GLOBAL);
    restoreMasks();
    LoggerWorkers_stop(&g_workers, true);
    if (g_routing.clock != nullptr) ORXSystemClock_delete(g_routing.clock);
    g_routing.clock = nullptr;
    g_previousHook.store(nullptr, std::memory_order_release);
}

} // namespace

void routeLogForMonitoring() noexcept
{
    if (g_routing.owned || ZEPH_Config_Logger_is_initialized()) return;
    g_routing.clock = ORXSystemClock_new();
    if (g_routing.clock == nullptr) {
        PRESLog_paramMsg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PARTICIPANT, ROUTE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                         "%s", "log routing clock");
        return;
    }
    const bool started = LoggerWorkers_start(&g_workers, "zephc", g_routing.clock);
    g_previousHook.store(__atomic_load_n(&ORXLog_onMessage, __ATOMIC_ACQUIRE), std::memory_order_release);
    saveAndClearMasks();
    if (!started || !ADVLOGLogger_setDevice(ADVLOG_LOGGER_DEVICE_SLOT_STDIO, &g_forwardDevice, nullptr,
                                            ADVLOG_LOGGER_DEVICE_SCOPE_GLOBAL)) {
        takeDown();
        PRESLog_paramMsg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PARTICIPANT, ROUTE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                         "%s", "log routing for monitoring");
        return;
    }
    (void)ADVLOGLogger_install();
    g_routing.owned = true;
}

void unrouteLogForMonitoring() noexcept
{
    if (!g_routing.owned) return;
    /* A hook put in place after ours is left as it is. */
    if (ZEPH_Config_Logger_is_initialized()) {
        ORXLog_registerOnMessageMethod(g_previousHook.load(std::memory_order_acquire));
    }
    takeDown();
    g_routing.owned = false;
}

} // namespace zeph::zephc::detail
