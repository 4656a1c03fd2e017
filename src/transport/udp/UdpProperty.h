/* The property of the UDP transports (UDPv4, UDPv4 WAN, UDPv6): the common
 * block, then the UDP fields, its verification and the default of each
 * class.
 *
 * Boolean fields are 0 or 1: the value read as unsigned must not exceed 1.
 * Sizes are bytes, periods milliseconds.
 */
#ifndef transport_udp_UdpProperty_h
#define transport_udp_UdpProperty_h

#include <stdint.h>

#include "log/Export.h"
#include "transport/common/Transport.h"

/* Socket buffer sizes: leave the system's default; ask for the largest
 * (which this platform does not define: the default below is used). */
#define ZEPH_TRANSPORT_UDP_SOCKET_BUFFER_SIZE_OS_DEFAULT (-1)
#define ZEPH_TRANSPORT_UDP_SOCKET_BUFFER_SIZE_OS_MAX (-2)
#define ZEPH_TRANSPORT_UDP_SOCKET_BUFFER_SIZE_DEFAULT 2097152

#define ZEPH_TRANSPORT_UDP_MULTICAST_TTL_MAX_V4 256
#define ZEPH_TRANSPORT_UDP_PROTOCOL_OVERHEAD_MAX 65535
#define ZEPH_TRANSPORT_UDP_DATAGRAM_SIZE_MAX 65535

/* send_blocking */
#define ZEPH_TRANSPORT_UDP_BLOCKING_NEVER 0
#define ZEPH_TRANSPORT_UDP_BLOCKING_ALWAYS 1
#define ZEPH_TRANSPORT_UDP_BLOCKING_UNICAST_ONLY 2

ORX_EXTERN_C_BEGIN

/* One explicit RTPS-port mapping of the WAN class. */
struct ZEPH_Transport_UDP_CommPortMapping {
    uint32_t rtps_port;
    uint32_t host_port;
    uint32_t public_port;
};

/* Told of the public mappings of the WAN class: the WAN address (flags,
 * UUID, public port and address) now used for a destination's RTPS port. */
struct ZEPH_Transport_UDP_WanListener {
    void *context;
    void (*on_mapping)(void *context, const struct ZEPH_Transport_Address *wanAddress, uint32_t rtpsPort);
};

struct ZEPH_Transport_UDP_Property {
    struct ZEPH_Transport_Property parent;
    int32_t send_socket_buffer_size;
    int32_t recv_socket_buffer_size;
    int32_t unicast_enabled;
    int32_t multicast_enabled; /* 0 for the WAN class */
    int32_t multicast_ttl;     /* 0..256 for UDPv4, >= 0 for UDPv6 */
    int32_t multicast_loopback_disabled;
    int32_t ignore_loopback_interface; /* -1 automatic, 0, 1 */
    int32_t ignore_nonup_interfaces;   /* deprecated: anything but 1 is warned about */
    int32_t ignore_nonrunning_interfaces;
    int32_t no_zero_copy;
    int32_t send_blocking;   /* ZEPH_TRANSPORT_UDP_BLOCKING_ */
    int32_t enable_v4mapped; /* UDPv6 only */
    int32_t use_checksum;    /* 0 turns checksums off on IPv4 send sockets */
    uint32_t transport_priority_mask;
    int32_t transport_priority_mapping_low;
    int32_t transport_priority_mapping_high;
    int32_t send_ping;
    int32_t force_interface_poll_detection;
    int32_t interface_poll_period; /* ms, not 0 */
    int32_t reuse_multicast_receive_resource;
    int32_t protocol_overhead_max; /* bytes of IP and UDP headers, 0..65535 */
    int32_t disable_interface_tracking;
    int32_t join_multicast_group_timeout;                        /* ms */
    char *public_address;                                        /* not owned, or null */
    const struct ZEPH_Transport_UDP_CommPortMapping *comm_ports; /* not owned */
    int32_t comm_ports_count;
    const struct ZEPH_Transport_UDP_WanListener *wan_listener_ptr; /* not owned */
    int32_t port_offset;
    int32_t binding_ping_period;             /* ms */
    int32_t binding_ping_mapping_expiration; /* ms */
    int32_t gather_detailed_statistics;
    int32_t ignore_own_participant_messages;
    uint32_t own_participant_guid_prefix[3];
    /* Ports no send socket takes when the system chooses its port (a send
     * socket bound to a given port is left alone): the UDP ports the RTPS
     * port mapping gives the participants of the owner's domain, which an
     * ephemeral port chosen by the system may otherwise take before the
     * participant that owns one binds it. Both 0: none. UDPv4 only. */
    uint32_t send_port_avoid_min;
    uint32_t send_port_avoid_max;
};

/* Checks every field (the common rules first) and logs each fault. */
ORXDllExport int32_t ZEPH_Transport_UDP_Property_verify(const struct ZEPH_Transport_UDP_Property *property)
    ORX_NOEXCEPT;

/* The property a front end uses when given none: class id 1 (UDPv4),
 * 0x1000001 (UDPv4 WAN) or 2 (UDPv6); false for another class id. */
ORXDllExport int32_t ZEPH_Transport_UDP_Property_get_default(struct ZEPH_Transport_UDP_Property *out,
                                                             int32_t classId) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_udp_UdpProperty_h */
