/* A Request and a Reply of every command through the Cyclone DDS peer's
 * codec, built from IDL printed from our TypeCodes at build time: the peer
 * reads what we serialize under XCDR2 and writes it again byte for byte
 * (the types are appendable; the peer reads XCDR version 1 for final types
 * only). Our bytes are taken in the XTypes 1.3 form, a length header before
 * each sequence of non-primitive elements, the one the peer reads. */
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "monitoring/remoteAdmin/RemoteAdminTestSupport.h"
#include "support/CyclonePeerCodec.h"
#include "support/TypeCodeSampleFill.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace {

using remoteadmintest::commands;
using xtypestest::hex;

constexpr uint32_t kPeerForm = ORX_XCDR_COMPLIANCE_MASK_DEFAULT | ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER;

const ZephPeerType *peerType(const char *typeCodeName)
{
    for (const ZephPeerType *p = zeph_peer_types; p->typeCodeName != nullptr; ++p) {
        if (strcmp(p->typeCodeName, typeCodeName) == 0) return p;
    }
    return nullptr;
}

/* Our XCDR2 body of the sample and the peer's, re-encoded from it. */
void expectPeerWritesTheSame(const ORXCdrTypeCode *tc, const void *sample)
{
    const ZephPeerType *peer = peerType(tc->name);
    ASSERT_NE(peer, nullptr) << tc->name;
    xtypestest::Programs programs(tc, kPeerForm);
    const std::vector<uint8_t> ours = programs.serialize(sample, ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE);
    ASSERT_GT(ours.size(), 4u);
    const std::vector<uint8_t> body = xtypestest::withoutHeader(ours);
    uint8_t *out = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(zeph_peer_reencode(peer->descriptor, body.data(), (uint32_t)body.size(), 2, &out, &size))
        << "the peer refused " << hex(body);
    const std::vector<uint8_t> theirs(out, out + size);
    zeph_peer_free(out);
    EXPECT_EQ(hex(theirs), hex(body));
}

TEST(RemoteAdminThroughPeer, EveryCommandsRequestDecodesInThePeer)
{
    for (const remoteadmintest::Command &c : commands()) {
        SCOPED_TRACE(c.name);
        remoteadmintest::RequestSample r;
        r.value.data._d = c.label;
        ASSERT_TRUE(zephtest::fillSample(c.inTypeCode(), remoteadmintest::callBranch(r.value.data, c), 4));
        ASSERT_TRUE(zephtest::fillSample(dds_rpc_RequestHeader_get_typecode(), &r.value.header, 4));
        expectPeerWritesTheSame(DDS_Monitoring_MonitoringService_Request_get_typecode(), &r.value);
    }
}

TEST(RemoteAdminThroughPeer, EveryCommandsReplyDecodesInThePeer)
{
    for (const remoteadmintest::Command &c : commands()) {
        for (uint32_t seed = 0; seed < 2; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            remoteadmintest::ReplySample r;
            r.value.data._d = c.label;
            ASSERT_TRUE(zephtest::fillSample(c.resultTypeCode(), remoteadmintest::returnBranch(r.value.data, c), seed));
            ASSERT_TRUE(zephtest::fillSample(dds_rpc_ReplyHeader_get_typecode(), &r.value.header, seed));
            expectPeerWritesTheSame(DDS_Monitoring_MonitoringService_Reply_get_typecode(), &r.value);
        }
    }
    remoteadmintest::ReplySample remote;
    remote.value.header.remoteEx = REMOTE_EX_UNKNOWN_EXCEPTION;
    remote.value.data._u.remoteEx = -3;
    expectPeerWritesTheSame(DDS_Monitoring_MonitoringService_Reply_get_typecode(), &remote.value);
}

} // namespace
