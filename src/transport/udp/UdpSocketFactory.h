/* Steps the UDPv4 and UDPv6 socket factories share: socket buffer sizes,
 * the multicast test of a group address, the local-any bind with its log
 * lines, closing, and keeping a receive socket's group memberships its own.
 * Each takes the log submodule bit and method name of its caller. */
#ifndef transport_udp_UdpSocketFactory_h
#define transport_udp_UdpSocketFactory_h

#include <stdint.h>

#include "log/Export.h"
#include "transport/common/Transport.h"
#include "transport/udp/Udp.h"

ORX_EXTERN_C_BEGIN

/* Sets SO_SNDBUF (send 1) or SO_RCVBUF (send 0) to size, reads it back and
 * warns when the system kept neither size nor twice it; -1 does nothing.
 * Never fails: a socket works with any buffer. */
ORXDllExport void ZEPH_Transport_UDP_SocketFactory_setBufferSize(int32_t socket, int32_t send, int32_t size,
                                                                 uint32_t submodule, const char *method) ORX_NOEXCEPT;
/* An IPv4 group (224.0.0.0/4 in the last four bytes after twelve zero
 * bytes) or an IPv6 one (ff00::/8). */
ORXDllExport int32_t ZEPH_Transport_UDP_SocketFactory_isMulticastAddress(const struct ZEPH_Transport_Address *address)
    ORX_NOEXCEPT;
/* Turns off delivery of groups joined by other sockets on the same port
 * (IP_MULTICAST_ALL or IPV6_MULTICAST_ALL), so a receive socket gets the
 * datagrams of its own joins only; a failure is a warning. */
ORXDllExport void ZEPH_Transport_UDP_SocketFactory_keepJoinsPerSocket(int32_t socket, int32_t family,
                                                                      uint32_t submodule,
                                                                      const char *method) ORX_NOEXCEPT;
/* Binds to port (above 65535 refused) on ip (family 1: a host-order IPv4
 * word; family 2: 16 bytes, null for any); the bound port or 0, with the
 * family's log lines ("Port %u in use", the failure lines, the success
 * line). */
ORXDllExport uint32_t ZEPH_Transport_UDP_SocketFactory_bind(int32_t socket, uint32_t port, int32_t family,
                                                            uint32_t ipv4, const uint8_t *ipv6) ORX_NOEXCEPT;
/* -1: nothing to close (1); else close, 0 (logged "close") on failure. */
ORXDllExport int32_t ZEPH_Transport_UDP_SocketFactory_close(int32_t socket, uint32_t submodule,
                                                            const char *method) ORX_NOEXCEPT;
/* Prints a failed join: the group as "multicast_address_in", then the
 * interface's address as "interface". */
ORXDllExport void
ZEPH_Transport_UDP_SocketFactory_printJoin(const struct ZEPH_Transport_Address *group,
                                           const struct ZEPH_Transport_Address *interfaceAddress) ORX_NOEXCEPT;
/* Logs "OS %s() failure, error %#X: %s" for errno err. */
ORXDllExport void ZEPH_Transport_UDP_SocketFactory_logOsFailure(uint32_t level, uint32_t submodule, const char *method,
                                                                const char *call, int err) ORX_NOEXCEPT;
/* Joins group on the qualifying interfaces of the transport: the number of
 * interfaces joined (or found already joined), or -1 after an error that
 * the join cannot do without (logged). */
typedef int32_t (*ZEPH_Transport_UDP_SocketFactory_JoinFnc)(int32_t socket, const struct ZEPH_Transport_UDP *transport,
                                                            const struct ZEPH_Transport_Address *group);
/* The receive socket of either family: created, for a group address made
 * reusable and kept to its own joins, bound to *port (the bound port written
 * back), given its buffer sizes, made non-blocking for a polled transport
 * and joined through join. -1 on failure (logged under method). */
ORXDllExport int32_t ZEPH_Transport_UDP_SocketFactory_createReceiveSocket(
    uint16_t *port, struct ZEPH_Transport_UDP *transport, const struct ZEPH_Transport_Address *group, int32_t family,
    ZEPH_Transport_UDP_SocketFactory_JoinFnc join, const char *method) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_udp_UdpSocketFactory_h */
