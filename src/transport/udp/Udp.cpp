/* Creation and deletion of the UDP transport core.
 *
 * Records: one ZEPH_Transport_UDP per transport, allocated here, owning its
 * property copy (with the common block's strings), its semaphore, the
 * interface tracker, the interface arrays, the spare socket array and every
 * socket it made through the factory (unicast, auxiliary, multicast send).
 * Receive and send resources made through the slots belong to the caller,
 * which destroys them before deleting the transport.
 *
 * Lifecycle: ZEPH_Transport_UDP_newI builds the record on the calling thread
 * and holds the semaphore from its creation until the record is complete;
 * any failure goes through ZEPH_Transport_UDP_delete_cEA, which accepts a
 * record at any stage of construction. After creation the tracker's thread
 * and the WAN threads take the same semaphore.
 */
#include "transport/udp/Udp.h"

#include <string.h>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/process/Host.h"
#include "osapi/socket/InterfaceTracker.h"
#include "osapi/socket/Socket.h"
#include "osapi/utility/Math.h"
#include "osapi/utility/Time.h"
#include "transport/common/TransportLog.h"
#include "transport/socketutil/SocketUtil.h"
#include "transport/udp/UdpEventThread.h"
#include "transport/udp/UdpWanSupport.h"
#include "transport/udp/Udp_impl.h"

namespace {

constexpr uint32_t UDP_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;
const char *const NEW_METHOD = "ZEPH_Transport_UDP_newI";
const char *const DELETE_METHOD = "ZEPH_Transport_UDP_delete_cEA";

/* The slots this core fills (the WAN slots 18 to 21 are added for that
 * class only). */
const struct ZEPH_Transport_Plugin UDP_SLOTS = {
    .property = nullptr,
    .send = ZEPH_Transport_UDP_send,
    .receive_rEA = ZEPH_Transport_UDP_receive_rEA,
    .return_loan_rEA = nullptr, /* receives into the caller's buffer, lends nothing */
    .unblock_receive_rrEA = ZEPH_Transport_UDP_unblock_receive_rrEA,
    .create_recvresource_rrEA = ZEPH_Transport_UDP_create_recvresource_rrEA,
    .destroy_recvresource_rrEA = ZEPH_Transport_UDP_destroy_recvresource_rrEA,
    .share_recvresource_rrEA = ZEPH_Transport_UDP_share_recvresource_rrEA,
    .unshare_recvresource_rrEA = ZEPH_Transport_UDP_unshare_recvresource_rrEA,
    .create_sendresource_srEA = ZEPH_Transport_UDP_create_sendresource_srEA,
    .destroy_sendresource_srEA = ZEPH_Transport_UDP_destroy_sendresource_srEA,
    .share_sendresource_srEA = ZEPH_Transport_UDP_share_sendresource_srEA,
    .unshare_sendresource_srEA = nullptr, /* the wrapper's default: 1 */
    .get_class_name_cEA = ZEPH_Transport_UDP_get_class_name_cEA,
    .string_to_address_cEA = ZEPH_Transport_UDP_string_to_address_cEA,
    .get_receive_interfaces_cEA = ZEPH_Transport_UDP_get_receive_interfaces_cEA,
    .get_receive_resource_capture_info = ZEPH_Transport_UDP_get_receive_resource_capture_info,
    .get_send_resource_capture_info = ZEPH_Transport_UDP_get_send_resource_capture_info,
    .are_addresses_equivalent = nullptr,
    .get_equivalent_initial_peer_address = nullptr,
    .is_valid_entry_port = nullptr,
    .update_destination = nullptr,
    .set_network_listener_cEA = ZEPH_Transport_UDP_set_network_listener_cEA,
    .delete_cEA = ZEPH_Transport_UDP_delete_cEA,
    .multicastInterfaceAvailable = 0,
};

int32_t familyOfClass(int32_t classId) noexcept
{
    switch (classId) {
    case ZEPH_TRANSPORT_CLASSID_UDPv4:
    case ZEPH_TRANSPORT_CLASSID_UDPv4_WAN: return ZEPH_TRANSPORT_IP_FAMILY_IPV4;
    case ZEPH_TRANSPORT_CLASSID_UDPv6:
    case ZEPH_TRANSPORT_CLASSID_UDPv6_510: return ZEPH_TRANSPORT_IP_FAMILY_IPV6;
    default: return ZEPH_TRANSPORT_IP_FAMILY_NONE;
    }
}

void logNew(uint32_t level, const char *text) noexcept
{
    ZEPH_TransportLog_msg(level, UDP_SUB, nullptr, NEW_METHOD, ORX_LOG_ANY_FAILURE_s, text);
}

/* 64 bits from the kernel's random source; a pseudo-random draw mixed with
 * the clock when that source fails, so the identity is still unlikely to be
 * shared by two transports of this host. */
uint64_t randomIdentity() noexcept
{
    uint32_t high = 0;
    uint32_t low = 0;
    if (ORXOsapiUtility_randSecure(&high) == 0 && ORXOsapiUtility_randSecure(&low) == 0) {
        return ((uint64_t)high << 32) | low;
    }
    struct ORXNtpTime now {};
    ORXOsapiUtility_getTime(&now);
    return (((uint64_t)(uint32_t)ORXOsapiUtility_rand() << 32) ^ ((uint64_t)now.sec << 20) ^ now.frac) +
           (uint64_t)ORXOsapiUtility_rand();
}

/* Interface word, process id, the transport's random value: the bytes every
 * unblock datagram of this transport carries (read only on this host). */
void buildUnblockIdentity(struct ZEPH_Transport_UDP *me) noexcept
{
    unsigned char *out = me->_unblockIdentity;
    memset(out, 0, ZEPH_TRANSPORT_UDP_UNBLOCK_IDENTITY_SIZE);
    if (me->_interfaceCount > 0) {
        memcpy(out, &me->_interfaces[0].address.network_ordered_value[12], 4);
    }
    const uint32_t pid = ORXOsapiProcess_getId();
    memcpy(out + 4, &pid, sizeof(pid));
    const uint64_t value = randomIdentity();
    memcpy(out + 8, &value, sizeof(value));
}

/* The record with every handle at "none". */
struct ZEPH_Transport_UDP *allocateRecord() noexcept
{
    struct ZEPH_Transport_UDP *me = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&me, struct ZEPH_Transport_UDP)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_SUB, nullptr, NEW_METHOD, ORX_LOG_MALLOC_FAILURE_d,
                              (unsigned)sizeof(struct ZEPH_Transport_UDP));
        return nullptr;
    }
    me->_auxSocket = -1;
    me->_unisocket = -1;
    me->_unisocketPort = 0;
    me->_lowestPriority = -1;
    me->_highestPriority = -1;
    VRAKInlineList_init(&me->_unicastRecvResources);
    VRAKInlineList_init(&me->_multicastRecvResources);
    VRAKInlineList_init(&me->_unicastSendResources);
    VRAKInlineList_init(&me->_multicastSendResources);
    return me;
}

/* The socket buffer sizes as the system grants them. */
void resolveBufferSizes(struct ZEPH_Transport_UDP *me) noexcept
{
    const int32_t kind =
        me->_family == ZEPH_TRANSPORT_IP_FAMILY_IPV6 ? ORX_OSAPI_SOCKET_KIND_UDPV6 : ORX_OSAPI_SOCKET_KIND_UDPV4;
    int32_t sendSize = me->_property.send_socket_buffer_size;
    int32_t receiveSize = me->_property.recv_socket_buffer_size;
    if (!ORXOsapiSocket_getSocketBufferSizes(kind, &sendSize, &receiveSize)) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, UDP_SUB, nullptr, NEW_METHOD, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                   "Failed to get the resolved socket buffer sizes");
        return;
    }
    me->_property.send_socket_buffer_size = sendSize;
    me->_property.recv_socket_buffer_size = receiveSize;
}

/* Room for the IP and UDP headers within the largest datagram. */
void truncateMessageSize(struct ZEPH_Transport_UDP *me) noexcept
{
    const int32_t overhead = me->_property.protocol_overhead_max;
    const int32_t limit = ZEPH_TRANSPORT_UDP_DATAGRAM_SIZE_MAX - overhead;
    int32_t &size = me->_property.parent.message_size_max;
    if (size > limit) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, UDP_SUB, nullptr, NEW_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                   "Specified message_size_max will be truncated down from %d to %d. %d bytes from the "
                                   "maximum UDP datagram length of %d are needed for the UDP and IP protocol headers.",
                                   size, limit, overhead, ZEPH_TRANSPORT_UDP_DATAGRAM_SIZE_MAX);
        size = limit;
    }
}

/* Creation up to the point where the record is complete;
 * false after logging the failure. The semaphore, once made, is held on
 * return (given by the caller). */
bool build(struct ZEPH_Transport_UDP *me, const struct ZEPH_Transport_UDP_Property *property,
           const struct ZEPH_Transport_UDP_SocketFactory *socketFactory,
           const struct ZEPH_Transport_InterfaceListener *interfaceListener) noexcept
{
    me->_family = familyOfClass(property->parent.classid);
    if (me->_family == ZEPH_TRANSPORT_IP_FAMILY_NONE) {
        logNew(ORX_LOG_BIT_ERROR, "family parameter not valid");
        return false;
    }
    /* The copy shares the caller's strings until the common copy replaces
     * them with the transport's own; the record's finalize frees only those. */
    me->_property = *property;
    if (!ZEPH_Transport_Property_copy(&me->_property.parent, &property->parent)) {
        logNew(ORX_LOG_BIT_ERROR, "property copy failed");
        return false;
    }
    me->_fakeInterface.transport_classid = property->parent.classid;
    if (strlen(ZEPH_TRANSPORT_UDP_FAKE_INTERFACE_NAME) >= sizeof(me->_fakeInterface.name)) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, UDP_SUB, nullptr, NEW_METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                   "%s", "Interface name");
        return false;
    }
    strcpy(me->_fakeInterface.name, ZEPH_TRANSPORT_UDP_FAKE_INTERFACE_NAME);
    me->_ignoreLoopback =
        me->_property.ignore_loopback_interface != 0 && me->_property.ignore_loopback_interface != -1 ? 1 : 0;
    /* No cancellable overlapped receive here: _cancelIo stays null. */
    me->parent.property = &me->_property.parent;
    if (!ZEPH_Transport_UDP_Property_verify(&me->_property)) {
        logNew(ORX_LOG_BIT_ERROR, "Invalid transport properties.");
        return false;
    }
    resolveBufferSizes(me);
    truncateMessageSize(me);
    me->_interfaceListener = interfaceListener != nullptr ? interfaceListener
                                                          : (me->_family == ZEPH_TRANSPORT_IP_FAMILY_IPV4
                                                                 ? &ZEPH_Transport_UDPv4_g_interfaceListener
                                                                 : &ZEPH_Transport_UDPv6_g_interfaceListener);
    if (socketFactory == nullptr) {
        logNew(ORX_LOG_BIT_ERROR, "null socket factory");
        return false;
    }
    me->_socketFactory = socketFactory;
    if (!ZEPH_Transport_UDP_SocketFactory_is_valid(me->_socketFactory)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_FATAL, UDP_SUB, nullptr, NEW_METHOD, ORX_LOG_PRECONDITION_FAILURE_s,
                              "!ZEPH_Transport_UDP_SocketFactory_is_valid(me->_socketFactory)");
        me->_socketFactory = nullptr;
        return false;
    }
    if (!ORXOsapiSocketModule_init()) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_SUB, nullptr, NEW_METHOD, ORX_LOG_OS_FAILURE_sXs,
                              "ORXOsapiSocketModule_init", 0u, "socket layer not initialized");
        return false;
    }
    const struct ZEPH_Transport_Property *own = me->parent.property;
    me->parent = UDP_SLOTS;
    me->parent.property = const_cast<struct ZEPH_Transport_Property *>(own);
    me->_semaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (me->_semaphore == nullptr) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_SUB, nullptr, NEW_METHOD, ORX_LOG_CREATION_FAILURE_s,
                              "synchronization mutex");
        return false;
    }
    if (ORXOsapiSemaphore_take(me->_semaphore, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_SUB, nullptr, NEW_METHOD, ORX_LOG_MUTEX_TAKE_FAILURE);
        ORXOsapiSemaphore_delete(me->_semaphore);
        me->_semaphore = nullptr;
        return false;
    }
    me->_networkListener = ZEPH_Transport_UDP_g_networkListener;
    const bool wan = ZEPH_Transport_UDP_isWan(me);
    if (wan) {
        me->parent.are_addresses_equivalent = ZEPH_Transport_UDP_are_addresses_equivalent;
        me->parent.get_equivalent_initial_peer_address = ZEPH_Transport_UDP_get_equivalent_initial_peer_address;
        me->parent.is_valid_entry_port = ZEPH_Transport_UDP_is_valid_entry_port;
        me->parent.update_destination = ZEPH_Transport_UDP_update_destination;
        if (!ZEPH_Transport_UDP_wanCreate(me)) {
            return false;
        }
    }
    if (me->_property.public_address != nullptr) {
        const int32_t parsed = wan ? ZEPH_Transport_UDP_WAN_State_stringToV4Address(me->_wanState, &me->_publicAddress,
                                                                                    me->_property.public_address, 1, 0)
                                   : ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(
                                         &me->_publicAddress, me->_property.public_address, me->_family);
        if (parsed != ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_NUMERIC &&
            parsed != ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_RESOLVED) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_SUB, nullptr, NEW_METHOD,
                                  ZEPH_TRANSPORT_LOG_UDP_ERROR_RESOLVING_PUBLIC_ADDRESS_s,
                                  me->_property.public_address);
            return false;
        }
    }
    if (!ZEPH_Transport_UDP_initialize_interfaces(me)) {
        logNew(ORX_LOG_BIT_ERROR, "initialize interfaces");
        return false;
    }
    if (wan && !ZEPH_Transport_UDP_wanPopulateAddresses(me)) {
        logNew(ORX_LOG_BIT_ERROR, "populate WAN addresses");
        return false;
    }
    buildUnblockIdentity(me);
    return true;
}

/* Holds the semaphore the caller made and took; gives it back. */
bool giveSemaphore(struct ZEPH_Transport_UDP *me, const char *method) noexcept
{
    if (ORXOsapiSemaphore_give(me->_semaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_SUB, nullptr, method, ORX_LOG_MUTEX_GIVE_FAILURE);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

struct ZEPH_Transport_NetworkListener ZEPH_Transport_UDP_g_networkListener = {nullptr, nullptr};

int32_t ZEPH_Transport_UDP_SocketFactory_is_valid(const struct ZEPH_Transport_UDP_SocketFactory *factory) noexcept
{
    return factory != nullptr && factory->create_send_socket != nullptr && factory->create_receive_socket != nullptr &&
                   factory->destroy_socket != nullptr
               ? 1
               : 0;
}

struct ZEPH_Transport_Plugin *
ZEPH_Transport_UDP_newI(const struct ZEPH_Transport_UDP_Property *property,
                        const struct ZEPH_Transport_UDP_SocketFactory *socketFactory,
                        const struct ZEPH_Transport_InterfaceListener *interfaceListener) noexcept
{
    if (property == nullptr) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_SUB, nullptr, NEW_METHOD, ORX_LOG_BAD_PARAMETER_s, "property");
        return nullptr;
    }
    struct ZEPH_Transport_UDP *me = allocateRecord();
    if (me == nullptr) {
        return nullptr;
    }
    const bool built = build(me, property, socketFactory, interfaceListener);
    /* The semaphore is held from its creation on, whether or not the rest
     * was built. */
    const bool given = me->_semaphore == nullptr || giveSemaphore(me, NEW_METHOD);
    if (!built || !given) {
        ZEPH_Transport_UDP_delete_cEA(&me->parent, nullptr);
        return nullptr;
    }
    return &me->parent;
}

struct ZEPH_Transport_Plugin *ZEPH_Transport_UDP_newFromFrontEnd(
    const struct ZEPH_Transport_UDP_Property *property, const struct ZEPH_Transport_UDP_SocketFactory *socketFactory,
    const struct ZEPH_Transport_InterfaceListener *interfaceListener, int32_t defaultClassId, int32_t otherClassId,
    const struct ZEPH_Transport_UDP_SocketFactory *defaultFactory, uint32_t submodule, const char *method) noexcept
{
    struct ZEPH_Transport_UDP_Property defaults;
    if (property == nullptr) {
        ZEPH_Transport_UDP_Property_get_default(&defaults, defaultClassId);
        property = &defaults;
    } else if (property->parent.classid != defaultClassId && property->parent.classid != otherClassId) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, submodule, nullptr, method, ORX_LOG_ANY_FAILURE_s,
                              "class id not supported");
        return nullptr;
    }
    return ZEPH_Transport_UDP_newI(property, socketFactory != nullptr ? socketFactory : defaultFactory,
                                   interfaceListener);
}

void ZEPH_Transport_UDP_delete_cEA(struct ZEPH_Transport_Plugin *self, struct VRAKWorker *) noexcept
{
    if (self == nullptr) {
        return;
    }
    struct ZEPH_Transport_UDP *me = reinterpret_cast<struct ZEPH_Transport_UDP *>(self);
    /* A record whose semaphore was never made was never shared with another
     * thread: nothing to lock out. */
    if (me->_semaphore != nullptr) {
        if (ORXOsapiSemaphore_take(me->_semaphore, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_SUB, nullptr, DELETE_METHOD, ORX_LOG_MUTEX_TAKE_FAILURE);
            return;
        }
        /* The WAN state is detached first: from here on the event
         * thread's listeners find no state and do nothing. */
        struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
        __atomic_store_n(&me->_wanState, (struct ZEPH_Transport_UDP_WAN_State *)nullptr, __ATOMIC_RELEASE);
        if (state != nullptr) {
            state->publicAddresses.listener = nullptr;
        }
        if (!giveSemaphore(me, DELETE_METHOD)) {
            return;
        }
        if (state != nullptr) {
            if (!ZEPH_Transport_UDP_WAN_State_unbindTransport(state)) {
                /* The thread may still run on the state: leave it all. */
                return;
            }
            ZEPH_Transport_UDP_WAN_State_delete(state);
        }
    }
    if (me->_eventThread != nullptr) {
        if (!ZEPH_Transport_UDP_EventThread_delete(me->_eventThread)) {
            return;
        }
        me->_eventThread = nullptr;
    }
    if (me->_interfaceTracker != nullptr) {
        ORXOsapiInterfaceTracker_delete(me->_interfaceTracker);
        me->_interfaceTracker = nullptr;
    }
    /* Every send has returned before the caller deletes the transport. */
    ZEPH_Transport_UDP_freeSendView(me, me->_sendView);
    me->_sendView = nullptr;
    if (me->_interfaces != nullptr) {
        ORXOsapiHeap_freeArray(me->_interfaces);
        me->_interfaces = nullptr;
    }
    if (me->_socketFactory != nullptr) {
        const struct ZEPH_Transport_UDP_SocketFactory *f = me->_socketFactory;
        if (me->_auxSocket == me->_unisocket) {
            me->_auxSocket = -1;
        }
        f->destroy_socket(f, me->_unisocket);
        me->_unisocket = -1;
        if (me->_multisocket != nullptr) {
            for (int32_t i = 0; i < me->_multisocketCount; ++i) {
                f->destroy_socket(f, me->_multisocket[i]);
            }
            if (me->_spareIntArray != nullptr) {
                ORXOsapiHeap_freeArray(me->_spareIntArray);
            }
            me->_spareIntArray = me->_multisocket;
            me->_spareIntArrayCount = me->_multisocketCount;
            me->_multisocket = nullptr;
            me->_multisocketCount = 0;
        }
        f->destroy_socket(f, me->_auxSocket);
        me->_auxSocket = -1;
    }
    if (me->_semaphore != nullptr) {
        ORXOsapiSemaphore_delete(me->_semaphore);
    }
    if (me->_spareIntArray != nullptr) {
        ORXOsapiHeap_freeArray(me->_spareIntArray);
    }
    if (me->_interfacesSpare != nullptr) {
        ORXOsapiHeap_freeArray(me->_interfacesSpare);
    }
    ZEPH_Transport_Property_finalize(&me->_property.parent);
    memset(me, 0, sizeof(*me));
    ORXOsapiHeap_freeStructure(me);
}

int32_t ZEPH_Transport_UDP_get_ignore_loopback_interface_status(const struct ZEPH_Transport_Plugin *self) noexcept
{
    const struct ZEPH_Transport_UDP *me = reinterpret_cast<const struct ZEPH_Transport_UDP *>(self);
    return me->_property.ignore_loopback_interface;
}

void ZEPH_Transport_UDP_get_priority_range(const struct ZEPH_Transport_Plugin *self, int32_t *low,
                                           int32_t *high) noexcept
{
    const struct ZEPH_Transport_UDP *me = reinterpret_cast<const struct ZEPH_Transport_UDP *>(self);
    if (low != nullptr) {
        *low = me->_lowestPriority;
    }
    if (high != nullptr) {
        *high = me->_highestPriority;
    }
}

} // extern "C"
