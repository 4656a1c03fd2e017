/* A TypeLookup request sample as an RTPS message, for tshark to read.
 *
 * The DDS request sample belongs to the outside API library, so the
 * encoding here is the test's own, in the shape of the XTypes
 * TypeLookup_Request in little-endian XCDR2 (encapsulation CDR2_LE): the
 * request header (writer GUID, sequence number, empty instance name), the
 * call's discriminator - the operation's hash id - and the call's input as
 * an appendable record (DHEADER, then its members; a sequence of type
 * identifiers has its own DHEADER, each identifier is its kind octet and
 * 14 hash octets). The message carries one DATA submessage from the
 * request writer to the request reader of the channel the sample was
 * written on. */
#ifndef tests_pres_topicType_TypeLookupRequestWire_h
#define tests_pres_topicType_TypeLookupRequestWire_h

#include <stdint.h>

#include <string>

#include "pres/topicType/TypeLookupService.h"
#include "support/TypeLookupForwarderStandIn.h"

namespace typelookupwire {

inline std::string le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back((char)(v >> (8 * i)));
    return s;
}

inline std::string be32(uint32_t v)
{
    std::string s;
    for (int i = 3; i >= 0; --i) s.push_back((char)(v >> (8 * i)));
    return s;
}

inline void pad4(std::string &s)
{
    while (s.size() % 4 != 0) s.push_back('\0');
}

/* The call's input: DHEADER, the identifier sequence (DHEADER, count,
 * identifiers) and, for getTypeDependencies, an empty continuation point. */
inline std::string callInput(const typelookupstandin::RequestSample &r)
{
    std::string ids;
    /* The sequence accessors take a non-const sequence; nothing is changed. */
    auto *seq = const_cast<DDS_XTypes_TypeIdentifierSeq *>(&r.typeIds);
    const int32_t n = DDS_XTypes_TypeIdentifierSeq_get_length(seq);
    ids += le32((uint32_t)n);
    for (int32_t i = 0; i < n; ++i) {
        const DDS_XTypes_TypeIdentifier *id = DDS_XTypes_TypeIdentifierSeq_get_reference(seq, i);
        ids.push_back((char)id->_d);
        ids.append(reinterpret_cast<const char *>(id->_u.equivalence_hash), 14);
    }
    std::string body = le32((uint32_t)ids.size()) + ids;
    if (r.operationHash == PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH) {
        pad4(body);
        body += le32(0);
    }
    return le32((uint32_t)body.size()) + body;
}

/* The serialized sample: encapsulation header, request header, call. */
inline std::string serializedRequest(const typelookupstandin::RequestSample &r)
{
    std::string s = std::string("\x00\x07\x00\x00", 4);
    const MIGRtpsGuid &w = r.writerGuid;
    s += be32(w.hostId) + be32(w.appId) + be32(w.instanceId) + be32(w.objectId);
    s += le32((uint32_t)r.sequenceNumber.high) + le32(r.sequenceNumber.low);
    s += le32(1);
    s.push_back('\0');
    pad4(s);
    s += le32((uint32_t)r.operationHash);
    return s + callInput(r);
}

/* An RTPS 2.5 message from the writer's participant holding one DATA
 * submessage (little-endian, with serialized payload) of the sample. */
inline std::string requestMessage(const typelookupstandin::RequestSample &r, bool secure)
{
    const uint32_t flag = secure ? PRES_TYPE_LOOKUP_SECURE_ENTITY_ID_FLAG : 0u;
    const MIGRtpsGuid &w = r.writerGuid;
    std::string m = std::string("RTPS") + (char)2 + (char)5 + (char)0x01 + (char)0xC5;
    m += be32(w.hostId) + be32(w.appId) + be32(w.instanceId);
    std::string body = std::string(2, '\0') + std::string("\x10\x00", 2);
    body += be32(PRES_TYPE_LOOKUP_REQUEST_READER_ID | flag) + be32(w.objectId);
    body += le32((uint32_t)r.sequenceNumber.high) + le32(r.sequenceNumber.low);
    std::string payload = serializedRequest(r);
    pad4(payload);
    body += payload;
    m.push_back((char)0x15);
    m.push_back((char)0x05); /* little-endian, data */
    m.push_back((char)(body.size() & 0xFF));
    m.push_back((char)(body.size() >> 8));
    return m + body;
}

} // namespace typelookupwire

#endif /* tests_pres_topicType_TypeLookupRequestWire_h */
