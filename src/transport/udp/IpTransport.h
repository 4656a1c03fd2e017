/* IP support of the UDP transports: which host interfaces a transport uses.
 *
 * Maps a class id to an IP family (1 IPv4, 2 IPv6) and a class name,
 * enumerates the host's interfaces (from the interface tracker or the OS)
 * into a caller-owned array of ZEPH_Transport_IP_Interface_t, checks each
 * against the four allow/deny lists of the transport property (by address
 * text and by interface name, with wildcard patterns and IPv6 shorthand
 * expansion), keeps at most one loopback interface and applies
 * max_interface_count in allow-list order.
 *
 * List semantics: an empty allow list restricts nothing, an empty deny list
 * denies nothing; deny lists win over allow lists, and the multicast lists
 * only narrow what the unicast lists accepted. Each list string may hold
 * several comma-separated elements; an element with '[', '*', '?' or '!' is
 * a shell pattern.
 *
 * No state of its own; the caller serialises calls on one transport.
 */
#ifndef transport_udp_IpTransport_h
#define transport_udp_IpTransport_h

#include <stdint.h>

#include "log/Export.h"
#include "transport/common/Transport.h"

struct ORXOsapiInterfaceTracker;

#define ZEPH_TRANSPORT_IP_FAMILY_NONE 0
#define ZEPH_TRANSPORT_IP_FAMILY_IPV4 1
#define ZEPH_TRANSPORT_IP_FAMILY_IPV6 2

/* Interface flags (the OS layer's values). */
#define ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP 0x1u
#define ZEPH_TRANSPORT_IP_INTERFACE_FLAG_LOOPBACK 0x4u
#define ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST 0x10u
#define ZEPH_TRANSPORT_IP_INTERFACE_FLAG_RUNNING 0x20u

#define ZEPH_TRANSPORT_IP_INTERFACE_NAME_SIZE 257
/* Room of an expanded IPv6 text: 39 characters and the terminator. */
#define ZEPH_TRANSPORT_IP_EXPANDED_ADDRESS_SIZE 40

ORX_EXTERN_C_BEGIN

/* One host interface as the UDP transports hold it. */
typedef struct ZEPH_Transport_IP_Interface_t {
    int32_t transport_classid;
    struct ZEPH_Transport_Address address;
    int32_t status;                                   /* 1 when up and running */
    uint16_t allow_position;                          /* 1-based position of the accepting allow-list entry, or 0 */
    uint32_t flags;                                   /* ZEPH_TRANSPORT_IP_INTERFACE_FLAG_ */
    char name[ZEPH_TRANSPORT_IP_INTERFACE_NAME_SIZE]; /* cut at 256 characters */
    uint32_t index;                                   /* OS interface index, at most 0x7FFFFFFF */
} ZEPH_Transport_IP_Interface_t;

struct ZEPH_Transport_IP_InterfaceSelectionListener;
/* Whether the interface stays selected; *multicastAllowed tells whether it
 * may carry multicast. */
typedef int32_t (*ZEPH_Transport_IP_OnInterfaceFnc)(struct ZEPH_Transport_IP_InterfaceSelectionListener *self,
                                                    struct ZEPH_Transport_Plugin *plugin,
                                                    struct ZEPH_Transport_IP_Interface_t *iface,
                                                    int32_t *multicastAllowed);
struct ZEPH_Transport_IP_InterfaceSelectionListener {
    ZEPH_Transport_IP_OnInterfaceFnc on_interface;
};

/* Family of the plug-in's class id (UDPv4, UDPv4 WAN, TCP/TLS v4: 1;
 * UDPv6 and its old id 5: 2); 0 for anything else or a null plug-in. */
ORXDllExport int32_t ZEPH_Transport_IP_get_family(const struct ZEPH_Transport_Plugin *plugin) ORX_NOEXCEPT;
/* "udpv4", "udpv4_wan", "udpv6", "tcpv4_lan", "tcpv4_wan", "tlsv4_lan",
 * "tlsv4_wan"; null (logged) for anything else. */
ORXDllExport const char *ZEPH_Transport_IP_get_class_name(const struct ZEPH_Transport_Plugin *plugin) ORX_NOEXCEPT;

/* The fully expanded form of an IPv6 address or pattern (eight groups of
 * four characters) into out (40 bytes). With wildcards, a group beginning
 * with '*' is padded with '*' in front, one ending with '*' behind. A text
 * ending in "::" and texts whose shorthand does not fit the intermediate
 * buffers do not expand. */
ORXDllExport int32_t ZEPH_Transport_IP_expandIPv6Address(char *out, void *ignored, const char *text,
                                                         int32_t allowWildcards) ORX_NOEXCEPT;
/* Whether text (an address text or an interface name) matches an entry of
 * the list; *position (when not null) gets the 1-based position of the
 * entry, 0 without a match. */
ORXDllExport int32_t ZEPH_Transport_IP_isAddressContainedInList(uint16_t *position, const char *text, char *const *list,
                                                                int32_t length, int32_t family) ORX_NOEXCEPT;
/* Applies the four lists to one interface: returns whether it may be used,
 * writes whether it may carry multicast, stores its allow_position. */
ORXDllExport int32_t ZEPH_Transport_IP_isAddressAllowed(int32_t *multicastAllowed,
                                                        struct ZEPH_Transport_IP_Interface_t *iface, const char *name,
                                                        const struct ZEPH_Transport_Property *property,
                                                        int32_t family) ORX_NOEXCEPT;
/* IPv4: the last 32 address bits equal; IPv6: the same index. */
ORXDllExport int32_t ZEPH_Transport_IP_interfacesAreEqual(const struct ZEPH_Transport_IP_Interface_t *a,
                                                          const struct ZEPH_Transport_IP_Interface_t *b,
                                                          int32_t family) ORX_NOEXCEPT;
/* Fills *array (grown to the interface count when its capacity is short)
 * from the tracker, or from the OS when tracker is null; *count gets the
 * number filled. The socket is not used. */
ORXDllExport int32_t ZEPH_Transport_IP_query_interfaces(const struct ZEPH_Transport_Plugin *plugin,
                                                        struct ORXOsapiInterfaceTracker *tracker,
                                                        struct ZEPH_Transport_IP_Interface_t **array, int32_t *count,
                                                        int32_t *capacity, uint32_t requiredFlags, int32_t report,
                                                        int32_t socket) ORX_NOEXCEPT;
/* Filters and reorders the first *count interfaces in place (listener,
 * loopback rules, max_interface_count), writes the first loopback
 * interface's address (or zeros) and sets the plug-in's
 * multicastInterfaceAvailable. Always true. */
ORXDllExport int32_t ZEPH_Transport_IP_selectValidInterfaces(
    struct ZEPH_Transport_Plugin *plugin, struct ZEPH_Transport_IP_Interface_t *array,
    struct ZEPH_Transport_Address *loopbackAddress, int32_t *count, int32_t ignoreLoopback,
    struct ZEPH_Transport_IP_InterfaceSelectionListener *listener) ORX_NOEXCEPT;

/* The IPv4-mapped IPv6 form: ten zero bytes, then 0xFF 0xFF. */
ORXDllExport int32_t ZEPH_Transport_UDP_isIPv4MappedAddress(const unsigned char *address) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_udp_IpTransport_h */
