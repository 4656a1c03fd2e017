/* Starting and stopping the monitoring library (see zephc/MonitoringStart.h).
 *
 * State: g_lock guards the use count, the library handle, the entry point
 * and the table of monitored entities (each entity's resource, for its
 * deletion); the class object lives in the monitoring globals and is
 * called through its head (ORX_MonitoringClassHead). The advanced logger's
 * routing (zephc/LogRouting.h) goes up with the first use, before the
 * class, and down with the last, after it. */
#include "zephc/MonitoringStart.h"

#include <string.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "log/common/LogTemplates.h"
#include "osapi/library/Library.h"
#include "pres/PresLog.h"
#include "zephc/DdsQos.h"
#include "zephc/LogRouting.h"
#include "zephc/MonitoringUpdates.h"

namespace zeph::zephc::detail {

namespace {

const char *const START = "zephc::Participant::create";
/* The number of concurrency indexes (event locks) and logging locks. */
constexpr uint32_t EVENT_LOCK_COUNT = 1;
constexpr uint32_t LOGGING_LOCK_COUNT = 1;

/* A monitored entity: its resource and the entity it was created under
 * (null: the application root). */
struct MonitoredEntity {
    const void *entity;
    const void *parent;
    ORX_MonitoringResource *resource;
};
std::vector<MonitoredEntity> g_entities;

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
        auto *head = static_cast<ORX_MonitoringClassHead *>(globals->monitoringClass);
        auto *self = static_cast<ORX_MonitoringClassImpl *>(globals->monitoringClass);
        const bool locked =
            ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 1, nullptr) == ORX_MONITORING_LOCK_OK;
        forgetAllUpdatedResources();
        (void)head->ops.prefinalize(self);
        head->ops.deleteClass(self);
        g_entities.clear();
        globals->monitoringClass = nullptr;
        if (locked) (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1);
    }
    ORX_MonitoringGlobals_disableI();
    unrouteLogForMonitoring();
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
    /* Before the class, whose logging capture needs the router. */
    routeLogForMonitoring();
    ORX_MonitoringInitializeFunction initialize = entryPoint();
    ORX_MonitoringGlobals *globals = initialize != nullptr ? initialize() : nullptr;
    if (globals == nullptr || globals->createHook == nullptr || !createClass(globals, property)) {
        logFailure("monitoring library");
        stopLocked();
        return false;
    }
    g_uses = 1;
    installMonitoringHook();
    return true;
}

void releaseMonitoring() noexcept
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_uses == 0 || --g_uses > 0) return;
    stopLocked();
}

namespace {

/* Slot 4; core: the core endpoint of a writer or reader, whose status
 * changes the core reports by it. */
void assertEntity(const void *entity, const void *parent, uint32_t classId, const uint8_t guid[16], const char *name,
                  const void *core) noexcept
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto *head = static_cast<ORX_MonitoringClassHead *>(ORX_MonitoringGlobals_get_instance()->monitoringClass);
    if (g_uses == 0 || head == nullptr || entity == nullptr) return;
    ORX_MonitoringResource *parentResource = head->application_root;
    if (parent != nullptr) {
        parentResource = nullptr;
        for (const MonitoredEntity &m : g_entities) {
            if (m.entity == parent) parentResource = m.resource;
        }
        /* The parent is not monitored (its assertion failed): neither is
         * the entity. */
        if (parentResource == nullptr) return;
    }
    try {
        g_entities.reserve(g_entities.size() + 1);
    } catch (...) {
        return;
    }
    if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 1, nullptr) != ORX_MONITORING_LOCK_OK) return;
    uint32_t concurrencyIndex = 0;
    ORX_MonitoringResource *resource =
        head->ops.assertResource(reinterpret_cast<ORX_MonitoringClassImpl *>(head), &concurrencyIndex, guid, classId,
                                 name, const_cast<void *>(entity), parentResource, nullptr, nullptr);
    (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1);
    if (resource != nullptr) {
        g_entities.push_back({entity, parent, resource});
        rememberUpdatedResource(entity, core, resource, concurrencyIndex);
    }
}

} // namespace

void assertMonitoredEntity(const void *entity, const void *parent, uint32_t classId, const uint8_t guid[16],
                           const char *name) noexcept
{
    assertEntity(entity, parent, classId, guid, name, nullptr);
}

void assertMonitoredTopic(const void *topic, const void *participant, const char *name, const void *core) noexcept
{
    assertEntity(topic, participant, RESOURCE_CLASS_TOPIC, nullptr, name, core);
}

void deleteMonitoredEntity(const void *entity) noexcept
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto *head = static_cast<ORX_MonitoringClassHead *>(ORX_MonitoringGlobals_get_instance()->monitoringClass);
    auto it = std::find_if(g_entities.begin(), g_entities.end(),
                           [entity](const MonitoredEntity &m) { return m.entity == entity; });
    if (head == nullptr || it == g_entities.end()) return;
    ORX_MonitoringResource *resource = it->resource;
    /* The resource goes with its subtree: so do the entries of the entities
     * under it, descendants first found by their parents. */
    std::vector<const void *> gone{entity};
    for (size_t i = 0; i < gone.size(); ++i) {
        for (const MonitoredEntity &m : g_entities) {
            if (m.parent == gone[i]) gone.push_back(m.entity);
        }
    }
    g_entities.erase(std::remove_if(g_entities.begin(), g_entities.end(),
                                    [&](const MonitoredEntity &m) {
                                        return std::find(gone.begin(), gone.end(), m.entity) != gone.end();
                                    }),
                     g_entities.end());
    for (const void *e : gone) forgetUpdatedResource(e);
    if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 1, nullptr) != ORX_MONITORING_LOCK_OK) return;
    head->ops.deleteResource(reinterpret_cast<ORX_MonitoringClassImpl *>(head), resource);
    (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1);
}

void monitoredGuidOctets(const uint32_t words[4], uint8_t out[16]) noexcept
{
    for (int i = 0; i < 16; ++i) out[i] = (uint8_t)(words[i / 4] >> (24 - 8 * (i % 4)));
}

void assertMonitoredEndpoint(const void *endpoint, const void *group, const void *participant, bool writer,
                             const uint32_t words[4]) noexcept
{
    uint8_t guid[16];
    monitoredGuidOctets(words, guid);
    const void *parent = participant;
    if (group != nullptr) {
        uint8_t groupGuid[16];
        memcpy(groupGuid, guid, sizeof(groupGuid));
        groupGuid[15] = writer ? 0x08u : 0x09u;
        assertMonitoredEntity(group, participant, writer ? RESOURCE_CLASS_PUBLISHER : RESOURCE_CLASS_SUBSCRIBER,
                              groupGuid, nullptr);
        parent = group;
    }
    assertEntity(endpoint, parent, writer ? RESOURCE_CLASS_WRITER : RESOURCE_CLASS_READER, guid, nullptr,
                 coreEndpointOf(endpoint, writer));
    postCurrentStatuses(const_cast<void *>(endpoint), writer);
}

void deleteMonitoredEndpoint(const void *endpoint, const void *group) noexcept
{
    deleteMonitoredEntity(endpoint);
    if (group != nullptr) deleteMonitoredEntity(group);
}

} // namespace zeph::zephc::detail

ORX_EXTERN_C_BEGIN

void ORX_Monitoring_setEntryPointI(ORX_MonitoringInitializeFunction fn) ORX_NOEXCEPT
{
    std::lock_guard<std::mutex> hold(zeph::zephc::detail::g_lock);
    zeph::zephc::detail::g_entryPoint = fn;
}

ORX_EXTERN_C_END
