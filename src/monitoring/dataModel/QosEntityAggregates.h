/* The entity QoS aggregates of the monitoring data model (DDS::Monitoring):
 * the whole QoS of a participant factory, a participant, a topic, a
 * publisher, a subscriber, a data writer and a data reader, each member one
 * QoS policy held by value.
 *
 * The seven are mutable (serialized as parameter lists, each member with
 * its hashed id) and keep the further settings of their blocks. An
 * aggregate has no value of its own: initialize, finalize and copy hand
 * every member to its type's operation of the same form, in member order,
 * so an initialized aggregate owns what its policies preallocate (the
 * bounded transport names and multicast settings of the transport
 * policies, the CPU lists of the thread settings); docs/monitoring.md lists
 * how much. The optional strings of the members (entity names, publish-mode
 * flow controller, multi-channel filter, storage file names, the filters of
 * the discovery configuration) are absent or empty by the allocation flags.
 * See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_QosEntityAggregates_h
#define monitoring_dataModel_QosEntityAggregates_h

#include "monitoring/dataModel/QosDiscoveryConfigPolicy.h"
#include "monitoring/dataModel/QosPolicyTypesB.h"

#define DDS_MONITORING_QOS_MEMBER(M, NAME, TYPE) M(INLINE, NAME, DDS_Monitoring_##TYPE, _, 0)

// clang-format off
#define DDS_Monitoring_DomainParticipantFactoryQos_MEMBERS(M) DDS_MONITORING_QOS_MEMBER(M, entity_factory, EntityFactoryQosPolicy)
DDS_MONITORING_STRUCT(DomainParticipantFactoryQos)

#define DDS_Monitoring_DomainParticipantQos_MEMBERS(M)                                                                 \
    DDS_MONITORING_QOS_MEMBER(M, user_data, UserDataQosPolicy)                                                         \
    DDS_MONITORING_QOS_MEMBER(M, entity_factory, EntityFactoryQosPolicy)                                               \
    DDS_MONITORING_QOS_MEMBER(M, property, PropertyQosPolicy)                                                          \
    DDS_MONITORING_QOS_MEMBER(M, wire_protocol, WireProtocolQosPolicy)                                                 \
    DDS_MONITORING_QOS_MEMBER(M, transport_builtin, TransportBuiltinQosPolicy)                                         \
    DDS_MONITORING_QOS_MEMBER(M, default_unicast, TransportUnicastQosPolicy)                                           \
    DDS_MONITORING_QOS_MEMBER(M, discovery, DiscoveryQosPolicy)                                                        \
    DDS_MONITORING_QOS_MEMBER(M, resource_limits, DomainParticipantResourceLimitsQosPolicy)                            \
    DDS_MONITORING_QOS_MEMBER(M, event, EventQosPolicy)                                                                \
    DDS_MONITORING_QOS_MEMBER(M, receiver_pool, ReceiverPoolQosPolicy)                                                 \
    DDS_MONITORING_QOS_MEMBER(M, database, DatabaseQosPolicy)                                                          \
    DDS_MONITORING_QOS_MEMBER(M, discovery_config, DiscoveryConfigQosPolicy)                                           \
    DDS_MONITORING_QOS_MEMBER(M, participant_name, EntityNameQosPolicy)                                                \
    DDS_MONITORING_QOS_MEMBER(M, multicast_mapping, TransportMulticastMappingQosPolicy)                                \
    DDS_MONITORING_QOS_MEMBER(M, service, ServiceQosPolicy)                                                            \
    DDS_MONITORING_QOS_MEMBER(M, user_object, UserObjectQosPolicy)                                                     \
    DDS_MONITORING_QOS_MEMBER(M, protocol, DomainParticipantProtocolQosPolicy)                                         \
    DDS_MONITORING_QOS_MEMBER(M, partition, PartitionQosPolicy)                                                        \
    DDS_MONITORING_QOS_MEMBER(M, type_support, TypeSupportQosPolicy)
DDS_MONITORING_STRUCT(DomainParticipantQos)

#define DDS_Monitoring_TopicQos_MEMBERS(M)                                                                             \
    DDS_MONITORING_QOS_MEMBER(M, topic_data, TopicDataQosPolicy)                                                       \
    DDS_MONITORING_QOS_MEMBER(M, durability, DurabilityQosPolicy)                                                      \
    DDS_MONITORING_QOS_MEMBER(M, durability_service, DurabilityServiceQosPolicy)                                       \
    DDS_MONITORING_QOS_MEMBER(M, deadline, DeadlineQosPolicy)                                                          \
    DDS_MONITORING_QOS_MEMBER(M, latency_budget, LatencyBudgetQosPolicy)                                               \
    DDS_MONITORING_QOS_MEMBER(M, liveliness, LivelinessQosPolicy)                                                      \
    DDS_MONITORING_QOS_MEMBER(M, reliability, ReliabilityQosPolicy)                                                    \
    DDS_MONITORING_QOS_MEMBER(M, destination_order, DestinationOrderQosPolicy)                                         \
    DDS_MONITORING_QOS_MEMBER(M, history, HistoryQosPolicy)                                                            \
    DDS_MONITORING_QOS_MEMBER(M, resource_limits, ResourceLimitsQosPolicy)                                             \
    DDS_MONITORING_QOS_MEMBER(M, transport_priority, TransportPriorityQosPolicy)                                       \
    DDS_MONITORING_QOS_MEMBER(M, lifespan, LifespanQosPolicy)                                                          \
    DDS_MONITORING_QOS_MEMBER(M, ownership, OwnershipQosPolicy)                                                        \
    DDS_MONITORING_QOS_MEMBER(M, representation, DataRepresentationQosPolicy)                                          \
    DDS_MONITORING_QOS_MEMBER(M, protocol, TopicProtocolQosPolicy)
DDS_MONITORING_STRUCT(TopicQos)

#define DDS_Monitoring_DataWriterQos_MEMBERS(M)                                                                        \
    DDS_MONITORING_QOS_MEMBER(M, durability, DurabilityQosPolicy)                                                      \
    DDS_MONITORING_QOS_MEMBER(M, durability_service, DurabilityServiceQosPolicy)                                       \
    DDS_MONITORING_QOS_MEMBER(M, deadline, DeadlineQosPolicy)                                                          \
    DDS_MONITORING_QOS_MEMBER(M, latency_budget, LatencyBudgetQosPolicy)                                               \
    DDS_MONITORING_QOS_MEMBER(M, liveliness, LivelinessQosPolicy)                                                      \
    DDS_MONITORING_QOS_MEMBER(M, reliability, ReliabilityQosPolicy)                                                    \
    DDS_MONITORING_QOS_MEMBER(M, destination_order, DestinationOrderQosPolicy)                                         \
    DDS_MONITORING_QOS_MEMBER(M, history, HistoryQosPolicy)                                                            \
    DDS_MONITORING_QOS_MEMBER(M, resource_limits, ResourceLimitsQosPolicy)                                             \
    DDS_MONITORING_QOS_MEMBER(M, transport_priority, TransportPriorityQosPolicy)                                       \
    DDS_MONITORING_QOS_MEMBER(M, lifespan, LifespanQosPolicy)                                                          \
    DDS_MONITORING_QOS_MEMBER(M, user_data, UserDataQosPolicy)                                                         \
    DDS_MONITORING_QOS_MEMBER(M, ownership, OwnershipQosPolicy)                                                        \
    DDS_MONITORING_QOS_MEMBER(M, ownership_strength, OwnershipStrengthQosPolicy)                                       \
    DDS_MONITORING_QOS_MEMBER(M, writer_data_lifecycle, WriterDataLifecycleQosPolicy)                                  \
    DDS_MONITORING_QOS_MEMBER(M, representation, DataRepresentationQosPolicy)                                          \
    DDS_MONITORING_QOS_MEMBER(M, property, PropertyQosPolicy)                                                          \
    DDS_MONITORING_QOS_MEMBER(M, data_tags, DataTagQosPolicy)                                                          \
    DDS_MONITORING_QOS_MEMBER(M, writer_resource_limits, DataWriterResourceLimitsQosPolicy)                            \
    DDS_MONITORING_QOS_MEMBER(M, protocol, DataWriterProtocolQosPolicy)                                                \
    DDS_MONITORING_QOS_MEMBER(M, publication_name, EntityNameQosPolicy)                                                \
    DDS_MONITORING_QOS_MEMBER(M, transport_selection, TransportSelectionQosPolicy)                                     \
    DDS_MONITORING_QOS_MEMBER(M, unicast, TransportUnicastQosPolicy)                                                   \
    DDS_MONITORING_QOS_MEMBER(M, encapsulation, TransportEncapsulationQosPolicy)                                       \
    DDS_MONITORING_QOS_MEMBER(M, publish_mode, PublishModeQosPolicy)                                                   \
    DDS_MONITORING_QOS_MEMBER(M, service, ServiceQosPolicy)                                                            \
    DDS_MONITORING_QOS_MEMBER(M, batch, BatchQosPolicy)                                                                \
    DDS_MONITORING_QOS_MEMBER(M, multi_channel, MultiChannelQosPolicy)                                                 \
    DDS_MONITORING_QOS_MEMBER(M, availability, AvailabilityQosPolicy)                                                  \
    DDS_MONITORING_QOS_MEMBER(M, topic_query_dispatch, TopicQueryDispatchQosPolicy)                                    \
    DDS_MONITORING_QOS_MEMBER(M, transfer_mode, DataWriterTransferModeQosPolicy)                                       \
    DDS_MONITORING_QOS_MEMBER(M, type_support, TypeSupportQosPolicy)
DDS_MONITORING_STRUCT(DataWriterQos)

#define DDS_Monitoring_PublisherQos_MEMBERS(M)                                                                         \
    DDS_MONITORING_QOS_MEMBER(M, presentation, PresentationQosPolicy)                                                  \
    DDS_MONITORING_QOS_MEMBER(M, partition, PartitionQosPolicy)                                                        \
    DDS_MONITORING_QOS_MEMBER(M, group_data, GroupDataQosPolicy)                                                       \
    DDS_MONITORING_QOS_MEMBER(M, entity_factory, EntityFactoryQosPolicy)                                               \
    DDS_MONITORING_QOS_MEMBER(M, asynchronous_publisher, AsynchronousPublisherQosPolicy)                               \
    DDS_MONITORING_QOS_MEMBER(M, protocol, PublisherProtocolQosPolicy)                                                 \
    DDS_MONITORING_QOS_MEMBER(M, publisher_name, EntityNameQosPolicy)
DDS_MONITORING_STRUCT(PublisherQos)

#define DDS_Monitoring_DataReaderQos_MEMBERS(M)                                                                        \
    DDS_MONITORING_QOS_MEMBER(M, durability, DurabilityQosPolicy)                                                      \
    DDS_MONITORING_QOS_MEMBER(M, deadline, DeadlineQosPolicy)                                                          \
    DDS_MONITORING_QOS_MEMBER(M, latency_budget, LatencyBudgetQosPolicy)                                               \
    DDS_MONITORING_QOS_MEMBER(M, liveliness, LivelinessQosPolicy)                                                      \
    DDS_MONITORING_QOS_MEMBER(M, reliability, ReliabilityQosPolicy)                                                    \
    DDS_MONITORING_QOS_MEMBER(M, destination_order, DestinationOrderQosPolicy)                                         \
    DDS_MONITORING_QOS_MEMBER(M, history, HistoryQosPolicy)                                                            \
    DDS_MONITORING_QOS_MEMBER(M, resource_limits, ResourceLimitsQosPolicy)                                             \
    DDS_MONITORING_QOS_MEMBER(M, user_data, UserDataQosPolicy)                                                         \
    DDS_MONITORING_QOS_MEMBER(M, ownership, OwnershipQosPolicy)                                                        \
    DDS_MONITORING_QOS_MEMBER(M, time_based_filter, TimeBasedFilterQosPolicy)                                          \
    DDS_MONITORING_QOS_MEMBER(M, reader_data_lifecycle, ReaderDataLifecycleQosPolicy)                                  \
    DDS_MONITORING_QOS_MEMBER(M, representation, DataRepresentationQosPolicy)                                          \
    DDS_MONITORING_QOS_MEMBER(M, type_consistency, TypeConsistencyEnforcementQosPolicy)                                \
    DDS_MONITORING_QOS_MEMBER(M, property, PropertyQosPolicy)                                                          \
    DDS_MONITORING_QOS_MEMBER(M, data_tags, DataTagQosPolicy)                                                          \
    DDS_MONITORING_QOS_MEMBER(M, reader_resource_limits, DataReaderResourceLimitsQosPolicy)                            \
    DDS_MONITORING_QOS_MEMBER(M, protocol, DataReaderProtocolQosPolicy)                                                \
    DDS_MONITORING_QOS_MEMBER(M, transport_selection, TransportSelectionQosPolicy)                                     \
    DDS_MONITORING_QOS_MEMBER(M, unicast, TransportUnicastQosPolicy)                                                   \
    DDS_MONITORING_QOS_MEMBER(M, multicast, TransportMulticastQosPolicy)                                               \
    DDS_MONITORING_QOS_MEMBER(M, encapsulation, TransportEncapsulationQosPolicy)                                       \
    DDS_MONITORING_QOS_MEMBER(M, service, ServiceQosPolicy)                                                            \
    DDS_MONITORING_QOS_MEMBER(M, availability, AvailabilityQosPolicy)                                                  \
    DDS_MONITORING_QOS_MEMBER(M, subscription_name, EntityNameQosPolicy)                                               \
    DDS_MONITORING_QOS_MEMBER(M, transport_priority, TransportPriorityQosPolicy)                                       \
    DDS_MONITORING_QOS_MEMBER(M, lifespan, LifespanQosPolicy)                                                          \
    DDS_MONITORING_QOS_MEMBER(M, type_support, TypeSupportQosPolicy)
DDS_MONITORING_STRUCT(DataReaderQos)

#define DDS_Monitoring_SubscriberQos_MEMBERS(M)                                                                        \
    DDS_MONITORING_QOS_MEMBER(M, presentation, PresentationQosPolicy)                                                  \
    DDS_MONITORING_QOS_MEMBER(M, partition, PartitionQosPolicy)                                                        \
    DDS_MONITORING_QOS_MEMBER(M, group_data, GroupDataQosPolicy)                                                       \
    DDS_MONITORING_QOS_MEMBER(M, entity_factory, EntityFactoryQosPolicy)                                               \
    DDS_MONITORING_QOS_MEMBER(M, protocol, SubscriberProtocolQosPolicy)                                                \
    DDS_MONITORING_QOS_MEMBER(M, subscriber_name, EntityNameQosPolicy)
DDS_MONITORING_STRUCT(SubscriberQos)

#define DDS_Monitoring_QOS_TYPES(X)                                                                                    \
    X(STRUCT, DDS_Monitoring_DomainParticipantFactoryQos) X(STRUCT, DDS_Monitoring_DomainParticipantQos)               \
    X(STRUCT, DDS_Monitoring_TopicQos) X(STRUCT, DDS_Monitoring_DataWriterQos) X(STRUCT, DDS_Monitoring_PublisherQos)  \
    X(STRUCT, DDS_Monitoring_DataReaderQos) X(STRUCT, DDS_Monitoring_SubscriberQos)
#define DDS_Monitoring_QOS_MEMBER_SEQUENCES(X)
// clang-format on

#endif /* monitoring_dataModel_QosEntityAggregates_h */
