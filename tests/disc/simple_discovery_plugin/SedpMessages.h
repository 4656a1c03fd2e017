/* Whole RTPS messages carrying one SEDP announcement, as a remote
 * participant's publications or subscriptions announcer sends them: the
 * header, a timestamp and one DATA submessage (little-endian) from the
 * announcer to the matching detector, with the key hash and, for a
 * disposal or unregistration, the status in its inline QoS. */
#ifndef tests_disc_simple_discovery_plugin_SedpMessages_h
#define tests_disc_simple_discovery_plugin_SedpMessages_h

#include <stdint.h>
#include <string.h>

#include <vector>

#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin.h"
#include "mig/rtps/Rtps.h"

namespace sedpmsg {

using Bytes = std::vector<uint8_t>;

/* Status-info flags of the inline QoS. */
const uint8_t STATUS_DISPOSED = 1;
const uint8_t STATUS_UNREGISTERED = 2;

inline void putBigEndian32(Bytes &b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back((uint8_t)(v >> shift));
}
inline void putLittleEndian16(Bytes &b, uint16_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
inline void putLittleEndian32(Bytes &b, uint32_t v)
{
    putLittleEndian16(b, (uint16_t)v);
    putLittleEndian16(b, (uint16_t)(v >> 16));
}

/* What one message says. */
struct Announcement {
    MIGRtpsGuidPrefix sender;
    bool publication;     /* DATA(w) when set, DATA(r) otherwise */
    MIGRtpsGuid endpoint; /* the key */
    uint32_t sequenceNumber;
    uint8_t status;         /* 0: alive, with the payload */
    const uint8_t *payload; /* encapsulation and parameter list */
    size_t payloadLength;
};

inline Bytes message(const Announcement &a)
{
    Bytes m = {'R', 'T', 'P', 'S', 2, 1, 0x01, 0x10};
    putBigEndian32(m, a.sender.hostId);
    putBigEndian32(m, a.sender.appId);
    putBigEndian32(m, a.sender.instanceId);
    /* INFO_TS, little-endian: one second after the epoch. */
    m.insert(m.end(), {0x09, 0x01, 8, 0});
    putLittleEndian32(m, 1);
    putLittleEndian32(m, 0);
    Bytes body;
    putLittleEndian16(body, 0);  /* extra flags */
    putLittleEndian16(body, 16); /* octets to inline QoS */
    putBigEndian32(body, a.publication ? DISC_SEDP_PUBLICATION_READER_OID : DISC_SEDP_SUBSCRIPTION_READER_OID);
    putBigEndian32(body, a.publication ? DISC_SEDP_PUBLICATION_WRITER_OID : DISC_SEDP_SUBSCRIPTION_WRITER_OID);
    putLittleEndian32(body, 0);
    putLittleEndian32(body, a.sequenceNumber);
    putLittleEndian16(body, 0x0070); /* key hash */
    putLittleEndian16(body, 16);
    putBigEndian32(body, a.endpoint.hostId);
    putBigEndian32(body, a.endpoint.appId);
    putBigEndian32(body, a.endpoint.instanceId);
    putBigEndian32(body, a.endpoint.objectId);
    if (a.status != 0) {
        putLittleEndian16(body, 0x0071); /* status info */
        putLittleEndian16(body, 4);
        body.insert(body.end(), {0, 0, 0, a.status});
    }
    putLittleEndian16(body, 0x0001); /* sentinel */
    putLittleEndian16(body, 0);
    const bool withData = a.status == 0 && a.payload != nullptr;
    if (withData) body.insert(body.end(), a.payload, a.payload + a.payloadLength);
    while (body.size() % 4 != 0) body.push_back(0);
    /* DATA: little-endian, inline QoS, and the data flag with a payload. */
    m.push_back(0x15);
    m.push_back((uint8_t)(0x01 | 0x02 | (withData ? 0x04 : 0)));
    putLittleEndian16(m, (uint16_t)body.size());
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

/* payload with the 16 octets that follow the endpoint GUID parameter
 * (0x005A, length 16, little-endian list) replaced by guid; unchanged when
 * the parameter is not found. */
inline Bytes withEndpointGuid(const uint8_t *payload, size_t length, const MIGRtpsGuid &guid)
{
    Bytes p(payload, payload + length);
    for (size_t at = 4; at + 20 <= p.size();) {
        const uint16_t id = (uint16_t)(p[at] | (p[at + 1] << 8));
        const uint16_t size = (uint16_t)(p[at + 2] | (p[at + 3] << 8));
        if (id == 0x0001) break;
        if (id == 0x005A && size == 16) {
            Bytes g;
            putBigEndian32(g, guid.hostId);
            putBigEndian32(g, guid.appId);
            putBigEndian32(g, guid.instanceId);
            putBigEndian32(g, guid.objectId);
            memcpy(&p[at + 4], g.data(), g.size());
            break;
        }
        at += 4 + size;
    }
    return p;
}

} // namespace sedpmsg

#endif /* tests_disc_simple_discovery_plugin_SedpMessages_h */
