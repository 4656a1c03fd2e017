/* The IPv4 socket factory of the UDP transports (UDPv4 and UDPv4 WAN), and
 * the process-wide test send port. */
#ifndef transport_udpv4_Udpv4SocketFactory_h
#define transport_udpv4_Udpv4SocketFactory_h

#include <stdint.h>

#include "log/Export.h"
#include "transport/udp/Udp.h"

ORX_EXTERN_C_BEGIN

extern ORXDllVariable const struct ZEPH_Transport_UDP_SocketFactory ZEPH_Transport_UDPv4_g_socketFactory;

/* A send socket: non-blocking when send_blocking is 0, or 2 for a multicast
 * one (WAN sockets always block); checksums off when use_checksum is 0;
 * bound to *port when one is asked for, else to the test send port; for a
 * multicast one (interfaceIndex given) the interface, time-to-live (256 is
 * sent as 255, the largest the system takes) and loopback are set. -1 on
 * failure. */
ORXDllExport int32_t ZEPH_Transport_UDPv4_SocketFactory_create_send_socket(
    const struct ZEPH_Transport_UDP_SocketFactory *self, uint16_t *port, struct ZEPH_Transport_UDP *transport,
    const struct ZEPH_Transport_Address *multicastInterfaceAddress, const uint32_t *interfaceIndex) ORX_NOEXCEPT;
/* A receive socket on *port; for a group address, address reuse, delivery of
 * this socket's own joins only, and a join on every up, multicast-capable
 * interface of the transport. -1 on failure. */
ORXDllExport int32_t ZEPH_Transport_UDPv4_SocketFactory_create_receive_socket(
    const struct ZEPH_Transport_UDP_SocketFactory *self, uint16_t *port, struct ZEPH_Transport_UDP *transport,
    const struct ZEPH_Transport_Address *multicastAddress) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDPv4_SocketFactory_destroy_socket(
    const struct ZEPH_Transport_UDP_SocketFactory *self, int32_t socket) ORX_NOEXCEPT;

/* Bound port or 0; ip is a host-order IPv4 word, 0 for any. */
ORXDllExport uint32_t ZEPH_Transport_UDPv4_Socket_bind_with_ip(int32_t socket, uint32_t port, uint32_t ip) ORX_NOEXCEPT;
ORXDllExport uint32_t ZEPH_Transport_UDPv4_Socket_bind(int32_t socket, uint32_t port) ORX_NOEXCEPT;

/* The port unicast send sockets bind to when none is asked for (0: any);
 * set before transports are created. */
ORXDllExport uint32_t ZEPH_Transport_UDPv4_Tester_getSendSocketPort(void) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_UDPv4_Tester_setSendSocketPort(uint32_t port) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_udpv4_Udpv4SocketFactory_h */
