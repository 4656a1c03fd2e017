/* The query slots 13 and 15 of the UDP core: the class name
 * and the receive interfaces that network I/O turns into unicast locators.
 *
 * Receive interfaces of the UDPv4 WAN class come from its WAN state, which
 * does not exist yet (its creation is refused), so only the other classes
 * are served here. */
#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "transport/common/TransportLog.h"
#include "transport/udp/Udp.h"

namespace {

constexpr uint32_t UDP_RECEIVE_INTERFACES_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;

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
    memset(out, 0, sizeof(*out));
    out->transport_classid = in.transport_classid;
    out->address = in.address;
    out->status = in.status;
    out->allow_position = in.allow_position;
}

}  // namespace

extern "C" {

const char *ZEPH_Transport_UDP_get_class_name_cEA(struct ZEPH_Transport_Plugin *self) noexcept
{
    return ZEPH_Transport_IP_get_class_name(self);
}

int32_t ZEPH_Transport_UDP_get_receive_interfaces_cEA(struct ZEPH_Transport_Plugin *self,
                                                      int32_t *overflow, int32_t *count,
                                                      struct ZEPH_Transport_Interface *interfaces,
                                                      int32_t capacity) noexcept
{
    struct ZEPH_Transport_UDP *me = reinterpret_cast<struct ZEPH_Transport_UDP *>(self);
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
    if (ORXOsapiSemaphore_take(me->_semaphore, NULL) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_RECEIVE_INTERFACES_SUB, NULL,
                              "ZEPH_Transport_UDP_get_receive_interfaces_cEA",
                              ORX_LOG_MUTEX_TAKE_FAILURE);
        return 0;
    }
    int32_t n = 0;
    if (classId != ZEPH_TRANSPORT_CLASSID_UDPv4_WAN) {
        for (int32_t i = 0; i < me->_interfaceCount; ++i) {
            const ZEPH_Transport_IP_Interface_t &iface = me->_interfaces[i];
            if (me->_interfacesChangedByUser && iface.status == 0) {
                continue;
            }
            if (n >= capacity) {
                *overflow = 1;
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

}  // extern "C"
