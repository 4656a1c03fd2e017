/* The receive path of the UDP core: receive resources, the receive loop
 * with its filtering of unblock datagrams and pings, and unblocking.
 *
 * Records: ZEPH_Transport_UDP_RecvResource_t (Udp_impl.h), owned by the
 * caller of the slots and listed in the transport's unicast or multicast
 * receive list (under the semaphore) so that interface changes can move its
 * group memberships.
 *
 * Threads: one thread receives on a resource at a time; unblock runs on
 * another and reaches it only through the resource's unblock flag (atomic)
 * and an unblock datagram sent to the resource's port: the 16-byte identity
 * of the transport, which the receive loop recognises and turns into -1.
 */
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/socket/Socket.h"
#include "osapi/utility/Environment.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"
#include "transport/udp/Udp_impl.h"

namespace {

constexpr uint32_t RECEIVE_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;
const char *const RECEIVE_METHOD = "ZEPH_Transport_UDP_receive_rEA";
const char *const RECV_CREATE_METHOD = "ZEPH_Transport_UDP_create_recvresource_rrEA";
const char *const RECV_DESTROY_METHOD = "ZEPH_Transport_UDP_destroy_recvresource_rrEA";
const char *const SHARE_METHOD = "ZEPH_Transport_UDP_share_recvresource_rrEA";
const char *const UNBLOCK_METHOD = "ZEPH_Transport_UDP_sendUnblockMessage";
using zeph::transport::detail::ERROR_TEXT_SIZE;
constexpr size_t ADDRESS_TEXT_SIZE = 64;

using zeph::transport::detail::udpOf;

// The slot holds the record that create stored there, or null once destroy has cleared it; destroy
// tests for that before using the result.
struct ZEPH_Transport_UDP_RecvResource_t *resourceOf(const ZEPH_Transport_RecvResource *r) noexcept
{
    return static_cast<struct ZEPH_Transport_UDP_RecvResource_t *>(*r);
}

using zeph::transport::detail::isV6;

// Takes or gives the semaphore that guards the receive lists and the interface table. A false
// result from a take means it is not held, so the caller must skip both the guarded work and the
// give; destroy alone goes on without it and remembers that in a flag.
bool withSemaphore(struct ZEPH_Transport_UDP *me, const char *method, bool take) noexcept
{
    const int32_t status =
        take ? ORXOsapiSemaphore_take(me->_semaphore, nullptr) : ORXOsapiSemaphore_give(me->_semaphore);
    if (status != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, RECEIVE_SUB, nullptr, method,
                              take ? ORX_LOG_MUTEX_TAKE_FAILURE : ORX_LOG_MUTEX_GIVE_FAILURE);
        return false;
    }
    return true;
}

/* The sender as text (dotted IPv4, or eight groups of four hex digits) and
 * its port. */
uint32_t senderText(const struct ZEPH_Transport_UDP *me, const struct sockaddr_in6 &from, char *out,
                    size_t size) noexcept
{
    // The record keeps one sockaddr_in6 for both families, being the larger, and the class tells
    // which layout the system wrote into it. The IPv6 text is at most 39 characters, 8 groups of 4
    // digits and 7 colons, so 64 bytes are enough.
    if (isV6(me)) {
        const unsigned char *b = from.sin6_addr.s6_addr;
        snprintf(out, size, "%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X", b[0], b[1], b[2],
                 b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        return ntohs(from.sin6_port);
    }
    const struct sockaddr_in &v4 = reinterpret_cast<const struct sockaddr_in &>(from);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&v4.sin_addr);
    snprintf(out, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return ntohs(v4.sin_port);
}

void emptyMessage(struct ZEPH_Transport_Message *message) noexcept
{
    message->buffer.length = 0;
    message->loan_handle = ZEPH_TRANSPORT_MESSAGE_LOAN_NONE;
    message->source_tag = nullptr;
}

// Frees memory only: the caller has to unlink the record and close its socket first. create also
// comes here before sharedPorts is allocated, which requires that a new structure starts with a
// null there.
void freeResource(struct ZEPH_Transport_UDP_RecvResource_t *r) noexcept
{
    if (r->sharedPorts != nullptr) {
        ORXOsapiHeap_freeArray(r->sharedPorts);
    }
    ORXOsapiHeap_freeStructure(r);
}

/* A short datagram that is neither our unblock nor a ping: counted, and the
 * warning (with how many were not reported) at most once a second. */
void reportUnknown(struct ZEPH_Transport_UDP *me, const struct ZEPH_Transport_UDP_RecvResource_t *r,
                   struct VRAKWorker *worker) noexcept
{
    uint64_t suppressed = 0;
    // A false result ends the report with just the count made. When it is true, suppressed holds
    // how many reports were held back since the last one, logged as a second line if not zero.
    if (!ZEPH_Transport_UDP_countUnknownDatagram(me, &suppressed)) {
        return;
    }
    char text[ADDRESS_TEXT_SIZE];
    const uint32_t port = senderText(me, r->sourceAddress, text, sizeof(text));
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, RECEIVE_SUB, worker, RECEIVE_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                               "%s on port %d from host %s port %u.\n", "got unknown message", (int)r->port, text,
                               port);
    if (suppressed > 0) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, RECEIVE_SUB, worker, RECEIVE_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                   "%llu more unknown short datagrams since the last report.\n",
                                   (unsigned long long)suppressed);
    }
}

/* The debug trace of a delivered datagram: the sender's address words as
 * stored and its port. */
void traceDelivered(const struct ZEPH_Transport_UDP *me, const struct ZEPH_Transport_UDP_RecvResource_t *r, int length,
                    struct VRAKWorker *worker) noexcept
{
    /* The masks first: with the line off a datagram costs this test alone. */
    if (!ORXLog_isOn(ZEPH_Transport_Log_g_instrumentationMask, ZEPH_Transport_Log_g_submoduleMask, ORX_LOG_BIT_DEBUG,
                     RECEIVE_SUB, worker)) {
        return;
    }
    if (isV6(me)) {
        uint32_t w[4];
        memcpy(w, r->sourceAddress.sin6_addr.s6_addr, 16);
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_DEBUG, RECEIVE_SUB, worker, RECEIVE_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                   "%s received %d bytes to %#X:%#X:%#X:%#X|%d\n",
                                   ZEPH_Transport_UDP_workerName(worker), length, w[0], w[1], w[2], w[3],
                                   (int)ntohs(r->sourceAddress.sin6_port));
        return;
    }
    const struct sockaddr_in &v4 = reinterpret_cast<const struct sockaddr_in &>(r->sourceAddress);
    uint32_t w;
    memcpy(&w, &v4.sin_addr, 4);
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_DEBUG, RECEIVE_SUB, worker, RECEIVE_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                               "%s received %d bytes from %#X|%d\n", ZEPH_Transport_UDP_workerName(worker), length, w,
                               (int)ntohs(v4.sin_port));
}

} // namespace

// Wakes a receiver by sending it the transport's identity: to the multicast group if one is given,
// and to the loopback address in either case. port is the bound UDP port in host order. A failed
// send makes the result 0 only when reportFailures is set; if the shared socket is needed and
// cannot be made, the result is 0 regardless.
int32_t ZEPH_Transport_UDP_sendUnblockMessage(struct ZEPH_Transport_UDP *me, const struct ZEPH_Transport_Address *group,
                                              uint32_t port, int32_t reportFailures) noexcept
{
    // The socket is made on first need. This test runs without the semaphore, which is then taken
    // for the creation; share accordingly calls this function before it takes the semaphore
    // itself.
    if (__atomic_load_n(&me->_unisocket, __ATOMIC_ACQUIRE) == -1) {
        bool made = false;
        if (withSemaphore(me, UNBLOCK_METHOD, true)) {
            made = ZEPH_Transport_UDP_assertUnisocket(me, 0) != 0;
            withSemaphore(me, UNBLOCK_METHOD, false);
        }
        if (!made) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, RECEIVE_SUB, nullptr, UNBLOCK_METHOD,
                                       ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Unisocket");
            return 0;
        }
    }
    const int32_t s = me->_auxSocket != -1 ? me->_auxSocket : __atomic_load_n(&me->_unisocket, __ATOMIC_ACQUIRE);
    struct sockaddr_in6 to {};
    socklen_t length;
    unsigned char loopback[16] = {};
    if (isV6(me)) {
        loopback[15] = 1;
    } else {
        loopback[12] = 127;
        loopback[15] = 1;
    }
    // A null group leaves the first target empty and the loop skips it. If the send to the group
    // fails, the loopback send is still tried.
    const unsigned char *targets[2] = {group != nullptr ? group->network_ordered_value : nullptr, loopback};
    const char *what[2] = {"Message to unblock multicast receive resource",
                           "Message to unblock unicast receive resource"};
    int32_t result = 1;
    for (int k = 0; k < 2; ++k) {
        if (targets[k] == nullptr) {
            continue;
        }
        memset(&to, 0, sizeof(to));
        if (isV6(me)) {
            to.sin6_family = AF_INET6;
            to.sin6_port = htons((uint16_t)port);
            memcpy(&to.sin6_addr, targets[k], 16);
            length = sizeof(struct sockaddr_in6);
        } else {
            struct sockaddr_in *v4 = reinterpret_cast<struct sockaddr_in *>(&to);
            v4->sin_family = AF_INET;
            v4->sin_port = htons((uint16_t)port);
            memcpy(&v4->sin_addr, targets[k] + 12, 4);
            length = sizeof(struct sockaddr_in);
        }
        const ssize_t n = sendto(s, me->_unblockIdentity, sizeof(me->_unblockIdentity), 0,
                                 reinterpret_cast<struct sockaddr *>(&to), length);
        if (n != (ssize_t)sizeof(me->_unblockIdentity) && reportFailures) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, RECEIVE_SUB, nullptr, UNBLOCK_METHOD,
                                       ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", what[k]);
            result = 0;
        }
    }
    return result;
}

int32_t ZEPH_Transport_UDP_sendReceiveResourceUnblockMessage(struct ZEPH_Transport_UDP *me,
                                                             struct ZEPH_Transport_UDP_RecvResource_t *r,
                                                             struct VRAKWorker *worker) noexcept
{
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_DEBUG, RECEIVE_SUB, worker, UNBLOCK_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                               "%s signalling %#X\n", ZEPH_Transport_UDP_workerName(worker), r->port);
    // Passes the bound port, not the RTPS port it was derived from, as the datagram has to reach
    // the socket. The group is handed over only for a multicast resource; create does not fill it
    // in for a unicast one.
    if (!ZEPH_Transport_UDP_sendUnblockMessage(me, r->multicast ? &r->group : nullptr, r->port, 1)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, RECEIVE_SUB, worker, UNBLOCK_METHOD, ORX_LOG_ANY_FAILURE_s,
                              "send_unblock_message");
        return 0;
    }
    return 1;
}

extern "C" {

// Reads until a datagram is worth delivering or the wait has to end. It returns 1 with the
// message, 1 with length 0 when nothing was read, 1 with length -1 when there is no socket, 0 on
// an error and -1 when unblocked. Oversized and unknown datagrams, pings and binding pings stay
// inside the loop. The payload stays in the caller's buffer, so it is valid only until that buffer
// is reused.
int32_t ZEPH_Transport_UDP_receive_rEA(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_Message *message,
                                       const struct VRAKBuffer *buffer, const ZEPH_Transport_RecvResource *resource,
                                       struct VRAKWorker *worker) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    struct ZEPH_Transport_UDP_RecvResource_t *r = resourceOf(resource);
    /* A WAN send resource may turn this resource's socket into the shared
     * one (-2) meanwhile: the same descriptor either way. */
    const int32_t own = __atomic_load_n(&r->socket, __ATOMIC_ACQUIRE);
    // -2 marks a resource that receives on the transport's shared unicast socket. The descriptor
    // is looked up once, before the loop, and used for each pass.
    const int32_t s = own == -2 ? __atomic_load_n(&me->_unisocket, __ATOMIC_ACQUIRE) : own;
    const bool polled = (me->_property.parent.properties_bitmap & ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED) != 0;
    for (;;) {
        if (!polled) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_DEBUG, RECEIVE_SUB, worker, RECEIVE_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                       "%s blocking on %#X\n", ZEPH_Transport_UDP_workerName(worker), r->port);
        }
        // A negative length cast to size_t below would announce an enormous buffer to the system,
        // so it is refused before the read.
        if (buffer->length < 0) {
            emptyMessage(message);
            return 0;
        }
        message->buffer.pointer = buffer->pointer;
        ssize_t length = -1;
        if (s >= 0) {
            uint32_t addressLength = isV6(me) ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
            /* MSG_TRUNC reports a datagram's real length, so one that did
             * not fit is seen and dropped rather than handed on cut short. */
            length = (ssize_t)ORXOsapiSocket_receiveFrom(s, buffer->pointer, (size_t)buffer->length, MSG_TRUNC,
                                                         reinterpret_cast<struct sockaddr *>(&r->sourceAddress),
                                                         &addressLength);
        }
        // Saved at once, because logging and other calls on the way may change errno. With no
        // descriptor the value is stale, but the s < 0 branch returns before it is read.
        const int err = errno;
        // Tested ahead of the read's outcome, so an unblock wins over data and errors alike; a
        // datagram read in this pass is not delivered. The flag is cleared here, yet the unblock
        // datagram may still be queued, and a later call then returns -1 for it as well.
        if (__atomic_load_n(&r->unblockRequested, __ATOMIC_ACQUIRE)) {
            __atomic_store_n(&r->unblockRequested, 0, __ATOMIC_RELEASE);
            emptyMessage(message);
            message->buffer.pointer = buffer->pointer;
            return -1;
        }
        if (length < 0) {
            emptyMessage(message);
            message->buffer.pointer = buffer->pointer;
            if (s < 0) {
                message->buffer.length = -1;
                return 1;
            }
            if (err == EAGAIN || err == EWOULDBLOCK) {
                return 1;
            }
            if (err == ECONNREFUSED || err == EINTR) {
                /* A port-unreachable report of an earlier send (the system's
                 * form of a connection reset), or a signal. */
                return err == EINTR ? 1 : 0;
            }
            char text[ERROR_TEXT_SIZE];
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, RECEIVE_SUB, worker, RECEIVE_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                       "recvfrom() errno  %#X: %s", (unsigned)err,
                                       ORXOsapiUtility_getErrorString(text, sizeof(text), err));
            return 0;
        }
        // With a 1400-byte buffer and a 2000-byte datagram the system fills 1400 bytes but reports
        // 2000, and this test catches it. A datagram of exactly 1400 is kept. The counter can be
        // relaxed as it orders no other data.
        if (length > (ssize_t)buffer->length) {
            __atomic_fetch_add(&me->_oversizedDatagrams, 1, __ATOMIC_RELAXED);
            char text[ADDRESS_TEXT_SIZE];
            const uint32_t port = senderText(me, r->sourceAddress, text, sizeof(text));
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, RECEIVE_SUB, worker, RECEIVE_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                       "dropped a datagram of %zd bytes (buffer %d) on port %d from "
                                       "host %s port %u.\n",
                                       length, buffer->length, (int)r->port, text, port);
            continue;
        }
        // 16 bytes or fewer cannot hold the 20-byte RTPS header, so nothing of that size is
        // delivered. An empty datagram, length 0, also comes here and is handled as unknown.
        if (length <= (ssize_t)ZEPH_TRANSPORT_UDP_UNBLOCK_IDENTITY_SIZE) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_DEBUG, RECEIVE_SUB, worker, RECEIVE_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                       "%s woke up\n", ZEPH_Transport_UDP_workerName(worker));
            if (length == (ssize_t)ZEPH_TRANSPORT_UDP_UNBLOCK_IDENTITY_SIZE) {
                // Only this transport's own identity ends the wait. Other 16-byte content is taken
                // as a ping and ignored without being counted as unknown.
                if (memcmp(buffer->pointer, me->_unblockIdentity, sizeof(me->_unblockIdentity)) == 0) {
                    emptyMessage(message);
                    message->buffer.pointer = buffer->pointer;
                    return -1;
                }
                continue; /* a ping */
            }
            reportUnknown(me, r, worker);
            continue;
        }
        if (ZEPH_Transport_UDP_isWan(me)) {
            int32_t pingLength = (int32_t)length;
            if (ZEPH_Transport_UDP_wanTakeBindingPing(me, r, buffer->pointer, &pingLength, worker)) {
                continue; /* binding pings are never delivered */
            }
        }
        message->buffer.length = (int32_t)length;
        message->loan_handle = ZEPH_TRANSPORT_MESSAGE_LOAN_NONE;
        message->source_tag = nullptr;
        ZEPH_Transport_UDP_countTraffic(me, 0, r->port, (uint64_t)length, 1);
        if (me->_property.gather_detailed_statistics || me->_property.ignore_own_participant_messages) {
            int32_t drop = 0;
            const struct VRAKBuffer received = {(int32_t)length, buffer->pointer};
            ZEPH_Transport_UDP_parseMessageI(&me->_statistics, &drop, &received, 1, &me->_property, (uint64_t)length, 1,
                                             r->port, 0);
            // The call still returns 1; the length of 19 is one byte short of the 20-byte RTPS
            // header. The trace below uses the local length and so shows the real size.
            if (drop) {
                /* Below the RTPS header: the interpreter drops it. */
                message->buffer.length = 19;
            }
        }
        traceDelivered(me, r, (int)length, worker);
        return 1;
    }
}

// Sets the flag first and then sends the datagram, so a receiver woken by it, or by other traffic
// in between, finds the flag set. If the send fails the result is 0 but the flag stays, and the
// next read that returns ends in -1.
int32_t ZEPH_Transport_UDP_unblock_receive_rrEA(struct ZEPH_Transport_Plugin *self,
                                                const ZEPH_Transport_RecvResource *resource,
                                                struct VRAKWorker *worker) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    struct ZEPH_Transport_UDP_RecvResource_t *r = resourceOf(resource);
    __atomic_store_n(&r->unblockRequested, 1, __ATOMIC_RELEASE);
    /* No cancellable overlapped receive here: the datagram wakes it. */
    return ZEPH_Transport_UDP_sendReceiveResourceUnblockMessage(me, r, worker);
}

// Turns the RTPS port in *port into a UDP port, opens a socket for it or uses the shared one,
// lists the record and hands back the bound port in *port. On failure *resourceOut is null, *port
// is unchanged and the record is freed. Asking for a kind of traffic the property switches off
// fails without a log line.
int32_t ZEPH_Transport_UDP_create_recvresource_rrEA(struct ZEPH_Transport_Plugin *self,
                                                    ZEPH_Transport_RecvResource *resourceOut, uint32_t *port,
                                                    const struct ZEPH_Transport_Address *multicastAddress,
                                                    int32_t) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    *resourceOut = nullptr;
    struct ZEPH_Transport_UDP_RecvResource_t *r = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&r, struct ZEPH_Transport_UDP_RecvResource_t)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, RECEIVE_SUB, nullptr, RECV_CREATE_METHOD,
                              ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                              (int)sizeof(struct ZEPH_Transport_UDP_RecvResource_t));
        return 0;
    }
    // -1 means no socket and -2 the shared one; 0 would be a valid descriptor, so the field cannot
    // stay at zero.
    r->socket = -1;
    const bool multicast = ZEPH_Transport_UDP_isMulticast(multicastAddress) != 0;
    if ((multicast && !me->_property.multicast_enabled) || (!multicast && !me->_property.unicast_enabled)) {
        freeResource(r);
        return 0;
    }
    if (multicast) {
        r->multicast = 1;
        r->group = *multicastAddress;
    }
    // Remains 0 when *port is 0 and no port mappings are configured: a bind to port 0 lets the
    // system choose, and bound then carries the chosen port back.
    uint32_t udpPort = 0;
    const bool wan = ZEPH_Transport_UDP_isWan(me);
    const bool commPorts = wan && me->_property.comm_ports_count > 0;
    if (commPorts) {
        bool mapped = false;
        if (withSemaphore(me, RECV_CREATE_METHOD, true)) {
            mapped = ZEPH_Transport_UDP_wanReceivePort(me, *port, &udpPort) != 0;
            withSemaphore(me, RECV_CREATE_METHOD, false);
        }
        if (!mapped) {
            freeResource(r);
            return 0;
        }
    } else if (*port != 0 && !ZEPH_Transport_UDP_getAutoUdpPortForRtpsPort(me, &udpPort, *port)) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, RECEIVE_SUB, nullptr, RECV_CREATE_METHOD,
                                   ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "UDP port from RTPS port");
        freeResource(r);
        return 0;
    }
    if (!ORXOsapiHeap_allocateArray(&r->sharedPorts, 1, struct ZEPH_Transport_SharedPort_t)) {
        freeResource(r);
        return 0;
    }
    r->sharedPortCapacity = 1;
    if (!withSemaphore(me, RECV_CREATE_METHOD, true)) {
        freeResource(r);
        return 0;
    }
    /* Under the semaphore: the factory joins the group on _interfaces. */
    uint16_t bound = (uint16_t)udpPort;
    // A _unisocketPort of 0 is excluded: otherwise it would equal udpPort 0, the request for any
    // port, and the shared socket would be picked by accident.
    if (wan && !multicast && me->_unisocketPort != 0 && me->_unisocketPort == udpPort) {
        /* The WAN class receives on its shared unicast socket's port. */
        r->socket = -2;
    } else {
        r->socket = me->_socketFactory->create_receive_socket(me->_socketFactory, &bound, me,
                                                              multicast ? multicastAddress : nullptr);
    }
    if (r->socket == -1) {
        withSemaphore(me, RECV_CREATE_METHOD, false);
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, RECEIVE_SUB, nullptr, RECV_CREATE_METHOD,
                                   ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Socket");
        freeResource(r);
        return 0;
    }
    r->port = bound;
    // Slot 0 keeps the port as the caller knows it, which share and unshare compare with later,
    // while r->port keeps the bound one. It must be set before *port is overwritten below; for a
    // request of 0 both are the bound port.
    r->sharedPorts[0].port = *port != 0 ? (int32_t)*port : (int32_t)bound;
    r->sharedPorts[0].count = 1;
    r->sharedPortCount = 1;
    *port = bound;
    if (multicast) {
        // Still under the semaphore, since interface changes use these lists. The record is
        // complete by now: port, group and socket are set before others can find it.
        VRAKInlineList_addNodeToFrontEA(&me->_multicastRecvResources, &r->node);
    } else {
        VRAKInlineList_addNodeToBackEA(&me->_unicastRecvResources, &r->node);
    }
    withSemaphore(me, RECV_CREATE_METHOD, false);
    if (multicast) {
        char text[ZEPH_TRANSPORT_ADDRESS_STRING_SIZE] = "";
        ZEPH_Transport_Address_to_string(&r->group, text, sizeof(text));
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_LOCAL, RECEIVE_SUB, nullptr, RECV_CREATE_METHOD, ORX_LOG_CREATE_TEMPLATE,
                                   "Created receive resource for multicast %s:%d\n", text, (int)bound);
    } else {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_LOCAL, RECEIVE_SUB, nullptr, RECV_CREATE_METHOD, ORX_LOG_CREATE_TEMPLATE,
                                   "Created receive resource for port %d\n", (int)bound);
    }
    if (wan && !multicast) {
        ZEPH_Transport_UDP_wanReceiveResourceAdded(me, (uint32_t)r->sharedPorts[0].port, bound);
    }
    *resourceOut = r;
    return 1;
}

// Unlinks the record, waits for running sends if it is a unicast one, closes the socket and frees
// the memory, in that order. No thread may still be receiving on the resource, because receive
// reads the record after each wake-up. The slot is nulled at the end, so a second call does
// nothing.
void ZEPH_Transport_UDP_destroy_recvresource_rrEA(struct ZEPH_Transport_Plugin *self,
                                                  ZEPH_Transport_RecvResource *resource) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    struct ZEPH_Transport_UDP_RecvResource_t *r = resourceOf(resource);
    if (r == nullptr) {
        return;
    }
    /* The resource leaves its list even when the lock fails: it is freed.
     * It leaves before its socket is closed: a binding-ping thread (when a
     * WAN state is bound) sends from the unicast receive sockets it finds in
     * the list, with the semaphore free but inside the send grace period,
     * so the socket is closed only once every such send is over. */
    const bool locked = withSemaphore(me, RECV_DESTROY_METHOD, true);
    if (r->multicast) {
        VRAKInlineList_removeNodeEA(&me->_multicastRecvResources, &r->node);
    } else {
        VRAKInlineList_removeNodeEA(&me->_unicastRecvResources, &r->node);
        ++me->_unicastRecvRemovals;
        if (locked && ZEPH_Transport_UDP_isWan(me) && r->sharedPortCount > 0) {
            ZEPH_Transport_UDP_wanReceiveResourceRemoved(me, (uint32_t)r->sharedPorts[0].port);
        }
        ZEPH_Transport_UDP_waitForSends(me);
    }
    if (locked) {
        withSemaphore(me, RECV_DESTROY_METHOD, false);
    }
    // A resource marked -2 borrowed the shared socket, which others may still use, so it is left
    // open. A failed close is logged and the record is freed all the same.
    if (r->socket != -2 && !me->_socketFactory->destroy_socket(me->_socketFactory, r->socket)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, RECEIVE_SUB, nullptr, RECV_DESTROY_METHOD,
                              ORX_LOG_DESTRUCTION_FAILURE_s, "socket");
    }
    if (r->multicast) {
        char text[ZEPH_TRANSPORT_ADDRESS_STRING_SIZE] = "";
        ZEPH_Transport_Address_to_string(&r->group, text, sizeof(text));
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_LOCAL, RECEIVE_SUB, nullptr, RECV_DESTROY_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                   "Deleted receive resource for multicast %s:%d\n", text, (int)r->port);
    } else {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_LOCAL, RECEIVE_SUB, nullptr, RECV_DESTROY_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                   "Deleted receive resource for port %d\n", (int)r->port);
    }
    freeResource(r);
    *resource = nullptr;
}

// Lets a further receiver use an existing resource. Outside the WAN unicast case only the port it
// was created for is accepted; a unicast request then needs no work, while a multicast one joins
// the group on the multicast-capable interfaces through the same socket.
int32_t ZEPH_Transport_UDP_share_recvresource_rrEA(struct ZEPH_Transport_Plugin *self,
                                                   const ZEPH_Transport_RecvResource *resource, uint32_t port,
                                                   const struct ZEPH_Transport_Address *multicastAddress,
                                                   int32_t) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    struct ZEPH_Transport_UDP_RecvResource_t *r = resourceOf(resource);
    if (ZEPH_Transport_UDP_isWan(me) && !ZEPH_Transport_UDP_isMulticast(multicastAddress)) {
        // A result of 0 or more is final; a negative one leaves the decision to the general rules
        // below.
        const int32_t shared = ZEPH_Transport_UDP_wanShareReceivePort(me, r, port, 1);
        if (shared >= 0) {
            return shared;
        }
    }
    if (r->sharedPortCount < 1 || (uint32_t)r->sharedPorts[0].port != port || r->socket == -1) {
        return 0;
    }
    if (!ZEPH_Transport_UDP_isMulticast(multicastAddress)) {
        return 1;
    }
    if (!r->multicast) {
        return 0;
    }
    // Wakes the blocked receiver before the memberships change; a polled transport skips this. The
    // message goes to the group the resource was created with, not to the new one, which is joined
    // only below. unblockRequested is not set, so the receiver returns -1 by recognising the
    // identity.
    if ((me->_property.parent.properties_bitmap & ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED) == 0 &&
        !ZEPH_Transport_UDP_sendUnblockMessage(me, &r->group, r->port, 1)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, RECEIVE_SUB, nullptr, SHARE_METHOD, ORX_LOG_ANY_s, "unblock");
        return 0;
    }
    if (!withSemaphore(me, SHARE_METHOD, true)) {
        return 0;
    }
    // Tells a loop that tried to join from one that found no multicast interface; both would
    // otherwise end with result 1.
    bool any = false;
    int32_t result = 1;
    for (int32_t i = 0; i < me->_interfaceCount && result; ++i) {
        const ZEPH_Transport_IP_Interface_t &iface = me->_interfaces[i];
        if ((iface.flags & ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST) == 0) {
            continue;
        }
        any = true;
        if (ZEPH_Transport_UDP_setMulticastGroupOption(me, r->socket, 1, &iface, multicastAddress)) {
            continue;
        }
        // errno is read straight after the failed call, before logging can change it. A membership
        // that may already exist is only a warning and the loop goes on; another error ends it
        // with 0.
        if (errno == EADDRNOTAVAIL || errno == EADDRINUSE) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, RECEIVE_SUB, nullptr, SHARE_METHOD, ORX_LOG_ANY_s,
                                  "Multicast address may have already been added to interface.");
            ZEPH_Transport_Address_print(multicastAddress, "multicast_address_in", 1);
            ZEPH_Transport_Address_print(&iface.address, "interface", 1);
            continue;
        }
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, RECEIVE_SUB, nullptr, SHARE_METHOD,
                              ZEPH_TRANSPORT_LOG_UDP_SETSOCKOPT_FAILURE_sX, "ADD_MEMBERSHIP", (unsigned)errno);
        result = 0;
    }
    withSemaphore(me, SHARE_METHOD, false);
    if (result && !any) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, RECEIVE_SUB, nullptr, SHARE_METHOD, ORX_LOG_ANY_s,
                              "No interface found enabled for multicast.");
        return 0;
    }
    return result;
}

// Counterpart of share with the same port test. In the WAN unicast case the last argument, 0
// instead of 1, asks for the opposite of sharing; otherwise the request is only checked and
// neither socket nor memberships change.
int32_t ZEPH_Transport_UDP_unshare_recvresource_rrEA(struct ZEPH_Transport_Plugin *self,
                                                     const ZEPH_Transport_RecvResource *resource, uint32_t port,
                                                     const struct ZEPH_Transport_Address *multicastAddress,
                                                     int32_t) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    struct ZEPH_Transport_UDP_RecvResource_t *r = resourceOf(resource);
    if (ZEPH_Transport_UDP_isWan(me) && !ZEPH_Transport_UDP_isMulticast(multicastAddress)) {
        const int32_t unshared = ZEPH_Transport_UDP_wanShareReceivePort(me, r, port, 0);
        if (unshared >= 0) {
            return unshared;
        }
    }
    if (r->sharedPortCount < 1 || (uint32_t)r->sharedPorts[0].port != port) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, RECEIVE_SUB, nullptr, "ZEPH_Transport_UDP_unshare_recvresource_rrEA",
                              ORX_LOG_ANY_FAILURE_s, "port is not the resource's");
        return 0;
    }
    return ZEPH_Transport_UDP_isMulticast(multicastAddress) && !r->multicast ? 0 : 1;
}

} // extern "C"
