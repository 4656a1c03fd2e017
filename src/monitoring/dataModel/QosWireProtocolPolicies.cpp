/* The type-support, user-object, wire-protocol and builtin-reader limit
 * policies (QosWireProtocolPolicies.h), expanded by the engine. */
#include "monitoring/dataModel/QosWireProtocolPolicies.h"

#include "monitoring/dataModel/DataModel_impl.h"

/* The three policies that an entity's QoS holds set the further settings of
 * their blocks; the other records keep the initial ones. */
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_TypeSupportQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_UserObjectQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_WireProtocolQosPolicy, 1, 1)

// clang-format off
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, CdrPaddingKind, "DDS::Monitoring::CdrPaddingKind")
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TypeSupportQosPolicy, "DDS::Monitoring::TypeSupportQosPolicy", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, UserObjectSettings_t, "DDS::Monitoring::UserObjectSettings_t",
                          ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, UserObjectQosPolicy, "DDS::Monitoring::UserObjectQosPolicy", 0)
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, WireProtocolQosPolicyAutoKind, "DDS::Monitoring::WireProtocolQosPolicyAutoKind")
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, RtpsWellKnownPorts_t, "DDS::Monitoring::RtpsWellKnownPorts_t", 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, RtpsReservedPortKindMask, "DDS::Monitoring::RtpsReservedPortKindMask", PLAIN,
                         int32_t, long, 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, WireProtocolQosPolicy, "DDS::Monitoring::WireProtocolQosPolicy", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, BuiltinTopicReaderResourceLimits_t,
                          "DDS::Monitoring::BuiltinTopicReaderResourceLimits_t", 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, DiscoveryConfigBuiltinPluginKindMask,
                         "DDS::Monitoring::DiscoveryConfigBuiltinPluginKindMask", PLAIN, int32_t, long, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, DiscoveryConfigBuiltinChannelKindMask,
                         "DDS::Monitoring::DiscoveryConfigBuiltinChannelKindMask", PLAIN, int32_t, long, 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, DiscoveryBuiltinReaderFragmentationResourceLimits_t,
                          "DDS::Monitoring::DiscoveryBuiltinReaderFragmentationResourceLimits_t", 0)
// clang-format on
