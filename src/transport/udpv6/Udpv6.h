/* The UDPv6 front end of the UDP transport core. */
#ifndef transport_udpv6_Udpv6_h
#define transport_udpv6_Udpv6_h

#include "log/Export.h"
#include "transport/udp/Udp.h"

ORX_EXTERN_C_BEGIN

/* A UDPv6 transport. A null property means the class's default (a given one
 * must have class id 2 or 5), a null factory ZEPH_Transport_UDPv6_g_socketFactory,
 * a null listener ZEPH_Transport_UDPv6_g_interfaceListener. Null on failure. */
ORXDllExport struct ZEPH_Transport_Plugin *
ZEPH_Transport_UDPv6_newI(const struct ZEPH_Transport_UDP_Property *property,
                          const struct ZEPH_Transport_UDP_SocketFactory *socketFactory,
                          const struct ZEPH_Transport_InterfaceListener *interfaceListener) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_udpv6_Udpv6_h */
