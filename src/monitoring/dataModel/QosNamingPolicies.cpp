/* The naming, publish-mode, service and protocol policies
 * (QosNamingPolicies.h), expanded by the engine. */
#include "monitoring/dataModel/QosNamingPolicies.h"

#include "monitoring/dataModel/DataModel_impl.h"

/* Every structure here sets the further settings of its block. */
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_EntityNameQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_PublishModeQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_ServiceQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_EventQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_ReceiverPoolQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_PublisherProtocolQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_SubscriberProtocolQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_TopicProtocolQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_TopicQueryDispatchQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_TransportBuiltinQosPolicy, 1, 1)

// clang-format off
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, EntityNameQosPolicy, "DDS::Monitoring::EntityNameQosPolicy", 0)
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, PublishModeQosPolicyKind, "DDS::Monitoring::PublishModeQosPolicyKind")
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, PublishModeQosPolicy, "DDS::Monitoring::PublishModeQosPolicy", 0)
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, ServiceQosPolicyKind, "DDS::Monitoring::ServiceQosPolicyKind")
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, ServiceQosPolicy, "DDS::Monitoring::ServiceQosPolicy", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, EventQosPolicy, "DDS::Monitoring::EventQosPolicy", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, ReceiverPoolQosPolicy, "DDS::Monitoring::ReceiverPoolQosPolicy", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, PublisherProtocolQosPolicy, "DDS::Monitoring::PublisherProtocolQosPolicy", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, SubscriberProtocolQosPolicy, "DDS::Monitoring::SubscriberProtocolQosPolicy",
                          0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TopicProtocolQosPolicy, "DDS::Monitoring::TopicProtocolQosPolicy", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TopicQueryDispatchQosPolicy, "DDS::Monitoring::TopicQueryDispatchQosPolicy",
                          0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, TransportBuiltinKindMask, "DDS::Monitoring::TransportBuiltinKindMask", PLAIN,
                         int32_t, long, 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TransportBuiltinQosPolicy, "DDS::Monitoring::TransportBuiltinQosPolicy", 0)
// clang-format on
