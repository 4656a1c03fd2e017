/* The resource, lifecycle, representation, tag and property policies
 * (QosResourcePolicies.h), expanded by the engine. */
#include "monitoring/dataModel/QosResourcePolicies.h"

#include "monitoring/dataModel/DataModel_impl.h"

// clang-format off
ORX_XCDR_SEQUENCE_DEFINE(DDS_Monitoring_DataRepresentationId_tSeq, DDS_Monitoring_DataRepresentationId_t, VALUE)
ORX_XCDR_SEQUENCE_DEFINE_AREA_FORMS(DDS_Monitoring_DataRepresentationId_tSeq, DDS_Monitoring_DataRepresentationId_t,
                                    VALUE)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_TagSeq, DDS_Monitoring_Tag)

ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, DataRepresentationId_t, "DDS::Monitoring::DataRepresentationId_t", PLAIN,
                         int16_t, short, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, CompressionIdMask, "DDS::Monitoring::CompressionIdMask", PLAIN, uint32_t,
                         ulong, 0)
DDS_Monitoring_DEFINE_QOS_ENUM(TypeConsistencyKind)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, CompressionSettings_t, "DDS::Monitoring::CompressionSettings_t",
                          ORX_CDR_TYPE_FLAG_FINAL)
DDS_Monitoring_DEFINE_APPENDABLE(Tag)

#define DDS_Monitoring_RESOURCE_APPENDABLE_POLICIES(X)                                                                 \
    X(ResourceLimitsQosPolicy) X(EntityFactoryQosPolicy) X(WriterDataLifecycleQosPolicy)                               \
    X(ReaderDataLifecycleQosPolicy) X(DurabilityServiceQosPolicy) X(DataRepresentationQosPolicy)                       \
    X(TypeConsistencyEnforcementQosPolicy) X(DataTagQosPolicy) X(PropertyQosPolicy)
DDS_Monitoring_RESOURCE_APPENDABLE_POLICIES(DDS_Monitoring_DEFINE_QOS_POLICY)
    // clang-format on
