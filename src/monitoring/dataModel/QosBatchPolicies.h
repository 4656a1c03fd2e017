/* The batch, database, reliable-protocol, resource-limit and transfer-mode
 * QoS policies of writers, readers and participants in the monitoring
 * data model, with the reliable reader and writer protocol settings, the
 * reader's instance-replacement settings and the two replacement and
 * removal kinds.
 *
 * Members are numbered by the hashed member names; every structure is
 * appendable and every member starts at zero. Only DatabaseQosPolicy owns
 * memory (the `cpu_list` of its `thread`). The 23rd member of
 * RtpsReliableWriterProtocol_t is spelt `max_send_window_Size`, and the
 * reader's instance-replacement type keeps its inner prefix
 * (DDS::Monitoring::DDS_DataReaderResourceLimitsInstanceReplacementSettings).
 * See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_QosBatchPolicies_h
#define monitoring_dataModel_QosBatchPolicies_h

#include "monitoring/dataModel/QosBasicPolicies.h"
#include "monitoring/dataModel/QosThreadPolicies.h"

// clang-format off
#define DDS_Monitoring_BatchQosPolicy_MEMBERS(M)                                                                       \
    DDS_MONITORING_BOOLEAN(M, enable)                                                                                  \
    DDS_MONITORING_LONG(M, max_data_bytes)                                                                             \
    DDS_MONITORING_LONG(M, max_meta_data_bytes)                                                                        \
    DDS_MONITORING_LONG(M, max_samples)                                                                                \
    DDS_MONITORING_DURATION(M, max_flush_delay)                                                                        \
    DDS_MONITORING_DURATION(M, source_timestamp_resolution)                                                            \
    DDS_MONITORING_BOOLEAN(M, thread_safe_write)
DDS_MONITORING_STRUCT(BatchQosPolicy)

#define DDS_Monitoring_DatabaseQosPolicy_MEMBERS(M)                                                                    \
    DDS_MONITORING_THREAD(M, thread)                                                                                   \
    DDS_MONITORING_DURATION(M, shutdown_timeout)                                                                       \
    DDS_MONITORING_DURATION(M, cleanup_period)                                                                         \
    DDS_MONITORING_DURATION(M, shutdown_cleanup_period)                                                                \
    DDS_MONITORING_LONG(M, initial_records)                                                                            \
    DDS_MONITORING_LONG(M, max_skiplist_level)                                                                         \
    DDS_MONITORING_LONG(M, table_allocation_block_size)                                                                \
    DDS_MONITORING_LONG(M, max_weak_references)                                                                        \
    DDS_MONITORING_LONG(M, initial_weak_references)
DDS_MONITORING_STRUCT(DatabaseQosPolicy)

#define DDS_Monitoring_RtpsReliableReaderProtocol_t_MEMBERS(M)                                                         \
    DDS_MONITORING_DURATION(M, min_heartbeat_response_delay)                                                           \
    DDS_MONITORING_DURATION(M, max_heartbeat_response_delay)                                                           \
    DDS_MONITORING_DURATION(M, heartbeat_suppression_duration)                                                         \
    DDS_MONITORING_DURATION(M, nack_period)                                                                            \
    DDS_MONITORING_LONG(M, receive_window_size)                                                                        \
    DDS_MONITORING_DURATION(M, round_trip_time)                                                                        \
    DDS_MONITORING_DURATION(M, app_ack_period)                                                                         \
    DDS_MONITORING_DURATION(M, min_app_ack_response_keep_duration)                                                     \
    DDS_MONITORING_LONG(M, samples_per_app_ack)
DDS_MONITORING_STRUCT(RtpsReliableReaderProtocol_t)

#define DDS_Monitoring_DataReaderProtocolQosPolicy_MEMBERS(M)                                                          \
    M(INLINE, virtual_guid, DDS_Monitoring_GUID_t, _, 0)                                                               \
    DDS_MONITORING_ULONG(M, rtps_object_id)                                                                            \
    DDS_MONITORING_BOOLEAN(M, expects_inline_qos)                                                                      \
    DDS_MONITORING_BOOLEAN(M, disable_positive_acks)                                                                   \
    DDS_MONITORING_BOOLEAN(M, propagate_dispose_of_unregistered_instances)                                             \
    DDS_MONITORING_BOOLEAN(M, propagate_unregister_of_disposed_instances)                                              \
    M(INLINE, rtps_reliable_reader, DDS_Monitoring_RtpsReliableReaderProtocol_t, _, 0)                                 \
    DDS_MONITORING_BOOLEAN(M, vendor_specific_entity)                                                                  \
    DDS_MONITORING_BOOLEAN(M, meta_entity)
DDS_MONITORING_STRUCT(DataReaderProtocolQosPolicy)

#define DDS_Monitoring_DataReaderInstanceRemovalKind_ENUMERATORS(E)                                                    \
    E(DDS_Monitoring_NO_INSTANCE_REMOVAL, NO_INSTANCE_REMOVAL, 0)                                                      \
    E(DDS_Monitoring_EMPTY_INSTANCE_REMOVAL, EMPTY_INSTANCE_REMOVAL, 1)                                                \
    E(DDS_Monitoring_FULLY_PROCESSED_INSTANCE_REMOVAL, FULLY_PROCESSED_INSTANCE_REMOVAL, 2)                            \
    E(DDS_Monitoring_ANY_INSTANCE_REMOVAL, ANY_INSTANCE_REMOVAL, 3)
DDS_MONITORING_ENUM(DataReaderInstanceRemovalKind)

#define DDS_Monitoring_DDS_DataReaderResourceLimitsInstanceReplacementSettings_MEMBERS(M)                              \
    M(ENUM, alive_instance_removal, DDS_Monitoring_DataReaderInstanceRemovalKind, _, 0)                                \
    M(ENUM, disposed_instance_removal, DDS_Monitoring_DataReaderInstanceRemovalKind, _, 0)                             \
    M(ENUM, no_writers_instance_removal, DDS_Monitoring_DataReaderInstanceRemovalKind, _, 0)
DDS_MONITORING_STRUCT(DDS_DataReaderResourceLimitsInstanceReplacementSettings)

#define DDS_Monitoring_DataReaderResourceLimitsQosPolicy_MEMBERS(M)                                                    \
    DDS_MONITORING_LONG(M, max_remote_writers)                                                                         \
    DDS_MONITORING_LONG(M, max_remote_writers_per_instance)                                                            \
    DDS_MONITORING_LONG(M, max_samples_per_remote_writer)                                                              \
    DDS_MONITORING_LONG(M, max_infos)                                                                                  \
    DDS_MONITORING_LONG(M, initial_remote_writers)                                                                     \
    DDS_MONITORING_LONG(M, initial_remote_writers_per_instance)                                                        \
    DDS_MONITORING_LONG(M, initial_infos)                                                                              \
    DDS_MONITORING_LONG(M, initial_outstanding_reads)                                                                  \
    DDS_MONITORING_LONG(M, max_outstanding_reads)                                                                      \
    DDS_MONITORING_LONG(M, max_samples_per_read)                                                                       \
    DDS_MONITORING_BOOLEAN(M, disable_fragmentation_support)                                                           \
    DDS_MONITORING_LONG(M, max_fragmented_samples)                                                                     \
    DDS_MONITORING_LONG(M, initial_fragmented_samples)                                                                 \
    DDS_MONITORING_LONG(M, max_fragmented_samples_per_remote_writer)                                                   \
    DDS_MONITORING_LONG(M, max_fragments_per_sample)                                                                   \
    DDS_MONITORING_BOOLEAN(M, dynamically_allocate_fragmented_samples)                                                 \
    DDS_MONITORING_LONG(M, max_total_instances)                                                                        \
    DDS_MONITORING_LONG(M, max_remote_virtual_writers)                                                                 \
    DDS_MONITORING_LONG(M, initial_remote_virtual_writers)                                                             \
    DDS_MONITORING_LONG(M, max_remote_virtual_writers_per_instance)                                                    \
    DDS_MONITORING_LONG(M, initial_remote_virtual_writers_per_instance)                                                \
    DDS_MONITORING_LONG(M, max_remote_writers_per_sample)                                                              \
    DDS_MONITORING_LONG(M, max_query_condition_filters)                                                                \
    DDS_MONITORING_LONG(M, max_app_ack_response_length)                                                                \
    DDS_MONITORING_BOOLEAN(M, keep_minimum_state_for_instances)                                                        \
    DDS_MONITORING_LONG(M, initial_topic_queries)                                                                      \
    DDS_MONITORING_LONG(M, max_topic_queries)                                                                          \
    DDS_MONITORING_ALLOCATION(M, shmem_ref_transfer_mode_attached_segment_allocation)                                  \
    M(INLINE, instance_replacement, DDS_Monitoring_DDS_DataReaderResourceLimitsInstanceReplacementSettings, _, 0)      \
    DDS_MONITORING_DURATION(M, autopurge_remote_not_alive_writer_delay)                                                \
    DDS_MONITORING_DURATION(M, autopurge_remote_virtual_writer_delay)                                                  \
    DDS_MONITORING_BOOLEAN(M, lazily_allocate_batch_resources)
DDS_MONITORING_STRUCT(DataReaderResourceLimitsQosPolicy)

#define DDS_Monitoring_RtpsReliableWriterProtocol_t_MEMBERS(M)                                                         \
    DDS_MONITORING_LONG(M, low_watermark)                                                                              \
    DDS_MONITORING_LONG(M, high_watermark)                                                                             \
    DDS_MONITORING_DURATION(M, heartbeat_period)                                                                       \
    DDS_MONITORING_DURATION(M, fast_heartbeat_period)                                                                  \
    DDS_MONITORING_DURATION(M, late_joiner_heartbeat_period)                                                           \
    DDS_MONITORING_DURATION(M, virtual_heartbeat_period)                                                               \
    DDS_MONITORING_LONG(M, samples_per_virtual_heartbeat)                                                              \
    DDS_MONITORING_LONG(M, max_heartbeat_retries)                                                                      \
    DDS_MONITORING_BOOLEAN(M, inactivate_nonprogressing_readers)                                                       \
    DDS_MONITORING_LONG(M, heartbeats_per_max_samples)                                                                 \
    DDS_MONITORING_DURATION(M, min_nack_response_delay)                                                                \
    DDS_MONITORING_DURATION(M, max_nack_response_delay)                                                                \
    DDS_MONITORING_DURATION(M, nack_suppression_duration)                                                              \
    DDS_MONITORING_LONG(M, max_bytes_per_nack_response)                                                                \
    DDS_MONITORING_DURATION(M, disable_positive_acks_min_sample_keep_duration)                                         \
    DDS_MONITORING_DURATION(M, disable_positive_acks_max_sample_keep_duration)                                         \
    DDS_MONITORING_DURATION(M, disable_positive_acks_sample_min_separation)                                            \
    DDS_MONITORING_BOOLEAN(M, disable_positive_acks_enable_adaptive_sample_keep_duration)                              \
    DDS_MONITORING_BOOLEAN(M, disable_positive_acks_enable_spin_wait)                                                  \
    DDS_MONITORING_LONG(M, disable_positive_acks_decrease_sample_keep_duration_factor)                                 \
    DDS_MONITORING_LONG(M, disable_positive_acks_increase_sample_keep_duration_factor)                                 \
    DDS_MONITORING_LONG(M, min_send_window_size)                                                                       \
    DDS_MONITORING_LONG(M, max_send_window_Size)                                                                       \
    DDS_MONITORING_DURATION(M, send_window_update_period)                                                              \
    DDS_MONITORING_LONG(M, send_window_increase_factor)                                                                \
    DDS_MONITORING_LONG(M, send_window_decrease_factor)                                                                \
    DDS_MONITORING_BOOLEAN(M, enable_multicast_periodic_heartbeat)                                                     \
    DDS_MONITORING_LONG(M, multicast_resend_threshold)                                                                 \
    DDS_MONITORING_BOOLEAN(M, disable_repair_piggyback_heartbeat)
DDS_MONITORING_STRUCT(RtpsReliableWriterProtocol_t)

#define DDS_Monitoring_DataWriterProtocolQosPolicy_MEMBERS(M)                                                          \
    M(INLINE, virtual_guid, DDS_Monitoring_GUID_t, _, 0)                                                               \
    DDS_MONITORING_ULONG(M, rtps_object_id)                                                                            \
    DDS_MONITORING_BOOLEAN(M, push_on_write)                                                                           \
    DDS_MONITORING_BOOLEAN(M, disable_positive_acks)                                                                   \
    DDS_MONITORING_BOOLEAN(M, disable_inline_keyhash)                                                                  \
    DDS_MONITORING_BOOLEAN(M, serialize_key_with_dispose)                                                              \
    DDS_MONITORING_BOOLEAN(M, propagate_app_ack_with_no_response)                                                      \
    M(INLINE, rtps_reliable_writer, DDS_Monitoring_RtpsReliableWriterProtocol_t, _, 0)                                 \
    M(INLINE, initial_virtual_sequence_number, DDS_Monitoring_SequenceNumber_t, _, 0)                                  \
    DDS_MONITORING_BOOLEAN(M, vendor_specific_entity)                                                                  \
    DDS_MONITORING_BOOLEAN(M, meta_entity)
DDS_MONITORING_STRUCT(DataWriterProtocolQosPolicy)

#define DDS_Monitoring_DataWriterResourceLimitsInstanceReplacementKind_ENUMERATORS(E)                                  \
    E(DDS_Monitoring_UNREGISTERED_INSTANCE_REPLACEMENT, UNREGISTERED_INSTANCE_REPLACEMENT, 0)                          \
    E(DDS_Monitoring_ALIVE_INSTANCE_REPLACEMENT, ALIVE_INSTANCE_REPLACEMENT, 1)                                        \
    E(DDS_Monitoring_DISPOSED_INSTANCE_REPLACEMENT, DISPOSED_INSTANCE_REPLACEMENT, 2)                                  \
    E(DDS_Monitoring_ALIVE_THEN_DISPOSED_INSTANCE_REPLACEMENT, ALIVE_THEN_DISPOSED_INSTANCE_REPLACEMENT, 3)            \
    E(DDS_Monitoring_DISPOSED_THEN_ALIVE_INSTANCE_REPLACEMENT, DISPOSED_THEN_ALIVE_INSTANCE_REPLACEMENT, 4)            \
    E(DDS_Monitoring_ALIVE_OR_DISPOSED_INSTANCE_REPLACEMENT, ALIVE_OR_DISPOSED_INSTANCE_REPLACEMENT, 5)
DDS_MONITORING_ENUM(DataWriterResourceLimitsInstanceReplacementKind)

#define DDS_Monitoring_DataWriterResourceLimitsQosPolicy_MEMBERS(M)                                                    \
    DDS_MONITORING_LONG(M, initial_concurrent_blocking_threads)                                                        \
    DDS_MONITORING_LONG(M, max_concurrent_blocking_threads)                                                            \
    DDS_MONITORING_LONG(M, max_remote_reader_filters)                                                                  \
    DDS_MONITORING_LONG(M, initial_batches)                                                                            \
    DDS_MONITORING_LONG(M, max_batches)                                                                                \
    DDS_MONITORING_LONG(M, cookie_max_length)                                                                          \
    M(ENUM, instance_replacement, DDS_Monitoring_DataWriterResourceLimitsInstanceReplacementKind, _, 0)                \
    DDS_MONITORING_BOOLEAN(M, replace_empty_instances)                                                                 \
    DDS_MONITORING_BOOLEAN(M, autoregister_instances)                                                                  \
    DDS_MONITORING_LONG(M, initial_virtual_writers)                                                                    \
    DDS_MONITORING_LONG(M, max_virtual_writers)                                                                        \
    DDS_MONITORING_LONG(M, max_remote_readers)                                                                         \
    DDS_MONITORING_LONG(M, max_app_ack_remote_readers)                                                                 \
    DDS_MONITORING_LONG(M, initial_active_topic_queries)                                                               \
    DDS_MONITORING_LONG(M, max_active_topic_queries)                                                                   \
    DDS_MONITORING_ALLOCATION(M, writer_loaned_sample_allocation)                                                      \
    DDS_MONITORING_BOOLEAN(M, initialize_writer_loaned_sample)                                                         \
    DDS_MONITORING_LONG(M, initial_remote_readers)
DDS_MONITORING_STRUCT(DataWriterResourceLimitsQosPolicy)

#define DDS_Monitoring_DataWriterShmemRefTransferModeSettings_MEMBERS(M)                                               \
    DDS_MONITORING_BOOLEAN(M, enable_data_consistency_check)                                                           \
    DDS_MONITORING_BOOLEAN(M, initialize_data)
DDS_MONITORING_STRUCT(DataWriterShmemRefTransferModeSettings)

#define DDS_Monitoring_DataWriterTransferModeQosPolicy_MEMBERS(M)                                                      \
    M(INLINE, shmem_ref_settings, DDS_Monitoring_DataWriterShmemRefTransferModeSettings, _, 0)
DDS_MONITORING_STRUCT(DataWriterTransferModeQosPolicy)

#define DDS_Monitoring_QOS_BATCH_POLICIES(X)                                                                           \
    X(STRUCT, DDS_Monitoring_BatchQosPolicy) X(STRUCT, DDS_Monitoring_DatabaseQosPolicy)                               \
    X(STRUCT, DDS_Monitoring_RtpsReliableReaderProtocol_t) X(STRUCT, DDS_Monitoring_DataReaderProtocolQosPolicy)       \
    X(ENUM, DDS_Monitoring_DataReaderInstanceRemovalKind)                                                              \
    X(STRUCT, DDS_Monitoring_DDS_DataReaderResourceLimitsInstanceReplacementSettings)                                  \
    X(STRUCT, DDS_Monitoring_DataReaderResourceLimitsQosPolicy) X(STRUCT, DDS_Monitoring_RtpsReliableWriterProtocol_t) \
    X(STRUCT, DDS_Monitoring_DataWriterProtocolQosPolicy)                                                              \
    X(ENUM, DDS_Monitoring_DataWriterResourceLimitsInstanceReplacementKind)                                            \
    X(STRUCT, DDS_Monitoring_DataWriterResourceLimitsQosPolicy)                                                        \
    X(STRUCT, DDS_Monitoring_DataWriterShmemRefTransferModeSettings)                                                   \
    X(STRUCT, DDS_Monitoring_DataWriterTransferModeQosPolicy)
// clang-format on

#endif /* monitoring_dataModel_QosBatchPolicies_h */
