/* Destination and entry-port routes of the configurator (Configurator.h):
 * adding and removing them, default routes, address checks and the route
 * matching of the sender and the receiver. */
#include <limits.h>
#include <string.h>

#include "netio/configurator/Configurator.h"
#include "netio/configurator/Configurator_impl.h"
#include "vrak/string/String.h"

using namespace zeph::netio::detail;

namespace {

/* Adds one route to the destination or entry-port table. */
int32_t routeAdd(ORXNetioConfigurator *configurator, int table, int32_t serviceTransportClass,
                 const ORXNetioAddressFilter *filter, const VRAKWeakReference *pluginWR, bool classGiven,
                 VRAKCursor *routingCursor, VRAKCursor *pluginsCursor, const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursor *ownPlugins = nullptr;
    if (pluginsCursor == nullptr) {
        ownPlugins = startCursor(configurator, PLUGINS_TABLE, false, method, worker);
        if (ownPlugins == nullptr) {
            return 0;
        }
        pluginsCursor = ownPlugins;
    }
    uint8_t networkAddress[ORX_NETIO_LOCATOR_ADDRESS_LENGTH];
    ZEPH_Transport_Plugin *plugin =
        ORXNetioConfigurator_getTransportPlugin(nullptr, networkAddress, pluginWR, pluginsCursor);
    if (plugin == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, method, ORX_LOG_ANY_s,
                        "could not retrieve an installed plugin instance");
        if (ownPlugins != nullptr) {
            VRAKCursor_finish(ownPlugins);
        }
        return 0;
    }
    ORXNetioConfiguratorRoutingTableRecordRO record;
    memset(&record, 0, sizeof(record));
    record.serviceTransportClass = classGiven ? serviceTransportClass : plugin->property->classid;
    if (filter != nullptr) {
        record.serviceAddressRange = *filter;
    } else {
        defaultFilter(&record.serviceAddressRange, plugin, networkAddress);
    }
    record.pluginWR = *pluginWR;
    if (ownPlugins != nullptr) {
        VRAKCursor_finish(ownPlugins);
    }

    VRAKCursor *ownRouting = nullptr;
    if (routingCursor == nullptr) {
        ownRouting = startCursor(configurator, table, true, method, worker);
        if (ownRouting == nullptr) {
            return 0;
        }
        routingCursor = ownRouting;
    }
    uint32_t *next =
        table == DESTINATION_TABLE ? &configurator->nextDestinationRouteKey : &configurator->nextEntryportRouteKey;
    const uint32_t key = *next;
    int32_t alreadyExists = 0;
    int32_t ok = VRAKCursor_assertRecord(routingCursor, nullptr, &alreadyExists, nullptr, &key, &record);
    if (ok) {
        ++*next;
    } else {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, method, ORX_LOG_ASSERT_FAILURE_s, tableName(table));
    }
    if (ownRouting != nullptr) {
        VRAKCursor_finish(ownRouting);
    }
    return ok;
}

int32_t routeRemove(ORXNetioConfigurator *configurator, int table, const VRAKWeakReference *pluginWR,
                    VRAKCursor *routingCursor, VRAKCursor *pluginsCursor, bool allRoutes, const char *method,
                    VRAKWorker *worker) noexcept
{
    ORXNetioAddressFilter filter;
    memset(&filter, 0, sizeof(filter));
    if (!allRoutes) {
        VRAKCursor *ownPlugins = nullptr;
        if (pluginsCursor == nullptr) {
            ownPlugins = startCursor(configurator, PLUGINS_TABLE, false, method, worker);
            if (ownPlugins == nullptr) {
                return 0;
            }
            pluginsCursor = ownPlugins;
        }
        uint8_t networkAddress[ORX_NETIO_LOCATOR_ADDRESS_LENGTH];
        ZEPH_Transport_Plugin *plugin =
            ORXNetioConfigurator_getTransportPlugin(nullptr, networkAddress, pluginWR, pluginsCursor);
        if (plugin != nullptr) {
            defaultFilter(&filter, plugin, networkAddress);
        }
        if (ownPlugins != nullptr) {
            VRAKCursor_finish(ownPlugins);
        }
        if (plugin == nullptr) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, method, ORX_LOG_ANY_s,
                            "could not retrieve an installed plugin instance");
            return 0;
        }
    }
    VRAKCursor *ownRouting = nullptr;
    if (routingCursor == nullptr) {
        ownRouting = startCursor(configurator, table, true, method, worker);
        if (ownRouting == nullptr) {
            return 0;
        }
        routingCursor = ownRouting;
    }
    int32_t ok = 1;
    VRAKCursor_gotoTopFnc(routingCursor);
    while (VRAKCursor_gotoNextFnc(routingCursor)) {
        const ORXNetioConfiguratorRoutingTableRecordRO *route = routeAt(routingCursor);
        if (route == nullptr) {
            logUnreadableRecord(method, tableName(table));
            ok = 0;
            break;
        }
        if (!routeBelongsTo(route->pluginWR, *pluginWR)) {
            continue;
        }
        if (!allRoutes && memcmp(&route->serviceAddressRange, &filter, sizeof(filter)) != 0) {
            continue;
        }
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeRecord(routingCursor, nullptr, &alreadyRemoved)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, method, ORX_LOG_REMOVE_FAILURE_s, tableName(table));
            ok = 0;
            break;
        }
    }
    if (ownRouting != nullptr) {
        VRAKCursor_finish(ownRouting);
    }
    return ok;
}

/* The three cursors of the default-route walks, started and locked in the
 * order installed plug-ins, destination routing, entry-port routing. */
bool routeStartAll(ORXNetioConfigurator *configurator, VRAKCursor *cursors[3], const char *method,
                   VRAKWorker *worker) noexcept
{
    for (int t = 0; t < 3; ++t) {
        cursors[t] = startCursor(configurator, t, true, method, worker);
        if (cursors[t] == nullptr) {
            for (int u = t - 1; u >= 0; --u) {
                VRAKCursor_finish(cursors[u]);
            }
            return false;
        }
    }
    return true;
}

void routeFinishAll(VRAKCursor *cursors[3]) noexcept
{
    for (int t = 2; t >= 0; --t) {
        VRAKCursor_finish(cursors[t]);
    }
}

} // namespace

extern "C" {

int32_t ORXNetioConfigurator_addDestinationRouteX(struct ORXNetioConfigurator *configurator,
                                                  int32_t serviceTransportClass,
                                                  const struct ORXNetioAddressFilter *filter,
                                                  const struct VRAKWeakReference *pluginWR, int32_t classGiven,
                                                  struct VRAKCursor *routingCursor, struct VRAKCursor *pluginsCursor,
                                                  struct VRAKWorker *worker) noexcept
{
    return routeAdd(configurator, DESTINATION_TABLE, serviceTransportClass, filter, pluginWR, classGiven != 0,
                    routingCursor, pluginsCursor, "ORXNetioConfigurator_addDestinationRouteX", worker);
}

int32_t ORXNetioConfigurator_addDestinationRoute(struct ORXNetioConfigurator *configurator,
                                                 int32_t serviceTransportClass,
                                                 const struct ORXNetioAddressFilter *filter,
                                                 const struct VRAKWeakReference *pluginWR, int32_t classGiven,
                                                 struct VRAKWorker *worker) noexcept
{
    return ORXNetioConfigurator_addDestinationRouteX(configurator, serviceTransportClass, filter, pluginWR, classGiven,
                                                     nullptr, nullptr, worker);
}

int32_t ORXNetioConfigurator_addEntryportRouteX(struct ORXNetioConfigurator *configurator,
                                                const struct ORXNetioAddressFilter *filter,
                                                const struct VRAKWeakReference *pluginWR,
                                                struct VRAKCursor *routingCursor, struct VRAKCursor *pluginsCursor,
                                                struct VRAKWorker *worker) noexcept
{
    return routeAdd(configurator, ENTRYPORT_TABLE, 0, filter, pluginWR, false, routingCursor, pluginsCursor,
                    "ORXNetioConfigurator_addEntryportRouteX", worker);
}

int32_t ORXNetioConfigurator_addEntryportRoute(struct ORXNetioConfigurator *configurator,
                                               const struct ORXNetioAddressFilter *filter,
                                               const struct VRAKWeakReference *pluginWR,
                                               struct VRAKWorker *worker) noexcept
{
    return ORXNetioConfigurator_addEntryportRouteX(configurator, filter, pluginWR, nullptr, nullptr, worker);
}

int32_t ORXNetioConfigurator_removeDestinationRoutesX(struct ORXNetioConfigurator *configurator,
                                                      const struct VRAKWeakReference *pluginWR,
                                                      struct VRAKCursor *routingCursor,
                                                      struct VRAKCursor *pluginsCursor, int32_t allRoutes,
                                                      struct VRAKWorker *worker) noexcept
{
    return routeRemove(configurator, DESTINATION_TABLE, pluginWR, routingCursor, pluginsCursor, allRoutes != 0,
                       "ORXNetioConfigurator_removeDestinationRoutesX", worker);
}

int32_t ORXNetioConfigurator_removeDestinationRoutes(struct ORXNetioConfigurator *configurator,
                                                     const struct VRAKWeakReference *pluginWR,
                                                     struct VRAKWorker *worker) noexcept
{
    return ORXNetioConfigurator_removeDestinationRoutesX(configurator, pluginWR, nullptr, nullptr, 1, worker);
}

int32_t ORXNetioConfigurator_removeEntryportRoutesX(struct ORXNetioConfigurator *configurator,
                                                    const struct VRAKWeakReference *pluginWR,
                                                    struct VRAKCursor *routingCursor, struct VRAKCursor *pluginsCursor,
                                                    int32_t allRoutes, struct VRAKWorker *worker) noexcept
{
    return routeRemove(configurator, ENTRYPORT_TABLE, pluginWR, routingCursor, pluginsCursor, allRoutes != 0,
                       "ORXNetioConfigurator_removeEntryportRoutesX", worker);
}

int32_t ORXNetioConfigurator_removeEntryportRoutes(struct ORXNetioConfigurator *configurator,
                                                   const struct VRAKWeakReference *pluginWR,
                                                   struct VRAKWorker *worker) noexcept
{
    return ORXNetioConfigurator_removeEntryportRoutesX(configurator, pluginWR, nullptr, nullptr, 1, worker);
}

int32_t ORXNetioConfigurator_isThereARoute(const struct VRAKWeakReference *pluginWR,
                                           struct VRAKCursor *routingCursor) noexcept
{
    VRAKCursor_gotoTopFnc(routingCursor);
    while (VRAKCursor_gotoNextFnc(routingCursor)) {
        const ORXNetioConfiguratorRoutingTableRecordRO *route = routeAt(routingCursor);
        if (route != nullptr && routeBelongsTo(route->pluginWR, *pluginWR)) {
            return 1;
        }
    }
    return 0;
}

int32_t ORXNetioConfigurator_addDefaultRoutes(struct ORXNetioConfigurator *configurator,
                                              struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_addDefaultRoutes";
    VRAKCursor *cursors[3];
    if (!routeStartAll(configurator, cursors, METHOD_NAME, worker)) {
        return 0;
    }
    VRAKCursor *plugins = cursors[PLUGINS_TABLE];
    int32_t ok = 1;
    VRAKCursor_gotoTopFnc(plugins);
    while (VRAKCursor_gotoNextFnc(plugins)) {
        /* The walk position: the route operations below move the cursor. */
        ZEPH_Transport_Plugin *const plugin = pluginAt(plugins);
        VRAKWeakReference pluginWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        if (!VRAKCursor_getWeakReference(plugins, nullptr, &pluginWR)) {
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                 "plugin WR");
            ok = 0;
            break;
        }
        for (int t = DESTINATION_TABLE; t <= ENTRYPORT_TABLE; ++t) {
            if (ORXNetioConfigurator_isThereARoute(&pluginWR, cursors[t])) {
                continue;
            }
            if (!routeAdd(configurator, t, plugin->property->classid, nullptr, &pluginWR, true, cursors[t], plugins,
                          METHOD_NAME, worker)) {
                ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME,
                                ORX_NETIO_LOG_CONFIGURATOR_ADD_ROUTE_s, tableName(t));
            }
        }
        /* Back to the plug-in the walk is on. */
        if (!VRAKCursor_gotoKeyEqual(plugins, nullptr, &plugin)) {
            break;
        }
    }
    routeFinishAll(cursors);
    return ok;
}

int32_t ORXNetioConfigurator_removeDefaultRoutes(struct ORXNetioConfigurator *configurator,
                                                 struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_removeDefaultRoutes";
    VRAKCursor *cursors[3];
    if (!routeStartAll(configurator, cursors, METHOD_NAME, worker)) {
        return 0;
    }
    VRAKCursor *plugins = cursors[PLUGINS_TABLE];
    VRAKCursor_gotoTopFnc(plugins);
    while (VRAKCursor_gotoNextFnc(plugins)) {
        ZEPH_Transport_Plugin *const plugin = pluginAt(plugins);
        VRAKWeakReference pluginWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        if (!VRAKCursor_lookupWeakReference(plugins, nullptr, &pluginWR)) {
            continue; /* never named: no route can belong to it */
        }
        for (int t = DESTINATION_TABLE; t <= ENTRYPORT_TABLE; ++t) {
            if (!routeRemove(configurator, t, &pluginWR, cursors[t], plugins, false, METHOD_NAME, worker)) {
                ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME,
                                ORX_NETIO_LOG_CONFIGURATOR_REMOVE_ROUTE_s, tableName(t));
            }
        }
        if (!VRAKCursor_gotoKeyEqual(plugins, nullptr, &plugin)) {
            break;
        }
    }
    routeFinishAll(cursors);
    return 1;
}

int32_t ORXNetioConfigurator_isAddressAllowedByRoutingTable(struct ORXNetioConfigurator *configurator,
                                                            const char *table, const struct VRAKWeakReference *pluginWR,
                                                            const uint8_t *address, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_isAddressAllowedByRoutingTable";
    const int index = routingTableIndex(table);
    if (index < 0) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, VRAK_LOG_CURSOR_START_FAILURE_s,
                        table != nullptr ? table : "(null)");
        return 0;
    }
    VRAKCursor *cursor = startCursor(configurator, index, false, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t allowed = 0;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const ORXNetioConfiguratorRoutingTableRecordRO *route = routeAt(cursor);
        if (route != nullptr && routeBelongsTo(route->pluginWR, *pluginWR) &&
            ORXNetioAddressFilter_passes(&route->serviceAddressRange, address)) {
            allowed = 1;
            break;
        }
    }
    VRAKCursor_finish(cursor);
    return allowed;
}

int32_t ORXNetioConfigurator_startMatch(struct ORXNetioConfigurator *configurator, struct VRAKCursor **routingCursorOut,
                                        struct VRAKCursor **pluginsCursorOut, struct VRAKCursor **cursors,
                                        int32_t *cursorCount, const char *table, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_startMatch";
    const int index = routingTableIndex(table);
    if (index < 0) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_ANY_s,
                        "routingTableIn must be either "
                        "ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME or "
                        "ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME");
        return 0;
    }
    VRAKCursor *routing = startCursor(configurator, index, false, METHOD_NAME, worker);
    if (routing == nullptr) {
        return 0;
    }
    cursors[(*cursorCount)++] = routing;
    VRAKCursor *plugins = startCursor(configurator, PLUGINS_TABLE, false, METHOD_NAME, worker);
    if (plugins == nullptr) {
        return 0;
    }
    cursors[(*cursorCount)++] = plugins;
    VRAKCursor_gotoTopFnc(routing);
    *routingCursorOut = routing;
    *pluginsCursorOut = plugins;
    return 1;
}

int32_t ORXNetioConfigurator_gotoNextMatch(struct VRAKWeakReference *pluginWROut,
                                           const struct ORXNetioLocatorInfo *locatorInfo,
                                           struct VRAKCursor *routingCursor, struct VRAKCursor *pluginsCursor) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_gotoNextMatch";
    while (VRAKCursor_gotoNextFnc(routingCursor)) {
        const ORXNetioConfiguratorRoutingTableRecordRO *route = routeAt(routingCursor);
        if (route == nullptr) {
            logUnreadableRecord(METHOD_NAME, routingCursor->table->name);
            return 0;
        }
        if (route->serviceTransportClass != locatorInfo->locator.kind ||
            !ORXNetioAddressFilter_passes(&route->serviceAddressRange, locatorInfo->locator.address)) {
            continue;
        }
        if (!VRAKCursor_gotoWeakReference(pluginsCursor, nullptr, &route->pluginWR)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                            "invalid routingRecordEntry");
            return 0;
        }
        const ORXNetioConfiguratorPluginTableRecordRO *record = pluginRecordAt(pluginsCursor);
        if (record == nullptr) {
            logUnreadableRecord(METHOD_NAME, ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME);
            return 0;
        }
        if (ORXNetioAliasList_selects(locatorInfo->aliasList.value, record->aliasList.value)) {
            *pluginWROut = route->pluginWR;
            return 1;
        }
    }
    return 0;
}

void ORXNetioConfiguratorRoutingTableRecordRO_print(const void *record, const char *label, int32_t indent) noexcept
{
    const auto *r = static_cast<const ORXNetioConfiguratorRoutingTableRecordRO *>(record);
    VRAKString_printIndent(indent);
    if (label != nullptr) {
        ORXLog_plainText("%s: \n", label);
    } else {
        ORXLog_plainText("\n");
    }
    const int32_t inner = indent < INT32_MAX ? indent + 1 : indent;
    VRAKString_printIndent(inner);
    ORXLog_plainText("serviceTransportClass: %d\n", r->serviceTransportClass);
    ORXNetioAddressFilter_print(&r->serviceAddressRange, "serviceAddressRange", inner);
    VRAKString_printIndent(inner);
    ORXLog_plainText("%s: ", "pluginWR");
    ORXLog_plainText("(%p,%X,%X)\n", (void *)r->pluginWR.manager, r->pluginWR.slot, r->pluginWR.generation);
}

} // extern "C"
