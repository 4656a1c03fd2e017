/* Socket utilities. Sockets are made, bound and resolved through the OS
 * layer; closing, reading the local address, sending, receiving and IPv6
 * name resolution call the system directly, as the UDP transport does.
 * No state: every operation works on its arguments alone. */
#include "transport/socketutil/SocketUtil.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/socket/Socket.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/Stdio.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"
#include "vrak/buffer/Buffer.h"

namespace {

// Log calls in this file pass this one submodule mask, so its messages are filtered together with
// the transports' common code.
constexpr uint32_t SOCKET_UTIL_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_COMMON;
constexpr size_t ERROR_TEXT_SIZE = 128;
/* Longest local host name used for family 2 (terminator excluded). */
constexpr size_t HOST_NAME_LENGTH_MAX = 63;
// An IPv4 address sits in the last four of the sixteen address bytes: 16 - 4 = 12. Bytes 0-11 stay
// zero for it.
constexpr int V4_OFFSET = 12;

// Logs a failed system call with its error number and text. The caller passes err in, so a code
// that never was in errno (EMSGSIZE, EAFNOSUPPORT) can be reported the same way.
void logOsFailure(uint32_t level, const char *method, const char *call, int err) noexcept
{
    char text[ERROR_TEXT_SIZE];
    ZEPH_TransportLog_msg(level, SOCKET_UTIL_SUB, nullptr, method, ORX_LOG_OS_FAILURE_sXs, call, (unsigned)err,
                          ORXOsapiUtility_getErrorString(text, sizeof(text), err));
    // Logging may itself change errno. It is set to the reported error last, so that a caller can
    // still read the cause after this returns.
    errno = err;
}

void logBadFamily(const char *method) noexcept
{
    ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SOCKET_UTIL_SUB, nullptr, method, ORX_LOG_ANY_FAILURE_s,
                          "family parameter not valid");
}

// True for one or more ASCII digits and nothing else. Empty text is false, which is what makes
// "host:" malformed in v4StringToAddress while "host:7400" passes.
bool isDigitsOnly(const char *text) noexcept
{
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

/* Numeric IPv4 into bytes 12-15, else numeric IPv6 into all sixteen. */
bool numericToAddress(struct ZEPH_Transport_Address *address, const char *text) noexcept
{
    // IPv4 is tried first, and only a positive result counts as parsed; zero and negative results
    // both go on to the IPv6 parser. The IPv6 parser gets the whole array, the IPv4 one only its
    // last four bytes.
    return ZEPH_Transport_v4Address_from_string(text, address->network_ordered_value + V4_OFFSET) > 0 ||
           ZEPH_Transport_v6Address_from_string(text, address->network_ordered_value) != 0;
}

// Tries the cheap numeric forms first, then rejects text that cannot be a host name, and only then
// asks the resolver, which may block. A null text skips all of this and gives UNRESOLVED, unlike
// the IPv6 sibling, where null stands for the local host.
int32_t v4StringToAddress(struct ZEPH_Transport_Address *address, const char *text) noexcept
{
    // Messages from this path carry this fixed name, not that of the exported function that was
    // called, so search the logs for this text.
    static const char *const METHOD_NAME = "ZEPH_Transport_SocketUtil_V4StringAddress_to_transportAddress";
    memset(address, 0, sizeof(*address));
    if (text != nullptr) {
        if (numericToAddress(address, text)) {
            return ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_NUMERIC;
        }
        const char *colon = strchr(text, ':');
        // This test must follow the numeric one, since numeric IPv6 text is full of colons. Only
        // the first colon is looked at: for "a:b:80" the rest is "b:80", which is not all digits,
        // so the text is malformed. "host:7400" passes and is not split.
        if (strchr(text, '/') != nullptr || (colon != nullptr && !isDigitsOnly(colon + 1))) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, SOCKET_UTIL_SUB, nullptr, METHOD_NAME,
                                       ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "malformed address: %s\n", text);
            return ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_FAILURE;
        }
        unsigned char resolved[16];
        // Zero means success here, the reverse of the numeric parsers. Only the first four bytes
        // of the answer are used, copied as they are with no byte swap.
        if (ORXOsapiSocket_getHostByName(resolved, text) == 0) {
            memcpy(address->network_ordered_value + V4_OFFSET, resolved, 4);
            return ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_RESOLVED;
        }
    }
    ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, SOCKET_UTIL_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                          "ORXOsapiSocket_getHostByName");
    return ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_UNRESOLVED;
}

// Works in the order local host name (for null text), numeric forms, system resolver. Numeric IPv4
// text is accepted here too and lands in bytes 12-15, so a NUMERIC result does not prove that the
// address is an IPv6 one.
int32_t v6StringToAddress(struct ZEPH_Transport_Address *address, const char *text) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_SocketUtil_V6StringAddress_to_transportAddress";
    char hostName[HOST_NAME_LENGTH_MAX + 1];
    if (text == nullptr) {
        if (gethostname(hostName, sizeof(hostName)) != 0) {
            logOsFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, "gethostname", errno);
            return ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_FAILURE;
        }
        /* A name cut at the buffer's end may lack its terminator. */
        hostName[HOST_NAME_LENGTH_MAX] = '\0';
        // The buffer belongs to the whole function, not to this block, so text stays valid for the
        // parsing and the lookup below.
        text = hostName;
    }
    memset(address, 0, sizeof(*address));
    if (numericToAddress(address, text)) {
        return ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_NUMERIC;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    // Asking for IPv6 alone keeps IPv4 answers out, and naming one socket type avoids the same
    // address coming back once for each type.
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *answers = nullptr;
    const int rc = getaddrinfo(text, nullptr, &hints, &answers);
    if (rc != 0) {
        // For EAI_SYSTEM the real cause is in errno, so it has to be read before any log call can
        // overwrite it. The other codes have their own text from gai_strerror.
        const char *reason = rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc);
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, SOCKET_UTIL_SUB, nullptr, METHOD_NAME, ORX_LOG_OS_FAILURE_sXs,
                              "getaddrinfo", (unsigned)rc, reason);
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, SOCKET_UTIL_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_s, reason);
        if (answers != nullptr) {
            freeaddrinfo(answers);
        }
        return ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_UNRESOLVED;
    }
    // Starts as a failure and changes only when the first answer passes every check. Later answers
    // in the list are not looked at.
    int32_t result = ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_FAILURE;
    // Family, pointer and length are all checked before the cast, because the copy below reads
    // through a sockaddr_in6.
    if (answers != nullptr && answers->ai_family == AF_INET6 && answers->ai_addr != nullptr &&
        answers->ai_addrlen >= sizeof(struct sockaddr_in6)) {
        const struct sockaddr_in6 *v6 = (const struct sockaddr_in6 *)answers->ai_addr;
        // Only the sixteen address bytes are kept. The scope id of the socket address has no place
        // in the result.
        memcpy(address->network_ordered_value, &v6->sin6_addr, 16);
        result = ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_RESOLVED;
    } else {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SOCKET_UTIL_SUB, nullptr, METHOD_NAME,
                              ZEPH_TRANSPORT_LOG_RESOLVE_IPV6_FAILURE_s, text);
    }
    // Reached by both the accepted and the refused answer, so the list is freed exactly once after
    // a successful lookup.
    freeaddrinfo(answers);
    return result;
}

/* The IPv6 text form of sixteen bytes (at most 40 bytes with the terminator). */
void sixteenBytesToString(const unsigned char *bytes, char *output) noexcept
{
    struct ZEPH_Transport_Address address;
    memcpy(address.network_ordered_value, bytes, 16);
    // The formatter is told it has 72 bytes, so output must really be that large, even though the
    // text itself is 8 × 4 digits + 7 colons + terminator = 40.
    ZEPH_Transport_v6Address_to_string(&address, output, ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_STRING_SIZE);
}

// Guards the later cast to uint16_t. Without it 65536 would become 0 and bind to a port of the
// system's choice, and 70000 would become 4464. Port 0 itself is valid.
bool validPort(int32_t port, const char *method) noexcept
{
    if (port < 0 || port > 0xFFFF) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SOCKET_UTIL_SUB, nullptr, method, ORX_LOG_BAD_PARAMETER_s, "port");
        return false;
    }
    return true;
}

/* What ORXOsapiSocket_bindWithIP or its IPv6 sibling returned, checked
 * against the port asked for. */
uint32_t checkBound(uint16_t bound, int err, int32_t port, const char *method) noexcept
{
    // A bound port of 0 is the OS layer's failure result, and err means something only then. A
    // port already taken is logged as a warning, other causes as errors; the caller gets 0 either
    // way.
    if (bound == 0) {
        if (err == EADDRINUSE) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, SOCKET_UTIL_SUB, nullptr, method,
                                  ZEPH_TRANSPORT_LOG_PORT_IN_USE_d, port);
        } else {
            logOsFailure(ORX_LOG_BIT_ERROR, method, "bind", err);
        }
        return 0;
    }
    // With port 0 any bound port is accepted. Otherwise a different port counts as a failure,
    // though the socket is then already bound; this function does not close it, finishSocket does.
    if (port != 0 && bound != (uint16_t)port) {
        logOsFailure(ORX_LOG_BIT_ERROR, method, "bind", EADDRNOTAVAIL);
        return 0;
    }
    return bound;
}

/* Socket creation after the socket is opened (unreachable-port errors
 * ignored, binding, buffer sizes), shared by both families; bindStep binds. */
template <typename Bind>
int32_t finishSocket(int32_t handle, int32_t sendBufferSize, int32_t receiveBufferSize, Bind bindStep,
                     const char *method) noexcept
{
    // This function owns the handle from here on: each path that returns -1 closes it first, so
    // its callers must not close it again.
    if (ORXOsapiSocket_ignore_port_unreachable_on_receive(handle) < 0) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SOCKET_UTIL_SUB, nullptr, method,
                              ZEPH_TRANSPORT_LOG_IGNORE_UNREACHABLE_FAILURE);
        close(handle);
        return -1;
    }
    // Zero is unmistakably a failure even when port 0 was asked for, because the bind functions
    // return the port really bound, not the one requested.
    if (bindStep(handle) == 0) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SOCKET_UTIL_SUB, nullptr, method,
                              ZEPH_TRANSPORT_LOG_BIND_SOCKET_FAILURE);
        close(handle);
        return -1;
    }
    // Only -1 leaves the system's size alone; any other value, 0 included, is handed to
    // setsockopt. A failure here is fatal, unlike the one for the send buffer below.
    if (receiveBufferSize != ZEPH_TRANSPORT_SOCKETUTIL_BUFFER_SIZE_DEFAULT &&
        setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof(receiveBufferSize)) != 0) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SOCKET_UTIL_SUB, nullptr, method,
                              ORX_OSAPI_SOCKET_LOG_SETSOCKOPT_FAILURE_sX, "RECVBUF", (unsigned)errno);
        close(handle);
        return -1;
    }
    if (sendBufferSize != ZEPH_TRANSPORT_SOCKETUTIL_BUFFER_SIZE_DEFAULT &&
        setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &sendBufferSize, sizeof(sendBufferSize)) != 0) {
        /* The socket works with the default send buffer. */
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SOCKET_UTIL_SUB, nullptr, method,
                              ORX_OSAPI_SOCKET_LOG_SETSOCKOPT_FAILURE_sX, "SENDBUF", (unsigned)errno);
    }
    return handle;
}

int32_t createSocket(int32_t kind, const char *method) noexcept
{
    const int32_t handle = ORXOsapiSocket_create(kind);
    if (handle < 0) {
        logOsFailure(ORX_LOG_BIT_ERROR, method, "socket", errno);
        return -1;
    }
    return handle;
}

} // namespace

extern "C" {

// Test the result against the named constants, not for truth: UNRESOLVED is 2, so it is non-zero
// although no address was found. Only NUMERIC (1) and RESOLVED (3) come with a usable address.
int32_t ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(struct ZEPH_Transport_Address *address,
                                                                    const char *text, int32_t family) noexcept
{
    if (address == nullptr) {
        return ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_FAILURE;
    }
    switch (family) {
    case ZEPH_TRANSPORT_SOCKETUTIL_FAMILY_IPV4: return v4StringToAddress(address, text);
    case ZEPH_TRANSPORT_SOCKETUTIL_FAMILY_IPV6: return v6StringToAddress(address, text);
    default: logBadFamily(__func__); return ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_FAILURE;
    }
}

void ZEPH_Transport_SocketUtil_V4Address_to_transportAddress(uint32_t v4,
                                                             struct ZEPH_Transport_Address *address) noexcept
{
    // Together the two copies write all sixteen bytes, so the address may be uninitialised on
    // entry. The value is copied as it lies in memory; a host-order value would come out reversed
    // on a little-endian machine.
    memset(address->network_ordered_value, 0, V4_OFFSET);
    memcpy(address->network_ordered_value + V4_OFFSET, &v4, 4);
}

void ZEPH_Transport_SocketUtil_Address_to_transportAddress(const struct sockaddr *socketAddress,
                                                           struct ZEPH_Transport_Address *address,
                                                           int32_t family) noexcept
{
    // The family argument alone selects the cast; sa_family is not compared with it. The caller
    // must pass the family that matches the structure.
    switch (family) {
    case ZEPH_TRANSPORT_SOCKETUTIL_FAMILY_IPV4: {
        const struct sockaddr_in *v4 = (const struct sockaddr_in *)socketAddress;
        ZEPH_Transport_SocketUtil_V4Address_to_transportAddress(v4->sin_addr.s_addr, address);
        break;
    }
    case ZEPH_TRANSPORT_SOCKETUTIL_FAMILY_IPV6: {
        const struct sockaddr_in6 *v6 = (const struct sockaddr_in6 *)socketAddress;
        memcpy(address->network_ordered_value, &v6->sin6_addr, 16);
        break;
    }
    default: logBadFamily(__func__); break;
    }
}

void ZEPH_Transport_SocketUtil_Address_to_transportPort(uint32_t *port, const struct sockaddr *socketAddress,
                                                        int32_t family) noexcept
{
    // The port is converted to host order and widened to 32 bits. Port 7400 is stored as bytes 1C
    // E8; read without ntohs on a little-endian machine it would be 59420.
    switch (family) {
    case ZEPH_TRANSPORT_SOCKETUTIL_FAMILY_IPV4:
        *port = ntohs(((const struct sockaddr_in *)socketAddress)->sin_port);
        break;
    case ZEPH_TRANSPORT_SOCKETUTIL_FAMILY_IPV6:
        *port = ntohs(((const struct sockaddr_in6 *)socketAddress)->sin6_port);
        break;
    default: logBadFamily(__func__); break;
    }
}

uint32_t ZEPH_Transport_SocketUtil_socket_to_port(int32_t socket) noexcept
{
    if (socket == ORX_OSAPI_SOCKET_INVALID) {
        return 0;
    }
    // Large enough for either family, so one getsockname call serves both and the family it
    // reports decides the cast.
    struct sockaddr_storage local;
    socklen_t length = sizeof(local);
    if (getsockname(socket, (struct sockaddr *)&local, &length) != 0) {
        logOsFailure(ORX_LOG_BIT_ERROR, __func__, "getsockname", errno);
        return 0;
    }
    // A socket that is not bound yet also gives 0 here, without a log, so 0 alone does not prove
    // that the call failed.
    if (local.ss_family == AF_INET) {
        return ntohs(((const struct sockaddr_in *)&local)->sin_port);
    }
    if (local.ss_family == AF_INET6) {
        return ntohs(((const struct sockaddr_in6 *)&local)->sin6_port);
    }
    logOsFailure(ORX_LOG_BIT_ERROR, __func__, "getsockname", EAFNOSUPPORT);
    return 0;
}

// Goes through the sixteen-byte form, so the text has the same shape for both families and not the
// dotted one.
void ZEPH_Transport_SocketUtil_V4Address_to_string(uint32_t v4, char *output) noexcept
{
    struct ZEPH_Transport_Address address;
    ZEPH_Transport_SocketUtil_V4Address_to_transportAddress(v4, &address);
    sixteenBytesToString(address.network_ordered_value, output);
}

void ZEPH_Transport_SocketUtil_V6Address_to_string(const unsigned char *v6, char *output) noexcept
{
    sixteenBytesToString(v6, output);
}

void ZEPH_Transport_SocketUtil_sockaddrV4_to_string(const struct sockaddr_in *address, char *output) noexcept
{
    char text[ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_STRING_SIZE];
    ZEPH_Transport_SocketUtil_V4Address_to_string(address->sin_addr.s_addr, text);
    // The sizes fit even for the longest text the buffer can hold: 71 characters, two brackets, a
    // comma, five port digits and the terminator make 80.
    ORXOsapiUtility_snprintf(output, ZEPH_TRANSPORT_SOCKETUTIL_SOCKADDR_STRING_SIZE, "[%s,%d]", text,
                             (int)ntohs(address->sin_port));
}

void ZEPH_Transport_SocketUtil_sockaddrV6_to_string(const struct sockaddr_in6 *address, char *output) noexcept
{
    char text[ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_STRING_SIZE];
    ZEPH_Transport_SocketUtil_V6Address_to_string((const unsigned char *)&address->sin6_addr, text);
    ORXOsapiUtility_snprintf(output, ZEPH_TRANSPORT_SOCKETUTIL_SOCKADDR_STRING_SIZE, "[%s,%d]", text,
                             (int)ntohs(address->sin6_port));
}

int32_t ZEPH_Transport_SocketUtil_create(uint32_t interfaceAddress, int32_t port, int32_t sendBufferSize,
                                         int32_t receiveBufferSize) noexcept
{
    // The port is checked before the socket is opened, so a bad one leaves nothing to close. The
    // bind function checks it again because it can also be called directly.
    if (!validPort(port, __func__)) {
        return -1;
    }
    const int32_t handle = createSocket(ORX_OSAPI_SOCKET_KIND_UDPV4_OVERLAPPED, __func__);
    if (handle < 0) {
        return -1;
    }
    return finishSocket(
        handle, sendBufferSize, receiveBufferSize,
        [&](int32_t h) noexcept { return ZEPH_Transport_SocketUtil_bind(h, interfaceAddress, port); }, __func__);
}

int32_t ZEPH_Transport_SocketUtil_create6(const unsigned char *interfaceAddress, int32_t port, int32_t sendBufferSize,
                                          int32_t receiveBufferSize) noexcept
{
    if (!validPort(port, __func__)) {
        return -1;
    }
    const int32_t handle = createSocket(ORX_OSAPI_SOCKET_KIND_UDPV6, __func__);
    if (handle < 0) {
        return -1;
    }
    return finishSocket(
        handle, sendBufferSize, receiveBufferSize,
        [&](int32_t h) noexcept { return ZEPH_Transport_SocketUtil_bind6(h, interfaceAddress, port); }, __func__);
}

// Here interfaceAddress is in host order, while the V4Address conversions above take network
// order; the same variable must not be passed to both. On failure the socket stays open and
// remains the caller's.
uint32_t ZEPH_Transport_SocketUtil_bind(int32_t socket, uint32_t interfaceAddress, int32_t port) noexcept
{
    if (!validPort(port, __func__)) {
        return 0;
    }
    struct sockaddr_in bound;
    const uint16_t result = ORXOsapiSocket_bindWithIP(socket, &bound, interfaceAddress, (uint16_t)port);
    // errno is read straight after the bind call, before anything else can change it. The address
    // the OS layer fills in is not used; only the returned port is checked.
    return checkBound(result, errno, port, __func__);
}

uint32_t ZEPH_Transport_SocketUtil_bind6(int32_t socket, const unsigned char *interfaceAddress, int32_t port) noexcept
{
    if (!validPort(port, __func__)) {
        return 0;
    }
    struct sockaddr_in6 bound;
    const uint16_t result = ORXOsapiSocket6_bindWithIP(socket, &bound, interfaceAddress, (uint16_t)port);
    // Same check as for IPv4, so a port in use is reported alike for both families.
    return checkBound(result, errno, port, __func__);
}

int32_t ZEPH_Transport_SocketUtil_destroy(int32_t socket) noexcept
{
    if (socket == ORX_OSAPI_SOCKET_INVALID) {
        return 1;
    }
    // Do not call again with the same handle after a 0. The descriptor may already be released,
    // and its number may by then belong to another open file.
    if (close(socket) != 0) {
        logOsFailure(ORX_LOG_BIT_ERROR, __func__, "close", errno);
        return 0;
    }
    return 1;
}

int32_t ZEPH_Transport_SocketUtil_send_message(int32_t socket, const struct VRAKBuffer *buffer,
                                               const struct sockaddr *destination) noexcept
{
    // A null pointer is accepted when the length is 0, which sends an empty datagram. The length
    // must not be negative, as it is cast to size_t below.
    if (buffer == nullptr || destination == nullptr || buffer->length < 0 ||
        (buffer->pointer == nullptr && buffer->length > 0)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SOCKET_UTIL_SUB, nullptr, __func__, ORX_LOG_BAD_PARAMETER_s, "buffer");
        return 0;
    }
    socklen_t destinationLength;
    // The destination's own sa_family gives the length handed to the system, so it must be set
    // correctly and the whole structure of that family must be there.
    if (destination->sa_family == AF_INET) {
        destinationLength = sizeof(struct sockaddr_in);
    } else if (destination->sa_family == AF_INET6) {
        destinationLength = sizeof(struct sockaddr_in6);
    } else {
        logBadFamily(__func__);
        return 0;
    }
    struct iovec piece;
    piece.iov_base = buffer->pointer;
    piece.iov_len = (size_t)buffer->length;
    struct msghdr message;
    memset(&message, 0, sizeof(message));
    // The cast only satisfies msghdr, whose name field is not const; sendmsg does not write to it.
    message.msg_name = const_cast<struct sockaddr *>(destination);
    message.msg_namelen = destinationLength;
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    const ssize_t sent = sendmsg(socket, &message, 0);
    // A short count sets no errno, so EMSGSIZE is logged for it. An interrupted call or a full
    // send buffer on a non-blocking socket also ends here as a failure.
    if (sent != (ssize_t)buffer->length) {
        logOsFailure(ORX_LOG_BIT_ERROR, __func__, "sendmsg", sent < 0 ? errno : EMSGSIZE);
        return 0;
    }
    return 1;
}

// The buffer's length is both input and output: room on entry, byte count on return. Set it back
// before each call. If 65536 bytes of room receive 100, the next call offers only 100 and refuses
// any longer datagram; after an error the length is -1, which the first check rejects.
int32_t ZEPH_Transport_SocketUtil_receive_message(int32_t socket, struct VRAKBuffer *buffer,
                                                  struct sockaddr_storage *source) noexcept
{
    if (buffer == nullptr || buffer->length < 0 || (buffer->pointer == nullptr && buffer->length > 0)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SOCKET_UTIL_SUB, nullptr, __func__, ORX_LOG_BAD_PARAMETER_s, "buffer");
        return 0;
    }
    struct sockaddr_storage from;
    struct iovec piece;
    piece.iov_base = buffer->pointer;
    piece.iov_len = (size_t)buffer->length;
    struct msghdr message;
    memset(&message, 0, sizeof(message));
    message.msg_name = source != nullptr ? source : &from;
    // The full storage size is offered so that a sender's address of either family fits uncut.
    message.msg_namelen = sizeof(struct sockaddr_storage);
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    // A result of 0 is an empty datagram, not the end of a stream, and counts as success with
    // length 0.
    const ssize_t received = recvmsg(socket, &message, 0);
    int err = 0;
    if (received < 0) {
        err = errno;
    } else if ((message.msg_flags & MSG_TRUNC) != 0) {
        /* The rest of the datagram is lost: refuse it rather than pass on
         * a cut message. */
        err = EMSGSIZE;
    }
    if (err != 0) {
        logOsFailure(ORX_LOG_BIT_ERROR, __func__, "recvmsg", err);
        buffer->length = -1;
    } else {
        // The cast cannot lose anything: the count is at most the room given, which itself came
        // from an int32_t.
        buffer->length = (int32_t)received;
    }
    if (buffer->length == -1) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SOCKET_UTIL_SUB, nullptr, __func__,
                              ZEPH_TRANSPORT_LOG_RECEIVE_SOCKET_FAILURE);
        logOsFailure(ORX_LOG_BIT_ERROR, __func__, "recvmsg", err != 0 ? err : EIO);
        return 0;
    }
    return 1;
}

} // extern "C"
