/* The distributed logger's topic types through the Cyclone DDS peer's
 * codec, built from IDL printed from our TypeCodes: the peer reads the
 * PL_CDR2 bytes we write for log messages, states and command responses,
 * and writes them again; what it writes decodes on our side, through the
 * plug-in's reader too, to the value we wrote, member for member. The
 * peer reads XCDR2 in the XTypes 1.3 form (a length header before each
 * collection of non-primitive elements); ours is taken in that form.
 * Command requests do not go through this peer: it takes no mutable union
 * (DistLoggerPeerTypes.h). */
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "dist_logger/dataModel/DistLoggerTestSupport.h"
#include "support/CyclonePeerCodec.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace {

using dltest::hex;

constexpr uint32_t kXTypesForm = ORX_XCDR_COMPLIANCE_MASK_DEFAULT | ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER;

const ZephPeerType *peerTypeNamed(const char *typeCodeName)
{
    for (const ZephPeerType *p = zeph_peer_types; p->typeCodeName != nullptr; ++p) {
        if (std::string(p->typeCodeName) == typeCodeName) return p;
    }
    return nullptr;
}

std::vector<uint8_t> peerReencoded(const ZephPeerType &peer, const std::vector<uint8_t> &body)
{
    uint8_t *out = nullptr;
    uint32_t size = 0;
    if (!zeph_peer_reencode(peer.descriptor, body.data(), (uint32_t)body.size(), 2, &out, &size)) return {};
    std::vector<uint8_t> bytes(out, out + size);
    zeph_peer_free(out);
    return bytes;
}

/* Seeds 0 to 5 of one type: ours to the peer and back. */
template <typename Held, ORXCdrTypeCode *(*TypeCode)() noexcept>
void throughPeer()
{
    const ORXCdrTypeCode *tc = TypeCode();
    const ZephPeerType *peer = peerTypeNamed(tc->name);
    ASSERT_NE(peer, nullptr) << tc->name;
    xtypestest::Programs programs(tc, kXTypesForm);
    for (uint32_t seed = 0; seed < 6; ++seed) {
        SCOPED_TRACE(std::string(tc->name) + " seed " + std::to_string(seed));
        Held value;
        ASSERT_TRUE(value.ok());
        dltest::fill(value.get(), seed);
        const std::vector<uint8_t> ours = programs.serialize(value.get(), ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE);
        ASSERT_GT(ours.size(), 4u);
        const std::vector<uint8_t> theirs = peerReencoded(*peer, xtypestest::withoutHeader(ours));
        ASSERT_FALSE(theirs.empty()) << "the peer refused " << hex(ours);
        std::vector<uint8_t> framed(ours.begin(), ours.begin() + 4);
        framed.insert(framed.end(), theirs.begin(), theirs.end());
        Held decoded;
        ASSERT_TRUE(decoded.ok());
        ASSERT_TRUE(programs.deserialize(framed, decoded.get())) << hex(theirs);
        EXPECT_EQ(hex(programs.serialize(decoded.get(), ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE)), hex(ours));
    }
}

TEST(DistLoggerThroughPeer, EveryTopicTypeHasThePeersDescriptor)
{
    for (const char *name : {"ORX::DL::LogMessage", "ORX::DL::ADMIN::State", "ORX::DL::ADMIN::CommandResponse"}) {
        EXPECT_NE(peerTypeNamed(name), nullptr) << name;
    }
}

TEST(DistLoggerThroughPeer, PeerReadsAndWritesBackEveryMember)
{
    throughPeer<dltest::LogMessage, ORX_DL_LogMessage_get_typecode>();
    throughPeer<dltest::State, ORX_DL_ADMIN_State_get_typecode>();
    throughPeer<dltest::CommandResponse, ORX_DL_ADMIN_CommandResponse_get_typecode>();
}

/* What the peer writes decodes through our plug-in's reader: a State,
 * whose five pairs are an array of appendable records, which the peer
 * frames with a length header. Our readers take that frame in the XTypes
 * 1.3 form, which a process asks for with the global compliance mask (the
 * environment's ZEPH_XTYPES_COMPLIANCE_MASK): set here before the
 * plug-in's programs are first made. */
TEST(DistLoggerThroughPeer, PeersStateDecodesThroughOurPlugin)
{
    const uint32_t saved = ORXXCdrInterpreter_getGlobalXtypeComplianceMask();
    ORXXCdrInterpreter_setGlobalXtypeComplianceMask(kXTypesForm);
    const ZephPeerType *peer = peerTypeNamed("ORX::DL::ADMIN::State");
    ASSERT_NE(peer, nullptr);
    xtypestest::Programs programs(ORX_DL_ADMIN_State_get_typecode(), kXTypesForm);
    dltest::State value;
    ASSERT_TRUE(value.ok());
    dltest::fill(value.get(), 5);
    const std::vector<uint8_t> ours = programs.serialize(value.get(), ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE);
    const std::vector<uint8_t> theirs = peerReencoded(*peer, xtypestest::withoutHeader(ours));
    ASSERT_FALSE(theirs.empty());
    std::vector<uint8_t> framed(ours.begin(), ours.begin() + 4);
    framed.insert(framed.end(), theirs.begin(), theirs.end());
    dltest::State decoded;
    ASSERT_TRUE(decoded.ok());
    ASSERT_TRUE(ORX_DL_ADMIN_StatePlugin_deserialize_from_cdr_buffer(decoded.get(), (const char *)framed.data(),
                                                                     (uint32_t)framed.size()))
        << hex(theirs);
    EXPECT_EQ(decoded->hostAndAppId.rtps_host_id, value->hostAndAppId.rtps_host_id);
    EXPECT_STREQ(decoded->applicationKind, value->applicationKind);
    for (int i = 0; i < ORX_DL_ADMIN_CATEGORY_COUNT; ++i) {
        EXPECT_EQ(decoded->orxLoggerVerbosities[i].verbosity, value->orxLoggerVerbosities[i].verbosity);
    }
    EXPECT_EQ(decoded->orxLoggerPrintFormat, value->orxLoggerPrintFormat);
    ORXXCdrInterpreter_setGlobalXtypeComplianceMask(saved);
}

} // namespace
