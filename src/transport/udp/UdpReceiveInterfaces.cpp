/* The query slots 13 and 15 of the UDP core: the class name
 * and the receive interfaces that network I/O turns into unicast locators.
 *
 * The UDPv4 WAN class reports its announced WAN addresses (one per local
 * address mapping of its WAN state) instead of the plain interfaces. */
#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "transport/common/TransportLog.h"
#include "transport/udp/Udp.h"
#include "transport/udp/UdpWanSupport.h"

namespace {

// Builds the list of receive interfaces a UDP transport reports, writing into an array the caller
// owns and never past its capacity. Control splits three ways: a configured public address on a
// non-WAN class gives one entry at once, the WAN class walks its local address mappings, and other
// classes copy the selected interface table. The last two read tables held in the transport, so
// they run between the take and give of its semaphore. An entry that does not fit sets the
// overflow flag in the fill loops, and the entries already written stay valid.
constexpr uint32_t UDP_RECEIVE_INTERFACES_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;

// An address counts as configured once one of its bytes is non-zero, so all zeros stands for no
// public address.
bool udpHasPublicAddress(const struct ZEPH_Transport_UDP *me) noexcept
{
    for (unsigned char b : me->_publicAddress.network_ordered_value) {
        if (b != 0) {
            return true;
        }
    }
    return false;
}

void udpFillEntry(struct ZEPH_Transport_Interface *out, const ZEPH_Transport_IP_Interface_t &in) noexcept
{
    // Clears the whole entry first, so bytes that the four assignments below do not set never
    // carry the caller's old data.
    memset(out, 0, sizeof(*out));
    out->transport_classid = in.transport_classid;
    out->address = in.address;
    out->status = in.status;
    out->allow_position = in.allow_position;
}

/* The selected interface with this IPv4 address, or null. */
const ZEPH_Transport_IP_Interface_t *udpInterfaceOfIpv4(const struct ZEPH_Transport_UDP *me, uint32_t ipv4) noexcept
{
    for (int32_t i = 0; i < me->_interfaceCount; ++i) {
        const unsigned char *b = me->_interfaces[i].address.network_ordered_value;
        const uint32_t word = ((uint32_t)b[12] << 24) | ((uint32_t)b[13] << 16) | ((uint32_t)b[14] << 8) | b[15];
        if (word == ipv4) {
            return &me->_interfaces[i];
        }
    }
    return nullptr;
}

/* One entry per local address mapping, in table order, skipping those of
 * interfaces the user switched off (semaphore held). The entry's status is
 * its interface's. */
int32_t udpFillWanEntries(const struct ZEPH_Transport_UDP *me, int32_t *overflow,
                          struct ZEPH_Transport_Interface *interfaces, int32_t capacity) noexcept
{
    const struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    if (state == nullptr) {
        return 0;
    }
    int32_t n = 0;
    const struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable &table = state->localAddresses;
    for (int32_t i = 0; i < table.count; ++i) {
        const struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo &m = table.records[i];
        const ZEPH_Transport_IP_Interface_t *iface = udpInterfaceOfIpv4(me, m.hostAddress);
        // A mapping whose host address matches no selected interface is kept and gets status 0
        // below. Without a user change, a mapping of an interface with status 0 is reported too.
        if (me->_interfacesChangedByUser && iface != nullptr && iface->status == 0) {
            continue;
        }
        // Tested after the skip, so a switched-off mapping cannot raise overflow: with capacity 2
        // and three mappings of which the last is off, both entries fit and the flag stays clear.
        if (n >= capacity) {
            *overflow = 1;
            break;
        }
        struct ZEPH_Transport_Interface &out = interfaces[n++];
        memset(&out, 0, sizeof(out));
        out.transport_classid = ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
        out.address = m.wanAddress;
        out.status = iface != nullptr ? iface->status : 0;
        out.allow_position = m.allowPosition;
    }
    /* The interface order: by allow-list position, stable, so the entries of
     * one interface keep their table order. */
    for (int32_t i = 1; i < n; ++i) {
        // Copied out because the shifting below overwrites slot i.
        const struct ZEPH_Transport_Interface moved = interfaces[i];
        int32_t k = i;
        // The strict comparison keeps equal positions in place: positions 2, 0, 2 become 0, 2, 2
        // with the two 2s in their former order.
        while (k > 0 && interfaces[k - 1].allow_position > moved.allow_position) {
            interfaces[k] = interfaces[k - 1];
            --k;
        }
        interfaces[k] = moved;
    }
    return n;
}

} // namespace

extern "C" {

const char *ZEPH_Transport_UDP_get_class_name_cEA(struct ZEPH_Transport_Plugin *self) noexcept
{
    return ZEPH_Transport_IP_get_class_name(self);
}

// Returns 0 only when the semaphore cannot be taken; an overflow still returns 1, so the caller
// has to look at the flag as well.
int32_t ZEPH_Transport_UDP_get_receive_interfaces_cEA(struct ZEPH_Transport_Plugin *self, int32_t *overflow,
                                                      int32_t *count, struct ZEPH_Transport_Interface *interfaces,
                                                      int32_t capacity) noexcept
{
    struct ZEPH_Transport_UDP *me = reinterpret_cast<struct ZEPH_Transport_UDP *>(self);
    // Must come before the public address branch, which writes entry 0 without a capacity test of
    // its own.
    if (capacity < 1) {
        *overflow = 1;
        return 1;
    }
    *overflow = 0;
    *count = 0;
    const int32_t classId = me->_property.parent.classid;
    if (classId != ZEPH_TRANSPORT_CLASSID_UDPv4_WAN && udpHasPublicAddress(me)) {
        memset(&interfaces[0], 0, sizeof(interfaces[0]));
        interfaces[0].transport_classid = classId;
        interfaces[0].address = me->_publicAddress;
        *count = 1;
        return 1;
    }
    // On failure the count and the overflow flag have already been zeroed, so the caller sees an
    // empty list.
    if (ORXOsapiSemaphore_take(me->_semaphore, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_RECEIVE_INTERFACES_SUB, nullptr,
                              "ZEPH_Transport_UDP_get_receive_interfaces_cEA", ORX_LOG_MUTEX_TAKE_FAILURE);
        return 0;
    }
    int32_t n = 0;
    if (classId == ZEPH_TRANSPORT_CLASSID_UDPv4_WAN) {
        n = udpFillWanEntries(me, overflow, interfaces, capacity);
        // Added after the sort in udpFillWanEntries, so this entry stays last whatever the
        // allow-list positions are.
        if (me->_fakeAddressAsserted && n < capacity) {
            memset(&interfaces[n], 0, sizeof(interfaces[n]));
            interfaces[n].transport_classid = ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
            interfaces[n].address = me->_fakeInterface.address;
            ++n;
        }
    } else {
        for (int32_t i = 0; i < me->_interfaceCount; ++i) {
            const ZEPH_Transport_IP_Interface_t &iface = me->_interfaces[i];
            if (me->_interfacesChangedByUser && iface.status == 0) {
                continue;
            }
            if (n >= capacity) {
                *overflow = 1;
                // Leaves the loop rather than the function, so the semaphore is still given back
                // below.
                break;
            }
            udpFillEntry(&interfaces[n++], iface);
        }
        if (me->_fakeAddressAsserted && n < capacity) {
            udpFillEntry(&interfaces[n++], me->_fakeInterface);
        }
    }
    *count = n;
    ORXOsapiSemaphore_give(me->_semaphore);
    return 1;
}

} // extern "C"
