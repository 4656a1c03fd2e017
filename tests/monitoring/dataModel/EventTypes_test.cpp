/* The Event types against their table (TypeTableSupport.h says what a row
 * checks), the union's labels and the Event topic type, the rules that
 * follow from every member being optional and held by reference (heap and
 * inline-memory forms), the union's branch rules, and Event samples built
 * from the classes' metric groups by their copy and set handlers in one
 * area. Run under ASan and LeakSanitizer: every case releases what it
 * made, or drops its area. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/DataModelPlugins.h"
#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/dataModel/TypeTableSupport.h"
#include "support/GeneratedFixtureType.h"
#include "support/TypeCodeSampleFill.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace {

using namespace typetables;

// clang-format off
const Row kEventRows[] = {
    {"RegisteredTypeEvent", Ext::MUTABLE, Ids::NUMBERED,
     "TypeIdentifierSerialized identifier opt; TypeIdentifierSerializedV1 identifier_v1 opt; "
     "TypeObjectSerializedV1 type_object_v1 opt; string<255> registered_type_name opt; "
     "TypeObjectSerializedV2 type_object_v2 opt"},
    {"TopicEvent", Ext::MUTABLE, Ids::NUMBERED,
     "GUID_t dds_guid opt; ObjectName topic_name opt; string<255> registered_type_name opt; "
     "InconsistentTopicStatus status_inconsistent_topic opt; TopicDataQosPolicy qos_topic_data opt; "
     "DurabilityQosPolicy qos_durability opt; DurabilityServiceQosPolicy qos_durability_service opt; "
     "DeadlineQosPolicy qos_deadline opt; LatencyBudgetQosPolicy qos_latency_budget opt; "
     "LivelinessQosPolicy qos_liveliness opt; ReliabilityQosPolicy qos_reliability opt; "
     "DestinationOrderQosPolicy qos_destination_order opt; HistoryQosPolicy qos_history opt; "
     "ResourceLimitsQosPolicy qos_resource_limits opt; ResourceLimitsQosPolicy qos_resource_limits_1 opt; "
     "TransportPriorityQosPolicy qos_transport_priority opt; LifespanQosPolicy qos_lifespan opt; "
     "OwnershipQosPolicy qos_ownership opt; DataRepresentationQosPolicy qos_representation opt; "
     "TopicProtocolQosPolicy qos_protocol opt"},
    {"DataWriterEvent", Ext::MUTABLE, Ids::NUMBERED,
     "GUID_t dds_guid opt; LivelinessLostStatus status_liveliness_lost opt; "
     "OfferedDeadlineMissedStatus status_offered_deadline_missed opt; "
     "OfferedIncompatibleQosStatus status_offered_incompatible_qos opt; "
     "PublicationMatchedStatus status_publication_matched opt; "
     "PublicationMatchedStatus status_publication_matched_1 opt; "
     "ReliableReaderActivityChangedStatus status_reliable_activity_changed opt; "
     "ObjectName topic_name opt; string<255> registered_type_name opt; "
     "DurabilityQosPolicy qos_durability opt; DurabilityServiceQosPolicy qos_durability_service opt; "
     "DeadlineQosPolicy qos_deadline opt; LatencyBudgetQosPolicy qos_latency_budget opt; "
     "LivelinessQosPolicy qos_liveliness opt; ReliabilityQosPolicy qos_reliability opt; "
     "DestinationOrderQosPolicy qos_destination_order opt; HistoryQosPolicy qos_history opt; "
     "ResourceLimitsQosPolicy qos_resource_limits opt; ResourceLimitsQosPolicy qos_resource_limits_1 opt; "
     "TransportPriorityQosPolicy qos_transport_priority opt; LifespanQosPolicy qos_lifespan opt; "
     "UserDataQosPolicy qos_user_data opt; OwnershipQosPolicy qos_ownership opt; "
     "OwnershipStrengthQosPolicy qos_ownership_strength opt; "
     "WriterDataLifecycleQosPolicy qos_writer_data_lifecycle opt; "
     "DataRepresentationQosPolicy qos_representation opt; PropertyQosPolicy qos_property opt; "
     "DataTagQosPolicy qos_data_tags opt; "
     "DataWriterResourceLimitsQosPolicy qos_writer_resource_limits opt; "
     "DataWriterResourceLimitsQosPolicy qos_writer_resource_limits_1 opt; "
     "DataWriterProtocolQosPolicy qos_protocol opt; DataWriterProtocolQosPolicy qos_protocol_1 opt; "
     "EntityNameQosPolicy qos_publication_name opt; "
     "TransportSelectionQosPolicy qos_transport_selection opt; TransportUnicastQosPolicy qos_unicast opt; "
     "TransportEncapsulationQosPolicy qos_encapsulation opt; PublishModeQosPolicy qos_publish_mode opt; "
     "ServiceQosPolicy qos_service opt; BatchQosPolicy qos_batch opt; "
     "MultiChannelQosPolicy qos_multi_channel opt; AvailabilityQosPolicy qos_availability opt; "
     "TopicQueryDispatchQosPolicy qos_topic_query_dispatch opt; "
     "DataWriterTransferModeQosPolicy qos_transfer_mode opt; TypeSupportQosPolicy qos_type_support opt; "
     "long max_sample_serialized_size opt; LocatorInfoList unicast_locators opt; "
     "EndpointTrustInfo trust_info opt"},
    {"PublisherEvent", Ext::MUTABLE, Ids::NUMBERED,
     "GUID_t dds_guid opt; PresentationQosPolicy qos_presentation opt; "
     "PartitionQosPolicy qos_partition opt; GroupDataQosPolicy qos_group_data opt; "
     "EntityFactoryQosPolicy qos_entity_factory opt; "
     "AsynchronousPublisherQosPolicy qos_asynchronous_publisher opt; "
     "AsynchronousPublisherQosPolicy qos_asynchronous_publisher_1 opt; "
     "PublisherProtocolQosPolicy qos_protocol opt; EntityNameQosPolicy qos_publisher_name opt"},
    {"DataReaderEvent", Ext::MUTABLE, Ids::NUMBERED,
     "GUID_t dds_guid opt; SampleRejectedStatus status_sample_rejected opt; "
     "LivelinessChangedStatus status_liveliness_changed opt; "
     "RequestedDeadlineMissedStatus status_requested_deadline_missed opt; "
     "RequestedIncompatibleQosStatus status_requested_incompatible_qos opt; "
     "SampleLostStatus status_sample_lost opt; SubscriptionMatchedStatus status_subscription_matched opt; "
     "SubscriptionMatchedStatus status_subscription_matched_1 opt; ObjectName topic_name opt; "
     "string<255> registered_type_name opt; DurabilityQosPolicy qos_durability opt; "
     "DeadlineQosPolicy qos_deadline opt; LatencyBudgetQosPolicy qos_latency_budget opt; "
     "LivelinessQosPolicy qos_liveliness opt; ReliabilityQosPolicy qos_reliability opt; "
     "DestinationOrderQosPolicy qos_destination_order opt; HistoryQosPolicy qos_history opt; "
     "ResourceLimitsQosPolicy qos_resource_limits opt; ResourceLimitsQosPolicy qos_resource_limits_1 opt; "
     "UserDataQosPolicy qos_user_data opt; OwnershipQosPolicy qos_ownership opt; "
     "TimeBasedFilterQosPolicy qos_time_based_filter opt; "
     "ReaderDataLifecycleQosPolicy qos_reader_data_lifecycle opt; "
     "DataRepresentationQosPolicy qos_representation opt; "
     "TypeConsistencyEnforcementQosPolicy qos_type_consistency opt; PropertyQosPolicy qos_property opt; "
     "DataTagQosPolicy qos_data_tags opt; "
     "DataReaderResourceLimitsQosPolicy qos_reader_resource_limits opt; "
     "DataReaderResourceLimitsQosPolicy qos_reader_resource_limits_1 opt; "
     "DataReaderProtocolQosPolicy qos_protocol opt; DataReaderProtocolQosPolicy qos_protocol_1 opt; "
     "TransportSelectionQosPolicy qos_transport_selection opt; TransportUnicastQosPolicy qos_unicast opt; "
     "TransportMulticastQosPolicy qos_multicast opt; "
     "TransportEncapsulationQosPolicy qos_encapsulation opt; ServiceQosPolicy qos_service opt; "
     "AvailabilityQosPolicy qos_availability opt; EntityNameQosPolicy qos_subscription_name opt; "
     "TransportPriorityQosPolicy qos_transport_priority opt; LifespanQosPolicy qos_lifespan opt; "
     "TypeSupportQosPolicy qos_type_support opt; LocatorInfoList unicast_locators opt; "
     "LocatorInfoList multicast_locators opt; ContentFilterProperty_t content_filter_property opt; "
     "EndpointTrustInfo trust_info opt"},
    {"SubscriberEvent", Ext::MUTABLE, Ids::NUMBERED,
     "GUID_t dds_guid opt; PresentationQosPolicy qos_presentation opt; "
     "PartitionQosPolicy qos_partition opt; GroupDataQosPolicy qos_group_data opt; "
     "EntityFactoryQosPolicy qos_entity_factory opt; SubscriberProtocolQosPolicy qos_protocol opt; "
     "EntityNameQosPolicy qos_subscriber_name opt"},
    {"ParticipantEvent", Ext::MUTABLE, Ids::NUMBERED,
     "GUID_t dds_guid opt; DomainId_t domain_id opt; ProductVersion_t product_version opt; "
     "string<255> platform opt; UserDataQosPolicy qos_user_data opt; "
     "EntityFactoryQosPolicy qos_entity_factory opt; PropertyQosPolicy qos_property opt; "
     "WireProtocolQosPolicy qos_wire_protocol opt; WireProtocolQosPolicy qos_wire_protocol_1 opt; "
     "TransportBuiltinQosPolicy qos_transport_builtin opt; "
     "TransportUnicastQosPolicy qos_default_unicast opt; DiscoveryQosPolicy qos_discovery opt; "
     "DomainParticipantResourceLimitsQosPolicy qos_resource_limits opt; "
     "DomainParticipantResourceLimitsQosPolicy qos_resource_limits_1 opt; "
     "DomainParticipantResourceLimitsQosPolicy qos_resource_limits_2 opt; EventQosPolicy qos_event opt; "
     "EventQosPolicy qos_event_1 opt; ReceiverPoolQosPolicy qos_receiver_pool opt; "
     "ReceiverPoolQosPolicy qos_receiver_pool_1 opt; DatabaseQosPolicy qos_database opt; "
     "DatabaseQosPolicy qos_database_1 opt; DiscoveryConfigQosPolicy qos_discovery_config opt; "
     "DiscoveryConfigQosPolicy qos_discovery_config_1 opt; "
     "DiscoveryConfigQosPolicy qos_discovery_config_2 opt; EntityNameQosPolicy qos_participant_name opt; "
     "TransportMulticastMappingQosPolicy qos_multicast_mapping opt; ServiceQosPolicy qos_service opt; "
     "UserObjectQosPolicy qos_user_object opt; DomainParticipantProtocolQosPolicy qos_protocol opt; "
     "PartitionQosPolicy qos_partition opt; TypeSupportQosPolicy qos_type_support opt; "
     "ProtocolInfo rtps_protocol_info opt; ulong dds_builtin_endpoints opt; "
     "LocatorInfoList metatraffic_unicast_locators opt; "
     "LocatorInfoList metatraffic_multicast_locators opt; LocatorInfoList default_unicast_locators opt; "
     "TransportInfoList transport_info opt; ParticipantTrustInfo trust_info opt; "
     "ulong vendor_builtin_endpoints opt; ulong available_builtin_endpoints_ext opt"},
    {"ApplicationEvent", Ext::MUTABLE, Ids::NUMBERED,
     "ResourceUpdate resource_update opt; ResourceRegistry resource_registry opt; "
     "string<255> hostname opt; ulonglong process_id opt; HostPlatformResources host_resources opt; "
     "LoggingConfig logging opt; LabelList labels opt"},
    {"EventUnion", Ext::APPENDABLE, Ids::NONE,
     "46964057: RegisteredTypeEvent type; 208182173: TopicEvent topic; 142415660: DataWriterEvent data_writer; "
     "116239698: PublisherEvent publisher; 179666769: DataReaderEvent data_reader; "
     "94988179: SubscriberEvent subscriber; 99258059: ParticipantEvent domain_participant; "
     "265647670: ApplicationEvent application"},
    {"Event", Ext::APPENDABLE, Ids::NUMBERED, "GUID_t resource_guid; EventInfo info; EventUnion value"},
};
// clang-format on

const TypeAllocationParams kWithOptionals = {1, 1, 1};
// Differs from kWithOptionals in the middle field alone: each optional member starts as a null
// reference. Samples that later receive members by hand or by a set handler start this way, so
// that overwriting a reference loses no allocation.
const TypeAllocationParams kWithoutOptionals = {1, 0, 1};
const TypeDeallocationParams kKeepOptionals = {1, 0};
// The second field is what releases the members. With kKeepOptionals a finalized DataWriterEvent
// still holds its 47 members, so a test that finalizes that way has to finalize again with
// kReleaseAll or it leaks.
const TypeDeallocationParams kReleaseAll = {1, 1};

TEST(EventTables, EveryTypeMatchesItsTableInTheOrderOfTheList)
{
    for (const Row &row : kEventRows) checkRow(row);
// The list passes a shape and a type name for each entry. The shape is dropped here and the name
// is read from the type's own TypeCode, so the comparison below checks registered names rather
// than macro spelling.
#define EVENT_TYPE_NAME(SHAPE, T) T##_get_typecode()->name,
    const char *listed[] = {DDS_Monitoring_EVENT_TYPES(EVENT_TYPE_NAME)};
#undef EVENT_TYPE_NAME
    // Has to stop the test on a mismatch: the loop below indexes kEventRows with positions of the
    // listed array, and a longer list would read past the rows.
    ASSERT_EQ(sizeof(listed) / sizeof(listed[0]), sizeof(kEventRows) / sizeof(kEventRows[0]));
    for (size_t i = 0; i < sizeof(listed) / sizeof(listed[0]); ++i) {
        EXPECT_EQ(std::string(listed[i]), fullName(kEventRows[i].name));
    }
    // Member counts of the first eight rows, the class structures; EventUnion and Event, the last
    // two rows, are left out. They are written as numbers so that a member dropped from both a
    // type and its row still fails here. Adding a metric group to a class means changing its
    // number too.
    const uint32_t counts[] = {5, 20, 47, 9, 45, 7, 40, 7};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(coretypes::coreTypeNamed(fullName(kEventRows[i].name).c_str())->typeCode()->memberCount, counts[i])
            << kEventRows[i].name;
    }
}

/* Each label is the hashed id of its branch name, which is the class id of
 * its resource class; branch ids run from 1; the discriminator is a
 * ResourceClassId and no branch is the default. */
TEST(EventTables, UnionLabelsAreTheClassIdsOfTheBranchNames)
{
    // The class ids are the labels of the EventUnion row written in hexadecimal: 0x2CC9D59 is
    // 46964057 there and 0x87D172C is 142415660. The order has to be that of the branches, since
    // case i is compared with member i.
    struct Case {
        const char *branch;
        uint32_t classId;
    };
    const Case cases[] = {{"type", 0x2CC9D59u},
                          {"topic", 0xC689B9Du},
                          {"data_writer", 0x87D172Cu},
                          {"publisher", 0x6EDAD52u},
                          {"data_reader", 0xAB57F51u},
                          {"subscriber", 0x5A96793u},
                          {"domain_participant", 0x5EA8ECBu},
                          {"application", 0xFD57636u}};
    const ORXCdrTypeCode *tc = DDS_Monitoring_EventUnion_get_typecode();
    // Fatal on purpose: the loop below reads eight members and eight cases by the same index.
    ASSERT_EQ(tc->memberCount, 8u);
    // Compares addresses: the discriminator has to use the one ResourceClassId TypeCode, not
    // another with equal contents.
    EXPECT_EQ(tc->contentType, DDS_Monitoring_ResourceClassId_get_typecode());
    EXPECT_EQ(tc->defaultIndex, -1);
    // 0 equals none of the eight labels, so a union that was just initialized selects no branch.
    // The copy tests further down start from that state.
    EXPECT_EQ(DDS_Monitoring_EventUnion_getDefaultDiscriminator(), 0);
    for (uint32_t i = 0; i < 8; ++i) {
        const ORXCdrTypeCodeMember &m = tc->members[i];
        SCOPED_TRACE(m.name);
        EXPECT_STREQ(m.name, cases[i].branch);
        // Ids are one above the index: "type" is member 0 with id 1, "application" is member 7
        // with id 8. Inserting a branch anywhere but at the end shifts the ids of those after it.
        EXPECT_EQ(m.id, i + 1);
        EXPECT_EQ(m.labelCount, 1u);
        // The cast changes no value. The largest label, 0xFD57636, has seven hexadecimal digits
        // and so is positive in a signed 32-bit discriminator as well.
        EXPECT_EQ((uint32_t)m.label, cases[i].classId);
        // Ties the label to the branch's spelling: renaming a branch changes its hash, and the
        // label would then no longer be the class id.
        EXPECT_EQ(hashedId(cases[i].branch), cases[i].classId);
        EXPECT_EQ(m.flags, 0u);
    }
    const ORXCdrTypeCode *event = DDS_Monitoring_Event_get_typecode();
    for (uint32_t i = 0; i < event->memberCount; ++i) {
        // An equality, not a bit test: resource_guid, info and value carry the required flag and
        // no other. That sets the topic type apart from the class structures, whose members are
        // optional and may be null.
        EXPECT_EQ(event->members[i].flags, ORX_CDR_MEMBER_FLAG_REQUIRED) << event->members[i].name;
    }
}

/* Blocks keep their initial settings (classification word 2, not set), name
 * no resource class; so does every member's block. Primitive members carry
 * the whole range of their kind. */
TEST(EventTables, BlocksAndMembersKeepTheInitialSettings)
{
    for (const Row &row : kEventRows) {
        // Looks the type up by its full name instead of calling its getter, so one loop covers
        // structures, union and topic type.
        const ORXCdrTypeCode *tc = coretypes::coreTypeNamed(fullName(row.name).c_str())->typeCode();
        SCOPED_TRACE(row.name);
        EXPECT_EQ(settingsOf(tc->annotations), "- 2/0");
        EXPECT_EQ(tc->annotations.auxText1, nullptr);
        EXPECT_EQ(tc->annotations.auxFlag3, 0u);
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            EXPECT_EQ(settingsOf(tc->members[i].annotations), "- 2/0") << tc->members[i].name;
            EXPECT_EQ(tc->members[i].annotations.allowedRepresentationMask, 5u) << tc->members[i].name;
            EXPECT_NE(tc->members[i].annotations.memberSetting, 0u) << "serialized";
        }
    }
    // The member field is an index into the TypeCode's members, counted from 0, not a member id.
    // Inserting a member before one of these positions moves the case onto another member.
    struct Case {
        ORXCdrTypeCode *(*typeCode)();
        uint32_t member;
        const char *range;
    };
    // Index 0x2c is 44, max_sample_serialized_size. In ParticipantEvent 0x1 is domain_id, 0x20
    // (32) is dds_builtin_endpoints and 0x27 (39) is available_builtin_endpoints_ext. In
    // ApplicationEvent 0x3 is process_id, and 0x2 is hostname, a string, for which rangeOf gives
    // an empty text.
    const Case cases[] = {
        {&DDS_Monitoring_DataWriterEvent_get_typecode, 0x2c, " [-2147483648, 2147483647]"},
        {&DDS_Monitoring_ParticipantEvent_get_typecode, 0x1, " [-2147483648, 2147483647]"},
        {&DDS_Monitoring_ParticipantEvent_get_typecode, 0x20, " [0, 4294967295]"},
        {&DDS_Monitoring_ParticipantEvent_get_typecode, 0x27, " [0, 4294967295]"},
        {&DDS_Monitoring_ApplicationEvent_get_typecode, 0x3, " [0, 18446744073709551615]"},
        {&DDS_Monitoring_ApplicationEvent_get_typecode, 0x2, ""},
    };
    for (const Case &c : cases) {
        const ORXCdrTypeCodeMember &m = c.typeCode()->members[c.member];
        EXPECT_EQ(rangeOf(m.annotations), c.range) << m.name;
    }
    // The TypeCode names the plain long although the sample holds a pointer to it: being held by
    // reference belongs to the sample's layout, not to the member's type.
    EXPECT_EQ(DDS_Monitoring_DataWriterEvent_get_typecode()->members[0x2c].type, &DDS_g_tc_long);
}

/* Event group j of every class is member j of its Event structure. */
TEST(EventTables, EventGroupsAreTheMembersInOrder)
{
    struct Case {
        const DDS_Monitoring_ResourceInfo *(*info)();
        const DDS_Monitoring_MetricGroupInfo *(*groups)();
        ORXCdrTypeCode *(*typeCode)();
    };
// Pastes the class name into its three getters. CLASS is taken because the list passes two
// arguments to each entry, and is not used.
#define EVENT_CLASS_CASE(NAME, CLASS)                                                                                  \
    {&DDS_Monitoring_##NAME##_get_resource_info, &DDS_Monitoring_##NAME##_get_metric_group_info,                       \
     &DDS_Monitoring_##NAME##Event_get_typecode},
    const Case cases[] = {DDS_Monitoring_RESOURCE_CLASSES(EVENT_CLASS_CASE)};
#undef EVENT_CLASS_CASE
    for (const Case &c : cases) {
        const ORXCdrTypeCode *tc = c.typeCode();
        SCOPED_TRACE(tc->name);
        // Checked before the loop because the group table is indexed up to memberCount: with fewer
        // event groups than members, index j would reach groups of another kind or the end of the
        // table.
        ASSERT_EQ(c.info()->event_group_count, tc->memberCount);
        for (uint32_t j = 0; j < tc->memberCount; ++j) {
            // The group id is the hash of the member name, as with the branch labels. Renaming a
            // member of an Event structure therefore also changes the id its metric group must
            // have.
            EXPECT_EQ(c.groups()[j].group_id, hashedId(tc->members[j].name)) << tc->members[j].name;
            // The test that builds events calls set for each member without a null check of its
            // own.
            EXPECT_NE(c.groups()[j].set, nullptr) << tc->members[j].name;
        }
    }
}

/* ---- Samples ------------------------------------------------------------ */

/* The member references of a sample of an Event structure, by its TypeCode. */
void **referenceAt(const ORXCdrTypeCode *tc, void *sample, uint32_t i)
{
    // Gives the address of the slot, not the value in it, so a caller can both read and compare
    // the reference. This works for structures whose members are all held by pointer; it must not
    // be used on Event, whose members lie in the sample itself.
    return reinterpret_cast<void **>(static_cast<char *>(sample) +
                                     tc->sampleAccessInfo->memberAccessInfos[i].offsets[0]);
}
// Counts non-null slots, so the sample has to be initialized first: in a fresh stack variable the
// slots hold whatever was there. With two members set by hand, as in SeriesMembersAreIndependent,
// it gives 2.
uint32_t presentCount(const ORXCdrTypeCode *tc, void *sample)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < tc->memberCount; ++i) n += *referenceAt(tc, sample, i) != nullptr ? 1u : 0u;
    return n;
}

/* Heap (false) or inline memory (true) forms of DataWriterEvent. */
class EventSamples : public ::testing::TestWithParam<bool> {
protected:
    // The area exists in the inline-memory form alone. A null area_ is what the three helpers
    // below take as the sign to use the heap functions, so the test bodies are the same for both
    // forms.
    void SetUp() override
    {
        if (GetParam()) {
            area_ = zephtest::newChainedArea(4096);
            ASSERT_NE(area_, nullptr);
        }
    }
    // Runs even when SetUp failed fatally, hence the null check. Each test has to finalize its
    // samples with kReleaseAll before it ends, or buffers are still out at this point.
    void TearDown() override
    {
        if (area_ != nullptr) {
            // Not fatal, so the area is deleted even when a buffer is missing. It has to come
            // before the deletion, which would hide an unreturned buffer: in the area form the
            // leak checker cannot point to a single member.
            EXPECT_TRUE(VRAKInlineMemory_allBuffersReturned(area_)) << "every buffer back in its area";
            VRAKInlineMemory_delete(area_);
        }
    }
    // The area is handed over here and in copy, because these are the calls that may have to
    // create members.
    int32_t initialize(DDS_Monitoring_DataWriterEvent *x, const TypeAllocationParams &p) const
    {
        return area_ != nullptr ? DDS_Monitoring_DataWriterEvent_initialize_w_params_w_memory_manager(x, area_, &p)
                                : DDS_Monitoring_DataWriterEvent_initialize_w_params(x, &p);
    }
    // Neither form gets the area: the memory manager variant takes just the sample and the
    // parameters, and has to find the way back to the area from the member's own memory. A sample
    // must be finalized in the form it was initialized in.
    void finalize(DDS_Monitoring_DataWriterEvent *x, const TypeDeallocationParams &p) const
    {
        area_ != nullptr ? DDS_Monitoring_DataWriterEvent_finalize_w_params_w_memory_manager(x, &p)
                         : DDS_Monitoring_DataWriterEvent_finalize_w_params(x, &p);
    }
    // The form applies to the destination. The tests build the source on the heap in both cases,
    // so the area run also covers a copy from heap members into an area.
    int32_t copy(DDS_Monitoring_DataWriterEvent *dst, const DDS_Monitoring_DataWriterEvent *src) const
    {
        return area_ != nullptr ? DDS_Monitoring_DataWriterEvent_copy_w_memory_manager(dst, area_, src)
                                : DDS_Monitoring_DataWriterEvent_copy(dst, src);
    }

    VRAKInlineMemory *area_ = nullptr;
    const ORXCdrTypeCode *tc_ = DDS_Monitoring_DataWriterEvent_get_typecode();
};

TEST_P(EventSamples, InitializeMakesEveryMemberPresentOrAbsent)
{
    DDS_Monitoring_DataWriterEvent x;
    // Makes the slots of the uninitialized x null. The second initialize overwrites them without
    // releasing anything, which loses no memory because this first call created no member.
    ASSERT_EQ(initialize(&x, kWithoutOptionals), 1);
    EXPECT_EQ(presentCount(tc_, &x), 0u);
    ASSERT_EQ(initialize(&x, kWithOptionals), 1);
    EXPECT_EQ(presentCount(tc_, &x), 47u);
    const uint8_t zero[16] = {};
    EXPECT_EQ(memcmp(*x.dds_guid, zero, sizeof(zero)), 0);
    // Present and empty, not null: with optional members a string gets its buffer at once, while
    // an absent one would be a null pointer.
    EXPECT_STREQ(x.topic_name, "");
    EXPECT_STREQ(x.registered_type_name, "");
    EXPECT_EQ(*x.max_sample_serialized_size, 0);
    EXPECT_EQ(x.qos_user_data->value.length, 0u);
    /* Room for 255 characters from the start. */
    memset(x.registered_type_name, 'n', 255);
    // Index 255 is the 256th byte. The 255 characters fill indices 0 to 254, so the buffer has to
    // hold one byte more than the bound; on the heap, ASan reports a shorter one.
    x.registered_type_name[255] = '\0';
    finalize(&x, kKeepOptionals);
    EXPECT_EQ(presentCount(tc_, &x), 47u) << "without delete_optional_members nothing is released";
    // The references have to become null as well as released; presentCount would otherwise still
    // count 47 dangling pointers.
    finalize(&x, kReleaseAll);
    EXPECT_EQ(presentCount(tc_, &x), 0u);
}

/* A registered_type_name of 255 characters copies, one of 256 stops the
 * copy there: members before it copied, those after it untouched. */
TEST_P(EventSamples, CopyStopsAtANameAboveItsBound)
{
    DDS_Monitoring_DataWriterEvent src, dst;
    ASSERT_EQ(DDS_Monitoring_DataWriterEvent_initialize_w_params(&src, &kWithOptionals), 1);
    // Starts with all members absent, so the first copy has to create each of the 47 by itself
    // rather than fill existing ones.
    ASSERT_EQ(initialize(&dst, kWithoutOptionals), 1);
    const std::string name255(255, 'r');
    ASSERT_NE(DDS_String_replace(&src.topic_name, "a topic name of some length"), nullptr);
    // The buffer made by initialization has room for 255 characters and the test later needs 256.
    // It is freed before the pointer is replaced; DDS_String_alloc(256) adds the byte for the
    // terminator itself.
    DDS_String_free(src.registered_type_name);
    src.registered_type_name = DDS_String_alloc(256);
    strcpy(src.registered_type_name, name255.c_str());
    *src.max_sample_serialized_size = INT32_MIN;
    ASSERT_EQ(copy(&dst, &src), 1);
    EXPECT_EQ(presentCount(tc_, &dst), 47u);
    EXPECT_EQ(std::string(dst.registered_type_name), name255);
    EXPECT_STREQ(dst.topic_name, "a topic name of some length");
    EXPECT_EQ(*dst.max_sample_serialized_size, INT32_MIN);

    // The 256th character, one above the bound of string<255>. It goes to index 255 and the
    // terminator to index 256, the last byte of the buffer allocated above.
    strcat(src.registered_type_name, "r");
    // The next two changes sit on either side of the name in member order:
    // status_publication_matched is member 4, registered_type_name member 8 and qos_durability
    // member 9. They show how far the failing copy got.
    src.status_publication_matched->total_count = 3;
    src.qos_durability->kind = 1;
    // A refused copy does not roll back: the destination is left a mixture of new and old members.
    // It is still a valid sample and can be copied into again or finalized, as the steps below do.
    EXPECT_EQ(copy(&dst, &src), 0);
    EXPECT_EQ(dst.status_publication_matched->total_count, 3) << "before the name: copied";
    // 0 is the value from the first, successful copy; the source now holds 1.
    EXPECT_EQ(dst.qos_durability->kind, 0) << "after the name: untouched";
    EXPECT_EQ(std::string(dst.registered_type_name), name255);

    // Cuts the name back to 255 characters, so the same source is acceptable again.
    src.registered_type_name[255] = '\0';
    *src.max_sample_serialized_size = INT32_MAX;
    // This time the destination's members already exist, so the copy goes over present members
    // instead of creating them.
    ASSERT_EQ(copy(&dst, &src), 1);
    EXPECT_EQ(*dst.max_sample_serialized_size, INT32_MAX);
    // Leaves the source with null references throughout, which is still a valid sample to copy
    // from. The next copy therefore has to release the destination's 47 members, and in the area
    // form give their buffers back.
    DDS_Monitoring_DataWriterEvent_finalize_w_params(&src, &kReleaseAll);
    ASSERT_EQ(copy(&dst, &src), 1);
    EXPECT_EQ(presentCount(tc_, &dst), 0u) << "an absent source member leaves the destination's absent";
    finalize(&dst, kReleaseAll);
}

/* The members of a "_1" pair are separate: one present, the other absent. */
TEST_P(EventSamples, SeriesMembersAreIndependent)
{
    DDS_Monitoring_DataWriterEvent src, dst;
    ASSERT_EQ(DDS_Monitoring_DataWriterEvent_initialize_w_params(&src, &kWithoutOptionals), 1);
    ASSERT_EQ(initialize(&dst, kWithoutOptionals), 1);
    // Made on the heap in both forms because the source is a heap sample; its finalize below
    // releases them with the heap functions.
    src.status_publication_matched_1 = DDS_Monitoring_PublicationMatchedStatusPluginSupport_create_data();
    src.qos_resource_limits = DDS_Monitoring_ResourceLimitsQosPolicyPluginSupport_create_data();
    ASSERT_NE(src.status_publication_matched_1, nullptr);
    ASSERT_NE(src.qos_resource_limits, nullptr);
    src.status_publication_matched_1->current_count = 2;
    src.qos_resource_limits->max_samples = 9;
    ASSERT_EQ(copy(&dst, &src), 1);
    // The "_1" member must not land in the member it is named after. The pair is set crosswise:
    // the status has just its second member present, the resource limits just the first.
    EXPECT_EQ(dst.status_publication_matched, nullptr);
    ASSERT_NE(dst.status_publication_matched_1, nullptr);
    EXPECT_EQ(dst.status_publication_matched_1->current_count, 2);
    ASSERT_NE(dst.qos_resource_limits, nullptr);
    EXPECT_EQ(dst.qos_resource_limits->max_samples, 9);
    EXPECT_EQ(dst.qos_resource_limits_1, nullptr);
    // Exactly the two members that were set: the copy creates nothing for an absent source member.
    EXPECT_EQ(presentCount(tc_, &dst), 2u);
    DDS_Monitoring_DataWriterEvent_finalize_w_params(&src, &kReleaseAll);
    finalize(&dst, kReleaseAll);
}

// Runs each EventSamples test twice and puts the form into the test name, so a failure reads as
// ending in /Heap or /Area instead of an index.
INSTANTIATE_TEST_SUITE_P(HeapAndArea, EventSamples, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Area" : "Heap"; });

/* Every Event structure: all members present after initialization with
 * optional members, all released by _finalize_optional_members whatever its
 * delete_pointers. */
TEST(EventStructures, FinalizeOptionalMembersReleasesEveryPresentMember)
{
// The braces give each class its own x and tc, since the macro is expanded several times in one
// function. The 0 passed as delete_pointers is the value that might be expected to spare the
// members; they have to go all the same.
#define EVENT_STRUCTURE_CASE(NAME, CLASS)                                                                              \
    {                                                                                                                  \
        DDS_Monitoring_##NAME##Event x;                                                                                \
        const ORXCdrTypeCode *tc = DDS_Monitoring_##NAME##Event_get_typecode();                                        \
        ASSERT_EQ(DDS_Monitoring_##NAME##Event_initialize_w_params(&x, &kWithOptionals), 1);                           \
        EXPECT_EQ(presentCount(tc, &x), tc->memberCount) << #NAME;                                                     \
        DDS_Monitoring_##NAME##Event_finalize_optional_members(&x, 0);                                                 \
        EXPECT_EQ(presentCount(tc, &x), 0u) << #NAME;                                                                  \
    }
    DDS_Monitoring_RESOURCE_CLASSES(EVENT_STRUCTURE_CASE)
#undef EVENT_STRUCTURE_CASE
        DDS_Monitoring_ApplicationEvent app;
    ASSERT_EQ(DDS_Monitoring_ApplicationEvent_initialize_w_params(&app, &kWithOptionals), 1);
    EXPECT_STREQ(app.hostname, "");
    EXPECT_EQ(*app.process_id, 0u);
    // The plain finalize, without parameters, has to release the optional members too;
    // LeakSanitizer reports them if it does not.
    DDS_Monitoring_ApplicationEvent_finalize(&app);
}

/* ---- The union and the topic type ----------------------------------------- */

class EventUnionSamples : public ::testing::Test {
protected:
    // Leaves the references of all branches null and the discriminator at 0, so the tests can hang
    // in members of several branches and leave their release to TearDown.
    void SetUp() override
    {
        ASSERT_EQ(DDS_Monitoring_EventUnion_initialize_w_params(&a_, &kWithoutOptionals), 1);
        ASSERT_EQ(DDS_Monitoring_EventUnion_initialize_w_params(&b_, &kWithoutOptionals), 1);
    }
    // Releases what the tests allocated in any branch, whichever one is selected. It also runs on
    // unions a test has already released, which works because released references are null.
    void TearDown() override
    {
        DDS_Monitoring_EventUnion_finalize_w_params(&a_, &kReleaseAll);
        DDS_Monitoring_EventUnion_finalize_w_params(&b_, &kReleaseAll);
    }
    DDS_Monitoring_EventUnion a_, b_;
};

TEST_F(EventUnionSamples, CopyTouchesTheSelectedBranchOnly)
{
    EXPECT_EQ(a_._d, 0);
    // Two branches get a member at the same time. The branches in _u lie side by side and do not
    // share storage, so one does not overwrite the other.
    a_._u.subscriber.dds_guid = DDS_Monitoring_GUID_tPluginSupport_create_data();
    a_._u.application.hostname = DDS_String_alloc(255);
    ASSERT_NE(a_._u.subscriber.dds_guid, nullptr);
    (*a_._u.subscriber.dds_guid)[0] = 0x42;
    b_._u.application.hostname = DDS_String_alloc(255);
    strcpy(b_._u.application.hostname, "kept");
    // Neither value is a label; 4294967295 becomes -1 in the signed discriminator. The copy still
    // succeeds: it takes over the discriminator and leaves the branches alone.
    for (uint32_t none : {0u, 4294967295u}) {
        a_._d = (int32_t)none;
        EXPECT_EQ(DDS_Monitoring_EventUnion_copy(&b_, &a_), 1);
        EXPECT_EQ((uint32_t)b_._d, none);
        EXPECT_EQ(b_._u.subscriber.dds_guid, nullptr) << "no branch selected: none copied";
    }
    // The class id of subscriber. The same source now copies its dds_guid, which the destination
    // has to create, while the hostname of the source stays behind because application is not
    // selected.
    a_._d = 0x5A96793;
    ASSERT_EQ(DDS_Monitoring_EventUnion_copy(&b_, &a_), 1);
    EXPECT_EQ(b_._d, 0x5A96793);
    ASSERT_NE(b_._u.subscriber.dds_guid, nullptr);
    EXPECT_EQ((*b_._u.subscriber.dds_guid)[0], 0x42);
    // A copy does not release the branches it skips, so a union reused for another class still
    // holds the members of the earlier one until it is finalized.
    EXPECT_STREQ(b_._u.application.hostname, "kept") << "a branch not selected keeps what it held";
}

/* Releasing the optional members releases those of every branch, selected
 * or not, and leaves the discriminator; finalize with delete_optional_members
 * likewise releases every branch. */
TEST_F(EventUnionSamples, ReleasingOptionalMembersCoversEveryBranch)
{
    a_._d = 0xFD57636;
    a_._u.application.hostname = DDS_String_alloc(255);
    a_._u.subscriber.dds_guid = DDS_Monitoring_GUID_tPluginSupport_create_data();
    DDS_Monitoring_EventUnion_finalize_optional_members(&a_, 1);
    EXPECT_EQ(a_._u.application.hostname, nullptr);
    EXPECT_EQ(a_._u.subscriber.dds_guid, nullptr);
    // The union still selects application after the release; the branch is then simply one with
    // every member absent.
    EXPECT_EQ(a_._d, 0xFD57636);

    // Initializing b_ a second time loses nothing, since SetUp left its references null. This call
    // creates the members of all eight branches although the discriminator selects none of them.
    ASSERT_EQ(DDS_Monitoring_EventUnion_initialize_w_params(&b_, &kWithOptionals), 1);
    DDS_Monitoring_EventUnion_finalize_w_params(&b_, &kKeepOptionals);
    EXPECT_NE(b_._u.topic.qos_history, nullptr);
    DDS_Monitoring_EventUnion_finalize_w_params(&b_, &kReleaseAll);
    // The two members come from different branches, topic and data_reader, and neither is
    // selected: the release cannot depend on the discriminator.
    EXPECT_EQ(b_._u.topic.qos_history, nullptr);
    EXPECT_EQ(b_._u.data_reader.trust_info, nullptr);
}

TEST(EventTopicType, InitializeAndCopyEveryMember)
{
    DDS_Monitoring_Event a, b;
    // Fills the sample with a pattern so that a field which initialize fails to write shows up as
    // 0x5A instead of passing as a chance zero.
    memset(&a, 0x5A, sizeof(a));
    ASSERT_EQ(DDS_Monitoring_Event_initialize(&a), 1);
    const uint8_t zero[16] = {};
    EXPECT_EQ(memcmp(a.resource_guid, zero, 16), 0);
    EXPECT_EQ(a.info.epoch_resource, 0u);
    EXPECT_EQ(a.info.is_snapshot, 0);
    EXPECT_EQ(a.value._d, 0);
    EXPECT_EQ(a.value._u.data_writer.topic_name, nullptr) << "the default leaves optional members absent";
    ASSERT_EQ(DDS_Monitoring_Event_initialize(&b), 1);
    a.resource_guid[3] = 3;
    a.info.epoch_metric = 12;
    // Selects data_writer. Without it the copy would skip the branch and topic_name would stay
    // null in b.
    a.value._d = 0x87D172C;
    // Room for the terminator alone: a present, empty string. It has to arrive in b as "" and not
    // as null, since null means absent.
    a.value._u.data_writer.topic_name = DDS_String_alloc(0);
    ASSERT_EQ(DDS_Monitoring_Event_copy(&b, &a), 1);
    EXPECT_EQ(b.resource_guid[3], 3);
    EXPECT_EQ(b.info.epoch_metric, 12u);
    EXPECT_EQ(b.value._d, 0x87D172C);
    EXPECT_STREQ(b.value._u.data_writer.topic_name, "");
    // A null destination is refused with 0, the same result as for a name above its bound.
    EXPECT_EQ(DDS_Monitoring_Event_copy(nullptr, &a), 0);
    DDS_Monitoring_Event_finalize(&a);
    DDS_Monitoring_Event_finalize(&b);
    EXPECT_EQ(b.value._u.data_writer.topic_name, nullptr);
}

/* ---- Events built from the metric groups ---------------------------------- */

struct ClassTables {
    // What the build test needs to treat the classes alike: the getters of a class, where its
    // branch lies inside an Event and the discriminator its set handlers must leave behind.
    const char *name;
    const DDS_Monitoring_ResourceInfo *(*info)();
    const DDS_Monitoring_MetricGroupInfo *(*groups)();
    ORXCdrTypeCode *(*typeCode)();
    // Counted from the start of the Event, not of the union, because the set handlers take the
    // whole Event. Added to the sample's address it gives the structure that referenceAt expects.
    size_t branchOffset;
    uint32_t classId;
};
// Pastes NAME for the getters and uses BRANCH twice: as a member path for the offset and as text
// for the hash. The expected class id thus follows from the branch name instead of being listed
// again.
#define EVENT_CLASS_TABLES(NAME, BRANCH, T)                                                                            \
    {#NAME,                                                                                                            \
     &DDS_Monitoring_##NAME##_get_resource_info,                                                                       \
     &DDS_Monitoring_##NAME##_get_metric_group_info,                                                                   \
     &T##_get_typecode,                                                                                                \
     offsetof(DDS_Monitoring_Event, value._u.BRANCH),                                                                  \
     hashedId(#BRANCH)},

/* For every class: a heap Event structure with every member present and
 * filled gives each event group its value; the group's copy goes into one
 * area and its set handler hangs it into an Event, which then serializes
 * and reads back as it was. The copies go back to the area one by one (or,
 * every second class, the area is dropped with them). */
TEST(EventFromMetricGroups, BuiltByCopyAndSetFromOneArea)
{
    const ClassTables classes[] = {DDS_Monitoring_EVENT_BRANCHES(EVENT_CLASS_TABLES)};
    uint32_t index = 0;
    for (const ClassTables &c : classes) {
        SCOPED_TRACE(c.name);
        const ORXCdrTypeCode *tc = c.typeCode();
        const coretypes::CoreType &type = *coretypes::coreTypeNamed(tc->name);
        coretypes::Sample values(type);
        ASSERT_EQ(tc->typePluginInfo->initializeEx != nullptr, true);
        ASSERT_TRUE(zephtest::fillSample(tc, values.get(), 11));
        // Each member has to be present, because the loop below passes its reference straight to
        // the group's copy handler.
        ASSERT_EQ(presentCount(tc, values.get()), tc->memberCount);

        VRAKInlineMemory *area = zephtest::newChainedArea(1024);
        ASSERT_NE(area, nullptr);
        DDS_Monitoring_Event event;
        ASSERT_EQ(DDS_Monitoring_Event_initialize_w_params(&event, &kWithoutOptionals), 1);
        std::vector<void *> copies;
        for (uint32_t j = 0; j < tc->memberCount; ++j) {
            const DDS_Monitoring_MetricGroupInfo &g = c.groups()[j];
            // Passes the member's reference itself, so the handler receives a pointer to the
            // value: the characters of a string, the structure of a policy. The result lies in the
            // area and belongs to the caller, not to the Event.
            void *copy = g.copy(*referenceAt(tc, values.get(), j), area);
            ASSERT_NE(copy, nullptr) << tc->members[j].name;
            g.set(&event, copy);
            // Kept apart from the Event because its value is zeroed below, and with it the
            // references needed to give the copies back.
            copies.push_back(copy);
            // The handler must store this very pointer, not a second copy, in slot j of the
            // class's branch. A second copy would be lost when the value is zeroed.
            EXPECT_EQ(*referenceAt(tc, reinterpret_cast<char *>(&event) + c.branchOffset, j), copy);
        }
        // Nothing in this test writes the discriminator, so the set handlers have to select the
        // branch as they hang in a member.
        EXPECT_EQ((uint32_t)event.value._d, c.classId);

        const xtypestest::Programs programs(DDS_Monitoring_Event_get_typecode());
        // The reference bytes come from the original heap values, serialized as the class
        // structure alone. Comparing bytes checks the contents behind the references, which a
        // comparison of pointers could not do.
        const std::vector<uint8_t> expected =
            xtypestest::Programs(tc).serialize(values.get(), ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE);
        for (uint16_t id : {(uint16_t)ORX_CDR_ENCAPSULATION_ID_CDR_LE, (uint16_t)ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE}) {
            const std::vector<uint8_t> bytes = programs.serialize(&event, id);
            ASSERT_FALSE(bytes.empty());
            DDS_Monitoring_Event back;
            // Starts with all optional members absent, so the deserializer has to create those it
            // finds in the bytes.
            ASSERT_EQ(DDS_Monitoring_Event_initialize(&back), 1);
            ASSERT_TRUE(programs.deserialize(bytes, &back));
            EXPECT_EQ(back.value._d, event.value._d);
            // Both sides use the one encapsulation of the expected bytes, whatever format the
            // Event travelled in, so the two formats are held to the same result. Hexadecimal text
            // makes a difference readable in the failure message.
            EXPECT_EQ(xtypestest::hex(xtypestest::Programs(tc).serialize(
                          reinterpret_cast<char *>(&back) + c.branchOffset, ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE)),
                      xtypestest::hex(expected));
            // Unlike the Event built above, this one owns its members: they were made by
            // deserialization and are released here.
            DDS_Monitoring_Event_finalize(&back);
        }

        /* After the write the sample's value is cleared without releasing. */
        memset(&event.value, 0, sizeof(event.value));
        // Even positions, the first class among them, return the copies one by one and check that
        // the area is complete. Odd positions skip that and rely on the deletion of the area to
        // take the copies along.
        if (index++ % 2 == 0) {
            for (uint32_t j = 0; j < tc->memberCount; ++j) {
                // The handler gets just the copy, so the area it came from has to be reachable
                // from the copy itself.
                EXPECT_EQ(c.groups()[j].release(copies[j]), 1) << tc->members[j].name;
            }
            EXPECT_TRUE(VRAKInlineMemory_allBuffersReturned(area));
        }
        // Finds no member in the value, since the references were zeroed, and so does not touch
        // copies that are already back in the area or about to go with it.
        DDS_Monitoring_Event_finalize(&event);
        VRAKInlineMemory_delete(area);
    }
}

} // namespace

// Defined outside the unnamed namespace, so that other test sources can reach rows that are
// otherwise private to this one.
const typetables::Table &typetables::eventTable()
{
    // Static, because a reference to it is returned and has to stay valid after the call. The row
    // count follows from the array, so a new row needs no change here.
    static const Table table = {kEventRows, sizeof(kEventRows) / sizeof(kEventRows[0]), nullptr, 0};
    return table;
}
