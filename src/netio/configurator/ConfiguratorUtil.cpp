/* Transport set-up utilities (ConfiguratorUtil.h). */
#include "netio/configurator/ConfiguratorUtil.h"

#include <string.h>

#include "netio/configurator/Configurator_impl.h"
#include "netio/configurator/LocatorString.h"
#include "transport/intra/Intra.h"
#include "transport/shmem/Shmem.h"
#include "transport/udp/UdpProperty.h"
#include "transport/udpv4/Udpv4.h"
#include "transport/udpv6/Udpv6.h"

using namespace zeph::netio::detail;

namespace {

/* One column of the table of UDP set-up defaults. */
struct SetupUdpDefaults {
    int32_t classId;
    int32_t addressBitCount;
    int32_t messageSizeMax;
    int32_t multicastEnabled;
    int32_t useChecksum;
    int32_t protocolOverheadMax;
    int32_t portOffset; /* the WAN field before binding_ping_period */
    int32_t bindingPingPeriod;
};

constexpr SetupUdpDefaults SETUP_UDP_DEFAULTS[] = {
    {ZEPH_TRANSPORT_CLASSID_UDPv4, 32, 65507, 1, 1, 28, 0, 0},
    {ZEPH_TRANSPORT_CLASSID_UDPv4_WAN, 128, 1400, 0, 1, 28, 125, 1000},
    {ZEPH_TRANSPORT_CLASSID_UDPv6, 128, 65487, 1, 0, 48, 0, 0},
};

typedef struct ZEPH_Transport_Plugin *(*SetupUdpNewFnc)(const struct ZEPH_Transport_UDP_Property *,
                                                        const struct ZEPH_Transport_UDP_SocketFactory *,
                                                        const struct ZEPH_Transport_InterfaceListener *);

/* Create, set up, and on a failed set-up delete (the UDP classes). */
ZEPH_Transport_Plugin *setupUdp(VRAKWeakReference *pluginWROut, ORXNetioConfigurator *configurator,
                                const ZEPH_Transport_UDP_SocketFactory *transportArgument, const char *aliasList,
                                const ZEPH_Transport_UDP_Property *property, int32_t classId,
                                const char *defaultAliasList, SetupUdpNewFnc create, const char *method,
                                VRAKWorker *worker) noexcept
{
    ZEPH_Transport_UDP_Property defaults;
    if (property == nullptr) {
        ORXNetioConfiguratorUtil_getDefaultUdpProperty(&defaults, classId);
        property = &defaults;
    }
    ZEPH_Transport_Plugin *plugin = create(property, transportArgument, nullptr);
    if (plugin == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, method, ORX_LOG_CREATION_FAILURE_s, "plugin");
        return nullptr;
    }
    static const uint8_t ZERO_ADDRESS[ORX_NETIO_LOCATOR_ADDRESS_LENGTH] = {0};
    if (!ORXNetioConfiguratorUtil_setupTransportPlugin(pluginWROut, configurator,
                                                       aliasList != nullptr ? aliasList : defaultAliasList,
                                                       ZERO_ADDRESS, plugin, worker)) {
        ZEPH_Transport_Plugin_delete(plugin, worker);
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, method, ORX_LOG_ANY_FAILURE_s, "setup");
        return nullptr;
    }
    return plugin;
}

} // namespace

extern "C" {

int32_t ORXNetioConfiguratorUtil_getDefaultUdpProperty(struct ZEPH_Transport_UDP_Property *propertyOut,
                                                       int32_t classId) noexcept
{
    const SetupUdpDefaults *row = nullptr;
    for (const SetupUdpDefaults &r : SETUP_UDP_DEFAULTS) {
        if (r.classId == classId) {
            row = &r;
        }
    }
    if (row == nullptr) {
        return 0;
    }
    ZEPH_Transport_UDP_Property &p = *propertyOut;
    memset(&p, 0, sizeof(p));
    p.parent.classid = row->classId;
    p.parent.address_bit_count = row->addressBitCount;
    p.parent.properties_bitmap = 0;
    p.parent.gather_send_buffer_count_max = 16;
    p.parent.message_size_max = row->messageSizeMax;
    p.parent.max_interface_count = ZEPH_TRANSPORT_PROPERTY_MAX_INTERFACE_COUNT_UNLIMITED;
    p.send_socket_buffer_size = 2097152;
    p.recv_socket_buffer_size = 2097152;
    p.unicast_enabled = 1;
    p.multicast_enabled = row->multicastEnabled;
    p.multicast_ttl = 1;
    p.multicast_loopback_disabled = 0;
    p.ignore_loopback_interface = -1;
    p.ignore_nonup_interfaces = 1;
    p.ignore_nonrunning_interfaces = 1;
    p.no_zero_copy = 0;
    p.send_blocking = 1;
    p.enable_v4mapped = 0;
    p.use_checksum = row->useChecksum;
    p.transport_priority_mapping_low = 0;
    p.transport_priority_mapping_high = 255;
    p.send_ping = 1;
    p.force_interface_poll_detection = 0;
    p.interface_poll_period = 500;
    p.reuse_multicast_receive_resource = 1;
    p.protocol_overhead_max = row->protocolOverheadMax;
    p.disable_interface_tracking = 0;
    p.join_multicast_group_timeout = 5000;
    p.port_offset = row->portOffset;
    p.binding_ping_period = row->bindingPingPeriod;
    return 1;
}

int32_t ORXNetioConfiguratorUtil_setupTransportPlugin(struct VRAKWeakReference *pluginWROut,
                                                      struct ORXNetioConfigurator *configurator, const char *aliasList,
                                                      const uint8_t *networkAddress,
                                                      struct ZEPH_Transport_Plugin *plugin,
                                                      struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfiguratorUtil_setupTransportPlugin";
    static const uint8_t ZERO_ADDRESS[ORX_NETIO_LOCATOR_ADDRESS_LENGTH] = {0};
    VRAKWeakReference local = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference *pluginWR = pluginWROut != nullptr ? pluginWROut : &local;
    *pluginWR = local;
    const char *failed = nullptr;
    if (!ORXNetioConfigurator_installTransportPlugin(
            configurator, pluginWR, plugin, aliasList != nullptr ? aliasList : "",
            networkAddress != nullptr ? networkAddress : ZERO_ADDRESS, worker)) {
        failed = "Install transport plugin";
    } else if (!ORXNetioConfigurator_addDestinationRoute(configurator, plugin->property->classid, nullptr, pluginWR, 1,
                                                         worker)) {
        failed = "Destination route";
    } else if (!ORXNetioConfigurator_addEntryportRoute(configurator, nullptr, pluginWR, worker)) {
        failed = "Entry port route";
    }
    if (failed == nullptr) {
        return 1;
    }
    ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "%s", failed);
    if (pluginWR->manager != nullptr) {
        (void)ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator, pluginWR, worker);
    }
    return 0;
}

struct ZEPH_Transport_Plugin *ORXNetioConfiguratorUtil_setupIntraPlugin(
    struct VRAKWeakReference *pluginWROut, uint8_t *networkAddress, struct ORXNetioConfigurator *configurator,
    uint32_t first, uint32_t second, uint32_t third, const char *aliasList,
    const struct ZEPH_Transport_Intra_Property *property, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfiguratorUtil_setupIntraPlugin";
    /* A null property takes the transport's own defaults, which are the
     * set-up's. */
    ZEPH_Transport_Plugin *plugin = ZEPH_Transport_Intra_newI(property);
    if (plugin == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "!plugin");
        return nullptr;
    }
    static const uint8_t ZERO_ADDRESS[ORX_NETIO_LOCATOR_ADDRESS_LENGTH] = {0};
    uint8_t generated[ORX_NETIO_LOCATOR_ADDRESS_LENGTH] = {0};
    uint8_t *address = networkAddress != nullptr ? networkAddress : generated;
    if (memcmp(address, ZERO_ADDRESS, sizeof(ZERO_ADDRESS)) == 0) {
        (void)ORXNetioConfiguratorUtil_generateDefaultNetworkAddress96(address, plugin->property->classid, first,
                                                                       second, third, 0);
    }
    if (!ORXNetioConfiguratorUtil_setupTransportPlugin(
            pluginWROut, configurator, aliasList != nullptr ? aliasList : ORX_NETIO_CONFIGURATOR_UTIL_INTRA_ALIAS_LIST,
            address, plugin, worker)) {
        ZEPH_Transport_Plugin_delete(plugin, worker);
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_ANY_s, "!setup");
        return nullptr;
    }
    return plugin;
}

struct ZEPH_Transport_Plugin *ORXNetioConfiguratorUtil_setupShmemPlugin(
    struct VRAKWeakReference *pluginWROut, const uint8_t *networkAddress, struct ORXNetioConfigurator *configurator,
    const char *aliasList, const struct ZEPH_Transport_Shmem_Property *property, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfiguratorUtil_setupShmemPlugin";
    ZEPH_Transport_Plugin *plugin = ZEPH_Transport_Shmem_newI(property);
    if (plugin == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "plugin");
        return nullptr;
    }
    if (!ORXNetioConfiguratorUtil_setupTransportPlugin(
            pluginWROut, configurator, aliasList != nullptr ? aliasList : ORX_NETIO_CONFIGURATOR_UTIL_SHMEM_ALIAS_LIST,
            networkAddress, plugin, worker)) {
        ZEPH_Transport_Plugin_delete(plugin, worker);
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                        "setup transport plugin");
        return nullptr;
    }
    return plugin;
}

struct ZEPH_Transport_Plugin *ORXNetioConfiguratorUtil_setupUDPv4Plugin(
    struct VRAKWeakReference *pluginWROut, struct ORXNetioConfigurator *configurator,
    const struct ZEPH_Transport_UDP_SocketFactory *transportArgument, const char *aliasList,
    const struct ZEPH_Transport_UDP_Property *property, struct VRAKWorker *worker) noexcept
{
    return setupUdp(pluginWROut, configurator, transportArgument, aliasList, property, ZEPH_TRANSPORT_CLASSID_UDPv4,
                    ORX_NETIO_CONFIGURATOR_UTIL_UDPv4_ALIAS_LIST, ZEPH_Transport_UDPv4_newI,
                    "ORXNetioConfiguratorUtil_setupUDPv4Plugin", worker);
}

struct ZEPH_Transport_Plugin *ORXNetioConfiguratorUtil_setupUDPv4WanPlugin(
    struct VRAKWeakReference *pluginWROut, struct ORXNetioConfigurator *configurator,
    const struct ZEPH_Transport_UDP_SocketFactory *transportArgument, const char *aliasList,
    const struct ZEPH_Transport_UDP_Property *property, struct VRAKWorker *worker) noexcept
{
    return setupUdp(pluginWROut, configurator, transportArgument, aliasList, property, ZEPH_TRANSPORT_CLASSID_UDPv4_WAN,
                    ORX_NETIO_CONFIGURATOR_UTIL_UDPv4_WAN_ALIAS_LIST, ZEPH_Transport_UDPv4_WAN_newI,
                    "ORXNetioConfiguratorUtil_setupUDPv4WanPlugin", worker);
}

struct ZEPH_Transport_Plugin *ORXNetioConfiguratorUtil_setupUDPv6Plugin(
    struct VRAKWeakReference *pluginWROut, struct ORXNetioConfigurator *configurator,
    const struct ZEPH_Transport_UDP_SocketFactory *transportArgument, const char *aliasList,
    const struct ZEPH_Transport_UDP_Property *property, struct VRAKWorker *worker) noexcept
{
    return setupUdp(pluginWROut, configurator, transportArgument, aliasList, property, ZEPH_TRANSPORT_CLASSID_UDPv6,
                    ORX_NETIO_CONFIGURATOR_UTIL_UDPv6_ALIAS_LIST, ZEPH_Transport_UDPv6_newI,
                    "ORXNetioConfiguratorUtil_setupUDPv6Plugin", worker);
}

int32_t ORXNetioConfiguratorUtil_cleanupTransportPlugin(struct ORXNetioConfigurator *configurator,
                                                        const struct VRAKWeakReference *pluginWR,
                                                        struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfiguratorUtil_cleanupTransportPlugin";
    const char *failed = nullptr;
    if (!ORXNetioConfigurator_removeEntryportRoutes(configurator, pluginWR, worker)) {
        failed = "!remove entryport route";
    } else if (!ORXNetioConfigurator_removeDestinationRoutes(configurator, pluginWR, worker)) {
        failed = "!remove destination route";
    } else if (!ORXNetioConfigurator_uninstallTransportPlugin(configurator, pluginWR, worker)) {
        failed = "!uninstall transport plugin";
    }
    if (failed != nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_ANY_s, failed);
        return 0;
    }
    return 1;
}

int32_t ORXNetioConfiguratorUtil_populateEntryports(struct ORXNetioConfigurator *configurator,
                                                    struct ORXNetioLocatorInfo *locatorInfosOut, int32_t *countOut,
                                                    int32_t capacity, const char *aliasList, uint32_t port,
                                                    int32_t transportPriority, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfiguratorUtil_populateEntryports";
    ORXNetioLocator locators[ORX_NETIO_CONFIGURATOR_UTIL_ENTRYPORT_LOCATOR_CAPACITY];
    int32_t count = 0;
    int32_t excess = 0;
    (void)ORXNetioConfigurator_populateUnicastLocators(configurator, &excess, &count, locators,
                                                       ORX_NETIO_CONFIGURATOR_UTIL_ENTRYPORT_LOCATOR_CAPACITY,
                                                       aliasList, port, "", worker);
    if (excess) {
        ORXNetioLog_msg(ORX_LOG_BIT_WARNING, CONFIGURATOR_SUB, METHOD_NAME,
                        ORX_NETIO_LOG_CONFIGURATOR_EXCESS_LOCATORS_sd, aliasList != nullptr ? aliasList : "",
                        (int)ORX_NETIO_CONFIGURATOR_UTIL_ENTRYPORT_LOCATOR_CAPACITY);
    }
    int32_t ok = 1;
    if (count > capacity) {
        ORXNetioLog_msg(ORX_LOG_BIT_WARNING, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_ANY_s,
                        "*** SKIPPING some locators; not enough room  ***");
        count = capacity > 0 ? capacity : 0;
        ok = 0;
    }
    ORXNetioAliasList aliases;
    memset(&aliases, 0, sizeof(aliases));
    if (aliasList != nullptr) {
        memcpy(aliases.value, aliasList, strnlen(aliasList, ORX_NETIO_ALIAS_LIST_LENGTH_MAX));
    }
    for (int32_t i = 0; i < count; ++i) {
        ORXNetioLocatorInfo &info = locatorInfosOut[i];
        /* Unicast locators carry no host name: a plain copy owns nothing. */
        info.locator = locators[i];
        info.transport_priority = transportPriority;
        info.aliasList = aliases;
    }
    *countOut = count;
    return ok;
}

} // extern "C"
