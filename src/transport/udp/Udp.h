/* The UDP transport core: one plug-in implementation serving UDPv4 (class
 * id 1), UDPv6 (2, and the older 5) and UDPv4 WAN (0x1000001).
 *
 * A transport is one heap record ZEPH_Transport_UDP with the plug-in record
 * at its head, made by ZEPH_Transport_UDP_newI from a property (deep-copied),
 * a socket factory (through which every socket is made and closed) and an
 * interface listener (asked about each host interface while interfaces are
 * selected), and released by its delete slot. The front ends (Udpv4.h,
 * Udpv6.h) supply the defaults of each class.
 *
 *     struct ZEPH_Transport_Plugin *p = ZEPH_Transport_UDPv4_newI(NULL, NULL, NULL);
 *     ...
 *     ZEPH_Transport_Plugin_delete(p, NULL);
 */
#ifndef transport_udp_Udp_h
#define transport_udp_Udp_h

#include <stdint.h>

#include "log/Export.h"
#include "transport/common/Transport.h"
#include "transport/udp/IpTransport.h"
#include "transport/udp/UdpProperty.h"
#include "vrak/inlineList/InlineList.h"

struct ORXOsapiSemaphore;
struct ORXOsapiInterfaceTracker;
struct ZEPH_Transport_UDP_EventThread;
struct ZEPH_Transport_UDP_WAN_State;
struct ZEPH_Transport_UDP_SendView;
struct ORXOsapiInterfaceTrackerEvent;

/* The unblock identity: the first interface's IPv4 word, the process id and
 * a random 64-bit value of the transport. */
#define ZEPH_TRANSPORT_UDP_UNBLOCK_IDENTITY_SIZE 16
/* Name of the interface record reported for an asserted fake address. */
#define ZEPH_TRANSPORT_UDP_FAKE_INTERFACE_NAME "fake0"
/* Bound of an interface name copy, terminator included. */
#define ZEPH_TRANSPORT_UDP_INTERFACE_NAME_COPY_MAX 258

ORX_EXTERN_C_BEGIN

struct ZEPH_Transport_UDP;

/* ---- Socket factory ---------------------------------------------------------
 * Makes and closes every socket of a transport; stateless, any thread. */
struct ZEPH_Transport_UDP_SocketFactory;
/* A send socket. port: in the port asked for (0: any), out the bound one; may
 * be null. For a multicast send socket multicastInterfaceAddress and
 * interfaceIndex point into the interface's record, else both are null.
 * Returns the socket or -1. */
typedef int32_t (*ZEPH_Transport_UDP_SocketFactory_CreateSendSocketFnc)(
    const struct ZEPH_Transport_UDP_SocketFactory *self, uint16_t *port, struct ZEPH_Transport_UDP *transport,
    const struct ZEPH_Transport_Address *multicastInterfaceAddress, const uint32_t *interfaceIndex);
/* A receive socket on *port (0: any; the bound port is written back), joined
 * to multicastAddress on the transport's interfaces when not null. */
typedef int32_t (*ZEPH_Transport_UDP_SocketFactory_CreateReceiveSocketFnc)(
    const struct ZEPH_Transport_UDP_SocketFactory *self, uint16_t *port, struct ZEPH_Transport_UDP *transport,
    const struct ZEPH_Transport_Address *multicastAddress);
/* 1 when closed or when socket is -1; 0 when closing failed. */
typedef int32_t (*ZEPH_Transport_UDP_SocketFactory_DestroySocketFnc)(
    const struct ZEPH_Transport_UDP_SocketFactory *self, int32_t socket);

struct ZEPH_Transport_UDP_SocketFactory {
    ZEPH_Transport_UDP_SocketFactory_CreateSendSocketFnc create_send_socket;
    ZEPH_Transport_UDP_SocketFactory_CreateReceiveSocketFnc create_receive_socket;
    ZEPH_Transport_UDP_SocketFactory_DestroySocketFnc destroy_socket;
};

/* ---- Interface listener -----------------------------------------------------
 * Asked for each host interface while interfaces are selected: returns
 * whether the interface stays selected and writes whether it may carry
 * multicast. */
struct ZEPH_Transport_InterfaceListener;
typedef int32_t (*ZEPH_Transport_InterfaceListener_OnInterfaceFnc)(const struct ZEPH_Transport_InterfaceListener *self,
                                                                   struct ZEPH_Transport_Plugin *plugin,
                                                                   int32_t *multicastAllowed,
                                                                   struct ZEPH_Transport_IP_Interface_t *iface,
                                                                   const char *name);
struct ZEPH_Transport_InterfaceListener {
    ZEPH_Transport_InterfaceListener_OnInterfaceFnc onInterface;
};

/* The defaults: the allow and deny lists of the property, for IPv4 and IPv6. */
extern ORXDllVariable const struct ZEPH_Transport_InterfaceListener ZEPH_Transport_UDPv4_g_interfaceListener;
extern ORXDllVariable const struct ZEPH_Transport_InterfaceListener ZEPH_Transport_UDPv6_g_interfaceListener;
ORXDllExport int32_t ZEPH_Transport_UDPv4_InterfaceListener_onInterface(
    const struct ZEPH_Transport_InterfaceListener *self, struct ZEPH_Transport_Plugin *plugin,
    int32_t *multicastAllowed, struct ZEPH_Transport_IP_Interface_t *iface, const char *name) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDPv6_InterfaceListener_onInterface(
    const struct ZEPH_Transport_InterfaceListener *self, struct ZEPH_Transport_Plugin *plugin,
    int32_t *multicastAllowed, struct ZEPH_Transport_IP_Interface_t *iface, const char *name) ORX_NOEXCEPT;

/* ---- Statistics ---------------------------------------------------------------
 * Every counter is a 64-bit count; "user" counts messages on odd ports,
 * "builtin" on even ports. */
struct ZEPH_Transport_UDP_TrafficCounters {
    uint64_t bytes_sent;
    uint64_t bytes_received;
    uint64_t packets_sent;
    uint64_t packets_received;
};

struct ZEPH_Transport_UDP_Statistics {
    uint64_t user_bytes_sent;
    uint64_t user_bytes_received;
    uint64_t user_packets_sent;
    uint64_t user_packets_received;
    struct ZEPH_Transport_UDP_TrafficCounters builtin;
    struct ZEPH_Transport_UDP_TrafficCounters participant_discovery;
    struct ZEPH_Transport_UDP_TrafficCounters second_discovery;
    uint64_t unused[4];
    struct ZEPH_Transport_UDP_TrafficCounters manual_liveliness;
    struct ZEPH_Transport_UDP_TrafficCounters endpoint_discovery;
    struct ZEPH_Transport_UDP_TrafficCounters other_builtin;
    uint64_t binding_ping_sent[3];
    uint64_t binding_pings_received;
    uint64_t binding_ping_bytes_received;
    uint32_t reserved_pairs[128][2];
    struct ZEPH_Transport_UDP_TrafficCounters automatic_liveliness;
};

/* ---- The transport record ------------------------------------------------------
 * Everything after parent is guarded by _semaphore once creation returned,
 * except the statistics (atomic additions) and what the send and receive
 * paths only read. The plug-in's multicastInterfaceAvailable word is the
 * transport's "multicast available" flag. */
struct ZEPH_Transport_UDP {
    struct ZEPH_Transport_Plugin parent;
    int32_t _family;                              /* ZEPH_TRANSPORT_IP_FAMILY_IPV4 or _IPV6 */
    struct ZEPH_Transport_UDP_Property _property; /* own deep copy; parent.property points here */
    const struct ZEPH_Transport_UDP_SocketFactory *_socketFactory;
    struct ORXOsapiInterfaceTracker *_interfaceTracker; /* null when tracking is disabled */
    int32_t _auxSocket;                                 /* WAN only; -1 when none */
    int32_t _unisocket;                                 /* shared unicast socket; -1 when none */
    uint32_t _unisocketPort;                            /* its UDP port, 0 before it is bound */
    int32_t *_multisocket;                              /* one multicast send socket per interface, or null */
    int32_t _multisocketCount;
    int32_t _interfaceCount;
    ZEPH_Transport_IP_Interface_t *_interfaces; /* the selected interfaces */
    int32_t _interfacesCapacity;
    struct ZEPH_Transport_Address _localDeliveryAddress;
    ZEPH_Transport_IP_Interface_t _fakeInterface;
    int32_t _fakeAddressAsserted;
    int32_t _interfacesChangedByUser;
    const struct ZEPH_Transport_InterfaceListener *_interfaceListener;
    struct ZEPH_Transport_NetworkListener _networkListener;
    unsigned char _unblockIdentity[ZEPH_TRANSPORT_UDP_UNBLOCK_IDENTITY_SIZE];
    struct VRAKInlineList _unicastRecvResources;
    uint64_t _unicastRecvRemovals; /* grows whenever a unicast receive resource leaves its list */
    struct VRAKInlineList _multicastRecvResources;
    struct VRAKInlineList _unicastSendResources;
    struct VRAKInlineList _multicastSendResources;
    struct ORXOsapiSemaphore *_semaphore;         /* mutex kind */
    struct ZEPH_Transport_Address _publicAddress; /* all zero when none */
    struct ZEPH_Transport_UDP_Statistics _statistics;
    int32_t _lowestPriority;  /* -1 until the first send resource with a priority */
    int32_t _highestPriority; /* -1 likewise */
    int32_t _ignoreLoopback;  /* ignore_loopback_interface is neither 0 nor -1 */
    void *_cancelIo;          /* always null here: receives are woken by datagram */
    ZEPH_Transport_IP_Interface_t *_interfacesSpare;
    int32_t _interfacesSpareCapacity;
    int32_t *_spareIntArray; /* last freed socket array, reused by the next one that fits */
    int32_t _spareIntArrayCount;
    struct ZEPH_Transport_UDP_EventThread *_eventThread; /* WAN only */
    struct ZEPH_Transport_UDP_WAN_State *_wanState;      /* WAN only */
    /* What the send path reads of the interfaces and the transport's
     * multicast send sockets: an immutable snapshot, replaced under
     * _semaphore and freed only after every send that may hold it has left
     * (UdpSend.cpp). Null until the first send resource. */
    struct ZEPH_Transport_UDP_SendView *_sendView;
    /* Grace-period bookkeeping of the send path: the epoch's low bit picks
     * the reader counter a send enters. Atomic accesses only. */
    uint32_t _sendEpoch;
    int64_t _sendReaders[2];
    /* Datagrams of 16 bytes or fewer that were neither an unblock nor a
     * ping, counted by the receive path (atomic); the warning about them is
     * written at most once per second, with the count since the last one. */
    uint64_t _unknownDatagrams;
    uint64_t _unknownDatagramsLogged;
    uint64_t _unknownDatagramLogTime; /* ns of the last warning, 0 before */
    /* Datagrams dropped because they did not fit the caller's buffer. */
    uint64_t _oversizedDatagrams;
};

/* Told of interface changes; copied into each transport at creation. An
 * application may set it before creating transports. */
extern ORXDllVariable struct ZEPH_Transport_NetworkListener ZEPH_Transport_UDP_g_networkListener;

/* Creates a transport of the property's class (read only; the transport keeps
 * a deep copy) or returns null, leaving nothing allocated. socketFactory must
 * name all three operations; a null interface listener means the family's
 * default. The UDPv4 WAN class adds its event thread, its WAN state and the
 * binding-ping thread. */
ORXDllExport struct ZEPH_Transport_Plugin *
ZEPH_Transport_UDP_newI(const struct ZEPH_Transport_UDP_Property *property,
                        const struct ZEPH_Transport_UDP_SocketFactory *socketFactory,
                        const struct ZEPH_Transport_InterfaceListener *interfaceListener) ORX_NOEXCEPT;
/* Slot 23: releases everything the transport owns; accepts null and a
 * partly built record (one whose semaphore was never made is released
 * without locking). */
ORXDllExport void ZEPH_Transport_UDP_delete_cEA(struct ZEPH_Transport_Plugin *self,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Slot 13: the class name of the transport's class (IpTransport.h). */
ORXDllExport const char *ZEPH_Transport_UDP_get_class_name_cEA(struct ZEPH_Transport_Plugin *self) ORX_NOEXCEPT;
/* Slot 15: a transport with a public address (not the WAN class) reports
 * that one address; otherwise, under the semaphore, the selected interfaces
 * (without those whose status the user set to 0) and the fake interface
 * when asserted, up to capacity (more: *overflow = 1). The WAN class
 * reports its WAN addresses instead: one entry per local address mapping,
 * ordered by allow position, with the status of the mapping's interface
 * (skipped when the user set it to 0), then the fake address with status 0.
 * 0 when the semaphore cannot be taken. */
ORXDllExport int32_t ZEPH_Transport_UDP_get_receive_interfaces_cEA(struct ZEPH_Transport_Plugin *self,
                                                                   int32_t *overflow, int32_t *count,
                                                                   struct ZEPH_Transport_Interface *interfaces,
                                                                   int32_t capacity) ORX_NOEXCEPT;
/* The property's ignore_loopback_interface as stored. */
ORXDllExport int32_t ZEPH_Transport_UDP_get_ignore_loopback_interface_status(const struct ZEPH_Transport_Plugin *self)
    ORX_NOEXCEPT;
/* Lowest and highest transport priority recorded for send resources (-1 and
 * -1 until the first); either output may be null. */
ORXDllExport void ZEPH_Transport_UDP_get_priority_range(const struct ZEPH_Transport_Plugin *self, int32_t *low,
                                                        int32_t *high) ORX_NOEXCEPT;
/* True for a factory with all three operations. */
ORXDllExport int32_t ZEPH_Transport_UDP_SocketFactory_is_valid(const struct ZEPH_Transport_UDP_SocketFactory *factory)
    ORX_NOEXCEPT;

/* What every front end does: a null property becomes the default of
 * defaultClassId, a given one must have defaultClassId or otherClassId
 * (else "class id not supported", logged under method and submodule, and
 * null without creating anything), a null factory becomes defaultFactory;
 * then ZEPH_Transport_UDP_newI. */
ORXDllExport struct ZEPH_Transport_Plugin *ZEPH_Transport_UDP_newFromFrontEnd(
    const struct ZEPH_Transport_UDP_Property *property, const struct ZEPH_Transport_UDP_SocketFactory *socketFactory,
    const struct ZEPH_Transport_InterfaceListener *interfaceListener, int32_t defaultClassId, int32_t otherClassId,
    const struct ZEPH_Transport_UDP_SocketFactory *defaultFactory, uint32_t submodule, const char *method) ORX_NOEXCEPT;

/* ---- Send path and send resources (UdpSend.cpp) ------------------------------ */

/* Slot 1. Multicast: sent on every socket of the resource or, without own
 * sockets, on every multicast send socket of the transport; interfaces
 * without a socket (no multicast flag) are not counted in the expected total
 * nor in the packet counters, and the byte counters add the bytes sent over
 * all sockets once. 0 only when fewer bytes left than expected.
 * Unicast through the transport's unicast socket: each of the first 32
 * destination addresses that one thread sends to twice in a row gets a
 * send socket of its own, connected to it (one more descriptor each), so
 * datagrams to it leave from that socket's port, not the unicast socket's;
 * other destinations share the unicast socket. The count starts again,
 * and these sockets close, when the interfaces or the transport's
 * multicast send sockets change, and with the transport.
 * The scatter/gather send is sendmsg(2), and the warning of a failed send
 * names it: "OS sendmsg() failure with error %#X:%s" (errno and its text). */
ORXDllExport int32_t ZEPH_Transport_UDP_send(struct ZEPH_Transport_Plugin *self,
                                             const ZEPH_Transport_SendResource *resource,
                                             const struct ZEPH_Transport_Address *destination, uint32_t destinationPort,
                                             int32_t transportPriority, const struct VRAKBuffer *buffers,
                                             int32_t bufferCount, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDP_create_sendresource_srEA(struct ZEPH_Transport_Plugin *self,
                                                                 ZEPH_Transport_SendResource *resourceOut,
                                                                 const struct ZEPH_Transport_Address *destination,
                                                                 uint32_t destinationPort,
                                                                 int32_t transportPriority) ORX_NOEXCEPT;
/* WAN class: a send resource holds one reference on the pingable
 * destination of a bidirectional destination, from creation (or the first
 * share that makes it bidirectional) to destruction; shares and slot 21
 * updates add none, so any number of them is balanced by the one
 * destruction (the unshare slot stays empty). */
ORXDllExport void ZEPH_Transport_UDP_destroy_sendresource_srEA(struct ZEPH_Transport_Plugin *self,
                                                               ZEPH_Transport_SendResource *resource) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDP_share_sendresource_srEA(struct ZEPH_Transport_Plugin *self,
                                                                const ZEPH_Transport_SendResource *resource,
                                                                const struct ZEPH_Transport_Address *destination,
                                                                uint32_t destinationPort,
                                                                int32_t transportPriority) ORX_NOEXCEPT;
/* The UDP port of an RTPS port: port + port_offset, 0 (logged) when outside
 * 0..65535; writes it to *udpPort. */
ORXDllExport int32_t ZEPH_Transport_UDP_getAutoUdpPortForRtpsPort(const struct ZEPH_Transport_UDP *me,
                                                                  uint32_t *udpPort, uint32_t rtpsPort) ORX_NOEXCEPT;

/* ---- Receive path and receive resources (UdpReceive.cpp) ----------------------- */

/* Slot 2. A datagram longer than the caller's buffer is dropped (counted),
 * never handed on cut short; short unknown datagrams are counted and the
 * warning about them is rate-limited. */
ORXDllExport int32_t ZEPH_Transport_UDP_receive_rEA(struct ZEPH_Transport_Plugin *self,
                                                    struct ZEPH_Transport_Message *message,
                                                    const struct VRAKBuffer *buffer,
                                                    const ZEPH_Transport_RecvResource *resource,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDP_unblock_receive_rrEA(struct ZEPH_Transport_Plugin *self,
                                                             const ZEPH_Transport_RecvResource *resource,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDP_create_recvresource_rrEA(struct ZEPH_Transport_Plugin *self,
                                                                 ZEPH_Transport_RecvResource *resourceOut,
                                                                 uint32_t *port,
                                                                 const struct ZEPH_Transport_Address *multicastAddress,
                                                                 int32_t reserved) ORX_NOEXCEPT;
/* The resource leaves the transport's lists first; a unicast resource's
 * socket is closed after the send grace period, once no binding ping can be
 * going out through it. */
ORXDllExport void ZEPH_Transport_UDP_destroy_recvresource_rrEA(struct ZEPH_Transport_Plugin *self,
                                                               ZEPH_Transport_RecvResource *resource) ORX_NOEXCEPT;
/* Share and unshare: WAN class with comm ports, on the resource that uses
 * the shared unicast socket: any RTPS port whose comm port is that
 * socket's is shared (counted per port, pinged from the next cycle) and
 * unshared (0 for a port it does not serve); otherwise only the resource's
 * own port, plus multicast groups. */
ORXDllExport int32_t ZEPH_Transport_UDP_share_recvresource_rrEA(struct ZEPH_Transport_Plugin *self,
                                                                const ZEPH_Transport_RecvResource *resource,
                                                                uint32_t port,
                                                                const struct ZEPH_Transport_Address *multicastAddress,
                                                                int32_t reserved) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDP_unshare_recvresource_rrEA(struct ZEPH_Transport_Plugin *self,
                                                                  const ZEPH_Transport_RecvResource *resource,
                                                                  uint32_t port,
                                                                  const struct ZEPH_Transport_Address *multicastAddress,
                                                                  int32_t reserved) ORX_NOEXCEPT;

/* ---- Interfaces, addresses and listeners (UdpInterfaces.cpp) ------------------- */

ORXDllExport int32_t ZEPH_Transport_UDP_string_to_address_cEA(struct ZEPH_Transport_Plugin *self,
                                                              struct ZEPH_Transport_Address *address,
                                                              const char *text) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_UDP_get_receive_resource_capture_info(struct ZEPH_Transport_Plugin *self,
                                                                       struct ZEPH_Transport_CaptureInfo *info,
                                                                       const ZEPH_Transport_RecvResource *resource,
                                                                       const void *sourceTag) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_UDP_get_send_resource_capture_info(struct ZEPH_Transport_Plugin *self,
                                                                    struct ZEPH_Transport_CaptureInfo *info,
                                                                    const ZEPH_Transport_SendResource *resource,
                                                                    const struct ZEPH_Transport_Address *destination,
                                                                    uint32_t destinationPort) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDP_set_network_listener_cEA(
    struct ZEPH_Transport_Plugin *self, const struct ZEPH_Transport_NetworkListener *listener) ORX_NOEXCEPT;
/* The interface tracker's callback (its thread): re-queries the interfaces
 * and moves multicast sockets and group memberships to the new set. */
ORXDllExport void
ZEPH_Transport_UDP_OnInterfaceChangeCallback(void *transport, struct ORXOsapiInterfaceTracker *tracker,
                                             const struct ORXOsapiInterfaceTrackerEvent *event) ORX_NOEXCEPT;
/* 1 remote, 2 one of this host's addresses. */
ORXDllExport int32_t ZEPH_Transport_UDP_getDestinationKind(struct ZEPH_Transport_UDP *me,
                                                           const struct ZEPH_Transport_Address *address, uint32_t port,
                                                           int32_t takeLock) ORX_NOEXCEPT;
/* Combines the public information of two WAN addresses into out: the flags
 * byte (byte 0) becomes a's OR b's; the public port and address (bytes 10 to
 * 15) come from b when b has the public-address flag (0x02), else from a
 * when a has it; every other byte of out is left as it is. out may be a or
 * b. The transport is not used (it may be null). */
ORXDllExport void ZEPH_Transport_UDP_combine_addresses(struct ZEPH_Transport_UDP *me,
                                                       struct ZEPH_Transport_Address *out,
                                                       const struct ZEPH_Transport_Address *a,
                                                       const struct ZEPH_Transport_Address *b) ORX_NOEXCEPT;
/* 1 when the plug-in is a UDP transport (any class). */
ORXDllExport int32_t ZEPH_Transport_UDP_isUdpPlugin(const struct ZEPH_Transport_Plugin *plugin) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDP_is_local_address(struct ZEPH_Transport_Plugin *self,
                                                         const struct ZEPH_Transport_Address *address) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDP_assert_fake_ip_address(
    struct ZEPH_Transport_Plugin *self, const struct ZEPH_Transport_Address *address) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDP_remove_fake_ip_address(struct ZEPH_Transport_Plugin *self) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDP_change_interface_status(struct ZEPH_Transport_Plugin *self,
                                                                const char *addressText, int32_t status) ORX_NOEXCEPT;

/* ---- UDPv4 WAN slots and operations (UdpWan.cpp) ---- */
struct ZEPH_Transport_UDP_WAN_UUID;
/* Slot 18: both with a UUID: the UUIDs equal; otherwise all 16 bytes. */
ORXDllExport int32_t ZEPH_Transport_UDP_are_addresses_equivalent(struct ZEPH_Transport_Plugin *self,
                                                                 const struct ZEPH_Transport_Address *a,
                                                                 const struct ZEPH_Transport_Address *b) ORX_NOEXCEPT;
/* Slot 19: without the public flag the address; else flags & (P|B) and the
 * public port and address only. */
ORXDllExport void
ZEPH_Transport_UDP_get_equivalent_initial_peer_address(struct ZEPH_Transport_Address *out,
                                                       const struct ZEPH_Transport_Address *address) ORX_NOEXCEPT;
/* Slot 20: whether the address's port is this transport's (public or host)
 * port for the RTPS port. */
ORXDllExport int32_t ZEPH_Transport_UDP_is_valid_entry_port(struct ZEPH_Transport_Plugin *self,
                                                            const struct ZEPH_Transport_Address *address,
                                                            uint32_t port) ORX_NOEXCEPT;
/* Slot 21: every WAN send resource serving an equivalent destination of
 * that RTPS port takes its public information. 0 when the lock fails. */
ORXDllExport int32_t ZEPH_Transport_UDP_update_destination(struct ZEPH_Transport_Plugin *self,
                                                           const struct ZEPH_Transport_Address *destination,
                                                           uint32_t destinationPort) ORX_NOEXCEPT;
/* Switches binding pings on or off; 0 (logged) without WAN support. */
ORXDllExport int32_t ZEPH_Transport_UDP_change_binding_ping_generation(struct ZEPH_Transport_Plugin *self,
                                                                       int32_t enabled) ORX_NOEXCEPT;
/* The WAN address now used for (RTPS port, UUID); 0 when none is known. */
ORXDllExport int32_t
ZEPH_Transport_UDP_get_binding_ping_mapping(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_Address *out,
                                            uint32_t port, const struct ZEPH_Transport_UDP_WAN_UUID *uuid) ORX_NOEXCEPT;

/* Test hook: replaces setsockopt for the group options (add and drop
 * membership) of the core; null restores it. Set before transports are
 * created. */
typedef int (*ZEPH_Transport_UDP_SetSockOptFnc)(int socket, int level, int option, const void *value,
                                                unsigned int length);
ORXDllExport void ZEPH_Transport_UDP_Tester_setGroupOptionHook(ZEPH_Transport_UDP_SetSockOptFnc hook) ORX_NOEXCEPT;

/* ---- Statistics and priorities (UdpStatistics.cpp) ----------------------------- */

ORXDllExport void ZEPH_Transport_UDP_Statistics_initialize(struct ZEPH_Transport_UDP_Statistics *s) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_UDP_copy_statistics(struct ZEPH_Transport_UDP_Statistics *to,
                                                     const struct ZEPH_Transport_UDP_Statistics *from) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_UDP_get_statistics(const struct ZEPH_Transport_Plugin *self,
                                                    struct ZEPH_Transport_UDP_Statistics *out) ORX_NOEXCEPT;
ORXDllExport uint64_t ZEPH_Transport_UDP_get_bytes_sent(const struct ZEPH_Transport_UDP_Statistics *before,
                                                        const struct ZEPH_Transport_UDP_Statistics *after) ORX_NOEXCEPT;
ORXDllExport uint64_t ZEPH_Transport_UDP_get_packets_sent(
    const struct ZEPH_Transport_UDP_Statistics *before, const struct ZEPH_Transport_UDP_Statistics *after) ORX_NOEXCEPT;
ORXDllExport uint64_t ZEPH_Transport_UDP_get_bytes_received(
    const struct ZEPH_Transport_UDP_Statistics *before, const struct ZEPH_Transport_UDP_Statistics *after) ORX_NOEXCEPT;
ORXDllExport uint64_t ZEPH_Transport_UDP_get_packets_received(
    const struct ZEPH_Transport_UDP_Statistics *before, const struct ZEPH_Transport_UDP_Statistics *after) ORX_NOEXCEPT;
/* low + (priority & mask, reduced to 16 bits) * (high - low) / mask. */
ORXDllExport int32_t ZEPH_Transport_UDP_map_transport_priority(const struct ZEPH_Transport_UDP_Property *property,
                                                               int32_t priority) ORX_NOEXCEPT;
/* Classifies one RTPS message for the detailed counters. Every read is
 * checked against the bytes given: at most `bytes` in total, spread over
 * the buffers by their lengths. direction 1 send, 0 receive. Receiving with
 * a drop flag, a header carrying own_participant_guid_prefix sets it. */
ORXDllExport void ZEPH_Transport_UDP_parseMessageI(struct ZEPH_Transport_UDP_Statistics *s, int32_t *dropOut,
                                                   const struct VRAKBuffer *buffers, int32_t bufferCount,
                                                   const struct ZEPH_Transport_UDP_Property *property, uint64_t bytes,
                                                   uint64_t multiplier, uint32_t port, int32_t direction) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_udp_Udp_h */
