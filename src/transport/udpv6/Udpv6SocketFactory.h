/* The IPv6 socket factory of the UDP transports. */
#ifndef transport_udpv6_Udpv6SocketFactory_h
#define transport_udpv6_Udpv6SocketFactory_h

#include <stdint.h>

#include "log/Export.h"
#include "transport/udp/Udp.h"

ORX_EXTERN_C_BEGIN

extern ORXDllVariable const struct ZEPH_Transport_UDP_SocketFactory ZEPH_Transport_UDPv6_g_socketFactory;

/* A send socket (0 is written to *port first): non-blocking when
 * send_blocking is 0, or 2 for a multicast one (a failure there is logged and
 * the socket returned); a unicast one is not bound; a multicast one
 * (interfaceIndex given) is bound to any port and gets the interface, hop
 * limit and loopback. -1 on failure. */
ORXDllExport int32_t ZEPH_Transport_UDPv6_SocketFactory_create_send_socket(
    const struct ZEPH_Transport_UDP_SocketFactory *self, uint16_t *port, struct ZEPH_Transport_UDP *transport,
    const struct ZEPH_Transport_Address *multicastInterfaceAddress, const uint32_t *interfaceIndex) ORX_NOEXCEPT;
/* A receive socket on *port; for a group address, address reuse, delivery of
 * this socket's own joins only, and a join on every multicast-capable
 * interface of the transport. -1 on failure. */
ORXDllExport int32_t ZEPH_Transport_UDPv6_SocketFactory_create_receive_socket(
    const struct ZEPH_Transport_UDP_SocketFactory *self, uint16_t *port, struct ZEPH_Transport_UDP *transport,
    const struct ZEPH_Transport_Address *multicastAddress) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDPv6_SocketFactory_destroy_socket(
    const struct ZEPH_Transport_UDP_SocketFactory *self, int32_t socket) ORX_NOEXCEPT;

/* Bound port or 0; ip is 16 bytes, null or all zero for any. */
ORXDllExport uint32_t ZEPH_Transport_UDPv6_Socket_bind_with_ip(int32_t socket, uint32_t port,
                                                               const uint8_t *ip) ORX_NOEXCEPT;
ORXDllExport uint32_t ZEPH_Transport_UDPv6_Socket_bind(int32_t socket, uint32_t port) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_udpv6_Udpv6SocketFactory_h */
