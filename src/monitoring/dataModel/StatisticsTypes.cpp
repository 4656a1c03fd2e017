/* The statistics types (StatisticsTypes.h), expanded by the engine. */
#include "monitoring/dataModel/StatisticsTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"

#define DDS_Monitoring_DEFINE_STATISTICS_STRUCT(NAME)                                                                  \
    ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME, 0)
DDS_Monitoring_STATISTICS_STRUCTS(DDS_Monitoring_DEFINE_STATISTICS_STRUCT)
