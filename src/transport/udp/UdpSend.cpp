/* The send path of the UDP core: send resources, the choice of socket, the
 * RTPS-to-UDP port mapping and the scatter/gather send with its accounting.
 *
 * Records: ZEPH_Transport_UDP_SendResource_t (Udp_impl.h), owned by the
 * caller of the slots; a multicast resource is also listed in the
 * transport's multicast send list so that interface changes can move its
 * sockets.
 *
 * Threads: any thread sends, without the transport's semaphore. What a send
 * reads that interface changes replace (the transport's multicast send
 * sockets, the interface addresses, a resource's per-interface sockets) is
 * published as an immutable snapshot; the writer, holding the semaphore,
 * swaps in the new snapshot and waits for a grace period before it frees the
 * old one or closes sockets that only the old one named. The grace period
 * uses two reader counters selected by the epoch's low bit:
 *
 *   send:   i = epoch & 1; readers[i]++; load snapshot; ... ; readers[i]--
 *   writer: publish; twice { i = epoch++ & 1; wait until readers[i] == 0 }
 *
 * All of these are sequentially consistent. A send that loaded the old
 * snapshot incremented its counter before that load, and the load came
 * before the writer's publish, so the writer sees the increment. New sends
 * enter the other counter, so neither wait can be starved; two phases are
 * needed because a send may have read the epoch just before a flip and
 * entered the counter that the first phase no longer waits on.
 *
 * A view also holds the connected send sockets of the unicast destinations
 * sent to while it is current (Udp_impl.h): a send claims a slot with an
 * atomic increment and publishes the filled slot with a release store of
 * its ready flag; the sockets close when the view is freed, after the
 * grace period, so no send uses one after it closed. A thread's kept
 * preparation names the socket of its view's generation only.
 */
#include <errno.h>
#include <netinet/in.h>
#include <sched.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/socket/Socket.h"
#include "osapi/utility/Environment.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"
#include "transport/udp/UdpWanSupport.h"
#include "transport/udp/Udp_impl.h"
#include "transport/udp/UdpSocketFactory.h"

namespace {

constexpr uint32_t SEND_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;
const char *const SEND_METHOD = "ZEPH_Transport_UDP_send";
const char *const CREATE_METHOD = "ZEPH_Transport_UDP_create_sendresource_srEA";
const char *const DESTROY_METHOD = "ZEPH_Transport_UDP_destroy_sendresource_srEA";
/* Most buffers one send hands to the system; the property's default is 16. */
constexpr int32_t GATHER_MAX = 1024;
constexpr uint32_t UDP_PORT_MAX = 65535;
using zeph::transport::detail::ERROR_TEXT_SIZE;
/* "RTPS", version 2.5, our vendor id, "ZEPHPING". */
const unsigned char ARP_PING[16] = {'R', 'T', 'P', 'S', 2, 5, 0x01, 0xC5, 'Z', 'E', 'P', 'H', 'P', 'I', 'N', 'G'};

using zeph::transport::detail::udpOf;

using zeph::transport::detail::isV6;

/* The generations of the send views, counted for the whole process. */
std::atomic<uint64_t> g_sendViewGeneration{0};

/* The system address of the unicast send a thread last prepared, and what
 * it was prepared from: the generation of the send view (unique to one
 * view of one transport, so neither a new view after an interface change
 * nor a transport made where a destroyed one was ever matches) and the
 * destination. Everything else the preparation reads is the transport's,
 * fixed at its creation. A destination that is dropped, or whose port does
 * not map, is never kept. */
struct PreparedUnicast {
    uint64_t viewGeneration; /* 0: nothing kept */
    uint32_t rtpsPort;
    unsigned char destination[16];
    socklen_t length;
    struct sockaddr_in6 address;
    int32_t connected; /* the view's connected socket for address, -1 none, -2 not asked for yet */
};

/* Initial-exec: the library is linked at start-up, never opened later. */
[[gnu::tls_model("initial-exec")]] thread_local PreparedUnicast tls_preparedUnicast = {};

bool takeSendSemaphore(struct ZEPH_Transport_UDP *me, const char *method) noexcept
{
    if (ORXOsapiSemaphore_take(me->_semaphore, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, method, ORX_LOG_MUTEX_TAKE_FAILURE);
        return false;
    }
    return true;
}

void giveSendSemaphore(struct ZEPH_Transport_UDP *me, const char *method) noexcept
{
    if (ORXOsapiSemaphore_give(me->_semaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, method, ORX_LOG_MUTEX_GIVE_FAILURE);
    }
}

/* The system address of the family: IPv4 from the last four bytes. */
socklen_t fillSockaddr(const struct ZEPH_Transport_UDP *me, struct sockaddr_in6 *out, const unsigned char *address16,
                       uint32_t portHost) noexcept
{
    memset(out, 0, sizeof(*out));
    if (isV6(me)) {
        out->sin6_family = AF_INET6;
        out->sin6_port = htons((uint16_t)portHost);
        memcpy(&out->sin6_addr, address16, 16);
        return sizeof(struct sockaddr_in6);
    }
    struct sockaddr_in *v4 = reinterpret_cast<struct sockaddr_in *>(out);
    v4->sin_family = AF_INET;
    v4->sin_port = htons((uint16_t)portHost);
    memcpy(&v4->sin_addr, address16 + 12, 4);
    return sizeof(struct sockaddr_in);
}

bool isLoopbackAddress(const struct ZEPH_Transport_UDP *me, const unsigned char *a) noexcept
{
    if (!isV6(me)) {
        return a[12] == 127;
    }
    for (int i = 0; i < 15; ++i) {
        if (a[i] != 0) {
            return false;
        }
    }
    return a[15] == 1;
}

bool sameAddress(const struct ZEPH_Transport_UDP *me, const unsigned char *a, const unsigned char *b) noexcept
{
    return isV6(me) ? memcmp(a, b, 16) == 0 : memcmp(a + 12, b + 12, 4) == 0;
}

bool isZero(const struct ZEPH_Transport_Address &a) noexcept
{
    static const struct ZEPH_Transport_Address ZERO = {};
    return memcmp(&a, &ZERO, sizeof(a)) == 0;
}

/* The destination a unicast send goes to: the address itself when remote,
 * the local delivery address (or the loopback address) when it is one of
 * ours; false when a local destination is to be ignored. */
bool prepareUnicastDestination(const struct ZEPH_Transport_UDP *me, const struct ZEPH_Transport_UDP_SendView *view,
                               const struct ZEPH_Transport_Address *destination, unsigned char out[16]) noexcept
{
    const unsigned char *d = destination->network_ordered_value;
    bool local = isLoopbackAddress(me, d) ||
                 (!isZero(me->_publicAddress) && sameAddress(me, d, me->_publicAddress.network_ordered_value));
    for (int32_t i = 0; !local && view != nullptr && i < view->interfaceCount; ++i) {
        local = sameAddress(me, d, view->interfaceAddresses[i].network_ordered_value);
    }
    if (!local) {
        memcpy(out, d, 16);
        return true;
    }
    if (me->_ignoreLoopback) {
        return false;
    }
    if (view != nullptr && !isZero(view->localDeliveryAddress)) {
        memcpy(out, view->localDeliveryAddress.network_ordered_value, 16);
        return true;
    }
    memset(out, 0, 16);
    if (isV6(me)) {
        out[15] = 1;
    } else {
        out[12] = 127;
        out[15] = 1;
    }
    return true;
}

/* A WAN destination: the mapped or announced public address and port; the
 * destination kind decides locality (2 and 3 local, 1 remote, 0 tested like
 * any address). False: the message is dropped. */
bool wanSendTargetOf(const struct ZEPH_Transport_UDP *me, const struct ZEPH_Transport_UDP_SendView *view,
                     const struct ZEPH_Transport_UDP_SendResource_t *r,
                     const struct ZEPH_Transport_Address *destination, uint32_t destinationPort,
                     unsigned char target[16], uint32_t *port) noexcept
{
    uint32_t address = 0;
    if (!ZEPH_Transport_UDP_wanSendTarget(me, r, destination, destinationPort, &address, port)) {
        return false;
    }
    struct ZEPH_Transport_Address plain;
    memset(&plain, 0, sizeof(plain));
    plain.network_ordered_value[12] = (unsigned char)(address >> 24);
    plain.network_ordered_value[13] = (unsigned char)(address >> 16);
    plain.network_ordered_value[14] = (unsigned char)(address >> 8);
    plain.network_ordered_value[15] = (unsigned char)address;
    /* Interface changes recompute the kind under the semaphore. */
    const int32_t kind = __atomic_load_n(&r->destinationKind, __ATOMIC_ACQUIRE);
    if (kind == 1) {
        memcpy(target, plain.network_ordered_value, 16);
        return true;
    }
    if (kind == 0) {
        return prepareUnicastDestination(me, view, &plain, target);
    }
    if (me->_ignoreLoopback) {
        return false;
    }
    if (view != nullptr && !isZero(view->localDeliveryAddress)) {
        memcpy(target, view->localDeliveryAddress.network_ordered_value, 16);
    } else {
        memset(target, 0, 16);
        target[12] = 127;
        target[15] = 1;
    }
    return true;
}

/* The UDP port of a send, host order; false when the message is dropped. */
bool mapDestinationPort(const struct ZEPH_Transport_UDP *me, uint32_t rtpsPort, uint32_t *udpPort) noexcept
{
    if (rtpsPort == 0) {
        *udpPort = 0;
        return true;
    }
    if (!ZEPH_Transport_UDP_getAutoUdpPortForRtpsPort(me, udpPort, rtpsPort)) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, SEND_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "%s", "UDP port from RTPS port");
        return false;
    }
    return true;
}

/* A new send socket connected to address; -1 (logged) when none could be
 * made or connected. */
int32_t connectSendSocket(struct ZEPH_Transport_UDP *me, const struct sockaddr_in6 &address, socklen_t length) noexcept
{
    uint16_t port = 0;
    const int32_t s = me->_socketFactory->create_send_socket(me->_socketFactory, &port, me, nullptr, nullptr);
    if (s == -1) {
        return -1;
    }
    if (ORXOsapiSocket_connect(s, reinterpret_cast<const struct sockaddr *>(&address), length) != 0) {
        const int err = errno;
        char text[ERROR_TEXT_SIZE];
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, SEND_SUB, nullptr, SEND_METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                   "OS connect() failure with error %#X:%s\n", (unsigned)err,
                                   ORXOsapiUtility_getErrorString(text, sizeof(text), err));
        me->_socketFactory->destroy_socket(me->_socketFactory, s);
        return -1;
    }
    return s;
}

/* The view's connected socket for a unicast address; -1: none, sends to
 * it use the unicast socket. With create, one is made when none is found
 * and slots remain. Called inside a send, so the view outlives the call.
 * Two sends that make one for the same address at once each claim a slot:
 * the first ready one serves later sends, and both close with the view. */
int32_t connectedSocketOf(struct ZEPH_Transport_UDP *me, struct ZEPH_Transport_UDP_SendView *view,
                          const struct sockaddr_in6 &address, socklen_t length, bool create) noexcept
{
    constexpr int32_t MAX = ZEPH_TRANSPORT_UDP_CONNECTED_MAX;
    const int32_t claimed = __atomic_load_n(&view->connectedClaimed, __ATOMIC_ACQUIRE);
    for (int32_t i = 0; i < (claimed < MAX ? claimed : MAX); ++i) {
        const struct ZEPH_Transport_UDP_ConnectedSocket &c = view->connected[i];
        if (__atomic_load_n(&c.ready, __ATOMIC_ACQUIRE) && c.length == length &&
            memcmp(&c.address, &address, length) == 0) {
            return c.socket;
        }
    }
    if (!create || claimed >= MAX) {
        return -1;
    }
    const int32_t slot = __atomic_fetch_add(&view->connectedClaimed, 1, __ATOMIC_ACQ_REL);
    if (slot >= MAX) {
        return -1;
    }
    struct ZEPH_Transport_UDP_ConnectedSocket &c = view->connected[slot];
    c.address = address;
    c.length = length;
    c.socket = connectSendSocket(me, address, length);
    __atomic_store_n(&c.ready, 1, __ATOMIC_RELEASE);
    return c.socket;
}

/* The system address of a send to the unicast destination this thread
 * prepared last (tls_preparedUnicast), with the view's connected socket for
 * it (*connected, -1 when none); false when the destination is another
 * one. Only a unicast destination of a transport that is not WAN is ever
 * kept, under the generation of one view of one transport, so a match
 * needs no test of its own for either. A socket is connected to a
 * destination at the second send in a row from one thread to it, so that
 * destinations sent to in turn once (the discovery peers) do not take the
 * view's slots. */
bool useKeptUnicast(struct ZEPH_Transport_UDP *me, struct ZEPH_Transport_UDP_SendView *view,
                    const struct ZEPH_Transport_Address *destination, uint32_t destinationPort,
                    struct sockaddr_in6 *address, socklen_t *length, int32_t *connected) noexcept
{
    PreparedUnicast *kept = &tls_preparedUnicast;
    if (view == nullptr || destination == nullptr || kept->viewGeneration != view->generation ||
        kept->rtpsPort != destinationPort || memcmp(kept->destination, destination->network_ordered_value, 16) != 0) {
        return false;
    }
    if (kept->connected == -2) {
        kept->connected = connectedSocketOf(me, view, kept->address, kept->length, true);
    }
    *address = kept->address;
    *length = kept->length;
    *connected = kept->connected;
    return true;
}

/* The system address of a send that useKeptUnicast did not answer; false
 * when the message is dropped. A unicast destination's is kept for the
 * thread, with the view's connected socket for it (*connected, -1 when
 * none or not unicast). */
bool prepareSendAddress(struct ZEPH_Transport_UDP *me, struct ZEPH_Transport_UDP_SendView *view,
                        const struct ZEPH_Transport_UDP_SendResource_t *r,
                        const struct ZEPH_Transport_Address *destination, uint32_t destinationPort, bool multicast,
                        bool wan, struct sockaddr_in6 *address, socklen_t *length, int32_t *connected) noexcept
{
    const bool keepable = !multicast && !wan && view != nullptr;
    PreparedUnicast *kept = &tls_preparedUnicast;
    *connected = -1;
    unsigned char target[16];
    uint32_t port = 0;
    if (multicast) {
        memcpy(target, destination->network_ordered_value, 16);
    } else if (wan) {
        if (!wanSendTargetOf(me, view, r, destination, destinationPort, target, &port)) {
            return false;
        }
    } else if (!prepareUnicastDestination(me, view, destination, target)) {
        return false;
    }
    if (!wan && !mapDestinationPort(me, destinationPort, &port)) {
        return false;
    }
    *length = fillSockaddr(me, address, target, port);
    if (keepable) {
        *connected = connectedSocketOf(me, view, *address, *length, false);
        kept->viewGeneration = view->generation;
        kept->rtpsPort = destinationPort;
        memcpy(kept->destination, destination->network_ordered_value, 16);
        kept->address = *address;
        kept->length = *length;
        kept->connected = *connected >= 0 ? *connected : -2;
    }
    return true;
}

/* A unicast send of the resource: through the destination's connected
 * socket (connected, -1 none) when the resource sends on the transport's
 * unicast socket, else on the resource's socket with the address. A
 * connected socket reports a port-unreachable answer to an earlier
 * datagram by failing the next send with ECONNREFUSED, that datagram not
 * sent: it goes again unconnected, which is how it would have gone without
 * the connected socket. -1 (errno set) on failure. */
int64_t sendUnicast(struct ZEPH_Transport_UDP *me, const struct ZEPH_Transport_UDP_SendResource_t *r, int32_t connected,
                    struct msghdr *message) noexcept
{
    const bool shared = r->socket == -2;
    if (shared && connected >= 0) {
        /* The message without its address for the connected socket, and
         * with it again for the unconnected retry. */
        void *const name = message->msg_name;
        const socklen_t nameLength = message->msg_namelen;
        message->msg_name = nullptr;
        message->msg_namelen = 0;
        const int64_t n = ORXOsapiSocket_sendMessage(connected, message, 0);
        message->msg_name = name;
        message->msg_namelen = nameLength;
        if (n >= 0 || errno != ECONNREFUSED) {
            return n;
        }
    }
    const int32_t s = shared ? __atomic_load_n(&me->_unisocket, __ATOMIC_ACQUIRE) : r->socket;
    return s >= 0 ? ORXOsapiSocket_sendMessage(s, message, 0) : -1;
}

/* The debug line of a message sent (its gate tested by the caller, so that
 * a send with the line masked off pays no call). */
[[gnu::noinline]] void logSent(const struct ZEPH_Transport_UDP *me, const struct sockaddr_in6 &address, size_t length,
                               uint32_t destinationPort, struct VRAKWorker *worker) noexcept
{
    if (isV6(me)) {
        uint32_t w[4];
        memcpy(w, &address.sin6_addr, 16);
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_DEBUG, SEND_SUB, worker, SEND_METHOD, ORX_LOG_SENDING_TEMPLATE,
                                   "%zu bytes from %s to %#X:%#X:%#X:%#X|%d\n", length,
                                   ZEPH_Transport_UDP_workerName(worker), w[0], w[1], w[2], w[3], (int)destinationPort);
    } else {
        uint32_t w;
        memcpy(&w, &reinterpret_cast<const struct sockaddr_in *>(&address)->sin_addr, 4);
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_DEBUG, SEND_SUB, worker, SEND_METHOD, ORX_LOG_SENDING_TEMPLATE,
                                   "%zu bytes from %s to %#X:%d\n", length, ZEPH_Transport_UDP_workerName(worker), w,
                                   (int)destinationPort);
    }
}

/* Sends the gathered message on each socket that is not -1: the bytes the
 * system reports sent, summed; *attempted gets the number of sockets tried. */
uint64_t sendToMultipleSockets(const int32_t *sockets, int32_t count, struct msghdr *message, int32_t *attempted,
                               struct VRAKWorker *worker) noexcept
{
    *attempted = 0;
    if (sockets == nullptr) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SEND_SUB, worker, SEND_METHOD, ORX_LOG_ANY_s, "No sockets to send\n");
        return 0;
    }
    uint64_t sent = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (sockets[i] == -1) {
            continue;
        }
        ++*attempted;
        const int64_t n = ORXOsapiSocket_sendMessage(sockets[i], message, 0);
        if (n < 0) {
            const int err = errno;
            char text[ERROR_TEXT_SIZE];
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, SEND_SUB, worker, SEND_METHOD,
                                       ORX_LOG_FAILED_TO_SEND_TEMPLATE, "OS sendmsg() failure with error %#X:%s\n",
                                       (unsigned)err, ORXOsapiUtility_getErrorString(text, sizeof(text), err));
            continue;
        }
        sent += (uint64_t)n;
    }
    return sent;
}

void setSocketPriority(struct ZEPH_Transport_UDP *me, int32_t socket, int32_t value, const char *method) noexcept
{
    if (isV6(me)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, SEND_SUB, nullptr, method, ORX_LOG_ANY_FAILURE_s,
                              "socket priority disabled for IPv6");
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, SEND_SUB, nullptr, method, ORX_LOG_ANY_s, "set priority failed");
        return;
    }
    const int tos = value;
    if (setsockopt(socket, IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) != 0) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, SEND_SUB, nullptr, method,
                              ZEPH_TRANSPORT_LOG_UDP_SETSOCKOPT_FAILURE_sX, "TOS", (unsigned)errno);
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, SEND_SUB, nullptr, method, ORX_LOG_ANY_s, "set priority failed");
    }
}

void warnOption(const char *option, int err) noexcept
{
    ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, SEND_SUB, nullptr, CREATE_METHOD,
                          ZEPH_TRANSPORT_LOG_UDP_SETSOCKOPT_FAILURE_sX, option, (unsigned)err);
}

/* The transport's multicast send sockets, one slot per interface (semaphore
 * held); the first multicast interface becomes the unicast socket's. */
bool assertMulticastSendSockets(struct ZEPH_Transport_UDP *me) noexcept
{
    if (me->_multisocket != nullptr || !me->_property.multicast_enabled || me->_interfaceCount == 0) {
        return true;
    }
    struct ZEPH_Transport_UDP_SocketArray *array = ZEPH_Transport_UDP_allocateSocketArray(me, me->_interfaceCount);
    if (array == nullptr) {
        return false;
    }
    bool first = true;
    for (int32_t i = 0; i < me->_interfaceCount; ++i) {
        if (!ZEPH_Transport_UDP_interfaceCanMulticast(&me->_interfaces[i])) {
            continue;
        }
        array->sockets[i] = ZEPH_Transport_UDP_createMulticastSendSocket(me, &me->_interfaces[i], -1);
        if (array->sockets[i] == -1) {
            for (int32_t k = 0; k < i; ++k) {
                me->_socketFactory->destroy_socket(me->_socketFactory, array->sockets[k]);
            }
            ZEPH_Transport_UDP_recycleSocketArray(me, array);
            return false;
        }
        if (first) {
            first = false;
            const ZEPH_Transport_IP_Interface_t &iface = me->_interfaces[i];
            int rc;
            if (isV6(me)) {
                const unsigned int index = iface.index;
                rc = setsockopt(me->_unisocket, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof(index));
            } else {
                struct ip_mreqn mreq {};
                memcpy(&mreq.imr_address, &iface.address.network_ordered_value[12], 4);
                mreq.imr_ifindex = (int)iface.index;
                rc = setsockopt(me->_unisocket, IPPROTO_IP, IP_MULTICAST_IF, &mreq, sizeof(mreq));
            }
            if (rc != 0) {
                warnOption("MULTICAST_IF", errno);
            }
        }
    }
    me->_multisocket = array->sockets;
    me->_multisocketCount = array->count;
    array->sockets = nullptr;
    array->count = 0;
    ZEPH_Transport_UDP_recycleSocketArray(me, array);
    return true;
}

bool assertSendSockets(struct ZEPH_Transport_UDP *me) noexcept
{
    if (!ZEPH_Transport_UDP_assertUnisocket(me, 0)) {
        return false;
    }
    const bool hadMulticast = me->_multisocket != nullptr;
    if (!assertMulticastSendSockets(me)) {
        return false;
    }
    if (me->_sendView == nullptr || (!hadMulticast && me->_multisocket != nullptr)) {
        return ZEPH_Transport_UDP_publishSendView(me) != 0;
    }
    return true;
}

void destroySocketArray(struct ZEPH_Transport_UDP *me, struct ZEPH_Transport_UDP_SocketArray *a,
                        const char *what) noexcept
{
    if (a == nullptr) {
        return;
    }
    for (int32_t i = 0; i < a->count; ++i) {
        if (a->sockets[i] != -1 && !me->_socketFactory->destroy_socket(me->_socketFactory, a->sockets[i])) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, DESTROY_METHOD, ORX_LOG_DESTRUCTION_FAILURE_s,
                                  what);
        }
    }
    ZEPH_Transport_UDP_recycleSocketArray(me, a);
}

void freeResource(struct ZEPH_Transport_UDP *me, struct ZEPH_Transport_UDP_SendResource_t *r) noexcept
{
    if (r->socket >= 0 && r->socket != me->_unisocket) {
        me->_socketFactory->destroy_socket(me->_socketFactory, r->socket);
    }
    destroySocketArray(me, r->multicastSockets, "multicast socket");
    ORXOsapiHeap_freeStructure(r);
}

/* Sends the 16-byte address-resolution ping to a unicast destination. */
bool sendArpPing(struct ZEPH_Transport_UDP *me, const struct ZEPH_Transport_UDP_SendResource_t *r,
                 const struct ZEPH_Transport_Address *destination, uint32_t rtpsPort) noexcept
{
    const uint32_t token = ZEPH_Transport_UDP_enterSend(me);
    const struct ZEPH_Transport_UDP_SendView *view = __atomic_load_n(&me->_sendView, __ATOMIC_ACQUIRE);
    unsigned char target[16];
    uint32_t port = 0;
    bool ok = true;
    if (prepareUnicastDestination(me, view, destination, target) && mapDestinationPort(me, rtpsPort, &port)) {
        struct sockaddr_in6 address;
        const socklen_t length = fillSockaddr(me, &address, target, port);
        const int32_t s = r->socket == -2 ? me->_unisocket : r->socket;
        const ssize_t n =
            sendto(s, ARP_PING, sizeof(ARP_PING), 0, reinterpret_cast<struct sockaddr *>(&address), length);
        if (n != (ssize_t)sizeof(ARP_PING)) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_LOCAL, SEND_SUB, nullptr, CREATE_METHOD,
                                       ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "Ping to populate ARP tables");
            ok = false;
        }
    }
    ZEPH_Transport_UDP_leaveSend(me, token);
    return ok;
}

} // namespace

/* ---- Grace period and snapshots ---------------------------------------------- */

/* The epoch only picks which counter a send enters: the writer waits for
 * both counters in turn, each after a flip of the epoch, so a send that read
 * a stale epoch is still waited for, and the load is relaxed. The increment
 * stays sequentially consistent: it and the writer's exchange of the
 * published pointer, followed by the writer's load of the counter, form a
 * store-then-load pair on each side, and only a total order keeps both
 * sides from missing each other (the writer seeing no send while the send
 * loads the old pointer). The leave is a release, so that what the send
 * read of the old snapshot happens before the writer frees it. */
uint32_t ZEPH_Transport_UDP_enterSend(struct ZEPH_Transport_UDP *me) noexcept
{
    const uint32_t i = __atomic_load_n(&me->_sendEpoch, __ATOMIC_RELAXED) & 1u;
    __atomic_fetch_add(&me->_sendReaders[i], 1, __ATOMIC_SEQ_CST);
    return i;
}

void ZEPH_Transport_UDP_leaveSend(struct ZEPH_Transport_UDP *me, uint32_t token) noexcept
{
    __atomic_fetch_sub(&me->_sendReaders[token], 1, __ATOMIC_RELEASE);
}

void ZEPH_Transport_UDP_waitForSends(struct ZEPH_Transport_UDP *me) noexcept
{
    for (int phase = 0; phase < 2; ++phase) {
        const uint32_t i = __atomic_fetch_add(&me->_sendEpoch, 1u, __ATOMIC_SEQ_CST) & 1u;
        while (__atomic_load_n(&me->_sendReaders[i], __ATOMIC_SEQ_CST) != 0) {
            sched_yield();
        }
    }
}

void ZEPH_Transport_UDP_freeSendView(struct ZEPH_Transport_UDP *me, struct ZEPH_Transport_UDP_SendView *view) noexcept
{
    if (view == nullptr) {
        return;
    }
    const int32_t claimed = view->connectedClaimed;
    for (int32_t i = 0; i < (claimed < ZEPH_TRANSPORT_UDP_CONNECTED_MAX ? claimed : ZEPH_TRANSPORT_UDP_CONNECTED_MAX);
         ++i) {
        if (view->connected[i].ready && view->connected[i].socket >= 0) {
            me->_socketFactory->destroy_socket(me->_socketFactory, view->connected[i].socket);
        }
    }
    if (view->multisocket.sockets != nullptr) {
        ORXOsapiHeap_freeArray(view->multisocket.sockets);
    }
    if (view->interfaceAddresses != nullptr) {
        ORXOsapiHeap_freeArray(view->interfaceAddresses);
    }
    ORXOsapiHeap_freeStructure(view);
}

int32_t ZEPH_Transport_UDP_publishSendView(struct ZEPH_Transport_UDP *me) noexcept
{
    struct ZEPH_Transport_UDP_SendView *view = nullptr;
    bool ok = ORXOsapiHeap_allocateStructure(&view, struct ZEPH_Transport_UDP_SendView);
    if (ok && me->_multisocketCount > 0) {
        ok = ORXOsapiHeap_allocateArray(&view->multisocket.sockets, me->_multisocketCount, int32_t);
        if (ok) {
            view->multisocket.count = me->_multisocketCount;
            memcpy(view->multisocket.sockets, me->_multisocket, sizeof(int32_t) * (size_t)me->_multisocketCount);
        }
    }
    if (ok && me->_interfaceCount > 0) {
        ok = ORXOsapiHeap_allocateArray(&view->interfaceAddresses, me->_interfaceCount, struct ZEPH_Transport_Address);
        if (ok) {
            view->interfaceCount = me->_interfaceCount;
            for (int32_t i = 0; i < me->_interfaceCount; ++i) {
                view->interfaceAddresses[i] = me->_interfaces[i].address;
            }
        }
    }
    if (!ok) {
        ZEPH_Transport_UDP_freeSendView(me, view);
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, "ZEPH_Transport_UDP_publishSendView",
                              ORX_LOG_ANY_FAILURE_s, "send view");
        return 0;
    }
    view->localDeliveryAddress = me->_localDeliveryAddress;
    view->generation = g_sendViewGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
    struct ZEPH_Transport_UDP_SendView *old = __atomic_exchange_n(&me->_sendView, view, __ATOMIC_SEQ_CST);
    if (old != nullptr) {
        ZEPH_Transport_UDP_waitForSends(me);
        ZEPH_Transport_UDP_freeSendView(me, old);
    }
    return 1;
}

struct ZEPH_Transport_UDP_SocketArray *ZEPH_Transport_UDP_allocateSocketArray(struct ZEPH_Transport_UDP *me,
                                                                              int32_t n) noexcept
{
    (void)me;
    struct ZEPH_Transport_UDP_SocketArray *a = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&a, struct ZEPH_Transport_UDP_SocketArray)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, "ZEPH_Transport_UDP_allocateIntArray",
                              ORX_LOG_ANY_FAILURE_s, "allocateIntArray failed");
        return nullptr;
    }
    if (n > 0 && !ORXOsapiHeap_allocateArray(&a->sockets, n, int32_t)) {
        ORXOsapiHeap_freeStructure(a);
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, "ZEPH_Transport_UDP_allocateIntArray",
                              ORX_LOG_ANY_FAILURE_s, "allocateIntArray failed");
        return nullptr;
    }
    a->count = n;
    for (int32_t i = 0; i < n; ++i) {
        a->sockets[i] = -1;
    }
    return a;
}

void ZEPH_Transport_UDP_recycleSocketArray(struct ZEPH_Transport_UDP *,
                                           struct ZEPH_Transport_UDP_SocketArray *array) noexcept
{
    if (array == nullptr) {
        return;
    }
    if (array->sockets != nullptr) {
        ORXOsapiHeap_freeArray(array->sockets);
    }
    ORXOsapiHeap_freeStructure(array);
}

int32_t ZEPH_Transport_UDP_interfaceCanMulticast(const ZEPH_Transport_IP_Interface_t *iface) noexcept
{
    const uint32_t wanted = ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP | ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST;
    return (iface->flags & wanted) == wanted ? 1 : 0;
}

int32_t ZEPH_Transport_UDP_createMulticastSendSocket(struct ZEPH_Transport_UDP *me,
                                                     const ZEPH_Transport_IP_Interface_t *iface,
                                                     int32_t socketPriority) noexcept
{
    const int32_t s =
        me->_socketFactory->create_send_socket(me->_socketFactory, nullptr, me, &iface->address, &iface->index);
    if (s == -1) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, CREATE_METHOD, ORX_LOG_CREATION_FAILURE_s,
                              "multicast socket");
        ZEPH_Transport_Address_print(&iface->address, "interface address", 1);
        return -1;
    }
    if (socketPriority >= 0) {
        setSocketPriority(me, s, socketPriority, CREATE_METHOD);
    }
    return s;
}

int32_t ZEPH_Transport_UDP_assertUnisocket(struct ZEPH_Transport_UDP *me, uint32_t port) noexcept
{
    if (me->_unisocket != -1) {
        return 1;
    }
    uint16_t bound = (uint16_t)port;
    const int32_t s = me->_socketFactory->create_send_socket(me->_socketFactory, &bound, me, nullptr, nullptr);
    if (s == -1) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, "ZEPH_Transport_UDP_assertUnisocket",
                                   ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "default unicast socket (errno = %d)", errno);
        return 0;
    }
    if (me->_property.multicast_enabled) {
        /* Unblock datagrams to a group must not leave the host. */
        int rc;
        const int zero = 0;
        const int on = 1;
        if (isV6(me)) {
            rc = setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &zero, sizeof(zero));
        } else {
            const unsigned char ttl = 0;
            rc = setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
        }
        if (rc != 0) {
            warnOption("MULTICAST_TTL", errno);
        }
        if (isV6(me)) {
            rc = setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &on, sizeof(on));
        } else {
            const unsigned char loop = 1;
            rc = setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop));
        }
        if (rc != 0) {
            warnOption("MULTICAST_LOOPBACK on", errno);
        }
    }
    __atomic_store_n(&me->_unisocketPort, (uint32_t)bound, __ATOMIC_RELAXED);
    __atomic_store_n(&me->_unisocket, s, __ATOMIC_RELEASE);
    return 1;
}

extern "C" {

int32_t ZEPH_Transport_UDP_getAutoUdpPortForRtpsPort(const struct ZEPH_Transport_UDP *me, uint32_t *udpPort,
                                                     uint32_t rtpsPort) noexcept
{
    const int64_t port = (int64_t)rtpsPort + (int64_t)me->_property.port_offset;
    if (port < 0 || port > (int64_t)UDP_PORT_MAX) {
        ZEPH_TransportLog_paramMsg(
            ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, "ZEPH_Transport_UDP_getAutoUdpPortForRtpsPort",
            ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
            "The UDP port calculated from your configuration (%lld) is outside the valid UDP port "
            "range [0, %u]. Please check your Domain ID and wire_protocol.rtps_well_known_ports "
            "configuration.",
            (long long)port, UDP_PORT_MAX);
        return 0;
    }
    *udpPort = (uint32_t)port;
    return 1;
}

int32_t ZEPH_Transport_UDP_send(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_SendResource *resource,
                                const struct ZEPH_Transport_Address *destination, uint32_t destinationPort, int32_t,
                                const struct VRAKBuffer *buffers, int32_t bufferCount,
                                struct VRAKWorker *worker) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    const struct ZEPH_Transport_UDP_SendResource_t *r =
        static_cast<const struct ZEPH_Transport_UDP_SendResource_t *>(*resource);
    if (bufferCount < 0 || bufferCount > GATHER_MAX) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SEND_SUB, worker, SEND_METHOD, ORX_LOG_ANY_FAILURE_s,
                              "buffer count out of range");
        return 0;
    }
    const uint32_t token = ZEPH_Transport_UDP_enterSend(me);
    struct ZEPH_Transport_UDP_SendView *view = __atomic_load_n(&me->_sendView, __ATOMIC_ACQUIRE);
    struct sockaddr_in6 address;
    socklen_t addressLength = 0;
    int32_t connected = -1;
    bool multicast = false; /* a kept destination is unicast */
    if (!useKeptUnicast(me, view, destination, destinationPort, &address, &addressLength, &connected)) {
        multicast = destination != nullptr && ZEPH_Transport_Address_is_multicast(destination) != 0;
        if (!prepareSendAddress(me, view, r, destination, destinationPort, multicast, ZEPH_Transport_UDP_isWan(me),
                                &address, &addressLength, &connected)) {
            ZEPH_Transport_UDP_leaveSend(me, token);
            return 1;
        }
    }
    struct iovec iov[GATHER_MAX > 64 ? 64 : GATHER_MAX];
    struct iovec *vectors = iov;
    struct iovec *heapVectors = nullptr;
    if (bufferCount > (int32_t)(sizeof(iov) / sizeof(iov[0]))) {
        /* Beyond the property's usual count: rare, so the one allocation
         * of the send path lives here. */
        if (!ORXOsapiHeap_allocateArray(&heapVectors, bufferCount, struct iovec)) {
            ZEPH_Transport_UDP_leaveSend(me, token);
            return 0;
        }
        vectors = heapVectors;
    }
    size_t length = 0;
    for (int32_t i = 0; i < bufferCount; ++i) {
        vectors[i].iov_base = buffers[i].pointer;
        vectors[i].iov_len = buffers[i].length > 0 ? (size_t)buffers[i].length : 0;
        length += vectors[i].iov_len;
    }
    struct msghdr message {};
    message.msg_name = &address;
    message.msg_namelen = addressLength;
    message.msg_iov = vectors;
    message.msg_iovlen = (size_t)bufferCount;
    uint64_t sent = 0;
    int32_t sockets = 1;
    if (multicast) {
        const struct ZEPH_Transport_UDP_SocketArray *own = __atomic_load_n(&r->multicastSockets, __ATOMIC_ACQUIRE);
        const struct ZEPH_Transport_UDP_SocketArray *set =
            own != nullptr ? own : (view != nullptr ? &view->multisocket : nullptr);
        sent = sendToMultipleSockets(set != nullptr ? set->sockets : nullptr, set != nullptr ? set->count : 0, &message,
                                     &sockets, worker);
    } else {
        const int64_t n = sendUnicast(me, r, connected, &message);
        if (n < 0) {
            const int err = errno;
            char text[ERROR_TEXT_SIZE];
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, SEND_SUB, worker, SEND_METHOD,
                                       ORX_LOG_FAILED_TO_SEND_TEMPLATE, "OS sendmsg() failure with error %#X:%s\n",
                                       (unsigned)err, ORXOsapiUtility_getErrorString(text, sizeof(text), err));
        } else {
            sent = (uint64_t)n;
        }
    }
    ZEPH_Transport_UDP_leaveSend(me, token);
    const uint64_t expected = (uint64_t)length * (uint64_t)sockets;
    ZEPH_Transport_UDP_countTraffic(me, 1, destinationPort, sent, (uint64_t)sockets);
    if (me->_property.gather_detailed_statistics || me->_property.ignore_own_participant_messages) {
        ZEPH_Transport_UDP_parseMessageI(&me->_statistics, nullptr, buffers, bufferCount, &me->_property, sent,
                                         (uint64_t)sockets, destinationPort, 1);
    }
    if (heapVectors != nullptr) {
        ORXOsapiHeap_freeArray(heapVectors);
    }
    if (sent != expected || (multicast && sockets == 0)) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, SEND_SUB, worker, SEND_METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                   "Message with %zu bytes over %d interface(s). Total bytes sent: "
                                   "%zu. Total bytes to send: %zu.\n",
                                   length, sockets, (size_t)sent, (size_t)expected);
        return 0;
    }
    if (ORXLog_isOn(ZEPH_Transport_Log_g_instrumentationMask, ZEPH_Transport_Log_g_submoduleMask, ORX_LOG_BIT_DEBUG,
                    SEND_SUB, worker)) {
        logSent(me, address, length, destinationPort, worker);
    }
    return 1;
}

int32_t ZEPH_Transport_UDP_create_sendresource_srEA(struct ZEPH_Transport_Plugin *self,
                                                    ZEPH_Transport_SendResource *resourceOut,
                                                    const struct ZEPH_Transport_Address *destination,
                                                    uint32_t destinationPort, int32_t transportPriority) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    *resourceOut = nullptr;
    const bool multicast = ZEPH_Transport_UDP_isMulticast(destination) != 0;
    if (isV6(me) && !me->_property.enable_v4mapped &&
        ZEPH_Transport_UDP_isIPv4MappedAddress(destination->network_ordered_value)) {
        return 0;
    }
    if ((multicast && !me->_property.multicast_enabled) || (!multicast && !me->_property.unicast_enabled)) {
        return 0;
    }
    struct ZEPH_Transport_UDP_SendResource_t *r = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&r, struct ZEPH_Transport_UDP_SendResource_t)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, CREATE_METHOD,
                              ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                              (int)sizeof(struct ZEPH_Transport_UDP_SendResource_t));
        return 0;
    }
    r->socket = -1;
    r->socketPriority = -1;
    r->destination = *destination;
    r->destinationPort = (int32_t)destinationPort;
    r->priority = transportPriority;
    const bool wan = ZEPH_Transport_UDP_isWan(me);
    if (!takeSendSemaphore(me, CREATE_METHOD)) {
        ORXOsapiHeap_freeStructure(r);
        return 0;
    }
    if (wan) {
        ZEPH_Transport_UDP_wanAdoptUnisocket(me);
    }
    bool ok = assertSendSockets(me);
    if (!ok) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, CREATE_METHOD,
                                   ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Unisocket");
    }
    if (ok && wan) {
        /* Every WAN send leaves through the shared unicast socket, so that
         * the NAT binding the pings keep open serves the data too. */
        r->socket = -2;
        r->socketPort = me->_unisocketPort;
        if (transportPriority != 0) {
            r->socketPriority = 0;
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, SEND_SUB, nullptr, CREATE_METHOD,
                                       ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s", "transport priority for udpv4_wan");
        }
        ok = ZEPH_Transport_UDP_wanSetUpSendResource(me, r) != 0;
    } else if (ok && transportPriority != 0) {
        r->socketPriority = me->_property.transport_priority_mask != 0
                                ? ZEPH_Transport_UDP_map_transport_priority(&me->_property, transportPriority)
                                : 0;
        if (multicast) {
            r->multicastSockets = ZEPH_Transport_UDP_allocateSocketArray(me, me->_interfaceCount);
            ok = r->multicastSockets != nullptr;
            bool any = false;
            for (int32_t i = 0; ok && i < me->_interfaceCount; ++i) {
                if (!ZEPH_Transport_UDP_interfaceCanMulticast(&me->_interfaces[i])) {
                    continue;
                }
                any = true;
                r->multicastSockets->sockets[i] = ZEPH_Transport_UDP_createMulticastSendSocket(
                    me, &me->_interfaces[i], me->_property.transport_priority_mask != 0 ? r->socketPriority : -1);
                ok = r->multicastSockets->sockets[i] != -1;
            }
            if (ok && !any) {
                ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, CREATE_METHOD, ORX_LOG_ANY_s,
                                      "No interface found enabled for multicast.");
                ok = false;
            }
        } else {
            uint16_t port = 0;
            r->socket = me->_socketFactory->create_send_socket(me->_socketFactory, &port, me, nullptr, nullptr);
            r->socketPort = port;
            if (r->socket == -1) {
                ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SEND_SUB, nullptr, CREATE_METHOD, ORX_LOG_CREATION_FAILURE_s,
                                      "socket");
                ok = false;
            } else if (me->_property.transport_priority_mask != 0) {
                setSocketPriority(me, r->socket, r->socketPriority, CREATE_METHOD);
            }
        }
        if (ok) {
            if (me->_lowestPriority == -1 || r->socketPriority < me->_lowestPriority) {
                me->_lowestPriority = r->socketPriority;
            }
            if (me->_highestPriority == -1 || r->socketPriority > me->_highestPriority) {
                me->_highestPriority = r->socketPriority;
            }
        }
    } else if (ok) {
        if (!multicast) {
            r->socket = -2;
            r->socketPort = me->_unisocketPort;
        }
    }
    if (ok && multicast) {
        VRAKInlineList_addNodeToFrontEA(&me->_multicastSendResources, &r->node);
    }
    giveSendSemaphore(me, CREATE_METHOD);
    if (!ok) {
        freeResource(me, r);
        return 0;
    }
    if (me->_property.send_ping && !multicast && !sendArpPing(me, r, destination, destinationPort)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, SEND_SUB, nullptr, CREATE_METHOD, ORX_LOG_ANY_FAILURE_s, "send ping");
    }
    if (wan) {
        char text[72] = "";
        ZEPH_Transport_UDPv4_WAN_Address_toStringI(destination, text, (int32_t)sizeof(text));
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_LOCAL, SEND_SUB, nullptr, CREATE_METHOD, ORX_LOG_CREATE_TEMPLATE,
                                   "Created send resource for %s:%d\n", text, (int)destinationPort);
        *resourceOut = r;
        return 1;
    }
    uint32_t word = 0;
    memcpy(&word, &destination->network_ordered_value[12], 4);
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_LOCAL, SEND_SUB, nullptr, CREATE_METHOD, ORX_LOG_CREATE_TEMPLATE,
                               "Created send resource for %#X:%d\n", ntohl(word), (int)destinationPort);
    *resourceOut = r;
    return 1;
}

int32_t ZEPH_Transport_UDP_share_sendresource_srEA(struct ZEPH_Transport_Plugin *self,
                                                   const ZEPH_Transport_SendResource *resource,
                                                   const struct ZEPH_Transport_Address *destination,
                                                   uint32_t destinationPort, int32_t transportPriority) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    const struct ZEPH_Transport_UDP_SendResource_t *r =
        static_cast<const struct ZEPH_Transport_UDP_SendResource_t *>(*resource);
    const bool multicast = ZEPH_Transport_UDP_isMulticast(destination) != 0;
    if (r->priority != transportPriority || multicast != (ZEPH_Transport_UDP_isMulticast(&r->destination) != 0)) {
        return 0;
    }
    if (ZEPH_Transport_UDP_isWan(me)) {
        return !multicast
                   ? ZEPH_Transport_UDP_wanShareSendResource(
                         me, const_cast<struct ZEPH_Transport_UDP_SendResource_t *>(r), destination, destinationPort, 1)
                   : 0;
    }
    if (isV6(me) && !me->_property.enable_v4mapped &&
        ZEPH_Transport_UDP_isIPv4MappedAddress(destination->network_ordered_value)) {
        return 0;
    }
    if (!multicast) {
        if (!me->_property.unicast_enabled || (transportPriority != 0 && r->socket == -2)) {
            return 0;
        }
        if (me->_property.send_ping && !sendArpPing(me, r, destination, destinationPort)) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, SEND_SUB, nullptr, "ZEPH_Transport_UDP_share_sendresource_srEA",
                                  ORX_LOG_ANY_FAILURE_s, "send ping");
        }
        return 1;
    }
    return me->_property.multicast_enabled && (transportPriority == 0 || r->multicastSockets != nullptr) ? 1 : 0;
}

void ZEPH_Transport_UDP_destroy_sendresource_srEA(struct ZEPH_Transport_Plugin *self,
                                                  ZEPH_Transport_SendResource *resource) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    struct ZEPH_Transport_UDP_SendResource_t *r = static_cast<struct ZEPH_Transport_UDP_SendResource_t *>(*resource);
    if (r == nullptr) {
        return;
    }
    if (ZEPH_Transport_UDP_isWan(me) && ZEPH_Transport_UDP_isMulticast(&r->destination) == 0) {
        if (!ZEPH_Transport_UDP_wanTearDownSendResource(me, r, 1)) {
            return; /* the lock failed: the resource stays as it is */
        }
    } else if (VRAKInlineListNode_getList(&r->node) != nullptr && takeSendSemaphore(me, DESTROY_METHOD)) {
        VRAKInlineList_removeNodeEA(&me->_multicastSendResources, &r->node);
        giveSendSemaphore(me, DESTROY_METHOD);
    }
    freeResource(me, r);
    ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, SEND_SUB, nullptr, DESTROY_METHOD, ORX_LOG_ANY_s,
                          "Deleted send resource\n");
    *resource = nullptr;
}

} // extern "C"
