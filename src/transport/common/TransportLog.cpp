/* The message templates of the transports: ids 0x2080000 + n. */
#include "transport/common/TransportLog.h"

extern "C" {

#define ZEPH_TRANSPORT_LOG_DEFINE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};

ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_GATHER_SEND_BUFFER_COUNT_MAX_sdd, 0x2080000u,
                          "%s: gather_send_buffer_count_max %d < min %d")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_MAX_INTERFACE_COUNT_RANGE_sd, 0x2080001u,
                          "%s: max_interface_count value (%d) out of range. max_interface_count must be greather "
                          "than 0 or unlimited (-1)\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_PORT_IN_USE_d, 0x2080002u, "%d port in use\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_IGNORE_UNREACHABLE_FAILURE, 0x2080003u,
                          "error ignoring unreachable messages\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_BIND_SOCKET_FAILURE, 0x2080004u, "error binding socket\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_RECEIVE_SOCKET_FAILURE, 0x2080005u, "error receiving socket message\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_RESOLVE_IPV6_FAILURE_s, 0x2080006u,
                          "Warning: Could not resolve hostname \"%s\" to IPv6 address\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDPv4_INVALID_PORT_IN_ADDRESS_sss, 0x2080007u,
                          "%s port %s is invalid in address '%s'\n")

ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_INTERFACE_SELECTION_ssdd, 0x2080008u,
                          "interface %s (%s), enabled=%d, multicast=%d\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_INTERFACE_SELECTION_sdd, 0x2080009u,
                          "interface %s, enabled=%d, multicast=%d\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_SKIPED_INTERFACE_ss, 0x208000Au, "skipped interface %s, address: %s\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_INTERFACE_FLAG_ssX, 0x208000Bu,
                          "interface: %s, address: %s, flag: %#X\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_ALL_INTERFACES_FILTERED_s, 0x208000Cu,
                          "WARNING: No interfaces for transport %s match allowed patterns\n")

ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_INVALID_ADDRESS_BIT_COUNT_d, 0x2080010u,
                          "address_bit_count is incorrect. The accepted value is %d\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_UNICAST_ENABLED_INCONSISTENT, 0x2080011u, "unicast_enabled invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_MULTICAST_ENABLED_INCONSISTENT, 0x2080012u,
                          "multicast_enabled invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_MULTICAST_TTL_INCONSISTENT, 0x2080013u, "multicast_ttl invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_MULTICAST_LOOPBACK_DISSABLED_INCONSISTENT, 0x2080014u,
                          "multicast_loopback_disabled invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_IGNORE_LOOPBACK_INTERFACE_INCONSISTENT, 0x2080015u,
                          "ignore_loopback_interface invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_IGNORE_NONUP_INTERFACE_INCONSISTENT, 0x2080016u,
                          "ignore_nonup_interfaces invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_IGNORE_NONRUNNING_INTERFACES_INCONSISTENT, 0x2080017u,
                          "ignore_nonrunning_interfaces invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_NO_ZERO_COPY_INCONSISTENT, 0x2080018u, "no_zero_copy invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_SEND_BLOCKING_INTERFACES_INCONSISTENT, 0x2080019u,
                          "send_blocking invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_ENABLE_V4MAPPED_INCONSISTENT, 0x208001Au, "enable_v4mapped invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_TRANSPORT_PRIORITY_MAPPING_INCONSISTENT, 0x208001Bu,
                          "transport_priority_mapping_high is below transport_priority_mapping_low\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_SEND_PING_INCONSISTENT, 0x208001Cu, "send_ping invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_FORCE_INTERFACE_POLL_DETECTION_INCONSISTENT, 0x208001Du,
                          "force_interface_poll_detection invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_INTERFACE_POLL_PERIOD_INCONSISTENT, 0x208001Eu,
                          "interface_poll_period invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_REUSE_MULTICAST_RECEIVE_RESOURCE_INCONSISTENT, 0x208001Fu,
                          "reuse_multicast_receive_resource invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_PROTOCOL_OVERHEAD_MAX_INCONSISTENT, 0x2080020u,
                          "protocol_overhead_max invalid\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_DISABLE_INTERFACE_TRACKING_INCONSISTENT, 0x2080021u,
                          "disable_interface_tracking invalid\n")

/* UDP creation and socket factories. */
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_ERROR_RESOLVING_PUBLIC_ADDRESS_s, 0x2080022u,
                          "error resolving public IP address '%s'\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_PROPERTY_DEPRECATED_s, 0x2080023u,
                          "property '%s' has been deprecated\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_SETSOCKOPT_FAILURE_sX, 0x2080024u, "setsockopt(%s) error %#X\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDPV6_SETSOCKOPT_FAILURE_sX, 0x2080025u, "setsockopt(%s) error %#X\n")

/* UDP interface changes. */
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_INTERFACE_CHANGED_sss, 0x2080026u,
                          "detected event on interface %s (%s): %s\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_INTERFACE_CHANGED_ss, 0x2080027u, "detected event on interface %s: %s\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_ATTEMPTING_TO_ACTION_ADDRESS_PORT_SOCKET_ssdd, 0x2080028u,
                          "attempting to %s (%s:%d, socket=%d)\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_SUCCEEDED_TO_ACTION_ADDRESS_PORT_SOCKET_ssdd, 0x2080029u,
                          "succeeded to %s (%s:%d, socket=%d)\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_FAILED_TO_ACTION_ADDRESS_PORT_SOCKET_ssdd, 0x208002Au,
                          "failed to %s (%s:%d, socket=%d)\n")

/* UDP WAN binding pings. */
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_SEND_FAILURE_s, 0x208002Bu, "!sent to %s\n")
ZEPH_TRANSPORT_LOG_DEFINE(ZEPH_TRANSPORT_LOG_UDP_PING_THREAD_WAKEUP_FAILURE, 0x208002Cu,
                          "error waking up binding ping thread\n")

#undef ZEPH_TRANSPORT_LOG_DEFINE

} /* extern "C" */
