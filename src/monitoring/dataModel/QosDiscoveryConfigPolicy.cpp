/* The discovery configuration policy (QosDiscoveryConfigPolicy.h),
 * expanded by the engine. */
#include "monitoring/dataModel/QosDiscoveryConfigPolicy.h"

#include "monitoring/dataModel/DataModel_impl.h"

ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_DiscoveryConfigQosPolicy, 1, 1)

// clang-format off
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, DiscoveryPluginPromiscuityKind, "DDS::Monitoring::DiscoveryPluginPromiscuityKind")
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, RemoteParticipantPurgeKind, "DDS::Monitoring::RemoteParticipantPurgeKind")
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, DiscoveryConfigQosPolicy, "DDS::Monitoring::DiscoveryConfigQosPolicy", 0)
// clang-format on
