/* The Event types of the monitoring data model: one structure per resource
 * class (RegisteredTypeEvent, TopicEvent, DataWriterEvent, PublisherEvent,
 * DataReaderEvent, SubscriberEvent, ParticipantEvent, ApplicationEvent),
 * the union EventUnion that selects one of them by the resource's class id,
 * and the topic type Event of "DCPSEventStatusMonitoring".
 *
 * Each Event structure lists the identity, status and QoS values of its
 * observable entity type (ObservableEntityTypes.h) flattened into one
 * mutable structure whose every member is optional and held by reference:
 * a pointer to a separately allocated value (OPTIONAL, OPTALIAS, OPTPRIM),
 * a string member the string pointer itself (a present string<255> always
 * has room for 255 characters). Member ids are the positions 0, 1, 2, ...;
 * member j is event metric group j of the class (MetricTables.h), whose set
 * handler stores a reference to the group's copy in member j of the
 * Event's union. Members whose names differ only by a trailing "_1" or
 * "_2" are separate members of one type.
 *
 * EventUnion (appendable) holds its 32-bit discriminator, a ResourceClassId,
 * then all eight structures side by side; each branch's label is the hashed
 * id of the branch's name, which is also the class id of its resource
 * class (DDS_MONITORING_EVENT_CLASS_ID). A copy copies the discriminator
 * and the selected branch only; initialize and finalize treat every
 * branch; releasing the optional members (before a sample is read into or
 * returned) releases those of every branch, selected or not.
 *
 * Event (appendable, not nested, required members): the resource's GUID,
 * the EventInfo bookkeeping and the union.
 */
#ifndef monitoring_dataModel_EventTypes_h
#define monitoring_dataModel_EventTypes_h

#include "monitoring/dataModel/ObservableEntityTypes.h"
#include "monitoring/dataModel/ResourceTypes.h"

// clang-format off
#define DDS_Monitoring_RegisteredTypeEvent_MEMBERS(M)                                                                  \
    M(OPTALIAS, identifier, DDS_Monitoring_TypeIdentifierSerialized, _, 0)                                             \
    M(OPTALIAS, identifier_v1, DDS_Monitoring_TypeIdentifierSerializedV1, _, 0)                                        \
    M(OPTALIAS, type_object_v1, DDS_Monitoring_TypeObjectSerializedV1, _, 0)                                           \
    M(OPTBSTRING, registered_type_name, 255, _, 0)                                                                     \
    M(OPTALIAS, type_object_v2, DDS_Monitoring_TypeObjectSerializedV2, _, 0)
DDS_MONITORING_STRUCT(RegisteredTypeEvent)

#define DDS_Monitoring_TopicEvent_MEMBERS(M)                                                                           \
    M(OPTALIAS, dds_guid, DDS_Monitoring_GUID_t, _, 0)                                                                 \
    M(OPTALIAS, topic_name, DDS_Monitoring_ObjectName, _, 0)                                                           \
    M(OPTBSTRING, registered_type_name, 255, _, 0)                                                                     \
    M(OPTIONAL, status_inconsistent_topic, DDS_Monitoring_InconsistentTopicStatus, _, 0)                               \
    M(OPTIONAL, qos_topic_data, DDS_Monitoring_TopicDataQosPolicy, _, 0)                                               \
    M(OPTIONAL, qos_durability, DDS_Monitoring_DurabilityQosPolicy, _, 0)                                              \
    M(OPTIONAL, qos_durability_service, DDS_Monitoring_DurabilityServiceQosPolicy, _, 0)                               \
    M(OPTIONAL, qos_deadline, DDS_Monitoring_DeadlineQosPolicy, _, 0)                                                  \
    M(OPTIONAL, qos_latency_budget, DDS_Monitoring_LatencyBudgetQosPolicy, _, 0)                                       \
    M(OPTIONAL, qos_liveliness, DDS_Monitoring_LivelinessQosPolicy, _, 0)                                              \
    M(OPTIONAL, qos_reliability, DDS_Monitoring_ReliabilityQosPolicy, _, 0)                                            \
    M(OPTIONAL, qos_destination_order, DDS_Monitoring_DestinationOrderQosPolicy, _, 0)                                 \
    M(OPTIONAL, qos_history, DDS_Monitoring_HistoryQosPolicy, _, 0)                                                    \
    M(OPTIONAL, qos_resource_limits, DDS_Monitoring_ResourceLimitsQosPolicy, _, 0)                                     \
    M(OPTIONAL, qos_resource_limits_1, DDS_Monitoring_ResourceLimitsQosPolicy, _, 0)                                   \
    M(OPTIONAL, qos_transport_priority, DDS_Monitoring_TransportPriorityQosPolicy, _, 0)                               \
    M(OPTIONAL, qos_lifespan, DDS_Monitoring_LifespanQosPolicy, _, 0)                                                  \
    M(OPTIONAL, qos_ownership, DDS_Monitoring_OwnershipQosPolicy, _, 0)                                                \
    M(OPTIONAL, qos_representation, DDS_Monitoring_DataRepresentationQosPolicy, _, 0)                                  \
    M(OPTIONAL, qos_protocol, DDS_Monitoring_TopicProtocolQosPolicy, _, 0)
DDS_MONITORING_STRUCT(TopicEvent)

#define DDS_Monitoring_DataWriterEvent_MEMBERS(M)                                                                      \
    M(OPTALIAS, dds_guid, DDS_Monitoring_GUID_t, _, 0)                                                                 \
    M(OPTIONAL, status_liveliness_lost, DDS_Monitoring_LivelinessLostStatus, _, 0)                                     \
    M(OPTIONAL, status_offered_deadline_missed, DDS_Monitoring_OfferedDeadlineMissedStatus, _, 0)                      \
    M(OPTIONAL, status_offered_incompatible_qos, DDS_Monitoring_OfferedIncompatibleQosStatus, _, 0)                    \
    M(OPTIONAL, status_publication_matched, DDS_Monitoring_PublicationMatchedStatus, _, 0)                             \
    M(OPTIONAL, status_publication_matched_1, DDS_Monitoring_PublicationMatchedStatus, _, 0)                           \
    M(OPTIONAL, status_reliable_activity_changed, DDS_Monitoring_ReliableReaderActivityChangedStatus, _, 0)            \
    M(OPTALIAS, topic_name, DDS_Monitoring_ObjectName, _, 0)                                                           \
    M(OPTBSTRING, registered_type_name, 255, _, 0)                                                                     \
    M(OPTIONAL, qos_durability, DDS_Monitoring_DurabilityQosPolicy, _, 0)                                              \
    M(OPTIONAL, qos_durability_service, DDS_Monitoring_DurabilityServiceQosPolicy, _, 0)                               \
    M(OPTIONAL, qos_deadline, DDS_Monitoring_DeadlineQosPolicy, _, 0)                                                  \
    M(OPTIONAL, qos_latency_budget, DDS_Monitoring_LatencyBudgetQosPolicy, _, 0)                                       \
    M(OPTIONAL, qos_liveliness, DDS_Monitoring_LivelinessQosPolicy, _, 0)                                              \
    M(OPTIONAL, qos_reliability, DDS_Monitoring_ReliabilityQosPolicy, _, 0)                                            \
    M(OPTIONAL, qos_destination_order, DDS_Monitoring_DestinationOrderQosPolicy, _, 0)                                 \
    M(OPTIONAL, qos_history, DDS_Monitoring_HistoryQosPolicy, _, 0)                                                    \
    M(OPTIONAL, qos_resource_limits, DDS_Monitoring_ResourceLimitsQosPolicy, _, 0)                                     \
    M(OPTIONAL, qos_resource_limits_1, DDS_Monitoring_ResourceLimitsQosPolicy, _, 0)                                   \
    M(OPTIONAL, qos_transport_priority, DDS_Monitoring_TransportPriorityQosPolicy, _, 0)                               \
    M(OPTIONAL, qos_lifespan, DDS_Monitoring_LifespanQosPolicy, _, 0)                                                  \
    M(OPTIONAL, qos_user_data, DDS_Monitoring_UserDataQosPolicy, _, 0)                                                 \
    M(OPTIONAL, qos_ownership, DDS_Monitoring_OwnershipQosPolicy, _, 0)                                                \
    M(OPTIONAL, qos_ownership_strength, DDS_Monitoring_OwnershipStrengthQosPolicy, _, 0)                               \
    M(OPTIONAL, qos_writer_data_lifecycle, DDS_Monitoring_WriterDataLifecycleQosPolicy, _, 0)                          \
    M(OPTIONAL, qos_representation, DDS_Monitoring_DataRepresentationQosPolicy, _, 0)                                  \
    M(OPTIONAL, qos_property, DDS_Monitoring_PropertyQosPolicy, _, 0)                                                  \
    M(OPTIONAL, qos_data_tags, DDS_Monitoring_DataTagQosPolicy, _, 0)                                                  \
    M(OPTIONAL, qos_writer_resource_limits, DDS_Monitoring_DataWriterResourceLimitsQosPolicy, _, 0)                    \
    M(OPTIONAL, qos_writer_resource_limits_1, DDS_Monitoring_DataWriterResourceLimitsQosPolicy, _, 0)                  \
    M(OPTIONAL, qos_protocol, DDS_Monitoring_DataWriterProtocolQosPolicy, _, 0)                                        \
    M(OPTIONAL, qos_protocol_1, DDS_Monitoring_DataWriterProtocolQosPolicy, _, 0)                                      \
    M(OPTIONAL, qos_publication_name, DDS_Monitoring_EntityNameQosPolicy, _, 0)                                        \
    M(OPTIONAL, qos_transport_selection, DDS_Monitoring_TransportSelectionQosPolicy, _, 0)                             \
    M(OPTIONAL, qos_unicast, DDS_Monitoring_TransportUnicastQosPolicy, _, 0)                                           \
    M(OPTIONAL, qos_encapsulation, DDS_Monitoring_TransportEncapsulationQosPolicy, _, 0)                               \
    M(OPTIONAL, qos_publish_mode, DDS_Monitoring_PublishModeQosPolicy, _, 0)                                           \
    M(OPTIONAL, qos_service, DDS_Monitoring_ServiceQosPolicy, _, 0)                                                    \
    M(OPTIONAL, qos_batch, DDS_Monitoring_BatchQosPolicy, _, 0)                                                        \
    M(OPTIONAL, qos_multi_channel, DDS_Monitoring_MultiChannelQosPolicy, _, 0)                                         \
    M(OPTIONAL, qos_availability, DDS_Monitoring_AvailabilityQosPolicy, _, 0)                                          \
    M(OPTIONAL, qos_topic_query_dispatch, DDS_Monitoring_TopicQueryDispatchQosPolicy, _, 0)                            \
    M(OPTIONAL, qos_transfer_mode, DDS_Monitoring_DataWriterTransferModeQosPolicy, _, 0)                               \
    M(OPTIONAL, qos_type_support, DDS_Monitoring_TypeSupportQosPolicy, _, 0)                                           \
    M(OPTPRIM, max_sample_serialized_size, DDS_Long, _, 0)                                                             \
    M(OPTIONAL, unicast_locators, DDS_Monitoring_LocatorInfoList, _, 0)                                                \
    M(OPTIONAL, trust_info, DDS_Monitoring_EndpointTrustInfo, _, 0)
DDS_MONITORING_STRUCT(DataWriterEvent)

#define DDS_Monitoring_PublisherEvent_MEMBERS(M)                                                                       \
    M(OPTALIAS, dds_guid, DDS_Monitoring_GUID_t, _, 0)                                                                 \
    M(OPTIONAL, qos_presentation, DDS_Monitoring_PresentationQosPolicy, _, 0)                                          \
    M(OPTIONAL, qos_partition, DDS_Monitoring_PartitionQosPolicy, _, 0)                                                \
    M(OPTIONAL, qos_group_data, DDS_Monitoring_GroupDataQosPolicy, _, 0)                                               \
    M(OPTIONAL, qos_entity_factory, DDS_Monitoring_EntityFactoryQosPolicy, _, 0)                                       \
    M(OPTIONAL, qos_asynchronous_publisher, DDS_Monitoring_AsynchronousPublisherQosPolicy, _, 0)                       \
    M(OPTIONAL, qos_asynchronous_publisher_1, DDS_Monitoring_AsynchronousPublisherQosPolicy, _, 0)                     \
    M(OPTIONAL, qos_protocol, DDS_Monitoring_PublisherProtocolQosPolicy, _, 0)                                         \
    M(OPTIONAL, qos_publisher_name, DDS_Monitoring_EntityNameQosPolicy, _, 0)
DDS_MONITORING_STRUCT(PublisherEvent)

#define DDS_Monitoring_DataReaderEvent_MEMBERS(M)                                                                      \
    M(OPTALIAS, dds_guid, DDS_Monitoring_GUID_t, _, 0)                                                                 \
    M(OPTIONAL, status_sample_rejected, DDS_Monitoring_SampleRejectedStatus, _, 0)                                     \
    M(OPTIONAL, status_liveliness_changed, DDS_Monitoring_LivelinessChangedStatus, _, 0)                               \
    M(OPTIONAL, status_requested_deadline_missed, DDS_Monitoring_RequestedDeadlineMissedStatus, _, 0)                  \
    M(OPTIONAL, status_requested_incompatible_qos, DDS_Monitoring_RequestedIncompatibleQosStatus, _, 0)                \
    M(OPTIONAL, status_sample_lost, DDS_Monitoring_SampleLostStatus, _, 0)                                             \
    M(OPTIONAL, status_subscription_matched, DDS_Monitoring_SubscriptionMatchedStatus, _, 0)                           \
    M(OPTIONAL, status_subscription_matched_1, DDS_Monitoring_SubscriptionMatchedStatus, _, 0)                         \
    M(OPTALIAS, topic_name, DDS_Monitoring_ObjectName, _, 0)                                                           \
    M(OPTBSTRING, registered_type_name, 255, _, 0)                                                                     \
    M(OPTIONAL, qos_durability, DDS_Monitoring_DurabilityQosPolicy, _, 0)                                              \
    M(OPTIONAL, qos_deadline, DDS_Monitoring_DeadlineQosPolicy, _, 0)                                                  \
    M(OPTIONAL, qos_latency_budget, DDS_Monitoring_LatencyBudgetQosPolicy, _, 0)                                       \
    M(OPTIONAL, qos_liveliness, DDS_Monitoring_LivelinessQosPolicy, _, 0)                                              \
    M(OPTIONAL, qos_reliability, DDS_Monitoring_ReliabilityQosPolicy, _, 0)                                            \
    M(OPTIONAL, qos_destination_order, DDS_Monitoring_DestinationOrderQosPolicy, _, 0)                                 \
    M(OPTIONAL, qos_history, DDS_Monitoring_HistoryQosPolicy, _, 0)                                                    \
    M(OPTIONAL, qos_resource_limits, DDS_Monitoring_ResourceLimitsQosPolicy, _, 0)                                     \
    M(OPTIONAL, qos_resource_limits_1, DDS_Monitoring_ResourceLimitsQosPolicy, _, 0)                                   \
    M(OPTIONAL, qos_user_data, DDS_Monitoring_UserDataQosPolicy, _, 0)                                                 \
    M(OPTIONAL, qos_ownership, DDS_Monitoring_OwnershipQosPolicy, _, 0)                                                \
    M(OPTIONAL, qos_time_based_filter, DDS_Monitoring_TimeBasedFilterQosPolicy, _, 0)                                  \
    M(OPTIONAL, qos_reader_data_lifecycle, DDS_Monitoring_ReaderDataLifecycleQosPolicy, _, 0)                          \
    M(OPTIONAL, qos_representation, DDS_Monitoring_DataRepresentationQosPolicy, _, 0)                                  \
    M(OPTIONAL, qos_type_consistency, DDS_Monitoring_TypeConsistencyEnforcementQosPolicy, _, 0)                        \
    M(OPTIONAL, qos_property, DDS_Monitoring_PropertyQosPolicy, _, 0)                                                  \
    M(OPTIONAL, qos_data_tags, DDS_Monitoring_DataTagQosPolicy, _, 0)                                                  \
    M(OPTIONAL, qos_reader_resource_limits, DDS_Monitoring_DataReaderResourceLimitsQosPolicy, _, 0)                    \
    M(OPTIONAL, qos_reader_resource_limits_1, DDS_Monitoring_DataReaderResourceLimitsQosPolicy, _, 0)                  \
    M(OPTIONAL, qos_protocol, DDS_Monitoring_DataReaderProtocolQosPolicy, _, 0)                                        \
    M(OPTIONAL, qos_protocol_1, DDS_Monitoring_DataReaderProtocolQosPolicy, _, 0)                                      \
    M(OPTIONAL, qos_transport_selection, DDS_Monitoring_TransportSelectionQosPolicy, _, 0)                             \
    M(OPTIONAL, qos_unicast, DDS_Monitoring_TransportUnicastQosPolicy, _, 0)                                           \
    M(OPTIONAL, qos_multicast, DDS_Monitoring_TransportMulticastQosPolicy, _, 0)                                       \
    M(OPTIONAL, qos_encapsulation, DDS_Monitoring_TransportEncapsulationQosPolicy, _, 0)                               \
    M(OPTIONAL, qos_service, DDS_Monitoring_ServiceQosPolicy, _, 0)                                                    \
    M(OPTIONAL, qos_availability, DDS_Monitoring_AvailabilityQosPolicy, _, 0)                                          \
    M(OPTIONAL, qos_subscription_name, DDS_Monitoring_EntityNameQosPolicy, _, 0)                                       \
    M(OPTIONAL, qos_transport_priority, DDS_Monitoring_TransportPriorityQosPolicy, _, 0)                               \
    M(OPTIONAL, qos_lifespan, DDS_Monitoring_LifespanQosPolicy, _, 0)                                                  \
    M(OPTIONAL, qos_type_support, DDS_Monitoring_TypeSupportQosPolicy, _, 0)                                           \
    M(OPTIONAL, unicast_locators, DDS_Monitoring_LocatorInfoList, _, 0)                                                \
    M(OPTIONAL, multicast_locators, DDS_Monitoring_LocatorInfoList, _, 0)                                              \
    M(OPTIONAL, content_filter_property, DDS_Monitoring_ContentFilterProperty_t, _, 0)                                 \
    M(OPTIONAL, trust_info, DDS_Monitoring_EndpointTrustInfo, _, 0)
DDS_MONITORING_STRUCT(DataReaderEvent)

#define DDS_Monitoring_SubscriberEvent_MEMBERS(M)                                                                      \
    M(OPTALIAS, dds_guid, DDS_Monitoring_GUID_t, _, 0)                                                                 \
    M(OPTIONAL, qos_presentation, DDS_Monitoring_PresentationQosPolicy, _, 0)                                          \
    M(OPTIONAL, qos_partition, DDS_Monitoring_PartitionQosPolicy, _, 0)                                                \
    M(OPTIONAL, qos_group_data, DDS_Monitoring_GroupDataQosPolicy, _, 0)                                               \
    M(OPTIONAL, qos_entity_factory, DDS_Monitoring_EntityFactoryQosPolicy, _, 0)                                       \
    M(OPTIONAL, qos_protocol, DDS_Monitoring_SubscriberProtocolQosPolicy, _, 0)                                        \
    M(OPTIONAL, qos_subscriber_name, DDS_Monitoring_EntityNameQosPolicy, _, 0)
DDS_MONITORING_STRUCT(SubscriberEvent)

#define DDS_Monitoring_ParticipantEvent_MEMBERS(M)                                                                     \
    M(OPTALIAS, dds_guid, DDS_Monitoring_GUID_t, _, 0)                                                                 \
    M(OPTALIAS, domain_id, DDS_Monitoring_DomainId_t, _, 0)                                                            \
    M(OPTIONAL, product_version, DDS_Monitoring_ProductVersion_t, _, 0)                                                \
    M(OPTBSTRING, platform, 255, _, 0)                                                                                 \
    M(OPTIONAL, qos_user_data, DDS_Monitoring_UserDataQosPolicy, _, 0)                                                 \
    M(OPTIONAL, qos_entity_factory, DDS_Monitoring_EntityFactoryQosPolicy, _, 0)                                       \
    M(OPTIONAL, qos_property, DDS_Monitoring_PropertyQosPolicy, _, 0)                                                  \
    M(OPTIONAL, qos_wire_protocol, DDS_Monitoring_WireProtocolQosPolicy, _, 0)                                         \
    M(OPTIONAL, qos_wire_protocol_1, DDS_Monitoring_WireProtocolQosPolicy, _, 0)                                       \
    M(OPTIONAL, qos_transport_builtin, DDS_Monitoring_TransportBuiltinQosPolicy, _, 0)                                 \
    M(OPTIONAL, qos_default_unicast, DDS_Monitoring_TransportUnicastQosPolicy, _, 0)                                   \
    M(OPTIONAL, qos_discovery, DDS_Monitoring_DiscoveryQosPolicy, _, 0)                                                \
    M(OPTIONAL, qos_resource_limits, DDS_Monitoring_DomainParticipantResourceLimitsQosPolicy, _, 0)                    \
    M(OPTIONAL, qos_resource_limits_1, DDS_Monitoring_DomainParticipantResourceLimitsQosPolicy, _, 0)                  \
    M(OPTIONAL, qos_resource_limits_2, DDS_Monitoring_DomainParticipantResourceLimitsQosPolicy, _, 0)                  \
    M(OPTIONAL, qos_event, DDS_Monitoring_EventQosPolicy, _, 0)                                                        \
    M(OPTIONAL, qos_event_1, DDS_Monitoring_EventQosPolicy, _, 0)                                                      \
    M(OPTIONAL, qos_receiver_pool, DDS_Monitoring_ReceiverPoolQosPolicy, _, 0)                                         \
    M(OPTIONAL, qos_receiver_pool_1, DDS_Monitoring_ReceiverPoolQosPolicy, _, 0)                                       \
    M(OPTIONAL, qos_database, DDS_Monitoring_DatabaseQosPolicy, _, 0)                                                  \
    M(OPTIONAL, qos_database_1, DDS_Monitoring_DatabaseQosPolicy, _, 0)                                                \
    M(OPTIONAL, qos_discovery_config, DDS_Monitoring_DiscoveryConfigQosPolicy, _, 0)                                   \
    M(OPTIONAL, qos_discovery_config_1, DDS_Monitoring_DiscoveryConfigQosPolicy, _, 0)                                 \
    M(OPTIONAL, qos_discovery_config_2, DDS_Monitoring_DiscoveryConfigQosPolicy, _, 0)                                 \
    M(OPTIONAL, qos_participant_name, DDS_Monitoring_EntityNameQosPolicy, _, 0)                                        \
    M(OPTIONAL, qos_multicast_mapping, DDS_Monitoring_TransportMulticastMappingQosPolicy, _, 0)                        \
    M(OPTIONAL, qos_service, DDS_Monitoring_ServiceQosPolicy, _, 0)                                                    \
    M(OPTIONAL, qos_user_object, DDS_Monitoring_UserObjectQosPolicy, _, 0)                                             \
    M(OPTIONAL, qos_protocol, DDS_Monitoring_DomainParticipantProtocolQosPolicy, _, 0)                                 \
    M(OPTIONAL, qos_partition, DDS_Monitoring_PartitionQosPolicy, _, 0)                                                \
    M(OPTIONAL, qos_type_support, DDS_Monitoring_TypeSupportQosPolicy, _, 0)                                           \
    M(OPTIONAL, rtps_protocol_info, DDS_Monitoring_ProtocolInfo, _, 0)                                                 \
    M(OPTPRIM, dds_builtin_endpoints, DDS_UnsignedLong, _, 0)                                                          \
    M(OPTIONAL, metatraffic_unicast_locators, DDS_Monitoring_LocatorInfoList, _, 0)                                    \
    M(OPTIONAL, metatraffic_multicast_locators, DDS_Monitoring_LocatorInfoList, _, 0)                                  \
    M(OPTIONAL, default_unicast_locators, DDS_Monitoring_LocatorInfoList, _, 0)                                        \
    M(OPTIONAL, transport_info, DDS_Monitoring_TransportInfoList, _, 0)                                                \
    M(OPTIONAL, trust_info, DDS_Monitoring_ParticipantTrustInfo, _, 0)                                                 \
    M(OPTPRIM, vendor_builtin_endpoints, DDS_UnsignedLong, _, 0)                                                       \
    M(OPTPRIM, available_builtin_endpoints_ext, DDS_UnsignedLong, _, 0)
DDS_MONITORING_STRUCT(ParticipantEvent)

#define DDS_Monitoring_ApplicationEvent_MEMBERS(M)                                                                     \
    M(OPTIONAL, resource_update, DDS_Monitoring_ResourceUpdate, _, 0)                                                  \
    M(OPTIONAL, resource_registry, DDS_Monitoring_ResourceRegistry, _, 0)                                              \
    M(OPTBSTRING, hostname, 255, _, 0)                                                                                 \
    M(OPTPRIM, process_id, DDS_UnsignedLongLong, _, 0)                                                                 \
    M(OPTIONAL, host_resources, DDS_Monitoring_HostPlatformResources, _, 0)                                            \
    M(OPTIONAL, logging, DDS_Monitoring_LoggingConfig, _, 0)                                                           \
    M(OPTIONAL, labels, DDS_Monitoring_LabelList, _, 0)
DDS_MONITORING_STRUCT(ApplicationEvent)

/* The branch of each class: X(type name, branch name, Event structure);
 * the branch name is also the class name, whose hashed id is the label. */
#define DDS_Monitoring_EVENT_BRANCHES(X)                                                                               \
    X(RegisteredType, type, DDS_Monitoring_RegisteredTypeEvent)                                                        \
    X(Topic, topic, DDS_Monitoring_TopicEvent)                                                                         \
    X(DataWriter, data_writer, DDS_Monitoring_DataWriterEvent)                                                         \
    X(Publisher, publisher, DDS_Monitoring_PublisherEvent)                                                             \
    X(DataReader, data_reader, DDS_Monitoring_DataReaderEvent)                                                         \
    X(Subscriber, subscriber, DDS_Monitoring_SubscriberEvent)                                                          \
    X(Participant, domain_participant, DDS_Monitoring_ParticipantEvent)                                                \
    X(Application, application, DDS_Monitoring_ApplicationEvent)
/* The class id of a branch, its label (C++ only: computed from the name). */
#define DDS_MONITORING_EVENT_CLASS_ID(BRANCH) zeph::xcdr::detail::hashedId(#BRANCH)
#define DDS_MONITORING_EVENT_LABEL(BRANCH) ((int32_t)DDS_MONITORING_EVENT_CLASS_ID(BRANCH))
#define DDS_Monitoring_EventUnion_BRANCHES(B)                                                                          \
    B(INLINE, type, DDS_Monitoring_RegisteredTypeEvent, _, 0, (DDS_MONITORING_EVENT_LABEL(type)))                      \
    B(INLINE, topic, DDS_Monitoring_TopicEvent, _, 0, (DDS_MONITORING_EVENT_LABEL(topic)))                             \
    B(INLINE, data_writer, DDS_Monitoring_DataWriterEvent, _, 0, (DDS_MONITORING_EVENT_LABEL(data_writer)))            \
    B(INLINE, publisher, DDS_Monitoring_PublisherEvent, _, 0, (DDS_MONITORING_EVENT_LABEL(publisher)))                 \
    B(INLINE, data_reader, DDS_Monitoring_DataReaderEvent, _, 0, (DDS_MONITORING_EVENT_LABEL(data_reader)))            \
    B(INLINE, subscriber, DDS_Monitoring_SubscriberEvent, _, 0, (DDS_MONITORING_EVENT_LABEL(subscriber)))              \
    B(INLINE, domain_participant, DDS_Monitoring_ParticipantEvent, _, 0, (DDS_MONITORING_EVENT_LABEL(domain_participant)))\
    B(INLINE, application, DDS_Monitoring_ApplicationEvent, _, 0, (DDS_MONITORING_EVENT_LABEL(application)))
DDS_MONITORING_UNION(EventUnion)

#define DDS_Monitoring_Event_MEMBERS(M)                                                                                \
    M(INLINE, resource_guid, DDS_Monitoring_GUID_t, _, 0)                                                              \
    M(INLINE, info, DDS_Monitoring_EventInfo, _, 0)                                                                    \
    M(INLINE, value, DDS_Monitoring_EventUnion, _, 0)
DDS_MONITORING_STRUCT(Event)
/* The sequence of the topic type, for its typed reader. */
DDS_MONITORING_SEQUENCE(DDS_Monitoring_EventSeq, DDS_Monitoring_Event)

#define DDS_Monitoring_EVENT_TYPES(X)                                                                                  \
    X(STRUCT, DDS_Monitoring_RegisteredTypeEvent) X(STRUCT, DDS_Monitoring_TopicEvent)                                 \
    X(STRUCT, DDS_Monitoring_DataWriterEvent) X(STRUCT, DDS_Monitoring_PublisherEvent)                                 \
    X(STRUCT, DDS_Monitoring_DataReaderEvent) X(STRUCT, DDS_Monitoring_SubscriberEvent)                                \
    X(STRUCT, DDS_Monitoring_ParticipantEvent) X(STRUCT, DDS_Monitoring_ApplicationEvent)                              \
    X(UNION, DDS_Monitoring_EventUnion) X(STRUCT, DDS_Monitoring_Event)
#define DDS_Monitoring_EVENT_MEMBER_SEQUENCES(X)
// clang-format on

#endif /* monitoring_dataModel_EventTypes_h */
