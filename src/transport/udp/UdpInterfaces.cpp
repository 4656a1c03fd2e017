/* Interface set-up of the UDP core at creation, and the default interface
 * listeners of the two families.
 *
 * Runs on the creating thread with the transport's semaphore held; fills
 * _interfaceTracker, _interfaces, _interfacesCapacity, _interfaceCount,
 * _localDeliveryAddress and the plug-in's multicastInterfaceAvailable word.
 * What it made is released by the transport's delete.
 */
#include <string.h>

#include "log/common/Log.h"
#include "osapi/socket/InterfaceTracker.h"
#include "osapi/thread/Thread.h"
#include "transport/common/TransportLog.h"
#include "transport/udp/Udp.h"
#include "transport/udp/Udp_impl.h"

namespace {

constexpr uint32_t UDP_INTERFACES_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;
const char *const INIT_INTERFACES_METHOD = "ZEPH_Transport_UDP_initialize_interfaces";

/* Hands the selection's per-interface question to the transport's own
 * listener. */
int32_t forwardToListener(struct ZEPH_Transport_IP_InterfaceSelectionListener *,
                          struct ZEPH_Transport_Plugin *plugin,
                          struct ZEPH_Transport_IP_Interface_t *iface,
                          int32_t *multicastAllowed) noexcept
{
    struct ZEPH_Transport_UDP *me = reinterpret_cast<struct ZEPH_Transport_UDP *>(plugin);
    const struct ZEPH_Transport_InterfaceListener *l = me->_interfaceListener;
    return l->onInterface(l, plugin, multicastAllowed, iface, iface->name);
}

int32_t allowedFor(struct ZEPH_Transport_Plugin *plugin, int32_t *multicastAllowed,
                   struct ZEPH_Transport_IP_Interface_t *iface, const char *name,
                   int32_t family) noexcept
{
    return ZEPH_Transport_IP_isAddressAllowed(multicastAllowed, iface, name,
                                              plugin != NULL ? plugin->property : NULL, family);
}

bool createTracker(struct ZEPH_Transport_UDP *me, uint32_t requiredFlags) noexcept
{
    struct ORXOsapiInterfaceTrackerProperty property{};
    property.addressKind = me->_family;
    property.mode = me->_property.force_interface_poll_detection
                        ? ORX_OSAPI_INTERFACE_TRACKER_MODE_POLLING
                        : ORX_OSAPI_INTERFACE_TRACKER_MODE_AUTOMATIC;
    property.requiredFlags = requiredFlags;
    property.pollingPeriodMs = (uint32_t)me->_property.interface_poll_period;
    ORXOsapiThread_createTransportThreadName(
        property.threadName, me->_property.parent.thread_name_prefix,
        me->_family == ZEPH_TRANSPORT_IP_FAMILY_IPV4 ? "UDP4" : "UDP6", "ITr");
    /* The tracker keeps its list current; reacting to a change (sockets and
     * group memberships moved to the new interfaces) is the interface-change
     * handler's work, so no change callback is registered here. */
    struct ORXOsapiInterfaceTrackerListener listener{};
    listener.param = me;
    listener.onChange = NULL;
    me->_interfaceTracker = ORXOsapiInterfaceTracker_new(&listener, &property);
    if (me->_interfaceTracker == NULL) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, NULL, INIT_INTERFACES_METHOD,
                              ORX_LOG_CREATION_FAILURE_s, "interface tracker");
        return false;
    }
    return true;
}

}  // namespace

int32_t ZEPH_Transport_UDP_initialize_interfaces(struct ZEPH_Transport_UDP *me) noexcept
{
    if (me->_property.ignore_nonup_interfaces != 1) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, UDP_INTERFACES_SUB, NULL, INIT_INTERFACES_METHOD,
                              ZEPH_TRANSPORT_LOG_UDP_PROPERTY_DEPRECATED_s,
                              "ignore_nonup_interfaces");
    }
    const uint32_t requiredFlags =
        me->_property.ignore_nonrunning_interfaces
            ? (ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP | ZEPH_TRANSPORT_IP_INTERFACE_FLAG_RUNNING)
            : ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP;
    if (me->_property.disable_interface_tracking) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, UDP_INTERFACES_SUB, NULL, INIT_INTERFACES_METHOD, ORX_LOG_ANY_s,
                              "no interface tracking enabled");
    } else if (!createTracker(me, requiredFlags)) {
        return 0;
    }
    int32_t count = 0;
    const int32_t socket = me->_auxSocket != -1 ? me->_auxSocket : me->_unisocket;
    if (!ZEPH_Transport_IP_query_interfaces(&me->parent, me->_interfaceTracker, &me->_interfaces,
                                            &count, &me->_interfacesCapacity, requiredFlags, 1,
                                            socket)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, NULL, INIT_INTERFACES_METHOD, ORX_LOG_ANY_FAILURE_s,
                              "query interfaces failed");
        return 0;
    }
    static struct ZEPH_Transport_IP_InterfaceSelectionListener adapter = {forwardToListener};
    if (!ZEPH_Transport_IP_selectValidInterfaces(&me->parent, me->_interfaces,
                                                 &me->_localDeliveryAddress, &count,
                                                 me->_ignoreLoopback, &adapter)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, NULL, INIT_INTERFACES_METHOD, ORX_LOG_ANY_FAILURE_s,
                              "select interfaces failed");
        return 0;
    }
    me->_interfaceCount = count;
    return 1;
}

extern "C" {

int32_t ZEPH_Transport_UDPv4_InterfaceListener_onInterface(
    const struct ZEPH_Transport_InterfaceListener *, struct ZEPH_Transport_Plugin *plugin,
    int32_t *multicastAllowed, struct ZEPH_Transport_IP_Interface_t *iface, const char *name) noexcept
{
    return allowedFor(plugin, multicastAllowed, iface, name, ZEPH_TRANSPORT_IP_FAMILY_IPV4);
}

int32_t ZEPH_Transport_UDPv6_InterfaceListener_onInterface(
    const struct ZEPH_Transport_InterfaceListener *, struct ZEPH_Transport_Plugin *plugin,
    int32_t *multicastAllowed, struct ZEPH_Transport_IP_Interface_t *iface, const char *name) noexcept
{
    return allowedFor(plugin, multicastAllowed, iface, name, ZEPH_TRANSPORT_IP_FAMILY_IPV6);
}

const struct ZEPH_Transport_InterfaceListener ZEPH_Transport_UDPv4_g_interfaceListener = {
    ZEPH_Transport_UDPv4_InterfaceListener_onInterface};
const struct ZEPH_Transport_InterfaceListener ZEPH_Transport_UDPv6_g_interfaceListener = {
    ZEPH_Transport_UDPv6_InterfaceListener_onInterface};

}  // extern "C"
