/* The product version, content filter and label types (VersionTypes.h),
 * expanded by the engine. */
#include "monitoring/dataModel/VersionTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"

DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_Label_tSeq, DDS_Monitoring_Label_t)

// clang-format off
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, ProductVersion_t, "DDS::Monitoring::ProductVersion_t", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, ContentFilterProperty_t, "DDS::Monitoring::ContentFilterProperty_t", 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, Label_t, "DDS::Monitoring::Label_t", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, LabelList, "DDS::Monitoring::LabelList", 0)
// clang-format on
