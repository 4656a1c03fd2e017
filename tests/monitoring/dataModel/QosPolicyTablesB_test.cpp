/* The TypeCodes of the QoS policy types from the entity names to the
 * discovery configuration, and of the seven entity QoS aggregates, against
 * their tables (TypeTableSupport.h says what a row checks); that each list
 * and its table name the same types in the same order; and the member ids
 * worth naming, recomputed where the aggregates reach them. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "monitoring/dataModel/TypeTableSupport.h"

namespace {

using namespace typetables;

// clang-format off
const Row kQosRowsB[] = {
    /* Naming, publish-mode, service and protocol policies */
    {"EntityNameQosPolicy", Ext::APPENDABLE, Ids::HASHED, "string name opt; string role_name opt"},
    {"PublishModeQosPolicyKind", Ext::NONE, Ids::NONE,
     "SYNCHRONOUS_PUBLISH_MODE_QOS=0, ASYNCHRONOUS_PUBLISH_MODE_QOS=1"},
    {"PublishModeQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "PublishModeQosPolicyKind kind; string flow_controller_name opt; long priority"},
    {"ServiceQosPolicyKind", Ext::NONE, Ids::NONE,
     "NO_SERVICE_QOS=0, BRENNIC_SERVICE_QOS=1, TALLOWAY_SERVICE_QOS=2, MERIDEL_SERVICE_QOS=3, FENSTRA_SERVICE_QOS=4, "
     "OSKELD_SERVICE_QOS=5, VARNOCK_SERVICE_QOS=6, PELLIRE_SERVICE_QOS=7, GATHREL_SERVICE_QOS=8, "
     "QUINTEL_SERVICE_QOS=9"},
    {"ServiceQosPolicy", Ext::APPENDABLE, Ids::HASHED, "ServiceQosPolicyKind kind"},
    {"EventQosPolicy", Ext::APPENDABLE, Ids::HASHED, "ThreadSettings_t thread; long initial_count; long max_count"},
    {"ReceiverPoolQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "ThreadSettings_t thread; long initial_receive_threads; long max_receive_threads; long buffer_size; "
     "long buffer_alignment; boolean is_timestamp_enabled"},
    {"PublisherProtocolQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "boolean vendor_specific_entity; long exclusive_area_level"},
    {"SubscriberProtocolQosPolicy", Ext::APPENDABLE, Ids::HASHED, "boolean vendor_specific_entity"},
    {"TopicProtocolQosPolicy", Ext::APPENDABLE, Ids::HASHED, "boolean vendor_specific_entity"},
    {"TopicQueryDispatchQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "boolean enable; Duration_t publication_period; long samples_per_period"},
    {"TransportBuiltinKindMask", Ext::NONE, Ids::NONE, "long"},
    {"TransportBuiltinQosPolicy", Ext::APPENDABLE, Ids::HASHED, "TransportBuiltinKindMask mask"},
    /* Type-support, user-object, wire-protocol and builtin-reader limits */
    {"CdrPaddingKind", Ext::NONE, Ids::NONE, "ZERO_CDR_PADDING=0, NOT_SET_CDR_PADDING=1, AUTO_CDR_PADDING=2"},
    {"TypeSupportQosPolicy", Ext::APPENDABLE, Ids::HASHED, "longlong plugin_data; CdrPaddingKind cdr_padding_kind"},
    {"UserObjectSettings_t", Ext::FINAL, Ids::HASHED, "long size; long alignment"},
    {"UserObjectQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "UserObjectSettings_t participant_user_object; UserObjectSettings_t topic_user_object; "
     "UserObjectSettings_t content_filtered_topic_user_object; UserObjectSettings_t publisher_user_object; "
     "UserObjectSettings_t data_writer_user_object; UserObjectSettings_t subscriber_user_object; "
     "UserObjectSettings_t data_reader_user_object; UserObjectSettings_t read_condition_user_object; "
     "UserObjectSettings_t query_condition_user_object; UserObjectSettings_t index_condition_user_object; "
     "UserObjectSettings_t flow_controller_user_object"},
    {"WireProtocolQosPolicyAutoKind", Ext::NONE, Ids::NONE,
     "RTPS_AUTO_ID_FROM_IP=0, RTPS_AUTO_ID_FROM_MAC=1, RTPS_AUTO_ID_FROM_UUID=2"},
    {"RtpsWellKnownPorts_t", Ext::APPENDABLE, Ids::HASHED,
     "long port_base; long domain_id_gain; long participant_id_gain; long builtin_multicast_port_offset; "
     "long builtin_unicast_port_offset; long user_multicast_port_offset; long user_unicast_port_offset"},
    {"RtpsReservedPortKindMask", Ext::NONE, Ids::NONE, "long"},
    {"WireProtocolQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "long participant_id; ulong rtps_host_id; ulong rtps_app_id; ulong rtps_instance_id; "
     "RtpsWellKnownPorts_t rtps_well_known_ports; RtpsReservedPortKindMask rtps_reserved_port_mask; "
     "WireProtocolQosPolicyAutoKind rtps_auto_id_kind; boolean compute_crc; boolean check_crc"},
    {"BuiltinTopicReaderResourceLimits_t", Ext::APPENDABLE, Ids::HASHED,
     "long initial_samples; long max_samples; long initial_infos; long max_infos; long initial_outstanding_reads; "
     "long max_outstanding_reads; long max_samples_per_read; boolean disable_fragmentation_support; "
     "long max_fragmented_samples; long initial_fragmented_samples; long max_fragmented_samples_per_remote_writer; "
     "long max_fragments_per_sample; boolean dynamically_allocate_fragmented_samples"},
    {"DiscoveryConfigBuiltinPluginKindMask", Ext::NONE, Ids::NONE, "long"},
    {"DiscoveryConfigBuiltinChannelKindMask", Ext::NONE, Ids::NONE, "long"},
    {"DiscoveryBuiltinReaderFragmentationResourceLimits_t", Ext::APPENDABLE, Ids::HASHED,
     "boolean disable_fragmentation_support; long max_fragmented_samples; long initial_fragmented_samples; "
     "long max_fragmented_samples_per_remote_writer; long max_fragments_per_sample; "
     "boolean dynamically_allocate_fragmented_samples"},
    /* Channel and transport-encapsulation settings */
    {"TransportMulticastSettings_t", Ext::FINAL, Ids::HASHED,
     "sequence<string<128>,128> transports; string<40> receive_address; long receive_port"},
    {"ChannelSettings_t", Ext::FINAL, Ids::HASHED,
     "sequence<TransportMulticastSettings_t> multicast_settings; string filter_expression; long priority"},
    {"MultiChannelQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "sequence<ChannelSettings_t> channels; string filter_name opt"},
    {"TransportEncapsulationSettings_t", Ext::FINAL, Ids::HASHED,
     "sequence<string<128>,128> transports; sequence<EncapsulationId_t,8> encapsulations"},
    {"TransportEncapsulationQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "sequence<TransportEncapsulationSettings_t> value"},
    /* Transport multicast, unicast and selection */
    {"TransportMulticastQosPolicyKind", Ext::NONE, Ids::NONE,
     "AUTOMATIC_TRANSPORT_MULTICAST_QOS=0, UNICAST_ONLY_TRANSPORT_MULTICAST_QOS=1"},
    {"TransportMulticastQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "sequence<TransportMulticastSettings_t,4> value; TransportMulticastQosPolicyKind kind"},
    {"TransportMulticastMappingFunction_t", Ext::APPENDABLE, Ids::HASHED,
     "string<255> dll; string<255> function_name"},
    {"TransportMulticastMapping_t", Ext::APPENDABLE, Ids::HASHED,
     "string addresses; string topic_expression; TransportMulticastMappingFunction_t mapping_function"},
    {"TransportMulticastMappingQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "sequence<TransportMulticastMapping_t> value"},
    {"TransportSelectionQosPolicy", Ext::APPENDABLE, Ids::HASHED, "sequence<string> enabled_transports"},
    {"TransportUnicastSettings_t", Ext::APPENDABLE, Ids::HASHED,
     "sequence<string<128>,128> transports; long receive_port"},
    {"TransportUnicastQosPolicy", Ext::APPENDABLE, Ids::HASHED, "sequence<TransportUnicastSettings_t> value"},
    /* Discovery configuration */
    {"DiscoveryPluginPromiscuityKind", Ext::NONE, Ids::NONE,
     "DISCOVERYPLUGIN_DISCOVER_MATCHING_REMOTE_ENTITIES_PROMISCUITY=1, "
     "DISCOVERYPLUGIN_DISCOVER_ALL_REMOTE_ENTITIES_PROMISCUITY=65535"},
    {"RemoteParticipantPurgeKind", Ext::NONE, Ids::NONE,
     "LIVELINESS_BASED_REMOTE_PARTICIPANT_PURGE=0, NO_REMOTE_PARTICIPANT_PURGE=1"},
    {"DiscoveryConfigQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "Duration_t participant_liveliness_lease_duration; Duration_t participant_liveliness_assert_period; "
     "Duration_t participant_announcement_period; RemoteParticipantPurgeKind remote_participant_purge_kind; "
     "Duration_t max_liveliness_loss_detection_period; long initial_participant_announcements; "
     "long new_remote_participant_announcements; Duration_t min_initial_participant_announcement_period; "
     "Duration_t max_initial_participant_announcement_period; "
     "BuiltinTopicReaderResourceLimits_t participant_reader_resource_limits; "
     "RtpsReliableReaderProtocol_t publication_reader; "
     "BuiltinTopicReaderResourceLimits_t publication_reader_resource_limits; "
     "RtpsReliableReaderProtocol_t subscription_reader; "
     "BuiltinTopicReaderResourceLimits_t subscription_reader_resource_limits; "
     "RtpsReliableWriterProtocol_t publication_writer; "
     "WriterDataLifecycleQosPolicy publication_writer_data_lifecycle; "
     "RtpsReliableWriterProtocol_t subscription_writer; "
     "WriterDataLifecycleQosPolicy subscription_writer_data_lifecycle; long endpoint_plugin_redundancy_level; "
     "DiscoveryConfigBuiltinPluginKindMask builtin_discovery_plugins; "
     "DiscoveryConfigBuiltinChannelKindMask enabled_builtin_channels; "
     "ReliabilityQosPolicyKind participant_message_reader_reliability_kind; "
     "RtpsReliableReaderProtocol_t participant_message_reader; "
     "RtpsReliableWriterProtocol_t participant_message_writer; "
     "PublishModeQosPolicy publication_writer_publish_mode; PublishModeQosPolicy subscription_writer_publish_mode; "
     "AsynchronousPublisherQosPolicy asynchronous_publisher; Duration_t default_domain_announcement_period; "
     "boolean ignore_default_domain_announcements; RtpsReliableWriterProtocol_t service_request_writer; "
     "WriterDataLifecycleQosPolicy service_request_writer_data_lifecycle; "
     "PublishModeQosPolicy service_request_writer_publish_mode; RtpsReliableReaderProtocol_t service_request_reader; "
     "Duration_t locator_reachability_assert_period; Duration_t locator_reachability_lease_duration; "
     "Duration_t locator_reachability_change_detection_period; RtpsReliableWriterProtocol_t secure_volatile_writer; "
     "PublishModeQosPolicy secure_volatile_writer_publish_mode; RtpsReliableReaderProtocol_t secure_volatile_reader; "
     "long endpoint_type_object_lb_serialization_threshold; Duration_t dns_tracker_polling_period; "
     "PublishModeQosPolicy participant_configuration_writer_publish_mode; "
     "RtpsReliableWriterProtocol_t participant_configuration_writer; "
     "WriterDataLifecycleQosPolicy participant_configuration_writer_data_lifecycle; "
     "RtpsReliableReaderProtocol_t participant_configuration_reader; "
     "BuiltinTopicReaderResourceLimits_t participant_configuration_reader_resource_limits; "
     "boolean sedp_rely_on_spdp_only; LatencyBudgetQosPolicy publication_writer_latency_budget; "
     "boolean publication_writer_push_on_write; LatencyBudgetQosPolicy subscription_writer_latency_budget; "
     "boolean subscription_writer_push_on_write; RtpsReliableWriterProtocol_t participant_state_writer; "
     "LatencyBudgetQosPolicy participant_state_writer_latency_budget; "
     "boolean participant_state_writer_push_on_write; "
     "PublishModeQosPolicy participant_state_writer_publish_mode; RtpsReliableReaderProtocol_t participant_proxy_reader; "
     "DiscoveryBuiltinReaderFragmentationResourceLimits_t participant_proxy_reader_fragmentation_resource_limits; "
     "string request_types_filter opt"},
};

/* The policies set the further settings of their blocks to 1 and 1; the
 * settings records, the well-known ports and the reader limits keep 2 and
 * 0, and so do the aggregates. */
const TypeSettings kQosSettingsB[] = {
    {"EntityNameQosPolicy", 1, 1}, {"PublishModeQosPolicy", 1, 1}, {"ServiceQosPolicy", 1, 1},
    {"EventQosPolicy", 1, 1}, {"ReceiverPoolQosPolicy", 1, 1}, {"PublisherProtocolQosPolicy", 1, 1},
    {"SubscriberProtocolQosPolicy", 1, 1}, {"TopicProtocolQosPolicy", 1, 1},
    {"TopicQueryDispatchQosPolicy", 1, 1}, {"TransportBuiltinQosPolicy", 1, 1},
    {"TypeSupportQosPolicy", 1, 1}, {"UserObjectQosPolicy", 1, 1}, {"WireProtocolQosPolicy", 1, 1},
    {"MultiChannelQosPolicy", 1, 1}, {"TransportEncapsulationQosPolicy", 1, 1},
    {"TransportMulticastQosPolicy", 1, 1}, {"TransportMulticastMappingQosPolicy", 1, 1},
    {"TransportSelectionQosPolicy", 1, 1}, {"TransportUnicastQosPolicy", 1, 1},
    {"DiscoveryConfigQosPolicy", 1, 1},
};

// One row for each of the entity QoS aggregates, with the members in declaration order as "Type
// name" pairs. They are MUTABLE, and under DDS-XTypes the members of such a type are matched by id
// and not by position, so a renamed member is a different member to a peer. The member types come
// from both policy tables: TopicQos takes topic_data from the other table's TopicDataQosPolicy and
// protocol from this file's TopicProtocolQosPolicy. One policy type can stand under several names,
// as EntityNameQosPolicy does as publication_name, subscription_name and publisher_name, and each
// of those names hashes on its own.
const Row kQosAggregateRows[] = {
    {"DomainParticipantFactoryQos", Ext::MUTABLE, Ids::HASHED, "EntityFactoryQosPolicy entity_factory"},
    {"DomainParticipantQos", Ext::MUTABLE, Ids::HASHED,
     "UserDataQosPolicy user_data; EntityFactoryQosPolicy entity_factory; PropertyQosPolicy property; "
     "WireProtocolQosPolicy wire_protocol; TransportBuiltinQosPolicy transport_builtin; "
     "TransportUnicastQosPolicy default_unicast; DiscoveryQosPolicy discovery; "
     "DomainParticipantResourceLimitsQosPolicy resource_limits; EventQosPolicy event; "
     "ReceiverPoolQosPolicy receiver_pool; DatabaseQosPolicy database; DiscoveryConfigQosPolicy discovery_config; "
     "EntityNameQosPolicy participant_name; TransportMulticastMappingQosPolicy multicast_mapping; "
     "ServiceQosPolicy service; UserObjectQosPolicy user_object; DomainParticipantProtocolQosPolicy protocol; "
     "PartitionQosPolicy partition; TypeSupportQosPolicy type_support"},
    {"TopicQos", Ext::MUTABLE, Ids::HASHED,
     "TopicDataQosPolicy topic_data; DurabilityQosPolicy durability; DurabilityServiceQosPolicy durability_service; "
     "DeadlineQosPolicy deadline; LatencyBudgetQosPolicy latency_budget; LivelinessQosPolicy liveliness; "
     "ReliabilityQosPolicy reliability; DestinationOrderQosPolicy destination_order; HistoryQosPolicy history; "
     "ResourceLimitsQosPolicy resource_limits; TransportPriorityQosPolicy transport_priority; "
     "LifespanQosPolicy lifespan; OwnershipQosPolicy ownership; DataRepresentationQosPolicy representation; "
     "TopicProtocolQosPolicy protocol"},
    {"DataWriterQos", Ext::MUTABLE, Ids::HASHED,
     "DurabilityQosPolicy durability; DurabilityServiceQosPolicy durability_service; DeadlineQosPolicy deadline; "
     "LatencyBudgetQosPolicy latency_budget; LivelinessQosPolicy liveliness; ReliabilityQosPolicy reliability; "
     "DestinationOrderQosPolicy destination_order; HistoryQosPolicy history; "
     "ResourceLimitsQosPolicy resource_limits; TransportPriorityQosPolicy transport_priority; "
     "LifespanQosPolicy lifespan; UserDataQosPolicy user_data; OwnershipQosPolicy ownership; "
     "OwnershipStrengthQosPolicy ownership_strength; WriterDataLifecycleQosPolicy writer_data_lifecycle; "
     "DataRepresentationQosPolicy representation; PropertyQosPolicy property; DataTagQosPolicy data_tags; "
     "DataWriterResourceLimitsQosPolicy writer_resource_limits; DataWriterProtocolQosPolicy protocol; "
     "EntityNameQosPolicy publication_name; TransportSelectionQosPolicy transport_selection; "
     "TransportUnicastQosPolicy unicast; TransportEncapsulationQosPolicy encapsulation; "
     "PublishModeQosPolicy publish_mode; ServiceQosPolicy service; BatchQosPolicy batch; "
     "MultiChannelQosPolicy multi_channel; AvailabilityQosPolicy availability; "
     "TopicQueryDispatchQosPolicy topic_query_dispatch; DataWriterTransferModeQosPolicy transfer_mode; "
     "TypeSupportQosPolicy type_support"},
    {"PublisherQos", Ext::MUTABLE, Ids::HASHED,
     "PresentationQosPolicy presentation; PartitionQosPolicy partition; GroupDataQosPolicy group_data; "
     "EntityFactoryQosPolicy entity_factory; AsynchronousPublisherQosPolicy asynchronous_publisher; "
     "PublisherProtocolQosPolicy protocol; EntityNameQosPolicy publisher_name"},
    {"DataReaderQos", Ext::MUTABLE, Ids::HASHED,
     "DurabilityQosPolicy durability; DeadlineQosPolicy deadline; LatencyBudgetQosPolicy latency_budget; "
     "LivelinessQosPolicy liveliness; ReliabilityQosPolicy reliability; DestinationOrderQosPolicy destination_order; "
     "HistoryQosPolicy history; ResourceLimitsQosPolicy resource_limits; UserDataQosPolicy user_data; "
     "OwnershipQosPolicy ownership; TimeBasedFilterQosPolicy time_based_filter; "
     "ReaderDataLifecycleQosPolicy reader_data_lifecycle; DataRepresentationQosPolicy representation; "
     "TypeConsistencyEnforcementQosPolicy type_consistency; PropertyQosPolicy property; "
     "DataTagQosPolicy data_tags; DataReaderResourceLimitsQosPolicy reader_resource_limits; "
     "DataReaderProtocolQosPolicy protocol; TransportSelectionQosPolicy transport_selection; "
     "TransportUnicastQosPolicy unicast; TransportMulticastQosPolicy multicast; "
     "TransportEncapsulationQosPolicy encapsulation; ServiceQosPolicy service; "
     "AvailabilityQosPolicy availability; EntityNameQosPolicy subscription_name; "
     "TransportPriorityQosPolicy transport_priority; LifespanQosPolicy lifespan; TypeSupportQosPolicy type_support"},
    {"SubscriberQos", Ext::MUTABLE, Ids::HASHED,
     "PresentationQosPolicy presentation; PartitionQosPolicy partition; GroupDataQosPolicy group_data; "
     "EntityFactoryQosPolicy entity_factory; SubscriberProtocolQosPolicy protocol; "
     "EntityNameQosPolicy subscriber_name"},
};
// clang-format on

#define QOS_TABLE_B_NAME(SHAPE, T) T##_get_typecode()->name,

// Compares the names read from the TypeCodes of a list macro with the names in a table, position
// by position. Checking the rows alone would not notice a type that was added to the list and
// never given a row; this comparison does. The counts are parameters because an array passed to a
// function decays to a pointer, so the callers must take sizeof while the arrays are still visible
// as arrays.
void expectListAndTable(const char *const *listed, size_t listedCount, const Row *rows, size_t rowCount)
{
    // The counts must agree before the loop, because the loop is bounded by listedCount and
    // indexes rows with the same i: a list of 8 against a table of 7 would read rows[7], past the
    // end. A failed ASSERT leaves only this helper, so the calling test carries on with its
    // remaining checks.
    ASSERT_EQ(listedCount, rowCount);
    // Equal counts do not prove equal contents: a type missing on one side and a stray one on the
    // other would balance out. Walking both in step catches that, and also two entries that have
    // changed places.
    for (size_t i = 0; i < listedCount; ++i) {
        // The TypeCode carries the qualified name, beginning "DDS::Monitoring::", while the row
        // holds the short one, so fullName has to bring the row to the same form first. Wrapping
        // listed[i] in a std::string makes this a comparison of characters and not of pointers.
        EXPECT_EQ(std::string(listed[i]), fullName(rows[i].name)) << "in the order of the list";
    }
}

// Works from the rows towards the TypeCodes, then from the list macro back to the rows, so a type
// cannot be present on one side alone. The checks after that pin down a few links and one count by
// hand, as literals that do not follow the table when it is edited.
TEST(QosPolicyTablesB, EveryTypeMatchesItsTable)
{
    // Each row is checked on its own, and the position in the table plays no part here; the order
    // matters only to the comparison with the list further down.
    for (const Row &row : kQosRowsB) checkRow(row);
    // The list macro calls QOS_TABLE_B_NAME once per type; SHAPE is ignored, and T is pasted to
    // _get_typecode to form the accessor call. The name is read from the TypeCode and not made
    // from the macro argument, so a TypeCode that carries another type's name shows up as a
    // mismatch. Every expansion ends in a comma, which an array initializer allows after its last
    // element.
    const char *listed[] = {DDS_Monitoring_QOS_POLICY_TYPES_B(QOS_TABLE_B_NAME)};
    expectListAndTable(listed, sizeof(listed) / sizeof(listed[0]), kQosRowsB, sizeof(kQosRowsB) / sizeof(kQosRowsB[0]));
    // A count written by hand, independent of the row. If a member were dropped from both the type
    // and its row, the row check would still agree with itself, but this line would fail. The row
    // runs from participant_liveliness_lease_duration as the 1st member to request_types_filter as
    // the 58th, so adding a member means changing the type, the row and this number together.
    EXPECT_EQ(DDS_Monitoring_DiscoveryConfigQosPolicy_get_typecode()->memberCount, 58u);
    /* The structure members take the TypeCodes of their types. */
    const ORXCdrTypeCode *event = DDS_Monitoring_EventQosPolicy_get_typecode();
    // members is indexed from 0 in declaration order, so members[0] is thread, ahead of
    // initial_count and max_count. The comparison is by address: the member has to point at the
    // very TypeCode the accessor returns, and an equal-looking copy would not do.
    EXPECT_EQ(event->members[0].type, DDS_Monitoring_ThreadSettings_t_get_typecode());
    const ORXCdrTypeCode *dispatch = DDS_Monitoring_TopicQueryDispatchQosPolicy_get_typecode();
    // Index 1 is publication_period, because enable comes first in the row. Moving a member in
    // TopicQueryDispatchQosPolicy shifts these indexes, so the checks by position have to be moved
    // along with the row.
    EXPECT_EQ(dispatch->members[1].type, DDS_Monitoring_Duration_t_get_typecode());
    const ORXCdrTypeCode *mask = DDS_Monitoring_TransportBuiltinKindMask_get_typecode();
    // TransportBuiltinKindMask is an alias whose row body is the bare type "long". Its TypeCode
    // therefore has no members to look at, and the aliased type is reached through contentType,
    // which has to be the shared primitive DDS_g_tc_long itself.
    EXPECT_EQ(mask->contentType, &DDS_g_tc_long);
    // The policy must refer to the alias and not go straight to the long beneath it. Both describe
    // the same 32-bit value, but skipping the alias would lose the name TransportBuiltinKindMask
    // from the type description.
    EXPECT_EQ(DDS_Monitoring_TransportBuiltinQosPolicy_get_typecode()->members[0].type, mask);
}

// The same two-way check for the aggregates: the rows against the TypeCodes, then the
// DDS_Monitoring_QOS_TYPES list against the rows. The aggregates have their own list macro and
// table, so a policy added for one of them needs a row in a policy table as well as a new member
// in the aggregate's row.
TEST(QosAggregateTables, EveryAggregateMatchesItsTable)
{
    for (const Row &row : kQosAggregateRows) checkRow(row);
    // This reuses the macro of the policy list, which works because both list macros hand over the
    // same two arguments. The array is local to the test, so its name does not clash with the one
    // in the test above.
    const char *listed[] = {DDS_Monitoring_QOS_TYPES(QOS_TABLE_B_NAME)};
    expectListAndTable(listed, sizeof(listed) / sizeof(listed[0]), kQosAggregateRows,
                       sizeof(kQosAggregateRows) / sizeof(kQosAggregateRows[0]));
}

// Follows a dotted path of member names from an aggregate down to a nested member and returns the
// id of the last one. Each call resolves one name and recurses into that member's type with the
// rest of the path. For "protocol.rtps_reliable_writer.max_send_window_Size" the first dot is at
// 8, so the next call starts at offset 9 with "rtps_reliable_writer.max_send_window_Size", and the
// third call finds no dot and returns the id.
uint32_t memberIdOf(const ORXCdrTypeCode *tc, const char *path)
{
    const std::string p = path;
    const size_t dot = p.find('.');
    // With no dot left, find gives npos and substr(0, npos) yields the whole string, so the last
    // name needs no separate branch here. For "resource_limits.contentfilter_property_max_length"
    // the dot is at 15 and head becomes "resource_limits".
    const std::string head = p.substr(0, dot);
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        if (head != tc->members[i].name) continue;
        // The recursion passes a pointer into the caller's own characters and not into p, which is
        // a copy that lives only for this call. Adding 1 steps over the dot. Ids of the members on
        // the way are never returned, only that of the final name.
        return dot == std::string::npos ? tc->members[i].id : memberIdOf(tc->members[i].type, path + dot + 1);
    }
    // ADD_FAILURE is used because the fatal Google Test macros return without a value and so
    // cannot stand in a function that returns an id. In a nested call path is only the remaining
    // tail, such as "max_send_window_Size", so the message names the step that failed.
    ADD_FAILURE() << "no member " << path;
    // 0 only satisfies the return type; the failure has already been recorded. None of the
    // expected ids below is 0, so the comparison in the caller fails as well.
    return 0;
}

/* The ids named for the policies, reached through the aggregates that hold
 * them; a member keeps the id of its name in every type. */
TEST(QosAggregateTables, MemberIdsAreTheHashesOfTheNamesWhereverTheyFall)
{
    struct Case {
        // Holds the accessor itself and not its result, so the TypeCode is fetched inside the
        // loop, where the trace for the case is already in place.
        ORXCdrTypeCode *(*typeCode)();
        const char *path;
        uint32_t id;
    };
    // The repeated ids are the point of the table. 0x004C604C is reached by two routes that end in
    // the same RtpsReliableWriterProtocol_t. 0x089633E1 belongs to instance_replacement in two
    // unrelated policies, where the reader's member is a structure and the writer's an
    // enumeration. 0x0F95F717 comes through ReliabilityQosPolicy from both DataReaderQos and
    // TopicQos. If either route of a pair gave another id, the name would not be the only thing
    // that decides it.
    const Case cases[] = {
        {&DDS_Monitoring_DataWriterQos_get_typecode, "protocol.rtps_reliable_writer.max_send_window_Size", 0x004C604Cu},
        {&DDS_Monitoring_DomainParticipantQos_get_typecode, "discovery_config.publication_writer.max_send_window_Size",
         0x004C604Cu},
        {&DDS_Monitoring_DomainParticipantQos_get_typecode, "resource_limits.contentfilter_property_max_length",
         0x06FAAF38u},
        {&DDS_Monitoring_DataReaderQos_get_typecode, "reader_resource_limits.instance_replacement", 0x089633E1u},
        {&DDS_Monitoring_DataWriterQos_get_typecode, "writer_resource_limits.instance_replacement", 0x089633E1u},
        {&DDS_Monitoring_DataReaderQos_get_typecode, "reliability.acknowledgementKind", 0x0F95F717u},
        {&DDS_Monitoring_TopicQos_get_typecode, "reliability.acknowledgementKind", 0x0F95F717u},
    };
    for (const Case &c : cases) {
        // Adds the full path to any failure within this iteration. Without it a failure would show
        // two numbers, and for a repeated id it would not be clear which route had gone wrong.
        SCOPED_TRACE(c.path);
        // Checks the id stored in the TypeCode against the literal. The next check runs hashedId
        // against the same literal, so the stored id, the computed id and the written number all
        // have to agree, and a change to the hashing cannot pass by altering the first two
        // together.
        EXPECT_EQ(memberIdOf(c.typeCode(), c.path), c.id);
        // Only the part after the last dot is hashed, since the id depends on the member's own
        // name and not on the path to it. strrchr gives null for a string without a dot, so each
        // path in cases needs at least one; a member directly in an aggregate would need its name
        // handled differently here.
        EXPECT_EQ(hashedId(strrchr(c.path, '.') + 1), c.id);
    }
}

} // namespace

// Defined outside the unnamed namespace so that it has external linkage, while the arrays it
// points to stay private to this file. Other code reaches the policy rows and their settings
// through this function only.
const typetables::Table &typetables::qosPolicyTableB()
{
    // A local static, so the returned reference stays valid until the program ends. The lengths
    // are stored beside the pointers because a pointer no longer tells how many rows it leads to,
    // and since they come from sizeof, a new row is counted without any edit here.
    static const Table table = {kQosRowsB, sizeof(kQosRowsB) / sizeof(kQosRowsB[0]), kQosSettingsB,
                                sizeof(kQosSettingsB) / sizeof(kQosSettingsB[0])};
    return table;
}

// Hands out the aggregate rows separately from the policy rows, in the same Table form, so that a
// caller can treat both alike.
const typetables::Table &typetables::qosAggregateTable()
{
    // The aggregates have no settings entries: the null pointer goes with a count of 0, so a loop
    // bounded by the count never touches it. An aggregate that needed settings other than 2 and 0
    // would need an array here like the one for the policies.
    static const Table table = {kQosAggregateRows, sizeof(kQosAggregateRows) / sizeof(kQosAggregateRows[0]), nullptr,
                                0};
    return table;
}
