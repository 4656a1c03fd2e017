/* The TypeCodes of the QoS policy types from user data to the
 * participant's resource limits against their tables (TypeTableSupport.h
 * says what a row checks), the member ids worth naming, and how the
 * members refer to the TypeCodes of their types. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "monitoring/dataModel/TypeTableSupport.h"

namespace {

using namespace typetables;

// clang-format off
const Row kQosRowsA[] = {
    /* Basic policies */
    {"PresentationQosPolicyAccessScopeKind", Ext::NONE, Ids::NONE,
     "INSTANCE_PRESENTATION_QOS=0, TOPIC_PRESENTATION_QOS=1, GROUP_PRESENTATION_QOS=2"},
    {"OwnershipQosPolicyKind", Ext::NONE, Ids::NONE, "SHARED_OWNERSHIP_QOS=0, EXCLUSIVE_OWNERSHIP_QOS=1"},
    {"LivelinessQosPolicyKind", Ext::NONE, Ids::NONE,
     "AUTOMATIC_LIVELINESS_QOS=0, MANUAL_BY_PARTICIPANT_LIVELINESS_QOS=1, "
     "MANUAL_BY_TOPIC_LIVELINESS_QOS=2"},
    {"ReliabilityQosPolicyKind", Ext::NONE, Ids::NONE, "BEST_EFFORT_RELIABILITY_QOS=0, RELIABLE_RELIABILITY_QOS=1"},
    {"ReliabilityQosPolicyAcknowledgmentModeKind", Ext::NONE, Ids::NONE,
     "PROTOCOL_ACKNOWLEDGEMENT_MODE=0, APPLICATION_AUTO_ACKNOWLEDGEMENT_MODE=1, "
     "APPLICATION_ORDERED_ACKNOWLEDGEMENT_MODE=2, APPLICATION_EXPLICIT_ACKNOWLEDGEMENT_MODE=3"},
    {"InstanceStateConsistencyKind", Ext::NONE, Ids::NONE,
     "NO_RECOVER_INSTANCE_STATE_CONSISTENCY=0, RECOVER_INSTANCE_STATE_CONSISTENCY=1"},
    {"OutOfOrderDeliveryKind", Ext::NONE, Ids::NONE,
     "DISALLOW_OUT_OF_ORDER_DELIVERY=0, DISALLOW_OUT_OF_ORDER_DELIVERY_PER_INSTANCE=1, "
     "ALLOW_OUT_OF_ORDER_DELIVERY=2"},
    {"DestinationOrderQosPolicyKind", Ext::NONE, Ids::NONE,
     "BY_RECEPTION_TIMESTAMP_DESTINATIONORDER_QOS=0, BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS=1"},
    {"DestinationOrderQosPolicyScopeKind", Ext::NONE, Ids::NONE,
     "INSTANCE_SCOPE_DESTINATIONORDER_QOS=0, TOPIC_SCOPE_DESTINATIONORDER_QOS=1"},
    {"HistoryQosPolicyKind", Ext::NONE, Ids::NONE, "KEEP_LAST_HISTORY_QOS=0, KEEP_ALL_HISTORY_QOS=1"},
    {"UserDataQosPolicy", Ext::APPENDABLE, Ids::HASHED, "sequence<uint8> value"},
    {"TopicDataQosPolicy", Ext::APPENDABLE, Ids::HASHED, "sequence<uint8> value"},
    {"GroupDataQosPolicy", Ext::APPENDABLE, Ids::HASHED, "sequence<uint8> value"},
    {"TransportPriorityQosPolicy", Ext::APPENDABLE, Ids::HASHED, "long value"},
    {"LifespanQosPolicy", Ext::APPENDABLE, Ids::HASHED, "Duration_t duration; boolean use_source_timestamp"},
    {"AllocationSettings_t", Ext::FINAL, Ids::HASHED, "long initial_count; long max_count; long incremental_count"},
    {"PresentationQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "PresentationQosPolicyAccessScopeKind access_scope; boolean coherent_access; boolean "
     "ordered_access; boolean drop_incomplete_coherent_set"},
    {"DeadlineQosPolicy", Ext::APPENDABLE, Ids::HASHED, "Duration_t period"},
    {"LatencyBudgetQosPolicy", Ext::APPENDABLE, Ids::HASHED, "Duration_t duration"},
    {"OwnershipQosPolicy", Ext::APPENDABLE, Ids::HASHED, "OwnershipQosPolicyKind kind"},
    {"OwnershipStrengthQosPolicy", Ext::APPENDABLE, Ids::HASHED, "long value"},
    {"LivelinessQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "LivelinessQosPolicyKind kind; Duration_t lease_duration; long assertions_per_lease_duration"},
    {"TimeBasedFilterQosPolicy", Ext::APPENDABLE, Ids::HASHED, "Duration_t minimum_separation"},
    {"PartitionQosPolicy", Ext::APPENDABLE, Ids::HASHED, "sequence<string> name"},
    {"ReliabilityQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "ReliabilityQosPolicyKind kind; Duration_t max_blocking_time; "
     "ReliabilityQosPolicyAcknowledgmentModeKind acknowledgementKind; InstanceStateConsistencyKind "
     "instance_state_consistency_kind; boolean exact_reliability_kind_match; OutOfOrderDeliveryKind "
     "out_of_order_delivery_kind"},
    {"DestinationOrderQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "DestinationOrderQosPolicyKind kind; DestinationOrderQosPolicyScopeKind scope; Duration_t "
     "source_timestamp_tolerance"},
    {"HistoryQosPolicy", Ext::APPENDABLE, Ids::HASHED, "HistoryQosPolicyKind kind; long depth"},
    /* Durability and persistent storage */
    {"DurabilityQosPolicyKind", Ext::NONE, Ids::NONE,
     "VOLATILE_DURABILITY_QOS=0, TRANSIENT_LOCAL_DURABILITY_QOS=1, TRANSIENT_DURABILITY_QOS=2, "
     "PERSISTENT_DURABILITY_QOS=3"},
    {"PersistentJournalKind", Ext::NONE, Ids::NONE,
     "DELETE_PERSISTENT_JOURNAL=0, TRUNCATE_PERSISTENT_JOURNAL=1, PERSIST_PERSISTENT_JOURNAL=2, "
     "MEMORY_PERSISTENT_JOURNAL=3, WAL_PERSISTENT_JOURNAL=4, OFF_PERSISTENT_JOURNAL=5"},
    {"PersistentSynchronizationKind", Ext::NONE, Ids::NONE,
     "NORMAL_PERSISTENT_SYNCHRONIZATION=0, FULL_PERSISTENT_SYNCHRONIZATION=1, "
     "OFF_PERSISTENT_SYNCHRONIZATION=2"},
    {"PersistentStorageSettings", Ext::APPENDABLE, Ids::HASHED,
     "boolean enable; string<255> file_name opt; string<255> trace_file_name opt; PersistentJournalKind "
     "journal_kind; PersistentSynchronizationKind synchronization_kind; boolean vacuum; boolean restore; "
     "AllocationSettings_t writer_instance_cache_allocation; AllocationSettings_t "
     "writer_sample_cache_allocation; boolean writer_memory_state; ulong reader_checkpoint_frequency"},
    {"DurabilityQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "DurabilityQosPolicyKind kind; boolean direct_communication; long writer_depth; "
     "PersistentStorageSettings storage_settings"},
    /* Resource, lifecycle, representation, tag and property policies */
    {"ResourceLimitsQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "long max_samples; long max_instances; long max_samples_per_instance; long initial_samples; long "
     "initial_instances; long instance_hash_buckets"},
    {"EntityFactoryQosPolicy", Ext::APPENDABLE, Ids::HASHED, "boolean autoenable_created_entities"},
    {"WriterDataLifecycleQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "boolean autodispose_unregistered_instances; Duration_t autopurge_unregistered_instances_delay; "
     "Duration_t autopurge_disposed_instances_delay"},
    {"ReaderDataLifecycleQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "Duration_t autopurge_nowriter_samples_delay; Duration_t autopurge_disposed_samples_delay; "
     "Duration_t autopurge_disposed_instances_delay; Duration_t autopurge_nowriter_instances_delay"},
    {"DurabilityServiceQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "Duration_t service_cleanup_delay; HistoryQosPolicyKind history_kind; long history_depth; long "
     "max_samples; long max_instances; long max_samples_per_instance"},
    {"DataRepresentationId_t", Ext::NONE, Ids::NONE, "short"},
    {"CompressionIdMask", Ext::NONE, Ids::NONE, "ulong"},
    {"CompressionSettings_t", Ext::FINAL, Ids::HASHED,
     "CompressionIdMask compression_ids; ulong writer_compression_level; long "
     "writer_compression_threshold"},
    {"DataRepresentationQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "sequence<DataRepresentationId_t> value; CompressionSettings_t compression_settings"},
    {"TypeConsistencyKind", Ext::NONE, Ids::NONE,
     "DISALLOW_TYPE_COERCION=0, ALLOW_TYPE_COERCION=1, AUTO_TYPE_COERCION=2"},
    {"TypeConsistencyEnforcementQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "TypeConsistencyKind kind; boolean ignore_sequence_bounds; boolean ignore_string_bounds; boolean "
     "ignore_member_names; boolean prevent_type_widening; boolean force_type_validation; boolean "
     "ignore_enum_literal_names"},
    {"Tag", Ext::APPENDABLE, Ids::HASHED, "string name; string value"},
    {"DataTagQosPolicy", Ext::APPENDABLE, Ids::HASHED, "sequence<Tag> tags"},
    {"PropertyQosPolicy", Ext::APPENDABLE, Ids::HASHED, "sequence<Property_t> value"},
    /* Thread settings, asynchronous publisher and availability */
    {"EndpointGroup_t", Ext::APPENDABLE, Ids::HASHED, "string role_name; long quorum"},
    {"ThreadSettingsKindMask", Ext::NONE, Ids::NONE, "ulong"},
    {"ThreadSettingsCpuRotationKind", Ext::NONE, Ids::NONE,
     "THREAD_SETTINGS_CPU_NO_ROTATION=0, THREAD_SETTINGS_CPU_RR_ROTATION=1"},
    {"ThreadSettings_t", Ext::APPENDABLE, Ids::HASHED,
     "ThreadSettingsKindMask mask; long priority; long stack_size; sequence<long,1024> cpu_list; "
     "ThreadSettingsCpuRotationKind cpu_rotation; long num_uses"},
    {"ThreadBlockingKind", Ext::NONE, Ids::NONE, "SEMAPHORE_BLOCKING_KIND=0, SPIN_BLOCKING_KIND=1"},
    {"AsynchronousPublisherQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "boolean disable_asynchronous_write; ThreadSettings_t thread; boolean disable_asynchronous_batch; "
     "ThreadSettings_t asynchronous_batch_thread; ThreadBlockingKind asynchronous_batch_blocking_kind; "
     "boolean disable_topic_query_publication; ThreadSettings_t topic_query_publication_thread"},
    {"AvailabilityQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "boolean enable_required_subscriptions; Duration_t max_data_availability_waiting_time; Duration_t "
     "max_endpoint_availability_waiting_time; sequence<EndpointGroup_t> required_matched_endpoint_groups"},
    /* Batch, database, reliable-protocol and resource-limit policies */
    {"BatchQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "boolean enable; long max_data_bytes; long max_meta_data_bytes; long max_samples; Duration_t "
     "max_flush_delay; Duration_t source_timestamp_resolution; boolean thread_safe_write"},
    {"DatabaseQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "ThreadSettings_t thread; Duration_t shutdown_timeout; Duration_t cleanup_period; Duration_t "
     "shutdown_cleanup_period; long initial_records; long max_skiplist_level; long "
     "table_allocation_block_size; long max_weak_references; long initial_weak_references"},
    {"RtpsReliableReaderProtocol_t", Ext::APPENDABLE, Ids::HASHED,
     "Duration_t min_heartbeat_response_delay; Duration_t max_heartbeat_response_delay; Duration_t "
     "heartbeat_suppression_duration; Duration_t nack_period; long receive_window_size; Duration_t "
     "round_trip_time; Duration_t app_ack_period; Duration_t min_app_ack_response_keep_duration; long "
     "samples_per_app_ack"},
    {"DataReaderProtocolQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "GUID_t virtual_guid; ulong rtps_object_id; boolean expects_inline_qos; boolean "
     "disable_positive_acks; boolean propagate_dispose_of_unregistered_instances; boolean "
     "propagate_unregister_of_disposed_instances; RtpsReliableReaderProtocol_t rtps_reliable_reader; "
     "boolean vendor_specific_entity; boolean meta_entity"},
    {"DataReaderInstanceRemovalKind", Ext::NONE, Ids::NONE,
     "NO_INSTANCE_REMOVAL=0, EMPTY_INSTANCE_REMOVAL=1, FULLY_PROCESSED_INSTANCE_REMOVAL=2, "
     "ANY_INSTANCE_REMOVAL=3"},
    {"DDS_DataReaderResourceLimitsInstanceReplacementSettings", Ext::APPENDABLE, Ids::HASHED,
     "DataReaderInstanceRemovalKind alive_instance_removal; DataReaderInstanceRemovalKind "
     "disposed_instance_removal; DataReaderInstanceRemovalKind no_writers_instance_removal"},
    {"DataReaderResourceLimitsQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "long max_remote_writers; long max_remote_writers_per_instance; long max_samples_per_remote_writer; "
     "long max_infos; long initial_remote_writers; long initial_remote_writers_per_instance; long "
     "initial_infos; long initial_outstanding_reads; long max_outstanding_reads; long "
     "max_samples_per_read; boolean disable_fragmentation_support; long max_fragmented_samples; long "
     "initial_fragmented_samples; long max_fragmented_samples_per_remote_writer; long "
     "max_fragments_per_sample; boolean dynamically_allocate_fragmented_samples; long "
     "max_total_instances; long max_remote_virtual_writers; long initial_remote_virtual_writers; long "
     "max_remote_virtual_writers_per_instance; long initial_remote_virtual_writers_per_instance; long "
     "max_remote_writers_per_sample; long max_query_condition_filters; long max_app_ack_response_length; "
     "boolean keep_minimum_state_for_instances; long initial_topic_queries; long max_topic_queries; "
     "AllocationSettings_t shmem_ref_transfer_mode_attached_segment_allocation; "
     "DDS_DataReaderResourceLimitsInstanceReplacementSettings instance_replacement; Duration_t "
     "autopurge_remote_not_alive_writer_delay; Duration_t autopurge_remote_virtual_writer_delay; boolean "
     "lazily_allocate_batch_resources"},
    {"RtpsReliableWriterProtocol_t", Ext::APPENDABLE, Ids::HASHED,
     "long low_watermark; long high_watermark; Duration_t heartbeat_period; Duration_t "
     "fast_heartbeat_period; Duration_t late_joiner_heartbeat_period; Duration_t "
     "virtual_heartbeat_period; long samples_per_virtual_heartbeat; long max_heartbeat_retries; boolean "
     "inactivate_nonprogressing_readers; long heartbeats_per_max_samples; Duration_t "
     "min_nack_response_delay; Duration_t max_nack_response_delay; Duration_t nack_suppression_duration; "
     "long max_bytes_per_nack_response; Duration_t disable_positive_acks_min_sample_keep_duration; "
     "Duration_t disable_positive_acks_max_sample_keep_duration; Duration_t "
     "disable_positive_acks_sample_min_separation; boolean "
     "disable_positive_acks_enable_adaptive_sample_keep_duration; boolean "
     "disable_positive_acks_enable_spin_wait; long "
     "disable_positive_acks_decrease_sample_keep_duration_factor; long "
     "disable_positive_acks_increase_sample_keep_duration_factor; long min_send_window_size; long "
     "max_send_window_Size; Duration_t send_window_update_period; long send_window_increase_factor; long "
     "send_window_decrease_factor; boolean enable_multicast_periodic_heartbeat; long "
     "multicast_resend_threshold; boolean disable_repair_piggyback_heartbeat"},
    {"DataWriterProtocolQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "GUID_t virtual_guid; ulong rtps_object_id; boolean push_on_write; boolean disable_positive_acks; "
     "boolean disable_inline_keyhash; boolean serialize_key_with_dispose; boolean "
     "propagate_app_ack_with_no_response; RtpsReliableWriterProtocol_t rtps_reliable_writer; "
     "SequenceNumber_t initial_virtual_sequence_number; boolean vendor_specific_entity; boolean "
     "meta_entity"},
    {"DataWriterResourceLimitsInstanceReplacementKind", Ext::NONE, Ids::NONE,
     "UNREGISTERED_INSTANCE_REPLACEMENT=0, ALIVE_INSTANCE_REPLACEMENT=1, "
     "DISPOSED_INSTANCE_REPLACEMENT=2, ALIVE_THEN_DISPOSED_INSTANCE_REPLACEMENT=3, "
     "DISPOSED_THEN_ALIVE_INSTANCE_REPLACEMENT=4, ALIVE_OR_DISPOSED_INSTANCE_REPLACEMENT=5"},
    {"DataWriterResourceLimitsQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "long initial_concurrent_blocking_threads; long max_concurrent_blocking_threads; long "
     "max_remote_reader_filters; long initial_batches; long max_batches; long cookie_max_length; "
     "DataWriterResourceLimitsInstanceReplacementKind instance_replacement; boolean "
     "replace_empty_instances; boolean autoregister_instances; long initial_virtual_writers; long "
     "max_virtual_writers; long max_remote_readers; long max_app_ack_remote_readers; long "
     "initial_active_topic_queries; long max_active_topic_queries; AllocationSettings_t "
     "writer_loaned_sample_allocation; boolean initialize_writer_loaned_sample; long "
     "initial_remote_readers"},
    {"DataWriterShmemRefTransferModeSettings", Ext::APPENDABLE, Ids::HASHED,
     "boolean enable_data_consistency_check; boolean initialize_data"},
    {"DataWriterTransferModeQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "DataWriterShmemRefTransferModeSettings shmem_ref_settings"},
    /* Discovery and participant resource limits */
    {"DiscoveryQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "sequence<string> enabled_transports; sequence<string> initial_peers; sequence<string> "
     "multicast_receive_addresses; long metatraffic_transport_priority; boolean accept_unknown_peers; "
     "boolean enable_endpoint_discovery"},
    {"DomainParticipantProtocolQosPolicy", Ext::APPENDABLE, Ids::HASHED, "boolean vendor_specific_entity"},
    {"DomainParticipantResourceLimitsIgnoredEntityReplacementKind", Ext::NONE, Ids::NONE,
     "NO_REPLACEMENT_IGNORED_ENTITY_REPLACEMENT=0, NOT_ALIVE_FIRST_IGNORED_ENTITY_REPLACEMENT=1"},
    {"DomainParticipantResourceLimitsQosPolicy", Ext::APPENDABLE, Ids::HASHED,
     "AllocationSettings_t local_writer_allocation; AllocationSettings_t local_reader_allocation; "
     "AllocationSettings_t local_publisher_allocation; AllocationSettings_t local_subscriber_allocation; "
     "AllocationSettings_t local_topic_allocation; AllocationSettings_t remote_writer_allocation; "
     "AllocationSettings_t remote_reader_allocation; AllocationSettings_t remote_participant_allocation; "
     "AllocationSettings_t matching_writer_reader_pair_allocation; AllocationSettings_t "
     "matching_reader_writer_pair_allocation; AllocationSettings_t ignored_entity_allocation; "
     "AllocationSettings_t content_filtered_topic_allocation; AllocationSettings_t "
     "content_filter_allocation; AllocationSettings_t read_condition_allocation; AllocationSettings_t "
     "query_condition_allocation; AllocationSettings_t outstanding_asynchronous_sample_allocation; "
     "AllocationSettings_t flow_controller_allocation; long local_writer_hash_buckets; long "
     "local_reader_hash_buckets; long local_publisher_hash_buckets; long local_subscriber_hash_buckets; "
     "long local_topic_hash_buckets; long remote_writer_hash_buckets; long remote_reader_hash_buckets; "
     "long remote_participant_hash_buckets; long matching_writer_reader_pair_hash_buckets; long "
     "matching_reader_writer_pair_hash_buckets; long ignored_entity_hash_buckets; long "
     "content_filtered_topic_hash_buckets; long content_filter_hash_buckets; long "
     "flow_controller_hash_buckets; long max_gather_destinations; long participant_user_data_max_length; "
     "long inter_participant_data_max_length; long topic_data_max_length; long "
     "publisher_group_data_max_length; long subscriber_group_data_max_length; long "
     "writer_user_data_max_length; long reader_user_data_max_length; long max_partitions; long "
     "max_partition_cumulative_characters; boolean default_partition_matches_all; boolean "
     "allow_no_partitions; long type_code_max_serialized_length; long type_object_max_serialized_length; "
     "long serialized_type_object_dynamic_allocation_threshold; long "
     "type_object_max_deserialized_length; long deserialized_type_object_dynamic_allocation_threshold; "
     "long contentfilter_property_max_length; long channel_seq_max_length; long "
     "channel_filter_expression_max_length; long participant_property_list_max_length; long "
     "participant_property_string_max_length; long writer_property_list_max_length; long "
     "writer_property_string_max_length; long reader_property_list_max_length; long "
     "reader_property_string_max_length; long plugin_info_parameter_max_length; long "
     "max_endpoint_groups; long max_endpoint_group_cumulative_characters; long "
     "transport_info_list_max_length; DomainParticipantResourceLimitsIgnoredEntityReplacementKind "
     "ignored_entity_replacement_kind; AllocationSettings_t remote_topic_query_allocation; long "
     "remote_topic_query_hash_buckets; long writer_data_tag_list_max_length; long "
     "writer_data_tag_string_max_length; long reader_data_tag_list_max_length; long "
     "reader_data_tag_string_max_length; ulong shmem_ref_transfer_mode_max_segments"},
};

/* Every policy structure of these groups has the further settings 1 and
 * 1; the nested settings, the allocation, compression and thread records,
 * the tag and the endpoint group keep 2 and 0. */
const TypeSettings kQosSettingsA[] = {
    {"UserDataQosPolicy", 1, 1}, {"TopicDataQosPolicy", 1, 1}, {"GroupDataQosPolicy", 1, 1},
    {"TransportPriorityQosPolicy", 1, 1}, {"LifespanQosPolicy", 1, 1}, {"PresentationQosPolicy", 1, 1},
    {"DeadlineQosPolicy", 1, 1}, {"LatencyBudgetQosPolicy", 1, 1}, {"OwnershipQosPolicy", 1, 1},
    {"OwnershipStrengthQosPolicy", 1, 1}, {"LivelinessQosPolicy", 1, 1}, {"TimeBasedFilterQosPolicy", 1, 1},
    {"PartitionQosPolicy", 1, 1}, {"ReliabilityQosPolicy", 1, 1}, {"DestinationOrderQosPolicy", 1, 1},
    {"HistoryQosPolicy", 1, 1},
    {"DurabilityQosPolicy", 1, 1},
    {"ResourceLimitsQosPolicy", 1, 1}, {"EntityFactoryQosPolicy", 1, 1}, {"WriterDataLifecycleQosPolicy", 1, 1},
    {"ReaderDataLifecycleQosPolicy", 1, 1}, {"DurabilityServiceQosPolicy", 1, 1},
    {"DataRepresentationQosPolicy", 1, 1}, {"TypeConsistencyEnforcementQosPolicy", 1, 1},
    {"DataTagQosPolicy", 1, 1}, {"PropertyQosPolicy", 1, 1},
    {"AsynchronousPublisherQosPolicy", 1, 1}, {"AvailabilityQosPolicy", 1, 1},
    {"BatchQosPolicy", 1, 1}, {"DatabaseQosPolicy", 1, 1}, {"DataReaderProtocolQosPolicy", 1, 1},
    {"DataReaderResourceLimitsQosPolicy", 1, 1}, {"DataWriterProtocolQosPolicy", 1, 1},
    {"DataWriterResourceLimitsQosPolicy", 1, 1}, {"DataWriterTransferModeQosPolicy", 1, 1},
    {"DiscoveryQosPolicy", 1, 1}, {"DomainParticipantProtocolQosPolicy", 1, 1},
    {"DomainParticipantResourceLimitsQosPolicy", 1, 1},
};
// clang-format on

TEST(QosPolicyTablesA, EveryTypeMatchesItsTable)
{
    // checkRow gets one row at a time, so the order of the table does not matter to this test. A
    // row that is missing cannot be noticed here, because only types that have a row are looked
    // at; the next test covers that side.
    for (const Row &row : kQosRowsA) checkRow(row);
}

/* The list of these groups and the table name the same types. */
TEST(QosPolicyTablesA, TheTableHasARowForEveryListedType)
{
// The list macro passes a shape and a type identifier; the shape is not needed, and the identifier
// is pasted to _get_typecode to form a call. The name is taken from the TypeCode at run time
// instead of being made from T with the # operator, so the check also covers the name that the
// TypeCode really carries.
#define QOS_POLICY_A_NAME(SHAPE, T) T##_get_typecode()->name,
    // Expands to one string per listed type, in the order of the list. The comma after the last
    // one is legal in an array initializer, and the compiler takes the array's length from the
    // expansion, so a type added to the list is counted at once and then has to be given a row.
    // The macro is undefined straight afterwards because nothing else needs it.
    const char *listed[] = {DDS_Monitoring_QOS_POLICY_TYPES_A(QOS_POLICY_A_NAME)};
#undef QOS_POLICY_A_NAME
    // Has to be an ASSERT, since the loop below indexes both arrays with one counter that is
    // bounded by the list alone. With one listed type more than there are rows, the last step
    // would read beyond kQosRowsA. A failure here ends the test, and the cause is then usually a
    // type added to the list without a row or the other way round.
    ASSERT_EQ(sizeof(listed) / sizeof(listed[0]), sizeof(kQosRowsA) / sizeof(kQosRowsA[0]));
    // Goes position by position, so a new row has to be put at the same place as its type in the
    // list macro and not merely at the end of its group. A row that is one place off makes each
    // entry between the two places fail, which shows the range that has shifted.
    for (size_t i = 0; i < sizeof(listed) / sizeof(listed[0]); ++i) {
        // Both sides are brought to the qualified name: the TypeCode holds it already, and
        // fullName makes it from the short name of the row. EXPECT_EQ on two plain char pointers
        // would compare addresses, hence the std::string on the left.
        EXPECT_EQ(std::string(listed[i]), fullName(kQosRowsA[i].name)) << "in the order of the list";
    }
}

// Finds a member of one structure by its exact name and returns the id stored for it. It looks at
// a single level only: the name is compared as a whole, so a dotted path is not taken apart and
// would end in the failure below.
uint32_t qosMemberId(const ORXCdrTypeCode *tc, const char *member)
{
    // A linear search from the first member, bounded by the TypeCode's own memberCount. Member
    // names within a structure are unique in IDL, so the first match is the only one.
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        // strcmp takes case into account, and that matters for these names: asking for
        // "max_send_window_size" would not find "max_send_window_Size". A search that ignored case
        // would hide the very spelling the tests below depend on.
        if (strcmp(tc->members[i].name, member) == 0) return tc->members[i].id;
    }
    // Records the failure and lets the function go on, as a fatal assertion may only be used where
    // the function returns void. It is also what keeps the EXPECT_NE below honest: a missing
    // member yields 0, which differs from the expected id and would pass without this report.
    ADD_FAILURE() << "no member " << member;
    return 0;
}

// Pins the ids of a few members whose names are spelt in an unusual way or shared between types.
// Under DDS-XTypes a hashed id comes from the MD5 of the member name, cut to 28 bits, which is why
// each expected value starts with a 0 digit. Changing as little as the case of one letter in a
// name gives another id, and peers that still use the old one would no longer match the member.
TEST(QosPolicyTablesA, MemberIdsAreTheHashesOfTheNamesAsSpelt)
{
    // The capital S is part of the name, and the hash is taken over exactly these characters.
    // Bringing the name into line with its neighbours would change the id and so the type as
    // others see it, although the code would still compile.
    EXPECT_EQ(qosMemberId(DDS_Monitoring_RtpsReliableWriterProtocol_t_get_typecode(), "max_send_window_Size"),
              0x004C604Cu);
    // The member just before it in the structure is written in lower case throughout and has an id
    // of its own. This guards against a lookup or an id table that is off by one and gives both
    // neighbours the same value.
    EXPECT_NE(qosMemberId(DDS_Monitoring_RtpsReliableWriterProtocol_t_get_typecode(), "min_send_window_size"),
              0x004C604Cu);
    // The name has contentfilter as one word, while other members of the same structure write
    // content_filter, as in content_filter_allocation and content_filter_hash_buckets. The extra
    // underscore would lead to another hash, so the literal fixes the spelling as it stands.
    EXPECT_EQ(qosMemberId(DDS_Monitoring_DomainParticipantResourceLimitsQosPolicy_get_typecode(),
                          "contentfilter_property_max_length"),
              0x06FAAF38u);
    /* The same name, the same id, whatever the member's type. */
    EXPECT_EQ(qosMemberId(DDS_Monitoring_DataReaderResourceLimitsQosPolicy_get_typecode(), "instance_replacement"),
              0x089633E1u);
    // In the reader's policy this member is the structure
    // DDS_DataReaderResourceLimitsInstanceReplacementSettings, here it is the enumeration
    // DataWriterResourceLimitsInstanceReplacementKind. The ids are equal all the same, because
    // neither the member's type nor the structure around it enters the hash. Ids therefore have to
    // be unique only within one structure.
    EXPECT_EQ(qosMemberId(DDS_Monitoring_DataWriterResourceLimitsQosPolicy_get_typecode(), "instance_replacement"),
              0x089633E1u);
    // The member is in mixed case and has an e after the g, whereas its type,
    // ReliabilityQosPolicyAcknowledgmentModeKind, has none. Only the member's own spelling counts
    // for the id, so the type name cannot be used as a guide to it.
    EXPECT_EQ(qosMemberId(DDS_Monitoring_ReliabilityQosPolicy_get_typecode(), "acknowledgementKind"), 0x0F95F717u);
    // The type's own name begins with DDS_, so the prefix shows up twice: once in the accessor as
    // DDS_Monitoring_DDS_, and once in the qualified name after "DDS::Monitoring::". Its row and
    // the member that uses it keep the DDS_ as well. EXPECT_STREQ compares the characters, which
    // EXPECT_EQ on two char pointers would not do.
    EXPECT_STREQ(DDS_Monitoring_DDS_DataReaderResourceLimitsInstanceReplacementSettings_get_typecode()->name,
                 "DDS::Monitoring::DDS_DataReaderResourceLimitsInstanceReplacementSettings");
}

// The comparisons here are by address. A member has to point at the one TypeCode that the accessor
// of its type returns, or at the shared primitive, so that whoever walks from a policy into its
// members arrives at the same objects as someone who asks for the types directly. The samples
// cover sequences, enumerations, aliases, bounded strings and nested structures.
TEST(QosPolicyTablesA, MembersReferToTheTypeCodesOfTheirTypes)
{
    const ORXCdrTypeCode *data = DDS_Monitoring_UserDataQosPolicy_get_typecode();
    // It takes two steps to reach the element: the member's type is the TypeCode of the sequence,
    // and contentType of that sequence is the type of its elements. The two 8-bit types have
    // TypeCodes of their own, so the size alone would not tell them apart, but the address does.
    EXPECT_EQ(data->members[0].type->contentType, &DDS_g_tc_uint8) << "uint8, not octet";
    // The access information belongs to the sequence and not to its element, so it is read from
    // the member's type without going on to contentType. The address has to be that of the
    // DDS_g_sai_seq object itself.
    EXPECT_EQ(data->members[0].type->sampleAccessInfo, &DDS_g_sai_seq);
    const ORXCdrTypeCode *service = DDS_Monitoring_DurabilityServiceQosPolicy_get_typecode();
    // Index 1 is history_kind, after service_cleanup_delay. DurabilityServiceQosPolicy has no
    // enumeration of its own for it but shares HistoryQosPolicyKind with HistoryQosPolicy, so a
    // change to that enumeration reaches both policies.
    EXPECT_EQ(service->members[1].type, DDS_Monitoring_HistoryQosPolicyKind_get_typecode());
    const ORXCdrTypeCode *property = DDS_Monitoring_PropertyQosPolicy_get_typecode();
    // The element type Property_t has no row in this table, yet the sequence must still lead to
    // its accessor's TypeCode. This check ties the policy to a type that the row loop above never
    // visits as a row.
    EXPECT_EQ(property->members[0].type->contentType, DDS_Monitoring_Property_t_get_typecode());
    const ORXCdrTypeCode *representation = DDS_Monitoring_DataRepresentationQosPolicy_get_typecode();
    // The element has to be the alias DataRepresentationId_t and not the short it stands for.
    // Pointing at the short would describe the same bytes but drop the alias from the type, and
    // this comparison would fail.
    EXPECT_EQ(representation->members[0].type->contentType, DDS_Monitoring_DataRepresentationId_t_get_typecode());
    const ORXCdrTypeCode *thread = DDS_Monitoring_ThreadSettings_t_get_typecode();
    // cpu_list is the fourth member, after mask, priority and stack_size, hence index 3. Its
    // elements are the plain primitive long, so the address to expect is the shared DDS_g_tc_long
    // and not the result of an accessor.
    EXPECT_EQ(thread->members[3].type->contentType, &DDS_g_tc_long);
    // For a sequence, length is the bound on the number of elements and not a size in bytes: the
    // row says sequence<long,1024>, which is up to 1024 entries of 4 bytes each, or 4096 bytes of
    // elements.
    EXPECT_EQ(thread->members[3].type->length, 1024u);
    const ORXCdrTypeCode *storage = DDS_Monitoring_PersistentStorageSettings_get_typecode();
    // file_name and trace_file_name, at 1 and 2 after enable, are both string<255>. The bound sits
    // on the TypeCode of the string, as it does for a sequence, so it is read through the member's
    // type. Checking the two separately shows that neither has fallen back to an unbounded string.
    EXPECT_EQ(storage->members[1].type->length, 255u);
    EXPECT_EQ(storage->members[2].type->length, 255u);
    // Uses the TypeCode fetched above for cpu_list, so the thread member of DatabaseQosPolicy is
    // shown to lead to the same ThreadSettings_t whose sequence bound was just checked, and not to
    // a second description of it.
    EXPECT_EQ(DDS_Monitoring_DatabaseQosPolicy_get_typecode()->members[0].type, thread);
    const ORXCdrTypeCode *limits = DDS_Monitoring_DomainParticipantResourceLimitsQosPolicy_get_typecode();
    // The number is written by hand and does not follow the row, so a member lost from both the
    // type and the table still shows up. It is an ASSERT because a fixed index, 48, is read
    // further down, and that needs at least 49 members to be there.
    ASSERT_EQ(limits->memberCount, 69u);
    // The first 17 members, 0 to 16, are all AllocationSettings_t, and the hash bucket counts
    // follow from 17 on. The first one stands for the group here; the row check covers the rest.
    EXPECT_EQ(limits->members[0].type, DDS_Monitoring_AllocationSettings_t_get_typecode());
    // Position and count together show where a change was made. Counting from 0, the 17
    // allocations end at 16, the 14 hash bucket counts at 30, and
    // contentfilter_property_max_length falls on 48. A member put in before it moves this index
    // and the count; one added after it changes only the count.
    EXPECT_STREQ(limits->members[48].name, "contentfilter_property_max_length");
}

} // namespace

// The definition stands outside the unnamed namespace so that other files can link to it, while
// kQosRowsA and kQosSettingsA have internal linkage and can be reached only through the Table
// returned here.
const typetables::Table &typetables::qosPolicyTableA()
{
    // The table is built once and lives until the program ends, so callers may keep the reference.
    // Rows and settings each have their own count because they do not run in parallel:
    // enumerations, aliases and the nested records have a row but no settings entry, so an entry
    // has to be matched to its row by name and not by index.
    static const Table table = {kQosRowsA, sizeof(kQosRowsA) / sizeof(kQosRowsA[0]), kQosSettingsA,
                                sizeof(kQosSettingsA) / sizeof(kQosSettingsA[0])};
    return table;
}
