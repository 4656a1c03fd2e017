/* A crafted discovery peer for tests: builders of whole RTPS messages as a
 * remote participant sends them (the participant announcement DATA(p), the
 * endpoint announcements DATA(w) and DATA(r), HEARTBEAT and ACKNACK), with
 * every field the test's choice, and a UDP socket on a loopback address of
 * the test's choice (127.0.0.x) that sends them to a participant's
 * metatraffic ports or any address and reads what comes back.
 *
 * Everything the builders write is little-endian except the GUIDs and
 * entity ids (big-endian, as on the wire). A builder checks nothing: a test
 * that wants a malformed message asks for one, through the raw parameters
 * and the edit hook of a parameter list (a declared length that differs
 * from the value, a wrong count inside a value, a parameter dropped, no
 * sentinel).
 *
 * Parameter ids and entity ids come from the headers of the modules that
 * read them; the two the endpoint list reads without a named constant
 * (topic and type name) are defined here once.
 *
 * CraftedSpdpPeer is one such remote participant: a Socket and an
 * Identity, announcing itself (or any number of made-up participants)
 * with its socket's address as their locators unless the test gives
 * others.
 *
 * The library's UDP transport sends whatever is bound for an address of
 * 127/8 to 127.0.0.1: a peer that wants the answers to its locators on
 * loopback binds on 127.0.0.1 (or on every address), and tells its
 * locators apart by port, not by address.
 *
 * Lifecycle: a Socket is opened by its constructor (ok() tells whether the
 * bind worked) and closed by its destructor; it is used from one thread at
 * a time. The port helpers call zephc::wellKnownPorts, so a program that
 * uses them links zephc. */
#ifndef tests_support_CraftedSpdpPeer_h
#define tests_support_CraftedSpdpPeer_h

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "disc/builtin/EndpointParameterList.h"
#include "disc/builtin/ParticipantParameterList.h"
#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Rtps.h"
#include "mig/rtps/RtpsTestSupport.h"
#include "pres/collator/CollatorInlineQos.h"
#include "pres/participantChannel/ParticipantAnnouncementChannel.h"
#include "pres/typePlugin/ParameterList.h"
#include "transport/common/Transport.h"
#include "zephc/Zephc.h"

namespace craftedpeer {

using Bytes = rtpstest::Bytes;
using rtpstest::append16;
using rtpstest::append32;
using rtpstest::appendGuid;
using rtpstest::appendSn;

/* The endpoint list's topic and type name parameters. */
constexpr uint16_t PID_TOPIC_NAME = 0x0005u;
constexpr uint16_t PID_TYPE_NAME = 0x0007u;
/* Encapsulation of a parameter list, little-endian. */
constexpr uint8_t PL_CDR_LE[4] = {0x00, 0x03, 0x00, 0x00};

/* Status-info flags of the inline QoS. */
const uint8_t STATUS_DISPOSED = 1;
const uint8_t STATUS_UNREGISTERED = 2;

/* ---- Message header ------------------------------------------------------ */

/* Who sends: the GUID prefix, the vendor id and protocol version of the
 * message header (and of a participant announcement's own parameters). */
struct Identity {
    MIGRtpsGuidPrefix prefix{};
    uint16_t vendor = 0x0199u; /* not a vendor of this system */
    uint8_t versionMajor = 2;
    uint8_t versionMinor = 3;
};

inline Bytes header(const Identity &who)
{
    Bytes m = {'R', 'T', 'P', 'S', who.versionMajor, who.versionMinor};
    m.push_back(MIG_RTPS_VENDOR_OCTET_0(who.vendor));
    m.push_back(MIG_RTPS_VENDOR_OCTET_1(who.vendor));
    append32(m, who.prefix.hostId, false);
    append32(m, who.prefix.appId, false);
    append32(m, who.prefix.instanceId, false);
    return m;
}

/* Appends one submessage (little-endian flag added) with its length. */
inline void appendSubmessage(Bytes &m, uint8_t id, uint8_t flags, const Bytes &body)
{
    m.push_back(id);
    m.push_back((uint8_t)(flags | MIG_RTPS_FLAG_E));
    append16(m, (uint16_t)body.size(), true);
    m.insert(m.end(), body.begin(), body.end());
}

/* INFO_TS: seconds after the epoch, no fraction. */
inline void appendInfoTs(Bytes &m, uint32_t seconds)
{
    Bytes body;
    append32(body, seconds, true);
    append32(body, 0, true);
    appendSubmessage(m, MIG_RTPS_INFO_TS, 0, body);
}

/* ---- Parameter lists ----------------------------------------------------- */

/* One parameter as written: its id, the length its header declares, the
 * value's bytes. The list pads the value to 4 after it. */
struct Parameter {
    uint16_t id;
    Bytes value;
    int32_t declaredLength = -1; /* -1: the padded size of value */
    bool drop = false;           /* set by an edit hook: left out */
};

/* Called on each parameter before it is written (the sentinel included),
 * to make a list malformed. */
using ParameterEdit = std::function<void(Parameter &)>;

/* A list: the encapsulation header, each parameter (after the edit hook)
 * padded to 4, then the sentinel unless `sentinel` is clear. */
inline Bytes parameterList(std::vector<Parameter> parameters, const ParameterEdit &edit, bool sentinel = true)
{
    Bytes b(PL_CDR_LE, PL_CDR_LE + 4);
    if (sentinel) parameters.push_back(Parameter{PRES_TYPEPLUGIN_PID_SENTINEL, {}});
    for (Parameter &p : parameters) {
        if (edit) edit(p);
        if (p.drop) continue;
        Bytes value = p.value;
        while (value.size() % 4 != 0) value.push_back(0);
        append16(b, p.id, true);
        append16(b, (uint16_t)(p.declaredLength >= 0 ? p.declaredLength : (int32_t)value.size()), true);
        b.insert(b.end(), value.begin(), value.end());
    }
    return b;
}

inline Bytes word(uint32_t v)
{
    Bytes b;
    append32(b, v, true);
    return b;
}

/* A CDR string: the length with its NUL, the characters, the NUL. */
inline void appendString(Bytes &b, const std::string &s)
{
    append32(b, (uint32_t)s.size() + 1u, true);
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    while (b.size() % 4 != 0) b.push_back(0);
}

inline Bytes string(const std::string &s)
{
    Bytes b;
    appendString(b, s);
    return b;
}

inline Bytes guidValue(const MIGRtpsGuidPrefix &prefix, uint32_t objectId)
{
    Bytes b;
    appendGuid(b, prefix.hostId, prefix.appId, prefix.instanceId, objectId);
    return b;
}

/* A locator as the lists carry it: kind, port, 16 address octets. */
struct Locator {
    int32_t kind = ZEPH_TRANSPORT_CLASSID_UDPv4;
    uint32_t port = 0;
    uint8_t address[16] = {};
};

/* A UDPv4 locator on a.b.c.d. */
inline Locator udpv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint32_t port)
{
    Locator l;
    l.port = port;
    l.address[12] = a;
    l.address[13] = b;
    l.address[14] = c;
    l.address[15] = d;
    return l;
}

inline Bytes locatorValue(const Locator &l)
{
    Bytes b;
    append32(b, (uint32_t)l.kind, true);
    append32(b, l.port, true);
    b.insert(b.end(), l.address, l.address + 16);
    return b;
}

/* ---- Participant announcement (DATA(p)) ---------------------------------- */

struct ParticipantAnnouncement {
    Identity identity;
    int32_t domainId = 0;
    bool withDomainId = true;
    std::vector<Locator> metatrafficUnicast;
    std::vector<Locator> defaultUnicast;
    std::vector<Locator> metatrafficMulticast;
    std::vector<Locator> defaultMulticast;
    int32_t leaseSeconds = 100;
    uint32_t leaseFraction = 0; /* 2^-32 s */
    /* The participant and endpoint announcers and detectors. */
    uint32_t builtinEndpoints = 0x3Fu;
    std::string entityName;                                      /* empty: not sent */
    std::vector<std::pair<std::string, std::string>> properties; /* empty: not sent */
    std::vector<Parameter> extra;                                /* raw, after the others */
    ParameterEdit edit;                                          /* see parameterList */
    bool sentinel = true;
    uint32_t sequenceNumber = 1;
};

inline void appendLocators(std::vector<Parameter> &list, uint16_t id, const std::vector<Locator> &locators)
{
    for (const Locator &l : locators) list.push_back(Parameter{id, locatorValue(l)});
}

inline Bytes propertyValue(const std::vector<std::pair<std::string, std::string>> &properties)
{
    Bytes b = word((uint32_t)properties.size());
    for (const auto &p : properties) {
        appendString(b, p.first);
        appendString(b, p.second);
    }
    return b;
}

/* The parameters of a participant announcement, in the order they go out. */
inline std::vector<Parameter> participantParameters(const ParticipantAnnouncement &a)
{
    const Identity &who = a.identity;
    std::vector<Parameter> list;
    list.push_back(Parameter{DISC_PARTICIPANT_PID_PROTOCOL_VERSION, {who.versionMajor, who.versionMinor, 0, 0}});
    list.push_back(Parameter{DISC_PARTICIPANT_PID_VENDOR_ID,
                             {MIG_RTPS_VENDOR_OCTET_0(who.vendor), MIG_RTPS_VENDOR_OCTET_1(who.vendor), 0, 0}});
    if (a.withDomainId) list.push_back(Parameter{DISC_PARTICIPANT_PID_DOMAIN_ID, word((uint32_t)a.domainId)});
    list.push_back(Parameter{DISC_PARTICIPANT_PID_PARTICIPANT_GUID, guidValue(who.prefix, DISC_PARTICIPANT_OBJECT_ID)});
    appendLocators(list, DISC_PARTICIPANT_PID_METATRAFFIC_UNICAST_LOCATOR, a.metatrafficUnicast);
    appendLocators(list, DISC_PARTICIPANT_PID_DEFAULT_UNICAST_LOCATOR, a.defaultUnicast);
    appendLocators(list, DISC_PARTICIPANT_PID_METATRAFFIC_MULTICAST_LOCATOR, a.metatrafficMulticast);
    appendLocators(list, DISC_PARTICIPANT_PID_DEFAULT_MULTICAST_LOCATOR, a.defaultMulticast);
    Bytes lease = word((uint32_t)a.leaseSeconds);
    append32(lease, a.leaseFraction, true);
    list.push_back(Parameter{DISC_PARTICIPANT_PID_LEASE_DURATION, lease});
    list.push_back(Parameter{DISC_PARTICIPANT_PID_BUILTIN_ENDPOINT_SET, word(a.builtinEndpoints)});
    if (!a.entityName.empty()) list.push_back(Parameter{DISC_PARTICIPANT_PID_ENTITY_NAME, string(a.entityName)});
    if (!a.properties.empty()) {
        list.push_back(Parameter{DISC_PARTICIPANT_PID_PROPERTY_LIST, propertyValue(a.properties)});
    }
    list.insert(list.end(), a.extra.begin(), a.extra.end());
    return list;
}

inline Bytes participantPayload(const ParticipantAnnouncement &a)
{
    return parameterList(participantParameters(a), a.edit, a.sentinel);
}

/* The DATA body up to its payload: extra flags, octets to inline QoS,
 * reader and writer ids, sequence number. */
inline Bytes dataHead(uint32_t readerOid, uint32_t writerOid, uint32_t sequenceNumber)
{
    Bytes body;
    append16(body, 0, true);  /* extra flags */
    append16(body, 16, true); /* octets to inline QoS */
    append32(body, readerOid, false);
    append32(body, writerOid, false);
    appendSn(body, 0, sequenceNumber, true);
    return body;
}

/* The whole message: header, INFO_TS, one DATA(p) from the participant
 * announcer to its detector. */
inline Bytes participantMessage(const ParticipantAnnouncement &a)
{
    Bytes body =
        dataHead(PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID, MIG_INTERPRETER_OBJECT_ID_SPDP_WRITER, a.sequenceNumber);
    const Bytes payload = participantPayload(a);
    body.insert(body.end(), payload.begin(), payload.end());
    Bytes m = header(a.identity);
    appendInfoTs(m, 1);
    appendSubmessage(m, MIG_RTPS_DATA, MIG_RTPS_DATA_FLAG_D, body);
    return m;
}

/* ---- Endpoint announcements (DATA(w), DATA(r)) --------------------------- */

/* One endpoint announcement as the detector reads it: the sender, the
 * kind, the key, the sequence number, a status (0: alive, with the
 * payload) and the payload (encapsulation and parameter list), and the
 * message header's vendor id and protocol version. */
struct Announcement {
    MIGRtpsGuidPrefix sender;
    bool publication;     /* DATA(w) when set, DATA(r) otherwise */
    MIGRtpsGuid endpoint; /* the key */
    uint32_t sequenceNumber;
    uint8_t status;         /* 0: alive, with the payload */
    const uint8_t *payload; /* encapsulation and parameter list */
    size_t payloadLength;
    uint16_t vendor = 0x0110u;
    uint8_t versionMajor = 2;
    uint8_t versionMinor = 1;
};

/* The whole message: header, INFO_TS, one DATA with the key hash and, for
 * a disposal or unregistration, the status in its inline QoS. */
/* A DATA from writerOid to readerOid with the key hash (key) and, for a
 * status other than 0, the status in its inline QoS; the payload only with
 * status 0. */
struct KeyedData {
    uint32_t readerOid;
    uint32_t writerOid;
    MIGRtpsGuid key;
    uint32_t sequenceNumber;
    uint8_t status;
    const uint8_t *payload;
    size_t payloadLength;
};

inline void appendKeyedData(Bytes &m, const KeyedData &d)
{
    Bytes body = dataHead(d.readerOid, d.writerOid, d.sequenceNumber);
    append16(body, PRES_INLINE_QOS_PID_KEY_HASH, true);
    append16(body, 16, true);
    appendGuid(body, d.key.hostId, d.key.appId, d.key.instanceId, d.key.objectId);
    if (d.status != 0) {
        append16(body, PRES_INLINE_QOS_PID_STATUS_INFO, true);
        append16(body, 4, true);
        body.insert(body.end(), {0, 0, 0, d.status});
    }
    append16(body, PRES_INLINE_QOS_PID_SENTINEL, true);
    append16(body, 0, true);
    const bool withData = d.status == 0 && d.payload != nullptr;
    if (withData) body.insert(body.end(), d.payload, d.payload + d.payloadLength);
    while (body.size() % 4 != 0) body.push_back(0);
    appendSubmessage(m, MIG_RTPS_DATA, (uint8_t)(MIG_RTPS_DATA_FLAG_Q | (withData ? MIG_RTPS_DATA_FLAG_D : 0)), body);
}

inline Bytes message(const Announcement &a)
{
    Bytes m = header(Identity{a.sender, a.vendor, a.versionMajor, a.versionMinor});
    appendInfoTs(m, 1);
    appendKeyedData(m, KeyedData{a.publication ? DISC_SEDP_PUBLICATION_READER_OID : DISC_SEDP_SUBSCRIPTION_READER_OID,
                                 a.publication ? DISC_SEDP_PUBLICATION_WRITER_OID : DISC_SEDP_SUBSCRIPTION_WRITER_OID,
                                 a.endpoint, a.sequenceNumber, a.status, a.payload, a.payloadLength});
    return m;
}

/* The participant's goodbye: its announcer's DATA(p) without payload,
 * disposed and unregistered. */
inline Bytes participantGoneMessage(const Identity &who, uint32_t sequenceNumber)
{
    Bytes m = header(who);
    appendInfoTs(m, 1);
    const MIGRtpsGuidPrefix &p = who.prefix;
    appendKeyedData(m, KeyedData{PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID, MIG_INTERPRETER_OBJECT_ID_SPDP_WRITER,
                                 MIGRtpsGuid{p.hostId, p.appId, p.instanceId, DISC_PARTICIPANT_OBJECT_ID},
                                 sequenceNumber, (uint8_t)(STATUS_DISPOSED | STATUS_UNREGISTERED), nullptr, 0});
    return m;
}

/* What an endpoint announcement payload says: the endpoint's entity id
 * under the sender's prefix, its topic and type, reliable or not. */
struct Endpoint {
    uint32_t objectId;
    std::string topic;
    std::string typeName;
    bool reliable = true;
    std::vector<Parameter> extra; /* raw, after the others */
    ParameterEdit edit;
    bool sentinel = true;
};

inline Bytes endpointPayload(const MIGRtpsGuidPrefix &prefix, const Endpoint &e)
{
    std::vector<Parameter> list;
    list.push_back(Parameter{DISC_PARTICIPANT_PID_PARTICIPANT_GUID, guidValue(prefix, DISC_PARTICIPANT_OBJECT_ID)});
    list.push_back(Parameter{DISC_BUILTIN_PID_ENDPOINT_GUID, guidValue(prefix, e.objectId)});
    list.push_back(Parameter{PID_TOPIC_NAME, string(e.topic)});
    list.push_back(Parameter{PID_TYPE_NAME, string(e.typeName)});
    Bytes reliability = word(e.reliable ? 2u : 1u); /* kind, then the maximum blocking time (100 ms) */
    append32(reliability, 0, true);
    append32(reliability, 0x19999999u, true);
    list.push_back(Parameter{PRES_INLINE_QOS_PID_RELIABILITY, reliability});
    list.insert(list.end(), e.extra.begin(), e.extra.end());
    return parameterList(std::move(list), e.edit, e.sentinel);
}

/* The whole message announcing one endpoint (DATA(w) for a publication). */
inline Bytes endpointMessage(const Identity &who, bool publication, const Endpoint &e, uint32_t sequenceNumber)
{
    const Bytes payload = endpointPayload(who.prefix, e);
    const MIGRtpsGuidPrefix &p = who.prefix;
    Announcement a{};
    a.sender = p;
    a.publication = publication;
    a.endpoint = MIGRtpsGuid{p.hostId, p.appId, p.instanceId, e.objectId};
    a.sequenceNumber = sequenceNumber;
    a.payload = payload.data();
    a.payloadLength = payload.size();
    a.vendor = who.vendor;
    a.versionMajor = who.versionMajor;
    a.versionMinor = who.versionMinor;
    return message(a);
}

/* payload with the 16 octets that follow the endpoint GUID parameter
 * (length 16, little-endian list) replaced by guid; unchanged when the
 * parameter is not found. */
inline Bytes withEndpointGuid(const uint8_t *payload, size_t length, const MIGRtpsGuid &guid)
{
    Bytes p(payload, payload + length);
    for (size_t at = 4; at + 20 <= p.size();) {
        const uint16_t id = (uint16_t)(p[at] | (p[at + 1] << 8));
        const uint16_t size = (uint16_t)(p[at + 2] | (p[at + 3] << 8));
        if (id == PRES_TYPEPLUGIN_PID_SENTINEL) break;
        if (id == DISC_BUILTIN_PID_ENDPOINT_GUID && size == 16) {
            Bytes g;
            appendGuid(g, guid.hostId, guid.appId, guid.instanceId, guid.objectId);
            memcpy(&p[at + 4], g.data(), g.size());
            break;
        }
        at += 4 + size;
    }
    return p;
}

/* ---- HEARTBEAT and ACKNACK ---------------------------------------------- */

/* HEARTBEAT from writerOid to readerOid: first..last available. */
inline Bytes heartbeat(const Identity &who, uint32_t readerOid, uint32_t writerOid, uint32_t first, uint32_t last,
                       uint32_t count, bool final = false)
{
    Bytes body;
    append32(body, readerOid, false);
    append32(body, writerOid, false);
    appendSn(body, 0, first, true);
    appendSn(body, 0, last, true);
    append32(body, count, true);
    Bytes m = header(who);
    appendSubmessage(m, MIG_RTPS_HEARTBEAT, final ? MIG_RTPS_HEARTBEAT_FLAG_FINAL : 0, body);
    return m;
}

/* ACKNACK from readerOid to writerOid: everything below base received,
 * the numbers base + i for each i in missing (below 256) asked for. */
inline Bytes acknack(const Identity &who, uint32_t readerOid, uint32_t writerOid, uint32_t base,
                     const std::vector<uint32_t> &missing, uint32_t count, bool final = false)
{
    uint32_t bits = 0;
    for (uint32_t i : missing) bits = i + 1 > bits ? i + 1 : bits;
    std::vector<uint32_t> words((bits + 31) / 32, 0);
    for (uint32_t i : missing) words[i / 32] |= 1u << (31 - i % 32);
    Bytes body;
    append32(body, readerOid, false);
    append32(body, writerOid, false);
    appendSn(body, 0, base, true);
    append32(body, bits, true);
    for (uint32_t w : words) append32(body, w, true);
    append32(body, count, true);
    Bytes m = header(who);
    appendSubmessage(m, MIG_RTPS_ACK, final ? 0x02u : 0, body);
    return m;
}

/* The publications announcer's HEARTBEAT: 1..last available. */
inline Bytes publicationsHeartbeat(const Identity &who, uint32_t last, uint32_t count)
{
    return heartbeat(who, DISC_SEDP_PUBLICATION_READER_OID, DISC_SEDP_PUBLICATION_WRITER_OID, 1, last, count);
}

/* ---- The socket ---------------------------------------------------------- */

/* A UDP socket bound on a loopback address (any 127.0.0.x; port 0: an
 * ephemeral one) that sends to any IPv4 address (multicast out of the
 * bound address's interface). */
class Socket {
public:
    explicit Socket(const char *bindAddress = "127.0.0.1", uint16_t port = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        socklen_t size = sizeof(a);
        if (fd_ < 0 || inet_pton(AF_INET, bindAddress, &a.sin_addr) != 1 ||
            bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &size) != 0) {
            return;
        }
        /* Multicast goes out on the interface of the bound address. */
        (void)setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &a.sin_addr, sizeof(a.sin_addr));
        const int big = 4 << 20;
        (void)setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
        address_ = a.sin_addr;
        port_ = ntohs(a.sin_port);
    }
    ~Socket()
    {
        if (fd_ >= 0) close(fd_);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    /* The bound address as a locator with the bound port. */
    Locator locator() const
    {
        const uint32_t a = ntohl(address_.s_addr);
        return udpv4((uint8_t)(a >> 24), (uint8_t)(a >> 16), (uint8_t)(a >> 8), (uint8_t)a, port_);
    }

    /* Where send() goes: address (IPv4 text) and port. */
    bool target(const char *address, uint16_t port)
    {
        to_ = sockaddr_in{};
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        return inet_pton(AF_INET, address, &to_.sin_addr) == 1;
    }
    /* Whether the whole message went out (a full send buffer drops it). */
    bool send(const Bytes &m) const
    {
        return sendto(fd_, m.data(), m.size(), 0, reinterpret_cast<const sockaddr *>(&to_), sizeof(to_)) ==
               (ssize_t)m.size();
    }
    bool sendTo(const Bytes &m, const char *address, uint16_t port) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        if (inet_pton(AF_INET, address, &to.sin_addr) != 1) return false;
        return sendto(fd_, m.data(), m.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) ==
               (ssize_t)m.size();
    }
    /* One datagram within timeoutMs into out; false (out empty) when none. */
    bool receive(Bytes &out, int timeoutMs) const
    {
        out.clear();
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        out.resize(65536);
        const ssize_t n = recv(fd_, out.data(), out.size(), 0);
        out.resize(n > 0 ? (size_t)n : 0);
        return n > 0;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    in_addr address_{};
    sockaddr_in to_{};
};

/* ---- Ports of a participant ---------------------------------------------- */

/* The metatraffic unicast port of participantId in domainId (0 when out of
 * range). */
inline uint16_t metatrafficUnicastPort(int32_t domainId, int32_t participantId)
{
    return (uint16_t)zephc::wellKnownPorts(domainId, participantId).metatrafficUnicast;
}
/* The participant announcements' multicast port of domainId. */
inline uint16_t spdpMulticastPort(int32_t domainId)
{
    return (uint16_t)zephc::wellKnownPorts(domainId, 0).metatrafficMulticast;
}

/* ---- The peer ------------------------------------------------------------ */

/* A remote participant of the test's making: its identity, a socket on
 * bindAddress, and the target its messages go to (set with target()). */
class CraftedSpdpPeer {
public:
    explicit CraftedSpdpPeer(const MIGRtpsGuidPrefix &prefix, const char *bindAddress = "127.0.0.1")
        : socket_(bindAddress)
    {
        identity_.prefix = prefix;
    }
    bool ok() const { return socket_.ok(); }
    Identity &identity() { return identity_; }
    const Identity &identity() const { return identity_; }
    Socket &socket() { return socket_; }
    const Socket &socket() const { return socket_; }
    bool target(const char *address, uint16_t port) { return socket_.target(address, port); }

    /* An announcement of this peer in domainId: its identity, its socket
     * as the metatraffic and default unicast locator, the defaults of
     * ParticipantAnnouncement otherwise; the caller changes what it
     * wants before sending it. */
    ParticipantAnnouncement announcement(int32_t domainId) const
    {
        ParticipantAnnouncement a;
        a.identity = identity_;
        a.domainId = domainId;
        a.metatrafficUnicast = {socket_.locator()};
        a.defaultUnicast = {socket_.locator()};
        return a;
    }
    bool announce(const ParticipantAnnouncement &a) const { return socket_.send(participantMessage(a)); }
    bool announceEndpoint(bool publication, const Endpoint &e, uint32_t sequenceNumber) const
    {
        return socket_.send(endpointMessage(identity_, publication, e, sequenceNumber));
    }
    bool sendHeartbeat(uint32_t readerOid, uint32_t writerOid, uint32_t first, uint32_t last, uint32_t count) const
    {
        return socket_.send(heartbeat(identity_, readerOid, writerOid, first, last, count));
    }
    bool sendAcknack(uint32_t readerOid, uint32_t writerOid, uint32_t base, const std::vector<uint32_t> &missing,
                     uint32_t count) const
    {
        return socket_.send(acknack(identity_, readerOid, writerOid, base, missing, count));
    }

private:
    Identity identity_;
    Socket socket_;
};

} // namespace craftedpeer

#endif /* tests_support_CraftedSpdpPeer_h */
