/* The metric and resource tables of the eight resource classes of the
 * monitoring data model (registered type, topic, data writer, publisher,
 * data reader, subscriber, domain participant, application), exported
 * under the prefix of each class's observable entity type:
 * DDS_Monitoring_Topic_get_resource_info, _get_metric_group_info and
 * _get_metric_info, and likewise for the seven others.
 *
 * - Resource info: the numbers of periodic groups, event groups and
 *   metrics, in that order.
 * - Metric group info: the event groups in the member order of the class's
 *   Event type, then the periodic groups in the member order of its
 *   Periodic type (event group j is row j, periodic group k row
 *   event_group_count + k). A group's id is the hashed id of its member
 *   name.
 * - Metric info: one row per metric in ascending group order; kind 1 for a
 *   metric of an event group, 0 for one of a periodic group.
 *
 * The tables are data next to the types: the group lists below, and per
 * class the metric rows, S(group, base) a sentinel that stands for a whole
 * group, V(group, base, field path, name) a value inside the group's value
 * and W(group, base, name) the group's value itself. Names are written
 * once, verbatim: collectors match them, so the irregular ones stay as
 * they are ("dds_data_writer_protocol_filtered_samples_bytes_total",
 * "..._sent_heartbeats_bytes_total", the unit "#/s" of the byte-rate
 * members). Every id is derived from its text by the hashed-id rule (the
 * first four bytes of the text's MD5 digest, little-endian, top four bits
 * cleared) when the tables are compiled, never typed in: a group's from
 * its member name, a sentinel's from class "_" base "_orx_sentinel", a
 * value's from class "_" base ["_" field path]. A sentinel is named "dds_"
 * class "_" base "_orx_sentinel". Members of a series (names that differ
 * only by a trailing "_1" or "_2") share the base; only the last member of
 * a series carries metric rows.
 *
 * The group rows' copy, set and release handlers are null until the Event
 * and Periodic types they fill exist.
 *
 * The tables are constant and may be read from any thread.
 */
#ifndef monitoring_dataModel_MetricTables_h
#define monitoring_dataModel_MetricTables_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/inlineMemory/InlineMemory.h"

ORX_EXTERN_C_BEGIN

struct DDS_Monitoring_ResourceInfo {
    uint32_t periodic_group_count;
    uint32_t event_group_count;
    uint32_t metric_count;
};

/* Copies a group value into the area; null on failure. */
typedef void *(*DDS_Monitoring_MetricGroupCopyFunction)(const void *value, VRAKInlineMemory *area);
/* Hangs a copy into the Event or Periodic sample about to be written. */
typedef void (*DDS_Monitoring_MetricGroupSetFunction)(void *sample, void *copy);
/* Returns a copy to its area: 1 or 0. */
typedef int32_t (*DDS_Monitoring_MetricGroupReleaseFunction)(void *copy);

struct DDS_Monitoring_MetricGroupInfo {
    uint32_t group_id;
    DDS_Monitoring_MetricGroupCopyFunction copy;
    DDS_Monitoring_MetricGroupSetFunction set;
    DDS_Monitoring_MetricGroupReleaseFunction release;
};

/* DDS_Monitoring_MetricInfo::kind. */
#define DDS_MONITORING_METRIC_KIND_PERIODIC 0
#define DDS_MONITORING_METRIC_KIND_EVENT 1

struct DDS_Monitoring_MetricInfo {
    const char *name;
    uint32_t metric_id;
    uint32_t group_index;
    int32_t kind;
};

#define DDS_MONITORING_DECLARE_METRIC_TABLES(NAME)                                                                     \
    ORXDllExport const struct DDS_Monitoring_ResourceInfo *DDS_Monitoring_##NAME##_get_resource_info(void)             \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport const struct DDS_Monitoring_MetricGroupInfo *DDS_Monitoring_##NAME##_get_metric_group_info(void)      \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport const struct DDS_Monitoring_MetricInfo *DDS_Monitoring_##NAME##_get_metric_info(void) ORX_NOEXCEPT;

/* The eight classes, X(type name, class name). */
#define DDS_Monitoring_RESOURCE_CLASSES(X)                                                                             \
    X(RegisteredType, "type") X(Topic, "topic") X(DataWriter, "data_writer") X(Publisher, "publisher")                 \
    X(DataReader, "data_reader") X(Subscriber, "subscriber") X(Participant, "domain_participant")                      \
    X(Application, "application")
#define DDS_MONITORING_DECLARE_CLASS_TABLES(NAME, CLASS) DDS_MONITORING_DECLARE_METRIC_TABLES(NAME)
DDS_Monitoring_RESOURCE_CLASSES(DDS_MONITORING_DECLARE_CLASS_TABLES)

ORX_EXTERN_C_END

// clang-format off
#define DDS_Monitoring_RegisteredType_EVENT_GROUPS(G) G(identifier) G(identifier_v1) G(type_object_v1) \
    G(registered_type_name) G(type_object_v2)
#define DDS_Monitoring_RegisteredType_PERIODIC_GROUPS(G)
#define DDS_Monitoring_RegisteredType_METRICS(S, V, W) \
    S(identifier, identifier) \
    S(identifier_v1, identifier_v1) \
    S(type_object_v1, type_object_v1) \
    S(registered_type_name, registered_type_name) \
    S(type_object_v2, type_object_v2)
#define DDS_Monitoring_Topic_EVENT_GROUPS(G) G(dds_guid) G(topic_name) G(registered_type_name) \
    G(status_inconsistent_topic) G(qos_topic_data) G(qos_durability) G(qos_durability_service) G(qos_deadline) \
    G(qos_latency_budget) G(qos_liveliness) G(qos_reliability) G(qos_destination_order) G(qos_history) \
    G(qos_resource_limits) G(qos_resource_limits_1) G(qos_transport_priority) G(qos_lifespan) G(qos_ownership) \
    G(qos_representation) G(qos_protocol)
#define DDS_Monitoring_Topic_PERIODIC_GROUPS(G)
#define DDS_Monitoring_Topic_METRICS(S, V, W) \
    S(dds_guid, dds_guid) \
    S(topic_name, topic_name) \
    S(registered_type_name, registered_type_name) \
    V(status_inconsistent_topic, status_inconsistent_topic, total_count, "dds_topic_inconsistent_total") \
    S(qos_topic_data, qos_topic_data) \
    S(qos_durability, qos_durability) \
    S(qos_durability_service, qos_durability_service) \
    S(qos_deadline, qos_deadline) \
    S(qos_latency_budget, qos_latency_budget) \
    S(qos_liveliness, qos_liveliness) \
    S(qos_reliability, qos_reliability) \
    S(qos_destination_order, qos_destination_order) \
    S(qos_history, qos_history) \
    S(qos_resource_limits_1, qos_resource_limits) \
    S(qos_transport_priority, qos_transport_priority) \
    S(qos_lifespan, qos_lifespan) \
    S(qos_ownership, qos_ownership) \
    S(qos_representation, qos_representation) \
    S(qos_protocol, qos_protocol)
#define DDS_Monitoring_DataWriter_EVENT_GROUPS(G) G(dds_guid) G(status_liveliness_lost) \
    G(status_offered_deadline_missed) G(status_offered_incompatible_qos) G(status_publication_matched) \
    G(status_publication_matched_1) G(status_reliable_activity_changed) G(topic_name) G(registered_type_name) \
    G(qos_durability) G(qos_durability_service) G(qos_deadline) G(qos_latency_budget) G(qos_liveliness) \
    G(qos_reliability) G(qos_destination_order) G(qos_history) G(qos_resource_limits) G(qos_resource_limits_1) \
    G(qos_transport_priority) G(qos_lifespan) G(qos_user_data) G(qos_ownership) G(qos_ownership_strength) \
    G(qos_writer_data_lifecycle) G(qos_representation) G(qos_property) G(qos_data_tags) \
    G(qos_writer_resource_limits) G(qos_writer_resource_limits_1) G(qos_protocol) G(qos_protocol_1) \
    G(qos_publication_name) G(qos_transport_selection) G(qos_unicast) G(qos_encapsulation) G(qos_publish_mode) \
    G(qos_service) G(qos_batch) G(qos_multi_channel) G(qos_availability) G(qos_topic_query_dispatch) \
    G(qos_transfer_mode) G(qos_type_support) G(max_sample_serialized_size) G(unicast_locators) G(trust_info)
#define DDS_Monitoring_DataWriter_PERIODIC_GROUPS(G) G(status_cache) G(status_cache_1) G(status_cache_2) \
    G(status_protocol) G(status_protocol_1) G(status_protocol_2) G(status_reliable_cache_changed) \
    G(status_reliable_cache_changed_1)
#define DDS_Monitoring_DataWriter_METRICS(S, V, W) \
    S(dds_guid, dds_guid) \
    V(status_liveliness_lost, status_liveliness_lost, total_count, "dds_data_writer_liveliness_lost_total") \
    V(status_offered_deadline_missed, status_offered_deadline_missed, total_count, "dds_data_writer_deadline_missed_total") \
    V(status_offered_incompatible_qos, status_offered_incompatible_qos, total_count, "dds_data_writer_incompatible_qos_total") \
    V(status_publication_matched_1, status_publication_matched, total_count, "dds_data_writer_publication_matched_total") \
    V(status_publication_matched_1, status_publication_matched, current_count, "dds_data_writer_publication_matched_current_count") \
    V(status_publication_matched_1, status_publication_matched, current_count_peak, "dds_data_writer_publication_matched_current_count_peak") \
    V(status_reliable_activity_changed, status_reliable_activity_changed, active_count, "dds_data_writer_reliable_reader_activity_active_count") \
    V(status_reliable_activity_changed, status_reliable_activity_changed, inactive_count, "dds_data_writer_reliable_reader_activity_inactive_count") \
    S(topic_name, topic_name) \
    S(registered_type_name, registered_type_name) \
    S(qos_durability, qos_durability) \
    S(qos_durability_service, qos_durability_service) \
    S(qos_deadline, qos_deadline) \
    S(qos_latency_budget, qos_latency_budget) \
    S(qos_liveliness, qos_liveliness) \
    S(qos_reliability, qos_reliability) \
    S(qos_destination_order, qos_destination_order) \
    S(qos_history, qos_history) \
    S(qos_resource_limits_1, qos_resource_limits) \
    S(qos_transport_priority, qos_transport_priority) \
    S(qos_lifespan, qos_lifespan) \
    S(qos_user_data, qos_user_data) \
    S(qos_ownership, qos_ownership) \
    S(qos_ownership_strength, qos_ownership_strength) \
    S(qos_writer_data_lifecycle, qos_writer_data_lifecycle) \
    S(qos_representation, qos_representation) \
    S(qos_property, qos_property) \
    S(qos_data_tags, qos_data_tags) \
    S(qos_writer_resource_limits_1, qos_writer_resource_limits) \
    S(qos_protocol_1, qos_protocol) \
    S(qos_publication_name, qos_publication_name) \
    S(qos_transport_selection, qos_transport_selection) \
    S(qos_unicast, qos_unicast) \
    S(qos_encapsulation, qos_encapsulation) \
    S(qos_publish_mode, qos_publish_mode) \
    S(qos_service, qos_service) \
    S(qos_batch, qos_batch) \
    S(qos_multi_channel, qos_multi_channel) \
    S(qos_availability, qos_availability) \
    S(qos_topic_query_dispatch, qos_topic_query_dispatch) \
    S(qos_transfer_mode, qos_transfer_mode) \
    S(qos_type_support, qos_type_support) \
    S(max_sample_serialized_size, max_sample_serialized_size) \
    S(unicast_locators, unicast_locators) \
    S(trust_info, trust_info) \
    V(status_cache_2, status_cache, sample_count_peak, "dds_data_writer_cache_samples_peak") \
    V(status_cache_2, status_cache, sample_count, "dds_data_writer_cache_samples") \
    V(status_cache_2, status_cache, alive_instance_count, "dds_data_writer_cache_alive_instances") \
    V(status_cache_2, status_cache, alive_instance_count_peak, "dds_data_writer_cache_alive_instances_peak") \
    V(status_cache_2, status_cache, disposed_instance_count, "dds_data_writer_cache_disposed_instances") \
    V(status_cache_2, status_cache, disposed_instance_count_peak, "dds_data_writer_cache_disposed_instances_peak") \
    V(status_cache_2, status_cache, unregistered_instance_count, "dds_data_writer_cache_unregistered_instances") \
    V(status_cache_2, status_cache, unregistered_instance_count_peak, "dds_data_writer_cache_unregistered_instances_peak") \
    V(status_protocol_2, status_protocol, pushed_sample_count, "dds_data_writer_protocol_pushed_samples_total") \
    V(status_protocol_2, status_protocol, pushed_sample_bytes, "dds_data_writer_protocol_pushed_sample_bytes_total") \
    V(status_protocol_2, status_protocol, filtered_sample_count, "dds_data_writer_protocol_filtered_samples_total") \
    V(status_protocol_2, status_protocol, filtered_sample_bytes, "dds_data_writer_protocol_filtered_samples_bytes_total") \
    V(status_protocol_2, status_protocol, sent_heartbeat_count, "dds_data_writer_protocol_sent_heartbeats_total") \
    V(status_protocol_2, status_protocol, sent_heartbeat_bytes, "dds_data_writer_protocol_sent_heartbeats_bytes_total") \
    V(status_protocol_2, status_protocol, pulled_sample_count, "dds_data_writer_protocol_pulled_samples_total") \
    V(status_protocol_2, status_protocol, pulled_sample_bytes, "dds_data_writer_protocol_pulled_sample_bytes_total") \
    V(status_protocol_2, status_protocol, received_ack_count, "dds_data_writer_protocol_received_acks_total") \
    V(status_protocol_2, status_protocol, received_ack_bytes, "dds_data_writer_protocol_received_ack_bytes_total") \
    V(status_protocol_2, status_protocol, received_nack_count, "dds_data_writer_protocol_received_nacks_total") \
    V(status_protocol_2, status_protocol, received_nack_bytes, "dds_data_writer_protocol_received_nack_bytes_total") \
    V(status_protocol_2, status_protocol, sent_gap_count, "dds_data_writer_protocol_sent_gaps_total") \
    V(status_protocol_2, status_protocol, sent_gap_bytes, "dds_data_writer_protocol_sent_gap_bytes_total") \
    V(status_protocol_2, status_protocol, rejected_sample_count, "dds_data_writer_protocol_rejected_samples_total") \
    V(status_protocol_2, status_protocol, send_window_size, "dds_data_writer_protocol_send_window_size") \
    V(status_protocol_2, status_protocol, first_available_sequence_number_high, "dds_data_writer_protocol_first_available_sequence_number_high") \
    V(status_protocol_2, status_protocol, first_available_sequence_number_low, "dds_data_writer_protocol_first_available_sequence_number_low") \
    V(status_protocol_2, status_protocol, last_available_sequence_number_high, "dds_data_writer_protocol_last_available_sequence_number_high") \
    V(status_protocol_2, status_protocol, last_available_sequence_number_low, "dds_data_writer_protocol_last_available_sequence_number_low") \
    V(status_protocol_2, status_protocol, first_unacknowledged_sample_sequence_number_high, "dds_data_writer_protocol_first_unacknowledged_sample_sequence_number_high") \
    V(status_protocol_2, status_protocol, first_unacknowledged_sample_sequence_number_low, "dds_data_writer_protocol_first_unacknowledged_sample_sequence_number_low") \
    V(status_protocol_2, status_protocol, first_available_sample_virtual_sequence_number_high, "dds_data_writer_protocol_first_available_sample_virtual_sequence_number_high") \
    V(status_protocol_2, status_protocol, first_available_sample_virtual_sequence_number_low, "dds_data_writer_protocol_first_available_sample_virtual_sequence_number_low") \
    V(status_protocol_2, status_protocol, last_available_sample_virtual_sequence_number_high, "dds_data_writer_protocol_last_available_sample_virtual_sequence_number_high") \
    V(status_protocol_2, status_protocol, last_available_sample_virtual_sequence_number_low, "dds_data_writer_protocol_last_available_sample_virtual_sequence_number_low") \
    V(status_protocol_2, status_protocol, first_unacknowledged_sample_virtual_sequence_number_high, "dds_data_writer_protocol_first_unacknowledged_sample_virtual_sequence_number_high") \
    V(status_protocol_2, status_protocol, first_unacknowledged_sample_virtual_sequence_number_low, "dds_data_writer_protocol_first_unacknowledged_sample_virtual_sequence_number_low") \
    V(status_protocol_2, status_protocol, first_unelapsed_keep_duration_sample_sequence_number_high, "dds_data_writer_protocol_first_unelapsed_keep_duration_sample_sequence_number_high") \
    V(status_protocol_2, status_protocol, first_unelapsed_keep_duration_sample_sequence_number_low, "dds_data_writer_protocol_first_unelapsed_keep_duration_sample_sequence_number_low") \
    V(status_protocol_2, status_protocol, pushed_fragment_count, "dds_data_writer_protocol_pushed_fragments_total") \
    V(status_protocol_2, status_protocol, pushed_fragment_bytes, "dds_data_writer_protocol_pushed_fragment_bytes_total") \
    V(status_protocol_2, status_protocol, pulled_fragment_count, "dds_data_writer_protocol_pulled_fragments_total") \
    V(status_protocol_2, status_protocol, pulled_fragment_bytes, "dds_data_writer_protocol_pulled_fragment_bytes_total") \
    V(status_protocol_2, status_protocol, received_nack_fragment_count, "dds_data_writer_protocol_received_nack_fragments_total") \
    V(status_protocol_2, status_protocol, received_nack_fragment_bytes, "dds_data_writer_protocol_received_nack_fragment_bytes_total") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, empty_reliable_writer_cache_count, "dds_data_writer_reliable_cache_empty_total") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, full_reliable_writer_cache_count, "dds_data_writer_reliable_cache_full_total") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, low_watermark_reliable_writer_cache_count, "dds_data_writer_reliable_cache_low_watermark_total") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, high_watermark_reliable_writer_cache_count, "dds_data_writer_reliable_cache_high_watermark_total") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, unacknowledged_sample_count, "dds_data_writer_reliable_cache_unack_samples") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, unacknowledged_sample_count_peak, "dds_data_writer_reliable_cache_unack_samples_peak") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, replaced_unacknowledged_sample_count, "dds_data_writer_reliable_cache_replaced_unack_samples_total")
#define DDS_Monitoring_Publisher_EVENT_GROUPS(G) G(dds_guid) G(qos_presentation) G(qos_partition) G(qos_group_data) \
    G(qos_entity_factory) G(qos_asynchronous_publisher) G(qos_asynchronous_publisher_1) G(qos_protocol) \
    G(qos_publisher_name)
#define DDS_Monitoring_Publisher_PERIODIC_GROUPS(G)
#define DDS_Monitoring_Publisher_METRICS(S, V, W) \
    S(dds_guid, dds_guid) \
    S(qos_presentation, qos_presentation) \
    S(qos_partition, qos_partition) \
    S(qos_group_data, qos_group_data) \
    S(qos_entity_factory, qos_entity_factory) \
    S(qos_asynchronous_publisher_1, qos_asynchronous_publisher) \
    S(qos_protocol, qos_protocol) \
    S(qos_publisher_name, qos_publisher_name)
#define DDS_Monitoring_DataReader_EVENT_GROUPS(G) G(dds_guid) G(status_sample_rejected) \
    G(status_liveliness_changed) G(status_requested_deadline_missed) G(status_requested_incompatible_qos) \
    G(status_sample_lost) G(status_subscription_matched) G(status_subscription_matched_1) G(topic_name) \
    G(registered_type_name) G(qos_durability) G(qos_deadline) G(qos_latency_budget) G(qos_liveliness) \
    G(qos_reliability) G(qos_destination_order) G(qos_history) G(qos_resource_limits) G(qos_resource_limits_1) \
    G(qos_user_data) G(qos_ownership) G(qos_time_based_filter) G(qos_reader_data_lifecycle) G(qos_representation) \
    G(qos_type_consistency) G(qos_property) G(qos_data_tags) G(qos_reader_resource_limits) \
    G(qos_reader_resource_limits_1) G(qos_protocol) G(qos_protocol_1) G(qos_transport_selection) G(qos_unicast) \
    G(qos_multicast) G(qos_encapsulation) G(qos_service) G(qos_availability) G(qos_subscription_name) \
    G(qos_transport_priority) G(qos_lifespan) G(qos_type_support) G(unicast_locators) G(multicast_locators) \
    G(content_filter_property) G(trust_info)
#define DDS_Monitoring_DataReader_PERIODIC_GROUPS(G) G(status_cache) G(status_cache_1) G(status_cache_2) \
    G(status_protocol) G(status_protocol_1) G(status_protocol_2)
#define DDS_Monitoring_DataReader_METRICS(S, V, W) \
    S(dds_guid, dds_guid) \
    V(status_sample_rejected, status_sample_rejected, total_count, "dds_data_reader_sample_rejected_total") \
    V(status_liveliness_changed, status_liveliness_changed, alive_count, "dds_data_reader_liveliness_alive_count") \
    V(status_liveliness_changed, status_liveliness_changed, not_alive_count, "dds_data_reader_liveliness_not_alive_count") \
    V(status_requested_deadline_missed, status_requested_deadline_missed, total_count, "dds_data_reader_deadline_missed_total") \
    V(status_requested_incompatible_qos, status_requested_incompatible_qos, total_count, "dds_data_reader_incompatible_qos_total") \
    V(status_sample_lost, status_sample_lost, total_count, "dds_data_reader_sample_lost_total") \
    V(status_subscription_matched_1, status_subscription_matched, total_count, "dds_data_reader_subscription_matched_total") \
    V(status_subscription_matched_1, status_subscription_matched, current_count, "dds_data_reader_subscription_matched_current_count") \
    V(status_subscription_matched_1, status_subscription_matched, current_count_peak, "dds_data_reader_subscription_matched_current_count_peak") \
    S(topic_name, topic_name) \
    S(registered_type_name, registered_type_name) \
    S(qos_durability, qos_durability) \
    S(qos_deadline, qos_deadline) \
    S(qos_latency_budget, qos_latency_budget) \
    S(qos_liveliness, qos_liveliness) \
    S(qos_reliability, qos_reliability) \
    S(qos_destination_order, qos_destination_order) \
    S(qos_history, qos_history) \
    S(qos_resource_limits_1, qos_resource_limits) \
    S(qos_user_data, qos_user_data) \
    S(qos_ownership, qos_ownership) \
    S(qos_time_based_filter, qos_time_based_filter) \
    S(qos_reader_data_lifecycle, qos_reader_data_lifecycle) \
    S(qos_representation, qos_representation) \
    S(qos_type_consistency, qos_type_consistency) \
    S(qos_property, qos_property) \
    S(qos_data_tags, qos_data_tags) \
    S(qos_reader_resource_limits_1, qos_reader_resource_limits) \
    S(qos_protocol_1, qos_protocol) \
    S(qos_transport_selection, qos_transport_selection) \
    S(qos_unicast, qos_unicast) \
    S(qos_multicast, qos_multicast) \
    S(qos_encapsulation, qos_encapsulation) \
    S(qos_service, qos_service) \
    S(qos_availability, qos_availability) \
    S(qos_subscription_name, qos_subscription_name) \
    S(qos_transport_priority, qos_transport_priority) \
    S(qos_lifespan, qos_lifespan) \
    S(qos_type_support, qos_type_support) \
    S(unicast_locators, unicast_locators) \
    S(multicast_locators, multicast_locators) \
    S(content_filter_property, content_filter_property) \
    S(trust_info, trust_info) \
    V(status_cache_2, status_cache, sample_count_peak, "dds_data_reader_cache_samples_peak") \
    V(status_cache_2, status_cache, sample_count, "dds_data_reader_cache_samples") \
    V(status_cache_2, status_cache, old_source_timestamp_dropped_sample_count, "dds_data_reader_cache_old_source_ts_dropped_samples_total") \
    V(status_cache_2, status_cache, tolerance_source_timestamp_dropped_sample_count, "dds_data_reader_cache_tolerance_source_ts_dropped_samples_total") \
    V(status_cache_2, status_cache, ownership_dropped_sample_count, "dds_data_reader_cache_ownership_dropped_samples_total") \
    V(status_cache_2, status_cache, content_filter_dropped_sample_count, "dds_data_reader_cache_content_filter_dropped_samples_total") \
    V(status_cache_2, status_cache, time_based_filter_dropped_sample_count, "dds_data_reader_cache_time_based_filter_dropped_samples_total") \
    V(status_cache_2, status_cache, expired_dropped_sample_count, "dds_data_reader_cache_expired_dropped_samples_total") \
    V(status_cache_2, status_cache, virtual_duplicate_dropped_sample_count, "dds_data_reader_cache_virtual_duplicate_dropped_samples_total") \
    V(status_cache_2, status_cache, replaced_dropped_sample_count, "dds_data_reader_cache_replaced_dropped_samples_total") \
    V(status_cache_2, status_cache, writer_removed_batch_sample_dropped_sample_count, "dds_data_reader_cache_removed_batch_dropped_samples_total") \
    V(status_cache_2, status_cache, instance_replacement_dropped_sample_count, "dds_data_reader_cache_samples_dropped_by_instance_replaced_total") \
    V(status_cache_2, status_cache, alive_instance_count, "dds_data_reader_cache_alive_instances") \
    V(status_cache_2, status_cache, alive_instance_count_peak, "dds_data_reader_cache_alive_instances_peak") \
    V(status_cache_2, status_cache, no_writers_instance_count, "dds_data_reader_cache_no_writers_instances") \
    V(status_cache_2, status_cache, no_writers_instance_count_peak, "dds_data_reader_cache_no_writers_instances_peak") \
    V(status_cache_2, status_cache, disposed_instance_count, "dds_data_reader_cache_disposed_instances") \
    V(status_cache_2, status_cache, disposed_instance_count_peak, "dds_data_reader_cache_disposed_instances_peak") \
    V(status_cache_2, status_cache, detached_instance_count, "dds_data_reader_cache_detached_instances") \
    V(status_cache_2, status_cache, detached_instance_count_peak, "dds_data_reader_cache_detached_instances_peak") \
    V(status_cache_2, status_cache, compressed_sample_count, "dds_data_reader_cache_compressed_samples_total") \
    V(status_protocol_2, status_protocol, received_sample_count, "dds_data_reader_protocol_received_samples_total") \
    V(status_protocol_2, status_protocol, received_sample_bytes, "dds_data_reader_protocol_received_sample_bytes_total") \
    V(status_protocol_2, status_protocol, duplicate_sample_count, "dds_data_reader_protocol_duplicate_samples_total") \
    V(status_protocol_2, status_protocol, duplicate_sample_bytes, "dds_data_reader_protocol_duplicate_sample_bytes_total") \
    V(status_protocol_2, status_protocol, filtered_sample_count, "dds_data_reader_protocol_filtered_samples_total") \
    V(status_protocol_2, status_protocol, filtered_sample_bytes, "dds_data_reader_protocol_filtered_sample_bytes_total") \
    V(status_protocol_2, status_protocol, received_heartbeat_count, "dds_data_reader_protocol_received_heartbeats_total") \
    V(status_protocol_2, status_protocol, received_heartbeat_bytes, "dds_data_reader_protocol_received_heartbeat_bytes_total") \
    V(status_protocol_2, status_protocol, sent_ack_count, "dds_data_reader_protocol_sent_acks_total") \
    V(status_protocol_2, status_protocol, sent_ack_bytes, "dds_data_reader_protocol_sent_ack_bytes_total") \
    V(status_protocol_2, status_protocol, sent_nack_count, "dds_data_reader_protocol_sent_nacks_total") \
    V(status_protocol_2, status_protocol, sent_nack_bytes, "dds_data_reader_protocol_sent_nack_bytes_total") \
    V(status_protocol_2, status_protocol, received_gap_count, "dds_data_reader_protocol_received_gaps_total") \
    V(status_protocol_2, status_protocol, received_gap_bytes, "dds_data_reader_protocol_received_gap_bytes_total") \
    V(status_protocol_2, status_protocol, rejected_sample_count, "dds_data_reader_protocol_rejected_samples_total") \
    V(status_protocol_2, status_protocol, first_available_sample_sequence_number_high, "dds_data_reader_protocol_first_available_sample_sequence_number_high") \
    V(status_protocol_2, status_protocol, first_available_sample_sequence_number_low, "dds_data_reader_protocol_first_available_sample_sequence_number_low") \
    V(status_protocol_2, status_protocol, last_available_sample_sequence_number_high, "dds_data_reader_protocol_last_available_sample_sequence_number_high") \
    V(status_protocol_2, status_protocol, last_available_sample_sequence_number_low, "dds_data_reader_protocol_last_available_sample_sequence_number_low") \
    V(status_protocol_2, status_protocol, last_committed_sample_sequence_number_high, "dds_data_reader_protocol_last_committed_sample_sequence_number_high") \
    V(status_protocol_2, status_protocol, last_committed_sample_sequence_number_low, "dds_data_reader_protocol_last_committed_sample_sequence_number_low") \
    V(status_protocol_2, status_protocol, uncommitted_sample_count, "dds_data_reader_protocol_uncommitted_samples") \
    V(status_protocol_2, status_protocol, out_of_range_rejected_sample_count, "dds_data_reader_protocol_out_of_range_rejected_samples_total") \
    V(status_protocol_2, status_protocol, received_fragment_count, "dds_data_reader_protocol_received_fragments_total") \
    V(status_protocol_2, status_protocol, dropped_fragment_count, "dds_data_reader_protocol_dropped_fragments_total") \
    V(status_protocol_2, status_protocol, reassembled_sample_count, "dds_data_reader_protocol_reassembled_samples_total") \
    V(status_protocol_2, status_protocol, sent_nack_fragment_count, "dds_data_reader_protocol_sent_nack_fragments_total") \
    V(status_protocol_2, status_protocol, sent_nack_fragment_bytes, "dds_data_reader_protocol_sent_nack_fragment_bytes_total")
#define DDS_Monitoring_Subscriber_EVENT_GROUPS(G) G(dds_guid) G(qos_presentation) G(qos_partition) \
    G(qos_group_data) G(qos_entity_factory) G(qos_protocol) G(qos_subscriber_name)
#define DDS_Monitoring_Subscriber_PERIODIC_GROUPS(G)
#define DDS_Monitoring_Subscriber_METRICS(S, V, W) \
    S(dds_guid, dds_guid) \
    S(qos_presentation, qos_presentation) \
    S(qos_partition, qos_partition) \
    S(qos_group_data, qos_group_data) \
    S(qos_entity_factory, qos_entity_factory) \
    S(qos_protocol, qos_protocol) \
    S(qos_subscriber_name, qos_subscriber_name)
#define DDS_Monitoring_Participant_EVENT_GROUPS(G) G(dds_guid) G(domain_id) G(product_version) G(platform) \
    G(qos_user_data) G(qos_entity_factory) G(qos_property) G(qos_wire_protocol) G(qos_wire_protocol_1) \
    G(qos_transport_builtin) G(qos_default_unicast) G(qos_discovery) G(qos_resource_limits) \
    G(qos_resource_limits_1) G(qos_resource_limits_2) G(qos_event) G(qos_event_1) G(qos_receiver_pool) \
    G(qos_receiver_pool_1) G(qos_database) G(qos_database_1) G(qos_discovery_config) G(qos_discovery_config_1) \
    G(qos_discovery_config_2) G(qos_participant_name) G(qos_multicast_mapping) G(qos_service) G(qos_user_object) \
    G(qos_protocol) G(qos_partition) G(qos_type_support) G(rtps_protocol_info) G(dds_builtin_endpoints) \
    G(metatraffic_unicast_locators) G(metatraffic_multicast_locators) G(default_unicast_locators) G(transport_info) \
    G(trust_info) G(vendor_builtin_endpoints) G(available_builtin_endpoints_ext)
#define DDS_Monitoring_Participant_PERIODIC_GROUPS(G) G(send_samples_per_s) G(send_samples_per_s_1) \
    G(send_samples_per_s_2) G(send_bytes_per_s) G(send_bytes_per_s_1) G(send_bytes_per_s_2) \
    G(receive_samples_per_s) G(receive_samples_per_s_1) G(receive_samples_per_s_2) G(receive_bytes_per_s) \
    G(receive_bytes_per_s_1) G(receive_bytes_per_s_2) G(receive_latency_ms) G(receive_latency_ms_1) \
    G(receive_latency_ms_2) G(udpv4_usage_in_net_pkts) G(udpv4_usage_in_net_pkts_1) G(udpv4_usage_in_net_pkts_2) \
    G(udpv4_usage_in_net_bytes) G(udpv4_usage_in_net_bytes_1) G(udpv4_usage_in_net_bytes_2) \
    G(udpv4_usage_out_net_pkts) G(udpv4_usage_out_net_pkts_1) G(udpv4_usage_out_net_pkts_2) \
    G(udpv4_usage_out_net_bytes) G(udpv4_usage_out_net_bytes_1) G(udpv4_usage_out_net_bytes_2) \
    G(udpv6_usage_in_net_pkts) G(udpv6_usage_in_net_pkts_1) G(udpv6_usage_in_net_pkts_2) \
    G(udpv6_usage_in_net_bytes) G(udpv6_usage_in_net_bytes_1) G(udpv6_usage_in_net_bytes_2) \
    G(udpv6_usage_out_net_pkts) G(udpv6_usage_out_net_pkts_1) G(udpv6_usage_out_net_pkts_2) \
    G(udpv6_usage_out_net_bytes) G(udpv6_usage_out_net_bytes_1) G(udpv6_usage_out_net_bytes_2)
#define DDS_Monitoring_Participant_METRICS(S, V, W) \
    S(dds_guid, dds_guid) \
    S(domain_id, domain_id) \
    S(product_version, product_version) \
    S(platform, platform) \
    S(qos_user_data, qos_user_data) \
    S(qos_entity_factory, qos_entity_factory) \
    S(qos_property, qos_property) \
    S(qos_wire_protocol_1, qos_wire_protocol) \
    S(qos_transport_builtin, qos_transport_builtin) \
    S(qos_default_unicast, qos_default_unicast) \
    S(qos_discovery, qos_discovery) \
    S(qos_resource_limits_2, qos_resource_limits) \
    S(qos_event_1, qos_event) \
    S(qos_receiver_pool_1, qos_receiver_pool) \
    S(qos_database_1, qos_database) \
    S(qos_discovery_config_2, qos_discovery_config) \
    S(qos_participant_name, qos_participant_name) \
    S(qos_multicast_mapping, qos_multicast_mapping) \
    S(qos_service, qos_service) \
    S(qos_user_object, qos_user_object) \
    S(qos_protocol, qos_protocol) \
    S(qos_partition, qos_partition) \
    S(qos_type_support, qos_type_support) \
    S(rtps_protocol_info, rtps_protocol_info) \
    S(dds_builtin_endpoints, dds_builtin_endpoints) \
    S(metatraffic_unicast_locators, metatraffic_unicast_locators) \
    S(metatraffic_multicast_locators, metatraffic_multicast_locators) \
    S(default_unicast_locators, default_unicast_locators) \
    S(transport_info, transport_info) \
    S(trust_info, trust_info) \
    S(vendor_builtin_endpoints, vendor_builtin_endpoints) \
    S(available_builtin_endpoints_ext, available_builtin_endpoints_ext) \
    V(send_samples_per_s_2, send_samples_per_s, period_ms, "dds_domain_participant_send_samples_per_s_period_ms") \
    V(send_samples_per_s_2, send_samples_per_s, count, "dds_domain_participant_send_samples_per_s_count") \
    V(send_samples_per_s_2, send_samples_per_s, mean, "dds_domain_participant_send_samples_per_s_mean") \
    V(send_samples_per_s_2, send_samples_per_s, min, "dds_domain_participant_send_samples_per_s_min") \
    V(send_samples_per_s_2, send_samples_per_s, max, "dds_domain_participant_send_samples_per_s_max") \
    V(send_bytes_per_s_2, send_bytes_per_s, period_ms, "dds_domain_participant_send_bytes_per_s_period_ms") \
    V(send_bytes_per_s_2, send_bytes_per_s, count, "dds_domain_participant_send_bytes_per_s_count") \
    V(send_bytes_per_s_2, send_bytes_per_s, mean, "dds_domain_participant_send_bytes_per_s_mean") \
    V(send_bytes_per_s_2, send_bytes_per_s, min, "dds_domain_participant_send_bytes_per_s_min") \
    V(send_bytes_per_s_2, send_bytes_per_s, max, "dds_domain_participant_send_bytes_per_s_max") \
    V(receive_samples_per_s_2, receive_samples_per_s, period_ms, "dds_domain_participant_receive_samples_per_s_period_ms") \
    V(receive_samples_per_s_2, receive_samples_per_s, count, "dds_domain_participant_receive_samples_per_s_count") \
    V(receive_samples_per_s_2, receive_samples_per_s, mean, "dds_domain_participant_receive_samples_per_s_mean") \
    V(receive_samples_per_s_2, receive_samples_per_s, min, "dds_domain_participant_receive_samples_per_s_min") \
    V(receive_samples_per_s_2, receive_samples_per_s, max, "dds_domain_participant_receive_samples_per_s_max") \
    V(receive_bytes_per_s_2, receive_bytes_per_s, period_ms, "dds_domain_participant_receive_bytes_per_s_period_ms") \
    V(receive_bytes_per_s_2, receive_bytes_per_s, count, "dds_domain_participant_receive_bytes_per_s_count") \
    V(receive_bytes_per_s_2, receive_bytes_per_s, mean, "dds_domain_participant_receive_bytes_per_s_mean") \
    V(receive_bytes_per_s_2, receive_bytes_per_s, min, "dds_domain_participant_receive_bytes_per_s_min") \
    V(receive_bytes_per_s_2, receive_bytes_per_s, max, "dds_domain_participant_receive_bytes_per_s_max") \
    V(receive_latency_ms_2, receive_latency_ms, period_ms, "dds_domain_participant_receive_latency_ms_period_ms") \
    V(receive_latency_ms_2, receive_latency_ms, count, "dds_domain_participant_receive_latency_ms_count") \
    V(receive_latency_ms_2, receive_latency_ms, mean, "dds_domain_participant_receive_latency_ms_mean") \
    V(receive_latency_ms_2, receive_latency_ms, min, "dds_domain_participant_receive_latency_ms_min") \
    V(receive_latency_ms_2, receive_latency_ms, max, "dds_domain_participant_receive_latency_ms_max") \
    V(udpv4_usage_in_net_pkts_2, udpv4_usage_in_net_pkts, period_ms, "dds_domain_participant_udpv4_usage_in_net_pkts_period_ms") \
    V(udpv4_usage_in_net_pkts_2, udpv4_usage_in_net_pkts, count, "dds_domain_participant_udpv4_usage_in_net_pkts_count") \
    V(udpv4_usage_in_net_pkts_2, udpv4_usage_in_net_pkts, mean, "dds_domain_participant_udpv4_usage_in_net_pkts_mean") \
    V(udpv4_usage_in_net_pkts_2, udpv4_usage_in_net_pkts, min, "dds_domain_participant_udpv4_usage_in_net_pkts_min") \
    V(udpv4_usage_in_net_pkts_2, udpv4_usage_in_net_pkts, max, "dds_domain_participant_udpv4_usage_in_net_pkts_max") \
    V(udpv4_usage_in_net_bytes_2, udpv4_usage_in_net_bytes, period_ms, "dds_domain_participant_udpv4_usage_in_net_bytes_period_ms") \
    V(udpv4_usage_in_net_bytes_2, udpv4_usage_in_net_bytes, count, "dds_domain_participant_udpv4_usage_in_net_bytes_count") \
    V(udpv4_usage_in_net_bytes_2, udpv4_usage_in_net_bytes, mean, "dds_domain_participant_udpv4_usage_in_net_bytes_mean") \
    V(udpv4_usage_in_net_bytes_2, udpv4_usage_in_net_bytes, min, "dds_domain_participant_udpv4_usage_in_net_bytes_min") \
    V(udpv4_usage_in_net_bytes_2, udpv4_usage_in_net_bytes, max, "dds_domain_participant_udpv4_usage_in_net_bytes_max") \
    V(udpv4_usage_out_net_pkts_2, udpv4_usage_out_net_pkts, period_ms, "dds_domain_participant_udpv4_usage_out_net_pkts_period_ms") \
    V(udpv4_usage_out_net_pkts_2, udpv4_usage_out_net_pkts, count, "dds_domain_participant_udpv4_usage_out_net_pkts_count") \
    V(udpv4_usage_out_net_pkts_2, udpv4_usage_out_net_pkts, mean, "dds_domain_participant_udpv4_usage_out_net_pkts_mean") \
    V(udpv4_usage_out_net_pkts_2, udpv4_usage_out_net_pkts, min, "dds_domain_participant_udpv4_usage_out_net_pkts_min") \
    V(udpv4_usage_out_net_pkts_2, udpv4_usage_out_net_pkts, max, "dds_domain_participant_udpv4_usage_out_net_pkts_max") \
    V(udpv4_usage_out_net_bytes_2, udpv4_usage_out_net_bytes, period_ms, "dds_domain_participant_udpv4_usage_out_net_bytes_period_ms") \
    V(udpv4_usage_out_net_bytes_2, udpv4_usage_out_net_bytes, count, "dds_domain_participant_udpv4_usage_out_net_bytes_count") \
    V(udpv4_usage_out_net_bytes_2, udpv4_usage_out_net_bytes, mean, "dds_domain_participant_udpv4_usage_out_net_bytes_mean") \
    V(udpv4_usage_out_net_bytes_2, udpv4_usage_out_net_bytes, min, "dds_domain_participant_udpv4_usage_out_net_bytes_min") \
    V(udpv4_usage_out_net_bytes_2, udpv4_usage_out_net_bytes, max, "dds_domain_participant_udpv4_usage_out_net_bytes_max") \
    V(udpv6_usage_in_net_pkts_2, udpv6_usage_in_net_pkts, period_ms, "dds_domain_participant_udpv6_usage_in_net_pkts_period_ms") \
    V(udpv6_usage_in_net_pkts_2, udpv6_usage_in_net_pkts, count, "dds_domain_participant_udpv6_usage_in_net_pkts_count") \
    V(udpv6_usage_in_net_pkts_2, udpv6_usage_in_net_pkts, mean, "dds_domain_participant_udpv6_usage_in_net_pkts_mean") \
    V(udpv6_usage_in_net_pkts_2, udpv6_usage_in_net_pkts, min, "dds_domain_participant_udpv6_usage_in_net_pkts_min") \
    V(udpv6_usage_in_net_pkts_2, udpv6_usage_in_net_pkts, max, "dds_domain_participant_udpv6_usage_in_net_pkts_max") \
    V(udpv6_usage_in_net_bytes_2, udpv6_usage_in_net_bytes, period_ms, "dds_domain_participant_udpv6_usage_in_net_bytes_period_ms") \
    V(udpv6_usage_in_net_bytes_2, udpv6_usage_in_net_bytes, count, "dds_domain_participant_udpv6_usage_in_net_bytes_count") \
    V(udpv6_usage_in_net_bytes_2, udpv6_usage_in_net_bytes, mean, "dds_domain_participant_udpv6_usage_in_net_bytes_mean") \
    V(udpv6_usage_in_net_bytes_2, udpv6_usage_in_net_bytes, min, "dds_domain_participant_udpv6_usage_in_net_bytes_min") \
    V(udpv6_usage_in_net_bytes_2, udpv6_usage_in_net_bytes, max, "dds_domain_participant_udpv6_usage_in_net_bytes_max") \
    V(udpv6_usage_out_net_pkts_2, udpv6_usage_out_net_pkts, period_ms, "dds_domain_participant_udpv6_usage_out_net_pkts_period_ms") \
    V(udpv6_usage_out_net_pkts_2, udpv6_usage_out_net_pkts, count, "dds_domain_participant_udpv6_usage_out_net_pkts_count") \
    V(udpv6_usage_out_net_pkts_2, udpv6_usage_out_net_pkts, mean, "dds_domain_participant_udpv6_usage_out_net_pkts_mean") \
    V(udpv6_usage_out_net_pkts_2, udpv6_usage_out_net_pkts, min, "dds_domain_participant_udpv6_usage_out_net_pkts_min") \
    V(udpv6_usage_out_net_pkts_2, udpv6_usage_out_net_pkts, max, "dds_domain_participant_udpv6_usage_out_net_pkts_max") \
    V(udpv6_usage_out_net_bytes_2, udpv6_usage_out_net_bytes, period_ms, "dds_domain_participant_udpv6_usage_out_net_bytes_period_ms") \
    V(udpv6_usage_out_net_bytes_2, udpv6_usage_out_net_bytes, count, "dds_domain_participant_udpv6_usage_out_net_bytes_count") \
    V(udpv6_usage_out_net_bytes_2, udpv6_usage_out_net_bytes, mean, "dds_domain_participant_udpv6_usage_out_net_bytes_mean") \
    V(udpv6_usage_out_net_bytes_2, udpv6_usage_out_net_bytes, min, "dds_domain_participant_udpv6_usage_out_net_bytes_min") \
    V(udpv6_usage_out_net_bytes_2, udpv6_usage_out_net_bytes, max, "dds_domain_participant_udpv6_usage_out_net_bytes_max")
#define DDS_Monitoring_Application_EVENT_GROUPS(G) G(resource_update) G(resource_registry) G(hostname) \
    G(process_id) G(host_resources) G(logging) G(labels)
#define DDS_Monitoring_Application_PERIODIC_GROUPS(G) G(host_utilization_cpu_percent) \
    G(host_utilization_cpu_percent_1) G(host_utilization_cpu_percent_2) G(host_utilization_used_memory_percent) \
    G(host_utilization_network_usage_in_net_pkts) G(host_utilization_network_usage_in_net_pkts_1) \
    G(host_utilization_network_usage_in_net_pkts_2) G(host_utilization_network_usage_in_net_bytes) \
    G(host_utilization_network_usage_in_net_bytes_1) G(host_utilization_network_usage_in_net_bytes_2) \
    G(host_utilization_network_usage_out_net_pkts) G(host_utilization_network_usage_out_net_pkts_1) \
    G(host_utilization_network_usage_out_net_pkts_2) G(host_utilization_network_usage_out_net_bytes) \
    G(host_utilization_network_usage_out_net_bytes_1) G(host_utilization_network_usage_out_net_bytes_2) \
    G(host_utilization_uptime_sec) G(process_utilization_cpu_percent) G(process_utilization_cpu_percent_1) \
    G(process_utilization_cpu_percent_2) G(process_utilization_memory_usage) \
    G(process_utilization_network_usage_in_net_pkts) G(process_utilization_network_usage_in_net_pkts_1) \
    G(process_utilization_network_usage_in_net_pkts_2) G(process_utilization_network_usage_in_net_bytes) \
    G(process_utilization_network_usage_in_net_bytes_1) G(process_utilization_network_usage_in_net_bytes_2) \
    G(process_utilization_network_usage_out_net_pkts) G(process_utilization_network_usage_out_net_pkts_1) \
    G(process_utilization_network_usage_out_net_pkts_2) G(process_utilization_network_usage_out_net_bytes) \
    G(process_utilization_network_usage_out_net_bytes_1) G(process_utilization_network_usage_out_net_bytes_2) \
    G(process_utilization_uptime_sec)
#define DDS_Monitoring_Application_METRICS(S, V, W) \
    S(hostname, hostname) \
    S(process_id, process_id) \
    V(host_resources, host_resources, cpu_cores, "dds_application_host_resources_cpu_cores") \
    V(host_resources, host_resources, memory_bytes, "dds_application_host_resources_memory_bytes") \
    S(logging, logging) \
    S(labels, labels) \
    V(host_utilization_cpu_percent_2, host_utilization_cpu_percent, period_ms, "dds_application_host_cpu_usage_percent_period_ms") \
    V(host_utilization_cpu_percent_2, host_utilization_cpu_percent, count, "dds_application_host_cpu_usage_percent_count") \
    V(host_utilization_cpu_percent_2, host_utilization_cpu_percent, mean, "dds_application_host_cpu_usage_percent_mean") \
    V(host_utilization_cpu_percent_2, host_utilization_cpu_percent, min, "dds_application_host_cpu_usage_percent_min") \
    V(host_utilization_cpu_percent_2, host_utilization_cpu_percent, max, "dds_application_host_cpu_usage_percent_max") \
    W(host_utilization_used_memory_percent, host_utilization_used_memory_percent, "dds_application_host_used_memory_percent") \
    V(host_utilization_network_usage_in_net_pkts_2, host_utilization_network_usage_in_net_pkts, period_ms, "dds_application_host_network_usage_in_net_pkts_period_ms") \
    V(host_utilization_network_usage_in_net_pkts_2, host_utilization_network_usage_in_net_pkts, count, "dds_application_host_network_usage_in_net_pkts_count") \
    V(host_utilization_network_usage_in_net_pkts_2, host_utilization_network_usage_in_net_pkts, mean, "dds_application_host_network_usage_in_net_pkts_mean") \
    V(host_utilization_network_usage_in_net_pkts_2, host_utilization_network_usage_in_net_pkts, min, "dds_application_host_network_usage_in_net_pkts_min") \
    V(host_utilization_network_usage_in_net_pkts_2, host_utilization_network_usage_in_net_pkts, max, "dds_application_host_network_usage_in_net_pkts_max") \
    V(host_utilization_network_usage_in_net_bytes_2, host_utilization_network_usage_in_net_bytes, period_ms, "dds_application_host_network_usage_in_net_bytes_period_ms") \
    V(host_utilization_network_usage_in_net_bytes_2, host_utilization_network_usage_in_net_bytes, count, "dds_application_host_network_usage_in_net_bytes_count") \
    V(host_utilization_network_usage_in_net_bytes_2, host_utilization_network_usage_in_net_bytes, mean, "dds_application_host_network_usage_in_net_bytes_mean") \
    V(host_utilization_network_usage_in_net_bytes_2, host_utilization_network_usage_in_net_bytes, min, "dds_application_host_network_usage_in_net_bytes_min") \
    V(host_utilization_network_usage_in_net_bytes_2, host_utilization_network_usage_in_net_bytes, max, "dds_application_host_network_usage_in_net_bytes_max") \
    V(host_utilization_network_usage_out_net_pkts_2, host_utilization_network_usage_out_net_pkts, period_ms, "dds_application_host_network_usage_out_net_pkts_period_ms") \
    V(host_utilization_network_usage_out_net_pkts_2, host_utilization_network_usage_out_net_pkts, count, "dds_application_host_network_usage_out_net_pkts_count") \
    V(host_utilization_network_usage_out_net_pkts_2, host_utilization_network_usage_out_net_pkts, mean, "dds_application_host_network_usage_out_net_pkts_mean") \
    V(host_utilization_network_usage_out_net_pkts_2, host_utilization_network_usage_out_net_pkts, min, "dds_application_host_network_usage_out_net_pkts_min") \
    V(host_utilization_network_usage_out_net_pkts_2, host_utilization_network_usage_out_net_pkts, max, "dds_application_host_network_usage_out_net_pkts_max") \
    V(host_utilization_network_usage_out_net_bytes_2, host_utilization_network_usage_out_net_bytes, period_ms, "dds_application_host_network_usage_out_net_bytes_period_ms") \
    V(host_utilization_network_usage_out_net_bytes_2, host_utilization_network_usage_out_net_bytes, count, "dds_application_host_network_usage_out_net_bytes_count") \
    V(host_utilization_network_usage_out_net_bytes_2, host_utilization_network_usage_out_net_bytes, mean, "dds_application_host_network_usage_out_net_bytes_mean") \
    V(host_utilization_network_usage_out_net_bytes_2, host_utilization_network_usage_out_net_bytes, min, "dds_application_host_network_usage_out_net_bytes_min") \
    V(host_utilization_network_usage_out_net_bytes_2, host_utilization_network_usage_out_net_bytes, max, "dds_application_host_network_usage_out_net_bytes_max") \
    W(host_utilization_uptime_sec, host_utilization_uptime_sec, "dds_application_host_uptime_sec") \
    V(process_utilization_cpu_percent_2, process_utilization_cpu_percent, period_ms, "dds_application_process_cpu_usage_percent_period_ms") \
    V(process_utilization_cpu_percent_2, process_utilization_cpu_percent, count, "dds_application_process_cpu_usage_percent_count") \
    V(process_utilization_cpu_percent_2, process_utilization_cpu_percent, mean, "dds_application_process_cpu_usage_percent_mean") \
    V(process_utilization_cpu_percent_2, process_utilization_cpu_percent, min, "dds_application_process_cpu_usage_percent_min") \
    V(process_utilization_cpu_percent_2, process_utilization_cpu_percent, max, "dds_application_process_cpu_usage_percent_max") \
    V(process_utilization_memory_usage, process_utilization_memory_usage, resident_memory_bytes, "dds_application_process_memory_usage_resident_memory_bytes") \
    V(process_utilization_memory_usage, process_utilization_memory_usage, virtual_memory_bytes, "dds_application_process_memory_usage_virtual_memory_bytes") \
    V(process_utilization_network_usage_in_net_pkts_2, process_utilization_network_usage_in_net_pkts, period_ms, "dds_application_process_network_usage_in_net_pkts_period_ms") \
    V(process_utilization_network_usage_in_net_pkts_2, process_utilization_network_usage_in_net_pkts, count, "dds_application_process_network_usage_in_net_pkts_count") \
    V(process_utilization_network_usage_in_net_pkts_2, process_utilization_network_usage_in_net_pkts, mean, "dds_application_process_network_usage_in_net_pkts_mean") \
    V(process_utilization_network_usage_in_net_pkts_2, process_utilization_network_usage_in_net_pkts, min, "dds_application_process_network_usage_in_net_pkts_min") \
    V(process_utilization_network_usage_in_net_pkts_2, process_utilization_network_usage_in_net_pkts, max, "dds_application_process_network_usage_in_net_pkts_max") \
    V(process_utilization_network_usage_in_net_bytes_2, process_utilization_network_usage_in_net_bytes, period_ms, "dds_application_process_network_usage_in_net_bytes_period_ms") \
    V(process_utilization_network_usage_in_net_bytes_2, process_utilization_network_usage_in_net_bytes, count, "dds_application_process_network_usage_in_net_bytes_count") \
    V(process_utilization_network_usage_in_net_bytes_2, process_utilization_network_usage_in_net_bytes, mean, "dds_application_process_network_usage_in_net_bytes_mean") \
    V(process_utilization_network_usage_in_net_bytes_2, process_utilization_network_usage_in_net_bytes, min, "dds_application_process_network_usage_in_net_bytes_min") \
    V(process_utilization_network_usage_in_net_bytes_2, process_utilization_network_usage_in_net_bytes, max, "dds_application_process_network_usage_in_net_bytes_max") \
    V(process_utilization_network_usage_out_net_pkts_2, process_utilization_network_usage_out_net_pkts, period_ms, "dds_application_process_network_usage_out_net_pkts_period_ms") \
    V(process_utilization_network_usage_out_net_pkts_2, process_utilization_network_usage_out_net_pkts, count, "dds_application_process_network_usage_out_net_pkts_count") \
    V(process_utilization_network_usage_out_net_pkts_2, process_utilization_network_usage_out_net_pkts, mean, "dds_application_process_network_usage_out_net_pkts_mean") \
    V(process_utilization_network_usage_out_net_pkts_2, process_utilization_network_usage_out_net_pkts, min, "dds_application_process_network_usage_out_net_pkts_min") \
    V(process_utilization_network_usage_out_net_pkts_2, process_utilization_network_usage_out_net_pkts, max, "dds_application_process_network_usage_out_net_pkts_max") \
    V(process_utilization_network_usage_out_net_bytes_2, process_utilization_network_usage_out_net_bytes, period_ms, "dds_application_process_network_usage_out_net_bytes_period_ms") \
    V(process_utilization_network_usage_out_net_bytes_2, process_utilization_network_usage_out_net_bytes, count, "dds_application_process_network_usage_out_net_bytes_count") \
    V(process_utilization_network_usage_out_net_bytes_2, process_utilization_network_usage_out_net_bytes, mean, "dds_application_process_network_usage_out_net_bytes_mean") \
    V(process_utilization_network_usage_out_net_bytes_2, process_utilization_network_usage_out_net_bytes, min, "dds_application_process_network_usage_out_net_bytes_min") \
    V(process_utilization_network_usage_out_net_bytes_2, process_utilization_network_usage_out_net_bytes, max, "dds_application_process_network_usage_out_net_bytes_max") \
    W(process_utilization_uptime_sec, process_utilization_uptime_sec, "dds_application_process_uptime_sec")
// clang-format on

#endif /* monitoring_dataModel_MetricTables_h */
