/* Submodule bits of the transport module ZEPH_Transport_Log (module word
 * ORX_LOG_MODULE_TRANSPORT, 0x80000), its call-site shorthands, and the
 * message templates of the transports (one list, defined in
 * TransportLog.cpp).
 *
 * A transport passes the calling worker where it has one: a failure line is
 * then also written when the worker's activity categories enable the level,
 * even with the module's masks off. */
#ifndef transport_common_TransportLog_h
#define transport_common_TransportLog_h

#include "log/common/Log.h"
#include "log/Export.h"

#define ZEPH_TRANSPORT_SUBMODULE_MASK_COMMON 0x1u
#define ZEPH_TRANSPORT_SUBMODULE_MASK_SHMEM 0x2u
#define ZEPH_TRANSPORT_SUBMODULE_MASK_UDP 0x10u
#define ZEPH_TRANSPORT_SUBMODULE_MASK_UDPV6 0x100u
#define ZEPH_TRANSPORT_SUBMODULE_MASK_UDPV4 0x200u

#define ZEPH_TransportLog_msg(LEVEL, SUB, WORKER, METHOD, TMPL, ...)                                                   \
    ORXLog_msg(ZEPH_Transport_Log, ORX_LOG_MODULE_TRANSPORT, (LEVEL), (SUB), (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define ZEPH_TransportLog_paramMsg(LEVEL, SUB, WORKER, METHOD, TMPL, FORMAT, ...)                                      \
    ORXLog_paramMsg(ZEPH_Transport_Log, ORX_LOG_MODULE_TRANSPORT, (LEVEL), (SUB), (WORKER), (METHOD), (TMPL),          \
                    (FORMAT), ##__VA_ARGS__)

ORX_EXTERN_C_BEGIN

/* "%s: gather_send_buffer_count_max %d < min %d" (operation, value, minimum) */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_GATHER_SEND_BUFFER_COUNT_MAX_sdd[1];
/* "%s: max_interface_count value (%d) out of range. ..." (operation, value) */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_MAX_INTERFACE_COUNT_RANGE_sd[1];
/* "%d port in use\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_PORT_IN_USE_d[1];
/* "error ignoring unreachable messages\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_IGNORE_UNREACHABLE_FAILURE[1];
/* "error binding socket\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_BIND_SOCKET_FAILURE[1];
/* "error receiving socket message\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_RECEIVE_SOCKET_FAILURE[1];
/* "Warning: Could not resolve hostname \"%s\" to IPv6 address\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_RESOLVE_IPV6_FAILURE_s[1];
/* "%s port %s is invalid in address '%s'\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDPv4_INVALID_PORT_IN_ADDRESS_sss[1];

/* "interface %s (%s), enabled=%d, multicast=%d\n" (address text, name, allowed, multicast) */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_INTERFACE_SELECTION_ssdd[1];
/* "interface %s, enabled=%d, multicast=%d\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_INTERFACE_SELECTION_sdd[1];
/* "skipped interface %s, address: %s\n" (name, address text) */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_SKIPED_INTERFACE_ss[1];
/* "interface: %s, address: %s, flag: %#X\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_INTERFACE_FLAG_ssX[1];
/* "WARNING: No interfaces for transport %s match allowed patterns\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_ALL_INTERFACES_FILTERED_s[1];

/* UDP property verification. */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_INVALID_ADDRESS_BIT_COUNT_d[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_UNICAST_ENABLED_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_MULTICAST_ENABLED_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_MULTICAST_TTL_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_MULTICAST_LOOPBACK_DISSABLED_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_IGNORE_LOOPBACK_INTERFACE_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_IGNORE_NONUP_INTERFACE_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_IGNORE_NONRUNNING_INTERFACES_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_NO_ZERO_COPY_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_SEND_BLOCKING_INTERFACES_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_ENABLE_V4MAPPED_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_TRANSPORT_PRIORITY_MAPPING_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_SEND_PING_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_FORCE_INTERFACE_POLL_DETECTION_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_INTERFACE_POLL_PERIOD_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage
    ZEPH_TRANSPORT_LOG_UDP_REUSE_MULTICAST_RECEIVE_RESOURCE_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_PROTOCOL_OVERHEAD_MAX_INCONSISTENT[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_DISABLE_INTERFACE_TRACKING_INCONSISTENT[1];

/* UDP creation and socket factories. */
/* "error resolving public IP address '%s'\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_ERROR_RESOLVING_PUBLIC_ADDRESS_s[1];
/* "property '%s' has been deprecated\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_PROPERTY_DEPRECATED_s[1];
/* "setsockopt(%s) error %#X\n" (option, errno) of the UDPv4 and UDPv6 factories */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_SETSOCKOPT_FAILURE_sX[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDPV6_SETSOCKOPT_FAILURE_sX[1];

/* UDP interface changes. */
/* "detected event on interface %s (%s): %s\n" (address, name, kind) */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_INTERFACE_CHANGED_sss[1];
/* "detected event on interface %s: %s\n" (address, kind) */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_INTERFACE_CHANGED_ss[1];
/* "attempting to %s (%s:%d, socket=%d)\n" (action, group, port, socket) and its outcomes */
extern ORXDllVariable const struct ORXLogMessage
    ZEPH_TRANSPORT_LOG_UDP_ATTEMPTING_TO_ACTION_ADDRESS_PORT_SOCKET_ssdd[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_SUCCEEDED_TO_ACTION_ADDRESS_PORT_SOCKET_ssdd[1];
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_FAILED_TO_ACTION_ADDRESS_PORT_SOCKET_ssdd[1];

/* UDP WAN binding pings. */
/* "!sent to %s\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_SEND_FAILURE_s[1];
/* "error waking up binding ping thread\n" */
extern ORXDllVariable const struct ORXLogMessage ZEPH_TRANSPORT_LOG_UDP_PING_THREAD_WAKEUP_FAILURE[1];

ORX_EXTERN_C_END

#endif /* transport_common_TransportLog_h */
