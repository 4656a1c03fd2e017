/* BSD-socket layer.
 *
 * The system names socket options with its own one-bit numbers; they are
 * translated here into Linux levels and options. Process-wide state: the
 * module's initialised mark and the installed host-name resolver, both
 * written without a lock before other threads use sockets.
 */
#include "osapi/socket/Socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "osapi/utility/Environment.h"

extern "C" {
// In each of these templates the letters at the end of the name follow the conversions in the
// text, in order: sX is a %s and then a %#X. A caller must pass its arguments in that order and
// with those types, as the text is formatted with varargs.
const struct ORXLogMessage ORX_OSAPI_SOCKET_LOG_SETSOCKOPT_FAILURE_sX[1] = {{0x2023000u, "setsockopt(%s) error %#X\n"}};
const struct ORXLogMessage ORX_OSAPI_SOCKET_LOG_RESOLVER_FAILURE_sXss[1] = {
    {0x2023001u, "%s error %#X (%s) for host %s\n"}};
const struct ORXLogMessage ORX_OSAPI_SOCKET_LOG_INTERFACE_INFO_ssX[1] = {
    {0x2023002u, "interface %s: addr=%s, flag %#X\n"}};
const struct ORXLogMessage ORX_OSAPI_SOCKET_LOG_REPORT_INT_sd[1] = {{0x2023003u, "%s: %d\n"}};
}

namespace {

int32_t g_socketModuleInitialized = 0;
// Null means that no resolver is installed, and ORXOsapiSocket_getHostByName then asks the
// operating system.
ORXOsapiSocketGetHostByNameFnc g_getHostByName = nullptr;

// Room for the text of one OS error. Each function that needs it puts the buffer on its own stack,
// so threads that fail at the same time do not share text.
constexpr size_t ERROR_TEXT_SIZE = 128;

// The error number comes in as an argument, so the line reports the failed call even if fetching
// the text or logging changes errno on the way.
void logOsFailure(uint32_t level, const char *method, const char *call, int err) noexcept
{
    char text[ERROR_TEXT_SIZE];
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, level, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr, method,
               ORX_LOG_OS_FAILURE_sXs, call, (unsigned)err, ORXOsapiUtility_getErrorString(text, sizeof(text), err));
    /* The caller reads the OS error after the call (the buffer probe logs it
     * again): writing the line must not replace it. */
    errno = err;
}

/* A descriptor always fits 32 bits on Linux; the check guards the contract. */
int32_t checkedHandle(int fd, const char *method, const char *what) noexcept
{
    const long long wide = fd;
    if (wide < 0 || wide > 0x7FFFFFFFLL) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   method, ORX_LOG_OUT_OF_RANGE_slludd, what, (long long)fd, 0, 0x7FFFFFFF);
        // A negative value names no descriptor, so there is nothing to close. Otherwise the
        // descriptor is closed here, because the caller gets -1 and could no longer release it.
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

/* One set-and-get of a buffer size; *grantedOut is the size the OS uses,
 * i.e. half of what Linux reports, since Linux doubles the value on read-back
 * to account for its bookkeeping overhead. */
int32_t setAndGetSocketBufferSize(int32_t handle, int32_t option, int32_t wish, const char *label,
                                  int32_t *grantedOut) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiSocket_setAndGetSocketBufferSize";
    char text[ERROR_TEXT_SIZE];
    // A negative wish skips the set and just reads the current size. The IPv4 entry point serves
    // IPv6 sockets too, because both buffer options map to SOL_SOCKET whatever the IP version.
    if (wish >= 0 && ORXOsapiSocket_setOption(handle, option, &wish, sizeof(wish)) != 0) {
        int err = errno;
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                        METHOD_NAME, ORX_LOG_OS_FAILURE_TEMPLATE, "OS setsockopt(%s) failure, error %#X: %s", label,
                        (unsigned)err, ORXOsapiUtility_getErrorString(text, sizeof(text), err));
        return 0;
    }
    int value = 0;
    socklen_t length = sizeof(value);
    // Anything other than the send option is read back as the receive buffer, so callers must pass
    // one of these two options.
    int osOption = option == ORX_OSAPI_SOCKET_OPTION_SNDBUF ? SO_SNDBUF : SO_RCVBUF;
    if (getsockopt(handle, SOL_SOCKET, osOption, &value, &length) != 0) {
        int err = errno;
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                        METHOD_NAME, ORX_LOG_OS_FAILURE_TEMPLATE, "OS getsockopt(%s) failure, error %#X: %s", label,
                        (unsigned)err, ORXOsapiUtility_getErrorString(text, sizeof(text), err));
        return 0;
    }
    *grantedOut = value / 2;
    // Success means that both calls worked, not that the wish was met: Linux caps an oversized
    // request without an error. With a limit of 212992, a wish of 1000000 reads back as 425984 and
    // is granted as 212992. The caller has to compare the granted size with the wish.
    return 1;
}

/* IP-level options live at IPPROTO_IP for IPv4 and IPPROTO_IPV6 for IPv6,
 * under a different option number for each. */
void selectIpOption(bool v6, int32_t v4Option, int32_t v6Option, int32_t *level, int32_t *osOption)
{
    *level = v6 ? IPPROTO_IPV6 : IPPROTO_IP;
    *osOption = v6 ? v6Option : v4Option;
}

} // namespace

extern "C" {

int32_t ORXOsapiSocketModule_init(void) noexcept
{
    /* BSD sockets need no library start-up. */
    g_socketModuleInitialized = 1;
    return 1;
}

int32_t ORXOsapiSocketModule_finalize(void) noexcept { return 0; }

// Returns a descriptor that the caller must close, or -1. Protocol 0 lets the system pick UDP for
// datagram sockets and TCP for stream sockets. Close-on-exec is set in the socket call itself, so
// a program started by another thread at that moment cannot inherit the descriptor.
int32_t ORXOsapiSocket_create(int32_t kind) noexcept
{
    int family;
    int type;
    switch (kind) {
    case ORX_OSAPI_SOCKET_KIND_UDPV4:
    case ORX_OSAPI_SOCKET_KIND_UDPV4_OVERLAPPED:
        family = AF_INET;
        type = SOCK_DGRAM;
        break;
    case ORX_OSAPI_SOCKET_KIND_TCPV4:
    case ORX_OSAPI_SOCKET_KIND_TCPV4_OVERLAPPED:
        family = AF_INET;
        type = SOCK_STREAM;
        break;
    case ORX_OSAPI_SOCKET_KIND_UDPV6:
        family = AF_INET6;
        type = SOCK_DGRAM;
        break;
    case ORX_OSAPI_SOCKET_KIND_TCPV6:
        family = AF_INET6;
        type = SOCK_STREAM;
        break;
    default:
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   __func__, ORX_LOG_PRECONDITION_FAILURE);
        return -1;
    }
    /* Overlapped I/O has no counterpart: every descriptor can be polled. */
    int fd = socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        logOsFailure(ORX_LOG_BIT_ERROR, __func__, "socket", errno);
        return -1;
    }
    return checkedHandle(fd, __func__, "socket returned by socket");
}

// The failure value 0 is AF_UNSPEC on Linux, so it cannot be mistaken for either of the two
// supported families.
int32_t ORXOsapiSocket_addressFamilyFromKind(int32_t addressKind) noexcept
{
    if (addressKind == ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4) {
        return AF_INET;
    }
    if (addressKind == ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV6) {
        return AF_INET6;
    }
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr, __func__,
               ORX_LOG_ANY_FAILURE_s, "family not supported");
    return 0;
}

// Accepts exactly 0 or 1; ORXOsapiSocket46_setOption relies on this and passes -1 to have an
// unusable value refused.
int32_t ORXOsapiSocket_setBlocking(int32_t handle, int32_t blocking) noexcept
{
    if (blocking != 0 && blocking != 1) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_FATAL, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   __func__, ORX_LOG_PRECONDITION_FAILURE);
        return -1;
    }
    // FIONBIO takes the opposite sense, a flag for non-blocking mode: blocking 1 becomes 0 and
    // blocking 0 becomes 1.
    int nonBlocking = blocking ? 0 : 1;
    return ioctl(handle, FIONBIO, &nonBlocking);
}

// Suits commands whose argument is a single int. The kernel works on a local copy, so a command
// that needs an argument still gets a valid pointer when the caller passes null, and the result is
// then dropped.
int32_t ORXOsapiSocket_ioctl(int32_t handle, int32_t command, int32_t *argument) noexcept
{
    int copy = argument != nullptr ? *argument : 0;
    // The cast through uint32_t stops sign extension. A command of 0x80000001 is negative as
    // int32_t and would otherwise reach a 64-bit unsigned long as 0xFFFFFFFF80000001, which is a
    // different request number.
    int result = ioctl(handle, (unsigned long)(uint32_t)command, &copy);
    if (argument != nullptr) {
        *argument = copy;
    }
    return result;
}

int32_t ORXOsapiSocket_ignore_port_unreachable_on_receive(int32_t handle) noexcept
{
    /* An unconnected Linux UDP socket never reports an ICMP port-unreachable
     * as a receive error (only with IP_RECVERR, which is never set here), so
     * there is nothing to turn off. */
    (void)handle;
    return 0;
}

// Returns the Linux option number and hands out its level and validity through pointers that may
// be null. Validity needs its own flag because a level of 0 is legitimate: it is IPPROTO_IP. For
// example, the multicast TTL gives IPPROTO_IP with IP_MULTICAST_TTL for version 1, and
// IPPROTO_IPV6 with IPV6_MULTICAST_HOPS for version 2.
int32_t ORXOsapiSocket_mapOption(int32_t option, int32_t *levelOut, int32_t *invalidOut, int32_t ipVersion) noexcept
{
    // Version 2 selects IPv6 and any other number is treated as IPv4, so the set and get functions
    // check for 1 or 2 before they call.
    const bool v6 = ipVersion == 2;
    int32_t level = 0;
    int32_t osOption = 0;
    int32_t invalid = 0;
    switch (option) {
    case ORX_OSAPI_SOCKET_OPTION_REUSEADDR:
        level = SOL_SOCKET;
        osOption = SO_REUSEADDR;
        break;
    case ORX_OSAPI_SOCKET_OPTION_SNDBUF:
        level = SOL_SOCKET;
        osOption = SO_SNDBUF;
        break;
    case ORX_OSAPI_SOCKET_OPTION_RCVBUF:
        level = SOL_SOCKET;
        osOption = SO_RCVBUF;
        break;
    // Only the number and level are translated, never the option value. The caller must pass the
    // structure that fits the version: ip_mreq for an IPv4 membership, ipv6_mreq for an IPv6 one.
    case ORX_OSAPI_SOCKET_OPTION_DROP_MEMBERSHIP:
        selectIpOption(v6, IP_DROP_MEMBERSHIP, IPV6_LEAVE_GROUP, &level, &osOption);
        break;
    case ORX_OSAPI_SOCKET_OPTION_ADD_MEMBERSHIP:
        selectIpOption(v6, IP_ADD_MEMBERSHIP, IPV6_JOIN_GROUP, &level, &osOption);
        break;
    case ORX_OSAPI_SOCKET_OPTION_MULTICAST_TTL:
        selectIpOption(v6, IP_MULTICAST_TTL, IPV6_MULTICAST_HOPS, &level, &osOption);
        break;
    // The value differs by version here as well: IPv4 names the outgoing interface by address or
    // by a request structure, IPv6 by an int holding the interface index.
    case ORX_OSAPI_SOCKET_OPTION_MULTICAST_IF:
        selectIpOption(v6, IP_MULTICAST_IF, IPV6_MULTICAST_IF, &level, &osOption);
        break;
    case ORX_OSAPI_SOCKET_OPTION_MULTICAST_LOOP:
        selectIpOption(v6, IP_MULTICAST_LOOP, IPV6_MULTICAST_LOOP, &level, &osOption);
        break;
    case ORX_OSAPI_SOCKET_OPTION_TCP_NODELAY:
        level = IPPROTO_TCP;
        osOption = TCP_NODELAY;
        break;
    case ORX_OSAPI_SOCKET_OPTION_LINGER:
        level = SOL_SOCKET;
        osOption = SO_LINGER;
        break;
    case ORX_OSAPI_SOCKET_OPTION_TOS:
        selectIpOption(v6, IP_TOS, ORX_OSAPI_SOCKET_OS_OPTION_IPV6_TOS, &level, &osOption);
        break;
    // The option exists for IPv6 sockets alone, so for IPv4 it is reported as invalid rather than
    // mapped to some other number.
    case ORX_OSAPI_SOCKET_OPTION_V6ONLY:
        if (v6) {
            level = IPPROTO_IPV6;
            osOption = IPV6_V6ONLY;
        } else {
            invalid = 1;
        }
        break;
    case ORX_OSAPI_SOCKET_OPTION_UDP_NOCHECKSUM:
        /* Linux carries it as a socket-level option. */
        level = SOL_SOCKET;
        osOption = SO_NO_CHECK;
        break;
    case ORX_OSAPI_SOCKET_OPTION_EXCLUSIVEADDRUSE:
        /* Linux refuses a second bind of a port anyway unless both sockets
         * ask for address reuse, so the option is accepted and ignored. */
        level = SOL_SOCKET;
        // This marker is not meant for the kernel. Callers of the mapping must compare the result
        // with it before they make a system call, as the set and get functions do.
        osOption = ORX_OSAPI_SOCKET_OS_OPTION_NOOP;
        break;
    // Refused like an unknown option, but with a warning that names it, so the log tells a known
    // option without support from a wrong number.
    case ORX_OSAPI_SOCKET_OPTION_RECVTOS:
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   __func__, ORX_OSAPI_SOCKET_LOG_SETSOCKOPT_FAILURE_sX, "IP_RECVTOS not supported", 0u);
        invalid = 1;
        break;
    // The non-blocking option also ends up here, as it has no socket option behind it.
    // ORXOsapiSocket46_setOption handles it before it asks for a mapping.
    default: invalid = 1; break;
    }
    if (levelOut != nullptr) {
        *levelOut = level;
    }
    if (invalidOut != nullptr) {
        *invalidOut = invalid;
    }
    return osOption;
}

// An option takes one of three ways: non-blocking mode goes through ioctl, an ignored option
// succeeds without a system call, and the rest go to setsockopt with the translated level and
// number. A refused option or version gives -1.
int32_t ORXOsapiSocket46_setOption(int32_t handle, int32_t option, const void *value, int32_t length,
                                   int32_t ipVersion) noexcept
{
    if (option == ORX_OSAPI_SOCKET_OPTION_NONBLOCK) {
        int32_t v = 0;
        // The value is copied out with memcpy because the caller's pointer carries no alignment
        // promise. A null pointer or fewer than four bytes is never read.
        if (value != nullptr && length >= (int32_t)sizeof(v)) {
            memcpy(&v, value, sizeof(v));
        } else {
            v = -1; /* refused by setBlocking below */
        }
        return ORXOsapiSocket_setBlocking(handle, v) == 0 ? 0 : -1;
    }
    int32_t level = 0;
    // Starting as invalid makes an IP version other than 1 or 2 fail the check below without being
    // mapped.
    int32_t invalid = 1;
    int32_t osOption = 0;
    if (ipVersion == 1 || ipVersion == 2) {
        osOption = ORXOsapiSocket_mapOption(option, &level, &invalid, ipVersion);
    }
    if (invalid) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_FATAL, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   __func__, ORX_LOG_PRECONDITION_FAILURE);
        return -1;
    }
    if (osOption == ORX_OSAPI_SOCKET_OS_OPTION_NOOP) {
        return 0;
    }
    // Cleared so that a value found in errno afterwards comes from this call and not from an
    // earlier one.
    errno = 0;
    // A negative length would become a huge unsigned size, -1 turning into 4294967295, so it is
    // passed as 0.
    return setsockopt(handle, level, osOption, value, length < 0 ? 0 : (socklen_t)length);
}

// The version matters just for IP-level options. Socket-level and TCP options map to the same
// numbers either way, so this function can set them on an IPv6 socket too.
int32_t ORXOsapiSocket_setOption(int32_t handle, int32_t option, const void *value, int32_t length) noexcept
{
    return ORXOsapiSocket46_setOption(handle, option, value, length, 1);
}

int32_t ORXOsapiSocket6_setOption(int32_t handle, int32_t option, const void *value, int32_t length) noexcept
{
    return ORXOsapiSocket46_setOption(handle, option, value, length, 2);
}

// On entry the length holds the capacity of the value buffer, on return the number of bytes the
// system reported. Values arrive as Linux gives them, so a buffer size read here is the doubled
// one; setAndGetSocketBufferSize halves it itself.
int32_t ORXOsapiSocket46_getOption(int32_t handle, int32_t option, void *value, int32_t *length,
                                   int32_t ipVersion) noexcept
{
    int32_t level = 0;
    int32_t invalid = 1;
    int32_t osOption = 0;
    // Non-blocking mode can be set but not read through this interface; leaving the invalid mark
    // in place sends it to the refusal below.
    if ((ipVersion == 1 || ipVersion == 2) && option != ORX_OSAPI_SOCKET_OPTION_NONBLOCK) {
        osOption = ORXOsapiSocket_mapOption(option, &level, &invalid, ipVersion);
    }
    if (invalid || length == nullptr || *length < 0) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_FATAL, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   __func__, ORX_LOG_PRECONDITION_FAILURE);
        return -1;
    }
    // An ignored option reads as zero over the full buffer, and the length stays as the caller
    // gave it.
    if (osOption == ORX_OSAPI_SOCKET_OS_OPTION_NOOP) {
        if (value != nullptr && *length > 0) {
            memset(value, 0, (size_t)*length);
        }
        return 0;
    }
    // The kernel both reads and writes this length, so it gets a local of the proper type, which
    // is copied back after the call.
    socklen_t osLength = (socklen_t)*length;
    errno = 0;
    int result = getsockopt(handle, level, osOption, value, &osLength);
    *length = (int32_t)osLength;
    return result;
}

int32_t ORXOsapiSocket_getOption(int32_t handle, int32_t option, void *value, int32_t *length) noexcept
{
    return ORXOsapiSocket46_getOption(handle, option, value, length, 1);
}

int32_t ORXOsapiSocket6_getOption(int32_t handle, int32_t option, void *value, int32_t *length) noexcept
{
    return ORXOsapiSocket46_getOption(handle, option, value, length, 2);
}

/* Binds to the address and reads back what the OS chose (the port when 0
 * was asked for). A port already in use fails silently: callers probe ports. */
static int bindAndReadBack(int32_t handle, struct sockaddr *address, socklen_t size, const char *method) noexcept
{
    // The error number is saved before anything else runs. EADDRINUSE is the one failure left out
    // of the log, since a caller that tries several ports expects it.
    if (bind(handle, address, size) != 0) {
        const int err = errno;
        if (err != EADDRINUSE) {
            logOsFailure(ORX_LOG_BIT_ERROR, method, "bind", err);
        }
        return 0;
    }
    // getsockname takes the capacity in and writes the actual size out, hence a fresh copy. It
    // overwrites the address with what the socket is really bound to.
    socklen_t length = size;
    if (getsockname(handle, address, &length) != 0) {
        logOsFailure(ORX_LOG_BIT_ERROR, method, "getsockname", errno);
        return 0;
    }
    return 1;
}

// The ip and port are in host byte order, and the address is filled in network order: an ip of
// 0x7F000001 is the IPv4 loopback. With port 0 the system picks a free port, which is returned. A
// bound socket never has port 0, so 0 can stand for failure.
uint16_t ORXOsapiSocket_bindWithIP(int32_t handle, struct sockaddr_in *address, uint32_t ip, uint16_t port) noexcept
{
    if (address == nullptr) {
        return 0;
    }
    memset(address, 0, sizeof(*address));
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    address->sin_addr.s_addr = htonl(ip);
    if (!bindAndReadBack(handle, (struct sockaddr *)address, sizeof(*address), __func__)) {
        return 0;
    }
    return ntohs(address->sin_port);
}

uint16_t ORXOsapiSocket_bind(int32_t handle, struct sockaddr_in *address, uint16_t port) noexcept
{
    // An ip of 0 is INADDR_ANY, which binds to all local IPv4 addresses.
    return ORXOsapiSocket_bindWithIP(handle, address, 0, port);
}

// Unlike the IPv4 version, the ip is 16 bytes already in network order and is copied as it stands.
// If it is null, the zeroed structure keeps the IPv6 any-address. The scope id stays 0 in both
// cases.
uint16_t ORXOsapiSocket6_bindWithIP(int32_t handle, struct sockaddr_in6 *address, const uint8_t ip[16],
                                    uint16_t port) noexcept
{
    if (address == nullptr) {
        return 0;
    }
    memset(address, 0, sizeof(*address));
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(port);
    if (ip != nullptr) {
        memcpy(&address->sin6_addr, ip, 16);
    }
    if (!bindAndReadBack(handle, (struct sockaddr *)address, sizeof(*address), __func__)) {
        return 0;
    }
    return ntohs(address->sin6_port);
}

uint16_t ORXOsapiSocket6_bind(int32_t handle, struct sockaddr_in6 *address, uint16_t port) noexcept
{
    return ORXOsapiSocket6_bindWithIP(handle, address, nullptr, port);
}

// Returns the number of bytes received or -1 with errno set. A result of 0 is not an error: it is
// an empty datagram, or a stream that the peer has closed.
int32_t ORXOsapiSocket_recvFrom(int32_t handle, void *buffer, int32_t length, int32_t flags, struct sockaddr *source,
                                int32_t *sourceLength, int32_t *extra) noexcept
{
    if (extra != nullptr) {
        *extra = -1;
    }
    // Converted to size_t, a negative length would claim a huge buffer, so it is refused first.
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    // Without a positive capacity the sender's address is not asked for, and both address
    // arguments go to the system as null.
    socklen_t osLength = sourceLength != nullptr && *sourceLength > 0 ? (socklen_t)*sourceLength : 0;
    ssize_t n = recvfrom(handle, buffer, (size_t)length, flags, osLength > 0 ? source : nullptr,
                         osLength > 0 ? &osLength : nullptr);
    if (sourceLength != nullptr && osLength > 0) {
        *sourceLength = (int32_t)osLength;
    }
    // The count cannot exceed the int32_t length passed in, so narrowing it loses nothing.
    return n < 0 ? -1 : (int32_t)n;
}

// ORXOsapiSocket_receiveFrom hands its uint32_t pointer straight to the kernel, which reads and
// writes a socklen_t there. A difference in size or sign has to stop the build.
static_assert(sizeof(socklen_t) == sizeof(uint32_t) && (socklen_t)-1 > 0, "socklen_t is the header's uint32_t");

/* Both through syscall(2), which is the plain call and no cancellation
 * point, unlike the C library's functions of these names. */
int64_t ORXOsapiSocket_sendMessage(int32_t handle, const struct msghdr *message, int32_t flags) noexcept
{
    // The flags go through unchanged. MSG_NOSIGNAL is not added as it is in ORXOsapiSocket_sendTo,
    // so a caller that sends on a stream has to pass it itself.
    return (int64_t)syscall(SYS_sendmsg, handle, message, flags);
}

int64_t ORXOsapiSocket_receiveFrom(int32_t handle, void *buffer, size_t length, int32_t flags, struct sockaddr *source,
                                   uint32_t *sourceLength) noexcept
{
    // On failure syscall returns -1 and sets errno. Nothing is logged here, so the caller finds
    // errno as the kernel left it.
    return (int64_t)syscall(SYS_recvfrom, handle, buffer, length, flags, source, sourceLength);
}

// No failure is logged and errno is left alone, because -1 need not be final: on a non-blocking
// stream socket EINPROGRESS means that the connection is still being made. On a datagram socket
// the call merely fixes the peer.
int32_t ORXOsapiSocket_connect(int32_t handle, const struct sockaddr *destination, uint32_t destinationLength) noexcept
{
    return connect(handle, destination, (socklen_t)destinationLength) == 0 ? 0 : -1;
}

int32_t ORXOsapiSocket_sendTo(int32_t handle, const void *buffer, int32_t length, int32_t flags,
                              const struct sockaddr *destination, int32_t destinationLength) noexcept
{
    // Both lengths are converted to unsigned types below, where a negative one would turn into a
    // huge size.
    if (length < 0 || destinationLength < 0) {
        errno = EINVAL;
        return -1;
    }
    /* MSG_NOSIGNAL: a closed stream peer must not kill the process. */
    ssize_t n = sendto(handle, buffer, (size_t)length, flags | MSG_NOSIGNAL, destination, (socklen_t)destinationLength);
    if (n < 0) {
        int err = errno;
        char text[ERROR_TEXT_SIZE];
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, ORX_OSAPI_SUBMODULE_MASK_SOCKET,
                        nullptr, __func__, ORX_LOG_OS_FAILURE_TEMPLATE, "%s, with error %#X (%s)", "sendto",
                        (unsigned)err, ORXOsapiUtility_getErrorString(text, sizeof(text), err));
        // Logging may have changed errno; it is put back so that the caller can tell a full buffer
        // (EAGAIN) from a real failure.
        errno = err;
        return -1;
    }
    return (int32_t)n;
}

// Sends the same buffers to the same destination through each handle in turn. A failure on one
// handle is logged and does not stop the rest. The result is the byte count of the last send that
// worked, or 0 if none did: with handles 5, -1 and 7, where 5 sends 100 bytes and 7 fails, it is
// 100.
int32_t ORXOsapiSocket_sendMessageN(const int32_t *handles, int32_t handleCount, int32_t ignored,
                                    const struct iovec *buffers, int32_t bufferCount,
                                    const struct sockaddr *destination, int32_t destinationLength) noexcept
{
    (void)ignored;
    int32_t result = 0;
    if (handles == nullptr || handleCount <= 0 || bufferCount < 0 || destinationLength < 0) {
        return 0;
    }
    struct msghdr message;
    // Zeroing also clears the control data and flags, which are not set below and would otherwise
    // hold stack contents.
    memset(&message, 0, sizeof(message));
    // msghdr has no const members, but sendmsg just reads the name and the buffers. That is also
    // why one message can serve all handles.
    message.msg_name = const_cast<struct sockaddr *>(destination);
    message.msg_namelen = (socklen_t)destinationLength;
    message.msg_iov = const_cast<struct iovec *>(buffers);
    message.msg_iovlen = (size_t)bufferCount;
    for (int32_t i = 0; i < handleCount; ++i) {
        // -1 marks an empty slot in the array and is skipped without a log line.
        if (handles[i] == -1) {
            continue;
        }
        ssize_t n = sendmsg(handles[i], &message, MSG_NOSIGNAL);
        if (n < 0) {
            logOsFailure(ORX_LOG_BIT_WARNING, __func__, "sendmsg", errno);
            continue;
        }
        result = (int32_t)n;
    }
    return result;
}

// Works in two modes. For a connected handle it looks up the peer and returns that same handle;
// otherwise it accepts a waiting connection and returns a new descriptor, which the caller must
// close in addition to the listening one.
int32_t ORXOsapiSocket_getAcceptedSocketAndClientAddress(struct sockaddr *peer, int32_t *peerLength, int32_t handle,
                                                         int32_t connected) noexcept
{
    socklen_t length = peerLength != nullptr && *peerLength > 0 ? (socklen_t)*peerLength : 0;
    if (connected) {
        if (getpeername(handle, peer, &length) != 0) {
            logOsFailure(ORX_LOG_BIT_ERROR, __func__, "getpeername", errno);
            return -1;
        }
        if (peerLength != nullptr) {
            *peerLength = (int32_t)length;
        }
        return handle;
    }
    // With no room for an address, both pointers must be null. On Linux the new socket does not
    // inherit non-blocking mode from the listening one, so a caller that needs it must set it
    // again.
    int fd = accept4(handle, length > 0 ? peer : nullptr, length > 0 ? &length : nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        logOsFailure(ORX_LOG_BIT_ERROR, __func__, "accept", errno);
        return -1;
    }
    // The system reports the full size of the peer address, which can be larger than the capacity
    // given if the address was cut short.
    if (peerLength != nullptr && length > 0) {
        *peerLength = (int32_t)length;
    }
    return checkedHandle(fd, __func__, "socket returned by accept");
}

static int32_t multicastChange(int32_t handle, const struct sockaddr_in6 *group, uint32_t interfaceIndex, int osOption,
                               const char *method) noexcept
{
    // The family is checked first because the address bytes are read at the IPv6 offset, which
    // means nothing in a structure of another family.
    if (group == nullptr || group->sin6_family != AF_INET6) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   method, ORX_LOG_ANY_FAILURE_s, "bad address family");
        return -1;
    }
    struct ipv6_mreq request;
    memcpy(&request.ipv6mr_multiaddr, &group->sin6_addr, sizeof(request.ipv6mr_multiaddr));
    // Index 0 leaves the choice of interface to the system.
    request.ipv6mr_interface = interfaceIndex;
    // A failure here is not logged; the caller gets -1 and errno from the system.
    return setsockopt(handle, IPPROTO_IPV6, osOption, &request, sizeof(request));
}

// Membership is kept per socket for a pair of group and interface. Joining the same pair twice on
// one socket fails on Linux with EADDRINUSE.
int32_t ORXOsapiSocket_multicastAdd(int32_t handle, const struct sockaddr_in6 *group, uint32_t interfaceIndex) noexcept
{
    return multicastChange(handle, group, interfaceIndex, IPV6_JOIN_GROUP, __func__);
}

// Takes the same group and interface index that were used to join.
int32_t ORXOsapiSocket_multicastDrop(int32_t handle, const struct sockaddr_in6 *group, uint32_t interfaceIndex) noexcept
{
    return multicastChange(handle, group, interfaceIndex, IPV6_LEAVE_GROUP, __func__);
}

int32_t ORXOsapiSocket_getHostByName(void *address, const char *name) noexcept
{
    if (address == nullptr || name == nullptr) {
        return -1;
    }
    // The pointer is read once, so the one tested is the one called.
    ORXOsapiSocketGetHostByNameFnc resolver = g_getHostByName;
    if (resolver != nullptr) {
        return resolver(address, name);
    }
    return ORXOsapiSocket_getHostByNameOS(address, name);
}

// Passing null removes an installed resolver and brings back the lookup by the operating system.
void ORXOsapiSocket_setGetHostByName(ORXOsapiSocketGetHostByNameFnc resolver) noexcept { g_getHostByName = resolver; }

// Writes the address in network byte order and returns 0. A failed lookup returns the getaddrinfo
// code; a null argument or a result without a usable address returns -1. The hints ask for IPv4,
// so the caller's buffer needs four bytes.
int32_t ORXOsapiSocket_getHostByNameOS(void *address, const char *name) noexcept
{
    if (address == nullptr || name == nullptr) {
        return -1;
    }
    const bool isLocalhost = strcmp(name, "localhost") == 0;
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    // Without a socket type and protocol, getaddrinfo would list each address several times, once
    // for each kind of socket.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    // AI_ADDRCONFIG asks for IPv4 results only if the host has an IPv4 address, and loopback does
    // not count. A machine with no network could then fail to resolve localhost, so the flag is
    // left out for that name.
    hints.ai_flags = isLocalhost ? 0 : AI_ADDRCONFIG;
    struct addrinfo *results = nullptr;
    int rc = getaddrinfo(name, nullptr, &hints, &results);
    if (rc != 0) {
        /* Each call has its own text: concurrent failures must not mix. */
        char text[1024];
        // EAI_SYSTEM says that the real cause is in errno; the other codes have their own texts.
        const char *osText = rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc);
        size_t j = 0;
        // Line breaks are dropped so that the message stays on one log line: "a", a newline and
        // "b" become "ab". The bound of j + 1 keeps the last byte for the terminator, so at most
        // 1023 characters are copied.
        for (size_t i = 0; osText != nullptr && osText[i] != '\0' && j + 1 < sizeof(text); ++i) {
            if (osText[i] != '\r' && osText[i] != '\n') {
                text[j++] = osText[i];
            }
        }
        text[j] = '\0';
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   __func__, ORX_OSAPI_SOCKET_LOG_RESOLVER_FAILURE_sXss, "getaddrinfo", (unsigned)rc, text, name);
        return rc;
    }
    char chosen[64] = {0};
    int chosenFamily = 0;
    for (struct addrinfo *r = results; r != nullptr; r = r->ai_next) {
        if (r->ai_addr == nullptr || (r->ai_family != AF_INET && r->ai_family != AF_INET6)) {
            continue;
        }
        const void *raw = r->ai_family == AF_INET ? (const void *)&((const struct sockaddr_in *)r->ai_addr)->sin_addr
                                                  : (const void *)&((const struct sockaddr_in6 *)r->ai_addr)->sin6_addr;
        char text[64];
        if (inet_ntop(r->ai_family, raw, text, sizeof(text)) == nullptr) {
            /* The line names the host asked for: the text buffer holds
             * nothing defined after a failed conversion. */
            int err = errno;
            char errText[ERROR_TEXT_SIZE];
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                       __func__, ORX_OSAPI_SOCKET_LOG_RESOLVER_FAILURE_sXss, "inet_ntop", (unsigned)err,
                       ORXOsapiUtility_getErrorString(errText, sizeof(errText), err), name);
            continue;
        }
        // Both buffers are 64 bytes, so the whole array is copied, terminator included. They must
        // stay the same size; the longest IPv6 text needs 46 bytes with its terminator.
        memcpy(chosen, text, sizeof(chosen));
        chosenFamily = r->ai_family;
        // An ordinary name takes the first usable address. For localhost the loop runs on and each
        // usable entry replaces the one before, so the last one wins: from A and then B, a host
        // name gets A and localhost gets B.
        if (!isLocalhost) {
            break;
        }
    }
    int32_t result = -1;
    // A family of 0 means that the loop found nothing usable. Otherwise the text is turned back
    // into binary form, straight into the caller's buffer.
    if (chosenFamily != 0 && inet_pton(chosenFamily, chosen, address) == 1) {
        result = 0;
    } else {
        logOsFailure(ORX_LOG_BIT_ERROR, __func__, "inet_pton", errno);
    }
    // The list belongs to this function, and the chosen address was copied out as text, so nothing
    // points into it any more.
    freeaddrinfo(results);
    return result;
}

// Returns 1 and four bytes in network order, or 0. Parsing goes into a local, so a failure leaves
// the caller's address unchanged. inet_pton takes four decimal parts and neither short forms nor
// host names.
int32_t ORXOsapiSocket_ipv4FromText(uint8_t address[4], const char *text) noexcept
{
    struct in_addr parsed;
    if (text == nullptr || inet_pton(AF_INET, text, &parsed) != 1) {
        return 0;
    }
    memcpy(address, &parsed, 4);
    return 1;
}

// Finds out which buffer sizes the system would really give, by trying them on a temporary socket.
// Each size is read as a wish and lowered to the system maximum if it is above that. Returns 1
// even when a size was lowered, and 0 if a pointer is null or a socket call fails.
int32_t ORXOsapiSocket_getSocketBufferSizes(int32_t kind, int32_t *sendSize, int32_t *receiveSize) noexcept
{
    if (sendSize == nullptr || receiveSize == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Defaults are filled in first, so that the comparisons and messages below work with real
    // sizes.
    if (*sendSize == ORX_OSAPI_SOCKET_BUFFER_SIZE_USE_DEFAULT) {
        *sendSize = ORX_OSAPI_SOCKET_BUFFER_SIZE_DEFAULT;
    }
    if (*receiveSize == ORX_OSAPI_SOCKET_BUFFER_SIZE_USE_DEFAULT) {
        *receiveSize = ORX_OSAPI_SOCKET_BUFFER_SIZE_DEFAULT;
    }
    // A scratch socket: the sizes tried on it vanish when it is closed, and no socket of the
    // caller is touched.
    int32_t handle = ORXOsapiSocket_create(kind);
    if (handle < 0) {
        int err = errno;
        char text[ERROR_TEXT_SIZE];
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                        __func__, ORX_LOG_OS_FAILURE_TEMPLATE, "OS socket() failure, error %#X: %s", (unsigned)err,
                        ORXOsapiUtility_getErrorString(text, sizeof(text), err));
        return 0;
    }
    struct Probe {
        int32_t *size;
        int32_t option;
        const char *label;
        const char *what;
        // The text must take a %d, a %s, two more %d and a %s, to match the arguments of the
        // warning below. The compiler cannot check this, as the format is not a literal at the
        // call.
        const char *format;
        const char *limitName;
        const char *variable;
        // Starts at 1 so that a size marked as unchanged, which the first loop skips, is also
        // passed over by the two later loops.
        int32_t satisfied;
        int32_t largest;
    } probes[2] = {
        {sendSize, ORX_OSAPI_SOCKET_OPTION_SNDBUF, "SENDBUF", "send socket buffer size",
         "the send_socket_buffer_size cannot be set to %d because it exceeds %s(%d), the maximum "
         "allowed by the OS. The send_socket_buffer_size will be capped at %d. You may adjust the "
         "OS variable '%s' to increase the maximum. (see the socket buffer size notes of the "
         "platform documentation)",
         "net.core.wmem_max", "/proc/sys/net/core/wmem_max", 1, 0},
        {receiveSize, ORX_OSAPI_SOCKET_OPTION_RCVBUF, "RCVBUF", "receive socket buffer size",
         "the recv_socket_buffer_size cannot be set to %d because it exceeds %s(%d), the maximum "
         "allowed by the OS. The recv_socket_buffer_size will be capped at %d. You may adjust the "
         "OS variable '%s' to increase the maximum. (see the socket buffer size notes of the "
         "platform documentation)",
         "net.core.rmem_max", "/proc/sys/net/core/rmem_max", 1, 0},
    };
    int32_t allSatisfied = 1;
    for (Probe &p : probes) {
        if (*p.size == ORX_OSAPI_SOCKET_BUFFER_SIZE_UNCHANGED) {
            continue;
        }
        int32_t granted = 0;
        if (!setAndGetSocketBufferSize(handle, p.option, *p.size, p.label, &granted)) {
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET,
                            nullptr, __func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", p.what);
            close(handle);
            return 0;
        }
        // Any difference counts, upwards too: the kernel raises a very small request to its own
        // minimum. The loops below sort out which case it was.
        p.satisfied = granted == *p.size;
        allSatisfied = allSatisfied && p.satisfied;
    }
    if (!allSatisfied) {
        for (Probe &p : probes) {
            if (p.satisfied) {
                continue;
            }
            // Asking for the largest int makes the kernel cap the request, so the size read back
            // is the system maximum. This comes after the first loop because it overwrites the
            // size that was being tried.
            if (!setAndGetSocketBufferSize(handle, p.option, 0x7FFFFFFF, p.label, &p.largest)) {
                ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET,
                                nullptr, __func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", p.what);
                close(handle);
                return 0;
            }
        }
        for (Probe &p : probes) {
            // A maximum that covers the wish means that the mismatch was not caused by the limit,
            // as with a wish of 100 that was raised to the minimum. Such a size stays as asked,
            // without a warning. With a wish of 1000000 and a maximum of 212992, the warning is
            // logged and the caller's size becomes 212992.
            if (p.satisfied || p.largest >= *p.size) {
                continue;
            }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, ORX_OSAPI_SUBMODULE_MASK_SOCKET,
                            nullptr, __func__, ORX_LOG_SETTING_TEMPLATE, p.format, *p.size, p.limitName, p.largest,
                            p.largest, p.variable);
#pragma GCC diagnostic pop
            *p.size = p.largest;
        }
    }
    close(handle);
    return 1;
}

} // extern "C"
