/* Every core monitoring type through its operations in both forms (heap and
 * inline memory): initialize, fill, copy, serialize, deserialize,
 * finalize; the sanitizer builds check that nothing leaks or is freed
 * twice. Then the operations whose rules a type adds: the registry's
 * pointed resources, the union's branch copy, the aggregate copy that
 * stops at `policies`, bounds. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/CoreTypesTestSupport.h"
#include "support/TypeCodeSampleFill.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace {

using coretypes::CoreType;
using coretypes::Sample;
using xtypestest::hex;
using xtypestest::Programs;

// Samples are compared through these bytes, not through their memory, since strings and sequences
// live behind pointers that differ between two equal samples. The encapsulation id comes from the
// type's extensibility (final, mutable or neither), always XCDR2 little endian, so two results for
// one type can be compared directly.
std::vector<uint8_t> bytesOf(const CoreType &type, const void *sample)
{
    Programs programs(type.typeCode());
    return programs.serialize(sample, coretypes::xcdr2Id(type.typeCode()));
}

TEST(EveryCoreType, CopiesAndRoundTripsInTheHeapForm)
{
    // SCOPED_TRACE names the type in a failure message. An ASSERT that fails leaves the whole
    // test, so the types after it in the list are not run.
    for (const CoreType &type : coretypes::coreTypes()) {
        SCOPED_TRACE(type.cName);
        Sample source(type), copy(type);
        ASSERT_TRUE(source.ok() && copy.ok());
        ASSERT_TRUE(zephtest::fillSample(type.typeCode(), source.get(), 3));
        ASSERT_TRUE(zephtest::fillSample(type.typeCode(), copy.get(), 5)) << "a copy replaces what it holds";
        ASSERT_TRUE(type.copy(copy.get(), source.get()));
        // Aliases and enums stop here: for them the test checks only that the copy succeeds.
        // Structures and unions go on to the comparison of their bytes.
        if (!coretypes::isSerializedAlone(type)) continue;
        const std::vector<uint8_t> bytes = bytesOf(type, source.get());
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(hex(bytesOf(type, copy.get())), hex(bytes));
        // The receiving sample is filled before it deserializes, so members left over from the
        // fill would show up in its bytes. Members that the wire does not carry cannot be seen
        // this way; the status test below reads those directly.
        Sample back(type);
        ASSERT_TRUE(zephtest::fillSample(type.typeCode(), back.get(), 7));
        ASSERT_TRUE(Programs(type.typeCode()).deserialize(bytes, back.get()));
        EXPECT_EQ(hex(bytesOf(type, back.get())), hex(bytes));
    }
}

TEST(EveryCoreType, CopiesIntoAndOutOfInlineMemory)
{
    for (const CoreType &type : coretypes::coreTypes()) {
        SCOPED_TRACE(type.cName);
        VRAKInlineMemory *area = zephtest::newChainedArea();
        ASSERT_NE(area, nullptr);
        {
            // The inner block sets the order of release: the three samples are destroyed at its
            // closing brace, and the one in the area is finalized through its area form while the
            // area still exists. Deleting the area first would leave that destructor working on
            // released memory.
            Sample source(type), inArea(type, area), back(type);
            ASSERT_TRUE(source.ok() && inArea.ok() && back.ok());
            ASSERT_TRUE(zephtest::fillSample(type.typeCode(), source.get(), 4));
            ASSERT_TRUE(type.copyInArea(inArea.get(), area, source.get()));
            // The way back goes from the area into a heap sample, which is then released through
            // the plug-in's finalize. It must therefore own what it holds and not point into the
            // area.
            ASSERT_TRUE(type.copy(back.get(), inArea.get()));
            if (coretypes::isSerializedAlone(type)) {
                EXPECT_EQ(hex(bytesOf(type, inArea.get())), hex(bytesOf(type, source.get())));
                EXPECT_EQ(hex(bytesOf(type, back.get())), hex(bytesOf(type, source.get())));
            }
        }
        VRAKInlineMemory_delete(area);
    }
}

/* Deserializing resets a status first: the members the wire does not carry
 * come back at their initial values whatever the sample held. */
TEST(EveryCoreType, DeserializedStatusesHoldNoUnserializedValue)
{
    const coretypes::CoreType *type = coretypes::coreTypeNamed("DDS::Monitoring::OfferedIncompatibleQosStatus");
    Sample sent(*type), received(*type);
    auto *s = (DDS_Monitoring_OfferedIncompatibleQosStatus *)sent.get();
    s->total_count = 6;
    s->total_count_change = 2;
    s->last_policy_id = 11;
    DDS_Monitoring_QosPolicyCount three[] = {{1, 1}, {2, 2}, {3, 3}};
    ASSERT_TRUE(DDS_Monitoring_QosPolicyCountSeq_from_array(&s->policies, three, 3));
    auto *r = (DDS_Monitoring_OfferedIncompatibleQosStatus *)received.get();
    // The copy gives the receiver a change count of 2, a last policy id of 11 and three policies,
    // so the zeros expected below can only come from the reset. Its total_count is then set to 1,
    // so that reading 6 proves the value came from the wire.
    ASSERT_TRUE(type->copy(r, s));
    r->total_count = 1;
    ASSERT_TRUE(Programs(type->typeCode()).deserialize(bytesOf(*type, s), r));
    EXPECT_EQ(r->total_count, 6);
    EXPECT_EQ(r->total_count_change, 0);
    EXPECT_EQ(r->last_policy_id, 0);
    EXPECT_EQ(DDS_Monitoring_QosPolicyCountSeq_get_length(&r->policies), 0);
}

TEST(ResourceRegistry, GrowsAndReleasesItsResourcesOneByOne)
{
    DDS_Monitoring_ResourceRegistry registry;
    ASSERT_TRUE(DDS_Monitoring_ResourceRegistry_initialize(&registry));
    // Growing the sequence to 3 also creates the elements: each holds a pointer to an initialized
    // resource with an empty, non-null name. get_reference yields the address of that pointer,
    // hence the extra dereference in the loop.
    ASSERT_TRUE(DDS_Monitoring_ResourceReferenceSeq_ensure_length(&registry.resources, 3, 3));
    for (int32_t i = 0; i < 3; ++i) {
        DDS_Monitoring_Resource *r = *DDS_Monitoring_ResourceReferenceSeq_get_reference(&registry.resources, i);
        ASSERT_NE(r, nullptr) << i;
        ASSERT_NE(r->name, nullptr);
        EXPECT_STREQ(r->name, "");
        r->class_id = (uint32_t)i + 1;
    }
    DDS_Monitoring_ResourceRegistry copy;
    ASSERT_TRUE(DDS_Monitoring_ResourceRegistry_initialize(&copy));
    ASSERT_TRUE(DDS_Monitoring_ResourceRegistry_copy(&copy, &registry));
    ASSERT_EQ(DDS_Monitoring_ResourceReferenceSeq_get_length(&copy.resources), 3);
    DDS_Monitoring_Resource *third = *DDS_Monitoring_ResourceReferenceSeq_get_reference(&copy.resources, 2);
    // Different pointers with the same class_id (index 2 was given 2 + 1 = 3) show that the copy
    // made its own resource. Sharing it would have both finalize calls below release the same
    // memory.
    EXPECT_NE(third, *DDS_Monitoring_ResourceReferenceSeq_get_reference(&registry.resources, 2));
    EXPECT_EQ(third->class_id, 3u);
    /* Shrinking to none releases the pointed resources (LeakSanitizer). */
    ASSERT_TRUE(DDS_Monitoring_ResourceReferenceSeq_set_maximum(&copy.resources, 0));
    DDS_Monitoring_ResourceRegistry_finalize(&copy);
    DDS_Monitoring_ResourceRegistry_finalize(&registry);
}

TEST(ResourceUpdate, CopiesTheDiscriminatorAndTheSelectedBranchOnly)
{
    DDS_Monitoring_ResourceUpdate source, target;
    ASSERT_TRUE(DDS_Monitoring_ResourceUpdate_initialize(&source));
    ASSERT_TRUE(DDS_Monitoring_ResourceUpdate_initialize(&target));
    source._d = DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND;
    source._u.delete_resource.guid[0] = 0x42;
    // The branch that is not selected holds 9 in the source and 5 in the target. Copying it would
    // leave 9 and resetting it would leave 0, so only an untouched branch still reads 5.
    source._u.new_resource.class_id = 9;
    target._u.new_resource.class_id = 5;
    ASSERT_TRUE(DDS_Monitoring_ResourceUpdate_copy(&target, &source));
    EXPECT_EQ(target._d, DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND);
    EXPECT_EQ(target._u.delete_resource.guid[0], 0x42);
    EXPECT_EQ(target._u.new_resource.class_id, 5u) << "a branch not selected is not copied";
    DDS_Monitoring_ResourceUpdate_finalize(&target);
    DDS_Monitoring_ResourceUpdate_finalize(&source);
}

/* A copy whose destination `policies` cannot grow (a loaned buffer of two)
 * fails there: the members before offered_incompatible_qos are copied, the
 * ones after it untouched. */
TEST(DataWriterStatus, CopyStopsAtPoliciesThatCannotGrow)
{
    DDS_Monitoring_DataWriterStatus source, target;
    ASSERT_TRUE(DDS_Monitoring_DataWriterStatus_initialize(&source));
    ASSERT_TRUE(DDS_Monitoring_DataWriterStatus_initialize(&target));
    // One member on each side of the policies gets its own nonzero value, while the target starts
    // at zero. The values that arrive thus tell how far the copy went.
    source.liveliness_lost.total_count = 1;
    source.offered_deadline_missed.total_count = 2;
    source.publication_matched.current_count = 3;
    source.reliable_activity_changed.active_count = 4;
    DDS_Monitoring_QosPolicyCount five[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    ASSERT_TRUE(DDS_Monitoring_QosPolicyCountSeq_from_array(&source.offered_incompatible_qos.policies, five, 5));
    DDS_Monitoring_QosPolicyCount loaned[2];
    // Finalizing and initializing again leaves the sequence empty and without a buffer of its own,
    // ready to take the loan. The loan then has length 0 and maximum 2, and a sequence may not
    // replace a buffer it does not own, so five elements cannot fit.
    ASSERT_TRUE(DDS_Monitoring_QosPolicyCountSeq_finalize(&target.offered_incompatible_qos.policies));
    ASSERT_TRUE(DDS_Monitoring_QosPolicyCountSeq_initialize(&target.offered_incompatible_qos.policies));
    ASSERT_TRUE(
        DDS_Monitoring_QosPolicyCountSeq_loan_contiguous(&target.offered_incompatible_qos.policies, loaned, 0, 2));
    EXPECT_FALSE(DDS_Monitoring_DataWriterStatus_copy(&target, &source));
    EXPECT_EQ(target.liveliness_lost.total_count, 1);
    EXPECT_EQ(target.offered_deadline_missed.total_count, 2);
    EXPECT_EQ(target.publication_matched.current_count, 0);
    EXPECT_EQ(target.reliable_activity_changed.active_count, 0);
    // The loan ends before the sequence is used again: `loaned` is a local array that the sequence
    // must never free. Once it is returned, the sequence can allocate its own memory, and the same
    // copy succeeds.
    ASSERT_TRUE(DDS_Monitoring_QosPolicyCountSeq_unloan(&target.offered_incompatible_qos.policies));
    /* With room, the five policies arrive. */
    EXPECT_TRUE(DDS_Monitoring_DataWriterStatus_copy(&target, &source));
    EXPECT_EQ(DDS_Monitoring_QosPolicyCountSeq_get_length(&target.offered_incompatible_qos.policies), 5);
    EXPECT_EQ(target.reliable_activity_changed.active_count, 4);
    DDS_Monitoring_DataWriterStatus_finalize(&target);
    DDS_Monitoring_DataWriterStatus_finalize(&source);
}

TEST(DataReaderStatus, FinalizeReleasesOnlyThePolicies)
{
    DDS_Monitoring_DataReaderStatus s;
    ASSERT_TRUE(DDS_Monitoring_DataReaderStatus_initialize(&s));
    // An unbounded sequence starts with no memory. Its absolute maximum is the largest int32_t,
    // the limit up to which it may grow.
    EXPECT_EQ(DDS_Monitoring_QosPolicyCountSeq_get_maximum(&s.requested_incompatible_qos.policies), 0);
    EXPECT_EQ(s.requested_incompatible_qos.policies.absolute_maximum, 2147483647);
    s.cache.sample_count = 12;
    DDS_Monitoring_QosPolicyCount one[] = {{7, 1}};
    ASSERT_TRUE(DDS_Monitoring_QosPolicyCountSeq_from_array(&s.requested_incompatible_qos.policies, one, 1));
    DDS_Monitoring_DataReaderStatus_finalize(&s);
    // Finalize is no reset: the plain member keeps its 12, while the sequence, which held one
    // element, is back at maximum 0. The sample has to be initialized again before it is reused.
    EXPECT_EQ(s.cache.sample_count, 12);
    EXPECT_EQ(DDS_Monitoring_QosPolicyCountSeq_get_maximum(&s.requested_incompatible_qos.policies), 0);
    // The form that returns a result accepts a null sample and reports success.
    EXPECT_EQ(DDS_Monitoring_DataReaderStatus_finalize_w_return(nullptr), 1);
}

TEST(BoundedMembers, NamesAndTypeIdentifiersKeepTheirBounds)
{
    DDS_Monitoring_ResourceName name = nullptr, target = nullptr;
    ASSERT_TRUE(DDS_Monitoring_ResourceName_initialize(&name));
    ASSERT_TRUE(DDS_Monitoring_ResourceName_initialize(&target));
    const std::string exact(255, 'n');
    // 255 characters and the terminator make 256 bytes, which is exactly what an initialized name
    // has room for; one more character would write past its end.
    memcpy(name, exact.c_str(), exact.size() + 1);
    EXPECT_TRUE(DDS_Monitoring_ResourceName_copy(&target, &name));
    EXPECT_EQ(std::string(target), exact);
    std::string over(256, 'o');
    // The copy takes the address of a string pointer, so the text needs a pointer variable of its
    // own. At 256 characters it is one over the bound, and the copy has to refuse it.
    char *tooLong = &over[0];
    EXPECT_FALSE(DDS_Monitoring_ResourceName_copy(&target, &tooLong));
    DDS_Monitoring_ResourceName_finalize(&name);
    DDS_Monitoring_ResourceName_finalize(&target);

    // `maximum` is the room a sequence has right after initialize, `absolute` the bound it may
    // never exceed.
    struct Case {
        int32_t (*initialize)(DDS_UInt8Seq *);
        int32_t maximum;
        int32_t absolute;
    };
    // The bounded types get their whole room at once, so both numbers agree (24 and 24, 16 and
    // 16). The unbounded one starts with none and grows on demand.
    const Case cases[] = {{&DDS_Monitoring_TypeIdentifierSerialized_initialize, 24, 24},
                          {&DDS_Monitoring_TypeIdentifierSerializedV1_initialize, 16, 16},
                          {&DDS_Monitoring_TypeObjectSerializedV2_initialize, 0, 2147483647},
                          {&DDS_Monitoring_ResourceTypeIdentifier_initialize, 24, 24}};
    for (const Case &c : cases) {
        DDS_UInt8Seq s;
        memset(&s, 0, sizeof(s));
        ASSERT_TRUE(c.initialize(&s));
        EXPECT_EQ(DDS_UInt8Seq_get_length(&s), 0);
        EXPECT_EQ(DDS_UInt8Seq_get_maximum(&s), c.maximum);
        EXPECT_EQ(s.absolute_maximum, c.absolute);
        // Where the bound is 24, a length of 25 must be refused with 0. The other two are asked
        // for a length of 1, which must succeed: it fits in the 16 already there, and the
        // unbounded sequence has to grow from 0 to take it.
        EXPECT_EQ(DDS_UInt8Seq_set_length(&s, c.absolute == 24 ? 25 : 1), c.absolute == 24 ? 0 : 1);
        DDS_UInt8Seq_finalize(&s);
    }
}

TEST(Locator, InitializeWithoutMemoryEmptiesEncapsulationsInPlace)
{
    DDS_Monitoring_Locator_t l;
    // The full initialize has to come first. The form without memory used below keeps the buffer
    // it finds, so on raw memory it would take stray bytes for a pointer.
    ASSERT_TRUE(DDS_Monitoring_Locator_t_initialize(&l));
    EXPECT_EQ(l.encapsulations.absolute_maximum, 2147483647);
    const uint16_t ids[] = {1, 2, 3};
    ASSERT_TRUE(DDS_UnsignedShortSeq_from_array(&l.encapsulations, ids, 3));
    const int32_t maximum = DDS_UnsignedShortSeq_get_maximum(&l.encapsulations);
    uint16_t *buffer = DDS_UnsignedShortSeq_get_contiguous_buffer(&l.encapsulations);
    l._port = 9;
    // A last argument of 0 asks for no new memory. The port goes from 9 to 0 and the length from 3
    // to 0, but the buffer and its maximum stay as noted above; dropping the buffer here would
    // leak the memory from_array obtained.
    ASSERT_TRUE(DDS_Monitoring_Locator_t_initialize_ex(&l, 1, 0));
    EXPECT_EQ(l._port, 0u);
    EXPECT_EQ(DDS_UnsignedShortSeq_get_length(&l.encapsulations), 0);
    EXPECT_EQ(DDS_UnsignedShortSeq_get_maximum(&l.encapsulations), maximum);
    EXPECT_EQ(DDS_UnsignedShortSeq_get_contiguous_buffer(&l.encapsulations), buffer);
    DDS_Monitoring_Locator_t_finalize(&l);
}

} // namespace

namespace {

/* Strings: initializing without memory empties a string that holds text
 * and leaves a null one null; a heap copy needs a source text, an area
 * copy carries a null one over. */
TEST(StringMembers, InitializeAndCopyFollowTheStringRules)
{
    DDS_Monitoring_Label_t label;
    ASSERT_TRUE(DDS_Monitoring_Label_t_initialize(&label));
    ASSERT_NE(label.name, nullptr);
    EXPECT_STREQ(label.name, "");
    ASSERT_NE(DDS_String_replace(&label.name, "host"), nullptr);
    // The pointer is set to null right after the free, so that no later call uses or frees the old
    // string. This also sets up the null case: name holds text, value holds nothing.
    DDS_String_free(label.value);
    label.value = nullptr;
    EXPECT_TRUE(DDS_Monitoring_Label_t_initialize_ex(&label, 1, 0));
    ASSERT_NE(label.name, nullptr);
    EXPECT_STREQ(label.name, "");
    EXPECT_EQ(label.value, nullptr);

    DDS_Monitoring_Label_t target;
    ASSERT_TRUE(DDS_Monitoring_Label_t_initialize(&target));
    DDS_String_free(label.name);
    label.name = nullptr;
    // The heap copy fails on the null name. The target can still be finalized afterwards and gives
    // back the strings it was initialized with.
    EXPECT_FALSE(DDS_Monitoring_Label_t_copy(&target, &label));
    DDS_Monitoring_Label_t_finalize(&target);
    VRAKInlineMemory *area = zephtest::newChainedArea();
    DDS_Monitoring_Label_t inArea;
    ASSERT_TRUE(DDS_Monitoring_Label_t_initialize_w_memory_manager(&inArea, area));
    // The replace starts from a null value, so the label now has one null and one present string,
    // and a single area copy shows both cases.
    ASSERT_NE(DDS_String_replace(&label.value, "v"), nullptr);
    EXPECT_TRUE(DDS_Monitoring_Label_t_copy_w_memory_manager(&inArea, area, &label));
    EXPECT_EQ(inArea.name, nullptr);
    EXPECT_STREQ(inArea.value, "v");
    // The sample in the area is finalized before its area is deleted; the label comes from the
    // heap and is finalized on its own, its null name included.
    DDS_Monitoring_Label_t_finalize_w_memory_manager(&inArea);
    VRAKInlineMemory_delete(area);
    DDS_Monitoring_Label_t_finalize(&label);

    DDS_Monitoring_ObjectName name = nullptr;
    // The same rules hold for a bare string alias: without memory a null pointer stays null, and
    // the call still reports success.
    EXPECT_TRUE(DDS_Monitoring_ObjectName_initialize_ex(&name, 1, 0));
    EXPECT_EQ(name, nullptr);
    DDS_Monitoring_ObjectName source = nullptr;
    ASSERT_TRUE(DDS_Monitoring_ObjectName_initialize(&name));
    EXPECT_FALSE(DDS_Monitoring_ObjectName_copy(&name, &source));
    DDS_Monitoring_ObjectName_finalize(&name);
}

TEST(WideValues, TimeKeepsSixtyFourBitSecondsAndStatisticsTheirWidths)
{
    // 4294967296 is 2 to the power of 32, so a copy through 32 bits would give 0 seconds.
    DDS_Monitoring_Time_t t = {4294967296LL, 7}, u = {0, 0};
    ASSERT_TRUE(DDS_Monitoring_Time_t_copy(&u, &t));
    EXPECT_EQ(u.sec, 4294967296LL);
    DDS_Monitoring_HostPlatformUtilization h, hc;
    ASSERT_TRUE(DDS_Monitoring_HostPlatformUtilization_initialize(&h));
    ASSERT_TRUE(DDS_Monitoring_HostPlatformUtilization_initialize(&hc));
    h.network_usage.out_net_bytes.count = UINT64_MAX;
    // 2.5 has an exact binary form, so the float can be compared with plain equality.
    h.network_usage.in_net_pkts.mean = 2.5f;
    h.uptime_sec = -1;
    ASSERT_TRUE(DDS_Monitoring_HostPlatformUtilization_copy(&hc, &h));
    EXPECT_EQ(hc.network_usage.out_net_bytes.count, UINT64_MAX);
    EXPECT_EQ(hc.network_usage.in_net_pkts.mean, 2.5f);
    EXPECT_EQ(hc.uptime_sec, -1);
    DDS_Monitoring_ProcessPlatformUtilization p;
    ASSERT_TRUE(DDS_Monitoring_ProcessPlatformUtilization_initialize(&p));
    // 3000000000 is above 2147483647, the largest int32_t, so it needs the unsigned type. The
    // host's uptime above is signed instead and has to keep its -1.
    p.uptime_sec = 3000000000u;
    EXPECT_EQ(p.uptime_sec, 3000000000u);
    /* The two network records share their layout: one's operations serve
     * the other. */
    static_assert(sizeof(DDS_Monitoring_NetworkUtilization) == sizeof(DDS_Monitoring_TransportUtilization), "");
    DDS_Monitoring_TransportUtilization tu;
    ASSERT_TRUE(DDS_Monitoring_NetworkUtilization_copy((DDS_Monitoring_NetworkUtilization *)&tu, &h.network_usage));
    EXPECT_EQ(tu.out_net_bytes.count, UINT64_MAX);
}

} // namespace
