/* Interface set-up of the UDP core at creation, and the default interface
 * listeners of the two families.
 *
 * Runs on the creating thread with the transport's semaphore held; fills
 * _interfaceTracker, _interfaces, _interfacesCapacity, _interfaceCount,
 * _localDeliveryAddress and the plug-in's multicastInterfaceAvailable word.
 * What it made is released by the transport's delete.
 */
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/socket/InterfaceTracker.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Time.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"
#include "transport/socketutil/SocketUtil.h"
#include "transport/udp/Udp.h"
#include "transport/udp/UdpWanSupport.h"
#include "transport/udp/Udp_impl.h"

namespace {

constexpr uint32_t UDP_INTERFACES_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;
// Shared by createTracker and ZEPH_Transport_UDP_initialize_interfaces, so a tracker failure is
// logged under the name of the public function that the caller knows.
const char *const INIT_INTERFACES_METHOD = "ZEPH_Transport_UDP_initialize_interfaces";

/* Hands the selection's per-interface question to the transport's own
 * listener. */
int32_t forwardToListener(struct ZEPH_Transport_IP_InterfaceSelectionListener *, struct ZEPH_Transport_Plugin *plugin,
                          struct ZEPH_Transport_IP_Interface_t *iface, int32_t *multicastAllowed) noexcept
{
    // The selection passes back the plug-in pointer it was given, &me->parent. The cast therefore
    // relies on parent being the first member of ZEPH_Transport_UDP; moving it would make
    // _interfaceListener read from the wrong place.
    struct ZEPH_Transport_UDP *me = reinterpret_cast<struct ZEPH_Transport_UDP *>(plugin);
    const struct ZEPH_Transport_InterfaceListener *l = me->_interfaceListener;
    return l->onInterface(l, plugin, multicastAllowed, iface, iface->name);
}

// Common body of the two family listeners below, which differ only in the family they pass. A null
// plugin is accepted here and becomes a null property for the address check.
int32_t allowedFor(struct ZEPH_Transport_Plugin *plugin, int32_t *multicastAllowed,
                   struct ZEPH_Transport_IP_Interface_t *iface, const char *name, int32_t family) noexcept
{
    return ZEPH_Transport_IP_isAddressAllowed(multicastAllowed, iface, name,
                                              plugin != nullptr ? plugin->property : nullptr, family);
}

// Fills the tracker's property and listener from the transport, then starts tracking. False
// (logged) stops the interface set-up; _interfaceTracker is null in that case.
bool createTracker(struct ZEPH_Transport_UDP *me, uint32_t requiredFlags) noexcept
{
    struct ORXOsapiInterfaceTrackerProperty property {};
    property.addressKind = me->_family;
    // Polling is used only when the property forces it; otherwise the tracker picks its own way of
    // noticing changes. The polling period is handed over in both cases.
    property.mode = me->_property.force_interface_poll_detection ? ORX_OSAPI_INTERFACE_TRACKER_MODE_POLLING
                                                                 : ORX_OSAPI_INTERFACE_TRACKER_MODE_AUTOMATIC;
    // The same flags go to the tracker and to the first query, so both work from one idea of which
    // interfaces count.
    property.requiredFlags = requiredFlags;
    property.pollingPeriodMs = (uint32_t)me->_property.interface_poll_period;
    ORXOsapiThread_createTransportThreadName(property.threadName, me->_property.parent.thread_name_prefix,
                                             me->_family == ZEPH_TRANSPORT_IP_FAMILY_IPV4 ? "UDP4" : "UDP6", "ITr");
    struct ORXOsapiInterfaceTrackerListener listener {};
    // ZEPH_Transport_UDP_OnInterfaceChangeCallback casts this pointer straight back to the
    // transport, so it must be me itself and must stay valid for as long as the tracker can call.
    listener.param = me;
    listener.onChange = ZEPH_Transport_UDP_OnInterfaceChangeCallback;
    // The tracker's thread may report a change before creation is over. The callback takes the
    // transport's semaphore, which the creating thread holds, so such a change waits until the
    // set-up below is complete.
    me->_interfaceTracker = ORXOsapiInterfaceTracker_new(&listener, &property);
    if (me->_interfaceTracker == nullptr) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, INIT_INTERFACES_METHOD,
                              ORX_LOG_CREATION_FAILURE_s, "interface tracker");
        return false;
    }
    return true;
}

} // namespace

// Builds the first interface list in three steps: start the tracker, query the interfaces through
// it, then let the selection and the transport's listener decide which ones are used. It returns 0
// (logged) at the first step that fails and undoes nothing itself, since the transport's delete
// releases what was made.
int32_t ZEPH_Transport_UDP_initialize_interfaces(struct ZEPH_Transport_UDP *me) noexcept
{
    // The property has no other effect in this function: UP is part of requiredFlags whatever its
    // value, so 0 brings the warning but no interface that is down.
    if (me->_property.ignore_nonup_interfaces != 1) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, UDP_INTERFACES_SUB, nullptr, INIT_INTERFACES_METHOD,
                              ZEPH_TRANSPORT_LOG_UDP_PROPERTY_DEPRECATED_s, "ignore_nonup_interfaces");
    }
    // UP is demanded in both cases and RUNNING is added on request. An interface that is up but
    // has no carrier, such as an unplugged cable, is thus listed only when
    // ignore_nonrunning_interfaces is off. updateInterfaces must use the same rule, or the first
    // re-query would report changes that did not happen.
    const uint32_t requiredFlags =
        me->_property.ignore_nonrunning_interfaces
            ? (ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP | ZEPH_TRANSPORT_IP_INTERFACE_FLAG_RUNNING)
            : ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP;
    // Without a tracker no change callback is registered, so the list made here is not refreshed
    // by updateInterfaces later. That is why the choice is logged as a warning, although creation
    // goes on.
    if (me->_property.disable_interface_tracking) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, UDP_INTERFACES_SUB, nullptr, INIT_INTERFACES_METHOD, ORX_LOG_ANY_s,
                              "no interface tracking enabled");
    } else if (!createTracker(me, requiredFlags)) {
        return 0;
    }
    int32_t count = 0;
    // The query needs an open socket of the transport: the auxiliary one if it exists (-1 means it
    // does not), else the unicast socket. One of them has to be open before this function runs.
    const int32_t socket = me->_auxSocket != -1 ? me->_auxSocket : me->_unisocket;
    if (!ZEPH_Transport_IP_query_interfaces(&me->parent, me->_interfaceTracker, &me->_interfaces, &count,
                                            &me->_interfacesCapacity, requiredFlags, 1, socket)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, INIT_INTERFACES_METHOD,
                              ORX_LOG_ANY_FAILURE_s, "query interfaces failed");
        return 0;
    }
    // The adapter holds nothing but a function pointer, so one static instance serves every
    // transport; the transport itself arrives through the plugin argument of forwardToListener.
    static struct ZEPH_Transport_IP_InterfaceSelectionListener adapter = {forwardToListener};
    // The count goes in and comes out through the same variable, so what is stored below is the
    // number left after the selection and not the number the query found.
    if (!ZEPH_Transport_IP_selectValidInterfaces(&me->parent, me->_interfaces, &me->_localDeliveryAddress, &count,
                                                 me->_ignoreLoopback, &adapter)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, INIT_INTERFACES_METHOD,
                              ORX_LOG_ANY_FAILURE_s, "select interfaces failed");
        return 0;
    }
    // Written only after both steps succeeded. A failed set-up leaves the previous count in place,
    // so no loop over _interfaces takes in a list that was not fully selected.
    me->_interfaceCount = count;
    return 1;
}

extern "C" {

// Default answer for an IPv4 transport: the decision comes from the plug-in's own property. The
// listener argument is unused because this listener keeps no state.
int32_t ZEPH_Transport_UDPv4_InterfaceListener_onInterface(const struct ZEPH_Transport_InterfaceListener *,
                                                           struct ZEPH_Transport_Plugin *plugin,
                                                           int32_t *multicastAllowed,
                                                           struct ZEPH_Transport_IP_Interface_t *iface,
                                                           const char *name) noexcept
{
    return allowedFor(plugin, multicastAllowed, iface, name, ZEPH_TRANSPORT_IP_FAMILY_IPV4);
}

// The IPv6 counterpart; only the family given to the address check differs.
int32_t ZEPH_Transport_UDPv6_InterfaceListener_onInterface(const struct ZEPH_Transport_InterfaceListener *,
                                                           struct ZEPH_Transport_Plugin *plugin,
                                                           int32_t *multicastAllowed,
                                                           struct ZEPH_Transport_IP_Interface_t *iface,
                                                           const char *name) noexcept
{
    return allowedFor(plugin, multicastAllowed, iface, name, ZEPH_TRANSPORT_IP_FAMILY_IPV6);
}

// Constant and stateless, so any number of transports can point at the same listener.
const struct ZEPH_Transport_InterfaceListener ZEPH_Transport_UDPv4_g_interfaceListener = {
    ZEPH_Transport_UDPv4_InterfaceListener_onInterface};
const struct ZEPH_Transport_InterfaceListener ZEPH_Transport_UDPv6_g_interfaceListener = {
    ZEPH_Transport_UDPv6_InterfaceListener_onInterface};

} // extern "C"

/* ---- Interface changes, group memberships, interface queries -------------------
 *
 * The interface tracker calls ZEPH_Transport_UDP_OnInterfaceChangeCallback on
 * its own thread. Under the transport's semaphore it re-queries the
 * interfaces into the spare array, closes what served interfaces that went
 * away, opens what new multicast interfaces need, rejoins the groups of the
 * multicast receive resources there and swaps the arrays. The send path
 * never sees the arrays themselves: it reads the published send view and
 * the resources' published socket arrays, which are replaced first; the
 * sockets of vanished interfaces are closed only after the grace period
 * (UdpSend.cpp). The network listener is called after the semaphore is
 * given.
 */

namespace {

const char *const CHANGE_METHOD = "ZEPH_Transport_UDP_OnInterfaceChangeCallback";
const char *const UPDATE_METHOD = "ZEPH_Transport_UDP_updateInterfaces";
const char *const MEMBERSHIP_METHOD = "ZEPH_Transport_UDP_updateMulticastReceiveSockets";
constexpr int32_t JOIN_RETRY_PERIOD_MS = 250;
/* 250 ms as a time value: 0 s and a quarter of the fraction range. */
constexpr uint32_t JOIN_RETRY_FRACTION = 0x3FFFCA00u;

// Stands in for setsockopt in ZEPH_Transport_UDP_setMulticastGroupOption when it is not null. It
// is one variable for the whole process, so a hook affects every transport.
ZEPH_Transport_UDP_SetSockOptFnc g_groupOptionHook = nullptr;

// MEMBERSHIP_NOTHING makes updateMulticastReceiveSockets log the interface and touch no group.
enum MembershipMode { MEMBERSHIP_LEAVE = 0, MEMBERSHIP_JOIN = 1, MEMBERSHIP_NOTHING = 2 };

using zeph::transport::detail::udpOf;

// Takes the transport's semaphore and logs a failure under the caller's method name. After false
// the semaphore is not held: the caller must leave the shared state alone and must not call
// unlock.
bool lock(struct ZEPH_Transport_UDP *me, const char *method) noexcept
{
    if (ORXOsapiSemaphore_take(me->_semaphore, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, method, ORX_LOG_MUTEX_TAKE_FAILURE);
        return false;
    }
    return true;
}

// A failed give is logged but not reported to the caller, which has finished its work by then and
// has nothing to undo.
void unlock(struct ZEPH_Transport_UDP *me, const char *method) noexcept
{
    if (ORXOsapiSemaphore_give(me->_semaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, method, ORX_LOG_MUTEX_GIVE_FAILURE);
    }
}

void addressText(const struct ZEPH_Transport_UDP *me, const struct ZEPH_Transport_Address *a, char *out,
                 int32_t size) noexcept
{
    // Terminated first, so the buffer is a valid, empty string even if the conversion writes
    // nothing. The callers log it without checking for a failure.
    out[0] = '\0';
    if (me->_family == ZEPH_TRANSPORT_IP_FAMILY_IPV4) {
        ZEPH_Transport_v4Address_to_string(a, out, size);
    } else {
        ZEPH_Transport_v6Address_to_string(a, out, size);
    }
}

// Used for the attempt, the success and the failure line of one membership change, so all three
// carry the same action, group, port and socket. The template must take two strings followed by
// two integers, in that order.
void logMembership(const struct ORXLogMessage *tmpl, const char *action, const char *group,
                   const struct ZEPH_Transport_UDP_RecvResource_t *r) noexcept
{
    ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, UDP_INTERFACES_SUB, nullptr, MEMBERSHIP_METHOD, tmpl, action, group,
                          (int)r->port, (int)r->socket);
}

// Reads errno, so it has to follow the failed option call directly; any library call in between
// could replace the value that gets logged.
void warnGroupOption(const char *option) noexcept
{
    ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, UDP_INTERFACES_SUB, nullptr, MEMBERSHIP_METHOD,
                          ZEPH_TRANSPORT_LOG_UDP_SETSOCKOPT_FAILURE_sX, option, (unsigned)errno);
}

/* Joins the group, retrying while the interface's address is not yet
 * assignable, then once more after a drop. */
bool joinWithRetries(struct ZEPH_Transport_UDP *me, const struct ZEPH_Transport_UDP_RecvResource_t *r,
                     const ZEPH_Transport_IP_Interface_t *iface) noexcept
{
    // The usual case: the first attempt succeeds and nothing is logged here. All that follows
    // handles a refusal, in two stages: waiting for an address that is not ready yet, then a drop
    // and one last join.
    if (ZEPH_Transport_UDP_setMulticastGroupOption(me, r->socket, 1, iface, &r->group)) {
        return true;
    }
    warnGroupOption("ADD_MEMBERSHIP");
    ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, UDP_INTERFACES_SUB, nullptr, MEMBERSHIP_METHOD, ORX_LOG_ANY_s,
                          "This can happen when using static IP or if the multicast address was "
                          "already added to the interface.");
    // Turns the time limit into a number of attempts, rounding down: 5000 ms gives 20 retries, 600
    // ms gives 2, and 200 ms gives none, which leads directly to the drop and the last join.
    const uint32_t maxRetries = (uint32_t)me->_property.join_multicast_group_timeout / (uint32_t)JOIN_RETRY_PERIOD_MS;
    uint32_t retries = 0;
    bool joined = false;
    // Only EADDRNOTAVAIL is worth waiting for: the interface is announced before its address can
    // be used, and time cures that. Other errors leave the loop at once. The caller holds the
    // transport's semaphore during these sleeps, so the timeout also bounds how long each resource
    // can delay others that need it.
    while (!joined && errno == EADDRNOTAVAIL && retries < maxRetries) {
        // Logged before the first wait only, so a long series of retries gives one line instead of
        // one per attempt.
        if (retries == 0) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, UDP_INTERFACES_SUB, nullptr, MEMBERSHIP_METHOD, ORX_LOG_ANY_s,
                                  "ADD_MEMBERSHIP failed with error code WSAEADDRNOTAVAIL: Cannot "
                                  "assign requested address. Retrying...");
        }
        const struct ORXNtpTime period = {0, JOIN_RETRY_FRACTION};
        ORXOsapiThread_sleep(&period);
        ++retries;
        joined = ZEPH_Transport_UDP_setMulticastGroupOption(me, r->socket, 1, iface, &r->group) != 0;
    }
    if (joined) {
        return true;
    }
    if (retries >= maxRetries) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, UDP_INTERFACES_SUB, nullptr, MEMBERSHIP_METHOD, ORX_LOG_ANY_s,
                              "timeout when trying to ADD_MEMBERSHIP");
    }
    // A join is also refused when the socket is already a member of the group on this interface.
    // Dropping first clears such a leftover membership so that the join below can take effect. A
    // failed drop is only logged, because the last join may still work without it.
    if (!ZEPH_Transport_UDP_setMulticastGroupOption(me, r->socket, 0, iface, &r->group)) {
        warnGroupOption("DROP_MEMBERSHIP (upon ADD_MEMBERSHIP failure)");
    }
    // This attempt alone decides the result when the retries did not succeed; no further wait
    // follows.
    if (!ZEPH_Transport_UDP_setMulticastGroupOption(me, r->socket, 1, iface, &r->group)) {
        warnGroupOption("ADD_MEMBERSHIP");
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, UDP_INTERFACES_SUB, nullptr, MEMBERSHIP_METHOD, ORX_LOG_ANY_s,
                              "Multicast address may have already been added to interface.");
        return false;
    }
    return true;
}

/* Leaves or joins the groups of every multicast receive resource on one
 * interface (semaphore held). */
void updateMulticastReceiveSockets(struct ZEPH_Transport_UDP *me, const ZEPH_Transport_IP_Interface_t *iface,
                                   int mode) noexcept
{
    // The interface is logged in every mode, before the mode is looked at, so MEMBERSHIP_NOTHING
    // still leaves a trace of its name, address and flags.
    char text[ZEPH_TRANSPORT_ADDRESS_STRING_SIZE];
    addressText(me, &iface->address, text, sizeof(text));
    ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, UDP_INTERFACES_SUB, nullptr, MEMBERSHIP_METHOD,
                          ZEPH_TRANSPORT_LOG_UDP_INTERFACE_FLAG_ssX, iface->name, text, iface->flags);
    if (mode == MEMBERSHIP_NOTHING) {
        return;
    }
    const char *action = mode == MEMBERSHIP_JOIN ? "join multicast group" : "drop multicast group";
    // The list is intrusive: its node is taken to be the first member of the receive resource,
    // which is what the cast below depends on. The semaphore keeps resources from being added or
    // removed during the walk.
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&me->_multicastRecvResources); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        struct ZEPH_Transport_UDP_RecvResource_t *r = reinterpret_cast<struct ZEPH_Transport_UDP_RecvResource_t *>(n);
        char group[ZEPH_TRANSPORT_ADDRESS_STRING_SIZE];
        addressText(me, &r->group, group, sizeof(group));
        logMembership(ZEPH_TRANSPORT_LOG_UDP_ATTEMPTING_TO_ACTION_ADDRESS_PORT_SOCKET_ssdd, action, group, r);
        bool ok;
        // A leave is tried once, whereas a join may wait and retry. A failed leave needs no more
        // than a warning, as the interface it belongs to has gone from the new list anyway.
        if (mode == MEMBERSHIP_LEAVE) {
            ok = ZEPH_Transport_UDP_setMulticastGroupOption(me, r->socket, 0, iface, &r->group) != 0;
            if (!ok) {
                warnGroupOption("DROP_MEMBERSHIP");
            }
        } else {
            ok = joinWithRetries(me, r, iface);
        }
        // One group's failure does not end the loop; the remaining resources still get their turn,
        // and the log tells which of them failed.
        logMembership(ok ? ZEPH_TRANSPORT_LOG_UDP_SUCCEEDED_TO_ACTION_ADDRESS_PORT_SOCKET_ssdd
                         : ZEPH_TRANSPORT_LOG_UDP_FAILED_TO_ACTION_ADDRESS_PORT_SOCKET_ssdd,
                      action, group, r);
        // Sent only after a join that worked. If the message cannot be sent, the error is logged
        // and the new membership stays in force.
        if (ok && mode == MEMBERSHIP_JOIN && !ZEPH_Transport_UDP_sendReceiveResourceUnblockMessage(me, r, nullptr)) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, MEMBERSHIP_METHOD,
                                  ORX_LOG_ANY_FAILURE_s, "send_unblock_message");
        }
    }
}

// Returns the index of the matching entry in list, or -1. Flags are part of the match, so an
// interface whose flags changed counts as one that went away plus a new one: its sockets are
// retired and made again, and its groups are left and rejoined.
int32_t findEqual(const struct ZEPH_Transport_UDP *me, const ZEPH_Transport_IP_Interface_t &iface,
                  const ZEPH_Transport_IP_Interface_t *list, int32_t count) noexcept
{
    for (int32_t k = 0; k < count; ++k) {
        if (ZEPH_Transport_IP_interfacesAreEqual(&iface, &list[k], me->_family) && iface.flags == list[k].flags) {
            return k;
        }
    }
    return -1;
}

/* Sockets to close once no send can hold them any more. */
struct Retired {
    // The struct has no destructor: updateInterfaces closes the sockets and frees this array
    // itself at its end, after the grace period.
    int32_t *sockets = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    bool add(int32_t s) noexcept
    {
        // An empty slot has nothing to close, so it counts as success. This lets remap pass on
        // every slot without testing it first.
        if (s == -1) {
            return true;
        }
        if (count == capacity) {
            // Room for 8 sockets at first, then doubled: 8, 16, 32. Nothing is allocated as long
            // as no socket is retired, which is why sockets can still be null at the end.
            const int32_t more = capacity == 0 ? 8 : capacity * 2;
            if (sockets == nullptr ? !ORXOsapiHeap_allocateArray(&sockets, more, int32_t)
                                   : !ORXOsapiHeap_reallocateArray(&sockets, more, int32_t)) {
                return false;
            }
            capacity = more;
        }
        sockets[count++] = s;
        return true;
    }
};

/* A socket array of newCount slots with each surviving socket at its
 * interface's new index; the others retired. */
struct ZEPH_Transport_UDP_SocketArray *remap(struct ZEPH_Transport_UDP *me, const int32_t *sockets, int32_t oldCount,
                                             const int32_t *map, int32_t newCount, Retired *retired) noexcept
{
    // Gives the fresh array, or null if it cannot be allocated; in that case no socket has been
    // moved or retired. For example, sockets {5, 6, 7} with map {1, -1, 0} and newCount 2 become
    // {7, 5}, and 6 is retired. The old array itself stays the caller's to release.
    struct ZEPH_Transport_UDP_SocketArray *a = ZEPH_Transport_UDP_allocateSocketArray(me, newCount);
    if (a == nullptr) {
        return nullptr;
    }
    // A null sockets pointer means there was no earlier array, so the fresh one is returned with
    // nothing moved into it. The map must have an entry for each of the oldCount slots.
    for (int32_t i = 0; i < oldCount && sockets != nullptr; ++i) {
        // findEqual yields only -1 or an index below newCount, so this guards against a map built
        // for another list. Such a socket is retired below rather than written past the end of the
        // array.
        if (map[i] >= newCount) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, UPDATE_METHOD, ORX_LOG_ANY_FAILURE_s,
                                  "incorrect interface mapping");
        }
        if (map[i] >= 0 && map[i] < newCount) {
            a->sockets[map[i]] = sockets[i];
        } else {
            retired->add(sockets[i]);
        }
    }
    return a;
}

/* The re-query and the moves; *changed tells whether the list changed. */
bool updateInterfaces(struct ZEPH_Transport_UDP *me, bool *changed) noexcept
{
    *changed = false;
    // The same flag rule as at creation. With a different one, the comparison below would find
    // differences that come from the rule and not from the system.
    const uint32_t requiredFlags =
        me->_property.ignore_nonrunning_interfaces
            ? (ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP | ZEPH_TRANSPORT_IP_INTERFACE_FLAG_RUNNING)
            : ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP;
    int32_t newCount = 0;
    const int32_t socket = me->_auxSocket != -1 ? me->_auxSocket : me->_unisocket;
    // Fills the spare array and leaves the current list untouched. A failure here or in the
    // selection therefore returns with the transport still running on its old interfaces.
    if (!ZEPH_Transport_IP_query_interfaces(&me->parent, me->_interfaceTracker, &me->_interfacesSpare, &newCount,
                                            &me->_interfacesSpareCapacity, requiredFlags, 0, socket)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, UPDATE_METHOD, ORX_LOG_ANY_FAILURE_s,
                              "query interfaces failed");
        return false;
    }
    static struct ZEPH_Transport_IP_InterfaceSelectionListener adapter = {forwardToListener};
    // Kept in a local variable until the lists are swapped, so that the delivery address and the
    // interface list change together.
    struct ZEPH_Transport_Address localDelivery {};
    if (!ZEPH_Transport_IP_selectValidInterfaces(&me->parent, me->_interfacesSpare, &localDelivery, &newCount,
                                                 me->_ignoreLoopback, &adapter)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, UPDATE_METHOD, ORX_LOG_ANY_FAILURE_s,
                              "select interfaces failed");
        return false;
    }
    const int32_t oldCount = me->_interfaceCount;
    ZEPH_Transport_IP_Interface_t *const oldList = me->_interfaces;
    ZEPH_Transport_IP_Interface_t *const newList = me->_interfacesSpare;
    // Equal counts and a match for every old entry mean no change, whatever the order: {A, B}
    // against {B, A} counts as the same. The current array then stays in use, and the spare is
    // simply overwritten by the next query.
    bool same = newCount == oldCount;
    for (int32_t i = 0; same && i < oldCount; ++i) {
        same = findEqual(me, oldList[i], newList, newCount) >= 0;
    }
    // Trackers can report events that leave the usable list as it was, such as one about an
    // interface the selection rejects. Returning here avoids needless socket work, and *changed
    // stays false, so the network listener is not called.
    if (same) {
        return true;
    }
    *changed = true;
    // Maps each old index to its new one, or to -1 if the interface is gone. With old {A, B} and
    // new {B, C} it holds {-1, 0}. It stays null when there was no old interface, and the loops
    // that read it then have nothing to run over.
    int32_t *map = nullptr;
    if (oldCount > 0 && !ORXOsapiHeap_allocateArray(&map, oldCount, int32_t)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, UPDATE_METHOD, ORX_LOG_ANY_FAILURE_s,
                              "allocateIntArray failed");
        return false;
    }
    for (int32_t i = 0; i < oldCount; ++i) {
        map[i] = findEqual(me, oldList[i], newList, newCount);
        // Groups are left using the old record, as the new list has no entry for this interface.
        // The test on the multicast flag mirrors the one for joining further down.
        if (map[i] < 0 && (oldList[i].flags & ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST) != 0) {
            updateMulticastReceiveSockets(me, &oldList[i], MEMBERSHIP_LEAVE);
        }
    }
    Retired retired;
    bool ok = true;
    /* The transport's multicast send sockets, re-indexed. */
    struct ZEPH_Transport_UDP_SocketArray *transportSockets = nullptr;
    // Besides re-indexing existing sockets, this covers a transport that had no multicast send
    // sockets so far, for instance because no interface was up: once multicast is enabled,
    // interfaces exist and a send view is in use, it gets its first array here.
    if (me->_multisocket != nullptr || (me->_property.multicast_enabled && newCount > 0 && me->_sendView != nullptr)) {
        transportSockets = remap(me, me->_multisocket, me->_multisocketCount, map, newCount, &retired);
        ok = transportSockets != nullptr;
        if (!ok) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, UPDATE_METHOD, ORX_LOG_ANY_FAILURE_s,
                                  "interface mapping failed for me->_multisocket");
        }
    }
    /* Each multicast send resource with sockets of its own, re-indexed and
     * completed for the new interfaces, published before the old array is
     * retired. */
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&me->_multicastSendResources); ok && n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        struct ZEPH_Transport_UDP_SendResource_t *r = reinterpret_cast<struct ZEPH_Transport_UDP_SendResource_t *>(n);
        struct ZEPH_Transport_UDP_SocketArray *old = r->multicastSockets;
        if (old == nullptr) {
            continue;
        }
        struct ZEPH_Transport_UDP_SocketArray *fresh = remap(me, old->sockets, old->count, map, newCount, &retired);
        if (fresh == nullptr) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, UPDATE_METHOD, ORX_LOG_ANY_FAILURE_s,
                                  "interface mapping failed for send resources ");
            continue;
        }
        // A socket is opened only for an empty slot whose interface is absent from the old list
        // and can do multicast. An interface that was there before keeps what it had, including an
        // empty slot.
        for (int32_t k = 0; k < newCount; ++k) {
            if (fresh->sockets[k] == -1 && findEqual(me, newList[k], oldList, oldCount) < 0 &&
                ZEPH_Transport_UDP_interfaceCanMulticast(&newList[k])) {
                // With a nonzero priority mask the resource's own socket priority is applied;
                // otherwise -1 is passed, as for the transport's shared sockets below, which
                // belong to no single resource.
                fresh->sockets[k] = ZEPH_Transport_UDP_createMulticastSendSocket(
                    me, &newList[k], me->_property.transport_priority_mask != 0 ? r->socketPriority : -1);
            }
        }
        // Senders read this pointer without the semaphore, so it is replaced in one atomic step
        // and they see either the old array or the complete new one. The store has to come before
        // the wait below: a send that starts later can then find only the fresh array.
        __atomic_store_n(&r->multicastSockets, fresh, __ATOMIC_SEQ_CST);
        /* Sends may still read the old array: it goes after a grace
         * period; the sockets it alone named are closed after the last. */
        ZEPH_Transport_UDP_waitForSends(me);
        ZEPH_Transport_UDP_recycleSocketArray(me, old);
    }
    if (transportSockets != nullptr) {
        for (int32_t k = 0; k < newCount; ++k) {
            if (transportSockets->sockets[k] == -1 && findEqual(me, newList[k], oldList, oldCount) < 0 &&
                ZEPH_Transport_UDP_interfaceCanMulticast(&newList[k])) {
                transportSockets->sockets[k] = ZEPH_Transport_UDP_createMulticastSendSocket(me, &newList[k], -1);
            }
        }
        if (me->_multisocket != nullptr) {
            ORXOsapiHeap_freeArray(me->_multisocket);
        }
        // The transport takes over the plain integer array. Clearing the pointer and count in the
        // wrapper before recycling it keeps the array from being released or reused along with the
        // wrapper.
        me->_multisocket = transportSockets->sockets;
        me->_multisocketCount = transportSockets->count;
        transportSockets->sockets = nullptr;
        transportSockets->count = 0;
        ZEPH_Transport_UDP_recycleSocketArray(me, transportSockets);
    }
    // Joins come after the leaves and after the send sockets, and only for interfaces absent from
    // the old list; rejoining on one that stayed would be refused as a duplicate.
    for (int32_t k = 0; k < newCount; ++k) {
        if (findEqual(me, newList[k], oldList, oldCount) < 0 &&
            (newList[k].flags & ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST) != 0) {
            updateMulticastReceiveSockets(me, &newList[k], MEMBERSHIP_JOIN);
        }
    }
    /* Only now the new list becomes the current one: every socket and
     * membership above was made for an interface of the new list by name. */
    me->_interfaces = newList;
    // The two arrays trade places instead of being copied or freed, so the old one is the buffer
    // for the next query. Each capacity must move with its array, or that query would misjudge the
    // room it has.
    me->_interfacesSpare = oldList;
    const int32_t capacity = me->_interfacesCapacity;
    me->_interfacesCapacity = me->_interfacesSpareCapacity;
    me->_interfacesSpareCapacity = capacity;
    me->_interfaceCount = newCount;
    me->_localDeliveryAddress = localDelivery;
    // Has to happen before the wait further down. Until the new view is published, a send may
    // still pick up a socket that is about to be closed.
    if (me->_sendView != nullptr) {
        ZEPH_Transport_UDP_publishSendView(me);
    }
    /* The WAN class announces one address per interface: publish them
     * again and let the WAN send resources follow. */
    if (ZEPH_Transport_UDP_isWan(me) && me->_wanState != nullptr) {
        if (ZEPH_Transport_UDP_wanPopulateAddresses(me)) {
            // Runs only after the addresses were published, because the send resources are to
            // follow the new ones. If publishing fails, the result is false but the new list stays
            // in place and *changed stays true.
            ZEPH_Transport_UDP_refreshUnicastSendResources(me);
        } else {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, UPDATE_METHOD, ORX_LOG_ANY_FAILURE_s,
                                  "populate WAN addresses");
            ok = false;
        }
    }
    // One wait covers all sockets retired above, since nothing published names them any more.
    // Closing earlier could make a running send fail, or reach another socket if the system had
    // already given the same descriptor number to a new one.
    ZEPH_Transport_UDP_waitForSends(me);
    for (int32_t i = 0; i < retired.count; ++i) {
        me->_socketFactory->destroy_socket(me->_socketFactory, retired.sockets[i]);
    }
    if (retired.sockets != nullptr) {
        ORXOsapiHeap_freeArray(retired.sockets);
    }
    if (map != nullptr) {
        ORXOsapiHeap_freeArray(map);
    }
    return ok;
}

// Text for the log only. The callback passes -1 when it got no event, which ends up as the unknown
// kind, and the strings are literals that nobody frees.
const char *eventKindName(int32_t kind) noexcept
{
    switch (kind) {
    case ORX_OSAPI_INTERFACE_TRACKER_EVENT_REMOVED: return "DELETED";
    case ORX_OSAPI_INTERFACE_TRACKER_EVENT_ADDED: return "NEW";
    case ORX_OSAPI_INTERFACE_TRACKER_EVENT_CHANGED: return "CHANGED";
    default: return "<UNKNOWN>";
    }
}

} // namespace

// A null address counts as not multicast, so callers need no check of their own.
int32_t ZEPH_Transport_UDP_isMulticast(const struct ZEPH_Transport_Address *address) noexcept
{
    return address != nullptr && ZEPH_Transport_Address_is_multicast(address) ? 1 : 0;
}

// Joins (add nonzero) or leaves one group on one interface and returns 1 or 0. It logs no refusal
// by the system; callers read errno for that, so nothing that could change errno should be added
// after the option call.
int32_t ZEPH_Transport_UDP_setMulticastGroupOption(struct ZEPH_Transport_UDP *me, int32_t socket, int32_t add,
                                                   const ZEPH_Transport_IP_Interface_t *iface,
                                                   const struct ZEPH_Transport_Address *group) noexcept
{
    int level;
    int option;
    struct ip_mreqn v4 {};
    struct ipv6_mreq v6 {};
    const void *value;
    socklen_t length;
    if (me->_family == ZEPH_TRANSPORT_IP_FAMILY_IPV4) {
        level = IPPROTO_IP;
        option = add ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
        // IPv4 addresses sit in the last four bytes, 12 to 15, of the 16-byte address, already in
        // network order. Copying from offset 0 would ask for the wrong group.
        memcpy(&v4.imr_multiaddr, &group->network_ordered_value[12], 4);
        memcpy(&v4.imr_address, &iface->address.network_ordered_value[12], 4);
        // Linux goes by the index when it is not zero and uses the address only otherwise. This
        // picks the right interface even when two share an address.
        v4.imr_ifindex = (int)iface->index;
        value = &v4;
        length = sizeof(v4);
    } else if (me->_family == ZEPH_TRANSPORT_IP_FAMILY_IPV6) {
        level = IPPROTO_IPV6;
        option = add ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP;
        // An IPv6 address fills all 16 bytes, and the interface is named by its index alone.
        memcpy(&v6.ipv6mr_multiaddr, group->network_ordered_value, 16);
        v6.ipv6mr_interface = iface->index;
        value = &v6;
        length = sizeof(v6);
    } else {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr,
                              "ZEPH_Transport_UDP_setMulticastGroupOption", ORX_LOG_ANY_FAILURE_s,
                              "family not supported or not enabled");
        return 0;
    }
    // Both paths get the same arguments, and zero means success for both, so a hook has to follow
    // setsockopt's convention, errno included.
    const int rc = g_groupOptionHook != nullptr ? g_groupOptionHook(socket, level, option, value, length)
                                                : setsockopt(socket, level, option, value, length);
    return rc == 0 ? 1 : 0;
}

extern "C" {

// Null brings back the real setsockopt. The variable is written without a lock, so set it while no
// transport is changing its memberships.
void ZEPH_Transport_UDP_Tester_setGroupOptionHook(ZEPH_Transport_UDP_SetSockOptFnc hook) noexcept
{
    g_groupOptionHook = hook;
}

// The event is used for the log and for the record given to the network listener. What really
// changed is found out by updateInterfaces, which queries the system again, so one event can bring
// in several changes and a missing event or description does no harm.
void ZEPH_Transport_UDP_OnInterfaceChangeCallback(void *transport, struct ORXOsapiInterfaceTracker *,
                                                  const struct ORXOsapiInterfaceTrackerEvent *event) noexcept
{
    struct ZEPH_Transport_UDP *me = static_cast<struct ZEPH_Transport_UDP *>(transport);
    // Zero-initialised, so the status says "gone" until the interface is found in the new list
    // further down.
    struct ZEPH_Transport_Interface changedInterface {};
    changedInterface.transport_classid = me->_property.parent.classid;
    ZEPH_Transport_IP_Interface_t record{};
    const char *name = nullptr;
    if (event != nullptr && event->description != nullptr) {
        const struct ORXOsapiSocket_InterfaceDescription *d = event->description;
        // Without an address the record keeps all zeros, and the log and the listener then show
        // the zero address.
        if (d->address != nullptr) {
            ZEPH_Transport_SocketUtil_Address_to_transportAddress(d->address, &record.address, me->_family);
        }
        record.index = d->index;
        name = d->name;
    }
    changedInterface.address = record.address;
    char text[ZEPH_TRANSPORT_ADDRESS_STRING_SIZE];
    addressText(me, &record.address, text, sizeof(text));
    const char *kind = eventKindName(event != nullptr ? event->kind : -1);
    if (name != nullptr) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, UDP_INTERFACES_SUB, nullptr, CHANGE_METHOD,
                              ZEPH_TRANSPORT_LOG_INTERFACE_CHANGED_sss, text, name, kind);
    } else {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, UDP_INTERFACES_SUB, nullptr, CHANGE_METHOD,
                              ZEPH_TRANSPORT_LOG_INTERFACE_CHANGED_ss, text, kind);
    }
    // Without the semaphore nothing may be touched, so this event is given up; a later one queries
    // the complete list again and picks up the change.
    if (!lock(me, CHANGE_METHOD)) {
        return;
    }
    // Taken under the semaphore and before the update, so that the comparison afterwards shows the
    // effect of this update alone.
    const int32_t multicastBefore = ZEPH_Transport_Plugin_multicastAvailable(&me->parent);
    bool changed = false;
    // A failure does not end the callback. Whether the listener is told depends on changed and not
    // on this result, since an update can swap in the new list and still report a failed step.
    if (!updateInterfaces(me, &changed)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr, CHANGE_METHOD, ORX_LOG_ANY_FAILURE_s,
                              "interface update failed");
    }
    // Copied while the semaphore is held, so the function and its context belong together even if
    // another listener is set before the call below.
    const struct ZEPH_Transport_NetworkListener listener = me->_networkListener;
    if (changed) {
        // An interface that is in the current list is reported with status 1, any other with 0.
        // The loop reads the swapped list, so it must run after the update and before the
        // semaphore is given.
        for (int32_t i = 0; i < me->_interfaceCount; ++i) {
            if (ZEPH_Transport_IP_interfacesAreEqual(&record, &me->_interfaces[i], me->_family)) {
                changedInterface.status = 1;
                break;
            }
        }
    }
    const int32_t multicastChanged = multicastBefore != ZEPH_Transport_Plugin_multicastAvailable(&me->parent) ? 1 : 0;
    unlock(me, CHANGE_METHOD);
    // With the semaphore released, the listener can call back into methods that take it, such as
    // ZEPH_Transport_UDP_is_local_address, without blocking on its own thread.
    if (changed && listener.on_interface_change != nullptr) {
        listener.on_interface_change(listener.context, &me->parent, &changedInterface, multicastChanged);
    }
}

int32_t ZEPH_Transport_UDP_string_to_address_cEA(struct ZEPH_Transport_Plugin *self,
                                                 struct ZEPH_Transport_Address *address, const char *text) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    // A WAN transport parses the text through its own state, because its addresses carry more than
    // an IP address; the others use the plain conversion for their family.
    const int32_t parsed =
        ZEPH_Transport_UDP_isWan(me)
            ? ZEPH_Transport_UDP_WAN_State_stringToV4Address(me->_wanState, address, text, 0, 1)
            : ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(address, text, me->_family);
    // A numeric address and a resolved host name both count as success; every other outcome gives
    // 0.
    return parsed == ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_NUMERIC || parsed == ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_RESOLVED
               ? 1
               : 0;
}

void ZEPH_Transport_UDP_get_receive_resource_capture_info(struct ZEPH_Transport_Plugin *self,
                                                          struct ZEPH_Transport_CaptureInfo *info,
                                                          const ZEPH_Transport_RecvResource *resource,
                                                          const void *) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    // Set before the early return, so without a resource only extra is written and the other
    // fields of info keep what the caller had in them.
    info->extra = 0;
    if (resource == nullptr || *resource == nullptr) {
        return;
    }
    const struct ZEPH_Transport_UDP_RecvResource_t *r =
        static_cast<const struct ZEPH_Transport_UDP_RecvResource_t *>(*resource);
    // Cleared first because the IPv4 branch writes only bytes 12 to 15; stale bytes in front of
    // them would make a different address.
    memset(&info->source_address, 0, sizeof(info->source_address));
    if (me->_family == ZEPH_TRANSPORT_IP_FAMILY_IPV6) {
        memcpy(info->source_address.network_ordered_value, &r->sourceAddress.sin6_addr, 16);
        info->source_port = ntohs(r->sourceAddress.sin6_port);
    } else {
        // One sockaddr_in6 field stores the sender for both families, being large enough for
        // either. For IPv4 it has to be read through the sockaddr_in layout.
        const struct sockaddr_in &v4 = reinterpret_cast<const struct sockaddr_in &>(r->sourceAddress);
        memcpy(&info->source_address.network_ordered_value[12], &v4.sin_addr, 4);
        info->source_port = ntohs(v4.sin_port);
    }
    memset(&info->destination_address, 0, sizeof(info->destination_address));
    // A multicast resource knows its destination, the group. For unicast the first interface's
    // address stands for the local end, and with no interface the address stays all zeros.
    if (r->multicast) {
        info->destination_address = r->group;
    } else if (me->_interfaceCount > 0) {
        info->destination_address = me->_interfaces[0].address;
    }
    info->destination_port = r->port;
}

void ZEPH_Transport_UDP_get_send_resource_capture_info(struct ZEPH_Transport_Plugin *self,
                                                       struct ZEPH_Transport_CaptureInfo *info,
                                                       const ZEPH_Transport_SendResource *resource,
                                                       const struct ZEPH_Transport_Address *destination,
                                                       uint32_t destinationPort) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    info->extra = 0;
    info->destination_address = *destination;
    info->destination_port = destinationPort;
    memset(&info->source_address, 0, sizeof(info->source_address));
    if (me->_interfaceCount > 0) {
        info->source_address = me->_interfaces[0].address;
    }
    // Picks the socket whose local port is reported: the first multicast send socket if the
    // transport has any, else the resource's own. A resource socket of -2 means that it shares the
    // transport's unicast socket.
    int32_t s = -1;
    if (me->_multisocket != nullptr && me->_interfaceCount > 0) {
        s = me->_multisocket[0];
    } else if (resource != nullptr && *resource != nullptr) {
        const struct ZEPH_Transport_UDP_SendResource_t *r =
            static_cast<const struct ZEPH_Transport_UDP_SendResource_t *>(*resource);
        s = r->socket == -2 ? me->_unisocket : r->socket;
    }
    info->source_port = 0;
    struct sockaddr_in6 local {};
    socklen_t length = sizeof(local);
    // The port stays 0 if no socket was found or the system cannot name it, so capture gets an
    // unknown port instead of an error.
    if (s >= 0 && getsockname(s, reinterpret_cast<struct sockaddr *>(&local), &length) == 0) {
        info->source_port = ntohs(local.sin6_port); /* same offset in sockaddr_in */
    }
}

int32_t ZEPH_Transport_UDP_set_network_listener_cEA(struct ZEPH_Transport_Plugin *self,
                                                    const struct ZEPH_Transport_NetworkListener *listener) noexcept
{
    // The struct is copied, so the caller's may go away afterwards, but the context it points to
    // must outlive its use by the callbacks. The listener must not be null.
    udpOf(self)->_networkListener = *listener;
    return 1;
}

// Returns 2 for an address of this host, 1 for any other and 0 if the semaphore cannot be taken.
// Pass takeLock as 0 only when the semaphore is already held, since the interface list is read
// here.
int32_t ZEPH_Transport_UDP_getDestinationKind(struct ZEPH_Transport_UDP *me,
                                              const struct ZEPH_Transport_Address *address, uint32_t,
                                              int32_t takeLock) noexcept
{
    if (takeLock && !lock(me, "ZEPH_Transport_UDP_getDestinationKind")) {
        return 0;
    }
    const unsigned char *a = address->network_ordered_value;
    const bool v6 = me->_family == ZEPH_TRANSPORT_IP_FAMILY_IPV6;
    static const unsigned char LOOP6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const struct ZEPH_Transport_Address ZERO = {};
    bool local = v6 ? memcmp(a, LOOP6, 16) == 0 : a[12] == 127;
    // Selects the part of the 16 bytes that holds the address: all of them for IPv6, bytes 12 to
    // 15 for IPv4. What stands in front of an IPv4 address does not affect the result.
    const size_t from = v6 ? 0 : 12;
    const size_t size = v6 ? 16 : 4;
    // An all-zero public address means none is set; without this test the zero address would count
    // as local on every such transport.
    if (!local && memcmp(&me->_publicAddress, &ZERO, sizeof(ZERO)) != 0) {
        local = memcmp(a + from, me->_publicAddress.network_ordered_value + from, size) == 0;
    }
    for (int32_t i = 0; !local && i < me->_interfaceCount; ++i) {
        local = memcmp(a + from, me->_interfaces[i].address.network_ordered_value + from, size) == 0;
    }
    if (takeLock) {
        unlock(me, "ZEPH_Transport_UDP_getDestinationKind");
    }
    return local ? 2 : 1;
}

void ZEPH_Transport_UDP_combine_addresses(struct ZEPH_Transport_UDP *, struct ZEPH_Transport_Address *out,
                                          const struct ZEPH_Transport_Address *a,
                                          const struct ZEPH_Transport_Address *b) noexcept
{
    /* Public port (bytes 10-11) and public address (bytes 12-15). */
    constexpr size_t PUBLIC_FROM = 10;
    // Six bytes from offset 10: the 2-byte port and the 4-byte address are copied as one piece, so
    // they always come from the same input.
    constexpr size_t PUBLIC_SIZE = 6;
    constexpr uint8_t PUBLIC_FLAG = 0x02;
    const uint8_t *pa = a->network_ordered_value;
    const uint8_t *pb = b->network_ordered_value;
    // The flags of both inputs are joined: 0x01 and 0x02 give 0x03. Both flag bytes are read
    // before out is written, as out may be one of the inputs.
    const uint8_t flags = static_cast<uint8_t>(pa[0] | pb[0]);
    // The public part of b wins over that of a when both have one. If neither has the flag, bytes
    // 10 to 15 of out stay as they were; bytes 1 to 9 are not written in any case.
    const uint8_t *source = (pb[0] & PUBLIC_FLAG) != 0 ? pb : (pa[0] & PUBLIC_FLAG) != 0 ? pa : nullptr;
    // Goes through a local copy because out may be the same object as the source, and memcpy does
    // not allow its two ranges to overlap.
    uint8_t publicPart[PUBLIC_SIZE];
    if (source != nullptr) {
        memcpy(publicPart, source + PUBLIC_FROM, PUBLIC_SIZE);
    }
    out->network_ordered_value[0] = flags;
    if (source != nullptr) {
        memcpy(out->network_ordered_value + PUBLIC_FROM, publicPart, PUBLIC_SIZE);
    }
}

int32_t ZEPH_Transport_UDP_isUdpPlugin(const struct ZEPH_Transport_Plugin *plugin) noexcept
{
    // A plug-in is recognised by the function in its string_to_address_cEA slot, which both
    // families share. A UDP plug-in that had this slot replaced would no longer be recognised, and
    // the casts made after this test depend on the answer.
    return plugin != nullptr && plugin->string_to_address_cEA == ZEPH_Transport_UDP_string_to_address_cEA ? 1 : 0;
}

int32_t ZEPH_Transport_UDP_is_local_address(struct ZEPH_Transport_Plugin *self,
                                            const struct ZEPH_Transport_Address *address) noexcept
{
    // Takes the semaphore itself, so it must not be called by a thread that already holds it. If
    // the take fails, the kind is 0 and the address counts as not local.
    const int32_t kind = ZEPH_Transport_UDP_getDestinationKind(udpOf(self), address, 0, 1);
    return kind == 2 || kind == 3 ? 1 : 0;
}

// Records a made-up interface that is up and running and tells the network listener about it. It
// is kept in _fakeInterface, apart from the real list, so a re-query by updateInterfaces does not
// remove it.
int32_t ZEPH_Transport_UDP_assert_fake_ip_address(struct ZEPH_Transport_Plugin *self,
                                                  const struct ZEPH_Transport_Address *address) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    me->_fakeInterface.address = *address;
    me->_fakeInterface.status = 1;
    me->_fakeInterface.flags = ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP | ZEPH_TRANSPORT_IP_INTERFACE_FLAG_RUNNING;
    me->_fakeAddressAsserted = 1;
    if (me->_networkListener.on_interface_change != nullptr) {
        struct ZEPH_Transport_Interface i = {me->_fakeInterface.transport_classid, *address, 1, 0};
        me->_networkListener.on_interface_change(me->_networkListener.context, self, &i, 0);
    }
    return 0;
}

int32_t ZEPH_Transport_UDP_remove_fake_ip_address(struct ZEPH_Transport_Plugin *self) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    // Built before the address is cleared, since the listener has to be told which address went
    // away; the status in it is 0.
    const struct ZEPH_Transport_Interface i = {me->_fakeInterface.transport_classid, me->_fakeInterface.address, 0, 0};
    memset(&me->_fakeInterface.address, 0, sizeof(me->_fakeInterface.address));
    me->_fakeInterface.status = 0;
    me->_fakeAddressAsserted = 0;
    if (me->_networkListener.on_interface_change != nullptr) {
        me->_networkListener.on_interface_change(me->_networkListener.context, self, &i, 0);
    }
    return 0;
}

// Overrides the status of the first interface with this exact address and reports it to the
// network listener. It returns 0 (logged) if the text does not parse or no interface has that
// address.
int32_t ZEPH_Transport_UDP_change_interface_status(struct ZEPH_Transport_Plugin *self, const char *addressText,
                                                   int32_t status) noexcept
{
    struct ZEPH_Transport_UDP *me = udpOf(self);
    struct ZEPH_Transport_Address address {};
    const int32_t parsed =
        ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(&address, addressText, me->_family);
    if (parsed != ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_NUMERIC && parsed != ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_RESOLVED) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr,
                                   "ZEPH_Transport_UDP_change_interface_status", ORX_LOG_FAILED_TO_CONVERT_TEMPLATE,
                                   "%s to transport address", addressText);
        return 0;
    }
    for (int32_t i = 0; i < me->_interfaceCount; ++i) {
        ZEPH_Transport_IP_Interface_t &iface = me->_interfaces[i];
        // All 16 bytes are compared, so the parsed address must have the same form as the stored
        // one, including the bytes in front of an IPv4 address.
        if (memcmp(&iface.address, &address, sizeof(address)) != 0) {
            continue;
        }
        // Changes only the entry in the current list: no socket is closed and no group is left.
        // The entry is replaced when an update swaps in a newly queried list.
        iface.status = status;
        me->_interfacesChangedByUser = 1;
        if (me->_networkListener.on_interface_change != nullptr) {
            const struct ZEPH_Transport_Interface changed = {iface.transport_classid, iface.address, iface.status,
                                                             iface.allow_position};
            // The last argument tells the listener whether multicast may be affected, which is
            // judged here by the interface's multicast flag alone.
            me->_networkListener.on_interface_change(
                me->_networkListener.context, self, &changed,
                (iface.flags & ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST) != 0 ? 1 : 0);
        }
        return 1;
    }
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, UDP_INTERFACES_SUB, nullptr,
                               "ZEPH_Transport_UDP_change_interface_status", ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                               "%s interface", addressText);
    return 0;
}

} // extern "C"
