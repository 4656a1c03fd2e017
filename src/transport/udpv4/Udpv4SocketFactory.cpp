/* The IPv4 socket factory. Stateless apart from the test send port, a plain
 * word set before transports are created. Reads the transport's property
 * and, for joins, its interface array (the caller holds the transport's
 * semaphore or is creating it).
 *
 * Linux notes (docs/platform.md): the multicast interface and every join
 * use struct ip_mreqn with the interface index; multicast receive sockets
 * turn IP_MULTICAST_ALL off so that each keeps the groups it joined; no
 * exclusive-address option is set on unicast receive sockets (a second
 * bind of the port fails anyway unless both sockets ask for reuse). A send
 * socket whose port the system chooses (from its ephemeral range) is bound
 * before it is connected, and one that lands on a port the property asks
 * to avoid (send_port_avoid_min..max) is replaced through dup2 by a socket
 * bound just outside that range.
 */
#include "transport/udpv4/Udpv4SocketFactory.h"

#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/socket/Socket.h"
#include "transport/common/TransportLog.h"
#include "transport/udp/UdpSocketFactory.h"

namespace {

constexpr uint32_t UDPV4_SOCKET_FACTORY_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDPV4;
const char *const SEND_METHOD = "ZEPH_Transport_UDPv4_SocketFactory_create_send_socket";
const char *const RECEIVE_METHOD = "ZEPH_Transport_UDPv4_SocketFactory_create_receive_socket";
const char *const DESTROY_METHOD = "ZEPH_Transport_UDPv4_SocketFactory_destroy_socket";
/* The largest time-to-live Linux takes; the property allows 256. */
constexpr int TTL_MAX = 255;

uint32_t g_testSendPort = 0;

bool isWan(const struct ZEPH_Transport_UDP *t) noexcept
{
    return t->_property.parent.classid == ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
}

/* The IPv4 address in the last four bytes, as it lies in memory. */
struct in_addr v4Of(const struct ZEPH_Transport_Address *a) noexcept
{
    struct in_addr out {};
    memcpy(&out.s_addr, &a->network_ordered_value[12], 4);
    return out;
}

void warnOption(const char *option, int err) noexcept
{
    ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, UDPV4_SOCKET_FACTORY_SUB, nullptr, SEND_METHOD,
                          ZEPH_TRANSPORT_LOG_UDP_SETSOCKOPT_FAILURE_sX, option, (unsigned)err);
}

int32_t closeAndFail(int32_t s) noexcept
{
    ZEPH_Transport_UDP_SocketFactory_close(s, UDPV4_SOCKET_FACTORY_SUB, SEND_METHOD);
    return -1;
}

bool isAvoided(const struct ZEPH_Transport_UDP_Property &p, uint32_t port) noexcept
{
    return p.send_port_avoid_max != 0 && port >= p.send_port_avoid_min && port <= p.send_port_avoid_max;
}

/* Whether a socket bound to port could be put in place of s (dup2 keeps
 * the descriptor's number). */
bool moveToPort(int32_t s, uint32_t port) noexcept
{
    const int32_t t = ORXOsapiSocket_create(ORX_OSAPI_SOCKET_KIND_UDPV4);
    if (t < 0) {
        return false;
    }
    struct sockaddr_in address;
    const bool moved = ORXOsapiSocket_bindWithIP(t, &address, 0, (uint16_t)port) == port && dup2(t, s) == s;
    ZEPH_Transport_UDP_SocketFactory_close(t, UDPV4_SOCKET_FACTORY_SUB, SEND_METHOD);
    return moved;
}

/* Moves s to a free port next to the avoided range: one of the ports just
 * above it, else one just below it (never a privileged one). The port, or
 * 0 when none of them was free. */
uint32_t rebindNextToAvoided(int32_t s, const struct ZEPH_Transport_UDP_Property &p) noexcept
{
    constexpr uint32_t TRIES = 64;
    constexpr uint32_t LOWEST = 1024;
    for (uint32_t i = 1; i <= TRIES && p.send_port_avoid_max + i <= 0xFFFFu; ++i) {
        if (moveToPort(s, p.send_port_avoid_max + i)) {
            return p.send_port_avoid_max + i;
        }
    }
    for (uint32_t i = 1; i <= TRIES && p.send_port_avoid_min >= LOWEST + i; ++i) {
        if (moveToPort(s, p.send_port_avoid_min - i)) {
            return p.send_port_avoid_min - i;
        }
    }
    return 0;
}

/* Binds the new send socket s: to the test port when one is set, else to
 * a port of the system's choice outside the avoided range. The port, or 0
 * (logged). */
uint32_t bindSendSocket(int32_t s, const struct ZEPH_Transport_UDP_Property &p) noexcept
{
    uint32_t bound = ZEPH_Transport_UDPv4_Socket_bind(s, g_testSendPort);
    if (bound != 0 && g_testSendPort == 0 && isAvoided(p, bound)) {
        bound = rebindNextToAvoided(s, p);
        if (bound == 0) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, UDPV4_SOCKET_FACTORY_SUB, nullptr, SEND_METHOD,
                                       ORX_LOG_FAILED_TO_BIND_TEMPLATE, "Port outside %u..%u",
                                       (unsigned)p.send_port_avoid_min, (unsigned)p.send_port_avoid_max);
        }
        return bound;
    }
    if (bound == 0) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, UDPV4_SOCKET_FACTORY_SUB, nullptr, SEND_METHOD,
                                   ORX_LOG_FAILED_TO_BIND_TEMPLATE, "Invalid test port %u", g_testSendPort);
    }
    return bound;
}

/* Interface, time-to-live and loopback of a multicast send socket. */
bool setMulticastOptions(int32_t s, const struct ZEPH_Transport_UDP *t,
                         const struct ZEPH_Transport_Address *interfaceAddress, uint32_t interfaceIndex) noexcept
{
    struct ip_mreqn mreq {};
    mreq.imr_ifindex = (int)interfaceIndex;
    if (interfaceAddress != nullptr) {
        mreq.imr_address = v4Of(interfaceAddress);
    }
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &mreq, sizeof(mreq)) != 0) {
        ZEPH_Transport_UDP_SocketFactory_logOsFailure(ORX_LOG_BIT_ERROR, UDPV4_SOCKET_FACTORY_SUB, SEND_METHOD,
                                                      "setsockopt(MULTICAST_IF)", errno);
        return false;
    }
    const int ttl = t->_property.multicast_ttl > TTL_MAX ? TTL_MAX : t->_property.multicast_ttl;
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) != 0) {
        warnOption("MULTICAST_TTL", errno);
    }
    if (t->_property.multicast_loopback_disabled) {
        const unsigned char off = 0;
        if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof(off)) != 0) {
            warnOption("MULTICAST_LOOPBACK off", errno);
        }
    }
    return true;
}

/* Joins the group on every up, multicast-capable interface of the
 * transport: the number of such interfaces, or -1 (logged) after an error
 * other than "already joined". */
int32_t joinGroup(int32_t s, const struct ZEPH_Transport_UDP *t, const struct ZEPH_Transport_Address *group) noexcept
{
    const uint32_t wanted = ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP | ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST;
    int32_t joined = 0;
    for (int32_t i = 0; i < t->_interfaceCount; ++i) {
        const struct ZEPH_Transport_IP_Interface_t &iface = t->_interfaces[i];
        if ((iface.flags & wanted) != wanted) {
            continue;
        }
        struct ip_mreqn mreq {};
        mreq.imr_multiaddr = v4Of(group);
        mreq.imr_address = v4Of(&iface.address);
        mreq.imr_ifindex = (int)iface.index;
        ++joined;
        if (setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof(mreq)) == 0) {
            continue;
        }
        const int err = errno;
        /* EADDRINUSE is how Linux reports a group this socket already
         * joined on that interface. */
        if (err == EADDRNOTAVAIL || err == EINVAL || err == EADDRINUSE) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, UDPV4_SOCKET_FACTORY_SUB, nullptr, RECEIVE_METHOD,
                                       ORX_LOG_EMPTY_TEMPLATE,
                                       "setsockopt(ADD_MEMBERSHIP) error %#X. Multicast address may "
                                       "have alreadybeen added to interface.",
                                       (unsigned)err);
            ZEPH_Transport_UDP_SocketFactory_printJoin(group, &iface.address);
            continue;
        }
        ZEPH_Transport_UDP_SocketFactory_logOsFailure(ORX_LOG_BIT_ERROR, UDPV4_SOCKET_FACTORY_SUB, RECEIVE_METHOD,
                                                      "setsockopt(ADD_MEMBERSHIP)", err);
        ZEPH_Transport_UDP_SocketFactory_printJoin(group, &iface.address);
        return -1;
    }
    return joined;
}

} // namespace

extern "C" {

uint32_t ZEPH_Transport_UDPv4_Tester_getSendSocketPort(void) noexcept { return g_testSendPort; }

void ZEPH_Transport_UDPv4_Tester_setSendSocketPort(uint32_t port) noexcept { g_testSendPort = port; }

uint32_t ZEPH_Transport_UDPv4_Socket_bind_with_ip(int32_t socket, uint32_t port, uint32_t ip) noexcept
{
    return ZEPH_Transport_UDP_SocketFactory_bind(socket, port, ZEPH_TRANSPORT_IP_FAMILY_IPV4, ip, nullptr);
}

uint32_t ZEPH_Transport_UDPv4_Socket_bind(int32_t socket, uint32_t port) noexcept
{
    return ZEPH_Transport_UDPv4_Socket_bind_with_ip(socket, port, 0);
}

int32_t ZEPH_Transport_UDPv4_SocketFactory_create_send_socket(
    const struct ZEPH_Transport_UDP_SocketFactory *, uint16_t *port, struct ZEPH_Transport_UDP *transport,
    const struct ZEPH_Transport_Address *multicastInterfaceAddress, const uint32_t *interfaceIndex) noexcept
{
    const struct ZEPH_Transport_UDP_Property &p = transport->_property;
    const int32_t s = ORXOsapiSocket_create(ORX_OSAPI_SOCKET_KIND_UDPV4);
    if (s < 0) {
        ZEPH_Transport_UDP_SocketFactory_logOsFailure(ORX_LOG_BIT_ERROR, UDPV4_SOCKET_FACTORY_SUB, SEND_METHOD,
                                                      "socket", errno);
        return -1;
    }
    /* Bound first: a port the system chooses may have to be replaced
     * (bindSendSocket), and the options below belong to the socket that
     * stays. */
    uint32_t chosen = 0;
    if (port == nullptr || *port == 0) {
        chosen = bindSendSocket(s, p);
        if (chosen == 0) {
            return closeAndFail(s);
        }
        if (port != nullptr) {
            *port = (uint16_t)chosen;
        }
    }
    const bool nonBlocking =
        !isWan(transport) &&
        (p.send_blocking == ZEPH_TRANSPORT_UDP_BLOCKING_NEVER ||
         (p.send_blocking == ZEPH_TRANSPORT_UDP_BLOCKING_UNICAST_ONLY && multicastInterfaceAddress != nullptr));
    if (nonBlocking && ORXOsapiSocket_setBlocking(s, 0) != 0) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDPV4_SOCKET_FACTORY_SUB, nullptr, SEND_METHOD,
                              ZEPH_TRANSPORT_LOG_UDP_SETSOCKOPT_FAILURE_sX, "setsockopt(BLOCK)", (unsigned)errno);
        return closeAndFail(s);
    }
    if (p.use_checksum == 0) {
        const int on = 1;
        if (setsockopt(s, SOL_SOCKET, SO_NO_CHECK, &on, sizeof(on)) != 0) {
            warnOption("UDP_NOCHECKSUM", errno);
        }
    }
    ZEPH_Transport_UDP_SocketFactory_setBufferSize(s, 1, p.send_socket_buffer_size, UDPV4_SOCKET_FACTORY_SUB,
                                                   SEND_METHOD);
    if (isWan(transport)) {
        ZEPH_Transport_UDP_SocketFactory_setBufferSize(s, 0, p.recv_socket_buffer_size, UDPV4_SOCKET_FACTORY_SUB,
                                                       SEND_METHOD);
    }
    if (chosen == 0) {
        const uint32_t bound = ZEPH_Transport_UDPv4_Socket_bind(s, *port);
        if (bound == 0) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, UDPV4_SOCKET_FACTORY_SUB, nullptr, SEND_METHOD,
                                       ORX_LOG_FAILED_TO_BIND_TEMPLATE, "Invalid port %u", (unsigned)*port);
            return closeAndFail(s);
        }
        *port = (uint16_t)bound;
    }
    if (interfaceIndex != nullptr && !setMulticastOptions(s, transport, multicastInterfaceAddress, *interfaceIndex)) {
        return closeAndFail(s);
    }
    return s;
}

int32_t
ZEPH_Transport_UDPv4_SocketFactory_create_receive_socket(const struct ZEPH_Transport_UDP_SocketFactory *,
                                                         uint16_t *port, struct ZEPH_Transport_UDP *transport,
                                                         const struct ZEPH_Transport_Address *multicastAddress) noexcept
{
    return ZEPH_Transport_UDP_SocketFactory_createReceiveSocket(
        port, transport, multicastAddress, ZEPH_TRANSPORT_IP_FAMILY_IPV4, joinGroup, RECEIVE_METHOD);
}

int32_t ZEPH_Transport_UDPv4_SocketFactory_destroy_socket(const struct ZEPH_Transport_UDP_SocketFactory *,
                                                          int32_t socket) noexcept
{
    return ZEPH_Transport_UDP_SocketFactory_close(socket, UDPV4_SOCKET_FACTORY_SUB, DESTROY_METHOD);
}

const struct ZEPH_Transport_UDP_SocketFactory ZEPH_Transport_UDPv4_g_socketFactory = {
    .create_send_socket = ZEPH_Transport_UDPv4_SocketFactory_create_send_socket,
    .create_receive_socket = ZEPH_Transport_UDPv4_SocketFactory_create_receive_socket,
    .destroy_socket = ZEPH_Transport_UDPv4_SocketFactory_destroy_socket,
};

} // extern "C"
