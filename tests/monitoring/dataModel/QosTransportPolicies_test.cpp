/* The QoS policies whose members are bounded strings and sequences (the
 * channel, transport-encapsulation, multicast, unicast and mapping
 * policies) and the fixed-size wire-protocol policies: what an
 * initialization preallocates, that a copy or a read above a member's bound
 * fails before anything is written, and the re-initialization without
 * memory that keeps the buffers. The sanitizer builds check that no write
 * passes a buffer and that nothing leaks. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/DataModelPlugins.h"
#include "support/GeneratedFixtureType.h"

namespace {

/* XCDR (version 1) bytes of a final or appendable value, little-endian,
 * after the CDR_LE encapsulation header. */
class QosCdr {
public:
    // The buffer begins with the four header bytes, so size() counts them while align() has to
    // leave them out.
    QosCdr() : bytes_{0x00, 0x01, 0x00, 0x00} {}
    // Pads to a multiple of 4, then appends the value low byte first: 7400 is 0x1CE8 and goes out
    // as E8 1C 00 00. Returning the object lets the calls be chained in wire order.
    QosCdr &u32(uint32_t v)
    {
        align(4);
        for (int i = 0; i < 4; ++i) bytes_.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    // The length on the wire counts the terminating zero: "udpv4" is written as 6, then five
    // letters and a 0. That leaves the stream two bytes short of a multiple of 4, which the next
    // u32 fills.
    QosCdr &text(const std::string &s)
    {
        u32((uint32_t)s.size() + 1);
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.push_back(0);
        return *this;
    }
    // Points into the vector, so it holds only until the next append; the tests take it once the
    // record is complete.
    const char *data() const { return (const char *)bytes_.data(); }
    uint32_t size() const { return (uint32_t)bytes_.size(); }

private:
    // Offsets are counted from the end of the header. The constructor puts four bytes in first, so
    // the unsigned subtraction cannot wrap.
    void align(size_t n)
    {
        while ((bytes_.size() - 4) % n != 0) bytes_.push_back(0);
    }
    std::vector<uint8_t> bytes_;
};

/* One multicast settings record: its transports, address and port. */
QosCdr &multicastSettings(QosCdr &c, const std::vector<std::string> &transports, const std::string &address)
{
    // The order is that of the wire: the number of transports, each name, the address, then the
    // port. The count comes from the vector itself, so a test that exceeds the bound still sends a
    // well-formed record.
    c.u32((uint32_t)transports.size());
    for (const std::string &t : transports) c.text(t);
    return c.text(address).u32(7400);
}

// Looks at all n bytes and not just up to the first terminator, which is why the callers pass 129:
// 128 characters and the terminating zero.
bool allZero(const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != 0) return false;
    }
    return true;
}

TEST(TransportMulticastSettings, InitializationPreallocatesEveryBoundedBuffer)
{
    DDS_Monitoring_TransportMulticastSettings_t s;
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastSettings_t_initialize(&s));
    EXPECT_EQ(DDS_StringSeq_get_length(&s.transports), 0);
    EXPECT_EQ(DDS_StringSeq_get_maximum(&s.transports), 128);
    EXPECT_EQ(s.transports.absolute_maximum, 128u);
    // The sequence has length 0 here, but its buffer already holds one pointer per element up to
    // the maximum, and those are what the loop inspects.
    char **slots = DDS_StringSeq_get_contiguous_buffer(&s.transports);
    ASSERT_NE(slots, nullptr);
    for (int i = 0; i < 128; ++i) {
        // A fatal assertion, because the next line reads through the pointer.
        ASSERT_NE(slots[i], nullptr) << i;
        EXPECT_TRUE(allZero(slots[i], 129)) << i;
    }
    ASSERT_NE(s.receive_address, nullptr);
    EXPECT_STREQ(s.receive_address, "");
    EXPECT_EQ(s.receive_port, 0);

    /* Again without memory: emptied in place, the same buffers. */
    ASSERT_TRUE(DDS_StringSeq_set_length(&s.transports, 2));
    memcpy(slots[0], "udpv4", 6);
    // Remembered so that the pointer comparison below can tell a buffer emptied in place from a
    // new one that also holds an empty string.
    char *address = s.receive_address;
    memcpy(address, "239.255.0.1", 12);
    s.receive_port = 7400;
    // The last argument, 0, is what selects the form without memory. Length, address and port were
    // all made non-zero first, so each check below would notice a member that was skipped.
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastSettings_t_initialize_ex(&s, 1, 0));
    EXPECT_EQ(DDS_StringSeq_get_length(&s.transports), 0);
    EXPECT_EQ(DDS_StringSeq_get_contiguous_buffer(&s.transports), slots);
    EXPECT_EQ(s.receive_address, address);
    EXPECT_STREQ(s.receive_address, "");
    EXPECT_EQ(s.receive_port, 0);
    DDS_Monitoring_TransportMulticastSettings_t_finalize(&s);
}

TEST(TransportMulticastSettings, CopyKeepsToTheBoundsOfAddressAndTransports)
{
    DDS_Monitoring_TransportMulticastSettings_t source, target;
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastSettings_t_initialize(&source));
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastSettings_t_initialize(&target));
    char **slots = DDS_StringSeq_get_contiguous_buffer(&target.transports);

    /* The texts land in buffers of their bound (a destination whose text
     * is shorter is first given room for the bound, which may move it). */
    const std::string forty(40, 'a');
    // 41 bytes are the 40 characters of the bound and the terminating zero, so this fills the
    // member to its limit.
    memcpy(source.receive_address, forty.c_str(), 41);
    // Only element 0 gets a text; element 1 keeps the empty string from initialization, so the
    // copy also meets an empty name.
    ASSERT_TRUE(DDS_StringSeq_set_length(&source.transports, 2));
    const std::string name(128, 't');
    memcpy(DDS_StringSeq_get_contiguous_buffer(&source.transports)[0], name.c_str(), 129);
    EXPECT_TRUE(DDS_Monitoring_TransportMulticastSettings_t_copy(&target, &source));
    EXPECT_EQ(std::string(target.receive_address), forty);
    EXPECT_EQ(DDS_StringSeq_get_contiguous_buffer(&target.transports), slots);
    // Read through the pointer array taken before the copy. The array has to stay the same, while
    // the string pointer inside it is fetched again here.
    EXPECT_EQ(std::string(slots[0]), name);
    EXPECT_EQ(DDS_StringSeq_get_length(&target.transports), 2);

    /* 41 characters, or a transport name of 129, fail the copy. */
    std::string fortyOne(41, 'b');
    // The source is made to point at memory owned by a std::string for one call. Its own buffer
    // must be put back before finalize, which would otherwise release memory the sequence does not
    // own and leak the real buffer.
    char *kept = source.receive_address;
    source.receive_address = &fortyOne[0];
    EXPECT_FALSE(DDS_Monitoring_TransportMulticastSettings_t_copy(&target, &source));
    // The 40 characters from the earlier successful copy are still there, so the refused address
    // did not reach the destination, not even in part.
    EXPECT_EQ(std::string(target.receive_address), forty);
    source.receive_address = kept;
    std::string longName(129, 'n');
    char **sourceSlots = DDS_StringSeq_get_contiguous_buffer(&source.transports);
    char *keptName = sourceSlots[1];
    // Element 1 lies inside the length of 2, so the copy has to visit it; a slot beyond the length
    // would not put the bound to the test.
    sourceSlots[1] = &longName[0];
    EXPECT_FALSE(DDS_Monitoring_TransportMulticastSettings_t_copy(&target, &source));
    sourceSlots[1] = keptName;
    DDS_Monitoring_TransportMulticastSettings_t_finalize(&source);
    DDS_Monitoring_TransportMulticastSettings_t_finalize(&target);
}

TEST(TransportMulticastSettings, ReadRefusesTextsAndCountsAboveTheirBounds)
{
    // One row of the table: the record to encode, and whether the reader has to take it.
    struct Case {
        const char *what;
        std::vector<std::string> transports;
        std::string address;
        bool accepted;
    };
    const std::vector<std::string> full(128, std::string(128, 'u'));
    std::vector<std::string> tooMany(129, "udpv4");
    // Each refused row breaks exactly one bound and keeps the other two, so a wrong result points
    // at a single check. The first row sits on all three bounds at once.
    const Case cases[] = {
        {"at every bound", full, std::string(40, '1'), true},
        {"a 41-character address", {"udpv4"}, std::string(41, '1'), false},
        {"a 129-character transport", {std::string(129, 'u')}, "239.255.0.1", false},
        {"129 transports", tooMany, "239.255.0.1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QosCdr cdr;
        multicastSettings(cdr, c.transports, c.address);
        // A new sample for every row, so what a refused read leaves behind cannot affect the next
        // one.
        DDS_Monitoring_TransportMulticastSettings_t *s =
            DDS_Monitoring_TransportMulticastSettings_tPluginSupport_create_data();
        ASSERT_NE(s, nullptr);
        char *address = s->receive_address;
        EXPECT_EQ(
            DDS_Monitoring_TransportMulticastSettings_tPlugin_deserialize_from_cdr_buffer(s, cdr.data(), cdr.size()),
            c.accepted ? 1 : 0);
        if (c.accepted) {
            // The read has to fill the preallocated buffer and not replace it.
            EXPECT_EQ(s->receive_address, address);
            EXPECT_EQ(std::string(s->receive_address), c.address);
            // The literal 128 and the name at index 127 fit the one accepted row, which carries
            // the full list. Another accepted row with fewer transports would need its own
            // expectations.
            EXPECT_EQ(DDS_StringSeq_get_length(&s->transports), 128);
            EXPECT_EQ(std::string(DDS_StringSeq_get_contiguous_buffer(&s->transports)[127]), full[127]);
        }
        // Runs after refused reads too, so a sample whose read stopped midway must still be
        // releasable.
        DDS_Monitoring_TransportMulticastSettings_tPluginSupport_destroy_data(s);
    }
}

TEST(TransportEncapsulationSettings, ReadTakesEightEncapsulationsAndRefusesANinth)
{
    for (uint32_t count : {8u, 9u}) {
        SCOPED_TRACE(count);
        QosCdr cdr;
        cdr.u32(1).text("udpv4").u32(count);
        // Packs two 16-bit values into each 32-bit word, the earlier one in the low half, which
        // little-endian order sends first: i = 0 gives 0x00020001, read as 1 and 2. With nine
        // values the last word holds just 9, and its upper half is two spare zero bytes.
        for (uint32_t i = 0; i < count; i += 2) cdr.u32(i + 1 < count ? (i + 2) << 16 | (i + 1) : i + 1);
        DDS_Monitoring_TransportEncapsulationSettings_t *s =
            DDS_Monitoring_TransportEncapsulationSettings_tPluginSupport_create_data();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(DDS_UnsignedShortSeq_get_maximum(&s->encapsulations), 8);
        // All nine values are present in the stream, so the refusal comes from the bound of 8 and
        // not from data running out.
        EXPECT_EQ(DDS_Monitoring_TransportEncapsulationSettings_tPlugin_deserialize_from_cdr_buffer(s, cdr.data(),
                                                                                                    cdr.size()),
                  count == 8 ? 1 : 0);
        if (count == 8) {
            EXPECT_EQ(DDS_UnsignedShortSeq_get_length(&s->encapsulations), 8);
            EXPECT_EQ(DDS_UnsignedShortSeq_get_contiguous_buffer(&s->encapsulations)[7], 8);
        }
        DDS_Monitoring_TransportEncapsulationSettings_tPluginSupport_destroy_data(s);
    }
}

TEST(TransportMulticastQosPolicy, HoldsFourInitializedSettingsAndRefusesAFifth)
{
    DDS_Monitoring_TransportMulticastQosPolicy p;
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastQosPolicy_initialize(&p));
    EXPECT_EQ(DDS_Monitoring_TransportMulticastSettings_tSeq_get_length(&p.value), 0);
    EXPECT_EQ(DDS_Monitoring_TransportMulticastSettings_tSeq_get_maximum(&p.value), 4);
    EXPECT_EQ(p.value.absolute_maximum, 4u);
    EXPECT_EQ(p.kind, DDS_Monitoring_AUTOMATIC_TRANSPORT_MULTICAST_QOS);
    DDS_Monitoring_TransportMulticastSettings_t *elements =
        DDS_Monitoring_TransportMulticastSettings_tSeq_get_contiguous_buffer(&p.value);
    // The elements are set up to the maximum although the length is 0, each with its own nested
    // sequence and address buffer.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(DDS_StringSeq_get_maximum(&elements[i].transports), 128) << i;
        ASSERT_NE(elements[i].receive_address, nullptr) << i;
    }

    /* A source of five settings (a record grown past the bound) fails. */
    DDS_Monitoring_TransportMulticastQosPolicy five;
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastQosPolicy_initialize(&five));
    // Has to come before the length: initialization leaves the absolute maximum at 4, and the next
    // line asks for five elements.
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastSettings_tSeq_set_absolute_maximum(&five.value, 5));
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastSettings_tSeq_set_length(&five.value, 5));
    // Differs from the initial kind, so the check after the successful copy shows that the member
    // was really carried over.
    five.kind = DDS_Monitoring_UNICAST_ONLY_TRANSPORT_MULTICAST_QOS;
    EXPECT_FALSE(DDS_Monitoring_TransportMulticastQosPolicy_copy(&p, &five));
    // The absolute maximum of this source stays at 5, yet the copy now succeeds: what counts is
    // the number of elements in use.
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastSettings_tSeq_set_length(&five.value, 4));
    EXPECT_TRUE(DDS_Monitoring_TransportMulticastQosPolicy_copy(&p, &five));
    EXPECT_EQ(DDS_Monitoring_TransportMulticastSettings_tSeq_get_length(&p.value), 4);
    EXPECT_EQ(p.kind, DDS_Monitoring_UNICAST_ONLY_TRANSPORT_MULTICAST_QOS);

    /* Again without memory: length 0, the same buffer, the first kind. */
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastQosPolicy_initialize_ex(&p, 1, 0));
    EXPECT_EQ(DDS_Monitoring_TransportMulticastSettings_tSeq_get_length(&p.value), 0);
    // The same pointer as at the start, so neither the copies nor the re-initialization replaced
    // the element buffer.
    EXPECT_EQ(DDS_Monitoring_TransportMulticastSettings_tSeq_get_contiguous_buffer(&p.value), elements);
    EXPECT_EQ(p.kind, DDS_Monitoring_AUTOMATIC_TRANSPORT_MULTICAST_QOS);
    DDS_Monitoring_TransportMulticastQosPolicy_finalize(&five);
    DDS_Monitoring_TransportMulticastQosPolicy_finalize(&p);

    /* On the wire: four settings are read, five refused. */
    for (uint32_t count : {4u, 5u}) {
        SCOPED_TRACE(count);
        QosCdr cdr;
        cdr.u32(count);
        // All records go into one stream, so the padding before each count depends on everything
        // written so far.
        for (uint32_t i = 0; i < count; ++i) multicastSettings(cdr, {"udpv4"}, "239.255.0.1");
        cdr.u32(1);
        DDS_Monitoring_TransportMulticastQosPolicy *r =
            DDS_Monitoring_TransportMulticastQosPolicyPluginSupport_create_data();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(
            DDS_Monitoring_TransportMulticastQosPolicyPlugin_deserialize_from_cdr_buffer(r, cdr.data(), cdr.size()),
            count == 4 ? 1 : 0);
        DDS_Monitoring_TransportMulticastQosPolicyPluginSupport_destroy_data(r);
    }
}

TEST(TransportUnicastSettings, HoldsOneHundredTwentyEightNamesOfTheirBound)
{
    DDS_Monitoring_TransportUnicastSettings_t s;
    ASSERT_TRUE(DDS_Monitoring_TransportUnicastSettings_t_initialize(&s));
    EXPECT_EQ(DDS_StringSeq_get_length(&s.transports), 0);
    EXPECT_EQ(DDS_StringSeq_get_maximum(&s.transports), 128);
    EXPECT_EQ(s.transports.absolute_maximum, 128u);
    char **slots = DDS_StringSeq_get_contiguous_buffer(&s.transports);
    // The null test comes first and short-circuits, so a missing slot is reported without being
    // read.
    for (int i = 0; i < 128; ++i) EXPECT_TRUE(slots[i] != nullptr && allZero(slots[i], 129)) << i;
    EXPECT_EQ(s.receive_port, 0);

    /* The inline-memory form preallocates the same. */
    VRAKInlineMemory *area = zephtest::newChainedArea();
    ASSERT_NE(area, nullptr);
    DDS_Monitoring_TransportUnicastSettings_t inArea;
    ASSERT_TRUE(DDS_Monitoring_TransportUnicastSettings_t_initialize_w_memory_manager(&inArea, area));
    EXPECT_EQ(DDS_StringSeq_get_maximum(&inArea.transports), 128);
    char **areaSlots = DDS_StringSeq_get_contiguous_buffer(&inArea.transports);
    for (int i = 0; i < 128; ++i) EXPECT_TRUE(areaSlots[i] != nullptr && allZero(areaSlots[i], 129)) << i;
    ASSERT_TRUE(DDS_StringSeq_set_length(&s.transports, 1));
    // The temporary string lives until the end of the whole statement, long enough for memcpy to
    // read its 128 characters and the terminator.
    memcpy(slots[0], std::string(128, 'x').c_str(), 129);
    // The source was initialized without a memory manager and the destination with one, so the
    // text crosses from one kind of memory to the other.
    EXPECT_TRUE(DDS_Monitoring_TransportUnicastSettings_t_copy_w_memory_manager(&inArea, area, &s));
    EXPECT_EQ(std::string(areaSlots[0]), std::string(128, 'x'));
    // Must precede the deletion of the area that this sample was initialized with.
    DDS_Monitoring_TransportUnicastSettings_t_finalize_w_memory_manager(&inArea);
    VRAKInlineMemory_delete(area);
    DDS_Monitoring_TransportUnicastSettings_t_finalize(&s);
}

TEST(TransportMulticastMappingFunction, NamesCopyUpToTwoHundredFiftyFiveCharacters)
{
    DDS_Monitoring_TransportMulticastMappingFunction_t source, target;
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastMappingFunction_t_initialize(&source));
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastMappingFunction_t_initialize(&target));
    EXPECT_STREQ(target.dll, "");
    EXPECT_STREQ(target.function_name, "");
    const std::string exact(255, 'd');
    memcpy(source.dll, exact.c_str(), 256);
    EXPECT_TRUE(DDS_Monitoring_TransportMulticastMappingFunction_t_copy(&target, &source));
    EXPECT_EQ(std::string(target.dll), exact);
    std::string over(256, 'e');
    char *kept = source.dll;
    source.dll = &over[0];
    EXPECT_FALSE(DDS_Monitoring_TransportMulticastMappingFunction_t_copy(&target, &source));
    // A missing string is refused as well, not treated as an empty one.
    source.dll = nullptr;
    EXPECT_FALSE(DDS_Monitoring_TransportMulticastMappingFunction_t_copy(&target, &source));
    EXPECT_EQ(std::string(target.dll), exact) << "a failed copy keeps the destination's text";
    // Gives the source its own buffer back before finalize; with the null pointer still in place
    // that buffer would leak.
    source.dll = kept;
    DDS_Monitoring_TransportMulticastMappingFunction_t_finalize(&source);
    DDS_Monitoring_TransportMulticastMappingFunction_t_finalize(&target);
}

TEST(TransportMulticastMapping, ReinitializationEmptiesTheStringsAndKeepsTheBoundedBuffers)
{
    DDS_Monitoring_TransportMulticastMapping_t m;
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastMapping_t_initialize(&m));
    // Takes the address of the member, since the replacement may be a different buffer. The
    // library name below is instead written straight into its preallocated one.
    ASSERT_TRUE(DDS_String_replace(&m.addresses, "239.255.0.1,239.255.0.2") != nullptr);
    char *dll = m.mapping_function.dll;
    memcpy(dll, "libmap.so", 10);
    DDS_String_free(m.topic_expression);
    // Cleared right after the free, so that neither the re-initialization nor finalize touches the
    // released string.
    m.topic_expression = nullptr;
    ASSERT_TRUE(DDS_Monitoring_TransportMulticastMapping_t_initialize_ex(&m, 1, 0));
    EXPECT_STREQ(m.addresses, "");
    // Without memory there is nothing to empty and nothing may be allocated, so a null string
    // stays null.
    EXPECT_EQ(m.topic_expression, nullptr);
    EXPECT_EQ(m.mapping_function.dll, dll);
    EXPECT_STREQ(m.mapping_function.dll, "");
    DDS_Monitoring_TransportMulticastMapping_t_finalize(&m);
    // Finalize sets the released pointers to null, which is why they can be examined here.
    EXPECT_EQ(m.addresses, nullptr);
    EXPECT_EQ(m.mapping_function.dll, nullptr);
}

TEST(WireProtocolPolicies, StartAtZeroAndCopyMemberByMember)
{
    DDS_Monitoring_WireProtocolQosPolicy w;
    // Fills the record with a non-zero pattern, so the zeros found below must come from the
    // initialization and not from what the stack happened to hold.
    memset(&w, 0x5a, sizeof(w));
    ASSERT_TRUE(DDS_Monitoring_WireProtocolQosPolicy_initialize(&w));
    EXPECT_EQ(w.rtps_well_known_ports.port_base, 0);
    EXPECT_EQ(w.rtps_well_known_ports.domain_id_gain, 0);
    EXPECT_EQ(w.rtps_well_known_ports.participant_id_gain, 0);
    EXPECT_EQ(w.rtps_auto_id_kind, DDS_Monitoring_RTPS_AUTO_ID_FROM_IP);
    EXPECT_EQ(w.compute_crc, 0);
    EXPECT_EQ(w.check_crc, 0);

    DDS_Monitoring_BuiltinTopicReaderResourceLimits_t limits;
    memset(&limits, 0x5a, sizeof(limits));
    // The form without memory has no buffers to keep here, but it still has to reset the plain
    // numbers.
    ASSERT_TRUE(DDS_Monitoring_BuiltinTopicReaderResourceLimits_t_initialize_ex(&limits, 1, 0));
    EXPECT_EQ(limits.max_fragments_per_sample, 0);
    EXPECT_EQ(limits.dynamically_allocate_fragmented_samples, 0);

    DDS_Monitoring_UserObjectQosPolicy a, b;
    ASSERT_TRUE(DDS_Monitoring_UserObjectQosPolicy_initialize(&a));
    ASSERT_TRUE(DDS_Monitoring_UserObjectQosPolicy_initialize(&b));
    DDS_Monitoring_UserObjectSettings_t *pairs = &a.participant_user_object;
    // Every pair gets its own values, so a member copied to the wrong place would show. The last
    // one, i = 10, becomes size 11 and alignment 88, the value checked after the copy.
    for (int i = 0; i < 11; ++i) pairs[i] = {i + 1, 8 * (i + 1)};
    EXPECT_TRUE(DDS_Monitoring_UserObjectQosPolicy_copy(&b, &a));
    EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0);
    EXPECT_EQ(b.flow_controller_user_object.alignment, 88);
    EXPECT_FALSE(DDS_Monitoring_UserObjectQosPolicy_copy(&b, nullptr));
    EXPECT_EQ(b.participant_user_object.size, 1) << "a failed copy leaves the destination";

    /* A mask made by its plug-in holds 0 and copies its 32-bit value. */
    DDS_Monitoring_RtpsReservedPortKindMask *mask = DDS_Monitoring_RtpsReservedPortKindMaskPluginSupport_create_data();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(*mask, 0);
    // Sets the highest and the lowest of the 32 bits, so a copy through a narrower type would lose
    // one of them. As a signed value it is negative.
    const DDS_Monitoring_RtpsReservedPortKindMask bits = (int32_t)0x80000001u;
    EXPECT_TRUE(DDS_Monitoring_RtpsReservedPortKindMaskPlugin_copy_sample(nullptr, mask, &bits));
    EXPECT_EQ(*mask, bits);
    EXPECT_FALSE(DDS_Monitoring_RtpsReservedPortKindMaskPlugin_copy_sample(nullptr, mask, nullptr));
    DDS_Monitoring_RtpsReservedPortKindMaskPluginSupport_destroy_data(mask);
}

} // namespace
