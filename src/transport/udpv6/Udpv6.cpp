/* UDPv6 front end: the class's defaults, then the core. */
#include "transport/udpv6/Udpv6.h"

#include "transport/common/TransportLog.h"
#include "transport/udpv6/Udpv6SocketFactory.h"

extern "C" {

struct ZEPH_Transport_Plugin *
ZEPH_Transport_UDPv6_newI(const struct ZEPH_Transport_UDP_Property *property,
                          const struct ZEPH_Transport_UDP_SocketFactory *socketFactory,
                          const struct ZEPH_Transport_InterfaceListener *interfaceListener) noexcept
{
    return ZEPH_Transport_UDP_newFromFrontEnd(property, socketFactory, interfaceListener, ZEPH_TRANSPORT_CLASSID_UDPv6,
                                              ZEPH_TRANSPORT_CLASSID_UDPv6_510, &ZEPH_Transport_UDPv6_g_socketFactory,
                                              ZEPH_TRANSPORT_SUBMODULE_MASK_UDPV6, "ZEPH_Transport_UDPv6_newI");
}

} // extern "C"
