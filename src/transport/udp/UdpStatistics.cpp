/* Statistics and priority mapping of the UDP core.
 *
 * The counters live in the transport record and grow with atomic additions
 * from any sending or receiving thread; readers copy them without a lock.
 * The classification of RTPS messages for the detailed counters reads the
 * message as one byte stream spread over its buffers, and every read is
 * checked against the bytes that were actually sent or received.
 */
#include <string.h>

#include "osapi/utility/Time.h"
#include "transport/udp/Udp_impl.h"

namespace {

constexpr uint32_t ENTITY_PARTICIPANT_WRITER = 0x000100C2u;
constexpr uint32_t ENTITY_PARTICIPANT_WRITER_OTHER = 0x00010082u;
constexpr uint32_t ENTITY_SECOND_DISCOVERY = 0x00010182u;
constexpr uint32_t ENTITY_SECOND_DISCOVERY_SECURE = 0xFF010182u;
constexpr uint32_t ENTITY_PARTICIPANT_MESSAGE = 0x000200C2u;
constexpr uint32_t ENTITY_PARTICIPANT_MESSAGE_SECURE = 0xFF0200C2u;
constexpr uint32_t ENDPOINT_WRITERS[] = {0x000003C2u, 0x000004C2u, 0x000003C7u, 0x000004C7u};
constexpr uint8_t SUBMESSAGE_PAD = 0x01;
constexpr uint8_t SUBMESSAGE_INFO_TS = 0x09;
constexpr uint8_t SUBMESSAGE_DATA = 0x15;
constexpr uint32_t RTPS_HEADER_SIZE = 20;
/* Offsets in a DATA submessage's body and after its writer id. */
constexpr uint32_t DATA_WRITER_ID_OFFSET = 8;
constexpr uint32_t DATA_BODY_MIN = 12;
constexpr uint32_t PARTICIPANT_MESSAGE_KIND_OFFSET = 52;
constexpr uint32_t KIND_AUTOMATIC = 1;
constexpr uint32_t KIND_MANUAL = 2;
constexpr uint64_t UNKNOWN_REPORT_PERIOD_NS = 1000000000ull;

void add(uint64_t *counter, uint64_t value) noexcept { __atomic_fetch_add(counter, value, __ATOMIC_RELAXED); }

/* The message as one stream over its buffers, limited to `limit` bytes. */
class Stream {
public:
    Stream(const struct VRAKBuffer *buffers, int32_t count, uint64_t limit) noexcept : buffers_(buffers), count_(count)
    {
        uint64_t total = 0;
        for (int32_t i = 0; i < count; ++i) {
            total += buffers[i].length > 0 ? (uint64_t)buffers[i].length : 0;
        }
        size_ = total < limit ? total : limit;
    }
    uint64_t size() const noexcept { return size_; }
    /* n bytes at offset into out; false when they are not all there. */
    bool read(uint64_t offset, void *out, uint32_t n) const noexcept
    {
        if (offset > size_ || n > size_ - offset) {
            return false;
        }
        unsigned char *o = static_cast<unsigned char *>(out);
        uint64_t base = 0;
        for (int32_t i = 0; i < count_ && n > 0; ++i) {
            const uint64_t length = buffers_[i].length > 0 ? (uint64_t)buffers_[i].length : 0;
            if (offset < base + length) {
                const uint64_t at = offset - base;
                const uint64_t take = length - at < n ? length - at : n;
                memcpy(o, buffers_[i].pointer + at, (size_t)take);
                o += take;
                offset += take;
                n -= (uint32_t)take;
            }
            base += length;
        }
        return n == 0;
    }
    bool be32(uint64_t offset, uint32_t *out) const noexcept
    {
        unsigned char b[4];
        if (!read(offset, b, 4)) {
            return false;
        }
        *out = ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
        return true;
    }

private:
    const struct VRAKBuffer *buffers_;
    int32_t count_;
    uint64_t size_ = 0;
};

enum class Category { None, ParticipantDiscovery, EndpointDiscovery, SecondDiscovery, Manual, Automatic };

Category classifyWriter(const Stream &m, uint64_t writerIdOffset, uint32_t writer) noexcept
{
    if (writer == ENTITY_PARTICIPANT_WRITER || writer == ENTITY_PARTICIPANT_WRITER_OTHER) {
        return Category::ParticipantDiscovery;
    }
    if (writer == ENTITY_SECOND_DISCOVERY || writer == ENTITY_SECOND_DISCOVERY_SECURE) {
        return Category::SecondDiscovery;
    }
    for (uint32_t e : ENDPOINT_WRITERS) {
        if (writer == e) {
            return Category::EndpointDiscovery;
        }
    }
    if (writer == ENTITY_PARTICIPANT_MESSAGE_SECURE) {
        return Category::Automatic;
    }
    if (writer == ENTITY_PARTICIPANT_MESSAGE) {
        /* A kind word past the end of the message: not classified. */
        uint32_t kind = 0;
        if (!m.be32(writerIdOffset + PARTICIPANT_MESSAGE_KIND_OFFSET, &kind)) {
            return Category::None;
        }
        return kind == KIND_AUTOMATIC ? Category::Automatic : (kind == KIND_MANUAL ? Category::Manual : Category::None);
    }
    return Category::None;
}

struct ZEPH_Transport_UDP_TrafficCounters *countersOf(struct ZEPH_Transport_UDP_Statistics *s, Category c) noexcept
{
    switch (c) {
    case Category::ParticipantDiscovery: return &s->participant_discovery;
    case Category::EndpointDiscovery: return &s->endpoint_discovery;
    case Category::SecondDiscovery: return &s->second_discovery;
    case Category::Manual: return &s->manual_liveliness;
    case Category::Automatic: return &s->automatic_liveliness;
    default: return &s->other_builtin;
    }
}

void countCategory(struct ZEPH_Transport_UDP_Statistics *s, Category c, int32_t direction, uint64_t bytes,
                   uint64_t multiplier) noexcept
{
    struct ZEPH_Transport_UDP_TrafficCounters *t = countersOf(s, c);
    /* The bytes are already the total over every socket sent on: added once. */
    uint64_t packets = 1;
    if (c == Category::ParticipantDiscovery || c == Category::EndpointDiscovery || c == Category::None ||
        (c == Category::SecondDiscovery && direction == 1)) {
        packets = multiplier;
    }
    add(direction == 1 ? &t->bytes_sent : &t->bytes_received, bytes);
    add(direction == 1 ? &t->packets_sent : &t->packets_received, packets);
}

} // namespace

int32_t ZEPH_Transport_UDP_countUnknownDatagram(struct ZEPH_Transport_UDP *me, uint64_t *suppressed) noexcept
{
    const uint64_t count = __atomic_add_fetch(&me->_unknownDatagrams, 1, __ATOMIC_RELAXED);
    const uint64_t now = ORXOsapiUtility_gethrtime();
    uint64_t last = __atomic_load_n(&me->_unknownDatagramLogTime, __ATOMIC_RELAXED);
    if (last != 0 && now - last < UNKNOWN_REPORT_PERIOD_NS) {
        return 0;
    }
    /* One thread wins the report of this period. */
    if (!__atomic_compare_exchange_n(&me->_unknownDatagramLogTime, &last, now == 0 ? 1 : now, false, __ATOMIC_RELAXED,
                                     __ATOMIC_RELAXED)) {
        return 0;
    }
    const uint64_t logged = __atomic_exchange_n(&me->_unknownDatagramsLogged, count, __ATOMIC_RELAXED);
    *suppressed = count - logged > 0 ? count - logged - 1 : 0;
    return 1;
}

extern "C" {

void ZEPH_Transport_UDP_Statistics_initialize(struct ZEPH_Transport_UDP_Statistics *s) noexcept
{
    memset(s, 0, sizeof(*s));
}

void ZEPH_Transport_UDP_copy_statistics(struct ZEPH_Transport_UDP_Statistics *to,
                                        const struct ZEPH_Transport_UDP_Statistics *from) noexcept
{
    const uint64_t *f = reinterpret_cast<const uint64_t *>(from);
    uint64_t *t = reinterpret_cast<uint64_t *>(to);
    static_assert(sizeof(struct ZEPH_Transport_UDP_Statistics) % sizeof(uint64_t) == 0,
                  "the statistics are 64-bit words");
    for (size_t i = 0; i < sizeof(*from) / sizeof(uint64_t); ++i) {
        t[i] = __atomic_load_n(&f[i], __ATOMIC_RELAXED);
    }
}

void ZEPH_Transport_UDP_get_statistics(const struct ZEPH_Transport_Plugin *self,
                                       struct ZEPH_Transport_UDP_Statistics *out) noexcept
{
    const struct ZEPH_Transport_UDP *me = reinterpret_cast<const struct ZEPH_Transport_UDP *>(self);
    ZEPH_Transport_UDP_copy_statistics(out, &me->_statistics);
}

uint64_t ZEPH_Transport_UDP_get_bytes_sent(const struct ZEPH_Transport_UDP_Statistics *before,
                                           const struct ZEPH_Transport_UDP_Statistics *after) noexcept
{
    return after->user_bytes_sent - before->user_bytes_sent;
}

uint64_t ZEPH_Transport_UDP_get_packets_sent(const struct ZEPH_Transport_UDP_Statistics *before,
                                             const struct ZEPH_Transport_UDP_Statistics *after) noexcept
{
    return after->user_packets_sent - before->user_packets_sent;
}

uint64_t ZEPH_Transport_UDP_get_bytes_received(const struct ZEPH_Transport_UDP_Statistics *before,
                                               const struct ZEPH_Transport_UDP_Statistics *after) noexcept
{
    return after->user_bytes_received - before->user_bytes_received;
}

uint64_t ZEPH_Transport_UDP_get_packets_received(const struct ZEPH_Transport_UDP_Statistics *before,
                                                 const struct ZEPH_Transport_UDP_Statistics *after) noexcept
{
    return after->user_packets_received - before->user_packets_received;
}

int32_t ZEPH_Transport_UDP_map_transport_priority(const struct ZEPH_Transport_UDP_Property *property,
                                                  int32_t priority) noexcept
{
    uint32_t mask = property->transport_priority_mask;
    const uint32_t low = (uint32_t)property->transport_priority_mapping_low;
    const uint32_t high = (uint32_t)property->transport_priority_mapping_high;
    if (mask == 0) {
        return (int32_t)low;
    }
    uint32_t p = (uint32_t)priority & mask;
    while (mask > 0xFFFFu) {
        p >>= 4;
        mask >>= 4;
    }
    /* p <= mask <= 0xFFFF: the product fits 64 bits whatever the range. */
    return (int32_t)(low + (uint32_t)((uint64_t)p * (uint64_t)(high - low) / mask));
}

void ZEPH_Transport_UDP_parseMessageI(struct ZEPH_Transport_UDP_Statistics *s, int32_t *dropOut,
                                      const struct VRAKBuffer *buffers, int32_t bufferCount,
                                      const struct ZEPH_Transport_UDP_Property *property, uint64_t bytes,
                                      uint64_t multiplier, uint32_t port, int32_t direction) noexcept
{
    if (buffers == nullptr || bufferCount < 1) {
        return;
    }
    const Stream m(buffers, bufferCount, bytes);
    unsigned char magic[4];
    if (!m.read(0, magic, 4) || memcmp(magic, "RTPS", 4) != 0) {
        return;
    }
    if (direction == 0 && dropOut != nullptr && property->ignore_own_participant_messages) {
        uint32_t prefix[3];
        if (m.be32(8, &prefix[0]) && m.be32(12, &prefix[1]) && m.be32(16, &prefix[2]) &&
            memcmp(prefix, property->own_participant_guid_prefix, sizeof(prefix)) == 0) {
            *dropOut = 1;
            return;
        }
    }
    if (!property->gather_detailed_statistics) {
        return;
    }
    Category found = Category::None;
    uint64_t at = RTPS_HEADER_SIZE;
    unsigned char header[4];
    while (found == Category::None && m.read(at, header, 4)) {
        const uint8_t id = header[0];
        const bool little = (header[1] & 1u) != 0;
        const uint32_t length =
            little ? (uint32_t)header[2] | ((uint32_t)header[3] << 8) : ((uint32_t)header[2] << 8) | header[3];
        const uint64_t body = at + 4;
        if (length % 4 != 0 || length > m.size() - body ||
            (length == 0 && id != SUBMESSAGE_PAD && id != SUBMESSAGE_INFO_TS)) {
            break;
        }
        if (id == SUBMESSAGE_DATA && length >= DATA_BODY_MIN) {
            uint32_t writer = 0;
            if (m.be32(body + DATA_WRITER_ID_OFFSET, &writer)) {
                found = classifyWriter(m, body + DATA_WRITER_ID_OFFSET, writer);
            }
        }
        at = body + length;
    }
    if (found != Category::None) {
        countCategory(s, found, direction, bytes, multiplier);
    } else if ((port & 1u) == 0) {
        countCategory(s, Category::None, direction, bytes, multiplier);
    }
}

} // extern "C"
