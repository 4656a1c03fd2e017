/* Two participants in two processes on UDPv4 loopback, peers configured by
 * hand: the asking process knows a type only by the TypeInformation it
 * computes itself, the owning process has registered it. Request and reply
 * samples travel as datagrams in a small test encoding (the DDS samples
 * belong to the outside API library); each side hands what it receives to
 * its service's entry points with the sample information of the sender. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "pres/topicType/SerializedTypeContainer.h"
#include "pres/topicType/TypeLookupPeer.h"
#include "support/PeerProcess.h"

namespace {

using topictypetest::structOf;
using topictypetest::TypeCodeOwner;
using typelookuppeer::longType;
using typelookuppeer::Peer;
using typelookupstandin::ReplySample;
using typelookupstandin::RequestSample;

const char *const ENV_ROLE = "ZEPH_TYPE_LOOKUP_PEER_ROLE";
const char *const ENV_PORT = "ZEPH_TYPE_LOOKUP_ASKER_PORT";
const uint32_t MAGIC = 0x5A544C4Bu;
const uint32_t ASKER = 1;
const uint32_t OWNER = 2;

/* ---- The test encoding ------------------------------------------------------------------- */

struct Out {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u32(uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
    }
    void id(const DDS_XTypes_TypeIdentifier &t)
    {
        u8(t._d);
        b.insert(b.end(), t._u.equivalence_hash, t._u.equivalence_hash + 14);
    }
};

struct In {
    const uint8_t *p;
    size_t n;
    size_t at = 0;
    bool ok = true;
    uint8_t u8() { return take(1) ? p[at - 1] : 0; }
    uint32_t u32()
    {
        if (!take(4)) return 0;
        const uint8_t *q = p + at - 4;
        return (uint32_t)q[0] << 24 | (uint32_t)q[1] << 16 | (uint32_t)q[2] << 8 | q[3];
    }
    bool take(size_t k)
    {
        if (!ok || n - at < k) return ok = false;
        at += k;
        return true;
    }
    void id(DDS_XTypes_TypeIdentifier *t)
    {
        memset(t, 0, sizeof(*t));
        t->_d = u8();
        if (take(14)) memcpy(t->_u.equivalence_hash, p + at - 14, 14);
    }
};

std::vector<uint8_t> encode(const Peer::Written &w, const MIGRtpsGuidPrefix &from)
{
    Out o;
    o.u32(MAGIC);
    o.u8(w.isReply ? 1 : 0);
    o.u8(w.secure ? 1 : 0);
    for (uint32_t v : {from.hostId, from.appId, from.instanceId}) o.u32(v);
    if (!w.isReply) {
        const RequestSample &r = w.request;
        o.u32((uint32_t)r.operationHash);
        o.u32((uint32_t)r.sequenceNumber.high);
        o.u32(r.sequenceNumber.low);
        const int32_t n =
            DDS_XTypes_TypeIdentifierSeq_get_length(const_cast<DDS_XTypes_TypeIdentifierSeq *>(&r.typeIds));
        o.u32((uint32_t)n);
        for (int32_t i = 0; i < n; ++i) {
            o.id(
                *DDS_XTypes_TypeIdentifierSeq_get_reference(const_cast<DDS_XTypes_TypeIdentifierSeq *>(&r.typeIds), i));
        }
        return o.b;
    }
    const ReplySample &r = w.reply;
    o.u32((uint32_t)r.operationHash);
    for (uint32_t v : {r.relatedWriterGuid.hostId, r.relatedWriterGuid.appId, r.relatedWriterGuid.instanceId,
                       r.relatedWriterGuid.objectId}) {
        o.u32(v);
    }
    o.u32((uint32_t)r.relatedSequenceNumber.high);
    o.u32(r.relatedSequenceNumber.low);
    o.u32((uint32_t)r.remoteExceptionCode);
    o.u8(r.hasTypes ? 1 : 0);
    o.u8(r.hasDependencies ? 1 : 0);
    if (r.hasTypes) {
        uint8_t *buffer = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(PRESTypeObjectV2_serializeContainer(&r.types.types, &buffer, &length), 1);
        o.u32(length);
        o.b.insert(o.b.end(), buffer, buffer + length);
        ORXOsapiHeap_freeBufferAligned(buffer);
    }
    if (r.hasDependencies) {
        auto *deps = const_cast<DDS_XTypes_TypeIdentifierWithSizeSeq *>(&r.dependencies.dependent_typeids);
        const int32_t n = DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(deps);
        o.u32((uint32_t)n);
        for (int32_t i = 0; i < n; ++i) {
            const DDS_XTypes_TypeIdentifierWithSize *d = DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(deps, i);
            o.id(d->type_id);
            o.u32(d->typeobject_serialized_size);
        }
    }
    return o.b;
}

/* A received datagram handed to the service; false when it is not one of
 * ours. */
bool dispatch(Peer &to, const uint8_t *bytes, size_t length, VRAKWorker *worker)
{
    In in{bytes, length};
    if (in.u32() != MAGIC) return false;
    const bool isReply = in.u8() != 0;
    const bool secure = in.u8() != 0;
    MIGRtpsGuidPrefix from;
    from.hostId = in.u32();
    from.appId = in.u32();
    from.instanceId = in.u32();
    const MIGRtpsGuid writer = {from.hostId, from.appId, from.instanceId,
                                isReply ? PRES_TYPE_LOOKUP_REPLY_WRITER_ID : PRES_TYPE_LOOKUP_REQUEST_WRITER_ID};
    const auto info = typelookupstandin::sampleInfo(writer, from);
    const uint8_t *infoBytes = reinterpret_cast<const uint8_t *>(&info);
    if (!isReply) {
        RequestSample r;
        r.operationHash = (int32_t)in.u32();
        r.sequenceNumber.high = (int32_t)in.u32();
        r.sequenceNumber.low = in.u32();
        r.writerGuid = writer;
        const uint32_t n = in.u32();
        if (!in.ok || n > 64 || !DDS_XTypes_TypeIdentifierSeq_ensure_length(&r.typeIds, (int32_t)n, (int32_t)n)) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) in.id(DDS_XTypes_TypeIdentifierSeq_get_reference(&r.typeIds, (int32_t)i));
        int32_t code = 0;
        return in.ok && PRESPsService_dispatchTypeLookupRequestSample(&to.service, &code,
                                                                      secure ? PRES_TYPE_LOOKUP_REQUEST_SECURE_CHANNEL
                                                                             : PRES_TYPE_LOOKUP_REQUEST_CHANNEL,
                                                                      &r, infoBytes, worker);
    }
    ReplySample r;
    r.operationHash = (int32_t)in.u32();
    r.relatedWriterGuid.hostId = in.u32();
    r.relatedWriterGuid.appId = in.u32();
    r.relatedWriterGuid.instanceId = in.u32();
    r.relatedWriterGuid.objectId = in.u32();
    r.relatedSequenceNumber.high = (int32_t)in.u32();
    r.relatedSequenceNumber.low = in.u32();
    r.remoteExceptionCode = (int32_t)in.u32();
    r.hasTypes = in.u8() != 0;
    r.hasDependencies = in.u8() != 0;
    if (r.hasTypes) {
        const uint32_t size = in.u32();
        if (!in.take(size) || !PRESTypeObjectV2_deserializeContainer(&r.types.types, size, bytes + in.at - size)) {
            return false;
        }
    }
    if (r.hasDependencies) {
        auto *deps = &r.dependencies.dependent_typeids;
        const uint32_t n = in.u32();
        if (!in.ok || n > 64 || !DDS_XTypes_TypeIdentifierWithSizeSeq_ensure_length(deps, (int32_t)n, (int32_t)n)) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            DDS_XTypes_TypeIdentifierWithSize *d = DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(deps, (int32_t)i);
            in.id(&d->type_id);
            d->typeobject_serialized_size = in.u32();
        }
    }
    return in.ok && PRESPsService_dispatchTypeLookupReplySample(
                        &to.service, secure ? PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL : PRES_TYPE_LOOKUP_REPLY_CHANNEL,
                        &r, infoBytes, worker);
}

/* ---- The two sides ----------------------------------------------------------------------- */

/* A UDP socket on 127.0.0.1, port 0 unless given. */
int openSocket(uint16_t *port)
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (s >= 0) close(s);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return s;
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

/* Sends what the peer wrote since the last call to the other side. */
void sendWritten(Peer &from, int s, const sockaddr_in &to, std::vector<int32_t> *operations = nullptr)
{
    std::vector<Peer::Written> out;
    out.swap(from.written);
    for (const auto &w : out) {
        if (!w.isReply && operations != nullptr) operations->push_back(w.request.operationHash);
        const std::vector<uint8_t> bytes = encode(w, from.prefix);
        EXPECT_EQ(sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to)),
                  (ssize_t)bytes.size());
    }
}

/* Waits up to timeoutMs for one datagram; its size, or 0. */
size_t receive(int s, std::vector<uint8_t> *buffer, sockaddr_in *from, int timeoutMs)
{
    pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return 0;
    buffer->resize(65536);
    socklen_t len = sizeof(*from);
    const ssize_t n = recvfrom(s, buffer->data(), buffer->size(), 0, reinterpret_cast<sockaddr *>(from), &len);
    return n > 0 ? (size_t)n : 0;
}

ORXCdrTypeCode *outerType()
{
    return structOf("Outer",
                    {{"a", structOf("Inner", {{"v", longType()}})}, {"b", structOf("Leaf", {{"x", longType()}})}});
}

class TypeLookupTwoProcess : public workertest::WorkerFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs()); }
    static void TearDownTestSuite() { ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs(); }
    void SetUp() override
    {
        WorkerFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
    }
};

/* The owning process: registers Outer, says hello to the asker, answers
 * what arrives until it has been idle for two seconds. */
TEST_F(TypeLookupTwoProcess, OwnerSide)
{
    const char *role = getenv(ENV_ROLE);
    if (role == nullptr || std::string(role) != "owner") GTEST_SKIP() << "only inside the owner process";
    const sockaddr_in asker = loopback((uint16_t)atoi(getenv(ENV_PORT)));
    uint16_t port = 0;
    const int s = openSocket(&port);
    ASSERT_GE(s, 0);
    Peer owner(factory_, worker_, OWNER);
    owner.knownPeers.push_back(MIGRtpsGuidPrefix{0xC0A80001u, 0x00001234u, ASKER});
    TypeCodeOwner tc(outerType());
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc.tc, nullptr);
    ASSERT_NE(holder, nullptr);
    VRAKWeakReference complete, minimal;
    ASSERT_EQ(PRESParticipant_assertTypeObjectV2(&owner.table, &complete, &minimal, holder, worker_), 1);
    ORXXCdrTypeObjectV2_delete(holder);
    const char hello = 'h';
    ASSERT_EQ(sendto(s, &hello, 1, 0, reinterpret_cast<const sockaddr *>(&asker), sizeof(asker)), 1);
    std::vector<uint8_t> buffer;
    sockaddr_in from = {};
    for (size_t n; (n = receive(s, &buffer, &from, 2000)) != 0;) {
        EXPECT_TRUE(dispatch(owner, buffer.data(), n, worker_));
        sendWritten(owner, s, asker);
    }
    close(s);
}

/* The asking process: knows Outer by its TypeInformation only, requests it
 * from the owner process and resolves it with its dependencies. */
TEST_F(TypeLookupTwoProcess, ATypeAnnouncedByItsTypeInformationIsResolvedFromTheOtherProcess)
{
    if (getenv(ENV_ROLE) != nullptr) GTEST_SKIP() << "not inside a peer";
    uint16_t port = 0;
    const int s = openSocket(&port);
    ASSERT_GE(s, 0);
    const pid_t pid =
        peerprocess::spawnSelf("TypeLookupTwoProcess.OwnerSide",
                               {std::string(ENV_ROLE) + "=owner", std::string(ENV_PORT) + "=" + std::to_string(port)});
    ASSERT_GT(pid, 0);
    std::vector<uint8_t> buffer;
    sockaddr_in owner = {};
    ASSERT_EQ(receive(s, &buffer, &owner, 20000), 1u) << "the owner's hello";

    Peer asker(factory_, worker_, ASKER);
    const MIGRtpsGuidPrefix ownerPrefix = {0xC0A80001u, 0x00001234u, OWNER};
    asker.knownPeers.push_back(ownerPrefix);
    TypeCodeOwner tc(outerType());
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc.tc, nullptr);
    ASSERT_NE(holder, nullptr);
    DDS_XTypes_TypeInformation info;
    ASSERT_TRUE(DDS_XTypes_TypeInformation_initialize(&info));
    ASSERT_TRUE(ORXXCdrTypeObjectV2_typeObjectToTypeInformation(holder, &info));
    VRAKWeakReference complete, minimal;
    ASSERT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(&asker.table, &complete, &minimal, &info.complete,
                                                                      &info.minimal, worker_),
              1);
    DDS_XTypes_TypeInformation_finalize(&info);
    const MIGRtpsGuid remoteWriter = {ownerPrefix.hostId, ownerPrefix.appId, ownerPrefix.instanceId, 0x102u};
    ASSERT_EQ(PRESPsTypeLookupService_requestRemoteTypeObjectV2(&asker.service, &complete, &remoteWriter, worker_), 1);

    std::vector<int32_t> operations;
    int32_t resolved = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (resolved != 1 && std::chrono::steady_clock::now() < deadline) {
        while (asker.fireDueEvent()) {}
        sendWritten(asker, s, owner, &operations);
        sockaddr_in from = {};
        if (const size_t n = receive(s, &buffer, &from, 100); n != 0) {
            EXPECT_TRUE(dispatch(asker, buffer.data(), n, worker_));
        }
        ASSERT_EQ(PRESTypeObjectV2Table_isTypeResolved(&asker.table, &resolved, nullptr, &complete, worker_), 1);
    }
    EXPECT_EQ(resolved, 1);
    bool askedDependencies = false, askedTypes = false;
    for (int32_t op : operations) {
        askedDependencies = askedDependencies || op == 0x05aafb31;
        askedTypes = askedTypes || op == 0x018252d3;
    }
    EXPECT_TRUE(askedDependencies);
    EXPECT_TRUE(askedTypes);
    /* The asker's copy of the type is the owner's: the container of the
     * resolved record holds Outer and its two dependencies, verified. */
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq pairs;
    ASSERT_TRUE(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_initialize(&pairs));
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Container(&asker.table, &complete, &pairs, worker_), 1);
    EXPECT_EQ(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&pairs), 3);
    EXPECT_EQ(PRESTypeObjectV2_verifyContainer(&pairs, nullptr), 1);
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq_finalize(&pairs);
    int32_t minimalResolved = 0;
    EXPECT_EQ(PRESTypeObjectV2Table_isTypeResolved(&asker.table, &minimalResolved, nullptr, &minimal, worker_), 1);
    EXPECT_EQ(minimalResolved, 1);
    ORXXCdrTypeObjectV2_delete(holder);

    EXPECT_EQ(peerprocess::waitFor(pid, std::chrono::seconds(30)), 0) << "the owner process ends and passed";
    close(s);
}

} // namespace
