/* The product version, content filter and label types (VersionTypes.h),
 * expanded by the engine. */
#include "monitoring/dataModel/VersionTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"

DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_Label_tSeq, DDS_Monitoring_Label_t)

// clang-format off
/* The types whose annotation blocks have further settings other than the
 * initial ones; every other block keeps them. */
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_ProductVersion_t, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_ContentFilterProperty_t, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_LabelList, 1, 1)

ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, ProductVersion_t, "DDS::Monitoring::ProductVersion_t", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, ContentFilterProperty_t, "DDS::Monitoring::ContentFilterProperty_t", 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, Label_t, "DDS::Monitoring::Label_t", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, LabelList, "DDS::Monitoring::LabelList", 0)
// clang-format on
