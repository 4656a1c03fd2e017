/* The transport multicast, unicast and selection policies
 * (QosTransportPolicies.h), expanded by the engine. */
#include "monitoring/dataModel/QosTransportPolicies.h"

#include "monitoring/dataModel/DataModel_impl.h"

// Builds the code behind the two sequences whose element records this module declares itself; the
// multicast settings sequence, though used by TransportMulticastQosPolicy, is not among them
// because its declaration comes in through QosChannelPolicies.h. After the sequences come the
// block settings and then one definition per type, with a type placed ahead of those that hold it:
// mapping function, then mapping, then mapping policy. The closing 0 of each structure passes no
// type flag, which leaves it appendable. A new member needs only a row in the header, while a new
// type needs a definition here and an entry in DDS_Monitoring_QOS_TRANSPORT_TYPES.
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_TransportMulticastMapping_tSeq,
                                      DDS_Monitoring_TransportMulticastMapping_t)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_TransportUnicastSettings_tSeq,
                                      DDS_Monitoring_TransportUnicastSettings_t)

/* The policies set the further settings of their blocks; the mapping
 * records and the unicast settings keep the initial ones. */
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_TransportMulticastQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_TransportMulticastMappingQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_TransportSelectionQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_TransportUnicastQosPolicy, 1, 1)

// clang-format off
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, TransportMulticastQosPolicyKind,
                        "DDS::Monitoring::TransportMulticastQosPolicyKind")
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TransportMulticastQosPolicy, "DDS::Monitoring::TransportMulticastQosPolicy", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TransportMulticastMappingFunction_t,
                          "DDS::Monitoring::TransportMulticastMappingFunction_t", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TransportMulticastMapping_t, "DDS::Monitoring::TransportMulticastMapping_t", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TransportMulticastMappingQosPolicy,
                          "DDS::Monitoring::TransportMulticastMappingQosPolicy", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TransportSelectionQosPolicy, "DDS::Monitoring::TransportSelectionQosPolicy", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TransportUnicastSettings_t, "DDS::Monitoring::TransportUnicastSettings_t", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TransportUnicastQosPolicy, "DDS::Monitoring::TransportUnicastQosPolicy", 0)
// clang-format on
