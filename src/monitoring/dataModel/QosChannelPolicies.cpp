/* The channel and transport-encapsulation policies (QosChannelPolicies.h),
 * expanded by the engine. */
#include "monitoring/dataModel/QosChannelPolicies.h"

#include "monitoring/dataModel/DataModel_impl.h"

DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_TransportMulticastSettings_tSeq,
                                      DDS_Monitoring_TransportMulticastSettings_t)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_ChannelSettings_tSeq, DDS_Monitoring_ChannelSettings_t)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_TransportEncapsulationSettings_tSeq,
                                      DDS_Monitoring_TransportEncapsulationSettings_t)

/* The policies set the further settings of their blocks; the settings
 * records keep the initial ones. */
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_MultiChannelQosPolicy, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_TransportEncapsulationQosPolicy, 1, 1)

// clang-format off
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TransportMulticastSettings_t, "DDS::Monitoring::TransportMulticastSettings_t",
                          ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, ChannelSettings_t, "DDS::Monitoring::ChannelSettings_t",
                          ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, MultiChannelQosPolicy, "DDS::Monitoring::MultiChannelQosPolicy", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TransportEncapsulationSettings_t,
                          "DDS::Monitoring::TransportEncapsulationSettings_t", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TransportEncapsulationQosPolicy,
                          "DDS::Monitoring::TransportEncapsulationQosPolicy", 0)
// clang-format on
