/* The UDPv4 and UDPv4 WAN front ends of the UDP transport core. */
#ifndef transport_udpv4_Udpv4_h
#define transport_udpv4_Udpv4_h

#include "log/Export.h"
#include "transport/udp/Udp.h"

ORX_EXTERN_C_BEGIN

/* A UDPv4 transport. A null property means the class's default (a given one
 * must have class id 1), a null factory ZEPH_Transport_UDPv4_g_socketFactory,
 * a null listener ZEPH_Transport_UDPv4_g_interfaceListener. Null on failure. */
ORXDllExport struct ZEPH_Transport_Plugin *
ZEPH_Transport_UDPv4_newI(const struct ZEPH_Transport_UDP_Property *property,
                          const struct ZEPH_Transport_UDP_SocketFactory *socketFactory,
                          const struct ZEPH_Transport_InterfaceListener *interfaceListener) ORX_NOEXCEPT;
/* The UDPv4 WAN class (class id 0x1000001): reaches participants behind
 * NATs through WAN addresses and binding pings. */
ORXDllExport struct ZEPH_Transport_Plugin *
ZEPH_Transport_UDPv4_WAN_newI(const struct ZEPH_Transport_UDP_Property *property,
                              const struct ZEPH_Transport_UDP_SocketFactory *socketFactory,
                              const struct ZEPH_Transport_InterfaceListener *interfaceListener) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_udpv4_Udpv4_h */
