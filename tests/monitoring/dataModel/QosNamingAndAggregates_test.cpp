/* The optional strings of the naming and publish-mode policies and of the
 * discovery configuration (absent or empty by the allocation flags, kept or
 * freed by finalize as delete_optional_members says, freed before a read),
 * the enumeration that starts at 1, and the entity QoS aggregates that hand
 * every member to its type's operation. The sanitizer builds check that
 * every string is freed exactly once. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/DataModelPlugins.h"
#include "support/GeneratedFixtureType.h"

namespace {

// Exercises who owns an optional string at each stage of a QoS record's life: initialize, copy,
// read, finalize and the separate release of optional members. The four parameter constants drive
// this: in the allocation ones the second value asks for optional members and the third for
// memory, and in the deallocation one the second value says whether finalize deletes optional
// members. The tests start with single policies and go on to aggregates that contain them, where
// the same flags must reach the nested strings. An initialize with memory stores new pointers over
// the old ones, so the tests release what a record holds before they initialize it that way again.
const TypeAllocationParams kNoOptional = {1, 0, 1};
const TypeAllocationParams kWithOptional = {1, 1, 1};
// With this one, initialize works on what the record already holds, so it may only follow an
// earlier initialize or zeroed storage.
const TypeAllocationParams kOptionalWithoutMemory = {1, 1, 0};
const TypeDeallocationParams kKeepOptional = {1, 0};

/* The bytes of a sample through its plug-in. */
template <typename T>
std::vector<char> pluginBytes(int32_t (*serialize)(char *, uint32_t *, const T *), const T *sample)
{
    // Two passes: with a null buffer serialize only reports the size needed, and the second call
    // fills a buffer of that size. The final resize keeps the length the second call reports.
    uint32_t size = 0;
    EXPECT_EQ(serialize(nullptr, &size, sample), 1);
    std::vector<char> bytes(size);
    EXPECT_EQ(serialize(bytes.data(), &size, sample), 1);
    bytes.resize(size);
    return bytes;
}

// The first call gets a record with indeterminate pointers, so initialize with memory must set the
// names without reading them. It leaves both null, which is why the second call can store new
// strings without losing any.
TEST(EntityNameQosPolicy, OptionalNamesFollowTheAllocationFlags)
{
    DDS_Monitoring_EntityNameQosPolicy n;
    ASSERT_TRUE(DDS_Monitoring_EntityNameQosPolicy_initialize_w_params(&n, &kNoOptional));
    EXPECT_EQ(n.name, nullptr);
    EXPECT_EQ(n.role_name, nullptr);
    ASSERT_TRUE(DDS_Monitoring_EntityNameQosPolicy_initialize_w_params(&n, &kWithOptional));
    ASSERT_NE(n.name, nullptr);
    ASSERT_NE(n.role_name, nullptr);
    EXPECT_STREQ(n.name, "");
    /* Again with optional members and without memory: a held name is
     * emptied, an absent one stays absent. */
    ASSERT_TRUE(DDS_String_replace(&n.name, "participant-7") != nullptr);
    // Freed and nulled by hand to get one held and one absent name in the same record, so that the
    // next call shows both outcomes.
    DDS_String_free(n.role_name);
    n.role_name = nullptr;
    EXPECT_TRUE(DDS_Monitoring_EntityNameQosPolicy_initialize_w_params(&n, &kOptionalWithoutMemory));
    EXPECT_STREQ(n.name, "");
    EXPECT_EQ(n.role_name, nullptr);
    /* Finalize without delete_optional_members keeps them; the optional
     * release frees them in any case. */
    DDS_Monitoring_EntityNameQosPolicy_finalize_w_params(&n, &kKeepOptional);
    EXPECT_NE(n.name, nullptr);
    // The role name is already null here and this frees the other one, so the record owns no
    // string when it leaves scope.
    DDS_Monitoring_EntityNameQosPolicy_finalize_optional_members(&n, 1);
    EXPECT_EQ(n.name, nullptr);
}

// The bytes come from a record without names and are read into one that holds both. A read that
// merely skipped absent members would leave "old name" and "old role" in place, and the reused
// sample would show values its sender never sent.
TEST(EntityNameQosPolicy, AReadFreesTheNamesItDoesNotCarry)
{
    DDS_Monitoring_EntityNameQosPolicy absent;
    ASSERT_TRUE(DDS_Monitoring_EntityNameQosPolicy_initialize(&absent));
    const std::vector<char> bytes = pluginBytes(&DDS_Monitoring_EntityNameQosPolicyPlugin_serialize_to_cdr_buffer,
                                                (const DDS_Monitoring_EntityNameQosPolicy *)&absent);
    DDS_Monitoring_EntityNameQosPolicy *held = DDS_Monitoring_EntityNameQosPolicyPluginSupport_create_data();
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(DDS_String_replace(&held->name, "old name") != nullptr);
    ASSERT_TRUE(DDS_String_replace(&held->role_name, "old role") != nullptr);
    ASSERT_EQ(DDS_Monitoring_EntityNameQosPolicyPlugin_deserialize_from_cdr_buffer(held, bytes.data(),
                                                                                   (uint32_t)bytes.size()),
              1);
    EXPECT_EQ(held->name, nullptr);
    EXPECT_EQ(held->role_name, nullptr);
    DDS_Monitoring_EntityNameQosPolicyPluginSupport_destroy_data(held);
    DDS_Monitoring_EntityNameQosPolicy_finalize(&absent);
}

// The target starts with a flow controller name and the source has none, so the copy must free the
// target's string and store null. The kind and priority show that the other members are still
// copied.
TEST(PublishModeQosPolicy, CopyOfAnAbsentFlowControllerLeavesNone)
{
    DDS_Monitoring_PublishModeQosPolicy source, target;
    ASSERT_TRUE(DDS_Monitoring_PublishModeQosPolicy_initialize(&source));
    ASSERT_TRUE(DDS_Monitoring_PublishModeQosPolicy_initialize_w_params(&target, &kWithOptional));
    ASSERT_TRUE(DDS_String_replace(&target.flow_controller_name, "fast") != nullptr);
    source.kind = DDS_Monitoring_ASYNCHRONOUS_PUBLISH_MODE_QOS;
    source.priority = 3;
    EXPECT_TRUE(DDS_Monitoring_PublishModeQosPolicy_copy(&target, &source));
    EXPECT_EQ(target.flow_controller_name, nullptr);
    EXPECT_EQ(target.kind, DDS_Monitoring_ASYNCHRONOUS_PUBLISH_MODE_QOS);
    EXPECT_EQ(target.priority, 3);
    DDS_Monitoring_PublishModeQosPolicy_finalize(&source);
    DDS_Monitoring_PublishModeQosPolicy_finalize(&target);
}

// The value is put back to 0 before each successful call. Since 0 is not one of the enumeration's
// ordinals, a 1 afterwards can only come from the initializer under test.
TEST(DiscoveryPluginPromiscuityKind, EveryInitializerStoresOneAndRefusesNull)
{
    VRAKInlineMemory *area = zephtest::newChainedArea();
    ASSERT_NE(area, nullptr);
    DDS_Monitoring_DiscoveryPluginPromiscuityKind k = 0;
    EXPECT_TRUE(DDS_Monitoring_DiscoveryPluginPromiscuityKind_initialize(&k) && k == 1);
    k = 0;
    EXPECT_TRUE(DDS_Monitoring_DiscoveryPluginPromiscuityKind_initialize_ex(&k, 0, 0) && k == 1);
    k = 0;
    EXPECT_TRUE(DDS_Monitoring_DiscoveryPluginPromiscuityKind_initialize_w_params(&k, &kNoOptional) && k == 1);
    k = 0;
    EXPECT_TRUE(DDS_Monitoring_DiscoveryPluginPromiscuityKind_initialize_w_memory_manager(&k, area) && k == 1);
    k = 0;
    EXPECT_TRUE(DDS_Monitoring_DiscoveryPluginPromiscuityKind_initialize_ex_w_memory_manager(&k, area, 1, 1) && k == 1);
    k = 0;
    EXPECT_TRUE(
        DDS_Monitoring_DiscoveryPluginPromiscuityKind_initialize_w_params_w_memory_manager(&k, area, &kNoOptional) &&
        k == 1);
    // The refusals cover a null value, null parameters and a null area; each must give false
    // instead of dereferencing the pointer.
    EXPECT_FALSE(DDS_Monitoring_DiscoveryPluginPromiscuityKind_initialize_ex(nullptr, 1, 1));
    EXPECT_FALSE(DDS_Monitoring_DiscoveryPluginPromiscuityKind_initialize_w_params(&k, nullptr));
    EXPECT_FALSE(DDS_Monitoring_DiscoveryPluginPromiscuityKind_initialize_w_params(nullptr, &kNoOptional));
    EXPECT_FALSE(DDS_Monitoring_DiscoveryPluginPromiscuityKind_initialize_ex_w_memory_manager(nullptr, area, 1, 1));
    EXPECT_FALSE(DDS_Monitoring_DiscoveryPluginPromiscuityKind_initialize_ex_w_memory_manager(&k, nullptr, 1, 1));
    EXPECT_FALSE(DDS_Monitoring_DiscoveryPluginPromiscuityKind_initialize_w_params_w_memory_manager(&k, area, nullptr));
    VRAKInlineMemory_delete(area);

    const ORXCdrTypeCode *tc = DDS_Monitoring_DiscoveryPluginPromiscuityKind_get_typecode();
    ASSERT_EQ(tc->memberCount, 2u);
    EXPECT_EQ(tc->members[0].ordinal, 1);
    // The second ordinal is set explicitly to 0xFFFF, so code must not treat a member's index plus
    // one as its ordinal.
    EXPECT_EQ(tc->members[1].ordinal, 65535) << "not 2";
    EXPECT_EQ(DDS_Monitoring_DISCOVERYPLUGIN_DISCOVER_ALL_REMOTE_ENTITIES_PROMISCUITY, 0xFFFF);
}

TEST(DiscoveryConfigQosPolicy, RequestTypesFilterFollowsTheAllocationFlags)
{
    // Zeroed heap storage that the test itself owns: the policy's own functions manage only its
    // contents, so the block ends with free and not with destroy_data.
    DDS_Monitoring_DiscoveryConfigQosPolicy *c =
        (DDS_Monitoring_DiscoveryConfigQosPolicy *)calloc(1, sizeof(DDS_Monitoring_DiscoveryConfigQosPolicy));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(DDS_Monitoring_DiscoveryConfigQosPolicy_initialize_w_params(c, &kNoOptional));
    EXPECT_EQ(c->request_types_filter, nullptr);
    EXPECT_EQ(c->remote_participant_purge_kind, DDS_Monitoring_LIVELINESS_BASED_REMOTE_PARTICIPANT_PURGE);
    EXPECT_EQ(c->participant_message_reader_reliability_kind, DDS_Monitoring_BEST_EFFORT_RELIABILITY_QOS);
    EXPECT_EQ(c->builtin_discovery_plugins, 0);
    /* An absent filter stays absent without memory, and that succeeds. */
    EXPECT_TRUE(DDS_Monitoring_DiscoveryConfigQosPolicy_initialize_w_params(c, &kOptionalWithoutMemory));
    EXPECT_EQ(c->request_types_filter, nullptr);
    // Finalized before the next initialize, which allocates new strings and would otherwise
    // overwrite whatever the policy still owns.
    DDS_Monitoring_DiscoveryConfigQosPolicy_finalize(c);

    ASSERT_TRUE(DDS_Monitoring_DiscoveryConfigQosPolicy_initialize_w_params(c, &kWithOptional));
    ASSERT_NE(c->request_types_filter, nullptr);
    EXPECT_STREQ(c->request_types_filter, "");
    // The allocation flags reach the nested publish mode policies too, so their flow controller
    // names are allocated along with the filter.
    ASSERT_NE(c->publication_writer_publish_mode.flow_controller_name, nullptr);

    /* A copy of an absent filter frees the destination's. */
    DDS_Monitoring_DiscoveryConfigQosPolicy *absent =
        DDS_Monitoring_DiscoveryConfigQosPolicyPluginSupport_create_data();
    ASSERT_NE(absent, nullptr);
    ASSERT_TRUE(DDS_String_replace(&c->request_types_filter, "Sensor*") != nullptr);
    // The drop goes down into the nested policies: the flow controller name allocated above is
    // freed along with the "Sensor*" filter.
    EXPECT_TRUE(DDS_Monitoring_DiscoveryConfigQosPolicy_copy(c, absent));
    EXPECT_EQ(c->request_types_filter, nullptr);
    EXPECT_EQ(c->publication_writer_publish_mode.flow_controller_name, nullptr);

    /* Finalize without delete_optional_members keeps the seven strings;
     * the optional release frees them. */
    DDS_Monitoring_DiscoveryConfigQosPolicy_finalize(c);
    ASSERT_TRUE(DDS_Monitoring_DiscoveryConfigQosPolicy_initialize_w_params(c, &kWithOptional));
    DDS_Monitoring_DiscoveryConfigQosPolicy_finalize_w_params(c, &kKeepOptional);
    EXPECT_NE(c->request_types_filter, nullptr);
    EXPECT_NE(c->participant_state_writer_publish_mode.flow_controller_name, nullptr);
    // The second argument is 0 here and 1 in the other tests; the optional strings are freed with
    // either value.
    DDS_Monitoring_DiscoveryConfigQosPolicy_finalize_optional_members(c, 0);
    EXPECT_EQ(c->request_types_filter, nullptr);
    EXPECT_EQ(c->participant_state_writer_publish_mode.flow_controller_name, nullptr);
    DDS_Monitoring_DiscoveryConfigQosPolicyPluginSupport_destroy_data(absent);
    free(c);
}

TEST(EntityQosAggregates, DataReaderQosKeepsItsOptionalStringsUntilReleased)
{
    DDS_Monitoring_DataReaderQos *q = DDS_Monitoring_DataReaderQosPluginSupport_create_data();
    ASSERT_NE(q, nullptr);
    // create_data returns an initialized aggregate, so its contents are released before the second
    // initialize allocates them again with the optional members.
    DDS_Monitoring_DataReaderQos_finalize(q);
    ASSERT_TRUE(DDS_Monitoring_DataReaderQos_initialize_w_params(q, &kWithOptional));
    ASSERT_NE(q->subscription_name.name, nullptr);
    ASSERT_NE(q->durability.storage_settings.file_name, nullptr);
    // The multicast sequence is preallocated for four settings. After the finalize below its
    // maximum is 0, which shows that the required members are released even though the optional
    // strings stay.
    EXPECT_EQ(DDS_Monitoring_TransportMulticastSettings_tSeq_get_maximum(&q->multicast.value), 4);
    DDS_Monitoring_DataReaderQos_finalize_w_params(q, &kKeepOptional);
    EXPECT_EQ(DDS_Monitoring_TransportMulticastSettings_tSeq_get_maximum(&q->multicast.value), 0);
    EXPECT_NE(q->subscription_name.name, nullptr);
    EXPECT_NE(q->subscription_name.role_name, nullptr);
    EXPECT_NE(q->durability.storage_settings.file_name, nullptr);
    EXPECT_NE(q->durability.storage_settings.trace_file_name, nullptr);
    // One call on the aggregate must reach the strings of both the subscription name and the
    // durability's storage settings, the latter nested two levels down.
    DDS_Monitoring_DataReaderQos_finalize_optional_members(q, 1);
    EXPECT_EQ(q->subscription_name.name, nullptr);
    EXPECT_EQ(q->subscription_name.role_name, nullptr);
    EXPECT_EQ(q->durability.storage_settings.file_name, nullptr);
    EXPECT_EQ(q->durability.storage_settings.trace_file_name, nullptr);
    // Brings the finalized aggregate back to an initialized state, because destroy_data finalizes
    // the contents before it frees the record.
    ASSERT_TRUE(DDS_Monitoring_DataReaderQos_initialize(q));
    DDS_Monitoring_DataReaderQosPluginSupport_destroy_data(q);
    // A null sample counts as nothing to finalize and reports success, unlike the initializers
    // above, which refuse null.
    EXPECT_EQ(DDS_Monitoring_DataReaderQos_finalize_w_return(nullptr), 1);
}

// The target's "writer-1" must vanish because the source has no publication name. The ownership
// strength of 9 shows that an absent optional member does not stop the copy of the others.
TEST(EntityQosAggregates, DataWriterQosCopyDropsANameTheSourceLacks)
{
    DDS_Monitoring_DataWriterQos *source = DDS_Monitoring_DataWriterQosPluginSupport_create_data();
    DDS_Monitoring_DataWriterQos *target = DDS_Monitoring_DataWriterQosPluginSupport_create_data();
    ASSERT_TRUE(source != nullptr && target != nullptr);
    ASSERT_TRUE(DDS_String_replace(&target->publication_name.name, "writer-1") != nullptr);
    source->ownership_strength.value = 9;
    EXPECT_TRUE(DDS_Monitoring_DataWriterQos_copy(target, source));
    EXPECT_EQ(target->publication_name.name, nullptr);
    EXPECT_EQ(target->ownership_strength.value, 9);
    DDS_Monitoring_DataWriterQosPluginSupport_destroy_data(source);
    DDS_Monitoring_DataWriterQosPluginSupport_destroy_data(target);
}

// The DDS standard gives this policy a default of true, but a fresh record of this data model
// starts at 0, so a value that matters has to be filled in from the real entity's QoS.
TEST(EntityQosAggregates, ParticipantFactoryQosStartsWithoutAutoenable)
{
    DDS_Monitoring_DomainParticipantFactoryQos *f =
        DDS_Monitoring_DomainParticipantFactoryQosPluginSupport_create_data_ex(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->entity_factory.autoenable_created_entities, 0);
    DDS_Monitoring_DomainParticipantFactoryQosPluginSupport_destroy_data(f);
}

} // namespace
