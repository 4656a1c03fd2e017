/* The IPv6 socket factory. Stateless. Reads the transport's property and,
 * for joins, its interface array (the caller holds the transport's
 * semaphore or is creating it).
 *
 * Linux notes (docs/platform.md): joins go through the OS layer by interface
 * index; multicast receive sockets turn IPV6_MULTICAST_ALL off so that each
 * keeps the groups it joined; no exclusive-address option is set.
 */
#include "transport/udpv6/Udpv6SocketFactory.h"

#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include "log/common/Log.h"
#include "osapi/socket/Socket.h"
#include "transport/common/TransportLog.h"
#include "transport/udp/UdpSocketFactory.h"

namespace {

constexpr uint32_t UDPV6_SOCKET_FACTORY_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDPV6;
const char *const SEND_METHOD = "ZEPH_Transport_UDPv6_SocketFactory_create_send_socket";
const char *const RECEIVE_METHOD = "ZEPH_Transport_UDPv6_SocketFactory_create_receive_socket";
const char *const DESTROY_METHOD = "ZEPH_Transport_UDPv6_SocketFactory_destroy_socket";

void logOption(uint32_t level, const char *method, const char *option, int err) noexcept
{
    ZEPH_TransportLog_msg(level, UDPV6_SOCKET_FACTORY_SUB, nullptr, method,
                          ZEPH_TRANSPORT_LOG_UDPV6_SETSOCKOPT_FAILURE_sX, option, (unsigned)err);
}

/* Interface, hop limit and loopback of a multicast send socket. */
bool setMulticastOptions(int32_t s, const struct ZEPH_Transport_UDP *t, uint32_t index) noexcept
{
    const unsigned int ifindex = index;
    if (setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_IF, &ifindex, sizeof(ifindex)) != 0) {
        logOption(ORX_LOG_BIT_ERROR, SEND_METHOD, "MULTICAST_IF", errno);
        return false;
    }
    const int hops = t->_property.multicast_ttl;
    if (setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof(hops)) != 0) {
        logOption(ORX_LOG_BIT_WARNING, SEND_METHOD, "MULTICAST_TTL", errno);
    }
    if (t->_property.multicast_loopback_disabled) {
        const unsigned int off = 0;
        if (setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &off, sizeof(off)) != 0) {
            logOption(ORX_LOG_BIT_WARNING, SEND_METHOD, "MULTICAST_LOOPBACK off", errno);
        }
    }
    return true;
}

/* Joins the group on every multicast-capable interface of the transport:
 * the number of such interfaces, or -1 (logged) after an error other than
 * "already joined". */
int32_t joinGroup(int32_t s, const struct ZEPH_Transport_UDP *t, const struct ZEPH_Transport_Address *group) noexcept
{
    struct sockaddr_in6 groupAddress {};
    groupAddress.sin6_family = AF_INET6;
    memcpy(&groupAddress.sin6_addr, group->network_ordered_value, 16);
    int32_t joined = 0;
    for (int32_t i = 0; i < t->_interfaceCount; ++i) {
        const struct ZEPH_Transport_IP_Interface_t &iface = t->_interfaces[i];
        if ((iface.flags & ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST) == 0) {
            continue;
        }
        ++joined;
        if (ORXOsapiSocket_multicastAdd(s, &groupAddress, iface.index) == 0) {
            continue;
        }
        const int err = errno;
        /* EADDRINUSE is how Linux reports a group this socket already
         * joined on that interface. */
        if (err == EADDRNOTAVAIL || err == EADDRINUSE) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, UDPV6_SOCKET_FACTORY_SUB, nullptr, RECEIVE_METHOD,
                                       ORX_LOG_EMPTY_TEMPLATE, "%s",
                                       "Multicast address may have already been added to interface");
            continue;
        }
        logOption(ORX_LOG_BIT_ERROR, RECEIVE_METHOD, "ADD_MEMBERSHIP", err);
        ZEPH_Transport_UDP_SocketFactory_printJoin(group, &iface.address);
        return -1;
    }
    return joined;
}

} // namespace

extern "C" {

uint32_t ZEPH_Transport_UDPv6_Socket_bind_with_ip(int32_t socket, uint32_t port, const uint8_t *ip) noexcept
{
    return ZEPH_Transport_UDP_SocketFactory_bind(socket, port, ZEPH_TRANSPORT_IP_FAMILY_IPV6, 0, ip);
}

uint32_t ZEPH_Transport_UDPv6_Socket_bind(int32_t socket, uint32_t port) noexcept
{
    return ZEPH_Transport_UDPv6_Socket_bind_with_ip(socket, port, nullptr);
}

int32_t ZEPH_Transport_UDPv6_SocketFactory_create_send_socket(const struct ZEPH_Transport_UDP_SocketFactory *,
                                                              uint16_t *port, struct ZEPH_Transport_UDP *transport,
                                                              const struct ZEPH_Transport_Address *,
                                                              const uint32_t *interfaceIndex) noexcept
{
    const struct ZEPH_Transport_UDP_Property &p = transport->_property;
    if (port != nullptr) {
        *port = 0;
    }
    const int32_t s = ORXOsapiSocket_create(ORX_OSAPI_SOCKET_KIND_UDPV6);
    if (s < 0) {
        ZEPH_Transport_UDP_SocketFactory_logOsFailure(ORX_LOG_BIT_ERROR, UDPV6_SOCKET_FACTORY_SUB, SEND_METHOD,
                                                      "socket", errno);
        return -1;
    }
    const bool nonBlocking = p.send_blocking == ZEPH_TRANSPORT_UDP_BLOCKING_NEVER ||
                             (p.send_blocking == ZEPH_TRANSPORT_UDP_BLOCKING_UNICAST_ONLY && interfaceIndex != nullptr);
    if (nonBlocking && ORXOsapiSocket_setBlocking(s, 0) != 0) {
        /* A send socket that stays blocking still sends. */
        logOption(ORX_LOG_BIT_ERROR, SEND_METHOD, "BLOCK", errno);
    }
    ZEPH_Transport_UDP_SocketFactory_setBufferSize(s, 1, p.send_socket_buffer_size, UDPV6_SOCKET_FACTORY_SUB,
                                                   SEND_METHOD);
    if (interfaceIndex == nullptr) {
        return s;
    }
    const uint32_t bound = ZEPH_Transport_UDPv6_Socket_bind(s, 0);
    if (port != nullptr) {
        *port = (uint16_t)bound;
    }
    if (!setMulticastOptions(s, transport, *interfaceIndex)) {
        ZEPH_Transport_UDP_SocketFactory_close(s, UDPV6_SOCKET_FACTORY_SUB, SEND_METHOD);
        return -1;
    }
    return s;
}

int32_t
ZEPH_Transport_UDPv6_SocketFactory_create_receive_socket(const struct ZEPH_Transport_UDP_SocketFactory *,
                                                         uint16_t *port, struct ZEPH_Transport_UDP *transport,
                                                         const struct ZEPH_Transport_Address *multicastAddress) noexcept
{
    return ZEPH_Transport_UDP_SocketFactory_createReceiveSocket(
        port, transport, multicastAddress, ZEPH_TRANSPORT_IP_FAMILY_IPV6, joinGroup, RECEIVE_METHOD);
}

int32_t ZEPH_Transport_UDPv6_SocketFactory_destroy_socket(const struct ZEPH_Transport_UDP_SocketFactory *,
                                                          int32_t socket) noexcept
{
    return ZEPH_Transport_UDP_SocketFactory_close(socket, UDPV6_SOCKET_FACTORY_SUB, DESTROY_METHOD);
}

const struct ZEPH_Transport_UDP_SocketFactory ZEPH_Transport_UDPv6_g_socketFactory = {
    .create_send_socket = ZEPH_Transport_UDPv6_SocketFactory_create_send_socket,
    .create_receive_socket = ZEPH_Transport_UDPv6_SocketFactory_create_receive_socket,
    .destroy_socket = ZEPH_Transport_UDPv6_SocketFactory_destroy_socket,
};

} // extern "C"
