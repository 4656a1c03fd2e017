/* Socket utilities of the transports: conversions between socket addresses,
 * host names, text and ZEPH_Transport_Address, and UDP socket creation,
 * binding, closing, sending and receiving with the transport module's
 * logging.
 *
 * Families: 1 = IPv4, 2 = IPv6. Socket handles are 32-bit, -1 none. Ports
 * are host order. Every failure is logged (common submodule) and reported by
 * the result; nothing is retried.
 */
#ifndef transport_socketutil_SocketUtil_h
#define transport_socketutil_SocketUtil_h

#include <stdint.h>

#include "log/Export.h"
#include "transport/common/Transport.h"

struct sockaddr;
struct sockaddr_in;
struct sockaddr_in6;
struct sockaddr_storage;
struct VRAKBuffer;

#define ZEPH_TRANSPORT_SOCKETUTIL_FAMILY_IPV4 1
#define ZEPH_TRANSPORT_SOCKETUTIL_FAMILY_IPV6 2

/* Results of ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress. */
#define ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_FAILURE 0    /* bad family, malformed, unusable answer */
#define ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_NUMERIC 1    /* the text was a numeric address */
#define ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_UNRESOLVED 2 /* name resolution failed */
#define ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_RESOLVED 3   /* resolved from a host name */

/* Room the address-text writers need; they write at most 40 bytes. */
#define ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_STRING_SIZE 72
/* Room the socket-address writers need. */
#define ZEPH_TRANSPORT_SOCKETUTIL_SOCKADDR_STRING_SIZE 80

/* Leave a socket buffer size as the system has it. */
#define ZEPH_TRANSPORT_SOCKETUTIL_BUFFER_SIZE_DEFAULT (-1)

ORX_EXTERN_C_BEGIN

/* Family 1: a numeric IPv4 (bytes 12-15) or IPv6 text gives 1; a text with
 * "/", or with ":" not followed by digits only, is malformed (0); anything
 * else (the whole text, "host:7400" included) goes to the OS layer's
 * resolver: 3 (IPv4 in bytes 12-15) or 2. Family 2: a null text stands for
 * the local host name; numeric texts give 1; else the system resolver for
 * IPv6: 3 when its first answer is IPv6, 2 on a resolver error, 0 for any
 * other answer. Another family: 0. The address is cleared first (except
 * for a bad family). */
ORXDllExport int32_t ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(struct ZEPH_Transport_Address *address,
                                                                                 const char *text,
                                                                                 int32_t family) ORX_NOEXCEPT;
/* v4 is an in_addr value (network order in memory). */
ORXDllExport void
ZEPH_Transport_SocketUtil_V4Address_to_transportAddress(uint32_t v4,
                                                        struct ZEPH_Transport_Address *address) ORX_NOEXCEPT;
/* Family 1 reads a sockaddr_in, 2 a sockaddr_in6; another family logs
 * "family parameter not valid" and leaves the output unchanged. */
ORXDllExport void ZEPH_Transport_SocketUtil_Address_to_transportAddress(const struct sockaddr *socketAddress,
                                                                        struct ZEPH_Transport_Address *address,
                                                                        int32_t family) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_SocketUtil_Address_to_transportPort(uint32_t *port,
                                                                     const struct sockaddr *socketAddress,
                                                                     int32_t family) ORX_NOEXCEPT;
/* The port an IPv4 or IPv6 socket is bound to; 0 for -1 (no log) and on
 * failure. */
ORXDllExport uint32_t ZEPH_Transport_SocketUtil_socket_to_port(int32_t socket) ORX_NOEXCEPT;

/* The IPv6 text form (eight "%02X%02X" groups) into output, which holds at
 * least 72 bytes; for IPv4 (an in_addr value) after twelve zero bytes. */
ORXDllExport void ZEPH_Transport_SocketUtil_V4Address_to_string(uint32_t v4, char *output) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_SocketUtil_V6Address_to_string(const unsigned char *v6, char *output) ORX_NOEXCEPT;
/* "[<address text>,<port>]" into output of 80 bytes. */
ORXDllExport void ZEPH_Transport_SocketUtil_sockaddrV4_to_string(const struct sockaddr_in *address,
                                                                 char *output) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_SocketUtil_sockaddrV6_to_string(const struct sockaddr_in6 *address,
                                                                 char *output) ORX_NOEXCEPT;

/* An IPv4 UDP socket bound to (interface address in host order, port; 0
 * lets the system choose), with the receive and send buffer sizes set unless
 * -1. Closed on every failure except the send-buffer setting. -1 on failure. */
ORXDllExport int32_t ZEPH_Transport_SocketUtil_create(uint32_t interfaceAddress, int32_t port, int32_t sendBufferSize,
                                                      int32_t receiveBufferSize) ORX_NOEXCEPT;
/* The same for IPv6: interfaceAddress is 16 bytes, null for any. */
ORXDllExport int32_t ZEPH_Transport_SocketUtil_create6(const unsigned char *interfaceAddress, int32_t port,
                                                       int32_t sendBufferSize, int32_t receiveBufferSize) ORX_NOEXCEPT;
/* The bound port, or 0: a non-zero port must be bound as asked ("%d port in
 * use" when it is taken). */
ORXDllExport uint32_t ZEPH_Transport_SocketUtil_bind(int32_t socket, uint32_t interfaceAddress,
                                                     int32_t port) ORX_NOEXCEPT;
ORXDllExport uint32_t ZEPH_Transport_SocketUtil_bind6(int32_t socket, const unsigned char *interfaceAddress,
                                                      int32_t port) ORX_NOEXCEPT;
/* Closes the socket; -1 succeeds without action. */
ORXDllExport int32_t ZEPH_Transport_SocketUtil_destroy(int32_t socket) ORX_NOEXCEPT;
/* One datagram of the buffer's bytes to an IPv4 (sockaddr_in) or IPv6
 * (sockaddr_in6) destination; true only when every byte was sent. */
ORXDllExport int32_t ZEPH_Transport_SocketUtil_send_message(int32_t socket, const struct VRAKBuffer *buffer,
                                                            const struct sockaddr *destination) ORX_NOEXCEPT;
/* One datagram into the buffer, whose length becomes the byte count (-1 on
 * error); source, when not null, receives the sender's address of either
 * family. A datagram larger than the buffer is an error. */
ORXDllExport int32_t ZEPH_Transport_SocketUtil_receive_message(int32_t socket, struct VRAKBuffer *buffer,
                                                               struct sockaddr_storage *source) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_socketutil_SocketUtil_h */
