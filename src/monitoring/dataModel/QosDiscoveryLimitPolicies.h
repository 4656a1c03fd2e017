/* The participant's discovery, protocol and resource-limit QoS policies of
 * the monitoring data model, with the ignored-entity replacement kind.
 *
 * Members are numbered by the hashed member names; every structure is
 * appendable. DiscoveryQosPolicy holds its enabled transports, initial
 * peers and multicast receive addresses in three DDS_StringSeq of
 * unbounded strings, the only memory a type here owns; every other member
 * starts at zero. Member 49 of DomainParticipantResourceLimitsQosPolicy is
 * spelt `contentfilter_property_max_length`. See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_QosDiscoveryLimitPolicies_h
#define monitoring_dataModel_QosDiscoveryLimitPolicies_h

#include "monitoring/dataModel/QosBasicPolicies.h"

// clang-format off
#define DDS_Monitoring_DiscoveryQosPolicy_MEMBERS(M)                                                                   \
    M(STRSEQ, enabled_transports, DDS_StringSeq, _, 0)                                                                 \
    M(STRSEQ, initial_peers, DDS_StringSeq, _, 0)                                                                      \
    M(STRSEQ, multicast_receive_addresses, DDS_StringSeq, _, 0)                                                        \
    DDS_MONITORING_LONG(M, metatraffic_transport_priority)                                                             \
    DDS_MONITORING_BOOLEAN(M, accept_unknown_peers)                                                                    \
    DDS_MONITORING_BOOLEAN(M, enable_endpoint_discovery)
DDS_MONITORING_STRUCT(DiscoveryQosPolicy)

#define DDS_Monitoring_DomainParticipantProtocolQosPolicy_MEMBERS(M) DDS_MONITORING_BOOLEAN(M, vendor_specific_entity)
DDS_MONITORING_STRUCT(DomainParticipantProtocolQosPolicy)

#define DDS_Monitoring_DomainParticipantResourceLimitsIgnoredEntityReplacementKind_ENUMERATORS(E)                      \
    E(DDS_Monitoring_NO_REPLACEMENT_IGNORED_ENTITY_REPLACEMENT, NO_REPLACEMENT_IGNORED_ENTITY_REPLACEMENT, 0)          \
    E(DDS_Monitoring_NOT_ALIVE_FIRST_IGNORED_ENTITY_REPLACEMENT, NOT_ALIVE_FIRST_IGNORED_ENTITY_REPLACEMENT, 1)
DDS_MONITORING_ENUM(DomainParticipantResourceLimitsIgnoredEntityReplacementKind)

#define DDS_Monitoring_DomainParticipantResourceLimitsQosPolicy_MEMBERS(M)                                             \
    DDS_MONITORING_ALLOCATION(M, local_writer_allocation)                                                              \
    DDS_MONITORING_ALLOCATION(M, local_reader_allocation)                                                              \
    DDS_MONITORING_ALLOCATION(M, local_publisher_allocation)                                                           \
    DDS_MONITORING_ALLOCATION(M, local_subscriber_allocation)                                                          \
    DDS_MONITORING_ALLOCATION(M, local_topic_allocation)                                                               \
    DDS_MONITORING_ALLOCATION(M, remote_writer_allocation)                                                             \
    DDS_MONITORING_ALLOCATION(M, remote_reader_allocation)                                                             \
    DDS_MONITORING_ALLOCATION(M, remote_participant_allocation)                                                        \
    DDS_MONITORING_ALLOCATION(M, matching_writer_reader_pair_allocation)                                               \
    DDS_MONITORING_ALLOCATION(M, matching_reader_writer_pair_allocation)                                               \
    DDS_MONITORING_ALLOCATION(M, ignored_entity_allocation)                                                            \
    DDS_MONITORING_ALLOCATION(M, content_filtered_topic_allocation)                                                    \
    DDS_MONITORING_ALLOCATION(M, content_filter_allocation)                                                            \
    DDS_MONITORING_ALLOCATION(M, read_condition_allocation)                                                            \
    DDS_MONITORING_ALLOCATION(M, query_condition_allocation)                                                           \
    DDS_MONITORING_ALLOCATION(M, outstanding_asynchronous_sample_allocation)                                           \
    DDS_MONITORING_ALLOCATION(M, flow_controller_allocation)                                                           \
    DDS_MONITORING_LONG(M, local_writer_hash_buckets)                                                                  \
    DDS_MONITORING_LONG(M, local_reader_hash_buckets)                                                                  \
    DDS_MONITORING_LONG(M, local_publisher_hash_buckets)                                                               \
    DDS_MONITORING_LONG(M, local_subscriber_hash_buckets)                                                              \
    DDS_MONITORING_LONG(M, local_topic_hash_buckets)                                                                   \
    DDS_MONITORING_LONG(M, remote_writer_hash_buckets)                                                                 \
    DDS_MONITORING_LONG(M, remote_reader_hash_buckets)                                                                 \
    DDS_MONITORING_LONG(M, remote_participant_hash_buckets)                                                            \
    DDS_MONITORING_LONG(M, matching_writer_reader_pair_hash_buckets)                                                   \
    DDS_MONITORING_LONG(M, matching_reader_writer_pair_hash_buckets)                                                   \
    DDS_MONITORING_LONG(M, ignored_entity_hash_buckets)                                                                \
    DDS_MONITORING_LONG(M, content_filtered_topic_hash_buckets)                                                        \
    DDS_MONITORING_LONG(M, content_filter_hash_buckets)                                                                \
    DDS_MONITORING_LONG(M, flow_controller_hash_buckets)                                                               \
    DDS_MONITORING_LONG(M, max_gather_destinations)                                                                    \
    DDS_MONITORING_LONG(M, participant_user_data_max_length)                                                           \
    DDS_MONITORING_LONG(M, inter_participant_data_max_length)                                                          \
    DDS_MONITORING_LONG(M, topic_data_max_length)                                                                      \
    DDS_MONITORING_LONG(M, publisher_group_data_max_length)                                                            \
    DDS_MONITORING_LONG(M, subscriber_group_data_max_length)                                                           \
    DDS_MONITORING_LONG(M, writer_user_data_max_length)                                                                \
    DDS_MONITORING_LONG(M, reader_user_data_max_length)                                                                \
    DDS_MONITORING_LONG(M, max_partitions)                                                                             \
    DDS_MONITORING_LONG(M, max_partition_cumulative_characters)                                                        \
    DDS_MONITORING_BOOLEAN(M, default_partition_matches_all)                                                           \
    DDS_MONITORING_BOOLEAN(M, allow_no_partitions)                                                                     \
    DDS_MONITORING_LONG(M, type_code_max_serialized_length)                                                            \
    DDS_MONITORING_LONG(M, type_object_max_serialized_length)                                                          \
    DDS_MONITORING_LONG(M, serialized_type_object_dynamic_allocation_threshold)                                        \
    DDS_MONITORING_LONG(M, type_object_max_deserialized_length)                                                        \
    DDS_MONITORING_LONG(M, deserialized_type_object_dynamic_allocation_threshold)                                      \
    DDS_MONITORING_LONG(M, contentfilter_property_max_length)                                                          \
    DDS_MONITORING_LONG(M, channel_seq_max_length)                                                                     \
    DDS_MONITORING_LONG(M, channel_filter_expression_max_length)                                                       \
    DDS_MONITORING_LONG(M, participant_property_list_max_length)                                                       \
    DDS_MONITORING_LONG(M, participant_property_string_max_length)                                                     \
    DDS_MONITORING_LONG(M, writer_property_list_max_length)                                                            \
    DDS_MONITORING_LONG(M, writer_property_string_max_length)                                                          \
    DDS_MONITORING_LONG(M, reader_property_list_max_length)                                                            \
    DDS_MONITORING_LONG(M, reader_property_string_max_length)                                                          \
    DDS_MONITORING_LONG(M, plugin_info_parameter_max_length)                                                           \
    DDS_MONITORING_LONG(M, max_endpoint_groups)                                                                        \
    DDS_MONITORING_LONG(M, max_endpoint_group_cumulative_characters)                                                   \
    DDS_MONITORING_LONG(M, transport_info_list_max_length)                                                             \
    M(ENUM, ignored_entity_replacement_kind, DDS_Monitoring_DomainParticipantResourceLimitsIgnoredEntityReplacementKind, _, 0)\
    DDS_MONITORING_ALLOCATION(M, remote_topic_query_allocation)                                                        \
    DDS_MONITORING_LONG(M, remote_topic_query_hash_buckets)                                                            \
    DDS_MONITORING_LONG(M, writer_data_tag_list_max_length)                                                            \
    DDS_MONITORING_LONG(M, writer_data_tag_string_max_length)                                                          \
    DDS_MONITORING_LONG(M, reader_data_tag_list_max_length)                                                            \
    DDS_MONITORING_LONG(M, reader_data_tag_string_max_length)                                                          \
    DDS_MONITORING_ULONG(M, shmem_ref_transfer_mode_max_segments)
DDS_MONITORING_STRUCT(DomainParticipantResourceLimitsQosPolicy)

#define DDS_Monitoring_QOS_DISCOVERY_LIMIT_POLICIES(X)                                                                 \
    X(STRUCT, DDS_Monitoring_DiscoveryQosPolicy) X(STRUCT, DDS_Monitoring_DomainParticipantProtocolQosPolicy)          \
    X(ENUM, DDS_Monitoring_DomainParticipantResourceLimitsIgnoredEntityReplacementKind)                                \
    X(STRUCT, DDS_Monitoring_DomainParticipantResourceLimitsQosPolicy)
// clang-format on

#endif /* monitoring_dataModel_QosDiscoveryLimitPolicies_h */
