/* The thread settings, asynchronous-publisher and availability policies
 * (QosThreadPolicies.h), expanded by the engine. */
#include "monitoring/dataModel/QosThreadPolicies.h"

#include "monitoring/dataModel/DataModel_impl.h"

// clang-format off
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_EndpointGroup_tSeq, DDS_Monitoring_EndpointGroup_t)

ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, ThreadSettingsKindMask, "DDS::Monitoring::ThreadSettingsKindMask", PLAIN,
                         uint32_t, ulong, 0)
DDS_Monitoring_DEFINE_QOS_ENUM(ThreadSettingsCpuRotationKind)
DDS_Monitoring_DEFINE_QOS_ENUM(ThreadBlockingKind)
DDS_Monitoring_DEFINE_APPENDABLE(EndpointGroup_t)
DDS_Monitoring_DEFINE_APPENDABLE(ThreadSettings_t)
DDS_Monitoring_DEFINE_QOS_POLICY(AsynchronousPublisherQosPolicy)
DDS_Monitoring_DEFINE_QOS_POLICY(AvailabilityQosPolicy)
    // clang-format on
