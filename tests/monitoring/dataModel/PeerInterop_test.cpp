/* Every structure and union of the core monitoring types through the
 * Cyclone DDS peer's codec, built from IDL printed from our TypeCodes: the
 * peer reads what we serialize and writes it again. Final and appendable
 * types must come back byte for byte; a mutable type's members may be
 * framed otherwise, so its bytes from the peer must decode to the same
 * value. Our XCDR2 bytes are taken in the XTypes 1.3 form (a length header
 * before each sequence of non-primitive elements), the one the peer reads. */
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/CoreTypesTestSupport.h"
#include "support/CyclonePeerCodec.h"
#include "support/TypeCodeSampleFill.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace {

using coretypes::CoreType;
using coretypes::Sample;
using xtypestest::hex;
using xtypestest::Programs;

/* The peer frames every sequence of non-primitive elements under XCDR2 with
 * a length header, as XTypes 1.3 does; our default form leaves it out, so
 * the comparison takes the XTypes 1.3 form. */
constexpr uint32_t kXTypesForm = ORX_XCDR_COMPLIANCE_MASK_DEFAULT | ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER;

std::vector<uint8_t> peerReencoded(const ZephPeerType &peer, const std::vector<uint8_t> &body, uint32_t version)
{
    uint8_t *out = nullptr;
    uint32_t size = 0;
    if (!zeph_peer_reencode(peer.descriptor, body.data(), (uint32_t)body.size(), version, &out, &size)) return {};
    std::vector<uint8_t> bytes(out, out + size);
    zeph_peer_free(out);
    return bytes;
}

/* One type, one filled value, one encoding: the peer's bytes against ours. */
void checkThroughPeer(const ZephPeerType &peer, const CoreType &type, uint32_t seed, uint32_t version)
{
    const ORXCdrTypeCode *tc = type.typeCode();
    Sample value(type);
    ASSERT_TRUE(value.ok());
    ASSERT_TRUE(zephtest::fillSample(tc, value.get(), seed));
    Programs programs(tc, kXTypesForm);
    const uint16_t id = version == 2 ? coretypes::xcdr2Id(tc) : coretypes::xcdr1Id(tc);
    const std::vector<uint8_t> ours = programs.serialize(value.get(), id);
    ASSERT_GT(ours.size(), 4u);
    const std::vector<uint8_t> body = xtypestest::withoutHeader(ours);
    const std::vector<uint8_t> theirs = peerReencoded(peer, body, version);
    ASSERT_FALSE(theirs.empty()) << "the peer refused our bytes";
    if (!coretypes::isMutable(tc)) {
        EXPECT_EQ(hex(theirs), hex(body));
        return;
    }
    std::vector<uint8_t> framed(ours.begin(), ours.begin() + 4);
    framed.insert(framed.end(), theirs.begin(), theirs.end());
    Sample decoded(type);
    ASSERT_TRUE(programs.deserialize(framed, decoded.get())) << hex(theirs);
    EXPECT_EQ(hex(programs.serialize(decoded.get(), id)), hex(ours));
}

TEST(CoreTypesThroughPeer, EveryTypeOfTheListHasThePeersDescriptor)
{
    size_t listed = 0;
    for (const CoreType &t : coretypes::coreTypes()) {
        if (coretypes::isSerializedAlone(t)) ++listed;
    }
    size_t found = 0;
    for (const ZephPeerType *p = zeph_peer_types; p->typeCodeName != nullptr; ++p) {
        EXPECT_NE(coretypes::coreTypeNamed(p->typeCodeName), nullptr) << p->typeCodeName;
        ++found;
    }
    EXPECT_EQ(found, listed);
}

/* Seeds 0 to 2 take the union through each of its branches. */
TEST(CoreTypesThroughPeer, PeerWritesWhatWeWriteUnderXcdr2)
{
    for (const ZephPeerType *p = zeph_peer_types; p->typeCodeName != nullptr; ++p) {
        const CoreType *type = coretypes::coreTypeNamed(p->typeCodeName);
        ASSERT_NE(type, nullptr);
        for (uint32_t seed = 0; seed < 3; ++seed) {
            SCOPED_TRACE(std::string(p->typeCodeName) + " seed " + std::to_string(seed));
            checkThroughPeer(*p, *type, seed, 2);
        }
    }
}

/* The peer reads and writes XCDR (version 1) for final types only. */
TEST(CoreTypesThroughPeer, PeerWritesWhatWeWriteUnderXcdr1)
{
    for (const ZephPeerType *p = zeph_peer_types; p->typeCodeName != nullptr; ++p) {
        const CoreType *type = coretypes::coreTypeNamed(p->typeCodeName);
        ASSERT_NE(type, nullptr);
        if (!coretypes::isFinal(type->typeCode())) continue;
        SCOPED_TRACE(p->typeCodeName);
        checkThroughPeer(*p, *type, 1, 1);
    }
}

} // namespace
