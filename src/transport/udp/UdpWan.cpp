/* The UDP core's side of the UDPv4 WAN class: creating the WAN state and
 * the event thread, this host's WAN addresses, the WAN parts of send and
 * receive resources, the send target of a WAN destination, received binding
 * pings, and the WAN-only slots.
 *
 * Everything here that touches the WAN state runs under the transport's
 * semaphore, except the send path (which reads the target word each WAN
 * send resource keeps, atomically) and the receive path (which only hands a
 * ping to the WAN state's posting, itself lock-free).
 *
 * A WAN send resource with a UUID destination keeps no pointer into the
 * tables: its target word (IPv4 << 16 | UDP port, 0 while unresolved) is
 * recomputed from the preferred mapping of its destination whenever the
 * tables may have changed (ZEPH_Transport_UDP_refreshWanTargets).
 */
#include <stdio.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/String.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"
#include "transport/common/VendorId.h"
#include "transport/udp/UdpEventThread.h"
#include "transport/udp/UdpWanSupport.h"
#include "transport/udp/Udp_impl.h"
#include "vrak/worker/Worker.h"

namespace {

constexpr uint32_t WAN_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;
// The flag bits live in byte 0 of a WAN address. A bidirectional address must also carry the
// public flag, or wanSetUpSendResource refuses it, and an address with neither the UUID nor the
// public flag is refused too, because nothing in it leads to an IPv4 address.
constexpr uint8_t FLAG_U = ZEPH_TRANSPORT_UDP_WAN_FLAG_UUID;
constexpr uint8_t FLAG_P = ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC;
constexpr uint8_t FLAG_B = ZEPH_TRANSPORT_UDP_WAN_FLAG_BIDIRECTIONAL;
// Values of a send resource's destinationKind. For an address with a UUID, wanDestinationKind
// yields KIND_OWN_WAN or 0; other addresses go through the plain UDP classification. The pingable
// destination calls use a different numbering: KIND_OWN_WAN (3) is passed as 1 and everything else
// as 2, so the two must not be mixed.
constexpr int32_t KIND_REMOTE = 1;
constexpr int32_t KIND_LOCAL = 2;
constexpr int32_t KIND_OWN_WAN = 3;

// The worker argument is fixed to nullptr, so code that has a worker at hand, such as the refusal
// message in wanTakeBindingPing, calls the log function directly. The ## before __VA_ARGS__ drops
// the comma when a template takes no arguments.
#define WAN_CORE_LOG(LEVEL, METHOD, TMPL, ...)                                                                         \
    ZEPH_TransportLog_msg((LEVEL), WAN_SUB, nullptr, (METHOD), (TMPL), ##__VA_ARGS__)

uint8_t flagsOf(const struct ZEPH_Transport_Address *a) noexcept { return a->network_ordered_value[0]; }

// Copies the bytes after the flags without looking at the UUID flag. For an address without that
// flag the result is not a usable key, which is why callers test FLAG_U before they pass it to a
// table.
void uuidOf(const struct ZEPH_Transport_Address *a, struct ZEPH_Transport_UDP_WAN_UUID *u) noexcept
{
    memcpy(u->value, &a->network_ordered_value[1], ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH);
}

uint32_t ipv4Word(const struct ZEPH_Transport_Address *a) noexcept
{
    return ZEPH_Transport_UDPv4_WAN_Address_get_public_address(a);
}

/* The public port of a WAN address, or RTPS port + port offset when 0. */
uint16_t publicPortOf(const struct ZEPH_Transport_UDP *me, const struct ZEPH_Transport_Address *a,
                      uint32_t rtpsPort) noexcept
{
    return ZEPH_Transport_UDPv4_WAN_Address_get_public_port_for_rtps_port(a, rtpsPort, me->_property.port_offset);
}

// Takes the transport's semaphore. On false the semaphore is not held, so the caller has to leave
// without touching the WAN tables and without calling wanUnlock.
bool wanLock(struct ZEPH_Transport_UDP *me, const char *method) noexcept
{
    if (ORXOsapiSemaphore_take(me->_semaphore, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_TAKE_FAILURE);
        return false;
    }
    return true;
}

// A failed give is logged and not reported, since the callers have already finished their change
// by then and have nothing to undo.
void wanUnlock(struct ZEPH_Transport_UDP *me, const char *method) noexcept
{
    if (ORXOsapiSemaphore_give(me->_semaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_GIVE_FAILURE);
    }
}

// True only when the flag is set and the UUID is not all zeros. An address that sets the flag but
// leaves the UUID blank therefore counts as having none, and two such addresses are compared byte
// for byte instead of being matched on equal blanks.
bool hasUuid(const struct ZEPH_Transport_Address *a) noexcept
{
    struct ZEPH_Transport_UDP_WAN_UUID u;
    uuidOf(a, &u);
    return (flagsOf(a) & FLAG_U) != 0 &&
           memcmp(u.value, ZEPH_Transport_UDP_WAN_UUID_ZERO.value, ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH) != 0;
}

uint64_t targetWord(uint32_t address, uint16_t port) noexcept
{
    return address != 0 && port != 0 ? ((uint64_t)address << 16) | port : 0;
}

/* Gives back the one reference a send resource holds on the pingable
 * destination of its bidirectional destination. A UUID destination is
 * found by its UUID whatever address it moved to meanwhile. */
bool releasePingable(struct ZEPH_Transport_UDP *me, struct ZEPH_Transport_UDP_WAN_State *state,
                     const struct ZEPH_Transport_Address *destination, uint32_t rtpsPort,
                     int32_t *pingReference) noexcept
{
    // The flag is cleared before the removal is tried, so a second call finds 0 and succeeds
    // without touching the list. That lets the error paths and the tear-down both call this
    // without dropping a reference twice, even when the removal itself failed.
    if (!*pingReference) {
        return true;
    }
    *pingReference = 0;
    struct ZEPH_Transport_UDP_WAN_UUID uuid;
    uuidOf(destination, &uuid);
    // Without a UUID the entry is looked up by address and port, so these must be computed as they
    // were when the destination was asserted: a port of 0 in the address is again replaced through
    // publicPortOf.
    return ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_removeDestination(
               state, rtpsPort, (flagsOf(destination) & FLAG_U) != 0 ? &uuid : nullptr, ipv4Word(destination),
               publicPortOf(me, destination, rtpsPort)) != 0;
}

/* Local mapping of a UUID destination turned into a kind-2 public mapping. */
bool assertLocalMapping(struct ZEPH_Transport_UDP *me, struct ZEPH_Transport_UDP_WAN_State *state,
                        const struct ZEPH_Transport_Address *destination, uint32_t rtpsPort,
                        const char *method) noexcept
{
    struct ZEPH_Transport_UDP_WAN_UUID uuid;
    uuidOf(destination, &uuid);
    // The lookup key is the RTPS port together with the UUID, so this succeeds only for a UUID
    // that wanPopulateAddresses entered for one of this host's interfaces.
    const struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo *local =
        ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_findMapping(&state->localAddresses, rtpsPort, &uuid);
    if (local == nullptr) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_GET_FAILURE_s, "local address mapping");
        return false;
    }
    // A configured host port wins. Without one the port is derived from the RTPS port, and when
    // both are 0 the mapping is entered with port 0, which targetWord later turns into an
    // unresolved target.
    uint32_t udpPort = 0;
    if (local->hostPort != 0) {
        udpPort = (uint32_t)local->hostPort;
    } else if (rtpsPort != 0 && !ZEPH_Transport_UDP_getAutoUdpPortForRtpsPort(me, &udpPort, rtpsPort)) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, WAN_SUB, nullptr, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "UDP port from RTPS port");
        return false;
    }
    // The mapping points at the interface's own address rather than the public one, under the
    // LOCAL kind, so that it can be removed by that kind without disturbing an announced mapping
    // of the same UUID.
    if (ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMapping(
            &state->publicAddresses, rtpsPort, &uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_LOCAL, local->hostAddress,
            (uint16_t)udpPort, flagsOf(destination)) == nullptr) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ASSERT_FAILURE_s, "public address mapping");
        return false;
    }
    return true;
}

} // namespace

// The class id chosen in the properties decides this, not the presence of the WAN state, so it
// already answers correctly before wanCreate has run.
bool ZEPH_Transport_UDP_isWan(const struct ZEPH_Transport_UDP *me) noexcept
{
    return me->_property.parent.classid == ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
}

// Builds the WAN side in dependent steps: event thread, state, binding of the state to the
// transport, auxiliary socket and, with configured ports, the shared socket. Returns 1 on success
// and 0 on the first failure of a required step; the event thread is the one step that may fail
// without ending the set-up.
int32_t ZEPH_Transport_UDP_wanCreate(struct ZEPH_Transport_UDP *me) noexcept
{
    static const char *const METHOD = "ZEPH_Transport_UDP_newI";
    struct ZEPH_Transport_UDP_EventThreadProperty ep;
    memset(&ep, 0, sizeof(ep));
    ep.stackSize = -1;
    ep.options = 0x12;
    ep.cpu = 0xFFFFFFFFu;
    ep.workerFactory = VRAKWorkerGlobals_getWorkerFactory();
    ep.activityPrefix = me->_property.parent.participant_guid_prefix;
    char name[ORX_OSAPI_THREAD_NAME_LENGTH_MAX + 1] = "";
    // If no name can be made, threadName stays the empty string left by the memset.
    if (ORXOsapiThread_createTransportThreadName(name, me->_property.parent.thread_name_prefix, "UDP4", "Evt")) {
        // The copy is cut to leave room for the terminator, so a name longer than threadName is
        // shortened instead of overrunning the field.
        const size_t length = strnlen(name, sizeof(ep.threadName) - 1);
        memcpy(ep.threadName, name, length);
        ep.threadName[length] = '\0';
    }
    /* Without an event thread received pings are not processed and wake-ups
     * with a delay fail (logged), but the transport works. */
    me->_eventThread = ZEPH_Transport_UDP_EventThread_new(&ep);
    struct ZEPH_Transport_UDP_WAN_State *state = ZEPH_Transport_UDP_WAN_State_new();
    // Until the state is both initialized and bound, this function owns it and deletes it on
    // failure. After the store below it belongs to the transport, and the later error returns
    // leave it there.
    if (state == nullptr || !ZEPH_Transport_UDP_WAN_State_initialize(state, &me->_property)) {
        ZEPH_Transport_UDP_WAN_State_delete(state);
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_CREATION_FAILURE_s, "wan state");
        return 0;
    }
    if (!ZEPH_Transport_UDP_WAN_State_bindTransport(state, me)) {
        ZEPH_Transport_UDP_WAN_State_delete(state);
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s, "wan state transport binding");
        return 0;
    }
    // Published only once it is complete. The release store pairs with the acquire load in
    // wanTakeBindingPing, which reads the pointer without the semaphore and so must not see a
    // half-built state.
    __atomic_store_n(&me->_wanState, state, __ATOMIC_RELEASE);
    uint16_t none = 0;
    me->_auxSocket = me->_socketFactory->create_send_socket(me->_socketFactory, &none, me, nullptr, nullptr);
    if (me->_auxSocket == -1) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_CREATION_FAILURE_s, "aux. unicast socket");
        return 0;
    }
    // With configured ports, the entry for RTPS port 0 is the default mapping and has to exist:
    // its host port is the one the shared socket is opened on. Without configured ports no shared
    // socket is made here, and wanAdoptUnisocket can take one over from a receive resource later.
    if (me->_property.comm_ports_count > 0) {
        uint16_t hostPort = 0;
        if (!ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(&state->commPorts, &hostPort, nullptr, nullptr,
                                                                     0)) {
            WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_INVALID_s, "missing default mapping");
            return 0;
        }
        if (!ZEPH_Transport_UDP_assertUnisocket(me, hostPort)) {
            WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_CREATION_FAILURE_s, "unisocket");
            return 0;
        }
    }
    return 1;
}

// Rebuilds the local address table from the current interfaces. Each interface gives one entry per
// configured port, or a single entry with all ports 0 when none are configured: two interfaces
// with three ports make six entries, two interfaces without ports make two. With no WAN state
// there is nothing to fill, and that counts as success.
int32_t ZEPH_Transport_UDP_wanPopulateAddresses(struct ZEPH_Transport_UDP *me) noexcept
{
    static const char *const METHOD = "ZEPH_Transport_UDP_populateWanAddresses";
    struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    if (state == nullptr) {
        return 1;
    }
    // Cleared first so that entries of interfaces that have gone away do not survive. If adding an
    // entry fails further down, the table is left partly filled and 0 is returned.
    ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_clear(&state->localAddresses);
    static const struct ZEPH_Transport_Address ZERO = {};
    // An all-zero public address means none is configured; the addresses built below then carry
    // the interface's own IPv4 address and host port, and no public flag.
    const bool hasPublic = memcmp(&me->_publicAddress, &ZERO, sizeof(ZERO)) != 0;
    const uint32_t publicWord = ipv4Word(&me->_publicAddress);
    const struct ZEPH_Transport_UDP_CommPortMapping *ports = me->_property.comm_ports;
    const int32_t portCount = ports != nullptr ? me->_property.comm_ports_count : 0;
    for (int32_t i = 0; i < me->_interfaceCount; ++i) {
        const uint32_t ip = ipv4Word(&me->_interfaces[i].address);
        struct ZEPH_Transport_UDP_WAN_UUID uuid;
        // The UUID is made from the participant's GUID prefix and the interface address, so the
        // ports of one interface share it and the RTPS port has to be part of the table key to
        // tell them apart.
        ZEPH_Transport_UDP_WAN_UUID_populate(&uuid, me->_property.parent.participant_guid_prefix, ip);
        const int32_t entries = portCount > 0 ? portCount : 1;
        for (int32_t e = 0; e < entries; ++e) {
            const uint32_t rtpsPort = portCount > 0 ? ports[e].rtps_port : 0;
            const uint16_t hostPort = portCount > 0 ? (uint16_t)ports[e].host_port : 0;
            const uint16_t publicPort = portCount > 0 ? (uint16_t)ports[e].public_port : 0;
            struct ZEPH_Transport_Address wan;
            memset(&wan, 0, sizeof(wan));
            uint8_t flags = FLAG_U;
            if (hasPublic) {
                flags |= FLAG_P;
                // The bidirectional flag is given only to an entry for RTPS port 0 on a host with
                // a public address. With a public address, an entry for RTPS port 7400 gets UUID
                // and public, and one for port 0 gets all three flags.
                if (rtpsPort == 0) {
                    flags |= FLAG_B;
                }
            }
            wan.network_ordered_value[0] = flags;
            memcpy(&wan.network_ordered_value[1], uuid.value, sizeof(uuid.value));
            // Port and address have to come from the same side: the public port with the public
            // address, or the host port with the interface address. The private ip and hostPort
            // are passed to the table separately, so assertLocalMapping can still reach the
            // interface when the WAN address shows the public side.
            ZEPH_Transport_UDPv4_WAN_Address_set_public_port(&wan, hasPublic ? publicPort : hostPort);
            ZEPH_Transport_UDPv4_WAN_Address_set_public_address(&wan, hasPublic ? publicWord : ip);
            if (!ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_addMapping(
                    &state->localAddresses, rtpsPort, &uuid, &wan, ip, hostPort, me->_interfaces[i].allow_position)) {
                WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ADD_FAILURE_s, "local address mapping");
                return 0;
            }
        }
    }
    return 1;
}

// Classifies a destination in one of two ways. With a UUID, the local address table decides: a
// match for this port means the destination is this host, no match gives 0. Without one, only the
// IPv4 part is judged, by the same rule as a plain UDP address.
int32_t ZEPH_Transport_UDP_wanDestinationKind(struct ZEPH_Transport_UDP *me,
                                              const struct ZEPH_Transport_Address *address, uint32_t port) noexcept
{
    struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    if ((flagsOf(address) & FLAG_U) != 0) {
        struct ZEPH_Transport_UDP_WAN_UUID uuid;
        uuidOf(address, &uuid);
        return state != nullptr && ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_findMapping(&state->localAddresses,
                                                                                                 port, &uuid) != nullptr
                   ? KIND_OWN_WAN
                   : 0;
    }
    /* The public IPv4 word in the address's last bytes. */
    struct ZEPH_Transport_Address plain;
    // The other bytes are zeroed because flags and public port would otherwise be read as part of
    // the address by the plain UDP classification.
    memset(&plain, 0, sizeof(plain));
    memcpy(&plain.network_ordered_value[12], &address->network_ordered_value[12], 4);
    return ZEPH_Transport_UDP_getDestinationKind(me, &plain, port, 0);
}

// Records what a destination address announces: a pingable destination if it is bidirectional, a
// public mapping if it has a UUID, both if it is both. Pass lock as 0 when the semaphore is
// already held, as the set-up and update_destination do. pingReference is the holder's own flag,
// read to see whether it already has its reference and set once it does.
int32_t ZEPH_Transport_UDP_updateDestinationInfo(struct ZEPH_Transport_UDP *me,
                                                 const struct ZEPH_Transport_Address *destination, uint32_t rtpsPort,
                                                 int32_t kind, int32_t immediatePing, int32_t lock,
                                                 int32_t *pingReference) noexcept
{
    static const char *const METHOD = "ZEPH_Transport_UDP_updateDestinationInfo";
    const uint8_t flags = flagsOf(destination);
    // Addresses without public information, or with neither a UUID nor the bidirectional flag,
    // have nothing to record and succeed before the semaphore is taken. Public alone returns 1
    // here, while public plus UUID goes on to the mapping and public plus bidirectional to the
    // ping list.
    if ((flags & FLAG_P) == 0 || (flags & (FLAG_B | FLAG_U)) == 0) {
        return 1;
    }
    const uint16_t port = publicPortOf(me, destination, rtpsPort);
    const uint32_t address = ipv4Word(destination);
    // If the semaphore cannot be taken, nothing has been changed and pingReference is as the
    // caller left it.
    if (lock && !wanLock(me, METHOD)) {
        return 0;
    }
    int32_t ok = 1;
    struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    struct ZEPH_Transport_UDP_WAN_UUID uuid;
    uuidOf(destination, &uuid);
    if (state == nullptr) {
        ok = 0;
    } else {
        /* The holder takes one reference, the first time only: later
         * shares and updates of the same destination move it but add none,
         * so the one release at destruction balances whatever the callers
         * share, unshare or update in between. */
        const int32_t held = *pingReference;
        if ((flags & FLAG_B) != 0) {
            if (ZEPH_Transport_UDP_WAN_State_assertPingableDestination(state, rtpsPort,
                                                                       (flags & FLAG_U) != 0 ? &uuid : nullptr, address,
                                                                       port, kind, held, immediatePing)) {
                *pingReference = 1;
            } else {
                WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ASSERT_FAILURE_s, "pingeable destination");
                ok = 0;
            }
        }
        // Skipped when the ping part failed, so that an update never leaves a mapping behind for a
        // destination that could not be made pingable.
        if (ok && (flags & FLAG_U) != 0) {
            if (ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMapping(
                    &state->publicAddresses, rtpsPort, &uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_ANNOUNCED, address, port,
                    flags) == nullptr) {
                WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ASSERT_FAILURE_s, "public address mapping");
                /* A failed update keeps no reference it took. */
                if (!held) {
                    releasePingable(me, state, destination, rtpsPort, pingReference);
                }
                ok = 0;
            }
            // Runs on failure as well as on success and while the semaphore is still held, since
            // other send resources may share the UUID whose mapping has just been touched.
            ZEPH_Transport_UDP_refreshWanTargets(me);
        }
    }
    if (lock) {
        wanUnlock(me, METHOD);
    }
    return ok;
}

// Recomputes the target word of each linked send resource that has a mapping. It takes no lock
// itself, so callers must hold the semaphore: it walks the resource list and reads the mapping
// table, both of which others change under it.
void ZEPH_Transport_UDP_refreshWanTargets(struct ZEPH_Transport_UDP *me) noexcept
{
    struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    if (state == nullptr) {
        return;
    }
    for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&me->_unicastSendResources); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        // The list node is cast straight to the resource, which holds only as long as node stays
        // the first member of the send resource.
        struct ZEPH_Transport_UDP_SendResource_t *r =
            reinterpret_cast<struct ZEPH_Transport_UDP_SendResource_t *>(node);
        // Resources without a mapping take their target from the destination passed to each send,
        // so they have no word to refresh.
        if (!r->wanMapped) {
            continue;
        }
        struct ZEPH_Transport_UDP_WAN_UUID uuid;
        uuidOf(&r->destination, &uuid);
        // The table picks the mapping to use when several kinds exist for one UUID and port. The
        // pointer it returns points at table data, so the values are copied out here, under the
        // semaphore.
        const struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *m =
            ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_findMapping(&state->publicAddresses,
                                                                           (uint32_t)r->destinationPort, &uuid);
        // One atomic store replaces address and port together, so a concurrent send sees the old
        // pair or the new one, never a mix. With no mapping the word becomes 0, and wanSendTarget
        // then declines to send instead of using a stale target.
        __atomic_store_n(&r->wanTarget, m != nullptr ? targetWord(m->address, m->port) : (uint64_t)0, __ATOMIC_RELEASE);
    }
}

// Reclassifies the linked send resources against the current local address table and brings
// mappings, ping entries and targets in line. It has to run after wanPopulateAddresses has rebuilt
// that table, or it would compare against the old interfaces, and it relies on the caller for the
// semaphore.
void ZEPH_Transport_UDP_refreshUnicastSendResources(struct ZEPH_Transport_UDP *me) noexcept
{
    static const char *const METHOD = "ZEPH_Transport_UDP_refreshUnicastSendResources";
    struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    if (state == nullptr) {
        return;
    }
    for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&me->_unicastSendResources); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        struct ZEPH_Transport_UDP_SendResource_t *r =
            reinterpret_cast<struct ZEPH_Transport_UDP_SendResource_t *>(node);
        const struct ZEPH_Transport_Address *d = &r->destination;
        const uint32_t rtpsPort = (uint32_t)r->destinationPort;
        const uint8_t flags = flagsOf(d);
        struct ZEPH_Transport_UDP_WAN_UUID uuid;
        uuidOf(d, &uuid);
        // The old kind is saved before it is overwritten, since the steps below act on the change
        // between the two.
        const int32_t oldKind = r->destinationKind;
        const int32_t newKind = ZEPH_Transport_UDP_wanDestinationKind(me, d, rtpsPort);
        __atomic_store_n(&r->destinationKind, newKind, __ATOMIC_RELEASE);
        // Only the kind of the ping entry is updated. The 1 for an already held reference keeps
        // the count as it was, and the final 0 asks for no immediate ping, since the ping thread
        // is woken once for all resources at the end.
        if (r->wanPingReference && newKind != oldKind &&
            /* The resource already holds its reference on the destination. */
            !ZEPH_Transport_UDP_WAN_State_assertPingableDestination(
                state, rtpsPort, (flags & FLAG_U) != 0 ? &uuid : nullptr, ipv4Word(d), publicPortOf(me, d, rtpsPort),
                newKind == KIND_OWN_WAN ? 1 : 2, 1, 0)) {
            WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ASSERT_FAILURE_s, "pingeable destination");
        }
        if (!r->wanMapped) {
            continue;
        }
        // KIND_LOCAL and KIND_OWN_WAN are treated alike, so moving from one to the other neither
        // adds nor removes a mapping by itself.
        const bool nowLocal = newKind == KIND_LOCAL || newKind == KIND_OWN_WAN;
        const bool wasLocal = oldKind == KIND_LOCAL || oldKind == KIND_OWN_WAN;
        // Asserted again even when the kind did not change, because the interface address or host
        // port behind the UUID may have. It is taken away only on the step from local to not
        // local: from kind 3 to 0 the LOCAL mapping is removed and an announced one can take over.
        if (nowLocal) {
            assertLocalMapping(me, state, d, rtpsPort, METHOD);
        } else if (wasLocal && !ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_removeMapping(
                                   &state->publicAddresses, rtpsPort, &uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_LOCAL)) {
            WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ASSERT_FAILURE_s, "public address mapping");
        }
    }
    // Done once after the loop, when the mappings are final, so that no intermediate choice is
    // published to senders.
    ZEPH_Transport_UDP_refreshWanTargets(me);
    if (!ZEPH_Transport_UDP_WAN_State_wakeupBindingPingThread(state, nullptr)) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ZEPH_TRANSPORT_LOG_UDP_PING_THREAD_WAKEUP_FAILURE);
    }
}

// Turns the socket of an existing unicast receive resource into the shared socket, so that sending
// and receiving use the same UDP port. Does nothing if a shared socket already exists. If no
// receive resource has a socket of its own, it only warns and _unisocket stays -1.
void ZEPH_Transport_UDP_wanAdoptUnisocket(struct ZEPH_Transport_UDP *me) noexcept
{
    if (me->_unisocket != -1) {
        return;
    }
    for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&me->_unicastRecvResources); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        struct ZEPH_Transport_UDP_RecvResource_t *r =
            reinterpret_cast<struct ZEPH_Transport_UDP_RecvResource_t *>(node);
        // Negative values are not sockets: -2 marks a resource that is served by the shared
        // socket.
        if (r->socket >= 0) {
            // The order matters to threads that read without the semaphore. The port is set before
            // the socket is published, and the socket before the resource is marked -2, so whoever
            // sees the mark with an acquire load also finds the shared socket and its port in
            // place.
            me->_unisocketPort = r->port;
            __atomic_store_n(&me->_unisocket, r->socket, __ATOMIC_RELEASE);
            __atomic_store_n(&r->socket, -2, __ATOMIC_RELEASE);
            return;
        }
    }
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, WAN_SUB, nullptr, "ZEPH_Transport_UDP_create_sendresource_srEA",
                               ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                               "Auto-assignment of send port failed (no suitable existing recv port was found). "
                               "Falling back to ephemeral send port.");
}

// Registers a new send resource with the WAN tables and links it. The caller fills in destination
// and destinationPort first and holds the semaphore, as the helpers here are called without
// locking. On 0 the resource is not in the list and the references taken on its behalf have been
// given back.
int32_t ZEPH_Transport_UDP_wanSetUpSendResource(struct ZEPH_Transport_UDP *me,
                                                struct ZEPH_Transport_UDP_SendResource_t *r) noexcept
{
    static const char *const METHOD = "ZEPH_Transport_UDP_create_sendresource_srEA";
    struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    const struct ZEPH_Transport_Address *d = &r->destination;
    const uint32_t rtpsPort = (uint32_t)r->destinationPort;
    const uint8_t flags = flagsOf(d);
    // Must come first: the ping entry, the local mapping and the acceptance test below all depend
    // on the kind.
    r->destinationKind = ZEPH_Transport_UDP_wanDestinationKind(me, d, rtpsPort);
    if ((flags & (FLAG_U | FLAG_P)) == 0) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_UNEXPECTED_VALUE_su, "WAN address flags", (unsigned)flags);
        return 0;
    }
    if ((flags & FLAG_B) != 0 && (flags & FLAG_P) == 0) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_PRECONDITION_FAILURE_s,
                     "bidirectional locators must have public address info");
        return 0;
    }
    if (state == nullptr) {
        return 0;
    }
    // A bidirectional destination is pinged at once, so that the path can open before the first
    // data is sent. For an address without public information this call records nothing and
    // succeeds.
    if (!ZEPH_Transport_UDP_updateDestinationInfo(me, d, rtpsPort, r->destinationKind == KIND_OWN_WAN ? 1 : 2,
                                                  (flags & FLAG_B) != 0 ? 1 : 0, 0, &r->wanPingReference)) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s, "update destination");
        return 0;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    if ((flags & FLAG_U) != 0) {
        struct ZEPH_Transport_UDP_WAN_UUID uuid;
        uuidOf(d, &uuid);
        // This entry is entered with address and port 0, so it supplies no target of its own; it
        // stands for the send resource and is taken out again by the tear-down under the same
        // kind.
        if (ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMapping(
                &state->publicAddresses, rtpsPort, &uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE, 0, 0, flags) ==
            nullptr) {
            WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ASSERT_FAILURE_s, "wan send resource state");
            releasePingable(me, state, d, rtpsPort, &r->wanPingReference);
            return 0;
        }
        // Set as soon as the entry exists, because the tear-down removes the entry only when this
        // is 1.
        r->wanMapped = 1;
        if ((r->destinationKind == KIND_LOCAL || r->destinationKind == KIND_OWN_WAN) &&
            !assertLocalMapping(me, state, d, rtpsPort, METHOD)) {
            // Undoes the two earlier steps by hand and resets wanMapped, so a later tear-down of
            // the same resource finds nothing left to release.
            ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_removeMapping(
                &state->publicAddresses, rtpsPort, &uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE);
            releasePingable(me, state, d, rtpsPort, &r->wanPingReference);
            r->wanMapped = 0;
            return 0;
        }
        // Looked up after the announced and local mappings have been asserted, so that the choice
        // is made among everything known about the UUID so far.
        const struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *m =
            ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_findMapping(&state->publicAddresses, rtpsPort, &uuid);
        if (m != nullptr) {
            address = m->address;
            port = m->port;
        }
    } else {
        // Without a UUID there is no table entry to follow; the address itself is the target, and
        // a port of 0 is replaced by the RTPS port plus the port offset.
        port = publicPortOf(me, d, rtpsPort);
        address = ipv4Word(d);
    }
    const bool accepted = (address != 0 && port != 0) || ((flags & FLAG_P) == 0 && r->destinationKind == KIND_REMOTE);
    if (!accepted) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_GET_FAILURE_s, "public address mapping");
        /* The tear-down gives back every reference the set-up took. */
        ZEPH_Transport_UDP_wanTearDownSendResource(me, r, 0);
        return 0;
    }
    // Linked last, when no step can fail any more, so the refresh functions never visit a refused
    // resource. The refresh that follows gives wanTarget its first value; before it, a mapped
    // resource has no resolved target to send to.
    VRAKInlineList_addNodeToFrontEA(&me->_unicastSendResources, &r->node);
    ZEPH_Transport_UDP_refreshWanTargets(me);
    return 1;
}

// Releases what the set-up took and unlinks the resource. Table removals that fail are logged and
// the rest goes on, so 0 is returned only when the semaphore could not be taken, in which case
// nothing has been released. Pass lock as 0 when it is already held.
int32_t ZEPH_Transport_UDP_wanTearDownSendResource(struct ZEPH_Transport_UDP *me,
                                                   struct ZEPH_Transport_UDP_SendResource_t *r, int32_t lock) noexcept
{
    static const char *const METHOD = "ZEPH_Transport_UDP_destroy_sendresource_srEA";
    if (lock && !wanLock(me, METHOD)) {
        return 0;
    }
    struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    const struct ZEPH_Transport_Address *d = &r->destination;
    const uint32_t rtpsPort = (uint32_t)r->destinationPort;
    struct ZEPH_Transport_UDP_WAN_UUID uuid;
    uuidOf(d, &uuid);
    if (state != nullptr) {
        // The reference flag belongs to the resource, so one release is enough however many times
        // the resource was shared or updated.
        if (!releasePingable(me, state, d, rtpsPort, &r->wanPingReference)) {
            WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ASSERT_FAILURE_s, "pingeable destination");
        }
        if (r->wanMapped &&
            !ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_removeMapping(
                &state->publicAddresses, rtpsPort, &uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE)) {
            WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_REMOVE_FAILURE_s, "wan send resource state");
        }
    }
    // Reset even if the removal failed, so that a repeated call does not try to remove an entry
    // that may by now belong to another resource with the same destination.
    r->wanMapped = 0;
    // A resource refused during set-up was never linked and has no list, so the removal has to be
    // skipped for it.
    if (VRAKInlineListNode_getList(&r->node) != nullptr) {
        VRAKInlineList_removeNodeEA(&me->_unicastSendResources, &r->node);
    }
    // Runs after the unlink and so no longer touches this resource; it updates the others, whose
    // preferred mapping may have changed.
    ZEPH_Transport_UDP_refreshWanTargets(me);
    if (lock) {
        wanUnlock(me, METHOD);
    }
    return 1;
}

// Decides whether an existing send resource can serve another destination. Returning 0 for a
// different port or address is an ordinary mismatch and is not logged. On a match the announced
// address is recorded, so sharing is also how a destination with a known UUID gets a new public
// address.
int32_t ZEPH_Transport_UDP_wanShareSendResource(struct ZEPH_Transport_UDP *me,
                                                struct ZEPH_Transport_UDP_SendResource_t *r,
                                                const struct ZEPH_Transport_Address *destination,
                                                uint32_t destinationPort, int32_t lock) noexcept
{
    if ((uint32_t)r->destinationPort != destinationPort ||
        !ZEPH_Transport_UDP_are_addresses_equivalent(&me->parent, &r->destination, destination)) {
        return 0;
    }
    // The resource's own reference flag is passed in, so a resource that already holds its ping
    // reference takes no second one here.
    if (!ZEPH_Transport_UDP_updateDestinationInfo(
            me, destination, destinationPort, r->destinationKind == KIND_OWN_WAN ? 1 : 2,
            (flagsOf(&r->destination) & FLAG_B) != 0 ? 1 : 0, lock, &r->wanPingReference)) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, "ZEPH_Transport_UDP_shareSendResourceEx", ORX_LOG_ANY_FAILURE_s,
                     "update destination");
        return 0;
    }
    // The resource's destination is both input and output: it is merged with the new address, so
    // later lookups and the final release work from the combined one.
    ZEPH_Transport_UDP_combine_addresses(me, &r->destination, &r->destination, destination);
    return 1;
}

// Finds the IPv4 address and port for one send, without the semaphore. A mapped resource uses its
// target word and ignores the destination argument; any other is resolved from that argument. On 0
// there is no target and nothing should be sent.
int32_t ZEPH_Transport_UDP_wanSendTarget(const struct ZEPH_Transport_UDP *me,
                                         const struct ZEPH_Transport_UDP_SendResource_t *r,
                                         const struct ZEPH_Transport_Address *destination, uint32_t destinationPort,
                                         uint32_t *address, uint32_t *port) noexcept
{
    if (r->wanMapped) {
        const uint64_t word = __atomic_load_n(&r->wanTarget, __ATOMIC_ACQUIRE);
        if (word == 0) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_LOCAL, WAN_SUB, nullptr, "ZEPH_Transport_UDP_send",
                                       ORX_LOG_EMPTY_TEMPLATE, "%s", "not resolved address \n");
            return 0;
        }
        *address = (uint32_t)(word >> 16);
        *port = (uint32_t)(word & 0xFFFFu);
        return 1;
    }
    // Without a mapping and without public information, the address holds nothing that can be sent
    // to.
    if ((flagsOf(destination) & FLAG_P) == 0) {
        return 0;
    }
    *address = ipv4Word(destination);
    *port = publicPortOf(me, destination, destinationPort);
    if (*port == 0) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_LOCAL, WAN_SUB, nullptr, "ZEPH_Transport_UDP_send",
                                   ORX_LOG_EMPTY_TEMPLATE, "%s", "not resolved port\n");
        return 0;
    }
    return 1;
}

// Translates an RTPS port to the UDP port to receive on, using the port table. A port without an
// entry is an error rather than being derived, and udpPort is then left unwritten.
int32_t ZEPH_Transport_UDP_wanReceivePort(struct ZEPH_Transport_UDP *me, uint32_t rtpsPort, uint32_t *udpPort) noexcept
{
    struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    uint16_t hostPort = 0;
    if (state == nullptr || !ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(&state->commPorts, &hostPort,
                                                                                     nullptr, nullptr, rtpsPort)) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, "ZEPH_Transport_UDP_create_recvresource_rrEA", ORX_LOG_INVALID_s,
                     "missing default mapping");
        return 0;
    }
    *udpPort = hostPort;
    return 1;
}

// Called once a receive resource exists and its real UDP port is known. It takes the semaphore
// itself for the table change.
void ZEPH_Transport_UDP_wanReceiveResourceAdded(struct ZEPH_Transport_UDP *me, uint32_t rtpsPort,
                                                uint32_t udpPort) noexcept
{
    static const char *const METHOD = "ZEPH_Transport_UDP_create_recvresource_rrEA";
    struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    if (state == nullptr) {
        return;
    }
    // Configured ports already fill the table and are left alone. Otherwise the port just opened
    // is entered with the same number as host and public port, so RTPS port 7410 received on UDP
    // 7410 becomes 7410/7410. If the semaphore cannot be taken the entry is skipped, but the ping
    // thread is still woken.
    if (me->_property.comm_ports_count <= 0 && wanLock(me, METHOD)) {
        if (!ZEPH_Transport_UDP_WAN_CommPortsMappingTable_addMapping(&state->commPorts, rtpsPort, (uint16_t)udpPort,
                                                                     (uint16_t)udpPort)) {
            WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ADD_FAILURE_s, "comm ports mapping");
        }
        wanUnlock(me, METHOD);
    }
    // Taken as a 32-bit NTP fraction of a second, 0x7FFF9400 / 2^32 is about 0.499994. The ping
    // round is put off by that much instead of starting right away.
    const struct ORXNtpTime halfSecond = {0, 0x7FFF9400u};
    if (!ZEPH_Transport_UDP_WAN_State_wakeupBindingPingThread(state, &halfSecond)) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ZEPH_TRANSPORT_LOG_UDP_PING_THREAD_WAKEUP_FAILURE);
    }
}

// Counterpart of wanReceiveResourceAdded: it removes only entries made there, since configured
// ports have to stay in the table whether or not a receive resource is open.
void ZEPH_Transport_UDP_wanReceiveResourceRemoved(struct ZEPH_Transport_UDP *me, uint32_t rtpsPort) noexcept
{
    struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    if (state != nullptr && me->_property.comm_ports_count <= 0) {
        ZEPH_Transport_UDP_WAN_CommPortsMappingTable_removeMapping(&state->commPorts, rtpsPort);
    }
}

// Counts the RTPS ports that are served by one receive resource on the shared socket. Returns -1
// when this kind of sharing does not apply to the resource, 0 when it applies but the port could
// not be added or dropped, and 1 on success.
int32_t ZEPH_Transport_UDP_wanShareReceivePort(struct ZEPH_Transport_UDP *me,
                                               struct ZEPH_Transport_UDP_RecvResource_t *r, uint32_t rtpsPort,
                                               int32_t share) noexcept
{
    const char *const method =
        share ? "ZEPH_Transport_UDP_share_recvresource_rrEA" : "ZEPH_Transport_UDP_unshare_recvresource_rrEA";
    // Applies only with configured ports and a unicast resource marked -2, that is, one that
    // receives through the shared socket. This is checked before the semaphore is taken, hence the
    // atomic load.
    if (me->_property.comm_ports_count <= 0 || r->multicast || __atomic_load_n(&r->socket, __ATOMIC_ACQUIRE) != -2) {
        return -1;
    }
    if (!wanLock(me, method)) {
        return 0;
    }
    int32_t result = 0;
    int32_t at = 0;
    // Leaves at on the port's entry, or equal to sharedPortCount when the port is not listed; both
    // branches below rely on that.
    while (at < r->sharedPortCount && (uint32_t)r->sharedPorts[at].port != rtpsPort) {
        ++at;
    }
    if (!share) {
        if (at == r->sharedPortCount) {
            WAN_CORE_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "port is not the resource's");
        } else {
            // The entry goes away with its last user. The entries behind it move down to keep the
            // array dense: with three entries and at 1, one is moved and the count becomes 2.
            if (--r->sharedPorts[at].count <= 0) {
                memmove(&r->sharedPorts[at], &r->sharedPorts[at + 1],
                        (size_t)(r->sharedPortCount - at - 1) * sizeof(r->sharedPorts[0]));
                --r->sharedPortCount;
            }
            result = 1;
        }
        wanUnlock(me, method);
        return result;
    }
    uint16_t hostPort = 0;
    struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    // The port can join only if its host port is the one the shared socket is bound to. Any other
    // port returns 0 without an error, as it needs a socket of its own.
    if (state == nullptr || !ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(&state->commPorts, &hostPort,
                                                                                     nullptr, nullptr, rtpsPort)) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_INVALID_s, "missing default mapping");
    } else if (hostPort != me->_unisocketPort) {
        /* The port is received on a socket of its own: not shared. */
    } else if (at < r->sharedPortCount) {
        // The port is already listed, so only its user count grows and the limit on distinct ports
        // does not apply.
        ++r->sharedPorts[at].count;
        result = 1;
    } else if (r->sharedPortCount >= ZEPH_TRANSPORT_UDP_WAN_COMM_PORTS_MAX) {
        WAN_CORE_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "shared port: too many ports");
    } else {
        // Grows by doubling, for example from 4 to 8. This relies on the resource having been
        // created with a capacity of at least 1, since doubling 0 adds no room.
        if (r->sharedPortCount == r->sharedPortCapacity) {
            const int32_t grown = r->sharedPortCapacity * 2;
            if (!ORXOsapiHeap_reallocateArray(&r->sharedPorts, grown, struct ZEPH_Transport_SharedPort_t)) {
                WAN_CORE_LOG(ORX_LOG_BIT_ERROR, method, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, grown,
                             (int32_t)sizeof(struct ZEPH_Transport_SharedPort_t));
                // This early return has to release the semaphore itself. Count and capacity still
                // hold their old values.
                wanUnlock(me, method);
                return 0;
            }
            // Raised only after the reallocation succeeded, so the capacity never claims more room
            // than was obtained.
            r->sharedPortCapacity = grown;
        }
        r->sharedPorts[r->sharedPortCount].port = (int32_t)rtpsPort;
        r->sharedPorts[r->sharedPortCount].count = 1;
        // The entry is filled in before the count includes it.
        ++r->sharedPortCount;
        result = 1;
    }
    wanUnlock(me, method);
    if (result && share) {
        /* The new port is pinged from the next cycle on. */
        const struct ORXNtpTime halfSecond = {0, 0x7FFF9400u};
        if (!ZEPH_Transport_UDP_WAN_State_wakeupBindingPingThread(state, &halfSecond)) {
            WAN_CORE_LOG(ORX_LOG_BIT_ERROR, method, ZEPH_TRANSPORT_LOG_UDP_PING_THREAD_WAKEUP_FAILURE);
        }
    }
    return result;
}

// Picks binding pings out of the received messages. A return of 1 means the message was a ping and
// is finished with, even if it was refused or could not be processed; 0 means it is no ping and
// goes on as ordinary data. Runs on the receive path without the semaphore.
int32_t ZEPH_Transport_UDP_wanTakeBindingPing(struct ZEPH_Transport_UDP *me,
                                              const struct ZEPH_Transport_UDP_RecvResource_t *r, char *bytes,
                                              int32_t *length, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "ZEPH_Transport_UDP_receive_rEA";
    // A negative length is turned into 0 before the cast, as it would otherwise become a huge
    // unsigned size.
    const int32_t kind =
        ZEPH_Transport_UDP_WAN_classifyBindingPing(reinterpret_cast<const unsigned char *>(bytes),
                                                   *length > 0 ? (uint32_t)*length : 0u, (uint16_t)MIG_RTPS_VENDOR_OWN);
    if (kind == ZEPH_TRANSPORT_UDP_WAN_PING_NONE) {
        return 0;
    }
    const bool plain = kind == ZEPH_TRANSPORT_UDP_WAN_PING_PLAIN;
    const bool isProtected = kind == ZEPH_TRANSPORT_UDP_WAN_PING_PROTECTED;
    const struct sockaddr_in &from = reinterpret_cast<const struct sockaddr_in &>(r->sourceAddress);
    // Converted to host byte order here, so the shifts in the log text and the posted event work
    // on plain numbers.
    const uint32_t senderAddress = ORXOsapiUtility_ntohl(from.sin_addr.s_addr);
    const uint16_t senderPort = ORXOsapiUtility_ntohs(from.sin_port);
    const char *refusal = nullptr;
    const struct ZEPH_Transport_ParticipantOps *ops = me->_property.parent.participant_ops;
    // Having a decode operation is what tells whether this participant uses protected pings. Both
    // sides must agree: a protected ping without a decoder and a plain ping with one are both
    // refused, so that plain pings cannot bypass the protection.
    const bool decoder = ops != nullptr && ops->decode != nullptr;
    // Pings are expected only on a resource served by the shared socket. One that arrives on
    // another socket does not describe the port this transport sends from and receives on.
    if (__atomic_load_n(&r->socket, __ATOMIC_ACQUIRE) != -2) {
        refusal = "got unexpected binding ping";
    } else if (isProtected && !decoder) {
        refusal = "This participant has not set the \"dds.sec.crypto.rtps_psk_secret_passphrase\" poperty but the "
                  "remote participant has. Got unexpected encoded binding ping";
    } else if (plain && decoder) {
        refusal = "This participant set \"dds.sec.crypto.rtps_psk_secret_passphrase\" property but the remote "
                  "participant has not. Got unexpected unencoded binding ping";
    }
    if (refusal != nullptr) {
        char text[16];
        const uint32_t a = senderAddress;
        snprintf(text, sizeof(text), "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFFu, (a >> 8) & 0xFFu, a & 0xFFu);
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_DEBUG, WAN_SUB, worker, METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                   "%s on port %d from host %s port %u.\n", refusal, (int)r->port, text,
                                   (unsigned)senderPort);
        // Refused pings still count as taken; returning 0 would hand them on to be read as
        // ordinary data.
        return 1;
    }
    struct ZEPH_Transport_UDP_WAN_State *state = __atomic_load_n(&me->_wanState, __ATOMIC_ACQUIRE);
    if (isProtected) {
        /* Decoded in place: the receive thread is the only user of the
         * message buffer, and a decoded message is never longer. */
        struct VRAKBuffer in = {*length, bytes};
        // Decoded into a separate buffer of exactly one ping, so the output cannot overlap the
        // input while it is being read.
        unsigned char decoded[ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE];
        struct VRAKBuffer out = {(int32_t)sizeof(decoded), reinterpret_cast<char *>(decoded)};
        // The length reported by the decoder is checked against the buffer before it is used as a
        // copy size.
        if (state == nullptr || !ops->decode(me->_property.parent.domain_participant_ptr, &out, &in) ||
            out.length < 0 || out.length > (int32_t)sizeof(decoded)) {
            WAN_CORE_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s, "decode binding ping");
            return 1;
        }
        memcpy(bytes, decoded, (size_t)out.length);
        *length = out.length;
    }
    // From here on length is that of the decoded message, so protected and plain pings are parsed
    // the same way. The sender's address and port are taken from the socket, as that is where the
    // ping was seen to come from, not from its content.
    if (!ZEPH_Transport_UDP_WAN_deserializeV4BindingPingAndPostEvent(me, reinterpret_cast<unsigned char *>(bytes),
                                                                     (uint32_t)*length, senderAddress, senderPort)) {
        WAN_CORE_LOG(ORX_LOG_BIT_DEBUG, METHOD, ORX_LOG_ANY_FAILURE_s, "process binding ping");
        return 1;
    }
    // Counted only after the ping was accepted. Relaxed order is enough because the counters guard
    // no other data. For a protected ping the bytes added are those of the decoded form.
    __atomic_fetch_add(&me->_statistics.binding_pings_received, (uint64_t)1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&me->_statistics.binding_ping_bytes_received, (uint64_t)*length, __ATOMIC_RELAXED);
    return 1;
}

extern "C" {

// When both addresses have a UUID, only the UUIDs are compared, so a peer that has moved to
// another public address or port still matches its send resource. Otherwise all bytes must be
// equal, and an address with a UUID therefore never equals one without.
int32_t ZEPH_Transport_UDP_are_addresses_equivalent(struct ZEPH_Transport_Plugin *,
                                                    const struct ZEPH_Transport_Address *a,
                                                    const struct ZEPH_Transport_Address *b) noexcept
{
    if (hasUuid(a) && hasUuid(b)) {
        return memcmp(&a->network_ordered_value[1], &b->network_ordered_value[1], ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH) ==
                       0
                   ? 1
                   : 0;
    }
    return memcmp(a, b, sizeof(*a)) == 0 ? 1 : 0;
}

// Reduces a public address to the form it can have before the peer's UUID is known: flags UUID,
// public and bidirectional become public and bidirectional, and the UUID bytes become 0. An
// address without public information is copied unchanged, since its UUID is all that identifies
// it.
void ZEPH_Transport_UDP_get_equivalent_initial_peer_address(struct ZEPH_Transport_Address *out,
                                                            const struct ZEPH_Transport_Address *address) noexcept
{
    if ((flagsOf(address) & FLAG_P) == 0) {
        *out = *address;
        return;
    }
    struct ZEPH_Transport_Address copy;
    memset(&copy, 0, sizeof(copy));
    copy.network_ordered_value[0] = (unsigned char)(flagsOf(address) & (FLAG_P | FLAG_B));
    // The last six bytes are the public port and the IPv4 address. They are gathered in a local
    // copy first, so out and address may be the same object.
    memcpy(&copy.network_ordered_value[10], &address->network_ordered_value[10], 6);
    *out = copy;
}

// Tells whether the port inside an address is the one this transport uses for the given RTPS port.
// The expected value comes from the port table or, for a port without an entry, from the automatic
// port calculation.
int32_t ZEPH_Transport_UDP_is_valid_entry_port(struct ZEPH_Transport_Plugin *self,
                                               const struct ZEPH_Transport_Address *address, uint32_t port) noexcept
{
    struct ZEPH_Transport_UDP *me = zeph::transport::detail::udpOf(self);
    static const char *const METHOD = "ZEPH_Transport_UDP_is_valid_entry_port";
    if (!wanLock(me, METHOD)) {
        return 0;
    }
    uint16_t hostPort = 0;
    uint16_t publicPort = 0;
    bool known = me->_wanState != nullptr && ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(
                                                 &me->_wanState->commPorts, &hostPort, &publicPort, nullptr, port);
    // The ports were copied out under the semaphore, so the rest can run without it.
    wanUnlock(me, METHOD);
    if (!known) {
        // Without an entry, host and public port are taken to be equal. RTPS port 0 skips the
        // calculation and leaves both at 0.
        uint32_t udp = 0;
        if (port != 0 && !ZEPH_Transport_UDP_getAutoUdpPortForRtpsPort(me, &udp, port)) {
            return 0;
        }
        hostPort = publicPort = (uint16_t)udp;
    }
    const uint16_t given = publicPortOf(me, address, port);
    // A public address is held against the public port and any other against the host port. If the
    // table maps the port to host 7400 and public 9000, an address with the public flag must give
    // 9000 and one without it 7400.
    return given == ((flagsOf(address) & FLAG_P) != 0 ? publicPort : hostPort) ? 1 : 0;
}

// Offers a newly announced address to each unicast send resource. Those with another port or
// address decline and stay as they are, so the individual results are ignored and the return is 1
// whenever the semaphore was obtained, even if nothing matched.
int32_t ZEPH_Transport_UDP_update_destination(struct ZEPH_Transport_Plugin *self,
                                              const struct ZEPH_Transport_Address *destination,
                                              uint32_t destinationPort) noexcept
{
    struct ZEPH_Transport_UDP *me = zeph::transport::detail::udpOf(self);
    static const char *const METHOD = "ZEPH_Transport_UDP_update_destination";
    if (!wanLock(me, METHOD)) {
        return 0;
    }
    for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&me->_unicastSendResources); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        struct ZEPH_Transport_UDP_SendResource_t *r =
            reinterpret_cast<struct ZEPH_Transport_UDP_SendResource_t *>(node);
        // The 0 says that the semaphore is already held. The call changes the resource but not the
        // list, so walking on from node stays valid.
        ZEPH_Transport_UDP_wanShareSendResource(me, r, destination, destinationPort, 0);
    }
    wanUnlock(me, METHOD);
    return 1;
}

// Switches the sending of binding pings on or off. The stored flag has the opposite sense, so
// enabled 1 stores 0 and enabled 0 stores 1. Fails with an error when the transport has no WAN
// state.
int32_t ZEPH_Transport_UDP_change_binding_ping_generation(struct ZEPH_Transport_Plugin *self, int32_t enabled) noexcept
{
    struct ZEPH_Transport_UDP *me = zeph::transport::detail::udpOf(self);
    static const char *const METHOD = "ZEPH_Transport_UDP_change_binding_ping_generation";
    if (me->_wanState == nullptr) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, WAN_SUB, nullptr, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                                   "binding ping generation: WAN support is not enabled");
        return 0;
    }
    if (!wanLock(me, METHOD)) {
        return 0;
    }
    me->_wanState->pingsDisabled = enabled ? 0 : 1;
    wanUnlock(me, METHOD);
    return 1;
}

// Looks up the current public mapping of a UUID and RTPS port and writes it out as a WAN address.
// Returns 0 and leaves out untouched when there is no mapping, no WAN state or no semaphore.
int32_t ZEPH_Transport_UDP_get_binding_ping_mapping(struct ZEPH_Transport_Plugin *self,
                                                    struct ZEPH_Transport_Address *out, uint32_t port,
                                                    const struct ZEPH_Transport_UDP_WAN_UUID *uuid) noexcept
{
    struct ZEPH_Transport_UDP *me = zeph::transport::detail::udpOf(self);
    static const char *const METHOD = "ZEPH_Transport_UDP_get_binding_ping_mapping";
    if (me->_wanState == nullptr || !wanLock(me, METHOD)) {
        return 0;
    }
    const struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *m =
        ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_findMapping(&me->_wanState->publicAddresses, port, uuid);
    if (m != nullptr) {
        // The address is rebuilt before the semaphore is released, because m points at table data
        // that may change afterwards. Past the unlock m is only compared with null and not
        // followed.
        memset(out, 0, sizeof(*out));
        out->network_ordered_value[0] = m->flags;
        memcpy(&out->network_ordered_value[1], uuid->value, ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH);
        ZEPH_Transport_UDPv4_WAN_Address_set_public_port(out, m->port);
        ZEPH_Transport_UDPv4_WAN_Address_set_public_address(out, m->address);
    }
    wanUnlock(me, METHOD);
    return m != nullptr ? 1 : 0;
}

} // extern "C"
