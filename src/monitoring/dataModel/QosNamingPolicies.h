/* The entity-name, publish-mode, service, event-thread, receiver-pool,
 * protocol, topic-query-dispatch and builtin-transport QoS policies of the
 * monitoring data model (DDS::Monitoring), with their two enumerations and
 * the builtin-transport mask.
 *
 * Members are numbered by the hashed member names; every structure is
 * appendable. The three strings `name`, `role_name` (EntityNameQosPolicy)
 * and `flow_controller_name` (PublishModeQosPolicy) are optional: absent or
 * empty by the allocation flags, freed by finalize only with
 * delete_optional_members, and freed before a sample is read into again.
 * EventQosPolicy and ReceiverPoolQosPolicy hold ThreadSettings_t by value;
 * no other member owns memory. Every other value starts at zero, false and
 * the first enumerator. See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_QosNamingPolicies_h
#define monitoring_dataModel_QosNamingPolicies_h

#include "monitoring/dataModel/QosThreadPolicies.h"

// clang-format off
#define DDS_Monitoring_PublishModeQosPolicyKind_ENUMERATORS(E)                                                         \
    E(DDS_Monitoring_SYNCHRONOUS_PUBLISH_MODE_QOS, SYNCHRONOUS_PUBLISH_MODE_QOS, 0)                                    \
    E(DDS_Monitoring_ASYNCHRONOUS_PUBLISH_MODE_QOS, ASYNCHRONOUS_PUBLISH_MODE_QOS, 1)
DDS_MONITORING_ENUM(PublishModeQosPolicyKind)

#define DDS_Monitoring_ServiceQosPolicyKind_ENUMERATORS(E)                                                             \
    E(DDS_Monitoring_NO_SERVICE_QOS, NO_SERVICE_QOS, 0) E(DDS_Monitoring_BRENNIC_SERVICE_QOS, BRENNIC_SERVICE_QOS, 1)  \
    E(DDS_Monitoring_TALLOWAY_SERVICE_QOS, TALLOWAY_SERVICE_QOS, 2)                                                    \
    E(DDS_Monitoring_MERIDEL_SERVICE_QOS, MERIDEL_SERVICE_QOS, 3)                                                      \
    E(DDS_Monitoring_FENSTRA_SERVICE_QOS, FENSTRA_SERVICE_QOS, 4)                                                      \
    E(DDS_Monitoring_OSKELD_SERVICE_QOS, OSKELD_SERVICE_QOS, 5)                                                        \
    E(DDS_Monitoring_VARNOCK_SERVICE_QOS, VARNOCK_SERVICE_QOS, 6)                                                      \
    E(DDS_Monitoring_PELLIRE_SERVICE_QOS, PELLIRE_SERVICE_QOS, 7)                                                      \
    E(DDS_Monitoring_GATHREL_SERVICE_QOS, GATHREL_SERVICE_QOS, 8)                                                      \
    E(DDS_Monitoring_QUINTEL_SERVICE_QOS, QUINTEL_SERVICE_QOS, 9)
DDS_MONITORING_ENUM(ServiceQosPolicyKind)

DDS_MONITORING_ALIAS(TransportBuiltinKindMask, PLAIN, int32_t, long)

#define DDS_Monitoring_EntityNameQosPolicy_MEMBERS(M)                                                                  \
    M(OPTSTRING, name, _, _, 0)                                                                                        \
    M(OPTSTRING, role_name, _, _, 0)
DDS_MONITORING_STRUCT(EntityNameQosPolicy)

#define DDS_Monitoring_PublishModeQosPolicy_MEMBERS(M)                                                                 \
    M(ENUM, kind, DDS_Monitoring_PublishModeQosPolicyKind, _, 0)                                                       \
    M(OPTSTRING, flow_controller_name, _, _, 0)                                                                        \
    M(PLAIN, priority, int32_t, long, 0)
DDS_MONITORING_STRUCT(PublishModeQosPolicy)

#define DDS_Monitoring_ServiceQosPolicy_MEMBERS(M) M(ENUM, kind, DDS_Monitoring_ServiceQosPolicyKind, _, 0)
DDS_MONITORING_STRUCT(ServiceQosPolicy)

#define DDS_Monitoring_EventQosPolicy_MEMBERS(M)                                                                       \
    M(INLINE, thread, DDS_Monitoring_ThreadSettings_t, _, 0)                                                           \
    M(PLAIN, initial_count, int32_t, long, 0)                                                                          \
    M(PLAIN, max_count, int32_t, long, 0)
DDS_MONITORING_STRUCT(EventQosPolicy)

#define DDS_Monitoring_ReceiverPoolQosPolicy_MEMBERS(M)                                                                \
    M(INLINE, thread, DDS_Monitoring_ThreadSettings_t, _, 0)                                                           \
    M(PLAIN, initial_receive_threads, int32_t, long, 0)                                                                \
    M(PLAIN, max_receive_threads, int32_t, long, 0)                                                                    \
    M(PLAIN, buffer_size, int32_t, long, 0)                                                                            \
    M(PLAIN, buffer_alignment, int32_t, long, 0)                                                                       \
    M(PLAIN, is_timestamp_enabled, uint8_t, boolean, 0)
DDS_MONITORING_STRUCT(ReceiverPoolQosPolicy)

#define DDS_Monitoring_PublisherProtocolQosPolicy_MEMBERS(M)                                                           \
    M(PLAIN, vendor_specific_entity, uint8_t, boolean, 0)                                                              \
    M(PLAIN, exclusive_area_level, int32_t, long, 0)
DDS_MONITORING_STRUCT(PublisherProtocolQosPolicy)

#define DDS_Monitoring_SubscriberProtocolQosPolicy_MEMBERS(M) M(PLAIN, vendor_specific_entity, uint8_t, boolean, 0)
DDS_MONITORING_STRUCT(SubscriberProtocolQosPolicy)

#define DDS_Monitoring_TopicProtocolQosPolicy_MEMBERS(M) M(PLAIN, vendor_specific_entity, uint8_t, boolean, 0)
DDS_MONITORING_STRUCT(TopicProtocolQosPolicy)

#define DDS_Monitoring_TopicQueryDispatchQosPolicy_MEMBERS(M)                                                          \
    M(PLAIN, enable, uint8_t, boolean, 0)                                                                              \
    M(INLINE, publication_period, DDS_Monitoring_Duration_t, _, 0)                                                     \
    M(PLAIN, samples_per_period, int32_t, long, 0)
DDS_MONITORING_STRUCT(TopicQueryDispatchQosPolicy)

#define DDS_Monitoring_TransportBuiltinQosPolicy_MEMBERS(M) M(INLINE, mask, DDS_Monitoring_TransportBuiltinKindMask, _, 0)
DDS_MONITORING_STRUCT(TransportBuiltinQosPolicy)

#define DDS_Monitoring_QOS_NAMING_TYPES(X)                                                                             \
    X(STRUCT, DDS_Monitoring_EntityNameQosPolicy) X(ENUM, DDS_Monitoring_PublishModeQosPolicyKind)                     \
    X(STRUCT, DDS_Monitoring_PublishModeQosPolicy) X(ENUM, DDS_Monitoring_ServiceQosPolicyKind)                        \
    X(STRUCT, DDS_Monitoring_ServiceQosPolicy) X(STRUCT, DDS_Monitoring_EventQosPolicy)                                \
    X(STRUCT, DDS_Monitoring_ReceiverPoolQosPolicy) X(STRUCT, DDS_Monitoring_PublisherProtocolQosPolicy)               \
    X(STRUCT, DDS_Monitoring_SubscriberProtocolQosPolicy) X(STRUCT, DDS_Monitoring_TopicProtocolQosPolicy)             \
    X(STRUCT, DDS_Monitoring_TopicQueryDispatchQosPolicy) X(ALIAS, DDS_Monitoring_TransportBuiltinKindMask)            \
    X(STRUCT, DDS_Monitoring_TransportBuiltinQosPolicy)
#define DDS_Monitoring_QOS_NAMING_MEMBER_SEQUENCES(X)
// clang-format on

#endif /* monitoring_dataModel_QosNamingPolicies_h */
