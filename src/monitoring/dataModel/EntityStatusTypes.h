/* The entity status types of the monitoring data model: the status kinds
 * and masks, the counter statuses with their reasons (inconsistent topic,
 * lost and rejected samples, liveliness, deadlines), the per-policy
 * incompatible-QoS counts, the matching, cache and protocol statuses of
 * writers and readers, and the three mutable aggregates DataWriterStatus,
 * DataReaderStatus and TopicStatus.
 *
 * Members are numbered by the hashed member names. The change counters,
 * last reasons, last policy ids, policy counts and last handles are NOSER:
 * kept, initialized and copied in memory but never serialized, so a
 * deserialized status has them at 0 and `policies` empty. QosPolicyCount is
 * final, the aggregates mutable, every other structure appendable. The only
 * memory any record owns is the `policies` sequence of the incompatible-QoS
 * statuses; an aggregate's copy stops at the first member whose copy fails,
 * the members before it copied and the ones after it untouched. See
 * DataModelCommon.h.
 */
#ifndef monitoring_dataModel_EntityStatusTypes_h
#define monitoring_dataModel_EntityStatusTypes_h

#include "monitoring/dataModel/BasicTypes.h"

/* A serialized counter and its change counter, which is not serialized. */
#define DDS_MONITORING_LONG_NOSER(M, NAME) M(PLAIN, NAME, int32_t, long, NOSER)
// A signed 64-bit counter that is serialized and has no change counter beside it. The cache
// statuses use it for their sample and instance counts and the protocol statuses for their
// fragment counters, so a reader of those gets totals only and must work out a change from two
// samples itself. Choosing between this and DDS_MONITORING_LONG fixes the width in the record and
// in CDR, 8 bytes against 4. The two are mixed within one status, as with send_window_size and
// uncommitted_sample_count, which are 32-bit among 64-bit neighbours, so check the width before
// copying a line.
#define DDS_MONITORING_LONGLONG(M, NAME) M(PLAIN, NAME, int64_t, longlong, 0)
// Adds two members from one name by token pasting: total_count gives total_count, setting 0, and
// directly after it total_count_change, NOSER. Members are numbered by hashed name, so renaming
// the argument gives both of them new ids. The change member always follows its counter, which is
// why LivelinessChangedStatus, ReliableReaderActivityChangedStatus and the current_count members
// of the matched statuses spell theirs out: they list the counts first and the changes later.
// Using the pair there would reorder the record's members.
#define DDS_MONITORING_LONG_PAIR(M, NAME) DDS_MONITORING_LONG(M, NAME) DDS_MONITORING_LONG_NOSER(M, NAME##_change)
// The 64-bit form of the pair, with the change counter as wide as its total. The second entry is
// written out in full because the only NOSER counter shorthand here is 32-bit. For example,
// pushed_sample_count gives pushed_sample_count, which is serialized, and
// pushed_sample_count_change, which is not. Each of the two protocol statuses has 15 such pairs,
// so 30 of its members come from here and only 15 of them reach CDR. Moving a counter from this
// macro to DDS_MONITORING_LONGLONG removes its _change member from the record but leaves the
// serialized total as it was.
#define DDS_MONITORING_LONGLONG_PAIR(M, NAME)                                                                          \
    DDS_MONITORING_LONGLONG(M, NAME) M(PLAIN, NAME##_change, int64_t, longlong, NOSER)
// An instance handle nested in the status, a record of 24 bytes that stays local. As it is NOSER,
// a handle set in memory is lost on a round trip through CDR: the receiver sees it zeroed and
// cannot tell which instance or endpoint was the last one. The matched statuses pass the member
// name in through HANDLE, so the publication side gets last_subscription_handle and the
// subscription side last_publication_handle, each naming the opposite end. In
// DataWriterProtocolStatus the one handle stands between serialized sequence numbers, and it is
// skipped there while they are written.
#define DDS_MONITORING_HANDLE_NOSER(M, NAME) M(INLINE, NAME, DDS_Monitoring_InstanceHandle_t, _, NOSER)
// A nested sequence number, serialized unlike the handles above. It is a pair, signed high and
// unsigned low, standing for high * 2^32 + low: high 1 and low 5 mean 4294967301. Code that
// compares two of them must therefore look at high first and at low only when the high parts are
// equal. The writer's protocol status has seven of these and the reader's three. They have no
// change counter, and unlike the counters they mark positions in the sample stream, so adding them
// up across entities gives nothing useful.
#define DDS_MONITORING_SN(M, NAME) M(INLINE, NAME, DDS_Monitoring_SequenceNumber_t, _, 0)

// clang-format off
DDS_MONITORING_ALIAS(StatusKind, PLAIN, uint32_t, ulong)
DDS_MONITORING_ALIAS(StatusMask, PLAIN, uint32_t, ulong)

/* ---- Counters and reasons --------------------------------------------------- */

#define DDS_Monitoring_InconsistentTopicStatus_MEMBERS(M) DDS_MONITORING_LONG_PAIR(M, total_count)
DDS_MONITORING_STRUCT(InconsistentTopicStatus)

#define DDS_Monitoring_SampleLostStatusKind_ENUMERATORS(E)                                                             \
    E(DDS_Monitoring_NOT_LOST, NOT_LOST, 0)                                                                            \
    E(DDS_Monitoring_LOST_BY_WRITER, LOST_BY_WRITER, 1)                                                                \
    E(DDS_Monitoring_LOST_BY_INSTANCES_LIMIT, LOST_BY_INSTANCES_LIMIT, 2)                                              \
    E(DDS_Monitoring_LOST_BY_REMOTE_WRITERS_PER_INSTANCE_LIMIT, LOST_BY_REMOTE_WRITERS_PER_INSTANCE_LIMIT, 3)          \
    E(DDS_Monitoring_LOST_BY_INCOMPLETE_COHERENT_SET, LOST_BY_INCOMPLETE_COHERENT_SET, 4)                              \
    E(DDS_Monitoring_LOST_BY_LARGE_COHERENT_SET, LOST_BY_LARGE_COHERENT_SET, 5)                                        \
    E(DDS_Monitoring_LOST_BY_SAMPLES_PER_REMOTE_WRITER_LIMIT, LOST_BY_SAMPLES_PER_REMOTE_WRITER_LIMIT, 6)              \
    E(DDS_Monitoring_LOST_BY_VIRTUAL_WRITERS_LIMIT, LOST_BY_VIRTUAL_WRITERS_LIMIT, 7)                                  \
    E(DDS_Monitoring_LOST_BY_REMOTE_WRITERS_PER_SAMPLE_LIMIT, LOST_BY_REMOTE_WRITERS_PER_SAMPLE_LIMIT, 8)              \
    E(DDS_Monitoring_LOST_BY_AVAILABILITY_WAITING_TIME, LOST_BY_AVAILABILITY_WAITING_TIME, 9)                          \
    E(DDS_Monitoring_LOST_BY_REMOTE_WRITER_SAMPLES_PER_VIRTUAL_QUEUE_LIMIT,                                            \
      LOST_BY_REMOTE_WRITER_SAMPLES_PER_VIRTUAL_QUEUE_LIMIT, 10)                                                       \
    E(DDS_Monitoring_LOST_BY_OUT_OF_MEMORY, LOST_BY_OUT_OF_MEMORY, 11)                                                 \
    E(DDS_Monitoring_LOST_BY_UNKNOWN_INSTANCE, LOST_BY_UNKNOWN_INSTANCE, 12)                                           \
    E(DDS_Monitoring_LOST_BY_DESERIALIZATION_FAILURE, LOST_BY_DESERIALIZATION_FAILURE, 13)                             \
    E(DDS_Monitoring_LOST_BY_DECODE_FAILURE, LOST_BY_DECODE_FAILURE, 14)                                               \
    E(DDS_Monitoring_LOST_BY_SAMPLES_PER_INSTANCE_LIMIT, LOST_BY_SAMPLES_PER_INSTANCE_LIMIT, 15)                       \
    E(DDS_Monitoring_LOST_BY_SAMPLES_LIMIT, LOST_BY_SAMPLES_LIMIT, 16)
DDS_MONITORING_ENUM(SampleLostStatusKind)

#define DDS_Monitoring_SampleLostStatus_MEMBERS(M)                                                                     \
    DDS_MONITORING_LONG_PAIR(M, total_count)                                                                           \
    M(ENUM, last_reason, DDS_Monitoring_SampleLostStatusKind, _, NOSER)
DDS_MONITORING_STRUCT(SampleLostStatus)

#define DDS_Monitoring_SampleRejectedStatusKind_ENUMERATORS(E)                                                         \
    E(DDS_Monitoring_NOT_REJECTED, NOT_REJECTED, 0)                                                                    \
    E(DDS_Monitoring_REJECTED_BY_INSTANCES_LIMIT, REJECTED_BY_INSTANCES_LIMIT, 1)                                      \
    E(DDS_Monitoring_REJECTED_BY_SAMPLES_LIMIT, REJECTED_BY_SAMPLES_LIMIT, 2)                                          \
    E(DDS_Monitoring_REJECTED_BY_SAMPLES_PER_INSTANCE_LIMIT, REJECTED_BY_SAMPLES_PER_INSTANCE_LIMIT, 3)
DDS_MONITORING_ENUM(SampleRejectedStatusKind)

#define DDS_Monitoring_SampleRejectedStatus_MEMBERS(M)                                                                 \
    DDS_MONITORING_LONG_PAIR(M, total_count)                                                                           \
    M(ENUM, last_reason, DDS_Monitoring_SampleRejectedStatusKind, _, NOSER)                                            \
    DDS_MONITORING_HANDLE_NOSER(M, last_instance_handle)
DDS_MONITORING_STRUCT(SampleRejectedStatus)

#define DDS_Monitoring_LivelinessLostStatus_MEMBERS(M) DDS_MONITORING_LONG_PAIR(M, total_count)
DDS_MONITORING_STRUCT(LivelinessLostStatus)

#define DDS_Monitoring_LivelinessChangedStatus_MEMBERS(M)                                                              \
    DDS_MONITORING_LONG(M, alive_count)                                                                                \
    DDS_MONITORING_LONG(M, not_alive_count)                                                                            \
    DDS_MONITORING_LONG_NOSER(M, alive_count_change)                                                                   \
    DDS_MONITORING_LONG_NOSER(M, not_alive_count_change)                                                               \
    DDS_MONITORING_HANDLE_NOSER(M, last_publication_handle)
DDS_MONITORING_STRUCT(LivelinessChangedStatus)

#define DDS_Monitoring_DEADLINE_STATUS_MEMBERS(M)                                                                      \
    DDS_MONITORING_LONG_PAIR(M, total_count)                                                                           \
    DDS_MONITORING_HANDLE_NOSER(M, last_instance_handle)
#define DDS_Monitoring_OfferedDeadlineMissedStatus_MEMBERS(M) DDS_Monitoring_DEADLINE_STATUS_MEMBERS(M)
DDS_MONITORING_STRUCT(OfferedDeadlineMissedStatus)
#define DDS_Monitoring_RequestedDeadlineMissedStatus_MEMBERS(M) DDS_Monitoring_DEADLINE_STATUS_MEMBERS(M)
DDS_MONITORING_STRUCT(RequestedDeadlineMissedStatus)

#define DDS_Monitoring_QosPolicyCount_MEMBERS(M)                                                                       \
    M(INLINE, policy_id, DDS_Monitoring_QosPolicyId_t, _, 0)                                                           \
    DDS_MONITORING_LONG(M, count)
DDS_MONITORING_STRUCT(QosPolicyCount)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_QosPolicyCountSeq, DDS_Monitoring_QosPolicyCount)

/* ---- Matching, cache and protocol -------------------------------------------- */

#define DDS_Monitoring_INCOMPATIBLE_QOS_MEMBERS(M)                                                                     \
    DDS_MONITORING_LONG_PAIR(M, total_count)                                                                           \
    M(INLINE, last_policy_id, DDS_Monitoring_QosPolicyId_t, _, NOSER)                                                  \
    M(SEQ, policies, DDS_Monitoring_QosPolicyCountSeq, DDS_Monitoring_QosPolicyCount, NOSER)
#define DDS_Monitoring_OfferedIncompatibleQosStatus_MEMBERS(M) DDS_Monitoring_INCOMPATIBLE_QOS_MEMBERS(M)
DDS_MONITORING_STRUCT(OfferedIncompatibleQosStatus)
#define DDS_Monitoring_RequestedIncompatibleQosStatus_MEMBERS(M) DDS_Monitoring_INCOMPATIBLE_QOS_MEMBERS(M)
DDS_MONITORING_STRUCT(RequestedIncompatibleQosStatus)

#define DDS_Monitoring_MATCHED_MEMBERS(M, HANDLE)                                                                      \
    DDS_MONITORING_LONG_PAIR(M, total_count)                                                                           \
    DDS_MONITORING_LONG(M, current_count)                                                                              \
    DDS_MONITORING_LONG(M, current_count_peak)                                                                         \
    DDS_MONITORING_LONG_NOSER(M, current_count_change)                                                                 \
    DDS_MONITORING_HANDLE_NOSER(M, HANDLE)
#define DDS_Monitoring_PublicationMatchedStatus_MEMBERS(M) DDS_Monitoring_MATCHED_MEMBERS(M, last_subscription_handle)
DDS_MONITORING_STRUCT(PublicationMatchedStatus)
#define DDS_Monitoring_SubscriptionMatchedStatus_MEMBERS(M) DDS_Monitoring_MATCHED_MEMBERS(M, last_publication_handle)
DDS_MONITORING_STRUCT(SubscriptionMatchedStatus)

#define DDS_Monitoring_DataWriterCacheStatus_MEMBERS(M)                                                                \
    DDS_MONITORING_LONGLONG(M, sample_count_peak)                                                                      \
    DDS_MONITORING_LONGLONG(M, sample_count)                                                                           \
    DDS_MONITORING_LONGLONG(M, alive_instance_count)                                                                   \
    DDS_MONITORING_LONGLONG(M, alive_instance_count_peak)                                                              \
    DDS_MONITORING_LONGLONG(M, disposed_instance_count)                                                                \
    DDS_MONITORING_LONGLONG(M, disposed_instance_count_peak)                                                           \
    DDS_MONITORING_LONGLONG(M, unregistered_instance_count)                                                            \
    DDS_MONITORING_LONGLONG(M, unregistered_instance_count_peak)
DDS_MONITORING_STRUCT(DataWriterCacheStatus)

#define DDS_Monitoring_DataWriterProtocolStatus_MEMBERS(M)                                                             \
    DDS_MONITORING_LONGLONG_PAIR(M, pushed_sample_count)                                                               \
    DDS_MONITORING_LONGLONG_PAIR(M, pushed_sample_bytes)                                                               \
    DDS_MONITORING_LONGLONG_PAIR(M, filtered_sample_count)                                                             \
    DDS_MONITORING_LONGLONG_PAIR(M, filtered_sample_bytes)                                                             \
    DDS_MONITORING_LONGLONG_PAIR(M, sent_heartbeat_count)                                                              \
    DDS_MONITORING_LONGLONG_PAIR(M, sent_heartbeat_bytes)                                                              \
    DDS_MONITORING_LONGLONG_PAIR(M, pulled_sample_count)                                                               \
    DDS_MONITORING_LONGLONG_PAIR(M, pulled_sample_bytes)                                                               \
    DDS_MONITORING_LONGLONG_PAIR(M, received_ack_count)                                                                \
    DDS_MONITORING_LONGLONG_PAIR(M, received_ack_bytes)                                                                \
    DDS_MONITORING_LONGLONG_PAIR(M, received_nack_count)                                                               \
    DDS_MONITORING_LONGLONG_PAIR(M, received_nack_bytes)                                                               \
    DDS_MONITORING_LONGLONG_PAIR(M, sent_gap_count)                                                                    \
    DDS_MONITORING_LONGLONG_PAIR(M, sent_gap_bytes)                                                                    \
    DDS_MONITORING_LONGLONG_PAIR(M, rejected_sample_count)                                                             \
    DDS_MONITORING_LONG(M, send_window_size)                                                                           \
    DDS_MONITORING_SN(M, first_available_sequence_number)                                                              \
    DDS_MONITORING_SN(M, last_available_sequence_number)                                                               \
    DDS_MONITORING_SN(M, first_unacknowledged_sample_sequence_number)                                                  \
    DDS_MONITORING_SN(M, first_available_sample_virtual_sequence_number)                                               \
    DDS_MONITORING_SN(M, last_available_sample_virtual_sequence_number)                                                \
    DDS_MONITORING_SN(M, first_unacknowledged_sample_virtual_sequence_number)                                          \
    DDS_MONITORING_HANDLE_NOSER(M, first_unacknowledged_sample_subscription_handle)                                    \
    DDS_MONITORING_SN(M, first_unelapsed_keep_duration_sample_sequence_number)                                         \
    DDS_MONITORING_LONGLONG(M, pushed_fragment_count)                                                                  \
    DDS_MONITORING_LONGLONG(M, pushed_fragment_bytes)                                                                  \
    DDS_MONITORING_LONGLONG(M, pulled_fragment_count)                                                                  \
    DDS_MONITORING_LONGLONG(M, pulled_fragment_bytes)                                                                  \
    DDS_MONITORING_LONGLONG(M, received_nack_fragment_count)                                                           \
    DDS_MONITORING_LONGLONG(M, received_nack_fragment_bytes)
DDS_MONITORING_STRUCT(DataWriterProtocolStatus)

#define DDS_Monitoring_ReliableWriterCacheChangedStatus_MEMBERS(M)                                                     \
    DDS_MONITORING_LONG_PAIR(M, empty_reliable_writer_cache_count)                                                     \
    DDS_MONITORING_LONG_PAIR(M, full_reliable_writer_cache_count)                                                      \
    DDS_MONITORING_LONG_PAIR(M, low_watermark_reliable_writer_cache_count)                                             \
    DDS_MONITORING_LONG_PAIR(M, high_watermark_reliable_writer_cache_count)                                            \
    DDS_MONITORING_LONG(M, unacknowledged_sample_count)                                                                \
    DDS_MONITORING_LONG(M, unacknowledged_sample_count_peak)                                                           \
    DDS_MONITORING_LONGLONG(M, replaced_unacknowledged_sample_count)
DDS_MONITORING_STRUCT(ReliableWriterCacheChangedStatus)

#define DDS_Monitoring_DataReaderCacheStatus_MEMBERS(M)                                                                \
    DDS_MONITORING_LONGLONG(M, sample_count_peak)                                                                      \
    DDS_MONITORING_LONGLONG(M, sample_count)                                                                           \
    DDS_MONITORING_LONGLONG(M, old_source_timestamp_dropped_sample_count)                                              \
    DDS_MONITORING_LONGLONG(M, tolerance_source_timestamp_dropped_sample_count)                                        \
    DDS_MONITORING_LONGLONG(M, ownership_dropped_sample_count)                                                         \
    DDS_MONITORING_LONGLONG(M, content_filter_dropped_sample_count)                                                    \
    DDS_MONITORING_LONGLONG(M, time_based_filter_dropped_sample_count)                                                 \
    DDS_MONITORING_LONGLONG(M, expired_dropped_sample_count)                                                           \
    DDS_MONITORING_LONGLONG(M, virtual_duplicate_dropped_sample_count)                                                 \
    DDS_MONITORING_LONGLONG(M, replaced_dropped_sample_count)                                                          \
    DDS_MONITORING_LONGLONG(M, writer_removed_batch_sample_dropped_sample_count)                                       \
    DDS_MONITORING_LONGLONG(M, instance_replacement_dropped_sample_count)                                              \
    DDS_MONITORING_LONGLONG(M, alive_instance_count)                                                                   \
    DDS_MONITORING_LONGLONG(M, alive_instance_count_peak)                                                              \
    DDS_MONITORING_LONGLONG(M, no_writers_instance_count)                                                              \
    DDS_MONITORING_LONGLONG(M, no_writers_instance_count_peak)                                                         \
    DDS_MONITORING_LONGLONG(M, disposed_instance_count)                                                                \
    DDS_MONITORING_LONGLONG(M, disposed_instance_count_peak)                                                           \
    DDS_MONITORING_LONGLONG(M, detached_instance_count)                                                                \
    DDS_MONITORING_LONGLONG(M, detached_instance_count_peak)                                                           \
    DDS_MONITORING_LONGLONG(M, compressed_sample_count)
DDS_MONITORING_STRUCT(DataReaderCacheStatus)

#define DDS_Monitoring_DataReaderProtocolStatus_MEMBERS(M)                                                             \
    DDS_MONITORING_LONGLONG_PAIR(M, received_sample_count)                                                             \
    DDS_MONITORING_LONGLONG_PAIR(M, received_sample_bytes)                                                             \
    DDS_MONITORING_LONGLONG_PAIR(M, duplicate_sample_count)                                                            \
    DDS_MONITORING_LONGLONG_PAIR(M, duplicate_sample_bytes)                                                            \
    DDS_MONITORING_LONGLONG_PAIR(M, filtered_sample_count)                                                             \
    DDS_MONITORING_LONGLONG_PAIR(M, filtered_sample_bytes)                                                             \
    DDS_MONITORING_LONGLONG_PAIR(M, received_heartbeat_count)                                                          \
    DDS_MONITORING_LONGLONG_PAIR(M, received_heartbeat_bytes)                                                          \
    DDS_MONITORING_LONGLONG_PAIR(M, sent_ack_count)                                                                    \
    DDS_MONITORING_LONGLONG_PAIR(M, sent_ack_bytes)                                                                    \
    DDS_MONITORING_LONGLONG_PAIR(M, sent_nack_count)                                                                   \
    DDS_MONITORING_LONGLONG_PAIR(M, sent_nack_bytes)                                                                   \
    DDS_MONITORING_LONGLONG_PAIR(M, received_gap_count)                                                                \
    DDS_MONITORING_LONGLONG_PAIR(M, received_gap_bytes)                                                                \
    DDS_MONITORING_LONGLONG_PAIR(M, rejected_sample_count)                                                             \
    DDS_MONITORING_SN(M, first_available_sample_sequence_number)                                                       \
    DDS_MONITORING_SN(M, last_available_sample_sequence_number)                                                        \
    DDS_MONITORING_SN(M, last_committed_sample_sequence_number)                                                        \
    DDS_MONITORING_LONG(M, uncommitted_sample_count)                                                                   \
    DDS_MONITORING_LONGLONG(M, out_of_range_rejected_sample_count)                                                     \
    DDS_MONITORING_LONGLONG(M, received_fragment_count)                                                                \
    DDS_MONITORING_LONGLONG(M, dropped_fragment_count)                                                                 \
    DDS_MONITORING_LONGLONG(M, reassembled_sample_count)                                                               \
    DDS_MONITORING_LONGLONG(M, sent_nack_fragment_count)                                                               \
    DDS_MONITORING_LONGLONG(M, sent_nack_fragment_bytes)
DDS_MONITORING_STRUCT(DataReaderProtocolStatus)

#define DDS_Monitoring_ReliableReaderActivityChangedStatus_MEMBERS(M)                                                  \
    DDS_MONITORING_LONG(M, active_count)                                                                               \
    DDS_MONITORING_LONG(M, inactive_count)                                                                             \
    DDS_MONITORING_LONG_NOSER(M, active_count_change)                                                                  \
    DDS_MONITORING_LONG_NOSER(M, inactive_count_change)                                                                \
    DDS_MONITORING_HANDLE_NOSER(M, last_instance_handle)
DDS_MONITORING_STRUCT(ReliableReaderActivityChangedStatus)

/* ---- Aggregates --------------------------------------------------------------- */

#define DDS_Monitoring_DataWriterStatus_MEMBERS(M)                                                                     \
    M(INLINE, liveliness_lost, DDS_Monitoring_LivelinessLostStatus, _, 0)                                              \
    M(INLINE, offered_deadline_missed, DDS_Monitoring_OfferedDeadlineMissedStatus, _, 0)                               \
    M(INLINE, offered_incompatible_qos, DDS_Monitoring_OfferedIncompatibleQosStatus, _, 0)                             \
    M(INLINE, publication_matched, DDS_Monitoring_PublicationMatchedStatus, _, 0)                                      \
    M(INLINE, cache, DDS_Monitoring_DataWriterCacheStatus, _, 0)                                                       \
    M(INLINE, protocol, DDS_Monitoring_DataWriterProtocolStatus, _, 0)                                                 \
    M(INLINE, reliable_cache_changed, DDS_Monitoring_ReliableWriterCacheChangedStatus, _, 0)                           \
    M(INLINE, reliable_activity_changed, DDS_Monitoring_ReliableReaderActivityChangedStatus, _, 0)
DDS_MONITORING_STRUCT(DataWriterStatus)

#define DDS_Monitoring_DataReaderStatus_MEMBERS(M)                                                                     \
    M(INLINE, sample_rejected, DDS_Monitoring_SampleRejectedStatus, _, 0)                                              \
    M(INLINE, liveliness_changed, DDS_Monitoring_LivelinessChangedStatus, _, 0)                                        \
    M(INLINE, requested_deadline_missed, DDS_Monitoring_RequestedDeadlineMissedStatus, _, 0)                           \
    M(INLINE, requested_incompatible_qos, DDS_Monitoring_RequestedIncompatibleQosStatus, _, 0)                         \
    M(INLINE, sample_lost, DDS_Monitoring_SampleLostStatus, _, 0)                                                      \
    M(INLINE, subscription_matched, DDS_Monitoring_SubscriptionMatchedStatus, _, 0)                                    \
    M(INLINE, cache, DDS_Monitoring_DataReaderCacheStatus, _, 0)                                                       \
    M(INLINE, protocol, DDS_Monitoring_DataReaderProtocolStatus, _, 0)
DDS_MONITORING_STRUCT(DataReaderStatus)

#define DDS_Monitoring_TopicStatus_MEMBERS(M) M(INLINE, inconsistent_topic, DDS_Monitoring_InconsistentTopicStatus, _, 0)
DDS_MONITORING_STRUCT(TopicStatus)

/* The appendable statuses, in dependency order. */
#define DDS_Monitoring_APPENDABLE_STATUSES(X)                                                                          \
    X(InconsistentTopicStatus) X(SampleLostStatus) X(SampleRejectedStatus) X(LivelinessLostStatus)                     \
    X(LivelinessChangedStatus) X(OfferedDeadlineMissedStatus) X(RequestedDeadlineMissedStatus)                         \
    X(OfferedIncompatibleQosStatus) X(RequestedIncompatibleQosStatus) X(PublicationMatchedStatus)                      \
    X(SubscriptionMatchedStatus) X(DataWriterCacheStatus) X(DataWriterProtocolStatus)                                  \
    X(ReliableWriterCacheChangedStatus) X(DataReaderCacheStatus) X(DataReaderProtocolStatus)                           \
    X(ReliableReaderActivityChangedStatus)
#define DDS_Monitoring_STATUS_AGGREGATES(X) X(DataWriterStatus) X(DataReaderStatus) X(TopicStatus)

#define DDS_Monitoring_ENTITY_STATUS_TYPES(X)                                                                          \
    X(ALIAS, DDS_Monitoring_StatusKind) X(ALIAS, DDS_Monitoring_StatusMask)                                            \
    X(ENUM, DDS_Monitoring_SampleLostStatusKind) X(ENUM, DDS_Monitoring_SampleRejectedStatusKind)                      \
    X(STRUCT, DDS_Monitoring_QosPolicyCount)                                                                           \
    X(STRUCT, DDS_Monitoring_InconsistentTopicStatus) X(STRUCT, DDS_Monitoring_SampleLostStatus)                       \
    X(STRUCT, DDS_Monitoring_SampleRejectedStatus) X(STRUCT, DDS_Monitoring_LivelinessLostStatus)                      \
    X(STRUCT, DDS_Monitoring_LivelinessChangedStatus) X(STRUCT, DDS_Monitoring_OfferedDeadlineMissedStatus)            \
    X(STRUCT, DDS_Monitoring_RequestedDeadlineMissedStatus) X(STRUCT, DDS_Monitoring_OfferedIncompatibleQosStatus)     \
    X(STRUCT, DDS_Monitoring_RequestedIncompatibleQosStatus) X(STRUCT, DDS_Monitoring_PublicationMatchedStatus)        \
    X(STRUCT, DDS_Monitoring_SubscriptionMatchedStatus) X(STRUCT, DDS_Monitoring_DataWriterCacheStatus)                \
    X(STRUCT, DDS_Monitoring_DataWriterProtocolStatus) X(STRUCT, DDS_Monitoring_ReliableWriterCacheChangedStatus)      \
    X(STRUCT, DDS_Monitoring_DataReaderCacheStatus) X(STRUCT, DDS_Monitoring_DataReaderProtocolStatus)                 \
    X(STRUCT, DDS_Monitoring_ReliableReaderActivityChangedStatus) X(STRUCT, DDS_Monitoring_DataWriterStatus)           \
    X(STRUCT, DDS_Monitoring_DataReaderStatus) X(STRUCT, DDS_Monitoring_TopicStatus)
#define DDS_Monitoring_ENTITY_STATUS_MEMBER_SEQUENCES(X) X(DDS_Monitoring_QosPolicyCountSeq)
// clang-format on

#endif /* monitoring_dataModel_EntityStatusTypes_h */
