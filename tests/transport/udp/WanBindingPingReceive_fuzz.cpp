/* Fuzz target: the receive loop's binding-ping entry of a UDPv4 transport
 * bound to a WAN state and an event thread (as the core binds them), on
 * arbitrary datagrams from arbitrary senders.
 *
 * Byte 0: bit 0 a transport whose participant decodes protected pings
 * (else one without a decoder), bit 1 the datagram came on the transport's
 * unicast socket (else on another resource's), bit 2 the stand-in decode
 * fails; bytes 1-6 the sender's IPv4 address and port; the rest is the
 * datagram. The entry takes a datagram exactly when it is a binding ping
 * (plain or protected), never reads or writes past it, leaves a datagram
 * it does not take unchanged, never makes a taken one longer, and counts
 * only pings it accepted. Pings wait for the event thread within their
 * caps; each input waits for the queue to drain. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include <chrono>
#include <thread>
#include <vector>

#include "mig/rtps/Rtps.h"
#include "support/Fuzz.h"
#include "transport/common/TransportLog.h"
#include "transport/udp/Udp.h"
#include "transport/udp/UdpEventThread.h"
#include "transport/udp/UdpWanSupport.h"
#include "transport/udp/Udp_impl.h"
#include "transport/udpv4/Udpv4.h"

namespace {

constexpr uint32_t GUID[3] = {0x01020304, 0x05060708, 0x090A0B0C};
char g_loopbackText[] = "127.0.0.1";
char *g_allowLoopback[] = {g_loopbackText};
bool g_failDecode = false;

/* Protection stand-in: an 8-byte tag in front of the plain ping. */
int32_t encodedSize(void *, int32_t size) { return size + 8; }
int32_t encodeWithTag(void *, VRAKBuffer *, const VRAKBuffer *, int32_t) { return 0; }
int32_t decodeTagged(void *, VRAKBuffer *out, const VRAKBuffer *in)
{
    if (g_failDecode || in->length < 8 || in->length - 8 > out->length) {
        return 0;
    }
    memcpy(out->pointer, in->pointer + 8, (size_t)(in->length - 8));
    out->length = in->length - 8;
    return 1;
}
const ZEPH_Transport_ParticipantOps DECODING_OPS = {encodedSize, encodeWithTag, decodeTagged};

struct Transport {
    ZEPH_Transport_Plugin *plugin = nullptr;
    ZEPH_Transport_UDP *me = nullptr;
    ZEPH_Transport_UDP_WAN_State *state = nullptr;
};

Transport g_transports[2];

Transport build(const ZEPH_Transport_ParticipantOps *ops)
{
    Transport t;
    ZEPH_Transport_UDP_Property p;
    zephFuzzCheck(ZEPH_Transport_UDP_Property_get_default(&p, ZEPH_TRANSPORT_CLASSID_UDPv4) == 1);
    p.disable_interface_tracking = 1;
    p.send_ping = 0;
    p.ignore_loopback_interface = 0;
    p.parent.allow_interfaces_list = g_allowLoopback;
    p.parent.allow_interfaces_list_length = 1;
    memcpy(p.parent.participant_guid_prefix, GUID, sizeof(GUID));
    p.parent.participant_ops = ops;
    p.binding_ping_period = 600000;
    p.binding_ping_mapping_expiration = 30000;
    t.plugin = ZEPH_Transport_UDPv4_newI(&p, nullptr, nullptr);
    zephFuzzCheck(t.plugin != nullptr);
    t.me = reinterpret_cast<ZEPH_Transport_UDP *>(t.plugin);
    t.me->_eventThread = ZEPH_Transport_UDP_EventThread_new(nullptr);
    zephFuzzCheck(t.me->_eventThread != nullptr);
    t.state = ZEPH_Transport_UDP_WAN_State_new();
    zephFuzzCheck(t.state != nullptr);
    zephFuzzCheck(ZEPH_Transport_UDP_WAN_State_initialize(t.state, &t.me->_property) == 1);
    zephFuzzCheck(ZEPH_Transport_UDP_WAN_State_bindTransport(t.state, t.me) == 1);
    __atomic_store_n(&t.me->_wanState, t.state, __ATOMIC_RELEASE);
    return t;
}

void drain(const Transport &t)
{
    for (int i = 0; i < 2000 && __atomic_load_n(&t.state->pendingPings, __ATOMIC_ACQUIRE) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    zephFuzzCheck(__atomic_load_n(&t.state->pendingPings, __ATOMIC_ACQUIRE) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ZEPH_Transport_Log_g_instrumentationMask = 0;
    g_transports[0] = build(nullptr);
    g_transports[1] = build(&DECODING_OPS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 7 || size > 4096) {
        return 0;
    }
    const Transport &t = g_transports[data[0] & 1u];
    g_failDecode = (data[0] & 4u) != 0;
    ZEPH_Transport_UDP_RecvResource_t resource;
    memset(&resource, 0, sizeof(resource));
    resource.socket = (data[0] & 2u) != 0 ? -2 : -1;
    resource.port = 7410;
    struct sockaddr_in from;
    memset(&from, 0, sizeof(from));
    from.sin_family = AF_INET;
    memcpy(&from.sin_addr.s_addr, data + 1, 4);
    memcpy(&from.sin_port, data + 5, 2);
    memcpy(&resource.sourceAddress, &from, sizeof(from));
    /* An exact-size copy, so reading past the datagram is caught. */
    std::vector<char> datagram(data + 7, data + size);
    const std::vector<char> received = datagram;
    int32_t length = (int32_t)datagram.size();
    const int32_t kind =
        ZEPH_Transport_UDP_WAN_classifyBindingPing(reinterpret_cast<const unsigned char *>(received.data()),
                                                   (uint32_t)received.size(), (uint16_t)MIG_RTPS_VENDOR_OWN);
    const uint64_t countedBefore = __atomic_load_n(&t.me->_statistics.binding_pings_received, __ATOMIC_RELAXED);
    const int32_t taken = ZEPH_Transport_UDP_wanTakeBindingPing(
        t.me, &resource, datagram.empty() ? nullptr : datagram.data(), &length, nullptr);
    zephFuzzCheck(taken == (kind != ZEPH_TRANSPORT_UDP_WAN_PING_NONE ? 1 : 0));
    zephFuzzCheck(length >= 0 && (size_t)length <= received.size());
    if (!taken) {
        zephFuzzCheck(datagram == received && (size_t)length == received.size());
    }
    const uint64_t countedAfter = __atomic_load_n(&t.me->_statistics.binding_pings_received, __ATOMIC_RELAXED);
    zephFuzzCheck(countedAfter == countedBefore || (taken && countedAfter == countedBefore + 1));
    drain(t);
    return 0;
}
