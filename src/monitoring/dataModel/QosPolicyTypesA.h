/* The QoS policy types of the monitoring data model from user data to the
 * participant's resource limits in one list: the basic, durability,
 * resource, thread, batch and discovery-limit policy groups, in dependency
 * order, as X(SHAPE, type); and the sequences their records hold as
 * members. DataModelTypes.h joins both into the lists of every core type.
 */
#ifndef monitoring_dataModel_QosPolicyTypesA_h
#define monitoring_dataModel_QosPolicyTypesA_h

#include "monitoring/dataModel/QosBasicPolicies.h"
#include "monitoring/dataModel/QosBatchPolicies.h"
#include "monitoring/dataModel/QosDiscoveryLimitPolicies.h"
#include "monitoring/dataModel/QosDurabilityPolicies.h"
#include "monitoring/dataModel/QosResourcePolicies.h"
#include "monitoring/dataModel/QosThreadPolicies.h"

// clang-format off
#define DDS_Monitoring_QOS_POLICY_TYPES_A(X)                                                                           \
    DDS_Monitoring_QOS_BASIC_POLICIES(X) DDS_Monitoring_QOS_DURABILITY_POLICIES(X)                                     \
    DDS_Monitoring_QOS_RESOURCE_POLICIES(X) DDS_Monitoring_QOS_THREAD_POLICIES(X)                                      \
    DDS_Monitoring_QOS_BATCH_POLICIES(X) DDS_Monitoring_QOS_DISCOVERY_LIMIT_POLICIES(X)
#define DDS_Monitoring_QOS_POLICY_MEMBER_SEQUENCES_A(X)                                                                \
    DDS_Monitoring_QOS_RESOURCE_MEMBER_SEQUENCES(X) DDS_Monitoring_QOS_THREAD_MEMBER_SEQUENCES(X)
// clang-format on

#endif /* monitoring_dataModel_QosPolicyTypesA_h */
