/* The observable entity types of the monitoring data model: one mutable
 * structure per resource class (registered type, topic, data writer,
 * publisher, data reader, subscriber, domain participant) that describes
 * everything observable about a resource of the class in one sample: its
 * identity, its configuration (QoS) and its status. Each class's Event and
 * Periodic types carry the same values split into optional members, and its
 * metric tables (MetricTables.h) are exported under its prefix.
 *
 * Member ids are the hashed member names, so a name has one id in every
 * type (`dds_guid` is 0x535A4C3 everywhere); every member is required.
 * Each member's block carries its classification: 1 (set) for a primitive,
 * string or alias member (identity and configuration), 2 (set) for a
 * structure member (status, QoS, locators, trust, statistics). Each type's
 * block carries its class name and its owner's class name
 * (ORX_GENTYPE_RESOURCE_CLASS); the class id is the hashed class name.
 *
 * The application class is the root of the resource tree: its type's
 * block carries no owner class name and has the root-class flag set.
 */
#ifndef monitoring_dataModel_ObservableEntityTypes_h
#define monitoring_dataModel_ObservableEntityTypes_h

#include "monitoring/dataModel/BasicTypes.h"
#include "monitoring/dataModel/EntityStatusTypes.h"
#include "monitoring/dataModel/LocatorTypes.h"
#include "monitoring/dataModel/LoggingTypes.h"
#include "monitoring/dataModel/QosEntityAggregates.h"
#include "monitoring/dataModel/StatisticsTypes.h"
#include "monitoring/dataModel/TrustTypes.h"
#include "monitoring/dataModel/VersionTypes.h"

#define DDS_MONITORING_GUID_MEMBER(M) M(INLINE, dds_guid, DDS_Monitoring_GUID_t, _, CLASSIFIED(1))
#define DDS_MONITORING_NAMES_MEMBERS(M)                                                                                \
    M(INLINE, topic_name, DDS_Monitoring_ObjectName, _, CLASSIFIED(1))                                                 \
    M(USTRING, registered_type_name, _, _, CLASSIFIED(1))

// clang-format off
#define DDS_Monitoring_RegisteredType_MEMBERS(M)                                                                       \
    M(INLINE, identifier, DDS_Monitoring_TypeIdentifierSerialized, _, CLASSIFIED(1))                         \
    M(INLINE, identifier_v1, DDS_Monitoring_TypeIdentifierSerializedV1, _, CLASSIFIED(1))                    \
    M(INLINE, type_object_v1, DDS_Monitoring_TypeObjectSerializedV1, _, CLASSIFIED(1))                       \
    M(USTRING, registered_type_name, _, _, CLASSIFIED(1))                                                    \
    M(INLINE, type_object_v2, DDS_Monitoring_TypeObjectSerializedV2, _, CLASSIFIED(1))
DDS_MONITORING_STRUCT(RegisteredType)

#define DDS_Monitoring_Topic_MEMBERS(M)                                                                                \
    DDS_MONITORING_GUID_MEMBER(M) DDS_MONITORING_NAMES_MEMBERS(M)                                                      \
    M(INLINE, status, DDS_Monitoring_TopicStatus, _, CLASSIFIED(2))                                         \
    M(INLINE, qos, DDS_Monitoring_TopicQos, _, CLASSIFIED(2))
DDS_MONITORING_STRUCT(Topic)

#define DDS_Monitoring_DataWriter_MEMBERS(M)                                                                           \
    DDS_MONITORING_GUID_MEMBER(M)                                                                                      \
    M(INLINE, status, DDS_Monitoring_DataWriterStatus, _, CLASSIFIED(2))                                    \
    DDS_MONITORING_NAMES_MEMBERS(M)                                                                                    \
    M(INLINE, qos, DDS_Monitoring_DataWriterQos, _, CLASSIFIED(2))                                          \
    M(PLAIN, max_sample_serialized_size, int32_t, long, CLASSIFIED(1))                                       \
    M(INLINE, unicast_locators, DDS_Monitoring_LocatorInfoList, _, CLASSIFIED(2))     \
    M(INLINE, trust_info, DDS_Monitoring_EndpointTrustInfo, _, CLASSIFIED(2))
DDS_MONITORING_STRUCT(DataWriter)

#define DDS_Monitoring_Publisher_MEMBERS(M)                                                                            \
    DDS_MONITORING_GUID_MEMBER(M) M(INLINE, qos, DDS_Monitoring_PublisherQos, _, CLASSIFIED(2))
DDS_MONITORING_STRUCT(Publisher)

#define DDS_Monitoring_DataReader_MEMBERS(M)                                                                           \
    DDS_MONITORING_GUID_MEMBER(M)                                                                                      \
    M(INLINE, status, DDS_Monitoring_DataReaderStatus, _, CLASSIFIED(2))                                    \
    DDS_MONITORING_NAMES_MEMBERS(M)                                                                                    \
    M(INLINE, qos, DDS_Monitoring_DataReaderQos, _, CLASSIFIED(2))                                          \
    M(INLINE, unicast_locators, DDS_Monitoring_LocatorInfoList, _, CLASSIFIED(2))     \
    M(INLINE, multicast_locators, DDS_Monitoring_LocatorInfoList, _, CLASSIFIED(2))   \
    M(INLINE, content_filter_property, DDS_Monitoring_ContentFilterProperty_t, _, CLASSIFIED(2))            \
    M(INLINE, trust_info, DDS_Monitoring_EndpointTrustInfo, _, CLASSIFIED(2))
DDS_MONITORING_STRUCT(DataReader)

#define DDS_Monitoring_Subscriber_MEMBERS(M)                                                                           \
    DDS_MONITORING_GUID_MEMBER(M) M(INLINE, qos, DDS_Monitoring_SubscriberQos, _, CLASSIFIED(2))
DDS_MONITORING_STRUCT(Subscriber)

#define DDS_Monitoring_Participant_MEMBERS(M)                                                                          \
    DDS_MONITORING_GUID_MEMBER(M)                                                                                      \
    M(INLINE, domain_id, DDS_Monitoring_DomainId_t, _, CLASSIFIED(1))                                        \
    M(INLINE, product_version, DDS_Monitoring_ProductVersion_t, _, CLASSIFIED(2))                           \
    M(USTRING, platform, _, _, CLASSIFIED(1))                                                                \
    M(INLINE, send, DDS_Monitoring_SendStat, _, CLASSIFIED(2))                                              \
    M(INLINE, receive, DDS_Monitoring_ReceiveStat, _, CLASSIFIED(2))                                        \
    M(INLINE, udpv4_usage, DDS_Monitoring_TransportUtilization, _, CLASSIFIED(2))                           \
    M(INLINE, udpv6_usage, DDS_Monitoring_TransportUtilization, _, CLASSIFIED(2))                           \
    M(INLINE, qos, DDS_Monitoring_DomainParticipantQos, _, CLASSIFIED(2))                                   \
    M(INLINE, rtps_protocol_info, DDS_Monitoring_ProtocolInfo, _, CLASSIFIED(2))                            \
    M(PLAIN, dds_builtin_endpoints, uint32_t, ulong, CLASSIFIED(1))                                          \
    M(INLINE, metatraffic_unicast_locators, DDS_Monitoring_LocatorInfoList, _, CLASSIFIED(2))                                                                                        \
    M(INLINE, metatraffic_multicast_locators, DDS_Monitoring_LocatorInfoList, _, CLASSIFIED(2))                                                                                        \
    M(INLINE, default_unicast_locators, DDS_Monitoring_LocatorInfoList, _, CLASSIFIED(2))                                                                                        \
    M(INLINE, transport_info, DDS_Monitoring_TransportInfoList, _, CLASSIFIED(2))   \
    M(INLINE, trust_info, DDS_Monitoring_ParticipantTrustInfo, _, CLASSIFIED(2))                            \
    M(PLAIN, vendor_builtin_endpoints, uint32_t, ulong, CLASSIFIED(1))                                       \
    M(PLAIN, available_builtin_endpoints_ext, uint32_t, ulong, CLASSIFIED(1))
DDS_MONITORING_STRUCT(Participant)

#define DDS_Monitoring_Application_MEMBERS(M)                                                                          \
    M(USTRING, hostname, _, _, CLASSIFIED(1))                                                                          \
    M(PLAIN, process_id, uint64_t, ulonglong, CLASSIFIED(1))                                                           \
    M(INLINE, host_resources, DDS_Monitoring_HostPlatformResources, _, CLASSIFIED(2))                                  \
    M(INLINE, host_utilization, DDS_Monitoring_HostPlatformUtilization, _, CLASSIFIED(2))                              \
    M(INLINE, process_utilization, DDS_Monitoring_ProcessPlatformUtilization, _, CLASSIFIED(2))                        \
    M(INLINE, logging, DDS_Monitoring_LoggingConfig, _, CLASSIFIED(2))                                                 \
    M(INLINE, labels, DDS_Monitoring_LabelList, _, CLASSIFIED(2))
DDS_MONITORING_STRUCT(Application)

#define DDS_Monitoring_OBSERVABLE_ENTITY_TYPES(X)                                                                      \
    X(STRUCT, DDS_Monitoring_RegisteredType) X(STRUCT, DDS_Monitoring_Topic) X(STRUCT, DDS_Monitoring_DataWriter)      \
    X(STRUCT, DDS_Monitoring_Publisher) X(STRUCT, DDS_Monitoring_DataReader) X(STRUCT, DDS_Monitoring_Subscriber)      \
    X(STRUCT, DDS_Monitoring_Participant) X(STRUCT, DDS_Monitoring_Application)
#define DDS_Monitoring_OBSERVABLE_ENTITY_MEMBER_SEQUENCES(X)
// clang-format on

#endif /* monitoring_dataModel_ObservableEntityTypes_h */
