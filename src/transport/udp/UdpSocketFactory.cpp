/* Shared steps of the UDPv4 and UDPv6 socket factories. Stateless. */
#include "transport/udp/UdpSocketFactory.h"

#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/socket/Socket.h"
#include "osapi/utility/Environment.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"
#include "transport/udp/IpTransport.h"
#include "transport/udp/Udp_impl.h"

namespace {

constexpr uint32_t PORT_MAX = 65535;
using zeph::transport::detail::ERROR_TEXT_SIZE;

struct BindText {
    uint32_t submodule;
    const char *method;
    const char *success;
    const char *tooHigh;
};

const BindText BIND_TEXT[] = {
    {ZEPH_TRANSPORT_SUBMODULE_MASK_UDPV4, "ZEPH_Transport_UDPv4_Socket_bind_with_ip", "Port %u successfully bound",
     "Port %u is higher than max allowed in UDPv4 (%d)"},
    {ZEPH_TRANSPORT_SUBMODULE_MASK_UDPV6, "ZEPH_Transport_UDPv6_Socket_bind_with_ip", "Port %u",
     "Port %u is higher than max allowed in UDPv6 (%d)"},
};

} // namespace

extern "C" {

void ZEPH_Transport_UDP_SocketFactory_logOsFailure(uint32_t level, uint32_t submodule, const char *method,
                                                   const char *call, int err) noexcept
{
    char text[ERROR_TEXT_SIZE];
    ZEPH_TransportLog_msg(level, submodule, nullptr, method, ORX_LOG_OS_FAILURE_sXs, call, (unsigned)err,
                          ORXOsapiUtility_getErrorString(text, sizeof(text), err));
}

void ZEPH_Transport_UDP_SocketFactory_setBufferSize(int32_t socket, int32_t send, int32_t size, uint32_t submodule,
                                                    const char *method) noexcept
{
    if (size == -1) {
        return;
    }
    const int option = send ? SO_SNDBUF : SO_RCVBUF;
    char text[ERROR_TEXT_SIZE];
    if (setsockopt(socket, SOL_SOCKET, option, &size, sizeof(size)) != 0) {
        const int err = errno;
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, submodule, nullptr, method, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                   send ? "OS setsockopt(SENDBUF) failure, error %#X: %s"
                                        : "OS setsockopt(RECVBUF) failure, error %#X: %s",
                                   (unsigned)err, ORXOsapiUtility_getErrorString(text, sizeof(text), err));
    }
    int actual = 0;
    socklen_t length = sizeof(actual);
    if (getsockopt(socket, SOL_SOCKET, option, &actual, &length) != 0) {
        const int err = errno;
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, submodule, nullptr, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   send ? "OS getsockopt(SENDBUF) failure, error %#X: %s"
                                        : "OS getsockopt(RECVBUF) failure, error %#X: %s",
                                   (unsigned)err, ORXOsapiUtility_getErrorString(text, sizeof(text), err));
        return;
    }
    /* Linux keeps (and reports) twice the size asked for. */
    if (actual != size && (int64_t)actual != 2 * (int64_t)size) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, submodule, nullptr, method, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                   send
                                       ? "The actual send socket buffer size is '%d'. The configured value is %d bytes "
                                         "but the send socket buffer has been created with %d bytes. If the configured "
                                         "value is greater than the actual value, you may need to increase the OS "
                                         "maximum allowable send socket size. See net.core.wmem_max in the platform "
                                         "notes on socket buffer sizes."
                                       : "The actual receive socket buffer size is '%d'. The configured value is %d "
                                         "bytes but the receive socket buffer has been created with %d bytes. If the "
                                         "configured value is greater than the actual value, you may need to increase "
                                         "the OS maximum allowable receive socket size. See net.core.rmem_max in the "
                                         "platform notes on socket buffer sizes.",
                                   actual, size, actual);
    }
}

void ZEPH_Transport_UDP_SocketFactory_printJoin(const struct ZEPH_Transport_Address *group,
                                                const struct ZEPH_Transport_Address *interfaceAddress) noexcept
{
    ZEPH_Transport_Address_print(group, "multicast_address_in", 1);
    ZEPH_Transport_Address_print(interfaceAddress, "interface", 1);
}

int32_t ZEPH_Transport_UDP_SocketFactory_isMulticastAddress(const struct ZEPH_Transport_Address *address) noexcept
{
    if (address == nullptr) {
        return 0;
    }
    const unsigned char *b = address->network_ordered_value;
    if (b[0] == 0xFF) {
        return 1;
    }
    for (int i = 0; i < 12; ++i) {
        if (b[i] != 0) {
            return 0;
        }
    }
    return (b[12] & 0xF0) == 0xE0 ? 1 : 0;
}

void ZEPH_Transport_UDP_SocketFactory_keepJoinsPerSocket(int32_t socket, int32_t family, uint32_t submodule,
                                                         const char *method) noexcept
{
    const int off = 0;
    const bool v6 = family == ZEPH_TRANSPORT_IP_FAMILY_IPV6;
    if (setsockopt(socket, v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_MULTICAST_ALL : IP_MULTICAST_ALL, &off,
                   sizeof(off)) != 0) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, submodule, nullptr, method,
                              v6 ? ZEPH_TRANSPORT_LOG_UDPV6_SETSOCKOPT_FAILURE_sX
                                 : ZEPH_TRANSPORT_LOG_UDP_SETSOCKOPT_FAILURE_sX,
                              "MULTICAST_ALL", (unsigned)errno);
    }
}

uint32_t ZEPH_Transport_UDP_SocketFactory_bind(int32_t socket, uint32_t port, int32_t family, uint32_t ipv4,
                                               const uint8_t *ipv6) noexcept
{
    const BindText &t = BIND_TEXT[family == ZEPH_TRANSPORT_IP_FAMILY_IPV6 ? 1 : 0];
    uint32_t bound = 0;
    int err = EINVAL;
    if (port <= PORT_MAX) {
        errno = 0;
        if (family == ZEPH_TRANSPORT_IP_FAMILY_IPV6) {
            struct sockaddr_in6 address;
            bound = ORXOsapiSocket6_bindWithIP(socket, &address, ipv6, (uint16_t)port);
        } else {
            struct sockaddr_in address;
            bound = ORXOsapiSocket_bindWithIP(socket, &address, ipv4, (uint16_t)port);
        }
        err = errno;
    }
    if (bound != 0 && (port == 0 || bound == port)) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_LOCAL, t.submodule, nullptr, t.method, ORX_LOG_BIND_TEMPLATE, t.success,
                                   bound);
        return bound;
    }
    if (port != 0 && err == EADDRINUSE) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, t.submodule, nullptr, t.method, ORX_LOG_FAILED_TO_BIND_TEMPLATE,
                                   "Port %u in use", port);
        return 0;
    }
    char text[ERROR_TEXT_SIZE];
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, t.submodule, nullptr, t.method, ORX_LOG_FAILED_TO_BIND_TEMPLATE,
                               "Port %u  with error %#X (%s)", port, (unsigned)err,
                               ORXOsapiUtility_getErrorString(text, sizeof(text), err));
    if (port > PORT_MAX) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, t.submodule, nullptr, t.method, ORX_LOG_FAILED_TO_BIND_TEMPLATE,
                                   t.tooHigh, port, (int)PORT_MAX);
    }
    return 0;
}

int32_t ZEPH_Transport_UDP_SocketFactory_close(int32_t socket, uint32_t submodule, const char *method) noexcept
{
    if (socket == -1) {
        return 1;
    }
    if (close(socket) != 0) {
        ZEPH_Transport_UDP_SocketFactory_logOsFailure(ORX_LOG_BIT_ERROR, submodule, method, "close", errno);
        return 0;
    }
    return 1;
}

int32_t ZEPH_Transport_UDP_SocketFactory_createReceiveSocket(uint16_t *port, struct ZEPH_Transport_UDP *transport,
                                                             const struct ZEPH_Transport_Address *group, int32_t family,
                                                             ZEPH_Transport_UDP_SocketFactory_JoinFnc join,
                                                             const char *method) noexcept
{
    const bool v6 = family == ZEPH_TRANSPORT_IP_FAMILY_IPV6;
    const uint32_t sub = v6 ? ZEPH_TRANSPORT_SUBMODULE_MASK_UDPV6 : ZEPH_TRANSPORT_SUBMODULE_MASK_UDPV4;
    const struct ORXLogMessage *optionFailure =
        v6 ? ZEPH_TRANSPORT_LOG_UDPV6_SETSOCKOPT_FAILURE_sX : ZEPH_TRANSPORT_LOG_UDP_SETSOCKOPT_FAILURE_sX;
    const struct ZEPH_Transport_UDP_Property &p = transport->_property;
    const bool wan = p.parent.classid == ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
    const int32_t s = ORXOsapiSocket_create(v6 ? ORX_OSAPI_SOCKET_KIND_UDPV6 : ORX_OSAPI_SOCKET_KIND_UDPV4);
    if (s < 0) {
        const int err = errno;
        char text[ERROR_TEXT_SIZE];
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, sub, nullptr, method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                   "Socket with error %#X (%s)", (unsigned)err,
                                   ORXOsapiUtility_getErrorString(text, sizeof(text), err));
        return -1;
    }
    const bool multicast = ZEPH_Transport_UDP_SocketFactory_isMulticastAddress(group) != 0;
    /* A unicast socket gets no exclusive-address option: Linux refuses a
     * second bind of its port unless both sockets ask for reuse. */
    if (multicast) {
        const int on = 1;
        if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, sub, nullptr, method, optionFailure, "REUSEPORT", (unsigned)errno);
            ZEPH_Transport_UDP_SocketFactory_close(s, sub, method);
            return -1;
        }
        ZEPH_Transport_UDP_SocketFactory_keepJoinsPerSocket(s, family, sub, method);
    }
    const uint32_t requested = port != nullptr ? *port : 0;
    const uint32_t bound = ZEPH_Transport_UDP_SocketFactory_bind(s, requested, family, 0, nullptr);
    if (bound == 0) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, sub, nullptr, method, ORX_LOG_FAILED_TO_BIND_TEMPLATE,
                                   "Invalid port %u", requested);
        ZEPH_Transport_UDP_SocketFactory_close(s, sub, method);
        return -1;
    }
    ZEPH_Transport_UDP_SocketFactory_setBufferSize(s, 0, p.recv_socket_buffer_size, sub, method);
    if (wan) {
        ZEPH_Transport_UDP_SocketFactory_setBufferSize(s, 1, p.send_socket_buffer_size, sub, method);
    }
    if ((p.parent.properties_bitmap & ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED) != 0 &&
        ORXOsapiSocket_setBlocking(s, 0) != 0) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, sub, nullptr, method, optionFailure, "NO_BLOCK", (unsigned)errno);
        ZEPH_Transport_UDP_SocketFactory_close(s, sub, method);
        return -1;
    }
    if (multicast) {
        const int32_t joined = join(s, transport, group);
        if (joined < 0) {
            ZEPH_Transport_UDP_SocketFactory_close(s, sub, method);
            return -1;
        }
        if (joined == 0) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, sub, nullptr, method, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                       "A multicast-enabled interface");
        }
    }
    if (port != nullptr) {
        *port = (uint16_t)bound;
    }
    return s;
}

} // extern "C"
