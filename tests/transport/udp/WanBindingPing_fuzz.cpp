/* Binding pings from the network: any bytes are classified, read or
 * refused, never read past their length. */
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "mig/rtps/Rtps.h"
#include "support/Fuzz.h"
#include "transport/common/TransportLog.h"
#include "transport/udp/UdpWanSupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ZEPH_Transport_Log_g_instrumentationMask = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* An exact copy so that reads past the end are caught. */
    std::vector<unsigned char> message(data, data + size);
    uint32_t port = 0;
    ZEPH_Transport_UDP_WAN_UUID uuid{};
    int32_t shared = 0;
    ZEPH_Transport_UDP_WAN_deserializeBindingPing(&port, &uuid, &shared, message.data(), (uint32_t)message.size());
    ZEPH_Transport_UDP_WAN_classifyBindingPing(message.data(), (uint32_t)message.size(), (uint16_t)MIG_RTPS_VENDOR_OWN);
    return 0;
}
