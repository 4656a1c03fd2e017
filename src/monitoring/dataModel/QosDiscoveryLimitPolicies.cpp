/* The discovery, participant protocol and participant resource-limit
 * policies (QosDiscoveryLimitPolicies.h), expanded by the engine. */
#include "monitoring/dataModel/QosDiscoveryLimitPolicies.h"

#include "monitoring/dataModel/DataModel_impl.h"

// clang-format off
DDS_Monitoring_DEFINE_QOS_ENUM(DomainParticipantResourceLimitsIgnoredEntityReplacementKind)
DDS_Monitoring_DEFINE_QOS_POLICY(DiscoveryQosPolicy)
DDS_Monitoring_DEFINE_QOS_POLICY(DomainParticipantProtocolQosPolicy)
DDS_Monitoring_DEFINE_QOS_POLICY(DomainParticipantResourceLimitsQosPolicy)
    // clang-format on
