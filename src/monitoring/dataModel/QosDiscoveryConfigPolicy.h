/* The discovery configuration QoS policy of the monitoring data model
 * (DDS::Monitoring): the lease and announcement periods of participant
 * discovery, the protocol, resource-limit, lifecycle, publish-mode and
 * latency settings of every builtin discovery reader and writer, the
 * enabled builtin plug-ins and channels and an optional filter of
 * requested types; with the enumerations RemoteParticipantPurgeKind and
 * DiscoveryPluginPromiscuityKind.
 *
 * DiscoveryConfigQosPolicy is appendable, its 58 members numbered by the
 * hashed member names, nested records held by value. It owns memory only
 * through the optional `flow_controller_name` of its publish-mode members,
 * the CPU lists of `asynchronous_publisher` and `request_types_filter`.
 * `request_types_filter` is absent or empty by the allocation flags; an
 * initialization without allocate_memory leaves an absent filter absent and
 * succeeds. DiscoveryPluginPromiscuityKind has no enumerator 0: every
 * initializer stores its first enumerator, 1, and returns FALSE for a null
 * sample (or null parameters or memory manager where the form takes them).
 * See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_QosDiscoveryConfigPolicy_h
#define monitoring_dataModel_QosDiscoveryConfigPolicy_h

#include "monitoring/dataModel/QosNamingPolicies.h"
#include "monitoring/dataModel/QosPolicyTypesA.h"
#include "monitoring/dataModel/QosWireProtocolPolicies.h"

// clang-format off
#define DDS_Monitoring_DiscoveryPluginPromiscuityKind_ENUMERATORS(E)                                                   \
    E(DDS_Monitoring_DISCOVERYPLUGIN_DISCOVER_MATCHING_REMOTE_ENTITIES_PROMISCUITY,                                    \
      DISCOVERYPLUGIN_DISCOVER_MATCHING_REMOTE_ENTITIES_PROMISCUITY, 1)                                                \
    E(DDS_Monitoring_DISCOVERYPLUGIN_DISCOVER_ALL_REMOTE_ENTITIES_PROMISCUITY,                                         \
      DISCOVERYPLUGIN_DISCOVER_ALL_REMOTE_ENTITIES_PROMISCUITY, 0xFFFF)
DDS_MONITORING_ENUM(DiscoveryPluginPromiscuityKind)

#define DDS_Monitoring_RemoteParticipantPurgeKind_ENUMERATORS(E)                                                       \
    E(DDS_Monitoring_LIVELINESS_BASED_REMOTE_PARTICIPANT_PURGE, LIVELINESS_BASED_REMOTE_PARTICIPANT_PURGE, 0)          \
    E(DDS_Monitoring_NO_REMOTE_PARTICIPANT_PURGE, NO_REMOTE_PARTICIPANT_PURGE, 1)
DDS_MONITORING_ENUM(RemoteParticipantPurgeKind)

#define DDS_MONITORING_DC_DURATION(M, NAME) M(INLINE, NAME, DDS_Monitoring_Duration_t, _, 0)
#define DDS_MONITORING_DC_LONG(M, NAME) M(PLAIN, NAME, int32_t, long, 0)
#define DDS_MONITORING_DC_BOOLEAN(M, NAME) M(PLAIN, NAME, uint8_t, boolean, 0)
#define DDS_MONITORING_DC_RECORD(M, NAME, TYPE) M(INLINE, NAME, DDS_Monitoring_##TYPE, _, 0)
#define DDS_Monitoring_DiscoveryConfigQosPolicy_MEMBERS(M)                                                             \
    DDS_MONITORING_DC_DURATION(M, participant_liveliness_lease_duration)                                               \
    DDS_MONITORING_DC_DURATION(M, participant_liveliness_assert_period)                                                \
    DDS_MONITORING_DC_DURATION(M, participant_announcement_period)                                                     \
    M(ENUM, remote_participant_purge_kind, DDS_Monitoring_RemoteParticipantPurgeKind, _, 0)                            \
    DDS_MONITORING_DC_DURATION(M, max_liveliness_loss_detection_period)                                                \
    DDS_MONITORING_DC_LONG(M, initial_participant_announcements)                                                       \
    DDS_MONITORING_DC_LONG(M, new_remote_participant_announcements)                                                    \
    DDS_MONITORING_DC_DURATION(M, min_initial_participant_announcement_period)                                         \
    DDS_MONITORING_DC_DURATION(M, max_initial_participant_announcement_period)                                         \
    DDS_MONITORING_DC_RECORD(M, participant_reader_resource_limits, BuiltinTopicReaderResourceLimits_t)                \
    DDS_MONITORING_DC_RECORD(M, publication_reader, RtpsReliableReaderProtocol_t)                                      \
    DDS_MONITORING_DC_RECORD(M, publication_reader_resource_limits, BuiltinTopicReaderResourceLimits_t)                \
    DDS_MONITORING_DC_RECORD(M, subscription_reader, RtpsReliableReaderProtocol_t)                                     \
    DDS_MONITORING_DC_RECORD(M, subscription_reader_resource_limits, BuiltinTopicReaderResourceLimits_t)               \
    DDS_MONITORING_DC_RECORD(M, publication_writer, RtpsReliableWriterProtocol_t)                                      \
    DDS_MONITORING_DC_RECORD(M, publication_writer_data_lifecycle, WriterDataLifecycleQosPolicy)                       \
    DDS_MONITORING_DC_RECORD(M, subscription_writer, RtpsReliableWriterProtocol_t)                                     \
    DDS_MONITORING_DC_RECORD(M, subscription_writer_data_lifecycle, WriterDataLifecycleQosPolicy)                      \
    DDS_MONITORING_DC_LONG(M, endpoint_plugin_redundancy_level)                                                        \
    DDS_MONITORING_DC_RECORD(M, builtin_discovery_plugins, DiscoveryConfigBuiltinPluginKindMask)                       \
    DDS_MONITORING_DC_RECORD(M, enabled_builtin_channels, DiscoveryConfigBuiltinChannelKindMask)                       \
    M(ENUM, participant_message_reader_reliability_kind, DDS_Monitoring_ReliabilityQosPolicyKind, _, 0)                \
    DDS_MONITORING_DC_RECORD(M, participant_message_reader, RtpsReliableReaderProtocol_t)                              \
    DDS_MONITORING_DC_RECORD(M, participant_message_writer, RtpsReliableWriterProtocol_t)                              \
    DDS_MONITORING_DC_RECORD(M, publication_writer_publish_mode, PublishModeQosPolicy)                                 \
    DDS_MONITORING_DC_RECORD(M, subscription_writer_publish_mode, PublishModeQosPolicy)                                \
    DDS_MONITORING_DC_RECORD(M, asynchronous_publisher, AsynchronousPublisherQosPolicy)                                \
    DDS_MONITORING_DC_DURATION(M, default_domain_announcement_period)                                                  \
    DDS_MONITORING_DC_BOOLEAN(M, ignore_default_domain_announcements)                                                  \
    DDS_MONITORING_DC_RECORD(M, service_request_writer, RtpsReliableWriterProtocol_t)                                  \
    DDS_MONITORING_DC_RECORD(M, service_request_writer_data_lifecycle, WriterDataLifecycleQosPolicy)                   \
    DDS_MONITORING_DC_RECORD(M, service_request_writer_publish_mode, PublishModeQosPolicy)                             \
    DDS_MONITORING_DC_RECORD(M, service_request_reader, RtpsReliableReaderProtocol_t)                                  \
    DDS_MONITORING_DC_DURATION(M, locator_reachability_assert_period)                                                  \
    DDS_MONITORING_DC_DURATION(M, locator_reachability_lease_duration)                                                 \
    DDS_MONITORING_DC_DURATION(M, locator_reachability_change_detection_period)                                        \
    DDS_MONITORING_DC_RECORD(M, secure_volatile_writer, RtpsReliableWriterProtocol_t)                                  \
    DDS_MONITORING_DC_RECORD(M, secure_volatile_writer_publish_mode, PublishModeQosPolicy)                             \
    DDS_MONITORING_DC_RECORD(M, secure_volatile_reader, RtpsReliableReaderProtocol_t)                                  \
    DDS_MONITORING_DC_LONG(M, endpoint_type_object_lb_serialization_threshold)                                         \
    DDS_MONITORING_DC_DURATION(M, dns_tracker_polling_period)                                                          \
    DDS_MONITORING_DC_RECORD(M, participant_configuration_writer_publish_mode, PublishModeQosPolicy)                   \
    DDS_MONITORING_DC_RECORD(M, participant_configuration_writer, RtpsReliableWriterProtocol_t)                        \
    DDS_MONITORING_DC_RECORD(M, participant_configuration_writer_data_lifecycle, WriterDataLifecycleQosPolicy)         \
    DDS_MONITORING_DC_RECORD(M, participant_configuration_reader, RtpsReliableReaderProtocol_t)                        \
    DDS_MONITORING_DC_RECORD(M, participant_configuration_reader_resource_limits, BuiltinTopicReaderResourceLimits_t)  \
    DDS_MONITORING_DC_BOOLEAN(M, sedp_rely_on_spdp_only)                                                               \
    DDS_MONITORING_DC_RECORD(M, publication_writer_latency_budget, LatencyBudgetQosPolicy)                             \
    DDS_MONITORING_DC_BOOLEAN(M, publication_writer_push_on_write)                                                     \
    DDS_MONITORING_DC_RECORD(M, subscription_writer_latency_budget, LatencyBudgetQosPolicy)                            \
    DDS_MONITORING_DC_BOOLEAN(M, subscription_writer_push_on_write)                                                    \
    DDS_MONITORING_DC_RECORD(M, participant_state_writer, RtpsReliableWriterProtocol_t)                                \
    DDS_MONITORING_DC_RECORD(M, participant_state_writer_latency_budget, LatencyBudgetQosPolicy)                       \
    DDS_MONITORING_DC_BOOLEAN(M, participant_state_writer_push_on_write)                                               \
    DDS_MONITORING_DC_RECORD(M, participant_state_writer_publish_mode, PublishModeQosPolicy)                           \
    DDS_MONITORING_DC_RECORD(M, participant_proxy_reader, RtpsReliableReaderProtocol_t)                                \
    DDS_MONITORING_DC_RECORD(M, participant_proxy_reader_fragmentation_resource_limits,                                \
                             DiscoveryBuiltinReaderFragmentationResourceLimits_t)                                      \
    M(OPTSTRING, request_types_filter, _, _, 0)
DDS_MONITORING_STRUCT(DiscoveryConfigQosPolicy)

#define DDS_Monitoring_QOS_DISCOVERY_CONFIG_TYPES(X)                                                                   \
    X(ENUM, DDS_Monitoring_DiscoveryPluginPromiscuityKind) X(ENUM, DDS_Monitoring_RemoteParticipantPurgeKind)          \
    X(STRUCT, DDS_Monitoring_DiscoveryConfigQosPolicy)
#define DDS_Monitoring_QOS_DISCOVERY_CONFIG_MEMBER_SEQUENCES(X)
// clang-format on

#endif /* monitoring_dataModel_QosDiscoveryConfigPolicy_h */
