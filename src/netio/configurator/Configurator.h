/* The network I/O configurator: the registry of a participant's transports.
 *
 * A configurator keeps three tables in the table database:
 * - "NetioConfigurator_InstalledPlugins": one record per installed transport
 *   plug-in, keyed by the plug-in pointer (ordered by class id, then
 *   pointer), holding its alias list (the plug-in's class name, ',', the
 *   aliases given at installation: "udpv4,lan,wan") and its 16-byte network
 *   address. Other layers hold a plug-in as the weak reference of its record
 *   (the "plugin WR").
 * - "NetioConfigurator_DestinationRouting" and
 *   "NetioConfigurator_EntryportRouting": routes, keyed by a route number
 *   that starts at 0 and is never reused, each saying that addresses of a
 *   class id that pass an address filter are served by one installed
 *   plug-in. The default route of a plug-in has the filter made from its
 *   network address and its address_bit_count; for UDPv4 that
 *   is a mask of twelve 0xFF bytes and four zero bytes.
 *
 * On top of the tables: queries about the installed plug-ins (by class, by
 * alias, message sizes), route matching for the sender and the receiver, and
 * locator population: the unicast locators of the plug-ins' receive
 * interfaces, and locators from address strings and locator strings
 * (LocatorString.h gives the grammar).
 *
 *     struct ORXNetioConfigurator *c =
 *         ORXNetioConfigurator_new(NULL, database, tableEa, NULL, worker);
 *     struct VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
 *     ORXNetioConfiguratorUtil_setupTransportPlugin(&wr, c, "lan,wan", NULL, plugin, worker);
 *     ...
 *     ORXNetioConfiguratorUtil_cleanupTransportPlugin(c, &wr, worker);
 *     ORXNetioConfigurator_shutdown(c, worker);
 *     ... VRAKDatabase_cleanup until the tables are finalised (state 8) ...
 *     ORXNetioConfigurator_delete(c, worker);
 *
 * Locking: every table operation enters the configurator's table area
 * through the caller's worker, except the reads named below (operations
 * whose names end in X take cursors the caller started). The configurator
 * keeps one per-worker cursor per table, so a worker runs one table
 * operation of a configurator at a time on each table. The configurator
 * never deletes a plug-in: its creator does, after uninstalling it.
 *
 * Errors are logged under module ORXNetio, submodule configurator.
 */
#ifndef netio_configurator_Configurator_h
#define netio_configurator_Configurator_h

#include <stdint.h>

#include "netio/common/AliasList.h"
#include "netio/common/Locator.h"
#include "log/Export.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/WeakReference.h"

struct VRAKCursor;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKWorker;
struct ZEPH_Transport_Address;
struct ZEPH_Transport_Plugin;

#define ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME "NetioConfigurator_InstalledPlugins"
#define ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME "NetioConfigurator_DestinationRouting"
#define ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME "NetioConfigurator_EntryportRouting"

/* state */
#define ORX_NETIO_CONFIGURATOR_STATE_NEW 0
#define ORX_NETIO_CONFIGURATOR_STATE_RUNNING 1
#define ORX_NETIO_CONFIGURATOR_STATE_SHUTTING_DOWN 4
#define ORX_NETIO_CONFIGURATOR_STATE_STOPPED 8

/* Entries of the class-id list of ORXNetioConfigurator_getTransportClassIdListFromString. */
#define ORX_NETIO_CONFIGURATOR_CLASS_ID_LIST_MAX 8
/* Longest locatorSeparator, terminator excluded. */
#define ORX_NETIO_CONFIGURATOR_LOCATOR_SEPARATOR_LENGTH_MAX 7
/* Interfaces read from one plug-in during locator population. */
#define ORX_NETIO_CONFIGURATOR_INTERFACE_CAPACITY 64

ORX_EXTERN_C_BEGIN

struct ORXNetioConfiguratorProperty {
    struct VRAKFastBufferPoolGrowthProperty installedPluginsAllocation;             /* 2, -1, -1 */
    struct VRAKFastBufferPoolGrowthProperty destinationRoutingAllocation;           /* 4, -1, -1 */
    struct VRAKFastBufferPoolGrowthProperty entryportRoutingAllocation;             /* 4, -1, -1 */
    char addressSeparator;                                                          /* '#' */
    char locatorSeparator[ORX_NETIO_CONFIGURATOR_LOCATOR_SEPARATOR_LENGTH_MAX + 1]; /* "://" */
    /* Non-zero: shared memory is class id 2 and UDPv6 5; zero: shared
     * memory 0x1000000 and UDPv6 2. */
    int32_t use510ClassIds;
};

#define ORX_NETIO_CONFIGURATOR_PROPERTY_DEFAULT                                                                        \
    {                                                                                                                  \
        {2, -1, -1}, {4, -1, -1}, {4, -1, -1}, '#', "://", 0                                                           \
    }

/* The three areas: tableEA guards the configurator's tables (and the
 * destination lists), destinationEA the sender's tables, entryportEA the
 * receiver's. */
struct ORXNetioConfiguratorConcurrency {
    struct VRAKExclusiveArea *tableEA;
    struct VRAKExclusiveArea *destinationEA;
    struct VRAKExclusiveArea *entryportEA;
};

struct ORXNetioConfigurator;

/* Called once the configurator's last table is finalised (after shutdown). */
typedef void (*ORXNetioConfiguratorFinalizedFnc)(struct ORXNetioConfigurator *configurator, void *param,
                                                 struct VRAKWorker *worker);
struct ORXNetioConfiguratorFinalizedListener {
    ORXNetioConfiguratorFinalizedFnc onFinalized;
    void *param;
};

struct ORXNetioConfigurator {
    struct ORXNetioConfiguratorProperty property;
    struct VRAKDatabase *database;
    struct ORXNetioConfiguratorConcurrency concurrency;
    uint32_t nextDestinationRouteKey;
    uint32_t nextEntryportRouteKey;
    /* One per table: installed plug-ins, destination routing, entry-port
     * routing. */
    struct VRAKCursorPerWorker *cursorPerWorker[3];
    struct VRAKWeakReference table[3];
    int32_t state; /* ORX_NETIO_CONFIGURATOR_STATE_ */
    int32_t liveTableCount;
    struct ORXNetioConfiguratorFinalizedListener finalizedListener; /* onFinalized null: none */
    /* 1 once a plug-in with the address-equivalence slot is installed. */
    int32_t wanPluginInstalled;
    /* Set when creation failed after a table existed: the record frees
     * itself once those tables are finalised, and no listener is called. */
    int32_t freeWhenStopped;
};

/* Read-only area of an installed-plug-in record (145 bytes, compared raw). */
struct ORXNetioConfiguratorPluginTableRecordRO {
    struct ORXNetioAliasList aliasList;
    uint8_t networkAddress[ORX_NETIO_LOCATOR_ADDRESS_LENGTH];
};

/* Read-only area of a route (compared raw; made zero-filled). */
struct ORXNetioConfiguratorRoutingTableRecordRO {
    int32_t serviceTransportClass;
    struct ORXNetioAddressFilter serviceAddressRange;
    struct VRAKWeakReference pluginWR;
};

struct ORXNetioConfiguratorTransportClassIdList {
    int32_t count;
    int32_t classIds[ORX_NETIO_CONFIGURATOR_CLASS_ID_LIST_MAX];
};

struct ORXNetioConfiguratorTransportInfo {
    int32_t classId;
    int32_t messageSizeMax;
};

/* Four booleans: keep only what an entry-port (destination) route of the
 * plug-in allows; keep only multicast addresses; a locator made from a host
 * name keeps a copy of the name. */
struct ORXNetioConfiguratorPopulateOptions {
    int32_t checkEntryportRoutes;
    int32_t checkDestinationRoutes;
    int32_t multicastOnly;
    int32_t keepHostname;
};

/* ---- Lifecycle ------------------------------------------------------------- */
/* Creates the three tables under concurrency->tableEA (a null property
 * means the defaults). Null on failure, with nothing left to the caller
 * (tables already made are removed; the record goes when the database
 * finalises them). */
ORXDllExport struct ORXNetioConfigurator *ORXNetioConfigurator_newWithConcurrency(
    const struct ORXNetioConfiguratorProperty *property, struct VRAKDatabase *database,
    const struct ORXNetioConfiguratorConcurrency *concurrency,
    const struct ORXNetioConfiguratorFinalizedListener *finalizedListener, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same with one area for all three. */
ORXDllExport struct ORXNetioConfigurator *
ORXNetioConfigurator_new(const struct ORXNetioConfiguratorProperty *property, struct VRAKDatabase *database,
                         struct VRAKExclusiveArea *exclusiveArea,
                         const struct ORXNetioConfiguratorFinalizedListener *finalizedListener,
                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the three tables (running state only); always 1. The database
 * finalises them later, which moves the state to 8 and calls the listener. */
ORXDllExport int32_t ORXNetioConfigurator_shutdown(struct ORXNetioConfigurator *configurator,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees the record in state 0 or 8; any other state logs a precondition
 * failure (FATAL) and frees nothing. Null is ignored. */
ORXDllExport void ORXNetioConfigurator_delete(struct ORXNetioConfigurator *configurator,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct ORXNetioConfiguratorConcurrency *
ORXNetioConfigurator_getConcurrency(struct ORXNetioConfigurator *configurator) ORX_NOEXCEPT;
ORXDllExport void ORXNetioConfigurator_getProperty(const struct ORXNetioConfigurator *configurator,
                                                   struct ORXNetioConfiguratorProperty *propertyOut) ORX_NOEXCEPT;
/* Copies use510ClassIds only. */
ORXDllExport int32_t ORXNetioConfigurator_setProperty(struct ORXNetioConfigurator *configurator,
                                                      const struct ORXNetioConfiguratorProperty *property) ORX_NOEXCEPT;

/* ---- Installing ------------------------------------------------------------ */
/* Installs the plug-in with the alias list "<class name>,<aliasList>" (at
 * most 128 characters; aliasList null counts as empty) and the network
 * address (null: all zero). Another plug-in of the class with the same
 * network address is allowed with a WARNING. pluginWROut (optional)
 * receives the record's weak reference; when it cannot be made the new
 * record is removed again and the result is 0. */
ORXDllExport int32_t ORXNetioConfigurator_installTransportPlugin(struct ORXNetioConfigurator *configurator,
                                                                 struct VRAKWeakReference *pluginWROut,
                                                                 struct ZEPH_Transport_Plugin *plugin,
                                                                 const char *aliasList, const uint8_t *networkAddress,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the record; a reference that no longer resolves is not an error.
 * Routes are not touched (ORXNetioConfiguratorUtil_cleanupTransportPlugin
 * removes them first). */
ORXDllExport int32_t ORXNetioConfigurator_uninstallTransportPlugin(struct ORXNetioConfigurator *configurator,
                                                                   const struct VRAKWeakReference *pluginWR,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Queries (1/0 unless said) --------------------------------------------- */
ORXDllExport int32_t ORXNetioConfigurator_getInstalledTransportPluginCount(struct ORXNetioConfigurator *configurator,
                                                                           int32_t *countOut,
                                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The plug-ins in table order; 0 when there are more than *capacity (the
 * first *capacity are written). *capacity is not changed. */
ORXDllExport int32_t ORXNetioConfigurator_getInstalledTransportPlugins(struct ORXNetioConfigurator *configurator,
                                                                       struct ZEPH_Transport_Plugin **pluginsOut,
                                                                       const int32_t *capacity,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The first plug-in of the class in table order, or null (not logged). */
ORXDllExport struct ZEPH_Transport_Plugin *
ORXNetioConfigurator_getTransportPluginByClass(struct ORXNetioConfigurator *configurator, int32_t classId,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The plug-in of a weak reference through a started cursor on the
 * installed table; its alias list and network address when asked. Null
 * (ERROR) when the reference does not resolve. */
ORXDllExport struct ZEPH_Transport_Plugin *
ORXNetioConfigurator_getTransportPlugin(struct ORXNetioAliasList *aliasListOut, uint8_t *networkAddressOut,
                                        const struct VRAKWeakReference *pluginWR,
                                        struct VRAKCursor *pluginsCursor) ORX_NOEXCEPT;
/* The installed record of a plug-in: its alias list, network address and
 * weak reference (each optional). 0 (ERROR) when it is not installed. */
ORXDllExport int32_t ORXNetioConfigurator_queryTransportPlugin(struct ORXNetioConfigurator *configurator,
                                                               struct ORXNetioAliasList *aliasListOut,
                                                               uint8_t *networkAddressOut,
                                                               struct VRAKWeakReference *pluginWROut,
                                                               struct ZEPH_Transport_Plugin *plugin,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The first plug-in whose alias list is empty, or for which alias is empty
 * (or null), or that shares an element with alias (case-insensitive,
 * surrounding blanks ignored); its network address when asked. Reads the
 * table without entering its area. */
ORXDllExport struct ZEPH_Transport_Plugin *
ORXNetioConfigurator_getTransportPluginFromAlias(struct ORXNetioConfigurator *configurator, uint8_t *networkAddressOut,
                                                 const char *alias, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* That plug-in's class id, or -1. */
ORXDllExport int32_t ORXNetioConfigurator_getTransportClassFromAlias(struct ORXNetioConfigurator *configurator,
                                                                     const char *alias,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* For each alias of the text (at most 128 characters, comma-separated;
 * blank elements are skipped) the class of the plug-in that answers to it,
 * at most 8. An empty text gives the one id 0 (any). 0 (ERROR) when no
 * alias named an installed plug-in. */
ORXDllExport int32_t ORXNetioConfigurator_getTransportClassIdListFromString(
    struct ORXNetioConfigurator *configurator, struct ORXNetioConfiguratorTransportClassIdList *listOut,
    const char *text, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The smallest message_size_max of the plug-ins the filter selects (null or
 * empty: all); 0 when none. */
ORXDllExport int32_t ORXNetioConfigurator_getMinMaxMessageSize(struct ORXNetioConfigurator *configurator,
                                                               const char *aliasFilter, int32_t *sizeOut,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The largest message_size_max of all plug-ins; 0 when none. */
ORXDllExport int32_t ORXNetioConfigurator_getMaxMaxMessageSize(struct ORXNetioConfigurator *configurator,
                                                               int32_t *sizeOut,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Class id and message_size_max of each plug-in in table order, at most
 * capacity (more: WARNING, still 1). */
ORXDllExport int32_t ORXNetioConfigurator_getTransportInfo(struct ORXNetioConfigurator *configurator,
                                                           struct ORXNetioConfiguratorTransportInfo *infoOut,
                                                           int32_t *countOut, int32_t capacity,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when an installed plug-in reports a multicast interface. Reads the
 * table without entering its area. */
ORXDllExport int32_t ORXNetioConfigurator_hasMulticastInterface(struct ORXNetioConfigurator *configurator,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 0 when kinds or ports differ; 1 when the addresses are equal; otherwise
 * the address-equivalence slot of the plug-in of that class (0 without). */
ORXDllExport int32_t ORXNetioConfigurator_areLocatorsEquivalent(struct ORXNetioConfigurator *configurator,
                                                                const struct ORXNetioLocator *a,
                                                                const struct ORXNetioLocator *b,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* With the equivalent-initial-peer-address slot of the class's plug-in:
 * its answer, *hasOperationOut 1 and *changedOut whether it differs; else
 * the address itself and both 0. Always 1. */
ORXDllExport int32_t ORXNetioConfigurator_getEquivalentInitialPeerAddress(struct ORXNetioConfigurator *configurator,
                                                                          int32_t *hasOperationOut, int32_t *changedOut,
                                                                          uint8_t *addressOut, const uint8_t *address,
                                                                          int32_t classId,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Copies locator into *locatorOut (initialised by the caller; its host name
 * is replaced) and combines the public information of the two addresses as
 * the UDP transport does for WAN addresses, whatever the kind: the first
 * byte becomes the OR of both, bytes 10 to 15 come from otherLocator when
 * its first byte has 0x02, else from locator. 0 (logged) when the host name
 * cannot be copied. */
ORXDllExport int32_t ORXNetioConfigurator_combineAddresses(struct ORXNetioConfigurator *configurator,
                                                           struct ORXNetioLocator *locatorOut,
                                                           const struct ORXNetioLocator *locator,
                                                           const struct ORXNetioLocator *otherLocator,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when the locator's kind is UDPv4, UDPv4 WAN or UDPv6 (as
 * use510ClassIds says), a UDP transport of that kind is installed and it
 * calls the address one of this host's own. A plug-in of another transport
 * installed under one of those class ids gives 0. */
ORXDllExport int32_t ORXNetioConfigurator_isLocalLocator(struct ORXNetioConfigurator *configurator,
                                                         const struct ORXNetioLocator *locator,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Class ids (no table access) ------------------------------------------- */
ORXDllExport int32_t ORXNetioConfigurator_getShmemTransportClassId(const struct ORXNetioConfigurator *configurator)
    ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioConfigurator_isShmemTransport(const struct ORXNetioConfigurator *configurator,
                                                           int32_t classId) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioConfigurator_getUdpv6TransportClassId(const struct ORXNetioConfigurator *configurator)
    ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioConfigurator_isUdpv6Transport(const struct ORXNetioConfigurator *configurator,
                                                           int32_t classId) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioConfigurator_isUdpv4Transport(const struct ORXNetioConfigurator *configurator,
                                                           int32_t classId) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioConfigurator_isUdpv4WanTransport(const struct ORXNetioConfigurator *configurator,
                                                              int32_t classId) ORX_NOEXCEPT;
/* 0 with the plug-in in *invalidPluginOut when an installed plug-in of class
 * 0x1000000 is not usable; 1 otherwise (also when none is installed). */
ORXDllExport int32_t ORXNetioConfiguratorUtil_isShmemPluginValid(struct ORXNetioConfigurator *configurator,
                                                                 struct ZEPH_Transport_Plugin **invalidPluginOut,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Routing ----------------------------------------------------------------
 * A route belongs to a plug-in when its pluginWR has the plug-in's manager
 * and slot (the generation is not compared). */
/* Adds a destination route under the next key: class serviceTransportClass
 * when classGiven is non-zero, else the plug-in's; filter null means the
 * plug-in's default filter. */
ORXDllExport int32_t ORXNetioConfigurator_addDestinationRoute(struct ORXNetioConfigurator *configurator,
                                                              int32_t serviceTransportClass,
                                                              const struct ORXNetioAddressFilter *filter,
                                                              const struct VRAKWeakReference *pluginWR,
                                                              int32_t classGiven,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same through the caller's started cursors (the routing cursor also
 * locked); either may be null. */
ORXDllExport int32_t ORXNetioConfigurator_addDestinationRouteX(
    struct ORXNetioConfigurator *configurator, int32_t serviceTransportClass,
    const struct ORXNetioAddressFilter *filter, const struct VRAKWeakReference *pluginWR, int32_t classGiven,
    struct VRAKCursor *routingCursor, struct VRAKCursor *pluginsCursor, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* An entry-port route always takes the plug-in's class. */
ORXDllExport int32_t ORXNetioConfigurator_addEntryportRoute(struct ORXNetioConfigurator *configurator,
                                                            const struct ORXNetioAddressFilter *filter,
                                                            const struct VRAKWeakReference *pluginWR,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioConfigurator_addEntryportRouteX(struct ORXNetioConfigurator *configurator,
                                                             const struct ORXNetioAddressFilter *filter,
                                                             const struct VRAKWeakReference *pluginWR,
                                                             struct VRAKCursor *routingCursor,
                                                             struct VRAKCursor *pluginsCursor,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Every route of the plug-in; the X forms with allRoutes 0 only those whose
 * filter is the plug-in's default filter (which needs the plug-in to be
 * installed; removing every route does not). */
ORXDllExport int32_t ORXNetioConfigurator_removeDestinationRoutes(struct ORXNetioConfigurator *configurator,
                                                                  const struct VRAKWeakReference *pluginWR,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioConfigurator_removeDestinationRoutesX(struct ORXNetioConfigurator *configurator,
                                                                   const struct VRAKWeakReference *pluginWR,
                                                                   struct VRAKCursor *routingCursor,
                                                                   struct VRAKCursor *pluginsCursor, int32_t allRoutes,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioConfigurator_removeEntryportRoutes(struct ORXNetioConfigurator *configurator,
                                                                const struct VRAKWeakReference *pluginWR,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioConfigurator_removeEntryportRoutesX(struct ORXNetioConfigurator *configurator,
                                                                 const struct VRAKWeakReference *pluginWR,
                                                                 struct VRAKCursor *routingCursor,
                                                                 struct VRAKCursor *pluginsCursor, int32_t allRoutes,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A default destination and entry-port route for every installed plug-in
 * that has no route in that table; failures of one plug-in are logged and
 * the walk goes on. */
ORXDllExport int32_t ORXNetioConfigurator_addDefaultRoutes(struct ORXNetioConfigurator *configurator,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes every plug-in's default routes; routes with other filters stay. */
ORXDllExport int32_t ORXNetioConfigurator_removeDefaultRoutes(struct ORXNetioConfigurator *configurator,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when a route of the named table belonging to the plug-in passes the
 * address (the class is not compared). Reads without entering the area. */
ORXDllExport int32_t ORXNetioConfigurator_isAddressAllowedByRoutingTable(struct ORXNetioConfigurator *configurator,
                                                                         const char *table,
                                                                         const struct VRAKWeakReference *pluginWR,
                                                                         const uint8_t *address,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when a route of the cursor's table belongs to the plug-in. */
ORXDllExport int32_t ORXNetioConfigurator_isThereARoute(const struct VRAKWeakReference *pluginWR,
                                                        struct VRAKCursor *routingCursor) ORX_NOEXCEPT;
/* Starts a cursor on the routing table (one of the two names) and one on
 * the installed table, appends both to cursors[] (*cursorCount grows; the
 * caller finishes them, also on failure) and positions the routing cursor
 * before its first route. The array needs room for two more. */
ORXDllExport int32_t ORXNetioConfigurator_startMatch(struct ORXNetioConfigurator *configurator,
                                                     struct VRAKCursor **routingCursorOut,
                                                     struct VRAKCursor **pluginsCursorOut, struct VRAKCursor **cursors,
                                                     int32_t *cursorCount, const char *table,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The next route whose class is the locator's kind and whose filter passes
 * its address, and whose plug-in the locator info's alias list selects:
 * 1 with its pluginWR; 0 at the end (or on an unreadable record, logged).
 * A plug-in with two matching routes is reported twice. */
ORXDllExport int32_t ORXNetioConfigurator_gotoNextMatch(struct VRAKWeakReference *pluginWROut,
                                                        const struct ORXNetioLocatorInfo *locatorInfo,
                                                        struct VRAKCursor *routingCursor,
                                                        struct VRAKCursor *pluginsCursor) ORX_NOEXCEPT;
/* The debug print of a route's read-only area. */
ORXDllExport void ORXNetioConfiguratorRoutingTableRecordRO_print(const void *record, const char *label,
                                                                 int32_t indent) ORX_NOEXCEPT;
ORXDllExport void ORXNetioConfiguratorPluginTableRecordRO_print(const void *record, const char *label,
                                                                int32_t indent) ORX_NOEXCEPT;

/* ---- Locator population -------------------------------------------------------
 * locators[] is the caller's array of capacity entries of which *countInOut
 * are in use; new locators are appended (no duplicates under the default
 * options). excessOut (optional) is set to 1 when something was dropped for
 * lack of room, which is logged as a WARNING and is no failure. */
/* One locator per receive interface of every plug-in that both filters
 * select (empty: all), joined with the plug-in's network address, kept when
 * an entry-port route of the plug-in allows it (and the plug-in's
 * valid-entry-port slot, when there is one, accepts it). */
ORXDllExport int32_t ORXNetioConfigurator_populateUnicastLocators(struct ORXNetioConfigurator *configurator,
                                                                  int32_t *excessOut, int32_t *countInOut,
                                                                  struct ORXNetioLocator *locators, int32_t capacity,
                                                                  const char *aliasFilter, uint32_t port,
                                                                  const char *secondAliasFilter,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* One locator per selected plug-in from a complete address (networkAddress
 * with no text), or from a transport address text that the plug-in's
 * string-to-address slot accepts, joined with networkAddress (null: the
 * plug-in's own). */
ORXDllExport int32_t ORXNetioConfigurator_populateLocators(
    struct ORXNetioConfigurator *configurator, int32_t *excessOut, int32_t *countInOut,
    struct ORXNetioLocator *locators, int32_t capacity, const uint8_t *networkAddress, const char *transportAddressText,
    uint32_t port, const char *aliasFilter, const char *secondAliasFilter,
    const struct ORXNetioConfiguratorPopulateOptions *options, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* address-string = network-part '#' transport-part | plain-text */
ORXDllExport int32_t ORXNetioConfigurator_populateLocatorsFromAddressString(
    struct ORXNetioConfigurator *configurator, int32_t *excessOut, int32_t *countInOut,
    struct ORXNetioLocator *locators, int32_t capacity, const char *addressString, uint32_t port,
    const char *aliasFilter, const char *secondAliasFilter, const struct ORXNetioConfiguratorPopulateOptions *options,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* locator-string = alias "://" [address-string] | address-string; an alias
 * replaces aliasFilter; "alias://" alone means the unicast locators of the
 * plug-ins the alias selects (none with multicastOnly). */
ORXDllExport int32_t ORXNetioConfigurator_populateLocatorsFromLocatorString(
    struct ORXNetioConfigurator *configurator, int32_t *excessOut, int32_t *countInOut,
    struct ORXNetioLocator *locators, int32_t capacity, const char *locatorString, uint32_t port,
    const char *aliasFilter, const struct ORXNetioConfiguratorPopulateOptions *options,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_configurator_Configurator_h */
