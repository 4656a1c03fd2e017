/* Every structure and union of the core monitoring types through the
 * Cyclone DDS peer's codec, built from IDL printed from our TypeCodes: the
 * peer reads what we serialize and writes it again. Final and appendable
 * types must come back byte for byte; the members of a mutable type (also
 * one held deeper) may be framed otherwise, so bytes from the peer that
 * hold one must decode to the same value. Our XCDR2 bytes are taken in the XTypes 1.3 form (a length header
 * before each sequence of non-primitive elements), the one the peer reads. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/CoreTypesTestSupport.h"
#include "monitoring/dataModel/DataModelPlugins.h"
#include "osapi/memory/Heap.h"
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

/* Whether the type holds a mutable type at any depth (itself included):
 * the peer may frame those members otherwise (its member headers use
 * another length code for the same value). */
bool holdsMutable(const ORXCdrTypeCode *tc, uint32_t depth = 0)
{
    if (tc == nullptr || depth > 16) return false;
    switch (ORXXCdrTypeCode_kindOf(tc)) {
    case ORX_CDR_TK_ALIAS:
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY: return holdsMutable(tc->contentType, depth + 1);
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
        if (coretypes::isMutable(tc)) return true;
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            if (holdsMutable(tc->members[i].type, depth + 1)) return true;
        }
        return false;
    default: return false;
    }
}

/* One type, one value, one encoding: the peer's bytes against ours, byte
 * for byte, or (a mutable type, or `byValue` for a type that holds mutable
 * ones) decoded to the same value. */
void checkValueThroughPeer(const ZephPeerType &peer, const CoreType &type, const void *value, uint32_t version,
                           bool byValue = false)
{
    const ORXCdrTypeCode *tc = type.typeCode();
    Programs programs(tc, kXTypesForm);
    const uint16_t id = version == 2 ? coretypes::xcdr2Id(tc) : coretypes::xcdr1Id(tc);
    const std::vector<uint8_t> ours = programs.serialize(value, id);
    ASSERT_GT(ours.size(), 4u);
    const std::vector<uint8_t> body = xtypestest::withoutHeader(ours);
    const std::vector<uint8_t> theirs = peerReencoded(peer, body, version);
    ASSERT_FALSE(theirs.empty()) << "the peer refused our bytes";
    if (!holdsMutable(tc) && !byValue) {
        EXPECT_EQ(hex(theirs), hex(body));
        return;
    }
    std::vector<uint8_t> framed(ours.begin(), ours.begin() + 4);
    framed.insert(framed.end(), theirs.begin(), theirs.end());
    Sample decoded(type);
    ASSERT_TRUE(programs.deserialize(framed, decoded.get())) << hex(theirs);
    EXPECT_EQ(hex(programs.serialize(decoded.get(), id)), hex(ours));
}

/* The same with a value filled from the seed. */
void checkThroughPeer(const ZephPeerType &peer, const CoreType &type, uint32_t seed, uint32_t version)
{
    Sample value(type);
    ASSERT_TRUE(value.ok());
    ASSERT_TRUE(zephtest::fillSample(type.typeCode(), value.get(), seed));
    checkValueThroughPeer(peer, type, value.get(), version);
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

const ZephPeerType *peerTypeNamed(const char *typeCodeName)
{
    for (const ZephPeerType *p = zeph_peer_types; p->typeCodeName != nullptr; ++p) {
        if (std::string(p->typeCodeName) == typeCodeName) return p;
    }
    return nullptr;
}

/* A writer's and a reader's whole QoS, with the transport policies at
 * their bounds (four multicast settings, names of 128 characters, an
 * address of 40), decode in the peer and come back with every member
 * equal. */
TEST(CoreTypesThroughPeer, WriterAndReaderQosDecodeWithEveryMemberEqual)
{
    for (const char *name : {"DDS::Monitoring::DataWriterQos", "DDS::Monitoring::DataReaderQos"}) {
        SCOPED_TRACE(name);
        const ZephPeerType *peer = peerTypeNamed(name);
        ASSERT_NE(peer, nullptr);
        checkThroughPeer(*peer, *coretypes::coreTypeNamed(name), 4, 2);
    }
    const ZephPeerType *peer = peerTypeNamed("DDS::Monitoring::DataReaderQos");
    ASSERT_NE(peer, nullptr);
    Sample value(*coretypes::coreTypeNamed("DDS::Monitoring::DataReaderQos"));
    ASSERT_TRUE(value.ok());
    auto *q = (DDS_Monitoring_DataReaderQos *)value.get();
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastSettings_tSeq_set_length(&q->multicast.value, 4));
    DDS_Monitoring_TransportMulticastSettings_t *settings =
        DDS_Monitoring_TransportMulticastSettings_tSeq_get_contiguous_buffer(&q->multicast.value);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(DDS_StringSeq_set_length(&settings[i].transports, 1));
        memset(DDS_StringSeq_get_contiguous_buffer(&settings[i].transports)[0], 'a' + i, 128);
        memset(settings[i].receive_address, '0' + i, 40);
        settings[i].receive_port = 7400 + i;
    }
    q->multicast.kind = DDS_Monitoring_UNICAST_ONLY_TRANSPORT_MULTICAST_QOS;
    Programs programs(value.typeCode(), kXTypesForm);
    const std::vector<uint8_t> ours = programs.serialize(value.get(), coretypes::xcdr2Id(value.typeCode()));
    const std::vector<uint8_t> theirs = peerReencoded(*peer, xtypestest::withoutHeader(ours), 2);
    ASSERT_FALSE(theirs.empty()) << "the peer refused our bytes";
    std::vector<uint8_t> framed(ours.begin(), ours.begin() + 4);
    framed.insert(framed.end(), theirs.begin(), theirs.end());
    Sample decoded(*coretypes::coreTypeNamed("DDS::Monitoring::DataReaderQos"));
    ASSERT_TRUE(programs.deserialize(framed, decoded.get()));
    auto *d = (DDS_Monitoring_DataReaderQos *)decoded.get();
    ASSERT_EQ(DDS_Monitoring_TransportMulticastSettings_tSeq_get_length(&d->multicast.value), 4);
    DDS_Monitoring_TransportMulticastSettings_t *back =
        DDS_Monitoring_TransportMulticastSettings_tSeq_get_contiguous_buffer(&d->multicast.value);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string(DDS_StringSeq_get_contiguous_buffer(&back[i].transports)[0]), std::string(128, 'a' + i));
        EXPECT_EQ(std::string(back[i].receive_address), std::string(40, '0' + i));
        EXPECT_EQ(back[i].receive_port, 7400 + i);
    }
    EXPECT_EQ(d->multicast.kind, DDS_Monitoring_UNICAST_ONLY_TRANSPORT_MULTICAST_QOS);
}

/* An Event of a data writer with a few members present (a GUID, a name, a
 * primitive, one member of a "_1" pair) and the others absent decodes in
 * the peer under XCDR2 and comes back with the same discriminator and the
 * same members present, absent and equal. The peer reads no XCDR (version
 * 1) of mutable types, so those bytes are read back by us alone. */
TEST(CoreTypesThroughPeer, EventKeepsItsDiscriminatorAndWhichMembersArePresent)
{
    const CoreType &type = *coretypes::coreTypeNamed("DDS::Monitoring::Event");
    const ZephPeerType *peer = peerTypeNamed("DDS::Monitoring::Event");
    ASSERT_NE(peer, nullptr);
    Sample value(type);
    ASSERT_TRUE(value.ok());
    auto *e = (DDS_Monitoring_Event *)value.get();
    e->resource_guid[0] = 0xE1;
    e->info.epoch_metric = 5;
    e->value._d = 0x87D172C;
    DDS_Monitoring_DataWriterEvent &w = e->value._u.data_writer;
    w.dds_guid = (DDS_Monitoring_GUID_t *)DDS_Monitoring_GUID_tPluginSupport_create_data();
    w.max_sample_serialized_size = (DDS_Long *)ORXOsapiHeap_allocateStructureFunc(sizeof(DDS_Long));
    w.status_publication_matched_1 = DDS_Monitoring_PublicationMatchedStatusPluginSupport_create_data();
    ASSERT_TRUE(w.dds_guid != nullptr && w.max_sample_serialized_size != nullptr &&
                w.status_publication_matched_1 != nullptr);
    (*w.dds_guid)[15] = 0x15;
    *w.max_sample_serialized_size = INT32_MIN;
    w.status_publication_matched_1->current_count = 3;
    w.topic_name = DDS_String_alloc(0);
    ASSERT_NE(DDS_String_replace(&w.topic_name, "a topic"), nullptr);

    Programs programs(type.typeCode(), kXTypesForm);
    for (uint32_t version : {2u, 1u}) {
        SCOPED_TRACE(version);
        const uint16_t id = version == 2 ? ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE : ORX_CDR_ENCAPSULATION_ID_CDR_LE;
        const std::vector<uint8_t> ours = programs.serialize(value.get(), id);
        std::vector<uint8_t> framed = ours;
        if (version == 2) {
            const std::vector<uint8_t> theirs = peerReencoded(*peer, xtypestest::withoutHeader(ours), version);
            ASSERT_FALSE(theirs.empty()) << "the peer refused our bytes";
            framed.resize(4);
            framed.insert(framed.end(), theirs.begin(), theirs.end());
        }
        Sample decoded(type);
        ASSERT_TRUE(programs.deserialize(framed, decoded.get())) << hex(framed);
        const auto *d = (const DDS_Monitoring_Event *)decoded.get();
        EXPECT_EQ(d->resource_guid[0], 0xE1);
        EXPECT_EQ(d->info.epoch_metric, 5u);
        EXPECT_EQ(d->value._d, 0x87D172C);
        const DDS_Monitoring_DataWriterEvent &r = d->value._u.data_writer;
        ASSERT_NE(r.dds_guid, nullptr);
        EXPECT_EQ((*r.dds_guid)[15], 0x15);
        ASSERT_NE(r.max_sample_serialized_size, nullptr);
        EXPECT_EQ(*r.max_sample_serialized_size, INT32_MIN);
        ASSERT_NE(r.status_publication_matched_1, nullptr);
        EXPECT_EQ(r.status_publication_matched_1->current_count, 3);
        EXPECT_STREQ(r.topic_name, "a topic");
        EXPECT_EQ(r.status_publication_matched, nullptr);
        EXPECT_EQ(r.registered_type_name, nullptr);
        EXPECT_EQ(r.qos_history, nullptr);
        EXPECT_EQ(r.trust_info, nullptr);
        const ORXCdrTypeCode *wtc = DDS_Monitoring_DataWriterEvent_get_typecode();
        uint32_t count = 0;
        for (uint32_t i = 0; i < wtc->memberCount; ++i) {
            const char *at = (const char *)&r + wtc->sampleAccessInfo->memberAccessInfos[i].offsets[0];
            count += *(void *const *)at != nullptr ? 1u : 0u;
        }
        EXPECT_EQ(count, 4u);
        EXPECT_EQ(hex(programs.serialize(decoded.get(), id)), hex(ours));
    }
}

/* The periodic types with every optional member present (the list's
 * samples start without them), through every branch of the union: seeds
 * 0 to 7 select the eight classes in turn. The union and the topic type
 * hold mutable structures, whose members the peer may frame otherwise
 * (a member's length given apart from its own length header), so they
 * are compared by value. The peer does not read XCDR (version 1) of
 * mutable types; PeriodicSamples_test.cpp checks that form against
 * XCDR2 instead. */
struct WithOptionals {
    const char *typeCodeName;
    int32_t (*initialize)(void *x, const TypeAllocationParams *p);
};
#define PERIODIC_WITH_OPTIONALS(SHAPE, T)                                                                              \
    {#T, [](void *x, const TypeAllocationParams *p) { return T##_initialize_w_params((T *)x, p); }},
const WithOptionals kPeriodicTypes[] = {DDS_Monitoring_PERIODIC_TYPES(PERIODIC_WITH_OPTIONALS)};

TEST(CoreTypesThroughPeer, PeriodicTypesWithEveryOptionalMemberUnderXcdr2)
{
    const uint32_t version = 2;
    const TypeAllocationParams withOptionals = {1, 1, 1};
    for (const WithOptionals &w : kPeriodicTypes) {
        const CoreType *type = nullptr;
        for (const CoreType &t : coretypes::coreTypes()) type = strcmp(t.cName, w.typeCodeName) == 0 ? &t : type;
        ASSERT_NE(type, nullptr) << w.typeCodeName;
        const ORXCdrTypeCode *tc = type->typeCode();
        const ZephPeerType *peer = peerTypeNamed(tc->name);
        ASSERT_NE(peer, nullptr) << tc->name;
        for (uint32_t seed = 0; seed < 8; ++seed) {
            SCOPED_TRACE(std::string(tc->name) + " seed " + std::to_string(seed));
            std::vector<uint64_t> storage(tc->sampleAccessInfo->typeSizes[0] / 8 + 1, 0);
            ASSERT_EQ(w.initialize(storage.data(), &withOptionals), 1);
            ASSERT_TRUE(zephtest::fillSample(tc, storage.data(), seed));
            checkValueThroughPeer(*peer, *type, storage.data(), version, true);
            tc->typePluginInfo->finalizeWithReturn(storage.data());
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
