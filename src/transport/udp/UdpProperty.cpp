/* Verification and defaults of the UDP transport property. */
#include "transport/udp/UdpProperty.h"

#include <string.h>

#include "log/common/Log.h"
#include "transport/common/TransportLog.h"

namespace {

constexpr uint32_t UDP_PROPERTY_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;
// verify is the only caller of the helpers below, so they log under its name as well.
const char *const METHOD_NAME = "ZEPH_Transport_UDP_Property_verify";

bool isWan(int32_t classId) noexcept { return classId == ZEPH_TRANSPORT_CLASSID_UDPv4_WAN; }

/* The 0-or-1 fields and their messages, in the order they are checked. */
struct FlagRule {
    // A pointer to member lets one loop apply the same test to different fields; verify reads the
    // value with p.*r.field.
    int32_t ZEPH_Transport_UDP_Property::*field;
    const struct ORXLogMessage *message;
};

/* The defaults of the three classes side by side (fields not listed are 0
 * or null). */
struct DefaultRow {
    int32_t classId;
    int32_t addressBitCount;
    int32_t messageSizeMax;
    int32_t multicastEnabled;
    int32_t useChecksum;
    int32_t protocolOverheadMax;
    int32_t portOffset;
    int32_t bindingPingPeriod;
};

// get_default searches this table by classId, so a class without a row gets no default. The
// largest message leaves room for the headers: 65535 - 28 = 65507 for UDPv4 and 65535 - 48 = 65487
// for UDPv6.
const DefaultRow DEFAULTS[] = {
    /* class                          bits  size  mcast csum ovh offset ping */
    {ZEPH_TRANSPORT_CLASSID_UDPv4, 32, 65507, 1, 1, 28, 0, 0},
    {ZEPH_TRANSPORT_CLASSID_UDPv4_WAN, 128, 1400, 0, 1, 28, 125, 1000},
    {ZEPH_TRANSPORT_CLASSID_UDPv6, 128, 65487, 1, 0, 48, 0, 0},
};

// Clears the result without ending the check: verify goes on to the next rule, so one call can log
// several faults. Nothing sets *ok back to 1.
void fail(int32_t *ok, const struct ORXLogMessage *message) noexcept
{
    ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_PROPERTY_SUB, nullptr, METHOD_NAME, message);
    *ok = 0;
}

void failText(int32_t *ok, const char *text) noexcept
{
    ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_PROPERTY_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_s, text);
    *ok = 0;
}

// The cast turns a negative value into a large one, so a single comparison leaves just 0 and 1: 2
// fails, and -1 becomes 4294967295 and fails too.
bool aboveOne(int32_t value) noexcept { return (uint32_t)value > 1u; }

void checkBufferSize(int32_t *ok, int32_t size, int32_t messageSizeMax, const char *format) noexcept
{
    // The two special sizes are -1 and -2, which the comparison with a positive message size would
    // refuse, so they are exempted first. An explicit size may equal messageSizeMax: with 65507, a
    // buffer of 65507 passes and 65506 is refused.
    if (size != ZEPH_TRANSPORT_UDP_SOCKET_BUFFER_SIZE_OS_DEFAULT &&
        size != ZEPH_TRANSPORT_UDP_SOCKET_BUFFER_SIZE_OS_MAX && size < messageSizeMax) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, UDP_PROPERTY_SUB, nullptr, METHOD_NAME,
                                   ORX_LOG_INCONSISTENT_QOS_TEMPLATE, format, size, messageSizeMax);
        *ok = 0;
    }
}

} // namespace

extern "C" {

// Runs the checks from top to bottom with one running result, which a broken rule clears and a
// mere notice leaves alone. Apart from a null property there is no early return. The property is
// only read, not corrected.
int32_t ZEPH_Transport_UDP_Property_verify(const struct ZEPH_Transport_UDP_Property *property) noexcept
{
    if (property == nullptr) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_PROPERTY_SUB, nullptr, METHOD_NAME, ORX_LOG_BAD_PARAMETER_s,
                              "property");
        return 0;
    }
    const struct ZEPH_Transport_UDP_Property &p = *property;
    const int32_t classId = p.parent.classid;
    // The result starts as the verdict on the common block, so a fault found there survives even
    // when the UDP fields are in order.
    int32_t ok = ZEPH_Transport_Property_verify(&p.parent);

    if (classId != ZEPH_TRANSPORT_CLASSID_UDPv4 && classId != ZEPH_TRANSPORT_CLASSID_UDPv6 &&
        classId != ZEPH_TRANSPORT_CLASSID_UDPv6_510 && !isWan(classId)) {
        failText(&ok, "classid is incorrect");
    }
    // Only plain UDPv4 uses 32 bits; the WAN class is compared with 128 although it runs over
    // IPv4. An unknown class is compared with 128 as well, so it can log a second fault here.
    const int32_t bits = classId == ZEPH_TRANSPORT_CLASSID_UDPv4 ? 32 : 128;
    if (p.parent.address_bit_count != bits) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, UDP_PROPERTY_SUB, nullptr, METHOD_NAME,
                              ZEPH_TRANSPORT_LOG_INVALID_ADDRESS_BIT_COUNT_d, bits);
        ok = 0;
    }
    // A notice only: ok keeps its value, and checkBufferSize lets the same constant pass.
    if (p.send_socket_buffer_size == ZEPH_TRANSPORT_UDP_SOCKET_BUFFER_SIZE_OS_MAX ||
        p.recv_socket_buffer_size == ZEPH_TRANSPORT_UDP_SOCKET_BUFFER_SIZE_OS_MAX) {
        ZEPH_TransportLog_paramMsg(
            ORX_LOG_BIT_LOCAL, UDP_PROPERTY_SUB, nullptr, METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "%s",
            "ZEPH_TRANSPORT_UDP_SOCKET_BUFFER_SIZE_OS_MAX cannot be used on platforms that do not "
            "specify a maximum value for the socket buffer sizes. Default value will be used "
            "instead.");
    }
    checkBufferSize(&ok, p.send_socket_buffer_size, p.parent.message_size_max,
                    "send_socket_buffer_size (%d) cannot be smaller than the message_size_max (%d)");
    checkBufferSize(&ok, p.recv_socket_buffer_size, p.parent.message_size_max,
                    "recv_socket_buffer_size (%d) cannot be smaller than the message_size_max (%d)");
    if (aboveOne(p.unicast_enabled)) {
        fail(&ok, ZEPH_TRANSPORT_LOG_UDP_UNICAST_ENABLED_INCONSISTENT);
    }
    if (isWan(classId) && p.multicast_enabled != 0) {
        failText(&ok, "multicast is not supported by UDPv4_WAN transport");
    }
    // Compares with exactly 0, so unicast_enabled = 2 with multicast off is reported by the range
    // check above, not as having nothing enabled.
    if (p.unicast_enabled == 0 && p.multicast_enabled == 0) {
        failText(&ok, "Neither unicast or multicast enabled for plugin");
    }
    if (aboveOne(p.multicast_enabled)) {
        fail(&ok, ZEPH_TRANSPORT_LOG_UDP_MULTICAST_ENABLED_INCONSISTENT);
    }
    // The lower bound holds for each class, the upper one for plain UDPv4 alone: there 256 passes
    // and 257 fails, while UDPv6 accepts 257.
    if (p.multicast_ttl < 0 ||
        (classId == ZEPH_TRANSPORT_CLASSID_UDPv4 && p.multicast_ttl > ZEPH_TRANSPORT_UDP_MULTICAST_TTL_MAX_V4)) {
        fail(&ok, ZEPH_TRANSPORT_LOG_UDP_MULTICAST_TTL_INCONSISTENT);
    }
    if (aboveOne(p.multicast_loopback_disabled)) {
        fail(&ok, ZEPH_TRANSPORT_LOG_UDP_MULTICAST_LOOPBACK_DISSABLED_INCONSISTENT);
    }
    // Three values are legal, so aboveOne does not fit: it would refuse the automatic setting -1.
    if (p.ignore_loopback_interface < -1 || p.ignore_loopback_interface > 1) {
        fail(&ok, ZEPH_TRANSPORT_LOG_UDP_IGNORE_LOOPBACK_INTERFACE_INCONSISTENT);
    }
    static const FlagRule INTERFACE_FLAGS[] = {
        {&ZEPH_Transport_UDP_Property::ignore_nonup_interfaces,
         ZEPH_TRANSPORT_LOG_UDP_IGNORE_NONUP_INTERFACE_INCONSISTENT},
        {&ZEPH_Transport_UDP_Property::ignore_nonrunning_interfaces,
         ZEPH_TRANSPORT_LOG_UDP_IGNORE_NONRUNNING_INTERFACES_INCONSISTENT},
        {&ZEPH_Transport_UDP_Property::no_zero_copy, ZEPH_TRANSPORT_LOG_UDP_NO_ZERO_COPY_INCONSISTENT},
    };
    for (const FlagRule &r : INTERFACE_FLAGS) {
        if (aboveOne(p.*r.field)) {
            fail(&ok, r.message);
        }
    }
    // The cast covers both ends of 0..2: -1 becomes 4294967295 and is refused like 3.
    if ((uint32_t)p.send_blocking > ZEPH_TRANSPORT_UDP_BLOCKING_UNICAST_ONLY) {
        fail(&ok, ZEPH_TRANSPORT_LOG_UDP_SEND_BLOCKING_INTERFACES_INCONSISTENT);
    }
    if (isWan(classId) && p.send_blocking != ZEPH_TRANSPORT_UDP_BLOCKING_ALWAYS) {
        /* Reported, not refused: the WAN send sockets stay blocking. */
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, UDP_PROPERTY_SUB, nullptr, METHOD_NAME,
                                   ORX_LOG_NOT_SUPPORTED_TEMPLATE,
                                   "The %s property is not supported when using the UDPv4 WAN transport. Its send "
                                   "sockets stay blocking because they also receive, and a socket cannot be made "
                                   "non-blocking for sends only.",
                                   "dds.transport.UDPv4_WAN.builtin.send_blocking");
    }
    if (p.enable_v4mapped != 0 && (classId == ZEPH_TRANSPORT_CLASSID_UDPv4 || isWan(classId))) {
        fail(&ok, ZEPH_TRANSPORT_LOG_UDP_ENABLE_V4MAPPED_INCONSISTENT);
    }
    if (p.transport_priority_mapping_high < p.transport_priority_mapping_low) {
        fail(&ok, ZEPH_TRANSPORT_LOG_TRANSPORT_PRIORITY_MAPPING_INCONSISTENT);
    }
    static const FlagRule LATER_FLAGS[] = {
        {&ZEPH_Transport_UDP_Property::send_ping, ZEPH_TRANSPORT_LOG_UDP_SEND_PING_INCONSISTENT},
        {&ZEPH_Transport_UDP_Property::force_interface_poll_detection,
         ZEPH_TRANSPORT_LOG_UDP_FORCE_INTERFACE_POLL_DETECTION_INCONSISTENT},
    };
    for (const FlagRule &r : LATER_FLAGS) {
        if (aboveOne(p.*r.field)) {
            fail(&ok, r.message);
        }
    }
    if (p.interface_poll_period == 0) {
        fail(&ok, ZEPH_TRANSPORT_LOG_UDP_INTERFACE_POLL_PERIOD_INCONSISTENT);
    }
    if (aboveOne(p.reuse_multicast_receive_resource)) {
        fail(&ok, ZEPH_TRANSPORT_LOG_UDP_REUSE_MULTICAST_RECEIVE_RESOURCE_INCONSISTENT);
    }
    if ((uint32_t)p.protocol_overhead_max > ZEPH_TRANSPORT_UDP_PROTOCOL_OVERHEAD_MAX) {
        fail(&ok, ZEPH_TRANSPORT_LOG_UDP_PROTOCOL_OVERHEAD_MAX_INCONSISTENT);
    }
    if (aboveOne(p.disable_interface_tracking)) {
        fail(&ok, ZEPH_TRANSPORT_LOG_UDP_DISABLE_INTERFACE_TRACKING_INCONSISTENT);
    }
    return ok;
}

// Gives 1 and a filled property, or 0 for a null out or a class without a row; in the latter case
// *out is not touched, so its earlier contents remain.
int32_t ZEPH_Transport_UDP_Property_get_default(struct ZEPH_Transport_UDP_Property *out, int32_t classId) noexcept
{
    const DefaultRow *row = nullptr;
    for (const DefaultRow &r : DEFAULTS) {
        if (r.classId == classId) {
            row = &r;
        }
    }
    if (out == nullptr || row == nullptr) {
        return 0;
    }
    // Has to come first: fields not assigned below rely on it for their defaults, such as null
    // public_address and comm_ports, a transport_priority_mapping_low of 0 and the two
    // send_port_avoid bounds at 0, which means none.
    memset(out, 0, sizeof(*out));
    out->parent.classid = row->classId;
    out->parent.address_bit_count = row->addressBitCount;
    out->parent.gather_send_buffer_count_max = 16;
    out->parent.message_size_max = row->messageSizeMax;
    out->parent.max_interface_count = ZEPH_TRANSPORT_PROPERTY_MAX_INTERFACE_COUNT_UNLIMITED;
    // 2097152 bytes is above the largest message size in the table, 65507, so both buffers satisfy
    // checkBufferSize.
    out->send_socket_buffer_size = ZEPH_TRANSPORT_UDP_SOCKET_BUFFER_SIZE_DEFAULT;
    out->recv_socket_buffer_size = ZEPH_TRANSPORT_UDP_SOCKET_BUFFER_SIZE_DEFAULT;
    out->unicast_enabled = 1;
    // 0 for the WAN class, as verify demands; unicast_enabled = 1 then keeps at least one of the
    // two on.
    out->multicast_enabled = row->multicastEnabled;
    out->multicast_ttl = 1;
    out->ignore_loopback_interface = -1;
    out->ignore_nonup_interfaces = 1;
    out->ignore_nonrunning_interfaces = 1;
    out->send_blocking = ZEPH_TRANSPORT_UDP_BLOCKING_ALWAYS;
    out->use_checksum = row->useChecksum;
    out->transport_priority_mapping_high = 255;
    out->send_ping = 1;
    out->interface_poll_period = 500;
    out->reuse_multicast_receive_resource = 1;
    out->protocol_overhead_max = row->protocolOverheadMax;
    out->join_multicast_group_timeout = 5000;
    out->port_offset = row->portOffset;
    out->binding_ping_period = row->bindingPingPeriod;
    return 1;
}

} // extern "C"
