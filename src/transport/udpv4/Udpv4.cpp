/* UDPv4 and UDPv4 WAN front ends: the class's defaults, then the core. */
#include "transport/udpv4/Udpv4.h"

#include "transport/common/TransportLog.h"
#include "transport/udpv4/Udpv4SocketFactory.h"

extern "C" {

struct ZEPH_Transport_Plugin *
ZEPH_Transport_UDPv4_newI(const struct ZEPH_Transport_UDP_Property *property,
                          const struct ZEPH_Transport_UDP_SocketFactory *socketFactory,
                          const struct ZEPH_Transport_InterfaceListener *interfaceListener) noexcept
{
    return ZEPH_Transport_UDP_newFromFrontEnd(property, socketFactory, interfaceListener, ZEPH_TRANSPORT_CLASSID_UDPv4,
                                              ZEPH_TRANSPORT_CLASSID_UDPv4, &ZEPH_Transport_UDPv4_g_socketFactory,
                                              ZEPH_TRANSPORT_SUBMODULE_MASK_UDPV4, "ZEPH_Transport_UDPv4_newI");
}

struct ZEPH_Transport_Plugin *
ZEPH_Transport_UDPv4_WAN_newI(const struct ZEPH_Transport_UDP_Property *property,
                              const struct ZEPH_Transport_UDP_SocketFactory *socketFactory,
                              const struct ZEPH_Transport_InterfaceListener *interfaceListener) noexcept
{
    return ZEPH_Transport_UDP_newFromFrontEnd(
        property, socketFactory, interfaceListener, ZEPH_TRANSPORT_CLASSID_UDPv4_WAN, ZEPH_TRANSPORT_CLASSID_UDPv4_WAN,
        &ZEPH_Transport_UDPv4_g_socketFactory, ZEPH_TRANSPORT_SUBMODULE_MASK_UDPV4, "ZEPH_Transport_UDPv4_WAN_newI");
}

} // extern "C"
