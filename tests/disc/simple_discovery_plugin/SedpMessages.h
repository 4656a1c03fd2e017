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
#include "mig/rtps/RtpsTestSupport.h"

namespace sedpmsg {

using Bytes = rtpstest::Bytes;
using rtpstest::append16;
using rtpstest::append32;
using rtpstest::appendGuid;

/* Status-info flags of the inline QoS. */
const uint8_t STATUS_DISPOSED = 1;
const uint8_t STATUS_UNREGISTERED = 2;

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
    append32(m, a.sender.hostId, false);
    append32(m, a.sender.appId, false);
    append32(m, a.sender.instanceId, false);
    /* INFO_TS, little-endian: one second after the epoch. */
    m.insert(m.end(), {0x09, 0x01, 8, 0});
    append32(m, 1, true);
    append32(m, 0, true);
    Bytes body;
    append16(body, 0, true);  /* extra flags */
    append16(body, 16, true); /* octets to inline QoS */
    append32(body, a.publication ? DISC_SEDP_PUBLICATION_READER_OID : DISC_SEDP_SUBSCRIPTION_READER_OID, false);
    append32(body, a.publication ? DISC_SEDP_PUBLICATION_WRITER_OID : DISC_SEDP_SUBSCRIPTION_WRITER_OID, false);
    append32(body, 0, true);
    append32(body, a.sequenceNumber, true);
    append16(body, 0x0070, true); /* key hash */
    append16(body, 16, true);
    appendGuid(body, a.endpoint.hostId, a.endpoint.appId, a.endpoint.instanceId, a.endpoint.objectId);
    if (a.status != 0) {
        append16(body, 0x0071, true); /* status info */
        append16(body, 4, true);
        body.insert(body.end(), {0, 0, 0, a.status});
    }
    append16(body, 0x0001, true); /* sentinel */
    append16(body, 0, true);
    const bool withData = a.status == 0 && a.payload != nullptr;
    if (withData) body.insert(body.end(), a.payload, a.payload + a.payloadLength);
    while (body.size() % 4 != 0) body.push_back(0);
    /* DATA: little-endian, inline QoS, and the data flag with a payload. */
    m.push_back(0x15);
    m.push_back((uint8_t)(0x01 | 0x02 | (withData ? 0x04 : 0)));
    append16(m, (uint16_t)body.size(), true);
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
            appendGuid(g, guid.hostId, guid.appId, guid.instanceId, guid.objectId);
            memcpy(&p[at + 4], g.data(), g.size());
            break;
        }
        at += 4 + size;
    }
    return p;
}

} // namespace sedpmsg

#endif /* tests_disc_simple_discovery_plugin_SedpMessages_h */
