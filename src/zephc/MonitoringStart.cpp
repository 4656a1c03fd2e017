/* Starting and stopping the monitoring library (see zephc/MonitoringStart.h).
 *
 * State: g_lock guards the use count, the library handle and the entry
 * point; the class object lives in the monitoring globals. The library's
 * class table starts with its prefinalize and delete slots, which are all
 * zephc calls of it here. */
#include "zephc/MonitoringStart.h"

#include <mutex>

#include "log/common/LogTemplates.h"
#include "osapi/library/Library.h"
#include "pres/PresLog.h"
#include "zephc/DdsQos.h"

namespace zeph::zephc::detail {

namespace {

const char *const START = "zephc::Participant::create";
/* The number of concurrency indexes (event locks) and logging locks. */
constexpr uint32_t EVENT_LOCK_COUNT = 1;
constexpr uint32_t LOGGING_LOCK_COUNT = 1;

/* The head of the monitoring class: its context, its root, then the
 * operation table whose first two slots are prefinalize and delete. */
struct MonitoringClassHead {
    void *context;
    void *root;
    int32_t (*prefinalize)(void *self);
    void (*deleteClass)(void *self);
};

std::mutex g_lock;
int32_t g_uses = 0;
ORXOsapiLibraryHandle g_library = nullptr;
ORX_MonitoringInitializeFunction g_entryPoint = nullptr;

void logFailure(const char *what)
{
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, START, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                     what);
}

/* The entry point: the one given, or the loaded library's. */
ORX_MonitoringInitializeFunction entryPoint()
{
    if (g_entryPoint != nullptr) return g_entryPoint;
    g_library = ORXOsapiLibrary_open("orxmonitoring2", 0);
    if (g_library == nullptr) return nullptr;
    auto fn = reinterpret_cast<ORX_MonitoringInitializeFunction>(
        ORXOsapiLibrary_getSymbolAddress(g_library, "ORX_Monitoring_initialize"));
    if (fn == nullptr) {
        (void)ORXOsapiLibrary_close(g_library);
        g_library = nullptr;
    }
    return fn;
}

/* Calls the class's create hook under the library lock. */
bool createClass(ORX_MonitoringGlobals *globals, const ORX_MonitoringProperty_t *property)
{
    if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 1, nullptr) != ORX_MONITORING_LOCK_OK) {
        return false;
    }
    globals->monitoringClass = globals->createHook(DDS_DomainParticipantFactory_get_instance(), property);
    (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1);
    return globals->monitoringClass != nullptr;
}

void stopLocked()
{
    ORX_MonitoringGlobals *globals = ORX_MonitoringGlobals_get_instance();
    if (globals->monitoringClass != nullptr) {
        auto *head = static_cast<MonitoringClassHead *>(globals->monitoringClass);
        const bool locked =
            ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 1, nullptr) == ORX_MONITORING_LOCK_OK;
        (void)head->prefinalize(head);
        head->deleteClass(head);
        globals->monitoringClass = nullptr;
        if (locked) (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1);
    }
    ORX_MonitoringGlobals_disableI();
    if (g_library != nullptr) {
        (void)ORXOsapiLibrary_close(g_library);
        g_library = nullptr;
    }
}

} // namespace

bool acquireMonitoring(const ORX_MonitoringProperty_t *property) noexcept
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_uses > 0) {
        ++g_uses;
        return true;
    }
    if (!ORX_MonitoringGlobals_enableI(EVENT_LOCK_COUNT, LOGGING_LOCK_COUNT)) {
        logFailure("monitoring locks");
        return false;
    }
    ORX_MonitoringInitializeFunction initialize = entryPoint();
    ORX_MonitoringGlobals *globals = initialize != nullptr ? initialize() : nullptr;
    if (globals == nullptr || globals->createHook == nullptr || !createClass(globals, property)) {
        logFailure("monitoring library");
        stopLocked();
        return false;
    }
    g_uses = 1;
    return true;
}

void releaseMonitoring() noexcept
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_uses == 0 || --g_uses > 0) return;
    stopLocked();
}

} // namespace zeph::zephc::detail

ORX_EXTERN_C_BEGIN

void ORX_Monitoring_setEntryPointI(ORX_MonitoringInitializeFunction fn) ORX_NOEXCEPT
{
    std::lock_guard<std::mutex> hold(zeph::zephc::detail::g_lock);
    zeph::zephc::detail::g_entryPoint = fn;
}

ORX_EXTERN_C_END
