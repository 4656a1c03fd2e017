/* What the files of the configurator share: its tables by index, starting
 * its per-worker cursors with the logging every caller does, and reading
 * the installed-plug-in records. */
#ifndef netio_configurator_Configurator_impl_h
#define netio_configurator_Configurator_impl_h

#include <stdint.h>

#include "netio/NetioLog.h"
#include "netio/configurator/Configurator.h"
#include "transport/common/Transport.h"
#include "vrak/table/Cursor.h"

namespace zeph::netio::detail {

constexpr uint32_t CONFIGURATOR_SUB = ORX_NETIO_SUBMODULE_MASK_CONFIGURATOR;

/* Indexes of ORXNetioConfigurator::cursorPerWorker and ::table. */
constexpr int PLUGINS_TABLE = 0;
constexpr int DESTINATION_TABLE = 1;
constexpr int ENTRYPORT_TABLE = 2;

const char *tableName(int table) noexcept;
/* The index of a routing table name, or -1. */
int routingTableIndex(const char *name) noexcept;

/* The worker's cursor on the table, started (and locked when asked); null
 * with VRAK_LOG_CURSOR_START_FAILURE_s / VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s
 * logged under method (a cursor that could not be locked is finished). */
VRAKCursor *startCursor(ORXNetioConfigurator *configurator, int table, bool lock, const char *method,
                        VRAKWorker *worker) noexcept;

/* The record under a positioned cursor of the installed table. */
inline ZEPH_Transport_Plugin *pluginAt(const VRAKCursor *cursor) noexcept
{
    const void *key = VRAKCursor_getKeyFnc(cursor);
    return key != NULL ? *static_cast<ZEPH_Transport_Plugin *const *>(key) : NULL;
}
inline const ORXNetioConfiguratorPluginTableRecordRO *pluginRecordAt(const VRAKCursor *cursor) noexcept
{
    return static_cast<const ORXNetioConfiguratorPluginTableRecordRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
}
inline const ORXNetioConfiguratorRoutingTableRecordRO *routeAt(const VRAKCursor *cursor) noexcept
{
    return static_cast<const ORXNetioConfiguratorRoutingTableRecordRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
}

/* Whether a route's plug-in reference names the plug-in (manager and slot). */
inline bool routeBelongsTo(const VRAKWeakReference &route, const VRAKWeakReference &plugin) noexcept
{
    return route.manager == plugin.manager && route.slot == plugin.slot;
}

/* The plug-in's default route filter. */
void defaultFilter(ORXNetioAddressFilter *filter, const ZEPH_Transport_Plugin *plugin,
                   const uint8_t *networkAddress) noexcept;

void logUnreadableRecord(const char *method, const char *table) noexcept;

} // namespace zeph::netio::detail

#endif /* netio_configurator_Configurator_impl_h */
