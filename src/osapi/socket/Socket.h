/* Sockets: the one place the system touches the OS's BSD sockets.
 *
 * Handles are plain 32-bit signed descriptors, -1 being invalid. Operations
 * that wrap a single OS call return its result (0, -1 or a byte count) and
 * leave errno for the caller; the others log their failures under the OS
 * layer's socket submodule. Addresses are the OS's own sockaddr_in and
 * sockaddr_in6 records.
 */
#ifndef osapi_socket_Socket_h
#define osapi_socket_Socket_h

#include <stddef.h>
#include <stdint.h>

#include "log/common/LogMessage.h"
#include "log/Export.h"
#include "osapi/OsapiLog.h"

struct sockaddr;
struct sockaddr_in;
struct sockaddr_in6;
struct iovec;
struct msghdr;

#define ORX_OSAPI_SOCKET_INVALID (-1)

/* Socket kinds. */
#define ORX_OSAPI_SOCKET_KIND_UDPV4 0
#define ORX_OSAPI_SOCKET_KIND_TCPV4 1
#define ORX_OSAPI_SOCKET_KIND_UDPV4_OVERLAPPED 2
#define ORX_OSAPI_SOCKET_KIND_TCPV4_OVERLAPPED 3
#define ORX_OSAPI_SOCKET_KIND_UDPV6 16
#define ORX_OSAPI_SOCKET_KIND_TCPV6 17

/* Address kinds. */
#define ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4 1
#define ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV6 2

/* The system's own socket option numbers. */
#define ORX_OSAPI_SOCKET_OPTION_REUSEADDR 0x1
#define ORX_OSAPI_SOCKET_OPTION_SNDBUF 0x2
#define ORX_OSAPI_SOCKET_OPTION_RCVBUF 0x4
#define ORX_OSAPI_SOCKET_OPTION_DROP_MEMBERSHIP 0x8
#define ORX_OSAPI_SOCKET_OPTION_ADD_MEMBERSHIP 0x10
#define ORX_OSAPI_SOCKET_OPTION_MULTICAST_TTL 0x20
#define ORX_OSAPI_SOCKET_OPTION_MULTICAST_IF 0x40
#define ORX_OSAPI_SOCKET_OPTION_MULTICAST_LOOP 0x80
#define ORX_OSAPI_SOCKET_OPTION_NONBLOCK 0x100
#define ORX_OSAPI_SOCKET_OPTION_TCP_NODELAY 0x200
#define ORX_OSAPI_SOCKET_OPTION_LINGER 0x800
#define ORX_OSAPI_SOCKET_OPTION_TOS 0x1000
#define ORX_OSAPI_SOCKET_OPTION_V6ONLY 0x2000
#define ORX_OSAPI_SOCKET_OPTION_UDP_NOCHECKSUM 0x4000
#define ORX_OSAPI_SOCKET_OPTION_EXCLUSIVEADDRUSE 0x8000
#define ORX_OSAPI_SOCKET_OPTION_RECVTOS 0x10000

/* What ORXOsapiSocket_mapOption returns for an option this OS lacks and that
 * the callers only use as a hint (exclusive address use): the set and get
 * operations accept it without asking the OS. */
#define ORX_OSAPI_SOCKET_OS_OPTION_NOOP (-5)
/* IPv6 type of service: a number that is no OS option, so the OS call fails. */
#define ORX_OSAPI_SOCKET_OS_OPTION_IPV6_TOS (-1003)

/* Default of the buffer probe for a size of -2. */
#define ORX_OSAPI_SOCKET_BUFFER_SIZE_DEFAULT 0x200000
#define ORX_OSAPI_SOCKET_BUFFER_SIZE_UNCHANGED (-1)
#define ORX_OSAPI_SOCKET_BUFFER_SIZE_USE_DEFAULT (-2)

ORX_EXTERN_C_BEGIN

/* Replaceable host-name resolver: (out address, name) -> 0 on success. The
 * address receives an in_addr (IPv4) or in6_addr; give 16 bytes of room. */
typedef int32_t (*ORXOsapiSocketGetHostByNameFnc)(void *address, const char *name);

extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_SOCKET_LOG_SETSOCKOPT_FAILURE_sX[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_SOCKET_LOG_RESOLVER_FAILURE_sXss[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_SOCKET_LOG_INTERFACE_INFO_ssX[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_SOCKET_LOG_REPORT_INT_sd[1];

/* Module. */
ORXDllExport int32_t ORXOsapiSocketModule_init(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocketModule_finalize(void) ORX_NOEXCEPT;

/* Creation and configuration. */
ORXDllExport int32_t ORXOsapiSocket_create(int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket_addressFamilyFromKind(int32_t addressKind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket_setBlocking(int32_t handle, int32_t blocking) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket_ioctl(int32_t handle, int32_t command, int32_t *argument) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket_ignore_port_unreachable_on_receive(int32_t handle) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket_mapOption(int32_t option, int32_t *levelOut, int32_t *invalidOut,
                                              int32_t ipVersion) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket46_setOption(int32_t handle, int32_t option, const void *value, int32_t length,
                                                int32_t ipVersion) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket_setOption(int32_t handle, int32_t option, const void *value,
                                              int32_t length) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket6_setOption(int32_t handle, int32_t option, const void *value,
                                               int32_t length) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket46_getOption(int32_t handle, int32_t option, void *value, int32_t *length,
                                                int32_t ipVersion) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket_getOption(int32_t handle, int32_t option, void *value,
                                              int32_t *length) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket6_getOption(int32_t handle, int32_t option, void *value,
                                               int32_t *length) ORX_NOEXCEPT;

/* Binding: the bound port in host byte order, or 0. */
ORXDllExport uint16_t ORXOsapiSocket_bindWithIP(int32_t handle, struct sockaddr_in *address, uint32_t ip,
                                                uint16_t port) ORX_NOEXCEPT;
ORXDllExport uint16_t ORXOsapiSocket_bind(int32_t handle, struct sockaddr_in *address, uint16_t port) ORX_NOEXCEPT;
ORXDllExport uint16_t ORXOsapiSocket6_bindWithIP(int32_t handle, struct sockaddr_in6 *address, const uint8_t ip[16],
                                                 uint16_t port) ORX_NOEXCEPT;
ORXDllExport uint16_t ORXOsapiSocket6_bind(int32_t handle, struct sockaddr_in6 *address, uint16_t port) ORX_NOEXCEPT;

/* Data transfer. */
ORXDllExport int32_t ORXOsapiSocket_recvFrom(int32_t handle, void *buffer, int32_t length, int32_t flags,
                                             struct sockaddr *source, int32_t *sourceLength,
                                             int32_t *extra) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket_sendTo(int32_t handle, const void *buffer, int32_t length, int32_t flags,
                                           const struct sockaddr *destination, int32_t destinationLength) ORX_NOEXCEPT;
/* The gather list is an array of struct iovec. */
ORXDllExport int32_t ORXOsapiSocket_sendMessageN(const int32_t *handles, int32_t handleCount, int32_t ignored,
                                                 const struct iovec *buffers, int32_t bufferCount,
                                                 const struct sockaddr *destination,
                                                 int32_t destinationLength) ORX_NOEXCEPT;
/* One datagram sent from a gather message, or received with its source
 * address (source may be null, with a null sourceLength): the sendmsg(2)
 * and recvfrom(2) system calls themselves, without the C library's
 * cancellation point around them, which updates the calling thread's state
 * with two atomic read-modify-writes on every call. No thread of this
 * system is ever cancelled (a cancellation would unwind through noexcept
 * frames and end the process, and ORXOsapiThread_terminateThread refuses
 * to), so a thread blocked in these calls is woken by its own means, as the
 * transports' receive threads are by a datagram to themselves. Result and
 * errno as the system call gives them: the byte count, or -1. */
ORXDllExport int64_t ORXOsapiSocket_sendMessage(int32_t handle, const struct msghdr *message,
                                                int32_t flags) ORX_NOEXCEPT;
ORXDllExport int64_t ORXOsapiSocket_receiveFrom(int32_t handle, void *buffer, size_t length, int32_t flags,
                                                struct sockaddr *source, uint32_t *sourceLength) ORX_NOEXCEPT;
/* Connects a datagram socket to one destination (connect(2)): its sends
 * then go there without an address, and the system keeps the route
 * instead of looking it up per datagram; a port-unreachable answer to one
 * of them fails a later send with ECONNREFUSED. 0, or -1 with errno. */
ORXDllExport int32_t ORXOsapiSocket_connect(int32_t handle, const struct sockaddr *destination,
                                            uint32_t destinationLength) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket_getAcceptedSocketAndClientAddress(struct sockaddr *peer, int32_t *peerLength,
                                                                      int32_t handle, int32_t connected) ORX_NOEXCEPT;

/* IPv6 multicast. */
ORXDllExport int32_t ORXOsapiSocket_multicastAdd(int32_t handle, const struct sockaddr_in6 *group,
                                                 uint32_t interfaceIndex) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket_multicastDrop(int32_t handle, const struct sockaddr_in6 *group,
                                                  uint32_t interfaceIndex) ORX_NOEXCEPT;

/* Name resolution. */
ORXDllExport int32_t ORXOsapiSocket_getHostByName(void *address, const char *name) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiSocket_setGetHostByName(ORXOsapiSocketGetHostByNameFnc resolver) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSocket_getHostByNameOS(void *address, const char *name) ORX_NOEXCEPT;
/* The 4 bytes, in network order, of a dotted-quad IPv4 address written in
 * text (no host names); 1 when text is one, else 0 with address untouched. */
ORXDllExport int32_t ORXOsapiSocket_ipv4FromText(uint8_t address[4], const char *text) ORX_NOEXCEPT;

/* Buffer sizes. */
ORXDllExport int32_t ORXOsapiSocket_getSocketBufferSizes(int32_t kind, int32_t *sendSize,
                                                         int32_t *receiveSize) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_socket_Socket_h */
