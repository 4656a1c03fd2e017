/* The QoS policy types of the monitoring data model from the entity names
 * to the discovery configuration in one list: the naming, wire-protocol,
 * channel, transport and discovery-configuration policy groups, in dependency order, as X(SHAPE, type);
 * and the sequences their records hold as members. DataModelTypes.h joins
 * both into the lists of every core type.
 */
#ifndef monitoring_dataModel_QosPolicyTypesB_h
#define monitoring_dataModel_QosPolicyTypesB_h

#include "monitoring/dataModel/QosChannelPolicies.h"
#include "monitoring/dataModel/QosDiscoveryConfigPolicy.h"
#include "monitoring/dataModel/QosNamingPolicies.h"
#include "monitoring/dataModel/QosTransportPolicies.h"
#include "monitoring/dataModel/QosWireProtocolPolicies.h"

// clang-format off
#define DDS_Monitoring_QOS_POLICY_TYPES_B(X)                                                                           \
    DDS_Monitoring_QOS_NAMING_TYPES(X) DDS_Monitoring_QOS_WIRE_PROTOCOL_TYPES(X) DDS_Monitoring_QOS_CHANNEL_TYPES(X)   \
    DDS_Monitoring_QOS_TRANSPORT_TYPES(X) DDS_Monitoring_QOS_DISCOVERY_CONFIG_TYPES(X)
#define DDS_Monitoring_QOS_POLICY_MEMBER_SEQUENCES_B(X)                                                                \
    DDS_Monitoring_QOS_NAMING_MEMBER_SEQUENCES(X) DDS_Monitoring_QOS_WIRE_PROTOCOL_MEMBER_SEQUENCES(X)                 \
    DDS_Monitoring_QOS_CHANNEL_MEMBER_SEQUENCES(X) DDS_Monitoring_QOS_TRANSPORT_MEMBER_SEQUENCES(X)                    \
    DDS_Monitoring_QOS_DISCOVERY_CONFIG_MEMBER_SEQUENCES(X)
// clang-format on

#endif /* monitoring_dataModel_QosPolicyTypesB_h */
