/* The wire form of the core monitoring types, byte for byte where a table
 * gives it: length headers of appendable types only, the counters of the
 * statuses without their changes, reasons and handles, the members of the
 * mutable aggregates with their ids. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/CoreTypesTestSupport.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace {

using xtypestest::hex;
using xtypestest::Programs;
using xtypestest::withoutHeader;

// Pins the serialized bytes of the monitoring types and what a reader gets back from them. A
// sample filled in memory goes through encoded() or a Programs object built from its type code;
// withoutHeader then cuts the encapsulation header and hex turns the rest into text to compare.
// The encapsulation id passed in decides whether length headers appear, so some values are checked
// under two ids. Where members stay off the wire, several tests also deserialize into a second
// sample and expect zeros there. Types holding strings or sequences are initialized before use and
// finalized afterwards.
template <class T>
std::vector<uint8_t> encoded(ORXCdrTypeCode *(*typeCode)(), const T &value, uint16_t id)
{
    // The programs live for this one call. Tests that also deserialize build their own Programs,
    // from the same type code.
    Programs programs(typeCode());
    return programs.serialize(&value, id);
}

// Reads four bytes as a little-endian number: e8 1c 00 00 gives 0x1ce8, or 7400. The index is not
// checked, so callers must first assert that at + 3 lies inside the buffer. Each byte is widened
// to uint32_t before the shift, because a byte of 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t word(const std::vector<uint8_t> &b, size_t at)
{
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

TEST(CoreTypeWire, LocatorWithTwoEncapsulationsUnderXcdr2)
{
    // The length header counts what follows it: 4 for kind, 4 for port, 16 for the address, 4 for
    // the sequence length and 2 times 2 for the ids make 32, or 0x20. The address is a fixed array
    // and has no length of its own, while the sequence writes its count of 2 first.
    DDS_Monitoring_Locator_t l;
    ASSERT_TRUE(DDS_Monitoring_Locator_t_initialize(&l));
    l.kind = 1;
    l._port = 7400;
    for (int i = 0; i < 16; ++i) l.address[i] = (uint8_t)i;
    const uint16_t ids[] = {1, 9};
    ASSERT_TRUE(DDS_UnsignedShortSeq_from_array(&l.encapsulations, ids, 2));
    const std::vector<uint8_t> body =
        withoutHeader(encoded(&DDS_Monitoring_Locator_t_get_typecode, l, ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE));
    EXPECT_EQ(hex(body), "20000000"
                         "01000000"
                         "e81c0000"
                         "000102030405060708090a0b0c0d0e0f"
                         "02000000"
                         "01000900");
    DDS_Monitoring_Locator_t_finalize(&l);
}

TEST(CoreTypeWire, EndpointTrustInfoNestsALengthHeaderPerAppendableRecord)
{
    DDS_Monitoring_EndpointTrustInfo t;
    ASSERT_TRUE(DDS_Monitoring_EndpointTrustInfo_initialize(&t));
    // Four different masks, so that a swapped or dropped member shows in the bytes.
    t.protection.bitmask = 0x11;
    t.protection.plugin_bitmask = 0x22;
    t.algorithm.interceptor.required_mask = 0x33;
    t.algorithm.interceptor.supported_mask = 0x44;
    const auto tc = &DDS_Monitoring_EndpointTrustInfo_get_typecode;
    // The lengths nest from the inside out. The interceptor record holds two masks, 8 bytes;
    // algorithm adds that record's header, 12 (0x0c); the outer record holds protection with its
    // header (4 + 8) and algorithm with its header (4 + 12), 28 (0x1c).
    EXPECT_EQ(hex(withoutHeader(encoded(tc, t, ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE))), "1c000000"
                                                                                      "08000000"
                                                                                      "1100000022000000"
                                                                                      "0c000000"
                                                                                      "08000000"
                                                                                      "3300000044000000");
    // Under the older encoding the same value is just its four masks, 16 bytes, since appendable
    // types get no length header there.
    EXPECT_EQ(hex(withoutHeader(encoded(tc, t, ORX_CDR_ENCAPSULATION_ID_CDR_LE))), "11000000220000003300000044000000");
}

TEST(CoreTypeWire, FinalTypesCarryNoLengthHeader)
{
    DDS_Monitoring_ProductVersion_t v = {7, 1, 2, 3};
    // Four single-byte members need no alignment, so both encodings must give the same four bytes.
    for (uint16_t id : {ORX_CDR_ENCAPSULATION_ID_CDR2_LE, ORX_CDR_ENCAPSULATION_ID_CDR_LE}) {
        EXPECT_EQ(hex(withoutHeader(encoded(&DDS_Monitoring_ProductVersion_t_get_typecode, v, id))), "07010203");
    }
    // The negative seconds check the sign: -2 is feffffff in little-endian two's complement.
    DDS_Monitoring_Duration_t d = {-2, 5};
    EXPECT_EQ(hex(withoutHeader(encoded(&DDS_Monitoring_Duration_t_get_typecode, d, ORX_CDR_ENCAPSULATION_ID_CDR2_LE))),
              "feffffff05000000");
    // 4294967296 is 2 to the power 32, so the low word of the seconds is 0 and the high word 1. A
    // serializer that cut the seconds to 32 bits would lose the value here.
    DDS_Monitoring_Time_t t = {4294967296LL, 1};
    EXPECT_EQ(hex(withoutHeader(encoded(&DDS_Monitoring_Time_t_get_typecode, t, ORX_CDR_ENCAPSULATION_ID_CDR2_LE))),
              "000000000100000001000000");
    DDS_Monitoring_InstanceHandle_t h;
    memset(&h, 0xab, sizeof(h));
    // Only the length is checked: 24 bytes, with no header added in front.
    EXPECT_EQ(withoutHeader(encoded(&DDS_Monitoring_InstanceHandle_t_get_typecode, h, ORX_CDR_ENCAPSULATION_ID_CDR2_LE))
                  .size(),
              24u);
    DDS_Monitoring_QosPolicyCount q = {4, 9};
    EXPECT_EQ(
        hex(withoutHeader(encoded(&DDS_Monitoring_QosPolicyCount_get_typecode, q, ORX_CDR_ENCAPSULATION_ID_CDR2_LE))),
        "0400000009000000");
}

TEST(CoreTypeWire, PropertyCarriesNameAndValueNotPropagate)
{
    DDS_Monitoring_Property_t p;
    ASSERT_TRUE(DDS_Monitoring_Property_t_initialize(&p));
    ASSERT_NE(DDS_String_replace(&p.name, "a"), nullptr);
    ASSERT_NE(DDS_String_replace(&p.value, "bc"), nullptr);
    // Set to a nonzero value so that the read-back below can tell a member left off the wire from
    // one that was carried.
    p.propagate = 1;
    const std::vector<uint8_t> bytes =
        encoded(&DDS_Monitoring_Property_t_get_typecode, p, ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE);
    // String lengths include the terminating zero: "a" counts 2 and "bc" counts 3. The name takes
    // 4 + 2 bytes, two padding bytes align the next length to 4, and the value takes 4 + 3,
    // together 15 (0x0f). No padding follows the last string, and none is counted.
    EXPECT_EQ(hex(withoutHeader(bytes)), "0f000000"
                                         "020000006100"
                                         "0000"
                                         "03000000626300");
    DDS_Monitoring_Property_t back;
    ASSERT_TRUE(DDS_Monitoring_Property_t_initialize(&back));
    ASSERT_TRUE(Programs(DDS_Monitoring_Property_t_get_typecode()).deserialize(bytes, &back));
    EXPECT_STREQ(back.value, "bc");
    EXPECT_EQ(back.propagate, 0);
    DDS_Monitoring_Property_t_finalize(&back);
    DDS_Monitoring_Property_t_finalize(&p);
}

TEST(CoreTypeWire, SampleLostStatusKeepsItsChangeAndReasonOffTheWire)
{
    DDS_Monitoring_SampleLostStatus s = {5, 2, DDS_Monitoring_LOST_BY_INSTANCES_LIMIT + 1};
    Programs programs(DDS_Monitoring_SampleLostStatus_get_typecode());
    const std::vector<uint8_t> bytes = programs.serialize(&s, ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE);
    // Compared with its encapsulation header: 00090000, then the length 4, then the count 5.
    // Neither the change of 2 nor the reason appears.
    EXPECT_EQ(hex(bytes), "000900000400000005000000");
    // Filled with nines so that the zeros expected below must come from deserialize, which has to
    // reset the members it finds no bytes for.
    DDS_Monitoring_SampleLostStatus back = {9, 9, 9};
    ASSERT_TRUE(programs.deserialize(bytes, &back));
    EXPECT_EQ(back.total_count, 5);
    EXPECT_EQ(back.total_count_change, 0);
    EXPECT_EQ(back.last_reason, 0);
}

TEST(CoreTypeWire, CounterStatusesSerializeAsTheirCountersAlone)
{
    DDS_Monitoring_SampleRejectedStatus r;
    ASSERT_TRUE(DDS_Monitoring_SampleRejectedStatus_initialize(&r));
    r.total_count = 7;
    r.total_count_change = 1;
    r.last_reason = DDS_Monitoring_REJECTED_BY_SAMPLES_LIMIT;
    memset(r.last_instance_handle.value, 0x5a, sizeof(r.last_instance_handle.value));
    // Same total count as the rejected status. If the change, reason or handle of that one were
    // written, the two encodings compared below would differ.
    DDS_Monitoring_InconsistentTopicStatus i = {7, 0};
    const uint16_t id = ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE;
    const std::vector<uint8_t> rejected = encoded(&DDS_Monitoring_SampleRejectedStatus_get_typecode, r, id);
    EXPECT_EQ(hex(rejected), hex(encoded(&DDS_Monitoring_InconsistentTopicStatus_get_typecode, i, id)));
    DDS_Monitoring_SampleRejectedStatus back;
    ASSERT_TRUE(DDS_Monitoring_SampleRejectedStatus_initialize(&back));
    ASSERT_TRUE(Programs(DDS_Monitoring_SampleRejectedStatus_get_typecode()).deserialize(rejected, &back));
    EXPECT_EQ(back.total_count, 7);
    EXPECT_EQ(back.total_count_change, 0);
    EXPECT_EQ(back.last_reason, 0);
    EXPECT_EQ(back.last_instance_handle.value[0], 0);

    // The two counts, 3 and 4, are written and the two changes, 5 and 6, are not, which leaves a
    // length of 8.
    DDS_Monitoring_LivelinessChangedStatus l = {3, 4, 5, 6, {}};
    EXPECT_EQ(hex(withoutHeader(encoded(&DDS_Monitoring_LivelinessChangedStatus_get_typecode, l, id))),
              "080000000300000004000000");
}

/* The mutable aggregates: each member with its id, in table order, holding
 * what its own type serializes. */
TEST(CoreTypeWire, TopicStatusIsOneMemberWithItsId)
{
    DDS_Monitoring_TopicStatus t = {{5, 3}};
    // Taken from the type code and not written as a literal, so the test checks that the member
    // header agrees with the type's own table.
    const uint32_t memberId = DDS_Monitoring_TopicStatus_get_typecode()->members[0].id;
    const std::vector<uint8_t> x2 =
        encoded(&DDS_Monitoring_TopicStatus_get_typecode, t, ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE);
    ASSERT_GE(x2.size(), 12u);
    EXPECT_EQ(hex(std::vector<uint8_t>(x2.begin(), x2.begin() + 4)), "000b0000");
    // The length header does not count itself or the encapsulation header, hence the size less 8.
    EXPECT_EQ(word(x2, 4), (uint32_t)x2.size() - 8u) << "DHEADER";
    // The mask drops the top four bits, the must-understand flag and the length code, and leaves
    // the 28-bit member id.
    EXPECT_EQ(word(x2, 8) & 0x0FFFFFFFu, memberId) << "EMHEADER";
    /* The member's value: the appendable status's length header and its
     * one serialized counter, at the end of the sample. */
    EXPECT_EQ(hex(std::vector<uint8_t>(x2.end() - 8, x2.end())), "0400000005000000");

    const std::vector<uint8_t> x1 =
        encoded(&DDS_Monitoring_TopicStatus_get_typecode, t, ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE);
    // Covers the last word read below, at 16 to 19: encapsulation header, extended parameter
    // header, member id, member length and value take 4 bytes each.
    ASSERT_GE(x1.size(), 20u);
    EXPECT_EQ(hex(std::vector<uint8_t>(x1.begin(), x1.begin() + 4)), "00030000");
    /* PID_EXTENDED and PID_LIST_END, with the must-understand bit. */
    EXPECT_EQ(hex(std::vector<uint8_t>(x1.begin() + 4, x1.begin() + 8)), "017f0800");
    EXPECT_EQ(word(x1, 8) & 0x0FFFFFFFu, memberId);
    // The member length is 4, the counter alone. In this encoding the appendable status has no
    // length header, unlike in the sample above.
    EXPECT_EQ(word(x1, 12), 4u);
    EXPECT_EQ(word(x1, 16), 5u);
    EXPECT_EQ(hex(std::vector<uint8_t>(x1.end() - 4, x1.end())), "027f0000");
}

TEST(CoreTypeWire, AggregatesLeaveOutWhatTheirMembersDoNotSerialize)
{
    const coretypes::CoreType *reader = coretypes::coreTypeNamed("DDS::Monitoring::DataReaderStatus");
    const coretypes::CoreType *writer = coretypes::coreTypeNamed("DDS::Monitoring::DataWriterStatus");
    coretypes::Sample a(*reader), b(*reader), w1(*writer), w2(*writer);
    // Must hold before get() is cast and written through. The casts below also rely on each Sample
    // being built from the type of the matching name.
    ASSERT_TRUE(a.ok() && b.ok() && w1.ok() && w2.ok());
    auto *rb = (DDS_Monitoring_DataReaderStatus *)b.get();
    rb->subscription_matched.total_count_change = 4;
    rb->protocol.received_sample_count_change = 8;
    rb->sample_lost.last_reason = DDS_Monitoring_LOST_BY_WRITER;
    auto *wb = (DDS_Monitoring_DataWriterStatus *)w2.get();
    // The whole policies sequence stays off the wire as well as the last policy id, so even a
    // sequence of two entries must not change the writer's bytes.
    DDS_Monitoring_QosPolicyCount counts[] = {{1, 2}, {3, 4}};
    ASSERT_TRUE(DDS_Monitoring_QosPolicyCountSeq_from_array(&wb->offered_incompatible_qos.policies, counts, 2));
    wb->offered_incompatible_qos.last_policy_id = 3;
    for (uint16_t id : {ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE, ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE}) {
        Programs r(reader->typeCode()), w(writer->typeCode());
        // The samples of a pair differ only in the members set above, so equal bytes under both
        // encodings show that none of those is written, whatever the full layout is.
        EXPECT_EQ(hex(r.serialize(a.get(), id)), hex(r.serialize(b.get(), id)));
        EXPECT_EQ(hex(w.serialize(w1.get(), id)), hex(w.serialize(w2.get(), id)));
    }
}

TEST(CoreTypeWire, ResourceUpdateCarriesItsSelectedBranchOnly)
{
    DDS_Monitoring_ResourceUpdate u;
    ASSERT_TRUE(DDS_Monitoring_ResourceUpdate_initialize(&u));
    EXPECT_EQ(u._d, DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND);
    EXPECT_EQ(DDS_Monitoring_ResourceUpdate_getDefaultDiscriminator(), 0);
    u._d = DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND;
    for (int i = 0; i < 16; ++i) u._u.delete_resource.guid[i] = (uint8_t)(0xa0 + i);
    // Fills the branch that is not selected. Both branches are held side by side in _u, and the
    // guid written just before must survive this.
    ASSERT_NE(DDS_String_replace(&u._u.new_resource.name, "not sent"), nullptr);
    Programs programs(DDS_Monitoring_ResourceUpdate_get_typecode());
    const std::vector<uint8_t> bytes = programs.serialize(&u, ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE);
    // The length 24 (0x18) is 4 for the discriminator, 4 for the branch's own length header and 16
    // for the guid. The name of the other branch adds nothing.
    EXPECT_EQ(hex(withoutHeader(bytes)), "18000000"
                                         "01000000"
                                         "10000000"
                                         "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    DDS_Monitoring_ResourceUpdate back;
    ASSERT_TRUE(DDS_Monitoring_ResourceUpdate_initialize(&back));
    ASSERT_TRUE(programs.deserialize(bytes, &back));
    EXPECT_EQ(back._d, DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND);
    EXPECT_EQ(memcmp(back._u.delete_resource.guid, u._u.delete_resource.guid, 16), 0);
    DDS_Monitoring_ResourceUpdate_finalize(&back);
    DDS_Monitoring_ResourceUpdate_finalize(&u);
}

TEST(CoreTypeWire, InitializedResourceRoundTripsToZeroesAndEmptiness)
{
    DDS_Monitoring_Resource r;
    ASSERT_TRUE(DDS_Monitoring_Resource_initialize(&r));
    Programs programs(DDS_Monitoring_Resource_get_typecode());
    const std::vector<uint8_t> bytes = programs.serialize(&r, ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE);
    DDS_Monitoring_Resource back;
    ASSERT_TRUE(DDS_Monitoring_Resource_initialize(&back));
    // A nonzero start value, so that the zero expected below has to come from the sample read.
    back.class_id = 4;
    ASSERT_TRUE(programs.deserialize(bytes, &back));
    EXPECT_EQ(back.class_id, 0u);
    // An empty string must come back as an allocated empty string, not as a null pointer.
    ASSERT_NE(back.name, nullptr);
    EXPECT_STREQ(back.name, "");
    EXPECT_EQ(DDS_Monitoring_GUID_tSeq_get_length(&back.children_guids), 0);
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&back.metric_ids), 0);
    DDS_Monitoring_Resource_finalize(&back);
    DDS_Monitoring_Resource_finalize(&r);
}

} // namespace
