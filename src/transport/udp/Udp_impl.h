/* What the files of the UDP core share: the send and receive resource
 * records, the send-path snapshot with its grace period, and the steps one
 * file does for another. */
#ifndef transport_udp_Udp_impl_h
#define transport_udp_Udp_impl_h

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#include "transport/udp/Udp.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/worker/Worker.h"

/* The name the traces give a worker ("" without one). */
inline const char *ZEPH_Transport_UDP_workerName(const struct VRAKWorker *worker) noexcept
{
    return worker != NULL && worker->name != NULL ? worker->name : "";
}

/* A socket array as the send path sees it: sockets[0..count-1], -1 where an
 * interface has no socket. Immutable once published. */
struct ZEPH_Transport_UDP_SocketArray {
    int32_t count;
    int32_t *sockets;
};

/* Most unicast destinations a send view keeps a connected socket for. */
#define ZEPH_TRANSPORT_UDP_CONNECTED_MAX 32

/* A unicast destination's own connected send socket: a send through it
 * skips the system's route look-up per datagram. Written once by the send
 * that claimed the slot, then read-only; ready (atomic, release by the
 * writer, acquire by readers) says the other fields are complete. */
struct ZEPH_Transport_UDP_ConnectedSocket {
    struct sockaddr_in6 address; /* sockaddr_in for IPv4 */
    socklen_t length;
    int32_t socket; /* -1: none could be made, sends use the unicast socket */
    int32_t ready;
};

/* The transport's state the send path reads, copied under the semaphore and
 * published whole (transport record's _sendView). The connected sockets are
 * the exception: sends add them while the view is current (claimed counts
 * the slots taken, atomic, and may exceed the maximum), and they are closed
 * with the view, after its grace period, so that an interface change starts
 * over with sockets connected from the new interfaces. */
struct ZEPH_Transport_UDP_SendView {
    struct ZEPH_Transport_UDP_ConnectedSocket connected[ZEPH_TRANSPORT_UDP_CONNECTED_MAX];
    int32_t connectedClaimed;
    struct ZEPH_Transport_UDP_SocketArray multisocket; /* count 0, null: none */
    int32_t interfaceCount;
    struct ZEPH_Transport_Address *interfaceAddresses; /* the selected interfaces' addresses */
    struct ZEPH_Transport_Address localDeliveryAddress;
    /* Unique across the transports of the process and never reused: a
     * send keeps what it prepared from a view under this number. */
    uint64_t generation;
};

struct ZEPH_Transport_UDP_SendResource_t {
    struct VRAKInlineListNode node; /* listed only when multicast (or WAN) */
    int32_t socket;                 /* -2 the transport's unicast socket; -1 none */
    uint32_t socketPort;
    /* Per-interface sockets of a multicast resource with a priority, null
     * otherwise; replaced by interface changes (published, grace period). */
    struct ZEPH_Transport_UDP_SocketArray *multicastSockets;
    int32_t priority;
    int32_t socketPriority;   /* -1 when none */
    int32_t wanMapped;        /* WAN: a kind-1 public mapping is held for the destination */
    int32_t wanPingReference; /* WAN: one reference is held on the pingable destination */
    uint64_t wanTarget;       /* WAN, atomic: IPv4 << 16 | UDP port of a mapped destination, 0 unresolved */
    int32_t destinationKind;
    struct ZEPH_Transport_Address destination;
    int32_t destinationPort;
};

struct ZEPH_Transport_SharedPort_t {
    int32_t port;
    int32_t count;
};

struct ZEPH_Transport_UDP_RecvResource_t {
    struct VRAKInlineListNode node;
    int32_t socket; /* -1 none; -2 the transport's unicast socket */
    uint32_t port;
    int32_t multicast;
    struct ZEPH_Transport_Address group;
    /* The last datagram's sender (sockaddr_in or sockaddr_in6). */
    struct sockaddr_in6 sourceAddress;
    int32_t unblockRequested; /* atomic: set by unblock, cleared when receive returns -1 */
    struct ZEPH_Transport_SharedPort_t *sharedPorts;
    int32_t sharedPortCount;
    int32_t sharedPortCapacity;
};

/* Interface set-up at creation (semaphore held): the tracker unless tracking
 * is disabled, then the query and the selection into _interfaces. 1 or 0
 * (logged). */
int32_t ZEPH_Transport_UDP_initialize_interfaces(struct ZEPH_Transport_UDP *me) noexcept;

/* ---- Send-path grace period (UdpSend.cpp) ----
 * A send enters before it loads any published pointer and leaves when done;
 * a writer (semaphore held) publishes the replacement and then waits until
 * every send that could still hold the old one has left, before it frees
 * the old one or closes its sockets. */
uint32_t ZEPH_Transport_UDP_enterSend(struct ZEPH_Transport_UDP *me) noexcept;
void ZEPH_Transport_UDP_leaveSend(struct ZEPH_Transport_UDP *me, uint32_t token) noexcept;
void ZEPH_Transport_UDP_waitForSends(struct ZEPH_Transport_UDP *me) noexcept;
/* Rebuilds and publishes the send view from the writer's state (semaphore
 * held or creation/deletion); the old one is freed after the grace period.
 * 0 (logged) when it cannot be allocated: the old view stays. */
int32_t ZEPH_Transport_UDP_publishSendView(struct ZEPH_Transport_UDP *me) noexcept;
/* Frees a view no send reads any more, closing its connected sockets. */
void ZEPH_Transport_UDP_freeSendView(struct ZEPH_Transport_UDP *me, struct ZEPH_Transport_UDP_SendView *view) noexcept;
/* Socket arrays of n slots, all -1, through the spare array; null (logged)
 * on failure. The recycled one must be past its grace period. */
struct ZEPH_Transport_UDP_SocketArray *ZEPH_Transport_UDP_allocateSocketArray(struct ZEPH_Transport_UDP *me,
                                                                              int32_t n) noexcept;
void ZEPH_Transport_UDP_recycleSocketArray(struct ZEPH_Transport_UDP *me,
                                           struct ZEPH_Transport_UDP_SocketArray *array) noexcept;
/* The transport's unicast socket exists (created when not). */
int32_t ZEPH_Transport_UDP_assertUnisocket(struct ZEPH_Transport_UDP *me, uint32_t port) noexcept;
/* A multicast send socket for the interface (of whichever list), with the
 * mapped priority when socketPriority >= 0; -1 (logged) on failure. */
int32_t ZEPH_Transport_UDP_createMulticastSendSocket(struct ZEPH_Transport_UDP *me,
                                                     const ZEPH_Transport_IP_Interface_t *iface,
                                                     int32_t socketPriority) noexcept;
int32_t ZEPH_Transport_UDP_interfaceCanMulticast(const ZEPH_Transport_IP_Interface_t *iface) noexcept;

/* ---- Receive (UdpReceive.cpp) ---- */
int32_t ZEPH_Transport_UDP_sendUnblockMessage(struct ZEPH_Transport_UDP *me, const struct ZEPH_Transport_Address *group,
                                              uint32_t port, int32_t reportFailures) noexcept;
int32_t ZEPH_Transport_UDP_sendReceiveResourceUnblockMessage(struct ZEPH_Transport_UDP *me,
                                                             struct ZEPH_Transport_UDP_RecvResource_t *r,
                                                             struct VRAKWorker *worker) noexcept;

/* ---- Interfaces (UdpInterfaces.cpp) ---- */
/* Adds (option IP_ADD_MEMBERSHIP) or drops the group on the interface. 0
 * (logged) on failure with errno kept. */
int32_t ZEPH_Transport_UDP_setMulticastGroupOption(struct ZEPH_Transport_UDP *me, int32_t socket, int32_t add,
                                                   const ZEPH_Transport_IP_Interface_t *iface,
                                                   const struct ZEPH_Transport_Address *group) noexcept;
int32_t ZEPH_Transport_UDP_isMulticast(const struct ZEPH_Transport_Address *address) noexcept;

/* ---- Statistics (UdpStatistics.cpp) ---- */
/* Adds a datagram's bytes and packets to the transport's sent (send) or
 * received counters, the user ones for an odd port; in line in the send and
 * the receive of every datagram. */
inline void ZEPH_Transport_UDP_countTraffic(struct ZEPH_Transport_UDP *me, int32_t send, uint32_t port, uint64_t bytes,
                                            uint64_t packets) noexcept
{
    struct ZEPH_Transport_UDP_Statistics *s = &me->_statistics;
    const bool user = (port & 1u) != 0;
    if (send) {
        __atomic_fetch_add(user ? &s->user_bytes_sent : &s->builtin.bytes_sent, bytes, __ATOMIC_RELAXED);
        __atomic_fetch_add(user ? &s->user_packets_sent : &s->builtin.packets_sent, packets, __ATOMIC_RELAXED);
    } else {
        __atomic_fetch_add(user ? &s->user_bytes_received : &s->builtin.bytes_received, bytes, __ATOMIC_RELAXED);
        __atomic_fetch_add(user ? &s->user_packets_received : &s->builtin.packets_received, packets, __ATOMIC_RELAXED);
    }
}
/* Counts one unknown short datagram; true when the warning is due (at most
 * once a second) and *suppressed gets how many went unreported before it. */
int32_t ZEPH_Transport_UDP_countUnknownDatagram(struct ZEPH_Transport_UDP *me, uint64_t *suppressed) noexcept;

/* ---- UDPv4 WAN class (UdpWan.cpp) ---- */
bool ZEPH_Transport_UDP_isWan(const struct ZEPH_Transport_UDP *me) noexcept;
/* Creation: event thread, WAN state bound to the transport, auxiliary
 * socket (and the unisocket on the default comm port). 0 (logged). */
int32_t ZEPH_Transport_UDP_wanCreate(struct ZEPH_Transport_UDP *me) noexcept;
/* This host's WAN addresses into the local address table (semaphore held). */
int32_t ZEPH_Transport_UDP_wanPopulateAddresses(struct ZEPH_Transport_UDP *me) noexcept;
/* 3 own WAN address, 0 other UUID address; else 2 local, 1 remote (semaphore held). */
int32_t ZEPH_Transport_UDP_wanDestinationKind(struct ZEPH_Transport_UDP *me,
                                              const struct ZEPH_Transport_Address *address, uint32_t port) noexcept;
/* Pingable destination (bidirectional destinations) and announced mapping
 * (UUID destinations) of a destination. *pingReference is the holder's one
 * reference on the pingable destination: taken (set to 1) when not held yet,
 * never a second time. */
int32_t ZEPH_Transport_UDP_updateDestinationInfo(struct ZEPH_Transport_UDP *me,
                                                 const struct ZEPH_Transport_Address *destination, uint32_t rtpsPort,
                                                 int32_t kind, int32_t immediatePing, int32_t lock,
                                                 int32_t *pingReference) noexcept;
/* Recomputes the target word of every mapped WAN send resource (semaphore held). */
void ZEPH_Transport_UDP_refreshWanTargets(struct ZEPH_Transport_UDP *me) noexcept;
/* After an interface change (semaphore held, WAN addresses published
 * again): recomputes each WAN unicast send resource's destination kind,
 * follows a changed kind in its pingable destination and its local public
 * mapping, and wakes the binding-ping thread. Faults are logged and the
 * walk goes on. */
void ZEPH_Transport_UDP_refreshUnicastSendResources(struct ZEPH_Transport_UDP *me) noexcept;
/* Send resources (semaphore held unless lock is given). */
void ZEPH_Transport_UDP_wanAdoptUnisocket(struct ZEPH_Transport_UDP *me) noexcept;
int32_t ZEPH_Transport_UDP_wanSetUpSendResource(struct ZEPH_Transport_UDP *me,
                                                struct ZEPH_Transport_UDP_SendResource_t *r) noexcept;
int32_t ZEPH_Transport_UDP_wanTearDownSendResource(struct ZEPH_Transport_UDP *me,
                                                   struct ZEPH_Transport_UDP_SendResource_t *r, int32_t lock) noexcept;
int32_t ZEPH_Transport_UDP_wanShareSendResource(struct ZEPH_Transport_UDP *me,
                                                struct ZEPH_Transport_UDP_SendResource_t *r,
                                                const struct ZEPH_Transport_Address *destination,
                                                uint32_t destinationPort, int32_t lock) noexcept;
/* The send path's IPv4 target and UDP port of a WAN send; 0: drop. */
int32_t ZEPH_Transport_UDP_wanSendTarget(const struct ZEPH_Transport_UDP *me,
                                         const struct ZEPH_Transport_UDP_SendResource_t *r,
                                         const struct ZEPH_Transport_Address *destination, uint32_t destinationPort,
                                         uint32_t *address, uint32_t *port) noexcept;
/* Receive resources. */
int32_t ZEPH_Transport_UDP_wanReceivePort(struct ZEPH_Transport_UDP *me, uint32_t rtpsPort, uint32_t *udpPort) noexcept;
void ZEPH_Transport_UDP_wanReceiveResourceAdded(struct ZEPH_Transport_UDP *me, uint32_t rtpsPort,
                                                uint32_t udpPort) noexcept;
/* Share (share 1) or unshare (0) an RTPS port on a receive resource that
 * uses the shared unicast socket of a WAN transport with comm ports: the
 * port's entry gains or loses a reference (entries at 0 go). Sharing needs
 * the port's mapping to use the shared socket's host port. -1 when the
 * resource is not such a resource (the plain rules apply), else 1 or 0
 * (logged). */
int32_t ZEPH_Transport_UDP_wanShareReceivePort(struct ZEPH_Transport_UDP *me,
                                               struct ZEPH_Transport_UDP_RecvResource_t *r, uint32_t rtpsPort,
                                               int32_t share) noexcept;
void ZEPH_Transport_UDP_wanReceiveResourceRemoved(struct ZEPH_Transport_UDP *me, uint32_t rtpsPort) noexcept;
/* Receive loop: 1 when the datagram was a binding ping (consumed). */
int32_t ZEPH_Transport_UDP_wanTakeBindingPing(struct ZEPH_Transport_UDP *me,
                                              const struct ZEPH_Transport_UDP_RecvResource_t *r, char *bytes,
                                              int32_t *length, struct VRAKWorker *worker) noexcept;

/* What the UDP core's files share. */
namespace zeph::transport::detail {

/* Room for an OS error text in a log line. */
constexpr size_t ERROR_TEXT_SIZE = 128;

inline struct ZEPH_Transport_UDP *udpOf(struct ZEPH_Transport_Plugin *p) noexcept
{
    return reinterpret_cast<struct ZEPH_Transport_UDP *>(p);
}

inline bool isV6(const struct ZEPH_Transport_UDP *me) noexcept { return me->_family == ZEPH_TRANSPORT_IP_FAMILY_IPV6; }

} // namespace zeph::transport::detail

#endif /* transport_udp_Udp_impl_h */
