/* Transport set-up utilities: one call creates a built-in transport (with
 * its default property when none is given), installs it in the configurator
 * with its aliases and network address and gives it a default destination
 * route and a default entry-port route; any failure undoes what the call
 * did and deletes the plug-in. Called only from outside the core library.
 *
 *     struct VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
 *     struct ZEPH_Transport_Plugin *udp = ORXNetioConfiguratorUtil_setupUDPv4Plugin(
 *         &wr, configurator, NULL, "lan,wan", NULL, worker);
 *     ...
 *     ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator, &wr, worker);
 *     ZEPH_Transport_Plugin_delete(udp, worker);
 *
 * The returned plug-in belongs to the caller.
 */
#ifndef netio_configurator_ConfiguratorUtil_h
#define netio_configurator_ConfiguratorUtil_h

#include <stdint.h>

#include "netio/common/Locator.h"
#include "netio/configurator/Configurator.h"
#include "log/Export.h"

struct ZEPH_Transport_Intra_Property;
struct ZEPH_Transport_Shmem_Property;
struct ZEPH_Transport_UDP_Property;
struct ZEPH_Transport_UDP_SocketFactory;

/* Default alias lists (the installed list is "<class name>,<default>"). */
#define ORX_NETIO_CONFIGURATOR_UTIL_INTRA_ALIAS_LIST "intra"
#define ORX_NETIO_CONFIGURATOR_UTIL_SHMEM_ALIAS_LIST "shmem"
#define ORX_NETIO_CONFIGURATOR_UTIL_UDPv4_ALIAS_LIST "udpv4"
#define ORX_NETIO_CONFIGURATOR_UTIL_UDPv4_WAN_ALIAS_LIST "udpv4_wan"
#define ORX_NETIO_CONFIGURATOR_UTIL_UDPv6_ALIAS_LIST "udpv6"
/* Locators read per call of ORXNetioConfiguratorUtil_populateEntryports. */
#define ORX_NETIO_CONFIGURATOR_UTIL_ENTRYPORT_LOCATOR_CAPACITY 50

ORX_EXTERN_C_BEGIN

/* Installs the plug-in (alias list null: empty; network address null: all
 * zero) and adds its default destination and entry-port routes. On any
 * failure the installation is undone (routes, then the record) and the
 * result is 0; the plug-in is not deleted. pluginWROut (optional) receives
 * the record's weak reference. */
ORXDllExport int32_t ORXNetioConfiguratorUtil_setupTransportPlugin(struct VRAKWeakReference *pluginWROut,
                                                                   struct ORXNetioConfigurator *configurator,
                                                                   const char *aliasList, const uint8_t *networkAddress,
                                                                   struct ZEPH_Transport_Plugin *plugin,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The intra-process transport from the caller's property (null: its own
 * defaults), installed with aliasList (null: "intra"). When networkAddress
 * is null or all zero, the network address is generated from the class id
 * and first, second and third (ORXNetioConfiguratorUtil_
 * generateDefaultNetworkAddress96 with 0 as the fourth), written into the
 * caller's buffer when one was given. */
ORXDllExport struct ZEPH_Transport_Plugin *ORXNetioConfiguratorUtil_setupIntraPlugin(
    struct VRAKWeakReference *pluginWROut, uint8_t *networkAddress, struct ORXNetioConfigurator *configurator,
    uint32_t first, uint32_t second, uint32_t third, const char *aliasList,
    const struct ZEPH_Transport_Intra_Property *property, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The shared-memory transport from the caller's property (null: its own
 * defaults), installed with aliasList (null: "shmem") and networkAddress. */
ORXDllExport struct ZEPH_Transport_Plugin *
ORXNetioConfiguratorUtil_setupShmemPlugin(struct VRAKWeakReference *pluginWROut, const uint8_t *networkAddress,
                                          struct ORXNetioConfigurator *configurator, const char *aliasList,
                                          const struct ZEPH_Transport_Shmem_Property *property,
                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The UDP transports from the caller's property or the default of the
 * class (the set-up defaults), with transportArgument as the socket factory
 * (null: the class's own), installed with an all-zero network address and
 * aliasList (null: "udpv4", "udpv4_wan", "udpv6"). */
ORXDllExport struct ZEPH_Transport_Plugin *ORXNetioConfiguratorUtil_setupUDPv4Plugin(
    struct VRAKWeakReference *pluginWROut, struct ORXNetioConfigurator *configurator,
    const struct ZEPH_Transport_UDP_SocketFactory *transportArgument, const char *aliasList,
    const struct ZEPH_Transport_UDP_Property *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct ZEPH_Transport_Plugin *ORXNetioConfiguratorUtil_setupUDPv4WanPlugin(
    struct VRAKWeakReference *pluginWROut, struct ORXNetioConfigurator *configurator,
    const struct ZEPH_Transport_UDP_SocketFactory *transportArgument, const char *aliasList,
    const struct ZEPH_Transport_UDP_Property *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct ZEPH_Transport_Plugin *ORXNetioConfiguratorUtil_setupUDPv6Plugin(
    struct VRAKWeakReference *pluginWROut, struct ORXNetioConfigurator *configurator,
    const struct ZEPH_Transport_UDP_SocketFactory *transportArgument, const char *aliasList,
    const struct ZEPH_Transport_UDP_Property *property, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The default property of the set-up of a UDP class (1, 0x1000001 or 2):
 * every field the set-up does not name zero. 0 for another class. */
ORXDllExport int32_t ORXNetioConfiguratorUtil_getDefaultUdpProperty(struct ZEPH_Transport_UDP_Property *propertyOut,
                                                                    int32_t classId) ORX_NOEXCEPT;

/* Removes every entry-port route of the plug-in, then every destination
 * route, then uninstalls it, stopping at the first failure (0). The plug-in
 * is not deleted. */
ORXDllExport int32_t ORXNetioConfiguratorUtil_cleanupTransportPlugin(struct ORXNetioConfigurator *configurator,
                                                                     const struct VRAKWeakReference *pluginWR,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The unicast locators of the plug-ins aliasList selects (at most 50), as
 * entry-port locator infos with transportPriority and a copy of aliasList;
 * 0 when more than capacity were found (the first capacity are written). */
ORXDllExport int32_t ORXNetioConfiguratorUtil_populateEntryports(struct ORXNetioConfigurator *configurator,
                                                                 struct ORXNetioLocatorInfo *locatorInfosOut,
                                                                 int32_t *countOut, int32_t capacity,
                                                                 const char *aliasList, uint32_t port,
                                                                 int32_t transportPriority,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_configurator_ConfiguratorUtil_h */
